/*
 * NAME
 *      hvndmpdevmgr - the device manager of one tape drive on an NDMP server
 *
 * SYNOPSIS
 *      hvndmpdevmgr [INSTANCE]
 *
 * DESCRIPTION
 *      The device manager (devmgr.h) with the NDMP variant (devmgrndmpvariant.cpp): the SCSI
 *      tape driver reaches the drive through ndmpcam's ScsiOpen and transports, the server's
 *      mover moves the data where the data side can reach it, and a plug-in's NDMP DATA
 *      requests are relayed (devmgrndmpproxy.cpp). The log file is "hvndmpdevmgr%s.log".
 */
#include "core/context.h"
#include "devmgr.h"

int main(int argc, char** argv) {
    ContextInitialize();
    return DevMgrMain(argc, argv);
}
