// Log daemon benchmarks.
//
// StoreFourWriters: four writer processes on a running server (the real auditor and log
// daemon) each send 5000 records of 120 bytes to process 7 and then ping it; the time runs
// until every writer has its answer, which the daemon gives only after storing what came
// before. Next to it DdSameBytes: dd writing the same bytes in blocks of one record.
//
// FilteredRead100Pages: 100 full pages of the default size read through the log daemon's
// reader and filter (one record in eight of the class asked for), next to GrepCountTextDump:
// grep -c over the text dump of the same pages.
//
// GatherLogsTable100Pages: the same pages gathered as records of the report table "Logs" (every
// field filled), next to SequentialRead100Pages: every record read through the page reader.
//
// StoreForwardedToRsyslogd and StoreNotForwarded: StoreFourWriters again on a server whose
// "External Logging Minimum Warning level" forwards every record to a private rsyslogd (in a
// mount namespace of the benchmark's own), and one that forwards none. They need root and
// rsyslogd and are skipped otherwise.
//
// HV_LOGD_BENCH_RECORDS sets another number of records per writer (for a quick run).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/list.h"
#include "core/log.h"
#include "core/msgbase.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/sys.h"
#include "core/trace.h"
#include "hv/bytes.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "logdaemon/logdhandlers.h"
#include "logdaemon/logdpages.h"
#include "logdaemon/logdpurge.h"
#include "logdaemon/logdreptable.h"
#include "logread.h"
#include "private_syslog.h"
#include "reports/repfields.h"
#include "reports/repvalues.h"

namespace {

constexpr int kWriters = 4;
constexpr size_t kRecordSize = 120;
constexpr int kPages = 100;

int perWriter() {
    const char* n = getenv("HV_LOGD_BENCH_RECORDS");
    return n != nullptr && atoi(n) > 0 ? atoi(n) : 5000;
}

/* The writer role: records to process 7, then a ping that returns once they are stored. */
int writer() {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Log writer", PROC_TAG_END))
        return 90;
    LogSetClass("Bench");
    LogSetAddress(MsgLocalAddress());
    int n = perWriter();
    /* 120 bytes: the fixed fields, client and class, and a text of the rest. */
    std::string text(kRecordSize - 22 - strlen(SysLocalMachineName()), 'r');
    for (int i = 0; i < n; i++)
        LogMessage(100002, 32, nullptr, text.c_str());
    MsgAddressO* daemon = hvtest::LocalProcess(7);
    bool answered = hvtest::PingOnce(daemon, std::chrono::seconds(120));
    ObjRelease(&daemon);
    ProcCleanup(answered ? 0 : 1);
    return 1;
}

struct RoleHook {
    RoleHook() {
        if (hvtest::PlayedRole().name == "writer")
            _exit(writer());
    }
};
RoleHook gRoleHook;

/* ---- A record store of the benchmark's own, in-process ---- */

std::string record(int32_t t, const std::string& cls, int i) {
    const std::string client = "benchhost", message = "record " + std::to_string(i);
    size_t size = 12 + client.size() + 1 + cls.size() + 1 + message.size() + 1 + 2;
    std::string r(12, '\0');
    hv::PutLe16(&r[0], uint16_t(size));
    hv::PutLe32(&r[2], uint32_t(t));
    hv::PutLe32(&r[6], 4242);
    r[10] = 32;
    r[11] = 1;
    for (const std::string* f : {&client, &cls, &message}) {
        r.push_back(char(f->size() + 1));
        r += *f;
    }
    r.push_back(0);
    r.push_back(1);
    return r;
}

struct Pages {
    hvtest::TempHome home;
    std::string dump;
    long expected = 0;
    long total = 0;
    Pages() {
        home.write("config/configure.cfg",
                   "[Machine]\nName=benchhost\n[Directories]\nReports=" + home.file("reports") + "\n");
        home.write("reports/fields/logsfields",
                   hvtest::ReadFile(std::string(HV_SOURCE_DIR) + "/config/reports/fields/logsfields"));
        ContextInitialize();
        TraceSetLevelInternal(TRACE_ALWAYS);
        LogdRegisterTemplates();
        LogdPagesConfigure();
        LogdPagesStart();
        for (int i = 0; LogdCurrentPageNumber() < kPages; i++) {
            bool match = i % 8 == 0;
            expected += match;
            total++;
            std::string r = record(1700000000 + i / 100, match ? "Match" : "Other", i);
            LogdAppendRecord(reinterpret_cast<const uint8_t*>(r.data()), int32_t(r.size()));
        }
        LogdCloseCurrentPage();
        char* text = nullptr;
        DumpLogs("all.txt", LOGD_DUMP_TEXT, nullptr, &text);
        MemFree(&text);
        dump = home.file("logs/dumps/text/all.txt");
    }
};

Pages& pages() {
    static Pages p;
    return p;
}

void FilteredRead100Pages(benchmark::State& state) {
    Pages& p = pages();
    ObjStringO* match = ObjStringNew("Match");
    ListO* classes = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    ListAddLastItem(classes, match);
    ObjRelease(&match);
    LogdRequestEntriesO* request =
        LogBuildRequest(0, nullptr, 0, -1, -1, nullptr, -1, 0, classes, nullptr, 0, nullptr, 0);
    ObjRelease(&classes);
    long matched = 0, scanned = 0;
    LogdReaderT* reader = LogdReaderNew();
    for (auto _ : state) {
        matched = 0;
        ListO* list = nullptr;
        LogdListPages(&list, LogdLogDirectory());
        for (ListNodeO* n = list->first; n != nullptr; n = n->next) {
            if (!LogdOpenPageForReading(reader, ObjGetString(static_cast<LogdLogFileO*>(n->item)->path),
                                        LOGD_READ_ONLY))
                continue;
            LogdRecordT r{};
            while (LogdReadNextRecord(reader, &r) >= 0) {
                scanned++;
                matched += LogdFilterPasses(request->filter, &r);
            }
        }
        ObjRelease(&list);
    }
    LogdReaderFree(&reader);
    ObjRelease(&request);
    if (matched != p.expected)
        state.SkipWithError("wrong number of matches");
    state.counters["matched"] = double(matched);
    state.SetBytesProcessed(int64_t(state.iterations()) * kPages * LOGD_DEFAULT_PAGE_SIZE);
}
BENCHMARK(FilteredRead100Pages)->Unit(benchmark::kMillisecond)->UseRealTime();

void GrepCountTextDump(benchmark::State& state) {
    Pages& p = pages();
    long matched = 0;
    for (auto _ : state) {
        hvtest::RunResult r = hvtest::RunProgram("/bin/grep", {"-c", "\tMatch\t", p.dump});
        matched = atol(r.out.c_str());
    }
    if (matched != p.expected)
        state.SkipWithError("wrong number of matches");
    state.counters["matched"] = double(matched);
    struct stat st {};
    stat(p.dump.c_str(), &st);
    state.SetBytesProcessed(int64_t(state.iterations()) * st.st_size);
}
BENCHMARK(GrepCountTextDump)->Unit(benchmark::kMillisecond)->UseRealTime();

void GatherLogsTable100Pages(benchmark::State& state) {
    Pages& p = pages();
    RepDGParamsO* params = nullptr;
    ObjCreate(&params, RepDGParamsO, REP_DG_PARAMS_MAGIC, REP_DG_PARAMS_FORMAT, MemGetDefaultPoolId());
    if (params == nullptr || !RepLogsGiveFields(&params->fields)) {
        ObjRelease(&params);
        state.SkipWithError("no fields");
        return;
    }
    long gathered = 0;
    for (auto _ : state) {
        gathered = 0;
        void* context = nullptr;
        if (!RepLogsInit(&context, params))
            break;
        for (;;) {
            RepRecordO* record = RepMakeBlankRecord(params->fields, 0);
            int32_t given = RepLogsGiveRecord(record, context, params);
            ObjRelease(&record);
            if (given != 1)
                break;
            gathered++;
        }
        RepLogsExit(&context, params);
    }
    ObjRelease(&params);
    if (gathered < p.total)
        state.SkipWithError("records missing");
    state.SetItemsProcessed(int64_t(state.iterations()) * gathered);
}
BENCHMARK(GatherLogsTable100Pages)->Unit(benchmark::kMillisecond)->UseRealTime();

void SequentialRead100Pages(benchmark::State& state) {
    Pages& p = pages();
    long read = 0;
    LogdReaderT* reader = LogdReaderNew();
    for (auto _ : state) {
        read = 0;
        ListO* list = nullptr;
        LogdScanPages(&list, LogdLogDirectory(), 0);
        for (ListNodeO* n = list != nullptr ? list->first : nullptr; n != nullptr; n = n->next) {
            if (!LogdOpenPageForReading(reader, ObjGetString(static_cast<LogdLogFileO*>(n->item)->path),
                                        LOGD_READ_ONLY))
                continue;
            LogdRecordT r{};
            while (LogdReadNextRecord(reader, &r) >= 0)
                read++;
        }
        ObjRelease(&list);
    }
    LogdReaderFree(&reader);
    if (read < p.total)
        state.SkipWithError("records missing");
    state.SetItemsProcessed(int64_t(state.iterations()) * read);
}
BENCHMARK(SequentialRead100Pages)->Unit(benchmark::kMillisecond)->UseRealTime();

/* ---- The running server ---- */

struct Server {
    std::unique_ptr<hvtest::Machine> machine;
    bool ok = false;
    explicit Server(const std::string& logdaemonCfg = "") {
        hvtest::MachineOptions options;
        options.configureExtra = "[Details]\nServer=TRUE\n";
        options.programs = hvtest::LogDaemonPrograms();
        options.procmgr = hvtest::LogDaemonStartOfDay(1);
        machine = std::make_unique<hvtest::Machine>(options);
        hvtest::PrepareLogDaemonHome(machine->home.path());
        if (!logdaemonCfg.empty())
            machine->home.write("config/logdaemon.cfg", "[Logdaemon]\n" + logdaemonCfg);
        ok = machine->IpcReady() && machine->Start() &&
             hvtest::WaitFor([&] { return hvtest::LogDaemonReady(machine->home.path()); });
    }
};

/* storeWith - four writers to the server, each iteration until every record is stored */
void storeWith(benchmark::State& state, Server& server) {
    if (!server.ok) {
        state.SkipWithError("no server");
        return;
    }
    std::string self = hvtest::SelfPath(), home = server.machine->home.path();
    for (auto _ : state) {
        std::vector<int> pids;
        for (int w = 0; w < kWriters; w++)
            pids.push_back(hvtest::StartChild([&] {
                setenv("HVTEST_ROLE", "writer", 1);
                setenv("HVHOME", home.c_str(), 1);
                execl(self.c_str(), self.c_str(), static_cast<char*>(nullptr));
                return 127;
            }));
        for (int pid : pids)
            if (hvtest::WaitExit(pid, std::chrono::seconds(300)) != 0)
                state.SkipWithError("a writer failed");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWriters * perWriter());
    state.SetBytesProcessed(int64_t(state.iterations()) * kWriters * perWriter() * int64_t(kRecordSize));
}

void StoreFourWriters(benchmark::State& state) {
    static Server server;
    storeWith(state, server);
}
BENCHMARK(StoreFourWriters)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

/* The private rsyslogd, started once; machines made after it share its /dev/log. */
hvtest::PrivateSyslog* privateSyslog() {
    /* Made before the servers that use it, so it is stopped after them at exit. */
    static std::unique_ptr<hvtest::PrivateSyslog> syslog = [] {
        auto s = std::make_unique<hvtest::PrivateSyslog>();
        if (!hvtest::PrivateSyslog::Available() || !s->Start())
            s.reset();
        return s;
    }();
    return syslog.get();
}

void StoreForwardedToRsyslogd(benchmark::State& state) {
    if (privateSyslog() == nullptr) {
        state.SkipWithError("needs root and rsyslogd");
        return;
    }
    static Server server("External Logging Minimum Warning level=0\n");
    storeWith(state, server);
}
BENCHMARK(StoreForwardedToRsyslogd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void StoreNotForwarded(benchmark::State& state) {
    if (privateSyslog() == nullptr) {
        state.SkipWithError("needs root and rsyslogd");
        return;
    }
    static Server server("External Logging Minimum Warning level=127\n");
    storeWith(state, server);
    /* The last to use it: the servers' ends at exit wait for every child but rsyslogd. */
    privateSyslog()->Stop();
}
BENCHMARK(StoreNotForwarded)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void DdSameBytes(benchmark::State& state) {
    hvtest::TempHome scratch;
    std::string out = scratch.file("dd.out");
    for (auto _ : state) {
        hvtest::RunResult r =
            hvtest::RunProgram("/bin/dd", {"if=/dev/zero", "of=" + out, "bs=" + std::to_string(kRecordSize),
                                           "count=" + std::to_string(kWriters * perWriter()), "status=none"});
        if (r.status != 0)
            state.SkipWithError("dd failed");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWriters * perWriter());
    state.SetBytesProcessed(int64_t(state.iterations()) * kWriters * perWriter() * int64_t(kRecordSize));
}
BENCHMARK(DdSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
