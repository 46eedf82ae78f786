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
 *      CORE_CLIENT_EVENT_DETAILS            s;i;o;      CoreClientEventDetailsO: attached to
 *                                                       the machine events
 *      CORE_COMPRESSOR_STARTED              b;i;o;      CoreCompressorStartedO (2166)
 *      CORE_COMPRESS_INDEXES                i;o;o;      CoreCompressIndexesO (2162, 2164)
 *      CORE_COMPRESSED_INDEXES              i;i;o;      CoreCompressedIndexesO (2163, 2165)
 *      CORE_RESTORE_SEARCH                  i;o;s;i;i;i;s;b;b;  CoreRestoreSearchO (2138)
 *      CORE_SEARCH_COMPONENT_DETAILS        i;s;o;      CoreSearchComponentDetailsO: in each
 *                                                       path component of a search match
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

#include "core/list.h"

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

/* CORE_CLIENT_EVENT_DETAILS "s;i;o;": attached to the machine events ("Client Removed"...) */
typedef struct CoreClientEventDetailsO {
    char* client;  /* s */
    int32_t value; /* i: the client's version */
    void* spare;   /* o */
} CoreClientEventDetailsO;

/* CORE_COMPRESSOR_STARTED "b;i;o;" (2166): the compressor is ready. */
typedef struct CoreCompressorStartedO {
    int32_t started; /* b: true */
    int32_t taskId;  /* i: the task's id, unchanged */
    void* unused;    /* o: null */
} CoreCompressorStartedO;

/* CORE_COMPRESS_INDEXES "i;o;o;" (2162, 2164): index files for the compressor. */
typedef struct CoreCompressIndexesO {
    int32_t lNumber;
    ListO* oPaths;
    void* oSpare;
} CoreCompressIndexesO;

/* CORE_COMPRESSED_INDEXES "i;i;o;" (2163, 2165): its answer. */
typedef struct CoreCompressedIndexesO {
    int32_t lNumber;
    int32_t lResult; /* 1 done; uncompress: 2 not enough free disk space; else failed */
    void* oSpare;
} CoreCompressedIndexesO;

/* CORE_RESTORE_SEARCH "i;o;s;i;i;i;s;b;b;" (2138): a restore search from the GUI. */
typedef struct CoreRestoreSearchO {
    int32_t viewKind;   /* i: grouping of the restore view, 1 to 3 */
    void* selection;    /* o: LIST, the selected restore-view path */
    char* server;       /* s: not read */
    int32_t from;       /* i: start of the date range, -1 none */
    int32_t to;         /* i: end of the date range, -1 none */
    int32_t maximum;    /* i: most matches shown; 0 the configured value */
    char* pattern;      /* s */
    int32_t ignoreCase; /* b */
    int32_t regExp;     /* b: a POSIX extended expression, else a wildcard pattern */
} CoreRestoreSearchO;

/* CORE_SEARCH_COMPONENT_DETAILS "i;s;o;": the last field of a match's path components. */
typedef struct CoreSearchComponentDetailsO {
    int32_t encoding;  /* i: the entry's name encoding code; 2 and 3 display as UTF-8 */
    char* displayName; /* s: or null */
    void* unused;      /* o: null */
} CoreSearchComponentDetailsO;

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

/* BITMAP_FILE "o;d;": a device picture for the GUI */
typedef struct BitmapFileO {
    ListO* path;   /* o: the components that named the picture */
    ObjDataT data; /* d: its bytes */
} BitmapFileO;

#ifdef __cplusplus
}
#endif

#endif
