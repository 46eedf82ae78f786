/*
 * NAME
 *      pmgr_roles - the roles the process manager's tests have it start, on a hvtest::Machine
 *
 * SYNOPSIS
 *      hvtest::Machine m(pmroles::Options(procmgr, programs));  bin/<role>.sh for every role
 *      pmroles::StartUp(m, "C ready");            hvpmgr startup, and the wait for a fact
 *      pmroles::Facts(m.home.path());             roles.log, in the order it was written
 *      pmroles::Segments();                       ipcs -m as this test's IPC namespace sees it
 *
 * DESCRIPTION
 *      The machine is the shared hvtest::Machine (private home, own IPC and network
 *      namespaces, the built hvpmgr, hvcmgr and hvnmgr); the start-of-day services and the
 *      other configured programs are this very test program, started through the scripts
 *      hvtest::RoleScript writes, and the hook below plays the role before the tests run.
 *
 *      Roles (each appends its facts, one a line, to $HVHOME/roles.log):
 *        sod    "<name> <id> start", sends its start-of-day readiness (the result in
 *               $HVHOME/result-<name>, else 1) with "<name> ready" before it, or sends none
 *               ("<name> silent") when that file says "none", or waits for $HVHOME/go-<name>
 *               when it says "wait"; "<name> end" when told to die, with " after the
 *               network manager" behind it when the network manager was told to stop first.
 *        probe  as sod, but asks for a progress buffer and the process table, and writes
 *               "<name> layout <time area> <progress offset> <progress room> <ring capacity>
 *               <table count> <handle 1 id> <state> <offset> <real pid>".
 *        sem    as sod, after registering one semaphore set and registering another twice
 *               and withdrawing it once: "<name> sem <first> <second> <pid>".
 *        viewer as sod, after asking for the progress buffers of process 100, of an unknown
 *               process (9999) and of itself (it has none): "<name> attach <which> <success>
 *               <offset>" for each; once $HVHOME/go-<name> exists it asks for process
 *               100's death notice ("<name> told of the death" when it comes within 30 s,
 *               else "<name> not told of the death"), gives its buffer back and writes
 *               "<name> detached".
 *        sysexec waits for its task: "<name> task <interface type> <path> <flag> <log id>
 *               <own id>" from the PLG_SYSEXEC_SPEC it carries.
 *        svc    a service that waits for tasks: "svc <name> <id> start <pid>", and per task
 *               "svc <name> <id> task <interface type> <task id> <requester id>"; it ends
 *               after its task when $HVHOME/exit-<name> exists. When $HVHOME/watch-<name>
 *               holds a process id at a task, it asks for that process's death notice and
 *               then for that of the unknown process 9999 (answered at once, after the
 *               first is on its list) and removes the file; each notice that reaches it is
 *               "svc <name> <id> told <dead id>".
 */
#ifndef HV_PM_TESTS_PMGR_ROLES_H
#define HV_PM_TESTS_PMGR_ROLES_H

#include <signal.h>
#include <stdlib.h>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/procstart.h"
#include "core/timeout.h"
#include "hv/bytes.h"
#include "core/trace.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/datachannel.h"
#include "messages/msgtypes.h"

namespace pmroles {

inline const std::vector<std::string> kRoles{"sod", "probe", "sem", "viewer", "sysexec", "svc"};

inline std::string home() {
    const char* h = getenv("HVHOME");
    return h != nullptr ? h : ".";
}

inline void appendFact(const std::string& line) {
    hvtest::AppendLine(home() + "/roles.log", line);
}

/* The readiness result of the role: $HVHOME/result-<name>, 1 without it, -1 for "none";
 * "wait" gives 1 once $HVHOME/go-<name> exists */
inline int readyResult(const std::string& name) {
    std::string text = hvtest::ReadFile(home() + "/result-" + name);
    if (text == "none")
        return -1;
    if (text == "wait") {
        /* Readiness held back until the test lets it go. */
        std::string go = home() + "/go-" + name;
        hvtest::WaitFor([&] { return access(go.c_str(), F_OK) == 0; }, std::chrono::seconds(60));
        return 1;
    }
    return text.empty() ? 1 : atoi(text.c_str());
}

inline int32_t onKill(MsgMessageO*, void*) {
    /* The end-of-day list stops the machine's services before its network manager. */
    bool after = hvtest::TraceTextIn(home(), "hvnmgr").find("Told to stop") != std::string::npos;
    appendFact(std::string(ProcName()) + " end" + (after ? " after the network manager" : ""));
    return eMsgWaitResultExit;
}

inline void serveForAMinute() {
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 90, 0);
    MsgWaitOnCallbackWithTimeout([](int32_t*, void*) -> int32_t { return 0; }, nullptr, limit);
    ObjRelease(&limit);
    ProcCleanup(0);
}

inline void tellSemaphore(int32_t type, int set) {
    PmgrRegisterUnixSemO* body = nullptr;
    if (!ObjCreate(&body, PmgrRegisterUnixSemO, PMGR_REGISTER_UNIX_SEM_MAGIC, PMGR_REGISTER_UNIX_SEM_FORMAT,
                   MemGetDefaultPoolId()))
        return;
    MsgCreateAddress(&body->address, MsgLocalAddress()->machineName, MsgLocalAddress()->processId);
    body->semaphoreId = set;
    MsgSendObject(MsgProcMgrAddress(), type, body);
    ObjRelease(&body);
}

/* semRole - two semaphore sets: the first registered, the second registered twice and
 * withdrawn once; a question to the process manager makes sure all was served */
inline void semRole(const std::string& name) {
    int kept = semget(IPC_PRIVATE, 1, 0600);
    int dropped = semget(IPC_PRIVATE, 1, 0600);
    tellSemaphore(PMGR_REGISTER_UNIX_SEM_MSG, kept);
    tellSemaphore(PMGR_REGISTER_UNIX_SEM_MSG, dropped);
    tellSemaphore(PMGR_REGISTER_UNIX_SEM_MSG, dropped);
    tellSemaphore(PMGR_UNREGISTER_UNIX_SEM_MSG, dropped);
    ProcIsProcessRunning(MsgLocalAddress()->processId, MsgLocalAddress()->machineName);
    appendFact(name + " sem " + std::to_string(kept) + " " + std::to_string(dropped) + " " +
               std::to_string(getpid()));
}

/* Bodies of the progress requests, as their kinds lay them out. */
struct ProgressAddress {
    MsgAddressO* address; /* o */
};
struct AttachResult {
    int32_t success, offset, reserved; /* b;i;i; */
};

/* progressRequest - PMGR_ATTACH_TO_PROGRESS_MSG or PMGR_DETACH_FROM_PROGRESS_MSG for process id */
inline void progressRequest(int32_t type, int32_t id) {
    ProgressAddress* body = nullptr;
    uint32_t magic =
        type == PMGR_ATTACH_TO_PROGRESS_MSG ? PMGR_ATTACH_PROGRESS_MAGIC : PMGR_DETACH_PROGRESS_MAGIC;
    if (!ObjCreateInternal(reinterpret_cast<void**>(&body), int32_t(sizeof(ProgressAddress)), magic, "o;",
                           nullptr, MemGetDefaultPoolId()))
        return;
    MsgCreateAddress(&body->address, MsgLocalAddress()->machineName, id);
    MsgSendObject(MsgProcMgrAddress(), type, body);
    ObjRelease(&body);
}

/* fromManager - the next message of the type from the process manager, within 30 seconds */
inline MsgMessageO* fromManager(int32_t type) {
    MsgMessageO* message = nullptr;
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 30, 0);
    MsgWaitMessageWithTimeout(&message, MsgProcMgrAddress(), type, limit);
    ObjRelease(&limit);
    return message;
}

/* viewerRole - attaches to three processes; the answers become facts */
inline void viewerRole(const std::string& name) {
    const std::pair<const char*, int32_t> targets[] = {
        {"worker", 100}, {"unknown", 9999}, {"itself", MsgLocalAddress()->processId}};
    for (const auto& [which, id] : targets) {
        progressRequest(PMGR_ATTACH_TO_PROGRESS_MSG, id);
        MsgMessageO* answer = fromManager(PMGR_ATTACH_RESULT_MSG);
        auto* result = answer != nullptr && ObjCheckTypeInternal(answer->body, PMGR_ATTACH_RESULT_MAGIC)
                           ? static_cast<AttachResult*>(answer->body)
                           : nullptr;
        appendFact(name + " attach " + which + " " +
                   (result != nullptr ? std::to_string(result->success) + " " + std::to_string(result->offset)
                                      : std::string("none")));
        ObjRelease(&answer);
    }
}

/* PMGR_TASK_EXT as a service receives it (PMGR_TASK has the first four fields). */
struct TaskView {
    MsgAddressO* requester;
    int32_t interfaceType;
    void* data;
    int32_t taskId;
    void* context;
};
/* PLG_SYSEXEC_SPEC, the task of a system-exec plug-in */
struct SysExecSpec {
    char* path;
    void *o1, *o2;
    char* s1;
    int32_t flag;
    MsgAddressO* logAddress;
    MsgAddressO* ownAddress;
};

inline int sysExecRole(const std::string& id) {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_ID_TEXT, id.c_str(), PROC_TAG_WAITS_FOR_TASK, 1,
                            PROC_TAG_NEW_STYLE_TASKS, 1, PROC_TAG_END))
        return 10;
    MsgMessageO* message = fromManager(PMGR_TASK_MSG);
    auto* task = message != nullptr && ObjCheckTypeInternal(message->body, PMGR_TASK_EXT_MAGIC)
                     ? static_cast<TaskView*>(message->body)
                     : nullptr;
    auto* spec = task != nullptr && ObjCheckTypeInternal(task->data, PLG_SYSEXEC_SPEC_MAGIC)
                     ? static_cast<SysExecSpec*>(task->data)
                     : nullptr;
    if (spec != nullptr)
        appendFact(std::string(ProcName()) + " task " + std::to_string(task->interfaceType) + " " +
                   (spec->path != nullptr ? spec->path : "-") + " " + std::to_string(spec->flag) + " " +
                   std::to_string(spec->logAddress != nullptr ? spec->logAddress->processId : -1) + " " +
                   std::to_string(spec->ownAddress != nullptr ? spec->ownAddress->processId : -1));
    else
        appendFact(std::string(ProcName()) + " task none");
    ObjRelease(&message);
    ProcCleanup(0);
    return 0;
}

inline int32_t onSvcTask(MsgMessageO* message, void*) {
    auto* task = static_cast<TaskView*>(message->body);
    if (task == nullptr ||
        !(ObjCheckTypeInternal(task, PMGR_TASK_EXT_MAGIC) || ObjCheckTypeInternal(task, PMGR_TASK_MAGIC)))
        return eMsgWaitResultNotHandled;
    std::string name = ProcName();
    appendFact("svc " + name + " " + std::to_string(ProcGetId()) + " task " +
               std::to_string(task->interfaceType) + " " + std::to_string(task->taskId) + " " +
               std::to_string(task->requester != nullptr ? task->requester->processId : 0));
    const std::string watch = home() + "/watch-" + name;
    if (access(watch.c_str(), F_OK) == 0) {
        for (int32_t id : {int32_t(atoi(hvtest::ReadFile(watch).c_str())), int32_t(9999)}) {
            MsgAddressO* watched = nullptr;
            if (MsgCreateAddress(&watched, MsgLocalAddress()->machineName, id))
                ProcInformOnDeath(watched);
            ObjRelease(&watched);
        }
        unlink(watch.c_str());
    }
    if (access((home() + "/exit-" + name).c_str(), F_OK) == 0)
        return eMsgWaitResultExit;
    return eMsgWaitResultHandled;
}

/* PMGR_PROCESS_DIED {o address} */
struct DiedView {
    MsgAddressO* address;
};

inline int32_t onSvcDied(MsgMessageO* message, void*) {
    auto* died = static_cast<DiedView*>(message->body);
    if (died == nullptr || !ObjCheckTypeInternal(died, PMGR_PROCESS_DIED_MAGIC) || died->address == nullptr)
        return eMsgWaitResultNotHandled;
    appendFact("svc " + std::string(ProcName()) + " " + std::to_string(ProcGetId()) + " told " +
               std::to_string(died->address->processId));
    return eMsgWaitResultHandled;
}

inline int svcRole(const std::string& id) {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_ID_TEXT, id.c_str(), PROC_TAG_WAITS_FOR_TASK, 1,
                            PROC_TAG_NEW_STYLE_TASKS, 1, PROC_TAG_END))
        return 10;
    appendFact("svc " + std::string(ProcName()) + " " + id + " start " + std::to_string(getpid()));
    MsgWaitAddHandler(PMGR_TASK_MSG, onSvcTask, nullptr);
    MsgWaitAddHandler(PMGR_PROCESS_DIED_MSG, onSvcDied, nullptr);
    MsgWaitAddHandler(PMGR_KILL_YOURSELF_MSG, onKill, nullptr);
    serveForAMinute();
    return 0;
}

inline int runRole(const std::string& role, const std::string& id) {
    if (role == "sysexec")
        return sysExecRole(id);
    if (role == "svc")
        return svcRole(id);
    bool probe = role == "probe";
    void* table = nullptr;
    void* base = nullptr;
    int32_t ok =
        probe ? ProcInitializeTags(PROC_TAG_START, PROC_TAG_ID_TEXT, id.c_str(), PROC_TAG_PROGRESS_BUFFER, 1,
                                   PROC_TAG_VIEWER, 1, PROC_TAG_PROCESS_TABLE_OUT, &table,
                                   PROC_TAG_SHM_BASE_OUT, &base, PROC_TAG_END)
              : ProcInitializeTags(PROC_TAG_START, PROC_TAG_ID_TEXT, id.c_str(), PROC_TAG_END);
    if (!ok)
        return 10;
    std::string name = ProcName();
    appendFact(name + " " + id + " start");
    if (probe) {
        auto* block = static_cast<char*>(ProcShmAddress(0));
        auto* progress = static_cast<char*>(ProcGetProgressBuffer());
        auto* time = static_cast<char*>(ProcGetTarnTimeArea());
        std::ostringstream facts;
        facts << name << " layout " << (time - block) << " " << (progress != nullptr ? progress - block : 0)
              << " " << (progress != nullptr ? int32_t(hv::GetLe32(progress)) : 0) << " "
              << TraceGetBuffer()->capacity;
        if (table != nullptr) {
            auto* t = static_cast<const char*>(table);
            facts << " " << int32_t(hv::GetLe32(t)) << " " << int32_t(hv::GetLe32(t + 4)) << " "
                  << int32_t(hv::GetLe32(t + 8)) << " " << int32_t(hv::GetLe32(t + 12)) << " "
                  << int32_t(hv::GetLe32(t + 16));
        }
        appendFact(facts.str());
    }
    if (role == "sem")
        semRole(name);
    if (role == "viewer")
        viewerRole(name);
    MsgWaitAddHandler(PMGR_KILL_YOURSELF_MSG, onKill, nullptr);
    int result = readyResult(name);
    if (result >= 0) {
        appendFact(name + " ready");
        ProcSendSODReady(result);
    } else {
        appendFact(name + " silent");
    }
    if (role == "viewer") {
        std::string go = home() + "/go-" + name;
        hvtest::WaitFor([&] { return access(go.c_str(), F_OK) == 0; }, std::chrono::seconds(60));
        /* Process 100 may be dead by now: a death notice asked for after its death. */
        MsgAddressO* worker = nullptr;
        MsgCreateAddress(&worker, MsgLocalAddress()->machineName, 100);
        ProcInformOnDeath(worker);
        MsgMessageO* died = fromManager(PMGR_PROCESS_DIED_MSG);
        appendFact(name + (died != nullptr ? " told of the death" : " not told of the death"));
        ObjRelease(&died);
        ObjRelease(&worker);
        progressRequest(PMGR_DETACH_FROM_PROGRESS_MSG, 100);
        /* A question behind the detach: once it is answered, the detach was served. */
        ProcIsProcessRunning(1, MsgLocalAddress()->machineName);
        appendFact(name + " detached");
    }
    serveForAMinute();
    return 0;
}

/* The role hook: a test program started through a role script plays that role and ends. */
struct RoleHook {
    RoleHook() {
        hvtest::Role role = hvtest::PlayedRole();
        if (!role.name.empty())
            _exit(runRole(role.name, role.id));
    }
};
inline RoleHook gRoleHook;

/* ---- In the test ---- */

/* The options of a machine whose configured programs are these roles: procmgr.cfg,
 * further programs.cfg stanzas, and what is appended to configure.cfg. */
inline hvtest::MachineOptions Options(const std::string& procmgr = "", const std::string& programs = "",
                                      const std::string& configureExtra = "") {
    hvtest::MachineOptions options;
    options.procmgr = procmgr;
    options.programs = programs;
    options.configureExtra = configureExtra;
    options.roles = kRoles;
    return options;
}

/* A start-of-day stanza of procmgr.cfg. */
inline std::string sodStanza(const std::string& name, int order, bool wait, bool optional = false) {
    return "[Start of Day:" + name + "]\nRun Order=" + std::to_string(order) +
           "\nRun on Server=true\nRun on Client=true\nWait for Ready=" + (wait ? "true" : "false") +
           "\nOptional=" + (optional ? "true" : "false") + "\n\n";
}

/* A programs.cfg stanza for a role of this test program. */
inline std::string program(const std::string& name, const std::string& role = "sod") {
    return hvtest::ProgramStanza(name, "bin/" + role + ".sh");
}

/* A programs.cfg stanza for a service of the svc role. */
inline std::string service(const std::string& name, const std::string& more = "") {
    return "[" + name + "]\nunix=bin/svc.sh\n" + more + "\n";
}

/* A live process: a zombie waiting for this process, the subreaper, does not count. */
inline bool alive(int pid) {
    if (pid <= 0)
        return false;
    waitpid(pid, nullptr, WNOHANG);
    std::string stat = hvtest::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    return close != std::string::npos && stat.compare(close + 1, 3, " Z ") != 0;
}

/* The lines of the roles' log below the home, in the order they were written. */
inline std::vector<std::string> Facts(const std::string& homeDir) {
    std::vector<std::string> out;
    std::istringstream in(hvtest::ReadFile(homeDir + "/roles.log"));
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}
inline std::vector<std::string> FactsStarting(const hvtest::Machine& m, const std::string& text) {
    std::vector<std::string> found;
    for (const std::string& l : Facts(m.home.path()))
        if (l.rfind(text, 0) == 0)
            found.push_back(l);
    return found;
}
inline bool HasFact(const hvtest::Machine& m, const std::string& line) {
    for (const std::string& l : Facts(m.home.path()))
        if (l == line)
            return true;
    return false;
}
inline std::string RolesLog(const hvtest::Machine& m) {
    return hvtest::ReadFile(m.home.file("roles.log"));
}

/* hvpmgr startup, then the wait until the process manager runs and the fact is logged (the
 * start of day, which Machine::Start would wait past, is what these tests look at). */
inline bool StartUp(const hvtest::Machine& m, const std::string& fact,
                    std::chrono::seconds deadline = std::chrono::seconds(60)) {
    if (m.Run({"startup"}).status != 0)
        return false;
    return hvtest::WaitFor([&] { return alive(m.PmgrPid()) && (fact.empty() || HasFact(m, fact)); },
                           deadline);
}

/* ipcs -m, as this test's IPC namespace sees it: the byte counts of its segments */
inline std::vector<long> Segments() {
    hvtest::RunResult r = hvtest::RunProgram("/bin/sh", {"-c", "ipcs -m | awk '$1 ~ /^0x/ {print $5}'"});
    std::vector<long> sizes;
    std::istringstream in(r.out);
    for (long size = 0; in >> size;)
        sizes.push_back(size);
    return sizes;
}

/* Waits for the process manager (a child of this process, the subreaper) to end; its exit
 * status, or -1 */
inline int WaitPmgr(int pid, std::chrono::seconds deadline = std::chrono::seconds(60)) {
    return hvtest::WaitExit(pid, deadline);
}

inline bool HaveComms() {
    return access(hvtest::Machine::Hvcmgr().c_str(), X_OK) == 0;
}

} // namespace pmroles

/* In a test: fails when the communications manager is not built (a build that lost a
 * program must not pass) or without the namespaces of the test's own. */
#define REQUIRE_MACHINE(m)                                                                                   \
    do {                                                                                                     \
        ASSERT_TRUE(pmroles::HaveComms()) << "hvcmgr is not built";                                          \
        ASSERT_TRUE((m).IpcReady()) << "no IPC namespace";                                                   \
    } while (0)

#endif
