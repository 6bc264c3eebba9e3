#!/bin/sh
# check-cli-words.sh KIND CLI FILE...
#
# Asks the built tarvolin-cli what it offers (its --help, each subcommand's
# --help, `methods`) and checks that every FILE mentions all of it, so the
# hand-written man page and shell completions cannot fall behind the program.
#
#   KIND man         subcommands, every short and long option, every method
#                    with its number of passes on one line, every exit status
#                    in the EXIT STATUS section
#   KIND completion  subcommands, every short and long option, every method;
#                    a .fish file may name options the fish way (-s m, -l method)
#
# Roff escapes are ignored: backslashes are removed before looking (\-\-passes
# counts as --passes). Prints every word that is missing; exit status 1 when
# any is, 2 when the program's help cannot be read.
set -u

if [ $# -lt 3 ]; then
    echo "usage: $0 man|completion CLI FILE..." >&2
    exit 2
fi
kind=$1
cli=$2
shift 2
case $kind in
man | completion) ;;
*)
    echo "$0: unknown kind '$kind'" >&2
    exit 2
    ;;
esac

tmp=$(mktemp -d) || exit 2
trap 'rm -rf "$tmp"' EXIT INT TERM

if ! "$cli" --help >"$tmp/main.txt" 2>&1; then
    echo "$0: '$cli --help' failed" >&2
    exit 2
fi

# Lines of the section headed by $1 (such as "Subcommands:") in file $2, up to
# the next empty line.
section()
{
    awk -v head="$1" '$0 == head { on = 1; next } on && /^[[:space:]]*$/ { exit } on { print }' "$2"
}

section "Subcommands:" "$tmp/main.txt" | awk '{ print $1 }' >"$tmp/subcommands"
if [ ! -s "$tmp/subcommands" ]; then
    echo "$0: no subcommands found in '$cli --help'" >&2
    exit 2
fi

# Options: the main help's and every subcommand's. CLI11 writes them as
# "  -m,--method METHOD" or "  --hard-links", one to a line.
section "Options:" "$tmp/main.txt" >"$tmp/option-lines"
while read -r sub; do
    if ! "$cli" "$sub" --help >"$tmp/sub.txt" 2>&1; then
        echo "$0: '$cli $sub --help' failed" >&2
        exit 2
    fi
    section "Options:" "$tmp/sub.txt" >>"$tmp/option-lines"
done <"$tmp/subcommands"
awk '$1 ~ /^-/ { n = split($1, names, ","); for (i = 1; i <= n; i++) print names[i] }' "$tmp/option-lines" |
    sort -u >"$tmp/options"
if [ ! -s "$tmp/options" ]; then
    echo "$0: no options found in the help of '$cli'" >&2
    exit 2
fi

# Methods with their passes: "  zeros     N       Zeros", after the header line.
if ! "$cli" methods >"$tmp/methods.txt" 2>&1; then
    echo "$0: '$cli methods' failed" >&2
    exit 2
fi
awk '$1 == "METHOD" { on = 1; next } on && NF >= 3 && $2 ~ /^([0-9]+|N)$/ { print $1, $2 }' "$tmp/methods.txt" \
    >"$tmp/methods"
if [ ! -s "$tmp/methods" ]; then
    echo "$0: no methods found in '$cli methods'" >&2
    exit 2
fi

# Exit statuses: every number in the "Exit status:" section ("143 ... (129 by SIGHUP").
section "Exit status:" "$tmp/main.txt" | grep -o '[0-9][0-9]*' | sort -un >"$tmp/statuses"
if [ ! -s "$tmp/statuses" ]; then
    echo "$0: no exit statuses found in '$cli --help'" >&2
    exit 2
fi

# A word counts only as a whole word: "-e" is not found inside "dod-e".
edge='(^|[^A-Za-z0-9_-])'
tail='([^A-Za-z0-9_-]|$)'

status=0
for file in "$@"; do
    if [ ! -r "$file" ]; then
        echo "$file: cannot be read" >&2
        status=1
        continue
    fi
    tr -d '\\' <"$file" >"$tmp/text"
    missing=""
    has()
    {
        grep -Eq -- "$edge$1$tail" "$tmp/text"
    }
    while read -r sub; do
        has "$sub" || missing="$missing subcommand:$sub"
    done <"$tmp/subcommands"
    while read -r option; do
        found=false
        has "$option" && found=true
        case $file in
        *.fish)
            case $option in
            --*) grep -Eq -- "(^|[[:space:]])-l[[:space:]]+${option#--}$tail" "$tmp/text" && found=true ;;
            -*) grep -Eq -- "(^|[[:space:]])-s[[:space:]]+${option#-}$tail" "$tmp/text" && found=true ;;
            esac
            ;;
        esac
        $found || missing="$missing option:$option"
    done <"$tmp/options"
    while read -r method passes; do
        if [ "$kind" = man ]; then
            grep -Eq -- "$edge$method[^A-Za-z0-9_-](.*[^0-9A-Za-z])?$passes([^0-9A-Za-z]|$)" "$tmp/text" ||
                missing="$missing method:$method($passes-passes-on-one-line)"
        else
            has "$method" || missing="$missing method:$method"
        fi
    done <"$tmp/methods"
    if [ "$kind" = man ]; then
        awk '/^\.SH/ { on = ($0 ~ /EXIT STATUS/); next } on { print }' "$tmp/text" >"$tmp/exit-section"
        while read -r number; do
            grep -Eq -- "(^|[^0-9A-Za-z.])$number([^0-9A-Za-z.]|$)" "$tmp/exit-section" ||
                missing="$missing exit-status:$number"
        done <"$tmp/statuses"
    fi
    if [ -n "$missing" ]; then
        echo "$file: missing what '$cli' offers:$missing" >&2
        status=1
    else
        echo "$file: names all $(wc -l <"$tmp/subcommands") subcommands, $(wc -l <"$tmp/options") options," \
            "$(wc -l <"$tmp/methods") methods$([ "$kind" = man ] && echo " and $(wc -l <"$tmp/statuses") exit statuses")"
    fi
done
exit $status
