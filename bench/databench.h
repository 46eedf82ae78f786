/*
 * databench - what the benchmarks of our data plug-in share: a machine for the whole run, shut
 * down by the process that made it, and one job of the plug-in's script given to the real job
 * manager, timed by the plug-in's marks. Two kinds of machine:
 *
 *      Null    the real media, device and changer managers with one standalone null drive
 *              in the device tree (the device manager's null device: writes are counted and
 *              dropped, its medium always blank at the open): the whole media path, labelling
 *              and segment confirmation included, without a byte kept
 *      Disk    the same programs with the disk-file library of the stream tests
 *              (streamtest.h): what is written can be read back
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
#include "realmedmgr.h"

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

/* seedNullDrive - before the start: a manual drive in a bay of its own, the local device
 * manager's null device (type 0), saved as the DeviceTree record of the home's media database;
 * true when saved */
inline bool seedNullDrive(const std::string& home) {
    int pid = hvtest::StartChild([home] {
        setenv("HVHOME", home.c_str(), 1);
        return realdrive::seedTree([] {
            TreeNodeO* manual = MedDevTreeAddSimpleDrive();
            TreeNodeO* bay = nullptr;
            MedDevTreeBayNew(&bay, manual, 1, nullptr, MEDMGR_CLASS_BAY);
            DevMgrDevFdO* fd = nullptr;
            ObjCreate(&fd, DevMgrDevFdO, DEVMGR_DEVFD_MAGIC, DEVMGR_DEVFD_FORMAT, MemGetDefaultPoolId());
            fd->pszName = StrDuplicateIntoPool("Null device", MemGetDefaultPoolId());
            fd->pszMachine = StrDuplicateIntoPool("", MemGetDefaultPoolId());
            fd->pszService = StrDuplicateIntoPool("Device Manager", MemGetDefaultPoolId());
            fd->lType = 0;
            MedDevTreeAddDrive(bay, fd, 0);
            ObjRelease(&fd);
        });
    });
    return hvtest::WaitExit(pid, std::chrono::seconds(60)) == 0;
}

/* machine - the kind's machine, started once; prepare runs once after its start */
inline hvtest::Machine& machine(Kind kind, const std::function<void(hvtest::Machine&)>& prepare = nullptr) {
    static Held held[2];
    Held& h = held[kind == Kind::Disk ? 1 : 0];
    if (h.machine == nullptr) {
        h.machine = std::make_unique<hvtest::Machine>(streamtest::ServerOptions());
        const hvtest::TempHome& home = h.machine->home;
        if (kind == Kind::Disk) {
            if (!streamtest::PrepareServer(home))
                fprintf(stderr, "the disk-file library was not made\n");
        } else {
            hvtest::PrepareLogDaemonHome(home.path());
            mkdir(home.file("dataplugin").c_str(), 0700);
            realmedmgr::PrepareHome(home.path());
            if (!seedNullDrive(home.path()))
                fprintf(stderr, "the null drive was not seeded\n");
        }
        if (!h.machine->Start())
            fprintf(stderr, "the machine did not start\n");
        hvtest::WaitFor([&] { return hvtest::LogDaemonReady(home.path()); });
        /* the routine scan has opened the null drive and found its medium blank */
        if (kind == Kind::Null && !realmedmgr::WaitBlank(home))
            fprintf(stderr, "the media manager did not find the null drive's medium\n");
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
    int status = 0;
    bool gone = hvtest::WaitFor(
        [&] {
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

} // namespace databench

#endif
