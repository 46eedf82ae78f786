/*
 * NAME
 *      service - start, stop and query the system's service on the local machine
 *
 * DESCRIPTION
 *      Start runs <home>/bin/hvpmgr without arguments and stop runs it with the single
 *      argument "shutdown", each directly as a child process (no command interpreter) that is
 *      waited for. Both report whether the program ran and exited with status 0; callers
 *      still query the state afterwards, as a started process manager may stop at once.
 *
 *      The service runs while another process holds the process manager's pid-file lock.
 */
#include <errno.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/service.h"

#include "core/procstart.h"

#include "core/memory.h"
#include "core/pathwrappers.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("SERVICE")

extern char** environ;

namespace {

/* Runs the process manager program with an optional argument; 1 when it exited with 0. */
int32_t runProcessManager(const char* argument) {
    char* program = PathHomeBuild("bin", "hvpmgr", nullptr);
    if (program == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Cannot build the process manager's path");
        return 0;
    }
    char* argv[3] = {program, const_cast<char*>(argument), nullptr};
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program, nullptr, nullptr, argv, environ);
    if (rc != 0) {
        ModuleTrace(2, rc, TRACE_ALWAYS, "Cannot run %s: %s", program, strerror(rc));
        MemFree(&program);
        return 0;
    }
    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    int32_t result = 0;
    if (waited != pid) {
        ModuleTrace(3, errno, TRACE_ALWAYS, "Lost the process manager program %s: %s", program,
                    strerror(errno));
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        result = 1;
    } else if (WIFEXITED(status)) {
        /* posix_spawn reports a failed exec as exit status 127 of the child. */
        ModuleTrace(4, WEXITSTATUS(status), TRACE_ALWAYS, "%s exited with status %d", program,
                    WEXITSTATUS(status));
    } else {
        ModuleTrace(5, WIFSIGNALED(status) ? WTERMSIG(status) : 0, TRACE_ALWAYS, "%s ended by signal %d",
                    program, WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    }
    MemFree(&program);
    return result;
}

} // namespace

/* ServiceStartHalvoren - run the process manager; 1 when it exited with status 0 */
int32_t ServiceStartHalvoren(void) {
    ModuleTrace(6, 0, TRACE_NORMAL, "Attempting to start Halvoren Services");
    return runProcessManager(nullptr);
}

/* ServiceStopHalvoren - run the process manager with "shutdown"; 1 when it exited with 0 */
int32_t ServiceStopHalvoren(void) {
    ModuleTrace(7, 0, TRACE_NORMAL, "Attempting to stop Halvoren Services");
    return runProcessManager("shutdown");
}

/* ServiceIsHalvorenRunning - whether a process manager holds its pid-file lock */
int32_t ServiceIsHalvorenRunning(void) {
    return ProcPmgrIsRunning(0) ? 1 : 0;
}

/* ServiceQueryHalvoren - 1 running or 2 stopped */
int32_t ServiceQueryHalvoren(int32_t* state) {
    if (state != nullptr)
        *state = ServiceIsHalvorenRunning() ? SERVICE_RUNNING : SERVICE_STOPPED;
    return 1;
}

/* ServiceInstallHalvoren - nothing to install on this system */
int32_t ServiceInstallHalvoren(void) {
    return 1;
}

/* ServiceRemoveHalvoren - nothing to remove on this system */
int32_t ServiceRemoveHalvoren(void) {
    return 1;
}
