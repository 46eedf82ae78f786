// Memory pools: zero fill, the guard word, counters, the allocation log and pools.
#include <gtest/gtest.h>
#include <string.h>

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
