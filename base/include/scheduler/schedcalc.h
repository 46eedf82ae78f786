/*
 * NAME
 *      schedcalc - when a job phase falls due: the next run time from a "Schedule" stanza
 *
 * SYNOPSIS
 *      int32_t SchedComputeRunTime(int32_t* out, int32_t jobId, const StnzT* stanza, int32_t previous);
 *      int32_t RunTimeFromPeriod(const StnzKeyT* key, int32_t previous);
 *      int32_t SchedCalcNextDailyRunTime(const StnzKeyT* startKey, int32_t hour, int32_t minute);
 *      int32_t SchedCalcDateRunTime(const char* date, int32_t hour, int32_t minute);
 *      int32_t SchedCalcApplyDayConstraints(int32_t* time, const int32_t* daysOfWeek,
 *                                           const int32_t* daysOfMonth, const int32_t* weeksOfMonth);
 *      int32_t SchedCalcLookupKeyword(int32_t* out, const char* word, const SchedKeywordT* table);
 *      int32_t SchedServerTime(void);
 *      void    SchedSetClock(SchedClockT clock);
 *
 * DESCRIPTION
 *      Moments are seconds of the domain's server time in the 32-bit form the schedule
 *      records keep; -1 is "no run time". Days, hours and month ends are stepped on the
 *      core runtime's local breakdown, so a daily run keeps its time of day across a change
 *      of daylight saving (and so "Every 1 Days" from 09:00 GMT gives 09:00 BST).
 *
 *      SchedComputeRunTime writes the next run time into out; a one-off phase that has run
 *      already (a previous run time and a type other than "Repeating") leaves out as the
 *      caller set it (-1 by every caller). The helpers return the moment they computed, or
 *      -1. The day search of SchedCalcApplyDayConstraints stops after 1461 days (four years:
 *      a 29 February is always met) and gives -1; a repeat period whose count is 0 or less
 *      gives -1; a stanza without a readable "Run At" gives -1 ("No run time specified");
 *      a moment beyond 2147483647 gives -1.
 *
 *      The flag arrays: days of week [0..6] Sunday to Saturday; days of month [1..31], with
 *      [0] "Last"; weeks of month [1..5], with "Last" setting [5]. A null array is no
 *      constraint.
 *
 *      Now is SchedServerTime: the clock set by SchedSetClock (tests), else TarnTime; when
 *      the domain time cannot be had the local clock, with the trace "Can't get TarnTime,
 *      falling back to TimeNow" (at ALWAYS the first time) and, once per process, log
 *      100505 "Scheduler lost Ostrale Time" at level 112.
 *
 * DIAGNOSTICS
 *      A first scheduling (previous -1) that finds no run time, for any type but
 *      "Triggered", logs 100506 at level 80 "Job schedule does not contain a valid run
 *      time" with the session id of the job, instance 0, phase 0. Trace tag SCHEDCLC.
 */
#ifndef HV_SCHEDULER_SCHEDCALC_H
#define HV_SCHEDULER_SCHEDCALC_H

#include <stdint.h>

#include "core/stnz.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One pair of a keyword table; a table ends with {null, -1}. */
typedef struct SchedKeywordT {
    const char* word;
    int32_t value;
} SchedKeywordT;

extern const SchedKeywordT SchedScheduleTypeTable[];
extern const SchedKeywordT SchedRepeatMethodTable[];
extern const SchedKeywordT SchedPeriodUnitTable[];
extern const SchedKeywordT SchedDayOfWeekTable[];

#define SCHED_NO_RUN_TIME (-1)
#define SCHED_DAY_SEARCH_LIMIT 1461

typedef int32_t (*SchedClockT)(void);

int32_t SchedComputeRunTime(int32_t* out, int32_t jobId, const StnzT* stanza, int32_t previous);
int32_t RunTimeFromPeriod(const StnzKeyT* key, int32_t previous);
int32_t SchedCalcNextDailyRunTime(const StnzKeyT* startKey, int32_t hour, int32_t minute);
int32_t SchedCalcDateRunTime(const char* date, int32_t hour, int32_t minute);
int32_t SchedCalcApplyDayConstraints(int32_t* time, const int32_t* daysOfWeek, const int32_t* daysOfMonth,
                                     const int32_t* weeksOfMonth);
int32_t SchedCalcLookupKeyword(int32_t* out, const char* word, const SchedKeywordT* table);

/* SchedServerTime - now, in seconds of server time (see DESCRIPTION) */
int32_t SchedServerTime(void);
/* SchedSetClock - the source of now; null goes back to the server time */
void SchedSetClock(SchedClockT clock);

#ifdef __cplusplus
}
#endif

#endif
