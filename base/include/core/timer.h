/*
 * NAME
 *      timer - alarms delivered as messages to the process itself
 *
 * SYNOPSIS
 *      int32_t       TimrSetAlarm(TimerRoutineT routine, void* cookie, TimeTimeoutO* timeout);
 *      int32_t       TimrSetAlarmRelative(TimerRoutineT routine, void* cookie, TimeOffsetO* offset);
 *      int32_t       TimrResetAlarm(TimerRoutineT routine, void* cookie);
 *      TimeTimeoutO* TimrNextEvent(void);
 *      void          TimrClearTimers(void);
 *
 * DESCRIPTION
 *      A process never sleeps outside the receive functions of its message layer, so an
 *      alarm is a due time and a {routine, cookie} pair kept in the process's alarm list.
 *      The receive functions wait no longer than TimrNextEvent says and call
 *      TimrClearTimers before and after each wait, which sends every due alarm's
 *      TIMER_CALLBACK to the process itself as TIMER_CALLBACK_MSG (41001), earliest first;
 *      the wait loop then calls routine(cookie). An alarm fires once.
 *
 *      TimrSetAlarm keeps a reference to the caller's time-out object itself, not a copy;
 *      TimrSetAlarmRelative makes a new one, now plus the offset. Alarms due at the same
 *      time fire in the order they were set, except that an alarm set for a time not
 *      later than every pending one becomes the earliest and fires first of that time.
 *      TimrResetAlarm removes the latest-due alarm with the routine and cookie.
 *
 *      TimrNextEvent returns the module's own time-out record, set to the earliest due
 *      time or to never; the record is borrowed and rewritten by the next timer call.
 *
 *      The setters and TimrResetAlarm give 1 or 0; a time argument of the wrong kind is
 *      refused without adding anything.
 *
 *      KIND            MAGIC       FORMAT  BODY (ours, 64-bit)
 *      TIMER_CALLBACK  0xca18f97a  p;p;    TimerCallbackO  16
 *      TIMR_EVENT      0xc920fcdf  o;o;    TimrEventO      16
 */
#ifndef HV_CORE_TIMER_H
#define HV_CORE_TIMER_H

#include <stdint.h>

#include "core/context.h"
#include "core/timeout.h"

#ifdef __cplusplus
extern "C" {
#endif

/* An alarm's routine; it is called with the cookie given when the alarm was set. */
typedef void (*TimerRoutineT)(void* cookie);

/* TIMER_CALLBACK, format "p;p;": the body of TIMER_CALLBACK_MSG; valid in this process only. */
typedef struct TimerCallbackO {
    TimerRoutineT routine; /* p: called by the wait loop */
    void* cookie;          /* p: its one argument */
} TimerCallbackO;

/* TIMR_EVENT, format "o;o;": one pending alarm. */
typedef struct TimrEventO {
    TimerCallbackO* callback; /* o: what to send when due */
    TimeTimeoutO* timeout;    /* o: when it is due */
} TimrEventO;

int32_t TimrSetAlarm(TimerRoutineT routine, void* cookie, TimeTimeoutO* timeout);
int32_t TimrSetAlarmRelative(TimerRoutineT routine, void* cookie, TimeOffsetO* offset);
int32_t TimrResetAlarm(TimerRoutineT routine, void* cookie);
TimeTimeoutO* TimrNextEvent(void);
void TimrClearTimers(void);

int32_t TimerInitialize(void);
int32_t TimerInitializeThread(HvContextT* context);
void TimerReleaseThread(HvContextT* context);

#ifdef __cplusplus
}
#endif

#endif
