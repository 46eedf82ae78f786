/*
 * NAME
 *      rdbclients - gathering statistics from the clients: the daily gather window
 *
 * SYNOPSIS
 *      int32_t RDBParseTimeOfDay(const char* text, int32_t* seconds);
 *      void RDBSetGatherWindow(const char* start, const char* end);
 *      void RDBGetGatherWindow(int32_t* start, int32_t* end);
 *      int32_t RDBNextPollTime(int32_t lastPoll, int32_t now, int32_t frequency);
 *
 * DESCRIPTION
 *      Clients are polled one at a time, at most once per "GatherFrequency" seconds and
 *      only inside the daily gather window of reports.cfg [Reports] "GatherWindowStart"
 *      and "GatherWindowEnd" (local times of day, default 00:00:00 and 23:59:59).
 *
 *      RDBParseTimeOfDay reads a two-digit hour, minute and second, each colon optional,
 *      into seconds of the day; 1, or 0 for anything else. RDBSetGatherWindow takes the
 *      window's two times; a start that does not parse becomes 00:00:00 and an end that
 *      does not parse 23:59:59, each traced.
 *
 *      RDBNextPollTime is the time of the next poll alarm: the candidate is the last poll
 *      time plus the frequency, or now when that has passed. A window whose start is not
 *      after its end holds the times of day from start to end; any other spans midnight
 *      and holds the times up to the end and from the start on. A candidate in the window
 *      is the alarm time; one outside it waits for the window's next start: tomorrow's
 *      when the candidate's time of day is after the start, else today's.
 *
 *      The contacts with the clients' statistics managers, the client list (clients.bin)
 *      and its auditor events are not built.
 *
 *      Traces go under "RDBCCOMM".
 */
#ifndef HV_REPDBMANAGER_RDBCLIENTS_H
#define HV_REPDBMANAGER_RDBCLIENTS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t RDBParseTimeOfDay(const char* text, int32_t* seconds);
void RDBSetGatherWindow(const char* start, const char* end);
void RDBGetGatherWindow(int32_t* start, int32_t* end);
int32_t RDBNextPollTime(int32_t lastPoll, int32_t now, int32_t frequency);

#ifdef __cplusplus
}
#endif

#endif
