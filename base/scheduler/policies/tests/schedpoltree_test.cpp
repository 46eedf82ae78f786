// The tree check of the policy management tree in-process on a fresh schedule database, on a
// tree opened down to its policy job nodes as the GUI opens it: policies stored after the tree
// was drawn are added below "Policies" in the order and with the statuses an open of the folder
// gives them, and nothing else is touched; a result stored between two checks is what the next
// check shows, also when its request's context takes the place of the one released before.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/tree.h"
#include "coretest.h"
#include "hvtest.h"
#include "jobs/jobrecord.h"
#include "plugin/plgpath.h"
#include "scheduler/schedcomplete.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedgui.h"
#include "scheduler/schedjobs.h"
#include "scheduler/schedlists.h"
#include "scheduler/schedpolicy.h"
#include "scheduler/schedpoltree.h"
#include "schedtest.h"

namespace {

const std::vector<const char*> kClients = {"alpha", "beta"};
const std::vector<const char*> kJobs = {"Files", "Mail"};

class SchedPolTreeCheck : public hvtest::CoreTest {
protected:
    SchedPolTreeCheck() { checkBlocks_ = false; } // templates and the kind registry stay for the process

    void SetUp() override {
        CoreTest::SetUp();
        mkdir(home_.file("db").c_str(), 0700);
        SchedJobListInitialize();
        ASSERT_EQ(SchedDbInitialize(), 1);
    }
    void TearDown() override {
        ObjRelease(&tree_);
        SchedDbClose();
        SchedJobListRelease();
        CoreTest::TearDown();
    }

    /* madeJob - a stored backup job of the policy for the client, its phase 1 ended with code */
    static int32_t madeJob(const char* policy, const char* job, const char* client, int32_t code) {
        JobRecordO* record = schedtest::Job(JOB_TYPE_BACKUP, job);
        record->description->client = schedtest::dup(client);
        record->extensions = ListNewFromPool(0, MemGetDefaultPoolId());
        auto* mark = SCHED_MAKE(PolicyNameExtensionO, POLICY_NAME_EXTENSION);
        mark->text1 = schedtest::dup(policy);
        mark->text2 = schedtest::dup(job);
        mark->client = schedtest::dup(client);
        ListAddLastItem(record->extensions, mark);
        ObjRelease(&mark);
        auto* states = SCHED_MAKE(CompletionStatesExtensionO, COMPLETION_STATES_EXTENSION);
        states->results = ListNewFromPool(0, MemGetDefaultPoolId());
        states->acknowledged = ListNewFromPool(0, MemGetDefaultPoolId());
        auto* result = SCHED_MAKE(JobPhaseCompletionStatusO, JOB_PHASE_COMPLETION_STATUS);
        result->phase = 1;
        result->status = code;
        ListAddLastItem(states->results, result);
        ObjRelease(&result);
        ListAddLastItem(record->extensions, states);
        ObjRelease(&states);
        int32_t id = 0;
        EXPECT_EQ(SchedDbAddJob(&id, record), 1);
        ObjRelease(&record);
        return id;
    }

    /* addPolicy - a stored policy of both clients and both jobs; the code of each made job by
     * job and client; the made jobs' ids */
    static std::vector<int32_t> addPolicy(const char* name, std::vector<std::vector<int32_t>> codes) {
        std::vector<int32_t> ids;
        auto* policy = SCHED_MAKE(SchedPolicyO, SCHED_POLICY);
        policy->name = schedtest::dup(name);
        policy->clients = ListNewFromPool(SCHED_POLICY_CLIENT_MAGIC, MemGetDefaultPoolId());
        policy->jobs = ListNewFromPool(SCHED_QUASI_JOB_MAGIC, MemGetDefaultPoolId());
        for (const char* c : kClients) {
            auto* entry = SCHED_MAKE(SchedPolicyClientO, SCHED_POLICY_CLIENT);
            entry->name = schedtest::dup(c);
            entry->status = SCHED_POLICY_OK;
            ListAddLastItem(policy->clients, entry);
            ObjRelease(&entry);
        }
        for (size_t q = 0; q < kJobs.size(); ++q) {
            auto* quasi = SCHED_MAKE(SchedQuasiJobO, SCHED_QUASI_JOB);
            quasi->name = schedtest::dup(kJobs[q]);
            quasi->policy = schedtest::dup(name);
            quasi->made = ListNewFromPool(SCHED_POLICY_JOB_MAGIC, MemGetDefaultPoolId());
            for (size_t c = 0; c < kClients.size(); ++c) {
                auto* made = SCHED_MAKE(SchedPolicyJobO, SCHED_POLICY_JOB);
                made->jobId = madeJob(name, kJobs[q], kClients[c], codes[q][c]);
                made->policy = schedtest::dup(name);
                made->job = schedtest::dup(kJobs[q]);
                made->client = schedtest::dup(kClients[c]);
                ids.push_back(made->jobId);
                ListAddLastItem(quasi->made, made);
                ObjRelease(&made);
            }
            ListAddLastItem(policy->jobs, quasi);
            ObjRelease(&quasi);
        }
        EXPECT_EQ(SchedDbAddPolicy(policy), 1);
        ObjRelease(&policy);
        return ids;
    }

    /* context - a request's context whose user may access both clients */
    static SchedPolicyMsgContextO* context() {
        SchedPolicyMsgContextO* c = nullptr;
        SchedPolicyMsgGetContext(&c, nullptr);
        c->clients = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
        for (const char* name : kClients) {
            ObjStringO* s = ObjStringNew(name);
            ListAddLastItem(c->clients, s);
            ObjRelease(&s);
        }
        return c;
    }

    /* openAll - the node's children from a fresh open grafted below it, down to the policy jobs */
    static void openAll(TreeNodeO* node, ListO* path, SchedPolicyMsgContextO* c) {
        auto* data = static_cast<GuiTreeDataO*>(node->object);
        if (data->view.value == SCHED_POLNODE_POLICY_JOB || data->view.value == SCHED_POLNODE_DEFINITION)
            return;
        PathComponentO* self = nullptr;
        PathComponentCreate(&self, data->view.text, data->view.value);
        ListAddLastItem(path, self);
        ObjRelease(&self);
        ListNodeO* mine = path->last;
        TreeO* fresh = TreeNewFromPool(MemGetDefaultPoolId());
        SchedPolicyBrowse(fresh, data, path, SCHED_POLTREE_VIEW_POLICIES, c);
        node->open = 1;
        for (TreeNodeO* k = fresh->first != nullptr ? fresh->first->firstChild : nullptr; k != nullptr;
             k = k->next)
            openAll(TreeAddItem(k->object, node, TREE_LAST_CHILD), path, c);
        ObjRelease(&fresh);
        ListRemoveItem(mine);
    }

    static void walk(SchedPolicyCheckWalkT* w, TreeNodeO* node) {
        for (; node != nullptr; node = node->next) {
            SchedPolicyCheckTreeNode(w, node);
            walk(w, node->firstChild);
        }
    }

    /* draw - the "Policies" folder opened all the way down, and checked once */
    void draw() {
        tree_ = TreeNewFromPool(MemGetDefaultPoolId());
        auto* folder = SCHED_MAKE(GuiTreeDataO, GUI_TREE_DATA);
        folder->view.value = SCHED_POLNODE_FOLDER;
        folder->view.text = schedtest::dup("Policies");
        ListO* path = ListNewFromPool(PATH_COMPONENT_MAGIC, MemGetDefaultPoolId());
        SchedPolicyMsgContextO* c = context();
        openAll(TreeAddRootItem(folder, tree_), path, c);
        ObjRelease(&c);
        ObjRelease(&path);
        ObjRelease(&folder);
        check();
    }

    /* check - one tree check of the drawn tree with a new request's context: changed or not */
    bool check() {
        SchedPolicyMsgContextO* c = context();
        SchedPolicyCheckWalkT w{0, c, SCHED_POLTREE_VIEW_POLICIES};
        walk(&w, tree_->first);
        ObjRelease(&c);
        return w.changed != 0;
    }

    /* rows - "text state/tick count" of every node below the node, in pre-order, indented */
    static std::string rows(TreeNodeO* node, int depth = 0) {
        std::string out;
        for (; node != nullptr; node = node->next) {
            auto* d = static_cast<GuiTreeDataO*>(node->object);
            int32_t count = 0;
            if (d->view.stanza != nullptr)
                StnzGetInteger(d->view.stanza, "Job Count", 0, &count);
            out += std::string(2 * depth, ' ') + d->view.text + " " + std::to_string(d->integer) + "/" +
                   std::to_string(d->selection) + " " + std::to_string(count) + "\n";
            out += rows(node->firstChild, depth + 1);
        }
        return out;
    }

    /* policyRows - the policies below "Policies" with their states and marks, in order */
    std::string policyRows() const {
        std::string out;
        for (TreeNodeO* n = tree_->first->firstChild; n != nullptr; n = n->next) {
            auto* d = static_cast<GuiTreeDataO*>(n->object);
            out += std::string(d->view.text) + " " + std::to_string(d->integer) + "/" +
                   std::to_string(d->selection) + (n->firstChild != nullptr ? " open" : "") + "\n";
        }
        return out;
    }

    hvtest::TempHome home_;
    TreeO* tree_ = nullptr;
};

TEST_F(SchedPolTreeCheck, PoliciesStoredSinceTheTreeWasDrawnAreAddedInTheOrderAndWithTheStatusOfAnOpen) {
    addPolicy("Alpha", {{1, 1}, {1, 1}});
    addPolicy("Beta", {{1, 0}, {1, 1}});
    draw();
    EXPECT_EQ(policyRows(), "Beta 8/12 open\nAlpha 6/11 open\n");
    const std::string drawn = rows(tree_->first);
    EXPECT_FALSE(check());
    EXPECT_EQ(rows(tree_->first), drawn);

    addPolicy("Gamma", {{1, 2}, {1, 1}});
    addPolicy("Delta", {{1, 1}, {3, 1}});
    EXPECT_TRUE(check());
    /* The drawn ones stay where they are; the new ones follow as an open of the folder sorts
     * them (errors, warnings, OK), unopened, with their statuses. */
    EXPECT_EQ(policyRows(), "Beta 8/12 open\nAlpha 6/11 open\nDelta 8/12\nGamma 7/13\n");
    EXPECT_FALSE(check());

    addPolicy("Epsilon", {{1, 1}, {1, 1}});
    ASSERT_EQ(SchedDbDeletePolicy("Alpha"), 1);
    EXPECT_TRUE(check());
    EXPECT_EQ(policyRows(), "Beta 8/12 open\nDelta 8/12\nGamma 7/13\nEpsilon 6/11\n");
}

TEST_F(SchedPolTreeCheck, AResultStoredBetweenTwoChecksIsWhatTheNextShowsUpTheTree) {
    std::vector<int32_t> alpha = addPolicy("Alpha", {{1, 1}, {1, 1}});
    addPolicy("Beta", {{1, 1}, {2, 1}});
    draw();
    EXPECT_EQ(policyRows(), "Beta 7/13 open\nAlpha 6/11 open\n");
    EXPECT_FALSE(check());

    /* Mail for beta of Alpha fails: its node, beta, Clients, Alpha and the folder show it. The
     * check's context is made after the previous one was released, maybe in its place. */
    SchedJobInstanceO* instance = nullptr;
    ASSERT_EQ(SchedJobInstanceCreate(&instance, alpha[3], 1, 1), 1);
    ASSERT_EQ(SchedJobSetCompletionStatus(instance, 0), 1);
    ObjRelease(&instance);
    EXPECT_TRUE(check());
    EXPECT_EQ(policyRows(), "Beta 7/13 open\nAlpha 8/12 open\n");
    const std::string shown = rows(tree_->first);
    EXPECT_NE(shown.find("Policies 8/12"), std::string::npos) << shown;
    EXPECT_NE(shown.find("      beta 8/12 0\n        Files 6/11 0\n        Mail 8/12 0\n"), std::string::npos)
        << shown;
    EXPECT_FALSE(check());
    EXPECT_EQ(rows(tree_->first), shown);
}

} // namespace
