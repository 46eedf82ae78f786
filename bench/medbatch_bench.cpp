// Batch steps per second: a batch of one step that opens the null drive of a real hvdevmgr
// and, on its reply, runs again to close it, then to open it again, so every step is one
// request and one reply through the real hvcmgr, each routed back to the batch by its id;
// next to the plain message round trip (MSG_PING, MSG_PONG) with the same device manager
// through the same hvcmgr, the floor under any step ("x_ping": the aim is at most 2).
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <string>

#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/timeout.h"
#include "devmgr.h"
#include "devmgrclient.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "medbatch.h"
#include "medmgr.h"
#include "messages/msgtypes.h"

namespace {

MsgAddressO* gPeer = nullptr;
int64_t gSteps = 0;
bool gOpen = false; /* the drive is open: the next step closes it */

/* The request of the next step: an open of the closed drive, a close of the open one. */
int32_t nextRequest() {
    return gOpen ? DEVMGR_CLOSE_DEVICE_MSG : DEVMGR_OPEN_DEVICE_MSG;
}

int32_t toggleDo(MedBatchO* batch, void*) {
    return MedBatchSendDeviceRequest(gPeer, nextRequest(), batch->Id, &batch->SessionId, nullptr) == 1
               ? MEDMGR_BATCH_WAIT
               : MEDMGR_BATCH_ABORT;
}

int32_t toggleReturn(MedBatchO*, void*, MsgMessageO* reply) {
    ++gSteps;
    if (MedBatchReturnValue(reply, nextRequest() + 1) != 0)
        return MEDMGR_BATCH_ABORT;
    gOpen = !gOpen;
    return MEDMGR_BATCH_AGAIN;
}

class Setting {
public:
    Setting() : machine_(options()) {
        if (!machine_.Start())
            abort();
        /* adopted by the process manager, as the media manager is, so that it can give the
         * device manager its task */
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Batch benchmark", PROC_TAG_END) ||
            MedMgrRegisterKinds() != 1)
            abort();
        DevMgrRegisterKinds();
        /* the process manager starts hvdevmgr for the task; this process is its requester */
        if (drive_.GiveDrive(hvtest::NullDrive(), 1) != 0)
            abort();
        gPeer = drive_.Address();
        ObjIncRefCount(gPeer);
        if (!hvtest::PingUntilAnswered(gPeer))
            abort();
    }
    ~Setting() {
        ObjRelease(&gPeer);
        /* leaves the machine without ending the process (ProcCleanup would exit here, in a
         * static's destructor); the device manager ends with its requester */
        ProcRelease(0);
        machine_.Shutdown();
    }

    /* step - the reply to the pending request moves the batch on, which sends the next one */
    bool step() {
        if (id_ == 0) {
            /* started here, so that no other measurement's wait takes its first reply */
            MedBatchO* batch = MedMgrBatchNew(nullptr);
            MedBatchAddStep(batch, nullptr, toggleDo, toggleReturn, "Opening Device");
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
    static hvtest::MachineOptions options() {
        hvtest::MachineOptions o;
        o.programs = hvtest::DevMgrProgramStanza();
        return o;
    }

    hvtest::Machine machine_;
    hvtest::DevMgrClient drive_;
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
