#!/usr/bin/env bash
# Builds and runs benchmark programs with the services the runs of the whole
# program need (system D-Bus, avahi-daemon on loopback only, a private session
# bus with an unlocked gnome-keyring, a virtual X display), then stops the
# services it started. Benchmarks print figures and never fail on speed.
#   bash scripts/bench.sh bench_desk_latency            # 600 frames per 60 fps line
#   PALIMO_BENCH_CORES=2 bash scripts/bench.sh bench_desk_latency
#                                  # a slower machine: 2 CPUs, each shared with a busy loop
#   bash scripts/bench.sh bench_desk_soak 600           # seconds of streaming
# The first argument names the program in build/bin; the others go to it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
program=${1:?"usage: bench.sh <bench program> [arguments]"}
shift
"$root/scripts/setup.sh" "$build"
cmake --build "$build" --target "$program" -- -j"${PALIMO_JOBS:-4}" >/dev/null

# shellcheck source=scripts/services.sh
source "$root/scripts/services.sh"
services_init bench
services_start_system
services_private_home
services_start_display
with_session_keyring "$build/bin/$program" "$@"
