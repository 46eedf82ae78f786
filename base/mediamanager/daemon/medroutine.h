/*
 * NAME
 *      medroutine - the routine scan: the media manager's housekeeping walk over its
 *      libraries, bays, drives and media
 *
 * SYNOPSIS
 *      void        MedMgrRoutineScan(TreeO* candidates, int32_t proceed);
 *      const char* MedMgrDeviceStatusString(int32_t status);
 *      TimeTimeoutO* MedMgrRoutineScanTimer(void);
 *
 * DESCRIPTION
 *      One population of the candidate tree with the scan's own routines: changers and
 *      drives that are Unavailable are restarted (a changer at most every 60 s, a drive or
 *      NDMP master every "Drive Retry Interval"), door and port requests are sent, ACSLS
 *      libraries are asked about drives of unknown type and volumes of unknown place, media
 *      of unknown content gets a header scan, media left in a drive goes home after the
 *      library's "Unload Inactive Drive Delay", empty standalone drives are polled every
 *      "Poll Empty Drive" minutes, and bays are cleaned when their cleaning falls due, with
 *      the cleaning media that has the fewest lives left. Everything is started as a batch;
 *      the scan never waits. The routine-scan timer is set to the earliest moment anything
 *      asked for, at most 300 s ahead (60 s while unknown drives or media exist).
 *
 *      The routines take the candidate node and the population context, whose caller word is
 *      the scan context below, and answer 1 to accept (0 to refuse).
 *
 *      KIND                       FORMAT     BODY
 *      MEDMGR_FORCE_CHECK_DRIVE   b;o;       MedMgrForceCheckDriveO (bay extension)
 *      ACSLS_VOLUME_ID            s;         AcslsVolumeIdO
 *      DEVMGR_ACSLS_QUERY_DRIVE   u;o;o;     DevMgrAcslsQueryMediaO
 *      DEVMGR_ACSLS_QUERY_MEDIA   u;o;o;     DevMgrAcslsQueryMediaO
 *
 * DIAGNOSTICS
 *      Nothing is reported to requesters; problems are traced. A bay whose cleaning falls
 *      due without usable cleaning media has cleaning suspended (bViewOption 1) and logs
 *      100708 at Warning.
 */
#ifndef HV_MEDIAMANAGER_MEDROUTINE_H
#define HV_MEDIAMANAGER_MEDROUTINE_H

#include <stdint.h>

#include "candidate.h"
#include "core/list.h"
#include "core/timeout.h"
#include "core/tree.h"
#include "core/unique.h"
#include "messages/msgdevmgr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* MEDMGR_FORCE_CHECK_DRIVE "b;o;" */
typedef struct MedMgrForceCheckDriveO {
    int32_t bForce; /* b: check the bay's drive at the next scan */
    void* oUnused;  /* o */
} MedMgrForceCheckDriveO;

/* The scan context, the population's caller word. */
typedef struct MedMgrScanContextO {
    TreeNodeO* oChanger;      /* device-tree changer being visited */
    TreeNodeO* oBay;          /* device-tree bay being visited */
    ListO* oOfflineDriveIds;  /* ACSLS_DRIVE_ID of bays to ask about; made on first use */
    int32_t lNextProbe;       /* the changer's lLastProbe */
    int32_t lNow;             /* time at the start of the scan */
    int32_t lNextScan;        /* only ever lowered */
    int32_t bQueryInProgress; /* the changer's bCleanRequested word */
    int32_t bIsSn6000;        /* "Library" / "Is a SN6000" */
    int32_t bOnlineDriveSeen; /* a drive of the current bay is Online */
    int32_t bRequestPending;  /* the scan runs for a queued request */
    int32_t lBayDriveType;    /* mixed-media drive type of the bay; negative unknown */
} MedMgrScanContextO;

void MedMgrRoutineScan(TreeO* candidates, int32_t proceed);
const char* MedMgrDeviceStatusString(int32_t status);
/* The routine-scan timer of the daemon (owned by medmgr.cpp). */
TimeTimeoutO* MedMgrRoutineScanTimer(void);

/* ---- The population routines ---- */
int32_t MedMgrScanChanger(TreeNodeO* candidate, MedCandidatePopulateContext* context);
int32_t MedMgrScanChangerDone(TreeNodeO* candidate, MedCandidatePopulateContext* context);
int32_t MedMgrScanBay(TreeNodeO* candidate, MedCandidatePopulateContext* context);
int32_t MedMgrScanBayDone(TreeNodeO* candidate, MedCandidatePopulateContext* context);
int32_t MedMgrScanDrive(TreeNodeO* candidate, MedCandidatePopulateContext* context);
int32_t MedMgrScanNdmpMaster(TreeNodeO* candidate, MedCandidatePopulateContext* context);
int32_t MedMgrRoutineScanBayMediaStart(TreeNodeO* candidate, MedCandidatePopulateContext* context);
int32_t MedMgrScanStorageMedia(TreeNodeO* candidate, MedCandidatePopulateContext* context);

/* ---- Helpers ---- */
void MedMgrScanUnknownMedia(MedCandidatePopulateContext* context, MedCandidateMediaO* media);
int32_t MedMgrKillDriveHandler(void* context, TreeNodeO* drive);
int32_t MedMgrMarkDriveUnmapped(void* context, TreeNodeO* drive);
/* context: the int32_t delay so far, in seconds */
int32_t MedMgrPollDelay(void* context, TreeNodeO* drive);
/* context: MedMgrCleaningChoiceT */
int32_t MedMgrChooseCleaningMedia(void* context, TreeNodeO* media);
/* item: a MEDMGR_ALLOCATED_MEDIA; list: the ACSLS_VOLUME_ID list it joins */
int32_t MedMgrCollectUnknownVolume(void* list, void* item);
int32_t MedMgrCollectPendingVolume(void* list, void* item);

typedef struct MedMgrCleaningChoiceT {
    TreeNodeO* oChanger; /* in: the bay's library */
    int32_t lDriveType;  /* in: the bay's drive type */
    TreeNodeO* oChosen;  /* out: the cleaning media with the fewest lives, or null */
} MedMgrCleaningChoiceT;

/* Whether the bay's cleaning falls due now: asked for, or a rule of its interval holds. */
int32_t MedMgrBayCleaningDue(TreeNodeO* bay, int32_t now);

#ifdef __cplusplus
}
#endif

#endif
