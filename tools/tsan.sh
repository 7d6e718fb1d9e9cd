#!/usr/bin/env bash
# ThreadSanitizer run: configures build-tsan (BUILD_DIR overrides it) with
# -fsanitize=thread, builds the test programs that run threads and lumaro,
# runs those programs headless and then lumaro on a copy of the demo game.
# Any data race or lock-order report fails the run. Run it before a change to
# threads lands.
#
# tools/tsan.supp silences reports from inside third-party libraries that
# are not built with the sanitizer (SDL, Mesa); never from this tree.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-tsan}
# The test programs whose code runs on more than one thread (the engine's
# game and work threads, the renderer's watchdog, the UI thread's message
# loop, the sound thread, the script's work thread, the movies' decode
# threads and the movie libraries' loader, lumaro runs).
programs=(sys_tests core_tests media_render_tests media_sprite_tests media_sound_tests media_video_tests script_tests
  presentation_tests e2e_tests)

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTEV_SANITIZE=OFF -DTEV_SANITIZE_THREAD=ON \
  -DTEV_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"${JOBS:-$(nproc)}" --target lumaro TEV demo "${programs[@]}"

export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
# Every report goes to a file of its own, in reports/ (one per process), so
# that a report of a program a test started (lumaro, a death test's child) is
# shown even where the test shows only its exit code (66); they are printed
# at the end, whatever the end.
reports=$(mktemp -d)
session=$(mktemp -d)
show_reports() {
  local status=$?
  if compgen -G "$reports/report.*" >/dev/null; then
    cat "$reports"/report.*
    echo "tsan: the reports above were made"
    (( status != 0 )) || status=1
  fi
  rm -rf "$session" "$reports"
  exit "$status"
}
trap show_reports EXIT
# The programs lumaro's tests start inherit these settings.
export TSAN_OPTIONS="suppressions=$PWD/tools/tsan.supp halt_on_error=1 second_deadlock_stack=1 log_path=$reports/report"

regex="^($(IFS='|'; echo "${programs[*]}"))(\\..*)?$"
ctest --test-dir "$build" --output-on-failure -j"${JOBS:-$(nproc)}" -R "$regex" -LE e2e
# The end-to-end shards play whole games, each taking up to about 12 GiB
# instrumented: as many at once as the memory holds (E2E_JOBS overrides it).
memory_gib=$(( $(awk '/^MemTotal:/ { print $2 }' /proc/meminfo) / 1048576 ))
e2e_jobs=${E2E_JOBS:-$(( memory_gib / 12 > 0 ? memory_gib / 12 : 1 ))}
ctest --test-dir "$build" --output-on-failure -j"$e2e_jobs" -R "$regex" -L e2e

# lumaro on a copy of the demo game, in session folders of its own. The limit
# only ends a hang: instrumented, the demo runs for minutes on a busy machine.
cp -r "$build/game" "$session/game"
rm -rf "$session/game/save"
mkdir -m 700 "$session/runtime"
if ! (cd / && XDG_RUNTIME_DIR="$session/runtime" XDG_DATA_HOME="$session/appdata" \
      XDG_DOCUMENTS_DIR="$session/documents" timeout 1800 "$session/game/lumaro" /DIB) >"$session/lumaro.log" 2>&1; then
  cat "$session/lumaro.log"
  echo "tsan: lumaro on the demo game failed"
  exit 1
fi
if compgen -G "$reports/report.*" >/dev/null; then exit 1; fi
echo "tsan: clean"
