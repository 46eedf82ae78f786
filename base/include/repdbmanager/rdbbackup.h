/*
 * NAME
 *      rdbbackup - backup and restore of report tables for the database plug-in
 *
 * SYNOPSIS
 *      int32_t RDBBackupTableHandler(MsgMessageO* message, void* cookie);
 *      int32_t RDBRestoreTableHandler(MsgMessageO* message, void* cookie);
 *      void RDBBackupStart(void);
 *      void RDBBackupStop(void);
 *
 * DESCRIPTION
 *      RDB_BACKUP_GET_TABLE_REQUEST_MSG (4507) names a table (found without regard to
 *      case): its storage files go whole, as s-records, to the message's sender under a
 *      read lock of the table, taken within 120 seconds, and RDB_BACKUP_GET_TABLE_REPLY_MSG
 *      (4508) follows with the transfer's success. A table that is unknown, cannot be read
 *      or cannot be sent is answered with success 0 at once.
 *
 *      RDB_RESTORE_TABLE_REQUEST_MSG (4509) readies one s-record receive from its sender:
 *      asked to blank the table, the store first gets a date-purge transaction of that
 *      table at the current time, so that every older storage file goes before any block
 *      that follows is stored; RDB_RESTORE_TABLE_REPLY_MSG (4510) says yes, and the next
 *      DATA_CHANNEL_CONNECT_MSG of that sender (one per restore) is received like a
 *      client's statistics, each block into the table its header names.
 *      RDB_RESTORE_TABLE_FINISHED_MSG (4511) gives the receive's success.
 *
 *      A backup hands out a whole table and a restore writes one, so both requests are
 *      taken only from a process of this machine; others get success 0, traced, and change
 *      nothing. Table
 *      names follow the store's leaf-name rule (RDBTableNameIsUsable).
 *
 *      RDBBackupStart registers both handlers; RDBBackupStop removes them and every
 *      restore still waiting for its connection.
 *
 *      Traces go under "RDBBCKUP".
 */
#ifndef HV_REPDBMANAGER_RDBBACKUP_H
#define HV_REPDBMANAGER_RDBBACKUP_H

#include <stdint.h>

#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objwrappers.h"

#ifdef __cplusplus
extern "C" {
#endif

/* RDB_BACKUP_TABLE_REQUEST: the fields this daemon reads of the plug-in's request. */
typedef struct RdbBackupTableRequestO {
    void* context;     /* o: the plug-in's, returned in the reply */
    ObjStringO* table; /* o: OBJ_STRING, the table name */
} RdbBackupTableRequestO;

/* RDB_BACKUP_TABLE_REPLY, format "o;b;o;o;o;". */
typedef struct RdbBackupTableReplyO {
    void* backup;    /* o: RDB_BACKUP_CONTEXT of the transfer, null on a refusal */
    int32_t success; /* b */
    void* context;   /* o: the plug-in's context of the request, null on a refusal */
    void* reserved1; /* o */
    void* reserved2; /* o */
} RdbBackupTableReplyO;

/* RDB_BACKUP_CONTEXT, format "o;o;o;o;o;o;": one backup. */
typedef struct RdbBackupContextO {
    ObjStringO* table;      /* o: the table name */
    void* reserved;         /* o */
    MsgAddressO* requester; /* o */
    void* context;          /* o: the plug-in's context object */
    void* info;             /* o: RDB_TABLE_INFO */
    void* retrieval;        /* o: RDB_RETRIEVAL_CONTEXT, null once ended */
} RdbBackupContextO;

/* RDB_RESTORE_TABLE_REQUEST: the fields this daemon reads of the plug-in's request. */
typedef struct RdbRestoreTableRequestO {
    void* reserved;     /* o */
    ObjBooleanO* blank; /* o: OBJ_BOOLEAN, blank the table first */
    ObjStringO* table;  /* o: OBJ_STRING, the table to blank */
} RdbRestoreTableRequestO;

/* RDB_RESTORE_TABLE_REPLY and RDB_RESTORE_TABLE_FINISHED, format "o;b;o;o;o;". */
typedef struct RdbRestoreTableReplyO {
    void* reserved1; /* o */
    int32_t success; /* b */
    void* reserved2; /* o */
    void* text;      /* o: FINISHED: OBJ_STRING of the failure, else null; REPLY: reserved */
    void* reserved3; /* o */
} RdbRestoreTableReplyO;
typedef RdbRestoreTableReplyO RdbRestoreTableFinishedO;

/* RDB_RESTORE_CONTEXT, format "o;o;o;o;o;o;": one restore. */
typedef struct RdbRestoreContextO {
    void* reserved1;        /* o */
    void* reserved2;        /* o */
    MsgAddressO* requester; /* o */
    void* reserved3;        /* o */
    void* reserved4;        /* o */
    void* reserved5;        /* o */
} RdbRestoreContextO;

int32_t RDBBackupTableHandler(MsgMessageO* message, void* cookie);
int32_t RDBRestoreTableHandler(MsgMessageO* message, void* cookie);
void RDBBackupStart(void);
void RDBBackupStop(void);

#ifdef __cplusplus
}
#endif

#endif
