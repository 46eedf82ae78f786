/*
 * NAME
 *      schedcli - the requests of the command-line tools: abort a job, run a job (and wait
 *      for its end), submit a job, submit a set
 *
 * SYNOPSIS
 *      int32_t SchedHandleCliRequest(MsgMessageO* message, void* cookie);      1460
 *      int32_t SchedCliAbortJob(MsgMessageO* message, CliRequestO* request);
 *      int32_t SchedCliRunJob(MsgMessageO* message, CliRequestO* request);
 *
 * DESCRIPTION
 *      A CLI_REQUEST comes on the channel of a command-line session, which carries the
 *      logged-on user; every request of a known kind is answered with SCHED_CLI_REPLY_MSG
 *      (1461) on the same channel, one off a channel with ok 0 and no text. Kinds: 15
 *      abort (needs USER_ALLOWED_CLI_TOOLS and ABORT_JOB), 17 run now (needs
 *      USER_ALLOWED_CLI_TOOLS and SUBMIT_BACKUP_JOB), 18 job submission, 19 set
 *      submission (SchedCliSubmitSet, schedsets.h). The body of
 *      15 and 17 is laid out as a GUI_SCHED_ROW. A run with the wait flag is answered ok 1
 *      and more 1 at once; the phase then carries a SCHED_NOTIFY_ORIGIN, and the second
 *      reply {ok 1, "Job finished", 17, more 0} goes to the requester when the phase's job
 *      manager ends. The results are the replies' ok.
 *
 *      KIND         FORMAT           BODY
 *      CLI_REQUEST  o;i;i;b;o;       CliRequestO (messages/msgcli.h)
 *      CLI_REPLY    b;o;i;i;b;o;o;   CliReplyO (messages/msgcli.h)
 */
#ifndef HV_SCHEDULER_SCHEDCLI_H
#define HV_SCHEDULER_SCHEDCLI_H

#include <stdint.h>

#include "core/msgbase.h"
#include "messages/msgcli.h"

#ifdef __cplusplus
extern "C" {
#endif

/* CLI_REQUEST is CliRequestO of messages/msgcli.h: request is the row (15, 17) or the
 * submission (18); the specifier is not used here; wait (17) waits for the job's end. */

int32_t SchedHandleCliRequest(MsgMessageO* message, void* cookie);
int32_t SchedCliAbortJob(MsgMessageO* message, CliRequestO* request);
int32_t SchedCliRunJob(MsgMessageO* message, CliRequestO* request);

#ifdef __cplusplus
}
#endif

#endif
