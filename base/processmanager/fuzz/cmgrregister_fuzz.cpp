/*
 * NAME
 *      cmgrregister_fuzz - fuzz target of the communications manager's registrations
 *
 * DESCRIPTION
 *      The communications manager's registry and routing run in this process, which takes
 *      the identity of process 2. Five local connections are open as the communications
 *      manager accepts them (IPC channels on socket pairs): on the first the process
 *      manager (id 1) registers, on the last a daemon of id 10, both with this process's pid
 *      so that they count as running; the three between belong to the input, which writes
 *      bytes on them as local processes would. Input layout:
 *
 *      records, each:
 *      1 byte   the connection: 0 to 2 (taken modulo 3) for the three of the input
 *      2 bytes  n, little-endian
 *      n bytes  written on that connection
 *
 *      After each record, every packet the connection gives (through the communications
 *      manager's filter of packet sources) is routed as the main loop routes it (registrations, adoptions,
 * dropped channels, notices queued for the communications manager itself). At the end the process manager and
 * the daemon still hold their ids on their own connections: no local process takes over a running daemon's
 * messages. Nothing may crash, and the communications manager never ends.
 */
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "cmgr.h"
#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/procbase.h"
#include "fuzzsupport.h"
#include "messages/msgtypes.h"

namespace {

constexpr int kConnections = 5;
constexpr int32_t kDaemonId = 10;

struct Connection {
    int far = -1;                   /* the local process's end */
    MsgChannelO* channel = nullptr; /* the communications manager's end */
};

Connection gConnections[kConnections];

void ready() {
    static bool done = false;
    if (done)
        return;
    FuzzStart();
    FuzzCheck(ProcSetId(MSG_COMMMGR_PROCESS_ID) == 1);
    // Packets read on the connections pass the communications manager's source filter, as
    // they do in the daemon.
    MsgChannelSetCommsFilter(CmgrFilterPacket);
    // The communications manager ending is the fault itself: reported at once, with the input,
    // rather than after the channels' lingering.
    ProcAddCleanupRoutine(
        [](void*, int32_t code) {
            fprintf(stderr, "the communications manager ended (exit code %d)\n", int(code));
            abort();
        },
        nullptr);
    done = true;
}

void writeAll(int fd, const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        ssize_t w = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w <= 0)
            return;
        at += size_t(w);
    }
}

/* routeQueued - what the communications manager queued for itself, routed as the loop does */
void routeQueued() {
    MsgPacketO* packet = nullptr;
    for (int i = 0; i < 100 && MsgReceivePopPacket(&packet); i++) {
        CmgrRoute(&packet);
        ObjRelease(&packet);
    }
}

/* takeIn - every packet the connection gives now, routed */
void takeIn(Connection& c) {
    for (int i = 0; i < 100 && !MsgChannelIsDown(c.channel); i++) {
        MsgPacketO* packet = nullptr;
        if (!MsgChannelReceiveData(&packet, c.channel) || packet == nullptr) {
            ObjRelease(&packet);
            break;
        }
        CmgrRoute(&packet);
        ObjRelease(&packet);
        routeQueued();
    }
}

/* registration - the packet a process writes to register id on its connection */
std::string registration(int32_t processId) {
    MsgIpcConnectO* body = nullptr;
    FuzzCheck(ObjCreate(&body, MsgIpcConnectO, MSG_IPC_CONNECT_MAGIC, MSG_IPC_CONNECT_FORMAT,
                        MemGetDefaultPoolId()) == 1);
    body->kind = MSG_IPC_CONNECT_PROCESS;
    body->processId = processId;
    body->osId = int32_t(getpid());
    MsgAddressO* cmgr = nullptr;
    MsgAddressO* self = nullptr;
    FuzzCheck(MsgCreateAddress(&cmgr, "hosta", MSG_COMMMGR_PROCESS_ID) == 1);
    FuzzCheck(MsgCreateAddress(&self, "hosta", processId) == 1);
    MsgPacketO* packet = nullptr;
    FuzzCheck(MsgCreatePacket(&packet, cmgr, self, MSG_IPC_CONNECT_MSG, body) == 1);
    std::string bytes(static_cast<const char*>(packet->data.data), size_t(packet->data.size));
    ObjRelease(&packet);
    ObjRelease(&self);
    ObjRelease(&cmgr);
    ObjRelease(&body);
    return bytes;
}

void up() {
    FuzzCheck(CmgrRegistryCreate());
    for (Connection& c : gConnections) {
        int pair[2];
        FuzzCheck(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0);
        c.far = pair[1];
        FuzzCheck(MsgChannelCreateInternal(&c.channel, pair[0], nullptr, 1, 0, 1, 0, 0) == 1);
    }
    const int32_t ids[2] = {MSG_PROCMGR_PROCESS_ID, kDaemonId};
    Connection* own[2] = {&gConnections[0], &gConnections[kConnections - 1]};
    for (int k = 0; k < 2; k++) {
        writeAll(own[k]->far, registration(ids[k]));
        takeIn(*own[k]);
        CmgrProcessT* record = CmgrFind(ids[k]);
        FuzzCheck(record != nullptr && record->channel == own[k]->channel);
    }
}

void down() {
    CmgrRegistryRelease();
    for (Connection& c : gConnections) {
        CmgrCloseChannel(c.channel);
        ObjRelease(&c.channel);
        close(c.far);
        c.far = -1;
    }
    MsgPacketO* packet = nullptr;
    while (MsgReceivePopPacket(&packet))
        ObjRelease(&packet);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ready();
    if (size > (1u << 16))
        return 0;
    up();
    FuzzReader in{data, size};
    while (in.size >= 3) {
        Connection& c = gConnections[1 + in.byte() % 3];
        size_t length = in.byte();
        length |= size_t(in.byte()) << 8;
        writeAll(c.far, in.take(length));
        takeIn(c);
    }
    for (int k : {0, kConnections - 1}) {
        CmgrProcessT* record = CmgrFind(k == 0 ? MSG_PROCMGR_PROCESS_ID : kDaemonId);
        FuzzCheck(record != nullptr && record->channel == gConnections[k].channel);
    }
    down();
    return 0;
}
