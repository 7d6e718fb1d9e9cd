#!/usr/bin/env bash
# Configures and builds everything into build/ (BUILD_DIR overrides it).
# The game folder is build/game: lumaro with dll/libTEV.so and dll/libtevsys.so.
# TEV_SANITIZE=1 builds with clang, the address and undefined-behaviour
# sanitizers and the fuzz targets: the libraries are instrumented for both, so
# the one build serves the tests and the fuzz runs (tools/fuzz.sh, CI). It
# builds no benchmarks.
# JOBS=N limits the parallel compile jobs (default: every core).
# Arguments name targets to build instead of everything (e.g. fuzz_all).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
options=(-DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}")
if [[ "${TEV_SANITIZE:-0}" == 1 ]]; then
  options+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTEV_SANITIZE=ON -DTEV_BUILD_FUZZ=ON)
else
  options+=(-DTEV_SANITIZE=OFF)
fi
cmake -S . -B "$build" -G Ninja "${options[@]}" >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build "$build" -j"${JOBS:-$(nproc)}" "${targets[@]}"
