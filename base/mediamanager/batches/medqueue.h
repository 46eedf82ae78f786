/*
 * NAME
 *      medqueue - the media request queue: admission, order, processing, expiry and answers
 *
 * SYNOPSIS
 *      void    MedMgrHandleMediaRequestMsg(MsgMessageO* message);
 *      int32_t MedMgrAddRequest(MsgAddressO* requester, int32_t kind, void** details, int32_t priority);
 *      void    MedMgrInsertRequest(MedMgrRequestO* entry, int32_t priority, int32_t continuation);
 *      void    MedMgrProcessMediaRequestQueue(TreeO* tree, TimeTimeoutO* pending);
 *      void    MedMgrSetRequestStatus(TreeO* tree, MedMgrRequestO* entry);
 *      void    MedMgrAbortRequest(MedMgrRequestO* entry, int32_t code);
 *      void    MedMgrDeleteRequest(MedMgrRequestO* entry, int32_t lock, int32_t code);
 *      ...
 *
 * DESCRIPTION
 *      Every need for a drive and media is one MEDMGR_REQUEST in goMedMgrRequestQueue, in
 *      priority order (smaller first, equal priorities in arrival order, priority 0 or less
 *      at the end). Handlers only insert, abort or delete; the main loop processes the queue
 *      once per pass with a fresh candidate tree. An entry whose batch id is set belongs to
 *      its batch and is left alone by the processing.
 *
 *      Kinds: 0 Restore, 1 Backup, 2 Label, 3 Blank, 4 Asf Mount, 5 Scan, 6 Load Index.
 *      Statuses: 1 Queued, 2 In Progress, 3 to 5 waiting for drive and/or media, 6 to 9 no
 *      suitable drive, media, either or pair, 10 Validating, 11 On Hold.
 *
 *      When a processor finds a drive and media it hands the request to the batch starter
 *      registered for the kind (MedMgrSetRequestStarter); without one the request waits.
 *
 *      The queue entry owns its details and its requester (one reference each); the queue
 *      owns the entries.
 *
 * DIAGNOSTICS
 *      A media request from another machine, or whose body is not a MEDMGR_MEDIA_REQUEST, is
 *      answered 6202 FALSE "Invalid media request object" and never queued.
 */
#ifndef HV_MEDIAMANAGER_MEDQUEUE_H
#define HV_MEDIAMANAGER_MEDQUEUE_H

#include <stdint.h>

#include "core/msgbase.h"
#include "core/timeout.h"
#include "core/tree.h"
#include "core/unique.h"
#include "mediamanager/medmedia.h"
#include "medmgr.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    MEDMGR_RQ_RESTORE = 0,
    MEDMGR_RQ_BACKUP = 1,
    MEDMGR_RQ_LABEL = 2,
    MEDMGR_RQ_BLANK = 3,
    MEDMGR_RQ_ASF_MOUNT = 4,
    MEDMGR_RQ_SCAN = 5,
    MEDMGR_RQ_LOAD_INDEX = 6
};

/* The reschedule value of a request that must wait for the drive its session holds. */
#define MEDMGR_RESCHEDULE_FOREVER 2147483647

/* Starts the batch serving a request: media and drive nodes chosen, extra the kind's data
 * (restore: the segment; scan: the scan details' second field; load index: the index
 * record). 1 when a batch was started. */
typedef int32_t (*MedMgrRequestStarterT)(MedMgrRequestO* entry, TreeNodeO* media, TreeNodeO* drive,
                                         void* extra);
void MedMgrSetRequestStarter(int32_t kind, MedMgrRequestStarterT starter);

void MedMgrHandleMediaRequestMsg(MsgMessageO* message);
int32_t MedMgrAddRequest(MsgAddressO* requester, int32_t kind, void** details, int32_t priority);
void MedMgrInsertRequest(MedMgrRequestO* entry, int32_t priority, int32_t continuation);
void MedMgrProcessMediaRequestQueue(TreeO* tree, TimeTimeoutO* pending);
void MedMgrSetRequestStatus(TreeO* tree, MedMgrRequestO* entry);
void MedMgrAbortRequest(MedMgrRequestO* entry, int32_t code);
void MedMgrDeleteRequest(MedMgrRequestO* entry, int32_t lock, int32_t code);
const char* MedMgrGetRequestResultText(int32_t code);
int32_t MedMgrCheckUserQuota(MedMgrMediaRequestO* request);
int32_t MedMgrBayBelongsToSession(const UniqueT* session, TreeNodeO* bay);
int32_t MedMgrSessionHoldsBay(MedMgrRequestO* entry);

void MedMgrProcessRestoreRequest(TreeO* tree, MedMgrRequestO* entry);
void MedMgrProcessBackupRequest(TreeO* tree, MedMgrRequestO* entry);
void MedMgrProcessLabelRequest(TreeO* tree, MedMgrRequestO* entry);
void MedMgrProcessBlankRequest(TreeO* tree, MedMgrRequestO* entry);
void MedMgrProcessAsfMountRequest(TreeO* tree, MedMgrRequestO* entry);
void MedMgrProcessScanRequest(TreeO* tree, MedMgrRequestO* entry);
void MedMgrProcessLoadIndexRequest(TreeO* tree, MedMgrRequestO* entry);

/* The drive's device name: the first text field of its driver descriptor, or null. */
const char* MedMgrDriveDeviceName(TreeNodeO* drive);

/* Bytes of media the user's segments hold: whole gigabytes and the remainder. */
void MedMgrUserMediaUsed(int32_t userId, int64_t* gigabytes, int64_t* remainder);

#ifdef __cplusplus
}
#endif

#endif
