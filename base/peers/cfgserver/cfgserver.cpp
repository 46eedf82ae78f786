/*
 * NAME
 *      hvcfgserver - the configuration manager of a server (system process id 13)
 *
 * SYNOPSIS
 *      hvcfgserver [instance]
 *
 * DESCRIPTION
 *      Keeps the configuration files of the virtual clients, <home>/config/vmachines/
 *      <client>/, for processes that work for those clients on other machines. It
 *      registers with the communications manager of its machine as process 13 and serves
 *      one message at a time from one table of handlers:
 *
 *      CFG_SVR_CONFIG_REQUEST_MSG (4701)  the body goes to CfgSvrProcessConfigRequest; the
 *                                         reply, success false included, goes back as
 *                                         CFG_SVR_CONFIG_REPLY_MSG (4702) to the request's
 *                                         source, since the requester waits for exactly
 *                                         one answer. A body of another kind is answered
 *                                         the same way (the reply says false).
 *      MSG_PING_MSG                       answered, so a starter can see it is reachable.
 *      PMGR_KILL_YOURSELF_MSG             the program ends.
 *      loss of the connection             the program ends.
 *
 *      Which client, file and directory may be served is decided by the library
 *      (cfgsvr.h): known virtual clients only, plain file names only, never the security
 *      or encryption settings, never a directory named by the requester.
 *
 *      Started by the process manager (the service "Config Manager", with its instance
 *      argument) it registers through the process manager and takes the task it was started
 *      for (interface 51, given by a server's core plug-in when virtual clients are set up;
 *      the process manager answers the giver once the program is up), then serves as above.
 *      Without the argument it registers directly as process 13.
 *
 *      It writes "ready" on standard output once registered and ends with status 0 on
 *      SIGTERM or SIGINT (seen by the main loop within a second, never acted on in the
 *      handler) or when the communications manager goes away.
 *
 * DIAGNOSTICS
 *      Start-up failures are written to standard error and end the program with status 1.
 *      Everything else is traced under the module tags of the library.
 */
#include <signal.h>
#include <stdio.h>

#include <algorithm>
#include <iterator>

#include "core/cfgsvr.h"
#include "core/context.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/procbase.h"
#include "core/msgwait.h"
#include "core/timeout.h"
#include "messages/msgtypes.h"

namespace {

volatile sig_atomic_t gStop = 0;

void onSignal(int) {
    gStop = 1;
}

/* A handler: the message is served; false when the program is to end. */
using Handler = bool (*)(MsgMessageO* message);

/* onRequest - one request, one reply to where it came from */
bool onRequest(MsgMessageO* message) {
    CfgSvrConfigRequestO* request = nullptr;
    MsgGetObject(&request, message, CFG_SVR_CONFIG_REQUEST_MAGIC);
    CfgSvrConfigReplyO* reply = nullptr;
    CfgSvrProcessConfigRequest(&reply, request);
    if (reply != nullptr)
        MsgSendObject(message->source, CFG_SVR_CONFIG_REPLY_MSG, reply);
    ObjRelease(&reply);
    ObjRelease(&request);
    return true;
}

bool onPing(MsgMessageO* message) {
    MsgPong(message);
    return true;
}

bool onLostConnection(MsgMessageO*) {
    return false;
}

/* onKill - the process manager ends it (end of day, shutdown); nobody else may */
bool onKill(MsgMessageO* message) {
    return MsgWaitSenderIsEntitled(message) != 1;
}

struct Entry {
    int32_t type;
    Handler handler;
};

const Entry kHandlers[] = {
    {CFG_SVR_CONFIG_REQUEST_MSG, onRequest},
    {MSG_PING_MSG, onPing},
    {PMGR_KILL_YOURSELF_MSG, onKill},
    {MSG_LOST_RECEIVE_QUEUE_MSG, onLostConnection},
    {MSG_LOST_SEND_QUEUE_MSG, onLostConnection},
    {MSG_UNEXPECTED_RECEIVE_ERROR_MSG, onLostConnection},
    {MSG_UNEXPECTED_SEND_ERROR_MSG, onLostConnection},
    {MSG_FATAL_SELECT_ERROR_MSG, onLostConnection},
};

/* serve - the message to its handler; messages nobody here expects are dropped */
bool serve(MsgMessageO* message) {
    int32_t type = MsgType(message);
    const Entry* entry = std::find_if(std::begin(kHandlers), std::end(kHandlers),
                                      [type](const Entry& e) { return e.type == type; });
    return entry == std::end(kHandlers) || entry->handler(message);
}

} // namespace

/* startedByProcessManager - registered through the process manager, the task taken */
bool startedByProcessManager(const char* instance) {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_NEW_STYLE_TASKS, 1, PROC_TAG_WAITS_FOR_TASK, 1,
                            PROC_TAG_ID_TEXT, instance, PROC_TAG_TITLE, "Config Manager", PROC_TAG_END) ||
        !CfgSvrInitialize()) {
        fprintf(stderr, "hvcfgserver: could not register with the process manager\n");
        return false;
    }
    /* The task that started it carries nothing to act on; it is taken, not waited for without
     * end, since a start of day starts the program with no task. */
    TimeTimeoutO* limit = nullptr;
    MsgMessageO* task = nullptr;
    if (TimeCreateAndSetTimeout(&limit, 10, 0))
        MsgWaitMessageWithTimeout(&task, nullptr, PMGR_TASK_MSG, limit);
    ObjRelease(&task);
    ObjRelease(&limit);
    return true;
}

int main(int argc, char** argv) {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    if (argc == 2) {
        if (!startedByProcessManager(argv[1]))
            return 1;
    } else {
        if (!ContextInitialize() || !CfgSvrInitialize() || !ProcSetId(CFG_SVR_PROCESS_ID) ||
            !ProcSetName("Configuration Manager")) {
            fprintf(stderr, "hvcfgserver: start-up failed\n");
            return 1;
        }
        if (!MsgIpcConnect(MSG_IPC_CONNECT_PROCESS)) {
            fprintf(stderr, "hvcfgserver: no communications manager\n");
            ContextReleaseThread();
            return 1;
        }
    }
    printf("ready\n");
    fflush(stdout);
    /* A bounded wait, so that a signal is seen even when no message comes. */
    TimeTimeoutO* tick = nullptr;
    TimeOffsetO* second = nullptr;
    TimeCreateTimeout(&tick);
    TimeCreateOffset(&second, 1, 0);
    bool running = true;
    while (running && !gStop) {
        MsgMessageO* message = nullptr;
        TimeSetTimeoutFromOffset(tick, second);
        if (MsgReceive(&message, tick)) {
            running = serve(message);
            ObjRelease(&message);
        }
    }
    ObjRelease(&tick);
    ObjRelease(&second);
    /* Nothing is pending once a reply is sent: the connection needs no orderly close. */
    MsgQuickExit(1);
    ContextReleaseThread();
    return 0;
}
