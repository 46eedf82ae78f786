/*
 * NAME
 *      clisession - a tool's session through the server's command-line proxy
 *
 * DESCRIPTION
 *      The start-up, under one deadline:
 *
 *      STEP  TO / FROM             MESSAGE                          BODY
 *      1     tool -> auditor (8)   AUD_START_CLI_SESSION_REQUEST    AUD_CLI_SESSION_REQUEST
 *      2     auditor -> tool       CLI_PROXY_START_FAILED (2207)    CLI_PROXY_START_FAILED, or
 *            proxy -> tool         MSG_CONNECT (2704)               the proxy's listen offer
 *      3     message layer         MSG_CONNECTED (2706)             MSG_CONNECTED
 *      4     tool -> proxy         CLI_PROXY_LOGON_REQUEST (2201)   account, password
 *      5     proxy -> tool         CLI_PROXY_LOGON_REPLY (2202)     accepted, reason
 *
 *      The account and password go only to a proxy on the named server's machine: a
 *      MSG_CONNECT_MSG from any other machine is dropped, so that another process cannot
 *      take the channel and with it the credentials. Messages of other kinds that arrive
 *      meanwhile stay queued for the tool's later waits.
 */
#include "cli/clisession.h"

#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "core/locale.h"
#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/msgconnect.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "core/trace.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgcli.h"
#include "messages/msgtypes.h"

HV_TRACE_MODULE("CLISESS")

namespace {

using hv::PoolString;
using hv::ScopedObject;

/* The catalogue texts of this unit. */
constexpr int32_t kLogonRefusedId = 576;
constexpr int32_t kNoLogonReplyObjectId = 577;
constexpr int32_t kNoLogonReplyId = 578;
constexpr int32_t kProxyConnectFailedId = 579;
constexpr int32_t kBadConnectedId = 580;
constexpr int32_t kNoConnectedId = 581;
constexpr int32_t kCompleteFailedId = 582;
constexpr int32_t kProxyWontStartId = 583;
constexpr int32_t kProxyNoReasonId = 584;
constexpr int32_t kUnexpectedId = 585;
constexpr int32_t kNoConnectId = 586;
constexpr int32_t kNotSentId = 587;
constexpr int32_t kFailedStartId = 588;
constexpr int32_t kFailedStartAloneId = 589;
constexpr int32_t kUnreachableId = 590;
constexpr int32_t kCheckServicesId = 591;
constexpr int32_t kCheckServicesDownId = 592;

constexpr char kFailedStart[] = "Failed to start a CLI session";
constexpr char kCheckServices[] = "please check the Halvoren services are running on the target machine";

std::string text(const char* dflt, int32_t id) {
    PoolString s(LocaleGetString(dflt, id));
    return s.p != nullptr ? s.p : dflt;
}

const char* stringOf(const void* object) {
    if (!ObjCheckType(object, OBJ_STRING_MAGIC))
        return nullptr;
    return static_cast<const ObjStringO*>(object)->text;
}

/* Session - what one start-up holds; released however it ends. */
struct Session {
    const char* server;
    ScopedObject<TimeTimeoutO> deadline;
    ScopedObject<MsgAddressO> channel;
    std::string failure;
};

bool sendRequest(Session& s, int32_t sessionType) {
    ScopedObject<MsgAddressO> auditor;
    ScopedObject<AudCliSessionRequestO> request;
    if (!MsgCreateAddress(auditor.out(), s.server, MSG_AUDITOR_PROCESS_ID) ||
        !ObjCreate(request.out(), AudCliSessionRequestO, AUD_CLI_SESSION_REQUEST_MAGIC,
                   AUD_CLI_SESSION_REQUEST_FORMAT, MemGetDefaultPoolId()))
        return false;
    request.p->number = sessionType;
    return MsgSendObject(auditor.p, AUD_START_CLI_SESSION_REQUEST_MSG, request.p) == 1;
}

/* fromServer - the message came from a process of the named server's machine */
bool fromServer(const MsgMessageO* message, const char* server) {
    ScopedObject<MsgAddressO> machine;
    return message->source != nullptr && !MsgIsAChannel(message->source) &&
           MsgCreateAddress(machine.out(), server, MSG_AUDITOR_PROCESS_ID) &&
           MsgAddressMachinesEqual(machine.p, message->source) == 1;
}

/* awaitProxy - the proxy's MSG_CONNECT_MSG from the server, or a refusal; null with the
 * failure noted */
MsgMessageO* awaitProxy(Session& s) {
    const int32_t types[] = {MSG_CONNECT_MSG, CLI_PROXY_START_FAILED_MSG, -1};
    for (;;) {
        ScopedObject<MsgMessageO> m;
        if (MsgWaitMultipleMessagesWithTimeout(m.out(), nullptr, types, s.deadline.p) != 1 ||
            m.p == nullptr) {
            s.failure = text("Failed to get connect or error message", kNoConnectId);
            return nullptr;
        }
        if (m.p->type == MSG_CONNECT_MSG && !fromServer(m.p, s.server)) {
            ModuleTrace(1, 0, TRACE_ALWAYS, "Ignored a connect message that is not from '%s'", s.server);
            continue;
        }
        if (m.p->type == CLI_PROXY_START_FAILED_MSG) {
            auto* failed = static_cast<CliProxyStartFailedO*>(m.p->body);
            if (ObjCheckType(failed, CLI_PROXY_START_FAILED_MAGIC))
                s.failure = text("Proxy on server wont start : ", kProxyWontStartId) +
                            (failed->reason != nullptr ? failed->reason : "");
            else
                s.failure = text("Proxy on server wont start - no reason returned", kProxyNoReasonId);
            return nullptr;
        }
        if (m.p->type != MSG_CONNECT_MSG) {
            s.failure = text("Unexpected message received", kUnexpectedId);
            return nullptr;
        }
        return m.take();
    }
}

/* connectProxy - completes the proxy's channel; false with the failure noted */
bool connectProxy(Session& s, MsgMessageO* connect) {
    if (MsgChannelCompleteInternal(nullptr, connect, 1, 0, 1) != 1) {
        s.failure = text("Failed to asynchronously complete the channel", kCompleteFailedId);
        return false;
    }
    ScopedObject<MsgMessageO> m;
    if (MsgWaitMessageWithTimeout(m.out(), connect->source, MSG_CONNECTED_MSG, s.deadline.p) != 1 ||
        m.p == nullptr) {
        s.failure = text("Failed to get channel connection completed msg", kNoConnectedId);
        return false;
    }
    auto* connected = static_cast<MsgConnectedO*>(m.p->body);
    if (!ObjCheckType(connected, MSG_CONNECTED_MAGIC)) {
        s.failure = text("Failed to get valid channel connection response", kBadConnectedId);
        return false;
    }
    if (!connected->success || !ObjCheckType(connected->channelAddress, MSG_ADDRESS_MAGIC)) {
        PoolString format(
            LocaleGetString("Failed to get connect to CLI Proxy - '%s'", kProxyConnectFailedId));
        const char* reason = ProcErrorString(connected->error);
        std::string shown = format.p != nullptr ? format.p : "";
        size_t at = shown.find("%s");
        if (at != std::string::npos)
            shown.replace(at, 2, reason != nullptr ? reason : "");
        s.failure = shown;
        return false;
    }
    ObjIncRefCount(connected->channelAddress);
    s.channel.p = connected->channelAddress;
    return true;
}

/* logon - the logon over the channel; false with the failure noted */
bool logon(Session& s) {
    PoolString account;
    PoolString password;
    CliGetAccountAndPassword(account.out(), password.out());
    ScopedObject<CliProxyLogonRequestO> request;
    if (!ObjCreate(request.out(), CliProxyLogonRequestO, CLI_PROXY_LOGON_REQUEST_MAGIC,
                   CLI_PROXY_LOGON_REQUEST_FORMAT, MemGetDefaultPoolId()))
        return false;
    request.p->account = ObjStringNew(account.p);
    request.p->password = ObjStringNew(password.p != nullptr ? password.p : "");
    ModuleTrace(2, 0, TRACE_NORMAL, "Logging on to the proxy of '%s' as '%s'", s.server, account.p);
    if (MsgSendObject(s.channel.p, CLI_PROXY_LOGON_REQUEST_MSG, request.p) != 1) {
        s.failure = text("Failed to get logon reply msg", kNoLogonReplyId);
        return false;
    }
    ScopedObject<MsgMessageO> m;
    if (MsgWaitMessageWithTimeout(m.out(), s.channel.p, CLI_PROXY_LOGON_REPLY_MSG, s.deadline.p) != 1 ||
        m.p == nullptr) {
        s.failure = text("Failed to get logon reply msg", kNoLogonReplyId);
        return false;
    }
    auto* reply = static_cast<CliProxyLogonReplyO*>(m.p->body);
    if (!ObjCheckType(reply, CLI_PROXY_LOGON_REPLY_MAGIC)) {
        s.failure = text("Failed to get the logon reply obejct", kNoLogonReplyObjectId);
        return false;
    }
    if (!reply->success) {
        const char* reason = stringOf(reply->reason);
        s.failure = text("Failed to logon: '", kLogonRefusedId) + (reason != nullptr ? reason : "") + "'";
        return false;
    }
    return true;
}

void exitWith(int32_t status) {
    fflush(stdout);
    fflush(stderr);
    ProcCleanup(status);
}

} // namespace

/* CliInitSession - a logged-on channel to the service of the session type on the server */
int32_t CliInitSession(MsgAddressO** channel, char** error, const char* server, int32_t sessionType) {
    ModuleTrace(3, 0, TRACE_NORMAL, "CliInitSession(%p, %p, %s, %ld)", static_cast<void*>(channel),
                static_cast<void*>(error), hv::orNull(server), long(sessionType));
    Session s{server, {}, {}, {}};
    bool ok = false;
    if (channel == nullptr || server == nullptr || *server == '\0') {
        s.failure = text("Failed to send start cli session request", kNotSentId);
    } else if (!sendRequest(s, sessionType)) {
        s.failure = text("Failed to send start cli session request", kNotSentId);
    } else if (TimeCreateAndSetTimeout(s.deadline.out(), CLI_SESSION_DEADLINE_SECONDS, 0) == 1) {
        ScopedObject<MsgMessageO> connect(awaitProxy(s));
        ok = connect.p != nullptr && connectProxy(s, connect.p) && logon(s);
    }
    if (ok) {
        *channel = s.channel.take();
        ModuleTrace(4, 0, TRACE_NORMAL, "Session of type %ld with '%s' started", long(sessionType), server);
        return 1;
    }
    if (s.channel.p != nullptr)
        MsgChannelClose(&s.channel.p);
    ModuleTrace(5, 0, TRACE_ALWAYS, "CliInitSession failed: %s", s.failure.c_str());
    if (error != nullptr)
        *error = StrDuplicateIntoPool(s.failure.c_str(), MemGetDefaultPoolId());
    return 0;
}

/* CliGetAccountAndPassword - the account and password of the tool's environment */
int32_t CliGetAccountAndPassword(char** account, char** password) {
    if (account == nullptr || password == nullptr)
        return 0;
    const char* name = getenv(CLI_ACCOUNT_VARIABLE);
    const char* secret = getenv(CLI_PASSWORD_VARIABLE);
    *account = StrDuplicateIntoPool(name != nullptr ? name : CLI_DEFAULT_ACCOUNT, MemGetDefaultPoolId());
    *password = secret != nullptr ? StrDuplicateIntoPool(secret, MemGetDefaultPoolId()) : nullptr;
    return 1;
}

/* CliDisplayFailedStartCliSessionErrorMessage - why the session did not start, on standard error */
void CliDisplayFailedStartCliSessionErrorMessage(const char* reason) {
    if (reason != nullptr)
        fprintf(stderr, "%s - %s\n", text(kFailedStart, kFailedStartId).c_str(), reason);
    else
        fprintf(stderr, "%s\n", text(kFailedStart, kFailedStartAloneId).c_str());
}

/* CliDisplayLegacyErrorMessage - the server is of an older release */
void CliDisplayLegacyErrorMessage(void) {
    fputs("Target server is not a Halvoren 7 server\n", stdout);
}

/* CliHandleUnreachableMachine - the target machine cannot be reached: ends the process */
void CliHandleUnreachableMachine(void) {
    printf("%s\n", text("The machine specified is unreachable", kUnreachableId).c_str());
    printf("%s\n", text(kCheckServices, kCheckServicesId).c_str());
    exitWith(1);
}

/* CliHandleChannelDown - the session's channel went down: ends the process */
int32_t CliHandleChannelDown(MsgMessageO*, void* name) {
    printf("The connection to the '%s' has been terminated\n", hv::orNull(stringOf(name)));
    printf("%s\n", text(kCheckServices, kCheckServicesDownId).c_str());
    exitWith(1);
    return eMsgWaitResultExit;
}

/* CliHandlePluginErrorMessage - a plug-in's error text: ends the process; 0 for any other body */
int32_t CliHandlePluginErrorMessage(MsgMessageO* message, void*) {
    if (message == nullptr || !ObjCheckType(message->body, OBJ_STRING_MAGIC))
        return 0;
    const char* reason = stringOf(message->body);
    if (reason != nullptr && *reason != '\0')
        printf("Failed - %s\n", reason);
    exitWith(1);
    return eMsgWaitResultExit;
}

/* CliGetCopyrightMessage - the tools' banner line */
const char* CliGetCopyrightMessage(void) {
    return "Copyright (c) the Halvoren authors";
}
