/*
 * schedtaskprobe - what the scheduler's task tests do in the processes they start: give the
 * scheduler tasks and read the MSG_CONNECT they bring, build the data of a progress task,
 * and work on the schedule database while the machine is down; the server they run on, with
 * the backup agent as its "Database Agent" service (also the scheduler backup benchmark's).
 */
#ifndef HV_SCHEDULER_TESTS_SCHEDTASKPROBE_H
#define HV_SCHEDULER_TESTS_SCHEDTASKPROBE_H

#include <stdlib.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgchannel.h"
#include "core/msgconnect.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/timeout.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "logread.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedgui.h"
#include "scheduler/schedlists.h"
#include "scheduler/schedtasks.h"

namespace schedtaskprobe {

inline std::string gNotes;

/* serverPrograms - the program stanzas of the built logging daemon, auditor and scheduler */
inline std::string serverPrograms() {
    return hvtest::ProgramStanza("Logging Daemon", hvtest::BuiltProgram("hvlogdaemon")) +
           hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) +
           hvtest::ProgramStanza("Schedule Manager", hvtest::BuiltProgram("hvsched")) +
           hvtest::GuiProxyStanza();
}

inline void note(const std::string& line) {
    hvtest::AppendLine(gNotes, line);
}

constexpr int32_t kScheduler = 5;

template <typename T> inline T* make(uint32_t magic, const char* format) {
    T* object = nullptr;
    ObjCreateInternal(reinterpret_cast<void**>(&object), int32_t(sizeof(T)), magic, format, nullptr,
                      MemGetDefaultPoolId());
    return object;
}

inline MsgAddressO* scheduler() {
    MsgAddressO* address = nullptr;
    MsgCreateAddress(&address, "testhost", kScheduler);
    return address;
}

/* giveTask - the scheduler's service gets a task of the interface with the data (taken) */
inline bool giveTask(int32_t interfaceType, void* data) {
    ProcAddressO* address = nullptr;
    bool given = ProcCreateAddress(&address, "testhost", "Schedule Manager", interfaceType) &&
                 ProcGiveServiceATask(address, nullptr, nullptr, 0, data, 0) == 1;
    ObjRelease(&address);
    ObjRelease(&data);
    return given;
}

/* nextOf - the next message of the type, taken without the wait's handlers (so that a
 * MSG_CONNECT is not completed behind the test's back); pings are answered */
inline MsgMessageO* nextOf(int32_t type, int seconds = 30) {
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, seconds, 0);
    MsgMessageO* found = nullptr;
    while (found == nullptr && !TimeTimeoutHasExpired(limit)) {
        MsgMessageO* message = nullptr;
        if (MsgReceive(&message, limit) != 1 || message == nullptr)
            continue;
        if (message->type == MSG_PING_MSG)
            MsgPong(message);
        if (message->type == type)
            found = message;
        else
            ObjRelease(&message);
    }
    ObjRelease(&limit);
    return found;
}

/* connectAnswer - "ready error" of the MSG_CONNECT the task brought, or "none" */
inline std::string connectAnswer(int32_t interfaceType, void* data) {
    if (!giveTask(interfaceType, data))
        return "not given";
    MsgMessageO* message = nextOf(MSG_CONNECT_MSG);
    auto* connect = message != nullptr ? static_cast<MsgConnectO*>(message->body) : nullptr;
    std::string answer = ObjCheckType(connect, MSG_CONNECT_MAGIC)
                             ? std::to_string(connect->ready) + " " + std::to_string(connect->error)
                             : "none";
    ObjRelease(&message);
    return answer;
}

/* progressRow - a status row of the job and instance, as the GUI's job monitor asks with it
 * (no row context when instance is 0) */
inline GuiSchedRowO* progressRow(int32_t jobId, int32_t instance) {
    auto* row = make<GuiSchedRowO>(GUI_SCHED_ROW_MAGIC, GUI_SCHED_ROW_FORMAT);
    row->jobId = jobId;
    if (instance > 0) {
        auto* context = make<SchedGuiRowContextO>(SCHED_GUI_ROW_CONTEXT_MAGIC, SCHED_GUI_ROW_CONTEXT_FORMAT);
        context->instance = make<SchedJobInstanceO>(JOB_INSTANCE_MAGIC, JOB_INSTANCE_FORMAT);
        context->instance->jobId = jobId;
        context->instance->instance = instance;
        context->instance->phase = 1;
        row->context = context;
    }
    return row;
}

/* progressTask - the data of a progress task naming that status row */
inline void* progressTask(int32_t jobId, int32_t instance) {
    auto* request = make<FmanRequestPluginO>(FMAN_REQUEST_PLUGIN_MAGIC, FMAN_REQUEST_PLUGIN_FORMAT);
    request->object = progressRow(jobId, instance);
    ListO* data = ListNewFromPool(0, MemGetDefaultPoolId());
    ListAddLastItem(data, request);
    ObjRelease(&request);
    return data;
}

/* probe - the work in a child adopted by the machine; its exit status */
inline int probe(const std::function<int()>& work) {
    int pid = hvtest::StartChild([work] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Scheduler task probe", PROC_TAG_END))
            return 90;
        int result = work();
        ProcCleanup(0);
        return result;
    });
    return hvtest::WaitExit(pid, std::chrono::seconds(120));
}

inline int32_t noEvent(const char*, const char*, const char*) {
    return 1;
}
inline char* noUser(void*) {
    return nullptr;
}

/* offline - the work on the home's schedule database while the machine is down, in a child */
inline int offline(const std::string& home, const std::function<int()>& work) {
    int pid = hvtest::StartChild([home, work] {
        setenv("HVHOME", home.c_str(), 1);
        ContextInitialize();
        SchedDbSetEventSink(noEvent);
        SchedDbSetUserNameSource(noUser);
        if (SchedJobListInitialize() != 1 || SchedDbInitialize() != 1)
            return 80;
        int result = work();
        SchedDbClose();
        return result;
    });
    return hvtest::WaitExit(pid, std::chrono::seconds(60));
}

/* agentMachine - a server with the real log daemon, auditor and scheduler, whose "Database
 * Agent" is hvdbagent keeping its streams in store/ (its pid in agent.pid, its output in
 * agent.out) */
inline hvtest::MachineOptions agentMachine() {
    hvtest::MachineOptions options;
    options.configureExtra = "[Details]\nServer=TRUE\n";
    options.programs = serverPrograms() + hvtest::ProgramStanza("Database Agent", "bin/agent.sh");
    options.procmgr = hvtest::LogDaemonStartOfDay(1) + hvtest::StartOfDayStanza("Schedule Manager", 3, true);
    return options;
}

/* installAgent - the home's db/ and store/, and the script that starts the agent */
inline void installAgent(const hvtest::TempHome& home) {
    mkdir(home.file("db").c_str(), 0700);
    mkdir(home.file("store").c_str(), 0700);
    home.write("bin/agent.sh", "#!/bin/sh\necho $$ > '" + home.file("agent.pid") + "'\nexec '" +
                                   hvtest::BuiltProgram("hvdbagent") + "' \"$1\" '" + home.file("store") +
                                   "' >> '" + home.file("agent.out") + "' 2>&1\n");
    chmod(home.file("bin/agent.sh").c_str(), 0755);
}

} // namespace schedtaskprobe

#endif
