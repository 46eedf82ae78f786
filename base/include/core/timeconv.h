/*
 * NAME
 *      timeconv - time conversion and calendar arithmetic: breakdowns, validity, stepping
 *      through the calendar, fixed text forms of dates and times, parsing
 *
 * SYNOPSIS
 *      TimeT   TimeNow(void);
 *      struct tm* TimeLocalTime(TimeT time);
 *      int32_t TimeToBreakdownStruct(TimeBreakdownT* out, TimeT time);
 *      int32_t TimeFromBreakdown(TimeT* out, const TimeBreakdownT* breakdown);
 *      void    TimeBreakdownMoveForwardDays(TimeBreakdownT* breakdown, int32_t n);
 *      int32_t TimeToNiceDateString(char* buffer, int32_t size, TimeT time);
 *      int32_t TimeOfDayFromString(TimeOfDayT* out, const char* text);
 *      ...
 *
 * DESCRIPTION
 *      A time is a signed 32-bit count of seconds since 1970-01-01 00:00:00 UTC; durations
 *      are 64-bit counts of milliseconds. A breakdown is a time of day followed by a date,
 *      seven 32-bit fields in all: hour, minute, second, year (four digits), month (1-12),
 *      day of the month (1-31) and weekday (0 Sunday to 6 Saturday). A UTC breakdown
 *      (TimeToUTCBreakdownStruct, TimeFromUTCBreakdown) counts the day of the month from 0
 *      and leaves the weekday alone.
 *
 *      Conversions from a time work in the process's local time zone (TZ). TimeFromBreakdown
 *      gives the time whose local breakdown is the record's; a local time that occurs twice
 *      (the hour repeated when daylight saving ends) is taken as standard time, and one that
 *      never occurs (the hour skipped when it starts) is read with the offset in force after
 *      the change. Fields out of range are carried arithmetically; a result that does not
 *      fit the 32-bit time fails.
 *
 *      The stepping operations change a valid record in place by a non-negative amount.
 *      The weekday follows the date, except where a step deliberately keeps a day the new
 *      month lacks (TimeBreakdownMoveForwardMonths keeps 31 for February; the weekday is
 *      then that of the day the date runs on to).
 *
 *      Text forms write into the caller's buffer and return 1, or 0 (without a trace) when
 *      the buffer is null or smaller than the form needs. Weekday and month names and the
 *      formats come from the locale's texts 740 to 764 with English defaults. With
 *      language.cfg [Display] "Reverse Date Display Order" on, long dates show their words
 *      in reverse order (year first).
 *
 *      TimeFromUTCBreakdown gives -1 for a breakdown outside the 32-bit time. TimeLocalTime
 *      and TimeTToUTCtmTime return records owned by the library (TimeLocalTime's lives in
 *      the process context), overwritten by the next call of the same function.
 */
#ifndef HV_CORE_TIMECONV_H
#define HV_CORE_TIMECONV_H

#include <stdint.h>
#include <time.h>

#include "core/context.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t TimeT; /* seconds since 1970-01-01 00:00:00 UTC */

typedef struct TimeOfDayT {
    int32_t hour;   /* 0 to 23 */
    int32_t minute; /* 0 to 59 */
    int32_t second; /* 0 to 59 */
} TimeOfDayT;

typedef struct TimeDateT {
    int32_t year;    /* four digits */
    int32_t month;   /* 1 to 12 */
    int32_t day;     /* 1 to 31 (0 to 30 in a UTC breakdown) */
    int32_t weekday; /* 0 Sunday to 6 Saturday */
} TimeDateT;

typedef struct TimeBreakdownT {
    TimeOfDayT timeOfDay;
    TimeDateT date;
} TimeBreakdownT;

/* Module start-up. */
int32_t TimeConvInitialize(void);
int32_t TimeConvInitializeThread(HvContextT* context);
void TimeConvReleaseThread(HvContextT* context);

/* Clock and system library bridges. */
TimeT TimeNow(void);
struct tm* TimeLocalTime(TimeT time);
struct tm* TimeTToUTCtmTime(TimeT time);
TimeT TimeLocaltmTimeToTimeT(struct tm* record);
TimeT TimeMakeTime(struct tm* record);

/* Validity. */
int32_t TimeValidDate(const TimeDateT* date);
int32_t TimeValidTimeOfDay(const TimeOfDayT* timeOfDay);
int32_t TimeValidBreakdown(const TimeBreakdownT* breakdown);
int32_t TimeLeapYear(int32_t year);
int32_t TimeDaysInMonth(int32_t month, int32_t year);

/* Conversions from a time. */
int32_t TimeToTimeOfDayStruct(TimeOfDayT* out, TimeT time);
int32_t TimeToDateStruct(TimeDateT* out, TimeT time);
int32_t TimeToBreakdownStruct(TimeBreakdownT* out, TimeT time);
int32_t TimeToUTCBreakdownStruct(TimeBreakdownT* out, TimeT time);

/* Conversions to a time. */
int32_t TimeFromBreakdown(TimeT* out, const TimeBreakdownT* breakdown);
int32_t TimeFromDate(TimeT* out, const TimeDateT* date);
int32_t TimeFromTimeOfDay(int32_t* out, const TimeOfDayT* timeOfDay);
TimeT TimeFromUTCBreakdown(const TimeBreakdownT* breakdown);

/* Stepping a breakdown in place; amounts are not negative. */
void TimeBreakdownToNextHour(TimeBreakdownT* breakdown);
void TimeBreakdownToNextDay(TimeBreakdownT* breakdown);
void TimeBreakdownToPrevDay(TimeBreakdownT* breakdown);
void TimeBreakdownToNextWeek(TimeBreakdownT* breakdown);
void TimeBreakdownMoveForwardSeconds(TimeBreakdownT* breakdown, int32_t n);
void TimeBreakdownMoveForwardMinutes(TimeBreakdownT* breakdown, int32_t n);
void TimeBreakdownMoveForwardHours(TimeBreakdownT* breakdown, int32_t n);
void TimeBreakdownMoveForwardDays(TimeBreakdownT* breakdown, int32_t n);
void TimeBreakdownMoveForwardWeeks(TimeBreakdownT* breakdown, int32_t n);
void TimeBreakdownMoveForwardMonths(TimeBreakdownT* breakdown, int32_t n);
void TimeBreakdownMoveForwardYears(TimeBreakdownT* breakdown, int32_t n);
void TimeBreakdownMoveBackYears(TimeBreakdownT* breakdown, int32_t n);
void TimeBreakdownMoveBackMonths(TimeBreakdownT* breakdown, int32_t n);
void TimeBreakdownMoveBackWeeks(TimeBreakdownT* breakdown, int32_t n);
void TimeBreakdownMoveBackDays(TimeBreakdownT* breakdown, int32_t n);
void TimeBreakdownMoveBackHours(TimeBreakdownT* breakdown, int32_t n);
void TimeBreakdownMoveBackMinutes(TimeBreakdownT* breakdown, int32_t n);
void TimeBreakdownMoveBackSeconds(TimeBreakdownT* breakdown, int32_t n);
void TimeBreakdownToNextDateInstance(TimeBreakdownT* breakdown, int32_t dayOfMonth);

/* Text forms, in local time. */
int32_t TimeToNumericDateString(char* buffer, int32_t size, TimeT time);
int32_t TimeToDateAndTimeNumericString(char* buffer, int32_t size, TimeT time);
int32_t TimeToTimeOfDayStringInternal(char* buffer, int32_t size, TimeT time, int32_t shortForm);
int32_t TimeToShortTimeOfDayString(char* buffer, int32_t size, TimeT time);
int32_t TimeToBreakdownString(char* buffer, int32_t size, TimeT time);
int32_t TimeDateToDateString(char* buffer, int32_t size, const TimeDateT* date, int32_t withoutWeekday,
                             int32_t withoutYear);
int32_t TimeToLongDateStringInternal(char* buffer, int32_t size, TimeT time, int32_t withoutWeekday,
                                     int32_t withoutYear);
int32_t TimeToNiceDateString(char* buffer, int32_t size, TimeT time);
int32_t TimeElapsedSince(int64_t milliseconds, char* buffer, int32_t size);

/* Parsing. */
int32_t TimeDateFromNumericDateString(TimeDateT* out, const char* text);
int32_t TimeOfDayFromString(TimeOfDayT* out, const char* text);
int32_t TimeOfDayCompare(const TimeOfDayT* a, const TimeOfDayT* b);

#ifdef __cplusplus
}
#endif

#endif
