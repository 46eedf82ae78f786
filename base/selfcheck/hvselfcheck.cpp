/*
 * hvselfcheck - a short self-check of the core library.
 *
 * Starts a process context, sends its trace lines to standard output and exercises a few
 * modules end to end: memory pools, the trace ring buffer, and an object graph serialised
 * and rebuilt. Exits 0 when every check passed, 1 otherwise.
 */
#include <stdio.h>
#include <string.h>

#include <string>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/trace.h"

namespace {

const char kTag[] = "SELFCHK        ";

// The attribute sits on a separate declaration because GCC does not accept it in this position on
// a definition. It has the compiler check the arguments from the fourth on against the format, the
// third.
void say(int32_t id, int32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
void say(int32_t id, int32_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    TraceMessageVa(nullptr, kTag, id, 0, level, format, args);
    va_end(args);
}

// arg points to the caller's int, which goes up by one for each entry visited.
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

    // Each check adds at most 1 and the later ones still run, so one run reports every failing
    // module.
    int failures = 0;
    // Read before the allocation, so blocks that start-up already holds do not count as left over.
    int32_t baseline = MemUsedCount();
    void* block = MemAllocateFromPool(100, MemGetDefaultPoolId());
    // A null block starts as false, which skips the loop and counts as a failure.
    bool zeroed = block != nullptr;
    for (int i = 0; zeroed && i < 100; ++i)
        zeroed = static_cast<unsigned char*>(block)[i] == 0;
    say(2, TRACE_ALWAYS, "Memory pool: 100-byte block %s", zeroed ? "zero-filled" : "NOT zero-filled");
    failures += zeroed ? 0 : 1;
    MemFree(&block);
    say(3, TRACE_ALWAYS, "Memory pool: block freed, %s",
        MemUsedCount() == baseline ? "nothing left over" : "LEAKED");
    failures += MemUsedCount() == baseline ? 0 : 1;

    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    for (int i = 0; i < 1000; ++i) {
        ObjStringO* item = ObjStringNew(("item " + std::to_string(i)).c_str());
        ListPushLastItem(list, &item);
    }
    int32_t size = ObjSerializedSize(list);
    std::string bytes(size > 0 ? size_t(size) : 0, '\0');
    void* rebuilt = nullptr;
    // The && chain stops at the first failed step, so a size of 0 or less never reaches the empty
    // buffer, and the comparison runs only when writing and rebuilding both return exactly size.
    bool roundTrip = size > 0 && ObjSerializeToMemorySized(list, bytes.data(), size) == size &&
                     ObjReconstructFromMemorySized(&rebuilt, bytes.data(), size) == size &&
                     ObjCompare(list, rebuilt) == 1;
    say(4, TRACE_ALWAYS, "Objects: a list of 1000 strings, %ld bytes serialised, rebuilt %s", long(size),
        roundTrip ? "equal" : "DIFFERENT");
    failures += roundTrip ? 0 : 1;
    ObjRelease(&rebuilt);
    ObjRelease(&list);

    int entries = 0;
    TraceWalkBuffer(TraceGetBuffer(), countEntry, &entries);
    say(5, TRACE_ALWAYS, "Trace buffer: %d entries reachable from the newest", entries);
    // Four is the number of say calls made before the walk, ids 1 to 4; id 5 is traced only after
    // the count.
    failures += entries >= 4 ? 0 : 1;

    say(6, TRACE_ALWAYS, "Self-check %s", failures == 0 ? "passed" : "FAILED");
    ContextReleaseThread();
    return failures == 0 ? 0 : 1;
}
