/*
 * realpeers - a batch probe playing the media manager (process 4) of a test machine whose
 * device and changer managers are the built hvdevmgr and hvchgmgr
 *
 * SYNOPSIS
 *      options.programs += realpeers::Programs();      "Media Manager" is this test program
 *      options.procmgr += realpeers::StartOfDay();      started at start of day as process 4
 *      options.roles.push_back(realpeers::kRole);
 *      realpeers::ProbeRole hook(probe);                 a static: plays the probe in its role
 *      int end = realpeers::AwaitProbe(home, 240s);      the probe's result, its signals served
 *      int pid = realpeers::Signal(home, "hvdevmgr", id, SIGSTOP);     in the probe
 *      void* library = realpeers::DiskLibrary(dir, rows);    a disk library's descriptor
 *      realpeers::LayOut(dir, {"slots/1/B1", "drives/2"});      its directories and media files
 *
 * DESCRIPTION
 *      The probe is the machine's "Media Manager", so that the device managers it gives drives
 *      (hvtest::DevMgrClient::GiveDrive) take its requests and its PMGR_KILL_YOURSELF_MSG as
 *      the media manager's. ProbeRole, a static of the test program, runs the probe when the
 *      process manager starts the program in its role, notes "end N" (N the probe's result)
 *      in HOME/probe.notes and stays until the machine's shutdown ends it, so that the process
 *      manager does not start it again.
 *
 *      The device and changer managers are children of the process manager, which this test
 *      program is the subreaper of: the probe asks the test for a signal to one of them by
 *      its process id (Signal: a line "N PROGRAM ID SIGNAL" in HOME/signal.asks) and the test
 *      sends it while it awaits the probe (AwaitProbe: "N PID" in HOME/signal.done, PID -1
 *      when no such process runs). PidOfTask finds the process the process manager started
 *      for an id: its first argument.
 *
 *      LayOut makes each path below the library directory: a directory when it ends in "/"
 *      or its last part is a number (an element), else an empty medium file of that name.
 *
 *      ReplyReturn answers a request as a device manager does, for the peers a test plays.
 *
 *      DiskLibrary is the descriptor of a disk-file library at a directory (library type 7)
 *      that the media manager gives its "Changer Manager".
 */
#ifndef HV_MEDMGR_TESTS_REALPEERS_H
#define HV_MEDMGR_TESTS_REALPEERS_H

#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../../../../devicemanager/changers/chgmgr.h"
#include "core/msgsend.h"
#include "core/procbase.h"
#include "core/timeout.h"
#include "devmgrclient.h"
#include "disklibraryseed.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"

namespace realpeers {

using namespace std::chrono_literals;

inline constexpr char kRole[] = "medprobe";

inline std::string Programs() {
    return hvtest::ProgramStanza("Media Manager", std::string("bin/") + kRole + ".sh") +
           hvtest::DevMgrProgramStanza() +
           hvtest::ProgramStanza("Changer Manager", hvtest::BuiltProgram("hvchgmgr"));
}

inline std::string StartOfDay() {
    return hvtest::StartOfDayStanza("Media Manager", 1, false);
}

/* PidOfTask - the pid of the running program that the process manager started for the id */
inline int PidOfTask(const std::string& program, int32_t id) {
    for (int pid : hvtest::DescendantPids(hvtest::BuiltProgram(program))) {
        std::string cmdline = hvtest::ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
        size_t arg = cmdline.find('\0');
        if (arg != std::string::npos &&
            cmdline.compare(arg + 1, std::string::npos, std::to_string(id) + std::string(1, '\0')) == 0)
            return pid;
    }
    return -1;
}

/* Signal - in the probe: the signal sent by the test to the program's process of the id;
 * its pid, or -1 */
inline int Signal(const std::string& home, const std::string& program, int32_t id, int signal) {
    size_t n = hvtest::LinesStartingWith(home + "/signal.asks", "").size() + 1;
    hvtest::AppendLine(home + "/signal.asks", std::to_string(n) + " " + program + " " + std::to_string(id) +
                                                  " " + std::to_string(signal));
    int pid = -1;
    hvtest::WaitFor(
        [&] {
            pid = hvtest::NotedNumber(home + "/signal.done", std::to_string(n) + " ");
            return pid != -1 ||
                   !hvtest::LinesStartingWith(home + "/signal.done", std::to_string(n) + " -1").empty();
        },
        60s);
    return pid;
}

/* serveSignals - in the test: the signals asked for and not sent yet */
inline void serveSignals(const std::string& home) {
    std::vector<std::string> asks = hvtest::LinesStartingWith(home + "/signal.asks", "");
    size_t done = hvtest::LinesStartingWith(home + "/signal.done", "").size();
    for (size_t i = done; i < asks.size(); ++i) {
        std::istringstream fields(asks[i]);
        std::string n, program;
        int32_t id = 0;
        int signal = 0;
        fields >> n >> program >> id >> signal;
        int pid = PidOfTask(program, id);
        if (pid > 0)
            kill(pid, signal);
        hvtest::AppendLine(home + "/signal.done", n + " " + std::to_string(pid));
    }
}

/* AwaitProbe - the probe's result once it has noted its end, its signals sent meanwhile;
 * -1 when it did not end within the deadline */
inline int AwaitProbe(const std::string& home, std::chrono::seconds deadline) {
    int end = -1;
    hvtest::WaitFor(
        [&] {
            serveSignals(home);
            end = hvtest::NotedNumber(home + "/probe.notes", "end ");
            return end != -1 || !hvtest::LinesStartingWith(home + "/probe.notes", "end -1").empty();
        },
        deadline);
    return end;
}

/* ProbeRole - plays the probe when the program runs in its role; does nothing otherwise */
struct ProbeRole {
    explicit ProbeRole(const std::function<int()>& probe) {
        hvtest::Role role = hvtest::PlayedRole();
        if (role.name != kRole)
            return;
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_ID_TEXT, role.id.c_str(), PROC_TAG_TITLE,
                                "Media manager probe", PROC_TAG_END))
            _exit(10);
        int end = probe();
        hvtest::AppendLine(role.home + "/probe.notes", "end " + std::to_string(end));
        hvtest::AwaitMessage(PMGR_KILL_YOURSELF_MSG, 120s);
        ProcCleanup(0);
        _exit(0);
    }
};

/* DiskLibrary - the descriptor of the disk-file library at dir with the option rows
 * {section, name, value} (a new object) */
inline void* DiskLibrary(const std::string& dir,
                         const std::vector<std::array<const char*, 3>>& options = {}) {
    DevMgrDevFdO* fd = hvtest::DiskDeviceFd(dir, "Changer Manager", CHG_LIBRARY_DISK);
    if (!options.empty())
        fd->oOptions = hvtest::DriveOptions(options);
    ChgFdO* chg = nullptr;
    ObjCreate(&chg, ChgFdO, CHG_FD_MAGIC, CHG_FD_FORMAT, MemGetDefaultPoolId());
    chg->pszPath = StrDuplicateIntoPool(dir.c_str(), MemGetDefaultPoolId());
    fd->oDeviceFd = chg;
    return fd;
}

/* ReplyReturn - the request answered with its type plus one and a DEVMGR_RETURN of status 0
 * that names the batch id (a peer of a test's own) */
inline void ReplyReturn(MsgMessageO* message, int32_t batchId) {
    DevMgrReturnO* reply = nullptr;
    if (ObjCreate(&reply, DevMgrReturnO, DEVMGR_RETURN_MAGIC, DEVMGR_RETURN_FORMAT, MemGetDefaultPoolId())) {
        reply->batchId = batchId;
        MsgSendReply(message, message->type + 1, reply);
        ObjRelease(&reply);
    }
}

/* LayOut - the element directories and medium files of a disk library (or of drives) */
inline bool LayOut(const std::string& dir, const std::vector<std::string>& paths) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const std::string& p : paths) {
        bool directory = !p.empty() && p.back() == '/';
        fs::path path(dir + "/" + (directory ? p.substr(0, p.size() - 1) : p));
        std::string last = path.filename().string();
        bool element =
            directory || (!last.empty() && last.find_first_not_of("0123456789") == std::string::npos);
        fs::create_directories(element ? path : path.parent_path(), ec);
        if (ec)
            return false;
        if (!element)
            hvtest::WriteFile(path.string(), "");
    }
    return true;
}

} // namespace realpeers

#endif
