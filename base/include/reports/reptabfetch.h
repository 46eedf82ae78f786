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
 *      its send handle, and the progress callback is called about every 500 records.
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
#include "core/procapi.h"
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

int32_t RepGetTableFromProc(RepTableO** out, RepTableInfoO* info, ListO* fields, ListO* restrictions,
                            RepSqlFilterO* filter, RepProgressCallbackT progress, void* cookie);
int32_t RepGetTableFieldsFromProc(ListO** out, const char* service, const char* machine, const char* table);
int32_t RepClassGiveTaskMsgHandler(MsgMessageO* message, void* context);

#ifdef __cplusplus
}
#endif

#endif
