// Core runtime benchmarks: trace calls (excluded by level and written) and pool blocks.
#include <benchmark/benchmark.h>
#include <stdarg.h>
#include <stdlib.h>

#include "core/context.h"
#include "core/memory.h"
#include "core/trace.h"
#include "hv/tracemodule.h"

namespace {

HV_TRACE_MODULE("BENCH")

/* A module's own trace function, as every source module of the library has. */
#define trace(level, ...) ModuleTrace(1, 0, level, __VA_ARGS__)

struct Start {
    Start() { ContextInitialize(); }
} gStart;

void BM_TraceExcluded(benchmark::State& state) {
    TraceSetLevelInternal(TRACE_NORMAL);
    for (auto _ : state)
        trace(TRACE_LIBVERBOSE, "value %d and %s", 42, "text");
}
BENCHMARK(BM_TraceExcluded);

void BM_TraceWritten(benchmark::State& state) {
    TraceSetLevelInternal(TRACE_NORMAL);
    for (auto _ : state)
        trace(TRACE_NORMAL, "value %d and %s", 42, "text");
}
BENCHMARK(BM_TraceWritten);

void BM_PoolAllocateFree(benchmark::State& state) {
    int64_t size = state.range(0);
    for (auto _ : state) {
        void* p = MemAllocateFromPool(size, MemGetDefaultPoolId());
        benchmark::DoNotOptimize(p);
        MemFree(&p);
    }
}
BENCHMARK(BM_PoolAllocateFree)->Arg(16)->Arg(256)->Arg(4096);

void BM_MallocFree(benchmark::State& state) {
    size_t size = size_t(state.range(0));
    for (auto _ : state) {
        void* p = malloc(size);
        benchmark::DoNotOptimize(p);
        free(p);
    }
}
BENCHMARK(BM_MallocFree)->Arg(16)->Arg(256)->Arg(4096);

// Pool blocks are zero-filled, so calloc is the like-for-like comparison.
void BM_CallocFree(benchmark::State& state) {
    size_t size = size_t(state.range(0));
    for (auto _ : state) {
        void* p = calloc(1, size);
        benchmark::DoNotOptimize(p);
        free(p);
    }
}
BENCHMARK(BM_CallocFree)->Arg(16)->Arg(256)->Arg(4096);

} // namespace
