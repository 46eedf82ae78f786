/*
 * NAME
 *      schedcli - dispatch of the command-line tools' requests, and their abort and run
 *
 * DESCRIPTION
 *      See schedcli.h. The checks come in a fixed order (channel, its logon, the CLI tools
 *      privilege, the request's own privilege), each refusal with its own text; the work
 *      itself is the job views' abort and run now on the row the tool sent. The second
 *      reply of a waiting run is made here, complete, and stored with the phase: the end
 *      of the phase only sends it.
 */
#include "scheduler/schedcli.h"

#include <string>

#include "core/locale.h"
#include "core/memory.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "scheduler/schedguiact.h"
#include "scheduler/schedpolicy.h"
#include "scheduler/schedsets.h"
#include "scheduler/schedsubmit.h"

#include "schedobj.h"

HV_TRACE_MODULE("SCHEDCLI")

namespace {

using sched::create;

/* SCHED_NOTIFY_ORIGIN "o;o;i;": where the second reply goes, the reply, its message type */
struct NotifyOriginO {
    void* address;
    void* object;
    int32_t messageType;
};

CliReplyO* newReply(int32_t code) {
    auto* reply = create<CliReplyO>(CLI_REPLY_MAGIC, CLI_REPLY_FORMAT);
    if (reply != nullptr)
        reply->code = code;
    return reply;
}

void setText(CliReplyO* reply, const char* text) {
    ObjRelease(&reply->text);
    reply->text = text != nullptr ? ObjStringNew(text) : nullptr;
}

void setLocaleText(CliReplyO* reply, const char* dflt, int32_t id) {
    char* text = LocaleGetString(dflt, id);
    setText(reply, text != nullptr ? text : dflt);
    MemFree(&text);
}

/* The refusals of one request kind, in the order they are checked. */
struct Checks {
    const char* offChannelTrace;
    const char* noAuth;
    int32_t noAuthId;
    const char* noCli;
    int32_t noCliId;
    const char* privilege;
    const char* noPrivilege;
    int32_t noPrivilegeId;
};
const Checks kAbortChecks = {"CLI Abort job requires a message channel",
                             "Failed to get channel authorisation",
                             3196,
                             "Permission denied - 'CLI tools' privilege required",
                             3195,
                             "ABORT_JOB",
                             "Permission denied - 'Abort jobs' privilege required",
                             3194};
const Checks kRunChecks = {"CLI run job requires a message channel",
                           "Failed to get channel authorisation",
                           3200,
                           "Permission denied - 'CLI tools' privilege required",
                           3199,
                           "SUBMIT_BACKUP_JOB",
                           "Permission denied - 'Submit backup jobs' privilege required",
                           3198};

/* allowed - the checks in order; on refusal the reply's text says why (none off a channel).
 * The channel's logon (one reference) is left in *cookie. */
bool allowed(MsgMessageO* message, const Checks& c, CliReplyO* reply, void** cookie) {
    *cookie = nullptr;
    if (!MsgIsFromAChannel(message)) {
        ModuleTrace(1, 0, TRACE_NORMAL, "%s", c.offChannelTrace);
        return false;
    }
    if (SchedGetMsgChannelAuth(cookie, message) != 1) {
        setLocaleText(reply, c.noAuth, c.noAuthId);
        return false;
    }
    if (SchedCheckPrivilege(*cookie, "USER_ALLOWED_CLI_TOOLS") != 1) {
        setLocaleText(reply, c.noCli, c.noCliId);
        return false;
    }
    if (SchedCheckPrivilege(*cookie, c.privilege) != 1) {
        setLocaleText(reply, c.noPrivilege, c.noPrivilegeId);
        return false;
    }
    return true;
}

int32_t send(MsgMessageO* message, CliReplyO* reply, const char* failure) {
    int32_t ok = reply != nullptr ? reply->success : 0;
    if (reply == nullptr || MsgSendReply(message, SCHED_CLI_REPLY_MSG, reply) != 1)
        ModuleTrace(2, 0, TRACE_ALWAYS, "%s", failure);
    ObjRelease(&reply);
    return ok;
}

/* finalReply - the origin of a waiting run: the requester, the second reply, 1461 */
NotifyOriginO* finalReply(MsgMessageO* message) {
    auto* origin = create<NotifyOriginO>(SCHED_NOTIFY_ORIGIN_MAGIC, SCHED_NOTIFY_ORIGIN_FORMAT);
    CliReplyO* last = newReply(17);
    MsgAddressO* source = nullptr;
    if (origin == nullptr || last == nullptr || MsgGetSource(&source, message) != 1) {
        ObjRelease(&origin);
        ObjRelease(&last);
        return nullptr;
    }
    last->success = 1;
    setLocaleText(last, "Job finished", 3197);
    origin->address = source;
    origin->object = last;
    origin->messageType = SCHED_CLI_REPLY_MSG;
    return origin;
}

} // namespace

extern "C" {

int32_t SchedCliAbortJob(MsgMessageO* message, CliRequestO* request) {
    CliReplyO* reply = newReply(15);
    void* cookie = nullptr;
    if (reply != nullptr && allowed(message, kAbortChecks, reply, &cookie)) {
        char* text = nullptr;
        reply->success = SchedGuiAbortJob(&text, message, cookie, request->request) == 1 ? 1 : 0;
        setText(reply, text);
        MemFree(&text);
    }
    ObjRelease(&cookie);
    return send(message, reply, "SchedCliAbortJob failed to send the SCHED_CLI_REPLY_MSG");
}

int32_t SchedCliRunJob(MsgMessageO* message, CliRequestO* request) {
    CliReplyO* reply = newReply(17);
    void* cookie = nullptr;
    if (reply != nullptr && allowed(message, kRunChecks, reply, &cookie)) {
        NotifyOriginO* origin = request->wait == 1 ? finalReply(message) : nullptr;
        char* text = nullptr;
        reply->success = SchedGuiRunJobNow(&text, message, cookie, request->request, origin) == 1 ? 1 : 0;
        /* Only a run that was scheduled carries the origin, so only then is a second reply due. */
        reply->flag = reply->success == 1 && origin != nullptr ? 1 : 0;
        if (text != nullptr)
            setText(reply, text);
        MemFree(&text);
        ObjRelease(&origin);
    }
    ObjRelease(&cookie);
    return send(message, reply, "SchedCliRunJob failed to send the SCHED_CLI_REPLY_MSG");
}

int32_t SchedHandleCliRequest(MsgMessageO* message, void*) {
    auto* request = static_cast<CliRequestO*>(message->body);
    if (!ObjCheckType(request, CLI_REQUEST_MAGIC)) {
        ModuleTrace(3, 0, TRACE_ALWAYS, "Failed to get CLI request object in scheduler");
        return eMsgWaitResultHandled;
    }
    ModuleTrace(4, 0, TRACE_NORMAL, "Got CLI request object");
    switch (request->code) {
    case 15:
        SchedCliAbortJob(message, request);
        break;
    case 17:
        SchedCliRunJob(message, request);
        break;
    case 18:
        SchedCliSubmitJob(message, request);
        break;
    case 19:
        SchedCliSubmitSet(message, request);
        break;
    default:
        ModuleTrace(5, 0, TRACE_NORMAL, "Unknown CLI request kind %ld", long(request->code));
    }
    return eMsgWaitResultHandled;
}

} // extern "C"
