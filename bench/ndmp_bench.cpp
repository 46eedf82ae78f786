// NDMP codec throughput: a TAPE_WRITE request of 64 KiB encoded into a send buffer and
// decoded from a record, each next to a memcpy of the same bytes. And the tape service end
// to end: TAPE_WRITE of 64 KiB records to ndmjob's test daemon over loopback, in MB/s and
// in CPU time of this process per record (bench/ndmp_vs_iperf.sh puts iperf3 beside it).
// And ndmjob's mover: 32 MiB sent over loopback to its TCP listen address, written to the
// tape in 64 KiB records, until it halts for the closed connection; in MB/s next to the
// device manager's local mover (bench/mover_bench.cpp).
// The daemon runs in a network namespace of the benchmark's own, so nothing it listens on
// is reachable from outside; the benchmark needs root for it.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/timeout.h"
#include "core/security.h"
#include "hvtest.h"

#include "core/context.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "ndmp/ndmp.h"
#include "messages/msgtypes.h"
#include "ndmp/xdr.h"

namespace {

constexpr int32_t kRecord = 64 * 1024;

/* The home directory comes first: the process context reads it once, when it starts. */
struct Start {
    hvtest::TempHome home;
    Start() { ContextInitialize(); }
} gStart;

struct Codec {
    XdrO* xdr = nullptr;
    XdrSendBufferO* send = nullptr;
    XdrReceiveBufferO* receive = nullptr;
    NdmpTapeWriteRequestO* request = nullptr;
    Codec() {
        XdrInitialize(&xdr, gNdmpXdrDefinitions);
        XdrSendBufferInitialize(&send);
        XdrReceiveBufferInitialize(&receive);
        request = ObjNew(NdmpTapeWriteRequestO, NDMP_TAPE_WRITE_REQUEST_MAGIC, NDMP_TAPE_WRITE_REQUEST_FORMAT,
                         MemGetDefaultPoolId());
        request->dataOut.size = kRecord;
        request->dataOut.data = MemAllocateFromPool(kRecord, MemGetDefaultPoolId());
        memset(request->dataOut.data, 0x5a, kRecord);
    }
    ~Codec() {
        ObjRelease(&request);
        ObjRelease(&receive);
        ObjRelease(&send);
        ObjRelease(&xdr);
    }
};

void BM_TapeWriteEncode(benchmark::State& state) {
    Codec codec;
    for (auto _ : state) {
        XdrSendBufferStart(codec.send);
        XdrObjectSend(codec.xdr, codec.send, codec.request);
        benchmark::DoNotOptimize(codec.send->buffer.data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kRecord);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_TapeWriteEncode);

void BM_TapeWriteDecode(benchmark::State& state) {
    Codec codec;
    XdrSendBufferStart(codec.send);
    XdrObjectSend(codec.xdr, codec.send, codec.request);
    int32_t bytes = codec.send->used - 4;
    codec.receive->buffer.data = MemAllocateFromPool(bytes, MemGetDefaultPoolId());
    codec.receive->buffer.size = bytes;
    memcpy(codec.receive->buffer.data, static_cast<uint8_t*>(codec.send->buffer.data) + 4, size_t(bytes));
    for (auto _ : state) {
        codec.receive->cursor = static_cast<uint8_t*>(codec.receive->buffer.data);
        codec.receive->end = codec.receive->cursor + bytes;
        void* decoded = nullptr;
        XdrObjectReceive(&decoded, codec.xdr, codec.receive, NDMP_TAPE_WRITE_REQUEST_MAGIC);
        benchmark::DoNotOptimize(decoded);
        ObjRelease(&decoded);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kRecord);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_TapeWriteDecode);

void BM_MemcpyOfTheRecord(benchmark::State& state) {
    std::vector<char> from(kRecord, 0x5a), to(kRecord);
    for (auto _ : state) {
        memcpy(to.data(), from.data(), kRecord);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kRecord);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_MemcpyOfTheRecord);

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

/* Ndmjob - ndmjob's test daemon with one tape file, and a logged-in connection with the tape
 * open for writing; everything is stopped and removed when it goes */
struct Ndmjob {
    const hvtest::TempHome& home = gStart.home;
    NdmpO* session = nullptr;
    NdmpChannelO* channel = nullptr;
    int pid = -1, input = -1;
    std::string failure;

    Ndmjob() {
        if (unshare(CLONE_NEWNET) != 0 ||
            hvtest::RunProgram("/usr/sbin/ip", {"link", "set", "lo", "up"}).status) {
            failure = "needs root for a network namespace";
            return;
        }
        std::string tape = home.file("tape1");
        home.write("tape1", "");
        home.write("ndmjob.conf", "[password]\npassword ndmp ndmp\n[tape tape1]\ndevice " + tape + "\n");
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            dup2(fds[0], 0);
            close(fds[1]);
            std::string config = "config-file=" + home.file("ndmjob.conf");
            execl("/usr/lib/amanda/ndmjob", "ndmjob", "-o", "test-daemon", "-o", config.c_str(), "-p",
                  "10000", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[0]);
        input = fds[1];
        NdmpSetPasswordKey("benchkeyabcd");
        char* encrypted = nullptr;
        SecurityEncryptPassword(&encrypted, "ndmp", "benchkeyabcd");
        home.write("config/ndmp.cfg", std::string("[ndmjob]\nAccount=ndmp\nPassword=") + encrypted +
                                          "\nAddresses=127.0.0.1\nPort=10000\n\n");
        MemFree(&encrypted);
        NdmpInitialize(&session, nullptr);
        bool up = hvtest::WaitFor(
            [&] {
                return NdmpConnectLogin(&channel, session, "ndmjob", 0, 0, "ndmpversions.cfg", "ndmp.cfg") ==
                       1;
            },
            std::chrono::seconds(20));
        if (!up)
            failure = "could not log in to ndmjob";
        else if (NdmpTapeOpen(channel, tape.c_str(), NDMP_TAPE_WRITE_MODE) != 1)
            failure = "ndmjob did not take the tape";
    }
    ~Ndmjob() {
        if (channel != nullptr) {
            NdmpTapeClose(channel);
            NdmpConnectClose(channel);
            NdmpChannelDisconnect(&channel);
        }
        if (session != nullptr) {
            MsgHandlerRemove(NdmpSessionPoll, session);
            ObjRelease(&session);
        }
        if (input >= 0)
            close(input); /* the test daemon ends when its input closes */
        if (pid > 0 && hvtest::WaitExit(pid, std::chrono::seconds(10)) == -1) {
            kill(pid, SIGKILL);
            hvtest::WaitExit(pid);
        }
    }
};

void BM_TapeWriteToNdmjob(benchmark::State& state) {
    Ndmjob server;
    if (!server.failure.empty()) {
        state.SkipWithError(server.failure.c_str());
        return;
    }
    std::vector<char> record(kRecord, 0x5a);
    double cpu = processCpuSeconds();
    int32_t written = 0;
    for (auto _ : state) {
        /* Rewind now and then, so that the tape file stays small. */
        if (state.iterations() % 1024 == 1023) {
            state.PauseTiming();
            NdmpTapeRewind(server.channel);
            state.ResumeTiming();
        }
        if (NdmpTapeWrite(&written, server.channel, record.data(), kRecord) != 1 || written != kRecord) {
            state.SkipWithError("TAPE_WRITE failed");
            break;
        }
    }
    cpu = processCpuSeconds() - cpu;
    state.SetBytesProcessed(int64_t(state.iterations()) * kRecord);
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["cpu_us_per_record"] =
        state.iterations() > 0 ? cpu * 1e6 / double(state.iterations()) : 0.0;
}
BENCHMARK(BM_TapeWriteToNdmjob)->Unit(benchmark::kMicrosecond)->UseRealTime();

/* sendToMover - connects to the mover's first TCP address, sends bytes from record and
 * closes; false when the address is not a TCP one or the connection failed */
bool sendToMover(NdmpAddressO* address, const std::vector<char>& record, int64_t bytes) {
    auto* list = address != nullptr && address->addrType == NDMP_ADDR_TCP ? static_cast<ListO*>(address->addr)
                                                                          : nullptr;
    if (list == nullptr || list->first == nullptr)
        return false;
    auto* tcp = static_cast<NdmpTcpAddressO*>(list->first->item);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(tcp->ipAddr);
    to.sin_port = htons(uint16_t(tcp->port));
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return false;
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    for (int64_t sent = 0; ok && sent < bytes;) {
        ssize_t n = send(s, record.data(), record.size(), 0);
        ok = n > 0;
        sent += n;
    }
    close(s);
    return ok;
}

/* haltReason - the reason of the mover's next halt notification, or -1 after 60 s */
int32_t haltReason(NdmpChannelO* channel) {
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 60, 0);
    MsgMessageO* halted = nullptr;
    MsgWaitMessageWithTimeout(&halted, channel->address, NDMP_NOTIFY_MOVER_HALTED_POST_MSG, limit);
    ObjRelease(&limit);
    int32_t reason = -1;
    if (halted != nullptr && halted->body != nullptr) {
        auto* post = static_cast<NdmpNotifyMoverHaltedPostO*>(static_cast<NdmpMessageO*>(halted->body)->body);
        reason = post != nullptr ? post->reason : -1;
    }
    ObjRelease(&halted);
    return reason;
}

void BM_MoverToNdmjob(benchmark::State& state) {
    constexpr int64_t kBytes = int64_t(32) << 20;
    Ndmjob server;
    if (!server.failure.empty()) {
        state.SkipWithError(server.failure.c_str());
        return;
    }
    std::vector<char> record(kRecord, 0x5a);
    for (auto _ : state) {
        NdmpAddressO* address = nullptr;
        bool ok = NdmpTapeRewind(server.channel) == 1 &&
                  NdmpMoverSetRecordSize(server.channel, kRecord) == 1 &&
                  NdmpMoverSetWindow(server.channel, 0, ~uint64_t(0)) == 1 &&
                  NdmpMoverListen(&address, server.channel, NDMP_ADDR_TCP, NDMP_MOVER_MODE_READ) == 1;
        ok = ok && sendToMover(address, record, kBytes);
        ObjRelease(&address);
        /* 1: every byte went to the tape and the connection closed */
        ok = ok && haltReason(server.channel) == 1;
        NdmpMoverStop(server.channel);
        if (!ok) {
            state.SkipWithError("the mover did not take the bytes");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}
BENCHMARK(BM_MoverToNdmjob)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
