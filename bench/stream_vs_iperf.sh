#!/bin/sh
# stream_vs_iperf - backup and restore stream MB/s next to their references: the core's data
# channel (datachannel_bench, datachannel_shm_bench), iperf3 on loopback and openssl speed for
# cast5-ecb at the streams' 64 KiB blocks.
#
# Usage: bench/stream_vs_iperf.sh [build directory]   (default: build-rel, else build)
# Nothing leaves loopback: iperf3 binds 127.0.0.1 on a free port.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-}
if [ -z "$build" ]; then
    if [ -x "$here/build-rel/bin/stream_bench" ]; then build=$here/build-rel; else build=$here/build; fi
fi
[ -x "$build/bin/stream_bench" ] || { echo "no $build/bin/stream_bench (build with -DHV_BENCH=ON)" >&2; exit 1; }

echo "== streams =="
"$build/bin/stream_bench"
echo
echo "== core data channel =="
"$build/bin/datachannel_bench" --benchmark_filter='65536|64' 2>/dev/null || "$build/bin/datachannel_bench"
[ -x "$build/bin/datachannel_shm_bench" ] && "$build/bin/datachannel_shm_bench"
echo
if command -v iperf3 >/dev/null; then
    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    iperf3 -s -1 -B 127.0.0.1 -p "$port" >/dev/null 2>&1 &
    server=$!
    trap 'kill $server 2>/dev/null || true' EXIT INT TERM
    echo "== iperf3, loopback, 64 KiB writes =="
    for i in 1 2 3 4 5 6 7 8 9 10; do
        if iperf3 -c 127.0.0.1 -p "$port" -t 5 -l 64K 2>/dev/null | tail -4; then break; fi
        python3 -c 'import time; time.sleep(0.2)'
    done
fi
echo
echo "== openssl speed cast5-ecb, 64 KiB =="
openssl speed -seconds 2 -bytes 65536 -provider legacy -provider default -evp cast5-ecb 2>/dev/null | tail -2
