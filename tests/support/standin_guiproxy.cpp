/*
 * NAME
 *      standin_guiproxy - the stand-in GUI proxy: confirms its start to the foreman, gives the
 *      requested plug-ins their tasks and passes their connects on
 */
#include "standin_guiproxy.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "core/locale.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgconnect.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "hvtest.h"
#include "messages/fman.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"

namespace hvtest {
namespace {

// The time is shared by the wait for the task and the serving after it: a task that comes after 5
// seconds leaves 115.
constexpr int kLifeSeconds = 120;
/* A service whose plug-in cannot listen: its connect fails at once. */
constexpr char kNoListener[] = "No Listener";

// Stays null until the task has arrived, since the task's requester is the only source of the
// address. A connect that comes earlier is noted but not passed on.
MsgAddressO* gForeman = nullptr;
// Set by the kill handler and polled by the final wait, so the handler itself never ends the
// process.
bool gEnd = false;

std::string home() {
    const char* h = getenv("HVHOME");
    return h != nullptr ? h : ".";
}

void note(const std::string& line) {
    AppendLine(home() + "/guiproxy.rec", line);
}

// Gives "hostA:12" for machine hostA and process id 12. A null machine name leaves the part before
// the colon empty, and an object of another kind gives "none".
std::string addressText(const MsgAddressO* address) {
    if (!ObjCheckType(address, MSG_ADDRESS_MAGIC))
        return "none";
    return std::string(address->machineName != nullptr ? address->machineName : "") + ":" +
           std::to_string(address->processId);
}

/* refusal - the reason guiproxy.cue gives for refusing to run, or empty */
std::string refusal() {
    // The first matching line decides. Cutting the 7 characters of "refuse " turns "refuse Backups
    // are running" into "Backups are running". The cue file is read anew for each ready message,
    // so a test may change it between two of them.
    for (const std::string& line : LinesStartingWith(home() + "/guiproxy.cue", "refuse "))
        return line.substr(7);
    return "";
}

// The event is noted before the answer is built, so the record shows the question even if no
// answer object could be made.
int32_t ready(MsgMessageO* message, void*) {
    note("ready");
    MsgProxyStartedO* started = nullptr;
    if (!ObjCreate(&started, MsgProxyStartedO, MSG_PROXY_STARTED_MAGIC, MSG_PROXY_STARTED_FORMAT,
                   MemGetDefaultPoolId()))
        return 0;
    std::string reason = refusal();
    // The two fields go together: 1 with a null reason, or 0 with a copy of the text. A refuse
    // line with nothing after it yields an empty reason and therefore counts as OK to run.
    started->okToRun = reason.empty() ? 1 : 0;
    started->reason = reason.empty() ? nullptr : StrDuplicateIntoPool(reason.c_str(), MemGetDefaultPoolId());
    MsgSendObject(message->source, MSG_PROXY_STARTED_MSG, started);
    ObjRelease(&started);
    return 0;
}

int32_t request(MsgMessageO* message, void*) {
    auto* r = static_cast<FmanRequestPluginO*>(message->body);
    // Both the request and the plug-in address inside it are checked before any field is read,
    // because the code below casts and uses both.
    if (!ObjCheckType(r, FMAN_REQUEST_PLUGIN_MAGIC) || !ObjCheckType(r->plugin, PROC_ADDRESS_MAGIC)) {
        note("request bad");
        return 0;
    }
    auto* plugin = static_cast<ProcAddressO*>(r->plugin);
    const std::string service = plugin->serviceName != nullptr ? plugin->serviceName : "";
    note("request " + std::to_string(r->request) + " " + service + " " +
         std::to_string(plugin->interfaceType));
    /* Only the length of the password, so the record shows which one came without holding it. */
    note("password " + std::to_string(r->request) + " " +
         std::to_string(r->password != nullptr ? strlen(r->password) : 0));
    if (service == kNoListener) {
        /* As a proxy passes on the connect of a plug-in that could not listen. */
        MsgConnectO* connect = nullptr;
        if (ObjCreate(&connect, MsgConnectO, MSG_CONNECT_MAGIC, MSG_CONNECT_FORMAT, MemGetDefaultPoolId())) {
            connect->ready = 0;
            connect->error = MSG_CONNECT_ERROR_SOCKET;
            // The connect object holds the request too, while the incoming message still has it as
            // its body, so the request needs a second reference before the connect is released.
            ObjIncRefCount(r);
            // The request travels as the connect's object, the same place where the connect
            // handler looks for it when a real plug-in answers.
            connect->object = r;
            MsgSendObject(message->source, MSG_CONNECT_MSG, connect);
            ObjRelease(&connect);
        }
        return 0;
    }
    char* locale = nullptr;
    LocaleGetLocale(&locale);
    // The request goes along as the task's data and its number as the task id, which ties the
    // record lines together: request 7 leads to "started 7 1 0" when the task was given and to
    // "connect 7" when the plug-in connects with that request as its object.
    ProcGiveServiceATask(plugin, locale, r->password, r->flag, r, r->request);
    MemFree(&locale);
    return 0;
}

// A body of another kind leaves no line at all, unlike a bad request or connect, which is noted as
// such.
int32_t taskReturn(MsgMessageO* message, void*) {
    auto* result = static_cast<PmgrGiveServiceATaskReturnO*>(message->body);
    if (ObjCheckType(result, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC))
        note("started " + std::to_string(result->taskId) + " " + std::to_string(result->success ? 1 : 0) +
             " " + std::to_string(result->errorCode));
    return 0;
}

int32_t connect(MsgMessageO* message, void*) {
    auto* body = static_cast<MsgConnectO*>(message->body);
    // The cookie stays null when the body is no connect object, and the check below then notes
    // "bad".
    auto* cookie =
        ObjCheckType(body, MSG_CONNECT_MAGIC) ? static_cast<FmanRequestPluginO*>(body->object) : nullptr;
    note("connect " + (ObjCheckType(cookie, FMAN_REQUEST_PLUGIN_MAGIC) ? std::to_string(cookie->request)
                                                                       : std::string("bad")));
    // The connect is passed on even when its cookie was bad; only a missing foreman address or a
    // missing body stops it.
    if (gForeman != nullptr && body != nullptr)
        MsgSendObject(gForeman, MSG_CONNECT_MSG, body);
    return 0;
}

int32_t killed(MsgMessageO* message, void*) {
    // The kind of the body affects only the note. The proxy ends with or without an integer in it.
    note(std::string("kill ") + (ObjCheckType(message->body, OBJ_INTEGER_MAGIC) ? "1" : "none"));
    gEnd = true;
    return 0;
}

} // namespace

int RunStandinGuiProxy(const std::string& id) {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_NEW_STYLE_TASKS, 1, PROC_TAG_WAITS_FOR_TASK, 1,
                            PROC_TAG_ID_TEXT, id.c_str(), PROC_TAG_TITLE, "GUI Proxy", PROC_TAG_TRACE_FILE,
                            "guiproxy.log", PROC_TAG_END))
        return 10;
    /* The foreman may talk to the proxy as soon as the process manager has answered it, which
     * can be before the task reaches the proxy: the handlers serve from the start. */
    MsgWaitAddHandler(MSG_READY_FOR_PROXY_MSG, ready, nullptr);
    MsgWaitAddHandler(FMAN_REQUEST_PLUGIN_MSG, request, nullptr);
    MsgWaitAddHandler(PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, taskReturn, nullptr);
    MsgWaitAddHandler(MSG_CONNECT_MSG, connect, nullptr);
    MsgWaitAddHandler(FMAN_PROXY_KILL_YOURSELF_MSG, killed, nullptr);
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, kLifeSeconds, 0);
    MsgMessageO* message = nullptr;
    // While this waits for the task, the handlers added above already serve other messages.
    bool got = MsgWaitMessageWithTimeout(&message, nullptr, PMGR_TASK_MSG, limit) && message != nullptr;
    if (got && ObjCheckType(message->body, PMGR_TASK_EXT_MAGIC)) {
        auto* task = static_cast<PmgrTaskExtO*>(message->body);
        note("task " + std::to_string(task->interfaceType) + " " + addressText(task->requester) + " pid " +
             std::to_string(getpid()));
        // The foreman's address is built anew from its machine name and process id, because the
        // task message that holds the original is released just below.
        if (task->requester != nullptr)
            MsgCreateAddress(&gForeman, task->requester->machineName, task->requester->processId);
    }
    ObjRelease(&message);
    // Returning 1 ends the wait. Without a kill message it runs until the limit is used up.
    MsgWaitOnCallbackWithTimeout([](int32_t*, void*) -> int32_t { return gEnd ? 1 : 0; }, nullptr, limit);
    ObjRelease(&limit);
    ObjRelease(&gForeman);
    ProcCleanup(0);
    return got ? 0 : 11;
}

// The empty prefix matches every line, so the whole record comes back in the order it was written.
std::vector<std::string> StandinGuiProxyLines(const std::string& home) {
    return LinesStartingWith(home + "/guiproxy.rec", "");
}

} // namespace hvtest
