// Media assignment on a loaded drive through the real hvmedmgr: a standalone disk-file drive
// seeded in the device tree, served by the real hvdevmgr, its medium labelled by the first
// backup request (auto-label) before timing starts. Each iteration is one backup request
// (6201) of one session, timed until its allocation (6202); the drive is then freed by the
// transfer-complete path, as a plug-in ends a stream: the write connection taken, the
// channel accepted and closed at once, and the device manager's close awaited. Next to it,
// the same number of round trips (MSG_PING, MSG_PONG) from this process to the media manager
// through the real hvcmgr, the messaging floor under each request.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <string>

#include "core/datachannel.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/objbase.h"
#include "core/procbase.h"
#include "core/sys.h"
#include "devmgrclient.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "mediamanager/medmedia.h"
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

class Setting {
public:
    Setting() {
        const std::string home = machine_.home.path(), drive = home + "/drive0";
        for (const std::string& dir : {home + "/db", home + "/tmp", drive})
            mkdir(dir.c_str(), 0755);
        /* sparse: each freed transfer closes a segment on it */
        if (!machine_.IpcReady() ||
            hvtest::RunProgram("/usr/bin/truncate", {"-s", "4G", drive + "/VOL001"}).status != 0 ||
            hvtest::WaitExit(
                hvtest::StartChild([drive] { return realdrive::seedTree([&] { realdrive::standaloneDrive(drive); }); }),
                60s) != 0 ||
            !machine_.Start() ||
            !ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Media assignment bench", PROC_TAG_END))
            abort();
        medmgr_ = hvtest::LocalProcess(4);
        MsgCreateAddress(&self_, SysLocalMachineName(), MsgLocalAddress()->processId);
        UniqueCreateSessionId(&session_, kJob, 1, 1);
        /* the routine scan finds the blank medium; the first request labels it */
        int64_t ns = 0;
        if (!request(&ns, 180s) || !release())
            abort();
    }
    ~Setting() {
        ObjRelease(&device_);
        ObjRelease(&self_);
        ObjRelease(&medmgr_);
        machine_.Shutdown();
    }

    /* request - one backup request of the session until its allocation; ns its time */
    bool request(int64_t* ns, std::chrono::seconds deadline = 30s) {
        MedMgrMediaRequestO* r = nullptr;
        ObjCreate(&r, MedMgrMediaRequestO, MEDMGR_MEDIA_REQUEST_MAGIC, MEDMGR_MEDIA_REQUEST_FORMAT,
                  MemGetDefaultPoolId());
        r->sessionId = session_;
        r->requestType = 1;
        r->requiredSize = 1048576;
        r->requestNumber = ++number_;
        ObjIncRefCount(self_);
        r->plugin = self_;
        int64_t start = nowNs();
        bool ok = MsgSendObject(medmgr_, MMGR_MEDIA_REQUEST_MSG, r) == 1;
        ObjRelease(&r);
        MsgMessageO* answer = ok ? hvtest::AwaitMessage(MMGR_MEDIA_ALLOCATION_MSG, deadline) : nullptr;
        *ns = nowNs() - start;
        auto* a = answer != nullptr && ObjCheckType(answer->body, MEDMGR_MEDIA_ALLOCATION_MAGIC)
                      ? static_cast<MedMgrMediaAllocationO*>(answer->body)
                      : nullptr;
        ok = a != nullptr && a->success == 1 && a->device != nullptr;
        if (ok) {
            ObjRelease(&device_);
            ObjIncRefCount(a->device);
            device_ = a->device;
        }
        ObjRelease(&answer);
        return ok;
    }

    /* release - the plug-in's end of an empty stream: connect, close, and the close answered */
    bool release() {
        if (MsgSendObject(device_, DEVMGR_DATA_CONNECTION_WRITE_REQUEST_MSG, nullptr) != 1)
            return false;
        MsgMessageO* connect = hvtest::AwaitMessage(DATA_CHANNEL_CONNECT_MSG, 30s);
        DataChannelO* channel = nullptr;
        bool ok = connect != nullptr && DataChannelAcceptConnection(&channel, connect) == 1;
        ObjRelease(&connect);
        ok = MsgSendObject(device_, DEVMGR_DATA_CONNECTION_CLOSE_MSG, nullptr) == 1 && ok;
        MsgMessageO* closed = hvtest::AwaitMessage(DEVMGR_DATA_CONNECTION_CLOSED_MSG, 30s);
        ok = ok && closed != nullptr;
        ObjRelease(&closed);
        if (channel != nullptr)
            DataChannelRelease(&channel);
        return ok;
    }

    bool ping() { return hvtest::PingOnce(medmgr_, 10s); }

private:
    hvtest::Machine machine_{[] {
        hvtest::MachineOptions options;
        options.programs = hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) +
                           hvtest::ProgramStanza("Media Manager", hvtest::BuiltProgram("hvmedmgr")) +
                           hvtest::DevMgrProgramStanza() +
                           hvtest::ProgramStanza("Changer Manager", hvtest::BuiltProgram("hvchgmgr"));
        options.procmgr =
            hvtest::StartOfDayStanza("Auditor", 1, true) + hvtest::StartOfDayStanza("Media Manager", 2, true);
        return options;
    }()};
    MsgAddressO* medmgr_ = nullptr;
    MsgAddressO* self_ = nullptr;
    MsgAddressO* device_ = nullptr;
    UniqueT session_{};
    int32_t number_ = 0;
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
BENCHMARK(BM_LoadedMediaRequestToAllocation)->UseManualTime()->Iterations(kRequests)->Unit(benchmark::kMicrosecond);

void BM_RoundTripThroughCmgr(benchmark::State& state) {
    Setting& s = setting();
    for (auto _ : state)
        if (!s.ping()) {
            state.SkipWithError("no answer");
            break;
        }
    state.counters["round trips/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RoundTripThroughCmgr)->UseRealTime()->Iterations(kRequests)->Unit(benchmark::kMicrosecond);

} // namespace
