/*
 * meddevremove - remove device and edit drive. See meddevremove.h.
 *
 * Nothing is taken from the tree while any device below the node works: a busy drive or
 * changer refuses the removal before the operator is even asked. The AllocatedMedia records
 * of a removed library-server library are collected first and deleted after the scan, so
 * that the scan's cursor never walks a table it is changing.
 */
#include "meddevremove.h"

#include <stdio.h>

#include <string>
#include <vector>

#include "auditor/audevent.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "database.h"
#include "devtree.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "medmethod.h"
#include "medconfig.h"
#include "meddevsvc.h"
#include "medsend.h"
#include "medutil.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "plugin/plgscreen.h"

// Takes a library or bay out of the device tree, or replaces a drive's option stanzas, at an
// operator's request. A request runs in two halves. The first checks privilege, node and locks,
// sets the node's lock word to MEDMGR_BATCH_CALLBACK_LOCK, registers a callback record through
// wait and sends a screen. The second runs later with that record, tests again that the node is in
// the tree and still carries that lock, gives the lock back and acts on the answer. The lock word
// is what ties the two halves together.
HV_TRACE_MODULE("MEDDEVREMOVE")

namespace {

const char* L(const char* text, int32_t id) {
    return LocaleGetStaticString(text, id);
}

MedMgrItemO* itemOf(TreeNodeO* node) {
    return MedDevTreeItem(node);
}

// A node held by a callback record may have left the tree while the operator was deciding. The
// item's id is looked up again and the hit must be this very node; another node with the same id
// does not count.
bool inTree(TreeNodeO* node) {
    MedMgrItemO* item = itemOf(node);
    TreeNodeO* found = nullptr;
    return item != nullptr && MedDevTreeFindItemById(&found, nullptr, &item->uItemId) == 1 && found == node;
}

// Replaces the string in the caller's slot with a copy from the default pool. A null slot means
// that the caller takes no text.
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

/* release - the user lock given back */
void release(TreeNodeO* node) {
    MedMgrItemO* item = itemOf(node);
    // Clears the dialogue's own lock value and no other. A lock since taken by a batch or session
    // stays, so the callbacks can call this on early exits without testing who holds the node.
    if (item != nullptr && item->lLock == MEDMGR_BATCH_CALLBACK_LOCK) {
        MedUtilDeviceTreeChanged();
        item->lLock = MEDMGR_BATCH_UNLOCKED;
    }
}

// Registers routine for the operator's answer; true once the record is accepted. The record keeps
// requester and node beyond this call, so both are counted up.
bool wait(MsgMessageO* message, MedMgrCallbackFunctionT routine, TreeNodeO* node) {
    hv::ScopedObject<MedMgrCallbackO> record;
    if (!ObjCreate(record.out(), MedMgrCallbackO, MEDMGR_CALLBACK_MAGIC, MEDMGR_CALLBACK_FORMAT,
                   MemGetDefaultPoolId()))
        return false;
    record.p->callback = routine;
    record.p->requester = message->source;
    ObjIncRefCount(message->source);
    record.p->node = node;
    ObjIncRefCount(node);
    return MedMethodAddCallback(record.p) == 1;
}

// Search predicate for busy: 1 accepts a node with a nonzero lock word, whoever set it, and 0
// passes the node over.
int32_t lockedDevice(void*, TreeNodeO* node) {
    MedMgrItemO* item = itemOf(node);
    ModuleTrace(2, 0, TRACE_LIBVERBOSE, "NODE: %d %s", int(item->lKind),
                hv::orNull(MedUtilGetItemName(item)));
    ModuleTrace(3, 0, TRACE_LIBVERBOSE, "Checking driver/changer");
    if (item->lLock == 0)
        return 0;
    ModuleTrace(4, 0, TRACE_NORMAL, "Device is locked by %ld", long(item->lLock));
    return 1;
}

/* busy - a drive, NDMP drive, robot changer or library-server library at or below the node
 * is locked */
bool busy(TreeNodeO* node) {
    const int32_t mask = MEDMGR_KIND_DRIVE | MEDMGR_KIND_NDMP_DRIVE | MEDMGR_KIND_CHANGER | MEDMGR_KIND_ACSLS;
    MedMgrItemO* item = itemOf(node);
    // The node itself may be a changer or a library-server library, so it is tested before the
    // search below it. A bay is not in the mask: its own lock does not count here and the caller
    // tests it separately.
    if ((item->lKindBit & mask) != 0 && item->lLock != 0)
        return true;
    TreeNodeO* found = nullptr;
    return MedDevTreeFindDevice(&found, node, lockedDevice, nullptr, mask) == 1 && found != nullptr;
}

// Context of the table scan: the library id to match, and the records found, held by counted
// references until forgetVolumes lets them go.
struct Volumes {
    UniqueT library;
    std::vector<MedMgrAllocatedMediaO*> records;
};

int32_t collectVolume(void* record, void* context) {
    auto* v = static_cast<Volumes*>(context);
    auto* r = static_cast<MedMgrAllocatedMediaO*>(record);
    if (ObjCheckType(r, MEDMGR_ALLOCATED_MEDIA_MAGIC) && UniqueCompare(&r->ChangerId, &v->library) == 0) {
        ObjIncRefCount(r);
        v->records.push_back(r);
    }
    // The result is 1 whether or not the record matched, so that a hit does not cut the scan
    // short.
    return 1;
}

/* forgetVolumes - the AllocatedMedia records of the library deleted */
void forgetVolumes(MedMgrItemO* library) {
    Volumes v;
    v.library = library->uItemId;
    ScanAllocatedMediaTable(collectVolume, &v);
    // The loop variable refers to the vector's slot, so ObjRelease gets the address of the stored
    // pointer and gives back the reference taken by collectVolume.
    for (MedMgrAllocatedMediaO*& r : v.records) {
        MedDbAllocatedMediaDelete(r);
        ObjRelease(&r);
    }
}

void stopDeviceManager(MedMgrItemO* drive) {
    if (ObjCheckType(drive->oAddress, MSG_ADDRESS_MAGIC))
        MsgSendObject(static_cast<MsgAddressO*>(drive->oAddress), PMGR_KILL_YOURSELF_MSG, nullptr);
}

} // namespace

extern "C" {

// The checks form one chain that leaves a refusal in text. If text is still null at the end, the
// confirm screen has gone out, so the operator gets one or the other. The node must be found
// before its kind and locks can be read.
void MedMethodRemoveDevice(MsgMessageO* message, MedMgrDoActionO* action) {
    const char* title = L("Remove Device", 1892);
    ModuleTrace(1, 0, TRACE_NORMAL, "Do Action Remove Device (BEGIN)");
    const char* text = nullptr;
    TreeNodeO* node = nullptr;
    if (MedDevSvcCheckPrivilege(message, "REMOVE_DEVICE") != 1) {
        ModuleTrace(5, 0, TRACE_NORMAL, "User doesn't have remove device privilege");
        text = L("Failed to remove device - permission denied", 1897);
    } else if ((node = MedMethodActionNode(action)) == nullptr) {
        ModuleTrace(6, 0, TRACE_NORMAL, "Can't find device in tree");
        text = L("Failed to remove device - Device not found", 1896);
    } else if (itemOf(node)->lKind != MEDMGR_ITEM_CHANGER && itemOf(node)->lKind != MEDMGR_ITEM_BAY) {
        ModuleTrace(7, 0, TRACE_NORMAL, "Not a device node !!!");
        text = L("Failed to remove device - Invalid item", 1895);
    } else if (busy(node)) {
        text = L("Failed to remove device - Device Busy", 1894);
    } else if (itemOf(node)->lLock != 0) {
        /* a bay held by a session or a batch of its own, or already asked about */
        text = L("Failed to remove device - Device Busy", 1894);
    } else {
        // Locked before the callback is registered, so a second request for the node is refused as
        // busy. If registering fails the lock goes back to 0; otherwise the node would stay busy
        // with no callback to free it.
        itemOf(node)->lLock = MEDMGR_BATCH_CALLBACK_LOCK;
        if (!wait(message, MedMethodRemoveDeviceCallback, node)) {
            itemOf(node)->lLock = 0;
            text = L("Failed to remove device - Device not found", 1896);
        } else {
            MedUtilDeviceTreeChanged();
            hv::ScopedObject<ListO> lines(ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId()));
            for (const char* line :
                 {L("Are you sure you wish to remove", 1893), MedUtilNodeDisplayName(node)}) {
                ObjStringO* s = ObjStringNew(hv::orNull(line));
                ListPushLastItemInternal(lines.p, reinterpret_cast<void**>(&s));
            }
            MedMethodSendConfirmScreen(message->source, title, lines.p);
        }
    }
    if (text != nullptr)
        MedMethodSendMessageScreen(message, title, text, nullptr);
    ModuleTrace(8, 0, TRACE_NORMAL, "Do Action Remove Device (END)");
}

// Ends the dialogue begun by MedMethodRemoveDevice. A result of 1 means that the wait is over. A
// result of 0 leaves the node locked and the question open: this happens when the changer given is
// not the node's, or when the message body has a foreign type.
int32_t MedMethodRemoveDeviceCallback(MedMgrCallbackArgsT* a) {
    auto* node = static_cast<TreeNodeO*>(a->record->node);
    setTitle(a, L("Remove Device", 1886));
    if (!inTree(node)) {
        release(node);
        return 1;
    }
    if (a->changer != nullptr) {
        if (!MedUtilNodeIsChildOfNode(a->changer, node))
            return 0;
        release(node);
        return 1;
    }
    if (a->message == nullptr) {
        release(node);
        return 1;
    }
    if (!ObjCheckType(a->message->body, PLUGIN_SCREEN_CALLBACK_MAGIC)) {
        setText(a, L("Invalid message object", 1891));
        return 0;
    }
    auto* answer = static_cast<PluginScreenCallbackO*>(a->message->body);
    ModuleTrace(9, 0, TRACE_NORMAL, "oUserTag %ld", long(answer->value));
    MedMgrItemO* item = itemOf(node);
    // The lock word may have changed while the screen was open. With another value in it the
    // removal is dropped and the word is left as it is.
    if (item->lLock != MEDMGR_BATCH_CALLBACK_LOCK) {
        setText(a, L("Lock on device lost", 1890));
        return 1;
    }
    // Given back before the answer is read, so that a refusal by the operator also leaves the node
    // unlocked.
    release(node);
    if (answer->value != MEDMETHOD_TAG_OK)
        return 1;
    const std::string shown = hv::orNull(MedUtilNodeDisplayName(node));
    {
        MedMethodLogClass gui("GUI");
        char text[1024];
        snprintf(text, sizeof text, L("Device %s has been removed.", 1888), shown.c_str());
        AudRaiseEventWithMsg("Remove", "Device", text);
        LogMessage(100348, 80, nullptr, "%s User requested delete device '%s'",
                   hv::orNull(MedUtilChangerPrefix(node)), hv::orNull(MedUtilGetItemName(item)));
    }
    // Equality, not a mask test: the volumes are forgotten when the library node itself goes, not
    // when one of its bays does. This comes before the removal because the id is read from the
    // item.
    if (item->lKindBit == MEDMGR_KIND_ACSLS)
        forgetVolumes(item);
    TreeNodeO* gone = node;
    MedDevTreeRemoveDevice(&gone);
    setText(a, L("Device successfully removed", 1889));
    MedUtilDeviceTreeChanged();
    // Saved after the branch is out, so that the stored tree no longer holds it.
    MedDevTreeSaveSystemState();
    MedMgrBuildDriveNameList();
    return 1;
}

void MedMethodEditDrive(MsgMessageO* message, MedMgrDoActionO* action) {
    const char* title = L("Edit Drive", 1902);
    ModuleTrace(10, 0, TRACE_NORMAL, "Do Action Edit Drive (BEGIN)");
    const char* text = nullptr;
    TreeNodeO* node = nullptr;
    TreeNodeO* bay = nullptr;
    if (MedDevSvcCheckPrivilege(message, "EDIT_DRIVE") != 1) {
        ModuleTrace(11, 0, TRACE_NORMAL, "User does not have edit drive privilege");
        text = L("Permission denied", 1907);
    } else if ((node = MedMethodActionNode(action)) == nullptr) {
        text = L("Cannot configure - Drive not found", 1906);
    } else {
        // A bay with one drive is replaced by that drive. A bay with none or with two keeps its
        // own node, which then fails the drive test below as an invalid item.
        if (itemOf(node)->lKind == MEDMGR_ITEM_BAY && MedDevTreeCountBayDrives(node) == 1)
            node = MedDevTreeBayDriveNode(node);
        MedMgrItemO* d = itemOf(node);
        if (d == nullptr || d->lKind != MEDMGR_ITEM_DRIVE ||
            MedDevTreeParentNode(&bay, node, MEDMGR_KIND_BAY) != 1 ||
            !ObjCheckType(d->oDevFd, DEVMGR_DEVFD_MAGIC)) {
            ModuleTrace(12, 0, TRACE_NORMAL, "Not a device node !!!");
            text = L("Cannot configure - Invalid item", 1905);
        } else if (itemOf(bay)->lLock == MEDMGR_BATCH_ASF_LOCK || d->lLock != 0) {
            // A lock on the drive refuses whatever its value; one on the bay refuses if it is
            // MEDMGR_BATCH_ASF_LOCK.
            text = L("Cannot configure - Drive Busy", 1903);
        } else {
            TreeNodeO* library = MedUtilChangerOf(bay);
            TreeNodeO* media = nullptr;
            bool silo = itemOf(library) != nullptr && itemOf(library)->lKindBit == MEDMGR_KIND_ACSLS;
            if (silo && MedDevTreeMediaNode(&media, node, MEDMGR_MASK_MEDIA) == 1 && media != nullptr) {
                text = L("Cannot configure - Drive Full", 1904);
            } else {
                auto* devFd = static_cast<DevMgrDevFdO*>(d->oDevFd);
                // The screen shares this list and the callback refills the same one, so a drive
                // without options gets an empty list first.
                if (devFd->oOptions == nullptr)
                    devFd->oOptions = ListNewFromPool(0, MemGetDefaultPoolId());
                hv::ScopedObject<PluginStanzaScreenO> screen;
                // Evaluated left to right: the callback is registered once the screen object
                // exists, so a failed creation leaves no record waiting for an answer.
                if (!ObjCreate(screen.out(), PluginStanzaScreenO, PLUGIN_STANZA_SCREEN_MAGIC,
                               PLUGIN_STANZA_SCREEN_FORMAT, MemGetDefaultPoolId()) ||
                    !wait(message, MedMethodConfigureDeviceCallback, node)) {
                    text = L("Cannot configure - Drive not found", 1906);
                } else {
                    screen.p->title = StrDuplicateIntoPool(title, MemGetDefaultPoolId());
                    // The screen points at the drive's own list, not at a copy, and so needs a
                    // reference of its own.
                    screen.p->stanzas = devFd->oOptions;
                    ObjIncRefCount(devFd->oOptions);
                    screen.p->value = 2;
                    MedUtilDeviceTreeChanged();
                    d->lLock = MEDMGR_BATCH_CALLBACK_LOCK;
                    MedSendReply(message, PLUGIN_STANZA_SCREEN_MSG, screen.p);
                }
            }
        }
    }
    if (text != nullptr)
        MedMethodSendMessageScreen(message, title, text, nullptr);
    ModuleTrace(13, 0, TRACE_NORMAL, "Do Action Edit Drive (END)");
}

// Ends the dialogue begun by MedMethodEditDrive, with opening tests like those of the removal
// callback. An unknown message body is treated differently: the lock has been given back by then,
// so the result is 1 and the wait ends.
int32_t MedMethodConfigureDeviceCallback(MedMgrCallbackArgsT* a) {
    auto* drive = static_cast<TreeNodeO*>(a->record->node);
    setTitle(a, L("Configure Device", 1898));
    if (!inTree(drive)) {
        setText(a, L("Lost device node in tree", 1899));
        release(drive);
        return 1;
    }
    if (a->changer != nullptr) {
        if (!MedUtilNodeIsChildOfNode(a->changer, drive))
            return 0;
        release(drive);
        return 1;
    }
    if (a->message == nullptr) {
        release(drive);
        return 1;
    }
    MedMgrItemO* d = itemOf(drive);
    if (d->lLock != MEDMGR_BATCH_CALLBACK_LOCK) {
        setText(a, L("Lost lock on device", 1901));
        return 1;
    }
    release(drive);
    void* body = a->message->body;
    if (ObjCheckType(body, PLUGIN_STANZA_SCREEN_CALLBACK_MAGIC)) {
        auto* answer = static_cast<PluginStanzaScreenCallbackO*>(body);
        if (answer->closed != 0 || answer->answer != 0)
            return 1;
        {
            MedMethodLogClass gui("GUI");
            AudRaiseEventWithMsg("Reconfigure device", "Device", hv::orNull(MedUtilNodeDisplayName(drive)));
            LogMessage(100349, 80, nullptr, "%s User reconfigured device '%s'",
                       hv::orNull(MedUtilChangerPrefix(drive)), hv::orNull(MedUtilGetItemName(d)));
        }
        d->lLastStart = 0;
        auto* devFd = static_cast<DevMgrDevFdO*>(d->oDevFd);
        ListO* options = devFd->oOptions;
        /* The edited stanzas are held first: an answer may hand back the very list it was shown. */
        std::vector<void*> edited;
        // Items that are not stanzas are left out. An answer without a valid list leaves edited
        // empty, and the drive then ends up with no options.
        for (ListNodeO* n = answer->stanzas != nullptr && ObjCheckType(answer->stanzas, LIST_MAGIC)
                                ? answer->stanzas->first
                                : nullptr;
             n != nullptr; n = n->next)
            if (ObjCheckType(n->item, OBJ_STANZA_MAGIC)) {
                ObjIncRefCount(n->item);
                edited.push_back(n->item);
            }
        // Emptied and refilled in place, so devFd keeps the same list object. If the answer hands
        // back that very list with three stanzas, edited holds three references, the list is
        // cleared, and the loop adds the three again and drops the extra references.
        ListReleaseAll(options);
        for (void*& stanza : edited) {
            ListAddLastItem(options, stanza);
            ObjRelease(&stanza);
        }
        // Saved before the manager is told to stop, so the new options are stored by the time it
        // goes down.
        MedDevTreeSaveSystemState();
        stopDeviceManager(d);
        MedUtilDeviceTreeChanged();
        return 1;
    }
    if (ObjCheckType(body, PLUGIN_SCREEN_CALLBACK_MAGIC)) {
        if (static_cast<PluginScreenCallbackO*>(body)->closed != 0)
            MedSendReply(a->message, PLUGIN_CLOSE_SCREEN_MSG, nullptr);
        else
            ModuleTrace(14, 0, TRACE_NORMAL, "Configure screen callback shouldn't be here");
        return 1;
    }
    setText(a, L("Invalid message object", 1900));
    return 1;
}

} /* extern "C" */
