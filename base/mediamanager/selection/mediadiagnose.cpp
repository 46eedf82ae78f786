/*
 * NAME
 *      mediadiagnose - why a backup waits: the selection rules run on the device tree itself
 *
 * DESCRIPTION
 *      See mediadiagnose.h. The drive and media checks mirror the live searches of the
 *      candidate tree, but look at the device-tree items directly and write a reason for each
 *      refusal instead of dropping the item quietly. The media filter is the same routine the
 *      live search uses, run in its diagnostic mode; the pair weight and the tie-breaks are
 *      the combination search's own.
 */
#include "mediadiagnose.h"

#include <string.h>
#include <strings.h>

#include <string>
#include <utility>
#include <vector>

#include "candidate.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "database.h"
#include "devtree.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "medmgr.h"
#include "medsend.h"
#include "medutil.h"
#include "messages/msgtypes.h"
#include "mixedmedia.h"
#include "plugin/reststream.h"

// Explains a waiting backup or restore by repeating the selection on the device tree and writing a
// reason for each drive, media or pair it refuses. MedUtilFindCandidateDevices lists the usable
// drives, a backup or restore search lists the usable media, and the two lists are then paired,
// weighed and compared through MedUtilCompareCandidates. Nothing is locked or reserved, and busy
// items stay in the lists marked unavailable unless the caller asks for available ones only. The
// restore search shares MedUtilCheckStorageForMedia with the backup search but swaps in a filter
// that uses up the needed segments as it finds them. The last function is different: it answers a
// client's question by running the live candidate search on a tree of its own.
HV_TRACE_MODULE("MEDIAMGR")

namespace {

MedMgrItemO* item(TreeNodeO* node) {
    return MedDevTreeItem(node);
}

const char* display(TreeNodeO* node) {
    return MedUtilNodeDisplayName(node);
}

// The two batch locks belong to a session, so the same session may still use what they cover.
// Another nonzero lock shuts everybody out.
bool sessionLock(int32_t lock) {
    return lock == MEDMGR_BATCH_SOFT_SESSION_LOCK || lock == MEDMGR_BATCH_HARD_SESSION_LOCK;
}

// Two invalid ids do not count as the same session; without this test, callers that have no
// session could match each other.
bool sameSession(const UniqueT* a, const UniqueT* b) {
    return !UniqueIsInvalid(a) && !UniqueIsInvalid(b) && UniqueSameSessionInstance(a, b);
}

void reason(ListO* reasons, int32_t id, const char* text, TreeNodeO* node, TreeNodeO* other = nullptr,
            long value = 0) {
    if (reasons == nullptr)
        return;
    // Both names are copied into strings, so the first one survives the second call to display.
    std::string first = display(node);
    std::string second = other != nullptr ? display(other) : "";
    MedMgrAddReasonById(reasons, id, text, first.c_str(), second.c_str(), value);
}

template <typename T> T* newRecord(uint32_t magic, const char* format) {
    T* r = nullptr;
    ObjCreate(&r, T, magic, format, MemGetDefaultPoolId());
    return r;
}

// Takes a reference for the record; the old value of the field is not released, so this is meant
// for fields that are still empty.
void hold(TreeNodeO** field, TreeNodeO* node) {
    ObjIncRefCount(node);
    *field = node;
}

TreeNodeO* mediaIn(TreeNodeO* holder) {
    TreeNodeO* media = nullptr;
    return holder != nullptr && MedDevTreeMediaNode(&media, holder, MEDMGR_MASK_MEDIA) ? media : nullptr;
}

/* ---- Candidate drives ---- */

struct DriveCheck {
    // Collects the usable drives; each record holds references to its drive, bay and changer.
    ListO* out;
    // Names of machines whose drives must not be used, matched against the drive's machine.
    ListO* barred;
    ListO* reasons;
    MedMgrMediaRequestO* request;
    // When set, the machine in the drive's own address must match it; null switches the check off.
    const char* requiredMachine;
    // forceSession keeps only bays locked by this task, overrideSession ignores whose soft lock is
    // on a bay, and availableOnly drops busy drives instead of listing them.
    int32_t forceSession, overrideSession, availableOnly;
    UniqueT session;
    // 0 means that no minimum is asked for.
    int32_t minimumVersion = 0;
    void* ndmpMedia = nullptr;
    int32_t forceLocal = 0;
    int32_t requestType = MEDMGR_REQUEST_NONE;
    MsgAddressO* requester = nullptr;
};

// Judges one drive for the walk in MedUtilFindCandidateDevices. The checks run from fixed
// properties to momentary ones, and the first that fails gives the reason, so a drive refused here
// normally gets a single line.
void checkDrive(void* cookie, TreeNodeO* drive) {
    auto* c = static_cast<DriveCheck*>(cookie);
    MedMgrItemO* d = item(drive);
    TreeNodeO* bay = nullptr;
    TreeNodeO* changer = MedUtilChangerOf(drive);
    if (d == nullptr || !MedDevTreeParentNode(&bay, drive, MEDMGR_KIND_BAY) || changer == nullptr)
        return;
    MedMgrItemO* b = item(bay);
    if (c->minimumVersion > 0 && d->lVersion < c->minimumVersion) {
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Must be at least version %ld, is %ld", long(c->minimumVersion),
                    long(d->lVersion));
        return reason(c->reasons, 2413, "%s: Does not have a high enough version", drive);
    }
    const char* machine = MedCandidateDriveMachine(drive);
    // A drive whose machine is not known cannot be matched against the barred list and passes.
    if (machine != nullptr && MedCandidateNameInList(c->barred, machine))
        return reason(c->reasons, 2414, "%s: Not Reachable by Plugin", drive);
    if (c->requiredMachine != nullptr) {
        auto* address = static_cast<MsgAddressO*>(d->oAddress);
        const char* controller =
            address != nullptr && ObjCheckType(address, MSG_ADDRESS_MAGIC) ? address->machineName : nullptr;
        // Unlike the barred list, this check refuses a drive whose address is missing or of
        // another type.
        if (controller == nullptr || strcasecmp(controller, c->requiredMachine) != 0)
            return reason(c->reasons, 2415, "%s: Is not on the required machine", drive);
    }
    int32_t ndmp = 0;
    int32_t local = 0;
    // The check gets the reasons list itself, so nothing is added here when it refuses the drive.
    if (!MedUtilCheckNdmpDrive(&ndmp, &local, drive, c->requestType, c->ndmpMedia, c->forceLocal,
                               c->requester, c->reasons))
        return;
    // The order of the tests matters: the two usable states first, then unmapped, then everything
    // from MEDMGR_STATUS_FORCED_OFFLINE upward, which is dropped without a reason. What is left is
    // reported as not online.
    if (d->lStatus == MEDMGR_STATUS_ONLINE || d->lStatus == MEDMGR_STATUS_AVAILABLE) {
        ModuleTrace(2, 0, TRACE_LIBVERBOSE, "Add drive if online");
    } else if (d->lStatus == MEDMGR_STATUS_UNMAPPED) {
        return reason(c->reasons, 2421, "%s: Is Not Mapped", drive);
    } else if (d->lStatus >= MEDMGR_STATUS_FORCED_OFFLINE) {
        return;
    } else {
        return reason(c->reasons, 2420, "%s: Not Online or Available", drive);
    }
    bool backoff = false;
    if (item(changer)->lKindBit == MEDMGR_KIND_ACSLS) {
        int32_t now = MedUtilTimeNow();
        ModuleTrace(3, 0, TRACE_LIBVERBOSE, "Now %ld lLastProbe %ld (%ld)", long(now), long(b->lLastProbe),
                    long(b->lLastProbe - now));
        // A probe time in the future marks a bay to be left alone until then: with now at 1000 and
        // lLastProbe at 1300, the bay is on backoff for another 300.
        if (b->lLastProbe > now) {
            ModuleTrace(4, 0, TRACE_LIBVERBOSE, "ACSLS/SN6000 bay '%s' on backoff", MedUtilGetItemName(b));
            backoff = true;
        }
    }
    bool available = false;
    // In this mode the task must already hold the bay through a soft or hard session lock. The
    // locks of the drive and its media are not looked at, and the drive counts as available.
    if (c->forceSession) {
        if (backoff)
            return reason(c->reasons, 2416, "%s: ACSLS/SN6000 has no available drives", bay);
        if (!sessionLock(b->lLock) || !sameSession(&b->uSession, &c->session))
            return reason(c->reasons, 2417, "%s: Is not locked by this task", bay);
        available = true;
    } else {
        if (backoff)
            return reason(c->reasons, 2418, "%s: ACSLS/SN6000 has no available drives", bay);
        TreeNodeO* media = mediaIn(drive);
        // A soft session lock gives way to its own session or to overrideSession. A hard one does
        // not give way here, even to the same session.
        bool bayFree = b->lLock == 0 || (b->lLock == MEDMGR_BATCH_SOFT_SESSION_LOCK &&
                                         (c->overrideSession || sameSession(&b->uSession, &c->session)));
        // Drive, loaded media and bay must all be free; an empty drive has no media lock to check.
        available = d->lLock == 0 && (media == nullptr || item(media)->lLock == 0) && bayFree;
        if (!available) {
            reason(c->reasons, 2419, "%s: Locked by another task", drive);
            // By default the busy drive is still listed, so that the pairing can report
            // combinations that would work later.
            if (c->availableOnly)
                return;
        }
    }
    auto* u = newRecord<MedMgrUsableDriveO>(MEDMGR_USABLE_DRIVE_MAGIC, MEDMGR_USABLE_DRIVE_FORMAT);
    hold(&u->oDrive, drive);
    hold(&u->oBay, bay);
    hold(&u->oChanger, changer);
    u->bNdmp = ndmp;
    u->bLocal = local;
    u->bAvailable = available;
    ListPushLastItemInternal(c->out, reinterpret_cast<void**>(&u));
}

/* ---- Usable media ---- */

bool unsuitable(int32_t status) {
    switch (status) {
    case MEDMGR_MEDIA_UNKNOWN:
    case MEDMGR_MEDIA_BAD:
    case MEDMGR_MEDIA_UNUSABLE:
    case MEDMGR_MEDIA_OLD_UNIX:
    case MEDMGR_MEDIA_OLD_NT:
    case MEDMGR_MEDIA_ANSI:
        return true;
    default:
        return false;
    }
}

// One drive that is online or available is enough to make the media in the bay reachable.
bool driveUp(TreeNodeO* bay) {
    for (TreeNodeO* d = bay->firstChild; d != nullptr; d = d->next) {
        MedMgrItemO* di = item(d);
        if (di != nullptr && (di->lKindBit & MEDMGR_MASK_DRIVES) &&
            (di->lStatus == MEDMGR_STATUS_ONLINE || di->lStatus == MEDMGR_STATUS_AVAILABLE))
            return true;
    }
    return false;
}

/* passesFilter - the search's own media check; backups by default */
bool passesFilter(TreeNodeO* media, MedMediaSearchContext* c) {
    // For a restore this call has a side effect: MedMgrRestoreMediaHoldsSegments removes the
    // segments it finds from the needed list. It must run once per media, and only after the
    // checks that could still rule the media out.
    return (c->pFilter != nullptr ? c->pFilter(media, c) : MedMgrFilterBackupMedia(media, c)) != 0;
}

// Adds the media to the result, or drops it quietly when it is busy and only available media are
// wanted. Callers return 1 in both cases, so a return of 1 does not prove that something was
// added.
void admit(MedMediaSearchContext* c, TreeNodeO* storage, TreeNodeO* media, bool available) {
    if (!available && c->bAvailableOnly)
        return;
    auto* u = newRecord<MedMgrUsableMediaO>(MEDMGR_USABLE_MEDIA_MAGIC, MEDMGR_USABLE_MEDIA_FORMAT);
    hold(&u->oMedia, media);
    hold(&u->oStorage, storage);
    hold(&u->oChanger, c->oChangerNode);
    u->lWeight = MedMgrMediaWeightCalculate(c, item(media));
    u->bAvailable = available;
    ListPushLastItemInternal(c->oResult, reinterpret_cast<void**>(&u));
}

// Looks at what one slot, port or bay holds and, if it could take a backup, passes it to
// MedUtilCheckStorageForMedia. It returns 1 on every path, refusals included, so one unusable
// media does not end the search.
int32_t visitStorage(void* cookie, TreeNodeO* storage) {
    auto* c = static_cast<MedMediaSearchContext*>(cookie);
    TreeNodeO* media = nullptr;
    // A bay holds its media through its drive, so the media is looked up below the drive; slots
    // and ports hold theirs directly.
    if (item(storage)->lKindBit == MEDMGR_KIND_BAY)
        media = mediaIn(MedDevTreeBayDriveNode(storage));
    else
        media = mediaIn(storage);
    if (media == nullptr)
        return 1;
    MedMgrItemO* m = item(media);
    if (m->lKindBit != MEDMGR_KIND_MEDIA)
        return 1;
    if (unsuitable(m->lMediaStatus)) {
        reason(c->oReasons, 1179, "%s: Unsuitable", media);
        return 1;
    }
    if (m->bWriteProtected) {
        reason(c->oReasons, 1180, "%s: Is write protected", media);
        return 1;
    }
    // The context carries the data of one media at a time. The previous record goes first, and
    // blank media load none.
    ObjRelease(&c->oMedia);
    if (m->lMediaStatus != MEDMGR_MEDIA_BLANK)
        MedUtilGetMediaData(&c->oMedia, m);
    MedUtilCheckStorageForMedia(c, storage, media);
    return 1;
}

} // namespace

extern "C" {

// Returns 1 with a list that has at least one drive, or 0 with out set to null, so callers need
// not test for an empty list. The caller releases the list. A null request is allowed and means no
// session, no version limit and no target tree.
int32_t MedUtilFindCandidateDevices(ListO** out, TreeNodeO* device, ListO* barred, ListO* reasons,
                                    MedMgrMediaRequestO* request, const char* requiredMachine,
                                    int32_t forceSession, int32_t overrideSession, int32_t availableOnly) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    // Filled by position, so the order must follow the fields of DriveCheck; the fields after the
    // session keep their defaults.
    DriveCheck c{ListNewFromPool(MEDMGR_USABLE_DRIVE_MAGIC, MemGetDefaultPoolId()),
                 barred,
                 reasons,
                 request,
                 requiredMachine,
                 forceSession,
                 overrideSession,
                 availableOnly,
                 {}};
    // Set before the request is read, so that without a request no session lock can be taken for
    // the caller's own.
    UniqueInvalidate(&c.session);
    TreeO* target = nullptr;
    if (request != nullptr) {
        c.session = request->sessionId;
        c.requestType = request->requestType;
        c.forceLocal = request->forceLocalDrive;
        c.requester = request->sender;
        auto* w = ObjCheckType(request->writeInfo, MEDMGR_WRITE_MEDIA_REQ_INFO_MAGIC)
                      ? static_cast<MedMgrWriteMediaReqInfoO*>(request->writeInfo)
                      : nullptr;
        // Either the request or its write info can demand a local drive; a write info that does
        // not ask for one leaves the request's choice standing.
        if (w != nullptr && w->forceLocal == 1)
            c.forceLocal = 1;
        // An empty device tree counts as no target, so it does not shut out every drive.
        if (w != nullptr && w->devices != nullptr && w->devices->first != nullptr)
            target = w->devices;
        c.ndmpMedia = MedUtilExtension(request->extensions, MED_NDMP_MEDIA_MAGIC);
        void* version = MedUtilExtension(request->extensions, MEDMGR_MINIMUM_DEVICE_VERSION_MAGIC);
        if (version != nullptr)
            c.minimumVersion = static_cast<MedMgrMinimumDeviceVersionO*>(version)->version;
    }
    // The changer step gets the limits and the callback through this record, and checkDrive gets
    // its own state back as the cookie.
    MedUtilTargetContextT walk{};
    walk.targetTree = target;
    walk.only = device;
    walk.driveCheck = checkDrive;
    walk.cookie = &c;
    MedDevTreeWalkChangers(MedUtilCheckChangerStep, &walk, MEDMGR_MASK_CHANGERS);
    if (c.out->first == nullptr) {
        ObjRelease(&c.out);
        return 0;
    }
    *out = c.out;
    return 1;
}

// Decides whether media in a given storage place can be used and adds it to the context's result.
// The context must have oResult set, and oChangerNode as well for storage other than a bay. It
// returns 1 when the media passed every check, even if it is locked.
int32_t MedUtilCheckStorageForMedia(MedMediaSearchContext* c, TreeNodeO* storage, TreeNodeO* media) {
    MedMgrItemO* s = item(storage);
    MedMgrItemO* changer = item(c->oChangerNode);
    if (s == nullptr || item(media) == nullptr)
        return 0;
    int32_t kind = s->lKindBit;
    // These first tests guard against wrong calls rather than unusable media: no reason is
    // written, and the process is told to crash because a caller passed the wrong kind of node.
    if (kind & MEDMGR_MASK_MEDIA) {
        ModuleTrace(10, 1, TRACE_ALWAYS, "Opps! Media do not store media");
        ProcCrash(0);
        return 0;
    }
    if (kind & MEDMGR_MASK_DRIVES_MASTERS) {
        ModuleTrace(11, 1, TRACE_ALWAYS, "Opps! Bays are storage not drives");
        ProcCrash(0);
        return 0;
    }
    if (kind & MEDMGR_MASK_CHANGERS) {
        ModuleTrace(12, 1, TRACE_ALWAYS, "Opps! Changers do not store media");
        ProcCrash(0);
        return 0;
    }
    if (kind == MEDMGR_KIND_CLEANING_SLOT || item(media)->lKindBit == MEDMGR_KIND_CLEANING_MEDIA) {
        ModuleTrace(13, 1, TRACE_ALWAYS, "Opps! Cannot use cleaning resources");
        ProcCrash(0);
        return 0;
    }
    MedMgrItemO* m = item(media);
    // Media in a bay is handled before the changer checks, since it can be used in place even when
    // the changer cannot move anything.
    if (kind == MEDMGR_KIND_BAY) {
        if (!driveUp(storage)) {
            reason(c->oReasons, 2402, "%s: in offline drive", media);
            return 0;
        }
        if (!passesFilter(media, c))
            return 0;
        // The media must be unlocked, but a session lock on the bay is accepted if it belongs to
        // the searching session.
        bool available =
            m->lLock == 0 &&
            (s->lLock == 0 || (sessionLock(s->lLock) && sameSession(&s->uSession, &c->tSessionId)));
        if (!available) {
            ModuleTrace(14, 0, TRACE_LIBVERBOSE, "%s locked by %ld", MedUtilGetItemName(m), long(m->lLock));
            reason(c->oReasons, 2401, "%s: Media locked by another task", media);
        }
        // Locked media is passed on too; admit decides by bAvailableOnly whether it is kept.
        admit(c, storage, media, available);
        return 1;
    }
    if (changer == nullptr) {
        ModuleTrace(15, 1, TRACE_ALWAYS, "No changer node supplied");
        return 0;
    }
    if (changer->lKindBit == MEDMGR_KIND_MANUAL_CHANGER) {
        ModuleTrace(16, 1, TRACE_ALWAYS, "Manual changer with storage, should not happed");
        ProcCrash(0);
        return 0;
    }
    if (changer->lStatus != MEDMGR_STATUS_ONLINE) {
        reason(c->oReasons, 2405, "%s: in offline changer", media);
        return 0;
    }
    // States above 11 are refused without a reason; of the others only 1 and 8 go on, and the rest
    // are reported. State 5, for instance, gives reason 2404.
    if (changer->lDoorState > 11)
        return 0;
    if (changer->lDoorState != 1 && changer->lDoorState != 8) {
        reason(c->oReasons, 2404, "%s: in changer that cannot move media", media);
        return 0;
    }
    // Run after the changer checks so that a restore does not use up its segments on media that
    // cannot be fetched.
    if (!passesFilter(media, c))
        return 0;
    bool available = m->lLock == 0;
    if (!available)
        reason(c->oReasons, 2403, "%s: Locked by another task", media);
    admit(c, storage, media, available);
    return 1;
}

// Returns 1 with a list that is not empty, which the caller releases, or 0 with out null. Locked
// media are included as unavailable unless availableOnly is set.
int32_t MedMgrFindUsableBackupMedia(ListO** out, MedMgrMediaRequestO* request, ListO* reasons,
                                    int32_t availableOnly) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    MedMediaSearchContext c;
    MedMgrMediaSearchContextInit(&c, request, 1, reasons, availableOnly);
    c.pFilter = MedMgrFilterBackupMedia;
    c.oResult = ListNewFromPool(MEDMGR_USABLE_MEDIA_MAGIC, MemGetDefaultPoolId());
    TreeO* devices = MedDevTreeGetTree();
    for (TreeNodeO* n = devices != nullptr ? devices->first : nullptr; n != nullptr; n = n->next) {
        MedMgrItemO* ci = item(n);
        // Manual changers are left out because MedUtilCheckStorageForMedia treats storage inside
        // one as an internal error.
        if (ci == nullptr || (ci->lKindBit & MEDMGR_MASK_CHANGERS) == 0 ||
            ci->lKindBit == MEDMGR_KIND_MANUAL_CHANGER)
            continue;
        c.oChangerNode = n;
        // The places are gathered first and visited afterwards, so the result has the slots first,
        // then the ports, then the bays. On equal pairs the earlier entry stays, so this order can
        // decide the choice.
        std::vector<TreeNodeO*> storage;
        auto collect = [](void* list, TreeNodeO* s) -> int32_t {
            static_cast<std::vector<TreeNodeO*>*>(list)->push_back(s);
            return 1;
        };
        MedDevTreeWalkSlots(n, collect, &storage, MEDMGR_KIND_SLOT);
        MedDevTreeWalkPorts(n, collect, &storage, MEDMGR_KIND_ENTRY_EXIT_PORT | MEDMGR_KIND_IN_PORT);
        MedDevTreeWalkBays(n, collect, &storage);
        for (TreeNodeO* s : storage)
            visitStorage(&c, s);
    }
    ListO* result = c.oResult;
    // The result is detached before the context is released, so that the list passes to this
    // function.
    c.oResult = nullptr;
    MedMgrMediaSearchContextRelease(&c);
    if (result->first == nullptr) {
        ObjRelease(&result);
        return 0;
    }
    *out = result;
    return 1;
}

// Puts a new pair up against the best one and stores it if it wins. The stored pointers are
// borrowed, so the drive and media lists must outlive best.
int32_t MedUtilCompareCandidates(MedMgrDiagnoseBestT* best, MedMgrUsableDriveO* drive,
                                 MedMgrUsableMediaO* media, int32_t weight) {
    // Only media in a different bay would have to leave another drive first; media in a slot or
    // port does not count.
    auto otherBay = [](MedMgrUsableDriveO* d, MedMgrUsableMediaO* m) {
        return item(m->oStorage)->lKindBit == MEDMGR_KIND_BAY && m->oStorage != d->oBay;
    };
    auto end = [](MedMgrUsableMediaO* m) {
        return m->oSegment != nullptr ? m->oSegment->Offset + m->oSegment->Length : int64_t(-1);
    };
    // With no best pair yet, pDrive and pMedia may be null, so each value read through them is
    // guarded by bHave.
    MedCandidatePairView was{best->bHave != 0,
                             best->lWeight,
                             best->bHave ? end(best->pMedia) : -1,
                             best->bHave && otherBay(best->pDrive, best->pMedia),
                             best->bHave ? MedCandidateDriveMachine(best->pDrive->oDrive) : nullptr,
                             best->bHave ? item(best->pDrive->oBay)->lUseCount : 0};
    MedCandidatePairView now{true,
                             weight,
                             end(media),
                             otherBay(drive, media),
                             MedCandidateDriveMachine(drive->oDrive),
                             item(drive->oBay)->lUseCount};
    if (!MedCandidateBetterPair(was, now))
        return 0;
    best->bHave = 1;
    best->lWeight = weight;
    best->pDrive = drive;
    best->pMedia = media;
    return 1;
}

// Writes the reasons for a queued backup and returns nothing; the best pair only goes to the
// trace. Details of another type are ignored. Both searches run even if one finds nothing, so that
// the reasons cover drives as well as media.
void MedMgrDiagnoseBackupRequest(ListO* reasons, MedMgrRequestO* queued) {
    auto* request = queued != nullptr && ObjCheckType(queued->details, MEDMGR_MEDIA_REQUEST_MAGIC)
                        ? static_cast<MedMgrMediaRequestO*>(queued->details)
                        : nullptr;
    if (request == nullptr)
        return;
    ListO* drives = nullptr;
    ListO* media = nullptr;
    // Zeros for the session and availability options keep busy drives in the list, which is what
    // lets the loop report valid but unavailable pairs.
    MedUtilFindCandidateDevices(&drives, nullptr, static_cast<ListO*>(queued->barred), reasons, request,
                                nullptr, 0, 0, 0);
    MedMgrFindUsableBackupMedia(&media, request, reasons, 0);
    int32_t nDrives = 0;
    int32_t nMedia = 0;
    if (drives != nullptr)
        ListGetItemCount(drives, &nDrives);
    if (media != nullptr)
        ListGetItemCount(media, &nMedia);
    ModuleTrace(20, 0, TRACE_LIBVERBOSE, "find Good Device Backup Media Combo (BEGIN)");
    ModuleTrace(21, 0, TRACE_LIBVERBOSE, "%ld devices, %ld pieces of media", long(nDrives), long(nMedia));
    MedMgrDiagnoseBestT best{0, 0, nullptr, nullptr, reasons};
    bool possible = false;
    for (ListNodeO* dn = drives != nullptr ? drives->first : nullptr; dn != nullptr; dn = dn->next) {
        auto* d = static_cast<MedMgrUsableDriveO*>(dn->item);
        MedMgrItemO* di = item(d->oDrive);
        // A drive this job already holds is skipped as a whole, before any media is compared with
        // it.
        if (di->lLock != 0 && sameSession(&di->uLockSession, &request->sessionId)) {
            reason(reasons, 1187, "%s: Drive already used by this job", d->oDrive);
            continue;
        }
        const char* machine = MedCandidateDriveMachine(d->oDrive);
        // Name and counter travel together as the walk's cookie. With three drives on the machine
        // and two holding positive locks, the count becomes 2.
        std::pair<const char*, int32_t> busy{machine, 0};
        if (machine != nullptr)
            MedDevTreeWalkDrives(
                nullptr,
                [](void* cookie, TreeNodeO* n) -> int32_t {
                    auto* c = static_cast<std::pair<const char*, int32_t>*>(cookie);
                    const char* m = MedCandidateDriveMachine(n);
                    // Only positive locks are counted as busy; zero and negative ones are not.
                    if (item(n)->lLock > 0 && m != nullptr && strcasecmp(m, c->first) == 0)
                        ++c->second;
                    return 1;
                },
                &busy, MEDMGR_MASK_DRIVES);
        int32_t base =
            MedCandidateBaseWeight(d->bLocal, d->bNdmp, mediaIn(d->oDrive) == nullptr, busy.second);
        MedMgrItemO* changer = item(d->oChanger);
        // A changer that is not online cannot move media, but media already in this drive's bay
        // remains usable.
        bool canMove = changer->lStatus == MEDMGR_STATUS_ONLINE;
        ModuleTrace(22, 0, TRACE_LIBVERBOSE, "Compare drive %s (available %s, weight %lx) against media",
                    MedUtilGetItemName(di), d->bAvailable ? "TRUE" : "FALSE", long(base));
        ListO* takes = MedMgrMixedMediaDriveSupportedMedia(changer, item(d->oBay));
        for (ListNodeO* mn = media != nullptr ? media->first : nullptr; mn != nullptr; mn = mn->next) {
            auto* m = static_cast<MedMgrUsableMediaO*>(mn->item);
            MedMgrItemO* mi = item(m->oMedia);
            bool inBay = item(m->oStorage)->lKindBit == MEDMGR_KIND_BAY;
            // Media from another changer cannot reach this drive, so the pair is impossible rather
            // than busy.
            if (m->oChanger != d->oChanger && m->oStorage != d->oBay) {
                ModuleTrace(23, 0, TRACE_LIBVERBOSE, "Not in same changer");
                reason(reasons, 1181, "%s: Would not be able to place media %s into drive", d->oDrive,
                       m->oMedia);
                continue;
            }
            if (takes != nullptr && !MedMgrMixedMediaTypeInList(takes, mi->lMixedType)) {
                reason(reasons, 1182, "%s: Media %s is incompatable with drive", d->oDrive, m->oMedia);
                continue;
            }
            if (mi->lSuspectBy == di->lNumber) {
                reason(reasons, 1183, "%s: Media %s marked suspect by drive", d->oDrive, m->oMedia);
                continue;
            }
            if (inBay && m->oStorage != d->oBay && !canMove) {
                reason(reasons, 1184, "%s: Media %s cannot be moved to drive", d->oDrive, m->oMedia);
                continue;
            }
            // The same sum as in the live search. A base of 0x200 and a media weight of 0x30 give
            // 0x230, and MEDCANDIDATE_MEDIA_HERE is added if the media is in this drive's bay.
            int32_t weight = base + (m->oStorage == d->oBay ? MEDCANDIDATE_MEDIA_HERE : 0) + m->lWeight;
            possible = true;
            // Only pairs free on both sides compete for best; the others still count as possible.
            if (d->bAvailable && m->bAvailable) {
                reason(reasons, 1185,
                       "%s: Media %s is a valid combination that is available with weight 0x%lx", d->oDrive,
                       m->oMedia, long(weight));
                MedUtilCompareCandidates(&best, d, m, weight);
            } else {
                reason(reasons, 1186, "%s: Media %s is a valid combination that is not currently available",
                       d->oDrive, m->oMedia);
            }
        }
    }
    if (best.bHave)
        ModuleTrace(24, 0, TRACE_LIBVERBOSE,
                    "### BEST SELECTION IS: Drive '%s' and media '%s' has weighting 0x%lx",
                    MedUtilGetItemName(item(best.pDrive->oDrive)),
                    MedUtilGetItemName(item(best.pMedia->oMedia)), long(best.lWeight));
    ModuleTrace(25, 0, TRACE_LIBVERBOSE, "find Good Device Backup Media Combo (END) Possible %s",
                possible ? "TRUE" : "FALSE");
    // Released only after the trace above, because best points into both lists.
    ObjRelease(&drives);
    ObjRelease(&media);
}

} // extern "C"

/* ---- Restores ---- */

namespace {

/* The search context of a restore: the shared media search, then the chosen segment. */
struct RestoreSearch {
    // Must remain the first member: the filter receives a pointer to this context and casts it
    // back to the whole RestoreSearch.
    MedMediaSearchContext c;
    // Set by the filter for the media just checked and read by visitRestoreStorage straight
    // afterwards.
    MedMgrSegmentInfoO* chosen = nullptr; /* borrowed from the needed list's records */
    // Segments not yet found on any media. The pointers are borrowed from the segment list, which
    // has to outlive the search.
    std::vector<MedMgrSegmentInfoO*> needed;
};

int64_t endOf(const MedMgrSegmentInfoO* s) {
    return s->Offset + s->Length;
}

// Blank media is the real addition for a restore: it can take a backup but has nothing to read.
bool unsuitableForRestore(int32_t status) {
    return status == MEDMGR_MEDIA_UNKNOWN || status == MEDMGR_MEDIA_BLANK || unsuitable(status);
}

// The restore counterpart of visitStorage. Write protection is not checked, since reading does not
// need it, but the media must have a database record and must not be foreign.
int32_t visitRestoreStorage(void* cookie, TreeNodeO* storage) {
    auto* r = static_cast<RestoreSearch*>(cookie);
    // Once every needed segment is found, more media are of interest only if reasons are wanted;
    // without a reasons list the visit ends here.
    if (r->c.oReasons == nullptr && r->needed.empty())
        return 0;
    TreeNodeO* media = item(storage)->lKindBit == MEDMGR_KIND_BAY ? mediaIn(MedDevTreeBayDriveNode(storage))
                                                                  : mediaIn(storage);
    if (media == nullptr || item(media)->lKindBit != MEDMGR_KIND_MEDIA)
        return 1;
    MedMgrItemO* m = item(media);
    if (unsuitableForRestore(m->lMediaStatus)) {
        reason(r->c.oReasons, 2372, "%s: not suitable", media);
        return 1;
    }
    ObjRelease(&r->c.oMedia);
    if (MedUtilGetMediaData(&r->c.oMedia, m) != 1 || r->c.oMedia == nullptr) {
        reason(r->c.oReasons, 2374, "%s: has no database entry", media);
        return 1;
    }
    if (r->c.oMedia->NeedsToBeImported) {
        reason(r->c.oReasons, 2373, "%s: is foreign", media);
        return 1;
    }
    ListO* result = r->c.oResult;
    ListNodeO* last = result->last;
    // A return of 1 is not enough, since admit may have dropped the media. Only a changed last
    // node shows that a record was added for this one.
    if (MedUtilCheckStorageForMedia(&r->c, storage, media) == 1 && result->last != last &&
        r->chosen != nullptr) {
        /* the usable media just admitted carries the segment chosen on it */
        auto* u = static_cast<MedMgrUsableMediaO*>(result->last->item);
        // The record takes its own reference, because the segment list is released when the search
        // ends.
        ObjIncRefCount(r->chosen);
        u->oSegment = r->chosen;
    }
    return 1;
}

// Sets the changer before its storage is walked, since both the storage check and the records made
// by admit use it.
int32_t visitRestoreChanger(void* cookie, TreeNodeO* changer) {
    auto* r = static_cast<RestoreSearch*>(cookie);
    if (r->c.oReasons == nullptr && r->needed.empty())
        return 0;
    r->c.oChangerNode = changer;
    MedDevTreeWalkStorage(changer, visitRestoreStorage, r);
    return 1;
}

bool isVdl(TreeNodeO* drive) {
    int32_t type = 0;
    MedMgrItemO* d = item(drive);
    return d != nullptr && ObjCheckType(d->oDevFd, DEVMGR_DEVFD_MAGIC) &&
           MedUtilGetDriveMediaType(&type, static_cast<DevMgrDevFdO*>(d->oDevFd)) == 1 &&
           type == MEDMGR_CLASS_DISK_MEDIA;
}

/* mediaType - the drive's media type, or 0 when it is not known */
int32_t mediaType(TreeNodeO* drive) {
    // 0 covers a missing item, a device of another type and a failed query alike.
    int32_t type = 0;
    MedMgrItemO* d = item(drive);
    if (d == nullptr || !ObjCheckType(d->oDevFd, DEVMGR_DEVFD_MAGIC) ||
        MedUtilGetDriveMediaType(&type, static_cast<DevMgrDevFdO*>(d->oDevFd)) != 1)
        return 0;
    return type;
}

// State shared by all pairs of one restore. possible is set by any pair that fits, free or not,
// while best holds only pairs that are free now.
struct PairSearch {
    ListO* reasons;
    UniqueT session;
    MedMgrDiagnoseBestT best;
    bool possible = false;
};

// Tests one pair and writes a reason for nearly each outcome. Unlike the backup loop it leaves the
// media's own weight out, so pairs are told apart by the drive's base weight, by media already in
// place and by the shared tie-breaks.
void weighPair(PairSearch* p, MedMgrUsableDriveO* d, int32_t base, bool canMove, ListO* takes,
               MedMgrUsableMediaO* m) {
    MedMgrItemO* di = item(d->oDrive);
    MedMgrItemO* mi = item(m->oMedia);
    if (m->oChanger != d->oChanger) {
        // A manual changer on either side makes the mismatch expected, so the pair is dropped
        // without a reason.
        if (item(m->oChanger)->lKindBit == MEDMGR_KIND_MANUAL_CHANGER ||
            item(d->oChanger)->lKindBit == MEDMGR_KIND_MANUAL_CHANGER)
            return;
        reason(p->reasons, 2376, "%s: Media %s not in the same changer", d->oDrive, m->oMedia);
        return;
    }
    if (takes != nullptr && !MedMgrMixedMediaTypeInList(takes, mi->lMixedType)) {
        reason(p->reasons, 2377, "%s: Media %s is incompatable with drive", d->oDrive, m->oMedia);
        return;
    }
    if (mi->lSuspectBy == di->lNumber) {
        reason(p->reasons, 2378, "%s: Media %s marked suspect by drive", d->oDrive, m->oMedia);
        return;
    }
    int32_t weight = base;
    // Media already in this bay needs no changer. From any other place it has to be moved, so a
    // changer that cannot move media rules the pair out.
    if (m->oStorage == d->oBay) {
        weight += MEDCANDIDATE_MEDIA_HERE;
    } else if (!canMove) {
        reason(p->reasons, 2379, "%s: Media %s is not in the drive and no changer available", d->oDrive,
               m->oMedia);
        return;
    }
    p->possible = true;
    if (d->bAvailable && m->bAvailable) {
        reason(p->reasons, 2381, "%s: Media %s, combination is available, weight %lx", d->oDrive, m->oMedia,
               long(weight));
        MedUtilCompareCandidates(&p->best, d, m, weight);
    } else {
        reason(p->reasons, 2380, "%s: Media %s, combination is not available", d->oDrive, m->oMedia);
    }
}

/* MedMgrRestoreWeighDrive - one drive against every usable media */
void weighDrive(PairSearch* p, MedMgrUsableDriveO* d, ListO* media) {
    MedMgrItemO* di = item(d->oDrive);
    // A drive locked by this same job is left out entirely. Without a valid session the question
    // does not arise.
    if (!UniqueIsInvalid(&p->session) && di->lLock != 0 && sameSession(&di->uLockSession, &p->session)) {
        reason(p->reasons, 2382, "%s: Drive already used by this job", d->oDrive);
        return;
    }
    MedMgrItemO* changer = item(d->oChanger);
    ListO* takes = MedMgrMixedMediaDriveSupportedMedia(changer, item(d->oBay));
    TreeNodeO* held = nullptr;
    // A failed lookup counts as an empty drive.
    bool empty = MedUtilFindMediaNode(&held, d->oDrive, MEDMGR_MASK_MEDIA) != 1 || held == nullptr;
    const char* machine = MedCandidateDriveMachine(d->oDrive);
    int32_t busy = machine != nullptr ? MedUtilCountDrivesOnMachine(machine) : 0;
    // Everything that depends on the drive alone is worked out once here and reused for each media
    // in the list.
    int32_t base = MedCandidateBaseWeight(d->bLocal, d->bNdmp, empty ? 1 : 0, busy);
    // A manual changer is ruled out even when online, so with one of those only media already in
    // the bay can be paired.
    bool canMove =
        changer->lKindBit != MEDMGR_KIND_MANUAL_CHANGER && changer->lStatus == MEDMGR_STATUS_ONLINE;
    for (ListNodeO* mn = media->first; mn != nullptr; mn = mn->next)
        weighPair(p, d, base, canMove, takes, static_cast<MedMgrUsableMediaO*>(mn->item));
}

/* weighDrives - the drives the rule keeps: 1 VDL only, 2 all but VDL, 0 all */
void weighDrives(PairSearch* p, ListO* drives, ListO* media, int rule) {
    for (ListNodeO* dn = drives->first; dn != nullptr; dn = dn->next) {
        auto* d = static_cast<MedMgrUsableDriveO*>(dn->item);
        int32_t type = mediaType(d->oDrive);
        // Type 0 means unknown, and such a drive is kept. Rule 2 keeps it too, because isVdl is
        // true only for a drive known to be disk.
        if (rule == 1 && type != 0 && type != MEDMGR_CLASS_DISK_MEDIA)
            continue;
        if (rule == 2 && isVdl(d->oDrive))
            continue;
        weighDrive(p, d, media);
    }
}

} // namespace

extern "C" {

// The media filter of the restore search. It removes from the needed list every segment this media
// holds and remembers the one that ends last. With segments ending at 300 and 500, both leave the
// list and the one at 500 is chosen. The context must be the one inside a RestoreSearch.
int32_t MedMgrRestoreMediaHoldsSegments(TreeNodeO* media, MedMediaSearchContext* context) {
    auto* r = reinterpret_cast<RestoreSearch*>(context);
    MedMgrItemO* m = item(media);
    // Cleared for each media, so a choice made for an earlier one is not carried over.
    r->chosen = nullptr;
    bool any = false;
    for (auto it = r->needed.begin(); it != r->needed.end();) {
        MedMgrSegmentInfoO* s = *it;
        if (!UniqueEqual(&s->MidId, &m->uMediaId)) {
            ++it;
            continue;
        }
        any = true;
        // A strictly later end is needed to replace the choice, so the first of equal ends stays.
        if (r->chosen == nullptr || endOf(s) > endOf(r->chosen)) {
            r->chosen = s;
            ModuleTrace(30, 0, TRACE_LIBVERBOSE, "Add segment at %ld offset %lld length %lld",
                        long(s->Position), static_cast<long long>(s->Offset),
                        static_cast<long long>(s->Length));
        }
        // Taking the segment off the list stops another media from being admitted for the same
        // one; erase returns the next position, so the loop does not advance here.
        it = r->needed.erase(it);
    }
    if (!any)
        reason(r->c.oReasons, 2371, "Mid '%s' does not contain required data", media);
    return any ? 1 : 0;
}

// Returns 1 with a list the caller must release, or 0. Locked media are listed as unavailable,
// because the search context is set up without the available-only option.
int32_t MedMgrRestoreFindSuitableMedia(ListO** out, MedMgrMediaRequestO* request, ListO* reasons, int32_t,
                                       int32_t) {
    if (out == nullptr || request == nullptr)
        return 0;
    *out = nullptr;
    // Declared before the search, so it outlives the borrowed segment pointers in needed and
    // chosen.
    hv::ScopedObject<ListO> segments;
    segments.p = ListNewFromPool(MEDMGR_SEGMENT_INFO_MAGIC, MemGetDefaultPoolId());
    // A failed query and an empty answer are treated alike: nothing on record can serve the
    // request.
    if (MedDbGetStreamSegments(segments.p, &request->streamId, request->startPosition) != 1 ||
        segments.p->count == 0) {
        if (reasons != nullptr)
            MedMgrAddReasonById(reasons, 2375, "No segments matching media request", "", "", 0);
        return 0;
    }
    RestoreSearch r;
    MedMgrMediaSearchContextInit(&r.c, request, 0, reasons, 0);
    r.c.pFilter = MedMgrRestoreMediaHoldsSegments;
    r.c.oResult = ListNewFromPool(MEDMGR_USABLE_MEDIA_MAGIC, MemGetDefaultPoolId());
    for (ListNodeO* n = segments.p->first; n != nullptr; n = n->next)
        r.needed.push_back(static_cast<MedMgrSegmentInfoO*>(n->item));
    MedDevTreeWalkChangers(visitRestoreChanger, &r, MEDMGR_MASK_CHANGERS);
    ListO* result = r.c.oResult;
    // Detached first, so that releasing the context does not take the result along.
    r.c.oResult = nullptr;
    MedMgrMediaSearchContextRelease(&r.c);
    if (result->first == nullptr) {
        ObjRelease(&result);
        return 0;
    }
    *out = result;
    return 1;
}

// Returns whether any pair fits, not whether one was chosen: 1 with out untouched means that the
// pairs that fit are busy. The caller must therefore set out to null beforehand and check it
// afterwards.
int32_t MedMgrRestoreFindCombination(MedMgrDeviceMediaComboO** out, ListO* drives, ListO* media,
                                     ListO* reasons, MedMgrMediaRequestO* request) {
    if (drives == nullptr || media == nullptr || drives->first == nullptr || media->first == nullptr)
        return 0;
    PairSearch p{reasons, {}, {0, 0, nullptr, nullptr, reasons}};
    UniqueInvalidate(&p.session);
    if (request != nullptr)
        p.session = request->sessionId;
    // If both preferences are set, VDL wins. The numbers are the rules of weighDrives.
    int rule = gtMedMgrConfig.vdlPriorityOnRestore ? 1 : gtMedMgrConfig.nonVdlPriorityOnRestore ? 2 : 0;
    weighDrives(&p, drives, media, rule);
    // The preference is not binding: if it gives no free pair, all drives are weighed again
    // without it, including those already seen.
    if (!p.best.bHave && rule != 0)
        weighDrives(&p, drives, media, 0);
    if (p.best.bHave && out != nullptr) {
        MedMgrDeviceMediaComboO* combo = nullptr;
        if (ObjCreate(&combo, MedMgrDeviceMediaComboO, MEDMGR_DEVICE_MEDIA_COMBO_MAGIC,
                      MEDMGR_DEVICE_MEDIA_COMBO_FORMAT, MemGetDefaultPoolId())) {
            // The combination takes its own references, so it stays valid after the drive and
            // media lists are released.
            hold(&combo->oMedia, p.best.pMedia->oMedia);
            hold(&combo->oDrive, p.best.pDrive->oDrive);
            combo->lWeight = p.best.lWeight;
            if (p.best.pMedia->oSegment != nullptr) {
                ObjIncRefCount(p.best.pMedia->oSegment);
                combo->oSegment = p.best.pMedia->oSegment;
            }
            *out = combo;
        }
        ModuleTrace(31, 0, TRACE_LIBVERBOSE,
                    "### BEST SELECTION IS: Drive '%s' and media '%s' has weighting 0x%lx",
                    MedUtilGetItemName(item(p.best.pDrive->oDrive)),
                    MedUtilGetItemName(item(p.best.pMedia->oMedia)), long(p.best.lWeight));
    }
    return p.possible ? 1 : 0;
}

// Returns 1 only if a pair could be used now; a pair that fits but is busy gives 0, with the cause
// among the reasons.
int32_t MedMgrDiagnoseRestoreRequest(ListO* reasons, MedMgrRequestO* queued, int32_t) {
    auto* request = queued != nullptr && ObjCheckType(queued->details, MEDMGR_MEDIA_REQUEST_MAGIC)
                        ? static_cast<MedMgrMediaRequestO*>(queued->details)
                        : nullptr;
    if (request == nullptr)
        return 0;
    // With this extension only drives in bays already locked by the task are accepted, through
    // forceSession.
    bool force = MedUtilExtension(request->extensions, MEDMGR_FORCE_RESCHEDULE_MAGIC) != nullptr;
    hv::ScopedObject<ListO> drives, media;
    // No result is checked here: a search that finds nothing leaves its list null, which
    // MedMgrRestoreFindCombination turns into 0.
    MedUtilFindCandidateDevices(drives.out(), nullptr, static_cast<ListO*>(queued->barred), reasons, request,
                                nullptr, force ? 1 : 0, 0, 0);
    MedMgrRestoreFindSuitableMedia(media.out(), request, reasons, 0, 0);
    ModuleTrace(32, 0, TRACE_LIBVERBOSE, "Found %ld pieces of media",
                long(media.p != nullptr ? media.p->count : 0));
    hv::ScopedObject<MedMgrDeviceMediaComboO> combo;
    // Both tests are needed, because the call also returns 1 for pairs that fit but are not free.
    return MedMgrRestoreFindCombination(combo.out(), drives.p, media.p, reasons, request) == 1 &&
                   combo.p != nullptr
               ? 1
               : 0;
}

// Tests a made-up restore request against a fresh candidate tree and replies with yes or no. A
// step that fails leaves the answer at no and the reply is still sent; only a malformed message or
// a failed object creation ends without one.
void MedMgrCanClientLocallyAccessStream(MsgMessageO* message) {
    if (message == nullptr ||
        !ObjCheckType(message->body, MMGR_CAN_CLIENT_LOCALLY_ACCESS_STREAM_REQUEST_MAGIC)) {
        ModuleTrace(33, 0, TRACE_NORMAL, "Got malformed request");
        return;
    }
    auto* asked = static_cast<MedCanClientLocallyAccessStreamRequestO*>(message->body);
    const char* client = asked->pszClient != nullptr ? asked->pszClient : "";
    ModuleTrace(34, 0, TRACE_NORMAL, "Checking client '%s' for local access to datastream", client);
    hv::ScopedObject<MedMgrMediaRequestO> request;
    if (!ObjCreate(request.out(), MedMgrMediaRequestO, MEDMGR_MEDIA_REQUEST_MAGIC,
                   MEDMGR_MEDIA_REQUEST_FORMAT, MemGetDefaultPoolId()))
        return;
    request.p->startPosition = 0;
    request.p->endPosition = 1000;
    request.p->streamId = asked->uStreamId;
    // No real job stands behind the request, so both ids are invalid and no session lock can match
    // it.
    UniqueInvalidate(&request.p->sessionId);
    UniqueInvalidate(&request.p->backupId);
    request.p->requestType = MEDMGR_REQUEST_RESTORE;
    // The client is entered as the sender and a local drive is demanded, so the drive search
    // judges "local" from the client's point of view.
    MsgCreateAddress(&request.p->sender, client, 1);
    request.p->forceLocalDrive = 1;
    request.p->extensions = ListNewFromPool(0, MemGetDefaultPoolId());
    int32_t answer = 0;
    hv::ScopedObject<TreeO> tree;
    // The tree is private to this call, so taking the chosen pair out of play affects no other
    // search.
    if (MedCandidateTreeCreate(tree.out()) == 1) {
        MedCandidateTreeReset(tree.p, 0, 0);
        if (MedCandidateTreePopulate(tree.p, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr) == 1 &&
            MedCandidateFindDrives(tree.p, nullptr, nullptr, request.p, nullptr, 0, 0, 0, -2) == 1) {
            hv::ScopedObject<ListO> segments;
            segments.p = ListNewFromPool(MEDMGR_SEGMENT_INFO_MAGIC, MemGetDefaultPoolId());
            MedDbGetStreamSegments(segments.p, &request.p->streamId, 0);
            // Without segments on record there is nothing to read, and the answer stays no.
            if (segments.p->count > 0 &&
                MedCandidateFindSuitableRestoreMediaNodes(tree.p, request.p, segments.p, 0) == 1) {
                hv::ScopedObject<MedMgrDeviceMediaComboO> combo;
                // Because a request is passed, a hit also moves the drive's host to the end of the
                // drive-host list. If nothing is free, bBothPossibleForTask still gives a yes,
                // since the question is about access and not about the present moment.
                if (MedCandidateFindCombination(combo.out(), tree.p, request.p, 0, 0) == 1 &&
                    combo.p != nullptr)
                    answer = 1;
                else if (MedCandidateRootO* root = MedCandidateTreeRootRecord(tree.p); root != nullptr)
                    answer = root->bBothPossibleForTask ? 1 : 0;
            }
        }
    }
    hv::ScopedObject<MedCanClientLocallyAccessStreamResponseO> reply;
    if (!ObjCreate(reply.out(), MedCanClientLocallyAccessStreamResponseO,
                   MMGR_CAN_CLIENT_LOCALLY_ACCESS_STREAM_RESPONSE_MAGIC,
                   MMGR_CAN_CLIENT_LOCALLY_ACCESS_STREAM_RESPONSE_FORMAT, MemGetDefaultPoolId()))
        return;
    // The reply gets its own copy of the name, as the original belongs to the incoming message.
    reply.p->pszClient = StrDuplicateIntoPool(client, MemGetDefaultPoolId());
    reply.p->uStreamId = asked->uStreamId;
    reply.p->bAnswer = answer;
    MedSendReply(message, MMGR_CAN_CLIENT_LOCALLY_ACCESS_STREAM_RESPONSE_MSG, reply.p);
    ModuleTrace(35, 0, TRACE_NORMAL, "Media combination possible = '%s'", answer ? "TRUE" : "FALSE");
}

} // extern "C"
