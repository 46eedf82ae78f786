/*
 * NAME
 *      jobmgrmedia - the job manager between its plug-ins and the media manager: media
 *      requests and allocations, backup ids, truncation, segment lists, on-media indexes
 *
 * SYNOPSIS
 *      int32_t JobMgrMediaRequest(MsgMessageO* message, void* cookie);       1505 -> 6201
 *      int32_t JobMgrMediaAllocation(MsgMessageO* message, void* cookie);    6202 -> 1506 or 1000
 *      int32_t JobMgrBackupIdRequest(MsgMessageO* message, void* cookie);    1552 -> 6239
 *      int32_t JobMgrBackupIdResponse(MsgMessageO* message, void* cookie);   6240 -> 1553
 *      int32_t JobMgrTruncateStream(MsgMessageO* message, void* cookie);     1554 -> 6241
 *      int32_t JobMgrStreamTruncated(MsgMessageO* message, void* cookie);    6242 -> 1555
 *      int32_t JobMgrReturnSegmentList(MsgMessageO* message, void* cookie);  1532 -> 6243
 *      int32_t JobMgrSegmentList(MsgMessageO* message, void* cookie);        6244 -> 1533
 *      int32_t JobMgrIndexWritten(MsgMessageO* message, void* cookie);       1586 -> 6298
 *
 * DESCRIPTION
 *      A plug-in never meets the media manager: the job manager completes each request
 *      with what only it knows (session, owner's media rights, priority, time-out, the
 *      media used so far) and forwards it to process 4 of this machine. It keeps no table
 *      of pending requests: the media manager echoes the plug-in's address in its answer
 *      and the answer goes there, but only when that address is one of this job's
 *      children; an answer naming any other process is traced and dropped. A failed
 *      allocation is logged in the job's log ("Fatal error: " and the media manager's text)
 *      before its plug-in is ended.
 *
 *      goDeviceManagers holds one JOBMGR_DEVICE_INFO per device manager an allocation
 *      named, newest first, with the media id of its latest allocation; goMediaUsed the
 *      media ids of the job's backup allocations, most recent first. Both live for the
 *      whole job. The request counter starts at 0 and is never reset.
 */
#include <string.h>

#include "core/cfg.h"
#include "core/list.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/unique.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "mediamanager/medmedia.h"
#include "messages/msgmed.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"
#include "plugin/plgjobmedia.h"

#include "jobmgr.h"

// Turns each plug-in message into a newly built media manager object and each media manager answer
// into a message for the plug-in that asked. A handler checks the body's magic before reading it,
// and the objects it builds sit in a ScopedObject, so early returns release them; fields that
// share an existing object take a reference of their own through hold. Answers reach a plug-in
// through childTarget alone. The handlers depend on one another through shared lists: a successful
// allocation records the device manager and, for backups, the media id, which later media requests
// and index messages read back.
HV_TRACE_MODULE("JOBMGR")

using hv::ScopedObject;

extern "C" {
// Stays null until the first successful backup allocation, and addJobMedia takes null to mean that
// there is nothing to report.
ListO* goMediaUsed = nullptr;
}

namespace {

// Raised before use, so the first request carries 1. A request whose object could not be made
// returns earlier and uses up no number.
int32_t gRequestCount = 0;

// Takes one more reference and returns the same pointer, or null when there is no object or the
// reference was not obtained. The result can therefore be stored straight into a field of a new
// object: when that object is released it gives up its own reference and not the one of the
// message or global the pointer came from.
template <typename T> T* hold(T* object) {
    return object != nullptr && ObjIncRefCount(object) == 1 ? object : nullptr;
}

const char* yesNo(int32_t value) {
    return value ? "TRUE" : "FALSE";
}

/* childTarget - the echoed address when it is one of this job's children, else null */
MsgAddressO* childTarget(void* echoed, const char* what) {
    auto* address = static_cast<MsgAddressO*>(echoed);
    // The pointer arrives untyped in an answer's body, so its magic is checked before it is
    // compared with the children. The address returned is still the one inside the answer; no
    // reference is taken, so it must not be kept beyond the handling of that message.
    if (ObjCheckType(address, MSG_ADDRESS_MAGIC) && JobMgrFindChild(address) != nullptr)
        return address;
    ModuleTrace(600, 1, TRACE_ALWAYS, "%s names no plugin of this job, dropped", what);
    return nullptr;
}

// A null request counts as not being a backup.
bool isBackupRequest(const JmgrMediaRequestO* request) {
    return request != nullptr && request->write == MEDMGR_REQUEST_BACKUP;
}

/* priorityKey - the [Default Job Priorities] key of the job record's type */
const char* priorityKey() {
    // Without a job record the switch sees 0 and takes the default, as it does for unlisted types.
    // Type 2 gives "Restore", type 7 gives "Other".
    switch (goJobRecord != nullptr ? goJobRecord->type : 0) {
    case 1:
        return "Backup";
    case 2:
        return "Restore";
    case 3:
        return "Report";
    default:
        return "Other";
    }
}

/* phaseTimeout - the target set's media time-out of the phase, or null */
BackupTargetMediaToExtO* phaseTimeout() {
    auto* media =
        goCurrentPhase != nullptr ? static_cast<MedMgrWriteMediaReqInfoO*>(goCurrentPhase->media) : nullptr;
    // The phase's media is read as write information only once its magic agrees; a phase with
    // other media, or without a device list, has no time-out to offer. The time-out itself hangs
    // as an extension on the cookie of that device list.
    if (!ObjCheckType(media, MEDMGR_WRITE_MEDIA_REQ_INFO_MAGIC) || media->devices == nullptr)
        return nullptr;
    void* found = nullptr;
    if (!ListGetExtensionItem(&found, static_cast<ListO*>(media->devices->cookie),
                              BACKUP_TARGET_MEDIA_TO_EXT_MAGIC))
        return nullptr;
    auto* limit = static_cast<BackupTargetMediaToExtO*>(found);
    ObjRelease(&found); /* the phase keeps it (the release clears found) */
    return limit;
}

// A time-out the plug-in sent itself wins over the one of the phase, and with neither the request
// goes out without any. The list pointer is passed by address because the set call may change it;
// fillFromPlugin stores it in the request after the last of these calls.
void addTimeout(ListO** extensions) {
    void* present = nullptr;
    if (ListGetExtensionItem(&present, *extensions, MEDMGR_REQUEST_TIMEOUT_MAGIC)) {
        ModuleTrace(601, 0, TRACE_NORMAL, "Media request already contains timeout (%ld secs)",
                    long(static_cast<MedMgrRequestTimeoutO*>(present)->seconds));
        // The lookup handed out a reference of its own, which has to be given back; the list goes
        // on holding the item.
        ObjRelease(&present);
        return;
    }
    BackupTargetMediaToExtO* limit = phaseTimeout();
    if (limit == nullptr) {
        ModuleTrace(602, 0, TRACE_NORMAL, "No Media request timeout specified or required");
        return;
    }
    ScopedObject<MedMgrRequestTimeoutO> timeout(
        jobMgrMake<MedMgrRequestTimeoutO>(MEDMGR_REQUEST_TIMEOUT_MAGIC, MEDMGR_REQUEST_TIMEOUT_FORMAT));
    if (timeout.p == nullptr)
        return;
    // Only the number is copied from the phase's object, so the phase's own extension is left as
    // it was.
    timeout.p->seconds = limit->value;
    ModuleTrace(603, 0, TRACE_NORMAL, "Setting Media request timeout (%ld secs)", long(limit->value));
    ListSetExtensionItem(extensions, timeout.p);
}

// Works like addTimeout, with the plug-in's own priority going first, but it runs for every
// well-formed request and not just for backups.
void addPriority(ListO** extensions) {
    void* present = nullptr;
    if (ListGetExtensionItem(&present, *extensions, MEDMGR_REQUEST_PRIORITY_MAGIC)) {
        ModuleTrace(604, 0, TRACE_NORMAL, "Media request already contains priority %ld",
                    long(static_cast<MedMgrRequestPriorityO*>(present)->priority));
        ObjRelease(&present);
        return;
    }
    // Zero stands for "not looked up yet". The value read is kept in the global, so later requests
    // skip the configuration. For a job record of type 1 the key is "Backup", and 50 is passed as
    // the fallback.
    if (glJobPriority == 0)
        CfgGetInteger(&glJobPriority, "scheduler.cfg", "Default Job Priorities", priorityKey(), 50);
    ScopedObject<MedMgrRequestPriorityO> priority(
        jobMgrMake<MedMgrRequestPriorityO>(MEDMGR_REQUEST_PRIORITY_MAGIC, MEDMGR_REQUEST_PRIORITY_FORMAT));
    if (priority.p == nullptr)
        return;
    priority.p->priority = glJobPriority;
    ListSetExtensionItem(extensions, priority.p);
    ModuleTrace(605, 0, TRACE_NORMAL, "Media request priority %ld", long(glJobPriority));
}

// Before the first backup allocation the extension is left out altogether instead of being sent
// with an empty list.
void addJobMedia(ListO** extensions) {
    if (goMediaUsed == nullptr)
        return;
    ModuleTrace(606, 0, TRACE_NORMAL, "Sending list of media used so far in job.");
    ScopedObject<MedMgrJobMediaO> media(
        jobMgrMake<MedMgrJobMediaO>(MEDMGR_JOB_MEDIA_MAGIC, MEDMGR_JOB_MEDIA_FORMAT));
    if (media.p == nullptr)
        return;
    // The extension refers to the live list, not to a copy. The extra reference keeps releasing
    // the extension from taking the list away from goMediaUsed.
    media.p->mids = hold(goMediaUsed);
    ListSetExtensionItem(extensions, media.p);
}

/* fillFromPlugin - steps 3 to 8 of a well-formed request */
void fillFromPlugin(MedMgrMediaRequestO* out, JmgrMediaRequestO* in, MsgMessageO* message) {
    ModuleTrace(607, 0, TRACE_NORMAL, "Backup Id is '%s'", UniqueToString(&in->backupId));
    out->backupId = in->backupId;
    // This is the plug-in's own option list with one more reference, so removals and additions
    // below act on the list that came in the message.
    ListO* extensions = hold(in->options);
    if (isBackupRequest(in)) {
        JobMgrBackupContextO* context = JobMgrGetBackupContext(message);
        // In a default backup context the job's backup id replaces the one the plug-in sent;
        // otherwise the plug-in's id, copied above, stands.
        if (context != nullptr && context->isDefault)
            out->backupId = context->backupId;
        // When the context asks for a store, the plug-in's list of excluded streams is taken out
        // before the options travel on.
        if (context != nullptr && context->storeRequested && extensions != nullptr)
            ListRemoveExtensionItem(extensions, MEDMGR_EXCLUDED_STREAMS_MAGIC);
        if (out->writeInfo == nullptr && goCurrentPhase != nullptr)
            out->writeInfo = hold(goCurrentPhase->media);
    }
    out->startPosition = in->start;
    out->endPosition = in->end;
    out->requiredSize = in->space;
    out->streamId = in->streamId;
    out->requestType = in->write;
    out->sharedValue = in->value;
    out->forceLocalDrive = in->flag;
    // The time-out and the list of used media accompany backups only, while the priority between
    // them is added for any kind of request.
    if (isBackupRequest(in))
        addTimeout(&extensions);
    addPriority(&extensions);
    if (isBackupRequest(in))
        addJobMedia(&extensions);
    // Hands the reference taken at the start over to the request, without a second hold. It must
    // come after the add calls, since they may have changed the pointer.
    out->extensions = extensions;
    out->userId = goJobOwner != nullptr ? goJobOwner->uid : 0;
    // The flag is the inverse of the global: with gbAllMediaGroups set the request says 0,
    // otherwise 1. The group list is sent in both cases, so the receiver has to look at the flag
    // first.
    out->groupsRestrict = gbAllMediaGroups ? 0 : 1;
    out->groups = hold(goMediaGroups);
    // Inverted in the same way: an unlimited quota gives quotaApplies 0, and quotaGb still carries
    // whatever the global holds.
    out->quotaApplies = gbUnlimitedQuota ? 0 : 1;
    out->quotaGb = glMediaQuotaGb;
    ModuleTrace(608, 0, TRACE_NORMAL, "bForceLocalDrive = %s", yesNo(in->flag));
}

/* putFirst - the media id first in goMediaUsed, once */
void putFirst(const UniqueT* mid) {
    // The list is made on first use. If that fails the media id is not recorded, and the
    // allocation is still passed on to the plug-in.
    if (goMediaUsed == nullptr)
        goMediaUsed = ListNewFromPool(OBJ_UNIQUE_MAGIC, MemGetDefaultPoolId());
    if (goMediaUsed == nullptr)
        return;
    for (ListNodeO* n = goMediaUsed->first; n != nullptr; n = n->next)
        if (UniqueEqual(ObjGetUnique(n->item), mid)) {
            // The node may be gone after the removal, so the loop has to stop before it reads
            // n->next. One match is enough because this method never lets an id in twice: with A,
            // B, C in the list, a new allocation of C gives C, A, B.
            ListRemoveItem(n);
            break;
        }
    ScopedObject<ObjUniqueO> id(ObjUniqueNewInternal(mid));
    if (id.p != nullptr)
        ListAddFirstItem(goMediaUsed, id.p);
}

/* rememberDeviceManager - one entry per device manager, newest first, with the latest media */
void rememberDeviceManager(MsgAddressO* device, const UniqueT* mid) {
    // The list is not created here; as long as it is null, nothing is recorded. An allocation
    // without a valid device address is passed over as well.
    if (goDeviceManagers == nullptr || !ObjCheckType(device, MSG_ADDRESS_MAGIC))
        return;
    for (ListNodeO* n = goDeviceManagers->first; n != nullptr; n = n->next)
        if (MsgAddressEqual(static_cast<JobMgrDeviceInfoO*>(n->item)->address, device)) {
            // The old entry goes and a new one is put in front, so the media id is never stale. If
            // D1 was given M1, D2 was given M2 and D1 then gets M3, the list reads D1 with M3, D2
            // with M2.
            ListRemoveItem(n);
            break;
        }
    ScopedObject<JobMgrDeviceInfoO> info(
        jobMgrMake<JobMgrDeviceInfoO>(JOBMGR_DEVICE_INFO_MAGIC, JOBMGR_DEVICE_INFO_FORMAT));
    if (info.p == nullptr)
        return;
    info.p->mediaId = *mid;
    info.p->address = hold(device);
    ListAddFirstItem(goDeviceManagers, info.p);
}

// Without a session the id is explicitly marked invalid rather than left zeroed, and callers can
// copy the result without testing goSessionId.
UniqueT sessionOrInvalid() {
    UniqueT id{};
    if (goSessionId != nullptr)
        id = *ObjGetUnique(goSessionId);
    else
        UniqueInvalidate(&id);
    return id;
}

/* refused - a media request the media manager will never satisfy: the job's log says why,
 * and the plug-in is ended; the job's failure follows from its death */
void refused(MsgAddressO* plugin, const MedMgrMediaAllocationO* answer) {
    // A null or an empty text both fall back to the general message, so the log line always names
    // some reason.
    const char* why = answer->text != nullptr && answer->text[0] != '\0'
                          ? answer->text
                          : LocaleGetStaticString("Media request failed", 0);
    ModuleTrace(634, 1, TRACE_ALWAYS, "Media request failed (result %ld): %s", long(answer->resultCode), why);
    LogMessage(100063, 96, goSessionId != nullptr ? ObjGetUnique(goSessionId) : nullptr, "Fatal error: %s",
               why);
    // The caller has already passed the address through childTarget, which is what keeps this
    // message from reaching a process outside the job.
    MsgSendObject(plugin, PMGR_KILL_YOURSELF_MSG, nullptr);
}

// A missing media manager and a failed send are traced and nothing more: the caller gets no
// result, and the plug-in hears nothing from here. The body remains the caller's to release.
void forward(int32_t type, void* body) {
    if (goMediaManager == nullptr || !MsgSendObject(goMediaManager, type, body))
        ModuleTrace(609, 1, TRACE_ALWAYS, "Failed to send message %ld to media manager", long(type));
}

} // namespace

extern "C" {

// Runs in two parts: fields that depend on the plug-in's body are filled by fillFromPlugin, the
// rest from the message source and the job's globals. A body of the wrong type skips the first
// part but is still forwarded, with its number, plug-in address and session.
int32_t JobMgrMediaRequest(MsgMessageO* message, void*) {
    ScopedObject<MedMgrMediaRequestO> request(
        jobMgrMake<MedMgrMediaRequestO>(MEDMGR_MEDIA_REQUEST_MAGIC, MEDMGR_MEDIA_REQUEST_FORMAT));
    if (request.p == nullptr)
        return eMsgWaitResultHandled;
    request.p->requestNumber = ++gRequestCount;
    // This address is what the media manager returns as the plugin field of its allocation, where
    // JobMgrMediaAllocation picks it up.
    request.p->plugin = hold(message->source);
    MsgSenderAddressFromSourceAddress(&request.p->sender, message->source);
    ModuleTrace(610, 0, TRACE_NORMAL, "Received request for media");
    if (request.p->sender != nullptr)
        ModuleTrace(611, 0, TRACE_NORMAL, "Sender was %s:%ld",
                    request.p->sender->machineName != nullptr ? request.p->sender->machineName : "",
                    long(request.p->sender->processId));
    auto* body = static_cast<JmgrMediaRequestO*>(message->body);
    if (ObjCheckType(body, JMGR_MEDIA_REQUEST_MAGIC))
        fillFromPlugin(request.p, body, message);
    else
        ModuleTrace(612, 1, TRACE_ALWAYS, "Incorrect object supplied");
    request.p->sessionId = sessionOrInvalid();
    if (goJobDescription != nullptr && goJobDescription->options != nullptr)
        StnzGetBoolean(goJobDescription->options, "Network Compression", 0, &request.p->compression);
    if (request.p->compression)
        ModuleTrace(613, 0, TRACE_NORMAL, "Network compression selected");
    // Outside any phase the value is 0.
    request.p->phaseValue = goCurrentPhase != nullptr ? goCurrentPhase->reserved : 0;
    ModuleTrace(614, 0, TRACE_NORMAL, "Forward request to media manager");
    forward(MMGR_MEDIA_REQUEST_MSG, request.p);
    return eMsgWaitResultHandled;
}

int32_t JobMgrMediaAllocation(MsgMessageO* message, void*) {
    ModuleTrace(615, 0, TRACE_NORMAL, "Forward media allocation");
    auto* in = static_cast<MedMgrMediaAllocationO*>(message->body);
    if (!ObjCheckType(in, MEDMGR_MEDIA_ALLOCATION_MAGIC)) {
        ModuleTrace(616, 1, TRACE_ALWAYS, "Unknown object");
        return eMsgWaitResultHandled;
    }
    // The address is settled before success is looked at, because the failure branch ends the
    // process it names.
    MsgAddressO* plugin = childTarget(in->plugin, "Media allocation");
    if (plugin == nullptr)
        return eMsgWaitResultHandled;
    if (!in->success) {
        refused(plugin, in);
        return eMsgWaitResultHandled;
    }
    ModuleTrace(617, 0, TRACE_NORMAL, "Success %s Position %ld Format %ld", yesNo(in->success),
                long(in->field5), long(in->field6));
    ModuleTrace(618, 0, TRACE_NORMAL, "Segment Length %lld", static_cast<long long>(in->field7));
    ModuleTrace(619, 0, TRACE_NORMAL, "Segment Offset %lld", static_cast<long long>(in->field8));
    ScopedObject<JmgrMediaAllocationO> out(
        jobMgrMake<JmgrMediaAllocationO>(JMGR_MEDIA_ALLOCATION_MAGIC, JMGR_MEDIA_ALLOCATION_FORMAT));
    if (out.p == nullptr)
        return eMsgWaitResultHandled;
    out.p->devMgr = hold(static_cast<MsgAddressO*>(in->device));
    // The numbered fields get their names here: 5 is the file position, 6 the format, 7 the
    // segment length, 8 the segment start, 9 the reallocation overhead and 11 the id. Field 10 is
    // the request type and field 12 the media id; those two are used for the job's own records and
    // not copied.
    out.p->filePosition = in->field5;
    out.p->format = in->field6;
    out.p->segmentLength = in->field7;
    out.p->segmentStart = in->field8;
    out.p->reallocOverhead = in->field9;
    out.p->id = in->field11;
    // Done for every successful allocation, since index messages are matched by device manager;
    // the list of used media below takes backups only.
    rememberDeviceManager(static_cast<MsgAddressO*>(in->device), &in->field12);
    if (in->field10 == MEDMGR_REQUEST_BACKUP)
        putFirst(&in->field12);
    MsgSendObject(plugin, JMGR_MEDIA_ALLOCATION_MSG, out.p);
    return eMsgWaitResultHandled;
}

int32_t JobMgrBackupIdRequest(MsgMessageO* message, void*) {
    auto* in = static_cast<JmgrBackupIdRequestO*>(message->body);
    if (!ObjCheckType(in, JMGR_BACKUP_ID_REQUEST_MAGIC)) {
        ModuleTrace(620, 1, TRACE_ALWAYS, "Invalid request");
        // A null body answers the plug-in at once instead of leaving its request without a reply.
        MsgSendObject(message->source, JMGR_BACKUP_ID_RESPONSE_MSG, nullptr);
        return eMsgWaitResultHandled;
    }
    // The id is optional. This text serves the traces alone; the object itself is forwarded below.
    const char* id = ObjCheckType(in->id, OBJ_UNIQUE_MAGIC) ? UniqueToString(ObjGetUnique(in->id)) : "";
    ModuleTrace(621, 0, TRACE_NORMAL, "Got request for backup id '%s', type '%ld'", id, long(in->mode));
    ScopedObject<MmgrBackupIdRequestO> out(
        jobMgrMake<MmgrBackupIdRequestO>(MMGR_BACKUP_ID_REQUEST_MAGIC, MMGR_BACKUP_ID_REQUEST_FORMAT));
    if (out.p == nullptr)
        return eMsgWaitResultHandled;
    out.p->type = in->mode;
    out.p->id = hold(in->id);
    // The context is the return address: it comes back in the answer, and JobMgrBackupIdResponse
    // sends the result there.
    out.p->context = hold(message->source);
    ModuleTrace(622, 0, TRACE_NORMAL, "Request: '%ld' '%s'", long(in->mode), id);
    forward(MMGR_BACKUP_ID_REQUEST_MSG, out.p);
    return eMsgWaitResultHandled;
}

int32_t JobMgrBackupIdResponse(MsgMessageO* message, void*) {
    auto* in = static_cast<MmgrBackupIdResponseO*>(message->body);
    if (!ObjCheckType(in, MMGR_BACKUP_ID_RESPONSE_MAGIC)) {
        ModuleTrace(623, 1, TRACE_ALWAYS, "Malformed backup id response");
        return eMsgWaitResultHandled;
    }
    // The backup id object inside the answer is sent on as the body itself, without a wrapper.
    if (MsgAddressO* plugin = childTarget(in->context, "Backup id response"))
        MsgSendObject(plugin, JMGR_BACKUP_ID_RESPONSE_MSG, in->backupId);
    return eMsgWaitResultHandled;
}

int32_t JobMgrTruncateStream(MsgMessageO* message, void*) {
    auto* in = static_cast<JmgrTruncateStreamO*>(message->body);
    if (!ObjCheckType(in, JMGR_TRUNCATE_STREAM_MAGIC)) {
        ModuleTrace(624, 1, TRACE_ALWAYS, "Invalid request");
        // The refusal has the same message type and boolean body as a real answer, so the plug-in
        // needs one way of reading both.
        ScopedObject<ObjBooleanO> no(ObjBooleanNew(0));
        MsgSendObject(message->source, JMGR_TRUNCATED_STREAM_MSG, no.p);
        return eMsgWaitResultHandled;
    }
    ModuleTrace(625, 0, TRACE_NORMAL, "Got request to truncate stream to %lld bytes",
                static_cast<long long>(in->length));
    ScopedObject<MmgrTruncateStreamO> out(
        jobMgrMake<MmgrTruncateStreamO>(MMGR_TRUNCATE_STREAM_MAGIC, MMGR_TRUNCATE_STREAM_FORMAT));
    if (out.p == nullptr)
        return eMsgWaitResultHandled;
    out.p->position = in->length;
    out.p->streamId = in->streamId;
    out.p->context = hold(message->source);
    forward(MMGR_TRUNCATE_STREAM_MSG, out.p);
    return eMsgWaitResultHandled;
}

int32_t JobMgrStreamTruncated(MsgMessageO* message, void*) {
    auto* in = static_cast<MedMgrSuccessReplyO*>(message->body);
    if (!ObjCheckType(in, MMGR_TRUNCATED_STREAM_MAGIC)) {
        ModuleTrace(626, 1, TRACE_ALWAYS, "Malformed truncation answer");
        return eMsgWaitResultHandled;
    }
    ModuleTrace(627, 0, TRACE_NORMAL, "Stream truncated = '%s'", yesNo(in->success));
    if (MsgAddressO* plugin = childTarget(in->context, "Truncation answer")) {
        // Any non-zero success becomes 1, so the plug-in sees a plain 0 or 1.
        ScopedObject<ObjBooleanO> flag(ObjBooleanNew(in->success ? 1 : 0));
        MsgSendObject(plugin, JMGR_TRUNCATED_STREAM_MSG, flag.p);
    }
    return eMsgWaitResultHandled;
}

// The body of the message is not read: the session and the sender's address are all the media
// manager is given.
int32_t JobMgrReturnSegmentList(MsgMessageO* message, void*) {
    ModuleTrace(628, 0, TRACE_NORMAL, "JobMgrReturnSegmentList()");
    ScopedObject<MmgrRequestSegmentListO> out(jobMgrMake<MmgrRequestSegmentListO>(
        MMGR_REQUEST_SEGMENT_LIST_MAGIC, MMGR_REQUEST_SEGMENT_LIST_FORMAT));
    if (out.p == nullptr)
        return eMsgWaitResultHandled;
    out.p->sessionId = sessionOrInvalid();
    out.p->context = hold(message->source);
    forward(MMGR_REQUEST_SEGMENT_LIST_MSG, out.p);
    return eMsgWaitResultHandled;
}

int32_t JobMgrSegmentList(MsgMessageO* message, void*) {
    auto* in = static_cast<MedMgrListReplyO*>(message->body);
    // The list is checked as well as the reply around it, because its count and cookie are used
    // below.
    if (!ObjCheckType(in, MMGR_SEGMENT_LIST_MAGIC) || !ObjCheckType(in->list, LIST_MAGIC)) {
        ModuleTrace(629, 1, TRACE_ALWAYS, "Malformed segment list");
        return eMsgWaitResultHandled;
    }
    ModuleTrace(630, 0, TRACE_NORMAL, "Got %ld segments from media manager", long(in->list->count));
    // The owner's uid, or 0 without an owner, is attached to the list as an extension. This has to
    // precede the send, or the plug-in would get the list without it.
    ScopedObject<ObjIntegerO> uid(ObjIntegerNew(goJobOwner != nullptr ? goJobOwner->uid : 0));
    if (uid.p != nullptr)
        ListSetExtensionItem(reinterpret_cast<ListO**>(&in->list->cookie), uid.p);
    if (MsgAddressO* plugin = childTarget(in->context, "Segment list"))
        MsgSendObject(plugin, JMGR_SEGMENT_LIST_MSG, in->list);
    // The job keeps the latest list even when the answer names no child. The previous one is
    // released first, and the new one gets a reference so that it outlives the message.
    ObjRelease(&goSegmentList);
    goSegmentList = hold(in->list);
    return eMsgWaitResultHandled;
}

int32_t JobMgrIndexWritten(MsgMessageO* message, void*) {
    auto* in = static_cast<JmgrIndexWrittenO*>(message->body);
    if (!ObjCheckType(in, JMGR_INDEX_WRITTEN_MAGIC) || !ObjCheckType(in->devMgr, MSG_ADDRESS_MAGIC)) {
        ModuleTrace(631, 1, TRACE_ALWAYS, "Invalid index written message");
        return eMsgWaitResultHandled;
    }
    // Each device manager has at most one entry, so the first match is the only one.
    JobMgrDeviceInfoO* used = nullptr;
    for (ListNodeO* n = goDeviceManagers != nullptr ? goDeviceManagers->first : nullptr; n != nullptr;
         n = n->next)
        if (MsgAddressEqual(static_cast<JobMgrDeviceInfoO*>(n->item)->address, in->devMgr)) {
            used = static_cast<JobMgrDeviceInfoO*>(n->item);
            break;
        }
    if (used == nullptr) {
        ModuleTrace(632, 0, TRACE_NORMAL, "Index written on a device manager this job did not use");
        return eMsgWaitResultHandled;
    }
    ScopedObject<MedMgrIndexWrittenO> out(
        jobMgrMake<MedMgrIndexWrittenO>(MEDMGR_INDEX_WRITTEN_MAGIC, MEDMGR_INDEX_WRITTEN_FORMAT));
    if (out.p == nullptr)
        return eMsgWaitResultHandled;
    out.p->size = in->size;
    out.p->backupId = in->backupId;
    // The plug-in names a device manager but no media; the media id comes from that device's
    // latest allocation. After M1 and then M3 on the same device, the index is reported on M3.
    out.p->mid = used->mediaId;
    out.p->sessionId = sessionOrInvalid();
    out.p->position = in->segment;
    out.p->number = goJobOwner != nullptr ? goJobOwner->uid : 0;
    forward(MMGR_INDEX_WRITTEN_MSG, out.p);
    return eMsgWaitResultHandled;
}

} // extern "C"
