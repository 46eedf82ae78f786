// Severe records of the real hvlogdaemon reach a real rsyslogd: each test runs the machine in a
// mount namespace of its own where a private rsyslogd listens on /dev/log and writes facility,
// severity, tag and message of every line to a file of the test (private_syslog.h). The host's
// /dev/log and syslog are never touched.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/msgbase.h"
#include "core/procbase.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "logread.h"
#include "private_syslog.h"

namespace {

using namespace std::chrono_literals;

class SyslogMachine : public ::testing::Test {
protected:
    void SetUp() override {
        if (!hvtest::PrivateSyslog::Available())
            GTEST_SKIP() << "needs root for a mount namespace and rsyslogd";
        syslog_ = std::make_unique<hvtest::PrivateSyslog>();
        ASSERT_TRUE(syslog_->Start()) << "private rsyslogd";
    }

    /* rsyslogd goes first: the machine's end waits for every child of the test. */
    void TearDown() override {
        if (syslog_ != nullptr)
            syslog_->Stop();
        machine_.reset();
    }

    void make(const std::string& logdaemonCfg) {
        hvtest::MachineOptions options;
        options.configureExtra = "[Details]\nServer=TRUE\n";
        options.programs = hvtest::LogDaemonPrograms();
        options.procmgr = hvtest::LogDaemonStartOfDay(2);
        machine_ = std::make_unique<hvtest::Machine>(options);
        mkdir(machine_->home.file("db").c_str(), 0700);
        if (!logdaemonCfg.empty())
            machine_->home.write("config/logdaemon.cfg", "[Logdaemon]\n" + logdaemonCfg);
        ASSERT_TRUE(machine_->IpcReady());
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
        ASSERT_TRUE(hvtest::WaitFor([&] { return stored("LOG DAEMON STARTED"); }, 60s));
    }

    bool stored(const std::string& text) const { return hvtest::HasLoggedText(machine_->home.path(), text); }

    /* send - a warning and a severe error from a process of the machine, both stored */
    void send() {
        int pid = hvtest::StartChild([] {
            if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Syslog probe", PROC_TAG_END))
                return 90;
            LogSetAddress(MsgLocalAddress());
            LogSetClass("k");
            LogMessage(100002, 80, nullptr, "a warning");
            LogMessage(100003, 112, nullptr, "m");
            ProcCleanup(0);
            return 0;
        });
        ASSERT_EQ(hvtest::WaitExit(pid, 60s), 0);
        ASSERT_TRUE(hvtest::WaitFor([&] { return stored("a warning") && stored("m"); }, 30s));
    }

    /* The lines that came from the log daemon. */
    std::vector<std::string> fromDaemon() {
        std::vector<std::string> out;
        for (const std::string& line : syslog_->Flushed())
            if (line.find("Halvoren") != std::string::npos)
                out.push_back(line);
        return out;
    }

    std::unique_ptr<hvtest::PrivateSyslog> syslog_;
    std::unique_ptr<hvtest::Machine> machine_;
};

TEST_F(SyslogMachine, FromErrorUpASevereRecordReachesSyslogOnceAndAWarningDoesNot) {
    make("External Logging Minimum Warning level=96\n");
    send();
    std::vector<std::string> lines = fromDaemon();
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    std::smatch m;
    ASSERT_TRUE(
        std::regex_match(lines[0], m,
                         std::regex("daemon\\.notice Halvoren\\[([0-9]+)\\]: Halvoren: Client: 'testhost' "
                                    "Class: 'k' Job: 'N/A' Warnlevel: 'Severe Error' Msg: 'm'")))
        << lines[0];
    // The pid in the tag is the log daemon's.
    EXPECT_EQ(hvtest::ReadFile("/proc/" + m[1].str() + "/comm"), "hvlogdaemon\n");
}

TEST_F(SyslogMachine, WithTheDefaultLevelNothingIsForwarded) {
    make("");
    send();
    EXPECT_EQ(fromDaemon(), std::vector<std::string>{});
}

} // namespace
