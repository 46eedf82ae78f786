/*
 * NAME
 *      logdpages - the log daemon's page store: page files, the page number, append, read, list
 *
 * SYNOPSIS
 *      char*   logdLogFileName(int64_t n);
 *      int32_t LogdPagesStart(void);
 *      int32_t LogdAppendRecord(const uint8_t* raw, int32_t size);
 *      LogdReaderT* LogdReaderNew(void);
 *      int32_t LogdOpenPageForReading(LogdReaderT* reader, const char* path, int32_t mode);
 *      int64_t LogdReadNextRecord(LogdReaderT* reader, LogdRecordT* record);
 *      int32_t LogdListPages(ListO** out, const char* directory);
 *
 * DESCRIPTION
 *      Records go into fixed-size page files "log-N" of the log directory; "LogNum" names the
 *      current page n, and page n + 1 is kept ready as the reserve so that a full disk shows
 *      before the current page fills. The writer's state (the open current page and its
 *      header) lives in this module: the daemon is single-threaded.
 *
 *      LogdPagesStart makes the log directory, reads the page number (when "LogNum" is
 *      missing or unreadable: the highest page present, one lower when that one is an empty
 *      reserve), opens or creates page n and creates the reserve unless page n + 1 already
 *      holds records. LogdAppendRecord switches pages when the record does not fit; when
 *      there is no reserve to switch to, the record goes into the current page, which
 *      grows, and the reserve is tried again on the next switch.
 *
 *      A reader reads a page in 64 KB blocks; every record is checked against the page's
 *      end of data and its inner lengths against its size before it is handed out.
 *      LogdListPages gives LOGD_LOGFILE objects sorted by first-record time.
 *
 *      Paths returned as char* are pool strings that the caller frees with MemFree.
 *
 * DIAGNOSTICS
 *      1 on success, 0 on failure; failures are traced (LOGPAGES).
 */
#ifndef HV_LOGDAEMON_LOGDPAGES_H
#define HV_LOGDAEMON_LOGDPAGES_H

#include <stdint.h>

#include "core/list.h"
#include "core/unique.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    LOGD_PAGE_HEADER_SIZE = 20,
    LOGD_READ_BUFFER_SIZE = 65536,
    LOGD_NO_TIME = 0x7FFFFFFF,
    LOGD_DEFAULT_PAGE_SIZE = 262144
};

/* Open modes of LogdOpenPageForReading. */
enum { LOGD_READ_ONLY = 0, LOGD_READ_WRITE = 1 };

/* The 20-byte header of a page (and of a binary dump). */
typedef struct LogdPageHeaderT {
    uint32_t endOfData;   /* offset after the last record; the file size once full */
    uint32_t startOfData; /* offset of the first valid record */
    int32_t firstTime;    /* time stamp of the first valid record, LOGD_NO_TIME when none */
    int32_t lastTime;     /* time stamp of the last record */
} LogdPageHeaderT;

/* LOGD_LOGFILE "i;i;i;o;": one entry of a page listing. */
typedef struct LogdLogFileO {
    int32_t firstTime; /* i */
    int32_t lastTime;  /* i */
    int32_t size;      /* i: the file's size */
    void* path;        /* o: OBJ_STRING, the page's full path */
} LogdLogFileO;

/* One record as the reader parsed it; raw points into the reader's buffer until the next read. */
typedef struct LogdRecordT {
    const uint8_t* raw;
    int32_t size;
    int32_t time;
    int32_t logId;
    int32_t level; /* low 7 bits of byte 10 */
    int32_t op;    /* the operator flag */
    int32_t hasSession;
    UniqueT session;
    uint32_t jobId; /* 0 without a session */
    int32_t currentSession;
    char client[256];
    char recordClass[256];
} LogdRecordT;

typedef struct LogdReaderT LogdReaderT;

/* ---- Configuration and paths ---- */
int32_t LogdPagesConfigure(void); /* reads "Pagesize" */
int32_t LogdPageSize(void);
const char* LogdLogDirectory(void);      /* borrowed */
void LogdSetSessionStart(int32_t stamp); /* records at or after it are of the current session */
int32_t LogdSessionStart(void);
char* logdLogFileName(int64_t n);

/* ---- Page number ---- */
int32_t LogdReadPageNumber(int64_t* out);
int32_t LogdWritePageNumber(int64_t n);
int32_t LogdIncrementPageNumber(void);
int64_t LogdCurrentPageNumber(void);

/* ---- Pages of the writer ---- */
int32_t LogdPagesStart(void);
int32_t LogdCreatePage(const char* path);
int32_t LogdCreateCurrentPage(void);
int32_t LogdCreateReservePage(void);
int32_t LogdOpenCurrentPage(void);
void LogdCloseCurrentPage(void);
int32_t LogdPageFits(int32_t size); /* whether the record fits the current page */
int32_t LogdAppendRecord(const uint8_t* raw, int32_t size);
/* Called after a current page has been created (the page-count purge hangs here). */
typedef void (*LogdPageCreatedT)(void);
void LogdSetPageCreatedHook(LogdPageCreatedT hook);

/* ---- Readers ---- */
LogdReaderT* LogdReaderNew(void);
void LogdReaderFree(LogdReaderT** reader);
int32_t LogdOpenPageForReading(LogdReaderT* reader, const char* path, int32_t mode);
void LogdCloseReader(LogdReaderT* reader);
const LogdPageHeaderT* LogdReaderHeader(LogdReaderT* reader);
/* Rewrites the header of a page opened LOGD_READ_WRITE. */
int32_t LogdReaderWriteHeader(LogdReaderT* reader, const LogdPageHeaderT* header);
int64_t LogdReadNextRecord(LogdReaderT* reader, LogdRecordT* record);

/* ---- Headers and listing ---- */
void LogdFreshHeader(LogdPageHeaderT* header);
void LogdEncodeHeader(uint8_t out[LOGD_PAGE_HEADER_SIZE], const LogdPageHeaderT* header);
int32_t LogdDecodeHeader(LogdPageHeaderT* header, const uint8_t* bytes, int32_t size);
/* Reads the header of a page file; 1 when it is a valid page. */
int32_t LogdReadPageHeader(const char* path, LogdPageHeaderT* header);
int32_t LogdListPages(ListO** out, const char* directory);
/* The same, in directory order unless sorted; 0 (and no list) when the directory cannot be read. */
int32_t LogdScanPages(ListO** out, const char* directory, int32_t sorted);
int32_t LogdPagesRegisterTemplates(void);
/* A record whose inner lengths fit its size, parsed; 0 when damaged. */
int32_t LogdParseRecord(const uint8_t* raw, int32_t size, LogdRecordT* record);

#ifdef __cplusplus
}
#endif

#endif
