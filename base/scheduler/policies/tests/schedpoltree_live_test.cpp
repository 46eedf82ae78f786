// The policy management tree through the running hvsched, played by the GUI script client
// logged on through the real auditor, which answers the privilege, client-filter and
// client-group questions. The script client opens nodes of the three views with the node data and
// path it was sent, as the GUI does (a node it was not sent goes as made, without status);
// the replies are judged as the trees they are, each node
// written "text[type state/tick]" (type less 1007000), "+" when open, "#N" for the "Job Count"
// of its "format" stanza. Policies, their made jobs and regular jobs with recorded phase results
// are seeded into the schedule database before the start and read back with the machine down.
//
// Seed: policy P of c1, c2, c3 with policy jobs J1 and J2 (J1 failed on c1, J2 warned on c2),
// policy Q of c1 and c4 with K (all good); regular jobs R1 (c1, aborted), R2 (c2, good),
// R3 (c4, failed) and R4 (c2, good). Every made job and R4 have their next run in an hour. The
// group "Servers" holds c1, c2, c3; the built-in group "default" holds every client.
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
#include <vector>

#include "auditor.h"
#include "auditor/audconnect.h"
#include "auditor/audevent.h"
#include "clientgroupseed.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/tree.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "jobs/jobrecord.h"
#include "logread.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "plugin/plgpath.h"
#include "privseed.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedgui.h"
#include "scheduler/schedjobs.h"
#include "scheduler/schedpolicy.h"
#include "scheduler/schedpoltree.h"
#include "schedtaskprobe.h"
#include "schedtest.h"
#include "guiscript.h"

namespace {

using schedtaskprobe::gNotes;
using schedtaskprobe::note;

// The seeding run stores these passwords and the tests log on with them. Both are the same
// program, so the two sides cannot disagree.
const char kAlicePassword[] = "Tree-Alice-4";
const char kBobPassword[] = "Tree-Bob-7";
const char kViewerPassword[] = "Tree-View-2";
const char kBlindPassword[] = "Tree-Blind-9";

// Builds a user record, stores it and then sets its password. The auditor's users must have been
// loaded first, as TreeSeedRole does. The password comes second because it is set by the uid of
// the stored user, and the && skips it when the user could not be added. False means that either
// step failed.
bool addUser(const char* account, std::initializer_list<const char*> privileges, const char* password) {
    void* user = nullptr;
    AudNewUser(&user);
    auto* u = static_cast<AudUserO*>(user);
    // The record comes with an account string of its own, which is freed before the pointer is
    // replaced.
    MemFree(&u->account);
    u->account = StrDuplicateIntoPool(account, MemGetDefaultPoolId());
    // Users made here are not held to one client group, so alice, bob and blind differ by their
    // privileges alone. A user bound to a group is made by AddGroupUser instead.
    u->allClientGroups = 1;
    u->infiniteJobs = 1;
    for (const char* name : privileges) {
        AudPrivilegeSpecO* spec = nullptr;
        ObjCreate(&spec, AudPrivilegeSpecO, AUD_PRIVILEGE_SPEC_MAGIC, AUD_PRIVILEGE_SPEC_FORMAT,
                  MemGetDefaultPoolId());
        spec->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
        ListAddLastItem(static_cast<ListO*>(u->privileges), spec);
        // Gives up the local reference; the list keeps the spec for AudAddUser below. The same
        // pattern of create, add and release is used throughout the seed.
        ObjRelease(&spec);
    }
    std::string form = hvtest::boxForm(password, account);
    bool added =
        AudAddUser(nullptr, user) && AudSetUserPassword(nullptr, u->uid, nullptr, form.c_str(), form.c_str());
    ObjRelease(&user);
    return added;
}

/* Started with HVTEST_POLTREE_SEED set (after the client group seed), the program adds "alice",
 * who may do everything to policies and jobs, "bob", who may view and administer policies
 * but neither delete jobs nor acknowledge errors, "viewer" of the group "Servers" only, who
 * may view policies and acknowledge their errors, and "blind", who may do nothing; then it ends. */
struct TreeSeedRole {
    // Without the variable the constructor returns at once and the tests run as usual. With it the
    // process ends here, and the exit code tells the step that failed: 20 for loading the
    // auditor's data, 21 for alice, bob or blind, 22 for viewer. SetUp accepts 0 alone.
    TreeSeedRole() {
        if (getenv("HVTEST_POLTREE_SEED") == nullptr)
            return;
        if (!ContextInitialize() || !AudLoadUsers() || !AudLoadClientGroups())
            _exit(20);
        if (!addUser("alice", {"VIEW_POLICY", "UPDATE_POLICY", "DELETE_JOB", "ACK_POLICY_ERRS"},
                     kAlicePassword) ||
            !addUser("bob", {"VIEW_POLICY", "UPDATE_POLICY"}, kBobPassword) ||
            !addUser("blind", {}, kBlindPassword))
            _exit(21);
        // Group 1 must exist by now, so SetUp seeds the client group before it starts this run.
        // The clients are put into the group later, once the machine is up.
        if (!hvtest::AddGroupUser("viewer", 1, {"VIEW_POLICY", "ACK_POLICY_ERRS"}, kViewerPassword))
            _exit(22);
        // _exit leaves without running main or the static destructors, so the test framework never
        // takes over in a seeding run.
        _exit(0);
    }
};
// Constructing this object at namespace scope is what triggers the seeding: it happens during
// static initialisation, ahead of the tests.
TreeSeedRole gTreeSeedRole;

char* dup(const char* text) {
    return schedtest::dup(text);
}

/* ---- the seed ---- */

void addResults(JobRecordO* job, std::vector<std::pair<int32_t, int32_t>> results) {
    // Needs job->extensions to be a list already, which addJob sees to. The acknowledged list
    // starts empty, so a failed or warned result still counts against its job until a test
    // acknowledges it.
    auto* states = SCHED_MAKE(CompletionStatesExtensionO, COMPLETION_STATES_EXTENSION);
    states->results = ListNewFromPool(0, MemGetDefaultPoolId());
    states->acknowledged = ListNewFromPool(0, MemGetDefaultPoolId());
    // The statuses used by the seed are 0 for failed, 1 for good, 2 for warned and 3 for aborted;
    // {1, 3} on R1 thus means that phase 1 was aborted.
    for (auto [phase, status] : results) {
        auto* e = SCHED_MAKE(JobPhaseCompletionStatusO, JOB_PHASE_COMPLETION_STATUS);
        e->phase = phase;
        e->status = status;
        ListAddLastItem(states->results, e);
        ObjRelease(&e);
    }
    ListAddLastItem(job->extensions, states);
    ObjRelease(&states);
}

/* addJob - a stored backup job of the client with the phase results; of a policy when named */
int32_t addJob(const char* title, const char* client, std::vector<std::pair<int32_t, int32_t>> results,
               const char* policy = nullptr) {
    JobRecordO* job = schedtest::Job(JOB_TYPE_BACKUP, title, {schedtest::Phase(nullptr)});
    job->description->client = dup(client);
    job->extensions = ListNewFromPool(0, MemGetDefaultPoolId());
    if (policy != nullptr) {
        // This extension is what ties a stored job to a policy. Jobs seeded without it, R1 to R4,
        // turn up under "Regular Jobs", while those with it turn up under their policy.
        auto* mark = SCHED_MAKE(PolicyNameExtensionO, POLICY_NAME_EXTENSION);
        mark->text1 = dup(policy);
        mark->text2 = dup(title);
        mark->client = dup(client);
        ListAddLastItem(job->extensions, mark);
        ObjRelease(&mark);
    }
    addResults(job, results);
    // The database hands out the id, so it is known only after the job is stored. A failure is
    // returned as -1, which callers catch with their "> 0" tests.
    int32_t id = 0;
    bool ok = SchedDbAddJob(&id, job) == 1;
    ObjRelease(&job);
    // Leaves a line of title, client and id for idOf, because the tests need the ids later and
    // cannot foresee them. The client belongs in the line since the made jobs of a policy share
    // one title: J1 exists for c1, c2 and c3.
    if (ok && getenv("HVHOME") != nullptr)
        hvtest::AppendLine(std::string(getenv("HVHOME")) + "/seed.ids",
                           std::string(title) + " " + client + " " + std::to_string(id));
    return ok ? id : -1;
}

// One job definition of a policy. Each entry of made becomes a stored job of that name: J2 with
// {"c1", 1}, {"c2", 2}, {"c3", 1} gives three jobs titled J2, of which the one on c2 ended with a
// warning.
struct QuasiSeed {
    const char* name;
    std::vector<std::pair<const char*, int32_t>> made; /* client, completion code */
};

// Stores the made jobs first and the policy last, because the policy record carries the ids of its
// jobs. The client statuses are taken as given and not worked out from the completion codes, so
// the caller must keep them in step: 8 for c1 where J1 failed, 7 for c2 where J2 warned, 6 for c3
// where all went well.
bool addPolicy(const char* name, std::vector<std::pair<const char*, int32_t>> clients,
               std::vector<QuasiSeed> jobs) {
    auto* p = SCHED_MAKE(SchedPolicyO, SCHED_POLICY);
    p->name = dup(name);
    p->clients = ListNewFromPool(SCHED_POLICY_CLIENT_MAGIC, MemGetDefaultPoolId());
    for (auto [client, status] : clients) {
        auto* c = SCHED_MAKE(SchedPolicyClientO, SCHED_POLICY_CLIENT);
        c->name = dup(client);
        c->status = status;
        ListAddLastItem(p->clients, c);
        ObjRelease(&c);
    }
    p->jobs = ListNewFromPool(SCHED_QUASI_JOB_MAGIC, MemGetDefaultPoolId());
    bool ok = true;
    for (const QuasiSeed& j : jobs) {
        auto* q = SCHED_MAKE(SchedQuasiJobO, SCHED_QUASI_JOB);
        q->name = dup(j.name);
        q->policy = dup(name);
        // The five set names come back as the children of a job under "Definition", in the order
        // files, options, target, schedule, advanced, which is how the first test reads J1.
        q->selectionSet = dup("Files");
        q->optionsSet = dup("Opts");
        q->targetSet = dup("Target");
        q->scheduleSet = dup("Nightly");
        q->advancedSet = dup("Advanced");
        q->made = ListNewFromPool(SCHED_POLICY_JOB_MAGIC, MemGetDefaultPoolId());
        for (auto [client, code] : j.made) {
            auto* m = SCHED_MAKE(SchedPolicyJobO, SCHED_POLICY_JOB);
            m->jobId = addJob(j.name, client, {{1, code}}, name);
            // Gives the made job a next run 3600 seconds ahead, so that it is still waiting while
            // the test plays. The && chain leaves this out for a job that was not stored. The
            // deletion test later looks for these entries to see whose went away.
            SchedPhaseInfoO* next = nullptr;
            ok = ok && m->jobId > 0 &&
                 SchedPhaseInfoCreate(&next, m->jobId, 1, 1, int32_t(time(nullptr)) + 3600) == 1 &&
                 SchedDbAddScheduledPhase(next) == 1;
            ObjRelease(&next);
            m->policy = dup(name);
            m->job = dup(j.name);
            m->client = dup(client);
            ListAddLastItem(q->made, m);
            ObjRelease(&m);
        }
        ListAddLastItem(p->jobs, q);
        ObjRelease(&q);
    }
    // A policy is stored only if its jobs and their next runs all were; otherwise the seed reports
    // failure and SetUp stops.
    ok = ok && SchedDbAddPolicy(p) == 1;
    ObjRelease(&p);
    return ok;
}

// Runs while the scheduler is down and returns 0 for success, the value SetUp asserts. The &&
// chains stop at the first addition that fails.
int seed() {
    bool ok =
        addPolicy("P", {{"c1", 8}, {"c2", 7}, {"c3", 6}},
                  {{"J1", {{"c1", 0}, {"c2", 1}, {"c3", 1}}}, {"J2", {{"c1", 1}, {"c2", 2}, {"c3", 1}}}}) &&
        addPolicy("Q", {{"c1", 6}, {"c4", 6}}, {{"K", {{"c1", 1}, {"c4", 1}}}});
    ok = ok && addJob("R1", "c1", {{1, 3}}) > 0 && addJob("R2", "c2", {{1, 1}}) > 0 &&
         addJob("R3", "c4", {{1, 0}}) > 0;
    // R4 differs from R1, R2 and R3 in having a next run. That is why the deletion test gets "Job
    // is active" for R4 but can delete R2.
    int32_t r4 = addJob("R4", "c2", {{1, 1}});
    SchedPhaseInfoO* next = nullptr;
    ok = ok && r4 > 0 && SchedPhaseInfoCreate(&next, r4, 1, 1, int32_t(time(nullptr)) + 3600) == 1 &&
         SchedDbAddScheduledPhase(next) == 1;
    ObjRelease(&next);
    return ok ? 0 : 1;
}

/* ---- the tree as written ---- */

std::string text(const char* t) {
    // A missing text is written "-", so that it stands out in a failed comparison and no
    // std::string is built from null.
    return t != nullptr ? t : "-";
}

// Writes a node and, by recursion, what lies below it. A node of value 1007008 with text P,
// integer 8 and selection 12 gives "P[8 8/12]". A node whose object is not GUI tree data gives "?"
// and its children are left out.
std::string nodeText(TreeNodeO* n) {
    auto* d = static_cast<GuiTreeDataO*>(n->object);
    if (!ObjCheckType(d, GUI_TREE_DATA_MAGIC))
        return "?";
    std::string out = text(d->view.text) + "[" + std::to_string(d->view.value - 1007000) + " " +
                      std::to_string(d->integer) + "/" + std::to_string(d->selection) + "]";
    if (n->open)
        out += "+";
    // A count that is missing and a count of zero look alike: neither adds a "#".
    int32_t count = 0;
    if (d->view.stanza != nullptr && StnzGetInteger(d->view.stanza, "Job Count", 0, &count) == 1 && count > 0)
        out += "#" + std::to_string(count);
    // Children are written whether or not the node is open. An acknowledge reply makes use of
    // this: its path nodes have braces without a "+", as in "Policies[7 6/11]{P[8 6/11]}".
    if (n->firstChild != nullptr) {
        out += "{";
        for (TreeNodeO* c = n->firstChild; c != nullptr; c = c->next)
            out += (c == n->firstChild ? "" : ",") + nodeText(c);
        out += "}";
    }
    return out;
}

// Joins the top nodes with commas. A body that is no tree and a tree without nodes both give
// "(empty)", so an expected "(empty)" does not tell the two apart.
std::string treeText(TreeO* tree) {
    std::string out;
    for (TreeNodeO* n = ObjCheckType(tree, TREE_MAGIC) ? tree->first : nullptr; n != nullptr; n = n->next)
        out += (out.empty() ? "" : ",") + nodeText(n);
    return out.empty() ? "(empty)" : out;
}

// Turns one reply into one line for the notes file. The two tree replies are recognised by message
// type and body together, a policy or an error string by the body alone. Anything else gives its
// type number with " (empty)" or " ?", so an unexpected reply shows in the comparison.
std::string describe(int32_t type, void* body) {
    if (type == PLUGIN_UPDATE_TREE_MSG && ObjCheckType(body, PLUGIN_UPDATE_TREE_MAGIC)) {
        auto* u = static_cast<PluginUpdateTreeO*>(body);
        std::string out = "code " + std::to_string(u->action) + " " + treeText(u->tree);
        void* found = nullptr;
        // The path extension travels in the list that the tree has as its cookie. It is written as
        // mask, "branch" or "alone", and the state and tick it carries, for instance " ext 17
        // branch 6/11".
        if (ObjCheckType(u->tree, TREE_MAGIC) && ObjCheckType(u->tree->cookie, LIST_MAGIC) &&
            ListGetExtensionItem(&found, static_cast<ListO*>(u->tree->cookie),
                                 PLUGIN_UPDATE_TREE_PATH_EXTENSION_MAGIC) == 1) {
            auto* e = static_cast<PluginUpdateTreePathExtensionO*>(found);
            out += " ext " + std::to_string(e->mask) + (e->branch ? " branch " : " alone ") +
                   (e->data != nullptr
                        ? std::to_string(e->data->integer) + "/" + std::to_string(e->data->selection)
                        : "-");
        }
        // Released only here, because e points to the same object while the text is built.
        ObjRelease(&found);
        return out;
    }
    // Notes just whether a counter came back as the cookie. Its value differs from run to run, so
    // Script::check notes it on a line of its own.
    if (type == SCHED_POLICY_CHECK_TREE_REPLY_MSG && ObjCheckType(body, SCHED_POLICY_CHECK_TREE_MAGIC)) {
        auto* c = static_cast<SchedPolicyCheckTreeO*>(body);
        return std::string("changed ") + (c->changed ? "true" : "false") +
               (ObjCheckType(c->cookie, OBJ_INTEGER_MAGIC) ? " cookie" : " nocookie") + " " +
               treeText(c->tree);
    }
    if (ObjCheckType(body, SCHED_POLICY_MAGIC)) {
        std::string out = "policy";
        auto* p = static_cast<SchedPolicyO*>(body);
        for (ListNodeO* n = p->clients != nullptr ? p->clients->first : nullptr; n != nullptr; n = n->next)
            out += " " + text(static_cast<SchedPolicyClientO*>(n->item)->name) + "=" +
                   std::to_string(static_cast<SchedPolicyClientO*>(n->item)->status);
        return out;
    }
    if (ObjCheckType(body, OBJ_STRING_MAGIC))
        return "error " + text(ObjGetString(body));
    return std::to_string(type) + (body == nullptr ? " (empty)" : " ?");
}

/* findNode - the data of the first node of the text (and type, when given), depth first */
GuiTreeDataO* findNode(TreeNodeO* n, const std::string& name, int32_t type) {
    // The loop walks the siblings and the recursion goes below each one before moving on. The type
    // matters because texts repeat: J1 is of type 20 under "Definition" but 15 under a client. The
    // result is borrowed from the tree, so a caller that keeps it must take a reference.
    for (; n != nullptr; n = n->next) {
        auto* d = static_cast<GuiTreeDataO*>(n->object);
        if (ObjCheckType(d, GUI_TREE_DATA_MAGIC) && text(d->view.text) == name &&
            (type == 0 || d->view.value == type))
            return d;
        if (GuiTreeDataO* below = findNode(n->firstChild, name, type))
            return below;
    }
    return nullptr;
}

// The tree is borrowed from the reply. For a reply of another kind, such as an error string, the
// result is null; Ask then makes its node itself and check sends no tree.
TreeO* treeOf(void* body) {
    if (ObjCheckType(body, PLUGIN_UPDATE_TREE_MAGIC))
        return static_cast<PluginUpdateTreeO*>(body)->tree;
    if (ObjCheckType(body, SCHED_POLICY_CHECK_TREE_MAGIC))
        return static_cast<SchedPolicyCheckTreeO*>(body)->tree;
    return nullptr;
}

using Path = std::vector<std::pair<const char*, int32_t>>;

constexpr int32_t kFolder = SCHED_POLNODE_FOLDER, kPolicy = SCHED_POLNODE_POLICY,
                  kClient = SCHED_POLNODE_CLIENT, kPolicyJob = SCHED_POLNODE_POLICY_JOB,
                  kJob = SCHED_POLNODE_JOB;

/* Ask - one PLUGIN_DO_ACTION: the node is the one of the text in the last reply's tree when
 * it is there, else made from the text and type (the top-level marker for type 0); the path
 * is the one given, then the node itself */
struct Ask {
    int32_t view;
    int32_t action;
    Path path;
    std::string name;
    int32_t type = 0;
    // Called with the previous reply just before the request goes out, so the outcome depends on
    // the order of the steps. Returns a new request that holds its own references.
    void* operator()(void* last) const {
        auto* r = SCHED_MAKE(SchedDoActionO, PLUGIN_DO_ACTION);
        r->method = view;
        r->action = action;
        // Looks for the node as the scheduler last sent it. After "36 top" the folder "Policies"
        // is found and keeps its 8/12; after "36 J1 sets" the last tree holds only the J1 branch,
        // so "Regular Jobs" is made afresh and comes back as "[7 0/0]".
        GuiTreeDataO* d =
            type != 0 && treeOf(last) != nullptr ? findNode(treeOf(last)->first, name, type) : nullptr;
        if (d != nullptr) {
            // The node still belongs to the tree of the last reply. The request needs a reference
            // of its own, since it drops one when it is released.
            ObjIncRefCount(d);
        } else {
            d = schedtest::Node(type, name.c_str());
            if (type == 0)
                d->integer = 4;
        }
        r->node = d;
        ListO* p = ListNewFromPool(PATH_COMPONENT_MAGIC, MemGetDefaultPoolId());
        // Works on a copy, because path must stay as given. For "36 P" the given path is
        // "Policies" and the finished one is "Policies", "P"; a request for the top has no
        // component at all.
        Path all = path;
        if (type != 0)
            all.emplace_back(name.c_str(), type);
        for (auto [t, ty] : all) {
            PathComponentO* c = nullptr;
            PathComponentCreate(&c, t, ty);
            ListAddLastItem(p, c);
            ObjRelease(&c);
        }
        r->path = p;
        return r;
    }
};

// Collects the steps of one session. What each step receives goes to the notes file under its
// label, where the test finds it with said() once the session is over.
struct Script {
    std::vector<hvtest::GuiScriptStep> steps;
    // The callback runs for each reply, so a step with two replies leaves two lines under one
    // label. The label is captured by value because the steps are played long after add has
    // returned.
    void add(const std::string& label, int32_t type, std::function<void*(void*)> body, int replies = 1) {
        steps.emplace_back(type, std::move(body), replies);
        steps.back().seen = [label](int32_t t, void* b, int64_t) { note(label + ": " + describe(t, b)); };
    }
    void ask(const std::string& label, const Ask& a, int replies = 1) {
        add(label, PLUGIN_DO_ACTION_MSG, a, replies);
    }
    /* check - the tree of the last reply sent back for the check, in the view */
    void check(const std::string& label, int32_t view) {
        // Hands back the very tree of the last reply, with one more reference for the request. If
        // there was no tree, or the reference could not be taken, the request goes without one.
        add(label, SCHED_POLICY_CHECK_TREE_REQUEST_MSG, [view](void* last) -> void* {
            auto* c = SCHED_MAKE(SchedPolicyCheckTreeO, SCHED_POLICY_CHECK_TREE);
            c->view = view;
            TreeO* tree = treeOf(last);
            if (tree != nullptr && ObjIncRefCount(tree) == 1)
                c->tree = tree;
            return c;
        });
        // Replaces the callback that add has just set, so it has to note the description as well
        // as the counter.
        steps.back().seen = [label](int32_t t, void* b, int64_t) {
            note(label + ": " + describe(t, b));
            auto* c = static_cast<SchedPolicyCheckTreeO*>(b);
            // The change counter sits in the upper 16 bits of the cookie: a value of 0x00030005 is
            // noted as 3. The cast to unsigned keeps the sign bit from being smeared in by the
            // shift.
            if (ObjCheckType(c, SCHED_POLICY_CHECK_TREE_MAGIC) && ObjCheckType(c->cookie, OBJ_INTEGER_MAGIC))
                note(label + " changes: " + std::to_string(uint32_t(c->cookie->value) >> 16));
        };
    }
};

// Each test gets a machine, a home and a seed of its own, so deletions and acknowledgements do not
// carry over from one test to the next.
class SchedPolTreeLive : public ::testing::Test {
protected:
    // The order matters: users, configuration, policies and jobs are written before the machine
    // starts, and clients join their group only after the scheduler is up. A failed ASSERT ends
    // the set-up, and the test body is then not run.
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
        // Set before any session is played, since sessions and test exchange their results through
        // this one file.
        gNotes = home.file("probe.notes");
        ASSERT_TRUE(hvtest::seed(home.path()));
        ASSERT_TRUE(hvtest::SeedClientGroup(home.path()));
        // Starts this same program again with the seed variable set, so that TreeSeedRole adds the
        // users in a process of its own. With --gtest_list_tests such a process would list the
        // test names and run none of them, even if the constructor let it pass.
        ASSERT_EQ(hvtest::RunProgram("/usr/bin/env", {"HVHOME=" + home.path(), "HVTEST_POLTREE_SEED=1",
                                                      hvtest::SelfPath(), "--gtest_list_tests"})
                      .status,
                  0);
        home.write("config/scheduler.cfg", "[Jobs]\nMaximum Active=0\n");
        ASSERT_EQ(schedtaskprobe::offline(home.path(), seed), 0);
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
        // Waits until the scheduler has installed its message handlers, so that the first script
        // finds them in place.
        ASSERT_TRUE(hvtest::WaitFor(
            [&] { return traces().find("Installed handlers - entering message loop") != std::string::npos; },
            std::chrono::seconds(60)))
            << traces();
        // Puts c1, c2 and c3 into group 1 and leaves c4 out. Everything the viewer is denied in
        // these tests follows from that gap: policy Q and job R3 both involve c4.
        ASSERT_EQ(schedtaskprobe::probe([] {
                      for (const char* c : {"c1", "c2", "c3"})
                          if (!hvtest::AssignClientToGroup(c, 1))
                              return 1;
                      return 0;
                  }),
                  0);
    }
    // In a test that used offline() the machine is already down, so Shutdown must bear being
    // called a second time.
    void TearDown() override { machine_->Shutdown(); }

    std::string traces() const { return hvtest::TraceTextIn(machine_->home.path(), "hvsched"); }

    // Plays the whole script and returns its status, 0 for success. The notes are complete when it
    // returns. A test that needs two sessions at the same time has to run one of them in a child
    // process.
    int gui(const Script& script, const std::string& account, const std::string& password) {
        hvtest::GuiScript s =
            hvtest::GuiScriptFor("Schedule Manager", gNotes, machine_->home.path(), account, password);
        s.steps = script.steps;
        return hvtest::PlayGuiScript(s);
    }

    std::string said(const std::string& label) const { return hvtest::NotedOnce(gNotes, label); }
    std::string allNotes() const { return hvtest::ReadFile(gNotes); }

    /* offline - the lines the work writes, read with the machine down */
    std::vector<std::string> offline(const std::string& name,
                                     std::function<std::vector<std::string>()> work) {
        // The machine goes down first so that the work reads the database without a scheduler
        // using it. No session can be played afterwards. The lines come back through a file, which
        // the work's lines are appended to one by one.
        machine_->Shutdown();
        std::string file = machine_->home.file(name);
        EXPECT_EQ(schedtaskprobe::offline(machine_->home.path(),
                                          [file, work] {
                                              for (const std::string& line : work())
                                                  hvtest::AppendLine(file, line);
                                              return 0;
                                          }),
                  0);
        return hvtest::LinesStartingWith(file, "");
    }

    /* idOf - the id the seed gave the job of the title and client */
    int32_t idOf(const std::string& title, const std::string& client) const {
        // The blank after the client keeps "c1" from matching a longer name such as "c10". From a
        // line "K c1 7" the part after the last blank is taken, giving 7; without a matching line
        // the result is -1.
        for (const std::string& line :
             hvtest::LinesStartingWith(machine_->home.file("seed.ids"), title + " " + client + " "))
            return atoi(line.substr(line.rfind(' ') + 1).c_str());
        return -1;
    }

    /* watch - a process of the machine noting the named events (name, class) into the file
     * until it has seen as many as told; its pid, once it listens */
    int watch(const std::string& name, std::vector<std::pair<std::string, std::string>> events,
              size_t until) {
        std::string file = machine_->home.file(name);
        // The watcher is a child process with its own connection to the auditor. Its exit code
        // names the step that failed: 90 for connecting, 91 for asking for an event, 92 for
        // waiting too long.
        int watcher = hvtest::StartChild([file, events, until] {
            if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Policy tree event watcher",
                                    PROC_TAG_END) ||
                AudConnect(SysLocalMachineName()) != 1)
                return 90;
            for (const auto& [event, eventClass] : events) {
                AudRegisterEventType(event.c_str(), 0, eventClass.c_str(), 0, event.c_str(), 0);
                if (AudInformOnEvent(event.c_str(), eventClass.c_str()) != 1)
                    return 91;
            }
            // Written only after interest in each event has been declared. The parent waits for
            // this line before it goes on, so an event raised by a later session is not missed.
            hvtest::AppendLine(file, "ready");
            // Counts events and not messages: a message whose body is of another kind is released
            // without bringing the end nearer.
            for (size_t seen = 0; seen < until;) {
                MsgMessageO* m = hvtest::AwaitMessage(AUD_EVENT_RAISED_MSG, std::chrono::seconds(120));
                if (m == nullptr)
                    return 92;
                auto* raised = static_cast<AudEventRaisedO*>(m->body);
                if (ObjCheckType(raised, AUD_EVENT_RAISED_MAGIC)) {
                    std::string said;
                    auto* objects = static_cast<ListO*>(raised->objects);
                    for (ListNodeO* n = ObjCheckType(objects, LIST_MAGIC) ? objects->first : nullptr; n;
                         n = n->next)
                        if (ObjCheckType(n->item, AUD_EVENT_MSG_MAGIC))
                            said = text(static_cast<AudEventMsgO*>(n->item)->text);
                    hvtest::AppendLine(file, "event " + text(raised->name) + "|" + text(raised->eventClass) +
                                                 "|" + said);
                    seen++;
                    AudAcknowledgeEvent(raised);
                }
                ObjRelease(&m);
            }
            ProcCleanup(0);
            return 0;
        });
        EXPECT_TRUE(hvtest::WaitFor([&] { return !hvtest::LinesStartingWith(file, "ready").empty(); },
                                    std::chrono::seconds(60)));
        return watcher;
    }
    // The child ends by itself after the told number of events. Too few of them show as a failed
    // exit within the 60 seconds, so the number given to watch() must be exactly what the sessions
    // raise.
    std::vector<std::string> watched(int watcher, const std::string& name) {
        EXPECT_EQ(hvtest::WaitExit(watcher, std::chrono::seconds(60)), 0)
            << hvtest::ReadFile(machine_->home.file(name));
        return hvtest::LinesStartingWith(machine_->home.file(name), "event ");
    }

    std::unique_ptr<hvtest::Machine> machine_;
};

// The labels of the steps begin with the number in these names, which tells the views apart in the
// notes.
constexpr int32_t V36 = SCHED_POLTREE_VIEW_POLICIES, V37 = SCHED_POLTREE_VIEW_CLIENTS,
                  V38 = SCHED_POLTREE_VIEW_GROUPS;

// Plays one long session whose steps build on each other, since each request takes its node from
// the reply before it. Moving or removing a step can change the state shown by the next one.
TEST_F(SchedPolTreeLive, EachViewOpensNodeByNodeAsTheUserMaySee) {
    Script alice;
    alice.ask("36 top", {V36, 11, {}, ""});
    alice.ask("36 policies", {V36, 11, {}, "Policies", kFolder});
    alice.ask("36 P", {V36, 11, {{"Policies", kFolder}}, "P", kPolicy});
    alice.ask("36 P clients",
              {V36, 11, {{"Policies", kFolder}, {"P", kPolicy}}, "Clients", SCHED_POLNODE_CLIENTS});
    alice.ask("36 P c2", {V36,
                          11,
                          {{"Policies", kFolder}, {"P", kPolicy}, {"Clients", SCHED_POLNODE_CLIENTS}},
                          "c2",
                          kClient});
    // The reply for c2 holds no "Definition" node. Opening P again brings it back, so that the
    // next step can send the node as received, and that reply in turn supplies J1.
    alice.ask("36 P again", {V36, 11, {{"Policies", kFolder}}, "P", kPolicy});
    alice.ask("36 P definition",
              {V36, 11, {{"Policies", kFolder}, {"P", kPolicy}}, "Definition", SCHED_POLNODE_DEFINITION});
    alice.ask("36 J1 sets",
              {V36,
               11,
               {{"Policies", kFolder}, {"P", kPolicy}, {"Definition", SCHED_POLNODE_DEFINITION}},
               "J1",
               SCHED_POLNODE_JOB_DEFINITION});
    alice.ask("36 regular", {V36, 11, {}, "Regular Jobs", kFolder});
    alice.ask("36 R1", {V36, 11, {{"Regular Jobs", kFolder}}, "R1", kJob});
    alice.ask("37 top", {V37, 11, {}, ""});
    alice.ask("37 c1", {V37, 11, {}, "c1", kClient});
    alice.ask("37 c1 policies", {V37, 11, {{"c1", kClient}}, "Policies", kFolder});
    alice.ask("37 c2 regular", {V37, 11, {{"c2", kClient}}, "Regular Jobs", kFolder});
    alice.ask("37 c2 P", {V37, 11, {{"c2", kClient}, {"Policies", kFolder}}, "P", kPolicy});
    alice.ask("38 top", {V38, 11, {}, ""});
    alice.ask("38 server", {V38, 11, {}, "testhost", SCHED_POLNODE_SERVER});
    alice.ask("38 Servers", {V38, 11, {{"testhost", SCHED_POLNODE_SERVER}}, "Servers", SCHED_POLNODE_GROUP});
    // Action 12 closes a node: the reply is P alone, without "+" or children. Action 9 is one the
    // tree does not handle, so it is answered with code 0 and no tree, and leaves a line in the
    // trace.
    alice.ask("36 close P", {V36, 12, {{"Policies", kFolder}}, "P", kPolicy});
    alice.ask("36 action 9", {V36, 9, {{"Policies", kFolder}}, "P", kPolicy});
    ASSERT_EQ(gui(alice, "alice", kAlicePassword), 0) << allNotes() << traces();

    // A parent shows the worst state below it: P is 8 because J1 failed on c1, and so "Policies"
    // is 8 although Q is 6. Siblings are listed worst first and then by name, hence c1, c4, c2, c3
    // in view 37, where c4 owes its 8 to R3. The aborted R1 shows the same 8/12 as the failed R3.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"36 top", "code 2 Policies[7 8/12],Regular Jobs[7 8/12]"},
        {"36 policies", "code 2 Policies[7 8/12]+{P[8 8/12],Q[8 6/11]}"},
        {"36 P", "code 2 P[8 8/12]+{Clients[19 8/12],Definition[18 0/0]}"},
        {"36 P clients", "code 2 Clients[19 8/12]+{c1[14 8/12],c2[14 7/13],c3[14 6/11]}"},
        {"36 P c2", "code 2 c2[14 7/13]+{J2[15 7/13],J1[15 6/11]}"},
        {"36 J1 sets",
         "code 2 J1[20 0/0]+{Files[9 0/0],Opts[10 0/0],Target[11 0/0],Nightly[12 0/0],Advanced[13 0/0]}"},
        {"36 regular", "code 2 Regular Jobs[7 0/0]+{R1[4 8/12],R3[4 8/12],R2[4 6/11],R4[4 6/11]}"},
        {"36 R1", "code 2 R1[4 8/12]+{c1[21 8/12]}"},
        {"37 top", "code 2 c1[14 8/12],c4[14 8/12],c2[14 7/13],c3[14 6/11]"},
        {"37 c1", "code 2 c1[14 8/12]+{Policies[7 8/12],Regular Jobs[7 8/12]}"},
        {"37 c1 policies", "code 2 Policies[7 8/12]+{P[8 8/12],Q[8 6/11]}"},
        {"37 c2 regular", "code 2 Regular Jobs[7 0/0]+{R2[4 6/11],R4[4 6/11]}"},
        {"37 c2 P", "code 2 P[8 0/0]+{J2[15 7/13],J1[15 6/11]}"},
        {"38 top", "code 2 testhost[16 8/12]"},
        {"38 server", "code 2 testhost[16 8/12]+{default[17 8/12],Servers[17 8/12]}"},
        {"38 Servers", "code 2 Servers[17 8/12]+{c1[14 8/12],c2[14 7/13],c3[14 6/11]}"},
        {"36 close P", "code 2 P[8 0/0]"},
        {"36 action 9", "code 0 (empty)"},
    };
    for (const auto& [label, tree] : expected)
        EXPECT_EQ(said(label), tree) << label;
    EXPECT_NE(said("36 P definition").find("Definition[18 0/0]+{J1[20 0/0],J2[20 0/0]}"), std::string::npos);
    EXPECT_NE(traces().find("Unexpected action received in policy management tree"), std::string::npos);

    // The viewer of "Servers" (c1, c2, c3) sees neither Q, which also covers c4, nor R3 of c4;
    // a user without "VIEW_POLICY" is answered code 0 and no error.
    Script viewer;
    viewer.ask("viewer policies", {V36, 11, {}, "Policies", kFolder});
    viewer.ask("viewer regular", {V36, 11, {}, "Regular Jobs", kFolder});
    viewer.ask("viewer 37 top", {V37, 11, {}, ""});
    viewer.ask("viewer 38 server", {V38, 11, {}, "testhost", SCHED_POLNODE_SERVER});
    ASSERT_EQ(gui(viewer, "viewer", kViewerPassword), 0) << allNotes();
    // The folder shows 0/0 because this is the first step of the session: there was no earlier
    // tree to take the node from. The policy below it comes from the scheduler and has its real
    // state.
    EXPECT_EQ(said("viewer policies"), "code 2 Policies[7 0/0]+{P[8 8/12]}");
    EXPECT_EQ(said("viewer regular"), "code 2 Regular Jobs[7 0/0]+{R1[4 8/12],R2[4 6/11],R4[4 6/11]}");
    EXPECT_EQ(said("viewer 37 top"), "code 2 c1[14 8/12],c2[14 7/13],c3[14 6/11]");
    // The viewer sees one group only: its clients stand right below the server.
    EXPECT_EQ(said("viewer 38 server"), "code 2 testhost[16 0/0]+{c1[14 8/12],c2[14 7/13],c3[14 6/11]}");
    Script blind;
    blind.ask("blind policies", {V36, 11, {}, "Policies", kFolder});
    ASSERT_EQ(gui(blind, "blind", kBlindPassword), 0) << allNotes();
    EXPECT_EQ(said("blind policies"), "code 0 (empty)");
    // Error replies are noted on lines beginning with "text ". None may be there after the three
    // sessions, so hidden branches and the missing privilege were answered without an error.
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "text ").size(), 0u) << allNotes();
}

} // namespace

namespace {

// Two sessions overlap: the first keeps a tree on its screen while the second deletes P, and the
// first then asks whether its tree still holds.
TEST_F(SchedPolTreeLive, TheTreeCheckPrunesADeletedPolicyAndSaysWhetherAnythingChanged) {
    Script first;
    first.ask("top", {V36, 11, {}, ""});
    first.ask("policies", {V36, 11, {}, "Policies", kFolder});
    first.check("check before", V36);
    first.check("check after", V36);
    // Holds this step back until the line "deleted" is noted. It has to be set before the next
    // step is added, because steps.back() would then be another one.
    first.steps.back().cue = "deleted";
    // Sends a string where a tree check is expected. The answer must still be a check reply,
    // unchanged and without a counter.
    first.add("check munged", SCHED_POLICY_CHECK_TREE_REQUEST_MSG,
              [](void*) { return ObjStringNew("not a tree"); });
    // Runs in a child process, because gui() returns only at the end of the script and this one
    // waits for something that the test does further down.
    int pid = hvtest::StartChild([&] { return gui(first, "alice", kAlicePassword); });
    // P may be deleted only after the first check was answered; otherwise that check could already
    // see the change and the counters could not be compared.
    ASSERT_TRUE(hvtest::WaitFor([&] { return said("check before").rfind("changed", 0) == 0; },
                                std::chrono::seconds(90)))
        << allNotes();
    Script second;
    second.ask("delete P", {V36, 4, {{"Policies", kFolder}}, "P", kPolicy});
    ASSERT_EQ(gui(second, "alice", kAlicePassword), 0) << allNotes();
    // Releases the waiting step, now that the deleting session has ended.
    note("deleted");
    ASSERT_EQ(hvtest::WaitExit(pid, std::chrono::seconds(120)), 0) << allNotes() << traces();
    Script blind;
    blind.ask("blind top", {V36, 11, {}, ""});
    blind.check("blind check", V36);
    ASSERT_EQ(gui(blind, "blind", kBlindPassword), 0) << allNotes();

    EXPECT_EQ(said("check before"), "changed false cookie Policies[7 8/12]+{P[8 8/12],Q[8 6/11]}");
    EXPECT_EQ(said("delete P"), "code 2 (empty)");
    // With P gone only Q is left, so the folder goes from 8/12 to 6/11 along with the pruning.
    EXPECT_EQ(said("check after"), "changed true cookie Policies[7 6/11]+{Q[8 6/11]}");
    // The counter is compared with its earlier value and not with a fixed number: deleting one
    // policy must raise it by exactly one.
    EXPECT_EQ(atoi(said("check after changes").c_str()), atoi(said("check before changes").c_str()) + 1);
    EXPECT_EQ(said("check munged"), "changed false nocookie (empty)");
    EXPECT_EQ(said("blind check"), "changed false nocookie (empty)");
    EXPECT_NE(traces().find("CheckTree updated tree. Pruned branch"), std::string::npos);
}

TEST_F(SchedPolTreeLive, DeletingAPolicyTakesItsJobsAndAJobIsDeletedOnlyAsStored) {
    // Two events are expected, for P and for R2. The refused deletions must raise none, as the
    // exact list further down shows.
    int events = watch("events", {{"Policy deleted", "Policy"}, {"Job Deleted", "Job"}}, 2);
    const int32_t k1 = idOf("K", "c1"), r2 = idOf("R2", "c2");
    ASSERT_GT(k1, 0);
    Script alice;
    alice.ask("top", {V36, 11, {}, ""});
    alice.check("before", V36);
    alice.ask("delete P", {V36, 4, {{"Policies", kFolder}}, "P", kPolicy});
    // Two replies are awaited, the error text first and then the tree. The same holds for the
    // other refused deletions.
    alice.ask("delete P again", {V36, 4, {{"Policies", kFolder}}, "P", kPolicy}, 2);
    alice.ask("regular", {V36, 11, {}, "Regular Jobs", kFolder});
    alice.ask("delete R4", {V36, 4, {{"Regular Jobs", kFolder}}, "R4", kJob}, 2);
    // A job record made up by the GUI that carries the id of a job of Q, under a regular title.
    alice.add(
        "delete crafted", PLUGIN_DO_ACTION_MSG,
        [k1](void* last) {
            // Starts from the ordinary request for R2 and swaps just the record inside the node.
            // Title and path then speak of a regular job while the id is that of K on c1.
            auto* r =
                static_cast<SchedDoActionO*>(Ask{V36, 4, {{"Regular Jobs", kFolder}}, "R2", kJob}(last));
            auto* d = static_cast<GuiTreeDataO*>(r->node);
            JobRecordO* forged = schedtest::Job(JOB_TYPE_BACKUP, "R2");
            forged->jobId = k1;
            forged->description->client = dup("c1");
            // The node owns a reference to the record it came with, which has to be dropped before
            // the pointer is overwritten.
            ObjRelease(&d->object2);
            d->object2 = forged;
            return r;
        },
        2);
    // Shows that the refused deletions left the four regular jobs in place, and supplies the node
    // of R2 as the scheduler sent it for the deletion that follows.
    alice.ask("regular again", {V36, 11, {}, "Regular Jobs", kFolder});
    alice.ask("delete R2", {V36, 4, {{"Regular Jobs", kFolder}}, "R2", kJob});
    alice.check("after", V36);
    ASSERT_EQ(gui(alice, "alice", kAlicePassword), 0) << allNotes() << traces();
    Script bob;
    // Bob may administer policies, but a policy takes its jobs with it, so without "DELETE_JOB" he
    // is refused and Q stays.
    bob.ask("bob delete Q", {V36, 4, {{"Policies", kFolder}}, "Q", kPolicy}, 2);
    ASSERT_EQ(gui(bob, "bob", kBobPassword), 0) << allNotes();

    EXPECT_EQ(said("delete P"), "code 2 (empty)");
    EXPECT_EQ(said("delete P again"), "lines 2") << "an error and the tree";
    const std::string notes = allNotes();
    // The number is the position of the reply in its session. For alice, "top", "before" and
    // "delete P" take 1 to 3, the second deletion of P takes 4 and 5, "regular" 6, R4 7 and 8, and
    // the crafted record starts at 9.
    for (const char* text : {"text 4 Policy not found", "text 7 Job is active", "text 9 Job not found",
                             "text 1 Permission denied - 'Delete Job' privilege required"})
        EXPECT_NE(notes.find(text), std::string::npos) << text << "\n" << notes;
    EXPECT_EQ(said("delete R2"), "code 2 (empty)");
    // Both P and R2 are deleted between the two checks, yet the counter rises by one: the deletion
    // of a regular job does not count as a change here.
    EXPECT_EQ(atoi(said("after changes").c_str()), atoi(said("before changes").c_str()) + 1);
    EXPECT_EQ(said("regular again"),
              "code 2 Regular Jobs[7 0/0]+{R1[4 8/12],R3[4 8/12],R2[4 6/11],R4[4 6/11]}");
    EXPECT_EQ(watched(events, "events"),
              (std::vector<std::string>{"event Policy deleted|Policy|Policy 'P' Deleted by User 'alice'",
                                        "event Job Deleted|Job|Job 'R2' Deleted (job id " +
                                            std::to_string(r2) + ") from database by user 'alice'"}));

    std::vector<std::string> logged;
    // The records are written by another process and may come late, so they are read again until
    // two are there. The result of the wait is not needed, as the comparison below fails if they
    // stay away.
    hvtest::WaitFor(
        [&] {
            // Each round reads the whole log again, so the records of the round before must go
            // first or they would be listed twice.
            logged.clear();
            for (const hvtest::LoggedRecord& r : hvtest::ReadLoggedRecords(machine_->home.path()))
                if (r.logId == 100543 || r.logId == 100507)
                    logged.push_back(std::to_string(r.logId) + " " + r.text + " " + r.recordClass);
            return logged.size() >= 2;
        },
        std::chrono::seconds(30));
    EXPECT_EQ(logged, (std::vector<std::string>{"100543 Deleted policy 'P' GUI",
                                                "100507 Deleted job id " + std::to_string(r2) + " GUI"}));

    // Reads what is stored and not what the GUI was told: the jobs, whether P exists, and the next
    // runs, walked by index until there is none.
    std::vector<std::string> left = offline("left", [] {
        std::vector<std::string> out;
        ListO* list = nullptr;
        SchedDbGetJobList(&list, -1, 1);
        for (ListNodeO* n = list != nullptr ? list->first : nullptr; n != nullptr; n = n->next) {
            auto* job = static_cast<JobRecordO*>(n->item);
            out.push_back("job " + text(job->title) + " " + text(job->description->client));
        }
        ObjRelease(&list);
        void* p = nullptr;
        out.push_back(SchedDbGetPolicy(&p, "P") == 1 ? "P stored" : "P gone");
        ObjRelease(&p);
        for (int32_t n = 0; SchedScheduledPhaseAt(n) != nullptr; ++n)
            out.push_back("phase #" + std::to_string(SchedScheduledPhaseAt(n)->instance->jobId));
        return out;
    });
    // Both lists are sorted, since the order in which the database returns its entries is not what
    // is tested.
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected = {"P gone",    "job K c1",  "job K c4",
                                         "job R1 c1", "job R3 c4", "job R4 c2"};
    // Next runs remain for K on both clients and for R4. Those of J1 and J2 went with P, and the
    // other regular jobs never had one.
    for (auto [title, client] : {std::pair{"K", "c1"}, std::pair{"K", "c4"}, std::pair{"R4", "c2"}})
        expected.push_back("phase #" + std::to_string(idOf(title, client)));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
}

TEST_F(SchedPolTreeLive, AcknowledgingErrorsTurnsABranchOkAndRepaintsThePathToIt) {
    // The seven events are two branch events from the viewer, one job event and one branch event
    // from alice's first two acknowledgements, and a branch event with one each for J1 and J2 from
    // acknowledging P. Bob is refused before any is raised.
    int events =
        watch("events",
              {{"Policy errors acknowledged", "Policy"}, {"Policy branch errors acknowledged", "Policy"}}, 7);
    Script bob;
    bob.ask("bob ack", {V37, 13, {{"c1", kClient}, {"Policies", kFolder}, {"P", kPolicy}}, "J1", kPolicyJob},
            2);
    ASSERT_EQ(gui(bob, "bob", kBobPassword), 0) << allNotes();
    EXPECT_NE(allNotes().find("text 1 Permission denied - 'Acknowledge Policy Errors' privilege required"),
              std::string::npos)
        << allNotes();

    // A record the GUI made up is not trusted: the viewer may not reach R3 of c4, and a job of
    // a policy is no regular job, whatever title the node shows. The branch event goes before
    // the work, whatever comes of it.
    auto forged = [](const char* title, int32_t id, const char* client) {
        // Makes the body of a step: the request is built when the step is played, from the last
        // reply, and its record is then replaced by one with the given id and client. The values
        // are captured by copy because the step outlives this call.
        return [=](void* last) -> void* {
            auto* r =
                static_cast<SchedDoActionO*>(Ask{V36, 13, {{"Regular Jobs", kFolder}}, title, kJob}(last));
            auto* d = static_cast<GuiTreeDataO*>(r->node);
            JobRecordO* record = schedtest::Job(JOB_TYPE_BACKUP, title);
            record->jobId = id;
            record->description->client = dup(client);
            ObjRelease(&d->object2);
            d->object2 = record;
            return r;
        };
    };
    Script viewer;
    viewer.add("viewer ack R3", PLUGIN_DO_ACTION_MSG, forged("R3", idOf("R3", "c4"), "c4"), 2);
    // The client c1 is in the viewer's group, so the group is not the obstacle here: the id
    // belongs to K, a job of policy Q, and is therefore not found as a regular job.
    viewer.add("viewer ack K", PLUGIN_DO_ACTION_MSG, forged("R2", idOf("K", "c1"), "c1"), 2);
    ASSERT_EQ(gui(viewer, "viewer", kViewerPassword), 0) << allNotes();
    // Each step has two replies, so the errors are the first and the third reply of the session.
    for (const char* text : {"text 1 Job not found", "text 3 Job not found"})
        EXPECT_NE(allNotes().find(text), std::string::npos) << text << "\n" << allNotes();
    // The label has two lines, for which said() would give a count; the line with the tree is
    // therefore looked up directly.
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "viewer ack R3: code 0 (empty)").size(), 1u) << allNotes();

    Script alice;
    alice.ask("ack J1 c1",
              {V37, 13, {{"c1", kClient}, {"Policies", kFolder}, {"P", kPolicy}}, "J1", kPolicyJob});
    // Asks for the policy record itself, to show that the acknowledgement reached the stored
    // client statuses and not just the tree.
    alice.add("P after J1", SCHED_GET_POLICY_REQUEST_MSG, [](void*) { return ObjStringNew("P"); });
    alice.ask("ack regular c1", {V37, 13, {{"c1", kClient}}, "Regular Jobs", kFolder});
    alice.ask("regular", {V36, 11, {}, "Regular Jobs", kFolder});
    alice.ask("ack P", {V36, 13, {{"Policies", kFolder}}, "P", kPolicy});
    alice.add("P after P", SCHED_GET_POLICY_REQUEST_MSG, [](void*) { return ObjStringNew("P"); });
    // The reply to this step is not compared. It supplies the "Clients" node with its new state
    // for the step after it.
    alice.ask("P", {V36, 11, {{"Policies", kFolder}}, "P", kPolicy});
    alice.ask("clients",
              {V36, 11, {{"Policies", kFolder}, {"P", kPolicy}}, "Clients", SCHED_POLNODE_CLIENTS});
    ASSERT_EQ(gui(alice, "alice", kAlicePassword), 0) << allNotes() << traces();

    // The job, P and "Policies" turn to 6, but c1 stays at 8 because its regular job R1 was
    // aborted. The reply holds only the path down to the acknowledged node, not the siblings.
    EXPECT_EQ(said("ack J1 c1"),
              "code 10 c1[14 8/12]{Policies[7 6/11]{P[8 6/11]{J1[15 6/11]}}} ext 17 branch 6/11");
    // Only c1 has changed, from 8 to 6; c2 keeps its 7 from the warning of J2, which was not
    // acknowledged yet.
    EXPECT_EQ(said("P after J1"), "policy c1=6 c2=7 c3=6");
    EXPECT_EQ(said("ack regular c1"), "code 10 c1[14 6/11]{Regular Jobs[7 6/11]} ext 17 branch 6/11");
    // R1 has moved behind R3, as it now counts as good. The folder shows 6/11 although R3 is still
    // at 8, because its node was taken from the reply before, which was about c1 alone.
    EXPECT_EQ(said("regular"), "code 2 Regular Jobs[7 6/11]+{R3[4 8/12],R1[4 6/11],R2[4 6/11],R4[4 6/11]}");
    EXPECT_EQ(said("ack P"), "code 10 Policies[7 6/11]{P[8 6/11]} ext 17 branch 6/11");
    EXPECT_EQ(said("P after P"), "policy c1=6 c2=6 c3=6");
    EXPECT_EQ(said("clients"), "code 2 Clients[19 6/11]+{c1[14 6/11],c2[14 6/11],c3[14 6/11]}");
    std::vector<std::string> seen = watched(events, "events");
    // The events are sorted because the test judges which ones were raised, not in what order.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen,
              (std::vector<std::string>{
                  "event Policy branch errors acknowledged|Policy|Policy errors acknowledged for node "
                  "'/Policies/P' by User 'alice'",
                  "event Policy branch errors acknowledged|Policy|Policy errors acknowledged for node "
                  "'/Regular Jobs/R2' by User 'viewer'",
                  "event Policy branch errors acknowledged|Policy|Policy errors acknowledged for node "
                  "'/Regular Jobs/R3' by User 'viewer'",
                  "event Policy branch errors acknowledged|Policy|Policy errors acknowledged for node "
                  "'/c1/Regular Jobs' by User 'alice'",
                  "event Policy errors acknowledged|Policy|Errors acknowledged for policy 'P', Job 'J1' "
                  "Client 'c1' by User 'alice'",
                  "event Policy errors acknowledged|Policy|Errors acknowledged for policy 'P', Job 'J1' by "
                  "User 'alice'",
                  "event Policy errors acknowledged|Policy|Errors acknowledged for policy 'P', Job 'J2' by "
                  "User 'alice'"}));
}

} // namespace
