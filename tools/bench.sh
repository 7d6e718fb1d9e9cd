#!/usr/bin/env bash
# Builds the benchmark programs and runs every one of them under build/bench
# with interleaved repetitions, pinned to one processor except the programs
# whose subject runs threads of its own (the launch of lumaro, the GPU frame
# on the GL driver's threads); shows each program's report, then gathers every
# subject/peer ratio (median and the spread over repetitions, CPU time), and
# ends with the table of the performance goals: each goal's figure, read from
# the lines its program printed, and whether it is met.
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
# Programs that run unpinned: serialising their threads on one processor
# would measure the pinning, not the program.
unpinned=" launch_bench dib_renderer_bench "

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" -DTEV_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target bench_all -j"$(nproc)"

pin=()
if command -v taskset >/dev/null; then pin=(taskset -c "$cpu"); else echo "bench: taskset not found, not pinned"; fi
echo "bench: processor $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), pinned to $cpu" \
  "(unpinned:$unpinned)"
echo "bench: features $(grep -m1 '^flags' /proc/cpuinfo | grep -o -w -E 'sse2|avx2|avx512f|avx512bw|avx512vl' | tr '\n' ' ')"
echo "bench: load $(cut -d' ' -f1-3 /proc/loadavg) at the start"

failed=0
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
summary=$logs/summary
: >"$summary"
for program in "$build"/bench/*; do
  # Programs only (the launch benchmark's preload library lies beside them).
  [[ -f "$program" && -x "$program" && "$program" != *.so ]] || continue
  name=$(basename "$program")
  echo
  echo "=== $name"
  log=$logs/$name.log
  status=0
  runner=("${pin[@]}")
  [[ "$unpinned" == *" $name "* ]] && runner=()
  "${runner[@]}" "$program" --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
    --benchmark_display_aggregates_only=true "$@" 2>&1 | tee "$log" || status=$?
  {
    echo "$name$([[ $status -ne 0 ]] && echo " (exit $status)")"
    # The ratio block and any summary line after it (the launch benchmark
    # prints only its summary line).
    awk '/^ratios \(|^first picture:/ { on = 1 } on' "$log" | grep -v '^ratios (' | grep -v '^$' || true
  } >>"$summary"
  [[ $status -eq 0 ]] || failed=1
done

echo
echo "=== ratios (subject / peer, CPU time, higher is faster; median [lowest-highest of one repetition])"
cat "$summary"

# The goals. Each row: what is measured | its program | where its figure is |
# the goal. Where the figure is:
#   rate SUBJECT PEER    the ratio line of that pair, as the subject's rate
#                        over the peer's (higher is faster)
#   time SUBJECT PEER    the same, as the subject's time over the peer's
#                        (lower is faster)
#                        A program prints its pairs under a "ratios (" line
#                        that says "lower is faster" where they are times; the
#                        figure (and its spread) is turned round where that
#                        differs from what the row asks.
#   line REGEX           the first line matching REGEX (extended, any case,
#                        without "|" or ";"); the figure is the first number
#                        after the match that is followed by "x" or "%", and
#                        [low-high] after it
# Several places, separated by ";", are tried in turn. The goal is ">= N",
# "<= N" or "report" (a figure without a goal); a line saying "no goal" has
# none either (the GPU frame on a software rasteriser).
goals=$(cat <<'EOF'
character layer: renderer blit / pixman OVER | dib_blit_bench | rate blit/opaque255-1920x1080/renderer blit/opaque255-1920x1080/pixman-over | >= 1.0
character layer: SSE2 row / pixman OVER | dib_blit_bench | rate blit/opaque255-1920x1080/sse2 blit/opaque255-1920x1080/pixman-over | >= 1.0
character layer: AVX2 row / pixman OVER | dib_blit_bench | rate blit/opaque255-1920x1080/avx2 blit/opaque255-1920x1080/pixman-over | >= 1.0
character layer: AVX-512 row / pixman OVER | dib_blit_bench | rate blit/opaque255-1920x1080/avx512 blit/opaque255-1920x1080/pixman-over | >= 1.0
translucent layer: renderer blit / pixman OVER | dib_blit_bench | rate blit/opaque254-1920x1080/renderer blit/opaque254-1920x1080/pixman-over | >= 1.0
photo layer: renderer blit / pixman OVER | dib_blit_bench | rate blit/photo-1920x1080/renderer blit/photo-1920x1080/pixman-over | >= 1.0
1080p software frame, times one memcpy | dib_renderer_bench | line ^frame/1920x1080/avx512: ; line ^frame/1920x1080/avx2: | <= 6
GPU frame / software frame, CPU time | dib_renderer_bench | line ^gpu frame / software frame by CPU time | report
GPU frame / software frame, wall time | dib_renderer_bench | line ^gpu frame / software frame by the clock | report
launch /DIB to first picture, times the software floor | launch_bench | time launch/image-dib launch/floor-software | <= 2
launch GPU to first picture, times the GL floor | launch_bench | time launch/image-gpu launch/floor-gl | <= 1.5
launch movie-first (demo) /DIB, times the software floor | launch_bench | time launch/demo-dib launch/floor-software | <= 2.5
image-first first picture / floor + two frames | launch_bench | time launch/image-dib floor-software+2frames | <= 1.2
movie-first first picture / what the machine allows | launch_bench | time launch/demo-dib max(floor-software+2frames,floor-ffmpeg-load)+movie-libav | <= 1.6
image-first with FFmpeg loaded ahead / without | launch_bench | time launch/image-dib launch/image-dib-no-movie | <= 1.1
movie_play to first frame, times plain libavformat | launch_bench | time launch/movie-dib launch/movie-libav | <= 1.2
present, times one memcpy | present_bench | time present/1920x1080 present/memcpy-1920x1080 | <= 1.5
archived open, times a plain file's | file_lookup_bench | time BM_ArchiveEntryOf10000 BM_PlainFile | <= 2
mixer, 124 channels, % of one core | sound_bench | line ^ +mix/124_channels | <= 5
Ogg load / plain ov_read loop | sound_bench | rate ogg/engine_load ogg/ov_read | report
movie decode / libavcodec alone | video_bench | rate movie/engine_decode movie/libav_decode | >= 0.9
PNG decode / libspng | image_codec_bench | rate png/engine png/libspng | >= 1.2
interpreter, whole loop / Lua 5.4 | core_instruction_bench | rate ScriptRun LuaLoop | >= 2
EOF
)

# "median low high" of one place in a log, or nothing.
figure_of() {
  local log=$1 kind=$2
  shift 2
  [[ -f "$log" ]] || return 0
  case "$kind" in
    rate | time)
      awk -v subject="$1" -v peer="$2" -v want="$kind" '
        /^ratios \(/ { times = ($0 ~ /lower is faster/) }
        $1 == subject && $2 == peer {
          median = $3; low = median; high = median
          if (match($4, /^\[[0-9.]+-[0-9.]+\]$/)) { split(substr($4, 2, length($4) - 2), s, "-"); low = s[1]; high = s[2] }
          if ((want == "time") != times) {
            if (median <= 0 || low <= 0 || high <= 0) exit
            t = low; low = 1 / high; high = 1 / t; median = 1 / median
          }
          printf "%.3f %.3f %.3f\n", median, low, high; exit
        }' "$log"
      ;;
    line)
      awk -v pattern="$*" '
        BEGIN { pattern = tolower(pattern) }
        match(tolower($0), pattern) {
          rest = substr($0, RSTART + RLENGTH)
          if (!match(rest, /[0-9]+(\.[0-9]+)? ?(x|%)/)) next
          number = substr(rest, RSTART, RLENGTH); sub(/ ?(x|%)$/, "", number)
          after = substr(rest, RSTART + RLENGTH); low = number; high = number
          if (match(after, /^[^[]*\[[0-9.]+-[0-9.]+\]/)) {
            spread = substr(after, RSTART, RLENGTH); sub(/^[^[]*\[/, "", spread); sub(/\]$/, "", spread)
            split(spread, s, "-"); low = s[1]; high = s[2]
          }
          printf "%s %s %s%s\n", number, low, high, (tolower($0) ~ /no goal/ ? " nogoal" : ""); exit
        }' "$log"
      ;;
  esac
}

echo
echo "=== goals (median [lowest-highest of one repetition]; load $(cut -d' ' -f1-3 /proc/loadavg) at the end)"
printf '  %-56s %-36s %-8s %s\n' "measure" "figure" "goal" "met"
while IFS='|' read -r label program places goal; do
  label=$(echo "$label" | sed 's/ *$//') program=$(echo "$program" | tr -d ' ') goal=$(echo "$goal" | sed 's/^ *//; s/ *$//')
  found=""
  IFS=';' read -ra tries <<<"$places"
  for place in "${tries[@]}"; do
    read -ra words <<<"$place"
    found=$(figure_of "$logs/$program.log" "${words[@]}")
    [[ -n "$found" ]] && break
  done
  if [[ -z "$found" ]]; then
    printf '  %-56s %-36s %-8s %s\n' "$label" "no figure ($program)" "$goal" "-"
    continue
  fi
  read -r median low high nogoal <<<"$found"
  verdict=$(awk -v m="$median" -v goal="$goal" -v none="${nogoal:-}" 'BEGIN {
    if (none != "" || goal == "report") { print "no goal"; exit }
    split(goal, g, " ")
    met = (g[1] == ">=") ? (m >= g[2]) : (m <= g[2])
    print met ? "met" : "not met" }')
  [[ -n "${nogoal:-}" ]] && goal="none"
  printf '  %-56s %-36s %-8s %s\n' "$label" "$median [$low-$high]" "$goal" "$verdict"
done <<<"$goals"
exit $failed
