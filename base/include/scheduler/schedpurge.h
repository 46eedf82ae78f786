/*
 * NAME
 *      schedpurge - pausing and resuming scheduling, the next-job alarm and the purge alarm
 *
 * SYNOPSIS
 *      int32_t PauseScheduling(MsgMessageO* message, void* cookie);      1410, reply 1411
 *      int32_t ResumeScheduling(MsgMessageO* message, void* cookie);     1412, reply 1413
 *      int32_t SchedSchedulingIsPaused(void);
 *      void    SchedNextJobAlarm(void* data);
 *      void    SchedPurgeAlarm(void* data);
 *
 * DESCRIPTION
 *      While scheduling is paused, phases that fall due are deferred; a resume hands them
 *      back and checks them at once. Pause and resume act for a process of this machine
 *      outside a proxy, or on a channel whose user holds USER_ADMIN; every request is
 *      answered, and one from anyone else changes nothing. The flag is not stored: every
 *      start begins unpaused.
 *
 *      SchedPurgeAlarm reads scheduler.cfg [Purge] at every run ("Check Interval" hours, 24;
 *      "Keep Status" days, 2; "Reports in database" days, 2; "Others in database" days, 90;
 *      "Max Job Age" days, 0 for never), deletes the jobs not run for longer than the age
 *      (never one that is active, deferred or scheduled), the old history and the old
 *      completed status rows, then sets itself again for "Check Interval" hours from now.
 */
#ifndef HV_SCHEDULER_SCHEDPURGE_H
#define HV_SCHEDULER_SCHEDPURGE_H

#include <stdint.h>

#include "core/msgbase.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t PauseScheduling(MsgMessageO* message, void* cookie);
int32_t ResumeScheduling(MsgMessageO* message, void* cookie);
int32_t SchedSchedulingIsPaused(void);
void SchedNextJobAlarm(void* data);
void SchedPurgeAlarm(void* data);

#ifdef __cplusplus
}
#endif

#endif
