/*
 * medvistree - the visible device tree for the GUI. See medvistree.h.
 *
 * One walk of the changers (robot, manual, ACSLS) builds the tree; a context per request
 * says where the next node goes. Bays are added when their first drive is visited, so a
 * bay is shown at the place of its first drive, and a bay without drives not at all. The
 * view by group collects one entry per storage that holds media and adds the groups after
 * the walk of the library, sorted.
 */
#include "medvistree.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/locale.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/sys.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "devtree.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "medbatch.h"
#include "medchgreply.h"
#include "medsend.h"
#include "medutil.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"

// Turns the media manager's device tree into a tree of GuiTreeDataO nodes and sends it as the
// reply to a GUI request. MedMethodVisibleTreeOpenNode checks the request and calls
// MedMethodVisibleTreeBuild, whose walk goes down through one visitor each for changers, storages
// and the drives of a bay. The visitors share a Context: an outer one must set its fields before
// the inner walk starts, since the inner one reads them to place its nodes. Text and icon of a
// device node come from MedMethodVisibleTreeNodeData. In the view by group, storages with media
// become entries instead, which addGroups turns into nodes once the library has been walked.
HV_TRACE_MODULE("MEDVISTREE")

namespace {

const char* L(const char* text, int32_t id) {
    return LocaleGetStaticString(text, id);
}

/* One storage with media, or one lost volume, of a library shown by group. */
struct Entry {
    GuiTreeDataO* data; /* one reference */
    std::string group;  /* kind 0 only */
    // 0 is a named group, 1 to 8 come from groupKind and 9 is a lost volume. The number also sets
    // the order in which the groups are shown.
    int32_t kind;
};

// Lives for one build. The changer visitor sets the fields about the library, the storage visitor
// those about the bay, and lastTop runs through the whole walk.
struct Context {
    TreeO* tree;
    TreeNodeO* changer;
    TreeNodeO* storage;
    // The visible bay that drives are added under; null until the first drive is visited, or when
    // the bay's node could not be made.
    TreeNodeO* bayItem;
    TreeNodeO* lastTop;
    // Where a library's bays go: the library node itself, or its "Drives" node in the view by
    // group. It stays null for a manual changer, whose bays go to the top level.
    TreeNodeO* storageParent;
    TreeNodeO* libraryNode;
    bool byGroup;
    bool selectMode, devicesOnly;
    // True from the start of walkBay until the first drive is visited, which is when the bay's
    // node is made.
    bool bayPending;
    bool noDriveChildren;
    // The value asked for is given to libraries and to the bays of manual changers. A library's
    // bay sets it to 0, and the changer visitor puts it back for the next changer.
    int32_t selectValue;
    bool standalone;
    bool manual;
    bool acsls;
    bool isBay;
    std::vector<Entry> entries;
};

bool kindIs(MedMgrItemO* item, int32_t mask) {
    return item != nullptr && (item->lKindBit & mask) != 0;
}

bool isDriveKind(MedMgrItemO* item) {
    return kindIs(item, MEDMGR_KIND_DRIVE | MEDMGR_KIND_NDMP_DRIVE);
}

bool isChangerKind(MedMgrItemO* item) {
    return kindIs(item, MEDMGR_MASK_CHANGERS);
}

bool empty(const char* text) {
    return text == nullptr || text[0] == '\0';
}

// The identifier is kept in the "Info" stanza apart from the text, so it stays the plain name when
// setText later adds media, status or counts to what is shown.
GuiTreeDataO* newData(int32_t type, const char* text, const char* identifier) {
    GuiTreeDataO* data = nullptr;
    if (!ObjCreate(&data, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId()))
        return nullptr;
    data->view.value = type;
    data->view.text = StrDuplicateIntoPool(text, MemGetDefaultPoolId());
    data->server = StrDuplicateIntoPool(SysLocalMachineName(), MemGetDefaultPoolId());
    if (StnzCreate(&data->view.stanza, "", "Info", 0))
        StnzSetKeywordFromString(&data->view.stanza, "Identifier", identifier, 1);
    return data;
}

void setText(GuiTreeDataO* data, const std::string& text) {
    MemFree(&data->view.text);
    data->view.text = StrDuplicateIntoPool(text.c_str(), MemGetDefaultPoolId());
}

// Ties the node to its device by id, since the text is decorated and cannot serve for that. Group
// nodes and lost volumes stand for no device and get none.
void attachId(GuiTreeDataO* data, MedMgrItemO* item) {
    data->object2 = ObjUniqueNewInternal(&item->uItemId);
}

/* addTop - after the last top-level node, or as the first root */
TreeNodeO* addTop(Context& c, GuiTreeDataO* data) {
    void* object = data;
    TreeNodeO* node = c.lastTop == nullptr ? TreePushRootItem(&object, c.tree)
                                           : TreePushItem(&object, c.lastTop, TREE_AFTER);
    ObjRelease(&object);
    if (node != nullptr)
        c.lastTop = node;
    return node;
}

// Takes over the reference to data in each case. With a null parent the data is released and null
// comes back, so a caller need not test the parent first.
TreeNodeO* addChild(TreeNodeO* parent, GuiTreeDataO* data) {
    void* object = data;
    TreeNodeO* node = parent != nullptr ? TreePushItem(&object, parent, TREE_LAST_CHILD) : nullptr;
    ObjRelease(&object);
    return node;
}

TreeNodeO* mediaIn(TreeNodeO* node) {
    TreeNodeO* media = nullptr;
    if (MedUtilFindMediaNode(&media, node, MEDMGR_MASK_MEDIA) != 1)
        return nullptr;
    return media;
}

/* groupOf - the media's Group from its Media record, for plain media only */
std::string groupOf(MedMgrItemO* media) {
    if (!kindIs(media, MEDMGR_KIND_MEDIA))
        return "";
    hv::ScopedObject<MedMgrMediaO> record;
    if (MedUtilGetMediaData(record.out(), media) != 1 || record.p == nullptr)
        return "";
    return record.p->Group;
}

// The substitute text comes from the caller because each place that shows it has its own message
// number.
std::string mediaName(MedMgrItemO* media, const char* noLabel) {
    const char* name = MedUtilGetItemName(media);
    return empty(name) ? noLabel : name;
}

// Shown only where it adds something: a media named "TAPE1" with barcode "A00012" gives "
// (A00012)", one named "A00012" gives nothing. Media without a name gets no suffix either, even
// when it has a barcode.
std::string barcodeSuffix(MedMgrItemO* media) {
    const char* name = MedUtilGetItemName(media);
    if (empty(name) || empty(media->pszBarcode) || strcmp(name, media->pszBarcode) == 0)
        return "";
    return std::string(" (") + media->pszBarcode + ")";
}

bool slotLike(MedMgrItemO* item) {
    return kindIs(item, MEDMGR_KIND_SLOT | MEDMGR_KIND_CLEANING_SLOT);
}

// These two changer types get their own icon codes for filled storage: 12 and 14 in place of 10
// and 13.
bool portChanger(MedMgrItemO* changer) {
    return changer != nullptr && (changer->lChangerType == 3 || changer->lChangerType == 4);
}

/* unmapped - an ACSLS bay (a drive's own bay) that the library has not been told of */
bool unmapped(TreeNodeO* node) {
    TreeNodeO* bay = nullptr;
    if (MedDevTreeParentNode(&bay, node, MEDMGR_KIND_BAY) != 1 || bay == nullptr)
        return false;
    MedMgrItemO* item = MedDevTreeItem(bay);
    return item != nullptr &&
           (item->lStatus == MEDMGR_STATUS_UNMAPPED || item->head.value == MEDMGR_CLASS_ACSLS_DRIVE_UNMAPPED);
}

/* modeText - what a drive, bay or changer is doing, or "" */
std::string modeText(TreeNodeO* node, MedMgrItemO* item) {
    if (gtMedMgrConfig.disableGuiStrings)
        return "";
    // A barcode on the changer item takes the place of its status text.
    if (isChangerKind(item))
        return !empty(item->pszBarcode) ? item->pszBarcode
                                        : MedMethodChangerStatusText(item->lStatus, item->lDoorState);
    if (!isDriveKind(item) && !kindIs(item, MEDMGR_KIND_BAY))
        return "";
    TreeNodeO* online = nullptr;
    if (MedUtilFindOnlineDriveInBay(&online, node) == 1 && online != nullptr) {
        // In a bay with several drives only the online one shows a mode; the others stay without,
        // so that the state is not repeated on each.
        if (!kindIs(item, MEDMGR_KIND_BAY) && online != node)
            return "";
        MedMgrItemO* drive = MedDevTreeItem(online);
        // The barcode goes before the lock, so a drive that is locked and holds a barcode shows
        // the barcode. "Idle" is left for a drive with neither a barcode nor a lock owner that has
        // a description.
        if (drive != nullptr && !empty(drive->pszBarcode))
            return drive->pszBarcode;
        MedBatchO* owner = nullptr;
        if (item->lLock != 0 && MedBatchGetLockOwner(&owner, item->lLock) == 1 && owner != nullptr &&
            !empty(owner->Description)) {
            char text[256];
            snprintf(text, sizeof text, L("Locked by %s", 1419), owner->Description);
            return text;
        }
        return L("Idle", 1420);
    }
    // Reached only when the bay has no online drive, since the branch above returns in each case.
    if (kindIs(item, MEDMGR_KIND_BAY) && item->lLock == MEDMGR_ASF_LOCK)
        return L("Locked by ASF Mount", 1421);
    return "";
}

// Statuses 3 and 6 share state 1, although MedMethodChangerStatusText words them differently,
// while 10 has a state of its own even though it reads "Offline" as 3 does.
int32_t statusState(int32_t status) {
    switch (status) {
    case 3:
    case 6:
        return 1;
    case 10:
        return 5;
    case 9:
        return 16;
    default:
        return 0;
    }
}

// Called only after iconState has found the changer online or available, so the door alone
// decides. The same door state can differ by type: door 9, an extended port, gives 23 for type 3
// but the plain 2 for types 2 and 4.
int32_t changerState(MedMgrItemO* item) {
    int32_t door = item->lDoorState;
    switch (item->lChangerType) {
    case 2:
        return door == 1 ? 20 : door == 4 ? 21 : 2;
    case 3:
        return door == 4 ? 21 : door == 1 ? 22 : (door == 8 || door == 9) ? 23 : 2;
    case 4:
        return door == 1 ? 24 : door == 4 ? 21 : 2;
    default:
        return 2;
    }
}

/* iconState - the state code of a node outside select mode */
int32_t iconState(MedMgrItemO* changer, TreeNodeO* node, MedMgrItemO* item, bool storageChild,
                  TreeNodeO* media) {
    bool ports = portChanger(changer);
    if (slotLike(item))
        return media != nullptr ? (ports ? 12 : 10) : 2;
    if (item->lStatus != MEDMGR_STATUS_ONLINE && item->lStatus != MEDMGR_STATUS_AVAILABLE)
        return statusState(item->lStatus);
    if (isChangerKind(item))
        return changerState(item);
    // A bay shown as storage takes its state from its online drive, not from its own lock and
    // status. With media in it and the drive locked it gives 11; unlocked, 10 or 12 depending on
    // the changer.
    if (kindIs(item, MEDMGR_KIND_BAY) && storageChild) {
        TreeNodeO* online = nullptr;
        if (MedUtilFindOnlineDriveInBay(&online, node) != 1 || online == nullptr)
            return 2;
        MedMgrItemO* drive = MedDevTreeItem(online);
        if (drive->lLock != 0)
            return media != nullptr ? 11 : 3;
        if (drive->lStatus == MEDMGR_STATUS_ONLINE || drive->lStatus == MEDMGR_STATUS_AVAILABLE)
            return media != nullptr ? (ports ? 12 : 10) : 2;
        return statusState(drive->lStatus);
    }
    if (item->lLock != 0)
        return media != nullptr ? 11 : 3;
    // Drives are left out, so an unlocked drive looks the same with or without media. An available
    // entry/exit port with media gives 14 under changer type 3, and 13 under type 2.
    if (media != nullptr && !isDriveKind(item)) {
        if (!ports)
            return item->lStatus == MEDMGR_STATUS_AVAILABLE ? 13 : 10;
        return item->lStatus == MEDMGR_STATUS_AVAILABLE ? 14 : 12;
    }
    return item->lStatus == MEDMGR_STATUS_AVAILABLE ? 4 : 2;
}

/* groupKind - the group a media of the status falls in when it names no group */
int32_t groupKind(int32_t status) {
    switch (status) {
    case 2:
    case 6:
    case 7:
        return 1;
    case 3:
        return 2;
    case 8:
        return 3;
    case 11:
        return 4;
    case 5:
    case 9:
    case 10:
        return 5;
    case 1:
        return 6;
    case 12:
        return 8;
    default:
        return 7;
    }
}

std::string groupText(const Entry& e) {
    switch (e.kind) {
    case 0:
        return std::string(L("GROUP: ", 1441)) + e.group;
    case 1:
        return L("NO GROUP", 1432);
    case 2:
        return L("BLANK", 1435);
    case 3:
        return L("CLEANING", 1438);
    case 4:
        return L("ASF", 1434);
    case 5:
        return L("OTHER", 1436);
    case 6:
        return L("UNKNOWN", 1433);
    case 8:
        return L("OFFLINE", 1439);
    case 9:
        return L("LOST", 1440);
    default:
        return L("BAD", 1437);
    }
}

// Folds several node types into one for the entries of the view by group: 1005121 becomes 1005120
// and 1005115 becomes 1005110. A type not listed passes through.
int32_t groupedType(int32_t type) {
    switch (type) {
    case 1005100:
    case 1005120:
    case 1005121:
    case 1005122:
        return 1005120;
    case 1005110:
    case 1005111:
    case 1005112:
    case 1005115:
        return 1005110;
    default:
        return type;
    }
}

/* MedMethodLogicalViewEntry - the view-by-group entry of a storage and the media in it */
int32_t MedMethodLogicalViewEntry(Entry* out, MedMgrItemO* changer, TreeNodeO* storageNode,
                                  TreeNodeO* mediaNode) {
    MedMgrItemO* storage = MedDevTreeItem(storageNode);
    MedMgrItemO* media = MedDevTreeItem(mediaNode);
    if (media == nullptr || !kindIs(storage, MEDMGR_KIND_SLOT | MEDMGR_KIND_ENTRY_EXIT_PORT |
                                                 MEDMGR_KIND_BAY | MEDMGR_KIND_CLEANING_SLOT))
        return 0;
    const char* name = MedUtilGetItemName(storage);
    GuiTreeDataO* data = newData(groupedType(storage->head.value), name, name);
    if (data == nullptr)
        return 0;
    attachId(data, storage);
    out->kind = groupKind(media->lMediaStatus);
    out->group = groupOf(media);
    // A named group outranks the media's status, so blank media that belongs to a group is listed
    // under the group and not under "BLANK".
    if (!out->group.empty())
        out->kind = 0;
    std::string readOnly = media->bWriteProtected ? L(" (Read Only)", 1401) : "";
    bool acsls = changer != nullptr && changer->head.value == MEDMGR_CLASS_ACSLS;
    // In an ACSLS library the media alone names the entry. Elsewhere, and for its bays, the
    // storage comes first, as in "Slot 3 : TAPE1 (A00012)".
    if (acsls && !kindIs(storage, MEDMGR_KIND_BAY))
        setText(data, mediaName(media, L("<NO LABEL>", 1402)) + barcodeSuffix(media) + readOnly);
    else
        setText(data, std::string(name) + " : " + mediaName(media, L("<NO LABEL>", 1403)) +
                          barcodeSuffix(media) + readOnly);
    if (slotLike(storage)) {
        // The same codes that iconState gives a filled slot, so a slot looks alike in both views.
        data->integer = portChanger(changer) ? 12 : 10;
        data->flag4 = media->lMixedType == -1 || media->lMixedType == -3 ? 1 : 0;
    } else {
        data->integer = 15;
    }
    out->data = data;
    return 1;
}

/* MedMethodLostMediaEntry - the entry of one volume the library has lost track of */
int32_t MedMethodLostMediaEntry(Entry* out, MedMgrItemO*, MedMgrAllocatedMediaO* volume) {
    // The barcode is read as a field of fixed width that may fill its array without a closing
    // zero, so the precision bounds the read and the buffer has one byte more.
    char name[sizeof volume->Barcode + 1];
    snprintf(name, sizeof name, "%.*s", int(sizeof volume->Barcode), volume->Barcode);
    GuiTreeDataO* data = newData(MEDVIS_TYPE_LOST, name, name);
    if (data == nullptr)
        return 0;
    data->flag4 = 1;
    data->integer = 15;
    *out = {data, "", 9};
    return 1;
}

// Items of another kind and volumes whose entry could not be made are left out; the rest are still
// collected.
void lostMediaEntries(Context& c, MedMgrItemO* changer) {
    for (ListNodeO* n = changer->oPendingVolumes != nullptr ? changer->oPendingVolumes->first : nullptr;
         n != nullptr; n = n->next) {
        Entry e{};
        if (ObjCheckType(n->item, MEDMGR_ALLOCATED_MEDIA_MAGIC) &&
            MedMethodLostMediaEntry(&e, changer, static_cast<MedMgrAllocatedMediaO*>(n->item)))
            c.entries.push_back(e);
    }
}

/* MedMethodLogicalEntryCompare - groups by kind, named groups by name, then by node text */
bool MedMethodLogicalEntryCompare(const Entry& a, const Entry& b) {
    if (a.kind != b.kind)
        return a.kind < b.kind;
    if (a.kind == 0) {
        int byName = strcmp(a.group.c_str(), b.group.c_str());
        if (byName != 0)
            return byName < 0;
    }
    return strcmp(a.data->view.text, b.data->view.text) < 0;
}

void addGroups(Context& c) {
    std::stable_sort(c.entries.begin(), c.entries.end(), MedMethodLogicalEntryCompare);
    TreeNodeO* group = nullptr;
    long count = 0;
    const Entry* last = nullptr;
    for (Entry& e : c.entries) {
        // A change of kind, or of name among named groups, closes one group and opens the next.
        // Two entries of group "Daily" and one without a group give "GROUP: Daily (2 Entries)" and
        // "NO GROUP (1 Entry)".
        if (last == nullptr || e.kind != last->kind || (e.kind == 0 && e.group != last->group)) {
            if (group != nullptr)
                MedMethodGroupCountSuffix(static_cast<GuiTreeDataO*>(group->object), count);
            std::string text = groupText(e);
            group = addChild(c.libraryNode, newData(MEDVIS_TYPE_GROUP, text.c_str(), text.c_str()));
            count = 0;
        }
        // Only kind and group are read through last, so it does not matter that the entry's data
        // is handed on just below.
        last = &e;
        void* data = e.data;
        // Cleared so that the reference has a single owner; otherwise the loop at the end would
        // release it a second time.
        e.data = nullptr;
        if (group != nullptr && TreePushItem(&data, group, TREE_LAST_CHILD) != nullptr)
            ++count;
        ObjRelease(&data);
    }
    // The loop adds a count only when the next group begins, so the last group gets its count
    // here.
    if (group != nullptr)
        MedMethodGroupCountSuffix(static_cast<GuiTreeDataO*>(group->object), count);
    for (Entry& e : c.entries)
        ObjRelease(&e.data);
    c.entries.clear();
}

// The first drive of a bay does double work: it makes the bay's node, then is added below it. The
// bay is placed before any drive is judged, so a bay whose drives are all hidden still shows. The
// answer is 0 once nothing more is wanted from this bay.
int32_t MedMethodVisibleTreeBayDrive(void* context, TreeNodeO* driveNode) {
    auto& c = *static_cast<Context*>(context);
    if (c.bayPending) {
        c.bayPending = false;
        GuiTreeDataO* data = nullptr;
        if (MedMethodVisibleTreeNodeData(&data, MedDevTreeItem(c.changer), c.storage, 1, c.selectMode,
                                         c.selectValue, c.devicesOnly) != 1 ||
            data == nullptr) {
            c.bayItem = nullptr;
            c.noDriveChildren = true;
            return 0;
        }
        c.bayItem = c.standalone ? addTop(c, data) : addChild(c.storageParent, data);
        // Opened only when drives will be listed below it; in the view by group the bay stays
        // closed.
        if (c.bayItem != nullptr && !c.noDriveChildren && !c.byGroup)
            TreeNodeOpen(c.bayItem);
    }
    if (c.noDriveChildren || c.bayItem == nullptr)
        return 0;
    GuiTreeDataO* data = nullptr;
    if (MedMethodVisibleTreeNodeData(&data, MedDevTreeItem(c.changer), driveNode, 0, c.selectMode, 0,
                                     c.devicesOnly) == 1 &&
        data != nullptr)
        addChild(c.bayItem, data);
    return 1;
}

// The caller must have set storage, standalone and noDriveChildren, which the drive visitor reads
// at the first drive.
void walkBay(Context& c, TreeNodeO* bay) {
    c.bayPending = true;
    c.bayItem = nullptr;
    MedDevTreeWalkDrives(bay, MedMethodVisibleTreeBayDrive, &c, MEDMGR_MASK_DRIVES);
}

// Decides by changer and view what becomes of a storage: a bay at the top level, a bay below its
// library, an entry for the groups, or a plain node. The answer is 1 throughout, so one storage
// left out does not end the walk.
int32_t MedMethodVisibleTreeStorage(void* context, TreeNodeO* storageNode) {
    auto& c = *static_cast<Context*>(context);
    MedMgrItemO* item = MedDevTreeItem(storageNode);
    c.storage = storageNode;
    c.isBay = kindIs(item, MEDMGR_KIND_BAY);
    if (c.devicesOnly && !c.isBay)
        return 1;
    if (c.manual) {
        if (!c.isBay)
            return 1;
        c.standalone = true;
        // A bay with a single drive stands for that drive, so listing the drive below it would
        // show the same thing twice.
        c.noDriveChildren = MedDevTreeCountBayDrives(storageNode) <= 1;
        walkBay(c, storageNode);
        return 1;
    }
    if (c.isBay) {
        c.standalone = false;
        c.selectValue = 0;
        // A library bay forced offline shows no drives, however many it has. One with a single
        // drive hides it as a manual bay does, except in the view by group, where the drive is
        // still listed.
        c.noDriveChildren = item->lStatus == MEDMGR_STATUS_FORCED_OFFLINE ||
                            (!c.byGroup && MedDevTreeCountBayDrives(storageNode) == 1);
        walkBay(c, storageNode);
        // A loaded bay appears twice in this view: as a device under "Drives" and as an entry in
        // the group of its media.
        if (c.byGroup) {
            Entry e{};
            TreeNodeO* media = mediaIn(storageNode);
            if (media != nullptr &&
                MedMethodLogicalViewEntry(&e, MedDevTreeItem(c.changer), storageNode, media))
                c.entries.push_back(e);
        }
        return 1;
    }
    if (c.byGroup) {
        Entry e{};
        TreeNodeO* media = mediaIn(storageNode);
        if (media != nullptr &&
            MedMethodLogicalViewEntry(&e, MedDevTreeItem(c.changer), storageNode, media))
            c.entries.push_back(e);
        return 1;
    }
    GuiTreeDataO* data = nullptr;
    if (MedMethodVisibleTreeNodeData(&data, MedDevTreeItem(c.changer), storageNode, 1, c.selectMode, 0,
                                     c.devicesOnly) == 1 &&
        data != nullptr)
        addChild(c.libraryNode, data);
    return 1;
}

// Sets up the context for one changer, walks its storages and then adds the groups. The view
// option is read for each changer, so one library can be shown by group next to another shown by
// slot.
int32_t MedMethodVisibleTreeChanger(void* context, TreeNodeO* changerNode) {
    auto& c = *static_cast<Context*>(context);
    MedMgrItemO* item = MedDevTreeItem(changerNode);
    int32_t savedSelect = c.selectValue;
    bool savedByGroup = c.byGroup;
    c.changer = changerNode;
    c.storageParent = nullptr;
    c.libraryNode = nullptr;
    c.byGroup = !c.devicesOnly && item->bViewOption == 1;
    c.manual = kindIs(item, MEDMGR_KIND_MANUAL_CHANGER);
    c.acsls = kindIs(item, MEDMGR_KIND_ACSLS);
    bool walk = true;
    if (!c.manual) {
        GuiTreeDataO* data = nullptr;
        // When the library's node cannot be made or placed, its storages are not walked, as there
        // would be nothing to put them under.
        walk = MedMethodVisibleTreeNodeData(&data, item, changerNode, 0, c.selectMode, c.selectValue,
                                            c.devicesOnly) == 1 &&
               data != nullptr && (c.libraryNode = addTop(c, data)) != nullptr;
        if (walk) {
            TreeNodeOpen(c.libraryNode);
            c.storageParent = c.libraryNode;
            if (c.byGroup) {
                // Added before the groups, so the drives come first below the library.
                GuiTreeDataO* drives = newData(MEDVIS_TYPE_DRIVES, L("Drives", 1431), L("Drives", 1431));
                c.storageParent = addChild(c.libraryNode, drives);
                if (c.storageParent != nullptr)
                    TreeNodeOpen(c.storageParent);
                if (c.acsls)
                    lostMediaEntries(c, item);
            }
        }
    }
    if (walk)
        MedDevTreeWalkStorage(changerNode, MedMethodVisibleTreeStorage, &c);
    // Entries are collected only after a library node has been placed, so addGroups has a parent
    // to work with. It also empties the list, which keeps one library's entries out of the next.
    if (c.byGroup && !c.entries.empty())
        addGroups(c);
    c.selectValue = savedSelect;
    c.byGroup = savedByGroup;
    return 1;
}

/* sendTree - PlgUpdateTree with the change count as its node object */
void sendTree(MsgMessageO* message, int32_t action, TreeO* tree) {
    hv::ScopedObject<PluginUpdateTreeO> update;
    if (!ObjCreate(update.out(), PluginUpdateTreeO, PLUGIN_UPDATE_TREE_MAGIC, PLUGIN_UPDATE_TREE_FORMAT,
                   MemGetDefaultPoolId()))
        return;
    update.p->action = action;
    update.p->tree = tree;
    // The update gets a reference of its own, since the caller's scoped holder still releases the
    // one it has.
    ObjIncRefCount(tree);
    update.p->node = ObjIntegerNew(MedUtilDeviceTreeChangeCount());
    MedSendReply(message, PLUGIN_UPDATE_TREE_MSG, update.p);
}

} // namespace

extern "C" {

// The door state counts only for status 2. Any pair without a text, such as status 2 with door 12,
// falls out of both switches to "Invalid State".
const char* MedMethodChangerStatusText(int32_t status, int32_t doorState) {
    switch (status) {
    case 1:
        return L("Unavailable", 1406);
    case 3:
    case 10:
        return L("Offline", 1418);
    case 6:
        return L("Restarting", 1405);
    case 7:
        return L("Waiting for Changer", 1407);
    case 2:
        switch (doorState) {
        case 0:
            return L("Unknown", 1408);
        case 1:
            return L("Online", 1409);
        case 2:
        case 3:
            return L("Door Being Opened", 1410);
        case 4:
            return L("Door Open", 1411);
        case 5:
            return L("Door Being Closed", 1412);
        case 6:
        case 7:
            return L("Entry/Exit Port Being Opened", 1413);
        case 8:
            return L("Entry/Exit Port Open", 1414);
        case 9:
            return L("Entry/Exit Port Extended", 1415);
        case 10:
            return L("Entry/Exit Port Being Closed", 1416);
        case 11:
            return L("Entry/Exit Port Being Closed With Cleaning Media", 1417);
        default:
            break;
        }
        break;
    default:
        break;
    }
    return L("Invalid State", 1404);
}

void MedMethodGroupCountSuffix(GuiTreeDataO* groupNode, long count) {
    if (groupNode == nullptr)
        return;
    char suffix[80];
    snprintf(suffix, sizeof suffix, count == 1 ? L(" (%ld Entry)", 1429) : L(" (%ld Entries)", 1430), count);
    // The whole string is built before setText runs, because setText frees the old text that it is
    // copied from.
    setText(groupNode, std::string(hv::orNull(groupNode->view.text)) + suffix);
}

// Gives 1 and a node that the caller owns, or 0 with out set to null when the item is not shown.
// storageChild asks for the media to be part of the text, and the drive visitor passes 0 for the
// drives below a bay.
int32_t MedMethodVisibleTreeNodeData(GuiTreeDataO** out, MedMgrItemO* changerItem, TreeNodeO* node,
                                     int32_t storageChild, int32_t selectMode, int32_t selectValue,
                                     int32_t devicesOnly) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    MedMgrItemO* item = MedDevTreeItem(node);
    if (!isDriveKind(item) && !isChangerKind(item) &&
        !kindIs(item,
                MEDMGR_KIND_BAY | MEDMGR_KIND_SLOT | MEDMGR_KIND_CLEANING_SLOT | MEDMGR_KIND_ENTRY_EXIT_PORT))
        return 0;
    // Hides available drives when so configured, but not in a tree of devices only.
    if (isDriveKind(item) && item->lStatus == MEDMGR_STATUS_AVAILABLE &&
        gtMedMgrConfig.doNotShowAvailableDrives && !devicesOnly)
        return 0;
    const char* name = hv::orNull(MedUtilGetItemName(item));
    GuiTreeDataO* data = newData(item->head.value, name, name);
    if (data == nullptr)
        return 0;
    attachId(data, item);
    if (selectMode) {
        data->flag1 = 1;
        data->flag2 = selectValue;
    }
    std::string mode = modeText(node, item);
    TreeNodeO* media = isChangerKind(item) ? nullptr : mediaIn(node);
    MedMgrItemO* mediaItem = MedDevTreeItem(media);
    std::string text = name;
    // Media in a storage takes precedence over the lock texts below. A slot gives for example
    // "Slot 3 : TAPE1 (A00012) <Daily> (Read Only)"; a bay has its mode in brackets after the
    // name.
    if (storageChild && !devicesOnly && !isDriveKind(item) && mediaItem != nullptr) {
        if (!mode.empty())
            text += " (" + mode + ") ";
        text += " : " + mediaName(mediaItem, L("<NO LABEL>", 1423)) + barcodeSuffix(mediaItem);
        std::string group = groupOf(mediaItem);
        if (!group.empty())
            text += " <" + group + ">";
        if (mediaItem->bWriteProtected)
            text += L(" (Read Only)", 1422);
    } else if (isChangerKind(item) || isDriveKind(item) || kindIs(item, MEDMGR_KIND_BAY)) {
        if (!devicesOnly) {
            if (!mode.empty())
                text += " (" + mode + ")";
            bool inAcsls = changerItem != nullptr && kindIs(changerItem, MEDMGR_KIND_ACSLS);
            if (inAcsls && !isChangerKind(item) && unmapped(node)) {
                bool bay = kindIs(item, MEDMGR_KIND_BAY);
                text += bay ? L(" [NEEDS TO BE MAPPED]", 1424) : L(" [NEEDS TO BE MAPPED]", 1425);
                // The node type changes along with the text, so the GUI can tell an unmapped drive
                // or bay without reading the label.
                data->view.value =
                    bay ? MEDMGR_CLASS_ACSLS_DRIVE_UNMAPPED : MEDMGR_CLASS_SHARED_ACSLS_DRIVE_UNMAPPED;
            }
        }
    } else if (item->lLock == -1) {
        text += std::string(" : ") + L("RESERVED", 1426);
    } else if (item->lLock == -2) {
        text += std::string(" : ") + L("LOCKED BY USER", 1427);
    } else if (item->lLock == MEDMGR_ASF_LOCK) {
        text += std::string(" : ") + L("LOCKED BY ASF MOUNT", 1428);
    }
    setText(data, text);
    // In select mode the icon is the same for each node, whatever the device is doing.
    data->integer = selectMode ? 2 : iconState(changerItem, node, item, storageChild != 0, media);
    *out = data;
    return 1;
}

int32_t MedMethodVisibleTreeBuild(TreeO* tree, int32_t selectMode, int32_t devicesOnly, int32_t selectValue) {
    if (tree == nullptr)
        return 0;
    // Starts with lastTop null, so the first node becomes a root of the tree; the tree should
    // therefore come in empty. The result is 1 even when no device is visible.
    Context c{};
    c.tree = tree;
    c.selectMode = selectMode != 0;
    c.devicesOnly = devicesOnly != 0;
    c.selectValue = selectValue;
    MedDevTreeWalkChangers(MedMethodVisibleTreeChanger, &c, MEDMGR_MASK_CHANGERS);
    return 1;
}

void MedMethodVisibleTreeOpenNode(MedMgrDoActionO* action, MsgMessageO* message, int32_t selectMode,
                                  int32_t devicesOnly, int32_t selectValue) {
    hv::ScopedObject<TreeO> tree;
    tree.p = TreeNewFromPool(MemGetDefaultPoolId());
    if (tree.p == nullptr)
        return;
    auto* path = static_cast<ListO*>(action != nullptr ? action->path : nullptr);
    // A request below a node gets an empty tree with action 0, as does one without the privilege.
    // Both tests come before the build, so neither reply holds any device; a full tree goes out
    // with action 2.
    if (path != nullptr && ObjCheckType(path, LIST_MAGIC) && path->count > 0) {
        ModuleTrace(1, 0, TRACE_NORMAL, "Visible tree asked for below a node: only the whole tree is built");
        sendTree(message, 0, tree.p);
        return;
    }
    if (MedUtilCheckPrivilege(message, "MANAGE_DEVICES") != 1) {
        ModuleTrace(2, 0, TRACE_NORMAL, "No MANAGE_DEVICES privilege: empty device tree");
        sendTree(message, 0, tree.p);
        return;
    }
    MedMethodVisibleTreeBuild(tree.p, selectMode, devicesOnly, selectValue);
    sendTree(message, 2, tree.p);
}

} /* extern "C" */
