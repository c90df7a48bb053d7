#!/usr/bin/env bash
# Builds the game and its data (the generated pictures, sounds and icons) and starts it; the tests
# and benchmarks are left to scripts/test.sh and scripts/bench.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
# The game's target depends on the asset generator's files, so they are built with it.
cmake --build build --target kelvaro
cd build && exec ./kelvaro
