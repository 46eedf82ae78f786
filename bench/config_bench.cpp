// Configuration access on a 200-stanza file: a typed read and a set (a safe rewrite of the
// whole file), next to a plain read of the same file's bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/cfg.h"
#include "core/context.h"

namespace {

constexpr int kStanzas = 200;

/* Home - a temporary home directory holding config/bench.cfg, made once per process */
class Home {
public:
    Home() {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/hvbench-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) == nullptr)
            abort();
        path_ = buffer.data();
        setenv("HVHOME", path_.c_str(), 1);
        std::filesystem::create_directories(path_ + "/config");
        std::ofstream out(file());
        for (int i = 0; i < kStanzas; i++) {
            out << "[Stanza " << i << "]\n";
            out << "Timeout=" << i << "\n";
            out << "Name=machine-" << i << ",backup,nightly\n";
            out << "Enabled=TRUE\n";
            out << "Path=/var/lib/halvoren/" << i << "\n\n";
        }
        out.close();
        if (ContextInitialize() != 1)
            abort();
    }
    ~Home() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string file() const { return path_ + "/config/bench.cfg"; }

private:
    std::string path_;
};

Home& home() {
    static Home instance;
    return instance;
}

int64_t fileSize() {
    return int64_t(std::filesystem::file_size(home().file()));
}

/* The stanza read: first, middle or last in the file. */
std::string title(int64_t which) {
    return "Stanza " + std::to_string(which);
}

void BM_CfgGetInteger(benchmark::State& state) {
    home();
    std::string stanza = title(state.range(0));
    int32_t value = 0;
    for (auto _ : state) {
        CfgGetInteger(&value, "bench.cfg", stanza.c_str(), "Timeout", -1);
        benchmark::DoNotOptimize(value);
    }
    if (value != int32_t(state.range(0)))
        state.SkipWithError("wrong value read");
    state.SetBytesProcessed(state.iterations() * fileSize());
}
BENCHMARK(BM_CfgGetInteger)->Arg(0)->Arg(kStanzas / 2)->Arg(kStanzas - 1);

void BM_CfgGetIntegerMissing(benchmark::State& state) {
    home();
    int32_t value = 0;
    for (auto _ : state) {
        CfgGetInteger(&value, "bench.cfg", "No Such Stanza", "Timeout", 30);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(state.iterations() * fileSize());
}
BENCHMARK(BM_CfgGetIntegerMissing);

void BM_CfgSetInteger(benchmark::State& state) {
    home();
    int32_t n = 0;
    for (auto _ : state) {
        /* Each set rewrites the file and moves its stanza to the end; the file keeps its size. */
        std::string stanza = title(n % kStanzas);
        if (!CfgSetInteger("bench.cfg", stanza.c_str(), "Timeout", n % kStanzas))
            state.SkipWithError("set failed");
        n++;
    }
    state.SetBytesProcessed(state.iterations() * fileSize());
}
BENCHMARK(BM_CfgSetInteger);

void BM_PlainRead(benchmark::State& state) {
    home();
    std::vector<char> buffer(1 << 16);
    for (auto _ : state) {
        int fd = open(home().file().c_str(), O_RDONLY | O_CLOEXEC);
        ssize_t n;
        int64_t total = 0;
        while ((n = read(fd, buffer.data(), buffer.size())) > 0)
            total += n;
        close(fd);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * fileSize());
}
BENCHMARK(BM_PlainRead);

} // namespace
