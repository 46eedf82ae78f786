// The browse session's listing of every produced report (action 37): 10,000 stored reports in
// ten days, each control directory read under its day's shared lock and each name decoded with
// its template's nice name into a produced report node, next to `find reports/produced -type f
// | wc -l` over the same tree and to decoding the same names alone (RepDecodeProducedFileName).
//
// The argument multiplies the number of days (10, 100 and 1,000 days of 1,000 reports each), so
// that the growth of all three can be read off one run; each scale's benchmarks run one after the
// other on the same store, filled anew.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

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

constexpr int kDaysPerScale = 10;
constexpr int kPerDay = 1000;

struct Store {
    hvtest::TempHome home;
    std::vector<std::string> names;
    int days = 0;
    Store() {
        ContextInitialize();
        home.write("config/configure.cfg", "[Directories]\nReports=" + home.file("reports") + "\n");
        home.write("reports/classes/backups", "%NICENAME = \"Backups\"\nselect x\n");
        home.write("reports/templates/Lab", "%NICENAME \"Lab report\"\n%CLASS \"Backups\"\n%OUTPUTTYPE 0\n");
        PathInitialize();
    }
    /* fill - the produced reports of that many days from 1 December 2023, and no others */
    void fill(int wanted) {
        if (wanted == days)
            return;
        const std::string wipe = "rm -rf '" + home.file("reports/produced") + "'";
        if (system(wipe.c_str()) != 0)
            return;
        names.clear();
        for (int d = 0; d < wanted; d++) {
            char day[16];
            const time_t noon = time_t(1701432000) + time_t(d) * 86400; /* 2023-12-01 12:00 UTC */
            struct tm parts;
            gmtime_r(&noon, &parts);
            strftime(day, sizeof day, "%Y%m%d", &parts);
            for (int i = 0; i < kPerDay; i++) {
                char name[64];
                snprintf(name, sizeof name, "Lab%%%s%02d%02d%02d%%000%%backups", day, i / 3600, i / 60 % 60,
                         i % 60);
                home.write(std::string("reports/produced/") + day + "/control/" + name, "c");
                names.push_back(name);
            }
            home.write(std::string("reports/produced/") + day + "/records/.keep", "");
        }
        days = wanted;
    }
};

/* store - the store holding the days of the scale */
Store& store(int scale) {
    static Store* s = new Store();
    s->fill(kDaysPerScale * scale);
    return *s;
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
    Store& s = store(int(state.range(0)));
    MsgMessageO* message = actionMessage();
    for (auto _ : state)
        RepPListProducedReports(message, nullptr, 1);
    ObjRelease(&message);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(s.names.size()));
}

/* The reference: the same files counted by find and wc. */
void BM_FindProducedFiles(benchmark::State& state) {
    Store& s = store(int(state.range(0)));
    const std::string command = "find " + s.home.file("reports/produced") + " -type f | wc -l >/dev/null";
    for (auto _ : state)
        if (system(command.c_str()) != 0)
            state.SkipWithError("find failed");
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(s.names.size()));
}

/* The reference: the names decoded alone, no directory read and no template or node. */
void BM_DecodeNamesAlone(benchmark::State& state) {
    Store& s = store(int(state.range(0)));
    const std::string reports = s.home.file("reports");
    for (auto _ : state) {
        for (const std::string& name : s.names) {
            RepProducedReportInfoO* info = nullptr;
            if (RepDecodeProducedFileName(&info, name.c_str(), reports.c_str()) != 1)
                state.SkipWithError("decode failed");
            ObjRelease(&info);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(s.names.size()));
}

const bool registered = [] {
    for (int scale : {1, 10, 100}) {
        benchmark::RegisterBenchmark("BM_ListAllProducedReports", BM_ListAllProducedReports)
            ->Unit(benchmark::kMillisecond)
            ->Arg(scale);
        benchmark::RegisterBenchmark("BM_FindProducedFiles", BM_FindProducedFiles)
            ->Unit(benchmark::kMillisecond)
            ->Arg(scale);
        benchmark::RegisterBenchmark("BM_DecodeNamesAlone", BM_DecodeNamesAlone)
            ->Unit(benchmark::kMillisecond)
            ->Arg(scale);
    }
    return true;
}();

} // namespace
