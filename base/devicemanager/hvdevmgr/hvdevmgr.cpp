/*
 * NAME
 *      hvdevmgr - the device manager of one local drive: the program
 *
 * SYNOPSIS
 *      hvdevmgr [INSTANCE]
 *
 * DESCRIPTION
 *      Started by the process manager for the media manager, which then gives it its drive
 *      in a task. The instance argument, when it is the only one, names the log file
 *      ("hvdevmgr%s.log"); without it the name holds "(null)". Everything it does lives in
 *      the device manager library (devmgr.h).
 */
#include "core/context.h"
#include "devmgr.h"

int main(int argc, char** argv) {
    ContextInitialize();
    return DevMgrMain(argc, argv);
}
