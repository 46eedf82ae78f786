/*
 * NAME
 *      cliproxy.h - the start of a command-line proxy for a tool that asks for a session
 *
 * SYNOPSIS
 *      int32_t AudStartCliSessionHandler(MsgMessageO* message, void* cookie);
 *      int32_t AudProxyStartReturnHandler(MsgMessageO* message, void* cookie);
 *
 * DESCRIPTION
 *      KIND                           FORMAT    FIELDS
 *      AUD_CLI_SESSION_REQUEST        i;o;      the tool's number, spare
 *      CLI_PROXY_TASK_ARGS            i;o;o;    the tool's number, the tool's address, spare
 *      AUD_CLI_PROXY_LAUNCH_CONTEXT   o;i;      the tool's address, the task id
 *      CLI_PROXY_START_FAILED         s;o;      the reason, spare
 */
#ifndef HV_AUDITOR_CLIPROXY_H
#define HV_AUDITOR_CLIPROXY_H

#include <stdint.h>

#include "core/msgbase.h"
#include "messages/msgcli.h"

extern "C" {

typedef struct AudCliProxyLaunchContextO {
    MsgAddressO* origin; /* o: the tool */
    int32_t taskId;      /* i */
} AudCliProxyLaunchContextO;

int32_t AudStartCliSessionHandler(MsgMessageO* message, void* cookie);
int32_t AudProxyStartReturnHandler(MsgMessageO* message, void* cookie);

} /* extern "C" */

#endif
