#!/bin/bash
# Installs the Windows installer in a fresh Wine prefix, checks what it put
# there, runs the installed programs, uninstalls it and checks that nothing
# of it is left (make test-installer):
#
#   packaging/windows/test-msi.sh MSI BUILD_DIR
#
# BUILD_DIR is the build the package was made from: the installed files must
# be its files, byte for byte. Each check prints one line; the last line
# counts them, and the script exits 1 when any failed (2 when it cannot run).
set -uo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 MSI BUILD_DIR" >&2
    exit 2
fi
msi=$(realpath "$1")
build=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
for tool in wine wineserver msiinfo; do
    command -v "$tool" >/dev/null || {
        echo "test-msi: $tool is missing (make test-installer installs wine and msitools)" >&2
        exit 2
    }
done

product_code=$(msiinfo export "$msi" Property | tr -d '\r' | awk -F'\t' '$1 == "ProductCode" { print $2 }')
version=$(msiinfo export "$msi" Property | tr -d '\r' | awk -F'\t' '$1 == "ProductVersion" { print $2 }')
if [ -z "$product_code" ] || [ -z "$version" ]; then
    echo "test-msi: $msi has no ProductCode or ProductVersion" >&2
    exit 2
fi

prefix=$(mktemp -d /tmp/tarvolin-msi.XXXXXX)
cleanup() {
    WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1
    rm -rf "$prefix"
}
trap cleanup EXIT
export WINEPREFIX=$prefix WINEDEBUG=-all

passed=0
failed=0
started=$(date +%s)
pass() {
    passed=$((passed + 1))
    echo "  ok    $1"
}
fail() {
    failed=$((failed + 1))
    echo "  FAIL  $1"
}
# check NAME COMMAND...: the command's status decides.
check() {
    local name=$1
    shift
    if "$@"; then pass "$name"; else fail "$name"; fi
}

# reg_value KEY NAME: the value's data as `reg query` shows it ("" for the
# default value); status 1 when the key or value is missing.
reg_value() {
    local out
    if [ -z "$2" ]; then
        out=$(wine reg query "$1" /ve 2>/dev/null) || return 1
    else
        out=$(wine reg query "$1" /v "$2" 2>/dev/null) || return 1
    fi
    # "    NAME    REG_SZ    DATA", four spaces apart; the default value is
    # named (Default).
    printf '%s\n' "$out" | tr -d '\r' | awk '
        i = index($0, "    REG_") { rest = substr($0, i + 4); j = index(rest, "    ")
                                    print (j ? substr(rest, j + 4) : ""); found = 1 }
        END { exit !found }'
}
# reg_is KEY NAME EXPECTED
reg_is() {
    local got
    got=$(reg_value "$1" "$2") || {
        echo "        $1 has no value ${2:-(default)}"
        return 1
    }
    [ "$got" = "$3" ] || {
        echo "        $1 ${2:-(default)} is '$got', not '$3'"
        return 1
    }
}
key_absent() {
    ! wine reg query "$1" >/dev/null 2>&1 || {
        echo "        $1 is still there"
        return 1
    }
}

echo "installer test: $(basename "$msi") ($version, product $product_code) in $prefix"
wineboot -i >/dev/null 2>&1
wineserver -w

drive_c=$prefix/drive_c
dir="$drive_c/Program Files/Tarvolin"
win_dir='C:\Program Files\Tarvolin'
# The Start menu of all users, as Windows makes it for a per-machine package;
# Wine's installer puts the entry in the user's own Start menu instead.
menu_entries=("$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Tarvolin.lnk"
    "$drive_c/users/$(id -un)/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Tarvolin.lnk")
file_key='HKLM\Software\Classes\*\shell\TarvolinShred'
folder_key='HKLM\Software\Classes\Directory\shell\TarvolinShred'
uninstall_key="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$product_code"
verb_command="\"$win_dir\\tarvolin.exe\" -- \"%1\""
msi_win=$(winepath -w "$msi" 2>/dev/null)

echo "install: msiexec /i /qn"
check "msiexec /i exits 0" wine msiexec /i "$msi_win" /qn
wineserver -w

same_file() {
    cmp -s "$1" "$2" || {
        echo "        $2 is not $1"
        return 1
    }
}
check "tarvolin.exe is the build's" same_file "$build/app/tarvolin.exe" "$dir/tarvolin.exe"
check "tarvolin-cli.exe is the build's" same_file "$build/cli/tarvolin-cli.exe" "$dir/tarvolin-cli.exe"
check "help\\index.html is the build's" same_file "$build/app/help/index.html" "$dir/help/index.html"
check "help\\style.css is the build's" same_file "$build/app/help/style.css" "$dir/help/style.css"
check "tarvolin.ico is the icon made for the package" same_file "$build/packaging/tarvolin.ico" "$dir/tarvolin.ico"
only_ours() {
    local listed
    listed=$(cd "$dir" && find . -type f | sort | tr '\n' ' ')
    [ "$listed" = "./help/index.html ./help/style.css ./tarvolin-cli.exe ./tarvolin.exe ./tarvolin.ico " ] || {
        echo "        installed: $listed"
        return 1
    }
}
check "nothing else in Program Files\\Tarvolin" only_ours
menu_entry_made() {
    [ -f "${menu_entries[0]}" ] || [ -f "${menu_entries[1]}" ] || {
        echo "        no Tarvolin.lnk in the Start menu"
        return 1
    }
}
check "Start menu entry Tarvolin.lnk" menu_entry_made

check "files: menu text" reg_is "$file_key" MUIVerb "Shred with Tarvolin"
check "files: any number of items" reg_is "$file_key" MultiSelectModel Player
check "files: icon" reg_is "$file_key" Icon "$win_dir\\tarvolin.ico"
check "files: command" reg_is "$file_key\\command" "" "$verb_command"
check "folders: menu text" reg_is "$folder_key" MUIVerb "Shred with Tarvolin"
check "folders: any number of items" reg_is "$folder_key" MultiSelectModel Player
check "folders: icon" reg_is "$folder_key" Icon "$win_dir\\tarvolin.ico"
check "folders: command" reg_is "$folder_key\\command" "" "$verb_command"
check "the verb is in HKEY_CLASSES_ROOT" reg_is 'HKCR\*\shell\TarvolinShred\command' "" "$verb_command"

check "uninstall entry: name" reg_is "$uninstall_key" DisplayName Tarvolin
check "uninstall entry: publisher" reg_is "$uninstall_key" Publisher "Tarvolin developers"
check "uninstall entry: version" reg_is "$uninstall_key" DisplayVersion "$version"
check "uninstall entry: no Modify" reg_is "$uninstall_key" NoModify 0x1
# Windows Installer keeps a product's icon (ARPPRODUCTICON) in its own folder
# and names it in its product key, which "Apps and features" reads; the key
# is the product code with its hex digits in the installer's packed order.
installer_product_key() {
    local packed
    packed=$(sed -E 's/[{}-]//g; s/^(.{8})(.{4})(.{4})(.*)$/\1 \2 \3 \4/' <<<"$1" |
        awk '{ out = ""; for (i = 1; i <= 3; i++) for (j = length($i); j > 0; j--) out = out substr($i, j, 1)
               for (j = 1; j < length($4); j += 2) out = out substr($4, j + 1, 1) substr($4, j, 1); print out }')
    echo "HKLM\\Software\\Classes\\Installer\\Products\\$packed"
}
product_key=$(installer_product_key "$product_code")
has_icon() {
    local icon
    icon=$(reg_value "$product_key" ProductIcon) || {
        echo "        no ProductIcon in $product_key"
        return 1
    }
    [ -f "$(winepath -u "$icon" 2>/dev/null)" ] || {
        echo "        ProductIcon $icon is no file"
        return 1
    }
}
check "uninstall entry: icon" has_icon

methods_listed() {
    local out
    out=$(wine "$win_dir\\tarvolin-cli.exe" methods 2>&1 | tr -d '\r') || {
        echo "        tarvolin-cli.exe methods failed: $out"
        return 1
    }
    for word in zeros random gutmann; do
        grep -qiw "$word" <<<"$out" || {
            echo "        no method '$word' in: $out"
            return 1
        }
    done
}
check "installed tarvolin-cli.exe methods lists the methods" methods_listed

# The verb's own arguments (a double dash, then the item), with the option
# that makes the program say when its window is up (after the named items are
# queued): the program holds its window and the file keeps its bytes, as
# nothing may be destroyed before Start is pressed.
verb_start_holds_window() {
    local item="$drive_c/keep.txt" note="$drive_c/started.txt" pid waited=0
    printf 'nothing here may change\n' >"$item"
    : >"$note"
    QT_QPA_PLATFORM=offscreen wine "$win_dir\\tarvolin.exe" '--notify-started=C:\started.txt' -- 'C:\keep.txt' \
        >/dev/null 2>&1 &
    pid=$!
    until grep -q started "$note" 2>/dev/null; do
        if ! kill -0 "$pid" 2>/dev/null || [ $waited -ge 120 ]; then
            echo "        tarvolin.exe did not open its window (waited ${waited}s)"
            kill "$pid" 2>/dev/null
            return 1
        fi
        sleep 1
        waited=$((waited + 1))
    done
    sleep 2 # a run started by itself would have begun by now
    # The next selected item: its copy hands it to the window and ends.
    local second="$drive_c/second.txt" handed=0
    printf 'nor here\n' >"$second"
    QT_QPA_PLATFORM=offscreen timeout 120 wine "$win_dir\\tarvolin.exe" -- 'C:\second.txt' >/dev/null 2>&1 && handed=1
    sleep 2
    local alive=0
    kill -0 "$pid" 2>/dev/null && alive=1
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    [ "$(cat "$item" 2>/dev/null)" = "nothing here may change" ] && [ "$(cat "$second" 2>/dev/null)" = "nor here" ] || {
        echo "        a named file changed or went"
        return 1
    }
    [ $alive = 1 ] || {
        echo "        tarvolin.exe ended by itself"
        return 1
    }
    [ $handed = 1 ] || {
        echo "        the second copy did not hand its item over and end"
        return 1
    }
}
check "installed tarvolin.exe started as the verb starts it holds its window, a second copy hands its item over, the files unchanged" \
    verb_start_holds_window
wineserver -k >/dev/null 2>&1
wineserver -w
rm -f "$drive_c/keep.txt" "$drive_c/second.txt" "$drive_c/started.txt"

# A later version (the same build, packed as 99.0.0) replaces this one: one
# uninstall entry is left, the later one's, and the programs stay. (Not 255:
# Wine's installer takes 255.0.0 for older than 0.1.0.)
later_msi=$("$here/make-msi.sh" "$build" 99.0.0 "$prefix") || {
    echo "test-msi: no later package could be made" >&2
    exit 2
}
later_code=$(msiinfo export "$later_msi" Property | tr -d '\r' | awk -F'\t' '$1 == "ProductCode" { print $2 }')
later_key="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$later_code"
echo "upgrade: msiexec /i $(basename "$later_msi") /qn"
check "msiexec /i of the later version exits 0" wine msiexec /i "$(winepath -w "$later_msi")" /qn
wineserver -w
check "the earlier uninstall entry is gone" key_absent "$uninstall_key"
check "the earlier installer's product key is gone" key_absent "$product_key"
check "the later uninstall entry is there" reg_is "$later_key" DisplayVersion 99.0.0
check "tarvolin.exe is still installed" same_file "$build/app/tarvolin.exe" "$dir/tarvolin.exe"
check "files: the verb is still there" reg_is "$file_key\\command" "" "$verb_command"

echo "uninstall: msiexec /x /qn"
check "msiexec /x exits 0" wine msiexec /x "$(winepath -w "$later_msi")" /qn
wineserver -w
left() {
    [ ! -e "$1" ] || {
        echo "        left: $(cd "$(dirname "$1")" && find "$(basename "$1")" | tr '\n' ' ')"
        return 1
    }
}
check "Program Files\\Tarvolin is gone" left "$dir"
check "the Start menu entry is gone" left "${menu_entries[0]}"
check "the Start menu entry is gone (the user's)" left "${menu_entries[1]}"
check "files: the verb is gone" key_absent "$file_key"
check "folders: the verb is gone" key_absent "$folder_key"
check "the uninstall entry is gone" key_absent "$later_key"
check "the installer's product key is gone" key_absent "$(installer_product_key "$later_code")"

total=$((passed + failed))
percent=$((passed * 100 / total))
echo "$percent% checks passed, $failed checks failed out of $total (installer under Wine, $(($(date +%s) - started)) s)"
[ $failed -eq 0 ]
