// The process viewer's refresh with nothing changed on screen: the table copied, one entry
// built per slot (every one of the 67 slots used), the list compared with the one shown, and
// the selected process's full trace ring and counters copied and found unchanged; next to a
// memcpy of the same table and ring bytes. With nothing changed the window gets no call but
// the six counter comparisons, so this is the refresh's own work.
#include <benchmark/benchmark.h>
#include <stdarg.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/shm.h"
#include "core/trace.h"
#include "hv/bytes.h"
#include "hvtest.h"
#include "pvmodel.h"

namespace {

constexpr int32_t kSlots = 67;
constexpr int32_t kSlotSize = SHM_SLOT_SIZE(SHM_DEFAULT_TRACE_BUFFER_SIZE);

struct Block {
    hvtest::TempHome home;
    std::vector<unsigned char> block = std::vector<unsigned char>(size_t(kSlots) * kSlotSize, 0);
    std::vector<unsigned char> table = std::vector<unsigned char>(size_t(SHM_TABLE_SIZE(kSlots)), 0);

    Block() {
        home.write("config/configure.cfg", "[Machine]\nName=benchhost\n");
        ContextInitialize();
        hv::PutLe32(table.data() + SHM_TABLE_COUNT_AT, kSlots);
        for (int32_t i = 0; i < kSlots; i++) {
            unsigned char* entry = table.data() + SHM_TABLE_ENTRIES_AT + i * SHM_TABLE_ENTRY_SIZE;
            hv::PutLe32(entry + SHM_ENTRY_PROCESS_ID, uint32_t(100 + i));
            hv::PutLe32(entry + SHM_ENTRY_STATE, 3);
            hv::PutLe32(entry + SHM_ENTRY_SLOT_OFFSET, uint32_t(i * kSlotSize));
            unsigned char* slot = block.data() + size_t(i) * kSlotSize;
            snprintf(reinterpret_cast<char*>(slot), SHM_SLOT_TITLE_SIZE, "Service %d", int(i));
            hv::PutLe32(slot + SHM_SLOT_TRACE_AT,
                        uint32_t(kSlotSize - SHM_SLOT_TRACE_AT - TRACE_BUFFER_HEAD));
        }
        /* The selected process's ring, full and wrapped. */
        TraceBufferT* ring = reinterpret_cast<TraceBufferT*>(block.data() + SHM_SLOT_TRACE_AT);
        TraceSetBuffer(ring);
        for (int i = 0; i < 400; i++)
            line("line %d of a trace ring that has wrapped round more than once", i);
        TraceSetBuffer(TRACE_PRIVATE_BUFFER);
    }

    static void line(const char* format, ...) {
        va_list args;
        va_start(args, format);
        TraceMessageVa(nullptr, "PVBENCH ", 1, 0, TRACE_ALWAYS, format, args);
        va_end(args);
    }

    int32_t ringBytes() const {
        return TRACE_BUFFER_HEAD +
               reinterpret_cast<const TraceBufferT*>(block.data() + SHM_SLOT_TRACE_AT)->capacity;
    }
};

Block& Shared() {
    static Block b;
    return b;
}

void BM_ViewerRefreshUnchanged(benchmark::State& state) {
    Block& b = Shared();
    PvModel model;
    if (!model.Attach(b.table.data(), b.block.data(), int64_t(b.block.size()))) {
        state.SkipWithError("attach failed");
        return;
    }
    PvEntries shown;
    model.CopyTable();
    model.BuildEntries(&shown);
    std::string text;
    model.TraceText(shown.items[0], &text); /* shown once: later looks find it unchanged */
    for (auto _ : state) {
        PvEntries fresh;
        model.CopyTable();
        model.BuildEntries(&fresh);
        PvListChange change = PvListChanges(shown, fresh);
        benchmark::DoNotOptimize(change);
        shown = std::move(fresh);
        std::string unchanged;
        benchmark::DoNotOptimize(model.TraceText(shown.items[0], &unchanged));
        int32_t counters[6];
        model.Counters(shown.items[0], counters);
        benchmark::DoNotOptimize(counters);
    }
    state.counters["ring_bytes"] = b.ringBytes();
    state.counters["lines"] = double(std::count(text.begin(), text.end(), '\n'));
}
BENCHMARK(BM_ViewerRefreshUnchanged);

/* The reference: the same table and ring bytes copied with memcpy. */
void BM_MemcpyTableAndRing(benchmark::State& state) {
    Block& b = Shared();
    std::vector<unsigned char> table(b.table.size()), ring(size_t(b.ringBytes()));
    for (auto _ : state) {
        memcpy(table.data(), b.table.data(), table.size());
        memcpy(ring.data(), b.block.data() + SHM_SLOT_TRACE_AT, ring.size());
        benchmark::DoNotOptimize(table.data());
        benchmark::DoNotOptimize(ring.data());
    }
}
BENCHMARK(BM_MemcpyTableAndRing);

} // namespace
