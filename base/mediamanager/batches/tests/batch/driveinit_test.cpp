// The blanking step in-process: media that is write protected or holds a segment not yet
// committed is refused before anything is sent; lost nodes abort with their records; a drive whose device
// manager cannot be reached gives "Device unavailable".
#include <string>
#include <vector>

#include "../../../tests/medfixture.h"
#include "batchnotes.h"
#include "backuprecords.h"
#include "core/objwrappers.h"
#include "database.h"
#include "medbatch.h"
#include "medbatchdrive.h"
#include "medmgr.h"

namespace {

using batchtest::gRan;
using batchtest::note;

class DriveInitTest : public medtest::MedTest {
protected:
    void SetUp() override {
        MedTest::SetUp();
        ASSERT_EQ(MedMgrRegisterKinds(), 1);
        MedBatchSetNextId(0);
        TreeNodeO* lib = library("lib");
        drive_ = drive(bay(lib, 1), "medhost");
        ASSERT_EQ(MedDevTreeMediaNodeCreate(&media_, drive_, MEDMGR_CLASS_TAPE_MEDIA, -1, -1, 6, "AAA001", 0),
                  1);
        UniqueCreate(&MedDevTreeItem(media_)->uMediaId);
        hvtest::TracedLines().clear();
    }
    void TearDown() override {
        MedBatchListRelease();
        MedTest::TearDown();
    }
    std::string blank(TreeNodeO* media) {
        gRan.clear();
        MedBatchO* b = MedMgrBatchNew(nullptr);
        MedBatchAddInitMedia(b, media, drive_);
        note(b, "done");
        MedBatchAddEnd(b);
        MedBatchAddLabel(b, "ABORT");
        note(b, "aborted");
        MedBatchAddEnd(b);
        MedBatchStart(&b, 1);
        return gRan.empty() ? "nothing" : gRan.back();
    }
    TreeNodeO* drive_ = nullptr;
    TreeNodeO* media_ = nullptr;
};

TEST_F(DriveInitTest, MediaThatCannotBeBlankedIsRefusedBeforeAnythingIsSent) {
    MedMgrItemO* m = MedDevTreeItem(media_);
    m->bWriteProtected = 1;
    EXPECT_EQ(blank(media_), "aborted");
    EXPECT_TRUE(hvtest::TracedContaining("Log 100577: "));
    m->bWriteProtected = 0;

    /* a segment a running job wrote to the media and has not committed yet: in use */
    MedMgrSegmentInfoO* s = nullptr;
    ObjCreate(&s, MedMgrSegmentInfoO, MEDMGR_SEGMENT_INFO_MAGIC, MEDMGR_SEGMENT_INFO_FORMAT,
              MemGetDefaultPoolId());
    UniqueCreate(&s->SegmentId);
    s->MidId = m->uMediaId;
    s->Length = 10;
    MsgAddressO* writer = nullptr;
    ASSERT_EQ(MsgCreateAddress(&writer, "medhost", 3), 1);
    ASSERT_EQ(MedDbAddUncommittedSegment(s, writer), 1);
    hvtest::TracedLines().clear();
    EXPECT_EQ(blank(media_), "aborted");
    EXPECT_TRUE(hvtest::TracedContaining("Log 100578: "));
    MedDbDiscardUncommittedSegments(writer);
    ObjRelease(&writer);
    ObjRelease(&s);

    /* free media on a drive nobody serves: the request cannot be sent */
    hvtest::TracedLines().clear();
    EXPECT_EQ(blank(media_), "aborted");
    EXPECT_TRUE(hvtest::TracedContaining("Log 100579: "));
    EXPECT_TRUE(hvtest::TracedContaining("Log 100133: "));
    EXPECT_FALSE(hvtest::TracedContaining("Send MSG type"));
}

TEST_F(DriveInitTest, ALostMediaNodeAborts) {
    TreeNodeO* gone = media_;
    ObjIncRefCount(gone);
    MedDevTreeRemoveMediaNode(&media_);
    EXPECT_EQ(blank(gone), "aborted");
    EXPECT_TRUE(hvtest::TracedContaining("Log 100576: Lost media node from internal tree"));
    void* held = gone;
    ObjRelease(&held);
}

} // namespace
