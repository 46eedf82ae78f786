/* The operator's road measured on a server set up as ./run.sh sets one up (the defaults of
   scripts/machine-defaults.sh on a GUI bench's home, its disk-file library of blank media): the
   real GUI, logged on as the admin, ticks the tree $HV_ROAD_TREE (copied under the data
   plug-in's directory) in the backup screen and submits it at once, with the job management
   screen open beside it; hvbackupdriver then backs up the same tree on the same server. Each
   of $HV_BENCH_RUNS rounds (default 3) gives:
     GuiBackup     the press on Submit to the plug-in's end of the job, as MB/s of the tree
     DriverBackup  the driver's start to its return after the job's end, as MB/s of the tree
     SubmitToFirstByteOnMedium  the press on Submit to the first byte the library's media
                   files gain (their allocated blocks, sampled every 0.2 ms)
     ServerChangeToOpenJobView  the plug-in's end of the GUI's job to the open job view's row
                   of that job reading "Backup Completed" (the widget dump taken back to back,
                   so the figure holds a dump's own cost)
   next to LoopbackRoundTrip: one byte there and back over a TCP connection on 127.0.0.1. */
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "backuproad.h"
#include "guibench.h"
#include "guibenchsteps.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "operatorroad.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

int Runs() {
    const char* runs = getenv("HV_BENCH_RUNS");
    return runs != nullptr && atoi(runs) > 0 ? atoi(runs) : 3;
}

/* Allocated - the bytes the library's media files hold on the disk (they are sparse) */
int64_t Allocated(const std::string& library) {
    int64_t total = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(library, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat st;
        if (it->path().filename().string().rfind("VOL", 0) == 0 && stat(it->path().c_str(), &st) == 0 &&
            S_ISREG(st.st_mode))
            total += int64_t(st.st_blocks) * 512;
    }
    return total;
}

/* Dones - how many jobs the data plug-in has ended, as its notes say */
size_t Dones(const std::string& home) {
    return hvtest::LinesStartingWith(home + "/dataplugin/notes", "done").size();
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

/* Watch - from its start, the first growth of the media's allocated bytes and the plug-in's next
   end of a job, each as the time it was seen */
struct Watch {
    Clock::time_point firstByte{}, done{};
    std::atomic<bool> stop{false}, ended{false};
    std::thread sampler;
    Watch(const std::string& home) {
        const int64_t held = Allocated(home + "/library");
        const size_t ended = Dones(home);
        sampler = std::thread([this, home, held, ended] {
            const auto deadline = Clock::now() + std::chrono::minutes(10);
            while (!stop && Clock::now() < deadline) {
                if (firstByte == Clock::time_point{} && Allocated(home + "/library") > held)
                    firstByte = Clock::now();
                if (Dones(home) > ended) {
                    done = Clock::now();
                    this->ended = true;
                    return;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }
    /* Join - the sampler's end, once it saw the job end or the limit passed */
    void Join(std::chrono::seconds limit) {
        hvtest::WaitFor([this] { return ended.load(); }, limit);
        stop = true;
        if (sampler.joinable())
            sampler.join();
    }
    ~Watch() { Join(std::chrono::seconds(0)); }
};

struct Road {
    std::unique_ptr<hvtest::GuiBench> bench;
    int64_t bytes = 0;
    std::vector<double> gui, driver, firstByte, view; /* seconds */
    std::string error;

    bool Fail(const std::string& what) {
        error = what;
        return false;
    }

    Road() {
        const char* tree = getenv("HV_ROAD_TREE");
        if (tree == nullptr || !fs::is_directory(tree)) {
            error = "HV_ROAD_TREE names no directory (bench/operator_road.sh makes one)";
            return;
        }
        hvtest::GuiBenchOptions options;
        options.servers = {"testhost"};
        bench = std::make_unique<hvtest::GuiBench>(options);
        hvtest::Machine& m = bench->machine();
        const std::string home = m.home.path();
        backuproad::SeedData(m);
        if (operatorroad::ServerDefaults(m).empty()) {
            error = "the server's defaults failed";
            return;
        }
        std::error_code ec;
        fs::copy(tree, home + "/data/road", fs::copy_options::recursive, ec);
        if (ec) {
            error = "the tree could not be copied: " + ec.message();
            return;
        }
        for (const auto& f : fs::recursive_directory_iterator(home + "/data/road"))
            if (f.is_regular_file())
                bytes += int64_t(f.file_size());
        if (!bench->Start() || !hvtest::LogOnThroughDialog(*bench, "admin", "")) {
            error = "the GUI bench did not start";
            return;
        }
        if (Run(home))
            Print();
    }

    static double Median(std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }

    /* Print - each round's figures and their medians, on standard error beside the benchmark's */
    void Print() const {
        const double mb = double(bytes) / 1e6;
        fprintf(stderr, "tree: %lld bytes\n", static_cast<long long>(bytes));
        for (size_t i = 0; i < gui.size(); i++)
            fprintf(stderr, "round %zu: GUI %.1f MB/s, driver %.1f MB/s, submit to first byte %.1f ms, "
                            "job end to the open view %.1f ms\n",
                    i + 1, mb / gui[i], mb / driver[i], firstByte[i] * 1e3, view[i] * 1e3);
        const double g = mb / Median(gui), d = mb / Median(driver);
        fprintf(stderr, "medians: GUI %.1f MB/s, driver %.1f MB/s (GUI / driver %.3f, aim >= 0.9); submit to "
                        "first byte %.1f ms; job end to the open view %.1f ms\n",
                g, d, g / d, Median(firstByte) * 1e3, Median(view) * 1e3);
    }

    bool Run(const std::string& home) {
        std::string main;
        if (!hvtest::WaitFor([&] { return !(main = hvtest::MainWindowId(*bench, "Halvoren Job")).empty(); }))
            return Fail("no main window");
        std::string jobs;
        if (!hvtest::Xdo(*bench, {"key", "--window", main, "j"}) ||
            !hvtest::WaitFor(
                [&] {
                    jobs = hvtest::XdoOut(*bench, {"search", "--onlyvisible", "--name", "^Halvoren Job Management$"});
                    return !jobs.empty();
                },
                std::chrono::seconds(20)))
            return Fail("the job management screen did not open");
        if (!operatorroad::OpenToDir(*bench, main, "road") ||
            !backuproad::TickUntil(*bench, 2, 2, "node=/testhost/Data Plugin/road/"))
            return Fail("the tree could not be ticked on the screen");
        for (int round = 0; round < Runs(); round++) {
            if (!backuproad::Retitle(*bench, "Road " + std::to_string(round)))
                return Fail("the title could not be typed");
            hvtest::GuiDump dump = bench->Take();
            const auto& w = dump[backuproad::kSubmit];
            if (w.size() < 9)
                return Fail("no Submit button");
            const int x = std::stoi(w[5]) + std::stoi(w[7]) / 2, y = std::stoi(w[6]) + std::stoi(w[8]) / 2;
            hvtest::Xdo(*bench, {"mousemove", "--sync", std::to_string(x), std::to_string(y)});
            auto watch = std::make_unique<Watch>(home);
            const auto pressed = Clock::now();
            hvtest::Xdo(*bench, {"click", "1"});
            std::smatch submitted;
            const std::string notice = backuproad::Box(*bench, backuproad::kNotice);
            if (!std::regex_match(notice, submitted, std::regex("Job ([0-9]+) Submitted Successfully")))
                return Fail("the submission was not answered: " + notice);
            const std::string id = submitted[1];
            if (!backuproad::Answer(*bench, backuproad::kNotice, "OK"))
                return Fail("the notice stayed");
            watch->Join(std::chrono::seconds(600));
            if (!watch->ended || watch->firstByte == Clock::time_point{}) {
                hvtest::RunResult log =
                    hvtest::RunProgram(hvtest::BuiltProgram("hvbackupdriver"), {"log"}, {{"HVHOME", home}});
                return Fail(std::string(watch->ended ? "the media gained no byte in the GUI's job"
                                                     : "the GUI's job did not end within ten minutes") +
                            "\n" + log.out);
            }
            std::vector<std::string> row;
            if (!hvtest::WaitFor(
                    [&] {
                        row = operatorroad::StatusRow(bench->Take(), id);
                        return row.size() == 15 && row[14] == "Backup Completed";
                    },
                    std::chrono::seconds(60)))
                return Fail("the job view did not show job " + id + " completed");
            const auto shown = Clock::now();
            gui.push_back(Seconds(watch->done - pressed));
            firstByte.push_back(Seconds(watch->firstByte - pressed));
            view.push_back(Seconds(shown - watch->done));

            watch.reset();
            const auto started = Clock::now();
            hvtest::RunResult r =
                hvtest::RunProgram(hvtest::BuiltProgram("hvbackupdriver"),
                                   {"backup", "Driver " + std::to_string(round), home + "/data/road"},
                                   {{"HVHOME", home}});
            if (r.status != 0 || r.out.find("status Backup Completed") == std::string::npos)
                return Fail("the driver's backup failed: " + r.out + r.err);
            driver.push_back(Seconds(Clock::now() - started));
        }
        return true;
    }
};

Road& Shared() {
    struct Owner {
        Road* road = new Road;
        pid_t pid = getpid();
        ~Owner() {
            if (getpid() == pid)
                delete road;
        }
    };
    static Owner owner;
    return *owner.road;
}

/* Report - the rounds' seconds as the iterations' times, the tree's bytes as each's work */
void Report(benchmark::State& state, std::vector<double> Road::*figures, bool perByte) {
    Road& road = Shared();
    const std::vector<double>& rounds = road.*figures;
    if (!road.error.empty() || rounds.empty()) {
        state.SkipWithError(road.error.empty() ? "no rounds" : road.error.c_str());
        for (auto _ : state) {
        }
        return;
    }
    size_t at = 0;
    for (auto _ : state)
        state.SetIterationTime(rounds[at++ % rounds.size()]);
    if (perByte)
        state.SetBytesProcessed(int64_t(state.iterations()) * road.bytes);
}

void GuiBackup(benchmark::State& state) { Report(state, &Road::gui, true); }
void DriverBackup(benchmark::State& state) { Report(state, &Road::driver, true); }
void SubmitToFirstByteOnMedium(benchmark::State& state) { Report(state, &Road::firstByte, false); }
void ServerChangeToOpenJobView(benchmark::State& state) { Report(state, &Road::view, false); }
BENCHMARK(GuiBackup)->UseManualTime()->Iterations(Runs())->Unit(benchmark::kMillisecond);
BENCHMARK(DriverBackup)->UseManualTime()->Iterations(Runs())->Unit(benchmark::kMillisecond);
BENCHMARK(SubmitToFirstByteOnMedium)->UseManualTime()->Iterations(Runs())->Unit(benchmark::kMillisecond);
BENCHMARK(ServerChangeToOpenJobView)->UseManualTime()->Iterations(Runs())->Unit(benchmark::kMillisecond);

/* LoopbackRoundTrip - one byte sent and echoed back over TCP on 127.0.0.1 */
void LoopbackRoundTrip(benchmark::State& state) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        state.SkipWithError("no loopback listener");
        return;
    }
    std::thread echo([listener] {
        int c = accept(listener, nullptr, nullptr);
        int on = 1;
        if (c >= 0)
            setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        char b;
        while (c >= 0 && read(c, &b, 1) == 1 && write(c, &b, 1) == 1) {
        }
        if (c >= 0)
            close(c);
    });
    int s = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    char b = 'x';
    for (auto _ : state)
        if (!ok || write(s, &b, 1) != 1 || read(s, &b, 1) != 1) {
            state.SkipWithError("the round trip failed");
            break;
        }
    close(s);
    echo.join();
    close(listener);
}
BENCHMARK(LoopbackRoundTrip)->Unit(benchmark::kMicrosecond);

} // namespace
