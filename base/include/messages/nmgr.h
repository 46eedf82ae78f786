/*
 * NAME
 *      messages/nmgr - bodies of the network manager's machine questions and answers
 *
 * DESCRIPTION
 *      The requests other processes send the network manager about the machines it knows,
 *      and its answers, declared once for the network manager and its senders (the device
 *      manager, the core plug-in). They travel as serialised objects, so their layout in
 *      memory is ours; each is declared field by field in the order of its documented
 *      format (objkinds.h holds the kinds).
 *
 *      KIND                            FORMAT          BODY
 *      NMGR_MACHINE_STATUS_REQUEST     i;o;            NmgrMachineStatusRequestO (1306, 1307)
 *      NMGR_MACHINE_STATUS             s;b;i;b;        NmgrMachineStatusO
 *      NMGR_MACHINE_NAME_REQUEST       n32;            NmgrMachineNameRequestO (1309)
 *      NMGR_MACHINE_NAME_RESULT        b;i;s;n32;      NmgrMachineNameResultO (1310)
 *      NMGR_GET_DETAILS_MACHINE        s;              NmgrGetDetailsMachineO (1311)
 *      NMGR_MACHINE_DETAILS            i;b;b;z;        NmgrMachineDetailsO (1312)
 *      NMGR_DETAILS_ALL_MACHINES       b;i;o;          NmgrDetailsAllMachinesO (1314)
 *      NMGR_SET_MACHINE_SECURITY       s;b;            NmgrSetMachineSecurityO (1315)
 */
#ifndef HV_MESSAGES_NMGR_H
#define HV_MESSAGES_NMGR_H

#include <stdint.h>

#include "core/list.h"
#include "core/net.h"
#include "core/stnz.h"

#ifdef __cplusplus
extern "C" {
#endif

/* NMGR_MACHINE_STATUS_REQUEST, "i;o;" (1306 / 1307). */
typedef struct NmgrMachineStatusRequestO {
    int32_t kind;    /* i: the requester's own (the core plug-in's list kind), not read */
    ListO* machines; /* o: list of NMGR_MACHINE_STATUS */
} NmgrMachineStatusRequestO;

/* NMGR_MACHINE_STATUS, "s;b;i;b;". */
typedef struct NmgrMachineStatusO {
    char* name;             /* s */
    int32_t server;         /* b */
    int32_t status;         /* i */
    int32_t securityAccess; /* b */
} NmgrMachineStatusO;

/* NMGR_MACHINE_NAME_REQUEST, "n32;" (1309). */
typedef struct NmgrMachineNameRequestO {
    NetAddressT address; /* n32: the address asked about */
} NmgrMachineNameRequestO;

/* NMGR_MACHINE_NAME_RESULT, "b;i;s;n32;" (1310). */
typedef struct NmgrMachineNameResultO {
    int32_t success;     /* b */
    int32_t reserved;    /* i: 0 */
    char* name;          /* s: on success */
    NetAddressT address; /* n32: the address asked about */
} NmgrMachineNameResultO;

/* NMGR_GET_DETAILS_MACHINE, "s;" (1311). */
typedef struct NmgrGetDetailsMachineO {
    char* name; /* s */
} NmgrGetDetailsMachineO;

/* NMGR_MACHINE_DETAILS, "i;b;b;z;" (1312, and items of 1314). */
typedef struct NmgrMachineDetailsO {
    int32_t status;         /* i */
    int32_t server;         /* b */
    int32_t securityAccess; /* b */
    StnzT* stanza;          /* z: a copy of the machine's stanza */
} NmgrMachineDetailsO;

/* NMGR_DETAILS_ALL_MACHINES, "b;i;o;" (1314). */
typedef struct NmgrDetailsAllMachinesO {
    int32_t success; /* b */
    int32_t remote;  /* i: 1 when the request came from another machine */
    ListO* machines; /* o: list of NMGR_MACHINE_DETAILS */
} NmgrDetailsAllMachinesO;

/* NMGR_SET_MACHINE_SECURITY, "s;b;" (1315). */
typedef struct NmgrSetMachineSecurityO {
    char* name;             /* s */
    int32_t securityAccess; /* b */
} NmgrSetMachineSecurityO;

#ifdef __cplusplus
}
#endif

#endif
