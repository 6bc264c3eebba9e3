#!/bin/bash
# test-bash.sh COMPLETION
#
# Loads the bash completion for tarvolin-cli the way bash-completion does (its
# helpers too, where the package is installed), then completes command lines
# as a user would press Tab on them and compares what is offered.
set -u
completion=$1

if [[ -r /usr/share/bash-completion/bash_completion ]]; then
    # shellcheck disable=SC1091
    source /usr/share/bash-completion/bash_completion
    echo "with bash-completion's helpers loaded"
fi
# shellcheck disable=SC1090
source "$completion" || exit 1
if [[ $(complete -p tarvolin-cli 2>/dev/null) != "complete -F _tarvolin_cli tarvolin-cli" ]]; then
    echo "FAIL: the file does not register _tarvolin_cli for tarvolin-cli" >&2
    exit 1
fi

fixture=$(mktemp -d) || exit 1
trap 'rm -rf "$fixture"' EXIT
mkdir "$fixture/album" "$fixture/--meta-folder"
touch "$fixture/alpha.txt" "$fixture/--meta.txt"
cd "$fixture" || exit 1

# Completes LINE (a trailing blank means a new, empty word) and prints the
# offers sorted, one a line. Words are split at blanks and, as bash does, at
# "=" after an option.
offers()
{
    local line=$1
    local -a words
    read -r -a words <<<"$line"
    words=("${words[@]//=/ = }")
    read -r -a words <<<"${words[*]}"
    [[ $line == *" " || $line == *"=" ]] && words+=("")
    COMP_WORDS=("${words[@]}")
    COMP_CWORD=$((${#words[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    _tarvolin_cli tarvolin-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
    ((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}" | sort
}

failures=0
# expect LINE EXPECTED...: exactly these offers (none when no EXPECTED).
expect()
{
    local line=$1
    shift
    local got want
    got=$(offers "$line")
    want=$( (($#)) && printf '%s\n' "$@" | sort)
    if [[ $got != "$want" ]]; then
        echo "FAIL: '$line<TAB>' offered [${got//$'\n'/ }], expected [${want//$'\n'/ }]" >&2
        failures=$((failures + 1))
    fi
}
# expect_all LINE PREFIX: something is offered, and every offer starts with PREFIX.
expect_all()
{
    local got
    got=$(offers "$1")
    if [[ -z $got ]] || grep -qv "^$2" <<<"$got"; then
        echo "FAIL: '$1<TAB>' offered [${got//$'\n'/ }], expected only words beginning with '$2'" >&2
        failures=$((failures + 1))
    fi
}

methods=(zeros ones random rcmp dod-e dod-ece gutmann)
common=(-h --help -m --method -n --passes -q --quiet --report --certificate)

# Subcommands and the program's own options.
expect "tarvolin-cli sh" shred
expect "tarvolin-cli " methods shred drives wipe-free slack device regkey
expect "tarvolin-cli w" wipe-free
expect "tarvolin-cli --v" --version

# Each subcommand's options, and no other subcommand's.
expect "tarvolin-cli shred --me" --method
expect "tarvolin-cli shred --e" --external-file --external-dir
expect "tarvolin-cli methods -" -h --help
expect "tarvolin-cli drives -" -h --help
expect "tarvolin-cli wipe-free -" "${common[@]}" --verify --metadata --no-metadata
expect "tarvolin-cli slack -" "${common[@]}" --drive
expect "tarvolin-cli device -" "${common[@]}" --verify --segment --discard -y --yes
expect "tarvolin-cli regkey -" -h --help
expect "tarvolin-cli shred -" "${common[@]}" --verify -k --keep --segment --buffer-size --hard-links -x --one-file-system \
    --cross-mounts --names --no-names --external-file --external-dir --files-then-dirs

# Methods after --method and -m, also written --method=NAME.
expect "tarvolin-cli shred --method " "${methods[@]}"
expect "tarvolin-cli wipe-free -m " "${methods[@]}"
expect "tarvolin-cli shred -m dod" dod-e dod-ece
expect "tarvolin-cli device --method=" "${methods[@]}"
expect "tarvolin-cli slack --method=g" gutmann

# Options that take numbers get nothing, not file names.
expect "tarvolin-cli shred --passes "
expect "tarvolin-cli shred -n "
expect "tarvolin-cli shred --segment "
expect "tarvolin-cli device --segment "
expect "tarvolin-cli shred --buffer-size "

# Which passes --verify reads back.
expect "tarvolin-cli shred --verify " last all off
expect "tarvolin-cli device --verify=a" all

# Names where the command takes them: files and folders for shred and slack,
# folders for wipe-free and --drive, devices under /dev for device.
expect "tarvolin-cli shred a" album alpha.txt
expect "tarvolin-cli slack al" album alpha.txt
expect "tarvolin-cli shred --method zeros al" album alpha.txt
expect "tarvolin-cli wipe-free a" album
expect "tarvolin-cli slack --drive a" album
expect "tarvolin-cli slack --drive=a" album
# The report is written to a file (the folders lead to one).
expect "tarvolin-cli device --report a" album alpha.txt
expect "tarvolin-cli shred --certificate a" album alpha.txt
expect_all "tarvolin-cli device " /dev/
expect_all "tarvolin-cli device --yes /dev/n" /dev/n
# Registry keys are no file names.
expect "tarvolin-cli regkey a"

# After "--" every word is a name, even one that begins with a dash.
expect "tarvolin-cli shred -- --me" --meta-folder --meta.txt
expect "tarvolin-cli wipe-free -- --me" --meta-folder

if ((failures)); then
    echo "$failures completion(s) wrong" >&2
    exit 1
fi
echo "every completion as expected"
