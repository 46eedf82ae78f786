/*
 * NAME
 *      mediadiagnose - why a backup waits: the selection rules run on the device tree itself,
 *      with a reason for every drive and media refused
 *
 * SYNOPSIS
 *      void    MedMgrDiagnoseBackupRequest(ListO* reasons, MedMgrRequestO* request);
 *      int32_t MedUtilFindCandidateDevices(ListO** out, TreeNodeO* device, ListO* barred, ListO* reasons,
 *                                          MedMgrMediaRequestO* request, const char* machine,
 *                                          int32_t forceSession, int32_t overrideSession,
 *                                          int32_t availableOnly);
 *      int32_t MedMgrFindUsableBackupMedia(ListO** out, MedMgrMediaRequestO* request, ListO* reasons,
 *                                          int32_t availableOnly);
 *      int32_t MedUtilCheckStorageForMedia(MedMediaSearchContext* context, TreeNodeO* storage,
 *                                          TreeNodeO* media);
 *      int32_t MedUtilCompareCandidates(MedMgrDiagnoseBestT* best, MedMgrUsableDriveO* drive,
 *                                       MedMgrUsableMediaO* media, int32_t weight);
 *      int32_t MedMgrDiagnoseRestoreRequest(ListO* reasons, MedMgrRequestO* request, int32_t unused);
 *      int32_t MedMgrRestoreFindSuitableMedia(ListO** out, MedMgrMediaRequestO* request, ListO* reasons,
 *                                             int32_t unused1, int32_t unused2);
 *      int32_t MedMgrRestoreFindCombination(MedMgrDeviceMediaComboO** out, ListO* drives, ListO* media,
 *                                           ListO* reasons, MedMgrMediaRequestO* request);
 *      void    MedMgrCanClientLocallyAccessStream(MsgMessageO* message);             6292 -> 6293
 *
 * DESCRIPTION
 *      The operator's "Diagnose Media Request" lists the drives that could serve a waiting
 *      backup, the media that could take it, and then every pair with its weight or the
 *      reason it cannot be used. The reasons are texts of the locale catalogue by id, each
 *      formatted with display names. The run reads the device tree and the Media records and
 *      changes neither.
 *
 *      A waiting restore is diagnosed the same way: the media holding the stream's next needed
 *      segments (each carrying the one of them that ends last), then every drive against every
 *      such media, VDL drives first (or last) as "VDL Priority On Restore" (or "Non-VDL
 *      Priority On Restore") asks. MedMgrCanClientLocallyAccessStream answers whether a client
 *      could read a stream through a drive it reaches locally, from a candidate tree.
 *
 *      KIND                  FORMAT         BODY
 *      MEDMGR_USABLE_DRIVE   o;o;o;b;b;b;   MedMgrUsableDriveO
 *      MEDMGR_USABLE_MEDIA   o;o;o;o;i;b;   MedMgrUsableMediaO
 *
 * DIAGNOSTICS
 *      A storage node that cannot hold media, or a slot or port of a manual changer, is an
 *      internal error: traced at ALWAYS level, then the process crashes.
 */
#ifndef HV_MEDIAMANAGER_MEDIADIAGNOSE_H
#define HV_MEDIAMANAGER_MEDIADIAGNOSE_H

#include <stdint.h>

#include "backupfilter.h"
#include "candidate.h"
#include "core/msgbase.h"
#include "core/list.h"
#include "core/tree.h"
#include "medmgr.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MedMgrUsableDriveO {
    TreeNodeO* oDrive;   /* o */
    TreeNodeO* oBay;     /* o */
    TreeNodeO* oChanger; /* o */
    int32_t bNdmp;       /* b */
    int32_t bLocal;      /* b */
    int32_t bAvailable;  /* b */
} MedMgrUsableDriveO;

typedef struct MedMgrUsableMediaO {
    TreeNodeO* oMedia;            /* o */
    TreeNodeO* oStorage;          /* o: slot, port or bay */
    TreeNodeO* oChanger;          /* o */
    MedMgrSegmentInfoO* oSegment; /* o: null for backups */
    int32_t lWeight;              /* i */
    int32_t bAvailable;           /* b */
} MedMgrUsableMediaO;

/* The best pair of a diagnostic run so far. */
typedef struct MedMgrDiagnoseBestT {
    int32_t bHave;
    int32_t lWeight;
    MedMgrUsableDriveO* pDrive;
    MedMgrUsableMediaO* pMedia;
    ListO* oReasons;
} MedMgrDiagnoseBestT;

void MedMgrDiagnoseBackupRequest(ListO* reasons, MedMgrRequestO* request);
int32_t MedUtilFindCandidateDevices(ListO** out, TreeNodeO* device, ListO* barred, ListO* reasons,
                                    MedMgrMediaRequestO* request, const char* requiredMachine,
                                    int32_t forceSession, int32_t overrideSession, int32_t availableOnly);
int32_t MedMgrFindUsableBackupMedia(ListO** out, MedMgrMediaRequestO* request, ListO* reasons,
                                    int32_t availableOnly);
int32_t MedUtilCheckStorageForMedia(MedMediaSearchContext* context, TreeNodeO* storage, TreeNodeO* media);
int32_t MedUtilCompareCandidates(MedMgrDiagnoseBestT* best, MedMgrUsableDriveO* drive,
                                 MedMgrUsableMediaO* media, int32_t weight);

/* MMGR_CAN_CLIENT_LOCALLY_ACCESS_STREAM_REQUEST "s;u;" and its response "s;u;b;o;" */
typedef struct MedCanClientLocallyAccessStreamRequestO {
    char* pszClient;
    UniqueT uStreamId;
} MedCanClientLocallyAccessStreamRequestO;

typedef struct MedCanClientLocallyAccessStreamResponseO {
    char* pszClient;
    UniqueT uStreamId;
    int32_t bAnswer;
    void* oSpare;
} MedCanClientLocallyAccessStreamResponseO;

int32_t MedMgrDiagnoseRestoreRequest(ListO* reasons, MedMgrRequestO* queued, int32_t unused);
int32_t MedMgrRestoreFindSuitableMedia(ListO** out, MedMgrMediaRequestO* request, ListO* reasons,
                                       int32_t unused1, int32_t unused2);
int32_t MedMgrRestoreFindCombination(MedMgrDeviceMediaComboO** out, ListO* drives, ListO* media,
                                     ListO* reasons, MedMgrMediaRequestO* request);
int32_t MedMgrRestoreMediaHoldsSegments(TreeNodeO* media, MedMediaSearchContext* context);
void MedMgrCanClientLocallyAccessStream(MsgMessageO* message);

#ifdef __cplusplus
}
#endif

#endif
