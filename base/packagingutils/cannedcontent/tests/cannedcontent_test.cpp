// The canned content installers on a real server (auditor, log daemon, command-line proxy,
// scheduler, the system-exec plug-in that runs application.cfg's scripts): the default sets
// stored at the first start and the entry gone, the tool run by hand with its banner and one
// line per set, and a session refused to a stranger counted as done.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/clisession.h"
#include "core/context.h"
#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/msgsend.h"
#include "core/procbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "auditor/audnottree.h"
#include "messages/msgtypes.h"
#include "notify.h"
#include "privseed.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "database/indexwrappers.h"
#include "database/indx.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "jobs/jobrecord.h"
#include "jobs/jobstanza.h"
#include "logread.h"
#include "scheduler/scheddb.h"

namespace {

// Each test builds a server home with make, starts the server, and lets a tool run either from
// application.cfg or by hand through runTool. Results are then read from the tool's output, the
// configuration and source files, the log and the stored tables. storedSets and storedJobs open
// the database themselves, so tests call Shutdown first, while globalProfile talks to a running
// server and must come before it. Entries with unix=not-run and no Script=TRUE leave the running
// of the tool to the test.
constexpr const char* kSetFields = "Id;index,Name;index;unique;case sensitive,Object,Extension";

class Canned : public ::testing::Test {
protected:
    // Prepares the home without starting it, so a test can add source files between make and
    // Start. That order matters where the server runs the tool itself, since the source has to be
    // there by then.
    void make(const std::string& application) {
        hvtest::MachineOptions options;
        options.configureExtra = "[Details]\nServer=TRUE\n";
        options.programs = hvtest::LogDaemonPrograms() +
                           hvtest::ProgramStanza("Cli Proxy", hvtest::BuiltProgram("cmdrelay")) +
                           hvtest::ProgramStanza("Schedule Manager", hvtest::BuiltProgram("hvsched")) +
                           hvtest::ProgramStanza("SysExec Plugin", hvtest::BuiltProgram("hvsysexec")) +
                           hvtest::ProgramStanza("Reports Producer", hvtest::BuiltProgram("hvplgreport"));
        options.procmgr =
            hvtest::LogDaemonStartOfDay(1) + hvtest::StartOfDayStanza("Schedule Manager", 3, true);
        machine_ = std::make_unique<hvtest::Machine>(options);
        hvtest::PrepareLogDaemonHome(machine_->home.path());
        mkdir(machine_->home.file("db").c_str(), 0700);
        mkdir(machine_->home.file("scripts").c_str(), 0755);
        // The links carry the names used in the unix= lines of application.cfg and point to the
        // built programs.
        for (const char* tool : {"hvadddefaultsets", "hvaddcannednotifications", "hvaddcannedreports"})
            symlink(hvtest::BuiltProgram(tool).c_str(),
                    machine_->home.file(std::string("scripts/") + tool).c_str());
        // An empty argument writes no application.cfg, which leaves the last test free to supply
        // the one from the defaults.
        if (!application.empty())
            machine_->home.write("config/application.cfg", application);
        reportsHome();
    }
    /* reportsHome - what the reports plug-in needs to make report jobs: its configuration,
     * the report tree's headers and footers, and two templates */
    void reportsHome() {
        const hvtest::TempHome& home = machine_->home;
        const std::string tree = std::string(HV_SOURCE_DIR) + "/config/reports/";
        home.write("config/hookplugs.cfg", "[testhost]\nPlugins=Reports Producer\nAccount=ADMIN\n");
        chmod(home.file("config/hookplugs.cfg").c_str(), 0600);
        // The existing configure.cfg is read back and written again with a [Directories] section
        // added, so the settings already made for the machine are kept.
        home.write("config/configure.cfg", hvtest::ReadFile(home.file("config/configure.cfg")) +
                                               "\n[Directories]\nReports=" + home.file("reports") + "\n");
        home.write("config/reports.cfg", hvtest::ReadFile(tree + "reports.cfg"));
        // reports.cfg has gone to config/ already and is left out here. Other files keep their
        // place below the tree: a/b in the source becomes reports/a/b in the home.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(tree))
            if (entry.is_regular_file() && entry.path().filename() != "reports.cfg")
                home.write("reports/" + std::filesystem::relative(entry.path(), tree).string(),
                           hvtest::ReadFile(entry.path().string()));
        // The two file names, media and drives, are what the components= lines of kCannedReports
        // refer to. Renaming one here would leave a canned report naming a template that is not
        // there.
        home.write("reports/templates/media",
                   "%NICENAME \"Media usage\"\n%CLASS \"Templates\"\n%OUTPUTTYPE 0\n");
        home.write("reports/templates/drives", "%NICENAME \"Drives\"\n%CLASS \"Templates\"\n%OUTPUTTYPE 0\n");
    }
    std::string application() const {
        return hvtest::ReadFile(machine_->home.file("config/application.cfg"));
    }
    // A tool run too early would find no scheduler to open a session with, so the trace is polled
    // for the line written just before the message loop, for up to 60 seconds.
    bool schedulerUp() const {
        return hvtest::WaitFor(
            [&] {
                return hvtest::TraceTextIn(machine_->home.path(), "hvsched")
                           .find("Installed handlers - entering message loop") != std::string::npos;
            },
            std::chrono::seconds(60));
    }
    /* runTool - the tool run by hand on the server, with the environment given */
    hvtest::RunResult runTool(const char* tool, std::map<std::string, std::string> env = {}) {
        // The map is a copy, so adding HVHOME does not touch the caller's. An HVHOME passed in
        // would be replaced by this machine's home, while account and password entries go through
        // unchanged.
        env["HVHOME"] = machine_->home.path();
        // No arguments are given, so the tool sees no instance number and prints its banner and
        // progress lines.
        return hvtest::RunProgram(hvtest::BuiltProgram(tool), {}, env);
    }
    std::unique_ptr<hvtest::Machine> machine_;
};

/* The sets of a set table, read back from the stopped server's database: "name" and the set. */
std::vector<std::pair<std::string, void*>> storedSets(const char* table) {
    std::vector<std::pair<std::string, void*>> out;
    IndxDatabaseO* db = nullptr;
    IndxTableO* t = nullptr;
    // A failure to open the database or table returns an empty vector, which the tests notice as a
    // wrong size. The table is opened with the record kind and field list of set records.
    if (ContextInitialize() != 1 || !IndxOpenDatabase(&db, "ScheduleDatabase", nullptr) ||
        !IndxOpenTableInternal(&t, db, table, table, JOB_GUI_SET_RECORD_MAGIC, JOB_GUI_SET_RECORD_FORMAT,
                               kSetFields, 0, INDX_VERSION_ANY)) {
        // The database may be open although the table failed, so it is closed on this path too.
        if (db != nullptr)
            IndxCloseDatabase(&db);
        return out;
    }
    // The walk goes by Id. The schedule checks rely on this giving the sets in the order they were
    // saved, weekdays before Saturdays.
    IndxWalkTable(
        t, "Id",
        [](void* object, void* cookie) -> int32_t {
            auto* set = static_cast<JobGuiSetRecordO*>(object);
            void* data = set->object;
            // The set has to outlive the record and the table it was read from, so a reference is
            // taken here and the tests release it when they have finished.
            ObjIncRefCount(data);
            static_cast<std::vector<std::pair<std::string, void*>>*>(cookie)->emplace_back(set->name, data);
            return 1;
        },
        &out);
    IndxReleaseTable(&t);
    IndxCloseDatabase(&db);
    return out;
}

// Gives one character per day with Sunday first, so a mismatch prints readably. Days 1 to 5 set
// gives 0111110, and day 6 alone gives 0000001.
std::string days(const ScheduleArgsO* s) {
    std::string d;
    for (int i = 0; i < 7; i++)
        d += s->days[i] ? '1' : '0';
    return d;
}

TEST_F(Canned, TheFirstStartStoresTheFourDefaultSetsAndDropsTheEntry) {
    make("[AddDefaultSets]\nScript=TRUE\nunix=hvadddefaultsets\n");
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    ASSERT_TRUE(schedulerUp());
    // Removing the entry comes after the tool has tried its sets, so its absence marks the end of
    // the work. It does not prove success, because a refused session removes it too; the table
    // checks below do that.
    ASSERT_TRUE(hvtest::WaitFor([&] { return application().find("AddDefaultSets") == std::string::npos; },
                                std::chrono::seconds(60)))
        << hvtest::TraceTextIn(machine_->home.path(), "hvadddefaultsets");
    // The server must be stopped before storedSets opens the same database from the test process.
    ASSERT_TRUE(machine_->Shutdown());

    auto targets = storedSets("BackupTargetSets");
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].first, "Default Backup Target Options");
    // The stored object is untyped, so its kind is asserted before the cast; the field reads that
    // follow would be meaningless on another kind.
    ASSERT_TRUE(ObjCheckType(targets[0].second, BACKUP_TARGET_MAGIC));
    auto* target = static_cast<BackupTargetO*>(targets[0].second);
    EXPECT_TRUE(target->anyDevice);
    EXPECT_EQ(target->mediaChoice, 1);
    EXPECT_TRUE(target->autoLabel);
    EXPECT_EQ(target->reuse, 11);

    auto options = storedSets("BackupAdOptsSets");
    ASSERT_EQ(options.size(), 1u);
    EXPECT_EQ(options[0].first, "Default Advanced Backup Options");
    ASSERT_TRUE(ObjCheckType(options[0].second, ADVOPTIONS_MAGIC));
    // The tool sets just dupAsLongAsBackup, so kind is expected to come back as the zero it was
    // created with.
    EXPECT_EQ(static_cast<AdvOptionsO*>(options[0].second)->kind, 0);
    EXPECT_TRUE(static_cast<AdvOptionsO*>(options[0].second)->dupAsLongAsBackup);

    auto schedules = storedSets("ScheduleSets");
    ASSERT_EQ(schedules.size(), 2u);
    const char* names[] = {"Weekdays 11pm", "Saturdays 11pm"};
    const char* wanted[] = {"0111110", "0000001"};
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(schedules[i].first, names[i]);
        ASSERT_TRUE(ObjCheckType(schedules[i].second, SCHEDULE_ARGS_MAGIC));
        auto* s = static_cast<ScheduleArgsO*>(schedules[i].second);
        EXPECT_EQ(s->type, JOB_SCHEDULE_REPEATING);
        // Hour and minute are folded into one number, 23 * 100 + 0 = 2300. The next line does the
        // same for the date: 2003 * 10000 + 1 * 100 + 1 = 20030101.
        EXPECT_EQ(s->hour * 100 + s->minute, 2300);
        EXPECT_EQ(s->year * 10000 + s->month * 100 + s->day, 20030101);
        EXPECT_EQ(s->method, JOB_REPEAT_DAYS_OF_WEEK);
        // The five week flags are copied into a string and compared with five bytes of value 1, so
        // a single unset week fails the test.
        EXPECT_EQ(std::string(s->weeks, s->weeks + 5), std::string(5, '\1'));
        EXPECT_EQ(days(s), wanted[i]) << names[i];
    }
    // Gives back the references that storedSets took, one for each set in the three lists.
    for (auto* list : {&targets, &options, &schedules})
        for (auto& [name, data] : *list)
            ObjRelease(&data);
}

TEST_F(Canned, ByHandTheDefaultSetsToolPrintsItsBannerAndEachSet) {
    make("[AddDefaultSets]\nunix=not-run\n");
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    ASSERT_TRUE(schedulerUp());
    hvtest::RunResult r = runTool("hvadddefaultsets");
    EXPECT_EQ(r.status, 0);
    // The exact text also fixes the order of the sets, since a line is printed after the reply for
    // that set and before the next request.
    EXPECT_EQ(r.out, "hvadddefaultsets - Copyright (c) the Halvoren authors\n"
                     "Submitted set 'Default Backup Target Options':'BackupTargetSets'\n"
                     "Submitted set 'Default Advanced Backup Options':'BackupAdOptsSets'\n"
                     "Submitted set 'Weekdays 11pm':'ScheduleSets'\n"
                     "Submitted set 'Saturdays 11pm':'ScheduleSets'\n");
    EXPECT_EQ(r.err, "");
    // A run by hand removes the entry just as a run by the server does.
    EXPECT_EQ(application().find("AddDefaultSets"), std::string::npos);
}

// With no session the tool never enters its loop over the sets, so its done flag keeps the initial
// true and the entry goes although nothing was stored. The canned reports tool differs: there a
// remaining stanza keeps the entry.
TEST_F(Canned, ARefusedSessionCountsAsDoneForTheDefaultSets) {
    make("[AddDefaultSets]\nunix=not-run\n");
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    ASSERT_TRUE(schedulerUp());
    hvtest::RunResult r =
        runTool("hvadddefaultsets", {{"HALVORENCLIACCOUNT", "nobody"}, {"HALVORENCLIPASSWORD", "wrong"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "hvadddefaultsets - Copyright (c) the Halvoren authors\n");
    EXPECT_EQ(r.err,
              "Failed to initialize CLI session with Scheduler\nDoes user have required privileges?\n");
    EXPECT_EQ(application().find("AddDefaultSets"), std::string::npos);
}

/* The global notification profile as a session of the environment's account reads it: one
 * "event|class|method name|method" line each. */
std::vector<std::string> globalProfile(const std::string& notes) {
    // The probe runs in a child, which joins the server as a process of its own. Its exit code
    // tells where it stopped: 90 joining, 91 opening the session, 92 no usable response, 93 a
    // response that reports failure. The parent folds these into one "probe failed" entry.
    int pid = hvtest::StartChild([notes] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Profile probe", PROC_TAG_END))
            return 90;
        MsgAddressO* channel = nullptr;
        char* error = nullptr;
        if (CliInitSession(&channel, &error, SysLocalMachineName(), eCliSessionAuditor) != 1)
            return 91;
        AudGetGlobalNotificationRequestO* request = nullptr;
        ObjCreate(&request, AudGetGlobalNotificationRequestO, AUD_GET_GLOBAL_NOTIFICATION_REQUEST_MAGIC,
                  AUD_GET_GLOBAL_NOTIFICATION_REQUEST_FORMAT, MemGetDefaultPoolId());
        MsgSendObject(channel, AUD_GET_GLOBAL_NOTIFICATION_REQUEST_MSG, request);
        ObjRelease(&request);
        TimeTimeoutO* limit = nullptr;
        TimeCreateAndSetTimeout(&limit, 30, 0);
        MsgMessageO* m = nullptr;
        MsgWaitMessageWithTimeout(&m, channel, AUD_GET_GLOBAL_NOTIFICATION_RESPONSE_MSG, limit);
        // The code for a missing or mistyped response is set first and replaced once a valid
        // response has been read.
        int result = 92;
        if (m != nullptr && ObjCheckType(m->body, AUD_GET_GLOBAL_NOTIFICATION_RESPONSE_MAGIC)) {
            auto* response = static_cast<AudGetGlobalNotificationResponseO*>(m->body);
            auto* list = static_cast<ListO*>(response->list);
            for (ListNodeO* n = list != nullptr ? list->first : nullptr; n != nullptr; n = n->next) {
                auto* e = static_cast<AudEventNotificationO*>(n->item);
                auto* info = static_cast<NotMethodInfoO*>(e->method);
                // The child shares no memory with the test, so the entries travel through the
                // notes file. An entry without a method gets empty last fields, as in
                // name|class||.
                hvtest::AppendLine(notes, std::string("entry ") + e->name + "|" + e->eventClass + "|" +
                                              (info ? info->name : "") + "|" + (info ? info->method : ""));
            }
            result = response->success ? 0 : 93;
        }
        ObjRelease(&m);
        ObjRelease(&limit);
        MsgChannelClose(&channel);
        ProcCleanup(0);
        return result;
    });
    // The 90 seconds leave room for starting up and for the child's own 30-second wait for the
    // response.
    if (hvtest::WaitExit(pid, std::chrono::seconds(90)) != 0)
        return {"probe failed"};
    std::vector<std::string> out;
    // The marker "entry " is six characters long, so substr(6) leaves just the joined fields.
    for (const std::string& line : hvtest::LinesStartingWith(notes, "entry "))
        out.push_back(line.substr(6));
    // Sorting frees the expected lists from the order in which the server keeps its notifications.
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(Canned, CannedNotificationsReachTheGlobalProfileAndAStanzaWithoutMethodIsSkipped) {
    make("[AddCannedNotifications]\nScript=TRUE\nunix=hvaddcannednotifications\n");
    // Two complete stanzas surround one that lacks its method line, which shows that a skipped
    // stanza does not stop those after it.
    machine_->home.write("etc/cannednotificationsunix",
                         "[Job Failed]\nname=Job Failed\nclass=Job\nmethod name=Mail\nmethod=mailadmin.sh\n\n"
                         "[No Method]\nname=Job Completed\nclass=Job\nmethod name=Mail\n\n"
                         "[Device Offline]\nname=Device Offline\nclass=Device\nmethod name=Page\n"
                         "method=pageoperator.sh\n");
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return application().find("AddCannedNotifications") == std::string::npos; },
                        std::chrono::seconds(60)))
        << hvtest::TraceTextIn(machine_->home.path(), "hvaddcannednotifications");
    // Device Offline comes first here although it is last in the source, because globalProfile
    // sorts its lines.
    EXPECT_EQ(globalProfile(machine_->home.file("profile.notes")),
              (std::vector<std::string>{"Device Offline|Device|Page|pageoperator.sh",
                                        "Job Failed|Job|Mail|mailadmin.sh"}));
    // The source stays: the tool keeps it for a later pass.
    EXPECT_NE(hvtest::ReadFile(machine_->home.file("etc/cannednotificationsunix")).find("[No Method]"),
              std::string::npos);
}

// No notification source is written, so the tool has nothing to read. It still exits with 0 and
// prints its banner, and the entry must remain for a run that finds a source.
TEST_F(Canned, WithoutANotificationSourceTheEntryStays) {
    make("[AddCannedNotifications]\nunix=not-run\n");
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    hvtest::RunResult r = runTool("hvaddcannednotifications");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "hvaddcannednotifications - Copyright (c) the Halvoren authors\n");
    EXPECT_NE(application().find("AddCannedNotifications"), std::string::npos);
}

// One stanza of each accepted category, both complete. Their components are the templates that
// reportsHome writes, and the refusal test compares the file with this text character by
// character.
constexpr const char* kCannedReports =
    "[Report:Media Usage]\nheader=Default\nfooter=Default\ncomponents=media\n\n"
    "[Condition Check:Drive Check]\nheader=Default\nfooter=Default\n"
    "components=drives\n";

/* The titles and types of the stored jobs, read from the stopped server's database. */
std::vector<std::string> storedJobs() {
    std::vector<std::string> out;
    IndxDatabaseO* db = nullptr;
    IndxTableO* t = nullptr;
    // As in storedSets, a database or table that does not open yields an empty result rather than
    // an error of its own.
    if (ContextInitialize() != 1 || !IndxOpenDatabase(&db, "ScheduleDatabase", nullptr) ||
        !IndxOpenTableInternal(&t, db, "Jobs", "Jobs", JOB_RECORD_MAGIC, JOB_RECORD_FORMAT,
                               "Id;index,Type,ModTime,Title,Description,TabContents,Extension", 0,
                               INDX_VERSION_ANY)) {
        if (db != nullptr)
            IndxCloseDatabase(&db);
        return out;
    }
    IndxWalkTable(
        t, "Id",
        [](void* object, void* cookie) -> int32_t {
            auto* job = static_cast<JobRecordO*>(object);
            // Title and type are joined with a space, so a report job titled Media Usage reads
            // "Media Usage 3". A null title leaves the text before the space empty.
            static_cast<std::vector<std::string>*>(cookie)->push_back(
                std::string(job->title ? job->title : "") + " " + std::to_string(job->type));
            return 1;
        },
        &out);
    IndxReleaseTable(&t);
    IndxCloseDatabase(&db);
    // The tests index the result, so it is sorted: Drive Check comes before Media Usage whatever
    // order the jobs were stored in.
    std::sort(out.begin(), out.end());
    return out;
}

// Looks for an opening bracket alone, so blank lines left after stanzas are removed do not count
// as content.
bool stanzaLess(const std::string& text) {
    return text.find('[') == std::string::npos;
}

// Stored and refused reports share log id 100060, so level and opening words tell them apart.
// rfind with position 0 matches at the start of the text and nowhere else.
int loggedCount(const std::vector<hvtest::LoggedRecord>& records, int32_t level, const std::string& prefix) {
    int n = 0;
    for (const hvtest::LoggedRecord& r : records)
        if (r.logId == 100060 && r.level == level && r.text.rfind(prefix, 0) == 0)
            ++n;
    return n;
}

/* The tool's records go to the log daemon by message and reach its pages later than the tool's
 * own end, so the count is waited for: true when the records of the tool's log id at LEVEL
 * that begin with PREFIX number COUNT, no fewer and no more. */
bool loggedReach(const std::string& home, int32_t level, const std::string& prefix, int count) {
    // The wait ends once at least the wanted number is there. The log is then read afresh and
    // compared for equality, so a surplus record already written makes the check fail.
    hvtest::WaitForLogged(home, [&](const std::vector<hvtest::LoggedRecord>& records) {
        return loggedCount(records, level, prefix) >= count;
    });
    return loggedCount(hvtest::ReadLoggedRecords(home), level, prefix) == count;
}

TEST_F(Canned, TheFirstStartMakesTheCannedReportsJobsAndEmptiesTheirSource) {
    make("[AddCannedReports]\nScript=TRUE\nunix=hvaddcannedreports\n");
    // Written before Start, because the server runs the tool on its own soon after.
    machine_->home.write("etc/cannedreports", kCannedReports);
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    ASSERT_TRUE(schedulerUp());
    ASSERT_TRUE(hvtest::WaitFor([&] { return application().find("AddCannedReports") == std::string::npos; },
                                std::chrono::seconds(90)))
        << hvtest::TraceTextIn(machine_->home.path(), "hvaddcannedreports");
    // The entry can also go when no jobs were made, so the emptied source is checked separately as
    // a sign that the jobs were stored.
    EXPECT_TRUE(stanzaLess(hvtest::ReadFile(machine_->home.file("etc/cannedreports"))));
    // Level 16 is the background class the tool uses for a stored report, and 2 is one record for
    // each stanza.
    EXPECT_TRUE(loggedReach(machine_->home.path(), 16, "Submitted canned report '", 2));
    ASSERT_TRUE(machine_->Shutdown());
    std::vector<std::string> jobs = storedJobs();
    ASSERT_EQ(jobs.size(), 2u);
    // Just the title is fixed for the condition check, with its type left open. The report must
    // have type 3, the value by which the tool finds its stanza's category again.
    EXPECT_EQ(jobs[0].rfind("Drive Check ", 0), 0u) << jobs[0];
    EXPECT_EQ(jobs[1], "Media Usage 3");
}

// Two runs over the same source: first with an account that is refused each job, then with one
// that is admitted. The second can succeed because the first left the source and the entry as they
// were.
TEST_F(Canned, AnAccountThatMayNotSubmitKeepsTheCannedReportsForTheNextRun) {
    make("[AddCannedReports]\nunix=not-run\n");
    machine_->home.write("etc/cannedreports", kCannedReports);
    ASSERT_TRUE(hvtest::seed(machine_->home.path()));
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    ASSERT_TRUE(schedulerUp());
    hvtest::RunResult refused = runTool(
        "hvaddcannedreports", {{"HALVORENCLIACCOUNT", "ops"}, {"HALVORENCLIPASSWORD", hvtest::kOpsPassword}});
    EXPECT_EQ(refused.status, 0);
    // Both titles appear, which shows that a refusal does not end the session's loop; a failed
    // session would have stopped after the first.
    EXPECT_EQ(refused.err,
              "Failed to submit canned report 'Media Usage'\nFailed to submit canned report 'Drive Check'\n");
    EXPECT_EQ(hvtest::ReadFile(machine_->home.file("etc/cannedreports")), kCannedReports);
    EXPECT_NE(application().find("AddCannedReports"), std::string::npos);
    // Level 96 is the error class the tool logs a refusal with.
    EXPECT_TRUE(loggedReach(machine_->home.path(), 96, "Failed to submit canned report '", 2));

    hvtest::RunResult admitted =
        runTool("hvaddcannedreports",
                {{"HALVORENCLIACCOUNT", "admin"}, {"HALVORENCLIPASSWORD", hvtest::kAdminPassword}});
    EXPECT_EQ(admitted.status, 0);
    // The count comes before the submissions, and 2 shows that the refused run used up neither
    // report.
    EXPECT_EQ(admitted.out,
              "hvaddcannedreports - Copyright (c) the Halvoren authors\nFound 2 canned reports\n"
              "Submitted canned report 'Media Usage'\nSubmitted canned report 'Drive Check'\n");
    EXPECT_EQ(admitted.err, "");
    EXPECT_TRUE(stanzaLess(hvtest::ReadFile(machine_->home.file("etc/cannedreports"))));
    EXPECT_EQ(application().find("AddCannedReports"), std::string::npos);
}

/* A new server as the defaults make it: their application.cfg, canned sources and the
 * canned report's template (written into a scratch home, then copied into the machine's, whose
 * programs are the built ones), then its first start. */
TEST_F(Canned, TheDefaultsGiveANewServerItsCannedContentAtItsFirstStart) {
    // The empty argument leaves application.cfg unwritten, while the links to the built tools and
    // the reports home are still prepared.
    make("");
    {
        /* The scratch home is $HVHOME only while it lives. */
        hvtest::TempHome scratch;
        ASSERT_EQ(
            hvtest::RunProgram("/bin/bash",
                               {std::string(HV_SOURCE_DIR) + "/scripts/machine-defaults.sh", scratch.path()})
                .status,
            0);
        // Just these four files are carried over. The scratch home's links lead to its own ../bin,
        // so the machine keeps the links that make created.
        for (const char* file : {"config/application.cfg", "etc/cannedreports", "etc/cannednotificationsunix",
                                 "reports/templates/cannedtemplates"})
            machine_->home.write(file, hvtest::ReadFile(scratch.file(file)));
        EXPECT_EQ(hvtest::ReadFile(scratch.file("config/application.cfg")),
                  "[AddCannedReports]\nScript=TRUE\nunix=hvaddcannedreports\n\n"
                  "[AddCannedNotifications]\nScript=TRUE\nunix=hvaddcannednotifications\n\n"
                  "[AddDefaultSets]\nScript=TRUE\nunix=hvadddefaultsets\n");
        for (const char* tool : {"hvaddcannedreports", "hvaddcannednotifications", "hvadddefaultsets"})
            EXPECT_EQ(std::filesystem::read_symlink(scratch.file(std::string("scripts/") + tool)).string(),
                      std::string("../bin/") + tool);
    }
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    ASSERT_TRUE(schedulerUp());
    // Three tools each remove their own entry, so the wait is for a file with no stanza at all
    // rather than for one name.
    ASSERT_TRUE(hvtest::WaitFor([&] { return stanzaLess(application()); }, std::chrono::seconds(90)))
        << application() << hvtest::TraceTextIn(machine_->home.path(), "hvaddcanned");
    EXPECT_TRUE(stanzaLess(hvtest::ReadFile(machine_->home.file("etc/cannedreports"))));
    // The profile is read over a session and therefore before Shutdown; the job and set tables are
    // read after it.
    EXPECT_EQ(globalProfile(machine_->home.file("profile.notes")),
              std::vector<std::string>{"Update session map failed|Audit|Mail|mailadmin.sh"});
    ASSERT_TRUE(machine_->Shutdown());
    // The defaults contain a single canned report, and its type 3 shows that it was stored as a
    // report and not as a condition check.
    EXPECT_EQ(storedJobs(), std::vector<std::string>{"Report Templates 3"});
    auto schedules = storedSets("ScheduleSets");
    EXPECT_EQ(schedules.size(), 2u);
    for (auto& [name, data] : schedules)
        ObjRelease(&data);
}

} // namespace
