#!/bin/sh
# nmgr_vs_iperf - messages per second and MB/s between two network managers, next to iperf3
# between the same two network namespaces.
#
# Usage: bench/nmgr_vs_iperf.sh [build directory]   (default: build-rel, else build)
# Runs as root. The benchmark sets up the network lab itself: a bridge namespace and two
# machine namespaces joined by veth pairs (10.31.x.1 and 10.31.x.2, nothing routed out),
# the real hvpmgr, hvcmgr and hvnmgr in each; it streams messages of 256, 1400, 8192 and
# 65536 bytes from a driver on the first machine to a sink on the second, then runs iperf3
# (TCP, and UDP with 1400-byte datagrams at unlimited rate) between the same namespaces for
# 5 seconds each, counting what its server received, and gives each size as a share of
# iperf3 UDP with its slowest of five runs as a share of its fastest. The lab is removed
# when the benchmark ends.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-}
if [ -z "$build" ]; then
    if [ -x "$here/build-rel/bin/nmgr_bench" ]; then build=$here/build-rel; else build=$here/build; fi
fi
bench=$build/bin/nmgr_bench
[ -x "$bench" ] || { echo "no $bench (build with -DHV_BENCH=ON)" >&2; exit 1; }
command -v iperf3 >/dev/null || { echo "iperf3 is not installed" >&2; exit 1; }
command -v ip >/dev/null || { echo "ip (iproute2) is not installed" >&2; exit 1; }
[ "$(id -u)" = 0 ] || { echo "network namespaces need root" >&2; exit 1; }

out=$(mktemp /tmp/nmgr_vs_iperf.XXXXXX)
trap 'rm -f "$out"' EXIT INT TERM
ASAN_OPTIONS=${ASAN_OPTIONS:-handle_segv=0} "$bench" --benchmark_format=json --benchmark_out="$out" \
    --benchmark_out_format=json >/dev/null 2>&1 || { echo "nmgr_bench failed" >&2; exit 1; }

python3 - "$out" <<'EOF'
import json, sys
report = json.load(open(sys.argv[1]))
print("== network managers, one way, alpha -> bravo (carried packet sizes) ==")
for b in report["benchmarks"]:
    name = b["name"]
    if "error_message" in b:
        print("%-16s error: %s" % (name.split("/")[0], b["error_message"]))
    elif name.startswith("BM_NmgrOneWay"):
        size = int(name.split("/")[1])
        print("%6d bytes: %10.0f msgs/s %9.2f MB/s (5 runs: slowest %.2f, fastest %.2f)" %
              (size, b["msgs_per_s"], b["MB_per_s"], b["slowest_MB_per_s"], b["fastest_MB_per_s"]))
print("== iperf3 between the same namespaces, 5 s ==")
udp = None
for b in report["benchmarks"]:
    if b["name"].startswith("BM_Iperf3") and "error_message" not in b:
        kind = "TCP" if "Tcp" in b["name"] else "UDP 1400-byte datagrams"
        extra = ""
        if "sent_MB_per_s" in b:
            extra = " received (%.2f MB/s sent)" % b["sent_MB_per_s"]
        print("iperf3 %-24s %9.2f MB/s%s" % (kind + ":", b["MB_per_s"], extra))
        if "Udp" in b["name"]:
            udp = b["MB_per_s"]
if udp:
    print("== next to iperf3 UDP (aim: at least 25 %, slowest run at least half the fastest) ==")
    for b in report["benchmarks"]:
        if b["name"].startswith("BM_NmgrOneWay") and "error_message" not in b:
            size = int(b["name"].split("/")[1])
            print("%6d bytes: %5.1f %% of iperf3 UDP, slowest %3.0f %% of fastest" %
                  (size, 100 * b["MB_per_s"] / udp, 100 * b["slowest_MB_per_s"] / b["fastest_MB_per_s"]))
EOF
type=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
echo "(build type ${type:-unknown} in $build)"
