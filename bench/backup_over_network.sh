#!/usr/bin/env bash
# backup_over_network - a client's backup to its server across the network lab's bridge and its
# restore back, beside tar into nc and nc into tar -x over the same link and iperf3 between the
# same two namespaces, in one run.
#
# Usage: bench/backup_over_network.sh [build directory]   (default: build-plain, else build-rel)
# The build directory is an optimised one (RelWithDebInfo) whose tests were built. The run is the
# network road's measure (tests/e2e/netroad_e2e_test.cpp, run only when asked for): a lab of two
# network namespaces on a Linux bridge, the server (its disk-file library in its home) and the
# client ("Server" false, our data plug-in). The client's tree is the road's (hard links, a sparse
# file, symbolic links, odd names, a FIFO and a device node) and $HV_BENCH_MB MB (default 200) of
# bulk: half incompressible data in 1 MiB files, half text that compresses, in files of 16 KiB to
# 1 MiB. It prints, in MB/s of the tree's bytes (10^6, a hard-linked file once):
#   iperf3   iperf3 -c from the client's namespace to iperf3 -s in the server's: the link's limit
#   tar-nc   tar -cf - of the tree into nc -N, to nc -l in the server's namespace writing a file
#            of the server's home, up to that file's sync
#   backup   hvbackupdriver backup of the client's tree submitted on the server, up to the end
#            of the job and the sync of the media files (on the same disk as tar-nc's file)
#   nc-tar-x that file sent by nc -N from the server's namespace to nc -l | tar -x on the
#            client, into a new directory, up to the sync of its files and directories
#   restore  hvbackupdriver restore of the backup onto the client into a new directory, up to
#            the sync of the restored tree the same way
# and for the backup and the restore the CPU seconds per GB of the tree that the server's
# hvdevmgr and hvjobmgr and the client's hvdataplugin spent (user + system of /proc/PID/stat,
# sampled every 20 ms; a program's busiest thread beside it), the run's wall seconds per GB, and
# the span of the run in which the plug-in was seen (before it, the job's start; after it, the
# job's end): where the time goes; and the bytes that the server's end of the link received in
# the backup and sent in the restore, against the tree's bytes. The restore and tar's extraction
# are then compared with the tree (diff -r, find, stat, the hard links); only equal trees give
# the ratios backup / tar-nc and restore / nc-tar-x. Three labs run, each figure named by its
# lab in brackets: the library's drive as a new server has it, compressing its data
# ("compressing-drive"), whose figures show what the compressor costs; one that writes its data
# uncompressed ("plain-drive"), the aim (0.8) being that drive's; and that plain drive with the
# jobs' "Network Compression" ticked ("plain-drive, network compression"), the client's plug-in
# compressing the backup's blocks for the link and the server's device manager the restore's,
# whose figures show what the channel's compression costs and saves (the lab checks that its
# jobs asked for it and that the link carried fewer bytes than the tree). The figures of each
# lab are its own (the runs of iperf3 and of tar show how much a figure moves between runs; the
# machine's other load moves them too). Needs iperf3, nc (netcat-openbsd) and tar, root, and
# network namespaces; the lab, the machines' homes and the trees go when the run ends.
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
echo "build $build; HV_BENCH_MB ${HV_BENCH_MB:-200}"
# A ratio is "bench RUN(LAB)/RUN FIGURE", the lab's name in brackets possibly of several words;
# every other line of the measure is printed as it is, the ratios after them.
ratio='^bench [a-z-]+[(][^)]*[)]/[a-z-]+ [0-9.]+$'
awk -v ratio="$ratio" '$1 == "bench" && $0 !~ ratio { sub(/^bench /, ""); print }' "$out"
awk -v ratio="$ratio" '$1 == "bench" && $0 ~ ratio {
    name = $0; sub(/^bench /, "", name); sub(/ [0-9.]+$/, "", name)
    if (name ~ /^[a-z]+\(plain-drive\)\//)
        printf "%s %.2f (aim 0.8)%s\n", name, $NF, ($NF < 0.8 ? ": short of the aim" : "")
    else
        printf "%s %.2f\n", name, $NF }' "$out"
