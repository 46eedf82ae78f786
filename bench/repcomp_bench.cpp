// The report component editor's field selection panel for a class of 1,000, 10,000 and 100,000
// fields: handed its context (the format naming every tenth of them) and switched simple,
// advanced, simple, on an Xvfb of the bench's own, next to deserialising the class fields reply
// that brings those fields. A list control holds at most 4,000 rows, so beyond that the rows
// shown stay the same and only the lists behind them grow.
#include <benchmark/benchmark.h>

#include <stdio.h>

#include <string>
#include <vector>

#include <X11/Shell.h>
#include <Xm/Form.h>
#include <Xm/Xm.h>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/strbase.h"
#include "guirepfields.h"
#include "guirepkit.h"
#include "messages/msgrepp.h"
#include "reports/repfields.h"
#include "xcontrols/xcontrols.h"
#include "xdisplay.h"
#include "xscreen.h"

namespace {

/* the class sizes measured, and one field in ten named by the format */
constexpr int kUsedEvery = 10;

struct Init {
    Init() { ContextInitialize(); }
} gInit;

char* Text(const std::string& s) {
    return StrDuplicateIntoPool(s.c_str(), MemGetDefaultPoolId());
}

/* Fields - a class of count fields, "field000000" ... */
ListO* Fields(int count) {
    ListO* list = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
    char name[32];
    for (int i = 0; i < count; ++i) {
        RepFieldO* f = nullptr;
        ObjCreate(&f, RepFieldO, REP_FIELD_MAGIC, REP_FIELD_FORMAT, MemGetDefaultPoolId());
        snprintf(name, sizeof name, "field%06d", i);
        f->name = Text(name);
        f->niceName = Text(std::string("Field ") + name);
        f->description = Text(std::string("The field called ") + name);
        f->characters = 10;
        f->nameLength = static_cast<int32_t>(std::string(name).size());
        ListAddLastItem(list, f);
        ObjRelease(&f);
    }
    return list;
}

/* Format - the simple view's format of every tenth field, as HTML writes a record */
std::string Format(int count) {
    std::string out = "<tr>";
    char name[32];
    for (int i = 0; i < count; i += kUsedEvery) {
        snprintf(name, sizeof name, "field%06d", i);
        out += std::string("<td>%") + name + "</td>";
    }
    return out + "</tr>%\\n";
}

/* Screen - the shell the benchmark's panels are built on */
struct Screen : hvbench::XScreen {
    Screen() : XScreen("repcompbench", "RepCompBench", GuiInitWizzyLines) {}
};

Screen& Shared() {
    static Screen screen;
    return screen;
}

void BM_FieldPanelFillAndSwitch(benchmark::State& state) {
    Screen& s = Shared();
    if (s.top == nullptr) {
        state.SkipWithError("no X server");
        return;
    }
    const int count = static_cast<int>(state.range(0));
    ListO* fields = Fields(count);
    const std::string format = Format(count);
    Widget shell = s.top;
    int32_t busy = 0;
    GuiFieldSelectPanel* panel =
        GuiFieldSelectCreate(s.form, "<td>", "</td>", "<tr>", "</tr>%\\n", &shell, &busy);
    if (panel == nullptr) {
        state.SkipWithError("no panel");
        return;
    }
    GuiReportFieldSelectContextO* context = nullptr;
    ObjCreate(&context, GuiReportFieldSelectContextO, GUI_REPORT_FIELD_SELECT_CONTEXT_MAGIC,
              GUI_REPORT_FIELD_SELECT_CONTEXT_FORMAT, MemGetDefaultPoolId());
    rk::Hold(&context->fields, fields);
    context->detect = 1;
    context->format = Text(format);
    int32_t selected = 0;
    for (auto _ : state) {
        GuiFieldSelectSetContext(panel, context, 0);
        char* generated = GuiFieldSelectGetFormat(panel);
        GuiFieldSelectSetView(panel, 1, generated);
        MemFree(&generated);
        generated = GuiFieldSelectGetFormat(panel);
        GuiFieldSelectSetView(panel, 0, generated);
        MemFree(&generated);
        s.Drain();
        selected = GuiFieldSelectCount(panel);
    }
    state.counters["selected"] = selected;
    state.counters["fields"] = count;
    GuiFieldSelectDestroy(&panel);
    s.Drain();
    ObjRelease(&context);
    ObjRelease(&fields);
}
BENCHMARK(BM_FieldPanelFillAndSwitch)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_DeserialiseClassFieldsReply(benchmark::State& state) {
    ReppIdListReplyO* reply = nullptr;
    ObjCreate(&reply, ReppIdListReplyO, REPP_GET_CLASS_FIELDS_REPLY_MAGIC, REPP_GET_CLASS_FIELDS_REPLY_FORMAT,
              MemGetDefaultPoolId());
    reply->success = 1;
    reply->result = Fields(static_cast<int>(state.range(0)));
    int32_t size = ObjSerializedSize(reply);
    std::vector<unsigned char> buffer(static_cast<size_t>(size));
    ObjSerializeToMemorySized(reply, buffer.data(), size);
    for (auto _ : state) {
        void* copy = nullptr;
        ObjReconstructFromMemorySized(&copy, buffer.data(), size);
        benchmark::DoNotOptimize(copy);
        ObjRelease(&copy);
    }
    state.counters["bytes"] = size;
    ObjRelease(&reply);
}
BENCHMARK(BM_DeserialiseClassFieldsReply)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
