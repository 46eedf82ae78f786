// PlgJobMgrStoreIndex of a 100 MiB index, pulled by the real hvjobmgr through the plug-in
// library's file transfer during the plug-in's wait into the path the real hvmedmgr's
// catalogue names for the new record, next to cp of the same file in the same run. One machine (the real hvpmgr, hvcmgr and
// hvnmgr) serves every repetition; each repetition is a new job (a new job manager) for the
// plug-in, and the time is what PlgJobMgrStoreIndex took inside the plug-in (validation, the
// request, the record and the whole pull). Each copy is judged by cmp.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>

#include "../base/library/plugin/tests/plgtest.h"
#include "core/strbase.h"
#include "plugin/backindx.h"
#include "plugin/backindxread.h"
#include "plugin/plgjobmedia.h"
#include "plugin/plgjobmgr.h"
#include "plugin/plgloop.h"
#include "realmedmgr.h"

namespace {

const long kIndexBytes = 100L * 1024 * 1024;
std::string gNotes;

/* A valid index of a thousand entries, padded to 100 MiB after its records, made once. */
bool bigIndex(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && st.st_size == kIndexBytes)
        return true;
    BackupIndexO* index = nullptr;
    if (BackupIndexCreate(&index, path.c_str(), nullptr, nullptr) != 1)
        return false;
    for (int i = 0; i < 1000; i++) {
        BackupIndexEntry e{};
        e.lDepth = 1;
        e.lType = 2;
        e.lLocalStreamId = 1;
        e.pszName = StrDuplicateIntoPool(("file" + std::to_string(i)).c_str(), MemGetDefaultPoolId());
        BackupIndexAddEntry(index, &e);
        BackupIndexEntryRelease(&e);
    }
    BackupIndexRelease(&index);
    /* Written out, not a hole: cp would skip a sparse tail. */
    FILE* file = fopen(path.c_str(), "ab");
    if (file == nullptr)
        return false;
    std::string fill(1 << 20, 'x');
    long size = ftell(file);
    while (size < kIndexBytes) {
        size_t n = size_t(std::min<long>(long(fill.size()), kIndexBytes - size));
        if (fwrite(fill.data(), 1, n, file) != n)
            break;
        size += long(n);
    }
    return fclose(file) == 0 && size == kIndexBytes;
}

int storingPlugin(const std::string& home) {
    plgtest::Argv args;
    if (!PlgInitialize(args.argc(), args.argv(), 0))
        return 3;
    UniqueT session{};
    if (!PlgJobMgrAccept(&session))
        return 4;
    const std::string path = home + "/big.idx";
    /* a new index, and so a new backup id, for every job: the catalogue holds each backup once */
    unlink(path.c_str());
    if (!bigIndex(path))
        return 5;
    BackupIndexO* index = nullptr;
    if (BackupIndexOpen(&index, path.c_str(), nullptr) != 1)
        return 6;
    auto start = std::chrono::steady_clock::now();
    int32_t stored = PlgJobMgrStoreIndex(index, "bench", nullptr, 0);
    double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    BackupIndexRelease(&index);
    hvtest::AppendLine(gNotes, "store " + std::to_string(stored) + " " + std::to_string(ns));
    PlgJobMgrCompleted(0, 1);
    ProcCleanup(0);
    return 7;
}

struct RoleHook {
    RoleHook() {
        hvtest::Role role = hvtest::PlayedRole();
        if (role.name.empty())
            return;
        gNotes = role.home + "/notes.log";
        _exit(storingPlugin(role.home));
    }
};
RoleHook gRoleHook;

/* The machine, shut down at the end by this process only: the plug-ins are forks of it and end through exit(), which must not take the machine with them. */
struct Held {
    std::unique_ptr<hvtest::Machine> machine;
    pid_t owner = getpid();
    ~Held() {
        if (getpid() != owner)
            (void)machine.release();
    }
};

hvtest::Machine& machine() {
    static Held held;
    if (held.machine == nullptr) {
        hvtest::MachineOptions options;
        /* the auditor and the log daemon, hvjobmgr and the real media manager (process 4) */
        options.configureExtra = "[Details]\nServer=TRUE\n";
        options.programs = hvtest::LogDaemonPrograms() +
                           hvtest::ProgramStanza("Job Manager", hvtest::BuiltProgram("hvjobmgr")) +
                           realmedmgr::Programs() + hvtest::ProgramStanza("Index Plugin", "bin/store.sh");
        options.procmgr = hvtest::LogDaemonStartOfDay(1) + realmedmgr::StartOfDay(3);
        held.machine = std::make_unique<hvtest::Machine>(options);
        realmedmgr::PrepareHome(held.machine->home.path());
        hvtest::RoleScript(held.machine->home, "store", "store");
        hvtest::PrepareLogDaemonHome(held.machine->home.path());
        gNotes = held.machine->home.file("notes.log");
        if (!held.machine->Start())
            fprintf(stderr, "the machine did not start\n");
    }
    return *held.machine;
}

/* One stored index; its time in ns, or -1. */
double storeOnce() {
    hvtest::Machine& m = machine();
    hvtest::WriteFile(gNotes, "");
    static int32_t job = 700;
    int status = plgtest::RunJobOn(m.home.path(), "Index Plugin", ++job, "1 1 Index", gNotes);
    if (status != 0) {
        fprintf(stderr, "the job ended with %d:\n%s", status, hvtest::ReadFile(gNotes).c_str());
        return -1;
    }
    std::vector<std::string> lines = hvtest::LinesStartingWith(gNotes, "store 1 ");
    /* the catalogue's copy: the index file the media manager named for its latest record */
    const std::string trace = realmedmgr::MediaManagerTrace(m.home);
    const std::string mark = "Index file '";
    size_t at = trace.rfind(mark);
    const std::string copy =
        at == std::string::npos ? "" : trace.substr(at + mark.size(), trace.find('\'', at + mark.size()) - at - mark.size());
    hvtest::RunResult same = hvtest::RunProgram("/usr/bin/cmp", {m.home.file("big.idx"), copy});
    if (lines.empty() || same.status != 0) {
        std::string why;
        std::istringstream traced(hvtest::TraceTextIn(m.home.path(), "hvjobmgr") + realmedmgr::MediaManagerTrace(m.home));
        for (std::string line; std::getline(traced, line);)
            if (line.rfind("0 ", 0) == 0)
                why += line.substr(0, 200) + "\n";
        fprintf(stderr, "not stored whole (cmp %d): %s%s\n%s%s", same.status, same.out.c_str(),
                same.err.c_str(), hvtest::ReadFile(gNotes).c_str(), why.c_str());
        return -1;
    }
    return std::stod(lines[0].substr(8));
}

void BM_StoreIndexPulledByJobManager(benchmark::State& state) {
    for (auto _ : state) {
        double ns = storeOnce();
        if (ns < 0) {
            state.SkipWithError("the index was not stored whole");
            return;
        }
        state.SetIterationTime(ns / 1e9);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kIndexBytes);
}
BENCHMARK(BM_StoreIndexPulledByJobManager)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CpOfTheSameFile(benchmark::State& state) {
    hvtest::Machine& m = machine();
    if (storeOnce() < 0) { /* makes the index */
        state.SkipWithError("no index to copy");
        return;
    }
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        int status = hvtest::RunProgram("/bin/cp", {m.home.file("big.idx"), m.home.file("cp.idx")}).status;
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (status != 0 ||
            hvtest::RunProgram("/usr/bin/cmp", {m.home.file("big.idx"), m.home.file("cp.idx")}).status != 0) {
            state.SkipWithError("cp failed");
            return;
        }
        state.SetIterationTime(s);
        unlink(m.home.file("cp.idx").c_str());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kIndexBytes);
}
BENCHMARK(BM_CpOfTheSameFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
