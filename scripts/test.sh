#!/usr/bin/env bash
# Builds everything and runs every test: the plain build (all tests, end to end included), the
# AddressSanitizer + UndefinedBehaviorSanitizer build (all but the slow end-to-end runs), and a
# clang build of the kit's loaders under libFuzzer for a short bounded run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKELVARO_SANITIZE=ON \
  -DKELVARO_BENCH=OFF
cmake --build build-sanitize
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -LE slow

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKELVARO_FUZZ=ON
cmake --build build-fuzz --target fuzz_image_decode fuzz_sound_decode fuzz_replay_decode \
  fuzz_packet_decode fuzz_room_decode
ctest --test-dir build-fuzz --output-on-failure -j "$jobs"
