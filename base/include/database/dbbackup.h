/*
 * NAME
 *      dbbackup - database backup to an agent over a data channel, and restore
 *
 * SYNOPSIS
 *      int32_t DbBackupDatabase(MsgAddressO* agent, IndxDatabaseO* database, ListO* tableNames,
 *                               DbBackupObjectCallbackT objectCallback,
 *                               DbBackupMessageCallbackT messageCallback, void* userData,
 *                               int32_t sendSideFiles, const UniqueT* channelId, int32_t* running);
 *      int32_t DbBackupDatabaseListFiles(MsgAddressO* agent, IndxDatabaseO* database,
 *                                        ListO* tableNames, DbBackupObjectCallbackT objectCallback,
 *                                        DbBackupMessageCallbackT messageCallback, void* userData,
 *                                        ListO** fileList, const UniqueT* channelId,
 *                                        int32_t* running);
 *      int32_t DbBackupConnect(DbBackupStreamT** stream, MsgMessageO* connectMessage);
 *      int32_t DbBackupGetSerializedObject(DbBackupStreamT* stream, void** buffer, uint32_t* kind,
 *                                          int32_t* size);
 *      int32_t DbBackupRelease(DbBackupStreamT** stream);
 *      int32_t DbRestoreDatabase(const char* name, ListO* tableNames, DbRestoreSourceT source,
 *                                void* userData, int32_t append, int32_t overwriteSideFiles);
 *
 * DESCRIPTION
 *      A backup is a walk over every table, record and side file of a database that hands
 *      each as an object (the kinds below, in this order) to the object callback and, with
 *      an agent, sends it over a data channel that this process creates towards the agent:
 *
 *          DB_BACKUP_DATABASE     once, first
 *          DB_BACKUP_TABLE        per table, before its records
 *          DB_BACKUP_RECORD       per record, in record-id order
 *          DB_BACKUP_FILE_DATA    chunks of the record's side file (at most 32768 bytes;
 *                                 "more" is 1 for a full chunk, 0 for the last one)
 *          DB_BACKUP_END_MARKER   once, last, with the success of the walk
 *
 *      Each object travels as an 8-byte head (serialised length, kind magic; 32-bit
 *      little-endian) and its serialised form; the objects make one byte stream that fills
 *      the data areas of consecutive blocks, each block's bytes-used word telling how much of
 *      it the stream holds, so the stream crosses TCP and shared-memory channels alike.
 *      dbbackup.cpp has the byte layout.
 *
 *      The agent (a data plug-in outside the system) takes the stream with DbBackupConnect
 *      and DbBackupGetSerializedObject, and answers DB_GOT_END_MARKER_MSG once it has the
 *      end marker. The backup waits for that answer for at most DB_BACKUP_END_WAIT seconds.
 *
 *      DbRestoreDatabase rebuilds a database from such objects, which the caller's source
 *      gives one at a time. It builds every table in "T.new" files beside the live ones and
 *      swaps them in only when the whole stream arrived and its end marker says success;
 *      any failure (a damaged object, a record that cannot be added, a failed write) leaves
 *      the live files as they were.
 *
 * DIAGNOSTICS
 *      Every function returns 1 on success and 0 on failure; failures are traced.
 */
#ifndef HV_DATABASE_DBBACKUP_H
#define HV_DATABASE_DBBACKUP_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "core/objbase.h"
#include "core/unique.h"
#include "database/indx.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DB_BACKUP_OBJECT_HEAD 8       /* serialised length, kind magic */
#define DB_BACKUP_CHUNK 32768         /* bytes of a full side-file chunk */
#define DB_BACKUP_MAX_OBJECT 67108864 /* largest serialised object a stream may carry */
#define DB_BACKUP_MAX_NAME 200        /* longest table name taken from a stream */
#define DB_BACKUP_END_WAIT 60         /* seconds the backup waits for the agent's answer */

/* DB_BACKUP_DATABASE, format "s;". */
typedef struct DbBackupDatabaseO {
    char* name; /* s: database name */
} DbBackupDatabaseO;

/* DB_BACKUP_TABLE, format "s;s;s;i;i;b;o;o;". */
typedef struct DbBackupTableO {
    char* name;             /* s: table name */
    char* format;           /* s: field format of the record kind */
    char* fieldNames;       /* s: field-names string of the definition */
    uint32_t recordKind;    /* i: kind magic of the records */
    int32_t highestId;      /* i: highest record id the table ever gave */
    int32_t keepsSideFiles; /* b: every record owns a side file */
    ListO* attributes;      /* o: stanza list of Attributes/T, null when that file is missing */
    void* spare;            /* o: always null */
} DbBackupTableO;

/* DB_BACKUP_RECORD, format "i;d;b;". */
typedef struct DbBackupRecordO {
    int32_t id;          /* i: record id */
    ObjDataT blob;       /* d: the record BLOB as stored, header included */
    int32_t hasSideFile; /* b: the record's side file exists */
} DbBackupRecordO;

/* DB_BACKUP_FILE_DATA, format "d;b;". */
typedef struct DbBackupFileDataO {
    ObjDataT data; /* d: one chunk of the side file */
    int32_t more;  /* b: 1 when the chunk is full and more follow */
} DbBackupFileDataO;

/* DB_BACKUP_END_MARKER, format "b;". */
typedef struct DbBackupEndMarkerO {
    int32_t success; /* b: 1 when the walk had no failure */
} DbBackupEndMarkerO;

/* DB_BACKUP_SIZE "I;s;i;b;o;": a daemon's answer to the agent's backup-size task (2801) */
typedef struct DbBackupSizeO {
    int64_t bytes;   /* I: estimated size of a backup */
    char* process;   /* s: the answering process's name */
    int32_t objects; /* i: objects counted */
    int32_t success; /* b: the estimate succeeded */
    ListO* files;    /* o: the database's files, or null */
} DbBackupSizeO;

/* The receiving end of a backup stream (the agent's side); opaque. */
typedef struct DbBackupStreamT DbBackupStreamT;

/* Called with every object before it is sent; 0 stops the backup as failed. */
typedef int32_t (*DbBackupObjectCallbackT)(void* object, void* userData);
/* Called with every message that arrives while the backup waits; 0 stops the backup. */
typedef int32_t (*DbBackupMessageCallbackT)(MsgMessageO* message, void* userData);
/* Gives the next object of a restore (one reference to the caller): 1, or 0 on failure. */
typedef int32_t (*DbRestoreSourceT)(void** object, void* userData);

int32_t DbBackupDatabase(MsgAddressO* agent, IndxDatabaseO* database, ListO* tableNames,
                         DbBackupObjectCallbackT objectCallback, DbBackupMessageCallbackT messageCallback,
                         void* userData, int32_t sendSideFiles, const UniqueT* channelId, int32_t* running);
int32_t DbBackupDatabaseListFiles(MsgAddressO* agent, IndxDatabaseO* database, ListO* tableNames,
                                  DbBackupObjectCallbackT objectCallback,
                                  DbBackupMessageCallbackT messageCallback, void* userData, ListO** fileList,
                                  const UniqueT* channelId, int32_t* running);

int32_t DbBackupConnect(DbBackupStreamT** stream, MsgMessageO* connectMessage);
int32_t DbBackupGetSerializedObject(DbBackupStreamT* stream, void** buffer, uint32_t* kind, int32_t* size);
int32_t DbBackupRelease(DbBackupStreamT** stream);

int32_t DbRestoreDatabase(const char* name, ListO* tableNames, DbRestoreSourceT source, void* userData,
                          int32_t append, int32_t overwriteSideFiles);

#ifdef __cplusplus
}
#endif

#endif
