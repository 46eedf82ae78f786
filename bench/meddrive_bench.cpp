// Media assignment on a loaded drive through the real hvmedmgr: a standalone disk-file drive
// seeded in the device tree, served by the real hvdevmgr, its medium labelled by the first
// backup request (auto-label) before timing starts. Each iteration is one backup request
// (6201) of one session, timed until its allocation (6202); the drive is then freed by the
// transfer-complete path, as a plug-in ends a stream: the write connection taken, the
// channel accepted, an empty end-of-transfer block, the close, and the device manager's close
// awaited. Next to it, the same number of round trips (MSG_PING, MSG_PONG) through the real
// hvcmgr to the media manager itself and to another daemon of the machine (the auditor), the
// messaging floor under each request. The requests and pings come from a worker child that
// the machine adopts; the bench's own process stays outside, so the shutdown at its end
// returns.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "core/datachannel.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/objbase.h"
#include "core/msgwait.h"
#include "core/procbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "devmgrclient.h"
#include "endstream.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "mediamanager/medmedia.h"
#include "messages/msgmed.h"
#include "messages/msgtypes.h"
#include "tests/real/drivetree.h"

namespace {

using namespace std::chrono_literals;

constexpr int kRequests = 200;
constexpr uint32_t kJob = 4711;

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

/* stop - the set-up failed: the step, the ends of the managers' traces, and no figures */
[[noreturn]] void stop(const std::string& step, const std::string& home) {
    fprintf(stderr, "set-up failed: %s\n", step.c_str());
    for (const char* program : {"hvmedmgr", "hvdevmgr"}) {
        std::string trace = hvtest::TraceTextIn(home, program);
        fprintf(stderr, "--- %s\n%s\n", program,
                trace.substr(trace.size() > 6000 ? trace.size() - 6000 : 0).c_str());
        if (getenv("HV_BENCH_TRACES") != nullptr) /* a directory for the whole traces */
            hvtest::WriteFile(std::string(getenv("HV_BENCH_TRACES")) + "/" + program, trace);
    }
    _exit(1);
}

/* Client - this process's side of the machine, in a worker child adopted by it: the bench's
 * own process never joins, so the machine's shutdown, which waits for every process it
 * adopted, does not wait for the process that runs it. */
class Client {
public:
    Client() {
        medmgr_ = hvtest::LocalProcess(4);
        MsgCreateAddress(&self_, SysLocalMachineName(), MsgLocalAddress()->processId);
        UniqueCreateSessionId(&session_, kJob, 1, 1);
    }
    ~Client() {
        ObjRelease(&device_);
        ObjRelease(&self_);
        ObjRelease(&medmgr_);
    }

    /* request - one backup request of the session until its allocation; its time in ns, or -1 */
    int64_t request(std::chrono::seconds deadline) {
        MedMgrMediaRequestO* r = nullptr;
        ObjCreate(&r, MedMgrMediaRequestO, MEDMGR_MEDIA_REQUEST_MAGIC, MEDMGR_MEDIA_REQUEST_FORMAT,
                  MemGetDefaultPoolId());
        r->sessionId = session_;
        r->requestType = 1;
        r->requiredSize = 1048576;
        r->requestNumber = ++number_;
        ObjIncRefCount(self_);
        r->plugin = self_; /* this process is the plug-in: the device manager connects to the sender */
        ObjIncRefCount(self_);
        r->sender = self_;
        int64_t start = nowNs();
        bool ok = MsgSendObject(medmgr_, MMGR_MEDIA_REQUEST_MSG, r) == 1;
        ObjRelease(&r);
        MsgMessageO* answer = ok ? hvtest::AwaitMessage(MMGR_MEDIA_ALLOCATION_MSG, deadline) : nullptr;
        int64_t ns = nowNs() - start;
        auto* a = answer != nullptr && ObjCheckType(answer->body, MEDMGR_MEDIA_ALLOCATION_MAGIC)
                      ? static_cast<MedMgrMediaAllocationO*>(answer->body)
                      : nullptr;
        ok = a != nullptr && a->success == 1 && a->device != nullptr;
        if (ok) {
            ObjRelease(&device_);
            ObjIncRefCount(a->device);
            device_ = static_cast<MsgAddressO*>(a->device);
        }
        ObjRelease(&answer);
        return ok ? ns : -1;
    }

    /* release - the plug-in's end of an empty stream: connect, the end block, close, and the
     * device manager's close; the media manager frees the drive on the 2556 it gets */
    bool release() { return hvtest::EmptyStream(device_); }

    /* pings - kRequests round trips to the peer; their time in ns, or -1 */
    int64_t pings(int32_t peer) {
        MsgAddressO* to = hvtest::LocalProcess(peer);
        int answered = 0;
        int64_t start = nowNs();
        for (int i = 0; i < kRequests; ++i)
            answered += hvtest::PingOnce(to, 10s) ? 1 : 0;
        int64_t ns = nowNs() - start;
        ObjRelease(&to);
        return answered == kRequests ? ns : -1;
    }

private:
    MsgAddressO* medmgr_ = nullptr;
    MsgAddressO* self_ = nullptr;
    MsgAddressO* device_ = nullptr;
    UniqueT session_{};
    int32_t number_ = 0;
};

/* The worker's commands, one byte and a 32-bit argument each; every answer is 64 bits. */
enum : char { kFirst = 'l', kRequest = 'r', kRelease = 'f', kPings = 'p', kQuit = 'q' };

int serve(int commands, int answers) {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Media assignment bench", PROC_TAG_END))
        return 90;
    {
        Client client;
        for (;;) {
            char op = 0;
            int32_t arg = 0;
            if (read(commands, &op, 1) != 1 || op == kQuit || read(commands, &arg, sizeof arg) != sizeof arg)
                break;
            int64_t answer = op == kFirst     ? client.request(180s)
                             : op == kRequest ? client.request(30s)
                             : op == kRelease ? (client.release() ? 0 : -1)
                             : op == kPings   ? client.pings(arg)
                                              : -1;
            if (write(answers, &answer, sizeof answer) != sizeof answer)
                break;
        }
    }
    ProcCleanup(0);
    return 0;
}

class Setting {
public:
    Setting() {
        const std::string home = machine_.home.path(), drive = home + "/drive0";
        for (const std::string& dir : {home + "/db", home + "/tmp", drive})
            mkdir(dir.c_str(), 0755);
        /* sparse: each freed transfer closes a segment on it */
        if (!machine_.IpcReady() ||
            hvtest::RunProgram("/usr/bin/truncate", {"-s", "4G", drive + "/VOL001"}).status != 0)
            stop("the home", home);
        if (hvtest::WaitExit(hvtest::StartChild([drive] {
                                 return realdrive::seedTree([&] { realdrive::standaloneDrive(drive); });
                             }),
                             60s) != 0)
            stop("the device tree", home);
        if (!machine_.Start())
            stop("the start: " + machine_.TraceText(), home);
        int commands[2], answers[2];
        if (pipe(commands) != 0 || pipe(answers) != 0)
            stop("the worker's pipes", home);
        worker_ = hvtest::StartChild([commands, answers] {
            close(commands[1]);
            close(answers[0]);
            return serve(commands[0], answers[1]);
        });
        close(commands[0]);
        close(answers[1]);
        commands_ = commands[1];
        answers_ = answers[0];
        /* the routine scan finds the blank medium; the first request labels it */
        if (call(kFirst) < 0)
            stop("the first allocation", home);
        if (!release())
            stop("the first release", home);
    }
    ~Setting() {
        char quit = kQuit;
        if (write(commands_, &quit, 1) != 1)
            fprintf(stderr, "the worker is gone\n");
        close(commands_);
        close(answers_);
        hvtest::WaitExit(worker_, 30s);
        machine_.Shutdown();
    }

    /* request - one backup request of the session until its allocation; ns its time */
    bool request(int64_t* ns) { return (*ns = call(kRequest)) >= 0; }
    bool release() { return call(kRelease) == 0; }
    int64_t pings(int32_t peer) { return call(kPings, peer); }

private:
    int64_t call(char op, int32_t arg = 0) {
        int64_t answer = -1;
        if (write(commands_, &op, 1) != 1 || write(commands_, &arg, sizeof arg) != sizeof arg ||
            read(answers_, &answer, sizeof answer) != sizeof answer)
            return -1;
        return answer;
    }

    hvtest::Machine machine_{[] {
        hvtest::MachineOptions options;
        options.traceFiles = getenv("HV_BENCH_TRACES") != nullptr; /* as configured for use, unless asked */
        options.programs = hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) +
                           hvtest::ProgramStanza("Media Manager", hvtest::BuiltProgram("hvmedmgr")) +
                           hvtest::DevMgrProgramStanza() +
                           hvtest::ProgramStanza("Changer Manager", hvtest::BuiltProgram("hvchgmgr"));
        options.procmgr =
            hvtest::StartOfDayStanza("Auditor", 1, true) + hvtest::StartOfDayStanza("Media Manager", 2, true);
        return options;
    }()};
    int worker_ = -1;
    int commands_ = -1;
    int answers_ = -1;
};

Setting& setting() {
    static std::unique_ptr<Setting> s(new Setting);
    return *s;
}

void BM_LoadedMediaRequestToAllocation(benchmark::State& state) {
    Setting& s = setting();
    int64_t cycles = 0, start = nowNs();
    for (auto _ : state) {
        int64_t ns = 0;
        if (!s.request(&ns)) {
            state.SkipWithError("no allocation");
            break;
        }
        state.SetIterationTime(double(ns) / 1e9);
        if (!s.release()) {
            state.SkipWithError("the drive was not freed");
            break;
        }
        ++cycles;
    }
    /* request, allocation and the drive freed again, as a job sees one stream's media */
    state.counters["cycle ms"] = cycles > 0 ? double(nowNs() - start) / 1e6 / double(cycles) : 0.0;
    state.counters["requests/s"] = benchmark::Counter(double(cycles), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoadedMediaRequestToAllocation)
    ->UseManualTime()
    ->Iterations(kRequests)
    ->Unit(benchmark::kMicrosecond);

void BM_RoundTripThroughCmgr(benchmark::State& state) {
    Setting& s = setting();
    int64_t total = 0;
    for (auto _ : state) {
        int64_t ns = s.pings(int32_t(state.range(0)));
        if (ns <= 0) {
            state.SkipWithError("no answer");
            break;
        }
        state.SetIterationTime(double(ns) / 1e9);
        total += ns;
    }
    state.counters["us per round trip"] = double(total) / 1e3 / double(state.iterations() * kRequests);
    state.counters["round trips/s"] =
        benchmark::Counter(double(state.iterations()) * kRequests, benchmark::Counter::kIsRate);
}
/* each iteration is kRequests round trips to the media manager itself (process 4), the
 * reference, and to the auditor */
BENCHMARK(BM_RoundTripThroughCmgr)
    ->Arg(4)
    ->Arg(MSG_AUDITOR_PROCESS_ID)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

} // namespace
