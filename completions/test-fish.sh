#!/bin/sh
# test-fish.sh COMPLETION
#
# Checks the fish completion's syntax, then asks fish itself what it offers on
# a few command lines. Skips (77) where fish is not installed.
set -u
completion=$1
if ! command -v fish >/dev/null 2>&1; then
    echo "fish is not installed; skipped"
    exit 77
fi
fish -n "$completion" || exit 1

failures=0
# expect LINE EXPECTED: the offered words (without descriptions), sorted and
# joined by blanks, must be EXPECTED.
expect()
{
    got=$(fish --no-config -c 'source $argv[1]; complete -C $argv[2]' "$completion" "$1" | cut -f1 | sort | tr '\n' ' ')
    if [ "$got" != "$2 " ] && [ "$got" != "$2" ]; then
        echo "FAIL: '$1<TAB>' offered [$got], expected [$2]" >&2
        failures=$((failures + 1))
    fi
}

expect "tarvolin-cli sh" "shred"
expect "tarvolin-cli w" "wipe-free"
expect "tarvolin-cli r" "regkey"
expect "tarvolin-cli regkey --m" ""
expect "tarvolin-cli shred --me" "--method"
expect "tarvolin-cli shred --method " "dod-e dod-ece gutmann ones random rcmp zeros"
expect "tarvolin-cli wipe-free -m " "dod-e dod-ece gutmann ones random rcmp zeros"
expect "tarvolin-cli shred --passes " ""
expect "tarvolin-cli shred --segment " ""
expect "tarvolin-cli device --segment " ""
expect "tarvolin-cli drives --s" ""
expect "tarvolin-cli device --y" "--yes"
expect "tarvolin-cli slack --dr" "--drive"
expect "tarvolin-cli device /dev/nul" "/dev/null"
expect "tarvolin-cli wipe-free /pro" "/proc/"

if [ $failures -ne 0 ]; then
    echo "$failures completion(s) wrong" >&2
    exit 1
fi
echo "every completion as expected"
