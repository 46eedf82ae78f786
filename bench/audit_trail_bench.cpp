// The audit trail: records appended per second through AudAddAuditRecord next to plain
// O_APPEND writes of the same entry bytes (open, one write, close each time, as the trail
// does), and a size purge of a file just past 12 MiB next to `cp` of the same file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "core/context.h"
#include "hvtest.h"

#include "auditor.h"

namespace {

hvtest::TempHome& home() {
    static hvtest::TempHome h;
    static bool ready = [] {
        ContextInitialize();
        h.write("db/.keep", "");
        return true;
    }();
    (void)ready;
    return h;
}

std::string trail() {
    return home().file("db/audit.bin");
}

void BM_AudAddAuditRecord(benchmark::State& state) {
    home();
    unlink(trail().c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(AudAddAuditRecord("LOGON", "operator", 501, "client1", 1, nullptr));
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.SetBytesProcessed(int64_t(hvtest::ReadFile(trail()).size()));
}
BENCHMARK(BM_AudAddAuditRecord);

/* The reference: the same entry bytes, appended by open(O_APPEND), write, close. */
void BM_OAppendSameBytes(benchmark::State& state) {
    home();
    unlink(trail().c_str());
    AudAddAuditRecord("LOGON", "operator", 501, "client1", 1, nullptr);
    std::string entry = hvtest::ReadFile(trail());
    std::string path = home().file("db/plain.bin");
    unlink(path.c_str());
    for (auto _ : state) {
        int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        benchmark::DoNotOptimize(write(fd, entry.data(), entry.size()));
        close(fd);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_OAppendSameBytes);

/* A file of whole entries just past 12 MiB, kept to copy back before each purge. */
const std::string& bigFile() {
    static std::string path = [] {
        unlink(trail().c_str());
        while (hvtest::ReadFile(trail()).size() < 4096)
            AudAddAuditRecord("LOGON", "operator", 501, "client1", 1, nullptr);
        std::string block = hvtest::ReadFile(trail());
        size_t first = size_t((unsigned(uint8_t(block[0])) << 8 | uint8_t(block[1])) + 2);
        std::string data;
        while (data.size() + block.size() <= (12u << 20))
            data += block;
        /* whole entries until the file is past 12 MiB, the size that starts a purge */
        while (data.size() <= (12u << 20))
            data += block.substr(0, first);
        std::string p = home().file("big.bin");
        hvtest::WriteFile(p, data);
        return p;
    }();
    return path;
}

void BM_SizePurge12MiB(benchmark::State& state) {
    const std::string& big = bigFile();
    home().write("config/audit.cfg", "[Audit]\nPurge type=By Size\n");
    std::string copy = "cp " + big + " " + trail();
    for (auto _ : state) {
        state.PauseTiming();
        if (system(copy.c_str()) != 0)
            state.SkipWithError("cp failed");
        state.ResumeTiming();
        benchmark::DoNotOptimize(AudAuditPurgeBySize());
        state.PauseTiming();
        if (hvtest::ReadFile(trail()).size() > (10u << 20))
            state.SkipWithError("the purge did not cut the file");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * (12 << 20));
}
BENCHMARK(BM_SizePurge12MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

/* The reference: cp of the same 12 MiB file. */
void BM_CpSameFile(benchmark::State& state) {
    const std::string& big = bigFile();
    std::string copy = "cp " + big + " " + home().file("db/copy.bin");
    for (auto _ : state)
        if (system(copy.c_str()) != 0)
            state.SkipWithError("cp failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * (12 << 20));
}
BENCHMARK(BM_CpSameFile)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
