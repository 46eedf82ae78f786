// Backup policies through the running hvsched, played by the GUI script client logged on
// through the real auditor, which answers the privilege, quota, user and client-filter
// questions: saving a policy makes one scheduled job per active policy job and client
// (refused whole when the owner's job quota would be exceeded), saving it again keeps the
// jobs of the clients that stay and removes the others only for a user who may delete jobs,
// an inactive policy job loses its jobs, a policy job naming a missing set makes no job and
// says so, applying a client list keeps the stored statuses, and the queries and the
// customised-jobs check answer as the user's client access allows. The jobs and policies are
// read from the schedule database while the machine is down; next runs are judged by GNU date.
// An abort of queued jobs of two policies at once raises each policy's failure event. A user's
// job views leave out the rows of a policy that also covers a client the user may not access.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "auditor.h"
#include "auditor/audconnect.h"
#include "auditor/audevent.h"
#include "clientgroupseed.h"
#include "clientgroups.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/tree.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "jobs/jobrecord.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "privseed.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedgui.h"
#include "scheduler/schedlists.h"
#include "scheduler/schedpoljobs.h"
#include "scheduler/schedpolicy.h"
#include "schedactions.h"
#include "schedtaskprobe.h"
#include "schedtest.h"
#include "guiscript.h"

namespace {

using schedtaskprobe::gNotes;
using schedtaskprobe::note;

// The seeding process and the scripted logons run from the same binary, so both sides take the
// passwords from these constants.
const char kAlicePassword[] = "Policy-Alice-6";
const char kTightPassword[] = "Policy-Tight-5";
const char kPairPassword[] = "Policy-Pair-2";
const char kViewerPassword[] = "Policy-View-1";

/* addUser - an account of every client group with the job quota and the privileges */
bool addUser(const char* account, int32_t quota, std::initializer_list<const char*> privileges,
             const char* password) {
    // Builds the account record in memory, then stores it with AudAddUser and gives it a password.
    // The result is true only if both calls succeed, and the record is released either way.
    void* user = nullptr;
    AudNewUser(&user);
    auto* u = static_cast<AudUserO*>(user);
    // AudNewUser may have filled in an account name already, so the old string is freed before the
    // pointer is replaced.
    MemFree(&u->account);
    u->account = StrDuplicateIntoPool(account, MemGetDefaultPoolId());
    // With access to all client groups, what these accounts are refused in the tests comes from
    // their quota or privileges and not from the clients named.
    u->allClientGroups = 1;
    u->jobQuota = quota;
    // The quota refusals expected below need a finite quota, so the unlimited flag is cleared
    // along with setting the number.
    u->infiniteJobs = 0;
    for (const char* name : privileges) {
        AudPrivilegeSpecO* spec = nullptr;
        ObjCreate(&spec, AudPrivilegeSpecO, AUD_PRIVILEGE_SPEC_MAGIC, AUD_PRIVILEGE_SPEC_FORMAT,
                  MemGetDefaultPoolId());
        spec->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
        ListAddLastItem(static_cast<ListO*>(u->privileges), spec);
        // The list keeps the specification; this drops only the local reference, and the pointer
        // is reused for the next privilege.
        ObjRelease(&spec);
    }
    std::string form = hvtest::boxForm(password, account);
    // The && matters here: the password is set for u->uid, which is read only after AudAddUser has
    // succeeded in storing the account.
    bool added =
        AudAddUser(nullptr, user) && AudSetUserPassword(nullptr, u->uid, nullptr, form.c_str(), form.c_str());
    ObjRelease(&user);
    return added;
}

/* Started with HVTEST_POLICY_SEED set (after the client group seed), the program adds
 * "alice" (job quota 6), "tight" (quota 5) and "pair" (quota 2), who may administer policies and submit
 * backups but not delete jobs, and "viewer" of the group "Servers" only, who may view
 * policies; then it ends. */
struct PolicySeedRole {
    // Runs during static initialisation, before main. A normal test run finds the variable unset
    // and goes on; a run with it set seeds the accounts and leaves through _exit, so gtest never
    // starts in that process.
    PolicySeedRole() {
        if (getenv("HVTEST_POLICY_SEED") == nullptr)
            return;
        // Users and client groups are loaded before accounts are added to them. The exit codes
        // tell the failed stage apart: 20 for loading, 21 for the three quota accounts, 22 for the
        // viewer.
        if (!ContextInitialize() || !AudLoadUsers() || !AudLoadClientGroups())
            _exit(20);
        if (!addUser("alice", 6, {"VIEW_POLICY", "UPDATE_POLICY", "SUBMIT_BACKUP_JOB"}, kAlicePassword) ||
            !addUser("tight", 5, {"VIEW_POLICY", "UPDATE_POLICY", "SUBMIT_BACKUP_JOB"}, kTightPassword) ||
            !addUser("pair", 2, {"VIEW_POLICY", "UPDATE_POLICY", "SUBMIT_BACKUP_JOB"}, kPairPassword))
            _exit(21);
        // Group 1 is the group the tests later put c1 into with AssignClientToGroup("c1", 1),
        // which is what gives the viewer access to c1 and to no other client used here.
        if (!hvtest::AddGroupUser("viewer", 1, {"VIEW_POLICY"}, kViewerPassword))
            _exit(22);
        _exit(0);
    }
};
PolicySeedRole gPolicySeedRole;

char* dup(const char* text) {
    return schedtest::dup(text);
}

// Wraps the data in a named set record, stores it in the given table and releases the record
// whatever the outcome.
bool addSet(const char* table, const char* name, void* data) {
    JobGuiSetRecordO* set = schedtest::Set(name, data);
    bool ok = SchedDbAddSet(nullptr, nullptr, set, table) == 1;
    ObjRelease(&set);
    return ok;
}

// The names are the ones policy() writes into its jobs: Nightly, Files and Opts. Weekly is there
// for the job edited by hand in the first test. "Gone" must stay out of this list, since a later
// save relies on that options set being missing. The first failing insert ends the chain and gives
// 1, which the caller sees as a non-zero result.
int seedSets() {
    bool ok = addSet("ScheduleSets", "Nightly", schedtest::Schedule(21, 30)) &&
              addSet("ScheduleSets", "Weekly", schedtest::Schedule(6, 15)) &&
              addSet("BackupSelectionSets", "Files", schedtest::Selections("c1", "FILES", 2001)) &&
              addSet("BackupSelOptionsSets", "Opts", ObjStringNew("options"));
    return ok ? 0 : 1;
}

/* ---- the policies sent ---- */

struct QuasiSpec {
    // One policy job in short form. The defaults let {"J1"} stand for an active job with stored
    // options, {"J1", "Gone"} for one naming a missing set, and {"J2", "Opts", true} for an
    // inactive one.
    const char* name;
    const char* options = "Opts";
    bool inactive = false;
};

// Makes a whole policy as the editor would send it; the caller owns the result. In the client
// pairs the number is the status, 6 being OK and 8 Errors in these tests. Empty arguments still
// give real, empty lists and not null pointers.
SchedPolicyO* policy(const char* name, std::vector<std::pair<const char*, int32_t>> clients,
                     std::vector<QuasiSpec> jobs) {
    auto* p = SCHED_MAKE(SchedPolicyO, SCHED_POLICY);
    p->name = dup(name);
    // Default event names. Tests that want others must free and replace these strings after the
    // call, as a null event is itself a meaningful value: it removes the event.
    p->warningEvent = dup("Policy Warn");
    p->failureEvent = dup("Policy Fail");
    p->clients = ListNewFromPool(SCHED_POLICY_CLIENT_MAGIC, MemGetDefaultPoolId());
    for (auto [client, status] : clients) {
        auto* c = SCHED_MAKE(SchedPolicyClientO, SCHED_POLICY_CLIENT);
        c->name = dup(client);
        c->status = status;
        ListAddLastItem(p->clients, c);
        ObjRelease(&c);
    }
    p->jobs = ListNewFromPool(SCHED_QUASI_JOB_MAGIC, MemGetDefaultPoolId());
    for (const QuasiSpec& j : jobs) {
        auto* q = SCHED_MAKE(SchedQuasiJobO, SCHED_QUASI_JOB);
        q->name = dup(j.name);
        // Deliberately not the policy's name. The stored jobs are later expected to be marked
        // "P:J1" and so on, so this text must not find its way into them.
        q->policy = dup("whatever the editor had");
        q->selectionSet = dup("Files");
        q->optionsSet = dup(j.options);
        q->targetSet = dup("Target");
        q->scheduleSet = dup("Nightly");
        q->advancedSet = dup("Advanced");
        q->inactive = j.inactive ? 1 : 0;
        ListAddLastItem(p->jobs, q);
        ObjRelease(&q);
    }
    return p;
}

// Takes over the caller's reference to the policy: the pointer is moved into the request, and
// callers must not release it. The same body serves both the save message and the set-events
// message.
void* saveRequest(SchedPolicyO* p) {
    auto* r = SCHED_MAKE(SchedSavePolicyRequestO, SCHED_SAVE_POLICY_REQUEST);
    r->policy = p;
    // Replies are expected to carry this number back, which describe() prints as "ref 77".
    r->reference = ObjIntegerNew(77);
    return r;
}

// Borrows policy() just to build the client list. The list is moved to the request and p->clients
// is cleared before the release, as otherwise releasing p would take the list with it. This
// request has no reference, so its expected replies end without "ref".
void* applyRequest(const char* name, std::vector<std::pair<const char*, int32_t>> clients) {
    auto* r = SCHED_MAKE(SchedPolicyApplyClientsRequestO, SCHED_POLICY_APPLY_CLIENTS_REQUEST);
    r->policy = dup(name);
    SchedPolicyO* p = policy(name, clients, {});
    r->clients = p->clients;
    p->clients = nullptr;
    ObjRelease(&p);
    return r;
}

// The policy sent has a name but no clients or jobs, so a client named in the reply must come from
// what is stored and not from the request.
void* customisedRequest(const char* name) {
    auto* r = SCHED_MAKE(SchedPolicyCustomisedRequestO, SCHED_POLICY_CUSTOMISED_REQUEST);
    r->policy = policy(name, {}, {});
    return r;
}

// Shared by the saves of both accounts and by the later ones, so that between them only the client
// list differs.
const std::vector<QuasiSpec> kThree = {{"J1"}, {"J2"}, {"J3"}};

/* ---- what was answered ---- */

std::string textOf(const char* text) {
    // Turns a null pointer into "-", which keeps it distinguishable from an empty string in the
    // notes and avoids building a std::string from null.
    return text != nullptr ? text : "-";
}

// Gives the names in list order, separated by spaces. A null list and an empty one both read
// "(none)", and an item of another type shows as "?" instead of being skipped. For policy jobs the
// client is taken, so a reply naming the customised job of c1 reads "c1".
std::string namesOf(ListO* list) {
    std::string out;
    for (ListNodeO* n = list != nullptr ? list->first : nullptr; n != nullptr; n = n->next) {
        const char* name =
            ObjCheckType(n->item, SCHED_POLICY_MAGIC) ? static_cast<SchedPolicyO*>(n->item)->name
            : ObjCheckType(n->item, SCHED_POLICY_CLIENT_MAGIC)
                ? static_cast<SchedPolicyClientO*>(n->item)->name
            : ObjCheckType(n->item, SCHED_POLICY_JOB_MAGIC) ? static_cast<SchedPolicyJobO*>(n->item)->client
                                                            : "?";
        out += (out.empty() ? "" : " ") + textOf(name);
    }
    return out.empty() ? "(none)" : out;
}

// Condenses a reply to one line that starts with the message type, for example "1451 1
// [Successfully created policy P] ref 77". The object's type is checked before any field is read,
// and a body of unknown type ends in "?", so an unexpected answer shows up as a mismatch in the
// test.
std::string describe(int32_t type, void* body) {
    std::string out = std::to_string(type);
    if (body == nullptr)
        return out + " (empty)";
    // Save and apply replies are both read through the save reply's structure, so success, text
    // and reference must stay laid out alike in the two types. The "ref" part appears only if the
    // reference really is an integer object.
    if (auto* s = static_cast<SchedSavePolicyReplyO*>(body);
        ObjCheckType(s, SCHED_SAVE_POLICY_REPLY_MAGIC) ||
        ObjCheckType(s, SCHED_POLICY_APPLY_CLIENTS_REPLY_MAGIC))
        return out + " " + std::to_string(s->success) + " [" + textOf(s->text) + "]" +
               (ObjCheckType(s->reference, OBJ_INTEGER_MAGIC)
                    ? " ref " + std::to_string(static_cast<ObjIntegerO*>(s->reference)->value)
                    : "");
    // A null error prints as "-". So "1470 1 [-] 0 (none)" means success, no error, not customised
    // and no jobs listed.
    if (auto* c = static_cast<SchedPolicyCustomisedReplyO*>(body);
        ObjCheckType(c, SCHED_POLICY_CUSTOMISED_REPLY_MAGIC))
        return out + " " + std::to_string(c->success) + " [" + textOf(c->error) + "] " +
               std::to_string(c->customised) + " " + namesOf(c->jobs);
    if (ObjCheckType(body, SCHED_POLICY_MAGIC))
        return out + " " + textOf(static_cast<SchedPolicyO*>(body)->name);
    if (ObjCheckType(body, LIST_MAGIC))
        return out + " " + namesOf(static_cast<ListO*>(body));
    return out + " ?";
}

// Collects the steps of one logon. The label is what ties a step to its answer: the answer is
// noted as "label: description" and fetched again by said().
struct Script {
    std::vector<hvtest::GuiScriptStep> steps;
    void add(const std::string& label, int32_t type, std::function<void*(void*)> body) {
        steps.emplace_back(type, std::move(body), 1);
        // The label is captured by value, since the callback runs long after add() has returned.
        steps.back().seen = [label](int32_t t, void* b, int64_t) { note(label + ": " + describe(t, b)); };
    }
};

/* dateSays - GNU date's moment of the time of day: today, or tomorrow once it has passed */
int64_t dateSays(const std::string& at) {
    // Asks an outside program so that the expected time does not come from the scheduler's own
    // calendar code. At 20:00 the time "21:30" gives today's moment; at 22:00 today's has passed,
    // so the second round with "tomorrow" gives the answer. A failing date command yields -1,
    // which is never later than now.
    for (const char* day : {"", "tomorrow "}) {
        hvtest::RunResult r = hvtest::RunProgram("/bin/date", {"-d", std::string(day) + at, "+%s"}, {});
        int64_t moment = r.status == 0 ? atoll(r.out.c_str()) : -1;
        if (moment > time(nullptr))
            return moment;
    }
    return -1;
}

/* The stored backup jobs as "TITLE CLIENT POLICY OWNER", and their ids by "TITLE CLIENT". */
struct StoredJobs {
    std::vector<std::string> lines;
    std::map<std::string, std::string> ids;
};

// Each test gets a machine with its own home directory, accounts and sets. The tests alternate
// between two states: running, for scripts and watchers, and shut down, for reading or changing
// the schedule database through offline().
class SchedPolicyLive : public ::testing::Test {
protected:
    // Prepares everything but leaves the machine stopped, so that a test can still seed jobs
    // before calling start(). The order counts: directories first, then the base users and client
    // groups, then the accounts that refer to them, and the sets last.
    void SetUp() override {
        hvtest::MachineOptions options;
        options.configureExtra = "[Details]\nServer=TRUE\n";
        options.programs = schedtaskprobe::serverPrograms();
        options.procmgr =
            hvtest::LogDaemonStartOfDay(1) + hvtest::StartOfDayStanza("Schedule Manager", 3, true);
        options.procmgr += "[End of Day:Schedule Manager]\nRun Order=1\nWait=30\n\n";
        machine_ = std::make_unique<hvtest::Machine>(options);
        hvtest::TempHome& home = machine_->home;
        mkdir(home.file("db").c_str(), 0700);
        // gNotes is shared with the probe helpers, so it must point into this test's home before
        // any script notes an answer.
        gNotes = home.file("probe.notes");
        ASSERT_TRUE(hvtest::seed(home.path()));
        ASSERT_TRUE(hvtest::SeedClientGroup(home.path()));
        // Starts this same binary again with HVTEST_POLICY_SEED set, which makes gPolicySeedRole
        // add the accounts and end the process. It has to follow SeedClientGroup because the
        // viewer is made a member of group 1. The test listing argument is never acted on in that
        // run.
        ASSERT_EQ(hvtest::RunProgram("/usr/bin/env", {"HVHOME=" + home.path(), "HVTEST_POLICY_SEED=1",
                                                      hvtest::SelfPath(), "--gtest_list_tests"})
                      .status,
                  0);
        // With no job allowed to become active, due jobs stay queued. The abort test depends on
        // this: it waits for two pending jobs and then aborts them.
        home.write("config/scheduler.cfg", "[Jobs]\nMaximum Active=0\n");
        ASSERT_EQ(schedtaskprobe::offline(home.path(), seedSets), 0);
    }
    // Needed for the views test, which ends with its machine still running; the other two have
    // shut theirs down by then.
    void TearDown() override { machine_->Shutdown(); }

    std::string traces() const { return hvtest::TraceTextIn(machine_->home.path(), "hvsched"); }

    // Returning from Machine::Start is not taken as readiness. The scheduler is considered ready
    // once its trace says that the handlers are installed, so that the first request of a script
    // meets a handler.
    void start() {
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
        ASSERT_TRUE(hvtest::WaitFor(
            [&] { return traces().find("Installed handlers - entering message loop") != std::string::npos; },
            std::chrono::seconds(60)))
            << traces();
    }

    // Plays the script as a single logon of the account and returns the player's result, 0 being
    // what the tests require. Later steps build on earlier ones, such as dropping a client from a
    // policy saved one step before, so the order of add() calls is part of a test.
    int gui(const Script& script, const std::string& account, const std::string& password) {
        hvtest::GuiScript s =
            hvtest::GuiScriptFor("Schedule Manager", gNotes, machine_->home.path(), account, password);
        s.steps = script.steps;
        return hvtest::PlayGuiScript(s);
    }

    // The scripts of a test all write to one notes file, so a label has to be unique within the
    // test, not just within its script. Hence labels such as "alice save" and "admin apply".
    std::string said(const std::string& label) const { return hvtest::NotedOnce(gNotes, label); }
    std::string allNotes() const { return hvtest::ReadFile(gNotes); }

    /* offlineLines - what the work writes, one line each, read with the machine down */
    std::vector<std::string> offlineLines(const std::string& name,
                                          std::function<std::vector<std::string>()> work) {
        // The work is run through offline(), and its lines come back through a file in the home
        // directory and not through captured variables. Lines are appended, so every call within a
        // test needs a fresh file name, such as jobs1.notes and jobs2.notes.
        std::string file = machine_->home.file(name);
        // An EXPECT is used because gtest's ASSERT macros need a function returning void. On
        // failure the caller still gets whatever lines were written.
        EXPECT_EQ(schedtaskprobe::offline(machine_->home.path(),
                                          [file, work] {
                                              for (const std::string& line : work())
                                                  hvtest::AppendLine(file, line);
                                              return 0;
                                          }),
                  0);
        return hvtest::LinesStartingWith(file, "");
    }

    /* jobs - every stored backup job as "TITLE CLIENT POLICY OWNER #ID", sorted */
    std::vector<std::string> jobs(const std::string& name) {
        std::vector<std::string> lines = offlineLines(name, [] {
            std::vector<std::string> out;
            ListO* list = nullptr;
            SchedDbGetJobList(&list, -1, 1);
            for (ListNodeO* n = list != nullptr ? list->first : nullptr; n != nullptr; n = n->next) {
                auto* job = static_cast<JobRecordO*>(n->item);
                void* mark = nullptr;
                void* owner = nullptr;
                // Policy mark and owner are optional extensions looked up by type. If one is not
                // found the pointer stays null and the line shows "-" in its place.
                ListGetExtensionItem(&mark, job->extensions, POLICY_NAME_EXTENSION_MAGIC);
                ListGetExtensionItem(&owner, job->extensions, JOB_OWNER_MAGIC);
                // A line reads like "J1 c1 P:J1 alice #4". The id comes last and after a '#',
                // which is what idOf() and the look-ups in phases() rely on to cut it off.
                out.push_back(schedtest::Text(job->title) + " " + schedtest::Text(job->description->client) +
                              " " +
                              (mark ? schedtest::Text(static_cast<PolicyNameExtensionO*>(mark)->text1) + ":" +
                                          schedtest::Text(static_cast<PolicyNameExtensionO*>(mark)->text2)
                                    : "-") +
                              " " + (owner ? schedtest::Text(static_cast<JobOwnerO*>(owner)->name) : "-") +
                              " #" + std::to_string(job->jobId));
                ObjRelease(&mark);
                ObjRelease(&owner);
            }
            ObjRelease(&list);
            return out;
        });
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    /* phases - "JOB-ID NEXT-RUN" of every waiting phase */
    std::map<std::string, int64_t> phases(const std::string& name) {
        // The key keeps the '#', so a result of idOf() can be used directly to look up a run time.
        // Being a map, it holds one entry per job: a second waiting phase of the same job would
        // overwrite the first.
        std::map<std::string, int64_t> out;
        for (const std::string& line : offlineLines(name, [] {
                 std::vector<std::string> lines;
                 // Walks the waiting phases by index until the first null; there is no separate
                 // count.
                 for (int32_t n = 0; SchedScheduledPhaseAt(n) != nullptr; ++n)
                     lines.push_back("#" + std::to_string(SchedScheduledPhaseAt(n)->instance->jobId) + " " +
                                     std::to_string(SchedScheduledPhaseAt(n)->nextRunTime));
                 return lines;
             }))
            out[line.substr(0, line.find(' '))] = atoll(line.substr(line.find(' ') + 1).c_str());
        return out;
    }

    /* clients - the stored clients of the policy as "NAME=STATUS", then its two events */
    std::string clients(const std::string& name, const std::string& policyName) {
        // Gives for instance "c1=8 c3=6 | New Warn | (null)", where "(null)" is an event that has
        // been removed. A policy that cannot be read gives "(none)", while "(nothing)" means that
        // the work wrote no line at all.
        std::vector<std::string> lines = offlineLines(name, [policyName] {
            void* p = nullptr;
            std::string out;
            if (SchedDbGetPolicy(&p, policyName.c_str()) == 1)
                for (ListNodeO* n = static_cast<SchedPolicyO*>(p)->clients->first; n != nullptr; n = n->next)
                    out += std::string(out.empty() ? "" : " ") +
                           static_cast<SchedPolicyClientO*>(n->item)->name + "=" +
                           std::to_string(static_cast<SchedPolicyClientO*>(n->item)->status);
            if (p != nullptr)
                out += " | " + schedtest::Text(static_cast<SchedPolicyO*>(p)->warningEvent) + " | " +
                       schedtest::Text(static_cast<SchedPolicyO*>(p)->failureEvent);
            ObjRelease(&p);
            return std::vector<std::string>{out.empty() ? "(none)" : out};
        });
        return lines.empty() ? "(nothing)" : lines[0];
    }

    /* watch - a process of the machine noting the policy events into the file until one
     * whose text holds the end; its pid, once it listens */
    int watch(const std::string& name, const std::string& end) {
        std::string events = machine_->home.file(name);
        int watcher = hvtest::StartChild([events, end] {
            if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Policy event watcher", PROC_TAG_END) ||
                AudConnect(SysLocalMachineName()) != 1)
                return 90;
            // Both event types are registered and subscribed before "ready" is written. The parent
            // waits for that line, so no event raised by the scripts that follow can come too
            // early to be noted.
            for (const char* event : {"Policy Created", "Policy Modified"}) {
                AudRegisterEventType(event, 0, "Policy", 0, event, 0);
                if (AudInformOnEvent(event, "Policy") != 1)
                    return 91;
            }
            hvtest::AppendLine(events, "ready");
            // The loop ends after noting the event whose text contains the end string, so the
            // caller must choose a string that matches the last expected event and none before it.
            // The comparison is case-sensitive.
            for (bool last = false; !last;) {
                MsgMessageO* m = hvtest::AwaitMessage(AUD_EVENT_RAISED_MSG, std::chrono::seconds(120));
                if (m == nullptr)
                    return 92;
                auto* raised = static_cast<AudEventRaisedO*>(m->body);
                if (ObjCheckType(raised, AUD_EVENT_RAISED_MAGIC)) {
                    // An event may carry several objects; the text kept is that of the last
                    // message object, and it stays empty if there is none.
                    std::string text;
                    auto* objects = static_cast<ListO*>(raised->objects);
                    for (ListNodeO* n = ObjCheckType(objects, LIST_MAGIC) ? objects->first : nullptr; n;
                         n = n->next)
                        if (ObjCheckType(n->item, AUD_EVENT_MSG_MAGIC))
                            text = textOf(static_cast<AudEventMsgO*>(n->item)->text);
                    // The line is written before the acknowledgement and the exit, so the file is
                    // complete by the time watched() sees the process end.
                    hvtest::AppendLine(events, "event " + textOf(raised->name) + "|" +
                                                   textOf(raised->eventClass) + "|" + text);
                    last = text.find(end) != std::string::npos;
                    AudAcknowledgeEvent(raised);
                }
                ObjRelease(&m);
            }
            ProcCleanup(0);
            return 0;
        });
        EXPECT_TRUE(hvtest::WaitFor([&] { return !hvtest::LinesStartingWith(events, "ready").empty(); },
                                    std::chrono::seconds(60)));
        return watcher;
    }
    // Exit code 0 means that the awaited last event arrived. Only then are the noted lines
    // returned, in order of arrival, so that a test can compare the whole sequence and notice an
    // event too many.
    std::vector<std::string> watched(int watcher, const std::string& name) {
        EXPECT_EQ(hvtest::WaitExit(watcher, std::chrono::seconds(60)), 0)
            << hvtest::ReadFile(machine_->home.file(name));
        return hvtest::LinesStartingWith(machine_->home.file(name), "event ");
    }

    std::unique_ptr<hvtest::Machine> machine_;
};

/* idOf - the "#ID" of the job line of the title and client */
std::string idOf(const std::vector<std::string>& jobs, const std::string& titleClient) {
    // The added space makes the match end at the whole client name: "J1 c1" does not match a line
    // starting "J1 c10". If there is no such line the result is "none", which is also how the
    // tests check that a job is gone.
    for (const std::string& line : jobs)
        if (line.rfind(titleClient + " ", 0) == 0)
            return line.substr(line.rfind('#'));
    return "none";
}

TEST_F(SchedPolicyLive, SavingAPolicyKeepsOneScheduledJobPerActivePolicyJobAndClient) {
    start();
    // Started before the first save, so an event wrongly raised by the refused save of tight would
    // stand in the list ahead of alice's.
    int watcher = watch("events1.notes", "' Created by User '");
    // Two clients times three policy jobs are six new jobs: one more than tight may own.
    Script tight;
    tight.add("tight save", SCHED_SAVE_POLICY_REQUEST_MSG, [](void*) {
        return saveRequest(policy("P", {{"c1", 6}, {"c2", 6}}, kThree));
    });
    ASSERT_EQ(gui(tight, "tight", kTightPassword), 0) << allNotes();
    Script alice;
    // The same request as tight's, but alice's quota of 6 is exactly the six jobs needed, so it
    // checks that reaching the quota is still allowed.
    alice.add("alice save", SCHED_SAVE_POLICY_REQUEST_MSG, [](void*) {
        return saveRequest(policy("P", {{"c1", 6}, {"c2", 6}}, kThree));
    });
    // Dropping c2 would delete its three jobs, which alice has no privilege for. The refusal must
    // leave everything as it was: six jobs are counted after the shutdown below.
    alice.add("alice drops c2", SCHED_SAVE_POLICY_REQUEST_MSG, [](void*) {
        return saveRequest(policy("P", {{"c1", 6}}, kThree));
    });
    alice.add("alice customised", SCHED_POLICY_CUSTOMISED_REQUEST_MSG,
              [](void*) { return customisedRequest("P"); });
    alice.add("alice list", SCHED_GET_POLICY_LIST_REQUEST_MSG, [](void*) { return nullptr; });
    // A string where a save request is expected. The server has no reference to return in this
    // case, so the reply expected below has no "ref" part.
    alice.add("alice bad body", SCHED_SAVE_POLICY_REQUEST_MSG, [](void*) { return ObjStringNew("P"); });
    ASSERT_EQ(gui(alice, "alice", kAlicePassword), 0) << allNotes();
    EXPECT_EQ(said("tight save"), "1451 0 [Permission denied - User will exceed job quota] ref 77");
    EXPECT_EQ(said("alice save"), "1451 1 [Successfully created policy P] ref 77");
    EXPECT_EQ(said("alice drops c2"), "1451 0 [Permission denied - 'Delete Job' privilege required] ref 77");
    EXPECT_EQ(said("alice customised"), "1470 1 [-] 0 (none)");
    EXPECT_EQ(said("alice list"), "1449 P");
    EXPECT_EQ(said("alice bad body"), "1451 0 [Invalid policy submission, incorrect object type]");
    EXPECT_EQ(watched(watcher, "events1.notes"),
              (std::vector<std::string>{"event Policy Created|Policy|Policy 'P' Created by User 'alice'"}));

    // The database is read and changed only between this shutdown and the next start().
    ASSERT_TRUE(machine_->Shutdown());
    std::vector<std::string> first = jobs("jobs1.notes");
    ASSERT_EQ(first.size(), 6u) << ::testing::PrintToString(first);
    for (const char* title : {"J1", "J2", "J3"})
        for (const char* client : {"c1", "c2"}) {
            std::string key = std::string(title) + " " + client;
            EXPECT_NE(idOf(first, key), "none") << key;
            // Compares the whole line, so it covers the policy mark and the owner as well as the
            // existence of the job. With id 4, for example, it looks for "J1 c1 P:J1 alice #4".
            EXPECT_NE(
                std::find(first.begin(), first.end(), key + " P:" + title + " alice " + idOf(first, key)),
                first.end())
                << key << ::testing::PrintToString(first);
        }
    std::map<std::string, int64_t> runs = phases("phases1.notes");
    int64_t nightly = dateSays("21:30");
    for (const std::string& line : first)
        EXPECT_EQ(runs[line.substr(line.rfind('#'))], nightly) << line;
    // An Errors status stored for c1 since the save, to be kept by a client list change, and
    // c1's J1 moved to another schedule set in the job editor.
    int32_t edited = atoi(idOf(first, "J1 c1").substr(1).c_str());
    // Changes the stored job behind the policy's back. The codes 3 and 4 tell a failed read from a
    // failed write; the policy change after it uses 1 and 2 in the same way.
    ASSERT_EQ(schedtaskprobe::offline(machine_->home.path(),
                                      [edited] {
                                          JobRecordO* job = nullptr;
                                          if (SchedDbGetJob(&job, edited) != 1)
                                              return 3;
                                          auto* phase = static_cast<PhaseDescriptionO*>(
                                              job->description->phases->first->item);
                                          MemFree(&phase->scheduleSet);
                                          phase->scheduleSet = dup("Weekly");
                                          int modified = SchedDbModifyJob(job) == 1 ? 0 : 4;
                                          ObjRelease(&job);
                                          return modified;
                                      }),
              0);
    ASSERT_EQ(schedtaskprobe::offline(machine_->home.path(),
                                      [] {
                                          void* p = nullptr;
                                          if (SchedDbGetPolicy(&p, "P") != 1)
                                              return 1;
                                          // The first client in the stored list is c1, as that is
                                          // the order in which the policy was sent.
                                          static_cast<SchedPolicyClientO*>(
                                              static_cast<SchedPolicyO*>(p)->clients->first->item)
                                              ->status = SCHED_POLICY_ERRORS;
                                          int ok = SchedDbModifyPolicy("P", p) == 1 ? 0 : 2;
                                          ObjRelease(&p);
                                          return ok;
                                      }),
              0);

    start();
    // From here on the viewer can access c1. It is done through probe() with the machine up,
    // whereas the database work above needs it down.
    ASSERT_EQ(schedtaskprobe::probe([] { return hvtest::AssignClientToGroup("c1", 1) ? 0 : 1; }), 0);
    // The lower-case "modified by user" is essential. A save's event says "Modified by User" and
    // the events change says "Events modified by User"; neither contains this string, so the
    // watcher runs on until the client list is applied.
    watcher = watch("events2.notes", "' modified by user '");
    Script admin;
    // Asked before and after the save below, since that save ends the customisation. The first
    // answer must name c1, whose J1 now uses Weekly; the second must be empty, the save having put
    // Nightly back.
    admin.add("admin customised", SCHED_POLICY_CUSTOMISED_REQUEST_MSG,
              [](void*) { return customisedRequest("P"); });
    // The very change alice was refused. The administrator may delete jobs, so c2's three jobs go
    // while those of c1 stay.
    admin.add("admin drops c2", SCHED_SAVE_POLICY_REQUEST_MSG, [](void*) {
        return saveRequest(policy("P", {{"c1", 6}}, kThree));
    });
    admin.add("admin customised after", SCHED_POLICY_CUSTOMISED_REQUEST_MSG,
              [](void*) { return customisedRequest("P"); });
    // J1 names an options set that is not stored, J9 uses the normal one. The policy is still
    // saved and J9 gets its job; the reply reports success together with the text about R:J1:c1.
    admin.add("admin missing set", SCHED_SAVE_POLICY_REQUEST_MSG, [](void*) {
        return saveRequest(policy("R", {{"c1", 6}}, {{"J1", "Gone"}, {"J9"}}));
    });
    // Sends no failure event, which removes the stored one, and a new warning event. The client
    // and job lists sent are empty, yet P must keep its own: this message changes the events and
    // nothing else.
    admin.add("admin events", SCHED_SET_POLICY_EVENTS_REQUEST_MSG, [](void*) {
        SchedPolicyO* p = policy("P", {}, {});
        MemFree(&p->failureEvent);
        MemFree(&p->warningEvent);
        p->warningEvent = dup("New Warn");
        return saveRequest(p);
    });
    admin.add("admin events unknown", SCHED_SET_POLICY_EVENTS_REQUEST_MSG,
              [](void*) { return saveRequest(policy("Nope", {}, {})); });
    ASSERT_EQ(gui(admin, "admin", hvtest::kAdminPassword), 0) << allNotes();
    // Making a policy job inactive removes its jobs without asking for "DELETE_JOB".
    Script inactive;
    inactive.add("alice J2 inactive", SCHED_SAVE_POLICY_REQUEST_MSG, [](void*) {
        // A save carries the event names too, and policy() fills in its defaults, so without the
        // replacements below this save would undo the events change tested just before.
        SchedPolicyO* p = policy("P", {{"c1", 6}}, {{"J1"}, {"J2", "Opts", true}, {"J3"}});
        MemFree(&p->failureEvent); /* the events as set just before */
        MemFree(&p->warningEvent);
        p->warningEvent = dup("New Warn");
        return saveRequest(p);
    });
    ASSERT_EQ(gui(inactive, "alice", kAlicePassword), 0) << allNotes();
    // A client more for P's three policy jobs, the inactive one counted, is three jobs: one
    // more than pair may own.
    Script pair;
    // c1 is in P already, so c3 is the one client that adds jobs. This has to run before the
    // administrator applies the same list, for after that c3 would not be new any more.
    pair.add("pair apply", SCHED_POLICY_APPLY_CLIENTS_REQUEST_MSG, [](void*) {
        return applyRequest("P", {{"c1", 6}, {"c3", 6}});
    });
    ASSERT_EQ(gui(pair, "pair", kPairPassword), 0) << allNotes();
    Script later;
    // Now the list is accepted. J2 is inactive by this time, so c3 gets jobs for J1 and J3 only.
    later.add("admin apply", SCHED_POLICY_APPLY_CLIENTS_REQUEST_MSG, [](void*) {
        return applyRequest("P", {{"c1", 6}, {"c3", 6}});
    });
    later.add("admin apply unknown", SCHED_POLICY_APPLY_CLIENTS_REQUEST_MSG, [](void*) {
        return applyRequest("Nope", {{"c1", 6}});
    });
    ASSERT_EQ(gui(later, "admin", hvtest::kAdminPassword), 0) << allNotes();
    EXPECT_EQ(said("pair apply"), "1472 0 [Permission denied - User will exceed job quota]");
    EXPECT_EQ(said("admin customised"), "1470 1 [-] 1 c1");
    EXPECT_EQ(said("admin drops c2"), "1451 1 [Successfully updated policy P] ref 77");
    EXPECT_EQ(said("admin customised after"), "1470 1 [-] 0 (none)");
    EXPECT_EQ(said("admin events"), "1477 1 [Successfully updated policy P] ref 77");
    EXPECT_EQ(said("admin events unknown"), "1477 0 [Failed to set events for policyNope] ref 77");
    EXPECT_EQ(said("alice J2 inactive"), "1451 1 [Successfully updated policy P] ref 77");
    // Success is 1 although a job could not be made; the text names the policy, the policy job and
    // the client.
    EXPECT_EQ(said("admin missing set"), "1451 1 [Failed to create job for policy: R:J1:c1] ref 77");
    EXPECT_EQ(said("admin apply"), "1472 1 [Successfully updated policy P]");
    EXPECT_EQ(said("admin apply unknown"), "1472 0 [Unable to update policy - details not found]");

    // P holds c1 and c3, seen only in part by the viewer of the group that holds c1; R holds
    // c1 only.
    Script viewer;
    // The viewer may access c1 but not c3. P covers both and is therefore left out of the list,
    // while R covers c1 alone and is shown.
    viewer.add("viewer list", SCHED_GET_POLICY_LIST_REQUEST_MSG, [](void*) { return nullptr; });
    viewer.add("viewer get P", SCHED_GET_POLICY_REQUEST_MSG, [](void*) { return ObjStringNew("P"); });
    viewer.add("viewer get R", SCHED_GET_POLICY_REQUEST_MSG, [](void*) { return ObjStringNew("R"); });
    viewer.add("viewer get unknown", SCHED_GET_POLICY_REQUEST_MSG,
               [](void*) { return ObjStringNew("Nope"); });
    // An integer instead of a name must give the same empty reply as an unknown policy.
    viewer.add("viewer get no name", SCHED_GET_POLICY_REQUEST_MSG, [](void*) { return ObjIntegerNew(1); });
    viewer.add("viewer clients P", SCHED_GET_POLICY_CLIENTS_REQUEST_MSG,
               [](void*) { return ObjStringNew("P"); });
    viewer.add("viewer clients unknown", SCHED_GET_POLICY_CLIENTS_REQUEST_MSG,
               [](void*) { return ObjStringNew("Nope"); });
    viewer.add("viewer save", SCHED_SAVE_POLICY_REQUEST_MSG, [](void*) {
        return saveRequest(policy("V", {{"c1", 6}}, kThree));
    });
    ASSERT_EQ(gui(viewer, "viewer", kViewerPassword), 0) << allNotes();
    EXPECT_EQ(said("viewer list"), "1449 R");
    // The answer for a policy the user may not see in full is the same as for one that does not
    // exist.
    EXPECT_EQ(said("viewer get P"), "1453 (empty)");
    EXPECT_EQ(said("viewer get R"), "1453 R");
    EXPECT_EQ(said("viewer get unknown"), "1453 (empty)");
    EXPECT_EQ(said("viewer get no name"), "1453 (empty)");
    // Unlike the query for the policy itself, the client query answers for P, with the part the
    // viewer may access.
    EXPECT_EQ(said("viewer clients P"), "1455 c1");
    EXPECT_EQ(said("viewer clients unknown"), "1455 (empty)");
    EXPECT_EQ(said("viewer save"),
              "1451 0 [Permission denied - 'Administer Policies' privilege required] ref 77");

    // The list is exact and in order. The refused apply of pair and the events change for an
    // unknown policy came before the last event and must have left no entry.
    EXPECT_EQ(
        watched(watcher, "events2.notes"),
        (std::vector<std::string>{"event Policy Modified|Policy|Policy 'P' Modified by User 'admin'",
                                  "event Policy Created|Policy|Policy 'R' Created by User 'admin'",
                                  "event Policy Modified|Policy|Policy 'P' Events modified by User 'admin'",
                                  "event Policy Modified|Policy|Policy 'P' Modified by User 'alice'",
                                  "event Policy Modified|Policy|Policy 'P' modified by user 'admin'"}));

    ASSERT_TRUE(machine_->Shutdown());
    std::vector<std::string> last = jobs("jobs2.notes");
    // c2's jobs and J2's are gone; c1's keep id and owner; c3 has J1 and J3; R has J9 only.
    EXPECT_EQ(last.size(), 5u) << ::testing::PrintToString(last);
    // The ids are compared with those from before the restart, so a job deleted and made anew
    // would fail here. The owner must still be alice, although the administrator saved the policy
    // in between. The first two characters of the key are the title.
    for (const char* kept : {"J1 c1", "J3 c1"}) {
        EXPECT_EQ(idOf(last, kept), idOf(first, kept)) << kept;
        EXPECT_NE(std::find(last.begin(), last.end(),
                            std::string(kept) + " P:" + std::string(kept).substr(0, 2) + " alice " +
                                idOf(first, kept)),
                  last.end())
            << kept << ::testing::PrintToString(last);
    }
    for (const char* gone : {"J1 c2", "J2 c2", "J3 c2", "J2 c1"})
        EXPECT_EQ(idOf(last, gone), "none") << gone;
    EXPECT_NE(idOf(last, "J1 c3"), "none");
    EXPECT_NE(idOf(last, "J3 c3"), "none");
    EXPECT_NE(idOf(last, "J9 c1"), "none");
    std::map<std::string, int64_t> after = phases("phases2.notes");
    // One waiting phase for each of the five jobs, so the deleted jobs left none behind. The loop
    // below looks up their former ids, as idOf() on the new list would give "none".
    EXPECT_EQ(after.size(), 5u);
    for (const char* gone : {"J1 c2", "J2 c2", "J3 c2", "J2 c1"})
        EXPECT_EQ(after.count(idOf(first, gone)), 0u) << gone;
    // This includes J1 of c1, which had been moved to Weekly: after the administrator's save it is
    // due at Nightly's time again.
    for (const std::string& line : last)
        EXPECT_EQ(after[line.substr(line.rfind('#'))], nightly) << line;
    // The Errors status stored for c1 stays, though the editor sent OK; c3 starts at OK. The
    // events are those set last, the failure event removed.
    EXPECT_EQ(clients("clients.notes", "P"), "c1=8 c3=6 | New Warn | (null)");
}

/* seedQueued - jobs J1 of P and K of Q for testhost, each with its policy, due a minute ago */
int seedQueued() {
    // P comes before Q, and the database holds no jobs yet. The test later addresses the two as
    // jobs 1 and 2, so neither this order nor the empty start may change.
    for (auto [policyName, title] : {std::pair{"P", "J1"}, std::pair{"Q", "K"}}) {
        PhaseDescriptionO* phase = schedtest::Phase(nullptr);
        phase->selectionSet = dup(title);
        JobRecordO* job = schedtest::Job(JOB_TYPE_BACKUP, title, {phase});
        job->description->client = dup("testhost");
        job->extensions = ListNewFromPool(0, MemGetDefaultPoolId());
        // The mark is what ties a job to its policy: policy name, title of the policy job, and
        // client. Without it the abort's result could not be charged to P or Q.
        auto* mark = SCHED_MAKE(PolicyNameExtensionO, POLICY_NAME_EXTENSION);
        mark->text1 = dup(policyName);
        mark->text2 = dup(title);
        mark->client = dup("testhost");
        ListAddLastItem(job->extensions, mark);
        ObjRelease(&mark);
        auto* owner = SCHED_MAKE(JobOwnerO, JOB_OWNER); /* the administrator, who may run it */
        owner->uid = 1;
        owner->name = dup("admin");
        ListAddLastItem(job->extensions, owner);
        ObjRelease(&owner);
        int32_t id = 0;
        SchedPhaseInfoO* due = nullptr;
        // The chain depends on its order, as SchedDbAddJob supplies the id that the phase is
        // created with. Instance 1 and phase 1 are the same numbers queuedRow() uses, and 60
        // seconds in the past make the job due as soon as the scheduler runs.
        bool ok = SchedDbAddJob(&id, job) == 1 &&
                  SchedPhaseInfoCreate(&due, id, 1, 1, int32_t(time(nullptr)) - 60) == 1 &&
                  SchedDbAddScheduledPhase(due) == 1;
        ObjRelease(&due);
        ObjRelease(&job);
        SchedPolicyO* p = policy(policyName, {{"testhost", 6}}, {});
        MemFree(&p->failureEvent);
        // A failure event of its own for each policy lets the watcher tell whose failure was
        // raised.
        p->failureEvent = dup((std::string(policyName) + " Fail").c_str());
        ok = ok && SchedDbAddPolicy(p) == 1;
        ObjRelease(&p);
        if (!ok)
            return 1;
    }
    return 0;
}

/* queuedRow - the status row of the job's instance 1 phase 1, as the GUI holds it */
GuiTreeDataO* queuedRow(int32_t job) {
    // Builds the nested objects a client sends back for a selected row: tree data holding the row,
    // which holds the context with the job instance. The inner objects are handed over to the
    // outer ones, so the caller releases just the result.
    auto* data = SCHED_MAKE(GuiTreeDataO, GUI_TREE_DATA);
    data->view.value = 1007001;
    data->view.text = dup("testhost");
    auto* row = SCHED_MAKE(GuiSchedRowO, GUI_SCHED_ROW);
    row->jobId = job;
    row->rowKind = SCHED_ROW_SCHEDULED;
    auto* context = SCHED_MAKE(SchedGuiRowContextO, SCHED_GUI_ROW_CONTEXT);
    SchedJobInstanceCreate(&context->instance, job, 1, 1);
    row->context = context;
    data->object2 = row;
    return data;
}

// Aborting the queued jobs of two policies at once records both results in one pass: each
// policy enters Errors against its own stored record and raises its own failure event.
TEST_F(SchedPolicyLive, AnAbortOfQueuedJobsOfTwoPoliciesRaisesEachPolicysFailure) {
    ASSERT_EQ(schedtaskprobe::offline(machine_->home.path(), seedQueued), 0);
    start();
    // Aborting earlier could find one job or none in the queue, and then the two results would not
    // be recorded together.
    ASSERT_TRUE(hvtest::WaitFor([&] { return traces().find("Pending count = 2") != std::string::npos; },
                                std::chrono::seconds(60)))
        << traces();
    std::string events = machine_->home.file("failures.notes");
    // A separate watcher, since these events have names and a class of their own. It stops after
    // two events and not at a given text, because either policy's event may arrive last.
    int watcher = hvtest::StartChild([events] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Policy event watcher", PROC_TAG_END) ||
            AudConnect(SysLocalMachineName()) != 1)
            return 90;
        for (const char* name : {"P Fail", "Q Fail"}) {
            AudRegisterEventType(name, 0, "Policy - User defined", 0, name, 0);
            if (AudInformOnEvent(name, "Policy - User defined") != 1)
                return 91;
        }
        hvtest::AppendLine(events, "ready");
        for (int seen = 0; seen < 2;) {
            MsgMessageO* m = hvtest::AwaitMessage(AUD_EVENT_RAISED_MSG, std::chrono::seconds(120));
            if (m == nullptr)
                return 92;
            auto* raised = static_cast<AudEventRaisedO*>(m->body);
            if (ObjCheckType(raised, AUD_EVENT_RAISED_MAGIC)) {
                std::string text;
                auto* objects = static_cast<ListO*>(raised->objects);
                for (ListNodeO* n = ObjCheckType(objects, LIST_MAGIC) ? objects->first : nullptr; n;
                     n = n->next)
                    if (ObjCheckType(n->item, AUD_EVENT_MSG_MAGIC))
                        text = textOf(static_cast<AudEventMsgO*>(n->item)->text);
                hvtest::AppendLine(events, "event " + textOf(raised->name) + "|" + text);
                AudAcknowledgeEvent(raised);
                // Only real event objects count; another body under the same message type is
                // released and waiting goes on.
                seen++;
            }
            ObjRelease(&m);
        }
        ProcCleanup(0);
        return 0;
    });
    ASSERT_TRUE(hvtest::WaitFor([&] { return !hvtest::LinesStartingWith(events, "ready").empty(); },
                                std::chrono::seconds(60)));
    Script admin;
    // Both rows go in one request, which is the point of the test: two requests would record two
    // separate results.
    admin.steps.emplace_back(PLUGIN_DO_MULTIPLE_ACTION_MSG, [](void*) {
        GuiTreeDataO* first = queuedRow(1);
        GuiTreeDataO* second = queuedRow(2);
        void* request = schedtest::doMultipleAction(SCHED_VIEW_STATUS, 5, {first, second});
        // The request keeps the rows it was given, so only the local references are dropped here.
        ObjRelease(&first);
        ObjRelease(&second);
        return request;
    });
    // Progress messages may come before the real answer; listing them as interim keeps them from
    // being taken for it.
    admin.steps.back().interim = {PLUGIN_PROGRESS_MSG};
    admin.steps.back().seen = [](int32_t type, void*, int64_t) { note("abort: " + std::to_string(type)); };
    ASSERT_EQ(gui(admin, "admin", hvtest::kAdminPassword), 0) << allNotes();
    // Exit code 0 shows that two events arrived; 92 would mean that one was missing.
    ASSERT_EQ(hvtest::WaitExit(watcher, std::chrono::seconds(120)), 0)
        << hvtest::ReadFile(events) << traces();
    std::vector<std::string> raised = hvtest::LinesStartingWith(events, "event ");
    // Sorted because the order in which the two policies are handled is not part of what is
    // tested.
    std::sort(raised.begin(), raised.end());
    EXPECT_EQ(raised,
              (std::vector<std::string>{
                  "event P Fail|Policy 'P' Entered Error state. Job 'J1' on Client 'testhost' Completed "
                  "with Errors",
                  "event Q Fail|Policy 'Q' Entered Error state. Job 'K' on Client 'testhost' Completed "
                  "with Errors"}));
    // Through the one call for results recorded together, not one by one.
    EXPECT_NE(traces().find("Policy 'P' now 8"), std::string::npos);
    EXPECT_NE(traces().find("Policy 'Q' now 8"), std::string::npos);
    // The seeded status is 6 and Errors is 8, so recording a single result would trace "was 6, now
    // 8". That line must be absent.
    EXPECT_EQ(traces().find("Policy 'P' was 6, now 8"), std::string::npos);
    ASSERT_TRUE(machine_->Shutdown());
    // Read from the database, so the new status was stored and not just announced; the warning
    // event is unchanged.
    EXPECT_EQ(clients("p.notes", "P"), "testhost=8 | Policy Warn | P Fail");
    EXPECT_EQ(clients("q.notes", "Q"), "testhost=8 | Policy Warn | Q Fail");
}

/* A job seeded for the views: a backup of the client, marked with the policy when one is
 * named, its phase 1 due in a day. */
struct ViewSeed {
    const char* title;
    const char* client;
    const char* policy;
};

/* seedViews - P covers c1 and c3, R covers "C1" only (names of clients compare without case);
 * "Gone" is named by a job but not stored */
int seedViews() {
    // Clients have status 6 and the policies have no policy jobs. The marks on the seeded jobs
    // alone connect them with P and R.
    for (auto [name, clients] :
         {std::pair{"P", std::vector<std::pair<const char*, int32_t>>{{"c1", 6}, {"c3", 6}}},
          std::pair{"R", std::vector<std::pair<const char*, int32_t>>{{"C1", 6}}}}) {
        SchedPolicyO* p = policy(name, clients, {});
        bool ok = SchedDbAddPolicy(p) == 1;
        ObjRelease(&p);
        if (!ok)
            return 1;
    }
    // One job for each case of the filter: a policy reaching beyond the viewer's clients, one
    // within them, no policy, a policy that is not stored, and two jobs of c3, which the viewer
    // may not access at all.
    const ViewSeed kJobs[] = {
        {"PJob", "c1", "P"},     {"RJob", "c1", "R"},     {"Plain", "c1", nullptr},
        {"Stale", "c1", "Gone"}, {"Away", "c3", nullptr}, {"PAway", "c3", "P"},
    };
    for (const ViewSeed& s : kJobs) {
        PhaseDescriptionO* phase = schedtest::Phase(nullptr);
        phase->selectionSet = dup(s.title);
        JobRecordO* job = schedtest::Job(JOB_TYPE_BACKUP, s.title, {phase});
        job->description->kind = 1007001;
        job->description->title = dup(s.title);
        job->description->client = dup(s.client);
        // The list is made for unmarked jobs as well, so they differ from the others just in
        // lacking the policy mark.
        job->extensions = ListNewFromPool(0, MemGetDefaultPoolId());
        if (s.policy != nullptr) {
            auto* mark = SCHED_MAKE(PolicyNameExtensionO, POLICY_NAME_EXTENSION);
            mark->text1 = dup(s.policy);
            mark->text2 = dup(s.title);
            mark->client = dup(s.client);
            ListAddLastItem(job->extensions, mark);
            ObjRelease(&mark);
        }
        int32_t id = 0;
        SchedPhaseInfoO* due = nullptr;
        // Due 86400 seconds ahead, so no job starts during the test and its row stays in the
        // scheduled state.
        bool ok = SchedDbAddJob(&id, job) == 1 &&
                  SchedPhaseInfoCreate(&due, id, 1, 1, int32_t(time(nullptr)) + 86400) == 1 &&
                  SchedDbAddScheduledPhase(due) == 1;
        ObjRelease(&due);
        ObjRelease(&job);
        // 2 stands for a job or phase that could not be stored, 1 above for a policy.
        if (!ok)
            return 2;
    }
    return 0;
}

/* columnAt - the position (from 1) of the heading in the tree root's columns, or 0 */
int32_t columnAt(TreeO* tree, const char* heading) {
    // The root's data holds the column headings and each row holds its cells in the same order, so
    // the position found here also picks the cell in a row. The tree must have a root, which
    // viewRows() checks beforehand.
    auto* root = static_cast<GuiTreeDataO*>(tree->first->object);
    auto* columns = ObjCheckType(root, GUI_TREE_DATA_MAGIC) ? static_cast<ListO*>(root->object2) : nullptr;
    int32_t at = 0;
    for (ListNodeO* n = ObjCheckType(columns, LIST_MAGIC) ? columns->first : nullptr; n != nullptr;
         n = n->next) {
        // Counted before the type check, so an item of another type still takes up a position and
        // later columns keep theirs.
        ++at;
        auto* column = static_cast<GuiSchedColumnO*>(n->item);
        if (ObjCheckType(column, GUI_SCHED_COLUMN_MAGIC) && textOf(column->heading) == heading)
            return at;
    }
    return 0;
}

/* viewRows - the rows of a view refresh as "TITLE CLIENT POLICY", sorted; or what came instead */
std::string viewRows(int32_t type, void* body) {
    // Reduces a view to text that can be compared, such as "RJob R @c1": title, policy and, after
    // the '@', the client. Another message or a tree without a root gives its type and "no tree",
    // so a refusal shows up in the failed comparison.
    auto* update = static_cast<PluginUpdateTreeO*>(body);
    if (type != PLUGIN_UPDATE_TREE_MSG || !ObjCheckType(update, PLUGIN_UPDATE_TREE_MAGIC) ||
        update->tree == nullptr || update->tree->first == nullptr)
        return std::to_string(type) + " no tree";
    int32_t title = columnAt(update->tree, "Job Title"), policyColumn = columnAt(update->tree, "Policy");
    std::vector<std::string> rows;
    // Only the direct children of the root are read, which are the rows; nothing below them is
    // visited.
    for (TreeNodeO* n = update->tree->first->firstChild; n != nullptr; n = n->next) {
        auto* data = static_cast<GuiTreeDataO*>(n->object);
        GuiSchedRowO* row = SchedGuiRowOf(data);
        std::string line;
        // Counts cells from 1 as columnAt() does. A heading that was not found has position 0,
        // which no cell ever has, so its part is missing from the line instead of a wrong cell
        // being taken.
        int32_t at = 0;
        for (ListNodeO* c = row != nullptr && row->columns != nullptr ? row->columns->first : nullptr;
             c != nullptr; c = c->next)
            if (++at == title || at == policyColumn)
                line += (line.empty() ? "" : " ") + (ObjCheckType(c->item, OBJ_STRING_MAGIC)
                                                         ? textOf(static_cast<ObjStringO*>(c->item)->text)
                                                         : std::string("?"));
        rows.push_back(line + " @" + textOf(data->view.text));
    }
    std::sort(rows.begin(), rows.end());
    std::string out;
    for (const std::string& row : rows)
        out += (out.empty() ? "" : ", ") + row;
    return out.empty() ? "(none)" : out;
}

// A user of the group holding c1 sees in the status and jobs views the rows of c1 that belong
// to no stored policy or to one covering only clients the user may access; the rows of P, which
// also covers c3, stay out though their own client is c1. The administrator sees every row.
TEST_F(SchedPolicyLive, AUsersViewsLeaveOutThePolicyRowsOfAPolicyReachingBeyondTheUsersClients) {
    ASSERT_EQ(schedtaskprobe::offline(machine_->home.path(), seedViews), 0);
    start();
    // Until c1 is put into group 1 the viewer has access to neither client, so this must come
    // before the viewer's logon.
    ASSERT_EQ(schedtaskprobe::probe([] { return hvtest::AssignClientToGroup("c1", 1) ? 0 : 1; }), 0);
    for (auto [account, password] :
         {std::pair{"viewer", kViewerPassword}, std::pair{"admin", hvtest::kAdminPassword}}) {
        Script script;
        for (auto [view, action, name] :
             {std::tuple{SCHED_VIEW_STATUS, 3, "status"}, std::tuple{SCHED_VIEW_JOBS, 1, "jobs"}}) {
            std::string label = std::string(account) + " " + name;
            // The view and action are copied into the lambda under their own names because C++17
            // does not allow structured bindings to be captured directly.
            script.steps.emplace_back(
                PLUGIN_DO_ACTION_MSG,
                [view = view, action = action](void*) { return schedtest::doAction(view, action, nullptr); },
                1);
            script.steps.back().seen = [label](int32_t t, void* b, int64_t) {
                note(label + ": " + viewRows(t, b));
            };
        }
        ASSERT_EQ(gui(script, account, password), 0) << allNotes();
    }
    // PJob is missing although its client is c1, because P also covers c3. "Stale" stays, as its
    // policy is not stored and so restricts nothing. The entries are in the sorted order
    // viewRows() gives, and "n/a" is what the view shows for a job without a policy.
    const std::string kRestricted = "Plain n/a @c1, RJob R @c1, Stale Gone @c1";
    const std::string kAll =
        "Away n/a @c3, PAway P @c3, PJob P @c1, Plain n/a @c1, RJob R @c1, Stale Gone @c1";
    // Both views must give the same rows for the same user. The entries refer to the two strings
    // above, which therefore have to outlive this table.
    const struct {
        const char* label;
        const std::string& rows;
    } kSeen[] = {
        {"viewer status", kRestricted},
        {"viewer jobs", kRestricted},
        {"admin status", kAll},
        {"admin jobs", kAll},
    };
    for (const auto& seen : kSeen)
        EXPECT_EQ(said(seen.label), seen.rows) << seen.label << "\n" << allNotes();
}

} // namespace
