/*
 * NAME
 *      schedreq - job lists, the status list, jobs by title, run now, owner reassignment
 *      and the deletion of jobs
 *
 * DESCRIPTION
 *      See schedreq.h. Who may ask is decided before anything is read: the job lists and
 *      the channel forms of the status list and the search go by the channel user's view
 *      privileges, run now by the sender being a process of this machine outside a proxy,
 *      reassignment by the sender being this machine's auditor. The several-jobs deletion
 *      works on sorted ids and takes each refused id out of the list before the next
 *      check, so that what reaches the Jobs table is exactly what may be deleted.
 */
#include "scheduler/schedreq.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "core/timeconv.h"
#include "hv/tracemodule.h"
#include "jobs/jobrecord.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedguiact.h"
#include "scheduler/schedjobs.h"
#include "scheduler/schedlists.h"
#include "scheduler/schedpolicy.h"

#include "schedguiuser.h"
#include "schedobj.h"
#include "schedtext.h"

HV_TRACE_MODULE("SCHEDREQ")

namespace {

using sched::create;

using sched::locale;

/* The channel's logon cookie (one reference), or null off a channel or without one. */
struct ChannelUser {
    void* cookie = nullptr;
    bool channel = false;
    explicit ChannelUser(MsgMessageO* message) {
        channel = ObjCheckType(message->source, MSG_ADDRESS_MAGIC) && message->source->machineName == nullptr;
        if (channel && SchedGetMsgChannelAuth(&cookie, message) != 1)
            cookie = nullptr;
    }
    ~ChannelUser() { ObjRelease(&cookie); }
    ChannelUser(const ChannelUser&) = delete;
    ChannelUser& operator=(const ChannelUser&) = delete;
};

/* viewPrivilege - what viewing jobs of the type needs, or null */
const char* viewPrivilege(int32_t type) {
    return type == JOB_TYPE_BACKUP    ? "VIEW_BACKUP_JOBS"
           : type == JOB_TYPE_RESTORE ? "VIEW_RESTORE_JOBS"
                                      : nullptr;
}

/* mayView - the user (null: none) may see jobs of the type */
bool mayView(void* user, int32_t type) {
    const char* privilege = viewPrivilege(type);
    return privilege == nullptr || SchedCheckPrivilege(user, privilege) == 1;
}

/* A small cache of the answers for one request: the auditor is asked once per type. */
struct ViewRights {
    void* user;
    std::vector<std::pair<int32_t, bool>> known;
    explicit ViewRights(void* u) : user(u) {}
    bool operator()(int32_t type) {
        for (auto& [t, ok] : known)
            if (t == type)
                return ok;
        bool ok = mayView(user, type);
        known.emplace_back(type, ok);
        return ok;
    }
};

/* keepViewable - drops the items whose job type the user may not view */
void keepViewable(ListO* list, ViewRights& rights, int32_t (*typeOf)(void* item)) {
    for (ListNodeO *n = list != nullptr ? list->first : nullptr, *next = nullptr; n != nullptr; n = next) {
        next = n->next;
        if (!rights(typeOf(n->item)))
            ListRemoveItem(n);
    }
}

int32_t typeOfInstance(void* item) {
    auto* s = static_cast<SchedInstStatusO*>(item);
    JobRecordO* job = ObjCheckType(s, SCHED_INST_STATUS_MAGIC) ? SchedFindJobInList(s->jobId) : nullptr;
    return job != nullptr ? job->type : -1;
}

int32_t integerOf(void* item) {
    return static_cast<ObjIntegerO*>(item)->value;
}

bool isInteger(void* item) {
    return ObjCheckType(item, OBJ_INTEGER_MAGIC);
}

/* A list of OBJ_INTEGER items. */
ListO* integerList(const std::vector<int32_t>& values) {
    ListO* list = ListNewFromPool(OBJ_INTEGER_MAGIC, MemGetDefaultPoolId());
    for (int32_t v : values) {
        ObjIntegerO* item = ObjIntegerNew(v);
        if (list != nullptr && item != nullptr)
            ListAddLastItem(list, item);
        ObjRelease(&item);
    }
    return list;
}

std::vector<int32_t> integersOf(ListO* list) {
    std::vector<int32_t> out;
    for (ListNodeO* n = list != nullptr ? list->first : nullptr; n != nullptr; n = n->next)
        if (isInteger(n->item))
            out.push_back(integerOf(n->item));
    return out;
}

/* listedJobsOf - the ids of the listed jobs whose JOB_OWNER is the uid */
std::vector<int32_t> listedJobsOf(int32_t uid) {
    std::vector<int32_t> out;
    ListO* ids = nullptr;
    SchedGetJobIds(&ids);
    for (int32_t id : integersOf(ids)) {
        JobRecordO* job = SchedFindJobInList(id);
        void* owner = nullptr;
        if (job != nullptr && ListGetExtensionItem(&owner, job->extensions, JOB_OWNER_MAGIC) == 1 &&
            owner != nullptr && static_cast<JobOwnerO*>(owner)->uid == uid)
            out.push_back(id);
        ObjRelease(&owner);
    }
    ObjRelease(&ids);
    return out;
}

/* ---- the several-jobs deletion ---- */

/* The progress of one deletion: statuses and error blocks to the GUI, blocks to the text. */
struct Steps {
    SchedProgressContextO* progress;
    MsgAddressO* to;
    std::string text;
    void status(const char* dflt, int32_t id) {
        SchedProgressSetStatus(progress, locale(dflt, id).c_str());
        SchedProgressSend(to, progress);
    }
    void block(const char* header, int32_t id, const std::vector<std::string>& items) {
        if (items.empty())
            return;
        SchedProgressAddError(progress, locale(header, id).c_str(), 1);
        for (const std::string& item : items)
            SchedProgressAddError(progress, item.c_str(), 0);
        SchedProgressFlush(progress);
        if (progress != nullptr && progress->progress != nullptr && progress->progress->second != nullptr)
            text += progress->progress->second;
        SchedProgressSend(to, progress);
    }
};

std::vector<std::string> asText(const std::vector<int32_t>& ids) {
    std::vector<std::string> out;
    for (int32_t id : ids)
        out.push_back(std::to_string(id));
    return out;
}

/* The log text: " %ld," per id, a new line once a line has grown past 49 characters, ending
 * at the last comma. */
std::string deletedLogText(const std::vector<int32_t>& ids) {
    std::string text = locale("Following jobs were deleted:", 6202) + "\n", line;
    for (int32_t id : ids) {
        if (line.size() > 49) {
            text += line + "\n";
            line.clear();
        }
        line += " " + std::to_string(id) + ",";
    }
    text += line;
    size_t comma = text.rfind(',');
    return comma == std::string::npos ? text : text.substr(0, comma);
}

std::string policyNameOf(JobRecordO* job) {
    void* found = nullptr;
    std::string name;
    if (ListGetExtensionItem(&found, job->extensions, POLICY_NAME_EXTENSION_MAGIC) == 1 && found != nullptr &&
        static_cast<PolicyNameExtensionO*>(found)->text1 != nullptr)
        name = static_cast<PolicyNameExtensionO*>(found)->text1;
    ObjRelease(&found);
    return name;
}

int32_t deleteJobs(Steps& steps, ListO* given, const char* user) {
    std::vector<int32_t> ids = integersOf(given);
    if (ids.empty())
        return 0;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());

    steps.status("Checking if jobs are active...", 6192);
    std::vector<int32_t> active, idle;
    for (int32_t id : ids) {
        if (SchedJobIsActiveOrQueued(id) == 1) {
            ModuleTrace(20, 0, TRACE_NORMAL, "Cannot delete active job %ld", long(id));
            active.push_back(id);
        } else {
            idle.push_back(id);
        }
    }
    steps.block("Following jobs are active:", 6193, asText(active));

    steps.status("Retrieving information for the jobs from the database...", 6194);
    ListO* missing = integerList(idle);
    ListO* records = nullptr;
    SchedDbGetJobs(&records, missing);
    steps.block("Failed to locate following jobs in database:", 6195, asText(integersOf(missing)));
    ObjRelease(&missing);

    steps.status("Checking if jobs are part of any policy...", 6196);
    ListO* members = nullptr;
    SchedDbSelectPolicyJobs(&members, records);
    std::vector<std::string> memberLines;
    for (ListNodeO* n = members != nullptr ? members->first : nullptr; n != nullptr; n = n->next) {
        auto* job = static_cast<JobRecordO*>(n->item);
        char line[512];
        snprintf(line, sizeof line, locale("%ld (Policy '%s')", 6198).c_str(), long(job->jobId),
                 policyNameOf(job).c_str());
        memberLines.push_back(line);
    }
    ObjRelease(&members);
    steps.block("Following jobs are part of some policy:", 6197, memberLines);

    std::vector<JobRecordO*> left;
    for (ListNodeO* n = records != nullptr ? records->first : nullptr; n != nullptr; n = n->next)
        if (ObjCheckType(n->item, JOB_RECORD_MAGIC))
            left.push_back(static_cast<JobRecordO*>(n->item));
    if (left.empty()) {
        ObjRelease(&records);
        return 0;
    }

    steps.status("Deleting the jobs...", 6199);
    std::vector<int32_t> wanted;
    for (JobRecordO* job : left)
        wanted.push_back(job->jobId);
    ListO* toDelete = integerList(wanted);
    ListO* failed = nullptr;
    int32_t whole = SchedDbDeleteJobs(&failed, toDelete);
    std::vector<int32_t> failedIds = integersOf(failed);
    ObjRelease(&failed);
    ObjRelease(&toDelete);
    if (whole != 1 && failedIds.empty()) {
        ModuleTrace(21, 0, TRACE_ALWAYS, "Failed to delete jobs from database");
        steps.text += locale("Failed to delete jobs", 6200);
        ObjRelease(&records);
        return 0;
    }
    steps.block("Following jobs could not be deleted from database:", 6201, asText(failedIds));
    std::vector<JobRecordO*> deleted;
    for (JobRecordO* job : left)
        if (std::find(failedIds.begin(), failedIds.end(), job->jobId) == failedIds.end())
            deleted.push_back(job);
    int32_t result = 0;
    if (!deleted.empty()) {
        steps.status("Updating GUI...", 6203);
        std::vector<int32_t> gone;
        std::string audit = locale("Following jobs deleted from database by user", 6204) + " '" +
                            (user != nullptr ? user : "Unknown") + "':\n";
        for (JobRecordO* job : deleted) {
            gone.push_back(job->jobId);
            char line[600];
            snprintf(line, sizeof line, locale(" Job '%s' (id %ld)", 6205).c_str(),
                     job->title != nullptr ? job->title : "", long(job->jobId));
            audit += std::string(line) + "\n";
        }
        ObjStringO* context = ObjStringNew(deletedLogText(gone).c_str());
        LogMessageWithContext(100721, 32, nullptr, context, "Deleted %ld jobs", long(gone.size()));
        ObjRelease(&context);
        SchedRaiseJobEvent("Job Deleted", audit.c_str());
        ListO* goneList = integerList(gone);
        SchedRemoveJobsFromList(goneList);
        ObjRelease(&goneList);
        result = 1;
    }
    ObjRelease(&records);
    return result;
}

} // namespace

extern "C" {

int32_t SchedDeleteJobs(char** text, SchedProgressContextO* progress, MsgAddressO* address, ListO* ids,
                        const char* user) {
    if (text != nullptr)
        *text = nullptr;
    Steps steps{progress, address, {}};
    int32_t result = deleteJobs(steps, ids, user);
    if (text != nullptr && !steps.text.empty())
        *text = StrDuplicateIntoPool(steps.text.c_str(), MemGetDefaultPoolId());
    return result;
}

int32_t SchedGetJobListHandler(MsgMessageO* message, void*) {
    auto* reply =
        create<SchedGetJobListReplyO>(SCHED_GET_JOB_LIST_REPLY_MAGIC, SCHED_GET_JOB_LIST_REPLY_FORMAT);
    if (reply == nullptr)
        return eMsgWaitResultHandled;
    auto* request = static_cast<SchedGetJobListRequestO*>(message->body);
    if (!ObjCheckType(request, SCHED_GET_JOB_LIST_REQUEST_MAGIC)) {
        ModuleTrace(1, 0, TRACE_NORMAL, "Got malformed get job list request object");
    } else {
        reply->tag = request->tag;
        reply->type = request->type;
        ChannelUser user(message);
        if (!mayView(user.cookie, request->type)) {
            ModuleTrace(2, 0, TRACE_NORMAL, "No permission to view given job type");
        } else if (SchedDbGetJobList(&reply->jobs, request->type, 1) == 1) {
            reply->success = 1;
            ModuleTrace(3, 0, TRACE_NORMAL, "Sending a list of %ld jobs",
                        long(reply->jobs != nullptr ? reply->jobs->count : 0));
        } else {
            ModuleTrace(4, 0, TRACE_NORMAL, "Not sending any jobs back - failed to get job list");
        }
    }
    MsgSendReply(message, SCHED_GET_JOB_LIST_REPLY_MSG, reply);
    ObjRelease(&reply);
    return eMsgWaitResultHandled;
}

int32_t SchedGetJobListV2Handler(MsgMessageO* message, void*) {
    auto* reply = create<SchedGetJobListV2ReplyO>(SCHED_GET_JOB_LIST_V2_REPLY_MAGIC,
                                                  SCHED_GET_JOB_LIST_V2_REPLY_FORMAT);
    if (reply == nullptr)
        return eMsgWaitResultHandled;
    auto* request = static_cast<SchedGetJobListV2RequestO*>(message->body);
    if (!ObjCheckType(request, SCHED_GET_JOB_LIST_V2_REQUEST_MAGIC) ||
        !ObjCheckType(request->types, LIST_MAGIC)) {
        ModuleTrace(5, 0, TRACE_NORMAL, "Got malformed get job list v2 request object");
    } else {
        ChannelUser user(message);
        ViewRights rights(user.cookie);
        std::vector<int32_t> allowed;
        for (int32_t type : integersOf(request->types)) {
            if (rights(type))
                allowed.push_back(type);
            else
                ModuleTrace(2, 0, TRACE_NORMAL, "No permission to view given job type");
        }
        ListO* types = integerList(allowed);
        if (SchedDbGetJobListByTypes(&reply->jobs, types) == 1) {
            reply->success = 1;
            ModuleTrace(3, 0, TRACE_NORMAL, "Sending a list of %ld jobs",
                        long(reply->jobs != nullptr ? reply->jobs->count : 0));
        } else {
            ModuleTrace(4, 0, TRACE_NORMAL, "Not sending any jobs back - failed to get job list");
        }
        ObjRelease(&types);
    }
    MsgSendReply(message, SCHED_GET_JOB_LIST_V2_REPLY_MSG, reply);
    ObjRelease(&reply);
    return eMsgWaitResultHandled;
}

int32_t SchedGetStatusListHandler(MsgMessageO* message, void*) {
    auto* request = static_cast<SchedGetStatusListRequestO*>(message->body);
    if (!ObjCheckType(request, SCHED_GET_STATUS_LIST_REQUEST_MAGIC)) {
        ModuleTrace(6, 0, TRACE_NORMAL, "Bad request instance status list message");
        return eMsgWaitResultHandled;
    }
    auto* reply =
        create<SchedTaggedListReplyO>(SCHED_GET_STATUS_LIST_REPLY_MAGIC, SCHED_GET_STATUS_LIST_REPLY_FORMAT);
    if (reply == nullptr)
        return eMsgWaitResultHandled;
    reply->tag = request->tag;
    reply->success = SchedDbGetInstanceStatusList(&reply->list, 0, 0) == 1 ? 1 : 0;
    ChannelUser user(message);
    if (user.channel) {
        ViewRights rights(user.cookie);
        keepViewable(reply->list, rights, typeOfInstance);
    }
    MsgSendReply(message, SCHED_GET_STATUS_LIST_REPLY_MSG, reply);
    ModuleTrace(7, 0, TRACE_NORMAL, "Sent 'get instance status list' reply msg\n");
    ObjRelease(&reply);
    return eMsgWaitResultHandled;
}

int32_t SchedDoesNamedJobExistHandler(MsgMessageO* message, void*) {
    auto* request = static_cast<SchedDoesNamedJobExistRequestO*>(message->body);
    if (!ObjCheckType(request, SCHED_DOES_NAMED_JOB_EXIST_REQUEST_MAGIC)) {
        ModuleTrace(8, 0, TRACE_NORMAL, "Wrong object type attached to DoesNamedJobExist request msg");
        return eMsgWaitResultHandled;
    }
    auto* reply = create<SchedTaggedListReplyO>(SCHED_DOES_NAMED_JOB_EXIST_REPLY_MAGIC,
                                                SCHED_DOES_NAMED_JOB_EXIST_REPLY_FORMAT);
    if (reply == nullptr)
        return eMsgWaitResultHandled;
    reply->tag = request->tag;
    ChannelUser user(message);
    if (user.channel && !mayView(user.cookie, request->type)) {
        ModuleTrace(2, 0, TRACE_NORMAL, "No permission to view given job type");
    } else {
        SchedDbFindJobsByTitle(&reply->list, request->type, request->title != nullptr ? request->title : "");
        if (reply->list == nullptr)
            reply->list = ListNewFromPool(JOB_RECORD_MAGIC, MemGetDefaultPoolId());
        reply->success = 1;
    }
    if (MsgSendReply(message, SCHED_DOES_NAMED_JOB_EXIST_REPLY_MSG, reply) == 1)
        ModuleTrace(9, 0, TRACE_NORMAL, "Scheduler sending DoesNamedJobEixts reply msg");
    else
        ModuleTrace(10, 0, TRACE_ALWAYS, "Scheduler failed to send reply to DoesNamedJobExist request");
    ObjRelease(&reply);
    return eMsgWaitResultHandled;
}

int32_t SchedRunJobNowHandler(MsgMessageO* message, void*) {
    ModuleTrace(11, 0, TRACE_NORMAL, "Received sched run job now msg");
    auto* reply = create<SchedRunJobNowReplyO>(SCHED_RUN_JOB_NOW_REPLY_MAGIC, SCHED_RUN_JOB_NOW_REPLY_FORMAT);
    if (reply == nullptr)
        return eMsgWaitResultHandled;
    auto* request = static_cast<SchedRunJobNowRequestO*>(message->body);
    if (!ObjCheckType(request, SCHED_RUN_JOB_NOW_REQUEST_MAGIC)) {
        ModuleTrace(12, 0, TRACE_NORMAL, "Munged object attached to run job now request");
    } else if (reply->jobId = request->jobId; SchedFromLocalProcess(message) != 1) {
        /* The reports plug-in of this machine asks; nobody else may start a job this way. */
        ModuleTrace(13, 0, TRACE_ALWAYS, "Run job now only accepted from a local process");
    } else {
        int32_t now = 0;
        if (TarnTime(&now) != 1) {
            ModuleTrace(14, 0, TRACE_ALWAYS,
                        "Can't get TarnTime in SchedRunJobNowHandler, falling back to TimeNow");
            LogMessage(100505, 112, nullptr, "Scheduler lost Ostrale Time");
            now = TimeNow();
        }
        if (SchedCreateScheduledPhase(nullptr, request->jobId, -1, 1, now, -1, 0, 0, nullptr,
                                      request->instructions, nullptr, nullptr) == 1) {
            ModuleTrace(15, 0, TRACE_NORMAL, "Succesfully scheduled run-now of job %ld",
                        long(request->jobId));
            reply->success = 1;
        } else {
            ModuleTrace(16, 0, TRACE_NORMAL, "Failed to schedule job %ld to run now", long(request->jobId));
        }
    }
    ModuleTrace(17, 0, TRACE_NORMAL, "Send run job now reply. Success = '%s'",
                reply->success ? "TRUE" : "FALSE");
    MsgSendReply(message, SCHED_RUN_JOB_NOW_REPLY_MSG, reply);
    ObjRelease(&reply);
    return eMsgWaitResultHandled;
}

int32_t SchedReassignJobOwnersHandler(MsgMessageO* message, void*) {
    ModuleTrace(18, 0, TRACE_NORMAL, "Got request to reassign job owner");
    /* Only this machine's auditor removes accounts and hands their jobs over. */
    if (SchedFromLocalProcess(message) != 1 || message->source->processId != MSG_AUDITOR_PROCESS_ID) {
        ModuleTrace(19, 0, TRACE_ALWAYS, "Cannot accept this message from remote source");
        return eMsgWaitResultHandled;
    }
    auto* request = static_cast<SchedReassignOwnersO*>(message->body);
    if (!ObjCheckType(request, SCHED_REASSIGN_JOB_OWNERS_MAGIC)) {
        ModuleTrace(22, 0, TRACE_ALWAYS, "Malformed request");
        return eMsgWaitResultHandled;
    }
    ModuleTrace(23, 0, TRACE_NORMAL, "Reassign jobs owned by '%ld' to '%ld'", long(request->oldUid),
                long(request->newUid));
    SchedReassignContextT context{request->oldUid, request->newUid,
                                  request->newName != nullptr ? request->newName : ""};
    std::vector<int32_t> owned = listedJobsOf(request->oldUid);
    SchedDbReassignJobOwner(&context);
    /* The listed records are what the phases start with: they take the stored owner too. */
    for (int32_t id : owned) {
        JobRecordO* record = nullptr;
        if (SchedDbGetJob(&record, id) == 1 && record != nullptr)
            SchedAddJobToList(record);
        ObjRelease(&record);
    }
    return eMsgWaitResultHandled;
}

int32_t SchedDeleteJobHandler(MsgMessageO* message, void*) {
    ChannelUser user(message);
    if (!user.channel) {
        ModuleTrace(24, 0, TRACE_NORMAL, "Delete job only allowed via channel");
        return eMsgWaitResultHandled;
    }
    if (user.cookie == nullptr) {
        ModuleTrace(25, 0, TRACE_NORMAL, "Failed to get channel authorisation");
        PlgSendErrorReply(message, locale("Failed to get channel auth", 3382).c_str());
        return eMsgWaitResultHandled;
    }
    if (SchedCheckPrivilege(user.cookie, "DELETE_JOB") != 1) {
        PlgSendErrorReply(message,
                          locale("Permission denied - 'Delete job' privilege required", 3381).c_str());
        return eMsgWaitResultHandled;
    }
    auto* request = static_cast<SchedDeleteJobO*>(message->body);
    if (!ObjCheckType(request, SCHED_DELETE_JOB_MAGIC) || !ObjCheckType(request->ids, LIST_MAGIC) ||
        (request->ids->itemKind != 0 && request->ids->itemKind != OBJ_INTEGER_MAGIC))
        return eMsgWaitResultHandled;
    std::string name = sched::userOf(user.cookie);
    for (int32_t id : integersOf(request->ids))
        SchedDeleteJob(nullptr, id, name.c_str());
    return eMsgWaitResultHandled;
}

} // extern "C"
