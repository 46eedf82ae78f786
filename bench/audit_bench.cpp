// Raises per second from a client to the auditor of its machine (the stand-in auditor of
// the tests, process 8, recording nothing) through AudRaiseEventWithMsg, next to
// MsgSendObject of the same AUD_RAISE_EVENT_REQUEST body to the same process: the floor
// under the library's own work (building the request and its attached message). After
// each run a request that the auditor answers drains what is still queued, outside the
// timing.
#include <benchmark/benchmark.h>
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
#include "standin_auditor.h"

namespace {

struct RoleHook {
    RoleHook() {
        hvtest::Role role = hvtest::PlayedRole();
        if (role.name == "auditor")
            _exit(hvtest::RunStandinAuditor(role.id));
    }
};
RoleHook gRoleHook;

const char kName[] = "Backup finished";
const char kClass[] = "Jobs";
const char kText[] = "Job 1042 phase 1 finished with status 0";

hvtest::MachineOptions options() {
    hvtest::MachineOptions o;
    o.programs = hvtest::StandinAuditorProgram();
    o.procmgr = hvtest::StandinAuditorStartOfDay();
    o.roles = {"auditor"};
    return o;
}

class Setting {
public:
    Setting() : machine_(options()) {
        hvtest::SetStandinAuditorKnobs(machine_.home.path(), "no-record 1\n");
        if (!machine_.Start() ||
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
    /* one answered request: everything sent before it has been taken */
    bool drain() { return AudInformOnEvent(kName, kClass) == 1; }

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
