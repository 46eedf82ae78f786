/*
 * NAME
 *      coreplg - the message bodies of the core plug-in ("Core Plugin") that its peers build
 *      or read
 *
 * DESCRIPTION
 *      KIND                                 FORMAT      BODY
 *      CORE_PLG_VALIDATE_PIT                i;          CorePlgValidatePitO (2100)
 *      CORE_FIND_MACHINE_RESULT             b;s;b;      CoreFindMachineResultO (2124)
 *      CORE_CLIENT_LIST_CLIENTS_QUALIFIER   b;o;        CoreClientListQualifierO: the third
 *                                                       field of a list request; true in the
 *                                                       first field keeps the progress text back
 *      CORE_CLIENT_EVENT_DETAILS            s;i;o;      attached to the machine events
 */
#ifndef HV_MESSAGES_COREPLG_H
#define HV_MESSAGES_COREPLG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* CORE_PLG_VALIDATE_PIT "i;" */
typedef struct CorePlgValidatePitO {
    int32_t version; /* i: the GUI's pit version */
} CorePlgValidatePitO;

/* CORE_FIND_MACHINE_RESULT "b;s;b;" */
typedef struct CoreFindMachineResultO {
    int32_t found;  /* b */
    char* name;     /* s */
    int32_t server; /* b: the machine is a server */
} CoreFindMachineResultO;

/* CORE_CLIENT_LIST_CLIENTS_QUALIFIER "b;o;" */
typedef struct CoreClientListQualifierO {
    int32_t quiet; /* b: no "Scanning" progress text */
    void* spare;   /* o */
} CoreClientListQualifierO;

#ifdef __cplusplus
}
#endif

#endif
