/*
 * NAME
 *      medmedia - the media request as the media manager reads it, and the job's media list
 *
 * DESCRIPTION
 *      A job manager forwards every plug-in's request for media as one MEDMGR_MEDIA_REQUEST;
 *      the queue keeps it as the details of its entry and the selection reads it. Fields are
 *      numbered from 0 as the job manager fills them; unnamed ones are carried, not read.
 *
 *      KIND                   FORMAT                                                 BODY
 *      MEDMGR_MEDIA_REQUEST   I;I;I;u;u;u;i;o;i;b;o;i;i;o;i;i;b;o;i;b;o;b;i;i;o;i;   MedMgrMediaRequestO
 *      MEDMGR_JOB_MEDIA       o;                                                     MedMgrJobMediaO
 *
 *      The extension list (field 17) may hold MEDMGR_EXCLUDED_STREAMS (stream ids whose
 *      segments must not share media with this backup), MEDMGR_JOB_MEDIA (the media ids the
 *      job used so far), MED_NDMP_MEDIA and MEDMGR_MINIMUM_DEVICE_VERSION.
 */
#ifndef HV_MEDIAMANAGER_MEDMEDIA_H
#define HV_MEDIAMANAGER_MEDMEDIA_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "core/unique.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Request kinds (field 6 and the queue entry's kind). */
enum { MEDMGR_REQUEST_RESTORE = 0, MEDMGR_REQUEST_BACKUP = 1, MEDMGR_REQUEST_NONE = -1 };

typedef struct MedMgrMediaRequestO {
    int64_t startPosition;   /*  0 I */
    int64_t endPosition;     /*  1 I */
    int64_t requiredSize;    /*  2 I: bytes a backup needs */
    UniqueT sessionId;       /*  3 u */
    UniqueT streamId;        /*  4 u */
    UniqueT backupId;        /*  5 u */
    int32_t requestType;     /*  6 i: 1 backup, 0 restore */
    MsgAddressO* sender;     /*  7 o: the plug-in's sender address */
    int32_t field8;          /*  8 i */
    int32_t compression;     /*  9 b */
    void* writeInfo;         /* 10 o: MEDMGR_WRITE_MEDIA_REQ_INFO, or null */
    int32_t field11;         /* 11 i */
    int32_t field12;         /* 12 i */
    MsgAddressO* plugin;     /* 13 o: the plug-in's address */
    int32_t phaseValue;      /* 14 i */
    int32_t sharedValue;     /* 15 i */
    int32_t forceLocalDrive; /* 16 b */
    ListO* extensions;       /* 17 o */
    int32_t userId;          /* 18 i */
    int32_t groupsRestrict;  /* 19 b: the user is restricted to some media groups */
    ListO* groups;           /* 20 o: OBJ_STRING media group names */
    int32_t quotaApplies;    /* 21 b */
    int32_t quotaGb;         /* 22 i */
    int32_t requestNumber;   /* 23 i */
    void* field24;           /* 24 o */
    int32_t field25;         /* 25 i */
} MedMgrMediaRequestO;

typedef struct MedMgrJobMediaO {
    ListO* mids; /* o: OBJ_UNIQUE media ids */
} MedMgrJobMediaO;

#ifdef __cplusplus
}
#endif

#endif
