// Shared-memory data channels: MB/s of blocks streamed from an acceptor process to the creator
// (the device manager's direction) for block sizes of 32, 64 and 256 KB, with the default ring
// of four sections. The sender copies each block's data in from a source buffer and the
// receiver copies it out, as a plug-in reading a file and a device manager writing a tape
// would; the rate is by wall-clock time, since the sender is another process. The acceptor
// is forked after creation and hands itself the connect message the creator sends.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/datachannel.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/objbase.h"
#include "datachannelint.h"
#include "hvtest.h"
#include "messages/msgtypes.h"

namespace {

int32_t dropLog(void*, int32_t, void*) {
    return 1;
}

bool start() {
    static hvtest::TempHome* home = nullptr;
    if (home == nullptr) {
        home = new hvtest::TempHome();
        home->write("config/configure.cfg", "[Machine]\nName=benchhost\nComms TcpPort=" +
                                                std::to_string(hvtest::FreeTcpPort()) + "\n");
        if (!ContextInitialize())
            return false;
        LogSetSendCallback(dropLog);
    }
    return true;
}

int32_t retrying(int32_t (*call)(void**, DataChannelO*), void** block, DataChannelO* channel) {
    int32_t result = DC_RETRY;
    while (result == DC_RETRY)
        result = call(block, channel);
    return result;
}

/* The acceptor: sends blocks until its wait fails (the creator removed the set). */
[[noreturn]] void sender(DataChannelO* creator) {
    auto* q = static_cast<DataChannelShmemQualifierO*>(creator->qualifier);
    while (semctl(q->semaphoreId, 0, GETNCNT) < 1)
        usleep(100);
    DataChannelConnectO* connect = nullptr;
    DataConnectShmemQualifierO* keys = nullptr;
    ObjCreate(&connect, DataChannelConnectO, DATA_CHANNEL_CONNECT_MAGIC, DATA_CHANNEL_CONNECT_FORMAT,
              MemGetDefaultPoolId());
    ObjCreate(&keys, DataConnectShmemQualifierO, DATA_CONNECT_SHMEM_QUALIFIER_MAGIC,
              DATA_CONNECT_SHMEM_QUALIFIER_FORMAT, MemGetDefaultPoolId());
    keys->segmentId = q->segmentId;
    keys->semaphoreId = q->semaphoreId;
    keys->sections = q->sections;
    connect->type = DATA_CHANNEL_SHMEM;
    connect->sends = 1;
    connect->blockSize = creator->blockSize;
    connect->qualifier = keys;
    MsgMessageO* message = nullptr;
    MsgCreate(&message, MsgLocalAddress(), DATA_CHANNEL_CONNECT_MSG, connect);
    DataChannelO* channel = nullptr;
    if (DataChannelAcceptConnection(&channel, message) != 1)
        _exit(1);
    std::vector<uint8_t> source(static_cast<size_t>(creator->blockSize), 0x5a);
    for (;;) {
        void* block = nullptr;
        if (retrying(DataChannelGetSendBuffer, &block, channel) != DC_OK)
            _exit(0);
        memcpy(static_cast<uint8_t*>(block) + 80, source.data(), source.size());
        DataBlockSetBytesUsed(block, int32_t(source.size()));
        DataChannelSendBuffer(&block, channel);
    }
}

void BM_ShmStream(benchmark::State& state) {
    const auto blockSize = int32_t(state.range(0) * 1024);
    MsgAddressO* peer = nullptr;
    DataChannelO* channel = nullptr;
    if (!start() || !MsgCreateAddress(&peer, MsgGetMachineName(MsgLocalAddress()), 4242) ||
        !DataChannelCreateTyped(&channel, peer, DATA_CHANNEL_SHMEM, 0, 0, blockSize, nullptr, nullptr) ||
        DataChannelType(channel) != DATA_CHANNEL_SHMEM) {
        state.SkipWithError("no shared-memory channel");
        return;
    }
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0)
        sender(channel);
    int32_t connected = DC_RETRY;
    while (connected == DC_RETRY)
        connected = DataChannelConnect(channel);
    std::vector<uint8_t> sink(static_cast<size_t>(blockSize));
    int64_t bytes = 0;
    for (auto _ : state) {
        void* block = nullptr;
        if (connected != DC_OK || retrying(DataChannelGetReceiveBuffer, &block, channel) != DC_OK) {
            state.SkipWithError("transfer failed");
            break;
        }
        int32_t used = 0;
        DataBlockGetBytesUsed(block, &used);
        memcpy(sink.data(), static_cast<uint8_t*>(block) + 80, size_t(used));
        benchmark::DoNotOptimize(sink.data());
        bytes += used;
        DataChannelReleaseBuffer(block, channel);
    }
    state.SetBytesProcessed(bytes);
    state.counters["MB/s"] = benchmark::Counter(double(bytes) / 1e6, benchmark::Counter::kIsRate);
    DataChannelRelease(&channel); /* removes the set: the sender's next wait fails and it ends */
    int status = 0;
    waitpid(child, &status, 0);
    ObjRelease(&peer);
}

BENCHMARK(BM_ShmStream)->Arg(32)->Arg(64)->Arg(256)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace
