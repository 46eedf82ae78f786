/*
 * NAME
 *      hvmedmgr - the media manager: the program
 *
 * SYNOPSIS
 *      hvmedmgr INSTANCE
 *
 * DESCRIPTION
 *      Process 4 of every server, started by the process manager at start of day with its
 *      one instance argument. Everything it does lives in the media manager library
 *      (medmgr.h); this file only gives the process its context and its end.
 *
 * DIAGNOSTICS
 *      "hvmedmgr: should only be started by Halvoren" on standard error, and status 1,
 *      when it is started with no argument or with more than one.
 */
#include "core/context.h"
#include "core/procbase.h"
#include "medmgr.h"

int main(int argc, char** argv) {
    ContextInitialize();
    int status = MedMgrMain(argc, argv);
    if (status != 0)
        return status;
    ProcCleanup(0);
    return 0;
}
