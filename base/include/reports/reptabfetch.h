/*
 * NAME
 *      reptabfetch - fetching report tables and field lists from the processes that
 *      provide them
 *
 * SYNOPSIS
 *      int32_t RepGetTableFromProc(RepTableO** out, RepTableInfoO* info, ListO* fields,
 *                                  ListO* restrictions, RepSqlFilterO* filter,
 *                                  RepProgressCallbackT progress, void* cookie);
 *      int32_t RepGetTableFieldsFromProc(ListO** out, const char* service, const char* machine,
 *                                        const char* table);
 *      int32_t RepClassGiveTaskMsgHandler(MsgMessageO* message, void* context);
 *
 * DESCRIPTION
 *      Both fetches give the provider's service a task (interface 22 for fields, 21 for a
 *      table) and wait for the return of that task, matched by its task id (60 seconds for
 *      the whole field-list exchange, 30 for a table's task return). Answers are taken only
 *      from the process that took the task. A table then arrives as record batches over a
 *      message channel the requester opens to the provider; each batch is acknowledged with
 *      its send handle (or with the provider's LIB_REP_CONTEXT_POINTER_BODGE item, when the
 *      batch carries one), and the progress callback is called about every 500 records.
 *
 *      A table of serialised records is asked for with 3309 once the provider has answered;
 *      its s-record blocks then arrive over a data channel the provider opens. The
 *      requester applies the restriction on the index field and the filter itself: for an
 *      indexed table it reads each record's index before rebuilding the record, skips those
 *      below the lower bound and stops rebuilding once past the upper bound (both bounds
 *      included). The filter is compiled against the table's fields with derived fields
 *      expanded and tested on each record after its conversion to that layout.
 *
 *      Results (like the class statement parser's): 0 success with a new reference, 1
 *      failure.
 *
 *      Traces go under "REPCLASS".
 */
#ifndef HV_REPORTS_REPTABFETCH_H
#define HV_REPORTS_REPTABFETCH_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/tree.h"
#include "reports/repfilter.h"
#include "reports/reptables.h"

#ifdef __cplusplus
extern "C" {
#endif

/* REP_CLASS_GIVE_TASK_CONTEXT, format "b;i;o;": one wait for a task return. */
typedef struct RepClassGiveTaskContextO {
    int32_t done;                        /* b */
    int32_t taskId;                      /* i */
    PmgrGiveServiceATaskReturnO* answer; /* o: the return, once it came */
} RepClassGiveTaskContextO;

/* LIB_REP_START_SREC_SEND, format "o;o;": asks a provider of serialised records to send. */
typedef struct LibRepStartSRecSendO {
    void* description; /* o: the s-record description of the provider's 3301 reply, unchanged */
    void* reserved;    /* o: null */
} LibRepStartSRecSendO;

/* LIB_REP_CONTEXT_POINTER_BODGE, format "i;": a provider's own word in a batch's extension
 * list, handed back in the acknowledgement's extension list. */
typedef struct LibRepContextPointerBodgeO {
    int32_t value; /* i */
} LibRepContextPointerBodgeO;

/* REP_CLASS_SRECORDS_CONTEXT, format "o;o;b;o;i;o;o;o;o;i;b;b;o;p;p;i;": one s-record fetch. */
typedef struct RepClassSRecordsContextO {
    RepTableO* table;                  /* o: of the provider's reply */
    ListO* received;                   /* o: LIST of REP_RECORD */
    int32_t success;                   /* b: set by the end callback */
    RepRecordFromRecordPreCalcO* plan; /* o: for the current block */
    int32_t headerSize;                /* i: bytes in front of the serialised record */
    TreeO* filter;                     /* o: or null */
    void* lower;                       /* o: restriction lower bound, or null */
    void* upper;                       /* o: restriction upper bound, or null */
    ObjIntegerO* index;                /* o: index of the record being examined */
    int32_t indexType;                 /* i */
    int32_t lowerReached;              /* b */
    int32_t pastUpper;                 /* b */
    ListO* derived;                    /* o: derived-field list of the reply, or null */
    RepProgressCallbackT progress;     /* p */
    void* cookie;                      /* p */
    int32_t counter;                   /* i: records since the last progress call */
} RepClassSRecordsContextO;

int32_t RepGetTableFromProc(RepTableO** out, RepTableInfoO* info, ListO* fields, ListO* restrictions,
                            RepSqlFilterO* filter, RepProgressCallbackT progress, void* cookie);
int32_t RepGetTableFieldsFromProc(ListO** out, const char* service, const char* machine, const char* table);
int32_t RepClassGiveTaskMsgHandler(MsgMessageO* message, void* context);

#ifdef __cplusplus
}
#endif

#endif
