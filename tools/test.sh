#!/usr/bin/env bash
# Builds everything (tools/build.sh) and runs every test headless: SDL's
# offscreen video driver and dummy audio driver, no display needed.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/build.sh
build=${BUILD_DIR:-build}
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
export LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp:print_suppressions=0"
ctest --test-dir "$build" --output-on-failure -j"${JOBS:-$(nproc)}"
