/*
 * NAME
 *      audusers - adding a user and looking a user up at the connected auditor
 *
 * DESCRIPTION
 *      Both answers are taken only from the connected auditor's address: the waits are
 *      given that source, so a 4006 or 4036 from any other process is never taken for the
 *      answer and goes on to the caller's handlers. The look-up waits exclusively: other
 *      messages are kept in their order and handled once the call has returned.
 *
 * DIAGNOSTICS
 *      Every failure is traced at ALWAYS and hands the caller a new text: the auditor's
 *      reason for a refusal, else the locale text of the failure.
 */
#include "auditor/audusers.h"

#include "audstate.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objkinds.h"
#include "core/timeout.h"
#include "core/trace.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"

HV_TRACE_MODULE("AUDUSERS")

namespace {

constexpr int32_t kUserIdSeconds = 20;

/* reason - a copy of the auditor's reason into the caller's place */
void giveReason(char** place, const char* reason) {
    if (place != nullptr)
        *place = aud::Copy(reason != nullptr ? reason : "");
}

} // namespace

extern "C" {

/* AudAddNewUser - the user object to the auditor, and its verdict */
int32_t AudAddNewUser(char** errorText, void* user) {
    MsgAddressO* auditor = aud::Auditor();
    if (auditor == nullptr) {
        ModuleTrace(1, 1, TRACE_ALWAYS, "Not connected to an auditor!");
        aud::GiveText(errorText, 571, "Not connected to an auditor");
        return 0;
    }
    if (!MsgSendObject(auditor, AUD_ADD_USER_REQUEST_MSG, user)) {
        ModuleTrace(2, 1, TRACE_ALWAYS, "Failed to send add user request to auditor");
        aud::GiveText(errorText, 570, "Failed to send request to auditor");
        return 0;
    }
    hv::ScopedObject<MsgMessageO> answer;
    if (!MsgWaitMessageWithTimeout(answer.out(), auditor, AUD_ADD_USER_RESPONSE_MSG, nullptr) ||
        answer.p == nullptr) {
        ModuleTrace(3, 1, TRACE_ALWAYS, "Failed to get add user response from auditor");
        aud::GiveText(errorText, 569, "Auditor did not respond");
        return 0;
    }
    auto* response = static_cast<AudAddUserResponseO*>(answer.p->body);
    if (!ObjCheckType(response, AUD_ADD_USER_RESPONSE_MAGIC)) {
        ModuleTrace(4, 1, TRACE_ALWAYS, "Invalid add user response from auditor");
        aud::GiveText(errorText, 568, "Invalid add user response from auditor");
        return 0;
    }
    if (!response->success) {
        ModuleTrace(5, 1, TRACE_ALWAYS, "Failed to add user - '%s'", hv::orNull(response->reason));
        giveReason(errorText, response->reason);
        return 0;
    }
    ModuleTrace(6, 0, TRACE_ALWAYS, "Added user successfully");
    return 1;
}

/* AudGetUser - the user behind the request object, waited for exclusively */
int32_t AudGetUser(char** errorText, AudUserIdResponseO** answer, void* request) {
    MsgAddressO* auditor = aud::Auditor();
    if (auditor == nullptr) {
        ModuleTrace(7, 1, TRACE_ALWAYS, "Not connected to an auditor!");
        aud::GiveText(errorText, 575, "Not connected to an auditor");
        return 0;
    }
    hv::ScopedObject<AudUserIdRequestO> body(
        aud::NewObject<AudUserIdRequestO>(AUD_USER_ID_REQUEST_MAGIC, AUD_USER_ID_REQUEST_FORMAT));
    if (body.p == nullptr)
        return 0;
    if (request != nullptr)
        ObjIncRefCount(request);
    body.p->request = request;
    if (!MsgSendObject(auditor, AUD_USER_ID_REQUEST_MSG, body.p)) {
        ModuleTrace(8, 1, TRACE_ALWAYS, "Failed to send user id request to auditor");
        aud::GiveText(errorText, 574, "Failed to send request to auditor");
        return 0;
    }
    hv::ScopedObject<TimeTimeoutO> limit;
    hv::ScopedObject<MsgMessageO> message;
    if (!TimeCreateAndSetTimeout(limit.out(), kUserIdSeconds, 0) ||
        MsgWaitExclusiveWithTimeout(message.out(), auditor, AUD_USER_ID_RESPONSE_MSG, limit.p) !=
            eMsgWaitResultSuccess ||
        message.p == nullptr) {
        ModuleTrace(9, 1, TRACE_ALWAYS, "Failed to get user info from auditor");
        aud::GiveText(errorText, 573, "Faied to get user id info from auditor");
        return 0;
    }
    auto* response = static_cast<AudUserIdResponseO*>(message.p->body);
    if (!ObjCheckType(response, AUD_USER_ID_RESPONSE_MAGIC)) {
        ModuleTrace(10, 1, TRACE_ALWAYS, "Invalid user id response from auditor");
        aud::GiveText(errorText, 572, "Invalid user id response from auditor");
        return 0;
    }
    if (!response->success) {
        ModuleTrace(11, 1, TRACE_ALWAYS, "Failed to get user info from auditor: %s",
                    hv::orNull(response->reason));
        giveReason(errorText, response->reason);
        return 0;
    }
    if (answer != nullptr) {
        ObjIncRefCount(response);
        *answer = response;
    }
    return 1;
}

} // extern "C"
