// Making the policy context of one request, on the schedule database of a machine whose real
// auditor filters the clients: 200 policies of 10 clients and 3 policy jobs (each with its
// made-job list) and 2,000 backup jobs read from the database, their clients collected and
// filtered by one auditor round trip (SchedPolicyMsgGetContext and SchedPolicyGetAllClients),
// next to SQLite stepping the same rows (the same serialised objects as blobs, a file
// database, every row read) plus the same one round trip to the auditor.
//
// HV_SCHEDPOLICY_BENCH_JOBS sets another number of backup jobs (for a quick run).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "auditor/audconnect.h"
#include "auditor/audlogon.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/trace.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "jobs/jobrecord.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedgui.h"
#include "scheduler/schedlists.h"
#include "scheduler/schedpolicy.h"

namespace {

// Together these make 200 * 10 = 2000 client entries and 200 * 3 * 10 = 6000 made-job entries, all
// stored inside the 200 policy objects.
constexpr int kPolicies = 200;
constexpr int kClientsPerPolicy = 10;
constexpr int kQuasiPerPolicy = 3;

// Text that atoi reads as 0 or less falls back to 2000. Below 500 jobs, the job rows no longer
// cover all the host names that client() can give.
int backupJobs() {
    const char* n = getenv("HV_SCHEDPOLICY_BENCH_JOBS");
    return n != nullptr && atoi(n) > 0 ? atoi(n) : 2000;
}

template <typename T> T* make(uint32_t magic, const char* format) {
    T* object = nullptr;
    ObjCreateInternal(reinterpret_cast<void**>(&object), int32_t(sizeof(T)), magic, format, nullptr,
                      MemGetDefaultPoolId());
    return object;
}

char* dup(const std::string& text) {
    return StrDuplicateIntoPool(text.c_str(), MemGetDefaultPoolId());
}

// Names wrap after 500, so host0 stands for k = 0, 500, 1000 and 1500. With the default sizes, the
// 2000 backup jobs and the 2000 policy entries each use every name four times, which gives the
// collecting of clients duplicates to drop.
std::string client(int k) {
    return "host" + std::to_string(k % 500);
}

// The name is set before the loops because they copy it through std::string, which must not be
// built from a null pointer. The caller releases the policy returned.
SchedPolicyO* policy(int p) {
    auto* policy = make<SchedPolicyO>(SCHED_POLICY_MAGIC, SCHED_POLICY_FORMAT);
    policy->name = dup("Policy " + std::to_string(p));
    policy->clients = ListNewFromPool(SCHED_POLICY_CLIENT_MAGIC, MemGetDefaultPoolId());
    policy->jobs = ListNewFromPool(SCHED_QUASI_JOB_MAGIC, MemGetDefaultPoolId());
    for (int c = 0; c < kClientsPerPolicy; ++c) {
        auto* entry = make<SchedPolicyClientO>(SCHED_POLICY_CLIENT_MAGIC, SCHED_POLICY_CLIENT_FORMAT);
        // Neighbouring policies get neighbouring blocks of ten: policy 3 has host30 to host39, and
        // policy 50 starts again at host0.
        entry->name = dup(client(p * kClientsPerPolicy + c));
        entry->status = SCHED_POLICY_OK;
        ListAddLastItem(policy->clients, entry);
        ObjRelease(&entry);
    }
    for (int q = 0; q < kQuasiPerPolicy; ++q) {
        auto* quasi = make<SchedQuasiJobO>(SCHED_QUASI_JOB_MAGIC, SCHED_QUASI_JOB_FORMAT);
        quasi->name = dup("Job " + std::to_string(q));
        quasi->policy = dup(policy->name);
        quasi->selectionSet = dup("Files");
        quasi->optionsSet = dup("Options");
        quasi->targetSet = dup("Target");
        quasi->scheduleSet = dup("Nightly");
        quasi->made = ListNewFromPool(SCHED_POLICY_JOB_MAGIC, MemGetDefaultPoolId());
        for (int c = 0; c < kClientsPerPolicy; ++c) {
            auto* made = make<SchedPolicyJobO>(SCHED_POLICY_JOB_MAGIC, SCHED_POLICY_JOB_FORMAT);
            // Made-up ids, not ones handed out by SchedDbAddJob. Policy 3, job 2, client 7 gives
            // 100327. They stay distinct only while there are at most ten clients and ten jobs per
            // policy, as each has one decimal digit.
            made->jobId = 100000 + p * 100 + q * 10 + c;
            made->policy = dup(policy->name);
            made->job = dup(quasi->name);
            made->client = dup(client(p * kClientsPerPolicy + c));
            ListAddLastItem(quasi->made, made);
            ObjRelease(&made);
        }
        ListAddLastItem(policy->jobs, quasi);
        ObjRelease(&quasi);
    }
    return policy;
}

// The phase names its selection and schedule sets instead of carrying a schedule stanza of its
// own. Client and title both follow from k: job 501 is "Backup 501" on host1.
JobRecordO* backupJob(int k) {
    auto* phase = make<PhaseDescriptionO>(PHASE_DESCRIPTION_MAGIC, PHASE_DESCRIPTION_FORMAT);
    phase->kind = 1;
    phase->plugins = ListNewFromPool(PLUGIN_DESCRIPTION_MAGIC, MemGetDefaultPoolId());
    phase->selectionSet = dup("Files");
    phase->scheduleSet = dup("Nightly");
    auto* job = make<JobRecordO>(JOB_RECORD_MAGIC, JOB_RECORD_FORMAT);
    job->type = JOB_TYPE_BACKUP;
    job->title = dup("Backup " + std::to_string(k));
    job->description = make<JobDescriptionO>(JOB_DESCRIPTION_MAGIC, JOB_DESCRIPTION_FORMAT);
    job->description->flag = 1;
    job->description->title = dup(job->title);
    job->description->client = dup(client(k));
    job->description->phases = ListNewFromPool(PHASE_DESCRIPTION_MAGIC, MemGetDefaultPoolId());
    ListAddLastItem(job->description->phases, phase);
    ObjRelease(&phase);
    return job;
}

/* blob - the object's serialised bytes */
std::string blob(void* object) {
    // The string is first sized by what the object says it needs. The size variable then goes in
    // as the room available and comes back as the length used, to which the string is cut.
    std::string bytes(size_t(ObjSerializedSize(object)), '\0');
    int32_t size = int32_t(bytes.size());
    ObjSerializeToMemory(object, bytes.data(), &size);
    bytes.resize(size_t(size));
    return bytes;
}

class Setting {
public:
    // Seeds two stores from the same objects: the schedule database, and an SQLite file with one
    // row per policy and job. Any failure on the scheduler's side aborts, so the two benchmarks do
    // not run on different data.
    Setting() : machine_(options()) {
        mkdir(machine_.home.file("db").c_str(), 0700);
        if (!machine_.Start() ||
            !ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Policy bench", PROC_TAG_END) ||
            !AudConnect(SysLocalMachineName()))
            abort();
        TraceSetLevelInternal(TRACE_NORMAL);
        SchedJobListInitialize();
        if (SchedDbInitialize() != 1 || AudValidateLogon("ADMIN", nullptr, &admin_) != 1)
            abort();
        sqlite_ = machine_.home.file("rows.sqlite");
        sqlite3* db = nullptr;
        sqlite3_open(sqlite_.c_str(), &db);
        // The transaction opened here lasts until the COMMIT after both loops, so SQLite does not
        // commit each inserted row separately.
        sqlite3_exec(db,
                     "CREATE TABLE policies(id INTEGER PRIMARY KEY, name TEXT, object BLOB);"
                     "CREATE TABLE jobs(id INTEGER PRIMARY KEY, type INTEGER, client TEXT, object BLOB);"
                     "BEGIN",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* addPolicy = nullptr;
        sqlite3_stmt* addJob = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO policies(name, object) VALUES(?,?)", -1, &addPolicy, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO jobs(type, client, object) VALUES(?,?,?)", -1, &addJob, nullptr);
        for (int p = 0; p < kPolicies; ++p) {
            SchedPolicyO* made = policy(p);
            if (SchedDbAddPolicy(made) != 1)
                abort();
            std::string bytes = blob(made);
            // SQLITE_TRANSIENT makes SQLite take its own copy, so the binding does not depend on
            // the lifetime of the policy or of the local byte string.
            sqlite3_bind_text(addPolicy, 1, made->name, -1, SQLITE_TRANSIENT);
            sqlite3_bind_blob(addPolicy, 2, bytes.data(), int(bytes.size()), SQLITE_TRANSIENT);
            sqlite3_step(addPolicy);
            // A stepped statement must be reset before new values can be bound to it for the next
            // row.
            sqlite3_reset(addPolicy);
            ObjRelease(&made);
        }
        for (int k = 0; k < backupJobs(); ++k) {
            JobRecordO* job = backupJob(k);
            int32_t id = 0;
            if (SchedDbAddJob(&id, job) != 1)
                abort();
            std::string bytes = blob(job);
            // Type and client are stored as columns beside the blob, so the query can filter and
            // read them without decoding the object.
            sqlite3_bind_int(addJob, 1, job->type);
            sqlite3_bind_text(addJob, 2, job->description->client, -1, SQLITE_TRANSIENT);
            sqlite3_bind_blob(addJob, 3, bytes.data(), int(bytes.size()), SQLITE_TRANSIENT);
            sqlite3_step(addJob);
            sqlite3_reset(addJob);
            ObjRelease(&job);
        }
        // Both statements are finalized before sqlite3_close, which refuses to close a connection
        // that still has open statements.
        sqlite3_finalize(addPolicy);
        sqlite3_finalize(addJob);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    // The logon object is given back while the auditor is still up; the machine it runs on is shut
    // down last.
    ~Setting() {
        ObjRelease(&admin_);
        SchedDbClose();
        SchedJobListRelease();
        MsgQuickExit(1);
        machine_.Shutdown();
    }

    void* admin() const { return admin_; }
    const std::string& sqlite() const { return sqlite_; }

private:
    static hvtest::MachineOptions options() {
        hvtest::MachineOptions o;
        o.programs = hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp"));
        o.procmgr = hvtest::StartOfDayStanza("Auditor", 1, true);
        return o;
    }

    hvtest::Machine machine_;
    // Only the path is kept. The seeding connection is closed by then, and the SQLite benchmark
    // opens its own.
    std::string sqlite_;
    void* admin_ = nullptr;
};

Setting& setting() {
    static std::unique_ptr<Setting> s(new Setting);
    return *s;
}

// The context has to come first, as the clients are collected from it, and it is made anew in each
// iteration, so every request pays for its own reading of the database.
void BM_PolicyContextWithItsClients(benchmark::State& state) {
    Setting& s = setting();
    int64_t clients = 0;
    for (auto _ : state) {
        SchedPolicyMsgContextO* context = nullptr;
        ListO* accessible = nullptr;
        SchedPolicyMsgGetContext(&context, s.admin());
        SchedPolicyGetAllClients(&accessible, context);
        // -1 marks a missing list, apart from 0 for an empty one. The SQLite benchmark reports the
        // same counter, so the two results can be compared.
        clients = accessible != nullptr ? accessible->count : -1;
        ObjRelease(&accessible);
        ObjRelease(&context);
    }
    state.counters["clients"] = double(clients);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PolicyContextWithItsClients)->Unit(benchmark::kMillisecond);

void BM_SqliteSameRowsAndOneAuditorRoundTrip(benchmark::State& state) {
    Setting& s = setting();
    sqlite3* db = nullptr;
    // Opened once, read-only and ahead of the loop, so the cost of opening the file is not in the
    // timing.
    sqlite3_open_v2(s.sqlite().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    int64_t clients = 0;
    for (auto _ : state) {
        ListO* names = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
        std::vector<std::string> seen;
        // Keeps the first occurrence of each name, so 2000 default rows send 500 names to the
        // auditor. The linear search is bounded by those 500. A null column becomes an empty
        // string, since std::string cannot take a null pointer.
        auto note = [&](const unsigned char* text) {
            std::string name = text != nullptr ? reinterpret_cast<const char*>(text) : "";
            // This s is a name already seen and hides the Setting of the same name outside the
            // lambda.
            for (const std::string& s : seen)
                if (s == name)
                    return;
            seen.push_back(name);
            ObjStringO* o = ObjStringNew(name.c_str());
            ListAddLastItem(names, o);
            ObjRelease(&o);
        };
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(db, "SELECT name, object FROM policies ORDER BY name", -1, &select, nullptr);
        // The blob is fetched but not decoded. The pointer is valid only until the next step and
        // is not kept.
        while (sqlite3_step(select) == SQLITE_ROW)
            benchmark::DoNotOptimize(sqlite3_column_blob(select, 1));
        sqlite3_finalize(select);
        // The 1 must equal JOB_TYPE_BACKUP, which the seeding stored in this column. Names are
        // taken from the job rows alone: with the default sizes they already hold all 500 hosts,
        // so the policies' clients would add none.
        sqlite3_prepare_v2(db, "SELECT client, object FROM jobs WHERE type = 1 ORDER BY id", -1, &select,
                           nullptr);
        while (sqlite3_step(select) == SQLITE_ROW) {
            note(sqlite3_column_text(select, 0));
            benchmark::DoNotOptimize(sqlite3_column_blob(select, 1));
        }
        sqlite3_finalize(select);
        ListO* accessible = nullptr;
        // All the names go in one call, after both queries are done, to match the single round
        // trip of the benchmark above.
        SchedGetFilteredClientList(&accessible, names, s.admin());
        clients = accessible != nullptr ? accessible->count : -1;
        ObjRelease(&accessible);
        ObjRelease(&names);
    }
    sqlite3_close(db);
    state.counters["clients"] = double(clients);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SqliteSameRowsAndOneAuditorRoundTrip)->Unit(benchmark::kMillisecond);

} // namespace
