/*
 * NAME
 *      schedqlup - the upgrade of the legacy schedule database tables: the upgrade
 *      description, its callbacks and the run of the walker and the file replacement
 *
 * SYNOPSIS
 *      int32_t SchedQuillonUpgrade(void);
 *      void    SchedQuillonSay(int32_t isError, const char* text);
 *      void    SchedQuillonSetLogging(int32_t on);
 *
 * DESCRIPTION
 *      Jobs, RestoreAdOptsSets, BackupAdOptsSets and Changes of "ScheduleDatabase" that
 *      still carry the legacy version (none) are copied record by record into
 *      "ScheduleDatabaseTemp" as version 1 tables: jobs lose their legacy restore
 *      arguments and gain the owner "default" (a qualifying restore job also keeps its
 *      view type in its selection tree), sets get their data in the current shape and
 *      Changes gains an index on Date. Then the upgraded files replace the originals
 *      (uputils) and the start-of-day entry "Quillon Scheduler Upgrade" is removed.
 *      Operator texts begin with "Scheduler upgrade: ", go to standard error (errors) or
 *      standard output and, with logging on, are logged as log message 100060.
 *
 * DIAGNOSTICS
 *      SchedQuillonUpgrade returns 0 after any failure, which it has reported.
 */
#ifndef HV_UPGRADETOOLS_SCHEDQLUP_H
#define HV_UPGRADETOOLS_SCHEDQLUP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t SchedQuillonUpgrade(void);
void SchedQuillonSay(int32_t isError, const char* text);
void SchedQuillonSetLogging(int32_t on);

#ifdef __cplusplus
}
#endif

#endif
