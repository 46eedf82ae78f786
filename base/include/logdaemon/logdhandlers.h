/*
 * NAME
 *      logdhandlers - the log daemon's handler table: storing, serving, live readers, the
 *      command-line permission relay and the backup of the log files
 *
 * SYNOPSIS
 *      int32_t LogdStart(void);
 *      void    LogdMainLoop(void);
 *      int32_t LogdFilterPasses(const LogFilterO* filter, const LogdRecordT* record);
 *
 * DESCRIPTION
 *      LogdStart takes the session start, reads the knobs, connects to the local auditor,
 *      logs the start banner (with the server information as context), starts the page
 *      store, the disk check and the auto purge. LogdMainLoop takes one message at a time
 *      and dispatches it through the table; it returns when the daemon is to end.
 *
 *      Records that other processes send before the daemon's own banner has been stored are
 *      queued behind it. A reader's request is served inside one message: batches of
 *      "MsgCacheCount" records, progress every "Progress Timeout" milliseconds, and a look
 *      for a cancel from that reader every "MsgCheckFreq" records; a reader without end time
 *      then goes live and gets each new record that passes its filter.
 *
 *      The filter tests, in order: start time, end time, minimum level, operator only,
 *      session, job id, classes (a given list, even empty, must match), clients (a
 *      non-empty list must match). An entry matches a field of length L when its first L
 *      characters are the field.
 *
 *      LogdServerInformation builds the "Server Information" screen carried by the
 *      daemon's banners.
 *
 * DIAGNOSTICS
 *      Traced under LOGDMAIN.
 */
#ifndef HV_LOGDAEMON_LOGDHANDLERS_H
#define HV_LOGDAEMON_LOGDHANDLERS_H

#include <stdint.h>

#include "core/log.h"
#include "core/msgbase.h"
#include "logdaemon/logdpages.h"

#ifdef __cplusplus
extern "C" {
#endif

/* LOGD_LIVEUPDATE "o;o;" */
typedef struct LogdLiveUpdateO {
    MsgAddressO* reader; /* o */
    LogFilterO* filter;  /* o */
} LogdLiveUpdateO;

/* LOG_BACKUP_LOG_FILE "i;o;o;o;" */
typedef struct LogBackupLogFileO {
    int32_t size;    /* i */
    void* storeName; /* o: OBJ_STRING */
    void* fullPath;  /* o: OBJ_STRING */
    void* spare;     /* o */
} LogBackupLogFileO;

/* LOGD_BACKUP_REPLY "b;o;o;" */
typedef struct LogdBackupReplyO {
    int32_t success; /* b */
    ListO* files;    /* o: LOG_BACKUP_LOG_FILE items (start only) */
    void* spare;     /* o */
} LogdBackupReplyO;

/* CLI_PERMISSION_ALLOWED_REPLY "b;o;o;" */
typedef struct CliPermissionAllowedReplyO {
    int32_t granted; /* b */
    void* reason;    /* o: OBJ_STRING when refused */
    void* spare;     /* o */
} CliPermissionAllowedReplyO;

int32_t LogdRegisterTemplates(void);
int32_t LogdStart(void);
void LogdMainLoop(void);
int32_t LogdFilterPasses(const LogFilterO* filter, const LogdRecordT* record);
/* The system time, or the local time when it is unknown. */
int32_t LogdNow(void);
/* The local auditor's word, within 20 s, on whether the logon authorisation holds the privilege. */
int32_t LogdAskPrivilege(void* authorisation, const char* privilege);
/* A record to the daemon itself, with the server information as context when asked. */
int32_t LogdLogToSelf(int32_t logId, int32_t level, int32_t withServerInfo, const char* format, ...);
int32_t LogdServerInformation(void** out);
/* A LOGD_MESSAGE holding a copy of the raw record. */
void* LogdMessageFromRaw(const uint8_t* raw, int32_t size);

#ifdef __cplusplus
}
#endif

#endif
