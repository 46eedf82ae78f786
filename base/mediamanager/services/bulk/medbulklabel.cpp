/*
 * medbulklabel - bulk label and label naming. See medbulklabel.h.
 *
 * The record (MEDMGR_BULK_INFO) holds the whole state of the screen, so every rebuild shows
 * what the operator last chose. The list filler marks the entries it lists; the answer's
 * n-th list entry is the n-th marked entry, never an entry found by its text.
 */
#include "medbulklabel.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "core/timer.h"
#include "core/unique.h"
#include "database.h"
#include "devtree.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "medheader.h"
#include "medmediatree.h"
#include "medprops.h"
#include "medqueue.h"
#include "medsend.h"
#include "medutil.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "plugin/plgscreenvalue.h"

// Runs the bulk label dialogue from the operator's action to the queued label requests.
// MedMethodBulkLabelOpen walks the library, locks each suitable medium, turns it into an entry of
// the record and sends the screen. From then on the record is the shared state: the alarm and the
// callback record point at it, and MedMethodBulkLabelCallback copies answers into it before it
// rebuilds the screen, acts or ends. The screen filler must run before act, because it sets the
// flags and the count that pick and the queue loop rely on. Media locked by the walk must leave
// either through MedMethodQueueLabelRequest or by being freed.
HV_TRACE_MODULE("MEDBULKLABEL")

namespace {

const char* L(const char* text, int32_t id) {
    return LocaleGetStaticString(text, id);
}

// Passes a null node on as a null item, so callers can test the item alone.
MedMgrItemO* itemOf(TreeNodeO* node) {
    return node != nullptr ? MedDevTreeItem(node) : nullptr;
}

// Replaces an owned string. The old text is freed before the new one is copied, so text must not
// point into *field. A null text just clears the field, which counts on MemFree leaving the
// pointer null, as the later orEmpty reads of freed fields do.
void setPool(char** field, const char* text) {
    MemFree(field);
    if (text != nullptr)
        *field = StrDuplicateIntoPool(text, MemGetDefaultPoolId());
}

// The caller of the callback may pass no slot for a text, and then the message is dropped.
// Otherwise an earlier text is freed first, so the last one set wins.
void setText(MedMgrCallbackArgsT* a, const char* text) {
    if (a->text == nullptr)
        return;
    MemFree(a->text);
    *a->text = StrDuplicateIntoPool(text, MemGetDefaultPoolId());
}

void setTitle(MedMgrCallbackArgsT* a, const char* title) {
    if (a->title == nullptr)
        return;
    MemFree(a->title);
    *a->title = StrDuplicateIntoPool(title, MemGetDefaultPoolId());
}

const char* orEmpty(const char* text) {
    return text != nullptr ? text : "";
}

// A barcode counts only when its state says it was read and the text is not empty. The label kind
// "Barcode" uses this text as the whole label, so an empty one must not pass.
bool hasBarcode(const MedMgrItemO* item) {
    return item->lBarcodeState == MEDMGR_BARCODE_READ && item->pszBarcode != nullptr &&
           item->pszBarcode[0] != '\0';
}

/* holdsBackups - the media database knows a segment or a backup index on the medium */
bool holdsBackups(const UniqueT* mid) {
    // One hit is enough: a segment found ends the check before the index lookup is made. Both
    // lists are released on either way out.
    hv::ScopedObject<ListO> segments, indexes;
    if (MedDbGetMediaSegments(segments.out(), mid) == 1 && segments.p != nullptr &&
        segments.p->first != nullptr)
        return true;
    return MedDbGetMediaBackupIndexes(indexes.out(), mid) == 1 && indexes.p != nullptr &&
           indexes.p->first != nullptr;
}

// The context handed through the tree walk: message is needed for the access check of the user,
// and found collects the accepted media.
struct Walk {
    MsgMessageO* message;
    ListO* found; /* MEDMGR_LABELABLE */
};

/* candidate - one medium of the walk that may be labelled, held with the user lock */
int32_t candidate(void* context, TreeNodeO* media) {
    auto* walk = static_cast<Walk*>(context);
    MedMgrItemO* item = itemOf(media);
    // A medium with any lock already belongs to another operation or dialogue and is passed over.
    // All paths of this function return 1, whether the medium is taken or not.
    if (item == nullptr || item->lLock != MEDMGR_BATCH_UNLOCKED)
        return 1;
    // These five states are the ones that listed can match to a filter; a medium in another state
    // could never be shown, so it is not locked either.
    switch (item->lMediaStatus) {
    case MEDMGR_MEDIA_VALID:
    case MEDMGR_MEDIA_BLANK:
    case MEDMGR_MEDIA_OTHER:
    case MEDMGR_MEDIA_OLD_UNIX:
    case MEDMGR_MEDIA_OLD_NT:
        break;
    default:
        return 1;
    }
    TreeNodeO* storage = nullptr;
    if (MedDevTreeStorageNode(&storage, media) != 1 || storage == nullptr)
        return 1;
    // The storage is checked as well as the medium. A slot lock on it does not rule the medium
    // out, while another lock there does.
    const int32_t held = itemOf(storage)->lLock;
    if (held != MEDMGR_BATCH_UNLOCKED && held != MEDMGR_BATCH_SLOT_LOCK) {
        ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Batch Lock is %ld", long(held));
        return 1;
    }
    // Only a valid medium can carry data worth keeping, so the checks for WORM, read-only,
    // unusable, to be imported, write-protected and backups apply to this state alone.
    if (item->lMediaStatus == MEDMGR_MEDIA_VALID) {
        hv::ScopedObject<MedMgrMediaO> record;
        if (MedUtilGetMediaData(record.out(), item) == 1 && record.p != nullptr &&
            (item->lMediaClass == MEDMGR_CLASS_WORM_TAPE_MEDIA || record.p->ReadOnly || record.p->Unusable ||
             record.p->NeedsToBeImported || item->bWriteProtected || holdsBackups(&record.p->Mid)))
            return 1;
    }
    /* the same access rule as a bulk blank's: the group, and the privilege the kind needs */
    if (MedMethodUserMayAccessMedia(walk->message, item) != 1) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "User may not label '%s'", MedUtilGetItemName(item));
        return 1;
    }
    MedMgrLabelableO* one = nullptr;
    if (!ObjCreate(&one, MedMgrLabelableO, MEDMGR_LABELABLE_MAGIC, MEDMGR_LABELABLE_FORMAT,
                   MemGetDefaultPoolId()))
        return 1;
    // The labelable holds its own references to both nodes, so they stay valid for as long as the
    // list does.
    ObjIncRefCount(media);
    one->media = media;
    ObjIncRefCount(storage);
    one->storage = storage;
    ListAddLastItem(walk->found, one);
    // Drops the local reference; the list keeps the object for MedMethodBulkLabelOpen.
    ObjRelease(&one);
    // The lock is set last, once the object is in the list, so no early return above leaves a
    // medium locked that nobody would give back.
    item->lLock = MEDMGR_BATCH_CALLBACK_LOCK;
    MedUtilDeviceTreeChanged();
    return 1;
}

/* newEntry - the MEDMGR_LABEL_ITEM of one candidate */
MedMgrLabelItemO* newEntry(MedMgrLabelableO* c) {
    MedMgrLabelItemO* entry = nullptr;
    if (!ObjCreate(&entry, MedMgrLabelItemO, MEDMGR_LABEL_ITEM_MAGIC, MEDMGR_LABEL_ITEM_FORMAT,
                   MemGetDefaultPoolId()))
        return nullptr;
    auto* media = static_cast<TreeNodeO*>(c->media);
    MedMgrItemO* item = itemOf(media);
    ObjIncRefCount(media);
    // The entry needs its own reference because the list of candidates is released when
    // MedMethodBulkLabelOpen returns, while the entry lives on in the record. The storage node is
    // used for the display text alone and is not kept.
    entry->media = media;
    entry->hasBarcode = hasBarcode(item) ? 1 : 0;
    // A snapshot: the filters of later rebuilds go by this status, not by the current one of the
    // medium.
    entry->status = item->lMediaStatus;
    // The barcode is added only where it tells more than the name. With storage "Slot 3" and
    // barcode "A00012", a medium named "A00012" shows as "Slot 3: A00012", and one named "Daily 1"
    // shows as "Slot 3: Daily 1 (A00012)".
    const std::string name = MedUtilGetItemName(item);
    std::string display =
        std::string(MedUtilGetItemName(itemOf(static_cast<TreeNodeO*>(c->storage)))) + ": " + name;
    if (entry->hasBarcode) {
        setPool(&entry->barcode, item->pszBarcode);
        if (name != item->pszBarcode)
            display += std::string(" (") + item->pszBarcode + ")";
    }
    setPool(&entry->display, display.c_str());
    return entry;
}

/* listed - the filters and the label kind of the record admit the entry */
bool listed(const MedMgrBulkInfoO* info, const MedMgrLabelItemO* e) {
    // Starts at false, so a status without a filter is never listed. Both old kinds, Unix and NT,
    // share the one filter old5.
    bool kind = false;
    switch (e->status) {
    case MEDMGR_MEDIA_VALID:
        kind = info->reusable;
        break;
    case MEDMGR_MEDIA_BLANK:
        kind = info->blank;
        break;
    case MEDMGR_MEDIA_OTHER:
        kind = info->other;
        break;
    case MEDMGR_MEDIA_OLD_UNIX:
    case MEDMGR_MEDIA_OLD_NT:
        kind = info->old5;
        break;
    default:
        break;
    }
    // With the barcode label kind an entry without a barcode is left out even when its filter is
    // on, since no label could be made for it.
    return kind && (!info->barcode || e->hasBarcode);
}

/* readSeed - the seed's number, its digits and whether it began with zero; false when the
 * seed is not one decimal number between blanks. A seed of blanks only is no seed. */
bool readSeed(const char* seed, bool* present, long* value, int* digits, bool* zero) {
    *present = false;
    *value = 1;
    *digits = 0;
    *zero = false;
    // Null is treated like an empty seed: the function returns true with present false and the
    // number 1.
    const char* p = seed != nullptr ? seed : "";
    p += strspn(p, " \t");
    if (*p == '\0')
        return true;
    *zero = *p == '0';
    const char* start = p;
    long n = 0;
    while (*p >= '0' && *p <= '9') {
        // The tenth digit is refused, so the largest seed is 999999999. That fits 32 bits and
        // leaves room to count upwards.
        if (p - start >= 9)
            return false; /* the running number is 32 bits */
        n = n * 10 + (*p - '0');
        ++p;
    }
    // No digit at the first non-blank place, as in "-5" or "x1", makes the seed invalid.
    if (p == start)
        return false;
    *digits = int(p - start);
    p += strspn(p, " \t");
    // After the digits only blanks may follow, so "12 " is accepted while "12a" and "1 2" are
    // refused. The outputs present and value are set only after this test.
    if (*p != '\0')
        return false;
    *present = true;
    *value = n;
    return true;
}

/* userLabel - the label text and the number, the number formatted alone */
std::string userLabel(const MedMgrBulkInfoO* info, long number) {
    // The seed is read again for its width and leading zero only; the number itself comes from the
    // caller. Seed "007" has three digits and a leading zero, so with the text "Tape" the numbers
    // 7 and 8 give "Tape 007" and "Tape 008". The width is a minimum: after "99" comes "100".
    bool present = false, zero = false;
    long first = 0;
    int digits = 0;
    readSeed(info->seed, &present, &first, &digits, &zero);
    char part[32];
    if (!present)
        snprintf(part, sizeof part, "%ld", number);
    else if (zero)
        snprintf(part, sizeof part, "%0*ld", digits, number);
    else
        snprintf(part, sizeof part, "%*ld", digits, number);
    std::string label = std::string(orEmpty(info->labelText)) + " " + part;
    if (label.size() > 1023)
        label.resize(1023);
    return label;
}

// The item is the source and the target of its own callback action, so a click on it comes back to
// MedMethodBulkLabelCallback with this tag. That is how a filter change reaches the record.
int32_t check(PlgScreenO* screen, int32_t parent, int32_t tag, const char* text, int32_t selected) {
    int32_t id = -1;
    PlgCreateSelectionItem(screen, &id, parent, text, selected ? 1 : 0);
    PlgAddUserTag(screen, id, tag);
    PlgAddAction(screen, id, id, PLG_ACTION_CALLBACK);
    return id;
}

// Works like check, but the id returned is also needed by the screen code, which ties the user box
// and its fields to the three buttons.
int32_t radio(PlgScreenO* screen, int32_t parent, int32_t tag, const char* text, int32_t selected) {
    int32_t id = -1;
    PlgCreateRadioButton(screen, &id, parent, text, selected ? 1 : 0);
    PlgAddUserTag(screen, id, tag);
    PlgAddAction(screen, id, id, PLG_ACTION_CALLBACK);
    return id;
}

/* comboEntries - "<None>", the current group when unknown, then the known groups */
std::vector<std::string> comboEntries(MedMgrBulkInfoO* info) {
    // The order matters: the screen selects by position in this list, and "<None>" must stay first
    // because it is the fallback.
    std::vector<std::string> entries{orEmpty(info->noneText)};
    hv::ScopedObject<ListO> groups(ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId()));
    MedDbGetMediaGroupList(groups.p);
    std::vector<std::string> known;
    for (ListNodeO* n = groups.p != nullptr ? groups.p->first : nullptr; n != nullptr; n = n->next)
        known.push_back(orEmpty(ObjGetString(n->item)));
    const std::string current = orEmpty(info->group);
    bool isKnown = false;
    for (const std::string& k : known)
        isKnown = isKnown || k == current;
    // A group that the operator typed and the database does not know yet is added, so it survives
    // a rebuild of the screen. "<None>" and known groups are not added twice.
    if (!current.empty() && current != entries[0] && !isKnown)
        entries.push_back(current);
    entries.insert(entries.end(), known.begin(), known.end());
    return entries;
}

/* rebuild - the shown screen closed and the record's screen sent again */
int32_t rebuild(MsgMessageO* message, MedMgrBulkInfoO* info) {
    // The confirmation word is dropped, so it has to be typed again for the screen as it now
    // looks. The rest of the record stays and fills the new screen. Selections in the list are not
    // kept, as its items are created unselected.
    MemFree(&info->typed);
    MedSendReply(message, PLUGIN_CLOSE_SCREEN_KEEP_CONNECTION_MSG, nullptr);
    MedMethodBulkLabelScreen(info);
    return 0;
}

// Answers a callback that changed nothing: the client still gets a reply, but the screen stays as
// it is.
void emptyUpdate(MsgMessageO* message) {
    hv::ScopedObject<PlgScreenO> update;
    if (PlgCreateScreen(update.out(), PLG_SCREEN_UPDATE))
        MedSendReply(message, PLUGIN_UPDATE_SCREEN_MSG, update.p);
}

// The old text goes first, so a field missing from the answer ends up empty rather than keeping
// its former value. readFlag does the opposite.
void readString(char** field, PluginScreenCallbackO* answer, int32_t tag) {
    MemFree(field);
    PlgGetStringByUserTag(field, answer, tag);
}

// A tag missing from the answer leaves the field untouched. A value that is found is stored as 0
// or 1.
void readFlag(int32_t* field, PluginScreenCallbackO* answer, int32_t tag) {
    int32_t value = *field;
    if (PlgGetBooleanByUserTag(&value, answer, tag) == 1)
        *field = value ? 1 : 0;
}

/* pick - the flags of the entries the answer's list selects, by position among the listed */
void pick(MedMgrBulkInfoO* info, PluginScreenCallbackO* answer) {
    // First the entries flagged by the screen filler are collected in list order and all flags are
    // cleared; then the flags are set again for the selected ones. The flag thus changes its
    // meaning here from "listed" to "selected".
    std::vector<MedMgrLabelItemO*> shown;
    for (ListNodeO* n = info->entries->first; n != nullptr; n = n->next) {
        auto* e = static_cast<MedMgrLabelItemO*>(n->item);
        if (e->flag)
            shown.push_back(e);
        e->flag = 0;
    }
    info->count = 0;
    TreeNodeO* box =
        answer->tree != nullptr ? PlgGetScreenTreeNodeFromUserTag(answer->tree, MEDBULK_TAG_LIST) : nullptr;
    // The position moves on for each list item, selected or not. If entries 1, 3 and 4 of the
    // record were listed and the second item is selected, entry 3 gets the flag. The "<None>" line
    // of an empty list matches nothing, because shown is then empty and the loop does not run.
    size_t position = 0;
    for (TreeNodeO* n = box != nullptr ? box->firstChild : nullptr; n != nullptr && position < shown.size();
         n = n->next) {
        auto* screenItem = static_cast<ScreenItemO*>(n->object);
        if (screenItem == nullptr || screenItem->type != PLG_ITEM_LIST_ITEM)
            continue;
        MedMgrLabelItemO* e = shown[position++];
        auto* part = static_cast<ListItemO*>(screenItem->typePart);
        if (part != nullptr && part->selected) {
            e->flag = 1;
            info->count++;
        }
    }
}

/* labelFor - the entry's new label by the record's label kind; empty when none is made */
std::string labelFor(MedMgrBulkInfoO* info, MedMgrLabelItemO* e) {
    // The label kinds are tried in a fixed order: barcode, then machine, and the user text for
    // what remains.
    if (info->barcode)
        return orEmpty(e->barcode);
    if (info->machine) {
        char* made = MedDbNewMediaLabel(nullptr);
        std::string label = orEmpty(made);
        MemFree(&made);
        return label;
    }
    // The number is used up with each label made. act calls this only for flagged entries that are
    // still listed, so skipped media leave no gaps in the numbering.
    return userLabel(info, info->next++);
}

/* act - the OK accepted: every listed entry queued or freed */
int32_t act(MedMgrCallbackArgsT* a, MedMgrBulkInfoO* info, PluginScreenCallbackO* answer) {
    // Everything the screen shows is taken over before the decision, so a refused OK brings back
    // the operator's settings and not older ones.
    readString(&info->typed, answer, MEDBULK_TAG_CONFIRM);
    readFlag(&info->barcode, answer, MEDBULK_TAG_BARCODE);
    readFlag(&info->machine, answer, MEDBULK_TAG_MACHINE);
    readFlag(&info->user, answer, MEDBULK_TAG_USER);
    readFlag(&info->blank, answer, MEDBULK_TAG_BLANK);
    readFlag(&info->other, answer, MEDBULK_TAG_OTHER);
    readFlag(&info->old5, answer, MEDBULK_TAG_OLD5);
    readFlag(&info->reusable, answer, MEDBULK_TAG_REUSABLE);
    readFlag(&info->allMedia, answer, MEDBULK_TAG_ALL_MEDIA);
    // The entry "<None>" comes back as ordinary text. It is turned into null here, or the media
    // would be put in a group of that name.
    if (info->group != nullptr && info->noneText != nullptr && strcmp(info->group, info->noneText) == 0)
        MemFree(&info->group);
    // Upper and lower case are treated alike, so "label" confirms "LABEL". A missing word or an
    // empty field does not confirm.
    const bool word =
        info->typed != nullptr && info->word != nullptr && strcasecmp(info->typed, info->word) == 0;
    // The format check runs only when the word is right. It empties a refused text and seed, so a
    // mistyped word alone does not cost the operator those fields.
    if (!word || MedMethodBulkLabelFormat(info) != 1)
        return rebuild(a->message, info);
    // With "All Media in List" the flags and the count of the screen filler are used as they are:
    // what was listed is labelled.
    if (!info->allMedia)
        pick(info, answer);
    // This sets only the message. The loop below still runs and, with no flag set, gives the media
    // back.
    if (info->count == 0)
        setText(a, L("No Media Selected For Relabeling", 1745));
    for (ListNodeO* n = info->entries->first; n != nullptr; n = n->next) {
        auto* e = static_cast<MedMgrLabelItemO*>(n->item);
        TreeNodeO* media = nullptr;
        // An entry that is no longer listed is neither labelled nor freed here. For the others the
        // node returned by the check is used.
        if (MedMethodBulkStillListed(&media, info, e) != 1)
            continue;
        // Media left out by a filter or not selected were locked when the dialogue opened, so they
        // are given back now.
        if (!e->flag) {
            MedMethodBulkFreeMedium(itemOf(media));
            continue;
        }
        const std::string label = labelFor(info, e);
        setPool(&e->label, label.c_str());
        MedMethodQueueLabelRequest(e->display, label.c_str(), info->group, media);
    }
    return MedMethodBulkEnd(info);
}

} // namespace

extern "C" {

int32_t MedMethodBulkLabelFormat(MedMgrBulkInfoO* info) {
    if (info == nullptr)
        return 0;
    // Barcode and machine labels need neither text nor seed, so nothing is checked or changed for
    // them.
    if (!info->user)
        return 1;
    bool present = false, zero = false;
    long first = 1;
    int digits = 0;
    const char* text = orEmpty(info->labelText);
    // The text becomes the front part of a printf-style format in the record, where a "%" would
    // read as a conversion. That is why it is refused.
    if (text[0] == '\0' || strchr(text, '%') != nullptr ||
        !readSeed(info->seed, &present, &first, &digits, &zero)) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "User label text or seed refused");
        // Both fields are emptied even if just one was wrong, so the rebuilt screen shows them
        // blank.
        MemFree(&info->labelText);
        MemFree(&info->seed);
        return 0;
    }
    /* the documented format text, kept in the record; labels are made by userLabel */
    std::string format = std::string(text) + " %d";
    // Seed "007" gives the part " %03d" and seed "12" gives " %2d". Without a seed the plain " %d"
    // stays.
    if (present) {
        char part[32];
        snprintf(part, sizeof part, zero ? " %%0%dd" : " %%%dd", digits);
        format = std::string(text) + part;
    }
    setPool(&info->labelFormat, format.c_str());
    // Without a seed, readSeed has set first to 1. The cast loses nothing, as a seed has at most
    // nine digits.
    info->next = int32_t(first);
    return 1;
}

int32_t MedMethodBulkLabelScreen(MedMgrBulkInfoO* info) {
    // The record is checked along with the message it answers, since the screen is sent as a reply
    // to that stored message and not to the latest one.
    if (!ObjCheckType(info, MEDMGR_BULK_INFO_MAGIC) || !ObjCheckType(info->request, MSG_MESSAGE_MAGIC))
        return 0;
    hv::ScopedObject<PlgScreenO> screen;
    if (!PlgCreateScreen(screen.out(), PLG_SCREEN_DISPLAY))
        return 0;
    PlgSetScreenTitle(screen.p, orEmpty(info->title));
    int32_t types = -1, typeRows = -1;
    PlgCreateGroupBox(screen.p, &types, 0, L("Type of Media to Label", 1723));
    // The boxes are stacked by attaching the top of each to the id of the box above it, so a box
    // must be created before the one placed below it.
    MedBulkPlace(screen.p, types, [](PositionO* at) {
        PlgSetPosition(at, PLG_SIDE_LEFT, PLG_ATTACH_PERCENT, 0, 0, 5);
        PlgSetPosition(at, PLG_SIDE_TOP, PLG_ATTACH_PERCENT, 0, 0, 5);
    });
    PlgCreateRowColMgr(screen.p, &typeRows, types, 4, 1);
    check(screen.p, typeRows, MEDBULK_TAG_BLANK, L("Blank", 1724), info->blank);
    check(screen.p, typeRows, MEDBULK_TAG_OTHER, L("Other", 1725), info->other);
    check(screen.p, typeRows, MEDBULK_TAG_OLD5, L("Halvoren 5", 1726), info->old5);
    check(screen.p, typeRows, MEDBULK_TAG_REUSABLE, L("Reusable", 1727), info->reusable);
    int32_t kinds = -1, kindRadio = -1;
    PlgCreateGroupBox(screen.p, &kinds, 0, L("Type of Label", 1728));
    MedBulkPlace(screen.p, kinds, [types](PositionO* at) {
        PlgSetPosition(at, PLG_SIDE_LEFT, PLG_ATTACH_PERCENT, 0, 0, 5);
        PlgSetPosition(at, PLG_SIDE_TOP, PLG_ATTACH_ITEM, 0, types, 5);
    });
    PlgCreateRadioMgr(screen.p, &kindRadio, kinds);
    const int32_t barcode =
        radio(screen.p, kindRadio, MEDBULK_TAG_BARCODE, L("Barcode", 1729), info->barcode);
    const int32_t machine =
        radio(screen.p, kindRadio, MEDBULK_TAG_MACHINE, L("Machine and Date", 1730), info->machine);
    const int32_t user = radio(screen.p, kindRadio, MEDBULK_TAG_USER, L("User", 1731), info->user);
    int32_t userBox = -1, userRows = -1;
    PlgCreateGroupBox(screen.p, &userBox, 0, L("User", 1732));
    MedBulkPlace(screen.p, userBox, [kinds](PositionO* at) {
        PlgSetPosition(at, PLG_SIDE_LEFT, PLG_ATTACH_PERCENT, 0, 0, 5);
        PlgSetPosition(at, PLG_SIDE_TOP, PLG_ATTACH_ITEM, 0, kinds, 5);
    });
    // The text and seed fields matter only for user labels, so the box starts disabled when the
    // record holds another label kind.
    if (!info->user)
        PlgDisableScreenItem(screen.p, userBox);
    PlgAddAction(screen.p, machine, userBox, 4);
    PlgAddAction(screen.p, barcode, userBox, 4);
    PlgAddAction(screen.p, user, userBox, 3);
    PlgCreateRowColMgr(screen.p, &userRows, userBox, 3, 1);
    int32_t id = -1, text = -1, seed = -1;
    PlgCreateLabel(screen.p, &id, userRows, L("Label", 1733));
    PlgCreateEditBox(screen.p, &text, userRows, 0, 20, 1, orEmpty(info->labelText));
    PlgAddUserTag(screen.p, text, MEDBULK_TAG_LABEL_TEXT);
    id = -1;
    PlgCreateLabel(screen.p, &id, userRows, L("'%' not allowed", 1734));
    PlgAddAction(screen.p, user, text, 3);
    PlgAddAction(screen.p, barcode, text, 4);
    id = -1;
    PlgCreateLabel(screen.p, &id, userRows, L("Seed", 1735));
    PlgCreateEditBox(screen.p, &seed, userRows, 0, 8, 1, orEmpty(info->seed));
    PlgAddUserTag(screen.p, seed, MEDBULK_TAG_SEED);
    id = -1;
    PlgCreateLabel(screen.p, &id, userRows, L("Empty or numeric only", 1736));
    PlgAddAction(screen.p, user, seed, 3);
    PlgAddAction(screen.p, machine, seed, 4);
    PlgAddAction(screen.p, barcode, seed, 4);

    int32_t rows = -1;
    PlgCreateRowColMgr(screen.p, &rows, 0, 2, 1);
    MedBulkPlace(screen.p, rows, [userBox](PositionO* at) {
        PlgSetPosition(at, PLG_SIDE_LEFT, PLG_ATTACH_PERCENT, 0, 0, 5);
        PlgSetPosition(at, PLG_SIDE_RIGHT, PLG_ATTACH_PERCENT, 100, 0, 5);
        PlgSetPosition(at, PLG_SIDE_TOP, PLG_ATTACH_ITEM, 0, userBox, 5);
    });
    id = -1;
    PlgCreateLabel(screen.p, &id, rows, L("Group Label", 1737));
    // Must come before the group may be cleared below, because the list takes in the record's own
    // group.
    const std::vector<std::string> entries = comboEntries(info);
    // The selection counts from 1, and 0 means not found. With "<None>", "Weekly", "Daily" and the
    // group "Daily", k is 2 and selected becomes 3.
    int32_t selected = 0;
    for (size_t k = 0; k < entries.size() && selected == 0; ++k)
        if (info->group != nullptr && entries[k] == info->group)
            selected = int32_t(k) + 1;
    // No group, or one that is not among the entries, falls back to the first entry, "<None>", and
    // the record is cleared to match.
    if (selected == 0) {
        MemFree(&info->group);
        selected = 1;
    }
    int32_t combo = -1;
    PlgCreateComboBox(screen.p, &combo, rows, selected, 1, 50);
    PlgAddUserTag(screen.p, combo, MEDBULK_TAG_GROUP);
    // The items must be created in the order of entries, because selected is a position in it.
    for (const std::string& e : entries) {
        int32_t entry = -1;
        PlgCreateComboItem(screen.p, &entry, combo, e.c_str());
    }
    int32_t all = -1, list = -1;
    PlgCreateSelectionItem(screen.p, &all, rows, L("All Media in List", 1738), info->allMedia ? 1 : 0);
    PlgAddUserTag(screen.p, all, MEDBULK_TAG_ALL_MEDIA);
    PlgCreateListBox(screen.p, &list, rows, 1);
    PlgAddUserTag(screen.p, list, MEDBULK_TAG_LIST);
    PlgAddAction(screen.p, all, list, 4);
    if (info->allMedia)
        PlgDisableScreenItem(screen.p, list);
    // Filters the entries afresh on every build. The flag marks what is listed, and items are
    // created in record order; pick counts on both to match an answer to its entries.
    info->count = 0;
    for (ListNodeO* n = info->entries->first; n != nullptr; n = n->next) {
        auto* e = static_cast<MedMgrLabelItemO*>(n->item);
        e->flag = listed(info, e) ? 1 : 0;
        if (!e->flag)
            continue;
        int32_t entry = -1;
        PlgCreateListItem(screen.p, &entry, list, orEmpty(e->display), 0);
        info->count++;
    }
    // An empty list shows "<None>" as a placeholder. It belongs to no entry and is not counted.
    if (info->count == 0) {
        int32_t entry = -1;
        PlgCreateListItem(screen.p, &entry, list, orEmpty(info->noneText), 0);
    }
    char line[256];
    // The localized text serves as the format, so a translation must keep exactly one "%s". A
    // longer result is cut to fit the buffer.
    snprintf(line, sizeof line, L("Enter '%s' to confirm request", 6294), orEmpty(info->word));
    id = -1;
    PlgCreateLabel(screen.p, &id, rows, line);
    int32_t confirm = -1;
    PlgCreateEditBox(screen.p, &confirm, rows, 0, 6, 1, orEmpty(info->typed));
    PlgAddUserTag(screen.p, confirm, MEDBULK_TAG_CONFIRM);
    snprintf(line, sizeof line, L("Must Enter '%s' above, for 'OK' button to work", 6295),
             orEmpty(info->word));
    id = -1;
    PlgCreateLabel(screen.p, &id, rows, line);
    int32_t buttons = -1;
    PlgCreateRowColMgr(screen.p, &buttons, 0, 2, 1);
    MedBulkPlace(screen.p, buttons, [rows](PositionO* at) {
        PlgSetPosition(at, PLG_SIDE_TOP, PLG_ATTACH_ITEM, 0, rows, 5);
        PlgSetPosition(at, PLG_SIDE_RIGHT, PLG_ATTACH_PERCENT, 100, 0, 5);
    });
    int32_t cancel = -1, ok = -1;
    // Cancel needs no case of its own in the callback: a tag that is neither OK nor a toggle ends
    // the request.
    if (PlgCreatePushButton(screen.p, &cancel, buttons, L("Cancel", 1740))) {
        PlgAddUserTag(screen.p, cancel, MEDMETHOD_TAG_CANCEL);
        PlgAddAction(screen.p, cancel, cancel, PLG_ACTION_CALLBACK);
    }
    if (PlgCreatePushButton(screen.p, &ok, buttons, L("OK", 1741))) {
        PlgAddUserTag(screen.p, ok, MEDMETHOD_TAG_OK);
        PlgAddAction(screen.p, ok, ok, PLG_ACTION_CALLBACK);
    }
    return MedSendReply(static_cast<MsgMessageO*>(info->request), PLUGIN_DISPLAY_SCREEN_MSG, screen.p);
}

int32_t MedMethodQueueLabelRequest(const char* display, const char* label, const char* group,
                                   TreeNodeO* media) {
    MedMgrItemO* item = itemOf(media);
    // Without an item or a label nothing has been queued and the lock is left as it was. A null
    // group is allowed and means no group.
    if (item == nullptr || label == nullptr)
        return 0;
    {
        // The block limits the log class object to this one message.
        MedMethodLogClass gui("GUI");
        LogMessage(100330, 32, nullptr, L("User requested '%s' to be labelled '%s' group '%s'", 0),
                   orEmpty(display), label, group != nullptr ? group : "<None>");
    }
    hv::ScopedObject<MedMgrLabelO> request;
    hv::ScopedObject<MedMgrLabelRequestO> details;
    if (!ObjCreate(request.out(), MedMgrLabelO, MEDMGR_LABEL_MAGIC, MEDMGR_LABEL_FORMAT,
                   MemGetDefaultPoolId()) ||
        !ObjCreate(details.out(), MedMgrLabelRequestO, MEDMGR_LABEL_REQUEST_MAGIC,
                   MEDMGR_LABEL_REQUEST_FORMAT, MemGetDefaultPoolId())) {
        // The medium was locked for the dialogue, so it is given back when no request can be made
        // for it.
        MedMethodBulkFreeMedium(item);
        return 0;
    }
    request.p->tapeFormat = MedUtilGetLabelFormat(media, 0);
    setPool(&request.p->logicalId, label);
    // Without a group the field is left as ObjCreate made it.
    if (group != nullptr)
        setPool(&request.p->group, group);
    // The new label takes the medium's present id with the job number raised by one, so job 4
    // becomes 5. The change is made in the request; the id in the item stays.
    request.p->mediaId = item->uMediaId;
    uint32_t job = 0;
    UniqueGetJobId(&request.p->mediaId, &job);
    UniqueSetJobId(&request.p->mediaId, job + 1);
    hv::ScopedObject<MedMgrMediaO> record;
    if (MedUtilGetMediaData(record.out(), item) == 1 && record.p != nullptr &&
        record.p->Statistics != nullptr) {
        // The statistics are shared through a counted reference, not copied, so the usage history
        // goes along with the new label. If there are none, the field stays unset.
        ObjIncRefCount(record.p->Statistics);
        request.p->statistics = record.p->Statistics;
    }
    // The label request passes into details, which owns it from here on.
    details.p->label = request.take();
    // The queued request outlives the dialogue, so it holds its own reference to the node.
    ObjIncRefCount(media);
    details.p->media = media;
    void* queued = details.take();
    MedMgrAddRequest(nullptr, MEDMGR_RQ_LABEL, &queued, -1);
    ObjRelease(&queued);
    MedUtilDeviceTreeChanged();
    // Replaces the dialogue's lock with the label lock, which marks the medium as waiting for its
    // queued request.
    item->lLock = MEDMGR_BATCH_LABEL_LOCK;
    return 1;
}

void MedMethodBulkLabel(MsgMessageO* message, MedMgrDoActionO* action) {
    const char* title = L("Bulk Label Media", 1747);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Do Action Blank Label Media (BEGIN)");
    // The privilege comes first, so a user without it learns nothing about the library chosen.
    if (MedUtilCheckPrivilege(message, "LABEL_MEDIA") != 1) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "User does not have label media privilege");
        MedMethodSendMessageScreen(message, title, L("Permission denied", 1751), nullptr);
        return;
    }
    TreeNodeO* library = MedMethodActionNode(action);
    MedMgrItemO* changer = itemOf(library);
    // Only a changer that is not of the manual type is accepted. Other nodes, and an action
    // without a node, get the same message.
    if (changer == nullptr || changer->lKind != MEDMGR_ITEM_CHANGER ||
        changer->lChangerType == MEDMGR_CHANGER_MANUAL) {
        MedMethodSendMessageScreen(message, title, L("Unable to identify changer", 1750), nullptr);
        return;
    }
    if (MedMethodBulkLabelOpen(message, library) == 1)
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Do Action Bulk Label Media (END)");
}

int32_t MedMethodBulkLabelOpen(MsgMessageO* message, TreeNodeO* library) {
    const char* title = L("Bulk Label Media", 1747);
    if (message == nullptr || library == nullptr)
        return 0;
    // The list owns the candidates until this function returns; what is needed later is copied
    // into the record's entries.
    hv::ScopedObject<ListO> found(ListNewFromPool(MEDMGR_LABELABLE_MAGIC, MemGetDefaultPoolId()));
    Walk walk{message, found.p};
    MedDevTreeWalkMedia(library, candidate, &walk, MEDMGR_KIND_MEDIA);
    // An empty list means that the walk locked nothing, so there is nothing to give back here.
    if (found.p->first == nullptr) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "No Labelable Media found");
        MedMethodSendMessageScreen(message, title, L("Failed to locate Media suitable for labeling", 1749),
                                   nullptr);
        return 0;
    }
    hv::ScopedObject<MedMgrBulkInfoO> info;
    hv::ScopedObject<MedMgrCallbackO> record;
    if (MedMethodBulkNewInfo(info.out(), library, "LABEL") != 1 ||
        !ObjCreate(record.out(), MedMgrCallbackO, MEDMGR_CALLBACK_MAGIC, MEDMGR_CALLBACK_FORMAT,
                   MemGetDefaultPoolId())) {
        // The media are already locked but not yet entries of a record, so they must be freed one
        // by one from the candidate list.
        for (ListNodeO* n = found.p->first; n != nullptr; n = n->next)
            MedMethodBulkFreeMedium(
                itemOf(static_cast<TreeNodeO*>(static_cast<MedMgrLabelableO*>(n->item)->media)));
        MedMethodSendMessageScreen(message, title, L("Failed to locate Media suitable for labeling", 1749),
                                   nullptr);
        return 0;
    }
    setPool(&info.p->title, title);
    setPool(&info.p->noneText, L("<None>", 1748));
    // The message is kept with its own reference, because each rebuilt screen is sent as a reply
    // to it.
    info.p->request = message;
    ObjIncRefCount(message);
    // The first screen therefore lists blank media that have a barcode; the operator widens the
    // list with the filters.
    info.p->blank = 1;
    info.p->barcode = 1;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Timeout %ld", long(gtMedMgrConfig.bulkLabelTimeout));
    for (ListNodeO* n = found.p->first; n != nullptr; n = n->next) {
        MedMgrLabelItemO* entry = newEntry(static_cast<MedMgrLabelableO*>(n->item));
        // If one entry cannot be made, just that medium is given back and the others go on.
        if (entry == nullptr) {
            MedMethodBulkFreeMedium(
                itemOf(static_cast<TreeNodeO*>(static_cast<MedMgrLabelableO*>(n->item)->media)));
            continue;
        }
        ListAddLastItem(info.p->entries, entry);
        ObjRelease(&entry);
    }
    hv::ScopedObject<TimeOffsetO> offset;
    TimeCreateOffset(offset.out(), gtMedMgrConfig.bulkLabelTimeout, 0);
    // The alarm gets its own reference to the record, so the record still exists when
    // MedMethodBulkTimeout is called with it.
    ObjIncRefCount(info.p);
    if (TimrSetAlarmRelative(MedMethodBulkTimeout, info.p, offset.p) != 1) {
        // The alarm was not set, so its reference is dropped again. This goes through a copy of
        // the pointer because info.p is still needed below.
        MedMgrBulkInfoO* held = info.p;
        ObjRelease(&held);
    }
    record.p->callback = MedMethodBulkLabelCallback;
    // The requester and the record are referenced by the callback record too, so they remain valid
    // between the answers.
    record.p->requester = message->source;
    ObjIncRefCount(message->source);
    record.p->node = info.p;
    ObjIncRefCount(info.p);
    // The entries hold the locks by now, so this failure ends the request through MedMethodBulkEnd
    // and not through the loop used above.
    if (MedMethodAddCallback(record.p) != 1) {
        MedMethodBulkEnd(info.p);
        return 0;
    }
    return MedMethodBulkLabelScreen(info.p);
}

int32_t MedMethodBulkLabelCallback(MedMgrCallbackArgsT* a) {
    auto* info = static_cast<MedMgrBulkInfoO*>(a->record->node);
    setTitle(a, L("Bulk Label Media", 1747));
    // The node is checked before its first use, as it arrives as an untyped pointer.
    if (!ObjCheckType(info, MEDMGR_BULK_INFO_MAGIC))
        return 1;
    // A late answer after the timeout gets a message and nothing more; the record is not ended a
    // second time from here.
    if (info->timedOut) {
        if (a->message != nullptr)
            setText(a, L("Bulk Label Request Timed out", 0));
        return 1;
    }
    // A call about a changer ends the dialogue only if it is this library. For another changer it
    // returns 0 and the dialogue goes on.
    if (a->changer != nullptr)
        return a->changer == info->library ? MedMethodBulkEnd(info) : 0;
    if (a->message == nullptr)
        return MedMethodBulkEnd(info);
    if (!ObjCheckType(a->message->body, PLUGIN_SCREEN_CALLBACK_MAGIC)) {
        setText(a, L("Invalid message object", 1746));
        return MedMethodBulkEnd(info);
    }
    auto* answer = static_cast<PluginScreenCallbackO*>(a->message->body);
    // These three are read from each answer, whatever was clicked, because a rebuild fills its
    // fields from the record and would otherwise lose what was typed.
    readString(&info->group, answer, MEDBULK_TAG_GROUP);
    readString(&info->labelText, answer, MEDBULK_TAG_LABEL_TEXT);
    readString(&info->seed, answer, MEDBULK_TAG_SEED);
    const int32_t tag = answer->value;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "oUserTag %ld", long(tag));
    // Ties a tag to its field in the record. kind marks the three label kinds, of which turning
    // one on turns the others off; the media filters are independent of each other.
    struct Toggle {
        int32_t tag;
        int32_t MedMgrBulkInfoO::*field;
        bool kind;
    };
    static const Toggle kToggles[] = {{MEDBULK_TAG_BLANK, &MedMgrBulkInfoO::blank, false},
                                      {MEDBULK_TAG_OTHER, &MedMgrBulkInfoO::other, false},
                                      {MEDBULK_TAG_OLD5, &MedMgrBulkInfoO::old5, false},
                                      {MEDBULK_TAG_REUSABLE, &MedMgrBulkInfoO::reusable, false},
                                      {MEDBULK_TAG_BARCODE, &MedMgrBulkInfoO::barcode, true},
                                      {MEDBULK_TAG_MACHINE, &MedMgrBulkInfoO::machine, true},
                                      {MEDBULK_TAG_USER, &MedMgrBulkInfoO::user, true}};
    // A closed screen ends the request before the tag is looked at, so it can neither start
    // labelling nor rebuild the screen.
    if (answer->closed)
        return MedMethodBulkEnd(info);
    if (tag == MEDMETHOD_TAG_OK)
        return act(a, info, answer);
    for (const Toggle& t : kToggles) {
        if (t.tag != tag)
            continue;
        // This check box has no callback action of its own, so its state must be fetched here or a
        // rebuild would reset it.
        readFlag(&info->allMedia, answer, MEDBULK_TAG_ALL_MEDIA);
        // Starts from the record's value, so a tag missing from the answer counts as no change and
        // gets the empty update.
        int32_t value = info->*t.field;
        readFlag(&value, answer, tag);
        if (value == info->*t.field) {
            emptyUpdate(a->message);
            return 0;
        }
        info->*t.field = value;
        // Choosing "User" while the record says barcode sets user to 1 and both barcode and
        // machine to 0. Without this the record could hold two kinds, and labelFor would take the
        // first in its order.
        if (t.kind && value) {
            for (const Toggle& other : kToggles)
                if (other.kind && other.tag != tag)
                    info->*other.field = 0;
        }
        return rebuild(a->message, info);
    }
    // Reached by Cancel and by tags that match nothing above.
    return MedMethodBulkEnd(info);
}

} /* extern "C" */
