#!/bin/sh
# Builds the Windows installer tarvolin-<version>.msi from a Windows build
# (make installer, after make win-app) with Debian's wixl:
#
#   packaging/windows/make-msi.sh BUILD_DIR VERSION [OUTPUT_DIR]
#
# BUILD_DIR holds app/tarvolin.exe with its help folder and cli/tarvolin-cli.exe;
# the package is written to OUTPUT_DIR (default BUILD_DIR) as
# tarvolin-VERSION.msi and its name printed. The icon of the menu entry and of "Apps and features" is made
# from the program's SVG icon (rsvg-convert, icotool) into BUILD_DIR/packaging.
set -eu

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
    echo "usage: $0 BUILD_DIR VERSION [OUTPUT_DIR]" >&2
    exit 2
fi
build=$1
version=$2
output=$(cd "${3:-$build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
svg=$here/../../app/data/icons/org.tarvolin.Tarvolin.svg

for tool in wixl rsvg-convert icotool; do
    command -v "$tool" >/dev/null || {
        echo "make-msi: $tool is missing (make installer installs wixl, librsvg2-bin and icoutils)" >&2
        exit 1
    }
done
for file in app/tarvolin.exe app/help/index.html app/help/style.css cli/tarvolin-cli.exe; do
    [ -f "$build/$file" ] || {
        echo "make-msi: $build/$file is missing (make win-app builds it)" >&2
        exit 1
    }
done

# The sizes Windows shows in menus, lists and Explorer's large views; the
# 256-pixel one stays PNG inside the icon, as Windows expects it.
work=$build/packaging
mkdir -p "$work"
set --
for size in 16 24 32 48 64; do
    rsvg-convert -w $size -h $size -o "$work/tarvolin-$size.png" "$svg"
    set -- "$@" "$work/tarvolin-$size.png"
done
rsvg-convert -w 256 -h 256 -o "$work/tarvolin-256.png" "$svg"
icotool -c -o "$work/tarvolin.ico" "$@" -r "$work/tarvolin-256.png"

# wixl takes no absolute names for the files it packs: they are given from
# the build folder.
msi=$output/tarvolin-$version.msi
rm -f "$msi"
cd "$build"
wixl -a x64 -D Version="$version" -D AppDir=app -D CliExe=cli/tarvolin-cli.exe -D IconFile=packaging/tarvolin.ico \
    -o "$msi" "$here/tarvolin.wxs"
echo "$msi"
