// The system-exec plug-in run through the plug-in library's requests, in a mount namespace of
// the test's own whose /etc is a copy with a test user made by useradd: a program run as that
// user has only that user's groups, output without a line feed reaches the output file whole
// and is logged as the buffer fills, and the failures before and after the fork come back as
// the kinds and values the requester expects.
#include <gtest/gtest.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <regex>
#include <memory>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/msgwait.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "logread.h"
#include "plgtest.h"
#include "plugin/plgsysexec.h"

namespace {

using namespace std::chrono_literals;

constexpr char kUser[] = "hvexecusr";
constexpr char kGroup[] = "hvexecgrp";
constexpr char kExtra[] = "hvexecextra";

/* privateEtc - this process's own mount namespace with a copy of /etc over /etc */
bool privateEtc(const std::string& copy) {
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    if (hvtest::RunProgram("/bin/cp", {"-a", "/etc", copy}).status != 0)
        return false;
    return mount(copy.c_str(), "/etc", nullptr, MS_BIND, nullptr) == 0;
}

std::string gNotes;

void note(const std::string& line) {
    hvtest::AppendLine(gNotes, line);
}

/* run - one request, its result as "KIND VALUE", or "none" */
std::string run(const std::function<int32_t(void*)>& request) {
    ObjIntegerO* cookie = ObjIntegerNew(1);
    int32_t sent = request(cookie);
    ObjRelease(&cookie);
    if (!sent)
        return "not sent";
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 60, 0);
    MsgMessageO* message = nullptr;
    std::string said = "none";
    if (MsgWaitMessageWithTimeout(&message, nullptr, PLG_SYSEXEC_RETURN_MSG, limit) && message != nullptr) {
        auto* r = static_cast<PlgSysExecResultO*>(message->body);
        said = std::to_string(r->kind) + " " + std::to_string(r->value);
    }
    ObjRelease(&message);
    ObjRelease(&limit);
    return said;
}

class SysExec : public ::testing::Test {
protected:
    void SetUp() override {
        /* ctest runs each test in a process of its own, whose mount namespace this makes. */
        ASSERT_TRUE(privateEtc(scratch_.file("etc"))) << "needs root for a mount namespace";
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"groupadd", kGroup},
              {"groupadd", kExtra},
              {"useradd", "-M", "-N", "-g", kGroup, "-G", kExtra, kUser}})
            ASSERT_EQ(
                hvtest::RunProgram("/usr/sbin/" + command[0], {command.begin() + 1, command.end()}).status, 0)
                << command[0];
        /* The plug-in runs as root with supplementary groups of its own: none may reach the user. */
        gid_t mine[] = {0, 4, 27};
        ASSERT_EQ(setgroups(3, mine), 0);
        hvtest::MachineOptions options;
        options.configureExtra = "[Details]\nServer=TRUE\n";
        options.programs = hvtest::LogDaemonPrograms() +
                           hvtest::ProgramStanza("SysExec Plugin", hvtest::BuiltProgram("hvsysexec"));
        options.procmgr = hvtest::LogDaemonStartOfDay(1);
        machine_ = std::make_unique<hvtest::Machine>(options);
        hvtest::PrepareLogDaemonHome(home());
        gNotes = machine_->home.file("notes");
        machine_->home.write("bin/burst.sh", "#!/bin/sh\nhead -c 30000 /dev/zero | tr '\\0' x\n");
        chmod(machine_->home.file("bin/burst.sh").c_str(), 0755);
        machine_->home.write("bin/plain", "#!/bin/sh\n");
        machine_->home.write("bin/linger.sh",
                             "#!/bin/sh\ntrap 'echo termed > \"$HVHOME/termed\"; exit 9' TERM\n"
                             "touch \"$HVHOME/lingering\"\nwhile :; do sleep 1; done\n");
        chmod(machine_->home.file("bin/linger.sh").c_str(), 0755);
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
        ASSERT_TRUE(hvtest::WaitFor([&] { return hvtest::LogDaemonReady(home()); }, 60s));
    }

    std::string home() const { return machine_->home.path(); }

    hvtest::TempHome scratch_;
    std::unique_ptr<hvtest::Machine> machine_;
};

TEST_F(SysExec, ProgramsRunAsTheUserWithTheirOutputAndTheirFailuresReported) {
    std::string dir = home();
    int child = plgtest::Requester("Sysexec requester", [dir] {
        const std::string idOut = dir + "/id.out", burstOut = dir + "/burst.out";
        note("id " + run([&](void* c) {
                 return PlgSysExecAsUser("/usr/bin/id", nullptr, nullptr, idOut.c_str(), 0, nullptr, nullptr,
                                         c, kUser, nullptr);
             }));
        note("burst " + run([&](void* c) {
                 return PlgSysExec((dir + "/bin/burst.sh").c_str(), nullptr, nullptr, burstOut.c_str(), 1,
                                   nullptr, nullptr, c);
             }));
        note("unknown user " + run([&](void* c) {
                 return PlgSysExecAsUser("/usr/bin/id", nullptr, nullptr, nullptr, 0, nullptr, nullptr, c,
                                         "hvnosuchuser", nullptr);
             }));
        note("not executable " + run([&](void* c) {
                 return PlgSysExec((dir + "/bin/plain").c_str(), nullptr, nullptr, nullptr, 0, nullptr,
                                   nullptr, c);
             }));
        note("no stdin " + run([&](void* c) {
                 return PlgSysExec("/bin/cat", nullptr, nullptr, nullptr, 0, nullptr,
                                   (dir + "/absent").c_str(), c);
             }));
        return 0;
    });
    ASSERT_EQ(hvtest::WaitExit(child, 240s), 0) << plgtest::HomeTraces(machine_->home);
    auto said = [&](const std::string& prefix) { return hvtest::LinesStartingWith(gNotes, prefix); };
    EXPECT_EQ(said("id "), std::vector<std::string>{"id 1 0"});
    EXPECT_EQ(said("burst "), std::vector<std::string>{"burst 1 0"});
    EXPECT_EQ(said("unknown user "), std::vector<std::string>{"unknown user 1 255"});
    EXPECT_EQ(said("not executable "), std::vector<std::string>{"not executable 3 2"});
    EXPECT_EQ(said("no stdin "), std::vector<std::string>{"no stdin 1 255"});

    /* id itself, as the user, judged against what the system says of the user. */
    std::string id = hvtest::ReadFile(home() + "/id.out");
    std::string wanted = hvtest::RunProgram("/usr/bin/id", {kUser}).out;
    EXPECT_EQ(id, wanted) << "the user's own groups, and none of root's";
    EXPECT_EQ(id.find("(root)"), std::string::npos) << id;
    EXPECT_NE(id.find(kExtra), std::string::npos) << id;

    EXPECT_EQ(hvtest::ReadFile(home() + "/burst.out"), std::string(30000, 'x'));
    ASSERT_TRUE(hvtest::WaitFor(
        [&] { return hvtest::HasLoggedText(home(), "Program finished with exit status of 0"); }, 30s));
    auto isCut = [](const hvtest::LoggedRecord& r) {
        return r.logId == 100488 && r.text == std::string(99, 'x') + "..." && r.level == 48;
    };
    /* each run's plug-in logs apart from its answer: the end of the first run says nothing of
     * the records of the later ones */
    const std::string refused = "Unable to access program '" + home() + "/bin/plain'";
    hvtest::WaitForLogged(home(), [&](const std::vector<hvtest::LoggedRecord>& records) {
        return std::count_if(records.begin(), records.end(), isCut) >= 3 &&
               std::any_of(records.begin(), records.end(), [&](const hvtest::LoggedRecord& r) {
                   return r.text.find(refused) != std::string::npos;
               });
    });
    size_t cut = 0;
    for (const hvtest::LoggedRecord& r : hvtest::ReadSentRecords(home()))
        if (isCut(r))
            ++cut;
    /* Two full buffers and the rest at the end of the output. */
    EXPECT_EQ(cut, 3u);
    EXPECT_TRUE(hvtest::HasLoggedText(home(), "Unable to access program '" + home() + "/bin/plain'"));
}

TEST_F(SysExec, ATerminationWhileTheProgramRunsGivesItSigterm) {
    std::string dir = home();
    int child = plgtest::Requester("Sysexec requester", [dir] {
        ObjIntegerO* cookie = ObjIntegerNew(1);
        PlgSysExec((dir + "/bin/linger.sh").c_str(), nullptr, nullptr, nullptr, 0, nullptr, nullptr, cookie);
        ObjRelease(&cookie);
        if (!hvtest::WaitFor([&] { return access((dir + "/lingering").c_str(), F_OK) == 0; }, 60s))
            return 30;
        std::smatch m;
        std::string t = hvtest::TraceTextIn(dir, "hvsysexec");
        if (!std::regex_search(t, m, std::regex("Entering state machine \\(([0-9]+)\\)")))
            return 31;
        MsgAddressO* plugin = hvtest::LocalProcess(std::stoi(m[1]));
        ProcKillProcess(plugin, 0);
        ObjRelease(&plugin);
        note("ended " + run([](void*) { return 1; }));
        return 0;
    });
    ASSERT_EQ(hvtest::WaitExit(child, 120s), 0) << plgtest::HomeTraces(machine_->home);
    /* The plug-in reports nothing on an abort: the requester hears of its end. */
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "ended "), std::vector<std::string>{"ended 4 0"});
    EXPECT_TRUE(hvtest::WaitFor([&] { return hvtest::ReadFile(home() + "/termed") == "termed\n"; }, 30s));
    EXPECT_TRUE(hvtest::WaitFor([&] { return hvtest::HasLoggedText(home(), "Program Aborted"); }, 30s));
}

} // namespace
