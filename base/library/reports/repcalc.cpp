/*
 * NAME
 *      repcalc - totals and averages over the records of a report table
 *
 * DESCRIPTION
 *      One pass over the records fills, per field position, a 64-bit total, a count of
 *      values present and a summable flag; the rows are then blank records of the summary
 *      fields with the summable positions filled in. The number of positions is that of
 *      the first record; a record with fewer values adds nothing at the missing places.
 */
#include "reports/repcalc.h"

#include <vector>

#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

// Works in two steps that share only the field list: RepMakeSummaryFields derives a list with
// 64-bit integer fields, and RepCalculate takes such a list for the shape of its rows.
// RepCalculate accumulates by position in one pass, then rowOf turns the sums, and separately the
// averages, into records. Positions are matched by order alone, so the summary fields must stand
// in the same order as the values of the records.
HV_TRACE_MODULE("RPTCALC")

namespace {

// Gives trace text for a value of whatever kind: a null value or one without a readable magic is
// "(none)", and a magic with no registered kind is "(unknown)".
const char* kindName(const void* value) {
    uint32_t magic = 0;
    if (value == nullptr || ObjGetMagic(value, &magic) != 1)
        return "(none)";
    const ObjKindT* kind = ObjKindFind(magic);
    return kind != nullptr ? kind->name : "(unknown)";
}

/* rowOf - a blank N/A record of the fields with the summable positions set to the values */
RepRecordO* rowOf(ListO* fields, const std::vector<int64_t>& values, const std::vector<bool>& summable) {
    RepRecordO* record = RepMakeBlankRecord(fields, REP_STATE_NA);
    if (record == nullptr)
        return nullptr;
    size_t p = 0;
    // Stops at the shorter of the blank record and the values, so a summary list of another length
    // is not overrun. Positions skipped below keep the N/A state.
    for (ListNodeO* node = record->values->first; node != nullptr && p < values.size();
         node = node->next, p++) {
        if (!summable[p])
            continue;
        auto* field = static_cast<RepRecordFieldO*>(node->item);
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Have total for field '%ld' = %lld", long(p),
                    (long long)values[p]);
        field->state = REP_STATE_NORMAL;
        // The blank record decides the width. A 32-bit value receives the low 32 bits of the sum,
        // so 4294967301 would be stored as 5; promoted fields are meant for the 64-bit branch.
        if (ObjCheckType(field->value, OBJ_INT64_MAGIC))
            static_cast<ObjInt64O*>(field->value)->value = values[p];
        else if (ObjCheckType(field->value, OBJ_INTEGER_MAGIC))
            static_cast<ObjIntegerO*>(field->value)->value = int32_t(uint32_t(uint64_t(values[p])));
    }
    return record;
}

} // namespace

extern "C" {

// Returns 1 with the new list in out, or 0. Out is cleared first and set only at the end, so a
// failed copy leaves it null.
int32_t RepMakeSummaryFields(ListO** out, ListO* fields) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    ListO* copy = nullptr;
    if (!ObjCheckType(fields, LIST_MAGIC) || ObjDuplicateObject(&copy, fields, 1) != 1 || copy == nullptr) {
        ModuleTrace(2, 1, TRACE_NORMAL, "Failed to copy field list");
        return 0;
    }
    for (ListNodeO* node = copy->first; node != nullptr; node = node->next) {
        auto* field = static_cast<RepFieldO*>(node->item);
        // Only plain integers are widened, since a sum of 32-bit values can outgrow 32 bits;
        // fields of other types keep theirs.
        if (ObjCheckType(field, REP_FIELD_MAGIC) && field->type == REP_TYPE_INTEGER) {
            ModuleTrace(3, 0, TRACE_LIBVERBOSE, "Promoting field '%s' to int64", hv::orNull(field->name));
            field->type = REP_TYPE_INT64;
        }
    }
    *out = copy;
    return 1;
}

// Returns 1 even when there is nothing to compute or a row could not be made, so callers must test
// the row pointers, which are cleared before any early return.
int32_t RepCalculate(RepTableO* table, ListO* summaryFields, int32_t wantTotal, int32_t wantAverage,
                     RepRecordO** total, RepRecordO** average) {
    if (total != nullptr)
        *total = nullptr;
    if (average != nullptr)
        *average = nullptr;
    if (!ObjCheckType(table, REP_TABLE_MAGIC) || !ObjCheckType(table->records, LIST_MAGIC) ||
        table->records->count == 0) {
        ModuleTrace(4, 0, TRACE_LIBVERBOSE, "No records to process!");
        return 1;
    }
    // A row counts as wanted only if the caller also gave somewhere to put it; with neither wanted
    // the pass over the records is skipped.
    const bool doTotal = wantTotal != 0 && total != nullptr,
               doAverage = wantAverage != 0 && average != nullptr;
    if (!doTotal && !doAverage) {
        ModuleTrace(5, 0, TRACE_LIBVERBOSE, "No SUM or AVERAGE required");
        return 1;
    }
    auto* first = static_cast<RepRecordO*>(table->records->first->item);
    // An invalid first record gives zero positions, and the rows then come out entirely N/A.
    // Values of later records beyond this number are ignored.
    const size_t n =
        ObjCheckType(first, REP_RECORD_MAGIC) && first->values != nullptr ? size_t(first->values->count) : 0;
    ModuleTrace(6, 0, TRACE_LIBVERBOSE, "Records have '%ld' fields", long(n));
    std::vector<int64_t> sums(n, 0);
    std::vector<int32_t> counts(n, 0);
    std::vector<bool> summable(n, false);
    for (ListNodeO* node = table->records->first; node != nullptr; node = node->next) {
        auto* record = static_cast<RepRecordO*>(node->item);
        if (!ObjCheckType(record, REP_RECORD_MAGIC) || record->values == nullptr)
            continue;
        size_t p = 0;
        for (ListNodeO* item = record->values->first; item != nullptr && p < n; item = item->next, p++) {
            auto* field = static_cast<RepRecordFieldO*>(item->item);
            ModuleTrace(7, 0, TRACE_LIBVERBOSE, "Field '%ld' Type '%s'", long(p), kindName(field->value));
            // Values in other states are left out of both sum and count, so they do not pull an
            // average down: 6, a never value and 3 give 9 / 2, not 9 / 3.
            if (field->state != REP_STATE_NORMAL)
                continue;
            counts[p]++;
            if (ObjCheckType(field->value, OBJ_INTEGER_MAGIC))
                sums[p] += int64_t(static_cast<ObjIntegerO*>(field->value)->value);
            else if (ObjCheckType(field->value, OBJ_INT64_MAGIC))
                sums[p] += static_cast<ObjInt64O*>(field->value)->value;
            else
                continue;
            // Set by the values met, not by the declared field type, so an integer field without a
            // single normal value stays N/A in the rows instead of showing 0.
            summable[p] = true;
            ModuleTrace(8, 0, TRACE_LIBVERBOSE, "Total for field '%ld' is now %lld", long(p),
                        (long long)sums[p]);
        }
    }
    if (doTotal)
        *total = rowOf(summaryFields, sums, summable);
    if (doAverage) {
        ModuleTrace(9, 0, TRACE_LIBVERBOSE, "Want an AVERAGE row - have '%ld' records",
                    long(table->records->count));
        std::vector<int64_t> averages(n, 0);
        for (size_t p = 0; p < n; p++) {
            // Also keeps the division below from meeting a zero count.
            if (!summable[p] || counts[p] == 0)
                continue;
            ModuleTrace(10, 0, TRACE_LIBVERBOSE, "Field number '%ld'", long(p));
            const double exact = double(sums[p]) / double(counts[p]);
            ModuleTrace(11, 0, TRACE_LIBVERBOSE, "Total / Record Count - %lld / %ld = %f", (long long)sums[p],
                        long(counts[p]), exact);
            // Divides the integers rather than converting exact, which serves the traces only, as
            // a double cannot hold every 64-bit sum exactly. A sum of -7 over 2 values gives -3.
            averages[p] = sums[p] / int64_t(counts[p]); /* C++ division truncates toward zero */
            ModuleTrace(12, 0, TRACE_LIBVERBOSE, "Rounded average from '%f' to %lld", exact,
                        (long long)averages[p]);
        }
        *average = rowOf(summaryFields, averages, summable);
    }
    return 1;
}

} // extern "C"
