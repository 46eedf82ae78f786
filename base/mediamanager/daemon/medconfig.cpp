/*
 * medconfig - adding and changing standalone drives and libraries, and reading their
 * configuration back.
 *
 * The GUI's configuration tree, one GUI_TREE_DATA per entry:
 *
 *      DEPTH   ENTRY           view.value              object2
 *      0       manual changer  1005010                 -
 *      0       library         1005020 (or its class)  DEVMGR_DEVFD, kind part CHG_FD
 *      1       bay             1005171                 MED_DUMMY_DRIVE_BAY {number, -1 new}
 *      2       drive           its device class        DEVMGR_DEVFD, kind part DRIVE_FD
 *
 * DRIVE_FD "o;s;s;s;i;ol;" and CHG_FD "o;s;s;s;b;i;i;i;ol;" begin alike: options, device
 * path, vendor, product. Only those leading fields are read here.
 *
 * Every check runs before the first change to the device tree; a library being changed is
 * taken out whole (into a tree of its own) and put back when the new one cannot be made.
 */
#include "medconfig.h"

#include <string.h>
#include <strings.h>

#include <string>

#include "candidate.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/stnzoption.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "devtree.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "medchgreply.h"
#include "medmgr.h"
#include "medutil.h"
#include "messages/msgtypes.h"
#include "mixedmedia.h"
#include "plugin/plgpath.h"

HV_TRACE_MODULE("MEDIAMGR")

namespace {

/* The fields DRIVE_FD and CHG_FD share, "o;s;s;s;". */
struct DeviceFdHead {
    // These four must keep this order and these types, because kindPart casts a DRIVE_FD or CHG_FD
    // to this struct. A field added here would be read from places where the two layouts already
    // differ.
    ListO* options;
    char* path;
    char* vendor;
    char* product;
};

// Sent to the requester as the reply's lCode. A refusal for a missing privilege uses kRefused too,
// so only the text tells it from a bad configuration.
enum { kDone = 0, kRefused = 1, kBusy = 2, kExists = 3 };

/* A code and the catalogue text of the answer. */
struct Answer {
    // An Answer nobody sets means success with an empty text.
    int32_t code = kDone;
    std::string text;
    // The catalogue text is copied, so the answer doesn't depend on how long the catalogue keeps
    // its string.
    void set(int32_t c, const char* t, int32_t id) {
        code = c;
        text = LocaleGetStaticString(t, id);
    }
};

// The tree comes from outside, so each object's magic is checked before the cast. A null node and
// an object of another type both give null, which lets callers pass firstChild or first without
// testing it.
GuiTreeDataO* entryOf(TreeNodeO* node) {
    return node != nullptr && ObjCheckType(node->object, GUI_TREE_DATA_MAGIC)
               ? static_cast<GuiTreeDataO*>(node->object)
               : nullptr;
}

// Manual changer and bay entries carry no device description and give null here, which is how
// driveEntry tells a drive from them.
DevMgrDevFdO* devFdOfEntry(TreeNodeO* node) {
    GuiTreeDataO* e = entryOf(node);
    return e != nullptr && ObjCheckType(e->object2, DEVMGR_DEVFD_MAGIC)
               ? static_cast<DevMgrDevFdO*>(e->object2)
               : nullptr;
}

// Null for a bay entry without its number object. MedMgrAddDevicesFromTree skips such an entry
// when it fills a library.
MedDummyDriveBayO* dummyBayOf(TreeNodeO* node) {
    GuiTreeDataO* e = entryOf(node);
    return e != nullptr && ObjCheckType(e->object2, MED_DUMMY_DRIVE_BAY_MAGIC)
               ? static_cast<MedDummyDriveBayO*>(e->object2)
               : nullptr;
}

/* kindPart - the DRIVE_FD or CHG_FD of a description, read by its leading fields */
DeviceFdHead* kindPart(DevMgrDevFdO* devFd, uint32_t magic) {
    return devFd != nullptr && ObjCheckType(devFd->oDeviceFd, magic)
               ? static_cast<DeviceFdHead*>(devFd->oDeviceFd)
               : nullptr;
}

// Tries the drive layout first, then the changer layout, for callers that need only the shared
// leading fields and not the kind.
DeviceFdHead* anyKindPart(DevMgrDevFdO* devFd) {
    DeviceFdHead* head = kindPart(devFd, DRIVE_FD_MAGIC);
    return head != nullptr ? head : kindPart(devFd, CHG_FD_MAGIC);
}

// The counterpart of devFdOfEntry for items of the device tree, where the description hangs on
// oDevFd instead of on the entry's object2.
DevMgrDevFdO* devFdOfItem(MedMgrItemO* item) {
    return item != nullptr && ObjCheckType(item->oDevFd, DEVMGR_DEVFD_MAGIC)
               ? static_cast<DevMgrDevFdO*>(item->oDevFd)
               : nullptr;
}

// Makes null and empty compare as equal. Two drives that both lack a vendor therefore count as
// having the same one in matchAcslsBay.
const char* text(const char* s) {
    return s != nullptr ? s : "";
}

/* nodeName - the description's "Node Information"/"Name", else the entry's own name */
std::string nodeName(DevMgrDevFdO* devFd, TreeNodeO* entry) {
    std::string name;
    char* option = nullptr;
    if (devFd != nullptr && devFd->oOptions != nullptr)
        StnzOptionGetString(&option, devFd->oOptions, "Node Information", "Name", "");
    // An empty option counts as missing. With "Name" set to "Lib A" and an entry called "New
    // library" the result is "Lib A"; with an empty "Name" it is "New library".
    if (option != nullptr && option[0] != '\0')
        name = option;
    else if (entryOf(entry) != nullptr)
        name = text(entryOf(entry)->view.text);
    // The option string belongs to this function and is freed even when it was empty and went
    // unused.
    if (option != nullptr)
        MemFree(&option);
    return name;
}

// Builds an entry nobody owns yet, normally passed straight to pushEntry. Name and machine are
// copied, with null turned into an empty string. Returns null when the object can't be created.
GuiTreeDataO* newEntry(int32_t itemClass, const char* name, const char* machine, int32_t status,
                       void* payload) {
    GuiTreeDataO* e = nullptr;
    if (!ObjCreate(&e, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId()))
        return nullptr;
    e->view.value = itemClass;
    e->view.text = StrDuplicateIntoPool(text(name), MemGetDefaultPoolId());
    e->server = StrDuplicateIntoPool(text(machine), MemGetDefaultPoolId());
    e->integer = status;
    e->selection = 1;
    // The entry takes its own reference to the payload and the caller keeps its own. A description
    // can so be shared between the device tree and the GUI tree.
    if (payload != nullptr)
        ObjIncRefCount(payload);
    e->object2 = payload;
    return e;
}

MedDummyDriveBayO* newDummyBay(int32_t number) {
    MedDummyDriveBayO* d = nullptr;
    // On failure the result is null, which newEntry accepts as an entry without payload.
    if (ObjCreate(&d, MedDummyDriveBayO, MED_DUMMY_DRIVE_BAY_MAGIC, MED_DUMMY_DRIVE_BAY_FORMAT,
                  MemGetDefaultPoolId()))
        d->lNumber = number;
    return d;
}

/* pushEntry - the entry as the last child of parent, or as a root of tree; the node */
TreeNodeO* pushEntry(TreeO* tree, TreeNodeO* parent, GuiTreeDataO* entry) {
    // Lets newEntry be nested in the call: a failed entry just gives no node.
    if (entry == nullptr)
        return nullptr;
    void* object = entry;
    TreeNodeO* node =
        parent != nullptr ? TreePushItem(&object, parent, TREE_LAST_CHILD) : TreePushRootItem(&object, tree);
    // A pointer still set after the push means the tree didn't take the entry, so it is released
    // here. Callers hand the entry over in either case and must not release it.
    if (object != nullptr)
        ObjRelease(&object);
    return node;
}

/* The status code a GUI tree shows for a device. */
int32_t guiStatus(MedMgrItemO* item, bool drive) {
    // Forced offline is the one status that depends on the kind: a drive shows 5, a library 0, the
    // same as an unknown status.
    switch (item->lStatus) {
    case MEDMGR_STATUS_ONLINE:
    case MEDMGR_STATUS_AVAILABLE:
        return 2;
    case MEDMGR_STATUS_OFFLINE:
    case MEDMGR_STATUS_RESTARTING:
        return 1;
    case MEDMGR_STATUS_FORCED_OFFLINE:
        return drive ? 5 : 0;
    default:
        return 0;
    }
}

// Loops over siblings and recurses into children, so a parent is traced before what lies below it.
// A null node traces nothing, which makes an empty tree fine.
void traceEntries(TreeNodeO* node) {
    for (; node != nullptr; node = node->next) {
        ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Item in %p is at %p and is a %s", static_cast<void*>(node),
                    node->object, MedMgrItemTypeString(node->object));
        traceEntries(node->firstChild);
    }
}

/* visitEntries - every entry of the configuration tree below and with node; false as soon as one answers
 * false */
template <typename F> bool visitEntries(TreeNodeO* node, F f) {
    // Goes on to the siblings after node as well, so a call on the first root covers every root of
    // the tree. An empty tree answers true.
    for (; node != nullptr; node = node->next)
        if (!f(node) || !visitEntries(node->firstChild, f))
            return false;
    return true;
}

// The result is also added up as 0 or 1 in addDrives.
bool driveEntry(TreeNodeO* node) {
    return devFdOfEntry(node) != nullptr;
}

/* addDrives - the drive entries below a bay entry become drives of the bay */
void addDrives(TreeNodeO* bayEntry, TreeNodeO* bay) {
    // Counted before the first drive is added, because each MedDevTreeAddDrive call is told
    // whether the bay is shared. With two drives the first must already be added with true.
    int32_t drives = 0;
    for (TreeNodeO* d = bayEntry->firstChild; d != nullptr; d = d->next)
        drives += driveEntry(d);
    for (TreeNodeO* d = bayEntry->firstChild; d != nullptr; d = d->next)
        if (driveEntry(d))
            MedDevTreeAddDrive(bay, devFdOfEntry(d), drives > 1);
    // Names wait until the last drive is in, since a drive's shown name depends on how many its
    // bay has.
    MedMgrRefreshDriveNames(bay);
}

// The first drive found decides the device type of the whole bay. Children that aren't drives are
// passed over.
TreeNodeO* firstDriveEntry(TreeNodeO* bayEntry) {
    for (TreeNodeO* d = bayEntry->firstChild; d != nullptr; d = d->next)
        if (driveEntry(d))
            return d;
    return nullptr;
}

/* detach - the node's branch leaves the device tree for a tree of its own */
TreeO* detach(TreeNodeO* node) {
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    // TreeMoveBranch needs a node to move next to, and a new tree has none. An empty string object
    // therefore serves as a temporary root, the branch is placed after it, and pruning the
    // placeholder leaves the library as the tree's first node.
    ObjStringO* placeholder = ObjStringNew("");
    TreeNodeO* anchor = TreePushRootItem(reinterpret_cast<void**>(&placeholder), tree);
    if (anchor == nullptr || TreeMoveBranch(node, anchor, TREE_AFTER) != 1) {
        ObjRelease(&placeholder);
        ObjRelease(&tree);
        return nullptr;
    }
    TreePruneBranch(anchor);
    MedUtilDeviceTreeChanged();
    return tree;
}

/* disposeOld - a library replaced for good: its managers are stopped and its branch goes */
void disposeOld(TreeO** old) {
    if (*old == nullptr)
        return;
    // The managers are reached through the branch, so the device is removed before the tree is
    // released. MedDevTreeRemoveDevice gets the address of a local pointer, not of the tree's own.
    TreeNodeO* top = (*old)->first;
    if (top != nullptr)
        MedDevTreeRemoveDevice(&top);
    ObjRelease(old);
}

const char* serialOf(DevMgrDevFdO* devFd) {
    // The returned pointer refers to this per-thread buffer and holds only until the next call on
    // the same thread. A caller comparing two serials has to copy the first.
    static thread_local std::string serial;
    char* value = nullptr;
    serial.clear();
    if (devFd != nullptr && devFd->oOptions != nullptr)
        StnzOptionGetString(&value, devFd->oOptions, "Device", "Serial Number", "");
    if (value != nullptr) {
        serial = value;
        MemFree(&value);
    }
    return serial.c_str();
}

// Compares with case, unlike MedMgrBayNameMatches. The bay given as except is left out, so a bay's
// own present name doesn't count as taken.
bool bayNameInUse(TreeNodeO* changer, const char* name, TreeNodeO* except) {
    TreeNodeO* bays = MedDevTreeGroupNode(changer, MEDMGR_GROUP_BAYS);
    for (TreeNodeO* b = bays != nullptr ? bays->firstChild : nullptr; b != nullptr; b = b->next)
        if (b != except && strcmp(text(MedDevTreeItem(b)->head.text), name) == 0)
            return true;
    return false;
}

/* matchAcslsBay - a new bay whose tape drive's serial and vendor an old bay's drive has
 * takes that bay's library drive id, drive type and, when free, its name */
void matchAcslsBay(TreeNodeO* changer, TreeNodeO* bay, TreeNodeO* oldChanger) {
    MedMgrItemO* bayItem = MedDevTreeItem(bay);
    for (TreeNodeO* d = bay->firstChild; d != nullptr; d = d->next) {
        DevMgrDevFdO* devFd = devFdOfItem(MedDevTreeItem(d));
        // Descriptions of types other than 1 and 2 can't identify the bay and are passed over.
        if (devFd == nullptr || (devFd->lType != 1 && devFd->lType != 2))
            continue;
        // Copied, because the serialOf call for the old drive below overwrites the buffer.
        std::string serial = serialOf(devFd);
        DeviceFdHead* head = anyKindPart(devFd);
        // Without this test, two drives that report no serial and share a vendor would be taken
        // for the same drive.
        if (serial.empty() || head == nullptr)
            continue;
        TreeNodeO* oldBays = MedDevTreeGroupNode(oldChanger, MEDMGR_GROUP_BAYS);
        for (TreeNodeO* ob = oldBays != nullptr ? oldBays->firstChild : nullptr; ob != nullptr;
             ob = ob->next) {
            MedMgrItemO* old = MedDevTreeItem(ob);
            ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Bay %s %s", text(old->head.text),
                        MedUtilFormatAcslsId(old->oDeviceAddress));
            for (TreeNodeO* od = ob->firstChild; od != nullptr; od = od->next) {
                DevMgrDevFdO* oldFd = devFdOfItem(MedDevTreeItem(od));
                DeviceFdHead* oldHead = anyKindPart(oldFd);
                if (oldHead == nullptr)
                    continue;
                std::string oldSerial = serialOf(oldFd);
                ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Drive %s %s", text(oldFd->pszName),
                            oldSerial.c_str());
                ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Vendor %s", text(oldHead->vendor));
                if (oldSerial != serial || strcmp(text(oldHead->vendor), text(head->vendor)) != 0)
                    continue;
                // The address the new bay was created with is released before the old one replaces
                // it. The address is shared, not copied, hence the extra reference: the old bay
                // still drops its own when it is disposed of.
                ObjRelease(&bayItem->oDeviceAddress);
                if (old->oDeviceAddress != nullptr) {
                    ObjIncRefCount(old->oDeviceAddress);
                    bayItem->oDeviceAddress = old->oDeviceAddress;
                }
                // In a bay of this library the drive type travels in lSuspectBy, as the trace
                // below states.
                bayItem->lSuspectBy = old->lSuspectBy;
                ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Set Bay Drive Type to %ld", long(old->lSuspectBy));
                // If the matching old bay was "Bay 2" while another new bay already bears that
                // name, this bay keeps its present name but still takes the address and the drive
                // type.
                if (bayNameInUse(changer, text(old->head.text), bay)) {
                    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Bay name %s inuse", text(old->head.text));
                } else {
                    MedUtilSetItemOwnName(bayItem, old->head.text);
                    MedUtilSetItemName(bayItem, old->head.text);
                }
                // The shown drive names begin with the bay's name, so they have to be rebuilt
                // after a rename.
                MedMgrRefreshDriveNames(bay);
                // The first match settles the bay: it takes its data from one old bay, even if
                // further drives would match others.
                return;
            }
        }
    }
}

/* takeOverAcsls - the new ACSLS library keeps what the old one knew of its silo */
void takeOverAcsls(TreeNodeO* changer, TreeO* old) {
    MedMgrItemO* item = MedDevTreeItem(changer);
    TreeNodeO* oldChanger = old != nullptr ? old->first : nullptr;
    MedMgrItemO* previous = MedDevTreeItem(oldChanger);
    // A library that is added, not changed, has nothing to take over and starts with an empty
    // volume map.
    if (previous == nullptr) {
        ObjRelease(&item->oVolumeMap);
        item->oVolumeMap = ListNewFromPool(MEDMGR_ALLOCATED_MEDIA_MAGIC, MemGetDefaultPoolId());
        return;
    }
    // Swapped instead of copied, so each list keeps exactly one owner. The lists the new library
    // was created with go out with the old branch.
    std::swap(item->oVolumeMap, previous->oVolumeMap);
    std::swap(item->oDriveTypes, previous->oDriveTypes);
    std::swap(item->oMediaTypes, previous->oMediaTypes);
    item->uItemId = previous->uItemId;
    UniqueCreate(&previous->uItemId); /* the old branch is disposed of under an id of its own */
    TreeNodeO* bays = MedDevTreeGroupNode(changer, MEDMGR_GROUP_BAYS);
    // The old bays are read here, so the old branch must still be whole. configureLibrary disposes
    // of it only after MedMgrAddChanger has returned.
    for (TreeNodeO* b = bays != nullptr ? bays->firstChild : nullptr; b != nullptr; b = b->next)
        matchAcslsBay(changer, b, oldChanger);
}

/* findBay - the manual changer's bay named so (without case), or null */
TreeNodeO* findBay(TreeNodeO* manual, const std::string& name) {
    TreeNodeO* bay = nullptr;
    // The search passes its context as void*, hence the const_cast. MedMgrBayNameMatches only
    // reads the name.
    MedDevTreeFindBay(&bay, manual, MedMgrBayNameMatches, const_cast<char*>(name.c_str()));
    return bay;
}

/* wrapDrive - a tree whose root is a drive becomes manual changer, bay, drive */
void wrapDrive(TreeO* tree) {
    // Fetched before the new root is pushed, since this node has to be moved below the bay
    // afterwards.
    TreeNodeO* drive = tree->first;
    DevMgrDevFdO* devFd = devFdOfEntry(drive);
    // The bay is named after its drive, and that name is what configureDrive later looks up to
    // decide whether the device exists.
    std::string bayName = nodeName(devFd, drive);
    hv::ScopedObject<MedDummyDriveBayO> dummy(newDummyBay(-1));
    TreeNodeO* root =
        pushEntry(tree, nullptr,
                  newEntry(MEDMGR_CLASS_MANUAL_CHANGER, LocaleGetStaticString("Manual Change", 1395),
                           SysLocalMachineName(), 0, nullptr));
    TreeNodeO* bay = pushEntry(tree, root, newEntry(MEDMGR_CLASS_BAY, bayName.c_str(), "", 0, dummy.p));
    // Moving the drive, instead of adding it a second time, leaves the manual changer as the first
    // root, the shape configureDrive goes on to read.
    if (root != nullptr && bay != nullptr)
        TreeMoveBranch(drive, bay, TREE_LAST_CHILD);
}

// The flag may be the tree's cookie itself or one of a list of extensions there. Without it the
// request counts as an add, so an existing device isn't replaced by mistake.
bool modifyFlag(TreeO* tree) {
    auto* flag =
        ObjCheckType(tree->cookie, MEDMGR_MODIFY_SIMPLE_DEVICE_MAGIC)
            ? static_cast<MedMgrModifySimpleDeviceO*>(tree->cookie)
            : static_cast<MedMgrModifySimpleDeviceO*>(
                  ObjCheckType(tree->cookie, LIST_MAGIC)
                      ? MedUtilExtension(static_cast<ListO*>(tree->cookie), MEDMGR_MODIFY_SIMPLE_DEVICE_MAGIC)
                      : nullptr);
    if (flag == nullptr) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "No MedMgrModifySimpleDeviceO");
        return false;
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Modified = %s", flag->bModify ? "TRUE" : "FALSE");
    return flag->bModify != 0;
}

/* configureDrive - the standalone drive of the tree is added or changed */
void configureDrive(TreeO* tree, Answer& answer) {
    bool modify = modifyFlag(tree);
    TreeNodeO* manual = MedDevTreeAddSimpleDrive();
    // Two shapes are accepted: a complete tree below a manual changer, or a bare drive, which is
    // wrapped so that the rest sees only the first shape.
    if (entryOf(tree->first) == nullptr || entryOf(tree->first)->view.value != MEDMGR_CLASS_MANUAL_CHANGER)
        wrapDrive(tree);
    TreeNodeO* bayEntry = tree->first != nullptr ? tree->first->firstChild : nullptr;
    // Tested before any lookup or removal, so a tree without a usable drive can't cost the
    // operator the existing one.
    if (entryOf(bayEntry) == nullptr || firstDriveEntry(bayEntry) == nullptr) {
        answer.set(kRefused, "Invalid device configuration", 2286);
        return;
    }
    TreeNodeO* existing = findBay(manual, text(entryOf(bayEntry)->view.text));
    // A name already taken is refused only for an add. With the modify flag and no bay of that
    // name, the drive is added like a new one, whereas configureLibrary refuses that case.
    if (existing != nullptr && !modify) {
        LogMessage(100381, 80, nullptr, "Add request denied - device already exists");
        answer.set(kExists, "Device not added - A device with this name already exists", 2282);
        return;
    }
    if (existing != nullptr) {
        // The lock is tested before the removal below, which would otherwise take the drive away
        // from whoever is using it.
        if (MedUtilDeviceIsLocked(existing)) {
            LogMessage(100382, 80, nullptr, "Modify request denied - device busy");
            answer.set(kBusy, "Device not modified - Device busy", 2283);
            return;
        }
        // The old bay goes before its replacement is made, so there are never two bays of that
        // name below the manual changer.
        MedDevTreeRemoveDevice(&existing);
    }
    MedMgrAddDevicesFromTree(tree->first, manual);
    answer.code = kDone;
    MedDevTreeSaveSystemState();
}

/* configureLibrary - the library of the tree is added or changed */
void configureLibrary(TreeO* tree, bool modify, Answer& answer) {
    TreeNodeO* root = tree->first;
    DevMgrDevFdO* devFd = devFdOfEntry(root);
    // The library's own description supplies its name and device path, so an entry without one
    // can't be looked up or created.
    if (devFd == nullptr) {
        answer.set(kRefused, "Invalid device configuration", 2294);
        return;
    }
    std::string name = nodeName(devFd, root);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Look for '%s'", name.c_str());
    TreeNodeO* found = nullptr;
    MedDevTreeFindChanger(&found, MedMgrChangerNameMatches, const_cast<char*>(name.c_str()),
                          MEDMGR_MASK_CHANGERS);
    // Both name checks come before anything is touched, so after either refusal the device tree is
    // as it was.
    if (found == nullptr && modify) {
        LogMessage(100384, 80, nullptr, "Modify request denied - could not locate device");
        answer.set(kRefused, "Device not modified - Device could not be found", 2293);
        return;
    }
    if (found != nullptr && !modify) {
        LogMessage(100381, 80, nullptr, "Add request denied - device already exists");
        answer.set(kExists, "Device not added - A device with this name already exists", 2291);
        return;
    }
    TreeO* old = nullptr;
    if (found != nullptr) {
        // A library in use stays where it is. This has to be known before detach takes its branch
        // out.
        if (MedUtilDeviceIsLocked(found)) {
            LogMessage(100382, 80, nullptr, "Modify request denied - device busy");
            answer.set(kBusy, "Device not modified - Device busy", 2292);
            return;
        }
        /* The new library keeps the name it replaces, whatever the entry is called. */
        GuiTreeDataO* entry = entryOf(root);
        if (entry->view.text != nullptr)
            MemFree(&entry->view.text);
        entry->view.text =
            StrDuplicateIntoPool(text(MedDevTreeItem(found)->head.text), MemGetDefaultPoolId());
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Remove existing changer");
        // Detached before MedMgrAddChanger runs, because that function refuses devices already
        // present in the device tree. Left in place, the library's own drives would be found there
        // and a change would end with kExists.
        old = detach(found);
    }
    char* said = nullptr;
    int32_t code = kDone;
    if (MedMgrAddChanger(&code, &said, root, old)) {
        LogMessage(100385, 32, nullptr, "Library '%s' added", name.c_str());
        // Only now is the old branch no longer needed: until MedMgrAddChanger succeeded it was
        // both the source for takeOverAcsls and the way back.
        disposeOld(&old);
    } else if (old != nullptr) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Reinsert the existing changer");
        MedDevTreeeChangerTreeInsert(&old);
    }
    answer.code = code;
    answer.text = text(said);
    // MedMgrAddChanger allocates the text only when it has one to give. It has been copied into
    // the answer by now.
    if (said != nullptr)
        MemFree(&said);
}

/* The name a configuration answer gives a library. */
std::string libraryName(DevMgrDevFdO* devFd) {
    DeviceFdHead* chg = kindPart(devFd, CHG_FD_MAGIC);
    std::string machine = text(devFd->pszMachine);
    // Types 5 and 8 show path, vendor and product, type 7 the path alone. Machine "medhost", path
    // "/dev/sg3", vendor "V" and product "P" give "medhost: /dev/sg3 (V P)" for type 5 and
    // "medhost: /dev/sg3" for type 7.
    switch (devFd->lType) {
    case 5:
    case 8:
        if (chg != nullptr)
            return machine + ": " + text(chg->path) + " (" + text(chg->vendor) + " " + text(chg->product) +
                   ")";
        break;
    case 7:
        if (chg != nullptr)
            return machine + ": " + text(chg->path);
        break;
    default:
        break;
    }
    // Reached for other types and for a description without a changer part. The library still gets
    // its entry, with an empty name.
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "No device name found for this library");
    return "";
}

// Folds the device tree's finer drive classes into two for the GUI: null and disk drives become
// one, tape and ACSLS drives the other. A class not listed passes through unchanged.
int32_t driveEntryClass(int32_t itemClass) {
    switch (itemClass) {
    case MEDMGR_CLASS_NULL_DRIVE:
    case MEDMGR_CLASS_DISK_STANDALONE:
    case MEDMGR_CLASS_DISK_LIBRARY:
        return 1005120;
    case MEDMGR_CLASS_TAPE_STANDALONE:
    case MEDMGR_CLASS_TAPE_LIBRARY:
    case MEDMGR_CLASS_ACSLS_DRIVE:
    case MEDMGR_CLASS_ACSLS_DRIVE_UNMAPPED:
        return 1005110;
    default:
        return itemClass;
    }
}

/* bayEntries - a bay entry for the bay, with one entry per drive below it */
void bayEntries(TreeO* out, TreeNodeO* parent, TreeNodeO* bay, const char* machine, int32_t number) {
    MedMgrItemO* b = MedDevTreeItem(bay);
    // The number rides in the payload so that it comes back when the GUI returns the tree:
    // MedMgrAddDevicesFromTree creates a library's bay with it.
    hv::ScopedObject<MedDummyDriveBayO> dummy(newDummyBay(number));
    TreeNodeO* entry = pushEntry(out, parent, newEntry(MEDMGR_CLASS_BAY, b->head.text, machine, 0, dummy.p));
    if (entry == nullptr)
        return;
    entry->open = 1;
    // The callback captures nothing, so the new bay entry travels as the walk's context and
    // becomes the parent of each drive entry.
    MedDevTreeWalkDrives(
        bay,
        [](void* context, TreeNodeO* drive) -> int32_t {
            auto* at = static_cast<TreeNodeO*>(context);
            MedMgrItemO* d = MedDevTreeItem(drive);
            DevMgrDevFdO* devFd = devFdOfItem(d);
            // A drive without a description has nothing to show and is skipped. The answer 1 lets
            // the walk go on to the next drive.
            if (devFd == nullptr)
                return 1;
            std::string name = std::string(text(devFd->pszMachine)) + ": " + text(devFd->pszName);
            // The tree argument may be null here because pushEntry uses it only when there is no
            // parent.
            pushEntry(nullptr, at,
                      newEntry(driveEntryClass(d->head.value), name.c_str(), devFd->pszMachine,
                               guiStatus(d, true), devFd));
            return 1;
        },
        entry, MEDMGR_MASK_DRIVES);
}

/* configTree - the configuration tree of a library or a standalone bay, or null */
TreeO* configTree(TreeNodeO* node) {
    MedMgrItemO* item = MedDevTreeItem(node);
    if (item == nullptr)
        return nullptr;
    TreeO* out = TreeNewFromPool(MemGetDefaultPoolId());
    // A changer without a description also ends in the last branch and gives no tree, since name,
    // machine and payload all come from it.
    if (item->lKind == MEDMGR_ITEM_CHANGER && devFdOfItem(item) != nullptr) {
        DevMgrDevFdO* devFd = devFdOfItem(item);
        TreeNodeO* root = pushEntry(out, nullptr,
                                    newEntry(MEDMGR_CLASS_ROBOT_CHANGER, libraryName(devFd).c_str(),
                                             devFd->pszMachine, guiStatus(item, false), devFd));
        TreeNodeO* bays = MedDevTreeGroupNode(node, MEDMGR_GROUP_BAYS);
        // Walks the bays group, not the changer's children, because slots and ports hang below the
        // same changer. Each bay keeps its own number.
        for (TreeNodeO* b = bays != nullptr ? bays->firstChild : nullptr; b != nullptr && root != nullptr;
             b = b->next)
            bayEntries(out, root, b, devFd->pszMachine, MedDevTreeItem(b)->lNumber);
    } else if (item->lKind == MEDMGR_ITEM_BAY) {
        const char* machine = SysLocalMachineName();
        // A standalone bay is wrapped in a made-up manual changer, so the GUI gets the same three
        // levels as for a library and can send the tree back to configureDrive.
        std::string name = std::string(machine) + ":" + LocaleGetStaticString("Standalone Drives", 2298);
        TreeNodeO* root =
            pushEntry(out, nullptr, newEntry(MEDMGR_CLASS_MANUAL_CHANGER, name.c_str(), machine, 2, nullptr));
        // Only the bay asked for is listed, not its neighbours. It goes out with -1 instead of a
        // bay number.
        if (root != nullptr)
            bayEntries(out, root, node, machine, -1);
    } else {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Not a media changer/bay node !!!");
        ObjRelease(&out);
    }
    return out;
}

// Sends the refusal itself when the privilege is missing. The caller must then return without
// replying, or the requester would get two answers.
bool privileged(MsgMessageO* message, const char* privilege, const char* refusal, int32_t id, int32_t reply) {
    if (MedUtilCheckPrivilege(message, privilege))
        return true;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "%s", refusal);
    MedMgrSendConfigReply(message, reply, kRefused, LocaleGetStaticString("Permission denied", id));
    return false;
}

} // namespace

// lKind counts from 1, so the table is read at kind - 1: 1 gives "Drive" and 10 "Cleaning Media".
// Anything outside 1 to 10 gives the same text as a null or foreign object, and the result must
// not be freed.
const char* MedMgrItemTypeString(void* object) {
    static const char* const kinds[] = {"Drive",   "Changer", "Slot", "Port",          "InPort",
                                        "OutPort", "Media",   "Bay",  "Cleaning Slot", "Cleaning Media"};
    if (object == nullptr || !ObjCheckType(object, MEDMGR_ITEM_MAGIC))
        return "Not an item";
    int32_t kind = static_cast<MedMgrItemO*>(object)->lKind;
    return kind >= 1 && kind <= 10 ? kinds[kind - 1] : "Not an item";
}

// Copies the text into the reply, with null sent as an empty string. If the reply object can't be
// created, nothing is sent.
void MedMgrSendConfigReply(MsgMessageO* message, int32_t type, int32_t code, const char* reply) {
    MedMgrConfigReplyO* answer = nullptr;
    if (!ObjCreate(&answer, MedMgrConfigReplyO, MEDMGR_CONFIG_REPLY_MAGIC, MEDMGR_CONFIG_REPLY_FORMAT,
                   MemGetDefaultPoolId()))
        return;
    answer->lCode = code;
    answer->pszText = StrDuplicateIntoPool(text(reply), MemGetDefaultPoolId());
    MsgSendReply(message, type, answer);
    ObjRelease(&answer);
}

// Search callback with the wanted name as context. Case is ignored, so "tape1" finds a bay called
// "Tape1" and an add under that name is refused as existing. A missing name or item doesn't match.
int32_t MedMgrBayNameMatches(void* context, TreeNodeO* bay) {
    MedMgrItemO* item = MedDevTreeItem(bay);
    return item != nullptr && context != nullptr &&
           strcasecmp(text(item->head.text), static_cast<const char*>(context)) == 0;
}

// Unlike bay names, library names are compared with case: "Lib1" and "lib1" are two libraries.
int32_t MedMgrChangerNameMatches(void* context, TreeNodeO* changer) {
    MedMgrItemO* item = MedDevTreeItem(changer);
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "With for '%s'", item != nullptr ? text(item->head.text) : "");
    return item != nullptr && context != nullptr &&
           strcmp(text(item->head.text), static_cast<const char*>(context)) == 0;
}

// Gives the class for a bay that has no drive to derive it from.
int32_t MedMgrDriveClassForChanger(TreeNodeO* changer) {
    MedMgrItemO* item = MedDevTreeItem(changer);
    return item != nullptr && item->lKindBit == MEDMGR_KIND_ACSLS ? MEDMGR_CLASS_ACSLS_DRIVE
                                                                  : MEDMGR_CLASS_DISK_LIBRARY;
}

/* devicesMatch - same machine (without case) and same device path of the same kind part */
static int32_t devicesMatch(void* context, TreeNodeO* node, uint32_t magic, const char* what) {
    auto* wanted = static_cast<DevMgrDevFdO*>(context);
    DevMgrDevFdO* have = devFdOfItem(MedDevTreeItem(node));
    // The wanted description may be of either kind, but the one in the tree must have the kind
    // part asked for, so a drive search can't match a changer with the same path. If either part
    // is missing there is no match.
    DeviceFdHead* a = anyKindPart(wanted);
    DeviceFdHead* b = kindPart(have, magic);
    if (a == nullptr || b == nullptr)
        return 0;
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Check against %s %s:%s", what, text(have->pszMachine),
                text(b->path));
    // Host names are compared without case, device paths with it. The same path on two machines is
    // two devices.
    bool match = strcasecmp(text(have->pszMachine), text(wanted->pszMachine)) == 0 &&
                 strcmp(text(b->path), text(a->path)) == 0;
    if (match)
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Found match");
    return match;
}

int32_t MedMgrDriveMatches(void* context, TreeNodeO* drive) {
    return devicesMatch(context, drive, DRIVE_FD_MAGIC, "drive");
}

int32_t MedMgrChangerMatches(void* context, TreeNodeO* changer) {
    return devicesMatch(context, changer, CHG_FD_MAGIC, "changer");
}

// Looks through the whole device tree, not one library, because a device may belong to only one
// place. An entry without a description, such as a bay, counts as not found.
int32_t MedMgrCheckForExistingDrive(TreeNodeO* entry) {
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Check for existing drive (BEGIN)");
    DevMgrDevFdO* devFd = devFdOfEntry(entry);
    int32_t found = 0;
    if (devFd != nullptr && anyKindPart(devFd) != nullptr) {
        int32_t worm = 0;
        // The description's type decides where to search: drive types among the drives, 5 and 7
        // among the libraries. Only yes or no is wanted, hence the null result pointers.
        switch (devFd->lType) {
        case 0:
        case 6:
        case 3:
        case 4:
            found = MedDevTreeFindDrive(nullptr, nullptr, MedMgrDriveMatches, devFd, MEDMGR_MASK_DRIVES);
            break;
        case 1:
        case 2:
            StnzOptionGetBoolean(&worm, devFd->oOptions, "Device", "Worm", 0);
            ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Media class %ld",
                        long(worm ? MEDMGR_CLASS_WORM_TAPE_MEDIA : MEDMGR_CLASS_TAPE_MEDIA));
            found = MedDevTreeFindDrive(nullptr, nullptr, MedMgrDriveMatches, devFd, MEDMGR_MASK_DRIVES);
            break;
        case 5:
        case 7:
            found = MedDevTreeFindChanger(nullptr, MedMgrChangerMatches, devFd, MEDMGR_MASK_LIBRARIES);
            break;
        default:
            break;
        }
    }
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Check for existing drive (END)");
    return found;
}

// Sets two names. The own name is the machine, or the NDMP name if there is one. The shown name is
// the bay's, with the own name added when drives share the bay: on "medhost" in "Bay 1" a single
// drive shows "Bay 1", one of two "Bay 1:medhost".
void MedMgrSetDriveName(TreeNodeO* bay, TreeNodeO* driveNode) {
    MedMgrItemO* drive = MedDevTreeItem(driveNode);
    MedMgrItemO* bayItem = MedDevTreeItem(bay);
    DevMgrDevFdO* devFd = devFdOfItem(drive);
    if (drive == nullptr || bayItem == nullptr || devFd == nullptr)
        return;
    std::string name = text(devFd->pszMachine);
    if (drive->lKindBit == MEDMGR_KIND_NDMP_DRIVE) {
        char* ndmp = nullptr;
        StnzOptionGetString(&ndmp, devFd->oOptions, "NDMP", "Name", "");
        // An empty NDMP name is treated as none, and the machine name stands.
        if (ndmp != nullptr && ndmp[0] != '\0') {
            ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Ndmp Name = '%s'", ndmp);
            name = ndmp;
        }
        if (ndmp != nullptr)
            MemFree(&ndmp);
    }
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Drive name '%s'", name.c_str());
    MedUtilSetItemOwnName(drive, name.c_str());
    // Depends on all drives of the bay being in place, so a change in their number calls for
    // MedMgrRefreshDriveNames, not just for naming the new one.
    bool shared = MedDevTreeCountBayDrives(bay) > 1;
    std::string shown = text(bayItem->head.text);
    if (shared)
        shown += ":" + name;
    MedUtilSetItemName(drive, shown.c_str());
}

// Names every drive of the bay afresh. It has to run after the bay is renamed or gains a drive,
// because both enter the shown names. The bay serves as the walk's root and as its context.
void MedMgrRefreshDriveNames(TreeNodeO* bay) {
    MedDevTreeWalkDrives(
        bay,
        [](void* context, TreeNodeO* drive) -> int32_t {
            MedMgrSetDriveName(static_cast<TreeNodeO*>(context), drive);
            return 1;
        },
        bay, MEDMGR_MASK_DRIVES);
}

void MedMgrBuildDriveNameList(void) {
    /* The one drive-host list is the combination search's, which reorders it. */
    MedCandidateDriveHostListRebuild();
}

// Works in two ways by the kind of changer. Below the manual changer it makes one bay and returns
// it; below a library it makes a bay per valid bay entry and returns the library. Null means that
// nothing was created.
TreeNodeO* MedMgrAddDevicesFromTree(TreeNodeO* config, TreeNodeO* changer) {
    MedMgrItemO* library = MedDevTreeItem(changer);
    if (config == nullptr || library == nullptr)
        return nullptr;
    if (library->lKindBit == MEDMGR_KIND_MANUAL_CHANGER) {
        // Only the first bay entry is read for the manual changer, since a standalone request
        // describes one bay.
        TreeNodeO* bayEntry = config->firstChild;
        TreeNodeO* first = bayEntry != nullptr ? firstDriveEntry(bayEntry) : nullptr;
        TreeNodeO* bay = nullptr;
        // The drive test comes first in the condition: the bay's type is taken from that drive,
        // and no empty standalone bay is left behind.
        if (first == nullptr ||
            !MedDevTreeBayNew(&bay, changer, 0, entryOf(bayEntry)->view.text,
                              MedDevTreeDriveDeviceType(library, devFdOfEntry(first)->lType)))
            return nullptr;
        addDrives(bayEntry, bay);
        return bay;
    }
    if ((library->lKindBit & MEDMGR_MASK_LIBRARIES) == 0 || devFdOfEntry(config) == nullptr)
        return nullptr;
    for (TreeNodeO* bayEntry = config->firstChild; bayEntry != nullptr; bayEntry = bayEntry->next) {
        MedDummyDriveBayO* dummy = dummyBayOf(bayEntry);
        // An entry that isn't a proper bay is traced and skipped, and the remaining bays are still
        // made.
        if (entryOf(bayEntry) == nullptr || entryOf(bayEntry)->view.value != MEDMGR_CLASS_BAY ||
            dummy == nullptr) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "No Bay, got a %ld'",
                        long(entryOf(bayEntry) != nullptr ? entryOf(bayEntry)->view.value : -1));
            continue;
        }
        TreeNodeO* first = firstDriveEntry(bayEntry);
        // A library bay may be empty. Its type then comes from the kind of library instead of from
        // a drive.
        int32_t bayClass = first != nullptr ? MedDevTreeDriveDeviceType(library, devFdOfEntry(first)->lType)
                                            : MedMgrDriveClassForChanger(changer);
        TreeNodeO* bay = nullptr;
        // The bay is kept even when it has no drives; only addDrives is left out then.
        if (MedDevTreeBayNew(&bay, changer, dummy->lNumber, entryOf(bayEntry)->view.text, bayClass) &&
            first != nullptr)
            addDrives(bayEntry, bay);
    }
    return changer;
}

// Returns 1 with code kDone, or 0 with a code and a text the caller must free. code must point to
// something, said may be null. The branch in old is read for an ACSLS library but not released:
// disposing of it or putting it back is the caller's part.
int32_t MedMgrAddChanger(int32_t* code, char** said, TreeNodeO* root, TreeO* old) {
    auto answer = [&](int32_t c, const char* t, int32_t id) {
        *code = c;
        if (said != nullptr)
            *said = StrDuplicateIntoPool(LocaleGetStaticString(t, id), MemGetDefaultPoolId());
    };
    bool ok = false;
    TreeNodeO* changer = nullptr;
    DevMgrDevFdO* devFd = devFdOfEntry(root);
    // The callback answers false for a device already in the tree, which stops the visit at once.
    // The library itself and all its drives are checked before anything is created.
    if (!visitEntries(root, [](TreeNodeO* e) { return MedMgrCheckForExistingDrive(e) == 0; })) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "drive exists");
        answer(kExists, "Library attempting to use one or more devices that are already in use", 2288);
    } else if (devFd == nullptr ||
               !MedDevTreeChangerNew(&changer, devFd, entryOf(root)->view.text, MEDMGR_CLASS_UNKNOWN_MEDIA)) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Invalid device configuration");
        answer(kRefused, "Invalid device configuration", 2290);
    } else {
        // The groups are made before the bays, because the bays are reached through their group
        // from here on.
        MedDevTreeBaysGroupNew(changer);
        MedDevTreeSlotsGroupNew(changer);
        MedDevTreePortsGroupNew(changer);
        MedMgrAddDevicesFromTree(root, changer);
        *code = kDone;
        TreeNodeO* bays = MedDevTreeGroupNode(changer, MEDMGR_GROUP_BAYS);
        for (TreeNodeO* b = bays != nullptr ? bays->firstChild : nullptr; b != nullptr; b = b->next)
            MedMgrCreateBayStatistics(nullptr, b);
        MedMgrItemO* item = MedDevTreeItem(changer);
        // Comes after the bays and drives exist, since matchAcslsBay compares the new drives with
        // the old ones.
        if (item->lKindBit == MEDMGR_KIND_ACSLS)
            takeOverAcsls(changer, old);
        // The media class follows from the drives, so it can be worked out only once they are in
        // place.
        item->lMediaClass = MedUtilChangerDriveMediaType(changer, item->lMediaClass);
        // Saved after the take-over, so the state on record has the old library's id and lists and
        // not the ones the new library was created with.
        MedDevTreeSaveSystemState();
        MedMgrMixedMediaApplyToChanger(changer, 0);
        MedMgrBuildDriveNameList();
        ok = true;
    }
    // Reads *code, so each branch above has to set it, the successful one included.
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "%s = MedMgrAddChanger(%p, %p, %p, %p) %ld '%s'",
                ok ? "TRUE" : "FALSE", static_cast<void*>(code), static_cast<void*>(said),
                static_cast<void*>(root), static_cast<void*>(old), long(*code),
                said != nullptr && *said != nullptr ? *said : "");
    return ok ? 1 : 0;
}

// Takes a tree as the message body, with the modify flag in the tree's cookie. After the privilege
// check, every path leads to the single reply at the end.
void MedMgrHandleSimpleDriveConfigMsg(MsgMessageO* message) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process Add Simple Drive Message (BEGIN)");
    // Logged before the privilege check, so a refused request leaves this record too. The library
    // handler logs only after privilege and body have been checked.
    LogMessage(100380, 32, nullptr, "Adding a simple drive");
    if (!privileged(message, "SIMPLE_DRIVE_ADD", "Don't have add simple drive privilege", 2287,
                    MMGR_SIMPLE_DRIVE_CONFIG_REPLY_MSG))
        return;
    Answer answer;
    if (message == nullptr || !ObjCheckType(message->body, TREE_MAGIC)) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Not a tree as expected");
        answer.set(kRefused, "Invalid device configuration", 2286);
    } else {
        auto* tree = static_cast<TreeO*>(message->body);
        traceEntries(tree->first);
        configureDrive(tree, answer);
    }
    MedMgrSendConfigReply(message, MMGR_SIMPLE_DRIVE_CONFIG_REPLY_MSG, answer.code, answer.text.c_str());
    // Rebuilt after the reply and whatever the outcome, since configureDrive doesn't do it. For
    // libraries MedMgrAddChanger takes care of it.
    MedMgrBuildDriveNameList();
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process Add Simple Drive Message (END)");
}

// Here the modify flag is a field of the body, next to the tree, and not in the tree's cookie as
// for a standalone drive. configureLibrary gets it as a plain argument.
void MedMgrHandleLibraryConfigMsg(MsgMessageO* message) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process Configure Library Message (BEGIN)");
    if (!privileged(message, "LIBRARY_ADD", "Don't have add library privilege", 2297,
                    MMGR_LIBRARY_CONFIG_REPLY_MSG))
        return;
    Answer answer;
    // A body of another type becomes null here and is answered with a text of its own, apart from
    // the one for a body whose tree is missing or wrong.
    auto* body = message != nullptr && ObjCheckType(message->body, MEDMGR_LIBRARY_CONFIG_MAGIC)
                     ? static_cast<MedMgrLibraryConfigO*>(message->body)
                     : nullptr;
    if (body == nullptr) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Incorrect message body");
        answer.set(kRefused, "Invalid message body", 2296);
    } else {
        LogMessage(100383, 32, nullptr, "%s a library", body->bModify ? "Modifying" : "Adding");
        if (!ObjCheckType(body->oTree, TREE_MAGIC)) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Not a tree as expected");
            answer.set(kRefused, "Invalid device configuration", 2295);
        } else {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Received a Tree");
            auto* tree = static_cast<TreeO*>(body->oTree);
            traceEntries(tree->first);
            configureLibrary(tree, body->bModify != 0, answer);
        }
    }
    MedMgrSendConfigReply(message, MMGR_LIBRARY_CONFIG_REPLY_MSG, answer.code, answer.text.c_str());
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process Add Library Message (END)");
    if (gtMedMgrConfig.displayDeviceTree)
        MedDevTreeDisplay();
}

// Turns the GUI path in the message into a device tree node and sends back its configuration tree.
// Nothing in the device tree is changed.
void MedMgrHandleGetDeviceConfigMsg(MsgMessageO* message) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process Get Device Config Message (BEGIN)");
    TreeNodeO* node = nullptr;
    hv::ScopedObject<TreeO> tree;
    if (message == nullptr || !ObjCheckType(message->body, LIST_MAGIC) ||
        !MedUtilFindTreeNodeGivenGuiPath(&node, static_cast<ListO*>(message->body)))
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Cant find device in tree");
    else
        tree.p = configTree(node);
    // The tree may be null, or empty if its root couldn't be made, so both are tested before the
    // root is read for the trace.
    if (tree.p != nullptr && tree.p->first != nullptr) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Root is '%s'", text(entryOf(tree.p->first)->view.text));
        traceEntries(tree.p->first);
    }
    // The reply goes out even when no device was found, then with a null body, so the requester
    // isn't left waiting.
    MsgSendReply(message, MMGR_GET_DEVICE_CONFIG_REPLY_MSG, tree.p);
}
