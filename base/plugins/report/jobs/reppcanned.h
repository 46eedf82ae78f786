/*
 * NAME
 *      reppcanned - the canned report jobs: each canned report made into a complete report or
 *      condition-check job record, the scheduler's canned job of that name updated or a new one
 *
 * SYNOPSIS
 *      void RepPMakeCannedJobs(void* task);
 *
 * DESCRIPTION
 *      The canned-reports installer gives a MAKE_CANNED_JOBS task whose data is a LIST of
 *      REPP_CANNED_REPORT (name, condition flag, header, footer, template names). For each,
 *      the scheduler of this machine is asked for the jobs of that name and type (at most 30
 *      seconds); the first of them whose REPORT_JOB_EXTENSION marks it canned is updated,
 *      keeping its schedule, else a new job record is made. Jobs of the name that are not
 *      canned are never touched. All records go back to the requester in one
 *      REPP_MAKE_CANNED_JOBS_RESULTS (2948), successful only when every canned report was
 *      made; submitting them is the installer's business, so a failure changes nothing.
 */
#ifndef HV_PLUGINS_REPORT_REPPCANNED_H
#define HV_PLUGINS_REPORT_REPPCANNED_H

#include <stdint.h>

#include "core/list.h"
#include "messages/msgrepp.h"

#ifdef __cplusplus
extern "C" {
#endif

/* REPP_CANNED_REPORT and REPP_MAKE_CANNED_JOBS_RESULTS are in messages/msgrepp.h. */

void RepPMakeCannedJobs(void* task);

#ifdef __cplusplus
}
#endif

#endif
