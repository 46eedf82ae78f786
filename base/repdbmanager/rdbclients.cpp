/*
 * NAME
 *      rdbclients - gathering statistics from the clients: the daily gather window
 *
 * DESCRIPTION
 *      Times of day are compared in whole seconds of the local day. The next window start
 *      is found through mktime on the candidate's own date, so that a change of daylight
 *      saving time between the two still gives the start's local time.
 */
#include "repdbmanager/rdbclients.h"

#include <ctype.h>
#include <time.h>

#include "hv/tracemodule.h"

HV_TRACE_MODULE("RDBCCOMM")

namespace {

constexpr int32_t kDayEnd = 23 * 3600 + 59 * 60 + 59;

int32_t gWindowStart = 0;
int32_t gWindowEnd = kDayEnd;

/* twoDigits - the number of two digits at text, moving past them; -1 when there are none */
int32_t twoDigits(const char*& text) {
    if (!isdigit(static_cast<unsigned char>(text[0])) || !isdigit(static_cast<unsigned char>(text[1])))
        return -1;
    const int32_t value = (text[0] - '0') * 10 + (text[1] - '0');
    text += 2;
    return value;
}

} // namespace

extern "C" {

/* RDBParseTimeOfDay - "HH:MM:SS" or "HHMMSS" as seconds of the day */
int32_t RDBParseTimeOfDay(const char* text, int32_t* seconds) {
    if (text == nullptr || seconds == nullptr)
        return 0;
    const char* at = text;
    const int32_t hour = twoDigits(at);
    if (*at == ':')
        at++;
    const int32_t minute = twoDigits(at);
    if (*at == ':')
        at++;
    const int32_t second = twoDigits(at);
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || *at != '\0')
        return 0;
    *seconds = hour * 3600 + minute * 60 + second;
    return 1;
}

/* RDBSetGatherWindow - the window's start and end, defaults for what does not parse */
void RDBSetGatherWindow(const char* start, const char* end) {
    if (RDBParseTimeOfDay(start, &gWindowStart) != 1) {
        ModuleTrace(1, 1, TRACE_ALWAYS,
                    "Cannot convert gather window start string '%s'. Using default of 00:00:00",
                    start != nullptr ? start : "");
        gWindowStart = 0;
    }
    if (RDBParseTimeOfDay(end, &gWindowEnd) != 1) {
        ModuleTrace(2, 1, TRACE_ALWAYS,
                    "Cannot convert gather window end string '%s'. Using default of 23:59:59",
                    end != nullptr ? end : "");
        gWindowEnd = kDayEnd;
    }
}

/* RDBGetGatherWindow - the window in seconds of the day */
void RDBGetGatherWindow(int32_t* start, int32_t* end) {
    if (start != nullptr)
        *start = gWindowStart;
    if (end != nullptr)
        *end = gWindowEnd;
}

/* RDBNextPollTime - the candidate time of the next poll, moved to the window's next start */
int32_t RDBNextPollTime(int32_t lastPoll, int32_t now, int32_t frequency) {
    int32_t candidate = lastPoll + frequency;
    if (now > candidate)
        candidate = now;
    const time_t at = candidate;
    struct tm local;
    if (localtime_r(&at, &local) == nullptr)
        return candidate;
    const int32_t day = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    const bool inWindow = gWindowStart <= gWindowEnd ? gWindowStart <= day && day <= gWindowEnd
                                                     : day <= gWindowEnd || day >= gWindowStart;
    if (inWindow)
        return candidate;
    if (day > gWindowStart)
        local.tm_mday += 1;
    local.tm_hour = gWindowStart / 3600;
    local.tm_min = gWindowStart / 60 % 60;
    local.tm_sec = gWindowStart % 60;
    local.tm_isdst = -1;
    const time_t start = mktime(&local);
    return start == time_t(-1) ? candidate : int32_t(start);
}

} // extern "C"
