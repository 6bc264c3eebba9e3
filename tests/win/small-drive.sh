#!/bin/sh
# Drive T: of the Wine prefix in $WINEPREFIX as a 4 MiB tmpfs, for the tests
# that fill a drive's free space (WinDriveTests). Root only: elsewhere the
# drive is not made and those tests skip.
#   small-drive.sh setup | cleanup
set -u
prefix=${WINEPREFIX:-$HOME/.wine}
folder=$prefix/tarvolin-small-drive
link=$prefix/dosdevices/t:
case ${1:-} in
setup)
    if [ "$(id -u)" != 0 ]; then echo "not root: no drive T:"; exit 0; fi
    if [ ! -d "$prefix/dosdevices" ]; then echo "no Wine prefix at $prefix: no drive T:"; exit 0; fi
    if [ -e "$link" ] || [ -L "$link" ]; then echo "T: is taken: no drive T:"; exit 0; fi
    mkdir -p "$folder" && mount -t tmpfs -o size=4m,mode=0777 tarvolin-t "$folder" && ln -s "$folder" "$link"
    ;;
cleanup)
    if [ -L "$link" ] && [ "$(readlink "$link")" = "$folder" ]; then
        rm -f "$link"
        umount "$folder" && rmdir "$folder"
    fi
    ;;
*)
    echo "usage: $0 setup|cleanup" >&2
    exit 2
    ;;
esac
