/*
 * statuspages_test - the status of a media, a backup segment and a backup index of the media
 * tree, asked as the GUI asks it (action 51) and answered in the window: which pages come,
 * which segments the backup's run holds, and the one label left when nothing can be shown.
 */
#include <string.h>

#include "../../../tests/infoscreen.h"
#include "meddevsvc.h"
#include "medmediatree.h"
#include "../../../tests/restorefixture.h"

namespace medtest {
namespace {

using infotest::Pages;

// Read by verdict() on each privilege check; a test sets it before it calls status().
bool gAdmitted = true;

// Admits nothing but ITEM_STATUS, so a status request that asked for another privilege would be
// refused and its test would fail.
int32_t verdict(MsgMessageO*, const char* privilege) {
    return gAdmitted && strcmp(privilege, "ITEM_STATUS") == 0 ? 1 : 0;
}

// Replaces the privilege check for the length of one test and asks for status through the same
// action handler the GUI's requests reach.
class StatusByMidTest : public RestoreTest {
protected:
    void SetUp() override {
        RestoreTest::SetUp();
        gAdmitted = true;
        MedDevSvcSetPrivilegeCheck(verdict);
    }
    void TearDown() override {
        // Taken out before the base class tears down, so that the check does not outlast the test
        // that set it.
        MedDevSvcSetPrivilegeCheck(nullptr);
        RestoreTest::TearDown();
    }

    /* status - action 51 on the node; the screen answered in the window */
    PlgScreenO* status(GuiTreeDataO* n) {
        ClearAnswers();
        MsgMessageO* m = request(51, {}, n);
        EXPECT_EQ(MedMethodDoAction(m, static_cast<MedMgrDoActionO*>(m->body)), 1);
        ObjRelease(&m);
        EXPECT_EQ(Answers().size(), 1u);
        for (Answer& a : Answers())
            if (a.type == PLUGIN_INWINDOW_SCREEN_MSG && ObjCheckType(a.body, PLG_SCREEN_MAGIC))
                return static_cast<PlgScreenO*>(a.body);
        ADD_FAILURE() << "no screen in the window";
        return nullptr;
    }

    static ObjUniqueO* unique(const UniqueT& id) { return ObjUniqueNewInternal(&id); }

    /* segmentOf - a committed segment of the backup on the media; its id */
    UniqueT segmentOf(const UniqueT& mid, const Stored& b, int32_t position) {
        MedMgrSegmentInfoO* s = Segment(mid, b.streams[0], position * 10, 10);
        s->BackupId = b.backupId;
        s->Position = position;
        // Copied out now, because the segment is released before the id is returned.
        UniqueT id = s->SegmentId;
        EXPECT_EQ(MedDbAddSegment(s), 1);
        ObjRelease(&s);
        return id;
    }
};

// The title is the text of the node, barcode included, while the Name on the Details page comes
// from the record found by the node's media id. The two differ here, so a mix-up would show.
TEST_F(StatusByMidTest, AMediaNodeShowsTheRecordsPagesTitledWithTheNode) {
    UniqueT mid = newId();
    mediaRecord(mid, "TAPE07");
    PlgScreenO* screen = status(node(MEDMGR_CLASS_TAPE_MEDIA, "TAPE07 (BC7)", unique(mid)));
    ASSERT_NE(screen, nullptr);
    EXPECT_STREQ(screen->title, "TAPE07 (BC7)");
    Pages pages(screen);
    EXPECT_EQ(pages.titles, (std::vector<std::string>{"Details", "Statistics", "History"}));
    EXPECT_EQ(Pages::value(pages["Details"], "Name"), "TAPE07");
}

// A backup node carries the id of a segment, and the pages cover the run from that segment up to
// the next one of another backup. An index node carries the index object itself and shows no
// segments.
TEST_F(StatusByMidTest, ABackupNodeShowsItsBackupTheRunOfItsSegmentsAndItsIndex) {
    UniqueT mid = newId();
    mediaRecord(mid, "TAPE08");
    Stored first = store({});
    Stored second = store({.job = "weekly"});
    UniqueT a1 = segmentOf(mid, first, 1);
    UniqueT a2 = segmentOf(mid, first, 2);
    segmentOf(mid, second, 3);
    segmentOf(mid, first, 4); /* after another backup's segment: not in the run */
    // Both backups have an index on this media, so the single Index page in each answer shows that
    // the other backup's index is left out.
    indexOn(second.backupId, mid);
    indexOn(first.backupId, mid);

    Pages fromFirst(status(node(MEDTREE_TYPE_BACKUP, "nightly", unique(a1))));
    EXPECT_EQ(fromFirst.titles, (std::vector<std::string>{"Backup", "Segment 1", "Segment 2", "Index"}));
    EXPECT_EQ(Pages::value(fromFirst["Backup"], "Title"), "nightly");
    EXPECT_EQ(Pages::value(fromFirst["Segment 2"], "Position"), "2");

    // Asked from the second segment, the run starts there and the pages are numbered anew:
    // "Segment 1" is the one at position 2, and the segment at position 1 is not shown.
    Pages fromSecond(status(node(MEDTREE_TYPE_BACKUP, "nightly", unique(a2))));
    EXPECT_EQ(fromSecond.titles, (std::vector<std::string>{"Backup", "Segment 1", "Index"}));
    EXPECT_EQ(Pages::value(fromSecond["Segment 1"], "Position"), "2");

    /* an index node: its backup and itself */
    MedMgrBackupIndexO* index = nullptr;
    ObjCreate(&index, MedMgrBackupIndexO, MEDMGR_BACKUP_INDEX_MAGIC, MEDMGR_BACKUP_INDEX_FORMAT,
              MemGetDefaultPoolId());
    index->BackupId = second.backupId;
    // Only the node's object has position 6; it is not stored. Finding 6 on the page proves that
    // the index shown is the node's own.
    index->Position = 6;
    Pages ofIndex(status(node(MEDTREE_TYPE_BACKUP, "weekly", index)));
    EXPECT_EQ(ofIndex.titles, (std::vector<std::string>{"Backup", "Index"}));
    EXPECT_EQ(Pages::value(ofIndex["Backup"], "Title"), "weekly");
    EXPECT_EQ(Pages::value(ofIndex["Index"], "Position"), "6");
}

// Each case must give no pages and one label with the reason, so the window is not left blank
// whatever the node refers to.
TEST_F(StatusByMidTest, WhatCannotBeShownLeavesOneLabelSayingWhy) {
    UniqueT mid = newId();
    mediaRecord(mid, "TAPE09");
    Stored b = store({});
    UniqueT orphan = segmentOf(mid, b, 1);
    // The segment stays behind without its backup, so the lookup gets past the segment and fails
    // on the backup: "Invalid Backup Id", not "Unknown Segment".
    ASSERT_EQ(MedDbDeleteBackup(&b.backupId), 1);
    MedMgrBackupIndexO* index = nullptr;
    ObjCreate(&index, MedMgrBackupIndexO, MEDMGR_BACKUP_INDEX_MAGIC, MEDMGR_BACKUP_INDEX_FORMAT,
              MemGetDefaultPoolId());
    // A fresh id that no stored backup has.
    index->BackupId = newId();

    struct Case {
        const char* what;
        // A function, so that each node is made when its case runs, just before it is handed to
        // the request.
        std::function<GuiTreeDataO*()> node;
        bool admitted;
        const char* label;
    } cases[] = {
        {"gone media", [] { return node(MEDMGR_CLASS_TAPE_MEDIA, "X", unique(newId())); }, true,
         "Unknown Media"},
        {"media node without its id", [] { return node(MEDMGR_CLASS_TAPE_MEDIA, "X"); }, true,
         "Unknown Media"},
        {"gone segment", [] { return node(MEDTREE_TYPE_BACKUP, "X", unique(newId())); }, true,
         "Unknown Segment"},
        {"segment of a gone backup", [&] { return node(MEDTREE_TYPE_BACKUP, "X", unique(orphan)); }, true,
         "Invalid Backup Id"},
        {"index of a gone backup", [&] { return node(MEDTREE_TYPE_BACKUP, "X", index); }, true,
         "Invalid Backup Id"},
        {"backup node of anything else", [] { return node(MEDTREE_TYPE_BACKUP, "X", ObjStringNew("s")); },
         true, "Invalid Request"},
        {"refused", [&] { return node(MEDMGR_CLASS_TAPE_MEDIA, "X", unique(mid)); }, false,
         "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the request. The refused case uses a media that exists, so the privilege
        // alone decides its answer.
        gAdmitted = c.admitted;
        Pages pages(status(c.node()));
        EXPECT_TRUE(pages.titles.empty());
        EXPECT_EQ(pages.labels, (std::vector<std::string>{c.label}));
    }

    /* no node at all still answers */
    gAdmitted = true;
    // The last case left the privilege refused; with it granted again, the label can only come
    // from the missing node.
    Pages none(status(nullptr));
    EXPECT_EQ(none.labels, (std::vector<std::string>{"Invalid Request"}));
}

} // namespace
} // namespace medtest
