// The real hvndmpdevmgr, started by the process manager of a test machine, driving a tape
// of ndmjob's test daemon (which refuses SCSI pass-through) in the machine's own network
// namespace: the tape opens dumb and the process stays up; a protocol client labels it,
// ends three segments, moves between them and reads the label back; the tape file that
// ndmjob keeps holds the label where the client put it.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "../ndmpfilerrun.h"
#include "../../devmgr/tests/pluginside.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/security.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "devmover.h"
#include "devmgrclient.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgdevmgr.h"
#include "messages/msgtypes.h"
#include "ndmp/ndmp.h"
#include "plugin/backstream.h"

namespace {

using namespace std::chrono_literals;

constexpr char kNdmjob[] = "/usr/lib/amanda/ndmjob";
constexpr int32_t kBlock = 32768;

std::string gHome;

void note(const std::string& line) {
    hvtest::AppendLine(gHome + "/notes", line);
}

std::string describe(const hvtest::DevMgrReply& r) {
    return r.got ? std::to_string(r.status) + " '" + r.text + "'" : "none";
}

std::string labelBlock() {
    std::string block = "HVLABEL HVN001L5 written through NDMP";
    block.resize(kBlock, '\0');
    return block;
}

/* The drive as the media manager describes it: the NDMP address (ndmjob names its tapes by
 * their files) and its server. */
void* ndmpDrive() {
    return hvtest::ScsiTapeDrive(
        "Tape ndmjob:" + gHome + "/tape1",
        {{"NDMP", "Name", "ndmjob"}, {"NDMP", "Does TCP", "TRUE"}, {"Device", "Compression", "Leave Alone"}},
        {{"SCSI Tape", "Do not issue Prevent/Allow commands", "TRUE"}});
}

class NdmpDriveOnNdmjob : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(access(kNdmjob, X_OK), 0) << "ndmjob (amanda-common) is not installed";
        key_ = ndmpfilerrun::SafeKey("drivekey");
        hvtest::MachineOptions options;
        options.programs = hvtest::ProgramStanza("Device Manager", hvtest::BuiltProgram("hvndmpdevmgr"));
        options.configureExtra = "[NDMP]\nPassword Key=" + key_ + "\n";
        machine_ = std::make_unique<hvtest::Machine>(options);
        ASSERT_TRUE(machine_->IpcReady());
        gHome = machine_->home.path();
        hvtest::WriteFile(gHome + "/tape1", "");
        hvtest::WriteFile(gHome + "/ndmjob.conf",
                          "[password]\npassword ndmp ndmp\n[tape tape1]\ndevice " + gHome + "/tape1\n");
        ASSERT_TRUE(ndmpfilerrun::WriteNdmpConfig(gHome, {"ndmjob"}, NDMP_DEFAULT_PORT, "NDMJOB",
                                                  key_.c_str(), moverSettings_));
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
        std::vector<std::string> argv = {kNdmjob, "-o", "test-daemon", "-o",
                                         "config-file=" + gHome + "/ndmjob.conf"};
        argv.insert(argv.end(), daemonOptions_.begin(), daemonOptions_.end());
        argv.insert(argv.end(), {"-p", std::to_string(NDMP_DEFAULT_PORT)});
        daemon_.start(argv, gHome + "/ndmjob.log");
        ASSERT_TRUE(hvtest::WaitFor([&] { return hvtest::Listening(NDMP_DEFAULT_PORT); }, 20s));
    }
    void TearDown() override {
        machine_.reset();
        daemon_.stopByClosingInput();
    }
    void client(const std::function<void(hvtest::DevMgrClient&)>& steps) {
        int status = hvtest::RunDevMgrClient(steps, 120s);
        EXPECT_EQ(status, 0) << hvtest::ReadFile(gHome + "/notes") << "\n" << trace();
    }
    std::vector<std::string> notes() const { return hvtest::LinesStartingWith(gHome + "/notes", ""); }
    std::string trace() const { return hvtest::TraceTextIn(gHome, "hvndmpdevmgr"); }

    std::unique_ptr<hvtest::Machine> machine_;
    hvtest::Started daemon_;
    std::string key_;
    std::string moverSettings_ = "Writes Extra Filemarks=true";
    std::vector<std::string> daemonOptions_;
};

/* ndmjob's tape goes back, whenever it is opened again, to where it was first closed (it
 * keeps that place in a link beside the tape file and never replaces it). With "Writes Extra
 * Filemarks" the tape is closed and opened again after each segment's filemark, so every
 * segment would land in one place: the mover tests leave that habit off and write their
 * marks as marks. */
class NdmpMoverOnNdmjob : public NdmpDriveOnNdmjob {
protected:
    NdmpMoverOnNdmjob() { moverSettings_ = ""; }
};

TEST_F(NdmpDriveOnNdmjob, DumbTapeOpensAndLabelsAndSegmentsReadBack) {
    client([](hvtest::DevMgrClient& c) {
        note("task " + std::to_string(c.GiveDrive(ndmpDrive(), 5)));
        note("open " + describe(c.Request(DEVMGR_OPEN_DEVICE_NDMP_MSG, 1, ndmpDrive(),
                                          DEVMGR_OPEN_DEVICE_NDMP_RETURN_MSG, 60s)));
        note("load " + describe(c.Request(DEVMGR_LOAD_MEDIA_MSG, 2, ObjBooleanNew(0), 0, 60s)));
        note("label " +
             describe(c.Request(DEVMGR_WRITE_HEADER_MSG, 3, hvtest::HeaderWith(labelBlock()), 0, 60s)));
        for (int32_t id : {4, 5, 6})
            note("end " + describe(c.Request(DEVMGR_WRITE_END_SEGMENT_MSG, id, nullptr, 0, 60s)));
        note("to 2 " + describe(c.Request(DEVMGR_POSITION_MEDIA_MSG, 7, ObjIntegerNew(2), 0, 60s)));
        note("to 0 " + describe(c.Request(DEVMGR_POSITION_MEDIA_MSG, 8, ObjIntegerNew(0), 0, 60s)));
        hvtest::DevMgrReply read = c.Request(DEVMGR_READ_HEADER_MSG, 9, nullptr, 0, 60s);
        auto* got = static_cast<DevMgrHeaderO*>(read.result);
        bool same = ObjCheckType(got, DEVMGR_HEADER_MAGIC) && got->data.size == kBlock &&
                    std::string(static_cast<char*>(got->data.data), size_t(got->data.size)) == labelBlock();
        note("read " + describe(read) + (same ? " same" : " different"));
        note("close " + describe(c.Request(DEVMGR_CLOSE_DEVICE_MSG, 10, nullptr, 0, 60s)));
    });
    EXPECT_EQ(notes(), (std::vector<std::string>{"task 0", "open 0 ''", "load 0 ''", "label 0 ''", "end 0 ''",
                                                 "end 0 ''", "end 0 ''", "to 2 0 ''", "to 0 0 ''",
                                                 "read 0 '' same", "close 0 ''"}))
        << trace();
    std::string t = trace();
    EXPECT_NE(t.find("Server refuses pass-through: tape is dumb"), std::string::npos);
    EXPECT_NE(t.find("Open device NDMP SUCCESS"), std::string::npos);
    /* ndmjob's tape file holds the label block as written. */
    EXPECT_NE(hvtest::ReadFile(gHome + "/tape1").find(labelBlock().substr(0, 40)), std::string::npos);
}

constexpr int32_t kRecord = 65536;
/* Segment s holds kRecords[s] whole records. */
constexpr int32_t kRecords[] = {2, 1, 3};

std::string source(int s) {
    return gHome + "/segment" + std::to_string(s);
}

/* opens - the drive given, opened and loaded, its label written */
void opens(hvtest::DevMgrClient& c) {
    note("task " + std::to_string(c.GiveDrive(ndmpDrive(), 5)));
    note("open " + describe(c.Request(DEVMGR_OPEN_DEVICE_NDMP_MSG, 1, ndmpDrive(),
                                      DEVMGR_OPEN_DEVICE_NDMP_RETURN_MSG, 60s)));
    note("load " + describe(c.Request(DEVMGR_LOAD_MEDIA_MSG, 2, ObjBooleanNew(0), 0, 60s)));
    note("label " +
         describe(c.Request(DEVMGR_WRITE_HEADER_MSG, 3, hvtest::HeaderWith(labelBlock()), 0, 60s)));
}

/* assignAndConnect - the write transfer of segment 1 assigned (noted "assign S"), then the
 * plug-in's write connection with its connection options; null when none came */
DataChannelO* assignAndConnect(hvtest::DevMgrClient& c) {
    note("assign " + std::to_string(c.Request(DEVMGR_DATA_TRANSFER_MSG, 4,
                                              pluginside::Assignment(1, 0, int64_t(1) << 34, kRecord))
                                        .status));
    auto* options = ObjNew(DevMgrDataConnectionOptionsO, DEVMGR_DATA_CONNECTION_OPTIONS_MAGIC,
                           DEVMGR_DATA_CONNECTION_OPTIONS_FORMAT, MemGetDefaultPoolId());
    options->value = DEVMGR_DATA_CONNECTION_OPTIONS_VALUE;
    return pluginside::Connect(c, DEVMGR_DATA_CONNECTION_WRITE_REQUEST_MSG, options);
}

/* backup - a write transfer after the label (segment 0) whose data go from this process to
 * the server's mover over an NDMP data channel, one mover connection per segment; the
 * segments' positions */
std::vector<int32_t> backup(hvtest::DevMgrClient& c) {
    std::vector<int32_t> positions;
    DataChannelO* channel = assignAndConnect(c);
    note(std::string("channel ") + (channel == nullptr                              ? "none"
                                    : DataChannelType(channel) == DATA_CHANNEL_NDMP ? "ndmp"
                                                                                    : "other"));
    if (channel == nullptr)
        return positions;
    for (int s = 0; s < 3; ++s) {
        std::string bytes = pluginside::Pattern(size_t(kRecords[s]) * kRecord, unsigned(s + 21));
        hvtest::WriteFile(source(s), bytes);
        bool sent = pluginside::SendSegment(channel, bytes, kRecord, s == 2 ? 3 : 2);
        int32_t position = -1;
        note("segment " + std::to_string(s) + (sent ? " sent " : " refused ") +
             pluginside::EndSegment(c, &position));
        positions.push_back(position);
    }
    c.Send(DEVMGR_DATA_CONNECTION_CLOSE_MSG, nullptr);
    note("write 2556 " + pluginside::Completion(c));
    DataChannelRelease(&channel);
    return positions;
}

/* restore - segments read back over an ordinary data channel, each compared by cmp with its
 * source file (source(first), source(first + 1) ...): positions, stream offsets, lengths */
void restore(hvtest::DevMgrClient& c, const std::vector<int32_t>& positions,
             const std::vector<int64_t>& offsets, const std::vector<int64_t>& lengths, int first = 0) {
    for (size_t s = 0; s < positions.size(); ++s) {
        const int n = first + int(s);
        /* the drive may still be ending the last transfer when its completion has come */
        int32_t assigned = -1;
        hvtest::WaitFor(
            [&] {
                hvtest::DevMgrReply r =
                    c.Request(DEVMGR_DATA_TRANSFER_MSG, 11 + int32_t(s),
                              pluginside::Assignment(positions[s], offsets[s], lengths[s], kRecord));
                assigned = r.status;
                return r.text != "Device is busy";
            },
            30s);
        note("read assign " + std::to_string(assigned));
        DataChannelO* channel = pluginside::Connect(c, DEVMGR_DATA_CONNECTION_READ_REQUEST_MSG);
        std::string back;
        bool whole = false;
        if (channel != nullptr) {
            c.Send(DEVMGR_DATA_CONNECTION_POSITION_MSG, pluginside::Range(offsets[s], lengths[s]));
            whole = pluginside::Receive(channel, back);
        }
        hvtest::WriteFile(source(n) + ".back", back);
        int cmp = hvtest::RunProgram("/usr/bin/cmp", {source(n), source(n) + ".back"}).status;
        note("read " + std::to_string(n) + (whole ? " cmp " : " failed cmp ") + std::to_string(cmp));
        c.Send(DEVMGR_DATA_CONNECTION_CLOSE_MSG, nullptr);
        pluginside::Completion(c);
        DataChannelRelease(&channel);
    }
}

/* The plug-in in another process: its data reach the server's mover directly, the device
 * manager coordinating the mover for each segment; then read back through the drive. */
TEST_F(NdmpMoverOnNdmjob, ThreeSegmentsThroughTheServersMoverFromAPluginProcessReadBackEqual) {
    client([](hvtest::DevMgrClient& c) {
        opens(c);
        std::vector<int32_t> positions = backup(c);
        std::vector<int64_t> offsets, lengths;
        for (size_t s = 0; s < positions.size(); ++s) {
            lengths.push_back(int64_t(kRecords[s]) * kRecord);
            offsets.push_back(s == 0 ? 0 : offsets.back() + lengths[s - 1]);
        }
        restore(c, positions, offsets, lengths);
        note("close " + describe(c.Request(DEVMGR_CLOSE_DEVICE_MSG, 20, nullptr, 0, 60s)));
    });
    std::vector<std::string> expected = {"task 0",     "open 0 ''", "load 0 ''",
                                         "label 0 ''", "assign 0",  "channel ndmp"};
    int64_t offset = 0;
    for (int s = 0; s < 3; ++s) {
        const int64_t length = int64_t(kRecords[s]) * kRecord;
        expected.push_back("segment " + std::to_string(s) + " sent 0 " + std::to_string(offset) + " " +
                           std::to_string(length) + " @" + std::to_string(s + 1));
        offset += length;
    }
    expected.push_back("write 2556 0 " + std::to_string(offset) + " 0 0");
    for (int s = 0; s < 3; ++s) {
        expected.push_back("read assign 0");
        expected.push_back("read " + std::to_string(s) + " cmp 0");
    }
    expected.push_back("close 0 ''");
    EXPECT_EQ(notes(), expected) << trace();
}

/* The server's tapes end (early warning) after the label and two records and hold three
 * records after a rewind, since ndmjob gives its early warning once per open. */
class NdmpShortTapeOnNdmjob : public NdmpMoverOnNdmjob {
protected:
    NdmpShortTapeOnNdmjob() { daemonOptions_ = {"-o", "tape-limit=" + std::to_string(3 * kRecord)}; }
};

/* continueOnNewMedia - the plug-in answers the mover's end of media (a 2591 with the transfer's
 * results) with continue type 1 and waits for the answer, takes the first tape's completion
 * (noted "2556 ..."), then the next transfer is assigned at segment 0 of the rewound tape
 * (noted "assign S") */
void continueOnNewMedia(hvtest::DevMgrClient& c, int64_t at) {
    auto* body = ObjNew(DevMgrNdmpTransferContinueRequestO, DEVMGR_NDMP_TRANSFER_CONTINUE_REQUEST_MAGIC,
                        DEVMGR_NDMP_TRANSFER_CONTINUE_REQUEST_FORMAT, MemGetDefaultPoolId());
    body->position = at;
    body->type = 1;
    c.Send(DEVMGR_NDMP_TRANSFER_CONTINUE_REQUEST_MSG, body);
    MsgMessageO* reply = c.Await(DEVMGR_NDMP_TRANSFER_CONTINUE_REPLY_MSG, 30s);
    note(std::string("continue ") + (reply != nullptr ? "answered" : "not answered"));
    ObjRelease(&reply);
    note("2556 " + pluginside::Completion(c));
    note("assign " + std::to_string(c.Request(DEVMGR_DATA_TRANSFER_MSG, 5,
                                              pluginside::Assignment(0, at, int64_t(1) << 34, kRecord))
                                        .status));
}

/* The end of the server's tape in the middle of a plug-in's stream: the first tape's segment
 * is reported, the transfer ends with 282 and the mover waits; the next transfer, on the
 * rewound tape, takes the rest of the same stream over the same connection, and both tapes'
 * data read back equal. */
TEST_F(NdmpShortTapeOnNdmjob, TheEndOfTheTapeEndsTheTransferWith282AndTheStreamGoesOnOnNewMedia) {
    client([](hvtest::DevMgrClient& c) {
        opens(c);
        DataChannelO* channel = assignAndConnect(c);
        if (channel == nullptr) {
            note("no channel");
            return;
        }
        const std::string stream = pluginside::Pattern(size_t(4) * kRecord, 77);
        hvtest::WriteFile(source(0), stream.substr(0, size_t(2) * kRecord));
        hvtest::WriteFile(source(1), stream.substr(size_t(2) * kRecord));
        note(std::string("sent ") + (pluginside::SendSegment(channel, stream, kRecord, 0) ? "yes" : "no"));
        bool paused = false;
        const std::string first = pluginside::AwaitSegment(c, nullptr, &paused);
        note("first tape " + first + (paused ? " paused" : ""));
        continueOnNewMedia(c, 2 * kRecord); /* new media: segment 0 of the rewound tape */
        note(std::string("end sent ") + (pluginside::SendSegment(channel, "", kRecord, 3) ? "yes" : "no"));
        note("second tape " + pluginside::EndSegment(c));
        c.Send(DEVMGR_DATA_CONNECTION_CLOSE_MSG, nullptr);
        note("2556 " + pluginside::Completion(c));
        DataChannelRelease(&channel);
        /* the rewound tape holds the rest of the stream as its segment 0 */
        restore(c, {0}, {2 * kRecord}, {2 * kRecord}, 1);
        note("close " + describe(c.Request(DEVMGR_CLOSE_DEVICE_MSG, 20, nullptr, 0, 60s)));
    });
    EXPECT_EQ(notes(), (std::vector<std::string>{
                           "task 0", "open 0 ''", "load 0 ''", "label 0 ''", "assign 0", "sent yes",
                           "first tape 0 0 131072 @1 paused", "continue answered", "2556 282 131072 0 0",
                           "assign 0", "end sent yes", "second tape 0 131072 131072 @0", "2556 0 131072 0 0",
                           "read assign 0", "read 1 cmp 0", "close 0 ''"}))
        << trace();
}

/* The drive's go-ahead for an NDMP transfer (2404), noted as it comes whichever message the
 * client waits for meanwhile. */
int32_t noteGoAhead(MsgMessageO* message, void*) {
    note(std::string("go-ahead ") +
         (ObjCheckType(message->body, OBJ_BOOLEAN_MAGIC) && ObjGetBoolean(message->body) ? "yes" : "no"));
    hvtest::AppendLine(gHome + "/go-ahead", "came");
    return eMsgWaitResultHandled;
}

int32_t goAheadCame(int32_t* result, void*) {
    if (hvtest::ReadFile(gHome + "/go-ahead").empty())
        return 0;
    *result = eMsgWaitResultHandled;
    return 1;
}

/* The stream's start mark follows data that the first tape cannot hold: the mover pauses at
 * its end, and the mark has gone through only once the rest of the data has, on the rewound
 * tape. The go-ahead waits for that; the start that follows it finds the mover idle, and it
 * listens for the NDMP data server. */
TEST_F(NdmpShortTapeOnNdmjob, TheGoAheadAfterAChangeOfMediaWaitsForTheRestOfTheData) {
    client([](hvtest::DevMgrClient& c) {
        MsgWaitAddHandler(DEVMGR_NDMP_TRANSFER_ENABLED_MSG, noteGoAhead, nullptr);
        opens(c);
        DataChannelO* channel = assignAndConnect(c);
        if (channel == nullptr) {
            note("no channel");
            return;
        }
        const std::string stream = pluginside::Pattern(size_t(4) * kRecord, 78);
        hvtest::WriteFile(source(1), stream.substr(size_t(2) * kRecord));
        /* the data, then the start mark (an empty block flagged 6) */
        note(std::string("sent ") + (pluginside::SendSegment(channel, stream, kRecord, 0) &&
                                             pluginside::SendSegment(channel, "", kRecord, 6)
                                         ? "yes"
                                         : "no"));
        note("first tape " + pluginside::AwaitSegment(c));
        continueOnNewMedia(c, 2 * kRecord);
        TimeTimeoutO* limit = nullptr;
        TimeCreateAndSetTimeout(&limit, 30, 0);
        if (MsgWaitOnCallbackWithTimeout(goAheadCame, nullptr, limit) != eMsgWaitResultHandled)
            note("no go-ahead");
        ObjRelease(&limit);
        auto* start = ObjNew(DevMgrNdmpTransferStartO, DEVMGR_NDMP_TRANSFER_START_MAGIC,
                             DEVMGR_NDMP_TRANSFER_START_FORMAT, MemGetDefaultPoolId());
        start->addressTypes = DEVMGR_MOVER_TCP_MASK;
        start->server = StrDuplicateIntoPool("ndmjob", MemGetDefaultPoolId());
        c.Send(DEVMGR_NDMP_TRANSFER_START_REQUEST_MSG, start);
        MsgMessageO* reply = c.Await(DEVMGR_NDMP_TRANSFER_START_REPLY_MSG, 30s);
        auto* address = reply != nullptr && ObjCheckType(reply->body, DEVMGR_NDMP_ADDRESS_MAGIC)
                            ? static_cast<DevMgrNdmpAddressO*>(reply->body)
                            : nullptr;
        int32_t count = 0;
        if (address != nullptr && address->addresses != nullptr)
            ListGetItemCount(static_cast<ListO*>(address->addresses), &count);
        note("start " + (address == nullptr
                             ? std::string("none")
                             : std::to_string(address->success) + (count > 0 ? " listens" : "")));
        ObjRelease(&reply);
        MsgWaitRemoveHandler(DEVMGR_NDMP_TRANSFER_ENABLED_MSG, noteGoAhead, nullptr);
        DataChannelRelease(&channel);
    });
    const std::vector<std::string> n = notes();
    EXPECT_EQ(
        n, (std::vector<std::string>{"task 0", "open 0 ''", "load 0 ''", "label 0 ''", "assign 0", "sent yes",
                                     "first tape 0 0 131072 @1", "continue answered", "2556 282 131072 0 0",
                                     "assign 0", "go-ahead yes", "start 1 listens"}))
        << trace();
    const std::string t = trace();
    EXPECT_NE(t.find("Mover has paused due to reaching end of media"), std::string::npos);
    EXPECT_EQ(t.find("Failed to get listen addresses"), std::string::npos);
    /* the rest of the stream went onto the rewound tape before the start */
    const std::string tape = hvtest::ReadFile(gHome + "/tape1");
    EXPECT_NE(tape.find(pluginside::Pattern(size_t(4) * kRecord, 78).substr(size_t(3) * kRecord)),
              std::string::npos)
        << tape.size();
}

} // namespace
