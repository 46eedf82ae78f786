// The browse session's listing of every produced report (action 37): 10,000 stored reports in
// ten days, each control directory read under its day's shared lock and each name decoded with
// its template's nice name into a produced report node, next to `find reports/produced -type f
// | wc -l` over the same tree and to decoding the same names alone (RepDecodeProducedFileName).
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "core/context.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/path.h"
#include "hvtest.h"
#include "messages/msgrepp.h"
#include "messages/msgtypes.h"
#include "plugin/plgpath.h"
#include "reppproduced.h"
#include "reports/repproduced.h"

namespace {

constexpr int kDays = 10;
constexpr int kPerDay = 1000;

struct Store {
    hvtest::TempHome home;
    std::vector<std::string> names;
    Store() {
        ContextInitialize();
        home.write("config/configure.cfg", "[Directories]\nReports=" + home.file("reports") + "\n");
        home.write("reports/classes/backups", "%NICENAME = \"Backups\"\nselect x\n");
        home.write("reports/templates/Lab", "%NICENAME \"Lab report\"\n%CLASS \"Backups\"\n%OUTPUTTYPE 0\n");
        PathInitialize();
        for (int d = 0; d < kDays; d++) {
            char day[16];
            snprintf(day, sizeof day, "202312%02d", d + 1);
            for (int i = 0; i < kPerDay; i++) {
                char name[64];
                snprintf(name, sizeof name, "Lab%%%s%02d%02d%02d%%000%%backups", day, i / 3600, i / 60 % 60,
                         i % 60);
                home.write(std::string("reports/produced/") + day + "/control/" + name, "c");
                names.push_back(name);
            }
            home.write(std::string("reports/produced/") + day + "/records/.keep", "");
        }
    }
};

Store& store() {
    static Store s;
    return s;
}

/* the action message as the session receives it; its reply goes nowhere */
MsgMessageO* actionMessage() {
    ReppDoActionO* action = nullptr;
    ObjCreate(&action, ReppDoActionO, PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT, MemGetDefaultPoolId());
    action->action = 37;
    MsgMessageO* message = nullptr;
    ObjCreate(&message, MsgMessageO, MSG_MESSAGE_MAGIC, MSG_MESSAGE_FORMAT, MemGetDefaultPoolId());
    message->type = PLUGIN_DO_ACTION_MSG;
    message->body = action;
    return message;
}

void BM_ListAllProducedReports(benchmark::State& state) {
    store();
    MsgMessageO* message = actionMessage();
    for (auto _ : state)
        RepPListProducedReports(message, nullptr, 1);
    ObjRelease(&message);
    state.SetItemsProcessed(int64_t(state.iterations()) * kDays * kPerDay);
}
BENCHMARK(BM_ListAllProducedReports)->Unit(benchmark::kMillisecond);

/* The reference: the same files counted by find and wc. */
void BM_FindProducedFiles(benchmark::State& state) {
    Store& s = store();
    const std::string command = "find " + s.home.file("reports/produced") + " -type f | wc -l >/dev/null";
    for (auto _ : state)
        if (system(command.c_str()) != 0)
            state.SkipWithError("find failed");
    state.SetItemsProcessed(int64_t(state.iterations()) * kDays * kPerDay);
}
BENCHMARK(BM_FindProducedFiles)->Unit(benchmark::kMillisecond);

/* The reference: the names decoded alone, no directory read and no template or node. */
void BM_DecodeNamesAlone(benchmark::State& state) {
    Store& s = store();
    const std::string reports = s.home.file("reports");
    for (auto _ : state) {
        for (const std::string& name : s.names) {
            RepProducedReportInfoO* info = nullptr;
            if (RepDecodeProducedFileName(&info, name.c_str(), reports.c_str()) != 1)
                state.SkipWithError("decode failed");
            ObjRelease(&info);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kDays * kPerDay);
}
BENCHMARK(BM_DecodeNamesAlone)->Unit(benchmark::kMillisecond);

} // namespace
