# Sourced by the scripts and tests that start programs of their own in the background.
#
# stop_process PID...
#   Stops each process (SIGTERM), waits up to 5 s for it to end, then kills it (SIGKILL), and
#   reaps it. A SIGTERM can be lost: one that reaches a background job between its fork and its
#   exec is taken by the shell's inherited trap and never reaches the program, which then runs
#   on, and a plain `kill; wait` waits for it for ever. Empty PIDs are skipped.
stop_process() {
    local pid
    for pid in "$@"; do
        [[ -n $pid ]] && kill "$pid" 2>/dev/null || true
    done
    for pid in "$@"; do
        [[ -n $pid ]] || continue
        local deadline=$((SECONDS + 5))
        while kill -0 "$pid" 2>/dev/null && ((SECONDS < deadline)); do
            sleep 0.05
        done
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
}
