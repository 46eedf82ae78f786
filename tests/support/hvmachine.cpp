/*
 * NAME
 *      hvmachine - a running machine in a test's private home
 *
 * DESCRIPTION
 *      The home of a machine under test: configure.cfg, programs.cfg naming the built
 *      daemons, file tracing on (the process manager's trace says when it serves), the
 *      IPC namespace and the subreaper of the test process, "hvpmgr startup"
 *      with the wait until the process manager serves, and the orderly end (shutdown, then
 *      signals by pid to what is left, then the reaping of every descendant).
 */
#include "hvmachine.h"

#include <dirent.h>
#include <errno.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace hvtest {

namespace {

/* alive - the process runs: a zombie does not (this process, the subreaper, may have to
 * reap the detached process manager itself) */
bool alive(int pid) {
    if (pid <= 0)
        return false;
    waitpid(pid, nullptr, WNOHANG);
    if (kill(pid, 0) != 0)
        return false;
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    return close == std::string::npos || stat.compare(close + 1, 3, " Z ") != 0;
}

/* traceFiles - the process manager's trace files below dir: hvpmgr<date and time>.log */
void traceFiles(const std::string& dir, std::vector<std::string>& found, int depth) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr)
        return;
    while (dirent* entry = readdir(d)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        std::string path = dir + "/" + name;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode) && depth < 4)
            traceFiles(path, found, depth + 1);
        else if (S_ISREG(st.st_mode) && name.rfind("hvpmgr", 0) == 0 && name.size() > 10 &&
                 name.compare(name.size() - 4, 4, ".log") == 0 &&
                 isdigit(static_cast<unsigned char>(name[6])))
            found.push_back(path);
    }
    closedir(d);
}

} // namespace

std::string SelfPath() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, size_t(n)) : std::string();
}

std::vector<int> ChildPids() {
    std::vector<int> found;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return found;
    while (dirent* entry = readdir(proc)) {
        int pid = atoi(entry->d_name);
        if (pid <= 0)
            continue;
        std::string stat = ReadFile("/proc/" + std::string(entry->d_name) + "/stat");
        size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        int parent = 0;
        rest >> state >> parent;
        if (parent == getpid())
            found.push_back(pid);
    }
    closedir(proc);
    return found;
}

Machine::Machine(const MachineOptions& options) {
    ipcReady_ = unshare(CLONE_NEWIPC) == 0;
    if (!ipcReady_)
        perror("unshare(CLONE_NEWIPC)");
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    port_ = FreeTcpPort();
    home.write("config/configure.cfg", "[Machine]\nName=" + options.name +
                                           "\nComms TcpPort=" + std::to_string(port_) +
                                           "\n\n[Trace]\nTrace To File=true\n\n" + options.configureExtra);
    home.write("config/procmgr.cfg", options.procmgr);
    mkdir(home.file("etc").c_str(), 0755); /* the pid file and nextpid.dat live there */
    mkdir(home.file("bin").c_str(), 0755);
    if (!options.machines.empty())
        home.write("etc/machines.dat", options.machines);
    std::string nmgr =
        options.networkManager.empty() ? BuiltProgram("hvstandin_nmgr") : options.networkManager;
    /* Program paths are relative to the home: the built daemons are linked into it. */
    home.write("config/programs.cfg", "[Process Manager]\nunix=bin/hvpmgr\n\n[Communication Manager]\n"
                                      "unix=bin/hvcmgr\n\n[Network Manager]\nunix=" +
                                          nmgr + "\n\n" + options.programs);
    symlink(Hvpmgr().c_str(), home.file("bin/hvpmgr").c_str());
    symlink(Hvcmgr().c_str(), home.file("bin/hvcmgr").c_str());
}

Machine::~Machine() {
    if (PmgrRunning() && !Shutdown(std::chrono::seconds(30)))
        fprintf(stderr, "hvpmgr shutdown left the process manager running; its trace:\n%s\n",
                TraceText().c_str());
    int pid = PmgrPid();
    if (alive(pid))
        kill(pid, SIGTERM);
    ReapAll(std::chrono::seconds(20));
}

RunResult Machine::Run(const std::vector<std::string>& args) const {
    return RunProgram(Hvpmgr(), args);
}

int Machine::PmgrPid() const {
    std::string text = ReadFile(home.file("etc/hvpmgr.pid"));
    return text.empty() ? -1 : atoi(text.c_str());
}

bool Machine::PmgrRunning() const {
    return alive(PmgrPid());
}

std::string Machine::TraceText() const {
    std::vector<std::string> files;
    traceFiles(home.path(), files, 0);
    std::string text;
    for (const std::string& file : files)
        text += ReadFile(file);
    return text;
}

bool Machine::Start(std::chrono::seconds deadline) {
    if (Run({"startup"}).status != 0)
        return false;
    /* A process manager that gave up has written its pid and is gone: no need to wait on. */
    WaitFor([&] { return Traced("Enter main loop") || (PmgrPid() > 0 && !PmgrRunning()); }, deadline);
    return PmgrRunning() && Traced("Enter main loop");
}

bool Machine::Shutdown(std::chrono::seconds deadline) {
    int pid = PmgrPid();
    auto end = std::chrono::steady_clock::now() + deadline;
    /* A request sent in the moment between the process manager's ready message and the
     * communications manager taking it can be lost: ask again while it runs. */
    do {
        Run({"shutdown"});
        if (WaitFor([&] { return !alive(pid); }, std::chrono::seconds(5)))
            return true;
    } while (std::chrono::steady_clock::now() < end);
    return !alive(pid);
}

bool ReapAll(std::chrono::seconds deadline) {
    auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        int status = 0;
        pid_t pid = waitpid(-1, &status, WNOHANG);
        if (pid < 0 && errno == ECHILD)
            return true;
        if (pid > 0)
            continue;
        if (std::chrono::steady_clock::now() >= end)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (int child : ChildPids()) {
        std::string name = ReadFile("/proc/" + std::to_string(child) + "/comm");
        fprintf(stderr, "killing straggler %d %s", child, name.c_str());
        kill(child, SIGKILL);
    }
    while (waitpid(-1, nullptr, 0) > 0) {
    }
    return false;
}

void RoleScript(const TempHome& home, const std::string& name, const std::string& role) {
    std::string file = "bin/" + name + ".sh";
    home.write(file, "#!/bin/sh\nHVTEST_ROLE=" + role + " exec '" + SelfPath() + "' \"$@\"\n");
    chmod(home.file(file).c_str(), 0755);
}

std::string TestRole(std::vector<std::string>* args) {
    const char* role = getenv("HVTEST_ROLE");
    if (role == nullptr)
        return "";
    std::string played = role;
    unsetenv("HVTEST_ROLE");
    if (args != nullptr) {
        args->clear();
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        bool first = true;
        for (std::string arg; std::getline(in, arg, '\0'); first = false)
            if (!first)
                args->push_back(arg);
    }
    return played;
}

} // namespace hvtest
