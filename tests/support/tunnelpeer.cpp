/*
 * NAME
 *      hvtunnelpeer - the tunnel service (process 11) of one machine, a peer outside the
 *      system, for tests: a small program of our own (test tooling)
 *
 * SYNOPSIS
 *      hvtunnelpeer tunnel-port [listen-address]
 *
 * DESCRIPTION
 *      Registers with the communications manager of the home's configuration as system
 *      process 11 and listens at the tunnel port on 127.0.0.1, or on the dotted address
 *      given (0.0.0.0: every address of the machine, so that the completers of other
 *      machines reach it). It does what the message layer expects of a tunnel service:
 *
 *      - MSG_TUNNEL_LISTEN_REQUEST_MSG (2717) {local port, peer address} records that a
 *        connection from that peer is to be forwarded to that local port;
 *      - a connection that arrives at the tunnel port first sends MSG_TUNNEL_CONNECT_MSG
 *        (2718) in the channel framing (8-byte head: length, type; then the body, an
 *        address or none). The peer takes the recorded request whose peer is that
 *        address, or else the oldest one, connects to 127.0.0.1 at its port and from then
 *        on relays the bytes both ways unchanged. A connection that sends anything else
 *        first, or that no request waits for, is closed.
 *      - MSG_PING_MSG is answered, so that a test can tell when it is registered.
 *
 *      It writes "ready <port>" on standard output once registered and listening, and runs
 *      until SIGTERM or SIGINT, which only set a flag; it then closes everything and exits 0.
 */
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "hv/bytes.h"
#include "loopback.h"
#include "core/context.h"
#include "core/msgbase.h"
#include "core/msgconnect.h"
#include "core/msgsend.h"
#include "core/objserial.h"
#include "core/procbase.h"
#include "core/timeout.h"
#include "messages/msgtypes.h"

namespace {

volatile sig_atomic_t gStop = 0;

void onSignal(int) {
    gStop = 1;
}

struct Request {
    int port;
    MsgAddressO* peer; /* one reference, or null */
};

struct Relay {
    int a;
    int b;
};

std::vector<Request> gRequests;
std::vector<Relay> gRelays;

uint32_t get32(const unsigned char* at) {
    return hv::GetLe32(at);
}

bool readAll(int fd, void* buffer, size_t length) {
    auto* at = static_cast<char*>(buffer);
    while (length > 0) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0)
            return false;
        ssize_t n = read(fd, at, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        length -= size_t(n);
    }
    return true;
}

bool writeAll(int fd, const char* at, size_t length) {
    while (length > 0) {
        ssize_t n = send(fd, at, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        length -= size_t(n);
    }
    return true;
}

int listenOn(int port, in_addr_t address) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = address;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 8) != 0) {
        close(s);
        return -1;
    }
    return s;
}

/* takeRequest - the request for this peer, else the oldest; its port, or 0 */
int takeRequest(MsgAddressO* peer) {
    if (gRequests.empty())
        return 0;
    size_t chosen = 0;
    for (size_t i = 0; i < gRequests.size(); ++i)
        if (peer != nullptr && MsgAddressEqual(gRequests[i].peer, peer)) {
            chosen = i;
            break;
        }
    int port = gRequests[chosen].port;
    ObjRelease(&gRequests[chosen].peer);
    gRequests.erase(gRequests.begin() + long(chosen));
    return port;
}

/* arrive - a connection at the tunnel port: its tunnel request, then the relay */
void arrive(int fd) {
    unsigned char head[8];
    if (!readAll(fd, head, sizeof head)) {
        close(fd);
        return;
    }
    uint32_t length = get32(head);
    uint32_t type = get32(head + 4);
    if (type != MSG_TUNNEL_CONNECT_MSG || length < 9 || length > 65536) {
        close(fd);
        return;
    }
    std::string body(length - 8, '\0');
    if (!readAll(fd, body.data(), body.size())) {
        close(fd);
        return;
    }
    MsgAddressO* peer = nullptr;
    if (body[0] != '\0')
        ObjReconstructObjectFromMemory(reinterpret_cast<void**>(&peer), body.data(), int32_t(body.size()),
                                       MSG_ADDRESS_MAGIC);
    int port = takeRequest(peer);
    ObjRelease(&peer);
    int onward = port != 0 ? hvtest::ConnectLoopback(port) : -1;
    if (onward < 0) {
        close(fd);
        return;
    }
    gRelays.push_back({fd, onward});
}

/* pass - bytes from one end of a relay to the other; false when the relay ends */
bool pass(int from, int to) {
    char buffer[65536];
    ssize_t n = read(from, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return true;
    return n > 0 && writeAll(to, buffer, size_t(n));
}

void serveSockets(int listener) {
    std::vector<pollfd> fds;
    fds.push_back({listener, POLLIN, 0});
    for (const Relay& r : gRelays) {
        fds.push_back({r.a, POLLIN, 0});
        fds.push_back({r.b, POLLIN, 0});
    }
    if (poll(fds.data(), nfds_t(fds.size()), 0) <= 0)
        return;
    if (fds[0].revents & POLLIN) {
        int fd = accept(listener, nullptr, nullptr);
        if (fd >= 0)
            arrive(fd);
    }
    std::vector<Relay> kept;
    for (size_t i = 0; i < gRelays.size() && 1 + 2 * i + 1 < fds.size(); ++i) {
        const Relay& r = gRelays[i];
        bool alive = true;
        if (fds[1 + 2 * i].revents & (POLLIN | POLLHUP | POLLERR))
            alive = pass(r.a, r.b);
        if (alive && (fds[2 + 2 * i].revents & (POLLIN | POLLHUP | POLLERR)))
            alive = pass(r.b, r.a);
        if (alive) {
            kept.push_back(r);
        } else {
            close(r.a);
            close(r.b);
        }
    }
    for (size_t i = kept.size(); i < gRelays.size(); ++i)
        if (1 + 2 * i + 1 >= fds.size())
            kept.push_back(gRelays[i]); /* made during this round */
    gRelays.swap(kept);
}

void serveMessage(MsgMessageO* message) {
    if (MsgType(message) == MSG_PING_MSG) {
        MsgPong(message);
        return;
    }
    if (MsgType(message) != MSG_TUNNEL_LISTEN_REQUEST_MSG)
        return;
    MsgTunnelListenRequestO* request = nullptr;
    if (!MsgGetObject(&request, message, MSG_TUNNEL_LISTEN_REQUEST_MAGIC))
        return;
    if (request->port > 0 && request->port < 65536) {
        if (request->peer != nullptr)
            ObjIncRefCount(request->peer);
        gRequests.push_back({request->port, request->peer});
    }
    ObjRelease(&request);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: hvtunnelpeer tunnel-port [listen-address]\n");
        return 2;
    }
    int port = atoi(argv[1]);
    in_addr address{};
    address.s_addr = htonl(INADDR_LOOPBACK);
    if (argc > 2 && inet_pton(AF_INET, argv[2], &address) != 1) {
        fprintf(stderr, "hvtunnelpeer: %s is not a dotted address\n", argv[2]);
        return 2;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);

    if (!ContextInitialize() || !ProcSetId(MSG_TUNNEL_SERVICE_PROCESS_ID) ||
        !MsgIpcConnect(MSG_IPC_CONNECT_PROCESS)) {
        fprintf(stderr, "hvtunnelpeer: cannot register with the communications manager\n");
        return 1;
    }
    int listener = listenOn(port, address.s_addr);
    if (listener < 0) {
        fprintf(stderr, "hvtunnelpeer: cannot listen on %d\n", port);
        return 1;
    }
    MsgAddReadSelect(listener);
    printf("ready %d\n", port);
    fflush(stdout);

    while (!gStop) {
        for (const Relay& r : gRelays) {
            MsgAddReadSelect(r.a);
            MsgAddReadSelect(r.b);
        }
        TimeTimeoutO* wait = nullptr;
        TimeCreateAndSetTimeout(&wait, 0, 200);
        MsgMessageO* message = nullptr;
        if (MsgReceive(&message, wait)) {
            if (MsgType(message) == MSG_LOST_RECEIVE_QUEUE_MSG || MsgType(message) == MSG_LOST_SEND_QUEUE_MSG)
                gStop = 1;
            serveMessage(message);
            ObjRelease(&message);
        }
        ObjRelease(&wait);
        for (const Relay& r : gRelays) {
            MsgRemoveReadSelect(r.a);
            MsgRemoveReadSelect(r.b);
        }
        serveSockets(listener);
    }
    for (const Relay& r : gRelays) {
        close(r.a);
        close(r.b);
    }
    for (Request& r : gRequests)
        ObjRelease(&r.peer);
    close(listener);
    return 0;
}
