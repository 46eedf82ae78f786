# iperfbeside - sourced by the benchmark scripts that set a program of ours beside iperf3 on
# loopback: finds the benchmark program, then measures iperf3 (server and client on 127.0.0.1
# only, a free port, 5 seconds per size) for each write size.
#
#     . bench/lib/iperfbeside.sh
#     bench=$(iperf_bench_program NAME [build directory])   (default: build-rel, else build)
#     iperf_writes SIZE_KB...

# iperf_bench_program - the benchmark's path; fails when it or iperf3 is missing
iperf_bench_program() {
    name=$1
    build=${2:-}
    here=$(cd "$(dirname "$0")/.." && pwd)
    if [ -z "$build" ]; then
        if [ -x "$here/build-rel/bin/$name" ]; then build=$here/build-rel; else build=$here/build; fi
    fi
    [ -x "$build/bin/$name" ] || { echo "no $build/bin/$name (build with -DHV_BENCH=ON)" >&2; return 1; }
    command -v iperf3 >/dev/null || { echo "iperf3 is not installed" >&2; return 1; }
    echo "$build/bin/$name"
}

iperf_free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

iperf_server=
iperf_cleanup() { [ -n "$iperf_server" ] && kill "$iperf_server" 2>/dev/null || true; }
trap iperf_cleanup EXIT INT TERM

# iperf_writes - iperf3's MB/s for writes of each size in KB
iperf_writes() {
    echo "== iperf3, loopback, 5 s per write size =="
    for kb in "$@"; do
        port=$(iperf_free_port)
        iperf3 -s -1 -B 127.0.0.1 -p "$port" >/dev/null 2>&1 &
        iperf_server=$!
        # The server takes a moment to listen; the client retries briefly.
        tries=0
        until result=$(timeout 20 iperf3 -c 127.0.0.1 -B 127.0.0.1 -p "$port" -t 5 -l "${kb}K" -f M 2>/dev/null); do
            tries=$((tries + 1))
            [ "$tries" -lt 20 ] || { echo "iperf3 did not start" >&2; exit 1; }
            sleep 0.1
        done
        echo "$result" | awk -v kb="$kb" '/receiver/ { for (i = 1; i <= NF; i++) if ($i == "MBytes/sec") printf "iperf3 %4d KB writes: %s MB/s\n", kb, $(i - 1) }'
        wait "$iperf_server" 2>/dev/null || true
        iperf_server=
    done
}
