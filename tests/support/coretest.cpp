// The in-process core fixture: context start-up, trace recording and leak checks.
// Test tooling, a fixture.
#include "coretest.h"

#include <stdlib.h>

#include <algorithm>

#include "core/context.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/trace.h"

namespace hvtest {

namespace {
// The text is a NUL-terminated string starting TRACE_ENTRY_HEAD bytes into the entry. It is copied
// into the list, so a line stays readable after the callback has returned.
int32_t recordEntry(const TraceEntryT* entry, int32_t, int32_t) {
    TracedLines().emplace_back(reinterpret_cast<const char*>(entry) + TRACE_ENTRY_HEAD);
    return 1;
}
} // namespace

// The list is built on the first call, so the trace callback can append to it whatever the order
// of static initialisation.
std::vector<std::string>& TracedLines() {
    static std::vector<std::string> lines;
    return lines;
}

void StartRecordingTrace() {
    TracedLines().clear();
    TraceSetCallback(recordEntry);
}

void StopRecordingTrace() {
    TraceSetCallback(nullptr);
}

bool Traced(const std::string& text) {
    const auto& lines = TracedLines();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

bool TracedContaining(const std::string& part) {
    const auto& lines = TracedLines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

// compare clips to the line's length, so a line shorter than prefix is unequal and does not throw;
// an empty prefix matches as soon as one line is recorded.
bool TracedStartingWith(const std::string& prefix) {
    const auto& lines = TracedLines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.compare(0, prefix.size(), prefix) == 0; });
}

namespace {
MemPoolT gCountingPool;
MemPoolT* countingCreate(int32_t, int32_t) {
    return &gCountingPool;
}
// Counts requests, not live blocks: countingFree does not lower the number, so a test compares it
// with a value read beforehand.
void* countingAllocate(MemPoolT*, int64_t bytes) {
    ++CountingPoolAllocations();
    return malloc(size_t(bytes));
}
int32_t countingFree(void* raw) {
    free(raw);
    return 1;
}
} // namespace

const MemPoolOps kCountingPoolOps = {countingCreate, countingAllocate, countingFree, nullptr};

int& CountingPoolAllocations() {
    static int allocations = 0;
    return allocations;
}

void CoreTest::SetUp() {
    ASSERT_EQ(ContextInitialize(), 1);
    if (traceLevel_ != TRACE_LEVEL_QUERY)
        TraceSetLevelInternal(traceLevel_);
    StartRecordingTrace();
    // The baselines are read after the context is up, so what start-up itself creates is not
    // reported as left behind by the test.
    objects_ = ObjCount();
    blocks_ = MemUsedCount();
}

void CoreTest::TearDown() {
    StopRecordingTrace();
    EXPECT_EQ(ObjCount(), objects_) << "objects left behind";
    if (checkBlocks_) {
        EXPECT_EQ(MemUsedCount(), blocks_) << "pool blocks left behind";
    }
}

} // namespace hvtest
