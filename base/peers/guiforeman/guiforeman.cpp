/*
 * NAME
 *      hvguiforeman - a small GUI foreman over the foreman functions of the GUI support library
 *
 * SYNOPSIS
 *      hvguiforeman
 *
 * DESCRIPTION
 *      Joins the machine of $HVHOME as an adopted process, sets up the foreman's messaging
 *      and hands every message it receives to FmanProcessMessage; what the library does not
 *      serve goes to the core's default handlers. Each report of the library's handlers is
 *      printed as one line on standard output (README.md lists them), so a test or an
 *      operator can follow the GUI's requests.
 *
 *      It has no GUI of its own: the GUI channel test answers 0.
 *
 * DIAGNOSTICS
 *      Exit status 1 when the process cannot join its machine. Traced under "GUIFMAN".
 */
#include <arpa/inet.h>
#include <stdio.h>

#include <string>

#include "core/msgwait.h"
#include "core/objkinds.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/timeout.h"
#include "gui/fman.h"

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
}

void onFailed(FmanFailedToStartPluginO* failed) {
    say("failed " + std::to_string(idOf(failed->request)) + " " + std::to_string(failed->code) + " " +
        text(FmanFailedErrorString(failed->code)));
}

void onProxyFailed(FmanProxyFailedO* failed) {
    say("proxy-failed " + text(failed->server) + " " + std::to_string(failed->code) + " " +
        std::to_string(idOf(failed->request)) + " " + std::to_string(failed->retry) + " " +
        text(failed->reason));
}

int32_t noGuiChannel(MsgAddressO*) {
    return 0;
}

} // namespace

int main() {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "GUI Foreman", PROC_TAG_TRACE_FILE,
                            "guiforeman.log", PROC_TAG_END))
        return 1;
    FmanSetupMessaging(onListening, onFailed, onProxyFailed, noGuiChannel);
    MsgAddressO* self = MsgLocalAddress();
    say("foreman " + text(MsgGetMachineName(self)) + " " + std::to_string(MsgGetProcessId(self)));
    for (;;) {
        MsgMessageO* message = nullptr;
        if (!MsgWaitReceive(&message, nullptr) || message == nullptr)
            continue;
        if (!FmanProcessMessage(message))
            MsgWaitDefaultHandlers(message);
        ObjRelease(&message);
    }
}
