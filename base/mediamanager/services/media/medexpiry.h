/*
 * NAME
 *      medexpiry - a backup's expiry changed, a job instance removed and an unused media
 *      group name removed, from the nodes of the media tree
 *
 * SYNOPSIS
 *      void    MedMethodDoActionChangeExpiry(MedMgrDoActionO* action, MsgMessageO* message);  32
 *      void    MedMethodDoActionRemoveInstance(MedMgrDoActionO* action, MsgMessageO* message); 31
 *      void    MedMethodDoActionRemoveGroup(MedMgrDoActionO* action, MsgMessageO* message);    59
 *      int32_t MedMethodChangeExpiryCallback(MedMgrCallbackArgsT* args);
 *      int32_t MedMethodRemoveInstanceCallback(MedMgrCallbackArgsT* args);
 *      int32_t MedMethodRemoveGroupCallback(MedMgrCallbackArgsT* args);
 *
 * DESCRIPTION
 *      A backup node of the media tree stands for one job instance; its expiry is the
 *      RetireList entry of that session in the Backup record. The expiry screen is shown to
 *      holders of VIEW_BACKUP_EXPIRY, with its boxes enabled only for MODIFY_BACKUP_EXPIRY;
 *      the answer is checked for MODIFY_BACKUP_EXPIRY again before anything is stored, so a
 *      made-up answer from a viewer changes nothing (the event and log line are written).
 *
 *      KIND                 FORMAT   FIELDS
 *      MEDMGR_EXPIRY_INFO   u;u;     backup id, session id
 */
#ifndef HV_MEDIAMANAGER_MEDEXPIRY_H
#define HV_MEDIAMANAGER_MEDEXPIRY_H

#include <stdint.h>

#include "core/msgbase.h"
#include "core/unique.h"
#include "medmethod.h"
#include "medmgr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* MEDMGR_EXPIRY_INFO "u;u;" */
typedef struct MedMgrExpiryInfoO {
    UniqueT backupId;  /* u */
    UniqueT sessionId; /* u */
} MedMgrExpiryInfoO;

void MedMethodDoActionChangeExpiry(MedMgrDoActionO* action, MsgMessageO* message);
void MedMethodDoActionRemoveInstance(MedMgrDoActionO* action, MsgMessageO* message);
void MedMethodDoActionRemoveGroup(MedMgrDoActionO* action, MsgMessageO* message);
int32_t MedMethodChangeExpiryCallback(MedMgrCallbackArgsT* args);
int32_t MedMethodRemoveInstanceCallback(MedMgrCallbackArgsT* args);
int32_t MedMethodRemoveGroupCallback(MedMgrCallbackArgsT* args);

#ifdef __cplusplus
}
#endif

#endif
