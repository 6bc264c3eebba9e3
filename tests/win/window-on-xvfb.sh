#!/bin/bash
# Starts tarvolin.exe under Wine with Qt's own Windows platform on a virtual
# X display, checks that its main window opens at 827 x 601 and shows
# something, and saves a picture of it.
#
#   window-on-xvfb.sh TARVOLIN_EXE PICTURE.png
#
# Needs Xvfb, xwininfo, xwd and netpbm. Uses a Wine prefix of its own.
set -u
exe=$1
picture=$2
want=827x601

work=$(mktemp -d /tmp/tarvolin-window.XXXXXX)
display=""
for n in $(seq 90 120); do
    [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
done
[ -n "$display" ] || { echo "no free X display number"; exit 1; }
xvfb_pid="" app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
    WINEPREFIX=$work/prefix wineserver -k >/dev/null 2>&1
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=$display WINEPREFIX=$work/prefix WINEDEBUG=-all
unset QT_QPA_PLATFORM
for _ in $(seq 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.2; done
wineboot -i >/dev/null 2>&1
wineserver -w
: >"$WINEPREFIX/drive_c/started.txt"
wine "$exe" '--notify-started=C:\started.txt' >/dev/null 2>&1 &
app_pid=$!
waited=0
until grep -q started "$WINEPREFIX/drive_c/started.txt" 2>/dev/null; do
    if ! kill -0 "$app_pid" 2>/dev/null || [ $waited -ge 240 ]; then
        echo "FAIL: tarvolin.exe did not open its window (waited ${waited} s)"
        exit 1
    fi
    sleep 0.5
    waited=$((waited + 1))
done
sleep 2 # the first paint

line=$(xwininfo -root -tree | grep '"Tarvolin": ("tarvolin.exe"' | head -1)
id=$(printf '%s\n' "$line" | awk '{print $1}')
size=$(printf '%s\n' "$line" | grep -o '[0-9]*x[0-9]*+' | head -1)
size=${size%+}
if [ -z "$line" ]; then
    echo "FAIL: no window called Tarvolin on the display"
    xwininfo -root -tree
    exit 1
fi
xwd -id "$id" -silent | xwdtopnm 2>/dev/null >"$work/window.ppm"
pnmtopng "$work/window.ppm" >"$picture"
colours=$(ppmhist -noheader "$work/window.ppm" 2>/dev/null | wc -l)
status=0
if [ "$size" != "$want" ]; then
    echo "FAIL: the main window opened at $size, not $want"
    status=1
fi
if [ "$colours" -lt 16 ]; then
    echo "FAIL: the window shows only $colours colours: nothing drawn"
    status=1
fi
[ $status = 0 ] && echo "ok: the main window opened at $size with $colours colours; picture in $picture"
exit $status
