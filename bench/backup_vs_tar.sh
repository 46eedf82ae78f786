#!/usr/bin/env bash
# backup_vs_tar - a backup and a restore of one tree on a one-machine server, next to GNU tar
# and the disk's own limit, all on the same disk in one run.
#
# Usage: bench/backup_vs_tar.sh [build directory]   (default: build-plain, else build-rel)
# The build directory is an optimised one (RelWithDebInfo). The run makes, under
# $HV_BENCH_DIR (default: the source tree, so one disk holds everything):
#   src    a tree of about 500 MB in about 10,000 files (incompressible data, sizes from
#          1 byte to 1 MB, 100 directories);
#   home   a server brought up by run.sh from that build, its disk-file library given three
#          blank 1 GiB media (the tree fits on one);
# and prints, in MB/s of the tree's bytes (10^6):
#   dd      dd bs=1M conv=fdatasync of as many bytes to a file (the disk's limit)
#   tar-c   tar -cf of the tree to a file, up to the end of the file's sync
#   backup  hvbackupdriver backup of the tree, from submission to the job's end and then the
#           sync of the media files: the same end as tar-c's (the disk-file drive syncs each
#           segment as it closes it, so that sync finds nothing left to write; its own time is
#           printed apart)
#   tar-x   tar -xf of that file into a new directory, synced
#   restore hvbackupdriver restore of the backup into a new directory, synced
#   again   a second backup of the same tree onto the medium the first one labelled: the
#           same road without the first job's start-up and labelling
# then the ratios the server aims at (backup >= 1.2 x tar-c, >= 0.5 x dd). Beside each figure
# stand the page cache's Cached and Dirty (+ Writeback) of /proc/meminfo before and after the
# run, in MB: the whole machine's, so another program's writes show there too. The source tree
# is read from the page cache by every run alike (it is written just before and fits in memory);
# nothing drops the cache, which is the whole machine's. Before each run the file system's dirty
# pages are written out (sync -f, untimed), so that no run pays for an earlier one's write-back. The restored tree is compared with
# diff -r. Everything made is removed and the server shut down at the end.
# With HV_BENCH_PERF=FILE the backup runs a second time under perf record -a -g (FILE kept):
# `perf report -i FILE --sort comm,dso` names the busy process and its stage.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-}
if [ -z "$build" ]; then
    if [ -x "$here/build-plain/bin/hvbackupdriver" ]; then build=$here/build-plain; else build=$here/build-rel; fi
fi
build=$(realpath -- "$build")
[ -x "$build/bin/hvbackupdriver" ] || { echo "no $build/bin/hvbackupdriver (an optimised build)" >&2; exit 1; }

work=$(mktemp -d "${HV_BENCH_DIR:-$here}/.backup_vs_tar.XXXXXX")
home=$work/home
export HVHOME=$home
netns="halvoren-$(printf '%s' "$HVHOME" | sha1sum | cut -c1-10)" # as run.sh names it
inns=(ip netns exec "$netns" env HVHOME="$HVHOME" LD_LIBRARY_PATH="$home/lib")
cleanup() {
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

echo "== making the tree in $work/src =="
python3 - "$work/src" <<'EOF'
import os, random, sys
root = sys.argv[1]
rng = random.Random(71)
total, files = 0, 10000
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
bytes=$(find "$work/src" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
sync

now() { date +%s.%N; }
rate() { awk -v b="$bytes" -v s="$1" -v e="$2" 'BEGIN { printf "%.1f", b / 1e6 / (e - s) }'; }
# cache - "Cached C Dirty D+W" of /proc/meminfo in MB
cache() {
    awk '$1 == "Cached:" { c = $2 } $1 == "Dirty:" { d = $2 } $1 == "Writeback:" { w = $2 }
        END { printf "Cached %d Dirty %d+%d", c / 1024, d / 1024, w / 1024 }' /proc/meminfo
}
# settle - what earlier steps left dirty (the install of the programs, the tree) written out,
# untimed, so that no run pays for another's write-back
settle() { sync -f "$work"; }
# pages - the figures before and after a run, for its line
declare -A pages
pages() { pages[$1]="before: $2; after: $(cache)"; }

echo "== dd, tar =="
settle
before=$(cache)
t0=$(now)
dd if=/dev/zero of="$work/dd.out" bs=1M count=$(((bytes + 1048575) / 1048576)) conv=fdatasync status=none
t1=$(now)
dd_rate=$(rate "$t0" "$t1")
pages dd "$before"
rm -f "$work/dd.out"
settle
before=$(cache)
t0=$(now)
tar -cf "$work/tree.tar" -C "$work" src
sync "$work/tree.tar"
t1=$(now)
tarc_rate=$(rate "$t0" "$t1")
pages tar-c "$before"
mkdir "$work/untar"
settle
before=$(cache)
t0=$(now)
tar -xf "$work/tree.tar" -C "$work/untar"
sync -f "$work/untar"
t1=$(now)
tarx_rate=$(rate "$t0" "$t1")
pages tar-x "$before"
rm -rf "$work/tree.tar" "$work/untar"

echo "== the server in $home =="
mkdir -p "$home"
for slot in 1 2 3; do
    mkdir -p "$home/library/slots/$slot"
    truncate -s 1G "$home/library/slots/$slot/VOL00$slot"
done
HV_BUILD_DIR=$build "$here/run.sh" >"$work/run.out" 2>&1 || { cat "$work/run.out" >&2; exit 1; }
driver() { "${inns[@]}" "$home/bin/hvbackupdriver" "$@"; }
# syncmedia - fsync of every medium file of the library, wherever the library moved it
syncmedia() { find "$home/library" -type f -name 'VOL*' -exec sync -- {} +; }

echo "== backup, restore =="
settle
before=$(cache)
t0=$(now)
driver backup Bench "$work/src" >"$work/backup.out" || { cat "$work/backup.out" >&2; exit 1; }
tend=$(now)
syncmedia
t1=$(now)
backup_rate=$(rate "$t0" "$t1")
backup_sync=$(awk -v s="$tend" -v e="$t1" 'BEGIN { printf "%.3f", e - s }')
pages backup "$before"
settle
before=$(cache)
t0=$(now)
driver restore "Bench restore" Bench "$work/restored" >"$work/restore.out" || { cat "$work/restore.out" >&2; exit 1; }
sync -f "$work/restored"
t1=$(now)
restore_rate=$(rate "$t0" "$t1")
pages restore "$before"
diff -r "$work/src" "$work/restored" >/dev/null && equal=yes || equal=NO
rm -rf "$work/restored"
settle
before=$(cache)
t0=$(now)
driver backup Again "$work/src" >"$work/again.out" || { cat "$work/again.out" >&2; exit 1; }
tend=$(now)
syncmedia
t1=$(now)
again_rate=$(rate "$t0" "$t1")
again_sync=$(awk -v s="$tend" -v e="$t1" 'BEGIN { printf "%.3f", e - s }')
pages again "$before"
if [ -n "${HV_BENCH_PERF:-}" ]; then
    perf record -a -g -o "$HV_BENCH_PERF" -- "${inns[@]}" "$home/bin/hvbackupdriver" backup Profiled "$work/src" \
        >"$work/profiled.out" 2>"$work/perf.err" || { cat "$work/profiled.out" "$work/perf.err" >&2; exit 1; }
fi

echo "tree     $(find "$work/src" -type f | wc -l) files, $bytes bytes"
echo "page cache in MB (the whole machine's), before and after each run:"
printf '%-8s %7s MB/s  %s\n' dd "$dd_rate" "${pages[dd]}" tar-c "$tarc_rate" "${pages[tar-c]}" \
    backup "$backup_rate" "${pages[backup]}" tar-x "$tarx_rate" "${pages[tar-x]}" \
    restore "$restore_rate" "${pages[restore]}" again "$again_rate" "${pages[again]}"
echo "the media's sync after the job's end took $backup_sync s (backup), $again_sync s (again)"
echo "restore equal under diff -r: $equal"
awk -v b="$backup_rate" -v t="$tarc_rate" -v d="$dd_rate" -v r="$restore_rate" -v x="$tarx_rate" -v a="$again_rate" 'BEGIN {
    printf "backup / tar-c %.2f (aim 1.2), backup / dd %.2f (aim 0.5), restore / tar-x %.2f\n", b / t, b / d, r / x
    printf "again / tar-c %.2f, again / dd %.2f\n", a / t, a / d }'
