#!/usr/bin/env bash
# Configures and builds everything into build/ (BUILD_DIR overrides it).
# The game folder is build/game: lumaro with dll/libTEV.so and dll/libtevsys.so.
# TEV_SANITIZE=1 builds with the address and undefined-behaviour sanitizers.
# JOBS=N limits the parallel compile jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
options=(-DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}")
if [[ "${TEV_SANITIZE:-0}" == 1 ]]; then options+=(-DTEV_SANITIZE=ON); else options+=(-DTEV_SANITIZE=OFF); fi
cmake -S . -B "$build" -G Ninja "${options[@]}" >/dev/null
cmake --build "$build" -j"${JOBS:-$(nproc)}"
