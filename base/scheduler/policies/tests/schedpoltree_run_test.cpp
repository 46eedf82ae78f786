// The active-job display of the policy management tree while a job made by a policy runs under
// the real hvsched and hvjobmgr with the scripted plug-in, the GUI script client logged on through
// the real auditor: the policy job node, its policy and the "Policies" folder carry the
// "format" stanza with the count and the label, and the tree check takes it away again once
// the job has ended.
#include <gtest/gtest.h>
#include <time.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/sys.h"
#include "core/tree.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "jobmgrprobe.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "plugin/plgpath.h"
#include "privseed.h"
#include "schedjobfixture.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedgui.h"
#include "scheduler/schedpolicy.h"
#include "scheduler/schedpoltree.h"
#include "schedtaskprobe.h"
#include "schedtest.h"
#include "guiscript.h"
#include "testplugin.h"

namespace {

using namespace schedtaskprobe;

// The constructor runs during static initialisation, before main, so each process started from
// this binary calls PlayJobPeerRole before gtest runs a test.
struct RoleHook {
    RoleHook() { hvtest::PlayJobPeerRole(); }
};
RoleHook gRoleHook;

// Converts std::string for the char* fields of the objects below; an embedded null would cut the
// text short.
char* dup(const std::string& text) {
    return schedtest::dup(text.c_str());
}

/* seedPolicyJob - policy P of this machine with its policy job J1 (plug-in plugA), due an hour ago */
int seedPolicyJob() {
    std::istringstream line("1 1 J1 plugA*");
    std::string primary;
    JobRecordO* record = hvtest::BuildProbeJob(line, primary);
    if (record == nullptr)
        return 1;
    // The mark ties the job record to policy P, job J1 and this machine. The SchedPolicyJobO built
    // further down repeats the same three names, so change both together.
    auto* mark = SCHED_MAKE(PolicyNameExtensionO, POLICY_NAME_EXTENSION);
    mark->text1 = dup("P");
    mark->text2 = dup("J1");
    mark->client = dup(SysLocalMachineName());
    ListAddLastItem(record->extensions, mark);
    ObjRelease(&mark);
    int32_t id = 0;
    SchedPhaseInfoO* due = nullptr;
    // The order matters: SchedDbAddJob fills id, which the phase entry needs. The due time is 3600
    // seconds before now, so phase 1 is already due when the scheduler starts. If a step fails,
    // the later ones are skipped and due may still be null.
    bool ok = SchedDbAddJob(&id, record) == 1 &&
              SchedPhaseInfoCreate(&due, id, 1, 1, int32_t(time(nullptr) - 3600)) == 1 &&
              SchedDbAddScheduledPhase(due) == 1;
    ObjRelease(&due);
    ObjRelease(&record);

    auto* p = SCHED_MAKE(SchedPolicyO, SCHED_POLICY);
    p->name = dup("P");
    p->clients = ListNewFromPool(SCHED_POLICY_CLIENT_MAGIC, MemGetDefaultPoolId());
    auto* client = SCHED_MAKE(SchedPolicyClientO, SCHED_POLICY_CLIENT);
    client->name = dup(SysLocalMachineName());
    client->status = SCHED_POLICY_OK;
    ListAddLastItem(p->clients, client);
    ObjRelease(&client);
    p->jobs = ListNewFromPool(SCHED_QUASI_JOB_MAGIC, MemGetDefaultPoolId());
    auto* quasi = SCHED_MAKE(SchedQuasiJobO, SCHED_QUASI_JOB);
    quasi->name = dup("J1");
    quasi->policy = dup("P");
    quasi->made = ListNewFromPool(SCHED_POLICY_JOB_MAGIC, MemGetDefaultPoolId());
    auto* made = SCHED_MAKE(SchedPolicyJobO, SCHED_POLICY_JOB);
    // This id links the policy to the stored job, which is why the job goes into the database
    // before the policy is built.
    made->jobId = id;
    made->policy = dup("P");
    made->job = dup("J1");
    made->client = dup(SysLocalMachineName());
    ListAddLastItem(quasi->made, made);
    ObjRelease(&made);
    ListAddLastItem(p->jobs, quasi);
    ObjRelease(&quasi);
    // After an earlier failure the policy is still built and released, but not stored, and the
    // function returns 1.
    ok = ok && SchedDbAddPolicy(p) == 1;
    ObjRelease(&p);
    return ok ? 0 : 1;
}

// A null text becomes "-", because constructing a std::string from a null pointer is undefined
// behaviour.
std::string text(const char* t) {
    return t != nullptr ? t : "-";
}

/* display - "TEXT state/tick", then the stanza's keys when it has one */
std::string display(TreeNodeO* n) {
    // A node without a stanza gives just "P 6/11"; with one active job it gives "P 6/11 [format 1
    // 12582912 'P (1 active job)']". The expectations of the test compare these strings exactly.
    auto* d = static_cast<GuiTreeDataO*>(n->object);
    std::string out =
        text(d->view.text) + " " + std::to_string(d->integer) + "/" + std::to_string(d->selection);
    if (StnzT* s = d->view.stanza) {
        char* shown = nullptr;
        int32_t count = 0, colour = 0;
        StnzGetInteger(s, "Job Count", 0, &count);
        StnzGetInteger(s, "rowcolour", 0, &colour);
        StnzGetString(s, "display text", "", &shown);
        out += " [" + text(s->title) + " " + std::to_string(count) + " " + std::to_string(colour) + " '" +
               text(shown) + "']";
        // The text from StnzGetString is freed here, after text() has copied it into out.
        MemFree(&shown);
    }
    return out;
}

/* describe - every node of the reply's tree, depth first, joined by " | " */
void nodesOf(TreeNodeO* n, std::string& out) {
    // The loop takes the siblings and the recursion their children. Both append to the same
    // string, so the separator is left out only before the very first node, whatever the level.
    for (; n != nullptr; n = n->next) {
        out += (out.empty() ? "" : " | ") + display(n);
        nodesOf(n->firstChild, out);
    }
}

// The tree still belongs to the body: no reference is added, so a caller that keeps it must add
// its own. Other kinds of body give null, which callers treat as no tree.
TreeO* treeOf(void* body) {
    if (ObjCheckType(body, PLUGIN_UPDATE_TREE_MAGIC))
        return static_cast<PluginUpdateTreeO*>(body)->tree;
    if (ObjCheckType(body, SCHED_POLICY_CHECK_TREE_MAGIC))
        return static_cast<SchedPolicyCheckTreeO*>(body)->tree;
    return nullptr;
}

std::string describe(void* body) {
    std::string out;
    TreeO* tree = treeOf(body);
    nodesOf(tree != nullptr ? tree->first : nullptr, out);
    if (ObjCheckType(body, SCHED_POLICY_CHECK_TREE_MAGIC))
        out = std::string(static_cast<SchedPolicyCheckTreeO*>(body)->changed ? "changed: " : "same: ") + out;
    return out;
}

// The search is depth first and the first match wins, so a text occurring twice yields the earlier
// node. The result is borrowed from the tree.
GuiTreeDataO* findNode(TreeNodeO* n, const std::string& name) {
    for (; n != nullptr; n = n->next) {
        if (auto* d = static_cast<GuiTreeDataO*>(n->object); text(d->view.text) == name)
            return d;
        if (GuiTreeDataO* below = findNode(n->firstChild, name))
            return below;
    }
    return nullptr;
}

/* open - PLUGIN_DO_ACTION opening the node of the text in the last reply (the top of the view
 * for an empty text), its path the one given and the node */
std::function<void*(void*)> open(int32_t view, std::vector<std::pair<std::string, int32_t>> path,
                                 std::string name, int32_t type) {
    // Everything is captured by value because the script runs this function long after open has
    // returned.
    return [=](void* last) -> void* {
        auto* r = SCHED_MAKE(SchedDoActionO, PLUGIN_DO_ACTION);
        r->method = view;
        r->action = 11;
        // Without a match, as for the empty name of the top, a new node is made below instead.
        GuiTreeDataO* found = findNode(treeOf(last) != nullptr ? treeOf(last)->first : nullptr, name);
        if (found != nullptr) {
            // The node is shared with the last reply's tree, so the request needs its own
            // reference; a newly made node already comes with one.
            ObjIncRefCount(found);
        } else {
            found = schedtest::Node(type, name.c_str());
            if (type == 0)
                found->integer = 4;
        }
        r->node = found;
        ListO* p = ListNewFromPool(PATH_COMPONENT_MAGIC, MemGetDefaultPoolId());
        // The captured path is const inside the lambda, so the node's own component goes onto a
        // copy. Opening "P" sends host, "Policies", "P"; the top has type 0 and sends an empty
        // path.
        auto all = path;
        if (type != 0)
            all.emplace_back(name, type);
        for (auto& [t, ty] : all) {
            PathComponentO* c = nullptr;
            PathComponentCreate(&c, t.c_str(), ty);
            ListAddLastItem(p, c);
            ObjRelease(&c);
        }
        r->path = p;
        return r;
    };
}

class SchedPolTreeRun : public schedtest::SchedJobTest {
protected:
    std::string traces() const { return hvtest::TraceTextIn(machine_->home.path(), "hvsched"); }

    /* start - the script client playing the labelled steps as the administrator; its pid */
    int start(std::vector<std::pair<std::string, hvtest::GuiScriptStep>> steps) {
        hvtest::GuiScript s = hvtest::GuiScriptFor("Schedule Manager", gNotes, machine_->home.path(), "admin",
                                                   hvtest::kAdminPassword);
        for (auto& [label, step] : steps) {
            // The label is captured by value since the loop variable is gone when the reply
            // arrives. Each reply becomes one line, such as "top: Policies 6/11 ...", which said()
            // later looks up.
            step.seen = [label](int32_t, void* body, int64_t) { note(label + ": " + describe(body)); };
            s.steps.push_back(step);
        }
        return hvtest::StartChild([s] { return hvtest::RunGuiScript(s); });
    }
    int gui(std::vector<std::pair<std::string, hvtest::GuiScriptStep>> steps) {
        // Unlike start, this waits for the script client to finish, for up to 120 seconds, and
        // returns its exit result.
        return hvtest::WaitExit(start(std::move(steps)), std::chrono::seconds(120));
    }
    std::string said(const std::string& label) const { return hvtest::NotedOnce(gNotes, label); }
};

TEST_F(SchedPolTreeRun, ARunningMadeJobIsCountedUpTheTreeUntilItEnds) {
    ASSERT_TRUE(hvtest::seed(machine_->home.path()));
    ASSERT_EQ(offline(machine_->home.path(), seedPolicyJob), 0);
    // The plug-in script lingers, which keeps the job active while the GUI opens the tree, until
    // the release file is written further down.
    hvtest::SetTestPluginKnobs(machine_->home.path(), "plugA", 1, "linger\nexit 0\n");
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    // The GUI must not start before the plug-in has noted its task, or the first replies could
    // lack the active-job display.
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return !hvtest::TestPluginNotes(machine_->home.path(), "task plugA").empty(); },
                        std::chrono::seconds(60)))
        << traces();
    const std::string host = SysLocalMachineName();
    const int32_t V36 = SCHED_POLTREE_VIEW_POLICIES, V37 = SCHED_POLTREE_VIEW_CLIENTS;
    using Step = hvtest::GuiScriptStep;
    Step check(SCHED_POLICY_CHECK_TREE_REQUEST_MSG, [](void* last) -> void* {
        auto* c = SCHED_MAKE(SchedPolicyCheckTreeO, SCHED_POLICY_CHECK_TREE);
        c->view = SCHED_POLTREE_VIEW_POLICIES;
        // The check sends back the tree of the "policies" reply, still with its stanzas. It is
        // shared with that reply, hence the extra reference.
        c->tree = treeOf(last);
        ObjIncRefCount(c->tree);
        return c;
    });
    // This step waits for the "ended" note, so the client keeps its old tree while the job
    // finishes.
    check.cue = "ended";
    // The client runs in the background because the test has to end the job in the middle of its
    // script. "top again" is there for the step after it: the reply for "P" holds no "Policies"
    // node, so the folder must be fetched anew to be found in the last reply.
    int first =
        start({{"top", Step(PLUGIN_DO_ACTION_MSG, open(V36, {}, "", 0))},
               {"client", Step(PLUGIN_DO_ACTION_MSG,
                               open(V37, {{host, SCHED_POLNODE_CLIENT}}, "Policies", SCHED_POLNODE_FOLDER))},
               {"P", Step(PLUGIN_DO_ACTION_MSG,
                          open(V37, {{host, SCHED_POLNODE_CLIENT}, {"Policies", SCHED_POLNODE_FOLDER}}, "P",
                               SCHED_POLNODE_POLICY))},
               {"top again", Step(PLUGIN_DO_ACTION_MSG, open(V36, {}, "", 0))},
               {"policies", Step(PLUGIN_DO_ACTION_MSG, open(V36, {}, "Policies", SCHED_POLNODE_FOLDER))},
               {"check", check}});
    ASSERT_TRUE(hvtest::WaitFor([&] { return !hvtest::LinesStartingWith(gNotes, "policies: ").empty(); },
                                std::chrono::seconds(90)))
        << hvtest::ReadFile(gNotes) << traces();
    // The common start of a stanza with count 1; each expectation adds the quoted label and the
    // closing bracket.
    const std::string format = " [format 1 12582912 ";
    EXPECT_EQ(said("top"), "Policies 6/11" + format + "'Policies (1 active job)'] | Regular Jobs 6/11");
    EXPECT_EQ(said("client"), "Policies 6/11" + format + "'Policies (1 active job)'] | P 6/11" + format +
                                  "'P (1 active job)']");
    EXPECT_EQ(said("P"), "P 6/11" + format + "'P (1 active job)'] | J1 6/11" + format + "'J1 (Job active)']");
    EXPECT_EQ(said("policies"), "Policies 6/11" + format + "'Policies (1 active job)'] | P 6/11" + format +
                                    "'P (1 active job)']");

    // J1 ends; once a fresh open shows it, the check of the tree the GUI still holds takes the
    // display away from the policy and the folder.
    hvtest::WriteFile(machine_->home.file("testplugin.release"), "");
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            // Each attempt logs on a new client and adds another "again" line, so the condition
            // looks at the last line only.
            gui({{"again", Step(PLUGIN_DO_ACTION_MSG, open(V36, {}, "Policies", SCHED_POLNODE_FOLDER))}});
            std::vector<std::string> seen = hvtest::LinesStartingWith(gNotes, "again: ");
            return !seen.empty() && seen.back().find("format") == std::string::npos;
        },
        std::chrono::seconds(90)))
        << hvtest::ReadFile(gNotes) << traces();
    // Noted only after a fresh open has shown no stanza; releasing the check earlier could compare
    // the old tree with a job that is still active.
    note("ended");
    ASSERT_EQ(hvtest::WaitExit(first, std::chrono::seconds(120)), 0) << hvtest::ReadFile(gNotes);
    EXPECT_EQ(said("check"), "changed: Policies 6/11 | P 6/11");
}

} // namespace
