#!/usr/bin/env bash
# Buffer compression next to lz4 -1 on the same data: runs squeeze_bench (which makes the data
# files text.tar, binary.bin and random.bin in $SQUEEZE_BENCH_DATA when they are missing, and
# runs liblz4 level 1 in the same process on the same blocks: the BM_Lz4* rows), then the lz4
# command -1 over each file, whole (its default 4 MB blocks) and in independent 64 KB blocks
# (-B4), printing compression and expansion MiB/s (2^20 bytes per second, as the benchmark
# counts them) and the ratio. Between the two it prints, for 64 KB blocks, each squeeze row as
# a share of the liblz4 row of the same run, against the aims (compression of random data and
# expansion of text and binary at least half of liblz4's), and the ratios on text and binary.
# SQUEEZE_BENCH_ARGS passes options to the benchmark, e.g. "--benchmark_repetitions=5
# --benchmark_report_aggregates_only=true" for medians on a loaded machine.
#
#   bench/squeeze_vs_lz4.sh [BUILD_DIR]    (default build-squeeze-rel, a Release build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build-squeeze-rel}
export SQUEEZE_BENCH_DATA=${SQUEEZE_BENCH_DATA:-/tmp/squeeze-bench-data}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/bin/squeeze_bench" --benchmark_counters_tabular=true ${SQUEEZE_BENCH_ARGS:-} \
    --benchmark_out="$work/bench.json" --benchmark_out_format=json

# The aims at 64 KB blocks, each squeeze row over the liblz4 row of the same run (medians
# when SQUEEZE_BENCH_ARGS asks for repetitions).
python3 - "$work/bench.json" <<'PY'
import json, sys
rows = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("error_occurred"):
        print(f"{b['name']}: {b.get('error_message')}")
        continue
    if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
        continue
    name = b["name"].replace("_median", "")
    if "block:65536" in name:
        rows[name.split("/block")[0]] = b
kinds = {"0": "text", "1": "binary", "2": "random"}
print(f"\n{'64 KB blocks':<22} {'squeeze MiB/s':>14} {'liblz4 MiB/s':>13} {'share':>7} {'aim':>5}")
for op, kind, aim in (("Compress", "2", 0.5), ("Expand", "0", 0.5), ("Expand", "1", 0.5),
                      ("Compress", "0", None), ("Compress", "1", None)):
    s, l = rows.get(f"BM_Squeeze{op}/data:{kind}"), rows.get(f"BM_Lz4{op}/data:{kind}")
    if s is None or l is None:
        continue
    ms, ml = s["bytes_per_second"] / 2**20, l["bytes_per_second"] / 2**20
    mark = "" if aim is None else ("met" if ms >= aim * ml else "MISSED")
    print(f"{op.lower() + ' ' + kinds[kind]:<22} {ms:14.1f} {ml:13.1f} {ms / ml:7.2f} {mark:>5}")
for kind in ("0", "1"):
    s = rows.get(f"BM_SqueezeCompress/data:{kind}")
    if s is not None:
        print(f"ratio {kinds[kind]:<16} {s['ratio']:14.3f}")
PY

command -v lz4 >/dev/null || { echo "lz4 not installed" >&2; exit 1; }

now() { date +%s.%N; }
# mbps BYTES SECONDS
mbps() { python3 -c "import sys; b, s = float(sys.argv[1]), float(sys.argv[2]); print(f'{b / s / 1048576:9.1f}')" "$1" "$2"; }

printf '\n%-8s %-10s %12s %12s %8s\n' data lz4 "comp MiB/s" "exp MiB/s" ratio
for kind in text binary random; do
    case $kind in
    text) file=$SQUEEZE_BENCH_DATA/text.tar ;;
    binary) file=$SQUEEZE_BENCH_DATA/binary.bin ;;
    random) file=$SQUEEZE_BENCH_DATA/random.bin ;;
    esac
    [ -s "$file" ] || { echo "missing $file" >&2; exit 1; }
    size=$(stat -c %s "$file")
    cat "$file" >/dev/null # into the page cache, as the benchmark has it in memory
    for mode in "-1" "-1 -B4"; do
        best_c=999999 best_d=999999
        for _ in 1 2 3; do # best of three, as noise only ever slows a run down
            t0=$(now)
            lz4 -q $mode -c "$file" >"$work/out.lz4"
            t1=$(now)
            lz4 -q -d -c "$work/out.lz4" >/dev/null
            t2=$(now)
            best_c=$(python3 -c "print(min($best_c, $t1 - $t0))")
            best_d=$(python3 -c "print(min($best_d, $t2 - $t1))")
        done
        packed=$(stat -c %s "$work/out.lz4")
        ratio=$(python3 -c "print(f'{$size / $packed:8.3f}')")
        printf '%-8s %-10s %12s %12s %8s\n' "$kind" "lz4 $mode" "$(mbps "$size" "$best_c")" "$(mbps "$size" "$best_d")" "$ratio"
    done
done
