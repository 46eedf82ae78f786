/*
 * NAME
 *      jobstatus - the status report a job manager sends to the scheduler
 *
 * DESCRIPTION
 *      SCHED_REPORT_JOB_STATUS "o;s;i;b;" is the body of SCHED_REPORT_JOB_STATUS_MSG: the
 *      phase's JOB_INSTANCE, what the job is doing (or its final text), the exit status
 *      (meaningful when finished) and whether this is the last report. The scheduler and
 *      the job manager share this one definition.
 */
#ifndef HV_MESSAGES_JOBSTATUS_H
#define HV_MESSAGES_JOBSTATUS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SchedReportJobStatusO {
    void* instance;     /* o: JOB_INSTANCE */
    char* text;         /* s */
    int32_t exitStatus; /* i */
    int32_t finished;   /* b */
} SchedReportJobStatusO;

#ifdef __cplusplus
}
#endif

#endif
