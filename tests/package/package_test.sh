#!/bin/bash
# Tests the built Debian packages as installed files: unpacks them (dpkg -x) into a throwaway
# folder and runs the unpacked q8ctl, on the unpacked libraries only, against the unpacked
# q8sim; checks the values it reads against the simulated device, that the device libraries it
# loaded are the unpacked ones, the manual pages and the bash completion, the window's
# --version, and a small C program built on the -dev package alone.
#   package_test.sh PACKAGE_DIR [CHECK_REFERENCE_SCRIPT]
# Exits 77 (skipped) when PACKAGE_DIR holds no packages: scripts/package builds them.
set -euo pipefail
packages=$1
here=$(cd "$(dirname "$0")" && pwd)
check_reference=${2:-$here/../reference/check_reference.sh}

shopt -s nullglob
debs=()
for deb in "$packages"/*.deb; do
    [[ $deb == *-dbgsym_* ]] || debs+=("$deb")
done
if ((${#debs[@]} == 0)); then
    echo "no packages in $packages: run scripts/package first (skipped)"
    exit 77
fi

scratch=$(mktemp -d)
sim_pid=
source "$(dirname "$0")/../../scripts/lib/processes.sh"
cleanup() {
    stop_process "$sim_pid"
    # KEEP=1 keeps the folder (the programs' output, the loader's accounts) to look at.
    if [[ -n ${KEEP:-} ]]; then echo "kept: $scratch"; else rm -rf "$scratch"; fi
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

root=$scratch/root
for deb in "${debs[@]}"; do dpkg -x "$deb" "$root"; done
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
lib=$root/usr/lib/$multiarch
for f in usr/bin/q8ctl usr/bin/q8sim usr/bin/Q8FirmwareUpdater \
         "usr/lib/$multiarch/libQ8User.so.1" "usr/lib/$multiarch/libQ8Factory.so.1" \
         "usr/lib/$multiarch/libW5Controls.so.1" \
         "usr/lib/$multiarch/qt6/plugins/designer/libW5ControlsDesigner.so" \
         usr/share/man/man1/q8ctl.1.gz usr/share/man/man1/q8sim.1.gz \
         usr/share/man/man1/Q8FirmwareUpdater.1.gz \
         usr/share/bash-completion/completions/q8ctl lib/udev/rules.d/70-q8ctl.rules \
         usr/share/applications/q8firmwareupdater.desktop \
         usr/share/metainfo/q8firmwareupdater.metainfo.xml; do
    [[ -e $root/$f ]] || fail "not in any package: /$f"
done

# Everything the programs keep goes to the scratch folder; the only port is the simulator's.
export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data
export XDG_STATE_HOME=$scratch/state XDG_RUNTIME_DIR=$scratch/runtime
export Q8_PORT_DIR=$scratch/ports QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME" "$Q8_PORT_DIR" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export LD_LIBRARY_PATH=$lib

# A device with a non-default value in every field that info and backup read.
"$root/usr/bin/q8sim" --port-dir "$Q8_PORT_DIR" --port 7 --no-live \
    --device address=23,protocol=modbus,baud=19200,parity=even,serial=48151,type=4,version=1.07,product=Q8PKGT,calibration=0x1234,damping=250,range=2,offsets=0.5/-1.25/2,directions=1/0/1,angles=12.5/-3.25/7,tables=seed:101 \
    >"$scratch/sim.out" 2>"$scratch/sim.err" &
sim_pid=$!
for _ in $(seq 100); do
    grep -q '^q8sim: ready COM7 ' "$scratch/sim.out" && break
    kill -0 "$sim_pid" 2>/dev/null || fail "q8sim ended: $(cat "$scratch/sim.err")"
    sleep 0.1
done
grep -q '^q8sim: ready COM7 ' "$scratch/sim.out" || fail "q8sim never served"

link=(--port 7 --protocol modbus --baud 19200 --parity even --address 23)
# The libraries the loader mapped, from its own account of each one it loaded (LD_DEBUG).
run_q8ctl() {
    local name=$1
    shift
    LD_DEBUG=libs LD_DEBUG_OUTPUT=$scratch/$name.ld "$root/usr/bin/q8ctl" "$@" \
        >"$scratch/$name.out" 2>"$scratch/$name.err" ||
        fail "q8ctl $* exited $?: $(cat "$scratch/$name.err")"
}
loaded_from() {
    cat "$scratch/$1".ld.* | sed -nE "s|.*calling init: (.*/$2)$|\1|p" | sort -u
}
check_loaded() {
    local name=$1 library=$2 paths
    paths=$(loaded_from "$name" "$library")
    [[ -n $paths ]] || fail "q8ctl $name did not load $library"
    [[ $paths == "$lib/$library" ]] || fail "q8ctl $name loaded $library from: $paths"
}

run_q8ctl info -q info "${link[@]}" --json
check_loaded info libQ8User.so.1
python3 - "$scratch/info.out" <<'PY'
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1])]
info = next(l for l in lines if l.get("event") == "info")
want = {"address": 23, "protocol": "Modbus", "baud": 19200, "parity": "even",
        "serial": 48151, "version": "1.07", "product": "Q8PKGT", "device_type": 4,
        "calibration_status": "0x1234", "output_range": 2, "damping": 250,
        "angle_offsets": [0.5, -1.25, 2], "directions": [1, 0, 1]}
bad = {k: (info.get(k), v) for k, v in want.items() if info.get(k) != v}
if bad:
    sys.exit(f"info differs from the device (got, expected): {bad}\n{info}")
PY

# The calibration tables come through the factory library.
run_q8ctl backup -q -y backup "${link[@]}" --out "$scratch/backup.json"
check_loaded backup libQ8User.so.1
check_loaded backup libQ8Factory.so.1
python3 - "$scratch/backup.json" <<'PY'
import json, sys
backup = json.load(open(sys.argv[1]))
tables = backup["calibrationTables"]
if len(tables) != 9:
    sys.exit(f"{len(tables)} tables")
for t, table in enumerate(tables):
    for i, value in enumerate(table):
        want = (101 + 37 * t + i) * (1 if i % 2 == 0 else -1)
        if value != want:
            sys.exit(f"table {t} entry {i}: {value}, expected {want}")
want = {"address": 23, "deviceType": 4, "serialNumber": 48151}
if backup["device"] != want:
    sys.exit(f"backup device {backup['device']}, expected {want}")
PY

# The pages render; q8ctl's page and completion hold every command and option of the program.
for page in q8sim Q8FirmwareUpdater; do
    rendered=$(MANWIDTH=120 man --warnings=mac -E ascii -l "$root/usr/share/man/man1/$page.1.gz" 2>&1)
    grep -q '^SYNOPSIS' <<<"$rendered" || fail "$page.1 does not render: $rendered"
    grep -q "^ *$page " <<<"$rendered" || fail "$page.1 names no $page"
done
"$check_reference" "$root/usr/bin/q8ctl" "$root/usr/share/man/man1/q8ctl.1.gz" \
    "$root/usr/share/bash-completion/completions/q8ctl" || fail "q8ctl's page or completion"

version=$("$root/usr/bin/Q8FirmwareUpdater" --version 2>/dev/null)
[[ ${version%%$'\n'*} == "Q8FirmwareUpdater 1.12"* ]] || fail "the window's --version: '$version'"

# The Designer plugin resolves the dial library of its package.
plugin=$lib/qt6/plugins/designer/libW5ControlsDesigner.so
ldd "$plugin" | grep -q "libW5Controls.so.1 => $lib/libW5Controls.so.1" ||
    fail "the Designer plugin does not find the unpacked dial library: $(ldd "$plugin")"

# The -dev package alone builds a C program that runs on the unpacked libraries.
export PKG_CONFIG_PATH=$lib/pkgconfig
cc -o "$scratch/consumer" "$here/../install/pkgconfig_consumer/main.c" \
    $(pkg-config --cflags --libs q8factory q8user) || fail "the -dev package builds nothing"
"$scratch/consumer" >/dev/null || fail "a program built on the -dev package does not run"

echo "packages: q8ctl read the simulated device through the unpacked libraries; pages, completion, window, plugin and -dev package check out"
