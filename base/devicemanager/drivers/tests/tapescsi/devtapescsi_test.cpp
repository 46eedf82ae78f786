// The SCSI tape driver on sgsim's tape: segment positioning by filemarks (read back through
// the drive's CDB log), the end of recorded data inside a segment, the PF bit learnt on the
// block-size MODE SELECT, block transfers in fixed and variable mode with their residues, the
// early warning and refused writes, headers, filemarks and initialisation.
//
// Every test runs in two halves: the parent starts sgsim and reads the CDB log afterwards; the
// child, run again under the shim, drives the tape through the driver's operations.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "../../../../library/scsi/tests/scsitest.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/stnzlist.h"
#include "core/strbase.h"
#include "devmgrclient.h"
#include "devtapescsi.h"
#include "scsi/scsilut.h"
#include "scsi/scsiopen.h"

namespace {

using hvsg::SgSim;
using scsitest::InShimChild;
using scsitest::Passed;
using scsitest::RunSelf;

// The driver takes one pointer to a buffer that starts with this headroom, and the tape data
// begins kHead bytes in. A test that looks at what was read must therefore index from data[kHead],
// not from data[0].
constexpr int32_t kHead = DEVMGR_BLOCK_HEADROOM;

// One fixture serves both halves. In the parent device_ stays null and sim_ is set; in the child
// it is the other way round, because each child branch returns before it reaches startSim. The
// halves share no memory: the parent learns of the child from its exit result and the CDB log, and
// tells it which case to run through a word.
class TapeScsi : public scsitest::ScsiTest {
protected:
    void TearDown() override {
        // The parent never opens a drive, nor do children that work on handles or devices of their
        // own, so the null test skips them. CloseDevice comes before ObjRelease because the driver
        // still needs the object and its context to close the handle.
        if (device_ != nullptr) {
            ops.CloseDevice(device_);
            ObjRelease(&device_);
        }
        scsitest::ScsiTest::TearDown();
    }

    /* The parent's half: the image (per file, its block lengths; open: no filemark after the
     * last file), sgsim with one drive holding it, and extra fault lines. */
    void startSim(const std::vector<std::vector<uint32_t>>& files, bool open = false,
                  const std::vector<std::string>& faults = {}) {
        std::string image = home_.file("t.img");
        scsitest::TapeImage(image, files);
        if (open) {
            // The image ends in the four-byte filemark of the last file. Cutting those four bytes
            // leaves the last data block as the final thing on the tape, so spacing or reading
            // past it meets the end of recorded data and no filemark.
            std::string content = hvtest::ReadFile(image);
            hvtest::WriteFile(image, content.substr(0, content.size() - 4));
        }
        // The drive appears as /dev/sg0, the path openDrive uses, with the cartridge already in
        // it, so no load is needed before the first positioning.
        sim_ = std::make_unique<SgSim>(home_.path(), "tape drv0 sg=0 nst=0 btl=0:0:4:0 serial=DRV00001\n"
                                                     "medium HV0001L5 image=" +
                                                         image + " drive=drv0\n");
        ASSERT_TRUE(sim_->ok()) << sim_->error();
        // Faults go in after sgsim is up and in the order given. Tests rely on that order when
        // several lines answer the same operation code one after the other.
        for (const auto& f : faults)
            ASSERT_EQ(sim_->control(f), 0) << f;
    }
    /* The parent's half, after sgsim is up: the child ran its half and passed. */
    void runChild(const std::string& word = "") {
        // Clearing first means that cdbs() afterwards sees just this run. Tests that start two
        // children, such as the early-warning one, count the commands of each run separately
        // because of it.
        sim_->clearLog("sg0");
        // The word reaches the child as scsitest::Case(), which picks its branch there. A failed
        // expectation in the child shows up here as a run that did not pass, so its output is
        // attached to the message.
        auto r = RunSelf(*sim_, home_.path(), word);
        EXPECT_TRUE(Passed(r)) << r.out << r.err;
    }
    /* The CDBs the child sent whose operation code is one of ops. */
    std::vector<std::string> cdbs(const std::vector<std::string>& codes) const {
        std::vector<std::string> out;
        // The outer loop runs over the log, so commands of different codes come back in the order
        // they were sent, not grouped by code. The expected lists depend on this to check, for
        // example, that a rewind precedes a space.
        for (const auto& line : sim_->log("sg0"))
            for (const auto& code : codes)
                if (line.rfind("CDB " + code + " ", 0) == 0)
                    out.push_back(line);
        return out;
    }

    /* The child's half: the drive's generic node opened through the driver. */
    void openDrive(const std::vector<std::array<const char*, 3>>& options = {
                       {"Device", "Compression", "Leave Alone"}}) {
        // The lookup tables and object kinds have to exist before the first object of those kinds
        // is created, so these three calls come first.
        ScsiInitLookupTables(nullptr);
        DevNullRegisterKinds();
        DevTapeScsiRegisterKinds();
        // The device comes from the null driver's helper and carries the options under test. Its
        // descriptor is then replaced by a tape drive object named /dev/sg0, which has an empty
        // option list of its own.
        device_ = static_cast<DevMgrDevFdO*>(hvtest::NullDrive(options, 1));
        DevDriveFdO* drive = nullptr;
        ASSERT_EQ(ObjCreate(&drive, DevDriveFdO, DRIVE_FD_MAGIC, DRIVE_FD_FORMAT, MemGetDefaultPoolId()), 1);
        drive->name = StrDuplicateIntoPool("/dev/sg0", MemGetDefaultPoolId());
        drive->options = hvtest::DriveOptions({});
        device_->oDeviceFd = drive;
        ASSERT_EQ(ops.OpenDevice(device_, nullptr), DEV_SUCCESS);
        // The refused second open must leave the first one intact: the context is still there on
        // the next line.
        EXPECT_EQ(ops.OpenDevice(device_, nullptr), DEV_FAILED); /* already open */
        ASSERT_NE(context(), nullptr);
        // An open does not touch the tape, so the driver cannot know where it stands. A test must
        // load, initialise or position the media before it reads or writes, or the call is
        // refused.
        EXPECT_TRUE(context()->bLostPosition);
    }
    // The driver's private state for this device, read straight from its slot so that tests can
    // check lSegment, lBlock and the flags. The slot is filled by OpenDevice, so call this after
    // openDrive.
    ScsiTapeContextO* context() { return static_cast<ScsiTapeContextO*>(*DevMgrDriverContextSlot(device_)); }
    /* A buffer of size bytes behind the headroom. */
    static std::vector<uint8_t> buffer(int32_t size) { return std::vector<uint8_t>(size_t(size + kHead)); }

    const DevDriverOps& ops = gtDevTapeScsiOps;
    scsitest::Home home_;
    // Declared after home_ and therefore destroyed before it, so sgsim goes away while its
    // directory still exists.
    std::unique_ptr<SgSim> sim_;
    DevMgrDevFdO* device_ = nullptr;
};

// The child checks what the driver believes about the position, and the parent checks the commands
// that got it there. Both are needed: a wrong count could still leave lSegment with the expected
// number.
TEST_F(TapeScsi, SegmentsArePositionedByFilemarksAndZeroByRewind) {
    if (InShimChild()) {
        openDrive();
        int32_t segment = -1, block = -1;
        EXPECT_EQ(ops.GetPosition(device_, &segment, &block), DEV_FAILED); /* lost after open */
        // A block move is relative to a known place, so it is refused while the position is lost.
        // Nothing is sent for it: the parent's list holds a single block SPACE, the one made after
        // the return to segment 0.
        EXPECT_EQ(ops.PositionBlock(device_, 1), DEV_FAILED);
        // The four targets cover a forward move from a lost position, a backward move, a forward
        // move from a known segment and the return to 0. The second move to 5 needs two filemarks,
        // not five, because the driver counts from segment 3.
        for (int32_t to : {5, 3, 5, 0}) {
            ASSERT_EQ(ops.PositionSegment(device_, to), DEV_SUCCESS) << to;
            ASSERT_EQ(ops.GetPosition(device_, &segment, &block), DEV_SUCCESS);
            EXPECT_EQ(segment, to);
            EXPECT_EQ(block, 0);
        }
        /* Block moves count from the segment's start. */
        EXPECT_EQ(ops.PositionBlock(device_, 1), DEV_SUCCESS);
        EXPECT_EQ(ops.GetPosition(device_, &segment, &block), DEV_SUCCESS);
        EXPECT_EQ(block, 1);
        return;
    }
    // Six files give segments 0 to 5, so the furthest target lies behind five filemarks.
    startSim({{512}, {512}, {512}, {512}, {512}, {512}});
    runChild();
    // Going back from the start of segment 5 to that of 3 takes 5 - 3 + 1 = 3 filemarks, since the
    // mark in front of segment 3 is crossed too and the tape then stands at the end of segment 2.
    // One mark forward puts it at the start of 3. The count is a three-byte two's complement
    // number: ff ff fd is -3.
    EXPECT_EQ(cdbs({"01", "11"}), (std::vector<std::string>{
                                      "CDB 01 00 00 00 00 00", /* lost: rewind first */
                                      "CDB 11 01 00 00 05 00", /* 0 -> 5 */
                                      "CDB 11 01 ff ff fd 00", /* 5 -> 3: back 3 ... */
                                      "CDB 11 01 00 00 01 00", /* ... and over 1 */
                                      "CDB 11 01 00 00 02 00", /* 3 -> 5 */
                                      "CDB 01 00 00 00 00 00", /* -> 0 */
                                      "CDB 11 00 00 00 01 00", /* one block */
                                  }));
}

// The result turns on how many filemarks were asked for. With one, a blank check proves that none
// was crossed and the segment number still holds. With more, the driver cannot tell how many went
// by and gives the position up.
TEST_F(TapeScsi, BlankCheckInsideTheLastSegmentKeepsOrLosesThePosition) {
    if (InShimChild()) {
        openDrive();
        int32_t segment = -1, block = 0;
        ASSERT_EQ(ops.PositionSegment(device_, 3), DEV_SUCCESS);
        /* The data ends inside segment 3: one filemark short of 4 stands at its end. */
        EXPECT_EQ(ops.PositionSegment(device_, 4), DEV_BLANK_MEDIA);
        // The segment is still known but the block is not, because the tape ran over both blocks
        // of segment 3 without counting them. GetPosition reports this as success with block -1.
        ASSERT_EQ(ops.GetPosition(device_, &segment, &block), DEV_SUCCESS);
        EXPECT_EQ(segment, 3);
        EXPECT_EQ(block, -1);
        /* Several filemarks short: nobody knows how many were crossed. */
        ASSERT_EQ(ops.PositionSegment(device_, 2), DEV_SUCCESS);
        // From segment 2 the target is three filemarks away, but just the one that ends segment 2
        // exists. The tape has really moved into segment 3, so keeping the old number would be
        // wrong.
        EXPECT_EQ(ops.PositionSegment(device_, 5), DEV_BLANK_MEDIA);
        EXPECT_EQ(ops.GetPosition(device_, &segment, &block), DEV_FAILED);
        EXPECT_EQ(ops.ReadData(device_, buffer(512).data(), 512), DEV_FAILED);
        EXPECT_TRUE(hvtest::Traced("Attempted to read when media position has been lost"));
        return;
    }
    startSim({{512}, {512}, {512}, {512, 512}}, true);
    runChild();
}

// The first MODE SELECT goes out without the PF bit. When the drive answers with an illegal
// request, the driver sends it again with the bit set and remembers what worked in bModeSelectPF.
TEST_F(TapeScsi, BlockSizeModeSelectLearnsThePfBit) {
    if (InShimChild()) {
        openDrive();
        EXPECT_EQ(ops.SetBlockSize(device_, 65536), DEV_SUCCESS);
        EXPECT_TRUE(context()->bModeSelectPF);
        int32_t size = 0;
        EXPECT_EQ(ops.GetBlockSize(device_, &size), DEV_SUCCESS);
        EXPECT_EQ(size, 65536);
        // Block size 0 selects variable mode. This call starts with the PF bit at once, which is
        // why the parent sees three MODE SELECTs for two calls and not four.
        EXPECT_EQ(ops.SetBlockSize(device_, 0), DEV_SUCCESS);
        int32_t sensed = -1;
        // Asks through the handle, next to the driver's operation, to confirm that the drive
        // itself took the 0.
        EXPECT_EQ(DevTapeScsiSenseBlockSize(context()->handle, &sensed), 0);
        EXPECT_EQ(sensed, 0);
        return;
    }
    // count=1 refuses the first MODE SELECT alone; the repeat and the later call reach the
    // simulated drive.
    startSim({{512}}, false, {"fault sg0 op=15 status=02 key=05 asc=26 count=1"});
    runChild();
    EXPECT_EQ(cdbs({"15"}), (std::vector<std::string>{"CDB 15 00 00 00 0c 00", "CDB 15 10 00 00 0c 00",
                                                      "CDB 15 10 00 00 0c 00"}));
}

// The child walks the whole image once, so each step depends on where the one before left the
// tape. The first file is read in fixed mode and the second in variable mode.
TEST_F(TapeScsi, ReadsInFixedAndVariableModeAndTheirResidues) {
    if (InShimChild()) {
        openDrive();
        auto data = buffer(131072);
        ASSERT_EQ(ops.PositionSegment(device_, 0), DEV_SUCCESS);
        ASSERT_EQ(ops.SetBlockSize(device_, 65536), DEV_SUCCESS);
        /* Fixed 65536: two blocks in one READ; a size that is no multiple is refused unsent. */
        EXPECT_EQ(ops.ReadData(device_, data.data(), 131072), DEV_SUCCESS);
        // lBlock counts tape blocks, not calls: 131072 / 65536 = 2, so one read moves it by two.
        EXPECT_EQ(context()->lBlock, 2);
        EXPECT_EQ(data[kHead], 'x');
        // 100000 is not a multiple of 65536. The tape must not move here, or the next read would
        // not meet the filemark.
        EXPECT_EQ(ops.ReadData(device_, data.data(), 100000), DEV_BAD_BLOCK_SIZE);
        EXPECT_TRUE(hvtest::Traced("Attempted to read 100000 bytes when device block size 65536 bytes"));
        /* The filemark ends the segment. */
        EXPECT_EQ(ops.ReadData(device_, data.data(), 65536), DEV_END_OF_DATA);
        EXPECT_EQ(context()->lSegment, 1);
        EXPECT_EQ(context()->lBlock, 0);
        /* Variable: a shorter block is 278; a longer one lost its tail and is 262. */
        ASSERT_EQ(ops.SetBlockSize(device_, 0), DEV_SUCCESS);
        EXPECT_EQ(ops.ReadData(device_, data.data(), 65536), DEV_SHORT_BLOCK);
        EXPECT_EQ(ops.ReadData(device_, data.data(), 65536), DEV_BAD_BLOCK_SIZE);
        // The residue is the size asked for minus the size on tape: 65536 - 131072 = -65536. A
        // negative value marks a block longer than the buffer.
        EXPECT_TRUE(hvtest::Traced("Residue = -65536"));
        EXPECT_EQ(ops.ReadData(device_, data.data(), 4096), DEV_SUCCESS);
        // The short and the over-long block count as well, since the tape passed both. Neither
        // mismatch loses the position.
        EXPECT_EQ(context()->lBlock, 3);
        EXPECT_FALSE(context()->bLostPosition);
        /* Past the recorded data. */
        EXPECT_EQ(ops.ReadData(device_, data.data(), 4096), DEV_END_OF_DATA);
        EXPECT_EQ(ops.ReadData(device_, data.data(), 4096), DEV_BLANK_MEDIA);
        return;
    }
    startSim({{65536, 65536}, {32768, 131072, 4096}});
    runChild();
    /* The refused size sent no READ: two fixed, three variable, two past the data. */
    auto reads = cdbs({"08"});
    ASSERT_EQ(reads.size(), 7u);
    // In fixed mode the second byte is 01 and the length counts blocks, here 2 and then 1. In
    // variable mode it is 00 and the length counts bytes: 01 00 00 is 65536.
    EXPECT_EQ(reads[0], "CDB 08 01 00 00 02 00");
    EXPECT_EQ(reads[1], "CDB 08 01 00 00 01 00");
    EXPECT_EQ(reads[2], "CDB 08 00 01 00 00 00");
}

// The same end-of-medium sense means two things, depending on the residue. With 0 the block was
// written and the caller is warned; with the full 1024 nothing was written, and the driver tries
// once more before it fails.
TEST_F(TapeScsi, WritesReportTheEarlyWarningOnceAndRetryARefusal) {
    if (InShimChild()) {
        openDrive();
        auto data = buffer(1024);
        ASSERT_EQ(ops.PositionSegment(device_, 0), DEV_SUCCESS);
        ASSERT_EQ(ops.SetBlockSize(device_, 0), DEV_SUCCESS);
        if (scsitest::Case() == "eom") {
            // Both writes meet the same sense. The first sets bAtEOM and returns the warning; the
            // second finds the flag set and reports plain success. Both blocks are on tape, so
            // lBlock ends at 2.
            EXPECT_EQ(ops.WriteData(device_, data.data(), 1024), DEV_EOM_WARNING);
            EXPECT_EQ(ops.WriteData(device_, data.data(), 1024), DEV_SUCCESS);
            EXPECT_TRUE(context()->bAtEOM);
            EXPECT_EQ(context()->lBlock, 2);
            /* A segment positioning clears the warning. */
            ASSERT_EQ(ops.PositionSegment(device_, 0), DEV_SUCCESS);
            EXPECT_FALSE(context()->bAtEOM);
        } else {
            EXPECT_EQ(ops.WriteData(device_, data.data(), 1024), DEV_FAILED);
            // A write that put nothing on tape must not advance the block count, or later block
            // moves would be off by one.
            EXPECT_EQ(context()->lBlock, 0);
        }
        return;
    }
    /* NO SENSE with EOM: residue 0, then a residue of the whole transfer (1024). */
    startSim({{512}}, false, {"fault sg0 op=0a status=02 count=2 sense=700040000000000a000000000000000000"});
    runChild("eom");
    // One command for each call: an early warning with residue 0 is not repeated, as that would
    // write the block twice.
    EXPECT_EQ(cdbs({"0a"}).size(), 2u);
    ASSERT_EQ(sim_->control("clearfaults sg0"), 0);
    ASSERT_EQ(sim_->control("fault sg0 op=0a status=02 count=3 sense=700040000004000a000000000000000000"), 0);
    runChild("refused");
    // One call made two attempts. The fault would have answered a third, so it is the driver that
    // stops after the second.
    EXPECT_EQ(cdbs({"0a"}).size(), 2u);
}

// Two children run on the same image. The first writes to it and the second empties it again, so
// neither relies on what the image held at the start.
TEST_F(TapeScsi, HeadersFilemarksAndInitialisation) {
    if (InShimChild()) {
        openDrive();
        int32_t length = 0;
        std::vector<uint8_t> header(32768), back(32768);
        for (size_t i = 0; i < header.size(); ++i)
            header[i] = uint8_t(i * 7);
        if (scsitest::Case() == "filemark") {
            /* An emptied tape: segment 0 is its one filemark. */
            ASSERT_EQ(ops.InitMedia(device_, nullptr), DEV_SUCCESS);
            // The one filemark stands at the very beginning, so the header read runs into it at
            // once. The driver reports end of data and counts itself into segment 1.
            EXPECT_EQ(ops.ReadHeader(device_, back.data(), 32768, &length), DEV_END_OF_DATA);
            EXPECT_EQ(context()->lSegment, 1);
            EXPECT_EQ(context()->lBlock, 0);
            return;
        }
        /* Mode 2 is refused before any command. */
        void* body = nullptr;
        // The request body is a bare object whose whole content is one int32_t, the mode. It needs
        // the right magic and format to be taken as an init-media request; a null body is accepted
        // too, as the filemark case shows.
        ASSERT_EQ(ObjCreateInternal(&body, int32_t(sizeof(int32_t)), DEVMGR_INIT_MEDIA_MAGIC,
                                    DEVMGR_INIT_MEDIA_FORMAT, nullptr, MemGetDefaultPoolId()),
                  1);
        auto* mode = static_cast<int32_t*>(body);
        *mode = 2;
        EXPECT_EQ(ops.InitMedia(device_, body), DEV_FAILED);
        *mode = 0;
        EXPECT_EQ(ops.InitMedia(device_, body), DEV_SUCCESS);
        ObjRelease(&body);
        /* A header of another size than the block is refused; the right one written. */
        ASSERT_EQ(ops.SetBlockSize(device_, 32768), DEV_SUCCESS);
        // The block size is 32768 here, so a header of 1024 bytes is turned down. The header
        // written next is still the first block of segment 0, as the later read after the move to
        // 0 shows.
        EXPECT_EQ(ops.WriteHeader(device_, header.data(), 1024), DEV_FAILED);
        EXPECT_EQ(ops.WriteHeader(device_, header.data(), 32768), DEV_SUCCESS);
        // Writes one filemark and moves the count to the next segment at block 0. Three calls in a
        // row leave the tape in segment 3, with segments 1 and 2 empty, so the move to 2 goes
        // backwards.
        EXPECT_EQ(ops.CloseWriteSegment(device_), DEV_SUCCESS);
        EXPECT_EQ(context()->lSegment, 1);
        EXPECT_EQ(ops.CloseWriteSegment(device_), DEV_SUCCESS);
        EXPECT_EQ(ops.CloseWriteSegment(device_), DEV_SUCCESS);
        EXPECT_EQ(ops.PositionSegment(device_, 2), DEV_SUCCESS);
        ASSERT_EQ(ops.PositionSegment(device_, 0), DEV_SUCCESS);
        /* Read back in variable mode; the drive keeps the header's length as block size. */
        ASSERT_EQ(ops.SetBlockSize(device_, 1024), DEV_SUCCESS);
        // The drive is set to 1024 on purpose. The read succeeds because the driver goes to
        // variable mode for it, takes the real length from the block and leaves the drive at that
        // length, 32768.
        EXPECT_EQ(ops.ReadHeader(device_, back.data(), 32768, &length), DEV_SUCCESS);
        EXPECT_EQ(length, 32768);
        EXPECT_EQ(back, header);
        int32_t size = 0;
        EXPECT_EQ(ops.GetBlockSize(device_, &size), DEV_SUCCESS);
        EXPECT_EQ(size, 32768);
        EXPECT_EQ(context()->lBlock, 1);
        return;
    }
    startSim({{512}, {512}});
    runChild();
    /* InitMedia: rewind, one filemark, rewind; then three segment ends. */
    EXPECT_EQ(cdbs({"10"}).size(), 4u);
    auto all = cdbs({"01", "10"});
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[0], "CDB 01 00 00 00 00 00");
    EXPECT_EQ(all[1], "CDB 10 00 00 00 01 00");
    EXPECT_EQ(all[2], "CDB 01 00 00 00 00 00");
    runChild("filemark");
}

// The remaining capacity is a field inside the REQUEST SENSE data, and the options say where it
// lies, how wide it is and what one unit is worth. No positioning is needed: the query works with
// the position still lost after open.
TEST_F(TapeScsi, SpaceLeftFromTheSenseDataField) {
    if (InShimChild()) {
        openDrive();
        struct Case {
            std::vector<std::array<const char*, 3>> options;
            int32_t result;
            int64_t bytes;
        } cases[] = {
            {{{"Device", "Compression", "Leave Alone"}}, DEV_UNSUPPORTED, -1}, /* no "Capacity" */
            {{{"Capacity", "TapeRemainingOffset", "18"},
              {"Capacity", "TapeRemainingFieldSize", "3"},
              {"Capacity", "TapeRemainingBlockSize", "1024"}},
             DEV_SUCCESS,
             4194304},
            {{{"Capacity", "TapeRemainingOffset", "18"},
              {"Capacity", "TapeRemainingFieldSize", "3"},
              {"Capacity", "TapeRemainingBlockSize", "1024"},
              {"Capacity", "TapeRemainingCanBeNegative", "true"}},
             DEV_SUCCESS,
             0},
            /* An allocation of 256 bytes is refused before it is sent. */
            {{{"Capacity", "TapeRemainingOffset", "252"},
              {"Capacity", "TapeRemainingFieldSize", "3"},
              {"Capacity", "TapeRemainingBlockSize", "1024"}},
             DEV_UNSUPPORTED,
             -1},
        };
        // The first and last case send no command, so the two prepared answers go to the second
        // and third case in that order. Where the result is unsupported, bytes must keep the -1 it
        // was given.
        for (const Case& c : cases) {
            SCOPED_TRACE(c.options[0][1]);
            ObjRelease(&device_->oOptions);
            device_->oOptions = hvtest::DriveOptions(c.options);
            int64_t bytes = -1;
            EXPECT_EQ(ops.GetSpaceLeft(device_, &bytes), c.result);
            EXPECT_EQ(bytes, c.bytes);
        }
        // The drive's options hold none of these limits, so the built-in values come back: 25, 50
        // and 100 MiB, the last being 104857600.
        int64_t reserve = 0, warning = 0, discard = 0;
        EXPECT_EQ(ops.GetMediaReserve(device_, &reserve), DEV_SUCCESS);
        EXPECT_EQ(ops.GetSegmentWarning(device_, &warning), DEV_SUCCESS);
        EXPECT_EQ(ops.GetMediaDiscardThreshold(device_, &discard), DEV_SUCCESS);
        EXPECT_EQ(reserve, 25 * 1048576LL);
        EXPECT_EQ(warning, 50 * 1048576LL);
        EXPECT_EQ(discard, 104857600LL);
        return;
    }
    // 36 digits are 18 zero bytes, which puts the field at offset 18. The first answer holds 00 10
    // 00 there: 4096 units of 1024 make 4194304 bytes. The second holds ff ff f0, which is -16
    // once negative values are allowed, and the result is raised to 0.
    const std::string zeros(36, '0');
    startSim({{512}}, false,
             {"fault sg0 op=03 count=1 data=" + zeros + "00100000",
              "fault sg0 op=03 count=1 data=" + zeros + "fffff000"});
    runChild();
    // The allocation length is offset + field size + 1: 18 + 3 + 1 = 22, or 0x16. With offset 252
    // the sum is 256, which does not fit the one-byte length of this command.
    EXPECT_EQ(cdbs({"03"}), (std::vector<std::string>{"CDB 03 00 00 00 16 00", "CDB 03 00 00 00 16 00"}));
}

TEST_F(TapeScsi, PhysicalDataWrittenFromTheLogPageCountsOneMore) {
    if (InShimChild()) {
        openDrive();
        int64_t bytes = -1;
        // The missing options are noticed before the lost position: here the answer is
        // unsupported, while the same call with options and no position fails.
        EXPECT_EQ(ops.GetPhysicalDataWritten(device_, &bytes), DEV_UNSUPPORTED); /* no "Capacity" */
        ObjRelease(&device_->oOptions);
        device_->oOptions =
            hvtest::DriveOptions({{"Capacity", "TapeWrittenLogPage", "49"},
                                  {"Capacity", "TapeWrittenLogPageSize", "12"},
                                  {"Capacity", "TapeWrittenLogPageCode", "1"},
                                  {"Capacity", "TapeWrittenLogPageValueMultiplier", "1048576"}});
        EXPECT_EQ(ops.GetPhysicalDataWritten(device_, &bytes), DEV_FAILED); /* lost position */
        ASSERT_EQ(ops.PositionSegment(device_, 0), DEV_SUCCESS);
        EXPECT_EQ(ops.GetPhysicalDataWritten(device_, &bytes), DEV_SUCCESS);
        // The log parameter holds 0x63 = 99. The driver adds one for the unit in progress and
        // multiplies: 100 * 1048576 = 104857600.
        EXPECT_EQ(bytes, 104857600);
        /* Without a "Worm" option the media is plain tape, whatever the drive says. */
        EXPECT_EQ(ops.IsWorm(device_), DEV_MEDIA_KIND_TAPE);
        return;
    }
    startSim({{512}}, false, {"fault sg0 op=4d count=1 data=310000080001000400000063"});
    runChild();
    // Page 49 is 0x31, and with the bits for current values, 0x40, it becomes 0x71. The length 0c
    // is the configured page size of 12. A single command shows that the unsupported and the
    // failed call sent none.
    EXPECT_EQ(cdbs({"4d"}), (std::vector<std::string>{"CDB 4d 00 71 00 00 00 00 00 0c 00"}));
}

// The media table turns the medium type and density code reported by the drive into a length and a
// name.
TEST_F(TapeScsi, LengthAndNameOfTheMediaFromTheMediaTable) {
    if (InShimChild()) {
        openDrive();
        int64_t bytes = -1;
        char* text = nullptr;
        /* Neither a "Capacity" group nor a media table: nothing to say but "Tape". */
        EXPECT_EQ(ops.GetLengthOfMedia(device_, &bytes), DEV_UNSUPPORTED);
        EXPECT_EQ(ops.GetMediaString(device_, &text), DEV_SUCCESS);
        EXPECT_STREQ(text, "Tape");
        // The driver hands out a string that the caller has to free, so each successful
        // GetMediaString is followed by a free before text is used again.
        MemFreeInternal(reinterpret_cast<void**>(&text));
        StnzT* media = nullptr;
        ASSERT_EQ(StnzCreate(&media, "SCSI Tape", "Media", 4), 1);
        // Each key holds medium type, density, length in MiB and name. The drive reports 0x44 and
        // 0x25, so the second row must be picked: 200000 * 1048576 bytes and "LTO-2". The first
        // row is there to show that the table is searched.
        for (const auto& values : {std::vector<const char*>{"0x12", "0x13", "100", "DDS"},
                                   std::vector<const char*>{"0x44", "0x25", "200000", "LTO-2"}}) {
            StnzKeyT* key = nullptr;
            ASSERT_EQ(StnzCreateKey(&key, "Media Type", 4), 1);
            for (const char* v : values)
                StnzAddValueToKey(&key, v);
            StnzAddKeyToStanza(&media, &key);
        }
        ObjStanzaO* item = ObjStanzaNew(media);
        ListPushLastItemInternal(device_->oOptions, reinterpret_cast<void**>(&item));
        EXPECT_EQ(ops.GetLengthOfMedia(device_, &bytes), DEV_SUCCESS);
        EXPECT_EQ(bytes, 200000LL * 1048576);
        EXPECT_EQ(ops.GetMediaString(device_, &text), DEV_SUCCESS);
        EXPECT_STREQ(text, "LTO-2");
        MemFreeInternal(reinterpret_cast<void**>(&text));
        /* A cleaning cartridge is named so whatever the table says. */
        context()->bCleaningTape = 1;
        EXPECT_EQ(ops.GetMediaString(device_, &text), DEV_SUCCESS);
        EXPECT_STREQ(text, "Cleaning Media");
        MemFreeInternal(reinterpret_cast<void**>(&text));
        context()->bCleaningTape = 0;
        return;
    }
    /* MODE SENSE: medium type 0x44, density 0x25, twice (length, then name). */
    startSim({{512}}, false,
             {"fault sg0 op=1a count=2 data=0b440008250000000000000000",
              "fault sg0 op=1a count=1 data=0b440008250000000000000000"});
    runChild();
}

// Callback for IdentifyScsiDevice. It flattens one reported device into a line with "|" between
// the fields, and user is the vector that collects the lines.
int32_t reportDrive(DevMgrDevFdO* device, void* user, const char* driver) {
    auto* drive = static_cast<DevDriveFdO*>(device->oDeviceFd);
    static_cast<std::vector<std::string>*>(user)->push_back(
        std::string(device->pszName) + "|" + device->pszService + "|" + std::to_string(device->lType) + "|" +
        driver + "|" + drive->name);
    return 1;
}

TEST_F(TapeScsi, ScansClaimTapeDrivesOnly) {
    if (InShimChild()) {
        ScsiInitLookupTables(nullptr);
        DevNullRegisterKinds();
        std::vector<std::string> found;
        // The disk comes first and the tape second. The last character of the path, path[7],
        // decides what is expected: 1 for sg0 and 0 for sg1, which must not reach the callback
        // either.
        for (const char* path : {"/dev/sg1", "/dev/sg0"}) {
            ScsiFdO* handle = ScsiCreateFdObject(path, nullptr);
            ASSERT_EQ(ScsiOpen(handle), 0) << path;
            EXPECT_EQ(ops.IdentifyScsiDevice(handle, reportDrive, &found), path[7] == '0' ? 1 : 0) << path;
            ScsiClose(handle);
            ObjRelease(&handle);
        }
        // Checked before found[0] is used, and it also proves that the disk added no entry.
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].rfind("/dev/sg0 (", 0), 0u) << found[0];
        EXPECT_NE(found[0].find(")|Device Manager|1|Scsi Tape|/dev/sg0"), std::string::npos) << found[0];
        return;
    }
    scsitest::TapeImage(home_.file("t.img"), {{512}});
    // startSim knows one drive alone, so this test writes its own table with a disk next to the
    // tape.
    sim_ = std::make_unique<SgSim>(home_.path(), "tape drv0 sg=0 nst=0 btl=0:0:4:0 serial=DRV00001\n"
                                                 "medium HV0001L5 image=" +
                                                     home_.file("t.img") +
                                                     " drive=drv0\n"
                                                     "disk dsk0 sg=1 btl=0:0:5:0 serial=DSK00001 image=" +
                                                     home_.file("d.img") + " size=1M loop=0\n");
    ASSERT_TRUE(sim_->ok()) << sim_->error();
    runChild();
}

// Plain parsing with no drive involved, so there is no child half. The prefix 0x is optional, but
// the whole string must be one number: trailing text or an empty string never matches.
TEST_F(TapeScsi, StopCodesAreOneHexadecimalNumberExactly) {
    struct Case {
        const char* stop;
        int32_t code;
        int32_t match;
    } cases[] = {{"0x0403", 0x0403, 1},
                 {"403", 0x0403, 1},
                 {"0x0403 x", 0x0403, 0},
                 {"0x0402", 0x0403, 0},
                 {"", 0x0403, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(DevTapeScsiIsStopCode(c.code, c.stop), c.match) << c.stop;
}

// Three children with different options and faults. They cover a drive that becomes ready late,
// one that stays empty until the time-out, and a cleaning cartridge, which is recognised first and
// run through its cycle by a second call.
TEST_F(TapeScsi, LoadWaitsForTheDriveAndSpotsCleaningCartridges) {
    if (InShimChild()) {
        const std::string which = scsitest::Case();
        if (which == "loading")
            openDrive();
        else if (which == "nomedia")
            openDrive({{"SCSI Tape", "No Media Timeout", "1"}});
        else
            openDrive({{"SCSI Tape", "No Media Timeout", "1"},
                       {"Device", "Cleaning Tapes Supported", "true"},
                       {"SCSI Tape", "Cleaning Tape Unload Delay", "0"},
                       {"Cleaning", "Stop Codes", "0x0403"},
                       {"Cleaning", "Clean Cycle Timeout", "30"}});
        if (which == "loading") {
            EXPECT_EQ(ops.LoadMedia(device_, nullptr), DEV_SUCCESS);
            int32_t segment = -1, block = -1;
            // A successful load ends the lost state that open left behind: the tape is at segment
            // 0 without a PositionSegment.
            EXPECT_EQ(ops.GetPosition(device_, &segment, &block), DEV_SUCCESS);
            EXPECT_EQ(segment, 0);
            // std::remove moves the other lines to the front, so the distance from its result to
            // the end is the number of "Tape is Loading" lines. One is traced for each of the
            // three refusals.
            EXPECT_EQ(hvtest::TracedLines().end() - std::remove(hvtest::TracedLines().begin(),
                                                                hvtest::TracedLines().end(),
                                                                "Tape is Loading"),
                      3);
        } else if (which == "nomedia") {
            auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(ops.LoadMedia(device_, nullptr), DEV_NO_MEDIA);
            // No medium is not final at once: the driver keeps asking until the configured second
            // is over, since a cartridge may still be on its way in.
            EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        } else {
            EXPECT_EQ(ops.LoadMedia(device_, nullptr), DEV_CLEANING_MEDIA);
            EXPECT_TRUE(context()->bCleaningTape);
            EXPECT_EQ(ops.ReadData(device_, buffer(512).data(), 512), DEV_FAILED);
            /* The cleaning cycle ends at the stop code, long before its time-out. */
            auto start = std::chrono::steady_clock::now();
            // The same operation with a true flag starts the cleaning cycle, while the null
            // argument before it just recognises the cartridge.
            ObjBooleanO* on = ObjBooleanNew(1);
            EXPECT_EQ(ops.LoadMedia(device_, on), DEV_CLEANING_MEDIA);
            ObjRelease(&on);
            // The cycle's time-out is 30 seconds, so ending within 20 shows that the stop code
            // ended it.
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
            /* Ejecting a cleaning cartridge sends nothing (checked by the parent). */
            hvtest::TracedLines().clear();
            EXPECT_EQ(ops.UnloadMedia(device_, 1), DEV_SUCCESS);
        }
        return;
    }
    startSim({{512}}, false, {"fault sg0 op=1b status=02 key=02 asc=04 ascq=01 count=3"});
    runChild("loading");
    // Three refused LOADs and the one that succeeds.
    EXPECT_EQ(cdbs({"1b"}).size(), 4u);
    ASSERT_EQ(sim_->control("clearfaults sg0"), 0);
    ASSERT_EQ(sim_->control("fault sg0 op=1b status=02 key=02 asc=3a ascq=00 count=-1"), 0);
    runChild("nomedia");
    ASSERT_EQ(sim_->control("clearfaults sg0"), 0);
    // The three lines answer TEST UNIT READY in turn: one "becoming ready", one "no medium", then
    // 04/03 without end (count=-1). ASC 04 and ASCQ 03 together form the 0x0403 listed as stop
    // code.
    ASSERT_EQ(sim_->control("fault sg0 op=00 status=02 key=02 asc=04 ascq=01 count=1"), 0);
    ASSERT_EQ(sim_->control("fault sg0 op=00 status=02 key=02 asc=3a ascq=00 count=1"), 0);
    ASSERT_EQ(sim_->control("fault sg0 op=00 status=02 key=02 asc=04 ascq=03 count=-1"), 0);
    runChild("cleaning");
    auto log = cdbs({"01", "1b", "1e"});
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "CDB 1b 00 00 00 01 00"); /* the cycle's LOAD, no rewind or unload after it */
}

// A cartridge moved in by the changer leaves a unit attention pending, which fails the next
// command that meets it. The driver has to trace it and repeat that command instead of reporting
// an error.
TEST_F(TapeScsi, ACartridgeLoadedByTheChangerIsInitialisedThroughItsUnitAttention) {
    if (InShimChild()) {
        openDrive();
        if (scsitest::Case() == "load") {
            EXPECT_EQ(ops.LoadMedia(device_, nullptr), DEV_SUCCESS);
        }
        EXPECT_EQ(ops.InitMedia(device_, nullptr), DEV_SUCCESS);
        // Segment 1 lies behind the filemark InitMedia wrote, so reaching it proves that the mark
        // is on the tape.
        EXPECT_EQ(ops.PositionSegment(device_, 1), DEV_SUCCESS);
        auto& lines = hvtest::TracedLines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Unit attention, ASC 0x2800"), lines.end());
        return;
    }
    std::string image = home_.file("t.img");
    scsitest::TapeImage(image, {{512}});
    sim_ = std::make_unique<SgSim>(home_.path(), "tape drv0 sg=0 nst=0 btl=0:0:4:0 serial=DRV00001\n"
                                                 "changer lib0 sg=1 btl=0:0:5:0 slots=2 drives=drv0\n"
                                                 "medium HV0001L5 image=" +
                                                     image + " slot=lib0:1\n");
    ASSERT_TRUE(sim_->ok()) << sim_->error();
    // mtx runs under the shim as well, where /dev/sg1 is the simulated changer. It moves the
    // cartridge from slot 1 to drive 0.
    auto load = sim_->run("mtx", {"-f", "/dev/sg1", "load", "1", "0"});
    ASSERT_EQ(load.status, 0) << load.err;
    /* Opened and initialised at once, or loaded first: whichever command meets the unit
     * attention goes again and the tape is initialised. */
    for (const char* word : {"", "load"}) {
        SCOPED_TRACE(word);
        runChild(word);
        // Exactly one filemark: the repeat after the unit attention must not write a second one,
        // which would shift every later segment by one.
        EXPECT_EQ(cdbs({"10"}).size(), 1u);
        // Taking the cartridge out and putting it back raises a new unit attention for the next
        // round; the first child has used up the earlier one.
        ASSERT_EQ(sim_->run("mtx", {"-f", "/dev/sg1", "unload", "1", "0"}).status, 0);
        ASSERT_EQ(sim_->run("mtx", {"-f", "/dev/sg1", "load", "1", "0"}).status, 0);
    }
}

// CheckMedia works on a device nobody has opened by setting up a context for the length of the
// call. On an open device it must use the existing one and leave it alone.
TEST_F(TapeScsi, CheckMediaOnClosedDummyAndOpenDrives) {
    if (InShimChild()) {
        ScsiInitLookupTables(nullptr);
        DevNullRegisterKinds();
        DevTapeScsiRegisterKinds();
        for (const char* path : {"/dev/sg7", "/dev/sg0"}) {
            auto* device = static_cast<DevMgrDevFdO*>(
                hvtest::NullDrive({{"Ostrale", "Dummy", "true"}, {"SCSI Tape", "No Media Timeout", "1"}}, 1));
            DevDriveFdO* drive = nullptr;
            ASSERT_EQ(ObjCreate(&drive, DevDriveFdO, DRIVE_FD_MAGIC, DRIVE_FD_FORMAT, MemGetDefaultPoolId()),
                      1);
            drive->name = StrDuplicateIntoPool(path, MemGetDefaultPoolId());
            device->oDeviceFd = drive;
            // No drive stands behind /dev/sg7 in the table, and the answer is "no media" rather
            // than a failure. /dev/sg0 holds the cartridge.
            EXPECT_EQ(ops.CheckMedia(device), path[7] == '7' ? DEV_NO_MEDIA : DEV_MEDIA_PRESENT) << path;
            EXPECT_EQ(*DevMgrDriverContextSlot(device), nullptr); /* the temporary context is gone */
            ObjRelease(&device);
        }
        /* An open drive keeps its handle open and usable. */
        openDrive();
        EXPECT_EQ(ops.CheckMedia(device_), DEV_MEDIA_PRESENT);
        // Needs the handle that CheckMedia was given, so it fails if the check closed it on the
        // way out.
        EXPECT_EQ(ops.PositionSegment(device_, 0), DEV_SUCCESS);
        return;
    }
    startSim({{512}});
    runChild();
}

} // namespace
