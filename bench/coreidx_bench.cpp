// Index compression as the core plug-in's compressor does it for the media manager: an index
// compressed in place (BackupIndexCompress) and expanded back into its place (opened with
// BackupIndexOpenIndex, released with its decompressed copy installed); next to gzip -1 of the
// same file. The index holds the entries of a tree of 1,000 files per directory until it is
// $COREIDX_BENCH_MB MiB (default 1024) large; files go under $INDEX_BENCH_DIR (default /tmp)
// and are removed at the end.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/context.h"
#include "core/memory.h"
#include "core/strbase.h"
#include "plugin/backindx.h"
#include "plugin/backindxpack.h"
#include "plugin/backindxread.h"

namespace {

std::string dir() {
    const char* d = getenv("INDEX_BENCH_DIR");
    return d != nullptr && *d != '\0' ? d : "/tmp";
}

int64_t wantedBytes() {
    const char* mb = getenv("COREIDX_BENCH_MB");
    return int64_t(mb != nullptr && atoi(mb) > 0 ? atoi(mb) : 1024) << 20;
}

std::string original() {
    return dir() + "/coreidx_bench." + std::to_string(getpid()) + ".idx";
}

std::string work() {
    return original() + ".work";
}

int64_t sizeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

bool add(BackupIndexO* index, int32_t depth, const std::string& name, int32_t type, int64_t at) {
    BackupIndexEntry e{};
    e.lDepth = depth;
    e.lType = type;
    e.lLocalStreamId = 1;
    e.llStreamStart = at;
    e.llStreamEnd = at + 4096;
    e.pszName = StrDuplicateIntoPool(name.c_str(), MemGetDefaultPoolId());
    bool ok = BackupIndexAddEntry(index, &e) == 1;
    BackupIndexEntryRelease(&e);
    return ok;
}

/* theIndex - the benchmark's index, written once */
const std::string& theIndex() {
    static std::string path = [] {
        ContextInitialize();
        std::string p = original();
        BackupIndexO* index = nullptr;
        if (BackupIndexCreateNoCrypto(&index, p.c_str(), nullptr, nullptr) != 1)
            return std::string();
        bool ok = add(index, 0, "", 0, 0) && add(index, 1, "data", 1, 0);
        int64_t at = 0;
        /* the size is checked every directory: the writer buffers what it has not flushed */
        for (int d = 0; ok && sizeOf(p) < wantedBytes(); d++) {
            ok = add(index, 2, "directory-" + std::to_string(d), 1, at);
            for (int f = 0; ok && f < 1000; f++, at += 4096)
                ok = add(index, 3, "document-" + std::to_string(d) + "-" + std::to_string(f) + ".doc", 2, at);
        }
        ok = ok && add(index, 0, "", 0, 0);
        ok = BackupIndexRelease(&index) == 1 && ok;
        return ok ? p : std::string();
    }();
    return path;
}

bool freshCopy() {
    std::error_code error;
    std::filesystem::copy_file(theIndex(), work(), std::filesystem::copy_options::overwrite_existing, error);
    return !error;
}

void BM_CompressIndex(benchmark::State& state) {
    if (theIndex().empty()) {
        state.SkipWithError("could not write the index");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        freshCopy();
        state.ResumeTiming();
        if (BackupIndexCompress(work().c_str()) != 1)
            state.SkipWithError("compression failed");
    }
    state.counters["ratio"] = double(sizeOf(work())) / double(sizeOf(theIndex()));
    state.SetBytesProcessed(int64_t(state.iterations()) * sizeOf(theIndex()));
}
BENCHMARK(BM_CompressIndex)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_UncompressIndex(benchmark::State& state) {
    if (theIndex().empty()) {
        state.SkipWithError("could not write the index");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        freshCopy();
        BackupIndexCompress(work().c_str());
        state.ResumeTiming();
        BackupIndexO* index = nullptr;
        if (BackupIndexOpenIndex(&index, work().c_str(), nullptr, nullptr) != 1 ||
            BackupIndexReleaseFull(&index, 1) != 1)
            state.SkipWithError("expansion failed");
        BackupIndexRelease(&index);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * sizeOf(theIndex()));
}
BENCHMARK(BM_UncompressIndex)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Gzip1(benchmark::State& state) {
    if (theIndex().empty()) {
        state.SkipWithError("could not write the index");
        return;
    }
    std::string out = work() + ".gz";
    std::string command = "gzip -1 -c '" + theIndex() + "' > '" + out + "'";
    for (auto _ : state)
        if (system(command.c_str()) != 0)
            state.SkipWithError("gzip failed");
    state.counters["ratio"] = double(sizeOf(out)) / double(sizeOf(theIndex()));
    state.SetBytesProcessed(int64_t(state.iterations()) * sizeOf(theIndex()));
    unlink(out.c_str());
}
BENCHMARK(BM_Gzip1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

struct Cleanup {
    ~Cleanup() {
        unlink(original().c_str());
        unlink(work().c_str());
    }
} gCleanup;

} // namespace
