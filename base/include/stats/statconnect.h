/*
 * NAME
 *      statconnect - whether statistics are collected, and the connection to the statistics
 *      manager
 *
 * SYNOPSIS
 *      int32_t StatsEnabled(void);
 *      int32_t StatsConnect(void);
 *
 * DESCRIPTION
 *      Statistics are collected when reports.cfg [Reports] "EnableStatsCollection" is true
 *      (default false); the key is read anew on every call. StatsConnect, when collection is
 *      on, keeps the address of process 9 ("Stats Manager") of the local machine and one
 *      post envelope in the plug-in data area for the life of the process; nothing is sent,
 *      so the statistics manager need not run yet. There is no disconnect.
 *
 *      Traces go under "STATCNCT".
 */
#ifndef HV_STATS_STATCONNECT_H
#define HV_STATS_STATCONNECT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The statistics manager: its fixed process id and its service name. */
#define STAT_MANAGER_PROCESS_ID 9
#define STAT_MANAGER_SERVICE "Stats Manager"
/* Task interface of an announce. */
#define PROC_INTERFACE_ANNOUNCE_RECORDS 31

int32_t StatsEnabled(void);
int32_t StatsConnect(void);

#ifdef __cplusplus
}
#endif

#endif
