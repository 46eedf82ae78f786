// The disk media format through the disk-file driver, in process, on sparse media files:
// positioning to segment 1, 100, 1000 and 10000 of a chain of one-block segments next to a
// single pread of one media object; sequential write and read of a labelled segment of
// 32 KiB blocks next to dd bs=32k on the same file (a write syncs at its end, as the
// segment's close does); squeeze per 32 KiB block (MB/s and the
// ratio, as counters) next to gzip -1, lz4 and zstd -1 over the same corpus (the tree's
// C++ sources).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/squeeze.h"
#include "devdisk.h"
#include "devdiskfile.h"
#include "devmgrclient.h"
#include "hvtest.h"

namespace {

// The chain uses small blocks so that 10000 segments stay a modest file, while the sequential, dd
// and squeeze runs share kBlock so that their rates compare.
constexpr int32_t kSmallBlock = 4096;
constexpr int32_t kBlock = 32768;
// One more than the highest segment written: the chain fills segments 1 to 10000, so an argument
// of BM_PositionSegment has to stay below this value.
constexpr int kSegments = 10001;
constexpr int64_t kSequential = 64 * 1024 * 1024;

/* One process context and a drive directory whose medium file is labelled on demand. */
class Drive {
public:
    // Process-wide set-up happens with the first Drive only, as several are made in one run. The
    // directory must exist before open() creates the medium file in it.
    explicit Drive(const std::string& name) {
        static bool started = false;
        if (!started) {
            ContextInitialize();
            DevMgrRegisterKinds();
            started = true;
        }
        dir_ = home_.file(name);
        mkdir(dir_.c_str(), 0755);
        file_ = dir_ + "/medium";
    }
    // The body runs before the members are destroyed, so the device is closed while home_ still
    // exists. device_ stays null when open() was never called.
    ~Drive() {
        if (device_ != nullptr) {
            ops.CloseDevice(device_);
            ObjRelease(&device_);
        }
    }
    // Gives the medium its full size first, as a sparse file, and only then makes and opens the
    // device. Failures abort, since no timing would mean anything after them.
    void open(int64_t size, bool compressed) {
        std::string cmd = "truncate -s " + std::to_string(size) + " " + file_;
        if (system(cmd.c_str()) != 0)
            abort();
        // The helper supplies only the device object and its settings; the calls made on it go
        // through the disk-file driver's table in ops.
        device_ = static_cast<DevMgrDevFdO*>(
            hvtest::ScsiTapeDrive(dir_,
                                  {{"Disk", "Compress Data", compressed ? "TRUE" : "FALSE"},
                                   {"Device", "End of Media Warning", "1"}},
                                  {}));
        device_->lType = 6;
        if (ops.OpenDevice(device_, nullptr) != DEV_SUCCESS)
            abort();
    }
    // Needs an open device. The || chain fixes the order: the block size is set before the header
    // of b zero bytes is written, its segment is closed, and the medium is then loaded. The first
    // failing step aborts.
    void label(int32_t b) {
        std::string text(size_t(b), '\0');
        if (ops.SetBlockSize(device_, b) != 0 ||
            ops.WriteHeader(device_, reinterpret_cast<const uint8_t*>(text.data()), b) != 0 ||
            ops.CloseWriteSegment(device_) != 0 || ops.LoadMedia(device_, nullptr) != 0)
            abort();
    }
    const DevDriverOps& ops = gtDevDiskFileOps;
    hvtest::TempHome home_;
    std::string dir_, file_;
    DevMgrDevFdO* device_ = nullptr;
};

Drive& chain() {
    // Built once and shared by both chain benchmarks, outside their timed loops. The pointer is
    // never deleted, so the destructor does not run at exit.
    static Drive* drive = [] {
        auto* d = new Drive("chain");
        // Allows three small blocks per segment and 16 spare: 10001 * 3 * 4096 + 16 * 4096 =
        // 122957824 bytes.
        d->open(int64_t(kSegments) * 3 * kSmallBlock + 16 * kSmallBlock, false);
        d->label(kSmallBlock);
        // The buffer is longer than the block by the headroom, because WriteData is given the
        // start of the buffer but the length of the data alone.
        std::vector<uint8_t> block(kSmallBlock + DEVMGR_BLOCK_HEADROOM, 1);
        if (d->ops.PositionSegment(d->device_, 1) != 0)
            abort();
        // Each pass writes one block and closes the segment, which makes the chain as long as
        // possible for its data. Results up to and including DEV_EOM_WARNING count as success.
        for (int s = 1; s < kSegments; ++s)
            if (d->ops.WriteData(d->device_, block.data(), kSmallBlock) > DEV_EOM_WARNING ||
                d->ops.CloseWriteSegment(d->device_) != 0)
                abort();
        return d;
    }();
    return *drive;
}

void BM_PositionSegment(benchmark::State& state) {
    Drive& d = chain();
    const int32_t segment = int32_t(state.range(0));
    for (auto _ : state)
        if (d.ops.PositionSegment(d.device_, segment) != DEV_SUCCESS)
            state.SkipWithError("positioning failed");
    // Worked out from the argument, not counted by the driver: segment 100 gives 202, segment
    // 10000 gives 20002.
    state.counters["objects_read"] = double(2 * segment + 2);
}
BENCHMARK(BM_PositionSegment)->Arg(1)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_PreadOneMediaObject(benchmark::State& state) {
    Drive& d = chain();
    int fd = ::open(d.file_.c_str(), O_RDONLY);
    std::vector<uint8_t> buffer(DEV_DISK_OBJECT_READ);
    int64_t at = 0;
    for (auto _ : state) {
        if (pread(fd, buffer.data(), buffer.size(), off_t(at)) <= 0)
            state.SkipWithError("pread failed");
        // Steps by one segment's allowance of 12288 bytes, so successive reads hit different
        // places. The offset returns to 0 after 10001 reads and stays clear of the 16 spare
        // blocks.
        at = (at + 3 * kSmallBlock) % (int64_t(kSegments) * 3 * kSmallBlock);
    }
    close(fd);
}
BENCHMARK(BM_PreadOneMediaObject)->Unit(benchmark::kMicrosecond);

/* A 32 KiB block of the tree's sources, n-th in a ring of them. */
const std::vector<std::string>& corpus() {
    static std::vector<std::string> blocks = [] {
        hvtest::RunResult r =
            hvtest::RunProgram("/bin/sh", {"-c", std::string("cat $(find ") + HV_SOURCE_DIR +
                                                     "/base -name '*.cpp' | sort | head -400)"});
        std::vector<std::string> out;
        // Keeps whole blocks only, so users can copy kBlock bytes from any entry. An output of
        // 100000 bytes gives 3 blocks and drops the last 1696 bytes.
        for (size_t at = 0; at + kBlock <= r.out.size(); at += kBlock)
            out.push_back(r.out.substr(at, kBlock));
        return out;
    }();
    return blocks;
}

void BM_SequentialSegment(benchmark::State& state) {
    const bool write = state.range(0) == 1;
    const bool compressed = state.range(1) == 1;
    Drive d(std::string("seq") + (write ? "w" : "r") + (compressed ? "c" : "p"));
    d.open(kSequential + 64 * kBlock, compressed);
    d.label(kBlock);
    const std::vector<std::string>& data = corpus();
    std::vector<uint8_t> block(kBlock + DEVMGR_BLOCK_HEADROOM);
    // 2048 - 8 = 2040 blocks, well inside the 2112 blocks' worth of space given to open().
    const int64_t blocks = kSequential / kBlock - 8;
    auto fill = [&](int64_t i) {
        const std::string& b = data[size_t(i) % data.size()];
        // The data goes behind the headroom, at the offset WriteData expects it. This copy is part
        // of the measured write time.
        memcpy(block.data() + DEVMGR_BLOCK_HEADROOM, b.data(), size_t(kBlock));
    };
    auto writeAll = [&] {
        // Going back to segment 1 makes every iteration overwrite the same segment, so the medium
        // does not fill up however many iterations run.
        if (d.ops.PositionSegment(d.device_, 1) != 0)
            abort();
        for (int64_t i = 0; i < blocks; ++i) {
            fill(i);
            d.ops.WriteData(d.device_, block.data(), kBlock);
        }
        d.ops.CloseWriteSegment(d.device_);
    };
    // Reading needs a segment to read, so it is written once before timing starts.
    if (!write)
        writeAll();
    for (auto _ : state) {
        if (write) {
            writeAll();
        } else {
            d.ops.PositionSegment(d.device_, 1);
            // Reads until the first status other than DEV_SUCCESS. The rate below is taken from
            // the number of blocks written, not from a count of reads.
            while (d.ops.ReadData(d.device_, block.data(), kBlock) == DEV_SUCCESS) {
            }
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * blocks * kBlock);
}
BENCHMARK(BM_SequentialSegment)
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1})
    ->ArgNames({"write", "compressed"})
    ->Unit(benchmark::kMillisecond);

void BM_DdBs32k(benchmark::State& state) {
    const bool write = state.range(0) == 1;
    hvtest::TempHome home;
    const std::string file = home.file("dd");
    const std::string count = std::to_string(kSequential / kBlock);
    // Creates the file beforehand, so the read has its input and the write, with notrunc,
    // overwrites existing blocks.
    system(("dd if=/dev/zero of=" + file + " bs=32k count=" + count + " status=none").c_str());
    const std::string cmd =
        write ? "dd if=/dev/zero of=" + file + " bs=32k count=" + count + " conv=notrunc,fdatasync status=none"
              : "dd if=" + file + " of=/dev/null bs=32k status=none";
    for (auto _ : state)
        if (system(cmd.c_str()) != 0)
            state.SkipWithError("dd failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * kSequential);
}
// Real time is used because the work happens in a child process, whose CPU time is not this
// thread's.
BENCHMARK(BM_DdBs32k)->Arg(1)->Arg(0)->ArgName("write")->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SqueezeBlock(benchmark::State& state) {
    const std::vector<std::string>& data = corpus();
    SqueezeScratchT* scratch = nullptr;
    // No Drive is made here, so the context is set up for a run of this benchmark alone. The flag
    // is static because the library may call the function several times.
    static bool started = false;
    if (!started) {
        ContextInitialize();
        started = true;
    }
    SqueezeScratchCreate(&scratch, kBlock);
    std::vector<uint8_t> out(size_t(SqueezeBuffer(kBlock)));
    int64_t in = 0, stored = 0;
    size_t i = 0;
    for (auto _ : state) {
        int32_t n = SqueezeAloneCompress(scratch, data[i].data(), kBlock, out.data());
        in += kBlock;
        // A block that does not shrink counts at its raw size: 20000 adds 20000, but 33000 adds
        // 32768. Growth therefore cannot pull the ratio below 1.
        stored += n < kBlock ? n : kBlock;
        i = (i + 1) % data.size();
    }
    SqueezeScratchRelease(&scratch);
    state.SetBytesProcessed(in);
    state.counters["ratio"] = stored > 0 ? double(in) / double(stored) : 0;
}
BENCHMARK(BM_SqueezeBlock);

/* The same corpus through a command line compressor as one stream, timed by the clock since
 * the work is the child's. */
void BM_Tool(benchmark::State& state, const char* tool) {
    const std::vector<std::string>& data = corpus();
    hvtest::TempHome home;
    std::string all;
    for (const std::string& b : data)
        all += b;
    hvtest::WriteFile(home.file("corpus"), all);
    // The shell truncates the output on each run, so the size read after the loop is that of one
    // run. Being one stream, it lets a tool find matches across block edges.
    std::string cmd = std::string(tool) + " < " + home.file("corpus") + " > " + home.file("out");
    for (auto _ : state)
        if (system(cmd.c_str()) != 0)
            state.SkipWithError("tool failed");
    struct stat s;
    stat(home.file("out").c_str(), &s);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(all.size()));
    state.counters["ratio"] = s.st_size > 0 ? double(all.size()) / double(s.st_size) : 0;
}
BENCHMARK_CAPTURE(BM_Tool, gzip_1, "gzip -1")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Tool, lz4, "lz4 -q -1")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Tool, zstd_1, "zstd -q -1")->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
