/*
 * hvselfcheck - a short self-check of the core library.
 *
 * Starts a process context, sends its trace lines to standard output and exercises the
 * modules that are up: memory pools and the trace ring buffer. Exits 0 when every check
 * passed, 1 otherwise.
 */
#include <stdio.h>
#include <string.h>

#include "core/context.h"
#include "core/memory.h"
#include "core/trace.h"

namespace {

const char kTag[] = "SELFCHK        ";

void say(int32_t id, int32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
void say(int32_t id, int32_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    TraceMessageVa(nullptr, kTag, id, 0, level, format, args);
    va_end(args);
}

int32_t countEntry(const TraceEntryT*, int32_t, void* arg) {
    ++*static_cast<int*>(arg);
    return 1;
}

} // namespace

int main() {
    if (!ContextInitialize()) {
        fprintf(stderr, "hvselfcheck: context start-up failed\n");
        return 1;
    }
    TraceSetCallback(TraceToStdOut);
    say(1, TRACE_ALWAYS, "Halvoren core self-check, trace level %s", TraceLevelName(TraceSetLevel()));

    int failures = 0;
    void* block = MemAllocateFromPool(100, MemGetDefaultPoolId());
    bool zeroed = block != nullptr;
    for (int i = 0; zeroed && i < 100; ++i)
        zeroed = static_cast<unsigned char*>(block)[i] == 0;
    say(2, TRACE_ALWAYS, "Memory pool: 100-byte block %s, %d in use",
        zeroed ? "zero-filled" : "NOT zero-filled", MemUsedCount());
    failures += zeroed ? 0 : 1;
    MemFree(&block);
    say(3, TRACE_ALWAYS, "Memory pool: freed, %d in use, %d allocations made", MemUsedCount(),
        MemAllocations());
    failures += MemUsedCount() == 0 ? 0 : 1;

    int entries = 0;
    TraceWalkBuffer(TraceGetBuffer(), countEntry, &entries);
    say(4, TRACE_ALWAYS, "Trace buffer: %d entries reachable from the newest", entries);
    failures += entries >= 3 ? 0 : 1;

    say(5, TRACE_ALWAYS, "Self-check %s", failures == 0 ? "passed" : "FAILED");
    ContextReleaseThread();
    return failures == 0 ? 0 : 1;
}
