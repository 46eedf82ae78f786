#!/bin/sh
# ndmp_vs_iperf - TAPE_WRITE of 64 KiB records to ndmjob next to iperf3 on loopback.
#
# Usage: bench/ndmp_vs_iperf.sh [build directory]   (default: build-rel, else build)
# Runs iperf3 (server and client on 127.0.0.1 only, a free port, 5 seconds, 64 KB writes),
# then the NDMP benchmark's tape-write case, which logs in to ndmjob's test daemon in a
# network namespace of its own (root needed) and writes 64 KiB records to a tape file.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-}
if [ -z "$build" ]; then
    if [ -x "$here/build-rel/bin/ndmp_bench" ]; then build=$here/build-rel; else build=$here/build; fi
fi
bench=$build/bin/ndmp_bench
[ -x "$bench" ] || { echo "no $bench (build with -DHV_BENCH=ON)" >&2; exit 1; }
command -v iperf3 >/dev/null || { echo "iperf3 is not installed" >&2; exit 1; }

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
server=
cleanup() { [ -n "$server" ] && kill "$server" 2>/dev/null || true; }
trap cleanup EXIT INT TERM

echo "== iperf3, loopback, 5 s, 64 KB writes =="
iperf3 -s -1 -B 127.0.0.1 -p "$port" >/dev/null 2>&1 &
server=$!
tries=0
until result=$(timeout 20 iperf3 -c 127.0.0.1 -B 127.0.0.1 -p "$port" -t 5 -l 64K -f M 2>/dev/null); do
    tries=$((tries + 1))
    [ "$tries" -lt 20 ] || { echo "iperf3 did not start" >&2; exit 1; }
    sleep 0.1
done
echo "$result" | awk '/receiver/ { for (i = 1; i <= NF; i++) if ($i == "MBytes/sec") print "iperf3 64 KB writes: " $(i - 1) " MB/s" }'
wait "$server" 2>/dev/null || true
server=

echo "== TAPE_WRITE of 64 KiB records to ndmjob =="
"$bench" --benchmark_filter=TapeWriteToNdmjob --benchmark_min_time=3 2>/dev/null | grep -E '^BM_'
