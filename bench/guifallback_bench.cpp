/* The server status window made with the GUI's complete fallback table installed, next to the
   same window with a table holding only its own rows (and the window sizes and application-wide
   colours and fonts): the cost of the resource database's size on creating and realising a
   window. Each table is one display's database on one Xvfb; create, realise and destroy count. */
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include <Xm/Xm.h>

#include "fallback.h"
#include "layout.h"
#include "statuslayout.h"
#include "xdisplay.h"

namespace {

hvtest::XServer& Screen() {
    static hvtest::XServer xs;
    return xs;
}

/* The window the bench makes: the server status window, 59 handles. */
const LayoutTableT& Timed() {
    return gStatusShellLayout;
}

void Keep(const char* line, void* context) {
    static_cast<std::vector<std::string>*>(context)->push_back(line);
}

/* OwnRows - the window's rows and the rows every window reads (sizes, colours, fonts) */
std::vector<std::string> OwnRows() {
    std::vector<std::string> rows;
    LayoutFallbackRows(&Timed(), Keep, &rows);
    int groups = 0;
    const FallbackGroupT* own = GuiFallbackOwnRows(&groups);
    for (int g = 0; g < groups; g++)
        if (std::strcmp(own[g].family, "sizes") == 0 || std::strcmp(own[g].family, "gui") == 0)
            for (int i = 0; i < own[g].count; i++)
                rows.push_back(own[g].rows[i]);
    return rows;
}

void MakeWindows(benchmark::State& state, std::vector<String> table) {
    if (!Screen().ok()) {
        state.SkipWithError("no Xvfb");
        return;
    }
    table.push_back(nullptr);
    static bool initialised = false;
    if (!initialised)
        XtToolkitInitialize();
    initialised = true;
    /* The display's resource database holds the table. The unit's pictures are made once per
       process on the first display, which stays open so that they stay valid. */
    static char name[] = "hvguilayoutbench";
    char* argv[] = {name, nullptr};
    XtAppContext app = XtCreateApplicationContext();
    XtAppSetFallbackResources(app, table.data());
    int argc = 1;
    Display* display =
        XtOpenDisplay(app, Screen().display().c_str(), name, "halvoren", nullptr, 0, &argc, argv);
    if (display == nullptr) {
        state.SkipWithError("can't open the display");
        return;
    }
    Widget top = XtAppCreateShell(name, "halvoren", applicationShellWidgetClass, display, nullptr, 0);
    XtVaSetValues(top, XmNwidth, 10, XmNheight, 10, XmNmappedWhenManaged, False, nullptr);
    XtRealizeWidget(top);
    for (auto _ : state) {
        Widget* w = create_ST_statusShell(top);
        XtRealizeWidget(w[0]);
        XSync(display, False);
        XtDestroyWidget(w[0]);
        LayoutFree(w);
        /* The destroy completes in the next dispatch. */
        while (XtAppPending(app))
            XtAppProcessEvent(app, XtIMAll);
    }
    state.counters["rows"] = static_cast<double>(table.size() - 1);
    static bool first = true;
    if (!first) {
        XtDestroyWidget(top);
        XtCloseDisplay(display);
    }
    first = false;
}

void BM_WindowWithCompleteTable(benchmark::State& state) {
    std::vector<String> table;
    for (int i = 0; gFallbackResources[i] != nullptr; i++)
        table.push_back(const_cast<String>(gFallbackResources[i]));
    MakeWindows(state, table);
}
BENCHMARK(BM_WindowWithCompleteTable)->Unit(benchmark::kMillisecond);

void BM_WindowWithItsOwnRows(benchmark::State& state) {
    static std::vector<std::string> rows = OwnRows();
    std::vector<String> table;
    for (std::string& row : rows)
        table.push_back(row.data());
    MakeWindows(state, table);
}
BENCHMARK(BM_WindowWithItsOwnRows)->Unit(benchmark::kMillisecond);

} // namespace
