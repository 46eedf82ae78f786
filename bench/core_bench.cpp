// Core runtime benchmarks: trace calls (excluded by level and written) and pool blocks.
#include <benchmark/benchmark.h>
#include <stdarg.h>
#include <stdlib.h>

#include "core/context.h"
#include "core/memory.h"
#include "core/trace.h"

namespace {

const char kTag[] = "BENCH          ";

void trace(int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void trace(int32_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    TraceMessageVa(nullptr, kTag, 1, 0, level, format, args);
    va_end(args);
}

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
