// The end of an upgrade on a real server (auditor, log daemon, the command-line proxy): while
// proxies.cfg holds [Do not run] a session is refused with its reason, until the start whose
// start-of-day entry "End Upgrade" removes the stanza and its own entry, logs the end and lets
// a session open; without the stanza the services do not start.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "cli/clisession.h"
#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/procbase.h"
#include "core/sys.h"
#include "hvtest.h"
#include "upgradekit.h"

namespace {

constexpr const char* kProxies = "[Do not run]\nReason=Upgrading\n";

std::string endUpgradeEntry() {
    return hvtest::StartOfDayStanza("End Upgrade", 3, true);
}

class EndUpgrade : public ::testing::Test {
protected:
    void make(bool withEntry, const std::string& proxies) {
        machine_ = std::make_unique<hvtest::Machine>(
            upgradetest::Options(hvtest::ProgramStanza("End Upgrade", hvtest::BuiltProgram("hvendupgrade")) +
                                     hvtest::ProgramStanza("Cli Proxy", hvtest::BuiltProgram("cmdrelay")),
                                 withEntry ? endUpgradeEntry() : ""));
        hvtest::PrepareLogDaemonHome(machine_->home.path());
        machine_->home.write("config/proxies.cfg", proxies);
        notes_ = machine_->home.file("session.notes");
    }
    /* session - an auditor session opened by a tool of the server: "1" or "0 <text>" */
    std::string session() {
        std::remove(notes_.c_str());
        const std::string notes = notes_;
        int pid = hvtest::StartChild([notes] {
            if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Session probe", PROC_TAG_END))
                return 90;
            unsetenv(CLI_ACCOUNT_VARIABLE);
            unsetenv(CLI_PASSWORD_VARIABLE);
            MsgAddressO* channel = nullptr;
            char* error = nullptr;
            int32_t ok = CliInitSession(&channel, &error, SysLocalMachineName(), eCliSessionAuditor);
            hvtest::AppendLine(notes, "said " + std::string(ok == 1 ? "1" : "0 ") +
                                          (ok != 1 && error != nullptr ? error : ""));
            if (channel != nullptr)
                MsgChannelClose(&channel);
            if (error != nullptr)
                MemFree(&error);
            ProcCleanup(0);
            return 0;
        });
        if (hvtest::WaitExit(pid, std::chrono::seconds(120)) != 0)
            return "probe failed";
        auto lines = hvtest::LinesStartingWith(notes_, "said ");
        return lines.size() == 1 ? lines[0].substr(5) : "no answer";
    }
    std::string config(const char* file) const {
        return hvtest::ReadFile(machine_->home.file(std::string("config/") + file));
    }
    std::unique_ptr<hvtest::Machine> machine_;
    std::string notes_;
};

TEST_F(EndUpgrade, SessionsAreRefusedUntilTheStartThatEndsTheUpgrade) {
    make(false, kProxies);
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    EXPECT_EQ(session(), "0 Proxy on server wont start : Upgrading");
    ASSERT_TRUE(machine_->Shutdown());

    // The upgrade's last step registers the end of the upgrade for the next start.
    hvtest::WriteFile(machine_->home.file("config/procmgr.cfg"), config("procmgr.cfg") + endUpgradeEntry());
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    const std::string home = machine_->home.path();
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            for (const hvtest::LoggedRecord& r : hvtest::ReadLoggedRecords(home))
                if (r.logId == 100546 && r.text == "Upgrade procedure completed successfully" &&
                    r.level == 64)
                    return true;
            return false;
        },
        std::chrono::seconds(30)));
    EXPECT_EQ(config("proxies.cfg").find("Do not run"), std::string::npos);
    EXPECT_EQ(config("procmgr.cfg").find("End Upgrade"), std::string::npos);
    EXPECT_EQ(session(), "1");
}

TEST_F(EndUpgrade, WithoutTheStanzaTheServicesDoNotStart) {
    make(true, "");
    machine_->Start(std::chrono::seconds(20));
    ASSERT_TRUE(hvtest::WaitFor([&] { return machine_->Traced("Process had an error starting up"); },
                                std::chrono::seconds(30)))
        << machine_->TraceText();
    const std::string home = machine_->home.path();
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            for (const hvtest::LoggedRecord& r : hvtest::ReadLoggedRecords(home))
                if (r.logId == 100547 && r.level == 96 &&
                    r.text == "Failed to record end of upgrade - services will not start")
                    return true;
            return false;
        },
        std::chrono::seconds(10)));
    EXPECT_NE(config("procmgr.cfg").find("End Upgrade"), std::string::npos);
}

} // namespace
