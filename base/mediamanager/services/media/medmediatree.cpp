/*
 * medmediatree - media access by media group and the user's media tree. See
 * medmediatree.h.
 *
 * Every question to the auditor goes through medsend (MedSendAskAuditor), which blocks the
 * process for up to kAuditorSeconds; a build of the tree asks once. The trees are built per
 * request and hold nothing between requests.
 */
#include "medmediatree.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "auditor/audevent.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/sys.h"
#include "core/strbase.h"
#include "database.h"
#include "devtree.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "medsend.h"
#include "messages/msgaud.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "plugin/plgpath.h"

// Decides which media a user may see and builds the media tree from that. The channel's logon
// cookie goes to the auditor, whose answer filters the group nodes; media without a group are
// added after them. A client's old tree can be carried over: a fresh tree is built, and nodes that
// were open in the old one are filled again, parents before children. Group and media nodes get
// their children only at that point, from the database. The last function is separate from the
// trees and closes a library scan once its last queued item has been reported.
HV_TRACE_MODULE("MEDMEDTREE")

namespace {

constexpr int32_t kAuditorSeconds = 10;

const char* L(const char* text, int32_t id) {
    return LocaleGetStaticString(text, id);
}

/* userMediaInfo - the auditor's answer for the logon, or null when there is none to trust */
AudGetUserMediaInfoResponseO* userMediaInfo(void* cookie) {
    if (cookie == nullptr)
        return nullptr;
    hv::ScopedObject<AudGetUserMediaInfoRequestO> request;
    if (!ObjCreate(request.out(), AudGetUserMediaInfoRequestO, AUD_GET_USER_MEDIA_INFO_REQUEST_MAGIC,
                   AUD_GET_USER_MEDIA_INFO_REQUEST_FORMAT, MemGetDefaultPoolId()))
        return nullptr;
    request.p->uid = -1;
    request.p->cookie = cookie;
    // The request releases its fields when it goes out of scope, so it needs a reference of its
    // own; the caller keeps the cookie.
    ObjIncRefCount(cookie);
    hv::ScopedObject<void> answer;
    // No answer in time, an answer of the wrong type and a refusal all end in null, which callers
    // treat as no access.
    if (MedSendAskAuditor(answer.out(), AUD_GET_USER_MEDIA_INFO_REQUEST_MSG, request.p,
                          AUD_GET_USER_MEDIA_INFO_RESPONSE_MSG, kAuditorSeconds) != 1 ||
        answer.p == nullptr) {
        ModuleTrace(1, 0, TRACE_NORMAL, "No user media info from the auditor");
        return nullptr;
    }
    if (!ObjCheckType(answer.p, AUD_GET_USER_MEDIA_INFO_RESPONSE_MAGIC)) {
        ModuleTrace(2, 0, TRACE_ALWAYS, "Munged user media info response");
        return nullptr;
    }
    auto* info = static_cast<AudGetUserMediaInfoResponseO*>(answer.p);
    if (!info->success) {
        ModuleTrace(3, 0, TRACE_NORMAL, "The auditor refused the user media info request");
        return nullptr;
    }
    // The list is checked only when it will be read: with allMediaGroups set, listed never looks
    // at it. A null list is accepted and means that no group is listed.
    if (!info->allMediaGroups && info->mediaGroups != nullptr &&
        !ObjCheckType(info->mediaGroups, LIST_MAGIC)) {
        ModuleTrace(4, 0, TRACE_ALWAYS, "Munged user media group list");
        return nullptr;
    }
    // Takes the answer out of the scoped holder, which would otherwise release it on return. The
    // caller now owns the reference.
    answer.p = nullptr;
    return info;
}

// Group names are compared without regard to case, so "daily" in the auditor's list admits
// "Daily". Entries without a string are skipped.
bool listed(AudGetUserMediaInfoResponseO* info, const char* group) {
    if (info->allMediaGroups)
        return true;
    auto* groups = static_cast<ListO*>(info->mediaGroups);
    for (ListNodeO* n = groups != nullptr ? groups->first : nullptr; n != nullptr; n = n->next) {
        const char* name = ObjGetString(n->item);
        if (name != nullptr && strcasecmp(name, group) == 0)
            return true;
    }
    return false;
}

// Creates the data of a tree node with its own copies of the text and the machine name, so the
// caller's buffer may go away afterwards. The caller fills in object2 where the node needs one,
// and owns the reference.
GuiTreeDataO* newNode(int32_t type, const char* text) {
    GuiTreeDataO* data = nullptr;
    if (!ObjCreate(&data, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId()))
        return nullptr;
    data->view.value = type;
    data->view.text = StrDuplicateIntoPool(text, MemGetDefaultPoolId());
    data->server = StrDuplicateIntoPool(SysLocalMachineName(), MemGetDefaultPoolId());
    return data;
}

/* addTop - after the last top-level node, or as the first root */
TreeNodeO* addTop(MedMediaTreeContext* c, GuiTreeDataO* data) {
    void* object = data;
    TreeNodeO* after = c->tree->last;
    TreeNodeO* node =
        after == nullptr ? TreePushRootItem(&object, c->tree) : TreePushItem(&object, after, TREE_AFTER);
    // The caller's reference is given up whether or not the node could be added, so data must not
    // be used or released after this call.
    ObjRelease(&object);
    // Set once, by the first node that is added, and left alone from then on.
    if (node != nullptr && c->firstTop == nullptr)
        c->firstTop = node;
    return node;
}

using Records = std::vector<MedMgrMediaO*>; /* one reference each */

// Gives back the reference that collect took on each record. Each result of collect has to end
// here.
void release(Records& records) {
    for (MedMgrMediaO*& r : records)
        ObjRelease(&r);
    records.clear();
}

/* collect - the media records the predicate takes, sorted by label ignoring case */
Records collect(std::function<bool(MedMgrMediaO*)> take) {
    // The scan takes a plain function and a context pointer, so the callback cannot capture
    // anything. This struct carries the predicate and the result list through that pointer.
    struct Scan {
        std::function<bool(MedMgrMediaO*)>* take;
        Records* out;
    } scan{&take, nullptr};
    Records out;
    scan.out = &out;
    ScanMediaTable(
        [](void* record, void* context) -> int32_t {
            auto* s = static_cast<Scan*>(context);
            auto* m = static_cast<MedMgrMediaO*>(record);
            if (ObjCheckType(m, MEDMGR_MEDIA_MAGIC) && (*s->take)(m)) {
                // The records are used after the scan has ended, so each one kept needs its own
                // reference.
                ObjIncRefCount(m);
                s->out->push_back(m);
            }
            return 1;
        },
        &scan);
    // A stable sort keeps the table order for labels that differ only in case, such as "TAPE1" and
    // "tape1".
    std::stable_sort(out.begin(), out.end(),
                     [](MedMgrMediaO* a, MedMgrMediaO* b) { return MedMethodMediaNameCompare(a, b) < 0; });
    return out;
}

/* mediaNodes - one node per record, as the context places them, with a map of their devices */
void mediaNodes(MedMediaTreeContext* c, Records& records) {
    // Three steps in a fixed order: all ids go into the map, the devices are located once for the
    // whole set, and then the nodes are made. MedMethodUserMediaNode asks the map for a device, so
    // making nodes earlier would miss devices not yet located.
    for (MedMgrMediaO* r : records)
        MedUtilMediaMapAdd(c->media, &r->Mid, 0, 0);
    MedUtilMediaMapLocateNodes(c->media);
    for (MedMgrMediaO* r : records)
        MedMethodUserMediaNode(c, r);
}

/* openGroup - the media of the group under its node, as the open-group action adds them */
void openGroup(TreeO* tree, TreeNodeO* groupNode) {
    auto* data = static_cast<GuiTreeDataO*>(groupNode->object);
    std::string name = data != nullptr ? hv::orNull(data->view.text) : "";
    Records records = collect([&](MedMgrMediaO* m) { return strcasecmp(m->Group, name.c_str()) == 0; });
    // With addAsChild set, last serves as the parent, so the media are placed under the group node
    // and not at the top level.
    MedMediaTreeContext c{tree, groupNode, nullptr, "", 1, MedUtilMediaMapNew()};
    mediaNodes(&c, records);
    ObjRelease(&c.media);
    release(records);
    TreeNodeOpen(groupNode);
}

bool isMediaType(int32_t type) {
    return type == MEDMGR_CLASS_TAPE_MEDIA || type == MEDMGR_CLASS_WORM_TAPE_MEDIA ||
           type == MEDMGR_CLASS_DISK_MEDIA || type == MEDMGR_CLASS_OPTICAL_MEDIA;
}

// False as soon as either side is not a unique id, so two nodes without an id never count as the
// same media.
bool sameId(void* a, void* b) {
    return ObjCheckType(a, OBJ_UNIQUE_MAGIC) && ObjCheckType(b, OBJ_UNIQUE_MAGIC) &&
           memcmp(static_cast<ObjUniqueO*>(a)->id, static_cast<ObjUniqueO*>(b)->id,
                  sizeof static_cast<ObjUniqueO*>(a)->id) == 0;
}

// Media are recognised by id because their label changes with use: "TAPE1 40% used" may read
// "TAPE1 41% used" in the new tree. Other nodes have no such changing part and are compared by
// type and exact text.
bool matches(TreeNodeO* candidate, GuiTreeDataO* old) {
    auto* data = static_cast<GuiTreeDataO*>(candidate->object);
    if (!ObjCheckType(data, GUI_TREE_DATA_MAGIC) || data->view.value != old->view.value)
        return false;
    if (isMediaType(old->view.value))
        return sameId(data->object2, old->object2);
    return strcmp(hv::orNull(data->view.text), hv::orNull(old->view.text)) == 0;
}

/* replyError - an open of the media tree that cannot be served: traced, and answered with the
   reason, so that the GUI that asked is never left waiting */
void replyError(MsgMessageO* message, const char* reason) {
    ModuleTrace(5, 0, TRACE_NORMAL, "%s", reason);
    hv::ScopedObject<ObjStringO> text;
    text.p = ObjStringNew(reason);
    MedSendReply(message, PLUGIN_ERROR_MSG, text.p);
}

// A parent is handled before its children, since a child is looked up among the children its
// parent has just been given. With group "Daily" open and TAPE1 open inside it, the first step
// gives the new group its media, and only then can TAPE1 be found and filled with backups.
void reopen(TreeO* newTree, TreeNodeO* node) {
    for (; node != nullptr; node = node->next) {
        MedMethodReopenNode(newTree, node);
        reopen(newTree, node->firstChild);
    }
}

/* The walk over one media's segments and indexes, in their order on the media. */
struct MedMediaBackupContext {
    TreeNodeO* mediaNode;
    UniqueT last; /* backup of the run being walked; invalid before the first */
};

} // namespace

extern "C" {

int32_t MedMethodMediaNameCompare(const void* a, const void* b) {
    return strcasecmp(static_cast<const MedMgrMediaO*>(a)->LogicalId,
                      static_cast<const MedMgrMediaO*>(b)->LogicalId);
}

// Orders segments and backup indexes in one sequence. Whatever is not an index is read as a
// segment, so entries of another type must not be passed in.
int32_t MedMethodSegmentPositionCompare(const void* a, const void* b) {
    auto position = [](const void* p) {
        return ObjCheckType(p, MEDMGR_BACKUP_INDEX_MAGIC)
                   ? static_cast<const MedMgrBackupIndexO*>(p)->Position
                   : static_cast<const MedMgrSegmentInfoO*>(p)->Position;
    };
    int32_t x = position(a), y = position(b);
    // Compares and does not subtract, so positions far apart cannot overflow. Positions 3 and 7
    // give -1.
    return x < y ? -1 : x > y ? 1 : 0;
}

int32_t MedMethodUserMayAccessGroup(MsgMessageO* message, MedMgrMediaO* record) {
    if (record == nullptr)
        return 0;
    // Media without a group are open to all users, and the auditor is not asked.
    if (record->Group[0] == '\0')
        return 1;
    hv::ScopedObject<void> cookie;
    // Without a logon on the channel there is no one to ask the auditor about, so grouped media
    // are refused.
    if (MedSendChannelAuth(cookie.out(), message) != 1 || cookie.p == nullptr) {
        ModuleTrace(6, 0, TRACE_NORMAL, "No channel logon: media of group '%s' refused", record->Group);
        return 0;
    }
    hv::ScopedObject<AudGetUserMediaInfoResponseO> info;
    info.p = userMediaInfo(cookie.p);
    return info.p != nullptr && listed(info.p, record->Group) ? 1 : 0;
}

int32_t MedMethodUserMayAccessMedia(MsgMessageO* message, MedMgrItemO* media) {
    if (media == nullptr || media->lKindBit != MEDMGR_KIND_MEDIA) {
        ModuleTrace(7, 0, TRACE_NORMAL, "Selected item is not a media item");
        return 0;
    }
    // Media without usable backups of the system are decided by status alone: blank media are free
    // to all, and the next three states each need a privilege of their own. These cases return at
    // once, so the group is not looked at. Any other status goes on to the media record and its
    // group.
    switch (media->lMediaStatus) {
    case MEDMGR_MEDIA_BLANK:
        return 1;
    case MEDMGR_MEDIA_BAD:
        return MedUtilCheckPrivilege(message, "BLANK_BAD_MEDIA") == 1 ? 1 : 0;
    case MEDMGR_MEDIA_OTHER:
        return MedUtilCheckPrivilege(message, "BLANK_OTHER_MEDIA") == 1 ? 1 : 0;
    case MEDMGR_MEDIA_ANSI:
        return MedUtilCheckPrivilege(message, "BLANK_ANSI_MEDIA") == 1 ? 1 : 0;
    default:
        break;
    }
    hv::ScopedObject<MedMgrMediaO> record;
    // No record means that the group cannot be determined, and access is refused.
    if (MedUtilGetMediaData(record.out(), media) != 1 || record.p == nullptr)
        return 0;
    return MedMethodUserMayAccessGroup(message, record.p);
}

// Builds the label of one media and adds its node as the context says. Returns 1 only when the
// node is in the tree; a record without a label gets none. The context's device map must be filled
// and located beforehand, as mediaNodes does.
int32_t MedMethodUserMediaNode(MedMediaTreeContext* c, MedMgrMediaO* record) {
    if (c == nullptr || record == nullptr || record->LogicalId[0] == '\0')
        return 0;
    std::string text = record->LogicalId;
    hv::ScopedObject<MedMgrBarcodeO> barcode;
    if (MediaDbFindBarcodeByMid(barcode.out(), &record->Mid) == 1 && barcode.p != nullptr &&
        barcode.p->Barcode != nullptr)
        text += std::string(" (") + barcode.p->Barcode + ")";
    // Foreign media get the prefix in place of the usage figures.
    if (record->NeedsToBeImported) {
        text = L("FOREIGN:", 1908) + text;
    } else if (record->SpaceUsed != -1 && record->SpaceUsed + record->SpaceLeft > 0) {
        char part[160];
        // Multiplied as a double, so a large byte count times 100 does not overflow an integer.
        // The cast cuts off the fraction: 1 used and 2 left give 33.
        long percent =
            long(double(record->SpaceUsed) * 100.0 / double(record->SpaceUsed + record->SpaceLeft));
        snprintf(part, sizeof part, " %ld%% %s", percent, L("used", 1909));
        text += part;
        if (record->SpaceLeft > 0) {
            char bytes[64];
            MedUtilFormatBytes(bytes, int32_t(sizeof bytes), record->SpaceLeft);
            snprintf(part, sizeof part, " %s %s", bytes, L("left", 1910));
            text += part;
        }
    }
    GuiTreeDataO* data = newNode(record->NodeType, text.c_str());
    if (data == nullptr)
        return 0;
    // This id is what matches and MedMethodReopenNode later use to recognise the media.
    data->object2 = ObjUniqueNewInternal(&record->Mid);
    TreeNodeO* device = nullptr;
    // 2 when the map knows a device node for this media, otherwise 0.
    data->integer = MedUtilMediaMapGetNode(&device, c->media, &record->Mid) == 1 && device != nullptr ? 2 : 0;
    TreeNodeO* node = nullptr;
    if (c->addAsChild) {
        void* object = data;
        // last is not moved on here, so media added one after another become siblings under the
        // same parent.
        node = c->last != nullptr ? TreePushItem(&object, c->last, TREE_LAST_CHILD) : nullptr;
        ObjRelease(&object);
        return node != nullptr ? 1 : 0;
    }
    node = addTop(c, data);
    if (node != nullptr)
        c->last = node;
    return node != nullptr ? 1 : 0;
}

/* MedMethodMediaBackupNode - one backup node for an entry that starts a new run of a backup */
static int32_t MedMethodMediaBackupNode(MedMediaBackupContext* c, void* e) {
    bool index = ObjCheckType(e, MEDMGR_BACKUP_INDEX_MAGIC);
    // Both kinds of entry name their backup, but in different structures, so the type has to be
    // known first.
    const UniqueT& backupId =
        index ? static_cast<MedMgrBackupIndexO*>(e)->BackupId : static_cast<MedMgrSegmentInfoO*>(e)->BackupId;
    // Entries that follow one another with the same backup share one node. The order A, A, B, A
    // gives three nodes: A, B and A again.
    if (UniqueEqual(&backupId, &c->last))
        return 0;
    hv::ScopedObject<MedMgrBackupRecordO> backup;
    // last is left as it is here, so with X expired the order A, X, A gives only one node for A.
    if (MedDbFindBackup(backup.out(), &backupId) != 1 || backup.p == nullptr)
        return 0; /* expired: the run goes on as before */
    GuiTreeDataO* data = newNode(MEDTREE_TYPE_BACKUP, hv::orNull(MedUtilBackupDescription(backup.p)));
    if (data == nullptr)
        return 0;
    // An index is kept as the whole object, with a reference added for the node; a segment is kept
    // by its id alone. backupItem and the actions on backup nodes rely on exactly these two forms.
    if (index) {
        data->object2 = e;
        ObjIncRefCount(e);
    } else {
        data->object2 = ObjUniqueNewInternal(&static_cast<MedMgrSegmentInfoO*>(e)->SegmentId);
    }
    void* object = data;
    TreeNodeO* node = TreePushItem(&object, c->mediaNode, TREE_LAST_CHILD);
    ObjRelease(&object);
    if (node != nullptr)
        TreeNodeOpen(node);
    c->last = backupId;
    return 1;
}

// Merges the segments and indexes of one media by position and adds a node for each run of a
// backup. Returns 1 when the media has entries, even if none of their backups is found, and 0 when
// it has none.
int32_t MedMethodAddMediaBackups(TreeNodeO* mediaNode, MedMgrMediaO* record) {
    if (mediaNode == nullptr || record == nullptr)
        return 0;
    hv::ScopedObject<ListO> segments, indexes;
    MedDbGetMediaSegments(segments.out(), &record->Mid);
    MedDbGetMediaBackupIndexes(indexes.out(), &record->Mid);
    // Holds plain pointers into the two lists, so segments and indexes must stay alive until the
    // walk below is done.
    std::vector<void*> entries;
    for (ListO* l : {segments.p, indexes.p})
        for (ListNodeO* n = l != nullptr ? l->first : nullptr; n != nullptr; n = n->next)
            entries.push_back(n->item);
    if (entries.empty())
        return 0;
    // Segments were put in first, so at equal positions the stable sort keeps them ahead of the
    // indexes.
    std::stable_sort(entries.begin(), entries.end(),
                     [](void* a, void* b) { return MedMethodSegmentPositionCompare(a, b) < 0; });
    MedMediaBackupContext c{mediaNode, {}};
    // Without this the first entry could be taken for the continuation of a run and get no node.
    UniqueInvalidate(&c.last);
    for (void* e : entries)
        MedMethodMediaBackupNode(&c, e);
    TreeNodeOpen(mediaNode);
    return 1;
}

// Returns 1 and hands the tree to the caller, or returns 0 with *out null when the auditor gave no
// usable answer. The tree holds only the top level: group nodes are left without their media.
int32_t MedMethodBuildUserMediaTree(TreeO** out, void* cookie) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    hv::ScopedObject<AudGetUserMediaInfoResponseO> info;
    info.p = userMediaInfo(cookie);
    if (info.p == nullptr)
        return 0;
    // Not filtered by the auditor's list: media without a group go to any user for whom the
    // auditor answered, as in MedMethodUserMayAccessGroup.
    Records ungrouped = collect([](MedMgrMediaO* m) { return m->Group[0] == '\0'; });
    hv::ScopedObject<ListO> groups;
    groups.p = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    MedDbGetMediaGroupList(groups.p);
    MedMediaTreeContext c{
        TreeNewFromPool(MemGetDefaultPoolId()), nullptr, nullptr, "", 0, MedUtilMediaMapNew()};
    for (ListNodeO* n = groups.p->first; n != nullptr; n = n->next) {
        const char* name = ObjGetString(n->item);
        // A group that the user is not listed for is left out altogether, so its name does not
        // show either.
        if (name == nullptr || !listed(info.p, name))
            continue;
        GuiTreeDataO* data = newNode(MEDTREE_TYPE_GROUP, name);
        if (data != nullptr)
            c.last = addTop(&c, data);
    }
    // addTop appends behind the last top-level node, so running this after the loop puts the
    // ungrouped media below the groups.
    mediaNodes(&c, ungrouped);
    release(ungrouped);
    ObjRelease(&c.media);
    *out = c.tree;
    return 1;
}

void MedMethodOpenMediaTree(MedMgrDoActionO*, MsgMessageO* message) {
    if (message == nullptr)
        return;
    // The user is known only through the logon of the channel, so a message that came another way
    // cannot be served.
    if (!MsgIsFromAChannel(message)) {
        replyError(message, "Open media request must be on a channel");
        return;
    }
    hv::ScopedObject<void> cookie;
    if (MedSendChannelAuth(cookie.out(), message) != 1 || cookie.p == nullptr) {
        replyError(message, "No auth cookie for channel");
        return;
    }
    hv::ScopedObject<TreeO> tree;
    if (MedMethodBuildUserMediaTree(tree.out(), cookie.p) != 1 || tree.p == nullptr) {
        replyError(message, "Failed to get root nodes for media tree");
        return;
    }
    hv::ScopedObject<PluginUpdateTreeO> update;
    if (!ObjCreate(update.out(), PluginUpdateTreeO, PLUGIN_UPDATE_TREE_MAGIC, PLUGIN_UPDATE_TREE_FORMAT,
                   MemGetDefaultPoolId()))
        return;
    update.p->action = 2;
    update.p->tree = tree.p;
    // The update object owns the tree from here on. Clearing the pointer keeps the scoped holder
    // from releasing it a second time.
    tree.p = nullptr;
    MedSendReply(message, PLUGIN_UPDATE_TREE_MSG, update.p);
}

// Follows the old node's path from the top: the parent is matched first, by recursion, and then
// the search runs among the children of that match. For TAPE1 under "Daily" it finds "Daily" at
// the top level and then TAPE1 below it. If a step on the path has no match the result is 0, and
// among several matches the first one wins.
int32_t MedMethodFindMatchingNode(TreeNodeO** out, TreeNodeO* oldNode, TreeO* newTree) {
    if (out == nullptr || oldNode == nullptr || newTree == nullptr)
        return 0;
    *out = nullptr;
    auto* old = static_cast<GuiTreeDataO*>(oldNode->object);
    if (!ObjCheckType(old, GUI_TREE_DATA_MAGIC))
        return 0;
    TreeNodeO* first = newTree->first;
    if (oldNode->parent != nullptr) {
        TreeNodeO* parent = nullptr;
        if (MedMethodFindMatchingNode(&parent, oldNode->parent, newTree) != 1 || parent == nullptr)
            return 0;
        first = parent->firstChild;
    }
    for (TreeNodeO* n = first; n != nullptr; n = n->next)
        if (matches(n, old)) {
            *out = n;
            return 1;
        }
    return 0;
}

// Fills the counterpart of a node that was open in the old tree. Returns 0 when there is nothing
// to do: the node was closed, has no match in the new tree, or is of a type without children to
// load.
int32_t MedMethodReopenNode(TreeO* newTree, TreeNodeO* oldNode) {
    auto* old = static_cast<GuiTreeDataO*>(oldNode != nullptr ? oldNode->object : nullptr);
    if (oldNode == nullptr || !oldNode->open || !ObjCheckType(old, GUI_TREE_DATA_MAGIC))
        return 0;
    TreeNodeO* match = nullptr;
    // A match that already has children has been filled before; filling it again would show them
    // twice.
    if (MedMethodFindMatchingNode(&match, oldNode, newTree) != 1 || match == nullptr ||
        match->firstChild != nullptr)
        return 0;
    // Only the id is taken from the old node. The record is read anew, so the backups shown are
    // those in the database now.
    if (isMediaType(old->view.value)) {
        auto* id = static_cast<ObjUniqueO*>(old->object2);
        if (!ObjCheckType(id, OBJ_UNIQUE_MAGIC))
            return 0;
        UniqueT mid{};
        memcpy(mid.bytes, id->id, sizeof mid.bytes);
        hv::ScopedObject<MedMgrMediaO> record;
        if (MedDbFindMedia(record.out(), &mid) != 1 || record.p == nullptr)
            return 0;
        return MedMethodAddMediaBackups(match, record.p);
    }
    if (old->view.value == MEDTREE_TYPE_GROUP) {
        openGroup(newTree, match);
        return 1;
    }
    return 0;
}

// Answers a client's old tree with a fresh one that has the same nodes open. From the first check
// after the null test, failures are answered too, with an empty body, so the client can tell them
// from a tree.
void MedMgrMediaTreeCheck(MsgMessageO* message) {
    if (message == nullptr)
        return;
    auto fail = [message](const char* reason) {
        ModuleTrace(8, 0, TRACE_NORMAL, "%s", reason);
        MedSendReply(message, MMGR_MEDIA_TREE_CHECK_REPLY_MSG, nullptr);
    };
    if (!ObjCheckType(message->body, TREE_MAGIC))
        return fail("Invalid MediaTreeCheck message");
    if (!MsgIsFromAChannel(message))
        return fail("Message must be from a channel");
    hv::ScopedObject<void> cookie;
    if (MedSendChannelAuth(cookie.out(), message) != 1 || cookie.p == nullptr)
        return fail("Failed to get channel auth");
    hv::ScopedObject<TreeO> tree;
    if (MedMethodBuildUserMediaTree(tree.out(), cookie.p) != 1 || tree.p == nullptr)
        return fail("Failed to get root nodes for media tree check");
    // The old tree is only read, as the list of what was open. The nodes that go out come from the
    // new tree, so groups the user may no longer see are gone.
    reopen(tree.p, static_cast<TreeO*>(message->body)->first);
    MedSendReply(message, MMGR_MEDIA_TREE_CHECK_REPLY_MSG, tree.p);
}

// Strikes one reported item off the scan of a library and finishes the scan when no item is left.
// With three items queued, the first two notices return early and the third raises the event.
void MedMgrHandleLibMediaScan(MsgMessageO* message) {
    auto* notice = static_cast<MedMgrLibMediaScanO*>(message != nullptr ? message->body : nullptr);
    TreeNodeO* library = nullptr;
    if (!ObjCheckType(notice, MEDMGR_LIB_MEDIA_SCAN_MAGIC) ||
        MedUtilGetLibraryNodeFromLibraryName(&library, hv::orNull(notice->library)) != 1 ||
        library == nullptr)
        return;
    MedMgrItemO* item = MedDevTreeItem(library);
    auto* scan = static_cast<MedMgrLibScanContextO*>(
        MedUtilExtension(item->oExtensions, MEDMGR_LIB_SCAN_CONTEXT_MAGIC));
    // A notice left over from an earlier scan carries another id. Without this test it could
    // strike an item off the scan that is running now.
    if (scan == nullptr || !UniqueEqual(&scan->scanId, &notice->scanId)) {
        ModuleTrace(9, 0, TRACE_NORMAL, "Scan notice of another scan of '%s' ignored",
                    hv::orNull(notice->library));
        return;
    }
    for (ListNodeO* n = scan->items != nullptr ? scan->items->first : nullptr; n != nullptr; n = n->next) {
        if (ObjCheckType(n->item, OBJ_UNIQUE_MAGIC) &&
            memcmp(static_cast<ObjUniqueO*>(n->item)->id, notice->itemId.bytes,
                   sizeof notice->itemId.bytes) == 0) {
            ListRemoveItem(n);
            // The node is gone after the removal, so the loop must not go on to read its next
            // pointer.
            break;
        }
    }
    if (scan->items != nullptr && scan->items->count > 0)
        return;
    char text[512];
    // Uses the number queued at the start, since the list itself is empty by now.
    snprintf(text, sizeof text, L("Scan of library %s (%ld media items) has completed.", 0),
             hv::orNull(scan->library), long(scan->queued));
    ModuleTrace(10, 0, TRACE_NORMAL, "%s", text);
    AudRaiseEventWithMsg("Library scan completed", "Device", text);
    // Taking the context off the library comes last, because the text above still reads from it.
    // Later notices for this scan then find no context and are ignored.
    for (ListNodeO* n = item->oExtensions->first; n != nullptr; n = n->next)
        if (n->item == scan) {
            ListRemoveItem(n);
            break;
        }
}

} /* extern "C" */
