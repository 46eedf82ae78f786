/*
 * NAME
 *      schedpolicy - the least of the policy, set, job-filter and report-table requests
 *      that the schedule manager serves before those requests have a module of their own
 *
 * DESCRIPTION
 *      The set requests have their own module (schedsets.cpp); the other requests of the
 *      family are traced and taken without an answer. Privilege
 *      checks ask the connected auditor (AUD_CHECK_PRIVILEGE_REQUEST_MSG 4029 with the
 *      user's logon cookie, answered by 4030) and wait for its answer inside the handler,
 *      so no other request is served meanwhile; a check without a cookie, or one the
 *      auditor does not answer within 20 seconds, grants nothing.
 *
 *      A request "came on a channel" when its source is a channel address (no machine
 *      name); the user is the logon cookie recorded on that channel.
 */
#include <string.h>
#include <strings.h>

#include "core/cfg.h"
#include "core/list.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgchannel.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objkinds.h"
#include "core/timeout.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/tree.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "plugin/plgdata.h"
#include "plugin/plgpath.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedjobs.h"
#include "scheduler/schedpolicy.h"

#include "schedobj.h"

HV_TRACE_MODULE("SCHEDPOL")

namespace {

int32_t gChangeCount = 1;
constexpr int32_t kPrivilegeSeconds = 20;

/* AUD_CHECK_PRIVILEGE_REQUEST "o;s;o;": the user's logon cookie, the privilege name */
struct CheckRequestO {
    void* cookie;
    char* privilege;
    void* spare;
};

/* AUD_CHECK_PRIVILEGE_RESPONSE "b;s;o;": granted, the privilege asked about */
struct CheckResponseO {
    int32_t granted;
    char* privilege;
    void* spare;
};

using sched::create;

/* channelAuth - the logon cookie of the channel the message came on (one reference) */
bool channelAuth(void** out, MsgMessageO* message) {
    *out = nullptr;
    MsgAddressO* source = nullptr;
    if (!MsgGetSource(&source, message))
        return false;
    bool ok = source->machineName == nullptr && MsgChannelGetAuth(out, source) == 1;
    ObjRelease(&source);
    return ok;
}

/* auditor - the connected auditor (borrowed), else the local one */
MsgAddressO* auditor() {
    PlgDataT* data = PlgData();
    if (data != nullptr && data->auditorAddress != nullptr)
        return static_cast<MsgAddressO*>(data->auditorAddress);
    return MsgAuditorAddress();
}

/* askAuditor - one privilege question to the auditor, waited for exclusively */
int32_t askAuditor(void* authorisation, const char* privilege) {
    CheckRequestO* request = nullptr;
    if (!ObjCreate(&request, CheckRequestO, AUD_CHECK_PRIVILEGE_REQUEST_MAGIC,
                   AUD_CHECK_PRIVILEGE_REQUEST_FORMAT, MemGetDefaultPoolId()))
        return 0;
    ObjIncRefCount(authorisation);
    request->cookie = authorisation;
    request->privilege = StrDuplicateIntoPool(privilege, MemGetDefaultPoolId());
    void* body = nullptr;
    int32_t asked =
        SchedAskAuditor(&body, AUD_CHECK_PRIVILEGE_REQUEST_MSG, request, AUD_CHECK_PRIVILEGE_RESPONSE_MSG);
    ObjRelease(&request);
    int32_t result = 0;
    auto* response = static_cast<CheckResponseO*>(body);
    if (asked != 1) {
        ModuleTrace(13, 1, TRACE_ALWAYS, "No privilege check response from auditor");
    } else if (ObjCheckType(response, AUD_CHECK_PRIVILEGE_RESPONSE_MAGIC) && response->privilege != nullptr &&
               strcmp(response->privilege, privilege) == 0) {
        /* An answer about another privilege is a stale one: it grants nothing here. */
        result = response->granted ? 1 : 0;
    } else {
        ModuleTrace(12, 1, TRACE_ALWAYS, "Invalid privilege check response from auditor");
    }
    ObjRelease(&body);
    ModuleTrace(14, 0, TRACE_NORMAL, "Privilege '%s' %s", privilege, result ? "granted" : "refused");
    return result;
}

} // namespace

extern "C" {

/* SchedGetMsgChannelAuth - the logon cookie of the channel the message came on */
int32_t SchedGetMsgChannelAuth(void** out, MsgMessageO* message) {
    if (out == nullptr)
        return 0;
    return channelAuth(out, message) && *out != nullptr ? 1 : 0;
}

int32_t SchedAskAuditor(void** out, int32_t type, void* body, int32_t replyType) {
    *out = nullptr;
    MsgAddressO* to = auditor();
    if (to == nullptr) {
        ModuleTrace(10, 1, TRACE_ALWAYS, "Not connected to an auditor");
        return 0;
    }
    if (!MsgSendObject(to, type, body)) {
        ModuleTrace(11, 1, TRACE_ALWAYS, "Failed to send request %ld to auditor", long(type));
        return 0;
    }
    TimeTimeoutO* limit = nullptr;
    MsgMessageO* answer = nullptr;
    int32_t answered = 0;
    if (TimeCreateAndSetTimeout(&limit, kPrivilegeSeconds, 0) &&
        MsgWaitExclusiveWithTimeout(&answer, to, replyType, limit) == eMsgWaitResultSuccess &&
        answer != nullptr) {
        *out = answer->body;
        answer->body = nullptr;
        answered = 1;
    }
    ObjRelease(&answer);
    ObjRelease(&limit);
    return answered;
}

/* SchedCheckPrivilege - 1 when the auditor confirms the user of the cookie holds the privilege */
int32_t SchedCheckPrivilege(void* authorisation, const char* privilege) {
    if (authorisation == nullptr || privilege == nullptr)
        return 0;
    return askAuditor(authorisation, privilege);
}

/* SchedPolicyRequestHandler - every other request of the family: traced and taken */
int32_t SchedPolicyRequestHandler(MsgMessageO* message, void*) {
    ModuleTrace(1, 0, TRACE_ALWAYS, "Request %ld of the policy and set family is not served",
                long(message != nullptr ? message->type : -1));
    return 0;
}

int32_t SchedPolicyGetChangeCount(void) {
    return gChangeCount;
}

void SchedPolicyBumpChangeCount(void) {
    gChangeCount++;
}

void SchedPolicyUpdateJobStatus(const char*, const char*, const char*, int32_t) {
    /* "Policies" holds no policy: no policy job's status is kept. */
}

void SchedPolicyUpdateJobStatusList(ListO*) {}

int32_t SchedRepHandleGetTable(MsgMessageO*, void*) {
    return 0; /* refused: the caller sends the error reply */
}

} /* extern "C" */
