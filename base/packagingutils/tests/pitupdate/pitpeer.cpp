/*
 * NAME
 *      hvpitpeer - a test program configured on a client as its "Core Plugin": it takes the
 *      task, opens the channel back to the requester and then never sends a table
 *
 * SYNOPSIS
 *      hvpitpeer <instance>
 *
 * DESCRIPTION
 *      The file pitpeer.mode under the home says what it does once the channel is open:
 *      line 1 "silent" (nothing, until the channel goes down) or "stranger" (wait until
 *      the notes file holds the line "sent", then send CORE_PLG_VALIDATED_PIT_MSG on the
 *      channel and wait for it to go down); line 2 the notes file, to which it appends
 *      "requester <machine> <process id>" once the channel is open. Every wait is bounded
 *      by 120 seconds.
 */
#include <stdio.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "core/msgbase.h"
#include "core/msgchannel.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/procbase.h"
#include "core/timeout.h"
#include "hv/names.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"
#include "plugin/plgloop.h"

HV_TRACE_MODULE("PITPEER")

namespace {

constexpr int32_t kBoundSeconds = 120;

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/* sentNoted - the notes hold the line "sent" */
bool sentNoted(const std::string& notes) {
    std::istringstream in(fileText(notes));
    for (std::string line; std::getline(in, line);)
        if (line == "sent")
            return true;
    return false;
}

/* waitSent - polls the wait loop until the stranger noted its message */
bool waitSent(const std::string& notes) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kBoundSeconds);
    while (std::chrono::steady_clock::now() < end) {
        if (sentNoted(notes))
            return true;
        hv::ScopedObject<TimeTimeoutO> step;
        if (TimeCreateAndSetTimeout(step.out(), 0, 100))
            MsgWaitPollWithTimeout(step.p);
    }
    return false;
}

void serve(MsgMessageO* message) {
    auto* task = static_cast<PmgrTaskExtO*>(message->body);
    if (!ObjCheckType(task, PMGR_TASK_EXT_MAGIC)) {
        ModuleTrace(1, 1, TRACE_ALWAYS, "The task is not a PMGR_TASK_EXT");
        return;
    }
    std::istringstream mode(fileText(hv::HomeDir() + "/pitpeer.mode"));
    std::string kind, notes;
    std::getline(mode, kind);
    std::getline(mode, notes);
    MsgAddressO* channel = nullptr;
    ModuleTrace(2, 0, TRACE_ALWAYS, "Mode '%s', notes '%s'", kind.c_str(), notes.c_str());
    if (!PlgConnectToGuiInternal(&channel, task, 1, 1) || channel == nullptr) {
        ModuleTrace(3, 1, TRACE_ALWAYS, "No channel to the requester");
        return;
    }
    {
        std::ofstream out(notes, std::ios::app);
        const char* machine = MsgGetMachineName(task->requester);
        out << "requester " << (machine != nullptr ? machine : "") << " " << MsgGetProcessId(task->requester)
            << "\n";
    }
    if (kind == "stranger" && waitSent(notes))
        MsgSendObject(channel, CORE_PLG_VALIDATED_PIT_MSG, nullptr);
    hv::ScopedObject<TimeTimeoutO> bound;
    hv::ScopedObject<MsgMessageO> down;
    if (TimeCreateAndSetTimeout(bound.out(), kBoundSeconds, 0))
        MsgWaitMessageWithTimeout(down.out(), nullptr, MSG_CHANNEL_DOWN_MSG, bound.p);
    MsgChannelClose(&channel);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 || !ProcInitializeTags(PROC_TAG_START, PROC_TAG_NEW_STYLE_TASKS, 1, PROC_TAG_WAITS_FOR_TASK,
                                         1, PROC_TAG_ID_TEXT, argv[1], PROC_TAG_TITLE, "Core Plugin",
                                         PROC_TAG_TRACE_FILE, "hvpitpeer.log", PROC_TAG_END))
        return 1;
    hv::ScopedObject<MsgMessageO> task;
    hv::ScopedObject<TimeTimeoutO> bound;
    if (TimeCreateAndSetTimeout(bound.out(), kBoundSeconds, 0) &&
        MsgWaitMessageWithTimeout(task.out(), nullptr, PMGR_TASK_MSG, bound.p) == 1 && task.p != nullptr)
        serve(task.p);
    ProcCleanup(0);
    return 0;
}
