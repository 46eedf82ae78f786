/*
 * NAME
 *      logdcli - the log daemon's command-line requests: purge and dump
 *
 * SYNOPSIS
 *      int32_t LogdHandleCliRequest(MsgMessageO* message, void* cookie);
 *
 * DESCRIPTION
 *      A LOGD_CLI_REQUEST_MSG carries a CLI_REQUEST whose specifier must be 9; request
 *      code 20 purges the records stamped before the purge time of its
 *      CLI_PURGE_LOGS_REQUEST, code 21 dumps the records that pass the filter of its
 *      CLI_DUMP_LOGS_REQUEST into the dump of that (bare) name, the filter's minimum level
 *      used as given. The answer is a CLI_REPLY in LOGD_CLI_REPLY_MSG.
 *
 *      The daemon itself asks the local auditor whether the user of the request's channel
 *      holds "USER_ALLOWED_CLI_TOOLS" (a local process outside a proxied channel acts as
 *      such); without it the answer is a failure and nothing is purged or dumped. A purge
 *      is refused while the log files are being backed up, as a purge from the GUI is.
 *
 *      A body that is no CLI_REQUEST and an unknown request code get no answer.
 *
 *      KIND                    FORMAT            FIELDS
 *      CLI_REQUEST             o;i;i;b;o;        request object, specifier, code, wait, spare
 *      CLI_REPLY               b;o;i;i;b;o;o;    CliReplyO (messages/msgcli.h): success, text,
 *                                                0, kind 20, more 0
 *      CLI_PURGE_LOGS_REQUEST  i;o;              purge time, spare
 *      CLI_DUMP_LOGS_REQUEST   i;i;i;i;o;o;o;    -, -, dump type, -, file name, filter, spare
 *
 * DIAGNOSTICS
 *      Traced under LOGDCLI.
 */
#ifndef HV_LOGDAEMON_LOGDCLI_H
#define HV_LOGDAEMON_LOGDCLI_H

#include <stdint.h>

#include "core/log.h"
#include "core/msgbase.h"
#include "messages/msgcli.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { LOGD_CLI_SPECIFIER = 9, LOGD_CLI_PURGE_LOGS = 20, LOGD_CLI_DUMP_LOGS = 21 };

/* CLI_REQUEST "o;i;i;b;o;" is CliRequestO of messages/msgcli.h: request CLI_PURGE_LOGS_REQUEST
 * or CLI_DUMP_LOGS_REQUEST, specifier 9, code 20 purge or 21 dump; wait is not read. */

/* CLI_PURGE_LOGS_REQUEST "i;o;" */
typedef struct LogdCliPurgeLogsRequestO {
    int32_t purgeTime; /* i: records stamped before it go */
    void* spare;       /* o */
} LogdCliPurgeLogsRequestO;

/* CLI_DUMP_LOGS_REQUEST "i;i;i;i;o;o;o;" */
typedef struct LogdCliDumpLogsRequestO {
    int32_t first;      /* i: not read */
    int32_t second;     /* i: not read */
    int32_t type;       /* i: 1 text, else binary */
    int32_t fourth;     /* i: not read */
    void* name;         /* o: OBJ_STRING, the dump's file name */
    LogFilterO* filter; /* o: LOGFILTER */
    void* spare;        /* o: not read */
} LogdCliDumpLogsRequestO;

int32_t LogdCliRegisterTemplates(void);
int32_t LogdHandleCliRequest(MsgMessageO* message, void* cookie);

#ifdef __cplusplus
}
#endif

#endif
