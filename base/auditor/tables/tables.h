/*
 * NAME
 *      tables - the auditor's report tables handed to the reports library, and what their
 *      providers share
 *
 * SYNOPSIS
 *      extern const RepDataGrabber AudReportTables[];
 *      int32_t AudHandleGetTableTask(PmgrTaskExtO* task);
 *      int32_t AudHandleGetTableFieldsTask(PmgrTaskExtO* task);
 *
 * DESCRIPTION
 *      AudReportTables holds the seven tables in the order "Users", "Groups", "Audit",
 *      "OpMsgs", "Notifications", "EventTypes", "Privileges", ended by an all-null entry.
 *      A get-table task (interface 21) and a get-table-fields task (interface 22) are served
 *      from it by the reports library; the record send runs on the library's own handlers.
 *
 *      The providers (repdg*.cpp) fill a record by walking the requested fields and the
 *      record's value slots side by side (avp::rep::fill); field names are compared without
 *      regard to case. A list-backed table takes its rows out of its row list one at a time
 *      and holds the row being filled in its context, so a row that fails is never offered
 *      again and the context only ever holds objects.
 *
 * DIAGNOSTICS
 *      Traced under "AUDTABLE".
 */
#ifndef HV_AUDITOR_TABLES_H
#define HV_AUDITOR_TABLES_H

#include <stdint.h>

#include <functional>

#include "core/list.h"
#include "messages/pmgr.h"
#include "reports/reptabprov.h"
#include "reports/repvalues.h"

#include "avputil.h"

extern "C" {

extern const RepDataGrabber AudReportTables[];

/* AudHandleGetTableTask - a task of interface type 21; 1 when the record send started */
int32_t AudHandleGetTableTask(PmgrTaskExtO* task);
/* AudHandleGetTableFieldsTask - a task of interface type 22 */
int32_t AudHandleGetTableFieldsTask(PmgrTaskExtO* task);

} /* extern "C" */

namespace avp::rep {

/* newContext - *context cleared and a new context of the kind (null when none can be made) */
template <typename T> T* newContext(void** context, uint32_t magic, const char* format) {
    if (context == nullptr)
        return nullptr;
    *context = nullptr;
    return avp::make<T>(magic, format);
}

/* One field's step: false for a name the table does not know. */
using FieldStep = std::function<bool(RepRecordFieldO* slot, const char* name)>;

/* fill - every requested field's slot by its step; false at the first step that fails */
bool fill(RepRecordO* record, RepDGParamsO* params, const FieldStep& step);
/* One row's field step: 1 filled, anything else fails the row. */
using RowStep = std::function<int32_t(RepRecordFieldO* slot, const char* name, void* row)>;
/* giveRow - the walk of a list-backed table: 2 when no field is asked for or no row is left,
 * 0 (after badRow) for a row of another kind, else the row filled by its steps: 1, or 0 */
int32_t giveRow(RepRecordO* record, RepDGParamsO* params, ListO* rows, void** current, uint32_t kind,
                const std::function<void()>& badRow, const RowStep& step);
/* hasFields - the request names at least one field */
bool hasFields(RepDGParamsO* params);
/* asks - the request names the field (without regard to case) */
bool asks(RepDGParamsO* params, const char* name);
/* nextRow - the first row taken out of the list and held in *current (the previous one
 * released); null when the list is empty */
void* nextRow(ListO* rows, void** current);
/* loadFields - a new field list from the table's fields file; false when it does not load */
bool loadFields(ListO** fields, const char* file);
/* readStore - a LIST of the kind reconstructed from the store file (released when not a
 * LIST); null when the file does not read */
ListO* readStore(const char* path);

/* The value of a slot: set takes the reference and makes the state Normal. */
void set(RepRecordFieldO* slot, void* value);
void setState(RepRecordFieldO* slot, int32_t state);
void setText(RepRecordFieldO* slot, const char* text);
void setInteger(RepRecordFieldO* slot, int32_t value);
void setInt64(RepRecordFieldO* slot, int64_t value);
void setBoolean(RepRecordFieldO* slot, bool value);
void setTime(RepRecordFieldO* slot, int32_t seconds);
void setDate(RepRecordFieldO* slot, int32_t seconds);

} // namespace avp::rep

#endif
