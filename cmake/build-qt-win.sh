#!/bin/bash
# Builds the static Qt for MinGW-w64 that the Windows desktop program
# (tarvolin.exe) links, from Debian's own qtbase source, and prints the folder
# it is installed in.
#
#   cmake/build-qt-win.sh [--print-dir]
#
# The source comes through apt (`apt-get source`, a deb-src entry for this
# system's suite is added when none exists) at exactly the version of the
# host tools (qt6-base-dev-tools: moc, rcc, uic), because a cross-built Qt
# runs the host's tools. The result goes to
#   $TARVOLIN_QT_CACHE/qt6-mingw-<version>-<hash of the build options>
# (default cache /var/cache/tarvolin), outside the work tree, so that every
# checkout and every `make clean` shares it. A stamp file written last marks
# a complete install; with it present the script does nothing. --print-dir
# only prints the folder (empty-handed callers test for the stamp in it).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cache=${TARVOLIN_QT_CACHE:-/var/cache/tarvolin}
jobs=${JOBS:-$(nproc)}
stamp_name=.tarvolin-qt-complete

host_version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools 2>/dev/null) || {
    echo "build-qt-win: qt6-base-dev-tools is not installed (make qt-win installs it)" >&2
    exit 1
}
upstream=${host_version%%+*}
upstream=${upstream%%-*}

# Only what the program needs: Core, Gui, Widgets, Test and the windows and
# offscreen platform plugins. tabletevent needs the Wintab header, which
# Debian's source does not carry; the windows platform plugin of this Qt does
# not compile without opengl, so it stays on. Libraries Qt bundles are
# preferred to the MinGW ones, so nothing but system DLLs is needed.
options=(
    -DBUILD_SHARED_LIBS=OFF
    -DCMAKE_BUILD_TYPE=Release
    -DQT_BUILD_EXAMPLES=OFF
    -DQT_BUILD_TESTS=OFF
    -DQT_BUILD_BENCHMARKS=OFF
    -DFEATURE_network=OFF
    -DFEATURE_sql=OFF
    -DFEATURE_dbus=OFF
    -DFEATURE_xml=OFF
    -DFEATURE_printsupport=OFF
    -DFEATURE_concurrent=OFF
    -DFEATURE_tabletevent=OFF
    -DFEATURE_opengl=ON
    -DFEATURE_system_zlib=OFF
    -DFEATURE_system_pcre2=OFF
    -DFEATURE_system_freetype=OFF
    -DFEATURE_system_harfbuzz=OFF
    -DFEATURE_system_png=OFF
    -DFEATURE_system_jpeg=OFF
    -DFEATURE_system_doubleconversion=OFF
    -DFEATURE_icu=OFF
    -DFEATURE_zstd=OFF
)
compiler=$(x86_64-w64-mingw32-g++-posix --version 2>/dev/null | head -n1) || {
    echo "build-qt-win: x86_64-w64-mingw32-g++-posix is missing (package g++-mingw-w64-x86-64-posix)" >&2
    exit 1
}
hash=$({ printf '%s\n' "$host_version" "$compiler" "${options[@]}"; cat "$here/mingw-w64-qt.cmake"; } |
    sha256sum | cut -c1-12)
prefix=$cache/qt6-mingw-$upstream-$hash

if [ "${1:-}" = "--print-dir" ]; then
    echo "$prefix"
    exit 0
fi
if [ -f "$prefix/$stamp_name" ]; then
    echo "$prefix"
    exit 0
fi

# apt-get source needs a deb-src entry for the suite the host tools came from.
# It is written like the system's own entry for that suite (same address and
# key: apt refuses two keys for one source), as a deb822 file or a one-line
# file, whichever form the system uses.
add_source_entry() {
    local suite uri signed_by line
    suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
    if apt-get source --print-uris -qq "qt6-base=$host_version" >/dev/null 2>&1; then
        return
    fi
    # The deb822 stanza (blank-line separated) whose Suites name the suite.
    read -r uri signed_by < <(awk -v suite="$suite" '
        BEGIN { RS = ""; FS = "\n" }
        {
            u = ""; s = ""; k = ""; ok = 0
            for (i = 1; i <= NF; i++) {
                if ($i ~ /^URIs:/) { split($i, a, /[ \t]+/); u = a[2] }
                if ($i ~ /^Suites:/) { n = split($i, a, /[ \t]+/); for (j = 2; j <= n; j++) if (a[j] == suite) ok = 1 }
                if ($i ~ /^Signed-By:/) { split($i, a, /[ \t]+/); k = a[2] }
            }
            if (ok && u != "") { print u, k; exit }
        }' /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
    if [ -n "${uri:-}" ]; then
        echo "build-qt-win: adding deb-src $uri $suite main (/etc/apt/sources.list.d/tarvolin-src.sources)" >&2
        {
            echo "Types: deb-src"
            echo "URIs: $uri"
            echo "Suites: $suite"
            echo "Components: main"
            [ -z "$signed_by" ] || echo "Signed-By: $signed_by"
        } >/etc/apt/sources.list.d/tarvolin-src.sources
    else
        line=$(grep -hE "^deb[[:space:]].*[[:space:]]$suite[[:space:]]" /etc/apt/sources.list 2>/dev/null | head -n1 || true)
        [ -n "$line" ] || line="deb http://deb.debian.org/debian $suite main"
        echo "build-qt-win: adding ${line/deb/deb-src} (/etc/apt/sources.list.d/tarvolin-src.list)" >&2
        echo "${line/deb/deb-src}" >/etc/apt/sources.list.d/tarvolin-src.list
    fi
    apt-get update -qq
}

fetch_source() {
    local dir=$cache/src
    local tree=$dir/qt6-base-$upstream+dfsg
    if [ -f "$tree/.tarvolin-fetched-$host_version" ]; then
        echo "$tree"
        return
    fi
    add_source_entry
    rm -rf "$dir"
    mkdir -p "$dir"
    chmod 755 "$dir" # apt's download user writes there
    (cd "$dir" && apt-get source -qq --only-source "qt6-base=$host_version" >&2)
    tree=$(find "$dir" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' | head -n1)
    [ -n "$tree" ] || { echo "build-qt-win: apt-get source gave no source tree" >&2; exit 1; }
    touch "$tree/.tarvolin-fetched-$host_version"
    echo "$tree"
}

check_version() {
    local tree=$1 source_version
    source_version=$(sed -n 's/^set(QT_REPO_MODULE_VERSION "\(.*\)")/\1/p' "$tree/.cmake.conf")
    if [ "$source_version" != "$upstream" ]; then
        echo "build-qt-win: the source is Qt $source_version, the host tools are $upstream;" \
            "a cross-built Qt needs the same version" >&2
        exit 1
    fi
}

mkdir -p "$cache"
tree=$(fetch_source)
check_version "$tree"

build=$cache/build-qt6-mingw-$upstream-$hash
rm -rf "$build" "$prefix"
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
echo "build-qt-win: building Qt $upstream for MinGW-w64 into $prefix ($jobs jobs)" >&2
start=$(date +%s)
cmake -S "$tree" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$here/mingw-w64-qt.cmake" \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR="$(dirname "$(dpkg -L qt6-base-dev | grep -m1 '/cmake/Qt6HostInfo$')")" \
    "${launcher[@]}" "${options[@]}" >"$cache/qt-win-configure.log" 2>&1 || {
    tail -n 40 "$cache/qt-win-configure.log" >&2
    exit 1
}
cmake --build "$build" --parallel "$jobs" >"$cache/qt-win-build.log" 2>&1 || {
    tail -n 60 "$cache/qt-win-build.log" >&2
    exit 1
}
cmake --install "$build" >"$cache/qt-win-install.log" 2>&1 || {
    tail -n 40 "$cache/qt-win-install.log" >&2
    exit 1
}
printf 'Qt %s (Debian %s), MinGW-w64 static\n%s\n' "$upstream" "$host_version" "${options[*]}" \
    >"$prefix/$stamp_name"
rm -rf "$build"
echo "build-qt-win: done in $(($(date +%s) - start)) s, $(du -sh "$prefix" | cut -f1)" >&2
echo "$prefix"
