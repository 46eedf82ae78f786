// A restricted user's refresh of the status view (SchedGuiFilterView, as the scheduler answers
// the job management screen of a user whose client groups do not hold every client): the view
// of 4,000, 40,000 or 400,000 rows (the argument) over 2,000 clients, the user allowed 1,000 of
// them, named in another case. Next to awk counting the rows' clients (one a line) that are among
// the allowed names, folded to lower case, in a table of its own: the same lookup by a standard
// tool. The counters "kept" and "awk" must agree. (grep -F -i -x -f does the same count but takes
// seconds for 40,000 lines against 1,000 names: no fair floor.)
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
#include "gui/guitree.h"
#include "hvtest.h"
#include "messages/msgaud.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedgui.h"
#include "scheduler/schedjobs.h"
#include "scheduler/schedlists.h"

namespace {

constexpr int kClients = 2000;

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

/* The status view's columns from an empty schedule database, the rows of a size, the auditor's
 * answer for the user and the request; the rows' clients and the allowed names in files. */
struct View {
    hvtest::TempHome home;
    std::string clients, allowedFile;
    AudAllowedClientsResponseO* allowed = nullptr;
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
        ok = ok && view != nullptr && view->first != nullptr &&
             SchedGuiViewColumnList(SCHED_VIEW_STATUS) != nullptr;
        if (!ok)
            return;
        clients = home.file("clients.txt");
        allowedFile = home.file("allowed.txt");
        allowed = make<AudAllowedClientsResponseO>(AUD_ALLOWED_CLIENTS_RESPONSE_MAGIC,
                                                   AUD_ALLOWED_CLIENTS_RESPONSE_FORMAT);
        allowed->success = 1;
        allowed->allClients = 0;
        allowed->clients = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
        FILE* out = fopen(allowedFile.c_str(), "w");
        for (int c = 0; c < kClients; c += 2) {
            const std::string name = "CLIENT-" + std::to_string(c);
            fprintf(out, "%s\n", name.c_str());
            append(allowed->clients, ObjStringNew(name.c_str()));
        }
        fclose(out);
        auto* action = make<SchedDoActionO>(PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT);
        action->method = SCHED_VIEW_STATUS;
        action->action = 3;
        ok = MsgCreate(&request, MsgLocalAddress(), PLUGIN_DO_ACTION_MSG, action) == 1;
        ObjRelease(&action);
    }

    /* fill - the view holding the rows of the count, and their clients in the file */
    void fill(int wanted) {
        if (!ok || wanted == count)
            return;
        TreeO* view = SchedGuiViewTree(SCHED_VIEW_STATUS);
        ListO* columns = SchedGuiViewColumnList(SCHED_VIEW_STATUS);
        while (view->first->firstChild != nullptr)
            TreePruneBranch(view->first->firstChild);
        FILE* out = fopen(clients.c_str(), "w");
        for (int n = 0; n < wanted; n++) {
            auto* row = make<GuiSchedRowO>(GUI_SCHED_ROW_MAGIC, GUI_SCHED_ROW_FORMAT);
            row->jobId = n + 1;
            row->rowKind = SCHED_ROW_SCHEDULED;
            row->columns = ListNewFromPool(0, MemGetDefaultPoolId());
            for (ListNodeO* c = columns->first; c != nullptr; c = c->next)
                if (static_cast<GuiSchedColumnO*>(c->item)->valueType == 1)
                    append(row->columns, ObjStringNew("n/a"));
                else
                    append(row->columns, ObjIntegerNew(n));
            const std::string client = "client-" + std::to_string((n * 7) % kClients);
            fprintf(out, "%s\n", client.c_str());
            auto* data = make<GuiTreeDataO>(GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT);
            data->view.value = 1007001;
            data->view.text = StrDuplicateIntoPool(client.c_str(), MemGetDefaultPoolId());
            data->object2 = row;
            TreeAddItem(data, view->first, TREE_LAST_CHILD);
            ObjRelease(&data);
        }
        fclose(out);
        count = wanted;
    }
};

View& view(int rows) {
    static View* v = new View();
    v->fill(rows);
    return *v;
}

void BM_RestrictedUsersStatusView(benchmark::State& state) {
    View& v = view(int(state.range(0)));
    if (!v.ok) {
        state.SkipWithError("the status view could not be set up");
        return;
    }
    int64_t kept = 0;
    for (auto _ : state) {
        TreeO* tree = nullptr;
        SchedGuiFilterView(&tree, SCHED_VIEW_STATUS, v.allowed, v.request, SCHED_VIEW_STATUS);
        kept = tree != nullptr ? TreeNodeChildCount(tree->first) : -1;
        ObjRelease(&tree);
    }
    state.counters["kept"] = double(kept);
    state.SetItemsProcessed(state.iterations() * v.count);
}

void BM_AwkCountsTheAllowedClients(benchmark::State& state) {
    View& v = view(int(state.range(0)));
    if (!v.ok) {
        state.SkipWithError("the status view could not be set up");
        return;
    }
    const std::string command = "awk 'NR == FNR { allowed[tolower($0)] = 1; next } tolower($0) in allowed { "
                                "n++ } END { print n + 0 }' " +
                                v.allowedFile + " " + v.clients;
    int64_t counted = 0;
    for (auto _ : state) {
        FILE* awk = popen(command.c_str(), "r");
        char line[64] = "";
        if (awk == nullptr || fgets(line, sizeof line, awk) == nullptr)
            counted = -1;
        else
            counted = atoll(line);
        if (awk != nullptr)
            pclose(awk);
    }
    state.counters["awk"] = double(counted);
    state.SetItemsProcessed(state.iterations() * v.count);
}

} // namespace

BENCHMARK(BM_RestrictedUsersStatusView)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AwkCountsTheAllowedClients)->Arg(4000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RestrictedUsersStatusView)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AwkCountsTheAllowedClients)->Arg(40000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RestrictedUsersStatusView)->Arg(400000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AwkCountsTheAllowedClients)->Arg(400000)->Unit(benchmark::kMillisecond)->UseRealTime();
