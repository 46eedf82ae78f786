// Command-line sessions with server alpha (the real auditor and command-line proxy) in a
// two-machine lab: the built-in account without a password logs on from alpha itself but not
// from beta, and a stranger on beta that offers the waiting tool a channel of its own is
// never taken for the proxy, so it never sees the tool's logon.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "cli/clisession.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgchannel.h"
#include "core/msgconnect.h"
#include "core/msgwait.h"
#include "core/procbase.h"
#include "core/timeout.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "netmachines.h"
#include "privseed.h"

namespace {

using namespace std::chrono_literals;

std::string gNotes;

void note(const std::string& line) {
    hvtest::AppendLine(gNotes, line);
}

/* session - a session with alpha's auditor as the account (null: unset) with the password
 * (null: unset); "1" or the failure text */
std::string session(const char* account, const char* password) {
    if (account != nullptr)
        setenv(CLI_ACCOUNT_VARIABLE, account, 1);
    else
        unsetenv(CLI_ACCOUNT_VARIABLE);
    if (password != nullptr)
        setenv(CLI_PASSWORD_VARIABLE, password, 1);
    else
        unsetenv(CLI_PASSWORD_VARIABLE);
    MsgAddressO* channel = nullptr;
    char* error = nullptr;
    std::string said = CliInitSession(&channel, &error, "alpha", eCliSessionAuditor) == 1
                           ? "1"
                           : (error != nullptr ? error : "(no text)");
    if (channel != nullptr)
        MsgChannelClose(&channel);
    if (error != nullptr)
        MemFree(&error);
    return said;
}

class CliSessionNet : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(lab_.Ok()) << lab_.Error();
        nettest::NetMachineOptions alphaOptions("alpha");
        alphaOptions.programs = hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) +
                                hvtest::ProgramStanza("Cli Proxy", hvtest::BuiltProgram("cmdrelay"));
        alphaOptions.procmgr = hvtest::StartOfDayStanza("Auditor", 1, true);
        alpha_ = std::make_unique<nettest::NetMachine>(lab_, 0, alphaOptions);
        beta_ = std::make_unique<nettest::NetMachine>(lab_, 1, nettest::NetMachineOptions("beta"));
        ASSERT_TRUE(alpha_->Ok() && beta_->Ok());
        mkdir(alpha_->File("db").c_str(), 0755);
        ASSERT_TRUE(hvtest::seed(alpha_->Home()));
        gNotes = lab_.Dir() + "/notes";
        ASSERT_TRUE(alpha_->Start());
        ASSERT_TRUE(beta_->Start());
        ASSERT_TRUE(hvtest::AuditorStarted(alpha_->Home()));
    }

    /* tool - the work in a tool of the machine (one that knows alpha); its exit status */
    static int tool(nettest::NetMachine& target, const std::function<void()>& work) {
        const std::string machine = target.Name();
        int pid = target.Spawn([work, machine] {
            if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Cli tool", PROC_TAG_TRACE_FILE,
                                    "clitool.log", PROC_TAG_END) ||
                (machine != "alpha" && nettest::WaitMachineId("alpha", 60s) == 0))
                return 20;
            work();
            ProcCleanup(0);
            return 0;
        });
        return hvtest::WaitExit(pid, 150s);
    }

    nettest::NetLab lab_{2};
    std::unique_ptr<nettest::NetMachine> alpha_;
    std::unique_ptr<nettest::NetMachine> beta_;
};

TEST_F(CliSessionNet, TheDefaultAccountLogsOnFromTheServerOnly) {
    ASSERT_EQ(tool(*alpha_, [] { note("alpha " + session(nullptr, nullptr)); }), 0);
    ASSERT_EQ(tool(*beta_, [] { note("beta " + session(nullptr, nullptr)); }), 0);
    ASSERT_EQ(tool(*beta_, [] { note("beta admin " + session("admin", hvtest::kAdminPassword)); }), 0);
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, ""),
              (std::vector<std::string>{"alpha 1",
                                        "beta Failed to logon: 'Account or password refused by the auditor'",
                                        "beta admin 1"}));
}

TEST_F(CliSessionNet, AStrangersChannelOfferIsNotTakenForTheProxys) {
    const std::string toolFile = gNotes + ".tool";
    int stranger = beta_->Spawn([toolFile] {
        if (!nettest::JoinMachine("Stranger") || nettest::WaitMachineId("alpha", 60s) == 0)
            return 20;
        if (!hvtest::WaitFor([&] { return !hvtest::ReadFile(toolFile).empty(); }, 60s))
            return 21;
        MsgAddressO* tool = nullptr;
        MsgCreateAddress(&tool, "alpha", std::stoi(hvtest::ReadFile(toolFile)));
        /* an offer of a channel, as a proxy makes it, answered asynchronously */
        int32_t offered = MsgChannelOpenInternal(nullptr, tool, nullptr, nullptr, 1, 0, 0);
        note("stranger offered " + std::to_string(offered));
        /* Whatever comes: the channel made, or the logon on it. */
        const int32_t types[] = {MSG_CONNECTED_MSG, CLI_PROXY_LOGON_REQUEST_MSG, -1};
        TimeTimeoutO* limit = nullptr;
        TimeCreateAndSetTimeout(&limit, 20, 0);
        std::string got = "nothing";
        for (MsgMessageO* m = nullptr; got == "nothing";) {
            if (MsgWaitMultipleMessagesWithTimeout(&m, nullptr, types, limit) != 1 || m == nullptr)
                break;
            auto* connected = static_cast<MsgConnectedO*>(m->body);
            if (m->type == CLI_PROXY_LOGON_REQUEST_MSG)
                got = "a logon";
            else if (ObjCheckType(connected, MSG_CONNECTED_MAGIC) && connected->success)
                got = "a channel";
            ObjRelease(&m);
        }
        note("stranger got " + got);
        ObjRelease(&limit);
        ObjRelease(&tool);
        ProcCleanup(0);
        return 0;
    });
    ASSERT_EQ(tool(*alpha_,
                   [toolFile] {
                       hvtest::WriteFile(toolFile, std::to_string(MsgGetProcessId(MsgLocalAddress())));
                       /* the offer is on its way before the tool asks for its session */
                       hvtest::WaitFor(
                           [] { return !hvtest::LinesStartingWith(gNotes, "stranger offered").empty(); },
                           60s);
                       note("tool " + session("admin", hvtest::kAdminPassword));
                   }),
              0);
    EXPECT_EQ(hvtest::WaitExit(stranger, 60s), 0);
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "stranger "),
              (std::vector<std::string>{"stranger offered 1", "stranger got nothing"}));
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "tool "), std::vector<std::string>{"tool 1"});
    /* The offer reached the tool while it waited for its proxy, and was passed over. */
    EXPECT_NE(hvtest::TraceTextIn(alpha_->Home(), "clitool")
                  .find("Ignored a connect message that is not from 'alpha'"),
              std::string::npos);
}

} // namespace
