// The one deadline of a session's start: a "Cli Proxy" that opens its channel 50 seconds after
// the request and answers the logon 15 seconds after that makes the start fail with "Failed
// to get logon reply msg" once 60 seconds have passed since the request, although neither
// wait alone is that long.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <string>

#include "cli/clisession.h"
#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/sys.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "privseed.h"

namespace {

using namespace std::chrono_literals;

TEST(CliSlowProxy, TheStartSharesOneDeadlineOfSixtySeconds) {
    hvtest::MachineOptions options;
    options.programs = hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) +
                       hvtest::ProgramStanza("Cli Proxy", hvtest::BuiltProgram("cli_slowproxy"));
    options.procmgr = hvtest::StartOfDayStanza("Auditor", 1, true);
    hvtest::Machine machine(options);
    mkdir(machine.home.file("db").c_str(), 0755);
    ASSERT_TRUE(hvtest::seed(machine.home.path()));
    ASSERT_TRUE(machine.Start()) << machine.TraceText();
    /* the process manager's trace tells whether the auditor was started and how it ended */
    ASSERT_TRUE(hvtest::AuditorStarted(machine.home.path()))
        << machine.TraceText() << hvtest::TraceTextIn(machine.home.path(), "hvavp");
    const std::string notes = machine.home.file("notes");
    ASSERT_EQ(hvtest::runProbe(
                  "Cli tool",
                  [notes] {
                      setenv(CLI_ACCOUNT_VARIABLE, "admin", 1);
                      setenv(CLI_PASSWORD_VARIABLE, hvtest::kAdminPassword, 1);
                      MsgAddressO* channel = nullptr;
                      char* error = nullptr;
                      auto start = std::chrono::steady_clock::now();
                      int32_t ok =
                          CliInitSession(&channel, &error, SysLocalMachineName(), eCliSessionAuditor);
                      std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
                      hvtest::AppendLine(notes, "result " + std::to_string(ok) + " " +
                                                    (error != nullptr ? error : "(none)") + " " +
                                                    (channel != nullptr ? "channel" : "no channel"));
                      hvtest::AppendLine(notes, "seconds " + std::to_string(took.count()));
                      if (channel != nullptr)
                          MsgChannelClose(&channel);
                      if (error != nullptr)
                          MemFree(&error);
                      return 0;
                  },
                  "clitool.log"),
              0);
    EXPECT_EQ(hvtest::LinesStartingWith(notes, "result "),
              std::vector<std::string>{"result 0 Failed to get logon reply msg no channel"});
    std::vector<std::string> seconds = hvtest::LinesStartingWith(notes, "seconds ");
    ASSERT_EQ(seconds.size(), 1u);
    /* The deadline is the request's: not the 60 seconds of one wait after the 50 of the
     * connection, nor the 15 of the answer after it. */
    double took = std::stod(seconds[0].substr(8));
    EXPECT_GE(took, 59.0);
    EXPECT_LT(took, 64.0);
    machine.Shutdown();
}

} // namespace
