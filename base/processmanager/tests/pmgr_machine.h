/*
 * pmgr_machine - a machine under test for the process manager's tests.
 *
 * Machine makes a private home (machine "testhost", a free comms port) and puts the test
 * process into an IPC namespace of its own, so that the shared memory of the machine is
 * seen by ipcs from here and by nobody else; it becomes a child subreaper, so that the
 * detached process manager and everything it starts are reaped here once their parents
 * are gone. programs.cfg names the built hvpmgr and hvcmgr; the network manager and the
 * start-of-day services are this very test program, started through small scripts in
 * the home's bin directory with HVPM_ROLE set: the hook below runs the role instead of
 * the tests, before main.
 *
 * Roles (each appends its facts, one a line, to $HVHOME/roles.log):
 *   nmgr   registers as the network manager; "nmgr up"; ends on PMGR_SHUTDOWN_MSG.
 *   sod    "<name> <id> start", sends its start-of-day readiness (the result in
 *          $HVHOME/result-<name>, else 1) with "<name> ready" before it, or sends none
 *          ("<name> silent") when that file says "none", or waits for $HVHOME/go-<name>
 *          when it says "wait"; "<name> end" when told to die.
 *   probe  as sod, but asks for a progress buffer and the process table, and writes
 *          "<name> layout <time area> <progress offset> <progress room> <ring capacity>
 *          <table count> <handle 1 id> <state> <offset> <real pid>".
 *   sem    as sod, after registering one semaphore set and registering another twice
 *          and withdrawing it once: "<name> sem <first> <second> <pid>".
 *   viewer as sod, after asking for the progress buffers of process 100, of an unknown
 *          process (9999) and of itself (it has none): "<name> attach <which> <success>
 *          <offset>" for each; once $HVHOME/go-<name> exists it gives process 100's buffer
 *          back and writes "<name> detached".
 *   sysexec waits for its task: "<name> task <interface type> <path> <flag> <log id>
 *          <own id>" from the PLG_SYSEXEC_SPEC it carries.
 *
 * When the machine goes, a process manager still running is sent SIGTERM (its clean-up
 * terminates its children) and every descendant is reaped; a straggler is killed by pid.
 */
#ifndef HV_PM_TESTS_PMGR_MACHINE_H
#define HV_PM_TESTS_PMGR_MACHINE_H

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objkinds.h"
#include "core/objbase.h"
#include "core/procbase.h"
#include "core/procstart.h"
#include "core/timeout.h"
#include "core/trace.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"

namespace pmtest {

inline void appendFact(const std::string& line) {
    const char* home = getenv("HVHOME");
    if (home != nullptr)
        hvtest::AppendLine(std::string(home) + "/roles.log", line);
}

inline int32_t get32(const void* at) {
    const auto* p = static_cast<const unsigned char*>(at);
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

/* The readiness result of the role: $HVHOME/result-<name>, 1 without it, -1 for "none";
 * "wait" gives 1 once $HVHOME/go-<name> exists */
inline int readyResult(const std::string& name) {
    const char* home = getenv("HVHOME");
    std::string text = home != nullptr ? hvtest::ReadFile(std::string(home) + "/result-" + name) : "";
    if (text == "none")
        return -1;
    if (text == "wait") {
        /* Readiness held back until the test lets it go. */
        std::string go = std::string(home) + "/go-" + name;
        for (int i = 0; i < 1200 && access(go.c_str(), F_OK) != 0; i++)
            usleep(50000);
        return 1;
    }
    return text.empty() ? 1 : atoi(text.c_str());
}

inline int32_t onKill(MsgMessageO*, void*) {
    appendFact(std::string(ProcName()) + " end");
    return eMsgWaitResultExit;
}

inline int32_t onShutdown(MsgMessageO*, void*) {
    appendFact("nmgr down");
    return eMsgWaitResultExit;
}

inline void serveForAMinute() {
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 90, 0);
    MsgWaitOnCallbackWithTimeout([](int32_t*, void*) -> int32_t { return 0; }, nullptr, limit);
    ObjRelease(&limit);
    ProcCleanup(0);
}

/* PMGR_REGISTER_UNIX_SEM "o;i;o;" */
struct RegisterSem {
    MsgAddressO* address;
    int32_t semaphoreId;
    void* reserved;
};

inline void tellSemaphore(int32_t type, int set) {
    RegisterSem* body = nullptr;
    if (!ObjCreate(&body, RegisterSem, PMGR_REGISTER_UNIX_SEM_MAGIC, PMGR_REGISTER_UNIX_SEM_FORMAT,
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

/* sysExecRole - the task of a system-exec plug-in */
struct SysExecTask {
    MsgAddressO* requester;
    int32_t interfaceType;
    void* data;
    int32_t taskId;
    void* context;
};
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
                     ? static_cast<SysExecTask*>(message->body)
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

inline int runRole(const std::string& role, const std::string& id) {
    if (role == "sysexec")
        return sysExecRole(id);
    if (role == "nmgr") {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_ID_TEXT, id.c_str(), PROC_TAG_END))
            return 10;
        MsgWaitAddHandler(PMGR_SHUTDOWN_MSG, onShutdown, nullptr);
        appendFact("nmgr up");
        serveForAMinute();
        return 0;
    }
    bool probe = role == "probe";
    bool sem = role == "sem";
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
              << " " << (progress != nullptr ? get32(progress) : 0) << " " << TraceGetBuffer()->capacity;
        if (table != nullptr) {
            auto* t = static_cast<const char*>(table);
            facts << " " << get32(t) << " " << get32(t + 4) << " " << get32(t + 8) << " " << get32(t + 12)
                  << " " << get32(t + 16);
        }
        appendFact(facts.str());
    }
    if (sem)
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
        const char* home = getenv("HVHOME");
        std::string go = std::string(home != nullptr ? home : "") + "/go-" + name;
        for (int i = 0; i < 1200 && access(go.c_str(), F_OK) != 0; i++)
            usleep(50000);
        progressRequest(PMGR_DETACH_FROM_PROGRESS_MSG, 100);
        /* A question behind the detach: once it is answered, the detach was served. */
        ProcIsProcessRunning(1, MsgLocalAddress()->machineName);
        appendFact(name + " detached");
    }
    serveForAMinute();
    return 0;
}

/* The role hook: a test program started with HVPM_ROLE plays that role and ends. */
struct RoleHook {
    RoleHook() {
        const char* role = getenv("HVPM_ROLE");
        if (role == nullptr)
            return;
        std::string role_ = role;
        unsetenv("HVPM_ROLE");
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        std::vector<std::string> args;
        for (std::string arg; std::getline(in, arg, '\0');)
            args.push_back(arg);
        _exit(runRole(role_, args.size() > 1 ? args[1] : ""));
    }
};
inline RoleHook gRoleHook;

inline std::string selfPath() {
    return hvtest::SelfPath();
}

inline bool alive(int pid) {
    return pid > 0 && kill(pid, 0) == 0;
}

/* Lines of the roles' log, in the order they were written. */
inline std::vector<std::string> lines(const std::string& file) {
    std::vector<std::string> out;
    std::istringstream in(hvtest::ReadFile(file));
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

class Machine {
public:
    /* procmgr holds the test's procmgr.cfg; programs the extra programs.cfg stanzas;
     * configureExtra is appended to configure.cfg. */
    explicit Machine(const std::string& procmgr = "", const std::string& programs = "",
                     const std::string& configureExtra = "") {
        ipcReady_ = unshare(CLONE_NEWIPC) == 0;
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        int port = hvtest::FreeTcpPort();
        home.write("config/configure.cfg", "[Machine]\nName=testhost\nComms TcpPort=" + std::to_string(port) +
                                               "\n\n" + configureExtra);
        home.write("config/procmgr.cfg", procmgr);
        mkdir(home.file("etc").c_str(), 0755); /* the pid file and nextpid.dat live there */
        script("nmgr");
        script("sod");
        script("probe");
        script("sem");
        script("viewer");
        script("sysexec");
        /* Program paths are relative to the home: the built daemons are linked into it. */
        home.write("config/programs.cfg", "[Process Manager]\nunix=bin/hvpmgr\n\n[Communication Manager]\n"
                                          "unix=bin/hvcmgr\n\n[Network Manager]\nunix=bin/nmgr.sh\n\n" +
                                              programs);
        symlink(hvpmgr().c_str(), home.file("bin/hvpmgr").c_str());
        symlink(hvcmgr().c_str(), home.file("bin/hvcmgr").c_str());
    }
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;
    ~Machine() {
        int pid = pmgrPid();
        if (alive(pid))
            kill(pid, SIGTERM);
        reapAll(std::chrono::seconds(20));
    }

    static std::string hvpmgr() { return hvtest::BuiltProgram("hvpmgr"); }
    static std::string hvcmgr() { return hvtest::BuiltProgram("hvcmgr"); }
    static bool haveComms() { return access(hvcmgr().c_str(), X_OK) == 0; }
    bool ipcReady() const { return ipcReady_; }

    hvtest::RunResult run(const std::vector<std::string>& args) const {
        return hvtest::RunProgram(hvpmgr(), args);
    }

    /* The pid the running (or last) process manager wrote into etc/hvpmgr.pid. */
    int pmgrPid() const {
        std::string text = hvtest::ReadFile(home.file("etc/hvpmgr.pid"));
        return text.empty() ? -1 : atoi(text.c_str());
    }
    std::string rolesLog() const { return home.file("roles.log"); }
    /* The facts that begin with the text, in the order they were written. */
    std::vector<std::string> factsStarting(const std::string& text) const {
        std::vector<std::string> found;
        for (const std::string& l : lines(rolesLog()))
            if (l.rfind(text, 0) == 0)
                found.push_back(l);
        return found;
    }
    bool hasFact(const std::string& line) const {
        for (const std::string& l : lines(rolesLog()))
            if (l == line)
                return true;
        return false;
    }

    /* startup, then the wait until the process manager holds its lock and fact is logged */
    bool startUp(const std::string& fact, std::chrono::seconds deadline = std::chrono::seconds(30)) {
        hvtest::RunResult started = run({"startup"});
        if (started.status != 0)
            return false;
        return hvtest::WaitFor([&] { return alive(pmgrPid()) && (fact.empty() || hasFact(fact)); }, deadline);
    }

    /* ipcs -m, as this test's IPC namespace sees it: the byte counts of its segments */
    std::vector<long> segments() const {
        hvtest::RunResult r = hvtest::RunProgram("/bin/sh", {"-c", "ipcs -m | awk '$1 ~ /^0x/ {print $5}'"});
        std::vector<long> sizes;
        std::istringstream in(r.out);
        for (long size = 0; in >> size;)
            sizes.push_back(size);
        return sizes;
    }

    /* Waits for the process manager to end; its exit status, or -1 */
    int waitPmgr(int pid, std::chrono::seconds deadline = std::chrono::seconds(60)) {
        return hvtest::WaitExit(pid, deadline);
    }

    /* Reaps every descendant within the deadline; true when none was left running. */
    bool reapAll(std::chrono::seconds deadline) { return hvtest::ReapAll(deadline); }

    hvtest::TempHome home;

private:
    void script(const std::string& role) {
        std::string file = "bin/" + role + ".sh";
        home.write(file, "#!/bin/sh\nHVPM_ROLE=" + role + " exec '" + selfPath() + "' \"$@\"\n");
        chmod(home.file(file).c_str(), 0755);
    }

    bool ipcReady_ = false;
};

/* A start-of-day stanza of procmgr.cfg. */
inline std::string sodStanza(const std::string& name, int order, bool wait, bool optional = false) {
    return "[Start of Day:" + name + "]\nRun Order=" + std::to_string(order) +
           "\nRun on Server=true\nRun on Client=true\nWait for Ready=" + (wait ? "true" : "false") +
           "\nOptional=" + (optional ? "true" : "false") + "\n\n";
}

/* A programs.cfg stanza for a role of this test program. */
inline std::string program(const std::string& name, const std::string& role = "sod") {
    return "[" + name + "]\nunix=bin/" + role + ".sh\n\n";
}

} // namespace pmtest

/* In a test: fails when the communications manager is not built (a build that lost a
 * program must not pass) or without an IPC namespace of the test's own. */
#define REQUIRE_MACHINE(m)                                                                                   \
    do {                                                                                                     \
        ASSERT_TRUE(pmtest::Machine::haveComms()) << "hvcmgr is not built";                                  \
        ASSERT_TRUE((m).ipcReady()) << "no IPC namespace";                                                   \
    } while (0)

#endif
