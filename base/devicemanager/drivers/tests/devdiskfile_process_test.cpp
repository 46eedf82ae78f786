// A disk-file drive served by the real hvdevmgr: the media manager's requests (open, load,
// write header, read header, position, close) on a directory holding a media file made
// with truncate, the layout they leave checked by the python walker, and the same medium
// seen afresh by a second device manager; a label written again right after a header read,
// the logical-end check of an assignment to a segment already written, and the reserve and
// segment warning the drive's option rows give.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "core/datachannel.h"
#include "core/memory.h"
#include "core/msgwait.h"
#include "core/procbase.h"
#include "core/timeout.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "devdisk.h"
#include "devdiskfile.h"
#include "devmgr.h"
#include "devmgrclient.h"
#include "diskwalk.h"
#include "hvmachine.h"
#include "../../devmgr/tests/devmgrprocess.h"
#include "hvtest.h"
#include "mediamanager/mediamgr.h"
#include "messages/msgdevmgr.h"
#include "messages/msgtypes.h"

namespace {

using namespace std::chrono_literals;

using devmgrprocess::gHome;
using devmgrprocess::note;

// The directory is the drive and the files in it are its media, so SetUp, the drive object and the
// walker all have to build their paths from this one place.
std::string drivePath() {
    return gHome + "/drive";
}

// Makes the drive object for both uses in these tests: handed to the device manager with
// GiveDrive, or opened directly in readBack, which releases the one it makes. The compression row
// goes in ahead of the caller's rows, so every drive here compresses. Rows are section, name and
// value.
void* diskDrive(std::vector<std::array<const char*, 3>> rows = {}) {
    rows.insert(rows.begin(), {"Disk", "Compress Data", "TRUE"});
    auto* device = static_cast<DevMgrDevFdO*>(hvtest::ScsiTapeDrive(drivePath(), rows, {}));
    // The helper sets up a SCSI tape drive, so the type has to be overwritten after the call;
    // without this line the tests would not reach the disk-file driver.
    device->lType = 6;
    return device;
}

// Serves as label size, assignment block size and read length alike. Each segment sent is a whole
// number of these blocks, which lets readBack append full blocks and still match the sent file
// byte for byte.
constexpr int32_t kBlock = 32768;

/* Block i of the stream: squeezable text with a few blocks of noise among them. */
std::string streamBlock(uint32_t i) {
    // The content depends on i alone, so a run can be repeated exactly. Noise falls on i = 3, 32,
    // 61 and so on; the multiplication wraps modulo 2^32, which is well defined for uint32_t.
    std::string b(kBlock, '\0');
    uint32_t x = i * 2654435761u + 7u;
    bool noise = i % 29 == 3;
    for (int32_t k = 0; k < kBlock; ++k) {
        if (noise) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b[size_t(k)] = char(x);
        } else {
            // The text is 23 characters without its terminator, so k % 23 never picks the closing
            // zero byte.
            b[size_t(k)] = "disk block stream text "[k % 23];
        }
    }
    // The index overwrites the first four bytes of either kind of block. Text blocks would
    // otherwise be identical, and a lost, repeated or swapped block would pass the later cmp.
    memcpy(b.data(), &i, sizeof i);
    return b;
}

// Repeats the operation while it answers DC_RETRY, for up to 30 seconds, and returns its last
// answer. DC_RETRY as the result therefore means the time ran out; any other status, errors
// included, ends the loop at once. The deadline is looked at between attempts only, so a call that
// blocks is not cut short.
template <typename F> int32_t untilSettled(F operation) {
    auto end = std::chrono::steady_clock::now() + 30s;
    int32_t r = DC_RETRY;
    while (r == DC_RETRY && std::chrono::steady_clock::now() < end) {
        r = operation();
        if (r == DC_RETRY) {
            // The pause goes through the message layer's own poll instead of a plain sleep, with a
            // fresh timeout object made and released on every round.
            TimeTimeoutO* step = nullptr;
            TimeCreateAndSetTimeout(&step, 0, 20);
            MsgWaitPollWithTimeout(step);
            ObjRelease(&step);
        }
    }
    return r;
}

// Sends one block in two steps, get a buffer and hand it over, each of which may have to be
// retried. False means that one of them failed or stayed at retry until the deadline.
bool sendBlock(DataChannelO* channel, const std::string& data, int32_t flag) {
    void* block = nullptr;
    if (untilSettled([&] { return DataChannelGetSendBuffer(&block, channel); }) != DC_OK)
        return false;
    // The payload starts behind the header area of the buffer, while the bytes-used count covers
    // the payload alone. The copy has no bound of its own: data must fit the channel's buffer.
    memcpy(static_cast<uint8_t*>(block) + DATA_BLOCK_HEADER_AREA, data.data(), data.size());
    DataBlockSetBytesUsed(block, int32_t(data.size()));
    DataChannelSetFlag(channel, block, DATA_BLOCK_FLAG_END, flag);
    return untilSettled([&] { return DataChannelSendBuffer(&block, channel); }) == DC_OK;
}

// Builds the body of a data transfer request. The caller chooses the segment and whether the
// device manager must first check that the medium stands at its logical end.
void* assignment(int32_t segment, int32_t checkLogicalEnd = 0) {
    DevMgrDataTransferO* r = nullptr;
    ObjCreate(&r, DevMgrDataTransferO, DEVMGR_DATA_TRANSFER_MAGIC, DEVMGR_DATA_TRANSFER_FORMAT,
              MemGetDefaultPoolId());
    // 2^34 bytes is 16 GiB, far beyond the 64 MiB medium, so the segment length never ends a
    // segment here; the flag on a block and the segment-end message do.
    r->segmentLength = int64_t(1) << 34;
    r->blockSize = kBlock;
    r->segmentNumber = segment;
    r->checkLogicalEnd = checkLogicalEnd;
    // The plug-in address is this very process, since writeSegments plays the plug-in and waits
    // for the connection itself.
    MsgCreateAddress(&r->plugin, MsgGetMachineName(MsgLocalAddress()), MsgLocalAddress()->processId);
    return r;
}

/* writeSegments - as the plug-in: the segments of blocks, each file of what was sent noted */
void writeSegments(hvtest::DevMgrClient& c, const std::vector<uint32_t>& blocks) {
    // The write request comes first, and the connect message awaited next carries what is needed
    // to accept the channel. Accepting answers 1 on success, unlike the DC_OK of the other channel
    // calls.
    c.Send(DEVMGR_DATA_CONNECTION_WRITE_REQUEST_MSG, nullptr);
    MsgMessageO* connect = c.Await(DATA_CHANNEL_CONNECT_MSG, 30s);
    DataChannelO* channel = nullptr;
    if (connect == nullptr || DataChannelAcceptConnection(&channel, connect) != 1) {
        note("accept failed");
        ObjRelease(&connect);
        return;
    }
    ObjRelease(&connect);
    // Block numbers run on across the segments of one call and start from 0 again in the next
    // call. With {640, 3} the second segment holds blocks 640 to 642.
    uint32_t first = 0;
    for (size_t s = 0; s < blocks.size(); ++s) {
        std::string sent;
        for (uint32_t i = first; i < first + blocks[s]; ++i) {
            std::string b = streamBlock(i);
            // 0 marks a block inside a segment, 2 the last block of a segment with another to
            // follow, 3 the last block of all. With {640, 3}, block 639 gets 2 and block 642 gets
            // 3; with {3}, block 2 gets 3.
            int32_t flag = i + 1 < first + blocks[s] ? 0 : s + 1 == blocks.size() ? 3 : 2;
            if (!sendBlock(channel, b, flag)) {
                note("send failed");
                return;
            }
            sent += b;
        }
        // Files are numbered by position within this call, not by segment number on the medium, so
        // a second call overwrites sent1.
        hvtest::WriteFile(gHome + "/sent" + std::to_string(s + 1), sent);
        first += blocks[s];
        // The segment end is sent once all its blocks are out. Two answers follow and both are
        // taken off in order before the next segment starts, though only the first one's status is
        // noted.
        c.Send(DEVMGR_SEGMENT_END_MSG, nullptr);
        MsgMessageO* data = c.Await(DEVMGR_SEGMENT_DATA_MSG, 60s);
        // ret points into the message, so the status has to be read before data is released. A
        // missing answer is noted as "none" and shows up in the comparison of the notes.
        auto* ret = data != nullptr ? static_cast<DevMgrReturnO*>(data->body) : nullptr;
        note("segment " + (ret != nullptr ? std::to_string(ret->status) : std::string("none")));
        ObjRelease(&data);
        MsgMessageO* ended = c.Await(DEVMGR_SEGMENT_ENDED_MSG, 60s);
        ObjRelease(&ended);
    }
    // Closing the connection is what brings the transfer-complete message, so it is sent after the
    // last segment has ended and before that wait.
    c.Send(DEVMGR_DATA_CONNECTION_CLOSE_MSG, nullptr);
    MsgMessageO* done = c.Await(DEVMGR_DATA_TRANSFER_COMPLETE_MSG, 60s);
    auto* ret = done != nullptr ? static_cast<DevMgrReturnO*>(done->body) : nullptr;
    note("complete " + (ret != nullptr ? std::to_string(ret->status) : std::string("none")));
    ObjRelease(&done);
    DataChannelRelease(&channel);
}

/* readBack - the segment read through the disk-file driver of this process into a file;
 * the status of the read after its last block */
int32_t readBack(int32_t segment, const std::string& file) {
    // Goes through the driver's operation table with no device manager between, so the tests send
    // their close request before calling this.
    DevMgrRegisterKinds();
    auto* device = static_cast<DevMgrDevFdO*>(diskDrive());
    const DevDriverOps& ops = gtDevDiskFileOps;
    int32_t status = ops.OpenDevice(device, nullptr);
    if (status == DEV_SUCCESS)
        status = ops.PositionSegment(device, segment);
    std::string got;
    // The driver puts the data behind DEVMGR_BLOCK_HEADROOM bytes, so the buffer is longer than a
    // block by that much and the copy below skips them.
    std::vector<uint8_t> block(size_t(kBlock) + DEVMGR_BLOCK_HEADROOM);
    // The first status other than success ends the loop and becomes the result; after a full read
    // the tests expect 258. If open or position fails, the loop is not entered, the file is
    // written empty and that status is returned.
    while (status == DEV_SUCCESS && (status = ops.ReadData(device, block.data(), kBlock)) == DEV_SUCCESS)
        got.append(reinterpret_cast<char*>(block.data()) + DEVMGR_BLOCK_HEADROOM, size_t(kBlock));
    hvtest::WriteFile(file, got);
    ops.CloseDevice(device);
    ObjRelease(&device);
    return status;
}

/* loadAndRead - load, then the media label as "load STATUS blank B kind K read STATUS 'TEXT'" */
std::string loadAndRead(hvtest::DevMgrClient& c, int32_t id) {
    // Two requests are made, numbered id and id + 1, so a caller's next number must be id + 2 or
    // more: 12 here is followed by 14 in the first test.
    hvtest::DevMgrReply load = c.Request(DEVMGR_LOAD_MEDIA_MSG, id, ObjBooleanNew(1));
    auto* loaded = static_cast<DevMgrLoadMediaResultO*>(load.result);
    std::string line = "load " + std::to_string(load.status);
    if (ObjCheckType(loaded, DEVMGR_LOAD_MEDIA_RESULT_MAGIC))
        line += " blank " + std::to_string(loaded->blank) + " kind " + std::to_string(loaded->mediaKind);
    hvtest::DevMgrReply read = c.Request(DEVMGR_READ_HEADER_MSG, id + 1, nullptr);
    auto* got = static_cast<DevMgrHeaderO*>(read.result);
    line += " read " + std::to_string(read.status);
    // The text is added only for a real header of at least seven bytes, the length of "HVLABEL". A
    // failed read leaves the line ending at its status, as in "read 269".
    if (ObjCheckType(got, DEVMGR_HEADER_MAGIC) && got->data.size >= 7)
        line +=
            " '" + std::string(static_cast<char*>(got->data.data), 7) + "' " + std::to_string(got->data.size);
    return line;
}

class DiskFileProcess : public devmgrprocess::MachineTest {
protected:
    void SetUp() override {
        devmgrprocess::MachineTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function only, so it has to be
        // asked about here before going on.
        if (HasFatalFailure())
            return;
        mkdir(drivePath().c_str(), 0755);
        // The file is 64 MiB of zeros, an unlabelled medium. kCapacity in the last test has to
        // agree with this size.
        ASSERT_EQ(hvtest::RunProgram("/usr/bin/truncate", {"-s", "64M", drivePath() + "/VOL001"}).status, 0);
    }
};

// Each client call below is a separate run with its own drive task; the second starts with nothing
// remembered, so the label it reports must come from the medium.
TEST_F(DiskFileProcess, LabelWrittenByTheDeviceManagerIsReadBackAfterAReload) {
    ASSERT_EQ(
        client([](hvtest::DevMgrClient& c) {
            note("task " + std::to_string(c.GiveDrive(diskDrive(), 5)));
            note("open " + std::to_string(c.Request(DEVMGR_OPEN_DEVICE_MSG, 11, nullptr).status));
            note("blank " + loadAndRead(c, 12));
            std::string label = "HVLABEL";
            // The length of the header sets the block size recorded on the medium, so the seven
            // letters are padded with zeros to a full 32768 bytes.
            label.resize(32768, '\0');
            note("label " +
                 std::to_string(c.Request(DEVMGR_WRITE_HEADER_MSG, 14, hvtest::HeaderWith(label)).status));
            hvtest::DevMgrReply pos = c.Request(DEVMGR_POSITION_MEDIA_MSG, 15, ObjIntegerNew(1));
            note("position " + std::to_string(pos.status));
            note("close " + std::to_string(c.Request(DEVMGR_CLOSE_DEVICE_MSG, 16, nullptr).status));
        }),
        0);
    ASSERT_EQ(client([](hvtest::DevMgrClient& c) {
                  c.GiveDrive(diskDrive(), 6);
                  c.Request(DEVMGR_OPEN_DEVICE_MSG, 21, nullptr);
                  note("again " + loadAndRead(c, 22));
                  note("check " + std::to_string(c.Request(DEVMGR_CHECK_MEDIA_MSG, 24, nullptr).status));
              }),
              0);
    // Both runs append to the same notes, so this one list also checks the order of the steps
    // across them.
    std::vector<std::string> n = hvtest::LinesStartingWith(gHome + "/notes", "");
    EXPECT_EQ(n, (std::vector<std::string>{"task 0", "open 0", "blank load 0 blank 0 kind 1005220 read 269",
                                           "label 0", "position 0", "close 0",
                                           "again load 0 blank 0 kind 1005220 read 0 'HVLABEL' 32768",
                                           "check 265"}));
    std::vector<std::string> walk = disktest::Walk(drivePath() + "/VOL001");
    EXPECT_EQ(disktest::Line(walk, "label"), "label B=32768 version=1");
    // In blocks of 32768 the label is block 0, the slot of segment 0 block 1, its data block 2 and
    // its trailer block 3 (98304). The next slot is then block 4, the 131072 expected below.
    EXPECT_NE(disktest::Line(walk, "segment 0 slot=32768 length=32768 trailer=98304 compressed=0"), "");
    EXPECT_EQ(disktest::Line(walk, "end"), "end slot=131072 zero=1");
}

TEST_F(DiskFileProcess, CompressedSegmentsWrittenThroughTheDeviceManagerReadBackEqual) {
    /* 640 blocks (20 MiB) and 3 blocks: a table-free tail, units, noise that does not squeeze. */
    const std::vector<uint32_t> blocks = {640, 3};
    ASSERT_EQ(
        client([&](hvtest::DevMgrClient& c) {
            c.GiveDrive(diskDrive(), 5);
            c.Request(DEVMGR_OPEN_DEVICE_MSG, 11, nullptr);
            c.Request(DEVMGR_LOAD_MEDIA_MSG, 12, ObjBooleanNew(1));
            std::string label = "HVLABEL";
            label.resize(kBlock, '\0');
            note("label " +
                 std::to_string(c.Request(DEVMGR_WRITE_HEADER_MSG, 13, hvtest::HeaderWith(label)).status));
            // One assignment, for segment 1, covers both segments: the second follows over the
            // same connection because block 639 carries flag 2.
            note("assign " + std::to_string(c.Request(DEVMGR_DATA_TRANSFER_MSG, 14, assignment(1)).status));
            writeSegments(c, blocks);
            note("close " + std::to_string(c.Request(DEVMGR_CLOSE_DEVICE_MSG, 15, nullptr).status));
            for (int32_t s = 1; s <= 2; ++s)
                note("read " + std::to_string(readBack(s, gHome + "/got" + std::to_string(s))));
        }),
        0);
    EXPECT_EQ(hvtest::LinesStartingWith(gHome + "/notes", ""),
              (std::vector<std::string>{"label 0", "assign 0", "segment 0", "segment 0", "complete 0",
                                        "close 0", "read 258", "read 258"}));
    for (int s = 1; s <= 2; ++s) {
        std::string n = std::to_string(s);
        EXPECT_EQ(hvtest::RunProgram("/usr/bin/cmp", {gHome + "/sent" + n, gHome + "/got" + n}).status, 0)
            << n;
    }
    std::vector<std::string> walk = disktest::Walk(drivePath() + "/VOL001");
    std::string first = disktest::Line(walk, "segment 1 ");
    // The length is that of the data before compression, 640 * 32768 = 20971520, even though the
    // segment is marked compressed.
    EXPECT_NE(first.find("length=" + std::to_string(640 * kBlock) + " "), std::string::npos) << first;
    EXPECT_NE(first.find("compressed=1"), std::string::npos);
    // Block 641 is noise (641 % 29 is 3), so this segment is marked compressed although one of its
    // three blocks does not shrink.
    EXPECT_NE(disktest::Line(walk, "segment 2 ").find("compressed=1"), std::string::npos);
    // Entries count from 0 within the segment: entry 3 is noise block 3 and is kept as it is,
    // while entry 4 is text and is compressed. The choice is thus made entry by entry, not for the
    // whole segment.
    EXPECT_NE(disktest::Line(walk, "entry 1 3 ").find("compressed=0"), std::string::npos)
        << "noise as it was";
    EXPECT_NE(disktest::Line(walk, "entry 1 4 ").find("compressed=1"), std::string::npos);
}

TEST_F(DiskFileProcess, AHeaderIsWrittenAgainRightAfterAHeaderReadWithAnotherBlockSize) {
    ASSERT_EQ(
        client([](hvtest::DevMgrClient& c) {
            c.GiveDrive(diskDrive(), 5);
            c.Request(DEVMGR_OPEN_DEVICE_MSG, 11, nullptr);
            c.Request(DEVMGR_LOAD_MEDIA_MSG, 12, ObjBooleanNew(1));
            std::string label = "HVLABEL";
            label.resize(kBlock, '\0');
            note("label " +
                 std::to_string(c.Request(DEVMGR_WRITE_HEADER_MSG, 13, hvtest::HeaderWith(label)).status));
            note("position " +
                 std::to_string(c.Request(DEVMGR_POSITION_MEDIA_MSG, 14, ObjIntegerNew(0)).status));
            hvtest::DevMgrReply read = c.Request(DEVMGR_READ_HEADER_MSG, 15, nullptr);
            note("read " + std::to_string(read.status));
            /* no position between: the read left the drive one block into segment 0 */
            std::string relabel = "HVRELAB";
            // Twice the former size, 65536 bytes, so the new label also changes the block size of
            // the medium.
            relabel.resize(2 * kBlock, '\0');
            hvtest::DevMgrReply again = c.Request(DEVMGR_WRITE_HEADER_MSG, 16, hvtest::HeaderWith(relabel));
            note("relabel " + std::to_string(again.status));
            c.Request(DEVMGR_CLOSE_DEVICE_MSG, 17, nullptr);
        }),
        0);
    ASSERT_EQ(client([](hvtest::DevMgrClient& c) {
                  c.GiveDrive(diskDrive(), 6);
                  c.Request(DEVMGR_OPEN_DEVICE_MSG, 21, nullptr);
                  note("again " + loadAndRead(c, 22));
              }),
              0);
    EXPECT_EQ(notes(), (std::vector<std::string>{"label 0", "position 0", "read 0", "relabel 0",
                                                 "again load 0 blank 0 kind 1005220 read 0 'HVRELAB' " +
                                                     std::to_string(kBlock)}))
        << devmgrTrace();
    /* the answer holds a buffer of the configured block size; the medium has the new one */
    std::vector<std::string> walk = disktest::Walk(drivePath() + "/VOL001");
    // The new label is found at the start of the medium, so the write went back there instead of
    // starting where the read had stopped. The end slot is again four blocks in: 4 * 65536 =
    // 262144.
    EXPECT_EQ(disktest::Line(walk, "label"), "label B=65536 version=1");
    EXPECT_EQ(disktest::Line(walk, "end"), "end slot=262144 zero=1");
}

TEST_F(DiskFileProcess, TheLogicalEndCheckOnAWrittenSegmentAnswersNotAtTheEndAndLeavesTheDriveUsable) {
    ASSERT_EQ(client([&](hvtest::DevMgrClient& c) {
                  c.GiveDrive(diskDrive(), 5);
                  c.Request(DEVMGR_OPEN_DEVICE_MSG, 11, nullptr);
                  c.Request(DEVMGR_LOAD_MEDIA_MSG, 12, ObjBooleanNew(1));
                  std::string label = "HVLABEL";
                  label.resize(kBlock, '\0');
                  c.Request(DEVMGR_WRITE_HEADER_MSG, 13, hvtest::HeaderWith(label));
                  // On a medium with only a label, segment 1 is the logical end, so the check
                  // passes. The same request made after three blocks are written is refused with
                  // 276.
                  note("assign 1 " +
                       std::to_string(c.Request(DEVMGR_DATA_TRANSFER_MSG, 14, assignment(1, 1)).status));
                  writeSegments(c, {3});
                  /* as after a media manager that lost the record of segment 1: asked for it again */
                  hvtest::DevMgrReply written = c.Request(DEVMGR_DATA_TRANSFER_MSG, 15, assignment(1, 1));
                  note("assign 1 again " + std::to_string(written.status) + " '" + written.text + "'");
                  // Segment 2 is the true end now. That this is accepted and written shows the
                  // refusal did not leave the drive in a state that blocks further work.
                  note("assign 2 " +
                       std::to_string(c.Request(DEVMGR_DATA_TRANSFER_MSG, 16, assignment(2, 1)).status));
                  writeSegments(c, {5});
                  c.Request(DEVMGR_CLOSE_DEVICE_MSG, 17, nullptr);
                  note("read " + std::to_string(readBack(2, gHome + "/got2")));
              }),
              0);
    EXPECT_EQ(notes(), (std::vector<std::string>{"assign 1 0", "segment 0", "complete 0",
                                                 "assign 1 again 276 'Not at logical end of media'",
                                                 "assign 2 0", "segment 0", "complete 0", "read 258"}))
        << devmgrTrace();
    // The second writeSegments call numbered its only file 1 again, so sent1 holds the five blocks
    // of segment 2 and is the right partner for got2.
    EXPECT_EQ(hvtest::RunProgram("/usr/bin/cmp", {gHome + "/sent1", gHome + "/got2"}).status, 0);
    // Segment 1 must still have its first length, 3 * 32768 = 98304, which shows that the refused
    // assignment changed nothing in it.
    std::vector<std::string> walk = disktest::Walk(drivePath() + "/VOL001");
    EXPECT_NE(disktest::Line(walk, "segment 1 ").find("length=" + std::to_string(3 * kBlock) + " "),
              std::string::npos)
        << disktest::Line(walk, "segment 1 ");
}

TEST_F(DiskFileProcess, MediaReserveAndSegmentWarningAreReadFromTheDiskRowsOfTheDrive) {
    constexpr int64_t kCapacity = int64_t(64) << 20;
    constexpr int64_t kLabelled = 5 * kBlock; /* behind segment 0 and the next header slot */
    // The cases cover the defaults, rows without a section, rows for Disk, rows for another kind
    // of drive, which must have no effect, and both sorts together, where the Disk value counts.
    struct Case {
        std::vector<std::array<const char*, 3>> rows;
        int64_t reserve; /* as read, before the four blocks the driver adds */
        int64_t warning;
    };
    const std::vector<Case> cases = {
        {{}, 52428800, 78643200},
        {{{nullptr, "Media Reserve", "1048576"}, {nullptr, "Device Segment Warning", "1000000"}},
         1048576,
         1000000},
        {{{"Disk", "Media Reserve", "2097152"}, {"Disk", "Device Segment Warning", "2000000"}},
         2097152,
         2000000},
        {{{"SCSI Tape", "Media Reserve", "3"}, {"SCSI Tape", "Device Segment Warning", "3"}},
         52428800,
         78643200},
        {{{nullptr, "Media Reserve", "1048576"},
          {"Disk", "Media Reserve", "4194304"},
          {nullptr, "Device Segment Warning", "1000000"},
          {"Disk", "Device Segment Warning", "4000000"}},
         4194304,
         4000000},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        ASSERT_EQ(client([&](hvtest::DevMgrClient& c) {
                      // Each case gets its own hundred, 100, 200 and so on, for the drive task and
                      // the requests counted up from it.
                      int32_t id = int32_t(100 * (i + 1));
                      /* a space below the discard threshold would be answered as 0 */
                      std::vector<std::array<const char*, 3>> rows = cases[i].rows;
                      rows.push_back({nullptr, "Media Discard Threshold", "1"});
                      c.GiveDrive(diskDrive(rows), id);
                      c.Request(DEVMGR_OPEN_DEVICE_MSG, id + 1, nullptr);
                      c.Request(DEVMGR_LOAD_MEDIA_MSG, id + 2, ObjBooleanNew(1));
                      std::string label = "HVLABEL";
                      label.resize(kBlock, '\0');
                      // All cases share one medium, and from the second on it holds the segment of
                      // the case before. The new header makes that data count as free again, so
                      // one formula gives the space for every case.
                      hvtest::DevMgrReply written =
                          c.Request(DEVMGR_WRITE_HEADER_MSG, id + 3, hvtest::HeaderWith(label));
                      auto* info = static_cast<DevMgrDataTransferCompleteO*>(written.result);
                      // A reply of another type is noted as -1, which matches no expected value,
                      // instead of being read as if it had the field.
                      note("space " + std::to_string(ObjCheckType(info, DEVMGR_DATA_TRANSFER_COMPLETE_MAGIC)
                                                         ? info->first
                                                         : -1));
                      c.Request(DEVMGR_DATA_TRANSFER_MSG, id + 4, assignment(1));
                      writeSegments(c, {1});
                      c.Request(DEVMGR_CLOSE_DEVICE_MSG, id + 5, nullptr);
                  }),
                  0)
            << i;
    }
    std::vector<std::string> want, warnings;
    for (const Case& k : cases) {
        // For the second case: 67108864 - 163840 - (1048576 + 131072) = 65765376. With the default
        // reserve of 52428800 the result is 14385152.
        want.push_back("space " + std::to_string(kCapacity - kLabelled - (k.reserve + 4 * kBlock)));
        warnings.push_back("Segment warning size " + std::to_string(k.warning));
    }
    EXPECT_EQ(notes("space"), want);
    std::vector<std::string> seen;
    std::istringstream trace(devmgrTrace());
    for (std::string line; std::getline(trace, line);) {
        size_t at = line.find("Segment warning size ");
        // Cutting the line at the phrase drops whatever the trace puts before it. Repeats in a row
        // count once, so the warning may be traced several times per drive; this works because
        // neighbouring cases have different values. The default appears in the first and fourth
        // cases, so new cases must keep equal warnings apart.
        if (at != std::string::npos && (seen.empty() || seen.back() != line.substr(at)))
            seen.push_back(line.substr(at));
    }
    EXPECT_EQ(seen, warnings);
}

} // namespace
