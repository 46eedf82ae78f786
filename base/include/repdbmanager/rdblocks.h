/*
 * NAME
 *      rdblocks - table locks and record retrieval of the reports database manager
 *
 * SYNOPSIS
 *      int32_t RDBReadLockTable(RdbLockO** out, RdbTableInfoO* table);
 *      int32_t RDBWriteLockTable(RdbLockO** out, RdbTableInfoO* table);
 *      int32_t RDBReleaseLock(RdbLockO** variable);
 *      int32_t RDBTableIsIdle(RdbTableInfoO* table);
 *      int32_t RDBTableHasWork(RdbTableInfoO* table);
 *      void RDBTableWorkDone(RdbTableInfoO* table);
 *      int32_t RDBAddPendingReadLock(RdbTableInfoO* table, RdbLockCallbackT callback, void* data,
 *                                    int32_t seconds);
 *      void RDBReadLockTimedOut(void* context);
 *      int32_t RDBRecordRetrievalInit(const char* table, ObjIntegerO* lower, ObjIntegerO* upper,
 *                                     RdbRetrievalCallbackT callback, void* user, int32_t seconds);
 *      void RDBDelayedReadLockHandler(int32_t available, void* wait);
 *      int32_t RDBRecordRetrievalNextFile(const char** path, ObjIntegerO** lower,
 *                                         ObjIntegerO** upper, RdbRetrievalContextO* retrieval);
 *      void RDBRecordRetrievalEnd(RdbRetrievalContextO** variable);
 *
 * DESCRIPTION
 *      A table has any number of read locks or one write lock; lock ids come from one
 *      counter from 0. Write-lock requests are refused (3) rather than queued; read-lock
 *      requests of retrievals wait while the table is write-locked and are granted, in the
 *      order queued, by the release of the write lock, or refused by their time-out
 *      (each exactly once). A release also starts the table's waiting work: ready
 *      transactions first (their application takes the write lock again, and its release
 *      grants the readers), then queued readers, then a waiting global space purge (4504
 *      to the process itself).
 *
 *      A retrieval holds a read lock and the file index read when it was taken, and hands
 *      out the storage files in file index order with the index bounds that cut the first
 *      and the last of them. The callback gets 1 (ready, with the retrieval), 0 (failed)
 *      or 2 (the table did not become available); the retrieval is given with a reference
 *      that is dropped when the callback returns, so a callback that keeps it takes its
 *      own and ends it with RDBRecordRetrievalEnd. User data is an object (or null),
 *      referenced while the retrieval waits.
 *
 *      Locks live in memory only. Traces go under "RDBLOCKS".
 */
#ifndef HV_REPDBMANAGER_RDBLOCKS_H
#define HV_REPDBMANAGER_RDBLOCKS_H

#include <stdint.h>

#include "core/list.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "repdbmanager/rdbstore.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*RdbLockCallbackT)(int32_t available, void* data);
struct RdbRetrievalContextO;
typedef void (*RdbRetrievalCallbackT)(int32_t result, struct RdbRetrievalContextO* retrieval, void* user);

/* RDB_LOCK, format "b;i;s;". */
typedef struct RdbLockO {
    int32_t write; /* b */
    int32_t id;    /* i */
    char* table;   /* s: table name */
} RdbLockO;

/* RDB_PENDING_READ_LOCK, format "i;p;o;o;". */
typedef struct RdbPendingReadLockO {
    int32_t id;                /* i: pending id */
    RdbLockCallbackT callback; /* p */
    void* timeout;             /* o: RDB_READ_LOCK_TIMEOUT_CONTEXT of its alarm */
    void* data;                /* o: the callback data */
} RdbPendingReadLockO;

/* RDB_READ_LOCK_TIMEOUT_CONTEXT, format "o;i;". */
typedef struct RdbReadLockTimeoutContextO {
    RdbTableInfoO* table; /* o */
    int32_t pendingId;    /* i */
} RdbReadLockTimeoutContextO;

/* RDB_RECORD_RETRIEVE_WAIT_LOCK, format "p;o;o;o;o;". */
typedef struct RdbRecordRetrieveWaitLockO {
    RdbRetrievalCallbackT callback; /* p */
    void* user;                     /* o: the caller's user data */
    ObjIntegerO* lower;             /* o */
    ObjIntegerO* upper;             /* o */
    RdbTableInfoO* table;           /* o */
} RdbRecordRetrieveWaitLockO;

/* RDB_RETRIEVAL_CONTEXT, format "o;o;o;o;o;o;p;d;i;" (the position is not owned). */
typedef struct RdbRetrievalContextO {
    RdbTableInfoO* table;    /* o */
    RdbLockO* lock;          /* o: the read lock held */
    ListO* index;            /* o: LIST of RDB_INDEX_ENTRY */
    ObjIntegerO* lower;      /* o: or null for the whole table */
    ObjIntegerO* upper;      /* o: or null */
    RdbIndexEntryO* current; /* o: the entry of the last file handed out */
    ListNodeO* position;     /* p: its node in the index */
    ObjDataT path;           /* d: table directory, "/" and the file name */
    int32_t nameAt;          /* i: offset of the file name in path */
} RdbRetrievalContextO;

/* Results. */
#define RDB_LOCK_GRANTED 1
#define RDB_LOCK_REFUSED_READ 2
#define RDB_LOCK_REFUSED_WRITE 3
#define RDB_RETRIEVAL_READY 1
#define RDB_RETRIEVAL_FAILED 0
#define RDB_RETRIEVAL_UNAVAILABLE 2
#define RDB_RETRIEVAL_NO_MORE_FILES 7

int32_t RDBReadLockTable(RdbLockO** out, RdbTableInfoO* table);
int32_t RDBWriteLockTable(RdbLockO** out, RdbTableInfoO* table);
int32_t RDBReleaseLock(RdbLockO** variable);
int32_t RDBTableIsIdle(RdbTableInfoO* table);
int32_t RDBTableHasWork(RdbTableInfoO* table);
int32_t RDBAddPendingReadLock(RdbTableInfoO* table, RdbLockCallbackT callback, void* data, int32_t seconds);
void RDBReadLockTimedOut(void* context);
int32_t RDBRecordRetrievalInit(const char* table, ObjIntegerO* lower, ObjIntegerO* upper,
                               RdbRetrievalCallbackT callback, void* user, int32_t seconds);
void RDBDelayedReadLockHandler(int32_t available, void* wait);
int32_t RDBRecordRetrievalNextFile(const char** path, ObjIntegerO** lower, ObjIntegerO** upper,
                                   RdbRetrievalContextO* retrieval);
void RDBRecordRetrievalEnd(RdbRetrievalContextO** variable);

/* The table's transactions are applied (an application ends after its write lock went):
 * the read locks queued meanwhile are granted, or else the global space purge waiting
 * for the table goes on. Nothing while the table is written, has work left or the
 * process quits. */
void RDBTableWorkDone(RdbTableInfoO* table);
/* Drops every queued read-lock request of the table with its alarm, unanswered (shutdown). */
void RDBDropPendingReadLocks(RdbTableInfoO* table);

#ifdef __cplusplus
}
#endif

#endif
