/*
 * NAME
 *      cmdrelay - the command-line proxy ("Cli Proxy"): one tool's session, logged on
 *      through the auditor and relayed to one daemon or service of this machine
 *
 * SYNOPSIS
 *      cmdrelay instance
 *
 *      int32_t CmdRelayMainLoop(void);
 *      int32_t CmdRelayHandleTask(MsgMessageO* message);
 *      CmdRelayStateT* CmdRelayState(void);
 *
 * DESCRIPTION
 *      The auditor has the process manager start one proxy per session, with a task of
 *      interface 34 naming the session type and the tool. The proxy opens a channel back to
 *      the tool and waits for the tool's logon (2201). The logon goes to the auditor over a
 *      channel on which the proxy first named the tool (MSG_PROXY_SOURCE_MSG), so that the
 *      auditor judges it as the tool's own. After a successful logon the proxy opens a
 *      channel to the target, sends it the logon authorisation (2719) and the tool's
 *      address (2722), answers the tool (2202) and from then on passes every other message
 *      of either channel to the other one. Before that, nothing of the tool's reaches a
 *      target.
 *
 *      CmdRelayMainLoop handles messages until one of the channels goes down or the
 *      process manager reports a death; CmdRelayHandleTask takes the first task only. The
 *      logon is cmdrelaylogon.h.
 *
 *      The state (session type, tool, tool channel, target channel, whether the session
 *      relays) lives in one record of cmdrelay.cpp for the life of the process.
 *
 * DIAGNOSTICS
 *      Trace tag "CMDRELAY", log file "cmdrelay" + ten digits of the start + ".log".
 *      Exit status 0 at the end of the loop and when the process manager cannot be
 *      reached; 1 after CLI_PROXY_KILL_YOURSELF_MSG.
 */
#ifndef HV_PROXIES_CMDRELAY_H
#define HV_PROXIES_CMDRELAY_H

#include <stdint.h>

#include "core/msgbase.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The proxy's state for its life; every address holds one reference. */
typedef struct CmdRelayStateT {
    int32_t sessionType;      /* from the task */
    int32_t haveTask;         /* the first task was taken */
    MsgAddressO* originator;  /* the tool */
    MsgAddressO* toolChannel; /* the channel to the tool */
    MsgAddressO* target;      /* the channel to the target, once the logon succeeded */
    int32_t relaying;         /* the logon succeeded: messages pass both ways */
} CmdRelayStateT;

CmdRelayStateT* CmdRelayState(void);

int32_t CmdRelayMainLoop(void);
int32_t CmdRelayHandleTask(MsgMessageO* message);

#ifdef __cplusplus
}
#endif

#endif
