// Data channels: MB/s of blocks streamed from a creator to an acceptor in another process,
// for block sizes of 32, 64 and 256 KB, over TCP and over compressed TCP (and the other
// transports below). The two processes meet through the communications manager of a running
// machine (the real process and communications managers in a private home), as in the tests; the acceptor
// process takes every channel offered, reads it to its end and waits for the next. The data is text-like (it
// compresses about 3:1), the same for every transport. Rates are by wall-clock time, since the receiver is
// another process. bench/datachannel_vs_iperf.sh runs iperf3 on loopback for comparison.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/datachannel.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/stnz.h"
#include "core/timeout.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"

namespace {

constexpr int32_t kCreator = 50;
constexpr int32_t kAcceptor = 51;
constexpr int32_t kQuit = 777; // tells the acceptor process to end

MsgAddressO* acceptorAddress() {
    MsgAddressO* a = nullptr;
    MsgCreateAddress(&a, "hosta", kAcceptor);
    return a;
}

MsgMessageO* receive(int32_t milliseconds) {
    TimeTimeoutO* wait = nullptr;
    TimeCreateAndSetTimeout(&wait, milliseconds / 1000, milliseconds % 1000);
    MsgMessageO* m = nullptr;
    if (!MsgReceive(&m, wait))
        m = nullptr;
    ObjRelease(&wait);
    return m;
}

void dropMessages() {
    while (MsgMessageO* m = receive(0)) {
        if (MsgType(m) == MSG_PING_MSG)
            MsgPong(m);
        ObjRelease(&m);
    }
}

/* The acceptor process: reads every channel it is offered to its end. */
[[noreturn]] void acceptorMain() {
    int status = 1;
    if (ContextInitialize() && ProcSetId(kAcceptor) && MsgIpcConnect(MSG_IPC_CONNECT_PROCESS)) {
        status = 0;
        MsgMessageO* next = nullptr; // a connect message that came while a channel was still open
        for (;;) {
            MsgMessageO* m = next != nullptr ? next : receive(120000);
            next = nullptr;
            if (m == nullptr || MsgType(m) == kQuit) {
                ObjRelease(&m);
                break;
            }
            if (MsgType(m) == MSG_PING_MSG)
                MsgPong(m);
            DataChannelO* channel = nullptr;
            if (MsgType(m) == DATA_CHANNEL_CONNECT_MSG && DataChannelAcceptConnection(&channel, m) == 1) {
                for (;;) {
                    void* block = nullptr;
                    int32_t r = DataChannelGetReceiveBuffer(&block, channel);
                    if (r == DC_RETRY) {
                        while (MsgMessageO* waiting = receive(0)) {
                            if (MsgType(waiting) == DATA_CHANNEL_CONNECT_MSG && next == nullptr) {
                                next = waiting;
                                continue;
                            }
                            if (MsgType(waiting) == MSG_PING_MSG)
                                MsgPong(waiting);
                            ObjRelease(&waiting);
                        }
                        continue;
                    }
                    if (r != DC_OK)
                        break;
                    DataChannelReleaseBuffer(block, channel);
                }
                DataChannelRelease(&channel);
            }
            ObjRelease(&m);
        }
    }
    _exit(status);
}

/* The machine, the acceptor process and this process's registration. */
class Rig {
public:
    Rig() : machine_(options()) {
        if (!machine_.Start()) {
            fprintf(stderr, "datachannel_bench: the machine did not start\n");
            return;
        }
        child_ = hvtest::StartChild([]() -> int { acceptorMain(); });
        ok_ = ContextInitialize() && ProcSetId(kCreator) && MsgIpcConnect(MSG_IPC_CONNECT_PROCESS) && ping();
        makeText();
    }
    ~Rig() {
        if (child_ > 0) {
            MsgAddressO* peer = acceptorAddress();
            MsgSendObject(peer, kQuit, nullptr);
            ObjRelease(&peer);
            hvtest::WaitExit(child_, std::chrono::seconds(10));
        }
    }
    bool ok() const { return ok_; }
    const std::vector<uint8_t>& text() const { return text_; }

private:
    static hvtest::MachineOptions options() {
        hvtest::MachineOptions o;
        o.name = "hosta";
        o.machines = "[hosta]\nId=1\n\n";
        return o;
    }
    bool ping() {
        MsgAddressO* peer = acceptorAddress();
        bool answered = hvtest::PingUntilAnswered(peer);
        ObjRelease(&peer);
        return answered;
    }
    void makeText() {
        static const char* words[] = {"backup ", "restore ", "block ",  "channel ",   "media ",   "job ",
                                      "\n",      "client ",  "volume ", "catalogue ", "session ", "device "};
        uint64_t state = 0x9e3779b97f4a7c15ull;
        while (text_.size() < (8u << 20)) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            const char* w = words[state % 12];
            text_.insert(text_.end(), w, w + strlen(w));
            if (state % 5 == 0) // numbers keep it from being too regular
                for (char c : std::to_string(state % 100000))
                    text_.push_back(uint8_t(c));
        }
    }

    hvtest::Machine machine_;
    int child_ = -1;
    bool ok_ = false;
    std::vector<uint8_t> text_;
};

Rig& rig() {
    static Rig instance;
    return instance;
}

ListO* totalBufferOption(const char* value) {
    ListO* list = nullptr;
    ListCreateFromPool(&list, 0, MemGetDefaultPoolId());
    StnzT* stanza = nullptr;
    StnzCreate(&stanza, "Device", "Total Buffer Size", 2);
    StnzSetKeywordFromString(&stanza, "Value", value, 1);
    ObjStanzaO* item = nullptr;
    ObjStanzaCreate(&item, stanza);
    ListPushLastItemInternal(list, reinterpret_cast<void**>(&item));
    return list;
}

/* Creates and connects a channel of the given type to the acceptor process. */
DataChannelO* connectTo(int32_t type, int32_t compressed, int32_t blockSize, ListO* options) {
    MsgAddressO* peer = acceptorAddress();
    DataChannelO* channel = nullptr;
    int32_t ok = DataChannelCreateTyped(&channel, peer, type, 1, compressed, blockSize, nullptr, options);
    ObjRelease(&peer);
    if (!ok)
        return nullptr;
    int32_t r = DC_RETRY;
    while ((r = DataChannelConnect(channel)) == DC_RETRY)
        dropMessages();
    if (r != DC_OK)
        DataChannelRelease(&channel);
    return channel;
}

/* One iteration sends one full block. With refill the block's data is copied in afresh from
 * the text each time, as a user fills it; without, it is written once and then sent as it
 * stands, which is what iperf3 does with its buffer: the transport alone. */
void stream(benchmark::State& state, DataChannelO* channel, int32_t wantedType, bool refill = true) {
    if (channel == nullptr || DataChannelType(channel) != wantedType) {
        state.SkipWithError("no channel of the wanted type");
        DataChannelRelease(&channel);
        return;
    }
    const std::vector<uint8_t>& text = rig().text();
    const int32_t size = DataChannelBlockSize(channel);
    size_t at = 0;
    for (auto _ : state) {
        void* block = nullptr;
        int32_t r = DC_RETRY;
        while ((r = DataChannelGetSendBuffer(&block, channel)) == DC_RETRY)
            dropMessages();
        if (r != DC_OK && r != DC_EOM) {
            state.SkipWithError("get send buffer failed");
            break;
        }
        if (refill || at == 0) {
            if (at + size_t(size) > text.size())
                at = (at * 7 + 4099) % (text.size() - size_t(size));
            memcpy(static_cast<uint8_t*>(block) + DATA_BLOCK_HEADER_AREA, text.data() + at, size_t(size));
            at += size_t(size);
        }
        DataBlockSetBytesUsed(block, size);
        while ((r = DataChannelSendBuffer(&block, channel)) == DC_RETRY)
            dropMessages();
        if (r != DC_OK) {
            state.SkipWithError("send failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
    state.counters["ratio"] = DataChannelGetCompressionRatio(channel);
    DataChannelRelease(&channel);
}

void BM_DataChannelTcp(benchmark::State& state) {
    if (!rig().ok()) {
        state.SkipWithError("no messaging between the two processes");
        return;
    }
    stream(state, connectTo(DATA_CHANNEL_TCP, 0, int32_t(state.range(0)) * 1024, nullptr), DATA_CHANNEL_TCP);
}

/* The block is filled once and sent as it stands: the same work as iperf3's, for the comparison. */
void BM_DataChannelTcpAsIperf(benchmark::State& state) {
    if (!rig().ok()) {
        state.SkipWithError("no messaging between the two processes");
        return;
    }
    stream(state, connectTo(DATA_CHANNEL_TCP, 0, int32_t(state.range(0)) * 1024, nullptr), DATA_CHANNEL_TCP,
           false);
}

void BM_DataChannelTcpCompressed(benchmark::State& state) {
    if (!rig().ok()) {
        state.SkipWithError("no messaging between the two processes");
        return;
    }
    // A total buffer too small for two sections keeps a local channel on TCP, and, unlike a
    // forced socket to a local peer, keeps its compression.
    ListO* options = totalBufferOption("1000");
    DataChannelO* channel = connectTo(DATA_CHANNEL_SHMEM, 1, int32_t(state.range(0)) * 1024, options);
    ObjRelease(&options);
    stream(state, channel, DATA_CHANNEL_TCP);
}

BENCHMARK(BM_DataChannelTcp)->Arg(32)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DataChannelTcpAsIperf)->Arg(32)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DataChannelTcpCompressed)
    ->Arg(32)
    ->Arg(64)
    ->Arg(256)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

/* ---- Shared memory ----
 * The same stream over a shared-memory channel with the default ring of four sections. */
void BM_DataChannelShm(benchmark::State& state) {
    if (!rig().ok()) {
        state.SkipWithError("no messaging between the two processes");
        return;
    }
    stream(state, connectTo(DATA_CHANNEL_SHMEM, 0, int32_t(state.range(0)) * 1024, nullptr),
           DATA_CHANNEL_SHMEM);
}

BENCHMARK(BM_DataChannelShm)->Arg(32)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
