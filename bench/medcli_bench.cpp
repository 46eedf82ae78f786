// The command line's drive status list (kind 25) on a disk-file library of 100, 1,000 and 10,000 drives
// (taken off line, so that no device manager runs per drive) in the real media and changer managers: requests
// asked by the GUI script client in one session, each answered with the status rows of every drive; requests
// per second over the difference of a session of many requests and a session of one, so that the logon is
// left out. Next to it, the physical limit: round trips over a loopback TCP socket between two python3
// processes, a request of the same size out and a reply of the list's size back.
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "../base/mediamanager/services/tests/lab/labgui.h"

namespace {

using namespace std::chrono_literals;

constexpr int kRequests = 200;

/* the request and reply sizes the script client saw, by library size, for the socket round trip */
int64_t gRequestBytes = 0;
std::map<int64_t, int64_t> gReplyBytes;

void* statusRequest() {
    CliRequestO* r = nullptr;
    ObjCreate(&r, CliRequestO, CLI_REQUEST_MAGIC, CLI_REQUEST_FORMAT, MemGetDefaultPoolId());
    r->code = CLI_LIST_STATUS;
    r->request = ListNewFromPool(0, MemGetDefaultPoolId());
    void* lib = ObjStringNew("LIB");
    ListAddLastItem(static_cast<ListO*>(r->request), lib);
    ObjRelease(&lib);
    return r;
}

std::vector<labgui::Step> requests(int n) {
    std::vector<labgui::Step> steps;
    for (int k = 0; k < n; ++k)
        steps.push_back({"s" + std::to_string(k), MEDMGR_CLI_REQUEST_MSG,
                         [](const labgui::Nodes&, void*) { return statusRequest(); }, 1});
    return steps;
}

/* session - one script client session of n requests; its seconds, or a negative on a short answer */
double session(medialab::Lab& lab, int drives, int n, const std::string& run) {
    auto start = std::chrono::steady_clock::now();
    labgui::Replies r = labgui::Play(lab, "admin", hvtest::kAdminPassword, requests(n), run);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (int k = 0; k < n; ++k) {
        const std::vector<labgui::Reply>& got = r["s" + std::to_string(k)];
        if (got.size() != 1 || got[0].cliRows.size() != size_t(drives))
            return -1;
        gReplyBytes[drives] = got[0].cliBytes;
    }
    return seconds;
}

void BM_DriveStatusList(benchmark::State& state) {
    const int drives = int(state.range(0));
    medialab::Layout layout;
    layout.drives = drives;
    layout.slots = 4;
    layout.ports = 1;
    layout.mediumBytes = 1 << 20;
    /* the drives are taken off line by the operator before the start: the list reads them
     * from the tree all the same, and no device manager per drive loads the machine */
    layout.seedMore = [] {
        MedDevTreeWalkDrives(
            nullptr,
            [](void*, TreeNodeO* drive) -> int32_t {
                MedDevTreeItem(drive)->lStatus = MEDMGR_STATUS_FORCED_OFFLINE;
                return 1;
            },
            nullptr, MEDMGR_MASK_DRIVES);
    };
    medialab::Lab lab(layout);
    if (!lab.Start()) {
        state.SkipWithError("media lab did not start");
        return;
    }
    void* one = statusRequest();
    gRequestBytes = ObjSerializedSize(one);
    ObjRelease(&one);
    int round = 0;
    for (auto _ : state) {
        const std::string tag = std::to_string(round++);
        double single = session(lab, drives, 1, "one" + tag);
        double many = session(lab, drives, kRequests + 1, "many" + tag);
        if (single < 0 || many < 0 || many <= single) {
            state.SkipWithError("a request went unanswered or short");
            return;
        }
        state.SetIterationTime(many - single);
        state.counters["requests_per_s"] = kRequests / (many - single);
    }
    state.counters["reply_bytes"] = double(gReplyBytes[drives]);
    state.counters["request_bytes"] = double(gRequestBytes);
}
BENCHMARK(BM_DriveStatusList)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

/* the socket round trips: a server process echoing a reply of the size for each request */
constexpr char kRoundTrips[] = R"(
import os, socket, sys, time
req, rep, n = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
def full(s, k):
    b = bytearray()
    while len(b) < k:
        c = s.recv(k - len(b))
        if not c:
            sys.exit(1)
        b += c
    return b
srv = socket.socket(); srv.bind(("127.0.0.1", 0)); srv.listen(1)
port = srv.getsockname()[1]
pid = os.fork()
if pid == 0:
    c, _ = srv.accept(); c.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    answer = b"r" * rep
    for _ in range(n + 1):
        full(c, req); c.sendall(answer)
    os._exit(0)
s = socket.create_connection(("127.0.0.1", port)); s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
ask = b"q" * req
s.sendall(ask); full(s, rep)
t = time.perf_counter()
for _ in range(n):
    s.sendall(ask); full(s, rep)
t = time.perf_counter() - t
os.waitpid(pid, 0)
print("%.6f" % t)
)";

void BM_LoopbackRoundTripOfTheSameSize(benchmark::State& state) {
    const int64_t replyBytes = gReplyBytes[state.range(0)];
    if (replyBytes <= 0) {
        state.SkipWithError("no reply size: the drive status list did not run");
        return;
    }
    hvtest::TempHome home;
    hvtest::WriteFile(home.file("rt.py"), kRoundTrips);
    constexpr int kTrips = 2000;
    for (auto _ : state) {
        const std::string command = "python3 '" + home.file("rt.py") + "' " + std::to_string(gRequestBytes) +
                                    " " + std::to_string(replyBytes) + " " + std::to_string(kTrips);
        FILE* p = popen(command.c_str(), "r");
        double seconds = 0;
        bool read = p != nullptr && fscanf(p, "%lf", &seconds) == 1;
        if (p != nullptr && pclose(p) != 0)
            read = false;
        if (!read || seconds <= 0) {
            state.SkipWithError("python3 round trips failed");
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["round_trips_per_s"] = kTrips / seconds;
    }
    state.counters["reply_bytes"] = double(replyBytes);
}
BENCHMARK(BM_LoopbackRoundTripOfTheSameSize)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
