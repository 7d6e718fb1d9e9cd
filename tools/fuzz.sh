#!/usr/bin/env bash
# Fuzzes one target for a while from a random seed (CI's runs are short and
# always the same):
#   tools/fuzz.sh TARGET SECONDS
# TARGET names a fuzz target (script_loop_fuzz, or script_loop). It is built
# with the sanitizers (tools/build.sh with TEV_SANITIZE=1, into build-fuzz;
# BUILD_DIR overrides it) and run on a copy of its seed corpus. A finding
# (crash, sanitizer report, leak, time-out) ends the run and is kept as a
# reproducer in <build>/findings; its input goes into the target's corpus
# (fuzz/<area>/corpus/<name>/) with its fix.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ $# -ne 2 || ! "$2" =~ ^[0-9]+$ ]]; then
  echo "usage: tools/fuzz.sh TARGET SECONDS" >&2
  exit 2
fi
name=${1%_fuzz}_fuzz
seconds=$2
export BUILD_DIR=${BUILD_DIR:-build-fuzz}
TEV_SANITIZE=1 ./tools/build.sh "$name"

# The build lists every target with its corpus folder.
program= corpus=
while read -r listed folder; do
  if [[ "$(basename "$listed")" == "$name" ]]; then program=$listed corpus=$folder; fi
done < "$BUILD_DIR/fuzz/targets.txt"
if [[ -z "$program" ]]; then
  echo "fuzz: no target $name" >&2
  exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[[ -d "$corpus" ]] && cp -r "$corpus"/. "$work"/
findings=$BUILD_DIR/findings
mkdir -p "$findings"
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
export LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp:print_suppressions=0"
status=0
"$program" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 -print_final_stats=1 \
  -artifact_prefix="$findings/$name-" "$work" </dev/null || status=$?
if [[ $status -ne 0 ]]; then
  echo "fuzz: $name failed (exit $status); reproducers in $findings:"
  ls -l "$findings"
fi
exit "$status"
