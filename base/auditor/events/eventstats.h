/*
 * NAME
 *      eventstats.h - every raised event as a record of the statistics table "events"
 *
 * SYNOPSIS
 *      void AudTellStatsMgr(const AudEventKeyT* event, ListO* messages);
 *      void AudSetupEventStats(void);
 *      int32_t AudAnnounceStatsTaskReturnHandler(MsgMessageO* message, void* cookie);
 *      int32_t AudAnnounceStatsReplyHandler(MsgMessageO* message, void* cookie);
 *
 * DESCRIPTION
 *      The table is announced to the local statistics manager when the auditor is told of
 *      "Stats Manager Ready"; until the announcement is answered up to 50 records wait,
 *      and they are posted in order once the table is accepted.
 */
#ifndef HV_AUDITOR_EVENTSTATS_H
#define HV_AUDITOR_EVENTSTATS_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"

#include "events.h"

extern "C" {

/* Records held back while the announcement waits for its answer. */
#define AUD_MAX_DEFERRED_EVENT_RECORDS 50

void AudTellStatsMgr(const AudEventKeyT* event, ListO* messages);
void AudSetupEventStats(void);
int32_t AudAnnounceStatsTaskReturnHandler(MsgMessageO* message, void* cookie);
int32_t AudAnnounceStatsReplyHandler(MsgMessageO* message, void* cookie);
void AudEventStatsCleanup(void);

} /* extern "C" */

#endif
