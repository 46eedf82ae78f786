// The write and read paths of the real hvdevmgr on an sgsim tape, the device manager started
// by the process manager of a test machine and running under the SCSI shim. A protocol client
// is the media manager (it gives, opens, loads and labels the drive and assigns it to itself)
// and the plug-in (it connects, sends or asks for data). sgsim's node log counts the WRITEs
// that reach the tape; its control line moves the early-warning zone so that exactly the
// block a case names meets it. The tape image is read back record by record.
//
// Reading: a segment of a known source at stream offset 1000000, with a read multiplier of 1
// and of 4: the buffers of ranges in the first block, in the read cache, across the cache's
// end, past the segment and before it, cut short by truncation and by a newer request; then
// 200 random ranges whose bytes sha256sum compares with the same ranges that dd takes from
// the source.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../../../devmgr/tests/datapathclient.h"
#include "core/objwrappers.h"
#include "devmgrclient.h"
#include "hv/bytes.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgdevmgr.h"
#include "messages/msgtypes.h"
#include "plugin/backstream.h"
#include "sgsimrun.h"

namespace {

using namespace std::chrono_literals;
using datapath::AcceptChannel;
using datapath::Assignment;
using datapath::SendBlock;

constexpr int32_t kWriteBlock = 65536;
constexpr int32_t kReadBlock = 32768;
constexpr int64_t kSegmentAt = 1000000;
constexpr int64_t kSourceBytes = int64_t(100) * kReadBlock + 1000; /* 101 blocks on the tape */
constexpr int kRandomRanges = 200;

std::string gHome;
const hvsg::SgSim* gSim = nullptr;

void note(const std::string& line) {
    hvtest::AppendLine(gHome + "/notes", line);
}

/* how often hvdevmgr has traced the text */
size_t traced(const std::string& text) {
    std::string trace = hvtest::TraceTextIn(gHome, "hvdevmgr");
    size_t n = 0;
    for (size_t at = trace.find(text); at != std::string::npos; at = trace.find(text, at + 1))
        ++n;
    return n;
}

/* WRITE(6) commands that have reached the tape so far */
size_t writes() {
    size_t n = 0;
    for (const std::string& line : gSim->log("sg0"))
        n += line.rfind("CDB 0a", 0) == 0 ? 1 : 0;
    return n;
}

/* waits until n WRITEs have reached the tape */
bool written(size_t n) {
    return hvtest::WaitFor([n] { return writes() >= n; }, 30s);
}

/* The data records of a tape image in order, filemarks left out. */
std::vector<std::string> dataRecords(const std::string& image) {
    std::string bytes = hvtest::ReadFile(image);
    std::vector<std::string> records;
    for (size_t at = 8; at + 4 <= bytes.size();) {
        uint32_t length = hv::GetLe32(reinterpret_cast<const uint8_t*>(bytes.data()) + at);
        at += 4;
        if (length == 0xFFFFFFFFu)
            continue;
        records.push_back(bytes.substr(at, length));
        at += length;
    }
    return records;
}

/* Hands over the sgsim tape, opens, loads and labels it, noting each status. */
void prepareTape(hvtest::DevMgrClient& c, const std::vector<std::array<const char*, 3>>& options) {
    note("task " + std::to_string(c.GiveDrive(hvtest::ScsiTapeDrive("/dev/sg0", options, {}), 5)));
    note("open " + std::to_string(c.Request(DEVMGR_OPEN_DEVICE_MSG, 1, nullptr).status));
    note("load " + std::to_string(c.Request(DEVMGR_LOAD_MEDIA_MSG, 2, ObjBooleanNew(0)).status));
    std::string label = "HVLABEL HVT001L5 data path";
    label.resize(kReadBlock, '\0');
    note("label " + std::to_string(c.Request(DEVMGR_WRITE_HEADER_MSG, 3, hvtest::HeaderWith(label)).status));
}

/* Ends a segment: the segment end, then its 2589 (status and data written) and 2591. */
void endSegment(hvtest::DevMgrClient& c) {
    c.Send(DEVMGR_SEGMENT_END_MSG, nullptr);
    MsgMessageO* data = c.Await(DEVMGR_SEGMENT_DATA_MSG, 30s);
    auto* ret = data != nullptr ? static_cast<DevMgrReturnO*>(data->body) : nullptr;
    auto* seg = ret != nullptr && ObjCheckType(ret->result, DEVMGR_SEGMENT_MAGIC)
                    ? static_cast<DevMgrSegmentO*>(ret->result)
                    : nullptr;
    note("2589 " + (seg != nullptr ? std::to_string(ret->status) + " " + std::to_string(seg->offset) + " " +
                                         std::to_string(seg->dataWritten)
                                   : std::string("none")));
    ObjRelease(&data);
    MsgMessageO* ended = c.Await(DEVMGR_SEGMENT_ENDED_MSG, 30s);
    note(std::string("2591 ") + (ended != nullptr ? "got" : "none"));
    ObjRelease(&ended);
}

/* The next 2515 that says nothing is left, within the deadline. */
bool spaceLeftZero(hvtest::DevMgrClient& c, std::chrono::milliseconds deadline) {
    auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) /* a wait of no time would be a wait without end */
            return false;
        MsgMessageO* m = c.Await(DEVMGR_SEGMENT_SPACE_LEFT_MSG, left);
        if (m == nullptr)
            return false;
        auto* space = ObjCheckType(m->body, DEVMGR_SEGMENT_SPACE_LEFT_MAGIC)
                          ? static_cast<DevMgrSegmentSpaceLeftO*>(m->body)
                          : nullptr;
        bool zero = space != nullptr && space->remaining == 0;
        ObjRelease(&m);
        if (zero)
            return true;
    }
}

/* The warning the plug-in hears when the block just sent met the early-warning zone: the
 * offset of 2444 on shared memory, "2515 0" on TCP. */
std::string earlyWarning(hvtest::DevMgrClient& c, bool tcp, std::chrono::milliseconds deadline) {
    if (tcp)
        return spaceLeftZero(c, deadline) ? "2515 0" : "none";
    MsgMessageO* warning = c.Await(DEVMGR_EOM_WARNING_REQUEST_MSG, deadline);
    auto* request = warning != nullptr && ObjCheckType(warning->body, DEVMGR_EOM_WARNING_REQUEST_MAGIC)
                        ? static_cast<DevMgrEomWarningRequestO*>(warning->body)
                        : nullptr;
    std::string line = request != nullptr ? "2444 " + std::to_string(request->position) : "none";
    ObjRelease(&warning);
    return line;
}

/* the early-warning zone of sgsim's tape: everything from now on, or nothing */
void zone(bool all) {
    std::string reply;
    if (gSim->control(std::string("earlywarning drv0 ") + (all ? "0x7fffffffffff" : "0"), &reply) != 0)
        note("earlywarning refused: " + reply);
}

class TapeDataPath : public ::testing::Test {
protected:
    void start(const std::string& configureExtra = "", const std::string& devmgrConfig = "") {
        hvtest::MachineOptions options;
        options.programs = hvtest::ProgramStanza("Device Manager", "bin/hvdevmgr-shim.sh");
        options.configureExtra = configureExtra;
        machine_ = std::make_unique<hvtest::Machine>(options);
        ASSERT_TRUE(machine_->IpcReady());
        gHome = machine_->home.path();
        if (!devmgrConfig.empty())
            hvtest::WriteFile(gHome + "/config/devmgr.cfg", devmgrConfig);
        image_ = gHome + "/tape.img";
        sim_ = std::make_unique<hvsg::SgSim>(gHome, "tape drv0 sg=0 nst=0 btl=0:0:4:0 serial=DRV00001\n"
                                                    "medium HV0001L5 image=" +
                                                        image_ + " drive=drv0\n");
        ASSERT_TRUE(sim_->ok()) << sim_->error();
        gSim = sim_.get();
        ASSERT_TRUE(sim_->WriteWrapper(gHome + "/bin/hvdevmgr-shim.sh", hvtest::BuiltProgram("hvdevmgr")));
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    }
    void TearDown() override {
        machine_.reset();
        sim_.reset();
        gSim = nullptr;
    }
    void client(const std::function<void(hvtest::DevMgrClient&)>& steps) {
        int status = hvtest::RunDevMgrClient(steps, 240s);
        EXPECT_EQ(status, 0) << hvtest::ReadFile(gHome + "/notes") << "\n" << devmgrTrace();
    }
    std::vector<std::string> notes(const std::string& prefix = "") const {
        return hvtest::LinesStartingWith(gHome + "/notes", prefix);
    }
    std::string devmgrTrace() const { return hvtest::TraceTextIn(gHome, "hvdevmgr"); }

    std::unique_ptr<hvtest::Machine> machine_;
    std::unique_ptr<hvsg::SgSim> sim_;
    std::string image_;
};

class TapeWrite : public TapeDataPath, public ::testing::WithParamInterface<bool> {};

/* Segment 1: three blocks and a last block of 100 bytes; an empty segment; segment 2 with the
 * early warning on its second block; segment 3, in a second transfer, with the early warning on
 * its last block. */
TEST_P(TapeWrite, LastBlocksEmptySegmentsAndEarlyWarnings) {
    const bool tcp = GetParam();
    start(tcp ? "[Data Channels]\nForce Sockets=TRUE\n" : "");
    client([tcp](hvtest::DevMgrClient& c) {
        prepareTape(c, {});
        const std::string full(size_t(kWriteBlock), 'D');
        note("assign " +
             std::to_string(
                 c.Request(DEVMGR_DATA_TRANSFER_MSG, 4, Assignment(1, 0, 1 << 30, kWriteBlock)).status));
        DataChannelO* channel = AcceptChannel(c, DEVMGR_DATA_CONNECTION_WRITE_REQUEST_MSG);
        if (channel == nullptr)
            return note("accept failed");
        size_t base = writes();
        for (int b = 0; b < 3; ++b)
            SendBlock(channel, 0, kWriteBlock, full);
        SendBlock(channel, 2, 100, std::string(100, 'L'));
        endSegment(c);
        SendBlock(channel, 2, 0); /* an empty segment, never ended by the plug-in */

        SendBlock(channel, 0, kWriteBlock, full);
        note(std::string("first written ") + (written(base + 5) ? "yes" : "no"));
        zone(true);
        SendBlock(channel, 0, kWriteBlock, full); /* meets the early warning */
        note(earlyWarning(c, tcp, 30s));
        if (!tcp) { /* a block sent now waits in the channel until the plug-in answers */
            size_t at = writes();
            SendBlock(channel, 0, kWriteBlock, full);
            c.Request(DEVMGR_GET_POSITION_MSG, 5, nullptr); /* the manager has served messages since */
            note(std::string("held ") + (writes() == at ? "yes" : "no"));
            c.Send(DEVMGR_EOM_WARNING_REPLY_MSG, nullptr);
        } else {
            SendBlock(channel, 0, kWriteBlock, full);
        }
        SendBlock(channel, 3, 100, std::string(100, 'M'));
        endSegment(c);
        c.Send(DEVMGR_DATA_CONNECTION_CLOSE_MSG, nullptr);
        note(datapath::AwaitCompletion(c));
        DataChannelRelease(&channel);

        zone(false);
        note("assign " +
             std::to_string(
                 c.Request(DEVMGR_DATA_TRANSFER_MSG, 6, Assignment(3, 0, 1 << 30, kWriteBlock)).status));
        channel = AcceptChannel(c, DEVMGR_DATA_CONNECTION_WRITE_REQUEST_MSG);
        if (channel == nullptr)
            return note("accept failed");
        base = writes();
        SendBlock(channel, 0, kWriteBlock, full);
        SendBlock(channel, 0, kWriteBlock, full);
        note(std::string("two written ") + (written(base + 2) ? "yes" : "no"));
        zone(true);
        SendBlock(channel, 3, 100, std::string(100, 'N')); /* the early warning on the last block */
        endSegment(c);
        c.Send(DEVMGR_DATA_CONNECTION_CLOSE_MSG, nullptr);
        note(datapath::AwaitCompletion(c));
        DataChannelRelease(&channel);
    });
    const int64_t first = 3 * kWriteBlock + 100, second = 3 * kWriteBlock + 100;
    std::vector<std::string> expected = {"task 0", "open 0", "load 0", "label 0", "assign 0",
                                         "2589 0 0 " + std::to_string(first), "2591 got", "first written yes",
                                         /* the offset takes in the block that met the warning */
                                         tcp ? "2515 0" : "2444 " + std::to_string(first + 2 * kWriteBlock)};
    if (!tcp)
        expected.push_back("held yes");
    expected.insert(expected.end(),
                    {"2589 0 " + std::to_string(first) + " " + std::to_string(second), "2591 got",
                     "2556 0 " + std::to_string(first + second) + " 0 0", "assign 0", "two written yes",
                     "2589 0 0 " + std::to_string(2 * kWriteBlock + 100), "2591 got",
                     "2556 0 " + std::to_string(2 * kWriteBlock + 100) + " 0 0"});
    EXPECT_EQ(notes(), expected) << devmgrTrace();
    /* the early warning on segment 3's last block told the plug-in nothing: one warning in all */
    EXPECT_EQ(
        traced(tcp ? "Space estimate: segment remaining 0" : "Send message DEVMGR_EOM_WARNING_REQUEST_MSG"),
        1u);

    /* On the tape: the label, then every buffer whole, the last ones too. */
    std::vector<std::string> records = dataRecords(image_);
    ASSERT_EQ(records.size(), 1u + 4 + 4 + 3);
    for (size_t r = 1; r < records.size(); ++r)
        EXPECT_EQ(records[r].size(), size_t(kWriteBlock)) << "record " << r;
    EXPECT_EQ(records[4].substr(0, 100), std::string(100, 'L'));
    EXPECT_EQ(records[8].substr(0, 100), std::string(100, 'M'));
    EXPECT_EQ(records[11].substr(0, 100), std::string(100, 'N'));
}

INSTANTIATE_TEST_SUITE_P(Channels, TapeWrite, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                             return p.param ? "Tcp" : "SharedMemory";
                         });

/* "Force NDMP" makes the write channel an NDMP one whatever the request says. */
TEST_F(TapeDataPath, ForceNdmpOffersAnNdmpChannel) {
    start("", "[Configuration]\nForce NDMP=TRUE\n");
    client([](hvtest::DevMgrClient& c) {
        prepareTape(c, {});
        note("assign " +
             std::to_string(
                 c.Request(DEVMGR_DATA_TRANSFER_MSG, 4, Assignment(1, 0, 1 << 30, kWriteBlock)).status));
        int32_t offered = -1;
        DataChannelO* channel = AcceptChannel(c, DEVMGR_DATA_CONNECTION_WRITE_REQUEST_MSG, &offered);
        note("offered " + std::to_string(offered));
        DataChannelRelease(&channel);
    });
    EXPECT_EQ(notes(), (std::vector<std::string>{"task 0", "open 0", "load 0", "label 0", "assign 0",
                                                 "offered " + std::to_string(DATA_CHANNEL_NDMP)}))
        << devmgrTrace();
}

/* the source's bytes from a stream offset */
std::string sourceAt(const std::string& source, int64_t offset, int64_t length) {
    return source.substr(size_t(offset - kSegmentAt), size_t(length));
}

/* Writes the source as segment 1 at stream offset 1000000 in blocks of 32768. */
void writeSource(hvtest::DevMgrClient& c, const std::string& source) {
    note("assign " +
         std::to_string(
             c.Request(DEVMGR_DATA_TRANSFER_MSG, 4, Assignment(1, kSegmentAt, 1 << 30, kReadBlock)).status));
    DataChannelO* channel = AcceptChannel(c, DEVMGR_DATA_CONNECTION_WRITE_REQUEST_MSG);
    if (channel == nullptr)
        return note("accept failed");
    for (int64_t at = kSegmentAt; at < kSegmentAt + kSourceBytes; at += kReadBlock) {
        int64_t left = kSegmentAt + kSourceBytes - at;
        int32_t used = int32_t(left < kReadBlock ? left : kReadBlock);
        SendBlock(channel, left <= kReadBlock ? 3 : 0, used, sourceAt(source, at, used));
    }
    endSegment(c);
    c.Send(DEVMGR_DATA_CONNECTION_CLOSE_MSG, nullptr);
    note(datapath::AwaitCompletion(c));
    DataChannelRelease(&channel);
}

class TapeRead : public TapeDataPath, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        std::mt19937 random(64);
        source_.resize(size_t(kSourceBytes));
        for (char& b : source_)
            b = char(random() & 0xff);
    }
    std::string source_;
};

/* the buffers of one range as "[offset used flag first]" */
void readRange(hvtest::DevMgrClient& c, DataChannelO* channel, int64_t offset, int64_t length) {
    c.Send(DEVMGR_DATA_CONNECTION_POSITION_MSG, datapath::Range(offset, length));
    note(datapath::ReceiveRange(channel, "range " + std::to_string(offset)));
}

/* A whole-segment request cut short by the message, then a small range served after it. The
 * plug-in receives only once the manager has taken the message: with the channel full, the
 * read in progress waits for buffers, and serves messages meanwhile. */
void cutShort(hvtest::DevMgrClient& c, DataChannelO* channel, int32_t type, const char* name) {
    const bool request = type == DEVMGR_DATA_CONNECTION_POSITION_MSG;
    const char* taken = request ? "Need to wait for channel to connect" : "Got TRUNCATE_TRANSFER message";
    size_t before = traced(taken);
    c.Send(DEVMGR_DATA_CONNECTION_POSITION_MSG, datapath::Range(kSegmentAt, kSourceBytes));
    c.Send(type, request ? datapath::Range(kSegmentAt + 100, 10) : nullptr);
    if (!hvtest::WaitFor([&] { return traced(taken) > before; }, 30s))
        note(std::string(name) + " not taken during the read");
    std::string cut;
    note(std::string(name) + " ends with " + std::to_string(datapath::ReceiveBytes(channel, cut)));
    if (type != DEVMGR_DATA_CONNECTION_POSITION_MSG)
        c.Send(DEVMGR_DATA_CONNECTION_POSITION_MSG, datapath::Range(kSegmentAt + 100, 10));
    note(datapath::ReceiveRange(channel, std::string("after ") + name));
}

TEST_P(TapeRead, RangesByStreamOffsetAndRandomRangesMatchTheSource) {
    const int multiplier = GetParam();
    start();
    const std::string m = std::to_string(multiplier);
    const std::string source = source_;
    const std::string home = gHome;
    client([&](hvtest::DevMgrClient& c) {
        prepareTape(c, {{"Device", "Read Transfer Multiplier", m.c_str()}});
        writeSource(c, source);
        note("read assign " + std::to_string(c.Request(DEVMGR_DATA_TRANSFER_MSG, 7,
                                                       Assignment(1, kSegmentAt, kSourceBytes, kReadBlock))
                                                 .status));
        DataChannelO* channel = AcceptChannel(c, DEVMGR_DATA_CONNECTION_READ_REQUEST_MSG);
        if (channel == nullptr)
            return note("read accept failed");
        if (multiplier == 1) {
            gSim->clearLog("sg0");
            readRange(c, channel, 1032778, 100); /* block 1, offset 10 */
            for (const std::string& line : gSim->log("sg0"))
                if (line.rfind("CDB 08", 0) == 0 || line.rfind("CDB 11", 0) == 0 ||
                    line.rfind("CDB 2b", 0) == 0)
                    note("sg0 " + line);
            readRange(c, channel, 1032900, 50);                         /* the same block, from the cache */
            readRange(c, channel, kSegmentAt + kSourceBytes - 10, 100); /* cut at the segment's last byte */
            readRange(c, channel, kSegmentAt - 1000, 10);               /* before the segment */
            readRange(c, channel, kSegmentAt + kSourceBytes, 10);       /* after it */
        } else {
            readRange(c, channel, kSegmentAt + 10, 100);      /* first and last byte in the first buffer */
            readRange(c, channel, kSegmentAt + 40000, 50000); /* blocks 1 and 2, in the buffer read last */
            readRange(c, channel, kSegmentAt + 131000, 2000); /* block 3 from the cache, block 4 read */
            readRange(c, channel, kSegmentAt + 99 * kReadBlock, 2 * kReadBlock); /* the short last buffer */
        }
        cutShort(c, channel, DEVMGR_DATA_CONNECTION_TRUNCATE_MSG, "truncate");
        cutShort(c, channel, DEVMGR_DATA_CONNECTION_POSITION_MSG, "newer request");

        std::mt19937 random{uint32_t(multiplier)};
        std::string ranges;
        int bad = 0;
        for (int r = 0; r < kRandomRanges; ++r) {
            int64_t offset = kSegmentAt + int64_t(random() % uint32_t(kSourceBytes));
            int64_t length = 1 + int64_t(random() % 150000);
            c.Send(DEVMGR_DATA_CONNECTION_POSITION_MSG, datapath::Range(offset, length));
            std::string bytes;
            int32_t flag = datapath::ReceiveBytes(channel, bytes);
            bool end = offset + length > kSegmentAt + kSourceBytes;
            bad += flag == (end ? 2 : 3) ? 0 : 1;
            hvtest::WriteFile(home + "/got." + std::to_string(r), bytes);
            int64_t kept = end ? kSegmentAt + kSourceBytes - offset : length;
            ranges += std::to_string(r) + " " + std::to_string(offset - kSegmentAt) + " " +
                      std::to_string(kept) + "\n";
        }
        hvtest::WriteFile(home + "/ranges", ranges);
        note("random flags wrong " + std::to_string(bad));
        c.Send(DEVMGR_DATA_CONNECTION_CLOSE_MSG, nullptr);
        note(datapath::AwaitCompletion(c));
        DataChannelRelease(&channel);
    });
    std::vector<std::string> expected = {
        "task 0",       "open 0",
        "load 0",       "label 0",
        "assign 0",     "2589 0 " + std::to_string(kSegmentAt) + " " + std::to_string(kSourceBytes),
        "2591 got",     "2556 0 " + std::to_string(kSourceBytes) + " 0 0",
        "read assign 0"};
    if (multiplier == 1) {
        expected.insert(expected.end(),
                        {"range 1032778 [10 100 3 1]", "sg0 CDB 11 00 00 00 01 00",
                         "sg0 CDB 08 01 00 00 01 00", "range 1032900 [132 50 3 1]",
                         "range 4277790 [990 10 2 1]", "range 999000 [0 0 2 0]", "range 4277800 [0 0 2 0]"});
    } else {
        expected.insert(expected.end(), {"range 1000010 [10 100 3 1]", "range 1040000 [40000 50000 3 1]",
                                         "range 1131000 [131000 72 0 1] [0 1928 3 0]",
                                         /* one buffer of the two blocks the segment still holds */
                                         "range 4244032 [0 33768 2 1]"});
    }
    expected.insert(expected.end(),
                    {"truncate ends with 9", "after truncate [100 10 3 1]", "newer request ends with 9",
                     "after newer request [100 10 3 1]", "random flags wrong 0"});
    std::vector<std::string> got = notes();
    ASSERT_FALSE(got.empty());
    std::string last = got.back();
    EXPECT_EQ(last.substr(0, 6), "2556 0") << last;
    EXPECT_EQ(last.substr(last.size() - 4), " 0 0") << last;
    got.pop_back();
    EXPECT_EQ(got, expected) << devmgrTrace();
    EXPECT_NE(devmgrTrace().find("The block requested is in memory"), std::string::npos);

    /* sha256sum over each range as received and as dd takes it from the source */
    hvtest::WriteFile(gHome + "/source", source_);
    std::string script = "cd '" + gHome +
                         "' && while read r off len; do"
                         " printf '%s ' $r; sha256sum < got.$r | cut -d' ' -f1;"
                         " printf '%s ' $r; dd if=source iflag=skip_bytes,count_bytes skip=$off count=$len"
                         " status=none | sha256sum | cut -d' ' -f1; done < ranges";
    hvtest::RunResult sums = hvtest::RunProgram("/bin/bash", {"-c", script});
    ASSERT_EQ(sums.status, 0) << sums.err;
    std::vector<std::string> lines;
    for (size_t at = 0, nl; (nl = sums.out.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(sums.out.substr(at, nl - at));
    ASSERT_EQ(lines.size(), size_t(2 * kRandomRanges));
    for (size_t i = 0; i + 1 < lines.size(); i += 2)
        EXPECT_EQ(lines[i], lines[i + 1]) << "range " << i / 2;
}

INSTANTIATE_TEST_SUITE_P(Multipliers, TapeRead, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<int>& p) {
                             return "Multiplier" + std::to_string(p.param);
                         });

} // namespace
