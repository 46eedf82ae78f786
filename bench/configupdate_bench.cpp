// hvconfigupdate over an old configuration directory of 50 files of 200 stanzas each (five
// keys a stanza, every tenth a "Value" stanza) merged into a new release's files of the same
// names, which change a value in every stanza and add a key and ten stanzas of their own,
// with an exceptions file of ten entries; next to cp -r of the same old directory in the same
// run. Each merge starts from the pristine new files, copied in outside the timing; both
// times include starting the program. "x_cp" is the merge's time as a multiple of cp's, the
// medians of this repetition's merges and of every copy.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "hvtest.h"

namespace {

const int kFiles = 50;
const int kStanzas = 200;

std::string stanzaFile(bool fresh) {
    std::string text;
    for (int s = 0; s < kStanzas; ++s) {
        text += "[Area " + std::to_string(s % 7) + ":Stanza " + std::to_string(s) + "]\n";
        if (s % 10 == 0)
            text += "Value=" + std::string(fresh ? "default" : "operator") + "\nLabel=Setting " +
                    std::to_string(s) + "\n";
        for (int k = 0; k < 5; ++k)
            text += "Key " + std::to_string(k) + "=" + (fresh ? "new " : "old ") + std::to_string(s * 5 + k) +
                    "\n";
        if (fresh)
            text += "Added=yes\n";
        text += "\n";
    }
    for (int s = 0; fresh && s < 10; ++s)
        text += "[Release:New " + std::to_string(s) + "]\nKey=new\n\n";
    return text;
}

struct Setup {
    hvtest::TempHome home;
    std::string exceptions;
    Setup() {
        std::string old = stanzaFile(false), fresh = stanzaFile(true);
        for (int f = 0; f < kFiles; ++f) {
            std::string name = "file" + std::to_string(f) + ".cfg";
            home.write("old/" + name, old);
            home.write("pristine/" + name, fresh);
        }
        std::string rules;
        for (int e = 0; e < 10; ++e)
            rules += "[Exception]\nfile=file" + std::to_string(e) + ".cfg\ntitle=Area " +
                     std::to_string(e % 7) + ":Stanza " + std::to_string(e) + "\n" +
                     (e % 2 ? "allkeys=true\n" : "keys=Key 1,Key 2\n") + "\n";
        home.write("exceptions.cfg", rules);
        exceptions = home.file("exceptions.cfg");
    }
};

Setup& setup() {
    static Setup* once = new Setup;
    return *once;
}

std::vector<double> gCopyTimes; /* every copy of every repetition */

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void reset(const std::string& dir, const std::string& from) {
    hvtest::RunProgram("/bin/rm", {"-rf", setup().home.file(dir)});
    if (!from.empty())
        hvtest::RunProgram("/bin/cp", {"-r", setup().home.file(from), setup().home.file(dir)});
}

void BM_CopyOldDirectory(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        state.PauseTiming();
        reset("copy", "");
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        auto run = hvtest::RunProgram("/bin/cp", {"-r", s.home.file("old"), s.home.file("copy")});
        gCopyTimes.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (run.status != 0)
            state.SkipWithError("cp -r failed");
    }
    state.counters["files"] = kFiles;
}

void BM_ConfigUpdate(benchmark::State& state) {
    Setup& s = setup();
    std::string program = hvtest::BuiltProgram("hvconfigupdate");
    std::vector<double> times;
    for (auto _ : state) {
        state.PauseTiming();
        reset("config", "pristine");
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        auto run = hvtest::RunProgram(program, {s.home.file("old"), s.exceptions});
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (run.status != 0)
            state.SkipWithError("hvconfigupdate failed");
    }
    state.counters["files"] = kFiles;
    state.counters["stanzas"] = kFiles * kStanzas;
    if (!gCopyTimes.empty())
        state.counters["x_cp"] = median(times) / median(gCopyTimes);
}

BENCHMARK(BM_CopyOldDirectory)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(4);
BENCHMARK(BM_ConfigUpdate)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(4);

} // namespace
