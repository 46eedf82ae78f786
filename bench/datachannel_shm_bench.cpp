// Shared-memory data channels: MB/s of blocks streamed from an acceptor process to the creator
// (the device manager's direction) for block sizes of 32, 64 and 256 KB, with the default ring
// of four sections and with a ring of sixteen. Two ways of using the blocks:
//   copy     - the sender copies each block's data in from a source buffer and the receiver
//              copies it out, as a plug-in reading a file and a device manager writing a tape
//              would (both copies are the ends' own work, not the channel's);
//   in place - the sender fills the data area where it lies and the receiver hands the block
//              on after a look at its header and first and last bytes, so what is left is
//              the channel's own cost per block.
// BM_MemcpyBlock is the reference in the same run: memcpy of one block, source and target in
// cache. BM_SemaphoreRaiseAndTake is the floor of each end's handover: the raise that every
// block costs each end (and the take that undoes it), alone and uncontended. BM_SpinRing is
// the machine's own limit for the copy case: the same two processes and copies over a ring
// that two spinning counters drive, without the channel. The rate is
// by wall-clock time, since the sender is another process. The acceptor is forked after
// creation and hands itself the connect message the creator sends.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/mman.h>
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
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/list.h"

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

/* ringOptions - a "Total Buffer Size" that holds the given number of sections */
ListO* ringOptions(int32_t blockSize, int32_t sections) {
    ListO* list = nullptr;
    StnzT* stanza = nullptr;
    ObjStanzaO* item = nullptr;
    std::string total = std::to_string(int64_t(sections) * (blockSize + 592) + 24);
    if (!ListCreateFromPool(&list, 0, MemGetDefaultPoolId()) ||
        !StnzCreate(&stanza, "Device", "Total Buffer Size", 2))
        return list;
    StnzSetKeywordFromString(&stanza, "Value", total.c_str(), 1);
    if (ObjStanzaCreate(&item, stanza))
        ListPushLastItemInternal(list, reinterpret_cast<void**>(&item));
    return list;
}

/* The acceptor: sends blocks until its wait fails (the creator removed the set). */
[[noreturn]] void sender(DataChannelO* creator, bool inPlace) {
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
    for (uint8_t n = 0;; n++) {
        void* block = nullptr;
        if (retrying(DataChannelGetSendBuffer, &block, channel) != DC_OK)
            _exit(0);
        if (inPlace)
            memset(static_cast<uint8_t*>(block) + 80, n, source.size());
        else
            memcpy(static_cast<uint8_t*>(block) + 80, source.data(), source.size());
        DataBlockSetBytesUsed(block, int32_t(source.size()));
        DataChannelSendBuffer(&block, channel);
    }
}

void BM_ShmStream(benchmark::State& state) {
    const auto blockSize = int32_t(state.range(0) * 1024);
    const auto sections = int32_t(state.range(1));
    const bool inPlace = state.range(2) != 0;
    state.SetLabel(inPlace ? "in place" : "copy");
    MsgAddressO* peer = nullptr;
    DataChannelO* channel = nullptr;
    ListO* options = start() ? ringOptions(blockSize, sections) : nullptr;
    if (options == nullptr || !MsgCreateAddress(&peer, MsgGetMachineName(MsgLocalAddress()), 4242) ||
        !DataChannelCreateTyped(&channel, peer, DATA_CHANNEL_SHMEM, 0, 0, blockSize, nullptr, options) ||
        DataChannelType(channel) != DATA_CHANNEL_SHMEM) {
        state.SkipWithError("no shared-memory channel");
        return;
    }
    ObjRelease(&options);
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0)
        sender(channel, inPlace);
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
        const uint8_t* data = static_cast<uint8_t*>(block) + 80;
        if (inPlace) {
            if (used > 0 && data[0] != data[used - 1]) {
                state.SkipWithError("torn block");
                break;
            }
        } else {
            memcpy(sink.data(), data, size_t(used));
            benchmark::DoNotOptimize(sink.data());
        }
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

/* Both ends of the copy start on a page boundary. Two vectors made one after the other lie a
 * block and a heap header apart, so their distance modulo 4096 is the header's 16 bytes, and a
 * string copy between addresses that close modulo a page runs at a tenth of its speed on some
 * processors: the reference would then measure that accident, not the copy. */
void BM_MemcpyBlock(benchmark::State& state) {
    const auto blockSize = size_t(state.range(0) * 1024);
    std::vector<uint8_t> pages(2 * blockSize + 4096);
    uint8_t* from = pages.data() + (4096 - reinterpret_cast<uintptr_t>(pages.data()) % 4096);
    uint8_t* to = from + blockSize;
    memset(from, 0x5a, blockSize);
    memset(to, 0, blockSize);
    for (auto _ : state) {
        memcpy(to, from, blockSize);
        benchmark::DoNotOptimize(to);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(blockSize));
    state.counters["MB/s"] =
        benchmark::Counter(double(state.iterations()) * double(blockSize) / 1e6, benchmark::Counter::kIsRate);
}

/* The copy case's limit on this machine: a ring in shared memory that a sent and a given-back
 * counter drive, the sender spinning for a free section and the receiver for a full one. */
void BM_SpinRing(benchmark::State& state) {
    const auto blockSize = size_t(state.range(0) * 1024);
    const auto sections = size_t(state.range(1));
    const size_t bytes = sections * blockSize + 128;
    auto* ring = static_cast<uint8_t*>(
        mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (ring == MAP_FAILED) {
        state.SkipWithError("no shared mapping");
        return;
    }
    auto* sent = reinterpret_cast<uint64_t*>(ring + sections * blockSize);
    auto* back = sent + 8;
    auto* stop = sent + 4;
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        std::vector<uint8_t> source(blockSize, 0x5a);
        for (uint64_t i = 0; !__atomic_load_n(stop, __ATOMIC_ACQUIRE); i++) {
            while (i - __atomic_load_n(back, __ATOMIC_ACQUIRE) >= sections)
                if (__atomic_load_n(stop, __ATOMIC_ACQUIRE))
                    _exit(0);
            memcpy(ring + (i % sections) * blockSize, source.data(), blockSize);
            __atomic_store_n(sent, i + 1, __ATOMIC_RELEASE);
        }
        _exit(0);
    }
    std::vector<uint8_t> sink(blockSize);
    uint64_t i = 0;
    for (auto _ : state) {
        while (__atomic_load_n(sent, __ATOMIC_ACQUIRE) <= i) {
        }
        memcpy(sink.data(), ring + (i % sections) * blockSize, blockSize);
        benchmark::DoNotOptimize(sink.data());
        __atomic_store_n(back, ++i, __ATOMIC_RELEASE);
    }
    __atomic_store_n(stop, 1, __ATOMIC_RELEASE);
    waitpid(child, nullptr, 0);
    munmap(ring, bytes);
    state.SetBytesProcessed(int64_t(i * blockSize));
    state.counters["MB/s"] = benchmark::Counter(double(i * blockSize) / 1e6, benchmark::Counter::kIsRate);
}

/* The floor under the channel's own cost: each end raises a semaphore for every block (the
 * sender a full section, the receiver a free one), since the semaphores count the sections
 * exactly. This is one such raise and the take that undoes it, on a private set nobody else
 * touches, so no other process contends and nobody sleeps: the cheapest a block's handover
 * can be at each end, whatever the ring. */
void BM_SemaphoreRaiseAndTake(benchmark::State& state) {
    int set = semget(IPC_PRIVATE, 2, IPC_CREAT | 0600);
    if (set == -1) {
        state.SkipWithError("no semaphore set");
        return;
    }
    sembuf raise{1, 1, 0};
    sembuf take{1, -1, IPC_NOWAIT};
    for (auto _ : state) {
        if (semop(set, &raise, 1) != 0 || semop(set, &take, 1) != 0) {
            state.SkipWithError("semaphore operation failed");
            break;
        }
    }
    semctl(set, 0, IPC_RMID);
    /* seconds an operation, printed with its unit prefix ("825n": 825 ns) */
    state.counters["per_operation"] = benchmark::Counter(
        double(state.iterations()) * 2, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void streams(benchmark::internal::Benchmark* b) {
    b->ArgNames({"KB", "sections", "inplace"});
    for (int inPlace : {0, 1})
        for (int sections : {4, 16})
            for (int kb : {32, 64, 256})
                b->Args({kb, sections, inPlace});
    b->UseRealTime()->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_MemcpyBlock)->Arg(32)->Arg(64)->Arg(256);
BENCHMARK(BM_ShmStream)->Apply(streams);
BENCHMARK(BM_SpinRing)->Args({32, 4})->Args({32, 16})->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SemaphoreRaiseAndTake);

} // namespace
