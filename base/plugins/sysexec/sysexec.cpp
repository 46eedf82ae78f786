/*
 * NAME
 *      hvsysexec - the system-exec plug-in ("SysExec Plugin"): one program run for another
 *      process, its end reported back
 *
 * SYNOPSIS
 *      hvsysexec INSTANCE        (started by the process manager)
 *
 * DESCRIPTION
 *      Its task is a PLG_SYSEXEC_SPEC (plugin/plgsysexec.h): program, arguments, environment,
 *      output log file, line logging, logging and parent addresses, session, job id, standard
 *      input file, user and group, working directory. The program runs in a child whose
 *      standard output and error are a pipe read here (descriptor 0, non-blocking, 10 seconds
 *      at most per wait), each chunk appended to the output log file and, when asked, logged
 *      line by line. The parent gets one PLG_SYSEXEC_EXIT_MSG {kind, value}: 1 and the exit
 *      status (-1 for an abnormal end), or 3 and the reason it could not run (1 unreadable
 *      task, 2 program not accessible, 3 no pipe, including a pipe whose flags cannot be read
 *      or set, 5 fork failed).
 *
 *      Tasks are taken only from processes of this machine or of a server of the domain:
 *      servers run programs on their clients, and nobody else chooses what runs here. With
 *      a user the child takes that user's own groups (initgroups) before its group and user
 *      ids, so none of this plug-in's supplementary groups stay with the program.
 *
 *      States: 0 "Virgin", 1 "Normal", 2 "Running Program", 3 "Getting Child Status",
 *      4 "Error"; the loop ends in state 5.
 *
 * DIAGNOSTICS
 *      Traced under "SYSEXEC" into hvsysexec<INSTANCE>.log. A failure in the child after the
 *      fork (user, group, working directory, standard input, exec) shows as exit status 255.
 */
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/file.h"
#include "core/list.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/machinfo.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"
#include "outlines.h"
#include "plugin/plgjobmgr.h"
#include "plugin/plgloop.h"
#include "plugin/plgsysexec.h"

HV_TRACE_MODULE("SYSEXEC")

namespace {

enum State { kVirgin = 0, kNormal = 1, kRunning = 2, kGettingStatus = 3, kError = 4, kDone = 5 };

enum LogId : int32_t {
    kLogExitStatus = 100493,
    kLogAbnormal = 100494,
    kLogAborted = 100500,
    kLogNotAccessible = 100496,
    kLogForkFailed = 100480,
    kLogPipe = 100495,
};
constexpr int32_t kLevelInfo = 32;
constexpr int32_t kLevelLine = 48;
constexpr int32_t kLevelError = 96;

struct Run {
    PlgSysExecSpecO* spec = nullptr; /* one reference */
    MsgAddressO* parent = nullptr;   /* where the result goes */
    UniqueT session{};
    pid_t child = 0;
} gRun;

volatile sig_atomic_t gChildExited = 0;

void onSigChld(int) {
    gChildExited = 1;
}

void result(int32_t kind, int32_t value) {
    hv::ScopedObject<PlgSysExecExitO> body;
    if (gRun.parent == nullptr || !ObjCreate(body.out(), PlgSysExecExitO, PLG_SYSEXEC_EXIT_MAGIC,
                                             PLG_SYSEXEC_EXIT_FORMAT, MemGetDefaultPoolId()))
        return;
    body.p->kind = kind;
    body.p->value = value;
    MsgSendObject(gRun.parent, PLG_SYSEXEC_EXIT_MSG, body.p);
    ModuleTrace(1, 0, TRACE_NORMAL, "Sent results to parent process");
}

void fail(int32_t kind, int32_t value) {
    result(kind, value);
    PlgSetState(kDone);
}

/* text - an argument or environment item's value as text, or null */
bool text(void* item, std::string& out) {
    if (ObjCheckType(item, OBJ_STRING_MAGIC) && ObjGetString(item) != nullptr) {
        out = ObjGetString(item);
        return true;
    }
    if (ObjCheckType(item, OBJ_INTEGER_MAGIC)) {
        out = std::to_string(ObjGetInteger(item));
        return true;
    }
    return false;
}

/* entitled - the task came through this machine's process manager from a process of this
 * machine or of a server of the domain */
bool entitled(MsgMessageO* message, MsgAddressO* requester) {
    if (MsgIsFromLocalMachine(message) != 1 || !ObjCheckType(requester, MSG_ADDRESS_MAGIC))
        return false;
    if (MsgIsLocalMachine(requester) == 1)
        return true;
    int32_t server = 0;
    return requester->machineName != nullptr && MachInfoIsHVServer(&server, requester->machineName) && server;
}

/* ---- the child ---- */

void childEnvironment(const PlgSysExecSpecO* spec) {
    setenv("HV_JOBID", std::to_string(spec->jobId).c_str(), 1);
    if (ObjCheckType(spec->requester, MSG_ADDRESS_MAGIC)) {
        setenv("HV_PARENT_MACHINE", hv::orNull(spec->requester->machineName), 1);
        setenv("HV_PARENT_PROCID", std::to_string(spec->requester->processId).c_str(), 1);
    }
    if (ObjCheckType(spec->logAddress, MSG_ADDRESS_MAGIC)) {
        setenv("HV_LOGGING_MACHINE", hv::orNull(spec->logAddress->machineName), 1);
        setenv("HV_LOGGING_PROCID", std::to_string(spec->logAddress->processId).c_str(), 1);
    }
    ListO* env = spec->environment;
    for (ListNodeO* n = ObjCheckType(env, LIST_MAGIC) ? env->first : nullptr; n != nullptr; n = n->next) {
        std::string item;
        if (!text(n->item, item))
            continue;
        size_t equals = item.find('=');
        if (equals == std::string::npos || equals == 0)
            continue;
        std::string name = item.substr(0, equals), value = item.substr(equals + 1);
        ModuleTrace(40, 0, TRACE_VERBOSE, "Env '%s' = '%s'", name.c_str(), value.c_str());
        setenv(name.c_str(), value.c_str(), 1);
    }
}

/* becomeUser - the user's own groups, then the group and the user; false when any fails */
bool becomeUser(const char* user, const char* group) {
    struct passwd* pw = getpwnam(user);
    if (pw == nullptr) {
        ModuleTrace(41, 0, TRACE_NORMAL, "Unknown user '%s'", user);
        return false;
    }
    gid_t gid = pw->pw_gid;
    if (group != nullptr) {
        struct group* gr = getgrnam(group);
        if (gr == nullptr) {
            ModuleTrace(42, 0, TRACE_NORMAL, "Unknown group '%s'", group);
            return false;
        }
        gid = gr->gr_gid;
    }
    if (initgroups(user, gid) != 0 || setgid(gid) != 0 || setuid(pw->pw_uid) != 0) {
        ModuleTrace(43, 0, TRACE_NORMAL, "Failed to become user '%s' (%s)", user, strerror(errno));
        return false;
    }
    return true;
}

[[noreturn]] void runChild(const PlgSysExecSpecO* spec, int pipes[2]) {
    ModuleTrace(44, 0, TRACE_VERBOSE, "CHILD SIDE OF FORK");
    close(pipes[0]);
    close(0);
    if (spec->inputFile != nullptr) {
        struct stat st {};
        if (stat(spec->inputFile, &st) == 0)
            ModuleTrace(45, 0, TRACE_VERBOSE, "Input file '%ld' bytes", long(st.st_size));
        else
            ModuleTrace(46, 0, TRACE_VERBOSE, "Failed to get size of input file");
        int fd = open(spec->inputFile, O_RDONLY);
        if (fd != 0) {
            ModuleTrace(47, 0, TRACE_NORMAL, "Failed to open stdin (%s)", strerror(errno));
            _exit(-1);
        }
        ModuleTrace(48, 0, TRACE_VERBOSE, "Opened stdin = '%d'", fd);
    }
    dup2(pipes[1], 1);
    dup2(pipes[1], 2);
    if (pipes[1] > 2)
        close(pipes[1]);
    signal(SIGPIPE, SIG_DFL);
    signal(SIGCHLD, SIG_DFL);
    childEnvironment(spec);
    std::vector<std::string> words{spec->program};
    ListO* args = spec->arguments;
    for (ListNodeO* n = ObjCheckType(args, LIST_MAGIC) ? args->first : nullptr; n != nullptr; n = n->next) {
        std::string word;
        if (text(n->item, word)) {
            ModuleTrace(49, 0, TRACE_VERBOSE, "argv[%ld] = '%s'", long(words.size()), word.c_str());
            words.push_back(word);
        }
    }
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    if (spec->user != nullptr && !becomeUser(spec->user, spec->group))
        _exit(-1);
    if (spec->directory != nullptr) {
        ModuleTrace(50, 0, TRACE_VERBOSE, "Changing work dir to '%s'", spec->directory);
        if (chdir(spec->directory) != 0) {
            ModuleTrace(51, 0, TRACE_NORMAL, "Failed to set workdir");
            _exit(-1);
        }
    }
    ModuleTrace(52, 0, TRACE_VERBOSE, "About to exec program");
    execvp(spec->program, argv.data());
    ModuleTrace(53, 0, TRACE_NORMAL, "Returned from execvp");
    _exit(-1);
}

/* ---- state 0: the task, and the start of the program ---- */

void runProgram() {
    PlgSysExecSpecO* spec = gRun.spec;
    ModuleTrace(10, 0, TRACE_NORMAL, "PlgSysExecRunProgram");
    if (!FileHaveAccess(spec->program, FILE_ACCESS_EXECUTE)) {
        ModuleTrace(11, 0, TRACE_NORMAL, "Unable to access '%s'", spec->program);
        LogMessage(kLogNotAccessible, kLevelError, &gRun.session, "Unable to access program '%s'",
                   spec->program);
        fail(PLG_SYSEXEC_NOT_RUN, PLG_SYSEXEC_NOT_ACCESSIBLE);
        return;
    }
    int pipes[2];
    if (pipe(pipes) != 0) {
        fail(PLG_SYSEXEC_NOT_RUN, PLG_SYSEXEC_NO_PIPE);
        return;
    }
    int flags;
    while ((flags = fcntl(pipes[0], F_GETFL)) < 0 && errno == EINTR) {
    }
    int set = -1;
    if (flags < 0)
        ModuleTrace(12, 0, TRACE_NORMAL, "Failed to get input pipe flags: %s", strerror(errno));
    else
        while ((set = fcntl(pipes[0], F_SETFL, flags | O_NONBLOCK)) < 0 && errno == EINTR) {
        }
    if (flags >= 0 && set < 0)
        ModuleTrace(13, 0, TRACE_NORMAL, "Failed to set input pipe non-blocking: %s", strerror(errno));
    if (set < 0) {
        /* The parent learns of it as of a pipe that could not be made, rather than not at all. */
        LogMessage(kLogPipe, kLevelError, &gRun.session, "Failed to open pipe");
        close(pipes[0]);
        close(pipes[1]);
        fail(PLG_SYSEXEC_NOT_RUN, PLG_SYSEXEC_NO_PIPE);
        return;
    }
    struct sigaction child {};
    child.sa_handler = onSigChld;
    sigemptyset(&child.sa_mask);
    sigaction(SIGCHLD, &child, nullptr);
    signal(SIGPIPE, SIG_IGN);
    PlgSetState(kRunning);
    ModuleTrace(14, 0, TRACE_NORMAL, "About to fork");
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        close(pipes[0]);
        close(pipes[1]);
        LogMessage(kLogForkFailed, kLevelError, &gRun.session, "Fork failed");
        fail(PLG_SYSEXEC_NOT_RUN, PLG_SYSEXEC_FORK_FAILED);
        return;
    }
    if (pid == 0)
        runChild(spec, pipes);
    ModuleTrace(15, 0, TRACE_NORMAL, "Forked");
    ModuleTrace(16, 0, TRACE_VERBOSE, "PARENT SIDE OF FORK");
    gRun.child = pid;
    close(pipes[1]);
    dup2(pipes[0], 0);
    if (pipes[0] != 0)
        close(pipes[0]);
}

void traceSpec(const PlgSysExecSpecO* spec) {
    int32_t arguments = 0, variables = 0;
    if (ObjCheckType(spec->arguments, LIST_MAGIC))
        ListGetItemCount(spec->arguments, &arguments);
    if (ObjCheckType(spec->environment, LIST_MAGIC))
        ListGetItemCount(spec->environment, &variables);
    ModuleTrace(20, 0, TRACE_NORMAL, "SysExec - going to launch '%s'", hv::orNull(spec->program));
    ModuleTrace(21, 0, TRACE_NORMAL, "%ld user parameters", long(arguments));
    ModuleTrace(22, 0, TRACE_NORMAL, "%ld env vars", long(variables));
    ModuleTrace(23, 0, TRACE_NORMAL, "Log file = '%s'", hv::orNull(spec->outputFile));
    ModuleTrace(24, 0, TRACE_NORMAL, "Job Id = '%ld'", long(spec->jobId));
    ModuleTrace(25, 0, TRACE_NORMAL, "stdin redirected from '%s'", hv::orNull(spec->inputFile));
    ModuleTrace(26, 0, TRACE_NORMAL, "Run as user '%s'", hv::orNull(spec->user));
    ModuleTrace(27, 0, TRACE_NORMAL, "Qualifier '%s'", hv::orNull(spec->group));
    ModuleTrace(28, 0, TRACE_NORMAL, "WorkDir '%s'", hv::orNull(spec->directory));
}

int32_t onTask(MsgMessageO* message) {
    ModuleTrace(30, 0, TRACE_NORMAL, "Initializing...");
    auto* task = static_cast<PmgrTaskExtO*>(message->body);
    bool known = ObjCheckType(task, PMGR_TASK_EXT_MAGIC) || ObjCheckType(task, PMGR_TASK_MAGIC);
    if (known && !entitled(message, task->requester)) {
        ModuleTrace(31, 0, TRACE_ALWAYS, "Task from %s refused: not this machine nor one of its servers",
                    ObjCheckType(task->requester, MSG_ADDRESS_MAGIC)
                        ? hv::orNull(task->requester->machineName)
                        : "(none)");
        PlgSetState(kDone);
        return 1;
    }
    auto* spec = known ? static_cast<PlgSysExecSpecO*>(task->taskData) : nullptr;
    if (!ObjCheckType(spec, PLG_SYSEXEC_SPEC_MAGIC) || spec->program == nullptr) {
        ModuleTrace(32, 0, TRACE_NORMAL, "Corrupt task message!");
        if (known && ObjCheckType(task->requester, MSG_ADDRESS_MAGIC)) {
            ObjIncRefCount(task->requester);
            gRun.parent = task->requester;
        }
        fail(PLG_SYSEXEC_NOT_RUN, PLG_SYSEXEC_MALFORMED_TASK);
        return 1;
    }
    ModuleTrace(33, 0, TRACE_NORMAL, "Got task object");
    ObjIncRefCount(spec);
    gRun.spec = spec;
    gRun.session = spec->unique;
    MsgAddressO* parent =
        ObjCheckType(spec->requester, MSG_ADDRESS_MAGIC) ? spec->requester : task->requester;
    ObjIncRefCount(parent);
    gRun.parent = parent;
    traceSpec(spec);
    if (ObjCheckType(spec->logAddress, MSG_ADDRESS_MAGIC)) {
        LogSetClass("Data Plugin");
        LogSetAddress(spec->logAddress);
        ModuleTrace(34, 0, TRACE_NORMAL, "Set logging address");
    }
    runProgram();
    return 1;
}

/* ---- state 2: the program's output ---- */

void appendToOutputFile(const char* bytes, size_t n) {
    const char* file = gRun.spec->outputFile;
    if (file == nullptr)
        return;
    int fd = open(file, O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0) {
        ModuleTrace(60, 0, TRACE_NORMAL, "Failed to open output file");
        return;
    }
    for (size_t done = 0; done < n;) {
        ssize_t w = write(fd, bytes + done, n - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            break;
        done += size_t(w);
    }
    close(fd);
}

OutLines gLines(
    [](int32_t id, const char* text) {
        if (gRun.spec->logOutput)
            LogMessage(id, kLevelLine, &gRun.session, id == kLogOutputCut ? "%s..." : "%s", text);
    },
    appendToOutputFile);

void readOutput() {
    ModuleTrace(61, 0, TRACE_VERBOSE, "Waiting for ouput from process");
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
        ModuleTrace(62, 0, TRACE_NORMAL, "Error from select: %s", strerror(errno));
        PlgSetState(kGettingStatus);
        return;
    }
    if (ready == 0)
        ModuleTrace(63, 0, TRACE_VERBOSE, "Timeout on data from process; check for messages");
    /* After a time-out the read returns at once: nothing is lost by trying. */
    OutLines::Read r = gLines.ReadAvailable();
    if (r == OutLines::Read::Failed)
        ModuleTrace(64, 0, TRACE_NORMAL, "Failed to read (%s)", strerror(gLines.error));
    if (r != OutLines::Read::More)
        PlgSetState(kGettingStatus);
    else if (ready > 0 && FD_ISSET(0, &broken)) {
        ModuleTrace(65, 0, TRACE_NORMAL, "File descriptor 0 was closed");
        PlgSetState(kGettingStatus);
    }
}

/* ---- state 3: the program's status ---- */

void collectStatus() {
    int status = 0;
    pid_t got = 0;
    if (gChildExited || (got = waitpid(gRun.child, &status, WNOHANG)) == gRun.child) {
        ModuleTrace(70, 0, TRACE_NORMAL, "Get child return status");
        if (got != gRun.child)
            while ((got = waitpid(gRun.child, &status, 0)) < 0 && errno == EINTR) {
            }
        gRun.child = 0;
        if (got > 0 && WIFEXITED(status)) {
            LogMessage(kLogExitStatus, kLevelLine, &gRun.session, "Program finished with exit status of %d",
                       WEXITSTATUS(status));
            fail(PLG_SYSEXEC_ENDED, WEXITSTATUS(status));
        } else {
            LogMessage(kLogAbnormal, kLevelLine, &gRun.session, "Program finished abnormally");
            fail(PLG_SYSEXEC_ENDED, -1);
        }
        return;
    }
    struct timespec nap {
        10, 0
    };
    nanosleep(&nap, nullptr); /* SIGCHLD ends it early */
}

/* ---- abort ---- */

void abortRun() {
    if (gRun.child > 0)
        kill(gRun.child, SIGTERM);
    LogMessage(kLogAborted, kLevelInfo, &gRun.session, "Program Aborted");
    /* Through the framework's job-manager side; without a job manager's channel it goes nowhere,
     * and the parent learns of the end from the plug-in's death. */
    PlgJobMgrReturnExitStatus(2, LocaleGetStaticString("Program Aborted", 3064));
    PlgSetState(kDone);
}

int32_t onKill(MsgMessageO* message) {
    if (!MsgIsFrom(message, MsgProcMgrAddress()))
        return 0;
    ModuleTrace(80, 0, TRACE_NORMAL, "Received a termination message");
    abortRun();
    return 1;
}

/* onAbort - only the process the program runs for may abort it */
int32_t onAbort(MsgMessageO* message) {
    if (gRun.parent == nullptr || !MsgIsFrom(message, gRun.parent))
        return 0;
    ModuleTrace(81, 0, TRACE_NORMAL, "Received an abort Message");
    abortRun();
    return 1;
}

PlgMsgHandlerTable gVirginHandlers[] = {{PMGR_TASK_MSG, onTask}, {0, nullptr}};
PlgMsgHandlerTable gIndependent[] = {
    {PMGR_KILL_YOURSELF_MSG, onKill}, {JMGR_ABORT_JOB_MSG, onAbort}, {0, nullptr}};

PlgStateDetailsT gVirgin = {kVirgin, "Virgin", nullptr, gVirginHandlers};
PlgStateDetailsT gNormalState = {kNormal, "Normal", nullptr, nullptr};
PlgStateDetailsT gRunningState = {kRunning, "Running Program", readOutput, nullptr};
PlgStateDetailsT gStatusState = {kGettingStatus, "Getting Child Status", collectStatus, nullptr};
PlgStateDetailsT gErrorState = {kError, "Error", nullptr, nullptr};
PlgStateTable gStates[] = {&gVirgin, &gNormalState, &gRunningState, &gStatusState, &gErrorState};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "%s: %s\n", argv[0], "Must be invoked by Halvoren");
        return 1;
    }
    char logName[80];
    snprintf(logName, sizeof logName, "hvsysexec%s.log", argv[1]);
    if (!ProcInitializeWithTrace(argv[1], 1, logName, 0)) {
        fprintf(stderr, "%s: %s\n", argv[0], "Failed to attach to Halvoren kernel");
        return 1;
    }
    PlgSetState(kVirgin);
    ModuleTrace(2, 0, TRACE_NORMAL, "Entering state machine (%ld)", long(ProcGetId()));
    PlgGenericLoop(gStates, gIndependent, kDone);
    ModuleTrace(3, 0, TRACE_NORMAL, "Exited from state machine");
    ObjRelease(&gRun.spec);
    ObjRelease(&gRun.parent);
    ProcCleanup(0);
    return 0;
}
