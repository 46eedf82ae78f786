// Buffer compression: compression and expansion MB/s and the ratio on text, binary and random
// data, block by block at the data-channel block sizes (32, 64 and 256 KB).
//
// The data files live in $SQUEEZE_BENCH_DATA (default /tmp/squeeze-bench-data); missing ones
// are made here: text.tar (a tar of /usr/include), binary.bin (executables of /usr/bin one
// after another) and random.bin (/dev/urandom), 32 MiB each.
//
// The reference runs in the same process on the same blocks: liblz4 at level 1
// (LZ4_compress_default, each block on its own, and LZ4_decompress_safe), loaded from the
// system's liblz4.so.1 at run time, so that no development package is needed; it is skipped
// when the library is not there. Before it is timed, every block of each file is expanded
// once and compared with its input: a block that does not come back byte for byte stops
// that row with an error. bench/squeeze_vs_lz4.sh runs this benchmark and then the lz4
// command on the same files.
//
// With SQUEEZE_BENCH_TREE=FILE (a tar of a backed-up tree) the BM_SqueezeTree rows compress
// that file in blocks of SQUEEZE_BENCH_TREE_BLOCK bytes (default 32768, the drive's default
// block size), each block on its own as the disk drive squeezes them (SqueezeAloneCompress),
// on one core and on as many threads as the process has cores (its affinity, as the drive
// counts its workers; each with its own scratch, taking the next block as it becomes free), in MB/s of the
// file's bytes in wall time, with the CPU seconds per GB of the whole process (every thread)
// in cpu_s_per_GB; BM_Lz4Tree is liblz4 level 1 on the same blocks (and the last, shorter
// one) on one core. bench/backup_vs_tar.sh sets the backup beside them.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sched.h>
#include <sys/resource.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/context.h"
#include "core/objbase.h"
#include "core/squeeze.h"

namespace {

constexpr const char* kKinds[] = {"text", "binary", "random"};
constexpr const char* kFiles[] = {"text.tar", "binary.bin", "random.bin"};
constexpr long kFileBytes = 32L << 20;

std::string dataDir() {
    const char* dir = getenv("SQUEEZE_BENCH_DATA");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp/squeeze-bench-data";
}

/* makeFile - the recipe of each data file, cut to kFileBytes */
void makeFile(int kind, const std::string& path) {
    static const char* recipes[] = {
        "tar -cf - -C /usr include 2>/dev/null",
        "find /usr/bin -maxdepth 1 -type f -size +16k -print0 2>/dev/null | sort -z | xargs -0 cat "
        "2>/dev/null",
        "cat /dev/urandom",
    };
    std::string command = "mkdir -p '" + dataDir() + "' && (" + recipes[kind] + ") | head -c " +
                          std::to_string(kFileBytes) + " > '" + path + "'";
    if (system(command.c_str()) != 0)
        fprintf(stderr, "squeeze_bench: could not make %s\n", path.c_str());
}

const std::vector<char>& data(int kind) {
    static std::vector<char> loaded[3];
    if (loaded[kind].empty()) {
        std::string path = dataDir() + "/" + kFiles[kind];
        std::ifstream probe(path, std::ios::binary);
        if (!probe || probe.peek() == EOF)
            makeFile(kind, path);
        std::ifstream in(path, std::ios::binary);
        loaded[kind].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return loaded[kind];
}

struct Start {
    Start() { ContextInitialize(); }
} gStart;

/* One file cut into blocks, each compressed once: what expansion works from. */
struct Packed {
    std::vector<std::vector<uint8_t>> blocks; // compressed, or empty when kept as it is
    int64_t wire = 0;                         // bytes a channel would send
};

Packed packAll(SqueezeO* squeeze, const std::vector<char>& input, int32_t block) {
    Packed p;
    std::vector<uint8_t> out(static_cast<size_t>(SqueezeBuffer(block)));
    for (size_t at = 0; at < input.size(); at += size_t(block)) {
        int32_t n = int32_t(std::min(input.size() - at, size_t(block)));
        int32_t r = SqueezeCompressBuffer(squeeze, input.data() + at, n, out.data());
        if (r < n) {
            p.blocks.emplace_back(out.begin(), out.begin() + r);
            p.wire += r;
        } else {
            p.blocks.emplace_back();
            p.wire += n;
        }
    }
    return p;
}

/* Run - one benchmark's data, block size and SQUEEZE object */
struct Run {
    explicit Run(benchmark::State& state)
        : state_(state), kind(int(state.range(0))), block(int32_t(state.range(1))), input(data(kind)) {
        SqueezeCreate(&squeeze);
        state.SetLabel(kKinds[kind]);
    }
    ~Run() {
        state_.SetBytesProcessed(int64_t(state_.iterations()) * int64_t(input.size()));
        if (wire > 0)
            state_.counters["ratio"] = double(input.size()) / double(wire);
        ObjRelease(&squeeze);
    }
    bool ready() {
        if (input.empty() || squeeze == nullptr)
            state_.SkipWithError("no data");
        return !input.empty() && squeeze != nullptr;
    }

    benchmark::State& state_;
    int kind;
    int32_t block;
    const std::vector<char>& input;
    SqueezeO* squeeze = nullptr;
    int64_t wire = 0;
};

void BM_SqueezeCompress(benchmark::State& state) {
    Run run(state);
    if (!run.ready())
        return;
    for (auto _ : state)
        run.wire = packAll(run.squeeze, run.input, run.block).wire;
}

/* decodesExactly - every block of p, expanded (or, when kept, taken as it is), gives back its
 * bytes of input exactly */
bool decodesExactly(SqueezeO* squeeze, const Packed& p, const std::vector<char>& input, int32_t block) {
    std::vector<uint8_t> out(static_cast<size_t>(block));
    size_t at = 0;
    for (const auto& b : p.blocks) {
        int32_t n = int32_t(std::min(input.size() - at, size_t(block)));
        if (!b.empty() &&
            (SqueezeExpandBufferBounded(squeeze, out.data(), n, b.data(), int32_t(b.size())) != n ||
             memcmp(out.data(), input.data() + at, size_t(n)) != 0))
            return false;
        at += size_t(n);
    }
    return true;
}

void BM_SqueezeExpand(benchmark::State& state) {
    Run run(state);
    if (!run.ready())
        return;
    Packed p = packAll(run.squeeze, run.input, run.block);
    run.wire = p.wire;
    if (!decodesExactly(run.squeeze, p, run.input, run.block)) {
        state.SkipWithError("a block did not decode byte for byte");
        return;
    }
    std::vector<uint8_t> out(static_cast<size_t>(run.block));
    for (auto _ : state) {
        size_t at = 0;
        for (const auto& b : p.blocks) {
            int32_t n = int32_t(std::min(run.input.size() - at, size_t(run.block)));
            if (b.empty()) {
                memcpy(out.data(), run.input.data() + at, size_t(n)); // a stored block is copied
            } else if (SqueezeExpandBufferBounded(run.squeeze, out.data(), n, b.data(), int32_t(b.size())) !=
                       n) {
                state.SkipWithError("expansion failed");
                break;
            }
            benchmark::DoNotOptimize(out.data());
            at += size_t(n);
        }
    }
}

/* The two liblz4 calls the reference needs, as the library exports them. */
struct Lz4 {
    int (*compress)(const char* src, char* dst, int srcSize, int dstCapacity) = nullptr;
    int (*decompress)(const char* src, char* dst, int compressedSize, int dstCapacity) = nullptr;
    int (*bound)(int inputSize) = nullptr;
};

const Lz4* lz4() {
    static Lz4 lib;
    static bool tried = false;
    if (!tried) {
        tried = true;
        if (void* handle = dlopen("liblz4.so.1", RTLD_NOW | RTLD_LOCAL)) {
            lib.compress = reinterpret_cast<decltype(lib.compress)>(dlsym(handle, "LZ4_compress_default"));
            lib.decompress = reinterpret_cast<decltype(lib.decompress)>(dlsym(handle, "LZ4_decompress_safe"));
            lib.bound = reinterpret_cast<decltype(lib.bound)>(dlsym(handle, "LZ4_compressBound"));
        }
    }
    return lib.compress != nullptr && lib.decompress != nullptr && lib.bound != nullptr ? &lib : nullptr;
}

/* lz4All - every block compressed on its own, as squeeze does; the wire bytes, as packAll counts */
int64_t lz4All(const Lz4* lib, const std::vector<char>& input, int32_t block,
               std::vector<std::vector<char>>* blocks) {
    int64_t wire = 0;
    std::vector<char> out(static_cast<size_t>(lib->bound(block)));
    for (size_t at = 0; at < input.size(); at += size_t(block)) {
        int32_t n = int32_t(std::min(input.size() - at, size_t(block)));
        int r = lib->compress(input.data() + at, out.data(), n, int(out.size()));
        bool kept = r <= 0 || r >= n;
        wire += kept ? n : r;
        if (blocks != nullptr)
            blocks->emplace_back(out.begin(), kept ? out.begin() : out.begin() + r);
    }
    return wire;
}

void BM_Lz4Compress(benchmark::State& state) {
    Run run(state);
    const Lz4* lib = lz4();
    if (!run.ready())
        return;
    if (lib == nullptr) {
        state.SkipWithError("liblz4.so.1 not found");
        return;
    }
    for (auto _ : state)
        run.wire = lz4All(lib, run.input, run.block, nullptr);
}

void BM_Lz4Expand(benchmark::State& state) {
    Run run(state);
    const Lz4* lib = lz4();
    if (!run.ready())
        return;
    if (lib == nullptr) {
        state.SkipWithError("liblz4.so.1 not found");
        return;
    }
    std::vector<std::vector<char>> blocks;
    run.wire = lz4All(lib, run.input, run.block, &blocks);
    std::vector<char> out(static_cast<size_t>(run.block));
    for (auto _ : state) {
        size_t at = 0;
        for (const auto& b : blocks) {
            int32_t n = int32_t(std::min(run.input.size() - at, size_t(run.block)));
            if (b.empty()) {
                memcpy(out.data(), run.input.data() + at, size_t(n));
            } else if (lib->decompress(b.data(), out.data(), int(b.size()), n) != n) {
                state.SkipWithError("expansion failed");
                break;
            }
            benchmark::DoNotOptimize(out.data());
            at += size_t(n);
        }
    }
}

/* The tree file of SQUEEZE_BENCH_TREE, read once, and its block size. */
const std::vector<char>& treeData() {
    static std::vector<char> loaded;
    static bool tried = false;
    const char* path = getenv("SQUEEZE_BENCH_TREE");
    if (!tried && path != nullptr && *path != '\0') {
        tried = true;
        std::ifstream in(path, std::ios::binary);
        loaded.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return loaded;
}

int32_t treeBlock() {
    const char* text = getenv("SQUEEZE_BENCH_TREE_BLOCK");
    long value = text != nullptr ? strtol(text, nullptr, 10) : 0;
    return value >= 64 && value <= (16L << 20) ? int32_t(value) : 32768;
}

/* processCpu - user and system seconds of the whole process, every thread's */
double processCpu() {
    struct rusage r;
    getrusage(RUSAGE_SELF, &r);
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

/* coresOf - the cores this process may run on (its affinity, as taskset sets it), or the
 * machine's: one thread a core, as the disk drive has one worker a core */
int coresOf() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

/* BM_SqueezeTree - the tree's whole blocks squeezed on range(0) threads (0: one per core) */
void BM_SqueezeTree(benchmark::State& state) {
    const std::vector<char>& input = treeData();
    const int32_t block = treeBlock();
    const int threads = state.range(0) > 0 ? int(state.range(0)) : coresOf();
    const size_t blocks = input.size() / size_t(block);
    if (blocks == 0) {
        state.SkipWithError("SQUEEZE_BENCH_TREE names no file of a whole block or more");
        return;
    }
    std::vector<SqueezeScratchT*> scratches(size_t(threads), nullptr);
    for (auto& s : scratches)
        if (SqueezeScratchCreate(&s, block) != 1) {
            state.SkipWithError("no squeeze scratch");
            return;
        }
    std::atomic<int64_t> wire{0};
    const double cpuBefore = processCpu();
    for (auto _ : state) {
        std::atomic<size_t> next{0};
        wire = 0;
        const auto work = [&](SqueezeScratchT* scratch) {
            std::vector<uint8_t> out(static_cast<size_t>(SqueezeBuffer(block)));
            int64_t mine = 0;
            for (size_t k; (k = next.fetch_add(1)) < blocks;) {
                int32_t r =
                    SqueezeAloneCompress(scratch, input.data() + k * size_t(block), block, out.data());
                mine += r < block ? r : block;
            }
            wire += mine;
        };
        std::vector<std::thread> pool;
        for (int t = 1; t < threads; t++)
            pool.emplace_back(work, scratches[size_t(t)]);
        work(scratches[0]);
        for (auto& t : pool)
            t.join();
    }
    const double cpu = processCpu() - cpuBefore;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(blocks) * block);
    state.counters["threads"] = threads;
    state.counters["cpu_s_per_GB"] = cpu / (double(state.iterations()) * double(blocks) * block / 1e9);
    state.counters["ratio"] = double(blocks) * block / double(wire.load());
    for (auto& s : scratches)
        SqueezeScratchRelease(&s);
}

void BM_Lz4Tree(benchmark::State& state) {
    const std::vector<char>& input = treeData();
    const int32_t block = treeBlock();
    const Lz4* lib = lz4();
    const size_t blocks = input.size() / size_t(block);
    if (blocks == 0 || lib == nullptr) {
        state.SkipWithError(lib == nullptr ? "liblz4.so.1 not found" : "SQUEEZE_BENCH_TREE names no file");
        return;
    }
    int64_t wire = 0;
    for (auto _ : state)
        wire = lz4All(lib, input, block, nullptr);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.size()));
    state.counters["ratio"] = double(input.size()) / double(wire);
}

void blockSizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"data", "block"});
    for (int kind = 0; kind < 3; kind++)
        for (int kb : {32, 64, 256})
            b->Args({kind, kb * 1024});
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_SqueezeCompress)->Apply(blockSizes);
BENCHMARK(BM_SqueezeExpand)->Apply(blockSizes);
BENCHMARK(BM_Lz4Compress)->Apply(blockSizes);
BENCHMARK(BM_Lz4Expand)->Apply(blockSizes);
BENCHMARK(BM_SqueezeTree)->ArgName("threads")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lz4Tree)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
