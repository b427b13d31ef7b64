#!/usr/bin/env bash
# Installs what is missing, builds, starts the services the tests use (system
# D-Bus, avahi-daemon on loopback only, a private session bus with an unlocked
# gnome-keyring, a virtual X display), runs every test with CTest and stops
# the services it started. Extra arguments go to ctest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
"$root/scripts/setup.sh" "$build"

# shellcheck source=scripts/services.sh
source "$root/scripts/services.sh"
services_init test
services_start_system
services_private_home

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
# Tests that hold real time to a few milliseconds or seconds (live pace,
# deadlines, a responsive main thread, a hung adb ended at its time-out) run in
# the plain pass only: the sanitizers' slowdown is not what they measure.
timing="AtLivePace|AtTheGatesPace|MainThreadKeepsRunning|DeadlineItemRunsOnTime|AnAdbThatHangsIsTerminatedAfterTenSeconds"
# These leave a connection's handshake or its closing suspended at exit (an
# approval still pending, a flush still inside its deadline): the suspended
# coroutine frames are never resumed in a test that ends first, and
# LeakSanitizer counts what they hold. They run with leak checking off.
pending="APhoneThatKeepsSendingWhileItsApprovalIsPendingIsRefused|StopTellsThePhoneClosesEverythingAndIsFinal|StopEndsInBoundedTimeWhenThePhoneStopsReading"
# RecorderAndTunnelQuit runs the real program, which starts adb through Qt's
# vfork-style clone: the fork shim is linked into the test programs only, and
# ThreadSanitizer's runtime cannot follow that clone in the program itself.
tsan_only_plain="RecorderAndTunnelQuit"

# Each name of the lists above must still name a test of the plain build, so
# that a renamed test never slips back into a pass it was kept out of.
require_tests() {
    local name
    for name in $(echo "$*" | tr '|' ' '); do
        if ctest --test-dir "$build" -N -R "$name" | grep -q '^Total Tests: 0$'; then
            echo "scripts/test.sh keeps $name out of a sanitizer pass, but no test has that name now." >&2
            return 1
        fi
    done
}
if [ $# -eq 0 ]; then
    require_tests "$timing|$pending|$tsan_only_plain"
fi
# Each pass has its own session bus and keyring; offscreen passes get no display at all.
run_ctest() {
    with_session_keyring ctest --test-dir "$1" --output-on-failure -j "$2" "${@:3}"
}
services_start_display
run_ctest "$build" "$jobs" "$@"

# The programs of the test folders that tests/CMakeLists.txt names for a pass
# (label asan: the engine, App's receiver, security and main code and the media
# engine) once more under AddressSanitizer (with LeakSanitizer) and
# UndefinedBehaviorSanitizer (skipped when ctest was given a selection, or with
# PALIMO_SKIP_SANITIZERS=1). They open no windows: no X server needed.
if [ $# -eq 0 ] && [ -z "${PALIMO_SKIP_SANITIZERS:-}" ]; then
    sanitized="$root/build-sanitize"
    cmake -S "$root" -B "$sanitized" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPALIMO_SANITIZE=ON >/dev/null
    # What the suppressions cover, and why, is written in the file.
    export ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    # The build lists each program's tests by running it, under the same
    # options and without a display, as the pass below runs them.
    env -u DISPLAY -u XAUTHORITY QT_QPA_PLATFORM=offscreen \
        cmake --build "$sanitized" --target palimo_asan_tests -- -j"$jobs"
    QT_QPA_PLATFORM=offscreen run_ctest "$sanitized" "$jobs" -L asan -E "$timing|$pending"
    ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen run_ctest "$sanitized" "$jobs" -L asan -R "$pending"
fi

# The programs of the folders named for label tsan (the engine, App's
# receiver, the media engine, the recorder and USB) once more under
# ThreadSanitizer, built with clang (skipped when ctest was given a selection,
# or with PALIMO_SKIP_TSAN=1; GCC 12's runtime misreads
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
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1"
    env -u DISPLAY -u XAUTHORITY QT_QPA_PLATFORM=offscreen \
        cmake --build "$tsan" --target palimo_tsan_tests -- -j"$jobs"
    QT_QPA_PLATFORM=offscreen run_ctest "$tsan" "$jobs" -L tsan -E "$timing|$tsan_only_plain"
fi

# The parsers that outside input reaches, fuzzed for a bounded time each
# (PALIMO_FUZZ_SECONDS, default 30) with ASan, UBSan and LeakSanitizer.
if [ $# -eq 0 ] && [ -z "${PALIMO_SKIP_FUZZ:-}" ]; then
    PALIMO_JOBS=$jobs bash "$root/scripts/fuzz.sh"
fi
