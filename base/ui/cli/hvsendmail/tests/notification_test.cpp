// A notification script runs hvsendmail -n: the real auditor raises the event, the
// notification plug-in's stand-in runs the global profile's script with the event's
// environment, and the mail that reaches the SMTP server (aiosmtpd on loopback) is judged by
// python's email package.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "auditor.h"
#include "auditor/audconnect.h"
#include "auditor/audevent.h"
#include "auditor/audnottree.h"
#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "events.h"
#include "hvmachine.h"
#include "hvtest.h"

using namespace std::chrono_literals;

namespace {

// Drives the real programs as separate processes that meet through files in one temporary home and
// a loopback port. This binary also runs as a seeding child when HVTEST_MAIL_SEED is set, and as a
// child that raises the event. SetUp writes the store, the configuration and the script, then
// starts the machine and last the SMTP peer. The test waits on what the others write, first
// peer.notes and then mail.out, before it reads the spooled envelope and message.
const std::string kTests = std::string(HV_SOURCE_DIR) + "/base/ui/cli/hvsendmail/tests";
// The length 16 has to be given because the literal holds zero bytes: 8 signature bytes, 4 length
// bytes and the letters IHDR. Without it the string would end at the first zero, after 8 bytes.
// With the filler the file is 416 bytes.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + std::string(400, '\x03');

/* seed - globalnotification.bin naming global/mail.sh for Media/Disk Full */
int seed() {
    // The return values become the child's exit status through RoleHook, so 20 tells a failed
    // context from 21, a failed store write.
    if (!ContextInitialize())
        return 20;
    auto* e = ObjNew(AudEventNotificationO, AUD_EVENT_NOTIFICATION_MAGIC, AUD_EVENT_NOTIFICATION_FORMAT,
                     MemGetDefaultPoolId());
    auto* method =
        ObjNew(NotMethodInfoO, NOT_METHOD_INFO_MAGIC, NOT_METHOD_INFO_FORMAT, MemGetDefaultPoolId());
    e->eventClass = StrDuplicateIntoPool("Media", MemGetDefaultPoolId());
    e->name = StrDuplicateIntoPool("Disk Full", MemGetDefaultPoolId());
    method->name = StrDuplicateIntoPool("mail.sh", MemGetDefaultPoolId());
    method->method = StrDuplicateIntoPool("global/mail.sh", MemGetDefaultPoolId());
    e->method = method;
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    ListAddLastItem(list, e);
    // The list is written after this release, so the code relies on the list holding e by itself
    // from here on.
    ObjRelease(&e);
    int32_t written = AudWriteStoreFile(AudGetGlobalNotificationFileName(), list);
    ObjRelease(&list);
    return written ? 0 : 21;
}

struct RoleHook {
    RoleHook() {
        // gRoleHook is constructed before main, so the seeding child leaves here without reaching
        // gtest. _exit also skips static destructors and atexit handlers.
        if (getenv("HVTEST_MAIL_SEED") != nullptr)
            _exit(seed());
    }
};
RoleHook gRoleHook;

class Notification : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::MachineOptions options;
        options.programs = hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) +
                           hvtest::ProgramStanza("Notification Plugin", hvtest::BuiltProgram("hvplgnotify"));
        options.procmgr = hvtest::StartOfDayStanza("Auditor", 1, true);
        machine_ = std::make_unique<hvtest::Machine>(options);
        const hvtest::TempHome& home = machine_->home;
        mkdir(home.file("db").c_str(), 0755);
        mkdir(home.file("spool").c_str(), 0755);
        home.write("config/privileges.cfg",
                   hvtest::ReadFile(std::string(HV_SOURCE_DIR) + "/config/privileges.cfg"));
        // Seeding runs in its own process, so HVHOME names the temporary home from the start and
        // this process sets up no context. If the hook did not fire, --gtest_list_tests would keep
        // the child from running the tests and starting itself again.
        ASSERT_EQ(hvtest::RunProgram("/usr/bin/env", {"HVHOME=" + home.path(), "HVTEST_MAIL_SEED=1",
                                                      hvtest::SelfPath(), "--gtest_list_tests"})
                      .status,
                  0);
        port_ = hvtest::FreeTcpPort();
        home.write("config/mail.cfg", "[Global Notification]\nOperator Email Address=ops@x.test\n\n"
                                      "[MailService]\nAddress=backup@halvoren.test\nReal Name=Backup\n"
                                      "SMTP Host=127.0.0.1\nSMTP Port=" +
                                          std::to_string(port_) + "\n");
        // The exit line is appended once hvsendmail has ended, so it gives the status and also
        // marks mail.out as complete.
        home.write("scripts/global/mail.sh",
                   "#!/bin/sh\n\"" + hvtest::BuiltProgram("hvsendmail") +
                       "\" -n >\"$HVHOME/mail.out\" 2>&1\necho \"exit $?\" >>\"$HVHOME/mail.out\"\n");
        chmod(home.file("scripts/global/mail.sh").c_str(), 0755);
        home.write("event/img/chart.png", kPng);
        home.write("event/report.html",
                   "<html><body><p>Disk full</p><img src=\"img/chart.png\"></body></html>\n");
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
        // A started process may not be serving yet, so the auditor's own trace line is taken as
        // the sign that an event can be raised.
        ASSERT_TRUE(hvtest::WaitFor(
            [&] {
                return hvtest::TraceTextIn(home.path(), "hvavp")
                           .find("Auditor started OK. Waiting for msgs...") != std::string::npos;
            },
            60s));
        peer_ =
            hvtest::StartProgram("/usr/bin/python3",
                                 {kTests + "/smtp_peer.py", std::to_string(port_), home.file("peer.notes"),
                                  home.file("spool"), "normal", "nobody", "none"},
                                 home.file("peer.log"));
        ASSERT_TRUE(hvtest::WaitFor([&] { return !noted("LISTENING").empty(); }, 30s))
            << hvtest::ReadFile(home.file("peer.log"));
    }
    void TearDown() override {
        // peer_ is still -1 when SetUp stopped early, and kill with -1 would signal every process
        // this user may signal.
        if (peer_ > 0) {
            kill(peer_, SIGTERM);
            hvtest::WaitExit(peer_, 20s);
        }
        if (HasFailure() && machine_ != nullptr)
            fprintf(stderr, "mail.out:\n%s\nnotification plug-in:\n%s\n",
                    hvtest::ReadFile(machine_->home.file("mail.out")).c_str(),
                    hvtest::TraceTextIn(machine_->home.path(), "notplg").c_str());
    }
    std::vector<std::string> noted(const std::string& prefix) {
        return hvtest::LinesStartingWith(machine_->home.file("peer.notes"), prefix);
    }

    std::unique_ptr<hvtest::Machine> machine_;
    int port_ = 0;
    int peer_ = -1;
};

TEST_F(Notification, AnEventWithAnHtmlPageIsMailedWithItsImagesInline) {
    std::string page = machine_->home.file("event/report.html");
    // The codes 90 to 93 tell which call failed when the assertion on the raiser's exit status
    // does not hold.
    int raiser = hvtest::StartChild([page] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Event raiser", PROC_TAG_END))
            return 90;
        if (!AudConnect(SysLocalMachineName()))
            return 91;
        if (!AudRegisterEventType("Disk Full", 0, "Media", 0, "A disk filled", 0))
            return 92;
        // Name and class repeat the pair that seed() stored with global/mail.sh; change them
        // together.
        if (!AudRaiseEventWithMsgAndFile("Disk Full", "Media", page.c_str(), "only 1% left"))
            return 93;
        ProcCleanup(0);
        return 0;
    });
    ASSERT_EQ(hvtest::WaitExit(raiser, 120s), 0);
    ASSERT_TRUE(hvtest::WaitFor([&] { return !noted("MAIL 1").empty(); }, 90s))
        << hvtest::TraceTextIn(machine_->home.path(), "hvavp").size();
    std::string out = machine_->home.file("mail.out");
    // The peer can note the mail before hvsendmail has ended, so the exit line needs a wait of its
    // own.
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return hvtest::ReadFile(out).find("exit ") != std::string::npos; }, 60s));
    EXPECT_NE(hvtest::ReadFile(out).find("exit 0"), std::string::npos);
    EXPECT_EQ(hvtest::ReadFile(machine_->home.file("spool/1.env")),
              "FROM backup@halvoren.test\nRCPT ops@x.test\n");

    mkdir(machine_->home.file("out").c_str(), 0755);
    auto judged =
        hvtest::RunProgram("/usr/bin/python3", {kTests + "/mimejudge.py", machine_->home.file("spool/1.eml"),
                                                machine_->home.file("out")});
    ASSERT_EQ(judged.status, 0) << judged.out << judged.err;
    EXPECT_NE(judged.out.find("H Subject: testhost: Disk Full\n"), std::string::npos) << judged.out;
    // The leading newline ties the match to the start of a line, so that "10 0 multipart/related"
    // could not pass for part 0.
    EXPECT_NE(judged.out.find("\n0 0 multipart/related - - -\n"), std::string::npos) << judged.out;
    EXPECT_NE(judged.out.find("\n4 1 image/png base64 chart.png <"), std::string::npos) << judged.out;
    EXPECT_EQ(hvtest::ReadFile(machine_->home.file("out/4")), kPng);
    // Part 3 is the page: its relative img/chart.png must have become a cid: reference for the
    // image to show inside the mail.
    EXPECT_NE(hvtest::ReadFile(machine_->home.file("out/3")).find("src=\"cid:"), std::string::npos);
}

} // namespace
