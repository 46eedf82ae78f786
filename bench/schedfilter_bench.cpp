// Job-view filter benchmark: the status view of 20,000 rows thinned by a stored filter whose
// Job Title component holds three wildcard patterns (SchedFilterJobTree, as the scheduler
// does for every view refresh that names a filter), next to grep -E -i -c counting the same
// titles, one a line, against the same patterns written as whole-line expressions.
//
// The filter compiles each pattern once per row and frees it at once, as the scheduler must;
// grep compiles its patterns once for the file. Both are told the same rows: the counters
// "kept" and "grep" must agree.
//
// The argument multiplies the number of rows (20,000, 200,000 and 2,000,000), so that the growth
// of both can be read off one run; each scale's two benchmarks run one after the other, on the
// same view filled anew. HV_SCHED_FILTER_BENCH_ROWS sets another number of rows at scale 1 (for a
// quick run).
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "core/tree.h"
#include "hvtest.h"
#include "plugin/plgpath.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedfiltereval.h"
#include "scheduler/schedfilters.h"
#include "scheduler/schedgui.h"
#include "messages/msgtypes.h"
#include "scheduler/schedjobs.h"
#include "scheduler/schedlists.h"

namespace {

int rows() {
    const char* n = getenv("HV_SCHED_FILTER_BENCH_ROWS");
    return n != nullptr && atoi(n) > 0 ? atoi(n) : 20000;
}

const char* const kPatterns[] = {"db*", "*-nightly", "web?1"};
const char* const kGrep = "grep -E -i -c -e '^db.*$' -e '^.*-nightly$' -e '^web.1$' ";

template <typename T> T* make(uint32_t magic, const char* format) {
    T* object = nullptr;
    ObjCreateInternal(reinterpret_cast<void**>(&object), int32_t(sizeof(T)), magic, format, nullptr,
                      MemGetDefaultPoolId());
    return object;
}

void append(ListO* list, void* item) {
    ListAddLastItem(list, item);
    ObjRelease(&item);
}

/* titleOf - the n-th row's title: a mix that the patterns keep about one row in four of */
std::string titleOf(int n) {
    static const char* const kinds[] = {"DB-", "web", "Files-", "mail-", "Web", "fs-", "db", "home-"};
    std::string title = kinds[n % 8] + std::to_string(n % 97);
    if (n % 5 == 0)
        title += "-Nightly";
    return title;
}

/* The status view's columns from an empty schedule database, the rows of a scale added to it, a
 * stored filter on its titles and the view request naming it; the titles in a file. */
struct View {
    hvtest::TempHome home;
    std::string titles;
    MsgMessageO* request = nullptr;
    bool ok = false;
    int count = 0;

    View() {
        ContextInitialize();
        TraceSetLevelInternal(TRACE_NORMAL);
        mkdir(home.file("db").c_str(), 0700);
        SchedJobListInitialize();
        ok = SchedDbInitialize() == 1 && SchedGuiTablesCreate() == 1;
        TreeO* view = SchedGuiViewTree(SCHED_VIEW_STATUS);
        ListO* columns = SchedGuiViewColumnList(SCHED_VIEW_STATUS);
        ok = ok && view != nullptr && view->first != nullptr && columns != nullptr;
        if (!ok)
            return;
        titles = home.file("titles.txt");
        /* One component per column; the second column (Job Title) holds the patterns. */
        auto* filter = make<SchedFilterContextO>(FILTERCONTEXT_MAGIC, FILTERCONTEXT_FORMAT);
        filter->view = SCHED_VIEW_STATUS;
        filter->components = ListNewFromPool(FILTERCOMPONENT_MAGIC, MemGetDefaultPoolId());
        for (ListNodeO* c = columns->first; c != nullptr; c = c->next) {
            auto* component = make<SchedFilterComponentO>(FILTERCOMPONENT_MAGIC, FILTERCOMPONENT_FORMAT);
            component->type = static_cast<GuiSchedColumnO*>(c->item)->valueType;
            if (c == columns->first->next) {
                component->active = 1;
                component->texts = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
                for (const char* p : kPatterns)
                    append(component->texts, ObjStringNew(p));
            }
            append(filter->components, component);
        }
        ok = SchedFilterAddToMap(filter) == 1;
        auto* action = make<SchedDoActionO>(PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT);
        action->method = SCHED_VIEW_STATUS;
        action->action = 3;
        ObjIncRefCount(filter->id);
        action->qualifier = filter->id;
        ObjRelease(&filter);
        ok = ok && MsgCreate(&request, MsgLocalAddress(), PLUGIN_DO_ACTION_MSG, action) == 1;
        ObjRelease(&action);
    }

    /* fill - the view holding the rows of the count, and their titles in the file */
    void fill(int wanted) {
        if (!ok || wanted == count)
            return;
        TreeO* view = SchedGuiViewTree(SCHED_VIEW_STATUS);
        ListO* columns = SchedGuiViewColumnList(SCHED_VIEW_STATUS);
        while (view->first->firstChild != nullptr)
            TreePruneBranch(view->first->firstChild);
        FILE* out = fopen(titles.c_str(), "w");
        for (int n = 0; n < wanted; n++) {
            auto* row = make<GuiSchedRowO>(GUI_SCHED_ROW_MAGIC, GUI_SCHED_ROW_FORMAT);
            row->jobId = n + 1;
            row->rowKind = SCHED_ROW_SCHEDULED;
            row->columns = ListNewFromPool(0, MemGetDefaultPoolId());
            const std::string title = titleOf(n);
            fprintf(out, "%s\n", title.c_str());
            for (ListNodeO* c = columns->first; c != nullptr; c = c->next) {
                auto* column = static_cast<GuiSchedColumnO*>(c->item);
                if (column->valueType == 1)
                    append(row->columns, ObjStringNew(c == columns->first->next ? title.c_str() : "n/a"));
                else
                    append(row->columns, ObjIntegerNew(n));
            }
            auto* data = make<GuiTreeDataO>(GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT);
            data->view.value = 1007001;
            data->view.text = StrDuplicateIntoPool("alpha", MemGetDefaultPoolId());
            data->object2 = row;
            TreeAddItem(data, view->first, TREE_LAST_CHILD);
            ObjRelease(&data);
        }
        fclose(out);
        count = wanted;
    }
};

/* view - the view with the rows of the scale */
View& view(int scale) {
    static View* v = new View();
    v->fill(rows() * scale);
    return *v;
}

void BM_FilterJobTreeOfTheStatusView(benchmark::State& state) {
    View& v = view(int(state.range(0)));
    if (!v.ok) {
        state.SkipWithError("the status view could not be set up");
        return;
    }
    int64_t kept = 0;
    for (auto _ : state) {
        TreeO* tree = nullptr;
        int32_t filtered = 0;
        SchedFilterJobTree(&tree, &filtered, SchedGuiViewTree(SCHED_VIEW_STATUS), v.request,
                           SCHED_VIEW_STATUS);
        kept = filtered == 1 && tree != nullptr ? TreeNodeChildCount(tree->first) : -1;
        ObjRelease(&tree);
    }
    state.counters["kept"] = double(kept);
    state.SetItemsProcessed(state.iterations() * v.count);
}

void BM_GrepCountsTheSameTitles(benchmark::State& state) {
    View& v = view(int(state.range(0)));
    if (!v.ok) {
        state.SkipWithError("the status view could not be set up");
        return;
    }
    const std::string command = kGrep + v.titles;
    int64_t counted = 0;
    for (auto _ : state) {
        FILE* grep = popen(command.c_str(), "r");
        char line[64] = "";
        if (grep == nullptr || fgets(line, sizeof line, grep) == nullptr)
            counted = -1;
        else
            counted = atoll(line);
        if (grep != nullptr)
            pclose(grep);
    }
    state.counters["grep"] = double(counted);
    state.SetItemsProcessed(state.iterations() * v.count);
}

const bool registered = [] {
    for (int scale : {1, 10, 100}) {
        benchmark::RegisterBenchmark("BM_FilterJobTreeOfTheStatusView", BM_FilterJobTreeOfTheStatusView)
            ->Unit(benchmark::kMillisecond)
            ->Arg(scale);
        benchmark::RegisterBenchmark("BM_GrepCountsTheSameTitles", BM_GrepCountsTheSameTitles)
            ->Unit(benchmark::kMillisecond)
            ->Arg(scale);
    }
    return true;
}();

} // namespace
