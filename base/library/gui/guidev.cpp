/*
 * NAME
 *      guidev - device helpers and automatic device configuration for the GUI
 *
 * DESCRIPTION
 *      Trees are walked in pre-order by their links, never by recursion, so a deep or wide
 *      device tree costs no stack. Nodes put into trees and lists are copies: the trees the
 *      GUI passes in are never changed except where a function says so (the overview
 *      library that gains shared drives, the bays that gain drives, the nodes enabled or
 *      disabled).
 *
 *      A template replaces the stanzas an earlier template put into a configuration: they
 *      carry its "Template Type" key, and every stanza with that key is dropped before the
 *      new template's stanzas are copied in.
 */
#include "gui/guidev.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "core/locale.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/path.h"
#include "core/pathwrappers.h"
#include "core/stnz.h"
#include "core/stnzfile.h"
#include "core/stnzlist.h"
#include "core/stnzoption.h"
#include "core/strbase.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "mediamanager/mediamgr.h"
#include "messages/msgdevmgr.h"

// Turns device trees, template stanzas and device options into the changes the device screens
// need. A tree node leads through its data's object2 to a device handle, whose oOptions list holds
// the configuration; serial numbers and NDMP names read from there decide which nodes show the
// same device. The GuiAutoConf functions build on one another: one picks a device that is not on
// the skip list, the next gives it a tree of bays, another fills the bays by serial number, and
// the last writes buffer settings into the drives found there. They share no globals: what passes
// between them sits in the trees and lists the caller holds.
HV_TRACE_MODULE("GUILIB")

namespace {

using hv::PoolString;
using hv::ScopedObject;

/* Node types of the device screens. */
constexpr int32_t kStandaloneGroup = 1005010;
// Nodes of this type and of kStandaloneGroup are looked up by GuiIsNodeInDeviceTrees in the first
// device tree, those of kDeviceTypes in the second.
constexpr int32_t kLibraryGroup = 1005020;
// Not one of kDeviceTypes, so GuiFindDriveNodeWithNoTemplate does not report a bay as a device
// that lacks a template.
constexpr int32_t kDriveBay = 1005171;
constexpr int32_t kDeviceTypes[] = {1005100, 1005110, 1005120, 1005130};

/* A bay's name is cut to what the GUI's bay column shows. */
constexpr size_t kBayNameLimit = 19;

/* Defaults of the drives' performance options, in the units the device screens show. */
constexpr int32_t kDefaultTotalBufferSize = 257;
// Used, like the total above, only when neither the device's configuration nor drives.tpl gives a
// value other than zero.
constexpr int32_t kDefaultBlockSize = 32;

// Makes nullable fields usable in std::string, StrCompare and %s, with the effect that null and
// empty text compare as equal. The pointer is passed through, not copied, so it lives no longer
// than the text it came from.
const char* safe(const char* text) {
    return text != nullptr ? text : "";
}

// The type is checked before the cast, so an object of another kind becomes null instead of being
// misread. The accessors below accept that null in turn, which is why chains such as
// configOf(dataOf(x)) need no tests in between.
GuiTreeDataO* dataOf(void* object) {
    return ObjCheckType(object, GUI_TREE_DATA_MAGIC) ? static_cast<GuiTreeDataO*>(object) : nullptr;
}

// Chosen by the static type of the argument: a TreeNodeO pointer is unwrapped to its object, while
// any other pointer goes to the overload above and is taken as the data itself.
GuiTreeDataO* dataOf(TreeNodeO* node) {
    return node != nullptr ? dataOf(node->object) : nullptr;
}

// object2 does not always hold a device handle; newBay puts a GuiDriveBayO there. For such nodes
// the result is null, which keeps bays out of the searches by serial number.
DevMgrDevFdO* devfdOf(const GuiTreeDataO* data) {
    return data != nullptr && ObjCheckType(data->object2, DEVMGR_DEVFD_MAGIC)
               ? static_cast<DevMgrDevFdO*>(data->object2)
               : nullptr;
}

// The list still belongs to the device handle and no reference is added, so callers must not
// release it.
ListO* configOf(const GuiTreeDataO* data) {
    DevMgrDevFdO* devfd = devfdOf(data);
    return devfd != nullptr && ObjCheckType(devfd->oOptions, LIST_MAGIC) ? devfd->oOptions : nullptr;
}

// The type of oDeviceFd tells drives from libraries, so for one handle at most one of driveOf and
// changerOf gives a result.
DevDriveFdO* driveOf(const DevMgrDevFdO* devfd) {
    return devfd != nullptr && ObjCheckType(devfd->oDeviceFd, DRIVE_FD_MAGIC)
               ? static_cast<DevDriveFdO*>(devfd->oDeviceFd)
               : nullptr;
}

ChgFdO* changerOf(const DevMgrDevFdO* devfd) {
    return devfd != nullptr && ObjCheckType(devfd->oDeviceFd, CHG_FD_MAGIC)
               ? static_cast<ChgFdO*>(devfd->oDeviceFd)
               : nullptr;
}

GuiTemplateItemO* itemOf(void* object) {
    return ObjCheckType(object, GUI_TEMPLATE_ITEM_MAGIC) ? static_cast<GuiTemplateItemO*>(object) : nullptr;
}

bool isTree(const void* object) {
    return ObjCheckType(object, TREE_MAGIC) == 1;
}

/* option - an option's first value, or empty */
std::string option(ListO* config, const char* category, const char* name) {
    // A missing list, a failed lookup and an option with empty text all give "", so callers cannot
    // tell them apart. Users of serialOf and ndmpOf read "" as "has none".
    PoolString value;
    if (config == nullptr || StnzOptionGetString(&value.p, config, category, name, "") != 1)
        return "";
    return safe(value.p);
}

/* optionList - an option's values as a new LIST of OBJ_STRING, or null when absent */
ListO* optionList(ListO* config, const char* category, const char* name) {
    // Unlike the list from configOf, this one belongs to the caller, who must release it or keep
    // it in a ScopedObject.
    ListO* values = nullptr;
    if (config == nullptr || StnzOptionGetValueList(&values, config, category, name) != 1)
        return nullptr;
    return values;
}

std::string serialOf(const GuiTreeDataO* data) {
    return option(configOf(data), "Device", "Serial Number");
}

// When this is not empty, discardShown identifies the drive's path by it instead of by the machine
// name.
std::string ndmpOf(const GuiTreeDataO* data) {
    return option(configOf(data), "NDMP", "Name");
}

// Server "alpha" and text "Drive 1" give "alpha: Drive 1". Overview nodes already carry this form
// as their own text, so device nodes are matched to them by building it and comparing. It reads
// data without a test, so data must not be null.
std::string referenceName(const GuiTreeDataO* data) {
    return std::string(safe(data->server)) + ": " + safe(data->view.text);
}

// An item that is not a string becomes an empty entry instead of being left out. Positions must
// hold, because GuiAutoConfGetDrives pairs the entry at each index with the bay at the same place.
std::vector<std::string> strings(ListO* list) {
    std::vector<std::string> out;
    for (ListNodeO* node = ObjCheckType(list, LIST_MAGIC) ? list->first : nullptr; node != nullptr;
         node = node->next)
        out.emplace_back(ObjCheckType(node->item, OBJ_STRING_MAGIC) ? safe(ObjGetString(node->item)) : "");
    return out;
}

// Makes one text of the path components, so that GuiSetDeviceTemplate can compare two template
// paths with a plain ==.
std::string joined(ListO* components) {
    PoolString path(PathRelativeFromValueList(components));
    return safe(path.p);
}

/* preOrder - every node of the tree, parents before children */
void preOrder(TreeO* tree, const std::function<bool(TreeNodeO*)>& visit) {
    if (!isTree(tree))
        return;
    TreeNodeO* node = tree->first;
    while (node != nullptr) {
        // The visitor returns false to end the walk. Links are read only after it returns, so
        // nodes added below the current one would be walked too; callers that add copies therefore
        // collect their matches first and push afterwards.
        if (!visit(node))
            return;
        if (node->firstChild != nullptr) {
            node = node->firstChild;
            continue;
        }
        // A leaf climbs until some ancestor has a next sibling. With root A, children B and C, and
        // D below B, the order is A, B, D, C: from D the climb stops at B, whose next is C.
        // Climbing past the last root makes node null and ends the walk.
        while (node != nullptr && node->next == nullptr)
            node = node->parent;
        if (node != nullptr)
            node = node->next;
    }
}

/* treesOf - the trees of a LIST, in order */
std::vector<TreeO*> treesOf(ListO* trees) {
    // Items that are not trees are passed over without an error.
    std::vector<TreeO*> out;
    for (ListNodeO* node = ObjCheckType(trees, LIST_MAGIC) ? trees->first : nullptr; node != nullptr;
         node = node->next)
        if (isTree(node->item))
            out.push_back(static_cast<TreeO*>(node->item));
    return out;
}

/* copyData - a deep copy of node data, named when a name is given */
GuiTreeDataO* copyData(const GuiTreeDataO* data, const std::string* name) {
    // The caller owns the result. A null name keeps the text that was copied along with the data.
    void* copy = nullptr;
    if (ObjDuplicate(&copy, data) != 1 || copy == nullptr)
        return nullptr;
    auto* made = static_cast<GuiTreeDataO*>(copy);
    if (name != nullptr) {
        char* text = StrDuplicateIntoPool(name->c_str(), MemGetDefaultPoolId());
        // The new text is allocated before the old one is freed, so a failure here still has a
        // complete copy to release.
        if (text == nullptr) {
            ObjRelease(&made);
            return nullptr;
        }
        if (made->view.text != nullptr)
            MemFree(&made->view.text);
        made->view.text = text;
    }
    return made;
}

/* newNode - a new GUI_TREE_DATA of a type, name and server */
GuiTreeDataO* newNode(int32_t type, const std::string& name, const char* server) {
    // The scoped holder disposes of a half-built node on the early returns; take() gives the
    // finished one to the caller.
    ScopedObject<GuiTreeDataO> data;
    if (!ObjCreate(data.out(), GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT,
                   MemGetDefaultPoolId()))
        return nullptr;
    data.p->view.value = type;
    data.p->view.text = StrDuplicateIntoPool(name.c_str(), MemGetDefaultPoolId());
    data.p->server = server != nullptr ? StrDuplicateIntoPool(server, MemGetDefaultPoolId()) : nullptr;
    if (data.p->view.text == nullptr)
        return nullptr;
    return data.take();
}

/* pushChild - the data as the last child of the parent (or a root of the tree), open */
TreeNodeO* pushChild(GuiTreeDataO** data, TreeNodeO* parent, TreeO* tree) {
    // Null data is accepted, so the result of newBay or copyData can be passed on unchecked. The
    // tree matters only when parent is null; the data then becomes a root.
    if (*data == nullptr)
        return nullptr;
    TreeNodeO* node = parent != nullptr
                          ? TreePushItem(reinterpret_cast<void**>(data), parent, TREE_LAST_CHILD)
                          : TreePushRootItem(reinterpret_cast<void**>(data), tree);
    // The push works on the caller's pointer. If no node came back and the pointer is still set,
    // the data was not taken over and is released here. Either way the caller has given up its
    // reference, and must hold another one to go on using the data.
    if (node == nullptr && *data != nullptr)
        ObjRelease(data);
    if (node != nullptr)
        node->open = 1;
    return node;
}

// The English text is used when the lookup gives null. A number above 0 is appended, so "Drive
// Bay" with 3 becomes "Drive Bay 3", while 0 leaves the name bare.
std::string bayName(const char* text, int32_t id, int32_t number) {
    PoolString translated(LocaleGetString(text, id));
    std::string name = translated.p != nullptr ? translated.p : text;
    if (number > 0)
        name += " " + std::to_string(number);
    return name.substr(0, kBayNameLimit);
}

// The bay number is recorded in the bay information even when the name does not show it: the
// stand-alone group's only bay has number 1 but no digit in its text. The information and the node
// are each held in a scoped holder until both exist.
GuiTreeDataO* newBay(int32_t number, int32_t id, bool numbered, const char* server) {
    ScopedObject<GuiTreeDataO> bay(
        newNode(kDriveBay, bayName("Drive Bay", id, numbered ? number : 0), server));
    ScopedObject<GuiDriveBayO> info;
    if (bay.p == nullptr || !ObjCreate(info.out(), GuiDriveBayO, MED_DUMMY_DRIVE_BAY_MAGIC,
                                       MED_DUMMY_DRIVE_BAY_FORMAT, MemGetDefaultPoolId()))
        return nullptr;
    info.p->bay = number;
    bay.p->object2 = info.take();
    return bay.take();
}

/* driveCount - the library's drive count when its handle knows it */
bool driveCount(const DevMgrDevFdO* devfd, int32_t* count) {
    // devfd must not be null. The count is written only on success, so a caller has to supply its
    // own value for a false result.
    if (devfd->lType != 5 && devfd->lType != 7 && devfd->lType != 8)
        return false;
    // The count is believed only while the library is online; an offline one is treated as
    // unknown.
    const ChgFdO* changer = changerOf(devfd);
    if (changer == nullptr || changer->bOnline == 0)
        return false;
    *count = changer->lDrives;
    return true;
}

// This compares models, not units: two drives of the same make are equal here. Callers must bring
// in the serial number as well, as shareLibrary does before it collects a match.
bool sameDevice(const DevDriveFdO* a, const DevDriveFdO* b) {
    return StrCompare(safe(a->vendor), safe(b->vendor)) == 0 &&
           StrCompare(safe(a->product), safe(b->product)) == 0;
}

/* removeTemplateStanzas - drops every stanza an earlier template put into the configuration */
void removeTemplateStanzas(ListO* config) {
    for (ListNodeO* node = config->first; node != nullptr;) {
        // The successor is read first, because the node may be gone after ListRemoveItem.
        ListNodeO* next = node->next;
        StnzKeyT* key = nullptr;
        StnzT* stanza = ObjCheckType(node->item, OBJ_STANZA_MAGIC) ? ObjGetStanza(node->item) : nullptr;
        // Only the presence of the key counts, not its value, so stanzas from a template of
        // another type are dropped as well.
        if (stanza != nullptr && StnzGetKey(&key, stanza, "Template Type") == 1 && key != nullptr)
            ListRemoveItem(node);
        node = next;
    }
}

/* setPerformanceValue - [Device:<name>] Value becomes size times the stanza's multiplier */
bool setPerformanceValue(ListO* config, const char* name, int32_t size) {
    // The stanza keeps its own multiplier and the size is scaled by it: size 257 with Multiplier
    // 1024 stores 263168. Without a multiplier the size is stored unchanged.
    int32_t multiplier = 1;
    StnzListGetInteger(&multiplier, config, "Device", name, "Multiplier", 1);
    return StnzListSetKeywordFromInteger(config, "Device", name, "Value", size * multiplier, 1) == 1;
}

/* templateValue - drives.tpl's [Device:<name>] Value divided by its Multiplier */
int32_t templateValue(ListO* stanzas, const char* name) {
    // The reverse of setPerformanceValue, in integer division: Value 65536 with Multiplier 1024
    // gives 64. A zero multiplier leaves the value undivided, and a missing Value gives 0, which
    // the caller reads as "not set".
    int32_t value = 0;
    int32_t multiplier = 1;
    StnzListGetInteger(&value, stanzas, "Device", name, "Value", 0);
    StnzListGetInteger(&multiplier, stanzas, "Device", name, "Multiplier", 1);
    return value != 0 && multiplier != 0 ? value / multiplier : value;
}

bool skipped(ListO* skip, const std::string& name, const std::string& serial) {
    for (ListNodeO* node = skip != nullptr ? skip->first : nullptr; node != nullptr; node = node->next) {
        if (!ObjCheckType(node->item, GUI_SKIP_DEVICE_MAGIC))
            continue;
        const auto* entry = static_cast<GuiSkipDeviceO*>(node->item);
        // An entry holds either a serial number or a reference name, and its serial flag says
        // which. A device without a serial number never matches a serial entry, so such devices
        // are not skipped as a group. Both comparisons are exact, including case.
        if (entry->serial ? !serial.empty() && serial == safe(entry->text) : name == safe(entry->text))
            return true;
    }
    return false;
}

// A nonzero serial marks the text as a serial number, zero as a reference name. The text is
// duplicated, so a caller may pass the characters of a short-lived string.
bool addSkip(ListO* skip, const char* text, int32_t serial) {
    ScopedObject<GuiSkipDeviceO> entry;
    if (!ObjCreate(entry.out(), GuiSkipDeviceO, GUI_SKIP_DEVICE_MAGIC, GUI_SKIP_DEVICE_FORMAT,
                   MemGetDefaultPoolId()))
        return false;
    entry.p->text = StrDuplicateIntoPool(text, MemGetDefaultPoolId());
    entry.p->serial = serial;
    return entry.p->text != nullptr && ListPushLastItem(skip, &entry.p) == 1;
}

// data and drive point into the device trees without a reference, so a Match is valid only while
// those trees are unchanged. host and ndmp are copies, read once so that they need not be looked
// up again for each child compared.
struct Match {
    GuiTreeDataO* data;
    const DevDriveFdO* drive;
    std::string host;
    std::string ndmp;
};

/* discardShown - drops the matches that one child of the overview library already shows */
void discardShown(std::vector<Match>& matches, const GuiTreeDataO* child) {
    const DevMgrDevFdO* devfd = devfdOf(child);
    const DevDriveFdO* drive = driveOf(devfd);
    // A child that is not a drive shows nothing, so the matches stay as they are.
    if (drive == nullptr)
        return;
    const std::string ndmp = ndmpOf(child);
    std::vector<Match> kept;
    if (!ndmp.empty()) {
        ModuleTrace(40, 0, TRACE_LIBVERBOSE, "Discard duplicate NDMP refs %s:%s:%s", ndmp.c_str(),
                    safe(drive->vendor), safe(drive->product));
    } else {
        ModuleTrace(41, 0, TRACE_LIBVERBOSE, "Discard duplicate non NDMP refs %s:%s:%s",
                    safe(devfd->pszMachine), safe(drive->vendor), safe(drive->product));
    }
    // The survivors are gathered in a second vector and swapped in at the end, which keeps their
    // order and avoids erasing from the vector being walked.
    for (Match& match : matches) {
        ModuleTrace(42, 0, TRACE_LIBVERBOSE, "Compare with %s:%s:%s", match.host.c_str(),
                    safe(match.drive->vendor), safe(match.drive->product));
        // A match is already shown when the model and the path to it agree. For an NDMP child the
        // path is the NDMP name; otherwise it is the machine, and only matches without an NDMP
        // name qualify. A drive reached both through NDMP and through a host is thus kept as two
        // entries.
        const bool shown =
            sameDevice(match.drive, drive) &&
            (!ndmp.empty()
                 ? StrCompareNoCase(match.ndmp.c_str(), ndmp.c_str()) == 0
                 : match.ndmp.empty() && StrCompareNoCase(match.host.c_str(), safe(devfd->pszMachine)) == 0);
        if (shown)
            ModuleTrace(43, 0, TRACE_LIBVERBOSE, "Already in tree");
        else
            kept.push_back(match);
    }
    matches.swap(kept);
}

/* shareLibrary - adds to one overview library the drives other servers see with its serial */
void shareLibrary(TreeNodeO* library, TreeO* devices) {
    const GuiTreeDataO* first = nullptr;
    std::string serial;
    // The first child with a serial number supplies the model and serial to look for. The
    // assignment inside the condition leaves that serial behind for the search below.
    for (TreeNodeO* child = library->firstChild; child != nullptr && first == nullptr; child = child->next) {
        const GuiTreeDataO* data = dataOf(child);
        if (data != nullptr && !(serial = serialOf(data)).empty())
            first = data;
    }
    const DevDriveFdO* drive = first != nullptr ? driveOf(devfdOf(first)) : nullptr;
    // Without a drive handle there is no vendor and product to compare, so the library is left
    // unchanged.
    if (drive == nullptr)
        return;
    ModuleTrace(44, 0, TRACE_LIBVERBOSE, "Look for %s:%s:%s", safe(drive->vendor), safe(drive->product),
                serial.c_str());
    std::vector<Match> matches;
    preOrder(devices, [&](TreeNodeO* node) {
        GuiTreeDataO* data = dataOf(node);
        const DevMgrDevFdO* devfd = devfdOf(data);
        const DevDriveFdO* seen = driveOf(devfd);
        // Vendor and product must agree along with the serial number, so equal serials on
        // different models are not taken for one drive.
        if (seen != nullptr && sameDevice(seen, drive) && serialOf(data) == serial) {
            ModuleTrace(45, 0, TRACE_LIBVERBOSE, "Found %s:%s:%s:%s", safe(devfd->pszMachine),
                        safe(seen->vendor), safe(seen->product), serial.c_str());
            ModuleTrace(46, 0, TRACE_LIBVERBOSE, "Add to list of matches");
            matches.push_back({data, seen, safe(devfd->pszMachine), ndmpOf(data)});
        }
        return true;
    });
    // Every child strikes out the views it already stands for. What remains is missing from the
    // library, and the loop ends early once nothing remains.
    for (TreeNodeO* child = library->firstChild; child != nullptr && !matches.empty(); child = child->next)
        if (const GuiTreeDataO* data = dataOf(child))
            discardShown(matches, data);
    for (const Match& match : matches) {
        const std::string name = referenceName(match.data);
        ModuleTrace(47, 0, TRACE_LIBVERBOSE, "Add %s", name.c_str());
        // The copy's text becomes the reference name, the form in which GuiIsNodeInOverview later
        // looks for it. A failed copy is null, which pushChild ignores.
        GuiTreeDataO* copy = copyData(match.data, &name);
        pushChild(&copy, library, nullptr);
    }
}

} // namespace

extern "C" {

/* GuiGetDeviceTemplatePathList - the template's path components, a new reference */
int32_t GuiGetDeviceTemplatePathList(ListO** out, GuiTemplateItemO* item) {
    if (out == nullptr || itemOf(item) == nullptr || item->path == nullptr)
        return 0;
    // The caller shares the template's own list: it must release the reference, and any change to
    // the list would show in the template.
    ObjIncRefCount(item->path);
    *out = item->path;
    return 1;
}

/* GuiGetDeviceLabel - the template's "Label" */
int32_t GuiGetDeviceLabel(char** out, GuiTemplateItemO* item) {
    // An item of the wrong type leaves *out untouched, yet the result is still 1, so the result
    // does not tell whether a text was written.
    if (out != nullptr && itemOf(item) != nullptr)
        StnzGetString(item->device, "Label", "<Unknown>", out);
    return 1;
}

/* GuiGetDeviceDetails - the template's "Description" */
int32_t GuiGetDeviceDetails(char** out, GuiTemplateItemO* item) {
    if (out != nullptr && itemOf(item) != nullptr)
        StnzGetString(item->device, "Description", "<None>", out);
    return 1;
}

/* GuiGetDeviceBitmapPath - the values of the template's "image" key */
int32_t GuiGetDeviceBitmapPath(ListO** out, GuiTemplateItemO* item) {
    if (out == nullptr || itemOf(item) == nullptr || item->device == nullptr)
        return 0;
    StnzKeyT* key = nullptr;
    // There is no default here as there is for the label and description: a template without the
    // key gives 0.
    if (StnzGetKey(&key, item->device, "image") != 1 || key == nullptr)
        return 0;
    return StnzKeyGetValueList(key, out) == 1 ? 1 : 0;
}

/* GuiNodeHasTempate - the node's device carries a configuration */
int32_t GuiNodeHasTempate(GuiTreeDataO* data) {
    ListO* config = configOf(dataOf(data));
    // Any stanza counts, not only those that came from a template; a list that exists but is empty
    // gives 0.
    return config != nullptr && config->count > 0 ? 1 : 0;
}

/* GuiNodeGetTemplateItem - the node's master template, as a template item when asked */
int32_t GuiNodeGetTemplateItem(GuiTemplateItemO** out, GuiTreeDataO* data) {
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "GuiNodeGetTemplateItem");
    ListO* config = configOf(dataOf(data));
    ScopedObject<ListO> master;
    if (config == nullptr ||
        StnzListGetValueList(master.out(), config, nullptr, "Templates", "Master") != 1 ||
        master.p == nullptr)
        return 0;
    // A null out turns the call into a pure test, which is how GuiFindDriveNodeWithNoTemplate uses
    // it.
    if (out == nullptr)
        return 1;
    ScopedObject<GuiTemplateItemO> item;
    if (!ObjCreate(item.out(), GuiTemplateItemO, GUI_TEMPLATE_ITEM_MAGIC, GUI_TEMPLATE_ITEM_FORMAT,
                   MemGetDefaultPoolId()))
        return 0;
    // The list read from the configuration moves into the item without being copied again; take()
    // keeps the scoped holder from releasing it as well.
    item.p->path = master.take();
    item.p->type = StrDuplicateIntoPool("Master", MemGetDefaultPoolId());
    *out = item.take();
    return 1;
}

/* GuiFindDriveNodeWithNoTemplate - a device node without a master template (tree search) */
int32_t GuiFindDriveNodeWithNoTemplate(void*, void* data) {
    GuiTreeDataO* node = dataOf(data);
    if (node == nullptr)
        return 0;
    // Types outside this list, such as groups and bays, give 0 even though they have no template.
    // For the rest the result is the opposite of whether a master template is found.
    for (int32_t type : kDeviceTypes)
        if (node->view.value == type)
            return GuiNodeGetTemplateItem(nullptr, node) == 1 ? 0 : 1;
    return 0;
}

/* GuiSetDeviceTemplate - applies a template to the node's device configuration */
int32_t GuiSetDeviceTemplate(GuiTreeDataO* data, GuiTemplateItemO* item, ListO* stanzas) {
    ModuleTrace(2, 0, TRACE_LIBVERBOSE, "GuiSetDeviceTemplate");
    DevMgrDevFdO* devfd = devfdOf(dataOf(data));
    int32_t result = 0;
    if (devfd == nullptr) {
        ModuleTrace(3, 1, TRACE_NORMAL, "Cannot set template - no DEVMGR_DEVFD");
    } else if (itemOf(item) != nullptr && item->type != nullptr && ObjCheckType(item->path, LIST_MAGIC)) {
        // A device that was never configured has no list yet; the new one belongs to its handle.
        if (devfd->oOptions == nullptr)
            devfd->oOptions = ListNewFromPool(OBJ_STANZA_MAGIC, MemGetDefaultPoolId());
        ListO* config = devfd->oOptions;
        ScopedObject<ListO> current;
        // The path recorded under the template's type is compared with the requested one. If they
        // agree, the stanzas are not loaded again, so options changed since then survive.
        const bool same =
            config != nullptr &&
            StnzListGetValueList(current.out(), config, nullptr, "TEMPLATES", item->type) == 1 &&
            current.p != nullptr && joined(current.p) == joined(item->path);
        if (same) {
            ModuleTrace(4, 0, TRACE_LIBVERBOSE, "Template not changed, not reload");
            result = 1;
        } else if (config != nullptr) {
            // The result comes from recording the path alone; a stanza that cannot be copied below
            // is skipped without changing it.
            result = StnzListSetKeywordFromValueList(config, nullptr, "TEMPLATES", item->type, item->path, 1);
            // This has to come before the loop: the new stanzas carry the same key, and a later
            // removal would drop them too.
            removeTemplateStanzas(config);
            for (ListNodeO* node = ObjCheckType(stanzas, LIST_MAGIC) ? stanzas->first : nullptr;
                 node != nullptr; node = node->next) {
                StnzT* copy = nullptr;
                StnzT* stanza =
                    ObjCheckType(node->item, OBJ_STANZA_MAGIC) ? ObjGetStanza(node->item) : nullptr;
                if (stanza == nullptr || StnzCopy(&copy, stanza) != 1)
                    continue;
                // The key is set on the copy, so the caller's stanzas stay as they were. When
                // tagging or inserting fails, the copy has not gone into the list and is released
                // here.
                if (StnzSetKeywordFromString(&copy, "Template Type", item->type, 1) != 1 ||
                    StnzListReplaceStanza(config, copy) != 1)
                    StnzRelease(&copy);
            }
        }
    }
    ModuleTrace(5, 0, TRACE_LIBVERBOSE, "%s = GuiSetDeviceTemplate", result == 1 ? "TRUE" : "FALSE");
    return result == 1 ? 1 : 0;
}

/* GuiGetConfigStanzaList - the device configuration of a device node */
ListO* GuiGetConfigStanzaList(GuiTreeDataO* data) {
    // This hands out the handle's own list without a new reference and without checking its type.
    // It is null for a device that has no options yet.
    DevMgrDevFdO* devfd = devfdOf(dataOf(data));
    return devfd != nullptr ? devfd->oOptions : nullptr;
}

/* GuiSetNodeName - the option "Node Information" "Name" of the device configuration, in the
   option form ([Node Information:Name] "Value") in which the media manager reads it */
int32_t GuiSetNodeName(GuiTreeDataO* data, const char* name) {
    DevMgrDevFdO* devfd = devfdOf(dataOf(data));
    if (devfd == nullptr || name == nullptr)
        return 0;
    if (devfd->oOptions == nullptr)
        devfd->oOptions = ListNewFromPool(OBJ_STANZA_MAGIC, MemGetDefaultPoolId());
    return StnzListSetKeywordFromString(devfd->oOptions, "Node Information", "Name", "Value", name, 1) == 1
               ? 1
               : 0;
}

/* GuiGetLibraryDriveCount - the drive count of a library whose handle knows it */
int32_t GuiGetLibraryDriveCount(int32_t* count, GuiTreeDataO* data) {
    // The checks run from the outer object inwards and trace the type actually found, so the log
    // shows which level did not fit.
    if (dataOf(data) == nullptr) {
        ModuleTrace(6, 1, TRACE_NORMAL, "Invald Tree Data object, is a %s", safe(ObjNameFromObject(data)));
        return 0;
    }
    DevMgrDevFdO* devfd = devfdOf(data);
    if (devfd == nullptr) {
        ModuleTrace(7, 1, TRACE_NORMAL, "Invalid PlugnInfo object, is a %s",
                    safe(ObjNameFromObject(data->object2)));
        return 0;
    }
    if (count == nullptr) {
        ModuleTrace(8, 1, TRACE_NORMAL, "Invalid count pointer");
        return 0;
    }
    // A local takes the count, so *count stays untouched when the library does not know it.
    int32_t known = 0;
    if (!driveCount(devfd, &known))
        return 0;
    *count = known;
    return 1;
}

/* GuiWriteBitmapToFile - the bytes become the file, replacing it */
int32_t GuiWriteBitmapToFile(const char* path, int32_t size, const void* bytes) {
    // Null bytes are allowed with size 0; the result is then an empty file.
    if (path == nullptr || size < 0 || (size > 0 && bytes == nullptr))
        return 0;
    ModuleTrace(9, 0, TRACE_LIBVERBOSE, "Write file %s of size %ld", path, long(size));
    /* Never through a link: the name comes from a template the server holds. */
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return 0;
    bool written = true;
    // write may accept fewer bytes than asked, so each round continues at done. An interrupted
    // call is repeated; any other error, or a return of 0, ends the loop as a failure.
    for (int32_t done = 0; written && done < size;) {
        const ssize_t n = write(fd, static_cast<const char*>(bytes) + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        done += n > 0 ? int32_t(n) : 0;
    }
    // The descriptor is closed after a failed write too. A failing close counts as a failure,
    // because some file systems report a delayed write error only there.
    const bool closed = close(fd) == 0;
    return written && closed ? 1 : 0;
}

/* GuiIsDeviceShareable - every device may be shared */
int32_t GuiIsDeviceShareable(void) {
    return 1;
}

/* GuiIsNodeInOverview - a device tree node the overview already shows becomes disabled */
int32_t GuiIsNodeInOverview(GuiDeviceTreesT* trees, TreeNodeO* node) {
    GuiTreeDataO* data = dataOf(node);
    if (trees == nullptr || data == nullptr)
        return 1;
    const std::string name = referenceName(data);
    bool found = false;
    // found is set anew for each node, so the walk must stop at the first hit, or a later node
    // would reset it.
    preOrder(trees->overview, [&](TreeNodeO* shown) {
        const GuiTreeDataO* other = dataOf(shown);
        found = other != nullptr && name == safe(other->view.text);
        return !found;
    });
    if (found) {
        // A set flag4 means disabled; GuiIsNodeInDeviceTrees clears it again. The redraw callback
        // is optional, and its second argument is 0 for disabled and 1 for enabled.
        data->flag4 = 1;
        if (trees->redraw != nullptr)
            trees->redraw(node, 0);
    }
    return 1;
}

/* GuiIsNodeInDeviceTrees - the device tree node an overview node names becomes enabled */
int32_t GuiIsNodeInDeviceTrees(GuiDeviceTreesT* trees, TreeNodeO* node) {
    const GuiTreeDataO* data = dataOf(node);
    if (trees == nullptr || data == nullptr)
        return 1;
    // tree stays null for any type that is neither a group nor a device, such as a bay, and the
    // call then changes nothing.
    TreeO* tree = nullptr;
    if (data->view.value == kStandaloneGroup || data->view.value == kLibraryGroup)
        tree = trees->first;
    for (int32_t type : kDeviceTypes)
        if (data->view.value == type)
            tree = trees->second;
    if (tree == nullptr)
        return 1;
    const std::string name = safe(data->view.text);
    // The comparison runs the other way round from GuiIsNodeInOverview: here the overview's text
    // is the given name, and the reference name is built for each candidate. Only the first match
    // is enabled.
    preOrder(tree, [&](TreeNodeO* candidate) {
        GuiTreeDataO* other = dataOf(candidate);
        if (other == nullptr || referenceName(other) != name)
            return true;
        other->flag4 = 0;
        if (trees->redraw != nullptr)
            trees->redraw(candidate, 1);
        return false;
    });
    return 1;
}

/* GuiAddSharedDevicesToOverviewTree - the overview's libraries show every server's view of their drives */
int32_t GuiAddSharedDevicesToOverviewTree(char** message, TreeO* overview, TreeO* devices) {
    if (message == nullptr)
        return 0;
    if (!isTree(overview) || !isTree(devices)) {
        // An error replaces whatever message was there. The old text is freed, so *message must be
        // null or a pool string on entry.
        if (*message != nullptr)
            MemFree(message);
        *message = LocaleGetString("Error in overview or device tree", 765);
        return 0;
    }
    // Only the children of the overview's first root are treated as libraries.
    for (TreeNodeO* library = overview->first != nullptr ? overview->first->firstChild : nullptr;
         library != nullptr; library = library->next)
        shareLibrary(library, devices);
    // A message that already has text is kept; only a null or empty one gives way to the
    // completion text.
    if (*message == nullptr || **message == '\0') {
        if (*message != nullptr)
            MemFree(message);
        *message = LocaleGetString("Device Scan Completed", 766);
    }
    return 1;
}

/* GuiAutoConfGetDevice - the next device of the trees that automatic configuration can take */
int32_t GuiAutoConfGetDevice(GuiTreeDataO** device, char** name, ListO** templatePath, ListO* trees,
                             ListO* skip) {
    if (device == nullptr || name == nullptr || templatePath == nullptr || !ObjCheckType(trees, LIST_MAGIC) ||
        (skip != nullptr && !ObjCheckType(skip, LIST_MAGIC)))
        return 0;
    *device = nullptr;
    for (TreeO* tree : treesOf(trees)) {
        preOrder(tree, [&](TreeNodeO* node) {
            GuiTreeDataO* data = dataOf(node);
            DevMgrDevFdO* devfd = devfdOf(data);
            if (devfd == nullptr)
                return true;
            const std::string reference = referenceName(data);
            // The name covers the entry itself, while the serial number also covers a drive that
            // belongs to a library already on the list, whichever server reports it.
            if (skipped(skip, reference, serialOf(data)))
                return true;
            ListO* config = configOf(data);
            ScopedObject<ListO> templ(optionList(config, "Device", "Auto Scan Template"));
            if (templ.p == nullptr)
                return true;
            // A library also needs the serial numbers of its drives, because GuiAutoConfGetDrives
            // fills the bays by them. A single drive is taken without this test.
            if (changerOf(devfd) != nullptr) {
                ScopedObject<ListO> serials(optionList(config, "Library", "Drive Serial Numbers"));
                if (serials.p == nullptr || serials.p->count == 0)
                    return true;
            }
            // This copy is made before any output changes, so if it fails the outputs are
            // untouched and the search moves on to the next node.
            char* copy = StrDuplicateIntoPool(reference.c_str(), MemGetDefaultPoolId());
            if (copy == nullptr)
                return true;
            // A path left from an earlier call is released, so *templatePath must be null or a
            // valid list on entry.
            if (*templatePath != nullptr)
                ObjRelease(templatePath);
            *templatePath = templ.take();
            *name = copy;
            // The caller receives the tree's own node data, not a copy, with a reference it must
            // release.
            ObjIncRefCount(data);
            *device = data;
            return false;
        });
        // Returning false ends the walk of one tree only, so *device serves as the signal to leave
        // the loop over the trees too.
        if (*device != nullptr)
            return 1;
    }
    return 0;
}

/* GuiAutoConfBuildDeviceTree - a library with its bays, or a drive in the stand-alone group's bay */
int32_t GuiAutoConfBuildDeviceTree(TreeO** out, GuiTreeDataO** device, GuiTreeDataO* data, const char* server,
                                   int32_t library) {
    if (out == nullptr || device == nullptr || dataOf(data) == nullptr)
        return 0;
    ScopedObject<TreeO> tree;
    if (!TreeCreateFromPool(tree.out(), MemGetDefaultPoolId()))
        return 0;
    if (library) {
        ScopedObject<GuiTreeDataO> top(copyData(data, nullptr));
        if (top.p == nullptr)
            return 0;
        // The push takes over top.p, so a second reference is secured first. It serves to read the
        // data below, and keep passes it to the caller, whose *device is therefore the same object
        // as the tree's top node.
        GuiTreeDataO* handed = top.p;
        ObjIncRefCount(handed);
        ScopedObject<GuiTreeDataO> keep(handed);
        TreeNodeO* root = pushChild(&top.p, nullptr, tree.p);
        if (root == nullptr)
            return 0;
        int32_t count = 0;
        const DevMgrDevFdO* devfd = devfdOf(handed);
        // A library with an unknown count, for example an offline one, still gets its tree, but
        // without bays.
        if (devfd == nullptr || !driveCount(devfd, &count))
            count = 0;
        // Bays count from 1, so three drives give "Drive Bay 1" to "Drive Bay 3" in English. If
        // one cannot be added the call fails and *out is not set.
        for (int32_t bay = 1; bay <= count; bay++) {
            GuiTreeDataO* node = newBay(bay, 770, true, handed->server);
            if (pushChild(&node, root, nullptr) == nullptr)
                return 0;
        }
        *device = keep.take();
    } else {
        ScopedObject<GuiTreeDataO> top(
            newNode(kStandaloneGroup, bayName("Standalone Drives", 768, 0), server));
        if (top.p == nullptr)
            return 0;
        // The stand-alone group is no device, so it gets a handle that holds just this drive's
        // serial number, in the option form a library uses. GuiAutoConfGetDriveSerialsFromTree can
        // then read either kind of tree in the same way.
        const std::string serial = serialOf(data);
        if (!serial.empty()) {
            ScopedObject<DevMgrDevFdO> holder;
            if (!ObjCreate(holder.out(), DevMgrDevFdO, DEVMGR_DEVFD_MAGIC, DEVMGR_DEVFD_FORMAT,
                           MemGetDefaultPoolId()) ||
                (holder.p->oOptions = ListNewFromPool(OBJ_STANZA_MAGIC, MemGetDefaultPoolId())) == nullptr ||
                StnzListSetKeywordFromString(holder.p->oOptions, "Library", "Drive Serial Numbers", "Value",
                                             serial.c_str(), 1) != 1)
                return 0;
            top.p->object2 = holder.take();
        }
        TreeNodeO* root = pushChild(&top.p, nullptr, tree.p);
        GuiTreeDataO* bayData = newBay(1, 769, false, server);
        TreeNodeO* bay = root != nullptr ? pushChild(&bayData, root, nullptr) : nullptr;
        ScopedObject<GuiTreeDataO> drive(copyData(data, nullptr));
        if (bay == nullptr || drive.p == nullptr)
            return 0;
        // As in the library case, a second reference is taken before the push. Here *device is the
        // drive below the bay, not the group at the top.
        GuiTreeDataO* handed = drive.p;
        ObjIncRefCount(handed);
        ScopedObject<GuiTreeDataO> keep(handed);
        if (pushChild(&drive.p, bay, nullptr) == nullptr)
            return 0;
        *device = keep.take();
    }
    *out = tree.take();
    return 1;
}

/* GuiAutoConfGetDriveSerialsFromTree - the drive serial numbers of the tree's top node */
int32_t GuiAutoConfGetDriveSerialsFromTree(ListO** out, TreeO* tree) {
    if (out == nullptr || !isTree(tree) || tree->first == nullptr)
        return 0;
    // Both kinds of tree from GuiAutoConfBuildDeviceTree keep this option at the first root. The
    // list is a new one that the caller must release.
    ListO* serials = optionList(configOf(dataOf(tree->first)), "Library", "Drive Serial Numbers");
    if (serials == nullptr)
        return 0;
    *out = serials;
    return 1;
}

/* GuiAutoConfGetDrives - every server's view of each serial number goes into its bay */
int32_t GuiAutoConfGetDrives(TreeO* library, ListO* trees, ListO* placed) {
    if (!isTree(library) || !ObjCheckType(trees, LIST_MAGIC) ||
        (placed != nullptr && !ObjCheckType(placed, LIST_MAGIC)))
        return 0;
    ScopedObject<ListO> serialList;
    // Having no serial numbers is not an error: the bays stay as they are and the result is 1.
    if (GuiAutoConfGetDriveSerialsFromTree(serialList.out(), library) != 1)
        return 1;
    const std::vector<std::string> serials = strings(serialList.p);
    // library->first needs no test, because the call above succeeds only for a tree with a first
    // node.
    TreeNodeO* bay = library->first->firstChild;
    const std::vector<TreeO*> deviceTrees = treesOf(trees);
    // Serials and bays advance together and the shorter side ends the loop: with three serials and
    // two bays the third is not placed. An empty serial still uses up its bay, so the later ones
    // keep their positions.
    for (size_t k = 0; k < serials.size() && bay != nullptr; k++, bay = bay->next) {
        if (serials[k].empty())
            continue;
        for (TreeO* tree : deviceTrees) {
            /* The copies go below the bay once the walk is over: the library may be one of the trees. */
            std::vector<GuiTreeDataO*> seen;
            preOrder(tree, [&](TreeNodeO* node) {
                GuiTreeDataO* data = dataOf(node);
                if (devfdOf(data) != nullptr && serialOf(data) == serials[k])
                    seen.push_back(data);
                return true;
            });
            // Each server that sees the drive adds its own copy, so one bay can hold several nodes
            // for the same drive, told apart by their reference names.
            for (GuiTreeDataO* data : seen) {
                const std::string name = referenceName(data);
                GuiTreeDataO* copy = copyData(data, &name);
                if (copy == nullptr)
                    continue;
                // The list gets the copy before the push, because pushChild takes the copy over
                // and the pointer may not be used afterwards.
                if (placed != nullptr)
                    ListAddLastItem(placed, copy);
                pushChild(&copy, bay, nullptr);
            }
        }
    }
    return 1;
}

/* GuiAutoConfGetDefaultPerformanceOptions - the device's performance options, else drives.tpl's, else 257 and
 * 32 */
int32_t GuiAutoConfGetDefaultPerformanceOptions(int32_t* blockSize, int32_t* totalSize, ListO* config) {
    if (blockSize == nullptr || totalSize == nullptr)
        return 0;
    // Zero means "not set", and the two values are settled separately: a total of 128 without a
    // block size keeps 128 and takes only the block size from drives.tpl, or else 32.
    int32_t total = 0;
    int32_t block = 0;
    if (ObjCheckType(config, LIST_MAGIC)) {
        StnzListGetInteger(&total, config, "Device", "Performance Options", "Total Buffer Size", 0);
        StnzListGetInteger(&block, config, "Device", "Performance Options", "Block Size", 0);
    }
    if (total == 0 || block == 0) {
        PoolString home;
        PoolString path;
        ScopedObject<ListO> stanzas;
        if (PathGetHomeDir(&home.p) == 1 && home.p != nullptr)
            path.p = PathBuild(home.p, "devices", "drives", "drives.tpl", nullptr);
        // A missing or unreadable drives.tpl is not an error; the built-in defaults then fill the
        // gaps.
        if (path.p != nullptr && access(path.p, R_OK) == 0 &&
            StnzLoadStanzaListFromFile(stanzas.out(), path.p) == 1 && stanzas.p != nullptr) {
            if (total == 0)
                total = templateValue(stanzas.p, "Total Buffer Size");
            if (block == 0)
                block = templateValue(stanzas.p, "Block Size");
        }
    }
    *totalSize = total != 0 ? total : kDefaultTotalBufferSize;
    *blockSize = block != 0 ? block : kDefaultBlockSize;
    return 1;
}

/* GuiAutoConfSetPerformanceOptions - the performance options of every drive in the bays */
int32_t GuiAutoConfSetPerformanceOptions(TreeO* tree, int32_t totalSize, int32_t blockSize) {
    if (!isTree(tree) || tree->first == nullptr || tree->first->firstChild == nullptr)
        return 0;
    bool any = false;
    // The depth is fixed to the layout that GuiAutoConfBuildDeviceTree and GuiAutoConfGetDrives
    // produce: bays below the top node, drives below the bays. Only the first root is handled.
    for (TreeNodeO* bay = tree->first->firstChild; bay != nullptr; bay = bay->next)
        for (TreeNodeO* drive = bay->firstChild; drive != nullptr; drive = drive->next) {
            ListO* config = configOf(dataOf(drive));
            if (config == nullptr)
                continue;
            // Each result is stored on its own, so that the block size is written even when the
            // total fails; joining the calls with || would skip the second after a success. One
            // value written to one drive is enough for a result of 1.
            const bool total = setPerformanceValue(config, "Total Buffer Size", totalSize);
            const bool block = setPerformanceValue(config, "Block Size", blockSize);
            any = any || total || block;
        }
    return any ? 1 : 0;
}

/* GuiAutoConfAddDeviceToSkipList - the device, and with the flag its library's drives, are skipped */
int32_t GuiAutoConfAddDeviceToSkipList(ListO* skip, const char* name, TreeO* tree, int32_t withDrives) {
    // The tree is needed only when withDrives is exactly 1; otherwise it is ignored and may be
    // null.
    if (!ObjCheckType(skip, LIST_MAGIC) || name == nullptr || (withDrives == 1 && !isTree(tree)))
        return 0;
    if (!addSkip(skip, name, 0))
        return 0;
    if (withDrives == 1) {
        ScopedObject<ListO> serials;
        // The drives are added by serial number because other servers show them under other
        // reference names. A tree without serials still succeeds with just the name added, while a
        // failed entry gives 0 and leaves the earlier ones in the list.
        if (GuiAutoConfGetDriveSerialsFromTree(serials.out(), tree) == 1)
            for (const std::string& serial : strings(serials.p))
                if (!serial.empty() && !addSkip(skip, serial.c_str(), 1))
                    return 0;
    }
    return 1;
}

} // extern "C"
