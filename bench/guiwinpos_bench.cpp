/* The GUI's window position store while the user drags a window's size: 100 sizes of the main
   window given one after the other (xdotool windowsize), until uxwin.pos holds the last, with
   the number of times the GUI rewrote the file (its trace lines "saving window positions to
   file"), next to one safe rewrite (a new file, fsync, rename) of a file of the same size. */
#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "hvmachine.h"
#include "hvtest.h"
#include "xdisplay.h"

namespace {

hvtest::XServer& Screen() {
    static hvtest::XServer xs;
    return xs;
}

/* StoredWidth - the main window's stored width in uxwin.pos, -1 when there is none */
int StoredWidth(const std::string& file) {
    std::string bytes = std::filesystem::exists(file) ? hvtest::ReadFile(file) : "";
    size_t at = bytes.find(std::string("Halvoren") + '\0');
    if (at == std::string::npos || at + 9 + 1 + 24 > bytes.size())
        return -1;
    at += 9 + 1 + 20;
    uint32_t v = 0;
    for (int b = 3; b >= 0; b--)
        v = v << 8 | static_cast<unsigned char>(bytes[at + b]);
    return static_cast<int>(v);
}

size_t Saves(const std::string& home) {
    std::string trace = hvtest::TraceTextIn(home, "hvguidisplay");
    size_t n = 0;
    for (size_t at = trace.find("saving window positions to file"); at != std::string::npos;
         at = trace.find("saving window positions to file", at + 1))
        n++;
    return n;
}

void BM_WindowSize100Steps(benchmark::State& state) {
    if (!Screen().ok()) {
        state.SkipWithError("no Xvfb");
        return;
    }
    hvtest::TempHome home;
    home.write("config/gui.cfg", "[Servers]\n");
    home.write("config/configure.cfg", "[Trace]\nTrace To File=true\n");
    home.write("gui/bmps/README", "");
    setenv("HVHOME", home.path().c_str(), 1);
    setenv("HOME", home.path().c_str(), 1);
    setenv("LANG", "C", 1);
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
        state.SkipWithError("socketpair");
        return;
    }
    std::string program = hvtest::BuiltProgram("hvguidisplay");
    int pid = hvtest::StartChild([&] {
        dup2(pair[1], 0);
        close(pair[0]);
        close(pair[1]);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        return 127;
    });
    close(pair[1]);
    std::string id, file = home.file("gui/uxwin.pos");
    hvtest::WaitFor(
        [&] {
            hvtest::RunResult found =
                Screen().Tool("xdotool", {"search", "--onlyvisible", "--name", "^Halvoren$"});
            id = found.out.substr(0, found.out.find('\n'));
            return found.status == 0 && !id.empty() && StoredWidth(file) > 0;
        },
        std::chrono::seconds(60));
    if (id.empty()) {
        state.SkipWithError("no main window");
    } else {
        double writes = 0;
        int round = 0;
        for (auto _ : state) {
            size_t before = Saves(home.path());
            int last = 0;
            auto start = std::chrono::steady_clock::now();
            for (int step = 0; step < 100; step++) {
                last = 500 + (round % 2) * 200 + step;
                Screen().Tool("xdotool", {"windowsize", id, std::to_string(last), "300"});
            }
            hvtest::WaitFor([&] { return StoredWidth(file) == last; }, std::chrono::seconds(30));
            state.SetIterationTime(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            writes += static_cast<double>(Saves(home.path()) - before);
            round++;
        }
        state.counters["uxwin.pos writes"] = benchmark::Counter(writes, benchmark::Counter::kAvgIterations);
        state.counters["file bytes"] = static_cast<double>(std::filesystem::file_size(file));
    }
    kill(pid, SIGTERM);
    hvtest::WaitExit(pid, std::chrono::seconds(10));
    close(pair[0]);
}
BENCHMARK(BM_WindowSize100Steps)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

/* One safe rewrite of a file of uxwin.pos's size: a new file, written, synced and renamed. */
void BM_SafeRewriteOfASmallFile(benchmark::State& state) {
    hvtest::TempHome home;
    std::string target = home.file("small.pos"), next = target + ".new";
    std::string bytes(85, 'x');
    for (auto _ : state) {
        int fd = open(next.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
            fsync(fd) != 0) {
            state.SkipWithError("write");
            break;
        }
        close(fd);
        rename(next.c_str(), target.c_str());
    }
}
BENCHMARK(BM_SafeRewriteOfASmallFile)->Unit(benchmark::kMicrosecond);

} // namespace
