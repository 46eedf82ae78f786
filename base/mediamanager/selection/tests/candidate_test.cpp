/*
 * The candidate tree and the choice of drive and media: target trees, session locks, the
 * pair weight and its tie-breaks, restores, and the chosen pair against a brute-force
 * scorer over small fixtures.
 */
#include <algorithm>
#include <random>

#include "../../tests/selfixture.h"

namespace medtest {
namespace {

// Builds small device trees and checks which drives a search may use and which drive and media
// pair it picks. A test sets up libraries, drives and tapes, calls populate to copy them into the
// candidate tree, and then runs the drive search itself or lets choose do the whole selection.
// Results are written into the candidate tree, so a test populates again before a search that must
// not see the earlier one or that follows a change to the devices. The last test compares the
// choice with a score worked out separately for every possible pair.
class CandidateTest : public SelTest {
protected:
    // Walks the changers under the root and lists the drives the last search kept, in list order.
    // The tree must be populated first. A drive that fits but cannot be used now gets "(busy)"
    // after its name.
    std::vector<std::string> drivesForTask() {
        std::vector<std::string> out;
        for (TreeNodeO* c = tree_->first->firstChild; c != nullptr; c = c->next) {
            auto* ch = static_cast<MedCandidateChangerO*>(c->object);
            // A changer for which the search kept no drive may have no list at all, so null counts
            // as empty.
            for (ListNodeO* n = ch->oDrivesForTask != nullptr ? ch->oDrivesForTask->first : nullptr;
                 n != nullptr; n = n->next) {
                auto* d = static_cast<MedCandidateDriveO*>(static_cast<TreeNodeO*>(n->item)->object);
                out.push_back(std::string(MedDevTreeItem(d->oDrive)->head.text) +
                              (d->bAvailableToTask ? "" : "(busy)"));
            }
        }
        return out;
    }

    // Returns the node it was given, so that a drive can be created and named in one expression.
    TreeNodeO* named(TreeNodeO* node, const char* name) {
        MedUtilSetItemOwnName(MedDevTreeItem(node), name);
        return node;
    }

    /* Valid media in a slot with the amounts given, its record stored. */
    TreeNodeO* tape(TreeNodeO* lib, int32_t slot, int64_t left, int64_t used) {
        TreeNodeO* media = slotMedia(lib, slot);
        storeRecord(media, left, used);
        return media;
    }
};

using Names = std::vector<std::string>;

// A target tree is written as entries of depth and name: 0 for a library, 1 for a bay, 2 for a
// drive, with true marking a crossed entry. Naming only the library takes all its drives, a
// crossed bay takes its drives out, and ticked drives leave their neighbours out, so D1X is
// dropped although it shares bay B1 with D1.
TEST_F(CandidateTest, TargetTreesChooseTheDrivesOfTheSearch) {
    TreeNodeO* lib = onlineLibrary("LIB");
    const char* names[] = {"D1", "D2", "D3"};
    TreeNodeO* first = nullptr;
    for (int b = 1; b <= 3; ++b) {
        TreeNodeO* d = onlineDrive(lib, b, "medhost");
        named(d, names[b - 1]);
        MedUtilSetItemOwnName(MedDevTreeItem(d->parent), ("B" + std::to_string(b)).c_str());
        // Remembers the bay of D1, the parent of the first drive, for the second drive put into it
        // below.
        first = first != nullptr ? first : d->parent;
    }
    TreeNodeO* extra = named(drive(first, "medhost"), "D1X");
    // This drive does not come from onlineDrive, so its status has to be set by hand.
    MedDevTreeItem(extra)->lStatus = MEDMGR_STATUS_ONLINE;
    struct Case {
        const char* what;
        std::vector<Entry> target;
        Names drives;
    } cases[] = {
        {"no target tree", {}, {"D1", "D1X", "D2", "D3"}},
        {"a library without bays", {{0, "LIB"}}, {"D1", "D1X", "D2", "D3"}},
        {"one crossed bay", {{0, "LIB"}, {1, "B2", true}}, {"D1", "D1X", "D3"}},
        {"two ticked drives", {{0, "LIB"}, {1, "B1"}, {2, "D1"}, {1, "B3"}, {2, "D3"}}, {"D1", "D3"}},
        {"another library", {{0, "OTHER"}}, {}},
    };
    for (const Case& k : cases) {
        // A new tree for each case, so that the drives kept for the previous target cannot show up
        // in this one.
        populate();
        Request request;
        if (!k.target.empty())
            request.w->devices = targetTree(k.target);
        EXPECT_EQ(MedCandidateFindDrives(tree_, nullptr, nullptr, request.r, nullptr, 0, 0, 0, -2),
                  k.drives.empty() ? 0 : 1)
            << k.what;
        EXPECT_EQ(drivesForTask(), k.drives) << k.what;
    }
}

// One bay is locked by the request's own session, one by another session and one is free. The rows
// show how the three switches treat them.
TEST_F(CandidateTest, SessionLockedBaysAndForcedSessions) {
    TreeNodeO* lib = onlineLibrary("LIB");
    TreeNodeO* mine = named(onlineDrive(lib, 1, "medhost"), "MINE");
    TreeNodeO* theirs = named(onlineDrive(lib, 2, "medhost"), "THEIRS");
    named(onlineDrive(lib, 3, "medhost"), "FREE");
    Request request;
    MedMgrItemO* b1 = MedDevTreeItem(mine->parent);
    b1->lLock = MEDMGR_BATCH_SOFT_SESSION_LOCK;
    b1->uSession = request.r->sessionId;
    MedMgrItemO* b2 = MedDevTreeItem(theirs->parent);
    b2->lLock = MEDMGR_BATCH_HARD_SESSION_LOCK;
    b2->uSession = Session(777);
    struct Case {
        // override_ makes the other session's bay usable, availableOnly drops that bay instead of
        // listing it as busy, and force keeps only bays locked by the own session. With force set,
        // override_ adds nothing: {1, 1, 0} still gives MINE alone.
        int32_t force, override_, availableOnly;
        Names drives;
    } cases[] = {
        {0, 0, 0, {"MINE", "THEIRS(busy)", "FREE"}},
        {0, 1, 0, {"MINE", "THEIRS", "FREE"}},
        {0, 0, 1, {"MINE", "FREE"}},
        {1, 0, 0, {"MINE"}},
        {1, 1, 0, {"MINE"}},
    };
    for (const Case& k : cases) {
        populate();
        MedCandidateFindDrives(tree_, nullptr, nullptr, request.r, nullptr, k.force, k.override_,
                               k.availableOnly, -2);
        EXPECT_EQ(drivesForTask(), k.drives) << k.force << k.override_ << k.availableOnly;
    }
}

TEST_F(CandidateTest, ALibraryWithEveryDriveBusyIsPossibleButBusyOrGone) {
    TreeNodeO* lib = onlineLibrary("LIB");
    TreeNodeO* d = onlineDrive(lib, 1, "medhost");
    // Any lock on the drive will do; it makes the one drive of the library busy while its tape
    // stays usable.
    MedDevTreeItem(d)->lLock = 5;
    tape(lib, 1, 100 * MB, 0);
    Request request;
    MedCandidateRootO* root = populate();
    EXPECT_EQ(choose(request).first, nullptr);
    // The flags keep two kinds of failure apart: no pair now, with possible still 1, and no pair
    // at all, with possible 0 as in the second half.
    EXPECT_EQ(root->bBothPossibleForTask, 1) << "a pair exists, only not now";
    EXPECT_EQ(root->bDrivePossibleForTask, 1);
    EXPECT_EQ(root->bDriveAvailableForTask, 0);
    EXPECT_EQ(MedCandidateActiveDrives(root, "MEDHOST"), 1) << "a batch-locked drive counts busy";

    // Populating again gives a fresh root, so the pointer must be taken anew before its flags are
    // read.
    root = populate(true, true);
    EXPECT_EQ(tree_->first->firstChild, nullptr) << "only available drives: the library leaves the tree";
    EXPECT_EQ(choose(request).first, nullptr);
    EXPECT_EQ(root->bBothPossibleForTask, 0);
    EXPECT_EQ(root->bDrivePossibleForTask, 0);
}

// The weight is a sum of bit fields, so a higher one outranks all lower ones together: 0x10000000
// for a local drive, 0x4000000 for media already in the drive, 0x2000000 for an empty drive, up to
// 15 times 0x100000 for an idle machine, and the media weight of at most 255 at the bottom.
TEST_F(CandidateTest, PairWeightAndTieBreaks) {
    Request request; /* from medhost */
    /* A local drive with blank media beats a remote drive with the best media. */
    {
        TreeNodeO* far = onlineLibrary("FAR");
        TreeNodeO* remote = onlineDrive(far, 1, "other");
        tape(far, 1, 100 * MB, 900 * MB); /* weighs 240 */
        TreeNodeO* near = onlineLibrary("NEAR");
        TreeNodeO* local = onlineDrive(near, 1, "medhost");
        TreeNodeO* blank = slotMedia(near, 1, MEDMGR_MEDIA_BLANK);
        populate();
        int32_t weight = 0;
        EXPECT_EQ(choose(request, &weight), std::make_pair(local, blank));
        // Local, the common 0x8000000, an empty drive, no busy drives on the machine, and 20 for
        // blank media. The remote pair has 240 at the bottom but lacks 0x10000000.
        EXPECT_EQ(weight, 0x10000000 + 0x8000000 + 0x2000000 + 15 * 0x100000 + 20);
        (void)remote;
        // Each block starts with an empty device tree; otherwise its libraries would compete with
        // those of the block before.
        MedDevTreeRelease();
    }
    /* Equal drives on two machines take turns through the drive-host list. */
    {
        TreeNodeO* lib = onlineLibrary("LIB");
        TreeNodeO* a = onlineDrive(lib, 1, "hostA");
        TreeNodeO* b = onlineDrive(lib, 2, "hostB");
        tape(lib, 1, 100 * MB, 0);
        // Two equal tapes, so that the second choice of a pass still finds media after the first
        // one has taken a tape.
        tape(lib, 2, 100 * MB, 0);
        populate();
        EXPECT_EQ(choose(request).first, a) << "hostA is at the front of the list";
        EXPECT_EQ(choose(request).first, b) << "the same pass: a is taken";
        // Reset and populate make the drives free for a new pass, while the list of machines keeps
        // its order from the choices before.
        MedCandidateTreeReset(tree_, 0, 0);
        MedCandidateTreePopulate(tree_, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr);
        // Choosing a turned the list into hostB, hostA, and choosing b then turned it back into
        // hostA, hostB.
        EXPECT_EQ(Strings(MedCandidateDriveHostList()), (Names{"hostA", "hostB"}))
            << "each choice moved its machine to the end";
        EXPECT_EQ(choose(request).first, a);
        EXPECT_EQ(Strings(MedCandidateDriveHostList()), (Names{"hostB", "hostA"}));
        MedCandidateTreeReset(tree_, 0, 0);
        MedCandidateTreePopulate(tree_, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr);
        EXPECT_EQ(choose(request).first, b) << "the next pass: hostB has waited longer";
        MedDevTreeRelease();
    }
    /* Media already in a drive scores with that drive; it is never paired with a drive that
     * marked it suspect; with the robot offline it is not moved to another drive. */
    {
        TreeNodeO* lib = onlineLibrary("LIB");
        TreeNodeO* d1 = onlineDrive(lib, 1, "other");
        TreeNodeO* d2 = onlineDrive(lib, 2, "other");
        TreeNodeO* loaded = driveMedia(d1);
        storeRecord(loaded, 100 * MB, 0);
        populate();
        int32_t weight = 0;
        EXPECT_EQ(choose(request, &weight), std::make_pair(d1, loaded));
        // No 0x2000000 here, since d1 is not empty, but 0x4000000 for having the tape loaded is
        // worth more than d2 being empty. The tape has nothing used and adds 50.
        EXPECT_EQ(weight, 0x8000000 + 0x4000000 + 15 * 0x100000 + 50);

        MedDevTreeItem(loaded)->lSuspectBy = 1; /* by d1, of bay 1 */
        // The mark was made on the device item after the last populate, so the candidates are
        // built again before choosing.
        populate();
        EXPECT_EQ(choose(request, &weight), std::make_pair(d2, loaded));
        // d1 is out because of the mark, so the tape would have to move to the empty d2: 0x2000000
        // takes the place of 0x4000000.
        EXPECT_EQ(weight, 0x8000000 + 0x2000000 + 15 * 0x100000 + 50);

        // With the robot out of service the tape cannot leave d1, and d1 is barred by the mark, so
        // no pair is left.
        MedDevTreeItem(lib)->lDoorState = 2;
        populate();
        EXPECT_EQ(choose(request).first, nullptr) << "suspect here, and it cannot be moved there";
        MedDevTreeRelease();
    }
}

// Every busy drive takes one step of 0x100000 off the 15 an idle machine gets: 10 busy drives
// leave 5 steps. The value stops at 0, so 16 busy drives weigh the same as 15 and do not eat into
// the higher fields.
TEST_F(CandidateTest, BusyDrivesOfAMachineLowerItsWeight) {
    struct Case {
        int busy;
        int32_t load;
    } cases[] = {{0, 15 * 0x100000}, {10, 5 * 0x100000}, {14, 0x100000}, {15, 0}, {16, 0}};
    for (const Case& k : cases) {
        MedDevTreeRelease();
        TreeNodeO* lib = onlineLibrary("LIB");
        for (int i = 0; i < k.busy; ++i)
            MedDevTreeItem(onlineDrive(lib, 10 + i, "busyhost"))->lLock = 100 + i;
        // Bay 1 lies outside the busy bays, which start at 10. The machine name differs in letter
        // case from the busy ones, so the load must be counted ignoring case.
        TreeNodeO* free = onlineDrive(lib, 1, "BUSYHOST");
        TreeNodeO* media = slotMedia(lib, 1, MEDMGR_MEDIA_BLANK);
        populate();
        Request request;
        int32_t weight = 0;
        EXPECT_EQ(choose(request, &weight), std::make_pair(free, media)) << k.busy;
        EXPECT_EQ(weight, 0x8000000 + 0x2000000 + k.load + 20) << k.busy << " busy";
    }
}

// Two tapes hold parts of one stream and a third holds none. The search must list just the first
// two, with one segment each, and the pair must be built from the tape whose segment reaches
// furthest.
TEST_F(CandidateTest, RestoreTakesTheSegmentThatEndsLater) {
    TreeNodeO* lib = onlineLibrary("LIB");
    TreeNodeO* d = onlineDrive(lib, 1, "other");
    TreeNodeO* tapeB = tape(lib, 1, 0, 2048 * MB);
    TreeNodeO* tapeA = tape(lib, 2, 0, 2048 * MB);
    TreeNodeO* elsewhere = tape(lib, 3, 0, 2048 * MB);
    UniqueT stream = newId();
    ListO* segments = ListNewFromPool(0, MemGetDefaultPoolId());
    // Hands each new segment to the list, which then holds the reference; nothing is released
    // here.
    auto add = [&](TreeNodeO* media, int64_t offset, int64_t length) {
        MedMgrSegmentInfoO* s = Segment(MedDevTreeItem(media)->uMediaId, stream, offset, length);
        ListPushLastItemInternal(segments, reinterpret_cast<void**>(&s));
    };
    // tapeB is in the lower slot and its segments are added first, so an accidental choice by
    // order would pick it and fail the test.
    add(tapeB, 0, 512 * MB);
    add(tapeB, 512 * MB, 512 * MB);   /* ends at 1 GB */
    add(tapeA, 1024 * MB, 1024 * MB); /* ends at 2 GB */
    Request request(MEDMGR_REQUEST_RESTORE, false);
    MedCandidateRootO* root = populate();
    MedCandidateTreeGetRoot(tree_);
    ASSERT_EQ(MedCandidateFindDrives(tree_, nullptr, nullptr, request.r, nullptr, 0, 0, 0, -2), 1);
    ASSERT_EQ(MedCandidateFindSuitableRestoreMediaNodes(tree_, request.r, segments, 0), 1);
    EXPECT_EQ(segments->first, nullptr) << "every segment was placed on its media";
    auto* changer = static_cast<MedCandidateChangerO*>(tree_->first->firstChild->object);
    std::vector<std::pair<TreeNodeO*, int64_t>> found;
    for (ListNodeO* n = changer->oMediaForTask->first; n != nullptr; n = n->next) {
        auto* e = static_cast<MedCandidateMediaO*>(n->item);
        // The end of a segment is offset plus length. tapeB has two segments but one entry, and
        // 1024 MB shows that the later one, 512 MB + 512 MB, was kept.
        found.push_back({e->oMedia, e->oSegment->Offset + e->oSegment->Length});
    }
    EXPECT_EQ(found, (std::vector<std::pair<TreeNodeO*, int64_t>>{{tapeB, 1024 * MB}, {tapeA, 2048 * MB}}));
    EXPECT_EQ(root->bMediaPossibleForTask, 1);
    MedMgrDeviceMediaComboO* combo = nullptr;
    ASSERT_EQ(MedCandidateFindCombination(&combo, tree_, request.r, 0, 1), 1);
    EXPECT_EQ(combo->oDrive, d);
    EXPECT_EQ(combo->oMedia, tapeA);
    // Along with the media the combination carries the segment to read, here the one from 1 GB to
    // 2 GB.
    EXPECT_EQ(combo->oSegment->Offset, 1024 * MB);
    ObjRelease(&combo);
    ObjRelease(&segments);
    (void)elsewhere;
}

// Looks for a drive for a given tape without any request. Media of unknown status is good enough
// here, since the tape is fixed and just the drive is open.
TEST_F(CandidateTest, ADriveForOneMedia) {
    TreeNodeO* lib = onlineLibrary("LIB");
    TreeNodeO* busy = onlineDrive(lib, 1, "medhost");
    MedDevTreeItem(busy)->lLock = 3;
    TreeNodeO* media = slotMedia(lib, 1, MEDMGR_MEDIA_UNKNOWN);
    MedCandidateRootO* root = populate();
    TreeNodeO* chosen = nullptr;
    EXPECT_EQ(MedCandidateFindDriveForMedia(&chosen, tree_, media, 0, 0), 0);
    EXPECT_EQ(root->bBothPossibleForTask, 1) << "a drive exists but is busy";
    TreeNodeO* free = onlineDrive(lib, 2, "other");
    // The new drive enters the candidate tree only through this call.
    populate();
    EXPECT_EQ(MedCandidateFindDriveForMedia(&chosen, tree_, media, 0, 0), 1);
    EXPECT_EQ(chosen, free);
    // The search before has taken the free drive, so the tree is rebuilt. That leaves the 1 in the
    // next call, which limits the search to this machine, as the reason for finding nothing.
    populate();
    EXPECT_EQ(MedCandidateFindDriveForMedia(&chosen, tree_, media, 1, 0), 0)
        << "no free drive on this machine";
}

// Being on the request's machine and counting as local are two things. The old DRIVE1 on medhost
// passes the forced local search by its machine name, yet its local flag is 0, and an NDMP stream
// does not take it at all.
TEST_F(CandidateTest, OldDevicesAreNeverLocalNorNdmpAndForcedLocalDrivesStayOnTheMachine) {
    TreeNodeO* lib = onlineLibrary("LIB");
    TreeNodeO* old = onlineDrive(lib, 1, "medhost");
    MedDevTreeItem(old)->lVersion = 2;
    onlineDrive(lib, 2, "medhost");
    onlineDrive(lib, 3, "other");
    struct Case {
        const char* what;
        bool forceLocal, ndmp;
        Names drives;
        // The expected local flags, in the same order as the names in drives.
        std::vector<int> local;
    } cases[] = {
        {"plain", false, false, {"DRIVE1", "DRIVE2", "DRIVE3"}, {0, 1, 0}},
        {"forced local", true, false, {"DRIVE1", "DRIVE2"}, {0, 1}},
        {"NDMP data stream", false, true, {"DRIVE3"}, {0}},
    };
    for (const Case& k : cases) {
        populate();
        Request request;
        request.w->forceLocal = k.forceLocal;
        if (k.ndmp) {
            MedNdmpMediaO* stream = nullptr;
            ObjCreate(&stream, MedNdmpMediaO, MED_NDMP_MEDIA_MAGIC, MED_NDMP_MEDIA_FORMAT,
                      MemGetDefaultPoolId());
            stream->value = 2; /* TCP */
            request.extension(stream);
            /* Only drive 3 connects over TCP. */
            ListO* options = Options({{"NDMP", "Does TCP", "TRUE"}});
            // Goes from the library to its first child, then to the last bay there and its first
            // drive, which is DRIVE3. Adding another drive after it would make this path point
            // elsewhere.
            DevMgrDevFdO* fd =
                static_cast<DevMgrDevFdO*>(MedDevTreeItem(lib->firstChild->lastChild->firstChild)->oDevFd);
            // The descriptor holds one option list, so the old one is released before the new one
            // takes its place. The change stays for later rows, which is harmless because this row
            // is the last.
            ObjRelease(&fd->oOptions);
            fd->oOptions = options;
        }
        MedCandidateFindDrives(tree_, nullptr, nullptr, request.r, nullptr, 0, 0, 0, -2);
        EXPECT_EQ(drivesForTask(), k.drives) << k.what;
        std::vector<int> local;
        auto* ch = static_cast<MedCandidateChangerO*>(tree_->first->firstChild->object);
        for (ListNodeO* n = ch->oDrivesForTask != nullptr ? ch->oDrivesForTask->first : nullptr; n != nullptr;
             n = n->next)
            local.push_back(
                static_cast<MedCandidateDriveO*>(static_cast<TreeNodeO*>(n->item)->object)->bLocal);
        EXPECT_EQ(local, k.local) << k.what;
    }
}

/* What the population routines saw, and what they refused. */
struct Visits {
    // One text per call in the order of the calls, so that a test checks the sequence as well as
    // the set of visits.
    std::vector<std::string> seen;
    // The bay routine returns 0 for this bay; null refuses none.
    TreeNodeO* refusedBay = nullptr;
    TreeNodeO* refusedStorage = nullptr;
};

// pWord is the caller's pointer given as the last argument of the populate call. The routines are
// lambdas without captures, so this is their way to shared state.
Visits& visitsOf(MedCandidatePopulateContext* c) {
    return *static_cast<Visits*>(c->pWord);
}

TreeNodeO* deviceOf(TreeNodeO* candidate) {
    // Works for changer, bay and drive records alike, but only while the device node stays the
    // first member of each of them.
    return *static_cast<TreeNodeO**>(candidate->object); /* every record starts with its device node */
}

// Runs the population with a routine for each stage. A routine returning 0 keeps its candidate out
// along with what lies below it: refusing bay 2 means DRIVE2 is not even visited, and refusing
// slot 2 keeps its tape off the media list.
TEST_F(CandidateTest, PopulationCallsItsRoutinesAndHonoursTheirRefusals) {
    TreeNodeO* lib = onlineLibrary("LIB");
    TreeNodeO* d1 = onlineDrive(lib, 1, "medhost");
    TreeNodeO* d2 = onlineDrive(lib, 2, "medhost");
    TreeNodeO* kept = slotMedia(lib, 1);
    TreeNodeO* refused = slotMedia(lib, 2);
    TreeNodeO* loaded = driveMedia(d1);
    Visits visits;
    visits.refusedBay = d2->parent;
    visits.refusedStorage = refused->parent;
    MedCandidateRoutineT changer = [](TreeNodeO* n, MedCandidatePopulateContext* c) -> int32_t {
        visitsOf(c).seen.push_back(std::string("changer ") + MedDevTreeItem(deviceOf(n))->head.text);
        return 1;
    };
    MedCandidateRoutineT bay = [](TreeNodeO* n, MedCandidatePopulateContext* c) -> int32_t {
        return deviceOf(n) != visitsOf(c).refusedBay;
    };
    MedCandidateRoutineT drive = [](TreeNodeO* n, MedCandidatePopulateContext* c) -> int32_t {
        visitsOf(c).seen.push_back(std::string("drive ") + MedDevTreeItem(deviceOf(n))->head.text);
        return 1;
    };
    MedCandidateRoutineT inBay = [](TreeNodeO* n, MedCandidatePopulateContext* c) -> int32_t {
        visitsOf(c).seen.push_back(std::string("media in bay ") +
                                   std::to_string(MedDevTreeItem(deviceOf(n))->lNumber));
        return 1;
    };
    MedCandidateRoutineT inStorage = [](TreeNodeO* n, MedCandidatePopulateContext* c) -> int32_t {
        // For media in a slot the node passed is the changer's candidate; the slot itself comes in
        // oStorage and its media in pMedia.
        EXPECT_EQ(MedDevTreeItem(deviceOf(n))->lKind, MEDMGR_ITEM_CHANGER);
        EXPECT_EQ(c->pMedia->oMedia, c->oStorage->firstChild);
        return c->oStorage != visitsOf(c).refusedStorage;
    };
    ASSERT_EQ(MedCandidateTreeCreate(&tree_), 1);
    MedCandidateTreeReset(tree_, 0, 0);
    ASSERT_EQ(MedCandidateTreePopulate(tree_, nullptr, 0, changer, nullptr, bay, nullptr, drive, nullptr,
                                       inBay, inStorage, &visits),
              1);
    // Within a bay the drive is visited before the media it holds. Bay 2 leaves no trace, because
    // its own routine refused it first.
    EXPECT_EQ(visits.seen, (Names{"changer LIB", "drive DRIVE1", "media in bay 1"}));
    auto* ch = static_cast<MedCandidateChangerO*>(tree_->first->firstChild->object);
    std::vector<TreeNodeO*> media;
    for (ListNodeO* n = ch->oMedia->first; n != nullptr; n = n->next)
        media.push_back(static_cast<MedCandidateMediaO*>(n->item)->oMedia);
    // The tape in the drive comes before the one in a slot, and the refused slot's tape is
    // missing.
    EXPECT_EQ(media, (std::vector<TreeNodeO*>{loaded, kept}));
    Request request;
    MedCandidateTreeGetRoot(tree_);
    MedCandidateFindDrives(tree_, nullptr, nullptr, request.r, nullptr, 0, 0, 0, -2);
    EXPECT_EQ(drivesForTask(), (Names{"DRIVE1"})) << "the refused bay keeps no drive";

    /* Restricted to one drive: only its changer, bay and drive are visited. */
    visits.seen.clear();
    // Bay 2 must be allowed again, since the one drive asked for below sits in it.
    visits.refusedBay = nullptr;
    MedCandidateTreeReset(tree_, 0, 0);
    ASSERT_EQ(MedCandidateTreePopulate(tree_, d2, 1, changer, nullptr, bay, nullptr, drive, nullptr, inBay,
                                       inStorage, &visits),
              1);
    // No media line appears: DRIVE2 is empty, and the loaded bay 1 lies outside the restriction.
    EXPECT_EQ(visits.seen, (Names{"changer LIB", "drive DRIVE2"}));
}

/* ---- The chosen pair against every pair, scored from the weight table ---- */

struct Scored {
    // Starts below every real score, so -1 at the end means that no pair was allowed.
    int32_t best = -1;
    // All pairs sharing the best score. Which of them wins is left to the tie-breaks, and the test
    // accepts each one.
    std::vector<std::pair<TreeNodeO*, TreeNodeO*>> winners;
};

// Works out a media weight separately from the tested code, for the defaults with a configuration
// file. With 100 MB left and 900 MB used the share is 90, the index 90 / 5 = 18, and the weight 50
// + 190 = 240.
int32_t tableWeight(int64_t left, int64_t used, bool blank) {
    if (blank)
        return 20;
    // Comes before the space check, because a tape that was never scanned weighs 25 whatever its
    // other amount says.
    if (used < 0)
        return 25;
    if (left <= 0)
        return 0;
    int64_t l = left / MB, u = used / MB;
    // Both amounts can round down to 0 megabytes; the test of the sum avoids a division by zero
    // and treats such a tape as 0 % used.
    int64_t percent = l + u > 0 ? u * 100 / (l + u) : 0;
    static const int table[20] = {0,   10,  20,  30,  40,  50,  60,  70,  80,  90,
                                  100, 110, 120, 130, 140, 150, 160, 170, 190, 190};
    // A share of 100 would give index 20, one past the table, so it is answered with 0 before the
    // table is read.
    return percent > 99 ? 0 : std::min<int32_t>(255, int32_t(50 + table[percent / 5]));
}

TEST_F(CandidateTest, TheChosenPairIsTheBestOfEveryPairOnSmallFixtures) {
    ASSERT_EQ(CfgSetInteger("mediamgr.cfg", "Defaults", "Reasons Limit", 64), 1);
    ListO* present = ListNewFromPool(0, MemGetDefaultPoolId());
    MedMgrMediaWeightingInitialize(present); /* the file exists: its defaults */
    ObjRelease(&present);
    // A fixed seed gives the same 60 fixtures in each run, so a round number in a failure message
    // can be looked up again.
    std::mt19937 random(54);
    const char* machines[] = {"medhost", "hostA", "hostB"};
    for (int round = 0; round < 60; ++round) {
        MedDevTreeRelease();
        TreeNodeO* lib = onlineLibrary("LIB");
        struct Drive {
            TreeNodeO* node;
            const char* machine;
            TreeNodeO* loaded = nullptr;
        };
        std::vector<Drive> drives;
        struct Tape {
            TreeNodeO* node;
            int weight;
            TreeNodeO* in = nullptr; /* the drive holding it */
        };
        std::vector<Tape> tapes;
        int nDrives = 1 + int(random() % 3);
        int nMedia = 1 + int(random() % 4);
        for (int i = 0; i < nDrives; ++i) {
            const char* machine = machines[random() % 3];
            drives.push_back({onlineDrive(lib, i + 1, machine), machine});
            // The use count is not part of the weight. It varies so that rounds with equal pairs
            // also run with unequal counts.
            MedDevTreeItem(drives.back().node->parent)->lUseCount = int32_t(random() % 3);
        }
        for (int i = 0; i < nMedia; ++i) {
            bool blank = random() % 4 == 0;
            int64_t used = int64_t(random() % 1000) * MB;
            // Worked out before used may become -1, so every tape adds up to 1000 MB and keeps at
            // least 1 MB free.
            int64_t left = 1000 * MB - used;
            if (random() % 5 == 0)
                used = -1;
            TreeNodeO* media;
            TreeNodeO* holder = nullptr;
            size_t d = random() % drives.size();
            // A drive takes one tape at most; if the drawn drive already has one, the tape goes to
            // a slot.
            if (random() % 3 == 0 && drives[d].loaded == nullptr) {
                media = driveMedia(drives[d].node, blank ? MEDMGR_MEDIA_BLANK : MEDMGR_MEDIA_VALID);
                drives[d].loaded = media;
                holder = drives[d].node;
            } else {
                media = slotMedia(lib, i + 1, blank ? MEDMGR_MEDIA_BLANK : MEDMGR_MEDIA_VALID);
            }
            if (!blank)
                storeRecord(media, left, used);
            if (random() % 6 == 0)
                MedDevTreeItem(media)->lSuspectBy = int32_t(1 + random() % drives.size());
            tapes.push_back({media, tableWeight(left, used, blank), holder});
        }
        Scored scored;
        for (const Drive& d : drives) {
            bool local = strcmp(d.machine, "medhost") == 0;
            for (const Tape& t : tapes) {
                // The mark holds a number from 1 up to the number of drives, matching the bay
                // numbers given above. It rules out that one drive and leaves the others open to
                // the tape.
                if (MedDevTreeItem(t.node)->lSuspectBy == MedDevTreeItem(d.node)->lNumber)
                    continue;
                // A local empty drive with a blank tape from a slot gives 0x10000000 + 0x8000000 +
                // 0x2000000 + 15 * 0x100000 + 20. The 15 is fixed because no drive in these
                // fixtures is locked.
                int32_t w = (local ? 0x10000000 : 0) + 0x8000000 + (t.in == d.node ? 0x4000000 : 0) +
                            (d.loaded == nullptr ? 0x2000000 : 0) + 15 * 0x100000 + t.weight;
                // A better score throws away the earlier winners; the check after it then adds
                // this pair, since its score now equals the best.
                if (w > scored.best)
                    scored = {w, {}};
                if (w == scored.best)
                    scored.winners.push_back({d.node, t.node});
            }
        }
        populate();
        Request request;
        int32_t weight = 0;
        auto chosen = choose(request, &weight);
        // Happens when marks rule out every pair, for example with one drive and one tape that is
        // suspect by drive 1.
        if (scored.best < 0) {
            EXPECT_EQ(chosen.first, nullptr) << "round " << round;
            continue;
        }
        // Checked apart from the pair itself, so a right choice reported with a wrong weight fails
        // too.
        EXPECT_EQ(weight, scored.best) << "round " << round;
        EXPECT_NE(std::find(scored.winners.begin(), scored.winners.end(), chosen), scored.winners.end())
            << "round " << round;
    }
}

} // namespace
} // namespace medtest
