/*
 * NAME
 *      cmgrlisten - the comms port: listening and accepting connections
 *
 * SYNOPSIS
 *      bool CmgrListenOpen();
 *      void CmgrListenClose();
 *      void CmgrAcceptConnections();
 *
 * DESCRIPTION
 *      The listen socket is TCP, bound to 127.0.0.1 and the comms port (MsgGetCommsPort),
 *      with address reuse, a backlog of 1024, non-blocking, and in the read set of the
 *      message wait, so that a connecting process wakes the wait. A port still held
 *      (by the communications manager of a run that ended a moment ago) is tried again
 *      for up to ten seconds.
 *
 *      CmgrAcceptConnections takes every pending connection once a select of the message
 *      wait has found the listen socket readable (a handler of the wait notes it); on other
 *      turns of the loop it makes no system call. A connection is kept only when
 *      its peer address is 127.0.0.1, its local end is the listen address (address and
 *      port), and the kernel names the daemons' own user (the effective uid of this
 *      process) as the owner of the peer's socket: only processes of the system register,
 *      so a process of another user can never take a process id and receive its messages.
 *      A kept connection becomes an IPC channel of the core; the process registers on it
 *      with MSG_IPC_CONNECT_MSG. A refused one is closed at once.
 *
 * DIAGNOSTICS
 *      Set-up failures are traced with the step that failed; the start-up then fails.
 *      Refused connections are traced at ALWAYS.
 */
#include <netinet/in.h>
#include <unistd.h>

#include "core/msgchannel.h"
#include "core/msgsend.h"
#include "core/net.h"
#include "core/procbase.h"
#include "cmgr.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("CMGR")

namespace {

constexpr uint32_t kLoopback = 0x7f000001u;
constexpr int32_t kBindRetries = 50; /* tries after the first, kBindRetryMicroseconds apart */
constexpr int32_t kBindRetryMicroseconds = 200000;

int32_t gListen = -1;
NetAddressT gListenAddress{};
bool gListenReadable = false; /* the last select found a connection waiting */

/* noteReadable - the handler the core calls after each select: a waiting connection is
 * accepted after the packet in hand, and only then (an accept on every turn of the loop
 * would fail nearly always, and costs the kernel a socket each time) */
void noteReadable(NetSelectMask* ready, void*) {
    if (ready != nullptr && gListen >= 0 && NetIsReadSelectSet(ready, gListen))
        gListenReadable = true;
}

/* fail - trace the step, close what was opened */
bool fail(int32_t id, const char* text) {
    ModuleTrace(id, 1, TRACE_ALWAYS, "%s", text);
    NetClose(&gListen);
    return false;
}

uint32_t dotted(const NetAddressT& address) {
    return NetGetIpAddress(&address);
}

/* acceptable - the connection comes from a process of the system on this machine */
bool acceptable(int32_t socket, const NetAddressT& peer, CmgrPeerT* owner) {
    if (NetGetFamily(&peer) != NET_ADDRESS_FAMILY_IPV4 || dotted(peer) != kLoopback) {
        ModuleTrace(20, 0, TRACE_ALWAYS, "Connection is not from correct interface");
        return false;
    }
    NetAddressT local{};
    if (!NetGetLocalAddress(&local, socket)) {
        ModuleTrace(21, 0, TRACE_ALWAYS, "Failed to get local connection address");
        return false;
    }
    if (!NetAddressEqual(&local, &gListenAddress, NET_COMPARE_ADDRESS_PORT)) {
        ModuleTrace(22, 0, TRACE_ALWAYS, "Local address is not the communication manager");
        return false;
    }
    if (!CmgrPeerOf(socket, owner)) {
        ModuleTrace(23, 0, TRACE_ALWAYS, "Failed to find the owner of the connection");
        return false;
    }
    if (owner->uid != uint32_t(geteuid())) {
        ModuleTrace(24, 0, TRACE_ALWAYS, "Connection is from user %lu, not from the system's user %lu",
                    static_cast<unsigned long>(owner->uid), static_cast<unsigned long>(geteuid()));
        return false;
    }
    return true;
}

/* channelIdOf - the id of the channel the core made for the socket, 0 when none */
int32_t channelIdOf(int32_t socket) {
    struct Search {
        int32_t socket;
        int32_t id;
    } search{socket, 0};
    ObjMapO* map = MsgChannelMap();
    if (map == nullptr)
        return 0;
    ObjMapWalk(
        map,
        [](void* item, void* argument) -> int32_t {
            auto* s = static_cast<Search*>(argument);
            auto* channel = static_cast<MsgChannelO*>(item);
            if (channel->socket == s->socket && !channel->down) {
                s->id = channel->channelId;
                return 0;
            }
            return 1;
        },
        &search);
    return search.id;
}

} // namespace

/* CmgrListenOpen - bind, listen, non-blocking, read set */
bool CmgrListenOpen() {
    if (!NetOpen(&gListen, NET_SOCKET_TCP))
        return fail(10, "Failed to create listen socket");
    if (!NetSetReuseAddress(gListen))
        return fail(11, "Failed to set reuse address on listen socket");
    NetInitializeIpAddress(&gListenAddress, kLoopback, MsgGetCommsPort());
    /* The communications manager of a run whose process manager was killed ends once it
     * sees that connection close, within a tick of its wait; a start-up that follows at
     * once may find the port still held for that moment, so the bind is tried again. */
    bool bound = NetBind(gListen, &gListenAddress) != 0;
    for (int32_t tries = 0; !bound && tries < kBindRetries && !ProcTerminationPending(); tries++) {
        usleep(kBindRetryMicroseconds);
        bound = NetBind(gListen, &gListenAddress) != 0;
    }
    if (!bound)
        return fail(12, "Failed to bind address to listen socket");
    if (!NetListen(gListen, CMGR_LISTEN_BACKLOG))
        return fail(13, "Failed to listen no listen socket");
    if (!NetSetNonBlocking(gListen))
        return fail(14, "Failed to set listen socket non-blocking");
    MsgAddReadSelect(gListen);
    MsgHandlerAdd(noteReadable, nullptr);
    return true;
}

/* CmgrListenClose - out of the read set, closed */
void CmgrListenClose() {
    if (gListen < 0)
        return;
    MsgHandlerRemove(noteReadable, nullptr);
    MsgRemoveReadSelect(gListen);
    NetClose(&gListen);
    gListenReadable = false;
}

/* CmgrAcceptConnections - take every pending connection, once the listener was readable */
void CmgrAcceptConnections() {
    if (!gListenReadable)
        return;
    gListenReadable = false;
    while (gListen >= 0) {
        int32_t socket = -1;
        NetAddressT peer{};
        int32_t status = NetAccept(&socket, gListen, &peer);
        if (status == NET_ERROR_ACCEPT_FAILED)
            continue; /* that one is gone; others may wait */
        if (status != NET_ERROR_NONE)
            return;
        uint32_t address = dotted(peer);
        ModuleTrace(25, 0, TRACE_NORMAL, "Connection from %ld:0x%08lx:%ld", long(NetGetFamily(&peer)),
                    static_cast<unsigned long>(address), long(NetGetIpPort(&peer)));
        CmgrPeerT owner{};
        if (!acceptable(socket, peer, &owner)) {
            NetClose(&socket);
            continue;
        }
        if (!MsgChannelCreateIpc(socket)) {
            ModuleTrace(26, 0, TRACE_ALWAYS, "Failed to create a channel for the connection");
            NetClose(&socket);
            continue;
        }
        int32_t id = channelIdOf(socket);
        if (id > 0)
            CmgrRememberPeer(id, owner);
    }
}
