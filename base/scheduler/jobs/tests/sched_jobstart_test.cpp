// Submission and start against the real auditor and the real process manager: a probe of
// the machine runs the scheduler's modules on the machine's schedule database, with the
// logons of seeded accounts. Submissions are checked (rights, quota, client), stored,
// listed and scheduled or refused with their texts; an Immediate job falls due and is
// given to the real hvjobmgr as a task on interface 7 with its JOB_INSTANCE and owner, its
// session id registered with the auditor; the active limit keeps the rest pending, and an
// owner without EXECUTE_JOB gets no task. The job managers run the scripted test plug-in
// plugA; the media manager they watch is the real hvmedmgr, its disk-file drive idle.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "auditor.h"
#include "auditor/audconnect.h"
#include "auditor/audlogon.h"
#include "core/context.h"
#include "core/list.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "core/tree.h"
#include "core/unique.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "logonchannel.h"
#include "logread.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "plugin/plgpath.h"
#include "scheduler/schedcomplete.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedfetch.h"
#include "scheduler/schedgui.h"
#include "scheduler/schedguimulti.h"
#include "scheduler/schedjobs.h"
#include "scheduler/schedlists.h"
#include "scheduler/schedpolicy.h"
#include "scheduler/schedsubmit.h"
#include "schedactions.h"
#include "schedjobmachine.h"
#include "schedtest.h"
#include "testplugin.h"

namespace {

/* Accounts the seed adds to users.bin: name, privileges, job quota (-1 for none). */
struct Account {
    // Compared with nothing here: the seed copies it into the account of a fresh user object, and
    // the same spelling is what logon later passes to the auditor.
    const char* name;
    // Each name becomes a privilege object of its own in the user's list, so an account holds
    // nothing beyond what AudNewUser gave it and these names.
    std::vector<const char*> privileges;
    // A negative value leaves the job limit of the new user object untouched; zero or more
    // switches the unlimited setting off and stores the number, so 0 would be a real limit of no
    // jobs.
    int32_t quota;
    bool allClients = true;
};
// The rights are picked by what they lack. clerk may run but not submit, runner may submit but not
// run, capped may do both for one job only, and viewer can log on but sees no client and may do
// little more than abort. Widening one of them changes the refusal texts the tests below expect.
const Account kAccounts[] = {
    {"clerk", {"EXECUTE_JOB"}, -1},
    {"runner", {"SUBMIT_BACKUP_JOB"}, -1},
    {"capped", {"SUBMIT_BACKUP_JOB", "EXECUTE_JOB"}, 1},
    {"viewer", {"ABORT_JOB"}, -1, false}, /* in no client group */
};

// Runs in a process of its own on the machine's home before its auditor starts. The return value
// becomes the exit status: 20 when the context or the user list cannot be loaded, 21 when an
// account is not accepted, 0 when they are all in.
int seedUsers() {
    if (!ContextInitialize() || !AudLoadUsers())
        return 20;
    for (const Account& a : kAccounts) {
        void* object = nullptr;
        AudNewUser(&object);
        auto* user = static_cast<AudUserO*>(object);
        // The new user object may already carry an account name, so that is freed before the
        // pointer is overwritten with the copy.
        MemFree(&user->account);
        user->account = StrDuplicateIntoPool(a.name, MemGetDefaultPoolId());
        user->allClientGroups = a.allClients ? 1 : 0;
        // The flag for unlimited jobs has to go as well as the number being set. For capped this
        // gives infiniteJobs 0 and jobQuota 1; the accounts with -1 skip both lines.
        if (a.quota >= 0) {
            user->infiniteJobs = 0;
            user->jobQuota = a.quota;
        }
        for (const char* p : a.privileges) {
            AudPrivilegeSpecO* spec = nullptr;
            ObjCreate(&spec, AudPrivilegeSpecO, AUD_PRIVILEGE_SPEC_MAGIC, AUD_PRIVILEGE_SPEC_FORMAT,
                      MemGetDefaultPoolId());
            // The names in kAccounts are literals, while the object frees its strings with itself,
            // so it gets a copy from the pool.
            spec->name = StrDuplicateIntoPool(p, MemGetDefaultPoolId());
            ListAddLastItem(static_cast<ListO*>(user->privileges), spec);
            // The list holds its own reference after the add; this gives back the one from
            // ObjCreate, so the user object ends up as sole owner of its privileges.
            ObjRelease(&spec);
        }
        if (!AudAddUser(nullptr, user))
            return 21;
        ObjRelease(&object);
    }
    return 0;
}

// The test binary is also started as other programs: once to seed the accounts, and as a peer that
// the job machinery starts. The constructor decides before main which of these a process is, so a
// process with a role never gets as far as running tests.
struct RoleHook {
    RoleHook() {
        // The variable is set only on the command line that make builds. _exit ends the process
        // right here with the seed's result, without entering gtest and without running static
        // destructors.
        if (getenv("HVTEST_SCHED_SEED") != nullptr)
            _exit(seedUsers());
        hvtest::PlayJobPeerRole();
    }
};
// Must stay below kAccounts. Its vectors are filled at run time during static initialization, in
// the order of definition within this source, and the constructor of this object already walks
// through them when it seeds.
RoleHook gRoleHook;

// A path, not the notes themselves. The probe is a separate process whose memory is lost when it
// ends, so what it sees goes to a file that the test reads afterwards. make sets the path before
// the probe is forked, which is how the child comes to know it.
std::string gNotes;
// One call makes one line. Texts with line breaks have to be flattened first, as types does,
// because the checks look for lines by how they begin.
void note(const std::string& line) {
    hvtest::AppendLine(gNotes, line);
}

// Installed as the scheduler's event sink. The middle argument is dropped and a null text becomes
// an empty one, giving lines such as "event Job Created: Job 'Nightly' Created by User 'admin'".
int32_t noteEvent(const char* name, const char*, const char* text) {
    note(std::string("event ") + name + ": " + (text != nullptr ? text : ""));
    return 1;
}
// Keeps only the id of each record the probe logs. The tests count ids, so neither wording nor
// order of log records matters to them.
int32_t noteLog(void*, int32_t, void* record) {
    note("log " + std::to_string(LogGetLogId(record)));
    return 1;
}
// Stands in for the scheduler's own handler of the process manager's answer. It writes the answer
// down and does nothing with the phase, so a job counted as active stays so until serveJobManagers
// puts the real handler in its place.
int32_t noteReturn(MsgMessageO* message, void*) {
    auto* r = static_cast<PmgrGiveServiceATaskReturnO*>(message->body);
    // The body is looked at only after its type has been checked; an answer of another kind leaves
    // no note and shows up as a missing "return" line.
    if (ObjCheckType(r, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC))
        note("return " + std::to_string(r->taskId) + " " + std::to_string(r->success));
    return eMsgWaitResultHandled;
}

/* logon - the cookie of a logon of the account without password, or null */
void* logon(const char* account) {
    // The caller owns the cookie and must release it. It works only after AudConnect, since the
    // real auditor makes the logon.
    void* cookie = nullptr;
    return AudValidateLogon(account, nullptr, &cookie) == 1 ? cookie : nullptr;
}

/* A backup job on the client whose phase 1 runs as the schedule type says. */
JobRecordO* backup(const char* title, const char* type = "Repeating", const char* client = nullptr) {
    // Builds a record that the caller owns and normally hands to submit. Without a client it names
    // this machine.
    PhaseDescriptionO* phase = schedtest::Phase(type);
    // A repeating phase needs a method and a time before it can be scheduled. Every day at 03:00
    // leaves it waiting for a later hour, whereas an "Immediate" phase is due as soon as alarms
    // are served.
    if (std::string(type) == "Repeating") {
        StnzSetKeywordFromString(&phase->schedule, "Repeat Method", "Every Day", 1);
        StnzSetKeywordFromString(&phase->schedule, "Run At", "03:00", 1);
    }
    JobRecordO* job = schedtest::Job(JOB_TYPE_BACKUP, title, {phase});
    job->description->title = schedtest::dup(title);
    job->description->client = schedtest::dup(client != nullptr ? client : SysLocalMachineName());
    job->description->plugin = schedtest::dup("Files");
    /* A set of its own: no two jobs share a backup index. */
    static_cast<PhaseDescriptionO*>(job->description->phases->first->item)->selectionSet =
        schedtest::dup(title);
    return job;
}

/* runnable - the job as the real job manager runs it: the test plug-in plugA its primary, its
 * own selection set (a shared one would share a backup index), stored now: this machine with
 * plugA below, which the job manager merges into the primary */
JobRecordO* runnable(JobRecordO* job) {
    auto* phase = static_cast<PhaseDescriptionO*>(job->description->phases->first->item);
    // The set is filed under the name that backup gave the phase, which is the job's title. The
    // job manager asks for it by that name, so a job titled "Now 3" leads to a request for set
    // 'Now 3'.
    JobGuiSetRecordO* set =
        schedtest::Set(phase->selectionSet, schedtest::Selections(SysLocalMachineName(), "plugA", 2001));
    // Stored before the job is submitted, so that the set is there whenever the job manager asks.
    // The schedule database has to be open, so this is for the probe only.
    SchedDbAddSet(nullptr, nullptr, set, "BackupSelectionSets");
    ObjRelease(&set);
    auto* plugin = SCHED_MAKE(PluginDescriptionO, PLUGIN_DESCRIPTION);
    // Marks plugA as the primary of the phase. Its name has to equal the one under this machine in
    // the set, as the two are merged.
    plugin->main = 1;
    plugin->name = schedtest::dup("plugA");
    ListAddLastItem(phase->plugins, plugin);
    ObjRelease(&plugin);
    return job;
}

/* The home of the machine, where the plug-ins keep their notes. */
std::string homeOfNotes() {
    // make puts the notes file directly into the machine's home, so its parent is that home. The
    // probe's code uses this because it runs without access to the fixture's machine_.
    return std::filesystem::path(gNotes).parent_path().string();
}

/* submit - SchedSubmitJob as the account; "<result> <error text or ->" and the Id it got. The
 * logons come first, as a channel carries them: their wait would serve the alarms. */
std::string submit(void* cookie, JobRecordO* job, bool storeOnly = false, int32_t* id = nullptr) {
    auto* submission = SCHED_MAKE(SchedJobSubmissionExtO, SCHED_JOB_SUBMISSION_EXT);
    submission->storeOnly = storeOnly ? 1 : 0;
    // The submission takes over the caller's reference to the job; from here on the caller must
    // not release it or use it after the call.
    submission->jobRecord = job;
    char* error = nullptr;
    // The result is 1 when the job is accepted and 0 when it is refused with a text. Accepted jobs
    // therefore read "1 -", a refused one for example "0 No items selected".
    int32_t result = SchedSubmitJob(&error, submission, nullptr, cookie);
    std::string said = std::to_string(result) + " " + (error != nullptr ? error : "-");
    // Read before the submission is released, since the job may be gone with it. For a new job
    // this is the id the scheduler has just given it.
    if (id != nullptr)
        *id = job->jobId;
    MemFree(&error);
    ObjRelease(&submission);
    return said;
}

/* The logons of the accounts, made before the first submission. */
struct Logons {
    // The name is given in capitals on purpose of no check here, yet the events name the user as
    // 'admin', the spelling of the stored account.
    void* admin = logon("ADMIN");
    void* clerk = logon("clerk");
    void* runner = logon("runner");
    void* capped = logon("capped");
    // The work's locals end before probe closes the database and releases the lists, so the
    // cookies are given back while the scheduler's modules are still up.
    ~Logons() {
        for (void** c : {&admin, &clerk, &runner, &capped})
            ObjRelease(c);
    }
};

/* pump - serves messages and alarms until the condition holds or the seconds pass; it looks
 * again every 100 ms, for conditions that no message here announces (a plug-in's notes) */
bool pump(const std::function<bool()>& done, int seconds = 60) {
    // The wait takes a plain function pointer, so its lambda cannot capture the condition and
    // reaches it through this static. A pump called from inside another pump's condition would
    // replace it for both.
    static std::function<bool()> test;
    test = done;
    // A steady clock keeps the limit right even if the wall clock of the machine is changed during
    // the wait.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // The condition is asked first, so a pump whose condition already holds returns at once and
    // serves no message or alarm at all.
    while (!done() && std::chrono::steady_clock::now() < end) {
        TimeTimeoutO* tick = nullptr;
        TimeCreateAndSetTimeout(&tick, 0, 100);
        // Each round ends when the condition turns true while messages are served, or after the
        // 100 ms tick. The loop then looks again, which catches changes that came without any
        // message.
        MsgWaitOnCallbackWithTimeout([](int32_t*, void*) -> int32_t { return test() ? 1 : 0; }, nullptr,
                                     tick);
        ObjRelease(&tick);
    }
    // Asked once more after the loop, so a condition that became true in the last round counts
    // even when the time has just run out.
    return done();
}

// Each test goes the same way: make builds and starts a machine, probe plays the scheduler in a
// forked child that writes notes, and the test then compares the notes, traces and log records.
// Since the scheduler's lists live in the child, no test inherits another's state.
class JobStart : public ::testing::Test {
protected:
    // The order matters: media home, accounts and configuration are put into the home before
    // Start, because the machine's processes read them as they come up. The function returns void
    // since the ASSERT macros need that.
    void make(const std::string& schedulerCfg = "") {
        machine_ = std::make_unique<hvtest::Machine>(schedtest::JobMachineOptions());
        ASSERT_TRUE(schedtest::SeedMediaHome(machine_->home.path()));
        // Starts this same binary with the seed variable set, so RoleHook adds the accounts and
        // exits. HVHOME directs it to the machine's home instead of the test's own surroundings.
        // The option to list tests keeps the process from running them should it ever reach main.
        hvtest::RunResult seeded =
            hvtest::RunProgram("/usr/bin/env", {"HVHOME=" + machine_->home.path(), "HVTEST_SCHED_SEED=1",
                                                selfPath(), "--gtest_list_tests"});
        ASSERT_EQ(seeded.status, 0) << seeded.err;
        // An empty text leaves the configuration that the machine options made; otherwise the
        // whole file is replaced, so a test gives every section it needs.
        if (!schedulerCfg.empty())
            machine_->home.write("config/scheduler.cfg", schedulerCfg);
        gNotes = machine_->home.file("probe.notes");
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    }
    // Also called by hand in the last test, once for each machine it builds. After that the
    // pointer is null, and the call gtest makes itself does nothing.
    void TearDown() override {
        if (machine_ != nullptr) {
            // Plug-ins told to linger wait for this file. It is written before the shutdown so
            // that their job managers can end instead of holding it up.
            hvtest::WriteFile(machine_->home.file("testplugin.release"), "");
            machine_->Shutdown();
        }
    }

    // Resolved here in the running test. Passed on as /proc/self/exe it would mean /usr/bin/env in
    // the process that starts the seed.
    static std::string selfPath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

    /* probe - the work in a child of the machine that plays the scheduler; its status */
    static int probe(const std::function<int()>& work) {
        // Forks after the machine is up. The work's result becomes the exit status, and 89, 90 and
        // 91 tell a failed connection, process setup or database from a failure in the work. The
        // static member keeps the work from using the fixture, so a test passes in what it needs
        // by capture.
        int pid = hvtest::StartChild([work] {
            if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Scheduler probe", PROC_TAG_TRACE_FILE,
                                    "schedprobe.log", PROC_TAG_END))
                return 90;
            if (AudConnect(SysLocalMachineName()) != 1)
                return 89;
            // The sinks go in after the auditor is connected and before the database opens, so the
            // notes hold the records and events of the scheduler's work from its start.
            LogSetSendCallback(noteLog);
            SchedSetJobEventSink(noteEvent);
            MsgWaitAddHandler(PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, noteReturn, nullptr);
            // The job list exists before the database is opened and is released only after it has
            // been closed, mirrored in the lines after the work. The active list goes first of
            // all.
            SchedJobListInitialize();
            if (SchedDbInitialize() != 1)
                return 91;
            int result = work();
            SchedActiveListRelease();
            SchedDbClose();
            SchedJobListRelease();
            ProcCleanup(0);
            return result;
        });
        // The limit has to stay above the longest pump in a test, now 170 seconds, plus the waits
        // for replies around it; otherwise the probe would be cut off before it could note what
        // was missing.
        return hvtest::WaitExit(pid, std::chrono::seconds(240));
    }

    // Returns the whole lines in the order they were written. The space at the end of a prefix
    // matters: "return " finds "return 1000 1" but not "returns 2", while "submit " also finds
    // "submit runner 1 -".
    std::vector<std::string> notes(const std::string& prefix) const {
        return hvtest::LinesStartingWith(gNotes, prefix);
    }
    // Tells plugA how to behave. Call it after make, since it writes into that machine's home, and
    // before the probe, so that the plug-ins find it when they start.
    void knobs(const std::string& text) const {
        hvtest::SetTestPluginKnobs(machine_->home.path(), "plugA", 0, text);
    }
    std::vector<std::string> pluginNotes(const std::string& prefix) const {
        return hvtest::TestPluginNotes(machine_->home.path(), prefix);
    }
    std::string jobmgrTraces() const { return hvtest::TraceTextIn(machine_->home.path(), "hvjobmgr"); }
    // Takes one snapshot of the traces and counts every place where the text begins. Comparing the
    // count with the number of jobs shows whether each step was traced as often as expected.
    size_t jobmgrTraced(const std::string& text) const {
        std::string traces = jobmgrTraces();
        size_t count = 0;
        for (size_t at = traces.find(text); at != std::string::npos; at = traces.find(text, at + 1))
            ++count;
        return count;
    }
    // Reads the records anew at each call, so it can be used as a condition in a wait while the
    // job managers are still logging.
    std::vector<hvtest::LoggedRecord> jobmgrLogged(int32_t id) const {
        std::vector<hvtest::LoggedRecord> kept;
        for (hvtest::LoggedRecord& r : hvtest::ReadLoggedRecords(machine_->home.path()))
            if (r.logId == id)
                kept.push_back(r);
        return kept;
    }

    // Null until make has run and again after the last test has reset it; TearDown relies on that.
    std::unique_ptr<hvtest::Machine> machine_;
};

// Ten submissions in one probe, of which six are accepted and four refused. Only three of the
// accepted ones are modifications or stored without a schedule, so the counts at the end must be
// read against the list of calls, not against the number of titles.
TEST_F(JobStart, SubmissionsAreCheckedStoredAndScheduledOrRefusedWithTheirTexts) {
    make();
    ASSERT_EQ(
        probe([] {
            Logons who;
            int32_t first = 0;
            note("new " + submit(who.admin, backup("Nightly"), false, &first));
            note("id " + std::to_string(first));
            // The phase found is borrowed from the schedule and is looked up again after each
            // submission, because a modification replaces it. A phase that is not there is noted
            // as instance 0.
            SchedPhaseInfoO* scheduled = SchedFindScheduledPhase(first, 1);
            note("scheduled " + std::to_string(scheduled != nullptr ? scheduled->instance->instance : 0));
            // The same job again with its Id: modified, its waiting phase replaced.
            JobRecordO* again = backup("Nightly");
            // The id is what turns the submission into a change of the stored job. The job's
            // waiting phase is replaced under the next instance number, hence "rescheduled 2 1":
            // instance 2, and still one phase waiting.
            again->jobId = first;
            note("modified " + submit(who.admin, again));
            scheduled = SchedFindScheduledPhase(first, 1);
            note("rescheduled " + std::to_string(scheduled != nullptr ? scheduled->instance->instance : 0) +
                 " " + std::to_string(SchedScheduledPhaseCount()));
            int32_t kept = 0;
            // Stored only: the job is in the list afterwards, but no phase of it waits. Without
            // this case a submission that schedules everything would go unnoticed.
            note("store only " + submit(who.admin, backup("Kept"), true, &kept));
            note(std::string("kept listed ") + (SchedFindJobInList(kept) != nullptr ? "yes" : "no") +
                 " scheduled " + (SchedFindScheduledPhase(kept, 1) != nullptr ? "yes" : "no"));
            // A restore whose main phase selects nothing.
            JobRecordO* restore = backup("Restore nothing");
            restore->type = JOB_TYPE_RESTORE;
            auto* plugin = SCHED_MAKE(PluginDescriptionO, PLUGIN_DESCRIPTION);
            plugin->main = 1;
            // The plug-in is primary but has no tree, so nothing in it is selected.
            ListAddLastItem(
                static_cast<PhaseDescriptionO*>(restore->description->phases->first->item)->plugins, plugin);
            ObjRelease(&plugin);
            auto* main = static_cast<PhaseDescriptionO*>(restore->description->phases->first->item);
            main->kind = 2;
            // backup gave the phase a selection set. It is taken away so that the plug-in's tree
            // is the only place where a selection could come from.
            MemFree(&main->selectionSet);
            note("restore " + submit(who.admin, restore));
            // The same restore with one node ticked, as the GUI marks it.
            JobRecordO* ticked = backup("Restore ticked");
            ticked->type = JOB_TYPE_RESTORE;
            auto* primary = SCHED_MAKE(PluginDescriptionO, PLUGIN_DESCRIPTION);
            primary->main = 1;
            primary->tree = TreeNewFromPool(MemGetDefaultPoolId());
            auto* node = SCHED_MAKE(GuiTreeDataO, GUI_TREE_DATA);
            // These two marks make the difference between the two restores: with the node selected
            // the submission is accepted, without it the answer is "No items selected".
            node->selection = 2;
            node->flag2 = 1;
            TreeAddRootItem(node, primary->tree);
            ObjRelease(&node);
            auto* tickedMain = static_cast<PhaseDescriptionO*>(ticked->description->phases->first->item);
            ListAddLastItem(tickedMain->plugins, primary);
            ObjRelease(&primary);
            tickedMain->kind = 2;
            MemFree(&tickedMain->selectionSet);
            note("ticked restore " + submit(who.admin, ticked));
            // A report job for a client that is not this machine, which is expected to be refused
            // as suspicious and not stored.
            JobRecordO* report = backup("Report elsewhere", "Repeating", "otherhost");
            report->type = 3;
            MemFree(&report->description->plugin);
            report->description->plugin = schedtest::dup("Reports Producer");
            note("report " + submit(who.admin, report));
            // clerk holds EXECUTE_JOB but not SUBMIT_BACKUP_JOB, so the right to run jobs is shown
            // not to include the right to submit them.
            note("clerk " + submit(who.clerk, backup("Clerk's")));
            int32_t capped = 0;
            // With a quota of 1 the first job fits. The edit carries that job's id and so adds
            // none, and the next new job would be the second and is refused. The edit stands
            // between the two to show that changing a job does not use up the quota.
            note("capped first " + submit(who.capped, backup("Capped"), false, &capped));
            JobRecordO* edit = backup("Capped");
            edit->jobId = capped;
            note("capped edit " + submit(who.capped, edit));
            note("capped second " + submit(who.capped, backup("Capped two")));
            // Nightly, Kept, the ticked restore and Capped make four. Changed jobs count once and
            // refused ones not at all.
            note("jobs " + std::to_string(SchedJobCount()));
            return 0;
        }),
        0)
        << hvtest::ReadFile(gNotes);
    EXPECT_EQ(notes("new "), std::vector<std::string>{"new 1 -"});
    EXPECT_EQ(notes("id "), std::vector<std::string>{"id 1"});
    EXPECT_EQ(notes("scheduled "), std::vector<std::string>{"scheduled 1"});
    EXPECT_EQ(notes("modified "), std::vector<std::string>{"modified 1 -"});
    EXPECT_EQ(notes("rescheduled "), std::vector<std::string>{"rescheduled 2 1"});
    EXPECT_EQ(notes("store only "), std::vector<std::string>{"store only 1 -"});
    EXPECT_EQ(notes("kept "), std::vector<std::string>{"kept listed yes scheduled no"});
    EXPECT_EQ(notes("restore "), std::vector<std::string>{"restore 0 No items selected"});
    EXPECT_EQ(notes("ticked restore "), std::vector<std::string>{"ticked restore 1 -"});
    EXPECT_EQ(notes("report "), std::vector<std::string>{"report 0 Suspicious job, not allowed to submit"});
    EXPECT_EQ(notes("clerk "),
              std::vector<std::string>{"clerk 0 Job submission refused - permission denied"});
    EXPECT_EQ(notes("capped "),
              (std::vector<std::string>{"capped first 1 -", "capped edit 1 -",
                                        "capped second 0 Job submission refused - user exceeds "
                                        "job quota"}));
    EXPECT_EQ(notes("jobs "), std::vector<std::string>{"jobs 4"});
    // Only the first four events are compared, those of Nightly and its change. The minimum keeps
    // the copy within bounds when fewer events came, so the test fails on the comparison instead
    // of reading past the end.
    std::vector<std::string> events = notes("event Job ");
    EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + std::min<size_t>(4, events.size())),
              (std::vector<std::string>{"event Job Created: Job 'Nightly' Created by User 'admin'",
                                        "event Job Scheduled: Job 'Nightly' Scheduled by User 'admin'",
                                        "event Job Modified: Job 'Nightly' Modified by User 'admin'",
                                        "event Job Scheduled: Job 'Nightly' Re-scheduled by User 'admin'"}));
    std::vector<std::string> logs = notes("log ");
    // Stored are Nightly twice, Kept, the ticked restore and Capped twice, which gives 6. Refused
    // are the empty restore, the report, clerk's job and the second one of capped, which gives 4.
    EXPECT_EQ(std::count(logs.begin(), logs.end(), "log 100535"), 6) << "six stored";
    EXPECT_EQ(std::count(logs.begin(), logs.end(), "log 100536"), 4) << "four refused";
}

TEST_F(JobStart, ImmediateJobsAreGivenToJobManagersWithinTheActiveLimit) {
    // Two slots for five jobs of the admin. Together with plug-ins that do not finish this holds
    // the state still: the first two keep their slots and the other three cannot move up while the
    // probe counts them.
    make("[Jobs]\nMaximum Active=2\n");
    knobs("linger\n");
    // Built here and captured by value, because the probe's code cannot ask the fixture for the
    // machine's home.
    const std::string sessions = machine_->home.file("db/sessionmap.bin");
    ASSERT_EQ(
        probe([sessions] {
            /* The job managers load their jobs; the plug-ins linger until the end. */
            MsgWaitAddHandler(SCHED_GET_JOB_REQUEST_MSG, SchedGetJobHandler, nullptr);
            // Without these two handlers the job managers would wait for their job and their set,
            // and the plug-ins would never get the tasks that the pump below looks for. The
            // answers to the tasks still go to noteReturn.
            MsgWaitAddHandler(SCHED_GET_SET_REQUEST_MSG, SchedGetSet, nullptr);
            std::error_code ignored;
            // The session file may not exist yet. file_size then reports an error and an unusable
            // number, which is replaced by zero so that the growth can be worked out from it.
            auto before = std::filesystem::file_size(sessions, ignored);
            if (ignored)
                before = 0;
            Logons who;
            // Refused at its due time: the owner may not run jobs.
            int32_t denied = 0;
            // Left without runnable, as it should be refused before a job manager is started and
            // so needs no stored set. Being the first submission it gets id 1, and the admin's
            // five jobs get 2 to 6.
            note("submit runner " + submit(who.runner, backup("Runner's", "Immediate"), false, &denied));
            for (int n = 1; n <= 5; ++n)
                note("submit " +
                     submit(who.admin, runnable(backup(("Now " + std::to_string(n)).c_str(), "Immediate"))));
            // Three signs are needed together. No waiting phase means all six fell due, two
            // returns mean the process manager has answered, and two task notes mean the plug-ins
            // were really reached, which comes later than the answers.
            bool given = pump([] {
                return SchedScheduledPhaseCount() == 0 &&
                       hvtest::LinesStartingWith(gNotes, "return ").size() >= 2 &&
                       hvtest::TestPluginNotes(homeOfNotes(), "task plugA").size() >= 2;
            });
            note(std::string("returns ") + (given ? "2" : "missing"));
            // The active count includes the pending phases: two given to job managers and three
            // held back make 5, of which 3 are pending. The refused job is in neither.
            note("pending " + std::to_string(SchedPendingPhaseCount()) + " active " +
                 std::to_string(SchedActivePhaseCount()));
            note("sessions before " + std::to_string(before));
            // The slash after the id keeps job 1 from matching the history of a job 10.
            for (const std::string& h : schedtest::History())
                if (h.rfind(std::to_string(denied) + "/", 0) == 0)
                    note("denied history " + h);

            return 0;
        }),
        0)
        << hvtest::ReadFile(gNotes);
    EXPECT_EQ(notes("submit "), (std::vector<std::string>{"submit runner 1 -", "submit 1 -", "submit 1 -",
                                                          "submit 1 -", "submit 1 -", "submit 1 -"}));
    EXPECT_EQ(notes("submit runner "), std::vector<std::string>{"submit runner 1 -"});
    EXPECT_EQ(notes("returns "), std::vector<std::string>{"returns 2"}) << machine_->TraceText();
    EXPECT_EQ(notes("pending "), std::vector<std::string>{"pending 3 active 5"});
    // One record of 36 bytes for each of the six runs, written by the auditor as it gets them.
    const auto before = std::uintmax_t(hvtest::NotedNumber(gNotes, "sessions before "));
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            std::error_code ignored;
            // Should the size not be readable at this moment, the value given with the error does
            // not match and the wait goes on.
            return std::filesystem::file_size(sessions, ignored) == before + 6 * 36;
        },
        std::chrono::seconds(20)));
    EXPECT_EQ(notes("denied history "), std::vector<std::string>{"denied history 1/1/1 Permission denied"});
    std::vector<std::string> logs = notes("log ");
    EXPECT_EQ(std::count(logs.begin(), logs.end(), "log 100526"), 1);
    EXPECT_EQ(std::count(logs.begin(), logs.end(), "log 100524"), 5);
    std::vector<std::string> events = notes("event Job Finished: ");
    EXPECT_EQ(events,
              std::vector<std::string>{"event Job Finished: Job Runner's Failed - owning user does not "
                                       "have EXECUTE_JOB permission"});

    // The two tasks: interface 7, task ids from 1000, the run's JOB_INSTANCE with its
    // session id, and the owner, as the job managers took them and logged their start.
    EXPECT_TRUE(hvtest::WaitFor([&] { return jobmgrLogged(100057).size() >= 2; }, std::chrono::seconds(20)));
    // Exactly two: fewer means a job manager did not log its start, more means the limit of two
    // was passed.
    std::vector<hvtest::LoggedRecord> started = jobmgrLogged(100057);
    ASSERT_EQ(started.size(), 2u) << jobmgrTraces();
    std::set<std::string> ids;
    for (const hvtest::LoggedRecord& r : started) {
        SCOPED_TRACE(r.text);
        int32_t job = 0;
        ASSERT_EQ(sscanf(r.text.c_str(), "Starting job %d", &job), 1);
        // Job 1 belongs to runner and must not have been started, so a start can only name one of
        // the admin's jobs.
        EXPECT_GE(job, 2);
        EXPECT_NE(r.text.find("(Phase 1 , Instance 1) for UID 1"), std::string::npos);
        std::string taken =
            "on interface 7: job " + std::to_string(job) + " phase 1 instance 1 owner 1 'admin'";
        std::string traces = jobmgrTraces();
        // The trace line is found by its end and then read backwards. The last "Task " before that
        // place belongs to it, and the word after those five characters is the id: "Task 1000 on
        // interface 7" gives "1000".
        size_t at = traces.find(taken);
        ASSERT_NE(at, std::string::npos) << traces;
        size_t task = traces.rfind("Task ", at);
        ids.insert(traces.substr(task + 5, traces.find(' ', task + 5) - (task + 5)));
        ASSERT_TRUE(r.hasSession);
        // Builds a session id for the same run, to compare with the one in the log record.
        ObjUniqueO* expected = ObjUniqueNewSessionId(job, 1, 1);
        // Its session part: job, instance, phase (the id's first part is made at random).
        std::string made = UniqueToString(ObjGetUnique(expected)), got = UniqueToString(&r.session);
        // What stands before the first space is random and differs between the two, so only the
        // rest is compared.
        EXPECT_EQ(got.substr(got.find(' ')), made.substr(made.find(' ')));
        ObjRelease(&expected);
        // The plug-in's task carries the same instance, on the backup interface.
        EXPECT_EQ(
            hvtest::TestPluginNotes(machine_->home.path(),
                                    "task plugA 2 314159 " + std::to_string(job) + " 1 1 1 JOB_INSTANCE")
                .size(),
            1u);
    }
    // Collected in a set because either job manager may have logged first. Two different ids also
    // prove that the two records did not lead to the same trace line.
    EXPECT_EQ(ids, (std::set<std::string>{"1000", "1001"}));
    /* the two job managers start at once, so their answers come in either order */
    std::vector<std::string> returns = notes("return ");
    std::sort(returns.begin(), returns.end());
    EXPECT_EQ(returns, (std::vector<std::string>{"return 1000 1", "return 1001 1"}));
}

/* A job started by the trigger name only. */
JobRecordO* triggered(const char* title, const char* trigger) {
    JobRecordO* job = backup(title, "Triggered");
    // The trigger's name is carried in the schedule text. Such a job is stored but has no waiting
    // phase until its trigger comes, which the "waiting 0" note of the test checks.
    job->description->scheduleText = schedtest::dup(trigger);
    return job;
}

/* trigger - the request on the logged-on channel, served; "<type> <success> <text>" */
std::string trigger(hvtest::LogonChannel& channel, int32_t type, const char* name) {
    ObjStringO* body = ObjStringNew(name);
    // The request carries the logon recorded on the channel. The handler is then called directly,
    // so no dispatch by message type takes place here.
    MsgMessageO* request = channel.Request(type, body);
    ObjRelease(&body);
    // Both handlers answer with the same reply type. The caller therefore puts the request type in
    // front of the line, which tells a 1414 answer from a 1435 one.
    if (type == SCHED_ACTIVATE_TRIGGER_MSG)
        SchedActivateTrigger(request, nullptr);
    else
        SchedActivateTriggerAndWait(request, nullptr);
    ObjRelease(&request);
    // Waits up to five seconds for a single reply. For a request that waits, this is only the
    // first answer; the outcome of the job comes later as a message of its own on the same
    // channel.
    std::vector<hvtest::ChannelReply> replies = channel.Replies(1, 5000);
    if (replies.size() != 1 || replies[0].type != SCHED_ACTIVATE_TRIGGER_REPLY_MSG ||
        !ObjCheckType(replies[0].body, SCHED_TRIGGER_REPLY_MAGIC))
        return "no reply";
    auto* r = static_cast<SchedTriggerReplyO*>(replies[0].body);
    // A reply without an error text appears as "(null)", so "1414 1 (null)" is a plain success.
    return std::to_string(type) + " " + std::to_string(r->success) + " " + schedtest::Text(r->error);
}

TEST_F(JobStart, TriggersStartTheJobsOfTheirNameWhateverTheCaseOrWaitForExactlyOne) {
    make();
    ASSERT_EQ(
        probe([] {
            Logons who;
            int32_t upper = 0, lower = 0, single = 0;
            // Two spellings of one name, which the request below gives in a third one. Both jobs
            // have to start for the comparison to be shown free of case.
            note("submit " + submit(who.admin, triggered("Upper", "Go"), false, &upper));
            note("submit " + submit(who.admin, triggered("Lower", "gO"), false, &lower));
            // runner may not execute jobs, so this job ends by itself as soon as it is due and the
            // waiter has a result without a job manager being run.
            note("submit " + submit(who.runner, triggered("Single", "once"), false, &single));
            note("waiting " + std::to_string(SchedScheduledPhaseCount()));
            hvtest::LogonChannel channel;
            // Has to come before the requests, which would otherwise not belong to any user.
            note(std::string("logon ") + (channel.RecordLogon(who.admin) ? "recorded" : "missing"));
            note(trigger(channel, SCHED_ACTIVATE_TRIGGER_MSG, "go"));
            note(std::string("started both ") +
                 (SchedFindScheduledPhase(upper, 1) != nullptr && SchedFindScheduledPhase(lower, 1) != nullptr
                      ? "yes"
                      : "no"));
            // Both jobs of the name are already waiting. The count is compared before and after
            // because a request that waits for one job must start none when two match, so the
            // difference is 0.
            int32_t before = SchedScheduledPhaseCount();
            note(trigger(channel, SCHED_ACTIVATE_TRIGGER_AND_WAIT_MSG, "GO"));
            note("none more " + std::to_string(SchedScheduledPhaseCount() - before));
            note(trigger(channel, SCHED_ACTIVATE_TRIGGER_MSG, ""));
            note(trigger(channel, SCHED_ACTIVATE_TRIGGER_MSG, "nobody"));
            // The one job of the name; its owner may not run jobs, so the waiter hears at
            // once that it failed.
            note(trigger(channel, SCHED_ACTIVATE_TRIGGER_AND_WAIT_MSG, "ONCE"));
            // The phases started by the triggers fall due only while alarms are served. Once
            // nothing waits any more, runner's job has been refused and its waiter told.
            pump([] { return SchedScheduledPhaseCount() == 0; });
            // The result for a failed job is 0; the test with real job managers below gets 1 for
            // one that completes.
            for (hvtest::ChannelReply& r : channel.Replies(1, 10000))
                if (r.type == SCHED_TRIGGER_AND_WAIT_RESULT_MSG && ObjCheckType(r.body, OBJ_INTEGER_MAGIC))
                    note("result " + std::to_string(static_cast<ObjIntegerO*>(r.body)->value));
            // A phase of a running instance, scheduled for a local process; the same
            // request on a channel is refused.
            int32_t later = 0;
            // Stored without being scheduled, so the phase found further down can only come from
            // the request for instance 7.
            note("stored " + submit(who.admin, backup("Later"), true, &later));
            // Returns a body that the caller owns and has to release; the instance goes into it
            // and is released along with it.
            auto phaseRequest = [&](int32_t phase) {
                auto* body = SCHED_MAKE(SchedPhaseSubmissionO, SCHED_PHASE_SUBMISSION);
                SchedJobInstanceO* instance = nullptr;
                SchedJobInstanceCreate(&instance, later, phase, 7);
                body->instance = instance;
                return body;
            };
            // The job has one phase. Phase 1 is accepted, and phase 2 is refused with 2321 and
            // "Invalid phase".
            for (int32_t phase : {1, 2}) {
                SchedPhaseSubmissionO* body = phaseRequest(phase);
                MsgMessageO* local = nullptr;
                MsgCreate(&local, MsgLocalAddress(), SCHED_SUBMIT_PHASE_MSG, body);
                MsgAddressO* self = MsgLocalAddress();
                // The address is borrowed from the messaging module, while the message releases
                // its source when it ends. Without the additional reference that release would
                // take away one that belongs to the module.
                ObjIncRefCount(self);
                ObjRelease(&local->source);
                local->source = self; /* as a process of this machine sends it */
                SchedSubmitPhaseHandler(local, nullptr);
                ObjRelease(&local);
                ObjRelease(&body);
                TimeTimeoutO* limit = nullptr;
                TimeCreateAndSetTimeout(&limit, 10, 0);
                MsgMessageO* answer = nullptr;
                // The answer is sent to the source of the request, which is this process, so it is
                // received here. After ten seconds without one, nothing is noted and the
                // comparison of the "phase" lines fails.
                MsgWaitMessageWithTimeout(&answer, nullptr, SCHED_SUBMIT_PHASE_REPLY_MSG, limit);
                auto* r = answer != nullptr ? static_cast<SchedPhaseSubmittedO*>(answer->body) : nullptr;
                if (ObjCheckType(r, SCHED_PHASE_SUBMITTED_MAGIC))
                    note("phase local " + std::to_string(phase) + " " + std::to_string(r->success) + " " +
                         std::to_string(r->code) + " " + schedtest::Text(r->error));
                ObjRelease(&answer);
                ObjRelease(&limit);
            }
            // The phase runs under the instance given in the request, 7, and not under a number
            // counted up from the stored job.
            SchedPhaseInfoO* given = SchedFindScheduledPhase(later, 1);
            note("phase instance " + std::to_string(given != nullptr ? given->instance->instance : 0));
            SchedPhaseSubmissionO* body = phaseRequest(1);
            // The same valid phase 1 that was accepted from a local process, now sent on a
            // logged-on channel. It is refused with the same code 2321, so where the request comes
            // from decides.
            MsgMessageO* onChannel = channel.Request(SCHED_SUBMIT_PHASE_MSG, body);
            SchedSubmitPhaseHandler(onChannel, nullptr);
            ObjRelease(&onChannel);
            ObjRelease(&body);
            for (hvtest::ChannelReply& r : channel.Replies(1, 5000))
                if (ObjCheckType(r.body, SCHED_PHASE_SUBMITTED_MAGIC))
                    note("phase channel " +
                         std::to_string(static_cast<SchedPhaseSubmittedO*>(r.body)->success) + " " +
                         std::to_string(static_cast<SchedPhaseSubmittedO*>(r.body)->code));
            return 0;
        }),
        0)
        << hvtest::ReadFile(gNotes);
    EXPECT_EQ(notes("submit "), (std::vector<std::string>{"submit 1 -", "submit 1 -", "submit 1 -"}));
    EXPECT_EQ(notes("waiting "), std::vector<std::string>{"waiting 0"});
    EXPECT_EQ(notes("logon "), std::vector<std::string>{"logon recorded"});
    // The lines written from trigger begin with the message type, so "14" picks out the 1414 and
    // 1435 answers together and in the order of the requests.
    EXPECT_EQ(notes("14"), (std::vector<std::string>{
                               "1414 1 (null)",
                               "1435 0 More than one job would be triggered, no jobs started by trigger",
                               "1414 0 (null)",
                               "1414 0 No jobs started by trigger",
                               "1435 1 (null)",
                           }));
    EXPECT_EQ(notes("started both "), std::vector<std::string>{"started both yes"});
    EXPECT_EQ(notes("none more "), std::vector<std::string>{"none more 0"});
    EXPECT_EQ(notes("result "), std::vector<std::string>{"result 0"});
    EXPECT_EQ(notes("phase "),
              (std::vector<std::string>{"phase local 1 1 0 (null)", "phase local 2 0 2321 Invalid phase",
                                        "phase instance 7", "phase channel 0 2321"}));
    std::vector<std::string> logs = notes("log ");
    // Upper and Lower were started by the first request and Single by the waiting one, which makes
    // three.
    EXPECT_EQ(std::count(logs.begin(), logs.end(), "log 100517"), 3) << "two by 1414, one by 1435";
    EXPECT_EQ(std::count(logs.begin(), logs.end(), "log 100519"), 1);
    EXPECT_EQ(std::count(logs.begin(), logs.end(), "log 100518"), 1);
}

} // namespace

/* serveJobManagers - the probe answers job managers as the scheduler does */
void serveJobManagers() {
    // Undoes what probe registered. noteReturn reports each answer as handled, so it has to be
    // gone for the scheduler's own handler to take over. Call this first in the work, before a job
    // is submitted; such tests have no "return" notes.
    MsgWaitRemoveHandler(PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, noteReturn, nullptr);
    MsgWaitAddHandler(PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, SchedTaskReturnHandler, nullptr);
    MsgWaitAddHandler(SCHED_REPORT_JOB_STATUS_MSG, SchedReportJobStatusHandler, nullptr);
    MsgWaitAddHandler(PMGR_PROCESS_DIED_MSG, SchedProcessDiedHandler, nullptr);
    MsgWaitAddHandler(JMGR_ABORT_JOB_MSG, SchedJobManagerRequestHandler, nullptr);
    MsgWaitAddHandler(SCHED_GET_JOB_REQUEST_MSG, SchedGetJobHandler, nullptr);
    MsgWaitAddHandler(SCHED_REQUEST_INSTANCE_DATA_MSG, SchedRequestInstanceDataHandler, nullptr);
    MsgWaitAddHandler(SCHED_STORE_INSTANCE_DATA_MSG, SchedStoreInstanceDataHandler, nullptr);
    MsgWaitAddHandler(SCHED_GET_SET_REQUEST_MSG, SchedGetSet, nullptr);
}

namespace {

/* runningJobManagers - the job managers of this machine now alive: children of its process
 * manager whose command line is hvjobmgr and an instance number. Read from /proc by the probe
 * itself at each look of its wait: a pgrep there would cost a fork and an exec at each look,
 * longer than the wait's tick on a loaded machine, and the wait asks its condition before it
 * reads a message, so the job managers' requests would go unserved. */
int runningJobManagers(int pmgr) {
    // Compiled once, as the function is called at each look of a wait. The whole command line has
    // to match, so other children of the process manager do not count.
    static const std::regex kJobManager("hvjobmgr [0-9]+");
    int running = 0;
    std::error_code ec;
    // Linux lists children by the thread that started them, so each thread of the process manager
    // is visited. With the error code a process that has gone yields an empty loop instead of an
    // exception.
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pmgr) + "/task", ec)) {
        std::istringstream children(hvtest::ReadFile(task.path().string() + "/children"));
        for (std::string child; children >> child;) {
            std::string command = hvtest::ReadFile("/proc/" + child + "/cmdline");
            // The kernel separates the arguments by zero bytes and ends the last one with another.
            // They become spaces, and the trailing ones are cut off, so the arguments "hvjobmgr"
            // and "12" read as "hvjobmgr 12". A child that has ended but still has an entry has no
            // command line and does not match.
            std::replace(command.begin(), command.end(), '\0', ' ');
            while (!command.empty() && command.back() == ' ')
                command.pop_back();
            running += std::regex_match(command, kJobManager) ? 1 : 0;
        }
    }
    return running;
}

/* deathNotice - the process manager's PMGR_PROCESS_DIED_MSG for the address, served */
void deathNotice(MsgAddressO* process) {
    auto* body = SCHED_MAKE(PmgrProcessDiedO, PMGR_PROCESS_DIED);
    // The body releases its address when it ends, and the caller goes on using its own message, so
    // the body needs a reference of its own.
    ObjIncRefCount(process);
    body->address = process;
    MsgMessageO* message = nullptr;
    MsgCreate(&message, MsgLocalAddress(), PMGR_PROCESS_DIED_MSG, body);
    ObjRelease(&body);
    MsgAddressO* manager = MsgProcMgrAddress();
    ObjIncRefCount(manager);
    ObjRelease(&message->source);
    // The message was made by the probe, whose own address is replaced as the source so that the
    // notice comes from the process manager, as in the real run.
    message->source = manager;
    SchedProcessDiedHandler(message, nullptr);
    ObjRelease(&message);
}

/* fetchOn - SchedGetJobAnswer for the job asked on the channel: "success record" */
std::string fetchOn(hvtest::LogonChannel& channel, int32_t jobId) {
    auto* request = SCHED_MAKE(SchedGetJobRequestO, SCHED_GET_JOB_REQUEST);
    request->jobId = jobId;
    MsgMessageO* message = channel.Request(SCHED_GET_JOB_REQUEST_MSG, request);
    ObjRelease(&request);
    SchedGetJobReplyO* reply = nullptr;
    std::string said = "no answer";
    // Asks for the answer directly instead of going through the handler, so nothing is sent on the
    // channel. A refusal reads "0 none" and a job that may be seen "1 record".
    if (SchedGetJobAnswer(&reply, message) == 1)
        said = std::to_string(reply->success) + (reply->record != nullptr ? " record" : " none");
    ObjRelease(&reply);
    ObjRelease(&message);
    return said;
}

} // namespace

TEST_F(JobStart, FiveJobsRunTwoAtATimeAndTriggerWaitersHearTheirEndUnlessTheyDiedFirst) {
    make("[Jobs]\nMaximum Active=2\n");
    // Asked before the fork, since the probe's code has no access to the machine. The assertion
    // guards the search in /proc, which would find nothing under a wrong number.
    const int pmgr = machine_->PmgrPid();
    ASSERT_GT(pmgr, 0);
    ASSERT_EQ(probe([pmgr] {
                  serveJobManagers();
                  Logons who;
                  // A restore job is shown on a channel only to a user who may view restore jobs.
                  JobRecordO* restore =
                      schedtest::Job(JOB_TYPE_RESTORE, "Restore", {schedtest::Phase("Immediate")});
                  int32_t restoreId = 0;
                  // Put straight into the database and not through submit, so nobody checks or
                  // schedules it. It serves only the two requests below and has no part in the
                  // count of completed backups.
                  SchedDbAddJob(&restoreId, restore);
                  ObjRelease(&restore);
                  {
                      hvtest::LogonChannel clerk, admin;
                      clerk.RecordLogon(who.clerk);
                      admin.RecordLogon(who.admin);
                      note("fetch clerk " + fetchOn(clerk, restoreId));
                      note("fetch admin " + fetchOn(admin, restoreId));
                  }
                  // Two trigger waiters on their own channels; the second one's process dies first.
                  hvtest::LogonChannel kept, gone;
                  // Both jobs have their sets stored and really run. That one waiter is dropped
                  // must not change what happens to its job.
                  submit(who.admin, runnable(triggered("Kept", "kept")));
                  submit(who.admin, runnable(triggered("Gone", "gone")));
                  for (auto [channel, name] : {std::pair{&kept, "kept"}, std::pair{&gone, "gone"}}) {
                      channel->RecordLogon(who.admin);
                      note(trigger(*channel, SCHED_ACTIVATE_TRIGGER_AND_WAIT_MSG, name));
                  }
                  // Made only to learn the channel's address, which a request carries as its
                  // source. It is never served.
                  MsgMessageO* probeMessage = gone.Request(SCHED_GET_JOB_REQUEST_MSG, nullptr);
                  // Comes after the trigger was accepted and before any job can end, as nothing
                  // has been pumped yet. The scheduler then forgets the waiter, so its channel
                  // must stay without a result while the job itself still completes.
                  deathNotice(probeMessage->source);
                  ObjRelease(&probeMessage);
                  for (int n = 1; n <= 5; ++n)
                      submit(who.admin, runnable(backup(("Now " + std::to_string(n)).c_str(), "Immediate")));
                  int most = 0;
                  /* seven job managers two at a time: on a loaded machine each runs for ten
                   * seconds or more, so a minute does not see them all end */
                  bool ended = pump(
                      [&most, pmgr] {
                          // Counted inside the condition, because the number is wanted during the
                          // run and not after it. These are samples: a moment with two job
                          // managers may be missed, which is why the test asks for at least one
                          // and at most two.
                          most = std::max(most, runningJobManagers(pmgr));
                          return SchedScheduledPhaseCount() == 0 && SchedActivePhaseCount() == 0 &&
                                 SchedPendingPhaseCount() == 0;
                      },
                      170);
                  note(std::string("ended ") + (ended ? "yes" : "no"));
                  note("most " + std::to_string(most));
                  int32_t completed = 0;
                  // The ending compared is 17 characters long including its leading space, so
                  // "Backup Completed with warnings" does not count. Two triggered jobs and five
                  // immediate ones give 7.
                  for (const std::string& h : schedtest::History())
                      if (h.size() > 17 && h.compare(h.size() - 17, 17, " Backup Completed") == 0)
                          ++completed;
                  note("completed " + std::to_string(completed));
                  // Both channels are read only after every job has ended. For the dropped waiter
                  // the three seconds pass without a result, and the test expects a line for
                  // "kept" alone.
                  for (auto [channel, name] : {std::pair{&kept, "kept"}, std::pair{&gone, "gone"}})
                      for (hvtest::ChannelReply& r : channel->Replies(1, 3000))
                          if (r.type == SCHED_TRIGGER_AND_WAIT_RESULT_MSG &&
                              ObjCheckType(r.body, OBJ_INTEGER_MAGIC))
                              note(std::string("result ") + name + " " +
                                   std::to_string(static_cast<ObjIntegerO*>(r.body)->value));
                  return 0;
              }),
              0)
        << hvtest::ReadFile(gNotes);
    EXPECT_EQ(notes("fetch "), (std::vector<std::string>{"fetch clerk 0 none", "fetch admin 1 record"}));
    EXPECT_EQ(notes("1435 "), (std::vector<std::string>{"1435 1 (null)", "1435 1 (null)"}));
    EXPECT_EQ(notes("ended "), std::vector<std::string>{"ended yes"}) << machine_->TraceText();
    const int most = int(hvtest::NotedNumber(gNotes, "most "));
    EXPECT_GE(most, 1);
    EXPECT_LE(most, 2);
    EXPECT_EQ(notes("completed "), std::vector<std::string>{"completed 7"}) << hvtest::ReadFile(gNotes);
    EXPECT_EQ(notes("result "), std::vector<std::string>{"result kept 1"});
    // Every job manager read its selection set through the scheduler.
    EXPECT_EQ(jobmgrTraced("' from table 'BackupSelectionSets'"), 7u) << jobmgrTraces();
    EXPECT_EQ(jobmgrTraced("Request set 'Now 3' from table 'BackupSelectionSets'"), 1u);
}

namespace {

/* The GUI's request on the channel, served as the scheduler serves 1701; the replies. */
struct Gui {
    hvtest::LogonChannel channel;
    // Everything sent through this object has the rights of the logon given here, so two of them
    // side by side compare what two users may see and do.
    explicit Gui(void* logon) { channel.RecordLogon(logon); }
    std::vector<hvtest::ChannelReply> act(int32_t method, int32_t action, int32_t cookie = -1,
                                          void* node = nullptr) {
        // The method is the number of the view and the action what to do in it. The cookie is the
        // counter of the tree the GUI already holds; the default of -1 stands for none.
        void* request = schedtest::doAction(method, action, static_cast<GuiTreeDataO*>(node), cookie);
        MsgMessageO* message = channel.Request(PLUGIN_DO_ACTION_MSG, request);
        ObjRelease(&request);
        SchedGuiHandleDoAction(message, nullptr);
        ObjRelease(&message);
        // One reply is expected to each action, including the refused ones, whose text comes as a
        // message of type 1715.
        return channel.Replies(1, 5000);
    }
};

/* said - a reply as a line: "1706 mode rows columns counter" or "1715 text" */
std::string said(const std::vector<hvtest::ChannelReply>& replies) {
    // Anything other than a single reply is written out as a count, so a second message cannot be
    // mistaken for the normal answer.
    if (replies.size() != 1)
        return "replies " + std::to_string(replies.size());
    const hvtest::ChannelReply& r = replies[0];
    if (r.type == PLUGIN_ERROR_MSG && ObjCheckType(r.body, OBJ_STRING_MAGIC))
        return "1715 " + schedtest::Text(static_cast<ObjStringO*>(r.body)->text);
    auto* update = static_cast<PluginUpdateTreeO*>(r.body);
    if (r.type != PLUGIN_UPDATE_TREE_MSG || !ObjCheckType(update, PLUGIN_UPDATE_TREE_MAGIC))
        return "other " + std::to_string(r.type);
    std::string out = "1706 " + std::to_string(update->action);
    if (update->tree != nullptr) {
        TreeNodeO* root = update->tree->first;
        // The columns are read from the root's data and the rows are its children. A tree without
        // a usable root gives -1 for what could not be read, and an update without a tree leaves
        // out both numbers.
        int32_t columns = -1;
        if (root != nullptr && ObjCheckType(root->object, GUI_TREE_DATA_MAGIC))
            if (auto* list = static_cast<ListO*>(static_cast<GuiTreeDataO*>(root->object)->object2))
                columns = list->count;
        out += " rows " + std::to_string(root != nullptr ? TreeNodeChildCount(root) : -1) + " columns " +
               std::to_string(columns);
    }
    // Present only if the view sent its counter along. That is why an unchanged status view reads
    // "1706 0 counter ..." and the answer to an action only "1706 0".
    if (ObjCheckType(update->node, OBJ_INTEGER_MAGIC))
        out += " counter " + std::to_string(static_cast<ObjIntegerO*>(update->node)->value);
    return out;
}

/* statusRowOf - the status view's row of the job, borrowed node data, or null */
GuiTreeDataO* statusRowOf(int32_t viewId, int32_t job) {
    // Works for any view whose number is given, the jobs view included. With several rows for one
    // job the first is returned. The view owns the row, so a caller that needs it after the view
    // may have changed has to take a reference.
    TreeO* tree = SchedGuiViewTree(viewId);
    for (TreeNodeO* n = tree != nullptr ? tree->first->firstChild : nullptr; n != nullptr; n = n->next)
        if (GuiSchedRowO* row = SchedGuiRowOf(n->object); row != nullptr && row->jobId == job)
            return static_cast<GuiTreeDataO*>(n->object);
    return nullptr;
}

std::string lastColumn(GuiTreeDataO* data) {
    // A missing row gives "-", so a row that has left the view shows in the notes without stopping
    // the probe.
    GuiSchedRowO* row = data != nullptr ? SchedGuiRowOf(data) : nullptr;
    return row != nullptr ? schedtest::Text(static_cast<ObjStringO*>(row->columns->last->item)->text) : "-";
}

/* cookieCheck - 1473 served: "upToDate cookie" */
std::string cookieCheck(Gui& gui, int32_t view, int32_t cookie, int32_t upToDate) {
    auto* check = SCHED_MAKE(SchedRefreshCookieCheckO, SCHED_REFRESH_COOKIE_CHECK);
    // The cookie goes in as the counter the GUI claims to have, next to its own opinion whether
    // that is current. The reply has the same type, with both fields as the scheduler sees them.
    check->cookie = ObjIntegerNew(cookie);
    check->upToDate = upToDate;
    check->view = view;
    MsgMessageO* message = gui.channel.Request(SCHED_REFRESH_COOKIE_CHECK_REQUEST_MSG, check);
    ObjRelease(&check);
    SchedRefreshCookieCheckRequest(message, nullptr);
    ObjRelease(&message);
    std::vector<hvtest::ChannelReply> replies = gui.channel.Replies(1, 5000);
    if (replies.size() != 1 || !ObjCheckType(replies[0].body, SCHED_REFRESH_COOKIE_CHECK_MAGIC))
        return "no reply";
    auto* r = static_cast<SchedRefreshCookieCheckO*>(replies[0].body);
    return std::to_string(r->upToDate) + " " + std::to_string(r->cookie != nullptr ? r->cookie->value : -1);
}

} // namespace

TEST_F(JobStart, TheGuiRefreshesItsViewsByCookieSeesOnlyItsClientsAndActsOnRows) {
    // No slot at all: an immediate job falls due and then stays pending for good. The test can
    // therefore hold, abort and delete without a job manager changing the rows in between.
    make("[Jobs]\nMaximum Active=0\n");
    ASSERT_EQ(
        probe([] {
            Logons who;
            void* viewerLogon = logon("viewer");
            int32_t later = 0, queued = 0, stored = 0, other = 0;
            // Four jobs in three states: Later waits for its time, Queued becomes pending, and
            // Stored and Other have no phase. This gives two rows in the status view and four in
            // the jobs view.
            submit(who.admin, backup("Later"), false, &later);
            submit(who.admin, backup("Queued", "Immediate"), false, &queued);
            submit(who.admin, backup("Stored"), true, &stored);
            submit(who.admin, backup("Other"), true, &other);
            // Queued has to be pending before the tables are built, so that its status row is that
            // of a job in the queue.
            pump([] { return SchedPendingPhaseCount() == 1; }, 20);
            SchedGuiTablesCreate();
            Gui admin(who.admin), viewer(viewerLogon);
            // Refresh by cookie: the tree, then nothing new until a row changes.
            std::string first = said(admin.act(SCHED_VIEW_STATUS, 3));
            note("status " + first);
            // The counter that goes with the tree just sent. It is kept for the whole test, first
            // as the current one and, after the hold, as one that is out of date.
            int32_t counter = SchedGuiViewCounter(SCHED_VIEW_STATUS)->value;
            note("again " + said(admin.act(SCHED_VIEW_STATUS, 3, counter)));
            note("jobs " + said(admin.act(SCHED_VIEW_JOBS, 1)));
            note("history " + said(admin.act(SCHED_VIEW_HISTORY, 2)));
            note("viewer " + said(viewer.act(SCHED_VIEW_STATUS, 3)));
            note("report view " + said(viewer.act(SCHED_VIEW_REPORT_STATUS, 3)));
            // Up to date needs both: the counter must be the view's present one and the GUI must
            // not have said otherwise. A counter one too low fails, and so does the right one sent
            // with 0.
            note("check current " + cookieCheck(admin, SCHED_VIEW_STATUS, counter, 1));
            note("check stale " + cookieCheck(admin, SCHED_VIEW_STATUS, counter - 1, 1));
            note("check told-stale " + cookieCheck(admin, SCHED_VIEW_STATUS, counter, 0));
            // For the history a cookie with only the upper 16 bits of the refresh cookie is
            // accepted; 0x00120034 for example becomes 0x00120000 here.
            note("check history " + cookieCheck(admin, SCHED_VIEW_HISTORY,
                                                int32_t(SchedGuiGetRefreshCookie() & 0xffff0000u), 1));
            // A view number that does not exist. The answer is not up to date, and the cookie
            // comes back unchanged as 3.
            note("check bad " + cookieCheck(admin, 4711, 3, 1));
            // Actions on rows: hold and abort need the status view's phase row.
            GuiTreeDataO* laterRow = statusRowOf(SCHED_VIEW_STATUS, later);
            GuiTreeDataO* jobsRow = statusRowOf(SCHED_VIEW_JOBS, later);
            // The row is of the right job but of the jobs view, which has no phase to hold, so the
            // answer asks for one from the status view.
            note("hold-jobsrow " + said(admin.act(SCHED_VIEW_JOBS, 7, -1, jobsRow)));
            {
                // Off a channel a hold is refused and changes nothing.
                auto* request = SCHED_MAKE(SchedDoActionO, PLUGIN_DO_ACTION);
                request->method = SCHED_VIEW_STATUS;
                request->action = 7;
                // The request releases its node when it ends, while the row still belongs to the
                // view and is used again below.
                ObjIncRefCount(laterRow);
                request->node = laterRow;
                MsgMessageO* local = nullptr;
                MsgCreate(&local, MsgLocalAddress(), PLUGIN_DO_ACTION_MSG, request);
                ObjRelease(&request);
                SchedGuiHandleDoAction(local, nullptr);
                ObjRelease(&local);
                // No reply can be read without a channel, so the phase itself is looked at to see
                // that it was not held.
                SchedPhaseInfoO* waiting = SchedFindScheduledPhase(later, 1);
                note(std::string("hold-offchannel ") +
                     (waiting != nullptr && waiting->onHold == 0 ? "not held" : "held"));
            }
            // viewer holds only ABORT_JOB. Done before the admin's hold, so that a wrongly allowed
            // action would not be hidden by a phase already held.
            note("hold-viewer " + said(viewer.act(SCHED_VIEW_STATUS, 7, -1, laterRow)));
            note("hold-status " + said(admin.act(SCHED_VIEW_STATUS, 7, -1, laterRow)));
            // Looked up again so that the checks read the row as the view has it after the hold,
            // and not the data from before.
            laterRow = statusRowOf(SCHED_VIEW_STATUS, later);
            note("held kind " + std::to_string(SchedGuiRowOf(laterRow)->rowKind) + " " +
                 lastColumn(laterRow) + " " + lastColumn(statusRowOf(SCHED_VIEW_JOBS, later)));
            // The counter from the first refresh no longer fits, so the whole tree is sent again.
            // The line is cut after "1706 3 row", as only the kind of answer matters here.
            note("after hold " + said(admin.act(SCHED_VIEW_STATUS, 3, counter)).substr(0, 10));
            GuiTreeDataO* queuedRow = statusRowOf(SCHED_VIEW_STATUS, queued);
            // The same node is sent a second time after the abort has changed the view, so the
            // probe keeps it alive until then.
            ObjIncRefCount(queuedRow);
            // Success, too, arrives as a 1715 text, "Aborted Job". The second try with the same
            // node shows that the job has really left the active list.
            note("abort-first " + said(admin.act(SCHED_VIEW_STATUS, 5, -1, queuedRow)));
            note("aborted row " + lastColumn(statusRowOf(SCHED_VIEW_STATUS, queued)));
            note("abort again " + said(admin.act(SCHED_VIEW_STATUS, 5, -1, queuedRow)));
            ObjRelease(&queuedRow);
            note("run-now " + said(admin.act(SCHED_VIEW_JOBS, 9, -1, statusRowOf(SCHED_VIEW_JOBS, stored))));
            SchedPhaseInfoO* now = SchedFindScheduledPhase(stored, 1);
            note(std::string("run now phase ") + (now != nullptr ? "1" : "none"));
            note("delete from jobs " +
                 said(admin.act(SCHED_VIEW_JOBS, 4, -1, statusRowOf(SCHED_VIEW_JOBS, other))));
            // Later is on hold, which still counts as active: its phase remains scheduled. Other
            // was only stored and could be deleted just before.
            note("delete active " +
                 said(admin.act(SCHED_VIEW_JOBS, 4, -1, statusRowOf(SCHED_VIEW_JOBS, later))));
            // The clients a user may see, this machine first, the others in descending order.
            ListO* asked = ListNewFromPool(0, MemGetDefaultPoolId());
            // Given in an order that is neither the one expected nor its reverse, so that
            // "testhost zeta alpha" can only come from sorting.
            for (const char* c : {"alpha", SysLocalMachineName(), "zeta"}) {
                ObjStringO* name = ObjStringNew(c);
                ListAddLastItem(asked, name);
                ObjRelease(&name);
            }
            ListO* kept = nullptr;
            std::string order = std::to_string(SchedGetFilteredClientList(&kept, asked, who.admin));
            for (ListNodeO* n = kept != nullptr ? kept->first : nullptr; n != nullptr; n = n->next)
                order += std::string(" ") + static_cast<ObjStringO*>(n->item)->text;
            note("clients " + order);
            ObjRelease(&kept);
            ObjRelease(&asked);
            ListO* columns = nullptr;
            char* title = nullptr;
            int32_t got = SchedGuiGetViewColumns(&columns, &title, SCHED_VIEW_REPORT_JOBS);
            note("columns " + std::to_string(got) + " " +
                 std::to_string(columns != nullptr ? columns->count : -1) + " " + schedtest::Text(title));
            ObjRelease(&columns);
            MemFree(&title);
            // The history view answers 0 and still gives a title, unlike the view before it with 1
            // and 13 columns.
            got = SchedGuiGetViewColumns(&columns, &title, SCHED_VIEW_HISTORY);
            note("columns-history " + std::to_string(got) + " " + schedtest::Text(title));
            MemFree(&title);
            ObjRelease(&viewerLogon);
            return 0;
        }),
        0)
        << hvtest::ReadFile(gNotes);
    std::vector<std::string> n = notes("");
    // Returns what follows the prefix in the first line that starts with it, so the notes of this
    // test need beginnings that do not cover each other.
    auto line = [&](const std::string& prefix) {
        for (const std::string& l : n)
            if (l.rfind(prefix, 0) == 0)
                return l.substr(prefix.size());
        return std::string("missing");
    };
    // Cut after 24 characters, which is just the length of the expected text. What follows is the
    // counter, whose value differs from run to run.
    EXPECT_EQ(line("status ").substr(0, 24), "1706 3 rows 2 columns 15") << hvtest::ReadFile(gNotes);
    EXPECT_EQ(line("again ").substr(0, 15), "1706 0 counter ");
    EXPECT_EQ(line("jobs ").substr(0, 24), "1706 3 rows 4 columns 13");
    EXPECT_EQ(line("history "), "1706 0");
    // viewer is in no client group and so gets the columns but no rows, while the report view on
    // the next line shows the same user both.
    EXPECT_EQ(line("viewer ").substr(0, 24), "1706 3 rows 0 columns 15");
    EXPECT_EQ(line("report view ").substr(0, 24), "1706 3 rows 2 columns 15");
    EXPECT_EQ(line("check current ").substr(0, 2), "1 ");
    EXPECT_EQ(line("check stale ").substr(0, 2), "0 ");
    EXPECT_EQ(line("check told-stale ").substr(0, 2), "0 ");
    EXPECT_EQ(line("check history ").substr(0, 2), "1 ");
    EXPECT_EQ(line("check bad "), "0 3");
    EXPECT_EQ(line("hold-jobsrow "), "1715 Select a job phase in the status view");
    EXPECT_EQ(line("hold-viewer "), "1715 Permission denied, 'Delete schdeuled phase' privilege required");
    EXPECT_EQ(line("hold-offchannel "), "not held");
    EXPECT_EQ(line("hold-status "), "1706 0");
    EXPECT_EQ(line("held kind "), "4 On Hold On Hold");
    EXPECT_EQ(line("after hold "), "1706 3 row");
    EXPECT_EQ(line("abort-first "), "1715 Aborted Job");
    EXPECT_EQ(line("aborted row "), "Aborted by user");
    EXPECT_EQ(line("abort again "), "1715 No such active job");
    EXPECT_EQ(line("run-now "), "1706 0");
    EXPECT_EQ(line("run now phase "), "1");
    EXPECT_EQ(line("delete from jobs "), "1706 0");
    EXPECT_EQ(line("delete active "), "1715 Job is active");
    EXPECT_EQ(line("clients "), "1 testhost zeta alpha");
    EXPECT_EQ(line("columns "), "1 13 Job Filter Options: ");
    EXPECT_EQ(line("columns-history "), "0 History Filter Options: ");
}

namespace {

/* several - the rows' node data as the GUI selects them, sent as 1728 and served; the replies */
std::vector<hvtest::ChannelReply> several(Gui& gui, int32_t action, const std::vector<GuiTreeDataO*>& nodes) {
    void* request = schedtest::doMultipleAction(0, action, nodes);
    MsgMessageO* message = gui.channel.Request(PLUGIN_DO_MULTIPLE_ACTION_MSG, request);
    ObjRelease(&request);
    SchedGuiHandleDoMultipleAction(message, nullptr);
    ObjRelease(&message);
    // Asks for up to four replies although one is expected, so that a progress message or a second
    // report within the two seconds would appear in the notes.
    return gui.channel.Replies(4, 2000);
}

/* types - "type type ..." of the replies, with the first text of a 1715 or 1726 */
std::string types(const std::vector<hvtest::ChannelReply>& replies) {
    std::string out;
    for (const hvtest::ChannelReply& r : replies) {
        out += (out.empty() ? "" : " ") + std::to_string(r.type);
        if ((r.type == PLUGIN_ERROR_MSG || r.type == PLUGIN_ERROR_KEEP_CONNECTION_MSG) && r.body != nullptr) {
            // The descriptor describes the fields of the body in order. If it begins with 's' the
            // first field is a string, and only then may the body be read as a pointer to one.
            const char* format = ObjGetDescriptor(r.body);
            if (format != nullptr && format[0] == 's') {
                out += " [" + schedtest::Text(*static_cast<char**>(r.body)) + "]";
                if (ObjCheckType(r.body, PLG_MULTI_ITEM_ERROR_MAGIC))
                    out += " [" + schedtest::Text(static_cast<SchedMultiItemTextO*>(r.body)->second) + "]";
            }
        }
    }
    // The report texts contain line breaks, and a note is found by the beginning of its line, so
    // the rest would otherwise be lost.
    std::replace(out.begin(), out.end(), '\n', '|'); /* one note line */
    return out;
}

} // namespace

TEST_F(JobStart, ActionsOnSeveralRowsReportWhatWasLeftUndoneAndShowNoProgressInTheirFirstSecond) {
    make("[Jobs]\nMaximum Active=0\n");
    ASSERT_EQ(probe([] {
                  Logons who;
                  int32_t one = 0, two = 0, gone = 0;
                  submit(who.admin, backup("One"), true, &one);
                  submit(who.admin, backup("Two"), true, &two);
                  submit(who.admin, backup("Gone"), true, &gone);
                  // The ids are known only inside the probe, yet the expected texts contain them,
                  // so they are passed on as notes.
                  note("id one " + std::to_string(one));
                  note("id gone " + std::to_string(gone));
                  SchedGuiTablesCreate();
                  Gui admin(who.admin);
                  GuiTreeDataO* oneRow = statusRowOf(SCHED_VIEW_JOBS, one);
                  GuiTreeDataO* twoRow = statusRowOf(SCHED_VIEW_JOBS, two);
                  GuiTreeDataO* goneRow = statusRowOf(SCHED_VIEW_JOBS, gone);
                  // The rows have to survive the removal of their job and the changes to the views
                  // made by the actions, as a GUI also goes on holding what it once received.
                  for (GuiTreeDataO* row : {oneRow, twoRow, goneRow})
                      ObjIncRefCount(row);
                  // Removed after its row was taken. The request then names a job that the
                  // scheduler no longer knows, in the midst of others that it can run.
                  SchedRemoveJobFromList(gone); /* deleted meanwhile */
                  // Four rows, of which one is a repeat and one has no job. One and Two are
                  // scheduled once each, giving "scheduled 2 two 1", and the missing job is
                  // reported without stopping the others.
                  note("run now " + types(several(admin, 9, {oneRow, twoRow, twoRow, goneRow})));
                  int32_t waiting = 0;
                  // The list is read up to the first index without a phase. Nothing is pumped
                  // meanwhile, so it does not change during the loop.
                  for (int32_t n = 0; SchedScheduledPhaseAt(n) != nullptr; ++n)
                      waiting += SchedScheduledPhaseAt(n)->instance->jobId == two ? 1 : 0;
                  note("scheduled " + std::to_string(SchedScheduledPhaseCount()) + " two " +
                       std::to_string(waiting));
                  GuiTreeDataO* oneStatus = statusRowOf(SCHED_VIEW_STATUS, one);
                  // The phase is waiting and not running, so the abort names it in its report as
                  // left undone.
                  note("abort none " + types(several(admin, 5, {oneStatus})));
                  // A row of the jobs view has no phase to abort, and the request is refused as
                  // corrupted instead of naming jobs.
                  note("abort jobs rows " + types(several(admin, 5, {oneRow})));
                  note("hold none " + types(several(admin, 7, {})));
                  // A phase row and a jobs row together. The answer is a plain update, and the
                  // phase is looked at afterwards to see that it was held all the same.
                  note("hold-rows " + types(several(admin, 7, {oneStatus, oneRow})));
                  SchedPhaseInfoO* held = SchedFindScheduledPhase(one, 1);
                  note(std::string("held ") + (held != nullptr && held->onHold == 1 ? "yes" : "no"));
                  for (GuiTreeDataO* row : {oneRow, twoRow, goneRow}) {
                      GuiTreeDataO* r = row;
                      ObjRelease(&r);
                  }
                  return 0;
              }),
              0)
        << hvtest::ReadFile(gNotes);
    auto line = [&](const std::string& prefix) {
        for (const std::string& l : notes(prefix))
            return l.substr(prefix.size());
        return std::string("missing");
    };
    // One report naming the deleted job; the same job and phase twice is scheduled once.
    EXPECT_EQ(line("run now "),
              "1715 [Failed to run one or more jobs.] [Failed to locate following jobs in database:| " +
                  line("id gone ") + "||]")
        << hvtest::ReadFile(gNotes);
    EXPECT_EQ(line("scheduled "), "2 two 1");
    EXPECT_EQ(line("abort none "), "1715 [Failed to abort one or more jobs.] [Only active jobs can be "
                                   "aborted|Following jobs are not running:| " +
                                       line("id one ") + "||]");
    EXPECT_EQ(line("abort jobs rows "), "1715 [Corrupted request]");
    EXPECT_EQ(line("hold none "), "1706");
    EXPECT_EQ(line("hold-rows "), "1706");
    EXPECT_EQ(line("held "), "yes");
}

// Two Immediate jobs through one slot, each run by the real job manager: it fetches its job
// and its set, runs plugA and reports; the scheduler keeps the status and releases it, and
// the second starts once the first is gone. An abort from the status view reaches the
// running job manager (1518), whose plug-in ends and whose final report is "Backup Aborted";
// a job manager killed before its report is recorded as died, its slot freed all the same.
TEST_F(JobStart, AJobManagerFetchesItsJobStoresDataReportsAndEndsFreeingItsSlot) {
    struct Case {
        const char* knobs;   /* plugA's */
        bool abort;          /* each running phase is aborted from the status view */
        int32_t completion;  /* kept in the job record */
        const char* history; /* the run's last history text */
    };
    // One way to end for each case: plug-ins that exit with 1, plug-ins that linger until they are
    // aborted, and plug-ins that kill their job manager before it can report. Both jobs of a case
    // end alike, so each expected line appears twice.
    const Case cases[] = {
        {"exit 1\n", false, SCHED_COMPLETION_WARNINGS, "Backup Completed with warnings"},
        {"linger\n", true, SCHED_COMPLETION_ABORTED, "Backup Aborted"},
        {"killmanager\nlinger\n", false, SCHED_COMPLETION_FAILED, "Died"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.knobs);
        // A single slot ties the jobs together. The second can only run if the end of the first,
        // whatever its kind, has freed the slot.
        make("[Jobs]\nMaximum Active=1\n");
        knobs(c.knobs);
        const bool abort = c.abort;
        ASSERT_EQ(probe([abort] {
                      serveJobManagers();
                      Logons who;
                      int32_t first = 0, second = 0;
                      submit(who.admin, runnable(backup("First", "Immediate")), false, &first);
                      submit(who.admin, runnable(backup("Second", "Immediate")), false, &second);
                      if (abort) {
                          // The abort goes through a row of the status view, so the tables are
                          // needed only in this case.
                          SchedGuiTablesCreate();
                          Gui admin(who.admin);
                          for (int32_t job : {first, second}) {
                              std::string task = "task plugA 2 314159 " + std::to_string(job) + " ";
                              // An abort before the plug-in has its task would meet a job that is
                              // still pending or starting. The space after the id keeps job 1 from
                              // matching job 10. For the second job the wait also covers the end
                              // of the first, which frees the slot.
                              pump([&] { return !hvtest::TestPluginNotes(homeOfNotes(), task).empty(); });
                              note("abort " + said(admin.act(SCHED_VIEW_STATUS, 5, -1,
                                                             statusRowOf(SCHED_VIEW_STATUS, job))));
                          }
                      }
                      // One slot: the second runs only once the first has ended.
                      bool ended = pump([&] {
                          return SchedScheduledPhaseCount() == 0 && SchedActivePhaseCount() == 0 &&
                                 SchedPendingPhaseCount() == 0;
                      });
                      note(std::string("ended ") + (ended ? "yes" : "no"));
                      for (int32_t job : {first, second}) {
                          int32_t status = -1;
                          // Starts at -1, so a status that was never recorded is told apart from
                          // those that the cases expect.
                          SchedJobGetCompletionStatus(&status, job, 1, 0);
                          note("completion " + std::to_string(status));
                          std::vector<std::string> h = schedtest::History();
                          std::string last;
                          // Later lines replace earlier ones, which leaves the last text of the
                          // run. What stands before the first space is the run's number, so "1/1/1
                          // Backup Aborted" is noted as "Backup Aborted".
                          for (const std::string& line : h)
                              if (line.rfind(std::to_string(job) + "/", 0) == 0)
                                  last = line.substr(line.find(' ') + 1);
                          note("history " + last);
                      }
                      return 0;
                  }),
                  0)
            << hvtest::ReadFile(gNotes);
        EXPECT_EQ(notes("ended "), std::vector<std::string>{"ended yes"}) << jobmgrTraces();
        const std::string completion = "completion " + std::to_string(c.completion);
        EXPECT_EQ(notes("completion "), (std::vector<std::string>{completion, completion}));
        const std::string history = std::string("history ") + c.history;
        EXPECT_EQ(notes("history "), (std::vector<std::string>{history, history}));
        // One for each job: a job manager that started twice or fetched its job again would raise
        // the count.
        EXPECT_EQ(jobmgrTraced("Extracted job description from database"), 2u) << jobmgrTraces();
        EXPECT_EQ(jobmgrTraced("Request set 'First' from table 'BackupSelectionSets'"), 1u);
        if (c.abort) {
            EXPECT_EQ(notes("abort "), (std::vector<std::string>(2, "abort 1715 Aborted Job")));
            // The abort has to go all the way: the scheduler passes it on, the job manager shows
            // the status 'Aborting', and the plug-in notes that it was told.
            EXPECT_EQ(pluginNotes("abort plugA").size(), 2u);
            EXPECT_EQ(jobmgrTraced("Status 'Aborting' value 0x2 final 0"), 2u);
        }
        if (c.completion == SCHED_COMPLETION_WARNINGS) {
            EXPECT_EQ(jobmgrTraced("Storing job instance data"), 2u);
        }
        // Released by the scheduler's acknowledgement, or killed before any report.
        const bool killed = c.completion == SCHED_COMPLETION_FAILED;
        EXPECT_TRUE(hvtest::WaitFor([&] { return jobmgrLogged(100033).size() == (killed ? 0u : 2u); },
                                    std::chrono::seconds(20)));
        // The plug-in's own note that it killed its job manager, once for each job. In the other
        // cases there must be none, or their results would come from a death as well.
        EXPECT_EQ(pluginNotes("killmanager plugA 1").size(), killed ? 2u : 0u);
        if (killed) {
            EXPECT_EQ(jobmgrTraced("Report job status to schedule manager"), 0u);
        }
        // Ends this case's machine before the next make builds another. The reset leaves nothing
        // behind for gtest's own TearDown to shut down again.
        TearDown();
        machine_.reset();
    }
}
