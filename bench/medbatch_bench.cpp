// Batch steps per second: a batch of one step that sends DEVMGR_OPEN_DEVICE_MSG to the
// stand-in device manager and, on its reply, runs again, so every step is one request and
// one reply through the real hvcmgr, each routed back to the batch by its id; next to the
// plain message round trip (MSG_PING, MSG_PONG) with the same peer through the same hvcmgr,
// the floor under any step ("x_ping": the aim is at most 2).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/timeout.h"
#include "fakebatchpeers.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "medbatch.h"
#include "medmgr.h"
#include "messages/msgtypes.h"

namespace {

const int32_t kMediaManager = 170;

MsgAddressO* gPeer = nullptr;
int64_t gSteps = 0;

int32_t openDo(MedBatchO* batch, void*) {
    return MedBatchSendDeviceRequest(gPeer, DEVMGR_OPEN_DEVICE_MSG, batch->Id, &batch->SessionId, nullptr) ==
                   1
               ? MEDMGR_BATCH_WAIT
               : MEDMGR_BATCH_ABORT;
}

int32_t openReturn(MedBatchO*, void*, MsgMessageO* reply) {
    ++gSteps;
    return MedBatchReturnValue(reply, DEVMGR_OPEN_DEVICE_RETURN_MSG) == 0 ? MEDMGR_BATCH_AGAIN
                                                                          : MEDMGR_BATCH_ABORT;
}

class Setting {
public:
    Setting() {
        if (!machine_.Start())
            abort();
        std::string home = machine_.home.path();
        peerPid_ = hvtest::StartChild(
            [home] { return hvtest::ServeBatchRequests(home, "dev", hvtest::BatchPeer::Device); });
        if (!hvtest::WaitFor([&] { return hvtest::NotedNumber(home + "/dev.notes", "id ") > 0; },
                             std::chrono::seconds(60)))
            abort();
        if (!hvtest::JoinAs(kMediaManager) || MedMgrRegisterKinds() != 1)
            abort();
        gPeer = hvtest::LocalProcess(hvtest::NotedNumber(home + "/dev.notes", "id "));
        if (!hvtest::PingUntilAnswered(gPeer))
            abort();
    }
    ~Setting() {
        ObjRelease(&gPeer);
        MsgQuickExit(1);
        kill(peerPid_, SIGTERM);
        hvtest::WaitExit(peerPid_, std::chrono::seconds(10));
        machine_.Shutdown();
    }

    /* step - the reply to the pending request moves the batch on, which sends the next one */
    bool step() {
        if (id_ == 0) {
            /* started here, so that no other measurement's wait takes its first reply */
            MedBatchO* batch = MedMgrBatchNew(nullptr);
            MedBatchAddStep(batch, nullptr, openDo, openReturn, "Opening Device");
            id_ = MedBatchStart(&batch, 1);
        }
        int64_t before = gSteps;
        TimeTimeoutO* limit = nullptr;
        TimeCreateAndSetTimeout(&limit, 10, 0);
        while (gSteps == before) {
            MsgMessageO* m = nullptr;
            if (MsgReceive(&m, limit) != 1 || m == nullptr)
                break;
            MedMgrDispatchMessage(m);
            ObjRelease(&m);
        }
        ObjRelease(&limit);
        return gSteps > before;
    }
    bool ping() { return hvtest::PingOnce(gPeer, std::chrono::seconds(10)); }

private:
    hvtest::Machine machine_;
    int peerPid_ = -1;
    int32_t id_ = 0;
};

Setting& setting() {
    static std::unique_ptr<Setting> s(new Setting);
    return *s;
}

double gPingNanoseconds = 0;

double measure(benchmark::State& state, bool (Setting::*one)(), const char* counter, const char* lost) {
    Setting& s = setting();
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        if (!(s.*one)())
            state.SkipWithError(lost);
    double elapsed =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    state.counters[counter] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    return state.iterations() > 0 ? elapsed / double(state.iterations()) : 0;
}

void BM_PingRoundTrip(benchmark::State& state) {
    gPingNanoseconds = measure(state, &Setting::ping, "round_trips/s", "no pong through hvcmgr");
}
BENCHMARK(BM_PingRoundTrip)->UseRealTime();

void BM_BatchStep(benchmark::State& state) {
    double step = measure(state, &Setting::step, "steps/s", "the batch lost its reply");
    if (gPingNanoseconds > 0)
        state.counters["x_ping"] = step / gPingNanoseconds;
}
BENCHMARK(BM_BatchStep)->UseRealTime();

} // namespace
