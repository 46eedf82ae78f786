/*
 * NAME
 *      hvpitupdate - brings a plug-in information table up to date: merges an old copy into
 *      this machine's table, or fetches a client's table into the cache of client tables
 *
 * SYNOPSIS
 *      hvpitupdate <directory containing old pit>
 *      hvpitupdate -client <clientname>
 *
 * DESCRIPTION
 *      The directory form merges the installed plug-ins, method and icon rules, icons and
 *      help files of the old table in the directory into the table in the home's pit
 *      directory (PitAddInstalledPluginsAndMethods); it needs no running process manager.
 *
 *      The client form registers with the local process manager, asks the client's process
 *      manager to start its "Core Plugin" (interface 1), completes the channel the plug-in
 *      opens back and sends it CORE_PLG_VALIDATE_PIT_MSG with the time stamp of the table
 *      cached for the client. The plug-in answers with its table (PLUGIN_UPDATE_PIT_MSG)
 *      when the time stamps differ, then CORE_PLG_VALIDATED_PIT_MSG. Every wait of the
 *      exchange shares one 60-second deadline.
 *
 *      The cache of client tables is what the GUI and the command-line tools trust for a
 *      client's methods and icons, so a table is taken only from the channel of the plug-in
 *      this run started: a PLUGIN_UPDATE_PIT_MSG from any other sender is traced and
 *      dropped. A stored table is followed by CORE_PLG_VALIDATED_PIT_MSG to the tool
 *      itself; the plug-in's own CORE_PLG_VALIDATED_PIT_MSG, which follows its table on the
 *      same channel, ends the wait as well, so an unchanged table is no failure.
 *
 * DIAGNOSTICS
 *      Usage and failures go to standard error. Exit status 0 on success, 255 otherwise.
 *      Traced under "PITUPDATE" to "hvpitupdate.log".
 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "core/context.h"
#include "core/locale.h"
#include "core/msgbase.h"
#include "core/msgchannel.h"
#include "core/msgconnect.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/timeout.h"
#include "core/tracefile.h"
#include "gui/guipit.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/coreplg.h"
#include "messages/msgtypes.h"
#include "plugin/plgpit.h"

HV_TRACE_MODULE("PITUPDATE")

namespace {

using hv::ScopedObject;

constexpr int kFailed = 255;
constexpr int32_t kDeadlineSeconds = 60;
constexpr int32_t kBrowseInterface = 1;
constexpr const char* kCoreService = "Core Plugin";

/* The exchange in progress: the client named and the channel its plug-in opened. */
struct Exchange {
    std::string client;
    MsgAddressO* channel = nullptr; /* one reference once completed */
    bool stored = false;
};
Exchange gExchange;

/* tell - a catalogue text on standard error, followed by a line feed */
void tell(const char* text, int32_t id) {
    const char* shown = LocaleGetStaticString(text, id);
    fprintf(stderr, "%s\n", shown != nullptr ? shown : text);
}

/* usage - the command line was not understood */
int usage() {
    fprintf(stderr, "Usage: hvpitupdate [<directory containing old pit> | -client clientname]\n");
    return kFailed;
}

/* mergeDirectory - the directory form */
int mergeDirectory(const char* directory) {
    if (!ContextInitialize())
        return kFailed;
    TraceToFile("hvpitupdate.log");
    ModuleTrace(1, 0, TRACE_NORMAL, "Merge old pit from '%s'", directory);
    int32_t merged = PitAddInstalledPluginsAndMethods(directory);
    ModuleTrace(2, 0, TRACE_NORMAL, "%s = PitAddInstalledPluginsAndMethods", merged == 1 ? "TRUE" : "FALSE");
    if (merged == 1)
        return 0;
    /* an upgrade script must be able to tell which directory was refused, and why */
    struct stat st {};
    if (stat(directory, &st) != 0)
        fprintf(stderr, "Cannot read directory '%s': %s\n", directory, strerror(errno));
    else if (!S_ISDIR(st.st_mode))
        fprintf(stderr, "'%s' is not a directory\n", directory);
    fprintf(stderr, "Failed to merge the plug-in information table in '%s'\n", directory);
    return kFailed;
}

/* onPit - PLUGIN_UPDATE_PIT_MSG (1720): stored only from the started plug-in's channel */
int32_t onPit(MsgMessageO* message, void*) {
    if (gExchange.channel == nullptr || !MsgIsFrom(message, gExchange.channel)) {
        ModuleTrace(10, 1, TRACE_ALWAYS, "Dropped a pit update that is not from the client's core plugin");
        return eMsgWaitResultHandled;
    }
    if (PitUpdate(gExchange.client.c_str(), message->body) != 1) {
        ModuleTrace(11, 1, TRACE_ALWAYS, "Failed to store the pit of '%s'", gExchange.client.c_str());
        return eMsgWaitResultHandled;
    }
    ModuleTrace(12, 0, TRACE_NORMAL, "Stored the pit of '%s'", gExchange.client.c_str());
    gExchange.stored = true;
    MsgSendObjectToSelf(CORE_PLG_VALIDATED_PIT_MSG, nullptr);
    return eMsgWaitResultHandled;
}

/* taskAnswer - the process manager's answer to the task of the id, or null at the deadline */
MsgMessageO* taskAnswer(int32_t taskId, TimeTimeoutO* limit) {
    for (;;) {
        MsgMessageO* message = nullptr;
        if (!MsgWaitMessageWithTimeout(&message, nullptr, PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, limit) ||
            message == nullptr)
            return nullptr;
        auto* answer = static_cast<PmgrGiveServiceATaskReturnO*>(message->body);
        if (ObjCheckType(answer, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC) && answer->taskId == taskId)
            return message;
        ObjRelease(&message);
    }
}

/* validated - waits for CORE_PLG_VALIDATED_PIT_MSG from the tool itself or the channel */
bool validated(TimeTimeoutO* limit) {
    for (;;) {
        ScopedObject<MsgMessageO> message;
        if (!MsgWaitMessageWithTimeout(message.out(), nullptr, CORE_PLG_VALIDATED_PIT_MSG, limit) ||
            message.p == nullptr)
            return false;
        if (MsgIsFrom(message.p, MsgLocalAddress()) || MsgIsFrom(message.p, gExchange.channel))
            return true;
        ModuleTrace(20, 1, TRACE_ALWAYS, "Ignored a validated pit message from another sender");
    }
}

/* exchange - steps 3 to 6 of the client form; the exit status */
int exchange(const char* client) {
    ScopedObject<TimeTimeoutO> limit;
    ScopedObject<ProcAddressO> service;
    ScopedObject<CorePlgValidatePitO> request;
    if (!TimeCreateAndSetTimeout(limit.out(), kDeadlineSeconds, 0) ||
        !ProcCreateAddress(service.out(), client, kCoreService, kBrowseInterface) ||
        !ObjCreate(request.out(), CorePlgValidatePitO, CORE_PLG_VALIDATE_PIT_MAGIC,
                   CORE_PLG_VALIDATE_PIT_FORMAT, MemGetDefaultPoolId()))
        return kFailed;
    int32_t cached = 0;
    PitGetVersion(&cached, client);
    request.p->version = cached;
    ModuleTrace(30, 0, TRACE_NORMAL, "Cached pit of '%s' has time stamp %ld", client, long(cached));

    int32_t taskId = 0;
    if (!ProcGiveServiceATaskWithID(&taskId, service.p, nullptr, nullptr, 0, nullptr)) {
        ModuleTrace(31, 1, TRACE_ALWAYS, "Failed to give '%s' a task on '%s'", kCoreService, client);
        return kFailed;
    }
    ScopedObject<MsgMessageO> answer(taskAnswer(taskId, limit.p));
    if (answer.p == nullptr) {
        ModuleTrace(32, 1, TRACE_ALWAYS, "No task answer from '%s'", client);
        return kFailed;
    }
    auto* given = static_cast<PmgrGiveServiceATaskReturnO*>(answer.p->body);
    if (!given->success || given->started == nullptr) {
        ModuleTrace(33, 1, TRACE_ALWAYS, "Task refused by '%s' (code %ld)", client, long(given->errorCode));
        tell("Failed starting client coreplg, please check client is added to server", 2498);
        return kFailed;
    }

    ScopedObject<MsgMessageO> connect;
    if (!MsgWaitMessageWithTimeout(connect.out(), given->started, MSG_CONNECT_MSG, limit.p) ||
        connect.p == nullptr) {
        tell("Failed to receive a CONNECT message from client core plugin", 2499);
        return kFailed;
    }
    if (!MsgChannelCompleteInternal(&gExchange.channel, connect.p, 1, 1, 1) || gExchange.channel == nullptr) {
        tell("Failed to receive a complete connection to client core plugin", 2500);
        return kFailed;
    }
    if (MsgSendObject(gExchange.channel, CORE_PLG_VALIDATE_PIT_MSG, request.p) != 1) {
        tell("Failed to send validate pit message to client core plugin", 2501);
        return kFailed;
    }
    if (!validated(limit.p)) {
        tell("Failed to receive a validated pit message from client core plugin", 2502);
        return kFailed;
    }
    ModuleTrace(34, 0, TRACE_NORMAL, "Pit of '%s' validated (%s)", client,
                gExchange.stored ? "stored" : "unchanged");
    tell("PIT Updated", 2503);
    return 0;
}

/* fetchClient - the client form */
int fetchClient(const char* client) {
    if (!ProcInitializeWithTrace(nullptr, 0, "hvpitupdate.log", 0)) {
        tell("Failed to connect to Halvoren processes", 2504);
        return kFailed;
    }
    gExchange.client = client;
    MsgWaitAddHandler(PLUGIN_UPDATE_PIT_MSG, onPit, nullptr);
    int status = exchange(client);
    MsgWaitRemoveHandler(PLUGIN_UPDATE_PIT_MSG, onPit, nullptr);
    if (gExchange.channel != nullptr) {
        MsgChannelClose(&gExchange.channel);
        ObjRelease(&gExchange.channel);
    }
    ProcRelease(status == 0 ? 0 : 1);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    setvbuf(stderr, nullptr, _IONBF, 0);
    if (argc < 2)
        return usage();
    if (strcmp(argv[1], "-client") != 0)
        return mergeDirectory(argv[1]);
    if (argc < 3 || argv[2][0] == '\0')
        return usage();
    return fetchClient(argv[2]);
}
