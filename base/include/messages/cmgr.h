/*
 * NAME
 *      messages/cmgr - bodies of the communications manager's messages
 *
 * DESCRIPTION
 *      The records the communications manager writes to other processes, or reads from the
 *      network manager. They travel as serialised objects, so their layout in memory is
 *      ours; each is declared field by field in the order of its documented format
 *      (objkinds.h holds the kinds).
 *
 *      KIND                            FORMAT                          BODY
 *      CMGR_MACHINE_DOWN               s;                              CmgrMachineNameO
 *      NMGR_CONNECTION_DROPPED         s;                              CmgrMachineNameO
 *      NMGR_MACHINE_UP                 s;                              CmgrMachineNameO
 *      NMGR_MACHINE_DOWN               s;                              CmgrMachineNameO
 *      CMGR_PROCESS_UNREACHABLE        o;i;o;                          CmgrProcessUnreachableO
 *      NMGR_MACHINE_UNREACHABLE        i;o;i;o;                        NmgrMachineUnreachableO
 */
#ifndef HV_MESSAGES_CMGR_H
#define HV_MESSAGES_CMGR_H

#include <stdint.h>

#include "core/msgbase.h"

#ifdef __cplusplus
extern "C" {
#endif

/* CMGR_MACHINE_DOWN "s;" (to every process from id 4 on) and NMGR_CONNECTION_DROPPED "s;"
 * (from the network manager): the machine that went away; NMGR_MACHINE_UP and
 * NMGR_MACHINE_DOWN "s;" (from the network manager to the log daemon): the machine that came
 * or went. */
typedef struct CmgrMachineNameO {
    char* machineName; /* s */
} CmgrMachineNameO;

/* CMGR_PROCESS_UNREACHABLE "o;i;o;": to the sender of a message nobody could take. */
typedef struct CmgrProcessUnreachableO {
    MsgAddressO* destination; /* o: where the message was going */
    int32_t type;             /* i: its type */
    void* body;               /* o: its body */
} CmgrProcessUnreachableO;

/* NMGR_MACHINE_UNREACHABLE "i;o;i;o;": from the network manager, a message it could not carry
 * to the machine it was addressed to. */
typedef struct NmgrMachineUnreachableO {
    int32_t reserved;         /* i: always 0 */
    MsgAddressO* destination; /* o: where the message was going */
    int32_t messageType;      /* i: its type */
    void* body;               /* o: its body */
} NmgrMachineUnreachableO;

#ifdef __cplusplus
}
#endif

#endif
