// Command-line proxy benchmarks.
//
// ReadThroughCmdRelay: a tool on a running server (the real auditor, log daemon and cmdrelay)
// opens a log-daemon session and reads 10,000 stored records of one class through it, from the
// request to the end of the answer. Next to it DirectRead: the same request straight to the
// log daemon (process 7), and SerializeReconstruct: ObjSerialize plus ObjReconstruct of the
// same answer messages in this process, the work a relay adds to each message at least once.
//
// The tool measures its own read and hands the time over in a file, so the session's set-up
// and the process start stay out of the figure.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/clisession.h"
#include "core/msgchannel.h"
#include "core/context.h"
#include "core/list.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "manualtime.h"
#include "logread.h"
#include "messages/msgcli.h"
#include "messages/msgtypes.h"

namespace {

constexpr int kRecords = 10000;

void requestClass(MsgAddressO* to) {
    ListO* classes = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    ObjStringO* name = ObjStringNew("Bench");
    ListAddLastItem(classes, name);
    ObjRelease(&name);
    LogdRequestEntriesO* r = LogBuildRequest(0, nullptr, 0, -1, int32_t(time(nullptr)) + 3600, nullptr, -1, 0,
                                             classes, nullptr, 0, nullptr, 0);
    ObjRelease(&classes);
    MsgSendObject(to, LOGD_REQUEST_ENTRIES_MSG, r);
    ObjRelease(&r);
}

/* readAll - the answers until the end of the request: the records counted, the serialised
 * bodies kept when asked */
int readAll(MsgAddressO* from, std::string* bodies) {
    int records = 0;
    const int32_t types[] = {LOGD_LOG_MSG, LOGD_END_OF_REQUEST_MSG, -1};
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 120, 0);
    for (;;) {
        MsgMessageO* m = nullptr;
        if (MsgWaitMultipleMessagesWithTimeout(&m, from, types, limit) != 1 || m == nullptr)
            break;
        bool end = m->type == LOGD_END_OF_REQUEST_MSG;
        auto* list = static_cast<ListO*>(m->body);
        if (!end && ObjCheckType(list, LIST_MAGIC)) {
            for (ListNodeO* n = list->first; n != nullptr; n = n->next)
                ++records;
            if (bodies != nullptr) {
                int32_t size = ObjSerializedSize(list);
                std::string bytes(size_t(size), '\0');
                ObjSerializeToMemorySized(list, bytes.data(), size);
                bodies->append(reinterpret_cast<const char*>(&size), sizeof size);
                bodies->append(bytes);
            }
        }
        ObjRelease(&m);
        if (end)
            break;
    }
    ObjRelease(&limit);
    return records;
}

struct Server {
    std::unique_ptr<hvtest::Machine> machine;
    std::string dir;
    bool ok = false;
    Server() {
        hvtest::MachineOptions options;
        options.programs = hvtest::LogDaemonPrograms() +
                           hvtest::ProgramStanza("Cli Proxy", hvtest::BuiltProgram("cmdrelay"));
        options.procmgr = hvtest::LogDaemonStartOfDay(1);
        machine = std::make_unique<hvtest::Machine>(options);
        hvtest::PrepareLogDaemonHome(machine->home.path());
        dir = machine->home.path();
        if (!machine->Start() ||
            !hvtest::WaitFor([&] { return hvtest::LogDaemonReady(dir); }, std::chrono::seconds(60)))
            return;
        /* The records, written once; stored when a direct read sees them all. */
        ok = run([](const std::string& out) {
                 LogSetAddress(MsgLocalAddress());
                 LogSetClass("Bench");
                 for (int i = 0; i < kRecords; i++)
                     LogMessage(100002, 32, nullptr, "benchmark record %d of the relay's read", i);
                 MsgAddressO* daemon = hvtest::LocalProcess(MSG_LOGDAEMON_PROCESS_ID);
                 int seen = 0;
                 std::string bodies;
                 hvtest::WaitFor(
                     [&] {
                         bodies.clear();
                         requestClass(daemon);
                         seen = readAll(daemon, &bodies);
                         return seen == kRecords;
                     },
                     std::chrono::seconds(60));
                 ObjRelease(&daemon);
                 hvtest::WriteFile(out, bodies);
                 return seen == kRecords ? 0 : 1;
             }) == 0;
        if (!ok)
            fprintf(stderr, "the records were not stored\n");
    }
    /* run - the work in a tool of the machine, with a file for its result; its status */
    int run(const std::function<int(const std::string&)>& work) const {
        const std::string out = dir + "/result";
        int pid = hvtest::StartChild([work, out] {
            if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Bench tool", PROC_TAG_END))
                return 90;
            /* _exit, not exit: a fork of this process must not run the exit handlers that
             * shut the benchmark's server down */
            _exit(work(out));
            return 0;
        });
        return hvtest::WaitExit(pid, std::chrono::seconds(300));
    }
    /* timedRead - seconds the read took in a tool, or a negative number */
    double timedRead(bool throughRelay) const {
        const std::string out = dir + "/seconds";
        int status = run([throughRelay, out](const std::string&) {
            MsgAddressO* from = nullptr;
            if (throughRelay) {
                setenv(CLI_ACCOUNT_VARIABLE, "admin", 1);
                unsetenv(CLI_PASSWORD_VARIABLE);
                if (CliInitSession(&from, nullptr, SysLocalMachineName(), eCliSessionLogDaemon) != 1)
                    return 1;
            } else {
                from = hvtest::LocalProcess(MSG_LOGDAEMON_PROCESS_ID);
            }
            auto start = std::chrono::steady_clock::now();
            requestClass(from);
            int records = readAll(from, nullptr);
            std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            hvtest::WriteFile(out, std::to_string(took.count()));
            if (throughRelay)
                MsgChannelClose(&from);
            else
                ObjRelease(&from);
            if (records != kRecords)
                fprintf(stderr, "read %d records of %d\n", records, kRecords);
            return records == kRecords ? 0 : 2;
        });
        if (status != 0)
            fprintf(stderr, "the tool ended with %d\n", status);
        return status == 0 ? atof(hvtest::ReadFile(out).c_str()) : -1;
    }
};

Server& server() {
    static Server s;
    return s;
}

void timed(benchmark::State& state, bool throughRelay) {
    Server& s = server();
    if (ManualTimed(state, s.ok, "the server did not start or store the records", "the read failed",
                    [&] { return s.timedRead(throughRelay); }))
        state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
}

void ReadThroughCmdRelay(benchmark::State& state) {
    timed(state, true);
}

void DirectRead(benchmark::State& state) {
    timed(state, false);
}

void SerializeReconstruct(benchmark::State& state) {
    Server& s = server();
    std::string bodies = s.ok ? hvtest::ReadFile(s.dir + "/result") : "";
    if (bodies.empty()) {
        state.SkipWithError("no answer messages kept");
        return;
    }
    ContextInitialize();
    std::vector<void*> objects;
    for (size_t at = 0; at + sizeof(int32_t) <= bodies.size();) {
        int32_t size = 0;
        memcpy(&size, bodies.data() + at, sizeof size);
        at += sizeof size;
        void* object = nullptr;
        ObjReconstructFromMemorySized(&object, bodies.data() + at, size);
        at += size_t(size);
        objects.push_back(object);
    }
    std::string buffer;
    for (auto _ : state) {
        for (void* object : objects) {
            int32_t size = ObjSerializedSize(object);
            buffer.resize(size_t(size));
            ObjSerializeToMemorySized(object, buffer.data(), size);
            void* copy = nullptr;
            ObjReconstructFromMemorySized(&copy, buffer.data(), size);
            ObjRelease(&copy);
        }
    }
    for (void* object : objects)
        ObjRelease(&object);
    state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
}

BENCHMARK(ReadThroughCmdRelay)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(DirectRead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(SerializeReconstruct)->Unit(benchmark::kMillisecond);

} // namespace
