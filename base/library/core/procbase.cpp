/*
 * NAME
 *      procbase - the process unit: crash switch
 *
 * DESCRIPTION
 *      States that must not occur call ProcCrash and then go on with their own failure
 *      path. The call ends the process only when the caller forces it or crashing is
 *      switched on for the process. Between the trace line and the signal nothing is
 *      flushed, closed or released, so the ring buffer shows the state as it was.
 */
#include <signal.h>
#include <unistd.h>

#include "core/cfg.h"
#include "core/context.h"
#include "core/procbase.h"
#include "tracemodule.h"

HV_TRACE_MODULE("PROCESS")

namespace {
int32_t gCrashSwitch = 0;
}

extern "C" {

void ProcSetCrash(void) {
    if (ContextHasMultipleContexts())
        return;
    int32_t doCrash = 0;
    CfgGetBoolean(&doCrash, "configure.cfg", "Trace", "Do Crash", 0);
    gCrashSwitch = doCrash != 0 ? 1 : 0;
}

void ProcCrash(int32_t force) {
    if (force == 0 && gCrashSwitch == 0)
        return;
    ModuleTrace(1, 0, TRACE_ALWAYS, "Crash program");
    kill(getpid(), SIGSEGV);
}

} // extern "C"
