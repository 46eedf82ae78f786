/*
 * NAME
 *      msgconnect - opening direct channels between two processes
 *
 * SUMMARY
 *      Opener:     MsgChannelOpenInternal, MsgAddPendingConnection
 *      Completer:  MsgChannelCompleteInternal, MsgCompleteTcpConnectionTyped,
 *                  MsgCompleteTcpConnection
 *      Tunnels:    MsgCanTunnel, MsgTunnelPort
 *      Receive path: MsgCheckConnectingChannels, MsgConnectingLowerTimeout,
 *                  MsgConnectingCount, MsgConnectingReleaseThread
 *
 * DESCRIPTION
 *      The opener listens (127.0.0.1 for a local peer or a tunnelled one, the firewall
 *      ranges of "MsgChannel" otherwise) and sends MSG_CONNECT_MSG; the completer connects
 *      back. A synchronous side waits here, with its own select over only the socket in
 *      question; an asynchronous side leaves a MSG_CONNECTING entry on the connecting list
 *      of the process context, which the receive path advances after every select step and
 *      which reports its outcome once as MSG_CONNECTED_MSG in the receive queue.
 *
 *      The listening port is open to every process that can reach it, so a connection is
 *      handed a channel only when it comes from the peer's machine and its first bytes are
 *      the random token of the MSG_CONNECT body (the WIRE table of msgconnect.h). Anything
 *      else is closed and the listener goes on waiting until its own time-out. The token
 *      travels only inside the message system and is never traced.
 *
 *      The tokens of asynchronous listeners are kept beside the connecting list, keyed by
 *      the entry, because the entry's format has no room for them.
 *
 * DIAGNOSTICS
 *      Traces use the tag MESSAGE; the texts are those the callers and the tests look for.
 *      Running out of ports is also logged (ids 100086, 100087) when the log module is
 *      part of the library.
 */
#include "core/msgconnect.h"

#include <errno.h>
#include <string.h>
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/msgpacket.h"
#include "core/msgsend.h"
#include "core/pathwrappers.h"
#include "core/procbase.h"
#include "core/stnz.h"
#include "core/stnzfile.h"
#include "core/sys.h"
#include "messages/msgtypes.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

#include "core/firewall.h"

#include "core/log.h"

HV_TRACE_MODULE("MESSAGE")

namespace {

constexpr uint32_t kLoopback = 0x7f000001u;
constexpr const char kFirewallStanza[] = "MsgChannel";
constexpr int32_t kFirewallListen = 1;
constexpr int32_t kFirewallConnect = 0;
constexpr int32_t kLogClassError = 96;

using Token = std::array<char, MSG_CONNECT_TOKEN_SIZE>;

const char* yesNo(int32_t value) {
    return value ? "TRUE" : "FALSE";
}

/* A reference that is given back however the function ends. */
/* A socket that is closed however the function ends, unless taken. */
struct Socket {
    int32_t fd = -1;
    Socket() = default;
    explicit Socket(int32_t s) : fd(s) {}
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() { close(); }
    void close() {
        if (fd != -1)
            NetClose(&fd);
        fd = -1;
    }
    int32_t take() {
        int32_t s = fd;
        fd = -1;
        return s;
    }
};

/* A select mask of the pool, released however the function ends. */
struct Mask {
    NetSelectMask* p = nullptr;
    Mask() { NetInitializeSelectMask(&p); }
    Mask(const Mask&) = delete;
    Mask& operator=(const Mask&) = delete;
    ~Mask() { NetReleaseSelectMask(&p); }
};

bool isAddress(const void* object) {
    return object != nullptr && ObjCheckTypeInternal(object, MSG_ADDRESS_MAGIC);
}

bool isMessage(const void* object) {
    return object != nullptr && ObjCheckTypeInternal(object, MSG_MESSAGE_MAGIC);
}

/* ---- The connecting list and the tokens of its listeners ---- */

struct ListenerToken {
    const MsgConnectingO* entry;
    Token token;
};
std::vector<ListenerToken> gListenerTokens;

ListO* connectingList(bool create) {
    HvContextT* context = ContextGet();
    auto* list = static_cast<ListO*>(context->messages.connectingList);
    if (list == nullptr && create) {
        if (ListCreateFromPool(&list, MSG_CONNECTING_MAGIC, MemGetDefaultPoolId()))
            context->messages.connectingList = list;
    }
    return list;
}

const Token* tokenOf(const MsgConnectingO* entry) {
    for (const ListenerToken& t : gListenerTokens)
        if (t.entry == entry)
            return &t.token;
    return nullptr;
}

void forgetToken(const MsgConnectingO* entry) {
    gListenerTokens.erase(std::remove_if(gListenerTokens.begin(), gListenerTokens.end(),
                                         [entry](const ListenerToken& t) { return t.entry == entry; }),
                          gListenerTokens.end());
}

/* rememberToken - a new entry may sit where a released one was: replace what that left */
void rememberToken(const MsgConnectingO* entry, const char* token) {
    forgetToken(entry);
    ListenerToken t{entry, {}};
    memcpy(t.token.data(), token, MSG_CONNECT_TOKEN_SIZE);
    gListenerTokens.push_back(t);
}

bool newToken(char* token) {
    ssize_t got = 0;
    while (got < MSG_CONNECT_TOKEN_SIZE) {
        ssize_t n = getrandom(token + got, size_t(MSG_CONNECT_TOKEN_SIZE - got), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += n;
    }
    return true;
}

/* ---- Sockets ---- */

void logNoPorts(int32_t id, const char* text) {
    LogMessage(id, kLogClassError, nullptr, "%s", text);
    ModuleTrace(301, 0, TRACE_ALWAYS, "%s", text);
}

/* loopbackSocket - a new TCP socket bound to 127.0.0.1 with a port the system chooses */
bool loopbackSocket(int32_t* out) {
    Socket s;
    if (!NetOpen(&s.fd, NET_SOCKET_TCP))
        return false;
    NetAddressT address;
    memset(&address, 0, sizeof address);
    NetInitializeIpAddress(&address, kLoopback, 0);
    if (!NetBind(s.fd, &address))
        return false;
    *out = s.take();
    return true;
}

/* firewallSocket - a new TCP socket bound to a port of the "MsgChannel" ranges */
bool firewallSocket(int32_t* out, int32_t kind) {
    return NetBindTcpSocketThroughFirewall(out, 0, kFirewallStanza, kind) != 0;
}

/* ---- machines.dat ---- */

bool machineStanza(StnzT** out, MsgAddressO* address) {
    const char* name = isAddress(address) ? address->machineName : nullptr;
    if (name == nullptr || name[0] == '\0')
        return false;
    char* path = PathHomeBuild("etc", "machines.dat", static_cast<const char*>(nullptr));
    if (path == nullptr)
        return false;
    int32_t ok = StnzLoadStanzaFromFile(out, path, nullptr, name);
    MemFree(&path);
    return ok != 0;
}

/* ---- Telling the peer apart from strangers ---- */

/* comesFromPeer - the accepted connection's remote end is where the peer can be: the
 * loopback for a listener on 127.0.0.1 (local or tunnelled peers), else one of the peer
 * machine's known networks, when any are known */
bool comesFromPeer(int32_t socket, int32_t listenSocket, MsgAddressO* peer) {
    NetAddressT remote, local;
    memset(&remote, 0, sizeof remote);
    memset(&local, 0, sizeof local);
    if (!NetGetRemoteAddress(&remote, socket) || !NetGetLocalAddress(&local, listenSocket))
        return false;
    if ((NetGetIpAddress(&local) >> 24) == 127)
        return (NetGetIpAddress(&remote) >> 24) == 127;
    hv::ScopedObject<ListO> nets;
    if (!MsgNets(nets.out(), peer))
        return true; /* nothing known to compare with: the token decides */
    for (ListNodeO* node = nets.p->first; node != nullptr; node = node->next)
        if (NetAddressEqual(static_cast<NetAddressT*>(node->item), &remote, NET_COMPARE_ADDRESS))
            return true;
    return false;
}

/* sentToken - the first bytes of the connection are the token, within the wait limit */
bool sentToken(int32_t socket, const Token& token, const TimeTimeoutO* deadline) {
    hv::ScopedObject<TimeTimeoutO> limit;
    if (!TimeCreateAndSetTimeout(limit.out(), MSG_CONNECT_TOKEN_WAIT_SECONDS, 0))
        return false;
    TimeSetTimeoutIfLower(limit.p, deadline);
    NetSetNonBlocking(socket);
    Token got{};
    int32_t count = 0;
    int32_t status =
        NetTcpReceiveBlocking(&count, socket, got.data(), MSG_CONNECT_TOKEN_SIZE, limit.p, nullptr, nullptr);
    bool same = status == NET_ERROR_NONE && count == MSG_CONNECT_TOKEN_SIZE && got == token;
    memset(got.data(), 0, got.size());
    return same;
}

/* acceptFromPeer - accepts one connection; NET_ERROR_NONE with the socket when it is the
 * peer's, NET_ERROR_WOULD_BLOCK when it was a stranger (closed), else the accept status */
int32_t acceptFromPeer(int32_t* out, int32_t listenSocket, MsgAddressO* peer, const Token& token,
                       const TimeTimeoutO* deadline) {
    Socket accepted;
    int32_t status = NetAccept(&accepted.fd, listenSocket, nullptr);
    if (status != NET_ERROR_NONE)
        return status;
    if (!comesFromPeer(accepted.fd, listenSocket, peer) || !sentToken(accepted.fd, token, deadline)) {
        ModuleTrace(302, 0, TRACE_ALWAYS, "Refused a connection that is not from the channel's peer");
        return NET_ERROR_WOULD_BLOCK;
    }
    *out = accepted.take();
    return NET_ERROR_NONE;
}

/* sendToken - the completer's proof, the first bytes the listener reads */
bool sendToken(int32_t socket, const char* token) {
    hv::ScopedObject<TimeTimeoutO> limit;
    if (!TimeCreateAndSetTimeout(limit.out(), MSG_CONNECT_TOKEN_WAIT_SECONDS, 0))
        return false;
    int32_t count = 0;
    return NetTcpSendBlocking(&count, socket, token, MSG_CONNECT_TOKEN_SIZE, limit.p, nullptr, nullptr) ==
               NET_ERROR_NONE &&
           count == MSG_CONNECT_TOKEN_SIZE;
}

/* writeFramed - one message in the channel framing, written straight to the socket */
bool writeFramed(int32_t socket, int32_t type, void* body) {
    hv::ScopedObject<MsgPacketO> packet;
    if (!MsgCreatePacket(packet.out(), MsgChannelDummyAddress(), MsgLocalAddress(), type, body) ||
        packet.p->data.size <= MSG_PACKET_HEAD_SIZE)
        return false;
    hv::ScopedObject<TimeTimeoutO> limit;
    if (!TimeCreateAndSetTimeout(limit.out(), MSG_CONNECT_TOKEN_WAIT_SECONDS, 0))
        return false;
    int32_t length = packet.p->data.size - MSG_PACKET_HEAD_SIZE;
    int32_t count = 0;
    return NetTcpSendBlocking(&count, socket, static_cast<char*>(packet.p->data.data) + MSG_PACKET_HEAD_SIZE,
                              length, limit.p, nullptr, nullptr) == NET_ERROR_NONE &&
           count == length;
}

/* introduce - what a completer writes before the channel framing starts: the tunnel
 * request for the tunnel service (when tunnelled), then the opener's token */
bool introduce(int32_t socket, int32_t tunnelled, MsgAddressO* self, const char* token) {
    if (tunnelled && !writeFramed(socket, MSG_TUNNEL_CONNECT_MSG, self))
        return false;
    return token == nullptr || sendToken(socket, token);
}

/* ---- Channels and messages ---- */

/* sendOnChannel - a packet from the own address to the channel, queued and written */
bool sendOnChannel(MsgChannelO* channel, int32_t type, void* body) {
    MsgPacketO* packet = nullptr;
    if (!MsgCreatePacket(&packet, channel->channelAddress, MsgLocalAddress(), type, body))
        return false;
    return MsgChannelDispatch(channel, &packet) != 0;
}

/* createChannel - a channel over a connected socket (taken over whatever the result) */
MsgChannelO* createChannel(int32_t socket, MsgAddressO* peer, int32_t blocking, int32_t reportDown,
                           int32_t ipc, int32_t held) {
    MsgChannelO* channel = nullptr;
    if (!MsgChannelCreateInternal(&channel, socket, peer, ipc, blocking, reportDown, held, 0)) {
        NetClose(&socket);
        return nullptr;
    }
    return channel;
}

/* queueConnected - MSG_CONNECTED_MSG from the peer to the own address, at the end of the
 * receive queue */
void queueConnected(MsgAddressO* peer, int32_t success, int32_t error, MsgAddressO* channelAddress,
                    void* cookie) {
    hv::ScopedObject<MsgConnectedO> body;
    if (!ObjCreate(body.out(), MsgConnectedO, MSG_CONNECTED_MAGIC, MSG_CONNECTED_FORMAT,
                   MemGetDefaultPoolId()))
        return;
    body.p->success = success;
    body.p->error = error;
    if (channelAddress != nullptr) {
        ObjIncRefCount(channelAddress);
        body.p->channelAddress = channelAddress;
    }
    if (cookie != nullptr) {
        ObjIncRefCount(cookie);
        body.p->cookie = cookie;
    }
    MsgPacketO* packet = nullptr;
    MsgAddressO* source = isAddress(peer) ? peer : MsgLocalAddress();
    if (MsgCreatePacket(&packet, MsgLocalAddress(), source, MSG_CONNECTED_MSG, body.p))
        MsgReceivePushPacket(&packet);
}

/* closeChannel - brings a channel that failed to open down and out of the map */
void closeChannel(MsgChannelO* channel) {
    MsgChannelDown(channel);
    MsgAddressO* address = nullptr;
    if (MsgChannelCreateAddress(&address, channel))
        MsgChannelClose(&address);
}

/* ---- Opening ---- */

/* openListenSocket - the listen socket for the peer; fills ready, error, family and the
 * internet part of the body */
int32_t openListenSocket(MsgConnectO* body, MsgAddressO* peer) {
    Socket s;
    bool tunnelled = false;
    bool opened;
    if (MsgIsLocalMachine(peer)) {
        opened = loopbackSocket(&s.fd);
    } else if (giMsgTunnelPort != 0 && MsgCanTunnel(peer)) {
        opened = loopbackSocket(&s.fd);
        tunnelled = opened;
    } else {
        opened = firewallSocket(&s.fd, kFirewallListen);
    }
    if (!opened) {
        /* Tell "no socket at all" from "no port free" the way the firewall binder fails. */
        int32_t probe = -1;
        if (!NetOpen(&probe, NET_SOCKET_TCP)) {
            body->error = MSG_CONNECT_ERROR_SOCKET;
        } else {
            NetClose(&probe);
            logNoPorts(MSG_LOG_NO_LISTEN_PORT, "No available ports for message channel listen sockets");
            body->error = MSG_CONNECT_ERROR_NO_PORT;
        }
        return -1;
    }
    NetAddressT local;
    memset(&local, 0, sizeof local);
    NetGetLocalAddress(&local, s.fd);
    int32_t port = NetGetIpPort(&local);
    if (tunnelled) {
        hv::ScopedObject<MsgTunnelListenRequestO> request;
        hv::ScopedObject<MsgAddressO> service;
        if (ObjCreate(request.out(), MsgTunnelListenRequestO, MSG_TUNNEL_LISTEN_REQUEST_MAGIC,
                      MSG_TUNNEL_LISTEN_REQUEST_FORMAT, MemGetDefaultPoolId()) &&
            MsgCreateAddress(service.out(), SysLocalMachineName(), MSG_TUNNEL_SERVICE_PROCESS_ID)) {
            request.p->port = port;
            ObjIncRefCount(peer);
            request.p->peer = peer;
            MsgSendObject(service.p, MSG_TUNNEL_LISTEN_REQUEST_MSG, request.p);
        }
    }
    if (!NetListen(s.fd, 1)) {
        body->error = MSG_CONNECT_ERROR_LISTEN;
        return -1;
    }
    ModuleTrace(303, 0, TRACE_LIBVERBOSE, "Using port %ld", long(port));
    body->inet->port = port;
    body->inet->tunnelled = tunnelled ? 1 : 0;
    body->family = NetGetFamily(&local);
    body->ready = 1;
    return s.take();
}

/* waitForConnection - the synchronous listener: the peer's connection, or -1 */
int32_t waitForConnection(int32_t listenSocket, MsgAddressO* peer, const Token& token,
                          const TimeTimeoutO* deadline) {
    ModuleTrace(304, 0, TRACE_LIBVERBOSE, "Wait for connect back");
    Mask mask;
    if (mask.p == nullptr)
        return -1;
    for (;;) {
        /* A SIGTERM only marks the termination; this wait is where the process is, so it
         * leaves here as the message waits do, not after the connection's time-out. */
        if (ProcTerminationPending()) {
            ModuleTrace(330, 0, TRACE_ALWAYS, "Termination requested while waiting for connect back");
            ProcCleanup(0);
            return -1;
        }
        if (TimeTimeoutHasExpired(deadline))
            return -1;
        ModuleTrace(305, 0, TRACE_LIBVERBOSE, "Listening for a socket connection");
        NetAddReadSelect(mask.p, listenSocket);
        hv::ScopedObject<TimeTimeoutO> left;
        if (!TimeTimeoutClone(left.out(), deadline))
            return -1;
        int32_t ready = 0;
        int32_t status = NetSelect(&ready, mask.p, left.p);
        ModuleTrace(306, 0, TRACE_LIBVERBOSE, "Returned from select()");
        if (status == NET_ERROR_INTERRUPTED)
            continue;
        if (status == NET_ERROR_TIMED_OUT)
            return -1;
        if (status != NET_ERROR_NONE) {
            ModuleTrace(307, errno, TRACE_LIBNORMAL, "Select error listening for connection");
            return -1;
        }
        int32_t socket = -1;
        status = acceptFromPeer(&socket, listenSocket, peer, token, deadline);
        if (status == NET_ERROR_NONE)
            return socket;
        if (status != NET_ERROR_WOULD_BLOCK) {
            ModuleTrace(308, errno, TRACE_LIBNORMAL, "Error accepting a connection");
            return -1;
        }
    }
}

/* awaitConnectedOk - the first complete packet on the new channel must be MSG_CONNECTED_OK_MSG */
bool awaitConnectedOk(MsgChannelO* channel, const TimeTimeoutO* deadline) {
    ModuleTrace(309, 0, TRACE_LIBVERBOSE, "Wait for other end to complete connection");
    Mask mask;
    if (mask.p == nullptr)
        return false;
    while (!MsgChannelIsDown(channel) && !TimeTimeoutHasExpired(deadline)) {
        NetAddReadSelect(mask.p, channel->socket);
        hv::ScopedObject<TimeTimeoutO> left;
        if (!TimeTimeoutClone(left.out(), deadline))
            return false;
        int32_t ready = 0;
        int32_t status = NetSelect(&ready, mask.p, left.p);
        if (status == NET_ERROR_INTERRUPTED)
            continue;
        if (status == NET_ERROR_TIMED_OUT)
            return false;
        if (status != NET_ERROR_NONE) {
            ModuleTrace(310, errno, TRACE_ALWAYS, "Unexpected select error");
            Mask check;
            if (check.p != nullptr) {
                NetAddReadSelect(check.p, channel->socket);
                NetCheckSelect(check.p);
            }
            return false;
        }
        hv::ScopedObject<MsgPacketO> packet;
        if (MsgChannelReceiveData(packet.out(), channel))
            return MsgPacketMsgType(packet.p) == MSG_CONNECTED_OK_MSG;
    }
    return false;
}

/* ---- Completing ---- */

/* How a channel is completed: the opener's channel flags and, for a connection back to an
 * opener, the token its listener expects first. */
struct CompleteOptions {
    void* cookie = nullptr;      /* handed back with MSG_CONNECTED_MSG (asynchronous only) */
    int32_t blocking = 0;        /* the channel's sockets block */
    int32_t synchronous = 0;     /* connect now and hand back the channel address */
    int32_t reportDown = 0;      /* MSG_CHANNEL_DOWN_MSG when the channel is lost */
    int32_t sendOk = 0;          /* MSG_CONNECTED_OK_MSG as the channel's first packet */
    int32_t tunnelled = 0;       /* through the other machine's tunnel port */
    const char* token = nullptr; /* the opener's token, or none */
};

/* connectSocket - a socket for the connection, bound where the connection's kind needs it */
bool connectSocket(Socket* s, MsgAddressO* peer, uint32_t ipAddress, bool tunnelled) {
    /* A tunnelled connection goes to the one port the other machine opens for tunnels,
     * so its local end needs no port of the firewall ranges. */
    bool local = peer != nullptr ? MsgIsLocalMachine(peer) != 0 : (ipAddress >> 24) == 127;
    bool bound;
    if (tunnelled)
        bound = NetOpen(&s->fd, NET_SOCKET_TCP) != 0;
    else if (local)
        bound = loopbackSocket(&s->fd);
    else
        bound = firewallSocket(&s->fd, kFirewallConnect);
    if (!bound)
        logNoPorts(MSG_LOG_NO_CONNECT_PORT, "No available ports to connect to message channel");
    return bound;
}

/* completeNow - the synchronous half: connect, introduce, make the channel */
int32_t completeNow(MsgAddressO** out, Socket* s, MsgAddressO* peer, const NetAddressT& destination,
                    const CompleteOptions& o) {
    if (NetConnect(s->fd, &destination) != NET_ERROR_NONE) {
        ModuleTrace(312, errno, TRACE_LIBNORMAL, "Failed to connect");
        return 0;
    }
    ModuleTrace(313, 0, TRACE_LIBVERBOSE, "Connected okay!");
    if (!introduce(s->fd, o.tunnelled, MsgLocalAddress(), o.token))
        return 0;
    hv::ScopedObject<MsgChannelO> channel(createChannel(s->take(), peer, o.blocking, o.reportDown, 0, 0));
    if (channel.p == nullptr)
        return 0;
    if (o.sendOk && !sendOnChannel(channel.p, MSG_CONNECTED_OK_MSG, nullptr)) {
        closeChannel(channel.p);
        return 0;
    }
    if (out != nullptr)
        MsgChannelAddress(out, channel.p);
    return 1;
}

/* completeLater - the asynchronous half: start a non-blocking connect and keep an entry that
 * the wait loop finishes (checkConnecting) */
int32_t completeLater(Socket* s, MsgAddressO* peer, const NetAddressT& destination,
                      const CompleteOptions& o) {
    NetSetLingerOff(s->fd);
    NetSetNonBlocking(s->fd);
    int32_t status = NetConnect(s->fd, &destination);
    if (status != NET_ERROR_NONE && status != NET_ERROR_WOULD_BLOCK) {
        ModuleTrace(314, errno, TRACE_LIBNORMAL, "Failed to do non-blocking connect");
        return 0;
    }
    ListO* list = connectingList(true);
    hv::ScopedObject<MsgConnectingO> entry;
    if (list == nullptr ||
        !ObjCreate(entry.out(), MsgConnectingO, MSG_CONNECTING_MAGIC, MSG_CONNECTING_FORMAT,
                   MemGetDefaultPoolId()) ||
        !TimeCreateAndSetTimeout(&entry.p->timeout, MSG_CONNECT_TIMEOUT_SECONDS, 0))
        return 0;
    if (peer != nullptr) {
        ObjIncRefCount(peer);
        entry.p->peer = peer;
    }
    if (o.cookie != nullptr && ObjHasValidGlobalMagic(o.cookie)) {
        ObjIncRefCount(o.cookie);
        entry.p->cookie = o.cookie;
    }
    entry.p->socket = s->fd;
    entry.p->blocking = o.blocking;
    entry.p->reportDown = o.reportDown;
    entry.p->sendOk = o.sendOk;
    entry.p->tunnelled = o.tunnelled;
    if (o.token != nullptr) {
        rememberToken(entry.p, o.token);
    }
    if (!ListAddLastItem(list, entry.p)) {
        forgetToken(entry.p);
        return 0;
    }
    MsgAddWriteSelect(s->fd);
    MsgAddExceptionSelect(s->fd);
    s->take();
    return 1;
}

/* completeTcp - MsgCompleteTcpConnectionTyped, sending the opener's token (when given) as
 * the first bytes the opener's listener reads */
int32_t completeTcp(MsgAddressO** out, MsgAddressO* peer, uint32_t ipAddress, int32_t port,
                    const CompleteOptions& o) {
    if (peer != nullptr && !isAddress(peer))
        return 0;
    if (o.tunnelled) {
        port = MsgTunnelPort(peer);
        if (port == 0)
            return 0;
    }
    NetAddressT destination;
    memset(&destination, 0, sizeof destination);
    NetInitializeIpAddress(&destination, ipAddress, port);
    ModuleTrace(311, 0, TRACE_LIBVERBOSE, "Using network address 0x%lx",
                static_cast<unsigned long>(ipAddress));
    Socket s;
    if (!connectSocket(&s, peer, ipAddress, o.tunnelled != 0))
        return 0;
    return o.synchronous ? completeNow(out, &s, peer, destination, o)
                         : completeLater(&s, peer, destination, o);
}

/* ---- Connections in progress ---- */

void dropSocket(int32_t* socket) {
    MsgRemoveReadSelect(*socket);
    MsgRemoveWriteSelect(*socket);
    MsgRemoveExceptionSelect(*socket);
    NetClose(socket);
    *socket = -1;
}

/* checkListening - a readable listening entry; true when the entry is finished */
bool checkListening(MsgConnectingO* entry) {
    MsgRemoveReadSelect(entry->socket);
    ModuleTrace(315, 0, TRACE_LIBVERBOSE, "Returned from select()");
    const Token* token = tokenOf(entry);
    int32_t socket = -1;
    int32_t status = token != nullptr
                         ? acceptFromPeer(&socket, entry->socket, entry->peer, *token, entry->timeout)
                         : NetAccept(&socket, entry->socket, nullptr);
    if (status == NET_ERROR_WOULD_BLOCK) {
        /* A stranger (or nobody after all): keep listening until the time-out. */
        MsgAddReadSelect(entry->socket);
        return false;
    }
    if (status != NET_ERROR_NONE) {
        queueConnected(entry->peer, 0, MSG_CONNECTED_ACCEPT_FAILED, nullptr, entry->cookie);
    } else {
        hv::ScopedObject<MsgChannelO> channel(
            createChannel(socket, entry->peer, entry->blocking, entry->reportDown, entry->ipc, entry->held));
        if (channel.p == nullptr) {
            queueConnected(entry->peer, 0, MSG_CONNECTED_ACCEPT_FAILED, nullptr, entry->cookie);
        } else if (!entry->held) {
            queueConnected(entry->peer, 1, MSG_CONNECTED_OK, channel.p->channelAddress, entry->cookie);
        } else {
            ModuleTrace(316, 0, TRACE_LIBVERBOSE, "Save cookie %p", entry->cookie);
            if (entry->cookie != nullptr) {
                ObjIncRefCount(entry->cookie);
                channel.p->cookie = entry->cookie;
            }
        }
    }
    dropSocket(&entry->socket);
    return true;
}

/* checkConnecting - a writable connecting entry; the error to report, or 0 when done */
int32_t checkConnecting(MsgConnectingO* entry) {
    if (NetSocketError(entry->socket) || !NetIsConnected(entry->socket))
        return MSG_CONNECTED_CONNECT_FAILED;
    MsgRemoveWriteSelect(entry->socket);
    MsgRemoveExceptionSelect(entry->socket);
    const Token* token = tokenOf(entry);
    if (!introduce(entry->socket, entry->tunnelled, nullptr, token != nullptr ? token->data() : nullptr))
        return MSG_CONNECTED_CONNECT_FAILED;
    int32_t socket = entry->socket;
    entry->socket = -1;
    hv::ScopedObject<MsgChannelO> channel(
        createChannel(socket, entry->peer, entry->blocking, entry->reportDown, entry->ipc, 0));
    if (channel.p == nullptr)
        return MSG_CONNECTED_CONNECT_FAILED;
    if (entry->sendOk && !sendOnChannel(channel.p, MSG_CONNECTED_OK_MSG, MsgLocalAddress())) {
        closeChannel(channel.p);
        return MSG_CONNECTED_CONNECT_FAILED;
    }
    queueConnected(entry->peer, 1, MSG_CONNECTED_OK, channel.p->channelAddress, entry->cookie);
    return 0;
}

} // namespace

/* ===== Opening ===== */

/* MsgChannelOpenInternal - listen, send MSG_CONNECT_MSG to the peer and, synchronously,
 * wait for it to connect back */
int32_t MsgChannelOpenInternal(MsgAddressO** out, MsgAddressO* peer, void* object, void* cookie,
                               int32_t blocking, int32_t synchronous, int32_t waitForOk) {
    ModuleTrace(317, 0, TRACE_LIBVERBOSE, "MsgChannelOpenInternal(%p, %p, %p, %p %d, %d, %d)",
                static_cast<void*>(out), static_cast<void*>(peer), object, cookie, int(blocking),
                int(synchronous), int(waitForOk));
    int32_t ok = 0;
    hv::ScopedObject<MsgConnectO> body;
    Socket listener;
    if (isAddress(peer) && (object == nullptr || ObjHasValidGlobalMagic(object)) &&
        ObjCreate(body.out(), MsgConnectO, MSG_CONNECT_MAGIC, MSG_CONNECT_FORMAT, MemGetDefaultPoolId()) &&
        ObjCreate(&body.p->inet, MsgConnectInetO, MSG_CONNECT_INET_MAGIC, MSG_CONNECT_INET_FORMAT,
                  MemGetDefaultPoolId()) &&
        newToken(body.p->token)) {
        if (object != nullptr) {
            ObjIncRefCount(object);
            body.p->object = object;
        }
        listener.fd = openListenSocket(body.p, peer);
        Token token;
        memcpy(token.data(), body.p->token, token.size());
        if (!MsgSendObject(peer, MSG_CONNECT_MSG, body.p)) {
            listener.close();
        } else if (body.p->ready && !synchronous) {
            ok = MsgAddPendingConnection(listener.take(), peer, blocking, waitForOk, cookie, token.data());
        } else if (body.p->ready) {
            hv::ScopedObject<TimeTimeoutO> deadline;
            if (TimeCreateAndSetTimeout(deadline.out(), MSG_CONNECT_TIMEOUT_SECONDS, 0)) {
                int32_t socket = waitForConnection(listener.fd, peer, token, deadline.p);
                if (socket != -1) {
                    NetSetLingerOff(socket);
                    hv::ScopedObject<MsgChannelO> channel(createChannel(socket, peer, blocking, 1, 0, 0));
                    if (channel.p != nullptr) {
                        ok = !waitForOk || awaitConnectedOk(channel.p, deadline.p);
                        if (!ok) {
                            ModuleTrace(318, 0, TRACE_ALWAYS, "Failed to open data channel");
                            closeChannel(channel.p);
                        } else if (out != nullptr) {
                            MsgChannelAddress(out, channel.p);
                        }
                    }
                }
            }
        }
        memset(token.data(), 0, token.size());
    }
    ModuleTrace(319, 0, TRACE_LIBVERBOSE, "%s = MsgChannelOpenInternal()", yesNo(ok));
    return ok;
}

/* MsgAddPendingConnection - a listening entry for an asynchronous open */
int32_t MsgAddPendingConnection(int32_t socket, MsgAddressO* peer, int32_t blocking, int32_t held,
                                void* cookie, const char* token) {
    ModuleTrace(320, 0, TRACE_LIBVERBOSE, "MsgAddPendingConnection()");
    Socket s(socket);
    ListO* list = connectingList(true);
    hv::ScopedObject<MsgConnectingO> entry;
    if (socket == -1 || list == nullptr ||
        !ObjCreate(entry.out(), MsgConnectingO, MSG_CONNECTING_MAGIC, MSG_CONNECTING_FORMAT,
                   MemGetDefaultPoolId()) ||
        !TimeCreateAndSetTimeout(&entry.p->timeout, MSG_CONNECT_TIMEOUT_SECONDS, 0))
        return 0;
    if (isAddress(peer)) {
        ObjIncRefCount(peer);
        entry.p->peer = peer;
    }
    if (cookie != nullptr && ObjHasValidGlobalMagic(cookie)) {
        ObjIncRefCount(cookie);
        entry.p->cookie = cookie;
    }
    /* Non-blocking: a readiness that a stranger used up must not stall the process. */
    NetSetNonBlocking(socket);
    entry.p->socket = socket;
    entry.p->blocking = blocking;
    entry.p->reportDown = 1;
    entry.p->held = held;
    if (token != nullptr) {
        rememberToken(entry.p, token);
    }
    if (!ListAddLastItem(list, entry.p)) {
        forgetToken(entry.p);
        return 0;
    }
    MsgAddReadSelect(s.take());
    return 1;
}

/* ===== Completing ===== */

/* MsgChannelCompleteInternal - connect back to the opener of a MSG_CONNECT_MSG */
int32_t MsgChannelCompleteInternal(MsgAddressO** out, MsgMessageO* message, int32_t blocking,
                                   int32_t synchronous, int32_t sendOk) {
    ModuleTrace(321, 0, TRACE_LIBVERBOSE, "MsgChannelCompleteInternal(%p, %p, %s, %s, %s)",
                static_cast<void*>(out), static_cast<void*>(message), yesNo(blocking), yesNo(synchronous),
                yesNo(sendOk));
    int32_t ok = 0;
    hv::ScopedObject<MsgConnectO> body;
    if (isMessage(message) && message->type == MSG_CONNECT_MSG && isAddress(message->source) &&
        MsgGetObject(body.out(), message, MSG_CONNECT_MAGIC) && body.p->ready && body.p->inet != nullptr &&
        ObjCheckTypeInternal(body.p->inet, MSG_CONNECT_INET_MAGIC)) {
        ModuleTrace(322, 0, TRACE_LIBVERBOSE, "Family is %ld", long(body.p->family));
        NetAddressT opener;
        memset(&opener, 0, sizeof opener);
        if (MsgPreferredNet(message->source, &opener)) {
            MsgAddressO* channel = nullptr;
            CompleteOptions o;
            o.cookie = body.p->object;
            o.blocking = blocking;
            o.synchronous = synchronous;
            o.reportDown = 1;
            o.sendOk = sendOk;
            o.tunnelled = body.p->inet->tunnelled;
            o.token = body.p->token;
            ok = completeTcp(synchronous ? &channel : nullptr, message->source, NetGetIpAddress(&opener),
                             body.p->inet->port, o);
            if (ok && synchronous && out != nullptr)
                *out = channel;
            else
                ObjRelease(&channel);
        }
    }
    ModuleTrace(323, 0, TRACE_LIBVERBOSE, "%s = MsgChannelCompleteInternal(%p, %p, %s, %s, %s)", yesNo(ok),
                static_cast<void*>(out), static_cast<void*>(message), yesNo(blocking), yesNo(synchronous),
                yesNo(sendOk));
    return ok;
}

/* MsgCompleteTcpConnectionTyped - connect to the address and port and make the channel.
 * It sends no token: a listener of this layer takes only connections made through
 * MsgChannelCompleteInternal. */
int32_t MsgCompleteTcpConnectionTyped(MsgAddressO** out, MsgAddressO* peer, void* cookie, uint32_t ipAddress,
                                      int32_t port, int32_t blocking, int32_t synchronous, int32_t reportDown,
                                      int32_t sendOk, int32_t tunnelled) {
    CompleteOptions o;
    o.cookie = cookie;
    o.blocking = blocking;
    o.synchronous = synchronous;
    o.reportDown = reportDown;
    o.sendOk = sendOk;
    o.tunnelled = tunnelled;
    return completeTcp(out, peer, ipAddress, port, o);
}

int32_t MsgCompleteTcpConnection(MsgAddressO** out, MsgAddressO* peer, void* cookie, uint32_t ipAddress,
                                 int32_t port, int32_t blocking, int32_t synchronous, int32_t reportDown,
                                 int32_t sendOk) {
    return MsgCompleteTcpConnectionTyped(out, peer, cookie, ipAddress, port, blocking, synchronous,
                                         reportDown, sendOk, 0);
}

/* ===== Tunnels ===== */

int32_t MsgCanTunnel(MsgAddressO* address) {
    int32_t can = 0;
    StnzT* stanza = nullptr;
    if (machineStanza(&stanza, address)) {
        StnzGetBoolean(stanza, "Can Tunnel", 0, &can);
        StnzRelease(&stanza);
    }
    can = can ? 1 : 0;
    ModuleTrace(324, 0, TRACE_LIBVERBOSE, "%s = MsgCanTunnel(%p)", yesNo(can), static_cast<void*>(address));
    return can;
}

int32_t MsgTunnelPort(MsgAddressO* address) {
    int32_t port = 0;
    StnzT* stanza = nullptr;
    if (machineStanza(&stanza, address)) {
        StnzGetInteger(stanza, "Tunnel Port", 0, &port);
        StnzRelease(&stanza);
    }
    if (port < 0 || port > 65535)
        port = 0;
    ModuleTrace(325, 0, TRACE_LIBVERBOSE, "%ld = MsgTunnelPort(%p)", long(port), static_cast<void*>(address));
    return port;
}

/* ===== For the receive path ===== */

/* MsgCheckConnectingChannels - advance every connection in progress after a select */
void MsgCheckConnectingChannels(const NetSelectMask* ready) {
    ListO* list = connectingList(false);
    if (list == nullptr)
        return;
    ModuleTrace(326, 0, TRACE_LIBVERBOSE, "Check %ld connecting channels", long(list->count));
    ListNodeO* node = list->first;
    while (node != nullptr) {
        ListNodeO* next = node->next;
        auto* entry = static_cast<MsgConnectingO*>(node->item);
        bool finished = false;
        int32_t error = 0;
        if (entry->socket == -1) {
            error = MSG_CONNECTED_CONNECT_FAILED;
        } else if (ready != nullptr && NetIsReadSelectSet(ready, entry->socket)) {
            finished = checkListening(entry);
        } else if (ready != nullptr && NetIsExceptionSelectSet(ready, entry->socket)) {
            ModuleTrace(327, 0, TRACE_LIBNORMAL, "connection had exception");
            error = MSG_CONNECTED_CONNECT_FAILED;
        } else if (ready != nullptr && NetIsWriteSelectSet(ready, entry->socket)) {
            error = checkConnecting(entry);
            finished = error == 0;
        }
        if (!finished && error == 0 && TimeTimeoutHasExpired(entry->timeout)) {
            ModuleTrace(328, 0, TRACE_LIBNORMAL, "Timeout connection");
            error = MSG_CONNECTED_TIMEOUT;
        }
        if (error != 0) {
            if (entry->socket != -1)
                dropSocket(&entry->socket);
            queueConnected(entry->peer, 0, error, nullptr, entry->cookie);
            finished = true;
        }
        if (finished) {
            forgetToken(entry);
            ListRemoveItem(node);
        }
        node = next;
    }
}

/* MsgConnectingLowerTimeout - no wait may outlast a connection's time-out */
void MsgConnectingLowerTimeout(TimeTimeoutO* timeout) {
    ListO* list = connectingList(false);
    if (list == nullptr || timeout == nullptr)
        return;
    for (ListNodeO* node = list->first; node != nullptr; node = node->next)
        TimeSetTimeoutIfLower(timeout, static_cast<MsgConnectingO*>(node->item)->timeout);
}

int32_t MsgConnectingCount(void) {
    ListO* list = connectingList(false);
    return list != nullptr ? list->count : 0;
}

/* MsgConnectingReleaseThread - close every connection in progress, without notice */
void MsgConnectingReleaseThread(HvContextT* context) {
    if (context == nullptr)
        return;
    auto* list = static_cast<ListO*>(context->messages.connectingList);
    if (list == nullptr)
        return;
    for (ListNodeO* node = list->first; node != nullptr; node = node->next) {
        auto* entry = static_cast<MsgConnectingO*>(node->item);
        if (entry->socket != -1)
            dropSocket(&entry->socket);
        forgetToken(entry);
    }
    ModuleTrace(329, 0, TRACE_LIBVERBOSE, "Release oConnectingList");
    ObjRelease(&context->messages.connectingList);
}
