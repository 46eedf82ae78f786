// A virtual disk library's changer table and its "SVDL channel" drive table, each on its own
// library handle over the same sgsim raw node, as hvsvdlchgmgr and hvsvdldevmgr use them: the
// changer loads and the drive writes segments that the struct walker reads back equal under cmp;
// the slot rules of moves; and the drive's rules for labels, unfinished segments, positions past
// the last segment, the end of free space and a medium swapped by the changer.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "chgmgr.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "devmgr.h"
#include "poolobj.h"
#include "svdlaccess.h"
#include "svdltest.h"

extern "C" const ChgOps gtChgRawOps;
extern "C" const DevDriverOps gtDevRawOps;

namespace {

using scsitest::InShimChild;
using scsitest::Passed;
using svdltest::RawDevice;
using svdltest::Rig;
using svdltest::Walk;

constexpr long long kMiB = 1 << 20;
constexpr int32_t kMedia = 6;  /* slots 0..5 */
constexpr int32_t kDrive1 = 6; /* element addresses of the drives */
constexpr int32_t kDrive2 = 7;
constexpr int32_t kBlock = 4096;

class SvdlDrive : public scsitest::ScsiTest {
protected:
    void SetUp() override {
        ScsiTest::SetUp();
        if (!InShimChild())
            return;
        DevMgrRegisterKinds();
        ChgMgrRegisterKinds();
        RawLibHandleT* h = RawLibOpenDevice(RawDevice(1).c_str());
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(RawLibFormat(h, 0, 0, 0, 2, kMedia, 4 * kMiB, "TSTLIB", "TSTABCD"), 1);
        RawLibCloseDevice(h);
        changer_ = newDevice(RawDevice(1), CHG_LIBRARY_DISK);
        auto* chg = devmgr::newObject<ChgFdO>(CHG_FD_MAGIC, CHG_FD_FORMAT);
        chg->pszPath = devmgr::poolString(RawDevice(1));
        changer_->oDeviceFd = chg;
        ASSERT_EQ(gtChgRawOps.Open(changer_), CHG_SUCCESS);
        drive_ = newDevice(RawDevice(1) + ":1", 6);
    }
    void TearDown() override {
        if (drive_ != nullptr && gtDevRawOps.CloseDevice != nullptr)
            gtDevRawOps.CloseDevice(drive_);
        ObjRelease(&drive_);
        ObjRelease(&changer_);
        ScsiTest::TearDown();
    }
    static DevMgrDevFdO* newDevice(const std::string& name, int32_t type) {
        auto* d = devmgr::newObject<DevMgrDevFdO>(DEVMGR_DEVFD_MAGIC, DEVMGR_DEVFD_FORMAT);
        d->pszName = devmgr::poolString(name);
        d->lType = type;
        d->oOptions = ListNewFromPool(0, MemGetDefaultPoolId());
        return d;
    }
    /* One move; the text of a refusal into *text. */
    int32_t move(int32_t from, int32_t to, std::string* text = nullptr, int32_t* destinationState = nullptr) {
        DevMgrMoveMediaO request{};
        request.lSource = from;
        request.lDestination = to;
        DevMgrMoveMediaResultO result{};
        char* t = nullptr;
        int32_t rc = gtChgRawOps.MoveMedia(changer_, &request, &result, &t);
        if (text != nullptr)
            *text = t != nullptr ? t : "";
        if (destinationState != nullptr)
            *destinationState = result.oDestination != nullptr ? result.oDestination->lState : -2;
        MemFree(&t);
        ObjRelease(&result.oSource);
        ObjRelease(&result.oDestination);
        return rc;
    }
    int32_t write(const std::string& data) {
        std::vector<uint8_t> buffer(DEVMGR_BLOCK_HEADROOM + data.size());
        memcpy(buffer.data() + DEVMGR_BLOCK_HEADROOM, data.data(), data.size());
        return gtDevRawOps.WriteData(drive_, buffer.data(), int32_t(data.size()));
    }
    int32_t read(std::string* out, size_t n) {
        std::vector<uint8_t> buffer(DEVMGR_BLOCK_HEADROOM + n);
        int32_t rc = gtDevRawOps.ReadData(drive_, buffer.data(), int32_t(n));
        out->assign(reinterpret_cast<char*>(buffer.data()) + DEVMGR_BLOCK_HEADROOM, n);
        return rc;
    }
    /* The medium as another handle on the disk sees it now. */
    static RawLibMediaT* onDisk(RawLibT** lib, int32_t medium) {
        *lib = RawLibOpen(RawDevice(1).c_str(), 1);
        RawLibMediaT* m = *lib != nullptr ? (*lib)->mediaList[size_t(medium - 1)].get() : nullptr;
        return m != nullptr && RawLibMediaRefresh(m) ? m : nullptr;
    }

    DevMgrDevFdO* changer_ = nullptr;
    DevMgrDevFdO* drive_ = nullptr;
};

std::string blocks(int n, char seed) {
    std::string s(size_t(n) * kBlock, '\0');
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = char(seed + (i * 13) % 251);
    return s;
}

TEST_F(SvdlDrive, TheChangerLoadsAndTheDriveWritesSegmentsTheWalkerReadsBack) {
    if (!InShimChild()) {
        Rig rig({64 * kMiB});
        ASSERT_TRUE(rig.ok());
        hvtest::RunResult child = rig.run();
        ASSERT_TRUE(Passed(child)) << child.out << child.err;
        const std::string out = rig.home() + "/dump";
        ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
        hvtest::RunResult w = Walk(rig.loop(0), {"dump", "3", out});
        ASSERT_EQ(w.status, 0) << w.out;
        EXPECT_EQ(w.out, "0 1 2\n");
        for (const char* s : {"seg0", "seg1", "seg2"}) {
            hvtest::RunResult same =
                hvtest::RunProgram(svdltest::Tool("cmp"), {out + "/" + s, rig.home() + "/want-" + s});
            EXPECT_EQ(same.status, 0) << s << same.out;
        }
        return;
    }
    ObjRelease(&drive_);
    drive_ = newDevice(RawDevice(1) + ":2", 6);
    EXPECT_EQ(gtDevRawOps.CheckMedia(drive_), DEV_NO_MEDIA);
    int32_t state = 0;
    ASSERT_EQ(move(2, kDrive2, nullptr, &state), CHG_SUCCESS); /* medium 3 into drive 2 */
    EXPECT_EQ(state, CHG_STATE_FULL);
    ASSERT_EQ(gtDevRawOps.CheckMedia(drive_), DEV_MEDIA_PRESENT);
    const std::string label(1024, 'L');
    const std::vector<std::string> segs = {label + blocks(3, 'a'), blocks(5, 'b'), blocks(2, 'c')};
    ASSERT_EQ(gtDevRawOps.WriteHeader(drive_, reinterpret_cast<const uint8_t*>(label.data()),
                                      int32_t(label.size())),
              DEV_SUCCESS);
    ASSERT_EQ(write(blocks(3, 'a')), DEV_SUCCESS);
    ASSERT_EQ(gtDevRawOps.CloseWriteSegment(drive_), DEV_SUCCESS);
    for (size_t s = 1; s < segs.size(); ++s) {
        for (int b = 0; b < int(segs[s].size() / kBlock); ++b)
            ASSERT_EQ(write(segs[s].substr(size_t(b) * kBlock, kBlock)), DEV_SUCCESS);
        ASSERT_EQ(gtDevRawOps.CloseWriteSegment(drive_), DEV_SUCCESS);
    }
    int32_t segment = -1, block = -1;
    ASSERT_EQ(gtDevRawOps.GetPosition(drive_, &segment, &block), DEV_SUCCESS);
    EXPECT_EQ(segment, 3);
    /* Read back through the drive: segment 1, then its second block by position. */
    ASSERT_EQ(gtDevRawOps.PositionSegment(drive_, 1), DEV_SUCCESS);
    ASSERT_EQ(gtDevRawOps.SetBlockSize(drive_, kBlock), DEV_SUCCESS);
    std::string got;
    ASSERT_EQ(read(&got, kBlock), DEV_SUCCESS);
    EXPECT_EQ(got, segs[1].substr(0, kBlock));
    ASSERT_EQ(gtDevRawOps.SetPosition(drive_, 1, 4, 0), DEV_SUCCESS);
    ASSERT_EQ(read(&got, kBlock), DEV_SUCCESS);
    EXPECT_EQ(got, segs[1].substr(4 * kBlock));
    EXPECT_EQ(read(&got, kBlock), DEV_END_OF_DATA);
    const std::string home = getenv("HVHOME");
    for (size_t s = 0; s < segs.size(); ++s)
        hvtest::WriteFile(home + "/want-seg" + std::to_string(s), segs[s]);
}

TEST_F(SvdlDrive, MovesKeepEveryMediumToItsOwnSlot) {
    if (!InShimChild()) {
        Rig rig({64 * kMiB});
        ASSERT_TRUE(rig.ok());
        hvtest::RunResult child = rig.run();
        EXPECT_TRUE(Passed(child)) << child.out << child.err;
        return;
    }
    std::string text;
    int32_t state = 0;
    ASSERT_EQ(move(4, kDrive1), CHG_SUCCESS); /* medium 5 */
    /* Medium 5 goes home to slot 5 (address 4), never to slot 3. */
    EXPECT_EQ(move(kDrive1, 2), CHG_FAILED);
    EXPECT_EQ(move(kDrive1, 4, nullptr, &state), CHG_SUCCESS);
    EXPECT_EQ(state, CHG_STATE_FULL);
    /* A drive that holds a medium takes no other. */
    ASSERT_EQ(move(0, kDrive1), CHG_SUCCESS);
    EXPECT_EQ(move(1, kDrive1, &text), CHG_FAILED);
    EXPECT_EQ(text, "Drive contains something, cannot load");
    /* A medium another drive holds is not loaded a second time. */
    EXPECT_EQ(move(0, kDrive2, &text), CHG_FAILED);
    RawLibT* lib = RawLibOpen(RawDevice(1).c_str(), 1);
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(lib->driveList[1]->loadedOffset, 0);
    RawLibClose(lib);
    /* Drive to drive: the source empties, the medium keeps its home. */
    EXPECT_EQ(move(kDrive1, kDrive2, nullptr, &state), CHG_SUCCESS);
    EXPECT_EQ(state, CHG_STATE_FULL);
    EXPECT_EQ(move(kDrive2, 0), CHG_SUCCESS);
    /* Nonsense and ports. */
    EXPECT_EQ(move(0, 1, &text), CHG_FAILED);
    EXPECT_EQ(text, "Nonsensical move (slot 0 -> slot 1), cannot perform.");
    EXPECT_EQ(move(0, kMedia + 2, &text), CHG_FAILED);
    EXPECT_EQ(gtChgRawOps.AllowEntryExit(changer_), CHG_NOT_SUPPORTED);
    EXPECT_EQ(gtChgRawOps.PreventEntryExit(changer_, nullptr), CHG_NOT_SUPPORTED);
    EXPECT_EQ(gtChgRawOps.IsReady(changer_), CHG_SUCCESS);
}

TEST_F(SvdlDrive, TheDriveKeepsItsRulesOnLabelsSegmentsAndSpace) {
    if (!InShimChild()) {
        Rig rig({64 * kMiB});
        ASSERT_TRUE(rig.ok());
        hvtest::RunResult child = rig.run();
        EXPECT_TRUE(Passed(child)) << child.out << child.err;
        return;
    }
    ASSERT_EQ(move(0, kDrive1), CHG_SUCCESS);
    ASSERT_EQ(gtDevRawOps.CheckMedia(drive_), DEV_MEDIA_PRESENT);
    ASSERT_EQ(gtDevRawOps.SetBlockSize(drive_, kBlock), DEV_SUCCESS);
    /* A read while a segment is being written is refused. */
    ASSERT_EQ(write(blocks(1, 'x')), DEV_SUCCESS);
    std::string got;
    EXPECT_EQ(read(&got, kBlock), DEV_FAILED);
    ASSERT_EQ(gtDevRawOps.CloseWriteSegment(drive_), DEV_SUCCESS);
    ASSERT_EQ(write(blocks(1, 'y')), DEV_SUCCESS);
    ASSERT_EQ(gtDevRawOps.CloseWriteSegment(drive_), DEV_SUCCESS);
    /* Segment 3 on a medium of segments 0 and 1: positioned, but nothing to read. */
    EXPECT_EQ(gtDevRawOps.PositionSegment(drive_, 3), DEV_SUCCESS);
    EXPECT_EQ(read(&got, kBlock), DEV_BLANK_MEDIA);
    /* A label on a medium with backups blanks it: the label alone is segment 0. */
    const std::string label(512, 'L');
    ASSERT_EQ(gtDevRawOps.WriteHeader(drive_, reinterpret_cast<const uint8_t*>(label.data()),
                                      int32_t(label.size())),
              DEV_SUCCESS);
    ASSERT_EQ(gtDevRawOps.CloseWriteSegment(drive_), DEV_SUCCESS);
    RawLibT* lib = nullptr;
    RawLibMediaT* m = onDisk(&lib, 1);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->segments.size(), 1u);
    EXPECT_EQ(m->segments[0].number, 0);
    const int64_t free = m->freeSpace;
    RawLibClose(lib);
    ASSERT_EQ(gtDevRawOps.PositionSegment(drive_, 0), DEV_SUCCESS);
    std::vector<uint8_t> header(4096);
    int32_t length = 0;
    ASSERT_EQ(gtDevRawOps.ReadHeader(drive_, header.data(), int32_t(header.size()), &length), DEV_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(header.data()), size_t(length)), label);
    /* A write that would reach the free space fails before any byte is written. */
    int64_t left = 0;
    ASSERT_EQ(gtDevRawOps.GetSpaceLeft(drive_, &left), DEV_SUCCESS);
    EXPECT_EQ(left, free);
    EXPECT_EQ(write(std::string(size_t(free), 'z')), DEV_FAILED);
    gtDevRawOps.CloseWriteSegment(drive_);
    m = onDisk(&lib, 1);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->freeSpace, free);
    EXPECT_EQ(m->segments.size(), 1u);
    RawLibClose(lib);
    /* The changer swaps the medium: the drive starts again at segment 0. */
    ASSERT_EQ(gtDevRawOps.PositionSegment(drive_, 1), DEV_SUCCESS);
    ASSERT_EQ(move(kDrive1, 0), CHG_SUCCESS);
    ASSERT_EQ(move(1, kDrive1), CHG_SUCCESS);
    EXPECT_EQ(gtDevRawOps.CheckMedia(drive_), DEV_MEDIA_PRESENT);
    int32_t segment = -1, block = -1;
    ASSERT_EQ(gtDevRawOps.GetPosition(drive_, &segment, &block), DEV_SUCCESS);
    EXPECT_EQ(segment, 0);
    EXPECT_EQ(block, 0);
    int64_t length64 = 0;
    ASSERT_EQ(gtDevRawOps.GetLengthOfMedia(drive_, &length64), DEV_SUCCESS);
    EXPECT_EQ(length64, 4 * kMiB);
    /* Taken away: the drive has no medium. */
    ASSERT_EQ(move(kDrive1, 1), CHG_SUCCESS);
    EXPECT_EQ(gtDevRawOps.CheckMedia(drive_), DEV_NO_MEDIA);
}

} // namespace
