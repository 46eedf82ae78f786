/*
 * NAME
 *      backindxmap - the stream map of a backup: local and global stream ids, sizes, formats,
 *      encryption; the key-hash block of an index; map shapes for older peers
 *
 * SYNOPSIS
 *      int32_t BackupIndexGetLocalStreamId(BackupIndexO* index, const UniqueT* globalId, int32_t* out);
 *      int32_t BackupIndexNormalizeStreamMap(MedMgrBackupRecordO* record, const char* machine);
 *      int32_t BackupIndexSetCryptHash(BackupIndexO* index, void* reserved, tCryptHandle* handle);
 *
 * DESCRIPTION
 *      The map is a LIST of entries, one per stream of the backup. Entries are made in the
 *      current form; older peers (release below 7040000) get the legacy form, or, when a
 *      stream is encrypted, an empty map whose cookie holds every entry in the encrypted
 *      form they can carry but not read. Normalising locally turns every form back into the
 *      current one, sorted by local id. The key-hash block lives in the index's extension
 *      list, and in the extensions of every stream entry added while the index holds one.
 */
#ifndef HV_PLUGIN_BACKINDXMAP_H
#define HV_PLUGIN_BACKINDXMAP_H

#include <stdint.h>

#include "crypt/hvcrypt.h"
#include "plugin/backindx.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Release from which a peer reads the current map form. */
#define BACKUP_INDEX_MAP_CURRENT_RELEASE 7040000

/* BACKUP_INDEX_STREAM_MAP_ENTRY "I;u;i;b;i;b;i;i;o;i;" */
typedef struct BackupIndexStreamMapEntryO {
    int64_t size;              /* I: the largest stream end of the stream's entries */
    UniqueT globalId;          /* u */
    int32_t localId;           /* i: from 1 */
    int32_t newStream;         /* b: added by this backup */
    int32_t format;            /* i: media format code */
    int32_t encrypted;         /* b */
    int32_t reserved1;         /* i: 0 */
    int32_t requiredBlockSize; /* i */
    ListO* extensions;         /* o: the stream's BACKUP_INDEX_CRYPT_HASH when encrypted */
    int32_t reserved2;         /* i: 0 */
} BackupIndexStreamMapEntryO;

/* BACKUP_INDEX_STREAM_MAP_ENTRY_LEGACY "I;u;i;b;i;i;" */
typedef struct BackupIndexStreamMapEntryLegacyO {
    int64_t size;      /* I */
    UniqueT globalId;  /* u */
    int32_t localId;   /* i */
    int32_t newStream; /* b */
    int32_t format;    /* i */
    int32_t last;      /* i: 0 */
} BackupIndexStreamMapEntryLegacyO;

/* BACKUP_INDEX_ENC_STREAM_MAP_ENTRY "I;u;i;b;i;b;o;i;" */
typedef struct BackupIndexEncStreamMapEntryO {
    int64_t size;      /* I */
    UniqueT globalId;  /* u */
    int32_t localId;   /* i */
    int32_t newStream; /* b */
    int32_t format;    /* i */
    int32_t encrypted; /* b */
    ListO* extensions; /* o */
    int32_t last;      /* i: 0 */
} BackupIndexEncStreamMapEntryO;

/* MEDMGR_BACKUP_RECORD "u;u;s;s;s;i;o;o;i;s;b;b;o;s;i;i;s;i;o;o;o;o;": a backup in the
 * media database; only its stream map is read here. */
typedef struct MedMgrBackupRecordO {
    UniqueT backupId;      /* u */
    UniqueT sessionId;     /* u */
    char* client;          /* s */
    char* server;          /* s */
    char* pluginName;      /* s */
    int32_t pluginId;      /* i */
    void* pluginData;      /* o */
    ListO* streamMap;      /* o */
    int32_t date;          /* i */
    char* backupSet;       /* s */
    int32_t isIncremental; /* b */
    int32_t isArchive;     /* b */
    void* permissions;     /* o */
    char* tag;             /* s */
    int32_t fileId;        /* i */
    int32_t id;            /* i */
    char* jobName;         /* s */
    int32_t jobId;         /* i */
    void* optionsScreen;   /* o */
    void* delimiters;      /* o */
    void* retireList;      /* o */
    void* extension;       /* o */
} MedMgrBackupRecordO;

typedef int32_t (*BackupIndexStreamIdCallbackT)(UniqueT* globalId, void* argument);
typedef int32_t (*BackupIndexStreamEntryCallbackT)(void* entry, void* argument);

int32_t BackupIndexGetLocalStreamId(BackupIndexO* index, const UniqueT* globalId, int32_t* out);
int32_t BackupIndexGetGlobalStreamId(BackupIndexO* index, int32_t localId, UniqueT* out);
int32_t BackupIndexGetStreamFormat(BackupIndexO* index, int32_t localId, int32_t* out);
int32_t BackupIndexGetStreamSize(BackupIndexO* index, int32_t localId, int64_t* out);
void BackupIndexSetStreamFormat(BackupIndexO* index, int32_t localId, int32_t format);
void BackupIndexSetRequiredBlockSize(BackupIndexO* index, int32_t localId, int32_t size);
void BackupIndexUpdateStreamSize(BackupIndexO* index, int32_t localId, int64_t value);
int32_t BackupIndexDeleteStream(BackupIndexO* index, int32_t localId);
ListO* BackupIndexGetStreamMap(BackupIndexO* index);

ListO* BackupIndexNewStreams(ListO* map);
int32_t BackupIndexStreamInBackup(ListO* map, ListO* streams);
int32_t BackupIndexScanStreams(ListO* map, BackupIndexStreamIdCallbackT callback, void* argument);
int32_t BackupIndexScanStreamEntries(ListO* map, BackupIndexStreamEntryCallbackT callback, void* argument);
int32_t BackupIndexNormalizeStreamMap(MedMgrBackupRecordO* record, const char* machine);

int32_t BackupIndexSetCryptHash(BackupIndexO* index, void* reserved, tCryptHandle* handle);
int32_t BackupIndexGetCryptHash(BackupIndexCryptHashO** out, BackupIndexO* index);
int32_t BackupIndexIsEncrypted(BackupIndexO* index);

#ifdef __cplusplus
}
#endif

#endif
