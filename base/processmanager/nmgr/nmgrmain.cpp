/*
 * NAME
 *      hvnmgr - the network manager: carries messages between machines (process id 3)
 *
 * SYNOPSIS
 *      hvnmgr INSTANCE
 *
 * DESCRIPTION
 *      The process manager starts hvnmgr at start of day with the process instance
 *      argument it gives every process; the argument goes unchanged to the process
 *      start-up of the core. Everything else is NmgrMainLoop (nmgr.cpp): the
 *      initialisation, then the loop until PMGR_SHUTDOWN_MSG or PMGR_OK_TO_DIE_MSG. The
 *      clean-up registered by the initialisation (a CLOSE to the other machines, the
 *      sockets closed) runs on every exit through ProcCleanup.
 *
 * DIAGNOSTICS
 *      Exit status 0 after the loop ended; 1 when the process could not join the machine
 *      ("Unable to initialize process") or the initialisation failed ("Failed to initilize
 *      system").
 */
#include <stdio.h>

#include "core/context.h"
#include "core/procbase.h"
#include "nmgr.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("NMGR")

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    const char* instance = argc > 1 ? argv[1] : "";
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TRACE_FILE, "hvnmgr.log", PROC_TAG_ID_TEXT, instance,
                            PROC_TAG_END)) {
        ContextInitialize();
        ModuleTrace(798, 1, TRACE_ALWAYS, "Unable to initialize process");
        return 1;
    }
    if (!NmgrMainLoop()) {
        ModuleTrace(799, 1, TRACE_ALWAYS, "Failed to initilize system");
        ProcCleanup(1);
        return 1;
    }
    ProcCleanup(0);
    return 0;
}
