// Media format 2 headers for 10^5 small files (100 directories of 1000 files of 100 bytes),
// in files per second: through our data plug-in's MTF to-stream writers, under the real job
// manager, onto the real device manager's null drive (the time between the plug-in's marks), the create
// functions alone writing a file's blocks to /dev/null in this process, and GNU cpio -o -H newc of the same
// tree to /dev/null as the reference.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/datachannel.h"
#include "databench.h"
#include "plugin/mtf.h"
#include "plugin/mtfblocks.h"


namespace {

const int kDirectories = 100, kFilesEach = 1000, kFileBytes = 100;
const int64_t kEntries = 1 + kDirectories + int64_t(kDirectories) * kFilesEach;

std::string treeRoot(hvtest::Machine& m) {
    return m.home.file("tree");
}

/* machine - with the tree and cpio's list of it ("." relative, as find names them) written once */
hvtest::Machine& machine() {
    return databench::machine(databench::Kind::Null, [](hvtest::Machine& m) {
        const std::string root = treeRoot(m);
        std::string data(kFileBytes, 'x');
        std::ofstream list(m.home.file("tree.list"));
        list << ".\n";
        for (int d = 0; d < kDirectories; d++) {
            std::string dir = "d" + std::to_string(d);
            std::filesystem::create_directories(root + "/" + dir);
            list << "./" << dir << "\n";
            for (int f = 0; f < kFilesEach; f++) {
                std::string name = dir + "/f" + std::to_string(f);
                std::ofstream(root + "/" + name, std::ios::binary) << data;
                list << "./" << name << "\n";
            }
        }
    });
}

/* report - entries per second over all iterations */
void report(benchmark::State& state, double seconds, int64_t entries) {
    state.counters["files/s"] = double(entries) * double(state.iterations()) / seconds;
}

void BM_MtfTreeToNullDrive(benchmark::State& state) {
    hvtest::Machine& m = machine();
    double total = 0;
    for (auto _ : state) {
        double s = databench::runScript(
            m, {"backup", "mtfsset", "mark", "mtftree " + treeRoot(m), "mark", "mtfend", "close"}, "mtftree");
        if (s < 0) {
            state.SkipWithError("the backup did not complete");
            return;
        }
        std::filesystem::remove(m.home.file("dataplugin/index"));
        state.SetIterationTime(s);
        total += s;
    }
    report(state, total, kEntries);
}

/* The blocks of one file, as the create functions build them, written to the sink. */
bool writeFile(FILE* sink, const std::string& path, int64_t* position, uint32_t fileId) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return false;
    MtfFileStatusT status{};
    status.device = st.st_dev;
    status.inode = st.st_ino;
    status.mode = st.st_mode;
    status.links = uint32_t(st.st_nlink);
    status.size = st.st_size;
    status.modifyTime = int32_t(st.st_mtime);
    uint8_t record[MTF_FILE_STATUS_SIZE];
    MtfFileStatusPack(record, &status);
    TapeDataO* pieces[3] = {};
    bool ok = MtfCreateFileHeader(&pieces[0], path.c_str() + path.rfind('/') + 1, uint32_t(st.st_size), 0,
                                  record, nullptr, 1, fileId, MtfBlockNumber(*position, 0)) == 1;
    ok = ok && MtfCreateStreamHeader(&pieces[1], nullptr, st.st_size) == 1;
    for (int i = 0; ok && i < 2; i++) {
        ok = fwrite(pieces[i]->data.data, 1, size_t(pieces[i]->data.size), sink) ==
             size_t(pieces[i]->data.size);
        *position += pieces[i]->data.size;
    }
    *position += st.st_size; /* the data, as a stream would carry it */
    ok = ok && MtfCreateFileTrailer(&pieces[2], uint32_t(*position), uint32_t(*position >> 32)) == 1 &&
         fwrite(pieces[2]->data.data, 1, size_t(pieces[2]->data.size), sink) == size_t(pieces[2]->data.size);
    if (ok)
        *position += pieces[2]->data.size;
    for (TapeDataO*& p : pieces)
        ObjRelease(&p);
    return ok;
}

void BM_MtfCreateHeadersToDevNull(benchmark::State& state) {
    hvtest::Machine& m = machine();
    ContextInitialize();
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(treeRoot(m)))
        if (e.is_regular_file())
            files.push_back(e.path().string());
    FILE* sink = fopen("/dev/null", "wb");
    double total = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        int64_t position = 0;
        uint32_t id = 0;
        for (const std::string& f : files)
            if (!writeFile(sink, f, &position, ++id)) {
                state.SkipWithError("a header was not built");
                break;
            }
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(s);
        total += s;
    }
    fclose(sink);
    report(state, total, int64_t(files.size()));
}

void BM_CpioNewcToDevNull(benchmark::State& state) {
    hvtest::Machine& m = machine();
    const std::string command = "cd '" + treeRoot(m) + "' && cpio -o -H newc --quiet < '" +
                                m.home.file("tree.list") + "' > /dev/null";
    double total = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (hvtest::RunProgram("/bin/sh", {"-c", command}).status != 0) {
            state.SkipWithError("cpio failed (is GNU cpio installed?)");
            return;
        }
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(s);
        total += s;
    }
    report(state, total, kEntries);
}

BENCHMARK(BM_MtfTreeToNullDrive)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MtfCreateHeadersToDevNull)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CpioNewcToDevNull)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
