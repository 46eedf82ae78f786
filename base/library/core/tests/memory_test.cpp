// Memory pools: zero fill, the guard word, counters, the allocation log and pools.
#include <gtest/gtest.h>
#include <pthread.h>
#include <string.h>

#include <vector>

#include "core/context.h"
#include "core/memory.h"
#include "core/trace.h"

namespace {

class Memory : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(ContextInitialize(), 1); }
};

void* allocate(int64_t n) {
    return MemAllocateFromPool(n, MemGetDefaultPoolId());
}

} // namespace

TEST_F(Memory, BlocksAreZeroFilledAndCounted) {
    int32_t before = MemUsedCount();
    void* empty = allocate(0);
    ASSERT_NE(empty, nullptr);
    auto* block = static_cast<unsigned char*>(allocate(1000));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(block[i], 0);
    EXPECT_EQ(MemUsedCount(), before + 2);
    EXPECT_GE(MemMax(), before + 2);
    int32_t made = MemAllocations();
    EXPECT_EQ(MemFree(&empty), 1);
    EXPECT_EQ(empty, nullptr);
    EXPECT_EQ(MemFree(&block), 1);
    EXPECT_EQ(MemUsedCount(), before);
    EXPECT_EQ(MemAllocations(), made); // frees never lower the allocation count
    EXPECT_EQ(allocate(-1), nullptr);
}

TEST_F(Memory, FreeingNothingChangesNothing) {
    void* nothing = nullptr;
    int32_t before = MemUsedCount();
    EXPECT_EQ(MemFreeInternal(&nothing), 0);
    EXPECT_EQ(MemFreeInternal(nullptr), 0);
    EXPECT_EQ(MemUsedCount(), before);
}

TEST_F(Memory, GuardFollowsTheRoundedData) {
    // A 5-byte request takes 8 data bytes; bytes 6 to 8 are slack, the ninth is the guard.
    auto* block = static_cast<unsigned char*>(allocate(5));
    memset(block, 0xff, 8);
    MemCheck(block); // no crash switch: a report at most, and the guard is intact anyway
    EXPECT_EQ(MemFree(&block), 1);
}

using MemoryDeath = Memory;

TEST_F(MemoryDeath, WritingPastTheDataEndsTheProcessOnFree) {
    EXPECT_EXIT(
        {
            TraceSetCallback(TraceToStdErr);
            auto* block = static_cast<unsigned char*>(allocate(5));
            block[8] = 1;
            MemFree(&block);
        },
        ::testing::KilledBySignal(SIGSEGV), "Guard band corrupted at");
}

TEST_F(MemoryDeath, SecondFreeOfABlockEndsTheProcess) {
    // Under the address sanitizer the second free is reported as a use after free; without
    // it the cleared guard word is found. Either way the process must not go on.
    EXPECT_DEATH(
        {
            TraceSetCallback(TraceToStdErr);
            void* block = allocate(16);
            void* copy = block;
            MemFree(&block);
            MemFree(&copy);
        },
        "");
}

TEST_F(Memory, CatJoinsAndFreesTheFirstBlock) {
    const char tail[] = "world";
    auto* joined = static_cast<char*>(MemCat(nullptr, 0, tail, 5));
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(memcmp(joined, "world", 5), 0);
    auto* first = static_cast<char*>(allocate(6));
    memcpy(first, "hello ", 6);
    int32_t before = MemUsedCount();
    auto* both = static_cast<char*>(MemCat(first, 6, joined, 5));
    EXPECT_EQ(MemUsedCount(), before); // one new block, the first one freed
    EXPECT_EQ(memcmp(both, "hello world", 11), 0);
    MemFree(&both);
    MemFree(&joined);
}

TEST_F(Memory, CopyAndZeroRefuseBadArguments) {
    char buffer[8] = "abcdefg";
    EXPECT_EQ(MemCopy(buffer + 1, buffer, 4), 1); // overlapping
    EXPECT_STREQ(buffer, "aabcdfg");
    EXPECT_EQ(MemCopy(nullptr, buffer, 1), 0);
    EXPECT_EQ(MemCopy(buffer, buffer, -1), 0);
    MemZero(buffer, 3);
    EXPECT_EQ(buffer[2], 0);
    EXPECT_EQ(buffer[3], 'c');
}

namespace {
int gCreated = 0, gAllocated = 0, gFreed = 0, gReleased = 0;
MemPoolT gPoolRecord;
MemPoolT* poolCreate(int32_t, int32_t unit) {
    ++gCreated;
    EXPECT_EQ(unit, 64);
    return &gPoolRecord;
}
void* poolAllocate(MemPoolT*, int64_t bytes) {
    ++gAllocated;
    return malloc(size_t(bytes));
}
int32_t poolFree(void* raw) {
    ++gFreed;
    free(raw);
    return 7;
}
int32_t poolRelease(MemPoolT*) {
    return ++gReleased;
}
const MemPoolOps kOps = {poolCreate, poolAllocate, poolFree, poolRelease};
} // namespace

TEST_F(Memory, PoolsUseTheirOperations) {
    MemPoolId pool = nullptr;
    EXPECT_EQ(MemCreatePool(&pool, &kOps, 0), 0);
    ASSERT_EQ(MemCreatePool(&pool, &kOps, 100), 1);
    ASSERT_EQ(pool, &gPoolRecord);
    EXPECT_EQ(pool->magic, MEM_POOL_MAGIC);
    void* block = MemAllocateFromPool(10, pool);
    EXPECT_EQ(gAllocated, 1);
    EXPECT_EQ(MemFree(&block), 7); // the pool's free result comes back
    EXPECT_EQ(gFreed, 1);
    EXPECT_EQ(MemReleasePool(&pool), 1);

    MemPoolId none = reinterpret_cast<MemPoolId>(1);
    EXPECT_EQ(MemCreatePool(&none, nullptr, 10), 1);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(MemReleasePool(&none), 0);
}

TEST(MemoryLog, TableGrowsToTwiceItsSizePlus1024) {
    ASSERT_EQ(MemLogAllocations(), 0); // before start-up: switches logging on
    ASSERT_EQ(ContextInitialize(), 1);
    ASSERT_EQ(MemLogAllocations(), 1);
    // Start-up itself keeps some blocks; fill the first table exactly.
    ContextMemoryT& m = gtHvContext.memory;
    std::vector<void*> blocks;
    if (m.logCapacity == 0)
        blocks.push_back(allocate(8));
    ASSERT_EQ(m.logCapacity, 1024);
    int32_t occupied = 0;
    for (int32_t i = 0; i < m.logCapacity; ++i)
        occupied += m.log[i].address != nullptr;
    for (int32_t i = occupied; i < 1024; ++i)
        blocks.push_back(allocate(8));
    ASSERT_EQ(m.logCapacity, 1024);
    void* extra = allocate(8);
    EXPECT_EQ(m.logCapacity, 3072);
    EXPECT_EQ(m.log[1024].address, extra);
    EXPECT_EQ(m.log[1024].size, 8);
    MemFree(&extra);
    EXPECT_EQ(m.log[1024].address, nullptr);
    for (void*& b : blocks)
        MemFree(&b);
    ContextReleaseThread();
    EXPECT_EQ(m.logCapacity, 0);
    EXPECT_EQ(m.log, nullptr);
}

namespace {
// Request sizes around the edges of the block classes: empty, unaligned, the largest request
// whose block still counts as small (492 + header and guard = 512), the first beyond it, large.
const int64_t kSizes[] = {0, 1, 5, 12, 28, 44, 60, 100, 252, 491, 492, 493, 500, 1000, 5000};

void fill(void* block, int64_t n, unsigned char value) {
    memset(block, value, size_t((n + 3) & ~int64_t(3)));
}

bool allZero(const void* block, int64_t n) {
    const auto* bytes = static_cast<const unsigned char*>(block);
    for (int64_t i = 0; i < ((n + 3) & ~int64_t(3)); ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}
} // namespace

// Freed blocks are kept and handed out again: whatever the last owner left in one, the next
// one finds it zero-filled, with its guard behind its own (possibly shorter) data.
TEST_F(Memory, ReusedBlocksComeBackZeroFilled) {
    int32_t before = MemUsedCount();
    for (int round = 0; round < 3; ++round) {
        std::vector<void*> blocks;
        for (int repeat = 0; repeat < 50; ++repeat)
            for (int64_t n : kSizes) {
                void* block = allocate(n);
                ASSERT_NE(block, nullptr);
                ASSERT_TRUE(allZero(block, n)) << "round " << round << ", " << n << " bytes";
                blocks.push_back(block);
            }
        // Dirty every byte of the data, the rounding slack included, before giving it back.
        size_t i = 0;
        for (int repeat = 0; repeat < 50; ++repeat)
            for (int64_t n : kSizes)
                fill(blocks[i++], n, 0xa5);
        for (void*& block : blocks)
            ASSERT_EQ(MemFree(&block), 1); // each guard intact: neighbours never overlap
    }
    // A class reused for a shorter request: the guard moves in, the freed tail is no concern.
    void* longer = allocate(44);
    fill(longer, 44, 0xff);
    MemFree(&longer);
    auto* shorter = static_cast<unsigned char*>(allocate(33));
    EXPECT_TRUE(allZero(shorter, 33));
    fill(shorter, 33, 0xff);
    MemCheck(shorter);
    EXPECT_EQ(MemFree(&shorter), 1);
    EXPECT_EQ(MemUsedCount(), before);
}

// Blocks made one after another hold their own bytes: filling each to its last data byte
// disturbs neither neighbour.
TEST_F(Memory, NeighbouringBlocksKeepTheirOwnBytes) {
    std::vector<std::pair<unsigned char*, int64_t>> blocks;
    for (int repeat = 0; repeat < 20; ++repeat)
        for (int64_t n : kSizes)
            blocks.emplace_back(static_cast<unsigned char*>(allocate(n)), n);
    for (size_t i = 0; i < blocks.size(); ++i)
        fill(blocks[i].first, blocks[i].second, static_cast<unsigned char>(i));
    for (size_t i = 0; i < blocks.size(); ++i) {
        int64_t r = (blocks[i].second + 3) & ~int64_t(3);
        for (int64_t b = 0; b < r; ++b)
            ASSERT_EQ(blocks[i].first[b], static_cast<unsigned char>(i)) << "block " << i;
        MemCheck(blocks[i].first);
    }
    for (auto& [block, n] : blocks)
        ASSERT_EQ(MemFree(&block), 1);
}

namespace {
void* allocateAndFreeInThread(void* arg) {
    auto* blocks = static_cast<std::vector<void*>*>(arg);
    // This thread frees what another made, and makes blocks that outlive it.
    for (void*& block : *blocks)
        MemFree(&block);
    blocks->clear();
    for (int i = 0; i < 1000; ++i) {
        auto* block = static_cast<unsigned char*>(MemAllocateFromPool(40, MemGetDefaultPoolId()));
        memset(block, 0x5a, 40);
        blocks->push_back(block);
    }
    std::vector<void*> scratch;
    for (int i = 0; i < 1000; ++i) {
        auto* block = static_cast<unsigned char*>(MemAllocateFromPool(40, MemGetDefaultPoolId()));
        memset(block, 0x5a, 40);
        scratch.push_back(block);
    }
    for (void*& block : scratch)
        MemFree(&block); // left behind when the thread ends
    return nullptr;
}
} // namespace

// Blocks cross threads both ways, and what a finished thread had freed serves the others.
TEST_F(Memory, BlocksCrossThreadsAndOutliveTheirThread) {
    std::vector<void*> blocks;
    for (int i = 0; i < 1000; ++i) {
        auto* block = static_cast<unsigned char*>(allocate(40));
        memset(block, 0x33, 40);
        blocks.push_back(block);
    }
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, allocateAndFreeInThread, &blocks), 0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    ASSERT_EQ(blocks.size(), 1000u);
    for (void*& block : blocks) {
        auto* bytes = static_cast<unsigned char*>(block);
        ASSERT_EQ(bytes[0], 0x5a);
        ASSERT_EQ(bytes[39], 0x5a);
        ASSERT_EQ(MemFree(&block), 1);
    }
    std::vector<void*> again;
    for (int i = 0; i < 3000; ++i) {
        void* block = allocate(40);
        ASSERT_TRUE(allZero(block, 40));
        again.push_back(block);
    }
    for (void*& block : again)
        MemFree(&block);
}

namespace {
int gRefusals = 0, gRefusedFrees = 0;
MemPoolT gRefusingPool;
MemPoolT* refusingCreate(int32_t, int32_t) {
    return &gRefusingPool;
}
void* refusingAllocate(MemPoolT*, int64_t) {
    ++gRefusals;
    return nullptr;
}
int32_t refusingFree(void*) {
    ++gRefusedFrees;
    return 9;
}
const MemPoolOps kRefusingOps = {refusingCreate, refusingAllocate, refusingFree, nullptr};
} // namespace

// A pool that cannot serve a request leaves the block to the default pool, which takes it
// back itself: the pool's own free never sees a block it did not make.
TEST_F(Memory, ABlockThePoolRefusedGoesBackToTheDefaultPool) {
    MemPoolId pool = nullptr;
    ASSERT_EQ(MemCreatePool(&pool, &kRefusingOps, 10), 1);
    for (int64_t n : {int64_t(8), int64_t(2000)}) {
        auto* block = static_cast<unsigned char*>(MemAllocateFromPool(n, pool));
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(allZero(block, n));
        MemPoolId owner = nullptr;
        memcpy(&owner, block - MEM_BLOCK_HEAD + sizeof(void*), sizeof owner);
        EXPECT_EQ(owner, MemGetDefaultPoolId());
        EXPECT_EQ(MemFree(&block), 1);
    }
    EXPECT_EQ(gRefusals, 2);
    EXPECT_EQ(gRefusedFrees, 0);
    // Blocks asked for with no pool record none, and are freed all the same.
    auto* none = static_cast<unsigned char*>(MemAllocateFromPool(8, nullptr));
    MemPoolId owner = reinterpret_cast<MemPoolId>(1);
    memcpy(&owner, none - MEM_BLOCK_HEAD + sizeof(void*), sizeof owner);
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(MemFree(&none), 1);
}

TEST_F(MemoryDeath, WritingPastAReusedBlockEndsTheProcessOnFree) {
    EXPECT_EXIT(
        {
            TraceSetCallback(TraceToStdErr);
            void* first = allocate(44);
            MemFree(&first);
            auto* block = static_cast<unsigned char*>(allocate(5)); // a class of its own
            void* again = allocate(44);                             // likely the block just freed
            static_cast<unsigned char*>(again)[44] = 1;
            MemFree(&block);
            MemFree(&again);
        },
        ::testing::KilledBySignal(SIGSEGV), "Guard band corrupted at");
}
