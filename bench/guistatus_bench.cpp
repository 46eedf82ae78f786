// Five status screens of the GUI on the bench, at the default refresh rates (5000 ms each),
// their device, client and job status views all served by the server's real core plug-in
// (its clients listing, action 5): the requests per second that reach the plug-in over a measured
// window, next to the bound of one request per view per interval (5 screens x 3 views / 5 s).
// A view re-arms its time-out only on its reply, so the figure stays at or under the bound
// whatever the plug-in's answer time. Counted from the plug-in's own trace of each action it is given.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/objwrappers.h"
#include "avptest.h"
#include "guibench.h"
#include "guibenchsteps.h"
#include "benchpit.h"

namespace {

using namespace std::chrono_literals;

const char kAdminPassword[] = "abcd";
constexpr int kScreens = 5;
constexpr int kViews = 3;
constexpr double kIntervalSeconds = 5.0;

const bool gSeedAdmin = hvtest::SeedAdminAtStart("HVBENCH_GUISTATUS_SEED");

size_t Listings(hvtest::GuiBench& bench) {
    std::string all = hvtest::TraceTextIn(bench.machine().home.path(), "hvcoreplg");
    size_t n = 0;
    for (size_t at = all.find("Got request to DO_ACTION 5"); at != std::string::npos;
         at = all.find("Got request to DO_ACTION 5", at + 1))
        n++;
    return n;
}

size_t Windows(hvtest::GuiBench& bench) {
    std::istringstream in(
        bench.x().Tool("xdotool", {"search", "--onlyvisible", "--name", "^Halvoren Server Status$"}).out);
    size_t n = 0;
    for (std::string id; std::getline(in, id);)
        n += id.empty() ? 0 : 1;
    return n;
}

void FiveStatusScreensAtDefaultRates(benchmark::State& state) {
    hvtest::GuiBenchOptions options;
    hvtest::SavedAdminLogon(options, kAdminPassword);
    options.files["config/clientlist.txt"] = "testhost\nalpha\nbeta\n";
    hvtest::GuiBench bench(options);
    const std::string home = bench.machine().home.path();
    const std::vector<benchpit::Rule> rules = {
        {1000019, -1, "Default", "Core Plugin", 5, 0},
        {1000018, -1, "Default", "Core Plugin", 5, 0},
        {1000006, -1, "Default", "Core Plugin", 5, 0},
    };
    if (!avptest::SeedHome(home, "HVBENCH_GUISTATUS_SEED", kAdminPassword) || !benchpit::Seed(home, rules) ||
        !bench.Start() || !hvtest::MainWindowUnbusied(bench, 60s)) {
        state.SkipWithError("the GUI bench did not come up");
        return;
    }
    std::string main = bench.Take()[""][9];
    for (int i = 1; i <= kScreens; i++) {
        bench.x().Tool("xdotool", {"key", "--window", main, "s"});
        if (!hvtest::WaitFor([&] { return Windows(bench) == static_cast<size_t>(i); }, 30s)) {
            state.SkipWithError("a status screen did not show");
            return;
        }
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(kIntervalSeconds)); /* every cycle started */
    double seconds = 0;
    size_t requests = 0;
    for (auto _ : state) {
        size_t before = Listings(bench);
        auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(4 * kIntervalSeconds));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        requests += Listings(bench) - before;
    }
    state.counters["requests_per_s"] = seconds > 0 ? requests / seconds : 0;
    state.counters["bound_per_s"] = kScreens * kViews / kIntervalSeconds;
}
BENCHMARK(FiveStatusScreensAtDefaultRates)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
