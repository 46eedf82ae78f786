/*
 * NAME
 *      hvstandin_cmgr - test stand-in for the communications manager of one machine
 *
 * SYNOPSIS
 *      hvstandin_cmgr [port]
 *
 * DESCRIPTION
 *      Listens on 127.0.0.1 at the port given, or at the comms port of the home's
 *      configuration (MsgGetCommsPort), and plays the communications manager's part of the
 *      IPC protocol for processes of the local machine:
 *
 *      - every connection speaks the full-packet framing: a 192-byte head whose length word
 *        (offset 4) gives the packet's size, then the rest of the packet;
 *      - the first packet of a connection must be MSG_IPC_CONNECT_MSG (2716) with a
 *        MSG_IPC_CONNECT body; its system process id registers the connection (a later
 *        registration of the same id replaces the earlier one); a connection that sends
 *        anything else first, or an impossible length, is closed;
 *      - MSG_DISCONNECT_MSG (2708), which a closing process sends on its end, closes that
 *        connection at once, as a channel end does;
 *      - every later packet is routed by its routing word (offset 0): a positive word is a
 *        local process id and the packet goes, whole and unchanged, to the connection
 *        registered for it; packets for unknown or unregistered ids are dropped, as are
 *        packets for other machines (word 3 without a network manager registered).
 *
 *      It runs until SIGTERM or SIGINT, which only set a flag; the loop then closes every
 *      connection and exits 0. The end of the process that started it sends it SIGTERM, so
 *      a test that dies leaves no stand-in behind. It writes "ready <port>" on standard output once
 * listening.
 */
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <vector>

#include "core/context.h"
#include "core/memory.h"
#include "core/msgpacket.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "messages/msgtypes.h"

namespace {

const size_t kHead = MSG_PACKET_HEAD_SIZE;
const uint32_t kMaxPacket = 64u * 1024 * 1024; /* larger lengths are a broken peer */

volatile sig_atomic_t gStop = 0;

void onSignal(int) {
    gStop = 1;
}

uint32_t get32(const unsigned char* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

struct Connection {
    int fd = -1;
    int32_t processId = -1; /* -1 until registered */
    std::vector<unsigned char> in;
    std::vector<unsigned char> out;
};

/* registrationId - the system process id of a MSG_IPC_CONNECT_MSG packet, or -1 */
int32_t registrationId(const std::vector<unsigned char>& bytes) {
    if (get32(bytes.data() + MSG_PACKET_TYPE_OFFSET) != MSG_IPC_CONNECT_MSG)
        return -1;
    MsgPacketO* packet = nullptr;
    if (ObjCreateInternal(reinterpret_cast<void**>(&packet), OBJ_SIZE_UNSPECIFIED, MSG_PACKET_MAGIC, "d;",
                          nullptr, MemGetDefaultPoolId()) == 0)
        return -1;
    packet->data.data = MemAllocateFromPool(int32_t(bytes.size()), MemGetDefaultPoolId());
    int32_t id = -1;
    if (packet->data.data != nullptr) {
        memcpy(packet->data.data, bytes.data(), bytes.size());
        packet->data.size = int32_t(bytes.size());
        MsgIpcConnectO* body = nullptr;
        if (MsgObjectFromPacketInternal(reinterpret_cast<void**>(&body), packet, MSG_IPC_CONNECT_MAGIC) &&
            body != nullptr)
            id = body->processId;
        ObjRelease(&body);
    }
    ObjRelease(&packet);
    return id;
}

class Manager {
public:
    explicit Manager(int listener) : listener_(listener) {}

    void run() {
        while (!gStop) {
            std::vector<pollfd> fds;
            fds.push_back({listener_, POLLIN, 0});
            for (auto& [fd, c] : connections_)
                fds.push_back({fd, short(POLLIN | (c->out.empty() ? 0 : POLLOUT)), 0});
            int n = poll(fds.data(), fds.size(), 500);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (fds[0].revents & POLLIN)
                accept();
            for (size_t i = 1; i < fds.size(); ++i) {
                auto it = connections_.find(fds[i].fd);
                if (it == connections_.end())
                    continue;
                if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) && !read(*it->second)) {
                    drop(fds[i].fd);
                    continue;
                }
                if ((fds[i].revents & POLLOUT) && !write(*it->second))
                    drop(fds[i].fd);
            }
        }
        for (auto& [fd, c] : connections_)
            close(fd);
    }

private:
    void accept() {
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        connections_[fd] = std::move(c);
    }

    void drop(int fd) {
        auto it = connections_.find(fd);
        if (it == connections_.end())
            return;
        auto reg = registered_.find(it->second->processId);
        if (reg != registered_.end() && reg->second == fd)
            registered_.erase(reg);
        close(fd);
        connections_.erase(it);
    }

    /* read - take what the socket has and route every complete packet; false to drop */
    bool read(Connection& c) {
        unsigned char buffer[65536];
        for (;;) {
            ssize_t got = ::read(c.fd, buffer, sizeof buffer);
            if (got == 0) {
                /* The peer has gone: what it sent before closing is still delivered. */
                packets(c);
                return false;
            }
            if (got < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                    return packets(c);
                packets(c);
                return false;
            }
            c.in.insert(c.in.end(), buffer, buffer + got);
        }
    }

    bool packets(Connection& c) {
        while (c.in.size() >= kHead) {
            uint32_t length = get32(c.in.data() + MSG_PACKET_LENGTH_OFFSET);
            if (length < kHead || length > kMaxPacket)
                return false;
            if (c.in.size() < length)
                return true;
            std::vector<unsigned char> packet(c.in.begin(), c.in.begin() + length);
            c.in.erase(c.in.begin(), c.in.begin() + length);
            if (!route(c, packet))
                return false;
        }
        return true;
    }

    bool route(Connection& c, std::vector<unsigned char>& packet) {
        /* A process that closes its end asks for the disconnect; the channel ends here. */
        if (get32(packet.data() + MSG_PACKET_TYPE_OFFSET) == MSG_DISCONNECT_MSG)
            return false;
        if (c.processId < 0) {
            int32_t id = registrationId(packet);
            if (id < 0)
                return false;
            c.processId = id;
            registered_[id] = c.fd;
            return true;
        }
        int32_t word = int32_t(get32(packet.data() + MSG_PACKET_ROUTING_OFFSET));
        auto target = registered_.find(word);
        if (word <= 0 || target == registered_.end())
            return true;
        Connection& to = *connections_[target->second];
        to.out.insert(to.out.end(), packet.begin(), packet.end());
        if (!write(to))
            to.in.clear(), to.out.clear();
        return true;
    }

    bool write(Connection& c) {
        while (!c.out.empty()) {
            ssize_t sent = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
            if (sent < 0)
                return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            c.out.erase(c.out.begin(), c.out.begin() + sent);
        }
        return true;
    }

    int listener_;
    std::map<int, std::unique_ptr<Connection>> connections_;
    std::map<int32_t, int> registered_; /* system process id -> connection */
};

} // namespace

int main(int argc, char** argv) {
    if (ContextInitialize() != 1) {
        fprintf(stderr, "hvstandin_cmgr: cannot start the core library\n");
        return 1;
    }
    int port = argc > 1 ? atoi(argv[1]) : MsgGetCommsPort();
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    signal(SIGPIPE, SIG_IGN);

    int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 64) != 0) {
        fprintf(stderr, "hvstandin_cmgr: cannot listen on 127.0.0.1:%d: %s\n", port, strerror(errno));
        return 1;
    }
    printf("ready %d\n", port);
    fflush(stdout);
    Manager(listener).run();
    close(listener);
    ContextReleaseThread();
    return 0;
}
