#!/bin/sh
# Checks a Debian package of Tarvolin as apt and lintian will see it.
#   check-package.sh DEB NAME WITH_QT PREFIX
#   check-package.sh --make BUILD_DIR OUT_DIR NAME WITH_QT PREFIX
# The second form first makes the package of BUILD_DIR with cpack into OUT_DIR
# (emptied first). WITH_QT is ON or OFF (the build's TARVOLIN_WITH_QT); PREFIX
# is the build's install prefix, which the polkit rule's program path comes
# from. LINTIAN_SUPPRESS names lintian tags to leave out (comma-separated).
# Exits 77 when a tool it needs is missing, after every check it could make.
set -u

if [ "${1:-}" = --make ]; then
    build=$2 out=$3; shift 3
    command -v cpack >/dev/null && command -v dpkg-shlibdeps >/dev/null || {
        echo "SKIP: cpack and dpkg-shlibdeps (dpkg-dev) are needed to make the package"; exit 77; }
    rm -rf "$out" && mkdir -p "$out" || exit 1
    cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || {
        cat "$out/cpack.log"; echo "FAIL: cpack could not make the package"; exit 1; }
    set -- "$out/${1}_"*.deb "$@"
fi
[ $# -eq 4 ] || { sed -n '2,9p' "$0"; exit 2; }
deb=$1 name=$2 with_qt=$3 prefix=$4
command -v dpkg-deb >/dev/null || { echo "SKIP: dpkg-deb is missing"; exit 77; }
[ -f "$deb" ] || { echo "FAIL: no package $deb"; exit 1; }

failed=0
fail() { echo "FAIL: $*"; failed=1; }
has() { printf '%s\n' "$contents" | grep -qxF "$1" || fail "$deb lacks $1"; }
lacks() { printf '%s\n' "$contents" | grep -qxF "$1" && fail "$deb should not hold $1"; }

[ "$(dpkg-deb -f "$deb" Package)" = "$name" ] || fail "package name is '$(dpkg-deb -f "$deb" Package)', not $name"
case $(basename "$deb") in "${name}_"*"_$(dpkg-deb -f "$deb" Architecture).deb") ;; *) fail "file name $deb";; esac
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
printf '%s\n' "$depends" | grep -qE '(^|, )libc6( |,|$)' || fail "Depends lacks libc6"
if [ "$with_qt" = ON ]; then
    printf '%s\n' "$depends" | grep -qE '(^|, )libqt6widgets6( |,|$)' || fail "Depends lacks libqt6widgets6"
else
    printf '%s\n' "$depends" | grep -q 'libqt' && fail "the package without Qt depends on Qt"
fi
for field in Maintainer Section Priority Homepage Description; do
    [ -n "$(dpkg-deb -f "$deb" $field)" ] || fail "no $field field"
done

# Paths without the leading "." of the archive, directories without their "/".
contents=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' | grep -v '^$')
has /usr/bin/tarvolin-cli
has "/usr/share/doc/$name/copyright"
has "/usr/share/doc/$name/changelog.gz"
if [ "$with_qt" = ON ]; then
    has /usr/bin/tarvolin
    has /usr/share/applications/org.tarvolin.Tarvolin.desktop
    has /usr/share/polkit-1/actions/org.tarvolin.Tarvolin.policy
else
    lacks /usr/bin/tarvolin
    # Menu entries, file-manager actions and help would start or serve a
    # program that is not there.
    desktop=$(printf '%s\n' "$contents" | grep -e '^/usr/share/\(applications\|polkit-1\|metainfo\)/.' \
        -e '^/usr/share/\(kio/servicemenus\|nemo/actions\|Thunar/sendto\|file-manager/actions\|tarvolin\)/.' \
        -e '^/usr/share/man/man1/tarvolin\.1')
    [ -z "$desktop" ] || fail "the package without Qt holds files of the desktop program: $desktop"
fi
outside=$(printf '%s\n' "$contents" | grep -v -e '^/usr/' -e '^/usr$' -e '^/$')
[ -z "$outside" ] || fail "files outside /usr: $outside"
printf '%s\n' "$contents" | grep -q '^/usr/local' && fail "files under /usr/local"
owners=$(dpkg-deb --fsys-tarfile "$deb" | tar -tv | awk '{print $2}' | sort -u)
[ "$owners" = root/root ] || fail "files not owned by root: $owners"
# pkexec runs only the path the rule names; a build for /usr must name /usr/bin/tarvolin.
if [ "$with_qt" = ON ] && [ "$prefix" = /usr ]; then
    dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/polkit-1/actions/org.tarvolin.Tarvolin.policy |
        grep -q '>/usr/bin/tarvolin<' || fail "the polkit rule does not name /usr/bin/tarvolin"
fi

if ! command -v lintian >/dev/null; then
    [ $failed -eq 0 ] || exit 1
    echo "SKIP: lintian is missing; the other checks passed"; exit 77
fi
# Warnings fail too: the package has none, and overrides none.
lintian --fail-on error,warning ${LINTIAN_SUPPRESS:+--suppress-tags "$LINTIAN_SUPPRESS"} --display-info "$deb" ||
    fail "lintian found faults"
[ $failed -eq 0 ] && echo "package $deb: all checks passed"
exit $failed
