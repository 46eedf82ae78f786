// Due phases in-process, on a schedule database of a fresh home: the order in which phases
// that fall due are checked and queued, the limit on active phases, the refusals (held, a
// previous instance still running, an owner without EXECUTE_JOB, an index in use, a job
// without owner), and retries: their run times, phase words, the counter kept over a
// restart and the end of the chain.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "core/cfg.h"
#include "core/procapi.h"
#include "core/list.h"
#include "core/log.h"
#include "core/msgwait.h"
#include "core/timeout.h"
#include "core/stnz.h"
#include "core/sys.h"
#include "core/unique.h"
#include "core/objwrappers.h"
#include "coretest.h"
#include "hvtest.h"
#include "jobs/jobstanza.h"
#include "messages/jobstatus.h"
#include "messages/msgtypes.h"
#include "scheduler/schedcalc.h"
#include "scheduler/schedcomplete.h"
#include "scheduler/schedfetch.h"
#include "scheduler/schedgui.h"
#include "scheduler/schedpolicy.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedjobs.h"
#include "scheduler/schedlists.h"
#include "scheduler/schedsubmit.h"
#include "schedtest.h"

namespace {

using schedtest::History;

/* 2026-06-01 10:00:00 UTC */
constexpr int32_t kTen = 1780308000;
int32_t gNow = kTen;
int32_t fixedClock() {
    return gNow;
}

/* alarmPasses - alarm passes until one has looked at every due phase: a pass ends after its
 * time, and on a loaded machine one phase's start can take all of it */
void alarmPasses() {
    SchedCheckScheduledJobs();
    for (int pass = 0; SchedAlarmPassLeftDue() > 0 && pass < 1000; ++pass)
        SchedCheckScheduledJobs();
}

std::vector<std::string> gEvents;
int32_t recordEvent(const char* name, const char*, const char* text) {
    gEvents.push_back(std::string(name) + ": " + (text != nullptr ? text : ""));
    return 1;
}

std::vector<int32_t> gLogged;
int32_t catchRecord(void*, int32_t, void* record) {
    gLogged.push_back(LogGetLogId(record));
    return 1;
}

/* Owners 1 and 2 may run jobs; any other uid may not. */
int32_t mayRun(int32_t uid, const char* privilege) {
    return std::string(privilege) == "EXECUTE_JOB" && (uid == 1 || uid == 2) ? 1 : 0;
}

struct Spec {
    const char* title;
    const char* type = "Immediate"; /* "Schedule Type" of phase 1 */
    int32_t priority = -1;          /* "Job Priority", -1 for none */
    int32_t owner = 1;              /* uid of the JOB_OWNER, 0 for none */
    const char* client = "alpha";
    const char* selectionSet = nullptr; /* the title when none: no two jobs share an index */
    int32_t retries = 0, delay = 0;
    std::vector<std::pair<const char*, const char*>> options = {}; /* the description's options */
    bool autoNext = false; /* a second phase that runs when the first completes */
};

class SchedJobs : public hvtest::CoreTest {
protected:
    SchedJobs() { checkBlocks_ = false; } // templates and the kind registry stay for the process

    void SetUp() override {
        CoreTest::SetUp();
        mkdir(home_.file("db").c_str(), 0700);
        gNow = kTen;
        SchedSetClock(fixedClock);
        gEvents.clear();
        gLogged.clear();
        SchedSetJobEventSink(recordEvent);
        SchedDbSetEventSink(recordEvent);
        SchedSetUidPrivilegeSource(mayRun);
        LogSetSendCallback(catchRecord);
        SchedJobListInitialize();
        packets_ = livePackets();
        ASSERT_EQ(SchedDbInitialize(), 1);
        limit(0); /* nothing gets a task unless a test lets it */
    }
    void TearDown() override {
        SchedActiveListRelease();
        SchedDbClose();
        SchedJobListRelease();
        LogSetSendCallback(nullptr);
        SchedSetUidPrivilegeSource(nullptr);
        SchedSetJobEventSink(nullptr);
        SchedDbSetEventSink(nullptr);
        SchedSetClock(nullptr);
        // Session registrations and tasks have no peer here: each waits unsent in the send
        // queue, a packet and its list node, which are not left behind by the scheduler.
        objects_ += 2 * (livePackets() - packets_);
        CoreTest::TearDown();
    }

    void limit(int32_t maximum) {
        home_.write("config/scheduler.cfg", "[Jobs]\nMaximum Active=" + std::to_string(maximum) + "\n");
    }

    int32_t addJob(const Spec& s) {
        PhaseDescriptionO* phase = schedtest::Phase(s.type);
        if (std::string(s.type) == "Repeating") {
            StnzSetKeywordFromString(&phase->schedule, "Repeat Method", "Every Day", 1);
            StnzSetKeywordFromString(&phase->schedule, "Run At", "10:00", 1);
        }
        if (s.priority >= 0)
            StnzSetKeywordFromInteger(&phase->schedule, "Job Priority", s.priority, 1);
        if (s.retries > 0) {
            StnzSetKeywordFromInteger(&phase->schedule, "Job Retries", s.retries, 1);
            StnzSetKeywordFromInteger(&phase->schedule, "Retry Delay", s.delay, 1);
        }
        phase->selectionSet = schedtest::dup(s.selectionSet != nullptr ? s.selectionSet : s.title);
        std::vector<PhaseDescriptionO*> phases = {phase};
        if (s.autoNext) {
            phases.push_back(schedtest::Phase("Immediate"));
            phases.back()->flag = 1;
        }
        JobRecordO* job = schedtest::Job(JOB_TYPE_BACKUP, s.title, phases);
        if (!s.options.empty()) {
            StnzCreate(&job->description->options, nullptr, "Phase Options", 2);
            for (const auto& [key, value] : s.options)
                StnzSetKeywordFromString(&job->description->options, key, value, 1);
        }
        job->description->title = schedtest::dup(s.title);
        job->description->client = schedtest::dup(s.client);
        job->description->plugin = schedtest::dup("Files");
        if (s.owner != 0) {
            auto* owner = SCHED_MAKE(JobOwnerO, JOB_OWNER);
            owner->uid = s.owner;
            owner->name = schedtest::dup("owner");
            job->extensions = ListNewFromPool(0, MemGetDefaultPoolId());
            ListAddLastItem(job->extensions, owner);
            ObjRelease(&owner);
        }
        int32_t id = 0;
        EXPECT_EQ(SchedDbAddJob(&id, job), 1);
        SchedAddJobToList(job);
        ObjRelease(&job);
        return id;
    }

    /* phase 1 of the job, due at the time, as a new instance */
    static void due(int32_t job, int32_t at, int32_t hold = 0) {
        ASSERT_EQ(SchedCreateScheduledPhase(nullptr, job, -1, 1, at, -1, hold, 0, nullptr, nullptr, nullptr,
                                            nullptr),
                  1);
    }

    static std::vector<int32_t> pendingJobs() {
        std::vector<int32_t> out;
        for (int32_t n = 0; SchedPendingPhaseAt(n) != nullptr; ++n)
            out.push_back(SchedPendingPhaseAt(n)->instance->jobId);
        return out;
    }

    static bool logged(int32_t id) { return std::find(gLogged.begin(), gLogged.end(), id) != gLogged.end(); }

    static std::vector<std::string> started() {
        std::vector<std::string> out;
        for (const std::string& h : History())
            if (h.find(" Job Started") != std::string::npos)
                out.push_back(h);
        return out;
    }

    static int32_t livePackets() {
        ObjCountsT* counts = nullptr;
        int32_t live = 0;
        if (ObjGetObjectCounts(&counts) == 1 && counts != nullptr) {
            for (int32_t i = 0; i < counts->count; ++i)
                if (counts->pairs[i].objTemplate != nullptr &&
                    counts->pairs[i].objTemplate->magic == MSG_PACKET_MAGIC)
                    live += counts->pairs[i].live;
            MemFree(&counts);
        }
        return live;
    }

    int32_t packets_ = 0;
    hvtest::TempHome home_;
};

TEST_F(SchedJobs, DuePhasesAreCheckedByTimeThenPriorityAndQueuedByPriorityThenTime) {
    int32_t late = addJob({"late 50", "Immediate", 50});
    int32_t low = addJob({"urgent 30", "Immediate", 30});
    int32_t early = addJob({"early 50", "Immediate", 50});
    int32_t plain = addJob({"default"}); /* no priority: the backup default, 50 */
    due(late, kTen);
    due(low, kTen);
    due(early, kTen - 3600); /* fell due at 09:00 */
    due(plain, kTen + 60);   /* not due yet */
    alarmPasses();
    // Checked in run-time order, and at the same second the lower value first.
    EXPECT_EQ(started(), (std::vector<std::string>{std::to_string(early) + "/1/1 Job Started",
                                                   std::to_string(low) + "/1/1 Job Started",
                                                   std::to_string(late) + "/1/1 Job Started"}));
    // Queued by priority whatever the run time; equal priorities by the time they fell due.
    EXPECT_EQ(pendingJobs(), (std::vector<int32_t>{low, early, late}));
    EXPECT_EQ(SchedActivePhaseCount(), 3);
    EXPECT_EQ(SchedScheduledPhaseCount(), 1);
    EXPECT_TRUE(logged(100524));
    EXPECT_EQ(std::count_if(gEvents.begin(), gEvents.end(),
                            [](const std::string& e) { return e.rfind("Job Phase Starting: ", 0) == 0; }),
              3);

    // Two slots: the head of the queue gets them, in order, with task ids from 1000.
    limit(2);
    SchedStartPendingPhases();
    EXPECT_EQ(pendingJobs(), (std::vector<int32_t>{late}));
    EXPECT_EQ(SchedFindActivePhase(low, 1)->taskCookie, 1001);
    EXPECT_EQ(SchedFindActivePhase(early, 1)->taskCookie, 1000);
    // Both slots are held: nothing more starts until one ends.
    SchedStartPendingPhases();
    EXPECT_EQ(pendingJobs(), (std::vector<int32_t>{late}));
    SchedRemoveActivePhase(SchedFindActivePhase(low, 1));
    SchedStartPendingPhases();
    EXPECT_TRUE(pendingJobs().empty());
}

/* Many phases due at once (checked in one pass, they took minutes when a thousand were): a
 * pass of the alarm stops once its time is up, leaving the rest due for the next, so the
 * requests queued behind it are answered while they start, and pass after pass every phase
 * is checked, in run-time order. How long a pass takes is the benchmark's to say; a loaded
 * machine stretches it. */
TEST_F(SchedJobs, ManyPhasesDueAtOnceAreCheckedPassAfterPassInRunTimeOrder) {
    std::vector<int32_t> jobs;
    for (int i = 0; i < 200; ++i) {
        const std::string title = "many " + std::to_string(i);
        jobs.push_back(addJob({title.c_str()}));
        due(jobs.back(), kTen - 1000 + i);
    }
    int passes = 0;
    double longest = 0;
    while (SchedScheduledPhaseCount() > 0 && passes < 1000) {
        auto began = std::chrono::steady_clock::now();
        SchedCheckScheduledJobs();
        longest = std::max(longest,
                           std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
        ++passes;
    }
    std::vector<std::string> expected;
    for (int32_t job : jobs)
        expected.push_back(std::to_string(job) + "/1/1 Job Started");
    EXPECT_EQ(started(), expected) << passes << " passes";
    EXPECT_EQ(SchedScheduledPhaseCount(), 0);
    std::cout << "[ note     ] " << passes << " passes, the longest " << longest << " s\n";
}

/* serveAlarms - the process's wait loop, serving the alarms it set, until the condition holds
 * or the seconds pass. The scheduler's sends have no peer here: their failures are let by
 * instead of ending the process. */
bool serveAlarms(const std::function<bool()>& done, int seconds) {
    static std::function<bool()> test;
    test = done;
    const int32_t unsent[] = {MSG_LOST_SEND_QUEUE_MSG, MSG_UNEXPECTED_SEND_ERROR_MSG};
    MsgWaitHandlerT letBy = [](MsgMessageO*, void*) -> int32_t { return eMsgWaitResultHandled; };
    for (int32_t type : unsent)
        MsgWaitAddHandler(type, letBy, nullptr);
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, seconds, 0);
    MsgWaitOnCallbackWithTimeout([](int32_t*, void*) -> int32_t { return test() ? 1 : 0; }, nullptr, limit);
    ObjRelease(&limit);
    for (int32_t type : unsent)
        MsgWaitRemoveHandler(type, letBy, nullptr);
    return done();
}

/* The run times are domain time, which the time server moves at its refreshes, while the alarm
 * runs on this machine's clock. A phase due in an hour, once the domain time is moved past it,
 * starts at the alarm's next wake instead of an hour of this machine's clock later. */
TEST_F(SchedJobs, APhaseStartsWhenTheDomainTimeIsMovedPastItsRunTime) {
    int32_t job = addJob({"in an hour"});
    due(job, kTen + 3600);
    ASSERT_EQ(SchedScheduledPhaseCount(), 1);
    /* The alarm wakes while the domain time stands: nothing is due, nothing starts. */
    hvtest::TracedLines().clear();
    EXPECT_TRUE(serveAlarms([] { return hvtest::Traced("SchedCheckScheduledJobs(): 1 entries"); }, 60));
    EXPECT_TRUE(started().empty());
    EXPECT_EQ(SchedScheduledPhaseCount(), 1);
    /* The time server moves the domain time an hour and a second ahead. */
    gNow = kTen + 3601;
    EXPECT_TRUE(serveAlarms([] { return !started().empty(); }, 60)) << SchedScheduledPhaseCount();
    EXPECT_EQ(started(), std::vector<std::string>{std::to_string(job) + "/1/1 Job Started"});
    EXPECT_EQ(SchedScheduledPhaseCount(), 0);
}

TEST_F(SchedJobs, RefusedPhasesAreLoggedRemovedAndScheduledAgain) {
    struct Case {
        const char* name;
        Spec spec;
        int32_t hold;
        int32_t log;
        const char* history; /* the refusal's history record, or null */
        bool rescheduled;    /* a next regular run waits */
        bool heldAgain;      /* ... and it is held */
        const char* event;   /* an event raised, or null */
    };
    const Case cases[] = {
        {"held", {"held", "Repeating"}, 1, 100520, nullptr, true, true, nullptr},
        {"no owner", {"orphan", "Repeating", -1, 0}, 0, 100528, "Permission denied", true, false, nullptr},
        {"owner may not run jobs",
         {"denied", "Repeating", -1, 7},
         0,
         100526,
         "Permission denied",
         true,
         false,
         "Job Finished: Job denied Failed - owning user does not have EXECUTE_JOB permission"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gLogged.clear();
        gEvents.clear();
        int32_t job = addJob(c.spec);
        due(job, kTen, c.hold);
        int32_t instance = SchedFindScheduledPhase(job, 1)->instance->instance;
        alarmPasses();
        EXPECT_TRUE(logged(c.log));
        EXPECT_EQ(SchedFindActivePhase(job, 1), nullptr);
        SchedPhaseInfoO* next = SchedFindScheduledPhase(job, 1);
        ASSERT_EQ(next != nullptr, c.rescheduled);
        if (next != nullptr) {
            EXPECT_EQ(next->onHold, c.heldAgain ? 1 : 0);
            EXPECT_GT(next->nextRunTime, kTen);
            // A held phase keeps its instance; a refused one gets the next.
            EXPECT_EQ(next->instance->instance, c.heldAgain ? instance : instance + 1);
        }
        std::vector<std::string> history = History();
        bool recorded = std::find(history.begin(), history.end(),
                                  std::to_string(job) + "/" + std::to_string(instance) + "/1 " +
                                      (c.history != nullptr ? c.history : "")) != history.end();
        EXPECT_EQ(recorded, c.history != nullptr);
        if (c.event != nullptr) {
            EXPECT_NE(std::find(gEvents.begin(), gEvents.end(), c.event), gEvents.end());
            EXPECT_NE(std::find(gEvents.begin(), gEvents.end(),
                                std::string("Job Failed: ") + (c.event + strlen("Job Finished: "))),
                      gEvents.end());
        }
    }
}

TEST_F(SchedJobs, APreviousInstanceOrAnIndexInUseKeepsTheNextRunFromStarting) {
    // A run of the job that is still active: the due one is dropped, the next is scheduled once.
    int32_t daily = addJob({"daily", "Repeating", -1, 1, "alpha", "Homes"});
    due(daily, kTen - 86400);
    alarmPasses();
    ASSERT_NE(SchedFindActivePhase(daily, 1), nullptr);
    SchedPhaseInfoO* next = SchedFindScheduledPhase(daily, 1);
    ASSERT_NE(next, nullptr);
    gNow = next->nextRunTime;
    gLogged.clear();
    alarmPasses();
    EXPECT_TRUE(logged(100522));
    EXPECT_EQ(SchedActivePhaseCount(), 1);
    ASSERT_NE(SchedFindScheduledPhase(daily, 1), nullptr);
    EXPECT_EQ(SchedFindScheduledPhase(daily, 1)->nextRunTime, gNow + 86400);
    EXPECT_EQ(SchedScheduledPhaseCount(), 1);

    // A first phase of the same client and selection set runs: the index is in use, the
    // phase fails and is retried by its rules. The retry waits a minute: one due at once would
    // be looked at by a second alarm pass (a loaded machine ends a pass early) and fail again.
    int32_t twin = addJob({"twin", "Immediate", -1, 1, "alpha", "Homes", 1, 60});
    int32_t other = addJob({"other set", "Immediate", -1, 1, "alpha", "Mail"});
    due(twin, gNow);
    due(other, gNow);
    gLogged.clear();
    gEvents.clear();
    alarmPasses();
    EXPECT_TRUE(logged(100565));
    EXPECT_EQ(SchedFindActivePhase(twin, 1), nullptr);
    EXPECT_NE(SchedFindActivePhase(other, 1), nullptr);
    SchedPhaseInfoO* retry = SchedFindScheduledPhase(twin, 1 + (1 << 24));
    ASSERT_NE(retry, nullptr) << "the retry";
    EXPECT_EQ(retry->nextRunTime, gNow + 60);
    EXPECT_NE(
        std::find(
            gEvents.begin(), gEvents.end(),
            "Job Finished: Job twin Failed - an index needed for this job is in use by another active job"),
        gEvents.end());
}

TEST_F(SchedJobs, RetriesRunAtTheNextWholeMinuteAfterTheDelayAndEndAfterTheLast) {
    struct Times {
        int32_t now, delay, expected;
    };
    const Times times[] = {{kTen + 10, 90, kTen + 120},
                           {kTen + 30, 90, kTen + 120},
                           {kTen - 30, 90, kTen + 60},
                           {kTen, 0, kTen},
                           {kTen + 1, 0, kTen + 60}};
    for (const Times& t : times)
        EXPECT_EQ(SchedRetryRunTime(t.now, t.delay), t.expected) << t.now - kTen << " + " << t.delay;

    int32_t job = addJob({"flaky", "Immediate", -1, 1, "alpha", "Homes", 2, 90});
    due(job, kTen);
    alarmPasses();
    SchedPhaseInfoO* run = SchedFindActivePhase(job, 1);
    ASSERT_NE(run, nullptr);
    int32_t instance = run->instance->instance;
    gNow = kTen + 10;
    ASSERT_EQ(SchedRetryPhase(run), 1);
    SchedPhaseInfoO* first = SchedFindScheduledPhase(job, 1 + (1 << 24));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->nextRunTime, kTen + 120);
    EXPECT_EQ(first->instance->instance, instance);
    EXPECT_TRUE(logged(100531));

    // The counter is stored with the retry's record: a restart keeps it.
    SchedDbClose();
    SchedJobListRelease();
    SchedActiveListRelease();
    SchedJobListInitialize();
    ASSERT_EQ(SchedDbInitialize(), 1);
    first = SchedFindScheduledPhase(job, 1 + (1 << 24));
    ASSERT_NE(first, nullptr);
    gNow = first->nextRunTime;
    ASSERT_EQ(SchedRetryPhase(first), 1);
    SchedPhaseInfoO* second = SchedFindScheduledPhase(job, 1 + (2 << 24));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->nextRunTime, gNow + 120);

    // The third failure ends the chain.
    EXPECT_EQ(SchedRetryPhase(second), 0);
    EXPECT_TRUE(logged(100533));
    EXPECT_NE(
        std::find(gEvents.begin(), gEvents.end(),
                  "All Job Retries Failed: Job " + std::to_string(job) + " phase 1 failed all 2 retries"),
        gEvents.end());
    EXPECT_EQ(SchedFindScheduledPhase(job, 1 + (3 << 24)), nullptr);

    // A retry run refused at its due time schedules no regular run.
    int32_t denied = addJob({"denied", "Repeating", -1, 7});
    ASSERT_EQ(SchedCreateScheduledPhase(nullptr, denied, -1, 1 + (1 << 24), gNow, -1, 0, 0, nullptr, nullptr,
                                        nullptr, nullptr),
              1);
    alarmPasses();
    EXPECT_TRUE(logged(100526));
    EXPECT_EQ(SchedFindScheduledPhase(denied, 1), nullptr);
    EXPECT_EQ(SchedFindScheduledPhase(denied, 1 + (1 << 24)), nullptr);
}

TEST_F(SchedJobs, AJobWithoutRecordAtItsStartFreesItsSlot) {
    int32_t gone = addJob({"gone"});
    int32_t next = addJob({"next"});
    due(gone, kTen);
    due(next, kTen + 1);
    gNow = kTen + 1;
    alarmPasses();
    ASSERT_EQ(pendingJobs(), (std::vector<int32_t>{gone, next}));
    ASSERT_EQ(SchedDbDeleteJob(gone), 1);
    limit(1);
    SchedStartPendingPhases();
    EXPECT_EQ(SchedFindActivePhase(gone, 1), nullptr);
    EXPECT_NE(SchedFindActivePhase(next, 1), nullptr);
    EXPECT_TRUE(pendingJobs().empty());
    std::vector<std::string> history = History();
    EXPECT_NE(std::find(history.begin(), history.end(),
                        std::to_string(gone) + "/1/1 Job record missing, job not started"),
              history.end());
}

/* A job whose phase 1 is governed by the schedule set. */
JobRecordO* setJob(const char* title, const char* set) {
    JobRecordO* job = schedtest::Job(JOB_TYPE_BACKUP, title, {schedtest::Phase(nullptr, set)});
    job->description->client = schedtest::dup("alpha");
    auto* owner = SCHED_MAKE(JobOwnerO, JOB_OWNER);
    owner->uid = 1;
    job->extensions = ListNewFromPool(0, MemGetDefaultPoolId());
    ListAddLastItem(job->extensions, owner);
    ObjRelease(&owner);
    return job;
}

int32_t store(JobRecordO* job) {
    int32_t id = 0;
    EXPECT_EQ(SchedDbAddJob(&id, job), 1);
    SchedAddJobToList(job);
    ObjRelease(&job);
    return id;
}

/* The set "Nightly" as stored now, of the type, with the trigger name. */
JobGuiSetRecordO* nightly(int32_t type, const char* trigger) {
    JobGuiSetRecordO* stored = nullptr;
    EXPECT_EQ(SchedDbGetSet(&stored, "Nightly", "ScheduleSets"), 1);
    auto* args = static_cast<ScheduleArgsO*>(stored->object);
    args->type = type;
    MemFree(&args->text);
    args->text = schedtest::dup(trigger);
    return stored;
}

TEST_F(SchedJobs, ASetTurnedTriggeredTakesItsJobsPhasesAwayAndTurnedBackSchedulesThemAgain) {
    JobGuiSetRecordO* set = schedtest::Set("Nightly", schedtest::Schedule(3, 0));
    ASSERT_EQ(SchedDbAddSet(nullptr, nullptr, set, "ScheduleSets"), 1);
    ObjRelease(&set);
    int32_t a = store(setJob("A", "Nightly")), b = store(setJob("B", "Nightly"));
    int32_t other = addJob({"own stanza", "Repeating"});
    for (int32_t job : {a, b, other})
        ASSERT_EQ(SchedSchedulePhase(job, -1, 1, -1, 0, 0, nullptr), 1);
    ASSERT_EQ(SchedScheduledPhaseCount(), 3);

    JobGuiSetRecordO* before = nullptr;
    ASSERT_EQ(SchedDbGetSet(&before, "Nightly", "ScheduleSets"), 1);
    JobGuiSetRecordO* triggered = nightly(JOB_SCHEDULE_TRIGGERED, "go");
    ASSERT_EQ(SchedDbModifySet(nullptr, triggered, "ScheduleSets"), 1);
    ASSERT_EQ(SchedReScheduleJobsWithSet("Nightly", before, "ScheduleSets"), 1);
    EXPECT_EQ(SchedFindScheduledPhase(a, 1), nullptr);
    EXPECT_EQ(SchedFindScheduledPhase(b, 1), nullptr);
    EXPECT_NE(SchedFindScheduledPhase(other, 1), nullptr);
    for (int32_t job : {a, b}) {
        JobRecordO* record = nullptr;
        ASSERT_EQ(SchedDbGetJob(&record, job), 1);
        EXPECT_EQ(schedtest::Text(record->description->scheduleText), "go");
        EXPECT_EQ(schedtest::Text(SchedJobTriggerName(SchedFindJobInList(job))), "go");
        ObjRelease(&record);
    }
    // The table lost their records too: a restart lists only the other job's phase.
    SchedDbClose();
    SchedJobListRelease();
    SchedJobListInitialize();
    ASSERT_EQ(SchedDbInitialize(), 1);
    EXPECT_EQ(SchedScheduledPhaseCount(), 1);

    // Back to a time schedule: the trigger names go and phase 1 of each job is scheduled as
    // a new instance.
    JobGuiSetRecordO* daily = nightly(JOB_SCHEDULE_REPEATING, nullptr);
    ASSERT_EQ(SchedDbModifySet(nullptr, daily, "ScheduleSets"), 1);
    ASSERT_EQ(SchedReScheduleJobsWithSet("Nightly", triggered, "ScheduleSets"), 1);
    for (int32_t job : {a, b}) {
        SchedPhaseInfoO* p = SchedFindScheduledPhase(job, 1);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->instance->instance, 2);
        EXPECT_EQ(UniqueGetSessionJobId(ObjGetUnique(p->instance->sessionId)), uint32_t(job));
        EXPECT_EQ(UniqueGetSessionInstance(ObjGetUnique(p->instance->sessionId)), 2u);
        EXPECT_EQ(SchedJobTriggerName(SchedFindJobInList(job)), nullptr);
    }
    for (JobGuiSetRecordO* r : {before, triggered, daily})
        ObjRelease(&r);
}

TEST_F(SchedJobs, ManyPhasesAreScheduledAtOnceAndTheUnschedulableComeBack) {
    int32_t one = addJob({"one", "Repeating", 20}), two = addJob({"two", "Repeating"});
    auto request = [](int32_t job, int32_t next, int32_t hold, void** slot) {
        auto* r = SCHED_MAKE(SchedNewPhaseContextO, SCHED_NEW_PHASE_CONTEXT);
        r->slot = slot;
        r->jobId = job;
        r->instance = -1;
        r->phase = 1;
        r->nextRunTime = next;
        r->lastRunTime = -1;
        r->hold = hold;
        return r;
    };
    void* first = nullptr;
    void* second = nullptr;
    ListO* requests = ListNewFromPool(SCHED_NEW_PHASE_CONTEXT_MAGIC, MemGetDefaultPoolId());
    for (SchedNewPhaseContextO* r :
         {request(one, kTen + 600, 0, &first), request(two, kTen + 300, 1, &second),
          request(two, -1, 1, nullptr), request(two, -1, 0, nullptr), request(99, kTen, 0, nullptr)}) {
        ListAddLastItem(requests, r);
        ObjRelease(&r);
    }
    ListO* failed = nullptr;
    ASSERT_EQ(SchedScheduleMultiplePhases(&failed, requests), 1);
    // Without a run time and not held, and a job that is not there: both come back.
    ASSERT_NE(failed, nullptr);
    std::vector<int32_t> back;
    for (ListNodeO* n = failed->first; n != nullptr; n = n->next)
        back.push_back(static_cast<SchedNewPhaseContextO*>(n->item)->jobId);
    EXPECT_EQ(back, (std::vector<int32_t>{two, 99}));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    auto* a = static_cast<SchedPhaseInfoO*>(first);
    auto* b = static_cast<SchedPhaseInfoO*>(second);
    EXPECT_EQ(SchedFindScheduledPhase(one, 1), a);
    EXPECT_EQ(SchedFindScheduledPhase(two, 1), b);
    EXPECT_EQ(SchedPhasePriority(a), 20);
    EXPECT_EQ(SchedPhasePriority(b), 50);
    EXPECT_EQ(b->onHold, 1);
    EXPECT_EQ(a->instance->instance, 1);
    EXPECT_EQ(UniqueGetSessionJobId(ObjGetUnique(a->instance->sessionId)), uint32_t(one));
    EXPECT_GT(a->id, 0) << "stored";
    // The list is in run-time order: the earlier one first.
    EXPECT_EQ(SchedScheduledPhaseAt(0), b);
    ObjRelease(&first);
    ObjRelease(&second);
    ObjRelease(&failed);
    ObjRelease(&requests);
}

TEST_F(SchedJobs, HookPluginClientsAreReadOnlyFromAFileOnlyTheSchedulerMayRead) {
    home_.write("config/hookplugs.cfg", "[alpha]\nPlugins=Files,Mail\nAccount=ops\n");
    const std::string file = home_.file("config/hookplugs.cfg");
    struct Case {
        mode_t mode;
        const char* client;
        const char* plugin;
        int32_t listed;
    };
    const Case cases[] = {{0600, "alpha", "Files", 1}, {0600, "ALPHA", "mail", 1},
                          {0600, "alpha", "Tape", 0},  {0600, "beta", "Files", 0},
                          {0644, "alpha", "Files", 0}, {0640, "alpha", "Files", 0}};
    for (const Case& c : cases) {
        chmod(file.c_str(), c.mode);
        EXPECT_EQ(SchedIsHookPluginClient(c.client, c.plugin), c.listed)
            << std::oct << c.mode << std::dec << " " << c.client << " " << c.plugin;
    }
}

TEST_F(SchedJobs, HoldReleaseAndThePurgeOfJobsThatRanLongAgo) {
    int32_t held = addJob({"held", "Repeating"});
    due(held, kTen + 3600);
    SchedPhaseInfoO* p = SchedFindScheduledPhase(held, 1);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(SchedHoldPhase(p->instance), 1);
    int32_t next = 0, onHold = 0;
    ASSERT_EQ(SchedGetScheduledPhaseOfJob(&next, &onHold, held), 1);
    EXPECT_EQ(onHold, 1);
    EXPECT_EQ(next, kTen + 3600);
    EXPECT_TRUE(logged(100512));
    ASSERT_EQ(SchedReleasePhase(p->instance), 1);
    EXPECT_EQ(p->onHold, 0);
    EXPECT_TRUE(logged(100513));
    // The retry bits of the phase word are not compared.
    SchedPhaseInfoO* found = nullptr;
    EXPECT_EQ(SchedFindScheduledPhaseIgnoreFlags(held, 1 + (3 << 24), &found), 1);
    EXPECT_EQ(found, p);

    // A job that last started 40 days ago goes; one started yesterday, one never started and one
    // with a waiting phase stay.
    int32_t old = addJob({"old"}), recent = addJob({"recent"}), never = addJob({"never"});
    ObjUniqueO* session = ObjUniqueNewSessionId(old, 1, 1);
    ASSERT_EQ(SchedDbAddChangeAt(old, 1, 1, SCHED_JOB_STARTED, session, kTen - 40 * 86400), 1);
    ASSERT_EQ(SchedDbAddChangeAt(recent, 1, 1, SCHED_JOB_STARTED, session, kTen - 86400), 1);
    ASSERT_EQ(SchedDbAddChangeAt(held, 1, 1, SCHED_JOB_STARTED, session, kTen - 40 * 86400), 1);
    ObjRelease(&session);
    EXPECT_EQ(SchedPurgeOldJobs(0), 0);
    EXPECT_EQ(SchedPurgeOldJobs(30), 1);
    EXPECT_EQ(SchedFindJobInList(old), nullptr);
    for (int32_t kept : {recent, never, held})
        EXPECT_NE(SchedFindJobInList(kept), nullptr) << kept;
    EXPECT_EQ(std::string(SchedGetJobTitle(old)), "(Unknown title)");
    EXPECT_EQ(std::string(SchedGetJobTitle(recent)), "recent");
}

} // namespace

// From the start result to the job manager's death: the job manager is an address of this
// machine that no process has; its messages are handed to the handlers as the wait would.

/* A job manager at the address, owned by the holder. */
struct Manager {
    MsgAddressO* address = nullptr;
    explicit Manager(int32_t processId, const char* machine = SysLocalMachineName()) {
        MsgCreateAddress(&address, machine, processId);
    }
    ~Manager() { ObjRelease(&address); }
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;
};

using schedtest::Asked;

/* deliver - the message of the type with the body (the message takes it) from the address */
void deliver(int32_t type, MsgAddressO* from, void* body) {
    Asked asked(from, type, body);
    MsgMessageO* message = asked.message;
    switch (type) {
    case PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG:
        SchedTaskReturnHandler(message, nullptr);
        break;
    case SCHED_REPORT_JOB_STATUS_MSG:
        SchedReportJobStatusHandler(message, nullptr);
        break;
    case PMGR_PROCESS_DIED_MSG:
        SchedProcessDiedHandler(message, nullptr);
        break;
    default:
        SchedJobManagerRequestHandler(message, nullptr);
    }
}

void taskReturn(SchedPhaseInfoO* phase, MsgAddressO* manager, bool success) {
    auto* r = SCHED_MAKE(PmgrGiveServiceATaskReturnO, PMGR_GIVE_SERVICE_A_TASK_RETURN);
    r->success = success ? 1 : 0;
    r->errorCode = success ? 0 : 12;
    r->taskId = phase->taskCookie;
    if (success) {
        ObjIncRefCount(manager);
        r->started = manager;
    }
    deliver(PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, MsgProcMgrAddress(), r);
}

void report(MsgAddressO* manager, SchedPhaseInfoO* phase, const char* text, int32_t exitStatus,
            bool finished) {
    auto* r = SCHED_MAKE(SchedReportJobStatusO, SCHED_REPORT_JOB_STATUS);
    ObjIncRefCount(phase->instance);
    r->instance = phase->instance;
    r->text = schedtest::dup(text);
    r->exitStatus = exitStatus;
    r->finished = finished ? 1 : 0;
    deliver(SCHED_REPORT_JOB_STATUS_MSG, manager, r);
}

void died(MsgAddressO* process) {
    auto* d = SCHED_MAKE(PmgrProcessDiedO, PMGR_PROCESS_DIED);
    ObjIncRefCount(process);
    d->address = process;
    deliver(PMGR_PROCESS_DIED_MSG, MsgProcMgrAddress(), d);
}

class JobEnd : public SchedJobs {
protected:
    /* runs phase 1 of the job: due, given its task, started at the manager's address */
    SchedPhaseInfoO* start(int32_t job, MsgAddressO* manager) {
        limit(32);
        due(job, gNow);
        alarmPasses();
        SchedPhaseInfoO* phase = SchedFindActivePhase(job, 1);
        EXPECT_NE(phase, nullptr);
        if (phase != nullptr)
            taskReturn(phase, manager, true);
        return phase;
    }
    static bool raised(const std::string& event) {
        return std::find(gEvents.begin(), gEvents.end(), event) != gEvents.end();
    }
    static bool raisedStarting(const std::string& prefix) {
        return std::any_of(gEvents.begin(), gEvents.end(),
                           [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    }
    static bool inHistory(int32_t job, const std::string& text) {
        std::vector<std::string> h = History();
        return std::find(h.begin(), h.end(), std::to_string(job) + "/1/1 " + text) != h.end();
    }
};

const std::vector<std::pair<const char*, const char*>> kUserEvents = {
    {"Event Success", "user ok"}, {"Event Warning", "user warn"}, {"Event Failure", "user fail"}};

TEST_F(JobEnd, TheFinalStatusGivesTheRecordedCompletionHistoryAndEvents) {
    struct Case {
        const char* name;
        int32_t exitStatus;  /* of the final report; kNone: dies without one */
        bool abortFirst;     /* the job manager asks for an abort before it ends */
        bool autoNext;       /* the job has a second phase that runs by itself */
        int32_t recorded;    /* completion kept in the job record */
        const char* event;   /* system event, or null */
        const char* user;    /* user event name, or null */
        bool nextScheduled;  /* phase 2 waits */
        bool retryScheduled; /* a retry of phase 1 waits */
    };
    constexpr int32_t kNone = 0x7fffffff;
    const Case cases[] = {
        {"0 completed", 0, false, false, 1, "Job completed successfully", "user ok", false, false},
        {"1 warnings", 1, false, false, 2, "Job completed with warnings", "user warn", false, false},
        {"1 warnings, next phase runs", 1, false, true, 2, nullptr, nullptr, true, false},
        {"2 failed", 2, false, false, 0, "Job failed", "user fail", false, true},
        {"3 aborted", 3, false, false, 3, "Job aborted", "user fail", false, false},
        {"4 stopped", 4, false, false, 4, "Job stopped", nullptr, false, true},
        {"-256 success, no further phase", -256, false, true, 1, "Job completed successfully", "user ok",
         false, false},
        {"7 leaves a new phase failed", 7, false, false, 0, "Job failed", "user fail", false, true},
        {"abort asked, then 0", 0, true, false, 3, "Job aborted", "user fail", false, false},
        {"died before any report", kNone, false, false, 0, "Job died", "user fail", false, true},
    };
    int32_t pid = 900;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gEvents.clear();
        gLogged.clear();
        Spec spec{c.name};
        spec.options = kUserEvents;
        spec.autoNext = c.autoNext;
        spec.retries = 1;
        int32_t job = addJob(spec);
        Manager manager(pid++);
        SchedPhaseInfoO* phase = start(job, manager.address);
        ASSERT_NE(phase, nullptr);
        ASSERT_EQ(SchedFindActivePhaseByManager(manager.address), phase);
        report(manager.address, phase, "copying", 0, false);
        char* running = nullptr;
        ASSERT_EQ(SchedGetJobRunStatusText(&running, phase->instance), 1);
        EXPECT_STREQ(running, "Running: copying");
        MemFree(&running);
        if (c.abortFirst)
            deliver(JMGR_ABORT_JOB_MSG, manager.address, nullptr);
        if (c.exitStatus != kNone)
            report(manager.address, phase, "all done", c.exitStatus, true);
        died(manager.address);
        EXPECT_EQ(SchedFindActivePhase(job, 1), nullptr);
        EXPECT_TRUE(inHistory(job, c.exitStatus == kNone ? "Died" : "all done"));
        EXPECT_EQ(logged(100530), c.exitStatus == kNone);
        int32_t status = -1;
        ASSERT_EQ(SchedJobGetCompletionStatus(&status, job, 1, 0), 1);
        EXPECT_EQ(status, c.recorded);
        std::string text = std::string("Job '") + c.name + "' on client alpha";
        if (c.event != nullptr) {
            EXPECT_TRUE(raisedStarting(std::string(c.event) + ": " + text))
                << testing::PrintToString(gEvents);
            EXPECT_TRUE(raisedStarting("Job finished: " + text));
        } else {
            EXPECT_FALSE(raisedStarting("Job finished"));
        }
        EXPECT_EQ(c.user != nullptr && raisedStarting(std::string(c.user) + ": " + text), c.user != nullptr);
        EXPECT_EQ(SchedFindScheduledPhase(job, 2) != nullptr, c.nextScheduled);
        bool retry = false;
        for (int32_t n = 0; SchedScheduledPhaseAt(n) != nullptr; ++n)
            retry = retry || (SchedScheduledPhaseAt(n)->instance->jobId == job &&
                              SchedScheduledPhaseAt(n)->instance->phase == 0x01000001);
        EXPECT_EQ(retry, c.retryScheduled);
    }
}

TEST_F(JobEnd, OnlyTheJobManagerOfAnActivePhaseIsHeard) {
    int32_t job = addJob({"guarded"});
    Manager manager(700), stranger(701);
    SchedPhaseInfoO* phase = start(job, manager.address);
    ASSERT_NE(phase, nullptr);
    // A stranger's reports and requests change nothing.
    report(stranger.address, phase, "fake", 0, false);
    char* running = nullptr;
    EXPECT_EQ(SchedGetJobRunStatusText(&running, phase->instance), 0);
    MemFree(&running);
    deliver(JMGR_ABORT_JOB_MSG, stranger.address, nullptr);
    EXPECT_EQ(phase->completionStatus, 0);
    report(stranger.address, phase, "fake end", 0, true);
    EXPECT_EQ(phase->harvested, 0);
    EXPECT_FALSE(inHistory(job, "fake end"));
    died(stranger.address);
    EXPECT_EQ(SchedFindActivePhase(job, 1), phase);
    // Only the process manager tells of a death: a notice from anyone else ends nothing.
    auto* forged = SCHED_MAKE(PmgrProcessDiedO, PMGR_PROCESS_DIED);
    ObjIncRefCount(manager.address);
    forged->address = manager.address;
    deliver(PMGR_PROCESS_DIED_MSG, stranger.address, forged);
    EXPECT_EQ(SchedFindActivePhase(job, 1), phase);
    // A stop asked by the job manager leaves its status as it is.
    deliver(JMGR_STOP_JOB_MSG, manager.address, nullptr);
    EXPECT_EQ(phase->completionStatus, 0);
    // A start result for a task that no phase has is dropped.
    SchedPhaseInfoO alien{};
    alien.taskCookie = 4242;
    taskReturn(&alien, stranger.address, true);
    EXPECT_EQ(phase->jobManager != nullptr &&
                  MsgAddressEqual(static_cast<MsgAddressO*>(phase->jobManager), manager.address),
              true);
}

TEST_F(JobEnd, AFailedStartEndsThePhaseAndFreesItsSlot) {
    int32_t first = addJob({"cannot start", "Immediate", -1, 1, "alpha", nullptr, 0});
    int32_t second = addJob({"runs next"});
    due(first, kTen);
    due(second, kTen + 1);
    gNow = kTen + 1;
    alarmPasses();
    limit(1);
    SchedStartPendingPhases();
    SchedPhaseInfoO* phase = SchedFindActivePhase(first, 1);
    ASSERT_NE(phase, nullptr);
    ASSERT_EQ(SchedPendingPhaseCount(), 1);
    Manager unused(702);
    taskReturn(phase, unused.address, false);
    EXPECT_EQ(SchedFindActivePhase(first, 1), nullptr);
    EXPECT_TRUE(logged(100529));
    EXPECT_TRUE(inHistory(first, "Failed to start Job Manager"));
    int32_t status = -1;
    ASSERT_EQ(SchedJobGetCompletionStatus(&status, first, 1, 0), 1);
    EXPECT_EQ(status, 0);
    // The slot went to the next job.
    EXPECT_EQ(SchedPendingPhaseCount(), 0);
    EXPECT_NE(SchedFindActivePhase(second, 1), nullptr);
}

/* set - the phases' results as a job manager's end would keep them */
void setResults(int32_t job, const std::vector<int32_t>& results) {
    auto* instance = SCHED_MAKE(SchedJobInstanceO, JOB_INSTANCE);
    instance->jobId = job;
    for (size_t n = 0; n < results.size(); ++n) {
        instance->phase = int32_t(n + 1);
        ASSERT_EQ(SchedJobSetCompletionStatus(instance, results[n]), 1);
    }
    ObjRelease(&instance);
}

TEST_F(JobEnd, TheWholeJobsCompletionFollowsTheWorstResultAndAcknowledgedErrorsLeaveIt) {
    struct Case {
        std::vector<int32_t> results;
        int32_t whole;
    };
    const Case cases[] = {{{1, 2, 0, 2}, 0}, {{1, 2, 1}, 2}, {{1, 1}, 1}, {{2, 3, 2}, 3}, {{1, 4}, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.results));
        int32_t job = addJob({"mixed"});
        int32_t status = -1;
        EXPECT_EQ(SchedJobGetCompletionStatus(&status, job, 0, 0), 0); /* no results yet */
        setResults(job, c.results);
        ASSERT_EQ(SchedJobGetCompletionStatus(&status, job, 0, 0), 1);
        EXPECT_EQ(status, c.whole);
    }
    // Acknowledged errors leave the results; asked with the flag, they count again.
    int32_t job = addJob({"acknowledged"});
    setResults(job, {1, 0, 2});
    ASSERT_EQ(SchedJobAcknowledgeErrors(job), 1);
    int32_t status = -1;
    ASSERT_EQ(SchedJobGetCompletionStatus(&status, job, 0, 0), 1);
    EXPECT_EQ(status, 1);
    ASSERT_EQ(SchedJobGetCompletionStatus(&status, job, 0, 1), 1);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(SchedJobGetCompletionStatus(&status, job, 3, 1), 1);
    EXPECT_EQ(status, 2);
    ASSERT_EQ(SchedJobGetCompletionStatus(&status, job, 3, 0), 1);
    EXPECT_EQ(status, 1); /* absent from the results */
    // A new result for a phase takes it out of the acknowledged list.
    setResults(job, {1, 1});
    ASSERT_EQ(SchedJobGetCompletionStatus(&status, job, 2, 1), 1);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(SchedJobAcknowledgeErrors(addJob({"no results"})), 0);
}

TEST_F(JobEnd, TheDeleteOptionsDecideOnPhaseOnesResult) {
    struct Case {
        const char* option; /* set to TRUE, or null */
        int32_t result;
        bool deleted;
    };
    const Case cases[] = {
        {"Delete On Success", 1, true},    {"Delete On Success", 2, false}, {"Delete If No Errors", 2, true},
        {"Delete If No Errors", 0, false}, {"Delete Always", 0, true},      {nullptr, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option != nullptr ? c.option : "none") + " " + std::to_string(c.result));
        Spec spec{"deletable"};
        if (c.option != nullptr)
            spec.options = {{c.option, "TRUE"}};
        int32_t job = addJob(spec);
        setResults(job, {c.result});
        EXPECT_EQ(SchedDeleteJobOnCompletion(job), c.deleted ? 1 : 0);
        JobRecordO* record = nullptr;
        EXPECT_EQ(SchedDbGetJob(&record, job) == 1 && record != nullptr, !c.deleted);
        ObjRelease(&record);
    }
}

// Job fetch and instance data, as the job manager of an active phase and as others ask.

SchedJobInstanceO* instanceOf(int32_t job, int32_t phase, int32_t instance) {
    auto* i = SCHED_MAKE(SchedJobInstanceO, JOB_INSTANCE);
    i->jobId = job;
    i->phase = phase;
    i->instance = instance;
    return i;
}

/* store - a JOB_INSTANCE_DATA with the backups (OBJ_INTEGER items) and plug-in text; 1 when answered */
int32_t store(MsgAddressO* from, int32_t job, int32_t instance, std::vector<int32_t> backups,
              const char* plugin) {
    auto* data = SCHED_MAKE(SchedInstanceDataO, JOB_INSTANCE_DATA);
    data->jobId = job;
    data->instance = instance;
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    for (int32_t b : backups) {
        ObjIntegerO* item = ObjIntegerNew(b);
        ListAddLastItem(list, item);
        ObjRelease(&item);
    }
    data->backups = list;
    data->pluginData = plugin != nullptr ? ObjStringNew(plugin) : nullptr;
    Asked asked(from, 0, data);
    return SchedStoreInstanceDataAnswer(asked.message);
}

/* fetch - "backups | plugin text" of the data the address is given for the instance, "none"
 * for a null data field, "no answer" */
std::string fetch(MsgAddressO* from, SchedJobInstanceO* key) {
    auto* request = SCHED_MAKE(SchedRequestInstanceDataO, SCHED_REQUEST_INSTANCE_DATA);
    ObjIncRefCount(key);
    request->instance = key;
    Asked asked(from, 0, request);
    SchedInstanceDataReplyO* reply = nullptr;
    if (SchedInstanceDataAnswer(&reply, asked.message) != 1)
        return "no answer";
    std::string out = "none";
    if (auto* data = static_cast<SchedInstanceDataO*>(reply->data)) {
        out.clear();
        for (ListNodeO* n = data->backups != nullptr ? static_cast<ListO*>(data->backups)->first : nullptr;
             n != nullptr; n = n->next)
            out += std::to_string(static_cast<ObjIntegerO*>(n->item)->value) + " ";
        out += "| ";
        out += data->pluginData != nullptr ? static_cast<ObjStringO*>(data->pluginData)->text : "-";
    }
    ObjRelease(&reply);
    return out;
}

TEST_F(JobEnd, StoresForOneInstanceMergeAndOnlyItsJobManagerOfThisMachineIsServed) {
    int32_t job = addJob({"keeps data"});
    Manager manager(710), stranger(711), remote(710, "far-host");
    SchedPhaseInfoO* phase = start(job, manager.address);
    ASSERT_NE(phase, nullptr);
    int32_t instance = phase->instance->instance;
    SchedJobInstanceO* key = instanceOf(job, 1, instance);
    EXPECT_EQ(fetch(manager.address, key), "none");
    EXPECT_EQ(store(manager.address, job, instance, {11, 12}, "first"), 1);
    EXPECT_EQ(store(manager.address, job, instance, {13}, nullptr), 1);
    EXPECT_EQ(fetch(manager.address, key), "11 12 13 | first");
    // Another process of this machine reads, but may not store; another machine gets nothing.
    EXPECT_EQ(store(stranger.address, job, instance, {99}, "forged"), 0);
    EXPECT_EQ(store(remote.address, job, instance, {99}, "forged"), 0);
    EXPECT_EQ(store(manager.address, job, instance + 1, {99}, "other run"), 0);
    EXPECT_EQ(fetch(stranger.address, key), "11 12 13 | first");
    EXPECT_EQ(fetch(remote.address, key), "no answer");
    ObjRelease(&key);
    // A malformed body is not answered.
    Asked bad(manager.address, 0, ObjIntegerNew(1));
    EXPECT_EQ(SchedStoreInstanceDataAnswer(bad.message), 0);
    SchedInstanceDataReplyO* reply = nullptr;
    EXPECT_EQ(SchedInstanceDataAnswer(&reply, bad.message), 0);
}

TEST_F(JobEnd, ALaterPhaseReadsAndExtendsTheDataOfItsOriginalRun) {
    int32_t job = addJob({"second phase"});
    Manager first(720), second(721);
    SchedPhaseInfoO* original = start(job, first.address);
    ASSERT_NE(original, nullptr);
    int32_t run = original->instance->instance;
    ASSERT_EQ(store(first.address, job, run, {1}, "base"), 1);
    // Phase 2 of instance 7 continues that run.
    gNow += 60;
    SchedPhaseInfoO* later = start(addJob({"unrelated"}), second.address);
    ASSERT_NE(later, nullptr);
    later->instance->jobId = job;
    later->instance->phase = 2;
    later->instance->instance = 7;
    auto* item = SCHED_MAKE(SchedOriginalInstanceO, SCHED_ORIGINAL_INSTANCE);
    item->instance = instanceOf(job, 1, run);
    if (later->extension == nullptr)
        later->extension = ListNewFromPool(0, MemGetDefaultPoolId());
    ListAddLastItem(later->extension, item);
    ObjRelease(&item);
    SchedJobInstanceO* asked = instanceOf(job, 2, 7);
    EXPECT_EQ(fetch(second.address, asked), "1 | base");
    // Phase 1 asks for its own instance, whatever its entry holds.
    SchedJobInstanceO* own = instanceOf(job, 1, 7);
    EXPECT_EQ(fetch(second.address, own), "none");
    // The later phase adds to the original run's data, and a first store of its own
    // instance carries the original run on.
    EXPECT_EQ(store(second.address, job, run, {2}, nullptr), 1);
    EXPECT_EQ(fetch(second.address, asked), "1 2 | base");
    EXPECT_EQ(store(second.address, job, 7, {3}, "own"), 1);
    SchedInstanceDataO* kept = nullptr;
    ASSERT_EQ(SchedDbGetInstanceData(&kept, own), 1);
    void* carried = nullptr;
    EXPECT_EQ(ListGetExtensionItem(&carried, kept->extension, SCHED_ORIGINAL_INSTANCE_MAGIC), 1);
    if (carried != nullptr) {
        EXPECT_EQ(static_cast<SchedOriginalInstanceO*>(carried)->instance->instance, run);
    }
    ObjRelease(&carried);
    ObjRelease(&kept);
    ObjRelease(&asked);
    ObjRelease(&own);
}

TEST_F(JobEnd, AJobIsGivenToProcessesOfThisMachineOnly) {
    int32_t job = addJob({"fetched"});
    Manager local(730), remote(730, "far-host");
    struct Case {
        MsgAddressO* from;
        int32_t jobId;
        bool success;
    };
    const Case cases[] = {
        {local.address, job, true}, {remote.address, job, false}, {local.address, 9999, false}};
    for (const Case& c : cases) {
        auto* request = SCHED_MAKE(SchedGetJobRequestO, SCHED_GET_JOB_REQUEST);
        request->tag = 77;
        request->jobId = c.jobId;
        Asked asked(c.from, 0, request);
        SchedGetJobReplyO* reply = nullptr;
        ASSERT_EQ(SchedGetJobAnswer(&reply, asked.message), 1);
        EXPECT_EQ(reply->tag, 77);
        EXPECT_EQ(reply->success, c.success ? 1 : 0);
        EXPECT_EQ(reply->record != nullptr, c.success);
        if (c.success) {
            EXPECT_EQ(static_cast<JobRecordO*>(reply->record)->jobId, job);
        }
        ObjRelease(&reply);
    }
    Asked bad(local.address, 0, ObjIntegerNew(1));
    SchedGetJobReplyO* reply = nullptr;
    EXPECT_EQ(SchedGetJobAnswer(&reply, bad.message), 0);
}

TEST_F(JobEnd, AFailingPhaseIsRetriedUntilItsRetriesAreSpent) {
    Spec spec{"flaky"};
    spec.retries = 2;
    int32_t job = addJob(spec);
    std::vector<int32_t> words;
    int32_t pid = 740;
    limit(32);
    due(job, gNow);
    for (int run = 0; run < 4; ++run) {
        alarmPasses();
        SchedPhaseInfoO* phase = nullptr;
        for (int32_t n = 0; SchedActivePhaseAt(n) != nullptr; ++n)
            if (SchedActivePhaseAt(n)->instance->jobId == job)
                phase = SchedActivePhaseAt(n);
        if (phase == nullptr)
            break;
        words.push_back(phase->instance->phase);
        Manager manager(pid++);
        taskReturn(phase, manager.address, true);
        report(manager.address, phase, "failed", 2, true);
        died(manager.address);
        gNow += 3600; /* past any retry's run time */
    }
    EXPECT_EQ(words, (std::vector<int32_t>{1, 16777217, 33554433}));
    EXPECT_TRUE(
        raised("All Job Retries Failed: Job " + std::to_string(job) + " phase 1 failed all 2 retries"))
        << testing::PrintToString(gEvents);
    EXPECT_EQ(std::count_if(gEvents.begin(), gEvents.end(),
                            [](const std::string& e) { return e.rfind("Job failed: ", 0) == 0; }),
              3);
}

TEST_F(JobEnd, ResultsOfManyPhasesAreRecordedAtOnce) {
    int32_t first = addJob({"one"}), second = addJob({"two"});
    ListO* items = ListNewFromPool(0, MemGetDefaultPoolId());
    for (int32_t job : {first, second}) {
        auto* item = SCHED_MAKE(SchedJobPhaseStatusUpdateO, SCHED_JOB_PHASE_STATUS_UPDATE);
        item->instance = instanceOf(job, 1, 4);
        item->text = schedtest::dup("Aborted by user");
        item->status = 3;
        ListAddLastItem(items, item);
        ObjRelease(&item);
    }
    EXPECT_EQ(SchedRecordPhaseResultList(items), 1);
    ObjRelease(&items);
    std::vector<std::string> h = History();
    for (int32_t job : {first, second}) {
        int32_t status = -1;
        ASSERT_EQ(SchedJobGetCompletionStatus(&status, job, 1, 0), 1);
        EXPECT_EQ(status, 3);
        EXPECT_NE(std::find(h.begin(), h.end(), std::to_string(job) + "/4/1 Aborted by user"), h.end());
    }
}

// The GUI's jobs and status views, built from the job lists and following them.

/* A row of a view as a line: "job/instance/phase kind status" (status rows) or "job kind next sort". */
std::vector<std::string> rows(int32_t viewId) {
    std::vector<std::string> out;
    TreeO* tree = SchedGuiViewTree(viewId);
    TreeNodeO* root = tree != nullptr ? tree->first : nullptr;
    for (TreeNodeO* n = root != nullptr ? root->firstChild : nullptr; n != nullptr; n = n->next) {
        GuiSchedRowO* row = SchedGuiRowOf(n->object);
        auto* data = static_cast<GuiTreeDataO*>(n->object);
        if (row == nullptr)
            continue;
        const char* last = static_cast<ObjStringO*>(row->columns->last->item)->text;
        if (viewId == SCHED_VIEW_STATUS) {
            auto* context = static_cast<SchedGuiRowContextO*>(row->context);
            out.push_back(std::to_string(row->jobId) + "/" + std::to_string(context->instance->instance) +
                          "/" + std::to_string(context->instance->phase) + " " +
                          std::to_string(row->rowKind) + " " + last);
        } else {
            int32_t sort = -1;
            StnzGetInteger(data->view.stanza, "sortvalue_13", -1, &sort);
            out.push_back(std::to_string(row->jobId) + " " + std::to_string(row->rowKind) + " " + last + " " +
                          std::to_string(sort));
        }
    }
    return out;
}

int32_t counter(int32_t viewId) {
    ObjIntegerO* c = SchedGuiViewCounter(viewId);
    return c != nullptr ? c->value : -1;
}

int32_t columnCount(int32_t viewId) {
    ListO* columns = SchedGuiViewColumnList(viewId);
    return columns != nullptr ? columns->count : -1;
}

class GuiViews : public JobEnd {
protected:
    void TearDown() override {
        SchedGuiTablesRelease();
        JobEnd::TearDown();
    }
    /* the Next Run Time texts of the jobs view in the order the GUI sorts them */
    static std::vector<std::string> sortedNextRuns() {
        std::vector<std::pair<int32_t, std::string>> sorted;
        TreeNodeO* root = SchedGuiViewTree(SCHED_VIEW_JOBS)->first;
        for (TreeNodeO* n = root->firstChild; n != nullptr; n = n->next) {
            auto* data = static_cast<GuiTreeDataO*>(n->object);
            int32_t sort = -1;
            StnzGetInteger(data->view.stanza, "sortvalue_13", -1, &sort);
            sorted.emplace_back(sort,
                                static_cast<ObjStringO*>(SchedGuiRowOf(data)->columns->last->item)->text);
        }
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::string> out;
        for (const auto& s : sorted)
            out.push_back(s.second);
        return out;
    }
    /* at - the local time as date(1) writes it, year first */
    static std::string at(int32_t t) {
        hvtest::RunResult r =
            hvtest::RunProgram("/usr/bin/date", {"-d", "@" + std::to_string(t), "+%Y/%m/%d %H:%M:%S"});
        return r.out.substr(0, r.out.find('\n'));
    }
};

TEST_F(GuiViews, ViewsAreBuiltOnlyForAGuiAndFollowTheJobListsWithTheirNextRunTimes) {
    // No GUI: nothing is built and the refresh cookie is the policy part alone.
    int32_t never = addJob({"never runs"});
    EXPECT_EQ(SchedGuiViewTree(SCHED_VIEW_JOBS), nullptr);
    EXPECT_EQ(SchedGuiGetRefreshCookie(), uint32_t(SchedPolicyGetChangeCount()) << 16);
    ASSERT_EQ(SchedGuiTablesCreate(), 1);
    EXPECT_EQ(columnCount(SCHED_VIEW_JOBS), 13);
    EXPECT_EQ(columnCount(SCHED_VIEW_STATUS), 15);
    EXPECT_EQ(columnCount(SCHED_VIEW_REPORT_STATUS), 15);
    EXPECT_EQ(SchedGuiViewTree(SCHED_VIEW_HISTORY), nullptr);
    EXPECT_EQ(SchedGuiViewCounter(SCHED_VIEW_HISTORY), nullptr);
    EXPECT_EQ(rows(SCHED_VIEW_JOBS), std::vector<std::string>{std::to_string(never) + " 0 Never 1"});
    // The views follow: scheduled, held, running and stopped phases of further jobs.
    int32_t late = addJob({"late"}), early = addJob({"early"}), held = addJob({"held"});
    int32_t running = addJob({"running"}), stopped = addJob({"stopped"});
    int32_t before = counter(SCHED_VIEW_STATUS);
    due(late, kTen + 7200);
    due(early, kTen + 3600);
    due(held, kTen + 60, 1);
    EXPECT_EQ(counter(SCHED_VIEW_STATUS), before + 3);
    Manager first(801), second(802);
    ASSERT_NE(start(running, first.address), nullptr);
    SchedPhaseInfoO* ends = start(stopped, second.address);
    ASSERT_NE(ends, nullptr);
    report(second.address, ends, "stopped here", 4, true);
    died(second.address);
    EXPECT_EQ(sortedNextRuns(), (std::vector<std::string>{"Never", "Stopped", "In Progress", "On Hold",
                                                          at(kTen + 3600), at(kTen + 7200)}));
    std::vector<std::string> status = rows(SCHED_VIEW_STATUS);
    auto has = [&](int32_t job, const std::string& tail) {
        return std::any_of(status.begin(), status.end(), [&](const std::string& r) {
            return r.rfind(std::to_string(job) + "/", 0) == 0 && r.size() >= tail.size() &&
                   r.compare(r.size() - tail.size(), tail.size(), tail) == 0;
        });
    };
    EXPECT_TRUE(has(held, " 4 On Hold")) << testing::PrintToString(status);
    EXPECT_TRUE(has(late, " 1 Scheduled"));
    EXPECT_TRUE(has(running, " 2 Running"));
    EXPECT_TRUE(has(stopped, " 5 stopped here"));
    // Built again, from the lists and the history, the views say the same, except that the
    // history knows the stopped run only as completed.
    std::vector<std::string> jobs = rows(SCHED_VIEW_JOBS);
    for (std::string& r : status)
        if (r.rfind(std::to_string(stopped) + "/", 0) == 0)
            r = std::to_string(stopped) + "/1/1 3 stopped here";
    std::sort(status.begin(), status.end());
    ASSERT_EQ(SchedGuiTablesCreate(), 1);
    std::vector<std::string> again = rows(SCHED_VIEW_STATUS);
    std::sort(again.begin(), again.end());
    EXPECT_EQ(again, status);
    EXPECT_EQ(sortedNextRuns(), (std::vector<std::string>{"Never", "Never", "In Progress", "On Hold",
                                                          at(kTen + 3600), at(kTen + 7200)}));
    // Releasing the hold shows the phase scheduled; removing the job takes its rows away.
    SchedJobInstanceO* key = instanceOf(held, 1, 0);
    ASSERT_EQ(SchedReleasePhase(key), 1);
    ObjRelease(&key);
    status = rows(SCHED_VIEW_STATUS);
    EXPECT_TRUE(has(held, " 1 Scheduled")) << testing::PrintToString(status);
    SchedRemoveJobFromList(never);
    EXPECT_EQ(rows(SCHED_VIEW_JOBS).size(), jobs.size() - 1);
    SchedGuiTablesRelease();
    EXPECT_EQ(SchedGuiViewTree(SCHED_VIEW_STATUS), nullptr);
    EXPECT_EQ(SchedGuiGetRefreshCookie(), uint32_t(SchedPolicyGetChangeCount()) << 16);
}

TEST_F(GuiViews, StatusRowsChangeOnlyForTheirInstanceAndThePurgeKeepsWhatIsToRun) {
    home_.write("config/scheduler.cfg", "[Jobs]\nMaximum Active=32\n[Purge]\nKeep Status=2\n");
    int32_t job = addJob({"history"});
    ASSERT_EQ(SchedGuiTablesCreate(), 1);
    constexpr int32_t kDay = 86400;
    // A completion older than Keep Status days is not shown.
    EXPECT_EQ(SchedGuiAddCompletedJob(job, 1, 1, "too old", gNow - 2 * kDay - 1, nullptr), 0);
    ASSERT_EQ(SchedGuiAddCompletedJob(job, 1, 1, "done", gNow - 2 * kDay + 10, nullptr), 1);
    // The same instance again changes the text only when the row's time is not later.
    SchedGuiAddCompletedJob(job, 1, 1, "earlier", gNow - 2 * kDay + 5, nullptr);
    EXPECT_EQ(rows(SCHED_VIEW_STATUS), std::vector<std::string>{std::to_string(job) + "/1/1 3 done"});
    SchedGuiAddCompletedJob(job, 1, 1, "later", gNow - 2 * kDay + 20, nullptr);
    EXPECT_EQ(rows(SCHED_VIEW_STATUS), std::vector<std::string>{std::to_string(job) + "/1/1 3 later"});
    // Another phase word (a retry flag in the high byte) names another row.
    int32_t before = counter(SCHED_VIEW_STATUS);
    SchedJobInstanceO* retry = instanceOf(job, 0x01000001, 1);
    EXPECT_EQ(SchedGuiStatusChange(retry, "retried", 2), 0);
    EXPECT_EQ(counter(SCHED_VIEW_STATUS), before);
    ObjRelease(&retry);
    // Two changes for one instance: one is made, the other is left over in the list.
    ListO* items = ListNewFromPool(0, MemGetDefaultPoolId());
    for (const char* text : {"first", "second"}) {
        auto* item = SCHED_MAKE(SchedGuiStatusDetailsO, SCHED_GUI_STATUS_DETAILS);
        item->instance = instanceOf(job, 1, 1);
        item->text = schedtest::dup(text);
        item->rowKind = 5;
        ListAddLastItem(items, item);
        ObjRelease(&item);
    }
    SchedGuiStatusChangeList(items);
    EXPECT_EQ(items->count, 1);
    ObjRelease(&items);
    EXPECT_EQ(rows(SCHED_VIEW_STATUS), std::vector<std::string>{std::to_string(job) + "/1/1 5 first"});
    // 1434: only an exact plug-in and client turn a stopped row into an incomplete one.
    Manager local(810), remote(810, "far-host");
    for (auto [from, client] : {std::pair{local.address, "ALPHA"}, std::pair{remote.address, "alpha"},
                                std::pair{local.address, "alpha"}}) {
        auto* body = SCHED_MAKE(SchedFailStoppedJobsO, SCHED_FAIL_STOPPED_JOBS);
        body->plugin = schedtest::dup("Files");
        body->client = schedtest::dup(client);
        Asked asked(from, SCHED_FAIL_STOPPED_JOBS_MSG, body);
        SchedGuiFailStoppedJobs(asked.message, nullptr);
        if (from == local.address && std::string(client) == "ALPHA") {
            EXPECT_EQ(rows(SCHED_VIEW_STATUS),
                      std::vector<std::string>{std::to_string(job) + "/1/1 5 first"});
        }
    }
    EXPECT_EQ(rows(SCHED_VIEW_STATUS), std::vector<std::string>{std::to_string(job) + "/1/1 3 Incomplete"});
    // A row id that no row has changes nothing.
    before = counter(SCHED_VIEW_STATUS);
    SchedGuiRemoveRowById(999999);
    EXPECT_EQ(counter(SCHED_VIEW_STATUS), before);
    EXPECT_EQ(SchedGuiGetRefreshCookie(), (uint32_t(SchedPolicyGetChangeCount()) << 16) |
                                              (uint32_t(counter(SCHED_VIEW_STATUS)) & 0xffff));
    // Three days on: the completed row goes; a running and a scheduled row of that age stay.
    int32_t runs = addJob({"runs long"}), waits = addJob({"waits"});
    Manager manager(811);
    ASSERT_NE(start(runs, manager.address), nullptr);
    due(waits, gNow);
    SchedPhaseInfoO* waiting = SchedFindScheduledPhase(waits, 1);
    ASSERT_NE(waiting, nullptr);
    waiting->onHold = 1; /* held: it stays waiting however long */
    gNow += kDay + 20;
    EXPECT_EQ(SchedPurgeStatus(2), 1);
    std::vector<std::string> left = rows(SCHED_VIEW_STATUS);
    EXPECT_EQ(left.size(), 2u) << testing::PrintToString(left);
    EXPECT_FALSE(std::any_of(left.begin(), left.end(), [&](const std::string& r) {
        return r.rfind(std::to_string(job) + "/", 0) == 0;
    }));
}

TEST_F(GuiViews, SetColumnsOfAPhaseWithoutDescriptionComeFromTheOneBeforeOrTheDuplication) {
    AdvOptionsO* options = schedtest::Options(true, "Dup schedule");
    options->dupTargetSet = schedtest::dup("Dup target");
    JobGuiSetRecordO* set = schedtest::Set("Advanced", options);
    ASSERT_EQ(SchedDbAddSet(nullptr, nullptr, set, "BackupAdOptsSets"), 1);
    ObjRelease(&set);
    PhaseDescriptionO* first = schedtest::Phase(nullptr, "Nightly");
    first->selectionSet = schedtest::dup("Home dirs");
    first->targetSet = schedtest::dup("Pool A");
    JobRecordO* job = schedtest::Job(JOB_TYPE_BACKUP, "duplicated", {first}, "Advanced");
    job->description->client = schedtest::dup("alpha");
    struct Case {
        int32_t phase;
        const char* expected; /* client selection options schedule target advanced, and the result */
    };
    const Case cases[] = {
        {1, "alpha|Home dirs|n/a|Nightly|Pool A|Advanced|1"},
        {2, "alpha|Home dirs|n/a|Dup schedule|Dup target|Advanced|1"},
    };
    auto columns = [](JobRecordO* record, int32_t phase) {
        char* v[6] = {};
        int32_t found = SchedGetJobRecordColumnInfo(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], record, phase);
        std::string out;
        for (char*& text : v) {
            out += schedtest::Text(text) + "|";
            MemFree(&text);
        }
        return out + std::to_string(found);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phase);
        EXPECT_EQ(columns(job, c.phase), c.expected);
    }
    // Without a duplication the phase before keeps its own sets; without a record nothing is known.
    MemFree(&job->description->optionsSet);
    EXPECT_EQ(columns(job, 2), "alpha|Home dirs|n/a|Nightly|Pool A|n/a|1");
    EXPECT_EQ(columns(nullptr, 1), "UNKNOWN|UNKNOWN|UNKNOWN|UNKNOWN|UNKNOWN|UNKNOWN|0");
    ObjRelease(&job);
}

TEST_F(GuiViews, PhasesScheduledAtOnceShowTheRowsTheViewsBuiltAfreshShow) {
    ASSERT_EQ(SchedGuiTablesCreate(), 1);
    std::vector<std::string> titles;
    for (int k = 0; k < 40; ++k)
        titles.push_back("batch " + std::to_string(k));
    std::vector<int32_t> jobs;
    for (const std::string& t : titles)
        jobs.push_back(addJob({t.c_str()}));
    due(jobs[0], kTen + 5000); /* listed before the batch: kept, not entered again */
    auto request = [](int32_t job, int32_t next) {
        auto* r = SCHED_MAKE(SchedNewPhaseContextO, SCHED_NEW_PHASE_CONTEXT);
        r->jobId = job;
        r->instance = -1;
        r->phase = 1;
        r->nextRunTime = next;
        r->lastRunTime = -1;
        return r;
    };
    ListO* requests = ListNewFromPool(SCHED_NEW_PHASE_CONTEXT_MAGIC, MemGetDefaultPoolId());
    for (size_t k = 0; k < jobs.size(); ++k) {
        SchedNewPhaseContextO* r = request(jobs[k], kTen + 60 * int32_t(k + 1));
        ListAddLastItem(requests, r);
        ObjRelease(&r);
    }
    SchedNewPhaseContextO* again = request(jobs[7], kTen + 9000); /* the same job twice in one batch */
    ListAddLastItem(requests, again);
    ObjRelease(&again);
    ListO* failed = nullptr;
    ASSERT_EQ(SchedScheduleMultiplePhases(&failed, requests), 1);
    ObjRelease(&failed);
    ObjRelease(&requests);
    // Each job and phase is listed once: the one listed before and the first of the batch win.
    EXPECT_EQ(SchedScheduledPhaseCount(), int32_t(jobs.size()));
    ASSERT_NE(SchedFindScheduledPhase(jobs[0], 1), nullptr);
    EXPECT_EQ(SchedFindScheduledPhase(jobs[0], 1)->nextRunTime, kTen + 5000);
    ASSERT_NE(SchedFindScheduledPhase(jobs[7], 1), nullptr);
    EXPECT_EQ(SchedFindScheduledPhase(jobs[7], 1)->nextRunTime, kTen + 60 * 8);
    // Each job's row carries its own run time, as date(1) writes it.
    std::vector<std::string> jobRows = rows(SCHED_VIEW_JOBS), status = rows(SCHED_VIEW_STATUS);
    auto rowOf = [&](int32_t job) {
        for (const std::string& r : jobRows)
            if (r.rfind(std::to_string(job) + " ", 0) == 0)
                return r;
        return std::string();
    };
    EXPECT_NE(rowOf(jobs[0]).find(at(kTen + 5000)), std::string::npos) << rowOf(jobs[0]);
    EXPECT_NE(rowOf(jobs[7]).find(at(kTen + 60 * 8)), std::string::npos) << rowOf(jobs[7]);
    EXPECT_NE(rowOf(jobs[39]).find(at(kTen + 60 * 40)), std::string::npos) << rowOf(jobs[39]);
    // The views built afresh from the lists, row by row, say the same.
    ASSERT_EQ(SchedGuiTablesCreate(), 1);
    std::vector<std::string> freshJobs = rows(SCHED_VIEW_JOBS), freshStatus = rows(SCHED_VIEW_STATUS);
    for (auto* v : {&jobRows, &status, &freshJobs, &freshStatus})
        std::sort(v->begin(), v->end());
    EXPECT_EQ(jobRows, freshJobs);
    EXPECT_EQ(status, freshStatus);
    EXPECT_EQ(status.size(), jobs.size());
}
