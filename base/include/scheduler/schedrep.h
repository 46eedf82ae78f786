/*
 * NAME
 *      schedrep - the schedule manager's report tables: the provider list, the two task
 *      entry points and the field fillers the tables share
 *
 * SYNOPSIS
 *      extern const RepDataGrabber SchedReportTables[];
 *      int32_t SchedRepHandleGetTable(PmgrTaskExtO* task);
 *      int32_t SchedRepHandleGetTableFields(PmgrTaskExtO* task);
 *
 *      int32_t SchedRepFillBackupTargetField(RepFieldO* field, RepRecordFieldO* value, void* data,
 *                                            const char* setName, const char* name);
 *      int32_t SchedRepFillScheduleField(...);      same arguments
 *      int32_t SchedRepFillAdvOptionsField(..., int32_t restore);
 *      int32_t SchedRepFillSelectionField(...);     same arguments
 *      int32_t SchedRepFillSelOptionsField(...);    same arguments
 *      int32_t SchedRepFillJobDefinitionField(RepFieldO* field, RepRecordFieldO* value, JobRecordO* job);
 *      int32_t SchedRepFindRestoreClient(TreeNodeO* node, void* name);
 *      int32_t SchedRepFillJobHistoryField(RepFieldO* field, RepRecordFieldO* value, void* context,
 *                                          SchedInstStatusO* run);
 *      int32_t SchedRepFillPolicyJobField(RepFieldO* field, RepRecordFieldO* value,
 *                                         SchedQuasiJobO* job, const char* name);
 *      int32_t SchedRepFillPolicyField(RepFieldO* field, RepRecordFieldO* value, SchedPolicyO* policy,
 *                                      const char* name);
 *      int32_t SchedRepFillPolicyClientField(RepFieldO* field, RepRecordFieldO* value,
 *                                            SchedPolicyClientO* client, const char* name,
 *                                            SchedPolicyO* policy);
 *
 * DESCRIPTION
 *      SchedReportTables holds the ten tables in the order BackupTargets, Schedules,
 *      JobDefinitions, JobHistory, AdvancedOptions, Selections, SelOptions, PolicyJobs,
 *      PolicyClients, Policies, ended by an all-null entry. The scheduler core hands a
 *      get-table task (interface 21) to SchedRepHandleGetTable and a get-table-fields task
 *      (interface 22) to SchedRepHandleGetTableFields; the reports library's provider side
 *      does the rest, installing its own handlers for the batch acknowledgements.
 *
 *      Every table takes its snapshot at Init and reads only that snapshot: the whole run
 *      happens inside one task's handling. The list-backed tables take their items out of
 *      the snapshot one at a time and hold the item being filled in their context, so a
 *      context holds only objects, never a list node.
 *
 *      A filler returns 1 to go on and 0 to abort the run; it sets the value of one field of
 *      one record. A value that does not apply is N/A (state 1, blank value), one that cannot
 *      be had is Unknown (state 2); a value left as the reports library made it is "blank".
 *
 * DIAGNOSTICS
 *      Traced under "SCHEDREP" with the texts of each table.
 */
#ifndef HV_SCHEDULER_SCHEDREP_H
#define HV_SCHEDULER_SCHEDREP_H

#include <stdint.h>

#include "core/list.h"
#include "core/tree.h"
#include "jobs/jobrecord.h"
#include "messages/pmgr.h"
#include "reports/repfields.h"
#include "reports/reptabprov.h"
#include "reports/repvalues.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedpolicy.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const RepDataGrabber SchedReportTables[];

int32_t SchedRepHandleGetTable(PmgrTaskExtO* task);
int32_t SchedRepHandleGetTableFields(PmgrTaskExtO* task);

int32_t SchedRepFillBackupTargetField(RepFieldO* field, RepRecordFieldO* value, void* data,
                                      const char* setName, const char* name);
int32_t SchedRepFillScheduleField(RepFieldO* field, RepRecordFieldO* value, void* data, const char* setName,
                                  const char* name);
int32_t SchedRepFillAdvOptionsField(RepFieldO* field, RepRecordFieldO* value, void* data, const char* setName,
                                    const char* name, int32_t restore);
int32_t SchedRepFillSelectionField(RepFieldO* field, RepRecordFieldO* value, void* data, const char* setName,
                                   const char* name);
int32_t SchedRepFillSelOptionsField(RepFieldO* field, RepRecordFieldO* value, void* data, const char* setName,
                                    const char* name);
int32_t SchedRepFillJobDefinitionField(RepFieldO* field, RepRecordFieldO* value, JobRecordO* job);
int32_t SchedRepFindRestoreClient(TreeNodeO* node, void* name);
int32_t SchedRepFillJobHistoryField(RepFieldO* field, RepRecordFieldO* value, void* context,
                                    SchedInstStatusO* run);
int32_t SchedRepFillPolicyJobField(RepFieldO* field, RepRecordFieldO* value, SchedQuasiJobO* job,
                                   const char* name);
int32_t SchedRepFillPolicyField(RepFieldO* field, RepRecordFieldO* value, SchedPolicyO* policy,
                                const char* name);
int32_t SchedRepFillPolicyClientField(RepFieldO* field, RepRecordFieldO* value, SchedPolicyClientO* client,
                                      const char* name, SchedPolicyO* policy);

/* The operations of each table, as the provider list names them. */
#define SCHED_REP_TABLE_OPS(T)                                                                               \
    int32_t SchedRep##T##Init(void** context, RepDGParamsO* params);                                         \
    int32_t SchedRep##T##GiveRecord(RepRecordO* record, void* context, RepDGParamsO* params);                \
    void SchedRep##T##Exit(void** context, RepDGParamsO* params);                                            \
    int32_t SchedRep##T##GiveFields(ListO** list);
SCHED_REP_TABLE_OPS(BackupTargets)
SCHED_REP_TABLE_OPS(Schedules)
SCHED_REP_TABLE_OPS(JobDefinitions)
SCHED_REP_TABLE_OPS(JobHistory)
SCHED_REP_TABLE_OPS(AdvancedOptions)
SCHED_REP_TABLE_OPS(Selections)
SCHED_REP_TABLE_OPS(SelOptions)
SCHED_REP_TABLE_OPS(PolicyJobs)
SCHED_REP_TABLE_OPS(PolicyClients)
SCHED_REP_TABLE_OPS(Policies)
#undef SCHED_REP_TABLE_OPS

#ifdef __cplusplus
}

#include <functional>

namespace schedrep {

/* Field of one record: false ends the run. */
using Step = std::function<bool(RepFieldO* field, RepRecordFieldO* value, const char* name)>;

/* fillFields - the requested fields and the record's values side by side; false at the first
 * step that fails, or when the record is shorter than its field list */
bool fillFields(RepRecordO* record, RepDGParamsO* params, const Step& step);
/* hasFields - the parameters ask for at least one field */
bool hasFields(RepDGParamsO* params);
/* takeFirst - the list's first item taken out and held in *current (the previous one
 * released); null when the list is empty */
void* takeFirst(ListO* list, void** current);
/* giveFields - the fields file loaded into a new list with the traces given */
int32_t giveFields(ListO** list, const char* file, const char* loaded, const char* failed);
/* is - the field name is the known one, without regard to case */
bool is(const char* name, const char* known);
/* context - *context cleared and a new object of the kind sized for T, null when none */
void* newContext(void** context, int32_t size, uint32_t magic, const char* format);

/* Values: set takes the reference and makes the state Normal. */
void set(RepRecordFieldO* value, void* object);
void na(RepRecordFieldO* value);
void unknown(RepRecordFieldO* value);
void setText(RepRecordFieldO* value, const char* text);
void setInteger(RepRecordFieldO* value, int32_t number);
void setInt64(RepRecordFieldO* value, int64_t number);
void setBoolean(RepRecordFieldO* value, int32_t flag);
void setTree(RepRecordFieldO* value, void* tree);
void setScreen(RepRecordFieldO* value, void* screen);
void setHdwmy(RepRecordFieldO* value, int32_t unit, int32_t count);
void setClock(RepRecordFieldO* value, int32_t hour, int32_t minute, int32_t second);
void setDate(RepRecordFieldO* value, int32_t year, int32_t month, int32_t day);
/* setTextOrNa - the text, N/A when there is none */
void setTextOrNa(RepRecordFieldO* value, const char* text);
/* setSeconds - a count of seconds as hours and minutes of a time of day */
void setSeconds(RepRecordFieldO* value, int32_t seconds);

} // namespace schedrep
#endif

#endif
