// Severe records of the real hvlogdaemon reach a real rsyslogd: each test runs in a mount
// namespace of its own where /dev is a fresh tmpfs (the real devices reached through links), a
// private rsyslogd listens on that /dev/log and writes facility, severity, tag and message of
// every line to a file of the test. The host's /dev/log and syslog are never touched.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <syslog.h>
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

namespace {

using namespace std::chrono_literals;

const char kRsyslogd[] = "/usr/sbin/rsyslogd";

/* PrivateSyslog - /dev of this process replaced, and an rsyslogd of its own on /dev/log */
class PrivateSyslog {
public:
    bool Start() {
        char pattern[] = "/tmp/hvsyslog.XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return false;
        dir_ = pattern;
        const std::string old = dir_ + "/dev";
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mkdir(old.c_str(), 0755) != 0 ||
            mount("/dev", old.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
            return false;
        bound_ = true;
        if (mount("hvdev", "/dev", "tmpfs", MS_NOSUID, "mode=0755") != 0)
            return false;
        if (DIR* d = opendir(old.c_str())) {
            while (dirent* e = readdir(d)) {
                std::string name = e->d_name;
                if (name != "." && name != ".." && name != "log")
                    symlink((old + "/" + name).c_str(), ("/dev/" + name).c_str());
            }
            closedir(d);
        }
        mkdir((dir_ + "/work").c_str(), 0700);
        out_ = dir_ + "/out.log";
        hvtest::WriteFile(
            dir_ + "/rsyslog.conf",
            "global(workDirectory=\"" + dir_ +
                "/work\")\n"
                "module(load=\"imuxsock\" SysSock.Name=\"/dev/log\" SysSock.RateLimit.Interval=\"0\")\n"
                "template(name=\"kept\" type=\"string\" "
                "string=\"%syslogfacility-text%.%syslogseverity-text% %syslogtag%%msg%\\n\")\n"
                "*.* action(type=\"omfile\" file=\"" +
                out_ + "\" template=\"kept\")\n");
        pid_ = hvtest::StartProgram(kRsyslogd,
                                    {"-n", "-f", dir_ + "/rsyslog.conf", "-i", dir_ + "/rsyslogd.pid"},
                                    dir_ + "/rsyslogd.out");
        struct stat st {};
        return pid_ > 0 &&
               hvtest::WaitFor([&] { return stat("/dev/log", &st) == 0 && S_ISSOCK(st.st_mode); }, 20s);
    }

    ~PrivateSyslog() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            hvtest::WaitExit(pid_, 10s);
        }
        /* The namespace ends with this process; the bound /dev is let go before the directory. */
        if (bound_)
            umount2((dir_ + "/dev").c_str(), MNT_DETACH);
        for (const char* leaf : {"/out.log", "/rsyslog.conf", "/rsyslogd.pid", "/rsyslogd.out"})
            unlink((dir_ + leaf).c_str());
        rmdir((dir_ + "/work").c_str());
        rmdir((dir_ + "/dev").c_str());
        rmdir(dir_.c_str());
    }

    /* Lines written so far; a line of our own marks that everything before it was written. */
    std::vector<std::string> Flushed() {
        std::string mark = "flush-mark-" + std::to_string(marks_++);
        openlog("hvtest", 0, LOG_USER);
        syslog(LOG_INFO, "%s", mark.c_str());
        closelog();
        hvtest::WaitFor([&] { return hvtest::ReadFile(out_).find(mark) != std::string::npos; }, 20s);
        return hvtest::LinesStartingWith(out_, "");
    }

private:
    std::string dir_;
    std::string out_;
    int pid_ = -1;
    bool bound_ = false;
    int marks_ = 0;
};

class SyslogMachine : public ::testing::Test {
protected:
    void SetUp() override {
        if (getuid() != 0 || access(kRsyslogd, X_OK) != 0)
            GTEST_SKIP() << "needs root for a mount namespace and rsyslogd";
        syslog_ = std::make_unique<PrivateSyslog>();
        ASSERT_TRUE(syslog_->Start()) << "private rsyslogd";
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

    std::unique_ptr<PrivateSyslog> syslog_;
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
