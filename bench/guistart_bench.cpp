/* The administration GUI's start-up: from exec to its main window mapped (587 x 385), with no
   server named (its foreman a socket the benchmark holds), next to a bare Motif program's
   window of the same size, on the same Xvfb. Both are found the same way (xdotool search,
   xwininfo), so the cost of looking is in both figures. */
#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <sstream>
#include <string>

#include <sys/socket.h>
#include <unistd.h>

#include "hvtest.h"
#include "xdisplay.h"

namespace {

hvtest::XServer& Screen() {
    static hvtest::XServer xs;
    return xs;
}

/* Mapped - a visible window of 587 x 385 of that class */
bool Mapped(const std::string& windowClass) {
    hvtest::RunResult found = Screen().Tool("xdotool", {"search", "--onlyvisible", "--class", windowClass});
    std::istringstream ids(found.out);
    std::string id;
    while (ids >> id) {
        std::string info = Screen().Tool("xwininfo", {"-id", id}).out;
        if (info.find("Width: 587") != std::string::npos && info.find("Height: 385") != std::string::npos)
            return true;
    }
    return false;
}

void Run(benchmark::State& state, const std::string& program, const std::string& windowClass) {
    if (!Screen().ok()) {
        state.SkipWithError("no Xvfb");
        return;
    }
    hvtest::TempHome home;
    home.write("config/gui.cfg", "[Servers]\n");
    setenv("HVHOME", home.path().c_str(), 1);
    setenv("HOME", home.path().c_str(), 1);
    setenv("LANG", "C", 1);
    for (auto _ : state) {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
            state.SkipWithError("socketpair");
            return;
        }
        auto start = std::chrono::steady_clock::now();
        int pid = hvtest::StartChild([&] {
            dup2(pair[1], 0);
            close(pair[0]);
            close(pair[1]);
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            return 127;
        });
        close(pair[1]);
        bool shown = hvtest::WaitFor([&] { return Mapped(windowClass); }, std::chrono::seconds(60));
        auto took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(std::chrono::duration<double>(took).count());
        kill(pid, SIGTERM);
        hvtest::WaitExit(pid, std::chrono::seconds(10));
        close(pair[0]);
        if (!shown) {
            state.SkipWithError("no window");
            return;
        }
    }
}

void BM_GuiExecToMainWindow(benchmark::State& state) {
    Run(state, hvtest::BuiltProgram("hvguidisplay"), "halvoren");
}
BENCHMARK(BM_GuiExecToMainWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_BareMotifExecToWindow(benchmark::State& state) {
    Run(state, hvtest::BuiltProgram("hvguibaremotif"), "BareMotif");
}
BENCHMARK(BM_BareMotifExecToWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
