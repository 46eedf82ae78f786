/*
 * NAME
 *      netmachines - machines in network namespaces of their own, joined by a bridge
 *      Test tooling, a fixture.
 *
 * SYNOPSIS
 *      nettest::NetLab lab(3);                      bridge namespace + 3 machine namespaces
 *      nettest::NetMachine alpha(lab, 0, nettest::NetMachineOptions("alpha"));
 *                                                   one real machine in namespace 0
 *      alpha.Start(); alpha.Stop(); alpha.Start();  hvpmgr startup / shutdown inside it
 *      int pid = alpha.Spawn([] { ...; return 0; }); code run inside machine 0
 *      alpha.Run({"/usr/bin/printenv", "HVHOME"});  a program run inside machine 0
 *      lab.StartCapture(); ... lab.StopCapture(); lab.Frames();  tshark on the bridge
 *      lab.Loss(1, 10); lab.Cut(1); lab.Heal(1);    nftables inside namespace 1
 *      lab.SendDatagrams(2, 40001, lab.Address(1), 20031, {nettest::EncodeFrame(h)});
 *                                                   a forged frame from namespace 2
 *
 * DESCRIPTION
 *      A NetLab makes, with names unique to the test process ("hvnet-<pid>-<lab>-br" and
 *      "hvnet-<pid>-<lab>-m<k>"), one bridge namespace holding the Linux bridge br0 and N
 *      machine namespaces, each joined to the bridge by a veth pair (eth0 inside the
 *      machine namespace, p<k> on the bridge) with the address 10.31.<lab>.<k+1>/24 and
 *      the broadcast address 10.31.<lab>.255, loopback up. Nothing is routed out of the
 *      lab: every namespace sees only its loopback and the bridge. The destructor stops
 *      what the lab started (by pid) and deletes its namespaces; the constructor first
 *      deletes namespaces of this pattern whose creating process is gone, so a test that
 *      crashed leaves nothing behind for long.
 *
 *      A NetMachine runs one hvtest::Machine (private home, own IPC namespace, the real
 *      hvpmgr, hvcmgr and hvnmgr) inside machine namespace k.
 *      hvtest::Machine works on the namespaces of the process that makes it, so each
 *      machine lives in a keeper process: a child that enters the machine's network
 *      namespace, makes the Machine and then obeys "start", "stop" and "quit" on a socket
 *      pair (end of file means quit, so a test that dies still shuts its machines down).
 *      Spawn forks a child of the test process that enters the machine's network and IPC
 *      namespaces and its HVHOME before it runs the given code, so test roles (clients,
 *      echo services) join that machine; Run does the same for a program through nsenter,
 *      and Enter for the test process itself.
 *
 *      A lab made with a delay joins its two machine namespaces instead through vde_switch
 *      (a tap named eth0 in each) and wirefilter, which holds every frame back for the delay
 *      in each direction (and loses the share of them it is given, whatever they carry); its
 *      capture runs on machine 0's eth0. Helpers the lab starts
 *      read a pipe the lab holds, so those that end at the end of their input (vde_switch,
 *      wirefilter) end with the test process however it ends.
 *
 *      Every machine starts with DefaultNmgrConfig() as its hvnmgr.cfg (broadcast and
 *      connect time-outs of 5 seconds, no name look-ups) and a version.cfg [Details]; the
 *      options add to it. Start runs "hvpmgr startup" and then probes until the machine
 *      serves: a child of the keeper joins the machine and asks the network manager for the
 *      machine's own details; the answer means the process manager runs, the
 *      communications manager adopts and routes, and the network manager has taken
 *      machines.dat and runs its loop. No trace file is read, so a machine may run with
 *      file tracing off (NetMachineOptions::traceFiles), its daemons at their default
 *      trace level.
 *
 *      The options may give the machine a start of day (procmgr, programs, roles) and an
 *      environment that the keeper sets before each start, so the process manager and
 *      everything it starts run with it (faketime over one machine's tree).
 *
 *      Frames decodes the capture (tshark -r -T fields) into the frames between network
 *      managers: UDP length, the datagram's bytes and the network header read from them. The lab's
 *      scratch directory (Dir) holds captures and the notes of roles; it goes with the lab,
 *      and directories of labs whose process is gone are swept like their namespaces.
 */
#ifndef HV_PROCESSMANAGER_TESTS_NMGR_NETMACHINES_H
#define HV_PROCESSMANAGER_TESTS_NMGR_NETMACHINES_H

#include <stdint.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hvmachine.h"
#include "hvtest.h"

namespace nettest {

/* The default UDP and TCP port of the network manager. */
constexpr int kNmgrPort = 20031;

/* The network header of one frame, as read from the datagram's bytes. */
struct FrameHeader {
    bool valid = false;
    int32_t dataOffset = 0;  /* h1 */
    int32_t instance = 0;    /* h2 */
    int32_t sequence = 0;    /* h3 */
    int32_t acknowledge = 0; /* h4 */
    int32_t count = 0;       /* h5 */
    int32_t type = 0;        /* h6 */
    int32_t sourceProcess = 0;
    int32_t destinationProcess = 0;
    int32_t messageType = 0;
    std::string sourceName; /* h10 */
};
/* Reads the length word and the serialised network header of a frame. */
FrameHeader DecodeFrame(const std::vector<uint8_t>& frame);
/* A frame with the given header fields, a serialised null body behind offset 192 (the
 * form of every body-less packet); what a forger would send. */
std::vector<uint8_t> EncodeFrame(const FrameHeader& header);

/* The bytes in lower-case hexadecimal. */
std::string Hex(const std::vector<uint8_t>& bytes);

/* One captured datagram on the bridge. */
struct CapturedFrame {
    double time = 0;    /* seconds since the capture began */
    std::string source; /* dotted addresses and ports */
    std::string destination;
    int sourcePort = 0;
    int destinationPort = 0;
    int length = 0; /* UDP payload bytes: the frame length */
    FrameHeader header;
    std::vector<uint8_t> bytes; /* the datagram as captured */
};

class NetLab {
public:
    /* delayMs > 0: the two machine namespaces are joined through vde_switch and wirefilter
     * instead of the bridge, every frame held back that long in each direction, and with
     * lossPercent > 0 that share of the frames lost in each direction */
    explicit NetLab(int namespaces, int delayMs = 0, int lossPercent = 0);
    ~NetLab();
    NetLab(const NetLab&) = delete;
    NetLab& operator=(const NetLab&) = delete;

    bool Ok() const { return error_.empty(); }
    const std::string& Error() const { return error_; }
    int Size() const { return int(namespaces_.size()); }
    const std::string& Namespace(int k) const { return namespaces_.at(size_t(k)); }
    const std::string& BridgeNamespace() const { return bridge_; }
    std::string Address(int k) const;     /* 10.31.<lab>.<k+1> */
    std::string BroadcastAddress() const; /* 10.31.<lab>.255 */
    /* "%ld:0x%08lx:%ld" of an address of the lab and a port, as the network manager traces it */
    std::string AddressTrace(int k, int port) const;
    /* a scratch directory of the lab (captures, scripts, notes), removed with the lab */
    const std::string& Dir() const { return dir_; }

    /* Runs a command inside a namespace of the lab (ip netns exec). */
    hvtest::RunResult Exec(int k, const std::vector<std::string>& command) const;
    hvtest::RunResult ExecBridge(const std::vector<std::string>& command) const;
    /* Starts a command inside namespace k (or the bridge's for -1) in the background, its
     * output into outFile; it dies with the test process. The pid is the lab's to stop. */
    int StartIn(int k, const std::vector<std::string>& command, const std::string& outFile);
    /* Stops a process the lab started: SIGTERM (or the signal), then SIGKILL after the
     * grace time; its exit code. */
    int Stop(int pid, int signal = 15, std::chrono::milliseconds grace = std::chrono::seconds(10));

    /* Sends each datagram from namespace k, port fromPort, to the address and port
     * (python3's socket module: what any program on the wire could send). */
    bool SendDatagrams(int k, int fromPort, const std::string& address, int port,
                       const std::vector<std::vector<uint8_t>>& datagrams) const;

    /* nftables inside namespace k: drop that percentage of the network manager's UDP
     * datagrams in both directions; cut every packet on the lab link; take the rules away. */
    bool Loss(int k, int percent);
    bool Cut(int k);
    bool Heal(int k);
    /* datagrams the loss rules of namespace k have dropped so far */
    long Dropped(int k) const;

    /* tshark on the bridge (capture filter "udp port 20031" unless another is given) into
     * a pcap file; StartCapture returns once tshark captures: a probe datagram broadcast
     * from machine 0 to the discard port has reached the file (Frames leaves those out). */
    bool StartCapture(const std::string& filter = "udp port 20031");
    bool StopCapture();
    const std::string& CaptureFile() const { return capture_; }
    /* The captured datagrams of the last capture, in capture order. */
    std::vector<CapturedFrame> Frames() const;

    /* Deletes lab namespaces left by processes that are gone. */
    static void SweepStale();

private:
    bool nft(int k, const std::string& script);
    void closeInput(int pid);
    int lab_ = 0;
    std::string prefix_;
    std::string bridge_;
    std::vector<std::string> namespaces_;
    std::string dir_;
    std::string error_;
    std::string capture_;
    int tshark_ = -1;
    int capturing_ = -1; /* the namespace tshark runs in: the bridge's (-1), or machine 0's */
    std::vector<int> started_;
    std::map<int, int> inputs_; /* pid -> the write end of its standard input */
};

struct NetMachineOptions {
    explicit NetMachineOptions(std::string machineName = "alpha") : name(std::move(machineName)) {}
    std::string name;
    std::string nmgrConfig;     /* appended to the default hvnmgr.cfg */
    std::string details;        /* further configure.cfg [Details] lines, "Key=value\n" */
    std::string configureExtra; /* appended to configure.cfg */
    bool server = true;         /* configure.cfg [Details] "Server" */
    /* configure.cfg [Trace] "Trace To File": the daemons' trace files, which file tracing
     * writes at the most detailed level; off, the daemons trace at their default level
     * and NmgrTrace and PmgrTrace have nothing to read */
    bool traceFiles = true;
    /* start of day, programs and roles of the machine's process manager (hvmachine.h) */
    std::string procmgr;            /* procmgr.cfg */
    std::string programs;           /* further programs.cfg stanzas */
    std::vector<std::string> roles; /* bin/<role>.sh for each, running the test program in that role */
    /* set for the machine's process manager (and so for all it starts) on every start,
     * e.g. LD_PRELOAD and FAKETIME to run the whole machine on a skewed clock */
    std::map<std::string, std::string> environment;
};

/* The hvnmgr.cfg every lab machine starts with: broadcast every 5 seconds, connect time-out
 * 5 seconds, no name look-ups (the lab has no name service). */
std::string DefaultNmgrConfig();

class NetMachine {
public:
    NetMachine(NetLab& lab, int index, const NetMachineOptions& options);
    ~NetMachine();
    NetMachine(const NetMachine&) = delete;
    NetMachine& operator=(const NetMachine&) = delete;

    bool Ok() const { return keeper_ > 0 && !home_.empty(); }
    /* hvpmgr startup inside the namespace, and the wait until the machine serves: a process
     * joins it and its network manager answers (no trace file is read) */
    bool Start();
    /* hvpmgr shutdown, and the wait for its end */
    bool Stop();

    const std::string& Name() const { return options_.name; }
    int Index() const { return index_; }
    const std::string& Home() const { return home_; }
    std::string File(const std::string& relative) const { return home_ + "/" + relative; }
    /* the network manager's trace files, the process manager's */
    std::string NmgrTrace() const;
    std::string PmgrTrace() const;
    /* the pid of the running network manager, or -1 */
    int NmgrPid() const;
    /* the pid of the machine's running program of that file name (its HVHOME this machine's
     * home), e.g. "hvpmgr", or -1 */
    int DaemonPid(const std::string& name) const;

    /* Runs body in a child that has entered this machine's network and IPC namespaces and
     * its home; the pid (the machine stops it, by pid, when it goes). */
    int Spawn(const std::function<int()>& body);
    /* Runs a program the same way (nsenter) and waits for it. */
    hvtest::RunResult Run(const std::vector<std::string>& command) const;
    /* Puts this very process into the machine's network and IPC namespaces and its home,
     * as Spawn does for a child: a test whose own process is a client of the machine. The
     * lab and the machines are still driven from here; false when a namespace could not be
     * entered. */
    bool Enter() const;

private:
    bool command(const std::string& word);
    NetLab& lab_;
    int index_;
    NetMachineOptions options_;
    int keeper_ = -1;
    int channel_ = -1;
    std::string home_;
    std::vector<int> spawned_;
};

/* ---- Inside a spawned role ---- */

/* Joins the machine as a process started outside the process manager (it is given the next
 * free process id); false when that fails. */
bool JoinMachine(const char* title);
/* Waits until machines.dat maps the machine name to an id; the id or 0. */
int32_t WaitMachineId(const std::string& machine, std::chrono::seconds deadline);
/* Joins the machine as JoinMachine does, then waits until the other machine is named in
 * machines.dat and its process manager answers; 0 when both happened, 80 when the join or the
 * name failed, 81 when its process manager did not answer in time. */
int JoinAndReach(const char* title, const std::string& machine, std::chrono::seconds deadline);

/* ---- machines.dat as text ---- */

/* stanza title (lower case) -> keyword (lower case) -> value text */
using StanzaText = std::map<std::string, std::map<std::string, std::string>>;
StanzaText ReadStanzas(const std::string& path);
/* the comma-separated values of a value text */
std::vector<std::string> Values(const std::string& text);

/* The full path of a tool on the usual system directories; a live pid (not a zombie); one
 * line read from or written to a descriptor, without its new line. */
std::string Tool(const std::string& name);
bool Alive(int pid);
bool ReadLine(int fd, std::string* line);
bool WriteLine(int fd, const std::string& line);

} // namespace nettest

#endif
