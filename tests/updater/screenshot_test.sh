#!/usr/bin/env bash
# Starts the real program on a virtual X server, waits for its window, takes a screenshot and
# closes the window through the File menu: the program must end by itself and save its settings.
# Usage: screenshot_test.sh <program> <output folder>
set -euo pipefail
program=$1
out=$2
mkdir -p "$out"
work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
    [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null || true
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Let the server pick a free display number and write it to a file.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
display_number=""
for _ in $(seq 1 100); do
    display_number=$(tr -dc '0-9' <"$work/display")
    [[ -n $display_number ]] && break
    sleep 0.1
done
[[ -n $display_number ]] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=:$display_number
unset QT_QPA_PLATFORM

# Start-up looks for a device: an empty port folder keeps it off the machine's own ports.
mkdir -p "$work/ports"
Q8_PORT_DIR=$work/ports XDG_CONFIG_HOME=$work "$program" >"$work/app.log" 2>&1 &
app_pid=$!

title="Q8 Firmware Updater Version 1.12 for Device Type = 4"
window=""
for _ in $(seq 1 100); do
    window=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n 1 || true)
    [[ -n $window ]] && break
    sleep 0.1
done
if [[ -z $window ]]; then
    echo "no window titled '$title'" >&2
    cat "$work/app.log" >&2
    exit 1
fi
sleep 0.5
import -window root "$out/updater.png"
[[ -s $out/updater.png ]] || { echo "empty screenshot" >&2; exit 1; }
echo "screenshot: $out/updater.png"

# File > Exit: open the File menu (at the window's top left corner) with the mouse; Exit is
# its last item, which Up reaches from the top.
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove $((X + 15)) $((Y + 8)) click 1
sleep 0.5
xdotool key Up Return
for _ in $(seq 1 50); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$app_pid" 2>/dev/null; then
    echo "the program did not end after File > Exit" >&2
    exit 1
fi
wait "$app_pid" || { echo "the program ended with an error" >&2; cat "$work/app.log" >&2; exit 1; }
app_pid=""
grep -q '^COMMPORT=' "$work/Q8FirmwareUpdater.ini" || { echo "settings not saved" >&2; exit 1; }
echo "program ended by File > Exit and saved its settings"
