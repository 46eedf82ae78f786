/*
 * NAME
 *      netmachines - machines in network namespaces of their own, joined by a bridge
 *      Test tooling, a fixture.
 *
 * DESCRIPTION
 *      The lab is made with ip(8) (namespaces, a bridge, veth pairs), faults with nft(8),
 *      captures with tshark(1); machines run in keeper processes that have entered their
 *      namespace (see netmachines.h). Every process the lab or a machine starts is
 *      remembered by pid and stopped by pid; helpers started in the background die with
 *      the test process (PR_SET_PDEATHSIG), keepers shut their machine down when the test
 *      process goes (end of file on their socket).
 *
 * FRAME LAYOUT (what DecodeFrame reads and EncodeFrame writes; little-endian)
 *      OFFSET  SIZE  DESCRIPTION
 *      0       4     frame length, these 4 bytes included
 *      4       1     reference tag of the header object (1; 2 is followed by a 4-byte number)
 *      5       4     kind magic NMGR_NETWORK_HEADER
 *      9       4+n   the format string "i;i;i;i;i;i;i;i;i;i;s;" with its NUL
 *      ...     40    h0 .. h9, one 32-bit word each
 *      ...     4+n   h10, the source machine name with its NUL
 *      192     ...   payload; a body-less packet carries 9 bytes: length 9, type 0, tag 0
 */
#include "netmachines.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <thread>

#include "core/machinfo.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgpacket.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/procbase.h"
#include "core/procstart.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "messages/msgtypes.h"

namespace fs = std::filesystem;

namespace nettest {

namespace {

int gLabCount = 0;
constexpr char kPattern[] = "hvnet-";
/* the test process's ends of the keepers' sockets and of the lab's helpers' input pipes: a
 * forked child closes them, so that a keeper or helper sees the end of file when the test
 * process goes, whoever else is still running */
std::vector<int> gChannels;

void closeChannels() {
    for (int fd : gChannels)
        close(fd);
    gChannels.clear();
}

/* tool - the full path of a program (RunProgram executes paths, not names) */
std::string tool(const std::string& name) {
    std::string path = getenv("PATH") != nullptr ? getenv("PATH") : "";
    path += ":/usr/sbin:/sbin:/usr/bin:/bin";
    std::istringstream dirs(path);
    for (std::string dir; std::getline(dirs, dir, ':');) {
        std::string candidate = dir + "/" + name;
        if (!dir.empty() && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return name;
}

std::string nsPath(const std::string& name) {
    return "/var/run/netns/" + name;
}

/* enter - setns into the namespace file (network or IPC) */
bool enter(const std::string& file, int kind) {
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool done = setns(fd, kind) == 0;
    close(fd);
    return done;
}

bool alive(int pid) {
    if (pid <= 0)
        return false;
    if (kill(pid, 0) != 0)
        return errno == EPERM;
    std::string stat = hvtest::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    return close == std::string::npos || stat.compare(close + 1, 3, " Z ") != 0;
}

/* waitGone - reaps a child of ours within the deadline; its exit code, or -1 */
int waitGone(int pid, std::chrono::milliseconds deadline) {
    int status = 0;
    auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (got < 0 && errno != EINTR)
            return -1;
        if (std::chrono::steady_clock::now() >= end)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

/* stopChild - SIGTERM (or the signal) to a child of ours, SIGKILL after the grace time */
int stopChild(int pid, int signal, std::chrono::milliseconds grace) {
    if (pid <= 0)
        return -1;
    kill(pid, signal);
    int code = waitGone(pid, grace);
    if (code >= 0)
        return code;
    kill(pid, SIGKILL);
    return waitGone(pid, std::chrono::seconds(10));
}

uint32_t word(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

void putWord(std::vector<uint8_t>& b, uint32_t value) {
    for (int i = 0; i < 4; i++)
        b.push_back(uint8_t(value >> (8 * i)));
}

void putString(std::vector<uint8_t>& b, const std::string& text) {
    putWord(b, uint32_t(text.size() + 1));
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
}

std::vector<uint8_t> fromHex(const std::string& hex) {
    std::vector<uint8_t> out;
    int high = -1;
    for (char c : hex) {
        int v = isdigit(static_cast<unsigned char>(c)) ? c - '0'
                : (c >= 'a' && c <= 'f')               ? c - 'a' + 10
                : (c >= 'A' && c <= 'F')               ? c - 'A' + 10
                                                       : -1;
        if (v < 0)
            continue; /* separators */
        if (high < 0) {
            high = v;
        } else {
            out.push_back(uint8_t(high << 4 | v));
            high = -1;
        }
    }
    return out;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    if (!text.empty() && text.back() == separator)
        parts.push_back("");
    return parts;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(tolower(c)); });
    return text;
}

std::string trim(const std::string& text) {
    size_t from = text.find_first_not_of(" \t\r");
    size_t to = text.find_last_not_of(" \t\r");
    return from == std::string::npos ? std::string() : text.substr(from, to - from + 1);
}

/* filesUnder - regular files below dir whose name starts with the prefix */
std::vector<std::string> filesUnder(const std::string& dir, const std::string& prefix) {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file(ec) && it->path().filename().string().rfind(prefix, 0) == 0)
            found.push_back(it->path().string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

bool readLine(int fd, std::string* line) {
    line->clear();
    char c;
    for (;;) {
        ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        if (c == '\n')
            return true;
        line->push_back(c);
    }
}

bool writeLine(int fd, const std::string& line) {
    std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

/* probeOnce - a readiness probe in a child of the keeper (its namespaces, its home), which
 * holds none of the keepers' channels; true when the network manager answered */
bool probeOnce(const std::string& name) {
    return hvtest::MachineAnswers(name, closeChannels);
}

/* startMachine - "hvpmgr startup", then the wait until the machine serves: a process joins
 * it and its network manager answers. None of this reads a trace file, so a machine runs
 * with file tracing off as well as on. */
bool startMachine(hvtest::Machine& m, const std::string& name, std::chrono::seconds deadline) {
    int pidBefore = m.PmgrPid();
    if (m.Run({"startup"}).status != 0)
        return false;
    /* A process manager that gave up has written its pid and is gone: no need to wait on. */
    auto gaveUp = [&] { return m.PmgrPid() > 0 && m.PmgrPid() != pidBefore && !m.PmgrRunning(); };
    bool ready = false;
    hvtest::WaitFor([&] { return gaveUp() || (m.PmgrRunning() && (ready = probeOnce(name))); }, deadline);
    return ready && m.PmgrRunning();
}

/* keeper - the body of a machine's keeper process: the machine lives and dies here */
[[noreturn]] void keeper(int channel, const std::string& ns, const NetMachineOptions& options) {
    prctl(PR_SET_NAME, "hvnet-keeper");
    if (!enter(nsPath(ns), CLONE_NEWNET)) {
        writeLine(channel, "fail cannot enter " + ns);
        _exit(2);
    }
    {
        hvtest::MachineOptions machine;
        machine.name = options.name;
        machine.ownNetwork = false; /* the lab's namespace, entered above */
        machine.configureExtra = std::string("[Details]\nServer=") + (options.server ? "true" : "false") +
                                 "\nDescription=lab machine " + options.name + "\n" + options.details + "\n" +
                                 options.configureExtra;
        machine.procmgr = options.procmgr;
        machine.programs = options.programs;
        machine.roles = options.roles;
        machine.traceFiles = options.traceFiles;
        hvtest::Machine m(machine);
        if (!m.IpcReady()) {
            writeLine(channel, "fail no IPC namespace");
            _exit(2);
        }
        writeLine(channel, "home " + m.home.path());
        for (std::string word; readLine(channel, &word) && word != "quit";) {
            bool ok = false;
            if (word == "start") {
                for (const auto& [name, value] : options.environment)
                    setenv(name.c_str(), value.c_str(), 1);
                ok = startMachine(m, options.name, std::chrono::seconds(60));
                for (const auto& entry : options.environment)
                    unsetenv(entry.first.c_str());
            } else if (word == "stop") {
                ok = m.Shutdown();
            }
            writeLine(channel, ok ? "1" : "0");
        }
    } /* the machine's shutdown, the reaping of what it started, its home removed */
    writeLine(channel, "gone");
    _exit(0);
}

} // namespace

/* ---- frames ---- */

std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

FrameHeader DecodeFrame(const std::vector<uint8_t>& b) {
    FrameHeader h;
    if (b.size() < 9 || word(b, 0) != b.size())
        return h;
    size_t at = 4;
    uint8_t tag = b[at++];
    if (tag == 2)
        at += 4;
    else if (tag != 1)
        return h;
    if (at + 8 > b.size() || word(b, at) != NMGR_NETWORK_HEADER_MAGIC)
        return h;
    at += 4;
    uint32_t formatLength = word(b, at);
    at += 4;
    if (formatLength > 64 || at + formatLength + 44 > b.size())
        return h;
    at += formatLength;
    int32_t w[10];
    for (int i = 0; i < 10; i++, at += 4)
        w[i] = int32_t(word(b, at));
    uint32_t nameLength = word(b, at);
    at += 4;
    if (nameLength > 188 || at + nameLength > b.size())
        return h;
    h.sourceName.assign(reinterpret_cast<const char*>(b.data() + at), nameLength > 0 ? nameLength - 1 : 0);
    h.dataOffset = w[1];
    h.instance = w[2];
    h.sequence = w[3];
    h.acknowledge = w[4];
    h.count = w[5];
    h.type = w[6];
    h.sourceProcess = w[7];
    h.destinationProcess = w[8];
    h.messageType = w[9];
    h.valid = true;
    return h;
}

std::vector<uint8_t> EncodeFrame(const FrameHeader& h) {
    std::vector<uint8_t> b;
    putWord(b, 0);
    b.push_back(1);
    putWord(b, NMGR_NETWORK_HEADER_MAGIC);
    putString(b, NMGR_NETWORK_HEADER_FORMAT);
    for (int32_t v : {0, 192, h.instance, h.sequence, h.acknowledge, h.count, h.type, h.sourceProcess,
                      h.destinationProcess, h.messageType})
        putWord(b, uint32_t(v));
    putString(b, h.sourceName);
    b.resize(192, 0);
    putWord(b, 9); /* the serialised null body: length 9, type 0, the null tag */
    putWord(b, 0);
    b.push_back(0);
    uint32_t length = uint32_t(b.size());
    for (int i = 0; i < 4; i++)
        b[size_t(i)] = uint8_t(length >> (8 * i));
    return b;
}

/* ---- the lab ---- */

NetLab::NetLab(int namespaces, int delayMs, int lossPercent) {
    SweepStale();
    lab_ = ++gLabCount;
    prefix_ = kPattern + std::to_string(getpid()) + "-" + std::to_string(lab_);
    std::string pattern = std::string("/tmp/") + kPattern + "lab-" + std::to_string(getpid()) + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        error_ = "mkdtemp failed";
        return;
    }
    dir_ = pattern;
    const std::string ip = tool("ip");
    auto run = [&](const std::vector<std::string>& args) {
        hvtest::RunResult r = hvtest::RunProgram(ip, args);
        if (r.status != 0 && error_.empty()) {
            error_ = "ip";
            for (const std::string& a : args)
                error_ += " " + a;
            error_ += ": " + r.err;
        }
        return r.status == 0;
    };
    bridge_ = prefix_ + "-br";
    run({"netns", "add", bridge_});
    run({"-n", bridge_, "link", "set", "lo", "up"});
    if (delayMs <= 0) {
        run({"-n", bridge_, "link", "add", "br0", "type", "bridge"});
        run({"-n", bridge_, "link", "set", "br0", "up"});
    } else if (namespaces != 2) {
        error_ = "a delayed link joins two namespaces";
    }
    for (int k = 0; k < namespaces && error_.empty(); k++) {
        std::string ns = prefix_ + "-m" + std::to_string(k);
        if (!run({"netns", "add", ns}))
            break;
        namespaces_.push_back(ns);
        run({"-n", ns, "link", "set", "lo", "up"});
        if (delayMs <= 0) {
            std::string port = "p" + std::to_string(k);
            run({"-n", bridge_, "link", "add", port, "type", "veth", "peer", "name", "eth0", "netns", ns});
            run({"-n", bridge_, "link", "set", port, "master", "br0", "up"});
        } else {
            /* a vde switch per namespace, its tap named eth0 like the veth end */
            std::string sw = dir_ + "/switch" + std::to_string(k);
            StartIn(k, {"vde_switch", "-tap", "eth0", "-sock", sw}, sw + ".log");
            if (!hvtest::WaitFor([&] {
                    return access((sw + "/ctl").c_str(), F_OK) == 0 &&
                           hvtest::RunProgram(ip, {"-n", ns, "link", "show", "eth0"}).status == 0;
                }))
                error_ = "vde_switch did not start in " + ns + ": " + hvtest::ReadFile(sw + ".log");
        }
        run({"-n", ns, "addr", "add", Address(k) + "/24", "broadcast", BroadcastAddress(), "dev", "eth0"});
        run({"-n", ns, "link", "set", "eth0", "up"});
    }
    if (delayMs > 0 && error_.empty()) {
        /* wirefilter joins the two switches and holds every frame back in each direction */
        std::string log = dir_ + "/wirefilter.log";
        std::vector<std::string> filter{"wirefilter", "-v", dir_ + "/switch0:" + dir_ + "/switch1", "-d",
                                        std::to_string(delayMs)};
        if (lossPercent > 0)
            filter.insert(filter.end(), {"-l", std::to_string(lossPercent)});
        StartIn(0, filter, log);
        if (!hvtest::WaitFor([&] { return hvtest::ReadFile(log).find("starting") != std::string::npos; }))
            error_ = "wirefilter did not start: " + hvtest::ReadFile(log);
        capturing_ = 0;
    }
}

NetLab::~NetLab() {
    StopCapture();
    for (int pid : started_) {
        if (alive(pid))
            stopChild(pid, SIGTERM, std::chrono::seconds(5));
        else
            waitGone(pid, std::chrono::milliseconds(0));
        closeInput(pid);
    }
    const std::string ip = tool("ip");
    for (const std::string& ns : namespaces_)
        hvtest::RunProgram(ip, {"netns", "del", ns});
    if (!bridge_.empty())
        hvtest::RunProgram(ip, {"netns", "del", bridge_});
    if (!dir_.empty()) {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
}

std::string NetLab::Address(int k) const {
    return "10.31." + std::to_string(lab_ % 250) + "." + std::to_string(k + 1);
}

std::string NetLab::BroadcastAddress() const {
    return "10.31." + std::to_string(lab_ % 250) + ".255";
}

std::string NetLab::AddressTrace(int k, int port) const {
    char text[64];
    snprintf(text, sizeof text, "%d:0x%08lx:%d", AF_INET,
             (10ul << 24) | (31ul << 16) | (static_cast<unsigned long>(lab_ % 250) << 8) |
                 static_cast<unsigned long>(k + 1),
             port);
    return text;
}

hvtest::RunResult NetLab::Exec(int k, const std::vector<std::string>& command) const {
    std::vector<std::string> args{"netns", "exec", k < 0 ? bridge_ : Namespace(k)};
    args.insert(args.end(), command.begin(), command.end());
    return hvtest::RunProgram(tool("ip"), args);
}

hvtest::RunResult NetLab::ExecBridge(const std::vector<std::string>& command) const {
    return Exec(-1, command);
}

int NetLab::StartIn(int k, const std::vector<std::string>& command, const std::string& outFile) {
    std::string ns = k < 0 ? bridge_ : Namespace(k);
    std::string ip = tool("ip");
    /* its standard input is a pipe the lab holds open: tools that end at the end of their
     * input (vde_switch, wirefilter) end with the test process, however it ends */
    int input[2];
    if (pipe2(input, O_CLOEXEC) != 0)
        return -1;
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        closeChannels();
        dup2(input[0], STDIN_FILENO);
        prctl(PR_SET_PDEATHSIG, SIGINT);
        int fd = open(outFile.empty() ? "/dev/null" : outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
            close(fd);
        }
        std::vector<std::string> all{ip, "netns", "exec", ns};
        all.insert(all.end(), command.begin(), command.end());
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(ip.c_str(), argv.data()); /* ip netns exec execs the command in this process */
        _exit(127);
    }
    close(input[0]);
    if (pid > 0) {
        started_.push_back(pid);
        inputs_[pid] = input[1];
        gChannels.push_back(input[1]);
    } else {
        close(input[1]);
    }
    return pid;
}

void NetLab::closeInput(int pid) {
    auto it = inputs_.find(pid);
    if (it == inputs_.end())
        return;
    gChannels.erase(std::remove(gChannels.begin(), gChannels.end(), it->second), gChannels.end());
    close(it->second);
    inputs_.erase(it);
}

int NetLab::Stop(int pid, int signal, std::chrono::milliseconds grace) {
    auto it = std::find(started_.begin(), started_.end(), pid);
    if (it == started_.end())
        return -1;
    started_.erase(it);
    int code = stopChild(pid, signal, grace);
    closeInput(pid);
    return code;
}

bool NetLab::SendDatagrams(int k, int fromPort, const std::string& address, int port,
                           const std::vector<std::vector<uint8_t>>& datagrams) const {
    static const char kSend[] = "import socket, sys\n"
                                "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                                "s.bind(('0.0.0.0', int(sys.argv[1])))\n"
                                "for d in sys.argv[4:]:\n"
                                "    s.sendto(bytes.fromhex(d), (sys.argv[2], int(sys.argv[3])))\n";
    std::vector<std::string> command{tool("python3"),          "-c",    kSend,
                                     std::to_string(fromPort), address, std::to_string(port)};
    for (const std::vector<uint8_t>& d : datagrams)
        command.push_back(Hex(d));
    hvtest::RunResult r = Exec(k, command);
    if (r.status != 0)
        fprintf(stderr, "sending datagrams from %s failed: %s\n", Namespace(k).c_str(), r.err.c_str());
    return r.status == 0;
}

bool NetLab::nft(int k, const std::string& script) {
    std::string file = dir_ + "/nft-" + std::to_string(k) + ".rules";
    /* Declaring the table first makes the delete succeed whether or not it existed. */
    hvtest::WriteFile(file, "table inet hvnetfault {}\ndelete table inet hvnetfault\n" + script);
    hvtest::RunResult r = Exec(k, {tool("nft"), "-f", file});
    if (r.status != 0)
        fprintf(stderr, "nft in %s failed: %s\n", Namespace(k).c_str(), r.err.c_str());
    return r.status == 0;
}

bool NetLab::Loss(int k, int percent) {
    std::string p = (percent >= 100 ? std::string() : "numgen random mod 100 < " + std::to_string(percent)) +
                    " counter drop";
    return nft(k, "table inet hvnetfault {\n"
                  " chain in { type filter hook input priority 0; policy accept;\n"
                  "  udp dport " +
                      std::to_string(kNmgrPort) + " " + p +
                      "; }\n"
                      " chain out { type filter hook output priority 0; policy accept;\n"
                      "  udp dport " +
                      std::to_string(kNmgrPort) + " " + p +
                      "; }\n"
                      "}\n");
}

bool NetLab::Cut(int k) {
    return nft(k, "table inet hvnetfault {\n"
                  " chain in { type filter hook input priority 0; policy accept; iifname \"eth0\" drop; }\n"
                  " chain out { type filter hook output priority 0; policy accept; oifname \"eth0\" drop; }\n"
                  "}\n");
}

long NetLab::Dropped(int k) const {
    hvtest::RunResult r = Exec(k, {tool("nft"), "list", "table", "inet", "hvnetfault"});
    long dropped = 0;
    for (size_t at = r.out.find("counter packets "); at != std::string::npos;
         at = r.out.find("counter packets ", at + 1))
        dropped += atol(r.out.c_str() + at + strlen("counter packets "));
    return dropped;
}

bool NetLab::Heal(int k) {
    return nft(k, "");
}

namespace {

/* The UDP port of the datagrams that show a capture live: the discard port, on which nothing
 * of the lab listens; Frames leaves them out. */
constexpr int kCaptureProbePort = 9;

/* captureLive - broadcasts probe datagrams from machine 0 (out through the link the capture
 * watches) until the capture file holds a packet: tshark says "Capturing on" before its
 * capture child has opened the interface, and what crosses the link in between is lost. */
bool captureLive(const NetLab& lab, const std::string& file) {
    static const char kProbe[] = "import os, socket, sys, time\n"
                                 "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                                 "s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)\n"
                                 "end = time.monotonic() + 20\n"
                                 "while time.monotonic() < end:\n"
                                 "    if os.path.exists(sys.argv[1]) and os.path.getsize(sys.argv[1]) > 24:\n"
                                 "        sys.exit(0)\n" /* more than the pcap file header */
                                 "    s.sendto(b'capture probe', (sys.argv[2], int(sys.argv[3])))\n"
                                 "    time.sleep(0.05)\n"
                                 "sys.exit(1)\n";
    return lab.Exec(0, {tool("python3"), "-c", kProbe, file, lab.BroadcastAddress(),
                        std::to_string(kCaptureProbePort)})
               .status == 0;
}

} // namespace

bool NetLab::StartCapture(const std::string& filter) {
    StopCapture();
    capture_ = dir_ + "/capture-" + std::to_string(time(nullptr)) + ".pcap";
    std::string log = capture_ + ".log";
    tshark_ = StartIn(capturing_,
                      {tool("tshark"), "-i", capturing_ < 0 ? "br0" : "eth0", "-f",
                       "(" + filter + ") or (udp dst port " + std::to_string(kCaptureProbePort) + ")", "-F",
                       "pcap", "-w", capture_, "-q"},
                      log);
    if (tshark_ <= 0)
        return false;
    bool capturing = hvtest::WaitFor(
        [&] { return hvtest::ReadFile(log).find("Capturing on") != std::string::npos || !alive(tshark_); },
        std::chrono::seconds(20));
    if (!capturing || !alive(tshark_) || !captureLive(*this, capture_)) {
        fprintf(stderr, "tshark did not start: %s\n", hvtest::ReadFile(log).c_str());
        return false;
    }
    return true;
}

bool NetLab::StopCapture() {
    if (tshark_ <= 0)
        return false;
    int pid = tshark_;
    tshark_ = -1;
    /* a moment for the last datagrams to reach the file, then tshark's orderly end */
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return Stop(pid, SIGINT, std::chrono::seconds(10)) >= 0;
}

std::vector<CapturedFrame> NetLab::Frames() const {
    std::vector<CapturedFrame> frames;
    if (capture_.empty())
        return frames;
    hvtest::RunResult r =
        hvtest::RunProgram(tool("tshark"), {"-r", capture_,
                                            "-d", "udp.port==" + std::to_string(kNmgrPort) + ",data",
                                            "-T", "fields",
                                            "-E", "separator=|",
                                            "-e", "frame.time_relative",
                                            "-e", "ip.src",
                                            "-e", "ip.dst",
                                            "-e", "udp.srcport",
                                            "-e", "udp.dstport",
                                            "-e", "udp.length",
                                            "-e", "data.data"});
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f = split(line, '|');
        if (f.size() < 7 || f[5].empty())
            continue;
        CapturedFrame c;
        c.time = atof(f[0].c_str());
        c.source = f[1];
        c.destination = f[2];
        c.sourcePort = atoi(f[3].c_str());
        c.destinationPort = atoi(f[4].c_str());
        if (c.destinationPort == kCaptureProbePort)
            continue; /* the probes that showed the capture live */
        c.length = atoi(f[5].c_str()) - 8;
        c.bytes = fromHex(f[6]);
        c.header = DecodeFrame(c.bytes);
        frames.push_back(c);
    }
    return frames;
}

void NetLab::SweepStale() {
    hvtest::RunResult r = hvtest::RunProgram(tool("ip"), {"netns", "list"});
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        std::string name = line.substr(0, line.find(' '));
        if (name.rfind(kPattern, 0) != 0)
            continue;
        int pid = atoi(name.c_str() + strlen(kPattern));
        if (pid > 0 && pid != getpid() && kill(pid, 0) != 0 && errno == ESRCH)
            hvtest::RunProgram(tool("ip"), {"netns", "del", name});
    }
    /* and the scratch directories: /tmp/hvnet-lab-<pid>-XXXXXX */
    const std::string dirs = std::string(kPattern) + "lab-";
    std::error_code ec;
    for (auto it = fs::directory_iterator("/tmp", ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        std::string name = it->path().filename().string();
        int pid = name.rfind(dirs, 0) == 0 ? atoi(name.c_str() + dirs.size()) : 0;
        std::error_code removeError;
        if (pid > 0 && pid != getpid() && kill(pid, 0) != 0 && errno == ESRCH)
            fs::remove_all(it->path(), removeError);
    }
}

/* ---- machines ---- */

std::string DefaultNmgrConfig() {
    return "[Timeouts]\nBroadcast=5\nConnect=5\n\n[Network]\nDo not resolve=true\n\n";
}

NetMachine::NetMachine(NetLab& lab, int index, const NetMachineOptions& options)
    : lab_(lab), index_(index), options_(options) {
    int pair[2];
    if (index < 0 || index >= lab.Size() || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return;
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(pair[0]);
        closeChannels();
        try {
            keeper(pair[1], lab.Namespace(index), options);
        } catch (...) {
            _exit(3);
        }
    }
    close(pair[1]);
    if (pid < 0) {
        close(pair[0]);
        return;
    }
    keeper_ = pid;
    channel_ = pair[0];
    gChannels.push_back(channel_);
    std::string line;
    if (readLine(channel_, &line) && line.rfind("home ", 0) == 0) {
        home_ = line.substr(5);
        /* the local stanza is made of configure.cfg [Details] and version.cfg [Details] */
        hvtest::WriteFile(File("config/version.cfg"), "[Details]\nHVVersion=7010\nHVBuildLevel=1\n\n");
        hvtest::WriteFile(File("config/hvnmgr.cfg"), DefaultNmgrConfig() + options.nmgrConfig);
    } else {
        fprintf(stderr, "machine %s: %s\n", options.name.c_str(), line.c_str());
    }
}

NetMachine::~NetMachine() {
    for (int pid : spawned_)
        if (alive(pid))
            stopChild(pid, SIGTERM, std::chrono::seconds(5));
        else
            waitGone(pid, std::chrono::milliseconds(0));
    if (keeper_ > 0) {
        writeLine(channel_, "quit");
        std::string line;
        readLine(channel_, &line); /* "gone", or the end of the keeper */
        if (waitGone(keeper_, std::chrono::seconds(90)) < 0) {
            kill(keeper_, SIGKILL);
            waitGone(keeper_, std::chrono::seconds(10));
        }
    }
    if (channel_ >= 0) {
        gChannels.erase(std::remove(gChannels.begin(), gChannels.end(), channel_), gChannels.end());
        close(channel_);
    }
}

bool NetMachine::command(const std::string& word) {
    std::string answer;
    return keeper_ > 0 && writeLine(channel_, word) && readLine(channel_, &answer) && answer == "1";
}

bool NetMachine::Start() {
    return command("start");
}

bool NetMachine::Stop() {
    return command("stop");
}

std::string NetMachine::NmgrTrace() const {
    std::string text;
    for (const std::string& file : filesUnder(home_, "hvnmgr"))
        if (file.size() > 4 && file.compare(file.size() - 4, 4, ".log") == 0)
            text += hvtest::ReadFile(file);
    return text;
}

std::string NetMachine::PmgrTrace() const {
    std::string text;
    /* Only the trace files: bin/hvpmgr is the program itself, and holds every trace text. */
    for (const std::string& file : filesUnder(home_, "hvpmgr"))
        if (file.size() > 4 && file.compare(file.size() - 4, 4, ".log") == 0)
            text += hvtest::ReadFile(file);
    return text;
}

int NetMachine::NmgrPid() const {
    return DaemonPid("hvnmgr");
}

int NetMachine::DaemonPid(const std::string& name) const {
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return -1;
    int found = -1;
    const std::string want = "HVHOME=" + home_;
    while (dirent* entry = readdir(proc)) {
        int pid = atoi(entry->d_name);
        if (pid <= 0)
            continue;
        std::string base = "/proc/" + std::string(entry->d_name);
        std::string cmdline = hvtest::ReadFile(base + "/cmdline");
        std::string program = cmdline.substr(0, cmdline.find('\0'));
        if (fs::path(program).filename() != name || !alive(pid))
            continue;
        std::string environment = hvtest::ReadFile(base + "/environ");
        for (const std::string& item : split(environment, '\0'))
            if (item == want)
                found = pid;
    }
    closedir(proc);
    return found;
}

int NetMachine::Spawn(const std::function<int()>& body) {
    std::string ns = nsPath(lab_.Namespace(index_));
    std::string ipc = "/proc/" + std::to_string(keeper_) + "/ns/ipc";
    std::string home = home_;
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        closeChannels();
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (!enter(ns, CLONE_NEWNET) || !enter(ipc, CLONE_NEWIPC))
            _exit(120);
        setenv("HVHOME", home.c_str(), 1);
        int code = 121;
        try { /* an exception must never carry this child back into the test's own code */
            code = body();
        } catch (...) {
        }
        _exit(code);
    }
    if (pid > 0)
        spawned_.push_back(pid);
    return pid;
}

bool NetMachine::Enter() const {
    if (keeper_ <= 0 || !enter(nsPath(lab_.Namespace(index_)), CLONE_NEWNET) ||
        !enter("/proc/" + std::to_string(keeper_) + "/ns/ipc", CLONE_NEWIPC))
        return false;
    setenv("HVHOME", home_.c_str(), 1);
    return true;
}

hvtest::RunResult NetMachine::Run(const std::vector<std::string>& command) const {
    std::vector<std::string> args{"--net=" + nsPath(lab_.Namespace(index_)),
                                  "--ipc=/proc/" + std::to_string(keeper_) + "/ns/ipc", "--"};
    args.insert(args.end(), command.begin(), command.end());
    return hvtest::RunProgram(tool("nsenter"), args, {{"HVHOME", home_}});
}

/* ---- inside a role ---- */

bool JoinMachine(const char* title) {
    return ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, title, PROC_TAG_END) != 0;
}

int32_t WaitMachineId(const std::string& machine, std::chrono::seconds deadline) {
    int32_t id = 0;
    hvtest::WaitFor([&] { return MsgMachineNameToId(&id, machine.c_str()) != 0 && id > 1; }, deadline);
    return id > 1 ? id : 0;
}

int JoinAndReach(const char* title, const std::string& machine, std::chrono::seconds deadline) {
    if (!JoinMachine(title) || WaitMachineId(machine, deadline) == 0)
        return 80;
    bool up = hvtest::WaitFor([&] { return ProcIsProcessRunning(1, machine.c_str()) == 1; }, deadline);
    return up ? 0 : 81;
}

/* ---- machines.dat ---- */

StanzaText ReadStanzas(const std::string& path) {
    StanzaText stanzas;
    std::istringstream in(hvtest::ReadFile(path));
    std::string title;
    for (std::string line; std::getline(in, line);) {
        line = trim(line);
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
            title = line.substr(1, line.size() - 2);
            size_t colon = title.find(':');
            title = lower(colon == std::string::npos ? title : title.substr(colon + 1));
            stanzas[title];
        } else if (size_t eq = line.find('='); eq != std::string::npos && !title.empty()) {
            stanzas[title][lower(trim(line.substr(0, eq)))] = trim(line.substr(eq + 1));
        }
    }
    return stanzas;
}

std::vector<std::string> Values(const std::string& text) {
    std::vector<std::string> values;
    for (const std::string& v : split(text, ','))
        if (!trim(v).empty())
            values.push_back(trim(v));
    return values;
}

/* The small process helpers, for the benchmark that drives a lab of its own. */
std::string Tool(const std::string& name) {
    return tool(name);
}
bool Alive(int pid) {
    return alive(pid);
}
bool ReadLine(int fd, std::string* line) {
    return readLine(fd, line);
}
bool WriteLine(int fd, const std::string& line) {
    return writeLine(fd, line);
}

} // namespace nettest
