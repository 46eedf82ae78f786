/* One refresh of a job status view as the job management screen does it: the rows sorted by
   the list's criterion (a sort-value column, kind 8), the list emptied and filled again, and the
   selected rows selected again by row id, on an Xvfb of the benchmark's own. The view holds
   4,000, 40,000 or 400,000 jobs (the argument); the list shows at most its 4,000 rows, one in
   forty of them selected. Beside it, in the same run:
     - qsort of the same integers, the floor of any refresh that must order them;
     - a bare XmList given the same work in the plainest way: the values sorted, the first
       4,000 rows' tabbed lines parsed into compound strings, the list emptied and filled in one
       call and the same positions selected, the floor of any Motif list showing these rows. */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <Xm/Form.h>
#include <Xm/List.h>
#include <Xm/Xm.h>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/tree.h"
#include "gui/guitree.h"
#include "guijobcols.h"
#include "scheduler/schedgui.h"
#include "xcontrols/xcontrols.h"
#include "xdisplay.h"
#include "xscreen.h"

namespace {

constexpr int kShown = 4000; /* the most rows a view's list shows */

struct Init {
    Init() { ContextInitialize(); }
} gInit;

/* The sort value of row r of n: a scramble, so that the order changes the rows' places. */
int32_t ValueOf(int r, int n) {
    return static_cast<int32_t>((static_cast<int64_t>(r) * 7919) % n);
}

/* The rows selected before each refresh: one in forty of the shown rows, spread over them */
int SelectedOf(int rows) {
    return std::min(rows, kShown) / 40;
}

/* The cells of row r */
std::vector<std::string> CellsOf(int r) {
    return {"job" + std::to_string(r), "client" + std::to_string(r % 50),         std::string("Backup"),
            std::string("Running"),    "2026-12-29 10:" + std::to_string(r % 60), std::string("12345 KB")};
}

TreeNodeO* Node(TreeO* tree, TreeNodeO* parent, void* object, int32_t value) {
    GuiTreeDataO* d = nullptr;
    ObjCreate(&d, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId());
    d->object2 = object;
    if (value >= 0) {
        StnzCreate(&d->view.stanza, nullptr, "SortLevel", 2);
        StnzSetKeywordFromInteger(&d->view.stanza, "sortvalue_4", value, 1);
    }
    TreeNodeO* node = parent != nullptr ? TreeAddItem(d, parent, TREE_LAST_CHILD) : TreeAddRootItem(d, tree);
    ObjRelease(&d);
    return node;
}

/* StatusView - six columns, the fifth (4) sorted by the rows' sort values, and the rows */
TreeO* StatusView(int rows) {
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    ListO* columns = ListNewFromPool(0, MemGetDefaultPoolId());
    const char* titles[6] = {"Job", "Client", "Type", "Run Status", "Start", "Size"};
    for (int c = 0; c < 6; ++c) {
        GuiSchedColumnO* column = nullptr;
        ObjCreate(&column, GuiSchedColumnO, GUI_SCHED_COLUMN_MAGIC, GUI_SCHED_COLUMN_FORMAT,
                  MemGetDefaultPoolId());
        column->width = 15;
        column->heading = StrDuplicateIntoPool(titles[c], MemGetDefaultPoolId());
        column->valueType = 1;
        column->sortType = c == 4 ? 8 : 1;
        ListAddLastItem(columns, column);
        ObjRelease(&column);
    }
    TreeNodeO* root = Node(tree, nullptr, columns, -1);
    for (int r = 0; r < rows; ++r) {
        GuiSchedRowO* row = nullptr;
        ObjCreate(&row, GuiSchedRowO, GUI_SCHED_ROW_MAGIC, GUI_SCHED_ROW_FORMAT, MemGetDefaultPoolId());
        row->rowId = r;
        row->jobId = r;
        row->rowKind = 1 + r % 3;
        row->columns = ListNewFromPool(0, MemGetDefaultPoolId());
        for (const std::string& cell : CellsOf(r)) {
            ObjStringO* s = ObjStringNew(cell.c_str());
            ListAddLastItem(row->columns, s);
            ObjRelease(&s);
        }
        Node(tree, root, row, ValueOf(r, rows));
    }
    return tree;
}

/* Screen - the shell the benchmark's panels are built on */
struct Screen : hvbench::XScreen {
    Screen() : XScreen("jobviewsbench", "JobViewsBench") {}
};

Screen& Shared() {
    static Screen screen;
    return screen;
}

void BM_StatusViewRefresh(benchmark::State& state) {
    Screen& s = Shared();
    if (s.top == nullptr) {
        state.SkipWithError("no X server");
        return;
    }
    const int rowsInView = static_cast<int>(state.range(0));
    const int selectedRows = SelectedOf(rowsInView);
    TreeO* tree = StatusView(rowsInView);
    ListO* criteria = ListNewFromPool(0, MemGetDefaultPoolId());
    GuiJobAddDefaultSortCriterion(1000006, criteria);
    GuiWizzyT* list = nullptr;
    GuiJobCreateWizzyColumns(&list, tree, s.form, 1000006, nullptr, 0, nullptr, nullptr, criteria, 1);
    GuiJobFillWizzyList(list, tree, 1);
    /* One row in forty selected, spread over the list. */
    Widget rows = GuiWizzyListWidget(list);
    XmListDeselectAllItems(rows);
    XtVaSetValues(rows, XmNselectionPolicy, XmMULTIPLE_SELECT, nullptr);
    const int shown = GuiWizzyRowCount(list);
    for (int i = 0; i < selectedRows; ++i)
        XmListSelectPos(rows, 1 + i * (shown / selectedRows), False);
    XtVaSetValues(rows, XmNselectionPolicy, XmEXTENDED_SELECT, nullptr);
    s.Drain();
    for (auto _ : state) {
        GuiJobFillWizzyList(list, tree, 1);
        s.Drain();
    }
    int32_t count = 0;
    free(GuiGetSelectedWizzyRows(list, &count));
    state.counters["selected"] = count;
    state.counters["rows"] = GuiWizzyRowCount(list);
    XtDestroyWidget(XtParent(XtParent(rows)));
    s.Drain();
    ObjRelease(&criteria);
    ObjRelease(&tree);
}
BENCHMARK(BM_StatusViewRefresh)->Arg(4000)->Arg(40000)->Arg(400000)->Unit(benchmark::kMillisecond);

int CompareValues(const void* a, const void* b) {
    const int32_t x = *static_cast<const int32_t*>(a), y = *static_cast<const int32_t*>(b);
    return x < y ? 1 : x > y ? -1 : 0; /* descending, as the status view sorts */
}

void BM_QsortSameRows(benchmark::State& state) {
    const int rowsInView = static_cast<int>(state.range(0));
    std::vector<int32_t> values(static_cast<size_t>(rowsInView));
    for (auto _ : state) {
        state.PauseTiming();
        for (int r = 0; r < rowsInView; ++r)
            values[static_cast<size_t>(r)] = ValueOf(r, rowsInView);
        state.ResumeTiming();
        qsort(values.data(), values.size(), sizeof(int32_t), CompareValues);
        benchmark::DoNotOptimize(values.data());
    }
}
BENCHMARK(BM_QsortSameRows)->Arg(4000)->Arg(40000)->Arg(400000)->Unit(benchmark::kMillisecond);

/* One row of the bare list: its sort value and its cells */
struct PlainRow {
    int32_t value;
    std::vector<std::string> cells;
};

int ComparePlainRows(const void* a, const void* b) {
    const int32_t x = (*static_cast<const PlainRow* const*>(a))->value;
    const int32_t y = (*static_cast<const PlainRow* const*>(b))->value;
    return x < y ? 1 : x > y ? -1 : 0;
}

void BM_BareXmListSameRows(benchmark::State& state) {
    Screen& s = Shared();
    if (s.top == nullptr) {
        state.SkipWithError("no X server");
        return;
    }
    const int rowsInView = static_cast<int>(state.range(0));
    const int shown = std::min(rowsInView, kShown);
    const int selectedRows = SelectedOf(rowsInView);
    std::vector<PlainRow> table;
    table.reserve(static_cast<size_t>(rowsInView));
    for (int r = 0; r < rowsInView; ++r)
        table.push_back({ValueOf(r, rowsInView), CellsOf(r)});
    XmString tab = XmStringComponentCreate(XmSTRING_COMPONENT_TAB, 0, nullptr);
    Arg args[4];
    XtSetArg(args[0], XmNpattern, const_cast<char*>("\t"));
    XtSetArg(args[1], XmNpatternType, XmCHARSET_TEXT);
    XtSetArg(args[2], XmNsubstitute, tab);
    XtSetArg(args[3], XmNincludeStatus, XmINSERT);
    XmParseMapping mapping = XmParseMappingCreate(args, 4);
    XmStringFree(tab);
    XmParseTable parse = &mapping;
    Widget list = XmCreateScrolledList(s.form, const_cast<char*>("bare"), nullptr, 0);
    XtVaSetValues(XtParent(list), XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                  XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
    XtVaSetValues(list, XmNselectionPolicy, XmEXTENDED_SELECT, nullptr);
    XtManageChild(list);
    std::vector<int> positions;
    for (int i = 0; i < selectedRows; ++i)
        positions.push_back(1 + i * (shown / selectedRows));
    std::vector<const PlainRow*> order(table.size());
    std::vector<XmString> strings(static_cast<size_t>(shown));
    s.Drain();
    for (auto _ : state) {
        for (size_t r = 0; r < table.size(); ++r)
            order[r] = &table[r];
        qsort(order.data(), order.size(), sizeof order[0], ComparePlainRows);
        for (int r = 0; r < shown; ++r) {
            std::string line;
            for (const std::string& cell : order[static_cast<size_t>(r)]->cells)
                line += (line.empty() ? "" : "\t") + cell;
            strings[static_cast<size_t>(r)] = XmStringParseText(const_cast<char*>(line.c_str()), nullptr,
                                                                nullptr, XmCHARSET_TEXT, parse, 1, nullptr);
        }
        XmListDeleteAllItems(list);
        XmListAddItemsUnselected(list, strings.data(), shown, 0);
        for (XmString string : strings)
            XmStringFree(string);
        XtVaSetValues(list, XmNselectedPositions, positions.data(), XmNselectedPositionCount,
                      static_cast<int>(positions.size()), nullptr);
        s.Drain();
    }
    int count = 0;
    XtVaGetValues(list, XmNselectedItemCount, &count, nullptr);
    state.counters["selected"] = count;
    state.counters["rows"] = shown;
    XtDestroyWidget(XtParent(list));
    XmParseMappingFree(mapping);
    s.Drain();
}
BENCHMARK(BM_BareXmListSameRows)->Arg(4000)->Arg(40000)->Arg(400000)->Unit(benchmark::kMillisecond);

} // namespace
