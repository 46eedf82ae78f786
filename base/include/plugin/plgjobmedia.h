/*
 * NAME
 *      plgjobmedia - the plug-in's requests to its job manager for media, indexes,
 *      backup ids and backup records
 *
 * SYNOPSIS
 *      int32_t PlgJobMgrMediaRequest(const UniqueT* streamId, int64_t start, int64_t end, int64_t space,
 *                                    int32_t write, int32_t value, const UniqueT* backupId, int32_t flag,
 *                                    ListO* options);
 *      int32_t PlgJobMgrWaitForSegment(void* stream);
 *      int32_t PlgJobMgrTruncateStream(const UniqueT* streamId, int64_t length);
 *      int32_t PlgJobMgrStoreIndex(BackupIndexO* index, const char* text, void* object, int32_t flag);
 *      int32_t BackupIndexXferRequest(void** out, const UniqueT* backupId, const char* path, ...);
 *      ... and the further requests below.
 *
 * DESCRIPTION
 *      Every request goes over the command channel of plgjobmgr and, where it waits, waits
 *      without time-out for one answer type from it; 1 is success, 0 anything else. The
 *      caller owns what it passes in; places receive one new reference. Requests that make
 *      the job manager read or write a local index file allow that file for transfer first
 *      and allow the command channel as a transfer peer: the job manager moves the file
 *      through the file-transfer handlers while the plug-in waits. The peer allowance is
 *      withdrawn afterwards, except after PlgJobMgrAddBackupRecord.
 *
 *      PlgJobMgrWaitForSegment takes a backup stream: an object whose first two fields are
 *      the backup id and the stream id (32-byte uniques).
 *
 *      KIND (object-kind field formats)        FORMAT
 *      JMGR_MEDIA_REQUEST                      I;I;I;u;u;i;i;b;o;  start, end (0: none), space,
 *                                                                  stream, backup, write, value, flag,
 * options JMGR_INFORM_ON_SEGMENT                  u;u;          stream id, backup id JMGR_TRUNCATE_STREAM
 * I;u;          new length, stream id JMGR_STORE_INDEX                        s;s;o;o;u;o;b;  path, text,
 * stream map, object, index id, -, flag JMGR_ADD_BACKUP_RECORD_REQUEST          o;o;o;o;      record,
 * store-index, -, - JMGR_INDEX_WRITTEN                      I;u;i;o;o;o;  size, backup id, segment, device
 * manager, -, - JMGR_INCR_INDEX_REQUEST                 s;b;o; JMGR_INCR_INFO_REQUEST i;s;b;s;o;o;
 *      BACKUP_INDEX_XFER_REQUEST               u;s;b;o;o;b;b;
 *      JMGR_BACKUP_ID_REQUEST                  i;o;          mode (0 by job phase, 1 by job id), OBJ_UNIQUE
 *      MEDMGR_GET_BACKUP_RECORD                o;o;
 *      JMGR_UPDATE_BACKUP_RECORD_WITH_REPLY    u;o;
 *      JMGR_UPDATE_BACKUP_RECORD               u;i;i;b;      backup id, retire time, generations, migrate
 *      JMGR_RETIRE_SESSION                     u;u;
 *      JMGR_RETIRE_BACKUP                      u;
 *      JMGR_RESULT                             b;s;o;        received
 *      BACKUP_INDEX_XFER_RESPONSE              b;s;o;o;      received
 *      JMGR_RETIRE_INFO                        b;o;o;o;      received; second field MEDMGR_RETIRE_INFO
 *      MEDMGR_RETIRE_INFO                      u;i;i;        id, generations, retire time
 *      JMGR_INCR_INFO_REPLY                    b;o;o;        received
 *      JMGR_INDEX_DETAILS                      b;s;i;        received
 *
 * DIAGNOSTICS
 *      An index that fails validation is logged as 100566 (level 112) under the job's
 *      session and never offered; a received index encrypted under another pass phrase is
 *      logged as 100113 (level 96). Failures of sending and waiting are traced at ALWAYS.
 */
#ifndef HV_PLUGIN_PLGJOBMEDIA_H
#define HV_PLUGIN_PLGJOBMEDIA_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "core/unique.h"
#include "devices/medmgrdatabase.h"
#include "plugin/backindx.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct JmgrMediaRequestO {
    int64_t start;    /* I */
    int64_t end;      /* I: 0 when none */
    int64_t space;    /* I: 0 when none */
    UniqueT streamId; /* u */
    UniqueT backupId; /* u */
    int32_t write;    /* i: 1 backup, 0 read */
    int32_t value;    /* i: the caller's */
    int32_t flag;     /* b: the caller's */
    ListO* options;   /* o */
} JmgrMediaRequestO;

typedef struct JmgrMediaAllocationO {
    MsgAddressO* devMgr;     /* o: the device manager that owns the allocated drive */
    char* text;              /* s */
    int32_t filePosition;    /* i */
    int32_t format;          /* i: media format code */
    int64_t segmentLength;   /* I */
    int64_t segmentStart;    /* I */
    int64_t reallocOverhead; /* I */
    UniqueT id;              /* u */
} JmgrMediaAllocationO;

typedef struct JmgrInformOnSegmentO {
    UniqueT streamId; /* u */
    UniqueT backupId; /* u */
} JmgrInformOnSegmentO;

typedef struct JmgrTruncateStreamO {
    int64_t length;   /* I */
    UniqueT streamId; /* u */
} JmgrTruncateStreamO;

typedef struct JmgrStoreIndexO {
    char* path;      /* s */
    char* text;      /* s */
    ListO* map;      /* o */
    void* object;    /* o */
    UniqueT indexId; /* u */
    void* empty;     /* o */
    int32_t flag;    /* b */
} JmgrStoreIndexO;

typedef struct JmgrAddBackupRecordRequestO {
    void* record;          /* o: MEDMGR_BACKUP_RECORD */
    JmgrStoreIndexO* info; /* o */
    void* first;           /* o */
    void* second;          /* o */
} JmgrAddBackupRecordRequestO;

typedef struct JmgrIndexWrittenO {
    int64_t size;        /* I */
    UniqueT backupId;    /* u */
    int32_t segment;     /* i */
    MsgAddressO* devMgr; /* o */
    void* first;         /* o */
    void* second;        /* o */
} JmgrIndexWrittenO;

typedef struct JmgrIncrIndexRequestO {
    char* path;   /* s */
    int32_t flag; /* b */
    void* empty;  /* o */
} JmgrIncrIndexRequestO;

typedef struct JmgrIncrInfoRequestO {
    int32_t selector; /* i */
    char* text;       /* s */
    int32_t flag;     /* b */
    char* second;     /* s */
    void* first;      /* o */
    void* other;      /* o */
} JmgrIncrInfoRequestO;

typedef struct BackupIndexXferRequestO {
    UniqueT backupId; /* u */
    char* path;       /* s */
    int32_t flag;     /* b */
    void* first;      /* o */
    void* second;     /* o */
    int32_t flag2;    /* b */
    int32_t flag3;    /* b */
} BackupIndexXferRequestO;

typedef struct JmgrBackupIdRequestO {
    int32_t mode; /* i */
    void* id;     /* o: OBJ_UNIQUE */
} JmgrBackupIdRequestO;

typedef struct MedMgrGetBackupRecordO {
    void* id;    /* o: OBJ_UNIQUE */
    void* empty; /* o */
} MedMgrGetBackupRecordO;

typedef struct JmgrUpdateBackupRecordWithReplyO {
    UniqueT backupId; /* u */
    void* empty;      /* o */
} JmgrUpdateBackupRecordWithReplyO;

typedef struct JmgrUpdateBackupRecordO {
    UniqueT backupId;    /* u */
    int32_t retireTime;  /* i */
    int32_t generations; /* i */
    int32_t migrate;     /* b: always 0 */
} JmgrUpdateBackupRecordO;

typedef struct JmgrRetireSessionO {
    UniqueT first;  /* u */
    UniqueT second; /* u */
} JmgrRetireSessionO;

typedef struct JmgrRetireBackupO {
    UniqueT backupId; /* u */
} JmgrRetireBackupO;

typedef struct JmgrResultO {
    int32_t success; /* b */
    char* text;      /* s */
    void* object;    /* o */
} JmgrResultO;

typedef struct BackupIndexXferResponseO {
    int32_t success; /* b */
    char* text;      /* s */
    void* first;     /* o */
    void* second;    /* o */
} BackupIndexXferResponseO;

/* MedMgrRetireInfoO (MEDMGR_RETIRE_INFO) is the one of devices/medmgrdatabase.h. */

typedef struct JmgrRetireInfoO {
    int32_t success;         /* b */
    MedMgrRetireInfoO* info; /* o */
    void* first;             /* o */
    void* second;            /* o */
} JmgrRetireInfoO;

typedef struct JmgrIncrInfoReplyO {
    int32_t success; /* b */
    void* info;      /* o */
    void* other;     /* o */
} JmgrIncrInfoReplyO;

typedef struct JmgrIndexDetailsO {
    int32_t success; /* b */
    char* text;      /* s */
    int32_t value;   /* i */
} JmgrIndexDetailsO;

int32_t PlgJobMgrMediaRequest(const UniqueT* streamId, int64_t start, int64_t end, int64_t space,
                              int32_t write, int32_t value, const UniqueT* backupId, int32_t flag,
                              ListO* options);
int32_t PlgJobMgrWaitForSegment(void* stream);
int32_t PlgJobMgrTruncateStream(const UniqueT* streamId, int64_t length);
int32_t PlgJobMgrRegisterIndex(const UniqueT* id);
int32_t PlgJobMgrReleaseIndex(const UniqueT* id);
int32_t PlgJobMgrStoreIndex(BackupIndexO* index, const char* text, void* object, int32_t flag);
int32_t PlgJobMgrReplaceIndex(BackupIndexO* index, const char* text, void* object, int32_t flag);
int32_t PlgJobMgrAddBackupRecord(void* record, const char* indexPath, const char* text);
int32_t PlgJobMgrIndexWritten(const UniqueT* backupId, MsgAddressO* devMgr, int32_t segment, int64_t size);
int32_t PlgJobMgrGetIndexForSaveset(void** out, const char* path, int32_t flag);
int32_t PlgJobMgrGetIndexInfo(void** out, const char* text, const char* second, int32_t selector,
                              int32_t flag);
int32_t BackupIndexXferRequestLegacy(const UniqueT* backupId, const char* path, int32_t flag, void* first,
                                     void* second, int32_t flag2, int32_t flag3);
int32_t BackupIndexXferRequest(void** out, const UniqueT* backupId, const char* path, int32_t flag,
                               void* first, void* second, int32_t flag2, int32_t flag3);
int32_t PlgJobMgrGetIndexForBackup(void** out, const char* path, const UniqueT* backupId);
int32_t PlgJobMgrGetBackupIdFromJobPhase(UniqueT* out, const UniqueT* id);
int32_t PlgJobMgrGetBackupIdForJobIdInstanceAndPhase(UniqueT* out, const UniqueT* id);
int32_t PlgJobMgrAddBackupId(const UniqueT* id);
int32_t PlgJobMgrRequestBackupRecord(void** out);
int32_t PlgJobMgrGetBackupRecord(void** out, const UniqueT* backupId);
int32_t PlgJobMgrRequestSegmentList(ListO** out);
int32_t PlgJobMgrRequestIndexDetails(void** out);
int32_t PlgJobMgrGetBackupStreams(ListO** out, const UniqueT* backupId);
int32_t PlgJobMgrGetStreamSegments(ListO** out, void* body);
int32_t PlgJobMgrUpdateBackupRecord(const UniqueT* backupId);
int32_t PlgJobMgrUpdateBackupRecordWithReply(int32_t* retireTime, int32_t* generations,
                                             const UniqueT* backupId);
int32_t PlgJobMgrUpdateBackupRecordWithValues(const UniqueT* backupId, int32_t retireTime,
                                              int32_t generations);
int32_t PlgJobMgrRetireSession(const UniqueT* first, const UniqueT* second);
int32_t PlgJobMgrRetireBackup(const UniqueT* backupId);

#ifdef __cplusplus
}
#endif

#endif
