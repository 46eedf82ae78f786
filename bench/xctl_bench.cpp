/* The X controls library's multi-column list filled with 4000 rows of 6 columns, next to a
   plain Motif XmList of the same texts (one string a row, columns joined by spaces), each
   added row by row and in one call, and each drawn, on an Xvfb of the benchmark's own. */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <Xm/Form.h>
#include <Xm/List.h>
#include <Xm/Xm.h>
#include <X11/Shell.h>

#include "xcontrols/xcontrols.h"
#include "xdisplay.h"

namespace {

constexpr int kRows = 4000;
constexpr int kColumns = 6;

struct Screen {
    hvtest::XServer server;
    XtAppContext app = nullptr;
    Widget top = nullptr;
    Widget form = nullptr;
    std::vector<std::vector<std::string>> texts;
    std::vector<std::string> joined;

    Screen() {
        if (!server.ok())
            return;
        int argc = 1;
        static char name[] = "xctlbench";
        char* argv[] = {name, nullptr};
        top = XtOpenApplication(&app, "XctlBench", nullptr, 0, &argc, argv, nullptr,
                                applicationShellWidgetClass, nullptr, 0);
        form =
            XtVaCreateManagedWidget("form", xmFormWidgetClass, top, XmNwidth, 800, XmNheight, 600, nullptr);
        for (int r = 0; r < kRows; r++) {
            std::vector<std::string> row = {"job" + std::to_string(r),
                                            "client" + std::to_string(r % 50),
                                            "Backup",
                                            "Completed",
                                            "2026-12-29 10:" + std::to_string(r % 60),
                                            "12345 KB"};
            std::string line;
            for (auto& t : row)
                line += (line.empty() ? "" : "  ") + t;
            texts.push_back(row);
            joined.push_back(line);
        }
        XtRealizeWidget(top);
    }

    /* Drain - lets the server draw what the list asked for */
    void Drain() {
        XSync(XtDisplay(top), False);
        while (XtAppPending(app))
            XtAppProcessEvent(app, XtIMAll);
        XSync(XtDisplay(top), False);
    }
};

Screen& Shared() {
    static Screen screen;
    return screen;
}

void BM_WizzyFill(benchmark::State& state) {
    Screen& s = Shared();
    if (s.top == nullptr) {
        state.SkipWithError("no X server");
        return;
    }
    const int32_t widths[kColumns] = {80, 120, 80, 90, 140, 80};
    const char* titles[kColumns] = {"Job", "Client", "Type", "State", "Start", "Size"};
    GuiWizzyT* wizzy = GuiCreateWizzyLines(s.form, kColumns, widths, titles, kRows);
    s.Drain();
    for (auto _ : state) {
        for (const auto& row : s.texts)
            GuiVaAddWizzyRow(wizzy, nullptr, 0, 0, row[0].c_str(), row[1].c_str(), row[2].c_str(),
                             row[3].c_str(), row[4].c_str(), row[5].c_str(), nullptr);
        s.Drain();
        state.PauseTiming();
        GuiEmptyWizzy(wizzy);
        s.Drain();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    XtDestroyWidget(XtParent(GuiWizzyListWidget(wizzy)));
}
BENCHMARK(BM_WizzyFill)->Unit(benchmark::kMillisecond);

/* PlainList - a scrolled XmList filled with the joined texts, row by row or in one call */
void PlainList(benchmark::State& state, bool oneCall) {
    Screen& s = Shared();
    if (s.top == nullptr) {
        state.SkipWithError("no X server");
        return;
    }
    Widget list = XmCreateScrolledList(s.form, const_cast<char*>("plainList"), nullptr, 0);
    XtManageChild(list);
    s.Drain();
    for (auto _ : state) {
        std::vector<XmString> strings;
        strings.reserve(kRows);
        for (const auto& line : s.joined)
            strings.push_back(XmStringCreateLocalized(const_cast<char*>(line.c_str())));
        if (oneCall) {
            XmListAddItemsUnselected(list, strings.data(), kRows, 0);
        } else {
            for (XmString item : strings)
                XmListAddItemUnselected(list, item, 0);
        }
        for (XmString item : strings)
            XmStringFree(item);
        s.Drain();
        state.PauseTiming();
        XmListDeleteAllItems(list);
        s.Drain();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    XtDestroyWidget(XtParent(list));
}

void BM_PlainXmListRowByRow(benchmark::State& state) {
    PlainList(state, false);
}
void BM_PlainXmListOneCall(benchmark::State& state) {
    PlainList(state, true);
}
BENCHMARK(BM_PlainXmListRowByRow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainXmListOneCall)->Unit(benchmark::kMillisecond);

} // namespace
