/*
 * NAME
 *      clisession - a command-line tool's session with one service of a server, through the
 *      server's command-line proxy, and the tools' shared message routines
 *
 * SYNOPSIS
 *      int32_t     CliInitSession(MsgAddressO** channel, char** error, const char* server,
 *                                 int32_t sessionType);
 *      int32_t     CliGetAccountAndPassword(char** account, char** password);
 *      void        CliDisplayFailedStartCliSessionErrorMessage(const char* text);
 *      void        CliDisplayLegacyErrorMessage(void);
 *      void        CliHandleUnreachableMachine(void);
 *      int32_t     CliHandleChannelDown(MsgMessageO* message, void* name);
 *      int32_t     CliHandlePluginErrorMessage(MsgMessageO* message, void* name);
 *      const char* CliGetCopyrightMessage(void);
 *
 * DESCRIPTION
 *      CliInitSession asks the auditor (process 8) of the server for a command-line proxy of
 *      the session type (eCliSession*), accepts the channel that the proxy opens back, and
 *      logs on over it with the account in HALVORENCLIACCOUNT ("default" when unset) and the
 *      password in HALVORENCLIPASSWORD (empty when unset). The whole start-up shares one
 *      deadline of CLI_SESSION_DEADLINE_SECONDS. Only a MSG_CONNECT_MSG from the named
 *      server's machine is taken as the proxy's: one from elsewhere is dropped and the wait
 *      goes on, so the credentials go to that server's proxy alone. On success the caller
 *      owns one reference to the channel; every message sent on it reaches the service and
 *      every answer comes back on it. On failure the result is 0, nothing is printed, and
 *      *error (when error is not null) receives a pool copy of the failure text.
 *
 *      CliGetAccountAndPassword stores pool copies of the account (or "default") and of the
 *      password (or null); with a null pointer it stores nothing and fails.
 *
 *      CliHandleChannelDown and CliHandlePluginErrorMessage have the shape of a wait handler
 *      (msgwait.h): the name is an OBJ_STRING (the first is given the machine's name as the
 *      handler's cookie). CliHandleUnreachableMachine, CliHandleChannelDown and, for a body
 *      that is an OBJ_STRING, CliHandlePluginErrorMessage print their texts and end the
 *      process with exit status 1 through ProcCleanup; CliHandlePluginErrorMessage gives 0
 *      for any other message.
 *
 *      Strings given back belong to the caller (MemFree). Texts carry their catalogue
 *      numbers (locale.h) with the English text as default.
 *
 * DIAGNOSTICS
 *      Trace tag CLISESS. The password never reaches a trace.
 */
#ifndef HV_CLI_CLISESSION_H
#define HV_CLI_CLISESSION_H

#include <stdint.h>

#include "core/msgbase.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The services a session reaches (the proxy's table). */
typedef enum CliSessionTypeE {
    eCliSessionAuditor = 1,
    eCliSessionMediaManager = 2,
    eCliSessionScheduler = 3,
    eCliSessionLogDaemon = 4,
    eCliSessionReports = 5,
    eCliSessionCorePlugin = 6,
    eCliSessionDatabaseBrowser = 7
} CliSessionTypeE;

/* The one deadline of the whole start-up, from the request to the logon reply. */
#define CLI_SESSION_DEADLINE_SECONDS 60

/* The environment of a tool. */
#define CLI_ACCOUNT_VARIABLE "HALVORENCLIACCOUNT"
#define CLI_PASSWORD_VARIABLE "HALVORENCLIPASSWORD"
#define CLI_DEFAULT_ACCOUNT "default"

int32_t CliInitSession(MsgAddressO** channel, char** error, const char* server, int32_t sessionType);
int32_t CliGetAccountAndPassword(char** account, char** password);

/* ---- Messages of the tools ---- */
void CliDisplayFailedStartCliSessionErrorMessage(const char* text);
void CliDisplayLegacyErrorMessage(void);
void CliHandleUnreachableMachine(void);
int32_t CliHandleChannelDown(MsgMessageO* message, void* name);
int32_t CliHandlePluginErrorMessage(MsgMessageO* message, void* name);
const char* CliGetCopyrightMessage(void);

#ifdef __cplusplus
}
#endif

#endif
