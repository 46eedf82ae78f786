/*
 * NAME
 *      candidate - the candidate tree, its population and the drive and media searches
 *
 * DESCRIPTION
 *      See candidate.h. Population walks the device tree once per pass; the searches touch
 *      only the candidate records, apart from loading the Media record of each media entry
 *      they examine. The drive search walks the device tree's changers through the target
 *      matcher of medutiltarget (which knows the ticked and crossed rules of a backup's
 *      target tree) and maps each admitted device drive to its candidate drive node.
 */
#include "candidate.h"
#include "medroutine.h"

#include <string.h>
#include <strings.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "core/objwrappers.h"
#include "core/stnzoption.h"
#include "core/sys.h"
#include "devtree.h"
#include "hv/tracemodule.h"
#include "medmgr.h"
#include "medutil.h"
#include "mixedmedia.h"
#include "plugin/backstream.h"
#include "plugin/reststream.h"

// Keeps a tree of candidate records (changer, bay, drive) that mirrors part of the device tree,
// with a list of media entries on each changer, and narrows it to what one request can use. A
// caller creates the tree, resets it, populates it, then runs the drive search and after it the
// media search, which skips any changer the drive search left without drives. The searches hand on
// their results through the per-changer task lists and the flags of the root record. Candidate
// nodes and media entries point back at device nodes, so lock and status are often read live from
// there. The drive-host list at the end is separate and comes straight from the device tree.
HV_TRACE_MODULE("MEDCANDIDATE")

namespace {

MemPoolId pool() {
    return MemGetDefaultPoolId();
}

template <typename T> T* newRecord(uint32_t magic, const char* format) {
    T* object = nullptr;
    ObjCreate(&object, T, magic, format, pool());
    return object;
}

// Doubles as the type test of the file: a null node, an empty node or a record with another magic
// all give null. MedCandidateFindDrives relies on this when it tries a node as changer, bay and
// drive in turn.
template <typename T> T* recordOf(TreeNodeO* node, uint32_t magic) {
    return node != nullptr && node->object != nullptr && ObjCheckType(node->object, magic)
               ? static_cast<T*>(node->object)
               : nullptr;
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

TreeNodeO* rootNode(TreeO* tree) {
    return tree != nullptr ? tree->first : nullptr;
}

// Accepts a null tree, since rootNode and recordOf both pass null through. The public functions
// use a null result as their check that the tree is usable.
MedCandidateRootO* rootOf(TreeO* tree) {
    return recordOf<MedCandidateRootO>(rootNode(tree), MED_CANDIDATE_ROOT_MAGIC);
}

MedMgrItemO* item(TreeNodeO* deviceNode) {
    return MedDevTreeItem(deviceNode);
}

const char* nameOf(TreeNodeO* deviceNode) {
    return MedUtilGetItemName(item(deviceNode));
}

// Only these two locks tie a bay to a session. Any other non-zero lock simply makes the bay
// unavailable in visitBay.
bool sessionLock(int32_t lock) {
    return lock == MEDMGR_BATCH_SOFT_SESSION_LOCK || lock == MEDMGR_BATCH_HARD_SESSION_LOCK;
}

// An invalid id matches nothing, not even another invalid id. A request without a session
// therefore never counts as the owner of a bay.
bool sameSession(const UniqueT* a, const UniqueT* b) {
    return !UniqueIsInvalid(a) && !UniqueIsInvalid(b) && UniqueSameSessionInstance(a, b);
}

// Takes a reference and overwrites the field without releasing what was there, so use it only on a
// field of a freshly made record, as the callers here do.
void hold(TreeNodeO** field, TreeNodeO* node) {
    ObjIncRefCount(node);
    *field = node;
}

TreeNodeO* mediaUnder(TreeNodeO* holder, int32_t mask) {
    TreeNodeO* media = nullptr;
    return MedDevTreeMediaNode(&media, holder, mask) ? media : nullptr;
}

/* ---- The active-drive map ---- */

int32_t activeCount(MedCandidateRootO* root, const char* machine) {
    // The map is a flat list with one string for each locked drive, so the count is the number of
    // equal names, ignoring case. Two locked drives on one host and one on another give 2 and 1.
    int32_t count = 0;
    if (root == nullptr || machine == nullptr)
        return 0;
    for (ListNodeO* n = root->oActiveDriveMap->first; n != nullptr; n = n->next)
        if (strcasecmp(ObjGetString(n->item), machine) == 0)
            ++count;
    return count;
}

// Duplicates are kept because activeCount counts them. A drive whose machine is unknown or blank
// is left out.
void addActive(MedCandidateRootO* root, const char* machine) {
    if (root == nullptr || machine == nullptr || machine[0] == '\0')
        return;
    ObjStringO* s = ObjStringNew(machine);
    ListPushLastItemInternal(root->oActiveDriveMap, reinterpret_cast<void**>(&s));
}

/* ---- Finding and creating nodes ---- */

template <typename Record> TreeNodeO* findChild(TreeNodeO* parent, uint32_t magic, TreeNodeO* device) {
    for (TreeNodeO* c = parent->firstChild; c != nullptr; c = c->next) {
        Record* r = recordOf<Record>(c, magic);
        // Reads the device node from the very start of the record, so each Record type used here
        // must keep its device pointer as its first field. Moving that field would make the
        // comparison read something else.
        if (r != nullptr && *reinterpret_cast<TreeNodeO**>(r) == device)
            return c;
    }
    return nullptr;
}

// The parent is used without a null check, so callers make sure first that the tree has a root.
// With create false this is a pure lookup and gives null for a changer that was never added or has
// been pruned.
TreeNodeO* changerNodeFor(TreeO* tree, TreeNodeO* device, bool create) {
    TreeNodeO* root = rootNode(tree);
    TreeNodeO* node = findChild<MedCandidateChangerO>(root, MED_CANDIDATE_CHANGER_MAGIC, device);
    if (node != nullptr || !create)
        return node;
    auto* r = newRecord<MedCandidateChangerO>(MED_CANDIDATE_CHANGER_MAGIC, MED_CANDIDATE_CHANGER_FORMAT);
    hold(&r->oChanger, device);
    return TreePushItem(reinterpret_cast<void**>(&r), root, TREE_LAST_CHILD);
}

// Returns the existing node when the bay was already added, so several populate passes over one
// tree share their bays.
TreeNodeO* bayNodeFor(TreeNodeO* changer, TreeNodeO* device) {
    TreeNodeO* node = findChild<MedCandidateBayO>(changer, MED_CANDIDATE_BAY_MAGIC, device);
    if (node != nullptr)
        return node;
    auto* r = newRecord<MedCandidateBayO>(MED_CANDIDATE_BAY_MAGIC, MED_CANDIDATE_BAY_FORMAT);
    hold(&r->oBay, device);
    // The id stays invalid until visitBay copies one from a session-locked bay, so sameSession
    // cannot match by accident.
    UniqueInvalidate(&r->uSession);
    return TreePushItem(reinterpret_cast<void**>(&r), changer, TREE_LAST_CHILD);
}

// Online drives go in front of the others. Visiting A (online), B (not online) and C (online)
// gives the order C, A, B, since each online drive is put first. A node that already exists keeps
// its place, even if its status has changed.
TreeNodeO* driveNodeFor(TreeNodeO* bay, TreeNodeO* device, bool first) {
    TreeNodeO* node = findChild<MedCandidateDriveO>(bay, MED_CANDIDATE_DRIVE_MAGIC, device);
    if (node != nullptr)
        return node;
    auto* r = newRecord<MedCandidateDriveO>(MED_CANDIDATE_DRIVE_MAGIC, MED_CANDIDATE_DRIVE_FORMAT);
    hold(&r->oDrive, device);
    return TreePushItem(reinterpret_cast<void**>(&r), bay, first ? TREE_FIRST_CHILD : TREE_LAST_CHILD);
}

/* ---- Population ---- */

struct Populate {
    MedCandidatePopulateContext* ctx;
    MedCandidateRootO* root;
    // These three are set again by visitChanger for each changer, and the bay, drive and media
    // steps below it read them. changerNode becomes null once the changer has been pruned.
    TreeNodeO* changerNode;
    MedCandidateChangerO* changer;
    MedMgrItemO* changerItem;
};

// A routine that was not given counts as a yes, so a caller passes only the hooks it needs.
bool call(MedCandidateRoutineT routine, TreeNodeO* node, MedCandidatePopulateContext* ctx) {
    return routine == nullptr || routine(node, ctx) != 0;
}

/* addMedia - a media entry for media found in a bay's drive (bay given) or in storage */
void addMedia(Populate& p, TreeNodeO* media, TreeNodeO* bayNode, TreeNodeO* storage) {
    MedMgrItemO* m = item(media);
    auto* e = newRecord<MedCandidateMediaO>(MED_CANDIDATE_MEDIA_MAGIC, MED_CANDIDATE_MEDIA_FORMAT);
    hold(&e->oMedia, media);
    e->bAvailable = 1;
    ModuleTrace(10, 0, TRACE_LIBVERBOSE, "===== Media %s lock %ld state %s mixed %ld", MedUtilGetItemName(m),
                long(m->lLock), MedUtilMediaStatusName(m->lMediaStatus), long(m->lMixedType));
    // With this kind of changer a negative mixed type means the media type is not worked out yet,
    // so the entry is listed but not available. The else-if means such media does not also raise
    // the unknown-media flag.
    if (p.changerItem->lKindBit == MEDMGR_KIND_ACSLS && m->lMixedType < 0) {
        ModuleTrace(11, 0, TRACE_LIBVERBOSE, "Waiting to workout media type");
        e->bAvailable = 0;
    } else if (m->lMediaStatus == MEDMGR_MEDIA_UNKNOWN) {
        p.root->bUnknownMediaPresent = 1;
    }
    // The push takes e by address, so the code after it works through this copy. The list owns the
    // record, and the copy adds no reference.
    MedCandidateMediaO* entry = e;
    ListPushLastItemInternal(p.changer->oMedia, reinterpret_cast<void**>(&e));
    ListNodeO* last = p.changer->oMedia->last;
    MedCandidateBayO* bay = bayOf(bayNode);
    bool keep;
    if (bay != nullptr) {
        hold(&entry->oBay, bayNode);
        // A plain back pointer without a reference. It has to be cleared whenever the entry or the
        // bay goes away, which the refusal branch below and removeBay do.
        bay->pMediaEntry = entry;
        // A saved lock on the media outweighs everything else. Otherwise media in a session-locked
        // bay is as available as that bay, and the owner of the session is checked later, in
        // checkMedia.
        if (m->lSavedLock > 0)
            entry->bAvailable = 0;
        else if (sessionLock(bay->lLock))
            entry->bAvailable = bay->bAvailable;
        p.ctx->pMedia = entry;
        p.ctx->oStorage = nullptr;
        // The hook gets the bay node here but the changer node in the storage case. Either way it
        // finds the media through pMedia, and oStorage tells the two cases apart.
        keep = call(p.ctx->mediaInBay, bayNode, p.ctx);
        // The back pointer must be cleared before the entry is removed from the list at the end,
        // or the bay would point at a released record.
        if (!keep) {
            bay->pMediaEntry = nullptr;
        }
    } else {
        if (item(storage)->lLock > 0 || m->lSavedLock > 0)
            entry->bAvailable = 0;
        p.ctx->pMedia = entry;
        p.ctx->oStorage = storage;
        keep = call(p.ctx->mediaInStorage, p.changerNode, p.ctx);
    }
    // Cleared before a refused entry is removed, so the context never keeps a pointer to a record
    // that is gone.
    p.ctx->pMedia = nullptr;
    p.ctx->oStorage = nullptr;
    if (!keep)
        ListRemoveItem(last);
}

// The drive must be up and its bay available, and then the bay's lock decides how strict the test
// is. An unlocked drive with status AVAILABLE passes in a soft-locked bay but fails in a
// hard-locked one, where only ONLINE will do.
bool driveAvailable(MedMgrItemO* d, MedCandidateBayO* bay, MedMgrItemO* bayItem) {
    bool up = d->lStatus == MEDMGR_STATUS_ONLINE || d->lStatus == MEDMGR_STATUS_AVAILABLE;
    if (!up || !bay->bAvailable)
        return false;
    if (bayItem->lLock == MEDMGR_BATCH_HARD_SESSION_LOCK) {
        if (d->lStatus != MEDMGR_STATUS_ONLINE || d->lLock != 0) {
            ModuleTrace(12, 0, TRACE_LIBVERBOSE, "But bay is HARD_SESSION_LOCKED");
            return false;
        }
        return true;
    }
    if (d->lLock != 0) {
        ModuleTrace(13, 0, TRACE_LIBVERBOSE, "But Drive is locked %ld, ", long(d->lLock));
        return false;
    }
    return true;
}

void visitDrive(Populate& p, TreeNodeO* bayNode, TreeNodeO* device) {
    // With a restriction set, the other drives of the bay get no candidate node and are not
    // counted as active either.
    if (p.ctx->oDrive != nullptr && p.ctx->oDrive != device)
        return;
    MedMgrItemO* d = item(device);
    ModuleTrace(14, 0, TRACE_LIBVERBOSE, "===== Drive %s lock %ld state %s", MedUtilGetItemName(d),
                long(d->lLock), MedMgrDeviceStatusString(d->lStatus));
    MedCandidateBayO* bay = bayOf(bayNode);
    TreeNodeO* node = driveNodeFor(bayNode, device, d->lStatus == MEDMGR_STATUS_ONLINE);
    MedCandidateDriveO* r = driveOf(node);
    // The bay's own flag is read here, so visitBay must have set it before it visits the drives.
    r->bAvailable = driveAvailable(d, bay, item(bay->oBay));
    // Any positive lock counts the drive as active on its machine, whether or not it is available.
    // Each visit adds an entry, so a second pass over the same drives counts them again unless the
    // tree is reset in between.
    if (d->lLock > 0)
        addActive(p.root, MedCandidateDriveMachine(device));
    // The answer of the visitor is ignored, so it can change the record but cannot refuse the
    // drive by its return value.
    call(p.ctx->driveVisitor, node, p.ctx);
}

/* pruneBay - drops unavailable drives (when only available ones are kept); false when the
 * bay itself should go */
bool pruneBay(Populate& p, TreeNodeO* bayNode) {
    MedCandidateBayO* bay = bayOf(bayNode);
    bool any = false;
    TreeNodeO* c = bayNode->firstChild;
    while (c != nullptr) {
        // The next sibling is read first because pruning the branch takes c out of the tree.
        TreeNodeO* next = c->next;
        MedCandidateDriveO* d = driveOf(c);
        // A child without a drive record is treated like an unavailable drive and is pruned under
        // the same setting.
        if (d != nullptr && d->bAvailable)
            any = true;
        else if (p.root->bAvailableDrivesOnly)
            TreePruneBranch(c);
        c = next;
    }
    if (p.root->bAvailableDrivesOnly && bayNode->firstChild == nullptr)
        return false;
    // A bay without a usable drive is itself unusable, even when its lock is free. The flag is
    // only ever cleared here, so running the function again on the same bay does no harm.
    if (!any)
        bay->bAvailable = 0;
    return true;
}

// The media entry lives in the changer's list and outlives the bay, so its link to the bay is
// released first. From then on checkMedia finds no bay and handles the media like media in
// storage.
void removeBay(TreeNodeO* bayNode) {
    MedCandidateBayO* bay = bayOf(bayNode);
    if (bay != nullptr && bay->pMediaEntry != nullptr) {
        ObjRelease(&bay->pMediaEntry->oBay);
        bay->pMediaEntry = nullptr;
    }
    TreePruneBranch(bayNode);
}

/* pruneChanger - applies the bay rule to every bay; false when the changer should go */
bool pruneChanger(Populate& p) {
    bool any = false;
    TreeNodeO* c = p.changerNode->firstChild;
    while (c != nullptr) {
        TreeNodeO* next = c->next;
        // pruneBay can also clear the bay's bAvailable, so the flag is read only after it has run
        // and kept the bay.
        if (!pruneBay(p, c))
            removeBay(c);
        else if (bayOf(c)->bAvailable)
            any = true;
        c = next;
    }
    p.changer->bAvailableBay = any;
    // A changer goes only when unavailable drives are being dropped and no bay is left. Without
    // that setting it stays, with bAvailableBay showing that nothing is free.
    return !(p.root->bAvailableDrivesOnly && p.changerNode->firstChild == nullptr);
}

void visitBay(Populate& p, TreeNodeO* device) {
    if (p.ctx->oBay != nullptr && p.ctx->oBay != device)
        return;
    MedMgrItemO* b = item(device);
    ModuleTrace(15, 0, TRACE_LIBVERBOSE, "===== Bay %s lock %ld (%ld) state %s", MedUtilGetItemName(b),
                long(b->lLock), long(b->lSavedLock), MedMgrDeviceStatusString(b->lStatus));
    TreeNodeO* node = bayNodeFor(p.changerNode, device);
    MedCandidateBayO* bay = bayOf(node);
    // Both fields are reset because the node may come from an earlier pass. A forced-offline bay,
    // or one with a lock that is not a session lock, stays at these values.
    bay->bAvailable = 0;
    bay->lLock = 0;
    if (b->lStatus != MEDMGR_STATUS_FORCED_OFFLINE) {
        // A session-locked bay counts as available as long as nothing is saved in lSavedLock.
        // Whose session it is does not matter yet: checkDrive and checkMedia compare it with the
        // request.
        if (sessionLock(b->lLock)) {
            bay->lLock = b->lLock;
            bay->uSession = b->uSession;
            bay->bAvailable = b->lSavedLock == 0;
        } else if (b->lLock == 0) {
            bay->bAvailable = 1;
        }
    }
    // A refused bay stays in the tree without new drives or media. pruneChanger settles it later:
    // with no available drive it is removed, or kept and marked unavailable, depending on
    // bAvailableDrivesOnly.
    if (!call(p.ctx->bayFilter, node, p.ctx))
        return;
    for (TreeNodeO* d = device->firstChild; d != nullptr; d = d->next) {
        MedMgrItemO* di = item(d);
        if (di == nullptr)
            continue;
        if (di->lKindBit == MEDMGR_KIND_DRIVE) {
            // NDMP drives sit one level deeper, under a master. The filter is asked once for each
            // master, with the bay node, and the drives found become direct children of the bay
            // like ordinary ones.
            visitDrive(p, node, d);
        } else if (di->lKindBit == MEDMGR_KIND_NDMP_MASTER && call(p.ctx->ndmpFilter, node, p.ctx)) {
            for (TreeNodeO* n = d->firstChild; n != nullptr; n = n->next)
                if (item(n) != nullptr && item(n)->lKindBit == MEDMGR_KIND_NDMP_DRIVE)
                    visitDrive(p, node, n);
        }
    }
    // Media is looked up only after the drives have been visited, so the mediaInBay hook already
    // finds the drive nodes under its bay.
    TreeNodeO* drive = MedDevTreeBayDriveNode(device);
    TreeNodeO* media = drive != nullptr ? mediaUnder(drive, MEDMGR_MASK_MEDIA) : nullptr;
    if (p.ctx->bCollectMedia && bay->bAvailable && media != nullptr) {
        addMedia(p, media, node, nullptr);
        // This earlier prune clears the bay's bAvailable when no drive is free, so bayComplete is
        // then skipped. A bay whose media was not collected reaches bayComplete unpruned.
        if (!pruneBay(p, node)) {
            removeBay(node);
            return;
        }
    }
    if (bay->bAvailable)
        call(p.ctx->bayComplete, node, p.ctx);
    // Runs again because bayComplete may have changed the drive flags.
    if (!pruneBay(p, node))
        removeBay(node);
}

void visitStorage(Populate& p, TreeNodeO* storage) {
    TreeNodeO* media = mediaUnder(storage, MEDMGR_KIND_MEDIA);
    if (media != nullptr)
        addMedia(p, media, nullptr, storage);
}

bool visitChanger(Populate& p, TreeNodeO* device) {
    MedMgrItemO* c = item(device);
    ModuleTrace(16, 0, TRACE_LIBVERBOSE, "===== Changer %s lock %ld state %s", MedUtilGetItemName(c),
                long(c->lLock), MedMgrDeviceStatusString(c->lStatus));
    p.changerNode = changerNodeFor(p.ctx->oTree, device, true);
    p.changer = changerOf(p.changerNode);
    p.changerItem = c;
    // A pass that collects media starts each changer's list afresh. A pass without media keeps the
    // list of an earlier one and only makes sure that a list exists.
    if (p.ctx->bCollectMedia) {
        ObjRelease(&p.changer->oMedia);
        p.changer->oMedia = ListNewFromPool(MED_CANDIDATE_MEDIA_MAGIC, pool());
    } else if (p.changer->oMedia == nullptr) {
        p.changer->oMedia = ListNewFromPool(MED_CANDIDATE_MEDIA_MAGIC, pool());
    }
    bool manual = c->lKindBit == MEDMGR_KIND_MANUAL_CHANGER;
    p.changer->bCanMoveMedia =
        !manual && c->lStatus == MEDMGR_STATUS_ONLINE && (c->lDoorState == 1 || c->lDoorState == 8);
    // The contents of a changer that is not online cannot be relied on, so the search is told that
    // unknown media may exist. A manual changer is exempt.
    if (c->lStatus != MEDMGR_STATUS_ONLINE && !manual)
        p.root->bUnknownMediaPresent = 1;
    // A refusal ends the visit before any pruning, so the changer's node stays in the tree, even
    // when only available drives are kept.
    if (!call(p.ctx->changerFilter, p.changerNode, p.ctx))
        return true;
    std::vector<TreeNodeO*> bays;
    // The walk only gathers the bays, and the visits with their hooks run after it has finished,
    // in the order found. Ports and slots are handled the same way below.
    MedDevTreeWalkBays(
        device,
        [](void* list, TreeNodeO* n) -> int32_t {
            static_cast<std::vector<TreeNodeO*>*>(list)->push_back(n);
            return 1;
        },
        &bays);
    for (TreeNodeO* b : bays)
        visitBay(p, b);
    call(p.ctx->changerComplete, p.changerNode, p.ctx);
    // After a prune that removes the changer, p.changerNode is null and p.changer must not be used
    // any more, so each caller stops when this gives false.
    auto prune = [&]() {
        if (!pruneChanger(p)) {
            TreePruneBranch(p.changerNode);
            p.changerNode = nullptr;
            return false;
        }
        return true;
    };
    // Storage is scanned only when media is wanted and the changer survived. The media list is
    // therefore ordered: bays first, then entry/exit ports, then slots.
    if (!prune() || !p.ctx->bCollectMedia)
        return true;
    std::vector<TreeNodeO*> storage;
    auto collect = [](void* list, TreeNodeO* n) -> int32_t {
        static_cast<std::vector<TreeNodeO*>*>(list)->push_back(n);
        return 1;
    };
    MedDevTreeWalkPorts(device, collect, &storage, MEDMGR_KIND_ENTRY_EXIT_PORT);
    for (TreeNodeO* s : storage)
        visitStorage(p, s);
    // The storage hooks ran in between and may have changed availability, so the bay rule is
    // applied again before the slots and once more after them.
    if (!prune())
        return true;
    storage.clear();
    MedDevTreeWalkSlots(device, collect, &storage, MEDMGR_KIND_SLOT);
    for (TreeNodeO* s : storage)
        visitStorage(p, s);
    prune();
    return true;
}

/* ---- Drive search ---- */

struct DriveSearch {
    TreeO* tree;
    MedCandidateRootO* root;
    ListO* barred;
    // possible and available gather over all changers of one search and end up in the root flags.
    // changerNode, drives and found are set anew for each changer.
    int32_t possible = 0;
    int32_t available = 0;
    int32_t forceSession;
    UniqueT session;
    int32_t overrideSession;
    int32_t requestType = MEDMGR_REQUEST_NONE;
    void* ndmpMedia = nullptr;
    const char* requiredMachine;
    int32_t availableOnly;
    int32_t minimumVersion = 0;
    int32_t forceLocal = 0;
    MsgAddressO* target = nullptr;
    TreeO* filterTree = nullptr;
    int32_t mixedType = MEDMGR_MIXED_NONE;
    TreeNodeO* changerNode = nullptr;
    // Holds only drives that are still in the candidate tree, so a device drive that was pruned or
    // never visited is skipped in driveChecked.
    std::unordered_map<TreeNodeO*, TreeNodeO*> drives; /* device drive -> candidate drive */
    ListO* found = nullptr;
};

void checkDrive(DriveSearch& s, TreeNodeO* candidate) {
    MedCandidateDriveO* r = driveOf(candidate);
    MedCandidateBayO* bay = bayOf(candidate->parent);
    MedMgrItemO* d = item(r->oDrive);
    MedMgrItemO* bayItem = item(bay->oBay);
    const char* machine = MedCandidateDriveMachine(r->oDrive);
    ModuleTrace(20, 0, TRACE_LIBVERBOSE, "Check if drive '%s' is suitable", MedUtilGetItemName(d));
    if (s.minimumVersion > 0 && d->lVersion < s.minimumVersion) {
        ModuleTrace(21, 0, TRACE_LIBVERBOSE, "Must be at least version %ld, is %ld", long(s.minimumVersion),
                    long(d->lVersion));
        return;
    }
    // A drive whose machine is unknown cannot be barred by name, but the next test refuses it when
    // a particular machine is required.
    if (machine != nullptr && MedCandidateNameInList(s.barred, machine)) {
        ModuleTrace(22, 0, TRACE_LIBVERBOSE, "Drive on barred machine");
        return;
    }
    if (s.requiredMachine != nullptr && (machine == nullptr || strcasecmp(machine, s.requiredMachine) != 0)) {
        ModuleTrace(23, 0, TRACE_LIBVERBOSE, "Drive not on required machine");
        return;
    }
    int32_t ndmp = 0;
    int32_t local = 0;
    // Passes no reason list, so a refusal here is silent. The ndmp result is only needed to make
    // the call, while local is kept on the drive record.
    if (!MedUtilCheckNdmpDrive(&ndmp, &local, r->oDrive, s.requestType, s.ndmpMedia, s.forceLocal, s.target,
                               nullptr))
        return;
    if (s.mixedType >= 0) {
        // A null list of supported types sets no limit and the drive passes. Only a list that
        // lacks the wanted type refuses it.
        ListO* takes = MedMgrMixedMediaDriveSupportedMedia(item(changerOf(s.changerNode)->oChanger), bayItem);
        if (takes != nullptr && !MedMgrMixedMediaTypeInList(takes, s.mixedType)) {
            ModuleTrace(24, 0, TRACE_LIBVERBOSE, "Incompatable media type requested");
            return;
        }
    }
    ModuleTrace(25, 0, TRACE_LIBVERBOSE, "Add node");
    bool toTask;
    if (!s.forceSession) {
        // Without a forced session, the bay must be unlocked, locked to this session, or
        // session-locked with the override set. With a bay locked to session A and a request from
        // B, the drive is still listed as possible but not available, unless override is 1 or
        // availableOnly drops it.
        toTask =
            r->bAvailable && (bayItem->lLock == 0 || (s.overrideSession && sessionLock(bayItem->lLock)) ||
                              sameSession(&bayItem->uSession, &s.session));
        if (toTask)
            ModuleTrace(26, 0, TRACE_LIBVERBOSE, "Drive is available to this task");
        if (s.availableOnly && !toTask)
            return;
    } else {
        ModuleTrace(27, 0, TRACE_LIBVERBOSE, "Forced Session Check for session");
        // A forced session turns the rule round: the bay must already be locked to this very
        // session, an unlocked bay is refused, and the override has no say.
        if (!sessionLock(bayItem->lLock) || !sameSession(&bayItem->uSession, &s.session)) {
            ModuleTrace(28, 0, TRACE_LIBVERBOSE, "Not session locked");
            return;
        }
        toTask = r->bAvailable;
        if (s.availableOnly && !toTask)
            return;
    }
    // The result is stored on the shared candidate record, so the next drive search overwrites it.
    // Use these flags only until then.
    r->bLocal = local;
    r->bAvailableToTask = toTask;
    ListAddLastItem(s.found, candidate);
    s.possible = 1;
    if (toTask)
        s.available = 1;
}

// Called back by the target matcher for each device drive it admits, with the search as its
// cookie.
void driveChecked(void* cookie, TreeNodeO* device) {
    auto* s = static_cast<DriveSearch*>(cookie);
    auto at = s->drives.find(device);
    if (at != s->drives.end())
        checkDrive(*s, at->second);
}

// Drops only the result lists of a search. The drive nodes stay in the tree and the media entries
// stay in the changer's oMedia.
void releaseTaskLists(MedCandidateChangerO* c) {
    ObjRelease(&c->oDrivesForTask);
    ObjRelease(&c->oMediaForTask);
}

/* ---- Media search ---- */

bool statusUnusable(MedMgrItemO* m) {
    return m->lMediaStatus == MEDMGR_MEDIA_BAD || m->lMediaStatus == MEDMGR_MEDIA_UNUSABLE;
}

/* checkMedia - one media entry against the search; true when it joins the media for the task */
bool checkMedia(MedMediaSearchContext& c, MedCandidateMediaO* e) {
    MedMgrItemO* m = item(e->oMedia);
    // Write protection matters only when the media is to be written, so restores still accept it.
    if (c.bWeigh && m->bWriteProtected)
        return false;
    // The record of the previous media must go first. Blank media loads none, and the filter would
    // otherwise judge it by its neighbour's record.
    ObjRelease(&c.oMedia);
    if (m->lKind == MEDMGR_ITEM_MEDIA && m->lMediaStatus != MEDMGR_MEDIA_BLANK)
        MedUtilGetMediaData(&c.oMedia, m);
    if (statusUnusable(m) || (c.oMedia != nullptr && c.oMedia->Unusable)) {
        ModuleTrace(30, 0, TRACE_LIBVERBOSE, "Media %s is unusable", MedUtilGetItemName(m));
        return false;
    }
    // The filter runs after the record is loaded, because the backup filter reads c.oMedia. It
    // also runs before the availability tests, and since filters use up list entries, a segment
    // can be consumed by media that is then dropped as unavailable.
    if (c.pFilter != nullptr && !c.pFilter(e->oMedia, &c))
        return false;
    MedCandidateBayO* bay = bayOf(e->oBay);
    if (bay == nullptr) {
        ModuleTrace(31, 0, TRACE_LIBVERBOSE, "Found some media ");
        if (c.bAvailableOnly && !e->bAvailable)
            return false;
        e->lWeight = MedMgrMediaWeightCalculate(&c, m);
        e->bAvailableToTask = e->bAvailable;
    } else {
        ModuleTrace(32, 0, TRACE_LIBVERBOSE, "Found some media in a drive");
        // Media in a drive needs a free bay and a free entry, and any session lock on the bay must
        // be held by the request's session. Storage media depends on its own entry alone.
        e->bAvailableToTask = bay->bAvailable && e->bAvailable &&
                              (!sessionLock(bay->lLock) || sameSession(&bay->uSession, &c.tSessionId));
        if (c.bAvailableOnly && !e->bAvailableToTask)
            return false;
        // In a restore, media that already sits in a drive gets weight 0.
        e->lWeight = c.bWeigh ? MedMgrMediaWeightCalculate(&c, m) : 0;
    }
    // Both flags stay set for the rest of the search, so the trace below shows the state of the
    // whole search and not of this media.
    c.bPossible = 1;
    if (e->bAvailableToTask)
        c.bAvailable = 1;
    ModuleTrace(33, 0, TRACE_LIBVERBOSE, "%s = bPossible, %s = bAvailable", c.bPossible ? "TRUE" : "FALSE",
                c.bAvailable ? "TRUE" : "FALSE");
    return true;
}

// Accepts media that holds at least one wanted segment and keeps the segment that ends furthest.
// With (offset 0, length 100), (100, 50) and (20, 30) the ends are 100, 150 and 50, so the second
// wins. On equal ends the first one found stays.
int32_t restoreFilter(TreeNodeO* media, MedMediaSearchContext* c) {
    MedMgrItemO* m = item(media);
    MedMgrSegmentInfoO* best = nullptr;
    ListNodeO* n = c->oSegments != nullptr ? c->oSegments->first : nullptr;
    while (n != nullptr) {
        ListNodeO* next = n->next;
        auto* s = static_cast<MedMgrSegmentInfoO*>(n->item);
        if (ObjCheckType(s, MEDMGR_SEGMENT_INFO_MAGIC) && UniqueEqual(&s->MidId, &m->uMediaId)) {
            if (best == nullptr || s->Offset + s->Length > best->Offset + best->Length) {
                ModuleTrace(34, 0, TRACE_LIBVERBOSE, "Add segment at %ld offset %lld length %lld",
                            long(s->Position), static_cast<long long>(s->Offset),
                            static_cast<long long>(s->Length));
                ObjRelease(&best);
                // The own reference must be taken before the entry is removed from the list below,
                // since the list's reference may be the last one.
                best = s;
                ObjIncRefCount(best);
            }
            // Each matching segment is removed, including those that lost. The caller's list
            // shrinks during the search, so a second search for the same segments needs a new
            // list.
            ListRemoveItem(n);
        }
        n = next;
    }
    if (best == nullptr)
        return 0;
    /* The entry is the one being checked: the search keeps it in oResult's cookie. */
    auto* e = static_cast<MedCandidateMediaO*>(c->oResult != nullptr ? c->oResult->cookie : nullptr);
    if (e != nullptr) {
        // The entry takes over the reference held in best, replacing the segment of an earlier
        // search. Without an entry the reference is dropped instead.
        ObjRelease(&e->oSegment);
        e->oSegment = best;
    } else {
        ObjRelease(&best);
    }
    return 1;
}

/* mediaSearch - the walk shared by backup and restore searches */
int32_t mediaSearch(TreeO* tree, MedMediaSearchContext& c) {
    MedCandidateRootO* root = rootOf(tree);
    if (root == nullptr)
        return 0;
    ListO* current = ListNewFromPool(0, pool());
    // No items go into this list here. It carries the entry being checked in its cookie, which is
    // how restoreFilter reaches the entry although it is given only the device node.
    c.oResult = current;
    for (TreeNodeO* n = rootNode(tree)->firstChild; n != nullptr && !c.bStopLooking; n = n->next) {
        MedCandidateChangerO* ch = changerOf(n);
        // Media is useful only where a drive can take it, so a changer without drives for the task
        // is passed over. The drive search therefore has to run first.
        if (ch == nullptr || ch->oDrivesForTask == nullptr || ch->oDrivesForTask->first == nullptr)
            continue;
        c.oChangerNode = ch->oChanger;
        ListO* found = ListNewFromPool(MED_CANDIDATE_MEDIA_MAGIC, pool());
        for (ListNodeO* m = ch->oMedia != nullptr ? ch->oMedia->first : nullptr;
             m != nullptr && !c.bStopLooking; m = m->next) {
            auto* e = static_cast<MedCandidateMediaO*>(m->item);
            current->cookie = e;
            // The task list refers to the same entry records as oMedia, so weights and flags set
            // by checkMedia show in both.
            if (checkMedia(c, e))
                ListAddLastItem(found, e);
        }
        current->cookie = nullptr;
        ObjRelease(&ch->oMediaForTask);
        int32_t count = 0;
        ListGetItemCount(found, &count);
        if (!c.bWeigh)
            ModuleTrace(35, 0, TRACE_LIBVERBOSE, "Found %ld pieces of suitable media", long(count));
        // A changer without suitable media gets a null list and not an empty one.
        if (count > 0)
            ch->oMediaForTask = found;
        else
            ObjRelease(&found);
    }
    // The context outlives this list, so its pointer is cleared before the list is released.
    c.oResult = nullptr;
    ObjRelease(&current);
    root->bMediaPossibleForTask = c.bPossible;
    root->bMediaAvailableForTask = c.bAvailable;
    return c.bPossible;
}

// One list for the whole process, independent of any candidate tree. MedCandidateDriveHostList
// hands out this very pointer, so a caller that keeps it across a rebuild needs a reference of its
// own.
ListO* gDriveHosts = nullptr;

} // namespace

extern "C" {

/* MedCandidateNameInList - a list of OBJ_STRING holds the name, ignoring case */
int32_t MedCandidateNameInList(ListO* list, const char* name) {
    // A null list or a null name gives 0, and items that are not strings are skipped.
    for (ListNodeO* n = list != nullptr ? list->first : nullptr; n != nullptr; n = n->next) {
        const char* s = ObjCheckType(n->item, OBJ_STRING_MAGIC) ? ObjGetString(n->item) : nullptr;
        if (s != nullptr && name != nullptr && strcasecmp(s, name) == 0)
            return 1;
    }
    return 0;
}

const char* MedCandidateDriveMachine(TreeNodeO* drive) {
    MedMgrItemO* d = item(drive);
    if (d == nullptr)
        return nullptr;
    void* fd = d->oDevFd;
    // An NDMP drive without a device record of its own uses that of its master, the parent node.
    // MedUtilCheckNdmpDrive follows the same rule.
    if (fd == nullptr && d->lKindBit == MEDMGR_KIND_NDMP_DRIVE && item(drive->parent) != nullptr)
        fd = item(drive->parent)->oDevFd;
    if (fd == nullptr || !ObjCheckType(fd, DEVMGR_DEVFD_MAGIC))
        return nullptr;
    const char* machine = static_cast<DevMgrDevFdO*>(fd)->pszMachine;
    // An empty name is turned into null, so callers have one case to test. The string belongs to
    // the device record and must not be freed.
    return machine != nullptr && machine[0] != '\0' ? machine : nullptr;
}

// Adds up independent bonuses. The busy part shrinks with each active drive: 3 active drives give
// 12 steps, 0 gives 15, and 15 or more give none. A negative count is taken as 0.
int32_t MedCandidateBaseWeight(int32_t local, int32_t ndmp, int32_t empty, int32_t busy) {
    int32_t weight = 0;
    if (local)
        weight += MEDCANDIDATE_LOCAL;
    if (!ndmp)
        weight += MEDCANDIDATE_ORDINARY;
    if (empty)
        weight += MEDCANDIDATE_EMPTY_DRIVE;
    if (busy < 15)
        weight += (15 - (busy < 0 ? 0 : busy)) * MEDCANDIDATE_MACHINE_STEP;
    return weight;
}

int32_t MedCandidateTreeCreate(TreeO** out) {
    if (out == nullptr)
        return 0;
    *out = TreeNewFromPool(pool());
    auto* root = newRecord<MedCandidateRootO>(MED_CANDIDATE_ROOT_MAGIC, MED_CANDIDATE_ROOT_FORMAT);
    root->oActiveDriveMap = ListNewFromPool(OBJ_STRING_MAGIC, pool());
    bool ok = *out != nullptr && TreePushRootItem(reinterpret_cast<void**>(&root), *out) != nullptr;
    // When no tree could be made, the push is skipped and this release frees the root record.
    ObjRelease(&root);
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "%s = MedCandidateTreeCreate(%p)", ok ? "TRUE" : "FALSE",
                static_cast<void*>(*out));
    return ok;
}

MedCandidateRootO* MedCandidateTreeReset(TreeO* tree, int32_t availableDrivesOnly,
                                         int32_t availableMediaOnly) {
    MedCandidateRootO* root = rootOf(tree);
    if (root == nullptr)
        return nullptr;
    // Removes every changer, bay and drive node, so node pointers kept from before are no longer
    // valid. The root record itself stays, with its task flags as they were:
    // MedCandidateTreeGetRoot clears those.
    TreePruneAllChildren(rootNode(tree));
    // Each populate pass appends the locked drives it visits, so without this the counts per
    // machine would grow from pass to pass.
    ListReleaseAll(root->oActiveDriveMap);
    // Must be set before populating, since pruneBay and pruneChanger read it while the tree is
    // built.
    root->bAvailableDrivesOnly = availableDrivesOnly;
    root->bAvailableMediaOnly = availableMediaOnly;
    root->bUnknownDrivesPresent = 0;
    root->bUnknownMediaPresent = 0;
    return root;
}

// Reads the root without side effects. Use this one to look at the result of a search.
MedCandidateRootO* MedCandidateTreeRootRecord(TreeO* tree) {
    return rootOf(tree);
}

// Clears the task flags on every call, so call it before a new search and not to read the outcome
// of one.
MedCandidateRootO* MedCandidateTreeGetRoot(TreeO* tree) {
    MedCandidateRootO* root = rootOf(tree);
    if (root != nullptr) {
        root->bDrivePossibleForTask = 0;
        root->bDriveAvailableForTask = 0;
        root->bMediaPossibleForTask = 0;
        root->bMediaAvailableForTask = 0;
        root->bBothPossibleForTask = 0;
    }
    return root;
}

int32_t MedCandidateActiveDrives(MedCandidateRootO* root, const char* machine) {
    return activeCount(root, machine);
}

int32_t MedCandidateTreePopulate(TreeO* tree, TreeNodeO* restrict, int32_t noMedia,
                                 MedCandidateRoutineT changerFilter, MedCandidateRoutineT changerComplete,
                                 MedCandidateRoutineT bayFilter, MedCandidateRoutineT bayComplete,
                                 MedCandidateRoutineT driveVisitor, MedCandidateRoutineT ndmpFilter,
                                 MedCandidateRoutineT mediaInBay, MedCandidateRoutineT mediaInStorage,
                                 void* word) {
    // Starts from the root as MedCandidateTreeReset left it and adds to whatever nodes are there.
    // The caller resets first when it wants a fresh tree.
    MedCandidateRootO* root = rootOf(tree);
    if (root == nullptr)
        return 0;
    MedCandidatePopulateContext ctx{};
    ctx.oTree = tree;
    ctx.bCollectMedia = !noMedia;
    ctx.changerFilter = changerFilter;
    ctx.changerComplete = changerComplete;
    ctx.bayFilter = bayFilter;
    ctx.bayComplete = bayComplete;
    ctx.driveVisitor = driveVisitor;
    ctx.ndmpFilter = ndmpFilter;
    ctx.mediaInBay = mediaInBay;
    ctx.mediaInStorage = mediaInStorage;
    ctx.pWord = word;
    if (restrict != nullptr) {
        MedMgrItemO* r = item(restrict);
        int32_t kind = r != nullptr ? r->lKindBit : 0;
        // A drive restricts all three levels, a bay two and a changer one. Levels left null in the
        // context are not restricted, so a given changer brings in all its bays.
        if (kind & MEDMGR_MASK_DRIVES) {
            ctx.oDrive = restrict;
            // The bay is searched for by kind because an NDMP drive has its master between itself
            // and the bay.
            if (!MedDevTreeParentNode(&ctx.oBay, restrict, MEDMGR_KIND_BAY)) {
                ModuleTrace(2, 1, TRACE_ALWAYS, "Failed to find parent bay of drive");
                return 0;
            }
            if ((ctx.oChanger = MedUtilChangerOf(restrict)) == nullptr) {
                ModuleTrace(3, 1, TRACE_ALWAYS, "Failed to find parent changer of drive");
                return 0;
            }
        } else if (kind == MEDMGR_KIND_BAY) {
            ctx.oBay = restrict;
            if ((ctx.oChanger = MedUtilChangerOf(restrict)) == nullptr) {
                ModuleTrace(4, 1, TRACE_ALWAYS, "Failed to find parent changer of bay");
                return 0;
            }
        } else if (kind & MEDMGR_MASK_CHANGERS) {
            ctx.oChanger = restrict;
        } else {
            // A node without an item has kind 0 and also ends here, before anything in the tree is
            // changed.
            ModuleTrace(5, 1, TRACE_ALWAYS, "Unsuitable devtreee item type %ld", long(kind));
            return 0;
        }
    } else {
        ModuleTrace(6, 0, TRACE_LIBVERBOSE, "Search whole of device tree");
    }
    TreeO* devices = MedDevTreeGetTree();
    Populate p{&ctx, root, nullptr, nullptr, nullptr};
    // Changers are looked for only on the top level of the device tree.
    for (TreeNodeO* c = devices != nullptr ? devices->first : nullptr; c != nullptr; c = c->next) {
        MedMgrItemO* ci = item(c);
        if (ci == nullptr || (ci->lKindBit & MEDMGR_MASK_CHANGERS) == 0)
            continue;
        if (ctx.oChanger != nullptr && ctx.oChanger != c)
            continue;
        visitChanger(p, c);
    }
    // Means that the pass ran, not that anything was found. An empty device tree gives 1 as well.
    return 1;
}

// Takes any device node that lies under a changer and only looks the changer up. A changer that is
// not in the candidate tree gives 0 and a null node, and out itself may be null.
int32_t MedCandidateTreeFindChangerNode(TreeNodeO** out, TreeO* tree, TreeNodeO* deviceItem) {
    TreeNodeO* changer = MedUtilChangerOf(deviceItem);
    TreeNodeO* node =
        changer != nullptr && rootNode(tree) != nullptr ? changerNodeFor(tree, changer, false) : nullptr;
    if (out != nullptr)
        *out = node;
    return node != nullptr;
}

int32_t MedUtilCheckNdmpDrive(int32_t* ndmp, int32_t* local, TreeNodeO* drive, int32_t requestType,
                              void* ndmpMedia, int32_t forceLocal, MsgAddressO* requester, ListO* reasons) {
    MedMgrItemO* d = item(drive);
    if (d == nullptr)
        return 0;
    const char* name = MedUtilNodeDisplayName(drive);
    // Records the reason and gives the refusal in one step. On each refusal ndmp and local are
    // left untouched, so callers may read them only after a 1.
    auto fail = [&](int32_t id, const char* text) {
        MedMgrAddReasonById(reasons, id, text, name, nullptr, 0);
        return 0;
    };
    // A null stream means an ordinary request, and the rest of the function splits on that.
    auto* stream = ndmpMedia != nullptr && ObjCheckType(ndmpMedia, MED_NDMP_MEDIA_MAGIC)
                       ? static_cast<MedNdmpMediaO*>(ndmpMedia)
                       : nullptr;
    // Drives below version 3 take ordinary requests without reading any options and refuse NDMP
    // streams outright.
    if (d->lVersion < 3) {
        if (stream != nullptr)
            return fail(2406, "%s: Device does not support NDMP");
        *ndmp = 0;
        *local = 0;
        return 1;
    }
    // These defaults stand when the device has no options: transfers are allowed, but no way of
    // connecting is on offer. An NDMP stream without the local rule then fails at the last test
    // with 2409.
    int32_t doesLocal = 0, doesIpc = 0, doesTcp = 0, allowNdmp = 1, allowOther = 1, direct = 1;
    bool isNdmp = false;
    void* fd = d->oDevFd;
    if (fd == nullptr && d->lKindBit == MEDMGR_KIND_NDMP_DRIVE && item(drive->parent) != nullptr)
        fd = item(drive->parent)->oDevFd;
    std::string server;
    if (fd != nullptr && ObjCheckType(fd, DEVMGR_DEVFD_MAGIC)) {
        ListO* o = static_cast<DevMgrDevFdO*>(fd)->oOptions;
        if (o != nullptr) {
            StnzOptionGetBoolean(&doesLocal, o, "NDMP", "Does Local", 0);
            StnzOptionGetBoolean(&doesIpc, o, "NDMP", "Does IPC", 0);
            StnzOptionGetBoolean(&doesTcp, o, "NDMP", "Does TCP", 0);
            StnzOptionGetBoolean(&allowNdmp, o, "NDMP", "Allow NDMP Transfers", 1);
            StnzOptionGetBoolean(&allowOther, o, "NDMP", "Allow Non-NDMP Transfers", 1);
            StnzOptionGetBoolean(
                &direct, o, "NDMP",
                requestType == MEDMGR_REQUEST_BACKUP ? "Does Direct Backup" : "Does Direct Restore", 1);
            char* text = nullptr;
            StnzOptionGetString(&text, o, "NDMP", "Name", "");
            // The name is copied before the option string is freed, because the comparison with
            // the stream's server comes later.
            server = text != nullptr ? text : "";
            MemFree(&text);
        }
        // Set only when a device record was found, so an NDMP drive without one, of its own or
        // from its master, is treated as an ordinary drive.
        isNdmp = d->lKindBit == MEDMGR_KIND_NDMP_DRIVE;
    }
    bool isLocal;
    if (stream == nullptr) {
        // For ordinary requests local means that drive and requester are on the same machine. If
        // either address is missing, the drive counts as not local.
        isLocal = d->oAddress != nullptr && requester != nullptr &&
                  MsgAddressMachinesEqual(static_cast<MsgAddressO*>(d->oAddress), requester);
        if (!isLocal && forceLocal)
            return fail(2412, "%s: Is not a local drive");
        if (!allowOther)
            return fail(2411, "%s: Device has Local Device Emulation disabled");
    } else {
        /* The stream names its NDMP server (an OBJ_STRING) and the address types it takes. */
        const char* wanted = stream->object != nullptr && ObjCheckType(stream->object, OBJ_STRING_MAGIC)
                                 ? ObjGetString(stream->object)
                                 : "";
        // For an NDMP stream local means the same NDMP server by name, ignoring case. The machine
        // of the requester plays no part.
        isLocal = isNdmp && strcasecmp(server.c_str(), wanted != nullptr ? wanted : "") == 0;
        if (!isLocal && forceLocal)
            return fail(2410, "%s: Is not a local drive");
        if (!allowNdmp)
            return fail(2407, "%s: Device has NDMP support disabled");
        int32_t bits = stream->value;
        ModuleTrace(40, 0, TRACE_LIBVERBOSE, "Request Address types = 0x%lx", long(bits));
        // One common way of connecting is enough. The local and IPC ways also need an NDMP drive
        // on the stream's own server, while TCP does not. With bits 3 (1 and 2) a drive that does
        // only TCP passes. With bits 8 the same drive is refused with 2409.
        bool ok = (doesLocal && (bits & 1) && isNdmp && isLocal) ||
                  (doesIpc && (bits & 8) && isNdmp && isLocal) || (doesTcp && (bits & 2));
        if (!ok)
            return fail(2409, "%s: Device cannot connect to NDMP data stream");
        (void)direct;
    }
    *ndmp = isNdmp;
    *local = isLocal;
    return 1;
}

int32_t MedCandidateFindDrives(TreeO* tree, TreeNodeO* node, ListO* barred, MedMgrMediaRequestO* request,
                               const char* requiredMachine, int32_t forceSession, int32_t overrideSession,
                               int32_t availableOnly, int32_t mixedType) {
    MedCandidateRootO* root = rootOf(tree);
    if (root == nullptr)
        return 0;
    DriveSearch s;
    s.tree = tree;
    s.root = root;
    s.barred = barred;
    s.forceSession = forceSession;
    s.overrideSession = overrideSession;
    s.requiredMachine = requiredMachine;
    s.availableOnly = availableOnly;
    // Without a request the id stays invalid and matches no bay, so session-locked bays count as
    // available only through the override.
    UniqueInvalidate(&s.session);
    if (request != nullptr) {
        s.session = request->sessionId;
        s.requestType = request->requestType;
        s.forceLocal = request->forceLocalDrive;
        s.target = request->sender;
        auto* w = ObjCheckType(request->writeInfo, MEDMGR_WRITE_MEDIA_REQ_INFO_MAGIC)
                      ? static_cast<MedMgrWriteMediaReqInfoO*>(request->writeInfo)
                      : nullptr;
        // Either the request or its write information can demand a local drive, and neither can
        // cancel the other.
        if (w != nullptr && w->forceLocal == 1)
            s.forceLocal = 1;
        // A device list that is present but empty counts as no filter, so all changers are looked
        // at.
        if (w != nullptr && w->devices != nullptr && w->devices->first != nullptr)
            s.filterTree = w->devices;
        s.ndmpMedia = MedUtilExtension(request->extensions, MED_NDMP_MEDIA_MAGIC);
        void* found = MedUtilExtension(request->extensions, MEDMGR_MINIMUM_DEVICE_VERSION_MAGIC);
        if (found != nullptr)
            s.minimumVersion = static_cast<MedMgrMinimumDeviceVersionO*>(found)->version;
    }
    /* A candidate node restricts the walk to its device: changer, bay or drive. */
    TreeNodeO* only = nullptr;
    TreeNodeO* onlyChanger = nullptr;
    if (node != nullptr) {
        // The mixed type is honoured only together with a node. Without one the parameter is
        // ignored and the default of the search stays.
        s.mixedType = mixedType;
        if (changerOf(node) != nullptr) {
            onlyChanger = node;
        } else if (bayOf(node) != nullptr) {
            only = bayOf(node)->oBay;
            onlyChanger = node->parent;
        } else if (driveOf(node) != nullptr) {
            only = driveOf(node)->oDrive;
            // Drive nodes hang directly under their bay, NDMP drives included, so the changer is
            // always two levels up.
            onlyChanger = node->parent != nullptr ? node->parent->parent : nullptr;
        }
    }
    ModuleTrace(41, 0, TRACE_LIBVERBOSE, "Walk the changers looking for drives that match the request");
    ModuleTrace(42, 0, TRACE_LIBVERBOSE,
                s.filterTree != nullptr ? "Look at devices that match the device filter"
                                        : "Look at all the changers");
    // Old results are dropped on all changers first, also on those the restriction skips below.
    // Otherwise the media search would take a changer with a stale drive list for a match.
    for (TreeNodeO* c = rootNode(tree)->firstChild; c != nullptr; c = c->next)
        if (changerOf(c) != nullptr)
            ObjRelease(&changerOf(c)->oDrivesForTask);
    for (TreeNodeO* c = rootNode(tree)->firstChild; c != nullptr; c = c->next) {
        MedCandidateChangerO* ch = changerOf(c);
        if (ch == nullptr || (onlyChanger != nullptr && c != onlyChanger))
            continue;
        s.changerNode = c;
        s.drives.clear();
        for (TreeNodeO* b = c->firstChild; b != nullptr; b = b->next)
            for (TreeNodeO* d = b->firstChild; d != nullptr; d = d->next)
                if (driveOf(d) != nullptr)
                    s.drives[driveOf(d)->oDrive] = d;
        s.found = ListNewFromPool(0, pool());
        MedUtilTargetContextT target{};
        target.targetTree = s.filterTree;
        target.only = only;
        target.driveCheck = driveChecked;
        target.cookie = &s;
        // The matcher decides which drives of the changer fit the target tree and calls
        // driveChecked for them during this call, which fills s.found.
        MedUtilCheckChanger(ch->oChanger, &target);
        // An empty list is released, leaving oDrivesForTask null on a changer with no match.
        if (s.found->first != nullptr)
            ch->oDrivesForTask = s.found;
        else
            ObjRelease(&s.found);
        s.found = nullptr;
    }
    // Overwrites the flags with the outcome of this search alone, also when nothing was found.
    root->bDrivePossibleForTask = s.possible;
    root->bDriveAvailableForTask = s.available;
    return s.possible;
}

int32_t MedCandidateFindSuitableBackupMediaNodes(TreeO* tree, MedMgrMediaRequestO* request,
                                                 int32_t availableOnly) {
    MedMediaSearchContext c;
    // The 1 selects weighing, and the filter comes from the request's write information. Reasons
    // are null because this is the live search.
    MedMgrMediaSearchContextInit(&c, request, 1, nullptr, availableOnly);
    int32_t result = mediaSearch(tree, c);
    MedMgrMediaSearchContextRelease(&c);
    return result;
}

int32_t MedCandidateFindSuitableRestoreMediaNodes(TreeO* tree, MedMgrMediaRequestO* request, ListO* segments,
                                                  int32_t availableOnly) {
    MedMediaSearchContext c;
    MedMgrMediaSearchContextInit(&c, request, 0, nullptr, availableOnly);
    // Must come after the initialisation, which fills write information and filter from the
    // request. A restore selects by segment, so the backup filter is replaced.
    c.oWriteInfo = nullptr;
    c.pFilter = restoreFilter;
    // The list stays the caller's but loses each segment that matched a media, so what remains
    // afterwards was found on no media examined.
    c.oSegments = segments;
    int32_t result = mediaSearch(tree, c);
    MedMgrMediaSearchContextRelease(&c);
    ModuleTrace(36, 0, TRACE_LIBVERBOSE, "%s = MedCandidateFindSuitableRestoreMediaNodes(%p, %p, %s)",
                result ? "TRUE" : "FALSE", static_cast<void*>(tree), static_cast<void*>(request),
                availableOnly ? "TRUE" : "FALSE");
    return result;
}

// Picks one media by hand: neither the filter nor the weighing nor the session check is applied.
// changer is a candidate node, media a device node. It appends to the task list, so a second call
// for the same media lists it twice.
int32_t MedCandidateSelectMedia(TreeO* tree, TreeNodeO* changer, TreeNodeO* media) {
    MedCandidateRootO* root = rootOf(tree);
    MedCandidateChangerO* ch = changerOf(changer);
    if (root == nullptr || ch == nullptr || ch->oMedia == nullptr)
        return 0;
    for (ListNodeO* n = ch->oMedia->first; n != nullptr; n = n->next) {
        auto* e = static_cast<MedCandidateMediaO*>(n->item);
        if (e->oMedia != media)
            continue;
        e->bAvailableToTask = e->bAvailable;
        if (ch->oMediaForTask == nullptr)
            ch->oMediaForTask = ListNewFromPool(MED_CANDIDATE_MEDIA_MAGIC, pool());
        ListAddLastItem(ch->oMediaForTask, e);
        root->bMediaPossibleForTask = 1;
        // Describes this media only and replaces what an earlier search or choice had set.
        root->bMediaAvailableForTask = e->bAvailableToTask;
        return 1;
    }
    return 0;
}

// The counterpart of MedCandidateSelectMedia for a drive, with availability taken over as
// populated and no session, machine or version checks.
int32_t MedCandidateSelectDrive(TreeO* tree, TreeNodeO* changer, TreeNodeO* drive) {
    MedCandidateRootO* root = rootOf(tree);
    MedCandidateChangerO* ch = changerOf(changer);
    if (root == nullptr || ch == nullptr)
        return 0;
    for (TreeNodeO* b = changer->firstChild; b != nullptr; b = b->next)
        for (TreeNodeO* d = b->firstChild; d != nullptr; d = d->next) {
            MedCandidateDriveO* r = driveOf(d);
            // The drive may be given as its device node or as its candidate node.
            if (r == nullptr || (r->oDrive != drive && d != drive))
                continue;
            r->bAvailableToTask = r->bAvailable;
            if (ch->oDrivesForTask == nullptr)
                ch->oDrivesForTask = ListNewFromPool(0, pool());
            ListAddLastItem(ch->oDrivesForTask, d);
            root->bDrivePossibleForTask = 1;
            root->bDriveAvailableForTask = r->bAvailable;
            return 1;
        }
    return 0;
}

void MedCandidateTreeDisplay(TreeO* tree) {
    // Tracing a whole tree is long, so it is done only when the configuration asks for it.
    if (!gtMedMgrConfig.displayCandidateTree || rootOf(tree) == nullptr)
        return;
    MedCandidateRootO* r = rootOf(tree);
    TreeNodeO* root = rootNode(tree);
    ModuleTrace(50, 0, TRACE_ALWAYS, "%4ld        %p %p %p %*s ROOT", 0L, static_cast<void*>(root),
                static_cast<void*>(root->parent), static_cast<void*>(root->firstChild), 0, "");
    ModuleTrace(51, 0, TRACE_ALWAYS, "bUnknownDrivesPresent %ld bAvailableDrivesOnly %ld",
                long(r->bUnknownDrivesPresent), long(r->bAvailableDrivesOnly));
    ModuleTrace(52, 0, TRACE_ALWAYS, "bUnknownMediaPresent %ld bAvailableMediaOnly %ld",
                long(r->bUnknownMediaPresent), long(r->bAvailableMediaOnly));
    // The root was printed as 0, and the counter numbers changers, bays and drives in the order of
    // the walk. Media lines carry no number. The widths 2, 4 and 6 below indent the three levels.
    long line = 1;
    for (TreeNodeO* c = root->firstChild; c != nullptr; c = c->next) {
        MedCandidateChangerO* ch = changerOf(c);
        ModuleTrace(53, 0, TRACE_ALWAYS, "%4ld %-6s %p %p %p %*s CHANGER '%s'", line++,
                    ch->bAvailableBay ? "avail" : "", static_cast<void*>(c), static_cast<void*>(c->parent),
                    static_cast<void*>(c->firstChild), 2, "", nameOf(ch->oChanger));
        for (ListNodeO* m = ch->oMedia != nullptr ? ch->oMedia->first : nullptr; m != nullptr; m = m->next) {
            auto* e = static_cast<MedCandidateMediaO*>(m->item);
            ModuleTrace(54, 0, TRACE_ALWAYS, "     media '%s' available %ld weight 0x%lx", nameOf(e->oMedia),
                        long(e->bAvailable), long(e->lWeight));
        }
        for (TreeNodeO* b = c->firstChild; b != nullptr; b = b->next) {
            MedCandidateBayO* bay = bayOf(b);
            ModuleTrace(55, 0, TRACE_ALWAYS, "%4ld %-6s %p %p %p %*s BAY '%s'", line++,
                        bay->bAvailable ? "avail" : "", static_cast<void*>(b), static_cast<void*>(b->parent),
                        static_cast<void*>(b->firstChild), 4, "", nameOf(bay->oBay));
            for (TreeNodeO* d = b->firstChild; d != nullptr; d = d->next) {
                MedCandidateDriveO* dr = driveOf(d);
                ModuleTrace(56, 0, TRACE_ALWAYS, "%4ld %-6s %p %p %p %*s DRIVE '%s'", line++,
                            dr->bAvailable ? "avail" : "", static_cast<void*>(d),
                            static_cast<void*>(d->parent), static_cast<void*>(d->firstChild), 6, "",
                            nameOf(dr->oDrive));
            }
        }
    }
}

/* ---- The drive-host list ---- */

void MedCandidateDriveHostListRebuild(void) {
    // Builds the list anew each time, so machines whose drives are gone drop out. Hosts added to
    // the device tree later appear only after the next call.
    ObjRelease(&gDriveHosts);
    gDriveHosts = ListNewFromPool(OBJ_STRING_MAGIC, pool());
    MedDevTreeWalkDevices(
        nullptr,
        [](void*, TreeNodeO* node) -> int32_t {
            MedMgrItemO* d = item(node);
            // The master stands for its NDMP drives here, since it carries the device record they
            // fall back on.
            if (d == nullptr || (d->lKindBit & (MEDMGR_KIND_DRIVE | MEDMGR_KIND_NDMP_MASTER)) == 0)
                return 1;
            const char* machine = MedCandidateDriveMachine(node);
            // Each host is listed once, ignoring case, unlike the active-drive map, which needs
            // its duplicates for counting.
            if (machine != nullptr && !MedCandidateNameInList(gDriveHosts, machine)) {
                ObjStringO* s = ObjStringNew(machine);
                ListPushLastItemInternal(gDriveHosts, reinterpret_cast<void**>(&s));
            }
            return 1;
        },
        nullptr, MEDMGR_KIND_DRIVE | MEDMGR_KIND_NDMP_MASTER);
}

ListO* MedCandidateDriveHostList(void) {
    // Before the first rebuild, or after a release, the caller gets an empty list instead of null.
    // It does not trigger a rebuild, so empty can also mean not filled yet.
    if (gDriveHosts == nullptr)
        gDriveHosts = ListNewFromPool(OBJ_STRING_MAGIC, pool());
    return gDriveHosts;
}

void MedCandidateDriveHostListRelease(void) {
    ObjRelease(&gDriveHosts);
}

} // extern "C"

/* Shared with the combination search (candidatecombo.cpp). */
void MedCandidateInternalReleaseTaskLists(MedCandidateChangerO* changer) {
    releaseTaskLists(changer);
}
void MedCandidateInternalAddActive(MedCandidateRootO* root, const char* machine) {
    addActive(root, machine);
}
