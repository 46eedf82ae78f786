/*
 * NAME
 *      jobmgrrequests - what a running plug-in asks its job manager for: job data, selections,
 *      instance data, and the indexes of stored backups and of an incremental's base
 *
 * SYNOPSIS
 *      int32_t JobMgrSetPluginState(MsgMessageO* message, void* cookie);        1502
 *      int32_t JobMgrSelectionTree(MsgMessageO* message, void* cookie);         1503 -> 1504
 *      int32_t JobMgrPluginOptions(MsgMessageO* message, void* cookie);         1513 -> 1514
 *      int32_t JobMgrTargetClient(MsgMessageO* message, void* cookie);          1584 -> 1585
 *      int32_t JobMgrPolicyName(MsgMessageO* message, void* cookie);            1587 -> 1588
 *      int32_t JobMgrTitle(MsgMessageO* message, void* cookie);                 1566 -> 1567
 *      int32_t JobMgrSessionId(MsgMessageO* message, void* cookie);             1580 -> 1581
 *      int32_t JobMgrInstructions(MsgMessageO* message, void* cookie);          1582 -> 1583
 *      int32_t JobMgrChangePlugin(MsgMessageO* message, void* cookie);          1562 -> 1563
 *      int32_t JobMgrFailStoppedJobs(MsgMessageO* message, void* cookie);       1559 -> 1434
 *      int32_t JobMgrRequestInstanceData(MsgMessageO* message, void* cookie);   1523 -> 1430
 *      int32_t JobMgrInstanceData(MsgMessageO* message, void* cookie);          1431 -> 1524
 *      int32_t JobMgrAddBackupId(MsgMessageO* message, void* cookie);           1564 -> 1565
 *      int32_t JobMgrBackupList(MsgMessageO* message, void* cookie);            1528 -> 1529
 *      int32_t JobMgrStreamsForBackup(MsgMessageO* message, void* cookie);      1526 -> 6224
 *      int32_t JobMgrBackupRecordReply(MsgMessageO* message, void* cookie);     6225 -> 1527
 *      int32_t JobMgrIndexXferRequest(MsgMessageO* message, void* cookie);      1510 -> 6210
 *      int32_t JobMgrBackupFileReturn(MsgMessageO* message, void* cookie);      6211 -> transfer, 1511
 *      int32_t JobMgrIncrIndexRequest(MsgMessageO* message, void* cookie);      1519 -> 6220
 *      int32_t JobMgrIncrInfoRequest(MsgMessageO* message, void* cookie);       1591 -> 6220
 *      int32_t JobMgrIncrIndexInfo(MsgMessageO* message, void* cookie);         6221 -> transfer,
 * 1511/1504/1592
 *
 * DESCRIPTION
 *      Requests are served only for this job's children (by process address or a channel to
 *      one); anything else is traced and dropped. Answers of the scheduler and the media
 *      manager are routed by what they echo (the plug-in's address, or an INDEX_CONTEXT or the
 *      request message held as a plug-in cookie); no table of pending requests is kept.
 *
 *      An index of a stored backup is sent only for a backup this job may read: one in the
 *      current plug-in's restore selection, this job's own (listed or registered), or the
 *      base the media manager named for one of its incrementals. A filtered request copies,
 *      into a new index, the ancestors of the requested node (when asked) and the node with
 *      everything below it (when asked); the new file is removed once it has been sent.
 *
 *      Index failures never end the job: they go back to the plug-in as an error text, are
 *      logged, and offline or undecompressable indexes raise auditor events. Only a restore
 *      latest whose request cannot reach the media manager ends it.
 */
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "auditor/audevent.h"
#include "core/list.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeconv.h"
#include "core/timeout.h"
#include "core/tree.h"
#include "core/unique.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "jobs/jobrecord.h"
#include "messages/jobfetch.h"
#include "messages/msgmed.h"
#include "messages/msgtypes.h"
#include "plugin/backindxmap.h"
#include "plugin/backindxpack.h"
#include "plugin/backindxread.h"
#include "plugin/plgfilexfer.h"
#include "plugin/plggui.h"
#include "plugin/plgjobmedia.h"
#include "plugin/plgjobmgr.h"
#include "plugin/plgpath.h"
#include "scheduler/schedgui.h"

#include "jobmgr.h"

// Serves a plug-in's requests for job data and backup indexes, and relays the answers the
// scheduler and media manager send later. Simple requests are answered in one call from the job's
// globals. An index request instead keeps its state in a counted object whose cookie goes out with
// the request; redeeming the cookie gives back one reference, which the redeemer must drop. A
// transfer adds a further step, with the peer allowed before the send and disallowed once it ends.
// Between messages, gSendings tracks the sends of stored indexes and gBaseBackups the bases that
// mayRead accepts.
HV_TRACE_MODULE("JOBMGR")

using hv::ScopedObject;

extern "C" {
// Stays 0 until JobMgrChangePlugin receives a job id among the extensions of its message.
int32_t glChangedJobId = 0;
}

namespace {

// Upper bound on how long backDoorRecord holds up the index request that called it.
constexpr int32_t kBackDoorSeconds = 30;

// Adds a reference for a field or holder that will release it later. Null in gives null out, and
// so does a failed count.
template <typename T> T* hold(T* object) {
    return object != nullptr && ObjIncRefCount(object) == 1 ? object : nullptr;
}

// Looks a text up by its id, with the English wording passed along. The ids belong to the place of
// use, not to the wording: "Failed to read backup index" is 520 for a stored backup and 545 for an
// incremental's base.
const char* word(const char* text, int32_t id) {
    return LocaleGetStaticString(text, id);
}

// Null when the job has no session id, and handed on as such to the log and the send service.
const UniqueT* session() {
    return goSessionId != nullptr ? ObjGetUnique(goSessionId) : nullptr;
}

// The list node's item is untyped, so its magic is checked. No current plug-in and an item of
// another type both give null; otherwise the pointer is borrowed from the node.
PluginDescriptionO* currentPlugin() {
    auto* plugin =
        goCurrentPlugin != nullptr ? static_cast<PluginDescriptionO*>(goCurrentPlugin->item) : nullptr;
    return ObjCheckType(plugin, PLUGIN_DESCRIPTION_MAGIC) ? plugin : nullptr;
}

// No current plug-in means no tree, and the selection handlers then send a null body.
TreeO* selectionTree() {
    PluginDescriptionO* plugin = currentPlugin();
    return plugin != nullptr ? plugin->tree : nullptr;
}

/* fromChild - whether the request came from a child of this job; traced when not */
bool fromChild(MsgMessageO* message, const char* what) {
    if (JobMgrFindChild(message->source) != nullptr)
        return true;
    ModuleTrace(800, 1, TRACE_ALWAYS, "%s request from a process that is not a plugin of this job, dropped",
                what);
    return false;
}

// A null text sends a null body while "" sends an empty string object. JobMgrPolicyName relies on
// the difference.
void replyText(MsgMessageO* message, int32_t type, const char* text) {
    ScopedObject<ObjStringO> body(text != nullptr ? ObjStringNew(text) : nullptr);
    MsgSendReply(message, type, body.p);
}

void replyBoolean(MsgMessageO* message, int32_t type, bool value) {
    ScopedObject<ObjBooleanO> body(ObjBooleanNew(value ? 1 : 0));
    MsgSendReply(message, type, body.p);
}

// Returns the first item with the magic, borrowed from the list; later ones of the same type are
// ignored, and a null list gives null. The compiler cannot check the cast, so T must be the type
// that belongs to the magic.
template <typename T> T* extensionOf(ListO* list, uint32_t magic) {
    for (ListNodeO* n = list != nullptr ? list->first : nullptr; n != nullptr; n = n->next)
        if (ObjCheckType(n->item, magic))
            return static_cast<T*>(n->item);
    return nullptr;
}

/* ---- Backup nodes of the restore selection ---- */

BrowseBackupInfoO* backupInfoOf(TreeNodeO* node) {
    // A node counts as a backup only if three checks agree: its object is tree data, the view
    // value is the backup node type, and object2 is backup information. The client and plug-in
    // levels of the restore tree therefore give null.
    auto* data = static_cast<GuiTreeDataO*>(node->object);
    if (!ObjCheckType(data, GUI_TREE_DATA_MAGIC) || data->view.value != JOB_BACKUP_NODE_TYPE)
        return nullptr;
    auto* info = static_cast<BrowseBackupInfoO*>(data->object2);
    return ObjCheckType(info, BROWSE_BACKUP_INFO_MAGIC) ? info : nullptr;
}

/* backupNode - the first top-level backup node of the tree, or null */
TreeNodeO* backupNode(TreeO* tree) {
    // Looks at top-level siblings only. A tree that holds its backups further down gives null
    // here, although selects would find them.
    for (TreeNodeO* n = tree != nullptr ? tree->first : nullptr; n != nullptr; n = n->next)
        if (backupInfoOf(n) != nullptr)
            return n;
    return nullptr;
}

BrowseBackupInfoExtO* latestExtension(BrowseBackupInfoO* info) {
    // The extension hangs two steps away: object1 is a list, and that list's cookie is a second
    // list in which the extension is searched. Anything else in either place means the backup has
    // no restore-latest data.
    auto* map = static_cast<ListO*>(info->object1);
    if (!ObjCheckType(map, LIST_MAGIC))
        return nullptr;
    return extensionOf<BrowseBackupInfoExtO>(static_cast<ListO*>(map->cookie), BROWSE_BACKUP_INFO_EXT_MAGIC);
}

// Compares by id, not by object, and skips items of other types. A null list holds nothing.
bool listed(const ListO* list, const UniqueT* id) {
    for (ListNodeO* n = list != nullptr ? list->first : nullptr; n != nullptr; n = n->next)
        if (ObjCheckType(n->item, OBJ_UNIQUE_MAGIC) && UniqueEqual(ObjGetUnique(n->item), id))
            return true;
    return false;
}

// Made on first use and not emptied here. It is what lets a plug-in fetch the index of a base that
// is neither selected nor written by this job.
ListO* gBaseBackups = nullptr; /* OBJ_UNIQUE: the incremental bases the media manager named */

// An id already in the list is not added again, so repeated incrementals on one base leave a
// single entry. If the list or the item cannot be made, the base goes unrecorded.
void noteBase(const UniqueT* id) {
    if (gBaseBackups == nullptr)
        gBaseBackups = ListNewFromPool(0, MemGetDefaultPoolId());
    ScopedObject<ObjUniqueO> item(ObjUniqueNewInternal(id));
    if (gBaseBackups != nullptr && item.p != nullptr && !listed(gBaseBackups, id))
        ListAddLastItem(gBaseBackups, item.p);
}

/* selects - whether a backup node of the id is among the nodes or below them: the restore
 * screen's tree holds its backups under their client and plug-in */
bool selects(TreeNodeO* first, const UniqueT* id) {
    // Goes depth first, testing a node and then its children. A backup under client and plug-in,
    // for example, is reached in the third nested call.
    for (TreeNodeO* n = first; n != nullptr; n = n->next) {
        if (BrowseBackupInfoO* info = backupInfoOf(n); info != nullptr && UniqueEqual(&info->backupId, id))
            return true;
        // A backup node with another id is not entered; the search moves on to its next sibling.
        // Only nodes that are not backups are opened.
        if (backupInfoOf(n) == nullptr && selects(n->firstChild, id))
            return true;
    }
    return false;
}

/* mayRead - whether the job may be sent the index of the backup */
bool mayRead(const UniqueT* id) {
    // One source holding the id is enough. The selection is searched at all depths here, unlike in
    // backupNode.
    if (selects(selectionTree() != nullptr ? selectionTree()->first : nullptr, id))
        return true;
    if (listed(goBackupsWritten, id) || listed(gBaseBackups, id))
        return true;
    // The contexts need their own loop because their items are contexts with an id inside, not the
    // id objects that listed compares.
    for (ListNodeO* n = goBackupContexts != nullptr ? goBackupContexts->first : nullptr; n != nullptr;
         n = n->next)
        if (UniqueEqual(&static_cast<JobMgrBackupContextO*>(n->item)->backupId, id))
            return true;
    return false;
}

/* ---- Index contexts and cookies ---- */

JobMgrIndexContextO* newIndexContext(MsgAddressO* plugin, const char* destination, const char* setName,
                                     int32_t mode, void* echo) {
    // The address and the echo are held because they are needed when the answer comes, after the
    // request's handler has returned. The mode tells JobMgrIncrIndexInfo which kind of answer to
    // give. The caller owns the returned context.
    auto* context = jobMgrMake<JobMgrIndexContextO>(INDEX_CONTEXT_MAGIC, INDEX_CONTEXT_FORMAT);
    if (context == nullptr)
        return nullptr;
    context->plugin = hold(plugin);
    JobMgrSetText(&context->destination, destination);
    JobMgrSetText(&context->setName, setName);
    context->mode = mode;
    context->echo = hold(echo);
    return context;
}

/* sendIncrIndexRequest - 6220 with the context as cookie; whether it went */
bool sendIncrIndexRequest(JobMgrIndexContextO* context, int32_t jobId, const char* setName, int32_t fullOnly,
                          const char* client) {
    // The cookie has its own reference to the context, so the caller's holder may drop the context
    // as soon as this returns. On false the plug-in has been told nothing yet; reporting the
    // failure is up to the caller.
    ScopedObject<MedMgrIncrIndexRequestV2O> body(jobMgrMake<MedMgrIncrIndexRequestV2O>(
        MEDMGR_INCR_INDEX_REQUEST_V2_MAGIC, MEDMGR_INCR_INDEX_REQUEST_V2_FORMAT));
    ObjIntegerO* cookie = nullptr;
    if (body.p == nullptr || goMediaManager == nullptr || !PlgCookieFromObject(&cookie, context))
        return false;
    body.p->jobId = jobId;
    JobMgrSetText(&body.p->backupSet, setName);
    body.p->fullOnly = fullOnly ? 1 : 0;
    JobMgrSetText(&body.p->client, client);
    body.p->context = cookie;
    if (MsgSendObject(goMediaManager, MMGR_INCR_INDEX_REQUEST_MSG, body.p))
        return true;
    // No answer will redeem the cookie now, so it is redeemed here to get its reference back and
    // drop it.
    void* back = nullptr;
    if (PlgCookieToObject(&back, cookie))
        ObjRelease(&back);
    return false;
}

/* sendXferReply - BACKUP_INDEX_XFER_RESPONSE to the address */
void sendXferReply(MsgAddressO* to, bool success, const char* text, void* echo, ListO* map) {
    // Used where the reply goes to an address rather than to a request message; replyToRequest
    // does the same for a kept message. Only incrementalSent passes a map, the other callers pass
    // null.
    ScopedObject<BackupIndexXferResponseO> body(jobMgrMake<BackupIndexXferResponseO>(
        BACKUP_INDEX_XFER_RESPONSE_MAGIC, BACKUP_INDEX_XFER_RESPONSE_FORMAT));
    if (body.p == nullptr || to == nullptr)
        return;
    body.p->success = success ? 1 : 0;
    JobMgrSetText(&body.p->text, text);
    body.p->first = hold(echo);
    body.p->second = hold(map);
    if (!success)
        ModuleTrace(801, 0, TRACE_NORMAL, "Error getting index: %s", text != nullptr ? text : "");
    MsgSendObject(to, JMGR_INDEX_XFER_REPLY_MSG, body.p);
}

// The tree is sent as it stands, null included. This is the delayed form of the reply
// JobMgrSelectionTree otherwise makes itself.
void replySelectionTree(MsgAddressO* to) {
    MsgSendObject(to, JMGR_SELECTION_TREE_MSG, selectionTree());
}

/* sendFailureNotes - the traces, events and log records of an index that could not be sent */
void sendFailureNotes(int32_t code) {
    // Code 2 is the send's report of too little disk space to unpack the index, and it is the only
    // one to raise an event here. Code 4, an offline index, is dealt with by the callers before
    // they get this far.
    ModuleTrace(802, 1, TRACE_ALWAYS, "Failed to initiate index transfer to plugin");
    if (code == 2) {
        ModuleTrace(803, 1, TRACE_ALWAYS, "Index decompression failure!");
        AudRaiseEventWithMsg("Index decompression failure", "Media Database",
                             "Insufficient free disk space for index decompression");
        LogMessage(100035, 96, session(), "Insufficient free disk space for index decompression");
    } else {
        LogMessage(100036, 96, session(), "Failed to read backup index");
    }
}

// Raised for stored indexes and for incremental bases alike; each caller first logs under its own
// number.
void offlineEvent() {
    AudRaiseEventWithMsg("Index read failure", "Media Database",
                         "Job attempted to read offline backup index");
}

/* ---- Index of a stored backup ---- */

/* A transfer to the plug-in in progress: the request it answers and the file it removes. */
struct Sending {
    // Held until the transfer ends, because the reply, the peer address and the echo are all taken
    // from it.
    MsgMessageO* request = nullptr; /* one reference */
    std::string removeAfter;        /* a filtered copy, or "" */
    // Equals the integer tag given to the transfer, by which the completion finds this entry.
    int32_t number = 0;
};

// Used on arriving messages and on requests redeemed from a cookie. The result is borrowed from
// the message and valid only while the message is held.
BackupIndexXferRequestO* xferBody(MsgMessageO* request) {
    auto* body = static_cast<BackupIndexXferRequestO*>(request->body);
    return ObjCheckType(body, BACKUP_INDEX_XFER_REQUEST_MAGIC) ? body : nullptr;
}

void replyToRequest(MsgMessageO* request, bool success, const char* text) {
    // The echo is the request's second field, given back in the reply's first. A body of another
    // type costs only the echo, not the reply.
    BackupIndexXferRequestO* body = xferBody(request);
    ScopedObject<BackupIndexXferResponseO> out(jobMgrMake<BackupIndexXferResponseO>(
        BACKUP_INDEX_XFER_RESPONSE_MAGIC, BACKUP_INDEX_XFER_RESPONSE_FORMAT));
    if (out.p == nullptr)
        return;
    out.p->success = success ? 1 : 0;
    JobMgrSetText(&out.p->text, text);
    out.p->first = body != nullptr ? hold(body->second) : nullptr;
    MsgSendReply(request, JMGR_INDEX_XFER_REPLY_MSG, out.p);
}

// Takes over the entry, which the caller has already removed from gSendings, and deletes it. The
// reply and the peer address both need the request, so its release comes after them. For a whole
// index removeAfter is "", which keeps the media manager's own file from being unlinked.
void finishSending(Sending* sending, bool success) {
    replyToRequest(sending->request, success, success ? nullptr : word("File transfer failed", 525));
    PlgFileXferDisallowPeer(sending->request->source);
    if (!sending->removeAfter.empty())
        unlink(sending->removeAfter.c_str());
    ObjRelease(&sending->request);
    delete sending;
}

/* The sends in progress, found by the number each completion is given. */
std::vector<Sending*> gSendings;
// Raised before each use, so the first transfer is number 1. Because a number and not a pointer
// goes to the transfer, a completion whose entry is gone finds nothing and does nothing.
int32_t gSendingNumber = 0;

// Completion of both kinds of send. Zero bytes or more is success: 0 gives a good reply, -1 gives
// "File transfer failed".
void indexSent(MsgAddressO*, int32_t bytes, void* argument) {
    for (auto at = gSendings.begin(); at != gSendings.end(); ++at)
        if ((*at)->number == ObjGetInteger(argument)) {
            Sending* sending = *at;
            // Taken out before finishSending deletes the entry, so the list is not left with a
            // dead pointer. The erase also invalidates the iterator, which is why the loop ends
            // right after.
            gSendings.erase(at);
            finishSending(sending, bytes >= 0);
            return;
        }
}

// Turns the file transfer's status into the byte count that indexSent expects: status 1 becomes 0,
// any other becomes -1. The second argument is not used.
void filteredSent(int32_t status, int32_t, void* cookie) {
    indexSent(nullptr, status == 1 ? 0 : -1, cookie);
}

/* componentOf - a path component of the request's list (PATH_COMPONENT, or a plain name) */
ScopedObject<PathComponentO> componentOf(void* item) {
    // The result owns a reference in both cases: an added one for a ready component, the new
    // object's for one made from a name. An item of neither type gives an empty holder, which
    // filterIndex takes as not found.
    if (ObjCheckType(item, PATH_COMPONENT_MAGIC))
        return ScopedObject<PathComponentO>(hold(static_cast<PathComponentO*>(item)));
    PathComponentO* made = nullptr;
    if (ObjCheckType(item, OBJ_STRING_MAGIC))
        PathComponentCreate(&made, ObjGetString(item), 0);
    return ScopedObject<PathComponentO>(made);
}

// Serves the traces only; an item of neither type reads as "".
const char* componentName(void* item) {
    if (ObjCheckType(item, PATH_COMPONENT_MAGIC))
        return static_cast<PathComponentO*>(item)->name;
    return ObjCheckType(item, OBJ_STRING_MAGIC) ? ObjGetString(item) : "";
}

/* filterIndex - the new index of the request's part of the index at path; its file, or "" with
 * the error text set */
std::string filterIndex(const char* path, BackupIndexXferRequestO* request, const char** error) {
    // Walks the cursor along the requested path one component at a time, copying into the new
    // index on the way. For the path a, b, c, flag2 copies a and b, and flag3 then copies c and
    // what lies below it; with flag3 alone only c and below go in.
    ModuleTrace(804, 0, TRACE_NORMAL, "Create a cursor");
    BackupIndexCursorO* cursor = nullptr;
    if (BackupIndexCursorCreate(&cursor, path, nullptr) != 1) {
        ModuleTrace(805, 1, TRACE_ALWAYS, "Failed to read index");
        *error = word("Unable to read index - corrupted?", 523);
        return "";
    }
    ModuleTrace(806, 0, TRACE_NORMAL, "Create a write cursor");
    BackupIndexO* out = nullptr;
    if (BackupIndexCursorCreateWriteIndex(&out, cursor) != 1) {
        ModuleTrace(807, 1, TRACE_ALWAYS, "Failed to create write cursor");
        *error = word("Unable to create index file", 522);
        // The cursor is already open at this point, so this way out has to release it as well.
        BackupIndexCursorRelease(&cursor);
        return "";
    }
    auto* components = static_cast<ListO*>(request->first);
    ModuleTrace(808, 0, TRACE_NORMAL, "Look for ancestors %p, ancestores %s, decendents %s",
                static_cast<void*>(components), request->flag2 ? "TRUE" : "FALSE",
                request->flag3 ? "TRUE" : "FALSE");
    // A null or empty path cannot be located, so it ends the same way as a component that does not
    // match.
    bool found = ObjCheckType(components, LIST_MAGIC) && components->first != nullptr;
    for (ListNodeO* n = found ? components->first : nullptr; n != nullptr; n = n->next) {
        ModuleTrace(809, 0, TRACE_NORMAL, "Look for ancestor '%s'", componentName(n->item));
        ScopedObject<PathComponentO> component = componentOf(n->item);
        // The first component without a match ends the walk, whatever has been copied so far. The
        // partly filled file is then unlinked below.
        if (component.p == nullptr || BackupIndexCursorFindComponent(cursor, component.p) != 1) {
            found = false;
            break;
        }
        ModuleTrace(810, 0, TRACE_NORMAL, "Matched '%s'", componentName(n->item));
        // The last component is left out because the flag3 step adds it; copying it here too would
        // enter it twice.
        if (request->flag2 && n->next != nullptr) {
            ModuleTrace(811, 0, TRACE_NORMAL, "Add ancestor");
            BackupIndexCursorCopyEntry(cursor, out);
        }
    }
    // The name is copied while the index object still exists, as it is needed after the release
    // below.
    std::string made = BackupIndexPathname(out) != nullptr ? BackupIndexPathname(out) : "";
    if (!found) {
        ModuleTrace(812, 1, TRACE_ALWAYS, "Failed to locate request path");
        *error = word("Unable to locate request path", 521);
    } else if (request->flag3) {
        ModuleTrace(813, 0, TRACE_NORMAL, "Add node");
        BackupIndexCursorCopyEntry(cursor, out);
        BackupIndexCursorOutputDecendents(cursor, out);
    }
    BackupIndexClose(out);
    BackupIndexRelease(&out);
    BackupIndexCursorRelease(&cursor);
    if (!found) {
        if (!made.empty())
            unlink(made.c_str());
        return "";
    }
    return made;
}

/* backDoorRecord - the record of the backup, asked of the media manager while the request waits */
void backDoorRecord(MsgMessageO* message, const UniqueT* backupId) {
    // Goes on only if four things hold: no top-level backup node is selected, the sender has a
    // backup context, that context has no record yet, and there is a media manager. Once a record
    // is kept, later index requests skip the wait. The caller gets no result because the index
    // request continues either way.
    JobMgrBackupContextO* context = JobMgrGetBackupContext(message);
    if (backupNode(selectionTree()) != nullptr || context == nullptr || context->record != nullptr ||
        goMediaManager == nullptr)
        return;
    ScopedObject<MedMgrGetBackupRecordO> body(
        jobMgrMake<MedMgrGetBackupRecordO>(MEDMGR_GET_BACKUP_RECORD_MAGIC, MEDMGR_GET_BACKUP_RECORD_FORMAT));
    if (body.p == nullptr)
        return;
    body.p->id = ObjUniqueNewInternal(backupId);
    MsgMessageO* answer = nullptr;
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, kBackDoorSeconds, 0);
    // The wait is entered only when the request went out; otherwise the answer is still null and
    // the failure is traced below.
    if (MsgSendObject(goMediaManager, MMGR_GET_BACKUP_RECORD_MSG, body.p))
        MsgWaitMessageWithTimeout(&answer, goMediaManager, MMGR_BACKUP_RECORD_MSG, limit);
    ObjRelease(&limit);
    auto* got = answer != nullptr ? static_cast<MedMgrGotBackupRecordO*>(answer->body) : nullptr;
    if (ObjCheckType(got, MEDMGR_GOT_BACKUP_RECORD_MAGIC) &&
        ObjCheckType(got->record, MEDMGR_BACKUP_RECORD_MAGIC)) {
        ModuleTrace(814, 0, TRACE_NORMAL, "Got back door backup request");
        // The record hangs on the answer, so the context takes its own reference before the answer
        // is released.
        context->record = hold(got->record);
    } else {
        ModuleTrace(815, 1, TRACE_ALWAYS, "Failed to get Backup Record by back door");
    }
    ObjRelease(&answer);
}

/* startSending - the whole index sent with the send service; false with the error set */
bool sendWhole(MsgMessageO* request, const char* path, const char** error) {
    // Sends the media manager's file as it is. True means the transfer has started and the reply
    // is left to indexSent; false means the caller must reply with the error text.
    BackupIndexXferRequestO* body = xferBody(request);
    auto* sending = new Sending{hold(request), "", ++gSendingNumber};
    ScopedObject<ObjIntegerO> tag(ObjIntegerNew(sending->number));
    // Listed before the send starts, so that the completion can find the entry by its number.
    gSendings.push_back(sending);
    int32_t code = BackupIndexFileSend(request->source, body->path, path, indexSent, tag.p, session());
    if (code == 1) {
        ModuleTrace(816, 0, TRACE_NORMAL, "Successfully initiated index transfer");
        return true;
    }
    // The send did not start, so the entry, expected to be the last one still, is taken out and
    // its request reference dropped.
    gSendings.pop_back();
    ObjRelease(&sending->request);
    delete sending;
    // An offline index has its own log number and event; the other codes go to sendFailureNotes.
    if (code == 4) {
        LogMessage(100551, 96, session(), "Attempted to read offline backup index");
        offlineEvent();
        *error = word("Unable to read index - index is offline", 519);
    } else {
        sendFailureNotes(code);
        *error = word("Failed to read backup index", 520);
    }
    return false;
}

// Sends the copy made by filterIndex rather than the media manager's file. The copy belongs to
// this job: finishSending removes it after a started transfer, and the failure path below removes
// it when none started.
bool sendFiltered(MsgMessageO* request, const char* path, const char** error) {
    BackupIndexXferRequestO* body = xferBody(request);
    std::string made = filterIndex(path, body, error);
    if (made.empty())
        return false;
    auto* sending = new Sending{hold(request), made, ++gSendingNumber};
    ScopedObject<ObjIntegerO> tag(ObjIntegerNew(sending->number));
    gSendings.push_back(sending);
    if (PlgFileXferRequest(request->source, "PUT", body->path, made.c_str(), filteredSent, tag.p) == 1)
        return true;
    gSendings.pop_back();
    ObjRelease(&sending->request);
    delete sending;
    unlink(made.c_str());
    *error = word("File transfer failed", 525);
    return false;
}

/* ---- Answers of the media manager for incrementals ---- */

std::string backupDescription(const MedMgrBackupRecordO* record) {
    std::string tag;
    if (record->tag != nullptr && record->tag[0] != '\0' && strncmp(record->tag, "TODO", 4) != 0)
        tag = std::string(" - ") + record->tag;
    char date[64] = "";
    TimeToNiceDateString(date, int32_t(sizeof date), record->date);
    char text[1024];
    snprintf(text, sizeof text, "%s%s (%s %ld) %s", record->jobName != nullptr ? record->jobName : "",
             tag.c_str(), word("Saveset", 543), long(record->id), date);
    return text;
}

void restoreLatestFound(JobMgrIndexContextO* context, MedMgrIncrIndexInfoO* info) {
    // Changes the selected backup node in the tree itself, so the tree sent afterwards names the
    // backup just found. If none was found the node stays as it was. The tree goes out in both
    // cases, since the plug-in is still waiting for the reply.
    auto* record = static_cast<MedMgrBackupRecordO*>(info->record);
    TreeNodeO* node = backupNode(selectionTree());
    BrowseBackupInfoO* entry = node != nullptr ? backupInfoOf(node) : nullptr;
    if (info->found && ObjCheckType(record, MEDMGR_BACKUP_RECORD_MAGIC) && entry != nullptr) {
        entry->backupId = record->backupId;
        // This lets go of the list in which latestExtension found the restore-latest data. The set
        // name logged below therefore comes from the context, not from the extension.
        ObjRelease(&entry->object1);
        entry->object1 = hold(record->streamMap);
        std::string description = backupDescription(record);
        // A set name in the context means the search was for a set; without one the log names the
        // job id of the record found.
        if (context->setName != nullptr && context->setName[0] != '\0')
            LogMessage(100556, 48, session(),
                       "Restoring data from latest backup of set '%s' on client '%s': \"%s\"",
                       context->setName, entry->text2 != nullptr ? entry->text2 : "", description.c_str());
        else
            LogMessage(100557, 48, session(), "Restoring data from latest backup of job id %ld: \"%s\"",
                       long(record->jobId), description.c_str());
    }
    replySelectionTree(context->plugin);
}

void incrementalSent(MsgAddressO*, int32_t bytes, void* argument) {
    // Redeeming the cookie hands over the reference that incrementalFound gave it, and the holder
    // drops it on return. The context has to last until then, since the reply takes its address,
    // echo and stream map.
    void* object = nullptr;
    if (!PlgCookieToObject(&object, static_cast<ObjIntegerO*>(argument)))
        return;
    ScopedObject<JobMgrIndexContextO> context(static_cast<JobMgrIndexContextO*>(object));
    ModuleTrace(817, 0, TRACE_NORMAL, "Finished transferring incremental index");
    PlgFileXferDisallowPeer(context.p->plugin);
    sendXferReply(context.p->plugin, bytes >= 0,
                  bytes >= 0 ? nullptr : word("Error transferring index file", 542), context.p->echo,
                  context.p->streamMap);
}

void incrementalFound(JobMgrIndexContextO* context, MedMgrIncrIndexInfoO* info) {
    // The peer is allowed before the send. incrementalSent withdraws this when a started transfer
    // ends, and the paths below that send an error withdraw it themselves.
    PlgFileXferAllowPeer(context->plugin);
    auto* record = static_cast<MedMgrBackupRecordO*>(info->record);
    if (!info->found || !ObjCheckType(record, MEDMGR_BACKUP_RECORD_MAGIC)) {
        PlgFileXferDisallowPeer(context->plugin);
        sendXferReply(context->plugin, false, word("No suitable backup to base incremental on", 546),
                      context->echo, nullptr);
        return;
    }
    // Noted before the send, so that the plug-in may also ask for this backup's index by id, which
    // mayRead could otherwise refuse.
    noteBase(&record->backupId);
    ObjRelease(&context->streamMap);
    // Kept for incrementalSent, which runs after this message and its record have been let go.
    context->streamMap = hold(record->streamMap);
    ObjIntegerO* cookie = nullptr;
    if (!PlgCookieFromObject(&cookie, context))
        return;
    int32_t code = BackupIndexFileSend(context->plugin, context->destination, info->indexPath,
                                       incrementalSent, cookie, session());
    if (code == 1) {
        // Only the integer is released here. The reference on the context stays with the cookie
        // until incrementalSent redeems it.
        ObjRelease(&cookie);
        ModuleTrace(818, 0, TRACE_NORMAL, "Successfully initiated index transfer");
        return;
    }
    void* back = nullptr;
    // No completion will come, so the cookie's reference is taken back and dropped. The context
    // remains usable below because the holder in JobMgrIncrIndexInfo keeps it until this function
    // returns.
    if (PlgCookieToObject(&back, cookie))
        ObjRelease(&back);
    PlgFileXferDisallowPeer(context->plugin);
    if (code == 4) {
        LogMessage(100552, 96, session(), "Previous backup index for set '%s' is offline",
                   context->setName != nullptr ? context->setName : "");
        offlineEvent();
        sendXferReply(context->plugin, false, word("Previous backup index is offline", 544), context->echo,
                      nullptr);
    } else {
        sendFailureNotes(code);
        sendXferReply(context->plugin, false, word("Failed to read backup index", 545), context->echo,
                      nullptr);
    }
    ObjRelease(&cookie);
}

} // namespace

extern "C" {

// Points into the selection tree, so the id must be used or copied before the tree changes. Null
// when the tree has no top-level backup node.
const UniqueT* JobMgrSelectedBackupId(void) {
    TreeNodeO* node = backupNode(selectionTree());
    return node != nullptr ? &backupInfoOf(node)->backupId : nullptr;
}

// Reports and stores the state, and also registers the channel a plug-in speaks through. It sends
// no reply.
int32_t JobMgrSetPluginState(MsgMessageO* message, void*) {
    if (!ObjCheckType(message->body, OBJ_STRING_MAGIC)) {
        ModuleTrace(819, 1, TRACE_ALWAYS, "Badly-formed state info message from plugin");
        return eMsgWaitResultHandled;
    }
    if (!fromChild(message, "State change"))
        return eMsgWaitResultHandled;
    if (MsgIsAChannel(message->source)) {
        bool known = false;
        // Compares by address value because a channel may arrive as a different address object
        // with each message. Without the search, each state change could add one more entry.
        for (ListNodeO* n = goChannels != nullptr ? goChannels->first : nullptr; n != nullptr && !known;
             n = n->next)
            known = MsgAddressEqual(static_cast<MsgAddressO*>(n->item), message->source);
        if (!known && goChannels != nullptr) {
            ListAddLastItem(goChannels, message->source);
            ModuleTrace(820, 0, TRACE_NORMAL, "JobMgrSetPluginState: Added a channel (0x%x)",
                        unsigned(MsgGetChannelId(message->source)));
        }
    }
    const char* text = ObjGetString(message->body);
    JobMgrReportStatus(text, 0, 0);
    ModuleTrace(821, 0, TRACE_NORMAL, "Plugin is now in state %s", text);
    JobMgrSetText(&gsPluginState, text);
    return eMsgWaitResultHandled;
}

// Replies at once unless the job has Restore Latest set and the selection holds a backup with a
// restore-latest extension. In that case the media manager is asked for the latest backup, and
// restoreLatestFound sends the tree when the answer comes.
int32_t JobMgrSelectionTree(MsgMessageO* message, void*) {
    if (!fromChild(message, "Selection tree"))
        return eMsgWaitResultHandled;
    ModuleTrace(822, 0, TRACE_NORMAL, "Get Selection Tree");
    int32_t latest = 0;
    if (goJobDescription != nullptr && goJobDescription->options != nullptr)
        StnzGetBoolean(goJobDescription->options, "Restore Latest", 0, &latest);
    TreeNodeO* node = latest ? backupNode(selectionTree()) : nullptr;
    BrowseBackupInfoO* entry = node != nullptr ? backupInfoOf(node) : nullptr;
    BrowseBackupInfoExtO* ext = entry != nullptr ? latestExtension(entry) : nullptr;
    if (ext == nullptr) {
        MsgSendReply(message, JMGR_SELECTION_TREE_MSG, selectionTree());
        return eMsgWaitResultHandled;
    }
    // No destination path is given, as this request is after the backup's identity and no index is
    // transferred for it.
    ScopedObject<JobMgrIndexContextO> context(
        newIndexContext(message->source, nullptr, ext->backupSet, JOBMGR_INDEX_MODE_RESTORE_LATEST, nullptr));
    // The plug-in has had no reply yet, and without this request none would follow.
    if (context.p == nullptr || !sendIncrIndexRequest(context.p, ext->jobId, ext->backupSet, 0, entry->text2))
        JobMgrFatalError(word("Failed to send index request to media manager.", 518));
    return eMsgWaitResultHandled;
}

int32_t JobMgrPluginOptions(MsgMessageO* message, void*) {
    if (!fromChild(message, "Plugin options"))
        return eMsgWaitResultHandled;
    ModuleTrace(823, 0, TRACE_NORMAL, "Get plugin options screen");
    PluginDescriptionO* plugin = currentPlugin();
    void* screen = plugin != nullptr ? plugin->options : nullptr;
    ModuleTrace(824, 0, TRACE_NORMAL, "Options screen is at %p", screen);
    // A plug-in without an options screen still gets its reply, with a null body.
    MsgSendReply(message, JMGR_PLUGIN_OPTIONS_MSG, screen);
    return eMsgWaitResultHandled;
}

// No job description and a description without a client both read as "". The value can change
// during the job, since JobMgrChangePlugin may store another client.
int32_t JobMgrTargetClient(MsgMessageO* message, void*) {
    if (!fromChild(message, "Target client"))
        return eMsgWaitResultHandled;
    const char* client = goJobDescription != nullptr ? goJobDescription->client : nullptr;
    ModuleTrace(825, 0, TRACE_NORMAL, "Get target client (%s)", client != nullptr ? client : "");
    replyText(message, JMGR_TARGET_CLIENT_REPLY_MSG, client != nullptr ? client : "");
    return eMsgWaitResultHandled;
}

int32_t JobMgrPolicyName(MsgMessageO* message, void*) {
    if (!fromChild(message, "Policy name"))
        return eMsgWaitResultHandled;
    ModuleTrace(826, 0, TRACE_NORMAL, "Get policy name");
    auto* policy = goJobRecord != nullptr ? extensionOf<PolicyNameExtensionO>(goJobRecord->extensions,
                                                                              POLICY_NAME_EXTENSION_MAGIC)
                                          : nullptr;
    if (policy != nullptr)
        ModuleTrace(827, 0, TRACE_NORMAL, "Got policy name: '%s'",
                    policy->text1 != nullptr ? policy->text1 : "");
    // No policy extension gives a null body, and an extension without a name gives an empty
    // string, so the two cases stay distinct.
    replyText(message, JMGR_POLICY_NAME_REPLY_MSG,
              policy != nullptr ? (policy->text1 != nullptr ? policy->text1 : "") : nullptr);
    return eMsgWaitResultHandled;
}

int32_t JobMgrTitle(MsgMessageO* message, void*) {
    if (!fromChild(message, "Title"))
        return eMsgWaitResultHandled;
    const char* title = goJobDescription != nullptr ? goJobDescription->title : nullptr;
    replyText(message, JMGR_TITLE_REPLY_MSG, title != nullptr ? title : "");
    return eMsgWaitResultHandled;
}

int32_t JobMgrSessionId(MsgMessageO* message, void*) {
    if (!fromChild(message, "Session id"))
        return eMsgWaitResultHandled;
    ModuleTrace(828, 0, TRACE_NORMAL, "Request session id data from plugin");
    // Sent as it stands, also when the job has no session id.
    MsgSendReply(message, JMGR_SESSION_ID_MSG, goSessionId);
    return eMsgWaitResultHandled;
}

// Makes instructions for job types 3 and 4 when the job record has a report extension. The other
// branches only trace why there are none. All of them go on to the reply, where success is set to
// 1 only if instructions were attached.
int32_t JobMgrInstructions(MsgMessageO* message, void*) {
    if (!fromChild(message, "Instructions"))
        return eMsgWaitResultHandled;
    ScopedObject<JmgrGetInstructionsReplyO> reply(jobMgrMake<JmgrGetInstructionsReplyO>(
        JMGR_GET_INSTRUCTIONS_REPLY_MAGIC, JMGR_GET_INSTRUCTIONS_REPLY_FORMAT));
    if (reply.p == nullptr)
        return eMsgWaitResultHandled;
    int32_t type = goJobRecord != nullptr ? goJobRecord->type : 0;
    void* extension = goJobRecord != nullptr
                          ? extensionOf<void>(goJobRecord->extensions, REPORT_JOB_EXTENSION_MAGIC)
                          : nullptr;
    if ((type == 3 || type == 4) && extension != nullptr) {
        auto* args =
            jobMgrMake<ReppMakeReportArgsO>(REPP_MAKE_REPORT_ARGS_MAGIC, REPP_MAKE_REPORT_ARGS_FORMAT);
        if (args != nullptr) {
            // The extension and the extra instructions go on belonging to the job, so the
            // arguments take references of their own.
            args->extension = hold(extension);
            JobMgrSetText(&args->title, goJobRecord->title);
            args->runArgs = hold(goExtraInstructions);
            reply.p->success = 1;
            reply.p->instructions = args;
            ModuleTrace(829, 0, TRACE_NORMAL, "Successfully created instructions for reports plugin job");
        }
    } else if (type == 3 || type == 4) {
        ModuleTrace(830, 1, TRACE_ALWAYS, "Bad reports / condition job record. No extension object!");
    } else {
        ModuleTrace(831, 1, TRACE_ALWAYS,
                    "Job '%s' is job type that I dont know how to provide instructions for",
                    goJobRecord != nullptr && goJobRecord->title != nullptr ? goJobRecord->title : "");
    }
    ModuleTrace(832, 0, TRACE_NORMAL, "Sending get instructions reply");
    MsgSendReply(message, JMGR_GET_INSTRUCTIONS_REPLY_MSG, reply.p);
    return eMsgWaitResultHandled;
}

// Lets a plug-in redirect the job it runs in. Plug-in name and type are stored first, then
// whichever of three optional extensions the message has: selection set, job id, client. An absent
// extension leaves its value as it was. Later requests see the new values, for example the set
// used by JobMgrIncrIndexRequest.
int32_t JobMgrChangePlugin(MsgMessageO* message, void*) {
    auto* body = static_cast<JmgrChangePluginO*>(message->body);
    if (!ObjCheckType(body, JMGR_CHANGE_PLUGIN_MAGIC) || !fromChild(message, "Change plugin"))
        return eMsgWaitResultHandled;
    if (goJobDescription != nullptr) {
        JobMgrSetText(&goJobDescription->plugin, body->name);
        goJobDescription->pluginType = body->value;
    }
    auto* extensions = static_cast<ListO*>(body->object);
    if (ObjCheckType(extensions, LIST_MAGIC)) {
        if (auto* set = extensionOf<JmgrNewSelectionSetNameO>(extensions, JMGR_NEW_SELECTION_SET_NAME_MAGIC);
            set != nullptr && goCurrentPhase != nullptr)
            JobMgrSetText(&goCurrentPhase->selectionSet, set->name);
        if (auto* id = extensionOf<JmgrNewJobIdO>(extensions, JMGR_NEW_JOB_ID_MAGIC); id != nullptr)
            glChangedJobId = id->jobId;
        if (auto* client = extensionOf<JmgrNewClientNameO>(extensions, JMGR_NEW_CLIENT_NAME_MAGIC);
            client != nullptr && goJobDescription != nullptr)
            JobMgrSetText(&goJobDescription->client, client->client);
    }
    replyBoolean(message, JMGR_PLUGIN_CHANGED_MSG, true);
    return eMsgWaitResultHandled;
}

// Passes the two names on in the scheduler's form and sends the plug-in no answer of its own.
int32_t JobMgrFailStoppedJobs(MsgMessageO* message, void*) {
    auto* body = static_cast<JmgrFailStoppedJobsO*>(message->body);
    if (!ObjCheckType(body, JMGR_FAIL_STOPPED_JOBS_MAGIC) || !fromChild(message, "Fail stopped jobs"))
        return eMsgWaitResultHandled;
    ScopedObject<SchedFailStoppedJobsO> out(
        jobMgrMake<SchedFailStoppedJobsO>(SCHED_FAIL_STOPPED_JOBS_MAGIC, SCHED_FAIL_STOPPED_JOBS_FORMAT));
    if (out.p == nullptr || goRequester == nullptr)
        return eMsgWaitResultHandled;
    JobMgrSetText(&out.p->plugin, body->first);
    JobMgrSetText(&out.p->client, body->second);
    ModuleTrace(833, 0, TRACE_NORMAL, "Forward FAIL_STOPPED_JOBS request to schedmgr");
    MsgSendObject(goRequester, SCHED_FAIL_STOPPED_JOBS_MSG, out.p);
    return eMsgWaitResultHandled;
}

int32_t JobMgrRequestInstanceData(MsgMessageO* message, void*) {
    if (!fromChild(message, "Instance data"))
        return eMsgWaitResultHandled;
    ModuleTrace(834, 0, TRACE_NORMAL, "Request instance data from Schedule Manager");
    ScopedObject<SchedRequestInstanceDataO> body(jobMgrMake<SchedRequestInstanceDataO>(
        SCHED_REQUEST_INSTANCE_DATA_MAGIC, SCHED_REQUEST_INSTANCE_DATA_FORMAT));
    if (body.p == nullptr)
        return eMsgWaitResultHandled;
    // The plug-in's address is the target to which JobMgrInstanceData sends the data when the
    // scheduler returns it.
    body.p->requester = hold(message->source);
    body.p->instance = hold(goJobInstance);
    // Made on first use and then kept; migrating updates use the same address.
    if (goSchedulerAddress == nullptr)
        MsgCreateAddress(&goSchedulerAddress, SysLocalMachineName(), 5);
    ModuleTrace(835, 0, TRACE_NORMAL, "Wait for instance data");
    if (!MsgSendObject(goSchedulerAddress, SCHED_REQUEST_INSTANCE_DATA_MSG, body.p))
        ModuleTrace(836, 1, TRACE_ALWAYS, "Failed to send message to Schedule Manager");
    return eMsgWaitResultHandled;
}

// One scheduler answer serves two kinds of asker, told apart by the type of the echoed requester.
// An address is a plug-in that asked for itself and is checked against the children; an update is
// a migration, whose own reply target is checked later in answerTarget.
int32_t JobMgrInstanceData(MsgMessageO* message, void*) {
    auto* body = static_cast<SchedInstanceDataReplyO*>(message->body);
    if (!ObjCheckType(body, SCHED_INSTANCE_DATA_MAGIC))
        return eMsgWaitResultHandled;
    if (ObjCheckType(body->requester, MSG_ADDRESS_MAGIC)) {
        auto* to = static_cast<MsgAddressO*>(body->requester);
        if (JobMgrFindChild(to) == nullptr) {
            ModuleTrace(837, 1, TRACE_ALWAYS, "Instance data names no plugin of this job, dropped");
            return eMsgWaitResultHandled;
        }
        ModuleTrace(838, 0, TRACE_NORMAL, "Received instance data for plugin");
        MsgSendObject(to, JMGR_INSTANCE_DATA_MSG, body->data);
    } else if (ObjCheckType(body->requester, MEDMGR_UPDATE_BACKUP_RECORD_MAGIC)) {
        JobMgrContinueMigration(static_cast<MedMgrUpdateBackupRecordO*>(body->requester), body->data);
    }
    return eMsgWaitResultHandled;
}

// Registers a backup as this job's own, after which mayRead accepts it and JobMgrBackupList
// reports it. An id sent twice is listed twice.
int32_t JobMgrAddBackupId(MsgMessageO* message, void*) {
    if (!fromChild(message, "Add backup id"))
        return eMsgWaitResultHandled;
    if (ObjCheckType(message->body, OBJ_UNIQUE_MAGIC)) {
        if (goBackupsWritten == nullptr)
            goBackupsWritten = ListNewFromPool(0, MemGetDefaultPoolId());
        ScopedObject<ObjUniqueO> id(ObjUniqueNewInternal(ObjGetUnique(message->body)));
        if (goBackupsWritten != nullptr && id.p != nullptr)
            ListAddLastItem(goBackupsWritten, id.p);
    }
    replyBoolean(message, JMGR_BACKUP_ID_ADDED_MSG, true);
    return eMsgWaitResultHandled;
}

int32_t JobMgrBackupList(MsgMessageO* message, void*) {
    if (!fromChild(message, "Backup list"))
        return eMsgWaitResultHandled;
    // The list is null until the first id has been added, and is sent as such.
    MsgSendReply(message, JMGR_BACKUP_LIST_MSG, goBackupsWritten);
    return eMsgWaitResultHandled;
}

int32_t JobMgrStreamsForBackup(MsgMessageO* message, void*) {
    if (!fromChild(message, "Streams for backup") || !ObjCheckType(message->body, OBJ_UNIQUE_MAGIC) ||
        goMediaManager == nullptr)
        return eMsgWaitResultHandled;
    ScopedObject<MedMgrGetBackupRecordO> body(
        jobMgrMake<MedMgrGetBackupRecordO>(MEDMGR_GET_BACKUP_RECORD_MAGIC, MEDMGR_GET_BACKUP_RECORD_FORMAT));
    if (body.p == nullptr)
        return eMsgWaitResultHandled;
    body.p->id = ObjUniqueNewInternal(ObjGetUnique(message->body));
    // The address put into empty is what JobMgrBackupRecordReply finds as the requester in the
    // answer.
    body.p->empty = hold(message->source);
    MsgSendObject(goMediaManager, MMGR_GET_BACKUP_RECORD_MSG, body.p);
    return eMsgWaitResultHandled;
}

int32_t JobMgrBackupRecordReply(MsgMessageO* message, void*) {
    auto* body = static_cast<MedMgrGotBackupRecordO*>(message->body);
    if (!ObjCheckType(body, MEDMGR_GOT_BACKUP_RECORD_MAGIC) ||
        !ObjCheckType(body->requester, MSG_ADDRESS_MAGIC)) {
        ModuleTrace(839, 1, TRACE_ALWAYS, "Invalid backup record message");
        return eMsgWaitResultHandled;
    }
    auto* to = static_cast<MsgAddressO*>(body->requester);
    // The address has made a round trip through the media manager, so it is checked against the
    // children once more before anything is sent to it.
    if (JobMgrFindChild(to) == nullptr) {
        ModuleTrace(840, 1, TRACE_ALWAYS, "Backup record names no plugin of this job, dropped");
        return eMsgWaitResultHandled;
    }
    auto* record = static_cast<MedMgrBackupRecordO*>(body->record);
    // An answer without a proper record still reaches the plug-in, with a null body, so that it is
    // not left waiting.
    MsgSendObject(to, JMGR_STREAMS_FOR_BACKUP_MSG,
                  ObjCheckType(record, MEDMGR_BACKUP_RECORD_MAGIC) ? record->streamMap : nullptr);
    return eMsgWaitResultHandled;
}

// First of three steps: this asks the media manager for the path of the index file,
// JobMgrBackupFileReturn starts the transfer, and finishSending replies when it ends. The mayRead
// check comes first, so a refused id reaches neither the record lookup nor the media manager.
int32_t JobMgrIndexXferRequest(MsgMessageO* message, void*) {
    ModuleTrace(841, 0, TRACE_NORMAL, "Get index information");
    BackupIndexXferRequestO* body = xferBody(message);
    if (body == nullptr || !fromChild(message, "Index transfer"))
        return eMsgWaitResultHandled;
    if (!mayRead(&body->backupId)) {
        ModuleTrace(842, 1, TRACE_ALWAYS, "Index of backup %s refused: not a backup of this job",
                    UniqueToString(&body->backupId));
        replyToRequest(message, false, "Backup is not part of this job");
        return eMsgWaitResultHandled;
    }
    ModuleTrace(843, 0, TRACE_NORMAL, "Check if the job manager knows the backup record");
    backDoorRecord(message, &body->backupId);
    ScopedObject<MedMgrBackupFileRequestO> out(jobMgrMake<MedMgrBackupFileRequestO>(
        MEDMGR_BACKUP_FILE_REQUEST_MAGIC, MEDMGR_BACKUP_FILE_REQUEST_FORMAT));
    ObjIntegerO* cookie = nullptr;
    // The cookie stands for the request message itself, so that the final reply can still be made
    // to it once this handler has returned.
    if (out.p == nullptr || goMediaManager == nullptr || !PlgCookieFromObject(&cookie, message)) {
        replyToRequest(message, false, word("Media Manager failed to give index path", 524));
        return eMsgWaitResultHandled;
    }
    out.p->backupId = body->backupId;
    out.p->context = cookie;
    if (!MsgSendObject(goMediaManager, MMGR_BACKUP_FILE_REQUEST_MSG, out.p)) {
        // The request did not go out, so nothing else will redeem the cookie; its hold on the
        // message is given up here.
        void* back = nullptr;
        if (PlgCookieToObject(&back, cookie))
            ObjRelease(&back);
        replyToRequest(message, false, word("Media Manager failed to give index path", 524));
    }
    return eMsgWaitResultHandled;
}

int32_t JobMgrBackupFileReturn(MsgMessageO* message, void*) {
    ModuleTrace(844, 0, TRACE_NORMAL, "Filter index file");
    auto* info = static_cast<MedMgrBackupRecordInfoO*>(message->body);
    void* object = nullptr;
    if (!ObjCheckType(info, MEDMGR_BACKUP_RECORD_INFO_MAGIC) ||
        !PlgCookieToObject(&object, static_cast<ObjIntegerO*>(info->object)))
        return eMsgWaitResultHandled;
    // The cookie's reference passes to this holder. sendWhole and sendFiltered take another one
    // for the transfer, so the request outlives this call when a transfer has started.
    ScopedObject<MsgMessageO> request(static_cast<MsgMessageO*>(object));
    BackupIndexXferRequestO* body = xferBody(request.p);
    if (body == nullptr)
        return eMsgWaitResultHandled;
    // Allowed here once and withdrawn once: by finishSending if the transfer started, or below if
    // it did not.
    PlgFileXferAllowPeer(request.p->source);
    const char* error = nullptr;
    bool started = false;
    // No path means nothing can be sent. Otherwise a nonzero flag asks for the whole index, which
    // is sent from the file the media manager named, and zero asks for a filtered copy.
    if (!info->success || info->indexPath == nullptr)
        error = word("Media Manager failed to give index path", 524);
    else if (body->flag)
        started = sendWhole(request.p, info->indexPath, &error);
    else
        started = sendFiltered(request.p, info->indexPath, &error);
    // A started transfer is answered on completion, so replying here as well would give the
    // plug-in two answers.
    if (!started) {
        replyToRequest(request.p, info->success != 0 && error == nullptr, error);
        PlgFileXferDisallowPeer(request.p->source);
    }
    return eMsgWaitResultHandled;
}

// Starts the search for an incremental's base within the current phase's selection set. On success
// there is no reply from here; incrementalFound or incrementalSent gives it.
int32_t JobMgrIncrIndexRequest(MsgMessageO* message, void*) {
    if (!fromChild(message, "Incremental index"))
        return eMsgWaitResultHandled;
    ModuleTrace(845, 0, TRACE_NORMAL, "Get index for incremental");
    auto* body = static_cast<JmgrIncrIndexRequestO*>(message->body);
    const char* set = goCurrentPhase != nullptr ? goCurrentPhase->selectionSet : nullptr;
    // Comes before the check of the body, so even a malformed request is told that no set is in
    // use, only without its echo.
    if (set == nullptr || set[0] == '\0') {
        ModuleTrace(846, 1, TRACE_ALWAYS, "Cannot run incremental backup - not a set");
        sendXferReply(message->source, false, word("No selection set in use", 540),
                      ObjCheckType(body, JMGR_INCR_INDEX_REQUEST_MAGIC) ? body->empty : nullptr, nullptr);
        return eMsgWaitResultHandled;
    }
    if (!ObjCheckType(body, JMGR_INCR_INDEX_REQUEST_MAGIC)) {
        ModuleTrace(847, 1, TRACE_ALWAYS, "Bad index request");
        return eMsgWaitResultHandled;
    }
    ScopedObject<JobMgrIndexContextO> context(
        newIndexContext(message->source, body->path, set, JOBMGR_INDEX_MODE_INCREMENTAL, body->empty));
    const char* client = goJobDescription != nullptr ? goJobDescription->client : nullptr;
    ModuleTrace(848, 0, TRACE_NORMAL, "Waiting for index info from Media Manager");
    // A failure at either step ends in the same error reply, since in both cases no answer will
    // come from the media manager.
    if (context.p == nullptr || !sendIncrIndexRequest(context.p, -1, set, body->flag, client))
        sendXferReply(message->source, false, word("Could not communicate with Media Manager", 541),
                      body->empty, nullptr);
    return eMsgWaitResultHandled;
}

// Asks which backup would be the base, without having its index transferred. The search runs on
// the request's own selector, text and client; the phase's set goes only into the context.
int32_t JobMgrIncrInfoRequest(MsgMessageO* message, void*) {
    if (!fromChild(message, "Incremental information"))
        return eMsgWaitResultHandled;
    ModuleTrace(849, 0, TRACE_NORMAL, "Get index info for incremental");
    auto* body = static_cast<JmgrIncrInfoRequestO*>(message->body);
    if (!ObjCheckType(body, JMGR_INCR_INFO_REQUEST_MAGIC)) {
        ModuleTrace(850, 1, TRACE_ALWAYS, "Bad index info request");
        return eMsgWaitResultHandled;
    }
    const char* set = goCurrentPhase != nullptr ? goCurrentPhase->selectionSet : nullptr;
    ScopedObject<JobMgrIndexContextO> context(
        newIndexContext(message->source, nullptr, set, JOBMGR_INDEX_MODE_INFO, body->first));
    if (context.p == nullptr ||
        !sendIncrIndexRequest(context.p, body->selector, body->text, body->flag, body->second))
        sendXferReply(message->source, false, word("Could not communicate with Media Manager", 547),
                      body->first, nullptr);
    return eMsgWaitResultHandled;
}

// Takes the answers to the three kinds of request made with sendIncrIndexRequest and continues
// each according to the mode in its context.
int32_t JobMgrIncrIndexInfo(MsgMessageO* message, void*) {
    ModuleTrace(851, 0, TRACE_NORMAL, "Have index for incremental");
    auto* info = static_cast<MedMgrIncrIndexInfoO*>(message->body);
    void* object = nullptr;
    if (!ObjCheckType(info, MEDMGR_INCR_INDEX_INFO_MAGIC) ||
        !PlgCookieToObject(&object, static_cast<ObjIntegerO*>(info->context))) {
        ModuleTrace(852, 1, TRACE_ALWAYS, "Malformed message from Media Manager");
        return eMsgWaitResultHandled;
    }
    ScopedObject<JobMgrIndexContextO> context(static_cast<JobMgrIndexContextO*>(object));
    // A cookie gives back an untyped object, so its type is tested after redeeming. The holder
    // already has it by then and releases it on this way out too.
    if (!ObjCheckType(context.p, INDEX_CONTEXT_MAGIC))
        return eMsgWaitResultHandled;
    switch (context.p->mode) {
    case JOBMGR_INDEX_MODE_INCREMENTAL:
        incrementalFound(context.p, info);
        break;
    case JOBMGR_INDEX_MODE_RESTORE_LATEST:
        restoreLatestFound(context.p, info);
        break;
    // Takes the information mode and any other value. The base is noted before the reply goes out,
    // because the plug-in can ask for its index as soon as it has the record.
    default: {
        auto* record = static_cast<MedMgrBackupRecordO*>(info->record);
        if (info->found && ObjCheckType(record, MEDMGR_BACKUP_RECORD_MAGIC))
            noteBase(&record->backupId);
        ScopedObject<JmgrIncrInfoReplyO> reply(
            jobMgrMake<JmgrIncrInfoReplyO>(JMGR_INCR_INFO_REPLY_MAGIC, JMGR_INCR_INFO_REPLY_FORMAT));
        if (reply.p == nullptr)
            break;
        // The reply is sent also when nothing was found, with success 0. The echo from the context
        // goes along as the plug-in supplied it.
        reply.p->success = info->found ? 1 : 0;
        reply.p->info = hold(info->record);
        reply.p->other = hold(context.p->echo);
        MsgSendObject(context.p->plugin, JMGR_INCR_INFO_REPLY_MSG, reply.p);
    }
    }
    return eMsgWaitResultHandled;
}

} // extern "C"
