#!/bin/sh
# Checks of the "Shred with Tarvolin" file-manager actions.
#
#   actions-test.sh service-menu FILE          Dolphin service menu is valid
#   actions-test.sh desktop-entry FILE         a Desktop Entry file is valid
#   actions-test.sh nemo-action FILE           the .nemo_action is valid
#   actions-test.sh fma-action FILE            the caja-actions file is valid
#   actions-test.sh script FILE                the script is a valid sh script
#   actions-test.sh run-desktop FILE GROUP     run GROUP's Exec as a launcher would
#   actions-test.sh run-nemo FILE              run the Exec as Nemo would
#   actions-test.sh run-fma FILE PROFILE       run the profile's Exec as caja-actions would
#   actions-test.sh run-script FILE PREFIX     run the script as a manager whose
#                                              variables start with PREFIX would
#
# The run-* checks put a fake tarvolin first in PATH that records its
# arguments, select a set of awkward names (spaces, quotes, a newline, bytes
# that are not UTF-8, a leading dash, 500 more) and check that exactly one
# tarvolin was started with "--" and every name, byte for byte. Exit status:
# 0 passed, 1 failed, 77 a validator is missing (ctest: skipped).

set -u
LC_ALL=C
export LC_ALL

fail() {
    printf 'FAIL: %s\n' "$*" >&2
    exit 1
}

# shquote WORD: sets $quoted to WORD in single quotes, read back unchanged by
# sh and by GLib's g_shell_parse_argv ('\'' for a quote, as g_shell_quote).
shquote() {
    sq_rest=$1
    quoted=
    while :; do
        case $sq_rest in
        *\'*)
            quoted=$quoted${sq_rest%%\'*}"'\\''"
            sq_rest=${sq_rest#*\'}
            ;;
        *)
            quoted="'$quoted$sq_rest'"
            return 0
            ;;
        esac
    done
}

# key FILE GROUP KEY: prints KEY's value in [GROUP]; fails when absent.
key() {
    awk -v group="$2" -v key="$3" '
        /^\[/ { in_group = ($0 == "[" group "]"); next }
        in_group && index($0, key "=") == 1 { print substr($0, length(key) + 2); found = 1; exit }
        END { exit !found }' "$1" || fail "$1: no $3 in [$2]"
}

# keyfile_syntax FILE: every line is a comment, blank, a [group] or a
# key=value inside a group, and no key appears twice in one group.
keyfile_syntax() {
    awk '
        /^[ \t]*(#|$)/ { next }
        /^\[[^][]+\]$/ { group = $0; if (seen_group[group]++) { print FILENAME ": group " group " twice"; bad = 1 } next }
        /^[A-Za-z0-9-]+(\[[^]]+\])?=/ {
            if (group == "") { print FILENAME ": key before any group: " $0; bad = 1 }
            k = group SUBSEP substr($0, 1, index($0, "=") - 1)
            if (seen_key[k]++) { print FILENAME ": key twice in " group ": " $0; bad = 1 }
            next
        }
        { print FILENAME ": not a key file line: " $0; bad = 1 }
        END { exit bad }' "$1" >&2 || fail "$1: not a valid key file"
}

need_tool() {
    command -v "$1" >/dev/null 2>&1 && return 0
    echo "skipped: '$1' is not installed (make deps installs it)"
    exit 77
}

# --- the names a user selects, and the fake tarvolin -------------------------

work=$(mktemp -d "${TMPDIR:-/tmp}/tarvolin-fm.XXXXXX") || fail "mktemp"
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/folder"
# Each start of the fake adds its working directory as one line to calls
# and its arguments, NUL-terminated, to argv; lc_all holds its LC_ALL.
cat >"$work/bin/tarvolin" <<'EOF'
#!/bin/sh
pwd >>"$TARVOLIN_FAKE_DIR/calls"
printf '%s\n' "${LC_ALL-unset}" >"$TARVOLIN_FAKE_DIR/lc_all"
for arg do
    printf '%s\0' "$arg"
done >>"$TARVOLIN_FAKE_DIR/argv"
EOF
chmod +x "$work/bin/tarvolin"
PATH=$work/bin:$PATH
TARVOLIN_FAKE_DIR=$work
export PATH TARVOLIN_FAKE_DIR

nl='
'
# uri_of PATH: sets $uri to the file:// URI of PATH, every byte outside the
# unreserved characters %-encoded.
uri_of() {
    uri=file://
    uo_rest=$1
    while [ -n "$uo_rest" ]; do
        c=${uo_rest%"${uo_rest#?}"}
        uo_rest=${uo_rest#?}
        case $c in
        [A-Za-z0-9/._~-]) uri=$uri$c ;;
        *) uri=$uri$(printf '%%%02X' "'$c") ;;
        esac
    done
}

# expect_one_start EXPECTED_FILE CWD: the fake ran once, in CWD, with "--"
# followed by the NUL-separated arguments in EXPECTED_FILE.
expect_one_start() {
    [ -f "$work/calls" ] || fail "tarvolin was not started"
    starts=$(wc -l <"$work/calls")
    [ "$starts" -eq 1 ] || fail "tarvolin was started $starts times, expected once"
    if [ -n "$2" ]; then
        printf '%s\n' "$2" | cmp -s - "$work/calls" || fail "tarvolin ran in $(cat "$work/calls"), expected $2"
    fi
    { printf -- '--\0'; cat "$1"; } >"$work/expected-argv"
    if ! cmp "$work/expected-argv" "$work/argv"; then
        echo "expected arguments:" >&2
        tr '\0' '\n' <"$work/expected-argv" | head -20 >&2
        echo "received arguments:" >&2
        tr '\0' '\n' <"$work/argv" | head -20 >&2
        fail "tarvolin did not receive '--' followed by every name unchanged"
    fi
    rm -f "$work/calls" "$work/argv"
}

# --- launchers: how each file manager turns its Exec line into a command ------

# run_desktop_exec EXEC NAME...: runs EXEC with NAME... selected, the way a
# launcher that follows the Desktop Entry rules does: the value's escapes
# (\s \n \t \r \\) are undone, it is split into arguments at spaces, "..."
# quotes an argument (inside, \ escapes " ` $ \), %F stands alone and becomes
# all names as separate arguments, %f runs the command once per name, %% is a
# percent sign. Only the words of EXEC are quoted for the final eval, which
# passes the names themselves through "$@", never through a parser.
run_desktop_exec() {
    # \\ is parked as byte 001 first, so that \\s stays a backslash and an s.
    s=$(printf '%s' "$1" | sed 's/\\\\/\x01/g; s/\\s/ /g; s/\\t/\t/g; s/\\r/\r/g; s/\x01/\\/g')
    case $s in *\\n*) fail "Exec: \\n in an Exec value" ;; esac
    shift
    before= after= field= word= have_word=0
    while :; do
        if [ -z "$s" ] || [ "${s%"${s#?}"}" = " " ]; then
            if [ "$have_word" = 1 ]; then
                case $word in
                %F | %f)
                    [ -z "$field" ] || fail "Exec: more than one file field code"
                    field=$word
                    ;;
                *)
                    shquote "$word"
                    if [ -z "$field" ]; then before="$before $quoted"; else after="$after $quoted"; fi
                    ;;
                esac
            fi
            word= have_word=0
            [ -n "$s" ] || break
            s=${s#?}
            continue
        fi
        c=${s%"${s#?}"}
        s=${s#?}
        have_word=1
        case $c in
        '"')
            while :; do
                [ -n "$s" ] || fail "Exec: unterminated quote"
                c=${s%"${s#?}"}
                s=${s#?}
                case $c in
                '"') break ;;
                '\')
                    c=${s%"${s#?}"}
                    s=${s#?}
                    case $c in
                    '"' | '`' | '$' | '\') ;;
                    *) fail "Exec: \\$c inside quotes" ;;
                    esac
                    ;;
                '`' | '$') fail "Exec: unescaped $c inside quotes" ;;
                esac
                word=$word$c
            done
            ;;
        '%')
            c=${s%"${s#?}"}
            s=${s#?}
            case $c in
            %) word=$word% ;;
            F | f)
                [ -z "$word" ] && { [ -z "$s" ] || [ "${s%"${s#?}"}" = " " ]; } ||
                    fail "Exec: %$c is not an argument of its own"
                word=%$c
                ;;
            *) fail "Exec: field code %$c is not expected in this action" ;;
            esac
            ;;
        "$nl" | '	' | "'" | '\' | '>' | '<' | '~' | '|' | '&' | ';' | '$' | '*' | '?' | '#' | '(' | ')' | '`')
            fail "Exec: reserved character $c outside quotes"
            ;;
        *) word=$word$c ;;
        esac
    done
    [ -n "$field" ] || fail "Exec: no %F or %f, the selection would not be passed"
    if [ "$field" = %F ]; then
        eval "set -- $before \"\$@\" $after"
        (cd "$work/folder" && exec "$@")
    else
        for name do
            eval "set -- $before \"\$name\" $after"
            (cd "$work/folder" && exec "$@")
        done
    fi
}

# run_quoted_list EXEC NAME...: the way Nemo (Quote=single) and caja-actions
# run an Exec line: %F becomes the names, each single-quoted ('\'' for a
# quote) and separated by spaces; the string is then split as a shell does
# (GLib's g_shell_parse_argv, which reads single quotes exactly like sh).
run_quoted_list() {
    cmd=$1
    shift
    case $cmd in *%F*) ;; *) fail "Exec: no %F, the selection would not be passed" ;; esac
    list=
    for name do
        shquote "$name"
        list="$list${list:+ }$quoted"
    done
    eval "set -- ${cmd%%%F*}$list${cmd#*%F}"
    (cd "$work/folder" && exec "$@")
}

# --- the checks ------------------------------------------------------------------

check_exec_value() {
    [ "$2" = "tarvolin -- %F" ] || fail "$1: Exec is '$2', expected 'tarvolin -- %F'"
}

what=$1
file=$2
arg3=${3-}
[ -f "$file" ] || fail "$file: no such file"

# The selection for the run-* checks, relative to $work/folder, as "$@"; the
# same names NUL-terminated in $work/expected.
set -- plain "with space" "quote'\"" "new${nl}line" "$(printf '\377\376') not utf8" -starts-with-dash \
    "back\\slash \$HOME * %F ~ \`x\`" "trailing newline$nl"
i=1
while [ "$i" -le 500 ]; do
    set -- "$@" "item $i"
    i=$((i + 1))
done
: >"$work/expected"
for name do
    printf '%s\0' "$name" >>"$work/expected"
done

case $what in
service-menu)
    keyfile_syntax "$file"
    [ "$(key "$file" "Desktop Entry" Type)" = Service ] || fail "$file: Type is not Service"
    key "$file" "Desktop Entry" MimeType >/dev/null
    [ "$(key "$file" "Desktop Entry" X-KDE-Protocols)" = file ] || fail "$file: not limited to local files"
    actions=$(key "$file" "Desktop Entry" Actions)
    for action in $(printf '%s' "$actions" | tr ';' ' '); do
        key "$file" "Desktop Action $action" Name >/dev/null
        check_exec_value "$file" "$(key "$file" "Desktop Action $action" Exec)"
    done
    # A service menu is a Desktop Entry whose Type the Desktop Entry format does
    # not list; with that one value changed, its validator checks the rest.
    need_tool desktop-file-validate
    sed 's/^Type=Service$/Type=Application/' "$file" >"$work/as-application.desktop"
    desktop-file-validate "$work/as-application.desktop" || fail "$file: desktop-file-validate"
    ;;
desktop-entry)
    need_tool desktop-file-validate
    desktop-file-validate "$file" || fail "$file: desktop-file-validate"
    check_exec_value "$file" "$(key "$file" "Desktop Entry" Exec)"
    ;;
nemo-action)
    keyfile_syntax "$file"
    for k in Name Selection Extensions; do
        key "$file" "Nemo Action" "$k" >/dev/null
    done
    [ "$(key "$file" "Nemo Action" Quote)" = single ] || fail "$file: names are not single-quoted"
    check_exec_value "$file" "$(key "$file" "Nemo Action" Exec)"
    ;;
fma-action)
    keyfile_syntax "$file"
    [ "$(key "$file" "Desktop Entry" Type)" = Action ] || fail "$file: Type is not Action"
    key "$file" "Desktop Entry" Name >/dev/null
    profiles=$(key "$file" "Desktop Entry" Profiles)
    [ -n "$profiles" ] || fail "$file: no profile"
    for profile in $(printf '%s' "$profiles" | tr ';' ' '); do
        check_exec_value "$file" "$(key "$file" "X-Action-Profile $profile" Exec)"
        [ "$(key "$file" "X-Action-Profile $profile" Schemes)" = "file;" ] || fail "$file: not limited to local files"
    done
    ;;
script)
    [ -x "$file" ] || fail "$file: not executable"
    [ "$(head -n 1 "$file")" = "#!/bin/sh" ] || fail "$file: does not start with #!/bin/sh"
    sh -n "$file" || fail "$file: sh -n"
    ;;
run-desktop)
    run_desktop_exec "$(key "$file" "$arg3" Exec)" "$@"
    expect_one_start "$work/expected" ""
    ;;
run-nemo)
    run_quoted_list "$(key "$file" "Nemo Action" Exec)" "$@"
    expect_one_start "$work/expected" ""
    ;;
run-fma)
    run_quoted_list "$(key "$file" "X-Action-Profile $arg3" Exec)" "$@"
    expect_one_start "$work/expected" ""
    ;;
run-script)
    prefix=$arg3
    folder=$work/folder
    # From a local folder: names relative to it, which is the working
    # directory; the variables list the paths and URIs, one a line.
    paths= uris=
    for name do
        uri_of "$folder/$name"
        paths="$paths$folder/$name$nl"
        uris="$uris$uri$nl"
    done
    # Tarvolin gets the caller's locale, unset or set, to show the names.
    (cd "$folder" && env -u LC_ALL LANG=C.UTF-8 "${prefix}_SCRIPT_SELECTED_FILE_PATHS=$paths" "${prefix}_SCRIPT_SELECTED_URIS=$uris" \
        "${prefix}_SCRIPT_CURRENT_URI=file://$folder" "${prefix}_SCRIPT_WINDOW_GEOMETRY=800x600+0+0" \
        "$file" "$@") || fail "$file exited with $?"
    [ "$(cat "$work/lc_all")" = unset ] || fail "tarvolin got LC_ALL=$(cat "$work/lc_all"), the caller had none"
    expect_one_start "$work/expected" "$folder"

    # From search results or recent files: file:// URIs, turned back into
    # paths; URIs of other hosts or schemes pass as they are.
    : >"$work/expected-paths"
    for name do
        shift
        uri_of "$folder/$name"
        set -- "$@" "$uri"
        printf '%s\0' "$folder/$name" >>"$work/expected-paths"
    done
    set -- "$@" "file://localhost$folder/local%20host" "sftp://server/a%20b" "file://other-host/c" "file:///bad%2"
    printf '%s\0' "$folder/local host" "sftp://server/a%20b" "file://other-host/c" "file:///bad%2" \
        >>"$work/expected-paths"
    (cd / && env LC_ALL=C.UTF-8 "${prefix}_SCRIPT_SELECTED_URIS=$uris" "${prefix}_SCRIPT_CURRENT_URI=recent:///" \
        "$file" "$@") || fail "$file exited with $?"
    [ "$(cat "$work/lc_all")" = C.UTF-8 ] || fail "tarvolin got LC_ALL=$(cat "$work/lc_all"), not the caller's"
    expect_one_start "$work/expected-paths" "/"
    # Where /bin/sh is bash, in a UTF-8 locale, the same.
    if command -v bash >/dev/null 2>&1; then
        (cd / && LC_ALL=C.UTF-8 bash "$file" "$@") || fail "bash $file exited with $?"
        expect_one_start "$work/expected-paths" "/"
    fi
    ;;
*)
    fail "unknown check '$what'"
    ;;
esac
echo "passed: $what $file"
