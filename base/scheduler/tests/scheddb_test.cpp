// The schedule database in-process: the fourteen tables on a fresh home and again on a
// restart, the recovery of runs a stop cut off, one waiting phase per job and phase word,
// the stanza of a hidden duplication phase, instance numbers that are never given twice
// (also when the disk refuses the write), the history purge, set events and the backup
// selection set search.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/stnz.h"
#include "coretest.h"
#include "database/indexwrappers.h"
#include "database/indx.h"
#include "hvtest.h"
#include "jobs/jobstanza.h"
#include "scheduler/schedcalc.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedlists.h"
#include "schedtest.h"

namespace {

using schedtest::History;

// SchedSetClock gets a clock that keeps returning this second, so ages worked out from gNow, as in
// the purge test, are exact and do not shift while a test runs.
int32_t gNow = 1780000000;
int32_t fixedClock() {
    return gNow;
}

// Events raised through the sink, kept as "name|class|text" in the order they came. The vector is
// global because the sink is a plain function, so SetUp has to empty it between tests.
std::vector<std::string> gEvents;
int32_t recordEvent(const char* name, const char* eventClass, const char* text) {
    gEvents.push_back(std::string(name) + "|" + eventClass + "|" + text);
    return 1;
}

// Gives a test its own temporary home with an open schedule database. The clock, event sink and
// user name source are process-wide, which is why SetUp installs the first two before opening and
// TearDown takes all three away after closing.
class SchedDb : public hvtest::CoreTest {
protected:
    SchedDb() { checkBlocks_ = false; } // templates and the kind registry stay for the process

    void SetUp() override {
        CoreTest::SetUp();
        // The database's files end up below db/ in the home, so the directory is made before the
        // first open().
        mkdir(home_.file("db").c_str(), 0700);
        SchedSetClock(fixedClock);
        gEvents.clear();
        SchedDbSetEventSink(recordEvent);
        // A failed assertion here keeps the test body from running on a database that did not
        // open; the trace lines go into the failure message.
        ASSERT_EQ(open(), 1) << traces();
    }
    void TearDown() override {
        SchedDbClose();
        SchedJobListRelease();
        SchedDbSetEventSink(nullptr);
        SchedDbSetUserNameSource(nullptr);
        SchedSetClock(nullptr);
        CoreTest::TearDown();
    }

    static std::string traces() {
        std::string all;
        for (const std::string& line : hvtest::TracedLines())
            all += line + "\n";
        return all;
    }

    // The job list is set up before the database because start-up fills it from the stored jobs:
    // after a restart a test finds its job there without adding it again.
    int32_t open() {
        SchedJobListInitialize();
        return SchedDbInitialize();
    }
    // Stands in for stopping and starting the scheduler: same process, same home, and the start-up
    // work, recovery included, runs again inside open(). The assertion leaves just this helper, so
    // after a failure the calling test still carries on.
    void restart() {
        SchedDbClose();
        ASSERT_EQ(open(), 1);
    }

    // Takes over the caller's reference to the job, which must not be used afterwards except
    // through the list. The record is stored first and then listed, since storing does not stand
    // in for SchedAddJobToList. EXPECT is used because ASSERT cannot return from a function that
    // gives a value.
    int32_t addJob(JobRecordO* job) {
        int32_t id = 0;
        EXPECT_EQ(SchedDbAddJob(&id, job), 1);
        SchedAddJobToList(job);
        ObjRelease(&job);
        return id;
    }

    // Writes one history record of a run. The default date lies 10,000,000 seconds, about 115
    // days, before gNow; tests that care about age pass their own.
    void change(int32_t job, int32_t instance, int32_t phase, const char* message,
                int32_t date = 1770000000) {
        ObjUniqueO* session = ObjUniqueNewSessionId(job, instance, phase);
        EXPECT_EQ(SchedDbAddChangeAt(job, instance, phase, message, session, date), 1);
        ObjRelease(&session);
    }

    // Stores a waiting phase whose next run is at the given second. The id is read before the
    // release, because the record may be gone after it.
    int32_t waiting(int32_t job, int32_t phase, int32_t instance, int32_t next) {
        SchedPhaseInfoO* p = nullptr;
        EXPECT_EQ(SchedPhaseInfoCreate(&p, job, phase, instance, next), 1);
        EXPECT_EQ(SchedDbAddScheduledPhase(p), 1);
        int32_t id = p->id;
        ObjRelease(&p);
        return id;
    }

    /* the NextRunTime of every record of "Scheduled Phases", read straight from the table */
    std::vector<int32_t> storedPhases() {
        // The scheduler's own database is closed first, so that what is read comes from the stored
        // table and not from the list in memory. The values are collected before the open() at the
        // end, whose start-up could change the table.
        SchedDbClose();
        std::vector<int32_t> out;
        IndxDatabaseO* db = nullptr;
        IndxTableO* table = nullptr;
        EXPECT_EQ(IndxOpenDatabase(&db, SCHED_DATABASE_NAME, nullptr), 1);
        EXPECT_EQ(
            IndxOpenTableInternal(&table, db, "Scheduled Phases", "Scheduled Phases", SCHED_PHASE_INFO_MAGIC,
                                  SCHED_PHASE_INFO_FORMAT,
                                  "Id,InstanceInfo,JobManager,TaskCookie,NextRunTime,LastRunTime,Harvested,"
                                  "CompletionStatus,OnHold,Extension",
                                  0, INDX_VERSION_ANY),
            1);
        // The callback captures nothing, so that it can be passed as a plain function pointer; the
        // result vector travels through the cookie instead. Returning 1 lets the walk go on to the
        // next record.
        IndxWalkTable(
            table, "Id",
            [](void* object, void* cookie) -> int32_t {
                static_cast<std::vector<int32_t>*>(cookie)->push_back(
                    static_cast<SchedPhaseInfoO*>(object)->nextRunTime);
                return 1;
            },
            &out);
        // The table goes before the database it belongs to, and both before open() takes the same
        // database again for the rest of the test.
        IndxReleaseTable(&table);
        IndxCloseDatabase(&db);
        EXPECT_EQ(open(), 1);
        return out;
    }

    hvtest::TempHome home_;
};

TEST_F(SchedDb, OpensItsFourteenTablesOnAFreshHomeAndAgainOnARestart) {
    const std::vector<std::string> tables = {"InstanceNumbers",
                                             "Jobs",
                                             "Scheduled Phases",
                                             "Changes",
                                             "InstanceData",
                                             "ScheduleSets",
                                             "BackupSelectionSets",
                                             "BackupTargetSets",
                                             "BackupAdOptsSets",
                                             "RestoreSelectionSets",
                                             "RestoreTargetClientSets",
                                             "RestoreAdOptsSets",
                                             "BackupSelOptionsSets",
                                             "Policies"};
    // The index files are checked while the database is still open, so they must have been written
    // by the start-up itself and not by a later close.
    for (const std::string& t : tables)
        EXPECT_GT(
            schedtest::Text(hvtest::ReadFile(home_.file("db/ScheduleDatabase/Indexes/" + t)).c_str()).size(),
            0u)
            << t;
    int32_t id = addJob(schedtest::Job(1, "Nightly"));
    EXPECT_EQ(id, 1);
    restart();
    // One job and not two: restart() does not release the list beforehand, so this also shows that
    // a second start does not list a job twice.
    EXPECT_EQ(SchedJobCount(), 1);
    ASSERT_NE(SchedFindJobInList(id), nullptr);
    EXPECT_STREQ(SchedFindJobInList(id)->title, "Nightly");
    // The versioned tables say so in their attributes; the others carry no version.
    SchedDbClose();
    IndxDatabaseO* db = nullptr;
    ASSERT_EQ(IndxOpenDatabase(&db, SCHED_DATABASE_NAME, nullptr), 1);
    for (const char* t : {"Jobs", "Changes", "BackupAdOptsSets", "RestoreAdOptsSets"}) {
        int32_t version = 0;
        ASSERT_EQ(IndxGetTableVersion(&version, t, db), 1);
        EXPECT_EQ(version, 1) << t;
    }
    int32_t version = 0;
    ASSERT_EQ(IndxGetTableVersion(&version, "Scheduled Phases", db), 1);
    EXPECT_EQ(version, INDX_VERSION_NONE);
    // A table of another shape under one of the names fails the start-up.
    IndxCloseDatabase(&db);
    ASSERT_EQ(IndxOpenDatabase(&db, SCHED_DATABASE_NAME, nullptr), 1);
    // The table was at version 1, as checked above; marking it 2 is enough to make the scheduler's
    // next start refuse it.
    ASSERT_EQ(IndxSetTableVersion("Changes", db, 2), 1);
    IndxCloseDatabase(&db);
    EXPECT_EQ(open(), 0);
    EXPECT_TRUE(hvtest::Traced("Failed to open table 'Changes'"));
    // One refused table leaves the whole database closed, not partly open.
    EXPECT_EQ(SchedDbIsOpen(), 0);
}

TEST_F(SchedDb, JobListsSelectByTypeTitleSwitchAndOwner) {
    // Attaches an owner to the job and hands the same job back, so that the call can sit inside
    // addJob(). The local reference is dropped once the extension list has the owner.
    auto owned = [](JobRecordO* job, int32_t uid) {
        auto* owner = SCHED_MAKE(JobOwnerO, JOB_OWNER);
        owner->uid = uid;
        owner->name = schedtest::dup("someone");
        ListSetExtensionItem(&job->extensions, owner);
        ObjRelease(&owner);
        return job;
    };
    addJob(owned(schedtest::Job(1, "Nightly"), 501));
    addJob(owned(schedtest::Job(2, "Restore home"), 501));
    JobRecordO* off = schedtest::Job(1, "nightly");
    // Switches the job off. It then appears in a job list only when the last argument of
    // SchedDbGetJobList is 1.
    off->description->flag = 0;
    addJob(owned(off, 502));
    addJob(schedtest::Job(3, "Report"));
    // Copies the titles out and then releases the list, so a list can be passed here once. The
    // caller's pointer is not cleared and has to be filled by another call before it is used
    // again.
    auto titles = [](ListO* list) {
        std::vector<std::string> out;
        for (ListNodeO* n = list != nullptr ? list->first : nullptr; n != nullptr; n = n->next)
            out.push_back(static_cast<JobRecordO*>(n->item)->title);
        ObjRelease(&list);
        return out;
    };
    ListO* list = nullptr;
    ASSERT_EQ(SchedDbGetJobList(&list, 1, 0), 1);
    EXPECT_EQ(titles(list), (std::vector<std::string>{"Nightly"}));
    ASSERT_EQ(SchedDbGetJobList(&list, 1, 1), 1);
    EXPECT_EQ(titles(list), (std::vector<std::string>{"Nightly", "nightly"}));
    // Type -1 selects jobs of every type; with switched-off jobs included that gives all four.
    ASSERT_EQ(SchedDbGetJobList(&list, -1, 1), 1);
    EXPECT_EQ(titles(list).size(), 4u);
    ListO* types = ListNewFromPool(OBJ_INTEGER_MAGIC, MemGetDefaultPoolId());
    for (int32_t type : {2, 3}) {
        ObjIntegerO* value = ObjIntegerNew(type);
        ListAddLastItem(types, value);
        ObjRelease(&value);
    }
    ASSERT_EQ(SchedDbGetJobListByTypes(&list, types), 1);
    EXPECT_EQ(titles(list), (std::vector<std::string>{"Restore home", "Report"}));
    ObjRelease(&types);
    // Titles are compared without regard to case, and the switched-off "nightly" is found too.
    ASSERT_EQ(SchedDbFindJobsByTitle(&list, 1, "NIGHTLY"), 1);
    EXPECT_EQ(titles(list), (std::vector<std::string>{"Nightly", "nightly"}));
    // Switched-off jobs count for their owner, as user 502 shows, and the ownerless "Report" is in
    // neither count.
    EXPECT_EQ(SchedDbCountUserJobs(501), 2);
    EXPECT_EQ(SchedDbCountUserJobs(502), 1);
    EXPECT_EQ(SchedDbCountUserJobs(503), 0);
}

TEST_F(SchedDb, RecoveryClosesOnlyTheRunsAStopCutOff) {
    int32_t job = addJob(schedtest::Job(1, "Nightly", {schedtest::Phase("Repeating")}));
    int32_t other = addJob(schedtest::Job(1, "Weekly", {schedtest::Phase("Repeating")}));
    change(job, 1, 1, SCHED_JOB_STARTED);
    change(job, 1, 1, "Job completed successfully");
    change(job, 2, 1, SCHED_JOB_STARTED); /* cut off */
    change(other, 1, 1, SCHED_JOB_STARTED);
    change(other, 1, 2, "Job completed successfully"); /* another phase: the run stays open */
    restart();
    // Entries read job/instance/phase and message. The five records written above stay as they
    // were, and recovery appends one closing record for each of the two open runs, which makes the
    // seven checked at the end.
    EXPECT_EQ(History(), (std::vector<std::string>{"1/1/1 Job Started", "1/1/1 Job completed successfully",
                                                   "1/2/1 Job Started", "2/1/1 Job Started",
                                                   "2/1/2 Job completed successfully",
                                                   "1/2/1 Scheduler aborted whilst job running",
                                                   "2/1/1 Scheduler aborted whilst job running"}));
    JobRecordO* record = nullptr;
    ASSERT_EQ(SchedDbGetJob(&record, job), 1);
    void* found = nullptr;
    ASSERT_EQ(ListGetExtensionItem(&found, record->extensions, COMPLETION_STATES_EXTENSION_MAGIC), 1);
    auto* states = static_cast<CompletionStatesExtensionO*>(found);
    ASSERT_NE(states->results, nullptr);
    // Phase 1 ran twice, once completed and once cut off, yet there is one entry: the results are
    // held by phase and not by instance. Its status 0 belongs to the interrupted run.
    ASSERT_EQ(states->results->count, 1);
    auto* entry = static_cast<JobPhaseCompletionStatusO*>(states->results->first->item);
    EXPECT_EQ(entry->phase, 1);
    EXPECT_EQ(entry->status, 0);
    // states and entry point into what found holds, so the releases come after the last check that
    // uses them.
    ObjRelease(&found);
    ObjRelease(&record);
    // A second start finds every run closed and adds nothing.
    restart();
    EXPECT_EQ(History().size(), 7u);
}

TEST_F(SchedDb, TwoWaitingPhasesOfOneJobAndPhaseWordLeaveOnlyTheLater) {
    int32_t job =
        addJob(schedtest::Job(1, "Nightly", {schedtest::Phase("Repeating"), schedtest::Phase("Repeating")}));
    waiting(job, 1, 1, 1800000100);
    waiting(job, 1, 2, 1800000200); /* later: wins over the first */
    waiting(job, 2, 1, 1800000300);
    waiting(job, 2, 3, 1800000050);          /* earlier: loses to the listed one */
    waiting(job, 0x01000001, 4, 1800000400); /* a retry of phase 1 is another phase word */
    restart();
    // Five records were stored under three phase words, 1, 2 and 0x01000001, and one of each is
    // left. The word is compared as a whole, so the retry does not compete with phase 1.
    EXPECT_EQ(SchedScheduledPhaseCount(), 3);
    ASSERT_NE(SchedFindScheduledPhase(job, 1), nullptr);
    EXPECT_EQ(SchedFindScheduledPhase(job, 1)->nextRunTime, 1800000200);
    EXPECT_EQ(SchedFindScheduledPhase(job, 1)->instance->instance, 2);
    ASSERT_NE(SchedFindScheduledPhase(job, 2), nullptr);
    EXPECT_EQ(SchedFindScheduledPhase(job, 2)->nextRunTime, 1800000300);
    // The losers must be gone from the table as well as from the list, or they would come back at
    // the next start. Sorting keeps the check independent of the order of the walk.
    std::vector<int32_t> stored = storedPhases();
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, (std::vector<int32_t>{1800000200, 1800000300, 1800000400}));
}

TEST_F(SchedDb, TheHiddenDuplicationPhaseTakesItsStanzaFromTheOptionsSet) {
    // Hour 22 and minute 15; the last part of the test reads them back as "22:15" in the stanza's
    // "Run At".
    JobGuiSetRecordO* nightly = schedtest::Set("Nightly dup", schedtest::Schedule(22, 15));
    ASSERT_EQ(SchedDbAddSet(nullptr, nullptr, nightly, "ScheduleSets"), 1);
    ObjRelease(&nightly);
    struct Case {
        const char* label;
        bool duplicate;
        const char* dupSet;
        const char* scheduleType; /* of phase 2's stanza; null: none */
    };
    const std::vector<Case> cases = {
        {"duplication with a schedule set", true, "Nightly dup", "Repeating"},
        {"duplication with an empty set name", true, "", "Immediate"},
        {"duplication off", false, "Nightly dup", nullptr},
        {"a schedule set that does not exist", true, "Missing", nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Set names must be unique within their table, so each case stores its options under a
        // numbered name.
        std::string optionsName = "Options " + std::to_string(++n);
        JobGuiSetRecordO* options =
            schedtest::Set(optionsName.c_str(), schedtest::Options(c.duplicate, c.dupSet));
        ASSERT_EQ(SchedDbAddSet(nullptr, nullptr, options, "BackupAdOptsSets"), 1);
        ObjRelease(&options);
        // The job record itself has just one phase. A stanza for phase 2 can therefore come only
        // from the options set named here.
        int32_t job = addJob(schedtest::Job(1, c.label, {schedtest::Phase("Once")}, optionsName.c_str()));
        StnzT* stanza = nullptr;
        int32_t ok = SchedDbGetPhaseScheduleStanza(&stanza, job, 2);
        if (c.scheduleType == nullptr) {
            EXPECT_EQ(ok, 0) << c.label;
        } else {
            ASSERT_EQ(ok, 1) << c.label;
            char* type = nullptr;
            StnzGetString(stanza, "Schedule Type", "", &type);
            EXPECT_EQ(schedtest::Text(type), c.scheduleType) << c.label;
            MemFree(&type);
        }
        StnzRelease(&stanza);
        // Phase 1 keeps its own stanza; phase 3 has none.
        ASSERT_EQ(SchedDbGetPhaseScheduleStanza(&stanza, job, 1), 1);
        StnzRelease(&stanza);
        // Phase 3 has no stanza in any of the cases: duplication adds one hidden phase after the
        // job's own.
        EXPECT_EQ(SchedDbGetPhaseScheduleStanza(&stanza, job, 3), 0);
    }
    // A stanza from a schedule set is the job library's stanza of that set.
    int32_t job = addJob(schedtest::Job(1, "From set", {schedtest::Phase(nullptr, "Nightly dup")}));
    StnzT* stanza = nullptr;
    ASSERT_EQ(SchedDbGetPhaseScheduleStanza(&stanza, job, 1), 1);
    char* runAt = nullptr;
    StnzGetString(stanza, "Run At", "", &runAt);
    EXPECT_EQ(schedtest::Text(runAt), "22:15");
    MemFree(&runAt);
    StnzRelease(&stanza);
}

TEST_F(SchedDb, InstanceNumbersCountFromOneAndAreNeverGivenTwice) {
    // The counter belongs to the job: job 6 starts at 1 although job 5 has already reached 2.
    // After the restart job 5 goes on with 3, so the last number was stored.
    EXPECT_EQ(SchedDbNextInstanceNumber(5), 1);
    EXPECT_EQ(SchedDbNextInstanceNumber(5), 2);
    EXPECT_EQ(SchedDbNextInstanceNumber(6), 1);
    restart();
    EXPECT_EQ(SchedDbNextInstanceNumber(5), 3);
    // A disk that refuses to grow the records: no number, and none handed out again later.
    int pid = hvtest::StartChild([] {
        // By default SIGXFSZ ends the process that writes past the limit. Ignored, it lets the
        // write fail with an error that the database code has to handle.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit old {};
        getrlimit(RLIMIT_FSIZE, &old);
        struct rlimit tight = old;
        // Lowering the soft limit alone allows it to be raised again further down, since the hard
        // limit is kept. At 0 no regular file accepts a write.
        tight.rlim_cur = 0;
        setrlimit(RLIMIT_FSIZE, &tight);
        // Job 5 already has a stored counter and job 7 has none, so the two calls cover a refused
        // update and a refused new record.
        int32_t refusedUpdate = SchedDbNextInstanceNumber(5);
        int32_t refusedNew = SchedDbNextInstanceNumber(7);
        setrlimit(RLIMIT_FSIZE, &old);
        int32_t afterUpdate = SchedDbNextInstanceNumber(5);
        int32_t afterNew = SchedDbNextInstanceNumber(7);
        // The refused calls must not use up a number: job 5 was last given 3 and now gets 4, job 7
        // gets its first. On failure the exit code starts at 10 and adds 1, 2 or 4 for the first
        // three values; 12 means that job 7 got a number while the disk refused. afterNew adds
        // nothing, so a plain 10 means it alone was wrong.
        return refusedUpdate == 0 && refusedNew == 0 && afterUpdate == 4 && afterNew == 1
                   ? 0
                   : 10 + (refusedUpdate != 0) + 2 * (refusedNew != 0) + 4 * (afterUpdate != 4);
    });
    EXPECT_EQ(hvtest::WaitExit(pid, std::chrono::seconds(60)), 0);
}

TEST_F(SchedDb, PurgeUsesTheReportLimitForReportJobsAndKeepsRecordsOfDeletedJobs) {
    int32_t report = addJob(schedtest::Job(3, "Report"));
    int32_t check = addJob(schedtest::Job(4, "Condition check"));
    int32_t backup = addJob(schedtest::Job(1, "Backup"));
    int32_t gone = addJob(schedtest::Job(1, "Deleted"));
    const int32_t day = 86400;
    // One second beyond the two-day report limit, so this record must go, while the one-day-old
    // record below stays.
    change(report, 1, 1, "old report", gNow - 2 * day - 1);
    change(report, 2, 1, "recent report", gNow - day);
    // Three days lies between the two limits of 2 and 90 days. That this record goes and the
    // backup of the same age stays shows that type 4 is purged by the report limit.
    change(check, 1, 1, "old check", gNow - 3 * day);
    change(backup, 1, 1, "backup 3 days", gNow - 3 * day);
    change(backup, 2, 1, "backup 91 days", gNow - 91 * day);
    change(gone, 1, 1, "deleted job, 100 days", gNow - 100 * day);
    // Deleting the job leaves its history. With the job gone before the purge, its record survives
    // even at 100 days, past both limits.
    ASSERT_EQ(SchedDbDeleteJob(gone), 1);
    ASSERT_EQ(SchedDbPurgeHistory(90, 2), 1);
    EXPECT_EQ(History(), (std::vector<std::string>{"1/2/1 recent report", "3/1/1 backup 3 days",
                                                   "4/1/1 deleted job, 100 days"}));
}

TEST_F(SchedDb, AddingASetRaisesSetCreatedNamingTheUser) {
    // Names a user only when an authorisation is given; the null answer is what turns into
    // 'Unknown' in the event text. The name is handed over as a fresh copy.
    SchedDbSetUserNameSource([](void* authorisation) -> char* {
        return authorisation != nullptr ? schedtest::dup("alice") : nullptr;
    });
    ObjStringO* cookie = ObjStringNew("cookie");
    JobGuiSetRecordO* set = schedtest::Set("Daily", schedtest::Schedule(1, 0));
    int32_t id = 0;
    // The table name is accepted in lower case here, unlike the set names, whose case matters
    // further down.
    ASSERT_EQ(SchedDbAddSet(&id, cookie, set, "schedulesets"), 1);
    EXPECT_EQ(id, 1);
    JobGuiSetRecordO* other = schedtest::Set("Weekly", schedtest::Schedule(2, 0));
    ASSERT_EQ(SchedDbAddSet(&id, nullptr, other, "ScheduleSets"), 1);
    EXPECT_EQ(id, 2);
    ASSERT_EQ(SchedDbModifySet(cookie, set, "ScheduleSets"), 1);
    // An unknown table gives 0 and raises no event, which is why the list below has three entries
    // for four calls.
    EXPECT_EQ(SchedDbAddSet(&id, cookie, set, "NoSuchSets"), 0);
    EXPECT_EQ(gEvents, (std::vector<std::string>{
                           "Set Created|Job|Schedule set 'Daily' has been created by user 'alice'",
                           "Set Created|Job|Schedule set 'Weekly' has been created by user 'Unknown'",
                           "Set Modified|Job|Schedule set 'Daily' has been modified by user 'alice'"}));
    // Set names are unique and compared with case.
    JobGuiSetRecordO* again = schedtest::Set("Daily", schedtest::Schedule(3, 0));
    EXPECT_EQ(SchedDbAddSet(&id, cookie, again, "ScheduleSets"), 0);
    JobGuiSetRecordO* lower = schedtest::Set("daily", schedtest::Schedule(3, 0));
    EXPECT_EQ(SchedDbAddSet(&id, cookie, lower, "ScheduleSets"), 1);
    JobGuiSetRecordO* got = nullptr;
    // The set found is still the first one: its hour is 1, not the 3 of the refused duplicate or
    // of "daily".
    ASSERT_EQ(SchedDbGetSet(&got, "Daily", "ScheduleSets"), 1);
    EXPECT_EQ(static_cast<ScheduleArgsO*>(got->object)->hour, 1);
    ASSERT_EQ(SchedDbDeleteSet("Daily", "ScheduleSets"), 1);
    EXPECT_EQ(SchedDbGetSet(&got, "Daily", "ScheduleSets"), 0);
    for (JobGuiSetRecordO* r : {set, other, again, lower, got})
        ObjRelease(&r);
    ObjRelease(&cookie);
}

TEST_F(SchedDb, BackupSelectionSetSearchGivesOneEntryPerClientOrPluginAndCanOmitCopies) {
    struct Seed {
        const char* set;
        const char* client;
        const char* plugin;
    };
    // The seeds hold one client in two spellings, one client with both an ordinary and a copying
    // plug-in, and one, gamma, with nothing but a copying plug-in.
    for (const Seed& s : std::vector<Seed>{{"a1", "alpha", "Unix"},
                                           {"a2", "ALPHA", "Unix"},
                                           {"a3", "alpha", "Data Copy"},
                                           {"b1", "beta", "Unix"},
                                           {"b2", "beta", "Consolidate Incremental Backups"},
                                           {"c1", "gamma", "Consolidate File System Backups"}}) {
        JobGuiSetRecordO* set = schedtest::Set(s.set, schedtest::Selections(s.client, s.plugin, 1008001));
        ASSERT_EQ(SchedDbAddSet(nullptr, nullptr, set, "BackupSelectionSets"), 1) << s.set;
        ObjRelease(&set);
    }
    struct Case {
        const char* label;
        bool clients, plugins, omitCopies;
        const char* client;
        std::vector<std::string> expected; /* set|client|plug-in of each entry */
    };
    // Grouped entries carry no set name and show the first match: "alpha" and "ALPHA" give one
    // entry, with the plug-in of a1. Without copies beta stays because of b1, while gamma drops
    // out. In the last case neither grouping is asked for, so omitting copies has no effect, "Data
    // Copy" is listed, and "Alpha" matches both spellings.
    const std::vector<Case> cases = {
        {"clients",
         true,
         false,
         false,
         nullptr,
         {"(null)|alpha|Unix", "(null)|beta|Unix", "(null)|gamma|Consolidate File System Backups"}},
        {"clients without copies", true, false, true, nullptr, {"(null)|alpha|Unix", "(null)|beta|Unix"}},
        {"plug-ins",
         false,
         true,
         false,
         nullptr,
         {"(null)|(null)|Unix", "(null)|(null)|Data Copy", "(null)|(null)|Consolidate Incremental Backups",
          "(null)|(null)|Consolidate File System Backups"}},
        {"client and plug-in pairs without copies",
         true,
         true,
         true,
         nullptr,
         {"(null)|alpha|Unix", "(null)|beta|Unix"}},
        {"every set of one client, copies listed",
         false,
         false,
         true,
         "Alpha",
         {"a1|alpha|Unix", "a2|ALPHA|Unix", "a3|alpha|Data Copy"}},
    };
    for (const Case& c : cases) {
        auto* filter =
            SCHED_MAKE(SchedBackupSelectionSetListRequestO, SCHED_BACKUP_SELECTION_SET_LIST_REQUEST);
        filter->clientsOnly = c.clients;
        filter->pluginsOnly = c.plugins;
        filter->client = schedtest::dup(c.client);
        // The extension is attached only when copies are to be left out, so the other cases also
        // cover a request that comes without it.
        if (c.omitCopies) {
            auto* copies = SCHED_MAKE(SchedSetFilterCopiesExtensionO, SCHED_SET_FILTER_COPIES_EXTENSION);
            copies->omitCopies = 1;
            ListSetExtensionItem(&filter->extension, copies);
            ObjRelease(&copies);
        }
        ListO* found = nullptr;
        // Asserted before the loop, which reads found without checking it.
        ASSERT_EQ(SchedDbFindBackupSelectionSets(&found, filter), 1) << c.label;
        std::vector<std::string> got;
        for (ListNodeO* n = found->first; n != nullptr; n = n->next) {
            auto* info = static_cast<SchedBackupSelectionSetInfoO*>(n->item);
            got.push_back(schedtest::Text(info->setName) + "|" + schedtest::Text(info->client) + "|" +
                          schedtest::Text(info->plugin));
            EXPECT_EQ(info->pluginNo, 1008001);
        }
        EXPECT_EQ(got, c.expected) << c.label;
        ObjRelease(&found);
        ObjRelease(&filter);
    }
}

} // namespace
