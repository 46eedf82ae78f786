/*
 * NAME
 *      medtables - the media manager's report tables and the record loop they share (see
 *      medtables.h)
 */
#include "medtables.h"

#include <strings.h>

#include "core/objwrappers.h"
#include "core/timeconv.h"
#include "hv/tracemodule.h"
#include "reports/repfields.h"
#include "reports/reputil.h"

#include "medrepbackups.h"
#include "medrepdevices.h"
#include "medrepmedia.h"

// Two task entry points hand the provider table to the reports library, which reaches each table
// through the functions in its row. A list-backed table's record function calls giveListRecord:
// takeFirst moves one item from the snapshot into the context, then fillFields asks the table's
// fill callback for each requested field. The callbacks store results through the set functions,
// which build a value object and hand it to set, or change only the state when a time is 0.
HV_TRACE_MODULE("MEDTABLE")

extern "C" {

// No count is passed along with this array, so the all-null row must stay last. New tables go
// above it.
const RepDataGrabber MedMgrReportTables[] = {
    {"Drives", "dr", "Drives", RepDrivesInit, RepDrivesGiveRecord, RepDrivesExit, RepDrivesGiveFields},
    {"Media", "me", "Media", RepMediaInit, RepMediaGiveRecord, RepMediaExit, RepMediaGiveFields},
    {"EntryExitPorts", "ee", "Entry/exit ports", RepEntryExitPortsInit, RepEntryExitPortsGiveRecord,
     RepEntryExitPortsExit, RepEntryExitPortsGiveFields},
    {"Libraries", "lb", "Libraries", RepLibrariesInit, RepLibrariesGiveRecord, RepLibrariesExit,
     RepLibrariesGiveFields},
    {"LibrarySlots", "ls", "Library Slots", RepLibrarySlotsInit, RepLibrarySlotsGiveRecord,
     RepLibrarySlotsExit, RepLibrarySlotsGiveFields},
    {"Segments", "sg", "Segments", RepSegmentsInit, RepSegmentsGiveRecord, RepSegmentsExit,
     RepSegmentsGiveFields},
    {"BackupRecords", "br", "Backup Records", RepBackupRecordsInit, RepBackupRecordsGiveRecord,
     RepBackupRecordsExit, RepBackupRecordsGiveFields},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

int32_t MedMgrTablesGetTable(PmgrTaskExtO* task) {
    ModuleTrace(1, 0, TRACE_NORMAL, "Report table request");
    return RepHandleMyGetTableRequest(MedMgrReportTables, task, 1, 0);
}

// Only the body is handed on; a null message is ignored.
void MedMgrTablesHandleReceivedMsg(MsgMessageO* message) {
    if (message != nullptr)
        RepHandleMyRecReceivedMsg(message->body);
}

int32_t MedMgrTablesGetTableFields(PmgrTaskExtO* task) {
    ModuleTrace(2, 0, TRACE_NORMAL, "Report table fields request");
    return RepHandleMyGetTableFieldsRequest(MedMgrReportTables, task);
}

} /* extern "C" */

namespace medrep {

// Fields and values are paired by position: the first value receives the first requested field,
// and so on. With three fields and two values, step runs twice and the third field returns false,
// leaving the first two values filled. Values beyond the field list are not touched.
bool fillFields(RepRecordO* record, RepDGParamsO* params,
                const std::function<bool(RepRecordFieldO*, const char*)>& step) {
    if (record == nullptr || params == nullptr || params->fields == nullptr ||
        params->fields->first == nullptr)
        return false;
    ListNodeO* value = record->values != nullptr ? record->values->first : nullptr;
    for (ListNodeO* field = params->fields->first; field != nullptr; field = field->next) {
        if (value == nullptr)
            return false; /* a record shorter than its field list */
        // A null name becomes an empty string, so step and the trace of an unsupported field get a
        // valid string.
        const char* name = static_cast<RepFieldO*>(field->item)->name;
        if (!step(static_cast<RepRecordFieldO*>(value->item), name != nullptr ? name : ""))
            return false;
        value = value->next;
    }
    return true;
}

void* takeFirst(ListO* snapshot, void** current) {
    ObjRelease(current);
    if (snapshot == nullptr || snapshot->first == nullptr)
        return nullptr;
    ListNodeO* first = snapshot->first;
    // The item gets its own reference before its node is removed, so *current keeps it alive
    // whatever the removal does with the list's reference.
    ObjIncRefCount(first->item);
    *current = first->item;
    ListRemoveItem(first);
    return *current;
}

int32_t giveListRecord(RepRecordO* record, RepDGParamsO* params, ListO* snapshot, void** current,
                       const std::function<bool(void*)>& isItem, const LoopTexts& texts, const Fill& fill) {
    void* item = takeFirst(snapshot, current);
    if (item == nullptr)
        return eRDGRNoMoreRecords;
    // The item has already left the snapshot here, so returning 0 costs this one record, and the
    // next call goes on with the item after it.
    if (!isItem(item)) {
        ModuleTrace(3, 1, TRACE_ALWAYS, "%s", texts.badItem);
        return 0;
    }
    return fillFields(record, params,
                      [&](RepRecordFieldO* value, const char* name) {
                          if (fill(value, item, name))
                              return true;
                          // This text is used as the format itself, so it must hold exactly one
                          // %s; badItem above is passed as plain data.
                          ModuleTrace(4, 1, TRACE_ALWAYS, texts.unsupported, name);
                          return false;
                      })
               ? 1
               : 0;
}

int32_t giveFields(ListO** list, const char* file, const char* label) {
    if (list == nullptr)
        return 0;
    *list = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
    if (*list != nullptr && RepLoadTableFields(file, *list, 1) == 1) {
        ModuleTrace(5, 0, TRACE_NORMAL, "Loaded %s fields OK", label);
        return 1;
    }
    ModuleTrace(6, 1, TRACE_ALWAYS, "Failed to load %s fields", label);
    // Reached both when no list was made and when loading failed, so a partly filled list is not
    // left with the caller.
    ObjRelease(list);
    return 0;
}

// A null name matches nothing, while known must not be null.
bool is(const char* name, const char* known) {
    return name != nullptr && strcasecmp(name, known) == 0;
}

// The previous value is released first, so a field can be set again without leaking it. The caller
// must not release object afterwards.
void set(RepRecordFieldO* value, void* object) {
    ObjRelease(&value->value);
    value->value = object;
    value->state = REP_STATE_NORMAL;
}

void setState(RepRecordFieldO* value, int32_t state) {
    value->state = state;
}

void setText(RepRecordFieldO* value, const char* text) {
    set(value, ObjStringNew(text != nullptr ? text : ""));
}

void setInteger(RepRecordFieldO* value, int32_t number) {
    set(value, ObjIntegerNew(number));
}

void setInt64(RepRecordFieldO* value, int64_t number) {
    set(value, ObjInt64New(number));
}

void setBoolean(RepRecordFieldO* value, bool flag) {
    set(value, ObjBooleanNew(flag ? 1 : 0));
}

void setUnique(RepRecordFieldO* value, const UniqueT& id) {
    // The call is handed a plain pointer, so it gets a copy and the caller's const id stays out of
    // its reach.
    UniqueT copy = id;
    set(value, ObjUniqueNewInternal(&copy));
}

// Only 0 means Never here; a negative time such as -1 is stored as that integer.
void setSysTime(RepRecordFieldO* value, int32_t time) {
    if (time == 0)
        setState(value, REP_STATE_NEVER);
    else
        setInteger(value, time);
}

// The result points into this object and is overwritten when another time is asked for, so use it
// before the next call. A repeated time is answered from parts_ without a new conversion, and a
// failed breakdown is remembered in the same way.
const struct tm* LocalMoment::of(int32_t time) {
    /* a time at or before 1970 is left to the reports library, which traces what fails */
    if (time <= 0)
        return nullptr;
    if (!have_ || time_ != time) {
        parts_ = *TimeLocalTime(time);
        time_ = time;
        have_ = true;
    }
    /* a breakdown that failed comes back cleared: no day of the month */
    return parts_.tm_mday != 0 ? &parts_ : nullptr;
}

// Without a moment, or when it has no breakdown to give, as for a negative time, the reports
// library converts the time itself.
void setDate(RepRecordFieldO* value, int32_t time, LocalMoment* moment) {
    if (time == 0) {
        setState(value, REP_STATE_NEVER);
        return;
    }
    void* date = nullptr;
    if (RepMakeBlankObject(&date, REP_TYPE_DATE) == 1) {
        auto* d = static_cast<RepDateO*>(date);
        if (const struct tm* parts = moment != nullptr ? moment->of(time) : nullptr) {
            // struct tm counts years from 1900 and months from 0: 5 March 2024 has tm_year 124,
            // tm_mon 2 and tm_mday 5, giving 2024, 3 and 5.
            d->year = parts->tm_year + 1900;
            d->month = parts->tm_mon + 1;
            d->day = parts->tm_mday;
        } else {
            RepDateFromTimeT(d, time);
        }
    }
    set(value, date);
}

// Works as setDate does, with the same fallback. Passing one moment to both for the same time
// makes the second call reuse the first breakdown. Hours, minutes and seconds need no offset.
void setTimeOfDay(RepRecordFieldO* value, int32_t time, LocalMoment* moment) {
    if (time == 0) {
        setState(value, REP_STATE_NEVER);
        return;
    }
    void* clock = nullptr;
    if (RepMakeBlankObject(&clock, REP_TYPE_TIME) == 1) {
        auto* t = static_cast<RepTimeO*>(clock);
        if (const struct tm* parts = moment != nullptr ? moment->of(time) : nullptr) {
            t->hour = parts->tm_hour;
            t->minute = parts->tm_min;
            t->second = parts->tm_sec;
            t->reserved = 0;
        } else {
            RepTimeFromTimeT(t, time);
        }
    }
    set(value, clock);
}

} // namespace medrep
