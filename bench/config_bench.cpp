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
#include "hvtest.h"

namespace {

constexpr int kStanzas = 200;

/* Home - a temporary home directory holding config/bench.cfg, made once per process */
class Home {
public:
    Home() {
        std::string text;
        for (int i = 0; i < kStanzas; i++) {
            text += "[Stanza " + std::to_string(i) + "]\n";
            text += "Timeout=" + std::to_string(i) + "\n";
            text += "Name=machine-" + std::to_string(i) + ",backup,nightly\n";
            text += "Enabled=TRUE\n";
            text += "Path=/var/lib/halvoren/" + std::to_string(i) + "\n\n";
        }
        home_.write("config/bench.cfg", text);
        if (ContextInitialize() != 1)
            abort();
    }
    std::string file() const { return home_.file("config/bench.cfg"); }

private:
    hvtest::TempHome home_;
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
