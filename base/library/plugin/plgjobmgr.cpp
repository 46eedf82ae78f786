/*
 * NAME
 *      plgjobmgr - the plug-in's side of the job-manager conversation
 *
 * SUMMARY
 *      The command channel and the job manager's address live in the plug-in data area.
 *      While the channel is open, watch handlers in the core wait loop end the plug-in on
 *      the job manager's death, an abort, the loss of the channel or a kill from the job
 *      manager itself (result 2: ProcCleanup runs and the process ends with status 0),
 *      whichever wait it is in. Until the plug-in says goodbye (2524) its job manager is
 *      entitled to kill it: it does so when the media manager refuses the plug-in's media.
 *
 * DESCRIPTION
 *      Every request is one message on the channel; most then wait without time-out for
 *      one answer type from the channel (PlgJobMgrMsgWait). The 2705 watch is removed
 *      before the exit status is sent: the job manager closes the channel after it, and
 *      that must not end the plug-in as an abort would.
 *
 * DIAGNOSTICS
 *      "Not connected to Job Manger (%p)" at ALWAYS when a request cannot be sent; the
 *      watch handlers trace what ends the plug-in at ALWAYS.
 */
#include "plugin/plgjobmgr.h"

#include <string.h>

#include "core/locale.h"
#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/msgconnect.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "messages/msgtypes.h"
#include "plugin/plgdata.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

// Keeps one command channel and one job manager address in the plug-in data and carries the
// plug-in's questions, settings and final status over them. PlgJobMgrConnect or PlgJobMgrAccept
// fills both slots and installs the watches; PlgJobMgrDisconnect, or the cleanup routine, gives
// them up again. In between, requests leave through PlgJobMgrSendObject and answers arrive through
// PlgJobMgrMsgWait, so a request without a channel fails at once instead of waiting. The calls
// built on requestBoolean return the job manager's own yes or no, not merely whether the message
// went out.
HV_TRACE_MODULE("PLGLIB")

namespace {

using hv::ScopedObject;

// PlgData() is dereferenced without a test, so the exported functions check it for null before
// they touch channel() or jobMgr().
PlgDataT& data() {
    return *PlgData();
}

// Returns a reference to the slot itself, so an assignment or a call given &channel() changes the
// shared plug-in data directly. Null means that no channel is open.
MsgAddressO*& channel() {
    return reinterpret_cast<MsgAddressO*&>(data().jobMgrChannel);
}

// The same kind of slot for the job manager's own address. It is held apart from the channel
// because the death notice and the process manager messages are matched against this address.
MsgAddressO*& jobMgr() {
    return reinterpret_cast<MsgAddressO*&>(data().jobMgrAddress);
}

/* ---- Watch handlers ---- */

int32_t onProcessDied(MsgMessageO* message, void* cookie) {
    auto* body = static_cast<PmgrProcessDiedO*>(message->body);
    auto* watched = static_cast<MsgAddressO*>(cookie);
    if (!ObjCheckType(body, PMGR_PROCESS_DIED_MAGIC) || !ObjCheckType(watched, MSG_ADDRESS_MAGIC) ||
        !MsgNoticeFromEntitledSender(PMGR_PROCESS_DIED_MSG, message->source, body) ||
        !MsgAddressEqual(body->address, watched))
        return eMsgWaitResultNotHandled;
    ModuleTrace(101, 1, TRACE_ALWAYS, "Job Manager has died");
    return eMsgWaitResultExit;
}

// Registered without a cookie: the sender is compared with whatever the two slots hold when the
// message arrives. A null slot is skipped and cannot match.
int32_t onAbort(MsgMessageO* message, void*) {
    /* Only the job manager may abort its job: from the channel or the job manager itself. */
    if ((channel() == nullptr || !MsgIsFrom(message, channel())) &&
        (jobMgr() == nullptr || !MsgIsFrom(message, jobMgr())))
        return eMsgWaitResultNotHandled;
    ModuleTrace(102, 1, TRACE_ALWAYS, "Job Manager is aborting job");
    return eMsgWaitResultExit;
}

/* onKill - the job manager ends its plug-in when the media manager refused its media (the
 * core wait loop takes that word from the process manager alone) */
int32_t onKill(MsgMessageO* message, void*) {
    if ((channel() == nullptr || !MsgIsFrom(message, channel())) &&
        (jobMgr() == nullptr || !MsgIsFrom(message, jobMgr())))
        return eMsgWaitResultNotHandled;
    ModuleTrace(122, 1, TRACE_ALWAYS, "Job Manager asked the plug-in to die");
    // Cleanup runs here, before the exit result goes back to the wait loop; the routine registered
    // by registerCleanup closes the channel as part of it.
    ProcCleanup(0);
    return eMsgWaitResultExit;
}

// Only the channel given as cookie counts, so the loss of some other channel does not end the
// plug-in.
int32_t onChannelDown(MsgMessageO* message, void* cookie) {
    auto* watched = static_cast<MsgAddressO*>(cookie);
    if (!ObjCheckType(watched, MSG_ADDRESS_MAGIC) || !MsgIsFrom(message, watched))
        return eMsgWaitResultNotHandled;
    ModuleTrace(103, 1, TRACE_ALWAYS, "Job Manager is channel down");
    return eMsgWaitResultExit;
}

// Stands in for onKill while PlgJobMgrDisconnect waits for its answer. It reports the message as
// handled, so the wait goes on and the plug-in survives.
int32_t onKillDuringDisconnect(MsgMessageO* message, void* cookie) {
    auto* watched = static_cast<MsgAddressO*>(cookie);
    if (!ObjCheckType(watched, MSG_ADDRESS_MAGIC) || !MsgIsFrom(message, watched))
        return eMsgWaitResultNotHandled;
    ModuleTrace(104, 1, TRACE_ALWAYS, "Ignore Message '%s'", MsgNameWithBuffer(message->type, nullptr, 0));
    return eMsgWaitResultHandled;
}

// Runs as a process cleanup routine, when the plug-in data may already be gone, hence the first
// test. It sends no goodbye and waits for nothing: it closes the channel and drops both
// references.
void cleanup(void*, int32_t) {
    if (PlgData() == nullptr)
        return;
    if (channel() != nullptr)
        MsgChannelClose(&channel());
    ObjRelease(&channel());
    ObjRelease(&jobMgr());
}

// Connect, accept and disconnect all call this, and the flag in the plug-in data keeps the routine
// from being added more than once.
void registerCleanup() {
    if (!data().jobMgrCleanupRegistered) {
        ProcAddCleanupRoutine(cleanup, nullptr);
        data().jobMgrCleanupRegistered = 1;
    }
}

// jobMgr() must be set before this call, since its value becomes the cookie of the death watch and
// the subject of the death notice. The handlers go in before the notice is asked for, so that even
// an immediate notice finds onProcessDied in place.
void watchJobMgr() {
    MsgWaitAddHandler(PMGR_PROCESS_DIED_MSG, onProcessDied, jobMgr());
    MsgWaitAddHandler(JMGR_ABORT_JOB_MSG, onAbort, nullptr);
    MsgWaitAddHandler(PMGR_KILL_YOURSELF_MSG, onKill, nullptr);
    ProcInformOnDeath(jobMgr());
}

// Must run before jobMgr() is released or replaced: the death handler is removed with the same
// address as cookie that it was added with.
void unwatchJobMgr() {
    MsgWaitRemoveHandler(PMGR_PROCESS_DIED_MSG, onProcessDied, jobMgr());
    MsgWaitRemoveHandler(JMGR_ABORT_JOB_MSG, onAbort, nullptr);
    MsgWaitRemoveHandler(PMGR_KILL_YOURSELF_MSG, onKill, nullptr);
}

/* ---- Requests ---- */

/* request - send and wait for the answer; its body (a new reference) when of the kind */
bool request(void** body, int32_t type, void* sent, int32_t answer, uint32_t kind) {
    if (!PlgJobMgrSendObject(type, sent))
        return false;
    ScopedObject<MsgMessageO> reply;
    // The watch handlers stay active during this wait, so the process may end here and the call
    // then never returns. On a failed send or wait *body is not written.
    if (!PlgJobMgrMsgWait(reply.out(), answer) || reply.p == nullptr)
        return false;
    // The body belongs to the reply, which is released on return; the caller therefore gets a
    // reference of its own further down.
    void* got = reply.p->body;
    // A kind of 0 accepts whatever came, a null body included, and leaves the judgement to the
    // caller.
    if (kind != 0 && !ObjCheckType(got, kind)) {
        if (body != nullptr)
            *body = nullptr;
        return false;
    }
    if (body != nullptr) {
        if (got != nullptr)
            ObjIncRefCount(got);
        *body = got;
    }
    return true;
}

// Asks with kind 0 because an answer without a string has a meaning of its own: with noneIsSuccess
// it gives 1 and leaves *out null, otherwise it gives 0. A failed send or wait is 0 in both cases.
int32_t requestString(char** out, int32_t type, int32_t answer, bool noneIsSuccess) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    // Holds the reference only for the length of this call, which is why the text is copied into
    // the default pool before it is handed out.
    ScopedObject<ObjStringO> got;
    if (!request(reinterpret_cast<void**>(got.out()), type, nullptr, answer, 0))
        return 0;
    if (!ObjCheckType(got.p, OBJ_STRING_MAGIC))
        return noneIsSuccess ? 1 : 0;
    *out = StrDuplicateIntoPool(got.p->text != nullptr ? got.p->text : "", MemGetDefaultPoolId());
    return 1;
}

// kind both checks the answer and picks the getter: OBJ_BOOLEAN_MAGIC reads a boolean, any other
// kind an integer. *out is written on success only, so a value preset by the caller survives a
// failure.
int32_t requestInteger(int32_t* out, int32_t type, int32_t answer, uint32_t kind) {
    if (out == nullptr)
        return 0;
    ScopedObject<void> got;
    if (!request(got.out(), type, nullptr, answer, kind))
        return 0;
    *out = kind == OBJ_BOOLEAN_MAGIC ? ObjGetBoolean(got.p) : ObjGetInteger(got.p);
    return 1;
}

// A request that failed and an answer of false both give 0; the caller cannot tell them apart from
// the result.
int32_t requestBoolean(int32_t type, void* sent, int32_t answer) {
    ScopedObject<void> got;
    if (!request(got.out(), type, sent, answer, OBJ_BOOLEAN_MAGIC))
        return 0;
    return ObjGetBoolean(got.p) ? 1 : 0;
}

// An English text with its message id; PlgJobMgrCompleted hands both to LocaleGetStaticString.
struct CompletionText {
    int32_t id;
    const char* text;
};

/* State texts by status (0-3, other), exit texts by status and kind (1-5, other). */
const CompletionText kStateTexts[5] = {{921, "Job Completed"},
                                       {914, "Job Completed with Warnings"},
                                       {907, "Job Failed"},
                                       {900, "Job Aborted"},
                                       {928, "Job Unknown State"}};
// The row is the status row used for kStateTexts and the column is the kind less one. Both tables
// must keep the same row order, as one row number indexes them both: row 2 pairs "Job Failed"
// (907) with "Backup failed" (908) and the texts after it.
const CompletionText kExitTexts[5][6] = {
    {{922, "Backup completed"},
     {923, "Restore completed"},
     {924, "Verify completed"},
     {925, "Duplication completed"},
     {926, "Report completed"},
     {927, "Plugin completed"}},
    {{915, "Backup completed"},
     {916, "Restore completed"},
     {917, "Verify completed"},
     {918, "Duplication completed"},
     {919, "Report completed"},
     {920, "Plugin completed"}},
    {{908, "Backup failed"},
     {909, "Restore failed"},
     {910, "Verify failed"},
     {911, "Duplication failed"},
     {912, "Report Failed"},
     {913, "Plugin failed"}},
    {{901, "Backup Aborted"},
     {902, "Restore Aborted"},
     {903, "Verify Aborted"},
     {904, "Duplication Aborted"},
     {905, "Report Aborted"},
     {906, "Plugin Aborted"}},
    {{929, "Backup completed"},
     {930, "Restore completed"},
     {931, "Verify completed"},
     {932, "Duplication completed"},
     {933, "Report completed"},
     {934, "Plugin completed"}},
};

} // namespace

extern "C" {

/* ===== Connection ===== */

int32_t PlgJobMgrConnect(MsgAddressO* address) {
    if (PlgData() == nullptr)
        return 0;
    registerCleanup();
    // Tested before the disconnect, so a call with something that is not an address leaves an
    // existing connection as it was.
    if (!ObjCheckType(address, MSG_ADDRESS_MAGIC))
        return 0;
    PlgJobMgrDisconnect();
    ModuleTrace(105, 0, TRACE_LIBNORMAL, "Open command channel to Job Manager");
    // The slot holds its own reference, released by disconnect, by cleanup or on the failure path
    // below; the caller keeps its own.
    ObjIncRefCount(address);
    jobMgr() = address;
    // The watches go in before the channel is opened, so they are in force during the opening
    // itself.
    watchJobMgr();
    if (!MsgChannelOpenInternal(&channel(), address, nullptr, nullptr, 1, 1, 1) || channel() == nullptr) {
        ModuleTrace(106, 1, TRACE_ALWAYS, "Failed to connect to Job Manager");
        // Takes the handlers out while jobMgr() still holds the cookie address, and only then
        // releases it.
        unwatchJobMgr();
        ObjRelease(&jobMgr());
        return 0;
    }
    // This watch can only be added now, because its cookie is the channel that has just been made.
    MsgWaitAddHandler(MSG_CHANNEL_DOWN_MSG, onChannelDown, channel());
    return 1;
}

// The reverse of PlgJobMgrConnect: the job manager makes the contact, and its address is learnt
// from the channel. The connection counts as complete only after the instance information has
// arrived.
int32_t PlgJobMgrAccept(UniqueT* sessionId) {
    if (PlgData() == nullptr)
        return 0;
    registerCleanup();
    PlgJobMgrDisconnect();
    ModuleTrace(107, 0, TRACE_LIBNORMAL, "Wait for command channel request from Job Manager");
    ScopedObject<MsgMessageO> connect;
    // No source is given, because the job manager's address is not known yet; a connect message
    // from any sender ends the wait.
    if (!MsgWaitMessageWithTimeout(connect.out(), nullptr, MSG_CONNECT_MSG, nullptr) ||
        connect.p == nullptr) {
        ModuleTrace(108, 1, TRACE_ALWAYS, "Failed to get connection back from a job manager");
        return 0;
    }
    if (!MsgChannelCompleteInternal(&channel(), connect.p, 0, 1, 1) || channel() == nullptr) {
        ModuleTrace(109, 1, TRACE_ALWAYS, "Failed to connect to Job Manager");
        return 0;
    }
    // Derives the job manager's address from the finished channel, as watchJobMgr needs it for the
    // death watch.
    if (!MsgSenderAddressFromSourceAddress(&jobMgr(), channel()) || jobMgr() == nullptr) {
        ModuleTrace(110, 1, TRACE_ALWAYS, "Failed to connect to Job Manager");
        MsgChannelClose(&channel());
        return 0;
    }
    watchJobMgr();
    MsgWaitAddHandler(MSG_CHANNEL_DOWN_MSG, onChannelDown, channel());
    ScopedObject<MsgMessageO> info;
    if (!PlgJobMgrMsgWait(info.out(), JMGR_INSTANCE_INFO_MSG) || info.p == nullptr) {
        // The channel and the watches are already in place here, so the full disconnect is needed
        // to take them back.
        PlgJobMgrDisconnect();
        return 0;
    }
    ModuleTrace(111, 0, TRACE_LIBNORMAL, "Got a %s object expected a JobInstanceO",
                info.p->body != nullptr ? hv::orNull(ObjNameFromObject(info.p->body)) : "(null)");
    auto* instance = static_cast<JobInstanceO*>(info.p->body);
    // The session id is optional. If the body is not a job instance, or carries no unique id, the
    // call still returns 1 and sessionId keeps its old content, so a caller that needs the id
    // should preset it.
    if (sessionId != nullptr && ObjCheckType(instance, JOB_INSTANCE_MAGIC) &&
        ObjCheckType(instance->sessionId, OBJ_UNIQUE_MAGIC))
        memcpy(sessionId->bytes, static_cast<ObjUniqueO*>(instance->sessionId)->id, UNIQUE_SIZE);
    return 1;
}

// Does nothing to the connection when both slots are null, so connect and accept can call it
// without asking first. The death, abort and channel-down watches stay on during the goodbye:
// losing the job manager there still ends the plug-in.
void PlgJobMgrDisconnect(void) {
    if (PlgData() == nullptr)
        return;
    registerCleanup();
    if (channel() != nullptr) {
        /* once it has said goodbye, the plug-in outlives a kill from its job manager */
        MsgWaitRemoveHandler(PMGR_KILL_YOURSELF_MSG, onKill, nullptr);
        MsgWaitAddHandler(PMGR_KILL_YOURSELF_MSG, onKillDuringDisconnect, jobMgr());
        // The answer is awaited only if the goodbye went out; its content is not looked at, only
        // its arrival matters.
        if (PlgJobMgrSendObject(JMGR_DISCONNECT_MSG, nullptr)) {
            ScopedObject<MsgMessageO> answer;
            PlgJobMgrMsgWait(answer.out(), JMGR_DISCONNECTED_MSG);
        }
        MsgWaitRemoveHandler(PMGR_KILL_YOURSELF_MSG, onKillDuringDisconnect, jobMgr());
        ModuleTrace(112, 0, TRACE_LIBNORMAL, "Close old command channel to Job Manager");
        // Removed before the close, while channel() is still the cookie it was added with, and so
        // that the plug-in's own close is not taken for a lost job manager.
        MsgWaitRemoveHandler(MSG_CHANNEL_DOWN_MSG, onChannelDown, channel());
        MsgChannelClose(&channel());
        ObjRelease(&channel());
    }
    if (jobMgr() != nullptr) {
        ModuleTrace(113, 0, TRACE_LIBNORMAL, "Do not worry if old job manager died");
        // Follows the goodbye, so that the death and abort watches cover the wait above.
        unwatchJobMgr();
        ObjRelease(&jobMgr());
    }
}

// A result of 1 means that the message was sent, not that it was acted on.
int32_t PlgJobMgrSendObject(int32_t type, void* body) {
    MsgAddressO* to = PlgData() != nullptr ? channel() : nullptr;
    if (to == nullptr || !MsgSendObject(to, type, body)) {
        // The traced pointer tells the two failures apart: null when there is no channel, an
        // address when the send on an open channel failed.
        ModuleTrace(114, 1, TRACE_ALWAYS, "Not connected to Job Manger (%p)", static_cast<void*>(to));
        return 0;
    }
    return 1;
}

// Takes only messages of the given type that come from the channel; the same type from another
// sender does not end the wait. The caller owns the message it receives.
int32_t PlgJobMgrMsgWait(MsgMessageO** out, int32_t type) {
    if (PlgData() == nullptr || channel() == nullptr)
        return 0;
    return MsgWaitMessageWithTimeout(out, channel(), type, nullptr);
}

int32_t PlgJobMgrGetChannelAddress(MsgAddressO** out) {
    if (PlgData() == nullptr || channel() == nullptr)
        return 0;
    // A null out turns the call into a plain test for an open channel. Otherwise the caller gets
    // an added reference and must release it.
    if (out != nullptr) {
        ObjIncRefCount(channel());
        *out = channel();
    }
    return 1;
}

int32_t PlgJobMgrGetSessionId(UniqueT* out, void* task) {
    // A local view of the start of a task object, laid over both accepted task kinds. The first
    // two fields are not read; they only put data at its proper offset, so their order and types
    // must stay in step with the task layout.
    struct TaskView {
        MsgAddressO* requester;
        int32_t interfaceType;
        void* data;
    };
    if (out == nullptr || (!ObjCheckType(task, PMGR_TASK_MAGIC) && !ObjCheckType(task, PMGR_TASK_EXT_MAGIC)))
        return 0;
    // Nothing goes over the channel here: the id is read from the job instance that came with the
    // task, so the call works before any connection exists.
    auto* instance = static_cast<JobInstanceO*>(static_cast<TaskView*>(task)->data);
    if (!ObjCheckType(instance, JOB_INSTANCE_MAGIC) || !ObjCheckType(instance->sessionId, OBJ_UNIQUE_MAGIC))
        return 0;
    memcpy(out->bytes, static_cast<ObjUniqueO*>(instance->sessionId)->id, UNIQUE_SIZE);
    return 1;
}

/* ===== Requests ===== */

int32_t PlgJobMgrGetInstructions(void** out) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    ModuleTrace(115, 0, TRACE_LIBNORMAL, "Sending request to job manager for instructions");
    if (!PlgJobMgrSendObject(JMGR_GET_INSTRUCTIONS_REQUEST_MSG, nullptr)) {
        ModuleTrace(116, 1, TRACE_ALWAYS, "Failed to send request for plugin instructions");
        return 0;
    }
    // The reply wraps a success flag around the instructions, so request() would hand back the
    // wrapper. The flag is tested here and only the inner object is passed on.
    ScopedObject<MsgMessageO> reply;
    if (!PlgJobMgrMsgWait(reply.out(), JMGR_GET_INSTRUCTIONS_REPLY_MSG) || reply.p == nullptr)
        return 0;
    auto* body = static_cast<JmgrGetInstructionsReplyO*>(reply.p->body);
    if (!ObjCheckType(body, JMGR_GET_INSTRUCTIONS_REPLY_MAGIC) || body->success != 1)
        return 0;
    // A successful reply may carry no instructions; the result is then 1 with *out null. Otherwise
    // the added reference keeps them alive after the reply is released.
    if (body->instructions != nullptr)
        ObjIncRefCount(body->instructions);
    *out = body->instructions;
    ModuleTrace(117, 0, TRACE_LIBNORMAL, "Got plugin instructions succesfully");
    return 1;
}

int32_t PlgJobMgrRequestSelectionTree(void** out) {
    if (out == nullptr)
        return 0;
    // On success the caller owns a reference to the tree. After a failed send or wait *out is not
    // written, so the result must be tested before *out is used.
    return request(out, JMGR_REQUEST_SELECTION_TREE_MSG, nullptr, JMGR_SELECTION_TREE_MSG, TREE_MAGIC) ? 1
                                                                                                       : 0;
}

int32_t PlgJobMgrRequestOptions(void** out) {
    if (out == nullptr)
        return 0;
    /* An answer without a screen is still an answer: the job has no options. */
    return request(out, JMGR_REQUEST_PLUGIN_OPTIONS_MSG, nullptr, JMGR_PLUGIN_OPTIONS_MSG, 0) ? 1 : 0;
}

// One-way: no answer is awaited, so 1 says only that the options were sent.
int32_t PlgJobMgrSendRestoreOptions(void* body) {
    if (body == nullptr)
        return 0;
    return PlgJobMgrSendObject(JMGR_RESTORE_OPTIONS_MSG, body);
}

int32_t PlgJobMgrRequestInstanceData(void** out) {
    if (out == nullptr)
        return 0;
    return request(out, JMGR_REQUEST_INSTANCE_DATA_MSG, nullptr, JMGR_INSTANCE_DATA_MSG,
                   JOB_INSTANCE_DATA_MAGIC)
               ? 1
               : 0;
}

int32_t PlgJobMgrRequestSessionId(UniqueT* out) {
    if (out == nullptr)
        return 0;
    ScopedObject<ObjUniqueO> got;
    if (!request(reinterpret_cast<void**>(got.out()), JMGR_REQUEST_SESSION_ID_MSG, nullptr,
                 JMGR_SESSION_ID_MSG, OBJ_UNIQUE_MAGIC))
        return 0;
    // The kind check in request() has already confirmed a unique id object, so its bytes can be
    // copied directly.
    memcpy(out->bytes, got.p->id, UNIQUE_SIZE);
    return 1;
}

int32_t PlgJobMgrRequestTargetClient(char** out) {
    return requestString(out, JMGR_TARGET_CLIENT_REQUEST_MSG, JMGR_TARGET_CLIENT_REPLY_MSG, false);
}

// The one string request for which an answer without a string is a success: 1 with *out null means
// that no policy name was given.
int32_t PlgJobMgrRequestPolicyName(char** out) {
    return requestString(out, JMGR_POLICY_NAME_REQUEST_MSG, JMGR_POLICY_NAME_REPLY_MSG, true);
}

int32_t PlgJobMgrRequestTitle(char** out) {
    return requestString(out, JMGR_REQUEST_TITLE_MSG, JMGR_TITLE_REPLY_MSG, false);
}

int32_t PlgJobMgrGetRetireTime(int32_t* out) {
    return requestInteger(out, JMGR_REQUEST_RETIRE_TIME_MSG, JMGR_RETIRE_TIME_REPLY_MSG, OBJ_INTEGER_MAGIC);
}

int32_t PlgJobMgrGetGenerations(int32_t* out) {
    return requestInteger(out, JMGR_REQUEST_GENERATIONS_MSG, JMGR_GENERATIONS_REPLY_MSG, OBJ_INTEGER_MAGIC);
}

// The result says whether the question was answered, and *out holds the answer; unlike
// requestBoolean, this keeps a "no" apart from a failure.
int32_t PlgJobMgrIsArchive(int32_t* out) {
    return requestInteger(out, JMGR_REQUEST_IS_ARCHIVE_MSG, JMGR_IS_ARCHIVE_REPLY_MSG, OBJ_BOOLEAN_MAGIC);
}

int32_t PlgJobMgrSetArchive(int32_t flag) {
    // The body stays owned by this scope and is released after the answer has come or the request
    // has failed.
    ScopedObject<ObjBooleanO> body(ObjBooleanNew(flag));
    return requestBoolean(JMGR_REQUEST_SET_ARCHIVE_MSG, body.p, JMGR_SET_ARCHIVE_REPLY_MSG);
}

int32_t PlgJobMgrSetBackupTime(int32_t seconds) {
    ScopedObject<ObjIntegerO> body(ObjIntegerNew(seconds));
    return requestBoolean(JMGR_REQUEST_SET_BACKUP_TIME_MSG, body.p, JMGR_SET_BACKUP_TIME_REPLY_MSG);
}

int32_t PlgJobMgrChangePlugin(const char* name, int32_t value, void* object) {
    ScopedObject<JmgrChangePluginO> body;
    if (!ObjCreate(body.out(), JmgrChangePluginO, JMGR_CHANGE_PLUGIN_MAGIC, JMGR_CHANGE_PLUGIN_FORMAT,
                   MemGetDefaultPoolId()))
        return 0;
    body.p->name = name != nullptr ? StrDuplicateIntoPool(name, MemGetDefaultPoolId()) : nullptr;
    body.p->value = value;
    // The object is optional. It is attached only if it passes the object check, and with a
    // reference of its own, so the caller's reference is untouched when the body goes.
    if (object != nullptr && ObjCheck(object)) {
        ObjIncRefCount(object);
        body.p->object = object;
    }
    return requestBoolean(JMGR_CHANGE_PLUGIN_MSG, body.p, JMGR_PLUGIN_CHANGED_MSG);
}

int32_t PlgJobMgrFailStoppedJobs(const char* first, const char* second) {
    ScopedObject<JmgrFailStoppedJobsO> body;
    if (!ObjCreate(body.out(), JmgrFailStoppedJobsO, JMGR_FAIL_STOPPED_JOBS_MAGIC,
                   JMGR_FAIL_STOPPED_JOBS_FORMAT, MemGetDefaultPoolId()))
        return 0;
    body.p->first = first != nullptr ? StrDuplicateIntoPool(first, MemGetDefaultPoolId()) : nullptr;
    body.p->second = second != nullptr ? StrDuplicateIntoPool(second, MemGetDefaultPoolId()) : nullptr;
    ModuleTrace(118, 0, TRACE_LIBNORMAL, "Sending FAIL_STOPPED_JOBS for '%s:%s'", hv::orNull(first),
                hv::orNull(second));
    return PlgJobMgrSendObject(JMGR_FAIL_STOPPED_JOBS_MSG, body.p);
}

int32_t PlgJobMgrSetState(const char* text) {
    // A null text is sent as an empty string, so the job manager still gets a string object.
    ScopedObject<ObjStringO> body(ObjStringNew(text != nullptr ? text : ""));
    ModuleTrace(119, 0, TRACE_LIBNORMAL, "Change of state: '%s'", hv::orNull(text));
    return PlgJobMgrSendObject(JMGR_STATE_CHANGE_MSG, body.p);
}

int32_t PlgJobMgrIgnoreBadSegments(int32_t flag) {
    ScopedObject<ObjBooleanO> body(ObjBooleanNew(flag));
    ModuleTrace(120, 0, TRACE_LIBNORMAL, "Setting state of Ignore Bad Segment flag to '%s'",
                flag ? "TRUE" : "FALSE");
    return PlgJobMgrSendObject(JMGR_IGNORE_BAD_SEGMENTS_MSG, body.p);
}

int32_t PlgJobMgrReturnExitStatus(int32_t status, const char* text) {
    // The other watches stay on: the job manager's death, an abort or a kill still ends the
    // plug-in after this point. The watch is not put back if a later step fails.
    if (PlgData() != nullptr && channel() != nullptr)
        MsgWaitRemoveHandler(MSG_CHANNEL_DOWN_MSG, onChannelDown, channel());
    ModuleTrace(121, 0, TRACE_LIBNORMAL, "Return exit status %ld '%s'", long(status), hv::orNull(text));
    ScopedObject<JmgrReturnExitStatusO> body;
    if (!ObjCreate(body.out(), JmgrReturnExitStatusO, JMGR_RETURN_EXIT_STATUS_MAGIC,
                   JMGR_RETURN_EXIT_STATUS_FORMAT, MemGetDefaultPoolId()))
        return 0;
    body.p->status = status;
    body.p->text = text != nullptr ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
    if (MsgLocalAddress() != nullptr) {
        ObjIncRefCount(MsgLocalAddress());
        body.p->address = MsgLocalAddress();
    }
    return PlgJobMgrSendObject(JMGR_RETURN_EXIT_STATUS_MSG, body.p);
}

/* ===== Completion ===== */

int32_t PlgJobMgrSetStatusLevel(int32_t* word, int32_t level) {
    if (word == nullptr)
        return 0;
    if ((*word & 0xff) < (level & 0xff))
        *word = level;
    return 1;
}

int32_t PlgJobMgrCompleted(int32_t status, int32_t kind) {
    // Only the low byte picks the row, and anything above 3 shares row 4. Status 0x102 with kind 2
    // gives row 2, column 1: "Job Failed" and "Restore failed" (909). Status -1 masks to 255 and
    // falls in row 4.
    int32_t row = status & 0xff;
    if (row > 3)
        row = 4;
    // Kinds 1 to 5 map to columns 0 to 4; 0, negative and larger kinds all take the last column,
    // the plug-in texts.
    int32_t column = kind >= 1 && kind <= 5 ? kind - 1 : 5;
    const CompletionText& state = kStateTexts[row];
    const CompletionText& exit = kExitTexts[row][column];
    // The state text must go first, because the job manager closes the channel after the exit
    // status. The exit status carries the full status value, not the row.
    PlgJobMgrSetState(LocaleGetStaticString(state.text, state.id));
    PlgJobMgrReturnExitStatus(status, LocaleGetStaticString(exit.text, exit.id));
    return 1;
}

} // extern "C"
