// The operator's media moves end to end: on a disk-file library of 1,000 slots and 100
// entry/exit ports run by the real media, changer and device managers, 100 exports (slots 1
// to 100 into the ports) and then 100 imports (back into the free slots), each asked by the
// GUI script client in one session, timed from the first action to the last move that find shows;
// next to 200 `mv` of the same files between the same directories.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "../base/mediamanager/services/tests/lab/labgui.h"

namespace {

using namespace std::chrono_literals;

constexpr int kMoves = 100;

medialab::Layout layout() {
    medialab::Layout l;
    l.drives = 2;
    l.slots = 1000;
    l.ports = kMoves;
    l.mediumBytes = 1 << 20;
    for (int n = 1; n <= kMoves; ++n)
        l.media.push_back({n, "M" + std::to_string(n), ""});
    return l;
}

/* in - how many media files find shows under the directory kind ("slots/" or "ports/") */
int in(medialab::Lab& lab, const std::string& kind) {
    int n = 0;
    for (const std::string& f : lab.Find())
        if (f.rfind(kind, 0) == 0 && f.find("/M") != std::string::npos)
            ++n;
    return n;
}

void BM_ExportThenImport(benchmark::State& state) {
    medialab::Lab lab(layout());
    if (!lab.Start()) {
        state.SkipWithError("media lab did not start");
        return;
    }
    for (auto _ : state) {
        std::vector<labgui::Step> exports{labgui::Tree("tree")};
        for (int n = 1; n <= kMoves; ++n) {
            char slot[16];
            snprintf(slot, sizeof slot, "SLOT %4d", n);
            exports.push_back(labgui::On("e" + std::to_string(n), 16, slot));
        }
        std::vector<labgui::Step> imports{labgui::Tree("tree")};
        for (int n = 1; n <= kMoves; ++n)
            imports.push_back(labgui::On("i" + std::to_string(n), 19, "LIB"));
        auto start = std::chrono::steady_clock::now();
        labgui::Play(lab, "admin", hvtest::kAdminPassword, exports, "e");
        bool out = hvtest::WaitFor([&] { return in(lab, "ports/") == kMoves; }, 600s);
        labgui::Play(lab, "admin", hvtest::kAdminPassword, imports, "i");
        bool back = hvtest::WaitFor([&] { return in(lab, "slots/") == kMoves; }, 600s);
        auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!out || !back) {
            state.SkipWithError("moves did not end");
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["actions_per_s"] = 2.0 * kMoves / seconds;
    }
}
BENCHMARK(BM_ExportThenImport)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_MvSameFiles(benchmark::State& state) {
    hvtest::TempHome home;
    const std::string lib = home.path();
    std::string script = "set -e; cd '" + lib + "';";
    for (int n = 1; n <= kMoves; ++n)
        script += " mkdir -p slots/" + std::to_string(n) + " ports/" + std::to_string(n) +
                  "; truncate -s 1M slots/" + std::to_string(n) + "/M" + std::to_string(n) + ";";
    std::string moves = "set -e; cd '" + lib + "';";
    for (int n = 1; n <= kMoves; ++n)
        moves += " mv slots/" + std::to_string(n) + "/M" + std::to_string(n) + " ports/" + std::to_string(n) +
                 "/;";
    for (int n = 1; n <= kMoves; ++n)
        moves += " mv ports/" + std::to_string(n) + "/M" + std::to_string(n) + " slots/" + std::to_string(n) +
                 "/;";
    if (hvtest::RunProgram("/bin/sh", {"-c", script}).status != 0) {
        state.SkipWithError("no files");
        return;
    }
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (hvtest::RunProgram("/bin/sh", {"-c", moves}).status != 0) {
            state.SkipWithError("mv failed");
            return;
        }
        auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        state.counters["moves_per_s"] = 2.0 * kMoves / seconds;
    }
}
BENCHMARK(BM_MvSameFiles)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
