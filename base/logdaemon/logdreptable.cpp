/*
 * NAME
 *      logdreptable - the report table "Logs" (see logdreptable.h)
 *
 * DESCRIPTION
 *      One gather at a time per request: the context holds the pages not yet opened, the
 *      filter and the reader of the page being read. Records are parsed by the page
 *      reader (every length checked against the page) and tested with the daemon's own
 *      filter before their fields are filled.
 */
#include "logdaemon/logdreptable.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/unique.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "logdaemon/logdhandlers.h"
#include "reports/repfields.h"
#include "reports/repfilter.h"
#include "reports/reputil.h"
#include "reports/repvalues.h"

// Supplies the daemon's log records as rows of the report table "Logs". The report engine reaches
// it through the callbacks in LogdTableProviders: RepLogsInit turns the restrictions into a filter
// and a list of pages, RepLogsGiveRecord hands out one matching record per call, and RepLogsExit
// drops the state. What lasts between calls lives in the context object, whose page list shrinks
// as pages are opened and whose reader is non-null while a page is being read. RepLogsGiveFields
// needs no context, as it only loads the column definitions.
HV_TRACE_MODULE("LOGREPT")

namespace {

// Takes over a text from the Mem allocator: copies it, then frees it, so the caller must not touch
// the pointer again. Null gives an empty string.
std::string take(char* text) {
    std::string out = text != nullptr ? text : "";
    if (text != nullptr)
        MemFree(&text);
    return out;
}

/* boundTime - a systime bound, typed or as its text; false when there is none */
bool boundTime(void* typed, const char* text, int32_t* out) {
    // A typed integer wins over the text form. On false, *out is left untouched, so the caller
    // must test the result before using it.
    if (ObjCheckType(typed, OBJ_INTEGER_MAGIC)) {
        *out = static_cast<ObjIntegerO*>(typed)->value;
        return true;
    }
    // The scoped holder releases the parsed object on each return path below. Null or empty text
    // is turned away before RepEncodeData is called.
    hv::ScopedObject<void> value;
    if (text == nullptr || *text == '\0' || RepEncodeData(value.out(), text, REP_TYPE_SYSTIME) != 1 ||
        !ObjCheckType(value.p, OBJ_INTEGER_MAGIC))
        return false;
    *out = static_cast<ObjIntegerO*>(value.p)->value;
    return true;
}

// A typed string wins even when it holds no characters pointer; the text form is used only when
// the typed object is not a string. Null ends up as "" either way.
std::string boundText(void* typed, const char* text) {
    if (ObjCheckType(typed, OBJ_STRING_MAGIC))
        return ObjGetString(typed) != nullptr ? ObjGetString(typed) : "";
    return text != nullptr ? text : "";
}

// The old value is released first because the record's fields may still hold something from an
// earlier fill.
void setNull(RepRecordFieldO* field) {
    ObjRelease(&field->value);
    field->state = REP_STATE_NA;
}

// Takes over the caller's reference to value, so callers pass freshly created objects and do not
// release them. A null value, such as a failed creation, turns the field into REP_STATE_NA instead
// of a normal field without a value.
void setValue(RepRecordFieldO* field, void* value) {
    ObjRelease(&field->value);
    field->value = value;
    field->state = value != nullptr ? REP_STATE_NORMAL : REP_STATE_NA;
}

/* fillField - one value of the record; false for a field the table does not have */
bool fillField(RepRecordFieldO* field, const char* name, const LogdRecordT& r) {
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "RepLogsFillRecordNode: Filling field %s", name);
    // Column names are compared without regard to case, so "LogID" and "logid" select the same
    // value.
    auto is = [name](const char* wanted) { return strcasecmp(name, wanted) == 0; };
    if (is("LogID")) {
        setValue(field, ObjIntegerNew(r.logId));
    } else if (is("sid")) {
        // The three session columns (sid, jobdefinitionid, instanceid) depend on hasSession.
        // Without it they become not available, so a report can tell "no session" from a real id
        // of 0.
        if (r.hasSession)
            setValue(field, ObjStringNew(UniqueToString(&r.session)));
        else
            setNull(field);
    } else if (is("jobdefinitionid")) {
        if (r.hasSession)
            setValue(field, ObjIntegerNew(int32_t(r.jobId)));
        else
            setNull(field);
    } else if (is("instanceid")) {
        if (r.hasSession)
            setValue(field, ObjIntegerNew(int32_t(UniqueGetSessionInstance(&r.session))));
        else
            setNull(field);
    } else if (is("class")) {
        setValue(field, ObjStringNew(r.recordClass));
    } else if (is("warn")) {
        const char* level = LogGetWarningLevelString(r.level);
        setValue(field, ObjStringNew(level != nullptr ? level : ""));
    } else if (is("systime")) {
        setValue(field, ObjIntegerNew(r.time));
    } else if (is("time")) {
        // If the blank object cannot be made, value stays null and setValue marks the field as not
        // available; the record itself is still delivered.
        void* value = nullptr;
        if (RepMakeBlankObject(&value, REP_TYPE_TIME) == 1)
            RepTimeFromTimeT(static_cast<RepTimeO*>(value), r.time);
        setValue(field, value);
    } else if (is("date")) {
        void* value = nullptr;
        if (RepMakeBlankObject(&value, REP_TYPE_DATE) == 1)
            RepDateFromTimeT(static_cast<RepDateO*>(value), r.time);
        setValue(field, value);
    } else if (is("client")) {
        setValue(field, ObjStringNew(r.client));
    } else if (is("message")) {
        // The message text is built only when this column is asked for. The scoped holder releases
        // the decoded message, while take() frees the separate string made from it.
        hv::ScopedObject<void> message(LogdMessageFromRaw(r.raw, r.size));
        setValue(field, ObjStringNew(take(LogGetLogString(message.p, nullptr)).c_str()));
    } else {
        // An unknown column is an error, not an empty value: RepLogsGiveRecord then returns 0. A
        // new column in the table definition therefore needs a branch here too.
        ModuleTrace(2, 1, TRACE_ALWAYS, "RepLogsFillRecord: field '%s' unrecognised.", name);
        return false;
    }
    return true;
}

// kNoMore is the normal end of the gather and kBadPage a failure; RepLogsGiveRecord maps them to
// eRDGRNoMoreRecords and 0.
enum NextResult { kGotRecord = 1, kNoMore = 2, kBadPage = 3 };

/* nextRecord - the next record of the pages, opening each in turn */
NextResult nextRecord(RepLogsContextO* c, LogdRecordT* record) {
    // Each pass either opens the next page, returns a record, or closes a finished page and goes
    // round again. With pages A (empty) and B, one call opens A, closes it, opens B and returns
    // B's first record.
    for (;;) {
        if (c->reader == nullptr) {
            if (c->pages == nullptr || c->pages->first == nullptr) {
                ModuleTrace(3, 0, TRACE_VERBOSE, "RepLogsGetNextLog: No more log files.");
                return kNoMore;
            }
            ModuleTrace(4, 0, TRACE_VERBOSE, "RepLogsGetNextLog: opening next log file");
            // The path is copied into a std::string before the node is removed, so it does not
            // depend on the page object outliving its place in the list. Removing the node up
            // front also means a page is opened at most once per gather.
            ListNodeO* first = c->pages->first;
            std::string path = ObjGetString(static_cast<LogdLogFileO*>(first->item)->path) != nullptr
                                   ? ObjGetString(static_cast<LogdLogFileO*>(first->item)->path)
                                   : "";
            ListRemoveItem(first);
            c->reader = LogdReaderNew();
            if (c->reader == nullptr || !LogdOpenPageForReading(c->reader, path.c_str(), LOGD_READ_ONLY)) {
                ModuleTrace(5, 1, TRACE_ALWAYS, "RepLogsGetNextLog: could not open %s", path.c_str());
                return kBadPage;
            }
            ModuleTrace(6, 0, TRACE_VERBOSE, "RepLogsGetNextLog: file opened ok.");
        }
        // Any negative result counts as the end of this page, not of the gather.
        if (LogdReadNextRecord(c->reader, record) >= 0) {
            ModuleTrace(7, 0, TRACE_LIBVERBOSE, "RepLogsGetNextLog: log retrieved for DG");
            return kGotRecord;
        }
        ModuleTrace(8, 0, TRACE_VERBOSE, "RepLogsGetNextLog: finished with file.");
        // The loop relies on the reader being null afterwards, as that is what makes the next pass
        // open another page.
        LogdReaderFree(&c->reader);
    }
}

} // namespace

extern "C" {

// The array carries no count, so the row of nulls marks its end; new tables go before it.
const RepDataGrabber LogdTableProviders[] = {
    {"Logs", "lg", "System Logs", RepLogsInit, RepLogsGiveRecord, RepLogsExit, RepLogsGiveFields},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The size, magic and format registered here must describe the same struct that RepLogsInit
// creates with ObjCreate.
int32_t LogdRepTableRegisterTemplates(void) {
    ObjTemplateT* t = nullptr;
    return ObjTemplateCreateInternal(&t, int32_t(sizeof(RepLogsContextO)), REP_LOGS_CONTEXT_MAGIC,
                                     REP_LOGS_CONTEXT_FORMAT, nullptr);
}

// Only "systime" and "client" restrictions narrow the filter; those on other fields are skipped
// without an error. On success the caller owns the filter, and on failure *out is null.
int32_t RepDGCreateFilterFromRestrictions(LogFilterO** out, ListO* restrictions) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    LogFilterO* filter = nullptr;
    if (!ObjCreate(&filter, LogFilterO, LOGFILTER_MAGIC, LOGFILTER_FORMAT, MemGetDefaultPoolId())) {
        ModuleTrace(9, 1, TRACE_ALWAYS, "RepDGCreateFilterFromRestrictions: object creation failed.");
        return 0;
    }
    // These defaults restrict nothing by time: -1 in startTime or endTime means "no bound", which
    // RepLogsCreateLogFileList tests for.
    filter->sessionGiven = 0;
    filter->jobId = -1;
    filter->minimumLevel = 0;
    filter->startTime = -1;
    filter->endTime = -1;
    filter->operatorOnly = 0;
    filter->currentRunOnly = 0;
    for (ListNodeO* node = restrictions != nullptr ? restrictions->first : nullptr; node != nullptr;
         node = node->next) {
        auto* r = static_cast<RepRestrictionO*>(node->item);
        if (!ObjCheckType(r, REP_RESTRICTION_MAGIC) || r->field == nullptr)
            continue;
        if (strcasecmp(r->field, "systime") == 0) {
            ModuleTrace(10, 0, TRACE_NORMAL, "restricting data gathering by date");
            int32_t t = 0;
            // Each bound is set on its own, so a restriction with only a lower bound leaves
            // endTime as it was. If several systime restrictions give the same bound, the last one
            // wins.
            if (boundTime(r->lower, r->lowerText, &t))
                filter->startTime = t;
            if (boundTime(r->upper, r->upperText, &t))
                filter->endTime = t;
        } else if (strcasecmp(r->field, "client") == 0) {
            std::string client = boundText(r->lower, r->lowerText);
            if (client.empty())
                continue;
            ModuleTrace(11, 0, TRACE_NORMAL, "restricting data gathering by host");
            // The previous list is replaced, not extended: restrictions on client "a" and then "b"
            // leave only "b" in the filter.
            ObjRelease(&filter->clients);
            filter->clients = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
            ObjStringO* name = ObjStringNew(client.c_str());
            if (filter->clients != nullptr)
                ListAddLastItem(filter->clients, name);
            ObjRelease(&name);
        }
    }
    *out = filter;
    return 1;
}

int32_t RepLogsCreateLogFileList(ListO** out, LogFilterO* filter) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    const char* directory = LogdLogDirectory();
    ModuleTrace(12, 0, TRACE_NORMAL, "RepLogsCreateLogFileList: scanning directory %s", directory);
    // The holder frees the list on the failing return; take() at the end passes ownership to the
    // caller.
    hv::ScopedObject<ListO> pages;
    if (!LogdScanPages(pages.out(), directory, 0) || pages.p == nullptr) {
        ModuleTrace(13, 1, TRACE_ALWAYS, "RepLogsCreateLogFileList: could not scan %s", directory);
        return 0;
    }
    ModuleTrace(14, 0, TRACE_NORMAL, "RepLogsCreateLogFileList: got %d files", int(pages.p->count));
    if (filter != nullptr) {
        for (ListNodeO* node = pages.p->first; node != nullptr;) {
            // The successor is fetched first because the node may be gone after ListRemoveItem.
            ListNodeO* next = node->next;
            auto* page = static_cast<LogdLogFileO*>(node->item);
            // Drops pages lying wholly outside the range, with both bounds inclusive. For a
            // startTime of 1000, a page whose lastTime is 999 goes and one ending at 1000 stays.
            if ((filter->startTime != -1 && page->lastTime < filter->startTime) ||
                (filter->endTime != -1 && page->firstTime > filter->endTime))
                ListRemoveItem(node);
            node = next;
        }
        ModuleTrace(15, 0, TRACE_NORMAL, "RepLogsCreateLogFileList: list filtered to %d files",
                    int(pages.p->count));
    }
    *out = pages.take();
    return 1;
}

int32_t RepLogsInit(void** context, RepDGParamsO* params) {
    if (context == nullptr)
        return 0;
    *context = nullptr;
    RepLogsContextO* c = nullptr;
    if (!ObjCreate(&c, RepLogsContextO, REP_LOGS_CONTEXT_MAGIC, REP_LOGS_CONTEXT_FORMAT,
                   MemGetDefaultPoolId())) {
        ModuleTrace(16, 1, TRACE_ALWAYS, "RepLogsInit(): context creation failed.");
        return 0;
    }
    ModuleTrace(17, 0, TRACE_NORMAL, "RepLogsInit(): getting filter...");
    if (!RepDGCreateFilterFromRestrictions(&c->filter, params != nullptr ? params->restrictions : nullptr)) {
        ModuleTrace(18, 1, TRACE_ALWAYS, "RepLogsInit(): Failed to create filter");
        // The context is not yet published in *context at this point, so it has to be released
        // here.
        ObjRelease(&c);
        return 0;
    }
    ModuleTrace(19, 0, TRACE_NORMAL, "RepLogsInit(): getting log file list...");
    // A failed scan does not fail the init. c->pages is then null, and nextRecord reports the end
    // of the records on its first call.
    if (RepLogsCreateLogFileList(&c->pages, c->filter))
        ModuleTrace(20, 0, TRACE_NORMAL, "RepLogsInit(): created log file list with %d items",
                    int(c->pages->count));
    else
        ModuleTrace(21, 1, TRACE_ALWAYS,
                    "RepLogsInit(): could not get log file list. Potentially massive performance hit.");
    c->reader = nullptr;
    ModuleTrace(22, 0, TRACE_NORMAL, "RepLogsInit(): succeeded.");
    *context = c;
    return 1;
}

int32_t RepLogsGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params) {
    auto* c = static_cast<RepLogsContextO*>(context);
    if (!ObjCheckType(c, REP_LOGS_CONTEXT_MAGIC) || record == nullptr)
        return 0;
    LogdRecordT r{};
    for (;;) {
        NextResult got = nextRecord(c, &r);
        if (got == kNoMore) {
            ModuleTrace(23, 0, TRACE_VERBOSE, "RepLogsGiveRecord() returning eRDGRNoMoreRecords");
            return eRDGRNoMoreRecords;
        }
        if (got != kGotRecord) {
            ModuleTrace(24, 1, TRACE_ALWAYS,
                        "RepLogsGiveRecord: Bad value %d from RepLogsGetNextLog, killing data gather",
                        int(got));
            return 0;
        }
        // The page list was only narrowed by whole pages: one spanning 900 to 1100 is kept for a
        // start of 1000, so each record still needs its own test. Records that fail are skipped
        // within the same call.
        if (LogdFilterPasses(c->filter, &r))
            break;
    }
    ListNodeO* value = record->values != nullptr ? record->values->first : nullptr;
    ListNodeO* field = params != nullptr && params->fields != nullptr ? params->fields->first : nullptr;
    // Fields and values are paired by position, so record->values must follow the order of
    // params->fields. The walk stops at the end of the shorter list.
    for (; field != nullptr && value != nullptr; field = field->next, value = value->next) {
        // A field without a name is passed on as "", which matches no column and so ends in the
        // error return.
        const char* name = static_cast<RepFieldO*>(field->item)->name;
        if (!fillField(static_cast<RepRecordFieldO*>(value->item), name != nullptr ? name : "", r)) {
            ModuleTrace(25, 1, TRACE_ALWAYS, "RepLogsGiveRecord: could not fill in fields");
            return 0;
        }
    }
    return 1;
}

void RepLogsExit(void** context, RepDGParamsO*) {
    ModuleTrace(26, 0, TRACE_NORMAL, "RepLogsExit() called.");
    if (context == nullptr)
        return;
    auto* c = static_cast<RepLogsContextO*>(*context);
    // The reader is still open if the gather stopped before its last page was finished. It is
    // freed before the context, which holds the pointer to it.
    if (ObjCheckType(c, REP_LOGS_CONTEXT_MAGIC))
        LogdReaderFree(&c->reader);
    ObjRelease(context);
}

int32_t RepLogsGiveFields(ListO** fields) {
    if (fields == nullptr)
        return 0;
    *fields = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
    // Anything but 1 from the loader counts as failure, and the list, perhaps partly filled, is
    // released instead of being handed to the caller.
    if (*fields == nullptr || RepLoadTableFields("logs", *fields, 0) != 1) {
        ModuleTrace(27, 1, TRACE_ALWAYS, "RepLogsGiveFields(): Failed to load logs fields");
        ObjRelease(fields);
        return 0;
    }
    ModuleTrace(28, 0, TRACE_NORMAL, "RepLogsGiveFields(): Loaded logs fields OK");
    return 1;
}

} // extern "C"
