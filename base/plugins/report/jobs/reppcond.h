/*
 * NAME
 *      reppcond - the condition-check job
 *
 * SYNOPSIS
 *      void RepPConditionCheckJob(MsgAddressO* jobManager, JobInstanceO* task, int32_t* status,
 *                                 ReppMakeReportArgsO* instructions);
 *
 * DESCRIPTION
 *      Each component's report is produced in condition mode; it meets its condition when it
 *      holds at least the template's condition hit count of records (0 or less counts as 1).
 *      Every component is stored and listed in the history. With a condition-met event (tag
 *      38) the components that meet their condition are written into one output directory
 *      at once, or, in an all-must-fail job (tag 40), all of them at the end, read back
 *      from their produced reports, and only when every one met it; the first component of
 *      such a job that misses ends the job as a success. The condition-met event then goes
 *      to the auditor with the output attached, and the job waits for its processing. A
 *      job that fails deletes its produced reports and raises its failure event (tag 37).
 *      Abort (status 3) and kill (status 2) end the process, as in the report job.
 */
#ifndef HV_PLUGINS_REPORT_REPPCOND_H
#define HV_PLUGINS_REPORT_REPPCOND_H

#include <stdint.h>

#include "core/msgbase.h"
#include "messages/msgjobmgr.h"
#include "plugin/plgjobmgr.h"

#ifdef __cplusplus
extern "C" {
#endif

void RepPConditionCheckJob(MsgAddressO* jobManager, JobInstanceO* task, int32_t* status,
                           ReppMakeReportArgsO* instructions);
int32_t RepPConditionAbortHandler(MsgMessageO* message, void* context);
void RepPConditionPoll(void* cookie, int32_t value);

#ifdef __cplusplus
}
#endif

#endif
