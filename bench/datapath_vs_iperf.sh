#!/bin/sh
# datapath_vs_iperf - the data path benchmark next to iperf3 on loopback with the same buffers.
#
# Usage: bench/datapath_vs_iperf.sh [build directory]   (default: build-rel, else build)
# For each buffer of 32 KiB to 1 MiB, one iperf3 server and client on 127.0.0.1 (a port the
# kernel hands out, 3 seconds); then datapath_bench, one process per machine it needs
# (null-drive backup over shared memory and TCP, memcpy, sgsim tape restore and dd of its
# image). Nothing leaves loopback.
set -eu

top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-}
[ -n "$build" ] || { [ -x "$top/build-rel/bin/datapath_bench" ] && build=$top/build-rel || build=$top/build; }
bench=$build/bin/datapath_bench
[ -x "$bench" ] || { echo "no $bench (build with -DHV_BENCH=ON)" >&2; exit 1; }
command -v iperf3 >/dev/null || { echo "iperf3 is not installed" >&2; exit 1; }

pid=
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null || true' EXIT INT TERM
echo "== iperf3 on loopback, 3 s per buffer =="
for kb in 32 64 128 256 512 1024; do
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    iperf3 -s -1 -B 127.0.0.1 -p "$port" >/dev/null 2>&1 &
    pid=$!
    n=0
    until out=$(timeout 20 iperf3 -c 127.0.0.1 -p "$port" -t 3 -l "${kb}K" -f g 2>/dev/null); do
        n=$((n + 1)); [ "$n" -lt 30 ] || { echo "iperf3 did not answer" >&2; exit 1; }
        sleep 0.1
    done
    echo "$out" | awk -v kb="$kb" '/receiver/ { for (i = 1; i <= NF; i++) if ($i == "Gbits/sec") printf "iperf3 %5d KiB: %.2f GB/s\n", kb, $(i - 1) / 8 }'
    wait "$pid" 2>/dev/null || true
    pid=
done
# One machine per process: shared memory with memcpy, TCP, the tape with multiplier 1 and dd, multiplier 4.
for filter in 'NullDriveBackup/0/|Memcpy' 'NullDriveBackup/1/' 'DdTapeImage|TapeRestore/1/' 'TapeRestore/4/'; do
    echo "== datapath_bench $filter =="
    "$bench" --benchmark_filter="$filter"
done
