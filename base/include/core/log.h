/*
 * NAME
 *      log - log records: building, sending, the direct-log file and reading records back
 *
 * SYNOPSIS
 *      int32_t LogMessage(int32_t logId, int32_t level, const UniqueT* session, const char* format, ...);
 *      int32_t LogMessageVaBuildObject(void** out, int32_t logId, int32_t level, const UniqueT* session,
 *                                      void* object, const char* format, va_list args);
 *      char*   LogGetLogString(void* record, const char* search);
 *      int32_t LogSetLocale(const char* localeName);
 *
 * DESCRIPTION
 *      A log record is a compact binary image carried in a LOGD_MESSAGE object; the
 *      accessors read the raw bytes. Without a log daemon records are appended to
 *      <home>/logs/direct-log behind a 20-byte header. LogSetLocale chooses the language
 *      LogGetLogString formats in: the log catalogues of <home>/locale/<locale>/logs, read
 *      into a per-process cache; English (also UKEnglish, USEnglish) uses the formats the
 *      records carry.
 */
#ifndef HV_CORE_LOG_H
#define HV_CORE_LOG_H

#include <stdarg.h>
#include <stdint.h>

#include "core/context.h"
#include "core/list.h"
#include "core/msgbase.h"
#include "core/objkinds.h"
#include "core/objbase.h"
#include "core/unique.h"
#include "messages/msgtypes.h"

/* LOGD_LOG_MSG, LOGD_REQUEST_ENTRIES_MSG and LOGD_END_OF_REQUEST_MSG come from the one table. */

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LogdMessageO {
    ObjDataT data;
} LogdMessageO;

/* LOGFILTER, format "b;u;i;i;o;o;i;i;b;s;b;": the selection for reading entries back. */
typedef struct LogFilterO {
    int32_t sessionGiven;
    UniqueT session;
    int32_t jobId; /* -1 for any */
    int32_t minimumLevel;
    ListO* classes;    /* OBJ_STRING items, or null for any */
    ListO* clients;    /* OBJ_STRING items, or null for any */
    int32_t startTime; /* -1 for none */
    int32_t endTime;   /* -1 for none: the log daemon keeps sending new entries */
    int32_t operatorOnly;
    char* search;
    int32_t currentRunOnly;
} LogFilterO;

/* LOGD_REQUEST_ENTRIES, format "b;i;o;s;". */
typedef struct LogdRequestEntriesO {
    int32_t flag;   /* copied from the caller */
    int32_t number; /* copied from the caller */
    LogFilterO* filter;
    char* dumpFile; /* null for the live log */
} LogdRequestEntriesO;

typedef int32_t (*LogSendCallbackT)(void* address, int32_t messageType, void* record);

int32_t LogInitialize(void);
int32_t LogInitializeThread(HvContextT* context);
void LogReleaseThread(HvContextT* context);

const char* LogSetClass(const char* text);
void LogSetToSelf(int32_t flag);
void LogSetSendCallback(LogSendCallbackT routine);
void LogUnsetAddress(void);
int32_t LogSetAddress(MsgAddressO* address);
int32_t LogGetAddress(MsgAddressO** out);
void LogLocally(void);
int32_t LogSetLocale(const char* localeName);

int32_t LogMessage(int32_t logId, int32_t level, const UniqueT* session, const char* format, ...);
int32_t LogMessageWithContext(int32_t logId, int32_t level, const UniqueT* session, void* object,
                              const char* format, ...);
int32_t LogMessageVa(int32_t logId, int32_t level, const UniqueT* session, void* object, const char* format,
                     va_list args);
int32_t LogMessageWithContextObject(void** out, int32_t logId, int32_t level, const UniqueT* session,
                                    void* object, const char* format, ...);
int32_t LogMessageVaBuildObject(void** out, int32_t logId, int32_t level, const UniqueT* session,
                                void* object, const char* format, va_list args);

const uint8_t* LogGetRawImage(void* record);
int32_t LogGetRecordSize(void* record);
int32_t LogGetTimeStamp(void* record);
int32_t LogSetTimeStamp(void* record, int32_t stamp);
int32_t LogGetLogId(void* record);
int32_t LogGetWarnLevel(void* record);
int32_t LogIsOperatorMsg(void* record);
int32_t LogHasSessionId(void* record);
int32_t LogGetSessionId(void* record, UniqueT* out);
uint32_t LogGetJobId(void* record);
char* LogGetClientString(void* record);
char* LogGetClassString(void* record);
int32_t LogHasObject(void* record);
void* LogGetObject(void* record);
char* LogGetLogString(void* record, const char* search);

const char* LogGetWarningLevelString(int32_t level);
int32_t LogListWarningLevels(ListO** out);
LogdRequestEntriesO* LogBuildRequest(int32_t flag, const char* dumpFile, int32_t number, int32_t startTime,
                                     int32_t endTime, const UniqueT* session, int32_t jobId,
                                     int32_t minimumLevel, ListO* classes, ListO* clients,
                                     int32_t operatorOnly, const char* search, int32_t currentRunOnly);

#ifdef __cplusplus
}
#endif

#endif
