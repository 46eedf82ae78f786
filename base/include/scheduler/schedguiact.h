/*
 * NAME
 *      schedguiact - the GUI's actions on one job row: delete the job, abort, delete a
 *      scheduled phase, hold, release, run now and resume
 *
 * SYNOPSIS
 *      void    SchedGuiDoRowAction(MsgMessageO* message, SchedDoActionO* request);
 *      int32_t SchedGuiAbortJob(char** text, MsgMessageO* message, void* authorisation, void* row);
 *      int32_t SchedGuiRunJobNow(char** text, MsgMessageO* message, void* authorisation, void* row,
 *                                void* origin);
 *      int32_t SchedDeleteJob(char** text, int32_t jobId, const char* user);
 *
 * DESCRIPTION
 *      Actions 4 to 10 of PLUGIN_DO_ACTION_MSG, on the GUI_SCHED_ROW of the selected node.
 *      Every action needs the request to come on a channel whose user holds the privilege:
 *      DELETE_JOB (4), ABORT_JOB (5), DELETE_SCHEDULED_PHASE (6, and hold 7 and release 8),
 *      RUN_JOB_NOW (9, and resume 10). Abort, hold, release and resume work on a status
 *      row's phase instance; a jobs row, which has none, is answered "Select a job phase in
 *      the status view". Every refusal leaves the lists, the database and the views as they
 *      were and is answered with one PLUGIN_ERROR_MSG.
 *
 *      SchedDeleteJob refuses a job that is active, deferred or scheduled, and one whose
 *      policy exists; it deletes the record, logs 100507, raises "Job Deleted" and takes the
 *      job out of the job list. Its text (a new pool string) is set on refusal.
 */
#ifndef HV_SCHEDULER_SCHEDGUIACT_H
#define HV_SCHEDULER_SCHEDGUIACT_H

#include <stdint.h>

#include "core/msgbase.h"
#include "scheduler/schedgui.h"

#ifdef __cplusplus
extern "C" {
#endif

void SchedGuiDoRowAction(MsgMessageO* message, SchedDoActionO* request);
/* SchedGuiCheckAction - the channel, its logon and the privilege of the action; 1 with the
 * channel's authorisation (one reference), else 0 after the refusal was answered */
int32_t SchedGuiCheckAction(MsgMessageO* message, int32_t action, void** authorisation);
int32_t SchedGuiAbortJob(char** text, MsgMessageO* message, void* authorisation, void* row);
int32_t SchedGuiRunJobNow(char** text, MsgMessageO* message, void* authorisation, void* row, void* origin);
int32_t SchedDeleteJob(char** text, int32_t jobId, const char* user);

#ifdef __cplusplus
}
#endif

#endif
