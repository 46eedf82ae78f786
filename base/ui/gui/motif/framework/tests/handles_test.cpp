/* The indexed list and the screen holder: indexes from 1 reused after removal, capacities,
   and a holder that refuses a screen past its capacity. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/trace.h"
#include "coretest.h"
#include "indexedlist.h"
#include "screenholder.h"

namespace {

// Fixture for both kinds of container; each test gets a fresh instance, so the object and block
// baselines are taken anew for each one.
class Handles : public hvtest::CoreTest {
protected:
    Handles() { traceLevel_ = TRACE_LIBVERBOSE; }

    /* The kinds' templates are made once per process: make them before the baseline. */
    void SetUp() override {
        // The base's set-up goes first; the warm-up list and the two counts come after it.
        hvtest::CoreTest::SetUp();
        IndexedListO* warm = GuiIndexedListCreate();
        // A null item is enough here: the add makes the list create an item, so the item kind is
        // warmed up as well as the list kind.
        GuiIndexedListAddItem(warm, nullptr);
        GuiIndexedListDestroy(&warm);
        // Counted only after the warm-up list is destroyed, so the baseline holds what stays for
        // the process and not the list itself.
        objects_ = ObjCount();
        blocks_ = MemUsedCount();
    }
};

/* One step of a case: an operation on the list and what it must answer. */
struct Step {
    char op;        /* 'a' add, 'r' remove, 'g' get, 't' take, 'c' capacity, 'n' count */
    int32_t arg;    /* index, capacity, or which pointer to add (1 based) */
    // A refused add answers -1. The capacity step has no answer to check, so its value here is
    // ignored.
    int64_t answer; /* index, 1/0, or which pointer a get gives (0 null) */
};

// The steps run in order on one list, so each answer depends on the steps before it.
struct Case {
    const char* name;
    std::vector<Step> steps;
};

} // namespace

TEST_F(Handles, IndexedListKeepsIndexesAndReusesFreedOnes) {
    int objects[20];
    // Turns a 1-based number into a distinct address, so 4 gives &objects[3] and 0 gives null.
    // Only addresses are compared; the ints are never read, and a case may use numbers up to 20.
    auto pointer = [&](int32_t which) {
        return which == 0 ? nullptr : static_cast<void*>(&objects[which - 1]);
    };
    // The count includes freed items: after adds 1 to 3 and the removal of 2, the next add reuses
    // index 2 and the count is still 3. That is also why a lone removed item counts as 1 and can
    // be removed again with answer 1, while index 7, never given out, answers 0.
    const std::vector<Case> cases = {
        {"remove 2 then add gives 2",
         {{'a', 1, 1},
          {'a', 2, 2},
          {'a', 3, 3},
          {'r', 2, 1},
          {'a', 4, 2},
          {'n', 0, 3},
          {'g', 2, 4},
          {'g', 3, 3}}},
        {"a removed index gets null and removes again",
         {{'a', 1, 1}, {'r', 1, 1}, {'g', 1, 0}, {'r', 1, 1}, {'r', 7, 0}, {'g', 7, 0}, {'n', 0, 1}}},
        {"capacity 0 refuses unless an item is free", {{'c', 0, 0}, {'a', 1, -1}, {'n', 0, 0}}},
        {"take frees the item", {{'a', 5, 1}, {'t', 1, 5}, {'g', 1, 0}, {'a', 6, 1}}},
        {"full capacity 15 gives -1 and reuses after a removal",
         {{'c', 15, 0},  {'a', 1, 1},   {'a', 2, 2},   {'a', 3, 3},   {'a', 4, 4},   {'a', 5, 5},
          {'a', 6, 6},   {'a', 7, 7},   {'a', 8, 8},   {'a', 9, 9},   {'a', 10, 10}, {'a', 11, 11},
          {'a', 12, 12}, {'a', 13, 13}, {'a', 14, 14}, {'a', 15, 15}, {'a', 16, -1}, {'r', 9, 1},
          {'a', 16, 9},  {'a', 17, -1}, {'g', 9, 16},  {'n', 0, 15}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new list for each case, so no capacity or freed index carries over.
        IndexedListO* list = GuiIndexedListCreate();
        ASSERT_NE(list, nullptr);
        for (const Step& s : c.steps) {
            switch (s.op) {
            case 'a':
                EXPECT_EQ(GuiIndexedListAddItem(list, pointer(s.arg)), s.answer) << "add " << s.arg;
                break;
            case 'r':
                EXPECT_EQ(GuiIndexedListRemoveItem(list, s.arg), s.answer) << "remove " << s.arg;
                break;
            case 'g':
                EXPECT_EQ(GuiIndexedListGetItem(list, s.arg), pointer(static_cast<int32_t>(s.answer)))
                    << "get " << s.arg;
                break;
            case 't':
                EXPECT_EQ(GuiIndexedListTakeItem(list, s.arg), pointer(static_cast<int32_t>(s.answer)))
                    << "take " << s.arg;
                break;
            case 'c':
                GuiIndexedListSetCapacity(list, s.arg);
                break;
            case 'n':
                EXPECT_EQ(GuiIndexedListGetCount(list), s.answer);
                break;
            }
        }
        // The items are addresses in a stack array, so the list must not free what it holds.
        // Destroying takes the address of the pointer and sets it to null.
        GuiIndexedListDestroy(&list);
        EXPECT_EQ(list, nullptr);
    }
}

TEST_F(Handles, IndexedListFailuresAreTracedAndHarmless) {
    EXPECT_EQ(GuiIndexedListRemoveItem(nullptr, 1), 0);
    EXPECT_TRUE(hvtest::TracedContaining("Attempt to get item from null indexed list"));
    IndexedListO* list = GuiIndexedListCreate();
    ASSERT_NE(list, nullptr);
    // -1 is the capacity of a new list and sets no limit: the cases above add to such lists
    // without setting one.
    EXPECT_EQ(list->capacity, -1);
    EXPECT_EQ(GuiIndexedListGetCount(list), 0);
    EXPECT_EQ(GuiIndexedListGetFreeCapacity(nullptr), 0);
    GuiIndexedListSetCapacity(list, 4);
    // The list's own address serves as a handy non-null item.
    EXPECT_EQ(GuiIndexedListAddItem(list, list), 1);
    EXPECT_EQ(GuiIndexedListGetFreeCapacity(list), 3);
    // Index 2 is within the capacity of 4 but was never given out, so the search fails and leaves
    // a trace.
    EXPECT_EQ(GuiIndexedListGetItem(list, 2), nullptr);
    EXPECT_TRUE(hvtest::TracedContaining("List search for index 2 failed"));
    GuiIndexedListDestroy(&list);
    // The first call left the pointer null, so this one checks that destroying null does no harm.
    GuiIndexedListDestroy(&list);
}

TEST_F(Handles, ScreenHolderRefusesASixthScreenInAHolderOfFive) {
    ScreenHolder holder{};
    ASSERT_EQ(newScreenHolder(&holder, 5), 1);
    int screens[6];
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(roomInScreenHolder(&holder), 1);
        EXPECT_EQ(addScreenToHolder(&holder, &screens[i]), 1);
    }
    EXPECT_EQ(roomInScreenHolder(&holder), 0);
    EXPECT_EQ(addScreenToHolder(&holder, &screens[5]), 0);
    EXPECT_EQ(getScreenHolderCount(&holder), 5);
    // Holder indexes start at 0, unlike the list's: with five screens 4 is the last, and 5 and -1
    // give null.
    EXPECT_EQ(getScreenFromHolder(&holder, 4), &screens[4]);
    EXPECT_EQ(getScreenFromHolder(&holder, 5), nullptr);
    EXPECT_EQ(getScreenFromHolder(&holder, -1), nullptr);
    /* The count never leaves the array it counts. */
    incScreenHolderCount(&holder);
    // Both values are beyond the five slots and are refused, leaving count and capacity at 5.
    setScreenHolderCount(&holder, 9);
    setScreenHolderCapacity(&holder, 50);
    EXPECT_EQ(getScreenHolderCount(&holder), 5);
    EXPECT_EQ(getScreenHolderCapacity(&holder), 5);
    EXPECT_EQ(getScreenFromHolder(&holder, 5), nullptr);
    // From 5 to 4, which frees one slot for another screen.
    decScreenHolderCount(&holder);
    EXPECT_EQ(roomInScreenHolder(&holder), 1);
    // The holder itself is a local of the test; deleting it clears its screens pointer.
    deleteScreenHolder(&holder);
    EXPECT_EQ(holder.screens, nullptr);
}
