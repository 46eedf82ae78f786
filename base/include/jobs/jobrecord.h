/*
 * NAME
 *      jobrecord - job records and job descriptions built from the GUI's backup and restore
 *      forms, with the standard extra plug-ins and phases
 *
 * SYNOPSIS
 *      int32_t GuiConvertGuiBackupJobToJobRecord(JobRecordO** out, BackupArgsO* form, int32_t legacy);
 *      int32_t GuiConvertGuiRestoreJobToJobRecord(JobRecordO** out, RestoreArgsO* form, int32_t legacy);
 *      int32_t GuiConvertGuiBackupJobToJobDescription(JobDescriptionO** out, BackupArgsO* form);
 *      int32_t GuiConvertGuiRestoreJobToJobDescription(JobDescriptionO** out, RestoreArgsO* form);
 *      int32_t JobGetPrimaryPlugin(char** name, int32_t* type, void* selections);
 *      int32_t JobAddVerifyPlugin(ListO* plugins);
 *      int32_t JobAddScriptPlugins(ListO* plugins, AdvOptionsO* options);
 *      int32_t JobAddDuplicationPhase(ListO* phases, AdvOptionsO* options);
 *      int32_t JobMediaInfoCreate(MedMgrWriteMediaReqInfoO** out, BackupTargetO* target);
 *
 * DESCRIPTION
 *      A job record holds one job description; the description lists the phases the job
 *      manager runs, each with its plug-ins in running order. A backup phase runs the
 *      pre-script, the data plug-in, "Verify" and the post-script; a duplication phase
 *      follows the backup phase when the options ask for one.
 *
 *      Ownership: the conversions hand the caller one reference to the new record or
 *      description. The description refers to the form's selection tree, plug-in options
 *      and device tree (new references, not copies); texts are copies. Set names that are
 *      empty texts count as no set.
 *
 *      KIND                         MAGIC       FORMAT                        BODY
 *      JOB_RECORD                   0xca34ee76  i;i;i;s;o;o;o;                JobRecordO
 *      JOB_DESCRIPTION              0xca510b46  i;b;s;s;s;i;s;o;s;z;          JobDescriptionO
 *      PHASE_DESCRIPTION            0xca510b1c  i;z;o;o;i;s;s;s;b;            PhaseDescriptionO
 *      PLUGIN_DESCRIPTION           0xca511276  s;i;o;o;b;b;                  PluginDescriptionO
 *      JOB_SCRIPT_SPEC              0xca62baee  s;s;s;                        JobScriptSpecO
 *      BACKUP_ARGS                  0xca1cda8d  s;s;i;s;s;s;s;o;o;o;o;o;o;    BackupArgsO
 *      BACKUP_SELECTIONS            (assigned)  o;o;                          BackupSelectionsO
 *      RESTORE_ARGS                 0xca1cdadb  s;s;i;s;s;s;o;o;o;o;          RestoreArgsO
 *      RESTORE_SELECTIONS           0xca1cd9f9  i;o;o;o;o;b;i;i;b;            RestoreSelectionsO
 *      BACKUP_TARGET                0xc9b2b8e9  b;o;i;s;s;b;i;b;i;b;b;o;      BackupTargetO
 *      BACKUP_TARGET_MEDIA_TO_EXT   (assigned)  i;o;                          BackupTargetMediaToExtO
 *      BACKUP_TARGET_FORCE_LOCAL_DRIVE (assigned) b;o;                        BackupTargetForceLocalDriveO
 *      MEDMGR_WRITE_MEDIA_REQ_INFO  0xca96dad3  o;i;s;b;i;i;i;b;b;b;i;i;b;    MedMgrWriteMediaReqInfoO
 *      SELECTION_OPTIONS_SET        (assigned)  s;o;                          SelectionOptionsSetO
 *      POLICY_NAME_EXTENSION        (assigned)  s;s;s;o;                      PolicyNameExtensionO
 *      BACKUP_CLIENT_EXTENSION      0xc854bd41  s;o;                          BackupClientExtensionO
 *      BROWSE_BACKUP_INFO           (assigned)  u;s;s;s;o;o;                  BrowseBackupInfoO
 *      BROWSE_BACKUP_INFO_EXT       (assigned)  s;i;o;                        BrowseBackupInfoExtO
 *
 * DIAGNOSTICS
 *      The conversions always produce a description: missing parts are traced and left out
 *      (a placeholder data plug-in, no client, no plug-in name).
 */
#ifndef HV_JOBS_JOBRECORD_H
#define HV_JOBS_JOBRECORD_H

#include <stdint.h>

#include "core/list.h"
#include "core/objbase.h"
#include "core/stnz.h"
#include "core/tree.h"
#include "core/unique.h"
#include "jobs/jobstanza.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { JOB_TYPE_BACKUP = 1, JOB_TYPE_RESTORE = 2 };
enum { JOB_DESCRIPTION_BACKUP = 1007001, JOB_DESCRIPTION_RESTORE = 1007002 };
enum { JOB_PHASE_BACKUP = 1, JOB_PHASE_RESTORE = 2, JOB_PHASE_DUPLICATION = 4 };
enum { JOB_MEDIA_BY_LABEL = 3, JOB_MEDIA_BY_GROUP = 4 };
#define JOB_BACKUP_NODE_TYPE 1008001

typedef struct JobRecordO {
    int32_t jobId;                /* i */
    int32_t type;                 /* i: JOB_TYPE_* */
    int32_t reserved;             /* i: 0 */
    char* title;                  /* s */
    JobDescriptionO* description; /* o */
    void* legacyForm;             /* o: the form with legacy advanced options, when asked for */
    ListO* extensions;            /* o: POLICY_NAME_EXTENSION, ... */
} JobRecordO;

struct JobDescriptionO {
    int32_t kind;       /* i: JOB_DESCRIPTION_* */
    int32_t flag;       /* b: true */
    char* title;        /* s */
    char* client;       /* s: client machine */
    char* plugin;       /* s: primary plug-in name */
    int32_t pluginType; /* i: its node type in the selection tree */
    char* scheduleText; /* s: the schedule's carried text */
    ListO* phases;      /* o: LIST of PHASE_DESCRIPTION */
    char* optionsSet;   /* s: advanced options set, or null when inline */
    StnzT* options;     /* z: "Phase Options", or null with an options set */
};

typedef struct PhaseDescriptionO {
    int32_t kind;       /* i: JOB_PHASE_* */
    StnzT* schedule;    /* z: "Schedule", or null with a schedule set */
    ListO* plugins;     /* o: LIST of PLUGIN_DESCRIPTION in running order; cookie: extensions */
    void* media;        /* o: MEDMGR_WRITE_MEDIA_REQ_INFO, or null */
    int32_t reserved;   /* i: 0 */
    char* selectionSet; /* s */
    char* scheduleSet;  /* s */
    char* targetSet;    /* s */
    int32_t flag;       /* b: true */
} PhaseDescriptionO;

typedef struct PluginDescriptionO {
    char* name;        /* s: null for a placeholder */
    int32_t type;      /* i: node type */
    TreeO* tree;       /* o: selections, script spec or migrate flag at its root */
    void* options;     /* o: the plug-in's options object */
    int32_t main;      /* b: the data plug-in */
    int32_t runsAfter; /* b: runs after the data plug-in (post-script) */
} PluginDescriptionO;

typedef struct JobScriptSpecO {
    char* name;      /* s */
    char* arguments; /* s */
    char* notSet;    /* s: "Not Set" */
} JobScriptSpecO;

typedef struct BackupSelectionsO {
    TreeO* tree; /* o: the selection tree */
    void* other; /* o */
} BackupSelectionsO;

typedef struct BackupTargetO {
    int32_t anyDevice;   /* b */
    TreeO* devices;      /* o: device selection tree */
    int32_t mediaChoice; /* i: JOB_MEDIA_BY_LABEL, JOB_MEDIA_BY_GROUP, ... */
    char* label;         /* s */
    char* group;         /* s */
    int32_t autoLabel;   /* b */
    int32_t reuse;       /* i */
    int32_t minimumSet;  /* b: a minimum space is asked for */
    int32_t minimumMb;   /* i */
    int32_t readOnly;    /* b: read-only on completion */
    int32_t forceFirst;  /* b: force first backup */
    ListO* extensions;   /* o: BACKUP_TARGET_MEDIA_TO_EXT, BACKUP_TARGET_FORCE_LOCAL_DRIVE */
} BackupTargetO;

typedef struct BackupTargetMediaToExtO {
    int32_t value;  /* i */
    void* reserved; /* o */
} BackupTargetMediaToExtO;

typedef struct BackupTargetForceLocalDriveO {
    int32_t force;  /* b */
    void* reserved; /* o */
} BackupTargetForceLocalDriveO;

typedef struct MedMgrWriteMediaReqInfoO {
    TreeO* devices;      /* o: device tree, null for any device; cookie: extensions */
    int32_t mediaChoice; /* i */
    char* labelOrGroup;  /* s */
    int32_t autoLabel;   /* b */
    int32_t reuse;       /* i */
    int32_t minimumMb;   /* i */
    int32_t field7;      /* i: 0 here */
    int32_t readOnly;    /* b */
    int32_t forceFirst;  /* b */
    int32_t field10;     /* b: 0 here */
    int32_t field11;     /* i: 0 here */
    int32_t field12;     /* i: 0 here */
    int32_t forceLocal;  /* b: force local drive */
} MedMgrWriteMediaReqInfoO;

typedef struct SelectionOptionsSetO {
    char* name;     /* s */
    void* reserved; /* o */
} SelectionOptionsSetO;

typedef struct PolicyNameExtensionO {
    char* text1;    /* s: the policy's name */
    char* text2;    /* s */
    char* client;   /* s: the client the policy runs the job for */
    void* reserved; /* o */
} PolicyNameExtensionO;

typedef struct BackupClientExtensionO {
    char* client;   /* s */
    void* reserved; /* o */
} BackupClientExtensionO;

typedef struct BrowseBackupInfoO {
    UniqueT backupId; /* u */
    char* plugin;     /* s: the plug-in that made the backup */
    char* text2;      /* s */
    char* text3;      /* s */
    void* object1;    /* o */
    void* object2;    /* o */
} BrowseBackupInfoO;

/* In the extension list of a backup entry's stream map: what a restore of the latest backup
 * looks for. */
typedef struct BrowseBackupInfoExtO {
    char* backupSet; /* s: the set's name */
    int32_t jobId;   /* i */
    void* spare;     /* o */
} BrowseBackupInfoExtO;

typedef struct BackupArgsO {
    char* title;                   /* s */
    char* server;                  /* s */
    int32_t jobId;                 /* i */
    char* selectionSet;            /* s */
    char* scheduleSet;             /* s */
    char* targetSet;               /* s */
    char* optionsSet;              /* s */
    BackupSelectionsO* selections; /* o */
    void* schedule;                /* o: SCHEDULE_ARGS (or its legacy shape) */
    void* target;                  /* o: BACKUP_TARGET (or its legacy shape) */
    void* options;                 /* o: ADVOPTIONS (or its legacy shape) */
    void* pluginOptions;           /* o */
    ListO* extensions; /* o: SELECTION_OPTIONS_SET, POLICY_NAME_EXTENSION, BACKUP_CLIENT_EXTENSION */
} BackupArgsO;

typedef struct RestoreSelectionsO {
    int32_t viewType;    /* i */
    void* unused1;       /* o */
    TreeO* tree;         /* o: backups to restore */
    TreeO* clients;      /* o: target client tree */
    void* pluginOptions; /* o */
    int32_t unused2;     /* b */
    int32_t unused3;     /* i */
    int32_t unused4;     /* i */
    int32_t unused5;     /* b */
} RestoreSelectionsO;

typedef struct RestoreArgsO {
    char* title;                    /* s */
    char* server;                   /* s */
    int32_t jobId;                  /* i */
    char* selectionSet;             /* s */
    char* scheduleSet;              /* s */
    char* optionsSet;               /* s */
    RestoreSelectionsO* selections; /* o */
    void* schedule;                 /* o: SCHEDULE_ARGS (or its legacy shape) */
    void* options;                  /* o: ADVOPTIONS (or its legacy shape) */
    void* unused;                   /* o */
} RestoreArgsO;

int32_t GuiConvertGuiBackupJobToJobRecord(JobRecordO** out, BackupArgsO* form, int32_t legacy);
int32_t GuiConvertGuiRestoreJobToJobRecord(JobRecordO** out, RestoreArgsO* form, int32_t legacy);
int32_t GuiConvertGuiBackupJobToJobDescription(JobDescriptionO** out, BackupArgsO* form);
int32_t GuiConvertGuiRestoreJobToJobDescription(JobDescriptionO** out, RestoreArgsO* form);
/* name: a new string the caller frees (an old one there is freed); type may be null. */
int32_t JobGetPrimaryPlugin(char** name, int32_t* type, void* selections);
int32_t JobAddVerifyPlugin(ListO* plugins);
int32_t JobAddScriptPlugins(ListO* plugins, AdvOptionsO* options);
int32_t JobAddDuplicationPhase(ListO* phases, AdvOptionsO* options);
int32_t JobMediaInfoCreate(MedMgrWriteMediaReqInfoO** out, BackupTargetO* target);

#ifdef __cplusplus
}
#endif

#endif
