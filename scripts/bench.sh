#!/usr/bin/env bash
# Builds the Release configuration's benchmark (with the generated pictures and sounds it draws)
# and runs it: every screen's frame cost, the rules, allocations per frame, loading and memory.
# Extra arguments go to the benchmark (for instance --benchmark_filter=BM_ScreenFrame).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVARO_BENCH=ON > /dev/null
cmake --build build --target kelvaro_bench
build/bench/kelvaro_bench "$@"
# The link's loopback shims (IPv6 joins and paths ride on them): a datagram's round trip without
# and with them.
cmake --build build --target kit_link_bench
build/bench/kit_link_bench
# Online: two copies through a relay at 100 ms round trip with 5 % loss; each prints how far it
# rolled back (median and 99th percentile of the frames re-played per frame shown) and its traffic
# each way (target: under 4 KB/s), ENet's headers included.
cmake --build build --target kelvaro
python3 tests/e2e/online_match.py build/kelvaro --figures
