// Block files: the stored layout (read back with python3's struct), refused files, the
// free chain, back-out of blocks and control words, and write and read failures that must
// fail the operation.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../dbint.h"
#include "core/objserial.h"
#include "coretest.h"
#include "database/blck.h"
#include "hvtest.h"
#include "layout.h"

using dbtest::kBlockBytes;
using dbtest::kControlHead;

namespace {

// Drives one block file in a temporary home through the Blck calls and compares what the control
// block and cached data say with the bytes on disk. Fetching or allocating a block begins an
// operation; changes go through the returned pointer, followed by BlckModifiedBlock.
// BlckReleaseAll then writes them, while BlckBackoutAll drops them. The helpers share control_ and
// path_, so open() has to run before allocate(), block() or reopen().
class BlckTest : public hvtest::CoreTest {
protected:
    BlckTest() { checkBlocks_ = false; } /* templates stay registered for the process */

    void TearDown() override {
        // Null when the test opened nothing or its open was refused. The close comes before the
        // base teardown; home_ is a member and outlives both, so the file's directory still exists
        // here.
        if (control_ != nullptr)
            BlckFileClose(&control_);
        CoreTest::TearDown();
    }

    // A failed ASSERT in a helper returns from the helper only, so the test body carries on.
    // Within the fixture this name also hides the POSIX open.
    void open() { ASSERT_EQ(BlckFileOpen(&control_, path_.c_str()), 1); }
    void reopen() {
        ASSERT_EQ(BlckFileClose(&control_), 1);
        open();
    }

    /* n new blocks, each filled with its number's byte, released. */
    void allocate(int n) {
        for (int i = 0; i < n; i++) {
            void* data = nullptr;
            int32_t number = BlckNewBlock(&data, control_);
            ASSERT_GE(number, 0);
            // The fill depends on the number handed out, not on i, since a number may come from
            // the free chain. Block 2 holds 0x42 in each byte and so reads back as the word
            // 0x42424242.
            memset(data, 0x40 + number, BLCK_BLOCK_SIZE);
            BlckModifiedBlock(data, control_);
        }
        ASSERT_EQ(BlckReleaseAll(control_), 1);
    }

    // Also begins an operation when none is open, which is why tests that only look at a block
    // finish with a back-out. EXPECT is used because gtest's ASSERT cannot stand in a function
    // that returns a value.
    unsigned char* block(int32_t number) {
        void* data = nullptr;
        EXPECT_EQ(BlckGetBlock(&data, control_, number), 1) << number;
        return static_cast<unsigned char*>(data);
    }

    /* python3 reads little-endian 32-bit words of the file at the given offsets. */
    std::string words(const std::vector<long>& offsets) {
        std::string list;
        for (long o : offsets)
            list += (list.empty() ? "" : ",") + std::to_string(o);
        // The '<i' format is signed, so a word with its top bit set prints as negative; expected
        // values such as the magic are cast to int32_t to match. An offset past the end of the
        // file raises in python and shows up as a non-zero status.
        std::string code = "import struct,sys\n"
                           "d=open(sys.argv[1],'rb').read()\n"
                           "print(' '.join(str(struct.unpack_from('<i',d,o)[0]) for o in [" +
                           list + "]))";
        hvtest::RunResult r = hvtest::RunProgram("/usr/bin/python3", {"-c", code, path_});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out.substr(0, r.out.find('\n'));
    }

    long fileSize() { return long(hvtest::ReadFile(path_).size()); }

    hvtest::TempHome home_;
    // Initialised from home_, so it must stay declared after it.
    std::string path_ = home_.file("blocks");
    BlckControlO* control_ = nullptr;
};

TEST_F(BlckTest, NewFileIsAnEmptyBlockFileWrittenAtTheFirstRelease) {
    open();
    EXPECT_EQ(control_->allocated, 0);
    EXPECT_EQ(control_->freeHead, -1);
    EXPECT_EQ(fileSize(), 0); /* nothing written before the first flush */
    ASSERT_EQ(BlckReleaseAll(control_), 1);
    EXPECT_EQ(fileSize(), BLCK_CONTROL_SIZE);
    // In stored order these are the magic, the block size, the allocated count at offset 8 and the
    // free head at offset 12, then a word that holds 1. An empty chain is stored as -1 because 0
    // is a valid block number.
    EXPECT_EQ(words({0, 4, 8, 12, 16}), std::to_string(int32_t(0xc9251dd9u)) + " 16384 0 -1 1");
    EXPECT_EQ(BlckSize(), kBlockBytes);
    EXPECT_EQ(BlckUserDataLength(control_), 16128);
    EXPECT_EQ(BlckUserDataLength(nullptr), 0);
    EXPECT_EQ(BlckUserData(nullptr), nullptr);
}

TEST_F(BlckTest, BlockNLiesAtNPlusOneTimesTheBlockSize) {
    open();
    allocate(3);
    unsigned char* b = block(2);
    DbPut32(b + 100, 0x11223344u);
    BlckModifiedBlock(b, control_);
    memcpy(BlckUserData(control_), "owner", 6);
    // User data lives in the control block, not in a numbered block, and has its own call to mark
    // it changed.
    BlckUserDataModified(control_);
    ASSERT_EQ(BlckReleaseAll(control_), 1);
    EXPECT_EQ(fileSize(), 4L * kBlockBytes);
    // Block 2 starts at 3 * 16384 = 49152, so the word put at byte 100 is at 49252; 0x11223344 is
    // 287454020. Blocks 0 and 1 must still show their fill.
    EXPECT_EQ(words({8, 3 * kBlockBytes + 100, kBlockBytes, 2 * kBlockBytes}),
              "3 287454020 " + std::to_string(0x40404040) + " " + std::to_string(0x41414141));
    EXPECT_EQ(hvtest::ReadFile(path_).substr(kControlHead, 6), std::string("owner", 6));
    reopen();
    EXPECT_EQ(control_->allocated, 3);
    EXPECT_EQ(memcmp(BlckUserData(control_), "owner", 6), 0);
    EXPECT_EQ(DbGet32(block(2) + 100), 0x11223344u);
    EXPECT_EQ(BlckId(block(1)), 1);
    BlckBackoutAll(control_);
}

TEST_F(BlckTest, ShortOrForeignFilesAreRefused) {
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"short", std::string(100, '\0')},
        {"one byte short", std::string("\xd9\x1d\x25\xc9", 4) + std::string(BLCK_CONTROL_SIZE - 5, '\0')},
        {"wrong magic", std::string("\xd8\x1d\x25\xc9", 4) + std::string(BLCK_CONTROL_SIZE - 4, '\0')},
    };
    // The second case has the right magic, stored low byte first, but 4 + (size - 5) bytes, one
    // too few. The third has the full size and a magic off by one in its first byte. Length and
    // magic are thus tested apart.
    for (const Case& c : cases) {
        hvtest::WriteFile(path_, c.bytes);
        // A local pointer keeps control_ null, so teardown has nothing to close.
        BlckControlO* control = nullptr;
        EXPECT_EQ(BlckFileOpen(&control, path_.c_str()), 0) << c.what;
        EXPECT_EQ(control, nullptr) << c.what;
        EXPECT_TRUE(hvtest::TracedContaining("Invalid control block (")) << c.what;
    }
    BlckControlO* control = nullptr;
    EXPECT_EQ(BlckFileOpen(&control, ""), 0);
    EXPECT_EQ(BlckFileOpen(nullptr, path_.c_str()), 0);
}

TEST_F(BlckTest, BlockNumbersOutsideTheFileAreRefused) {
    open();
    allocate(2);
    void* data = nullptr;
    // Two blocks are numbered 0 and 1, so 2 is the first number past the end. It gets a different
    // message from a negative number.
    EXPECT_EQ(BlckGetBlock(&data, control_, 2), 0);
    EXPECT_TRUE(hvtest::Traced("Unallocated tId 2"));
    EXPECT_EQ(BlckGetBlock(&data, control_, -1), 0);
    EXPECT_TRUE(hvtest::Traced("Invalid tId -1"));
    EXPECT_EQ(BlckGetBlock(nullptr, control_, 0), 0);
    EXPECT_EQ(BlckGetBlock(&data, nullptr, 0), 0);
    // Pointing at the middle leaves 128 zeroed bytes on either side, so a look for a header just
    // ahead of the data stays inside the array.
    int32_t notABlock[64] = {};
    EXPECT_EQ(BlckId(&notABlock[32]), -1);
    EXPECT_EQ(BlckModifiedBlock(&notABlock[32], control_), 0);
}

TEST_F(BlckTest, DiscardedBlocksJoinTheChainAndAreHandedOutAgain) {
    open();
    allocate(10);
    // The discard order 9, 3, 5 is neither the resulting chain nor its reverse: the release links
    // these blocks from the highest number down.
    for (int32_t n : {9, 3, 5})
        ASSERT_EQ(BlckDiscardBlock(block(n), control_), 1);
    ASSERT_EQ(BlckReleaseAll(control_), 1);
    /* head 9 -> 5 -> 3 -> -1, the links stored in the blocks' first words */
    EXPECT_EQ(words({8, 12, 10 * kBlockBytes, 6 * kBlockBytes, 4 * kBlockBytes}), "10 9 5 3 -1");
    // Reopening makes the chain come from the file rather than from memory.
    reopen();
    std::vector<int32_t> handed;
    for (int i = 0; i < 3; i++) {
        void* data = nullptr;
        // Each call takes the head and moves freeHead to the link in that block's first word. The
        // block must come back zeroed although the file still holds its link and old fill.
        handed.push_back(BlckNewBlock(&data, control_));
        std::vector<unsigned char> zero(BLCK_BLOCK_SIZE, 0);
        EXPECT_EQ(memcmp(data, zero.data(), BLCK_BLOCK_SIZE), 0);
    }
    EXPECT_EQ(handed, (std::vector<int32_t>{9, 5, 3}));
    // Reused blocks do not raise the count; only blocks taken from the end do.
    EXPECT_EQ(control_->allocated, 10);
    EXPECT_EQ(control_->freeHead, -1);
    ASSERT_EQ(BlckReleaseAll(control_), 1);
}

TEST_F(BlckTest, ANewBlockPastTheEndOfTheFileReadsAsZero) {
    open();
    void* data = nullptr;
    ASSERT_EQ(BlckNewBlock(&data, control_), 0);
    ASSERT_EQ(BlckNewBlock(&data, control_), 1);
    std::vector<unsigned char> zero(BLCK_BLOCK_SIZE, 0);
    EXPECT_EQ(memcmp(data, zero.data(), BLCK_BLOCK_SIZE), 0);
    EXPECT_EQ(fileSize(), 0);
    ASSERT_EQ(BlckReleaseAll(control_), 1);
    /* neither block was marked modified, so the file holds only the control block */
    EXPECT_EQ(fileSize(), BLCK_CONTROL_SIZE);
    reopen();
    // Block 1 counts as allocated but would start at 32768, beyond the end of the file, and such a
    // read must give zeros, not an error.
    EXPECT_EQ(memcmp(block(1), zero.data(), BLCK_BLOCK_SIZE), 0);
    BlckBackoutAll(control_);
}

TEST_F(BlckTest, BackoutDropsChangesAndPutsTheControlWordsBack) {
    open();
    allocate(4);
    ASSERT_EQ(BlckDiscardBlock(block(1), control_), 1);
    ASSERT_EQ(BlckReleaseAll(control_), 1);
    ASSERT_EQ(control_->freeHead, 1);

    // This operation does the four things a back-out has to undo: a changed block, a pending
    // discard, a number taken from the chain and one taken from the end.
    unsigned char* b = block(2);
    memset(b, 0x77, 64);
    BlckModifiedBlock(b, control_);
    BlckDiscardBlock(block(3), control_);
    void* data = nullptr;
    EXPECT_EQ(BlckNewBlock(&data, control_), 1); /* from the chain */
    EXPECT_EQ(BlckNewBlock(&data, control_), 4); /* from the end */
    BlckModifiedBlock(data, control_);
    ASSERT_EQ(BlckBackoutAll(control_), 1);

    EXPECT_EQ(control_->allocated, 4);
    EXPECT_EQ(control_->freeHead, 1);
    EXPECT_EQ(block(2)[0], 0x42);
    BlckBackoutAll(control_);
    EXPECT_EQ(fileSize(), 5L * kBlockBytes);
    /* the numbers a backed-out operation took are handed out again */
    EXPECT_EQ(BlckNewBlock(&data, control_), 1);
    EXPECT_EQ(BlckNewBlock(&data, control_), 4);
    // Block 3 is not offered, because its discard was backed out; after 1 and 4 the next number is
    // 5, which makes the count 6.
    EXPECT_EQ(BlckNewBlock(&data, control_), 5);
    ASSERT_EQ(BlckReleaseAll(control_), 1);
    reopen();
    EXPECT_EQ(control_->allocated, 6);
    EXPECT_EQ(control_->freeHead, -1);
}

TEST_F(BlckTest, CloseWritesNoCachedBlock) {
    open();
    allocate(2);
    unsigned char* b = block(1);
    memset(b, 0x66, 32);
    BlckModifiedBlock(b, control_);
    void* data = nullptr;
    ASSERT_EQ(BlckNewBlock(&data, control_), 2);
    BlckModifiedBlock(data, control_);
    ASSERT_EQ(BlckFileClose(&control_), 1);
    EXPECT_EQ(control_, nullptr);
    // The control block plus blocks 0 and 1. Neither the change to block 1 nor the new block 2
    // reached the file.
    EXPECT_EQ(fileSize(), 3L * kBlockBytes);
    EXPECT_EQ(words({8, 2 * kBlockBytes}), "2 " + std::to_string(0x41414141));
    open();
    EXPECT_EQ(control_->allocated, 2);
}

TEST_F(BlckTest, ABlockFlushedEarlyAndThenBackedOutKeepsTheChainWhole) {
    open();
    allocate(3);
    BlckDiscardBlock(block(0), control_);
    ASSERT_EQ(BlckReleaseAll(control_), 1);
    void* data = nullptr;
    ASSERT_EQ(BlckNewBlock(&data, control_), 0);
    memset(data, 0x55, BLCK_BLOCK_SIZE);
    // The early flush overwrites the link in block 0's first word on disk. The back-out returns
    // block 0 to the chain, so it must also write the link -1 again; otherwise the next allocation
    // would take 0x55555555 as the new head.
    ASSERT_EQ(BlckFlushBlock(control_, data), 1);
    ASSERT_EQ(BlckBackoutAll(control_), 1);
    EXPECT_EQ(words({12, kBlockBytes}), "0 -1");
    EXPECT_EQ(BlckNewBlock(&data, control_), 0);
    EXPECT_EQ(control_->freeHead, -1);
    ASSERT_EQ(BlckReleaseAll(control_), 1);
}

/* The block file's descriptor made to point at another open file. */
void replaceDescriptor(BlckControlO* control, const char* path, int flags) {
    // This is the POSIX open, as the function is outside the fixture. dup2 keeps the descriptor's
    // number, so the control block goes on using it unaware of the switch.
    int other = open(path, flags);
    ASSERT_GE(other, 0);
    ASSERT_GE(dup2(other, BlckDescriptor(control)), 0);
    ::close(other);
}

TEST_F(BlckTest, AFailedBlockWriteFailsTheRelease) {
    open();
    allocate(3);
    unsigned char* b = block(1);
    memset(b, 0x99, 16);
    BlckModifiedBlock(b, control_);
    BlckDiscardBlock(block(2), control_);
    // On Linux, writes to /dev/full fail with ENOSPC, so both the changed block and the link of
    // the discarded one are refused.
    replaceDescriptor(control_, "/dev/full", O_RDWR);
    EXPECT_EQ(BlckReleaseAll(control_), 0);
    EXPECT_TRUE(hvtest::TracedContaining("Failed to write block 1"));
    /* the discarded block whose link could not be written stays off the chain */
    EXPECT_EQ(control_->freeHead, -1);
    // The control block still counts as unwritten after the failed release.
    EXPECT_EQ(control_->modified, 1);

    b = block(1);
    BlckModifiedBlock(b, control_);
    // Flushing a single block must report the failure just as the release does.
    EXPECT_EQ(BlckFlushBlock(control_, b), 0);
    BlckBackoutAll(control_);
}

TEST_F(BlckTest, AShortWriteIsContinuedAndItsFailureReported) {
    open();
    allocate(2);
    /* The file may grow to the middle of block 2: the write of block 2 comes back short,
     * and its continuation fails. */
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // The limit is 49152 + 1000 bytes, so 1000 bytes of block 2 fit and the rest fails with EFBIG;
    // without ignoring SIGXFSZ the signal would end the process. The hard limit is kept so that
    // the soft one can be raised again.
    struct rlimit limit = {rlim_t(3 * kBlockBytes + 1000), before.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    void* data = nullptr;
    ASSERT_EQ(BlckNewBlock(&data, control_), 2);
    memset(data, 0x31, BLCK_BLOCK_SIZE);
    BlckModifiedBlock(data, control_);
    EXPECT_EQ(BlckReleaseAll(control_), 0);
    EXPECT_TRUE(hvtest::TracedContaining("Failed to write block 2"));
    /* a write that fits is still done whole */
    unsigned char* b = block(1);
    memset(b, 0x32, BLCK_BLOCK_SIZE);
    BlckModifiedBlock(b, control_);
    // Success here also shows that the failed block 2 is not tried again, since it would still
    // exceed the limit.
    EXPECT_EQ(BlckReleaseAll(control_), 1);
    setrlimit(RLIMIT_FSIZE, &before);
    // The first and last words of block 1, at 32768 and 49148, show that the write covered the
    // whole block.
    EXPECT_EQ(words({2 * kBlockBytes, 3 * kBlockBytes - 4}),
              std::to_string(0x32323232) + " " + std::to_string(0x32323232));
}

TEST_F(BlckTest, AFailedReadOfTheFreeChainLinkFailsNewBlock) {
    open();
    allocate(3);
    BlckDiscardBlock(block(1), control_);
    ASSERT_EQ(BlckReleaseAll(control_), 1);
    // Reads on a write-only descriptor fail, so the link of block 1 cannot be fetched. The head
    // must stay at 1, or the chain would be lost.
    replaceDescriptor(control_, path_.c_str(), O_WRONLY);
    void* data = nullptr;
    EXPECT_EQ(BlckNewBlock(&data, control_), -1);
    EXPECT_EQ(control_->freeHead, 1);
    EXPECT_TRUE(hvtest::TracedContaining("Failed to read free chain link of block 1"));
    BlckBackoutAll(control_);
}

TEST_F(BlckTest, TheOwnersHookSeesEveryOperationBeginAndEnd) {
    open();
    std::vector<int32_t> events;
    // A lambda without captures converts to a plain function pointer, so the vector has to travel
    // as the cookie.
    auto hook = [](void* cookie, int32_t event) {
        static_cast<std::vector<int32_t>*>(cookie)->push_back(event);
    };
    ASSERT_EQ(BlckSetOperationHook(control_, hook, &events), 1);
    allocate(1);
    block(0);
    block(0);
    BlckBackoutAll(control_);
    BlckReleaseAll(control_); /* no operation open: nothing to report */
    // allocate(1) gives the first begin and release. The two fetches of block 0 share one
    // operation, hence a single begin before the back-out.
    EXPECT_EQ(events, (std::vector<int32_t>{BLCK_OP_BEGIN, BLCK_OP_RELEASE, BLCK_OP_BEGIN, BLCK_OP_BACKOUT}));
    // The file stays open until teardown, after events is gone, so the hook must be removed first.
    BlckSetOperationHook(control_, nullptr, nullptr);
}

TEST_F(BlckTest, AnOlderControlBlockIsTranslatedWhenRebuilt) {
    ASSERT_EQ(BlckInitialize(), 1);
    ASSERT_EQ(BlckInitialize(), 1); /* again: harmless */
    // Mirrors the older layout, where the handle is a 32-bit integer; the current control block
    // has a pointer in fileHandle.
    struct LegacyControl {
        int32_t words[5];
        int32_t handle;
        void* cache;
        unsigned char userData[BLCK_USER_DATA_SIZE];
    };
    LegacyControl* legacy = nullptr;
    ASSERT_EQ(ObjCreateInternal(reinterpret_cast<void**>(&legacy), OBJ_SIZE_UNSPECIFIED, BLCK_CONTROL_MAGIC,
                                BLCK_CONTROL_LEGACY_FORMAT, nullptr, MemGetDefaultPoolId()),
              1);
    int32_t words[5] = {int32_t(0xc9251dd9u), kBlockBytes, 12, 7, 1};
    memcpy(legacy->words, words, sizeof words);
    // A handle number means nothing in a rebuilt object, so this 99 must not survive: fileHandle
    // is expected to be null.
    legacy->handle = 99;
    memcpy(legacy->userData, "described", 10);
    std::vector<unsigned char> stream(ObjSerializedSize(legacy) + 16);
    ASSERT_GT(ObjSerializeToMemorySized(legacy, stream.data(), int32_t(stream.size())), 0);
    ObjRelease(&legacy);

    void* rebuilt = nullptr;
    ASSERT_GT(ObjReconstructFromMemorySized(&rebuilt, stream.data(), int32_t(stream.size())), 0);
    ASSERT_NE(rebuilt, nullptr);
    // The rebuilt object carries the current format, not the one it was serialized with, so
    // casting it to BlckControlO is valid.
    EXPECT_STREQ(ObjGetDescriptor(rebuilt), BLCK_CONTROL_FORMAT);
    auto* control = static_cast<BlckControlO*>(rebuilt);
    EXPECT_EQ(control->fileMagic, 0xc9251dd9u);
    EXPECT_EQ(control->allocated, 12);
    EXPECT_EQ(control->freeHead, 7);
    EXPECT_EQ(control->fileHandle, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(control->userData), "described");
    ObjRelease(&rebuilt);
}

} // namespace
