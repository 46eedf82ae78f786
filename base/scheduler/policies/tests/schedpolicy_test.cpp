// Policy records in-process on a fresh schedule database: how statuses merge and are named
// (an unknown one named by nothing, the process going on), the change counter, a made job
// built from its policy job's sets (none without one of them) and removed with its waiting
// phase, and the
// status a client's made jobs give it when the scheduler core records their results, one by
// one and several at once: the Warning and Error events raised on the policy's transitions
// and only then, with the exact texts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "coretest.h"
#include "hvtest.h"
#include "jobs/jobrecord.h"
#include "scheduler/schedcomplete.h"
#include "scheduler/schedgui.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedjobs.h"
#include "scheduler/schedlists.h"
#include "scheduler/schedpoljobs.h"
#include "scheduler/schedpolicy.h"
#include "schedtest.h"

namespace {

std::vector<std::string> gRaised;
int32_t recordEvent(const char* name, const char* eventClass, const char* text) {
    gRaised.push_back(std::string(name) + "|" + eventClass + "|" + text);
    return 1;
}
int32_t quiet(const char*, const char*, const char*) {
    return 1;
}

class SchedPolicy : public hvtest::CoreTest {
protected:
    SchedPolicy() { checkBlocks_ = false; } // templates and the kind registry stay for the process

    void SetUp() override {
        CoreTest::SetUp();
        mkdir(home_.file("db").c_str(), 0700);
        SchedDbSetEventSink(quiet);
        gRaised.clear();
        SchedSetJobEventSink(recordEvent);
        SchedJobListInitialize();
        ASSERT_EQ(SchedDbInitialize(), 1);
        packets_ = livePackets();
    }
    void TearDown() override {
        SchedGuiTablesRelease();
        SchedActiveListRelease();
        SchedDbClose();
        SchedJobListRelease();
        SchedSetJobEventSink(nullptr);
        SchedDbSetEventSink(nullptr);
        // A scheduled phase's session registration has no auditor to go to here: it waits
        // unsent in the send queue, a packet and its list node.
        objects_ += 2 * (livePackets() - packets_);
        CoreTest::TearDown();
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

    /* addPolicy - a stored policy of the clients (all OK) with its two events */
    static void addPolicy(const char* name, std::vector<const char*> clients) {
        auto* p = SCHED_MAKE(SchedPolicyO, SCHED_POLICY);
        p->name = schedtest::dup(name);
        p->warningEvent = schedtest::dup((std::string(name) + " Warn").c_str());
        p->failureEvent = schedtest::dup((std::string(name) + " Fail").c_str());
        p->jobs = ListNewFromPool(SCHED_QUASI_JOB_MAGIC, MemGetDefaultPoolId());
        p->clients = ListNewFromPool(SCHED_POLICY_CLIENT_MAGIC, MemGetDefaultPoolId());
        for (const char* c : clients) {
            auto* entry = SCHED_MAKE(SchedPolicyClientO, SCHED_POLICY_CLIENT);
            entry->name = schedtest::dup(c);
            entry->status = SCHED_POLICY_OK;
            ListAddLastItem(p->clients, entry);
            ObjRelease(&entry);
        }
        ASSERT_EQ(SchedDbAddPolicy(p), 1);
        ObjRelease(&p);
    }

    /* madeJob - a stored backup job of the policy for the client: its id */
    static int32_t madeJob(const char* policy, const char* title, const char* client) {
        JobRecordO* job = schedtest::Job(JOB_TYPE_BACKUP, title, {schedtest::Phase(nullptr, "Nightly")});
        job->description->client = schedtest::dup(client);
        job->extensions = ListNewFromPool(0, MemGetDefaultPoolId());
        auto* mark = SCHED_MAKE(PolicyNameExtensionO, POLICY_NAME_EXTENSION);
        mark->text1 = schedtest::dup(policy);
        mark->text2 = schedtest::dup(title);
        mark->client = schedtest::dup(client);
        ListAddLastItem(job->extensions, mark);
        ObjRelease(&mark);
        int32_t id = 0;
        EXPECT_EQ(SchedDbAddJob(&id, job), 1);
        ObjRelease(&job);
        return id;
    }

    /* ended - the phase 1 result of the job recorded as the scheduler core does */
    static void ended(int32_t jobId, int32_t code) {
        SchedJobInstanceO* instance = nullptr;
        ASSERT_EQ(SchedJobInstanceCreate(&instance, jobId, 1, 1), 1);
        EXPECT_EQ(SchedJobSetCompletionStatus(instance, code), 1);
        ObjRelease(&instance);
    }

    static std::string statuses(const char* policy) {
        void* p = nullptr;
        if (SchedDbGetPolicy(&p, policy) != 1)
            return "(none)";
        std::string out;
        for (ListNodeO* n = static_cast<SchedPolicyO*>(p)->clients->first; n != nullptr; n = n->next) {
            auto* c = static_cast<SchedPolicyClientO*>(n->item);
            out += std::string(out.empty() ? "" : " ") + c->name + "=" + std::to_string(c->status);
        }
        ObjRelease(&p);
        return out;
    }
};

TEST_F(SchedPolicy, StatusesMergeInTheirRankAndAreNamedOrNamedByNothing) {
    const struct {
        int32_t a, b, merged;
    } kMerges[] = {
        {8, 6, 8}, {6, 8, 8}, {8, 9, 8}, {7, 8, 8}, {9, 6, 9}, {6, 9, 9}, {7, 9, 7},
        {9, 7, 7}, {6, 7, 7}, {5, 6, 6}, {6, 5, 6}, {5, 3, 3}, {3, 5, 5}, {7, 7, 7},
    };
    for (const auto& m : kMerges)
        EXPECT_EQ(SchedPolicyMergeStatus(m.a, m.b), m.merged) << m.a << "," << m.b;
    const struct { int32_t code, status; } kCodes[] = {{1, 6}, {2, 7}, {0, 8}, {3, 8}, {5, 8}};
    for (const auto& c : kCodes) {
        int32_t status = 0;
        ASSERT_EQ(SchedPolicyStatusFromCompletion(&status, c.code), 1);
        EXPECT_EQ(status, c.status) << c.code;
    }
    EXPECT_STREQ(SchedPolicyStatusText(6), "OK");
    EXPECT_STREQ(SchedPolicyStatusText(7), "Warnings");
    EXPECT_STREQ(SchedPolicyStatusText(8), "Errors");
    EXPECT_STREQ(SchedPolicyStatusText(9), "Held");
    // An unknown value is traced and named by nothing; the process goes on.
    EXPECT_EQ(SchedPolicyStatusText(5), nullptr);
    EXPECT_TRUE(hvtest::TracedContaining("Unknown status 5"));

    // The counter counts from 1 at the first change.
    int32_t before = SchedPolicyGetChangeCount();
    SchedPolicyBumpChangeCount();
    EXPECT_EQ(SchedPolicyGetChangeCount(), before + 1);
    SchedPolicyBumpChangeCount();
    EXPECT_EQ(SchedPolicyGetChangeCount(), before + 2);

    // A policy without clients, and a client the policy does not have, are OK; a policy
    // that is not stored is OK too.
    addPolicy("Empty", {});
    addPolicy("P", {"c1"});
    EXPECT_EQ(SchedPolicyGetStatus("Empty", nullptr), 6);
    EXPECT_EQ(SchedPolicyGetStatus("P", "nobody"), 6);
    EXPECT_EQ(SchedPolicyGetStatus("Nope", nullptr), 6);
}

// One result after another: a client's status only gets worse, and an event is raised only
// when the policy as a whole moves into Warnings or Errors.
TEST_F(SchedPolicy, ResultsOfMadeJobsRaiseTheirClientsStatusAndThePoliciesEvents) {
    addPolicy("P", {"c1", "c2"});
    int32_t j1c1 = madeJob("P", "J1", "c1"), j1c2 = madeJob("P", "J1", "c2");
    int32_t j2c1 = madeJob("P", "J2", "c1"), j3c1 = madeJob("P", "J3", "c1");
    ended(j1c1, 1); // success changes nothing
    EXPECT_EQ(statuses("P"), "c1=6 c2=6");
    EXPECT_TRUE(gRaised.empty());
    ended(j1c2, 2);
    EXPECT_EQ(statuses("P"), "c1=6 c2=7");
    EXPECT_EQ(gRaised,
              (std::vector<std::string>{"P Warn|Policy - User defined|Policy 'P' Entered Warning state. "
                                        "Job 'J1' on Client 'c2' Completed with Warnings"}));
    ended(j2c1, 0);
    EXPECT_EQ(statuses("P"), "c1=8 c2=7");
    ASSERT_EQ(gRaised.size(), 2u);
    EXPECT_EQ(gRaised[1],
              "P Fail|Policy - User defined|Policy 'P' Entered Error state. Job 'J2' on Client 'c1' "
              "Completed with Errors");
    ended(j3c1, 2); // Warnings does not outrank Errors
    ended(j1c2, 1);
    EXPECT_EQ(statuses("P"), "c1=8 c2=7");
    EXPECT_EQ(gRaised.size(), 2u);
    // A second failure while the policy already shows Errors stores the client's status
    // and raises nothing.
    ended(j1c2, 3);
    EXPECT_EQ(statuses("P"), "c1=8 c2=8");
    EXPECT_EQ(gRaised.size(), 2u);
    // A result for a policy that is gone is ignored.
    EXPECT_EQ(SchedDbDeletePolicy("P"), 1);
    ended(j1c1, 0);
    EXPECT_EQ(statuses("P"), "(none)");
}

// Several results recorded together go to the policies in one call: each policy is
// updated against its own stored record, items of one policy see each other's changes.
TEST_F(SchedPolicy, ResultsRecordedTogetherUpdateEachPolicy) {
    addPolicy("P", {"c1", "c2"});
    addPolicy("Q", {"c1"});
    int32_t p1 = madeJob("P", "J1", "c1"), p2 = madeJob("P", "J1", "c2"), q1 = madeJob("Q", "K", "c1");
    int32_t regular = 0;
    JobRecordO* job = schedtest::Job(JOB_TYPE_BACKUP, "Regular", {schedtest::Phase(nullptr, "Nightly")});
    ASSERT_EQ(SchedDbAddJob(&regular, job), 1);
    ObjRelease(&job);
    ListO* items = ListNewFromPool(SCHED_JOB_PHASE_STATUS_UPDATE_MAGIC, MemGetDefaultPoolId());
    for (auto [id, code] : {std::pair{p1, 3}, std::pair{p2, 3}, std::pair{q1, 2}, std::pair{regular, 3}}) {
        auto* item = SCHED_MAKE(SchedJobPhaseStatusUpdateO, SCHED_JOB_PHASE_STATUS_UPDATE);
        SchedJobInstanceCreate(&item->instance, id, 1, 1);
        item->status = code;
        ListAddLastItem(items, item);
        ObjRelease(&item);
    }
    EXPECT_EQ(SchedJobSetCompletionStatusList(items), 1);
    ObjRelease(&items);
    EXPECT_EQ(statuses("P"), "c1=8 c2=8");
    EXPECT_EQ(statuses("Q"), "c1=7");
    // P entered Errors with its first item; the second changed a client only.
    EXPECT_EQ(gRaised,
              (std::vector<std::string>{
                  "P Fail|Policy - User defined|Policy 'P' Entered Error state. Job 'J1' on Client 'c1' "
                  "Completed with Errors",
                  "Q Warn|Policy - User defined|Policy 'Q' Entered Warning state. Job 'K' on Client 'c1' "
                  "Completed with Warnings"}));
}

/* quasi - a policy job of P naming the sets */
SchedQuasiJobO* quasi(const char* selection, const char* options, const char* schedule) {
    auto* q = SCHED_MAKE(SchedQuasiJobO, SCHED_QUASI_JOB);
    q->name = schedtest::dup("J1");
    q->policy = schedtest::dup("P");
    q->selectionSet = schedtest::dup(selection);
    q->optionsSet = schedtest::dup(options);
    q->scheduleSet = schedtest::dup(schedule);
    q->targetSet = schedtest::dup("Target");
    q->advancedSet = schedtest::dup("Advanced");
    return q;
}

bool addSet(const char* table, const char* name, void* data) {
    JobGuiSetRecordO* set = schedtest::Set(name, data);
    bool ok = SchedDbAddSet(nullptr, nullptr, set, table) == 1;
    ObjRelease(&set);
    return ok;
}

TEST_F(SchedPolicy, AMadeJobIsBuiltFromItsSetsAndRemovedWithItsWaitingPhase) {
    ScheduleArgsO* nightly = schedtest::Schedule(21, 30);
    nightly->text = schedtest::dup("Trigger");
    ASSERT_TRUE(addSet("ScheduleSets", "Nightly", nightly));
    ASSERT_TRUE(addSet("BackupSelectionSets", "Files", schedtest::Selections("c1", "FILES", 2001)));
    ASSERT_TRUE(addSet("BackupSelOptionsSets", "Opts", ObjStringNew("options")));
    auto* user = SCHED_MAKE(AudUserIdResponseO, AUD_USER_ID_RESPONSE);
    user->uid = 7;
    user->account = schedtest::dup("alice");

    // Each missing set makes the build fail and hand out nothing.
    const struct {
        const char *selection, *options, *schedule;
    } kMissing[] = {{"Gone", "Opts", "Nightly"}, {"Files", "Gone", "Nightly"}, {"Files", "Opts", "Gone"}};
    for (const auto& m : kMissing) {
        SchedQuasiJobO* q = quasi(m.selection, m.options, m.schedule);
        JobRecordO* job = reinterpret_cast<JobRecordO*>(1);
        EXPECT_EQ(SchedPolicyBuildJob(&job, q, "c1", user), 0) << m.selection << m.options << m.schedule;
        EXPECT_EQ(job, nullptr);
        ObjRelease(&q);
    }

    SchedQuasiJobO* q = quasi("Files", "Opts", "Nightly");
    JobRecordO* job = nullptr;
    ASSERT_EQ(SchedPolicyBuildJob(&job, q, "c1", user), 1);
    ObjRelease(&q);
    ObjRelease(&user);
    EXPECT_EQ(job->jobId, -1);
    EXPECT_EQ(job->type, JOB_TYPE_BACKUP);
    EXPECT_STREQ(job->title, "J1");
    JobDescriptionO* d = job->description;
    EXPECT_EQ(d->kind, JOB_DESCRIPTION_BACKUP);
    EXPECT_STREQ(d->client, "c1");
    EXPECT_STREQ(d->scheduleText, "Trigger");
    EXPECT_STREQ(d->optionsSet, "Advanced");
    ASSERT_EQ(d->phases->count, 1);
    auto* phase = static_cast<PhaseDescriptionO*>(d->phases->first->item);
    EXPECT_EQ(phase->kind, JOB_PHASE_BACKUP);
    EXPECT_STREQ(phase->selectionSet, "Files");
    EXPECT_STREQ(phase->scheduleSet, "Nightly");
    EXPECT_STREQ(phase->targetSet, "Target");
    void* options = nullptr;
    ASSERT_EQ(ListGetExtensionItem(&options, static_cast<ListO*>(phase->plugins->cookie),
                                   SELECTION_OPTIONS_SET_MAGIC),
              1);
    EXPECT_STREQ(static_cast<SelectionOptionsSetO*>(options)->name, "Opts");
    ObjRelease(&options);
    ASSERT_EQ(phase->plugins->count, 1);
    auto* plugin = static_cast<PluginDescriptionO*>(phase->plugins->first->item);
    EXPECT_EQ(plugin->main, 1);
    EXPECT_STREQ(ObjGetString(plugin->options), "options");
    EXPECT_NE(plugin->tree, nullptr);
    void* owner = nullptr;
    void* mark = nullptr;
    ListGetExtensionItem(&owner, job->extensions, JOB_OWNER_MAGIC);
    ListGetExtensionItem(&mark, job->extensions, POLICY_NAME_EXTENSION_MAGIC);
    ASSERT_NE(owner, nullptr);
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(static_cast<JobOwnerO*>(owner)->uid, 7);
    EXPECT_STREQ(static_cast<JobOwnerO*>(owner)->name, "alice");
    EXPECT_EQ(schedtest::Text(static_cast<PolicyNameExtensionO*>(mark)->text1) + ":" +
                  static_cast<PolicyNameExtensionO*>(mark)->text2 + ":" +
                  static_cast<PolicyNameExtensionO*>(mark)->client,
              "P:J1:c1");
    ObjRelease(&owner);
    ObjRelease(&mark);

    // Stored, listed and scheduled, then removed through its made-job entry; an entry of
    // another client is left alone, one whose job is no longer stored is dropped.
    int32_t id = 0;
    ASSERT_EQ(SchedDbAddJob(&id, job), 1);
    SchedAddJobToList(job);
    ObjRelease(&job);
    ASSERT_EQ(SchedSchedulePhase(id, -1, 1, -1, 0, 0, nullptr), 1);
    ASSERT_EQ(SchedFindScheduledPhaseIgnoreFlags(id, 1, nullptr), 1);
    ListO* made = ListNewFromPool(SCHED_POLICY_JOB_MAGIC, MemGetDefaultPoolId());
    for (auto [jobId, client] : {std::pair{id, "c1"}, std::pair{id + 100, "c2"}}) {
        auto* entry = SCHED_MAKE(SchedPolicyJobO, SCHED_POLICY_JOB);
        entry->jobId = jobId;
        entry->policy = schedtest::dup("P");
        entry->job = schedtest::dup("J1");
        entry->client = schedtest::dup(client);
        ListAddLastItem(made, entry);
        ObjRelease(&entry);
    }
    EXPECT_EQ(SchedPolicyDeletePolicyJob(const_cast<char*>("c2"), made->first), 1);
    EXPECT_EQ(made->count, 2);
    EXPECT_EQ(SchedFindScheduledPhaseIgnoreFlags(id, 1, nullptr), 1);
    EXPECT_EQ(SchedPolicyDeletePolicyJob(nullptr, made->first), 1);
    EXPECT_EQ(made->count, 1);
    EXPECT_EQ(SchedFindScheduledPhaseIgnoreFlags(id, 1, nullptr), 0);
    EXPECT_EQ(SchedFindJobInList(id), nullptr);
    JobRecordO* gone = nullptr;
    EXPECT_EQ(SchedDbGetJob(&gone, id), 0);
    ObjRelease(&gone);
    EXPECT_EQ(SchedPolicyDeletePolicyJob(nullptr, made->first), 1);
    EXPECT_EQ(made->count, 0);
    ObjRelease(&made);
}

} // namespace
