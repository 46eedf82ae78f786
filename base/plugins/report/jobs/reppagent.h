/*
 * NAME
 *      reppagent - agent mode: report output taken from another machine
 *
 * SYNOPSIS
 *      void    RepPAgent(MsgAddressO* requester, void* taskData);
 *      int32_t RepPAgentMakeDir(MsgMessageO* message, void* requester);
 *      int32_t RepPAgentGetFile(MsgMessageO* message, void* requester);
 *
 * DESCRIPTION
 *      The agent tells its requester it is ready (2921) and serves, until the requester sends
 *      REPP_SHOOT_AGENT_MSG (2920), its requests to make a directory (2916, answered with
 *      2917) and to fetch a file by file transfer (2978, answered with 2979), each below the
 *      reports directory's "output". Every request from the requester is answered, with
 *      success 0 on failure; a path that is not a list of leaf names (so one holding "..")
 *      is refused. Requests and the end message from any other process are ignored.
 */
#ifndef HV_PLUGINS_REPORT_REPPAGENT_H
#define HV_PLUGINS_REPORT_REPPAGENT_H

#include <stdint.h>

#include "core/msgbase.h"

#ifdef __cplusplus
extern "C" {
#endif

void RepPAgent(MsgAddressO* requester, void* taskData);
int32_t RepPAgentMakeDir(MsgMessageO* message, void* requester);
int32_t RepPAgentGetFile(MsgMessageO* message, void* requester);
void RepPAgentGetFileDone(int32_t result, int32_t bytes, void* cookie);

#ifdef __cplusplus
}
#endif

#endif
