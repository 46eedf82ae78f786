// Report jobs through the real scheduler, job manager and auditor on one server, the reports
// plug-in serving both the job and its own ReportTemplates table. The completion event's
// notification script (run by the notification plug-in) copies $HVEVENTFILE, which python3's
// csv module must read as a header row and one row per template; the job's history record
// is judged by python3's struct. Then the job cases side by side: no completion event, a
// template that cannot be loaded, a job whose failure event is suppressed by nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "auditor/audnottree.h"
#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "core/unique.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "reportshome.h"
#include "reportjobsubmit.h"
#include "jobs/jobrecord.h"
#include "logread.h"
#include "messages/msgtypes.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "plugin/plgscreenvalue.h"
#include "reports/reputil.h"
#include "repphist.h"
#include "scheduler/schedstart.h"
#include "scheduler/schedsubmit.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The first two are event names and must stay in step in two places: seed() files a notification
// under each name, and the tests hand the same text to the job as its completion or failure event.
// kClass is the event class that both notifications share.
constexpr char kDone[] = "Report Done", kFailed[] = "Report Failed", kClass[] = "Report Job";

// Object fields below get pool copies made here rather than pointers to literals, so the text
// comes from the same default pool as the objects holding it.
char* dup(const char* text) {
    return StrDuplicateIntoPool(text, MemGetDefaultPoolId());
}

/* ---- the global notification profile, written before the auditor starts ---- */

AudEventNotificationO* notification(const char* name, const char* script) {
    // Builds one notification whose single method is the given script. The method object is stored
    // in e->method and not released here, so its reference goes with the event; the caller
    // releases the event itself.
    AudEventNotificationO* e = nullptr;
    ObjCreate(&e, AudEventNotificationO, AUD_EVENT_NOTIFICATION_MAGIC, AUD_EVENT_NOTIFICATION_FORMAT,
              MemGetDefaultPoolId());
    e->eventClass = dup(kClass);
    e->name = dup(name);
    NotMethodInfoO* method = nullptr;
    ObjCreate(&method, NotMethodInfoO, NOT_METHOD_INFO_MAGIC, NOT_METHOD_INFO_FORMAT, MemGetDefaultPoolId());
    // The bare script name serves as both the method's name and its action. SetUp writes files
    // with these names below scripts/.
    method->name = dup(script);
    method->method = dup(script);
    e->method = method;
    return e;
}

// The return value becomes the exit status of the seeding process: 0 when the list was written, 20
// when the context could not be set up, 21 when serialising returned anything but 1. SetUp goes on
// only with 0.
int seed(const std::string& home) {
    if (!ContextInitialize())
        return 20;
    ListO* list = ListNewFromPool(AUD_EVENT_NOTIFICATION_MAGIC, MemGetDefaultPoolId());
    // std::pair's deduction turns the literals into const char*, so two names of different lengths
    // still give one element type for the braced list.
    for (auto [name, script] : {std::pair{kDone, "copy.sh"}, std::pair{kFailed, "failed.sh"}}) {
        AudEventNotificationO* e = notification(name, script);
        ListAddLastItem(list, e);
        // The local reference is dropped once the list has the item; the list is released in turn
        // after it has been serialised.
        ObjRelease(&e);
    }
    const int32_t written = ObjSerializeToFile(list, (home + "/db/globalnotification.bin").c_str());
    ObjRelease(&list);
    return written == 1 ? 0 : 21;
}

/* ---- the submission, from a process of the machine that the hook trust covers ---- */

struct JobSpec {
    // Also the text by which the condition test asks for its own job's history record, so titles
    // there differ from case to case.
    std::string title;
    std::vector<std::string> templates;
    // An empty name still produces its edit box and user tag, only with empty text; the "no
    // completion event" case relies on that.
    std::string completion; /* tag 36 */
    std::string failure;    /* tag 37 */
    bool condition = false; /* a condition-check job: tag 38 is the event, tag 40 all-must-fail */
    // Copied into the item labelled "All must meet their condition", so true asks that the
    // components all meet their conditions. It has no effect while condition is false, because
    // that item is then not created.
    bool allMustFail = false;
};

// Builds the one-screen option list that goes with the job. The items are identified by user tag,
// not by position: 36 or 38 for the first event name, 40 for the all-must choice, 37 for the
// failure event and 39 for keeping filtered-out records. The caller receives the list with the
// screen in it.
ListO* optionScreens(const JobSpec& spec) {
    PlgScreenO* screen = nullptr;
    PlgCreateScreen(&screen, 0);
    // The variable is both input and output: the create call leaves the id it chose here, and
    // PlgAddUserTag needs that id. It is therefore set back to -1 before each new item; otherwise
    // the next item would ask for the id just taken.
    int32_t id = -1; /* -1: the screen gives the next id */
    PlgCreateEditBox(screen, &id, 0, 64, 20, 1, spec.completion.c_str());
    PlgAddUserTag(screen, id, spec.condition ? 38 : 36);
    if (spec.condition) {
        id = -1;
        PlgCreateSelectionItem(screen, &id, 0, "All must meet their condition", spec.allMustFail ? 1 : 0);
        PlgAddUserTag(screen, id, 40);
    }
    id = -1;
    PlgCreateEditBox(screen, &id, 0, 64, 20, 1, spec.failure.c_str());
    PlgAddUserTag(screen, id, 37);
    id = -1;
    PlgCreateSelectionItem(screen, &id, 0, "Keep filtered-out records", 0);
    PlgAddUserTag(screen, id, 39);
    ListO* screens = ListNewFromPool(0, MemGetDefaultPoolId());
    ListAddLastItem(screens, screen);
    ObjRelease(&screen);
    return screens;
}

/* submit - the report job to the schedule manager; its id, or 0 */
int32_t submit(const JobSpec& spec) {
    return hvtest::SubmitReportJob(spec.title, spec.templates, spec.condition, optionScreens(spec));
}

// Lets this test binary double as the seeding program. With HVTEST_REPP_SEED set, the constructor
// runs seed() on the directory named there and leaves through _exit, so neither main nor a test
// runs in that process.
struct RoleHook {
    RoleHook() {
        if (const char* home = getenv("HVTEST_REPP_SEED"))
            _exit(seed(home));
    }
};
// A namespace-scope object, so its constructor runs during static initialisation, ahead of main
// and of GoogleTest.
RoleHook gRoleHook;

/* ---- the server ---- */

class ReportJobs : public ::testing::Test {
protected:
    // Prepares the home completely before the machine starts: programs, plug-in account,
    // templates, scripts, then the notification profile. Tests that change templates or scripts do
    // so after this, on a running server.
    void SetUp() override {
        hvtest::MachineOptions options;
        options.configureExtra = "[Details]\nServer=TRUE\n";
        // The stanza names are the link between the configuration parts: "Reports Producer" here
        // is the name that hookplugs.cfg lists below, and "Media Manager" and "Schedule Manager"
        // come back in the start-of-day stanzas.
        options.programs = hvtest::LogDaemonPrograms() +
                           hvtest::ProgramStanza("Schedule Manager", hvtest::BuiltProgram("hvsched")) +
                           hvtest::ProgramStanza("Job Manager", hvtest::BuiltProgram("hvjobmgr")) +
                           hvtest::ProgramStanza("Media Manager", hvtest::BuiltProgram("hvmedmgr")) +
                           hvtest::ProgramStanza("Reports Producer", "bin/reports.sh") +
                           hvtest::ProgramStanza("Notification Plugin", hvtest::BuiltProgram("hvplgnotify"));
        /* a job manager asks the media manager first, whatever its job */
        options.procmgr = hvtest::LogDaemonStartOfDay(1) +
                          hvtest::StartOfDayStanza("Media Manager", 3, true) +
                          hvtest::StartOfDayStanza("Schedule Manager", 4, true);
        machine_ = std::make_unique<hvtest::Machine>(options);
        const hvtest::TempHome& home = machine_->home;
        hvtest::PrepareLogDaemonHome(home.path());
        /* the plug-in's standard error (a sanitizer's report) is kept for a failure's message */
        hvtest::PrepareReportsHome(home, "hvplgreport");
        home.write("config/hookplugs.cfg", "[testhost]\nPlugins=Reports Producer\nAccount=ADMIN\n");
        chmod(home.file("config/hookplugs.cfg").c_str(), 0600);
        // This template yields the CSV that the first test checks. It lists the templates
        // directory itself, which holds two files at that point, so the result is a header and two
        // rows.
        home.write("reports/templates/listing",
                   "%NICENAME \"Template list\"\n%CLASS \"Templates\"\n%OUTPUTTYPE 2\n"
                   "%FORMAT \"%name,%classname,%outputtype\"\n");
        home.write("reports/templates/plain",
                   "%NICENAME Plain\n%CLASS \"Templates\"\n%OUTPUTTYPE 0\n%FORMAT \"%name\"\n");
        // $HVEVENTFILE is left for the shell to expand when the script runs, while the home paths
        // are fixed now. The copy is overwritten on each event but events.txt grows by a line, so
        // one file shows the latest output and the other counts the events.
        home.write("scripts/copy.sh", "#!/bin/sh\ncp \"$HVEVENTFILE\" " + home.file("copied.out") +
                                          "\necho \"$HVEVENTFILE\" >>" + home.file("events.txt") + "\n");
        home.write("scripts/failed.sh", "#!/bin/sh\necho failed >>" + home.file("failed.txt") + "\n");
        chmod(home.file("scripts/copy.sh").c_str(), 0755);
        chmod(home.file("scripts/failed.sh").c_str(), 0755);
        // Runs this same binary as the seeder, see RoleHook. The objects are thus built in a
        // short-lived process, and the context is never initialised in the GoogleTest process. The
        // --gtest_list_tests argument means that a process which did reach main would list the
        // tests and not start them again.
        ASSERT_EQ(
            hvtest::RunProgram("/usr/bin/env", {"HVHOME=" + home.path(), "HVTEST_REPP_SEED=" + home.path(),
                                                hvtest::SelfPath(), "--gtest_list_tests"})
                .status,
            0);
        ASSERT_TRUE(machine_->Start());
        // The tests judge a job by its log records, so nothing is submitted until the log daemon
        // is ready.
        ASSERT_TRUE(hvtest::WaitFor([&] { return hvtest::LogDaemonReady(home.path()); }, 60s));
    }

    // Gathers evidence only when something failed. GoogleTest calls this after a failed SetUp too,
    // and the machine's home still exists here because the fixture member is destroyed later.
    void TearDown() override {
        if (HasFailure() && machine_ != nullptr) {
            std::string logged;
            for (const hvtest::LoggedRecord& r : hvtest::ReadLoggedRecords(home()))
                logged += std::to_string(r.logId) + " " + r.text + "\n";
            // Two views of the plug-in traces are reported: the lines that begin with 0, 1 or 2
            // and a space, and the last 3000 characters of the whole. With 5000 characters the
            // tail starts at 2000; with 3000 or fewer it starts at 0, which keeps the unsigned
            // subtraction from wrapping.
            std::string traces = hvtest::TraceTextIn(home(), "rptplg"), mine;
            std::istringstream in(traces);
            for (std::string line; std::getline(in, line);)
                if (line.rfind("0 ", 0) == 0 || line.rfind("1 ", 0) == 0 || line.rfind("2 ", 0) == 0)
                    mine += line + "\n";
            ADD_FAILURE() << "stderr:\n"
                          << hvtest::ReadFile(home() + "/reports.err") << "log:\n"
                          << logged << "plug-in traces:\n"
                          << mine << "last:\n"
                          << traces.substr(traces.size() > 3000 ? traces.size() - 3000 : 0);
        }
    }

    std::string home() const { return machine_->home.path(); }

    /* run - submits the job from a process of the machine and waits for its end; the status
     * text of the job manager's "Job Status" line, or "" */
    std::string run(const JobSpec& spec, int32_t* jobId = nullptr) {
        // The child process cannot hand the job id back through memory, so it writes it to this
        // file.
        const std::string notes = machine_->home.file("submit.notes");
        // Several jobs may run in one test. Removing the file first means that a submitter which
        // fails early cannot leave the previous job's id to be read.
        unlink(notes.c_str());
        int pid = hvtest::StartChild([&] {
            if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Report submitter", PROC_TAG_END))
                return 90;
            hvtest::WriteFile(notes, std::to_string(submit(spec)) + "\n");
            ProcCleanup(0);
            return 0;
        });
        hvtest::WaitExit(pid, 150s);
        // Text without a number gives 0, the same value as a refused submission, and both end in
        // the early return below. The id is passed to the caller before that return, so a test can
        // assert on it.
        const int32_t id = std::atoi(hvtest::ReadFile(notes).c_str());
        if (jobId != nullptr)
            *jobId = id;
        if (id <= 0)
            return "";
        std::string status;
        // The log keeps the records of earlier jobs, so the message number alone is not enough:
        // the record's session must carry this job's id. hasSession is tested before the session
        // is used. If the time runs out, status is still empty and the caller's comparison fails.
        hvtest::WaitFor(
            [&] {
                for (const hvtest::LoggedRecord& r : hvtest::ReadLoggedRecords(home()))
                    if (r.logId == 100062 && r.hasSession &&
                        UniqueGetSessionJobId(&r.session) == uint32_t(id))
                        status = r.text;
                return !status.empty();
            },
            120s);
        return status;
    }

    /* The job history as python3's struct reads it: "length time" per record. */
    std::vector<std::string> historyWords() const {
        // Each record starts with a little-endian unsigned 32-bit length and a signed 32-bit time,
        // and the length counts those 8 bytes too: a record of 120 bytes at offset 0 puts the next
        // at 120. The loop stops when fewer than 8 bytes remain, and max(l,8) keeps it moving on a
        // smaller length. A file that does not exist reads as no records.
        hvtest::RunResult r = hvtest::RunProgram(
            "/usr/bin/python3",
            {"-c",
             "import struct,sys\n"
             "d=open(sys.argv[1],'rb').read() if __import__('os').path.exists(sys.argv[1]) else b''\n"
             "i=0\n"
             "while i+8<=len(d):\n"
             "    l,t=struct.unpack_from('<Ii',d,i)\n"
             "    print(l,t)\n"
             "    i+=max(l,8)\n",
             machine_->home.file("reports/jobhistory.bin")});
        std::vector<std::string> lines;
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // The error_code form of the iterator turns a missing directory into an empty range instead of
    // an exception, so an empty result means that nothing is there, whether or not reports/output
    // itself exists.
    std::vector<std::string> outputDirs() const {
        std::vector<std::string> dirs;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(machine_->home.file("reports/output"), error))
            dirs.push_back(entry.path().filename());
        return dirs;
    }

    std::unique_ptr<hvtest::Machine> machine_;
};

TEST_F(ReportJobs, CompletionEventCarriesTheCsvAndTheHistoryGrowsByOneRecord) {
    // The home is new and no job has run, so the history starts from nothing and the whole file
    // must be this job's record.
    const uintmax_t before = 0;
    int32_t id = 0;
    // The failure event is named as well, so that the missing failed.txt further down shows it was
    // not raised, not merely that it was not configured.
    const std::string status = run({"Templates today", {"listing"}, kDone, kFailed}, &id);
    ASSERT_GT(id, 0);
    EXPECT_NE(status.find(" Completed"), std::string::npos) << status;
    // Needed beside the check above, because a job that ends "Completed with warnings" also
    // contains " Completed".
    EXPECT_EQ(status.find("warnings"), std::string::npos) << status;
    /* python3's csv: the header row and one row per template file */
    hvtest::RunResult csv = hvtest::RunProgram(
        "/usr/bin/python3", {"-c",
                             "import csv,sys\n"
                             "rows=list(csv.reader(open(sys.argv[1],newline='')))\n"
                             "print(len(rows)); print(sorted(r[0].strip() for r in rows[1:]))\n",
                             machine_->home.file("copied.out")});
    // The copy is read without a wait: the job waits for its completion event to be processed
    // before it ends, and run() returned after that end.
    EXPECT_EQ(csv.status, 0) << csv.err;
    // Three rows are the header and the two template files. The names are sorted in the Python
    // code, so the order of the rows is not part of this check.
    EXPECT_EQ(csv.out, "3\n['listing', 'plain']\n") << hvtest::ReadFile(machine_->home.file("copied.out"));
    EXPECT_EQ(outputDirs(), std::vector<std::string>{}) << "the output directory goes after 4067";
    EXPECT_FALSE(fs::exists(machine_->home.file("failed.txt")));

    const std::vector<std::string> words = historyWords();
    // Fatal on purpose, since words[0] is used from here on.
    ASSERT_EQ(words.size(), 1u);
    const uintmax_t size = fs::file_size(machine_->home.file("reports/jobhistory.bin"));
    // The first word is the length stored in the record. It must equal the file's size, which
    // shows that one record fills the file with nothing before or after it.
    EXPECT_EQ(words[0].substr(0, words[0].find(' ')), std::to_string(size - before));
    /* field 3 of the record, read back through the scan */
    std::string seen;
    // The scan needs a context, so it runs in a child. What the callback stores in seen stays in
    // that child's memory, hence the file that carries it back.
    const int pid = hvtest::StartChild([&] {
        if (!ContextInitialize())
            return 90;
        RepPScanJobHistory(
            nullptr, 0, 0,
            [](ReppHistoricReportJobInfoO* record, void* cookie) -> int32_t {
                // The callback captures nothing, so its result goes through the cookie. Each call
                // overwrites the text; a record without a component list would show as -1 and so
                // differ from an empty one.
                auto* out = static_cast<std::string*>(cookie);
                *out = std::to_string(record->time) + " " + (record->title != nullptr ? record->title : "") +
                       " " + std::to_string(record->components != nullptr ? record->components->count : -1) +
                       " " + std::to_string(record->conditionCheck);
                return 1;
            },
            &seen);
        hvtest::WriteFile(home() + "/scan.out", seen);
        return 0;
    });
    EXPECT_EQ(hvtest::WaitExit(pid, 30s), 0);
    // The time comes from the Python reading and is compared with the one from the scan, so two
    // independent readers must agree on the record. The expected rest is one component and
    // condition check 0.
    const std::string time = words[0].substr(words[0].find(' ') + 1);
    EXPECT_EQ(hvtest::ReadFile(home() + "/scan.out"), time + " Templates today 1 0");
}

// Both cases run on one server, one after the other, and the counts are totals rather than
// increments. The first job leaves 1 history record and 4 produced files for its 2 templates. The
// second fails and must leave both totals as they were, although one of its templates exists.
// Reordering or adding cases changes the expected numbers.
TEST_F(ReportJobs, JobCases) {
    struct Case {
        const char* what;
        JobSpec spec;
        const char* status;     /* the end of the "Job Status" text */
        size_t records;         /* history records after the job */
        bool failureEvent;      /* the failure event's script ran */
        size_t producedReports; /* files below reports/produced after the job */
    };
    const Case cases[] = {
        {"no completion event", {"No event", {"listing", "plain"}, "", kFailed}, " Completed", 1, false, 4},
        {"a template that cannot be loaded",
         {"Missing", {"listing", "absent"}, kDone, kFailed},
         " Failed",
         1,
         true,
         4},
    };
    for (const Case& c : cases) {
        // Clears the trace of an earlier failure event, so the check below speaks for this case's
        // job alone.
        unlink(machine_->home.file("failed.txt").c_str());
        const std::string status = run(c.spec);
        EXPECT_GE(status.size(), strlen(c.status)) << c.what;
        // Compares the end of the text. For " Failed", 7 characters, a 30-character status is cut
        // at 23. The min keeps the position at 0 for a status shorter than the expected ending,
        // where the plain subtraction would wrap and substr would throw.
        EXPECT_EQ(status.substr(status.size() - std::min(status.size(), strlen(c.status))), c.status)
            << c.what << ": " << status;
        EXPECT_EQ(historyWords().size(), c.records) << c.what;
        EXPECT_EQ(outputDirs(), std::vector<std::string>{}) << c.what;
        // An expected failure script is given up to 20 seconds to leave its file, as the job's end
        // is not taken as proof that the script has run. Its absence is checked once, straight
        // away.
        EXPECT_TRUE(c.failureEvent
                        ? hvtest::WaitFor([&] { return fs::exists(machine_->home.file("failed.txt")); }, 20s)
                        : !fs::exists(machine_->home.file("failed.txt")))
            << c.what;
        // find prints one line per file, so the newlines counted below are the files; lock files
        // are left out.
        hvtest::RunResult found = hvtest::RunProgram(
            "/usr/bin/find", {machine_->home.file("reports/produced"), "-type", "f", "!", "-name", "*.lck"});
        EXPECT_EQ(std::count(found.out.begin(), found.out.end(), '\n'), long(c.producedReports))
            << c.what << "\n"
            << found.out;
    }
    EXPECT_FALSE(fs::exists(machine_->home.file("copied.out"))) << "no completion event was raised";
}

/* Condition checks over the N = 3 templates of the directory, each component's condition
 * passing every record: needed hits 0 (counts as 1), N and N + 1. */
TEST_F(ReportJobs, ConditionChecksWeighHitsAgainstNeededHits) {
    // The two templates from SetUp must go first, or they would be rows of the table and N would
    // not be 3. The three written next are both the components to run and the data they list, and
    // "cond*" matches each of them.
    const hvtest::TempHome& home = machine_->home;
    for (const char* name : {"listing", "plain"})
        unlink(home.file("reports/templates/" + std::string(name)).c_str());
    for (auto [name, hits] : {std::pair{"cond0", 0}, std::pair{"cond3", 3}, std::pair{"cond4", 4}})
        home.write("reports/templates/" + std::string(name),
                   "%NICENAME \"" + std::string(name) +
                       "\"\n%CLASS \"Templates\"\n%OUTPUTTYPE 2\n%FORMAT \"%name\"\n"
                       "%CONDITION \"%name = cond*\"\n%CONDITIONHITS " +
                       std::to_string(hits) + "\n");
    struct Case {
        const char* what;
        std::vector<std::string> components;
        bool allMustFail;
        const char* status;
        size_t stored;                   /* components in the job's history record */
        std::vector<std::string> output; /* the lines of the condition-met event's output; none: no event */
    };
    const std::vector<std::string> names = {"cond0", "cond3", "cond4"};
    // Every component gets 3 hits. cond0 needs 1 and cond3 needs 3, so both meet; cond4 needs 4
    // and misses. Without all-must one met component is enough, and only its rows are output:
    // cond4 with cond3 gives a single table. With all-must, cond4 in second place ends the job
    // before cond0, so 2 components are stored out of 3. When both meet, the output has two
    // tables, each with its own "Name" header.
    const Case cases[] = {
        {"0 counts as 1", {"cond0"}, false, " Completed", 1, {"Name", "cond0", "cond3", "cond4"}},
        {"N + 1 misses, N meets",
         {"cond4", "cond3"},
         false,
         " Completed",
         2,
         {"Name", "cond0", "cond3", "cond4"}},
        {"N + 1 alone misses", {"cond4"}, false, " Completed", 1, {}},
        {"all must: the first miss ends the job", {"cond3", "cond4", "cond0"}, true, " Completed", 2, {}},
        {"all must: all meet",
         {"cond0", "cond3"},
         true,
         " Completed",
         2,
         {"Name", "cond0", "cond3", "cond4", "Name", "cond0", "cond3", "cond4"}},
    };
    // The running total of history records. A condition job that completes adds one even if no
    // event is raised.
    size_t records = 0;
    for (const Case& c : cases) {
        // Without this, a case whose event brought no new file would be compared with the previous
        // case's output.
        unlink(home.file("copied.out").c_str());
        // Counted before the job because events.txt collects the lines of all cases; the check
        // afterwards is on the difference. A line counts if it starts with "/", as the absolute
        // path of an event file does.
        const size_t events = hvtest::LinesStartingWith(home.file("events.txt"), "/").size();
        JobSpec spec{c.what, c.components, kDone, kFailed, true, c.allMustFail};
        const std::string status = run(spec);
        EXPECT_EQ(status.substr(status.size() - std::min(status.size(), strlen(c.status))), c.status)
            << c.what << ": " << status;
        const std::vector<std::string> words = historyWords();
        // GoogleTest evaluates a macro argument once, so the total goes up by exactly one per
        // case.
        ASSERT_EQ(words.size(), ++records) << c.what;
        EXPECT_EQ(hvtest::LinesStartingWith(home.file("events.txt"), "/").size(),
                  events + (c.output.empty() ? 0 : 1))
            << c.what << ": the auditor raised one condition-met event, or none";
        if (!c.output.empty()) {
            hvtest::RunResult csv = hvtest::RunProgram(
                "/usr/bin/python3", {"-c",
                                     "import csv,sys\nfor r in csv.reader(open(sys.argv[1],newline='')):\n   "
                                     " print(r[0].strip())\n",
                                     home.file("copied.out")});
            std::vector<std::string> lines;
            std::istringstream in(csv.out);
            for (std::string line; std::getline(in, line);)
                if (!line.empty())
                    lines.push_back(line);
            EXPECT_EQ(lines, c.output) << c.what;
        }
        EXPECT_EQ(outputDirs(), std::vector<std::string>{}) << c.what;
        /* the record lists every component stored, met or not */
        std::string seen;
        const int pid = hvtest::StartChild([&] {
            if (!ContextInitialize())
                return 90;
            // The history still holds the earlier cases' records, so this job's title is passed
            // where the first test passes nullptr.
            RepPScanJobHistory(
                c.what, 0, 0,
                [](ReppHistoricReportJobInfoO* record, void* cookie) -> int32_t {
                    *static_cast<std::string*>(cookie) =
                        std::to_string(record->components != nullptr ? record->components->count : -1) + " " +
                        std::to_string(record->conditionCheck);
                    return 1;
                },
                &seen);
            hvtest::WriteFile(home.file("scan.out"), seen);
            return 0;
        });
        EXPECT_EQ(hvtest::WaitExit(pid, 30s), 0);
        EXPECT_EQ(hvtest::ReadFile(home.file("scan.out")), std::to_string(c.stored) + " 1") << c.what;
    }
    // Checked once after the loop, as no case removes the file: a condition that is not met is an
    // outcome of the job, not a failure.
    EXPECT_FALSE(fs::exists(home.file("failed.txt")));
}

/* An abort from the job manager's side while the component's table is still being fetched: the
 * provider lists a few thousand templates, and the abort goes to the job's plug-in process as
 * soon as its trace shows the component started. */
TEST_F(ReportJobs, AbortDuringProductionEndsTheJobWithoutHistory) {
    const hvtest::TempHome& home = machine_->home;
    // These are only rows for the "listing" component to fetch; none of them is run as a report.
    // Their number is what stretches the production long enough for the abort to arrive in the
    // middle.
    for (int i = 0; i < 3000; i++)
        home.write("reports/templates/many" + std::to_string(i), "%CLASS \"Templates\"\n%OUTPUTTYPE 0\n");
    const std::string notes = home.file("submit.notes");
    // Not done through run(), which would block until the job had ended, while the abort has to be
    // sent before that.
    int submitter = hvtest::StartChild([&] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Report submitter", PROC_TAG_END))
            return 90;
        hvtest::WriteFile(notes, std::to_string(submit({"Aborted one", {"listing"}, kDone, kFailed})) + "\n");
        ProcCleanup(0);
        return 0;
    });
    /* the plug-in process of the job: the trace file that names its component */
    int32_t plugin = 0;
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            std::error_code error;
            for (const auto& entry : fs::recursive_directory_iterator(home.path(), error)) {
                const std::string name = entry.path().filename();
                // The trace file's name carries the process id after the 6 characters of "rptplg",
                // so "rptplg1234" gives 1234. The text inside must match as well, because the
                // plug-in also serves the template table and a trace without a component start may
                // belong to another process.
                if (name.rfind("rptplg", 0) == 0 && entry.is_regular_file() &&
                    hvtest::ReadFile(entry.path()).find("Time to run component") != std::string::npos)
                    plugin = std::atoi(name.c_str() + 6);
            }
            return plugin > 0;
        },
        120s))
        << hvtest::TraceTextIn(home.path(), "rptplg").size();
    // Sent from a process of its own that joins the machine first, as the submitter does. The
    // plug-in's process id and the local machine name make up the address, and the message has no
    // body.
    int aborter = hvtest::StartChild([plugin] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Aborter", PROC_TAG_END))
            return 90;
        MsgAddressO* address = nullptr;
        MsgCreateAddress(&address, SysLocalMachineName(), plugin);
        MsgSendObject(address, JMGR_ABORT_JOB_MSG, nullptr);
        ObjRelease(&address);
        ProcCleanup(0);
        return 0;
    });
    EXPECT_EQ(hvtest::WaitExit(aborter, 60s), 0);
    EXPECT_EQ(hvtest::WaitExit(submitter, 150s), 0);
    const int32_t id = std::atoi(hvtest::ReadFile(notes).c_str());
    ASSERT_GT(id, 0);
    std::string status;
    // The same search as in run(), repeated here because the job was submitted outside it. It is
    // fatal, since the checks that follow make sense only once the job has ended.
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            for (const hvtest::LoggedRecord& r : hvtest::ReadLoggedRecords(home.path()))
                if (r.logId == 100062 && r.hasSession && UniqueGetSessionJobId(&r.session) == uint32_t(id))
                    status = r.text;
            return !status.empty();
        },
        120s));
    EXPECT_NE(status.find(" Aborted"), std::string::npos) << status;
    // Unlike the completed jobs above, an aborted one leaves no history record, yet its output
    // directory must be gone all the same.
    EXPECT_EQ(historyWords().size(), 0u);
    EXPECT_EQ(outputDirs(), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(home.file("failed.txt"))) << "an aborted job raises no failure event";
    EXPECT_FALSE(fs::exists(home.file("copied.out")));
}

/* The auditor dies while a notification of the completion event still runs: the job's wait for
 * the event's processing fails, so the job ends with warnings instead of waiting for ever. */
TEST_F(ReportJobs, AnAuditorThatDiesDuringTheEventLeavesTheJobWithWarnings) {
    const hvtest::TempHome& home = machine_->home;
    /* the script holds the event until the test lets it go (a minute at most) */
    home.write("scripts/copy.sh", "#!/bin/sh\ni=0\nwhile [ ! -e " + home.file("go") +
                                      " ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n");
    const std::string notes = home.file("submit.notes");
    // Submitted in the background for the same reason as in the abort test: the test has to act
    // while the job is still at its event.
    int submitter = hvtest::StartChild([&] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Report submitter", PROC_TAG_END))
            return 90;
        hvtest::WriteFile(notes,
                          std::to_string(submit({"Orphaned event", {"listing"}, kDone, kFailed})) + "\n");
        ProcCleanup(0);
        return 0;
    });
    // This record shows that the event has been raised, and the script now holds its processing
    // open. No job id is compared, as this test submits a single job.
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            for (const hvtest::LoggedRecord& r : hvtest::ReadLoggedRecords(home.path()))
                if (r.logId == 100060 && r.text.find("Raised completion event") != std::string::npos)
                    return true;
            return false;
        },
        120s));
    const std::vector<int> auditors = hvtest::DescendantPids(hvtest::BuiltProgram("hvavp"));
    // Exactly one auditor must be found, since the next line kills the first entry and the outcome
    // depends on it being the one that handles the event.
    ASSERT_EQ(auditors.size(), 1u);
    // The kill must come before the "go" file is written. In the other order the script could
    // finish, the event be processed normally and the job end without warnings.
    kill(auditors[0], SIGKILL);
    // Lets the waiting script end now instead of running out its 600 rounds of 0.1 seconds.
    hvtest::WriteFile(home.file("go"), "");
    EXPECT_EQ(hvtest::WaitExit(submitter, 150s), 0);
    const int32_t id = std::atoi(hvtest::ReadFile(notes).c_str());
    std::string status;
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            for (const hvtest::LoggedRecord& r : hvtest::ReadLoggedRecords(home.path()))
                if (r.logId == 100062 && r.hasSession && UniqueGetSessionJobId(&r.session) == uint32_t(id))
                    status = r.text;
            return !status.empty();
        },
        120s));
    EXPECT_NE(status.find(" Completed with warnings"), std::string::npos) << status;
    EXPECT_EQ(outputDirs(), std::vector<std::string>{});
    // A lost event does not undo the record: the job counts as completed, in contrast to the
    // aborted and failed jobs, which add none.
    EXPECT_EQ(historyWords().size(), 1u) << "the record was written before the event";
}

} // namespace
