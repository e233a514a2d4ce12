#!/usr/bin/env bash
# Runs the device panel's real-window test on a virtual X server of its own.
# Usage: panel_screen_test.sh <test program> <picture to save>
set -euo pipefail
program=$1
picture=$2
mkdir -p "$(dirname "$picture")"
work=$(mktemp -d)
xvfb_pid=""
cleanup() {
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
    [[ -n $xvfb_pid ]] && wait "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The server picks a free display number and writes it to fd 3 once it listens.
Xvfb -displayfd 3 -noreset -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" \
    >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
deadline=$((SECONDS + 30))
display_number=""
until [[ -n $display_number ]]; do
    display_number=$(tr -dc '0-9' <"$work/display")
    [[ -n $display_number ]] && break
    if ((SECONDS >= deadline)) || ! kill -0 "$xvfb_pid" 2>/dev/null; then
        echo "Xvfb did not start" >&2
        cat "$work/xvfb.log" >&2
        exit 1
    fi
    sleep 0.1
done
export DISPLAY=:$display_number
unset QT_QPA_PLATFORM XAUTHORITY WAYLAND_DISPLAY
Q8_PANEL_SCREENSHOT=$picture QT_QPA_PLATFORM=xcb "$program"
[[ -s $picture ]] || { echo "no picture at $picture" >&2; exit 1; }
echo "picture: $picture"
