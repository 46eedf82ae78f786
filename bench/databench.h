/*
 * databench - what the benchmarks of our data plug-in share: one machine for the whole run,
 * shut down by the process that made it (the stand-ins are forks of it), and one run of the
 * plug-in's script under the stand-in drive and job manager, timed by the plug-in's marks.
 */
#ifndef HV_BENCH_DATABENCH_H
#define HV_BENCH_DATABENCH_H

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../base/library/plugin/tests/plgtest.h"
#include "fakedevmgr.h"
#include "fakejobmgr.h"

namespace databench {

/* The machine, shut down at the end by this process only. */
struct Held {
    std::unique_ptr<hvtest::Machine> machine;
    pid_t owner = getpid();
    ~Held() {
        if (getpid() != owner)
            (void)machine.release();
    }
};

/* machine - started once with the data plug-in registered; prepare runs once after the start */
inline hvtest::Machine& machine(const std::function<void(hvtest::Machine&)>& prepare = nullptr) {
    static Held held;
    if (held.machine == nullptr) {
        hvtest::MachineOptions options;
        options.programs = "[Data Plugin]\nunix=" + hvtest::BuiltProgram("hvdataplugin") + "\n\n";
        held.machine = std::make_unique<hvtest::Machine>(options);
        mkdir(held.machine->home.file("dataplugin").c_str(), 0700);
        mkdir(held.machine->home.file("media").c_str(), 0700);
        if (!held.machine->Start())
            fprintf(stderr, "the machine did not start\n");
        if (prepare)
            prepare(*held.machine);
    }
    return *held.machine;
}

/* runScript - the script under the drive and job manager; the seconds between the notes of
 * the plug-in's two marks, or -1 when they are missing or no "TIMED 1" line was noted */
inline double runScript(hvtest::Machine& m, const std::vector<std::string>& lines, const std::string& timed,
                        hvtest::FakeDevMgrScript dev, hvtest::FakeJobMgrScript job) {
    const hvtest::TempHome& home = m.home;
    std::string text;
    for (const std::string& l : lines)
        text += l + "\n";
    hvtest::WriteFile(home.file("dataplugin/script"), text);
    hvtest::WriteFile(home.file("dataplugin/notes"), "");
    dev.notes = home.file("devmgr.log");
    hvtest::WriteFile(dev.notes, "");
    dev.mediaDir = home.file("media");
    dev.seconds = 600;
    int devChild = hvtest::StartChild([dev] { return hvtest::RunFakeDevMgr(dev); });
    int devMgrId = -1;
    if (!hvtest::WaitFor([&] { return (devMgrId = hvtest::NotedNumber(dev.notes, "devmgr ")) > 0; }))
        return -1;
    job.service = "Data Plugin";
    job.notes = home.file("jobmgr.log");
    job.devMgrId = devMgrId;
    job.mediaDir = home.file("media");
    job.seconds = 600;
    int jobChild = hvtest::StartChild([job] { return hvtest::RunFakeJobMgr(job); });
    hvtest::WaitExit(jobChild, std::chrono::seconds(900));
    hvtest::WaitExit(devChild, std::chrono::seconds(60));
    std::vector<std::string> marks = hvtest::LinesStartingWith(home.file("dataplugin/notes"), "mark ");
    std::vector<std::string> done = hvtest::LinesStartingWith(home.file("dataplugin/notes"), timed + " 1");
    if (marks.size() < 2 || done.empty())
        return -1;
    return (std::stod(marks[1].substr(5)) - std::stod(marks[0].substr(5))) / 1e9;
}

} // namespace databench

#endif
