#!/bin/sh
# run-check.sh TOOL [ARGUMENT...]: runs TOOL with its arguments and passes on
# its exit status. When TOOL is not installed it says so and exits with 77,
# which ctest reports as a skipped test.
tool=$1
if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: '$tool' is not installed (make deps installs it)"
    exit 77
fi
exec "$@"
