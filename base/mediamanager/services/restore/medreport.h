/*
 * NAME
 *      medreport - a backup's data report and its index actions: load, compress, uncompress
 *
 * SYNOPSIS
 *      void    MedMgrRestoreMediaReport(MedMgrDoActionO* action, MsgMessageO* message);        80
 *      void    MedMgrRestoreLoadIndexAction(MedMgrDoActionO* action, MsgMessageO* message);    81
 *      int32_t MedMgrRestoreLoadIndexCallback(MedMgrCallbackArgsT* args);
 *      void    MedMgrRestoreCompressIndexAction(MedMgrDoActionO* action, MsgMessageO* message); 109
 *      void    MedMgrRestoreUncompressIndexAction(MedMgrDoActionO* action, MsgMessageO* message); 110
 *      int32_t MedMgrRestoreQueueIndexesForNode(MedMgrDoActionO* action, MsgMessageO* message,
 *                                               int32_t compress);
 *
 * DESCRIPTION
 *      Load Index waits for its answer as a MEDMGR_CALLBACK of medmethod.h; any
 *      cancellation ends that wait, which holds no node.
 *      The report (a disposable screen, 1717) says how large the backup is, whether all its
 *      data is on media known to the database and online, which media hold which backup-wide
 *      ranges (data lines) and which hold its index. Load Index answers at once when the
 *      index file exists; otherwise it offers the media that hold the index and are in the
 *      device tree (1707) and, on OK, queues a "Load Index" media request (kind 6) whose
 *      details are a MEDMGR_LOAD_INDEX_REQUEST. Compress and uncompress queue work for the
 *      compressor; a backup node is answered with a tree update when the work is done (or
 *      at once when there is none to do), any other node queues every matching backup.
 *      Every failure is answered with a message screen naming the action.
 *
 *      KIND                             FORMAT
 *      MEDMGR_RESTORE_LOAD_INDEX_INFO   u;o;o;   BackupId, media ids, media map
 *      MEDMGR_LOAD_INDEX_REQUEST        u;o;i;   BackupId, media nodes, offline time
 */
#ifndef HV_MEDIAMANAGER_MEDREPORT_H
#define HV_MEDIAMANAGER_MEDREPORT_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "core/unique.h"
#include "medmethod.h"
#include "medmgr.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MedMgrRestoreLoadIndexInfoO {
    UniqueT uBackupId;
    ListO* oMediaIds; /* OBJ_UNIQUE, in the order offered */
    void* oMap;       /* MEDMGR_MID_MAP of those media */
} MedMgrRestoreLoadIndexInfoO;

typedef struct MedMgrLoadIndexRequestO {
    UniqueT uBackupId;
    ListO* oMedia;        /* TREENODEs of the chosen media */
    int32_t lOfflineTime; /* local time at which the loaded index goes offline again */
} MedMgrLoadIndexRequestO;

void MedMgrRestoreMediaReport(MedMgrDoActionO* action, MsgMessageO* message);
void MedMgrRestoreLoadIndexAction(MedMgrDoActionO* action, MsgMessageO* message);
int32_t MedMgrRestoreLoadIndexCallback(MedMgrCallbackArgsT* args);
void MedMgrRestoreCompressIndexAction(MedMgrDoActionO* action, MsgMessageO* message);
void MedMgrRestoreUncompressIndexAction(MedMgrDoActionO* action, MsgMessageO* message);
int32_t MedMgrRestoreQueueIndexesForNode(MedMgrDoActionO* action, MsgMessageO* message, int32_t compress);

#ifdef __cplusplus
}
#endif

#endif
