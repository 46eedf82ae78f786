/* The viewer's model on a block of the test's own: the list changes from one refresh to the
   next, the entries of used slots only, slots and rings that point outside the block left
   alone, and the trace text rebuilt only when the ring's newest sequence moves. */
#include <gtest/gtest.h>
#include <stdarg.h>

#include <string>
#include <vector>

#include "core/shm.h"
#include "core/trace.h"
#include "coretest.h"
#include "hv/bytes.h"
#include "hvtest.h"
#include "pvmodel.h"

namespace {

constexpr int32_t kSlots = 4;
constexpr int32_t kSlotSize = SHM_SLOT_SIZE(1024);

// The fixture hands PvModel two plain buffers, a slot table and the slots' memory, in place of a
// live machine. The tests change these through use() and then run Attach, CopyTable and
// BuildEntries in that order.
class Model : public hvtest::CoreTest {
protected:
    hvtest::TempHome home;
    std::vector<unsigned char> block = std::vector<unsigned char>(size_t(kSlots) * kSlotSize, 0);
    std::vector<unsigned char> table = std::vector<unsigned char>(size_t(SHM_TABLE_SIZE(kSlots)), 0);

    Model() {
        /* The machine's name and address are read once, on first use, and kept; the entries
         * are objects, so the object count still finds one left behind. */
        checkBlocks_ = false;
        home.write("config/configure.cfg", "[Machine]\nName=modelhost\n");
        // The table's first four bytes hold the slot count, which Attach weighs against the
        // block's size.
        hv::PutLe32(table.data(), kSlots);
    }
    // Fills one table entry and, when the slot fits, its title and trace ring capacity in the
    // block. An offset outside the block still reaches the table, so a test can plant a bad entry
    // without writing out of bounds.
    void use(int32_t slot, int32_t pid, int32_t offset, const char* title) {
        unsigned char* e = table.data() + SHM_TABLE_ENTRIES_AT + slot * SHM_TABLE_ENTRY_SIZE;
        hv::PutLe32(e + SHM_ENTRY_PROCESS_ID, uint32_t(pid));
        hv::PutLe32(e + SHM_ENTRY_STATE, 3);
        hv::PutLe32(e + SHM_ENTRY_SLOT_OFFSET, uint32_t(offset));
        if (offset >= 0 && offset + kSlotSize <= int32_t(block.size())) {
            snprintf(reinterpret_cast<char*>(block.data() + offset), SHM_SLOT_TITLE_SIZE, "%s", title);
            // The capacity is what remains of the slot after the ring's start and its header, so
            // the ring ends exactly where the slot does.
            hv::PutLe32(block.data() + offset + SHM_SLOT_TRACE_AT,
                        uint32_t(kSlotSize - SHM_SLOT_TRACE_AT - TRACE_BUFFER_HEAD));
        }
    }
    std::vector<std::string> texts(const PvEntries& entries) {
        std::vector<std::string> out;
        for (auto* e : entries.items)
            out.push_back(e->text);
        return out;
    }
    static void line(int32_t id, const char* format, ...) {
        va_list args;
        va_start(args, format);
        TraceMessageVa(nullptr, "MODELTST", id, 0, TRACE_ALWAYS, format, args);
        va_end(args);
    }
};

TEST_F(Model, UsedSlotsInSlotOrderAndOnlyThoseInsideTheBlock) {
    use(0, 1, 0, "Process Manager");
    use(2, 123, 2 * kSlotSize, "PV Tracer");
    // Only 8 bytes remain from this offset, so use() writes the entry but no title.
    use(3, 77, int32_t(block.size()) - 8, "Beyond"); /* its block would run past the end */
    PvModel model;
    ASSERT_TRUE(model.Attach(table.data(), block.data(), int64_t(block.size())));
    ASSERT_TRUE(model.CopyTable());
    PvEntries entries;
    ASSERT_TRUE(model.BuildEntries(&entries));
    // Slot 1 was never filled and slot 3 does not fit, so slot 2 becomes items[1]. The process id
    // is right-aligned in six columns: 123 gets three leading spaces.
    EXPECT_EQ(texts(entries), (std::vector<std::string>{"     1 Process Manager", "   123 PV Tracer"}));
    EXPECT_EQ(entries.items[1]->address->processId, 123);
    // The entry points into the caller's block rather than at a copy, so the block must outlive
    // it.
    EXPECT_EQ(entries.items[1]->block, block.data() + 2 * kSlotSize);

    /* A table that claims more slots than the block could hold is refused at the start. */
    hv::PutLe32(table.data(), 1 << 28);
    PvModel greedy;
    EXPECT_FALSE(greedy.Attach(table.data(), block.data(), int64_t(block.size())));
}

TEST_F(Model, ListChangesReplaceDropAndAdd) {
    auto list = [&](std::vector<std::pair<int32_t, const char*>> rows) {
        // Clears the previous call's entries but keeps the slot count in the first four bytes.
        std::fill(table.begin() + 4, table.end(), 0);
        for (size_t i = 0; i < rows.size(); i++)
            use(int32_t(i), rows[i].first, int32_t(i) * kSlotSize, rows[i].second);
        PvModel model;
        EXPECT_TRUE(model.Attach(table.data(), block.data(), int64_t(block.size())));
        model.CopyTable();
        PvEntries entries;
        model.BuildEntries(&entries);
        return entries;
    };
    PvEntries three = list({{1, "a"}, {2, "b"}, {3, "c"}});
    PvEntries same = list({{1, "a"}, {2, "b"}, {3, "c"}});
    PvEntries renamed = list({{1, "a"}, {2, "B"}, {3, "c"}});
    PvEntries shorter = list({{1, "a"}, {3, "c"}});
    PvEntries longer = list({{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}});
    // Rows are compared by position, counted from 1, and 0 means nothing to do. Going from a, b, c
    // to a, c replaces row 2 with c and deletes one row from 3; the lists are not realigned around
    // the missing b.
    struct Case {
        const PvEntries* to;
        std::vector<int> replaced;
        int deleteFrom, deleteCount, addFrom;
    } cases[] = {
        {&same, {}, 0, 0, 0},
        {&renamed, {2}, 0, 0, 0},
        {&shorter, {2}, 3, 1, 0},
        {&longer, {}, 0, 0, 4},
    };
    for (const Case& c : cases) {
        PvListChange change = PvListChanges(three, *c.to);
        EXPECT_EQ(change.replaced, c.replaced);
        EXPECT_EQ(change.deleteFrom, c.deleteFrom);
        EXPECT_EQ(change.deleteCount, c.deleteCount);
        EXPECT_EQ(change.addFrom, c.addFrom);
    }
}

TEST_F(Model, TraceTextFollowsTheNewestSequenceAndRefusesARingPastTheBlock) {
    use(0, 100, 0, "PV Tracer");
    auto* ring = reinterpret_cast<TraceBufferT*>(block.data() + SHM_SLOT_TRACE_AT);
    // From here this process's own traces land in slot 0's ring, where the model reads them.
    TraceSetBuffer(ring);
    line(7, "first");
    line(8, "second");
    PvModel model;
    ASSERT_TRUE(model.Attach(table.data(), block.data(), int64_t(block.size())));
    model.CopyTable();
    PvEntries entries;
    model.BuildEntries(&entries);
    std::string text;
    ASSERT_EQ(model.TraceText(entries.items[0], &text), PV_TRACE_CHANGED);
    std::vector<std::string> lines;
    // Collects only text that ends in a newline.
    for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(text.substr(at, nl - at));
    ASSERT_EQ(lines.size(), 2u) << text;
    // The first eight characters of a line are left out of the comparison.
    EXPECT_EQ(lines[0].substr(8), " MODELTST    8 -1 second"); /* newest first */
    EXPECT_EQ(lines[1].substr(8), " MODELTST    7 -1 first");
    std::string again;
    EXPECT_EQ(model.TraceText(entries.items[0], &again), PV_TRACE_UNCHANGED);
    line(9, "third");
    EXPECT_EQ(model.TraceText(entries.items[0], &again), PV_TRACE_CHANGED);
    EXPECT_EQ(again.substr(8, 24), " MODELTST    9 -1 third\n");
    // Tracing must leave the ring before its capacity is falsified below and before the fixture
    // frees the block.
    TraceSetBuffer(TRACE_PRIVATE_BUFFER);

    // The capacity equals the whole block, but the ring starts SHM_SLOT_TRACE_AT bytes into it, so
    // its end falls outside. The model is already attached, so TraceText has to check the ring on
    // this call.
    ring->capacity = kSlots * kSlotSize; /* a size that runs past the block */
    EXPECT_EQ(model.TraceText(entries.items[0], &again), PV_TRACE_FAILED);
}

} // namespace
