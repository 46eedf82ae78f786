/*
 * NAME
 *      logdpurge - purging log pages, text and binary dumps, the dump list and the disk check
 *
 * SYNOPSIS
 *      int32_t PurgeLogs(int32_t purgeTime, int32_t* files, int64_t* bytes, int32_t* entries);
 *      int32_t DumpLogs(const char* name, int32_t type, LogFilterO* filter, char** text);
 *      int32_t GetDiskFullness(const char* path);
 *
 * DESCRIPTION
 *      PurgeLogs deletes every page whose last record is older than the purge time, moves
 *      the start of data of the first page it keeps past its older records, reopens (or
 *      makes afresh) the current page and the reserve. The counts leave out a current page
 *      made afresh. The page number never changes.
 *
 *      LogdPurgeLimit applies the purge override of P days: the limit is the start of the
 *      local day of now - (P + 1) * 86400 seconds, and a purge uses the earlier of its time
 *      and the limit. LogdPageCountPurge keeps the newest T pages counting the reserve; a
 *      threshold below 2 purges nothing.
 *
 *      DumpLogs writes dumps/text/NAME or dumps/binary/NAME(.hlg) under the log directory;
 *      NAME is a bare file name (no "/", not "." or ".."), and the file is created without
 *      following a link. A binary dump has the page format and can be read back as the
 *      caller-specified log file of a request. text gets a pool string (the answer text).
 *
 *      GetDiskFullness gives the percent used of the file system holding the path (-1 when
 *      it cannot be queried); fewer than 100 blocks: used * 100 / total. LogdCheckDisks
 *      checks the home, database, logs and reports directories, each file system once.
 *
 *      LogdRequestAllowed says whether a purge or dump request may act: a local process
 *      outside a proxied channel, or a channel whose user holds the privilege (asked of the
 *      local auditor, up to 20 seconds; no answer refuses).
 *
 * DIAGNOSTICS
 *      Traced under LOGPURGE.
 */
#ifndef HV_LOGDAEMON_LOGDPURGE_H
#define HV_LOGDAEMON_LOGDPURGE_H

#include <stdint.h>

#include "core/list.h"
#include "core/log.h"
#include "core/msgbase.h"

#ifdef __cplusplus
extern "C" {
#endif

/* LOGD_DUMP_REQUEST "s;i;o;" */
typedef struct LogdDumpRequestO {
    char* name;                   /* s: the dump's file name */
    int32_t type;                 /* i: 1 text, any other value binary */
    LogdRequestEntriesO* request; /* o: whose filter selects the records */
} LogdDumpRequestO;

/* LOGD_DUMP_RETURN "b;s;" */
typedef struct LogdDumpReturnO {
    int32_t success; /* b */
    char* text;      /* s */
} LogdDumpReturnO;

enum { LOGD_DUMP_TEXT = 1, LOGD_DUMP_BINARY = 2 };
enum { LOGD_DISK_CHECK_SECONDS = 7200 };

int32_t LogdPurgeRegisterTemplates(void);

int32_t PurgeLogs(int32_t purgeTime, int32_t* files, int64_t* bytes, int32_t* entries);
int32_t LogdPurgeLimit(int32_t purgeTime, int32_t days, int32_t now);
void LogdSetPurgeAllowed(int32_t allowed);
int32_t LogdPurgeAllowed(void);

/* Auto purge: the type re-read (start, every stored record, every age purge). */
void LogdReadAutoPurgeType(void);
int32_t LogdPageCountMode(void);
void LogdPageCountPurge(void);
void LogdAgePurge(void* cookie); /* the alarm's routine */

int32_t DumpLogs(const char* name, int32_t type, LogFilterO* filter, char** text);
int32_t LogdIsBareName(const char* name);
int32_t LogdListDumps(ListO** out);

int32_t GetDiskFullness(const char* path);
void LogdCheckDisks(void* cookie); /* the alarm's routine; sets itself again */
int32_t LogdStartDiskCheck(void);

int32_t LogdRequestAllowed(MsgMessageO* message, const char* privilege);

/* Handlers of the purge and dump messages. */
int32_t LogdHandlePurgeEntries(MsgMessageO* message, void* cookie);
int32_t LogdHandleDumpEntries(MsgMessageO* message, void* cookie);
int32_t LogdHandleDumpProceed(MsgMessageO* message, void* cookie);
int32_t LogdHandleListDumps(MsgMessageO* message, void* cookie);

#ifdef __cplusplus
}
#endif

#endif
