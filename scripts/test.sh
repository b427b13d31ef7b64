#!/usr/bin/env bash
# Installs what is missing, builds, starts the services the tests use (system
# D-Bus, avahi-daemon on loopback only, a private session bus with an unlocked
# gnome-keyring, a virtual X display), runs every test with CTest and stops
# the services it started. Extra arguments go to ctest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
"$root/scripts/setup.sh" "$build"

work=$(mktemp -d /tmp/palimo-test.XXXXXX)
started_pids=()
cleanup() {
    for pid in "${started_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# Waits until "$@" succeeds, up to $1 seconds; a loaded machine starts a
# service late, so each wait is for the service's answer, not for a time.
wait_for() {
    local seconds=$1
    shift
    local deadline=$((SECONDS + seconds))
    until "$@" >/dev/null 2>&1; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

system_bus_answers() {
    dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetId
}
avahi_answers() {
    dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Avahi | grep -q 'boolean true'
}

# System bus for avahi-daemon.
if ! dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetId >/dev/null 2>&1; then
    as_root mkdir -p /run/dbus
    # Leftovers of a bus that is gone would stop a new one from starting.
    as_root rm -f /run/dbus/pid /run/dbus/system_bus_socket
    pid=$(as_root dbus-daemon --system --fork --print-pid)
    started_pids+=("$pid")
    wait_for 60 system_bus_answers || { echo "The system D-Bus does not answer." >&2; exit 1; }
fi

# avahi-daemon bound to loopback only.
if ! as_root avahi-daemon --check 2>/dev/null; then
    as_root rm -f /run/avahi-daemon/pid
    as_root avahi-daemon --no-drop-root --no-chroot -D -f "$root/scripts/avahi-loopback.conf"
    wait_for 60 test -s /run/avahi-daemon/pid || { echo "avahi-daemon did not start." >&2; exit 1; }
    started_pids+=("$(cat /run/avahi-daemon/pid)")
fi
wait_for 60 avahi_answers || { echo "avahi-daemon does not answer on the system bus." >&2; exit 1; }
export PALIMO_TEST_AVAHI=1

# The sanitizer builds below keep using the user's compiler cache, not one in
# the private home.
if command -v ccache >/dev/null && [ -z "${CCACHE_DIR:-}" ]; then
    CCACHE_DIR=$(ccache --get-config cache_dir)
    export CCACHE_DIR
fi
# Private home: settings, recordings and the keyring live there.
mkdir -p "$work/home"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export PALIMO_TEST_KEYRING=1

jobs=${PALIMO_JOBS:-$(nproc)}

# Every source file in the project's one format (clang-format, .clang-format at the root).
if [ $# -eq 0 ]; then
    mapfile -t sources < <(cd "$root" && find app engine runner tests bench fuzz -name '*.cpp' -o -name '*.h' | sort)
    if ! (cd "$root" && clang-format --dry-run --Werror "${sources[@]}"); then
        echo "Sources differ from .clang-format: run clang-format -i on the files above." >&2
        exit 1
    fi
fi
# The desktop entry and the AppStream metainfo that `cmake --install` puts in place.
desktop-file-validate "$root"/assets/desktop/*.desktop
appstreamcli validate --no-net "$root"/assets/desktop/*.metainfo.xml
# One virtual X display for the whole run, started here and used once it
# answers. The number is claimed by the server itself (its lock file): a number
# another server holds makes this one end, and the next is tried. -noreset: by
# default the server resets when its last client leaves and drops a client
# that connects meanwhile, which test programs starting and ending in parallel
# do all the time.
start_display() {
    local number=99 cookie pid
    cookie=$(mcookie)
    while ((number < 300)); do
        if [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ]; then
            number=$((number + 1))
            continue
        fi
        : >"$work/Xauthority"
        xauth -f "$work/Xauthority" add ":$number" MIT-MAGIC-COOKIE-1 "$cookie"
        : >"$work/display"
        # The server writes its number to the file once it takes connections.
        Xvfb ":$number" -screen 0 1920x1080x24 -nolisten tcp -noreset -auth "$work/Xauthority" \
            -displayfd 3 3>"$work/display" >>"$work/xvfb.log" 2>&1 &
        pid=$!
        while kill -0 "$pid" 2>/dev/null && [ ! -s "$work/display" ]; do sleep 0.1; done
        if [ -s "$work/display" ]; then
            started_pids+=("$pid")
            export DISPLAY=":$number" XAUTHORITY="$work/Xauthority"
            if wait_for 60 xdpyinfo; then
                return 0
            fi
            echo "The virtual display :$number does not answer." >&2
            return 1
        fi
        wait "$pid" || true
        number=$((number + 1))
    done
    echo "No free display number for Xvfb:" >&2
    cat "$work/xvfb.log" >&2
    return 1
}

# Each pass has its own session bus and keyring, used once the keyring owns
# its name on the bus. Offscreen passes get no display at all.
run_ctest() {
    (
        if [ "${QT_QPA_PLATFORM:-}" = offscreen ]; then
            unset DISPLAY XAUTHORITY
        fi
        dbus-run-session -- bash -c '
            set -euo pipefail
            eval "$(printf pw | gnome-keyring-daemon --unlock --components=secrets)"
            export GNOME_KEYRING_CONTROL
            for _ in $(seq 600); do
                dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
                    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
                    grep -q "boolean true" && break
                sleep 0.1
            done
            exec ctest --test-dir "$0" --output-on-failure -j "$1" "${@:2}"
        ' "$@"
    )
}
start_display
run_ctest "$build" "$jobs" "$@"

# The engine, App's receiver, security and main code and the media engine once
# more under AddressSanitizer (with LeakSanitizer) and UndefinedBehaviorSanitizer
# (skipped when ctest was given a selection, or with PALIMO_SKIP_SANITIZERS=1).
if [ $# -eq 0 ] && [ -z "${PALIMO_SKIP_SANITIZERS:-}" ]; then
    sanitized="$root/build-sanitize"
    cmake -S "$root" -B "$sanitized" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPALIMO_SANITIZE=ON >/dev/null
    # The build lists each program's tests by running it: no display there either.
    env -u DISPLAY -u XAUTHORITY QT_QPA_PLATFORM=offscreen \
        cmake --build "$sanitized" --target test_engine test_app_main test_app_network test_app_security \
        test_runner_media test_runner_video test_runner_audio test_runner_decoder -- -j"$jobs"
    # What the suppressions cover, and why, is written in the file.
    export ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    # Only the programs built above: ctest lists the others as NOT_BUILT.
    # These programs open no windows: no X server needed. Tests that hold
    # real time to a few milliseconds (live pace, deadlines, a responsive
    # main thread) run in the plain pass only: the sanitizers' slowdown is
    # not what they measure.
    timing="AtLivePace|AtTheGatesPace|MainThreadKeepsRunning|DeadlineItemRunsOnTime"
    # These leave a connection's handshake or its closing suspended at exit
    # (an approval still pending, a flush still inside its deadline): the
    # suspended coroutine frames are never resumed in a test that ends first,
    # and LeakSanitizer counts what they hold. They run with leak checking off.
    pending="APhoneThatKeepsSendingWhileItsApprovalIsPendingIsRefused|StopTellsThePhoneClosesEverythingAndIsFinal|StopEndsInBoundedTimeWhenThePhoneStopsReading"
    QT_QPA_PLATFORM=offscreen run_ctest "$sanitized" "$jobs" -E "NOT_BUILT|$timing|$pending"
    ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen run_ctest "$sanitized" "$jobs" -R "$pending"
fi

# The engine, App's receiver, the media engine, the recorder and USB once more
# under ThreadSanitizer, built with clang (skipped when ctest was given a
# selection, or with PALIMO_SKIP_TSAN=1; GCC 12's runtime misreads
# pthread_cond_clockwait). halt_on_error makes the first report fail its test.
# Qt, FFmpeg, GLib and the C library are not built with ThreadSanitizer: the
# locks and atomics inside them are invisible to it, so their own memory
# traffic (Qt's event queue, FFmpeg's frame threads, Qt's pool threads) looks
# unordered. ignore_noninstrumented_modules leaves out the accesses those
# libraries make themselves (a race of ours against one of them goes unseen
# too); every access our own code makes is checked against the others. Our
# hand-off through Qt's event queue states its order itself
# (engine/main_queue.cpp), so no report needs a suppression. In this build the
# test programs start children by fork (tests/support/tsan says why).
if [ $# -eq 0 ] && [ -z "${PALIMO_SKIP_TSAN:-}" ]; then
    tsan="$root/build-tsan"
    CC=clang CXX=clang++ cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DPALIMO_TSAN=ON -DPALIMO_WERROR=OFF >/dev/null
    # The build lists each program's tests by running it, under the same
    # options and without a display, as the pass below runs them.
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1"
    env -u DISPLAY -u XAUTHORITY QT_QPA_PLATFORM=offscreen \
        cmake --build "$tsan" --target test_engine test_app_network test_runner_media test_runner_video \
        test_runner_decoder test_runner_recorder test_runner_usb -- -j"$jobs"
    # RecorderAndTunnelQuit runs the real program, which starts adb through
    # Qt's vfork-style clone: the fork shim is linked into the test programs
    # only, and the runtime cannot follow that clone in the program itself.
    (
        QT_QPA_PLATFORM=offscreen run_ctest "$tsan" "$jobs" \
            -E "NOT_BUILT|AtLivePace|AtTheGatesPace|MainThreadKeepsRunning|DeadlineItemRunsOnTime|RecorderAndTunnelQuit"
    )
fi

# The parsers that outside input reaches, fuzzed for a bounded time each
# (PALIMO_FUZZ_SECONDS, default 30) with ASan, UBSan and LeakSanitizer.
if [ $# -eq 0 ] && [ -z "${PALIMO_SKIP_FUZZ:-}" ]; then
    PALIMO_JOBS=$jobs bash "$root/scripts/fuzz.sh"
fi
