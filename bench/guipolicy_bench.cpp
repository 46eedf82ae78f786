// The policy management screen's refresh cycle. (1) The tree check (1464) sends the whole
// displayed tree: a policy view of 500 policies with 100 clients each (50,000 client nodes
// under "Policies"), its SCHED_POLICY_CHECK_TREE body built around the shown tree and
// serialised, next to ObjSerialize of the same tree alone; counters give both sizes. (2) An
// idle screen on the GUI bench with the real scheduler at the default "Policy Tree Refresh
// Rate In Milliseconds" (5000): the requests it sends per minute, counted in the GUI's trace,
// next to the bound of one small cookie check (1473) per interval, 12 a minute.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/tree.h"
#include "avptest.h"
#include "gui/guitree.h"
#include "guibench.h"
#include "guibenchsteps.h"

namespace {

using namespace std::chrono_literals;

// Two independent measurements share these helpers. The serialisation benchmarks reach one large
// tree through S(), which builds it on first use, and reuse it in each iteration without changing
// it. The idle-screen benchmark never touches that tree: it starts a GUI of its own, opens the
// policy screen by a key press and counts message lines in the trace through Sent. That count
// covers the whole trace so far, so rates come from the difference between two readings.
constexpr int kPolicies = 500;
constexpr int kClients = 100;
const char kAdminPassword[] = "abcd";

// Being a namespace-scope constant, this is initialised during program start-up.
// IdleScreenAtTheDefaultRate passes the same name to avptest::SeedHome, so the two strings have to
// change together.
const bool gSeedAdmin = hvtest::SeedAdminAtStart("HVBENCH_GUIPOLICY_SEED");

/* SCHED_POLICY_CHECK_TREE "o;i;b;o;o;", as the screen sends it. */
struct CheckTreeO {
    // The fields follow the letters of the format in order: o tree, i view, b changed (held in 32
    // bits), o cookie, o spare. ObjCreate gets both the struct and the format, so a field cannot
    // be moved or resized alone.
    TreeO* tree;
    int32_t view;
    int32_t changed;
    ObjIntegerO* cookie;
    void* spare;
};

// The caller owns the returned reference. The name is copied into the pool because callers pass
// temporary strings.
GuiTreeDataO* Node(int32_t type, const std::string& name) {
    GuiTreeDataO* data = nullptr;
    ObjCreate(&data, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId());
    data->view.value = type;
    data->view.text = StrDuplicateIntoPool(name.c_str(), MemGetDefaultPoolId());
    return data;
}

// A null parent makes the node a root; otherwise it goes after its parent's last child, so the
// tree keeps insertion order.
TreeNodeO* Add(TreeO* tree, TreeNodeO* parent, int32_t type, const std::string& name) {
    GuiTreeDataO* data = Node(type, name);
    TreeNodeO* node =
        parent == nullptr ? TreeAddRootItem(data, tree) : TreeAddItem(data, parent, TREE_LAST_CHILD);
    // The tree keeps the data through its own hold, so the reference from Node is dropped here,
    // whether or not the insert gave a node.
    ObjRelease(&data);
    if (node != nullptr)
        node->open = 1;
    return node;
}

/* PolicyTree - the "Policies" folder open on every policy and its clients */
TreeO* PolicyTree() {
    // Each policy adds itself, a "Clients" node and 100 clients, so with the folder the tree has 1
    // + 500 * 102 = 51,001 nodes.
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    TreeNodeO* folder = Add(tree, nullptr, 1007007, "Policies");
    for (int p = 0; p < kPolicies; p++) {
        TreeNodeO* policy = Add(tree, folder, 1007008, "policy" + std::to_string(p));
        TreeNodeO* clients = Add(tree, policy, 1007019, "Clients");
        for (int c = 0; c < kClients; c++)
            Add(tree, clients, 1007014, "client" + std::to_string(c));
    }
    return tree;
}

// The context is initialised before the first pool allocation and object creation in PolicyTree.
struct Shared {
    TreeO* tree = nullptr;
    Shared() {
        ContextInitialize();
        tree = PolicyTree();
    }
};

// As a function-local static, the tree is built only if a benchmark that needs it runs, and its
// cost falls outside the timed loops.
Shared& S() {
    static Shared shared;
    return shared;
}

void CheckTreeBody(benchmark::State& state) {
    TreeO* tree = S().tree;
    int32_t size = 0;
    for (auto _ : state) {
        CheckTreeO* check = nullptr;
        ObjCreate(&check, CheckTreeO, SCHED_POLICY_CHECK_TREE_MAGIC, SCHED_POLICY_CHECK_TREE_FORMAT,
                  MemGetDefaultPoolId());
        // Releasing check also gives up its reference to the tree. Without this extra count the
        // shared tree would lose a reference in each iteration and be freed while still in use.
        ObjIncRefCount(tree);
        check->tree = tree;
        check->view = 1000036;
        // The new cookie's only reference passes to check, so it is not released separately.
        check->cookie = ObjIntegerNew(42);
        size = ObjSerializedSize(check);
        void* buffer = MemAllocateFromPool(size, MemGetDefaultPoolId());
        // Passed by address with the buffer's size in it; a fresh copy per iteration leaves size
        // intact for the counter.
        int32_t written = size;
        benchmark::DoNotOptimize(ObjSerializeToMemory(check, buffer, &written));
        MemFree(&buffer);
        ObjRelease(&check);
    }
    state.counters["body_bytes"] = size;
    state.counters["nodes"] = 1 + kPolicies * (2 + kClients);
}
BENCHMARK(CheckTreeBody)->Unit(benchmark::kMillisecond);

// Repeats the sizing, allocation, writing and freeing of CheckTreeBody on the bare tree, so the
// gap between the two is the cost of the enclosing body.
void TreeAloneSerialized(benchmark::State& state) {
    TreeO* tree = S().tree;
    int32_t size = 0;
    for (auto _ : state) {
        size = ObjSerializedSize(tree);
        void* buffer = MemAllocateFromPool(size, MemGetDefaultPoolId());
        int32_t written = size;
        benchmark::DoNotOptimize(ObjSerializeToMemory(tree, buffer, &written));
        MemFree(&buffer);
    }
    state.counters["tree_bytes"] = size;
}
BENCHMARK(TreeAloneSerialized)->Unit(benchmark::kMillisecond);

size_t Sent(hvtest::GuiBench& bench, int type) {
    // The words after the number keep a longer one from matching: 1473 is not found in a line
    // about 14730.
    const std::string line = "Send message " + std::to_string(type) + " to plugin";
    const std::string text = hvtest::TraceTextIn(bench.machine().home.path(), "hvguidisplay");
    size_t n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        n++;
    return n;
}

void IdleScreenAtTheDefaultRate(benchmark::State& state) {
    hvtest::GuiBenchOptions options;
    hvtest::SavedAdminLogon(options, kAdminPassword);
    options.scheduler = true;
    options.files["config/privileges.cfg"] =
        hvtest::ReadFile(std::string(HV_SOURCE_DIR) + "/config/privileges.cfg");
    hvtest::GuiBench bench(options);
    const std::string home = bench.machine().home.path();
    // The order matters and the short circuit keeps it: the home is seeded before the GUI starts,
    // and the window is awaited only after a successful start.
    if (!avptest::SeedHome(home, "HVBENCH_GUIPOLICY_SEED", kAdminPassword) || !bench.Start() ||
        !hvtest::MainWindowUnbusied(bench, 60s)) {
        state.SkipWithError("the GUI bench did not come up");
        return;
    }
    std::string main = bench.Take()[""][9];
    bench.x().Tool("xdotool", {"key", "--window", main, "p"});
    // Two cookie checks show that the screen is open and already repeating its check, so the
    // opening itself stays out of the count.
    if (!hvtest::WaitFor([&] { return Sent(bench, 1473) >= 2; }, 30s)) {
        state.SkipWithError("the policy screen sent no cookie check");
        return;
    }
    double minutes = 0;
    size_t checks = 0, trees = 0;
    for (auto _ : state) {
        const size_t checksBefore = Sent(bench, 1473), treesBefore = Sent(bench, 1464);
        auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(30s);
        // The elapsed time is measured because the sleep may overrun. Six checks in exactly 30 s
        // would give 6 / 0.5 = 12 a minute.
        minutes += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 60.0;
        checks += Sent(bench, 1473) - checksBefore;
        trees += Sent(bench, 1464) - treesBefore;
    }
    state.counters["cookie_checks_per_min"] = minutes > 0 ? checks / minutes : 0;
    state.counters["tree_checks_per_min"] = minutes > 0 ? trees / minutes : 0;
    state.counters["bound_per_min"] = 60000.0 / 5000.0;
}
// One iteration already sleeps for 30 s, so the library is kept from choosing its own count. Real
// time is reported because a sleeping thread uses almost no CPU time.
BENCHMARK(IdleScreenAtTheDefaultRate)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
