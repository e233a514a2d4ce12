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

source "$(dirname "$0")/../../scripts/lib/virtual_display.sh"
start_virtual_display "$work" 1920x1080x24
Q8_PANEL_SCREENSHOT=$picture QT_QPA_PLATFORM=xcb "$program"
[[ -s $picture ]] || { echo "no picture at $picture" >&2; exit 1; }
echo "picture: $picture"
