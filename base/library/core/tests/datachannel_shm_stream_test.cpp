// A 1 GiB stream over a shared-memory data channel between two real processes that meet
// through the communications manager of a running machine (the process manager adopts
// both): both sides pipe what they moved into sha256sum, and
// ipcs shows the private segment and semaphore set while the stream runs and neither after.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include <chrono>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/datachannel.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/procbase.h"
#include "core/timeout.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"

namespace {

constexpr int32_t kBlockSize = 256 * 1024;
// 4096 blocks of kBlockSize exactly, so the sender's loop ends on the full size and also hits
// kStream / 2 exactly, at block 2048.
constexpr int64_t kStream = int64_t(1) << 30;
constexpr int32_t kDoneType = 5000; /* the receiver has everything */

// Must be set before the children start, since they take their copy of it at that moment.
std::string gDir; /* the test's home: notes and digests */

// Small files are how the children and the test signal each other: the sender's id, the half-way
// stop and the permission to go on.
void note(const std::string& name, const std::string& text) {
    hvtest::WriteFile(gDir + "/" + name, text);
}

// Address of a process on this machine. The caller owns the result and releases it.
MsgAddressO* localProcess(int32_t pid) {
    MsgAddressO* address = nullptr;
    MsgCreateAddress(&address, MsgGetMachineName(MsgLocalAddress()), pid);
    return address;
}

/* The stream: xorshift64, the same on both sides of nothing but the channel. */
void fill(uint8_t* data, int32_t bytes, uint64_t* state) {
    // Writes 8 bytes a step, so bytes must be a multiple of 8; kBlockSize is. The state carries on
    // from block to block, which makes a lost, repeated or swapped block change the digest.
    for (int32_t i = 0; i < bytes; i += 8) {
        uint64_t x = *state;
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        *state = x;
        memcpy(data + i, &x, 8);
    }
}

// Repeats the call while it says DC_RETRY, for up to 60 seconds. On timeout the result is still
// DC_RETRY, which callers treat as a failure because they compare with the results they accept.
// The time is checked between calls, not during one.
int32_t untilDone(int32_t (*call)(void**, DataChannelO*), void** block, DataChannelO* channel) {
    int32_t result = DC_RETRY;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (result == DC_RETRY && std::chrono::steady_clock::now() < end)
        result = call(block, channel);
    return result;
}

/* The acceptor sends: it is told the ids, streams the data, and releases only when the receiver
 * says it has everything (its release removes the semaphore set). */
int sender() {
    // Exit codes 10 to 17 belong to the sender and 20 to 26 to the receiver, so the code in a
    // failed expectation names the step.
    if (!ProcInitializeTags(-2, 9, "Shared memory sender", -1))
        return 10;
    // Written after the initialization, because the receiver needs the id this process has from
    // then on to address it.
    note("sender.ready", std::to_string(ProcGetId()));
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 60, 0);
    MsgMessageO* connect = nullptr;
    // No source is named, as the receiver does not exist yet when this wait may begin. The later
    // wait names the peer.
    if (!MsgWaitMessageWithTimeout(&connect, nullptr, DATA_CHANNEL_CONNECT_MSG, limit) || connect == nullptr)
        return 11;
    auto* body = static_cast<DataChannelConnectO*>(connect->body);
    auto* keys = static_cast<DataConnectShmemQualifierO*>(body->qualifier);
    if (body->type != DATA_CHANNEL_SHMEM || keys == nullptr)
        return 12;
    std::string ids = std::to_string(keys->segmentId) + " " + std::to_string(keys->semaphoreId);
    DataChannelO* channel = nullptr;
    if (DataChannelAcceptConnection(&channel, connect) != 1)
        return 13;
    FILE* digest = popen(("sha256sum > " + gDir + "/sender.sha").c_str(), "w");
    // The start must not be zero: xorshift would then give nothing but zeros.
    uint64_t state = 0x9e3779b97f4a7c15ull;
    int result = 0;
    for (int64_t sent = 0; sent < kStream && result == 0; sent += kBlockSize) {
        // Holds the stream at 536870912 bytes until the test has looked at ipcs, so the segment
        // and the set are certainly in use then.
        if (sent == kStream / 2) {
            note("half", ids);
            if (!hvtest::WaitFor([] { return !hvtest::ReadFile(gDir + "/checked").empty(); },
                                 std::chrono::seconds(60)))
                result = 14;
        }
        void* block = nullptr;
        if (untilDone(DataChannelGetSendBuffer, &block, channel) != DC_OK) {
            result = 15;
            break;
        }
        auto* data = static_cast<uint8_t*>(block) + 80;
        fill(data, kBlockSize, &state);
        // Hashed before the send, since afterwards the section is the receiver's and the block
        // pointer is no longer ours.
        fwrite(data, 1, kBlockSize, digest);
        DataBlockSetBytesUsed(block, kBlockSize);
        if (DataChannelSendBuffer(&block, channel) != DC_OK)
            result = 16;
    }
    void* last = nullptr;
    if (result == 0 && untilDone(DataChannelGetSendBuffer, &last, channel) == DC_OK) {
        // This extra block carries the close flag and no data: the receiver gets it as DC_CLOSED,
        // and its total must still be exactly kStream.
        DataChannelSetFlag(channel, last, 0, 1);
        DataChannelSendBuffer(&last, channel);
    }
    MsgAddressO* peer = nullptr; /* the receiver, who asked for the channel */
    MsgGetSource(&peer, connect);
    MsgMessageO* done = nullptr;
    ObjRelease(&limit);
    // A fresh limit, because the first one has been running since before the connect message came.
    TimeCreateAndSetTimeout(&limit, 60, 0);
    if (result == 0 && !MsgWaitMessageWithTimeout(&done, peer, kDoneType, limit))
        result = 17;
    // Waits for sha256sum to end, so the digest file is complete before this process exits.
    pclose(digest);
    DataChannelRelease(&channel);
    ObjRelease(&done);
    ObjRelease(&peer);
    ObjRelease(&connect);
    ObjRelease(&limit);
    // Ends the process with result as its exit code; 99 would appear if it ever came back.
    ProcCleanup(result);
    return 99;
}

/* The creator receives, as a device manager does. */
int receiver(int32_t senderId) {
    if (!ProcInitializeTags(-2, 9, "Shared memory receiver", -1))
        return 20;
    MsgAddressO* peer = localProcess(senderId);
    DataChannelO* channel = nullptr;
    if (!DataChannelCreateTyped(&channel, peer, DATA_CHANNEL_SHMEM, 0, 0, kBlockSize, nullptr, nullptr))
        return 21;
    // Creation also succeeds when it falls back to TCP, which would move the data without testing
    // shared memory.
    if (DataChannelType(channel) != DATA_CHANNEL_SHMEM)
        return 22;
    int32_t connected = DC_RETRY;
    while (connected == DC_RETRY)
        connected = DataChannelConnect(channel);
    if (connected != DC_OK)
        return 23;
    FILE* digest = popen(("sha256sum > " + gDir + "/receiver.sha").c_str(), "w");
    int64_t received = 0;
    int result = 0;
    for (;;) {
        void* block = nullptr;
        int32_t got = untilDone(DataChannelGetReceiveBuffer, &block, channel);
        // DC_CLOSED also comes with a block, so it goes through the same checks, count and release
        // before the loop ends.
        if (got != DC_OK && got != DC_CLOSED) {
            result = 24;
            break;
        }
        int32_t used = 0;
        int32_t offset = 0;
        // The sum is taken in 64 bits so that bad header values cannot overflow it. A full block
        // with offset 1 gives 262145 and is refused.
        if (!DataBlockGetBytesUsed(block, &used) || !DataBlockGetOffset(block, &offset) ||
            int64_t(used) + offset > kBlockSize) {
            result = 25;
            break;
        }
        // Must come before the release, which gives the section back to the sender to be filled
        // again.
        fwrite(static_cast<uint8_t*>(block) + 80 + offset, 1, size_t(used), digest);
        received += used;
        DataChannelReleaseBuffer(block, channel);
        if (got == DC_CLOSED)
            break;
    }
    pclose(digest);
    if (result == 0 && received != kStream)
        result = 26;
    MsgPingO* ping = nullptr;
    ObjCreate(&ping, MsgPingO, MSG_PING_MAGIC, MSG_PING_FORMAT, MemGetDefaultPoolId());
    // Sent after a failed transfer too, so a sender that is waiting for it need not sit out its 60
    // seconds.
    MsgSendObject(peer, kDoneType, ping);
    ObjRelease(&ping);
    DataChannelRelease(&channel);
    ObjRelease(&peer);
    ProcCleanup(result);
    return 99;
}

std::string ipcs(const char* what) {
    return hvtest::RunProgram("/bin/sh", {"-c", std::string("ipcs ") + what}).out;
}

/* The ipcs row of an id (key, id, owner, perms, ...), or empty: the id is the second column,
 * so that no other column (a size, an attach count) is taken for it. */
std::string rowOf(const std::string& table, const std::string& id) {
    std::istringstream in(table);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string key, column;
        // Requiring a key that starts with 0x skips the titles and column heads of the table.
        if (words >> key >> column && key.rfind("0x", 0) == 0 && column == id)
            return line;
    }
    return "";
}

// A missing row is empty, so reading its columns fails and the answer is false. The mode is
// compared as the text ipcs prints.
bool listedWithMode(const std::string& table, const std::string& id, const std::string& mode) {
    std::istringstream words(rowOf(table, id));
    std::string key, column, owner, perms;
    return words >> key >> column >> owner >> perms && perms == mode;
}

bool listed(const std::string& table, const std::string& id) {
    return !rowOf(table, id).empty();
}

class ShmStream : public ::testing::Test {
protected:
    void SetUp() override {
        gDir = home_.path();
        ASSERT_TRUE(machine_.IpcReady()) << "no IPC namespace of the test's own";
        ASSERT_TRUE(machine_.Start()) << machine_.TraceText();
    }
    void TearDown() override {
        // Stops a child left over when an ASSERT ended the test early. The test sets a pid to -1
        // once it has waited for it, so an id that may be in use again is not signalled.
        for (int* pid : {&sender_, &receiver_})
            if (*pid > 0) {
                kill(*pid, SIGTERM);
                hvtest::WaitExit(*pid, std::chrono::seconds(10));
            }
    }

    hvtest::Machine machine_;
    hvtest::TempHome& home_ = machine_.home;
    int sender_ = -1;
    int receiver_ = -1;
};

TEST_F(ShmStream, OneGibibyteArrivesWhole) {
    sender_ = hvtest::StartChild(sender);
    ASSERT_TRUE(hvtest::WaitFor([&] { return !hvtest::ReadFile(home_.file("sender.ready")).empty(); }));
    int32_t senderId = atoi(hvtest::ReadFile(home_.file("sender.ready")).c_str());
    ASSERT_GE(senderId, 100) << "adopted under a counter id";
    receiver_ = hvtest::StartChild([senderId] { return receiver(senderId); });

    ASSERT_TRUE(hvtest::WaitFor([&] { return !hvtest::ReadFile(home_.file("half")).empty(); },
                                std::chrono::seconds(60)));
    std::istringstream half(hvtest::ReadFile(home_.file("half")));
    std::string segment;
    std::string set;
    half >> segment >> set;
    std::string segments = ipcs("-m");
    std::string sets = ipcs("-s");
    EXPECT_TRUE(listedWithMode(segments, segment, "600")) << segments;
    EXPECT_TRUE(listedWithMode(sets, set, "600")) << sets;
    // Lets the sender go on, so it must follow both ipcs snapshots above.
    note("checked", "yes");

    // The receiver is awaited first, because the sender stays until it has the receiver's message.
    EXPECT_EQ(0, hvtest::WaitExit(receiver_, std::chrono::seconds(90)));
    receiver_ = -1;
    EXPECT_EQ(0, hvtest::WaitExit(sender_, std::chrono::seconds(30)));
    sender_ = -1;
    std::string sent = hvtest::ReadFile(home_.file("sender.sha"));
    std::string got = hvtest::ReadFile(home_.file("receiver.sha"));
    // Without this, two empty digest files would compare as equal. Both digests are made from
    // standard input, so the whole lines match, name column included.
    EXPECT_TRUE(std::regex_search(sent, std::regex("^[0-9a-f]{64} ")));
    EXPECT_EQ(sent, got);

    // Looked up after both processes have ended, and by id, so other segments or sets in the table
    // do not matter.
    EXPECT_FALSE(listed(ipcs("-m"), segment)) << "segment left behind";
    EXPECT_FALSE(listed(ipcs("-s"), set)) << "semaphore set left behind";
}

} // namespace
