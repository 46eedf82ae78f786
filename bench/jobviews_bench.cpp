/* One refresh of a job status view of 4000 rows as the job management screen does it: the
   rows sorted by the list's criterion (a sort-value column, kind 8), the list emptied and
   filled again, and the 100 selected rows selected again by row id, on an Xvfb of the
   benchmark's own; next to qsort of the same 4000 rows by the same integers, the floor of any
   refresh that must order them. */
#include <benchmark/benchmark.h>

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

constexpr int kRows = 4000;
constexpr int kSelected = 100;

struct Init {
    Init() { ContextInitialize(); }
} gInit;

/* The sort value of row r: a scramble, so that the order changes the rows' places. */
int32_t ValueOf(int r) {
    return static_cast<int32_t>((r * 7919) % kRows);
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
TreeO* StatusView() {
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
    for (int r = 0; r < kRows; ++r) {
        GuiSchedRowO* row = nullptr;
        ObjCreate(&row, GuiSchedRowO, GUI_SCHED_ROW_MAGIC, GUI_SCHED_ROW_FORMAT, MemGetDefaultPoolId());
        row->rowId = r;
        row->jobId = r;
        row->rowKind = 1 + r % 3;
        row->columns = ListNewFromPool(0, MemGetDefaultPoolId());
        for (const std::string& cell :
             {"job" + std::to_string(r), "client" + std::to_string(r % 50), std::string("Backup"),
              std::string("Running"), "2026-12-29 10:" + std::to_string(r % 60), std::string("12345 KB")}) {
            ObjStringO* s = ObjStringNew(cell.c_str());
            ListAddLastItem(row->columns, s);
            ObjRelease(&s);
        }
        Node(tree, root, row, ValueOf(r));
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
    TreeO* tree = StatusView();
    ListO* criteria = ListNewFromPool(0, MemGetDefaultPoolId());
    GuiJobAddDefaultSortCriterion(1000006, criteria);
    GuiWizzyT* list = nullptr;
    GuiJobCreateWizzyColumns(&list, tree, s.form, 1000006, nullptr, 0, nullptr, nullptr, criteria, 1);
    GuiJobFillWizzyList(list, tree, 1);
    /* 100 rows selected, spread over the list. */
    Widget rows = GuiWizzyListWidget(list);
    XmListDeselectAllItems(rows);
    XtVaSetValues(rows, XmNselectionPolicy, XmMULTIPLE_SELECT, nullptr);
    for (int i = 0; i < kSelected; ++i)
        XmListSelectPos(rows, 1 + i * (kRows / kSelected), False);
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
BENCHMARK(BM_StatusViewRefresh)->Unit(benchmark::kMillisecond);

int CompareValues(const void* a, const void* b) {
    const int32_t x = *static_cast<const int32_t*>(a), y = *static_cast<const int32_t*>(b);
    return x < y ? 1 : x > y ? -1 : 0; /* descending, as the status view sorts */
}

void BM_QsortSameRows(benchmark::State& state) {
    std::vector<int32_t> values(kRows);
    for (auto _ : state) {
        state.PauseTiming();
        for (int r = 0; r < kRows; ++r)
            values[static_cast<size_t>(r)] = ValueOf(r);
        state.ResumeTiming();
        qsort(values.data(), values.size(), sizeof(int32_t), CompareValues);
        benchmark::DoNotOptimize(values.data());
    }
}
BENCHMARK(BM_QsortSameRows)->Unit(benchmark::kMillisecond);

} // namespace
