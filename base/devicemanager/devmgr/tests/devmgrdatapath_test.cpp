// The write and read paths end to end: the real hvdevmgr with the null drive, and a protocol client
// that is both the media manager (it gives the drive, opens it and assigns it to itself) and
// the plug-in (it connects for writing, accepts the data channel and sends segments of
// blocks with their last-block flags and segment ends). A third process tries to connect
// while the transfer waits. Over shared memory and over TCP, the client notes the segment
// reports (2589, 2591) and the one completion report (2556). A read transfer of the same
// media then asks for ranges by stream offset and notes each buffer's offset, bytes used and
// flags.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/datachannel.h"
#include "datapathclient.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/timeout.h"
#include "devmgr.h"
#include "devmgrclient.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgdevmgr.h"
#include "messages/msgtypes.h"

namespace {

using namespace std::chrono_literals;

constexpr int32_t kBlock = 65536;
constexpr int32_t kBlocksPerSegment = 16;
constexpr int32_t kLastUsed = 100;
constexpr int kSegments = 3;

/* What the plug-in sends: the block size, the full blocks of each segment before its last
 * block, that last block's bytes used, and whether the read follows. */
struct Plan {
    int32_t block = kBlock;
    std::vector<int32_t> blocks = std::vector<int32_t>(kSegments, kBlocksPerSegment);
    int32_t lastUsed = kLastUsed;
    bool restore = true;
    int64_t segmentBytes(size_t s) const { return int64_t(blocks[s]) * block + lastUsed; }
};
Plan gPlan;

constexpr int64_t kReadSegmentAt = 1000000;
constexpr int64_t kReadSegmentLength = 200000;
constexpr int32_t kReadBlock = 32768;

std::string gHome;

void note(const std::string& line) {
    hvtest::AppendLine(gHome + "/notes", line);
}

/* Joins as the drive's client, hands the device manager the null drive and opens it, noting both
 * answers; false when the join itself fails. */
bool joinAndOpenNullDrive(hvtest::DevMgrClient& c) {
    if (!c.Join("Drive client"))
        return false;
    note("task " + std::to_string(c.GiveDrive(hvtest::NullDrive(), 5)));
    note("open " + std::to_string(c.Request(DEVMGR_OPEN_DEVICE_MSG, 11, nullptr).status));
    return true;
}

void* assignment(int32_t segment, int64_t offset = 0, int64_t length = int64_t(1) << 34,
                 int32_t block = kBlock) {
    return datapath::Assignment(segment, offset, length, block);
}

/* listed - whether ipcs lists the id in its second column (-m segments, -s semaphore sets) */
bool listed(const char* kind, int32_t id) {
    std::string command =
        std::string("ipcs ") + kind + " | awk '$2 == " + std::to_string(id) + "' | grep -q .";
    return system(command.c_str()) == 0;
}

/* ipcsShows - 1 when ipcs lists both the shared-memory segment and the semaphore set */
int ipcsShows(int32_t segment, int32_t semaphores) {
    return listed("-m", segment) && listed("-s", semaphores) ? 1 : 0;
}

/* ipcsGone - neither is listed any more */
bool ipcsGone(int32_t segment, int32_t semaphores) {
    return !listed("-m", segment) && !listed("-s", semaphores);
}

using datapath::SendBlock;

/* noteCompletion - the transfer's one 2556 (status, bytes, hardware error, aborted) */
void noteCompletion(hvtest::DevMgrClient& c) {
    note(datapath::AwaitCompletion(c));
}

/* plugin - the steps of the plug-in once the drive is assigned to this process */
void plugin(hvtest::DevMgrClient& c) {
    c.Send(DEVMGR_DATA_CONNECTION_WRITE_REQUEST_MSG, nullptr);
    MsgMessageO* connect = c.Await(DATA_CHANNEL_CONNECT_MSG, 30s);
    DataChannelO* channel = nullptr;
    auto* offer = connect != nullptr ? static_cast<DataChannelConnectO*>(connect->body) : nullptr;
    std::string ids; /* the creator's segment and semaphore set, as the offer names them */
    if (offer != nullptr && offer->type == DATA_CHANNEL_SHMEM && offer->qualifier != nullptr) {
        auto* q = static_cast<DataConnectShmemQualifierO*>(offer->qualifier);
        ids = std::to_string(q->segmentId) + " " + std::to_string(q->semaphoreId);
    }
    if (connect == nullptr || DataChannelAcceptConnection(&channel, connect) != 1) {
        note("accept failed");
        ObjRelease(&connect);
        return;
    }
    ObjRelease(&connect);
    note(std::string("channel ") + (DataChannelType(channel) == DATA_CHANNEL_SHMEM ? "shm" : "tcp"));
    for (size_t s = 0; s < gPlan.blocks.size(); ++s) {
        bool ok = true;
        for (int32_t b = 0; b < gPlan.blocks[s] && ok; ++b)
            ok = SendBlock(channel, 0, gPlan.block);
        ok = ok && SendBlock(channel, s + 1 == gPlan.blocks.size() ? 3 : 2, gPlan.lastUsed);
        if (!ok) {
            note("send failed");
            break;
        }
        if (s == 0) /* an empty segment in between is not waited for */
            SendBlock(channel, 2, 0);
        c.Send(DEVMGR_SEGMENT_END_MSG, nullptr);
        MsgMessageO* data = c.Await(DEVMGR_SEGMENT_DATA_MSG, 30s);
        auto* ret = data != nullptr ? static_cast<DevMgrReturnO*>(data->body) : nullptr;
        auto* seg =
            ret != nullptr && ret->result != nullptr && ObjCheckType(ret->result, DEVMGR_SEGMENT_MAGIC)
                ? static_cast<DevMgrSegmentO*>(ret->result)
                : nullptr;
        note("2589 " + (seg != nullptr ? std::to_string(ret->status) + " " + std::to_string(seg->offset) +
                                             " " + std::to_string(seg->dataWritten)
                                       : std::string("none")));
        ObjRelease(&data);
        MsgMessageO* ended = c.Await(DEVMGR_SEGMENT_ENDED_MSG, 30s);
        note(std::string("2591 ") + (ended != nullptr ? "got" : "none"));
        ObjRelease(&ended);
    }
    if (!ids.empty()) { /* the shared memory and its semaphores, as ipcs sees them while the transfer runs */
        hvtest::AppendLine(gHome + "/ipc", ids);
        size_t space = ids.find(' ');
        note("ipcs " +
             std::to_string(ipcsShows(std::stoi(ids.substr(0, space)), std::stoi(ids.substr(space + 1)))));
    }
    c.Send(DEVMGR_DATA_CONNECTION_CLOSE_MSG, nullptr);
    noteCompletion(c);
    DataChannelRelease(&channel);
}

using datapath::Range;
using datapath::ReceiveRange;

/* readRange - asks for a range and notes its buffers */
void readRange(hvtest::DevMgrClient& c, DataChannelO* channel, int64_t offset, int64_t length) {
    c.Send(DEVMGR_DATA_CONNECTION_POSITION_MSG, Range(offset, length));
    note(ReceiveRange(channel, "range " + std::to_string(offset)));
}

/* cutShort - a request for the whole segment, and a second one sent before the first is
 * received: the first ends early with flag 9 and the second is served after it */
void cutShort(hvtest::DevMgrClient& c, DataChannelO* channel) {
    c.Send(DEVMGR_DATA_CONNECTION_POSITION_MSG, Range(kReadSegmentAt, kReadSegmentLength));
    c.Send(DEVMGR_DATA_CONNECTION_POSITION_MSG, Range(kReadSegmentAt + 100, 10));
    std::string first = ReceiveRange(channel, "");
    /* the range either went out whole (when the channel's buffers held all of it) or was cut
     * by the second request: then its last buffer is an empty one with flag 9 */
    std::string end = first.substr(first.rfind(" ["));
    note(std::string("cut short ") + (end.rfind(" [0 0 9 ", 0) == 0 || end == " [0 3392 3 0]" ? "ok" : end));
    note(ReceiveRange(channel, "after cut"));
}

/* restore - a read transfer of segment 0 at stream offset 1000000 */
void restore(hvtest::DevMgrClient& c) {
    note("read assign " +
         std::to_string(c.Request(DEVMGR_DATA_TRANSFER_MSG, 13,
                                  assignment(0, kReadSegmentAt, kReadSegmentLength, kReadBlock))
                            .status));
    c.Send(DEVMGR_DATA_CONNECTION_READ_REQUEST_MSG, nullptr);
    MsgMessageO* connect = c.Await(DATA_CHANNEL_CONNECT_MSG, 30s);
    DataChannelO* channel = nullptr;
    if (connect == nullptr || DataChannelAcceptConnection(&channel, connect) != 1) {
        note("read accept failed");
        ObjRelease(&connect);
        return;
    }
    ObjRelease(&connect);
    readRange(c, channel, 1032778, 100);                  /* block 1, offset 10 */
    readRange(c, channel, 1032900, 50);                   /* the same block again */
    readRange(c, channel, kReadSegmentAt + 199990, 100);  /* cut at the segment's last byte */
    readRange(c, channel, kReadSegmentAt - 1000, 10);     /* before the segment */
    readRange(c, channel, kReadSegmentAt + 32000, 40000); /* three blocks */
    cutShort(c, channel);
    c.Send(DEVMGR_DATA_CONNECTION_CLOSE_MSG, nullptr);
    noteCompletion(c);
    DataChannelRelease(&channel);
}

class DevMgrWrite : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        hvtest::MachineOptions options;
        options.programs = hvtest::DevMgrProgramStanza();
        if (GetParam())
            options.configureExtra = "[Data Channels]\nForce Sockets=TRUE\n";
        machine_ = std::make_unique<hvtest::Machine>(options);
        ASSERT_TRUE(machine_->IpcReady());
        gHome = machine_->home.path();
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    }
    std::vector<std::string> notes(const std::string& prefix = "") const {
        return hvtest::LinesStartingWith(gHome + "/notes", prefix);
    }
    std::string devmgrTrace() const { return hvtest::TraceTextIn(gHome, "hvdevmgr"); }
    /* The plan's transfer from the plug-in, with a third process's connect while it waits. */
    void transfer() {
        int client = hvtest::StartChild([] {
            hvtest::DevMgrClient c;
            if (!joinAndOpenNullDrive(c))
                return 20;
            hvtest::AppendLine(gHome + "/devmgr", std::string(MsgGetMachineName(c.Address())) + " " +
                                                      std::to_string(c.Address()->processId));
            note("assign " + std::to_string(c.Request(DEVMGR_DATA_TRANSFER_MSG, 12,
                                                      assignment(0, 0, int64_t(1) << 34, gPlan.block))
                                                .status));
            if (!hvtest::WaitFor(
                    [] { return !hvtest::LinesStartingWith(gHome + "/notes", "stranger").empty(); }, 30s))
                return 21;
            plugin(c);
            if (gPlan.restore)
                restore(c);
            ProcCleanup(0);
            return 0;
        });
        ASSERT_TRUE(hvtest::WaitFor([&] { return notes("assign").size() == 1; }, 30s)) << devmgrTrace();
        int stranger = hvtest::StartChild([] {
            hvtest::DevMgrClient c;
            if (!c.Join("Stranger"))
                return 20;
            std::vector<std::string> at = hvtest::LinesStartingWith(gHome + "/devmgr", "");
            if (at.empty())
                return 21;
            size_t space = at[0].find(' ');
            c.Target(at[0].substr(0, space), std::stoi(at[0].substr(space + 1)));
            c.Send(DEVMGR_DATA_CONNECTION_WRITE_REQUEST_MSG, nullptr);
            MsgMessageO* refused = c.Await(DEVMGR_CONNECTION_REFUSED_MSG, 30s);
            auto* error = refused != nullptr ? static_cast<DevMgrErrorO*>(refused->body) : nullptr;
            note(std::string("stranger ") +
                 (error != nullptr && error->text != nullptr ? error->text : "none"));
            ObjRelease(&refused);
            ProcCleanup(0);
            return 0;
        });
        EXPECT_EQ(hvtest::WaitExit(stranger, 60s), 0);
        ASSERT_EQ(hvtest::WaitExit(client, 120s), 0) << hvtest::ReadFile(gHome + "/notes") << devmgrTrace();
    }
    /* The notes of the write: the connect refused to the stranger, one 2589 and 2591 per
     * segment, ipcs during a shared-memory transfer, and the one 2556. */
    std::vector<std::string> writeNotes() const {
        std::vector<std::string> expected = {"task 0", "open 0", "assign 0", "stranger Wrong plugin",
                                             GetParam() ? "channel tcp" : "channel shm"};
        int64_t offset = 0;
        for (size_t s = 0; s < gPlan.blocks.size(); ++s) {
            expected.push_back("2589 0 " + std::to_string(offset) + " " +
                               std::to_string(gPlan.segmentBytes(s)));
            expected.push_back("2591 got");
            offset += gPlan.segmentBytes(s);
        }
        if (!GetParam())
            expected.push_back("ipcs 1");
        expected.push_back("2556 0 " + std::to_string(offset) + " 0 0");
        return expected;
    }
    /* The shared memory and its semaphores are gone after the transfer. */
    void expectIpcGone() const {
        if (GetParam())
            return;
        std::vector<std::string> ids = hvtest::LinesStartingWith(gHome + "/ipc", "");
        ASSERT_EQ(ids.size(), 1u);
        size_t space = ids[0].find(' ');
        EXPECT_TRUE(hvtest::WaitFor(
            [&] { return ipcsGone(std::stoi(ids[0].substr(0, space)), std::stoi(ids[0].substr(space + 1))); },
            20s))
            << "the segment and the semaphores are gone after the transfer";
    }
    std::unique_ptr<hvtest::Machine> machine_;
};

TEST_P(DevMgrWrite, SegmentsReachTheNullDriveAndTheTransferReportsOnce) {
    gPlan = Plan{};
    transfer();
    std::vector<std::string> expected = writeNotes();
    /* the read: [offset used flag first-of-request] of each buffer; block 1 moved to and read,
     * then served from the cache, block 6 cut at the segment end, an empty block outside the
     * segment, and blocks 0 to 2 after a move back */
    expected.insert(expected.end(),
                    {"read assign 0", "range 1032778 [10 100 3 1]", "range 1032900 [132 50 3 1]",
                     "range 1199990 [3382 10 2 1]", "range 999000 [0 0 2 0]",
                     "range 1032000 [32000 768 0 1] [0 32768 0 0] [0 6464 3 0]", "cut short ok",
                     "after cut [100 10 3 1]"});
    std::vector<std::string> ends = notes("2556 ");
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[1].substr(ends[1].size() - 4), " 0 0") << "the read ends clean: " << ends[1];
    expected.push_back(ends[1]);
    EXPECT_EQ(notes(), expected) << devmgrTrace();
    expectIpcGone();
    EXPECT_NE(devmgrTrace().find("Connection write request from wrong plugin"), std::string::npos);
}

/* 1 GiB in three segments of blocks of 256 KiB, the last block of each full. */
TEST_P(DevMgrWrite, OneGibibyteInThreeSegments) {
    gPlan = Plan{};
    gPlan.block = 262144;
    gPlan.blocks = {1364, 1364, 1365};
    gPlan.lastUsed = gPlan.block;
    gPlan.restore = false;
    transfer();
    EXPECT_EQ(notes(), writeNotes()) << devmgrTrace();
    EXPECT_EQ(gPlan.segmentBytes(0) + gPlan.segmentBytes(1) + gPlan.segmentBytes(2), int64_t(1) << 30);
    expectIpcGone();
}

/* A plug-in that dies while the transfer waits for it: one 2556 with 257, and the drive free. */
TEST_P(DevMgrWrite, PluginDyingWhilePendingEndsTheTransferOnce) {
    if (GetParam())
        GTEST_SKIP() << "the channel type plays no part before the connection";
    int victim = hvtest::StartChild([] {
        hvtest::DevMgrClient c;
        if (!c.Join("Doomed plugin"))
            return 20;
        hvtest::AppendLine(gHome + "/victim", std::string(MsgGetMachineName(MsgLocalAddress())) + " " +
                                                  std::to_string(MsgLocalAddress()->processId));
        c.Await(PMGR_KILL_YOURSELF_MSG, 120s);
        return 0;
    });
    ASSERT_TRUE(
        hvtest::WaitFor([] { return !hvtest::LinesStartingWith(gHome + "/victim", "").empty(); }, 30s));
    int client = hvtest::StartChild([] {
        hvtest::DevMgrClient c;
        if (!joinAndOpenNullDrive(c))
            return 20;
        std::string at = hvtest::LinesStartingWith(gHome + "/victim", "")[0];
        auto* request = static_cast<DevMgrDataTransferO*>(assignment(0));
        ObjRelease(&request->plugin);
        MsgCreateAddress(&request->plugin, at.substr(0, at.find(' ')).c_str(),
                         std::stoi(at.substr(at.find(' ') + 1)));
        note("assign " + std::to_string(c.Request(DEVMGR_DATA_TRANSFER_MSG, 12, request).status));
        MsgMessageO* done = c.Await(DEVMGR_DATA_TRANSFER_COMPLETE_MSG, 60s);
        auto* ret = done != nullptr ? static_cast<DevMgrReturnO*>(done->body) : nullptr;
        note("2556 " + (ret != nullptr
                            ? std::to_string(ret->status) + " '" + (ret->text ? ret->text : "") + "'"
                            : std::string("none")));
        ObjRelease(&done);
        MsgMessageO* again = c.Await(DEVMGR_DATA_TRANSFER_COMPLETE_MSG, 2s);
        note(std::string("second 2556 ") + (again != nullptr ? "got" : "none"));
        ObjRelease(&again);
        note("position " + std::to_string(c.Request(DEVMGR_GET_POSITION_MSG, 14, nullptr).status));
        ProcCleanup(0);
        return 0;
    });
    ASSERT_TRUE(hvtest::WaitFor([&] { return notes("assign").size() == 1; }, 30s)) << devmgrTrace();
    kill(victim, SIGKILL);
    hvtest::WaitExit(victim, 20s);
    ASSERT_EQ(hvtest::WaitExit(client, 120s), 0);
    EXPECT_EQ(notes(),
              (std::vector<std::string>{"task 0", "open 0", "assign 0", "2556 257 'Plugin has gone down'",
                                        "second 2556 none", "position 0"}))
        << devmgrTrace();
}

INSTANTIATE_TEST_SUITE_P(Channels, DevMgrWrite, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                             return p.param ? "Tcp" : "SharedMemory";
                         });

} // namespace
