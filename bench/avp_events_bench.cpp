// Raises per second through the real auditor of a machine with 0, 10 and 100 informed
// processes, next to plain message round trips through hvcmgr. One batch is 100 raises of one
// event (AudRaiseEventWithMsg, nobody tracking it) followed by one answered request, so a batch
// ends only when the auditor has sent every AUD_EVENT_RAISED_MSG of it; the informed processes
// are children that take their messages and do nothing else. The reference batch is 100
// AUD_HELLO_MSG to the same auditor and their 100 answers.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "auditor/audconnect.h"
#include "auditor/audevent.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/procbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"

namespace {

constexpr int kBatch = 100;
const char kName[] = "Backup finished";
const char kClass[] = "Jobs";
const char kText[] = "Job 1042 phase 1 finished with status 0";

hvtest::MachineOptions options() {
    hvtest::MachineOptions o;
    o.programs = hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp"));
    /* room in the process table for the hundred informed processes */
    o.procmgr =
        "[process table]\nshared memory size=2048000\n\n" + hvtest::StartOfDayStanza("Auditor", 1, true);
    return o;
}

/* informed - a child that, once its go file exists, informs on the event and takes what comes
 * until told to stop */
int informed(const std::string& go, const std::string& stop, const std::string& notes) {
    if (!hvtest::WaitFor([&] { return access(go.c_str(), F_OK) == 0 || access(stop.c_str(), F_OK) == 0; },
                         std::chrono::hours(1)) ||
        access(go.c_str(), F_OK) != 0)
        return 0;
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Informed", PROC_TAG_END) ||
        !AudConnect(SysLocalMachineName()) || AudInformOnEvent(kName, kClass) != 1)
        return 1;
    hvtest::AppendLine(notes, "informed");
    while (access(stop.c_str(), F_OK) != 0) {
        TimeTimeoutO* step = nullptr;
        TimeCreateAndSetTimeout(&step, 0, 200);
        MsgMessageO* message = nullptr;
        MsgWaitMessageWithTimeout(&message, nullptr, AUD_EVENT_RAISED_MSG, step);
        ObjRelease(&message);
        ObjRelease(&step);
    }
    ProcCleanup(0);
    return 0;
}

class Setting {
public:
    Setting() : machine_(options()) {
        mkdir(machine_.home.file("db").c_str(), 0755);
        stop_ = machine_.home.file("stop");
        notes_ = machine_.home.file("notes");
        if (!machine_.Start() ||
            !hvtest::WaitFor(
                [&] {
                    return hvtest::TraceTextIn(machine_.home.path(), "hvavp").find("Auditor started OK") !=
                           std::string::npos;
                },
                std::chrono::seconds(60)))
            abort();
        std::string stop = stop_, notes = notes_;
        /* The children are started before this process joins, so none inherits its connection. */
        for (int k = 0; k < 100; ++k) {
            std::string go = machine_.home.file("go-" + std::to_string(k));
            children_.push_back(hvtest::StartChild([go, stop, notes] { return informed(go, stop, notes); }));
        }
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Events bench", PROC_TAG_END) ||
            !AudConnect(SysLocalMachineName()) ||
            AudRegisterEventType(kName, 0, kClass, 0, "A backup finished", 0) != 1)
            abort();
    }
    ~Setting() {
        hvtest::WriteFile(stop_, "");
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (int pid : children_)
            hvtest::WaitExit(pid, std::max(std::chrono::milliseconds(1),
                                           std::chrono::duration_cast<std::chrono::milliseconds>(
                                               end - std::chrono::steady_clock::now())));
        MsgQuickExit(1);
        machine_.Shutdown();
    }

    /* informedBy - at least n informed processes */
    void informedBy(size_t n) {
        for (size_t k = 0; k < n; ++k)
            hvtest::WriteFile(machine_.home.file("go-" + std::to_string(k)), "");
        hvtest::WaitFor([&] { return hvtest::LinesStartingWith(notes_, "informed").size() >= n; },
                        std::chrono::seconds(120));
    }

    bool raises() {
        for (int k = 0; k < kBatch; ++k)
            if (AudRaiseEventWithMsg(kName, kClass, kText) != 1)
                return false;
        return AudInformOnEvent("Unused", kClass) == 6;
    }

    bool hellos() {
        for (int k = 0; k < kBatch; ++k)
            if (!MsgSendObject(MsgAuditorAddress(), AUD_HELLO_MSG, nullptr))
                return false;
        for (int k = 0; k < kBatch; ++k) {
            TimeTimeoutO* limit = nullptr;
            TimeCreateAndSetTimeout(&limit, 30, 0);
            MsgMessageO* answer = nullptr;
            bool got = MsgWaitMessageWithTimeout(&answer, nullptr, AUD_HELLO_MSG, limit) && answer != nullptr;
            ObjRelease(&answer);
            ObjRelease(&limit);
            if (!got)
                return false;
        }
        return true;
    }

private:
    hvtest::Machine machine_;
    std::string stop_, notes_;
    std::vector<int> children_;
};

Setting& setting() {
    static std::unique_ptr<Setting> s(new Setting);
    return *s;
}

void BM_HelloRoundTripsThroughHvcmgr(benchmark::State& state) {
    Setting& s = setting();
    for (auto _ : state)
        if (!s.hellos())
            state.SkipWithError("no answer");
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_RaisesWithInformedProcesses(benchmark::State& state) {
    Setting& s = setting();
    s.informedBy(size_t(state.range(0)));
    for (auto _ : state)
        if (!s.raises())
            state.SkipWithError("the auditor stopped answering");
    state.SetItemsProcessed(state.iterations() * kBatch);
}

} // namespace

BENCHMARK(BM_HelloRoundTripsThroughHvcmgr)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RaisesWithInformedProcesses)->Arg(0)->Arg(10)->Arg(100)->UseRealTime()->MinTime(2.0);
