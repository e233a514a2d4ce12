# Sourced by the scripts and tests that need a real X display of their own.
#
# start_virtual_display WORK GEOMETRY [XVFB ARGUMENT...]
#   Starts Xvfb on a free display number, waits (up to 30 s) until it accepts clients, sets
#   xvfb_pid and exports DISPLAY. WORK is a scratch folder for the server's number and log; the
#   caller stops the server by xvfb_pid. Fails with the server's log when it does not start.
#
# The server writes its display number to fd 3 once it listens. The file is made before the
# server starts: the background job's redirection runs in its own time, and a reader that came
# first found no file at all. -noreset: by default the server resets when its last client leaves
# and drops every connection still in its handshake.
start_virtual_display() {
    local work=$1 geometry=$2
    shift 2
    : >"$work/display"
    Xvfb -displayfd 3 -noreset -screen 0 "$geometry" -nolisten tcp "$@" 3>>"$work/display" \
        >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    local deadline=$((SECONDS + 30)) number=""
    until [[ -n $number ]]; do
        number=$(tr -dc '0-9' <"$work/display")
        [[ -n $number ]] && break
        if ((SECONDS >= deadline)) || ! kill -0 "$xvfb_pid" 2>/dev/null; then
            echo "Xvfb did not start" >&2
            cat "$work/xvfb.log" >&2
            return 1
        fi
        sleep 0.1
    done
    export DISPLAY=:$number
    # A cookie file for some other display must not be offered to this one.
    unset QT_QPA_PLATFORM XAUTHORITY WAYLAND_DISPLAY
    until xdotool getdisplaygeometry >/dev/null 2>&1; do
        if ((SECONDS >= deadline)); then
            echo "Xvfb on $DISPLAY does not accept clients" >&2
            cat "$work/xvfb.log" >&2
            return 1
        fi
        sleep 0.1
    done
}
