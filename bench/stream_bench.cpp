// Backup and restore streams through the real job manager and device manager: BackupStreamSendData
// in 64 KiB pieces, the in-place BackupStreamGetSpace path, and an encrypted (CAST-128) send, each
// of 256 MiB to the real device manager's null drive (nothing kept), allocated, labelled and
// assigned by the real media manager; and RestoreStreamReadData of a whole 64 MiB stream read back from a disk-file medium
// of the real media, device and changer managers. A plug-in on the device manager's own machine
// always gets a shared-memory channel. The time is what the stream calls took inside our data
// plug-in (its notes). bench/stream_vs_iperf.sh puts the figures next to the core's data
// channel, iperf3 on loopback and openssl speed cast5-ecb.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "databench.h"


namespace {

const int64_t kBytes = int64_t(256) << 20, kRestoreBytes = int64_t(64) << 20;

/* source - the bytes of the benchmarks, written once into the machine's home */
void writeSource(hvtest::Machine& m) {
    std::mt19937_64 random(1);
    std::ofstream out(m.home.file("source.bin"), std::ios::binary);
    std::vector<uint64_t> chunk(1 << 17);
    for (int64_t done = 0; done < kBytes; done += int64_t(chunk.size() * 8)) {
        for (uint64_t& w : chunk)
            w = random();
        out.write(reinterpret_cast<const char*>(chunk.data()), std::streamsize(chunk.size() * 8));
    }
}

hvtest::Machine& benchMachine(databench::Kind kind) {
    return databench::machine(kind, [kind](hvtest::Machine& m) {
        writeSource(m);
        if (kind == databench::Kind::Disk) /* the first 64 MiB, for the restores */
            truncate(m.home.file("source.bin").c_str(), kRestoreBytes);
    });
}

void backup(benchmark::State& state, bool encrypted, bool inPlace) {
    hvtest::Machine& m = benchMachine(databench::Kind::Null);
    const std::string source = m.home.file("source.bin");
    hvtest::WriteFile(m.home.file("config/encryption.cfg"),
                      encrypted ? "[Client]\nIs Secure=TRUE\nKey String=bench phrase\n" : "[Client]\n");
    for (auto _ : state) {
        double s = databench::runScript(m,
                                        {"backup", "mark",
                                         inPlace ? "inplace " + source : "send " + source + " 1 65536",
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

void restore(benchmark::State& state) {
    hvtest::Machine& m = benchMachine(databench::Kind::Disk);
    const std::string source = m.home.file("source.bin"), out = m.home.file("restored.bin");
    for (auto _ : state) {
        unlink(out.c_str());
        double s = databench::runScript(
            m,
            {"backup", "send " + source + " 1 65536", "close", "storeindex", "restore", "mark",
             "extent 0 " + std::to_string(kRestoreBytes - 1) + " " + out, "mark", "restoreclose"},
            "extent");
        if (s < 0 || hvtest::RunProgram("/usr/bin/cmp", {source, out}).status != 0) {
            state.SkipWithError("the restore did not give the source back");
            return;
        }
        state.SetIterationTime(s);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kRestoreBytes);
}

#define STREAM_BENCH(name, call)                                                                             \
    void name(benchmark::State& state) {                                                                     \
        call;                                                                                                \
    }                                                                                                        \
    BENCHMARK(name)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)

STREAM_BENCH(BM_SendDataShm, backup(state, false, false));
STREAM_BENCH(BM_GetSpaceInPlaceShm, backup(state, false, true));
STREAM_BENCH(BM_SendDataEncryptedShm, backup(state, true, false));
STREAM_BENCH(BM_RestoreReadShm, restore(state));

} // namespace
