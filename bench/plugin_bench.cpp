// File transfer of the plug-in library between two local processes of a running machine
// (the real hvpmgr, hvcmgr and hvnmgr), next to cp of the same 100 MiB file in the same run.
//
// Both sides are processes adopted by the machine: a server that allows the client as its
// peer and serves any file it asks for, and a client that runs GET and PUT of the file when
// this process tells it to over a pipe and answers with the time the transfer took. A
// transfer moves one block of at most 32768 bytes per round trip through hvcmgr, so the
// bound is a ping-pong of a 32 KiB message and a small answer between the same two
// processes ("bound_MiB/s" = round trips/s x 32 KiB). cp and the bound run first; each
// transfer reports its time as a multiple of cp's ("x_cp") and of the bound's ("x_bound"),
// the medians of their repetitions. Every copy is judged by cmp.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "../base/library/plugin/tests/plgtest.h"
#include "core/msgsend.h"
#include "plugin/plgfilexfer.h"

namespace {

const long kFileBytes = 100L * 1024 * 1024;
const int kRoundTripsPerBatch = 256;
/* The 32 KiB message of the bound: a block of file data, answered by a pong. */
const int32_t kBlockMessage = DB_FILE_DATA_MSG;

std::string gNotes;
std::string gDir;

std::string at(const std::string& name) {
    return gDir + "/" + name;
}

MsgAddressO* addressOf(const std::string& who) {
    int id = -1;
    if (!hvtest::WaitFor([&] { return (id = hvtest::NotedNumber(gNotes, who + " ")) > 0; },
                         std::chrono::seconds(30)))
        return nullptr;
    MsgAddressO* address = nullptr;
    MsgCreateAddress(&address, "testhost", id);
    return address;
}

/* ---- The server: serves every transfer its client asks for, echoes blocks ---- */

bool answerBlock(MsgMessageO* block) {
    MsgPingO* pong = nullptr;
    if (!ObjCreate(&pong, MsgPingO, MSG_PING_MAGIC, MSG_PING_FORMAT, MemGetDefaultPoolId()))
        return false;
    bool sent = MsgSendReply(block, MSG_PONG_MSG, pong) == 1;
    ObjRelease(&pong);
    return sent;
}

int server() {
    hvtest::AppendLine(gNotes, "server " + std::to_string(ProcGetId()));
    MsgAddressO* client = addressOf("client");
    if (client == nullptr)
        return 11;
    PlgFileXferAllowPeer(client);
    PlgFileXferAllowAll();
    hvtest::AppendLine(gNotes, "server ready");
    const int32_t types[] = {kBlockMessage, UTILITY_FINISH_MSG, -1};
    for (;;) {
        /* Transfers are served inside the wait. */
        MsgMessageO* m = nullptr;
        if (!MsgWaitMultipleMessagesWithTimeout(&m, client, types, nullptr) || m == nullptr)
            return 12;
        bool finish = m->type == UTILITY_FINISH_MSG;
        if (!finish && !answerBlock(m))
            return 13;
        ObjRelease(&m);
        if (finish)
            break;
    }
    ObjRelease(&client);
    return 0;
}

/* ---- The client: runs what the pipe asks for and writes back the time it took ---- */

struct Outcome {
    int32_t status;
    double nanoseconds;
};

void completed(int32_t status, int32_t, void*) {
    ObjIntegerO* body = ObjIntegerNew(status);
    MsgSendObjectToSelf(UTILITY_XFER_COMPLETE_MSG, body);
    ObjRelease(&body);
}

int32_t transfer(MsgAddressO* peer, const char* operation, const std::string& remote,
                 const std::string& local) {
    if (PlgFileXferRequest(peer, operation, remote.c_str(), local.c_str(), completed, nullptr) != 1)
        return -1;
    MsgMessageO* done = nullptr;
    int32_t status = -1;
    if (MsgWaitMessageWithTimeout(&done, nullptr, UTILITY_XFER_COMPLETE_MSG, nullptr) && done != nullptr)
        status = ObjGetInteger(done->body);
    ObjRelease(&done);
    return status;
}

int32_t roundTrips(MsgAddressO* peer, ObjDataFieldO* block, int count) {
    for (int i = 0; i < count; ++i) {
        if (MsgSendObject(peer, kBlockMessage, block) != 1)
            return 0;
        MsgMessageO* pong = nullptr;
        bool got = MsgWaitMessageWithTimeout(&pong, peer, MSG_PONG_MSG, nullptr) == 1;
        ObjRelease(&pong);
        if (!got)
            return 0;
    }
    return 1;
}

int client(int commands, int outcomes) {
    hvtest::AppendLine(gNotes, "client " + std::to_string(ProcGetId()));
    MsgAddressO* server = addressOf("server");
    if (server == nullptr ||
        !hvtest::WaitFor([] { return !hvtest::LinesStartingWith(gNotes, "server ready").empty(); },
                         std::chrono::seconds(30)))
        return 11;
    PlgFileXferAllowPeer(server);
    std::string bytes(PLG_FILE_XFER_BLOCK, 'x');
    ObjDataFieldO* block = ObjDataFieldNew(bytes.data(), int32_t(bytes.size()));
    for (char command = 0; read(commands, &command, 1) == 1 && command != 'Q';) {
        auto start = std::chrono::steady_clock::now();
        Outcome outcome{0, 0};
        if (command == 'G')
            outcome.status = transfer(server, "GET", at("source"), at("got"));
        else if (command == 'P')
            outcome.status = transfer(server, "PUT", at("put"), at("source"));
        else if (command == 'R')
            outcome.status = roundTrips(server, block, kRoundTripsPerBatch);
        outcome.nanoseconds =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        if (write(outcomes, &outcome, sizeof outcome) != ssize_t(sizeof outcome))
            break;
    }
    ObjRelease(&block);
    MsgSendObject(server, UTILITY_FINISH_MSG, nullptr);
    ObjRelease(&server);
    return 0;
}

/* ---- The setting: one machine, one file, the two processes ---- */

class Setting {
public:
    Setting() {
        machine_ = std::make_unique<hvtest::Machine>();
        gNotes = machine_->home.file("notes.log");
        gDir = machine_->home.file("files");
        if (hvtest::RunProgram("/bin/mkdir", {"-p", gDir}).status != 0 ||
            hvtest::RunProgram("/bin/sh", {"-c", "head -c " + std::to_string(kFileBytes) +
                                                     " /dev/urandom > '" + at("source") + "'"})
                    .status != 0 ||
            !machine_->Start() || pipe(commands_) != 0 || pipe(outcomes_) != 0)
            abort();
        /* Each child keeps only its own ends, so that the end of this process ends the client's read. */
        int in = commands_[0], command = commands_[1], outcome = outcomes_[0], out = outcomes_[1];
        server_ = plgtest::Requester("Bench file server", [=] {
            for (int fd : {in, command, outcome, out})
                close(fd);
            return server();
        });
        client_ = plgtest::Requester("Bench file client", [=] {
            close(command);
            close(outcome);
            return client(in, out);
        });
        close(commands_[0]);
        close(outcomes_[1]);
    }
    ~Setting() {
        char quit = 'Q';
        if (write(commands_[1], &quit, 1) == 1) {
            hvtest::WaitExit(client_, std::chrono::seconds(30));
            hvtest::WaitExit(server_, std::chrono::seconds(30));
        }
        close(commands_[1]);
        close(outcomes_[0]);
    }

    Outcome ask(char command) {
        Outcome outcome{-1, 0};
        if (write(commands_[1], &command, 1) != 1 ||
            read(outcomes_[0], &outcome, sizeof outcome) != sizeof outcome)
            outcome.status = -1;
        return outcome;
    }

    /* the result of cmp on the two files of the directory: 0 when equal */
    int compare(const std::string& a, const std::string& b) {
        return hvtest::RunProgram("/usr/bin/cmp", {at(a), at(b)}).status;
    }

private:
    std::unique_ptr<hvtest::Machine> machine_;
    int commands_[2] = {-1, -1}, outcomes_[2] = {-1, -1};
    int server_ = -1, client_ = -1;
};

Setting& setting() {
    static std::unique_ptr<Setting> s(new Setting);
    return *s;
}

/* Per repetition: one cp of the file; the file's blocks at the bound. Ratios are taken
 * against the median of the repetitions so far. */
std::vector<double> gCpRuns, gBoundRuns;

double median(std::vector<double> runs) {
    if (runs.empty())
        return 0;
    std::sort(runs.begin(), runs.end());
    size_t n = runs.size();
    return n % 2 == 1 ? runs[n / 2] : (runs[n / 2 - 1] + runs[n / 2]) / 2;
}

double seconds(double nanoseconds) {
    return nanoseconds / 1e9;
}

void BM_Cp(benchmark::State& state) {
    Setting& s = setting();
    double total = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        int status = hvtest::RunProgram("/bin/cp", {at("source"), at("copy")}).status;
        double ns =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        if (status != 0)
            state.SkipWithError("cp failed");
        state.SetIterationTime(seconds(ns));
        total += ns;
    }
    if (s.compare("source", "copy") != 0)
        state.SkipWithError("cp's copy differs");
    state.SetBytesProcessed(int64_t(state.iterations()) * kFileBytes);
    gCpRuns.push_back(total / double(state.iterations()));
}
BENCHMARK(BM_Cp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(3);

void BM_RoundTrip32KiB(benchmark::State& state) {
    Setting& s = setting();
    double total = 0;
    for (auto _ : state) {
        Outcome o = s.ask('R');
        if (o.status != 1)
            state.SkipWithError("no answer to a 32 KiB block");
        state.SetIterationTime(seconds(o.nanoseconds));
        total += o.nanoseconds;
    }
    double trips = double(state.iterations()) * kRoundTripsPerBatch;
    state.counters["round_trips/s"] = trips / seconds(total);
    state.counters["bound_MiB/s"] = trips * PLG_FILE_XFER_BLOCK / seconds(total) / (1024.0 * 1024.0);
    gBoundRuns.push_back(total / trips *
                         double((kFileBytes + PLG_FILE_XFER_BLOCK - 1) / PLG_FILE_XFER_BLOCK));
}
BENCHMARK(BM_RoundTrip32KiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40)->Repetitions(3);

/* transferRun - GET or PUT of the file per iteration, cmp judging the last copy */
void transferRun(benchmark::State& state, char command, const char* from, const char* to) {
    Setting& s = setting();
    double total = 0;
    for (auto _ : state) {
        Outcome o = s.ask(command);
        if (o.status != 1)
            state.SkipWithError("transfer failed");
        state.SetIterationTime(seconds(o.nanoseconds));
        total += o.nanoseconds;
    }
    if (s.compare(from, to) != 0)
        state.SkipWithError("the copy differs");
    state.SetBytesProcessed(int64_t(state.iterations()) * kFileBytes);
    double each = total / double(state.iterations());
    if (double cp = median(gCpRuns); cp > 0)
        state.counters["x_cp"] = each / cp;
    if (double bound = median(gBoundRuns); bound > 0)
        state.counters["x_bound"] = each / bound;
}

void BM_Get(benchmark::State& state) {
    transferRun(state, 'G', "source", "got");
}
BENCHMARK(BM_Get)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(3);

void BM_Put(benchmark::State& state) {
    transferRun(state, 'P', "source", "put");
}
BENCHMARK(BM_Put)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(3);

} // namespace
