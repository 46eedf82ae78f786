// Backup and restore streams to the stand-in drive: BackupStreamSendData in 64 KiB pieces, the
// in-place BackupStreamGetSpace path, and RestoreStreamReadData of the whole stream, plain and
// encrypted (CAST-128), over shared memory and TCP. Writes go to a null drive (nothing kept);
// reads come from a drive that kept the segments. The time is what the stream calls took
// inside our data plug-in (its notes), for 256 MiB each. bench/stream_vs_iperf.sh puts the
// figures next to the core's data channel, iperf3 on loopback and openssl speed cast5-ecb.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/datachannel.h"
#include "databench.h"

namespace {

const int64_t kBytes = int64_t(256) << 20;

/* machine - with the source of the benchmarks written once */
hvtest::Machine& machine() {
    return databench::machine([](hvtest::Machine& m) {
        std::mt19937_64 random(1);
        std::ofstream out(m.home.file("source.bin"), std::ios::binary);
        std::vector<uint64_t> chunk(1 << 17);
        for (int64_t done = 0; done < kBytes; done += int64_t(chunk.size() * 8)) {
            for (uint64_t& w : chunk)
                w = random();
            out.write(reinterpret_cast<const char*>(chunk.data()), std::streamsize(chunk.size() * 8));
        }
    });
}

/* One run of the data plug-in's script; the seconds between the notes of its two marks, or -1. */
double runScript(int32_t type, bool encrypted, bool keep, const std::vector<std::string>& lines,
                 const std::string& timed) {
    hvtest::Machine& m = machine();
    const hvtest::TempHome& home = m.home;
    hvtest::WriteFile(home.file("config/encryption.cfg"),
                      encrypted ? "[Client]\nIs Secure=TRUE\nKey String=bench phrase\n" : "[Client]\n");
    if (keep)
        hvtest::RunProgram("/bin/sh", {"-c", "rm -f '" + home.file("media") + "'/*"});
    hvtest::FakeDevMgrScript dev;
    dev.channelType = type;
    dev.blockSize = 65536;
    dev.mediaSize = int64_t(1) << 40;
    dev.discardData = !keep;
    hvtest::FakeJobMgrScript job;
    job.recordPhrase = encrypted ? "bench phrase" : "";
    return databench::runScript(m, lines, timed, dev, job);
}

void backup(benchmark::State& state, int32_t type, bool encrypted, bool inPlace) {
    const std::string source = machine().home.file("source.bin");
    for (auto _ : state) {
        double s = runScript(type, encrypted, false,
                             {"backup", "mark", inPlace ? "inplace " + source : "send " + source + " 1 65536",
                              "flush", "mark", "close"},
                             inPlace ? "inplace" : "send");
        if (s < 0) {
            state.SkipWithError("the backup did not complete");
            return;
        }
        state.SetIterationTime(s);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

void restore(benchmark::State& state, int32_t type, bool encrypted) {
    hvtest::Machine& m = machine();
    const std::string source = m.home.file("source.bin"), out = m.home.file("restored.bin");
    for (auto _ : state) {
        unlink(out.c_str());
        double s = runScript(type, encrypted, true,
                             {"backup", "send " + source + " 1 65536", "close", "restore", "mark",
                              "extent 0 " + std::to_string(kBytes - 1) + " " + out, "mark", "restoreclose"},
                             "extent");
        if (s < 0 || hvtest::RunProgram("/usr/bin/cmp", {source, out}).status != 0) {
            state.SkipWithError("the restore did not give the source back");
            return;
        }
        state.SetIterationTime(s);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

#define STREAM_BENCH(name, call)                                                                             \
    void name(benchmark::State& state) {                                                                     \
        call;                                                                                                \
    }                                                                                                        \
    BENCHMARK(name)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)

STREAM_BENCH(BM_SendDataShm, backup(state, DATA_CHANNEL_SHMEM, false, false));
STREAM_BENCH(BM_SendDataTcp, backup(state, DATA_CHANNEL_TCP, false, false));
STREAM_BENCH(BM_GetSpaceInPlaceShm, backup(state, DATA_CHANNEL_SHMEM, false, true));
STREAM_BENCH(BM_GetSpaceInPlaceTcp, backup(state, DATA_CHANNEL_TCP, false, true));
STREAM_BENCH(BM_SendDataEncryptedShm, backup(state, DATA_CHANNEL_SHMEM, true, false));
STREAM_BENCH(BM_SendDataEncryptedTcp, backup(state, DATA_CHANNEL_TCP, true, false));
STREAM_BENCH(BM_RestoreReadShm, restore(state, DATA_CHANNEL_SHMEM, false));
STREAM_BENCH(BM_RestoreReadTcp, restore(state, DATA_CHANNEL_TCP, false));
STREAM_BENCH(BM_RestoreReadEncryptedShm, restore(state, DATA_CHANNEL_SHMEM, true));
STREAM_BENCH(BM_RestoreReadEncryptedTcp, restore(state, DATA_CHANNEL_TCP, true));

} // namespace
