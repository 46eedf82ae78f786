/*
 * NAME
 *      msgmed - bodies the media manager exchanges with job managers, ASF clients and the
 *      programs that keep backup records
 *
 * DESCRIPTION
 *      Defined once here for hvmedmgr and its peers; every field is written and read by the
 *      object serialiser from the kind's format.
 *
 *      KIND                        FORMAT                          BODY
 *      MEDMGR_MEDIA_ALLOCATION     b;s;o;o;i;i;I;I;I;i;u;u;i;      MedMgrMediaAllocationO
 *      MEDMGR_REQUEST_TIMEOUT      i;o;                            MedMgrRequestTimeoutO
 *      MEDMGR_REQUEST_PRIORITY     i;i;o;                          MedMgrRequestPriorityO
 *      MEDMGR_ASF2_MOUNT_REQUEST   s;s;i;i;s;o;                    MedMgrAsf2MountRequestO
 *      MEDMGR_ASF2_MOUNT_REPLY     s;i;o;                          MedMgrAsf2MountReplyO
 *
 *      An allocation that fails carries FALSE, the error text, the plug-in's address (when
 *      known) and the result code in its last field; the other fields are zero or null.
 *
 *      The bodies of the messages the media manager serves about backup records, segments
 *      and index copies follow: one structure per body kind, member by member in the order
 *      of the kind's field format (objbase.h gives the member types). "context" is an object
 *      the requester puts in its request and gets back unchanged in the reply.
 *
 *      KIND                              FORMAT              MESSAGE
 *      MMGR_BACKUP_ID_REQUEST            i;o;o;              6239
 *      MMGR_BACKUP_ID_RESPONSE           o;o;                6240
 *      MEDMGR_BACKUP_FILE_REQUEST        u;o;                6210
 *      MEDMGR_BACKUP_RECORD_INFO         b;i;s;o;            6211, 6213
 *      MEDMGR_UPDATE_BACKUP_RECORD       u;u;i;i;b;o;i;i;    6232
 *      MEDMGR_BACKUP_RECORD_UPDATED      b;o;                6233
 *      MEDMGR_RETIRE_SESSION             u;u;o;              6260
 *      MEDMGR_SESSION_RETIRED            b;o;                6261
 *      MEDMGR_INCR_INDEX_REQUEST_V2      i;s;b;s;o;o;        6220
 *      MEDMGR_INCR_INDEX_REQUEST         s;i;s;o;            6220 (older form)
 *      MEDMGR_INCR_INDEX_INFO            b;o;s;o;            6221
 *      MMGR_TRUNCATE_STREAM              I;u;o;i;            6241
 *      MMGR_TRUNCATED_STREAM             b;o;                6242
 *      MMGR_REQUEST_SEGMENT_LIST         u;o;                6243
 *      MMGR_SEGMENT_LIST                 o;o;                6244
 *      MEDMGR_GET_SEGMENTS               o;o;                6228
 *      MEDMGR_SEGMENTS                   o;o;                6229
 *      MEDMGR_BACKUPS_USING_TAG          s;s;o;              6234
 *      MEDMGR_BACKUPS_USING_TAG_REPLY    o;o;                6235
 *      MEDMGR_INDEX_WRITTEN              I;u;u;u;i;i;o;i;    6298
 *      MEDMGR_SESSION                    u;o;                (segment list cookie item)
 *      MEDMGR_INDEX_LIFE                 i;o;                (Backup record extension item)
 *      MEDMGR_BACKUP_LIST_REPLY          o;o;                6247
 *      MEDMGR_PLUGIN                     s;i;                (plug-in list entry)
 *      MEDMGR_BACKUP_FILTER              o;s;                (exported record file entry)
 *      MEDMGR_SEGMENT_DATA               b;o;                6205, 6238
 *      MEDMGR_BACKUP_RETIRE              u;o;                6236
 */
#ifndef HV_MESSAGES_MSGMED_H
#define HV_MESSAGES_MSGMED_H

#include <stdint.h>

#include "core/msgbase.h"
#include "core/list.h"
#include "core/objbase.h"
#include "core/unique.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MedMgrMediaAllocationO {
    int32_t success;     /* b */
    char* text;          /* s: the error text of a failure */
    void* device;        /* o */
    MsgAddressO* plugin; /* o: the plug-in's address from the media request */
    int32_t field5;      /* i */
    int32_t field6;      /* i */
    int64_t field7;      /* I */
    int64_t field8;      /* I */
    int64_t field9;      /* I */
    int32_t field10;     /* i */
    UniqueT field11;     /* u */
    UniqueT field12;     /* u */
    int32_t resultCode;  /* i: 0 to 13 */
} MedMgrMediaAllocationO;

typedef struct MedMgrRequestTimeoutO {
    int32_t seconds; /* i: until the request expires; 0 or less never */
    void* spare;     /* o */
} MedMgrRequestTimeoutO;

typedef struct MedMgrRequestPriorityO {
    int32_t priority; /* i: smaller runs first; 0 or less none */
    int32_t field2;   /* i */
    void* spare;      /* o */
} MedMgrRequestPriorityO;

typedef struct MedMgrAsf2MountRequestO {
    char* devicePath; /* s: the drive's device path; empty for any drive */
    char* machine;    /* s: the machine serving the drive */
    int32_t field3;   /* i */
    int32_t mediaBy;  /* i: 1 by barcode, 2 by volume identifier */
    char* mediaName;  /* s: the barcode or volume identifier */
    void* notify;     /* o: MEDMGR_NOTIFY_ORIGIN of a waiting command-line request, or null */
} MedMgrAsf2MountRequestO;

typedef struct MedMgrAsf2MountReplyO {
    char* deviceName; /* s: the drive's device name */
    int32_t code;     /* i: 0 mounted; 1 to 7 why not */
    void* spare;      /* o */
} MedMgrAsf2MountReplyO;
typedef struct MmgrBackupIdRequestO {
    int32_t type;  /* i: 0 same session phase, 1 same job, instance and phase */
    void* id;      /* o: OBJ_UNIQUE */
    void* context; /* o */
} MmgrBackupIdRequestO;

typedef struct MmgrBackupIdResponseO {
    void* backupId; /* o: OBJ_UNIQUE or null */
    void* context;  /* o */
} MmgrBackupIdResponseO;

typedef struct MedMgrBackupFileRequestO {
    UniqueT backupId; /* u */
    void* context;    /* o */
} MedMgrBackupFileRequestO;

typedef struct MedMgrBackupRecordInfoO {
    int32_t success; /* b (found for 6211) */
    int32_t zero;    /* i: 0 */
    char* indexPath; /* s */
    void* object;    /* o: the record as stored (6213) or the context (6211) */
} MedMgrBackupRecordInfoO;

typedef struct MedMgrUpdateBackupRecordO {
    UniqueT backupId;        /* u */
    UniqueT newSessionId;    /* u */
    int32_t retireTime;      /* i */
    int32_t generations;     /* i */
    int32_t migrate;         /* b */
    void* context;           /* o */
    int32_t migrateJobId;    /* i */
    int32_t migrateInstance; /* i */
} MedMgrUpdateBackupRecordO;

/* MEDMGR_BACKUP_RECORD_UPDATED, MEDMGR_SESSION_RETIRED, MMGR_TRUNCATED_STREAM "b;o;" */
typedef struct MedMgrSuccessReplyO {
    int32_t success; /* b */
    void* context;   /* o */
} MedMgrSuccessReplyO;

typedef struct MedMgrRetireSessionO {
    UniqueT backupId;  /* u */
    UniqueT sessionId; /* u */
    void* context;     /* o */
} MedMgrRetireSessionO;

typedef struct MedMgrIncrIndexRequestV2O {
    int32_t jobId;    /* i */
    char* backupSet;  /* s */
    int32_t fullOnly; /* b */
    char* client;     /* s */
    void* context;    /* o */
    void* unused;     /* o */
} MedMgrIncrIndexRequestV2O;

typedef struct MedMgrIncrIndexRequestO {
    char* backupSet;  /* s */
    int32_t fullOnly; /* i */
    char* client;     /* s */
    void* context;    /* o */
} MedMgrIncrIndexRequestO;

typedef struct MedMgrIncrIndexInfoO {
    int32_t found;   /* b */
    void* record;    /* o: MEDMGR_BACKUP_RECORD */
    char* indexPath; /* s */
    void* context;   /* o */
} MedMgrIncrIndexInfoO;

/* MEDMGR_GOT_BACKUP_RECORD "o;o;" (6225): the answer to MEDMGR_GET_BACKUP_RECORD (6224). */
typedef struct MedMgrGotBackupRecordO {
    void* record;    /* o: MEDMGR_BACKUP_RECORD, or null when not found */
    void* requester; /* o: the request's second field, unchanged */
} MedMgrGotBackupRecordO;

typedef struct MmgrTruncateStreamO {
    int64_t position; /* I */
    UniqueT streamId; /* u */
    void* context;    /* o */
    int32_t unused;   /* i */
} MmgrTruncateStreamO;

typedef struct MmgrRequestSegmentListO {
    UniqueT sessionId; /* u */
    void* context;     /* o */
} MmgrRequestSegmentListO;

/* MMGR_SEGMENT_LIST, MEDMGR_BACKUPS_USING_TAG_REPLY, MEDMGR_BACKUP_LIST_REPLY "o;o;" */
typedef struct MedMgrListReplyO {
    ListO* list;   /* o */
    void* context; /* o */
} MedMgrListReplyO;

typedef struct MedMgrGetSegmentsO {
    void* context;  /* o: the asking plug-in's address */
    ListO* entries; /* o: BACKUP_INDEX_STREAM_MAP_ENTRY */
} MedMgrGetSegmentsO;

typedef struct MedMgrSegmentsO {
    void* context;     /* o */
    ListO* segmentIds; /* o: OBJ_UNIQUE */
} MedMgrSegmentsO;

typedef struct MedMgrBackupsUsingTagO {
    char* client;  /* s */
    char* tag;     /* s */
    void* context; /* o */
} MedMgrBackupsUsingTagO;

typedef struct MedMgrIndexWrittenO {
    int64_t size;      /* I */
    UniqueT backupId;  /* u */
    UniqueT mid;       /* u */
    UniqueT sessionId; /* u */
    int32_t position;  /* i */
    int32_t number;    /* i: the index copy's number */
    void* unused1;     /* o */
    int32_t unused2;   /* i */
} MedMgrIndexWrittenO;

typedef struct MedMgrSessionO {
    UniqueT sessionId; /* u */
    void* extension;   /* o */
} MedMgrSessionO;

typedef struct MedMgrIndexLifeO {
    int32_t life;    /* i: when the stored index goes offline; 0 or less never */
    void* extension; /* o */
} MedMgrIndexLifeO;

typedef struct MedMgrPluginO {
    char* name; /* s */
    int32_t id; /* i */
} MedMgrPluginO;

typedef struct MedMgrBackupFilterO {
    void* record;    /* o: the (partial) Backup record */
    char* indexPath; /* s */
} MedMgrBackupFilterO;

/* MEDMGR_SEGMENT_DATA "b;o;" (6205, 6238): a segment written, or a stream that failed. */
typedef struct MedMgrSegmentDataO {
    int32_t success; /* b */
    void* segment;   /* o: MEDMGR_SEGMENT_INFO */
} MedMgrSegmentDataO;

/* MEDMGR_BACKUP_RETIRE "u;o;" (6236): a backup to retire at once. */
typedef struct MedMgrBackupRetireO {
    UniqueT backupId; /* u */
    void* context;    /* o */
} MedMgrBackupRetireO;

/* The query services: filters, lists, retirement, ASF unmount and media usage. */

/* MEDMGR_BACKUP_FILTER_REQUEST "s;o;i;i;i;o;" (6226) */
typedef struct MedMgrBackupFilterRequestO {
    char* path;       /* s: the file to write; under this machine's tmp directory */
    ListO* items;     /* o: client, plug-in / backup set / job name, backup id by the type */
    int32_t type;     /* i: 1, 2 or 3 */
    int32_t dateFrom; /* i */
    int32_t dateTo;   /* i */
    void* context;    /* o */
} MedMgrBackupFilterRequestO;

/* MEDMGR_BACKUP_FILTER_REPLY "s;b;o;" (6227) */
typedef struct MedMgrBackupFilterReplyO {
    char* path;     /* s */
    int32_t result; /* b */
    void* context;  /* o */
} MedMgrBackupFilterReplyO;

/* The filter of the backup, client and plug-in lists. */
typedef struct MedMgrListFilterT {
    int32_t noArchives;     /* b */
    int32_t noFull;         /* b */
    int32_t noIncrementals; /* b */
    int32_t hasBackupSet;   /* b */
    int32_t noBackupSet;    /* b */
} MedMgrListFilterT;

/* MEDMGR_BACKUP_LIST_REQUEST "s;s;s;s;i;i;b;b;b;b;b;o;" (6246) */
typedef struct MedMgrBackupListRequestO {
    char* client;           /* s */
    char* plugin;           /* s */
    char* backupSet;        /* s */
    char* jobName;          /* s */
    int32_t dateFrom;       /* i */
    int32_t dateTo;         /* i */
    MedMgrListFilterT flags; /* b x 5 */
    void* context;          /* o */
} MedMgrBackupListRequestO;

/* MEDMGR_BACKUP_CLIENT_LIST_REQUEST and MEDMGR_BACKUP_PLUGIN_LIST_REQUEST
 * "s;s;s;i;i;b;b;b;b;b;o;" (6248, 6250): the name that is not filtered on is left out; the
 * first field is the plug-in (client list) or the client (plug-in list). */
typedef struct MedMgrNameListRequestO {
    char* name;             /* s */
    char* backupSet;        /* s */
    char* jobName;          /* s */
    int32_t dateFrom;       /* i */
    int32_t dateTo;         /* i */
    MedMgrListFilterT flags; /* b x 5 */
    void* context;          /* o */
} MedMgrNameListRequestO;

/* MEDMGR_BACKUP_RETIRE_REPLY "b;o;" (6237) */
typedef struct MedMgrBackupRetireReplyO {
    int32_t retired; /* b: the backup was found and retired */
    void* context;   /* o */
} MedMgrBackupRetireReplyO;

/* MEDMGR_ASF2_UNMOUNT_REQUEST "s;s;o;" (6284) */
typedef struct MedMgrAsf2UnmountRequestO {
    char* devicePath; /* s */
    char* machine;    /* s */
    void* spare;      /* o */
} MedMgrAsf2UnmountRequestO;

/* MEDMGR_ASF2_UNMOUNT_REPLY "i;o;" (6285): 0 unmounted, 1 no drive named, 2 no such drive,
 * 6 the bay does not hold the ASF lock */
typedef struct MedMgrAsf2UnmountReplyO {
    int32_t code; /* i */
    void* spare;  /* o */
} MedMgrAsf2UnmountReplyO;

/* MEDMGR_USER_SPACE_USED "I;i;i;" (6297 list entry) */
typedef struct MedMgrUserSpaceUsedO {
    int64_t bytes;   /* I */
    int32_t account; /* i */
    int32_t spare;   /* i: 0 */
} MedMgrUserSpaceUsedO;

/* MEDMGR_MEDIA_TARGETS "b;i;o;o;" (6215) */
typedef struct MedMgrMediaTargetsO {
    int32_t success; /* b */
    int32_t spare;   /* i: 0 */
    ListO* labels;   /* o: media labels the user may use */
    ListO* groups;   /* o: media group names the user may use */
} MedMgrMediaTargetsO;

/* The ignored devices of the device configuration (ignoreddevices.cfg), 6274 to 6281: a
 * scanned device list filtered, a device ignored, ignored devices discarded, the list. */

/* MEDMGR_FILTER_DEVICE_LIST_REQUEST "o;o;" (6274) */
typedef struct MedMgrFilterDeviceListRequestO {
    ListO* devices; /* o: LIST of TREE of GUI_TREE_DATA, the scanned devices */
    void* spare;    /* o: not read */
} MedMgrFilterDeviceListRequestO;

/* MEDMGR_FILTER_DEVICE_LIST_REPLY "b;o;o;" (6275) */
typedef struct MedMgrFilterDeviceListReplyO {
    int32_t success; /* b */
    ListO* devices;  /* o: the request's list, filtered */
    void* spare;     /* o */
} MedMgrFilterDeviceListReplyO;

/* MEDMGR_IGNORE_DEVICE_REQUEST "s;s;i;o;o;" (6280) */
typedef struct MedMgrIgnoreDeviceRequestO {
    char* machine;  /* s */
    char* device;   /* s: the device's name as the GUI shows it */
    int32_t type;   /* i: its node type */
    ListO* serials; /* o: LIST of OBJ_STRING, or null */
    void* spare;    /* o: not read */
} MedMgrIgnoreDeviceRequestO;

/* MEDMGR_IGNORE_DEVICE_REPLY "b;o;" and MEDMGR_DISCARD_IGNORED_DEVICES_REPLY "b;o;" (6281
 * both: the GUI answers them with one routine) */
typedef struct MedMgrIgnoreDeviceReplyO {
    int32_t success; /* b */
    void* spare;     /* o */
} MedMgrIgnoreDeviceReplyO;

/* MEDMGR_DISCARD_IGNORED_DEVICES_REQUEST "o;s;i;o;" (6276) */
typedef struct MedMgrDiscardIgnoredDevicesRequestO {
    ListO* devices; /* o: LIST of GUI_TREE_DATA, or null or empty for the machine form */
    char* machine;  /* s: or null */
    int32_t type;   /* i: 0 any */
    void* spare;    /* o: not read */
} MedMgrDiscardIgnoredDevicesRequestO;

/* MEDMGR_IGNORED_DEVICES_LIST_REQUEST "s;i;" (6278) */
typedef struct MedMgrIgnoredDevicesListRequestO {
    char* machine; /* s */
    int32_t type;  /* i: 0 any */
} MedMgrIgnoredDevicesListRequestO;

/* MEDMGR_IGNORED_DEVICES_LIST_REPLY "b;o;o;" (6279) */
typedef struct MedMgrIgnoredDevicesListReplyO {
    int32_t success; /* b */
    ListO* stanzas;  /* o: LIST of OBJ_STANZA */
    void* spare;     /* o */
} MedMgrIgnoredDevicesListReplyO;

#ifdef __cplusplus
}
#endif

#endif
