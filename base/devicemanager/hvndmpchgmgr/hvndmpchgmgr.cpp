/*
 * NAME
 *      hvndmpchgmgr - the changer manager of one tape library whose robot sits on an NDMP server
 *
 * SYNOPSIS
 *      hvndmpchgmgr [INSTANCE]
 *
 * DESCRIPTION
 *      The changer manager daemon (chgmgr.h) with the NDMP set-up: the SCSI changer driver
 *      reaches the robot through ndmpcam's ScsiOpen and transport, which take the place of
 *      the SCSI library's in this program.
 */
#include "chgmgr.h"

int main(int argc, char** argv) {
    return ChgMgrMain(argc, argv);
}
