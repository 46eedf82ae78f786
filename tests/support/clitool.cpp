/*
 * NAME
 *      clitool - a test tool's session start: 4077, the proxy's channel, 2201 and 2202
 */
#include "clitool.h"

#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/msgconnect.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/timeout.h"
#include "hv/scoped.h"
#include "messages/msgcli.h"
#include "messages/msgtypes.h"

namespace hvtest {
namespace {

/* The body of AUD_START_CLI_SESSION_REQUEST_MSG, "i;o;". */
struct SessionRequest {
    int32_t number;
    void* spare;
};

std::string textOf(void* object) {
    auto* s = static_cast<ObjStringO*>(object);
    return ObjCheckType(s, OBJ_STRING_MAGIC) && s->text != nullptr ? s->text : "";
}

} // namespace

std::string CliLogon(MsgAddressO* channel, const char* account, const char* password) {
    hv::ScopedObject<CliProxyLogonRequestO> request;
    if (!ObjCreate(request.out(), CliProxyLogonRequestO, CLI_PROXY_LOGON_REQUEST_MAGIC,
                   CLI_PROXY_LOGON_REQUEST_FORMAT, MemGetDefaultPoolId()))
        return "no request";
    request.p->account = ObjStringNew(account);
    request.p->password = ObjStringNew(password != nullptr ? password : "");
    if (MsgSendObject(channel, CLI_PROXY_LOGON_REQUEST_MSG, request.p) != 1)
        return "not sent";
    hv::ScopedObject<TimeTimeoutO> limit;
    hv::ScopedObject<MsgMessageO> reply;
    TimeCreateAndSetTimeout(limit.out(), 120, 0);
    if (MsgWaitMessageWithTimeout(reply.out(), channel, CLI_PROXY_LOGON_REPLY_MSG, limit.p) != 1 ||
        reply.p == nullptr)
        return "no reply";
    auto* body = static_cast<CliProxyLogonReplyO*>(reply.p->body);
    if (!ObjCheckType(body, CLI_PROXY_LOGON_REPLY_MAGIC))
        return "bad reply";
    if (body->success)
        return "logon 1";
    return std::string("logon 0 ") + (body->reason != nullptr ? "'" + textOf(body->reason) + "'" : "none");
}

CliSession CliOpenSession(const char* server, int32_t sessionType, const char* account, const char* password,
                          const std::function<void(const CliSession& session)>& beforeLogon) {
    CliSession session;
    hv::ScopedObject<MsgAddressO> auditor;
    hv::ScopedObject<SessionRequest> request;
    if (!MsgCreateAddress(auditor.out(), server, MSG_AUDITOR_PROCESS_ID) ||
        !ObjCreate(request.out(), SessionRequest, AUD_CLI_SESSION_REQUEST_MAGIC,
                   AUD_CLI_SESSION_REQUEST_FORMAT, MemGetDefaultPoolId())) {
        session.outcome = "no request";
        return session;
    }
    request.p->number = sessionType;
    if (MsgSendObject(auditor.p, AUD_START_CLI_SESSION_REQUEST_MSG, request.p) != 1) {
        session.outcome = "not sent";
        return session;
    }
    hv::ScopedObject<TimeTimeoutO> limit;
    hv::ScopedObject<MsgMessageO> answer;
    const int32_t types[] = {CLI_PROXY_START_FAILED_MSG, MSG_CONNECT_MSG, -1};
    TimeCreateAndSetTimeout(limit.out(), 60, 0);
    if (MsgWaitMultipleMessagesWithTimeout(answer.out(), nullptr, types, limit.p) != 1 ||
        answer.p == nullptr) {
        session.outcome = "no proxy";
        return session;
    }
    if (answer.p->type == CLI_PROXY_START_FAILED_MSG) {
        struct Failed {
            char* reason;
            void* spare;
        };
        auto* failed = static_cast<Failed*>(answer.p->body);
        session.outcome =
            std::string("refused ") +
            (ObjCheckType(failed, CLI_PROXY_START_FAILED_MAGIC) && failed->reason != nullptr ? failed->reason
                                                                                             : "");
        return session;
    }
    MsgCreateAddress(&session.proxy, MsgGetMachineName(answer.p->source), MsgGetProcessId(answer.p->source));
    if (MsgChannelCompleteInternal(&session.channel, answer.p, 1, 1, 1) != 1 || session.channel == nullptr) {
        session.outcome = "not completed";
        return session;
    }
    if (beforeLogon)
        beforeLogon(session);
    session.outcome = CliLogon(session.channel, account, password);
    session.ok = session.outcome == "logon 1";
    return session;
}

void CliCloseSession(CliSession& session) {
    if (session.channel != nullptr)
        MsgChannelClose(&session.channel);
    if (session.proxy != nullptr)
        ObjRelease(&session.proxy);
    session.ok = false;
}

} // namespace hvtest
