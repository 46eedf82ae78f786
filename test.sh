#!/usr/bin/env bash
# Installs what is needed, builds Halvoren with the sanitizers and warnings as errors and
# runs every test; then builds it once more as it is installed (optimised, no sanitizers,
# so the memory pools keep their own small blocks instead of handing each to malloc, and with
# the benchmarks) and runs every test again.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
# A fresh build directory has no record of how long each test took, so ctest would start the
# longest ones (the network lab, the two-minute time-outs, the end-to-end road) last and the run
# would end on them one by one. The recorded costs let it start them first; a build directory
# that has run before keeps its own.
seed_costs() {
    mkdir -p "$1/Testing/Temporary"
    [ -s "$1/Testing/Temporary/CTestCostData.txt" ] || cp tests/ctest-costs.txt "$1/Testing/Temporary/CTestCostData.txt"
}
# Line tables are all the sanitizers need to name the place of a fault; full debug information
# would make the compile and the links of this build an eighth longer.
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
    -DHV_SANITIZE=ON -DHV_WERROR=ON -DHV_BENCH=OFF >/dev/null
cmake --build build-test
# SIGSEGV from ProcCrash must end the process as a signal, not as a sanitizer report.
export ASAN_OPTIONS="handle_segv=0:detect_leaks=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:${UBSAN_OPTIONS:-}"
# Many tests spend their time waiting on their daemons and deadlines, so the sanitized run leaves
# processors idle: the optimised build compiles meanwhile, at the lowest priority so that it takes
# only what the tests leave.
cmake -S . -B build-plain -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHV_WERROR=ON -DHV_BENCH=ON >/dev/null
mkdir -p build-plain
nice -n 19 cmake --build build-plain >build-plain/build.log 2>&1 &
plain_build=$!
# The tests labelled "large" (files of gigabytes, with a bound on the plug-in's memory) run in
# the optimised build only: the sanitizers' own memory would be measured there too.
seed_costs build-test
sanitized=0
(cd build-test && ctest -j"$(nproc)" -LE large --output-on-failure) || sanitized=$?
built=0
wait "$plain_build" || built=$?
if [ "$built" -ne 0 ]; then
    tail -n 200 build-plain/build.log
    echo "The optimised build failed (build-plain/build.log)." >&2
fi
[ "$sanitized" -eq 0 ] && [ "$built" -eq 0 ] || exit 1
seed_costs build-plain
# Without the sanitizers a test keeps about a third of a processor busy on average (the rest of
# its time it waits on its daemons), so twice as many run side by side as there are processors.
(cd build-plain && ctest -j"$(( 2 * $(nproc) ))" --output-on-failure)
