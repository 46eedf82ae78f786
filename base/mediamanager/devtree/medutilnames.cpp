/*
 * NAME
 *      medutilnames - names, display texts and lookups over the device tree, and the
 *      Media records cached on media items
 *
 * DESCRIPTION
 *      An item's display name is its "Data" stanza's "Item Name" when set, else its own
 *      name. Device names are compared without case; labels, barcodes and library names
 *      exactly. With mediamgr.cfg [Performance] "Cache Media Data" on, a media item keeps
 *      the Media record it first read in oMediaCache (bMediaCached set); with it off every
 *      read goes to the database and any cached record is dropped.
 */
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "core/cfg.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/stnz.h"
#include "core/stnzoption.h"
#include "core/strbase.h"
#include "core/timeconv.h"
#include "core/treewalk.h"
#include "database.h"
#include "devtree.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "medutil.h"
#include "plugin/plgpath.h"

// Turns device tree items into display names and status texts, finds tree nodes by name, barcode,
// number or media id, and reads and writes Media records through a cache kept on each item. Most
// lookups pair a small match callback with a MedDevTree search and pass the wanted value through
// the callback's untyped context. Many answers depend on the changer at the root of a node's
// branch, which MedUtilChangerOf finds by climbing the parents. Several functions return a static
// buffer, so a result must be used or copied before the same function runs again. A record
// obtained from MedUtilGetMediaData carries a reference that the caller has to release.
HV_TRACE_MODULE("MEDIAMGR")

namespace {

// Raised by MedUtilDeviceTreeChanged and not reset here. It counts reported changes, so one rename
// can raise it without saying which item changed.
int32_t gChangeCount = 0;

MedMgrItemO* itemOf(TreeNodeO* node) {
    return MedDevTreeItem(node);
}

// Guards the entry points that take a bare item pointer: null and objects of another type both
// fail, so the fields are read only after the magic number matched.
bool isItem(const void* item) {
    return item != nullptr && ObjCheckType(item, MEDMGR_ITEM_MAGIC);
}

// Writes into the caller's buffer and returns it, so the result lives as long as that buffer. The
// name functions pass their own static one.
const char* unknownNumber(char* buffer, size_t size, long value) {
    snprintf(buffer, size, "Unknown %ld", value);
    return buffer;
}

// The copy comes from the default memory pool and is given back with MemFree, as the item setters
// below do when they replace a text.
char* newString(const char* text) {
    return StrDuplicateIntoPool(text, MemGetDefaultPoolId());
}

// Reads mediamgr.cfg at each call, so callers do not hold a setting over time. Both the start
// value and the default are 0, which makes a missing key count as off.
bool configFlag(const char* title, const char* key) {
    int32_t value = 0;
    CfgGetBoolean(&value, "mediamgr.cfg", title, key, 0);
    return value != 0;
}

// Two null pointers are not the same here. MedUtilSetItemText therefore tests the case where both
// are null by itself.
bool same(const char* a, const char* b) {
    return a != nullptr && b != nullptr && strcmp(a, b) == 0;
}

// Context for matchText. It only borrows the text pointer, which is enough because the searches
// run while the caller's string is still in scope.
struct TextSearch {
    const char* text;
    bool ignoreCase;
    int field; /* 0 own name, 1 barcode */
};

int32_t matchText(void* context, TreeNodeO* node) {
    auto* s = static_cast<TextSearch*>(context);
    MedMgrItemO* item = itemOf(node);
    const char* value = s->field == 0 ? item->head.text : item->pszBarcode;
    // An item without a name or barcode matches nothing, not even an empty search text.
    if (value == nullptr)
        return 0;
    return s->ignoreCase ? strcasecmp(value, s->text) == 0 : strcmp(value, s->text) == 0;
}

// The kind is tested before the id, so an item of another kind cannot match even when its uMediaId
// holds the same bytes.
int32_t matchMid(void* context, TreeNodeO* node) {
    MedMgrItemO* item = itemOf(node);
    return item->lKindBit == MEDMGR_KIND_MEDIA &&
           UniqueEqual(&item->uMediaId, static_cast<UniqueT*>(context));
}

// Compares lNumber, which serves as the slot number in slot searches and as the position in bay
// searches. The element address is a separate field with its own callback.
int32_t matchNumber(void* context, TreeNodeO* node) {
    return itemOf(node)->lNumber == *static_cast<int32_t*>(context);
}

int32_t matchElement(void* context, TreeNodeO* node) {
    return itemOf(node)->lElementAddress == *static_cast<int32_t*>(context);
}

// The context is a bool. False accepts any online drive; true also demands lLock 0, so both
// positive and negative lock values rule a drive out.
int32_t matchOnline(void* context, TreeNodeO* node) {
    MedMgrItemO* item = itemOf(node);
    bool unlocked = *static_cast<bool*>(context);
    return item->lStatus == MEDMGR_STATUS_ONLINE && (!unlocked || item->lLock == 0);
}

// Returns the list still owned by the changer's device descriptor, so it must not be released.
// Null covers a missing item, a missing or wrongly typed descriptor and a missing list, which lets
// libraryOption treat them all as option not set.
ListO* optionsOf(TreeNodeO* changer) {
    MedMgrItemO* item = itemOf(changer);
    if (item == nullptr || item->oDevFd == nullptr || !ObjCheckType(item->oDevFd, DEVMGR_DEVFD_MAGIC))
        return nullptr;
    ListO* options = static_cast<DevMgrDevFdO*>(item->oDevFd)->oOptions;
    return options != nullptr && ObjCheckType(options, LIST_MAGIC) ? options : nullptr;
}

bool libraryOption(TreeNodeO* changer, const char* key) {
    int32_t value = 0;
    ListO* options = optionsOf(changer);
    if (options != nullptr)
        StnzOptionGetBoolean(&value, options, "Library", key, 0);
    return value != 0;
}

// Clears the flag even when no record was held, so the next cached read goes back to the database.
void dropCache(MedMgrItemO* item) {
    if (item->oMediaCache != nullptr)
        ObjRelease(&item->oMediaCache);
    item->bMediaCached = 0;
}

// Takes a reference of its own, so the caller keeps the one it came with and still has to release
// it. A null record just empties the cache.
void keepCache(MedMgrItemO* item, MedMgrMediaO* record) {
    // The old reference goes before the new one is taken. If record is already the cached object,
    // only the caller's own reference keeps it alive between these two steps, so the caller must
    // hold one.
    dropCache(item);
    if (record == nullptr)
        return;
    ObjIncRefCount(record);
    item->oMediaCache = record;
    item->bMediaCached = 1;
}

} // namespace

extern "C" {

/* ---- Name tables ---- */

const char* MedUtilMediaStatusName(int32_t status) {
    // Status numbers start at 1 and the table at 0, hence the shift: status 2 gives names[1],
    // "Blank". Status 0 and anything above 12 give "Invalid". A new status needs both a table
    // entry and a higher upper bound.
    static const char* const names[] = {"Unknown",  "Valid",    "Blank",   "Bad",   "Other", "DupBarcode",
                                        "Unusable", "Cleaning", "Hv5Unix", "Hv5NT", "ANSI",  "Offline"};
    return status >= 1 && status <= 12 ? names[status - 1] : "Invalid";
}

// Works on the item class number, not on lKind, which MedUtilItemKindName handles. Known classes
// return constant strings; only an unlisted number is formatted into the static buffer, where the
// next unlisted one overwrites it.
const char* MedUtilDeviceTypeName(int32_t itemClass) {
    static char buffer[80];
    switch (itemClass) {
    case 1005150:
        return "Out Port";
    case 1005010:
        return "Manual Changer";
    case 1005020:
        return "Robot Changer";
    case 1005021:
        return "ACSLS";
    case 1005100:
        return "Null";
    case 1005111:
    case 1005112:
        return "Tape";
    case 1005121:
    case 1005122:
        return "Disk";
    case 1005130:
        return "Optical";
    case 1005140:
        return "Slot";
    case 1005160:
        return "In Port";
    case 1005170:
        return "Entry/Eixt Port";
    case 1005171:
        return "Bay";
    case 1005172:
    case 1005173:
        return "Shared Drive";
    case 1005200:
        return "Unknown Media";
    case 1005210:
        return "Tape Media";
    case 1005211:
        return "Worm Tape Media";
    case 1005220:
        return "Disk Media";
    case 1005230:
        return "Optical Media";
    case 1005300:
        return "Media Request";
    default:
        return unknownNumber(buffer, sizeof buffer, itemClass);
    }
}

// Zero and the small negative values are named lock states, while a positive value is shown as a
// batch number. For example -5 gives "MEDMGR_BATCH_LABEL_LOCK", 42 gives "Batch 42" and -9 gives
// "Unknown -9".
const char* MedUtilBatchLockName(int32_t lock) {
    static char buffer[80];
    static const char* const names[] = {
        "MEDMGR_BATCH_UNLOCKED",          "MEDMGR_BATCH_SLOT_LOCK",  "MEDMGR_BATCH_CALLBACK_LOCK",
        "MEDMGR_BATCH_SOFT_SESSION_LOCK", "MEDMGR_BATCH_BLANK_LOCK", "MEDMGR_BATCH_LABEL_LOCK",
        "MEDMGR_BATCH_ASF_LOCK",          "MEDMGR_BATCH_SCAN_LOCK",  "MEDMGR_BATCH_HARD_SESSION_LOCK"};
    // The range test comes before the negation, so the index stays within the nine entries, 0 to
    // 8.
    if (lock <= 0 && lock >= -8)
        return names[-lock];
    if (lock > 0) {
        snprintf(buffer, sizeof buffer, "Batch %ld", long(lock));
        return buffer;
    }
    return unknownNumber(buffer, sizeof buffer, lock);
}

const char* MedUtilItemKindName(int32_t kind) {
    static char buffer[80];
    // Entry 0 is only a placeholder that lets the kind serve as the index. The range test below
    // starts at 1, so the null is not returned.
    static const char* const names[] = {nullptr,         "Drive",    "Changer", "Slot", "Entry/Exit Port",
                                        "In Port",       "Out Port", "Media",   "Bay",  "Cleaning Slot",
                                        "Cleaning Media"};
    if (kind >= 1 && kind <= 10)
        return names[kind];
    // Kind 12 lies apart from the table because 11 has no name; 11 falls through and gives
    // "Unknown 11".
    if (kind == 12)
        return "NDMP Master";
    return unknownNumber(buffer, sizeof buffer, kind);
}

// Returns 0 and leaves *out alone when out is null or the item is not valid. Otherwise *out
// receives a fresh pool copy that the caller owns, even for the fixed words.
int32_t MedUtilGetBarcodeString(char** out, MedMgrItemO* item) {
    if (out == nullptr || !isItem(item))
        return 0;
    const char* text;
    switch (item->lBarcodeState) {
    case 1:
        text = "NONE";
        break;
    // In these two states the item's own barcode text is shown. It may be null, so it goes through
    // hv::orNull before being copied.
    case 2:
    case 6:
        text = hv::orNull(item->pszBarcode);
        break;
    case 3:
        text = "INVALID";
        break;
    case 4:
        text = "Unavailabel";
        break;
    case 5:
        text = "UNKNOWN";
        break;
    default:
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "The default value was allocated for the barcode");
        text = "UNDETERMINED";
    }
    *out = newString(text);
    ModuleTrace(2, 0, TRACE_LIBVERBOSE, "The barcode value is %s", *out);
    return 1;
}

// Door and port states are reported only while the library is online. An offline library gives
// "OFFLINE" whatever lDoorState says, and any other status returns 0 without setting *out.
int32_t MedUtilLibraryStatusString(char** out, MedMgrItemO* item) {
    if (out == nullptr || !isItem(item))
        return 0;
    // Indexed by lDoorState, 0 to 11. States 2 and 3 share a text, as do 6 and 7, so the text
    // cannot be turned back into the state.
    static const char* const doors[] = {"UNKNOWN",
                                        "ONLINE",
                                        "DOOR BEING OPENED",
                                        "DOOR BEING OPENED",
                                        "DOOR OPEN",
                                        "DOOR BEING CLOSED",
                                        "ENTRY/EXIT PORT BEING OPENED",
                                        "ENTRY/EXIT PORT BEING OPENED",
                                        "ENTRY/EXIT PORT OPEN",
                                        "ENTRY/EXIT PORT EXTENDED",
                                        "ENTRY/EXIT PORT BEING CLOSED",
                                        "ENTRY/EXIT PORT BEING CLOSED WITH CLEANING MEDIA"};
    const char* text;
    if (item->lStatus == MEDMGR_STATUS_ONLINE)
        text = item->lDoorState >= 0 && item->lDoorState <= 11 ? doors[item->lDoorState] : "UNDETERMINED";
    else if (item->lStatus == MEDMGR_STATUS_OFFLINE)
        text = "OFFLINE";
    else
        return 0;
    *out = newString(text);
    ModuleTrace(3, 0, TRACE_LIBVERBOSE, "The library status value is %s", *out);
    return 1;
}

int32_t MedUtilDriveStatusString(char** out, MedMgrItemO* item) {
    if (out == nullptr || !isItem(item))
        return 0;
    // Indexed by lStatus, 0 to 12. A status outside the table gives "UNKNOWN", the same text as
    // status 4, so callers cannot tell the two apart from the string.
    static const char* const names[] = {
        "NONE",    "UNAVAILABLE", "ONLINE",   "OFFLINE",        "UNKNOWN",       "BAD",          "RESTARTING",
        "BLOCKED", "AVAILABLE",   "UNMAPPED", "FORCED OFFLINE", "FORCED ONLINE", "FORCED UNLOAD"};
    int32_t s = item->lStatus;
    *out = newString(s >= 0 && s <= 12 ? names[s] : "UNKNOWN");
    return 1;
}

// Stores the status and rebuilds the item's own name from it. A name set through
// MedUtilSetItemName lives in the stanza and is left as it is, so it still wins in
// MedUtilGetItemName afterwards. Items that are not media or cleaning media are ignored.
void MediaUtilSetMediaItemName(MedMgrItemO* item, int32_t status) {
    if (!isItem(item) || (item->lKind != MEDMGR_ITEM_MEDIA && item->lKind != MEDMGR_ITEM_CLEANING_MEDIA))
        return;
    ModuleTrace(4, 0, TRACE_LIBVERBOSE, "MediaUtilSetMediaItemName(%p, %ld) %s", (void*)item, long(status),
                hv::orNull(item->head.text));
    MedUtilDeviceTreeChanged();
    item->lMediaStatus = status;
    std::string name;
    MedMgrMediaO* media = nullptr;
    switch (status) {
    case MEDMGR_MEDIA_VALID:
        // The kind is checked first because MedUtilGetMediaData calls ProcCrash for anything but
        // ordinary media. Cleaning media, and media without a database record, are therefore named
        // "FOREIGN".
        if (item->lKind == MEDMGR_ITEM_MEDIA && MedUtilGetMediaData(&media, item)) {
            name = media->NeedsToBeImported ? LocaleGetStaticString("FOREIGN: ", 2434) : "";
            // LogicalId is a fixed-size array that may be filled without a terminator, so the
            // length is bounded by the array size rather than found with strlen.
            name += std::string(media->LogicalId, strnlen(media->LogicalId, sizeof media->LogicalId));
        } else {
            name = LocaleGetStaticString("FOREIGN", 2435);
        }
        break;
    case MEDMGR_MEDIA_BLANK:
        name = LocaleGetStaticString("BLANK", 2426);
        break;
    case MEDMGR_MEDIA_BAD:
        name = LocaleGetStaticString("BAD", 2427);
        break;
    case MEDMGR_MEDIA_OTHER:
        name = LocaleGetStaticString("OTHER", 2428);
        break;
    case MEDMGR_MEDIA_UNUSABLE:
        if (item->lKind == MEDMGR_ITEM_MEDIA && MedUtilGetMediaData(&media, item)) {
            name = std::string(LocaleGetStaticString("UNUSABLE: ", 2429)) +
                   std::string(media->LogicalId, strnlen(media->LogicalId, sizeof media->LogicalId));
            // With caching on, media is the same object the item holds, so the mark shows in the
            // cache at once. The update then writes it to the database, and the reference held
            // here keeps the record alive while keepCache swaps it for itself.
            media->Unusable = 1;
            MedUtilUpdateMediaData(item, media);
        } else {
            name = LocaleGetStaticString("UNUSABLE", 2430);
        }
        break;
    // lCapacity is read as the number of cleanings left: 0 or less is exhausted, 1 has its own
    // singular text, and 3 gives "CLEANING MEDIA: 3 Lives Left".
    case MEDMGR_MEDIA_CLEANING: {
        char text[256];
        if (item->lCapacity < 1)
            snprintf(text, sizeof text, "%s", LocaleGetStaticString("CLEANING MEDIA: Exhausted", 2431));
        else if (item->lCapacity == 1)
            snprintf(text, sizeof text, "%s", LocaleGetStaticString("CLEANING MEDIA: 1 Life Left", 2432));
        else
            snprintf(text, sizeof text, LocaleGetStaticString("CLEANING MEDIA: %ld Lives Left", 2433),
                     long(item->lCapacity));
        name = text;
        break;
    }
    case MEDMGR_MEDIA_OLD_UNIX:
        name = LocaleGetStaticString("Halvoren5 Unix", 2423);
        break;
    case MEDMGR_MEDIA_OLD_NT:
        name = LocaleGetStaticString("Halvoren5 NT", 2424);
        break;
    // For this status the media id holds text instead of a binary id. At most six bytes are used,
    // fewer if a zero byte comes earlier, because the id need not be terminated there.
    case MEDMGR_MEDIA_ANSI:
        name = std::string(LocaleGetStaticString("ANSI: ", 2425)) +
               std::string(reinterpret_cast<const char*>(item->uMediaId.bytes),
                           strnlen(reinterpret_cast<const char*>(item->uMediaId.bytes), 6));
        break;
    // An unlisted status is stored as unknown rather than as given. The media id is invalidated
    // too, so the item can no longer be found through the Mid lookups, which turn invalid ids
    // away.
    default:
        item->lMediaStatus = MEDMGR_MEDIA_UNKNOWN;
        UniqueInvalidate(&item->uMediaId);
        name = LocaleGetStaticString("UNKNOWN", 2436);
    }
    // Only the valid and unusable cases can have set media. This releases the reference they
    // received; the name is already a copy and does not depend on the record.
    if (media != nullptr)
        ObjRelease(&media);
    MedUtilSetItemOwnName(item, name.c_str());
    ModuleTrace(5, 0, TRACE_LIBVERBOSE, "oMediaItem at %p status %ld Mid %s", (void*)item,
                long(item->lMediaStatus), hv::orNull(UniqueToString(&item->uMediaId)));
}

/* ---- Item names and texts ---- */

int32_t MedUtilSetItemName(MedMgrItemO* item, const char* name) {
    // Sets the "Item Name" that overrides the item's own name, creating the stanza on first use. A
    // null name is stored as an empty string, which MedUtilGetItemName skips, so passing null
    // brings the own name back. The change count is not raised here; a caller that needs it must
    // do so.
    if (!isItem(item)) {
        ModuleTrace(6, 0, TRACE_ALWAYS, "Not a MedMgrItemO");
        return 0;
    }
    ModuleTrace(7, 0, TRACE_LIBVERBOSE, "MedUtilSetItemName(%p, '%s')", (void*)item, hv::orNull(name));
    if (item->head.stanza == nullptr && !StnzCreate(&item->head.stanza, nullptr, "Data", 4)) {
        ModuleTrace(8, 0, TRACE_ALWAYS, "Failed to create 'Data' stanza");
        return 0;
    }
    if (!StnzSetKeywordFromString(&item->head.stanza, "Item Name", name != nullptr ? name : "", 1)) {
        ModuleTrace(9, 0, TRACE_ALWAYS, "Failed to 'Item Name' Value to '%s'", hv::orNull(name));
        return 0;
    }
    return 1;
}

// The result belongs to the item and is not a copy. It can dangle once the name is replaced, since
// MedUtilSetItemOwnName frees the old text, so keep a copy if the item may be renamed. It does not
// return null: the last resort is a localized "(null)".
const char* MedUtilGetItemName(MedMgrItemO* item) {
    if (isItem(item) && item->head.stanza != nullptr) {
        StnzKeyT* key = nullptr;
        if (StnzGetKey(&key, item->head.stanza, "Item Name") && key != nullptr) {
            const char* value = StnzKeyValue(key, 1);
            if (value != nullptr && value[0] != '\0')
                return value;
        }
    }
    if (isItem(item) && item->head.text != nullptr)
        return item->head.text;
    return LocaleGetStaticString("(null)", 2399);
}

void MedUtilSetItemOwnName(MedMgrItemO* item, const char* name) {
    if (!isItem(item))
        return;
    // The copy is made before the old text is freed, so name may point into the item's current
    // text.
    char* copy = name != nullptr ? newString(name) : nullptr;
    if (item->head.text != nullptr)
        MemFree(&item->head.text);
    item->head.text = copy;
}

void MedUtilSetItemText(MedMgrItemO* item, const char* text) {
    // Setting the text already there changes nothing and, more to the point, does not raise the
    // change count.
    if (!isItem(item) || same(item->pszBarcode, text) || (item->pszBarcode == nullptr && text == nullptr))
        return;
    // As with the own name, copying before freeing allows text to point into the old barcode.
    char* copy = text != nullptr ? newString(text) : nullptr;
    if (item->pszBarcode != nullptr)
        MemFree(&item->pszBarcode);
    item->pszBarcode = copy;
    // The count is raised only while the "Disable Gui Strings" setting is off. With it on, the
    // barcode still changes but the tree is not reported as changed.
    if (!configFlag("Performance", "Disable Gui Strings"))
        MedUtilDeviceTreeChanged();
}

// Builds name, barcode and media group into one text, leaving out the empty parts. Name "Week1",
// barcode "A001" and group "Daily" give 'Week1' (A001) <Daily>. The read of the group may go to
// the database, so this is not always a cheap call.
const char* MedUtilDescribeMediaItem(MedMgrItemO* item) {
    static char buffer[4096];
    if (!isItem(item) || (item->lKind != MEDMGR_ITEM_MEDIA && item->lKind != MEDMGR_ITEM_CLEANING_MEDIA))
        return "Unknown";
    std::string name = MedUtilGetItemName(item);
    const char* barcode = item->pszBarcode != nullptr ? item->pszBarcode : "";
    std::string group;
    MedMgrMediaO* media = nullptr;
    // The kind test must stay in front: cleaning media is accepted above but would make
    // MedUtilGetMediaData call ProcCrash.
    if (item->lKind == MEDMGR_ITEM_MEDIA && MedUtilGetMediaData(&media, item)) {
        group.assign(media->Group, strnlen(media->Group, sizeof media->Group));
        ObjRelease(&media);
    }
    // A barcode equal to the name is dropped so the same text is not shown twice.
    bool showBarcode = barcode[0] != '\0' && name != barcode;
    if (showBarcode && !group.empty())
        snprintf(buffer, sizeof buffer, "'%s' (%s) <%s>", name.c_str(), barcode, group.c_str());
    else if (showBarcode)
        snprintf(buffer, sizeof buffer, "'%s' (%s)", name.c_str(), barcode);
    else if (!group.empty())
        snprintf(buffer, sizeof buffer, "'%s' <%s>", name.c_str(), group.c_str());
    else
        snprintf(buffer, sizeof buffer, "'%s'", name.c_str());
    return buffer;
}

// An empty string, not null, stands for a missing or wrongly typed record. Job "Nightly" with tag
// "Full" and id 17 gives "Nightly - Full (Saveset 17)" followed by the date.
const char* MedUtilBackupDescription(MedMgrBackupRecordO* record) {
    static char buffer[1024];
    buffer[0] = '\0';
    if (record == nullptr || !ObjCheckType(record, MEDMGR_BACKUP_RECORD_MAGIC))
        return buffer;
    char date[256] = "";
    TimeToNiceDateString(date, sizeof date, record->date);
    const char* saveset = LocaleGetStaticString("Saveset", 2400);
    const char* tag = record->tag;
    if (tag != nullptr && tag[0] != '\0' && strncmp(tag, "TODO", 4) != 0)
        snprintf(buffer, sizeof buffer, "%s - %s (%s %ld) %s", hv::orNull(record->jobName), tag, saveset,
                 long(record->id), date);
    else
        snprintf(buffer, sizeof buffer, "%s (%s %ld) %s", hv::orNull(record->jobName), saveset,
                 long(record->id), date);
    return buffer;
}

// Climbs to the root of the branch and returns it only if its item is a changer. A changer passed
// in returns itself, and a null node or a branch rooted in something else gives null, so callers
// must test the result.
TreeNodeO* MedUtilChangerOf(TreeNodeO* node) {
    TreeNodeO* at = node;
    while (at != nullptr && at->parent != nullptr)
        at = at->parent;
    return at != nullptr && itemOf(at) != nullptr && itemOf(at)->lKind == MEDMGR_ITEM_CHANGER ? at : nullptr;
}

const char* MedUtilNodeDisplayName(TreeNodeO* node) {
    static char buffer[1024];
    MedMgrItemO* item = itemOf(node);
    if (item == nullptr)
        return "";
    TreeNodeO* changer = MedUtilChangerOf(node);
    MedMgrItemO* top = itemOf(changer);
    // The name stands alone for the changer itself, for a node outside any changer and for one in
    // a manual changer. Elsewhere the changer's name comes first, as in "Lib1: Drive 2".
    if (changer == node || top == nullptr || top->lKindBit == MEDMGR_KIND_MANUAL_CHANGER) {
        snprintf(buffer, sizeof buffer, "%s", MedUtilGetItemName(item));
        return buffer;
    }
    // Slots of an ACSLS library are shown under the library's name alone, so different slots there
    // share one display name, which cannot serve as a key.
    if (top->lKindBit == MEDMGR_KIND_ACSLS && (item->lKindBit & MEDMGR_MASK_SLOTS)) {
        snprintf(buffer, sizeof buffer, "%s", MedUtilGetItemName(top));
        return buffer;
    }
    std::string changerName = MedUtilGetItemName(top);
    snprintf(buffer, sizeof buffer, "%s: %s", changerName.c_str(), MedUtilGetItemName(item));
    return buffer;
}

// Gives a lead-in such as "(Lib1) " including the trailing blank, ready to be put before another
// text. Nodes without a changer or in a manual changer give an empty string, so the result can be
// used without a test.
const char* MedUtilChangerPrefix(TreeNodeO* node) {
    static char buffer[1024];
    buffer[0] = '\0';
    MedMgrItemO* top = itemOf(MedUtilChangerOf(node));
    if (top == nullptr || top->lKindBit == MEDMGR_KIND_MANUAL_CHANGER)
        return buffer;
    snprintf(buffer, sizeof buffer, LocaleGetStaticString("(%s) ", 2460), MedUtilGetItemName(top));
    return buffer;
}

/* ---- Lookups ---- */

int32_t MedUtilGetMediaNodeFromMediaLabel(TreeNodeO** out, const char* label) {
    if (label == nullptr) {
        ModuleTrace(10, 0, TRACE_ALWAYS, "MedUtilGetMediaNodeFromMediaLabel got NULL media label to find");
        return 0;
    }
    TextSearch s{label, false, 0};
    return MedDevTreeSearchMedia(out, nullptr, matchText, &s, MEDMGR_KIND_MEDIA);
}

int32_t MedUtilGetMediaNodeFromBarcode(TreeNodeO** out, const char* barcode) {
    if (barcode == nullptr) {
        ModuleTrace(11, 0, TRACE_ALWAYS, "MedUtilGetMediaNodeFromBarcode got NULL barcode to find");
        return 0;
    }
    TextSearch s{barcode, false, 1};
    return MedDevTreeSearchMedia(out, nullptr, matchText, &s, MEDMGR_KIND_MEDIA);
}

// Like the barcode lookup, but limited to what lies under start and using the wider media mask
// instead of the single media kind.
int32_t MedUtilFindMediaNodeByVolumeId(TreeNodeO** out, TreeNodeO* start, const char* volumeId) {
    if (volumeId == nullptr)
        return 0;
    TextSearch s{volumeId, false, 1};
    int32_t found = MedDevTreeSearchMedia(out, start, matchText, &s, MEDMGR_MASK_MEDIA);
    ModuleTrace(12, 0, TRACE_LIBVERBOSE, "%s = MedUtilFindMediaNodeByVolumeId(%p, %p, '%s')",
                found ? "TRUE" : "FALSE", (void*)out, (void*)start, volumeId);
    return found;
}

// Matches the changer's own name exactly, including case. The other library-based lookups go
// through here, so the same rule holds for them.
int32_t MedUtilGetLibraryNodeFromLibraryName(TreeNodeO** out, const char* name) {
    if (name == nullptr) {
        ModuleTrace(13, 0, TRACE_ALWAYS, "MedUtilGetMediaNodeFromLibraryName got NULL library name");
        return 0;
    }
    TextSearch s{name, false, 0};
    return MedDevTreeFindChanger(out, matchText, &s, MEDMGR_MASK_CHANGERS);
}

int32_t MedUtilGetBayNodeFromLibraryAndBayName(TreeNodeO** out, const char* library, const char* bay) {
    TreeNodeO* changer = nullptr;
    // Empty names are refused along with null ones, and the library lookup is the last operand, so
    // it runs only with usable arguments. A library that cannot be found ends in the same trace
    // message.
    if (library == nullptr || bay == nullptr || library[0] == '\0' || bay[0] == '\0' ||
        !MedUtilGetLibraryNodeFromLibraryName(&changer, library)) {
        ModuleTrace(14, 0, TRACE_ALWAYS, "MedUtilGetBayNodeFromLibraryAndBayName got argument");
        return 0;
    }
    TextSearch s{bay, false, 0};
    return MedDevTreeFindBay(out, changer, matchText, &s);
}

// Works in three steps: library name to changer, slot number to slot node, slot node to the media
// in it. Failure of any step gives 0, so the result does not tell an unknown library from an empty
// slot.
int32_t MedUtilGetMediaNodeFromLibraryNameAndSlotNumber(TreeNodeO** out, const char* library, int32_t slot) {
    if (library == nullptr) {
        ModuleTrace(15, 0, TRACE_ALWAYS,
                    "MedUtilGetMediaNodeFromLibraryNameAndSlotNumber got NULL library name");
        return 0;
    }
    ModuleTrace(16, 0, TRACE_LIBVERBOSE, "Search for library '%s' -  And slot %ld", library, long(slot));
    TreeNodeO* changer = nullptr;
    // Slot numbers start at 1; smaller values are refused before the tree is searched.
    if (slot < 1 || !MedUtilGetLibraryNodeFromLibraryName(&changer, library))
        return 0;
    ModuleTrace(17, 0, TRACE_LIBVERBOSE, "Got changer node");
    TreeNodeO* found = nullptr;
    if (!MedDevTreeFindSlot(&found, changer, matchNumber, &slot, MEDMGR_MASK_SLOTS))
        return 0;
    return MedDevTreeMediaNode(out, found, MEDMGR_KIND_MEDIA);
}

// Searches the whole tree, since no start node is given, and ignores case, unlike the library and
// label lookups.
int32_t MedUtilGetDeviceNodeFromDeviceName(TreeNodeO** out, const char* name) {
    if (name == nullptr) {
        ModuleTrace(18, 0, TRACE_ALWAYS, "MedUtilGetDeviceNodeFromDeviceName got NULL device name");
        return 0;
    }
    TextSearch s{name, true, 0};
    return MedDevTreeFindDevice(out, nullptr, matchText, &s, 9347);
}

// The position is matched against the bay's lNumber, so *out receives a bay node and not the drive
// in it.
int32_t MedUtilGetDeviceNodeFromDevicePosition(TreeNodeO** out, const char* library, int32_t position) {
    if (position < 1) {
        ModuleTrace(19, 0, TRACE_ALWAYS, "MedUtilGetDeviceNodeFromDevicePosition got an invalid position");
        return 0;
    }
    TreeNodeO* changer = nullptr;
    if (!MedUtilGetLibraryNodeFromLibraryName(&changer, library)) {
        ModuleTrace(20, 0, TRACE_ALWAYS, "Failed to find library node for library '%s'", hv::orNull(library));
        return 0;
    }
    return MedDevTreeFindBay(out, changer, matchNumber, &position);
}

// node may be any node of the library: the search starts again from its changer and covers the
// whole library, not just the part below node.
int32_t MedUtilFindStorageByElementAddress(TreeNodeO** out, TreeNodeO* node, int32_t address) {
    TreeNodeO* changer = MedUtilChangerOf(node);
    return changer != nullptr ? MedDevTreeFindStorage(out, changer, matchElement, &address) : 0;
}

// The number is compared with the bay's lNumber; lElementAddress plays no part here.
int32_t MedUtilFindBayByElementAddress(TreeNodeO** out, TreeNodeO* changer, int32_t number) {
    return changer != nullptr ? MedDevTreeFindBay(out, changer, matchNumber, &number) : 0;
}

// Invalid ids are refused first. Several media items can carry an invalid id, since
// MediaUtilSetMediaItemName invalidates it for unknown media, and a search would otherwise return
// an arbitrary one of them.
int32_t MedUtilFindMediaTreeNodeByMid(TreeNodeO** out, const UniqueT* mid) {
    if (mid == nullptr || UniqueIsInvalid(mid))
        return 0;
    int32_t found =
        MedDevTreeSearchMedia(out, nullptr, matchMid, const_cast<UniqueT*>(mid), MEDMGR_KIND_MEDIA);
    if (found)
        ModuleTrace(21, 0, TRACE_LIBVERBOSE, "Mid Found");
    return found;
}

// Returns the item itself and adds no reference, so it belongs to the tree. With out null the call
// only tests whether the media is present.
int32_t MedUtilFindMediaItemByMid(MedMgrItemO** out, const UniqueT* mid) {
    TreeNodeO* node = nullptr;
    if (!MedUtilFindMediaTreeNodeByMid(&node, mid))
        return 0;
    if (out != nullptr)
        *out = itemOf(node);
    return 1;
}

int32_t MedUtilFindMediaNodeForMid(TreeNodeO** out, const UniqueT* mid) {
    return MedUtilFindMediaTreeNodeByMid(out, mid);
}

// Searches below start and returns the media node, not the node that holds it;
// MedUtilFindHolderOfMid goes one step further up.
int32_t MedMgrNodeContainingMid(TreeNodeO** out, TreeNodeO* start, const UniqueT* mid) {
    if (mid == nullptr || UniqueIsInvalid(mid))
        return 0;
    ModuleTrace(22, 0, TRACE_LIBVERBOSE, "MedMgrNodeContainingMid(%p, %p, %s)", (void*)out, (void*)start,
                "mid");
    return MedDevTreeSearchMedia(out, start, matchMid, const_cast<UniqueT*>(mid), MEDMGR_KIND_MEDIA);
}

// Finds the media first and then returns its parent, such as a slot. Media without a parent counts
// as not found.
int32_t MedUtilFindHolderOfMid(TreeNodeO** out, TreeNodeO* start, const UniqueT* mid) {
    TreeNodeO* media = nullptr;
    if (!MedMgrNodeContainingMid(&media, start, mid) || media->parent == nullptr)
        return 0;
    ModuleTrace(23, 0, TRACE_LIBVERBOSE, "Compare with %s", MedUtilGetItemName(itemOf(media->parent)));
    if (out != nullptr)
        *out = media->parent;
    return 1;
}

int32_t MedUtilFindTreeNodeGivenGuiPath(TreeNodeO** out, ListO* guiPath) {
    ModuleTrace(24, 0, TRACE_LIBVERBOSE, "Find Tree Node Given Gui Paths (BEGIN)");
    int32_t found = 0;
    /* The GUI's path is a list of path components, each carrying its node's item id; the id
       may also stand in the list alone. */
    void* last = guiPath != nullptr && ObjCheckType(guiPath, LIST_MAGIC) && guiPath->last != nullptr
                     ? guiPath->last->item
                     : nullptr;
    // The two shapes are reduced to one: a path component is replaced by the object inside it, and
    // the type test that follows then covers both. Anything else leaves found at 0.
    if (ObjCheckType(last, PATH_COMPONENT_MAGIC))
        last = static_cast<PathComponentO*>(last)->object;
    if (ObjCheckType(last, OBJ_UNIQUE_MAGIC)) {
        UniqueT id;
        // Copied into a local UniqueT because the id object stores plain bytes while the tree
        // search expects that type.
        memcpy(id.bytes, static_cast<ObjUniqueO*>(last)->id, sizeof id.bytes);
        found = MedDevTreeFindItemById(out, nullptr, &id);
    }
    ModuleTrace(25, 0, TRACE_LIBVERBOSE, "%s = MedUtilFindTreeNodeGivenGuiPath(%p, %p)",
                found ? "TRUE" : "FALSE", (void*)out, (void*)guiPath);
    return found;
}

// A node counts as its own child, since the climb starts at node itself. A node that belongs to no
// tree is refused even when both pointers are equal.
int32_t MedUtilNodeIsChildOfNode(TreeNodeO* ancestor, TreeNodeO* node) {
    if (ancestor == nullptr || node == nullptr || node->tree == nullptr)
        return 0;
    for (TreeNodeO* at = node; at != nullptr; at = at->parent)
        if (at == ancestor)
            return 1;
    return 0;
}

int32_t MedUtilItemIdIsChildOfNode(TreeNodeO** out, TreeNodeO* node, const UniqueT* itemId) {
    ModuleTrace(26, 0, TRACE_LIBVERBOSE, "search for ItemId %s", "id");
    return node != nullptr ? MedDevTreeFindItemById(out, node, itemId) : 0;
}

// For a media node the answer is the node itself, and mask is not applied to it. For other nodes
// the mask decides which media are accepted.
int32_t MedUtilFindMediaNode(TreeNodeO** out, TreeNodeO* node, int32_t mask) {
    MedMgrItemO* item = itemOf(node);
    if (item == nullptr)
        return 0;
    if (item->lKindBit & MEDMGR_MASK_MEDIA) {
        ModuleTrace(27, 0, TRACE_LIBVERBOSE, "This is a piece of media");
        if (out != nullptr)
            *out = node;
        return 1;
    }
    TreeNodeO* at = node;
    // Media is looked for in the bay around a drive rather than under the drive node, so a drive
    // is first exchanged for its bay.
    if (item->lKindBit & MEDMGR_MASK_DRIVES_MASTERS)
        MedDevTreeParentNode(&at, node, MEDMGR_KIND_BAY);
    int32_t found = MedDevTreeMediaNode(out, at, mask);
    if (found)
        ModuleTrace(28, 0, TRACE_LIBVERBOSE, "Found media in a %s", MedUtilItemKindName(itemOf(at)->lKind));
    return found;
}

// node may lie in the bay; the parent search finds the bay, and any online drive in it will do,
// locked or not.
int32_t MedUtilFindOnlineDriveInBay(TreeNodeO** out, TreeNodeO* node) {
    TreeNodeO* bay = nullptr;
    if (!MedDevTreeParentNode(&bay, node, MEDMGR_KIND_BAY))
        return 0;
    ModuleTrace(29, 0, TRACE_LIBVERBOSE, "Found bay");
    bool unlocked = false;
    return MedDevTreeFindDrive(out, bay, matchOnline, &unlocked, MEDMGR_MASK_DRIVES);
}

int32_t MedUtilFindUnlockedOnlineDrive(TreeNodeO** out, TreeNodeO* node) {
    TreeNodeO* bay = nullptr;
    // A lock on the bay rules out all its drives, so it is tested before the drives are looked at.
    // The flag below then rejects drives locked one by one.
    if (!MedDevTreeParentNode(&bay, node, MEDMGR_KIND_BAY) || itemOf(bay)->lLock != 0)
        return 0;
    bool unlocked = true;
    return MedDevTreeFindDrive(out, bay, matchOnline, &unlocked, MEDMGR_MASK_DRIVES);
}

int32_t MedUtilFindChangerNodeForItem(TreeNodeO** out, MedMgrItemO* changer) {
    if (!isItem(changer) || changer->lKind != MEDMGR_ITEM_CHANGER)
        return 0;
    // Changers are looked for among the top-level nodes only, and by pointer: another item with
    // the same name does not match.
    for (TreeNodeO* top = MedDevTreeGetTree()->first; top != nullptr; top = top->next) {
        if (top->object == changer) {
            if (out != nullptr)
                *out = top;
            return 1;
        }
    }
    return 0;
}

// Identifies the changer whose process sent the message by comparing the message's source with
// each changer's stored address. Changers without an address are passed over, so they cannot be
// found this way.
int32_t MedUtilFindChangerBySender(TreeNodeO** out, void* message) {
    auto* m = static_cast<MsgMessageO*>(message);
    if (m == nullptr || !ObjCheckType(m, MSG_MESSAGE_MAGIC) || m->source == nullptr)
        return 0;
    for (TreeNodeO* top = MedDevTreeGetTree()->first; top != nullptr; top = top->next) {
        MedMgrItemO* item = itemOf(top);
        if (item != nullptr && item->lKind == MEDMGR_ITEM_CHANGER && item->oAddress != nullptr &&
            ObjCheckType(item->oAddress, MSG_ADDRESS_MAGIC) &&
            MsgAddressEqual(static_cast<MsgAddressO*>(item->oAddress), m->source)) {
            if (out != nullptr)
                *out = top;
            return 1;
        }
    }
    return 0;
}

// The return value tells whether the media was found, and *out holds the answer itself. Callers
// must test the first before trusting the second.
int32_t MedUtilIsMediaWriteProtected(int32_t* out, const UniqueT* mid) {
    MedMgrItemO* item = nullptr;
    if (out == nullptr || !MedUtilFindMediaItemByMid(&item, mid))
        return 0;
    *out = item->bWriteProtected;
    return 1;
}

namespace {
// Context for countOnMachine: the machine name to match, without regard to case, and the running
// total.
struct MachineCount {
    const char* machine;
    int32_t count;
};
int32_t countOnMachine(void* context, TreeNodeO* node) {
    auto* c = static_cast<MachineCount*>(context);
    MedMgrItemO* item = itemOf(node);
    // Only drives with a lock above zero count, which MedUtilBatchLockName shows as batch numbers.
    // Unlocked drives and those in the named negative lock states are left out.
    if (item->lLock > 0 && item->oDevFd != nullptr && ObjCheckType(item->oDevFd, DEVMGR_DEVFD_MAGIC)) {
        const char* machine = static_cast<DevMgrDevFdO*>(item->oDevFd)->pszMachine;
        if (machine != nullptr && strcasecmp(machine, c->machine) == 0)
            c->count++;
    }
    // Constant 1 keeps the walk going, so every drive is visited whether it counted or not.
    return 1;
}
int32_t lockedDevice(void* context, TreeNodeO* node) {
    (void)context;
    MedMgrItemO* item = itemOf(node);
    ModuleTrace(30, 0, TRACE_LIBVERBOSE, "NODE: %d %s", int(item->lKind), MedUtilGetItemName(item));
    if (item->lLock != 0)
        ModuleTrace(31, 0, TRACE_LIBVERBOSE, "Device is locked by %ld", long(item->lLock));
    return item->lLock != 0;
}
} // namespace

// Despite its short name this gives the number of drives on the machine that are held by a batch,
// as countOnMachine decides. A null machine gives 0.
int32_t MedUtilCountDrivesOnMachine(const char* machine) {
    if (machine == nullptr)
        return 0;
    MachineCount c{machine, 0};
    MedDevTreeWalkDrives(nullptr, countOnMachine, &c, MEDMGR_MASK_DRIVES);
    return c.count;
}

int32_t MedUtilNodeInAcslsLibrary(TreeNodeO* node) {
    MedMgrItemO* top = itemOf(MedUtilChangerOf(node));
    return top != nullptr && top->head.value == MEDMGR_CLASS_ACSLS;
}

// Accepts both online and available drives, while MedUtilDriveIsOnline insists on online.
int32_t MedUtilDriveIsUp(TreeNodeO* node) {
    MedMgrItemO* item = itemOf(node);
    return item != nullptr &&
           (item->lStatus == MEDMGR_STATUS_ONLINE || item->lStatus == MEDMGR_STATUS_AVAILABLE);
}

int32_t MedUtilDriveIsOnline(TreeNodeO* node) {
    MedMgrItemO* item = itemOf(node);
    return item != nullptr && item->lStatus == MEDMGR_STATUS_ONLINE;
}

// Only the fact of a match matters, so no output node is passed. Any lock value other than 0
// counts, negative ones included, on a drive or library found from node.
int32_t MedUtilDeviceIsLocked(TreeNodeO* node) {
    if (itemOf(node) == nullptr)
        return 0;
    ModuleTrace(32, 0, TRACE_LIBVERBOSE, "Checking driver/changer");
    return MedDevTreeFindDevice(nullptr, node, lockedDevice, nullptr,
                                MEDMGR_MASK_DRIVES | MEDMGR_MASK_LIBRARIES);
}

// The untyped parameters let it serve as a comparison callback. The order matters: text must be a
// plain C string and item a string object, and null on either side is unequal.
int32_t MedUtilStringObjectEquals(void* text, void* item) {
    return text != nullptr && item != nullptr && ObjCheckType(item, OBJ_STRING_MAGIC) &&
           ObjGetString(item) != nullptr &&
           strcasecmp(ObjGetString(item), static_cast<const char*>(text)) == 0;
}

/* ---- Library options and media classes ---- */

int32_t MedUtilDoNotOverlapCommands(TreeNodeO* node) {
    return libraryOption(MedUtilChangerOf(node), "Do Not Overlap Commands");
}

// Reads the option from the node it is given, which must be the changer itself. For a node deeper
// in the library use MedUtilNodeAutomaticCleaning, which climbs first.
int32_t MedUtilAutomaticCleaningSupported(TreeNodeO* changer) {
    return libraryOption(changer, "Automatic Cleaning Supported");
}

int32_t MedUtilNodeAutomaticCleaning(TreeNodeO* node) {
    return libraryOption(MedUtilChangerOf(node), "Automatic Cleaning Supported");
}

// Takes the first answer from three sources: the format passed in, the changer's own setting, then
// the configured default. 0 means not set in the first two, so it cannot be chosen as a format.
int32_t MedUtilGetLabelFormat(TreeNodeO* node, int32_t format) {
    if (format != 0)
        return format;
    MedMgrItemO* top = itemOf(MedUtilChangerOf(node));
    if (top != nullptr && top->lKindBit != MEDMGR_KIND_MANUAL_CHANGER && top->lLabelFormat != 0)
        return top->lLabelFormat;
    char* text = nullptr;
    CfgGetString(&text, "mediamgr.cfg", "Defaults", "Label Format", "CPIO");
    // Only "MTF", in any case, gives 2. "CPIO", a misspelt value and no value at all give 1.
    int32_t result = text != nullptr && strcasecmp(text, "MTF") == 0 ? 2 : 1;
    if (text != nullptr)
        MemFree(&text);
    return result;
}

// Derives the media class from the descriptor's device type. A valid descriptor of an unlisted
// type still succeeds, with the unknown class; 0 is returned only for a null out or a bad
// descriptor, and *out then stays unset.
int32_t MedUtilGetDriveMediaType(int32_t* out, DevMgrDevFdO* devFd) {
    if (out == nullptr || devFd == nullptr || !ObjCheckType(devFd, DEVMGR_DEVFD_MAGIC))
        return 0;
    switch (devFd->lType) {
    case 0:
    case 6:
        *out = MEDMGR_CLASS_DISK_MEDIA;
        break;
    case 1:
    case 2: {
        int32_t worm = 0;
        const char* format =
            devFd->oDeviceFd != nullptr ? ObjGetFormat(ObjGetTemplateFromObject(devFd->oDeviceFd)) : nullptr;
        // The template's format must begin with an object entry before the start of the device
        // object is read as a pointer to a list. Without this test the cast below could read
        // unrelated data. A drive that fails it counts as ordinary tape.
        if (format != nullptr && strncmp(format, "o;", 2) == 0) {
            ListO* options = *static_cast<ListO**>(devFd->oDeviceFd);
            if (options != nullptr && ObjCheckType(options, LIST_MAGIC))
                StnzOptionGetBoolean(&worm, options, "Device", "Worm", 0);
        }
        *out = worm ? MEDMGR_CLASS_WORM_TAPE_MEDIA : MEDMGR_CLASS_TAPE_MEDIA;
        break;
    }
    case 3:
    case 4:
        *out = MEDMGR_CLASS_OPTICAL_MEDIA;
        break;
    default:
        *out = MEDMGR_CLASS_UNKNOWN_MEDIA;
    }
    return 1;
}

namespace {
// Walk callback that stops at the first drive with a known media class. A drive without a usable
// descriptor leaves the result untouched; one of unknown class stores that, and a later known
// drive overwrites it.
int32_t driveClass(void* context, TreeNodeO* node) {
    MedMgrItemO* item = itemOf(node);
    auto* result = static_cast<int32_t*>(context);
    int32_t mediaClass = 0;
    if (MedUtilGetDriveMediaType(&mediaClass, static_cast<DevMgrDevFdO*>(item->oDevFd)))
        *result = mediaClass;
    return mediaClass == 0 || mediaClass == MEDMGR_CLASS_UNKNOWN_MEDIA;
}
} // namespace

// dflt survives only if there is no changer or no drive with a usable descriptor. If drives exist
// but all are of unknown class, the result is MEDMGR_CLASS_UNKNOWN_MEDIA instead of dflt.
int32_t MedUtilChangerDriveMediaType(TreeNodeO* node, int32_t dflt) {
    TreeNodeO* changer = MedUtilChangerOf(node);
    int32_t result = dflt;
    if (changer != nullptr)
        MedDevTreeWalkDrives(changer, driveClass, &result, MEDMGR_MASK_DRIVES);
    return result;
}

/* ---- Change count and cached Media records ---- */

void MedUtilDeviceTreeChanged(void) {
    gChangeCount++;
}

int32_t MedUtilDeviceTreeChangeCount(void) {
    return gChangeCount;
}

int32_t MedUtilGetMediaData(MedMgrMediaO** out, MedMgrItemO* item) {
    // Asking for anything but ordinary media is a programming error and ends in ProcCrash, so
    // callers check lKind first. That includes cleaning media.
    if (!isItem(item) || item->lKind != MEDMGR_ITEM_MEDIA) {
        ProcCrash(0);
        return 0;
    }
    if (!configFlag("Performance", "Cache Media Data")) {
        ModuleTrace(33, 0, TRACE_LIBVERBOSE, "Media data is not cached");
        // Drops what was cached while the setting was on, so turning it on again later cannot
        // bring back an outdated record.
        dropCache(item);
        if (!MedDbFindMedia(out, &item->uMediaId)) {
            ModuleTrace(34, 0, TRACE_LIBVERBOSE, "No database entry for requested mid");
            return 0;
        }
        return 1;
    }
    if (item->bMediaCached) {
        if (item->oMediaCache == nullptr) {
            ModuleTrace(35, 0, TRACE_LIBVERBOSE, "Caching says no media data");
            return 0;
        }
        ModuleTrace(36, 0, TRACE_LIBVERBOSE, "Use cached media data");
        if (out != nullptr) {
            // The caller gets a reference of its own to the shared record. Changes made to it are
            // seen by every other holder, so they should be followed by MedUtilUpdateMediaData.
            ObjIncRefCount(item->oMediaCache);
            *out = static_cast<MedMgrMediaO*>(item->oMediaCache);
        }
        return 1;
    }
    MedMgrMediaO* media = nullptr;
    // A failed lookup is not remembered: bMediaCached stays 0 and the next call asks the database
    // again.
    if (!MedDbFindMedia(&media, &item->uMediaId)) {
        ModuleTrace(37, 0, TRACE_LIBVERBOSE, "No database entry for requested mid");
        return 0;
    }
    ModuleTrace(38, 0, TRACE_LIBVERBOSE, "Use added cached media data");
    // Two references exist from here on, the cache's and the one from the lookup. The second goes
    // to the caller, or is released when no output was wanted.
    keepCache(item, media);
    if (out != nullptr)
        *out = media;
    else
        ObjRelease(&media);
    return 1;
}

// The database comes first, so a failed write returns 0 and leaves the cache untouched. The caller
// keeps its reference to record in either case.
int32_t MedUtilUpdateMediaData(MedMgrItemO* item, MedMgrMediaO* record) {
    if (record == nullptr || !MedDbUpdateMedia(record))
        return 0;
    // Without an item, the one carrying the record's Mid is looked up, so its cached copy does not
    // go stale. If the tree has none, the database write alone counts as success.
    MedMgrItemO* holder = item;
    if (holder == nullptr)
        MedUtilFindMediaItemByMid(&holder, &record->Mid);
    if (isItem(holder)) {
        if (configFlag("Performance", "Cache Media Data"))
            keepCache(holder, record);
        else
            dropCache(holder);
    }
    return 1;
}

// Unlike the update, this does not search the tree when item is null; the new record is then
// stored in the database only.
int32_t MedUtilNewMediaData(MedMgrItemO* item, MedMgrMediaO* record) {
    if (!MedDbNewMedia(record))
        return 0;
    if (isItem(item)) {
        if (configFlag("Performance", "Cache Media Data"))
            keepCache(item, record);
        else
            dropCache(item);
    }
    return 1;
}

// Touches only the cache. The database record stays, and the next read fetches it again.
void MedUtilForgetMediaData(MedMgrItemO* item) {
    if (isItem(item))
        dropCache(item);
}

int32_t MedUtilDeleteMediaData(MedMgrItemO* item) {
    if (!isItem(item))
        return 0;
    // The cached record goes first, so it cannot outlive the database entry. It stays dropped even
    // if the delete fails, and a later read then simply fetches it again.
    dropCache(item);
    return MedDbDeleteMedia(&item->uMediaId);
}

// The database delete does not depend on the tree: a record whose media is not in any device is
// deleted as well, and a matching item only has its cache cleared.
int32_t MedUtilDeleteMediaByMid(const UniqueT* mid) {
    if (mid == nullptr || UniqueIsInvalid(mid))
        return 0;
    MedMgrItemO* item = nullptr;
    if (MedUtilFindMediaItemByMid(&item, mid))
        dropCache(item);
    return MedDbDeleteMedia(mid);
}

} // extern "C"
