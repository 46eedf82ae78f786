// The schedule database in-process: the fourteen tables on a fresh home and again on a
// restart, the recovery of runs a stop cut off, one waiting phase per job and phase word,
// the stanza of a hidden duplication phase, instance numbers that are never given twice
// (also when the disk refuses the write), the history purge, set events and the backup
// selection set search, and the restore of the whole database: a good stream replaces it,
// a broken one leaves the old one open, and a process that cannot reopen it ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/stnz.h"
#include "core/trace.h"
#include "coretest.h"
#include "core/objserial.h"
#include "database/dbbackup.h"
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

// Both directions of time hang on this value: the waiting phases of the tests lie at 1800000050
// and later, ahead of it, while the default date of change(), 1770000000, lies 10000000 seconds
// (about 115 days) behind it. Moving it changes which records count as old.
int32_t gNow = 1780000000;
int32_t fixedClock() {
    return gNow;
}

// Global because the event sink is a plain function pointer with no data argument. It outlives a
// single test, so SetUp empties it before the sink is installed.
std::vector<std::string> gEvents;
int32_t recordEvent(const char* name, const char* eventClass, const char* text) {
    gEvents.push_back(std::string(name) + "|" + eventClass + "|" + text);
    return 1;
}

// Fixture that gives a test an open schedule database in its own home, with a fixed clock and a
// recording event sink. The helpers below go through the scheduler's own calls, except
// storedPhases(), which has to close the database to look at the table itself.
class SchedDb : public hvtest::CoreTest {
protected:
    SchedDb() { checkBlocks_ = false; } // templates and the kind registry stay for the process

    void SetUp() override {
        CoreTest::SetUp();
        // Makes the parent directory and nothing more; the ScheduleDatabase directory beneath it
        // is left to open().
        mkdir(home_.file("db").c_str(), 0700);
        // The clock and the event sink are in place before open(), because start-up already does
        // work of its own, such as closing interrupted runs, and should do it at the fixed time.
        SchedSetClock(fixedClock);
        gEvents.clear();
        SchedDbSetEventSink(recordEvent);
        // A fatal failure here makes gtest skip the test body but still run TearDown, so the
        // cleanup below must also cope with a database that did not open.
        ASSERT_EQ(open(), 1) << traces();
    }
    void TearDown() override {
        // The database is closed while the job list and the hooks are still there, and the base
        // class comes last. The job list is held outside the database and needs its own release.
        // The hooks go back to null so that the next test does not inherit them.
        SchedDbClose();
        SchedJobListRelease();
        SchedDbSetEventSink(nullptr);
        SchedDbSetUserNameSource(nullptr);
        SchedSetClock(nullptr);
        CoreTest::TearDown();
    }

    // Joins the traced lines so that a failed assertion can print why the scheduler refused
    // something.
    static std::string traces() {
        std::string all;
        for (const std::string& line : hvtest::TracedLines())
            all += line + "\n";
        return all;
    }

    // The job list is prepared first because opening the database fills it: after a restart the
    // tests find their jobs in the list without adding them again. The result is passed on
    // unchecked, since some tests expect a start-up that returns 0.
    int32_t open() {
        SchedJobListInitialize();
        return SchedDbInitialize();
    }
    // Close and open in one process, which makes start-up read back what was stored and run its
    // recovery. A failed ASSERT in this helper returns from the helper alone; the calling test
    // goes on.
    void restart() {
        SchedDbClose();
        ASSERT_EQ(open(), 1);
    }

    // Uses up the caller's reference: the pointer is released here, so a test that needs something
    // from the record must read it before the call. The table and the in-memory job list are
    // filled by two separate calls, and a job missing from either would be seen by just some of
    // the functions under test.
    int32_t addJob(JobRecordO* job) {
        int32_t id = 0;
        EXPECT_EQ(SchedDbAddJob(&id, job), 1);
        SchedAddJobToList(job);
        ObjRelease(&job);
        return id;
    }

    // Appends one history record whose session id is built from the same job, instance and phase,
    // so the two agree. Tests that depend on age or order pass their own date; the others share
    // the default one and differ by insertion order alone.
    void change(int32_t job, int32_t instance, int32_t phase, const char* message,
                int32_t date = 1770000000) {
        ObjUniqueO* session = ObjUniqueNewSessionId(job, instance, phase);
        EXPECT_EQ(SchedDbAddChangeAt(job, instance, phase, message, session, date), 1);
        ObjRelease(&session);
    }

    // Stores one waiting phase and returns its id. The id is read after the add and before the
    // release, while this function still holds a reference to the record.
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
        // The scheduler's handle is closed first so that the table can be opened directly through
        // the database library. What is read is therefore the table as it stood at the close,
        // before the start-up at the end of this function has a chance to tidy it.
        SchedDbClose();
        std::vector<int32_t> out;
        IndxDatabaseO* db = nullptr;
        IndxTableO* table = nullptr;
        EXPECT_EQ(IndxOpenDatabase(&db, SCHED_DATABASE_NAME, nullptr), 1);
        // The column list, the magic and the format together describe the shape of the table and
        // must be kept in step with the record type; the version is left open with
        // INDX_VERSION_ANY.
        EXPECT_EQ(
            IndxOpenTableInternal(&table, db, "Scheduled Phases", "Scheduled Phases", SCHED_PHASE_INFO_MAGIC,
                                  SCHED_PHASE_INFO_FORMAT,
                                  "Id,InstanceInfo,JobManager,TaskCookie,NextRunTime,LastRunTime,Harvested,"
                                  "CompletionStatus,OnHold,Extension",
                                  0, INDX_VERSION_ANY),
            1);
        IndxWalkTable(
            table, "Id",
            [](void* object, void* cookie) -> int32_t {
                // A lambda without captures converts to the plain callback pointer the walk takes,
                // so the result vector has to travel through the cookie.
                static_cast<std::vector<int32_t>*>(cookie)->push_back(
                    static_cast<SchedPhaseInfoO*>(object)->nextRunTime);
                return 1;
            },
            &out);
        IndxReleaseTable(&table);
        IndxCloseDatabase(&db);
        // The calling test and TearDown expect the scheduler's database to be open again. This is
        // a full start-up, so waiting phases of one job and phase word are reduced at this point
        // too, after the values were collected.
        EXPECT_EQ(open(), 1);
        return out;
    }

    // Built with the fixture, before SetUp, and destroyed after TearDown, so the directory
    // outlasts the open database.
    hvtest::TempHome home_;
};

// Each name is checked by reading its index file under the database directory, so a table that was
// opened but left nothing on disk would be noticed. The job added afterwards shows that a restart
// reads the same files instead of making new ones.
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
    for (const std::string& t : tables)
        EXPECT_GT(
            schedtest::Text(hvtest::ReadFile(home_.file("db/ScheduleDatabase/Indexes/" + t)).c_str()).size(),
            0u)
            << t;
    int32_t id = addJob(schedtest::Job(1, "Nightly"));
    EXPECT_EQ(id, 1);
    restart();
    EXPECT_EQ(SchedJobCount(), 1);
    ASSERT_NE(SchedFindJobInList(id), nullptr);
    EXPECT_STREQ(SchedFindJobInList(id)->title, "Nightly");
    // The versioned tables say so in their attributes; the others carry no version.
    SchedDbClose();
    // Versions are read through the library with the scheduler's own handle closed, so the values
    // come from what the start-up left on disk.
    IndxDatabaseO* db = nullptr;
    ASSERT_EQ(IndxOpenDatabase(&db, SCHED_DATABASE_NAME, nullptr), 1);
    for (const char* t : {"Jobs", "Changes", "BackupAdOptsSets", "RestoreAdOptsSets"}) {
        // Set to 0 on each turn, so the 1 expected below must come from the call and cannot be
        // left over from the table before.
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
    // The version number is all that changes, from the 1 read above to 2, while the columns stay
    // as they are. That alone has to stop the start-up.
    ASSERT_EQ(IndxSetTableVersion("Changes", db, 2), 1);
    IndxCloseDatabase(&db);
    EXPECT_EQ(open(), 0);
    EXPECT_TRUE(hvtest::Traced("Failed to open table 'Changes'"));
    // A refused start-up must not leave a half-open database behind. TearDown then calls
    // SchedDbClose with nothing open, which it has to accept.
    EXPECT_EQ(SchedDbIsOpen(), 0);
}

TEST_F(SchedDb, JobListsSelectByTypeTitleSwitchAndOwner) {
    // The owner is attached as an extension item. The list keeps its own reference, so the one
    // made here is released straight away; the job goes back to the caller, who hands it on to
    // addJob.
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
    // Clears the job's switch. It also differs from the first job in the case of its title, so one
    // record serves both the switched-off checks and the title search.
    off->description->flag = 0;
    addJob(owned(off, 502));
    addJob(schedtest::Job(3, "Report"));
    // Takes over the list: it copies the titles out and releases it, so one variable can be reused
    // for query after query. A null list gives an empty vector.
    auto titles = [](ListO* list) {
        std::vector<std::string> out;
        for (ListNodeO* n = list != nullptr ? list->first : nullptr; n != nullptr; n = n->next)
            out.push_back(static_cast<JobRecordO*>(n->item)->title);
        ObjRelease(&list);
        return out;
    };
    ListO* list = nullptr;
    // The second argument picks the job type, with -1 for any, and the third lets switched-off
    // jobs in. Type 1 with 0 gives one job, with 1 it gives two, and -1 with 1 gives all four.
    ASSERT_EQ(SchedDbGetJobList(&list, 1, 0), 1);
    EXPECT_EQ(titles(list), (std::vector<std::string>{"Nightly"}));
    ASSERT_EQ(SchedDbGetJobList(&list, 1, 1), 1);
    EXPECT_EQ(titles(list), (std::vector<std::string>{"Nightly", "nightly"}));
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
    // The search ignores case and takes no account of the switch: "NIGHTLY" finds both spellings,
    // the switched-off one included.
    ASSERT_EQ(SchedDbFindJobsByTitle(&list, 1, "NIGHTLY"), 1);
    EXPECT_EQ(titles(list), (std::vector<std::string>{"Nightly", "nightly"}));
    // Ownership is counted across job types and regardless of the switch: user 501 owns a type 1
    // and a type 2 job, and the one job of user 502 is switched off. The report job has no owner
    // and counts for nobody.
    EXPECT_EQ(SchedDbCountUserJobs(501), 2);
    EXPECT_EQ(SchedDbCountUserJobs(502), 1);
    EXPECT_EQ(SchedDbCountUserJobs(503), 0);
}

TEST_F(SchedDb, RecoveryClosesOnlyTheRunsAStopCutOff) {
    // The two jobs get ids 1 and 2, so a history line such as "1/2/1" below reads as job 1,
    // instance 2, phase 1.
    int32_t job = addJob(schedtest::Job(1, "Nightly", {schedtest::Phase("Repeating")}));
    int32_t other = addJob(schedtest::Job(1, "Weekly", {schedtest::Phase("Repeating")}));
    change(job, 1, 1, SCHED_JOB_STARTED);
    change(job, 1, 1, "Job completed successfully");
    change(job, 2, 1, SCHED_JOB_STARTED); /* cut off */
    change(other, 1, 1, SCHED_JOB_STARTED);
    change(other, 1, 2, "Job completed successfully"); /* another phase: the run stays open */
    restart();
    // The five records written above are left as they were and the two closing records come after
    // them. Instance 1 of job 1 gets none, because its start already has an end for the same job,
    // instance and phase.
    EXPECT_EQ(History(), (std::vector<std::string>{"1/1/1 Job Started", "1/1/1 Job completed successfully",
                                                   "1/2/1 Job Started", "2/1/1 Job Started",
                                                   "2/1/2 Job completed successfully",
                                                   "1/2/1 Scheduler aborted whilst job running",
                                                   "2/1/1 Scheduler aborted whilst job running"}));
    JobRecordO* record = nullptr;
    ASSERT_EQ(SchedDbGetJob(&record, job), 1);
    void* found = nullptr;
    // Recovery does more than write history: it also records the outcome in the job itself. Job 1
    // holds a single entry, for phase 1 with status 0, which stands for the run that was cut off.
    ASSERT_EQ(ListGetExtensionItem(&found, record->extensions, COMPLETION_STATES_EXTENSION_MAGIC), 1);
    auto* states = static_cast<CompletionStatesExtensionO*>(found);
    ASSERT_NE(states->results, nullptr);
    ASSERT_EQ(states->results->count, 1);
    auto* entry = static_cast<JobPhaseCompletionStatusO*>(states->results->first->item);
    EXPECT_EQ(entry->phase, 1);
    EXPECT_EQ(entry->status, 0);
    // The extension item came with a reference of its own, so it is released apart from the job
    // record that contains it.
    ObjRelease(&found);
    ObjRelease(&record);
    // A second start finds every run closed and adds nothing.
    restart();
    // Five records plus the two that the first restart added. An eighth would mean that recovery
    // fails to recognise its own closing records as the end of a run.
    EXPECT_EQ(History().size(), 7u);
}

TEST_F(SchedDb, TwoWaitingPhasesOfOneJobAndPhaseWordLeaveOnlyTheLater) {
    // The job needs two real phases so that the later-wins and earlier-loses orders can be tried
    // side by side under separate phase words.
    int32_t job =
        addJob(schedtest::Job(1, "Nightly", {schedtest::Phase("Repeating"), schedtest::Phase("Repeating")}));
    waiting(job, 1, 1, 1800000100);
    waiting(job, 1, 2, 1800000200); /* later: wins over the first */
    waiting(job, 2, 1, 1800000300);
    waiting(job, 2, 3, 1800000050);          /* earlier: loses to the listed one */
    waiting(job, 0x01000001, 4, 1800000400); /* a retry of phase 1 is another phase word */
    restart();
    // Of the five records two are dropped: 1800000100 loses to 1800000200 in phase 1, and
    // 1800000050 loses to 1800000300 in phase 2. The retry keeps its place because the whole phase
    // word is compared, not just the low part.
    EXPECT_EQ(SchedScheduledPhaseCount(), 3);
    ASSERT_NE(SchedFindScheduledPhase(job, 1), nullptr);
    EXPECT_EQ(SchedFindScheduledPhase(job, 1)->nextRunTime, 1800000200);
    // Instance 2 came with the later time, so the winning record survives as a whole; times and
    // instances of the two are not mixed.
    EXPECT_EQ(SchedFindScheduledPhase(job, 1)->instance->instance, 2);
    ASSERT_NE(SchedFindScheduledPhase(job, 2), nullptr);
    EXPECT_EQ(SchedFindScheduledPhase(job, 2)->nextRunTime, 1800000300);
    // The losers must be gone from the table as well as from the list in memory, or they would
    // come back at the next start. Sorting frees the check from the order of the walk.
    std::vector<int32_t> stored = storedPhases();
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, (std::vector<int32_t>{1800000200, 1800000300, 1800000400}));
}

TEST_F(SchedDb, TheHiddenDuplicationPhaseTakesItsStanzaFromTheOptionsSet) {
    JobGuiSetRecordO* nightly = schedtest::Set("Nightly dup", schedtest::Schedule(22, 15));
    ASSERT_EQ(SchedDbAddSet(nullptr, nullptr, nightly, "ScheduleSets"), 1);
    ObjRelease(&nightly);
    // One setting of the options set and the schedule type that phase 2 should then report.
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
        // Set names are unique within their table, so each turn needs an options set of its own:
        // "Options 1" to "Options 4".
        std::string optionsName = "Options " + std::to_string(++n);
        JobGuiSetRecordO* options =
            schedtest::Set(optionsName.c_str(), schedtest::Options(c.duplicate, c.dupSet));
        ASSERT_EQ(SchedDbAddSet(nullptr, nullptr, options, "BackupAdOptsSets"), 1);
        ObjRelease(&options);
        // The job record lists one phase, so a stanza for phase 2 cannot come from the record and
        // has to be worked out from the options set named here.
        int32_t job = addJob(schedtest::Job(1, c.label, {schedtest::Phase("Once")}, optionsName.c_str()));
        StnzT* stanza = nullptr;
        int32_t ok = SchedDbGetPhaseScheduleStanza(&stanza, job, 2);
        // No stanza is expected both with duplication off and with a schedule set that is missing.
        // An empty set name is not the same as a missing set: it gives "Immediate".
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
    // Each job has its own counter: job 5 reaches 2 while job 6 starts at 1. The counter is
    // stored, so after the restart job 5 goes on with 3.
    EXPECT_EQ(SchedDbNextInstanceNumber(5), 1);
    EXPECT_EQ(SchedDbNextInstanceNumber(5), 2);
    EXPECT_EQ(SchedDbNextInstanceNumber(6), 1);
    restart();
    EXPECT_EQ(SchedDbNextInstanceNumber(5), 3);
    // A disk that refuses to grow the records: no number, and none handed out again later.
    int pid = hvtest::StartChild([] {
        // By default SIGXFSZ ends a process that writes beyond its file size limit. With the
        // signal ignored the write fails with an error instead, and that is the path under test.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit old {};
        getrlimit(RLIMIT_FSIZE, &old);
        struct rlimit tight = old;
        // The soft limit alone goes to 0. The hard limit stays where it was, which is what allows
        // an ordinary process to raise the soft one again afterwards.
        tight.rlim_cur = 0;
        setrlimit(RLIMIT_FSIZE, &tight);
        // Two paths are refused: job 5 already has a number record that must be updated, while job
        // 7 has none and needs a new one.
        int32_t refusedUpdate = SchedDbNextInstanceNumber(5);
        int32_t refusedNew = SchedDbNextInstanceNumber(7);
        setrlimit(RLIMIT_FSIZE, &old);
        // The refused call must not use up a number or leave a changed counter in memory: job 5
        // had received 1, 2 and 3, so 4 is next, and job 7 still begins at 1.
        int32_t afterUpdate = SchedDbNextInstanceNumber(5);
        int32_t afterNew = SchedDbNextInstanceNumber(7);
        // The exit code tells which check failed: 10 plus 1, 2 or 4 for the first three. For
        // example, 14 means that the number after the refused update was wrong, and plain 10
        // leaves just the last check, job 7.
        return refusedUpdate == 0 && refusedNew == 0 && afterUpdate == 4 && afterNew == 1
                   ? 0
                   : 10 + (refusedUpdate != 0) + 2 * (refusedNew != 0) + 4 * (afterUpdate != 4);
    });
    EXPECT_EQ(hvtest::WaitExit(pid, std::chrono::seconds(60)), 0);
}

TEST_F(SchedDb, PurgeUsesTheReportLimitForReportJobsAndKeepsRecordsOfDeletedJobs) {
    // The ids come out as 1 to 4 in this order, which is how the history lines at the end are to
    // be read.
    int32_t report = addJob(schedtest::Job(3, "Report"));
    int32_t check = addJob(schedtest::Job(4, "Condition check"));
    int32_t backup = addJob(schedtest::Job(1, "Backup"));
    int32_t gone = addJob(schedtest::Job(1, "Deleted"));
    const int32_t day = 86400;
    // One second beyond the two-day limit, so this record must go, while the one a day old must
    // stay. The three-day record of the type 4 job goes as well, so that type follows the short
    // limit like type 3.
    change(report, 1, 1, "old report", gNow - 2 * day - 1);
    change(report, 2, 1, "recent report", gNow - day);
    change(check, 1, 1, "old check", gNow - 3 * day);
    change(backup, 1, 1, "backup 3 days", gNow - 3 * day);
    // The limit for the other jobs is 90 days: 91 days is purged and 3 days is kept, although 3
    // days would be too old for a report.
    change(backup, 2, 1, "backup 91 days", gNow - 91 * day);
    change(gone, 1, 1, "deleted job, 100 days", gNow - 100 * day);
    // Must happen before the purge. With its job still present the 100-day record would be over
    // the 90-day limit; once the job is gone the purge passes it by. Deleting a job does not
    // delete its history.
    ASSERT_EQ(SchedDbDeleteJob(gone), 1);
    ASSERT_EQ(SchedDbPurgeHistory(90, 2), 1);
    EXPECT_EQ(History(), (std::vector<std::string>{"1/2/1 recent report", "3/1/1 backup 3 days",
                                                   "4/1/1 deleted job, 100 days"}));
}

TEST_F(SchedDb, AddingASetRaisesSetCreatedNamingTheUser) {
    // Gives a fresh copy of the name for a non-null authorisation and null otherwise, so one test
    // covers both a known user and the 'Unknown' text.
    SchedDbSetUserNameSource([](void* authorisation) -> char* {
        return authorisation != nullptr ? schedtest::dup("alice") : nullptr;
    });
    ObjStringO* cookie = ObjStringNew("cookie");
    JobGuiSetRecordO* set = schedtest::Set("Daily", schedtest::Schedule(1, 0));
    int32_t id = 0;
    // The table name is written in lower case on purpose: names of set tables are matched without
    // case, unlike the set names further down.
    ASSERT_EQ(SchedDbAddSet(&id, cookie, set, "schedulesets"), 1);
    EXPECT_EQ(id, 1);
    JobGuiSetRecordO* other = schedtest::Set("Weekly", schedtest::Schedule(2, 0));
    ASSERT_EQ(SchedDbAddSet(&id, nullptr, other, "ScheduleSets"), 1);
    EXPECT_EQ(id, 2);
    ASSERT_EQ(SchedDbModifySet(cookie, set, "ScheduleSets"), 1);
    // An unknown table is refused and must raise no event, which is why the list below has three
    // entries for four calls.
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
    ASSERT_EQ(SchedDbGetSet(&got, "Daily", "ScheduleSets"), 1);
    // The refused second "Daily" had hour 3. Finding hour 1 shows that the stored set was not
    // overwritten by the failed add, nor by "daily", which is a set of its own.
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
    // The seeds hold two spellings of one client, three plug-ins that count as copies, and a
    // client, gamma, whose one set uses such a plug-in. With copies omitted gamma must therefore
    // vanish altogether.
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
    // Grouped searches leave the set name out and show the first spelling met, so a1 and a2 merge
    // into one "alpha" entry. The last case groups nothing: it lists each set as spelled, matches
    // the client without case, and still includes the Data Copy set although copies are to be
    // omitted.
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
        // The client is null in all cases but the last, so the helper has to pass null through; a
        // null client means no restriction.
        filter->client = schedtest::dup(c.client);
        // The wish to omit copies travels as an extension of the request. Without that extension
        // the copies are listed, so it is attached just for the cases that need it.
        if (c.omitCopies) {
            auto* copies = SCHED_MAKE(SchedSetFilterCopiesExtensionO, SCHED_SET_FILTER_COPIES_EXTENSION);
            copies->omitCopies = 1;
            ListSetExtensionItem(&filter->extension, copies);
            ObjRelease(&copies);
        }
        ListO* found = nullptr;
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

TEST_F(SchedDb, TheLastStartOfAJobIsItsLatestStartedRecordByDateNotByInsertion) {
    change(1, 1, 1, "Job Started", 1770000100);
    change(1, 1, 1, "Job completed successfully", 1770000900);
    change(1, 2, 1, "Job Started", 1770005000);
    change(2, 1, 1, "Job Started", 1770009000);
    // Job 1 has starts at 1770000100, 1770005000 and 1770002000 in order of insertion. Taking the
    // last one added would give 1770002000; the right answer is 1770005000. The completion at
    // 1770009500 is later still but is not a start.
    change(1, 3, 1, "Job Started", 1770002000); /* added last, dated earlier */
    change(1, 2, 1, "Job completed successfully", 1770009500);
    change(3, 1, 1, "Job completed successfully", 1770009900); /* never started */
    struct Case {
        int32_t job;
        int32_t found;
        int32_t time;
    };
    for (const Case& c : {Case{1, 1, 1770005000}, Case{2, 1, 1770009000}, Case{3, 0, -7}, Case{4, 0, -7}}) {
        // A marker value no record carries. Where no start is found, for job 3 with just a
        // completion and job 4 with no history, it must come back untouched.
        int32_t time = -7;
        EXPECT_EQ(SchedDbGetLastStartTime(&time, c.job), c.found) << "job " << c.job;
        EXPECT_EQ(time, c.time) << "job " << c.job;
    }
}

TEST_F(SchedDb, InstanceDataIsOneRecordPerInstanceAndItsStatsGoWithTheStatusList) {
    // Stores one instance record. A negative byte count means a record without transfer
    // statistics, which is a different case from having no record at all.
    auto data = [](int32_t job, int32_t instance, int64_t bytes) {
        auto* d = SCHED_MAKE(SchedInstanceDataO, JOB_INSTANCE_DATA);
        d->jobId = job;
        d->instance = instance;
        if (bytes >= 0) {
            auto* stats = SCHED_MAKE(JobTransferStatsO, JOB_TRANSFER_STATS);
            stats->bytes = bytes;
            stats->transferTime = 7;
            ListSetExtensionItem(&d->extension, stats);
            ObjRelease(&stats);
        }
        EXPECT_EQ(SchedDbStoreInstanceData(d), 1);
        ObjRelease(&d);
    };
    data(1, 1, 100);
    // Larger than 32 bits can hold, so a byte count cut short anywhere on the way to disk and back
    // would show up here and in the status list.
    data(1, 1, 5000000000LL); /* replaces the first */
    data(1, 2, -1);
    data(2, 1, 42);
    // Returns the stored byte count, -1 for a record without statistics and -2 when there is no
    // record, so the three cases can be told apart in one comparison.
    auto bytesOf = [](int32_t job, int32_t instance) -> int64_t {
        SchedJobInstanceO* run = nullptr;
        EXPECT_EQ(SchedJobInstanceCreate(&run, job, 1, instance), 1);
        SchedInstanceDataO* d = nullptr;
        int64_t bytes = -2;
        if (SchedDbGetInstanceData(&d, run) == 1) {
            void* stats = nullptr;
            bytes = ListGetExtensionItem(&stats, d->extension, JOB_TRANSFER_STATS_MAGIC) == 1
                        ? static_cast<JobTransferStatsO*>(stats)->bytes
                        : -1;
            ObjRelease(&stats);
        }
        ObjRelease(&d);
        ObjRelease(&run);
        return bytes;
    };
    EXPECT_EQ(bytesOf(1, 1), 5000000000LL);
    EXPECT_EQ(bytesOf(1, 2), -1);
    EXPECT_EQ(bytesOf(1, 3), -2);
    EXPECT_EQ(SchedDbDeleteInstanceData(1, 2), 1);
    EXPECT_EQ(bytesOf(1, 2), -2);
    EXPECT_EQ(bytesOf(1, 1), 5000000000LL) << "another instance's record is kept";

    // History: job 1 instance 1 ran phases 1 and 2; instance 3 started before the range;
    // job 2 still runs; job 3 started after it.
    change(1, 3, 1, "Job Started", 1770000000);
    change(1, 1, 1, "Job Started", 1770001000);
    change(2, 1, 1, "Job Started", 1770001500);
    change(1, 3, 1, "Job failed", 1770001600);
    change(1, 1, 1, "Job completed successfully", 1770002000);
    change(1, 1, 2, "Job Started", 1770002100);
    change(1, 1, 2, "Job completed successfully", 1770002500);
    change(3, 1, 1, "Job Started", 1770009000);
    // Flattens each status to "job/instance/phase start-end text bytes", with "-" where no
    // statistics are attached, so a whole list can be compared at once.
    auto statuses = [](int32_t from, int32_t to) {
        ListO* list = nullptr;
        std::vector<std::string> out;
        EXPECT_EQ(SchedDbGetInstanceStatusList(&list, from, to), 1);
        for (ListNodeO* n = list != nullptr ? list->first : nullptr; n != nullptr; n = n->next) {
            auto* s = static_cast<SchedInstStatusO*>(n->item);
            void* stats = nullptr;
            std::string bytes = ListGetExtensionItem(&stats, s->extension, JOB_TRANSFER_STATS_MAGIC) == 1
                                    ? std::to_string(static_cast<JobTransferStatsO*>(stats)->bytes)
                                    : "-";
            ObjRelease(&stats);
            out.push_back(std::to_string(s->jobId) + "/" + std::to_string(s->instance) + "/" +
                          std::to_string(s->phase) + " " + std::to_string(s->startTime) + "-" +
                          std::to_string(s->endTime) + " " + ObjGetString(s->status) + " " + bytes);
        }
        ObjRelease(&list);
        return out;
    };
    // The range is tested against the start of a run: instance 3 started 500 seconds too early and
    // job 3 4000 seconds too late. Both phases of instance 1 show 5000000000 because statistics
    // belong to the instance, not to the phase. The open run of job 2 has end time 0 and the text
    // "Running".
    EXPECT_EQ(statuses(1770000500, 1770005000),
              (std::vector<std::string>{"1/1/1 1770001000-1770002000 Job completed successfully 5000000000",
                                        "1/1/2 1770002100-1770002500 Job completed successfully 5000000000",
                                        "2/1/1 1770001500-0 Running 42"}));
    // A zero at either end means no limit there: with both zero all five runs appear, and with a
    // start of 1770009500 none does, as the latest run began at 1770009000.
    EXPECT_EQ(statuses(0, 0).size(), 5u);
    EXPECT_EQ(statuses(1770009500, 0), std::vector<std::string>{});
}

/* ids - a LIST (of any kind) of OBJ_INTEGER */
ListO* ids(std::vector<int32_t> values) {
    // The kind 0 leaves the list open to mixed items, which the delete of waiting phases below
    // relies on when it puts a record among the ids. The caller owns the list.
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    for (int32_t v : values) {
        ObjIntegerO* i = ObjIntegerNew(v);
        ListAddLastItem(list, i);
        ObjRelease(&i);
    }
    return list;
}

// Reads integers by their value and other records through their first four bytes, so it works just
// for record types whose id is the first field, as with jobs and waiting phases here. It does not
// release the list, unlike titles().
std::vector<int32_t> values(ListO* list) {
    std::vector<int32_t> out;
    for (ListNodeO* n = list != nullptr ? list->first : nullptr; n != nullptr; n = n->next)
        out.push_back(ObjCheckType(n->item, OBJ_INTEGER_MAGIC) ? static_cast<ObjIntegerO*>(n->item)->value
                                                               : *static_cast<int32_t*>(n->item));
    return out;
}

TEST_F(SchedDb, BulkOperationsDoWhatTheyCanAndReturnWhatFailed) {
    const int32_t a = addJob(schedtest::Job(1, "A")), b = addJob(schedtest::Job(1, "B")),
                  c = addJob(schedtest::Job(1, "C"));
    // Input and output at once: the call takes the keys it finds out of the list. The missing 999
    // does not make the call fail; it returns 1 and leaves 999 behind.
    ListO* keys = ids({a, 999, c});
    ListO* found = nullptr;
    ASSERT_EQ(SchedDbGetJobs(&found, keys), 1);
    EXPECT_EQ(values(found), (std::vector<int32_t>{a, c}));
    EXPECT_EQ(values(keys), (std::vector<int32_t>{999})) << "the list keeps the keys not found";
    ObjRelease(&keys);

    // Rewritten from the records fetched; a record whose id is gone fails alone.
    static_cast<JobRecordO*>(found->first->item)->type = 2;
    // Has an id that is not in the table. It goes after the two real jobs, and the type read back
    // further down shows that they were written although the call as a whole returns 0.
    JobRecordO* ghost = schedtest::Job(1, "Ghost");
    ghost->jobId = 998;
    ListAddLastItem(found, ghost);
    ObjRelease(&ghost);
    ListO* failed = nullptr;
    EXPECT_EQ(SchedDbModifyJobs(&failed, found), 0);
    EXPECT_EQ(values(failed), (std::vector<int32_t>{998}));
    ObjRelease(&failed);
    ObjRelease(&found);
    JobRecordO* job = nullptr;
    ASSERT_EQ(SchedDbGetJob(&job, a), 1);
    EXPECT_EQ(job->type, 2);
    ObjRelease(&job);

    // Deleting ids of which one does not exist deletes the others and returns that one.
    keys = ids({a, 997, b});
    EXPECT_EQ(SchedDbDeleteJobs(&failed, keys), 0);
    EXPECT_EQ(values(failed), (std::vector<int32_t>{997}));
    ObjRelease(&failed);
    ObjRelease(&keys);
    ListO* left = nullptr;
    ASSERT_EQ(SchedDbGetJobList(&left, -1, 1), 1);
    EXPECT_EQ(values(left), (std::vector<int32_t>{c}));
    ObjRelease(&left);

    // Waiting phases: added all, then deleted by record and by id, one of them twice.
    ListO* phases = ListNewFromPool(SCHED_PHASE_INFO_MAGIC, MemGetDefaultPoolId());
    // Both phases share job, phase and instance. Adding does not reduce them to one; that is done
    // at start-up, so both are still there to be modified and deleted by the calls below.
    for (int32_t next : {1900000000, 1900000100}) {
        SchedPhaseInfoO* p = nullptr;
        ASSERT_EQ(SchedPhaseInfoCreate(&p, c, 1, 1, next), 1);
        ListAddLastItem(phases, p);
        ObjRelease(&p);
    }
    EXPECT_EQ(SchedDbAddScheduledPhases(&failed, phases), 1);
    EXPECT_EQ(failed, nullptr);
    // Taken after the add, when the records carry the ids they were stored under.
    std::vector<int32_t> added = values(phases);
    static_cast<SchedPhaseInfoO*>(phases->first->item)->onHold = 1;
    EXPECT_EQ(SchedDbModifyScheduledPhases(&failed, phases), 1);
    // Together with the record put in front below there are three keys: the first phase as a
    // record, then the id of the second phase twice. The second key deletes that phase, so the
    // third finds nothing and is the one returned.
    keys = ids({added[1], added[1]});
    ListAddFirstItem(keys, phases->first->item);
    EXPECT_EQ(SchedDbDeleteScheduledPhases(&failed, keys), 0);
    EXPECT_EQ(values(failed), (std::vector<int32_t>{added[1]}));
    ObjRelease(&failed);
    ObjRelease(&keys);
    ObjRelease(&phases);
    EXPECT_EQ(storedPhases(), std::vector<int32_t>{});
}

TEST_F(SchedDb, OwnersAreReassignedAndPoliciesKeptByNameIgnoringCase) {
    // A negative user id leaves the job without an owner extension, so the reassignment also meets
    // a job that has nothing to change.
    auto owned = [](const char* title, int32_t uid) {
        JobRecordO* job = schedtest::Job(1, title);
        if (uid >= 0) {
            auto* owner = SCHED_MAKE(JobOwnerO, JOB_OWNER);
            owner->uid = uid;
            owner->name = schedtest::dup("old");
            ListSetExtensionItem(&job->extensions, owner);
            ObjRelease(&owner);
        }
        return job;
    };
    const int32_t mine = addJob(owned("Mine", 501));
    addJob(owned("Theirs", 502));
    addJob(owned("Nobody's", -1));
    // The fields are the old user id, the new user id and the new name. The name is checked as
    // well as the id, because an owner record keeps both and they must change together.
    SchedReassignContextT context{501, 777, "newowner"};
    ASSERT_EQ(SchedDbReassignJobOwner(&context), 1);
    EXPECT_EQ(SchedDbCountUserJobs(501), 0);
    EXPECT_EQ(SchedDbCountUserJobs(777), 1);
    EXPECT_EQ(SchedDbCountUserJobs(502), 1);
    JobRecordO* job = nullptr;
    ASSERT_EQ(SchedDbGetJob(&job, mine), 1);
    void* owner = nullptr;
    ASSERT_EQ(ListGetExtensionItem(&owner, job->extensions, JOB_OWNER_MAGIC), 1);
    EXPECT_STREQ(static_cast<JobOwnerO*>(owner)->name, "newowner");
    ObjRelease(&owner);
    ObjRelease(&job);

    // A policy object is kept under its name (its first field); the names are unique
    // without case.
    auto policy = [](const char* name, const char* note) {
        auto* p = SCHED_MAKE(PolicyNameExtensionO, POLICY_NAME_EXTENSION);
        p->text1 = schedtest::dup(name);
        p->text2 = schedtest::dup(note);
        return p;
    };
    for (auto [name, note] : {std::pair{"Weekly", "w"}, std::pair{"Daily", "d"}}) {
        auto* p = policy(name, note);
        EXPECT_EQ(SchedDbAddPolicy(p), 1);
        ObjRelease(&p);
    }
    // Differs from the stored "Daily" in case alone, so it must be refused as a duplicate.
    auto* clash = policy("DAILY", "x");
    EXPECT_EQ(SchedDbAddPolicy(clash), 0);
    ObjRelease(&clash);
    auto* changed = policy("Daily", "d2");
    EXPECT_EQ(SchedDbModifyPolicy("daily", changed), 1);
    ObjRelease(&changed);
    void* got = nullptr;
    ASSERT_EQ(SchedDbGetPolicy(&got, "DAILY"), 1);
    EXPECT_STREQ(static_cast<PolicyNameExtensionO*>(got)->text2, "d2");
    ObjRelease(&got);
    ListO* list = nullptr;
    ASSERT_EQ(SchedDbGetPolicyList(&list), 1);
    std::vector<std::string> names;
    for (ListNodeO* n = list->first; n != nullptr; n = n->next)
        names.push_back(static_cast<PolicyNameExtensionO*>(n->item)->text1);
    // "Weekly" was added first, yet "Daily" comes first: the list follows the names, not the order
    // of insertion.
    EXPECT_EQ(names, (std::vector<std::string>{"Daily", "Weekly"}));
    ObjRelease(&list);

    // Jobs made by a stored policy move out of the list given.
    JobRecordO* byPolicy = schedtest::Job(1, "By policy");
    // The job names its policy in lower case while the stored one is "Weekly", so the match has to
    // ignore case here too. "Monthly" below was never stored, which leaves its job in the list.
    auto* ext = policy("weekly", "");
    ListSetExtensionItem(&byPolicy->extensions, ext);
    ObjRelease(&ext);
    JobRecordO* byGone = schedtest::Job(1, "By a gone policy");
    ext = policy("Monthly", "");
    ListSetExtensionItem(&byGone->extensions, ext);
    ObjRelease(&ext);
    ListO* records = ListNewFromPool(JOB_RECORD_MAGIC, MemGetDefaultPoolId());
    for (JobRecordO* r : {byPolicy, byGone}) {
        ListAddLastItem(records, r);
        ObjRelease(&r);
    }
    ListO* moved = nullptr;
    ASSERT_EQ(SchedDbSelectPolicyJobs(&moved, records), 1);
    ASSERT_EQ(moved->count, 1);
    EXPECT_STREQ(static_cast<JobRecordO*>(moved->first->item)->title, "By policy");
    ASSERT_EQ(records->count, 1);
    EXPECT_STREQ(static_cast<JobRecordO*>(records->first->item)->title, "By a gone policy");
    ObjRelease(&moved);
    ObjRelease(&records);

    EXPECT_EQ(SchedDbDeletePolicy("WEEKLY"), 1);
    EXPECT_EQ(SchedDbGetPolicy(&got, "Weekly"), 0);
}

/* A restore source over a recorded backup stream: it gives the first `limit` objects, then
 * fails (or, with `sabotage`, first puts a plain file where the database directory was). */
struct Stream {
    // Holds one reference per object, released by the destructor. The stream is handed around by
    // pointer, since a copy would release the same references a second time.
    std::vector<void*> objects;
    // Position of the next object to give. Setting it back to 0 plays the same stream again.
    size_t next = 0;
    size_t limit = SIZE_MAX;
    // Path of the database directory to displace when the stream stops; empty for a plain stop.
    std::string sabotage;
    ~Stream() {
        for (void*& o : objects)
            ObjRelease(&o);
    }
};

// Backup callback: takes a reference of its own, so the object outlives the backup that produced
// it.
int32_t keepObject(void* object, void* data) {
    ObjIncRefCount(object);
    static_cast<Stream*>(data)->objects.push_back(object);
    return 1;
}

// Restore callback: hands out one object with a reference for the receiver, while the stream keeps
// its own so that it can be replayed. It returns 0 with a null object once the stream or its limit
// is used up.
int32_t giveObject(void** object, void* data) {
    auto* stream = static_cast<Stream*>(data);
    *object = nullptr;
    if (stream->next >= stream->objects.size() || stream->next >= stream->limit) {
        if (!stream->sabotage.empty()) {
            // The directory is moved aside and an empty plain file takes its name, so a later open
            // finds something there that is not a database directory. Should the callback be
            // called again, the rename fails, since a file cannot replace a directory, and nothing
            // more happens.
            std::string moved = stream->sabotage + ".gone";
            if (rename(stream->sabotage.c_str(), moved.c_str()) == 0)
                if (FILE* f = fopen(stream->sabotage.c_str(), "w"))
                    fclose(f);
        }
        return 0;
    }
    void* o = stream->objects[stream->next++];
    ObjIncRefCount(o);
    *object = o;
    return 1;
}

// Adds a way to capture the current database as a replayable stream and to list all job titles,
// switched-off jobs included, so that the state before and after a restore can be compared.
class SchedDbRestoreTest : public SchedDb {
protected:
    /* record - a backup of the database as it stands, through the database library */
    void record(Stream* stream) {
        // The scheduler lets go of the database before the library opens it, and opens it again at
        // the end, so the caller finds it in service as before.
        SchedDbClose();
        IndxDatabaseO* db = nullptr;
        ASSERT_EQ(IndxOpenDatabase(&db, SCHED_DATABASE_NAME, nullptr), 1);
        ASSERT_EQ(DbBackupDatabase(nullptr, db, nullptr, keepObject, nullptr, stream, 1, nullptr, nullptr),
                  1);
        IndxCloseDatabase(&db);
        ASSERT_EQ(open(), 1);
    }
    std::vector<std::string> titles() {
        ListO* list = nullptr;
        EXPECT_EQ(SchedDbGetJobList(&list, -1, 1), 1);
        std::vector<std::string> out;
        for (ListNodeO* n = list != nullptr ? list->first : nullptr; n != nullptr; n = n->next)
            out.push_back(static_cast<JobRecordO*>(n->item)->title);
        ObjRelease(&list);
        return out;
    }
};

TEST_F(SchedDb, TheBackupSizeOfAnEmptyDatabaseIsTheBaseFigureAndGrowsWithItsRecords) {
    int64_t bytes = 0;
    int32_t objects = 0;
    ASSERT_EQ(SchedDbBackupSizeEstimate(&bytes, &objects), 1);
    EXPECT_EQ(bytes, 10485760);
    // 1 for the database, 14 for its tables and 1 for the end marker make 16; the check allows
    // more.
    EXPECT_GE(objects, 16) << "the database, its fourteen tables and the end marker";
    JobRecordO* job = schedtest::Job(1, "Nightly");
    // Measured before addJob, which gives up this function's reference to the record.
    const int64_t one = ObjSerializedSize(job);
    addJob(job);
    int64_t after = 0;
    ASSERT_EQ(SchedDbBackupSizeEstimate(&after, &objects), 1);
    EXPECT_GT(after, 10485760 + one) << "the record and its head";
    // The estimate must grow by the serialized record plus some overhead, but by less than 64
    // bytes of it, so counting the record twice would fail as soon as it is 64 bytes or longer.
    EXPECT_LT(after, 10485760 + one + 64);
}

TEST_F(SchedDbRestoreTest, AWholeStreamReplacesTheDatabaseABrokenOneLeavesTheOldOneServing) {
    addJob(schedtest::Job(1, "Nightly"));
    Stream stream;
    record(&stream);
    ASSERT_GT(stream.objects.size(), 3u);
    // Added after the recording, so it is in the old database but not in the stream. Its title
    // tells below which of the two is being served.
    addJob(schedtest::Job(1, "Weekly"));

    // Cut off before its end marker: the old database is open again, with both jobs, and the
    // job list is rebuilt once (not doubled).
    stream.limit = stream.objects.size() - 1;
    EXPECT_EQ(SchedDbRestoreFrom(giveObject, &stream), 0);
    EXPECT_EQ(SchedDbIsOpen(), 1);
    EXPECT_EQ(titles(), (std::vector<std::string>{"Nightly", "Weekly"}));
    EXPECT_EQ(SchedJobCount(), 2);

    // The whole stream: the database is left closed, and the next start reads the restored one.
    stream.next = 0;
    stream.limit = SIZE_MAX;
    EXPECT_EQ(SchedDbRestoreFrom(giveObject, &stream), 1) << traces();
    EXPECT_EQ(SchedDbIsOpen(), 0);
    // A successful restore does not reopen the database by itself, so the test has to, as TearDown
    // and titles() expect one that is open.
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(titles(), (std::vector<std::string>{"Nightly"}));
}

TEST_F(SchedDbRestoreTest, AFailedRestoreThatCannotReopenTheOldDatabaseEndsTheProcess) {
    addJob(schedtest::Job(1, "Nightly"));
    Stream stream;
    record(&stream);
    // Two objects are enough to get the restore under way; then the source fails and swaps the
    // database directory for a file, so the fallback to the old database must fail too.
    stream.limit = 2;
    stream.sabotage = home_.file("db/" SCHED_DATABASE_NAME);
    // Empties the output buffers before the fork; otherwise the child would carry a copy of
    // unwritten text that could be printed twice.
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        SchedDbRestoreFrom(giveObject, &stream);
        // _exit skips the exit handlers and buffers copied from the parent, so the child cannot
        // run gtest's end-of-program work. Status 0 is kept for the one outcome that must not
        // happen.
        _exit(0); /* served on without a database: the fault */
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Ended by the crash it asks for (or its exit when the signal is caught), never served on.
    EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) ||
                (WIFEXITED(status) && WEXITSTATUS(status) == 1))
        << "status " << status;
    // The child got as far as the reopen: its source had put a file where the database was.
    EXPECT_EQ(access((home_.file("db/" SCHED_DATABASE_NAME) + ".gone").c_str(), F_OK), 0);
}

// ---- bulk scheduling requests, the history view and the object monitor ----

SchedNewPhaseContextO* request(int32_t job, int32_t instance, int32_t phase, void* session = nullptr) {
    // Builds a scheduling request. An instance of -1 asks for a new number, and both run times
    // start at -1 as not given. The session, when there is one, gets an added reference, so the
    // caller still has to release its own.
    auto* r =
        schedtest::make<SchedNewPhaseContextO>(SCHED_NEW_PHASE_CONTEXT_MAGIC, SCHED_NEW_PHASE_CONTEXT_FORMAT);
    r->jobId = job;
    r->instance = instance;
    r->phase = phase;
    r->nextRunTime = -1;
    r->lastRunTime = -1;
    if (session != nullptr && ObjIncRefCount(session) == 1)
        r->sessionId = session;
    return r;
}

// Takes over the references of the items, so requests can be made in the argument list. Pointers
// kept by the caller stay valid for as long as the list does.
ListO* requests(std::vector<SchedNewPhaseContextO*> items) {
    ListO* list = ListNewFromPool(SCHED_NEW_PHASE_CONTEXT_MAGIC, MemGetDefaultPoolId());
    for (SchedNewPhaseContextO* r : items) {
        ListAddLastItem(list, r);
        ObjRelease(&r);
    }
    return list;
}

// Counts from 1, which is why the loops pass i + 1. The result is borrowed from the list and must
// not be released or used after the list is gone.
SchedNewPhaseContextO* nth(ListO* list, int32_t n) {
    void* item = nullptr;
    ListGetNthItem(&item, list, n);
    auto* r = static_cast<SchedNewPhaseContextO*>(item);
    ObjRelease(&item); /* the list keeps its reference */
    return r;
}

TEST_F(SchedDb, BulkStanzaLoadingGivesEveryRequestItsPhaseStanzaOrAnEmptyOne) {
    JobGuiSetRecordO* nightly = schedtest::Set("Nightly", schedtest::Schedule(22, 15));
    ASSERT_EQ(SchedDbAddSet(nullptr, nullptr, nightly, "ScheduleSets"), 1);
    ObjRelease(&nightly);
    int32_t fromSet = addJob(schedtest::Job(1, "From set", {schedtest::Phase(nullptr, "Nightly")}));
    int32_t explicitly =
        addJob(schedtest::Job(1, "Explicit", {schedtest::Phase("Once"), schedtest::Phase("Weekly")}));
    struct Case {
        int32_t job, phase;
        const char* scheduleType; /* "" for the empty stanza */
    };
    // Not sorted by job: the results follow the requests' own order.
    const std::vector<Case> cases = {
        {explicitly, 2, "Weekly"},
        {fromSet, 1, "Repeating"},
        {explicitly, 1, "Once"},
        {explicitly, 3, ""},
        {999, 1, ""},
        {explicitly, 1 | (2 << 24), "Once"},
    };
    std::vector<SchedNewPhaseContextO*> items;
    for (const Case& c : cases)
        items.push_back(request(c.job, -1, c.phase));
    // A work item already there stays in front of the stanza.
    ObjIntegerO* type = ObjIntegerNew(1);
    ListSetExtensionItem(&items[0]->extension, type);
    ObjRelease(&type);
    ListO* list = requests(items);
    ASSERT_EQ(SchedDbLoadScheduleStanzas(list), 1);
    for (size_t i = 0; i < cases.size(); i++) {
        SchedNewPhaseContextO* r = nth(list, int32_t(i) + 1);
        ASSERT_NE(r->extension, nullptr) << i;
        ASSERT_EQ(r->extension->count, i == 0 ? 2 : 1) << i;
        auto* item = static_cast<ObjStanzaO*>(r->extension->last->item);
        ASSERT_TRUE(ObjCheckType(item, OBJ_STANZA_MAGIC)) << i;
        ASSERT_NE(item->stanza, nullptr) << i;
        char* type = nullptr;
        StnzGetString(item->stanza, "Schedule Type", "", &type);
        EXPECT_EQ(schedtest::Text(type), cases[i].scheduleType) << i;
        MemFree(&type);
    }
    ObjRelease(&list);
    // A list that holds anything but requests is refused untouched.
    ListO* mixed = ListNewFromPool(0, MemGetDefaultPoolId());
    // Added without requests(), so the test keeps its own reference and can look at the request
    // after the refusal. It comes before the stray item, so a check made only while working
    // through the list would already have changed it.
    SchedNewPhaseContextO* good = request(explicitly, -1, 1);
    ListAddLastItem(mixed, good);
    ObjIntegerO* stray = ObjIntegerNew(3);
    ListAddLastItem(mixed, stray);
    ObjRelease(&stray);
    EXPECT_EQ(SchedDbLoadScheduleStanzas(mixed), 0);
    EXPECT_EQ(good->extension, nullptr);
    ObjRelease(&good);
    ObjRelease(&mixed);
    EXPECT_EQ(SchedDbLoadScheduleStanzas(nullptr), 0);
}

TEST_F(SchedDb, BulkInstanceAssignmentNumbersNewRunsAndKeepsExistingOnes) {
    // Uses up number 1 of job 5, so the two new runs below must get 2 and 3 in the order of the
    // list.
    EXPECT_EQ(SchedDbNextInstanceNumber(5), 1);
    ObjUniqueO* old = ObjUniqueNewSessionId(6, 9, 1);
    // A copy of the value, taken before the call, to show later that the caller's object was not
    // written to.
    const UniqueT before = *ObjGetUnique(old);
    ListO* list =
        requests({request(5, -1, 1), request(5, -1, 2), request(6, 9, 3 | (1 << 24), old), request(7, 4, 2)});
    ASSERT_EQ(SchedDbAssignInstances(list), 1);
    struct Want {
        uint32_t job, instance;
        int32_t phase;
    };
    // The first two runs are numbered anew and the last two keep the instances they came with. The
    // third asks for a retry of phase 3, and its session holds plain 3. The fourth had no session
    // and is given one.
    const Want want[] = {{5, 2, 1}, {5, 3, 2}, {6, 9, 3}, {7, 4, 2}};
    for (int32_t i = 0; i < 4; i++) {
        SchedNewPhaseContextO* r = nth(list, i + 1);
        EXPECT_EQ(uint32_t(r->instance), want[i].instance) << i;
        ASSERT_TRUE(ObjCheckType(r->sessionId, OBJ_UNIQUE_MAGIC)) << i;
        const UniqueT* id = ObjGetUnique(r->sessionId);
        EXPECT_EQ(UniqueGetSessionJobId(id), want[i].job) << i;
        EXPECT_EQ(UniqueGetSessionInstance(id), want[i].instance) << i;
        EXPECT_EQ(UniqueGetSessionPhase(id), want[i].phase) << i;
    }
    // The existing run keeps its session (same base) in a copy; the caller's id is untouched.
    SchedNewPhaseContextO* kept = nth(list, 3);
    EXPECT_NE(kept->sessionId, static_cast<void*>(old));
    EXPECT_EQ(UniqueBaseCompare(ObjGetUnique(kept->sessionId), &before), 0);
    EXPECT_EQ(memcmp(ObjGetUnique(old), &before, sizeof before), 0);
    ObjRelease(&old);
    ObjRelease(&list);
    // A number that cannot be written is not handed out, and the next one is still unique.
    int pid = hvtest::StartChild([] {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit old {};
        getrlimit(RLIMIT_FSIZE, &old);
        struct rlimit tight = old;
        tight.rlim_cur = 0;
        setrlimit(RLIMIT_FSIZE, &tight);
        ListO* refused = requests({request(5, -1, 1), request(8, 2, 1)});
        int32_t result = SchedDbAssignInstances(refused);
        setrlimit(RLIMIT_FSIZE, &old);
        SchedNewPhaseContextO* first = nth(refused, 1);
        SchedNewPhaseContextO* second = nth(refused, 2);
        // Requests fail one by one: job 5 needs a stored number and stays at -1 without a session,
        // while job 8 brought instance 2 and gets its session although the call returns 0. Job 5
        // had reached 3, so the next number is 4.
        bool ok = result == 0 && first->instance == -1 && first->sessionId == nullptr &&
                  second->instance == 2 && ObjCheckType(second->sessionId, OBJ_UNIQUE_MAGIC);
        ObjRelease(&refused);
        return ok && SchedDbNextInstanceNumber(5) == 4 ? 0 : 1;
    });
    EXPECT_EQ(hvtest::WaitExit(pid, std::chrono::seconds(60)), 0);
}

TEST_F(SchedDb, ARepeatedRunNamesTheOriginalRunOfTheInstanceItRepeats) {
    // Instance 4 of job 1 was itself a repeat of instance 2.
    auto* data = SCHED_MAKE(SchedInstanceDataO, JOB_INSTANCE_DATA);
    data->jobId = 1;
    data->instance = 4;
    auto* stored = schedtest::make<SchedOriginalInstanceO>(SCHED_ORIGINAL_INSTANCE_MAGIC,
                                                           SCHED_ORIGINAL_INSTANCE_FORMAT);
    ASSERT_EQ(SchedJobInstanceCreate(&stored->instance, 1, 1, 2), 1);
    ListSetExtensionItem(&data->extension, stored);
    ObjRelease(&stored);
    ASSERT_EQ(SchedDbStoreInstanceData(data), 1);
    ObjRelease(&data);

    // Builds a request with two work items in this order: the job type, then the earlier run to be
    // repeated.
    auto repeating = [](int32_t job, int32_t instance) {
        SchedNewPhaseContextO* r = request(job, -1, 1);
        ObjIntegerO* type = ObjIntegerNew(1);
        ListSetExtensionItem(&r->extension, type);
        ObjRelease(&type);
        SchedJobInstanceO* earlier = nullptr;
        EXPECT_EQ(SchedJobInstanceCreate(&earlier, job, 1, instance), 1);
        ListAddLastItem(r->extension, earlier);
        ObjRelease(&earlier);
        return r;
    };
    ListO* list = requests({repeating(1, 4), repeating(1, 5), request(1, -1, 1)});
    ASSERT_EQ(SchedDbAttachOriginalInstances(list), 1);
    // Instance 4 leads to its stored original, 2. Instance 5 has no stored data and counts as the
    // original itself. The third request repeats nothing and stays without one.
    const int32_t originalOf[] = {2, 5};
    for (int32_t i = 0; i < 2; i++) {
        SchedNewPhaseContextO* r = nth(list, i + 1);
        auto* original = static_cast<SchedOriginalInstanceO*>(r->original);
        ASSERT_TRUE(ObjCheckType(original, SCHED_ORIGINAL_INSTANCE_MAGIC)) << i;
        ASSERT_TRUE(ObjCheckType(original->instance, JOB_INSTANCE_MAGIC)) << i;
        EXPECT_EQ(original->instance->jobId, 1) << i;
        EXPECT_EQ(original->instance->instance, originalOf[i]) << i;
        // The earlier run left the work items; the job type stays.
        ASSERT_EQ(r->extension->count, 1) << i;
        EXPECT_TRUE(ObjCheckType(r->extension->first->item, OBJ_INTEGER_MAGIC)) << i;
    }
    EXPECT_EQ(nth(list, 3)->original, nullptr);
    ObjRelease(&list);
}

struct ViewRow {
    int32_t job, instance, phase, date;
    std::string message;
    bool session;
};
std::vector<ViewRow> gView;
// Number of the row that is refused, or a negative value to accept all rows.
int32_t gViewRefuseAfter = -1;
int32_t recordView(int32_t job, int32_t instance, int32_t phase, const char* message, int32_t date,
                   void* session) {
    gView.push_back(
        {job, instance, phase, date, schedtest::Text(message), ObjCheckType(session, OBJ_UNIQUE_MAGIC) == 1});
    // The row is stored before the answer is given, so a refused row is counted too: with a limit
    // of 2 the first row returns 1 and the second 0, leaving two rows in gView.
    return gViewRefuseAfter < 0 || int32_t(gView.size()) < gViewRefuseAfter ? 1 : 0;
}

TEST_F(SchedDb, TheHistoryViewGetsEveryRecordButTheStartsInIdOrder) {
    change(2, 1, 1, SCHED_JOB_STARTED, 300);
    change(2, 1, 1, "Completed OK", 400);
    change(1, 3, 2, "Failed", 100); /* an earlier date, a later Id */
    change(1, 4, 1, SCHED_JOB_STARTED, 500);
    change(1, 4, 1, "Aborted", 600);
    EXPECT_EQ(SchedDbLoadHistoryView(), 1); /* no view registered: nothing to do */
    gView.clear();
    gViewRefuseAfter = -1;
    SchedDbSetHistoryViewHook(recordView);
    EXPECT_EQ(SchedDbLoadHistoryView(), 1);
    // Two of the five records are starts and are left out. "Failed" has the earliest date but was
    // added third, so it comes between the other two.
    ASSERT_EQ(gView.size(), 3u);
    EXPECT_EQ(gView[0].message, "Completed OK");
    EXPECT_EQ(gView[0].job, 2);
    EXPECT_EQ(gView[0].date, 400);
    EXPECT_EQ(gView[1].message, "Failed");
    EXPECT_EQ(gView[1].instance, 3);
    EXPECT_EQ(gView[1].phase, 2);
    EXPECT_EQ(gView[2].message, "Aborted");
    for (const ViewRow& row : gView)
        EXPECT_TRUE(row.session) << row.message;
    // A view that cannot take a row ends the load with failure.
    gView.clear();
    gViewRefuseAfter = 2;
    EXPECT_EQ(SchedDbLoadHistoryView(), 0);
    EXPECT_EQ(gView.size(), 2u);
    // TearDown does not reset this hook, so the test has to take it out itself.
    SchedDbSetHistoryViewHook(nullptr);
}

TEST_F(SchedDb, TheObjectMonitorCountsTheTableHandles) {
    // Looks for the text anywhere in the traced lines of this test so far. The check that the
    // failure message is absent must therefore stand before the call that provokes it.
    auto traced = [](const char* text) {
        for (const std::string& line : hvtest::TracedLines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    };
    ObjCountsT* counts = nullptr;
    ObjGetZeroedObjectCounts(&counts);
    ASSERT_NE(counts, nullptr);
    ASSERT_EQ(SchedDbMonitorObjects(TRACE_ALWAYS, counts, 0), 1) << traces();
    int32_t tables = 0;
    // The counts are kept per object template, so the entry for table handles is found by its
    // magic. If there is none, the count stays 0 and the check below fails.
    for (int32_t i = 0; i < counts->count; i++)
        if (counts->pairs[i].objTemplate->magic == INDX_TABLE_MAGIC)
            tables = counts->pairs[i].live;
    EXPECT_GE(tables, SCHED_TABLE_COUNT);
    EXPECT_TRUE(traced("Database Object Usage"));
    EXPECT_FALSE(traced("Failed to monitor scheduler database objects!"));
    MemFree(&counts);
    // Without a place for the counts the monitor must report failure and trace it.
    EXPECT_EQ(SchedDbMonitorObjects(TRACE_ALWAYS, nullptr, 0), 0);
    EXPECT_TRUE(traced("Failed to monitor scheduler database objects!"));
}

} // namespace
