/*
 * medlists - the device screens' and report tables' flat lists: one record per drive, Media
 * record, slot, entry/exit port or library, built from the device tree, the media database
 * and the option stanzas of the devices' descriptions. See medlists.h.
 *
 * A drive's description is a DEVMGR_DEVFD whose kind part, for drives, is a DRIVE_FD
 * ("o;s;s;s;i;ol;": options, name, vendor, product, ...) and, for libraries, a CHG_FD
 * ("o;s;s;s;b;i;i;i;ol;": options, path, vendor, product, ...). Only the leading fields are
 * read here, through the two small views below.
 */
#include "medlists.h"

#include <string.h>

#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/stnzoption.h"
#include "core/strbase.h"
#include "database.h"
#include "devtree.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "medsend.h"
#include "medutil.h"
#include "messages/msgtypes.h"

// Builds flat record lists from the device tree and the media database, and answers the messages
// that ask for them. Drives, libraries, slots and ports are gathered by tree walks whose callbacks
// get the output list, directly or inside a ChangerWalk, and append one record for each item they
// report. Media take another path: the database's own records are fetched first and then converted
// one by one. Records carry duplicated strings from the default pool rather than pointers into the
// tree. A handler checks the type of the request body, has the list built, and hands it over to a
// reply object that is sent and then released.
HV_TRACE_MODULE("MEDIAMGR")

namespace {

/* The leading fields shared by DRIVE_FD and CHG_FD. */
struct KindFdView {
    // The view is laid over the real description by a cast, so these four members must keep the
    // order and types of the first four items of both formats. The two formats part after product
    // ("i" against "b"), so nothing further can be read through it. The second string is the name
    // for a drive and the path for a library.
    ListO* options;
    char* second;
    char* vendor;
    char* product;
};

// Null becomes an empty string, so a record's text field can be filled without testing the source.
// The copy belongs to the record; a field that already holds one must be freed before it is set
// again.
char* dup(const char* text) {
    return StrDuplicateIntoPool(text != nullptr ? text : "", MemGetDefaultPoolId());
}

// The pointer starts as null and ObjCreate's result is not looked at, so callers must test what
// they get back.
template <typename T> T* newRecord(uint32_t magic, const char* format) {
    T* r = nullptr;
    ObjCreate(&r, T, magic, format, MemGetDefaultPoolId());
    return r;
}

// The list takes over the caller's reference: no caller releases a record after appending it. This
// differs from ListSetExtensionItem, after which the callers here do release their own reference.
void append(ListO* list, void* record) {
    if (record != nullptr)
        ListPushLastItemInternal(list, &record);
}

// Yields null both for a missing item and for one whose description is not a DEVMGR_DEVFD.
// MedMgrBuildChangerInfo and the bInLibrary flag use that null to tell a real library from the
// container of standalone drives.
DevMgrDevFdO* devFdOf(MedMgrItemO* item) {
    return item != nullptr && ObjCheckType(item->oDevFd, DEVMGR_DEVFD_MAGIC)
               ? static_cast<DevMgrDevFdO*>(item->oDevFd)
               : nullptr;
}

// The magic decides whether the overlay is valid, so pass DRIVE_FD_MAGIC for drives and
// CHG_FD_MAGIC for libraries; a description of another kind gives null instead of a misread view.
KindFdView* kindFd(DevMgrDevFdO* d, uint32_t magic) {
    return d != nullptr && ObjCheckType(d->oDeviceFd, magic) ? static_cast<KindFdView*>(d->oDeviceFd)
                                                             : nullptr;
}

/* barcodeItem - the "o;" extension item carrying the barcode text as a string object */
void addBarcodeItem(ListO** extensions, uint32_t magic, const char* format, const char* barcode) {
    auto* b = newRecord<MedInfoBarcodeO>(magic, format);
    if (b == nullptr)
        return;
    b->oBarcode = ObjStringNew(barcode != nullptr ? barcode : "");
    ListSetExtensionItem(extensions, b);
    ObjRelease(&b);
}

// The fallback is both preset in value and given to the getter, so it is returned even if the
// getter leaves value untouched.
int32_t optionInt(ListO* options, const char* category, const char* name, int32_t fallback) {
    int32_t value = fallback;
    StnzOptionGetInteger(&value, options, category, name, fallback);
    return value;
}

int32_t optionBool(ListO* options, const char* category, const char* name, int32_t fallback) {
    int32_t value = fallback;
    StnzOptionGetBoolean(&value, options, category, name, fallback);
    return value;
}

// The options come from the general device description, not from the kind part. Every stanza is
// read whatever the drive is, and an option that is absent yields its fallback: 0 for numbers, 1
// for the booleans. The boolean and compression fallbacks repeat the defaults
// MedBuildDriveInfoListCB sets for drives that never get here, so change both together.
void readOptions(MedDriveInfoO* r, ListO* o) {
    r->lTotalBufferSize = optionInt(o, "Device", "Total Buffer Size", 0);
    r->bLockMemory = optionBool(o, "Device", "Lock Memory", 1);
    r->lNotReadyTimeout = optionInt(o, "SCSI Tape", "Not Ready Timeout", 0);
    r->lNoMediaTimeout = optionInt(o, "SCSI Tape", "No Media Timeout", 0);
    r->lMediaReserve = optionInt(o, "SCSI Tape", "Media Reserve", 0);
    r->lPollEmptyDrive = optionInt(o, "Device", "Poll Empty Drive", 0);
    r->lBlockSize = optionInt(o, "Device", "Block Size", 0);
    r->lConnectTimeout = optionInt(o, "Device", "Connect Timeout", 0);
    r->bShortReads = optionBool(o, "Device", "Supports Short Reads", 1);
    // The field already holds the "N/A" set by MedBuildDriveInfoListCB, which would leak if the
    // getter stored a new string over it.
    MemFree(&r->pszCompression);
    StnzOptionGetString(&r->pszCompression, o, "Device", "Compression", "N/A");
    if (r->pszCompression == nullptr)
        r->pszCompression = dup("N/A");
    r->lShortTimeout = optionInt(o, "SCSI", "Short Timeout", 0);
    r->lMediumTimeout = optionInt(o, "SCSI", "Medium Timeout", 0);
    r->lLongTimeout = optionInt(o, "SCSI", "Long Timeout", 0);
    r->bCompressData = optionBool(o, "Disk", "Compress Data", 1);
    r->lMinCompression = optionInt(o, "Disk", "Minimum Compression", 0);
    r->lBlocksPerUnit = optionInt(o, "Disk", "Blocks per Compression Unit", 0);
}

// A drive without statistics is still listed; its counters just keep the values of the new record.
// The name serves only the warning.
void readDriveStatistics(MedDriveInfoO* r, MedMgrItemO* item, const char* name) {
    MedMgrDriveStatsO* stats = nullptr;
    if (MediaDbFindDriveStatistics(&stats, item) != 1 || stats == nullptr) {
        ModuleTrace(1, 0, TRACE_NORMAL, "Warning - Failed to get stats for drive '%s'", name);
        return;
    }
    r->llBytesWritten = stats->TotalDataWritten;
    r->llBytesRead = stats->TotalDataRead;
    r->lReadErrors = stats->ReadErrors;
    r->lWriteErrors = stats->WriteErrors;
    r->lDateLastWritten = stats->DateLastWritten;
    r->lDateLastRead = stats->DateLastRead;
    ObjRelease(&stats);
}

/* Counts since the bay's last cleaning, from its statistics and those noted at the cleaning. */
void readBayStatistics(MedDriveInfoO* r, MedMgrItemO* bay) {
    // Both objects are needed because most values are differences between them; with either one
    // missing the fields are left alone.
    if (bay == nullptr || !ObjCheckType(bay->oBayStats, MEDMGR_BAY_STATS_MAGIC) ||
        !ObjCheckType(bay->oBayCleanStats, MEDMGR_BAY_CLEAN_STATS_MAGIC))
        return;
    auto* s = static_cast<MedMgrBayStatsO*>(bay->oBayStats);
    auto* c = static_cast<MedMgrBayCleanStatsO*>(bay->oBayCleanStats);
    // Lifetime totals less the total noted at the cleaning: 700 written and 300 read with 900
    // noted leaves 100 bytes since then. The uses below are worked out the same way.
    r->llBytesSinceClean = s->bytesWritten + s->bytesRead - c->bytes;
    r->lLastCleaned = c->lastCleaned;
    r->lCleanings = c->word;
    r->lUsesSinceClean = s->readUses + s->writeUses - c->uses;
    // Both sides are cut to 32 bits and subtracted unsigned, so the difference wraps instead of
    // overflowing. With 3 write and 4 read errors and 5 noted at the cleaning, the result is 2.
    r->lErrorsSinceClean =
        int32_t(uint32_t(uint64_t(s->writeErrors + s->readErrors)) - uint32_t(uint64_t(c->errors)));
}

// Three outcomes are kept apart by their texts: nothing found gives "EMPTY" and "N/A", an item
// that is not of the media kind gives two empty strings, and media give their name and barcode.
// Only the last sets bHasMedia and uMediaId.
void readHeldMedia(MedDriveInfoO* r, TreeNodeO* drive) {
    TreeNodeO* media = nullptr;
    MedMgrItemO* m =
        MedDevTreeMediaNode(&media, drive, MEDMGR_MASK_MEDIA) == 1 ? MedDevTreeItem(media) : nullptr;
    if (m == nullptr) {
        r->pszMediaName = dup("EMPTY");
        r->pszBarcode = dup("N/A");
        return;
    }
    // The search above uses the wider media mask, so it can also find items of other kinds, which
    // are sorted out here.
    if (m->lKindBit != MEDMGR_KIND_MEDIA) {
        ModuleTrace(2, 0, TRACE_NORMAL, "Item type was not media, but was '%ld'", long(m->lKind));
        r->pszMediaName = dup("");
        r->pszBarcode = dup("");
        return;
    }
    r->bHasMedia = 1;
    r->uMediaId = m->uMediaId;
    r->pszMediaName = dup(MedUtilGetItemName(m));
    MedUtilGetBarcodeString(&r->pszBarcode, m);
    // The barcode must not stay null, as it is printed by the trace below and then copied into the
    // extension item.
    if (r->pszBarcode == nullptr)
        r->pszBarcode = dup("");
    ModuleTrace(3, 0, TRACE_VERBOSE, "MedBuildDriveInfoListCB: Barcode '%s' picked up for blank media",
                r->pszBarcode);
    addBarcodeItem(&r->oExtensions, MED_DRIVE_INFO_BARCODE_MAGIC, MED_DRIVE_INFO_BARCODE_FORMAT,
                   r->pszBarcode);
}

/* Slot and port state: what it holds, else what its lock says. */
int32_t storageState(MedMgrItemO* storage, MedMgrItemO* media, bool port) {
    // Contents win over the lock: a slot holding blank media reports 5 even while
    // MEDMGR_BATCH_SLOT_LOCK is set, and 2 only once it holds no media.
    if (media != nullptr)
        return media->lMediaStatus == MEDMGR_MEDIA_BLANK ? 5 : 1;
    switch (storage->lLock) {
    case MEDMGR_BATCH_SLOT_LOCK:
        return 2;
    case MEDMGR_BATCH_CALLBACK_LOCK:
        return 3;
    case MEDMGR_BATCH_ASF_LOCK:
        // A port under this lock reports 0, the same as an unlocked one; state 4 is given for
        // slots only.
        return port ? 0 : 4;
    default:
        return 0;
    }
}

/* Only media items count as contents: cleaning media leave the slot reported by its lock. */
MedMgrItemO* storedMedia(TreeNodeO* storage) {
    TreeNodeO* media = nullptr;
    return MedDevTreeMediaNode(&media, storage, MEDMGR_KIND_MEDIA) == 1 ? MedDevTreeItem(media) : nullptr;
}

// Context of one library's slot or port walk. The callbacks are handed only the slot or port node,
// so the library's id travels with the list. It lives on the stack of the changer callback and
// must not be kept after the walk.
struct ChangerWalk {
    ListO* out;
    UniqueT library;
};

// Whatever *out held before is overwritten, not released. The new list is stored before the build
// runs, so after a result of 0 the caller still owns a list, perhaps partly filled, and has to
// release it.
template <typename Build> int32_t buildList(ListO** out, Build build) {
    if (out == nullptr)
        return 0;
    *out = ListNewFromPool(0, MemGetDefaultPoolId());
    return build(*out);
}

// Stops with 0 at the first object of a wrong type or the first record that cannot be created. The
// records appended so far stay in out, and the caller discards them with the list.
int32_t convertMedia(ListO* out, ListO* records) {
    for (ListNodeO* n = records->first; n != nullptr; n = n->next) {
        if (!ObjCheckType(n->item, MEDMGR_MEDIA_MAGIC)) {
            ModuleTrace(4, 1, TRACE_ALWAYS, "Unexpecetd object in internal media list");
            return 0;
        }
        auto* m = static_cast<MedMgrMediaO*>(n->item);
        auto* r = newRecord<MedMediaInfoO>(MED_MEDIA_INFO_MAGIC, MED_MEDIA_INFO_FORMAT);
        if (r == nullptr)
            return 0;
        r->llSpaceLeft = m->SpaceLeft;
        r->llSpaceUsed = m->SpaceUsed;
        r->pszGroup = dup(m->Group);
        r->pszLogicalId = dup(m->LogicalId);
        r->pszOffsiteLocation = dup(m->OffsiteLocation);
        r->pszMediaType = dup(m->MediaType);
        r->lSegmentCount = m->SegmentCount;
        r->lBlockSize = m->BlockSize;
        r->lTapeFormat = m->TapeFormat;
        r->bReuse = m->Reuse;
        r->bUnavailable = m->Unavailable;
        r->bReadOnly = m->ReadOnly;
        r->bNeedsToBeImported = m->NeedsToBeImported;
        r->bNeedsToBeRecovered = m->NeedsToBeRecovered;
        r->bUnusable = m->Unusable;
        r->bUseLast = m->UseLast;
        // Media without a statistics object are still listed, with these fields left as the new
        // record has them.
        if (MedMgrMediaStatsO* s = m->Statistics; s != nullptr) {
            r->llBytesWritten = s->bytesWritten;
            r->llBytesRead = s->bytesRead;
            // Readers find these counts by position, so the order is part of the record's layout.
            // The copy is six 32-bit values, 24 bytes, which alStatistics must have room for.
            const int32_t words[6] = {s->timesInitialised, s->readErrors,   s->writeErrors,
                                      s->dateLastWritten,  s->dateLastRead, s->importTime};
            memcpy(r->alStatistics, words, sizeof words);
        }
        append(out, r);
    }
    return 1;
}

/* replyWith - answer of the given kind: cookie, success and the list (taken) */
void replyWith(MsgMessageO* message, int32_t type, uint32_t magic, const char* format, int32_t cookie,
               int32_t success, ListO* list) {
    hv::ScopedObject<MedGetListReplyO> reply;
    // The list was handed over by the caller, so it has to be released here when there is no reply
    // to carry it. Nothing is sent in that case.
    if (!ObjCreate(reply.out(), MedGetListReplyO, magic, format, MemGetDefaultPoolId())) {
        ObjRelease(&list);
        return;
    }
    reply.p->lCookie = cookie;
    reply.p->bSuccess = success;
    // From here the list belongs to the reply and goes with it when the scoped object ends; it
    // must not be released separately. It may be null in a failure answer.
    reply.p->oList = list;
    MedSendReply(message, type, reply.p);
}

/* storageRecord - the record of one slot or port: its numbers, state, library and media */
template <typename R>
R* storageRecord(TreeNodeO* node, ChangerWalk* walk, uint32_t magic, const char* format, bool port) {
    // Shared by slots and ports. The caller owns the record returned until it appends it; null
    // means that the node has no item or the record could not be created.
    MedMgrItemO* item = MedDevTreeItem(node);
    auto* r = newRecord<R>(magic, format);
    if (item == nullptr || r == nullptr) {
        ObjRelease(&r);
        return nullptr;
    }
    MedMgrItemO* media = storedMedia(node);
    r->lNumber = item->lNumber;
    r->lElementAddress = item->lElementAddress;
    r->lNumberAgain = item->lNumber;
    r->lState = storageState(item, media, port);
    r->uLibraryId = walk->library;
    if (media != nullptr) {
        // The barcode item is added only when there is media, so its absence also tells a reader
        // that the place holds none. Ports use the same slot barcode magic as slots do.
        r->uMediaId = media->uMediaId;
        addBarcodeItem(&r->oExtensions, MED_SLOT_INFO_BARCODE_MAGIC, MED_SLOT_INFO_BARCODE_FORMAT,
                       media->pszBarcode);
    } else {
        // The id is marked invalid explicitly, so that an empty place cannot be taken for one
        // holding some media.
        UniqueInvalidate(&r->uMediaId);
    }
    return r;
}

} // namespace

// Null is returned only when the reply object itself cannot be created. Later failures return the
// reply with its cookie but without bSuccess or a list, so the requester still gets an answer. The
// caller owns the result.
MedGetListReplyO* MedMgrBuildMediaListReply(int32_t cookie) {
    MedGetListReplyO* reply =
        newRecord<MedGetListReplyO>(MED_GET_MEDIA_LIST_REPLY_MAGIC, MED_GET_MEDIA_LIST_REPLY_FORMAT);
    if (reply == nullptr)
        return nullptr;
    reply->lCookie = cookie;
    // The scoped object releases the database's records on each of the returns below.
    hv::ScopedObject<ListO> records;
    records.p = ListNewFromPool(0, MemGetDefaultPoolId());
    if (MedDbGetMediaList(records.p) != 1) {
        ModuleTrace(8, 1, TRACE_ALWAYS,
                    "Failed to get internal media list for building reply to 'get media list' message");
        return reply;
    }
    // An empty database is not a failure: the reply then carries success and an empty list.
    if (records.p->count == 0)
        ModuleTrace(9, 0, TRACE_NORMAL, "Internal media list has no records");
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    // A partly converted list is dropped as a whole, so a list that is sent covers all records
    // fetched.
    if (convertMedia(list, records.p) != 1) {
        ObjRelease(&list);
        return reply;
    }
    reply->bSuccess = 1;
    reply->oList = list;
    return reply;
}

extern "C" {

// Builds one drive's record, setting defaults first and then overwriting what the description,
// statistics, bay and held media can supply. A drive that lacks some of these is listed all the
// same. A result of 0 means a missing item, list or record.
int32_t MedBuildDriveInfoListCB(void* context, TreeNodeO* drive) {
    auto* out = static_cast<ListO*>(context);
    MedMgrItemO* item = MedDevTreeItem(drive);
    auto* r = newRecord<MedDriveInfoO>(MED_DRIVE_INFO_MAGIC, MED_DRIVE_INFO_FORMAT);
    if (item == nullptr || r == nullptr || out == nullptr) {
        ObjRelease(&r);
        return 0;
    }
    TreeNodeO* bayNode = nullptr;
    TreeNodeO* libNode = nullptr;
    // The library is looked up from the bay, not from the drive, so a drive for which no bay node
    // is found has no library either.
    MedMgrItemO* bay =
        MedDevTreeParentNode(&bayNode, drive, MEDMGR_KIND_BAY) == 1 ? MedDevTreeItem(bayNode) : nullptr;
    MedMgrItemO* lib =
        bayNode != nullptr && MedDevTreeParentNode(&libNode, bayNode, MEDMGR_MASK_CHANGERS) == 1
            ? MedDevTreeItem(libNode)
            : nullptr;
    r->lStatus = item->lStatus;
    r->uItemId = item->uItemId;
    // Placeholders keep these texts from being null when there is no description or library. Each
    // one is freed before its real value is stored.
    for (char** text : {&r->pszName, &r->pszProduct, &r->pszVendor, &r->pszMachine, &r->pszLibrary})
        *text = dup("");
    r->pszCompression = dup("N/A");
    r->bLockMemory = 1;
    r->bShortReads = 1;
    r->bCompressData = 1;
    if (DevMgrDevFdO* d = devFdOf(item); d != nullptr) {
        MemFree(&r->pszName);
        MemFree(&r->pszMachine);
        r->pszName = dup(d->pszName);
        r->pszMachine = dup(d->pszMachine);
        // Vendor, product and options are filled only if the kind part really is a DRIVE_FD;
        // otherwise the defaults above stand.
        if (KindFdView* k = kindFd(d, DRIVE_FD_MAGIC); k != nullptr) {
            MemFree(&r->pszProduct);
            MemFree(&r->pszVendor);
            r->pszProduct = dup(k->product);
            r->pszVendor = dup(k->vendor);
            readOptions(r, d->oOptions);
        }
        readDriveStatistics(r, item, hv::orNull(d->pszName));
    }
    readBayStatistics(r, bay);
    readHeldMedia(r, drive);
    // This field has no placeholder, so it is set once without freeing.
    r->pszBay = dup(bay != nullptr ? MedUtilGetItemName(bay) : "");
    if (lib != nullptr) {
        // Standalone drives sit under a changer node too, but one without a device description.
        // They get 0 here, while the changer type and library name are still taken from that node.
        r->bInLibrary = devFdOf(lib) != nullptr ? 1 : 0;
        r->lChangerType = lib->lChangerType;
        MemFree(&r->pszLibrary);
        r->pszLibrary = dup(MedUtilGetItemName(lib));
    }
    append(out, r);
    return 1;
}

// The walk's result is passed on, so unlike the slot and port lists this one can report failure.
int32_t MedMgrGetDriveInfoList(ListO** out) {
    return buildList(out, [](ListO* list) {
        return MedDevTreeWalkDrives(nullptr, MedBuildDriveInfoListCB, list, MEDMGR_MASK_DRIVES);
    });
}

// The context is a plain int32_t counter that is only added to, so its owner sets the starting
// value. Returning 1 for media that are not blank as well lets the count cover the whole library.
int32_t MedMgrCountBlankMedia(void* context, TreeNodeO* media) {
    MedMgrItemO* item = MedDevTreeItem(media);
    if (item != nullptr && item->lMediaStatus == MEDMGR_MEDIA_BLANK)
        ++*static_cast<int32_t*>(context);
    return 1;
}

int32_t MedMgrBuildChangerInfo(void* context, TreeNodeO* changer) {
    MedMgrItemO* item = MedDevTreeItem(changer);
    DevMgrDevFdO* d = devFdOf(item);
    if (d == nullptr)
        return 1; /* the container of standalone drives */
    auto* r = newRecord<MedLibInfoO>(MED_LIB_INFO_MAGIC, MED_LIB_INFO_FORMAT);
    auto* blank = newRecord<MedLibInfoNumBlkO>(MED_LIB_INFO_NUMBLK_MAGIC, MED_LIB_INFO_NUMBLK_FORMAT);
    // Both objects are made before anything is filled in, so one failure path can release
    // whichever of them exists.
    if (r == nullptr || blank == nullptr) {
        ObjRelease(&r);
        ObjRelease(&blank);
        return 0;
    }
    r->uItemId = item->uItemId;
    r->pszName = dup(d->pszName);
    KindFdView* k = kindFd(d, CHG_FD_MAGIC);
    r->pszProduct = dup(k != nullptr ? k->product : "");
    r->pszVendor = dup(k != nullptr ? k->vendor : "");
    r->pszMachine = dup(d->pszMachine);
    r->lStatus = item->lStatus;
    r->lChangerType = item->lChangerType;
    r->lDoorState = item->lDoorState;
    r->lLabelFormat = item->lLabelFormat;
    // The count is written straight into the extension object, and is complete before that object
    // is attached to the record.
    MedDevTreeWalkMedia(changer, MedMgrCountBlankMedia, &blank->lBlank, MEDMGR_KIND_MEDIA);
    ListSetExtensionItem(&r->oExtensions, blank);
    ObjRelease(&blank);
    append(static_cast<ListO*>(context), r);
    return 1;
}

int32_t MedMgrGetChangerInfoList(ListO** out) {
    return buildList(out, [](ListO* list) {
        return MedDevTreeWalkChangers(MedMgrBuildChangerInfo, list, MEDMGR_MASK_CHANGERS);
    });
}

// Needs a ChangerWalk as context, not a bare list, so it can only be used below a changer callback
// that prepares one.
int32_t MedMgrBuildSlotInfo(void* context, TreeNodeO* slot) {
    auto* walk = static_cast<ChangerWalk*>(context);
    auto* r = storageRecord<MedSlotInfoO>(slot, walk, MED_SLOT_INFO_MAGIC, MED_SLOT_INFO_FORMAT, false);
    if (r == nullptr)
        return 0;
    append(walk->out, r);
    return 1;
}

int32_t MedMgrBuildChangerSlotInfo(void* context, TreeNodeO* changer) {
    // The library id is read once per changer and stamped on every record of the walk below.
    ChangerWalk walk{static_cast<ListO*>(context), MedDevTreeItem(changer)->uItemId};
    return MedDevTreeWalkSlots(changer, MedMgrBuildSlotInfo, &walk, MEDMGR_MASK_SLOTS);
}

// The result of the walk is not passed on: given a valid out, this returns 1 even if the list is
// empty or a callback returned 0.
int32_t MedMgrGetSlotInfoList(ListO** out) {
    return buildList(out, [](ListO* list) {
        MedDevTreeWalkChangers(MedMgrBuildChangerSlotInfo, list, MEDMGR_MASK_CHANGERS);
        return 1;
    });
}

int32_t MedMgrBuildEEPortInfo(void* context, TreeNodeO* port) {
    auto* walk = static_cast<ChangerWalk*>(context);
    auto* r = storageRecord<MedEEPortInfoO>(port, walk, MED_ENTRY_EXIT_PORT_INFO_MAGIC,
                                            MED_ENTRY_EXIT_PORT_INFO_FORMAT, true);
    if (r == nullptr)
        return 0;
    // The item is known to exist here, since storageRecord gives null for a node without one.
    r->pszName = dup(MedUtilGetItemName(MedDevTreeItem(port)));
    append(walk->out, r);
    return 1;
}

int32_t MedMgrBuildChangerEEPortInfo(void* context, TreeNodeO* changer) {
    ChangerWalk walk{static_cast<ListO*>(context), MedDevTreeItem(changer)->uItemId};
    return MedDevTreeWalkPorts(changer, MedMgrBuildEEPortInfo, &walk, MEDMGR_MASK_PORTS);
}

int32_t MedMgrGetEEPortInfoList(ListO** out) {
    return buildList(out, [](ListO* list) {
        MedDevTreeWalkChangers(MedMgrBuildChangerEEPortInfo, list, MEDMGR_MASK_CHANGERS);
        return 1;
    });
}

void MedMgrHandleGetDriveInfoListMsg(MsgMessageO* message) {
    ModuleTrace(5, 0, TRACE_NORMAL, "At GetDriveInfoList handler");
    // A request with the wrong body is dropped without an answer, whereas the slot and port
    // handlers below send a null reply.
    if (message == nullptr || !ObjCheckType(message->body, MED_GET_DRIVE_INFO_LIST_REQUEST_MAGIC))
        return;
    // The cookie is returned unchanged so that the requester can match the answer to its request.
    int32_t cookie = static_cast<MedGetListRequestO*>(message->body)->lCookie;
    ListO* list = nullptr;
    int32_t success = 0;
    if (MedMgrGetDriveInfoList(&list) == 1) {
        ModuleTrace(6, 0, TRACE_NORMAL, "Dev tree walk success");
        success = 1;
    } else {
        // A partly built list is not sent. The pointer is still passed to replyWith, so the
        // failure answer counts on ObjRelease leaving it null.
        ObjRelease(&list);
    }
    replyWith(message, MMGR_GET_DRIVE_INFO_LIST_REPLY_MSG, MED_GET_DRIVE_INFO_LIST_REPLY_MAGIC,
              MED_GET_DRIVE_INFO_LIST_REPLY_FORMAT, cookie, success, list);
    ModuleTrace(7, 0, TRACE_NORMAL, "Sent dev info list reply");
}

void MedMgrHandleGetMediaListMsg(MsgMessageO* message) {
    if (message == nullptr || !ObjCheckType(message->body, MED_GET_MEDIA_LIST_REQUEST_MAGIC))
        return;
    hv::ScopedObject<MedGetListReplyO> reply;
    reply.p = MedMgrBuildMediaListReply(static_cast<MedGetListRequestO*>(message->body)->lCookie);
    // No reply object means no answer is sent; every other failure has already been written into
    // the reply as a missing success flag.
    if (reply.p != nullptr)
        MedSendReply(message, MMGR_GET_MEDIA_LIST_REPLY_MSG, reply.p);
    ModuleTrace(10, 0, TRACE_NORMAL, "Sent get media list reply message");
}

void MedHandleGetSlotListMsg(MsgMessageO* message) {
    ModuleTrace(11, 0, TRACE_NORMAL, "At GetSlotList handler");
    ModuleTrace(12, 0, TRACE_VERBOSE, "Get the object...");
    if (message == nullptr || !ObjCheckType(message->body, MED_GET_SLOT_LIST_REQUEST_MAGIC)) {
        ModuleTrace(13, 1, TRACE_ALWAYS, "MedHandleGetSlotListMsg - Failed to get object from the message");
        // A body of the wrong type is answered with a null object, so the requester is not left
        // waiting.
        MedSendReply(message, MMGR_GET_SLOT_LIST_REPLY_MSG, nullptr);
        return;
    }
    ModuleTrace(14, 0, TRACE_VERBOSE, "Create the reply...");
    ModuleTrace(15, 0, TRACE_VERBOSE, "Traverse the tree...");
    ListO* list = nullptr;
    MedMgrGetSlotInfoList(&list);
    ModuleTrace(16, 0, TRACE_NORMAL, "Slot list built success");
    // The cookie is fixed at 0 and success at 1, so a device tree without slots shows up as an
    // empty list, not as a failure.
    replyWith(message, MMGR_GET_SLOT_LIST_REPLY_MSG, MED_GET_SLOT_LIST_REPLY_MAGIC,
              MED_GET_SLOT_LIST_REPLY_FORMAT, 0, 1, list);
    ModuleTrace(17, 0, TRACE_NORMAL, "Sent slot info list reply");
}

void MedHandleGetEEPortListMsg(MsgMessageO* message) {
    ModuleTrace(18, 0, TRACE_NORMAL, "At GetEntryExitPortList handler");
    ModuleTrace(19, 0, TRACE_VERBOSE, "Get the object from the message..");
    if (message == nullptr || !ObjCheckType(message->body, MED_GET_ENTRY_EXIT_PORT_LIST_REQUEST_MAGIC)) {
        ModuleTrace(20, 1, TRACE_ALWAYS, "MedHandleGetSlotListMsg - Failed to get object from the message");
        MedSendReply(message, MMGR_GET_ENTRY_EXIT_PORT_LIST_REPLY_MSG, nullptr);
        return;
    }
    ModuleTrace(21, 0, TRACE_VERBOSE, "Create the reply object...");
    ModuleTrace(22, 0, TRACE_VERBOSE, "Traverse the device tree...");
    ListO* list = nullptr;
    MedMgrGetEEPortInfoList(&list);
    ModuleTrace(23, 0, TRACE_NORMAL, "Entry/Exit Port list built success");
    // As with slots, cookie and success are constants here, and replyWith takes over the list.
    replyWith(message, MMGR_GET_ENTRY_EXIT_PORT_LIST_REPLY_MSG, MED_GET_ENTRY_EXIT_PORT_LIST_REPLY_MAGIC,
              MED_GET_ENTRY_EXIT_PORT_LIST_REPLY_FORMAT, 0, 1, list);
    ModuleTrace(24, 0, TRACE_NORMAL, "Sent entry exit port list reply");
}

} /* extern "C" */
