/*
 * NAME
 *      hvmachine - a running machine in a test's private home
 *      Test tooling, a fixture.
 *
 * SYNOPSIS
 *      hvtest::MachineOptions options;          machine name, extra configuration
 *      hvtest::Machine machine(options);        the home, its own IPC namespace
 *      machine.Start();                         hvpmgr startup, and the wait until it serves
 *      machine.Run({"status"});                 any hvpmgr command word
 *      machine.ReleaseNetworkManager();         a held network manager may start
 *      machine.Shutdown();                      hvpmgr shutdown, and the wait for its end
 *      machine.Traced("Enter main loop");       the process manager's trace file
 *      hvtest::RoleScript(home, "x", "role");   bin/x.sh runs this test program as a role
 *      hvtest::ProgramStanza("X", "bin/x.sh");  programs.cfg and procmgr.cfg stanzas
 *      hvtest::RepDbManagerProgram();           the built auditor and reports database manager
 *      hvtest::ServeMessages(id, title, ...);   a responder's body, in a role or a child
 *
 * DESCRIPTION
 *      Machine writes configure.cfg (the machine name, a comms port chosen free at run time,
 *      "Trace To File" on so the daemons' traces can be read unless the options turn it
 *      off, [Details]), version.cfg and
 *      programs.cfg into a fresh home: the process manager and the communications manager
 *      are the built hvpmgr and hvcmgr, linked into the home's bin directory (the keys of
 *      the shared-memory block are made from the process manager's program file), and the
 *      network manager is the built hvnmgr. A machine whose network manager is held starts
 *      it only once the test calls ReleaseNetworkManager, so the process manager's start-up
 *      lasts as long as the test wants. The test process enters an IPC namespace and
 *      a network namespace (only loopback) of its own, so the machine's shared memory is
 *      seen by ipcs from here and by nobody else and its network manager's broadcasts stay
 *      inside, and becomes a child subreaper, so the detached process manager and
 *      everything it starts are reaped here.
 *
 *      Start runs "hvpmgr startup" and waits until the process manager traces that it has
 *      entered its main loop, the communications manager that it has the process manager's
 *      ready message, and the network manager that it has entered its main loop: by then
 *      the start of day is over, the network manager has accepted machines.dat and the
 *      communications manager routes messages and adopts processes started outside. A
 *      machine without trace files (MachineOptions::traceFiles off, its daemons at their
 *      configured trace level) is waited for instead by MachineAnswers: a child joins it
 *      and its network manager answers. The destructor runs
 * "hvpmgr shutdown" when the process manager still runs, sends SIGTERM and then SIGKILL by pid to what it
 * started and did not end, and reaps every descendant but the children that other objects of
 * the test own and stop themselves (OwnChild: sgsim, an NDMP peer); the home goes with the
 * TempHome.
 *
 *      RoleScript writes an executable script that runs this very test program with
 *      HVTEST_ROLE set and the script's arguments; a test's own hook (TestRole) plays the
 *      role before the tests run, so the process manager can start a test's code as a
 *      configured program; each of the roles in MachineOptions gets one, bin/<role>.sh.
 *      ProgramStanza and StartOfDayStanza write the configuration that names such a
 *      program and has the process manager start it at start of day.
 *
 *      ServeMessages is the body of a responder: it joins the machine under the id it is
 *      given (the one the process manager passed to a configured program, or none: a
 *      process started outside is adopted under the next free id), answers the given
 *      message types for up to a minute and ends through ProcCleanup; 10 when it could not
 *      join. PingUntilAnswered pings a peer until it is registered and answers.
 *      NotedNumber reads the number after a prefix in a notes file (its first line where
 *      one follows), where a role writes its id or pid for the test.
 *
 *      JoinAs is the start of a client that takes a fixed id without the process manager
 *      (a child of the test, or the test program itself): the core context, the id, the
 *      connection to the communications manager. AwaitMessage takes the next message of
 *      one type (AwaitOneOf of any of several), SendPing sends a ping, PingOnce makes one
 *      round trip, LocalProcess names a process of this machine.
 */
#ifndef HV_TESTS_HVMACHINE_H
#define HV_TESTS_HVMACHINE_H

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/msgwait.h"
#include "hvtest.h"

namespace hvtest {

struct MachineOptions {
    std::string name = "testhost";
    std::string configureExtra;      /* appended to configure.cfg */
    std::string procmgr;             /* procmgr.cfg: the start-of-day services */
    std::string programs;            /* further programs.cfg stanzas */
    bool holdNetworkManager = false; /* hvnmgr starts only at Machine::ReleaseNetworkManager */
    bool ownNetwork = true;          /* enter a network namespace of its own with only loopback */
    std::string machines;            /* etc/machines.dat, when not empty */
    std::vector<std::string> roles;  /* bin/<role>.sh for each, running this program in that role */
    /* configure.cfg [Trace] "Trace To File": on, the daemons write trace files at the most
     * detailed level and Start reads them; off, they trace at their configured level and
     * Start asks the network manager instead (MachineAnswers) */
    bool traceFiles = true;
};

/* The "Networks" of a remote machine in machines.dat that never answers: an address of the
 * documentation range, which a network of only loopback cannot reach. The network manager
 * refuses a machines.dat whose stanza has no "Networks". */
inline constexpr char kUnreachableNetwork[] = "192.0.2.7";

class Machine {
public:
    explicit Machine(const MachineOptions& options = {});
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;
    ~Machine();

    /* hvpmgr startup, then the wait for the main loop; false when either failed */
    bool Start(std::chrono::seconds deadline = std::chrono::seconds(60));
    /* hvpmgr shutdown, then the wait for the process manager's end; false when it stayed */
    bool Shutdown(std::chrono::seconds deadline = std::chrono::seconds(60));
    RunResult Run(const std::vector<std::string>& args) const;
    /* Lets a held network manager start (MachineOptions::holdNetworkManager). */
    void ReleaseNetworkManager() const;

    bool IpcReady() const { return ipcReady_; }
    int Port() const { return port_; }
    /* the pid the running (or last) process manager wrote into etc/hvpmgr.pid, or -1 */
    int PmgrPid() const;
    bool PmgrRunning() const;
    /* the text of the process manager's trace files (not the shutdown client's) */
    std::string TraceText() const;
    /* the text of the communications manager's trace file */
    std::string CmgrTraceText() const;
    /* the text of the network manager's trace file */
    std::string NmgrTraceText() const;
    bool Traced(const std::string& text) const { return TraceText().find(text) != std::string::npos; }
    /* whether a line of the trace matches the extended regular expression */
    bool TracedMatching(const std::string& pattern) const;

    static std::string Hvpmgr() { return BuiltProgram("hvpmgr"); }
    static std::string Hvcmgr() { return BuiltProgram("hvcmgr"); }

    TempHome home;

private:
    bool ipcReady_ = false;
    int port_ = -1;
    std::string name_;
    bool traceFiles_ = true;
    RunResult shutdownClient_; /* the last "hvpmgr shutdown", for the report of one that failed */
};

/* Whether the machine of this process's HVHOME serves: a child joins it and asks its network
 * manager for the machine's own current details (inChild runs first in the child, to close
 * what it must not hold). An answer means the process manager runs, the communications
 * manager adopts and routes, and the network manager has taken machines.dat and runs its
 * loop; no trace file is read. The child is adopted under the next free id. */
bool MachineAnswers(const std::string& name, const std::function<void()>& inChild = {});

/* The text of a program's trace files below a home ("hvpmgr", "hvcmgr", "hvnmgr"; "" for
 * every program's), the files in the order of their names (and so of the times in them). */
std::string TraceTextIn(const std::string& home, const std::string& program);

/* Puts this process into a network namespace of its own that has only loopback, up: a
 * network manager started from here broadcasts into it and nowhere else. */
bool EnterOwnNetwork();

/* The path of this program (/proc/self/exe). */
std::string SelfPath();
/* The processes whose parent is this one. */
std::vector<int> ChildPids();
/* The running descendants of this process whose program is the file at path (a machine's
 * daemons and what they started: this process is their subreaper). */
std::vector<int> DescendantPids(const std::string& path);
/* The same for any of several programs, in one look at the processes: a process that
 * execs from one of them to another is seen as one or the other, never missed between
 * two looks. */
std::vector<int> DescendantPids(const std::vector<std::string>& paths);
/* Reaps every descendant within the deadline (this process being their subreaper), then
 * kills by pid the children still running and reaps them; true when none was left. Children
 * that another object owns and stops itself (OwnChild) are neither waited for nor reaped. */
bool ReapAll(std::chrono::seconds deadline);

/* Writes home's bin/<name>.sh, which runs this test program with HVTEST_ROLE=role. */
void RoleScript(const TempHome& home, const std::string& name, const std::string& role);
/* The same for a home given by its directory (a machine's home made elsewhere). */
void RoleScript(const std::string& home, const std::string& name, const std::string& role);
/* The role this program was started to play (HVTEST_ROLE, then removed), or empty; args
 * gets the program's arguments after its name. */
std::string TestRole(std::vector<std::string>* args);

/* What this program was started to play: the role (empty when none), the id the process
 * manager gave it (its first argument, or empty) and the machine's home ($HVHOME). */
struct Role {
    std::string name;
    std::string id;
    std::string home;
};
Role PlayedRole();

/* A programs.cfg stanza naming a program (relative to the home, or absolute). */
std::string ProgramStanza(const std::string& name, const std::string& program);
/* The programs.cfg stanzas of the built GUI proxy ("GUI Proxy") and command-line proxy ("Cli
 * Proxy"), for the machines that the GUI script client (guiscript.h) reaches services of. */
std::string GuiProxyStanza();
std::string CliProxyStanza();
/* A procmgr.cfg stanza that starts a configured program at start of day. */
std::string StartOfDayStanza(const std::string& name, int runOrder, bool waitForReady);

/* The programs.cfg stanzas of the built auditor and reports database manager, and a start of
 * day that starts them (the manager on servers only) from runOrder on, each waited for. */
std::string RepDbManagerProgram();
std::string RepDbManagerStartOfDay(int runOrder);

/* The number after the first line of the file that begins with prefix, or -1. */
int NotedNumber(const std::string& file, const std::string& prefix);

/* Pings the peer through this process's connection until it answers: a peer that has not
 * registered yet is unreachable, and the notice of that is cleared before the next try.
 * Whatever else arrives meanwhile is dropped. */
bool PingUntilAnswered(struct MsgAddressO* peer,
                       std::chrono::milliseconds deadline = std::chrono::seconds(20));

/* The core context, the id and the connection to the communications manager; false when
 * this process cannot join. */
bool JoinAs(int32_t id);
/* The next message of the type within the deadline (others are dropped), or null. */
struct MsgMessageO* AwaitMessage(int32_t type, std::chrono::milliseconds deadline);
/* The next message of any of the types within the deadline (others are dropped), or null:
 * for a wait that must see which of two messages came first. */
struct MsgMessageO* AwaitOneOf(const std::vector<int32_t>& types, std::chrono::milliseconds deadline);
/* One MSG_PING to the address; its MSG_PONG is the caller's to wait for. */
bool SendPing(struct MsgAddressO* to);
/* One MSG_PING to the address and its MSG_PONG back within the deadline. */
bool PingOnce(struct MsgAddressO* to, std::chrono::milliseconds deadline);
/* A new address of the process with this id on this process's machine (the caller releases it). */
struct MsgAddressO* LocalProcess(int32_t id);

struct ServedType {
    int32_t type;
    MsgWaitHandlerT handler;
};

/* The body of a responder; id null or empty to be adopted. */
int ServeMessages(const char* id, const char* title, const std::vector<ServedType>& served,
                  const std::function<void()>& ready);

} // namespace hvtest

#endif
