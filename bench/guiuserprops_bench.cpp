/* The user properties screen's load chain on the GUI bench: from the opening of the admin's
   properties until its details, memberships, privileges and notification profile have all
   arrived from the real auditor through the foreman and the GUI proxy (hvguiadmincheck in
   the GUI's place, each round timed there), next to the same auditor requests (4009, 4019,
   4021, 4013, 4023, 4025, 4054) sent one after the other by a test client through a command-line
   session of the auditor on the same machine. The media groups come from the real media
   manager in both. */
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/objwrappers.h"
/* after the wrappers, whose kinds it reads */
#include "avptest.h"
#include "cli/clisession.h"
#include "core/context.h"
#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/procbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "guibench.h"
#include "guibenchsteps.h"
#include "messages/msgaudadmin.h"
#include "messages/msgtypes.h"

namespace {

const char kAdminPassword[] = "abcd";
constexpr int kRounds = 30;

const bool gSeedAdmin = hvtest::SeedAdminAtStart("HVBENCH_USERPROPS_SEED");

/* Bench - the GUI bench, its rounds run once; the machine stays for the client's turn */
struct Bench {
    std::unique_ptr<hvtest::GuiBench> bench;
    std::vector<int64_t> rounds; /* microseconds */
    std::string error;

    Bench() {
        hvtest::GuiBenchOptions options;
        hvtest::SavedAdminLogon(options, kAdminPassword, "");
        options.cliProxy = true;
        options.mediaManager = true;
        options.program = {hvtest::BuiltProgram("hvguiadmincheck"), "userprops", "testhost", "1",
                           std::to_string(kRounds)};
        options.files["config/privileges.cfg"] =
            hvtest::ReadFile(std::string(HV_SOURCE_DIR) + "/config/privileges.cfg");
        bench = std::make_unique<hvtest::GuiBench>(options);
        if (!avptest::SeedHome(bench->machine().home.path(), "HVBENCH_USERPROPS_SEED", kAdminPassword) ||
            !bench->Start()) {
            error = "the GUI bench did not start";
            return;
        }
        if (!hvtest::WaitFor(
                [&] { return !bench->Foreman("done").empty() || !bench->Foreman("stuck ").empty(); },
                std::chrono::seconds(300)) ||
            !bench->Foreman("stuck ").empty()) {
            error = "the screen's rounds did not finish";
            return;
        }
        for (const std::string& line : bench->Foreman("load ")) {
            size_t space = line.rfind(' ');
            rounds.push_back(std::stoll(line.substr(space + 1)));
        }
    }
};

Bench& Shared() {
    static Bench b;
    return b;
}

void GuiUserPropertiesLoadChain(benchmark::State& state) {
    Bench& b = Shared();
    if (!b.error.empty() || b.rounds.empty()) {
        state.SkipWithError(b.error.empty() ? "no rounds" : b.error.c_str());
        return;
    }
    size_t at = 0;
    for (auto _ : state)
        state.SetIterationTime(double(b.rounds[at++ % b.rounds.size()]) / 1e6);
}
BENCHMARK(GuiUserPropertiesLoadChain)->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMillisecond);

/* Ask - one request on the session and its answer; false when none came in 30 seconds */
bool Ask(MsgAddressO* channel, int32_t type, void* body, int32_t answer) {
    if (MsgSendObject(channel, type, body) != 1)
        return false;
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 30, 0);
    MsgMessageO* m = nullptr;
    MsgWaitMessageWithTimeout(&m, channel, answer, limit);
    ObjRelease(&limit);
    bool got = m != nullptr;
    ObjRelease(&m);
    return got;
}

void* UidBody(uint32_t magic, const char* format) {
    auto* body = static_cast<AudUidRequestO*>(
        ObjNewInternal(sizeof(AudUidRequestO), magic, format, nullptr, MemGetDefaultPoolId()));
    if (body != nullptr)
        body->uid = 1;
    return body;
}

/* ClientRounds - the same requests, kRounds times, from a child of the benchmark that opens a
   command-line session of the auditor as the admin (a child, so that the machine's process
   manager ends it and not the benchmark); each round's microseconds, empty when it failed */
std::vector<int64_t> ClientRounds(const std::string& home) {
    const std::string notes = home + "/client.rounds";
    hvtest::WriteFile(notes, "");
    int pid = hvtest::StartChild([&] {
        setenv(CLI_ACCOUNT_VARIABLE, "admin", 1);
        setenv(CLI_PASSWORD_VARIABLE, kAdminPassword, 1);
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "User properties bench", PROC_TAG_END))
            return 90;
        MsgAddressO* channel = nullptr;
        char* failure = nullptr;
        if (CliInitSession(&channel, &failure, SysLocalMachineName(), eCliSessionAuditor) != 1) {
            hvtest::AppendLine(notes, "done 91");
            return 91;
        }
        void* details = UidBody(AUD_GET_USER_DETAILS_REQUEST_MAGIC, AUD_GET_USER_DETAILS_REQUEST_FORMAT);
        void* memberships =
            UidBody(AUD_GET_USER_MEMBERSHIPS_REQUEST_MAGIC, AUD_GET_USER_MEMBERSHIPS_REQUEST_FORMAT);
        void* privileges =
            UidBody(AUD_GET_USER_PRIVILEGES_REQUEST_MAGIC, AUD_GET_USER_PRIVILEGES_REQUEST_FORMAT);
        void* notification =
            UidBody(AUD_GET_USER_NOTIFICATION_REQUEST_MAGIC, AUD_GET_USER_NOTIFICATION_REQUEST_FORMAT);
        int result = 0;
        for (int round = 0; round < kRounds && result == 0; round++) {
            auto started = std::chrono::steady_clock::now();
            bool ok =
                Ask(channel, AUD_GET_USER_DETAILS_REQUEST_MSG, details, AUD_GET_USER_DETAILS_RESPONSE_MSG) &&
                Ask(channel, AUD_GET_CLIENTGROUP_LIST_REQUEST_MSG, nullptr,
                    AUD_GET_CLIENTGROUP_LIST_RESPONSE_MSG) &&
                Ask(channel, AUD_GET_MEDIAGROUP_LIST_REQUEST_MSG, nullptr,
                    AUD_GET_MEDIAGROUP_LIST_RESPONSE_MSG) &&
                Ask(channel, AUD_GET_USER_MEMBERSHIPS_REQUEST_MSG, memberships,
                    AUD_GET_USER_MEMBERSHIPS_RESPONSE_MSG) &&
                Ask(channel, AUD_GET_PRIVILEGES_REQUEST_MSG, nullptr, AUD_GET_PRIVILEGES_RESPONSE_MSG) &&
                Ask(channel, AUD_GET_USER_PRIVILEGES_REQUEST_MSG, privileges,
                    AUD_GET_USER_PRIVILEGES_RESPONSE_MSG) &&
                Ask(channel, AUD_GET_USER_NOTIFICATION_REQUEST_MSG, notification,
                    AUD_GET_USER_NOTIFICATION_RESPONSE_MSG);
            auto spent = std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::steady_clock::now() - started);
            if (ok)
                hvtest::AppendLine(notes, "round " + std::to_string(spent.count()));
            else
                result = 92;
        }
        for (void* body : {details, memberships, privileges, notification})
            ObjRelease(&body);
        MsgChannelClose(&channel);
        /* (Said before the clean-up, which may end the process itself.) */
        hvtest::AppendLine(notes, "done " + std::to_string(result));
        ProcCleanup(0);
        return result;
    });
    std::vector<int64_t> rounds;
    bool done = hvtest::WaitFor([&] { return !hvtest::LinesStartingWith(notes, "done ").empty(); },
                                std::chrono::seconds(120));
    hvtest::WaitExit(pid, std::chrono::seconds(10));
    if (!done || hvtest::LinesStartingWith(notes, "done ")[0] != "done 0")
        return rounds;
    for (const std::string& line : hvtest::LinesStartingWith(notes, "round "))
        rounds.push_back(std::stoll(line.substr(6)));
    return rounds;
}

void AuditorRequestsFromATestClient(benchmark::State& state) {
    Bench& b = Shared();
    if (!b.error.empty()) {
        state.SkipWithError(b.error.c_str());
        return;
    }
    std::vector<int64_t> rounds = ClientRounds(b.bench->machine().home.path());
    if (rounds.empty()) {
        state.SkipWithError("the test client's session failed");
        return;
    }
    size_t at = 0;
    for (auto _ : state)
        state.SetIterationTime(double(rounds[at++ % rounds.size()]) / 1e6);
}
BENCHMARK(AuditorRequestsFromATestClient)
    ->UseManualTime()
    ->Iterations(kRounds)
    ->Unit(benchmark::kMillisecond);

} // namespace
