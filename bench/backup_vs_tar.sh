#!/usr/bin/env bash
# backup_vs_tar - backups and restores of two trees on a one-machine server, next to GNU tar,
# lz4 and the disk's own limit, all on the same disk in one run.
#
# Usage: bench/backup_vs_tar.sh [build directory]   (default: build-plain, else build-rel)
# The build directory is an optimised one (RelWithDebInfo). The run makes, under
# $HV_BENCH_DIR (default: the source tree, so one disk holds everything):
#   random  a tree of about 500 MB in about 10,000 files (incompressible data, sizes from
#           1 byte to 1 MB, 100 directories);
#   text    a tree of about 500 MB of the same shape made of text and source-like lines from a
#           seeded generator (3 files of prose to 2 of code, each repeating lines of its own),
#           which lz4 -1 packs to about 45 %;
#   home    a server brought up by run.sh from that build, its disk-file library given eight
#           blank 1 GiB media (sparse files);
# and prints, in MB/s of the tree's bytes (10^6), for each tree and each of $HV_BENCH_RUNS
# rounds (default 3), with the medians and their ratios after them:
#   dd      dd bs=1M conv=fdatasync of as many bytes to a file (the disk's limit), once
#   tar-c   tar -cf of the tree to a file, up to the end of the file's sync
#   backup  hvbackupdriver backup of the tree with the default configuration (the drive
#           compresses), from submission to the job's end and then the sync of the media
#           files: the same end as tar-c's (the disk-file drive syncs each segment as it closes
#           it, so that sync finds nothing left to write; its own time is printed apart)
#   tar-x   tar -xf of that file into a new directory, synced
#   restore hvbackupdriver restore of the backup into a new directory, synced
#   tar|lz4 tar -cf - of the tree | lz4 -1 > a file, up to the end of the file's sync
#   squeeze the squeeze compressor alone on the bytes of that round's tar file, in blocks of
#           the drive's default size (32 KB), each on its own, on as many threads as the
#           run has cores (nproc: the script's affinity, which the server it starts inherits,
#           so that under taskset the drive's workers and the squeeze alone count the same
#           cores; bench/squeeze_bench, BM_SqueezeTree, in the same run), and on
#           one core; beside it liblz4 level 1 on the same blocks on one core (BM_Lz4Tree)
# with the CPU seconds per GB of the tree that hvdevmgr, hvdataplugin and hvjobmgr spent in the
# backup and in the restore (user + system time of /proc/PID/stat, sampled every 20 ms until
# each process ends; their medians in a table at the end; the sampler is running before the
# clock starts and stopped after it ends, so that its own start-up is not timed), the bytes the first backup added
# to the media beside lz4 -1 of the tar file, and the load average before each round. The
# aims: on the random tree backup >= 1.5 x tar-c and restore >= 1.2 x tar-x (two processes
# share the work tar does in one), on the text tree backup and restore >= 1 x tar (the drive's
# compression was the whole road), backup >= 0.9 x squeeze alone on all cores, hvdevmgr <= 1
# CPU s/GB on the random tree. The squeeze bench needs bin/squeeze_bench
# in the build directory; without it those columns are left out. Beside each figure stand the
# page cache's Cached and Dirty (+ Writeback) of /proc/meminfo before and after the run, in MB:
# the whole machine's, so another program's writes show there too. The source trees are read
# from the page cache by every run alike (each is written just before and fits in memory);
# nothing drops the cache, which is the whole machine's. Before each run the file system's
# dirty pages are written out (sync -f, untimed), so that no run pays for an earlier one's
# write-back. Each restored tree is compared with diff -r. Everything made is removed and the
# server shut down at the end.
# With HV_BENCH_LARGE_MIB=N (e.g. 3072) a third tree, large, of one incompressible file of N MiB
# made by the script, is measured the same way in HV_BENCH_LARGE_RUNS rounds (default 1), the
# library given blank media enough for them; its restore's MB/s is printed beside the random
# tree's, with the ratio (aim: within 20 %). The run first checks that the disk has room for
# the file, its tar, the tar's extraction, the media and the restore (about 4.5 x N MiB more).
# With HV_BENCH_FILES=N (default 10000) the random tree has N files and the text tree as many
# bytes (HV_BENCH_FILES=2000 and HV_BENCH_RUNS=1: trees of about 100 MB, a quick round).
# With HV_BENCH_PERF=PREFIX the backup and the restore of each tree run once more under
# perf record -a -g (PREFIX.TREE.backup and PREFIX.TREE.restore kept):
# `perf report -i FILE --sort comm,dso` names the busy process and its stage; the first lines of
# that report (and --sort comm,sym for the backup) are printed at the end.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-}
if [ -z "$build" ]; then
    if [ -x "$here/build-plain/bin/hvbackupdriver" ]; then build=$here/build-plain; else build=$here/build-rel; fi
fi
build=$(realpath -- "$build")
[ -x "$build/bin/hvbackupdriver" ] || { echo "no $build/bin/hvbackupdriver (an optimised build)" >&2; exit 1; }
command -v lz4 >/dev/null || { echo "lz4 is needed (the packer the compressed size is set beside)" >&2; exit 1; }
runs=${HV_BENCH_RUNS:-3}
files=${HV_BENCH_FILES:-10000}
large_mib=${HV_BENCH_LARGE_MIB:-0}
large_runs=${HV_BENCH_LARGE_RUNS:-1}
[[ "$files" =~ ^[1-9][0-9]*$ ]] || { echo "HV_BENCH_FILES must be a count of files" >&2; exit 1; }
[[ "$large_mib" =~ ^[0-9]+$ && "$large_runs" =~ ^[1-9][0-9]*$ ]] ||
    { echo "HV_BENCH_LARGE_MIB must be a number of MiB and HV_BENCH_LARGE_RUNS a count of rounds" >&2; exit 1; }
if [ "$large_mib" -gt 0 ]; then
    # The file, its tar and the tar's extraction, the media of one round and the restore, with
    # 2 GiB for the other trees and their media.
    need_mib=$((large_mib * 9 / 2 + 2048))
    avail_mib=$(($(df --output=avail -k "${HV_BENCH_DIR:-$here}" | tail -1) / 1024))
    if [ "$avail_mib" -lt "$need_mib" ]; then
        echo "HV_BENCH_LARGE_MIB=$large_mib needs about $need_mib MiB free in ${HV_BENCH_DIR:-$here}, $avail_mib there" >&2
        exit 1
    fi
fi
trees="random text"
[ "$large_mib" -eq 0 ] || trees="$trees large"

work=$(mktemp -d "${HV_BENCH_DIR:-$here}/.backup_vs_tar.XXXXXX")
home=$work/home
export HVHOME=$home
netns="halvoren-$(printf '%s' "$HVHOME" | sha1sum | cut -c1-10)" # as run.sh names it
inns=(ip netns exec "$netns" env HVHOME="$HVHOME" LD_LIBRARY_PATH="$home/lib")
sampler=""
cleanup() {
    [ -z "$sampler" ] || kill "$sampler" 2>/dev/null || true
    if [ -x "$home/bin/hvpmgr" ] && ip netns list | grep -q "^$netns\b"; then
        "${inns[@]}" "$home/bin/hvpmgr" shutdown >/dev/null 2>&1 || true
        for _ in $(seq 100); do
            "${inns[@]}" "$home/bin/hvpmgr" status >/dev/null 2>&1 || break
            sleep 0.1
        done
        ip netns delete "$netns" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

echo "== making the trees in $work/random and $work/text =="
python3 - "$work/random" "$files" <<'EOF'
import os, random, sys
root, files = sys.argv[1], int(sys.argv[2])
rng = random.Random(71)
total = 0
for i in range(files):
    d = os.path.join(root, "d%02d" % (i % 100), "e%d" % (i % 7))
    os.makedirs(d, exist_ok=True)
    # mostly small files, a tail of large ones: about 50 KB on average
    size = 1 + int(rng.paretovariate(1.2) * 9500) if i % 50 else rng.randint(200000, 1000000)
    size = min(size, 1000000)
    with open(os.path.join(d, "f%05d" % i), "wb") as f:
        f.write(os.urandom(size))
    total += size
print("files %d bytes %d" % (files, total))
EOF
python3 - "$work/text" "$(find "$work/random" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')" <<'EOF'
import itertools, os, random, sys
root, target = sys.argv[1], int(sys.argv[2])
rng = random.Random(73)
letters = "etaoinshrdlcumwfgypbvkjxqz"
freq = [12.7, 9.1, 8.2, 7.5, 7.0, 6.7, 6.3, 6.1, 6.0, 4.3, 4.0, 2.8, 2.8,
        2.4, 2.4, 2.2, 2.0, 2.0, 1.9, 1.5, 1.0, 0.8, 0.2, 0.2, 0.1, 0.1]
lengths = (1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 7, 8, 9, 10)
vocab = ["".join(rng.choices(letters, freq, k=rng.choice(lengths))) for _ in range(30000)]
# words drawn as in prose: the n-th most common about 1/n as often as the first
zipf = list(itertools.accumulate(1.0 / (n + 1) for n in range(len(vocab))))
def words(k):
    return " ".join(rng.choices(vocab, cum_weights=zipf, k=k))
def ident():
    return "_".join(rng.choices(vocab[:3000], k=rng.randint(1, 3)))
def prose():
    s = words(rng.randint(6, 16))
    return s[0].upper() + s[1:] + rng.choice((".", ".", ",", ";", "?"))
types = ("int", "const char*", "static void", "size_t", "bool", "auto")
def code():
    indent, r = "    " * rng.randint(0, 4), rng.random()
    if r < 0.25:
        return indent + "%s %s = %s(%s, %d);" % (rng.choice(types), ident(), ident(), ident(), rng.randint(0, 99999))
    if r < 0.45:
        return indent + "%s (%s %s %s) {" % (rng.choice(("if", "while", "for")), ident(),
                                             rng.choice(("<", "==", "!=", ">=")), ident())
    if r < 0.6:
        return indent + "/* " + words(rng.randint(4, 10)) + " */"
    if r < 0.7:
        return indent + "}"
    return indent + "%s->%s = %s + 0x%x;" % (ident(), ident(), ident(), rng.getrandbits(24))
pools = {"txt": [prose() for _ in range(40000)], "c": [code() for _ in range(40000)]}
total, i = 0, 0
while total < target:
    d = os.path.join(root, "d%02d" % (i % 100), "e%d" % (i % 7))
    os.makedirs(d, exist_ok=True)
    size = 1 + int(rng.paretovariate(1.2) * 9500) if i % 50 else rng.randint(200000, 1000000)
    size = min(size, 1000000, target - total)
    kind = "c" if i % 5 < 2 else "txt"
    # each file repeats some 800 lines of its own, as a document or a source file does
    own, lines, got = rng.sample(pools[kind], 800), [], 0
    while got < size:
        more = rng.choices(own, k=64)
        lines.extend(more)
        got += sum(len(l) + 1 for l in more)
    with open(os.path.join(d, "f%05d.%s" % (i, kind)), "wb") as f:
        f.write(("\n".join(lines) + "\n").encode()[:size])
    total += size
    i += 1
print("files %d bytes %d" % (i, total))
EOF
if [ "$large_mib" -gt 0 ]; then
    echo "== making the large tree in $work/large: one file of $large_mib MiB =="
    mkdir -p "$work/large"
    head -c "$((large_mib * 1048576))" /dev/urandom >"$work/large/f00000"
fi
sync

now() { date +%s.%N; }
# rate BYTES START END - MB/s
rate() { awk -v b="$1" -v s="$2" -v e="$3" 'BEGIN { printf "%.1f", b / 1e6 / (e - s) }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# cache - "Cached C Dirty D+W" of /proc/meminfo in MB
cache() {
    awk '$1 == "Cached:" { c = $2 } $1 == "Dirty:" { d = $2 } $1 == "Writeback:" { w = $2 }
        END { printf "Cached %d Dirty %d+%d", c / 1024, d / 1024, w / 1024 }' /proc/meminfo
}
load() { cut -d' ' -f1-3 /proc/loadavg; }
# settle - what earlier steps left dirty written out, untimed, so that no run pays for
# another's write-back
settle() { sync -f "$work"; }
# allocated - bytes the media files hold on the disk (they are sparse)
allocated() { find "$home/library" -type f -name 'VOL*' -printf '%b\n' | awk '{ s += $1 * 512 } END { printf "%.0f\n", s }'; }
# syncmedia - fsync of every medium file of the library, wherever the library moved it
syncmedia() { find "$home/library" -type f -name 'VOL*' -exec sync -- {} +; }

# The CPU sampler: user + system seconds of the home's hvdevmgr, hvdataplugin and hvjobmgr
# processes from /proc/PID/stat, every 20 ms, counted from when it starts (a process that
# was already running from its figure then) until SIGTERM, when it writes "NAME SECONDS".
cpusampler='
import os, signal, sys, time
bindir, out = os.path.realpath(sys.argv[1]), sys.argv[2]
names, tick = ("hvdevmgr", "hvdataplugin", "hvjobmgr"), os.sysconf("SC_CLK_TCK")
first, last, stop = {}, {}, []
signal.signal(signal.SIGTERM, lambda *_: stop.append(1))
def sample(start):
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            exe = os.readlink("/proc/%s/exe" % pid)
            with open("/proc/%s/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        name = os.path.basename(exe)
        if os.path.dirname(exe) != bindir or name not in names:
            continue
        key = (pid, name)
        used = (int(fields[11]) + int(fields[12])) / tick
        first.setdefault(key, used if start else 0.0)
        last[key] = used
sample(True)
open(out + ".ready", "w").close()
while not stop:
    time.sleep(0.02)
    sample(False)
sample(False)
with open(out, "w") as f:
    for name in names:
        f.write("%s %.2f\n" % (name, sum(last[k] - first[k] for k in last if k[1] == name)))
'
# sampled COMMAND... - the command run with the sampler beside it; its figures in $work/cpu,
# and in $ran_from and $ran_to the times the command started and ended: the sampler's own
# start (a Python interpreter, about a tenth of a second) and end lie outside them
sampled() {
    rm -f "$work/cpu" "$work/cpu.ready"
    python3 -c "$cpusampler" "$home/bin" "$work/cpu" &
    sampler=$!
    while [ ! -e "$work/cpu.ready" ]; do sleep 0.01; done
    local rc=0
    ran_from=$(now)
    "$@" || rc=$?
    ran_to=$(now)
    kill -TERM "$sampler"
    wait "$sampler" || true
    sampler=""
    return $rc
}
# perg BYTES - CPU seconds per GB of the tree of each sampled process, "devmgr D plugin P jobmgr J"
perg() {
    awk -v b="$1" '{ v[$1] = $2 / (b / 1e9) }
        END { printf "devmgr %.2f plugin %.2f jobmgr %.3f", v["hvdevmgr"], v["hvdataplugin"], v["hvjobmgr"] }' "$work/cpu"
}

bytes=$(find "$work/random" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
echo "== dd =="
settle
t0=$(now)
dd if=/dev/zero of="$work/dd.out" bs=1M count=$(((bytes + 1048575) / 1048576)) conv=fdatasync status=none
t1=$(now)
dd_rate=$(rate "$bytes" "$t0" "$t1")
rm -f "$work/dd.out"

echo "== the server in $home =="
mkdir -p "$home"
# Eight blank media, and for the large tree one more per GiB of each of its rounds, and two.
slots=8
[ "$large_mib" -eq 0 ] || slots=$((8 + (large_mib * large_runs + 1023) / 1024 + 2))
for slot in $(seq "$slots"); do
    mkdir -p "$home/library/slots/$slot"
    truncate -s 1G "$home/library/slots/$slot/VOL00$slot"
done
HV_BUILD_DIR=$build "$here/run.sh" >"$work/run.out" 2>&1 || { cat "$work/run.out" >&2; exit 1; }
driver() { "${inns[@]}" "$home/bin/hvbackupdriver" "$@"; }
# backupsynced NAME TREE - the backup, then the sync of the media files ($tend between them)
backupsynced() { driver backup "$@" >"$work/backup.out" && tend=$(now) && syncmedia; }
# restoresynced NAME BACKUP INTO - the restore, then the sync of the restored tree
restoresynced() { driver restore "$@" >"$work/restore.out" && sync -f "$3"; }

declare -A fig # fig[TREE,KIND] - the rounds' figures, space-separated
declare -A line # line[TREE] - what each round printed
declare -A packed
declare -A squeeze # squeeze[TREE] - "ALL-CORES ONE-CORE LZ4" MB/s of the tree's tar
squeezer=""
[ ! -x "$build/bin/squeeze_bench" ] || squeezer=$build/bin/squeeze_bench
for tree in $trees; do
    src=$work/$tree
    tbytes=$(find "$src" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
    rounds=$runs
    [ "$tree" != large ] || rounds=$large_runs
    for round in $(seq "$rounds"); do
        echo "== $tree, round $round: tar, backup, restore =="
        l=$(load)
        settle
        before=$(cache)
        t0=$(now)
        tar -cf "$work/tree.tar" -C "$work" "$tree"
        sync "$work/tree.tar"
        t1=$(now)
        tarc=$(rate "$tbytes" "$t0" "$t1")
        tarc_pages="$before; $(cache)"
        if [ "$round" = 1 ] && [ -n "$squeezer" ]; then
            SQUEEZE_BENCH_TREE=$work/tree.tar "$squeezer" --benchmark_filter='BM_(SqueezeTree|Lz4Tree)' \
                --benchmark_format=json >"$work/squeeze.json" 2>"$work/squeeze.err" ||
                { cat "$work/squeeze.err" >&2; exit 1; }
            read -r sq_all sq_one lz_one < <(python3 - "$work/squeeze.json" <<'PY'
import json, sys
rows = {b["name"]: b["bytes_per_second"] / 1e6 for b in json.load(open(sys.argv[1]))["benchmarks"]
        if not b.get("error_occurred")}
def get(prefix):
    return next((v for k, v in rows.items() if k.startswith(prefix)), 0.0)
print("%.1f %.1f %.1f" % (get("BM_SqueezeTree/threads:0"), get("BM_SqueezeTree/threads:1"), get("BM_Lz4Tree")))
PY
            )
            squeeze[$tree]="$sq_all $sq_one $lz_one"
        fi
        rm -f "$work/tree.tar.lz4"
        settle
        before=$(cache)
        t0=$(now)
        tar -cf - -C "$work" "$tree" | lz4 -q -1 >"$work/tree.tar.lz4"
        sync "$work/tree.tar.lz4"
        t1=$(now)
        tarlz4=$(rate "$tbytes" "$t0" "$t1")
        tarlz4_pages="$before; $(cache)"
        if [ "$round" = 1 ]; then packed[$tree,lz4]=$(stat -c %s "$work/tree.tar.lz4"); fi
        rm -f "$work/tree.tar.lz4"
        mkdir "$work/untar"
        settle
        before=$(cache)
        t0=$(now)
        tar -xf "$work/tree.tar" -C "$work/untar"
        sync -f "$work/untar"
        t1=$(now)
        tarx=$(rate "$tbytes" "$t0" "$t1")
        tarx_pages="$before; $(cache)"
        rm -rf "$work/tree.tar" "$work/untar"

        settle
        held=$(allocated)
        before=$(cache)
        sampled backupsynced "Bench $tree $round" "$src" || { cat "$work/backup.out" >&2; exit 1; }
        t0=$ran_from
        t1=$ran_to
        backup=$(rate "$tbytes" "$t0" "$t1")
        backup_pages="$before; $(cache)"
        backup_sync=$(awk -v s="$tend" -v e="$t1" 'BEGIN { printf "%.3f", e - s }')
        backup_cpu=$(perg "$tbytes")
        if [ "$round" = 1 ]; then packed[$tree,media]=$(($(allocated) - held)); fi
        settle
        before=$(cache)
        sampled restoresynced "Bench $tree $round restore" "Bench $tree $round" "$work/restored" ||
            { cat "$work/restore.out" >&2; exit 1; }
        t0=$ran_from
        t1=$ran_to
        restore=$(rate "$tbytes" "$t0" "$t1")
        restore_pages="$before; $(cache)"
        restore_cpu=$(perg "$tbytes")
        diff -r "$src" "$work/restored" >/dev/null && equal=yes || equal=NO
        rm -rf "$work/restored"

        for kind in tarc tarlz4 backup tarx restore; do fig[$tree,$kind]+="${!kind} "; done
        fig[$tree,devmgr]+="$(echo "$backup_cpu" | cut -d' ' -f2) "
        for p in 2 4 6; do
            fig[$tree,bcpu$p]+="$(echo "$backup_cpu" | cut -d' ' -f$p) "
            fig[$tree,rcpu$p]+="$(echo "$restore_cpu" | cut -d' ' -f$p) "
        done
        line[$tree]+="round $round, load $l:
  tar-c   $tarc MB/s  ($tarc_pages)
  tar|lz4 $tarlz4 MB/s  ($tarlz4_pages)
  backup  $backup MB/s  ($backup_pages; the media's sync after the job's end $backup_sync s)
          CPU s/GB: $backup_cpu
  tar-x   $tarx MB/s  ($tarx_pages)
  restore $restore MB/s  ($restore_pages; equal under diff -r: $equal)
          CPU s/GB: $restore_cpu
"
    done
    if [ -n "${HV_BENCH_PERF:-}" ]; then
        perf record -q -a -g -o "$HV_BENCH_PERF.$tree.backup" -- "${inns[@]}" "$home/bin/hvbackupdriver" backup \
            "Profiled $tree" "$src" >"$work/profiled.out" 2>"$work/perf.err" || { cat "$work/profiled.out" "$work/perf.err" >&2; exit 1; }
        perf record -q -a -g -o "$HV_BENCH_PERF.$tree.restore" -- "${inns[@]}" "$home/bin/hvbackupdriver" restore \
            "Profiled $tree restore" "Profiled $tree" "$work/restored" >"$work/profiled.out" 2>"$work/perf.err" ||
            { cat "$work/profiled.out" "$work/perf.err" >&2; exit 1; }
        rm -rf "$work/restored"
    fi
done

echo "dd       $dd_rate MB/s (the disk's limit, $bytes bytes)"
echo "page cache in MB (the whole machine's), before and after each run in brackets"
for tree in $trees; do
    tbytes=$(find "$work/$tree" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
    echo "== $tree: $(find "$work/$tree" -type f | wc -l) files, $tbytes bytes; on the media ${packed[$tree,media]} bytes, lz4 -1 of the tar ${packed[$tree,lz4]} =="
    printf '%s' "${line[$tree]}"
    for kind in tarc tarlz4 backup tarx restore devmgr bcpu2 bcpu4 bcpu6 rcpu2 rcpu4 rcpu6; do
        # shellcheck disable=SC2086
        eval "m_$kind=\$(median ${fig[$tree,$kind]})"
    done
    read -r sq_all sq_one lz_one <<<"${squeeze[$tree]:-0 0 0}"
    # shellcheck disable=SC2154
    awk -v b="$m_backup" -v t="$m_tarc" -v r="$m_restore" -v x="$m_tarx" -v d="$m_devmgr" -v dd="$dd_rate" \
        -v m="${packed[$tree,media]}" -v z="${packed[$tree,lz4]}" -v n="$tbytes" -v tree="$tree" \
        -v tl="$m_tarlz4" -v sa="$sq_all" -v so="$sq_one" -v lo="$lz_one" -v cores="$(nproc)" 'BEGIN {
        printf "medians: tar-c %.1f, tar|lz4 %.1f, backup %.1f, tar-x %.1f, restore %.1f MB/s; hvdevmgr %.2f CPU s/GB\n", t, tl, b, x, r, d
        printf "backup / tar-c %.2f (aim %s), backup / tar|lz4 %.2f, backup / dd %.2f, restore / tar-x %.2f (aim %s)",
            b / t, tree == "random" ? "1.5" : "1", b / tl, b / dd, r / x, tree == "random" ? "1.2" : "1"
        if (tree == "random") printf ", hvdevmgr %.2f CPU s/GB (aim 1)", d
        if (sa > 0) {
            printf "\nsqueeze alone on the tree'"'"'s tar: %.1f MB/s on %d threads, %.1f on one core (liblz4 -1 on one core %.1f);", sa, cores, so, lo
            printf " backup / squeeze alone %.2f (aim 0.9)", b / sa
        }
        printf "\nmedia / tree %.1f %%, lz4 -1 / tree %.1f %%\n", 100 * m / n, 100 * z / n }'
    printf 'CPU s/GB (medians)  %10s %13s %9s\n' hvdevmgr hvdataplugin hvjobmgr
    # shellcheck disable=SC2154
    printf '  backup            %10s %13s %9s\n' "$m_bcpu2" "$m_bcpu4" "$m_bcpu6"
    # shellcheck disable=SC2154
    printf '  restore           %10s %13s %9s\n' "$m_rcpu2" "$m_rcpu4" "$m_rcpu6"
    eval "restore_$tree=\$m_restore"
done
if [ -n "${HV_BENCH_PERF:-}" ]; then
    for tree in $trees; do
        for what in backup restore; do
            echo "== perf: $tree $what (the busiest processes and their objects) =="
            perf report -q -i "$HV_BENCH_PERF.$tree.$what" --no-children -g none --sort comm,dso \
                --percent-limit 2 --stdio 2>/dev/null | grep -v '^$' | head -15 || true
        done
        echo "== perf: $tree backup (the busiest functions) =="
        perf report -q -i "$HV_BENCH_PERF.$tree.backup" --no-children -g none --sort comm,sym \
            --percent-limit 1.5 --stdio 2>/dev/null | grep -v '^$' | head -20 || true
    done
fi
if [ "$large_mib" -gt 0 ]; then
    # shellcheck disable=SC2154
    awk -v l="$restore_large" -v r="$restore_random" 'BEGIN {
        printf "large file restore %.1f MB/s, random tree restore %.1f MB/s: large / random %.2f (aim: within 20 %%, at least 0.8)\n", l, r, l / r }'
fi
