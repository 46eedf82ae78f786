/*
 * NAME
 *      meddbbackup - the backup and restore of the whole media database
 *
 * SYNOPSIS
 *      int32_t MedDbSendDatabaseFileList(MsgAddressO* address);
 *      int32_t MedDbBackupDatabase(MsgAddressO* channel, const UniqueT* dataChannelId, int32_t* busy);
 *      int32_t MedDbRestoreDatabase(MsgAddressO* address);
 *
 * DESCRIPTION
 *      The database library streams the tables to a backup agent and rebuilds them from
 *      what an agent sends back. Messages that arrive while a backup streams are kept and
 *      put back at the front of the input queue afterwards, so none is lost. A restore
 *      closes the database first; when it fails the old database is opened again, and
 *      when even that fails the process ends so that the process manager starts it afresh.
 */
#ifndef HV_MEDIAMANAGER_MEDDBBACKUP_H
#define HV_MEDIAMANAGER_MEDDBBACKUP_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "core/unique.h"
#include "database/dbbackup.h"

#ifdef __cplusplus
extern "C" {
#endif

/* DB_BACKUP_SIZE "I;s;i;b;o;", with the database's files */
typedef DbBackupSizeO MedDbBackupSizeO;

int32_t MedDbSendDatabaseFileList(MsgAddressO* address);
int32_t MedDbBackupDatabase(MsgAddressO* channel, const UniqueT* dataChannelId, int32_t* busy);
int32_t MedDbRestoreDatabase(MsgAddressO* address);

#ifdef __cplusplus
}
#endif

#endif
