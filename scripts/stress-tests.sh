#!/usr/bin/env bash
# Runs the tests of a build N times with a CPU load of its own beside it, and prints every
# test that failed, run by run, then a count of the runs that passed.
# Usage: scripts/stress-tests.sh BUILD-DIR [N] [CTEST-ARGUMENTS...]
#   N defaults to 5; the load is one stress-ng CPU worker per processor (STRESS_CPUS
#   overrides the count, CTEST_JOBS the tests run side by side); further arguments go to
#   ctest (-R PATTERN, --repeat until-fail:K). The whole output of a failed run is kept and
#   its file named.
set -euo pipefail
build="$(cd "${1:?usage: $0 BUILD-DIR [N] [CTEST-ARGUMENTS...]}" && pwd)"
runs="${2:-5}"
shift $(($# < 2 ? $# : 2))
command -v stress-ng >/dev/null || { echo "stress-ng is not installed (scripts/setup.sh)" >&2; exit 2; }
export ASAN_OPTIONS="handle_segv=0:detect_leaks=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:${UBSAN_OPTIONS:-}"
logs="$(mktemp -d)"
stress-ng --cpu "${STRESS_CPUS:-$(nproc)}" --timeout 0 --quiet &
load=$!
trap 'kill "$load" 2>/dev/null; wait "$load" 2>/dev/null || true' EXIT
passed=0
for ((run = 1; run <= runs; run++)); do
    if (cd "$build" && ctest -j"${CTEST_JOBS:-$(nproc)}" --output-on-failure "$@") >"$logs/run$run" 2>&1; then
        passed=$((passed + 1))
        echo "run $run: passed"
    else
        echo "run $run: FAILED (whole output in $logs/run$run)"
        sed -n '/tests failed out of/,$p' "$logs/run$run" | grep -E '^\s+[0-9]+ - ' || tail -20 "$logs/run$run"
    fi
done
echo "$passed of $runs runs passed under a load of ${STRESS_CPUS:-$(nproc)} CPU workers"
[ "$passed" -eq "$runs" ] && rm -rf "$logs"
[ "$passed" -eq "$runs" ]
