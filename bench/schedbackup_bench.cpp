// The schedule database's backup against the real hvsched of a server whose database holds one
// job and 10^5 history records: the round trip of an unrelated job-list request (1426) sent
// while the backup stream runs, that is once the agent's file of the stream has its first
// bytes, next to the time the backup agent (hvdbagent) takes to receive the same stream with
// nothing else asked of the scheduler, and to the same request's round trip on an idle
// scheduler.
//
// The backup is asked for as an operator's tool does: the agent is given a task of interface
// 12 naming "Schedule Manager", takes the size, sends 2805 on a channel and stores the stream
// in store/ScheduleDatabase.dbb. The job-list request comes off a channel from this process,
// so it is answered without jobs (no user to hold the view rights): what it shows is how long
// the scheduler leaves a request waiting, not the cost of a list. The stream's start and the
// agent's "stored" line are seen by polling every 10 ms, so the times carry that much slack.
//
// HV_SCHEDBACKUP_BENCH_RECORDS sets another number of history records (for a quick run).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/timeout.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"
#include "scheduler/schedreq.h"
#include "schedtaskprobe.h"

namespace {

using Clock = std::chrono::steady_clock;

int records() {
    const char* n = getenv("HV_SCHEDBACKUP_BENCH_RECORDS");
    return n != nullptr && atoi(n) > 0 ? atoi(n) : 100000;
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

/* nextBody - the body (one reference) of the next message of the type, or null */
void* nextBody(int32_t type, int seconds) {
    MsgMessageO* message = schedtaskprobe::nextOf(type, seconds);
    void* body = nullptr;
    if (message != nullptr) {
        body = message->body;
        message->body = nullptr;
    }
    ObjRelease(&message);
    return body;
}

class Setting {
public:
    Setting() : machine_(options()) {
        const hvtest::TempHome& home = machine_.home;
        schedtaskprobe::installAgent(home);
        home.write("seed.txt", seed());
        hvtest::RunResult seeded = hvtest::RunProgram(
            "/bin/sh",
            {"-c", "exec \"$0\" < \"$1\"", hvtest::BuiltProgram("hvschedseed"), home.file("seed.txt")},
            {{"HVHOME", home.path()}});
        ok_ =
            seeded.status == 0 && machine_.Start() &&
            ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Schedule backup bench", PROC_TAG_END) == 1 &&
            hvtest::WaitFor([this] { return jobList(2) >= 0; }, std::chrono::seconds(60));
    }
    ~Setting() {
        std::string pid = hvtest::ReadFile(machine_.home.file("agent.pid"));
        if (!pid.empty() && kill(atoi(pid.c_str()), SIGTERM) == 0)
            hvtest::WaitFor([&] { return kill(atoi(pid.c_str()), 0) != 0; }, std::chrono::seconds(10));
        MsgQuickExit(1);
        machine_.Shutdown();
    }

    bool ok() const { return ok_; }
    int64_t refused() const { return refused_; }

    /* jobList - the milliseconds of one 1426 round trip, or -1 when no reply came in time */
    double jobList(int seconds) {
        auto* request = schedtaskprobe::make<SchedGetJobListRequestO>(SCHED_GET_JOB_LIST_REQUEST_MAGIC,
                                                                      SCHED_GET_JOB_LIST_REQUEST_FORMAT);
        request->tag = ++tag_;
        request->type = 1;
        MsgAddressO* to = schedtaskprobe::scheduler();
        const Clock::time_point start = Clock::now();
        MsgSendObject(to, SCHED_GET_JOB_LIST_REQUEST_MSG, request);
        ObjRelease(&to);
        ObjRelease(&request);
        double ms = -1;
        while (ms < 0) {
            auto* reply =
                static_cast<SchedGetJobListReplyO*>(nextBody(SCHED_GET_JOB_LIST_REPLY_MSG, seconds));
            if (reply == nullptr)
                return -1;
            if (ObjCheckType(reply, SCHED_GET_JOB_LIST_REPLY_MAGIC) && reply->tag == tag_) {
                ms = msSince(start);
                refused_ += reply->success == 0 ? 1 : 0;
            }
            ObjRelease(&reply);
        }
        return ms;
    }

    /* askBackup - the agent is given the backup task; false when the process manager refused it */
    bool askBackup() {
        unlink(streamFile().c_str());
        storedBefore_ = stored();
        ProcAddressO* address = nullptr;
        ObjStringO* data = ObjStringNew("Schedule Manager");
        bool given = ProcCreateAddress(&address, "testhost", "Database Agent", 12) == 1 &&
                     ProcGiveServiceATask(address, nullptr, nullptr, 0, data, 0) == 1;
        ObjRelease(&data);
        ObjRelease(&address);
        auto* started = static_cast<PmgrGiveServiceATaskReturnO*>(
            given ? nextBody(PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, 30) : nullptr);
        given = ObjCheckType(started, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC) && started->success != 0;
        ObjRelease(&started);
        return given;
    }
    /* streaming - true once the stream's file has bytes, false when the backup ended first */
    bool streaming() {
        struct stat st {};
        bool seen = false;
        hvtest::WaitFor(
            [&] {
                seen = stat(streamFile().c_str(), &st) == 0 && st.st_size > 0;
                return seen || stored() > storedBefore_;
            },
            std::chrono::seconds(60));
        return seen;
    }
    /* backedUp - true once the agent reported the stream stored */
    bool backedUp() {
        return hvtest::WaitFor([&] { return stored() > storedBefore_; }, std::chrono::seconds(120));
    }
    /* The bytes of the last stream the agent stored. */
    int64_t storedBytes() const {
        struct stat st {};
        return stat(machine_.home.file("store/ScheduleDatabase.dbb").c_str(), &st) == 0 ? st.st_size : 0;
    }

private:
    /* The job and its history, a start and an end for each run, dated in the last records()
     * seconds so that the scheduler's purge at start keeps them all. */
    static std::string seed() {
        const int count = records();
        const int64_t now = time(nullptr);
        std::string commands = "job 1 Nightly\n";
        for (int i = 1; i <= count; i++)
            commands += "change 1 " + std::to_string((i + 1) / 2) + " 1 " + std::to_string(now - count + i) +
                        (i % 2 == 1 ? " Job Started\n" : " Job completed successfully\n");
        return commands;
    }
    static hvtest::MachineOptions options() {
        hvtest::MachineOptions o = schedtaskprobe::agentMachine();
        /* The daemons trace at their configured level, not to files at the most detailed. */
        o.traceFiles = false;
        return o;
    }
    std::string streamFile() const { return machine_.home.file("store/ScheduleDatabase.dbb.new"); }
    /* The backups the agent reported stored so far. */
    size_t stored() const {
        std::string out = hvtest::ReadFile(machine_.home.file("agent.out"));
        size_t count = 0;
        for (size_t at = out.find(": stored"); at != std::string::npos; at = out.find(": stored", at + 1))
            ++count;
        return count;
    }

    hvtest::Machine machine_;
    bool ok_ = false;
    int32_t tag_ = 0;
    size_t storedBefore_ = 0;
    int64_t refused_ = 0;
};

Setting& setting() {
    static std::unique_ptr<Setting> s(new Setting);
    return *s;
}

bool ready(benchmark::State& state) {
    if (!setting().ok())
        state.SkipWithError("the server with the seeded schedule database did not start");
    return setting().ok();
}

void BM_JobListWhileTheBackupStreams(benchmark::State& state) {
    if (!ready(state))
        return;
    Setting& s = setting();
    int64_t failed = 0, missed = 0;
    double backupMs = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        double latency = -1;
        if (!s.askBackup()) {
            ++failed;
        } else if (!s.streaming()) {
            ++missed;
        } else {
            latency = s.jobList(120);
        }
        if (!s.backedUp())
            ++failed;
        backupMs += msSince(start);
        state.SetIterationTime(latency >= 0 ? latency / 1000 : 0);
    }
    state.counters["backup_ms"] = backupMs / double(state.iterations());
    state.counters["stream_bytes"] = double(s.storedBytes());
    state.counters["missed"] = double(missed);
    state.counters["failed"] = double(failed);
}
BENCHMARK(BM_JobListWhileTheBackupStreams)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_AgentReceivesTheBackup(benchmark::State& state) {
    if (!ready(state))
        return;
    Setting& s = setting();
    int64_t failed = 0;
    double streamMs = 0;
    for (auto _ : state) {
        if (!s.askBackup()) {
            ++failed;
            continue;
        }
        const bool seen = s.streaming();
        const Clock::time_point first = Clock::now();
        if (!s.backedUp())
            ++failed;
        streamMs += seen ? msSince(first) : 0;
    }
    state.counters["from_first_byte_ms"] = streamMs / double(state.iterations());
    state.counters["failed"] = double(failed);
    state.SetBytesProcessed(state.iterations() * s.storedBytes());
}
BENCHMARK(BM_AgentReceivesTheBackup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_JobListOnAnIdleScheduler(benchmark::State& state) {
    if (!ready(state))
        return;
    Setting& s = setting();
    int64_t failed = 0;
    const int64_t refusedBefore = s.refused();
    for (auto _ : state) {
        double ms = s.jobList(30);
        if (ms < 0)
            ++failed;
        state.SetIterationTime(ms >= 0 ? ms / 1000 : 0);
    }
    state.counters["answered_without_jobs"] = double(s.refused() - refusedBefore);
    state.counters["failed"] = double(failed);
}
BENCHMARK(BM_JobListOnAnIdleScheduler)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);

} // namespace
