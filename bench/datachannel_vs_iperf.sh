#!/bin/sh
# datachannel_vs_iperf - data-channel MB/s next to iperf3 on loopback with the same write sizes.
#
# Usage: bench/datachannel_vs_iperf.sh [build directory]   (default: build-rel, else build)
# Runs iperf3 (server and client on 127.0.0.1 only, a free port, 5 seconds per size) for
# writes of 32, 64 and 256 KB, then the data-channel benchmark, which streams the same block
# sizes between two processes over TCP and compressed TCP. Nothing leaves loopback.
set -eu

. "$(dirname "$0")/lib/iperfbeside.sh"
bench=$(iperf_bench_program datachannel_bench "${1:-}")
iperf_writes 32 64 256

echo "== data channels (two processes, blocks of 32, 64, 256 KB) =="
"$bench" --benchmark_min_time=2 2>/dev/null | grep -E '^BM_'
