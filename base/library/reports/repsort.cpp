/*
 * NAME
 *      repsort - building sort specifications and sorting records by them
 *
 * DESCRIPTION
 *      The comparison resolves each key's value items once per record pair by walking the
 *      record's value list; the list sort (core) does the ordering, which takes n log n
 *      comparisons also for records already in order, reversed, or of few key values.
 */
#include "reports/repsort.h"

#include <string.h>

#include <vector>

#include "core/memory.h"
#include "core/objkinds.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "reports/repfields.h"
#include "reports/repparams.h"
#include "reports/repvalues.h"

// Parses sort texts into lists of sort keys and orders record lists by them. RepBuildSortSpec
// turns a text into RepSortO items holding type, position and direction; sortRecords copies these
// into a vector and runs the list sort with compareRecords. RepSort does both steps for a report's
// class table, while the other sorting entry points take a list built earlier. A key finds its
// value by position, so the records must hold their values in the order of the field list the keys
// were built from.
HV_TRACE_MODULE("RPTSORT")

namespace {

using hv::ScopedObject;

// Number of comparisons, not of records, from one progress call to the next.
constexpr int32_t kProgressEvery = 5000;

// A flat copy of one RepSortO, so that comparing needs no walk through the key list and no type
// checks. index counts from 0.
struct Key {
    int32_t type;
    int32_t index;
    bool ascending;
};

struct SortState {
    std::vector<Key> keys;
    RepSortCallbackContextO* context;
};

// Index 2 follows next twice and gives the third value. A record without values, or with too few
// of them, gives null, which the comparison treats as an unknown state.
RepRecordFieldO* itemAt(void* record, int32_t index) {
    auto* r = static_cast<RepRecordO*>(record);
    if (r == nullptr || r->values == nullptr)
        return nullptr;
    ListNodeO* node = r->values->first;
    for (int32_t i = 0; node != nullptr && i < index; i++)
        node = node->next;
    return node != nullptr ? static_cast<RepRecordFieldO*>(node->item) : nullptr;
}

int32_t compareRecords(void* a, void* b, void* cookie) {
    auto* state = static_cast<SortState*>(cookie);
    RepSortCallbackContextO* context = state->context;
    // The count lives in the context and so runs on across record pairs: the 5000th comparison
    // makes the call and starts again from 0. The callback is given 0 each time, so it shows that
    // work goes on but not how far it is.
    if (++context->comparisons >= kProgressEvery) {
        context->comparisons = 0;
        if (context->callback != nullptr)
            context->callback(context->cookie, 0);
    }
    for (const Key& key : state->keys) {
        RepRecordFieldO* x = itemAt(a, key.index);
        RepRecordFieldO* y = itemAt(b, key.index);
        const int32_t sx = x != nullptr ? x->state : REP_STATE_UNKNOWN;
        const int32_t sy = y != nullptr ? y->state : REP_STATE_UNKNOWN;
        // Records in different states are ordered by the state's number without regard to the
        // direction of the key. A descending key therefore does not move records without a normal
        // value to the other end.
        if (sx != sy)
            return sx > sy ? 1 : -1;
        // Two equal states that are not normal have no values to compare, so the next key decides.
        if (sx != REP_STATE_NORMAL)
            continue;
        int32_t c = RepCompareData(x->value, y->value, key.type);
        // Reduced to -1, 0 or 1 so that the sign can be turned for a descending key without
        // overflow.
        c = c < 0 ? -1 : c > 0 ? 1 : 0;
        if (c != 0)
            return key.ascending ? c : -c;
    }
    return 0;
}

int32_t sortRecords(ListO* spec, ListO* records, RepProgressCallbackT callback, void* cookie) {
    // Nothing to sort is a success, and the records keep their order.
    if (!ObjCheckType(spec, LIST_MAGIC) || !ObjCheckType(records, LIST_MAGIC) || spec->count == 0 ||
        records->count == 0)
        return 1;
    ScopedObject<RepSortCallbackContextO> context;
    if (!ObjCreate(context.out(), RepSortCallbackContextO, REP_SORT_CALLBACK_CONTEXT_MAGIC,
                   REP_SORT_CALLBACK_CONTEXT_FORMAT, MemGetDefaultPoolId()))
        return 0;
    ObjIncRefCount(spec);
    context.p->spec = spec;
    context.p->callback = callback;
    context.p->cookie = cookie;
    SortState state{{}, context.p};
    for (ListNodeO* node = spec->first; node != nullptr; node = node->next) {
        auto* key = static_cast<RepSortO*>(node->item);
        if (ObjCheckType(key, REP_SORT_MAGIC))
            state.keys.push_back({key->type, key->index, key->ascending != 0});
    }
    return ListSortWithCookie(records, compareRecords, &state);
}

} // namespace

extern "C" {

// A null or empty text gives an empty list and 1, which later sorts nothing. On failure *spec is
// left null.
int32_t RepBuildSortSpec(ListO** spec, ListO* fields, const char* text) {
    if (spec == nullptr)
        return 0;
    *spec = nullptr;
    if (!ObjCheckType(fields, LIST_MAGIC) || fields->count == 0) {
        ModuleTrace(1, 1, TRACE_NORMAL, "Not making sort spec - report has no fields");
        return 0;
    }
    ScopedObject<ListO> out;
    if (ListCreateFromPool(out.out(), REP_SORT_MAGIC, MemGetDefaultPoolId()) != 1)
        return 0;
    const char* p = text != nullptr ? text : "";
    for (;;) {
        RepFieldO* field = nullptr;
        const char* at = nullptr;
        int32_t length = 0;
        const int32_t found = RepFindField(&field, p, &at, &length, fields);
        if (found == REP_FIELD_NONE)
            break;
        if (found != REP_FIELD_FOUND) {
            ModuleTrace(2, 1, TRACE_NORMAL, "Sort spec contains bad field. Ignoring it.");
            p = at; /* past the "%" */
            continue;
        }
        int32_t index = 0;
        RepGetFieldIndex(&index, at, fields);
        ScopedObject<RepSortO> key;
        if (!ObjCreate(key.out(), RepSortO, REP_SORT_MAGIC, REP_SORT_FORMAT, MemGetDefaultPoolId())) {
            ObjRelease(&field);
            return 0;
        }
        key.p->type = field->type;
        key.p->index = index;
        // For "%Size-%Name", at points to "Size" and length is 4, so at[4] is '-' and the key is
        // descending. The search goes on at "-%Name", where Name is followed by the end of the
        // text and becomes ascending.
        key.p->ascending = at[length] == '-' ? 0 : 1;
        ObjRelease(&field);
        if (ListPushLastItem(out.p, &key.p) != 1)
            return 0;
        p = at + length;
    }
    *spec = out.take();
    return 1;
}

/* RepSort - the class table of a report being produced, sorted by its parameter set's sort text */
int32_t RepSort(RepControlO* control, RepProgressCallbackT callback, void* cookie) {
    if (!ObjCheckType(control, REP_CONTROL_MAGIC) || !ObjCheckType(control->classTable, REP_TABLE_MAGIC))
        return 0;
    RepTableO* table = control->classTable;
    /* A report without fields keeps its records in their order. */
    ScopedObject<ListO> spec;
    if (RepBuildSortSpec(spec.out(), table->fields, RepParamsGetSort(control->params)) != 1)
        return 1;
    // A report without a sort text arrives here with an empty list, and its records stay as they
    // are.
    return sortRecords(spec.p, table->records, callback, cookie);
}

int32_t RepApplySortToRecords(ListO* spec, ListO* records) {
    return sortRecords(spec, records, nullptr, nullptr);
}

int32_t RepSortRecordsWithProgress(ListO* spec, ListO* records, RepProgressCallbackT callback, void* cookie) {
    return sortRecords(spec, records, callback, cookie);
}

// Gives the fields themselves in the order of the text, with a field named twice listed twice. The
// direction signs are not evaluated.
int32_t RepGetFieldsInSort(ListO** list, ListO* fields, const char* text) {
    if (list == nullptr)
        return 0;
    *list = nullptr;
    ScopedObject<ListO> out;
    if (ListCreateFromPool(out.out(), 0, MemGetDefaultPoolId()) != 1)
        return 0;
    const char* p = text != nullptr ? text : "";
    for (;;) {
        RepFieldO* field = nullptr;
        const char* at = nullptr;
        int32_t length = 0;
        const int32_t found = RepFindField(&field, p, &at, &length, fields);
        if (found == REP_FIELD_NONE)
            break;
        // Stricter than RepBuildSortSpec, which drops a bad field and goes on: here one bad field
        // refuses the whole text and *list stays null.
        if (found != REP_FIELD_FOUND) {
            ModuleTrace(3, 1, TRACE_NORMAL, "Bad field in sort spec. (Pointer at '%s')", at);
            return 0;
        }
        if (ListPushLastItem(out.p, &field) != 1)
            return 0;
        p = at + length;
    }
    *list = out.take();
    return 1;
}

} // extern "C"
