// A fresh server's operator has a job's end mailed, through the GUI alone: the home is what
// ./run.sh makes of a new server named testhost (scripts/machine-defaults.sh, then
// scripts/install-plugins.sh), whose scripts/global holds the mail method the defaults ship.
// The mail server of mail.cfg, set as the configurator's Notification page sets it, is an SMTP
// server of the test on loopback (aiosmtpd).
// The real GUI, in an Xvfb of the case's own and driven by xdotool, logs on as the admin a new
// auditor makes; in the global notification screen (key n) the operator opens the event class
// "Job", its event "Job finished" and the methods the auditor lists for it, gives "Mail" the
// variable HVEMAIL1 in its Variables screen, ticks it and saves the profile; the screen closed
// and opened again reads the profile back with Mail ticked. A backup then runs
// (bin/hvbackupdriver, as the README tells), and its end is mailed to that address: python's
// email package reads the message without a defect, with the job's name and status in it.
// Each step is kept as a screenshot under the build's Testing/artefacts/x11, named notifymail-*.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "backuproad.h"
#include "guibench.h"
#include "guibenchsteps.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "operatorroad.h"

namespace {

using namespace std::chrono_literals;

const std::string kMailTests = std::string(HV_SOURCE_DIR) + "/base/ui/cli/hvsendmail/tests";
const char kView[] = "1000031";
const char kAddress[] = "ops@x.test";

/* Matching - the lines of a trace that hold one of the words */
std::string Matching(const std::string& text, const std::vector<std::string>& words) {
    std::string lines;
    for (const std::string& line : hvtest::TextLines(text))
        for (const std::string& word : words)
            if (line.find(word) != std::string::npos) {
                lines += line + "\n";
                break;
            }
    return lines;
}

class NotifyMail : public operatorroad::FreshGui {
protected:
    NotifyMail() : FreshGui("notifymail") {}

    void SetUp() override {
        /* The SMTP server first: the bench's home is made by the fixture, the mail service is
           given before the GUI needs it. */
        FreshGui::SetUp();
        if (HasFatalFailure())
            return;
        hvtest::Machine& m = bench_->machine();
        port_ = hvtest::FreeTcpPort();
        mkdir(m.home.file("spool").c_str(), 0755);
        peer_ = hvtest::StartProgram("/usr/bin/python3",
                                     {kMailTests + "/smtp_peer.py", std::to_string(port_),
                                      m.home.file("peer.notes"), m.home.file("spool"), "normal", "nobody",
                                      "none"},
                                     m.home.file("peer.log"));
        ASSERT_TRUE(hvtest::WaitFor(
            [&] { return !hvtest::LinesStartingWith(m.home.file("peer.notes"), "LISTENING").empty(); }, 30s))
            << hvtest::ReadFile(m.home.file("peer.log"));
        /* The mail server, as the configurator's Notification page sets it (the README's step):
           the Value lines of the SMTP Host and Port options of the config/mail.cfg a new server
           is given. */
        std::string mail = hvtest::ReadFile(m.home.file("config/mail.cfg"));
        auto setValue = [&](const std::string& option, const std::string& value) {
            const size_t stanza = mail.find("[MailService:" + option + "]\n");
            ASSERT_NE(stanza, std::string::npos) << mail;
            const size_t line = mail.find("\nValue=", stanza);
            ASSERT_NE(line, std::string::npos) << mail;
            const size_t end = mail.find('\n', line + 1);
            mail.replace(line + 1, end - line - 1, "Value=" + value);
        };
        setValue("SMTP Host", "127.0.0.1");
        setValue("SMTP Port", std::to_string(port_));
        setValue("Address", "backup@halvoren.test");
        m.home.write("config/mail.cfg", mail);
    }
    void TearDown() override {
        if (peer_ > 0) {
            kill(peer_, SIGTERM);
            hvtest::WaitExit(peer_, 20s);
        }
        FreshGui::TearDown();
    }

    std::string Home() const { return bench_->machine().home.path(); }
    void Shot(const std::string& step) { bench_->x().Screenshot("notifymail-" + step); }

    /* Area - the dump line of the notification tree's holder, empty while none shows */
    std::vector<std::string> Area() const {
        hvtest::GuiDump dump = bench_->Take();
        const std::string holder = backuproad::Holder(dump, kView);
        return holder.empty() ? std::vector<std::string>{} : dump[holder];
    }
    std::string Nodes() const { return backuproad::Nodes(bench_->Take(), kView); }

    /* Path - the path of the first node whose path ends with the tail, "" when none */
    std::string Path(const std::string& tail) const {
        for (const hvtest::TreeNode& n : hvtest::TreeNodes(Area()))
            if (hvtest::EndsWith(n.path, tail))
                return n.path;
        return "";
    }
    static int Depth(const std::string& path) { return int(std::count(path.begin(), path.end(), '/')) - 1; }

    /* OpenTo - the shown node of the path opened until the tree shows a node below it that ends
       with the tail */
    ::testing::AssertionResult OpenTo(const std::string& path, const std::string& tail) {
        for (int attempt = 0; attempt < 6; attempt++) {
            const int row = operatorroad::ShownRow(Area(), path);
            if (row < 0)
                return ::testing::AssertionFailure() << "no row of " << path << "\n" << Nodes();
            backuproad::OpenRow(*bench_, row, Depth(path), kView);
            if (hvtest::WaitFor([&] { return Path(path + "/" + tail) == path + "/" + tail; }, 5s))
                return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << path << " does not open to " << tail << "\n" << Nodes();
    }

    /* Text - the dump of the viewable widgets whose path starts so, one a line */
    std::string Text(const std::string& prefix) const { return operatorroad::Shell(bench_->Take(), prefix); }

    int port_ = 0;
    int peer_ = -1;
};

TEST_F(NotifyMail, AMailNotificationSetInTheGlobalNotificationScreenMailsAJobsEnd) {
    hvtest::GuiBench& b = *bench_;
    const std::string home = Home();
    ASSERT_TRUE(std::filesystem::is_regular_file(home + "/scripts/global/mailadmin.sh")) << defaults_;

    /* ---- the global notification screen: the server's event classes ---- */
    ASSERT_TRUE(Open("n", "Global notification")) << GuiTrace();
    ASSERT_TRUE(hvtest::WaitFor([&] { return !Path("/Job").empty(); }, 60s))
        << Nodes() << GuiTrace() << hvtest::TraceTextIn(home, "hvavp").substr(0, 6000);
    Shot("1-classes");
    const std::string job = Path("/Job");

    /* the class's events, and the methods the auditor lists for "Job finished" */
    ASSERT_TRUE(OpenTo(job, "Job finished")) << GuiTrace();
    const std::string finished = job + "/Job finished";
    ASSERT_TRUE(OpenTo(finished, "Mail"))
        << GuiTrace() << hvtest::TraceTextIn(home, "notplg").substr(0, 4000);
    const std::string mail = finished + "/Mail";
    Shot("2-methods");

    /* ---- its Variables: the address it mails ---- */
    ASSERT_TRUE(hvtest::PressOnNode(b, Area(), mail)) << Nodes();
    std::string menu;
    ASSERT_TRUE(hvtest::WaitFor([&] { return !(menu = hvtest::MethodsMenu(b)).empty(); }, 30s)) << GuiTrace();
    ASSERT_TRUE(hvtest::ChooseMethod(b, "Variables")) << menu;
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            return !hvtest::XdoOut(b,
                                   {"search", "--onlyvisible", "--name", "Notification method information"})
                        .empty();
        },
        30s))
        << GuiTrace() << hvtest::TraceTextIn(home, "hvavp").substr(0, 4000);
    Shot("3-variables");
    std::string edit;
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            for (const auto& [path, fields] : b.Take())
                if (fields.size() > 8 && fields[3] == "viewable" &&
                    fields[1].find("XmText") != std::string::npos && std::stoi(fields[8]) > 60)
                    edit = path;
            return !edit.empty();
        },
        30s))
        << Text("");
    ASSERT_TRUE(hvtest::ClickWidget(b, edit));
    ASSERT_TRUE(hvtest::Xdo(b, {"type", "--delay", "30", std::string("HVEMAIL1 = ") + kAddress}));
    ASSERT_TRUE(hvtest::WaitFor([&] {
        return hvtest::DumpField(b.Take(), edit, "value").find(kAddress) != std::string::npos;
    })) << Text(edit);
    std::string ok;
    for (const auto& [path, fields] : b.Take())
        if (fields.size() > 8 && fields[3] == "viewable" &&
            std::find(fields.begin(), fields.end(), "label=  OK  ") != fields.end())
            ok = path;
    ASSERT_NE(ok, "") << Text("");
    ASSERT_TRUE(hvtest::ClickWidget(b, ok));
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            return hvtest::XdoOut(b, {"search", "--onlyvisible", "--name", "Notification method information"})
                .empty();
        },
        30s));

    /* ---- Mail ticked, with its variables ---- */
    const int row = operatorroad::ShownRow(Area(), mail);
    ASSERT_GE(row, 0) << Nodes();
    ASSERT_TRUE(backuproad::TickUntil(b, row, Depth(mail), "node=" + mail + "/", kView)) << Nodes();

    /* ---- the profile saved ---- */
    std::vector<std::string> save;
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            return !(save = hvtest::ViewableEndingIn(b.Take(), "toolSaveButton")).empty() && save[4] == "1";
        },
        30s))
        << Text("");
    ASSERT_TRUE(hvtest::ClickViewable(b, "toolSaveButton"));
    std::string saved;
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            for (const auto& [path, fields] : b.Take())
                for (const std::string& f : fields)
                    if (fields.size() > 8 && fields[3] == "viewable" && f.rfind("label=", 0) == 0 &&
                        f.find("Successfully saved global notifications") != std::string::npos)
                        saved = path;
            return !saved.empty();
        },
        30s))
        << GuiTrace() << hvtest::TraceTextIn(home, "hvavp").substr(0, 4000);
    Shot("4-saved");

    /* ---- closed and opened again: the profile read back shows Mail ticked ---- */
    ASSERT_TRUE(backuproad::Answer(b, saved.c_str(), "OK")) << Text(saved);
    ASSERT_TRUE(hvtest::ClickViewable(b, ".DEF_fileCascade"));
    ASSERT_TRUE(hvtest::WaitFor([&] { return hvtest::ClickViewable(b, ".DEF_closeMenuButton"); }, 30s));
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            return hvtest::XdoOut(b, {"search", "--onlyvisible", "--name", "Global notification"}).empty();
        },
        30s));
    ASSERT_TRUE(Open("n", "Global notification")) << GuiTrace();
    ASSERT_TRUE(hvtest::WaitFor([&] { return !Path("/Job").empty(); }, 60s)) << Nodes();
    ASSERT_TRUE(OpenTo(job, "Job finished"));
    ASSERT_TRUE(OpenTo(finished, "Mail"));
    EXPECT_TRUE(
        hvtest::WaitFor([&] { return Nodes().find("node=" + mail + "/tick=2/") != std::string::npos; }, 30s))
        << Nodes();
    Shot("5-read-back");

    /* ---- a backup runs, and its end is mailed ---- */
    hvtest::TempHome source;
    source.write("a.txt", "the job's one file\n");
    hvtest::RunResult backup =
        hvtest::RunProgram(home + "/bin/hvbackupdriver", {"backup", "Nightly", source.path()},
                           {{"HVHOME", home}, {"HALVORENCLIACCOUNT", "admin"}});
    ASSERT_EQ(backup.status, 0) << backup.out << backup.err;

    const std::string notesFile = home + "/peer.notes";
    const std::string message = operatorroad::MailedWith(home, "Job finished", 120s);
    ASSERT_NE(message, "")
        << hvtest::ReadFile(notesFile)
        << Matching(hvtest::TraceTextIn(home, "hvavp"), {"otification", "Job finished", "script"})
        << Matching(hvtest::TraceTextIn(home, "notplg"), {"script", "Script", "env"})
        << Matching(GuiTrace(), {"notification list", "Cannot add", "selection tree", "tick"})
        << Matching(hvtest::TraceTextIn(home, "hvsendmail"), {"SMTP", "Mail", "mail", "rror"});
    const operatorroad::JudgedMail judged = operatorroad::JudgeMail(home, message);
    ASSERT_EQ(judged.judged.status, 0) << judged.judged.out << judged.judged.err;
    EXPECT_NE(judged.judged.out.find("H Subject: testhost: Job finished\n"), std::string::npos)
        << judged.judged.out;
    EXPECT_NE(judged.body.find("Job 'Nightly' on client testhost completed successfully"), std::string::npos)
        << judged.judged.out << judged.body;
    EXPECT_EQ(hvtest::ReadFile(message.substr(0, message.size() - 4) + ".env"),
              std::string("FROM backup@halvoren.test\nRCPT ") + kAddress + "\n");
}

} // namespace
