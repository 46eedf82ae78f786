/*
 * NAME
 *      statrecords - announcing a statistics table and posting its records
 *
 * SYNOPSIS
 *      int32_t StatAnnounceRecords(int32_t* announceId, ListO* fields, const char* table,
 *                                  const char* server, int32_t cacheSize);
 *      int32_t StatPostRecord(int32_t announceId, void* record, const char* table,
 *                             const char* server);
 *
 * DESCRIPTION
 *      StatAnnounceRecords gives the "Stats Manager" service of the local machine
 *      (interface 31) a task holding the table's field list and waits, running the wait
 *      loop, until the task fails or the statistics manager answers with 4401. Results: 1
 *      accepted (the announce id is stored), 4 not connected, 2 the task could not be given
 *      or failed, 3 refused, 0 an answer without the expected body. Only the return of its
 *      own task (by task id) and only a 4401 from process 9 of the local machine are taken;
 *      others are left to the process's other handlers.
 *
 *      StatPostRecord sends the record as 4402 to the statistics manager in the one
 *      envelope made at connect; the names are borrowed and the record referenced only for
 *      the send, so that posting allocates no object. 1 posted, 4 not connected. Posts
 *      must not interleave.
 *
 *      Traces go under "STATSREC".
 *
 *      KIND                                MAGIC       FORMAT
 *      STAT_ANNOUNCE_RECORDS               0xc98aaa17  s;s;o;i;o;
 *      STAT_ANNOUNCE_RECORDS_REPLY         0xc98aaa4e  s;b;i;o;
 *      STAT_POST_RECORD                    0xc9b501c5  o;s;s;i;o;
 *      STAT_ANNOUNCE_TASK_RETURN_CONTEXT   0xcb8f8b0b  b;b;i;i;i;
 */
#ifndef HV_STATS_STATRECORDS_H
#define HV_STATS_STATRECORDS_H

#include <stdint.h>

#include "core/list.h"

#ifdef __cplusplus
extern "C" {
#endif

/* STAT_ANNOUNCE_RECORDS, format "s;s;o;i;o;": the task given to the statistics manager. */
typedef struct StatAnnounceRecordsO {
    char* table;       /* s: own copy */
    char* server;      /* s: own copy */
    ListO* fields;     /* o: LIST of REP_FIELD, one reference */
    int32_t cacheSize; /* i: records the manager is asked to cache */
    void* none;        /* o: null */
} StatAnnounceRecordsO;

/* STAT_ANNOUNCE_RECORDS_REPLY, format "s;b;i;o;": the body of 4401. */
typedef struct StatAnnounceRecordsReplyO {
    char* table;        /* s */
    int32_t accepted;   /* b */
    int32_t announceId; /* i */
    void* none;         /* o: null */
} StatAnnounceRecordsReplyO;

/* STAT_POST_RECORD, format "o;s;s;i;o;": the body of 4402. */
typedef struct StatPostRecordO {
    void* record;       /* o: REP_RECORD, referenced only while sending */
    char* table;        /* s: borrowed while sending */
    char* server;       /* s: borrowed while sending */
    int32_t announceId; /* i */
    void* none;         /* o: null */
} StatPostRecordO;

/* STAT_ANNOUNCE_TASK_RETURN_CONTEXT, format "b;b;i;i;i;": one announce while it waits. */
typedef struct StatAnnounceTaskReturnContextO {
    int32_t done;       /* b */
    int32_t accepted;   /* b */
    int32_t announceId; /* i */
    int32_t taskId;     /* i */
    int32_t errorCode;  /* i */
} StatAnnounceTaskReturnContextO;

int32_t StatAnnounceRecords(int32_t* announceId, ListO* fields, const char* table, const char* server,
                            int32_t cacheSize);
int32_t StatPostRecord(int32_t announceId, void* record, const char* table, const char* server);

#ifdef __cplusplus
}
#endif

#endif
