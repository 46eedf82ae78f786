/* The log screen's list filled with 5,000 stored entries, on the GUI bench with the real
   auditor and log daemon: from Apply in the filter dialog until the list is live again (the
   GUI's trace tells of the log daemon's LOGD_GOING_LIVE_MSG), the entries coming in the log
   daemon's batches through the foreman and the GUI proxy; next to a bare log reader, a process of the server
   that sends the same request (the filter's defaults: Job Messages and up, every class, two days back)
   straight to the log daemon and reads its batches until it goes live: the ceiling of any screen.
   HV_GUILOGS_BENCH_ENTRIES sets another number of entries (for a quick run). */
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/objwrappers.h" /* before avptest.h, which uses it */
#include "avptest.h"
#include "core/list.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/procbase.h"
#include "core/msgwait.h"
#include "core/timeout.h"
#include "guibench.h"
#include "guibenchsteps.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"

namespace {

using namespace std::chrono_literals;

const char kPassword[] = "abcd";
const char kList[] = ".LG_logShell.form.form18.LG_tabForm.wizzy";
const char kFilterTool[] = ".LG_logShell.form.LG_toolbarFrame.form1.LG_toolFilterButton";
const char kApply[] = ".LG_logShell.LG_logFilterShell.filterDialog.form20.rowcol3.LG_applyBut";
const char* const kClasses[8] = {"System",  "Schedule", "Jobs",        "Media",
                                 "Devices", "Database", "Data Plugin", "GUI"};
constexpr int32_t kLogDaemon = 7; /* the log daemon's process id */

const bool gSeedAdmin = hvtest::SeedAdminAtStart("HVTEST_GUILOGSBENCH_SEED");

int Entries() {
    const char* n = getenv("HV_GUILOGS_BENCH_ENTRIES");
    return n != nullptr && atoi(n) > 0 ? atoi(n) : 5000;
}

/* InServer - work in a process of the bench's server; its exit status (0 also when the bench's
   machine, which adopts the processes of its server, collected it first) */
int InServer(const std::function<int()>& work) {
    static int runs = 0;
    const std::string title = "Log bench " + std::to_string(++runs);
    int pid = hvtest::StartChild([work, title] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, title.c_str(), PROC_TAG_END))
            return 90;
        LogSetAddress(MsgLocalAddress());
        const int result = work();
        ProcCleanup(0);
        return result;
    });
    return hvtest::WaitExit(pid, std::chrono::seconds(300));
}

/* BareRead - the filter's default request straight to the log daemon, its batches read until
   it goes live; the entries read and the seconds it took, written to the file once done; 0
   when they are there */
int BareRead(const std::string& out) {
    std::remove(out.c_str());
    const int status = InServer([out] {
        ListO* classes = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
        for (const char* name : kClasses) {
            ObjStringO* s = ObjStringNew(name);
            ListAddLastItem(classes, s);
            ObjRelease(&s);
        }
        const int32_t now = static_cast<int32_t>(time(nullptr));
        const auto start = std::chrono::steady_clock::now();
        LogdRequestEntriesO* request = LogBuildRequest(0, nullptr, -1, now - 172800, -1, nullptr, -1, 48,
                                                       classes, nullptr, 0, nullptr, 0);
        ObjRelease(&classes);
        MsgAddressO* to = hvtest::LocalProcess(kLogDaemon);
        MsgSendObject(to, LOGD_REQUEST_ENTRIES_MSG, request);
        ObjRelease(&to);
        ObjRelease(&request);
        int32_t types[] = {LOGD_LOG_MSG, LOGD_GOING_LIVE_MSG, LOGD_END_OF_REQUEST_MSG, -1};
        TimeTimeoutO* timeout = nullptr;
        TimeCreateAndSetTimeout(&timeout, 120, 0);
        long entries = 0;
        bool live = false;
        while (!live && !TimeTimeoutHasExpired(timeout)) {
            MsgMessageO* m = nullptr;
            MsgWaitMultipleMessagesWithTimeout(&m, nullptr, types, timeout);
            if (m == nullptr)
                continue;
            if (m->type == LOGD_LOG_MSG && ObjCheckType(m->body, LIST_MAGIC))
                entries += static_cast<ListO*>(m->body)->count;
            live = m->type != LOGD_LOG_MSG;
            ObjRelease(&m);
        }
        ObjRelease(&timeout);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!live)
            return 1;
        const std::string part = out + ".part";
        FILE* f = fopen(part.c_str(), "w");
        if (f == nullptr)
            return 2;
        fprintf(f, "%ld %.6f\n", entries, seconds);
        return fclose(f) == 0 && rename(part.c_str(), out.c_str()) == 0 ? 0 : 3;
    });
    if (status != 0)
        return status;
    return hvtest::WaitFor([&] { return std::filesystem::exists(out); }, 150s) ? 0 : 4;
}

struct Bench {
    std::unique_ptr<hvtest::GuiBench> bench;
    std::string error;
    long bareEntries = 0;
    double bareSeconds = 0; /* the bare reader's read of every entry */
};

size_t Count(const std::string& in, const std::string& text) {
    size_t n = 0;
    for (size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + 1))
        n++;
    return n;
}

/* Shared - the bench with the entries stored and a log screen open on them, made once */
Bench& Shared() {
    static Bench b = [] {
        Bench made;
        hvtest::GuiBenchOptions options;
        options.logDaemon = true;
        hvtest::SavedAdminLogon(options, kPassword);
        options.files["config/clientlist.txt"] = "testhost\n"; /* the filter's client toggles */
        made.bench = std::make_unique<hvtest::GuiBench>(options);
        hvtest::GuiBench& bench = *made.bench;
        const std::string home = bench.machine().home.path();
        if (!avptest::SeedHome(home, "HVTEST_GUILOGSBENCH_SEED", kPassword) || !bench.Start()) {
            made.error = "the bench did not start";
            return made;
        }
        const int entries = Entries();
        if (InServer([entries] {
                int failed = 0;
                for (int i = 0; i < entries; i++)
                    failed +=
                        LogMessage(100000 + i % 1000, 48, nullptr, "stored entry %d of the benchmark", i) == 1
                            ? 0
                            : 1;
                return failed == 0 ? 0 : 1;
            }) != 0) {
            made.error = "the entries were not logged";
            return made;
        }
        /* Stored once a bare reader reads them all. */
        const std::string out = home + "/bare.out";
        if (!hvtest::WaitFor(
                [&] {
                    return BareRead(out) == 0 &&
                           (std::ifstream(out) >> made.bareEntries >> made.bareSeconds) &&
                           made.bareEntries >= entries;
                },
                120s)) {
            made.error = "the log daemon did not give back the entries";
            return made;
        }
        const std::string label = ".form.MN_botForm.MN_logonNameFrame.MN_logonNameLabel";
        if (!hvtest::WaitFor([&] { return bench.Has(bench.Take(), label, "label=Logon : admin"); }, 60s) ||
            !hvtest::MainWindowUnbusied(bench, 60s)) {
            made.error = "no logon";
            return made;
        }
        /* A key that reaches the main window while the logon still holds it is dropped: again. */
        if (!hvtest::WaitFor(
                [&] {
                    hvtest::Xdo(bench,
                                {"key", "--window", hvtest::MainWindowId(bench, "Halvoren Logs"), "l"});
                    return hvtest::WaitFor(
                        [&] {
                            return Count(hvtest::TraceTextIn(home, "hvguidisplay"),
                                         "Got a LOGD_GOING_LIVE_MSG message") > 0;
                        },
                        20s);
                },
                90s)) {
            made.error = "no live log screen";
            return made;
        }
        auto applyShown = [&] {
            const std::vector<std::string> w = bench.Take()[kApply];
            return w.size() > 3 && w[3] == "viewable";
        };
        if (!hvtest::WaitFor(
                [&] { return hvtest::ClickWidget(bench, kFilterTool) && hvtest::WaitFor(applyShown, 5s); },
                30s)) {
            made.error = "no filter dialog";
            bench.x().Screenshot("guilogs-bench-no-filter");
            return made;
        }
        return made;
    }();
    return b;
}

/* The log screen: Apply, until its list is live again with every entry. */
void BM_LogScreenFillsUntilLive(benchmark::State& state) {
    Bench& b = Shared();
    if (!b.error.empty()) {
        state.SkipWithError(b.error.c_str());
        return;
    }
    hvtest::GuiBench& bench = *b.bench;
    const std::string home = bench.machine().home.path();
    for (auto _ : state) {
        const size_t before =
            Count(hvtest::TraceTextIn(home, "hvguidisplay"), "Got a LOGD_GOING_LIVE_MSG message");
        const auto start = std::chrono::steady_clock::now();
        if (!hvtest::ClickWidget(bench, kApply)) {
            state.SkipWithError("Apply could not be clicked");
            return;
        }
        while (Count(hvtest::TraceTextIn(home, "hvguidisplay"), "Got a LOGD_GOING_LIVE_MSG message") ==
               before) {
            if (std::chrono::steady_clock::now() - start > 120s) {
                state.SkipWithError("the list did not go live");
                return;
            }
            std::this_thread::sleep_for(2ms);
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    const std::string rows = hvtest::DumpField(bench.Take(), kList, "rows");
    state.counters["rows"] = rows.empty() ? -1 : std::stod(rows);
    state.counters["entries"] = Entries();
}
BENCHMARK(BM_LogScreenFillsUntilLive)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

/* The same request read by a bare process of the server: the ceiling. Its read of every
   entry is the one made while the bench was set up: a second bare reader in the same run is
   never answered on this bench (not yet understood), so it is measured once. */
void BM_BareLogReaderUntilLive(benchmark::State& state) {
    Bench& b = Shared();
    if (!b.error.empty()) {
        state.SkipWithError(b.error.c_str());
        return;
    }
    for (auto _ : state)
        state.SetIterationTime(b.bareSeconds);
    state.counters["entries"] = static_cast<double>(b.bareEntries);
}
BENCHMARK(BM_BareLogReaderUntilLive)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
