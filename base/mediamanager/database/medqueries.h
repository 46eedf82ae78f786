/*
 * NAME
 *      medqueries - the media manager's query services: media targets and groups, media
 *      usage, backup records, record files, backup/client/plug-in lists, retiring one
 *      backup and backing up the media database
 *
 * SYNOPSIS
 *      void    MedMgrHandleMediaTargetsMsg(MsgMessageO* message);          6214
 *      void    MedMgrHandleGetMediaGroupsMsg(MsgMessageO* message);        6290
 *      void    MedMgrMediaUsage(MsgMessageO* message);                     6296
 *      void    MedMgrHandleGetBackupRecordMsg(MsgMessageO* message);       6224
 *      void    MedMgrHandleBackupFilterRequestMsg(MsgMessageO* message);   6226
 *      void    MedMgrHandleBackupListRequestMsg(MsgMessageO* message);     6246
 *      void    MedMgrHandleBackupClientListRequestMsg(MsgMessageO* message); 6248
 *      void    MedMgrHandleBackupPluginListRequestMsg(MsgMessageO* message); 6250
 *      void    MedMgrHandleBackupRetireMsg(MsgMessageO* message);          6236
 *      void    MedMgrHandleDbBackupRequestMsg(MsgMessageO* message);       2805
 *      int32_t MedMgrGetUserMediaTargets(ListO** groups, ListO** labels, void* cookie);
void MedMgrDbBackupSizeTask(PmgrTaskExtO* task);
void MedMgrDbRestoreTask(PmgrTaskExtO* task);
 *      void    MedMgrDbBackupSizeTask(PmgrTaskExtO* task);                 task 12
 *      void    MedMgrDbRestoreTask(PmgrTaskExtO* task);                    task 13
 *
 * DESCRIPTION
 *      Each handler answers its sender with the reply of its request (through MedDbReply,
 *      so a test can take the replies instead). The record queries (6224, 6246, 6248, 6250)
 *      are served to senders on this machine or over a channel; a sender elsewhere gets
 *      the answer with an empty record or list. The record file (6226) is written only for
 *      a sender on this machine, only for a path whose directory is this machine's
 *      temporary directory, and never through a symbolic link; any other path is answered
 *      with result FALSE and nothing is written. Its filter items (client, then plug-in, set
 *      or job, then backup) are strings and a unique, or the restore tree's path components
 *      that the GUI's search sends, a backup node's carrying its BROWSE_BACKUP_INFO.
 *
 *      The 6237 answer tells whether the backup was found and retired.
 *
 *      MedMgrGetUserMediaTargets asks the auditor what the user of the authentication
 *      cookie may use and waits up to 10 seconds: 1 when the auditor answered with
 *      success (groups and labels then hold new lists), else 0 with both left null.
 *
 *      The database tasks open a channel to the task's requester. Task 12 sends the list of
 *      the media database's files (DB_BACKUP_SIZE_MSG). Task 13 answers DB_RESTORE_START
 *      FALSE while a backup or restore runs; otherwise TRUE, then restores the database from
 *      the requester with the busy flag set and answers DB_RESTORE_STATUS. After a restore
 *      that succeeded the process ends (exit -1) so that it starts afresh on the restored
 *      database; after one that failed the old database is open again.
 */
#ifndef HV_MEDIAMANAGER_MEDQUERIES_H
#define HV_MEDIAMANAGER_MEDQUERIES_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "messages/pmgr.h"

#ifdef __cplusplus
extern "C" {
#endif

void MedMgrHandleMediaTargetsMsg(MsgMessageO* message);
void MedMgrHandleGetMediaGroupsMsg(MsgMessageO* message);
void MedMgrMediaUsage(MsgMessageO* message);
void MedMgrHandleGetBackupRecordMsg(MsgMessageO* message);
void MedMgrHandleBackupFilterRequestMsg(MsgMessageO* message);
void MedMgrHandleBackupListRequestMsg(MsgMessageO* message);
void MedMgrHandleBackupClientListRequestMsg(MsgMessageO* message);
void MedMgrHandleBackupPluginListRequestMsg(MsgMessageO* message);
void MedMgrHandleBackupRetireMsg(MsgMessageO* message);
void MedMgrHandleDbBackupRequestMsg(MsgMessageO* message);
int32_t MedMgrGetUserMediaTargets(ListO** groups, ListO** labels, void* cookie);
void MedMgrDbBackupSizeTask(PmgrTaskExtO* task);
void MedMgrDbRestoreTask(PmgrTaskExtO* task);

#ifdef __cplusplus
}
#endif

#endif
