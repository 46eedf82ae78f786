/*
 * NAME
 *      audlogon - a logon validated by the connected auditor
 *
 * DESCRIPTION
 *      The request carries the password in the stored form that SecurityEncryptPassword
 *      makes with the password itself as the key: that is what the auditor reads. The
 *      password and that form stay out of every trace line, and the request's copy is
 *      wiped before it is freed. The answer is taken only from the connected auditor's
 *      address, so a 4008 that another process sends during the wait never decides the
 *      logon; it goes on to the caller's other handlers.
 *
 * DIAGNOSTICS
 *      Failures are traced at ALWAYS (the user name only) and give 0.
 */
#include "auditor/audlogon.h"

#include <string.h>

#include "audstate.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objkinds.h"
#include "core/security.h"
#include "core/trace.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"

HV_TRACE_MODULE("AUDLOGON")

namespace {

/* The logon request, whose stored password is wiped before the object goes. */
struct LogonRequest {
    AudLogonRequestO* p = nullptr;
    ~LogonRequest() {
        if (p == nullptr)
            return;
        if (p->password != nullptr) {
            volatile char* at = p->password;
            while (*at != '\0')
                *at++ = '\0';
        }
        ObjRelease(&p);
    }
};

bool buildRequest(LogonRequest& request, const char* userName, const char* password) {
    request.p = aud::NewObject<AudLogonRequestO>(AUD_LOGON_REQUEST_MAGIC, AUD_LOGON_REQUEST_FORMAT);
    if (request.p == nullptr)
        return false;
    request.p->account = aud::Copy(userName);
    if (password != nullptr && !SecurityEncryptPassword(&request.p->password, password, password))
        return false;
    return true;
}

} // namespace

extern "C" {

/* AudValidateLogon - the account and password to the auditor, and its logon result */
int32_t AudValidateLogon(const char* userName, const char* password, void** logonResult) {
    MsgAddressO* auditor = aud::Auditor();
    if (auditor == nullptr) {
        ModuleTrace(1, 1, TRACE_ALWAYS, "Not connected to an auditor!");
        return 0;
    }
    LogonRequest request;
    if (!buildRequest(request, userName, password)) {
        ModuleTrace(2, 1, TRACE_ALWAYS, "Failed to send logon request to auditor");
        return 0;
    }
    if (!MsgSendObject(auditor, AUD_LOGON_REQUEST_MSG, request.p)) {
        ModuleTrace(2, 1, TRACE_ALWAYS, "Failed to send logon request to auditor");
        return 0;
    }
    hv::ScopedObject<MsgMessageO> answer;
    if (!MsgWaitMessageWithTimeout(answer.out(), auditor, AUD_LOGON_RESPONSE_MSG, nullptr) ||
        answer.p == nullptr) {
        ModuleTrace(3, 1, TRACE_ALWAYS, "Failed to get logon response from auditor");
        return 0;
    }
    auto* response = static_cast<AudLogonResponseO*>(answer.p->body);
    if (!ObjCheckType(response, AUD_LOGON_RESPONSE_MAGIC) || !response->success) {
        ModuleTrace(4, 1, TRACE_ALWAYS, "Logon user '%s' failed", hv::orNull(userName));
        return 0;
    }
    ModuleTrace(5, 0, TRACE_ALWAYS, "User '%s' logged on successfully", hv::orNull(userName));
    if (logonResult != nullptr) {
        if (response->result != nullptr)
            ObjIncRefCount(response->result);
        *logonResult = response->result;
    }
    return 1;
}

} // extern "C"
