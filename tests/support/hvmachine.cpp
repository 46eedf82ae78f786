/*
 * NAME
 *      hvmachine - a running machine in a test's private home
 *      Test tooling, a fixture.
 *
 * DESCRIPTION
 *      The home of a machine under test: configure.cfg, programs.cfg naming the built
 *      daemons, file tracing on (the process manager's trace says when it serves) or off
 *      (a probe that asks the network manager says it), the IPC namespace and the
 *      subreaper of the test process, "hvpmgr startup" with the wait until the machine
 *      serves, and the orderly end (shutdown, then signals by pid to what is left, then
 *      the reaping of every descendant).
 */
#include "hvmachine.h"

#include <dirent.h>
#include <net/if.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <errno.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "core/context.h"
#include "core/machinfo.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/objkinds.h"
#include "core/objbase.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "messages/msgtypes.h"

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

/* traceFiles - trace files below dir: the process manager's hvpmgr<date and time>.log
 * (program "hvpmgr"), the communications manager's hvcmgr.log ("hvcmgr"), the network
 * manager's hvnmgr.log ("hvnmgr") */
void traceFiles(const std::string& dir, const std::string& program, std::vector<std::string>& found,
                int depth) {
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
            traceFiles(path, program, found, depth + 1);
        else if (S_ISREG(st.st_mode) && name.rfind(program, 0) == 0 && name.size() >= program.size() + 4 &&
                 name.compare(name.size() - 4, 4, ".log") == 0 &&
                 (program != "hvpmgr" || isdigit(static_cast<unsigned char>(name[6]))))
            found.push_back(path);
    }
    closedir(d);
}

/* The file whose appearance lets a held network manager start, in the machine's home. */
constexpr char kNmgrGo[] = "nmgr.go";

/* writeHeldNetworkManager - bin/hvnmgr-held.sh: waits (two minutes at most) for the home's
 * nmgr.go, then becomes the built network manager with the process manager's argument */
void writeHeldNetworkManager(const TempHome& home) {
    std::string file = home.file("bin/hvnmgr-held.sh");
    WriteFile(file, std::string("#!/bin/sh\n"
                                "go=\"$HVHOME/") +
                        kNmgrGo +
                        "\"\n"
                        "tries=0\n"
                        "while [ ! -e \"$go\" ]; do\n"
                        "    [ $tries -lt 1200 ] || exit 2\n"
                        "    tries=$((tries + 1))\n"
                        "    sleep 0.1\n"
                        "done\n"
                        "exec \"$HVHOME/bin/hvnmgr\" \"$@\"\n");
    chmod(file.c_str(), 0755);
}

} // namespace

std::string SelfPath() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, size_t(n)) : std::string();
}

/* parentOf - the parent in /proc/<pid>/stat; 0 when it cannot be read, or for a zombie
 * when asked to skip them */
static int parentOf(int pid, bool skipZombies) {
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    int parent = 0;
    rest >> state >> parent;
    return skipZombies && state == "Z" ? 0 : parent;
}

std::vector<int> ChildPids() {
    std::vector<int> found;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return found;
    while (dirent* entry = readdir(proc)) {
        int pid = atoi(entry->d_name);
        if (pid > 0 && parentOf(pid, false) == getpid())
            found.push_back(pid);
    }
    closedir(proc);
    return found;
}

std::vector<int> DescendantPids(const std::string& path) {
    return DescendantPids(std::vector<std::string>{path});
}

std::vector<int> DescendantPids(const std::vector<std::string>& paths) {
    std::vector<int> found;
    std::vector<std::string> wanted;
    for (const std::string& path : paths) {
        char real[4096];
        if (realpath(path.c_str(), real) != nullptr)
            wanted.push_back(real);
    }
    if (wanted.empty())
        return found;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return found;
    while (dirent* entry = readdir(proc)) {
        int pid = atoi(entry->d_name);
        if (pid <= 0)
            continue;
        char exe[4096];
        ssize_t n = readlink(("/proc/" + std::string(entry->d_name) + "/exe").c_str(), exe, sizeof exe - 1);
        if (n <= 0 || std::find(wanted.begin(), wanted.end(), std::string(exe, size_t(n))) == wanted.end())
            continue;
        for (int up = parentOf(pid, true), hops = 0; up > 1 && hops < 64; up = parentOf(up, true), hops++)
            if (up == getpid()) {
                found.push_back(pid);
                break;
            }
    }
    closedir(proc);
    return found;
}

/* bringLoopbackUp - sets the loopback interface of this network namespace up */
static bool bringLoopbackUp() {
    int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return false;
    ifreq request{};
    strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ioctl(sock, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = short(request.ifr_flags | IFF_UP | IFF_RUNNING);
    up = up && ioctl(sock, SIOCSIFFLAGS, &request) == 0;
    close(sock);
    return up;
}

bool EnterOwnNetwork() {
    return unshare(CLONE_NEWNET) == 0 && bringLoopbackUp();
}

/* installTreeData - the installation data of the tree that the daemons read at start-up: the
 * static event types and the fields files of the reports */
static void installTreeData(const TempHome& home) {
    const std::string tree = HV_SOURCE_DIR;
    home.write("config/staticevents.cfg", ReadFile(tree + "/config/staticevents.cfg"));
    /* the output texts of the reports (reports.cfg, the replacement fields, default headers and
     * footers) and the fields files of the daemons' own tables */
    home.write("config/reports.cfg", ReadFile(tree + "/config/reports/reports.cfg"));
    for (const char* file :
         {"fields/eventsfields", "fields/logsfields", "fields/driveperformancefields",
          "fields/driveeventsfields", "fields/textreplacefields", "fields/textreplaceperreportfields",
          "headers/HTMLDefault/content", "headers/TextDefault/content", "footers/HTMLDefault/content",
          "footers/TextDefault/content",
          "fields/usersfields", "fields/groupsfields", "fields/auditfields", "fields/opmsgsfields",
          "fields/notificationsfields", "fields/eventtypesfields", "fields/privilegesfields",
          "fields/mediarequestsfields", "fields/mediatransfersfields", "fields/mediacapacitiesfields",
          "fields/drivesfields", "fields/mediafields", "fields/entryexitportsfields", "fields/librariesfields",
          "fields/libraryslotsfields", "fields/segmentsfields", "fields/backuprecordsfields", "fields/clientsfields",
          "fields/backuptargetsfields", "fields/schedulesfields", "fields/jobdefinitionsfields",
          "fields/jobhistoryfields", "fields/advancedoptionsfields", "fields/selectionsfields",
          "fields/seloptionsfields", "fields/policyjobsfields", "fields/policyclientsfields",
          "fields/policiesfields"})
        home.write(std::string("reports/") + file, ReadFile(tree + "/config/reports/" + file));
}

Machine::Machine(const MachineOptions& options) : name_(options.name), traceFiles_(options.traceFiles) {
    ipcReady_ = unshare(CLONE_NEWIPC) == 0;
    if (!ipcReady_)
        perror("unshare(CLONE_NEWIPC)");
    /* The network manager announces its machine by broadcast: it gets a network of its own
     * that has only loopback, unless the caller already put this process in one. */
    if (options.ownNetwork && !EnterOwnNetwork()) {
        perror("private network namespace");
        ipcReady_ = false;
    }
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    port_ = FreeTcpPort();
    /* The network manager publishes the stanzas configure.cfg [Details] and version.cfg
     * [Details] as its machine's own: a machine has both. */
    std::string details =
        std::regex_search(options.configureExtra,
                          std::regex("^\\[details\\]", std::regex::icase | std::regex::multiline))
            ? ""
            : "[Details]\nServer=false\n\n";
    /* The reports directory below the home, unless the test names its own directories. */
    std::string directories =
        std::regex_search(options.configureExtra,
                          std::regex("^\\[directories\\]", std::regex::icase | std::regex::multiline))
            ? ""
            : "\n\n[Directories]\nReports=" + home.file("reports") + "\n";
    home.write("config/configure.cfg",
               "[Machine]\nName=" + options.name + "\nComms TcpPort=" + std::to_string(port_) +
                   "\n\n[Trace]\nTrace To File=" + (options.traceFiles ? "true" : "false") + "\n\n" +
                   details + options.configureExtra + directories);
    installTreeData(home);
    home.write("config/version.cfg", "[Details]\nHVVersion=7010\n");
    home.write("config/procmgr.cfg", options.procmgr);
    mkdir(home.file("etc").c_str(), 0755); /* the pid file and nextpid.dat live there */
    mkdir(home.file("bin").c_str(), 0755);
    if (!options.machines.empty())
        home.write("etc/machines.dat", options.machines);
    /* Program paths are relative to the home: the built daemons are linked into it. */
    std::string nmgr = options.holdNetworkManager ? "bin/hvnmgr-held.sh" : "bin/hvnmgr";
    home.write("config/programs.cfg", "[Process Manager]\nunix=bin/hvpmgr\n\n[Communication Manager]\n"
                                      "unix=bin/hvcmgr\n\n[Network Manager]\nunix=" +
                                          nmgr + "\n\n" + options.programs);
    symlink(Hvpmgr().c_str(), home.file("bin/hvpmgr").c_str());
    symlink(Hvcmgr().c_str(), home.file("bin/hvcmgr").c_str());
    symlink(BuiltProgram("hvnmgr").c_str(), home.file("bin/hvnmgr").c_str());
    if (options.holdNetworkManager)
        writeHeldNetworkManager(home);
    for (const std::string& role : options.roles)
        RoleScript(home, role, role);
}

Machine::~Machine() {
    if (PmgrRunning() && !Shutdown(std::chrono::seconds(30)))
        fprintf(stderr,
                "hvpmgr shutdown left the process manager running (the shutdown client ended %d: %s%s); "
                "its trace:\n%s\n",
                shutdownClient_.status, shutdownClient_.out.c_str(), shutdownClient_.err.c_str(),
                TraceText().c_str());
    int pid = PmgrPid();
    if (alive(pid))
        kill(pid, SIGTERM);
    ReapAll(std::chrono::seconds(20));
}

RunResult Machine::Run(const std::vector<std::string>& args) const {
    /* In this machine's home whatever the test's own HVHOME is now: a fixture's other homes
     * may have set it back already when the machine is shut down. */
    return RunProgram(Hvpmgr(), args, {{"HVHOME", home.path()}});
}

void Machine::ReleaseNetworkManager() const {
    WriteFile(home.file(kNmgrGo), "");
}

int Machine::PmgrPid() const {
    std::string text = ReadFile(home.file("etc/hvpmgr.pid"));
    return text.empty() ? -1 : atoi(text.c_str());
}

bool Machine::PmgrRunning() const {
    return alive(PmgrPid());
}

std::string Machine::TraceText() const {
    return TraceTextIn(home.path(), "hvpmgr");
}

std::string Machine::CmgrTraceText() const {
    return TraceTextIn(home.path(), "hvcmgr");
}

std::string Machine::NmgrTraceText() const {
    return TraceTextIn(home.path(), "hvnmgr");
}

std::string TraceTextIn(const std::string& homeDir, const std::string& program) {
    std::vector<std::string> files;
    traceFiles(homeDir, program, files, 0);
    std::sort(files.begin(), files.end()); /* by name, and so by the time in it */
    std::string text;
    for (const std::string& file : files)
        text += ReadFile(file);
    return text;
}

bool Machine::TracedMatching(const std::string& pattern) const {
    std::regex wanted(pattern, std::regex::extended);
    std::istringstream in(TraceText());
    for (std::string line; std::getline(in, line);)
        if (std::regex_search(line, wanted))
            return true;
    return false;
}

/* appearedSince - whether a text is in the new part of a trace: what was appended to the
 * earlier text, or the whole text where the file was begun anew */
static bool appearedSince(const std::string& before, const std::string& now, const std::string& wanted) {
    bool appended = now.size() >= before.size() && now.compare(0, before.size(), before) == 0;
    return now.find(wanted, appended ? before.size() : 0) != std::string::npos;
}

/* askNetworkManager - the body of a readiness probe: joins the machine and asks its network
 * manager for the machine's own current details; 0 when it answered that it knows them */
static int askNetworkManager(const std::string& name) {
    if (ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "readiness probe", PROC_TAG_END) == 0)
        return 10;
    ObjTemplateT* kind = nullptr;
    ObjTemplateCreateInternal(&kind, int32_t(sizeof(NmgrGetCurrentMachineDetailsRequestO)),
                              NMGR_GET_CURRENT_MACHINE_DETAILS_REQUEST_MAGIC,
                              NMGR_GET_CURRENT_MACHINE_DETAILS_REQUEST_FORMAT, nullptr);
    ObjTemplateCreateInternal(&kind, int32_t(sizeof(NmgrGetCurrentMachineDetailsResponseO)),
                              NMGR_GET_CURRENT_MACHINE_DETAILS_RESPONSE_MAGIC,
                              NMGR_GET_CURRENT_MACHINE_DETAILS_RESPONSE_FORMAT, nullptr);
    NmgrGetCurrentMachineDetailsRequestO* request = nullptr;
    int code = 11;
    if (ObjCreate(&request, NmgrGetCurrentMachineDetailsRequestO,
                  NMGR_GET_CURRENT_MACHINE_DETAILS_REQUEST_MAGIC,
                  NMGR_GET_CURRENT_MACHINE_DETAILS_REQUEST_FORMAT, MemGetDefaultPoolId())) {
        request->machineName = StrDuplicateIntoPool(name.c_str(), MemGetDefaultPoolId());
        if (MsgSendObject(MsgNetMgrAddress(), NMGR_GET_CURRENT_MACHINE_DETAILS_REQUEST_MSG, request)) {
            code = 12;
            TimeTimeoutO* limit = nullptr;
            TimeCreateAndSetTimeout(&limit, 2, 0);
            MsgMessageO* reply = nullptr;
            if (MsgReceiveMsgTypeFromAddress(&reply, NMGR_GET_CURRENT_MACHINE_DETAILS_RESPONSE_MSG,
                                             MsgNetMgrAddress(), limit) == 1 &&
                reply != nullptr) {
                auto* details = static_cast<NmgrGetCurrentMachineDetailsResponseO*>(reply->body);
                if (details != nullptr &&
                    ObjCheckType(details, NMGR_GET_CURRENT_MACHINE_DETAILS_RESPONSE_MAGIC) && details->found)
                    code = 0;
            }
            if (reply != nullptr)
                ObjRelease(&reply);
            ObjRelease(&limit);
        }
        ObjRelease(&request);
    }
    ProcCleanup(code);
    return code;
}

bool MachineAnswers(const std::string& name, const std::function<void()>& inChild) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        int code = 121;
        try { /* an exception must never carry this child back into the test's own code */
            if (inChild)
                inChild();
            code = askNetworkManager(name);
        } catch (...) {
        }
        _exit(code);
    }
    return pid > 0 && WaitExit(pid, std::chrono::seconds(10)) == 0;
}

bool Machine::Start(std::chrono::seconds deadline) {
    if (!traceFiles_) {
        int pidBefore = PmgrPid();
        if (Run({"startup"}).status != 0)
            return false;
        /* A process manager that gave up has written its pid and is gone: no need to wait on. */
        auto gaveUp = [&] { return PmgrPid() > 0 && PmgrPid() != pidBefore && !PmgrRunning(); };
        bool answered = false;
        WaitFor([&] { return gaveUp() || (PmgrRunning() && (answered = MachineAnswers(name_))); }, deadline);
        return answered && PmgrRunning();
    }
    /* The lines of an earlier run in this home can stay in its trace files: wait for new ones. */
    std::string pmgrBefore = TraceText(), cmgrBefore = CmgrTraceText();
    std::string nmgrBefore = NmgrTraceText();
    int pidBefore = PmgrPid();
    if (Run({"startup"}).status != 0)
        return false;
    /* A process manager that gave up has written its pid and is gone: no need to wait on.
     * The communications manager adopts processes started outside only once it has the
     * process manager's ready message, which follows the main loop's start. The process
     * manager enters its main loop before the network manager has read machines.dat: a
     * network manager that refuses its start-up takes the machine down only afterwards, so
     * it is waited for too. */
    auto ready = [&] {
        return appearedSince(pmgrBefore, TraceText(), "Enter main loop") &&
               appearedSince(cmgrBefore, CmgrTraceText(), "Process manager has brought up") &&
               appearedSince(nmgrBefore, NmgrTraceText(), "Enter main loop");
    };
    WaitFor([&] { return ready() || (PmgrPid() > 0 && PmgrPid() != pidBefore && !PmgrRunning()); }, deadline);
    if (PmgrRunning() && ready())
        return true;
    /* The caller prints the process manager's trace; the network and communications managers'
     * say why a start-up they ended failed. */
    auto tail = [](const std::string& text) { return text.size() > 6000 ? text.substr(text.size() - 6000) : text; };
    fprintf(stderr, "--- network manager's trace (end) ---\n%s\n--- communications manager's trace (end) ---\n%s\n",
            tail(NmgrTraceText()).c_str(), tail(CmgrTraceText()).c_str());
    return false;
}

bool Machine::Shutdown(std::chrono::seconds deadline) {
    int pid = PmgrPid();
    shutdownClient_ = Run({"shutdown"});
    return WaitFor([&] { return !alive(pid); }, deadline);
}

/* machineChildren - the children of this process but those that other objects of the test own
 * and stop themselves (OwnChild): the machine's processes, and what they left behind, all end
 * up here, this process being their subreaper */
static std::vector<int> machineChildren() {
    std::vector<int> found;
    for (int child : ChildPids())
        if (!IsOwnedChild(child))
            found.push_back(child);
    return found;
}

bool ReapAll(std::chrono::seconds deadline) {
    auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        bool running = false;
        for (int child : machineChildren()) {
            pid_t reaped = waitpid(child, nullptr, WNOHANG);
            if (reaped == 0 || (reaped < 0 && errno == EINTR))
                running = true;
        }
        if (!running)
            return true;
        if (std::chrono::steady_clock::now() >= end)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    /* What a killed straggler started comes here in turn, and is killed in the next round. */
    for (std::vector<int> left = machineChildren(); !left.empty(); left = machineChildren()) {
        for (int child : left) {
            std::string name = ReadFile("/proc/" + std::to_string(child) + "/comm");
            if (alive(child))
                fprintf(stderr, "killing straggler %d %s", child, name.c_str());
            kill(child, SIGKILL);
        }
        for (int child : left)
            while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
            }
    }
    return false;
}

void RoleScript(const TempHome& home, const std::string& name, const std::string& role) {
    RoleScript(home.path(), name, role);
}

void RoleScript(const std::string& homeDir, const std::string& name, const std::string& role) {
    std::string file = homeDir + "/bin/" + name + ".sh";
    mkdir((homeDir + "/bin").c_str(), 0755);
    WriteFile(file, "#!/bin/sh\nHVTEST_ROLE=" + role + " exec '" + SelfPath() + "' \"$@\"\n");
    chmod(file.c_str(), 0755);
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

namespace hvtest {

Role PlayedRole() {
    std::vector<std::string> args;
    Role role;
    role.name = TestRole(&args);
    if (!args.empty())
        role.id = args[0];
    const char* home = getenv("HVHOME");
    role.home = home != nullptr ? home : ".";
    return role;
}

std::string ProgramStanza(const std::string& name, const std::string& program) {
    return "[" + name + "]\nunix=" + program + "\n\n";
}

std::string StartOfDayStanza(const std::string& name, int runOrder, bool waitForReady) {
    return "[Start of Day:" + name + "]\nRun Order=" + std::to_string(runOrder) +
           "\nRun on Server=true\nRun on Client=true\nWait for Ready=" + (waitForReady ? "true" : "false") +
           "\nOptional=false\n\n";
}

std::string GuiProxyStanza() {
    return ProgramStanza("GUI Proxy", BuiltProgram("hvguiproxy"));
}

std::string CliProxyStanza() {
    return ProgramStanza("Cli Proxy", BuiltProgram("cmdrelay"));
}

std::string RepDbManagerProgram() {
    return ProgramStanza("Auditor", BuiltProgram("hvavp")) +
           ProgramStanza("Reports DB Manager", BuiltProgram("hvrepdbmngr"));
}

std::string RepDbManagerStartOfDay(int runOrder) {
    return StartOfDayStanza("Auditor", runOrder, true) + "[Start of Day:Reports DB Manager]\nRun Order=" +
           std::to_string(runOrder + 1) +
           "\nRun on Server=true\nRun on Client=false\nWait for Ready=true\nOptional=false\n\n";
}

int NotedNumber(const std::string& file, const std::string& prefix) {
    /* the first line where a number follows the prefix: another note may share the prefix */
    for (const std::string& line : LinesStartingWith(file, prefix)) {
        const char* rest = line.c_str() + prefix.size();
        char* end = nullptr;
        long value = strtol(rest, &end, 10);
        if (end != rest)
            return int(value);
    }
    return -1;
}

bool PingUntilAnswered(MsgAddressO* peer, std::chrono::milliseconds deadline) {
    auto end = std::chrono::steady_clock::now() + deadline;
    for (int32_t cookie = 1; std::chrono::steady_clock::now() < end; cookie++) {
        MsgPingO* ping = nullptr;
        if (!ObjCreate(&ping, MsgPingO, MSG_PING_MAGIC, MSG_PING_FORMAT, MemGetDefaultPoolId()))
            return false;
        ping->cookie = cookie;
        int32_t sent = MsgSendObject(peer, MSG_PING_MSG, ping);
        ObjRelease(&ping);
        if (!sent)
            return false;
        TimeTimeoutO* wait = nullptr;
        TimeCreateAndSetTimeout(&wait, 0, 200);
        MsgMessageO* pong = nullptr;
        bool answered = MsgReceiveMsgTypeFromAddress(&pong, MSG_PONG_MSG, peer, wait) == 1;
        ObjRelease(&pong);
        ObjRelease(&wait);
        if (answered)
            return true;
        for (MsgMessageO* other = nullptr; MsgPoll(&other) == 1;)
            ObjRelease(&other);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool JoinAs(int32_t id) {
    return ContextInitialize() == 1 && ProcSetId(id) && MsgIpcConnect(MSG_IPC_CONNECT_PROCESS);
}

MsgMessageO* AwaitMessage(int32_t type, std::chrono::milliseconds deadline) {
    return AwaitOneOf({type}, deadline);
}

MsgMessageO* AwaitOneOf(const std::vector<int32_t>& types, std::chrono::milliseconds deadline) {
    auto end = std::chrono::steady_clock::now() + deadline;
    MsgMessageO* found = nullptr;
    while (found == nullptr && std::chrono::steady_clock::now() < end) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        TimeTimeoutO* limit = nullptr;
        if (!TimeCreateAndSetTimeout(&limit, int32_t(left.count() / 1000), int32_t(left.count() % 1000)))
            return nullptr;
        MsgMessageO* m = nullptr;
        if (MsgReceive(&m, limit) && m != nullptr) {
            if (std::find(types.begin(), types.end(), MsgType(m)) != types.end())
                found = m;
            else
                ObjRelease(&m);
        }
        ObjRelease(&limit);
    }
    return found;
}

bool SendPing(MsgAddressO* to) {
    MsgPingO* ping = nullptr;
    if (!ObjCreate(&ping, MsgPingO, MSG_PING_MAGIC, MSG_PING_FORMAT, MemGetDefaultPoolId()))
        return false;
    bool sent = MsgSendObject(to, MSG_PING_MSG, ping) != 0;
    ObjRelease(&ping);
    return sent;
}

bool PingOnce(MsgAddressO* to, std::chrono::milliseconds deadline) {
    MsgMessageO* pong = SendPing(to) ? AwaitMessage(MSG_PONG_MSG, deadline) : nullptr;
    bool answered = pong != nullptr;
    ObjRelease(&pong);
    return answered;
}

MsgAddressO* LocalProcess(int32_t id) {
    MsgAddressO* address = nullptr;
    MsgCreateAddress(&address, MsgGetMachineName(MsgLocalAddress()), id);
    return address;
}

int ServeMessages(const char* id, const char* title, const std::vector<ServedType>& served,
                  const std::function<void()>& ready) {
    bool joined = id != nullptr && id[0] != '\0' ? ProcInitializeTags(-2, 7, id, 3, 1, 9, title, -1)
                                                 : ProcInitializeTags(-2, 3, 1, 9, title, -1);
    if (!joined)
        return 10;
    for (const ServedType& s : served)
        MsgWaitAddHandler(s.type, s.handler, nullptr);
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 60, 0);
    ready();
    MsgWaitOnCallbackWithTimeout([](int32_t*, void*) -> int32_t { return 0; }, nullptr, limit);
    ObjRelease(&limit);
    ProcCleanup(0);
    return 0;
}

} // namespace hvtest
