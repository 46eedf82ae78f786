/*
 * medbatch - the batch and step records, the batch list, node locks and their release,
 * device requests and the reading of their replies, the bay flag word, taking a device
 * offline after a failed step, soft-lock expiry, and the lock, unlock, label, jump and end
 * steps.
 *
 * The batch list owns every live batch (MEDMGR_BATCH) in start order. A batch owns its
 * steps, its LockedNodes (one reference per device-tree node) and the address its pending
 * request went to. A node may have left the device tree while a batch still holds it; such
 * a node is recognised by searching the tree and is never touched. The request and reply
 * bodies are DEVMGR_REQUEST_HEADER "i;u;o;" (batch id, session, body) and DEVMGR_RETURN
 * "i;i;s;o;o;" (batch id, status, text, result, trace dump), messages/msgdevmgr.h.
 */
#include <string.h>
#include <strings.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgpacket.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/timer.h"
#include "core/tracefile.h"
#include "database.h"
#include "devtree.h"
#include "hv/scoped.h"
#include "medbatch.h"
#include "medstats.h"
#include "medmgr.h"
#include "medqueue.h"
#include "medutil.h"
#include "messages/msgcli.h"
#include "messages/msgdevmgr.h"
#include "messages/msgtypes.h"

namespace {

ListO* gBatches = nullptr; /* the live batches in start order */

/* An ordered group of end notices: the prepared replies' texts and flags by position, and how
 * many of the group were sent. Each member origin is held (a reference) while it is listed, so
 * its address cannot be taken by another object. */
struct NoticeGroup {
    std::vector<std::pair<std::string, int32_t>> prepared;
    size_t sent = 0;
};
// The key is the origin's address. Entries made by one call of MedBatchOrderEndNotices share one
// group, so they share its sent counter, and the group goes away with its last entry.
std::map<void*, std::shared_ptr<NoticeGroup>> gNoticeGroups;

/* orderNotice - a grouped notice takes its position's flag, and text when it succeeded */
void orderNotice(void* origin) {
    // Notices go out in the order the batches end, but their texts follow the order they were
    // prepared in. With texts "A", "B", "C" prepared and the third batch ending first, sent is 0,
    // so that reply leaves with "A" and the first flag. The next one to end takes "B".
    auto found = gNoticeGroups.find(origin);
    if (found == gNoticeGroups.end())
        return;
    // The shared pointer is copied before the entry is erased, because this entry may be the last
    // one keeping the group alive.
    std::shared_ptr<NoticeGroup> group = found->second;
    gNoticeGroups.erase(found);
    auto* notify = static_cast<MedMgrNotifyOriginO*>(origin);
    if (group->sent < group->prepared.size() && ObjCheckType(notify->object, CLI_REPLY_MAGIC)) {
        const auto& [text, flag] = group->prepared[group->sent];
        auto* reply = static_cast<CliReplyO*>(notify->object);
        reply->flag = flag;
        // A failed reply keeps its own text, which tells the failure, and takes only the flag of
        // its position. It still uses up the position, since sent is counted up below either way.
        if (reply->success != 0) {
            ObjRelease(&reply->text);
            reply->text = ObjStringNew(text.c_str());
        }
    }
    group->sent++;
    // This gives back the reference taken when the notice was listed. The caller's batch still
    // holds its own through EndNotify, so the notice can be sent afterwards.
    ObjRelease(&origin);
}
void* gLastDeviceTrace = nullptr; /* the trace dump of the last reply read */

// Makes an object in the default pool and gives the caller its single reference, or null when the
// creation fails. The format string has to match the fields of T.
template <typename T> T* newObject(uint32_t magic, const char* format) {
    T* object = nullptr;
    if (!ObjCreateInternal(reinterpret_cast<void**>(&object), int32_t(sizeof(T)), magic, format, nullptr,
                           MemGetDefaultPoolId()))
        return nullptr;
    return object;
}

// Null stays null, so an absent text leaves the field unset. The copy belongs to the record it is
// stored in.
char* dup(const char* text) {
    return text != nullptr ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
}

MedBatchO* batchOf(ListNodeO* node) {
    return node != nullptr && ObjCheckType(node->item, MEDMGR_BATCH_MAGIC)
               ? static_cast<MedBatchO*>(node->item)
               : nullptr;
}

MedMgrItemO* itemOf(TreeNodeO* node) {
    return node != nullptr ? MedDevTreeItem(node) : nullptr;
}

bool isTreeNode(void* object) {
    return object != nullptr && ObjCheckType(object, TREENODE_MAGIC);
}

// Siblings are walked in the loop and children by recursion, so the depth of the recursion is the
// depth of the tree. The wanted node is only compared by address and its contents are not read,
// which allows the search for a node that has already left the tree.
bool searchBranch(TreeNodeO* from, TreeNodeO* wanted) {
    for (TreeNodeO* at = from; at != nullptr; at = at->next)
        if (at == wanted || searchBranch(at->firstChild, wanted))
            return true;
    return false;
}

/* bayOf - the node itself when it is a bay, else its nearest bay ancestor */
TreeNodeO* bayOf(TreeNodeO* node) {
    for (TreeNodeO* at = node; at != nullptr; at = at->parent) {
        MedMgrItemO* item = itemOf(at);
        if (item != nullptr && item->lKindBit == MEDMGR_KIND_BAY)
            return at;
    }
    return nullptr;
}

// Only drives, drive masters and bays carry a lock time and a use count. doLock and
// MedBatchUnlockNode both ask here so that the two agree on the kinds.
bool keepsLockTime(const MedMgrItemO* item) {
    return (item->lKindBit & (MEDMGR_MASK_DRIVES_MASTERS | MEDMGR_KIND_BAY)) != 0;
}

/* cancelSoftLockAlarm - the pending soft-lock release of the node, with the reference it held */
void cancelSoftLockAlarm(TreeNodeO* node) {
    // A result of 1 means an alarm was pending and is now gone. Only then is its node reference
    // dropped here; otherwise MedBatchSoftLockExpired has dropped it or there was none, and a
    // second release would take someone else's reference.
    if (TimrResetAlarm(MedBatchSoftLockExpired, node) == 1) {
        void* held = node;
        ObjRelease(&held);
    }
}

// Names the holder of a lock that is no live batch. The numbers beside the texts are message ids
// for the locale lookup. MedBatchGetLockOwner uses the result as the description of a substitute
// batch.
const char* lockOwnerText(int32_t lock) {
    switch (lock) {
    case MEDMGR_BATCH_UNLOCKED:
        return LocaleGetStaticString("Nothing", 1188);
    case MEDMGR_BATCH_SLOT_LOCK:
        return LocaleGetStaticString("Media", 1189);
    case MEDMGR_BATCH_CALLBACK_LOCK:
        return LocaleGetStaticString("User", 1190);
    case MEDMGR_BATCH_SOFT_SESSION_LOCK:
        return LocaleGetStaticString("Session (Soft)", 1191);
    case MEDMGR_BATCH_HARD_SESSION_LOCK:
        return LocaleGetStaticString("Session (Hard)", 1192);
    case MEDMGR_BATCH_BLANK_LOCK:
        return LocaleGetStaticString("Blank Request", 1193);
    case MEDMGR_BATCH_LABEL_LOCK:
        return LocaleGetStaticString("Label Request", 1194);
    case MEDMGR_BATCH_ASF_LOCK:
        return LocaleGetStaticString("Asf Mount", 1195);
    default:
        return LocaleGetStaticString("Unknown Batch", 1196);
    }
}

// Passed as the untyped context of MedBatchUnlockNode, both by the single unlock step and by the
// walk over all nodes of a batch being removed.
struct UnlockContext {
    int32_t id;
    int32_t dropSessionLocks;
};

/* keepTrace - the reply's trace dump becomes the last device trace */
void keepTrace(DevMgrReturnO* reply) {
    // The old dump is dropped even when the new reply carries none, so a trace from an earlier
    // request is not taken for that of the current one.
    ObjRelease(&gLastDeviceTrace);
    if (reply->trace != nullptr) {
        ObjIncRefCount(reply->trace);
        gLastDeviceTrace = reply->trace;
    }
}

DevMgrReturnO* replyBody(MsgMessageO* reply) {
    return reply != nullptr && ObjCheckType(reply->body, DEVMGR_RETURN_MAGIC)
               ? static_cast<DevMgrReturnO*>(reply->body)
               : nullptr;
}

/* nodeArgument - slot 1 of a lock step's data, checked to be a tree node */
TreeNodeO* nodeArgument(void* argument) {
    // Gives null for a missing or wrong argument and leaves the consequence to the step: doLock
    // aborts the batch, doUnlock treats it as nothing to unlock.
    auto* data = static_cast<MedBatchDataO*>(argument);
    if (data == nullptr || !ObjCheckType(data, MEDMGR_BATCH_DATA_MAGIC))
        return nullptr;
    // Slots are counted from 1 in MedBatchDataBadArgument and from 0 in the array, so argument 1
    // is Slot[0].
    if (!isTreeNode(data->Slot[0])) {
        MedBatchDataBadArgument(data, 1, TREENODE_MAGIC);
        return nullptr;
    }
    return static_cast<TreeNodeO*>(data->Slot[0]);
}

// Returns the list node rather than a flag, so that doUnlock can take that entry out of
// LockedNodes. Nodes are matched by address.
ListNodeO* lockedNode(MedBatchO* batch, TreeNodeO* node) {
    if (batch->LockedNodes == nullptr)
        return nullptr;
    for (ListNodeO* n = batch->LockedNodes->first; n != nullptr; n = n->next)
        if (n->item == node)
            return n;
    return nullptr;
}

/* logError - a step's error record (class Error), also in the trace with its log id */
void logError(int32_t id, MedBatchO* batch, const char* text) {
    const char* shown = LocaleGetStaticString(text, 0);
    LogMessage(id, 96, &batch->SessionId, "%s", shown);
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Log %ld: %s", long(id), shown);
}

/* ---- The steps of this module ---- */

/* logInternal - an internal lock error, with the process's trace dump as context */
void logInternal(int32_t id, MedBatchO* batch, const char* text) {
    ObjStringO* dump = nullptr;
    // The dump is taken after the caller has traced the conflicting lock numbers and before the
    // error itself is logged, so that the record's context shows what led up to it.
    TraceDumpToString(&dump, nullptr);
    const char* shown = LocaleGetStaticString(text, 0);
    LogMessageWithContext(id, 96, &batch->SessionId, dump, "%s", shown);
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Log %ld: %s", long(id), shown);
    ObjRelease(&dump);
    ProcCrash(0);
}

// Locks one node for the running batch. A node already in the batch's own list is accepted first,
// which lets a plan lock the same node twice without a second list entry. After that the node must
// still be in the tree, have an item and be free of any batch id; each other outcome aborts the
// batch.
int32_t doLock(MedBatchO* batch, void* argument) {
    TreeNodeO* node = nodeArgument(argument);
    if (node == nullptr)
        return MEDMGR_BATCH_ABORT;
    MedMgrItemO* item = itemOf(node);
    if (lockedNode(batch, node) != nullptr) {
        if (item == nullptr)
            MedBatchTrace(__LINE__, TRACE_NORMAL, "This DeVTree node is already locked by this batch");
        else
            MedBatchTrace(__LINE__, TRACE_NORMAL, "'%s' node '%s' is already in batch %ld (%ld) lock list",
                          MedUtilItemKindName(item->lKind), MedUtilGetItemName(item), long(item->lLock),
                          long(item->lSavedLock));
        return MEDMGR_BATCH_NEXT;
    }
    if (!MedBatchNodeInTree(node)) {
        logError(100609, batch, "Lost node from internal tree");
        return MEDMGR_BATCH_ABORT;
    }
    if (item == nullptr) {
        MedBatchTrace(__LINE__, TRACE_ALWAYS, "Device Tree Node has wrong item type %s",
                      ObjNameFromObject(node->object));
        return MEDMGR_BATCH_ABORT;
    }
    const char* kind = MedUtilItemKindName(item->lKind);
    std::string name = MedUtilGetItemName(item);
    // The node carries this batch's id but is missing from LockedNodes, so the two records of the
    // lock disagree. Going on would leave it unclear who has to release it.
    if (item->lLock == batch->Id) {
        MedBatchTrace(__LINE__, TRACE_ALWAYS, "'%s' node '%s' already locked by batch %ld (%ld)", kind,
                      name.c_str(), long(item->lLock), long(item->lSavedLock));
        logInternal(100610, batch, "Internal error node already locked by this batch");
        return MEDMGR_BATCH_ABORT;
    }
    // Positive values are batch ids, while the special locks are not positive. A conflict with
    // another batch aborts at once; the step does not wait for the other batch to finish.
    if (item->lLock > 0) {
        MedBatchTrace(__LINE__, TRACE_ALWAYS,
                      "Attempt to lock %s node '%s' for batch %ld but already locked by %ld (%ld)", kind,
                      name.c_str(), long(batch->Id), long(item->lLock), long(item->lSavedLock));
        logInternal(100611, batch, "Internal error node locked by another batch");
        return MEDMGR_BATCH_ABORT;
    }
    // The batch id is noted in lSavedLock even when a special lock stays in lLock. Take batch 57
    // locking a node under a soft session lock: lLock stays soft and lSavedLock becomes 57. When
    // the soft lock expires, MedBatchSoftLockExpired copies 57 into lLock and the batch owns the
    // node outright.
    item->lSavedLock = batch->Id;
    item->uLockSession = batch->SessionId;
    if (item->lLock == MEDMGR_BATCH_UNLOCKED) {
        item->lLock = batch->Id;
        MedBatchTrace(__LINE__, TRACE_NORMAL, "'%s' node '%s' locked by batch %ld", kind, name.c_str(),
                      long(batch->Id));
    } else {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "'%s' node '%s' has special lock %s leave it", kind,
                      name.c_str(), MedUtilBatchLockName(item->lLock));
    }
    MedUtilDeviceTreeChanged();
    if (keepsLockTime(item)) {
        item->lLockTime = MedUtilTimeNow();
        item->lUseCount++;
    }
    // The list is made at the first lock, so a null LockedNodes means the batch has locked nothing
    // yet. The readers of the list test for that.
    if (batch->LockedNodes == nullptr)
        batch->LockedNodes = ListNewFromPool(0, MemGetDefaultPoolId());
    ListAddLastItem(batch->LockedNodes, node);
    return MEDMGR_BATCH_NEXT;
}

// Releases one node before the batch ends. A lock that is no longer held counts as done and the
// batch goes on, so the step may follow a path on which the lock was already given back.
int32_t doUnlock(MedBatchO* batch, void* argument) {
    TreeNodeO* node = nodeArgument(argument);
    ListNodeO* held = node != nullptr ? lockedNode(batch, node) : nullptr;
    if (held == nullptr) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Batch no longer holds lock on '%s'",
                      node != nullptr && itemOf(node) != nullptr ? MedUtilGetItemName(itemOf(node)) : "");
        return MEDMGR_BATCH_NEXT;
    }
    // The second value is 0, so a soft session lock with a valid session outlives this step. Only
    // MedBatchRemoveBatch can ask for such locks to be dropped.
    UnlockContext context{batch->Id, 0};
    MedBatchUnlockNode(&context, held);
    bool inTree = MedBatchNodeInTree(node) == 1;
    ListRemoveItem(held);
    // Other work may have been waiting for this node, so a state change and an immediate scan are
    // asked for. A node that has left the tree frees nothing and causes neither.
    if (inTree) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Do a State Change a Lock has been removed");
        MedMgrStateChange("Lock removed");
        MedMgrRequestRoutineScan("Routine Scan lock removed", MEDMGR_SCAN_IMMEDIATE);
    }
    return MEDMGR_BATCH_NEXT;
}

int32_t doLabel(MedBatchO*, void*) {
    return MEDMGR_BATCH_NEXT;
}

// The step only stores the wanted label in the batch and reports a jump. The target is found by
// comparing that label with the step labels, for which MedBatchLabelMatches is the test.
int32_t doJump(MedBatchO* batch, void* argument) {
    if (ObjCheckType(argument, MEDMGR_BATCH_JUMP_POINT_MAGIC))
        MedBatchSetJumpLabel(batch, static_cast<MedBatchJumpPointO*>(argument)->Label);
    return MEDMGR_BATCH_JUMP;
}

int32_t doEnd(MedBatchO*, void*) {
    return MEDMGR_BATCH_END;
}

// The step holds its own reference to the node, so the node stays in memory until the step is gone
// even if it leaves the tree before the step runs. If the data record cannot be made, the step is
// added without an argument, and nodeArgument reports that when it runs.
void addNodeStep(MedBatchO* batch, TreeNodeO* node, MedBatchDoT routine, const char* name) {
    MedBatchDataO* data = MedBatchDataNew();
    if (data != nullptr && node != nullptr) {
        ObjIncRefCount(node);
        data->Slot[0] = node;
    }
    MedBatchAddStep(batch, reinterpret_cast<void**>(&data), routine, nullptr, name);
}

} // namespace

extern "C" {

/* ---- The batch list and the records ---- */

int32_t MedBatchListInit(void) {
    // A second call keeps the existing list and its batches.
    if (gBatches == nullptr)
        gBatches = ListNewFromPool(MEDMGR_BATCH_MAGIC, MemGetDefaultPoolId());
    return 1;
}

ListO* MedBatchList(void) {
    return gBatches;
}

void MedBatchListRelease(void) {
    ObjRelease(&gBatches);
    ObjRelease(&gLastDeviceTrace);
}

// The new batch belongs to the caller, has no id yet and is not in the batch list. Both unique ids
// are set to the invalid value where nothing is known, because later code tests them with
// UniqueIsInvalid.
MedBatchO* MedMgrBatchNew(const UniqueT* session) {
    auto* batch = newObject<MedBatchO>(MEDMGR_BATCH_MAGIC, MEDMGR_BATCH_FORMAT);
    if (batch == nullptr)
        return nullptr;
    if (session != nullptr)
        batch->SessionId = *session;
    else
        UniqueInvalidate(&batch->SessionId);
    UniqueInvalidate(&batch->ChangerInstance);
    batch->Steps = ListNewFromPool(MEDMGR_BATCH_ENTRY_MAGIC, MemGetDefaultPoolId());
    MedBatchTrace(__LINE__, TRACE_VERBOSE, "%p = MedMgrBatchNew(%p)", static_cast<void*>(batch),
                  static_cast<const void*>(session));
    return batch;
}

MedBatchDataO* MedBatchDataNew(void) {
    return newObject<MedBatchDataO>(MEDMGR_BATCH_DATA_MAGIC, MEDMGR_BATCH_DATA_FORMAT);
}

// Takes over the caller's argument: the variable is cleared before anything is checked, and the
// object is released here if the step cannot be added. The caller must therefore not release it
// afterwards, whatever happened. A null returnStep marks a step that has no reply handler.
void MedBatchAddStep(MedBatchO* batch, void** argument, MedBatchDoT doStep, MedBatchReturnT returnStep,
                     const char* name) {
    void* taken = nullptr;
    if (argument != nullptr) {
        taken = *argument;
        *argument = nullptr;
    }
    if (batch == nullptr || !ObjCheckType(batch, MEDMGR_BATCH_MAGIC)) {
        ObjRelease(&taken);
        return;
    }
    auto* step = newObject<MedBatchStepO>(MEDMGR_BATCH_ENTRY_MAGIC, MEDMGR_BATCH_ENTRY_FORMAT);
    if (step == nullptr) {
        ObjRelease(&taken);
        return;
    }
    step->Name = dup(name);
    step->Do = doStep;
    step->Return = returnStep;
    step->Argument = taken;
    // The push hands the reference over to the list, unlike ListAddLastItem, which adds one of its
    // own. So the step is not released here.
    ListPushLastItemInternal(batch->Steps, reinterpret_cast<void**>(&step));
}

// Joins the steps of up to two batches to the end of another and uses both up. Steps are shared by
// reference, not copied. Each variable is released even when its object is of the wrong type or
// there is no target batch.
void MedBatchAppendBatches(MedBatchO* batch, MedBatchO** first, MedBatchO** second) {
    for (MedBatchO** variable : {first, second}) {
        if (variable == nullptr || *variable == nullptr)
            continue;
        MedBatchO* other = *variable;
        // A batch is not appended to itself. The loop would walk the very list it is extending and
        // would not reach an end.
        if (batch != nullptr && ObjCheckType(other, MEDMGR_BATCH_MAGIC) && other != batch) {
            // A later valid changer id replaces an earlier one, so when both batches name a
            // changer, the one of the second stays.
            if (!UniqueIsInvalid(&other->ChangerInstance))
                batch->ChangerInstance = other->ChangerInstance;
            for (ListNodeO* n = other->Steps != nullptr ? other->Steps->first : nullptr; n != nullptr;
                 n = n->next)
                ListAddLastItem(batch->Steps, n->item);
        }
        ObjRelease(variable);
    }
}

// Looks from the node upwards and takes the nearest changer, the node itself included. Without a
// changer above it the batch keeps the id it had. MedBatchChangerIsLocked relies on this id.
void MedBatchSetChangerInstance(MedBatchO* batch, TreeNodeO* node) {
    if (batch == nullptr)
        return;
    for (TreeNodeO* at = node; at != nullptr; at = at->parent) {
        MedMgrItemO* item = itemOf(at);
        if (item != nullptr && (item->lKindBit & MEDMGR_MASK_CHANGERS) != 0) {
            batch->ChangerInstance = item->uChangerInstance;
            return;
        }
    }
}

void MedBatchSetJumpLabel(MedBatchO* batch, const char* label) {
    if (batch == nullptr)
        return;
    // The copy is made before the old label is freed, so the text passed in may be the batch's own
    // JumpLabel. A null label clears it.
    char* copy = dup(label);
    MemFree(&batch->JumpLabel);
    batch->JumpLabel = copy;
}

// Case is ignored. A step without a label matches nothing, so ordinary steps are passed over in a
// search.
int32_t MedBatchLabelMatches(const char* label, MedBatchStepO* step) {
    return label != nullptr && step != nullptr && step->Label != nullptr &&
           strcasecmp(label, step->Label) == 0;
}

// Hands out the list node, not the batch, because MedBatchRemoveBatch needs the node. No reference
// is added, so the result is good only while the batch stays in the list. When nothing is found,
// *out is left as it was.
int32_t MedBatchFind(ListNodeO** out, int32_t id) {
    for (ListNodeO* n = gBatches != nullptr ? gBatches->first : nullptr; n != nullptr; n = n->next) {
        MedBatchO* batch = batchOf(n);
        if (batch != nullptr && batch->Id == id) {
            if (out != nullptr)
                *out = n;
            return 1;
        }
    }
    return 0;
}

int32_t MedBatchIdInUse(int32_t id) {
    return MedBatchFind(nullptr, id);
}

// The caller gets something to describe for each lock value, and a reference to release. For the
// id of a live batch it is that batch. For a special lock, or an id whose batch has gone, it is a
// fresh record that is in no list and carries a description only.
int32_t MedBatchGetLockOwner(MedBatchO** out, int32_t lock) {
    ListNodeO* node = nullptr;
    if (lock > 0 && MedBatchFind(&node, lock)) {
        ObjIncRefCount(node->item);
        *out = static_cast<MedBatchO*>(node->item);
        return 1;
    }
    auto* owner = newObject<MedBatchO>(MEDMGR_BATCH_MAGIC, MEDMGR_BATCH_FORMAT);
    if (owner != nullptr) {
        UniqueInvalidate(&owner->SessionId);
        UniqueInvalidate(&owner->ChangerInstance);
        owner->Description = dup(lockOwnerText(lock > 0 ? -9 : lock));
    }
    *out = owner;
    return 1;
}

// Each call searches the whole device tree until the node turns up, and no tree at all counts as
// not found. Because addresses are compared, the caller needs a reference to the node for the
// answer to mean anything.
int32_t MedBatchNodeInTree(TreeNodeO* node) {
    TreeO* tree = MedDevTreeGetTree();
    return node != nullptr && tree != nullptr && searchBranch(tree->first, node) ? 1 : 0;
}

// Releases one node as a callback for ListWalk or on a direct call. The entry stays in
// LockedNodes, and taking it out is left to the caller. Each path returns 1, including the one for
// a lost node.
int32_t MedBatchUnlockNode(void* context, ListNodeO* listNode) {
    auto* unlock = static_cast<UnlockContext*>(context);
    auto* node = static_cast<TreeNodeO*>(listNode != nullptr ? listNode->item : nullptr);
    if (!isTreeNode(node) || !MedBatchNodeInTree(node)) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Lost node from Device Tree");
        return 1;
    }
    MedMgrItemO* item = itemOf(node);
    if (item == nullptr) {
        MedBatchTrace(__LINE__, TRACE_ALWAYS, "TreeNode is %s not a MedMgrItemO",
                      ObjNameFromObject(node->object));
        ProcCrash(0);
        return 1;
    }
    const char* kind = MedUtilItemKindName(item->lKind);
    std::string name = MedUtilGetItemName(item);
    // Set only when this call changed the lock records. A node that was already unlocked, or
    // belongs to another batch, keeps its lock time.
    bool timed = false;
    if (item->lLock == MEDMGR_BATCH_UNLOCKED) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "'%s' is already unlocked", name.c_str());
    } else if (item->lLock == unlock->id) {
        // The plain case: the batch itself owns lLock, so both lock fields and both session ids
        // are cleared together.
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Unlock %s node '%s' batch %ld", kind, name.c_str(),
                      long(unlock->id));
        item->lSavedLock = 0;
        item->lLock = 0;
        UniqueInvalidate(&item->uLockSession);
        UniqueInvalidate(&item->uSession);
        MedUtilDeviceTreeChanged();
        timed = true;
    } else if (item->lLock > 0) {
        // Another batch owns the node. Its lock is left untouched, since clearing it would let a
        // third batch use a device that is still in work.
        MedBatchTrace(__LINE__, TRACE_ALWAYS, "Trying to unlock '%s' but is locked by %ld not %ld",
                      name.c_str(), long(item->lLock), long(unlock->id));
        ProcCrash(0);
    } else {
        std::string lockName = MedUtilBatchLockName(item->lLock);
        // From here on lLock is a special lock and the batch was recorded only in lSavedLock. A
        // soft session lock goes when the caller asked for it or when no session id is left that
        // could claim it. Hard session locks and the other special ones stay.
        if (item->lLock == MEDMGR_BATCH_SOFT_SESSION_LOCK && unlock->dropSessionLocks) {
            MedBatchTrace(__LINE__, TRACE_NORMAL,
                          "'%s' node '%s' has a session lock %s been asked to remove it", kind, name.c_str(),
                          lockName.c_str());
            item->lLock = 0;
            UniqueInvalidate(&item->uSession);
            MedUtilDeviceTreeChanged();
            // The pending expiry has lost its purpose and still holds a reference to the node, so
            // the alarm is cancelled together with the lock.
            cancelSoftLockAlarm(node);
        } else if (item->lLock == MEDMGR_BATCH_SOFT_SESSION_LOCK && UniqueIsInvalid(&item->uSession)) {
            MedBatchTrace(__LINE__, TRACE_NORMAL,
                          "'%s' node '%s' has a session lock %s but no session lock id, so remove it", kind,
                          name.c_str(), lockName.c_str());
            item->lLock = 0;
            MedUtilDeviceTreeChanged();
            cancelSoftLockAlarm(node);
        } else {
            MedBatchTrace(__LINE__, TRACE_NORMAL, "'%s' node '%s' has special lock %s leave it", kind,
                          name.c_str(), lockName.c_str());
        }
        // Even where the special lock stays, the batch's claim is withdrawn. Otherwise the later
        // expiry of a soft lock would restore the id of a batch that no longer exists and the node
        // would stay locked.
        item->lSavedLock = 0;
        UniqueInvalidate(&item->uLockSession);
        timed = true;
    }
    if (timed && keepsLockTime(item))
        item->lLockTime = MedUtilTimeNow();
    return 1;
}

// Ends a batch in a fixed order: locks are released, the request is settled, the end notice is
// sent, the batch leaves the list, and then the state change is announced. The announcement comes
// last so that whoever reacts to it finds the nodes free and the batch gone.
int32_t MedBatchRemoveBatch(ListNodeO* node, int32_t dropSessionLocks) {
    MedBatchO* batch = batchOf(node);
    // The node must be one of the batch list itself. The same batch held in some other list is
    // refused.
    if (batch == nullptr || node->list != gBatches)
        return 0;
    // Removing the list node drops the list's reference, which may be the last one. This extra
    // reference keeps the batch valid until the end of the function.
    ObjIncRefCount(batch);
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Remove any locks for batch %ld", long(batch->Id));
    UnlockContext context{batch->Id, dropSessionLocks};
    if (batch->LockedNodes != nullptr) {
        // The nodes are unlocked first and the list emptied after, since the walk reads the nodes
        // through the list's references.
        ListWalk(batch->LockedNodes, MedBatchUnlockNode, &context);
        ListReleaseAll(batch->LockedNodes);
    }
    if (ObjCheckType(batch->Request, MEDMGR_REQUEST_MAGIC)) {
        auto* request = static_cast<MedMgrRequestO*>(batch->Request);
        // The statistics have to be posted before the status is overwritten with 1 or the request
        // is deleted below.
        if (request->status == 2) {
            MedMgrStatsRequestEvent(request, MEDMGR_STATS_COMPLETED);
            MedMgrStatsPostRequest(request);
        }
        // A request that is not being aborted outlives its batch: its batch id goes back to 0 and
        // its status to 1. One with a pending abort was waiting for the batch to end and is
        // deleted now.
        if (!request->abortPending) {
            request->batchId = 0;
            request->status = 1;
            MedMgrRequestsChanged();
        } else {
            MedMgrDeleteRequest(request, 0, 1);
        }
    }
    if (ObjCheckType(batch->EndNotify, MEDMGR_NOTIFY_ORIGIN_MAGIC)) {
        auto* notify = static_cast<MedMgrNotifyOriginO*>(batch->EndNotify);
        // This must come before the send, because it changes the flag and text of the reply object
        // that is about to go out.
        orderNotice(notify);
        MedBatchTrace(
            __LINE__, TRACE_NORMAL,
            "MedBatchRemoveBatch has a notify with msg type '%ld' for address %p, with the object %p",
            long(notify->type), static_cast<void*>(notify->address), notify->object);
        if (MsgSendObject(notify->address, notify->type, notify->object) == 1)
            MedBatchTrace(__LINE__, TRACE_NORMAL, "Sent batch end notification with message type '%ld'",
                          long(notify->type));
    }
    ListRemoveItem(node);
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Do a State change a batch has been removed");
    MedMgrStateChange("Batch removed");
    ObjRelease(&batch);
    return 1;
}

// Must be called while the replies still hold their prepared texts and before the batches
// concerned end. The array order gives the positions.
void MedBatchOrderEndNotices(void* const* origins, int32_t count) {
    auto group = std::make_shared<NoticeGroup>();
    for (int32_t i = 0; i < count; i++) {
        // An origin that is already in a group is skipped, which also covers the same origin
        // appearing twice in this array. Skipped entries take no position, so the prepared texts
        // and the listed notices stay equal in number.
        if (!ObjCheckType(origins[i], MEDMGR_NOTIFY_ORIGIN_MAGIC) || gNoticeGroups.count(origins[i]) != 0)
            continue;
        auto* notify = static_cast<MedMgrNotifyOriginO*>(origins[i]);
        if (!ObjCheckType(notify->object, CLI_REPLY_MAGIC))
            continue;
        auto* reply = static_cast<CliReplyO*>(notify->object);
        const char* text = ObjCheckType(reply->text, OBJ_STRING_MAGIC) ? ObjGetString(reply->text) : nullptr;
        // The text is copied because the reply's own text object may be replaced when another
        // position's text is assigned to it.
        group->prepared.emplace_back(text != nullptr ? text : "", reply->flag);
        ObjIncRefCount(origins[i]);
        gNoticeGroups[origins[i]] = group;
    }
}

// Reports a slot, counted from 1 to 6, that does not hold the expected type; a number outside that
// range is shown as NULL. An empty slot is only traced, while an object of a wrong type also leads
// to ProcCrash(1).
int32_t MedBatchDataBadArgument(void* data, int32_t slot, uint32_t expected) {
    auto* d = static_cast<MedBatchDataO*>(data);
    void* found = d != nullptr && slot >= 1 && slot <= 6 ? d->Slot[slot - 1] : nullptr;
    MedBatchTrace(__LINE__, TRACE_ALWAYS, "BatchData has invalid argument %ld, %s not %s", long(slot),
                  found != nullptr ? ObjNameFromObject(found) : "NULL", ObjNameFromMagic(expected));
    if (found != nullptr)
        ProcCrash(1);
    return 0;
}

/* ---- Requests and replies ---- */

int32_t MedBatchSendDeviceRequest(MsgAddressO* address, int32_t type, int32_t id, const UniqueT* session,
                                  void* body) {
    // The scoped holder releases the header on each way out. The body gets a reference of its own
    // for the header, so the caller keeps and releases the one it came with.
    hv::ScopedObject<DevMgrRequestHeaderO> header;
    header.p = newObject<DevMgrRequestHeaderO>(DEVMGR_REQUEST_HEADER_MAGIC, DEVMGR_REQUEST_HEADER_FORMAT);
    if (header.p == nullptr)
        return 0;
    header.p->batchId = id;
    if (session != nullptr)
        header.p->sessionId = *session;
    else
        UniqueInvalidate(&header.p->sessionId);
    if (body != nullptr) {
        ObjIncRefCount(body);
        header.p->body = body;
    }
    char name[80];
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Send MSG type %s for batch %ld",
                  MsgNameWithBuffer(type, name, int32_t(sizeof name)), long(id));
    // When the send fails, the batch keeps its earlier RequestAddress, since no new request is
    // pending.
    if (MsgSendObject(address, type, header.p) != 1)
        return 0;
    ListNodeO* node = nullptr;
    // The id need not belong to a live batch. In that case the message has been sent all the same
    // and only the address is not recorded.
    if (MedBatchFind(&node, id)) {
        MedBatchO* batch = batchOf(node);
        ObjRelease(&batch->RequestAddress);
        ObjIncRefCount(address);
        batch->RequestAddress = address;
    }
    return 1;
}

// A missing reply, a body of another type and an unexpected message type all give
// MEDMGR_BATCH_BAD_REPLY, and the last device trace is then left alone. Only an accepted reply
// replaces it.
int32_t MedBatchReturnValue(MsgMessageO* reply, int32_t expected) {
    DevMgrReturnO* body = replyBody(reply);
    if (body == nullptr || reply->type != expected) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Batch Return unexpected message %ld (may be misleading)",
                      long(reply != nullptr ? reply->type : 0));
        return MEDMGR_BATCH_BAD_REPLY;
    }
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Batch Return MSG %ld - value %lx", long(reply->type),
                  static_cast<unsigned long>(uint32_t(body->status)));
    keepTrace(body);
    return body->status;
}

int32_t MedBatchGetReturn(void** result, MsgMessageO* reply, int32_t expected) {
    DevMgrReturnO* body = replyBody(reply);
    if (body == nullptr || reply->type != expected) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Batch Return unexpected message %d (may be misleading)",
                      int(reply != nullptr ? reply->type : 0));
        return MEDMGR_BATCH_BAD_REPLY;
    }
    char name[80];
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Batch Return MSG %s - value 0x%lx",
                  MsgNameWithBuffer(reply->type, name, int32_t(sizeof name)),
                  static_cast<unsigned long>(uint32_t(body->status)));
    keepTrace(body);
    // The caller receives its own reference and must release it. Without a result in the reply the
    // variable is not written, so it has to be null before the call.
    if (result != nullptr && body->result != nullptr) {
        ObjIncRefCount(body->result);
        *result = body->result;
    }
    return body->status;
}

int32_t MedBatchReturnValueAndBody(void** result, MsgMessageO* reply, int32_t expected) {
    return MedBatchGetReturn(result, reply, expected);
}

// The trace is lent, not given. It is released when the next accepted reply is read, so a caller
// that keeps it longer needs its own reference.
void* MedBatchLastDeviceTrace(void) {
    return gLastDeviceTrace;
}

// Picks the handler by message type from a table that must end with an entry of type 0. The return
// value tells whether a handler ran and *out what it returned; when 0 comes back, *out has not
// been touched. The handler only borrows the result object.
int32_t MedBatchReturnDispatch(int32_t* out, MedBatchO* batch, void* argument, MsgMessageO* reply,
                               const MedBatchReturnEntryT* table) {
    DevMgrReturnO* body = replyBody(reply);
    if (body == nullptr || table == nullptr)
        return 0;
    const MedBatchReturnEntryT* entry = table;
    while (entry->type != 0 && entry->type != reply->type)
        ++entry;
    if (entry->type == 0) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Batch Return unexpected message %ld", long(reply->type));
        return 0;
    }
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Batch Return MSG %ld - value %lx", long(reply->type),
                  static_cast<unsigned long>(uint32_t(body->status)));
    keepTrace(body);
    // The entry's kind states which result fits: the value -1 demands that there is none, 0
    // accepts anything, and any other value is the type the result must have. On a mismatch the
    // handler is not called, though the trace has already been kept.
    if (entry->kind == uint32_t(-1) ? body->result != nullptr
                                    : entry->kind != 0 && !ObjCheckType(body->result, entry->kind))
        return 0;
    int32_t result = entry->handler(batch, argument, body->result, body->status);
    if (out != nullptr)
        *out = result;
    return 1;
}

/* ---- Bay flags and devices ---- */

void MedBatchSetBayFlag(TreeNodeO* node, int32_t mask, int32_t value) {
    MedMgrItemO* bay = itemOf(bayOf(node));
    if (bay == nullptr) {
        MedBatchTrace(__LINE__, TRACE_ALWAYS, "Item is not a bay or child of a bay");
        ProcCrash(0);
        return;
    }
    int32_t old = bay->lBayFlags;
    // The masked bits are cleared and the value is put in their place, unshifted. With old 0x0511,
    // mask 0x0F00 and value 0x0200 the word becomes 0x0011 and then 0x0211. Bits of the value
    // outside the mask would be set as well, so the value has to lie within it.
    bay->lBayFlags = (old & ~mask) | value;
    MedBatchTrace(__LINE__, TRACE_VERBOSE, "MedBatchSetBayFlag(%s, %lx %lx) %lx -> %lx",
                  MedUtilGetItemName(bay), static_cast<unsigned long>(uint32_t(mask)),
                  static_cast<unsigned long>(uint32_t(value)), static_cast<unsigned long>(uint32_t(old)),
                  static_cast<unsigned long>(uint32_t(bay->lBayFlags)));
}

// The bits come back in their own position, not shifted down, so they compare directly with values
// such as 0x0200. Without a bay the result is -1, which has all bits set and would pass a plain
// test for a flag.
int32_t MedBatchGetBayFlag(TreeNodeO* node, int32_t mask) {
    MedMgrItemO* bay = itemOf(bayOf(node));
    if (bay == nullptr) {
        MedBatchTrace(__LINE__, TRACE_ALWAYS, "Item is not a bay or child of a bay");
        ProcCrash(0);
        return -1;
    }
    return bay->lBayFlags & mask;
}

// Callback for walking the drives of a bay. Only an online drive changes; offline ones keep their
// status.
int32_t MedBatchDriveOnlineToAvailable(void*, TreeNodeO* drive) {
    MedMgrItemO* item = itemOf(drive);
    if (item != nullptr && item->lStatus == MEDMGR_STATUS_ONLINE)
        item->lStatus = MEDMGR_STATUS_AVAILABLE;
    return 1;
}

// Returns 0 for a drive that is still usable. MedBatchSetDeviceOffline reads a walk result of 1 as
// the bay having no such drive left.
int32_t MedBatchDriveIsOffline(void*, TreeNodeO* drive) {
    MedMgrItemO* item = itemOf(drive);
    return item != nullptr &&
                   (item->lStatus == MEDMGR_STATUS_OFFLINE || item->lStatus == MEDMGR_STATUS_FORCED_OFFLINE)
               ? 1
               : 0;
}

int32_t MedBatchDriveTakeOffline(void*, TreeNodeO* drive) {
    MedMgrItemO* item = itemOf(drive);
    if (item == nullptr)
        return 1;
    item->lStatus = MEDMGR_STATUS_OFFLINE;
    // The process behind the drive is told to end, if its address is known. An NDMP drive is left
    // out of this. The status is set before the message goes out.
    if (item->lKindBit != MEDMGR_KIND_NDMP_DRIVE && ObjCheckType(item->oAddress, MSG_ADDRESS_MAGIC))
        MsgSendObject(static_cast<MsgAddressO*>(item->oAddress), PMGR_KILL_YOURSELF_MSG, nullptr);
    if (item->lKindBit & MEDMGR_MASK_DRIVES)
        MedUtilDriveUnavailable(drive);
    return 1;
}

// Takes a device out of use after a failure. Outside a bay this affects only a changer. In a bay,
// mode 1 takes the given drive offline and the bay only if no usable drive remains; other modes
// take all its drives and masters, and so the bay, offline.
void MedBatchSetDeviceOffline(TreeNodeO* node, int32_t mode, int32_t lock) {
    TreeNodeO* bayNode = bayOf(node);
    MedMgrItemO* bay = itemOf(bayNode);
    if (bay == nullptr) {
        MedMgrItemO* item = itemOf(node);
        if (item != nullptr && (item->lKindBit & MEDMGR_MASK_CHANGERS) != 0)
            item->lStatus = MEDMGR_STATUS_OFFLINE;
        MedUtilDeviceTreeChanged();
        return;
    }
    // A hard session lock would tie the failed bay to its session, so it is replaced by the lock
    // the caller passes and the session is forgotten. Other locks are kept.
    if (bay->lLock == MEDMGR_BATCH_HARD_SESSION_LOCK) {
        bay->lLock = lock;
        UniqueInvalidate(&bay->uSession);
    }
    TreeNodeO* media = nullptr;
    if (MedDevTreeMediaNode(&media, bayNode, MEDMGR_MASK_MEDIA) == 1 && media != nullptr) {
        TreeNodeO* changer = MedUtilChangerOf(bayNode);
        MedMgrItemO* library = itemOf(changer);
        // In an ACSLS library the volume is also put back on the pending list, so it can be
        // recognised again later. Elsewhere removing the media node is enough.
        if (library != nullptr && library->lKindBit == MEDMGR_KIND_ACSLS)
            MedBatchForgetLibraryMedia(&media);
        else
            MedDevTreeRemoveMediaNode(&media);
    }
    bool offline = false;
    if (mode == 1) {
        MedMgrItemO* item = itemOf(node);
        if (item != nullptr && (item->lKindBit & MEDMGR_MASK_DRIVES) != 0)
            item->lStatus = MEDMGR_STATUS_OFFLINE;
        offline = MedDevTreeWalkDrives(bayNode, MedBatchDriveIsOffline, nullptr, MEDMGR_MASK_DRIVES) == 1;
    } else {
        MedDevTreeWalkDrives(bayNode, MedBatchDriveTakeOffline, nullptr, MEDMGR_MASK_DRIVES_MASTERS);
        offline = true;
    }
    MedBatchSetBayFlag(bayNode, 0x0F00, 0x0200);
    if (offline) {
        bay->lStatus = MEDMGR_STATUS_OFFLINE;
        // The top digit must be set before the low byte is overwritten, because the test reads
        // that byte. Starting from 0x0311, the line above gives 0x0211, this one sees 0x0010 and
        // gives 0x1211, and the next gives 0x1222. In the reverse order the test would find 0x0020
        // and skip the step.
        if ((bay->lBayFlags & 0x00F0) == 0x0010)
            MedBatchSetBayFlag(bayNode, 0xF000, 0x1000);
        MedBatchSetBayFlag(bayNode, 0x00FF, 0x0022);
    }
    MedUtilDeviceTreeChanged();
}

// A hard session lock keeps the bay and its drives as they are. A bay marked for forced unload
// keeps that status, while its online drives still become available.
void MedBatchMakeBayAvailable(TreeNodeO* drive) {
    TreeNodeO* bayNode = bayOf(drive);
    MedMgrItemO* bay = itemOf(bayNode);
    if (bay != nullptr) {
        if (bay->lLock == MEDMGR_BATCH_HARD_SESSION_LOCK) {
            MedBatchTrace(__LINE__, TRACE_NORMAL, "Bay has HARD session lock do not take it available");
        } else {
            if (bay->lStatus != MEDMGR_STATUS_FORCED_UNLOAD)
                bay->lStatus = MEDMGR_STATUS_AVAILABLE;
            MedDevTreeWalkDrives(bayNode, MedBatchDriveOnlineToAvailable, nullptr, MEDMGR_MASK_DRIVES);
        }
    }
    MedUtilDeviceTreeChanged();
}

// Removes a medium from the tree of its library but keeps the volume in the volume map with an
// unknown media type, -1, and lists it as pending. Without a library above it nothing is changed
// and *media stays set.
void MedBatchForgetLibraryMedia(TreeNodeO** media) {
    if (media == nullptr || *media == nullptr)
        return;
    MedMgrItemO* item = itemOf(*media);
    TreeNodeO* changer = MedUtilChangerOf(*media);
    MedMgrItemO* library = itemOf(changer);
    if (item == nullptr || library == nullptr || changer == *media)
        return;
    item->lMixedType = -1;
    if (item->pszBarcode != nullptr && ObjCheckType(library->oVolumeMap, LIST_MAGIC)) {
        for (ListNodeO* n = static_cast<ListO*>(library->oVolumeMap)->first; n != nullptr; n = n->next) {
            auto* volume = static_cast<MedMgrAllocatedMediaO*>(n->item);
            if (!ObjCheckType(volume, MEDMGR_ALLOCATED_MEDIA_MAGIC) ||
                strcmp(volume->Barcode, item->pszBarcode) != 0)
                continue;
            volume->MediaType = -1;
            if (library->oPendingVolumes == nullptr)
                library->oPendingVolumes =
                    ListNewFromPool(MEDMGR_ALLOCATED_MEDIA_MAGIC, MemGetDefaultPoolId());
            // The pending list is compared by barcode, not by address, so a volume forgotten
            // repeatedly is listed once. The entry added is the record of the volume map itself,
            // shared by reference.
            bool listed = false;
            for (ListNodeO* p = library->oPendingVolumes->first; p != nullptr && !listed; p = p->next)
                listed = strcmp(static_cast<MedMgrAllocatedMediaO*>(p->item)->Barcode, item->pszBarcode) == 0;
            if (!listed)
                ListAddLastItem(library->oPendingVolumes, volume);
            break;
        }
    }
    // The parent has to be read before the removal, as the media node is gone afterwards. If it is
    // a storage slot it is removed too; a bay is not of that kind and stays.
    TreeNodeO* storage = (*media)->parent;
    MedMgrItemO* holder = itemOf(storage);
    MedDevTreeRemoveMediaNode(media);
    if (holder != nullptr && (holder->lKindBit & MEDMGR_MASK_STORAGE) != 0)
        MedDevTreeRemoveStorageNode(&storage);
}

// Timer callback. The alarm holds a reference to the node, so the pointer is valid even if the
// node has left the tree meanwhile. The reference is given back at the end on each path.
void MedBatchSoftLockExpired(void* cookie) {
    auto* node = static_cast<TreeNodeO*>(cookie);
    if (isTreeNode(node) && MedBatchNodeInTree(node)) {
        MedMgrItemO* item = itemOf(node);
        // The lock may have been changed since the alarm was set, and in that case it is left
        // alone.
        if (item != nullptr && item->lLock == MEDMGR_BATCH_SOFT_SESSION_LOCK) {
            UniqueInvalidate(&item->uSession);
            // Ownership falls to the batch that had noted itself in lSavedLock, or to nobody when
            // that is 0.
            item->lLock = item->lSavedLock;
            ObjRelease(&item->oAddress);
            MedBatchTrace(__LINE__, TRACE_NORMAL, "Set batch lock to %ld", long(item->lLock));
            MedBatchTrace(__LINE__, TRACE_NORMAL, "Do a State Change a softlock has expired");
            MedMgrStateChange("Soft lock expired");
            MedUtilDeviceTreeChanged();
        }
    }
    void* held = node;
    ObjRelease(&held);
}

int32_t MedBatchChangerIsLocked(MedMgrItemO* changer) {
    int32_t locked = 0;
    // An invalid id is ruled out first. Batches without a changer carry the invalid id too, and
    // comparing the two could make an unknown changer look locked.
    if (changer != nullptr && !UniqueIsInvalid(&changer->uChangerInstance)) {
        for (ListNodeO* n = gBatches != nullptr ? gBatches->first : nullptr; n != nullptr && !locked;
             n = n->next) {
            MedBatchO* batch = batchOf(n);
            locked = batch != nullptr && UniqueEqual(&batch->ChangerInstance, &changer->uChangerInstance);
        }
    }
    MedBatchTrace(__LINE__, TRACE_VERBOSE, "%s = MedBatchChangerIsLocked(%p)", locked ? "TRUE" : "FALSE",
                  static_cast<void*>(changer));
    return locked;
}

/* ---- The lock, unlock, label, jump and end steps ---- */

int32_t MedBatchAddLock(MedBatchO* batch, TreeNodeO* node) {
    if (isTreeNode(node))
        addNodeStep(batch, node, doLock, LocaleGetStaticString("Locking Batch", 1235));
    return 0;
}

int32_t MedBatchAddUnlock(MedBatchO* batch, TreeNodeO* node) {
    if (isTreeNode(node))
        addNodeStep(batch, node, doUnlock, LocaleGetStaticString("Unlocking Batch", 1236));
    return 0;
}

int32_t MedBatchAddLabel(MedBatchO* batch, const char* label) {
    MedBatchAddStep(batch, nullptr, doLabel, nullptr, nullptr);
    // MedBatchAddStep does not return the step it made, so the label is put on the last one in the
    // list. The step itself does nothing and serves as a jump target.
    if (batch != nullptr && batch->Steps != nullptr && batch->Steps->last != nullptr) {
        auto* step = static_cast<MedBatchStepO*>(batch->Steps->last->item);
        step->Label = dup(label);
    }
    return 0;
}

// The label is copied, so the caller's text may go away. It is not checked here whether the batch
// has a step with that label, so the target can be added after the jump.
int32_t MedBatchAddJump(MedBatchO* batch, const char* label) {
    auto* point =
        newObject<MedBatchJumpPointO>(MEDMGR_BATCH_JUMP_POINT_MAGIC, MEDMGR_BATCH_JUMP_POINT_FORMAT);
    if (point != nullptr)
        point->Label = dup(label);
    MedBatchAddStep(batch, reinterpret_cast<void**>(&point), doJump, nullptr,
                    LocaleGetStaticString("Jumping", 1244));
    return 0;
}

int32_t MedBatchAddEnd(MedBatchO* batch) {
    MedBatchAddStep(batch, nullptr, doEnd, nullptr, LocaleGetStaticString("Ending of Batch", 1233));
    return 0;
}

// Has the form of a list comparison and tests identity, not equal contents. The type is looked at
// only once the two addresses agree.
int32_t MedBatchNodeMatches(void* node, void* item) {
    return node != nullptr && node == item && isTreeNode(node) ? 1 : 0;
}

} /* extern "C" */
