// Index requests through the real hvjobmgr, with the real hvmedmgr's catalogue holding a stored
// index of 10^6 entries (100 directories of 10^4 files), stored once by a backup job whose
// plug-in stores it through the job manager: the filtered transfer of one directory's subtree
// (1510 -> 6210 -> 6211 -> filter -> file transfer -> 1511), timed inside the plug-in, next to
// the whole index sent the same way and cp of the same file.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../base/library/plugin/tests/backindxtest.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/procbase.h"
#include "core/unique.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "jobmgrprobe.h"
#include "logread.h"
#include "plugin/backindx.h"
#include "plugin/plgjobmedia.h"
#include "plugin/plgjobmgr.h"
#include "plugin/plgloop.h"
#include "plugin/plgpath.h"
#include "realmedmgr.h"
#include "testplugin.h"

namespace {

constexpr int kDirectories = 100;
constexpr int kFilesEach = 10000;
/* the stored backup's id, as the storing job's plug-in noted it in $HVHOME/idxplug.backup */
std::string gBackup;

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

/* bigIndex - the stored index: kDirectories directories of kFilesEach files */
bool bigIndex(const std::string& path) {
    BackupIndexO* index = nullptr;
    if (BackupIndexCreate(&index, path.c_str(), nullptr, nullptr) != 1)
        return false;
    bool ok = idxtest::AddRow(index, {0, ""});
    for (int d = 0; d < kDirectories && ok; ++d) {
        ok = idxtest::AddRow(index, {1, "d" + std::to_string(d), 1});
        for (int f = 0; f < kFilesEach && ok; ++f)
            ok = idxtest::AddRow(index, {2, "f" + std::to_string(f), 2, 1, 100});
    }
    ok = idxtest::AddRow(index, {0, ""}) && ok;
    return BackupIndexRelease(&index) == 1 && ok;
}

/* The bench plug-in: "store" stores the big index $HVHOME/stored.idx through the job manager
 * (its id to $HVHOME/idxplug.backup, "0 RESULT" to idxplug.out); "filter" asks for d42 and
 * everything below it, "whole" for the whole index; the time of the request alone goes to
 * $HVHOME/idxplug.out as "NS RESULT". */
int runIndexPlugin(const hvtest::Role& role) {
    std::string program = "idxplug";
    char* argv[] = {program.data(), const_cast<char*>(role.id.empty() ? "0" : role.id.c_str()), nullptr};
    if (!PlgInitialize(2, argv, 0))
        return 10;
    MsgMessageO* task = nullptr;
    PmgrTaskExtO* body = hvtest::WaitPluginTask(&task);
    if (body == nullptr || PlgJobMgrConnect(body->requester) != 1)
        return 11;
    ObjRelease(&task);
    const std::string mode = hvtest::ReadFile(role.home + "/idxplug.mode");
    if (mode.rfind("store", 0) == 0) {
        BackupIndexO* index = nullptr;
        int32_t ok = BackupIndexOpen(&index, (role.home + "/stored.idx").c_str(), nullptr);
        UniqueT id{};
        if (ok == 1)
            BackupIndexId(&id, index);
        ok = ok == 1 ? PlgJobMgrStoreIndex(index, "Bench", nullptr, 0) : 0;
        BackupIndexRelease(&index);
        hvtest::WriteFile(role.home + "/idxplug.backup", UniqueToString(&id));
        hvtest::AppendLine(role.home + "/idxplug.out", "0 " + std::to_string(ok));
        PlgJobMgrReturnExitStatus(0, "done");
        PlgJobMgrDisconnect();
        ProcCleanup(0);
        return 0;
    }
    bool whole = mode.rfind("whole", 0) == 0;
    ListO* path = ListNewFromPool(0, MemGetDefaultPoolId());
    PathComponentO* component = nullptr;
    PathComponentCreate(&component, "d42", 0);
    ListAddLastItem(path, component);
    ObjRelease(&component);
    UniqueT id{};
    UniqueFromString(&id, hvtest::ReadFile(role.home + "/idxplug.backup").c_str());
    std::string dest = role.home + "/received.idx";
    unlink(dest.c_str());
    void* reply = nullptr;
    int64_t start = nowNs();
    int32_t ok = BackupIndexXferRequest(&reply, &id, dest.c_str(), whole ? 1 : 0, whole ? nullptr : path,
                                        nullptr, 0, 1);
    int64_t ns = nowNs() - start;
    ObjRelease(&reply);
    ObjRelease(&path);
    hvtest::AppendLine(role.home + "/idxplug.out", std::to_string(ns) + " " + std::to_string(ok));
    PlgJobMgrReturnExitStatus(0, "done");
    PlgJobMgrDisconnect();
    ProcCleanup(0);
    return 0;
}

struct RoleHook {
    RoleHook() {
        hvtest::Role role = hvtest::PlayJobPeerRole();
        if (role.name == "idxplug")
            _exit(runIndexPlugin(role));
    }
};
RoleHook gRoleHook;

class Setting {
public:
    Setting() {
        realmedmgr::PrepareHome(machine_.home.path()); /* tmp: the job manager's filtered copies */
        index_ = machine_.home.file("stored.idx");
        if (!bigIndex(index_) || !machine_.Start() ||
            !ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Index request bench", PROC_TAG_END))
            abort();
        /* the backup the requests name: stored by a backup job, as any backup is */
        hvtest::WriteFile(machine_.home.file("idxplug.mode"), "store");
        std::vector<hvtest::ProbeJob> store = {{++job_, "1 1 Bench idxplug*", ""}};
        if (hvtest::ServeProbeJobs(store, machine_.home.path()) != 0 ||
            hvtest::ReadFile(machine_.home.file("idxplug.out")) != "0 1\n")
            abort();
        gBackup = hvtest::ReadFile(machine_.home.file("idxplug.backup"));
    }
    /* This process joined the machine: the shutdown's SIGTERM to its processes must not end
     * it before its home is removed. */
    ~Setting() {
        signal(SIGTERM, SIG_IGN);
        machine_.Shutdown();
    }

    /* job - one restore job whose plug-in asks in the mode; its time in ns, or -1 */
    int64_t job(const std::string& mode) {
        hvtest::WriteFile(machine_.home.file("idxplug.mode"), mode);
        unlink(machine_.home.file("idxplug.out").c_str());
        hvtest::ProbeJob j{++job_, "2 2 Bench idxplug*", ""};
        j.shape = [](JobRecordO* r) { hvtest::AddProbeBackupNode(r, gBackup.c_str(), nullptr); };
        std::vector<hvtest::ProbeJob> jobs = {j};
        if (hvtest::ServeProbeJobs(jobs, machine_.home.path()) != 0)
            return -1;
        std::istringstream in(hvtest::ReadFile(machine_.home.file("idxplug.out")));
        int64_t ns = -1;
        int ok = 0;
        in >> ns >> ok;
        return ok == 1 ? ns : -1;
    }
    const std::string& index() const { return index_; }
    std::string home() const { return machine_.home.path(); }

private:
    hvtest::Machine machine_{[] {
        hvtest::MachineOptions options;
        options.configureExtra = "[Details]\nServer=TRUE\n";
        options.programs = hvtest::ProgramStanza("Logging Daemon", hvtest::BuiltProgram("hvlogdaemon")) +
                           hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) +
                           hvtest::ProgramStanza("Job Manager", hvtest::BuiltProgram("hvjobmgr")) +
                           realmedmgr::Programs() + hvtest::ProgramStanza("idxplug", "bin/idxplug.sh");
        options.procmgr = hvtest::LogDaemonStartOfDay(1) + realmedmgr::StartOfDay(3);
        options.roles = {"idxplug"};
        options.traceFiles = false; /* a trace line per index record would be what is measured */
        return options;
    }()};
    std::string index_;
    int32_t job_ = 6000;
};

Setting& setting() {
    static std::unique_ptr<Setting> s(new Setting);
    return *s;
}

void runJobs(benchmark::State& state, const std::string& mode) {
    Setting& s = setting();
    for (auto _ : state) {
        int64_t ns = s.job(mode);
        if (ns <= 0) {
            state.SkipWithError("the index request failed");
            break;
        }
        state.SetIterationTime(double(ns) / 1e9);
    }
}

void BM_FilteredSubtreeOf1MEntries(benchmark::State& state) {
    runJobs(state, "filter");
    state.counters["entries sent"] = kFilesEach + 1;
}
BENCHMARK(BM_FilteredSubtreeOf1MEntries)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_WholeIndexOf1MEntries(benchmark::State& state) {
    runJobs(state, "whole");
    struct stat st {};
    stat(setting().index().c_str(), &st);
    state.SetBytesProcessed(int64_t(state.iterations()) * st.st_size);
}
BENCHMARK(BM_WholeIndexOf1MEntries)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_CpOfTheSameIndex(benchmark::State& state) {
    Setting& s = setting();
    const std::string to = s.home() + "/cp-copy.idx";
    for (auto _ : state) {
        unlink(to.c_str());
        if (hvtest::RunProgram("/bin/cp", {s.index(), to}).status != 0)
            state.SkipWithError("cp failed");
    }
    struct stat st {};
    stat(s.index().c_str(), &st);
    state.SetBytesProcessed(int64_t(state.iterations()) * st.st_size);
    unlink(to.c_str());
}
BENCHMARK(BM_CpOfTheSameIndex)->UseRealTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
