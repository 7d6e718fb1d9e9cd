#!/usr/bin/env bash
# Builds the benchmark programs and runs every one of them under build/bench,
# pinned to one processor, with interleaved repetitions; shows each program's
# report, then gathers every subject/peer ratio (median and the spread over
# repetitions, CPU time) at the end.
#   BUILD_DIR          build folder (build)
#   BENCH_CPU          processor to pin to (the last one)
#   BENCH_REPETITIONS  repetitions of each benchmark (5)
# Further arguments go to every program (e.g. --benchmark_filter=blit).
# The machine should be otherwise quiet; a busy one widens the spreads.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
cpu=${BENCH_CPU:-$(( $(nproc) - 1 ))}
repetitions=${BENCH_REPETITIONS:-5}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" -DTEV_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target bench_all -j"$(nproc)"

pin=()
if command -v taskset >/dev/null; then pin=(taskset -c "$cpu"); else echo "bench: taskset not found, not pinned"; fi
echo "bench: processor $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), pinned to $cpu"
echo "bench: features $(grep -m1 '^flags' /proc/cpuinfo | grep -o -w -E 'sse2|avx2|avx512f|avx512bw|avx512vl' | tr '\n' ' ')"

failed=0
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT
for program in "$build"/bench/*; do
  # Programs only (the launch benchmark's preload library lies beside them).
  [[ -f "$program" && -x "$program" && "$program" != *.so ]] || continue
  name=$(basename "$program")
  echo
  echo "=== $name"
  log=$(mktemp)
  status=0
  "${pin[@]}" "$program" --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
    --benchmark_display_aggregates_only=true "$@" 2>&1 | tee "$log" || status=$?
  {
    echo "$name$([[ $status -ne 0 ]] && echo " (exit $status)")"
    # The ratio block and any summary line after it (the launch benchmark
    # prints only its summary line).
    awk '/^ratios \(|^first picture:/ { on = 1 } on' "$log" | grep -v '^ratios (' | grep -v '^$' || true
  } >>"$summary"
  rm -f "$log"
  [[ $status -eq 0 ]] || failed=1
done

echo
echo "=== ratios (subject / peer, CPU time, higher is faster; median [lowest-highest of one repetition])"
cat "$summary"
exit $failed
