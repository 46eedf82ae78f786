/*
 * NAME
 *      hvplgscript - the script plug-in ("Script Plugin"): a user's script run as a job phase
 *
 * SYNOPSIS
 *      hvplgscript INSTANCE        (started by a job manager's task)
 *
 * DESCRIPTION
 *      Interface 2 or 3: it connects to the job manager that gave the task, asks for its
 *      selections, whose first node is the JOB_SCRIPT_SPEC, and runs that script from
 *      "scripts" under the home directory with the job's details in its environment
 *      (HV_SESSIONID, HV_JOBID, HV_JOBTITLE, HV_JOBCLIENT, HV_HOME, HV_USER_ARG,
 *      HV_SERVERNAME, HV_STATUS). Every line the script prints is a job message; the script's
 *      end is the phase's exit status (0 "Script completed", 2 otherwise). An abort sends the
 *      script SIGTERM. Every component of the script name must descend: ".." anywhere is
 *      refused, so no script outside the scripts directory runs. An abort is taken only from
 *      the job manager, a termination only from the process manager.
 *
 *      The progress memory's user area, when it holds 264 bytes, carries the start time
 *      (bytes 0 to 7, seconds) and from byte 8 the script path (its last 255 characters).
 *      Interface 9 watches another script plug-in's area for the job's progress display: a
 *      screen of two labels, updated every refresh interval with the elapsed time and the
 *      script path, until the watched process or the requester ends or an abort comes.
 *
 *      States: 0 "Virgin", 1 "Normal", 2 "Normal" (progress), 3 "Running Script" (reads
 *      the output), 4 "Getting Child Status", 5 "Error"; the loop ends in state 6.
 *
 * DIAGNOSTICS
 *      Traced under "PLGSCRPT" into hvplgscript.log. Log records (class "Data Plugin", with
 *      the job's session) as the table of ids below says.
 */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "core/file.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/path.h"
#include "core/procapi.h"
#include "core/pathwrappers.h"
#include "core/procbase.h"
#include "core/timeout.h"
#include "core/timer.h"
#include "core/tracefile.h"
#include "core/tree.h"
#include "core/unique.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "jobs/jobrecord.h"
#include "messages/msgjobmgr.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"
#include "outlines.h"
#include "plugin/plgjobmgr.h"
#include "plugin/plgloop.h"
#include "plugin/plgprogress.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"

HV_TRACE_MODULE("PLGSCRPT")

namespace {

using hv::PoolString;

enum State {
    kVirgin = 0,
    kNormal = 1,
    kProgress = 2,
    kRunning = 3,
    kGettingStatus = 4,
    kError = 5,
    kDone = 6
};

enum LogId : int32_t {
    kLogStarting = 100479,
    kLogExitStatus = 100490,
    kLogAbnormal = 100491,
    kLogAborted = 100487,
    kLogNotRunnable = 100481,
    kLogNoPipe = 100476,
    kLogNoFlags = 100477,
    kLogNoNonBlocking = 100478,
    kLogForkFailed = 100480,
    kLogInvalidPath = 100484,
    kLogInternal = 100485,
};
constexpr int32_t kLevelInfo = 32;
constexpr int32_t kLevelStart = 48;
constexpr int32_t kLevelError = 96;

constexpr size_t kProgressArea = 264;
constexpr size_t kProgressPath = 256;

/* What the one job phase of this process knows. */
struct Job {
    MsgAddressO* manager = nullptr; /* the requester */
    UniqueT session{};
    bool haveSession = false;
    int32_t jobId = 0;
    bool v2 = false;
    std::string title, client;
    bool succeeded = false; /* the status flag of the job so far */
    pid_t child = 0;
    uint8_t* progress = nullptr; /* the user area of this process's progress buffer, or null */
} gJob;

volatile sig_atomic_t gChildExited = 0;

void onSigChld(int) {
    gChildExited = 1;
}

const UniqueT* session() {
    return gJob.haveSession ? &gJob.session : nullptr;
}

void returnStatus(int32_t code, const char* dflt, int32_t number) {
    PlgJobMgrReturnExitStatus(code, LocaleGetStaticString(dflt, number));
}

/* refuse - a run that cannot start: logged, status 2, the end */
void refuse(int32_t logId, const char* text, int32_t textNumber) {
    LogMessage(logId, kLevelError, session(), "%s", text);
    returnStatus(2, "Script failed", textNumber);
    PlgSetState(kDone);
}

/* validName - every component of the name descends and the name is relative */
bool validName(const char* name) {
    if (name == nullptr || name[0] == '\0' || name[0] == '/' || name[0] == '\\')
        return false;
    std::string forward(name);
    for (char& c : forward)
        if (c == '\\')
            c = '/';
    return PathIsDescending(forward.c_str()) == 1;
}

void noteProgressPath(const std::string& path) {
    if (gJob.progress == nullptr)
        return;
    const char* tail =
        path.size() > kProgressPath - 1 ? path.c_str() + path.size() - (kProgressPath - 1) : path.c_str();
    memset(gJob.progress + 8, 0, kProgressPath);
    memcpy(gJob.progress + 8, tail, strlen(tail));
}

void setEnvironment(const JobScriptSpecO* spec) {
    setenv("HV_SESSIONID", gJob.haveSession ? UniqueToString(&gJob.session) : "", 1);
    if (gJob.v2) {
        setenv("HV_JOBID", std::to_string(gJob.jobId).c_str(), 1);
        setenv("HV_JOBTITLE", gJob.title.c_str(), 1);
        setenv("HV_JOBCLIENT", gJob.client.c_str(), 1);
    }
    PoolString home;
    if (PathGetHomeDir(&home.p) && home.p != nullptr)
        setenv("HV_HOME", home.p, 1);
    setenv("HV_USER_ARG", spec->arguments != nullptr ? spec->arguments : "", 1);
    setenv("HV_SERVERNAME",
           gJob.manager != nullptr && gJob.manager->machineName ? gJob.manager->machineName : "", 1);
    setenv("HV_STATUS", gJob.succeeded ? "SUCCEEDED" : "FAILED", 1);
}

/* nonBlocking - the read end's flags with O_NONBLOCK added; the log id of what failed, or 0 */
int32_t nonBlocking(int fd) {
    int flags;
    while ((flags = fcntl(fd, F_GETFL)) < 0 && errno == EINTR) {
    }
    if (flags < 0)
        return kLogNoFlags;
    int set;
    while ((set = fcntl(fd, F_SETFL, flags | O_NONBLOCK)) < 0 && errno == EINTR) {
    }
    return set < 0 ? kLogNoNonBlocking : 0;
}

/* ---- run the script (JMGR_SELECTION_TREE_MSG) ---- */

int32_t onSelections(MsgMessageO* message) {
    auto* tree = static_cast<TreeO*>(message->body);
    if (!ObjCheckType(tree, TREE_MAGIC)) {
        ModuleTrace(10, 0, TRACE_NORMAL, "Could not get job details from Job Manager");
        refuse(kLogInternal, "Failed to run script - internal error", 3048);
        return 1;
    }
    auto* spec = tree->first != nullptr ? static_cast<JobScriptSpecO*>(tree->first->object) : nullptr;
    if (!ObjCheckType(spec, JOB_SCRIPT_SPEC_MAGIC)) {
        ModuleTrace(11, 0, TRACE_NORMAL, "Ill-formed script specification (bad magic)");
        refuse(kLogInternal, "Failed to run script - internal error", 3047);
        return 1;
    }
    ModuleTrace(12, 0, TRACE_NORMAL, "Run script \"%s\"", hv::orNull(spec->name));
    ModuleTrace(13, 0, TRACE_NORMAL, "(User parameter is \"%s\")", hv::orNull(spec->arguments));
    ModuleTrace(14, 0, TRACE_NORMAL, "(Status is \"%s\")", hv::orNull(spec->notSet));
    if (!validName(spec->name)) {
        ModuleTrace(15, 0, TRACE_NORMAL, "Script name has invalid path");
        refuse(kLogInvalidPath, "Failed to run script - Invalid path", 3046);
        return 1;
    }
    PoolString path(PathHomeBuild("scripts", spec->name, nullptr));
    const char* server = gJob.manager != nullptr ? gJob.manager->machineName : nullptr;
    ModuleTrace(16, 0, TRACE_NORMAL, "Script path is %s, server is %s", hv::orNull(path.p),
                hv::orNull(server));
    if (path.p == nullptr || !FileHaveAccess(path.p, FILE_ACCESS_EXECUTE)) {
        LogMessage(kLogNotRunnable, kLevelError, session(), "Failed to find runable script %s",
                   hv::orNull(path.p));
        returnStatus(2, "Script failed", 3041);
        PlgSetState(kDone);
        return 1;
    }
    int pipes[2];
    if (pipe(pipes) != 0) {
        LogMessage(kLogNoPipe, kLevelError, session(), "Failed to make pipe");
        returnStatus(2, "Script failed", 3036);
        PlgSetState(kDone);
        return 1;
    }
    if (int32_t failed = nonBlocking(pipes[0]); failed != 0) {
        LogMessage(failed, kLevelError, session(),
                   failed == kLogNoFlags ? "Failed to get pipe flags" : "Failed to make pipe non-blocking");
        returnStatus(2, "Script failed", failed == kLogNoFlags ? 3037 : 3038);
        close(pipes[0]);
        close(pipes[1]);
        PlgSetState(kDone);
        return 1;
    }
    struct sigaction child {};
    child.sa_handler = onSigChld;
    sigemptyset(&child.sa_mask);
    sigaction(SIGCHLD, &child, nullptr);
    signal(SIGPIPE, SIG_IGN);

    PlgSetState(kRunning);
    LogMessage(kLogStarting, kLevelStart, session(), "Starting Script '%s'", path.p);
    noteProgressPath(path.p);
    PlgJobMgrSetState(LocaleGetStaticString("Running Script", 3039));
    ModuleTrace(17, 0, TRACE_NORMAL, "About to fork");
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        close(pipes[0]);
        close(pipes[1]);
        LogMessage(kLogForkFailed, kLevelError, session(), "Fork failed");
        returnStatus(2, "Script failed", 3040);
        PlgSetState(kDone);
        return 1;
    }
    if (pid == 0) {
        close(pipes[0]);
        close(0);
        dup2(pipes[1], 1);
        dup2(pipes[1], 2);
        if (pipes[1] > 2)
            close(pipes[1]);
        signal(SIGPIPE, SIG_DFL);
        signal(SIGCHLD, SIG_DFL);
        setEnvironment(spec);
        execlp(path.p, spec->name, static_cast<char*>(nullptr));
        _exit(-1);
    }
    ModuleTrace(18, 0, TRACE_NORMAL, "Forked");
    gJob.child = pid;
    close(pipes[1]);
    dup2(pipes[0], 0);
    if (pipes[0] != 0)
        close(pipes[0]);
    return 1;
}

/* ---- state 3: the script's output ---- */

OutLines gLines([](int32_t id, const char* text) {
    LogMessage(id, kLevelInfo, session(), id == kLogOutputCut ? "%s..." : "%s", text);
});

void readOutput() {
    ModuleTrace(20, 0, TRACE_VERBOSE, "Waiting for ouput from script");
    fd_set readable, broken;
    FD_ZERO(&readable);
    FD_ZERO(&broken);
    FD_SET(0, &readable);
    FD_SET(0, &broken);
    struct timeval wait {
        10, 0
    };
    int ready = select(1, &readable, nullptr, &broken, &wait);
    if (ready < 0) {
        if (errno == EINTR)
            return;
        ModuleTrace(21, 0, TRACE_NORMAL, "Error from select: %s", strerror(errno));
        PlgSetState(kGettingStatus);
        return;
    }
    if (ready == 0) {
        ModuleTrace(22, 0, TRACE_VERBOSE, "Timeout on data from script; check for messages");
        return;
    }
    if (FD_ISSET(0, &readable)) {
        ModuleTrace(23, 0, TRACE_VERBOSE, "Have input from plugin");
        OutLines::Read r = gLines.ReadAvailable();
        if (r == OutLines::Read::Failed)
            ModuleTrace(24, 0, TRACE_NORMAL, "Failed to read (%s)", strerror(gLines.error));
        if (r != OutLines::Read::More)
            PlgSetState(kGettingStatus);
    }
    if (FD_ISSET(0, &broken)) {
        ModuleTrace(25, 0, TRACE_NORMAL, "File descriptor 0 was closed");
        PlgSetState(kGettingStatus);
    }
}

/* ---- state 4: the script's status ---- */

void collectStatus() {
    int status = 0;
    pid_t got = 0;
    /* The flag may have been set before the last sleep began: a look without waiting closes
     * that window. */
    if (gChildExited || (got = waitpid(gJob.child, &status, WNOHANG)) == gJob.child) {
        ModuleTrace(30, 0, TRACE_NORMAL, "Get child return status");
        if (got != gJob.child)
            while ((got = waitpid(gJob.child, &status, 0)) < 0 && errno == EINTR) {
            }
        bool normal = got == gJob.child && WIFEXITED(status);
        if (!normal)
            LogMessage(kLogAbnormal, kLevelInfo, session(), "Script finished abnormally");
        else
            LogMessage(kLogExitStatus, kLevelInfo, session(), "Script finished with exit status of %d",
                       WEXITSTATUS(status));
        gJob.child = 0;
        if (normal && WEXITSTATUS(status) == 0)
            returnStatus(0, "Script completed", 3057);
        else
            returnStatus(2, "Script completed with error", 3058);
        PlgSetState(kDone);
        return;
    }
    struct timespec nap {
        10, 0
    };
    nanosleep(&nap, nullptr); /* SIGCHLD ends it early */
}

/* ---- abort ---- */

void endProgress();

int32_t abortJob(MsgMessageO*) {
    if (PlgGetState() == kProgress) {
        endProgress();
        return 1;
    }
    if (gJob.child > 0)
        kill(gJob.child, SIGTERM);
    LogMessage(kLogAborted, kLevelInfo, session(), "Script Aborted");
    returnStatus(2, "Script aborted", 3053);
    PlgSetState(kDone);
    return 1;
}

/* onKill - the process manager's word to end; from anyone else it is dropped */
int32_t onKill(MsgMessageO* message) {
    if (!MsgIsFrom(message, MsgProcMgrAddress()))
        return 0;
    ModuleTrace(40, 0, TRACE_NORMAL, "Received a termination message");
    return abortJob(message);
}

/* onAbortMessage - only the job manager aborts its job */
int32_t onAbortMessage(MsgMessageO* message) {
    if (gJob.manager == nullptr || (!MsgIsFrom(message, gJob.manager) && !MsgIsFromAChannel(message)))
        return 0;
    ModuleTrace(41, 0, TRACE_NORMAL, "Received an abort Message");
    return abortJob(message);
}

/* onJobMgrAbort - the job manager's abort, taken before the library would end the process at
 * once: the script must get its SIGTERM and the job its status */
int32_t onJobMgrAbort(MsgMessageO* message, void*) {
    if (PlgGetState() == kDone || !onAbortMessage(message))
        return eMsgWaitResultNotHandled;
    return eMsgWaitResultHandled;
}

/* ---- progress mode (interface 9) ---- */

struct Progress {
    MsgAddressO* requester = nullptr; /* one reference */
    MsgAddressO* watched = nullptr;   /* one reference */
    PlgMonitorO* monitor = nullptr;
    TimeOffsetO* interval = nullptr;
    int32_t scriptLabel = -1, elapsedLabel = -1;
    int32_t lowest = 0, highest = 0;
} gProgress;

void sendProgress(void*);

void armProgress() {
    TimrSetAlarmRelative(sendProgress, nullptr, gProgress.interval);
}

/* watchedArea - the watched process's start time and script path */
bool watchedArea(int64_t* start, std::string* path) {
    if (gProgress.monitor == nullptr || PlgMonitorUserAreaSize(gProgress.monitor) < int32_t(kProgressArea))
        return false;
    auto* area = static_cast<const uint8_t*>(PlgMonitorUserAreaAddress(gProgress.monitor));
    uint64_t seconds = 0;
    for (int i = 0; i < 8; ++i)
        seconds |= uint64_t(area[i]) << (8 * i);
    *start = int64_t(seconds);
    const char* text = reinterpret_cast<const char*>(area + 8);
    *path = std::string(text, strnlen(text, kProgressPath - 1));
    return true;
}

void sendProgress(void*) {
    ModuleTrace(60, 0, TRACE_VERBOSE, "ScriptMonitorSendProgress");
    int64_t start = 0;
    std::string path;
    hv::ScopedObject<PlgScreenO> update;
    if (watchedArea(&start, &path) && PlgCreateScreen(update.out(), PLG_SCREEN_UPDATE)) {
        PlgSetScreenItemRange(update.p, gProgress.lowest, gProgress.highest);
        int64_t elapsed = start > 0 ? std::max<int64_t>(0, int64_t(time(nullptr)) - start) : 0;
        char clock[32];
        snprintf(clock, sizeof clock, "%2.2ld:%2.2ld:%2.2ld", long(elapsed / 3600), long(elapsed / 60 % 60),
                 long(elapsed % 60));
        int32_t id = gProgress.elapsedLabel;
        PlgCreateLabel(update.p, &id, 0, clock);
        id = gProgress.scriptLabel;
        PlgCreateLabel(update.p, &id, 0, path.c_str());
        PlgJobMgrSendObject(JMGR_JOB_PROGRESS_UPDATE_MSG, update.p);
    }
    armProgress();
}

/* progressScreen - the first screen: the plug-in's kind and the two labels the updates fill */
bool progressScreen() {
    hv::ScopedObject<PlgScreenO> screen;
    if (!PlgCreateScreen(screen.out(), PLG_SCREEN_DISPLAY))
        return false;
    PlgSetScreenItemRange(screen.p, gProgress.lowest, gProgress.highest);
    ModuleTrace(61, 0, TRACE_NORMAL, "Create plugin progress screen here");
    int32_t layout = -1, id = -1;
    bool made = PlgCreateRowColMgr(screen.p, &layout, 0, 2, 1) &&
                PlgCreateLabel(screen.p, &(id = -1), layout, LocaleGetStaticString("Plugin Type:", 3049)) &&
                PlgCreateLabel(screen.p, &(id = -1), layout, LocaleGetStaticString("Script", 3050)) &&
                PlgCreateLabel(screen.p, &(id = -1), layout, LocaleGetStaticString("Script", 3051)) &&
                PlgCreateLabel(screen.p, &gProgress.scriptLabel, layout, "") &&
                PlgCreateLabel(screen.p, &(id = -1), layout, LocaleGetStaticString("Elapsed Time", 3052)) &&
                PlgCreateLabel(screen.p, &gProgress.elapsedLabel, layout, "");
    return made && PlgJobMgrSendObject(JMGR_JOB_PROGRESS_SCREEN_MSG, screen.p);
}

void startProgress(PmgrTaskExtO* task) {
    auto* watch = static_cast<JobMgrPluginMonitorO*>(task->taskData);
    if (!ObjCheckType(watch, PLUGIN_MONITOR_MAGIC) || !ObjCheckType(watch->watched, MSG_ADDRESS_MAGIC) ||
        !ObjCheckType(task->requester, MSG_ADDRESS_MAGIC)) {
        ModuleTrace(62, 0, TRACE_NORMAL, "Bad object on monitor startup");
        PlgSetState(kError);
        return;
    }
    ModuleTrace(63, 0, TRACE_NORMAL, "Monitor process %s:%ld, id range %ld:%ld, refresh %ld",
                hv::orNull(watch->watched->machineName), long(watch->watched->processId), long(watch->lowest),
                long(watch->highest), long(watch->refresh));
    ObjIncRefCount(task->requester);
    gProgress.requester = task->requester;
    ObjIncRefCount(watch->watched);
    gProgress.watched = watch->watched;
    gProgress.lowest = watch->lowest;
    gProgress.highest = watch->highest;
    ProcInformOnDeath(gProgress.requester);
    ProcInformOnDeath(gProgress.watched);
    int32_t refresh = watch->refresh > 0 ? watch->refresh : 1000;
    TimeCreateOffset(&gProgress.interval, refresh / 1000, refresh % 1000);
    ModuleTrace(64, 0, TRACE_VERBOSE, "Timeout: %ld sec, %ld ms", long(refresh / 1000), long(refresh % 1000));
    PlgSetState(kProgress);
    if (!PlgJobMgrConnect(gProgress.requester))
        return;
    gJob.manager = gProgress.requester;
    ObjIncRefCount(gJob.manager);
    MsgWaitAddHandler(JMGR_ABORT_JOB_MSG, onJobMgrAbort, nullptr);
    gProgress.monitor = PlgMonitorAttach(gProgress.watched);
    if (gProgress.monitor == nullptr)
        return;
    if (!progressScreen()) {
        ModuleTrace(65, 0, TRACE_NORMAL, "Failed to create progress screen");
        LogMessage(100486, kLevelError, session(), "%s", "Failed to create progress screen");
        return;
    }
    armProgress();
}

/* endProgress - the watch is over: the exit status, the end */
void endProgress() {
    if (gJob.child > 0)
        kill(gJob.child, SIGTERM);
    TimrResetAlarm(sendProgress, nullptr);
    returnStatus(2, "Script completed", 3054);
    PlgSetState(kDone);
}

/* onWatchedDied - the watched process's or the requester's end ends the watch */
int32_t onWatchedDied(MsgMessageO* message) {
    auto* died = static_cast<PmgrProcessDiedO*>(message->body);
    if (!ObjCheckType(died, PMGR_PROCESS_DIED_MAGIC) ||
        !MsgNoticeFromEntitledSender(PMGR_PROCESS_DIED_MSG, message->source, died) ||
        !(MsgAddressEqual(died->address, gProgress.watched) ||
          MsgAddressEqual(died->address, gProgress.requester)))
        return 0;
    endProgress();
    return 1;
}

/* ---- state 0: the task ---- */

void prepareProgress() {
    PlgMonitorO* monitor = PlgMonitorAttach(MsgLocalAddress());
    if (monitor == nullptr)
        return;
    if (PlgMonitorUserAreaSize(monitor) >= int32_t(kProgressArea)) {
        gJob.progress = static_cast<uint8_t*>(PlgMonitorUserAreaAddress(monitor));
        memset(gJob.progress, 0, kProgressArea);
        int64_t now = int64_t(time(nullptr));
        for (int i = 0; i < 8; ++i)
            gJob.progress[i] = uint8_t(uint64_t(now) >> (8 * i));
    }
}

bool keepInstance(void* data) {
    if (ObjCheckType(data, JOB_INSTANCE_V2_MAGIC)) {
        auto* v2 = static_cast<JobInstanceV2O*>(data);
        gJob.v2 = true;
        gJob.jobId = v2->jobId;
        gJob.succeeded = v2->flag != 0;
        gJob.client = v2->client != nullptr ? v2->client : "";
        gJob.title = v2->title != nullptr ? v2->title : "";
        if (ObjCheckType(v2->sessionId, OBJ_UNIQUE_MAGIC)) {
            memcpy(gJob.session.bytes, static_cast<ObjUniqueO*>(v2->sessionId)->id, UNIQUE_SIZE);
            gJob.haveSession = true;
        }
        return true;
    }
    if (ObjCheckType(data, JOB_INSTANCE_MAGIC)) {
        auto* v1 = static_cast<JobInstanceO*>(data);
        gJob.jobId = v1->jobId;
        gJob.succeeded = v1->flag != 0;
        if (ObjCheckType(v1->sessionId, OBJ_UNIQUE_MAGIC)) {
            memcpy(gJob.session.bytes, static_cast<ObjUniqueO*>(v1->sessionId)->id, UNIQUE_SIZE);
            gJob.haveSession = true;
        }
        return true;
    }
    return false;
}

int32_t onTask(MsgMessageO* message) {
    ModuleTrace(50, 0, TRACE_NORMAL, "Initializing...");
    auto* task = static_cast<PmgrTaskExtO*>(message->body);
    if (!ObjCheckType(task, PMGR_TASK_EXT_MAGIC) && !ObjCheckType(task, PMGR_TASK_MAGIC)) {
        ModuleTrace(51, 0, TRACE_NORMAL, "Unsupported interface type!");
        PlgSetState(kError);
        return 1;
    }
    LogSetClass("Data Plugin");
    if (ObjCheckType(task->requester, MSG_ADDRESS_MAGIC))
        LogSetAddress(task->requester);
    if (task->interfaceType == PROC_INTERFACE_PROGRESS) {
        TraceToFile("hvplgscript_progress.log");
        startProgress(task);
        return 1;
    }
    if (task->interfaceType != 2 && task->interfaceType != 3) {
        ModuleTrace(52, 0, TRACE_NORMAL, "Unsupported interface type!");
        PlgSetState(kError);
        return 1;
    }
    if (!ObjCheckType(task->requester, MSG_ADDRESS_MAGIC) || !PlgJobMgrConnect(task->requester)) {
        ModuleTrace(53, 0, TRACE_NORMAL, "Failed to connect to Job Manager");
        PlgSetState(kError);
        return 1;
    }
    ObjIncRefCount(task->requester);
    gJob.manager = task->requester;
    MsgWaitAddHandler(JMGR_ABORT_JOB_MSG, onJobMgrAbort, nullptr);
    keepInstance(task->taskData);
    prepareProgress();
    PlgJobMgrSendObject(JMGR_REQUEST_SELECTION_TREE_MSG, nullptr);
    PlgSetState(kNormal);
    return 1;
}

PlgMsgHandlerTable gVirginHandlers[] = {{PMGR_TASK_MSG, onTask}, {0, nullptr}};
PlgMsgHandlerTable gRunHandlers[] = {{JMGR_SELECTION_TREE_MSG, onSelections}, {0, nullptr}};
PlgMsgHandlerTable gIndependent[] = {
    {PMGR_KILL_YOURSELF_MSG, onKill}, {JMGR_ABORT_JOB_MSG, onAbortMessage}, {0, nullptr}};

PlgStateDetailsT gVirgin = {kVirgin, "Virgin", nullptr, gVirginHandlers};
PlgStateDetailsT gNormalState = {kNormal, "Normal", nullptr, gRunHandlers};
PlgMsgHandlerTable gProgressHandlers[] = {{PMGR_PROCESS_DIED_MSG, onWatchedDied}, {0, nullptr}};
PlgStateDetailsT gProgressState = {kProgress, "Normal", nullptr, gProgressHandlers};
PlgStateDetailsT gRunningState = {kRunning, "Running Script", readOutput, gRunHandlers};
PlgStateDetailsT gStatusState = {kGettingStatus, "Getting Child Status", collectStatus, gRunHandlers};
PlgStateDetailsT gErrorState = {kError, "Error", nullptr, nullptr};
PlgStateTable gStates[] = {&gVirgin,       &gNormalState, &gProgressState,
                           &gRunningState, &gStatusState, &gErrorState};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "%s: %s\n", argv[0], "Must be invoked by Halvoren");
        return 1;
    }
    if (!ProcInitializeWithProgress(argv[1], 1, "hvplgscript.log", 0)) {
        fprintf(stderr, "%s: %s\n", argv[0], "Failed to attach to Halvoren kernel\n");
        return 1;
    }
    PlgSetState(kVirgin);
    ModuleTrace(1, 0, TRACE_NORMAL, "Entering state machine (%ld)", long(ProcGetId()));
    PlgGenericLoop(gStates, gIndependent, kDone);
    ModuleTrace(2, 0, TRACE_NORMAL, "Exited from state machine");
    if (gJob.manager != nullptr) {
        MsgWaitRemoveHandler(JMGR_ABORT_JOB_MSG, onJobMgrAbort, nullptr);
        PlgJobMgrDisconnect();
    }
    ProcCleanup(0);
    return 0;
}
