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

. "$(dirname "$0")/lib/iperfbeside.sh"
bench=$(iperf_bench_program repdbxfer_bench "${1:-}")
iperf_writes 10 64 256

echo "== s-records, memcpy, transaction files =="
"$bench" --benchmark_min_time=2 2>/dev/null | grep -E '^BM_'
