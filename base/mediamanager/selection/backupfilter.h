/*
 * NAME
 *      backupfilter - media weights and the filter that says which media may take a backup
 *
 * SYNOPSIS
 *      void    MedMgrMediaWeightingInitialize(ListO* configuration);
 *      int32_t MedMgrMediaWeightCalculate(MedMediaSearchContext* context, MedMgrItemO* media);
 *      int32_t MedCandidateFilterBackupMedia(TreeNodeO* media, MedMediaSearchContext* context);
 *      int32_t MedMgrFilterBackupMedia(TreeNodeO* media, MedMediaSearchContext* context);
 *      int32_t MedMgrCheckMediaGroupAccess(ListO* groups, MedMgrMediaO* record);
 *      int32_t MedMgrPrepareExcludedSegments(MedMediaSearchContext* context);
 *
 * DESCRIPTION
 *      A media weight is 0 to 255, higher better: blank media, media marked for reuse and
 *      media never scanned take their own weights; partly used media take the partly-used
 *      base plus the entry of the used-space table for their percentage (in steps of 5). The
 *      weights come from the stanza "Media Weighting" of mediamgr.cfg, read whole on every
 *      reload; the partly-used base (50) has no key.
 *
 *      The filter judges one media node for one backup request: excluded streams, the same
 *      session, blank media and automatic labelling, then the media record's flags, group,
 *      target media, reuse rule, space, first-backup and format. The live filter
 *      (MedCandidateFilterBackupMedia) refuses quietly; the diagnostic one
 *      (MedMgrFilterBackupMedia) adds the reason of each refusal to the context's reasons.
 *      Both need the context's media record loaded; neither reads the database.
 *
 *      A search context lives for one search. Its excluded-segment and job-media lists are
 *      consumed: an entry that matched a media is removed, so each media meets each segment
 *      once.
 */
#ifndef HV_MEDIAMANAGER_BACKUPFILTER_H
#define HV_MEDIAMANAGER_BACKUPFILTER_H

#include <stdint.h>

#include "core/list.h"
#include "core/tree.h"
#include "devices/medmgrdatabase.h"
#include "jobs/jobrecord.h"
#include "mediamanager/medmedia.h"
#include "mediamanager/mediamgr.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MedMediaSearchContext MedMediaSearchContext;
typedef int32_t (*MedMediaFilterT)(TreeNodeO* media, MedMediaSearchContext* context);

/* MedMediaSearchContext: the working record of one media search. */
struct MedMediaSearchContext {
    ListO* oResult;                       /* what the search collects */
    ListO* oReasons;                      /* OBJ_STRING reasons; null in the live search */
    int32_t bAvailableOnly;               /* keep only media free now */
    int32_t bWeigh;                       /* 1 for backups, 0 for restores */
    MedMgrMediaRequestO* oRequest;        /* borrowed; null for none */
    UniqueT tSessionId;                   /* the request's session, invalid without one */
    MedMgrWriteMediaReqInfoO* oWriteInfo; /* borrowed; null applies no filter */
    MedMediaFilterT pFilter;              /* null accepts every media */
    ListO* oExcludedSegments;             /* owned: MEDMGR_SEGMENT_INFO of excluded streams */
    ListO* oJobMedia;                     /* owned: OBJ_UNIQUE media ids of the job (diagnostic) */
    TreeNodeO* oChangerNode;              /* the changer being searched */
    MedMgrMediaO* oMedia;                 /* owned: the record of the media being examined */
    int32_t bStopLooking;                 /* the one wanted media was found */
    int32_t bPossible;                    /* a media passed */
    int32_t bAvailable;                   /* ... and is free for the task */
    ListO* oSegments;                     /* restores: the segments still unplaced (borrowed) */
};

/* The weighting settings of "Media Weighting". */
typedef struct MedMgrMediaWeightingT {
    int32_t reuse;
    int32_t blank;
    int32_t scanned;
    int32_t partlyUsedBase;
    int32_t usedTable[20]; /* "0PercentUsed" ... "95PercentUsed" */
} MedMgrMediaWeightingT;
extern MedMgrMediaWeightingT gtMedMgrMediaWeighting;

void MedMgrMediaWeightingInitialize(ListO* configuration);
int32_t MedMgrMediaWeightCalculate(MedMediaSearchContext* context, MedMgrItemO* media);

/* Fills session, write information, filter and excluded segments from the request. */
void MedMgrMediaSearchContextInit(MedMediaSearchContext* context, MedMgrMediaRequestO* request, int32_t weigh,
                                  ListO* reasons, int32_t availableOnly);
void MedMgrMediaSearchContextRelease(MedMediaSearchContext* context);
int32_t MedMgrPrepareExcludedSegments(MedMediaSearchContext* context);

int32_t MedCandidateFilterBackupMedia(TreeNodeO* media, MedMediaSearchContext* context);
int32_t MedMgrFilterBackupMedia(TreeNodeO* media, MedMediaSearchContext* context);
int32_t MedMgrCheckMediaGroupAccess(ListO* groups, MedMgrMediaO* record);

/* A reason of the locale catalogue by id, formatted with the names given. */
void MedMgrAddReasonById(ListO* reasons, int32_t id, const char* dflt, const char* first, const char* second,
                         long value);

#ifdef __cplusplus
}
#endif

#endif
