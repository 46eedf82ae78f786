/*
 * NAME
 *      schedreptables - the schedule manager's report tables: provider list, task entry
 *      points and the record walk and value setters its tables share (see schedrep.h)
 *
 * DESCRIPTION
 *      The scheduler's wait loop dispatches by handler, so the record send installs the
 *      reports library's own acknowledgement handler (callerDispatches 0).
 */
#include <strings.h>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "hv/tracemodule.h"
#include "scheduler/schedrep.h"

// Answers report requests for the scheduler's tables from one static provider array and gives the
// providers their shared helpers. Both handlers pass the same array to the reports library. For a
// record, fillFields pairs each asked field with the value at the same place and calls the
// caller's step, which can store a value through the setters. The object setters end in set, which
// drops the old object and takes over the new one, while na and unknown change only the state. The
// helpers keep no state of their own.
HV_TRACE_MODULE("SCHEDREP")

extern "C" {

// The columns are positional: table name, two-letter short name, title, then the init, record,
// exit and field-list callbacks. No count is passed along with the array, so the all-null row has
// to stay last to mark its end.
const RepDataGrabber SchedReportTables[] = {
    {"BackupTargets", "bt", "Backup targets", SchedRepBackupTargetsInit, SchedRepBackupTargetsGiveRecord,
     SchedRepBackupTargetsExit, SchedRepBackupTargetsGiveFields},
    {"Schedules", "sc", "Schedules", SchedRepSchedulesInit, SchedRepSchedulesGiveRecord,
     SchedRepSchedulesExit, SchedRepSchedulesGiveFields},
    {"JobDefinitions", "jd", "Job Definitions", SchedRepJobDefinitionsInit, SchedRepJobDefinitionsGiveRecord,
     SchedRepJobDefinitionsExit, SchedRepJobDefinitionsGiveFields},
    {"JobHistory", "jh", "Job History", SchedRepJobHistoryInit, SchedRepJobHistoryGiveRecord,
     SchedRepJobHistoryExit, SchedRepJobHistoryGiveFields},
    {"AdvancedOptions", "ao", "Advanced Options", SchedRepAdvancedOptionsInit,
     SchedRepAdvancedOptionsGiveRecord, SchedRepAdvancedOptionsExit, SchedRepAdvancedOptionsGiveFields},
    {"Selections", "se", "Selection Sets", SchedRepSelectionsInit, SchedRepSelectionsGiveRecord,
     SchedRepSelectionsExit, SchedRepSelectionsGiveFields},
    {"SelOptions", "so", "Selection Options", SchedRepSelOptionsInit, SchedRepSelOptionsGiveRecord,
     SchedRepSelOptionsExit, SchedRepSelOptionsGiveFields},
    {"PolicyJobs", "pj", "PolicyJobs", SchedRepPolicyJobsInit, SchedRepPolicyJobsGiveRecord,
     SchedRepPolicyJobsExit, SchedRepPolicyJobsGiveFields},
    {"PolicyClients", "pc", "PolicyClients", SchedRepPolicyClientsInit, SchedRepPolicyClientsGiveRecord,
     SchedRepPolicyClientsExit, SchedRepPolicyClientsGiveFields},
    {"Policies", "po", "Policies", SchedRepPoliciesInit, SchedRepPoliciesGiveRecord, SchedRepPoliciesExit,
     SchedRepPoliciesGiveFields},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

/* SchedRepHandleGetTable - a get-table task, served from the provider list */
int32_t SchedRepHandleGetTable(PmgrTaskExtO* task) {
    return RepHandleMyGetTableRequest(SchedReportTables, task, 0, 0);
}

/* SchedRepHandleGetTableFields - a get-table-fields task, served from the provider list */
int32_t SchedRepHandleGetTableFields(PmgrTaskExtO* task) {
    return RepHandleMyGetTableFieldsRequest(SchedReportTables, task);
}

} /* extern "C" */

namespace schedrep {

// An empty list counts as no fields, so fillFields answers false for it instead of reporting an
// unfilled record as done.
bool hasFields(RepDGParamsO* params) {
    return params != nullptr && ObjCheckType(params->fields, LIST_MAGIC) && params->fields->first != nullptr;
}

// Fields and values are matched by position alone, so the record's values must stand in the order
// of params->fields. True means that the step accepted every field; a false from the step ends the
// walk at once, leaving the earlier values filled. Values beyond the last field are left
// untouched.
bool fillFields(RepRecordO* record, RepDGParamsO* params, const Step& step) {
    if (record == nullptr || !hasFields(params))
        return false;
    ListNodeO* value = record->values != nullptr ? record->values->first : nullptr;
    for (ListNodeO* field = params->fields->first; field != nullptr; field = field->next) {
        if (value == nullptr)
            return false; /* a record shorter than its field list */
        auto* f = static_cast<RepFieldO*>(field->item);
        // A missing field or name reaches the step as an empty string, so the step can compare the
        // name without a null test, but f itself may still be null.
        const char* name = f != nullptr && f->name != nullptr ? f->name : "";
        if (!step(f, static_cast<RepRecordFieldO*>(value->item), name))
            return false;
        value = value->next;
    }
    return true;
}

void* takeFirst(ListO* list, void** current) {
    // The entry handed out last is released before the list is looked at, so the call that finds
    // the list empty also gives up the final one.
    ObjRelease(current);
    if (list == nullptr || list->first == nullptr)
        return nullptr;
    ListNodeO* first = list->first;
    // The reference for *current is taken before the node goes, so the object outlives its removal
    // from the list. The caller borrows the returned pointer until the next call.
    ObjIncRefCount(first->item);
    *current = first->item;
    ListRemoveItem(first);
    return *current;
}

int32_t giveFields(ListO** list, const char* file, const char* loaded, const char* failed) {
    if (list == nullptr)
        return 0;
    *list = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
    // A list that could not be made and a fields file that could not be loaded share the failure
    // path below, where the partly filled list is released.
    if (*list != nullptr && RepLoadTableFields(file, *list, 1) == 1) {
        ModuleTrace(1, 0, TRACE_NORMAL, "%s", loaded);
        return 1;
    }
    ModuleTrace(2, 1, TRACE_ALWAYS, "%s", failed);
    ObjRelease(list);
    return 0;
}

bool is(const char* name, const char* known) {
    return name != nullptr && strcasecmp(name, known) == 0;
}

// *context is only cleared here. The new object goes back as the return value, and the caller has
// to store it.
void* newContext(void** context, int32_t size, uint32_t magic, const char* format) {
    if (context == nullptr)
        return nullptr;
    *context = nullptr;
    void* made = nullptr;
    if (!ObjCreateInternal(&made, size, magic, format, nullptr, MemGetDefaultPoolId()))
        return nullptr;
    return made;
}

// Takes over the caller's reference without adding one, so an object that is also kept elsewhere
// needs its own reference first, as setTree does.
void set(RepRecordFieldO* value, void* object) {
    ObjRelease(&value->value);
    value->value = object;
    value->state = REP_STATE_NORMAL;
}

// Only the state changes; an object stored earlier stays in the value, so a reader has to look at
// the state first.
void na(RepRecordFieldO* value) {
    value->state = REP_STATE_NA;
}

void unknown(RepRecordFieldO* value) {
    value->state = REP_STATE_UNKNOWN;
}

void setText(RepRecordFieldO* value, const char* text) {
    set(value, ObjStringNew(text != nullptr ? text : ""));
}

void setTextOrNa(RepRecordFieldO* value, const char* text) {
    if (text == nullptr)
        na(value);
    else
        setText(value, text);
}

void setInteger(RepRecordFieldO* value, int32_t number) {
    set(value, ObjIntegerNew(number));
}

void setInt64(RepRecordFieldO* value, int64_t number) {
    set(value, ObjInt64New(number));
}

void setBoolean(RepRecordFieldO* value, int32_t flag) {
    set(value, ObjBooleanNew(flag ? 1 : 0));
}

/* blank - a new blank value of the type, null when none can be made */
template <typename T> T* blank(int32_t type) {
    void* made = nullptr;
    // The cast is unchecked: T must be the struct that belongs to the type constant.
    return RepMakeBlankObject(&made, type) == 1 ? static_cast<T*>(made) : nullptr;
}

void setTree(RepRecordFieldO* value, void* tree) {
    auto* holder = blank<RepSelectionTreeO>(REP_TYPE_SELECTION_TREE);
    // The tree is shared, not copied, and the holder gets it only once the extra reference is
    // counted. Without a tree the holder is stored empty.
    if (holder != nullptr && tree != nullptr && ObjIncRefCount(tree) == 1)
        holder->tree = tree;
    set(value, holder);
}

void setScreen(RepRecordFieldO* value, void* screen) {
    auto* holder = blank<RepPlgScreenO>(REP_TYPE_PLUGIN_SCREEN);
    if (holder != nullptr && screen != nullptr && ObjIncRefCount(screen) == 1)
        holder->screen = screen;
    set(value, holder);
}

void setHdwmy(RepRecordFieldO* value, int32_t unit, int32_t count) {
    auto* made = blank<RepHdwmyO>(REP_TYPE_HDWMY);
    if (made != nullptr) {
        made->unit = unit;
        made->count = count;
    }
    set(value, made);
}

void setClock(RepRecordFieldO* value, int32_t hour, int32_t minute, int32_t second) {
    auto* made = blank<RepTimeO>(REP_TYPE_TIME);
    if (made != nullptr) {
        made->hour = hour;
        made->minute = minute;
        made->second = second;
    }
    set(value, made);
}

void setDate(RepRecordFieldO* value, int32_t year, int32_t month, int32_t day) {
    auto* made = blank<RepDateO>(REP_TYPE_DATE);
    if (made != nullptr) {
        made->year = year;
        made->month = month;
        made->day = day;
    }
    set(value, made);
}

void setSeconds(RepRecordFieldO* value, int32_t seconds) {
    // Odd seconds are dropped and hours do not wrap at a day: 5400 gives 1 h and 90 % 60 = 30 min,
    // 59 gives 0 h 0 min, 90000 gives 25 h 0 min.
    setClock(value, seconds / 3600, (seconds / 60) % 60, 0);
}

} // namespace schedrep
