/*
 * hvsendmail - sends one mail message through the SMTP server of mail.cfg [MailService].
 *
 * Run by notification scripts, with options or in notification mode (-n). It joins its
 * machine only to trace (hvsendmail<pid>.log), builds the message (sendmail.h), talks SMTP
 * and exits 0 when the server accepted the message, 1 on any failure. The socket is closed
 * on every path once it was opened.
 */
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/trace.h"
#include "sendmail.h"

/* trace - one line under the program's tag */
static void trace(int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
static void trace(int32_t level, const char* format, ...) {
    if (!TraceWouldTrace(level))
        return;
    va_list args;
    va_start(args, format);
    TraceMessageVa(nullptr, "HVSENDMAIL", 0, 0, level, format, args);
    va_end(args);
}

/* traceMessage - the attributes of the message about to be sent */
static void traceMessage(const HvMailMsgO* msg) {
    std::string dests;
    for (ListNodeO* node = msg->dests != nullptr ? msg->dests->first : nullptr; node != nullptr;
         node = node->next)
        dests += (dests.empty() ? "" : ",") + std::string(static_cast<ObjStringO*>(node->item)->text);
    trace(TRACE_NORMAL, "source '%s' <%s>, dest '%s' <%s>, date '%s', subject '%s', mime %d, %zu bytes",
          msg->sourceName, msg->source, msg->destName, dests.c_str(), msg->date, msg->subject, msg->mime,
          strlen(msg->text));
}

int main(int argc, char** argv) {
    char traceFile[256];
    snprintf(traceFile, sizeof traceFile, "hvsendmail%06ld.log", long(getpid()));
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TRACE_FILE, traceFile, PROC_TAG_END)) {
        fprintf(stderr, "%s: ProcInitialize failed.\n", argv[0]);
        return 1;
    }
    HvMailMsgO* msg = nullptr;
    if (!ReadArgs(&msg, argc, argv)) {
        ProcCleanup(1);
        return 1;
    }
    traceMessage(msg);
    int32_t socket = -1;
    if (!ConnectToSMTP(&socket)) {
        fprintf(stderr, "Failed to connect to server.\n");
        ObjRelease(&msg);
        ProcCleanup(1);
        return 1;
    }
    int32_t sent = DoSMTPSession(socket, msg);
    close(socket);
    ObjRelease(&msg);
    if (!sent)
        fprintf(stderr, "Failed to send message.\n");
    ProcCleanup(sent ? 0 : 1);
    return sent ? 0 : 1;
}
