// Device request round trips per second through hvdevmgr with the null drive: one open,
// position and close per iteration (three requests and replies, each through hvcmgr), next
// to the plain message round trip (MSG_PING to the same device manager) through hvcmgr. The
// requests report their time per round trip as a multiple of the ping's ("x_ping"). The
// machine runs without trace files, as configured for use.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "core/msgbase.h"
#include "core/objwrappers.h"
#include "devmgrclient.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"

namespace {

class Setting {
public:
    Setting() {
        if (!machine_.Start() || !client_.Join("Drive bench") ||
            client_.GiveDrive(hvtest::NullDrive(), 1) != 0)
            abort();
    }
    ~Setting() { machine_.Shutdown(); }

    bool ping() { return hvtest::PingOnce(client_.Address(), std::chrono::seconds(10)); }
    bool openPositionClose() {
        return client_.Request(DEVMGR_OPEN_DEVICE_MSG, ++id_, nullptr).status == 0 &&
               client_.Request(DEVMGR_POSITION_MEDIA_MSG, ++id_, ObjIntegerNew(0)).status == 0 &&
               client_.Request(DEVMGR_CLOSE_DEVICE_MSG, ++id_, nullptr).status == 0;
    }

private:
    hvtest::Machine machine_{[] {
        hvtest::MachineOptions options;
        options.traceFiles = false;
        options.programs = hvtest::DevMgrProgramStanza();
        return options;
    }()};
    hvtest::DevMgrClient client_;
    int32_t id_ = 0;
};

Setting& setting() {
    static std::unique_ptr<Setting> s(new Setting);
    return *s;
}

double gPingNanoseconds = 0;

/* measure - round trips per second of real time; the nanoseconds of one round trip */
double measure(benchmark::State& state, bool (Setting::*step)(), int perStep, const char* lost) {
    Setting& s = setting();
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        if (!(s.*step)())
            state.SkipWithError(lost);
    double elapsed =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    double trips = double(state.iterations()) * perStep;
    state.counters["round_trips/s"] = benchmark::Counter(trips, benchmark::Counter::kIsRate);
    return trips > 0 ? elapsed / trips : 0;
}

void BM_PingThroughCmgr(benchmark::State& state) {
    gPingNanoseconds = measure(state, &Setting::ping, 1, "ping lost");
}
BENCHMARK(BM_PingThroughCmgr)->UseRealTime()->MinTime(2.0);

void BM_OpenPositionCloseThroughDevMgr(benchmark::State& state) {
    double each = measure(state, &Setting::openPositionClose, 3, "request failed");
    if (gPingNanoseconds > 0)
        state.counters["x_ping"] = each / gPingNanoseconds;
}
BENCHMARK(BM_OpenPositionCloseThroughDevMgr)->UseRealTime()->MinTime(2.0);

} // namespace
