/*
 * NAME
 *      hvguiforeman - a small GUI foreman over the foreman functions of the GUI support library
 *
 * SYNOPSIS
 *      hvguiforeman [--gui PROGRAM [ARGUMENT...]]
 *
 * DESCRIPTION
 *      Joins the machine of $HVHOME as an adopted process, sets up the foreman's messaging
 *      and hands every message it receives to FmanProcessMessage; what the library does not
 *      serve goes to the core's default handlers. Each report of the library's handlers is
 *      printed as one line on standard output (README.md lists them), so a test or an
 *      operator can follow the GUI's requests.
 *
 *      With --gui it starts the GUI (PROGRAM, with DISPLAY and HVHOME as it has them) on one
 *      end of a socket pair as its descriptor 0, keeps the other end as the GUI channel,
 *      passes what the library reports to the GUI (FMAN_PLUGIN_LISTENING_MSG,
 *      FMAN_FAILED_TO_START_PLUGIN_MSG, FMAN_PROXY_FAILED_MSG) and logs every message both
 *      ways ("gui> TYPE NAME", "gui< TYPE NAME"). Its end goes with the GUI's channel, and the
 *      GUI's with its own. When HVFMAN_ANSWER is "1802 CODE" or "1803 CODE CANCEL REASON",
 *      it answers each FMAN_REQUEST_PLUGIN_MSG of the GUI itself with that message and asks
 *      no proxy; answers separated by ";" go in their order, the last one for every later
 *      request, and HVFMAN_ANSWER_SERVICE keeps the cue to the requests of that service.
 *      Each request of the GUI is logged ("request ID SERVER SERVICE PASSWORD"). When HVFMAN_HOLD names a
 * file, messages to the GUI are kept back, in their order, until that file exists, so a test can act between
 * a request and its answer. Without --gui the GUI channel test answers 0.
 *
 * DIAGNOSTICS
 *      Exit status 1 when the process cannot join its machine. Traced under "GUIFMAN".
 */
#include <arpa/inet.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/msgpacket.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/strbase.h"
#include "core/objkinds.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/timeout.h"
#include "gui/fman.h"
#include "messages/msgtypes.h"

namespace {

std::string text(const char* s) {
    return s != nullptr && s[0] != '\0' ? s : "-";
}

long idOf(const FmanRequestPluginO* request) {
    return request != nullptr ? long(request->request) : -1L;
}

void say(const std::string& line) {
    printf("%s\n", line.c_str());
    fflush(stdout);
}

MsgAddressO* gGui = nullptr; /* the GUI channel's address, when the foreman started a GUI */

const char* nameOf(int32_t type) {
    static char buffer[80];
    return MsgNameWithBuffer(type, buffer, sizeof buffer);
}

std::vector<std::pair<int32_t, void*>> gHeld; /* messages to the GUI kept back by HVFMAN_HOLD */

/* holding - true while HVFMAN_HOLD names a file that does not exist yet */
bool holding() {
    const char* hold = getenv("HVFMAN_HOLD");
    return hold != nullptr && hold[0] != '\0' && access(hold, F_OK) != 0;
}

/* sendToGui - one message to the GUI, logged */
void sendToGui(int32_t type, void* body) {
    say("gui< " + std::to_string(type) + " " + nameOf(type));
    MsgSendObject(gGui, type, body);
}

/* releaseHeld - the kept-back messages, in their order, once the hold is gone */
void releaseHeld() {
    if (gHeld.empty() || holding())
        return;
    for (auto& [type, body] : gHeld) {
        sendToGui(type, body);
        if (body != nullptr)
            ObjRelease(&body);
    }
    gHeld.clear();
}

/* toGui - a message to the GUI, kept back while a hold stands */
void toGui(int32_t type, void* body) {
    if (gGui == nullptr)
        return;
    if (holding() || !gHeld.empty()) {
        say("held " + std::to_string(type) + " " + nameOf(type));
        if (body != nullptr)
            ObjIncRefCount(body);
        gHeld.emplace_back(type, body);
        return;
    }
    sendToGui(type, body);
}

void onListening(FmanPluginListeningO* listening, MsgMessageO*) {
    char host[INET_ADDRSTRLEN] = "";
    struct in_addr address {};
    address.s_addr = htonl(uint32_t(listening->host));
    inet_ntop(AF_INET, &address, host, sizeof host);
    std::string token;
    char hex[3];
    for (char c : listening->token) {
        snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(c));
        token += hex;
    }
    say("listening " + std::to_string(idOf(listening->request)) + " " +
        text(listening->request != nullptr ? listening->request->server : nullptr) + " " + host + " " +
        std::to_string(listening->port) + " " + token);
    toGui(FMAN_PLUGIN_LISTENING_MSG, listening);
}

void onFailed(FmanFailedToStartPluginO* failed) {
    say("failed " + std::to_string(idOf(failed->request)) + " " + std::to_string(failed->code) + " " +
        text(FmanFailedErrorString(failed->code)));
    toGui(FMAN_FAILED_TO_START_PLUGIN_MSG, failed);
}

void onProxyFailed(FmanProxyFailedO* failed) {
    say("proxy-failed " + text(failed->server) + " " + std::to_string(failed->code) + " " +
        std::to_string(idOf(failed->request)) + " " + std::to_string(failed->retry) + " " +
        text(failed->reason));
    toGui(FMAN_PROXY_FAILED_MSG, failed);
}

/* sayRequest - a plug-in request of the GUI: its id, server, service and the password it
   carries for the server's process manager */
void sayRequest(FmanRequestPluginO* request) {
    auto* plugin = ObjCheckType(request->plugin, PROC_ADDRESS_MAGIC)
                       ? static_cast<ProcAddressO*>(request->plugin)
                       : nullptr;
    say("request " + std::to_string(idOf(request)) + " " + text(request->server) + " " +
        text(plugin != nullptr ? plugin->serviceName : nullptr) + " " + text(request->password));
}

int32_t isGuiChannel(MsgAddressO* source) {
    return gGui != nullptr && source != nullptr && MsgAddressEqual(source, gGui) ? 1 : 0;
}

/* startGui - the GUI on a socket pair's end as its descriptor 0; false when it cannot start */
bool startGui(char** program) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
        return false;
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        dup2(pair[1], 0);
        close(pair[0]);
        close(pair[1]);
        execv(program[0], program);
        _exit(127);
    }
    close(pair[1]);
    MsgChannelO* channel = nullptr;
    if (!MsgChannelCreateGui(&channel, pair[0], 1) || !MsgChannelCreateAddress(&gGui, channel))
        return false;
    ObjRelease(&channel);
    say("gui " + std::to_string(pid));
    return true;
}

/* answerOnCue - HVFMAN_ANSWER's reply to the GUI's request instead of a proxy; false when
   none is asked for */
bool answerOnCue(MsgMessageO* message) {
    const char* cue = getenv("HVFMAN_ANSWER");
    if (cue == nullptr || message->type != FMAN_REQUEST_PLUGIN_MSG ||
        !ObjCheckType(message->body, FMAN_REQUEST_PLUGIN_MAGIC))
        return false;
    auto* request = static_cast<FmanRequestPluginO*>(message->body);
    const char* service = getenv("HVFMAN_ANSWER_SERVICE");
    auto* plugin = ObjCheckType(request->plugin, PROC_ADDRESS_MAGIC)
                       ? static_cast<ProcAddressO*>(request->plugin)
                       : nullptr;
    if (service != nullptr && service[0] != '\0' &&
        (plugin == nullptr || plugin->serviceName == nullptr || strcmp(plugin->serviceName, service) != 0))
        return false;
    /* The answers of a list go in their order, one a request, the last one again and again. */
    static size_t answered = 0;
    std::vector<std::string> answers;
    std::istringstream list(cue);
    for (std::string one; std::getline(list, one, ';');)
        answers.push_back(one);
    if (answers.empty())
        return false;
    std::istringstream in(answers[std::min(answered++, answers.size() - 1)]);
    int type = 0, code = 0, cancel = 0;
    std::string reason;
    in >> type >> code >> cancel;
    std::getline(in >> std::ws, reason);
    if (type == FMAN_FAILED_TO_START_PLUGIN_MSG) {
        FmanFailedToStartPluginO* failed = nullptr;
        if (!ObjCreate(&failed, FmanFailedToStartPluginO, FMAN_FAILED_TO_START_PLUGIN_MAGIC,
                       FMAN_FAILED_TO_START_PLUGIN_FORMAT, MemGetDefaultPoolId()))
            return true;
        failed->code = code;
        ObjIncRefCount(request);
        failed->request = request;
        toGui(FMAN_FAILED_TO_START_PLUGIN_MSG, failed);
        ObjRelease(&failed);
        return true;
    }
    if (type == FMAN_PROXY_FAILED_MSG) {
        FmanProxyFailedO* failed = nullptr;
        if (!ObjCreate(&failed, FmanProxyFailedO, FMAN_PROXY_FAILED_MAGIC, FMAN_PROXY_FAILED_FORMAT,
                       MemGetDefaultPoolId()))
            return true;
        failed->code = code;
        failed->server =
            StrDuplicateIntoPool(request->server != nullptr ? request->server : "", MemGetDefaultPoolId());
        ObjIncRefCount(request);
        failed->request = request;
        failed->retry = cancel;
        failed->reason =
            reason.empty() ? nullptr : StrDuplicateIntoPool(reason.c_str(), MemGetDefaultPoolId());
        toGui(FMAN_PROXY_FAILED_MSG, failed);
        ObjRelease(&failed);
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "GUI Foreman", PROC_TAG_TRACE_FILE,
                            "guiforeman.log", PROC_TAG_END))
        return 1;
    FmanSetupMessaging(onListening, onFailed, onProxyFailed, isGuiChannel);
    MsgAddressO* self = MsgLocalAddress();
    say("foreman " + text(MsgGetMachineName(self)) + " " + std::to_string(MsgGetProcessId(self)));
    if (argc > 2 && strcmp(argv[1], "--gui") == 0 && !startGui(argv + 2))
        return 1;
    for (;;) {
        releaseHeld();
        /* While messages are kept back the wait is short, to see the hold go. */
        TimeTimeoutO* limit = nullptr;
        if (!gHeld.empty())
            TimeCreateAndSetTimeout(&limit, 0, 50);
        MsgMessageO* message = nullptr;
        bool got = MsgWaitReceive(&message, limit) && message != nullptr;
        if (limit != nullptr)
            ObjRelease(&limit);
        if (!got)
            continue;
        if (gGui != nullptr && isGuiChannel(message->source)) {
            say("gui> " + std::to_string(message->type) + " " + nameOf(message->type));
            if (message->type == FMAN_REQUEST_PLUGIN_MSG &&
                ObjCheckType(message->body, FMAN_REQUEST_PLUGIN_MAGIC))
                sayRequest(static_cast<FmanRequestPluginO*>(message->body));
        }
        if (!answerOnCue(message) && !FmanProcessMessage(message))
            MsgWaitDefaultHandlers(message);
        ObjRelease(&message);
    }
}
