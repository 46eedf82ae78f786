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

#ifdef __cplusplus
extern "C" {
#endif

/* REPP_CANNED_REPORT, format "s;b;s;s;o;o;": one canned report of the installer. */
typedef struct ReppCannedReportO {
    char* name;             /* s: the job title */
    int32_t conditionCheck; /* b: a condition-check job */
    char* header;           /* s: job header name */
    char* footer;           /* s: job footer name */
    ListO* templates;       /* o: LIST of OBJ_STRING template names, in component order */
    void* reserved;         /* o: null */
} ReppCannedReportO;

/* REPP_MAKE_CANNED_JOBS_RESULTS, format "b;o;o;". */
typedef struct ReppMakeCannedJobsResultsO {
    int32_t success; /* b */
    ListO* jobs;     /* o: LIST of JOB_RECORD made or updated, on success only */
    void* reserved;  /* o: null */
} ReppMakeCannedJobsResultsO;

void RepPMakeCannedJobs(void* task);

#ifdef __cplusplus
}
#endif

#endif
