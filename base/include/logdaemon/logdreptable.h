/*
 * NAME
 *      logdreptable - the report table "Logs": stored log records as report records
 *
 * SYNOPSIS
 *      extern const RepDataGrabber LogdTableProviders[];
 *      int32_t RepLogsInit(void** context, RepDGParamsO* params);
 *      int32_t RepLogsGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params);
 *      void    RepLogsExit(void** context, RepDGParamsO* params);
 *      int32_t RepLogsGiveFields(ListO** fields);
 *      int32_t RepDGCreateFilterFromRestrictions(LogFilterO** filter, ListO* restrictions);
 *      int32_t RepLogsCreateLogFileList(ListO** list, LogFilterO* filter);
 *
 * DESCRIPTION
 *      A gather reads the pages of the log directory one after the other, in directory
 *      order, and hands out every record that passes the filter made from the request's
 *      restrictions: one on "systime" bounds the time (both ends included) and leaves out
 *      the pages whose time range lies wholly outside it, one on "client" names the one
 *      client. A list of pages that cannot be made gives an empty table.
 *
 *      The fields are those of the fields file "logs"; names are compared without regard
 *      to case. The session fields ("sid", "jobdefinitionid", "instanceid") of a record
 *      without a session are null: state N/A and no value.
 *
 *      RepLogsGiveRecord answers 1 for a record, 2 when there is none left, 0 to abort (an
 *      unreadable page, an unknown field).
 *
 *      KIND              FORMAT   FIELDS
 *      REP_LOGS_CONTEXT  o;o;p;   pages still to read, the filter, the open page reader
 *
 * DIAGNOSTICS
 *      Traced under LOGREPT.
 */
#ifndef HV_LOGDAEMON_LOGDREPTABLE_H
#define HV_LOGDAEMON_LOGDREPTABLE_H

#include <stdint.h>

#include "core/list.h"
#include "core/log.h"
#include "logdaemon/logdpages.h"
#include "reports/reptabprov.h"

#ifdef __cplusplus
extern "C" {
#endif

/* REP_LOGS_CONTEXT "o;o;p;" */
typedef struct RepLogsContextO {
    ListO* pages;        /* o: LOGD_LOGFILE still to read */
    LogFilterO* filter;  /* o */
    LogdReaderT* reader; /* p: the open page, null for none */
} RepLogsContextO;

/* The tables of the log daemon, ended by an all-null entry. */
extern const RepDataGrabber LogdTableProviders[];

int32_t LogdRepTableRegisterTemplates(void);

int32_t RepLogsInit(void** context, RepDGParamsO* params);
int32_t RepLogsGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params);
void RepLogsExit(void** context, RepDGParamsO* params);
int32_t RepLogsGiveFields(ListO** fields);
int32_t RepDGCreateFilterFromRestrictions(LogFilterO** filter, ListO* restrictions);
int32_t RepLogsCreateLogFileList(ListO** list, LogFilterO* filter);

#ifdef __cplusplus
}
#endif

#endif
