// A report job run at once from the GUI: the GUI script client, logged on through the real
// auditor, asks the browse session of the "Reports Producer" to run a job of the real
// scheduler now. With the output wanted the reply names the directory below reports/output
// that the job kept (python3's csv reads its report); a job that fails is answered by the
// scheduler's "Job finished" event; a job with an interactive filter shows the values screen,
// where a value that does not fit keeps the screen and Cancel ends the request.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/unique.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "reportshome.h"
#include "jobs/jobrecord.h"
#include "logread.h"
#include "messages/msgtypes.h"
#include "plugin/plgscreen.h"
#include "privseed.h"
#include "repprunnow.h"
#include "repprunnowkit.h"
#include "reports/reputil.h"
#include "scheduler/schedsubmit.h"
#include "guiscript.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using runnowkit::describe;
using runnowkit::dup;
using runnowkit::runRequest;
using runnowkit::submit;

void* gValuesScreen = nullptr; /* the values screen, kept in the script client for its answers */

hvtest::GuiScriptStep notedStep(const std::string& notes, const std::string& label, int32_t type,
                                std::function<void*(void*)> body, int replies = 1) {
    hvtest::GuiScriptStep step(type, std::move(body), replies);
    step.seen = [notes, label](int32_t t, void* b, int64_t) {
        if (t == PLUGIN_DISPLAY_SCREEN_MSG && ObjCheckType(b, PLG_SCREEN_MAGIC) && ObjIncRefCount(b)) {
            ObjRelease(&gValuesScreen);
            gValuesScreen = b;
        }
        hvtest::AppendLine(notes, label + ": " + describe(t, b));
    };
    return step;
}

/* answer - the values screen answered: the texts typed by user tag and the button pressed */
void* answer(int32_t pressed, std::vector<std::pair<int32_t, std::string>> texts = {}) {
    hvtest::GuiAnswer a;
    a.pressed = pressed;
    a.texts = std::move(texts);
    return gValuesScreen != nullptr ? hvtest::GuiScreenAnswer(gValuesScreen, a) : nullptr;
}

class RunNow : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::MachineOptions options;
        options.configureExtra = "[Details]\nServer=TRUE\n";
        options.programs = hvtest::LogDaemonPrograms() +
                           hvtest::ProgramStanza("Schedule Manager", hvtest::BuiltProgram("hvsched")) +
                           hvtest::ProgramStanza("Job Manager", hvtest::BuiltProgram("hvjobmgr")) +
                           hvtest::ProgramStanza("Media Manager", hvtest::BuiltProgram("hvmedmgr")) +
                           hvtest::ProgramStanza("Reports Producer", "bin/reports.sh") +
                           hvtest::GuiProxyStanza();
        /* a job manager asks the media manager first, whatever its job */
        options.procmgr = hvtest::LogDaemonStartOfDay(1) +
                          hvtest::StartOfDayStanza("Media Manager", 3, true) +
                          hvtest::StartOfDayStanza("Schedule Manager", 4, true);
        machine_ = std::make_unique<hvtest::Machine>(options);
        const hvtest::TempHome& home = machine_->home;
        notes_ = home.file("gui.notes");
        hvtest::PrepareLogDaemonHome(home.path());
        hvtest::PrepareReportsHome(home, "hvplgreport");
        home.write("config/hookplugs.cfg", "[testhost]\nPlugins=Reports Producer\nAccount=ADMIN\n");
        chmod(home.file("config/hookplugs.cfg").c_str(), 0600);
        /* the interactive filters: one include row, and three exclude rows of which the
         * second repeats the first one's field */
        home.write("reports/templates/picked",
                   "%NICENAME \"Picked list\"\n%CLASS \"Templates\"\n%OUTPUTTYPE 2\n"
                   "%FORMAT \"%name,%outputtype\"\n"
                   "%INCLUDE \"%name = interactive:nothing\"\n");
        home.write(
            "reports/templates/weeded",
            "%NICENAME \"Weeded list\"\n%CLASS \"Templates\"\n%OUTPUTTYPE 2\n%FORMAT \"%name\"\n"
            "%EXCLUDE \"%name = interactive:a OR %name = interactive:b OR %classname = interactive:c\"\n");
        /* a class over a table nobody provides: its fields cannot be read and its job fails */
        home.write("reports/classes/nowhere", "%NICENAME = \"Nowhere\"\nSELECT * FROM NoSuchTable\n");
        home.write("reports/templates/broken", "%NICENAME \"Broken\"\n%CLASS \"Nowhere\"\n%OUTPUTTYPE 2\n"
                                               "%FORMAT \"%name\"\n");
        home.write("reports/templates/listing",
                   "%NICENAME \"Template list\"\n%CLASS \"Templates\"\n%OUTPUTTYPE 2\n"
                   "%FORMAT \"%name,%classname,%outputtype\"\n");
        mkdir(home.file("db").c_str(), 0700);
        /* the administrator without a password: the hook plug-in's trust logs on as it */
        ASSERT_TRUE(hvtest::seed(home.path(), "ops"));
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
        ASSERT_TRUE(hvtest::WaitFor([&] { return hvtest::LogDaemonReady(home.path()); }, 60s));
        ASSERT_TRUE(hvtest::AuditorStarted(home.path()));
    }

    void TearDown() override {
        ObjRelease(&gValuesScreen);
        if (machine_ == nullptr)
            return;
        if (HasFailure()) {
            const std::string traces = hvtest::TraceTextIn(home(), "rptplg");
            ADD_FAILURE() << "stderr:\n"
                          << hvtest::ReadFile(home() + "/reports.err") << "notes:\n"
                          << hvtest::ReadFile(notes_) << "last traces:\n"
                          << traces.substr(traces.size() > 4000 ? traces.size() - 4000 : 0);
        }
        machine_->Shutdown();
        const std::string errors = hvtest::ReadFile(machine_->home.file("reports.err"));
        EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
    }

    std::string home() const { return machine_->home.path(); }

    /* statuses - the job manager's "Job Status" lines of the job so far */
    size_t statuses(int32_t id) const {
        size_t n = 0;
        for (const hvtest::LoggedRecord& r : hvtest::ReadLoggedRecords(home()))
            if (r.logId == 100062 && r.hasSession && UniqueGetSessionJobId(&r.session) == uint32_t(id))
                n++;
        return n;
    }

    /* submitted - the job submitted by a process of the machine, its first run over; its id */
    int32_t submitted(const std::string& title, const std::vector<std::string>& templates) {
        const std::string notes = machine_->home.file("submit.notes");
        unlink(notes.c_str());
        int pid = hvtest::StartChild([&] {
            if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Report submitter", PROC_TAG_END))
                return 90;
            hvtest::WriteFile(notes, std::to_string(submit(title, templates)) + "\n");
            ProcCleanup(0);
            return 0;
        });
        hvtest::WaitExit(pid, 150s);
        const int32_t id = std::atoi(hvtest::ReadFile(notes).c_str());
        if (id > 0)
            hvtest::WaitFor([&] { return statuses(id) >= 1; }, 120s);
        return id;
    }

    int play(std::vector<hvtest::GuiScriptStep> steps) {
        hvtest::GuiScript script = hvtest::GuiScriptFor("Reports Producer", notes_, home(), "admin", "");
        script.steps = std::move(steps);
        return hvtest::PlayGuiScript(script, 150);
    }
    std::string noted(const std::string& label) const { return hvtest::NotedOnce(notes_, label); }
    std::vector<std::string> notedAll(const std::string& label) const {
        return hvtest::LinesStartingWith(notes_, label + ": ");
    }

    /* rowsOf - the first column of the report in the directory that a step's second line,
     * a successful reply after the screen's closing, names; as python3's csv reads it */
    std::string rowsOf(const std::vector<std::string>& lines) const {
        if (lines.size() != 2 ||
            lines[0].find(": " + std::to_string(PLUGIN_CLOSE_SCREEN_KEEP_CONNECTION_MSG)) ==
                std::string::npos)
            return "lines: " + std::to_string(lines.size()) + (lines.empty() ? "" : " " + lines[0]);
        const std::string head = ": reply 1 0 [] 0 [";
        const size_t at = lines[1].find(head);
        if (at == std::string::npos)
            return lines[1];
        const size_t from = at + head.size();
        const std::string directory = lines[1].substr(from, lines[1].find(']', from) - from);
        const std::string output = machine_->home.file("reports/output/" + directory + "/output.txt");
        hvtest::RunResult csv =
            hvtest::RunProgram("/usr/bin/python3", {"-c",
                                                    "import csv,sys\n"
                                                    "rows=list(csv.reader(open(sys.argv[1],newline='')))\n"
                                                    "print(sorted(r[0].strip() for r in rows[1:]))\n",
                                                    output});
        return csv.status == 0 ? csv.out : csv.err;
    }

    std::unique_ptr<hvtest::Machine> machine_;
    std::string notes_;
};

TEST_F(RunNow, OutputWantedIsAnsweredWithTheDirectoryTheJobKept) {
    const int32_t id = submitted("Listing now", {"listing"});
    ASSERT_GT(id, 0);
    ASSERT_EQ(play({notedStep(notes_, "run", REPP_RUN_JOB_REQUEST_MSG,
                              [id](void*) { return runRequest(id, "testhost", 1); })}),
              0);
    const std::string reply = noted("run");
    const std::string head = "reply 1 0 [] 0 [";
    ASSERT_EQ(reply.rfind(head, 0), 0u) << reply;
    const std::string directory = reply.substr(head.size(), reply.find(']', head.size()) - head.size());
    EXPECT_EQ(reply, head + directory + "] [Listing now]");
    ASSERT_FALSE(directory.empty());
    EXPECT_EQ(directory.find('/'), std::string::npos);
    const std::string output = machine_->home.file("reports/output/" + directory + "/output.txt");
    hvtest::RunResult csv =
        hvtest::RunProgram("/usr/bin/python3", {"-c",
                                                "import csv,sys\n"
                                                "rows=list(csv.reader(open(sys.argv[1],newline='')))\n"
                                                "print(sorted(r[0].strip() for r in rows[1:]))\n",
                                                output});
    EXPECT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(csv.out, "['broken', 'listing', 'picked', 'weeded']\n") << hvtest::ReadFile(output);
    EXPECT_TRUE(hvtest::WaitFor([&] { return statuses(id) == 2; }, 60s)) << "the job ran once more";
}

TEST_F(RunNow, RequestsWithoutOutputOrForAFailingJob) {
    const int32_t good = submitted("Quiet", {"listing"});
    const int32_t failing = submitted("Broken", {"broken"});
    const int32_t missing = submitted("Missing", {"absent"});
    ASSERT_GT(good, 0);
    ASSERT_GT(failing, 0);
    ASSERT_GT(missing, 0);
    ASSERT_EQ(play({notedStep(notes_, "quiet", REPP_RUN_JOB_REQUEST_MSG,
                              [good](void*) { return runRequest(good, "testhost", 0); }),
                    notedStep(notes_, "failing", REPP_RUN_JOB_REQUEST_MSG,
                              [failing](void*) { return runRequest(failing, "testhost", 1); }),
                    notedStep(notes_, "missing", REPP_RUN_JOB_REQUEST_MSG,
                              [missing](void*) { return runRequest(missing, "testhost", 1); }),
                    notedStep(notes_, "unknown", REPP_RUN_JOB_REQUEST_MSG,
                              [](void*) { return runRequest(999999, "testhost", 0); })}),
              0);
    /* without output the answer comes as soon as the scheduler takes the request */
    EXPECT_EQ(noted("quiet"), "reply 1 0 [] 0 [] [Quiet]");
    EXPECT_EQ(noted("failing"),
              "reply 0 0 [Failed when running job to produce output. Please see job log.] 0 [] [Broken]");
    /* a template that cannot be loaded is refused before anything runs */
    EXPECT_EQ(noted("missing"), "reply 0 0 [Cannot get interactive filter values] 0 [] [Missing]");
    EXPECT_EQ(statuses(missing), 1u);
    EXPECT_EQ(noted("unknown"), "reply 0 0 [Cannot get interactive filter values] 0 [] []");
    EXPECT_TRUE(hvtest::WaitFor([&] { return statuses(good) == 2; }, 60s));
    std::error_code error;
    EXPECT_TRUE(fs::is_empty(machine_->home.file("reports/output"), error) || error)
        << "a run without output keeps no directory";
}

/* The values screen: a value that does not fit its field (no text for a string) keeps the screen with a text
 * naming the row, the filter and the component; Cancel ends the request as cancelled. Then values that fit
 * run the job with them in place of the template's interactive constants. */
TEST_F(RunNow, InteractiveValuesAreAskedOnTheValuesScreen) {
    const int32_t weeded = submitted("Weeded now", {"weeded"});
    const int32_t picked = submitted("Picked now", {"picked"});
    ASSERT_GT(weeded, 0);
    ASSERT_GT(picked, 0);
    /* the exclude rows have tags from 1000 in steps of six; a row's value box is tag + 1 */
    ASSERT_EQ(play({notedStep(notes_, "weeded", REPP_RUN_JOB_REQUEST_MSG,
                              [weeded](void*) { return runRequest(weeded, "testhost", 1); }),
                    notedStep(notes_, "bad", PLUGIN_SCREEN_CALLBACK_MSG,
                              [](void*) {
                                  return answer(1, {{1013, ""}});
                              }),
                    notedStep(
                        notes_, "cancel", PLUGIN_SCREEN_CALLBACK_MSG, [](void*) { return answer(2); }, 2),
                    notedStep(notes_, "again", REPP_RUN_JOB_REQUEST_MSG,
                              [weeded](void*) { return runRequest(weeded, "testhost", 1); }),
                    /* the second row's "As above" takes the first row's value, not its own box */
                    notedStep(
                        notes_, "above", PLUGIN_SCREEN_CALLBACK_MSG,
                        [](void*) {
                            hvtest::GuiAnswer a;
                            a.pressed = 1;
                            a.texts = {{1001, "listing"}, {1007, "picked"}, {1013, "x"}};
                            a.flags = {{1011, true}};
                            return gValuesScreen != nullptr ? hvtest::GuiScreenAnswer(gValuesScreen, a)
                                                            : nullptr;
                        },
                        2),
                    notedStep(notes_, "picked", REPP_RUN_JOB_REQUEST_MSG,
                              [picked](void*) { return runRequest(picked, "testhost", 1); }),
                    notedStep(
                        notes_, "ok", PLUGIN_SCREEN_CALLBACK_MSG,
                        [](void*) {
                            return answer(1, {{1001, "listing"}});
                        },
                        2)}),
              0);
    EXPECT_EQ(noted("weeded"), std::to_string(PLUGIN_DISPLAY_SCREEN_MSG));
    EXPECT_EQ(noted("bad"),
              std::to_string(PLUGIN_ERROR_KEEP_CONNECTION_MSG) +
                  " Bad constant format for item 3 in exclude filter for component Weeded list");
    EXPECT_EQ(notedAll("cancel"),
              (std::vector<std::string>{
                  "cancel: " + std::to_string(PLUGIN_CLOSE_SCREEN_KEEP_CONNECTION_MSG),
                  "cancel: reply 0 1 [Cannot get interactive filter values] 0 [] [Weeded now]"}));
    /* the job's end is logged after the reply, which its completion event brings */
    EXPECT_TRUE(hvtest::WaitFor([&] { return statuses(weeded) == 2; }, 60s))
        << "submitted and run once more: the cancelled request ran nothing";
    EXPECT_EQ(rowsOf(notedAll("above")), "['broken', 'picked', 'weeded']\n");
    EXPECT_EQ(rowsOf(notedAll("ok")), "['listing']\n");
}

} // namespace
