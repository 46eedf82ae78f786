/*
 * NAME
 *      schedfetch - job fetch and instance data: the requests of job managers
 *
 * DESCRIPTION
 *      See schedfetch.h. A later phase, a retry or a resumed run keeps its original run's
 *      JOB_INSTANCE in a SCHED_ORIGINAL_INSTANCE of its active entry: that run's instance
 *      data is the one it reads, and the first store of such a run carries the item on.
 */
#include "scheduler/schedfetch.h"

#include "core/list.h"
#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedjobs.h"
#include "scheduler/schedpolicy.h"

#include "schedobj.h"

// Answers three requests: for one job's record, for the stored instance data of a run, and to
// store new instance data. Each has an Answer function that checks the message and does the work,
// and a Handler that sends the reply when the Answer returned 1; a return of 0 means nothing is
// sent. The job request accepts a channel user with the right privilege or a process of this
// machine. Both instance data requests need a local process, and storing also needs the sender to
// manage a matching active phase.
HV_TRACE_MODULE("SCHEDFCH")

namespace {

using sched::create;

// The result is borrowed from the phase's extension list, so it lasts as long as the phase keeps
// that item. A null phase is accepted because SchedSenderActivePhase returns null for an unknown
// sender.
SchedOriginalInstanceO* originalOf(const SchedPhaseInfoO* phase) {
    if (phase == nullptr || phase->extension == nullptr)
        return nullptr;
    for (ListNodeO* n = phase->extension->first; n != nullptr; n = n->next)
        if (ObjCheckType(n->item, SCHED_ORIGINAL_INSTANCE_MAGIC))
            return static_cast<SchedOriginalInstanceO*>(n->item);
    return nullptr;
}

/* appendAll - the items of the list, appended to the other (each gains a reference) */
void appendAll(ListO* to, ListO* from) {
    // A null source adds nothing. The two lists must differ, or the walk would keep meeting the
    // nodes it has just added.
    for (ListNodeO* n = from != nullptr ? from->first : nullptr; n != nullptr; n = n->next)
        ListAddLastItem(to, n->item);
}

bool isList(void* object) {
    return object != nullptr && ObjCheckType(object, LIST_MAGIC);
}

} // namespace

extern "C" {

int32_t SchedGetJobAnswer(SchedGetJobReplyO** out, MsgMessageO* message) {
    *out = nullptr;
    auto* request = static_cast<SchedGetJobRequestO*>(message->body);
    if (!ObjCheckType(request, SCHED_GET_JOB_REQUEST_MAGIC)) {
        ModuleTrace(1, 0, TRACE_NORMAL, "Got malformed get job request object");
        return 0;
    }
    auto* reply = create<SchedGetJobReplyO>(SCHED_GET_JOB_REPLY_MAGIC, SCHED_GET_JOB_REPLY_FORMAT);
    if (reply == nullptr)
        return 0;
    // Copied before the lookup and the permission test, so that the failure replies carry the tag
    // as well.
    reply->tag = request->tag;
    ModuleTrace(2, 0, TRACE_NORMAL, "Get job %ld", long(request->jobId));
    JobRecordO* record = nullptr;
    if (SchedDbGetJob(&record, request->jobId) != 1 || record == nullptr) {
        ModuleTrace(3, 0, TRACE_NORMAL, "Failed to load job id %ld", long(request->jobId));
        ObjRelease(&record);
        *out = reply;
        // A job that can't be loaded still gets a reply, with no record and success not set; 0 is
        // kept for requests that get no answer.
        return 1;
    }
    void* authorisation = nullptr;
    bool channel =
        ObjCheckType(message->source, MSG_ADDRESS_MAGIC) && message->source->machineName == nullptr;
    bool permitted;
    // A source without a machine name counts as a channel. If its authorisation can't be had, the
    // local test below refuses it, because SchedFromLocalProcess requires a machine name.
    if (channel && MsgChannelGetAuth(&authorisation, message->source) == 1 && authorisation != nullptr) {
        // Type 1 and type 2 each need their own view privilege; for another type, such as 3, an
        // authorised channel is enough.
        const char* privilege = record->type == 1   ? "VIEW_BACKUP_JOBS"
                                : record->type == 2 ? "VIEW_RESTORE_JOBS"
                                                    : nullptr;
        permitted = privilege == nullptr || SchedCheckPrivilege(authorisation, privilege) == 1;
    } else {
        permitted = SchedFromLocalProcess(message) == 1;
    }
    ObjRelease(&authorisation);
    if (!permitted) {
        ModuleTrace(4, 0, TRACE_NORMAL, "Not permitted to view jobs of type %ld", long(record->type));
        ObjRelease(&record);
    } else {
        reply->success = 1;
        // The reference got from the database moves into the reply, which is why this branch does
        // not release the record.
        reply->record = record;
    }
    *out = reply;
    return 1;
}

int32_t SchedGetJobHandler(MsgMessageO* message, void*) {
    SchedGetJobReplyO* reply = nullptr;
    if (SchedGetJobAnswer(&reply, message) == 1)
        MsgSendReply(message, SCHED_GET_JOB_REPLY_MSG, reply);
    ObjRelease(&reply);
    return eMsgWaitResultHandled;
}

int32_t SchedInstanceDataAnswer(SchedInstanceDataReplyO** out, MsgMessageO* message) {
    *out = nullptr;
    auto* request = static_cast<SchedRequestInstanceDataO*>(message->body);
    if (!ObjCheckType(request, SCHED_REQUEST_INSTANCE_DATA_MAGIC) ||
        !ObjCheckType(request->instance, JOB_INSTANCE_MAGIC)) {
        ModuleTrace(10, 0, TRACE_NORMAL, "Got malformed instance data request");
        return 0;
    }
    /* Instance data is for the job managers of this machine only. */
    if (SchedFromLocalProcess(message) != 1) {
        ModuleTrace(11, 0, TRACE_NORMAL, "Instance data request not from a local process - ignored");
        return 0;
    }
    auto* key = static_cast<SchedJobInstanceO*>(request->instance);
    ModuleTrace(12, 0, TRACE_NORMAL, "Loading instance data job %ld instance %ld (phase %ld)",
                long(key->jobId), long(key->instance), long(key->phase));
    // The whole phase word is compared, not the number: the first retry of phase 1 has a 1 in the
    // bits from 24 up, giving 16777217, and so reads the original run's data too.
    if (key->phase > 1)
        if (SchedOriginalInstanceO* original = originalOf(SchedSenderActivePhase(message)))
            if (ObjCheckType(original->instance, JOB_INSTANCE_MAGIC))
                key = original->instance;
    auto* reply = create<SchedInstanceDataReplyO>(SCHED_INSTANCE_DATA_MAGIC, SCHED_INSTANCE_DATA_FORMAT);
    if (reply == nullptr)
        return 0;
    if (request->requester != nullptr && ObjIncRefCount(request->requester) == 1)
        reply->requester = request->requester;
    SchedInstanceDataO* data = nullptr;
    SchedDbGetInstanceData(&data, key);
    // The lookup's result is not tested: data starts out null, and the reply goes out either way.
    reply->data = data;
    *out = reply;
    return 1;
}

int32_t SchedRequestInstanceDataHandler(MsgMessageO* message, void*) {
    SchedInstanceDataReplyO* reply = nullptr;
    if (SchedInstanceDataAnswer(&reply, message) == 1)
        MsgSendReply(message, SCHED_INSTANCE_DATA_MSG, reply);
    ObjRelease(&reply);
    return eMsgWaitResultHandled;
}

int32_t SchedStoreInstanceDataAnswer(MsgMessageO* message) {
    auto* data = static_cast<SchedInstanceDataO*>(message->body);
    if (!ObjCheckType(data, JOB_INSTANCE_DATA_MAGIC)) {
        ModuleTrace(20, 0, TRACE_NORMAL, "Got malformed job instance data");
        return 0;
    }
    /* Only the job manager of an active phase of that job, for its own run or the run its
     * phase continues, may store. */
    SchedPhaseInfoO* phase = SchedSenderActivePhase(message);
    SchedOriginalInstanceO* original = originalOf(phase);
    // If job 7 runs as instance 5 and continues instance 3, data for 3 or 5 is accepted and data
    // for 4 is refused. The job id must match in both cases.
    bool own = phase != nullptr && phase->instance->jobId == data->jobId &&
               (phase->instance->instance == data->instance ||
                (original != nullptr && ObjCheckType(original->instance, JOB_INSTANCE_MAGIC) &&
                 original->instance->instance == data->instance));
    if (!own) {
        ModuleTrace(21, 0, TRACE_NORMAL, "Instance data not from the job manager of that instance - ignored");
        return 0;
    }
    auto* key = create<SchedJobInstanceO>(JOB_INSTANCE_MAGIC, JOB_INSTANCE_FORMAT);
    if (key == nullptr)
        return 0;
    // Job and instance alone select the stored data, so the phases of one run share and extend the
    // same entry.
    key->jobId = data->jobId;
    key->instance = data->instance;
    SchedInstanceDataO* stored = nullptr;
    SchedDbGetInstanceData(&stored, key);
    ObjRelease(&key);
    // A borrowed pointer to whichever object gets written: the merged stored one, or the message's
    // own on a first store.
    SchedInstanceDataO* keep = data;
    if (stored != nullptr) {
        /* The stored backups come first; the new list's items follow. */
        if (isList(data->backups)) {
            // A stored value that is not a list gives way to an empty list, since appendAll needs
            // one to append to.
            if (!isList(stored->backups)) {
                ObjRelease(&stored->backups);
                stored->backups = ListNewFromPool(0, MemGetDefaultPoolId());
            }
            appendAll(static_cast<ListO*>(stored->backups), static_cast<ListO*>(data->backups));
        } else if (data->backups != nullptr) {
            // The new reference is taken before the old one is dropped, so the object survives
            // even if both fields hold the same one.
            ObjIncRefCount(data->backups);
            ObjRelease(&stored->backups);
            stored->backups = data->backups;
        }
        if (stored->extension != nullptr && data->extension != nullptr)
            appendAll(stored->extension, data->extension);
        else if (data->extension != nullptr) {
            ObjIncRefCount(data->extension);
            stored->extension = data->extension;
        }
        // Plugin data is replaced, not merged; when the message has none, the stored data stays.
        if (data->pluginData != nullptr) {
            ObjIncRefCount(data->pluginData);
            ObjRelease(&stored->pluginData);
            stored->pluginData = data->pluginData;
        }
        keep = stored;
    } else if (SCHED_PHASE_NUMBER(phase->instance->phase) > 1 ||
               (uint32_t(phase->instance->phase) >> 24) != 0) {
        // Reached when nothing is stored yet, so the item goes in once; later stores merge into
        // the entry that already has it.
        if (original != nullptr) {
            if (data->extension == nullptr)
                data->extension = ListNewFromPool(0, MemGetDefaultPoolId());
            ListAddLastItem(data->extension, original);
        }
    }
    if (SchedDbStoreInstanceData(keep) != 1)
        ModuleTrace(22, 0, TRACE_ALWAYS, "Failed to store instance data for job %ld instance %ld",
                    long(data->jobId), long(data->instance));
    // Must follow the store, because keep may point at this object.
    ObjRelease(&stored);
    return 1;
}

int32_t SchedStoreInstanceDataHandler(MsgMessageO* message, void*) {
    if (SchedStoreInstanceDataAnswer(message) == 1)
        MsgSendReply(message, SCHED_STORED_INSTANCE_DATA_MSG, nullptr);
    return eMsgWaitResultHandled;
}

} // extern "C"
