/*
 * medqueries - the query services of the media manager: what a user may use, media groups
 * and usage, one backup record, a file of records, the backup, client and plug-in lists,
 * retiring one backup and streaming the media database to a backup agent.
 *
 * Every handler answers on the main loop's thread with one reply (MedDbReply). The record
 * queries are answered fully only for a sender on this machine or on a channel (a logged-on
 * GUI); the record file is written only for a local sender, only into this machine's
 * temporary directory and never through a link (see medqueries.h).
 */
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "backupqueries.h"
#include "backuprecords.h"
#include "core/filesys.h"
#include "core/filetmp.h"
#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/msgconnect.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "database.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "jobs/jobrecord.h"
#include "meddbbackup.h"
#include "medmgr.h"
#include "medqueries.h"
#include "medqueue.h"
#include "messages/msgaud.h"
#include "messages/msgmed.h"
#include "messages/msgtypes.h"
#include "plugin/plgjobmedia.h"
#include "plugin/plgpath.h"
#include "retire.h"

// Turns request messages into database lookups and sends back one prepared object per query. A
// typical handler creates the reply first, checks the kind of the body and the sender, fills the
// reply and passes it to MedDbReply, so a refused query is still answered, with the fields left
// unset or empty. Replies are held in scoped objects that release them on each way out. The
// database tasks work differently: they open a channel to the requester and talk over that. They
// share gbMedMgrDatabaseBusy with the backup request handler, which matters because a running
// restore calls back into both from its receive loop.
HV_TRACE_MODULE("MEDIAMGR")

namespace {

using hv::ScopedObject;

// The format string describes the fields of T to the object library, so kind, format and struct
// must belong together. Callers test for null, which is what comes back when nothing could be
// created.
template <typename T> T* make(uint32_t magic, const char* format) {
    T* object = nullptr;
    ObjCreateInternal(reinterpret_cast<void**>(&object), int32_t(sizeof(T)), magic, format, nullptr,
                      MemGetDefaultPoolId());
    return object;
}

// Gives the reply its own reference to an object of the request, since both are released
// separately. What the field held before is not released, so use it on a freshly made object.
void keep(void** field, void* object) {
    if (object != nullptr)
        ObjIncRefCount(object);
    *field = object;
}

ListO* newList(uint32_t kind = 0) {
    return ListNewFromPool(kind, MemGetDefaultPoolId());
}

/* trustedSender - on this machine, or over a channel that its peer logged on to */
bool trustedSender(MsgMessageO* message) {
    // The null test comes first because a message without a source cannot be judged by its address
    // and counts as refused.
    return message->source != nullptr && (MsgIsAChannel(message->source) || MsgIsFromLocalMachine(message));
}

// Null stands for an item that is not a string. The filters read that as no name given, and
// isMember never matches it.
const char* textOf(void* item) {
    return ObjCheckType(item, OBJ_STRING_MAGIC) ? ObjGetString(item) : nullptr;
}

/* ---- The record file ---- */

/* inTmpDirectory - the path names a file directly in this machine's temporary directory */
bool inTmpDirectory(const char* path) {
    // The path must be absolute, which also guarantees that strrchr below finds a slash.
    if (path == nullptr || path[0] != '/')
        return false;
    const char* slash = strrchr(path, '/');
    std::string leaf(slash + 1);
    // A path ending in a slash, or in one of the two dot names, means a directory and not a file
    // in it.
    if (leaf.empty() || leaf == "." || leaf == "..")
        return false;
    // "/tmp/a.txt" splits into "/tmp" and "a.txt". "/a.txt" leaves the directory empty, and the
    // comparison below puts "/" in its place.
    std::string directory(path, size_t(slash - path));
    char* tmp = FileGetTmpDir();
    char wanted[PATH_MAX];
    char given[PATH_MAX];
    // Both directories are resolved before they are compared, so links and ".." in the directory
    // part do not matter: with "/tmp" as temporary directory, "/tmp/sub/../a" passes and
    // "/tmp/sub/a" does not. Only the directory must exist, as the file may be new. A failure to
    // resolve either side counts as no match.
    bool same = tmp != nullptr && realpath(tmp, wanted) != nullptr &&
                realpath(directory.empty() ? "/" : directory.c_str(), given) != nullptr &&
                strcmp(wanted, given) == 0;
    if (tmp != nullptr)
        MemFree(&tmp);
    return same;
}

/* openRecordFile - the file for writing, refused when the path leaves the temporary
 * directory or ends in a link; -1 then */
int openRecordFile(const char* path) {
    if (!inTmpDirectory(path)) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Refusing to write '%s', not in the temporary directory",
                    path != nullptr ? path : "(null)");
        return -1;
    }
    // O_NOFOLLOW covers the last part of the path, which inTmpDirectory does not resolve; open
    // then fails on a link. O_TRUNC empties a file left from an earlier request, and mode 0644,
    // less the umask, lets other users read the result. The caller closes the descriptor.
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        ModuleTrace(2, 0, TRACE_NORMAL, "Failed to open '%s': %s", path, strerror(errno));
    return fd;
}

/* The filter items of a record file request, taken from the front of its list. */
struct FilterItems {
    // The names point into the request's items and are not copies, so they may be used only while
    // the message is held. Null means the filter is not set.
    const char* client = nullptr;
    const char* plugin = nullptr;
    const char* backupSet = nullptr;
    const char* jobName = nullptr;
    UniqueT backupId{};
    bool haveId = false;
};

/* itemName - a filter item's name: a string, or the name of a PATH_COMPONENT of the restore
   tree's path, the form the GUI's search sends through the core plug-in */
const char* itemName(void* item) {
    // Both forms lead to a borrowed name, which must not be freed.
    if (ObjCheckType(item, PATH_COMPONENT_MAGIC))
        return static_cast<PathComponentO*>(item)->name;
    return textOf(item);
}

/* itemBackupId - the backup id of a unique, or of a path component of a backup node, which
   carries the node's BROWSE_BACKUP_INFO */
bool itemBackupId(void* item, UniqueT* id) {
    if (ObjCheckType(item, OBJ_UNIQUE_MAGIC)) {
        // Copied byte by byte from the object into the caller's id. The id is left untouched when
        // the function returns false.
        memcpy(id->bytes, static_cast<ObjUniqueO*>(item)->id, sizeof id->bytes);
        return true;
    }
    if (ObjCheckType(item, PATH_COMPONENT_MAGIC)) {
        void* info = static_cast<PathComponentO*>(item)->object;
        if (ObjCheckType(info, BROWSE_BACKUP_INFO_MAGIC)) {
            *id = static_cast<BrowseBackupInfoO*>(info)->backupId;
            return true;
        }
    }
    return false;
}

// The items count by position: the client, then a name whose meaning depends on the type, then a
// backup id. Type 2 with the items "hostA" and "weekly" gives client "hostA" and backup set
// "weekly", with haveId false.
FilterItems takeItems(ListO* items, int32_t type) {
    FilterItems f;
    // Starts from an id known to be invalid, so it is never read as a real one when no third item
    // came.
    UniqueInvalidate(&f.backupId);
    // An unknown type returns with no filter set, because the second name could not be assigned to
    // a field.
    if (type < 1 || type > 3)
        return f;
    ListNodeO* n = items != nullptr ? items->first : nullptr;
    // Past the end of the list this gives null and stays there, so a short list needs no check of
    // its own at the three calls below.
    auto next = [&]() -> void* {
        void* item = n != nullptr ? n->item : nullptr;
        if (n != nullptr)
            n = n->next;
        return item;
    };
    f.client = itemName(next());
    const char* second = itemName(next());
    (type == 1 ? f.plugin : type == 2 ? f.backupSet : f.jobName) = second;
    // An id that is present but invalid counts as none, and the record file is then filtered by
    // names and dates.
    if (itemBackupId(next(), &f.backupId))
        f.haveId = !UniqueIsInvalid(&f.backupId);
    return f;
}

/* ---- Media usage ---- */

int32_t usageOfAccount(ListO* result, void* item) {
    if (!ObjCheckType(item, OBJ_INTEGER_MAGIC)) {
        ModuleTrace(3, 0, TRACE_ALWAYS, "MedMgrMediaUsageCB(): failed to get UID value");
        return 0;
    }
    int32_t account = static_cast<ObjIntegerO*>(item)->value;
    int64_t gigabytes = 0;
    int64_t remainder = 0;
    MedMgrUserMediaUsed(account, &gigabytes, &remainder);
    auto* used = make<MedMgrUserSpaceUsedO>(MEDMGR_USER_SPACE_USED_MAGIC, MEDMGR_USER_SPACE_USED_FORMAT);
    if (used != nullptr) {
        // The usage arrives as whole units of 2^30 bytes and a rest. With 2 and 5 the result is 2
        // * 1073741824 + 5 = 2147483653 bytes; the 64-bit factor keeps the product from
        // overflowing at 32 bits.
        used->bytes = gigabytes * (int64_t(1) << 30) + remainder;
        used->account = account;
    }
    // A successful push hands the object to the list. After a failed one it still belongs to this
    // function, so it is released here.
    if (used == nullptr || !ListPushLastItemInternal(result, reinterpret_cast<void**>(&used))) {
        ObjRelease(&used);
        ModuleTrace(4, 0, TRACE_ALWAYS, "MedMgrMediaUsageCB(): failed to append account usage data to list");
        return 0;
    }
    return 1;
}

/* ---- The lists ---- */

template <typename Request, typename Fill>
void answerList(MsgMessageO* message, uint32_t requestKind, uint32_t replyKind, const char* replyFormat,
                int32_t replyType, Fill fill) {
    // The body shared by the three list handlers. Request must be the struct that belongs to
    // requestKind, because the cast below is checked only by that kind. Once the reply exists it
    // is sent in every case.
    ScopedObject<MedMgrListReplyO> answer(make<MedMgrListReplyO>(replyKind, replyFormat));
    if (answer.p == nullptr)
        return;
    auto* request = static_cast<Request*>(message->body);
    if (ObjCheckType(request, requestKind)) {
        // Created before the sender is checked, so a sender that is not served gets an empty list
        // with its context, while a body of the wrong kind gets a reply without a list.
        answer.p->list = newList();
        keep(&answer.p->context, request->context);
        if (trustedSender(message))
            fill(answer.p->list, request);
        else
            ModuleTrace(5, 0, TRACE_ALWAYS, "List request from a remote sender not on a channel, not served");
    }
    MedDbReply(message, replyType, answer.p);
}

/* ---- The database tasks ---- */

/* DB_RESTORE_START and DB_RESTORE_STATUS "s;b;" */
struct DbRestoreFlagO {
    char* process; /* s: this process's name */
    int32_t flag;  /* b */
};

MsgAddressO* openToRequester(PmgrTaskExtO* task) {
    MsgAddressO* channel = nullptr;
    ModuleTrace(90, 0, TRACE_NORMAL, "Open a channel to the plugin");
    // Returns null without a task, without a requester or when the channel cannot be opened.
    // Otherwise the caller owns the channel and has to close it.
    if (task == nullptr || task->requester == nullptr ||
        MsgChannelOpenInternal(&channel, task->requester, task->taskData, nullptr, 1, 1, 1) != 1) {
        ModuleTrace(91, 0, TRACE_ALWAYS, "Failed to open a channel to the requester");
        return nullptr;
    }
    return channel;
}

void sendFlag(MsgAddressO* channel, int32_t type, uint32_t kind, int32_t flag) {
    // The format "s;b;" names a string and a flag, in the order of the struct's fields; a field
    // added to one must be added to the other.
    ScopedObject<DbRestoreFlagO> body(make<DbRestoreFlagO>(kind, "s;b;"));
    if (body.p == nullptr)
        return;
    // The body gets its own copy of the name, as it releases its string field together with
    // itself.
    body.p->process = StrDuplicateIntoPool(ProcName(), MemGetDefaultPoolId());
    body.p->flag = flag;
    MsgSendObject(channel, type, body.p);
}

bool isMember(ListO* names, const char* name) {
    for (ListNodeO* n = names != nullptr ? names->first : nullptr; n != nullptr; n = n->next) {
        const char* member = textOf(n->item);
        // Upper and lower case are the same here, so "Staff" matches "staff". A missing list has
        // no members.
        if (member != nullptr && name != nullptr && strcasecmp(member, name) == 0)
            return true;
    }
    return false;
}

} // namespace

extern "C" {

// Asks the auditor what the user of the cookie may use and turns the answer into two lists. The
// lists are handed over only with the return value 1, and then belong to the caller; on 0 the two
// pointers are left untouched.
int32_t MedMgrGetUserMediaTargets(ListO** groups, ListO** labels, void* cookie) {
    ModuleTrace(10, 0, TRACE_NORMAL, "Sending request to auditor for user media info");
    ScopedObject<AudGetUserMediaInfoRequestO> request(make<AudGetUserMediaInfoRequestO>(
        AUD_GET_USER_MEDIA_INFO_REQUEST_MAGIC, AUD_GET_USER_MEDIA_INFO_REQUEST_FORMAT));
    if (request.p == nullptr)
        return 0;
    keep(&request.p->cookie, cookie);
    ScopedObject<MsgMessageO> response;
    ScopedObject<TimeTimeoutO> limit;
    // The wait below blocks the calling handler, so a limit ends it if the auditor does not
    // answer.
    TimeCreateAndSetTimeout(limit.out(), 10, 0);
    // The order matters: the address is tested before anything is sent, and the wait starts only
    // after a successful send. Any failing step ends in the same trace and return.
    if (goMedMgrAuditor == nullptr ||
        MsgSendObject(goMedMgrAuditor, AUD_GET_USER_MEDIA_INFO_REQUEST_MSG, request.p) != 1 ||
        MsgWaitExclusiveWithTimeout(response.out(), goMedMgrAuditor, AUD_GET_USER_MEDIA_INFO_RESPONSE_MSG,
                                    limit.p) != eMsgWaitResultSuccess ||
        response.p == nullptr) {
        ModuleTrace(11, 0, TRACE_NORMAL, "Failed to get response from auditor");
        return 0;
    }
    ModuleTrace(12, 0, TRACE_NORMAL, "Got user media info from auditor");
    auto* info = static_cast<AudGetUserMediaInfoResponseO*>(response.p->body);
    if (!ObjCheckType(info, AUD_GET_USER_MEDIA_INFO_RESPONSE_MAGIC)) {
        ModuleTrace(13, 0, TRACE_NORMAL, "Failed to get USER_MEDIA_INFO response from auditor");
        return 0;
    }
    if (!info->success) {
        ModuleTrace(14, 0, TRACE_NORMAL, "Request failed!");
        return 0;
    }
    // From here on both lists are scoped, so they are released unless take() passes them on at the
    // end.
    ScopedObject<ListO> allowedGroups(newList());
    ScopedObject<ListO> allowedLabels(newList());
    MedDbGetMediaGroupList(allowedGroups.p);
    ModuleTrace(15, 0, TRACE_NORMAL, "Have total of '%ld' media groups", long(allowedGroups.p->count));
    if (info->allMediaGroups == 1) {
        ModuleTrace(16, 0, TRACE_NORMAL, "User is allowed all groups");
        ModuleTrace(17, 0, TRACE_NORMAL, "User allowed all groups, hence all MID's");
        MedDbLogicalIdList(allowedLabels.p);
    } else {
        // An answer whose groups are not a list is treated like a user without groups, not as an
        // error.
        auto* member =
            ObjCheckType(info->mediaGroups, LIST_MAGIC) ? static_cast<ListO*>(info->mediaGroups) : nullptr;
        ModuleTrace(18, 0, TRACE_NORMAL, "User belongs to '%ld' groups",
                    long(member != nullptr ? member->count : 0));
        // Starts from the groups in the database and strikes out those the user is not in. With A,
        // B and C in the database and the user in "b" and "d", only B remains: a group the
        // database does not have cannot appear in the result.
        for (ListNodeO* n = allowedGroups.p->first; n != nullptr;) {
            // Taken before the node may be removed, as the loop could not go on from a removed
            // one.
            ListNodeO* next = n->next;
            const char* name = textOf(n->item);
            if (isMember(member, name)) {
                ModuleTrace(19, 0, TRACE_NORMAL, "User is allowed group '%s'", name);
            } else {
                ModuleTrace(20, 0, TRACE_NORMAL, "User is not allowed group '%s'",
                            name != nullptr ? name : "");
                ListRemoveItem(n);
            }
            n = next;
        }
        ModuleTrace(21, 0, TRACE_NORMAL, "Now have '%ld' remaining media groups",
                    long(allowedGroups.p->count));
        ModuleTrace(22, 0, TRACE_NORMAL, "Need to filter media");
        // An empty list takes the place of a missing one, so the label query always receives a
        // list and a user without groups is still filtered.
        ScopedObject<ListO> none;
        if (member == nullptr)
            none.p = newList();
        MedDbFilteredLogicalIdList(allowedLabels.p, member != nullptr ? member : none.p);
    }
    *groups = allowedGroups.take();
    *labels = allowedLabels.take();
    return 1;
}

void MedMgrHandleMediaTargetsMsg(MsgMessageO* message) {
    ScopedObject<MedMgrMediaTargetsO> answer(
        make<MedMgrMediaTargetsO>(MEDMGR_MEDIA_TARGETS_MAGIC, MEDMGR_MEDIA_TARGETS_FORMAT));
    if (answer.p == nullptr)
        return;
    ScopedObject<void> cookie;
    // The user is known only through the cookie of the channel's login, so a request from
    // elsewhere cannot be served, not even a local one. The reply is sent all the same, with
    // success left unset.
    if (message->source == nullptr || !MsgIsAChannel(message->source)) {
        ModuleTrace(30, 0, TRACE_NORMAL, "Rejecting request for targets, not on a channel");
    } else if (MsgChannelGetAuth(cookie.out(), message->source) != 1 || cookie.p == nullptr) {
        ModuleTrace(31, 0, TRACE_NORMAL, "Failed to get auth cookie from channel");
    } else if (MedMgrGetUserMediaTargets(&answer.p->groups, &answer.p->labels, cookie.p) == 1) {
        answer.p->success = 1;
    }
    MedDbReply(message, MMGR_MEDIA_TARGETS_RETURN_MSG, answer.p);
}

void MedMgrHandleGetMediaGroupsMsg(MsgMessageO* message) {
    ScopedObject<ListO> groups(newList());
    MedDbGetMediaGroupList(groups.p);
    MedDbReply(message, MMGR_GET_MEDIA_GROUPS_RETURN_MSG, groups.p);
}

// Answers for the whole list or not at all: one item that is not an integer, or one failed append,
// discards the usage gathered so far and sends a null body. An empty request list gives an empty
// result list.
void MedMgrMediaUsage(MsgMessageO* message) {
    if (!ObjCheckType(message->body, LIST_MAGIC)) {
        ModuleTrace(40, 0, TRACE_ALWAYS, "MedMgrMediaUsage(): could not get list from message");
        MedDbReply(message, MMGR_MEDIA_USAGE_REPLY_MSG, nullptr);
        return;
    }
    ScopedObject<ListO> result(newList(MEDMGR_USER_SPACE_USED_MAGIC));
    for (ListNodeO* n = static_cast<ListO*>(message->body)->first; n != nullptr; n = n->next) {
        if (!usageOfAccount(result.p, n->item)) {
            ModuleTrace(41, 0, TRACE_ALWAYS, "MedMgrMediaUsage(): list walk failed");
            MedDbReply(message, MMGR_MEDIA_USAGE_REPLY_MSG, nullptr);
            return;
        }
    }
    MedDbReply(message, MMGR_MEDIA_USAGE_REPLY_MSG, result.p);
}

void MedMgrHandleGetBackupRecordMsg(MsgMessageO* message) {
    ScopedObject<MedMgrGotBackupRecordO> answer(
        make<MedMgrGotBackupRecordO>(MEDMGR_GOT_BACKUP_RECORD_MAGIC, MEDMGR_GOT_BACKUP_RECORD_FORMAT));
    if (answer.p == nullptr)
        return;
    auto* request = static_cast<MedMgrGetBackupRecordO*>(message->body);
    if (ObjCheckType(request, MEDMGR_GET_BACKUP_RECORD_MAGIC)) {
        // The requester's object is sent back even when the query is refused or finds nothing, so
        // the asker can still match the reply.
        keep(&answer.p->requester, request->empty);
        if (!trustedSender(message)) {
            ModuleTrace(50, 0, TRACE_ALWAYS, "Backup record request from a remote sender not on a channel");
        } else if (ObjCheckType(request->id, OBJ_UNIQUE_MAGIC)) {
            UniqueT id;
            memcpy(id.bytes, static_cast<ObjUniqueO*>(request->id)->id, sizeof id.bytes);
            MedMgrBackupRecordO* record = nullptr;
            // The reply takes over the record and releases it with itself. If none is found, the
            // field stays as created.
            if (MedDbGetBackupRecord(&record, &id) == 1)
                answer.p->record = record;
        }
    } else {
        ModuleTrace(51, 0, TRACE_ALWAYS, "Invalid request object");
    }
    MedDbReply(message, MMGR_BACKUP_RECORD_MSG, answer.p);
}

void MedMgrHandleBackupFilterRequestMsg(MsgMessageO* message) {
    ScopedObject<MedMgrBackupFilterReplyO> answer(
        make<MedMgrBackupFilterReplyO>(MEDMGR_BACKUP_FILTER_REPLY_MAGIC, MEDMGR_BACKUP_FILTER_REPLY_FORMAT));
    if (answer.p == nullptr)
        return;
    auto* request = static_cast<MedMgrBackupFilterRequestO*>(message->body);
    if (!ObjCheckType(request, MEDMGR_BACKUP_FILTER_REQUEST_MAGIC)) {
        ModuleTrace(60, 0, TRACE_ALWAYS, "Invalid request object");
        MedDbReply(message, MMGR_BACKUP_FILTER_REPLY_MSG, answer.p);
        return;
    }
    // The path is repeated in the reply before the checks, so a refusal also names the file it
    // concerns.
    if (request->path != nullptr)
        answer.p->path = StrDuplicateIntoPool(request->path, MemGetDefaultPoolId());
    keep(&answer.p->context, request->context);
    ModuleTrace(61, 0, TRACE_NORMAL, "Open '%s' for output\n", request->path != nullptr ? request->path : "");
    // Stays -1 when the sender is refused or the file cannot be opened; then nothing is written
    // and the reply keeps its initial result.
    int fd = -1;
    // Stricter than the other record queries: a channel from another machine is not enough,
    // because the file is written on this one.
    if (message->source == nullptr || !MsgIsFromLocalMachine(message))
        ModuleTrace(62, 0, TRACE_ALWAYS, "Record file request from another machine, refused");
    else
        fd = openRecordFile(request->path);
    if (fd >= 0) {
        FilterItems f = takeItems(request->items, request->type);
        // A valid id selects exactly one record, and the names and dates are then ignored.
        // Otherwise the names that are not null and the date range are passed on as the filter.
        answer.p->result = f.haveId ? MedDbWriteBackupRecordToFile(fd, &f.backupId)
                                    : MedDbFilterBackupRecords(fd, f.client, f.plugin, f.backupSet, f.jobName,
                                                               request->dateFrom, request->dateTo);
        // FileSysClose takes the address of an int32_t, hence the copy of the descriptor.
        int32_t descriptor = fd;
        FileSysClose(&descriptor);
    }
    MedDbReply(message, MMGR_BACKUP_FILTER_REPLY_MSG, answer.p);
}

void MedMgrHandleBackupListRequestMsg(MsgMessageO* message) {
    answerList<MedMgrBackupListRequestO>(
        message, MEDMGR_BACKUP_LIST_REQUEST_MAGIC, MEDMGR_BACKUP_LIST_REPLY_MAGIC,
        MEDMGR_BACKUP_LIST_REPLY_FORMAT, MMGR_BACKUP_LIST_REPLY_MSG,
        [](ListO* list, MedMgrBackupListRequestO* r) {
            MedDbGetBackupList(list, r->client, r->plugin, r->backupSet, r->jobName, r->dateFrom, r->dateTo,
                               r->flags.noArchives, r->flags.noFull, r->flags.noIncrementals,
                               r->flags.hasBackupSet, r->flags.noBackupSet);
        });
}

void MedMgrHandleBackupClientListRequestMsg(MsgMessageO* message) {
    // This handler and the plug-in list below share one request struct. They differ in the kind,
    // which answerList checks, so a request of one list is not served as the other.
    answerList<MedMgrNameListRequestO>(
        message, MEDMGR_BACKUP_CLIENT_LIST_REQUEST_MAGIC, MEDMGR_BACKUP_CLIENT_LIST_REPLY_MAGIC,
        MEDMGR_BACKUP_CLIENT_LIST_REPLY_FORMAT, MMGR_BACKUP_CLIENT_LIST_REPLY_MSG,
        [](ListO* list, MedMgrNameListRequestO* r) {
            MedDbGetClientList(list, r->name, r->backupSet, r->jobName, r->dateFrom, r->dateTo,
                               r->flags.noArchives, r->flags.noFull, r->flags.noIncrementals,
                               r->flags.hasBackupSet, r->flags.noBackupSet);
        });
}

void MedMgrHandleBackupPluginListRequestMsg(MsgMessageO* message) {
    answerList<MedMgrNameListRequestO>(
        message, MEDMGR_BACKUP_PLUGIN_LIST_REQUEST_MAGIC, MEDMGR_BACKUP_PLUGIN_LIST_REPLY_MAGIC,
        MEDMGR_BACKUP_PLUGIN_LIST_REPLY_FORMAT, MMGR_BACKUP_PLUGIN_LIST_REPLY_MSG,
        [](ListO* list, MedMgrNameListRequestO* r) {
            MedDbGetPluginList(list, r->name, r->backupSet, r->jobName, r->dateFrom, r->dateTo,
                               r->flags.noArchives, r->flags.noFull, r->flags.noIncrementals,
                               r->flags.hasBackupSet, r->flags.noBackupSet);
        });
}

void MedMgrHandleBackupRetireMsg(MsgMessageO* message) {
    auto* request = static_cast<MedMgrBackupRetireO*>(message->body);
    // An invalid request is only traced and gets no reply, unlike in the query handlers above.
    if (!ObjCheckType(request, MEDMGR_BACKUP_RETIRE_MAGIC)) {
        ModuleTrace(70, 0, TRACE_ALWAYS, "Invalid request object");
        return;
    }
    ScopedObject<MedMgrBackupRetireReplyO> answer(
        make<MedMgrBackupRetireReplyO>(MEDMGR_BACKUP_RETIRE_REPLY_MAGIC, MEDMGR_BACKUP_RETIRE_REPLY_FORMAT));
    if (answer.p == nullptr)
        return;
    keep(&answer.p->context, request->context);
    ScopedObject<MedMgrBackupRecordO> record;
    if (!trustedSender(message)) {
        ModuleTrace(71, 0, TRACE_ALWAYS, "Retire request from a remote sender not on a channel, refused");
    } else {
        // This lookup must come before the retirement: it yields the record to retire and shows
        // that the backup existed.
        MedDbFindBackup(record.out(), &request->backupId);
        MediaMgrRetireBackup(record.p);
        /* retired means it was there and is there no more */
        ScopedObject<MedMgrBackupRecordO> still;
        // The second lookup tells whether the backup is really gone. An unknown id gives retired
        // 0, since the first lookup found nothing, although the second one finds nothing either.
        answer.p->retired = record.p != nullptr && MedDbFindBackup(still.out(), &request->backupId) != 1;
    }
    MedDbReply(message, MMGR_BACKUP_RETIRE_REPLY_MSG, answer.p);
}

// Unlike the queries, this streams its answer over the channel the request came on and closes that
// channel at the end, whether the backup ran, was refused as busy or had no data channel id. It is
// also called from the receive loop of a running restore, where the busy flag leads it to the
// short refusal.
void MedMgrHandleDbBackupRequestMsg(MsgMessageO* message) {
    MsgAddressO* source = message->source;
    if (source == nullptr || !MsgIsAChannel(source)) {
        ModuleTrace(80, 0, TRACE_ALWAYS, "Database backup requested other than on a channel");
        if (source != nullptr)
            MsgSendObject(source, DB_DATABASE_ERROR_MSG, nullptr);
        return;
    }
    if (gbMedMgrDatabaseBusy) {
        ModuleTrace(81, 0, TRACE_NORMAL, "Database busy, backup refused");
        MsgSendObject(source, DB_DATABASE_BUSY_MSG, nullptr);
    } else if (ObjCheckType(message->body, OBJ_UNIQUE_MAGIC)) {
        UniqueT dataChannel;
        memcpy(dataChannel.bytes, static_cast<ObjUniqueO*>(message->body)->id, sizeof dataChannel.bytes);
        // The flag is passed by address, so the backup works on the same variable that the
        // handlers here test.
        MedDbBackupDatabase(source, &dataChannel, &gbMedMgrDatabaseBusy);
    } else {
        ModuleTrace(82, 0, TRACE_ALWAYS, "Database backup request without a data channel id");
        MsgSendObject(source, DB_DATABASE_ERROR_MSG, nullptr);
    }
    MsgAddressO* closing = source;
    // The message still holds its own reference to the source and releases it later. The close
    // works on a separate pointer with a reference of its own, so message->source stays valid for
    // the caller.
    ObjIncRefCount(closing);
    MsgChannelClose(&closing);
}

void MedMgrDbBackupSizeTask(PmgrTaskExtO* task) {
    MsgAddressO* channel = openToRequester(task);
    if (channel == nullptr)
        return;
    MedDbSendDatabaseFileList(channel);
    MsgChannelClose(&channel);
}

// Replaces the media database with what the requester sends. The requester first gets a start
// flag, 0 or 1, and after a start a status flag with the result. On success the process ends;
// after a failure it goes on with the old database, which MedDbRestoreDatabase has opened again.
void MedMgrDbRestoreTask(PmgrTaskExtO* task) {
    // Opened before the busy test because the refusal, too, is sent over this channel.
    MsgAddressO* channel = openToRequester(task);
    if (channel == nullptr)
        return;
    if (gbMedMgrDatabaseBusy) {
        ModuleTrace(92, 0, TRACE_NORMAL, "Database busy, restore refused");
        sendFlag(channel, DB_RESTORE_START_MSG, DB_RESTORE_START_MAGIC, 0);
        MsgChannelClose(&channel);
        return;
    }
    sendFlag(channel, DB_RESTORE_START_MSG, DB_RESTORE_START_MAGIC, 1);
    // Must be set before the restore begins: its receive loop calls this same function for a
    // second restore task, which has to end in the refusal above and not start a restore within
    // the restore.
    gbMedMgrDatabaseBusy = 1;
    int32_t restored = MedDbRestoreDatabase(channel);
    gbMedMgrDatabaseBusy = 0;
    // The status and the close have to come before the exit below, since nothing runs after it.
    sendFlag(channel, DB_RESTORE_STATUS_MSG, DB_RESTORE_STATUS_MAGIC, restored);
    MsgChannelClose(&channel);
    if (restored == 1) {
        ModuleTrace(93, 0, TRACE_ALWAYS, "Restored the database, restarting");
        // _exit skips the exit handlers and does not flush stdio, so the process's own cleanup is
        // called explicitly first.
        ProcCleanup(-1);
        _exit(255);
    }
}

} /* extern "C" */
