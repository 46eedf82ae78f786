// Flat filter rows: texts split into rows and joined back, the brutal split, the editor's
// filter tree turned into a filter tree, and the include, exclude and condition filtering of
// a report's records with the filtered-out records kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "core/tree.h"
#include "reports/repcontrol.h"
#include "reports/repfilter.h"
#include "reports/repfiltcomp.h"
#include "reports/repparams.h"
#include "replang.h"
#include "reptest.h"

namespace {

using reptest::ReportsTest;

/* The rows as one line: FIELD OP CONSTANT BOOLEAN, separated by " | ". */
std::string describe(ListO* rows) {
    // The last number printed is the row's boolean: -1 for a first row with no keyword before it,
    // 0 for AND, 1 for OR. Each row must hold a known operator, since RepGetOperatorSymbol answers
    // null for others and a null cannot be appended to a string.
    std::string out;
    for (ListNodeO* node = rows->first; node != nullptr; node = node->next) {
        auto* row = static_cast<RepFilterComponentO*>(node->item);
        if (!out.empty())
            out += " | ";
        out += std::string(row->field) + " " + RepGetOperatorSymbol(row->op) + " " + row->constant + " " +
               std::to_string(row->boolean);
    }
    return out;
}

// A constant keeps its quotes inside the row, and the first row is marked -1 so the join writes no
// keyword before it. These two rules let the joined text equal the source character for character.
TEST_F(ReportsTest, FlatFiltersSplitIntoRowsAndJoinBackToTheSameText) {
    struct Case {
        const char* text;
        const char* rows;
    };
    // In the second case the three rows carry -1, 1 and 0: nothing precedes A, OR precedes B and
    // AND precedes C. The constant "two words" keeps its double quotes and its blank.
    const Case cases[] = {
        {"%JOBID = 6 AND %TITLE = 'Backup of A'", "JOBID = 6 -1 | TITLE = 'Backup of A' 0"},
        {"%A != regexp:x.* OR %B >= \"two words\" AND %C < 3",
         "A != regexp:x.* -1 | B >= \"two words\" 1 | C < 3 0"},
        {"%SIZE <= 10", "SIZE <= 10 -1"},
    };
    for (const Case& c : cases) {
        ListO* rows = nullptr;
        ASSERT_EQ(RepFilterToCompList(&rows, c.text), 1) << c.text;
        EXPECT_EQ(describe(rows), c.rows);
        char* joined = nullptr;
        ASSERT_EQ(RepFilterFromCompList(&joined, rows), 1);
        EXPECT_STREQ(joined, c.text);
        MemFree(&joined);
        ObjRelease(&rows);
    }
    // Keywords in any case, extra blanks between rows; the join writes them in capitals.
    ListO* rows = nullptr;
    ASSERT_EQ(RepFilterToCompList(&rows, "  %A = 1   or    %B = 2  "), 1);
    EXPECT_EQ(describe(rows), "A = 1 -1 | B = 2 1");
    char* joined = nullptr;
    ASSERT_EQ(RepFilterFromCompList(&joined, rows), 1);
    EXPECT_STREQ(joined, "%A = 1 OR %B = 2");
    MemFree(&joined);
    ObjRelease(&rows);
    // Empty and null texts give an empty list.
    for (const char* text : {"", "   ", static_cast<const char*>(nullptr)}) {
        // The split succeeds with a real list of no rows rather than a null one, so the count can
        // be read and the list still has to be released.
        ASSERT_EQ(RepFilterToCompList(&rows, text), 1);
        EXPECT_EQ(rows->count, 0);
        ObjRelease(&rows);
    }
}

// Each refusal has three parts that are checked together: the result 0, a null list and a trace
// line naming the reason. Brackets are refused because a row must start at a percent sign, and a
// keyword must be followed by another row.
TEST_F(ReportsTest, TextsThatAreNotFlatFiltersAreRefusedWithNoList) {
    struct Case {
        const char* text;
        const char* trace;
    };
    const Case cases[] = {
        {"(%A = 1 OR %B = 2)", "No '%' char leading expected field name."},
        {"%A = 1 AND", "Failed to extract filter component"},
        {"%A = 1 AND ", "Failed to extract filter component"},
        {"%A = 1 XOR %B = 2", "Could not derive booleam op from text starting 'XOR %B = 2'"},
        {"%A = 1 ANDY %B = 2", "Could not derive booleam op from text starting 'ANDY %B = 2'"},
        {"% = 1", "Bad field name constructing component"},
        {"%A =1", "Bad operator for component using field 'A'"},
        {"%A ~ 1", "Bad operator for component using field 'A'"},
        {"%A = 'open", "Failed to find closing quote in filter constant"},
        {"%A = ", "Failed to find a constant component for filter component using field 'A'"},
    };
    for (const Case& c : cases) {
        // Several cases expect the same message, so lines left by an earlier case would satisfy a
        // later one if they were not cleared here.
        hvtest::TracedLines().clear();
        // The address is only a non-null marker and is never followed. If the split left its
        // output untouched on failure, the null check below would catch it.
        ListO* rows = reinterpret_cast<ListO*>(this); /* must come back null */
        EXPECT_EQ(RepFilterToCompList(&rows, c.text), 0) << c.text;
        EXPECT_EQ(rows, nullptr);
        EXPECT_TRUE(hvtest::TracedContaining(c.trace)) << c.text;
    }
}

// This split ignores the structure between rows. Brackets and keywords are dropped and each row
// gets boolean 0, the first one too, where the ordinary split would give it -1. The OR between A
// and B is therefore lost.
TEST_F(ReportsTest, TheBrutalSplitTakesARowAtEveryPercentJoinedByAnd) {
    const char* bracketed = "(%A = 1 OR (%B != 'x y')) AND %C >= 3";
    ListO* rows = nullptr;
    // The ordinary split refuses the same text at its opening bracket, which shows that the rows
    // below come from the brutal split alone.
    EXPECT_EQ(RepFilterToCompList(&rows, bracketed), 0);
    ASSERT_EQ(RepFilterToCompListBrutal(&rows, bracketed), 1);
    EXPECT_EQ(describe(rows), "A = 1 0 | B != 'x y' 0 | C >= 3 0");
    ObjRelease(&rows);
    // A row that cannot be read fails the brutal split with its own result.
    EXPECT_EQ(RepFilterToCompListBrutal(&rows, "(%A = 1) OR %B"), REP_COMP_BAD_COMPONENT);
    EXPECT_EQ(rows, nullptr);
    EXPECT_TRUE(hvtest::Traced("Failed to get next filter component in brutal component list geeneration."));
    // A text without a percent sign holds no rows, which counts as success with an empty list.
    ASSERT_EQ(RepFilterToCompListBrutal(&rows, "no rows here"), 1);
    EXPECT_EQ(rows->count, 0);
    ObjRelease(&rows);
}

// The rows are damaged one member at a time and repaired again before the next step, so each
// failure can have just one cause.
TEST_F(ReportsTest, RowsThatCannotBeWrittenFailTheJoin) {
    ListO* rows = nullptr;
    ASSERT_EQ(RepFilterToCompList(&rows, "%A = 1 AND %B = 2"), 1);
    // This points into the list's own item, so the changes below are seen by the join without
    // putting the row back.
    auto* second = static_cast<RepFilterComponentO*>(rows->last->item);
    char* text = nullptr;
    // The join knows 0 for AND and 1 for OR, so 2 has no keyword to write.
    second->boolean = 2;
    EXPECT_EQ(RepFilterFromCompList(&text, rows), 0);
    EXPECT_TRUE(hvtest::Traced("Bad filter boolean operator."));
    // The boolean is made valid before the operator is spoiled; otherwise the join could still
    // fail for the earlier reason.
    second->boolean = REP_BOOL_OR;
    second->op = 42;
    EXPECT_EQ(RepFilterFromCompList(&text, rows), 0);
    EXPECT_TRUE(hvtest::Traced("Bad filter operator."));
    second->op = REP_OP_LESS;
    ListO* mixed = ListNewFromPool(0, MemGetDefaultPoolId());
    // The added row stays in use by the first list, which is joined again after the mixed list is
    // released. The string is pushed by address instead, handing the test's reference to the list,
    // so it is not released separately.
    ListAddLastItem(mixed, rows->first->item);
    ObjStringO* other = ObjStringNew("x");
    ListPushLastItem(mixed, &other);
    EXPECT_EQ(RepFilterFromCompList(&text, mixed), 0);
    EXPECT_TRUE(hvtest::TracedContaining("Bad filter component. Unexpected object type"));
    // None of the three failed joins has written to the output, which still holds its initial
    // null.
    EXPECT_EQ(text, nullptr);
    ObjRelease(&mixed);
    // The repaired rows join again, now with the changed keyword and operator: "AND %B = 2" has
    // become "OR %B < 2".
    ASSERT_EQ(RepFilterFromCompList(&text, rows), 1);
    EXPECT_STREQ(text, "%A = 1 OR %B < 2");
    MemFree(&text);
    ObjRelease(&rows);
    // A null list is accepted like an empty one and gives an empty string, which the caller frees
    // as usual.
    ASSERT_EQ(RepFilterFromCompList(&text, nullptr), 1);
    EXPECT_STREQ(text, "");
    MemFree(&text);
}

/* A node object of the editor's tree: twelve fields of its own, the filter node thirteenth. */
struct GuiItemO {
    // The members must keep the order and count of kGuiItemFormat: twelve "i" entries for these
    // words, then the "o" entry for the filter pointer. Change both together.
    int32_t words[12];
    void* filter;
};
constexpr uint32_t kGuiItemMagic = 0xcfd0c0a1u;
constexpr char kGuiItemFormat[] = "i;i;i;i;i;i;i;i;i;i;i;i;o;";

// Makes an item that holds its own reference to the filter node, so the caller keeps and later
// releases its own. A null filter is allowed and gives an item without a node. EXPECT is used
// because ASSERT needs a function returning void.
void* guiItem(void* filter) {
    GuiItemO* item = nullptr;
    EXPECT_EQ(ObjCreate(&item, GuiItemO, kGuiItemMagic, kGuiItemFormat, MemGetDefaultPoolId()), 1);
    if (filter != nullptr)
        ObjIncRefCount(filter);
    item->filter = filter;
    return item;
}

// With a null parent the item becomes another node at the root level; otherwise it is appended as
// the last child, which keeps siblings in the order they are added. The returned node belongs to
// the tree.
TreeNodeO* addGui(TreeO* tree, TreeNodeO* parent, void* filter) {
    void* item = guiItem(filter);
    TreeNodeO* node =
        parent == nullptr ? TreePushRootItem(&item, tree) : TreePushItem(&item, parent, TREE_LAST_CHILD);
    EXPECT_NE(node, nullptr);
    return node;
}

/* The shape of a tree, pre-order, with each node's object: "(a(b)(c(d)))". */
std::string shape(TreeNodeO* node, const std::vector<void*>& objects) {
    std::string out;
    for (; node != nullptr; node = node->next) {
        // Objects are compared by address, so equal shapes also prove that both trees hold the
        // very same objects. One that is not listed gets the letter after the last known: with
        // five objects, "f".
        size_t at = 0;
        while (at < objects.size() && objects[at] != node->object)
            at++;
        out += "(" + std::string(1, char('a' + at)) + shape(node->firstChild, objects) + ")";
    }
    return out;
}

TEST_F(ReportsTest, TheEditorsTreeBecomesAFilterTreeOfTheSameShapeSharingItsNodes) {
    ListO* fields = replang::FieldList({{"A", REP_TYPE_INTEGER}, {"B", REP_TYPE_INTEGER}});
    // Three expressions and the nodes that join them give at least the five objects required
    // further down, so the comparison cannot pass on a trivial tree.
    TreeO* compiled = RepMakeFilterTree("(%A = 1 AND %B = 2) OR %A = 3", fields);
    ASSERT_NE(compiled, nullptr);
    // The GUI's tree mirrors the compiled one node for node.
    std::vector<void*> objects;
    TreeO* gui = TreeNewFromPool(MemGetDefaultPoolId());
    struct Copier {
        // Walks siblings in the loop and children by recursion. Each object is recorded before its
        // children are visited, so the letters that shape assigns follow the same pre-order.
        static void copy(TreeO* gui, TreeNodeO* into, TreeNodeO* from, std::vector<void*>& objects) {
            for (; from != nullptr; from = from->next) {
                objects.push_back(from->object);
                TreeNodeO* made = addGui(gui, into, from->object);
                copy(gui, made, from->firstChild, objects);
            }
        }
    };
    Copier::copy(gui, nullptr, TreeFirstNode(compiled), objects);
    ASSERT_GE(objects.size(), 5u);
    TreeO* converted = nullptr;
    ASSERT_EQ(RepGuiFilterTreeToFilterTree(&converted, gui), 1);
    EXPECT_EQ(shape(TreeFirstNode(converted), objects), shape(TreeFirstNode(compiled), objects));
    EXPECT_TRUE(hvtest::Traced("Converted GUI tree to filter tree OK"));
    // The converted tree decides like the compiled one.
    for (int a : {1, 3, 4})
        for (int b : {2, 5}) {
            RepRecordO* record = replang::NewRecord({replang::Encoded(std::to_string(a), REP_TYPE_INTEGER),
                                                     replang::Encoded(std::to_string(b), REP_TYPE_INTEGER)});
            // The values cover both branches: (1, 2) passes through the AND, 3 passes through the
            // OR with either B, while (1, 5) and 4 with either B fail.
            EXPECT_EQ(RepFilterCatchesRecord(record, converted), RepFilterCatchesRecord(record, compiled))
                << a << " " << b;
            ObjRelease(&record);
        }
    ObjRelease(&converted);
    ObjRelease(&gui);
    ObjRelease(&compiled);
    ObjRelease(&fields);
}

// The conversion compares the number of nodes made with the number in the source tree. Both trees
// below hold two nodes of which one is converted, so they fail in the same way.
TEST_F(ReportsTest, TreesOfDifferentSizesOrEmptyFailToConvert) {
    RepFilterBoolO* top = nullptr;
    ASSERT_EQ(
        ObjCreate(&top, RepFilterBoolO, REP_FILTER_BOOL_MAGIC, REP_FILTER_BOOL_FORMAT, MemGetDefaultPoolId()),
        1);
    top->op = REP_BOOL_TOP;
    TreeO* converted = nullptr;
    // A second node at the root level is never reached from the new tree's single root.
    TreeO* twoRoots = TreeNewFromPool(MemGetDefaultPoolId());
    addGui(twoRoots, nullptr, top);
    addGui(twoRoots, nullptr, top);
    EXPECT_EQ(RepGuiFilterTreeToFilterTree(&converted, twoRoots), 0);
    EXPECT_TRUE(hvtest::Traced("Failed converting gui tree to filter tree. Tree size mismatch"));
    // A child whose item carries no filter node leaves the new tree one node short.
    TreeO* bare = TreeNewFromPool(MemGetDefaultPoolId());
    TreeNodeO* root = addGui(bare, nullptr, top);
    addGui(bare, root, nullptr);
    // The previous conversion traced the same message, so it must be cleared before this one can
    // prove anything.
    hvtest::TracedLines().clear();
    EXPECT_EQ(RepGuiFilterTreeToFilterTree(&converted, bare), 0);
    EXPECT_TRUE(hvtest::Traced("Failed converting gui tree to filter tree. Tree size mismatch"));
    EXPECT_EQ(converted, nullptr);
    TreeO* empty = TreeNewFromPool(MemGetDefaultPoolId());
    EXPECT_EQ(RepGuiFilterTreeToFilterTree(&converted, empty), 0);
    EXPECT_TRUE(hvtest::Traced("Empty GUI filter tree. Cannot convert."));
    ObjRelease(&empty);
    ObjRelease(&bare);
    ObjRelease(&twoRoots);
    ObjRelease(&top);
}

/* A control whose class table holds records (ID, SIZE) = (i, i % 1000) for i below count. */
class FilteringTest : public ReportsTest {
protected:
    // Builds just the parts of a control that filtering reads, without running a report. An empty
    // filter text means no filter. A test that calls this twice must release control_ first,
    // because the pointer is overwritten.
    void make(int count, const char* include, const char* exclude, const char* condition, int keep) {
        ASSERT_EQ(
            ObjCreate(&control_, RepControlO, REP_CONTROL_MAGIC, REP_CONTROL_FORMAT, MemGetDefaultPoolId()),
            1);
        control_->params = RepParamsAlloc();
        RepParamsSetInclude(control_->params, include);
        RepParamsSetExclude(control_->params, exclude);
        RepParamsSetCondition(control_->params, condition);
        RepParamsSetKeepFiltered(control_->params, keep);
        // This list, the table's own field list and the values of each record share one order, ID
        // then SIZE, since values are found by position.
        control_->neededFields = replang::FieldList({{"ID", REP_TYPE_INTEGER}, {"SIZE", REP_TYPE_INTEGER}});
        ASSERT_EQ(ObjCreate(&control_->classTable, RepTableO, REP_TABLE_MAGIC, REP_TABLE_FORMAT,
                            MemGetDefaultPoolId()),
                  1);
        control_->classTable->fields =
            replang::FieldList({{"ID", REP_TYPE_INTEGER}, {"SIZE", REP_TYPE_INTEGER}});
        control_->classTable->records = ListNewFromPool(REP_RECORD_MAGIC, MemGetDefaultPoolId());
        for (int i = 0; i < count; i++) {
            // SIZE starts again at every thousand: record 1500 is (1500, 500).
            RepRecordO* record =
                replang::NewRecord({replang::Encoded(std::to_string(i), REP_TYPE_INTEGER),
                                    replang::Encoded(std::to_string(i % 1000), REP_TYPE_INTEGER)});
            ListPushLastItem(control_->classTable->records, &record);
        }
    }
    // The override replaces the base method, so that one has to be called explicitly, after the
    // control is gone.
    void TearDown() override {
        ObjRelease(&control_);
        ReportsTest::TearDown();
    }
    // Reads the first value of each record, which is its ID. A null list gives an empty vector
    // just like an empty list, so tests that care about the difference check the pointer itself.
    static std::vector<int> ids(ListO* records) {
        std::vector<int> out;
        if (records != nullptr)
            for (ListNodeO* node = records->first; node != nullptr; node = node->next) {
                auto* first =
                    static_cast<RepRecordFieldO*>(static_cast<RepRecordO*>(node->item)->values->first->item);
                out.push_back(static_cast<ObjIntegerO*>(first->value)->value);
            }
        return out;
    }
    // The cookie must point to an int; it is raised by one per call and the number passed along is
    // ignored.
    static void count(void* cookie, int32_t) { ++*static_cast<int*>(cookie); }

    RepControlO* control_ = nullptr;
};

// The include filter drops 6 to 9, the exclude filter drops 2 and the condition drops 4. Record 7
// fails both include and exclude yet appears once among the kept, which follow record order and
// not the order of the filters.
TEST_F(FilteringTest, IncludeThenExcludeThenConditionWithRemovedRecordsKeptOnceInOrder) {
    // 2 passes include and exclude: it goes, and is kept once.
    make(10, "%ID < 6", "%ID = 2 OR %ID = 7", "%ID != 4", 1);
    ASSERT_EQ(RepBuildFilterSpec(control_), 1);
    ASSERT_EQ(RepFilterRecords(control_, 1, 1, nullptr, nullptr), 1);
    EXPECT_EQ(ids(control_->classTable->records), (std::vector<int>{0, 1, 3, 5}));
    EXPECT_EQ(ids(control_->filteredOut), (std::vector<int>{2, 4, 6, 7, 8, 9}));
    EXPECT_TRUE(hvtest::Traced("RepFilterRecords: 6 filtered records kept"));
}

TEST_F(FilteringTest, TheConditionCountsOnlyWhenAskedForAndNothingIsKeptUnlessAsked) {
    make(10, "%ID < 6", "", "%ID != 4", 0);
    ASSERT_EQ(RepBuildFilterSpec(control_), 1);
    // The condition is compiled although the call below passes 0 for it, so record 4 stays. The
    // empty exclude text leaves a null filter.
    EXPECT_NE(control_->conditionFilter, nullptr);
    EXPECT_EQ(control_->excludeFilter, nullptr);
    ASSERT_EQ(RepFilterRecords(control_, 0, 0, nullptr, nullptr), 1);
    EXPECT_EQ(ids(control_->classTable->records), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // The pointer is compared because ids could not tell a null list from an empty one.
    EXPECT_EQ(control_->filteredOut, nullptr);
    EXPECT_TRUE(hvtest::Traced("RepFilterRecords: 0 filtered records kept"));
    // A control with only a condition and the flag clear is left alone, kept list included.
    ObjRelease(&control_);
    make(5, "", "", "%ID = 1", 1);
    ASSERT_EQ(RepBuildFilterSpec(control_), 1);
    ASSERT_EQ(RepFilterRecords(control_, 0, 1, nullptr, nullptr), 1);
    EXPECT_EQ(ids(control_->classTable->records).size(), 5u);
    EXPECT_EQ(control_->filteredOut, nullptr);
    // The same control and filter now apply the condition, so the earlier run must have left all
    // five records in place.
    ASSERT_EQ(RepFilterRecords(control_, 1, 1, nullptr, nullptr), 1);
    EXPECT_EQ(ids(control_->classTable->records), (std::vector<int>{1}));
    EXPECT_EQ(ids(control_->filteredOut), (std::vector<int>{0, 2, 3, 4}));
}

TEST_F(FilteringTest, TwelveThousandRecordsCallTheProgressCallbackTwice) {
    // The records make twelve full cycles of SIZE 0 to 999, and half of each cycle passes: 12
    // times 500 is 6000.
    make(12000, "%SIZE >= 500", "", "", 0);
    ASSERT_EQ(RepBuildFilterSpec(control_), 1);
    int calls = 0;
    ASSERT_EQ(RepFilterRecords(control_, 1, 0, count, &calls), 1);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(control_->classTable->records->count, 6000);
}

TEST_F(FilteringTest, EveryTextIsCompiledEvenAfterOneFails) {
    // The include text names an unknown field and the condition lacks its constant. The valid
    // exclude text between them must still yield a filter although the overall result is 0.
    make(3, "%NOSUCH = 1", "%ID = 1", "%ID >", 0);
    EXPECT_EQ(RepBuildFilterSpec(control_), 0);
    EXPECT_EQ(control_->includeFilter, nullptr);
    EXPECT_NE(control_->excludeFilter, nullptr);
    EXPECT_EQ(control_->conditionFilter, nullptr);
}

TEST_F(FilteringTest, OneRecordAndTheBinsAnswerLikeTheControlsTrees) {
    // Include leaves 2 to 5 and exclude takes 4 away. The condition would reject all of these, so
    // their passing shows that RepFilterRecord does not use it.
    make(6, "%ID >= 2", "%ID = 4", "%ID = 0", 0);
    ASSERT_EQ(RepBuildFilterSpec(control_), 1);
    std::vector<int> passed;
    for (ListNodeO* node = control_->classTable->records->first; node != nullptr; node = node->next)
        if (RepFilterRecord(static_cast<RepRecordO*>(node->item), control_) == 1)
            passed.push_back(ListGetItemIndex(node));
    EXPECT_EQ(passed, (std::vector<int>{2, 3, 5})); /* the condition is not consulted */
    ListO* records = control_->classTable->records;
    // The bins remove records from the list in place: the first drops those that fail its tree,
    // the second those that match. The indexes above had to be gathered earlier, while index and
    // ID were still equal.
    RepApplyFilterBinNonMatching(static_cast<TreeO*>(control_->includeFilter), records);
    EXPECT_EQ(ids(records), (std::vector<int>{2, 3, 4, 5}));
    RepApplyFilterBinMatching(static_cast<TreeO*>(control_->excludeFilter), records);
    EXPECT_EQ(ids(records), (std::vector<int>{2, 3, 5}));
}

} // namespace
