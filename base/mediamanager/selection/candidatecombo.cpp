/*
 * NAME
 *      candidatecombo - the best drive/media pair of the candidate tree, and a drive for one
 *      given media
 *
 * DESCRIPTION
 *      The pair weight (candidate.h) ranks pairs; among pairs of equal weight the later
 *      ending restore segment wins, then media that needs no move out of another drive, then
 *      the machine nearest the front of the drive-host list, then the bay used least. A
 *      chosen pair is taken out of play for the rest of the pass: the drive's machine gains
 *      a busy drive, the media (and the media that was in the chosen drive) and both bays
 *      involved become unavailable, or leave the tree when only available items are kept.
 */
#include <string.h>
#include <strings.h>

#include "candidate.h"
#include "medroutine.h"
#include "core/objwrappers.h"
#include "core/sys.h"
#include "devtree.h"
#include "hv/tracemodule.h"
#include "medmgr.h"
#include "medutil.h"
#include "mixedmedia.h"

// Picks the drive and media for one task from a candidate tree whose changers already carry task
// lists of drives and media. MedCandidateFindCombination runs each changer through examineChanger
// and examineDrive, which keep the leading pair in a shared Combo and let MedCandidateBetterPair
// settle each contest. Only then is the tree changed: the winner is reported, its host moves to
// the end of the drive-host list, and its media and bays are taken out of play. The task lists
// must be filled beforehand and are released before the search returns, so each search needs them
// built again. MedCandidateFindDriveForMedia does that filling for one given media, while
// MedCandidateFindOnlineDriveForMedia skips the weighing and claims a free bay directly.
HV_TRACE_MODULE("MEDCANDIDATE")

void MedCandidateInternalReleaseTaskLists(MedCandidateChangerO* changer);
void MedCandidateInternalAddActive(MedCandidateRootO* root, const char* machine);

namespace {

// The magic is checked before the cast, so a node of another kind gives null rather than a wrongly
// typed record. Callers use that null to tell the kinds of node apart.
template <typename T> T* recordOf(TreeNodeO* node, uint32_t magic) {
    return node != nullptr && node->object != nullptr && ObjCheckType(node->object, magic)
               ? static_cast<T*>(node->object)
               : nullptr;
}

// The root record hangs on the first node of the tree; the changers are that node's children and
// the bays are theirs.
MedCandidateRootO* rootOf(TreeO* tree) {
    return tree != nullptr ? recordOf<MedCandidateRootO>(tree->first, MED_CANDIDATE_ROOT_MAGIC) : nullptr;
}
MedCandidateChangerO* changerOf(TreeNodeO* n) {
    return recordOf<MedCandidateChangerO>(n, MED_CANDIDATE_CHANGER_MAGIC);
}
MedCandidateBayO* bayOf(TreeNodeO* n) {
    return recordOf<MedCandidateBayO>(n, MED_CANDIDATE_BAY_MAGIC);
}
MedCandidateDriveO* driveOf(TreeNodeO* n) {
    return recordOf<MedCandidateDriveO>(n, MED_CANDIDATE_DRIVE_MAGIC);
}

const char* nameOf(TreeNodeO* deviceNode) {
    return MedUtilGetItemName(MedDevTreeItem(deviceNode));
}

// Asks the device tree, not the candidate tree, so the answer does not depend on which media were
// admitted as candidates.
bool bayHoldsMedia(TreeNodeO* bay) {
    TreeNodeO* drive = MedDevTreeBayDriveNode(bay);
    TreeNodeO* media = nullptr;
    return drive != nullptr && MedDevTreeMediaNode(&media, drive, MEDMGR_MASK_MEDIA) && media != nullptr;
}

// The leading pair so far, with the values the tie-breaks need. The pointers are borrowed from the
// tree and no reference is taken while the search is still running.
struct Best {
    bool have = false;
    int32_t weight = 0;
    TreeNodeO* drive = nullptr; /* candidate drive node */
    MedCandidateMediaO* media = nullptr;
    // -1 stands for no segment; MedCandidateBetterPair skips the segment comparison when either
    // side is negative.
    int64_t segmentEnd = -1;
    bool otherBay = false;
    const char* machine = nullptr;
    int32_t useCount = 0;
};

// MedCandidateFindCombination fills this by position, so a change in the order of the fields must
// be made there too.
struct Combo {
    MedCandidateRootO* root;
    UniqueT session;
    // A media counts as available only when its own lLock equals this value, which is 0 or
    // negative.
    int32_t lock;
    bool anyPossible = false;
    Best best;
    bool trace;
};

// The end is offset plus length: a segment at 4096 of length 1024 ends at 5120.
int64_t segmentEnd(MedCandidateMediaO* e) {
    return e->oSegment != nullptr ? e->oSegment->Offset + e->oSegment->Length : -1;
}

// Packs both pairs into the view that MedCandidateBetterPair takes, so the live search and
// MedUtilCompareCandidates share one set of tie-breaks.
bool replaces(const Best& best, int32_t weight, MedCandidateMediaO* e, bool otherBay, const char* machine,
              int32_t useCount) {
    MedCandidatePairView was{best.have,     best.weight,  best.segmentEnd,
                             best.otherBay, best.machine, best.useCount};
    MedCandidatePairView now{true, weight, segmentEnd(e), otherBay, machine, useCount};
    return MedCandidateBetterPair(was, now);
}

// Weighs one drive against each media on the changer's task list. The part of the weight that
// depends on the drive alone is worked out once; the loop then adds what depends on the media and
// offers each available pair to replaces.
void examineDrive(Combo& c, MedCandidateChangerO* ch, TreeNodeO* driveNode) {
    MedCandidateDriveO* d = driveOf(driveNode);
    TreeNodeO* bayNode = driveNode->parent;
    MedCandidateBayO* bay = bayOf(bayNode);
    if (d == nullptr || bay == nullptr)
        return;
    MedMgrItemO* di = MedDevTreeItem(d->oDrive);
    MedMgrItemO* bayItem = MedDevTreeItem(bay->oBay);
    const char* machine = MedCandidateDriveMachine(d->oDrive);
    // Counted per machine, so drives taken earlier in the same pass, recorded through
    // MedCandidateInternalAddActive, can influence the weight of the drives left on that machine.
    int32_t busy = MedCandidateActiveDrives(c.root, machine);
    bool empty = !bayHoldsMedia(bay->oBay);
    int32_t base = MedCandidateBaseWeight(d->bLocal, di->lKindBit == MEDMGR_KIND_NDMP_DRIVE, empty, busy);
    // A null list means there is no restriction on the media type, and the type check in the loop
    // is skipped.
    ListO* takes = MedMgrMixedMediaDriveSupportedMedia(MedDevTreeItem(ch->oChanger), bayItem);
    ModuleTrace(72, 0, TRACE_LIBVERBOSE, "Changer Available = %s", ch->bCanMoveMedia ? "TRUE" : "FALSE");
    ModuleTrace(73, 0, TRACE_LIBVERBOSE, "Compare drive %s (available %s) against media", nameOf(d->oDrive),
                d->bAvailableToTask ? "TRUE" : "FALSE");
    for (ListNodeO* n = ch->oMediaForTask->first; n != nullptr; n = n->next) {
        auto* e = static_cast<MedCandidateMediaO*>(n->item);
        MedMgrItemO* m = MedDevTreeItem(e->oMedia);
        ModuleTrace(74, 0, TRACE_LIBVERBOSE, "Check against media %s available %s, mixed media type %ld",
                    MedUtilGetItemName(m), e->bAvailableToTask ? "TRUE" : "FALSE", long(m->lMixedType));
        if (takes != nullptr && !MedMgrMixedMediaTypeInList(takes, m->lMixedType)) {
            ModuleTrace(75, 0, TRACE_LIBVERBOSE, "Media is incompatable");
            continue;
        }
        // Media marked suspect by this very drive is refused here but may still be paired with
        // another drive.
        if (m->lSuspectBy == di->lNumber) {
            ModuleTrace(76, 0, TRACE_LIBVERBOSE, "Media drive combo suspect");
            continue;
        }
        // Both sides are candidate bay nodes, so comparing pointers is enough. A media with no bay
        // is neither here nor in another bay.
        bool here = e->oBay != nullptr && e->oBay == bayNode;
        bool otherBay = e->oBay != nullptr && !here;
        // Media in another bay has to be carried over by the changer, so without a working changer
        // the pair is impossible, not merely busy.
        if (otherBay && !ch->bCanMoveMedia)
            continue;
        int32_t weight = base;
        ModuleTrace(77, 0, TRACE_LIBVERBOSE, "Got a Media and Device pair, base weight 0x%lx", long(weight));
        if (here) {
            weight += MEDCANDIDATE_MEDIA_HERE;
            ModuleTrace(78, 0, TRACE_LIBVERBOSE, "Media is in this device add weight 0x%lx", long(weight));
        }
        // The media's own weight is added to the drive's: a base of 0x100 and a media weight of
        // 0x20 give 0x120, plus MEDCANDIDATE_MEDIA_HERE when the media already sits in this bay.
        weight += e->lWeight;
        if (c.trace)
            ModuleTrace(79, 0, TRACE_LIBVERBOSE, "### Possible Drive '%s' and media '%s' has weighting 0x%lx",
                        nameOf(d->oDrive), MedUtilGetItemName(m), long(weight));
        c.anyPossible = true;
        // The pair fits but something in it is taken. The flag on the root lets a caller tell
        // "wait" from "cannot be done", and the pair must not compete for best.
        if (!(e->bAvailableToTask && d->bAvailableToTask && m->lLock == c.lock)) {
            ModuleTrace(80, 0, TRACE_LIBVERBOSE, "Pair not currently available");
            c.root->bBothPossibleForTask = 1;
            continue;
        }
        ModuleTrace(81, 0, TRACE_LIBVERBOSE, "Both item available, see if best combo");
        // On a complete tie the pair found first stays, so the order of the task lists decides
        // last.
        if (!replaces(c.best, weight, e, otherBay, machine, bayItem->lUseCount))
            continue;
        c.best.have = true;
        c.best.weight = weight;
        c.best.drive = driveNode;
        c.best.media = e;
        c.best.machine = machine;
        c.best.useCount = bayItem->lUseCount;
        c.best.otherBay = otherBay;
        if (e->oSegment != nullptr) {
            ModuleTrace(82, 0, TRACE_LIBVERBOSE, "Set best segment");
            c.best.segmentEnd = segmentEnd(e);
        }
    }
}

/* Disk media drives: 1 disk, 0 another known kind, -1 not told. */
int32_t driveIsDisk(TreeNodeO* driveNode) {
    MedMgrItemO* di = MedDevTreeItem(driveOf(driveNode)->oDrive);
    int32_t type = 0;
    // A drive with no open device, or whose type cannot be read or is unknown, gives -1, and
    // neither the disk nor the non-disk pass leaves it out.
    if (di->oDevFd == nullptr || !MedUtilGetDriveMediaType(&type, static_cast<DevMgrDevFdO*>(di->oDevFd)) ||
        type == 0 || type == MEDMGR_CLASS_UNKNOWN_MEDIA)
        return -1;
    return type == MEDMGR_CLASS_DISK_MEDIA;
}

// Runs the changer's drives through examineDrive in one or two passes. A configured preference
// first limits the pass to one kind of drive, and the unrestricted pass follows only if no pair
// was found.
void examineChanger(Combo& c, MedCandidateChangerO* ch) {
    auto pass = [&](int wantDisk) {
        for (ListNodeO* n = ch->oDrivesForTask->first; n != nullptr; n = n->next) {
            auto* driveNode = static_cast<TreeNodeO*>(n->item);
            int32_t disk = driveIsDisk(driveNode);
            // A negative wantDisk accepts each drive. With wantDisk 1, a drive of kind 0 is
            // skipped while kinds 1 and -1 are examined.
            if (wantDisk >= 0 && disk >= 0 && disk != wantDisk) {
                ModuleTrace(83, 0, TRACE_LIBVERBOSE,
                            wantDisk ? "Media type %ld is not required VDL media"
                                     : "Media type %ld is not required Non-VDL media",
                            long(disk));
                continue;
            }
            examineDrive(c, ch, driveNode);
        }
    };
    if (gtMedMgrConfig.vdlPriorityOnRestore || gtMedMgrConfig.nonVdlPriorityOnRestore) {
        // If both preferences are set, the VDL one wins.
        bool vdl = gtMedMgrConfig.vdlPriorityOnRestore != 0;
        ModuleTrace(84, 0, TRACE_LIBVERBOSE,
                    vdl ? "Restore device priority: favour VDL drives"
                        : "Restore device priority: favour non-VDL drives");
        pass(vdl ? 1 : 0);
        // The best pair is shared by all changers, so a pair already found in an earlier changer
        // also keeps this one from falling back.
        if (!c.best.have) {
            ModuleTrace(85, 0, TRACE_LIBVERBOSE,
                        vdl ? "Restore device priority: drop down to no restore priority after VDLs"
                            : "Restore device priority: drop down to no restore priority after non-VDLs");
            pass(-1);
        }
    } else {
        ModuleTrace(86, 0, TRACE_LIBVERBOSE, "Restore device priority:  no selection");
        pass(-1);
    }
}

/* takeBay - the bay and its drives leave play */
void takeBay(MedCandidateRootO* root, TreeNodeO* bayNode) {
    MedCandidateBayO* bay = bayOf(bayNode);
    if (bay == nullptr)
        return;
    // With only available drives kept, the branch is cut from the tree; otherwise the nodes stay
    // and only their flags change, so later searches can still report them as possible.
    if (root->bAvailableDrivesOnly) {
        // The media entry and the bay point at each other. Both links go before the branch is
        // pruned, or the entry would go on naming a bay that has left the tree.
        if (bay->pMediaEntry != nullptr) {
            ObjRelease(&bay->pMediaEntry->oBay);
            bay->pMediaEntry = nullptr;
        }
        TreePruneBranch(bayNode);
        return;
    }
    bay->bAvailable = 0;
    for (TreeNodeO* d = bayNode->firstChild; d != nullptr; d = d->next)
        if (driveOf(d) != nullptr) {
            // Both flags are cleared: bAvailable is read by MedCandidateFindOnlineDriveForMedia
            // and bAvailableToTask by examineDrive.
            driveOf(d)->bAvailable = 0;
            driveOf(d)->bAvailableToTask = 0;
        }
}

// Marks the entry as taken and, when only available media are kept, removes it from the changer's
// list. That removal may drop a reference, so a caller that still needs the entry must hold its
// own.
void takeMedia(MedCandidateRootO* root, MedCandidateChangerO* ch, MedCandidateMediaO* e) {
    if (e == nullptr)
        return;
    e->bAvailable = 0;
    e->bAvailableToTask = 0;
    if (!root->bAvailableMediaOnly || ch->oMedia == nullptr)
        return;
    ListNodeO* node = nullptr;
    if (ListFindNode(&node, ch->oMedia, e) && node != nullptr)
        ListRemoveItem(node);
}

// Brings each changer's bAvailableBay back in line with its bays after some were taken, and drops
// changers left without bays when only available drives are kept.
void pruneEmpty(MedCandidateRootO* root, TreeO* tree) {
    TreeNodeO* c = tree->first->firstChild;
    while (c != nullptr) {
        // Read before the prune, since the node may be gone afterwards.
        TreeNodeO* next = c->next;
        bool any = false;
        for (TreeNodeO* b = c->firstChild; b != nullptr; b = b->next)
            any = any || bayOf(b)->bAvailable;
        if (changerOf(c) != nullptr)
            changerOf(c)->bAvailableBay = any;
        if (root->bAvailableDrivesOnly && c->firstChild == nullptr)
            TreePruneBranch(c);
        c = next;
    }
}

// Rotates the host list so that ties spread over the machines: with A, B, C and a drive chosen on
// A the list becomes B, C, A, and the next tie prefers B. A machine not yet listed is simply added
// at the end.
void moveHostToEnd(const char* machine) {
    ListO* hosts = MedCandidateDriveHostList();
    for (ListNodeO* n = hosts->first; n != nullptr; n = n->next)
        if (strcasecmp(ObjGetString(n->item), machine) == 0) {
            // The loop must stop here because the node it stands on has just been removed.
            ListRemoveItem(n);
            break;
        }
    ObjStringO* s = ObjStringNew(machine);
    ListPushLastItemInternal(hosts, reinterpret_cast<void**>(&s));
}

} // namespace

// Answers whether pair should replace best. Each rule is reached only when the ones before it were
// even, and a tie on all of them returns false, so the pair already held stays.
bool MedCandidateBetterPair(const MedCandidatePairView& best, const MedCandidatePairView& pair) {
    if (!best.have) {
        ModuleTrace(60, 0, TRACE_LIBVERBOSE, "First match, weight %lx", long(pair.weight));
        return true;
    }
    if (pair.weight > best.weight) {
        ModuleTrace(61, 0, TRACE_LIBVERBOSE, "Higher weight %lx", long(pair.weight));
        return true;
    }
    if (pair.weight < best.weight) {
        ModuleTrace(62, 0, TRACE_LIBVERBOSE, "lower weight %lx, do not use", long(pair.weight));
        return false;
    }
    ModuleTrace(63, 0, TRACE_LIBVERBOSE, "same weight");
    // Applies only when both pairs have a segment: ends of 5120 and 4096 are decided here, while
    // 5120 against -1 goes on to the next rule.
    if (pair.segmentEnd >= 0 && best.segmentEnd >= 0 && pair.segmentEnd != best.segmentEnd) {
        if (pair.segmentEnd > best.segmentEnd)
            ModuleTrace(64, 0, TRACE_LIBVERBOSE, "longer segment");
        return pair.segmentEnd > best.segmentEnd;
    }
    // Reached only when exactly one of the two needs its media moved out of another drive; the new
    // pair wins if that one is the current best.
    if (best.otherBay != pair.otherBay) {
        if (best.otherBay)
            ModuleTrace(65, 0, TRACE_LIBVERBOSE, "Best media in other bay");
        else
            ModuleTrace(66, 0, TRACE_LIBVERBOSE, "Media in other bay, do not use");
        return best.otherBay;
    }
    if (pair.machine != nullptr && best.machine != nullptr) {
        ListO* hosts = MedCandidateDriveHostList();
        // The first listed host that belongs to either pair decides. With the list B, C, A, a pair
        // on C beats a best on A. If neither machine is listed, the use counts decide.
        for (ListNodeO* n = hosts->first; n != nullptr; n = n->next) {
            const char* host = ObjGetString(n->item);
            if (strcasecmp(host, pair.machine) == 0) {
                ModuleTrace(67, 0, TRACE_LIBVERBOSE, "Drive on older client");
                if (strcasecmp(best.machine, pair.machine) != 0) {
                    ModuleTrace(68, 0, TRACE_LIBVERBOSE, "Best drive not on the same client");
                    return true;
                }
                // Both drives are on the same machine, so the list cannot separate them and the
                // use counts must.
                break;
            }
            if (strcasecmp(host, best.machine) == 0) {
                ModuleTrace(69, 0, TRACE_LIBVERBOSE, "Best drive on older client");
                return false;
            }
        }
    }
    ModuleTrace(70, 0, TRACE_LIBVERBOSE, "Drive used %ld times, best %ld times", long(pair.useCount),
                long(best.useCount));
    if (pair.useCount < best.useCount) {
        ModuleTrace(71, 0, TRACE_LIBVERBOSE, "Drive has been used less");
        return true;
    }
    return false;
}

extern "C" {

// Returns 1 and takes the chosen pair out of play, or returns 0 and leaves availability as it was.
// Either way, once the root has been found, the task lists of all changers are released. The
// caller owns the combination placed in out; with a null out the pair is still taken.
int32_t MedCandidateFindCombination(MedMgrDeviceMediaComboO** out, TreeO* tree, MedMgrMediaRequestO* request,
                                    int32_t lock, int32_t trace) {
    ModuleTrace(87, 0, TRACE_LIBVERBOSE, "MedCandidateFindCombination(%p, %p, %p, %ld, %s)",
                static_cast<void*>(out), static_cast<void*>(tree), static_cast<void*>(request), long(lock),
                trace ? "TRUE" : "FALSE");
    if (out != nullptr)
        *out = nullptr;
    MedCandidateRootO* root = rootOf(tree);
    if (root == nullptr)
        return 0;
    // Positive locks are turned into 0: a lock of 5 searches for unlocked media, while -2 searches
    // for media whose lLock is -2.
    Combo c{root, {}, lock < 0 ? lock : 0, false, {}, trace != 0};
    if (request != nullptr)
        c.session = request->sessionId;
    else
        UniqueInvalidate(&c.session);
    TreeNodeO* bestChanger = nullptr;
    for (TreeNodeO* n = tree->first->firstChild; n != nullptr; n = n->next) {
        MedCandidateChangerO* ch = changerOf(n);
        if (ch == nullptr)
            continue;
        if (ch->oDrivesForTask != nullptr && ch->oDrivesForTask->first != nullptr &&
            ch->oMediaForTask != nullptr && ch->oMediaForTask->first != nullptr) {
            // A drive belongs to one changer, so a changed best drive shows that the new best pair
            // came from this changer.
            TreeNodeO* before = c.best.drive;
            examineChanger(c, ch);
            if (c.best.drive != before)
                bestChanger = n;
        }
    }
    if (!c.best.have) {
        for (TreeNodeO* n = tree->first->firstChild; n != nullptr; n = n->next)
            if (changerOf(n) != nullptr)
                MedCandidateInternalReleaseTaskLists(changerOf(n));
        return 0;
    }
    MedCandidateDriveO* d = driveOf(c.best.drive);
    MedCandidateMediaO* e = c.best.media;
    // Held until the end because takeMedia may remove the entry from the changer's list while it
    // is still in use below.
    ObjIncRefCount(e);
    TreeNodeO* driveDevice = d->oDrive;
    TreeNodeO* mediaDevice = e->oMedia;
    ModuleTrace(88, 0, TRACE_LIBVERBOSE,
                "### BEST SELECTION IS: Drive '%s' and media '%s' has weighting 0x%lx", nameOf(driveDevice),
                nameOf(mediaDevice), long(c.best.weight));
    if (out != nullptr) {
        MedMgrDeviceMediaComboO* r = nullptr;
        ObjCreate(&r, MedMgrDeviceMediaComboO, MEDMGR_DEVICE_MEDIA_COMBO_MAGIC,
                  MEDMGR_DEVICE_MEDIA_COMBO_FORMAT, MemGetDefaultPoolId());
        // The combination holds its own references to the device nodes, so it does not depend on
        // the candidate nodes that may be pruned below.
        r->oMedia = mediaDevice;
        ObjIncRefCount(mediaDevice);
        r->oDrive = driveDevice;
        ObjIncRefCount(driveDevice);
        r->lWeight = c.best.weight;
        r->oSegment = e->oSegment;
        ObjIncRefCount(e->oSegment);
        *out = r;
    }
    // A search without a request, such as the one from MedCandidateFindDriveForMedia, leaves the
    // order of the hosts alone.
    if (request != nullptr && c.best.machine != nullptr)
        moveHostToEnd(c.best.machine);
    MedCandidateInternalAddActive(root, c.best.machine);
    /* The chosen pair, and what it displaces, leave play for the rest of the pass. */
    MedCandidateChangerO* ch = changerOf(bestChanger);
    // The bays and the displaced media are read before anything is taken, because takeBay may
    // prune the drive node and clear these links.
    TreeNodeO* driveBay = c.best.drive->parent;
    TreeNodeO* mediaBay = e->oBay;
    MedCandidateMediaO* displaced = bayOf(driveBay)->pMediaEntry;
    // When the chosen media already sits in the chosen drive it is its own occupant, and it is
    // taken once, just below.
    if (displaced != nullptr && displaced != e)
        takeMedia(root, ch, displaced);
    takeMedia(root, ch, e);
    // Media coming from another bay ties up that bay as well; the test avoids taking the same bay
    // twice.
    if (mediaBay != nullptr && mediaBay != driveBay)
        takeBay(root, mediaBay);
    takeBay(root, driveBay);
    // Must follow the takeBay calls, since it judges each changer by the bays that are left.
    pruneEmpty(root, tree);
    for (TreeNodeO* n = tree->first->firstChild; n != nullptr; n = n->next)
        if (changerOf(n) != nullptr)
            MedCandidateInternalReleaseTaskLists(changerOf(n));
    ObjRelease(&e);
    return 1;
}

// Builds the drive task lists for the changer that holds the media, makes that media the only
// choice, and lets MedCandidateFindCombination pick the drive. A success therefore also takes the
// drive and the media out of play.
int32_t MedCandidateFindDriveForMedia(TreeNodeO** out, TreeO* tree, TreeNodeO* media, int32_t forceLocal,
                                      int32_t overrideSession) {
    if (out != nullptr)
        *out = nullptr;
    TreeNodeO* changer = nullptr;
    MedCandidateRootO* root = rootOf(tree);
    MedMgrItemO* m = MedDevTreeItem(media);
    if (root == nullptr || m == nullptr || !MedCandidateTreeFindChangerNode(&changer, tree, media))
        return 0;
    MedCandidateTreeGetRoot(tree);
    int32_t possible =
        MedCandidateFindDrives(tree, changer, nullptr, nullptr, forceLocal ? SysLocalMachineName() : nullptr,
                               0, overrideSession, 0, m->lMixedType);
    int32_t result = 0;
    // The media is selected only when a drive is free now; a drive that is possible but busy
    // leaves possible set and result 0.
    if (possible && root->bDriveAvailableForTask && MedCandidateSelectMedia(tree, changer, media)) {
        MedMgrDeviceMediaComboO* combo = nullptr;
        // The media's own lock is what the search must match. Media with a positive lock such as 7
        // finds no pair, since the search turns 7 into 0 and then compares it with 7.
        if (MedCandidateFindCombination(&combo, tree, nullptr, m->lLock, 0) && combo != nullptr) {
            if (out != nullptr)
                *out = combo->oDrive;
            result = 1;
        }
        ObjRelease(&combo);
    }
    // The media is known to exist, so only the drive was lacking; the flags tell the caller that
    // waiting may help.
    if (!result) {
        root->bMediaPossibleForTask = 1;
        root->bMediaAvailableForTask = 1;
        if (possible)
            root->bBothPossibleForTask = 1;
    }
    // Needed for the paths on which MedCandidateFindCombination, which releases these lists
    // itself, was not called.
    for (TreeNodeO* n = tree->first->firstChild; n != nullptr; n = n->next)
        if (changerOf(n) != nullptr)
            MedCandidateInternalReleaseTaskLists(changerOf(n));
    return result;
}

// Takes a bay, or a changer whose bays are tried in order, and claims the first bay that can serve
// the media. No weights are used and the media entry is not touched. The device node is handed out
// without an added reference.
int32_t MedCandidateFindOnlineDriveForMedia(TreeNodeO** out, TreeNodeO* candidate, TreeNodeO* media) {
    if (out != nullptr)
        *out = nullptr;
    MedMgrItemO* m = MedDevTreeItem(media);
    auto fromBay = [&](TreeNodeO* bayNode) -> TreeNodeO* {
        MedCandidateBayO* bay = bayOf(bayNode);
        if (bay == nullptr || !bay->bAvailable)
            return nullptr;
        TreeNodeO* changer = MedUtilChangerOf(bay->oBay);
        if (m != nullptr && !MedMgrMixedMediaIsMediaCompatableWithDriveType(
                                m, changer, MedDevTreeItem(bay->oBay)->lSuspectBy))
            return nullptr;
        TreeNodeO* taken = nullptr;
        int32_t oldest = 0;
        for (TreeNodeO* d = bayNode->firstChild; d != nullptr; d = d->next) {
            MedCandidateDriveO* r = driveOf(d);
            if (r == nullptr || !r->bAvailable)
                continue;
            MedMgrItemO* di = MedDevTreeItem(r->oDrive);
            ModuleTrace(89, 0, TRACE_LIBVERBOSE, "Find drive for media, check '%s' %s %s %s",
                        MedUtilGetItemName(di), r->bAvailable ? "available" : "busy",
                        MedMgrDeviceStatusString(di->lStatus), "");
            // An online drive ends the search at once, even if an earlier drive in the bay had
            // already been noted.
            if (di->lStatus == MEDMGR_STATUS_ONLINE) {
                ModuleTrace(90, 0, TRACE_LIBVERBOSE, "This drive is online, use it");
                taken = d;
                break;
            }
            // Without an online drive the smallest lLockTime wins, and the first of equals stays:
            // times 50, 20, 20 give the second drive.
            if (taken == nullptr || di->lLockTime < oldest) {
                taken = d;
                oldest = di->lLockTime;
            }
        }
        if (taken == nullptr)
            return nullptr;
        TreeNodeO* device = driveOf(taken)->oDrive;
        // Claiming one drive closes the whole bay, so its other drives are marked as taken too.
        bay->bAvailable = 0;
        for (TreeNodeO* d = bayNode->firstChild; d != nullptr; d = d->next)
            if (driveOf(d) != nullptr)
                driveOf(d)->bAvailable = 0;
        return device;
    };
    TreeNodeO* found = nullptr;
    if (bayOf(candidate) != nullptr) {
        found = fromBay(candidate);
    } else if (changerOf(candidate) != nullptr) {
        bool any = false;
        // The loop runs on after a hit, because bAvailableBay has to reflect all bays of the
        // changer, including the one just claimed.
        for (TreeNodeO* b = candidate->firstChild; b != nullptr; b = b->next) {
            if (found == nullptr)
                found = fromBay(b);
            any = any || bayOf(b)->bAvailable;
        }
        changerOf(candidate)->bAvailableBay = any;
    }
    if (out != nullptr)
        *out = found;
    return found != nullptr;
}

} // extern "C"
