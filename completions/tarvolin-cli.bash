# bash completion for tarvolin-cli                           -*- shell-script -*-
#
# Subcommands, each subcommand's options, method names after --method, file
# and folder names where the command takes them, block devices under /dev
# for `device`, and nothing after an option that takes a number.

_tarvolin_cli_words()
{
    local IFS=$' \t\n'
    # shellcheck disable=SC2207
    COMPREPLY+=($(compgen -W "$1" -- "$2"))
}

_tarvolin_cli_files()
{
    # $1: -f for files and folders, -d for folders only; $2: the word so far.
    compopt -o filenames 2>/dev/null
    local IFS=$'\n'
    # shellcheck disable=SC2207
    COMPREPLY+=($(compgen "$1" -- "$2"))
}

_tarvolin_cli()
{
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()

    local methods="zeros ones random rcmp dod-e dod-ece gutmann"
    local common="-h --help -m --method -n --passes -q --quiet --report --certificate"

    # The subcommand is the first word that is not an option; after it, "--"
    # ends the options.
    local i subcommand= ended=false
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ -z $subcommand ]]; then
            [[ ${COMP_WORDS[i]} != -* ]] && subcommand=${COMP_WORDS[i]}
        elif [[ ${COMP_WORDS[i]} == -- ]]; then
            ended=true
        fi
    done

    if [[ -z $subcommand ]]; then
        if [[ $cur == -* ]]; then
            _tarvolin_cli_words "-h --help --version" "$cur"
        else
            _tarvolin_cli_words "methods shred drives wipe-free slack device regkey" "$cur"
        fi
        return 0
    fi

    # --method=NAME, --drive=DIR and the like. bash splits such a word at "="
    # ("--method" "=" "zer"), other callers may hand it over whole.
    if ! $ended; then
        if [[ $cur == --*=* ]]; then
            prev=${cur%%=*}
            cur=${cur#*=}
        elif [[ $cur == = && $prev == --* ]]; then
            cur=
        elif [[ $prev == = ]] && ((COMP_CWORD >= 2)); then
            prev=${COMP_WORDS[COMP_CWORD - 2]}
        fi
    fi

    if ! $ended; then
        case $prev in
        -m | --method)
            _tarvolin_cli_words "$methods" "$cur"
            return 0
            ;;
        --verify)
            _tarvolin_cli_words "last all off" "$cur"
            return 0
            ;;
        -n | --passes | --segment | --buffer-size)
            return 0 # a number: nothing to offer
            ;;
        --external-file | --external-dir)
            local IFS=$'\n'
            # shellcheck disable=SC2207
            COMPREPLY=($(compgen -c -- "$cur"))
            return 0
            ;;
        --drive)
            _tarvolin_cli_files -d "$cur"
            return 0
            ;;
        --report | --certificate)
            _tarvolin_cli_files -f "$cur"
            return 0
            ;;
        esac
    fi

    local options
    case $subcommand in
    methods) options="-h --help" ;;
    shred) options="$common --verify -k --keep --segment --buffer-size --hard-links -x --one-file-system
                    --cross-mounts --names --no-names --external-file --external-dir --files-then-dirs" ;;
    drives) options="-h --help" ;;
    wipe-free) options="$common --verify --metadata --no-metadata" ;;
    slack) options="$common --drive" ;;
    device) options="$common --verify --segment --discard -y --yes" ;;
    regkey) options="-h --help" ;;
    *) return 0 ;;
    esac

    if ! $ended && [[ $cur == -* ]]; then
        _tarvolin_cli_words "$options" "$cur"
        return 0
    fi

    case $subcommand in
    shred | slack) _tarvolin_cli_files -f "$cur" ;;
    wipe-free) _tarvolin_cli_files -d "$cur" ;;
    device)
        # Block devices live under /dev; start there when nothing is typed.
        _tarvolin_cli_files -f "${cur:-/dev/}"
        ;;
    esac
    return 0
}
complete -F _tarvolin_cli tarvolin-cli
