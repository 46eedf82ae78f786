/*
 * NAME
 *      logdcli - the log daemon's command-line purge and dump (see logdcli.h)
 *
 * DESCRIPTION
 *      Every answer is made here and sent once, at the end of the request; the privilege
 *      question is asked, and waited for, before anything acts.
 */
#include "logdaemon/logdcli.h"

#include <string>

#include "core/locale.h"
#include "core/memory.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objwrappers.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "logdaemon/logdhandlers.h"
#include "logdaemon/logdpurge.h"
#include "messages/msgtypes.h"

HV_TRACE_MODULE("LOGDCLI")

namespace {

struct Answer {
    bool success = false;
    std::string text;
};

void sendAnswer(MsgMessageO* message, const Answer& answer) {
    CliReplyO* reply = nullptr;
    if (!ObjCreate(&reply, CliReplyO, CLI_REPLY_MAGIC, CLI_REPLY_FORMAT, MemGetDefaultPoolId())) {
        ModuleTrace(1, 1, TRACE_ALWAYS, "Failed to send CLI reply");
        return;
    }
    reply->success = answer.success ? 1 : 0;
    reply->text = ObjStringNew(answer.text.c_str());
    reply->jobId = 0;
    reply->code = LOGD_CLI_PURGE_LOGS;
    reply->flag = 0;
    if (!MsgSendReply(message, LOGD_CLI_REPLY_MSG, reply))
        ModuleTrace(2, 1, TRACE_ALWAYS, "Failed to send CLI reply");
    ObjRelease(&reply);
}

Answer purge(const CliRequestO* request) {
    ModuleTrace(3, 0, TRACE_NORMAL, "CLI_PURGE_LOGS");
    Answer a;
    auto* body = static_cast<LogdCliPurgeLogsRequestO*>(request->request);
    if (request->specifier != LOGD_CLI_SPECIFIER) {
        ModuleTrace(4, 1, TRACE_ALWAYS, "Got unknown specifier");
        a.text = LocaleGetStaticString("Invalid purge request", 1095);
        return a;
    }
    if (!ObjCheckType(body, CLI_PURGE_LOGS_REQUEST_MAGIC)) {
        ModuleTrace(5, 1, TRACE_ALWAYS, "Failed to get purge logs request object");
        a.text = LocaleGetStaticString("Invalid purge request", 1094);
        return a;
    }
    /* Pages being backed up are not pulled from under the backup, whoever asks. */
    if (!LogdPurgeAllowed()) {
        a.text = LocaleGetStaticString("Unable to purge logs while logs are being backed up", 1111);
        return a;
    }
    if (!PurgeLogs(body->purgeTime, nullptr, nullptr, nullptr)) {
        ModuleTrace(6, 1, TRACE_ALWAYS, "Failed to do CLI log purge");
        a.text = "Failed to do CLI log purge";
        return a;
    }
    a.success = true;
    a.text = LocaleGetStaticString("Purged logs", 1112);
    return a;
}

Answer dump(const CliRequestO* request) {
    ModuleTrace(7, 0, TRACE_NORMAL, "CLI_DUMP_LOGS");
    LogdLogToSelf(1096, 64, 1, "%s",
                  LocaleGetStaticString(
                      "=========================== CLI LOG DUMP COMMENCING ====================", 1096));
    Answer a;
    auto* body = static_cast<LogdCliDumpLogsRequestO*>(request->request);
    if (request->specifier != LOGD_CLI_SPECIFIER) {
        ModuleTrace(8, 1, TRACE_ALWAYS, "Got unknown specifier");
        a.text = LocaleGetStaticString("Invalid dump request", 1098);
        return a;
    }
    if (!ObjCheckType(body, CLI_DUMP_LOGS_REQUEST_MAGIC) || ObjGetString(body->name) == nullptr ||
        (body->filter != nullptr && !ObjCheckType(body->filter, LOGFILTER_MAGIC))) {
        ModuleTrace(9, 1, TRACE_ALWAYS, "Failed to get dump logs request object");
        a.text = LocaleGetStaticString("Invalid dump request", 1097);
        return a;
    }
    hv::PoolString text;
    a.success = DumpLogs(ObjGetString(body->name), body->type, body->filter, &text.p) == 1;
    if (!a.success)
        ModuleTrace(10, 1, TRACE_ALWAYS, "Failed to do CLI log dump");
    a.text = text.p != nullptr ? text.p : "";
    return a;
}

} // namespace

extern "C" {

int32_t LogdCliRegisterTemplates(void) {
    ObjTemplateT* t = nullptr;
    return ObjTemplateCreateInternal(&t, int32_t(sizeof(CliRequestO)), CLI_REQUEST_MAGIC, CLI_REQUEST_FORMAT,
                                     nullptr) &&
           ObjTemplateCreateInternal(&t, int32_t(sizeof(CliReplyO)), CLI_REPLY_MAGIC, CLI_REPLY_FORMAT,
                                     nullptr) &&
           ObjTemplateCreateInternal(&t, int32_t(sizeof(LogdCliPurgeLogsRequestO)),
                                     CLI_PURGE_LOGS_REQUEST_MAGIC, CLI_PURGE_LOGS_REQUEST_FORMAT, nullptr) &&
           ObjTemplateCreateInternal(&t, int32_t(sizeof(LogdCliDumpLogsRequestO)),
                                     CLI_DUMP_LOGS_REQUEST_MAGIC, CLI_DUMP_LOGS_REQUEST_FORMAT, nullptr);
}

int32_t LogdHandleCliRequest(MsgMessageO* message, void*) {
    ModuleTrace(11, 0, TRACE_NORMAL, "Received CLI_REQUEST message");
    auto* request = static_cast<CliRequestO*>(message->body);
    bool answered = false;
    if (!ObjCheckType(request, CLI_REQUEST_MAGIC)) {
        ModuleTrace(12, 1, TRACE_ALWAYS, "Failed to get CLI request object");
    } else if (request->code != LOGD_CLI_PURGE_LOGS && request->code != LOGD_CLI_DUMP_LOGS) {
        ModuleTrace(13, 1, TRACE_ALWAYS, "Don't know about request '%ld'", long(request->code));
    } else if (!LogdRequestAllowed(message, "USER_ALLOWED_CLI_TOOLS")) {
        Answer refused;
        refused.text = LocaleGetStaticString("Permission Denied - 'CLI tools' privilege required", 1099);
        sendAnswer(message, refused);
        answered = true;
    } else {
        sendAnswer(message, request->code == LOGD_CLI_PURGE_LOGS ? purge(request) : dump(request));
        answered = true;
    }
    ModuleTrace(14, 0, TRACE_NORMAL, "Finished CLI_REQUEST=%s", answered ? "TRUE" : "FALSE");
    return eMsgWaitResultHandled;
}

} // extern "C"
