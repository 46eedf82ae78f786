/*
 * NAME
 *      repprod - the report control object and the production of a report's records
 *
 * DESCRIPTION
 *      A control is allocated with a copy of the parameter set and the class's possible
 *      fields, then produced once: "now", needed fields, filters, class table, filtering,
 *      sorting, each failure ending the production with its catalogue text. The needed
 *      fields are the wanted-field list of the class table, so that the filters compiled
 *      against them index the class table's records directly; production checks that the
 *      class table leads with them before it filters anything.
 */
#include "reports/repprod.h"

#include <string>

#include "core/locale.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "reports/repclass.h"
#include "reports/repfields.h"
#include "reports/repfilter.h"
#include "reports/repfiltcomp.h"
#include "reports/repouttypes.h"
#include "reports/repproduced.h"
#include "reports/repsort.h"
#include "reports/repvalues.h"

// Builds the control object of a report, produces its records, and later adapts the records of a
// stored report to new parameters. Production runs in a fixed order in which each stage relies on
// the one before: the time, the needed fields, the compiled filters, the class table, then
// filtering and sorting on the control's own lists. Re-processing expects a control that already
// has its class table and records. It reads the original parameters and production time from the
// store, compares them with the present ones, and repeats just the filters and the sort that the
// difference calls for.
HV_TRACE_MODULE("RPTMAIN")

namespace {

using hv::PoolString;
using hv::ScopedObject;

// The ids start far above 0, which leaves 0 free as the "no error" result of workOutNeededFields.
enum : int32_t {
    kNoRawData = 1029,
    kInvalidFilters = 1030,
    kFieldsPrefix = 1031,
    kCannotSetTime = 1032,
    kCannotGetTime = 1033,
    kNoFields = 1044,
    kConditionFields = 1045,
    kExcludeFields = 1046,
    kIncludeFields = 1047,
    kSortFields = 1048,
    kOutputFields = 1049
};

struct Text {
    int32_t id;
    const char* english;
};

// Each id above has its row here; an id added without one would give an empty error text. The
// kFieldsPrefix text ends in an open parenthesis that RepControlProduceReport closes after the
// reason.
constexpr Text kTexts[] = {
    {kNoRawData, "Failed to get raw report data from Halvoren"},
    {kInvalidFilters, "Invalid filters"},
    {kFieldsPrefix, "Failed to work out fields required by report ("},
    {kCannotSetTime, "Cannot set current time"},
    {kCannotGetTime, "Cannot get current time"},
    {kNoFields, "No fields specified for report"},
    {kConditionFields, "Cannot interpret fields required for condition filter"},
    {kExcludeFields, "Cannot interpret fields required for exclude filter"},
    {kIncludeFields, "Cannot interpret fields required for include filter"},
    {kSortFields, "Cannot interpret fields required to sort report"},
    {kOutputFields, "Cannot interpret fields required to output report"},
};

// The English text is both the default handed to the lookup and the fallback when the lookup gives
// null. The result is copied into a string because the pool text goes away with its holder.
std::string catalogue(int32_t id) {
    for (const Text& text : kTexts)
        if (text.id == id) {
            PoolString found(LocaleGetString(text.english, id));
            return found.p != nullptr ? std::string(found.p) : std::string(text.english);
        }
    return std::string();
}

char* errorText(const std::string& text) {
    return StrDuplicateIntoPool(text.c_str(), MemGetDefaultPoolId());
}

// Lets the production stages call one function whether or not the caller wants progress: without a
// callback it does nothing. The number a stage passes is dropped, and the caller's callback gets
// 0.
void progressAdapter(void* cookie, int32_t) {
    auto* context = static_cast<RepProdRepProgressContextO*>(cookie);
    if (context != nullptr && context->callback != nullptr)
        context->callback(context->cookie, 0);
}

/* addFields - appends the fields of source the needed list lacks */
bool addFields(ListO* needed, ListO* source) {
    // A null source counts as a failure, so a sort or filter that names no fields must still come
    // back as an empty list.
    return source != nullptr && RepAddAnyNewFields(needed, nullptr, source) == 1;
}

/* workOutNeededFields - the needed fields, or the catalogue id of the reason they are not known */
int32_t workOutNeededFields(RepControlO* control) {
    ListO* needed = control->neededFields;
    // The list belongs to the control and is filled in place, so it is emptied first; otherwise
    // fields from an earlier run would stay in front.
    ListReleaseAll(needed);
    ListO* possible = control->possibleFields;
    {
        // Output fields go in first and the rest follow behind them. With output fields A and B, a
        // sort on B and C and an include filter on D, the list becomes A, B, C, D. The filters and
        // the class table depend on this order.
        ScopedObject<ListO> output;
        if (RepListOutputFields(output.out(), control) != 1 || !addFields(needed, output.p)) {
            ModuleTrace(1, 1, TRACE_NORMAL, "Cannot get fields needed to output report");
            return kOutputFields;
        }
    }
    {
        ScopedObject<ListO> sort;
        if (RepGetFieldsInSort(sort.out(), possible, RepParamsGetSort(control->params)) != 1 ||
            !addFields(needed, sort.p)) {
            ModuleTrace(2, 1, TRACE_NORMAL, "Failed to get fields in sort spec");
            return kSortFields;
        }
    }
    struct Filter {
        const char* text;
        int32_t reason;
        const char* trace;
    };
    // An empty or null filter text is passed on like any other, so the field parser has to accept
    // it for a report without filters to be produced.
    const Filter filters[] = {
        {RepParamsGetInclude(control->params), kIncludeFields,
         "Failed to get fields in include filter spec."},
        {RepParamsGetExclude(control->params), kExcludeFields, "Failed to get fields in exclude filter spec"},
        {RepParamsGetCondition(control->params), kConditionFields,
         "Failed to get fields in condition filter spec"},
    };
    for (const Filter& filter : filters) {
        ScopedObject<ListO> fields;
        if (RepGetFieldsInFilter(fields.out(), possible, filter.text) != 1 || !addFields(needed, fields.p)) {
            ModuleTrace(3, 1, TRACE_NORMAL, "%s", filter.trace);
            return filter.reason;
        }
    }
    // Reached when neither output, sort nor filters named a field; there would be nothing to fetch
    // from the class.
    if (needed->count == 0) {
        ModuleTrace(4, 1, TRACE_NORMAL, "Bad report - no fields needed");
        return kNoFields;
    }
    return 0;
}

/* leadsWithNeeded - the class table's first fields are the needed fields, in order */
bool leadsWithNeeded(RepControlO* control) {
    // Extra fields behind the needed ones are accepted. For needed fields A, B a table with A, B,
    // C passes, while B, A fails on the order and a lone A fails because the table runs out first.
    // Names are compared without regard to case.
    ListO* fields = control->classTable != nullptr ? control->classTable->fields : nullptr;
    if (!ObjCheckType(fields, LIST_MAGIC))
        return false;
    ListNodeO* have = fields->first;
    for (ListNodeO* want = control->neededFields->first; want != nullptr;
         want = want->next, have = have->next)
        if (have == nullptr || StrCompareNoCase(static_cast<RepFieldO*>(have->item)->name,
                                                static_cast<RepFieldO*>(want->item)->name) != 0)
            return false;
    return true;
}

// Returns 0 so that a caller can report and leave in a single return statement. A caller that
// passed no error pointer just gets the 0.
int32_t fail(char** error, const std::string& text) {
    if (error != nullptr)
        *error = errorText(text);
    return 0;
}

} // namespace

extern "C" {

/* RepControlAlloc - a control for the parameter set, with its class's possible fields */
RepControlO* RepControlAlloc(RepParamsO* params) {
    if (!ObjCheckType(params, REP_PARAMS_MAGIC))
        return nullptr;
    ScopedObject<RepControlO> control;
    // The control works on a duplicate of the parameters, so it does not depend on what the caller
    // does with its own set afterwards.
    if (!ObjCreate(control.out(), RepControlO, REP_CONTROL_MAGIC, REP_CONTROL_FORMAT,
                   MemGetDefaultPoolId()) ||
        ObjDuplicateObject(&control.p->params, params, 0) != 1 ||
        ListCreateFromPool(&control.p->neededFields, REP_FIELD_MAGIC, MemGetDefaultPoolId()) != 1)
        return nullptr;
    ScopedObject<RepTableO> table;
    // This call signals success with 0, unlike the object and list calls above, which return 1.
    if (RepGetClassFields(table.out(), RepParamsGetClass(params)) != 0 || table.p == nullptr ||
        table.p->fields == nullptr) {
        ModuleTrace(10, 1, TRACE_NORMAL, "Failed to load possible class fields");
        return nullptr;
    }
    // The table is released when its holder goes out of scope, so the field list needs a reference
    // of its own to live on in the control.
    ObjIncRefCount(table.p->fields);
    control.p->possibleFields = table.p->fields;
    ModuleTrace(11, 0, TRACE_LIBNORMAL, "Loaded possible class fields OK");
    return control.take();
}

/* RepControlProduceReport - produces the report's records */
int32_t RepControlProduceReport(char** error, RepControlO* control, int32_t applyCondition,
                                RepProgressCallbackT callback, void* cookie) {
    // Cleared before the first check, so after a successful run the caller finds null here and not
    // an old text.
    if (error != nullptr)
        *error = nullptr;
    if (!ObjCheckType(control, REP_CONTROL_MAGIC) || !ObjCheckType(control->params, REP_PARAMS_MAGIC) ||
        !ObjCheckType(control->neededFields, LIST_MAGIC))
        return fail(error, catalogue(kNoRawData));
    int32_t now = 0;
    if (TarnTime(&now) != 1) {
        ModuleTrace(20, 1, TRACE_NORMAL, "Failed to get tarn time");
        return fail(error, catalogue(kCannotGetTime));
    }
    if (RepSetTimeNow(TimeT(now)) != 1) {
        ModuleTrace(21, 1, TRACE_NORMAL, "Failed to set time now");
        return fail(error, catalogue(kCannotSetTime));
    }
    // Kept with the control because RepReProcessProducedReport sets this same moment as "now"
    // again. Filters that are re-run on a stored report are then judged against the time of
    // production and not the time of reading.
    control->productionTime = now;
    // The reason is put between the parentheses of the prefix, for example "Failed to work out
    // fields required by report (No fields specified for report)".
    if (const int32_t reason = workOutNeededFields(control); reason != 0) {
        ModuleTrace(22, 1, TRACE_NORMAL, "Cannot produce report - could not figure out fields to include");
        return fail(error, catalogue(kFieldsPrefix) + catalogue(reason) + ")");
    }
    // Has to follow the needed fields, since the filters are compiled against their positions.
    if (RepBuildFilterSpec(control) != 1) {
        ModuleTrace(23, 1, TRACE_NORMAL, "Failed to produce filter spec.");
        return fail(error, catalogue(kInvalidFilters));
    }
    // Carries the caller's callback and cookie through the single cookie that the stages accept.
    // It is released on return, so no stage may hold on to it.
    ScopedObject<RepProdRepProgressContextO> progress;
    if (!ObjCreate(progress.out(), RepProdRepProgressContextO, REP_PROD_REP_PROGRESS_CONTEXT_MAGIC,
                   REP_PROD_REP_PROGRESS_CONTEXT_FORMAT, MemGetDefaultPoolId()))
        return fail(error, catalogue(kNoRawData));
    progress.p->callback = callback;
    progress.p->cookie = cookie;
    ModuleTrace(24, 0, TRACE_LIBNORMAL, "Fetch table for class");
    // Success is 0 here as well.
    if (RepProduceClassTable(control, progressAdapter, progress.p) != 0)
        return fail(error, catalogue(kNoRawData));
    // The filters find fields by position. In a table with another order they would compare the
    // wrong columns without any error, so production stops instead.
    if (!leadsWithNeeded(control)) {
        ModuleTrace(25, 1, TRACE_NORMAL, "Class table does not hold the report's fields in their order");
        return fail(error, catalogue(kNoRawData));
    }
    ModuleTrace(26, 0, TRACE_LIBNORMAL, "Finished fetching table for class");
    progressAdapter(progress.p, 0);
    ModuleTrace(27, 0, TRACE_LIBNORMAL, "Begin filtering records");
    // Filtering comes before sorting, so the records it rejects need not be sorted. The
    // keep-filtered setting matters later: re-processing takes another course when the control has
    // filtered-out records.
    RepFilterRecords(control, applyCondition, RepParamsGetKeepFiltered(control->params), progressAdapter,
                     progress.p);
    ModuleTrace(28, 0, TRACE_LIBNORMAL, "Finished filtering records");
    progressAdapter(progress.p, 0);
    ModuleTrace(29, 0, TRACE_LIBNORMAL, "Begin sorting records");
    RepSort(control, progressAdapter, progress.p);
    ModuleTrace(30, 0, TRACE_LIBNORMAL, "Finished sorting records");
    return 1;
}

// The caller gets a duplicate to release; changes made to it do not reach the control.
RepParamsO* RepControlGetParams(RepControlO* control) {
    if (!ObjCheckType(control, REP_CONTROL_MAGIC) || control->params == nullptr)
        return nullptr;
    RepParamsO* copy = nullptr;
    return ObjDuplicate(reinterpret_cast<void**>(&copy), control->params) == 1 ? copy : nullptr;
}

// Covers all the possible fields of the class, not just those the report needs, so it works before
// production too.
char* RepControlGetFieldString(RepControlO* control) {
    if (!ObjCheckType(control, REP_CONTROL_MAGIC))
        return nullptr;
    return RepGetAllFieldsString(control->possibleFields);
}

// 0 can mean an empty report as well as a control that has no class table yet.
int32_t RepGiveNumRecords(RepControlO* control) {
    if (!ObjCheckType(control, REP_CONTROL_MAGIC) || !ObjCheckType(control->classTable, REP_TABLE_MAGIC) ||
        !ObjCheckType(control->classTable->records, LIST_MAGIC))
        return 0;
    return control->classTable->records->count;
}

} // extern "C"

/* ===== Re-processing a stored report ===== */

namespace {

// Null and empty text are equal, so a filter that was never set does not differ from one set to
// "". Otherwise the comparison is exact: a change in case or spacing alone counts as a change.
bool sameText(const char* a, const char* b) {
    return std::string(a != nullptr ? a : "") == std::string(b != nullptr ? b : "");
}

bool hasText(const char* text) {
    return text != nullptr && *text != '\0';
}

/* What re-processing has to do again. */
struct Redo {
    // The filter flags decide alone, but a false sort flag does not rule out sorting: the caller
    // also compares the two sort texts.
    bool include = false;
    bool exclude = false;
    bool condition = false;
    bool sort = false;
};

/* redoWithoutFilteredOut - only a changed, non-empty filter is applied again */
Redo redoWithoutFilteredOut(const RepParamsO* now, const RepParamsO* then, int32_t thenApplied,
                            int32_t applyCondition) {
    Redo redo;
    // Records rejected earlier are not at hand here, so a new filter can only narrow what is left.
    // Clearing a filter therefore leads to no work: from "X" to "" nothing is run again and the
    // records stay as stored.
    redo.include = hasText(now->include) && !sameText(now->include, then->include);
    ModuleTrace(100, 0, TRACE_NORMAL,
                redo.include ? "Include filter changed, no filtered out records, so re-do include filter"
                             : "Include filter unchanged, wont re-do");
    redo.exclude = hasText(now->exclude) && !sameText(now->exclude, then->exclude);
    ModuleTrace(101, 0, TRACE_NORMAL,
                redo.exclude ? "Exclude filter changed, no filtered out records, so re-do exclude filter"
                             : "Exclude filter unchanged, wont re-do");
    // The condition is run when it is wanted now and was not already applied with the same text.
    // With equal texts it still runs if the stored report was made without it; if it was applied
    // then and is not wanted now, nothing is done.
    redo.condition = applyCondition && hasText(now->condition) &&
                     !(thenApplied && sameText(now->condition, then->condition));
    ModuleTrace(102, 0, TRACE_NORMAL,
                redo.condition
                    ? "Condition filter changed, no filtered out records, so re-do condition filter"
                    : "Condition filter unchanged, wont re-do");
    return redo;
}

/* redoWithFilteredOut - any change brings the filtered-out records back and filters all again */
Redo redoWithFilteredOut(RepControlO* control, const RepParamsO* then, int32_t thenApplied,
                         int32_t applyCondition) {
    const RepParamsO* now = control->params;
    // A condition matters if it had an effect then or would have one now. If it was applied to
    // neither, a different text is no change.
    bool conditionChanged =
        (thenApplied && hasText(then->condition)) || (applyCondition && hasText(now->condition));
    // Both sides are turned into bool because the flags are integers, and 1 and 2 would otherwise
    // differ though both mean "applied".
    if (bool(thenApplied) == bool(applyCondition) && sameText(now->condition, then->condition))
        conditionChanged = false;
    Redo redo;
    if (sameText(now->include, then->include) && sameText(now->exclude, then->exclude) && !conditionChanged) {
        ModuleTrace(103, 0, TRACE_NORMAL,
                    "Filters unchanged with filtered out records, so no need to re-filter");
        return redo;
    }
    // Must happen before any filter runs, as the rejected records have to be judged again. They
    // join the others out of order, which is why the sort flag is set below even for an unchanged
    // sort text.
    ListJoin(control->classTable->records, control->filteredOut);
    // Include and exclude are both set even if only the condition changed, because the joined list
    // also holds records those two had rejected. A filter with empty text is skipped by refilter.
    redo.include = true;
    redo.exclude = true;
    redo.condition = applyCondition != 0;
    redo.sort = true;
    ModuleTrace(104, 0, TRACE_NORMAL,
                "At least one filter changed. Have filtered out records, so combine records and re-filter");
    return redo;
}

/* refilter - compiles one new filter text and removes the records it rejects */
bool refilter(RepControlO* control, const char* text, bool removeCaught, const char* going, const char* bad) {
    // An empty filter rejects nothing, so the records stay as they are and the call succeeds.
    if (!hasText(text))
        return true;
    ModuleTrace(105, 0, TRACE_NORMAL, "%s", going);
    // Compiled against the fields of the class table in hand, since the tree is applied to that
    // table's records.
    TreeO* tree = RepMakeFilterTree(text, control->classTable->fields);
    if (tree == nullptr) {
        // The message itself is the format here, so each text passed as bad needs exactly one %s
        // for the filter.
        ModuleTrace(106, 1, TRACE_NORMAL, bad, text);
        return false;
    }
    // An exclude filter removes the records that match; include and condition filters remove those
    // that do not.
    if (removeCaught)
        RepApplyFilterBinMatching(tree, control->classTable->records);
    else
        RepApplyFilterBinNonMatching(tree, control->classTable->records);
    ObjRelease(&tree);
    return true;
}

/* resort - sorts by the new specification; one naming an unknown field fails */
bool resort(RepControlO* control) {
    const char* text = control->params->sort;
    ScopedObject<ListO> named;
    ScopedObject<ListO> spec;
    // The named fields are not used afterwards: the first call is there for its result, which
    // turns down a bad specification before the sort specification is built.
    if (RepGetFieldsInSort(named.out(), control->classTable->fields, text) != 1 ||
        RepBuildSortSpec(spec.out(), control->classTable->fields, text) != 1) {
        ModuleTrace(107, 1, TRACE_NORMAL, "Bad new sort spec '%s'", hv::orNull(text));
        return false;
    }
    return RepApplySortToRecords(spec.p, control->classTable->records) == 1;
}

} // namespace

extern "C" {

/* RepReProcessProducedReport - re-filters and re-sorts a stored report's records for new parameters */
int32_t RepReProcessProducedReport(RepControlO* control, const char* name, int32_t applyCondition) {
    // The records must already be in the class table. writeReport sees to that by calling
    // giveStoredRecords first.
    if (!ObjCheckType(control, REP_CONTROL_MAGIC) || control->params == nullptr ||
        !ObjCheckType(control->classTable, REP_TABLE_MAGIC) ||
        !ObjCheckType(control->classTable->records, LIST_MAGIC))
        return 0;
    ScopedObject<RepProducedReportO> stored;
    // The stored report supplies the original parameters, the production time and whether the
    // condition was applied. The records worked on are those of the control passed in.
    if (RepReConstructProducedReport(stored.out(), name, 0) != 1 || stored.p->control->params == nullptr) {
        ModuleTrace(110, 1, TRACE_NORMAL,
                    "Cannot re-process produced report - cannot read original control object from file '%s'",
                    hv::orNull(name));
        return 0;
    }
    // Borrowed from the stored report, which stays in scope to the end of the function, so the
    // sort comparison below can still read it.
    const RepControlO* original = stored.p->control;
    if (RepSetTimeNow(TimeT(original->productionTime)) != 1) {
        ModuleTrace(111, 1, TRACE_NORMAL, "Failed to set time now. Cannot re-process report.");
        return 0;
    }
    // An empty list counts as none: either nothing was rejected or the rejected records were not
    // kept, and there is nothing to bring back.
    const bool haveFilteredOut =
        ObjCheckType(control->filteredOut, LIST_MAGIC) && control->filteredOut->count > 0;
    Redo redo = haveFilteredOut ? redoWithFilteredOut(control, original->params, stored.p->conditionApplied,
                                                      applyCondition)
                                : redoWithoutFilteredOut(control->params, original->params,
                                                         stored.p->conditionApplied, applyCondition);
    const RepParamsO* now = control->params;
    // The filters run in the order include, exclude, condition, and the first bad one ends the
    // call. Records removed or joined before that are not put back, so after a 0 the control's
    // records should not be used as a finished report.
    if ((redo.include &&
         !refilter(control, now->include, false, "Include filters differ. Going to re-filter.",
                   "Bad new include filter '%s'")) ||
        (redo.exclude && !refilter(control, now->exclude, true, "Exclude filters differ. Going to re-filter.",
                                   "Bad new Exclude filter '%s'")) ||
        (redo.condition &&
         !refilter(control, now->condition, false, "Condition filters differ. Going to re-filter.",
                   "Bad new condition filter '%s'")))
        return 0;
    // Removing records leaves the others in their order, so a re-run filter alone needs no sort.
    // One is needed when records were joined back in or when the sort text itself differs.
    if (!redo.sort && sameText(now->sort, original->params->sort)) {
        ModuleTrace(112, 0, TRACE_NORMAL, "No need to re-sort records");
        return 1;
    }
    ModuleTrace(113, 0, TRACE_NORMAL, "Sort specs filters differ. Going to re-sort.");
    return resort(control) ? 1 : 0;
}

} // extern "C"
