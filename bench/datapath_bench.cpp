// Backup and restore through the real hvdevmgr, this process being the media manager and the
// plug-in. Backup: the null drive fed over shared memory and over TCP (the TCP rows run on a
// machine made with "Force Sockets"), the plug-in copying its data into every buffer, one
// transfer per run, buffers of 32 to 256 KiB of one block and of four blocks (the buffer a
// multiplier of 4 makes on a tape; the null drive itself takes no multiplier), next to memcpy
// of the same buffers. Restore: an sgsim tape holding a 64 MiB segment in blocks of 64 KiB,
// read with a read multiplier of 1 and of 4, sequentially in ranges of 1 MiB and at random
// offsets in ranges of 64 KiB, next to dd of the tape image. iperf3 on loopback with the same
// buffers, and one process per machine: bench/datapath_vs_iperf.sh. The machines run without
// trace files, as configured for use.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../base/devicemanager/devmgr/tests/datapathclient.h"
#include "core/objwrappers.h"
#include "devmgrclient.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgdevmgr.h"
#include "messages/msgtypes.h"
#include "sgsimrun.h"

namespace {

using namespace std::chrono_literals;

enum Kind { kShm, kTcp, kTape1, kTape4 };
constexpr int64_t kTapeSegment = int64_t(64) << 20;
constexpr int32_t kTapeBlock = 65536;

hvtest::MachineOptions machineOptions(Kind kind) {
    hvtest::MachineOptions options;
    options.traceFiles = false;
    if (kind == kTape1 || kind == kTape4)
        options.programs = hvtest::ProgramStanza("Device Manager", "bin/hvdevmgr-shim.sh");
    else
        options.programs = hvtest::DevMgrProgramStanza();
    if (kind == kTcp)
        options.configureExtra = "[Data Channels]\nForce Sockets=TRUE\n";
    return options;
}

class Setting {
public:
    explicit Setting(Kind kind) : kind(kind), machine_(machineOptions(kind)) {
        bool tape = kind == kTape1 || kind == kTape4;
        if (tape) {
            image = machine_.home.path() + "/tape.img";
            sim_ = std::make_unique<hvsg::SgSim>(
                machine_.home.path(), "tape drv0 sg=0 nst=0 btl=0:0:4:0 serial=DRV00001 capacity=1G\n"
                                      "medium HV0001L5 image=" +
                                          image + " drive=drv0\n");
            if (!sim_->ok() || !sim_->WriteWrapper(machine_.home.path() + "/bin/hvdevmgr-shim.sh",
                                                   hvtest::BuiltProgram("hvdevmgr")))
                abort();
        }
        if (!machine_.Start() || !client.Join("Data path bench"))
            abort();
        const char* multiplier = kind == kTape4 ? "4" : "1";
        void* drive =
            tape ? hvtest::ScsiTapeDrive("/dev/sg0", {{"Device", "Read Transfer Multiplier", multiplier}}, {})
                 : hvtest::NullDrive();
        if (client.GiveDrive(drive, 1) != 0 ||
            client.Request(DEVMGR_OPEN_DEVICE_MSG, ++id, nullptr).status != 0)
            abort();
        if (tape) {
            std::string label = "HVLABEL HVB001L5 bench";
            label.resize(kTapeBlock, '\0');
            if (client.Request(DEVMGR_LOAD_MEDIA_MSG, ++id, ObjBooleanNew(0)).status != 0 ||
                client.Request(DEVMGR_WRITE_HEADER_MSG, ++id, hvtest::HeaderWith(label)).status != 0 ||
                !writeSegment())
                abort();
        }
    }
    ~Setting() {
        signal(SIGTERM, SIG_IGN); /* the shutdown ends the machine's processes, this one among them */
        machine_.Shutdown();
    }

    /* a transfer of segment 1 (tape) or 0 (null drive) from stream offset 0 */
    DataChannelO* connect(int32_t request, int32_t block, int64_t length) {
        int32_t segment = kind == kTape1 || kind == kTape4 ? 1 : 0;
        if (client.Request(DEVMGR_DATA_TRANSFER_MSG, ++id, datapath::Assignment(segment, 0, length, block))
                .status != 0)
            return nullptr;
        return datapath::AcceptChannel(client, request);
    }
    /* the segment's end, its reports, the close and the completion report */
    bool finish(DataChannelO* channel, bool write) {
        bool ok = true;
        if (write) {
            client.Send(DEVMGR_SEGMENT_END_MSG, nullptr);
            MsgMessageO* data = client.Await(DEVMGR_SEGMENT_DATA_MSG, 60s);
            MsgMessageO* ended = client.Await(DEVMGR_SEGMENT_ENDED_MSG, 60s);
            ok = data != nullptr && ended != nullptr;
            ObjRelease(&data);
            ObjRelease(&ended);
        }
        client.Send(DEVMGR_DATA_CONNECTION_CLOSE_MSG, nullptr);
        ok = datapath::AwaitCompletion(client).rfind("2556 0 ", 0) == 0 && ok;
        DataChannelRelease(&channel);
        return ok;
    }

    const Kind kind;
    std::string image;
    hvtest::DevMgrClient client;
    int32_t id = 0;

private:
    bool writeSegment() {
        DataChannelO* channel =
            connect(DEVMGR_DATA_CONNECTION_WRITE_REQUEST_MSG, kTapeBlock, int64_t(1) << 30);
        if (channel == nullptr)
            return false;
        std::string bytes(size_t(kTapeBlock), '\0');
        std::mt19937 random(7);
        for (int64_t at = 0; at < kTapeSegment; at += kTapeBlock) {
            for (char& b : bytes)
                b = char(random());
            if (!datapath::SendBlock(channel, at + kTapeBlock >= kTapeSegment ? 3 : 0, kTapeBlock, bytes))
                return false;
        }
        return finish(channel, true);
    }
    hvtest::Machine machine_;
    std::unique_ptr<hvsg::SgSim> sim_;
};

/* The machine of one kind; null when this process already runs a machine of another kind:
 * its shutdown ends the processes that joined it, this one too, so each kind runs in a
 * process of its own (bench/datapath_vs_iperf.sh runs them one after another). */
Setting* setting(Kind kind) {
    static std::unique_ptr<Setting> s;
    if (s == nullptr)
        s = std::make_unique<Setting>(kind);
    return s->kind == kind ? s.get() : nullptr;
}

/* range(0): shared memory or TCP; range(1): the buffer in bytes */
void BM_NullDriveBackup(benchmark::State& state) {
    Setting* s = setting(Kind(state.range(0)));
    if (s == nullptr) {
        state.SkipWithError("another machine runs in this process");
        return;
    }
    int32_t buffer = int32_t(state.range(1));
    DataChannelO* channel = s->connect(DEVMGR_DATA_CONNECTION_WRITE_REQUEST_MSG, buffer, int64_t(1) << 50);
    if (channel == nullptr) {
        state.SkipWithError("no channel");
        return;
    }
    const std::string data(size_t(buffer), 'b'); /* the plug-in puts its data in every buffer */
    for (auto _ : state)
        if (!datapath::SendBlock(channel, 0, buffer, data))
            state.SkipWithError("send failed");
    datapath::SendBlock(channel, 3, 0);
    if (!s->finish(channel, true))
        state.SkipWithError("the transfer did not end clean");
    state.SetBytesProcessed(int64_t(state.iterations()) * buffer);
    state.SetLabel(state.range(0) == kShm ? "shared memory" : "tcp");
}
BENCHMARK(BM_NullDriveBackup)
    ->ArgsProduct({{kShm, kTcp}, {32 << 10, 64 << 10, 128 << 10, 256 << 10, 512 << 10, 1 << 20}})
    ->UseRealTime()
    ->MinTime(1.0);

void BM_Memcpy(benchmark::State& state) {
    size_t n = size_t(state.range(0));
    std::vector<char> from(n, 'x'), to(n);
    for (auto _ : state) {
        memcpy(to.data(), from.data(), n);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}
BENCHMARK(BM_Memcpy)->RangeMultiplier(2)->Range(32 << 10, 1 << 20);

/* dd of the tape image that the restore reads */
void BM_DdTapeImage(benchmark::State& state) {
    Setting* s = setting(kTape1);
    struct stat st {};
    if (s == nullptr || stat(s->image.c_str(), &st) != 0) {
        state.SkipWithError("no image");
        return;
    }
    for (auto _ : state) {
        hvtest::RunResult r =
            hvtest::RunProgram("/bin/dd", {"if=" + s->image, "of=/dev/null", "bs=1M", "status=none"});
        if (r.status != 0)
            state.SkipWithError("dd failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(st.st_size));
}
BENCHMARK(BM_DdTapeImage)->UseRealTime()->MinTime(2.0);

/* range(0): multiplier 1 or 4; range(1): 0 sequential 1 MiB ranges, 1 random 64 KiB ranges */
void BM_TapeRestore(benchmark::State& state) {
    Setting* s = setting(state.range(0) == 4 ? kTape4 : kTape1);
    if (s == nullptr) {
        state.SkipWithError("another machine runs in this process");
        return;
    }
    DataChannelO* channel = s->connect(DEVMGR_DATA_CONNECTION_READ_REQUEST_MSG, kTapeBlock, kTapeSegment);
    if (channel == nullptr) {
        state.SkipWithError("no channel");
        return;
    }
    const bool random = state.range(1) == 1;
    const int64_t length = random ? 65536 : 1 << 20;
    std::mt19937_64 rng(11);
    int64_t next = 0, bytes = 0;
    std::string got;
    for (auto _ : state) {
        int64_t offset = random ? int64_t(rng() % uint64_t(kTapeSegment - length)) : next;
        next = (next + length) % kTapeSegment;
        s->client.Send(DEVMGR_DATA_CONNECTION_POSITION_MSG, datapath::Range(offset, length));
        got.clear();
        if (datapath::ReceiveBytes(channel, got) < 0 || int64_t(got.size()) != length)
            state.SkipWithError("short range");
        bytes += int64_t(got.size());
    }
    if (!s->finish(channel, false))
        state.SkipWithError("the transfer did not end clean");
    state.SetBytesProcessed(bytes);
    state.SetLabel(random ? "random 64 KiB" : "sequential 1 MiB");
}
BENCHMARK(BM_TapeRestore)->ArgsProduct({{1, 4}, {0, 1}})->UseRealTime()->MinTime(2.0);

} // namespace
