/*
 * NAME
 *      medstats - the media manager's statistics records: the life of each job's media
 *      request and its finished transfers
 *
 * SYNOPSIS
 *      int32_t MedMgrStatsInitialize(void);
 *      int32_t MedMgrStatsRequestEvent(MedMgrRequestO* entry, int32_t event);
 *      void    MedMgrStatsPostRequest(MedMgrRequestO* entry);
 *      int32_t MedMgrStatsTransfer(MedMgrRequestO* entry, int32_t kind, int64_t length);
int32_t MedMgrStatsCapacity(const char* name, int32_t deviceType, int64_t capacity, int64_t available);
 *      int32_t MedMgrStatsCapacity(const char* name, int32_t deviceType, int64_t capacity,
 *                                  int64_t available);
 *
 * DESCRIPTION
 *      MedMgrStatsInitialize loads the field lists of the tables "mediarequests",
 *      "mediatransfers" and "mediacapacities" from the reports' fields files and announces
 *      them, in that order, to the local statistics manager (cache size 50). Statistics are
 *      enabled only when all three were announced; it is called once, after StatsConnect.
 *
 *      MedMgrStatsRequestEvent queues one "mediarequests" record on the entry (its
 *      statistics list, made on first use) when statistics are enabled and the entry holds
 *      a job's MEDMGR_MEDIA_REQUEST; 1 when a record was queued. MedMgrStatsPostRequest takes
 *      every queued record off the entry and posts it while statistics are enabled; the
 *      records go in any case. MedMgrStatsTransfer posts one "mediatransfers" record at once.
 *      MedMgrStatsCapacity posts one "mediacapacities" record at once while statistics are
 *      enabled; nothing in the media manager calls it yet, so that table stays empty.
 *
 *      "mediarequests":  1 time, 2 session id, 3 job id, 4 instance, 5 request number,
 *                        6 event text.
 *      "mediatransfers": 1 received, 2 started, 3 now, 4 session id, 5 job id, 6 instance,
 *                        7 request number, 8 transfer kind text, 9 bytes (64-bit).
 *      "mediacapacities": 1 time, 2 name, 3 device type name, 4 capacity (64-bit),
 *                        5 space available (64-bit).
 *
 * DIAGNOSTICS
 *      Failures are traced only; no failure of statistics affects a media request.
 */
#ifndef HV_MEDIAMANAGER_MEDSTATS_H
#define HV_MEDIAMANAGER_MEDSTATS_H

#include <stdint.h>

#include "medmgr.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    MEDMGR_STATS_RECEIVED = 0,
    MEDMGR_STATS_COMPLETED = 1,
    MEDMGR_STATS_ON_HOLD = 2,
    MEDMGR_STATS_OFF_HOLD = 3,
    MEDMGR_STATS_ABORTED = 4,
    MEDMGR_STATS_STARTED = 5,
    MEDMGR_STATS_REJECTED = 6,
    MEDMGR_STATS_PRIORITY_INCREASED = 7,
    MEDMGR_STATS_PRIORITY_DECREASED = 8
};

int32_t MedMgrStatsInitialize(void);
int32_t MedMgrStatsRequestEvent(MedMgrRequestO* entry, int32_t event);
void MedMgrStatsPostRequest(MedMgrRequestO* entry);
int32_t MedMgrStatsTransfer(MedMgrRequestO* entry, int32_t kind, int64_t length);
int32_t MedMgrStatsCapacity(const char* name, int32_t deviceType, int64_t capacity, int64_t available);

#ifdef __cplusplus
}
#endif

#endif
