/*
 * plgtest - what the plug-in library's tests share: a test plug-in's argument vector, the
 * traces of every program of a machine's home, an adopted requester child, the start
 * of a configured service by task, and the real job manager serving a test's plug-in.
 *
 * A job for a plug-in that waits for its job manager's channel (PlgJobMgrAccept):
 *      plgtest::ServeWithMediaManager(options);      hvjobmgr, the real hvmedmgr
 *      plgtest::PrepareJobHome(machine.home.path());  the log daemon's and media manager's dirs
 *      int status = plgtest::RunJobOn(home, "Session Plugin", 7, "1 1 Session", notes);
 * StartJobOn (in an adopted child, whose pid it returns; RunJobOn waits for its end) starts the service by a
 * task, notes "plugin ID" in the notes file, and gives the real job manager, in the scheduler's place, job
 * JOB of the kinds and title given whose plug-in is that running process ("name:machine:id": the job manager
 * opens the channel and sends the job's instance). It serves the job until its final report (noted in
 * HOME/probe.notes as "report JOB TEXT 0xVALUE FINAL"): 0, or the step that failed. The cue ("abort", "stop")
 * goes to the job manager once the plug-in called NotePluginRunning; the shape (when set) changes the job's
 * record before it is given (AddProbeBackupNode ...).
 */
#ifndef HV_PLUGIN_TESTS_PLGTEST_H
#define HV_PLUGIN_TESTS_PLGTEST_H

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/timeout.h"
#include "core/sys.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "jobmgrprobe.h"
#include "logread.h"
#include "servicetask.h"
#include "testplugin.h"
#include "messages/msgtypes.h"

namespace plgtest {

/* The program's own argument vector, as a plug-in's main routine gets it. */
struct Argv {
    std::vector<std::string> words;
    std::vector<char*> pointers;
    Argv() {
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        for (std::string arg; std::getline(in, arg, '\0');)
            words.push_back(arg);
        for (std::string& w : words)
            pointers.push_back(w.data());
        pointers.push_back(nullptr);
    }
    int argc() const { return int(words.size()); }
    char** argv() { return pointers.data(); }
};

/* The trace files of every program of the home, one text. */
inline std::string HomeTraces(const hvtest::TempHome& home) {
    return hvtest::TraceTextIn(home.path(), "");
}
inline bool HomeTraced(const hvtest::TempHome& home, const std::string& wanted) {
    return HomeTraces(home).find(wanted) != std::string::npos;
}

/* A child adopted by the machine; work's result is its exit status (after ProcCleanup's
 * own exit, which gives 0, when work returns 0). */
inline int Requester(const char* title, const std::function<int()>& work) {
    return hvtest::StartChild([title, work] {
        if (!ProcInitializeTags(-2, 9, title, -1))
            return 20;
        int result = work();
        if (result == 0)
            ProcCleanup(0);
        return result;
    });
}

/* Pings the address and waits for the pong, within seconds. */
inline bool PingAnswered(MsgAddressO* peer, int seconds = 20) {
    MsgPingO* ping = nullptr;
    if (!ObjCreate(&ping, MsgPingO, MSG_PING_MAGIC, MSG_PING_FORMAT, MemGetDefaultPoolId()))
        return false;
    bool sent = MsgSendObject(peer, MSG_PING_MSG, ping) == 1;
    ObjRelease(&ping);
    if (!sent)
        return false;
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, seconds, 0);
    MsgMessageO* pong = nullptr;
    bool got = MsgWaitMessageWithTimeout(&pong, peer, MSG_PONG_MSG, limit) == 1;
    ObjRelease(&pong);
    ObjRelease(&limit);
    return got;
}

/* The programs of a server whose plug-ins the real job manager serves: the auditor and the log
 * daemon, hvjobmgr as "Job Manager" and the built hvmedmgr as "Media Manager" (process 4, at
 * start of day: the process a job manager watches), with the device and changer managers it
 * starts on demand. Without a drive in its device tree every media request stays queued. */
inline void ServeWithMediaManager(hvtest::MachineOptions& options) {
    options.configureExtra += "[Details]\nServer=TRUE\n";
    options.programs += hvtest::LogDaemonPrograms() +
                        hvtest::ProgramStanza("Job Manager", hvtest::BuiltProgram("hvjobmgr")) +
                        hvtest::ProgramStanza("Media Manager", hvtest::BuiltProgram("hvmedmgr")) +
                        hvtest::ProgramStanza("Device Manager", hvtest::BuiltProgram("hvdevmgr")) +
                        hvtest::ProgramStanza("Changer Manager", hvtest::BuiltProgram("hvchgmgr"));
    options.procmgr += hvtest::LogDaemonStartOfDay(1) + hvtest::StartOfDayStanza("Media Manager", 3, true);
}

/* The home of such a server before its start: the log daemon's files, the media manager's
 * database and temporary directories, and a mediamgr.cfg that keeps a bay for its session 2 s
 * after a transfer and restarts a lost drive after 2 s. */
inline void PrepareJobHome(const std::string& home) {
    hvtest::PrepareLogDaemonHome(home);
    mkdir((home + "/db").c_str(), 0700);
    mkdir((home + "/tmp").c_str(), 0700);
    mkdir((home + "/config").c_str(), 0755);
    hvtest::WriteFile(home + "/config/mediamgr.cfg",
                      "[Drives]\nSession Release Timeout=2\n\n[Defaults]\nDrive Retry Interval=2\n");
}

inline int StartJobOn(const std::string& home, const std::string& service, int32_t job,
                      const std::string& kinds, const std::string& notes, const std::string& cue = "",
                      const std::function<void(JobRecordO*)>& shape = {}) {
    return hvtest::StartChild([=] {
        if (!ProcInitializeTags(-2, 9, "Scheduler in a test", -1))
            return 20;
        MsgAddressO* plugin = hvtest::StartService(SysLocalMachineName(), service.c_str(), 0, nullptr);
        if (plugin == nullptr)
            return 21;
        hvtest::AppendLine(notes, "plugin " + std::to_string(plugin->processId));
        std::vector<hvtest::ProbeJob> jobs = {
            {job, kinds + " plugin:" + SysLocalMachineName() + ":" + std::to_string(plugin->processId) + "*",
             cue}};
        jobs[0].shape = shape;
        ObjRelease(&plugin);
        int result = hvtest::ServeProbeJobs(jobs, home);
        if (result == 0)
            ProcCleanup(0);
        return result;
    });
}
inline int RunJobOn(const std::string& home, const std::string& service, int32_t job,
                    const std::string& kinds, const std::string& notes, const std::string& cue = "",
                    const std::function<void(JobRecordO*)>& shape = {}) {
    return hvtest::WaitExit(StartJobOn(home, service, job, kinds, notes, cue, shape),
                            std::chrono::seconds(120));
}

/* A job given while another's plug-in runs: job, service, kinds and title ("1 1 Title"), and the
 * prefix its plug-in's process id is noted under in the notes file ("plugin "). */
struct RunningJob {
    int32_t job;
    std::string service, kinds, label;
};
/* StartJobsOn - the services started by tasks in order and their jobs given to the real job
 * manager by one probe (in an adopted child, whose pid it returns), as StartJobOn does for one. */
inline int StartJobsOn(const std::string& home, const std::vector<RunningJob>& running, const std::string& notes) {
    return hvtest::StartChild([=] {
        if (!ProcInitializeTags(-2, 9, "Scheduler in a test", -1))
            return 20;
        std::vector<hvtest::ProbeJob> jobs;
        for (const RunningJob& r : running) {
            MsgAddressO* plugin = hvtest::StartService(SysLocalMachineName(), r.service.c_str(), 0, nullptr);
            if (plugin == nullptr)
                return 21;
            hvtest::AppendLine(notes, r.label + std::to_string(plugin->processId));
            jobs.push_back({r.job,
                            r.kinds + " plugin:" + SysLocalMachineName() + ":" + std::to_string(plugin->processId) + "*",
                            ""});
            ObjRelease(&plugin);
        }
        int result = hvtest::ServeProbeJobs(jobs, home);
        if (result == 0)
            ProcCleanup(0);
        return result;
    });
}

/* The job manager's trace text. */
inline std::string JobMgrTraces(const hvtest::TempHome& home) {
    return hvtest::TraceTextIn(home.path(), "hvjobmgr");
}

} // namespace plgtest

#endif
