// The tree check of the policy management tree: an open tree of view 1000036 (the "Policies"
// folder, 20 policies, each with its "Clients" node, 50 clients and below each client its 5
// policy job nodes: 5,000 made jobs, every tenth failed and every seventh with warnings) brought
// up to date node by node, on a schedule database read in the process, next to SQLite computing
// the worst status per policy and client and per policy from the same completion codes with one
// grouped query each (a file database, every result row stepped).
//
// The clients the user may access are set in the request context, so no auditor is asked.
//
// BM_ContextOfACheck is the part of a check that reads the request's snapshot of every policy
// and backup job (and releases it), which each check starts from.
//
// The argument multiplies the number of policies (20, 200, 2,000: 5,000, 50,000 and 500,000
// made jobs), so that the growth of both can be read off one run. The database of each size is
// seeded without flushing its journal, outside the timing.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "core/tree.h"
#include "hvtest.h"
#include "jobs/jobrecord.h"
#include "plugin/plgpath.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedjobs.h"
#include "scheduler/schedlists.h"
#include "scheduler/schedpolicy.h"
#include "scheduler/schedpoltree.h"

extern "C" void BlckSetJournalMode(int32_t mode);

namespace {

constexpr int kPoliciesPerScale = 20;
constexpr int kQuasi = 5;
constexpr int kClients = 50;

template <typename T> T* make(uint32_t magic, const char* format) {
    T* object = nullptr;
    ObjCreateInternal(reinterpret_cast<void**>(&object), int32_t(sizeof(T)), magic, format, nullptr,
                      MemGetDefaultPoolId());
    return object;
}

char* dup(const std::string& text) {
    return StrDuplicateIntoPool(text.c_str(), MemGetDefaultPoolId());
}

std::string clientName(int c) {
    return "host" + std::to_string(c);
}

/* code - the completion code of the made job: every tenth failed, every seventh warned */
int32_t code(int p, int q, int c) {
    int k = (p * kQuasi + q) * kClients + c;
    return k % 10 == 0 ? 0 : k % 7 == 0 ? 2 : 1;
}

int32_t addMadeJob(const std::string& policy, const std::string& job, const std::string& client,
                   int32_t result) {
    auto* record = make<JobRecordO>(JOB_RECORD_MAGIC, JOB_RECORD_FORMAT);
    record->type = JOB_TYPE_BACKUP;
    record->title = dup(job);
    record->description = make<JobDescriptionO>(JOB_DESCRIPTION_MAGIC, JOB_DESCRIPTION_FORMAT);
    record->description->flag = 1;
    record->description->client = dup(client);
    record->description->phases = ListNewFromPool(PHASE_DESCRIPTION_MAGIC, MemGetDefaultPoolId());
    record->extensions = ListNewFromPool(0, MemGetDefaultPoolId());
    auto* mark = make<PolicyNameExtensionO>(POLICY_NAME_EXTENSION_MAGIC, POLICY_NAME_EXTENSION_FORMAT);
    mark->text1 = dup(policy);
    mark->text2 = dup(job);
    mark->client = dup(client);
    ListAddLastItem(record->extensions, mark);
    ObjRelease(&mark);
    auto* states = make<CompletionStatesExtensionO>(COMPLETION_STATES_EXTENSION_MAGIC,
                                                    COMPLETION_STATES_EXTENSION_FORMAT);
    states->results = ListNewFromPool(0, MemGetDefaultPoolId());
    states->acknowledged = ListNewFromPool(0, MemGetDefaultPoolId());
    auto* e = make<JobPhaseCompletionStatusO>(JOB_PHASE_COMPLETION_STATUS_MAGIC,
                                              JOB_PHASE_COMPLETION_STATUS_FORMAT);
    e->phase = 1;
    e->status = result;
    ListAddLastItem(states->results, e);
    ObjRelease(&e);
    ListAddLastItem(record->extensions, states);
    ObjRelease(&states);
    int32_t id = 0;
    SchedDbAddJob(&id, record);
    ObjRelease(&record);
    return id;
}

/* openAll - the node's children from a fresh open grafted below it, and so on down to the
 * policy job nodes */
void openAll(TreeNodeO* node, ListO* path, SchedPolicyMsgContextO* context) {
    auto* data = static_cast<GuiTreeDataO*>(node->object);
    if (data->view.value == SCHED_POLNODE_POLICY_JOB || data->view.value == SCHED_POLNODE_DEFINITION)
        return;
    PathComponentO* self = nullptr;
    PathComponentCreate(&self, data->view.text, data->view.value);
    ListAddLastItem(path, self);
    ObjRelease(&self);
    ListNodeO* mine = path->last;
    TreeO* fresh = TreeNewFromPool(MemGetDefaultPoolId());
    SchedPolicyBrowse(fresh, data, path, SCHED_POLTREE_VIEW_POLICIES, context);
    node->open = 1;
    for (TreeNodeO* c = fresh->first != nullptr ? fresh->first->firstChild : nullptr; c != nullptr;
         c = c->next)
        openAll(TreeAddItem(c->object, node, TREE_LAST_CHILD), path, context);
    ObjRelease(&fresh);
    ListRemoveItem(mine);
}

void walk(SchedPolicyCheckWalkT* w, TreeNodeO* node) {
    for (; node != nullptr; node = node->next) {
        SchedPolicyCheckTreeNode(w, node);
        walk(w, node->firstChild);
    }
}

int count(TreeNodeO* node) {
    int n = 0;
    for (; node != nullptr; node = node->next)
        n += 1 + count(node->firstChild);
    return n;
}

class Setting {
public:
    /* Every scale in the same home, whose database is made anew (the context keeps its home). */
    explicit Setting(int scale) : scale_(scale), home_(home()) {
        static const bool started = [] {
            setenv("HVHOME", home().path().c_str(), 1);
            ContextInitialize();
            TraceSetLevelInternal(TRACE_ALWAYS);
            SchedJobListInitialize();
            return true;
        }();
        (void)started;
        std::string wipe = "rm -rf '" + home_.file("db") + "' '" + home_.file("codes.sqlite") + "'";
        if (system(wipe.c_str()) != 0)
            return;
        mkdir(home_.file("db").c_str(), 0700);
        SchedDbInitialize();
        BlckSetJournalMode(0);
        std::string file = home_.file("codes.sqlite");
        sqlite3_open(file.c_str(), &db_);
        sqlite3_exec(db_, "CREATE TABLE made(policy TEXT, job TEXT, client TEXT, code INTEGER); BEGIN",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db_, "INSERT INTO made VALUES(?,?,?,?)", -1, &insert, nullptr);
        for (int p = 0; p < kPoliciesPerScale * scale; ++p) {
            std::string name = "Policy " + std::to_string(p);
            auto* policy = make<SchedPolicyO>(SCHED_POLICY_MAGIC, SCHED_POLICY_FORMAT);
            policy->name = dup(name);
            policy->clients = ListNewFromPool(SCHED_POLICY_CLIENT_MAGIC, MemGetDefaultPoolId());
            policy->jobs = ListNewFromPool(SCHED_QUASI_JOB_MAGIC, MemGetDefaultPoolId());
            for (int c = 0; c < kClients; ++c) {
                auto* entry = make<SchedPolicyClientO>(SCHED_POLICY_CLIENT_MAGIC, SCHED_POLICY_CLIENT_FORMAT);
                entry->name = dup(clientName(c));
                entry->status = SCHED_POLICY_OK;
                ListAddLastItem(policy->clients, entry);
                ObjRelease(&entry);
            }
            for (int q = 0; q < kQuasi; ++q) {
                std::string job = "Job " + std::to_string(q);
                auto* quasi = make<SchedQuasiJobO>(SCHED_QUASI_JOB_MAGIC, SCHED_QUASI_JOB_FORMAT);
                quasi->name = dup(job);
                quasi->policy = dup(name);
                quasi->made = ListNewFromPool(SCHED_POLICY_JOB_MAGIC, MemGetDefaultPoolId());
                for (int c = 0; c < kClients; ++c) {
                    auto* made = make<SchedPolicyJobO>(SCHED_POLICY_JOB_MAGIC, SCHED_POLICY_JOB_FORMAT);
                    made->jobId = addMadeJob(name, job, clientName(c), code(p, q, c));
                    made->policy = dup(name);
                    made->job = dup(job);
                    made->client = dup(clientName(c));
                    ListAddLastItem(quasi->made, made);
                    ObjRelease(&made);
                    sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
                    sqlite3_bind_text(insert, 2, job.c_str(), -1, SQLITE_TRANSIENT);
                    sqlite3_bind_text(insert, 3, clientName(c).c_str(), -1, SQLITE_TRANSIENT);
                    sqlite3_bind_int(insert, 4, code(p, q, c));
                    sqlite3_step(insert);
                    sqlite3_reset(insert);
                }
                ListAddLastItem(policy->jobs, quasi);
                ObjRelease(&quasi);
            }
            SchedDbAddPolicy(policy);
            ObjRelease(&policy);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        BlckSetJournalMode(2);

        context_ = context();
        tree_ = TreeNewFromPool(MemGetDefaultPoolId());
        auto* folder = make<GuiTreeDataO>(GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT);
        folder->view.value = SCHED_POLNODE_FOLDER;
        folder->view.text = dup("Policies");
        ListO* path = ListNewFromPool(PATH_COMPONENT_MAGIC, MemGetDefaultPoolId());
        openAll(TreeAddRootItem(folder, tree_), path, context_);
        ObjRelease(&path);
        ObjRelease(&folder);
        /* The hand-made "Policies" node takes its status at the first check, as the GUI's does;
         * that check is made here, so that a timed one finds nothing changed. */
        SchedPolicyMsgContextO* first = context();
        SchedPolicyCheckWalkT settle{0, first, SCHED_POLTREE_VIEW_POLICIES};
        walk(&settle, tree_->first);
        ObjRelease(&first);
    }
    ~Setting() {
        ObjRelease(&tree_);
        ObjRelease(&context_);
        sqlite3_close(db_);
        SchedDbClose();
    }
    /* context - a request's context whose accessible clients are the policies' clients */
    static SchedPolicyMsgContextO* context() {
        SchedPolicyMsgContextO* c = nullptr;
        SchedPolicyMsgGetContext(&c, nullptr);
        c->clients = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
        for (int k = 0; k < kClients; ++k) {
            ObjStringO* s = ObjStringNew(clientName(k).c_str());
            ListAddLastItem(c->clients, s);
            ObjRelease(&s);
        }
        return c;
    }
    TreeO* tree() const { return tree_; }
    sqlite3* db() const { return db_; }
    int scale() const { return scale_; }

private:
    static hvtest::TempHome& home() {
        static hvtest::TempHome* h = new hvtest::TempHome();
        return *h;
    }
    int scale_;
    hvtest::TempHome& home_;
    sqlite3* db_ = nullptr;
    SchedPolicyMsgContextO* context_ = nullptr;
    TreeO* tree_ = nullptr;
};

/* setting - the seeded database and open tree of the scale, the one of another scale dropped */
Setting& setting(int scale) {
    static std::unique_ptr<Setting> s;
    if (s == nullptr || s->scale() != scale) {
        s.reset();
        s = std::make_unique<Setting>(scale);
    }
    return *s;
}

void BM_TreeCheckOfAnOpenTree(benchmark::State& state) {
    Setting& s = setting(int(state.range(0)));
    int changed = 0;
    for (auto _ : state) {
        SchedPolicyMsgContextO* context = Setting::context();
        SchedPolicyCheckWalkT w{0, context, SCHED_POLTREE_VIEW_POLICIES};
        walk(&w, s.tree()->first);
        changed += w.changed;
        ObjRelease(&context);
    }
    state.counters["nodes"] = count(s.tree()->first);
    state.counters["changed"] = changed;
}

/* The request's context alone, made and released: the snapshot of every policy and backup job
 * each check reads before its walk. */
void BM_ContextOfACheck(benchmark::State& state) {
    Setting& s = setting(int(state.range(0)));
    int64_t jobs = 0;
    for (auto _ : state) {
        SchedPolicyMsgContextO* context = Setting::context();
        jobs = context->jobs != nullptr ? context->jobs->count : 0;
        ObjRelease(&context);
    }
    state.counters["jobs"] = double(jobs);
    benchmark::DoNotOptimize(s.tree());
}

void BM_SqliteWorstStatusPerNode(benchmark::State& state) {
    Setting& s = setting(int(state.range(0)));
    const char* queries[] = {
        "SELECT policy, client, MAX(CASE code WHEN 1 THEN 0 WHEN 2 THEN 1 ELSE 2 END) FROM made GROUP BY "
        "policy, client",
        "SELECT policy, MAX(CASE code WHEN 1 THEN 0 WHEN 2 THEN 1 ELSE 2 END) FROM made GROUP BY policy"};
    int64_t rows = 0;
    for (auto _ : state) {
        for (const char* q : queries) {
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(s.db(), q, -1, &st, nullptr);
            while (sqlite3_step(st) == SQLITE_ROW) {
                benchmark::DoNotOptimize(sqlite3_column_int(st, sqlite3_column_count(st) - 1));
                rows++;
            }
            sqlite3_finalize(st);
        }
    }
    state.counters["rows"] = double(rows) / double(state.iterations());
}
/* Each scale's two benchmarks one after the other, so that each database is seeded once. */
const bool registered = [] {
    for (int scale : {1, 10, 100}) {
        benchmark::RegisterBenchmark("BM_TreeCheckOfAnOpenTree", BM_TreeCheckOfAnOpenTree)
            ->Unit(benchmark::kMillisecond)
            ->Arg(scale);
        benchmark::RegisterBenchmark("BM_ContextOfACheck", BM_ContextOfACheck)
            ->Unit(benchmark::kMillisecond)
            ->Arg(scale);
        benchmark::RegisterBenchmark("BM_SqliteWorstStatusPerNode", BM_SqliteWorstStatusPerNode)
            ->Unit(benchmark::kMillisecond)
            ->Arg(scale);
    }
    return true;
}();

} // namespace
