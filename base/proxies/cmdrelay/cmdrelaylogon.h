/*
 * NAME
 *      cmdrelaylogon - the logon of a command-line session and the reaching of its target
 *
 * SYNOPSIS
 *      int32_t CmdRelayLogon(MsgMessageO* message);
 *      int32_t CmdRelayLaunchTarget(MsgAddressO** target, int32_t sessionType);
 *      int32_t CmdRelayGetTarget(int32_t sessionType, int32_t* processId, const char** service);
 *
 * DESCRIPTION
 *      CmdRelayLogon takes the tool's CLI_PROXY_LOGON_REQUEST, has the auditor of this
 *      machine validate it as the tool's (over a channel named with the tool), reaches the
 *      target, opens a channel to it with the logon authorisation and the tool's address,
 *      and answers CLI_PROXY_LOGON_REPLY_MSG. Only a complete logon makes the session relay;
 *      a failed one leaves the proxy waiting for another logon.
 *
 *      CmdRelayLaunchTarget gives a new reference to the target's process address: a daemon
 *      of this machine by its id, or a plug-in started by a task of interface 35 whose
 *      start the local process manager reports for that very task and whose readiness
 *      (CLI_PROCESS_READY_MSG) comes from the process that task started.
 *
 *      CmdRelayGetTarget is the session table: a daemon's process id, or a service name.
 *
 * DIAGNOSTICS
 *      Each returns 1 on success and 0 on failure, traced under "CMDRELAY".
 */
#ifndef HV_PROXIES_CMDRELAYLOGON_H
#define HV_PROXIES_CMDRELAYLOGON_H

#include <stdint.h>

#include "core/msgbase.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t CmdRelayLogon(MsgMessageO* message);
int32_t CmdRelayLaunchTarget(MsgAddressO** target, int32_t sessionType);
int32_t CmdRelayGetTarget(int32_t sessionType, int32_t* processId, const char** service);

#ifdef __cplusplus
}
#endif

#endif
