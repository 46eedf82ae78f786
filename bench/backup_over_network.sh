#!/usr/bin/env bash
# backup_over_network - a client's backup to its server across the network lab's bridge, beside
# tar into nc over the same link and iperf3 between the same two namespaces, in one run.
#
# Usage: bench/backup_over_network.sh [build directory]   (default: build-plain, else build-rel)
# The build directory is an optimised one (RelWithDebInfo) whose tests were built. The run is the
# network road's measure (tests/e2e/netroad_e2e_test.cpp, run only when asked for): a lab of two
# network namespaces on a Linux bridge, the server (its disk-file library in its home) and the
# client ("Server" false, our data plug-in), and on the client $HV_BENCH_MB MB (default 200) of
# incompressible data in 1 MB files. It prints, in MB/s of the tree's bytes (10^6):
#   iperf3   iperf3 -c from the client's namespace to iperf3 -s in the server's: the link's limit
#   tar-nc   tar -cf - of the tree into nc -N, to nc -l in the server's namespace writing a file
#            of the server's home, up to that file's sync
#   backup   hvbackupdriver backup of the client's tree submitted on the server, up to the end
#            of the job and the sync of the media files (on the same disk as tar-nc's file), to
#            the library's drive as a new server has it (compressing its data) and, in a second
#            lab, to one that writes its data uncompressed: what the compressor costs
# and the ratios backup / tar-nc (aim 0.8). The figures of each lab are its own (the two
# runs of iperf3 and tar-nc show how much a figure moves between runs). Needs iperf3 and nc (netcat-openbsd), root, and
# network namespaces; the lab, the machines' homes and the tree go when the run ends.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-}
if [ -z "$build" ]; then
    if [ -x "$here/build-plain/bin/hvbackupdriver" ]; then build=$here/build-plain; else build=$here/build-rel; fi
fi
build=$(realpath -- "$build")
test=$build/bin/e2e_netroad_e2e_test
[ -x "$test" ] || { echo "no $test (an optimised build with its tests)" >&2; exit 1; }
for tool in iperf3 nc tar; do
    command -v "$tool" >/dev/null || { echo "no $tool (scripts/setup.sh installs it)" >&2; exit 1; }
done

out=$(mktemp)
trap 'rm -f "$out"' EXIT INT TERM
HV_BENCH_MB=${HV_BENCH_MB:-200} "$test" --gtest_also_run_disabled_tests \
    --gtest_filter='NetworkRoadBench*.DISABLED_BackupOverTheBridgeBesideTarAndIperf' >"$out" 2>&1 ||
    { cat "$out" >&2; exit 1; }
echo "tree ${HV_BENCH_MB:-200} MiB in files of 1 MiB on the lab's bridge; build $build"
grep '^bench ' "$out" | sed 's/^bench //'
awk '$1 == "bench" && $2 ~ /\/tar-nc$/ {
    printf "%s %.2f (aim 0.8)%s\n", $2, $3, ($3 < 0.8 ? ": short of the aim" : "") }' "$out"
