#!/bin/sh
# check-man-page.sh PAGE VERSION
#
# Renders a man page the ways a reader's system does and fails on any warning
# groff or man prints (bad macros, unknown escapes, lines that cannot be
# broken, tables tbl cannot lay out), and when the page's .TH line does not
# name VERSION, the version being built.
set -u
if [ $# -ne 2 ]; then
    echo "usage: $0 PAGE VERSION" >&2
    exit 2
fi
page=$1
version=$2
status=0

if ! grep -q "^\.TH .*\"Tarvolin $version\"" "$page"; then
    echo "$page: the .TH line does not name \"Tarvolin $version\":" >&2
    grep '^\.TH' "$page" >&2
    status=1
fi

# groff alone, with every warning on; the page asks for tbl in its first line.
if command -v groff >/dev/null 2>&1; then
    warnings=$(groff -t -man -ww -z "$page" 2>&1)
    if [ -n "$warnings" ]; then
        printf '%s: groff warns:\n%s\n' "$page" "$warnings" >&2
        status=1
    fi
    checked=groff
fi

# man as a reader runs it, at a narrow and a common width, so lines that
# cannot be broken show up too.
if command -v man >/dev/null 2>&1; then
    for width in 80 60; do
        warnings=$(LC_ALL=C.UTF-8 MANWIDTH=$width MANROFFSEQ='' man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
        if [ -n "$warnings" ]; then
            printf '%s: man at %s columns warns:\n%s\n' "$page" "$width" "$warnings" >&2
            status=1
        fi
    done
    checked="${checked:-} man"
fi

if [ -z "${checked:-}" ]; then
    echo "$page: neither groff nor man is installed; not rendered" >&2
    exit 77
fi
[ $status -eq 0 ] && echo "$page: renders without warnings ($checked)"
exit $status
