/*
 * medignored - the ignored devices of the device configuration. See medignored.h.
 *
 * The file is the only record and every request reads it whole, so two requests never
 * disagree about it; the media manager serves one message at a time, so a read, change and
 * rewrite is never interleaved with another. Names become stanza titles in the file, so a
 * name that could close a title or start a line is refused before anything is read.
 */
#include "medignored.h"

#include <string.h>
#include <strings.h>

#include <string>

#include "core/cfg.h"
#include "core/msgchannel.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/stnzoption.h"
#include "devtree.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "medsend.h"
#include "messages/msgmed.h"
#include "messages/msgtypes.h"
#include "plugin/plgpath.h"

// Answers four requests about devices that automatic configuration passes over: filter scanned
// trees, ignore a device, take devices back, and list the ignored ones. Each handler loads the
// stanzas through readStanzas and works on that list in memory; ignore and discard first check the
// sender and the names, then hand the whole list to CfgReplaceStanzaList. The filter runs
// filterChildren over each tree, which asks MedMgrFilterDeviceNode about one node at a time and
// prunes on its verdict. The filter and the list both read "Ignore" through truth, so they agree
// on what counts as ignored.
HV_TRACE_MODULE("MEDIGNORED")

namespace {

/* The first two fields of DRIVE_FD and CHG_FD: the options and the device's name. */
struct HandleHead {
    // handleName reads the name at this offset, so the two fields must keep the order and types
    // that both descriptor structures begin with.
    ListO* options;
    char* name;
};

// Gives null for a handle of another kind, which MedMgrMatchConfiguredDevice takes as no match.
// The magic is tested before the cast because only these two kinds are known to begin as
// HandleHead does.
const char* handleName(void* handle) {
    if (!ObjCheckType(handle, DRIVE_FD_MAGIC) && !ObjCheckType(handle, CHG_FD_MAGIC))
        return nullptr;
    return static_cast<HandleHead*>(handle)->name;
}

// A null on either side is a mismatch, even null against null, so a stanza without a name is not
// matched by a node without one.
bool same(const char* a, const char* b) {
    return a != nullptr && b != nullptr && strcasecmp(a, b) == 0;
}

StnzT* stanzaOf(void* item) {
    return ObjCheckType(item, OBJ_STANZA_MAGIC) ? static_cast<ObjStanzaO*>(item)->stanza : nullptr;
}

/* truth - "Ignore" read as true only for "true" in any case; missing is false */
bool truth(const StnzT* stanza, const char* keyword) {
    char* value = nullptr;
    StnzGetString(stanza, keyword, "", &value);
    bool yes = value != nullptr && strcasecmp(value, "true") == 0;
    MemFree(&value);
    return yes;
}

// A stanza without "Type" reads as 0, so it answers a request for any type but none for a
// particular type.
int32_t typeOf(const StnzT* stanza) {
    int32_t type = 0;
    StnzGetInteger(stanza, "Type", 0, &type);
    return type;
}

/* find - the stanza of the machine and device, ignoring case */
ObjStanzaO* find(ListO* stanzas, const char* machine, const char* device) {
    // The first match wins. A null list gives null, which is how an absent file comes to mean that
    // nothing is ignored.
    for (ListNodeO* n = stanzas != nullptr ? stanzas->first : nullptr; n != nullptr; n = n->next) {
        StnzT* s = stanzaOf(n->item);
        if (s != nullptr && same(s->category, machine) && same(s->title, device))
            return static_cast<ObjStanzaO*>(n->item);
    }
    return nullptr;
}

/* safeName - a name that can stand as a stanza's category or title */
bool safeName(const char* name) {
    return name != nullptr && strpbrk(name, "[]\r\n") == nullptr;
}

// Brackets are allowed here, unlike in safeName, because a value stands after its key and not in a
// title.
bool safeValue(const char* value) {
    return value == nullptr || strpbrk(value, "\r\n") == nullptr;
}

/* mayRewrite - a process of this machine, or a channel that carries a logon */
bool mayRewrite(MsgMessageO* message) {
    MsgAddressO* source = message->source;
    if (!ObjCheckType(source, MSG_ADDRESS_MAGIC))
        return false;
    // A sender that is not a channel is judged by its machine, a channel by its logon alone, so a
    // channel without an auth object is refused wherever it comes from.
    if (!MsgIsAChannel(source))
        return MsgIsLocalMachine(source) == 1;
    hv::ScopedObject<void> auth;
    return MsgChannelGetAuth(auth.out(), source) == 1 && auth.p != nullptr;
}

// The ignore and discard replies share one structure and differ in magic and format, so the caller
// passes both, and they must belong together.
void replyFlag(MsgMessageO* message, int32_t type, uint32_t magic, const char* format, bool success) {
    hv::ScopedObject<MedMgrIgnoreDeviceReplyO> reply;
    if (!ObjCreateInternal(reinterpret_cast<void**>(reply.out()), int32_t(sizeof(MedMgrIgnoreDeviceReplyO)),
                           magic, format, nullptr, MemGetDefaultPoolId()))
        return;
    reply.p->success = success ? 1 : 0;
    MedSendReply(message, type, reply.p);
}

/* bare - a serial number without the line end it may carry (a disk-file drive's is the first
 * line of its ".serial" file, line end kept) */
std::string bare(const char* serial) {
    std::string out = hv::orNull(serial);
    // Strips from the end only: "AB12\r\n" becomes "AB12", while "AB\n12" stays as it is and is
    // left for safeValue to refuse.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

/* serialOf - the serial number in the device description ("Device" / "Serial Number"), or "" */
std::string serialOf(DevMgrDevFdO* devFd) {
    char* serial = nullptr;
    if (devFd->oOptions != nullptr)
        StnzOptionGetString(&serial, devFd->oOptions, "Device", "Serial Number", "");
    std::string out = bare(serial);
    MemFree(&serial);
    return out;
}

/* bareSerials - the request's serial numbers without their line ends, null when one is not a
 * text or still holds a line break */
ListO* bareSerials(ListO* serials) {
    if (!ObjCheckType(serials, LIST_MAGIC))
        return nullptr;
    hv::ScopedObject<ListO> out(ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId()));
    // One bad entry refuses the whole list, and the scoped holder releases what was gathered so
    // far. Stripping comes before safeValue, so a line end that closes a serial is accepted and
    // one inside it is not.
    for (ListNodeO* n = serials->first; n != nullptr && out.p != nullptr; n = n->next) {
        const char* text = ObjCheckType(n->item, OBJ_STRING_MAGIC) ? ObjGetString(n->item) : nullptr;
        const std::string serial = bare(text);
        if (text == nullptr || !safeValue(serial.c_str()))
            return nullptr;
        hv::ScopedObject<ObjStringO> value(ObjStringNew(serial.c_str()));
        if (value.p == nullptr || ListAddLastItem(out.p, value.p) != 1)
            return nullptr;
    }
    return out.take();
}

/* listedSerial - the "Ignore" of the first stanza listing the serial that is ignored */
bool listedSerial(ListO* stanzas, const std::string& serial) {
    // A stanza that lists the serial with "Ignore" false does not settle the question. The search
    // goes on, since a later stanza may list the same serial and still be ignored.
    for (ListNodeO* n = stanzas != nullptr ? stanzas->first : nullptr; n != nullptr; n = n->next) {
        StnzT* s = stanzaOf(n->item);
        StnzKeyT* key = nullptr;
        if (s == nullptr || StnzGetKey(&key, s, "Serial Numbers") != 1 || key == nullptr)
            continue;
        bool ignored = truth(s, "Ignore");
        for (int32_t v = 1; v <= StnzKeyValueCount(key); ++v) {
            const char* value = StnzKeyValue(key, v);
            if (value != nullptr && serial == value && ignored)
                return true;
        }
    }
    return false;
}

/* filterChildren - every child of the node decided, dropped ones pruned */
void filterChildren(ListO* stanzas, TreeNodeO* first) {
    for (TreeNodeO* n = first; n != nullptr;) {
        // The next sibling is fetched before the verdict because pruning takes n out of the tree.
        // Children are visited only below a node that is kept.
        TreeNodeO* next = n->next;
        if (MedMgrFilterDeviceNode(stanzas, n) == 3)
            TreePruneBranch(n);
        else
            filterChildren(stanzas, n->firstChild);
        n = next;
    }
}

/* readStanzas - the file's stanzas, or null when it is absent or unreadable */
ListO* readStanzas() {
    ListO* stanzas = nullptr;
    if (CfgGetStanzaList(&stanzas, MEDMGR_IGNORED_DEVICES_FILE) != 1)
        return nullptr;
    return stanzas;
}

} // namespace

extern "C" {

// Visitor for MedDevTreeFindDevice, with the scanned device as its context; 1 is a match. Devices
// other than drives and changers never match, since handleName gives null for them.
int32_t MedMgrMatchConfiguredDevice(void* devfd, TreeNodeO* node) {
    auto* scanned = static_cast<DevMgrDevFdO*>(devfd);
    MedMgrItemO* item = MedDevTreeItem(node);
    if (item == nullptr || !ObjCheckType(item->oDevFd, DEVMGR_DEVFD_MAGIC))
        return 0;
    auto* configured = static_cast<DevMgrDevFdO*>(item->oDevFd);
    const char* a = handleName(configured->oDeviceFd);
    const char* b = handleName(scanned->oDeviceFd);
    return same(configured->pszMachine, scanned->pszMachine) && a != nullptr && b != nullptr &&
                   strcmp(a, b) == 0
               ? 1
               : 0;
}

// The tests go from the device tree to the node's own stanza to the serial number, and the first
// that applies drops the node. A node without a device description is kept, so that filterChildren
// still reaches the devices below it.
int32_t MedMgrFilterDeviceNode(void* context, TreeNodeO* node) {
    auto* stanzas = static_cast<ListO*>(context);
    if (!ObjCheckType(node->object, GUI_TREE_DATA_MAGIC)) {
        ModuleTrace(1, 0, TRACE_NORMAL, "Expected a GuiTreeDataO got '%s'", ObjNameFromObject(node->object));
        return 1;
    }
    auto* data = static_cast<GuiTreeDataO*>(node->object);
    if (!ObjCheckType(data->object2, DEVMGR_DEVFD_MAGIC))
        return 1;
    auto* devFd = static_cast<DevMgrDevFdO*>(data->object2);
    TreeNodeO* configured = nullptr;
    if (MedDevTreeFindDevice(&configured, nullptr, MedMgrMatchConfiguredDevice, devFd, MEDMGR_MASK_DEVICES) ==
        1)
        return 3;
    ObjStanzaO* own = find(stanzas, data->server, data->view.text);
    if (own != nullptr && truth(own->stanza, "Ignore"))
        return 3;
    if (!ObjCheckType(devFd->oDeviceFd, DRIVE_FD_MAGIC))
        return 1;
    const std::string serial = serialOf(devFd);
    // The test for an empty serial keeps a drive that reports none from matching an empty value in
    // the file.
    return !serial.empty() && listedSerial(stanzas, serial) ? 3 : 1;
}

int32_t MedMgrFilterDeviceTree(void* stanzas, void* item) {
    if (ObjCheckType(item, TREE_MAGIC))
        filterChildren(static_cast<ListO*>(stanzas), static_cast<TreeO*>(item)->first);
    return 1;
}

void MedMgrFilterDeviceList(MsgMessageO* message) {
    hv::ScopedObject<MedMgrFilterDeviceListReplyO> reply;
    if (!ObjCreate(reply.out(), MedMgrFilterDeviceListReplyO, MEDMGR_FILTER_DEVICE_LIST_REPLY_MAGIC,
                   MEDMGR_FILTER_DEVICE_LIST_REPLY_FORMAT, MemGetDefaultPoolId()))
        return;
    auto* request = static_cast<MedMgrFilterDeviceListRequestO*>(message->body);
    if (ObjCheckType(request, MEDMGR_FILTER_DEVICE_LIST_REQUEST_MAGIC) &&
        ObjCheckType(request->devices, LIST_MAGIC)) {
        // A null list is no failure here: devices that are already configured are still filtered
        // out.
        hv::ScopedObject<ListO> stanzas(readStanzas());
        for (ListNodeO* n = request->devices->first; n != nullptr; n = n->next)
            MedMgrFilterDeviceTree(stanzas.p, n->item);
        // The reply carries the request's own list, pruned in place, not a copy. The extra
        // reference is the reply's, so that releasing the reply does not use up the one the
        // request holds.
        reply.p->devices = request->devices;
        ObjIncRefCount(request->devices);
        reply.p->success = 1;
    }
    MedSendReply(message, MMGR_FILTER_DEVICE_LIST_REPLY_MSG, reply.p);
}

void MedMgrIgnoreDevice(MsgMessageO* message) {
    auto* request = static_cast<MedMgrIgnoreDeviceRequestO*>(message->body);
    // The kind of the body is tested first, because the name tests read fields that only this
    // request has.
    bool ok = ObjCheckType(request, MEDMGR_IGNORE_DEVICE_REQUEST_MAGIC) && mayRewrite(message) &&
              safeName(request->machine) && safeName(request->device);
    hv::ScopedObject<ListO> serials;
    // Serials are optional, but a list that bareSerials turns down refuses the whole request
    // before the file is read.
    if (ok && request->serials != nullptr)
        ok = (serials.p = bareSerials(request->serials)) != nullptr;
    if (ok) {
        hv::ScopedObject<ListO> stanzas(readStanzas());
        if (stanzas.p == nullptr)
            stanzas.p = ListNewFromPool(OBJ_STANZA_MAGIC, MemGetDefaultPoolId());
        ObjStanzaO* own = find(stanzas.p, request->machine, request->device);
        if (own == nullptr) {
            StnzT* s = nullptr;
            StnzCreate(&s, request->machine, request->device, 4);
            ObjStanzaO* made = ObjStanzaNew(s);
            own = made;
            ListPushLastItemInternal(stanzas.p, reinterpret_cast<void**>(&made));
        }
        // Runs for a stanza found as well as for a new one, so a device that was discarded earlier
        // is ignored again in place, without a second stanza.
        StnzSetKeywordFromString(&own->stanza, "Ignore", "true", 1);
        StnzSetKeywordFromInteger(&own->stanza, "Type", request->type, 1);
        // When the request brings no serials, an existing stanza keeps the ones it has.
        if (serials.p != nullptr)
            StnzSetKeywordFromValueList(&own->stanza, "Serial Numbers", serials.p, 1);
        ok = CfgReplaceStanzaList(MEDMGR_IGNORED_DEVICES_FILE, stanzas.p) == 1;
        if (!ok)
            ModuleTrace(2, 0, TRACE_ALWAYS, "Failed to rewrite %s", MEDMGR_IGNORED_DEVICES_FILE);
    } else {
        ModuleTrace(3, 0, TRACE_NORMAL, "Ignore device request refused");
    }
    replyFlag(message, MMGR_IGNORE_DEVICE_REPLY_MSG, MEDMGR_IGNORE_DEVICE_REPLY_MAGIC,
              MEDMGR_IGNORE_DEVICE_REPLY_FORMAT, ok);
}

// A device list that is not empty decides alone, and the request's machine and type are not looked
// at. Otherwise those two choose, with null and 0 standing for any. Only the list in memory
// changes; the caller writes the file.
int32_t MedMgrUnignoreDeviceStanza(void* context, void* item) {
    auto* request = static_cast<MedMgrDiscardIgnoredDevicesRequestO*>(context);
    auto* object = static_cast<ObjStanzaO*>(item);
    StnzT* s = stanzaOf(item);
    if (s == nullptr)
        return 1;
    if (request->devices != nullptr && request->devices->first != nullptr) {
        for (ListNodeO* n = request->devices->first; n != nullptr; n = n->next) {
            if (!ObjCheckType(n->item, GUI_TREE_DATA_MAGIC))
                continue;
            auto* data = static_cast<GuiTreeDataO*>(n->item);
            // A view value of 0 fits a stanza of any type; otherwise the types must agree, so a
            // node with value 7 leaves a stanza of type 8 alone.
            if (same(s->category, data->server) && same(s->title, data->view.text) &&
                (data->view.value == 0 || data->view.value == typeOf(object->stanza)))
                StnzSetKeywordFromString(&object->stanza, "Ignore", "false", 1);
        }
        return 1;
    }
    if (request->machine != nullptr && !same(request->machine, s->category))
        return 1;
    if (truth(s, "Ignore") && (request->type == 0 || request->type == typeOf(s)))
        StnzSetKeywordFromString(&object->stanza, "Ignore", "false", 1);
    return 1;
}

void MedMgrDiscardIgnoredDevices(MsgMessageO* message) {
    auto* request = static_cast<MedMgrDiscardIgnoredDevicesRequestO*>(message->body);
    bool ok = ObjCheckType(request, MEDMGR_DISCARD_IGNORED_DEVICES_REQUEST_MAGIC) && mayRewrite(message) &&
              (request->machine == nullptr || safeName(request->machine)) &&
              (request->devices == nullptr || ObjCheckType(request->devices, LIST_MAGIC));
    // Skipped once the request has failed, so the devices are read only from a body of the right
    // kind. One unfit name refuses the whole request before any stanza is changed.
    for (ListNodeO* n = ok && request->devices != nullptr ? request->devices->first : nullptr; n != nullptr;
         n = n->next)
        if (ObjCheckType(n->item, GUI_TREE_DATA_MAGIC)) {
            auto* data = static_cast<GuiTreeDataO*>(n->item);
            ok = ok && safeName(data->server) && safeName(data->view.text);
        }
    if (ok) {
        hv::ScopedObject<ListO> stanzas(readStanzas());
        // Without a file there is nothing to take back: the reply is success false and no file is
        // written.
        ok = stanzas.p != nullptr;
        for (ListNodeO* n = ok ? stanzas.p->first : nullptr; n != nullptr; n = n->next)
            MedMgrUnignoreDeviceStanza(request, n->item);
        ok = ok && CfgReplaceStanzaList(MEDMGR_IGNORED_DEVICES_FILE, stanzas.p) == 1;
    } else {
        ModuleTrace(4, 0, TRACE_NORMAL, "Discard ignored devices request refused");
    }
    replyFlag(message, MMGR_IGNORE_DEVICE_REPLY_MSG, MEDMGR_DISCARD_IGNORED_DEVICES_REPLY_MAGIC,
              MEDMGR_DISCARD_IGNORED_DEVICES_REPLY_FORMAT, ok);
}

// Unlike the discard, a request without a machine selects nothing, because same refuses a null.
int32_t MedMgrIgnoredDevicesSelect(void* context, void* item) {
    auto* request = static_cast<MedMgrIgnoredDevicesListRequestO*>(context);
    StnzT* s = stanzaOf(item);
    return s != nullptr && same(s->category, request->machine) && truth(s, "Ignore") &&
                   (request->type == 0 || request->type == typeOf(s))
               ? 1
               : 0;
}

void MedMgrGetIgnoredDevicesList(MsgMessageO* message) {
    hv::ScopedObject<MedMgrIgnoredDevicesListReplyO> reply;
    if (!ObjCreate(reply.out(), MedMgrIgnoredDevicesListReplyO, MEDMGR_IGNORED_DEVICES_LIST_REPLY_MAGIC,
                   MEDMGR_IGNORED_DEVICES_LIST_REPLY_FORMAT, MemGetDefaultPoolId()))
        return;
    auto* request = static_cast<MedMgrIgnoredDevicesListRequestO*>(message->body);
    if (ObjCheckType(request, MEDMGR_IGNORED_DEVICES_LIST_REQUEST_MAGIC)) {
        hv::ScopedObject<ListO> stanzas(readStanzas());
        if (stanzas.p != nullptr) {
            // Thins the list in memory only; the file is not written. The next node is read before
            // ListRemoveItem takes the current one out.
            for (ListNodeO* n = stanzas.p->first; n != nullptr;) {
                ListNodeO* next = n->next;
                if (MedMgrIgnoredDevicesSelect(request, n->item) != 1)
                    ListRemoveItem(n);
                n = next;
            }
            // The reply takes the list over from the scoped holder. Success is 1 even when no
            // stanza is left, which tells an empty answer from a file that could not be read.
            reply.p->stanzas = stanzas.take();
            reply.p->success = 1;
        }
    }
    MedSendReply(message, MMGR_IGNORED_DEVICES_LIST_REPLY_MSG, reply.p);
}

} /* extern "C" */
