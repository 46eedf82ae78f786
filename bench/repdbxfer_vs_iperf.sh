#!/bin/sh
# repdbxfer_vs_iperf - s-record transfers of the reports database manager next to iperf3 on
# loopback with the same write sizes, then memcpy and the transaction-file application.
#
# Usage: bench/repdbxfer_vs_iperf.sh [build directory]   (default: build-rel, else build)
# Runs iperf3 (server and client on 127.0.0.1 only, a free port, 5 seconds per size) for
# writes of 10, 64 and 256 KB, then the benchmark, which sends one s-record block of 100,000
# records with "StatsSendBlockSize" 10, 64 and 256 between two processes of a machine, copies
# the same bytes with memcpy, and stores the records from a transaction file and directly.
# Nothing leaves loopback.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-}
if [ -z "$build" ]; then
    if [ -x "$here/build-rel/bin/repdbxfer_bench" ]; then build=$here/build-rel; else build=$here/build; fi
fi
bench=$build/bin/repdbxfer_bench
[ -x "$bench" ] || { echo "no $bench (build with -DHV_BENCH=ON)" >&2; exit 1; }
command -v iperf3 >/dev/null || { echo "iperf3 is not installed" >&2; exit 1; }

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

server=
cleanup() { [ -n "$server" ] && kill "$server" 2>/dev/null || true; }
trap cleanup EXIT INT TERM

echo "== iperf3, loopback, 5 s per write size =="
for kb in 10 64 256; do
    port=$(free_port)
    iperf3 -s -1 -B 127.0.0.1 -p "$port" >/dev/null 2>&1 &
    server=$!
    # The server takes a moment to listen; the client retries briefly.
    tries=0
    until result=$(timeout 20 iperf3 -c 127.0.0.1 -B 127.0.0.1 -p "$port" -t 5 -l "${kb}K" -f M 2>/dev/null); do
        tries=$((tries + 1))
        [ "$tries" -lt 20 ] || { echo "iperf3 did not start" >&2; exit 1; }
        sleep 0.1
    done
    echo "$result" | awk -v kb="$kb" '/receiver/ { for (i = 1; i <= NF; i++) if ($i == "MBytes/sec") printf "iperf3 %4d KB writes: %s MB/s\n", kb, $(i - 1) }'
    wait "$server" 2>/dev/null || true
    server=
done

echo "== s-records, memcpy, transaction files =="
"$bench" --benchmark_min_time=2 2>/dev/null | grep -E '^BM_'
