/*
 * sgsim - the SCSI devices of one test, served to programs running under libsgshim.so
 *
 * SYNOPSIS
 *   sgsim -s SOCKET -t TABLE [-d LOGDIR]
 *
 * DESCRIPTION
 *   Loads the device table (format in table.cpp), listens on the Unix socket and serves every
 *   connection on a thread of its own (requests in sgwire.h). A connection that opens a node
 *   holds it open until it ends; LIST answers the node table, CTL takes one control line:
 *     fault NODE ...        appends to the node's fault script (keys as in the table)
 *     clearfaults NODE      empties it
 *     clearlog NODE         empties the node's log
 *     version N             sets the generic driver version reported from now on
 *     counter DRIVE PAGE CODE VALUE   sets a counter of an MMC drive's error counter page
 *                           (page 2 write, 3 read; parameter 0 to 6; numbers as strtoull)
 *     notes                 what sgsim chose for itself (for example no loop device)
 *   Per-node logs go to LOGDIR (nodes.cpp).
 *
 * DIAGNOSTICS
 *   A table that does not load ends sgsim with status 2 and the line at fault on stderr.
 *   SIGTERM and SIGINT remove the socket and end it with status 0.
 */
#include "sgsim.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "../sgwire.h"
#include "mmc.h"

namespace {

volatile sig_atomic_t gStop = 0;

void onSignal(int) {
    gStop = 1;
}

/* readFrame - one request: its operation and body; false at the end of the connection */
bool readFrame(int fd, uint8_t& op, std::vector<uint8_t>& body) {
    uint8_t head[5];
    if (!sgwire::RecvAll(fd, head, sizeof head))
        return false;
    uint32_t len = hv::GetLe32(head);
    if (len < 1 || len > sgwire::kMaxFrame)
        return false;
    op = head[4];
    body.resize(len - 1);
    return sgwire::RecvAll(fd, body.data(), body.size());
}

std::vector<uint8_t> listNodes(sgsim::Sim& sim) {
    sgwire::Writer w(0);
    w.u32(uint32_t(sim.nodes.size()));
    for (const auto& n : sim.nodes)
        w.u32(n->major).u32(n->minor).u16(uint16_t(n->path.size())).text(n->path);
    return w.frame();
}

std::vector<uint8_t> control(sgsim::Sim& sim, const std::string& line) {
    std::istringstream in(line);
    std::string word, arg;
    in >> word >> arg;
    int32_t result = 0;
    std::string text;
    std::lock_guard<std::mutex> hold(sim.lock);
    if (word == "fault") {
        if (!sgsim::ParseFault(sim, line, text))
            result = -EINVAL;
    } else if (word == "clearfaults" || word == "clearlog") {
        sgsim::Node* n = sim.find(arg.compare(0, 5, "/dev/") == 0 ? arg : "/dev/" + arg);
        if (!n)
            result = -ENOENT, text = "no node " + arg;
        else if (word == "clearfaults")
            n->faults.clear();
        else
            sgsim::ClearLog(sim, *n);
    } else if (word == "version") {
        sim.version = atoi(arg.c_str());
    } else if (word == "notes") {
        for (const auto& note : sim.notes)
            text += note + "\n";
    } else if (word == "counter") {
        auto* mmc = dynamic_cast<sgsim::Mmc*>(sim.device(arg));
        std::string page, code, value;
        char *e1 = nullptr, *e2 = nullptr, *e3 = nullptr;
        bool parsed = bool(in >> page >> code >> value);
        unsigned long long p = parsed ? strtoull(page.c_str(), &e1, 0) : 0;
        unsigned long long k = parsed ? strtoull(code.c_str(), &e2, 0) : 0;
        unsigned long long v = parsed ? strtoull(value.c_str(), &e3, 0) : 0;
        if (mmc == nullptr)
            result = -ENOENT, text = "no mmc drive " + arg;
        else if (!parsed || *e1 != '\0' || *e2 != '\0' || *e3 != '\0' || p > 0xFF || k > 0xFFFF ||
                 !mmc->setCounter(uint8_t(p), uint16_t(k), v))
            result = -EINVAL, text = "counter DRIVE PAGE CODE VALUE";
    } else if (word == "earlywarning") {
        /* "earlywarning TAPE BYTES": the tape's early-warning zone from now on */
        auto* tape = dynamic_cast<sgsim::Tape*>(sim.device(arg));
        std::string size;
        char* end = nullptr;
        uint64_t bytes = (in >> size) ? strtoull(size.c_str(), &end, 0) : 0;
        if (tape == nullptr)
            result = -ENOENT, text = "no tape " + arg;
        else if (size.empty() || *end != '\0')
            result = -EINVAL, text = "earlywarning TAPE BYTES";
        else
            tape->earlyWarning = bytes;
    } else {
        result = -EINVAL;
        text = "unknown control " + word;
    }
    return sgwire::Writer(0).i32(result).text(text).frame();
}

/* serve - one connection, from its first request to its end */
void serve(sgsim::Sim& sim, int fd) {
    uint8_t op;
    std::vector<uint8_t> body;
    sgsim::Open open;
    bool opened = false;
    while (readFrame(fd, op, body)) {
        std::vector<uint8_t> reply;
        sgwire::Reader r(body.data(), body.size());
        if (!opened && op == sgwire::LIST) {
            std::lock_guard<std::mutex> hold(sim.lock);
            reply = listNodes(sim);
        } else if (!opened && op == sgwire::CTL) {
            reply = control(sim, std::string(body.begin(), body.end()));
        } else if (!opened && op == sgwire::OPEN) {
            int flags = int(r.u32());
            std::string path(reinterpret_cast<const char*>(r.rest()), r.left());
            sgsim::Node* node;
            {
                std::lock_guard<std::mutex> hold(sim.lock);
                node = sim.find(path);
            }
            int32_t result = -ENOENT;
            if (node) {
                open.node = node;
                open.flags = flags;
                result = sgsim::NodeOpen(sim, open);
                opened = result == 0;
            }
            reply =
                sgwire::Writer(0).i32(result).u32(node ? node->major : 0).u32(node ? node->minor : 0).frame();
        } else if (opened && op == sgwire::READ) {
            std::vector<uint8_t> data;
            int32_t result = sgsim::NodeRead(sim, open, r.u32(), data);
            sgwire::Writer w(0);
            w.i32(result);
            if (result > 0)
                w.bytes(data.data(), data.size());
            reply = w.frame();
        } else if (opened && op == sgwire::WRITE) {
            reply = sgwire::Writer(0).i32(sgsim::NodeWrite(sim, open, body.data(), body.size())).frame();
        } else if (opened && op == sgwire::IOCTL) {
            reply = sgsim::NodeIoctl(sim, open, body.data(), body.size());
        } else if (opened && op == sgwire::LSEEK) {
            int64_t offset = r.i64();
            int whence = int(r.u32());
            reply = sgwire::Writer(0).i64(sgsim::NodeLseek(sim, open, offset, whence)).frame();
        } else if (opened && op == sgwire::SYNC) {
            reply = sgwire::Writer(0).i32(sgsim::NodeSync(sim, open)).frame();
        } else if (opened && op == sgwire::FLAGS) {
            open.flags = int(r.u32());
            reply = sgwire::Writer(0).i32(0).frame();
        } else {
            break; /* out of order: the client is broken, drop it */
        }
        if (!sgwire::SendAll(fd, reply.data(), reply.size()))
            break;
    }
    if (opened)
        sgsim::NodeClose(sim, open);
    close(fd);
}

int usage() {
    fprintf(stderr, "usage: sgsim -s SOCKET -t TABLE [-d LOGDIR]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string socketPath, tablePath, logDir;
    int opt;
    while ((opt = getopt(argc, argv, "s:t:d:")) != -1) {
        if (opt == 's')
            socketPath = optarg;
        else if (opt == 't')
            tablePath = optarg;
        else if (opt == 'd')
            logDir = optarg;
        else
            return usage();
    }
    if (socketPath.empty() || tablePath.empty())
        return usage();
    std::ifstream in(tablePath);
    if (!in) {
        fprintf(stderr, "sgsim: cannot read %s\n", tablePath.c_str());
        return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    auto* sim = new sgsim::Sim; /* lives until the process ends: connection threads use it */
    sim->logDir = logDir;
    std::string error;
    if (!sgsim::LoadTable(*sim, text.str(), error)) {
        fprintf(stderr, "sgsim: %s: %s\n", tablePath.c_str(), error.c_str());
        return 2;
    }
    for (const auto& note : sim->notes)
        fprintf(stderr, "sgsim: %s\n", note.c_str());

    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof addr.sun_path) {
        fprintf(stderr, "sgsim: socket path too long\n");
        return 2;
    }
    memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    unlink(socketPath.c_str());
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener, 64) != 0) {
        fprintf(stderr, "sgsim: %s: %s\n", socketPath.c_str(), strerror(errno));
        return 2;
    }
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    while (!gStop) {
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0)
            continue;
        int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::thread(serve, std::ref(*sim), fd).detach();
    }
    unlink(socketPath.c_str());
    /* Loop devices are set to clear themselves once their descriptor closes. */
    for (auto& d : sim->devices)
        if (auto* disk = dynamic_cast<sgsim::Disk*>(d.get()); disk && disk->fd >= 0)
            close(disk->fd);
    _exit(0);
}
