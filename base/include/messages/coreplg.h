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
 *      CLUSTER_INSTALL_RESULT               b;s;s;o;    ClusterInstallResultO (2174): the
 *                                                       outcome of one package install
 *      CORE_OEM_SPLASH_INFO                 o;o;i;o;o;  CoreOemSplashInfoO (2161)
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

/* CLUSTER_INSTALL_RESULT "b;s;s;o;" */
typedef struct ClusterInstallResultO {
    int32_t installed; /* b */
    char* text;        /* s: the outcome, lines joined by "\n" */
    char* machine;     /* s: the machine that installed (or failed to) */
    void* spare;       /* o: null */
} ClusterInstallResultO;

/* CORE_OEM_SPLASH_INFO "o;o;i;o;o;" */
typedef struct CoreOemSplashInfoO {
    void* image;    /* o: OBJ_DATA_FIELD of the whole splash file, or null */
    void* file;     /* o: OBJ_STRING, oem.cfg [GUI Startup] "splash" ("" when absent) */
    int32_t linger; /* i: seconds the splash stays */
    void* loaded;   /* o: OBJ_BOOLEAN, or null when oem.cfg loaded but no splash was read */
    void* spare;    /* o: null */
} CoreOemSplashInfoO;

#ifdef __cplusplus
}
#endif

#endif
