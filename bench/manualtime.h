/*
 * manualtime - a benchmark whose iterations time themselves: each run of the measure gives
 * its seconds, or a negative number when it failed, and a server that did not start skips
 * the benchmark with the caller's reason.
 *
 *      if (ManualTimed(state, s.ok, "the server did not start", "the read failed",
 *                      [&] { return s.timedRead(); }))
 *          state.SetItemsProcessed(...);
 */
#ifndef HV_BENCH_MANUALTIME_H
#define HV_BENCH_MANUALTIME_H

#include <benchmark/benchmark.h>

/* ManualTimed - every iteration timed by the measure; false when skipped with an error */
template <class Measure>
bool ManualTimed(benchmark::State& state, bool ready, const char* notReady, const char* failed,
                 Measure measure) {
    if (!ready) {
        state.SkipWithError(notReady);
        return false;
    }
    for (auto _ : state) {
        double seconds = measure();
        if (seconds < 0) {
            state.SkipWithError(failed);
            return false;
        }
        state.SetIterationTime(seconds);
    }
    return true;
}

#endif
