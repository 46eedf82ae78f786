/*
 * NAME
 *      seedtables - a report table provider whose tables are generated from a seed, with
 *      failure knobs: test tooling, a fixture (see seedtables.h)
 *
 * DESCRIPTION
 *      Rows are a pure function of the seed and the row number, so a test computes the rows
 *      it expects without asking the provider. The grabber context is an OBJ_INTEGER holding
 *      the next row number.
 */
#include "seedtables.h"

#include <stdlib.h>
#include <string.h>

#include <sstream>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"
#include "reports/repfields.h"
#include "reports/reptabprov.h"
#include "reports/repvalues.h"

namespace hvtest {
namespace {

// The directory of the knobs and record files, set by RunSeededTables before anything else here
// reads it. As a function static it is built at the first call, so it can be used even before the
// namespace-scope objects of this source are initialised.
std::string& home() {
    static std::string value;
    return value;
}

// The file is read again at each call, so a knob changed while a table is being sent takes effect
// from the next row. The first line with the keyword and a readable number wins: "count 10"
// followed by "count 20" gives 10, and a line "count x" is passed over.
int32_t knob(const std::string& keyword, int32_t dflt) {
    std::istringstream in(ReadFile(home() + "/seeded.knobs"));
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string first;
        int32_t value = 0;
        if (words >> first && first == keyword && words >> value)
            return value;
    }
    return dflt;
}

void note(const std::string& line) {
    AppendLine(home() + "/seeded.rec", line);
}

// Field numbers start at 1. The text is encoded before the old value is released, so a text that
// cannot be encoded leaves the field as it was. On success the record field takes over the new
// value.
bool setValue(RepRecordO* record, int n, const std::string& text, int32_t type) {
    void* item = nullptr;
    if (ListGetNthItem(&item, record->values, n) != 1 || item == nullptr)
        return false;
    auto* field = static_cast<RepRecordFieldO*>(item);
    void* value = nullptr;
    if (RepEncodeData(&value, text.c_str(), type) != 1)
        return false;
    ObjRelease(&field->value);
    field->value = value;
    field->state = 0;
    return true;
}

/* fillRow - the record's fields (in the order of the params) from a row of the named columns */
int32_t fillRow(RepRecordO* record, RepDGParamsO* params, const std::string& row,
                const std::vector<std::string>& columns) {
    // A row such as "3|n512|77" becomes three parts, whose positions match those of the column
    // names.
    std::vector<std::string> parts;
    std::istringstream in(row);
    for (std::string part; std::getline(in, part, '|');)
        parts.push_back(part);
    // The number runs alongside the list nodes, so the record's values must stand in the same
    // order as the requested fields.
    int n = 1;
    for (ListNodeO* node = params->fields->first; node != nullptr; node = node->next, n++) {
        auto* field = static_cast<RepFieldO*>(node->item);
        const std::string name = field->name != nullptr ? field->name : "";
        // Columns are found by name, so a request may ask for some of them or in another order:
        // SIZE then ID takes parts 2 and 0. An unknown or missing name ends at the number of
        // columns, which the test below turns into a failure.
        size_t column = 0;
        while (column < columns.size() && columns[column] != name)
            column++;
        if (column >= parts.size() || !setValue(record, n, parts[column], field->type))
            return 0;
    }
    return 1;
}

/* give - fills the record's fields (in the order of the params) from row i */
int32_t give(RepRecordO* record, void* context, RepDGParamsO* params, bool failing) {
    auto* next = static_cast<ObjIntegerO*>(context);
    int32_t i = next->value;
    // Rows count from 0, so a count of 250 serves rows 0 to 249 and reports the end at 250.
    if (i >= knob("count", 250))
        return eRDGRNoMoreRecords;
    // The end is tested first, so a "fail-at" at or above "count" has no effect. The row number is
    // not advanced, so another call would fail at the same row.
    if (failing && i == knob("fail-at", 150))
        return 0;
    if (fillRow(record, params, SeededRow(knob("seed", 7), i), {"ID", "NAME", "SIZE"}) != 1)
        return 0;
    // The context moves on only once the record is completely filled.
    next->value = i + 1;
    return 1;
}

// The context starts at row 0 and is released by exitOwners; the grabber functions in between
// share no other state.
int32_t initOwners(void** context, RepDGParamsO*) {
    note("init Owners");
    *context = ObjIntegerNew(0);
    return 1;
}
// Works as give does, but with its own row count knob and without a failure row. Both tables use
// the same "seed" knob.
int32_t giveOwners(RepRecordO* record, void* context, RepDGParamsO* params) {
    auto* next = static_cast<ObjIntegerO*>(context);
    const int32_t i = next->value;
    if (i >= knob("owners", 120))
        return eRDGRNoMoreRecords;
    if (fillRow(record, params, OwnerRow(knob("seed", 7), i), {"ITEM", "OWNER", "RANK"}) != 1)
        return 0;
    next->value = i + 1;
    return 1;
}
void exitOwners(void** context, RepDGParamsO*) {
    note("exit Owners");
    ObjRelease(context);
}
int32_t ownerFields(ListO** list) {
    *list = OwnerFields();
    return *list != nullptr ? 1 : 0;
}

int32_t initSeeded(void** context, RepDGParamsO*) {
    note("init Seeded");
    *context = ObjIntegerNew(0);
    return 1;
}
int32_t initFailing(void** context, RepDGParamsO*) {
    note("init Failing");
    *context = ObjIntegerNew(0);
    return 1;
}
int32_t giveSeeded(RepRecordO* record, void* context, RepDGParamsO* params) {
    return give(record, context, params, false);
}
int32_t giveFailing(RepRecordO* record, void* context, RepDGParamsO* params) {
    return give(record, context, params, true);
}
void exitSeeded(void** context, RepDGParamsO*) {
    note("exit Seeded");
    ObjRelease(context);
}
void exitFailing(void** context, RepDGParamsO*) {
    note("exit Failing");
    ObjRelease(context);
}
int32_t fields(ListO** list) {
    *list = SeededFields();
    return *list != nullptr ? 1 : 0;
}

// The library gets this array without a length, so the row of nulls must stay last. Each entry
// ties a table's name to its own init, give, exit and field list functions; a new table needs an
// entry here to be served.
const RepDataGrabber kGrabbers[] = {
    {"Seeded", "seed", "Seeded table", initSeeded, giveSeeded, exitSeeded, fields},
    {"Failing", "fail", "Failing table", initFailing, giveFailing, exitFailing, fields},
    {"Owners", "own", "Owners table", initOwners, giveOwners, exitOwners, ownerFields},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Ends the wait in RunSeededTables. It is set after a field list request or by the completion
// message of a table send, and is not reset, so one process serves until its first finished task.
bool gDone = false;

int32_t onTask(MsgMessageO* message, void*) {
    auto* task = static_cast<PmgrTaskExtO*>(message->body);
    // Either of two task body kinds is accepted; a body of another kind is left to other handlers.
    if (!ObjCheckType(task, PMGR_TASK_EXT_MAGIC) && !ObjCheckType(task, PMGR_TASK_MAGIC))
        return eMsgWaitResultNotHandled;
    // The table name is wanted only for the record line. The kind of the task data is checked
    // before each cast, and data of another kind is recorded as "-".
    const char* table = nullptr;
    if (task->interfaceType == PROC_INTERFACE_GET_TABLE_FIELDS &&
        ObjCheckType(task->taskData, LIB_REP_GET_TABLE_FIELDS_MAGIC))
        table = static_cast<LibRepGetTableFieldsO*>(task->taskData)->table;
    else if (task->interfaceType == PROC_INTERFACE_GET_TABLE &&
             ObjCheckType(task->taskData, LIB_REP_GET_TABLE_MAGIC))
        table = static_cast<LibRepGetTableO*>(task->taskData)->table;
    // Written before the request is served, so a task is on record even if serving it fails.
    AppendLine(home() + "/seeded.tasks",
               std::to_string(task->interfaceType) + " " + (table != nullptr ? table : "-"));
    if (task->interfaceType == PROC_INTERFACE_GET_TABLE_FIELDS) {
        // A field list needs no later message, so the program may end as soon as this call
        // returns. A table's end comes separately, through onCompleted.
        RepHandleMyGetTableFieldsRequest(kGrabbers, task);
        gDone = true;
    } else if (task->interfaceType == PROC_INTERFACE_GET_TABLE) {
        /* a refused or ended send leaves the program serving until the machine stops it */
        RepHandleMyGetTableRequest(kGrabbers, task, 0, 1);
    }
    return eMsgWaitResultHandled;
}

int32_t onCompleted(MsgMessageO*, void*) {
    gDone = true;
    return eMsgWaitResultHandled;
}

} // namespace

// The closing blank line lets several such sections be appended to one configuration text.
std::string SeededTablesProgram(const std::string& script) {
    return "[Seeded Tables]\nunix=" + script + "\n\n";
}

// Unsigned arithmetic wraps in a defined way, so the provider and the test compute equal rows for
// any seed, even a negative one. With seed 0 and row 1, h is 40503, the shift and xor make it
// 40499, and the row is "1|n40499|316". Changing a constant changes what tests expect.
std::string SeededRow(int32_t seed, int32_t i) {
    uint32_t h = uint32_t(seed) * 2654435761u ^ uint32_t(i) * 40503u;
    h ^= h >> 13;
    return std::to_string(i) + "|n" + std::to_string(h % 100000) + "|" + std::to_string((h >> 7) % 1000);
}

std::string OwnerTablesProgram(const std::string& script) {
    return "[Owner Tables]\nunix=" + script + "\n\n";
}

// The three columns are taken from different bits of one hash. With seed 0 and row 1 the mixed
// hash is 667947442, which gives "142|o1|6".
std::string OwnerRow(int32_t seed, int32_t i) {
    uint32_t h = uint32_t(seed) * 374761393u ^ uint32_t(i) * 668265263u;
    h ^= h >> 11;
    return std::to_string(h % 300) + "|o" + std::to_string((h >> 9) % 7) + "|" +
           std::to_string((h >> 17) % 10);
}

namespace {

// If a field object cannot be created the loop stops, and the list returned holds the columns
// before it.
ListO* fieldList(std::initializer_list<std::pair<const char*, int32_t>> columns) {
    ListO* list = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
    for (auto [name, type] : columns) {
        RepFieldO* f = nullptr;
        if (ObjCreate(&f, RepFieldO, REP_FIELD_MAGIC, REP_FIELD_FORMAT, MemGetDefaultPoolId()) != 1)
            break;
        f->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
        f->niceName = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
        f->type = type;
        f->characters = 8;
        f->nameLength = int32_t(strlen(name));
        ListPushLastItem(list, &f);
    }
    return list;
}

} // namespace

// The names must equal those given to fillRow in give, since the values are matched to fields by
// name.
ListO* SeededFields() {
    return fieldList({{"ID", REP_TYPE_INTEGER}, {"NAME", REP_TYPE_STRING}, {"SIZE", REP_TYPE_INTEGER}});
}

ListO* OwnerFields() {
    return fieldList({{"ITEM", REP_TYPE_INTEGER}, {"OWNER", REP_TYPE_STRING}, {"RANK", REP_TYPE_INTEGER}});
}

// A record of the wrong kind or without values gives an empty text. Values are joined in the
// record's own order, which is that of the requested fields, and one that is neither integer nor
// string shows as "?".
std::string RecordText(RepRecordO* record) {
    std::string text;
    if (!ObjCheckType(record, REP_RECORD_MAGIC) || record->values == nullptr)
        return text;
    for (ListNodeO* node = record->values->first; node != nullptr; node = node->next) {
        auto* field = static_cast<RepRecordFieldO*>(node->item);
        if (!text.empty())
            text += "|";
        if (ObjCheckType(field->value, OBJ_INTEGER_MAGIC))
            text += std::to_string(static_cast<ObjIntegerO*>(field->value)->value);
        else if (ObjCheckType(field->value, OBJ_STRING_MAGIC))
            text += ObjGetString(field->value);
        else
            text += "?";
    }
    return text;
}

int RunSeededTables(const std::string& id) {
    const char* dir = getenv("HVHOME");
    // Must come before the first knob or record line, as both build their paths from it.
    home() = dir != nullptr ? dir : ".";
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_ID_TEXT, id.c_str(), PROC_TAG_WAITS_FOR_TASK, 1,
                            PROC_TAG_NEW_STYLE_TASKS, 1, PROC_TAG_TITLE, "Seeded table provider",
                            PROC_TAG_TRACE_FILE, "seeded-provider.log", PROC_TAG_END))
        return 10;
    // Unlike the row knobs this one is read once, before a task can be handled, so changing it
    // later has no effect.
    if (knob("remote", 0) == 1)
        RepEnableRemoteRequests();
    MsgWaitAddHandler(PMGR_TASK_MSG, onTask, nullptr);
    MsgWaitAddHandler(LIB_REP_TABLE_PROV_COMPLETED_MSG, onCompleted, nullptr);
    TimeTimeoutO* limit = nullptr;
    // The limit ends a process whose send was refused or broken off, as gDone then stays false.
    TimeCreateAndSetTimeout(&limit, 120, 0);
    MsgWaitOnCallbackWithTimeout(
        [](int32_t* result, void*) -> int32_t {
            // Returning 0 keeps the wait going, during which the two handlers run; 1 ends it with
            // the result set here.
            if (!gDone)
                return 0;
            *result = eMsgWaitResultSuccess;
            return 1;
        },
        nullptr, limit);
    ObjRelease(&limit);
    ProcCleanup(0);
    return 0;
}

} // namespace hvtest
