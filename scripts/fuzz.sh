#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer
# and LeakSanitizer) and runs each for a bounded time over its seeds and kept
# regressions. A crash, a leak or a hang fails the run; the failing input is
# left in build-fuzz/artifacts/<target>/ to be added to fuzz/regressions/<target>/.
# Usage: scripts/fuzz.sh [seconds-per-target] (PALIMO_FUZZ_SECONDS, default 30).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
seconds=${1:-${PALIMO_FUZZ_SECONDS:-30}}
jobs=${PALIMO_JOBS:-$(nproc)}

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPALIMO_FUZZ=ON -DPALIMO_WERROR=OFF >/dev/null
mapfile -t targets < <(find "$root/fuzz" -maxdepth 1 -name '*_fuzz.cpp' -printf '%f\n' | sed 's/_fuzz\.cpp$//' | sort)
cmake --build "$build" --target "${targets[@]/#/fuzz_}" -- -j"$jobs"

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Two targets at a time; each gets its own scratch corpus so the committed
# seeds never change.
failed=0
run_target() {
    local name=$1
    local work="$build/run/$name" artifacts="$build/artifacts/$name"
    rm -rf "$work" && mkdir -p "$work" "$artifacts" "$root/fuzz/regressions/$name"
    if "$build/bin/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$artifacts/" -print_final_stats=1 \
        "$work" "$root/fuzz/corpus/$name" "$root/fuzz/regressions/$name" >"$build/run/$name.log" 2>&1; then
        echo "fuzz_$name: $(grep -E '^stat::number_of_executed_units' "$build/run/$name.log" | awk '{print $2}') runs in ${seconds} s, nothing found"
    else
        echo "fuzz_$name FAILED; input kept in $artifacts:"
        tail -n 40 "$build/run/$name.log"
        return 1
    fi
}
pids=()
names=()
for name in "${targets[@]}"; do
    run_target "$name" &
    pids+=($!)
    names+=("$name")
    if ((${#pids[@]} == ${PALIMO_FUZZ_PARALLEL:-2})); then
        wait "${pids[0]}" || failed=1
        pids=("${pids[@]:1}")
    fi
done
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
exit $failed
