// hvsvdlchgmgr and hvsvdldevmgr started by the process manager of a test machine, under sgsim's
// shim, for a client that plays the media manager: the changer reports the library online with
// every slot and drive, loads medium 3 into drive 2 and refuses a second load into it, and the
// drive's device manager labels the medium and reads the label back.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "chgmgr.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "devmgr.h"
#include "devmgrclient.h"
#include "hvmachine.h"
#include "messages/msgdevmgr.h"
#include "messages/msgtypes.h"
#include "svdlaccess.h"
#include "svdltest.h"
#include "../../devmgr/tests/pluginside.h"

namespace {

using namespace std::chrono_literals;

std::string gHome;

void note(const std::string& line) {
    hvtest::AppendLine(gHome + "/notes", line);
}

void* library() {
    auto* device = static_cast<DevMgrDevFdO*>(hvtest::NullDrive({}, CHG_LIBRARY_DISK));
    ChgFdO* chg = nullptr;
    ObjCreate(&chg, ChgFdO, CHG_FD_MAGIC, CHG_FD_FORMAT, MemGetDefaultPoolId());
    chg->pszPath = StrDuplicateIntoPool("/dev/raw/raw1", MemGetDefaultPoolId());
    device->oDeviceFd = chg;
    return device;
}

void* drive(const char* name) {
    auto* device = static_cast<DevMgrDevFdO*>(hvtest::NullDrive({}, 6));
    MemFree(&device->pszName);
    device->pszName = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    return device;
}

void* move(int32_t from, int32_t to, const UniqueT& inventory) {
    DevMgrMoveMediaO* m = nullptr;
    ObjCreate(&m, DevMgrMoveMediaO, DEVMGR_MOVE_MEDIA_MAGIC, DEVMGR_MOVE_MEDIA_FORMAT, MemGetDefaultPoolId());
    m->lSource = from;
    m->lDestination = to;
    m->inventory = inventory;
    return m;
}

/* A machine whose "Library Manager" and "Device Manager" are hvsvdlchgmgr and hvsvdldevmgr under
 * sgsim's shim, with raw1 formatted: 2 drives and 4 media of 4 MiB. */
class SvdlPrograms : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::MachineOptions options;
        options.programs = hvtest::ProgramStanza("Library Manager", "bin/hvsvdlchgmgr-shim.sh") +
                           hvtest::ProgramStanza("Device Manager", "bin/hvsvdldevmgr-shim.sh");
        machine_ = std::make_unique<hvtest::Machine>(options);
        ASSERT_TRUE(machine_->IpcReady());
        gHome = machine_->home.path();
        /* Made after the machine, so that sgsim and the loop device are gone before the machine
         * reaps what is left; the machine's home stays this process's HVHOME. */
        rig_ = std::make_unique<svdltest::Rig>(std::vector<long long>{64 * (1LL << 20)});
        ASSERT_TRUE(rig_->ok());
        setenv("HVHOME", gHome.c_str(), 1);
        ASSERT_TRUE(rig_->sim().WriteWrapper(gHome + "/bin/hvsvdlchgmgr-shim.sh",
                                             hvtest::BuiltProgram("hvsvdlchgmgr")));
        ASSERT_TRUE(rig_->sim().WriteWrapper(gHome + "/bin/hvsvdldevmgr-shim.sh",
                                             hvtest::BuiltProgram("hvsvdldevmgr")));
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
        hvtest::RunResult made = svdltest::FormatUnderShim(rig_->sim(), rig_->home(), 1, 2, 4, 4LL << 20);
        ASSERT_EQ(made.status, 0) << made.out << made.err;
    }
    void TearDown() override {
        rig_.reset();
        machine_.reset();
    }
    std::string traces() const {
        return hvtest::TraceTextIn(gHome, "hvsvdlchgmgr") + hvtest::TraceTextIn(gHome, "hvsvdldevmgr");
    }

    std::unique_ptr<hvtest::Machine> machine_;
    std::unique_ptr<svdltest::Rig> rig_;
};

/* loadThroughChanger - a client that waits for the changer's online status and moves medium 3
 * (slot 2) into drive 2 (element 5); notes "load STATUS" */
void loadThroughChanger(hvtest::DevMgrClient& c) {
    ChgMgrRegisterKinds();
    note("task " + std::to_string(c.GiveDrive(library(), 5, 30s, "Library Manager")));
    MsgMessageO* online = c.Await(DEVMGR_CHG_STATUS_RESULT_MSG, 60s);
    auto* result = online != nullptr ? static_cast<DevMgrChgStatusResultO*>(online->body) : nullptr;
    if (ObjCheckType(result, DEVMGR_CHG_STATUS_RESULT_MAGIC))
        note("load " + std::to_string(c.Request(DEVMGR_MOVE_MEDIA_MSG, 7, move(2, 5, result->inventory),
                                                DEVMGR_MOVE_MEDIA_RETURN_MSG, 60s)
                                          .status));
    ObjRelease(&online);
}

TEST_F(SvdlPrograms, TheChangerLoadsAndTheDriveLabelsThroughTheirPrograms) {
    int status = hvtest::RunDevMgrClient(
        [](hvtest::DevMgrClient& c) {
            ChgMgrRegisterKinds();
            note("task " + std::to_string(c.GiveDrive(library(), 5, 30s, "Library Manager")));
            MsgMessageO* online = c.Await(DEVMGR_CHG_STATUS_RESULT_MSG, 60s);
            auto* result = online != nullptr ? static_cast<DevMgrChgStatusResultO*>(online->body) : nullptr;
            if (!ObjCheckType(result, DEVMGR_CHG_STATUS_RESULT_MAGIC)) {
                note("no status");
                ObjRelease(&online);
                return;
            }
            note("status " + std::to_string(result->lStatus) + " drives " + std::to_string(result->lDrives) +
                 " slots " + std::to_string(result->lSlots) + " ports " + std::to_string(result->lPorts));
            std::string elements;
            for (ListNodeO* n = result->oElements != nullptr ? result->oElements->first : nullptr;
                 n != nullptr; n = n->next) {
                auto* e = static_cast<ChgElementStatusResultO*>(n->item);
                elements += std::to_string(e->lType) + ":" + std::to_string(e->lAddress) + ":" +
                            (e->pszBarcode != nullptr ? e->pszBarcode : "") + " ";
            }
            note("elements " + elements);
            const UniqueT inventory = result->inventory;
            ObjRelease(&online);
            hvtest::DevMgrReply loaded =
                c.Request(DEVMGR_MOVE_MEDIA_MSG, 7, move(2, 5, inventory), DEVMGR_MOVE_MEDIA_RETURN_MSG, 60s);
            note("load " + std::to_string(loaded.status));
            hvtest::DevMgrReply again =
                c.Request(DEVMGR_MOVE_MEDIA_MSG, 8, move(3, 5, inventory), DEVMGR_MOVE_MEDIA_RETURN_MSG, 60s);
            note("again " + std::to_string(again.status) + " '" + again.text + "'");
        },
        120s);
    EXPECT_EQ(status, 0);
    status = hvtest::RunDevMgrClient(
        [](hvtest::DevMgrClient& c) {
            note("drive " + std::to_string(c.GiveDrive(drive("/dev/raw/raw1:2"), 6)));
            note("open " + std::to_string(c.Request(DEVMGR_OPEN_DEVICE_MSG, 11, nullptr).status));
            note("check " + std::to_string(c.Request(DEVMGR_CHECK_MEDIA_MSG, 12, nullptr).status));
            std::string label = "HVLABEL";
            label.resize(4096, '\0');
            note("label " +
                 std::to_string(c.Request(DEVMGR_WRITE_HEADER_MSG, 13, hvtest::HeaderWith(label)).status));
            note("close " + std::to_string(c.Request(DEVMGR_CLOSE_DEVICE_MSG, 14, nullptr).status));
        },
        120s);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(
        hvtest::LinesStartingWith(gHome + "/notes", ""),
        (std::vector<std::string>{"task 0", "status 2 drives 2 slots 4 ports 0",
                                  "elements 2:0:TSTABCD001 2:1:TSTABCD002 2:2:TSTABCD003 2:3:TSTABCD004 "
                                  "4:4: 4:5: ",
                                  "load 0", "again 257 'Drive contains something, cannot load'", "drive 0",
                                  "open 0", "check 265", "label 0", "close 0"}))
        << hvtest::TraceTextIn(gHome, "hvsvdlchgmgr") << hvtest::TraceTextIn(gHome, "hvsvdldevmgr");
    /* The label is segment 0 of medium 3 on the disk. */
    const std::string out = rig_->home() + "/dump";
    ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
    hvtest::RunResult w = svdltest::Walk(rig_->loop(0), {"dump", "3", out});
    EXPECT_EQ(w.out, "0\n") << w.err;
    EXPECT_EQ(hvtest::ReadFile(out + "/seg0").substr(0, 7), "HVLABEL");
}

constexpr int32_t kBlock = 65536;
/* Segment s holds kSegmentBlocks[s] whole blocks and a last one of kLastUsed[s] bytes. */
constexpr int32_t kSegmentBlocks[] = {3, 0, 5};
constexpr int32_t kLastUsed[] = {100, 7, 65535};

std::string source(int s) {
    return gHome + "/segment" + std::to_string(s);
}

/* writeSegments - a write transfer of the three segments through the drive's data channel,
 * after the label (segment 0); the segments' positions */
std::vector<int32_t> writeSegments(hvtest::DevMgrClient& c) {
    std::vector<int32_t> positions;
    note("assign " + std::to_string(c.Request(DEVMGR_DATA_TRANSFER_MSG, 21,
                                              pluginside::Assignment(1, 0, int64_t(1) << 34, kBlock))
                                        .status));
    DataChannelO* channel = pluginside::Connect(c, DEVMGR_DATA_CONNECTION_WRITE_REQUEST_MSG);
    if (channel == nullptr) {
        note("write accept failed");
        return positions;
    }
    for (int s = 0; s < 3; ++s) {
        std::string bytes =
            pluginside::Pattern(size_t(kSegmentBlocks[s]) * kBlock + size_t(kLastUsed[s]), unsigned(s + 11));
        hvtest::WriteFile(source(s), bytes);
        bool sent = pluginside::SendSegment(channel, bytes, kBlock, s == 2 ? 3 : 2);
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

/* readSegment - a read transfer of one segment at its position, the whole of it asked for;
 * the bytes go to a file beside the source and cmp compares the two */
void readSegment(hvtest::DevMgrClient& c, int s, int32_t position, int64_t offset, int64_t length) {
    note("read assign " + std::to_string(c.Request(DEVMGR_DATA_TRANSFER_MSG, 31 + s,
                                                   pluginside::Assignment(position, offset, length, kBlock))
                                             .status));
    DataChannelO* channel = pluginside::Connect(c, DEVMGR_DATA_CONNECTION_READ_REQUEST_MSG);
    if (channel == nullptr) {
        note("read accept failed");
        return;
    }
    c.Send(DEVMGR_DATA_CONNECTION_POSITION_MSG, pluginside::Range(offset, length));
    std::string back;
    bool whole = pluginside::Receive(channel, back);
    hvtest::WriteFile(source(s) + ".back", back);
    int cmp = hvtest::RunProgram(svdltest::Tool("cmp"), {source(s), source(s) + ".back"}).status;
    note("read " + std::to_string(s) + (whole ? " cmp " : " failed cmp ") + std::to_string(cmp));
    c.Send(DEVMGR_DATA_CONNECTION_CLOSE_MSG, nullptr);
    pluginside::Completion(c);
    DataChannelRelease(&channel);
}

/* Medium 3 loaded into drive 2 by the changer; the drive's program takes three segments over
 * its data channel from a plug-in in another process, and gives each back whole. */
TEST_F(SvdlPrograms, ThreeSegmentsThroughTheDrivesDataChannelReadBackEqual) {
    ASSERT_EQ(hvtest::RunDevMgrClient(loadThroughChanger, 120s), 0);
    int status = hvtest::RunDevMgrClient(
        [](hvtest::DevMgrClient& c) {
            note("drive " + std::to_string(c.GiveDrive(drive("/dev/raw/raw1:2"), 6)));
            note("open " + std::to_string(c.Request(DEVMGR_OPEN_DEVICE_MSG, 11, nullptr).status));
            std::string label = "HVLABEL";
            label.resize(4096, '\0');
            note("label " +
                 std::to_string(c.Request(DEVMGR_WRITE_HEADER_MSG, 13, hvtest::HeaderWith(label)).status));
            std::vector<int32_t> positions = writeSegments(c);
            int64_t offset = 0;
            for (size_t s = 0; s < positions.size(); ++s) {
                const int64_t length = int64_t(kSegmentBlocks[s]) * kBlock + kLastUsed[s];
                readSegment(c, int(s), positions[s], offset, length);
                offset += length;
            }
            note("close " + std::to_string(c.Request(DEVMGR_CLOSE_DEVICE_MSG, 14, nullptr).status));
        },
        150s);
    EXPECT_EQ(status, 0);
    std::vector<std::string> expected = {"task 0", "load 0", "drive 0", "open 0", "label 0", "assign 0"};
    int64_t offset = 0, total = 0;
    for (int s = 0; s < 3; ++s) {
        const int64_t length = int64_t(kSegmentBlocks[s]) * kBlock + kLastUsed[s];
        expected.push_back("segment " + std::to_string(s) + " sent 0 " + std::to_string(offset) + " " +
                           std::to_string(length) + " @" + std::to_string(s + 1));
        offset += length;
        total += length;
    }
    expected.push_back("write 2556 0 " + std::to_string(total) + " 0 0");
    for (int s = 0; s < 3; ++s) {
        expected.push_back("read assign 0");
        expected.push_back("read " + std::to_string(s) + " cmp 0");
    }
    expected.push_back("close 0");
    EXPECT_EQ(hvtest::LinesStartingWith(gHome + "/notes", ""), expected) << traces();
    /* The walker, reading the disk by itself, finds the label and the three segments on
     * medium 3, each beginning with what was sent (the last block is stored whole). */
    const std::string out = rig_->home() + "/dump";
    ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
    hvtest::RunResult w = svdltest::Walk(rig_->loop(0), {"dump", "3", out});
    EXPECT_EQ(w.out, "0 1 2 3\n") << w.err;
    for (int s = 0; s < 3; ++s) {
        const std::string length = std::to_string(int64_t(kSegmentBlocks[s]) * kBlock + kLastUsed[s]);
        hvtest::RunResult same = hvtest::RunProgram(
            svdltest::Tool("cmp"), {"-n", length, source(s), out + "/seg" + std::to_string(s + 1)});
        EXPECT_EQ(same.status, 0) << "segment " << s << ": " << same.out << same.err;
    }
}

using svdltest::SvdlFormatHelper;

/* Run only as FormatUnderShim's child. */
TEST_F(SvdlFormatHelper, Format) {
    svdltest::FormatFromEnvironment();
}

} // namespace
