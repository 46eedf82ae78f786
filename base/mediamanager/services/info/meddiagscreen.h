/*
 * NAME
 *      meddiagscreen - why no drive or media qualifies: the diagnosis of one media request
 *      (71) or of every queued request of a job (75), shown under the request's details
 *
 * SYNOPSIS
 *      void    MedMethodDoActionDiagnoseRequest(MsgMessageO* message, MedMgrDoActionO* action);      71
 *      void    MedMethodDoActionDiagnoseJobRequests(MsgMessageO* message, MedMgrDoActionO* action);  75
 *      int32_t MedMethodJoinReasons(char** out, ListO* reasons, int32_t limit);
 *      int32_t MedMethodCollectJobRequest(ListO* list, ListNodeO* node);
 *
 * DESCRIPTION
 *      A restore or backup request that is neither In Progress nor being validated runs the
 *      selection once more, collecting why each drive and media was turned down; the
 *      reasons, one a line, fill a "Reasons" box under the request's details. The text
 *      keeps within "Reasons Limit" thousand characters: a reason that would pass it is
 *      left out with every one after it, and the text ends with "<Further reasons
 *      truncated - see Halvoren Configurator>". A job's requests are found by the session
 *      of the job row (same job and instance); more than one get a tab each, "Request 1",
 *      "Request 2" and on. Both need "VIEW_MEDIA_REQUESTS"; the screen is also logged
 *      (100548, "Media request was diagnosed").
 */
#ifndef HV_MEDIAMANAGER_MEDDIAGSCREEN_H
#define HV_MEDIAMANAGER_MEDDIAGSCREEN_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "medmgr.h"

#ifdef __cplusplus
extern "C" {
#endif

void MedMethodDoActionDiagnoseRequest(MsgMessageO* message, MedMgrDoActionO* action);
void MedMethodDoActionDiagnoseJobRequests(MsgMessageO* message, MedMgrDoActionO* action);
int32_t MedMethodJoinReasons(char** out, ListO* reasons, int32_t limit);
int32_t MedMethodCollectJobRequest(ListO* list, ListNodeO* node);

#ifdef __cplusplus
}
#endif

#endif
