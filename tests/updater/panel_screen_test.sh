#!/usr/bin/env bash
# Runs the device panel's real-window test on a virtual X server of its own.
# Usage: panel_screen_test.sh <test program> <picture to save>
set -euo pipefail
program=$1
picture=$2
mkdir -p "$(dirname "$picture")"
work=$(mktemp -d)
xvfb_pid=""
source "$(dirname "$0")/../../scripts/lib/processes.sh"
cleanup() {
    stop_process "$xvfb_pid"
    rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/../../scripts/lib/virtual_display.sh"
start_virtual_display "$work" 1920x1080x24
Q8_PANEL_SCREENSHOT=$picture QT_QPA_PLATFORM=xcb "$program"
[[ -s $picture ]] || { echo "no picture at $picture" >&2; exit 1; }
echo "picture: $picture"
