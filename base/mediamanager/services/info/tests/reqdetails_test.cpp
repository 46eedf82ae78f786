/*
 * reqdetails_test - the details of media requests and batches as the operator reads them:
 * the rows each kind of request shows, the media a restore reads (each label once), the
 * drives of a backup, and which lock words give the "Media Request" and "Batch Status" tabs.
 */
#include "../../../tests/infoscreen.h"
#include "jobs/jobrecord.h"
#include "mediamanager/medmedia.h"
#include "medreqdetails.h"
#include "../../../tests/restorefixture.h"

namespace medtest {
namespace {

using infotest::Pages;
using infotest::Pairs;

/* rowsOf - the caption and value cells of the row/column manager, list boxes as "[a,b]" */
Pairs rowsOf(PlgScreenO* screen, int32_t rowsId) {
    // An id that is not on the screen gives null here and then an empty result, so the comparison
    // fails instead of the test crashing.
    TreeNodeO* rows = PlgGetScreenTreeNodeFromId(screen->tree, rowsId);
    std::vector<std::string> cells;
    for (TreeNodeO* c = rows != nullptr ? rows->firstChild : nullptr; c != nullptr; c = c->next) {
        ScreenItemO* i = infotest::itemOf(c);
        if (i->type == PLG_ITEM_LIST_BOX) {
            std::string list = "[";
            // A size above 1 means that something already follows the opening bracket, so the
            // comma goes between entries and not before the first. Two labels become
            // "[TAPE-A,TAPE-B]" and an empty box "[]".
            for (TreeNodeO* e = c->firstChild; e != nullptr; e = e->next)
                list += std::string(list.size() > 1 ? "," : "") +
                        hv::orNull(static_cast<ListItemO*>(infotest::itemOf(e)->typePart)->text);
            cells.push_back(list + "]");
        } else {
            cells.push_back(infotest::textOf(i));
        }
    }
    Pairs out;
    // Captions and values alternate, so the cells are taken in twos. Writing k + 1 < size() leaves
    // out an unpaired last cell and avoids the wrap-around that size() - 1 would have on an empty
    // vector.
    for (size_t k = 0; k + 1 < cells.size(); k += 2)
        out.push_back({cells[k], cells[k + 1]});
    return out;
}

// Tests build a request with queued(), hang the job's details on it with details() and, for a
// backup, the media rules with rules(). shown() then draws the request on a new screen and returns
// its rows as pairs. The tab test instead puts a batch in the process-wide batch list and asks for
// tabs by lock word, so that list has to be emptied after each test.
class ReqDetailsTest : public RestoreTest {
protected:
    void SetUp() override {
        RestoreTest::SetUp();
        // The batch list is shared by the whole process, so it is set up only if no earlier test
        // has done so.
        if (MedBatchList() == nullptr) {
            ASSERT_EQ(MedBatchListInit(), 1);
        }
    }
    void TearDown() override {
        ObjRelease(&screen_);
        /* The list lasts for the process, as the fixture counted it: only its batches go. */
        while (MedBatchList() != nullptr && MedBatchList()->first != nullptr)
            ListRemoveFirstItem(MedBatchList());
        RestoreTest::TearDown();
    }

    static MedMgrRequestO* queued(int32_t number, int32_t kind, int32_t status, int32_t priority) {
        return QueueRequest(number, kind, status, priority);
    }

    // Attaches new details to the request and returns a borrowed pointer for further changes; the
    // request holds the object. Stream and backup ids start out invalid, so a request names no
    // stream unless the test sets one. The direction is 0 for the restore and 1 for the other
    // requests here.
    static MedMgrMediaRequestO* details(MedMgrRequestO* r, int32_t direction, uint32_t job) {
        MedMgrMediaRequestO* d = nullptr;
        ObjCreate(&d, MedMgrMediaRequestO, MEDMGR_MEDIA_REQUEST_MAGIC, MEDMGR_MEDIA_REQUEST_FORMAT,
                  MemGetDefaultPoolId());
        d->requestType = direction;
        UniqueCreateSessionId(&d->sessionId, job, 1, 1);
        UniqueInvalidate(&d->streamId);
        UniqueInvalidate(&d->backupId);
        MsgCreateAddress(&d->sender, "client7", 40);
        r->details = d;
        return d;
    }

    // The rules are left with the details they are attached to. Fields that a test does not set
    // show up as "Not set" or "No" in the rows.
    static MedMgrWriteMediaReqInfoO* rules(MedMgrMediaRequestO* d) {
        MedMgrWriteMediaReqInfoO* w = nullptr;
        ObjCreate(&w, MedMgrWriteMediaReqInfoO, MEDMGR_WRITE_MEDIA_REQ_INFO_MAGIC,
                  MEDMGR_WRITE_MEDIA_REQ_INFO_FORMAT, MemGetDefaultPoolId());
        d->writeInfo = w;
        return w;
    }

    Pairs shown(MedMgrRequestO* r) {
        ObjRelease(&screen_);
        EXPECT_EQ(PlgCreateScreen(&screen_, PLG_SCREEN_DISPLAY), 1);
        // The function returns the id of the row manager it created, which rowsOf() needs to find
        // the cells.
        int32_t rows = MedMethodAddRequestDetails(screen_, 0, r);
        EXPECT_GT(rows, 0);
        return rowsOf(screen_, rows);
    }

    PlgScreenO* screen_ = nullptr;
};

TEST_F(ReqDetailsTest, RequestsOtherThanBackupAndRestoreShowOnlyTheirHead) {
    hv::ScopedObject<MedMgrRequestO> label;
    label.p = queued(13, 2, 1, 0);
    // The details carry a job and a sender, yet neither appears in the rows, which shows that the
    // kind of request decides and not the presence of details.
    details(label.p, 1, 34);
    EXPECT_EQ(
        shown(label.p),
        (Pairs{
            {"Request", "13"}, {"Request type", "Label"}, {"Status", "Queued"}, {"Priority", "Background"}}));
    label.p->kind = 5;
    label.p->status = 11;
    label.p->priority = 30;
    // Without an expiry the first comparison has no Expires row; the largest 32-bit time brings
    // the row in, with "NEVER" as its text. Priority likewise changes from a word at 0 to the
    // plain number at 30.
    label.p->expiry = 2147483647;
    EXPECT_EQ(shown(label.p), (Pairs{{"Request", "13"},
                                     {"Request type", "Scan"},
                                     {"Status", "On Hold"},
                                     {"Priority", "30"},
                                     {"Expires", "NEVER"}}));
}

TEST_F(ReqDetailsTest, ABackupRequestShowsItsMediaRulesAndAnyDrivesForAnEmptyTarget) {
    hv::ScopedObject<MedMgrRequestO> backup;
    backup.p = queued(12, 1, 1, 30);
    MedMgrMediaRequestO* d = details(backup.p, 1, 34);
    MedMgrWriteMediaReqInfoO* w = rules(d);
    // This choice makes labelOrGroup appear under the caption "Media in Group". No target devices
    // are set at this point, which reads as "Any" drives.
    w->mediaChoice = 4;
    w->labelOrGroup = dup("Offsite");
    w->reuse = 13;
    w->autoLabel = 1;
    w->field12 = 2;
    d->compression = 1;
    EXPECT_EQ(shown(backup.p), (Pairs{{"Request", "12"},
                                      {"Request type", "Backup"},
                                      {"Status", "Queued"},
                                      {"Priority", "30"},
                                      {"Job", "34"},
                                      {"Requesting machine", "client7"},
                                      {"Media in Group", "Offsite"},
                                      {"Reuse media", "Same group as target"},
                                      {"Required amount of media", "Not set"},
                                      {"Force first backup", "No"},
                                      {"Label automatically", "Yes"},
                                      {"Mark media read-only on completion", "No"},
                                      {"Use media format", "MTF"},
                                      {"Return media to slot on completion", "No"},
                                      {"Drives", "Any"},
                                      {"Force local drive", "No"},
                                      {"Network compression", "Yes"}}));

    /* an empty target tree is any drive too; a forced reschedule locks them by instance */
    w->devices = TreeNewFromPool(MemGetDefaultPoolId());
    // Two unknown values with different outcomes: the reuse rule keeps its row and says "Unknown",
    // while an unknown media choice drops its row although labelOrGroup is still set.
    w->reuse = 7;
    w->mediaChoice = 9;
    d->extensions = ListNewFromPool(0, MemGetDefaultPoolId());
    ObjBooleanO* force = nullptr;
    // The marker is a boolean object told apart by its own magic and format. Its value is not set
    // here, so its presence in the extensions is what changes the Drives row.
    ObjCreate(&force, ObjBooleanO, MEDMGR_FORCE_RESCHEDULE_MAGIC, MEDMGR_FORCE_RESCHEDULE_FORMAT,
              MemGetDefaultPoolId());
    ListPushLastItemInternal(d->extensions, reinterpret_cast<void**>(&force));
    Pairs rows = shown(backup.p);
    EXPECT_EQ(Pages::value(rows, "Drives"), "Any locked by instance");
    EXPECT_EQ(Pages::value(rows, "Reuse media"), "Unknown");
    EXPECT_EQ(Pages::value(rows, "Media"), "<absent>");
    EXPECT_EQ(Pages::value(rows, "Media in Group"), "<absent>");
}

TEST_F(ReqDetailsTest, ARestoreRequestListsEachMediaOfItsStreamOnce) {
    UniqueT a = newId(), b = newId();
    mediaRecord(a, "TAPE-A");
    mediaRecord(b, "TAPE-B");
    UniqueT stream = newId();
    // The stream runs over TAPE-A twice, then TAPE-B, then TAPE-A again. The return to the first
    // media matters: comparing each label with the one just before it would list TAPE-A a second
    // time.
    segment(a, stream, 0, 10);
    segment(a, stream, 10, 10);
    segment(b, stream, 20, 10);
    segment(a, stream, 30, 10);
    hv::ScopedObject<MedMgrRequestO> restore;
    restore.p = queued(14, 0, 2, 50);
    MedMgrMediaRequestO* d = details(restore.p, 0, 35);
    // The stream id is the link from the request to its segments, and through them to the media
    // labels.
    d->streamId = stream;
    Pairs rows = shown(restore.p);
    EXPECT_EQ(Pages::value(rows, "Media"), "[TAPE-A,TAPE-B]");
    EXPECT_EQ(Pages::value(rows, "Drives"), "Any");
    EXPECT_EQ(Pages::value(rows, "Status"), "In Progress");
    EXPECT_EQ(Pages::value(rows, "Reuse media"), "<absent>");
}

TEST_F(ReqDetailsTest, TabsComeForTheLockWordsOwner) {
    MedBatchO* batch = MedMgrBatchNew(nullptr);
    // The tabs are found by comparing a lock word with this id, so it has to match the 41 in the
    // cases below.
    batch->Id = 41;
    batch->Description = dup("Backup on drive 1");
    batch->RunState = 2;
    UniqueCreateSessionId(&batch->SessionId, 34, 1, 1);
    MedMgrRequestO* served = queued(12, 1, 2, 30);
    details(served, 1, 34);
    batch->Request = served;
    // The batch goes into the shared list together with its request. The test does not release it;
    // TearDown takes it out.
    ListPushLastItemInternal(MedBatchList(), reinterpret_cast<void**>(&batch));

    // A lock word that names a batch gives both tabs; 0 and the negative word name none and must
    // leave the tab manager empty.
    struct Case {
        int32_t lock;
        std::vector<std::string> tabs;
    } cases[] = {{41, {"Media Request", "Batch Status"}}, {-2, {}}, {0, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lock);
        ObjRelease(&screen_);
        ASSERT_EQ(PlgCreateScreen(&screen_, PLG_SCREEN_DISPLAY), 1);
        int32_t tabs = -1;
        ASSERT_EQ(PlgCreateTabMgr(screen_, &tabs, 0), 1);
        MedMethodRequestTab(screen_, tabs, c.lock);
        MedMethodBatchTab(screen_, tabs, c.lock);
        std::vector<std::string> titles;
        for (TreeNodeO* n = PlgGetScreenTreeNodeFromId(screen_->tree, tabs)->firstChild; n != nullptr;
             n = n->next)
            titles.push_back(hv::orNull(static_cast<TabPageO*>(infotest::itemOf(n)->typePart)->label));
        EXPECT_EQ(titles, c.tabs);
        if (c.lock == 41) {
            // The second tab is the batch page, as the titles just compared confirm. This is
            // reached for lock 41 alone, since the other cases have no first child to step on
            // from.
            TreeNodeO* page = PlgGetScreenTreeNodeFromId(screen_->tree, tabs)->firstChild->next;
            // The page's first child is its row manager. The title, state and number come from the
            // batch, while the request type and requesting machine come from the request it
            // serves.
            EXPECT_EQ(rowsOf(screen_, infotest::itemOf(page->firstChild)->id),
                      (Pairs{{"Title", "Backup on drive 1"},
                             {"Status", "Waiting"},
                             {"Batch", "41"},
                             {"Job", "34"},
                             {"Request type", "Backup"},
                             {"Requesting machine", "client7"}}));
        }
    }
}

} // namespace
} // namespace medtest
