#!/usr/bin/env bash
# Builds and runs benchmark programs with the services the runs of the whole
# program need (system D-Bus, avahi-daemon on loopback only, a private session
# bus with an unlocked gnome-keyring, a virtual X display), then stops the
# services it started. Benchmarks print figures and never fail on speed.
#   bash scripts/bench.sh bench_desk_latency            # 600 frames per size
#   bash scripts/bench.sh bench_desk_soak 600           # seconds of streaming
# The first argument names the program in build/bin; the others go to it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
program=${1:?"usage: bench.sh <bench program> [arguments]"}
shift
"$root/scripts/setup.sh" "$build"
cmake --build "$build" --target "$program" -- -j"${PALIMO_JOBS:-4}" >/dev/null

work=$(mktemp -d /tmp/palimo-bench.XXXXXX)
started_pids=()
cleanup() {
    for pid in "${started_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

if ! dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetId >/dev/null 2>&1; then
    as_root mkdir -p /run/dbus
    as_root rm -f /run/dbus/pid /run/dbus/system_bus_socket
    pid=$(as_root dbus-daemon --system --fork --print-pid)
    started_pids+=("$pid")
fi
if ! as_root avahi-daemon --check 2>/dev/null; then
    as_root rm -f /run/avahi-daemon/pid
    as_root avahi-daemon --no-drop-root --no-chroot -D -f "$root/scripts/avahi-loopback.conf"
    for _ in $(seq 50); do [ -s /run/avahi-daemon/pid ] && break; sleep 0.1; done
    started_pids+=("$(cat /run/avahi-daemon/pid)")
fi

mkdir -p "$work/home"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

dbus-run-session -- bash -c '
    set -euo pipefail
    # The keyring runs in the foreground under a keeper of this shell that
    # starts it again should it end during a long run: its items are on disk
    # under XDG_DATA_HOME, unlocked again with the same password.
    (while true; do
        gnome-keyring-daemon --foreground --unlock --components=secrets <<<pw >/dev/null 2>&1 || true
        sleep 0.2
    done) &
    keeper=$!
    # The keeper is held first, so that it starts no keyring once its own is stopped.
    trap "kill -STOP $keeper 2>/dev/null || true; pkill -P $keeper 2>/dev/null || true; kill -KILL $keeper 2>/dev/null || true" EXIT
    export GNOME_KEYRING_CONTROL="$XDG_RUNTIME_DIR/keyring"
    for _ in $(seq 100); do
        dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true" && break
        sleep 0.1
    done
    xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
' "$build/bin/$program" "$@"
