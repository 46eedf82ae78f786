/*
 * NAME
 *      cfgrun - a program run by the configurators and waited for
 *
 * DESCRIPTION
 *      posix_spawn with the caller's environment; EINTR while waiting is waited through.
 */
#include <errno.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>

#include "cfgrun.h"

#include "hv/tracemodule.h"

extern char** environ;

HV_TRACE_MODULE("CFGRUN")

/* ConfigRunProgram - runs the program with its argument and waits for it: its exit status */
extern "C" int ConfigRunProgram(const char* program, const char* argument) {
    char* argv[] = {const_cast<char*>(program), const_cast<char*>(argument), nullptr};
    pid_t pid = 0;
    int rc = strchr(program, '/') != nullptr ? posix_spawn(&pid, program, nullptr, nullptr, argv, environ)
                                             : posix_spawnp(&pid, program, nullptr, nullptr, argv, environ);
    if (rc != 0) {
        ModuleTrace(1, rc, TRACE_ALWAYS, "Cannot run '%s': %s", program, strerror(rc));
        return -1;
    }
    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != pid || !WIFEXITED(status)) {
        ModuleTrace(2, 0, TRACE_ALWAYS, "'%s' did not end normally", program);
        return -1;
    }
    ModuleTrace(3, WEXITSTATUS(status), TRACE_NORMAL, "'%s %s' exited with %d", program,
                argument != nullptr ? argument : "", WEXITSTATUS(status));
    return WEXITSTATUS(status);
}
