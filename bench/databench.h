/*
 * databench - what the benchmarks of our data plug-in share: a machine for the whole run, shut
 * down by the process that made it, and one job of the plug-in's script given to the real job
 * manager, timed by the plug-in's marks. Two kinds of machine:
 *
 *      Null    the media stand-in gives the real device manager a null drive (nothing kept)
 *              and assigns it to the plug-in: the write path without any media
 *      Disk    the real media, device and changer managers with the disk-file library of the
 *              stream tests (streamtest.h): what is written can be read back
 *
 * A benchmark program that uses the Null machine plays the media stand-in in its role hook:
 * DATABENCH_ROLE_HOOK once at file scope.
 */
#ifndef HV_BENCH_DATABENCH_H
#define HV_BENCH_DATABENCH_H

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../base/library/plugin/tests/plgtest.h"
#include "../base/library/plugin/tests/streamtest.h"

namespace databench {

enum class Kind { Null, Disk };

/* The machine, shut down at the end by this process only. */
struct Held {
    std::unique_ptr<hvtest::Machine> machine;
    pid_t owner = getpid();
    ~Held() {
        if (getpid() != owner)
            (void)machine.release();
    }
};

inline hvtest::MachineOptions optionsFor(Kind kind) {
    if (kind == Kind::Disk)
        return streamtest::ServerOptions();
    hvtest::MachineOptions options;
    options.programs = hvtest::DevMgrProgramStanza() +
                       hvtest::ProgramStanza("Data Plugin", hvtest::BuiltProgram("hvdataplugin"));
    plgtest::ServeWithJobManager(options);
    return options;
}

/* machine - the kind's machine, started once; prepare runs once after its start */
inline hvtest::Machine& machine(Kind kind, const std::function<void(hvtest::Machine&)>& prepare = nullptr) {
    static Held held[2];
    Held& h = held[kind == Kind::Disk ? 1 : 0];
    if (h.machine == nullptr) {
        h.machine = std::make_unique<hvtest::Machine>(optionsFor(kind));
        const hvtest::TempHome& home = h.machine->home;
        if (kind == Kind::Disk) {
            if (!streamtest::PrepareServer(home))
                fprintf(stderr, "the disk-file library was not made\n");
        } else {
            hvtest::PrepareLogDaemonHome(home.path());
            mkdir(home.file("dataplugin").c_str(), 0700);
            hvtest::WriteFile(home.file("standin-medmgr.knobs"), "drive null 65536\n");
        }
        if (!h.machine->Start())
            fprintf(stderr, "the machine did not start\n");
        hvtest::WaitFor([&] { return hvtest::LogDaemonReady(home.path()); });
        if (prepare)
            prepare(*h.machine);
    }
    return *h.machine;
}

/* runScript - the script as one backup job of the data plug-in under the real job manager;
 * the seconds between the notes of the plug-in's two marks, or -1 when they are missing or no
 * "TIMED 1" line was noted */
inline double runScript(hvtest::Machine& m, const std::vector<std::string>& lines, const std::string& timed) {
    static int32_t job = 0;
    const hvtest::TempHome& home = m.home;
    std::string text;
    for (const std::string& l : lines)
        text += l + "\n";
    hvtest::WriteFile(home.file("dataplugin/script"), text);
    hvtest::WriteFile(home.file("dataplugin/notes"), "");
    int probe = plgtest::StartJobOn(home.path(), "Data Plugin", ++job, "1 1 Bench", home.file("probe.log"));
    /* The media stand-in confirms no segment of the null drive by itself: each time the plug-in
     * waits for one (its trace "Wait for segment:"), the latest allocation's segment is confirmed
     * (6205) through the stand-in's cue. */
    size_t confirmed = 0;
    auto confirm = [&] {
        std::vector<std::string> allocs =
            hvtest::LinesStartingWith(home.file("standin-medmgr.rec"), "alloc ");
        if (allocs.empty())
            return;
        const std::string traces = hvtest::TraceTextIn(home.path(), "hvdataplugin");
        size_t waits = 0;
        for (size_t at = traces.find("Wait for segment:"); at != std::string::npos;
             at = traces.find("Wait for segment:", at + 1))
            ++waits;
        for (; confirmed < waits; ++confirmed)
            hvtest::AppendLine(home.file("standin-medmgr.cue"), "segment " + std::to_string(allocs.size()));
    };
    int status = 0;
    bool gone = hvtest::WaitFor(
        [&] {
            confirm();
            return waitpid(probe, &status, WNOHANG) == probe;
        },
        std::chrono::seconds(120));
    if (!gone) {
        kill(probe, SIGKILL);
        waitpid(probe, &status, 0);
    }
    bool ended = gone && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!ended && getenv("HV_BENCH_TRACES") != nullptr) /* what went wrong, for the one who asks */
        hvtest::WriteFile(getenv("HV_BENCH_TRACES"), plgtest::HomeTraces(home));
    if (!ended)
        return -1;
    std::vector<std::string> marks = hvtest::LinesStartingWith(home.file("dataplugin/notes"), "mark ");
    std::vector<std::string> done = hvtest::LinesStartingWith(home.file("dataplugin/notes"), timed + " 1");
    if (marks.size() < 2 || done.empty())
        return -1;
    return (std::stod(marks[1].substr(5)) - std::stod(marks[0].substr(5))) / 1e9;
}

/* The role hook of a benchmark program that uses the Null machine: the media stand-in, which
 * gives and assigns the real device manager's null drive. */
struct RoleHook {
    RoleHook() {
        hvtest::Role role = hvtest::PlayedRole();
        hvtest::UseStandinDrive();
        plgtest::PlayJobPeers(role);
    }
};

} // namespace databench

#define DATABENCH_ROLE_HOOK databench::RoleHook gDataBenchRoleHook

#endif
