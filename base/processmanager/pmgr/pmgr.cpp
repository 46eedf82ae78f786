/*
 * NAME
 *      hvpmgr - the process manager: command line, start-up, main loop and shutdown
 *
 * SYNOPSIS
 *      hvpmgr [shutdown | startup | install | remove | status]
 *
 *      int32_t PmgrInitialize(void);
 *      int32_t PmgrMainLoop(void);
 *      int32_t PmgrStartCoreProcess(const char* name);
 *      int32_t PmgrWaitForCoreProcess(PmgrProcControlT* record);
 *      int32_t PmgrShutdownRunning(void);
 *
 * DESCRIPTION
 *      With no word or with "startup" the program detaches and becomes process 1 of its
 *      machine: it takes the lock of etc/hvpmgr.pid, creates the shared-memory block,
 *      starts the communications manager (2) and the network manager (3), brings up the
 *      start-of-day processes and serves requests through the handler table below until
 *      it is told to stop. "shutdown" asks the running process manager to stop and waits
 *      for it; "install" and "remove" make and remove the init links; "status" tells
 *      whether a process manager holds the pid-file lock.
 *
 *      One thread. Children are reaped by polling around every wait; SIGCHLD only
 *      interrupts the wait and SIGTERM only marks the end, which the next turn of the loop
 *      carries out through ProcCleanup(1). The shutdown runs the end-of-day list, tells
 *      every process above 3 but the log daemon to end, and the log daemon once they are
 *      gone (so their last records reach its pages), waits up to 30 seconds in all for
 *      them, then stops the network manager and after it the communications manager. The clean-up routine
 *      terminates what is left and removes the shared-memory block.
 *
 *      Control requests that act on the whole machine (PMGR_KILL_YOURSELF_MSG) are taken
 *      only from this machine's own processes.
 *
 * DIAGNOSTICS
 *      Start-up failures end the process with status 1 after their trace. The process
 *      manager always ends with status 1; its command-line words end with 0 (status: 1
 *      when stopped).
 */
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/cfg.h"
#include "core/context.h"
#include "core/file.h"
#include "core/filetmp.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/machinfo.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/path.h"
#include "core/pathwrappers.h"
#include "core/procbase.h"
#include "core/procstart.h"
#include "core/shm.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/task.h"
#include "core/timeconv.h"
#include "core/timeout.h"
#include "core/trace.h"
#include "core/tracefile.h"
#include "messages/msgtypes.h"
#include "pmgr.h"
#include "pmgrprocs.h"
#include "pmgrtime.h"
#include "util.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("PMGR")

int32_t gbShutdown = 0;
int32_t gbFatal = 0;

namespace {

constexpr int32_t kMainWaitSeconds = 10;
constexpr int32_t kShutdownBudgetSeconds = 30;
constexpr int32_t kCoreWaitSeconds = 1;
constexpr int32_t kLatentArgument = 666;

volatile sig_atomic_t gTerminate = 0;

void onTerminate(int) {
    gTerminate = 1;
}

/* onChild - only interrupts the wait; the loop reaps */
void onChild(int) {}

/* ---- Init links ---- */

constexpr const char kInitLink[] = "/etc/init.d/halvoren";
constexpr const char kInitDirectory[] = "/etc/init.d";
constexpr const char kStartLink[] = "S99halvoren";
constexpr const char kKillLink[] = "K99halvoren";
constexpr const char kOldStartLink[] = "S99Halvoren6";

bool isDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

/* rcDirectory - /etc/rc.d/rcN.d when it exists, else /etc/rcN.d; empty when neither */
std::string rcDirectory(char level) {
    std::string redHat = std::string("/etc/rc.d/rc") + level + ".d";
    if (isDirectory(redHat))
        return redHat;
    std::string plain = std::string("/etc/rc") + level + ".d";
    return isDirectory(plain) ? plain : std::string();
}

/* makeLink - replaces whatever is at link (never following it) by a symbolic link to target */
void makeLink(const std::string& link, const char* target) {
    unlink(link.c_str());
    if (symlink(target, link.c_str()) != 0) {
        fprintf(stderr, "Failed to link '%s' to '%s'\n", link.c_str(), target);
        return;
    }
    chmod(link.c_str(), 0755);
}

/* installLinks - the init script link and the start and kill links of each run level; a run
 * level without a directory is reported and skipped (the failure count only decides whether
 * the single-user level's absence is worth a line) */
void installLinks() {
    hv::PoolString script;
    script.p = PathHomeBuild("etc", "startup.sh", static_cast<const char*>(nullptr));
    const char* target = hv::orNull(script.p);
    printf("Will link to '%s'\n", target);
    if (isDirectory(kInitDirectory))
        makeLink(kInitLink, target);
    else
        fprintf(stderr, "RC Directory '%s' does not exist\n", kInitDirectory);
    int failures = 0;
    for (const char* level = "345"; *level != '\0'; level++) {
        std::string directory = rcDirectory(*level);
        if (directory.empty()) {
            fprintf(stderr, "RC Start script '%c' not configured\n", *level);
            failures++;
            continue;
        }
        makeLink(directory + "/" + kStartLink, target);
    }
    for (const char* level = "01236S"; *level != '\0'; level++) {
        std::string directory = rcDirectory(*level);
        if (directory.empty()) {
            if (*level != 'S' || failures > 0)
                fprintf(stderr, "RC Kill script '%c' not configured\n", *level);
            failures++;
            continue;
        }
        makeLink(directory + "/" + kKillLink, target);
    }
    fflush(stdout);
}

void removeLinks() {
    unlink(kInitLink);
    for (const char* level = "3456"; *level != '\0'; level++) {
        std::string directory = rcDirectory(*level);
        if (!directory.empty())
            unlink((directory + "/" + kStartLink).c_str());
    }
    for (const char* level = "01236S"; *level != '\0'; level++) {
        std::string directory = rcDirectory(*level);
        if (!directory.empty())
            unlink((directory + "/" + kKillLink).c_str());
    }
    for (const char* level = "3456"; *level != '\0'; level++)
        unlink((std::string("/etc/rc.d/rc") + *level + ".d/" + kOldStartLink).c_str());
}

/* ---- Command line ---- */

void usage(const char* program) {
    printf("usage: %s shutdown | startup | install | remove | status\n", program);
    const char* lines[] = {"\nshutdown:\n",
                           "Halt the Halvoren Process Manager\n",
                           "\nstartup:\n",
                           "Start the Halvoren Process Manager\n",
                           "\ninstall:\n",
                           "Install the Halvoren Process Manager service, but do not start it yet.\n",
                           "Use the 'startup' command to start the service when ready\n",
                           "\nremove:\n",
                           "Stops and removes the Halvoren Process Manager\n",
                           "\nstatus:\n",
                           "Find the current run status of the Halvoren Process Manager\n",
                           "\n"};
    for (const char* line : lines)
        fputs(line, stdout);
    fflush(stdout);
}

int status() {
    bool running = ProcPmgrIsRunning(0) != 0;
    fputs(running ? "Process manager is RUNNING\n" : "Process manager is STOPPED\n", stdout);
    fflush(stdout);
    return running ? 0 : 1;
}

/* ---- Start-up ---- */

bool installSignals() {
    struct sigaction term {};
    term.sa_handler = onTerminate;
    sigemptyset(&term.sa_mask);
    struct sigaction child {};
    child.sa_handler = onChild;
    sigemptyset(&child.sa_mask);
    child.sa_flags = SA_NOCLDSTOP;
    return sigaction(SIGTERM, &term, nullptr) == 0 && sigaction(SIGCHLD, &child, nullptr) == 0;
}

/* atExit - the clean-up routine: children, the block, the tables */
void atExit(void*, int32_t) {
    PmgrTerminateChildren();
    PmgrReleaseSOD();
    PmgrReleaseAllProcesses();
    PmgrReleaseSharedMem();
}

/* startTraceFile - "hvpmgr<numeric date and time>.log" */
void startTraceFile() {
    char stamp[40] = "";
    TimeToDateAndTimeNumericString(stamp, sizeof stamp, TimeT(time(nullptr)));
    std::string name = std::string("hvpmgr") + stamp + ".log";
    TraceToFile(name.c_str());
}

/* runLatentInstaller - true when the deferred installer was started and takes over */
bool runLatentInstaller() {
    hv::PoolString latent;
    latent.p = PathHomeBuild("latent", "latent.cfg", static_cast<const char*>(nullptr));
    if (latent.p == nullptr || !FileExists(latent.p))
        return false;
    hv::PoolString program;
    program.p = PathHomeBuild("bin", "latemodule", static_cast<const char*>(nullptr));
    int32_t pid = 0;
    if (program.p != nullptr && ProcStartProcess(&pid, program.p, kLatentArgument)) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Found latent data. Started '%s'", program.p);
        return true;
    }
    ModuleTrace(2, 1, TRACE_ALWAYS, "Failed to install latent data. So doing normal startup");
    return false;
}

/* startUp - the detached child's whole life; never returns */
[[noreturn]] void startUp() {
    if (!ContextInitialize()) {
        printf("%s\n", LocaleGetStaticString("Failed to initialize Halvoren context", 3076));
        fflush(stdout);
        _exit(1);
    }
    if (ProcPmgrIsRunning(1)) {
        fprintf(stderr, "%s\n", LocaleGetStaticString("A copy of this program is already running", 3075));
        _exit(1);
    }
    startTraceFile();
    ProcSetName("Process Manager");
    ProcSetCrash();
    if (runLatentInstaller())
        _exit(1);
    if (!PmgrInitialize()) {
        ModuleTrace(3, 1, TRACE_ALWAYS, "Failed to initialize giveup");
        ProcCleanup(1);
        _exit(1);
    }
    FileTmpDeleteAll();
    if (!PMgrCreateSODProcesses()) {
        ModuleTrace(4, 1, TRACE_ALWAYS, "Can't create start of day processes giveup");
        ProcCleanup(1);
        _exit(1);
    }
    if (!MsgSendObject(MsgCommMgrAddress(), PMGR_READY_MSG, nullptr)) {
        ModuleTrace(5, 1, TRACE_ALWAYS, "Can't enable comms manager to start proccessing messages");
        ProcCleanup(1);
        _exit(1);
    }
    TimeSyncStart();
    ModuleTrace(6, 0, TRACE_ALWAYS, "Enter main loop");
    LogSetClass("System");
    PmgrMainLoop();
    ProcCleanup(1);
    _exit(1);
}

/* detach - the parent returns 0 at once; the child starts the process manager */
int detach(int32_t delay) {
    pid_t child = fork();
    if (child < 0) {
        printf("Error Starting Halvoren - Failed to fork\n");
        fflush(stdout);
        return 0;
    }
    if (child > 0)
        return 0;
    setpgid(0, 0);
    if (delay > 0)
        sleep(unsigned(delay));
    hv::PoolString home;
    if (PathGetHomeDir(&home.p) && home.p != nullptr && chdir(home.p) != 0)
        fprintf(stderr, "Cannot change to '%s': %s\n", home.p, strerror(errno));
    startUp();
}

/* ---- Main loop ---- */

/* Memory reports of the main loop. */
struct MemoryReport {
    int32_t minutes = 0;
    ObjCountsT* base = nullptr;
    std::chrono::steady_clock::time_point due;
};

void memoryReport(MemoryReport& report) {
    ObjMonitorLog(TRACE_ALWAYS, report.base);
    ObjStringO* ring = nullptr;
    TraceDumpToString(&ring, nullptr);
    char text[200];
    snprintf(text, sizeof text,
             LocaleGetStaticString("Process Manager: %ld objects, %ld memory blocks", 3082), long(ObjCount()),
             long(MemUsedCount()));
    UtilLogToAllServers(text, PMGR_LEVEL_BACKGROUND, ring);
    ObjRelease(&ring);
    report.due = std::chrono::steady_clock::now() + std::chrono::minutes(report.minutes);
}

/* processesAbove - how many processes in the map have an id above the given one */
int32_t processesAbove(int32_t processId) {
    int32_t count = 0;
    for (PmgrProcControlT* record : PmgrAllProcesses())
        if (record->processId > processId)
            count++;
    return count;
}

/* waitForProcesses - polls until at most atMost processes with an id above aboveId are left in
 * the map, or the deadline */
void waitForProcesses(int32_t aboveId, int32_t atMost, std::chrono::steady_clock::time_point deadline) {
    while (processesAbove(aboveId) > atMost && std::chrono::steady_clock::now() < deadline) {
        ModuleTrace(9, 0, TRACE_NORMAL, "%ld processes left", long(PmgrProcessCount()));
        PmgrPollOnce(1);
    }
}

/* askToDie - every process above the network manager that the test picks is asked to end */
template <typename Pick> void askToDie(Pick pick) {
    for (PmgrProcControlT* record : PmgrAllProcesses())
        if (record->processId > PMGR_NMGR_PROCESS_ID && pick(record->processId)) {
            ModuleTrace(12, 0, TRACE_NORMAL, "Ask process %ld to die", long(record->processId));
            MsgSendObject(record->address, PMGR_KILL_YOURSELF_MSG, nullptr);
        }
}

void shutdownSequence() {
    ModuleTrace(10, 0, TRACE_ALWAYS, "************* SET gbShutdown to TRUE ***********");
    gbShutdown = 1;
    ModuleTrace(11, 0, TRACE_ALWAYS, "Shuting down");
    if (!gbFatal)
        PmgrRunEndOfDay();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kShutdownBudgetSeconds);
    /* The log daemon is asked last, once the others are gone (or the budget is spent): the
     * records they send as they stop would otherwise race its own end and be lost. After a
     * fatal failure nothing is waited for, so all are asked at once. */
    askToDie([](int32_t id) { return id != MSG_LOGDAEMON_PROCESS_ID; });
    if (!gbFatal && PmgrFindProcess(MSG_LOGDAEMON_PROCESS_ID) != nullptr)
        waitForProcesses(PMGR_NMGR_PROCESS_ID, 1, deadline);
    askToDie([](int32_t id) { return id == MSG_LOGDAEMON_PROCESS_ID; });
    if (gbFatal)
        return;
    /* Every process but the two managers must be gone before the network manager is told to
     * stop: the map never holds this process, so the managers' ids are the only ones left. */
    waitForProcesses(PMGR_NMGR_PROCESS_ID, 0, deadline);
    if (gbFatal)
        return;
    MsgSendObject(MsgNetMgrAddress(), PMGR_SHUTDOWN_MSG, nullptr);
    MsgSendObject(MsgCommMgrAddress(), PMGR_SHUTDOWN_MSG, nullptr);
    waitForProcesses(PMGR_PROCESS_ID, 1, deadline);
    /* The map holds every process but this one, so the count lets one manager remain: that
     * must be the communications manager, which lingers for its clients to take their
     * disconnects, never the network manager (it would outlive the machine if the
     * communications manager happened to go first). */
    while (PmgrFindProcess(PMGR_NMGR_PROCESS_ID) != nullptr && std::chrono::steady_clock::now() < deadline) {
        ModuleTrace(9, 0, TRACE_NORMAL, "%ld processes left", long(PmgrProcessCount()));
        PmgrPollOnce(1);
    }
}

/* ---- Handlers of the table ---- */

int32_t onKillYourself(MsgMessageO* message, void*) {
    if (!PmgrIsLocalSender(message)) {
        ModuleTrace(13, 0, TRACE_ALWAYS, "Ignoring PMGR_KILL_YOURSELF_MSG from another machine");
        return eMsgWaitResultHandled;
    }
    ModuleTrace(14, 0, TRACE_ALWAYS, "************ Asked to kill myself ************");
    gbShutdown = 1;
    return eMsgWaitResultHandled;
}

/* onTimer - traced; the wait loop's own handling runs the alarm of this process */
int32_t onTimer(MsgMessageO* message, void*) {
    ModuleTrace(15, 0, TRACE_VERBOSE, "Got timer callback message");
    if (!ObjCheckType(message->body, TIMER_CALLBACK_MAGIC)) {
        ModuleTrace(16, 1, TRACE_ALWAYS, "Malformed timer callback message");
        return eMsgWaitResultHandled;
    }
    ModuleTrace(17, 0, TRACE_VERBOSE, "Calling timer callback function");
    return eMsgWaitResultNotHandled;
}

int32_t onFatal(MsgMessageO* message, void*) {
    ModuleTrace(18, 1, TRACE_ALWAYS, "Message subsystem failure (%ld)", long(MsgType(message)));
    gbFatal = 1;
    /* Ends the wait without the clean-up that an exit result would run. */
    return eMsgWaitResultIpcError;
}

struct HandlerEntry {
    int32_t type;
    MsgWaitHandlerT handler;
};

/* THE handler table of the main loop. */
const HandlerEntry kHandlers[] = {
    {PMGR_KILL_YOURSELF_MSG, onKillYourself},
    {PMGR_KILL_PROCESS_MSG, PmgrKillProcess},
    {PMGR_GIVE_SERVICE_A_TASK_MSG, PmgrProcessGiveServiceATask},
    {PMGR_GET_PROCESS_STATE_MSG, PmgrGetProcessState},
    {PMGR_NOTIFY_ON_DEATH_MSG, PmgrNotifyOnDeath},
    {PMGR_CANCEL_NOTIFY_ON_DEATH_MSG, PmgrCancelNotifyOnDeath},
    {PMGR_PROCESS_INITIAL_STATUS_MSG, PmgrProcessInitialStatusMsg},
    {PMGR_PROCESS_STATUS_MSG, PmgrProcessStatusMsg},
    {PMGR_CHANGE_FROM_READY_MSG, PmgrChangeFromReady},
    {PMGR_REGISTER_FILE_MSG, PmgrRegisterFile},
    {PMGR_DELETE_FILE_MSG, PmgrDeleteFile},
    {PMGR_ATTACH_TO_PROGRESS_MSG, PmgrAttachToProgress},
    {PMGR_DETACH_FROM_PROGRESS_MSG, PmgrDetachFromProgress},
    {PMGR_REGISTER_UNIX_SEM_MSG, PmgrRegisterUnixSem},
    {PMGR_UNREGISTER_UNIX_SEM_MSG, PmgrUnregisterUnixSem},
    {MSG_LOG_MEMORY_USAGE_MSG, PmgrLogMemoryUsage},
    {MSG_SET_TRACE_FILE_MSG, PmgrSetTraceFile},
    {MSG_SET_TRACE_LEVEL_MSG, PmgrSetTraceLevel},
    {PMGR_BECOME_CLIENT_REQUEST_MSG, PmgrBecomeClient},
    {PMGR_DISASSOCIATE_CLIENT_REQUEST_MSG, PmgrDisassociateClient},
    {PMGR_SET_MACHINE_DESCRIPTION_REQUEST_MSG, PmgrSetMachineDescription},
    {PMGR_UTC_REQUEST_MSG, PmgrUtcRequest},
    {PMGR_UTC_RESPONSE_MSG, PmgrUtcResponse},
    {TIMER_CALLBACK_MSG, onTimer},
    {CMGR_DROPPED_CHANNEL_MSG, PmgrDroppedChannel},
    {PMGR_START_OF_DAY_READY_MSG, PmgrStartOfDayReady},
    {MSG_FATAL_SELECT_ERROR_MSG, onFatal},
    {MSG_LOST_RECEIVE_QUEUE_MSG, onFatal},
    {MSG_LOST_SEND_QUEUE_MSG, onFatal},
    {MSG_UNEXPECTED_RECEIVE_ERROR_MSG, onFatal},
    {MSG_UNEXPECTED_SEND_ERROR_MSG, onFatal},
    {MSG_NO_ADOPTION_FILE_MSG, onFatal},
    {MSG_INVALID_ADOPTION_FILE_MSG, onFatal},
    {MSG_FATAL_SUBSYSTEM_ERROR_MSG, onFatal},
};

void registerHandlers() {
    for (const HandlerEntry& entry : kHandlers)
        MsgWaitAddHandler(entry.type, entry.handler, nullptr);
}

/* statusOf - the status report a 1004 or 1040 message carries, or null */
PmgrProcessStatusO* statusOf(MsgMessageO* message) {
    if (MsgType(message) == PMGR_PROCESS_STATUS_MSG)
        return ObjCheckType(message->body, PMGR_PROCESS_STATUS_MAGIC)
                   ? static_cast<PmgrProcessStatusO*>(message->body)
                   : nullptr;
    auto* initial = static_cast<PmgrProcessInitialStatusO*>(message->body);
    if (!ObjCheckType(initial, PMGR_PROCESS_INITIAL_STATUS_MAGIC) ||
        !ObjCheckType(initial->status, PMGR_PROCESS_STATUS_MAGIC))
        return nullptr;
    return initial->status;
}

} // namespace

extern "C" {

const char* PmgrMachineName(void) {
    const char* name = SysLocalMachineName();
    return name != nullptr ? name : "";
}

int32_t PmgrIsLocalSender(const MsgMessageO* message) {
    return message != nullptr && message->source != nullptr && !MsgIsFromAChannel(message) &&
           MsgIsFromLocalMachine(message);
}

void PmgrSetShutdown(const char* why) {
    if (!gbShutdown)
        ModuleTrace(19, 0, TRACE_ALWAYS, "Shutdown requested: %s", hv::orNull(why));
    gbShutdown = 1;
}

void* PmgrMakeTaskContext(void) {
    TaskContextO* context = nullptr;
    if (!TaskCreateContext(&context) || context == nullptr)
        return nullptr;
    const char* machine = PmgrMachineName();
    int32_t server = 0;
    MachInfoIsHVServer(&server, machine);
    if (server) {
        context->serverName = StrDuplicateIntoPool(machine, MemGetDefaultPoolId());
        MachInfoGetHVVersion(&context->version, machine);
        MachInfoGetHVPatchLevel(&context->patchLevel, machine);
    }
    return context;
}

PmgrTaskExtO* PmgrMakeTask(MsgAddressO* requester, int32_t interfaceType, void* taskData) {
    PmgrTaskExtO* task = nullptr;
    if (!ObjCreate(&task, PmgrTaskExtO, PMGR_TASK_EXT_MAGIC, PMGR_TASK_EXT_FORMAT, MemGetDefaultPoolId()))
        return nullptr;
    if (requester != nullptr &&
        MsgCreateAddress(&task->requester, requester->machineName, requester->processId) != 1) {
        ObjRelease(&task);
        return nullptr;
    }
    task->interfaceType = interfaceType;
    if (taskData != nullptr)
        ObjIncRefCount(taskData);
    task->taskData = taskData;
    task->taskContext = PmgrMakeTaskContext();
    return task;
}

/* PmgrPollOnce - one turn: reap, wait for messages, reap, dead adopted processes */
void PmgrPollOnce(int32_t seconds) {
    if (gTerminate) {
        ModuleTrace(20, 0, TRACE_ALWAYS, "Terminated by signal");
        ProcCleanup(1);
        _exit(1);
    }
    PmgrCheckChildren();
    TimeTimeoutO* wait = nullptr;
    if (TimeCreateAndSetTimeout(&wait, seconds, 0)) {
        if (!MsgWaitPollWithTimeoutAndFilter(wait, PmgrSODFilter, nullptr) && !gbFatal)
            ModuleTrace(21, 1, TRACE_NORMAL, "The wait was ended by a handler");
        ObjRelease(&wait);
    }
    PmgrCheckChildren();
    PmgrCheckAdoptedProcesses();
}

/* PmgrInitialize - id, masks, tables, block, signals, clean-up, the two core processes */
int32_t PmgrInitialize(void) {
    ProcSetId(PMGR_PROCESS_ID);
    umask(0);
    SysMaxFileLimit();
    if (!PmgrInitSharedMem()) {
        ModuleTrace(22, 1, TRACE_ALWAYS, "Failed to initialize shared memory");
        return 0;
    }
    if (!installSignals()) {
        ModuleTrace(23, errno, TRACE_ALWAYS, "Failed to do OS specific initialization");
        return 0;
    }
    ProcAddCleanupRoutine(atExit, nullptr);
    ModuleTrace(24, 0, TRACE_ALWAYS, "Start comms manager");
    if (!PmgrStartCoreProcess("Communication Manager")) {
        ModuleTrace(25, 1, TRACE_ALWAYS, "Failed to start comms manager");
        return 0;
    }
    if (!PmgrStartCoreProcess("Network Manager")) {
        ModuleTrace(26, 1, TRACE_ALWAYS, "Failed to start network manager");
        return 0;
    }
    return 1;
}

/* PmgrStartCoreProcess - starts a core process and waits for it to come up */
int32_t PmgrStartCoreProcess(const char* name) {
    PmgrProcControlT* record = nullptr;
    if (PmgrStartLocalProcess(&record, name, nullptr, nullptr, nullptr) != PMGR_OK || record == nullptr)
        return 0;
    ModuleTrace(27, 0, TRACE_ALWAYS, "Started process %ld", long(record->processId));
    if (record->processId == PMGR_CMGR_PROCESS_ID && !MsgIpcConnect(0))
        ModuleTrace(28, 1, TRACE_ALWAYS, "Failed to connect process manager to comms manager");
    return PmgrWaitForCoreProcess(record);
}

/* PmgrWaitForCoreProcess - waits for the status report that says the process is up. What
 * other processes send meanwhile is kept and queued again afterwards, in its order: a local
 * process that reports early must not make the machine give up its start. */
int32_t PmgrWaitForCoreProcess(PmgrProcControlT* record) {
    int32_t id = record->processId;
    std::string name = record->name != nullptr ? record->name : "";
    std::vector<MsgMessageO*> kept;
    int32_t up = -1;
    while (up < 0) {
        if (gTerminate) {
            up = 0;
            break;
        }
        PmgrCheckChildren();
        record = PmgrFindProcess(id);
        if (record == nullptr) {
            ModuleTrace(29, 1, TRACE_ALWAYS, "Core process '%s' has died", name.c_str());
            up = 0;
            break;
        }
        /* A bounded wait, so that a process that dies before it reports is noticed. */
        TimeTimeoutO* wait = nullptr;
        MsgMessageO* message = nullptr;
        bool got = TimeCreateAndSetTimeout(&wait, kCoreWaitSeconds, 0) && MsgReceive(&message, wait);
        ObjRelease(&wait);
        if (!got || message == nullptr)
            continue;
        int32_t type = MsgType(message);
        if (type == MSG_CONNECTED_MSG) {
            ObjRelease(&message);
            continue;
        }
        bool isStatus = type == PMGR_PROCESS_STATUS_MSG || type == PMGR_PROCESS_INITIAL_STATUS_MSG;
        bool fromIt = PmgrIsLocalSender(message) && MsgGetProcessId(message->source) == id;
        if (!fromIt) {
            ModuleTrace(31, 1, TRACE_ALWAYS, "Unexpected message %ld while waiting for '%s'", long(type),
                        name.c_str());
            kept.push_back(message);
            continue;
        }
        up = 0;
        PmgrProcessStatusO* status = isStatus ? statusOf(message) : nullptr;
        if (status != nullptr) {
            PmgrProcessStatus(record, status);
            if (status->state == PMGR_STATUS_ALIVE || status->state == PMGR_STATUS_CORE_UP) {
                ModuleTrace(30, 0, TRACE_ALWAYS, "Start of day process up and running");
                record = PmgrFindProcess(id);
                if (id == PMGR_CMGR_PROCESS_ID && record != nullptr) {
                    status->state = PMGR_STATUS_ACTIVE;
                    PmgrProcessStatus(record, status);
                }
                up = 1;
            }
        } else {
            ModuleTrace(31, 1, TRACE_ALWAYS, "Unexpected message %ld while waiting for '%s'", long(type),
                        name.c_str());
        }
        ObjRelease(&message);
    }
    /* Each goes to the front of the queue: the last kept first, so the first ends in front. */
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        MsgRequeue(*it);
        ObjRelease(&*it);
    }
    return up;
}

/* PmgrMainLoop - serve until told to stop, then the shutdown sequence */
int32_t PmgrMainLoop(void) {
    MemoryReport report;
    CfgGetInteger(&report.minutes, "monitor.cfg", "Memory Usage", ProcName(), 0);
    if (report.minutes > 0) {
        ObjGetObjectCounts(&report.base);
        report.due = std::chrono::steady_clock::now() + std::chrono::minutes(report.minutes);
    }
    registerHandlers();
    if (!PmgrStartNextSODProcess())
        PmgrSetShutdown("start of day failed");
    while (!gbShutdown && !gbFatal) {
        if (report.minutes > 0 && std::chrono::steady_clock::now() >= report.due)
            memoryReport(report);
        PmgrPollOnce(kMainWaitSeconds);
    }
    shutdownSequence();
    MemFree(&report.base);
    return 1;
}

/* PmgrShutdownRunning - asks the running process manager to stop and waits for its word */
int32_t PmgrShutdownRunning(void) {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_NEW_STYLE_TASKS, 1, PROC_TAG_WAITS_FOR_TASK, 1,
                            PROC_TAG_TRACE_FILE, "hvpmgrshutdown.log", PROC_TAG_END)) {
        fprintf(stderr, "Failed to initialize!\n");
        return 0;
    }
    MsgAddressO* manager = nullptr;
    if (!MsgCreateAddress(&manager, PmgrMachineName(), PMGR_PROCESS_ID)) {
        fprintf(stderr, "Failed to create process address!\n");
        ProcCleanup(1);
        return 0;
    }
    if (!MsgSendObject(manager, PMGR_KILL_YOURSELF_MSG, nullptr)) {
        fprintf(stderr, "Failed to send die message!\n");
        ObjRelease(&manager);
        ProcCleanup(1);
        return 0;
    }
    MsgMessageO* answer = nullptr;
    MsgWaitMessageWithTimeout(&answer, manager, PMGR_KILL_YOURSELF_MSG, nullptr);
    ObjRelease(&answer);
    ObjRelease(&manager);
    ProcCleanup(0);
    return 1;
}

} /* extern "C" */

int main(int argc, char** argv) {
    ContextInitialize();
    const char* word = argc > 1 ? argv[1] : nullptr;
    if (word == nullptr)
        return detach(0);
    if (strcasecmp(word, "startup") == 0) {
        int32_t delay = 0;
        CfgGetInteger(&delay, "os.cfg", "Startup", "Delay", 0);
        return detach(delay);
    }
    if (strcasecmp(word, "shutdown") == 0)
        return PmgrShutdownRunning() ? 0 : 1;
    if (strcasecmp(word, "install") == 0) {
        /* Installing succeeds as a command whatever links were missing: each was reported. */
        installLinks();
        return 0;
    }
    if (strcasecmp(word, "remove") == 0) {
        /* The shutdown client ends its process when it is done: run it in a child. */
        if (ProcPmgrIsRunning(0)) {
            pid_t child = fork();
            if (child == 0)
                _exit(PmgrShutdownRunning() ? 0 : 1);
            int status = 0;
            while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        }
        removeLinks();
        return 0;
    }
    if (strcasecmp(word, "status") == 0)
        return status();
    usage(argv[0]);
    return 0;
}
