/* A plug-in screen of 500 edit boxes rendered by the X controls library into a form, next to
   500 bare XmTextField widgets created in a row column of the same form, each drawn and taken
   down again, on an Xvfb of the benchmark's own. */
#include <benchmark/benchmark.h>

#include <string>

#include <Xm/Form.h>
#include <Xm/RowColumn.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>
#include <X11/Shell.h>

#include "core/objbase.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "xcontrols/xcontrols.h"
#include "xdisplay.h"

namespace {

constexpr int kItems = 500;

struct Screen {
    hvtest::XServer server;
    XtAppContext app = nullptr;
    Widget top = nullptr;

    Screen() {
        if (!server.ok())
            return;
        int argc = 1;
        static char name[] = "plgscreenbench";
        char* argv[] = {name, nullptr};
        top = XtOpenApplication(&app, "PlgScreenBench", nullptr, 0, &argc, argv, nullptr,
                                applicationShellWidgetClass, nullptr, 0);
        XtVaSetValues(top, XmNwidth, 800, XmNheight, 600, nullptr);
        XtRealizeWidget(top);
    }

    void Drain() {
        XSync(XtDisplay(top), False);
        while (XtAppPending(app))
            XtAppProcessEvent(app, XtIMAll);
        XSync(XtDisplay(top), False);
    }

    Widget Form() {
        Widget form = XtVaCreateManagedWidget("form", xmFormWidgetClass, top, nullptr);
        Drain();
        return form;
    }
};

Screen& Shared() {
    static Screen screen;
    return screen;
}

void BM_PlgScreen500EditBoxes(benchmark::State& state) {
    Screen& s = Shared();
    if (s.top == nullptr) {
        state.SkipWithError("no X server");
        return;
    }
    PlgScreenO* screen = nullptr;
    PlgCreateScreen(&screen, PLG_SCREEN_DISPLAY);
    for (int i = 0; i < kItems; i++) {
        int32_t id = -1;
        PlgCreateEditBox(screen, &id, 0, 32, 20, 1, ("value " + std::to_string(i)).c_str());
    }
    for (auto _ : state) {
        state.PauseTiming();
        Widget form = s.Form();
        state.ResumeTiming();
        GuiCreatePlgScreen(form, screen, nullptr);
        s.Drain();
        state.PauseTiming();
        XtDestroyWidget(form);
        s.Drain();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
    ObjRelease(&screen);
}
BENCHMARK(BM_PlgScreen500EditBoxes)->Unit(benchmark::kMillisecond);

void BM_Bare500XmTextFields(benchmark::State& state) {
    Screen& s = Shared();
    if (s.top == nullptr) {
        state.SkipWithError("no X server");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        Widget form = s.Form();
        state.ResumeTiming();
        Widget column =
            XtVaCreateWidget("column", xmRowColumnWidgetClass, form, XmNorientation, XmVERTICAL, nullptr);
        for (int i = 0; i < kItems; i++) {
            Widget field = XtVaCreateManagedWidget("field", xmTextFieldWidgetClass, column, XmNcolumns, 20,
                                                   XmNmaxLength, 32, nullptr);
            XmTextFieldSetString(field, const_cast<char*>(("value " + std::to_string(i)).c_str()));
        }
        XtManageChild(column);
        s.Drain();
        state.PauseTiming();
        XtDestroyWidget(form);
        s.Drain();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_Bare500XmTextFields)->Unit(benchmark::kMillisecond);

} // namespace
