// Canned report jobs against the real scheduler: a process of the server plays the canned
// reports installer, gives the "Reports Producer" the MAKE_CANNED_JOBS task and submits the
// records it gets back. Two canned reports make two new jobs; a second run gives the same jobs
// back, their schedules kept, while an ordinary job of a canned report's title is left alone;
// an empty list succeeds with no records; without a scheduler the task fails after its wait.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "hv/scoped.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "jobs/jobrecord.h"
#include "jobs/jobstanza.h"
#include "logread.h"
#include "messages/msgtypes.h"
#include "reppcanned.h"
#include "reports/reputil.h"
#include "scheduler/schedreq.h"
#include "scheduler/schedsubmit.h"
#include "servicetask.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The trailing slash matters: file names are appended straight to it, as in kTree + "reports.cfg".
const std::string kTree = std::string(HV_SOURCE_DIR) + "/config/reports/";

char* dup(const char* text) {
    return StrDuplicateIntoPool(text, MemGetDefaultPoolId());
}

// Finds the report extension among the record's extensions; found stays null when the search sets
// nothing. Callers release what they get, so each call is paired with an ObjRelease.
ReportJobExtensionO* extensionOf(JobRecordO* record) {
    void* found = nullptr;
    ListGetExtensionItem(&found, record->extensions, REPORT_JOB_EXTENSION_MAGIC);
    return static_cast<ReportJobExtensionO*>(found);
}

/* submit - a job record to the schedule manager; its id, or 0 */
int32_t submit(JobRecordO* record) {
    SchedJobSubmissionExtO* submission = nullptr;
    ObjCreate(&submission, SchedJobSubmissionExtO, SCHED_JOB_SUBMISSION_EXT_MAGIC,
              SCHED_JOB_SUBMISSION_EXT_FORMAT, MemGetDefaultPoolId());
    // The submission holds the record in a field and is released below. The extra reference is for
    // that field, so the caller's own one still counts afterwards: the test goes on to release its
    // record, or the list that holds it.
    ObjIncRefCount(record);
    submission->jobRecord = record;
    MsgAddressO* scheduler = nullptr;
    MsgCreateAddress(&scheduler, SysLocalMachineName(), 5);
    MsgSendObject(scheduler, SCHED_SUBMIT_JOB_MSG, submission);
    ObjRelease(&submission);
    ObjRelease(&scheduler);
    // A null message means that no reply came within two minutes; it ends in id 0, just as a
    // refused job does.
    MsgMessageO* m = hvtest::AwaitMessage(SCHED_SUBMIT_JOB_REPLY_MSG, 120s);
    auto* reply = m != nullptr ? static_cast<SchedSubmitJobReplyO*>(m->body) : nullptr;
    // The type is checked before success and jobId are read, so a body of another type counts as
    // failure. The id is copied out here because the reply is the body of m, which the next line
    // releases.
    const int32_t id = ObjCheckType(reply, SCHED_SUBMIT_JOB_REPLY_MAGIC) && reply->success ? reply->jobId : 0;
    ObjRelease(&m);
    return id;
}

// Builds one installer entry. Header and footer are fixed to "Default", which is why the expected
// lines below read header:Default; the number of templates comes back as the number of components
// of the job.
ReppCannedReportO* canned(const char* name, int32_t condition, const std::vector<const char*>& templates) {
    ReppCannedReportO* c = nullptr;
    ObjCreate(&c, ReppCannedReportO, REPP_CANNED_REPORT_MAGIC, REPP_CANNED_REPORT_FORMAT,
              MemGetDefaultPoolId());
    c->name = dup(name);
    c->conditionCheck = condition;
    c->header = dup("Default");
    c->footer = dup("Default");
    c->templates = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    for (const char* t : templates) {
        ObjStringO* s = ObjStringNew(t);
        // The list is given the address of the pointer, and s is not released here after the push.
        ListPushLastItem(c->templates, &s);
    }
    return c;
}

/* makeCanned - the task with the canned reports; the result (a reference) or null */
ReppMakeCannedJobsResultsO* makeCanned(ListO* list, std::chrono::seconds wait = 90s) {
    // The list travels as the argument of the started service. If the service cannot be started
    // there is nothing to wait for, and the caller gets null at once.
    MsgAddressO* plugin = hvtest::StartService(SysLocalMachineName(), "Reports Producer", 24, list);
    if (plugin == nullptr)
        return nullptr;
    ObjRelease(&plugin);
    MsgMessageO* m = hvtest::AwaitMessage(REPP_MAKE_CANNED_JOBS_RESULTS_MSG, wait);
    auto* result = m != nullptr ? static_cast<ReppMakeCannedJobsResultsO*>(m->body) : nullptr;
    // A body of another type is treated like no answer, so describe reports "no result" and never
    // reads foreign fields.
    if (!ObjCheckType(result, REPP_MAKE_CANNED_JOBS_RESULTS_MAGIC))
        result = nullptr;
    // The result is the body of the message, so it needs a reference of its own before the message
    // is released; otherwise the caller could be left with a freed object.
    if (result != nullptr)
        ObjIncRefCount(result);
    ObjRelease(&m);
    return result;
}

/* describe - "title id:N canned:C hour:H components:K header:X" of each record */
std::string describe(ReppMakeCannedJobsResultsO* result) {
    if (result == nullptr)
        return "no result";
    // One record comes out as " | Media usage type:3 canned:1 components:2 header:Default
    // year:2099". The tests compare this text literally, so a change of wording or order here has
    // to be made in their expectations as well.
    std::string out = "success " + std::to_string(result->success);
    // A result without a job list gives just the success part, with no record after it.
    for (ListNodeO* n = result->jobs != nullptr ? result->jobs->first : nullptr; n != nullptr; n = n->next) {
        auto* record = static_cast<JobRecordO*>(n->item);
        ReportJobExtensionO* e = extensionOf(record);
        auto* args = e != nullptr ? static_cast<ScheduleArgsO*>(e->scheduleArgs) : nullptr;
        // Here -1 marks something absent: the extension, its component list or its schedule. An
        // empty component list gives 0 instead, so the two can be told apart.
        out += std::string(" | ") + hv::orNull(record->title) + " type:" + std::to_string(record->type) +
               " canned:" + std::to_string(e != nullptr ? e->canned : -1) + " components:" +
               std::to_string(e != nullptr && e->components != nullptr
                                  ? static_cast<ListO*>(e->components)->count
                                  : -1) +
               " header:" + hv::orNull(e != nullptr ? e->headerName : nullptr) +
               " year:" + std::to_string(args != nullptr ? args->year : -1);
        ObjRelease(&e);
    }
    return out;
}

// Sets up a whole server in a temporary home for each test. The test process itself only starts
// children and reads files; the messages are sent from the process that installer starts.
class CannedJobs : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::MachineOptions options;
        options.configureExtra = "[Details]\nServer=TRUE\n";
        /* the real schedule manager, or in its place one that answers nothing */
        options.programs =
            hvtest::LogDaemonPrograms() +
            hvtest::ProgramStanza("Schedule Manager", scheduler_ ? hvtest::BuiltProgram("hvsched")
                                                                 : std::string("bin/silent.sh")) +
            hvtest::ProgramStanza("Job Manager", hvtest::BuiltProgram("hvjobmgr")) +
            hvtest::ProgramStanza("Media Manager", hvtest::BuiltProgram("hvmedmgr")) +
            hvtest::ProgramStanza("Reports Producer", "bin/reports.sh");
        options.procmgr = hvtest::LogDaemonStartOfDay(1) +
                          hvtest::StartOfDayStanza("Media Manager", 3, true) +
                          hvtest::StartOfDayStanza("Schedule Manager", 4, scheduler_);
        // The machine owns the home directory, so it has to exist before the files below can be
        // written. Start comes last, when the scripts and configuration that the server's programs
        // read are in place.
        machine_ = std::make_unique<hvtest::Machine>(options);
        const hvtest::TempHome& home = machine_->home;
        // Supplies the bin/silent.sh named in the program stanza above. Its role name "silent" is
        // what RoleHook looks for when the script starts.
        if (!scheduler_)
            hvtest::RoleScript(home, "silent", "silent");
        hvtest::PrepareLogDaemonHome(home.path());
        // The wrapper hands its arguments on unchanged and appends the plug-in's error output to
        // reports.err, which TearDown searches. With exec the plug-in takes over the script's
        // process, so no shell is left between it and its parent.
        home.write("bin/reports.sh", "#!/bin/sh\nexec " + hvtest::BuiltProgram("hvplgreport") +
                                         " \"$@\" 2>>" + home.file("reports.err") + "\n");
        chmod(home.file("bin/reports.sh").c_str(), 0755);
        home.write("config/hookplugs.cfg", "[testhost]\nPlugins=Reports Producer\nAccount=ADMIN\n");
        chmod(home.file("config/hookplugs.cfg").c_str(), 0600);
        home.write("config/timeserver.cfg", "[Time Synch]\nAm Time Server=true\n");
        // The present content is read back and written out first, so the new section is added to
        // the settings already there and does not replace them.
        home.write("config/configure.cfg", hvtest::ReadFile(home.file("config/configure.cfg")) +
                                               "\n[Directories]\nReports=" + home.file("reports") + "\n");
        home.write("config/reports.cfg", hvtest::ReadFile(kTree + "reports.cfg"));
        // Copies the source tree's report files under reports/ with their relative paths kept:
        // kTree + "templates/x" becomes reports/templates/x. The file reports.cfg is skipped
        // because it went to config/ above.
        for (const auto& entry : fs::recursive_directory_iterator(kTree))
            if (entry.is_regular_file() && entry.path().filename() != "reports.cfg")
                home.write("reports/" + fs::relative(entry.path(), kTree).string(),
                           hvtest::ReadFile(entry.path().string()));
        // These are the two templates that twoCanned names. They are written after the copy, so
        // they win over files of the same name from the tree.
        home.write("reports/templates/media",
                   "%NICENAME \"Media usage\"\n%CLASS \"Templates\"\n%OUTPUTTYPE 0\n");
        home.write("reports/templates/drives", "%NICENAME \"Drives\"\n%CLASS \"Templates\"\n%OUTPUTTYPE 0\n");
        ASSERT_TRUE(machine_->Start());
        ASSERT_TRUE(hvtest::WaitFor([&] { return hvtest::LogDaemonReady(home.path()); }, 60s));
    }
    void TearDown() override {
        // GoogleTest calls TearDown even when SetUp has failed, so the machine may not have been
        // made.
        if (machine_ == nullptr)
            return;
        // The server is stopped first, so that what the plug-in writes while it ends is in
        // reports.err before the file is read.
        machine_->Shutdown();
        const std::string errors = hvtest::ReadFile(machine_->home.file("reports.err"));
        // The plug-in runs in another process, so a sanitizer report there would not fail this
        // test by itself. These two texts are how such reports show up in its error output.
        EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
    }
    /* installer - the body run as a process of the machine; its notes, a line each */
    std::vector<std::string> installer(const std::function<std::string()>& body,
                                       std::chrono::seconds wait = 200s) {
        const std::string notes = machine_->home.file("installer.notes");
        // The body runs in a child process, and what it stores in variables does not reach the
        // test. Its text therefore comes back through the notes file, and the exit code tells
        // whether it got that far: 90 means that the process could not register.
        const int pid = hvtest::StartChild([&] {
            if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Canned reports installer", PROC_TAG_END))
                return 90;
            hvtest::WriteFile(notes, body());
            ProcCleanup(0);
            return 0;
        });
        // A fatal assertion cannot be used in a function that returns a value. After a failure the
        // notes are still read, and the caller's check of the line count stops the test.
        EXPECT_EQ(hvtest::WaitExit(pid, wait), 0);
        std::vector<std::string> lines;
        const std::string text = hvtest::ReadFile(notes);
        size_t at = 0;
        // Only text that ends in a newline becomes a line; a last piece without one is dropped.
        // Each note has to end in "\n" for that reason.
        for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(text.substr(at, end - at));
        return lines;
    }
    std::string traces() const { return hvtest::TraceTextIn(machine_->home.path(), "rptplg"); }

    // Remains null until SetUp has built the machine.
    std::unique_ptr<hvtest::Machine> machine_;
    bool scheduler_ = true; /* the real schedule manager, else one that never answers */
};

/* A server whose schedule manager takes its place but answers nothing, as a stopped one. */
class CannedJobsWithoutScheduler : public CannedJobs {
protected:
    // SetUp reads scheduler_ to choose the program, so it has to be set before then. GoogleTest
    // calls SetUp after the constructor, which makes this the right place.
    CannedJobsWithoutScheduler() { scheduler_ = false; }
};

/* silentScheduler - the schedule manager's process that reads its messages and answers none */
int silentScheduler(const std::string& id) {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_ID_TEXT, id.c_str(), PROC_TAG_TITLE, "Silent scheduler",
                            PROC_TAG_END))
        return 10;
    // The time limit lets the process end by itself even if nobody stops it.
    const auto end = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < end) {
        // Each round makes a new timeout and releases it, so the loop wakes up regularly and can
        // test its end time even when no message comes.
        TimeTimeoutO* pause = nullptr;
        TimeCreateAndSetTimeout(&pause, 0, 200);
        MsgWaitPollWithTimeout(pause);
        ObjRelease(&pause);
    }
    ProcCleanup(0);
    return 0;
}

// Lets the test program double as the silent scheduler. The constructor of the global object runs
// before main, so a process started in that role never reaches the tests; _exit ends it without
// running exit handlers or static destructors. In any other process the hook does nothing.
struct RoleHook {
    RoleHook() {
        hvtest::Role role = hvtest::PlayedRole();
        if (role.name == "silent")
            _exit(silentScheduler(role.id));
    }
};
RoleHook gRoleHook;

ListO* twoCanned() {
    ListO* list = ListNewFromPool(REPP_CANNED_REPORT_MAGIC, MemGetDefaultPoolId());
    // The elements of a braced list are evaluated from left to right, so "Media usage" always
    // comes first; the checks on the result text and the job ids depend on that order. The
    // condition values 0 and 1 are what makes the jobs differ in type, 3 and 4 in the expected
    // text.
    for (ReppCannedReportO* c :
         {canned("Media usage", 0, {"media", "drives"}), canned("Drive check", 1, {"drives"})})
        ListPushLastItem(list, &c);
    return list;
}

TEST_F(CannedJobs, CannedReportsBecomeJobsAndASecondRunUpdatesThemAndLeavesOtherJobsAlone) {
    // The body leaves eight lines when all goes well: the ordinary job, the first result, two
    // submitted ids, the second result, its two ids and the empty run. The checks below pick them
    // by index.
    const std::vector<std::string> lines = installer([] {
        std::string notes;
        /* an ordinary report job of a canned report's title */
        JobRecordO* ordinary = nullptr;
        RepMakeNewJobRecord(&ordinary, SysLocalMachineName(), 0);
        ordinary->title = dup("Media usage");
        ordinary->description->title = dup("Media usage");
        // Submitted before the first run, so that the plug-in already meets a job of the same
        // title when it looks for "Media usage".
        const int32_t ordinaryId = submit(ordinary);
        ObjRelease(&ordinary);
        notes += "ordinary " + std::to_string(ordinaryId) + "\n";

        // The same list serves both runs, so it is released only after the second.
        ListO* list = twoCanned();
        ReppMakeCannedJobsResultsO* first = makeCanned(list);
        notes += "first " + describe(first) + "\n";
        std::vector<int32_t> ids;
        for (ListNodeO* n = first != nullptr && first->jobs != nullptr ? first->jobs->first : nullptr;
             n != nullptr; n = n->next) {
            auto* record = static_cast<JobRecordO*>(n->item);
            /* the schedule the operator gives the job afterwards */
            ReportJobExtensionO* e = extensionOf(record);
            // A year that a new job does not get, as a check below confirms. If it turns up in the
            // second result, the schedule was taken from the submitted job and not made anew.
            static_cast<ScheduleArgsO*>(e->scheduleArgs)->year = 2099;
            ObjRelease(&e);
            // The ids keep the order of the result, media job first, which lets the checks pair
            // them with the ids of the second run.
            ids.push_back(submit(record));
        }
        ObjRelease(&first);
        for (int32_t id : ids)
            notes += "submitted " + std::to_string(id) + "\n";

        ReppMakeCannedJobsResultsO* second = makeCanned(list);
        notes += "second " + describe(second) + "\n";
        for (ListNodeO* n = second != nullptr && second->jobs != nullptr ? second->jobs->first : nullptr;
             n != nullptr; n = n->next)
            notes += "second id " + std::to_string(static_cast<JobRecordO*>(n->item)->jobId) + "\n";
        ObjRelease(&second);
        ObjRelease(&list);

        // The count tells an empty job list, 0, from a missing result or list, -1.
        ListO* empty = ListNewFromPool(REPP_CANNED_REPORT_MAGIC, MemGetDefaultPoolId());
        ReppMakeCannedJobsResultsO* none = makeCanned(empty);
        notes += "empty " + describe(none) + " jobs " +
                 std::to_string(none != nullptr && none->jobs != nullptr ? none->jobs->count : -1) + "\n";
        ObjRelease(&none);
        ObjRelease(&empty);
        return notes;
    });
    // Fatal, because the lines are indexed from here on. The plug-in's traces are printed to show
    // how far it got.
    ASSERT_EQ(lines.size(), 8u) << traces();
    ASSERT_EQ(lines[0].rfind("ordinary ", 0), 0u);
    // Cuts off the nine characters of "ordinary ", leaving the id as text; further down,
    // "submitted " takes ten.
    const std::string ordinary = lines[0].substr(9);
    EXPECT_NE(ordinary, "0");
    /* two new records: the first run makes both, with the schedule a new job gets */
    EXPECT_EQ(
        lines[1].rfind("first success 1 | Media usage type:3 canned:1 components:2 header:Default year:", 0),
        0u)
        << lines[1];
    EXPECT_NE(lines[1].find(" | Drive check type:4 canned:1 components:1 header:Default year:"),
              std::string::npos)
        << lines[1];
    // The first result is compared only up to "year:", as the year of a new schedule is not fixed
    // here. It must merely differ from the year set afterwards.
    EXPECT_EQ(lines[1].find("year:2099"), std::string::npos);
    ASSERT_EQ(lines[2].rfind("submitted ", 0), 0u);
    const std::string mediaId = lines[2].substr(10), driveId = lines[3].substr(10);
    // An id of 0 is what submit returns on failure, and two failures would otherwise pass for
    // equal ids.
    EXPECT_NE(mediaId, "0");
    EXPECT_NE(driveId, "0");
    /* the same two jobs again, each with the schedule it was given; the ordinary job is not one */
    EXPECT_EQ(lines[4], "second success 1 | Media usage type:3 canned:1 components:2 header:Default year:2099"
                        " | Drive check type:4 canned:1 components:1 header:Default year:2099");
    // Equal ids show that the second run returned the stored jobs and made no new ones under the
    // same titles.
    EXPECT_EQ(lines[5], "second id " + mediaId);
    EXPECT_EQ(lines[6], "second id " + driveId);
    EXPECT_NE(lines[5], "second id " + ordinary);
    EXPECT_EQ(lines[7], "empty success 1 jobs 0");
}

TEST_F(CannedJobsWithoutScheduler, TheTaskFailsAfterItsWait) {
    const std::vector<std::string> lines = installer([] {
        ListO* list = twoCanned();
        // Waits longer than the usual 90 seconds, so that the plug-in's own failure has time to
        // arrive. That gives "success 0", whereas a wait that ran out here would give "no result".
        ReppMakeCannedJobsResultsO* result = makeCanned(list, 120s);
        std::string notes =
            "result " + describe(result) + " jobs " +
            std::to_string(result != nullptr && result->jobs != nullptr ? result->jobs->count : -1) + "\n";
        ObjRelease(&result);
        ObjRelease(&list);
        return notes;
    });
    ASSERT_EQ(lines.size(), 1u) << traces();
    EXPECT_EQ(lines[0], "result success 0 jobs -1") << traces();
    // The trace shows that the task failed on the question to the scheduler and not for some other
    // reason.
    EXPECT_NE(traces().find("Cannot find out if named job exists from scheduler"), std::string::npos);
}

} // namespace
