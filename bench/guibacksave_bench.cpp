/* The backup screen's Save on the GUI bench: a job ticked on the screen (our data plug-in's
   directory) saved under a new title each round, from the press of Save until the screen shows
   the scheduler's answer "Job saved with Job Id N" (seen in the GUI's widget dump, so a round
   also holds the dump's own cost), next to the same job record sent by a test client over a
   logged-on channel to the scheduler (1401) and its answer (1402), each round a new job. Both
   reach the real scheduler of the same machine. */
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <unistd.h>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "core/objwrappers.h"
/* after the wrappers, whose kinds it reads */
#include "avptest.h"
#include "backuproad.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "guibench.h"
#include "guibenchsteps.h"
#include "jobs/jobrecord.h"
#include "messages/jobfetch.h"
#include "messages/msgtypes.h"
#include "scheduler/schedstart.h"
#include "scheduler/schedsubmit.h"
#include "guiscript.h"

namespace {

constexpr int kRounds = 20;
const char kSave[] = ".BK_backupShell.BK_mainform.BK_toolbarFrame.BK_toolbarform.BK_toolSaveButton";
using backuproad::kNotice;

/* Bench - the GUI bench, its rounds run once; the machine stays for the client's turn */
struct Bench {
    std::unique_ptr<hvtest::GuiBench> bench;
    std::vector<int64_t> rounds; /* microseconds */
    int32_t jobId = -1;          /* of the first job saved */
    std::string error;

    Bench() {
        hvtest::GuiBenchOptions options;
        options.servers = {"testhost"};
        options.files = {
            {"config/privileges.cfg", hvtest::ReadFile(std::string(HV_SOURCE_DIR) + "/config/privileges.cfg")},
            {"config/clientlist.txt", "testhost\n"}};
        backuproad::AddRoad(options);
        bench = std::make_unique<hvtest::GuiBench>(options);
        if (!backuproad::SeedRoad(bench->machine()) || !bench->Start() ||
            !hvtest::LogOnThroughDialog(*bench, "admin", "")) {
            error = "the GUI bench did not start";
            return;
        }
        std::string main;
        if (!hvtest::WaitFor([&] { return !(main = hvtest::MainWindowId(*bench, "Halvoren Backup")).empty(); }) ||
            !hvtest::Xdo(*bench, {"key", "--window", main, "b"}) ||
            !hvtest::WaitFor(
                [&] { return backuproad::Nodes(bench->Take(), "1000000").find("node=/testhost/") == 0; },
                std::chrono::seconds(30)) ||
            !backuproad::OpenUntil(*bench, 0, 0, "node=/testhost/Data Plugin/") ||
            !backuproad::OpenUntil(*bench, 1, 1, "node=/testhost/Data Plugin/src/") ||
            !backuproad::TickUntil(*bench, 2, 2, "node=/testhost/Data Plugin/src/")) {
            error = "the job could not be ticked on the screen";
            return;
        }
        for (int round = 0; round < kRounds; round++) {
            /* an edited title is a new job: Save asks nothing */
            if (!backuproad::Retitle(*bench, "Round " + std::to_string(round))) {
                error = "the title could not be typed";
                return;
            }
            hvtest::GuiDump dump = bench->Take();
            const auto& w = dump[kSave];
            if (w.size() < 9) {
                error = "no Save button";
                return;
            }
            int x = std::stoi(w[5]) + std::stoi(w[7]) / 2, y = std::stoi(w[6]) + std::stoi(w[8]) / 2;
            hvtest::Xdo(*bench, {"mousemove", "--sync", std::to_string(x), std::to_string(y)});
            auto started = std::chrono::steady_clock::now();
            hvtest::Xdo(*bench, {"click", "1"});
            std::string label = backuproad::Box(*bench, kNotice);
            auto spent =
                std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
            std::smatch m;
            if (!std::regex_match(label, m, std::regex("Job saved with Job Id ([0-9]+)"))) {
                error = "the save was not answered: " + label;
                return;
            }
            if (jobId < 0)
                jobId = std::stoi(m[1]);
            rounds.push_back(spent.count());
            if (!backuproad::Answer(*bench, kNotice, "OK")) {
                error = "the notice stayed";
                return;
            }
        }
    }
};

/* Shared - the one bench; only the process that made it ends it: a child of the benchmark that
   exits (the test client's script client ends through ProcCleanup) must not stop the machine */
Bench& Shared() {
    struct Owner {
        Bench* bench = new Bench;
        pid_t pid = getpid();
        ~Owner() {
            if (getpid() == pid)
                delete bench;
        }
    };
    static Owner owner;
    return *owner.bench;
}

void BackupScreenSaveToTheReplyShown(benchmark::State& state) {
    Bench& b = Shared();
    if (!b.error.empty() || b.rounds.empty()) {
        state.SkipWithError(b.error.empty() ? "no rounds" : b.error.c_str());
        return;
    }
    size_t at = 0;
    for (auto _ : state)
        state.SetIterationTime(double(b.rounds[at++ % b.rounds.size()]) / 1e6);
}
BENCHMARK(BackupScreenSaveToTheReplyShown)->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMillisecond);

/* ClientRounds - the screen's first job read back (1428) and sent again as a new job under a
   title of its own, kRounds times (1401, answered by 1402), by a script client logged on as the admin;
   each round's milliseconds as the script client saw them, empty when it failed */
std::vector<int64_t> ClientRounds(const std::string& home, int32_t jobId) {
    const std::string notes = home + "/client.rounds";
    hvtest::WriteFile(notes, "");
    hvtest::GuiScript script = hvtest::GuiScriptFor("Schedule Manager", notes, home, "admin", "");
    auto record = std::make_shared<void*>(nullptr);
    script.steps.emplace_back(SCHED_GET_JOB_REQUEST_MSG, [jobId](void*) -> void* {
        SchedGetJobRequestO* r = nullptr;
        ObjCreate(&r, SchedGetJobRequestO, SCHED_GET_JOB_REQUEST_MAGIC, SCHED_GET_JOB_REQUEST_FORMAT,
                  MemGetDefaultPoolId());
        r->tag = 1;
        r->jobId = jobId;
        return r;
    });
    for (int round = 0; round < kRounds; round++) {
        hvtest::GuiScriptStep step(SCHED_SUBMIT_JOB_MSG, [record, round](void* last) -> void* {
            if (*record == nullptr && ObjCheckType(last, SCHED_GET_JOB_REPLY_MAGIC)) {
                *record = static_cast<SchedGetJobReplyO*>(last)->record;
                ObjIncRefCount(*record);
            }
            auto* job = static_cast<JobRecordO*>(*record);
            if (!ObjCheckType(job, JOB_RECORD_MAGIC))
                return nullptr;
            std::string title = "Client " + std::to_string(round);
            job->jobId = -1;
            MemFree(&job->title);
            job->title = StrDuplicateIntoPool(title.c_str(), MemGetDefaultPoolId());
            if (job->description != nullptr) {
                MemFree(&job->description->title);
                job->description->title = StrDuplicateIntoPool(title.c_str(), MemGetDefaultPoolId());
            }
            SchedJobSubmissionO* s = nullptr;
            ObjCreate(&s, SchedJobSubmissionO, SCHED_JOB_SUBMISSION_MAGIC, SCHED_JOB_SUBMISSION_FORMAT,
                      MemGetDefaultPoolId());
            s->storeOnly = 1;
            ObjIncRefCount(job);
            s->jobRecord = job;
            return s;
        });
        step.seen = [notes](int32_t type, void* body, int64_t ms) {
            bool saved = type == SCHED_SUBMIT_JOB_REPLY_MSG && body != nullptr &&
                         static_cast<SchedSubmitJobReplyO*>(body)->success;
            hvtest::AppendLine(notes, saved ? "round " + std::to_string(ms) : "failed");
        };
        script.steps.push_back(step);
    }
    std::vector<int64_t> rounds;
    int status = hvtest::PlayGuiScript(script);
    if (status != 0 || !hvtest::LinesStartingWith(notes, "failed").empty()) {
        fprintf(stderr, "the script client ended %d:\n%s\n", status, hvtest::ReadFile(notes).c_str());
        return rounds;
    }
    for (const std::string& line : hvtest::LinesStartingWith(notes, "round "))
        rounds.push_back(std::stoll(line.substr(6)) * 1000);
    return rounds;
}

void SubmissionFromATestClient(benchmark::State& state) {
    Bench& b = Shared();
    if (!b.error.empty() || b.jobId < 0) {
        state.SkipWithError(b.error.empty() ? "no job saved" : b.error.c_str());
        return;
    }
    std::vector<int64_t> rounds = ClientRounds(b.bench->machine().home.path(), b.jobId);
    if (rounds.size() != size_t(kRounds)) {
        state.SkipWithError("the test client's submissions failed");
        return;
    }
    size_t at = 0;
    for (auto _ : state)
        state.SetIterationTime(double(rounds[at++ % rounds.size()]) / 1e6);
}
BENCHMARK(SubmissionFromATestClient)->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMillisecond);

} // namespace


