/*
 * NAME
 *      timeout - time-outs, offsets, the millisecond clock and the server time
 *
 * SYNOPSIS
 *      int32_t TimeCreateTimeout(TimeTimeoutO** out);
 *      int32_t TimeCreateAndSetTimeout(TimeTimeoutO** out, int32_t seconds, int32_t milliseconds);
 *      int32_t TimeTimeoutHasExpired(const TimeTimeoutO* timeout);
 *      int32_t TimeTimeoutLeft(const TimeTimeoutO* timeout);
 *      int64_t TimeNowAsInt64(void);
 *      int32_t TarnTime(int32_t* out);
 *
 * DESCRIPTION
 *      Every wait of the system is bounded by a time-out: an absolute time in seconds since
 *      1970 (UTC) and milliseconds. Two values are special: never (-1, -1), which never
 *      expires and is later than every time, and immediate (0, 0), which has always
 *      expired. A null time-out counts as never wherever expiry is tested.
 *
 *      After an addition whole seconds are carried out of the milliseconds while these
 *      exceed 999; negative milliseconds are left as they are.
 *
 *      The server time is the local clock corrected by the offset that the process manager
 *      keeps, in its shared-memory block, from the domain's time server, so that every
 *      machine of a domain stamps jobs and traces alike. While no offset is known the
 *      server-time functions return 0 and the caller uses the local clock.
 *
 *      KIND          MAGIC       FORMAT  BODY (ours, 64-bit)
 *      TIME_TIMEOUT  0xca1cea91  i;i;    TimeTimeoutO  8
 *      TIME_OFFSET   0xca1ceab8  i;i;    TimeOffsetO   8
 */
#ifndef HV_CORE_TIMEOUT_H
#define HV_CORE_TIMEOUT_H

#include <stdint.h>
#include <sys/time.h>

#include "core/context.h"

#ifdef __cplusplus
extern "C" {
#endif

/* TIME_TIMEOUT, format "i;i;": an absolute time. */
typedef struct TimeTimeoutO {
    int32_t seconds;      /* i: seconds since 1970 (UTC); -1 for never */
    int32_t milliseconds; /* i: 0 to 999 after normalisation; -1 for never */
} TimeTimeoutO;

/* TIME_OFFSET, format "i;i;": an interval. */
typedef struct TimeOffsetO {
    int32_t seconds;      /* i */
    int32_t milliseconds; /* i */
} TimeOffsetO;

/* The server-time area in the process manager's shared-memory block (little-endian). */
#define TIME_AREA_SIZE 48
#define TIME_AREA_OFFSET_AT 0  /* 8 bytes: local clock minus server clock, milliseconds, signed */
#define TIME_AREA_VALID_AT 8   /* 4 bytes: 1 when an offset is known */
#define TIME_AREA_SOURCE_AT 12 /* 36 bytes: name of the time server, ending with a zero byte */
#define TIME_AREA_SOURCE_SIZE 36

/* ---- Objects ---- */
int32_t TimeCreateTimeout(TimeTimeoutO** out);
int32_t TimeCreateAndSetTimeout(TimeTimeoutO** out, int32_t seconds, int32_t milliseconds);
int32_t TimeTimeoutClone(TimeTimeoutO** out, const TimeTimeoutO* timeout);
int32_t TimeCreateOffset(TimeOffsetO** out, int32_t seconds, int32_t milliseconds);
int32_t TimeSetOffset(TimeOffsetO* offset, int32_t seconds, int32_t milliseconds);

/* ---- Setting time-outs ---- */
int32_t TimeSetTimeout(TimeTimeoutO* timeout, int32_t seconds);
int32_t TimeSetTimeoutNow(TimeTimeoutO* timeout);
int32_t TimeSetTimeoutNever(TimeTimeoutO* timeout);
int32_t TimeSetTimeoutImmediate(TimeTimeoutO* timeout);
int32_t TimeSetTimeoutFromOffset(TimeTimeoutO* timeout, const TimeOffsetO* offset);
int32_t TimeSetTimeoutRelative(TimeTimeoutO* out, const TimeOffsetO* offset, const TimeTimeoutO* reference);
int32_t TimeSetTimeoutIfLower(TimeTimeoutO* timeout, const TimeTimeoutO* other);
int32_t TimeTimeoutCopy(TimeTimeoutO* destination, const TimeTimeoutO* source);

/* ---- Testing and measuring ---- */
int32_t TimeTimeoutIsNever(const TimeTimeoutO* timeout);
int32_t TimeTimeoutHasExpired(const TimeTimeoutO* timeout);
int32_t TimeTimeoutHasExpiredRelative(const TimeTimeoutO* a, const TimeTimeoutO* b);
int32_t TimeTimeoutLeft(const TimeTimeoutO* timeout);
int32_t TimeTimeoutLeftRelative(const TimeTimeoutO* a, const TimeTimeoutO* b);
int32_t TimeSetTimeval(struct timeval* out, const TimeTimeoutO* timeout);
int32_t TimeSetTimevalRelative(struct timeval* out, const TimeTimeoutO* a, const TimeTimeoutO* b);
int64_t TimeNowAsInt64(void);

/* ---- Server time ---- */
int32_t TarnTime(int32_t* out);
int32_t TarnTimeAsInt64(int64_t* out);
int32_t TarnTimeGetSource(char** out);

/* ---- Module ---- */
int32_t TimeInitialize(void);
int32_t TimeInitializeThread(HvContextT* context);
void TimeReleaseThread(HvContextT* context);

#ifdef __cplusplus
}
#endif

#endif
