/* One tick of the X configurator's timers (the service poll and the software list refresh)
   over a register of 200 installed packages, on an Xvfb of the benchmark's own: the steady tick
   (count unchanged, the list kept) and the tick that rebuilds the list, next to cat of the
   installed-software register file. */
#include <benchmark/benchmark.h>

#include <string>

#include <Xm/Form.h>
#include <Xm/Xm.h>
#include <X11/Shell.h>

#include "core/context.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "hvpacker.h"
#include "hvtest.h"
#include "plugin/plginstall.h"
#include "plugin/plgremove.h"
#include "xcfgtick.h"
#include "xdisplay.h"

namespace {

constexpr int kPackages = 200;

struct Bench {
    hvtest::TempHome home;
    hvtest::XServer server;
    XtAppContext app = nullptr;
    Widget top = nullptr;
    GuiWizzyT* list = nullptr;
    std::string registerPath;

    Bench() {
        home.write("config/configure.cfg", "[Machine]\nName=benchhost\n\n[Details]\nServer=false\n\n");
        home.write("config/version.cfg", "[Details]\nHVVersion=7010\n\n");
        home.write("config/programs.cfg", "");
        home.write("etc/.keep", "");
        if (!server.ok() || !ContextInitialize())
            return;
        for (int i = 0; i < kPackages; i++) {
            hvpack::Package package;
            package.name = "Bench Package " + std::to_string(i);
            package.identifier = "BP" + std::to_string(i);
            package.flag = i % 2;
            package.files = {{"doc/bp" + std::to_string(i), "bytes\n"}};
            DistributionModuleExO* module = nullptr;
            char* error = nullptr;
            int32_t restart = 0;
            if (!hvpack::BuildEx(package, &module) || PlgAddModule(module, &error, &restart) != 1)
                return;
            MemFree(&error);
            ObjRelease(&module);
        }
        char* path = PlgInstallRegisterPath();
        registerPath = path != nullptr ? path : "";
        MemFree(&path);
        int argc = 1;
        static char name[] = "xconfigbench";
        char* argv[] = {name, nullptr};
        top = XtOpenApplication(&app, "XConfigBench", nullptr, 0, &argc, argv, nullptr,
                                applicationShellWidgetClass, nullptr, 0);
        Widget holder = XtVaCreateManagedWidget("wizzyHolder", xmFormWidgetClass, top, XmNwidth, 800,
                                                XmNheight, 400, nullptr);
        GuiInitWizzyLines(top);
        list = XConfigCreateSoftwareList(holder);
        XtRealizeWidget(top);
        Drain();
    }

    void Drain() {
        XSync(XtDisplay(top), False);
        while (XtAppPending(app))
            XtAppProcessEvent(app, XtIMAll);
        XSync(XtDisplay(top), False);
    }
};

Bench& Shared() {
    static Bench bench;
    return bench;
}

/* BM_TickSteady - the tick of every half second while nothing changes */
void BM_TickSteady(benchmark::State& state) {
    Bench& b = Shared();
    if (b.list == nullptr) {
        state.SkipWithError("no X server or no register");
        return;
    }
    int32_t shownState = 99;
    long shownCount = 0;
    XConfigRefreshSoftware(b.list, &shownCount);
    b.Drain();
    for (auto _ : state) {
        const char* text = nullptr;
        XConfigPollService(&shownState, &text);
        XConfigRefreshSoftware(b.list, &shownCount);
        b.Drain();
    }
    state.counters["rows"] = double(GuiWizzyRowCount(b.list));
}
BENCHMARK(BM_TickSteady)->Unit(benchmark::kMillisecond);

/* BM_TickRebuild - the tick after the count changed: the list emptied and filled again */
void BM_TickRebuild(benchmark::State& state) {
    Bench& b = Shared();
    if (b.list == nullptr) {
        state.SkipWithError("no X server or no register");
        return;
    }
    for (auto _ : state) {
        int32_t shownState = 99;
        long shownCount = 0;
        const char* text = nullptr;
        XConfigPollService(&shownState, &text);
        XConfigRefreshSoftware(b.list, &shownCount);
        b.Drain();
    }
    state.counters["rows"] = double(GuiWizzyRowCount(b.list));
}
BENCHMARK(BM_TickRebuild)->Unit(benchmark::kMillisecond);

/* BM_CatRegister - the reference: cat of the register file the tick reads */
void BM_CatRegister(benchmark::State& state) {
    Bench& b = Shared();
    if (b.registerPath.empty()) {
        state.SkipWithError("no register");
        return;
    }
    for (auto _ : state) {
        hvtest::RunResult r = hvtest::RunProgram("/bin/cat", {b.registerPath});
        benchmark::DoNotOptimize(r.out);
    }
    state.counters["bytes"] = double(hvtest::ReadFile(b.registerPath).size());
}
BENCHMARK(BM_CatRegister)->Unit(benchmark::kMillisecond);

} // namespace
