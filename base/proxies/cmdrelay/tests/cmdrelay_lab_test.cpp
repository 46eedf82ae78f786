// Command-line logons through the real proxy of server alpha from a tool on alpha and from a
// tool on beta: the auditor judges each as the tool's, so the administrator without a password
// logs on from alpha only, as at the auditor directly, and with a password from both.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "cli/clisession.h"
#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/msgbase.h"
#include "core/procbase.h"
#include "core/sys.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "netmachines.h"
#include "privseed.h"

namespace {

using namespace std::chrono_literals;

std::string gNotes;

/* logon - one session with the auditor as target from a tool on the machine; its outcome */
int logonFrom(nettest::NetMachine& machine, bool local, const std::string& label, const char* password) {
    int pid = machine.Spawn([local, label, password] {
        if (!nettest::JoinMachine("Cli tool"))
            return 20;
        if (!local && nettest::WaitMachineId("alpha", 60s) == 0)
            return 21;
        setenv(CLI_ACCOUNT_VARIABLE, "admin", 1);
        if (password != nullptr)
            setenv(CLI_PASSWORD_VARIABLE, password, 1);
        else
            unsetenv(CLI_PASSWORD_VARIABLE);
        MsgAddressO* channel = nullptr;
        char* error = nullptr;
        int32_t ok = CliInitSession(&channel, &error, "alpha", eCliSessionAuditor);
        hvtest::AppendLine(gNotes, label + " " + (ok == 1 ? "1" : error != nullptr ? error : "(no text)"));
        if (channel != nullptr)
            MsgChannelClose(&channel);
        if (error != nullptr)
            MemFree(&error);
        ProcCleanup(0);
        return 0;
    });
    return hvtest::WaitExit(pid, 150s);
}

TEST(CmdRelayLab, AnAccountWithoutAPasswordLogsOnOnlyFromTheServerItself) {
    nettest::NetLab lab(2);
    ASSERT_TRUE(lab.Ok()) << lab.Error();
    nettest::NetMachineOptions alphaOptions("alpha");
    alphaOptions.programs = hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) +
                            hvtest::ProgramStanza("Cli Proxy", hvtest::BuiltProgram("cmdrelay"));
    alphaOptions.procmgr = hvtest::StartOfDayStanza("Auditor", 1, true);
    nettest::NetMachine alpha(lab, 0, alphaOptions);
    nettest::NetMachine beta(lab, 1, nettest::NetMachineOptions("beta"));
    ASSERT_TRUE(alpha.Ok() && beta.Ok());
    mkdir(alpha.File("db").c_str(), 0755);
    gNotes = lab.Dir() + "/notes";
    ASSERT_TRUE(alpha.Start());
    ASSERT_TRUE(beta.Start());
    ASSERT_TRUE(hvtest::AuditorStarted(alpha.Home()));

    ASSERT_EQ(logonFrom(alpha, true, "alpha, no password", nullptr), 0);
    ASSERT_EQ(logonFrom(beta, false, "beta, no password", nullptr), 0);

    /* The administrator's password set (users.bin written while the auditor is down). */
    ASSERT_TRUE(alpha.Stop());
    ASSERT_TRUE(hvtest::seed(alpha.Home(), "admin"));
    ASSERT_TRUE(alpha.Start());
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            std::string t = hvtest::TraceTextIn(alpha.Home(), "hvavp");
            size_t up = t.rfind("Auditor started OK.");
            size_t down = t.rfind("Auditor exiting...");
            return up != std::string::npos && (down == std::string::npos || down < up);
        },
        30s));
    ASSERT_EQ(logonFrom(alpha, true, "alpha, password", hvtest::kAdminPassword), 0);
    ASSERT_EQ(logonFrom(beta, false, "beta, password", hvtest::kAdminPassword), 0);
    ASSERT_EQ(logonFrom(beta, false, "beta, wrong password", "not-it"), 0);

    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, ""),
              (std::vector<std::string>{
                  "alpha, no password 1",
                  "beta, no password Failed to logon: 'Account or password refused by the auditor'",
                  "alpha, password 1", "beta, password 1",
                  "beta, wrong password Failed to logon: 'Account or password refused by the auditor'"}));
}

} // namespace
