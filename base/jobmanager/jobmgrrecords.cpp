/*
 * NAME
 *      jobmgrrecords - backup record queries, record updates and migration, retirement, and the
 *      job's retention settings, for this job's plug-ins
 *
 * SYNOPSIS
 *      int32_t JobMgrReturnBackupRecord(MsgMessageO* message, void* cookie);   1530 -> 6224, 1531
 *      int32_t JobMgrUpdateBackupRecord(MsgMessageO* message, void* cookie);   1543 -> (1430) 6232
 *      int32_t JobMgrBackupRecordUpdated(MsgMessageO* message, void* cookie);  6233 -> 1544
 *      void    JobMgrContinueMigration(MedMgrUpdateBackupRecordO* update, void* data);
 *      int32_t JobMgrRetireSession(MsgMessageO* message, void* cookie);        1578 -> 6260
 *      int32_t JobMgrSessionRetired(MsgMessageO* message, void* cookie);       6261 -> 1579
 *      int32_t JobMgrRetireBackup(MsgMessageO* message, void* cookie);         1589 -> 6236
 *      int32_t JobMgrBackupRetired(MsgMessageO* message, void* cookie);        6237 -> 1590
 *      int32_t JobMgrRetireTime(MsgMessageO* message, void* cookie);           1568 -> 1569
 *      int32_t JobMgrGenerations(MsgMessageO* message, void* cookie);          1570 -> 1571
 *      int32_t JobMgrIsArchive(MsgMessageO* message, void* cookie);            1572 -> 1573
 *      int32_t JobMgrSetArchive(MsgMessageO* message, void* cookie);           1574 -> 1575
 *
 * DESCRIPTION
 *      The job manager keeps no copy of a record beyond its backup contexts: a query is
 *      answered from what the media manager returns. Updates and retirements carry their
 *      reply target (the plug-in's address, or the JMGR_RETIRE_INFO answer) through the media
 *      manager and back; a migration goes through the scheduler first for the job id and
 *      instance it holds. They are served only for this job's children, and the answers go
 *      only to them.
 *
 *      The duplicate retention: the job options' "Keep Duplicate For" when present (with
 *      generations -1), otherwise the job's own retirement time and generations.
 */
#include <string.h>

#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/sys.h"
#include "core/unique.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/jobfetch.h"
#include "messages/msgmed.h"
#include "messages/msgtypes.h"
#include "plugin/backindxmap.h"
#include "plugin/plgjobmedia.h"
#include "scheduler/scheddb.h"

#include "jobmgr.h"

// Answers this job's plug-ins about backup records and retention, either from what the job already
// holds or by passing the request on to the media manager. A record query blocks in exchangeRecord
// until the answer is in, while updates and retirements return at once and are finished by a
// second handler when the media manager reports back. Nothing is stored here in between: the
// outgoing object's context holds the reply target, and childAddress checks that target again on
// its return. A migrating update makes one more stop, travelling as the requester of a scheduler
// request until JobMgrContinueMigration resumes it.
HV_TRACE_MODULE("JOBMGR")

using hv::ScopedObject;

namespace {

// Takes one more reference and returns the object, or null when there is no object or the count
// fails. A field filled from this therefore either owns a reference or is null, so the result must
// end up somewhere that releases it.
template <typename T> T* hold(T* object) {
    return object != nullptr && ObjIncRefCount(object) == 1 ? object : nullptr;
}

const char* yesNo(int32_t value) {
    return value ? "TRUE" : "FALSE";
}

// Called before the body is looked at; the second argument only names the request in the trace. A
// rejected sender gets no reply, so callers just return handled.
bool fromChild(MsgMessageO* message, const char* what) {
    if (JobMgrFindChild(message->source) != nullptr)
        return true;
    ModuleTrace(900, 1, TRACE_ALWAYS, "%s request from a process that is not a plugin of this job, dropped",
                what);
    return false;
}

/* childAddress - the echoed address when it names a child of this job, else null */
MsgAddressO* childAddress(void* echoed) {
    // The echo arrives as an untyped pointer, so its magic is checked before it is used as an
    // address. The child lookup made when the request came in is repeated, as the set of children
    // may have changed by the time of the answer. A null echo gives null without a trace.
    auto* address = static_cast<MsgAddressO*>(echoed);
    if (ObjCheckType(address, MSG_ADDRESS_MAGIC) && JobMgrFindChild(address) != nullptr)
        return address;
    if (echoed != nullptr)
        ModuleTrace(901, 1, TRACE_ALWAYS, "Media manager answer names no plugin of this job, dropped");
    return nullptr;
}

void sendBoolean(MsgAddressO* to, int32_t type, bool value) {
    ScopedObject<ObjBooleanO> body(ObjBooleanNew(value ? 1 : 0));
    if (to != nullptr)
        MsgSendObject(to, type, body.p);
}

// Differs from sendBoolean in answering the message itself rather than an address, so it serves
// only while the request is at hand.
void replyBoolean(MsgMessageO* message, int32_t type, bool value) {
    ScopedObject<ObjBooleanO> body(ObjBooleanNew(value ? 1 : 0));
    MsgSendReply(message, type, body.p);
}

// Null while the job has no session id. Callers test it before copying, and the session field of
// the outgoing object then keeps what jobMgrMake gave it.
const UniqueT* sessionId() {
    return goSessionId != nullptr ? ObjGetUnique(goSessionId) : nullptr;
}

/* duplicateRetention - the retirement time and generations a duplicate keeps */
void duplicateRetention(int32_t* retireTime, int32_t* generations) {
    StnzKeyT* key = nullptr;
    StnzT* options = goJobDescription != nullptr ? goJobDescription->options : nullptr;
    // Both outputs are written on either path and come from one source. With the key present and
    // job generations of 3, the duplicate gets the key's time and -1, not the key's time with 3.
    // The record changed by duplicateRetire and the updates built below both draw on this, which
    // keeps them in agreement.
    if (options != nullptr && StnzGetKey(&key, options, "Keep Duplicate For")) {
        *retireTime = RetirementTimeFromKey(key);
        *generations = -1;
        return;
    }
    *retireTime = JobMgrRetirementTime();
    *generations = JobMgrGenerationsValue();
}

// An absent option, or a job without options, counts as no migration.
bool migrateOption() {
    int32_t value = 0;
    if (goJobDescription != nullptr && goJobDescription->options != nullptr)
        StnzGetBoolean(goJobDescription->options, "Migrate", 0, &value);
    return value != 0;
}

/* exchangeRecord - the record the media manager holds for the request, or null (new reference) */
MedMgrBackupRecordO* exchangeRecord(void* request, const char* failure) {
    // Waits inside the call, so the asking handler does not return until the exchange has
    // succeeded or failed. A failed exchange is traced with the caller's text; an answer that
    // carries no proper record gives null without a trace.
    void* answer = nullptr;
    if (goMediaManager == nullptr ||
        MsgWaitInterchange(&answer, goMediaManager, MMGR_GET_BACKUP_RECORD_MSG, request,
                           MMGR_BACKUP_RECORD_MSG, MEDMGR_GOT_BACKUP_RECORD_MAGIC) != 1 ||
        answer == nullptr) {
        ModuleTrace(902, 1, TRACE_ALWAYS, "%s", failure);
        ObjRelease(&answer);
        return nullptr;
    }
    auto* got = static_cast<MedMgrGotBackupRecordO*>(answer);
    MedMgrBackupRecordO* record = nullptr;
    // The record hangs on the answer, so it needs a reference of its own before the answer is
    // released below.
    if (ObjCheckType(got->record, MEDMGR_BACKUP_RECORD_MAGIC))
        record = hold(static_cast<MedMgrBackupRecordO*>(got->record));
    ObjRelease(&answer);
    return record;
}

/* duplicateRetire - the record's retire list replaced by the duplicate's one entry */
void duplicateRetire(MedMgrBackupRecordO* record) {
    // The entry is made first: without it the function returns with the record's old list still in
    // place.
    ScopedObject<MedMgrRetireInfoO> entry(
        jobMgrMake<MedMgrRetireInfoO>(MEDMGR_RETIRE_INFO_MAGIC, MEDMGR_RETIRE_INFO_FORMAT));
    if (entry.p == nullptr)
        return;
    if (sessionId() != nullptr)
        entry.p->SessionId = *sessionId();
    duplicateRetention(&entry.p->RetireTime, &entry.p->Generations);
    // The old list goes only once the entry is filled in. If no new list can be made, the record
    // is left with a null list.
    ObjRelease(&record->retireList);
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    if (list != nullptr)
        ListAddFirstItem(list, entry.p);
    record->retireList = list;
}

/* sendUpdate - the update to the media manager; a failed send answers its target at once */
void sendUpdate(MedMgrUpdateBackupRecordO* update);

// Ends an update in the form the plug-in asked for. A JMGR_RETIRE_INFO target is itself the reply,
// with success filled in and its first field naming the plug-in; a bare address gets a plain
// boolean under the same message type. Either way childAddress decides whether anything is sent.
void answerTarget(void* target, bool success) {
    if (ObjCheckType(target, JMGR_RETIRE_INFO_MAGIC)) {
        auto* info = static_cast<JmgrRetireInfoO*>(target);
        info->success = success ? 1 : 0;
        ModuleTrace(903, 0, TRACE_NORMAL, "%s= bSuccess for UPDATE_BACKUP_RECORD", yesNo(info->success));
        if (MsgAddressO* to = childAddress(info->first))
            MsgSendObject(to, JMGR_BACKUP_RECORD_UPDATED_MSG, info);
    } else if (MsgAddressO* to = childAddress(target)) {
        sendBoolean(to, JMGR_BACKUP_RECORD_UPDATED_MSG, success);
    }
}

// When the send succeeds nothing is reported yet: the target stays in the update's context until
// JobMgrBackupRecordUpdated gets it back.
void sendUpdate(MedMgrUpdateBackupRecordO* update) {
    if (goMediaManager == nullptr || !MsgSendObject(goMediaManager, MMGR_UPDATE_BACKUP_RECORD_MSG, update))
        answerTarget(update->context, false);
}

/* relayRetired - a retirement answer to the plug-in its second field names */
void relayRetired(MsgMessageO* message, int32_t type) {
    // Both retirement answers are read through the one MedMgrSuccessReplyO layout, so the check
    // accepts either magic. The type passed in decides which message the plug-in sees.
    auto* body = static_cast<MedMgrSuccessReplyO*>(message->body);
    if (body == nullptr || !(ObjCheckType(body, MEDMGR_SESSION_RETIRED_MAGIC) ||
                             ObjCheckType(body, MEDMGR_BACKUP_RETIRE_REPLY_MAGIC)))
        return;
    if (MsgAddressO* to = childAddress(body->context))
        sendBoolean(to, type, body->success != 0);
}

void replyInteger(MsgMessageO* message, int32_t type, int32_t value) {
    ScopedObject<ObjIntegerO> body(ObjIntegerNew(value));
    MsgSendReply(message, type, body.p);
}

} // namespace

extern "C" {

// Finds the record in one of three ways: by the id in the request, by the backup chosen in the
// restore selection, or from the sender's backup context. When none is found the plug-in still
// gets a reply, with a null body, and is not left waiting.
int32_t JobMgrReturnBackupRecord(MsgMessageO* message, void*) {
    if (!fromChild(message, "Backup record"))
        return eMsgWaitResultHandled;
    MedMgrBackupRecordO* record = nullptr;
    bool owned = true;
    if (ObjCheckType(message->body, MEDMGR_GET_BACKUP_RECORD_MAGIC)) {
        record = exchangeRecord(message->body, "Can't find backup record");
        // Only a record asked for by id during a duplication phase gets the duplicate's
        // retirement; the two searches below leave the retire list as it came.
        if (record != nullptr && goCurrentPhase != nullptr && goCurrentPhase->kind == JOB_PHASE_DUPLICATION)
            duplicateRetire(record);
    } else {
        ModuleTrace(904, 0, TRACE_NORMAL, "JobMgrReturnBackupRecord(): seeking for current");
        const UniqueT* selected = JobMgrSelectedBackupId();
        if (selected != nullptr) {
            ModuleTrace(905, 0, TRACE_NORMAL, "Get backup record using selection tree");
            ScopedObject<MedMgrGetBackupRecordO> request(jobMgrMake<MedMgrGetBackupRecordO>(
                MEDMGR_GET_BACKUP_RECORD_MAGIC, MEDMGR_GET_BACKUP_RECORD_FORMAT));
            if (request.p != nullptr) {
                request.p->id = ObjUniqueNewInternal(selected);
                record = exchangeRecord(request.p,
                                        "JobMgrReturnBackupRecord(): MsgWaitInterchangeWithObject failed");
            }
        } else {
            JobMgrBackupContextO* context = JobMgrGetBackupContext(message);
            auto* kept = context != nullptr ? static_cast<MedMgrBackupRecordO*>(context->record) : nullptr;
            ModuleTrace(906, 0, TRACE_NORMAL,
                        "JobMgrReturnBackupRecord(): Backup record on local job context == 0x%x",
                        unsigned(reinterpret_cast<uintptr_t>(kept)));
            // This record still belongs to the context, so owned is cleared and the release at the
            // end is skipped; releasing it would take the context's own reference away.
            record = ObjCheckType(kept, MEDMGR_BACKUP_RECORD_MAGIC) ? kept : nullptr;
            owned = false;
        }
    }
    if (record != nullptr) {
        /* The sender's machine: a channel names it only through the sender's address. */
        MsgAddressO* sender = nullptr;
        MsgSenderAddressFromSourceAddress(&sender, message->source);
        // A sender address that cannot be had, or that has no machine name, counts as the local
        // machine.
        const char* machine =
            sender != nullptr && sender->machineName != nullptr ? sender->machineName : SysLocalMachineName();
        BackupIndexNormalizeStreamMap(record, machine);
        ObjRelease(&sender);
    }
    MsgSendReply(message, JMGR_BACKUP_RECORD_MSG, record);
    // A record kept in a backup context outlives this reply, so the map normalized for one
    // sender's machine is normalized again with no machine. This must come after the send and
    // before the release.
    if (record != nullptr)
        BackupIndexNormalizeStreamMap(record, nullptr);
    if (owned)
        ObjRelease(&record);
    return eMsgWaitResultHandled;
}

// Builds one media manager update from three kinds of body, then sends it directly or, when it
// migrates, by way of the scheduler. A bare id and the with-reply form take retention and
// migration from the job's options, while JMGR_UPDATE_BACKUP_RECORD brings its own values. A body
// of another type is dropped without an answer.
int32_t JobMgrUpdateBackupRecord(MsgMessageO* message, void*) {
    if (!fromChild(message, "Update backup record"))
        return eMsgWaitResultHandled;
    ScopedObject<MedMgrUpdateBackupRecordO> update(jobMgrMake<MedMgrUpdateBackupRecordO>(
        MEDMGR_UPDATE_BACKUP_RECORD_MAGIC, MEDMGR_UPDATE_BACKUP_RECORD_FORMAT));
    if (update.p == nullptr)
        return eMsgWaitResultHandled;
    void* body = message->body;
    if (ObjCheckType(body, OBJ_UNIQUE_MAGIC)) {
        ModuleTrace(907, 0, TRACE_NORMAL, "Updating backup record using advopts");
        update.p->backupId = *ObjGetUnique(body);
        update.p->migrate = migrateOption() ? 1 : 0;
        duplicateRetention(&update.p->retireTime, &update.p->generations);
        // The update owns its reply target, so the address is held here beyond the reference the
        // message has.
        update.p->context = hold(message->source);
    } else if (ObjCheckType(body, JMGR_UPDATE_BACKUP_RECORD_MAGIC)) {
        ModuleTrace(908, 0, TRACE_NORMAL, "Updating backup record using specified values");
        auto* values = static_cast<JmgrUpdateBackupRecordO*>(body);
        update.p->backupId = values->backupId;
        update.p->retireTime = values->retireTime;
        update.p->generations = values->generations;
        update.p->migrate = values->migrate ? 1 : 0;
        update.p->context = hold(message->source);
    } else if (ObjCheckType(body, JMGR_UPDATE_BACKUP_RECORD_WITH_REPLY_MAGIC)) {
        ModuleTrace(909, 0, TRACE_NORMAL, "Updating backup record using advopts");
        update.p->backupId = static_cast<JmgrUpdateBackupRecordWithReplyO*>(body)->backupId;
        update.p->migrate = migrateOption() ? 1 : 0;
        ModuleTrace(910, 0, TRACE_NORMAL, "Migrate = %s", yesNo(update.p->migrate));
        duplicateRetention(&update.p->retireTime, &update.p->generations);
        auto* target = jobMgrMake<JmgrRetireInfoO>(JMGR_RETIRE_INFO_MAGIC, JMGR_RETIRE_INFO_FORMAT);
        auto* entry = jobMgrMake<MedMgrRetireInfoO>(MEDMGR_RETIRE_INFO_MAGIC, MEDMGR_RETIRE_INFO_FORMAT);
        // Neither object has an owner yet, so both are released by hand.
        if (target == nullptr || entry == nullptr) {
            ObjRelease(&target);
            ObjRelease(&entry);
            return eMsgWaitResultHandled;
        }
        if (sessionId() != nullptr)
            entry->SessionId = *sessionId();
        entry->Generations = update.p->generations;
        entry->RetireTime = update.p->retireTime;
        // The entry repeats the retention the update carries, so the plug-in receives it together
        // with the outcome. From here on the target owns the entry, and the update then owns the
        // target.
        target->info = entry;
        target->first = hold(message->source);
        update.p->context = target;
    } else {
        return eMsgWaitResultHandled;
    }
    if (sessionId() != nullptr)
        update.p->newSessionId = *sessionId();
    ModuleTrace(911, 0, TRACE_NORMAL, "Ask media manager to update '%s'",
                UniqueToString(&update.p->backupId));
    // Without migration the update is complete. Otherwise it still lacks the job id and instance
    // that JobMgrContinueMigration fills in.
    if (!update.p->migrate) {
        sendUpdate(update.p);
        return eMsgWaitResultHandled;
    }
    ModuleTrace(912, 0, TRACE_NORMAL, "Do migrate, request instance data from Schedule Manager");
    ScopedObject<SchedRequestInstanceDataO> ask(jobMgrMake<SchedRequestInstanceDataO>(
        SCHED_REQUEST_INSTANCE_DATA_MAGIC, SCHED_REQUEST_INSTANCE_DATA_FORMAT));
    if (ask.p == nullptr)
        return eMsgWaitResultHandled;
    // The whole update travels as the requester and comes back with the instance data. Its type is
    // how JobMgrInstanceData tells a migration from a plug-in's own request.
    ask.p->requester = hold(update.p);
    ask.p->instance = hold(goJobInstance);
    // The address is made on first use and kept in the global, which JobMgrRequestInstanceData
    // shares.
    if (goSchedulerAddress == nullptr)
        MsgCreateAddress(&goSchedulerAddress, SysLocalMachineName(), 5);
    if (!MsgSendObject(goSchedulerAddress, SCHED_REQUEST_INSTANCE_DATA_MSG, ask.p))
        answerTarget(update.p->context, false);
    return eMsgWaitResultHandled;
}

// Second half of a migrating update, called with the echoed update and the scheduler's data.
// JobMgrInstanceData passes the data on untested, so its type is checked here before any field is
// read.
void JobMgrContinueMigration(MedMgrUpdateBackupRecordO* update, void* data) {
    auto* instance = static_cast<SchedInstanceDataO*>(data);
    if (!ObjCheckType(instance, JOB_INSTANCE_DATA_MAGIC)) {
        /* Without the scheduler's record there is no job to migrate to. */
        ModuleTrace(913, 1, TRACE_ALWAYS, "No instance data for the migration of '%s'",
                    UniqueToString(&update->backupId));
        answerTarget(update->context, false);
        return;
    }
    update->migrateJobId = instance->jobId;
    update->migrateInstance = instance->instance;
    sendUpdate(update);
}

// Has no fromChild check because the message does not come from a plug-in; the echoed target is
// checked in answerTarget instead.
int32_t JobMgrBackupRecordUpdated(MsgMessageO* message, void*) {
    auto* body = static_cast<MedMgrSuccessReplyO*>(message->body);
    if (ObjCheckType(body, MEDMGR_BACKUP_RECORD_UPDATED_MAGIC))
        answerTarget(body->context, body->success != 0);
    return eMsgWaitResultHandled;
}

// Sends the retirement on and leaves the answer to JobMgrSessionRetired. The plug-in gets false at
// once where no later answer can come: a malformed body, no outgoing object, no media manager or a
// failed send.
int32_t JobMgrRetireSession(MsgMessageO* message, void*) {
    if (!fromChild(message, "Retire session"))
        return eMsgWaitResultHandled;
    ModuleTrace(914, 0, TRACE_NORMAL, "Got request to retire a session");
    auto* body = static_cast<JmgrRetireSessionO*>(message->body);
    if (!ObjCheckType(body, JMGR_RETIRE_SESSION_MAGIC)) {
        ModuleTrace(915, 1, TRACE_ALWAYS, "Malformed RETIRE_SESSION message");
        replyBoolean(message, JMGR_SESSION_RETIRED_MSG, false);
        return eMsgWaitResultHandled;
    }
    ScopedObject<MedMgrRetireSessionO> out(
        jobMgrMake<MedMgrRetireSessionO>(MEDMGR_RETIRE_SESSION_MAGIC, MEDMGR_RETIRE_SESSION_FORMAT));
    if (out.p != nullptr) {
        out.p->backupId = body->first;
        out.p->sessionId = body->second;
        out.p->context = hold(message->source);
    }
    // The tests run left to right, so the send is tried only with an object and an address at
    // hand.
    if (out.p == nullptr || goMediaManager == nullptr ||
        !MsgSendObject(goMediaManager, MMGR_RETIRE_SESSION_MSG, out.p))
        replyBoolean(message, JMGR_SESSION_RETIRED_MSG, false);
    return eMsgWaitResultHandled;
}

int32_t JobMgrSessionRetired(MsgMessageO* message, void*) {
    relayRetired(message, JMGR_SESSION_RETIRED_MSG);
    return eMsgWaitResultHandled;
}

// Follows the same course as JobMgrRetireSession for a whole backup, so the outgoing object
// carries no session id. The answer comes through JobMgrBackupRetired.
int32_t JobMgrRetireBackup(MsgMessageO* message, void*) {
    if (!fromChild(message, "Retire backup"))
        return eMsgWaitResultHandled;
    ModuleTrace(916, 0, TRACE_NORMAL, "Got request to retire a backup");
    auto* body = static_cast<JmgrRetireBackupO*>(message->body);
    if (!ObjCheckType(body, JMGR_RETIRE_BACKUP_MAGIC)) {
        ModuleTrace(917, 1, TRACE_ALWAYS, "Malformed RETIRE_BACKUP message");
        replyBoolean(message, JMGR_BACKUP_RETIRED_MSG, false);
        return eMsgWaitResultHandled;
    }
    ScopedObject<MedMgrBackupRetireO> out(
        jobMgrMake<MedMgrBackupRetireO>(MEDMGR_BACKUP_RETIRE_MAGIC, MEDMGR_BACKUP_RETIRE_FORMAT));
    if (out.p != nullptr) {
        out.p->backupId = body->backupId;
        out.p->context = hold(message->source);
    }
    if (out.p == nullptr || goMediaManager == nullptr ||
        !MsgSendObject(goMediaManager, MMGR_BACKUP_RETIRE_MSG, out.p))
        replyBoolean(message, JMGR_BACKUP_RETIRED_MSG, false);
    return eMsgWaitResultHandled;
}

int32_t JobMgrBackupRetired(MsgMessageO* message, void*) {
    relayRetired(message, JMGR_BACKUP_RETIRED_MSG);
    return eMsgWaitResultHandled;
}

// Answers within the call from the job's settings. A sender that is not a child gets no reply at
// all.
int32_t JobMgrRetireTime(MsgMessageO* message, void*) {
    if (fromChild(message, "Retire time"))
        replyInteger(message, JMGR_RETIRE_TIME_REPLY_MSG, JobMgrRetirementTime());
    return eMsgWaitResultHandled;
}

int32_t JobMgrGenerations(MsgMessageO* message, void*) {
    if (fromChild(message, "Generations"))
        replyInteger(message, JMGR_GENERATIONS_REPLY_MSG, JobMgrGenerationsValue());
    return eMsgWaitResultHandled;
}

// Any nonzero archive value is reported as true.
int32_t JobMgrIsArchive(MsgMessageO* message, void*) {
    if (fromChild(message, "Is archive"))
        replyBoolean(message, JMGR_IS_ARCHIVE_REPLY_MSG, JobMgrArchive() != 0);
    return eMsgWaitResultHandled;
}

// Stores the plug-in's choice in the job's own options, so it lasts beyond this request. A body
// that is not a boolean, or a job without a description, gets no reply.
int32_t JobMgrSetArchive(MsgMessageO* message, void*) {
    if (!fromChild(message, "Set archive") || !ObjCheckType(message->body, OBJ_BOOLEAN_MAGIC) ||
        goJobDescription == nullptr)
        return eMsgWaitResultHandled;
    // The keyword needs a stanza to go into, so a job that came without options is given one
    // first.
    if (goJobDescription->options == nullptr)
        StnzCreate(&goJobDescription->options, nullptr, "Phase Options", 1);
    StnzSetKeywordFromBoolean(&goJobDescription->options, "Archive", ObjGetBoolean(message->body), 1);
    replyBoolean(message, JMGR_SET_ARCHIVE_REPLY_MSG, true);
    return eMsgWaitResultHandled;
}

} // extern "C"
