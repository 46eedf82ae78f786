/*
 * NAME
 *      tables - the auditor's report tables and what their providers share (see
 *      tables.h)
 */
#include "tables.h"

#include <strings.h>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "reports/repfields.h"
#include "reports/reputil.h"

#include "repdgaudit.h"
#include "repdgeventtypes.h"
#include "repdggroups.h"
#include "repdgnotify.h"
#include "repdgopmsgs.h"
#include "repdgprivs.h"
#include "repdgusers.h"

// Lists the report tables for the reports library, passes its two kinds of request on, and
// supplies the helpers that the providers build on. In a list-backed walk, giveRow takes a row
// through nextRow, checks its kind and has fill run the provider's step on each slot, and the step
// stores its result through one of the set functions. The row list and the current row belong to
// the provider's context; these helpers keep no state of their own between calls.
HV_TRACE_MODULE("AUDTABLE")

extern "C" {

// Entries are filled by position: name, short name, title, then Init, GiveRecord, Exit and
// GiveFields. A walk stops at the null name, so a new table must go before the last entry.
const RepDataGrabber AudReportTables[] = {
    {"Users", "us", "User Accounts", RepUsersInit, RepUsersGiveRecord, RepUsersExit, RepUsersGiveFields},
    {"Groups", "gr", "Client Groups", RepGroupsInit, RepGroupsGiveRecord, RepGroupsExit, RepGroupsGiveFields},
    {"Audit", "au", "Audit Trail", RepAuditInit, RepAuditGiveRecord, RepAuditExit, RepAuditGiveFields},
    {"OpMsgs", "om", "Operator Messages", RepOpMsgsInit, RepOpMsgsGiveRecord, RepOpMsgsExit,
     RepOpMsgsGiveFields},
    {"Notifications", "no", "Event Notifications", RepNotificationsInit, RepNotificationsGiveRecord,
     RepNotificationsExit, RepNotificationsGiveFields},
    {"EventTypes", "et", "Defined Event Types", RepEventTypesInit, RepEventTypesGiveRecord, RepEventTypesExit,
     RepEventTypesGiveFields},
    {"Privileges", "pr", "Assigned Privileges", RepPrivilegesInit, RepPrivilegesGiveRecord, RepPrivilegesExit,
     RepPrivilegesGiveFields},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

int32_t AudHandleGetTableTask(PmgrTaskExtO* task) {
    ModuleTrace(1, 0, TRACE_NORMAL, "Report table request");
    return RepHandleMyGetTableRequest(AudReportTables, task, 0, 0);
}

int32_t AudHandleGetTableFieldsTask(PmgrTaskExtO* task) {
    ModuleTrace(2, 0, TRACE_NORMAL, "Report table fields request");
    return RepHandleMyGetTableFieldsRequest(AudReportTables, task);
}

} /* extern "C" */

namespace avp::rep {

bool fill(RepRecordO* record, RepDGParamsO* params, const FieldStep& step) {
    if (record == nullptr || params == nullptr)
        return false;
    ListNodeO* value = record->values != nullptr ? record->values->first : nullptr;
    ListNodeO* field = params->fields != nullptr ? params->fields->first : nullptr;
    // Field and slot are paired by position alone, and the shorter list ends the walk without
    // failing it: with three fields and two slots, the third field gets no step.
    for (; field != nullptr && value != nullptr; field = field->next, value = value->next) {
        const char* name = static_cast<RepFieldO*>(field->item)->name;
        // Slots filled before the failing step keep their values, so a false result means a partly
        // filled record.
        if (!step(static_cast<RepRecordFieldO*>(value->item), name != nullptr ? name : ""))
            return false;
    }
    return true;
}

int32_t giveRow(RepRecordO* record, RepDGParamsO* params, ListO* rows, void** current, uint32_t kind,
                const std::function<void()>& badRow, const RowStep& step) {
    // Tested before a row is taken, so a request without fields leaves the row list as it was.
    if (!hasFields(params))
        return eRDGRNoMoreRecords;
    void* row = nextRow(rows, current);
    if (row == nullptr)
        return eRDGRNoMoreRecords;
    // The row has already left the list and is held in *current, so the next call moves on to the
    // row after it.
    if (!ObjCheckType(row, kind)) {
        badRow();
        return 0;
    }
    return fill(record, params,
                [&](RepRecordFieldO* slot, const char* name) { return step(slot, name, row) == 1; })
               ? 1
               : 0;
}

bool hasFields(RepDGParamsO* params) {
    return params != nullptr && params->fields != nullptr && params->fields->first != nullptr;
}

bool asks(RepDGParamsO* params, const char* name) {
    for (ListNodeO* n = params != nullptr && params->fields != nullptr ? params->fields->first : nullptr;
         n != nullptr; n = n->next) {
        const char* field = static_cast<RepFieldO*>(n->item)->name;
        if (field != nullptr && strcasecmp(field, name) == 0)
            return true;
    }
    return false;
}

void* nextRow(ListO* rows, void** current) {
    // The previous row is released even when no other follows. With rows A and B, the first call
    // holds A, the second releases A and holds B, and the third releases B and returns null.
    ObjRelease(current);
    if (rows == nullptr || rows->first == nullptr)
        return nullptr;
    ListNodeO* first = rows->first;
    // The reference is taken before the removal, because the list's own may be the last one and
    // goes with the node.
    ObjIncRefCount(first->item);
    *current = first->item;
    ListRemoveItem(first);
    return *current;
}

bool loadFields(ListO** fields, const char* file) {
    if (fields == nullptr)
        return false;
    *fields = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
    // Only an answer of 1 counts as loaded; otherwise the new list is released, along with any
    // fields already read into it.
    if (*fields != nullptr && RepLoadTableFields(file, *fields, 0) == 1)
        return true;
    ObjRelease(fields);
    return false;
}

ListO* readStore(const char* path) {
    void* read = nullptr;
    // Only the outer object is checked to be a list; the kind of its items is left to the callers.
    // The result belongs to the caller.
    if (path == nullptr || !ObjReconstructFromFile(&read, path) || !ObjCheckType(read, LIST_MAGIC)) {
        ObjRelease(&read);
        return nullptr;
    }
    return static_cast<ListO*>(read);
}

void set(RepRecordFieldO* slot, void* value) {
    // The old value goes first, since a slot owns what it holds. The setters below pass in a new
    // object and do not release it themselves.
    ObjRelease(&slot->value);
    slot->value = value;
    slot->state = REP_STATE_NORMAL;
}

void setState(RepRecordFieldO* slot, int32_t state) {
    // The value is dropped so that a slot marked with a state such as never or unlimited does not
    // keep an old one.
    ObjRelease(&slot->value);
    slot->state = state;
}

void setText(RepRecordFieldO* slot, const char* text) {
    set(slot, ObjStringNew(text != nullptr ? text : ""));
}

void setInteger(RepRecordFieldO* slot, int32_t value) {
    set(slot, ObjIntegerNew(value));
}

void setInt64(RepRecordFieldO* slot, int64_t value) {
    set(slot, ObjInt64New(value));
}

void setBoolean(RepRecordFieldO* slot, bool value) {
    set(slot, ObjBooleanNew(value ? 1 : 0));
}

void setTime(RepRecordFieldO* slot, int32_t seconds) {
    void* value = nullptr;
    // The blank object is made in the kind the field type calls for, and the conversion then fills
    // it in place.
    if (RepMakeBlankObject(&value, REP_TYPE_TIME) == 1)
        RepTimeFromTimeT(static_cast<RepTimeO*>(value), seconds);
    set(slot, value);
}

void setDate(RepRecordFieldO* slot, int32_t seconds) {
    void* value = nullptr;
    // Works from the same seconds as setTime but keeps the calendar day, so one stamp can serve
    // both a date and a time field.
    if (RepMakeBlankObject(&value, REP_TYPE_DATE) == 1)
        RepDateFromTimeT(static_cast<RepDateO*>(value), seconds);
    set(slot, value);
}

} // namespace avp::rep
