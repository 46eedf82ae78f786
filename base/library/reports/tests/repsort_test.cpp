// Sort specifications: building them, the order against sqlite3's ORDER BY (values first,
// then N/A, Unknown, Never and Unlimited, for either direction), the progress call per 5000
// comparisons, and the comparison count on records in order, reversed and of one key value.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "reports/repparams.h"
#include "reports/repsort.h"
#include "replang.h"
#include "reptest.h"

namespace {

using replang::Cell;
using replang::Encoded;
using replang::InState;
using reptest::ReportsTest;

// A plain copy of the key list, held as index and direction pairs so that a whole specification
// compares with one == against the expected keys.
struct Spec {
    std::vector<std::pair<int32_t, bool>> keys; /* index, ascending */
};

// Reads the keys in list order, which is their order of precedence, so swapped keys fail the
// comparison as surely as wrong ones. The spec must not be null; an empty list gives no keys.
Spec specOf(ListO* spec) {
    Spec out;
    for (ListNodeO* node = spec->first; node != nullptr; node = node->next) {
        auto* key = static_cast<RepSortO*>(node->item);
        out.keys.emplace_back(key->index, key->ascending != 0);
    }
    return out;
}

TEST_F(ReportsTest, SortSpecificationsNameKeysAndDirections) {
    ListO* fields = replang::FieldList(
        {{"TYPE", REP_TYPE_INTEGER}, {"JOBID", REP_TYPE_INTEGER}, {"TITLE", REP_TYPE_STRING}});
    struct Case {
        const char* text;
        std::vector<std::pair<int32_t, bool>> keys;
    };
    // Field names match without regard to case, and a key without a sign is ascending. In "%type-
    // then %NOSUCH+ and %title" the words without a percent sign are passed over and NOSUCH is
    // dropped, which leaves index 0 descending and index 2 ascending. The doubled percent in
    // "100%% %JOBID-" produces no key.
    const Case cases[] = {
        {"%JOBID-", {{1, false}}},
        {"%JOBID", {{1, true}}},
        {"%JOBID+", {{1, true}}},
        {"%JOBID ", {{1, true}}},
        {"%TYPE+ %JOBID+ %TITLE-", {{0, true}, {1, true}, {2, false}}},
        {"%type- then %NOSUCH+ and %title", {{0, false}, {2, true}}},
        {"%NOSUCH- %ALSONOT", {}},
        {"", {}},
        {"100%% %JOBID-", {{1, false}}},
    };
    for (const Case& t : cases) {
        ListO* spec = nullptr;
        // The build returns 1 even when no name matches. The caller then gets an empty list, not a
        // null one, and still has to release it.
        ASSERT_EQ(RepBuildSortSpec(&spec, fields, t.text), 1) << t.text;
        EXPECT_EQ(specOf(spec).keys, t.keys) << t.text;
        ObjRelease(&spec);
    }
    ListO* spec = nullptr;
    // An empty field list is refused with 0, unlike a text whose names are all unknown, which
    // succeeds with no keys.
    ListO* none = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
    EXPECT_EQ(RepBuildSortSpec(&spec, none, "%JOBID"), 0);
    EXPECT_TRUE(hvtest::Traced("Not making sort spec - report has no fields"));
    ObjRelease(&none);

    ListO* named = nullptr;
    // This call yields the field objects themselves in the order of the sort text, so TITLE comes
    // first although it is the last field of the table.
    ASSERT_EQ(RepGetFieldsInSort(&named, fields, "%TITLE- %TYPE+"), 1);
    ASSERT_EQ(named->count, 2);
    EXPECT_STREQ(static_cast<RepFieldO*>(named->first->item)->name, "TITLE");
    ObjRelease(&named);
    // Unknown names are treated more strictly here than in RepBuildSortSpec: one of them fails the
    // whole call, where the build would drop it and return 1.
    EXPECT_EQ(RepGetFieldsInSort(&named, fields, "%TITLE- %NOSUCH+"), 0);
    EXPECT_TRUE(hvtest::TracedContaining("Bad field in sort spec."));

    // An empty specification leaves the records as they are.
    ListO* records = ListNewFromPool(REP_RECORD_MAGIC, MemGetDefaultPoolId());
    // Only the second column varies, and 3, 1, 2 is neither ascending nor descending, so a sort on
    // that column in either direction would show.
    for (int i : {3, 1, 2}) {
        RepRecordO* record =
            replang::NewRecord({Encoded("1", REP_TYPE_INTEGER), Encoded(std::to_string(i), REP_TYPE_INTEGER),
                                Encoded("x", REP_TYPE_STRING)});
        ListPushLastItem(records, &record);
    }
    ASSERT_EQ(RepBuildSortSpec(&spec, fields, "%NOSUCH"), 1);
    EXPECT_EQ(RepApplySortToRecords(spec, records), 1);
    ObjRelease(&spec);
    std::vector<int> order;
    for (ListNodeO* node = records->first; node != nullptr; node = node->next)
        order.push_back(ObjGetInteger(
            static_cast<RepRecordFieldO*>(static_cast<RepRecordO*>(node->item)->values->first->next->item)
                ->value));
    EXPECT_EQ(order, (std::vector<int>{3, 1, 2}));
    ObjRelease(&records);
    ObjRelease(&fields);
}

/* Texts that differ only in case compare equal, so their order is not defined either. */
std::string lowered(std::string text) {
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, which a plain char can hold.
    for (char& c : text)
        c = char(tolower((unsigned char)c));
    return text;
}

/* The key columns of a record as sqlite3 prints them (lower-cased): state|value per key. */
std::string keyText(RepRecordO* record, const std::vector<int>& columns, const std::vector<int32_t>& types) {
    std::string out;
    // A normal T of 3 followed by a J in state 2 gives "0|3|2|": a cell that is not normal leaves
    // its value empty, as sqlite3 prints the NULL stored for it. Each column number must be a
    // valid position in the record, since the walk along the list has no end check.
    for (size_t k = 0; k < columns.size(); k++) {
        ListNodeO* node = record->values->first;
        for (int i = 0; i < columns[k]; i++)
            node = node->next;
        auto* item = static_cast<RepRecordFieldO*>(node->item);
        out += (k != 0 ? "|" : "") + std::to_string(item->state) + "|";
        if (item->state == REP_STATE_NORMAL)
            out += types[size_t(columns[k])] == REP_TYPE_STRING ? std::string(ObjGetString(item->value))
                                                                : std::to_string(ObjGetInteger(item->value));
    }
    return lowered(out);
}

// The same 10000 random rows go into an sqlite3 table and a record list. Each key becomes two SQL
// columns, state and value, and sqlite3's ordering of them is the expected result.
TEST_F(ReportsTest, SortOrderEqualsOrderByWithStatesAfterValues) {
    ListO* fields =
        replang::FieldList({{"T", REP_TYPE_INTEGER}, {"J", REP_TYPE_INTEGER}, {"S", REP_TYPE_STRING}});
    const std::vector<int32_t> types = {REP_TYPE_INTEGER, REP_TYPE_INTEGER, REP_TYPE_STRING};
    const char* const words[] = {"alpha", "Beta", "gamma", "DELTA", "beta", "epsilon", "Zeta"};
    replang::Random rng(7);
    ListO* records = ListNewFromPool(REP_RECORD_MAGIC, MemGetDefaultPoolId());
    // The columns have no declared type, so sqlite3 keeps the unquoted numbers as integers and
    // orders them numerically. The single transaction spares a commit for each of the 10000
    // inserts.
    std::string sql = "CREATE TABLE t(sT, vT, sJ, vJ, sS, vS);\nBEGIN;\n";
    for (int i = 0; i < 10000; i++) {
        std::vector<Cell> cells;
        std::string row;
        for (int c = 0; c < 3; c++) {
            // Rolls 0 to 5 make a normal cell, and 6 to 9 become states 1 to 4, so each special
            // state turns up in about a tenth of the cells.
            const uint32_t dice = rng.next(10);
            const int32_t state = dice < 6 ? REP_STATE_NORMAL : int32_t(dice - 5); /* 1 to 4 */
            // The small ranges cause many ties, without which the second and third keys would
            // seldom decide anything. J also covers negative numbers, from -250 to 249, and the
            // words include both "Beta" and "beta" to exercise the comparison without case.
            std::string text = c == 0   ? std::to_string(rng.next(4))
                               : c == 1 ? std::to_string(int(rng.next(500)) - 250)
                                        : words[rng.next(7)];
            if (state == REP_STATE_NORMAL) {
                cells.push_back(Encoded(text, types[size_t(c)]));
                row += std::string(c ? "," : "") + "0," + (c == 2 ? "'" + text + "'" : text);
            } else {
                cells.push_back(InState(state));
                row += std::string(c ? "," : "") + std::to_string(state) + ",NULL";
            }
        }
        sql += "INSERT INTO t VALUES(" + row + ");\n";
        RepRecordO* record = replang::NewRecord(cells);
        ListPushLastItem(records, &record);
    }
    // The separator and the empty null text make sqlite3's rows take the same form as those of
    // keyText.
    sql += "COMMIT;\n.separator |\n.nullvalue ''\n";
    struct Case {
        const char* spec;
        std::vector<int> columns;
        const char* orderBy;
    };
    // DESC stands on the value column only. The state column stays ascending in each case, which
    // keeps the special states behind the values for descending keys too.
    const Case cases[] = {
        {"%T+", {0}, "sT, vT"},
        {"%T-", {0}, "sT, vT DESC"},
        {"%S-", {2}, "sS, vS COLLATE NOCASE DESC"},
        {"%T+ %J-", {0, 1}, "sT, vT, sJ, vJ DESC"},
        {"%S+ %T- %J+", {2, 0, 1}, "sS, vS COLLATE NOCASE, sT, vT DESC, sJ, vJ"},
    };
    // Columns are selected in key order, not table order: {2, 0, 1} selects sS, vS, sT, vT, sJ,
    // vJ, matching the sequence in which keyText writes them.
    for (const Case& t : cases) {
        std::string select;
        for (int c : t.columns)
            select += std::string(select.empty() ? "" : ", ") + (c == 0   ? "sT, vT"
                                                                 : c == 1 ? "sJ, vJ"
                                                                          : "sS, vS");
        sql += "SELECT " + select + " FROM t ORDER BY " + t.orderBy + ";\n";
    }
    const std::vector<std::string> expected = replang::Sqlite(home_, sql);
    // All the queries run in one sqlite3 call and their rows follow one another, so case k starts
    // at row k * 10000. A short result must stop the test here, before the loop below indexes past
    // its end.
    ASSERT_EQ(expected.size(), 10000u * std::size(cases));
    for (size_t k = 0; k < std::size(cases); k++) {
        ListO* spec = nullptr;
        ASSERT_EQ(RepBuildSortSpec(&spec, fields, cases[k].spec), 1);
        // The list is sorted in place and used again, so each case after the first starts from the
        // order the previous one left.
        ASSERT_EQ(RepApplySortToRecords(spec, records), 1);
        ObjRelease(&spec);
        // Records equal in every key may come in any order; their key texts may not.
        size_t row = k * 10000;
        size_t mismatches = 0;
        // The counter is raised only when the texts differ, so it counts every mismatch while just
        // the first three are printed.
        for (ListNodeO* node = records->first; node != nullptr; node = node->next, row++)
            if (keyText(static_cast<RepRecordO*>(node->item), cases[k].columns, types) !=
                    lowered(expected[row]) &&
                mismatches++ < 3)
                ADD_FAILURE() << cases[k].spec << " row " << row % 10000 << ": "
                              << keyText(static_cast<RepRecordO*>(node->item), cases[k].columns, types)
                              << " vs " << expected[row];
        EXPECT_EQ(mismatches, 0u) << cases[k].spec;
    }
    ObjRelease(&records);
    ObjRelease(&fields);
}

// Progress callback for the tests below; the cookie points to the caller's int64_t counter.
void countCall(void* cookie, int32_t value) {
    EXPECT_EQ(value, 0);
    ++*static_cast<int64_t*>(cookie);
}

/* The comparison the sort makes on one integer key, for counting a reference run. */
int32_t referenceCompare(void* a, void* b, void* cookie) {
    ++*static_cast<int64_t*>(cookie);
    auto* x = static_cast<RepRecordFieldO*>(static_cast<RepRecordO*>(a)->values->first->item);
    auto* y = static_cast<RepRecordFieldO*>(static_cast<RepRecordO*>(b)->values->first->item);
    // The state decides before the value does, and the lower state sorts first, so normal records
    // precede the special ones.
    if (x->state != y->state)
        return x->state > y->state ? 1 : -1;
    // Two records in the same special state are equal, and their values are not read.
    if (x->state != REP_STATE_NORMAL)
        return 0;
    int32_t p = ObjGetInteger(x->value), q = ObjGetInteger(y->value);
    // Comparing instead of subtracting avoids integer overflow when the values are far apart.
    return p < q ? -1 : p > q ? 1 : 0;
}

/* The sort of a report being produced: the parameter set's text against the class table. */
TEST_F(ReportsTest, AReportIsSortedByItsParameterSetsSortText) {
    RepControlO* control = nullptr;
    ASSERT_TRUE(
        ObjCreate(&control, RepControlO, REP_CONTROL_MAGIC, REP_CONTROL_FORMAT, MemGetDefaultPoolId()));
    // The parameter set and the class table hang on the control, and the test releases only the
    // control at the end.
    control->params = RepParamsAlloc();
    ASSERT_NE(control->params, nullptr);
    ASSERT_TRUE(
        ObjCreate(&control->classTable, RepTableO, REP_TABLE_MAGIC, REP_TABLE_FORMAT, MemGetDefaultPoolId()));
    RepTableO* table = control->classTable;
    table->fields = replang::FieldList({{"TYPE", REP_TYPE_INTEGER}, {"JOBID", REP_TYPE_INTEGER}});
    table->records = ListNewFromPool(REP_RECORD_MAGIC, MemGetDefaultPoolId());
    for (auto [type, job] : std::vector<std::pair<int, int>>{{2, 5}, {1, 7}, {2, 9}, {1, 3}}) {
        RepRecordO* record = replang::NewRecord({Encoded(std::to_string(type), REP_TYPE_INTEGER),
                                                 Encoded(std::to_string(job), REP_TYPE_INTEGER)});
        ListPushLastItem(table->records, &record);
    }
    // Reads the job ids through the table on each call, so it shows the order the latest sort
    // left.
    auto jobs = [&] {
        std::vector<int> out;
        for (ListNodeO* node = table->records->first; node != nullptr; node = node->next)
            out.push_back(ObjGetInteger(
                static_cast<RepRecordFieldO*>(static_cast<RepRecordO*>(node->item)->values->first->next->item)
                    ->value));
        return out;
    };
    // No sort text, or one naming no known field: the records keep their order.
    EXPECT_EQ(RepSort(control, nullptr, nullptr), 1);
    EXPECT_EQ(jobs(), (std::vector<int>{5, 7, 9, 3}));
    ASSERT_EQ(RepParamsSetSort(control->params, "%NOSUCH-"), 1);
    EXPECT_EQ(RepSort(control, nullptr, nullptr), 1);
    EXPECT_EQ(jobs(), (std::vector<int>{5, 7, 9, 3}));
    // Two records of one type are sorted by job id, highest first.
    ASSERT_EQ(RepParamsSetSort(control->params, "%TYPE+ %JOBID-"), 1);
    EXPECT_EQ(RepSort(control, nullptr, nullptr), 1);
    // Type 1 holds jobs 7 and 3, type 2 holds 9 and 5; each pair is in descending order and type 1
    // comes first.
    EXPECT_EQ(jobs(), (std::vector<int>{7, 3, 9, 5}));
    // A table without fields is left as it is.
    ListO* none = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
    // The swap lends the table an empty field list while the local variable keeps the real one.
    // Swapping back before the release means that the empty list is freed and the control gets its
    // fields back.
    std::swap(none, table->fields);
    ASSERT_EQ(RepParamsSetSort(control->params, "%JOBID+"), 1);
    // RepSort reports success here although RepBuildSortSpec returns 0 for an empty field list.
    // Had "%JOBID+" been applied, the order would be 3, 5, 7, 9.
    EXPECT_EQ(RepSort(control, nullptr, nullptr), 1);
    EXPECT_EQ(jobs(), (std::vector<int>{7, 3, 9, 5}));
    std::swap(none, table->fields);
    ObjRelease(&none);
    EXPECT_EQ(RepSort(nullptr, nullptr, nullptr), 0);
    ObjRelease(&control);
}

TEST_F(ReportsTest, ProgressIsCalledOncePerFiveThousandComparisons) {
    ListO* fields = replang::FieldList({{"J", REP_TYPE_INTEGER}});
    replang::Random rng(99);
    ListO* records = ListNewFromPool(REP_RECORD_MAGIC, MemGetDefaultPoolId());
    for (int i = 0; i < 10000; i++) {
        RepRecordO* record = replang::NewRecord(
            {rng.next(10) == 0 ? InState(REP_STATE_UNKNOWN)
                               : Encoded(std::to_string(rng.next(100000)), REP_TYPE_INTEGER)});
        ListPushLastItem(records, &record);
    }
    ListO* copy = nullptr;
    // The number of comparisons depends on the starting order, so the reference run needs a copy
    // taken before the records are sorted.
    ASSERT_EQ(ListDuplicate(&copy, records), 1);
    int64_t comparisons = 0;
    ASSERT_EQ(ListSortWithCookie(copy, referenceCompare, &comparisons), 1);
    ObjRelease(&copy);

    ListO* spec = nullptr;
    ASSERT_EQ(RepBuildSortSpec(&spec, fields, "%J+"), 1);
    int64_t calls = 0;
    ASSERT_EQ(RepSortRecordsWithProgress(spec, records, countCall, &calls), 1);
    EXPECT_GT(comparisons, 10000 * 10); /* far more comparisons than records */
    // The integer division drops an incomplete block: 123456 comparisons would mean 24 calls.
    // Equality also requires RepSortRecordsWithProgress to compare exactly as often as
    // ListSortWithCookie, so a change of algorithm in just one of them can fail here.
    EXPECT_EQ(calls, comparisons / 5000);
    ObjRelease(&spec);
    ObjRelease(&records);
    ObjRelease(&fields);
}

TEST_F(ReportsTest, AMillionRecordsInOrderReversedOrOfOneKeySortInNLogN) {
    const int n = 1000000;
    ListO* fields = replang::FieldList({{"J", REP_TYPE_INTEGER}, {"T", REP_TYPE_INTEGER}});
    // Keeps the test's own hold on the records, because the same million objects go into three
    // lists in turn.
    std::vector<RepRecordO*> made;
    made.reserve(size_t(n));
    for (int i = 0; i < n; i++) {
        ObjIntegerO* j = ObjIntegerNew(i);
        ObjIntegerO* t = ObjIntegerNew(7);
        made.push_back(replang::NewRecord({{REP_STATE_NORMAL, j}, {REP_STATE_NORMAL, t}}));
    }
    // About 39.9 million comparisons for n = 1000000, or at most 7972 progress calls. A sort that
    // turned quadratic on one of these shapes would go far beyond it.
    const double bound = 2.0 * n * std::log2(double(n));
    struct Shape {
        const char* name;
        bool reversed;
        const char* spec;
    };
    for (const Shape& shape :
         {Shape{"in order", false, "%J+"}, Shape{"reversed", true, "%J+"}, Shape{"one key", false, "%T+"}}) {
        ListO* records = ListNewFromPool(REP_RECORD_MAGIC, MemGetDefaultPoolId());
        // ListAddLastItem takes the pointer itself, not its address as ListPushLastItem does, and
        // the entry in made stays usable after the list is released. Reversed, i = 0 picks record
        // 999999.
        for (int i = 0; i < n; i++)
            ListAddLastItem(records, made[size_t(shape.reversed ? n - 1 - i : i)]);
        ListO* spec = nullptr;
        ASSERT_EQ(RepBuildSortSpec(&spec, fields, shape.spec), 1);
        int64_t calls = 0;
        ASSERT_EQ(RepSortRecordsWithProgress(spec, records, countCall, &calls), 1);
        EXPECT_LT(double(calls) * 5000, bound) << shape.name;
        // The letter after the percent sign tells the key. With T every record holds 7, so any
        // order is right and there is nothing to check.
        if (shape.spec[1] == 'J') {
            int expected = 0;
            bool sorted = true;
            // J runs from 0 to n - 1 without gaps, so after an ascending sort each value must
            // equal its position; the walk stops at the first that does not.
            for (ListNodeO* node = records->first; node != nullptr && sorted; node = node->next)
                sorted = ObjGetInteger(static_cast<RepRecordFieldO*>(
                                           static_cast<RepRecordO*>(node->item)->values->first->item)
                                           ->value) == expected++;
            EXPECT_TRUE(sorted) << shape.name;
        }
        ObjRelease(&spec);
        ObjRelease(&records);
    }
    // Drops the test's own references, once the last list is gone.
    for (RepRecordO*& record : made)
        ObjRelease(&record);
    ObjRelease(&fields);
}

} // namespace
