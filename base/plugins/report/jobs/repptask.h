/*
 * NAME
 *      repptask - the one task of a reports plug-in process and the frame of its jobs
 *
 * SYNOPSIS
 *      int     RepPMain(int argc, char** argv);
 *      void    RepPHandleTask(MsgMessageO* task);
 *      void    RepPRunJobTask(MsgAddressO* requester, void* task, int32_t interfaceType);
 *
 * DESCRIPTION
 *      RepPMain is the program: it initialises the process (trace file "rptplg<instance>.log"),
 *      waits at most 30 seconds for PMGR_TASK_MSG, runs RepPHandleTask on it and ends with
 *      status 0 on every path. RepPHandleTask runs the handler of the task's interface type;
 *      types without a handler here are traced as unrecognised.
 *
 *      RepPRunJobTask is the frame of report (18) and condition-check (23) jobs: a task
 *      whose requester is not on this machine is dropped before any job manager is
 *      contacted; otherwise it connects to the job manager and the local auditor, fetches
 *      the instructions, runs the job and reports its status level with the report kind 5.
 */
#ifndef HV_PLUGINS_REPORT_REPPTASK_H
#define HV_PLUGINS_REPORT_REPPTASK_H

#include <stdint.h>

#include "core/msgbase.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Interface types of the reports plug-in's tasks. */
enum {
    REPP_INTERFACE_BROWSE = 1,
    REPP_INTERFACE_AGENT = 17,
    REPP_INTERFACE_MAKE_REPORT = 18,
    REPP_INTERFACE_REGISTER_TABLES = 20,
    REPP_INTERFACE_GET_TABLE = 21,
    REPP_INTERFACE_GET_TABLE_FIELDS = 22,
    REPP_INTERFACE_CONDITION_CHECK = 23,
    REPP_INTERFACE_MAKE_CANNED_JOBS = 24,
    REPP_INTERFACE_CLI_SESSION = 35
};

/* The job kind of report and condition-check jobs when their status is reported. */
#define REPP_JOB_KIND 5

int RepPMain(int argc, char** argv);
void RepPHandleTask(MsgMessageO* task);
void RepPRunJobTask(MsgAddressO* requester, void* task, int32_t interfaceType);

#ifdef __cplusplus
}
#endif

#endif
