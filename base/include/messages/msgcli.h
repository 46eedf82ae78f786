/*
 * NAME
 *      msgcli - the message bodies of a command-line session: the proxy's task from the
 *      auditor, and the logon a tool sends the proxy
 *
 * DESCRIPTION
 *      KIND                     FORMAT      BODY
 *      AUD_CLI_SESSION_REQUEST  i;o;        AudCliSessionRequestO (4077, tool to auditor)
 *      CLI_PROXY_START_FAILED   s;o;        CliProxyStartFailedO (2207, auditor to tool)
 *      CLI_PROXY_TASK_ARGS      i;o;o;      CliProxyTaskArgsO: the task of "Cli Proxy"
 *                                           (interface 34) from the auditor
 *      CLI_PROXY_LOGON_REQUEST  o;o;o;o;    CliProxyLogonRequestO (2201, tool to proxy)
 *      CLI_PROXY_LOGON_REPLY    b;o;o;      CliProxyLogonReplyO (2202, proxy to tool)
 *      CLI_REQUEST              o;i;i;b;o;  CliRequestO: a tool's request to a daemon (the
 *                                           scheduler's, the log daemon's)
 *      CLI_REPLY                b;o;i;i;b;o;o;
 *                                           CliReplyO: a daemon's answer to a tool's
 *                                           CLI_REQUEST (the scheduler's 1461, the log
 *                                           daemon's LOGD_CLI_REPLY_MSG)
 *
 *      The session types of a command-line session (the task's number): 1 auditor, 2 media
 *      manager, 3 scheduler, 4 log daemon (each by its process id on the proxy's machine),
 *      5 "Reports Producer", 6 "Core Plugin", 7 "Database Browser" (each started on the
 *      proxy's machine for interface 35, to which it answers CLI_PROCESS_READY_MSG).
 */
#ifndef HV_MESSAGES_MSGCLI_H
#define HV_MESSAGES_MSGCLI_H

#include <stdint.h>

#include "core/msgbase.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The service and task interface of the command-line proxy. */
#define AUD_CLI_PROXY_SERVICE "Cli Proxy"
#define PROC_INTERFACE_CLI_PROXY 34
/* The task interface of a plug-in started for a command-line session. */
#define PROC_INTERFACE_CLI_SESSION 35

enum {
    CLI_SESSION_AUDITOR = 1,
    CLI_SESSION_MEDIA_MANAGER = 2,
    CLI_SESSION_SCHEDULER = 3,
    CLI_SESSION_LOG_DAEMON = 4,
    CLI_SESSION_REPORTS = 5,
    CLI_SESSION_CORE_PLUGIN = 6,
    CLI_SESSION_BROWSE_DB = 7
};

typedef struct AudCliSessionRequestO {
    int32_t number; /* i: the session type, chosen by the tool, passed on unchanged */
    void* spare;    /* o */
} AudCliSessionRequestO;

typedef struct CliProxyStartFailedO {
    char* reason; /* s: why no proxy runs */
    void* spare;  /* o */
} CliProxyStartFailedO;

typedef struct CliProxyTaskArgsO {
    int32_t number;      /* i: the session type */
    MsgAddressO* origin; /* o: the tool */
    void* spare;         /* o */
} CliProxyTaskArgsO;

typedef struct CliProxyLogonRequestO {
    void* spare;      /* o: empty */
    void* account;    /* o: OBJ_STRING */
    void* password;   /* o: OBJ_STRING, empty when the account has no password */
    void* spareAfter; /* o: empty */
} CliProxyLogonRequestO;

typedef struct CliProxyLogonReplyO {
    int32_t success; /* b */
    void* reason;    /* o: OBJ_STRING, or none */
    void* spare;     /* o: empty */
} CliProxyLogonReplyO;

/* CLI_REQUEST "o;i;i;b;o;" */
typedef struct CliRequestO {
    void* request;     /* o: the request's own body, by kind */
    int32_t specifier; /* i: the target specifier (the log daemon's 9) */
    int32_t code;      /* i: the request's kind */
    int32_t wait;      /* b: a second reply when the work ends */
    void* spare;       /* o: not read */
} CliRequestO;

typedef struct CliReplyO {
    int32_t success; /* b: ok */
    void* text;      /* o: OBJ_STRING for the user, or null */
    int32_t jobId;   /* i: 0, or the id of a submitted job */
    int32_t code;    /* i: the request's kind echoed */
    int32_t flag;    /* b: more: a second reply will follow */
    void* result;    /* o: the request kind's result, or null */
    void* spare2;    /* o */
} CliReplyO;

#ifdef __cplusplus
}
#endif

#endif
