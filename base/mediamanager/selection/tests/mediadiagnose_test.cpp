/*
 * The diagnostic run for a waiting backup: the reasons it lists for drives, media and pairs,
 * and that it leaves the device tree and the media database as they were.
 */
#include <algorithm>
#include <sstream>

#include "mediadiagnose.h"
#include "../../tests/selfixture.h"

namespace medtest {
namespace {

// Builds a small device tree, runs a diagnosis over it and compares the reason texts with strings
// put together from the nodes' display names. The first test goes through diagnose(), which wraps
// a Request as a queued backup, and brackets that call with two dump() texts to show that nothing
// moved. The second test calls the candidate device search directly and checks both of its
// outputs, the usable drives and the reasons. Expected texts are built with name(), so they follow
// whatever display name a node has.
class DiagnoseTest : public SelTest {
protected:
    std::string name(TreeNodeO* node) { return MedUtilNodeDisplayName(node); }

    /* Every item's state and every Media record, as text. */
    std::string dump() {
        // Depth-first walk with an explicit stack. The visiting order is unimportant, but it is
        // the same for an unchanged tree, so nodes that were added, removed or moved also show up
        // as a difference. A node without an item prints nothing, yet its children are still
        // visited.
        std::ostringstream out;
        std::vector<TreeNodeO*> stack;
        TreeO* tree = MedDevTreeGetTree();
        for (TreeNodeO* n = tree->first; n != nullptr; n = n->next)
            stack.push_back(n);
        while (!stack.empty()) {
            TreeNodeO* n = stack.back();
            stack.pop_back();
            MedMgrItemO* i = MedDevTreeItem(n);
            if (i != nullptr)
                out << MedUtilGetItemName(i) << " " << i->lLock << " " << i->lStatus << " " << i->lMixedType
                    << " " << i->lSuspectBy << " " << i->lUseCount << " " << i->lMediaStatus << " "
                    << i->bMediaCached << " " << hex(i->uSession) << "\n";
            for (TreeNodeO* c = n->firstChild; c != nullptr; c = c->next)
                stack.push_back(c);
        }
        // Records are written in the order the database lists them, so two equal dumps also need
        // that order to be stable between calls.
        ListO* records = ListNewFromPool(0, MemGetDefaultPoolId());
        MedDbGetMediaList(records);
        for (ListNodeO* r = records->first; r != nullptr; r = r->next) {
            auto* m = static_cast<MedMgrMediaO*>(r->item);
            out << hex(m->Mid) << " " << m->SpaceLeft << " " << m->SpaceUsed << " " << m->SegmentCount << " "
                << m->Reuse << "\n";
        }
        ObjRelease(&records);
        return out.str();
    }

    std::vector<std::string> diagnose(Request& request) {
        MedMgrRequestO* queued = nullptr;
        ObjCreate(&queued, MedMgrRequestO, MEDMGR_REQUEST_MAGIC, MEDMGR_REQUEST_FORMAT,
                  MemGetDefaultPoolId());
        queued->details = request.r;
        // The queued request now points at the same details object as the caller's Request, so it
        // takes a reference of its own. Without it, releasing queued could take away the object
        // the caller still holds.
        ObjIncRefCount(request.r);
        queued->kind = MEDMGR_REQUEST_BACKUP;
        ListO* reasons = ListNewFromPool(0, MemGetDefaultPoolId());
        MedMgrDiagnoseBackupRequest(reasons, queued);
        // The texts are copied into std::string before the list is released, so the result
        // outlives both objects.
        std::vector<std::string> out = Strings(reasons);
        ObjRelease(&reasons);
        ObjRelease(&queued);
        return out;
    }

    static bool has(const std::vector<std::string>& list, const std::string& text) {
        // Matches a whole reason, not a part of it. Extra reasons and their order go unnoticed
        // here.
        return std::find(list.begin(), list.end(), text) != list.end();
    }
};

TEST_F(DiagnoseTest, AWaitingBackupIsExplainedAndNothingChanges) {
    Request request;
    TreeNodeO* lib1 = onlineLibrary("LIB1");
    // LIB1 has both drives, while LIB2 further down has media but no drive. That is why LIB2's
    // media can't be placed into d1.
    TreeNodeO* d1 = onlineDrive(lib1, 1, "other");
    TreeNodeO* d2 = onlineDrive(lib1, 2, "other");
    TreeNodeO* here = slotMedia(lib1, 1);
    storeRecord(here, 100 * MB, 0);
    TreeNodeO* held = driveMedia(d2);
    storeRecord(held, 100 * MB, 0);
    MedMgrItemO* bay2 = MedDevTreeItem(d2->parent);
    // The lock goes on the bay, not on the drive or its media. The checks below expect it to be
    // reported for both d2 and the media inside it.
    bay2->lLock = MEDMGR_BATCH_SOFT_SESSION_LOCK;
    bay2->uSession = Session(4242);
    TreeNodeO* lib2 = onlineLibrary("LIB2");
    TreeNodeO* there = slotMedia(lib2, 1);
    storeRecord(there, 100 * MB, 0);
    TreeNodeO* unknown = slotMedia(lib2, 2, MEDMGR_MEDIA_UNKNOWN);

    // Taken once the tree and records are complete, because any later setup step would look like a
    // change made by the run.
    std::string before = dump();
    std::vector<std::string> reasons = diagnose(request);
    EXPECT_EQ(dump(), before) << "the run changes nothing";

    EXPECT_TRUE(has(reasons, name(d1) + ": Would not be able to place media " + name(there) + " into drive"));
    EXPECT_TRUE(has(reasons, name(held) + ": Media locked by another task"));
    EXPECT_TRUE(has(reasons, name(unknown) + ": Unsuitable"));
    EXPECT_TRUE(has(reasons, name(d2) + ": Locked by another task")) << "its bay is another job's";
    char weight[32];
    // The sum is 0xA000000 + 0xF00000 + 0x32 = 0xAF00032, so the reason must end in "0xaf00032". A
    // change to any part of the weighing breaks this exact match.
    snprintf(weight, sizeof weight, "0x%lx", long(0x8000000 + 0x2000000 + 15 * 0x100000 + 50));
    EXPECT_TRUE(has(reasons, name(d1) + ": Media " + name(here) +
                                 " is a valid combination that is available with weight " + weight));
    // The held media is still paired with the free drive d1. Its lock changes the wording to "not
    // currently available" and leaves out the weight, but does not remove the pair.
    EXPECT_TRUE(has(reasons, name(d1) + ": Media " + name(held) +
                                 " is a valid combination that is not currently available"));
    // A percent sign left in a reason would mean that a format placeholder was never filled in.
    for (const std::string& r : reasons)
        EXPECT_EQ(r.find("%"), std::string::npos) << r;
}

// One drive per case, all in the same library, so a single search has to sort them into admitted,
// refused with a reason, and refused silently.
TEST_F(DiagnoseTest, DrivesRefusedWithTheirReasons) {
    TreeNodeO* lib = onlineLibrary("LIB");
    struct Case {
        int32_t status;
        const char* machine;
        const char* reason; /* null: admitted */
    } cases[] = {
        {MEDMGR_STATUS_ONLINE, "medhost", nullptr},
        {MEDMGR_STATUS_AVAILABLE, "medhost", nullptr},
        {MEDMGR_STATUS_OFFLINE, "medhost", "Not Online or Available"},
        {MEDMGR_STATUS_UNMAPPED, "medhost", "Is Not Mapped"},
        {MEDMGR_STATUS_FORCED_OFFLINE, "medhost", ""}, /* passed over without a word */
        {MEDMGR_STATUS_ONLINE, "other", "Is not on the required machine"},
    };
    std::vector<TreeNodeO*> drives;
    int32_t number = 0;
    for (const Case& k : cases) {
        TreeNodeO* d = onlineDrive(lib, ++number, k.machine);
        // The helper creates the drive online, so the status under test is written over it
        // afterwards.
        MedDevTreeItem(d)->lStatus = k.status;
        drives.push_back(d);
    }
    ListO* reasons = ListNewFromPool(0, MemGetDefaultPoolId());
    ListO* usable = nullptr;
    // Fatal on failure, since the loop below reads usable without a null check.
    ASSERT_EQ(MedUtilFindCandidateDevices(&usable, nullptr, nullptr, reasons, nullptr, "medhost", 0, 0, 0),
              1);
    std::vector<TreeNodeO*> admitted;
    for (ListNodeO* n = usable->first; n != nullptr; n = n->next)
        admitted.push_back(static_cast<MedMgrUsableDriveO*>(n->item)->oDrive);
    std::vector<std::string> expected;
    std::vector<TreeNodeO*> expectedDrives;
    // Null puts the drive in the admitted list and a text puts it in the reasons. An empty text
    // puts it in neither, so a silent refusal fails the test if the drive turns up in either
    // result. Here drives 1 and 2 are admitted, drives 3, 4 and 6 give a reason, and drive 5 gives
    // none.
    for (size_t i = 0; i < drives.size(); ++i) {
        if (cases[i].reason == nullptr)
            expectedDrives.push_back(drives[i]);
        else if (cases[i].reason[0] != '\0')
            expected.push_back(name(drives[i]) + ": " + cases[i].reason);
    }
    EXPECT_EQ(admitted, expectedDrives);
    // Compares the complete list, so an additional reason or another order fails too.
    EXPECT_EQ(Strings(reasons), expected);
    ObjRelease(&usable);
    ObjRelease(&reasons);
}

} // namespace
} // namespace medtest
