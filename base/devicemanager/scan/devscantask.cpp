/*
 * devscantask - the device search of a device manager: every SCSI device is offered to the
 * drivers, every driver scans for its own drives, and the drives found come back as a tree.
 */
#include "devscantask.h"

#include <string.h>

#include <vector>

#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/msgconnect.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/pathwrappers.h"
#include "core/stnz.h"
#include "core/stnzfile.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/tree.h"
#include "devtemplates.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "plugin/plgdevices.h"
#include "plugin/plgpath.h"
#include "scsi/scsiopen.h"

// Answers a device search task with a tree of the drives found by the drivers. DevMgrSearchTask
// opens a channel to the requester, puts a fresh tree into the search object, runs ScanForDevices
// for types 2 and 3 and sends the search back with the tree inside. ScanForDevices offers the SCSI
// devices to the drivers and then runs the drivers' own scans. Both ways are given
// DevMgrAddScannedDevice as callback, which hangs a drive under its driver's root node and reports
// its name over the channel.
HV_TRACE_MODULE("DEVMGR")

namespace {

constexpr int32_t kDriverNodeType = 1005402;
constexpr int32_t kDriveNodeState = 2;

/* What the scan callbacks share: the result tree, the command channel and the auto-scan flag. */
struct ScanContext {
    // The context lives on the stack of ScanForDevices and passes through the drivers as a plain
    // void pointer, so a driver must not keep it or call back after its scan has returned.
    TreeO* tree;
    MsgAddressO* channel;
    int32_t autoScan;
};

// The first extension of the auto-scan kind decides, even when its flag is 0; a search without one
// counts as not automatic.
int32_t autoScanOf(const DevMgrDeviceSearchO* search) {
    for (ListNodeO* n = search->oExtensions != nullptr ? search->oExtensions->first : nullptr; n != nullptr;
         n = n->next)
        if (ObjCheckType(n->item, DEVMGR_AUTO_SCAN_MAGIC))
            return static_cast<DevMgrAutoScanO*>(n->item)->bAutoScan;
    return 0;
}

const DevDriverOps* driverNamed(const char* name) {
    for (const DevDriverOps* const* d = DevMgrVariantGetDriverList(); name != nullptr && *d != nullptr; ++d)
        if (strcmp((*d)->name, name) == 0)
            return *d;
    return nullptr;
}

GuiTreeDataO* nodeData(int32_t type, const char* name) {
    GuiTreeDataO* data = nullptr;
    if (ObjCreate(&data, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId()) != 1)
        return nullptr;
    data->view.value = type;
    data->view.text = StrDuplicateIntoPool(name != nullptr ? name : "", MemGetDefaultPoolId());
    data->server = StrDuplicateIntoPool(SysLocalMachineName(), MemGetDefaultPoolId());
    return data;
}

/* driverRoot - the root node of the driver, made (and opened) on its first drive */
TreeNodeO* driverRoot(TreeO* tree, const char* driverName) {
    // The roots are siblings, one per driver. With drivers A and B, the first drive of A creates
    // the first root, the first drive of B adds another at the end of that level, and a second
    // drive of A finds its root in this loop. Type and text must both match.
    for (TreeNodeO* n = TreeFirstNode(tree); n != nullptr; n = n->next) {
        auto* data = static_cast<GuiTreeDataO*>(n->object);
        if (ObjCheckType(data, GUI_TREE_DATA_MAGIC) && data->view.value == kDriverNodeType &&
            data->view.text != nullptr && strcmp(data->view.text, driverName) == 0)
            return n;
    }
    GuiTreeDataO* data = nodeData(kDriverNodeType, driverName);
    if (data == nullptr)
        return nullptr;
    TreeNodeO* root = nullptr;
    if (TreeFirstNode(tree) == nullptr) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "ADD FIRST ROOT FOR %s", driverName);
        root = TreePushRootItem(reinterpret_cast<void**>(&data), tree);
    } else {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "ADD ANOTHER ROOT FOR %s", driverName);
        root = TreePushItem(reinterpret_cast<void**>(&data), TreeFirstNode(tree), TREE_LAST_OF_LEVEL);
    }
    ObjRelease(&data);
    if (root != nullptr)
        TreeNodeOpen(root);
    return root;
}

ListO* optionsOf(DevMgrDevFdO* device) {
    if (device->oOptions == nullptr)
        device->oOptions = ListNewFromPool(0, MemGetDefaultPoolId());
    return device->oOptions;
}

/* addTemplateStanza - [Device:Auto Scan Template] naming the drive's template, in front */
void addTemplateStanza(DevMgrDevFdO* device) {
    ListO* templates = DevTemplatesGetList(device->lType);
    if (templates == nullptr || !ObjCheckType(device->oDeviceFd, DRIVE_FD_MAGIC))
        return;
    auto* drive = static_cast<DevDriveFdO*>(device->oDeviceFd);
    const char* vendor = drive->vendor != nullptr ? drive->vendor : "";
    const char* product = drive->product != nullptr ? drive->product : "";
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Got list of template, look for '%s':'%s'", vendor, product);
    char* altVendor = nullptr;
    char* altProduct = nullptr;
    DevicesGetAltVendor(&altVendor, device);
    DevicesGetAltProduct(&altProduct, device);
    GuiTemplateItemO *match = nullptr, *dflt = nullptr, *selected = nullptr;
    // The search also fills in a default and a selected template, but those are only released: a
    // drive without a match of its own gets no stanza.
    if (DevicesGetMatchAlt(&match, &dflt, &selected, templates, vendor, product, altVendor, altProduct,
                           nullptr) == 1 &&
        match != nullptr) {
        StnzT* stanza = nullptr;
        StnzKeyT* key = nullptr;
        if (StnzCreateKeyFromValueList(&key, "Value", match->path) == 1 &&
            StnzCreate(&stanza, "Device", "Auto Scan Template", 2) == 1) {
            StnzAddKeyToStanza(&stanza, &key);
            // Ownership moves step by step: the item takes over the stanza, and the list takes
            // over the item when the push returns 1. Whatever was not taken over is released here.
            ObjStanzaO* item = ObjStanzaNew(stanza);
            if (item == nullptr)
                StnzRelease(&stanza);
            else if (ListPushFirstItem(optionsOf(device), &item) != 1)
                ObjRelease(&item);
        }
        StnzReleaseKey(&key);
    }
    ObjRelease(&match);
    ObjRelease(&dflt);
    ObjRelease(&selected);
    MemFree(&altVendor);
    MemFree(&altProduct);
}

/* addLocalDriveStanzas - the stanzas of devices/localdrive.tpl, in file order, in front */
void addLocalDriveStanzas(DevMgrDevFdO* device) {
    char* path = PathHomeBuild("devices", "localdrive.tpl", nullptr);
    ListO* stanzas = nullptr;
    if (path != nullptr && StnzLoadStanzaListFromFile(&stanzas, path) == 1 && stanzas != nullptr) {
        // Each stanza is added at the front, which would reverse the file's order, so they are
        // collected and added from the last to the first. For A, B, C in the file, C goes in
        // first, then B, then A, and the options begin with A, B, C.
        std::vector<void*> items;
        for (ListNodeO* n = stanzas->first; n != nullptr; n = n->next)
            items.push_back(n->item);
        ListO* options = optionsOf(device);
        for (auto i = items.rbegin(); i != items.rend(); ++i)
            ListAddFirstItem(options, *i);
    }
    ObjRelease(&stanzas);
    MemFree(&path);
}

} // namespace

// The callback for a drive that was found. It returns 1 once the drive has been handed to the tree
// and reported, and 0 when an argument is unusable or a node could not be made. The root is made
// first because the drive's node needs its parent.
int32_t DevMgrAddScannedDevice(DevMgrDevFdO* device, void* context, const char* driverName) {
    auto* scan = static_cast<ScanContext*>(context);
    if (device == nullptr || !ObjCheckType(device, DEVMGR_DEVFD_MAGIC) || scan == nullptr ||
        scan->tree == nullptr || driverName == nullptr)
        return 0;
    TreeNodeO* root = driverRoot(scan->tree, driverName);
    if (root == nullptr)
        return 0;
    if (scan->autoScan)
        addTemplateStanza(device);
    const DevDriverOps* driver = driverNamed(driverName);
    // The drive's node carries the class code of its driver, or 0 when the name is not in the
    // driver list.
    GuiTreeDataO* data = nodeData(driver != nullptr ? driver->classCode : 0, device->pszName);
    if (data == nullptr)
        return 0;
    data->integer = kDriveNodeState;
    // The node keeps the device beyond this call, so it needs a reference of its own besides the
    // caller's.
    ObjIncRefCount(device);
    data->object2 = device;
    // Runs after addTemplateStanza, and both add at the front, so the stanzas from localdrive.tpl
    // end up ahead of the template stanza.
    if (device->pszService != nullptr && strcmp(device->pszService, "Device Manager") == 0)
        addLocalDriveStanzas(device);
    const char* name = device->pszName != nullptr ? device->pszName : "";
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Add %s to tree", name);
    TreePushItem(reinterpret_cast<void**>(&data), root, TREE_LAST_CHILD);
    ObjRelease(&data);
    if (scan->channel != nullptr) {
        ObjStringO* text = ObjStringNew(name);
        MsgSendObject(scan->channel, DEVMGR_FOUND_DEVICE_MSG, text);
        ObjRelease(&text);
    }
    return 1;
}

void DevMgrIdentifyScsiDevice(ScsiFdO* device, void* context) {
    // The first driver that returns non-zero claims the device and the rest are not asked, so the
    // order of the driver list decides between drivers that could both take it.
    for (const DevDriverOps* const* d = DevMgrVariantGetDriverList(); *d != nullptr; ++d)
        if ((*d)->IdentifyScsiDevice != nullptr &&
            (*d)->IdentifyScsiDevice(device, DevMgrAddScannedDevice, context) != 0)
            return;
}

int32_t ScanForDevices(DevMgrDeviceSearchO* search, MsgAddressO* channel) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "ScanForDevices(%p, %p)", static_cast<void*>(search),
                static_cast<void*>(channel));
    // The result tree must be in place before the scan; DevMgrSearchTask creates it.
    if (search == nullptr || !ObjCheckType(search->oResult, TREE_MAGIC))
        return 0;
    ScanContext context{static_cast<TreeO*>(search->oResult), channel, autoScanOf(search)};
    ScsiScanDevices(DevMgrIdentifyScsiDevice, &context);
    for (const DevDriverOps* const* d = DevMgrVariantGetDriverList(); *d != nullptr; ++d)
        if ((*d)->ScanDevices != nullptr)
            (*d)->ScanDevices(DevMgrAddScannedDevice, &context);
    return 1;
}

void DevMgrSearchTask(PmgrTaskExtO* task) {
    // Set ahead of the checks, so that the early returns below also leave the device manager in
    // its exit state after this one task.
    gtDevMgr.state = DEVMGR_STATE_EXIT;
    gtDevMgr.breakWait = 1;
    MsgAddressO* requester = task->requester;
    if (requester == nullptr || task->taskData == nullptr ||
        !ObjCheckType(task->taskData, DEVMGR_DEVICE_SEARCH_MAGIC)) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Device search without a search object");
        return;
    }
    auto* search = static_cast<DevMgrDeviceSearchO*>(task->taskData);
    gtDevMgr.autoScan = autoScanOf(search);
    MsgAddressO* channel = nullptr;
    // Without a channel the search goes straight back to the requester, unscanned. The requester
    // still gets its list return and is not left waiting for one.
    if (MsgChannelOpenInternal(&channel, requester, nullptr, nullptr, 1, 1, 1) != 1 || channel == nullptr) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to create command channel to send result");
        MsgSendObject(requester, DEVMGR_GET_LIST_RETURN_MSG, search);
        return;
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Search Type %ld want %ld or %ld", long(search->lSearchType), 2L,
                3L);
    // Whatever result came in with the request is dropped. The new tree is made for each search
    // type, so a type 1 search, which is not scanned here, returns an empty tree.
    ObjRelease(&search->oResult);
    search->oResult = TreeNewFromPool(MemGetDefaultPoolId());
    if (search->lSearchType == 2 || search->lSearchType == 3)
        ScanForDevices(search, channel);
    TreeNodeO* root = TreeFirstNode(static_cast<TreeO*>(search->oResult));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Send stuff to core plugin on behalf of GUI");
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Got root node %p", static_cast<void*>(root));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "root node has %ld children",
                long(root != nullptr ? TreeNodeChildCount(root) : 0));
    // The requester receives its own search object back, now with the tree in oResult, where
    // resultTree in devscan.cpp looks for it.
    MsgSendObject(channel, DEVMGR_GET_LIST_RETURN_MSG, search);
    MsgChannelClose(&channel);
}
