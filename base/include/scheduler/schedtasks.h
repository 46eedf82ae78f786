/*
 * NAME
 *      schedtasks - the scheduler's task interfaces, the database backup on a channel, the
 *      restore of the schedule database and the job monitor
 *
 * SYNOPSIS
 *      int32_t SchedServeTask(MsgMessageO* message, PmgrTaskExtO* task);
 *      int32_t SchedDbBackupRequestHandler(MsgMessageO* message, void* cookie);
 *      int32_t SchedGuiMonitorJob(MsgMessageO* message);
 *      int32_t SchedDatabaseBusy(void);
 *
 * DESCRIPTION
 *      SchedServeTask serves one PMGR_TASK_MSG by its interface: 1 opens the channel back to
 *      the GUI, 4 is the start-of-day call, 9 is passed to SchedGuiMonitorJob, 12 sends the
 *      estimated backup size on a channel to the requester, 13 restores the database from
 *      the requester; 21 and 22 (report tables) go to the reports library through
 *      SchedRepHandleGetTable and SchedRepHandleGetTableFields. It returns 1 when the task
 *      was served; for 0 the caller sends the requester MSG_CONNECT_MSG with success
 *      false (code 5 for interface 9, 1 otherwise).
 *
 *      SchedDbBackupRequestHandler serves DB_BACKUP_REQUEST_MSG (2805), whose body is the
 *      OBJ_UNIQUE of the agent's data channel. Off a channel it answers
 *      DB_DATABASE_ERROR_MSG; on a channel whose logon holds USER_ADMIN, or whose peer is a
 *      local process outside a proxy (the local backup agent), it backs the database up
 *      to the channel (DB_DATABASE_BUSY_MSG while a backup or restore runs); any other
 *      channel is answered DB_DATABASE_ERROR_MSG. The channel is closed afterwards.
 *
 *      The restore (interface 13) watches the requester's death, sends DB_RESTORE_START_MSG
 *      {process name, started} on the channel, reads the database from the requester's
 *      messages on that channel and answers DB_RESTORE_STATUS_MSG {process name, result}.
 *      After a successful restore the scheduler serves nothing: every message is dropped
 *      until PMGR_KILL_YOURSELF_MSG from the process manager or a messaging failure (exit
 *      code 1) or the death notice of the requester (exit code -1).
 *
 *      SchedGuiMonitorJob passes a GUI's progress task, whose data list holds the
 *      FMAN_REQUEST_PLUGIN naming a status row, unchanged to the job manager of that row's
 *      active phase: 1 when passed on, 0 when the row has no running phase with a job
 *      manager (or the task is malformed).
 *
 *      KIND               FORMAT   BODY
 *      DB_RESTORE_START   s;b;     SchedDbRestoreFlagO (process name, restore started)
 *      DB_RESTORE_STATUS  s;b;     SchedDbRestoreFlagO (process name, restore succeeded)
 *      FMAN_REQUEST_PLUGIN s;o;i;o;s;b; FmanRequestPluginO (field 4: the GUI_SCHED_ROW)
 */
#ifndef HV_SCHEDULER_SCHEDTASKS_H
#define HV_SCHEDULER_SCHEDTASKS_H

#include <stdint.h>

#include "core/msgbase.h"
#include "messages/fman.h"
#include "messages/pmgr.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SchedDbRestoreFlagO {
    char* process; /* s */
    int32_t flag;  /* b */
} SchedDbRestoreFlagO;

int32_t SchedServeTask(MsgMessageO* message, PmgrTaskExtO* task);
int32_t SchedDbBackupRequestHandler(MsgMessageO* message, void* cookie);
int32_t SchedGuiMonitorJob(MsgMessageO* message);
/* SchedDatabaseBusy - 1 while a backup requested on a channel or a restore runs */
int32_t SchedDatabaseBusy(void);

#ifdef __cplusplus
}
#endif

#endif
