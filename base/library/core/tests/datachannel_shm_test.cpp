// Shared-memory data channels: the segment and its control area, the handshake, the ring of
// sections, end of media, the order check and the clean-up of what the creator made. The
// acceptor runs in a forked child that hands itself the connect message the creator sends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "../datachannelint.h"
#include "core/datachannel.h"
#include "core/list.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/trace.h"
#include "coretest.h"
#include "datachanneltest.h"
#include "hvtest.h"
#include "messages/msgtypes.h"

namespace {

DataChannelShmemQualifierO* qualifierOf(DataChannelO* channel) {
    return static_cast<DataChannelShmemQualifierO*>(channel->qualifier);
}

bool segmentExists(int id) {
    shmid_ds ds{};
    return shmctl(id, IPC_STAT, &ds) == 0;
}

bool semaphoreSetExists(int id) {
    semid_ds ds{};
    return semctl(id, 0, IPC_STAT, &ds) == 0;
}

/* Calls a transfer operation until it gives something other than DC_RETRY (heartbeats, waits
 * that reached the heartbeat). */
int32_t untilDone(const std::function<int32_t()>& call) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int32_t result = DC_RETRY;
    while (result == DC_RETRY && std::chrono::steady_clock::now() < end)
        result = call();
    return result;
}

class ShmChannel : public dctest::ChannelTest {
protected:
    void SetUp() override {
        ChannelTest::SetUp();
        ASSERT_EQ(1, MsgCreateAddress(&peer_, MsgGetMachineName(MsgLocalAddress()), 4242));
    }
    void TearDown() override {
        if (child_ > 0) {
            kill(child_, SIGKILL);
            hvtest::WaitExit(child_);
        }
        DataChannelRelease(&channel_);
        ObjRelease(&peer_);
        ChannelTest::TearDown();
    }

    void create(int32_t sends, int32_t blockSize, ListO* options = nullptr) {
        ASSERT_EQ(1, DataChannelCreateTyped(&channel_, peer_, DATA_CHANNEL_SHMEM, sends, 0, blockSize,
                                            nullptr, options));
        ASSERT_EQ(DATA_CHANNEL_SHMEM, DataChannelType(channel_));
        segment_ = qualifierOf(channel_)->segmentId;
        set_ = qualifierOf(channel_)->semaphoreId;
    }

    /* The acceptor, in a child: waits until the creator waits for it, accepts the connect
     * message the creator sent, then runs body with its channel; body's result is the exit code. */
    void startAcceptor(const std::function<int(DataChannelO*)>& body, int32_t statistics = 0) {
        DataChannelO* creator = channel_;
        child_ = hvtest::StartChild([creator, body, statistics] {
            DataChannelShmemQualifierO* q = qualifierOf(creator);
            if (!hvtest::WaitFor([&] { return semctl(q->semaphoreId, 0, GETNCNT) > 0; }))
                return 90;
            DataConnectShmemQualifierO* keys = nullptr;
            ObjCreate(&keys, DataConnectShmemQualifierO, DATA_CONNECT_SHMEM_QUALIFIER_MAGIC,
                      DATA_CONNECT_SHMEM_QUALIFIER_FORMAT, MemGetDefaultPoolId());
            keys->segmentId = q->segmentId;
            keys->semaphoreId = q->semaphoreId;
            keys->sections = q->sections;
            MsgMessageO* message = dctest::ConnectMessage(DATA_CHANNEL_SHMEM, !creator->sends,
                                                          creator->blockSize, 0, keys, statistics);
            DataChannelO* channel = nullptr;
            if (DataChannelAcceptConnection(&channel, message) != 1)
                return 91;
            int result = body(channel);
            DataChannelRelease(&channel);
            return result;
        });
        ASSERT_GT(child_, 0);
    }

    int endAcceptor() {
        int status = hvtest::WaitExit(child_, std::chrono::seconds(60));
        child_ = -1;
        return status;
    }

    void connect() {
        ASSERT_EQ(DC_OK, untilDone([&] { return DataChannelConnect(channel_); }));
    }

    MsgAddressO* peer_ = nullptr;
    DataChannelO* channel_ = nullptr;
    int child_ = -1;
    int segment_ = -1;
    int set_ = -1;
};

TEST_F(ShmChannel, SegmentSizeSectionsAndPrivateModes) {
    const struct {
        int32_t blockSize;
        const char* totalBuffer; /* null: the default of four sections */
        int32_t sections;
        int64_t segmentSize;
    } cases[] = {
        {32768, nullptr, 4, 133464},
        {65536, nullptr, 4, 264536},
        {32768, "200000", 5, 166824}, /* (200000 - 24) / 33360 = 5 whole sections */
        {4096, "9400", 2, 9400},      /* exactly two sections of 4688 and the control area */
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blockSize);
        ListO* options =
            c.totalBuffer != nullptr ? dctest::DeviceOptions("Total Buffer Size", c.totalBuffer) : nullptr;
        create(0, c.blockSize, options);
        if (options != nullptr)
            ObjRelease(&options);
        DataChannelShmemQualifierO* q = qualifierOf(channel_);
        EXPECT_EQ(c.sections, q->sections);
        EXPECT_EQ(c.blockSize + 592, q->sectionSize);
        EXPECT_EQ(80, q->headerArea);
        shmid_ds segment{};
        ASSERT_EQ(0, shmctl(segment_, IPC_STAT, &segment));
        EXPECT_EQ(c.segmentSize, int64_t(segment.shm_segsz));
        EXPECT_EQ(0600u, segment.shm_perm.mode & 0777u) << "only the owner may attach";
        semid_ds set{};
        ASSERT_EQ(0, semctl(set_, 0, IPC_STAT, &set));
        EXPECT_EQ(2u, set.sem_nsems);
        EXPECT_EQ(0600u, set.sem_perm.mode & 0777u) << "only the owner may signal";
        int64_t ahead = 0;
        EXPECT_EQ(1, DataChannelGetReadAhead(&ahead, channel_));
        EXPECT_EQ(int64_t(c.sections) * (c.blockSize + 592), ahead);
        /* Released before any acceptor came: nothing else would ever remove them. */
        DataChannelRelease(&channel_);
        EXPECT_FALSE(segmentExists(segment_));
        EXPECT_FALSE(semaphoreSetExists(set_));
    }
}

TEST_F(ShmChannel, RoomForOneSectionOnlyFallsBackToTcp) {
    ListO* options =
        dctest::DeviceOptions("Total Buffer Size", "33500"); /* one section of 33360 and the control area */
    ASSERT_EQ(1, DataChannelCreateTyped(&channel_, peer_, DATA_CHANNEL_SHMEM, 1, 0, 32768, nullptr, options));
    ObjRelease(&options);
    EXPECT_EQ(DATA_CHANNEL_TCP, DataChannelType(channel_));
    EXPECT_TRUE(dctest::WasLogged(DATA_LOG_USING_SOCKET));
    EXPECT_FALSE(dctest::WasLogged(DATA_LOG_FORCED_SOCKET));
    /* The shared-memory calls refuse a channel of another type. */
    EXPECT_EQ(-1, DataChannelGetSectionNumber(channel_));
    EXPECT_EQ(0, DataChannelSetSectionNumber(channel_, 0));
    EXPECT_EQ(nullptr, DataChannelGetLastSection(channel_));
    EXPECT_EQ(0, DataChannelSetEOM(channel_, 1));
}

TEST_F(ShmChannel, SharedMemoryThatCannotBeHadFallsBackToTcp) {
    /* 2^40 bytes: more sections than a semaphore can count (32767) */
    ListO* options = dctest::DeviceOptions("Total Buffer Size", "1099511627776");
    ASSERT_EQ(1, DataChannelCreateTyped(&channel_, peer_, DATA_CHANNEL_SHMEM, 1, 0, 32768, nullptr, options));
    ObjRelease(&options);
    EXPECT_EQ(DATA_CHANNEL_TCP, DataChannelType(channel_));
    ASSERT_EQ(2u, dctest::Logged().size());
    EXPECT_EQ(DATA_LOG_SHM_ALLOCATE_FAILED, dctest::Logged()[0].id);
    EXPECT_EQ(80, dctest::Logged()[0].level & 0x7f);
    EXPECT_EQ(DATA_LOG_USING_SOCKET, dctest::Logged()[1].id);
}

TEST_F(ShmChannel, CleanupRemovesWhatWouldOutliveTheProcess) {
    create(1, 4096);
    EXPECT_EQ(1, DataChannelCleanup());
    EXPECT_FALSE(segmentExists(segment_));
    EXPECT_FALSE(semaphoreSetExists(set_));
    DataChannelRelease(&channel_); /* after the clean-up there is nothing left to remove */
}

TEST_F(ShmChannel, SemaphoreOperationsAndARemovedSet) {
    create(1, 4096);
    DataChannelShmemQualifierO* q = qualifierOf(channel_);
    EXPECT_EQ(1, DataSemaphoreRaise(q, 1));
    EXPECT_EQ(1, semctl(set_, 1, GETVAL));
    int32_t waited = 0;
    int64_t elapsed = 0;
    EXPECT_EQ(DC_OK, DataSemaphoreWait(q, 1, &waited, &elapsed));
    EXPECT_EQ(0, waited) << "a count was there: no wait";
    EXPECT_EQ(0, semctl(set_, 1, GETVAL));
    EXPECT_EQ(0, DataSemaphoreRaise(nullptr, 0));
    EXPECT_EQ(DC_FAILED, DataSemaphoreWait(nullptr, 0, nullptr, nullptr));
    /* The process manager removes the set of a process that died: waits and raises fail. */
    ASSERT_EQ(0, semctl(set_, 0, IPC_RMID));
    EXPECT_EQ(DC_FAILED, DataSemaphoreWait(q, 0, &waited, &elapsed));
    EXPECT_EQ(0, DataSemaphoreRaise(q, 0));
    EXPECT_TRUE(hvtest::TracedContaining("Failed to raise sempahore 0"));
}

TEST_F(ShmChannel, AcceptRefusesKeysThatDoNotMatchTheSegment) {
    create(1, 4096);
    DataChannelShmemQualifierO* q = qualifierOf(channel_);
    const struct {
        const char* what;
        int32_t blockSize, sections, segment, set;
        const char* trace;
    } cases[] = {
        {"more sections than the segment holds", 4096, q->sections + 1, segment_, set_, "does not match"},
        {"larger blocks than the segment holds", 8192, q->sections, segment_, set_, "does not match"},
        {"more sections than a semaphore counts", 16, 40000, segment_, set_, "does not match"},
        {"no such segment", 4096, q->sections, -1, set_, "does not match"},
        {"a segment for a set", 4096, q->sections, set_ + 1000000, set_, "does not match"},
        {"no keys at all", 4096, 0, 0, 0, "No keys passed with shmem connect message"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        hvtest::TracedLines().clear();
        DataConnectShmemQualifierO* keys = nullptr;
        if (c.sections != 0) {
            ObjCreate(&keys, DataConnectShmemQualifierO, DATA_CONNECT_SHMEM_QUALIFIER_MAGIC,
                      DATA_CONNECT_SHMEM_QUALIFIER_FORMAT, MemGetDefaultPoolId());
            keys->segmentId = c.segment;
            keys->semaphoreId = c.set;
            keys->sections = c.sections;
        }
        MsgMessageO* message = dctest::ConnectMessage(DATA_CHANNEL_SHMEM, 0, c.blockSize, 0, keys);
        DataChannelO* accepted = nullptr;
        EXPECT_EQ(0, DataChannelAcceptConnection(&accepted, message));
        EXPECT_EQ(nullptr, accepted);
        EXPECT_TRUE(hvtest::TracedContaining(c.trace));
        ObjRelease(&message);
    }
    EXPECT_EQ(0, semctl(set_, 0, GETVAL)) << "no signal was raised for a refused connection";
}

TEST_F(ShmChannel, HandshakeControlAreaAndBlocksInOrder) {
    constexpr int32_t kBlockSize = 4096;
    constexpr int32_t kBlocks = 10;
    create(1, kBlockSize);
    startAcceptor([](DataChannelO* channel) {
        for (int32_t i = 0; i < kBlocks; i++) {
            void* block = nullptr;
            if (untilDone([&] { return DataChannelGetReceiveBuffer(&block, channel); }) != DC_OK)
                return 10 + i;
            auto* h = static_cast<uint8_t*>(block);
            int32_t used = 0;
            int32_t offset = 0;
            DataBlockGetBytesUsed(h, &used);
            DataBlockGetOffset(h, &offset);
            if (used != 100 + i || offset != i || int32_t(DataGet32(h + 12)) != i)
                return 30 + i;
            for (int32_t j = 0; j < used; j++)
                if (h[80 + offset + j] != uint8_t(i * 7 + j))
                    return 50 + i;
            DataChannelReleaseBuffer(block, channel);
        }
        void* last = nullptr;
        if (untilDone([&] { return DataChannelGetReceiveBuffer(&last, channel); }) != DC_CLOSED)
            return 70;
        if (channel->state != DATA_CHANNEL_STATE_PEER_CLOSED)
            return 71;
        DataChannelReleaseBuffer(last, channel);
        return 0;
    });
    connect();
    DataChannelShmemQualifierO* q = qualifierOf(channel_);
    EXPECT_EQ(DATA_CHANNEL_STATE_CONNECTED, channel_->state);
    EXPECT_EQ(child_, q->peerPid);
    const uint8_t* control = q->address + int64_t(q->sections) * q->sectionSize;
    EXPECT_EQ(uint64_t(child_), DataGet64(control));
    EXPECT_EQ(0u, DataGet64(control + 8));
    EXPECT_EQ(0u, DataGet64(control + 16)) << "end of media cleared by the acceptor";
    EXPECT_EQ(-1, q->segmentId) << "marked for removal once both are attached";
    shmid_ds ds{};
    ASSERT_EQ(0, shmctl(segment_, IPC_STAT, &ds));
    EXPECT_NE(0, ds.shm_perm.mode & SHM_DEST);

    for (int32_t i = 0; i < kBlocks; i++) {
        void* block = nullptr;
        ASSERT_EQ(DC_OK, untilDone([&] { return DataChannelGetSendBuffer(&block, channel_); }));
        auto* h = static_cast<uint8_t*>(block);
        const uint8_t* section = q->address + int64_t(i % q->sections) * q->sectionSize;
        auto data = reinterpret_cast<uintptr_t>(h + 80);
        EXPECT_EQ(0u, data % 512);
        EXPECT_EQ((reinterpret_cast<uintptr_t>(section) + 592) / 512 * 512, data);
        if (i == 0) {
            EXPECT_EQ(1, DataChannelGetSectionNumber(channel_));
            EXPECT_EQ(block, DataChannelGetLastSection(channel_)) << "the block just handed out";
            EXPECT_EQ(0, DataChannelGetSectionNumber(channel_));
            EXPECT_EQ(0, DataChannelSetSectionNumber(channel_, q->sections));
            EXPECT_EQ(0, DataChannelSetSectionNumber(channel_, -1));
            ASSERT_EQ(1, DataChannelSetSectionNumber(channel_, 1));
        }
        EXPECT_EQ(uint32_t(i), DataGet32(h + 12));
        DataBlockSetBytesUsed(h, 100 + i);
        DataBlockSetOffset(h, i);
        for (int32_t j = 0; j < 100 + i; j++)
            h[80 + i + j] = uint8_t(i * 7 + j);
        ASSERT_EQ(DC_OK, DataChannelSendBuffer(&block, channel_));
        EXPECT_EQ(nullptr, block);
    }
    void* last = nullptr;
    ASSERT_EQ(DC_OK, untilDone([&] { return DataChannelGetSendBuffer(&last, channel_); }));
    EXPECT_EQ(1, DataChannelSetFlag(channel_, last, DATA_BLOCK_FLAG_CLOSE, 1));
    ASSERT_EQ(DC_OK, DataChannelSendBuffer(&last, channel_));
    EXPECT_EQ(0, endAcceptor());
    EXPECT_TRUE(semaphoreSetExists(set_))
        << "a receiver that saw the close flag leaves the set to the sender";
    DataChannelRelease(&channel_);
    EXPECT_FALSE(semaphoreSetExists(set_));
    EXPECT_FALSE(segmentExists(segment_));
}

TEST_F(ShmChannel, BadBlocksFailTheTransfer) {
    const struct {
        const char* what;
        int32_t log;
        bool skipSection; /* the sender skips a section: the receiver meets a stale block */
    } cases[] = {
        {"skipped block", DATA_LOG_LOST_SYNC, true},
        {"block longer than its data area", DATA_LOG_INVALID_LENGTH, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dctest::Logged().clear();
        create(0, 4096);
        bool skip = c.skipSection;
        /* The receiver names the moment it has met the bad block by this file. */
        const std::string met = testing::TempDir() + "shm-bad-met." + std::to_string(getpid());
        unlink(met.c_str());
        startAcceptor([skip, met](DataChannelO* channel) {
            for (int32_t i = 0; i < 2; i++) {
                void* block = nullptr;
                if (untilDone([&] { return DataChannelGetSendBuffer(&block, channel); }) != DC_OK)
                    return 10;
                DataBlockSetBytesUsed(block, 10);
                if (i == 1 && !skip)
                    DataBlockSetOffset(block, 4096 - 9);
                if (DataChannelSendBuffer(&block, channel) != DC_OK)
                    return 11;
                if (skip)
                    DataChannelSetSectionNumber(channel, 2);
            }
            /* The sender's release removes the set: not before the receiver has released the
             * good block and met the bad one. (Its full count says too little: a receiver that
             * finds both blocks sent may claim them in one step, before it releases the first.) */
            return hvtest::WaitFor([&] { return access(met.c_str(), F_OK) == 0; }) ? 0 : 12;
        });
        connect();
        void* block = nullptr;
        ASSERT_EQ(DC_OK, untilDone([&] { return DataChannelGetReceiveBuffer(&block, channel_); }));
        EXPECT_EQ(1, DataChannelReleaseBuffer(block, channel_));
        hvtest::StartRecordingTrace();
        EXPECT_EQ(DC_FAILED, untilDone([&] { return DataChannelGetReceiveBuffer(&block, channel_); }));
        hvtest::WriteFile(met, "");
        EXPECT_EQ(0, endAcceptor());
        unlink(met.c_str());
        EXPECT_TRUE(dctest::WasLogged(c.log));
        if (c.skipSection) {
            EXPECT_TRUE(hvtest::TracedContaining("Data channel has lost syncronization"));
        }
        DataChannelRelease(&channel_);
        EXPECT_FALSE(semaphoreSetExists(set_));
    }
}

TEST_F(ShmChannel, EndOfMediaWhileTheSenderWaitsForASection) {
    create(0, 4096);
    startAcceptor(
        [](DataChannelO* channel) {
            auto* words = static_cast<int32_t*>(channel->statistics.data);
            if (words == nullptr)
                return 9;
            /* Once the creator has put the four free sections up, none of them costs a wait. */
            auto* q = qualifierOf(channel);
            if (!hvtest::WaitFor([&] { return semctl(q->semaphoreId, 0, GETVAL) == 4; }))
                return 8;
            for (int32_t i = 0; i < 4; i++) {
                void* block = nullptr;
                if (untilDone([&] { return DataChannelGetSendBuffer(&block, channel); }) != DC_OK)
                    return 10 + i;
                DataChannelSendBuffer(&block, channel);
            }
            if (words[DATA_STATS_BLOCKED] != 0)
                return 20; /* the four free sections are had without waiting */
            void* fifth = nullptr;
            if (untilDone([&] { return DataChannelGetSendBuffer(&fifth, channel); }) != DC_EOM ||
                fifth == nullptr)
                return 21;
            return words[DATA_STATS_BLOCKED] >= 1 ? 0 : 22;
        },
        1);
    connect();
    DataChannelShmemQualifierO* q = qualifierOf(channel_);
    /* All four sections are full and the sender waits for a fifth. */
    ASSERT_TRUE(hvtest::WaitFor([&] {
        return semctl(q->semaphoreId, 1, GETVAL) == 4 && semctl(q->semaphoreId, 0, GETNCNT) > 0;
    })) << "sender: "
        << endAcceptor();
    EXPECT_EQ(1, DataChannelSetEOM(channel_, 1));
    EXPECT_EQ(1u, DataGet64(q->eomFlag));
    void* block = nullptr;
    EXPECT_EQ(DC_EOM, untilDone([&] { return DataChannelGetReceiveBuffer(&block, channel_); }));
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(1, DataChannelReleaseBuffer(block, channel_));
    EXPECT_EQ(0, endAcceptor());
    EXPECT_EQ(1, DataChannelSetEOM(channel_, -1));
    EXPECT_EQ(~uint64_t(0), DataGet64(q->eomFlag)) << "sign-extended to 64 bits";
}

/* The ends' running counts lie before section 0's header. They only spare
 * semaphore operations: counts that lie (behind the truth, ahead of it by a little or by a
 * lot) change nothing about what is handed out, and every section stays accounted for. */
TEST_F(ShmChannel, RunningCountsSitBeforeTheFirstHeaderAndOnlyEverSpareTime) {
    constexpr int32_t kBlocks = 3;
    create(0, 4096);
    startAcceptor([](DataChannelO* channel) {
        for (int32_t i = 0; i < kBlocks; i++) {
            void* block = nullptr;
            if (untilDone([&] { return DataChannelGetSendBuffer(&block, channel); }) != DC_OK)
                return 10 + i;
            DataBlockSetBytesUsed(block, 100 + i);
            memset(static_cast<uint8_t*>(block) + 80, 'a' + i, size_t(100 + i));
            if (DataChannelSendBuffer(&block, channel) != DC_OK)
                return 20 + i;
        }
        for (;;)
            pause(); /* keeps the set: the creator goes on waiting on it */
        return 0;
    });
    connect();
    DataChannelShmemQualifierO* q = qualifierOf(channel_);
    auto* sent = reinterpret_cast<volatile uint64_t*>(q->address);
    auto* returned = reinterpret_cast<volatile uint64_t*>(q->address + 64);
    auto* senderClaimed = reinterpret_cast<volatile uint64_t*>(q->address + 128);
    ASSERT_GE(static_cast<uint8_t*>(DataChannelGetLastSection(channel_)) - q->address, 256)
        << "the counts must not reach section 0's header";
    ASSERT_EQ(1, DataChannelSetSectionNumber(channel_, 0));
    ASSERT_TRUE(hvtest::WaitFor([&] { return *sent == kBlocks; })) << "sender: " << endAcceptor();

    /* Behind: nothing seems there, yet the block is; ahead by 997; ahead by 2 within the ring. */
    const uint64_t lies[kBlocks] = {0, 1000, 5};
    for (int32_t i = 0; i < kBlocks; i++) {
        SCOPED_TRACE(i);
        *sent = lies[i];
        void* block = nullptr;
        ASSERT_EQ(DC_OK, untilDone([&] { return DataChannelGetReceiveBuffer(&block, channel_); }));
        auto* h = static_cast<uint8_t*>(block);
        EXPECT_EQ(uint32_t(i), DataGet32(h + DATA_BLOCK_SEQUENCE_AT));
        EXPECT_EQ(uint32_t(100 + i), DataGet32(h + DATA_BLOCK_BYTES_USED_AT));
        EXPECT_EQ('a' + i, h[80]);
        EXPECT_EQ(1, DataChannelReleaseBuffer(block, channel_));
        EXPECT_EQ(uint64_t(i + 1), *returned);
    }
    /* Free sections are on the semaphore or claimed by the sender and not yet used. */
    EXPECT_EQ(q->sections, semctl(set_, 0, GETVAL) + int32_t(*senderClaimed - kBlocks));
    EXPECT_EQ(0, semctl(set_, 1, GETVAL)) << "every full section was taken once";
    /* The count says more blocks are there than were sent: the semaphore still decides. */
    *sent = 1000;
    ASSERT_EQ(1, DataChannelSetHeartBeat(channel_, 1));
    void* none = nullptr;
    EXPECT_EQ(DC_RETRY, DataChannelGetReceiveBuffer(&none, channel_)); /* the heartbeat due at once */
    EXPECT_EQ(DC_RETRY, DataChannelGetReceiveBuffer(&none, channel_)); /* the wait reached it */
    EXPECT_EQ(nullptr, none);
}

/* An end with nothing to take sleeps on its semaphore, and a single call's sleep ends for the
 * one thing it waits for: the peer's block (a receiver) or given-back section (a sender), and
 * the removal of the set that the process manager makes when the peer dies. The heartbeat is
 * set far off, so only those events can end the sleep. */
TEST_F(ShmChannel, ASleepingEndWakesForItsPeersBlockAndForItsPeersDeath) {
    for (int32_t sends : {0, 1}) {
        SCOPED_TRACE(sends ? "the creator sends" : "the creator receives");
        create(sends, 4096);
        /* The semaphore the creator sleeps on: free sections for a sender, full ones else. */
        const int32_t sleepsOn = sends ? 0 : 1;
        startAcceptor([sleepsOn](DataChannelO* channel) {
            auto* q = qualifierOf(channel);
            auto creatorSleeps = [&] { return semctl(q->semaphoreId, sleepsOn, GETNCNT) > 0; };
            if (!hvtest::WaitFor(creatorSleeps))
                return 10;
            void* block = nullptr;
            if (channel->sends) {
                if (untilDone([&] { return DataChannelGetSendBuffer(&block, channel); }) != DC_OK)
                    return 11;
                DataBlockSetBytesUsed(block, 7);
                if (DataChannelSendBuffer(&block, channel) != DC_OK)
                    return 12;
            } else {
                if (untilDone([&] { return DataChannelGetReceiveBuffer(&block, channel); }) != DC_OK)
                    return 13;
                if (DataChannelReleaseBuffer(block, channel) != 1)
                    return 14;
            }
            if (!hvtest::WaitFor(creatorSleeps))
                return 15;
            /* What the process manager does once this process has died. */
            return semctl(q->semaphoreId, 0, IPC_RMID) == 0 ? 0 : 16;
        });
        connect();
        if (sends) {
            for (int32_t i = 0; i < qualifierOf(channel_)->sections; i++) {
                void* block = nullptr;
                ASSERT_EQ(DC_OK, untilDone([&] { return DataChannelGetSendBuffer(&block, channel_); }));
                DataBlockSetBytesUsed(block, 7);
                ASSERT_EQ(DC_OK, DataChannelSendBuffer(&block, channel_));
            }
        }
        ASSERT_EQ(1, DataChannelSetHeartBeat(channel_, 3600));
        void* block = nullptr;
        auto take = [&] {
            return sends ? DataChannelGetSendBuffer(&block, channel_)
                         : DataChannelGetReceiveBuffer(&block, channel_);
        };
        EXPECT_EQ(DC_RETRY, take()) << "the heartbeat due at once";
        ASSERT_EQ(DC_OK, take()) << "one sleep, ended by the peer's block";
        ASSERT_NE(nullptr, block);
        if (sends) {
            EXPECT_EQ(DC_OK, DataChannelSendBuffer(&block, channel_));
        } else {
            EXPECT_EQ(7u, DataGet32(static_cast<uint8_t*>(block) + DATA_BLOCK_BYTES_USED_AT));
            EXPECT_EQ(1, DataChannelReleaseBuffer(block, channel_));
        }
        EXPECT_EQ(DC_FAILED, take()) << "one sleep, ended by the removal of the set";
        EXPECT_EQ(0, endAcceptor());
        DataChannelRelease(&channel_);
    }
}

TEST_F(ShmChannel, KilledAcceptorFailsAtTheNextHeartbeat) {
    create(0, 4096);
    startAcceptor([](DataChannelO*) {
        for (;;)
            pause();
        return 0;
    });
    connect();
    ASSERT_EQ(1, DataChannelSetHeartBeat(channel_, 1));
    kill(child_, SIGKILL);
    EXPECT_EQ(128 + SIGKILL, endAcceptor());
    hvtest::StartRecordingTrace();
    void* block = nullptr;
    EXPECT_EQ(DC_FAILED, untilDone([&] { return DataChannelGetReceiveBuffer(&block, channel_); }));
    EXPECT_TRUE(hvtest::TracedContaining("Other process has died unexpectedly"));
}

} // namespace
