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
 *      CORE_VERSION_AND_RELEASE             s;s;s;s;    CoreVersionAndReleaseO (2140)
 *      CORE_SERVER_INFO                     s;s;s;s;s;s;o;  CoreServerInfoO (2179)
 *      CORE_CLIENT_CONFIGURE_SCREEN_REPLY   o;b;o;o;    CoreConfigureScreenReplyO (2158)
 *      CORE_CLIENT_CONFIGURE_REPLY          o;o;        CoreConfigureReplyO (2157, from the GUI)
 *      CORE_CLIENT_CONFIGURE_SAVED_REPLY    b;o;o;      CoreConfigureSavedReplyO (2159)
 *      DYNAMIC_STANZA                       o;s;        DynamicStanzaO: one configuration file
 *                                                       of the configuration screen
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

/* CORE_VERSION_AND_RELEASE "s;s;s;s;" */
typedef struct CoreVersionAndReleaseO {
    char* system;   /* s: operating-system name */
    char* release;  /* s: operating-system release */
    char* product;  /* s: product version line */
    char* hardware; /* s: machine type */
} CoreVersionAndReleaseO;

/* CORE_SERVER_INFO "s;s;s;s;s;s;o;" */
typedef struct CoreServerInfoO {
    char* machine;   /* s */
    char* empty;     /* s: "" */
    char* hosts;     /* s: host names joined by ", " */
    char* addresses; /* s: dotted addresses joined by ", " */
    char* product;   /* s: product version line */
    char* system;    /* s: operating-system version, at most 128 characters */
    void* spare;     /* o: null */
} CoreServerInfoO;

/* CORE_CLIENT_CONFIGURE_SCREEN_REPLY "o;b;o;o;" */
typedef struct CoreConfigureScreenReplyO {
    void* screen; /* o: PLG_SCREEN, null on failure */
    int32_t ok;   /* b */
    void* error;  /* o: OBJ_STRING, null on success */
    void* spare;  /* o: null */
} CoreConfigureScreenReplyO;

/* CORE_CLIENT_CONFIGURE_REPLY "o;o;" */
typedef struct CoreConfigureReplyO {
    void* screen; /* o: the configuration screen with its values */
    void* spare;  /* o */
} CoreConfigureReplyO;

/* CORE_CLIENT_CONFIGURE_SAVED_REPLY "b;o;o;" */
typedef struct CoreConfigureSavedReplyO {
    int32_t read; /* b: the request was read */
    void* error;  /* o: OBJ_STRING of the first failed save, null when all saved */
    void* spare;  /* o: null */
} CoreConfigureSavedReplyO;

/* DYNAMIC_STANZA "o;s;" */
typedef struct DynamicStanzaO {
    void* stanzas; /* o: LIST, the stanzas loaded from the file */
    char* path;    /* s: the file's full path */
} DynamicStanzaO;

#ifdef __cplusplus
}
#endif

#endif
