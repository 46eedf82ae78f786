// Raises per second from a client to the auditor of its machine (the real hvavp, process 8,
// with nothing registered for the event) through AudRaiseEventWithMsg, next to
// MsgSendObject of the same AUD_RAISE_EVENT_REQUEST body to the same process: the floor
// under the library's own work (building the request and its attached message). After
// each run a request that the auditor answers drains what is still queued, outside the
// timing.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "auditor/audconnect.h"
#include "auditor/audevent.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/objkinds.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"

namespace {

const char kName[] = "Backup finished";
const char kClass[] = "Jobs";
const char kText[] = "Job 1042 phase 1 finished with status 0";

hvtest::MachineOptions options() {
    hvtest::MachineOptions o;
    o.programs = hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp"));
    o.procmgr = hvtest::StartOfDayStanza("Auditor", 1, true);
    return o;
}

class Setting {
public:
    Setting() : machine_(options()) {
        mkdir(machine_.home.file("db").c_str(), 0755);
        if (!machine_.Start() ||
            !hvtest::WaitFor(
                [&] {
                    return hvtest::TraceTextIn(machine_.home.path(), "hvavp").find("Auditor started OK") !=
                           std::string::npos;
                },
                std::chrono::seconds(60)) ||
            !ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Auditor bench", PROC_TAG_END) ||
            !AudConnect(MsgGetMachineName(MsgLocalAddress())))
            abort();
        MsgCreateAddress(&auditor_, MsgGetMachineName(MsgLocalAddress()), AUD_AUDITOR_PROCESS_ID);
        request_ = sameBody();
    }
    ~Setting() {
        ObjRelease(&request_);
        ObjRelease(&auditor_);
        MsgQuickExit(1);
        machine_.Shutdown();
    }

    /* the body AudRaiseEventWithMsg sends */
    static AudRaiseEventRequestO* sameBody() {
        AudRaiseEventRequestO* r = nullptr;
        ObjCreate(&r, AudRaiseEventRequestO, AUD_RAISE_EVENT_REQUEST_MAGIC, AUD_RAISE_EVENT_REQUEST_FORMAT,
                  MemGetDefaultPoolId());
        r->name = StrDuplicateIntoPool(kName, MemGetDefaultPoolId());
        r->eventClass = StrDuplicateIntoPool(kClass, MemGetDefaultPoolId());
        AudEventMsgO* message = nullptr;
        AudCreateEventMsg(&message, kText);
        ListO* attached = nullptr;
        ListCreateFromPool(&attached, 0, MemGetDefaultPoolId());
        ListPushLastItem(attached, &message);
        r->attached = attached;
        return r;
    }

    bool raise() { return AudRaiseEventWithMsg(kName, kClass, kText) == 1; }
    bool send() { return MsgSendObject(auditor_, AUD_RAISE_EVENT_REQUEST_MSG, request_) == 1; }
    /* one answered request (the type is not registered): everything sent before it has been taken */
    bool drain() { return AudInformOnEvent(kName, kClass) == 6; }

private:
    hvtest::Machine machine_;
    MsgAddressO* auditor_ = nullptr;
    AudRaiseEventRequestO* request_ = nullptr;
};

Setting& setting() {
    static std::unique_ptr<Setting> s(new Setting);
    return *s;
}

void run(benchmark::State& state, bool (Setting::*once)()) {
    Setting& s = setting();
    for (auto _ : state)
        if (!(s.*once)())
            state.SkipWithError("send failed");
    state.SetItemsProcessed(state.iterations());
    if (!s.drain())
        state.SkipWithError("the auditor stopped answering");
}

void BM_MsgSendObjectSameBody(benchmark::State& state) {
    run(state, &Setting::send);
}
void BM_AudRaiseEventWithMsg(benchmark::State& state) {
    run(state, &Setting::raise);
}

} // namespace

BENCHMARK(BM_MsgSendObjectSameBody)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_AudRaiseEventWithMsg)->UseRealTime()->MinTime(2.0);
