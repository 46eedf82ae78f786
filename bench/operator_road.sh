#!/usr/bin/env bash
# operator_road - the operator's road measured on the optimised build that bench/backup_vs_tar.sh
# uses: a server set up by the defaults ./run.sh writes, the real GUI in an Xvfb of its own.
#
# Usage: bench/operator_road.sh [build directory]   (default: build-plain, else build-rel)
# The run makes, under $HV_BENCH_DIR (default: the source tree), a tree of about $HV_ROAD_MB MB
# (default 200) of incompressible files (sizes from 1 byte to 1 MB, 50 directories) and runs
# the build's operatorroad_bench on it: in each of $HV_BENCH_RUNS rounds (default 3) the GUI
# ticks the tree in the backup screen and submits it, and hvbackupdriver backs up the same tree
# on the same server. It prints each round's figures and their medians, then the benchmark's means:
#   GuiBackup / DriverBackup    MB/s of the tree (10^6): the press on Submit to the plug-in's end
#                               of the job / the driver's start to its return after the job's end
#                               (aim: the GUI's within 10 % of the driver's)
#   SubmitToFirstByteOnMedium   ms from the press on Submit to the media files' first new byte
#   ServerChangeToOpenJobView   ms from the job's end to the open job view showing it completed
#   LoopbackRoundTrip           us of one byte there and back over TCP on 127.0.0.1
# Everything made is removed at the end.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-}
if [ -z "$build" ]; then
    if [ -x "$here/build-plain/bin/operatorroad_bench" ]; then build=$here/build-plain; else build=$here/build-rel; fi
fi
build=$(realpath -- "$build")
bench=$build/bin/operatorroad_bench
[ -x "$bench" ] || { echo "no $bench (an optimised build with HV_BENCH=ON: ninja operatorroad_bench)" >&2; exit 1; }
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "$tool is needed (scripts/setup.sh installs it)" >&2; exit 1; }
done
mb=${HV_ROAD_MB:-200}
runs=${HV_BENCH_RUNS:-3}

work=$(mktemp -d "${HV_BENCH_DIR:-$here}/.operator_road.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

echo "== making the tree in $work/tree =="
python3 - "$work/tree" "$mb" <<'PY'
import os, random, sys
root, target = sys.argv[1], int(sys.argv[2]) * 1000000
rng = random.Random(79)
total, i = 0, 0
while total < target:
    d = os.path.join(root, "d%02d" % (i % 50))
    os.makedirs(d, exist_ok=True)
    # mostly small files, a tail of large ones: about 50 KB on average
    size = 1 + int(rng.paretovariate(1.2) * 9500) if i % 50 else rng.randint(200000, 1000000)
    size = min(size, 1000000, target - total)
    with open(os.path.join(d, "f%05d" % i), "wb") as f:
        f.write(os.urandom(size))
    total += size
    i += 1
print("files %d bytes %d" % (i, total))
PY
sync -f "$work"

echo "== the road, $runs rounds, load $(cut -d' ' -f1-3 /proc/loadavg) =="
HV_ROAD_TREE=$work/tree HV_BENCH_RUNS=$runs TMPDIR=$work "$bench" --benchmark_repetitions=1 \
    --benchmark_counters_tabular=true
