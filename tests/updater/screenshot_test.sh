#!/usr/bin/env bash
# Starts the real program on a virtual X server, waits for its window, takes a screenshot and
# closes the window through the File menu: the program must end by itself and save its settings.
# Usage: screenshot_test.sh <program> <output folder>
#
# Every wait below has a deadline, not a count of tries: under a sanitizer on a loaded machine the
# program can take many seconds to show its window or to end.
set -euo pipefail
program=$1
out=$2
mkdir -p "$out"
work=$(mktemp -d)
xvfb_pid=""
app_pid=""
source "$(dirname "$0")/../../scripts/lib/processes.sh"
cleanup() {
    stop_process "$app_pid" "$xvfb_pid"
    rm -rf "$work"
}
trap cleanup EXIT

# wait_until SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds; fails after SECONDS.
wait_until() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

# A display of our own.
source "$(dirname "$0")/../../scripts/lib/virtual_display.sh"
start_virtual_display "$work" 1024x768x24

# Start-up looks for a device: an empty port folder keeps it off the machine's own ports.
mkdir -p "$work/ports"
Q8_PORT_DIR=$work/ports XDG_CONFIG_HOME=$work "$program" >"$work/app.log" 2>&1 &
app_pid=$!

title="Q8 Firmware Updater Version 1.12 for Device Type = 4"
window=""
find_window() {
    window=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n 1 || true)
    [[ -n $window ]] || { kill -0 "$app_pid" 2>/dev/null && return 1; }
}
if ! wait_until 90 find_window || [[ -z $window ]]; then
    echo "no window titled '$title'" >&2
    cat "$work/app.log" >&2
    exit 1
fi
sleep 0.5
import -window root "$out/updater.png"
[[ -s $out/updater.png ]] || { echo "empty screenshot" >&2; exit 1; }
echo "screenshot: $out/updater.png"

# File > Exit: open the File menu (at the window's top left corner) with the mouse; Exit is
# its last item, which Up reaches from the top. The keys go to the menu only once it shows: wait
# for the program's second visible window.
visible_windows() { xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | wc -l; }
menu_shown() { (($(visible_windows) > windows_before)); }
windows_before=$(visible_windows)
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove $((X + 15)) $((Y + 8)) click 1
wait_until 30 menu_shown || { echo "the File menu did not open" >&2; exit 1; }
xdotool key Up Return
program_ended() { ! kill -0 "$app_pid" 2>/dev/null; }
wait_until 60 program_ended || { echo "the program did not end after File > Exit" >&2; exit 1; }
wait "$app_pid" || { echo "the program ended with an error" >&2; cat "$work/app.log" >&2; exit 1; }
app_pid=""
grep -q '^COMMPORT=' "$work/Q8FirmwareUpdater.ini" || { echo "settings not saved" >&2; exit 1; }
echo "program ended by File > Exit and saved its settings"
