/*
 * NAME
 *      pmgrtime.h - the process manager's time service: the offset from the time server
 *
 * SYNOPSIS
 *      int32_t TimeSyncUpdate(void);
 *      void    TimeSyncSetSource(const char* server, int32_t joining);
 *      void    TimeSyncStart(void);
 *      int32_t PmgrUtcRequest(MsgMessageO* message, void* cookie);
 *      int32_t PmgrUtcResponse(MsgMessageO* message, void* cookie);
 *
 *      int64_t TimeSyncOffset(int64_t now, int64_t sendTime, int64_t serverTime);
 *      int64_t TimeSyncAverage(const int64_t* values, int32_t count);
 *      int32_t TimeSyncWithinThreshold(int64_t stored, int64_t average, int64_t threshold);
 *
 * DESCRIPTION
 *      TimeSyncStart runs one measurement and arms the refresh alarm. TimeSyncSetSource is
 *      called when a server takes this machine in (joining 1) or lets it go (joining 0).
 *      The two handlers serve PMGR_UTC_REQUEST_MSG (1038) and PMGR_UTC_RESPONSE_MSG (1039).
 *
 *      The three arithmetic helpers are the measurement's rules, kept apart so that they
 *      can be checked on their own: offset = now - round trip / 2 - server time; the
 *      average truncates toward zero; a difference equal to the threshold is within it.
 */
#ifndef HV_PROCESSMANAGER_PMGRTIME_H
#define HV_PROCESSMANAGER_PMGRTIME_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"

extern "C" {

/* PMGR_UTC_REQUEST "I;I;o;b;s;b;i;o;": one exchange, out as 1038 and back as 1039. */
typedef struct PmgrUtcRequestO {
    int64_t sendTime;    /* I: the requester's clock (ms) when the request left */
    int64_t serverTime;  /* I: the server's system time (ms), filled in by it */
    ListO* results;      /* o: OBJ_INT64 offsets gathered so far */
    int32_t unknown;     /* b: the server does not know its system time */
    char* source;        /* s: the server's own time source */
    int32_t consistency; /* b: consistency check (1) or update (0) */
    int32_t unused1;     /* i */
    void* unused2;       /* o */
} PmgrUtcRequestO;

int32_t TimeSyncUpdate(void);
void TimeSyncSetSource(const char* server, int32_t joining);
void TimeSyncStart(void);
int32_t PmgrUtcRequest(MsgMessageO* message, void* cookie);
int32_t PmgrUtcResponse(MsgMessageO* message, void* cookie);

} /* extern "C" */

/* TimeSyncOffset - the offset one answer gives; the halving rounds toward zero */
inline int64_t TimeSyncOffset(int64_t now, int64_t sendTime, int64_t serverTime) {
    int64_t roundTrip = now - sendTime;
    return now - roundTrip / 2 - serverTime;
}

/* TimeSyncAverage - sum / count, truncated toward zero; 0 for no values. The sum is taken
 * in 128 bits so that offsets near the limits cannot wrap it. */
inline int64_t TimeSyncAverage(const int64_t* values, int32_t count) {
    if (values == nullptr || count <= 0)
        return 0;
    __int128 sum = 0;
    for (int32_t i = 0; i < count; ++i)
        sum += values[i];
    return int64_t(sum / count);
}

/* TimeSyncWithinThreshold - |stored - average| <= threshold, without overflow */
inline int32_t TimeSyncWithinThreshold(int64_t stored, int64_t average, int64_t threshold) {
    __int128 difference = __int128(stored) - __int128(average);
    if (difference < 0)
        difference = -difference;
    return difference <= __int128(threshold);
}

#endif
