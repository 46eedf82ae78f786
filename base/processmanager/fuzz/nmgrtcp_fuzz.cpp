/*
 * NAME
 *      nmgrtcp_fuzz - fuzz target of the network manager's TCP framing
 *
 * DESCRIPTION
 *      The in-process network manager of "alpha" (see nmgrfuzz.h) listens on 127.0.0.1 and
 *      accepts one connection from the target, which writes the whole input on it and
 *      closes its sending side. The network manager serves its accepting list and its
 *      machines' connections as its networking pass does: length words, frames that arrive
 *      in pieces, OPEN, REQUEST INFO, PING and the rest, answers queued and sent. Its answers
 *      are read and dropped. The input is the byte stream itself; the first byte picks
 *      beta's connection state as in nmgrframe_fuzz.cpp.
 *
 *      Nothing may crash or read outside a frame; the pass ends once the connection is gone
 *      (or after a bounded number of passes), and the state is released without leaks.
 */
#include <poll.h>

#include <thread>

#include "core/msgsend.h"
#include "nmgrfuzz.h"

namespace {

constexpr int32_t kStates[] = {NMGR_STATE_CONNECTED, NMGR_STATE_DISCONNECTED, NMGR_STATE_WAITING_ACK,
                               NMGR_STATE_DISCONNECTING};

int listenOnLoopback(int32_t* port) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    FuzzCheck(s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(s, 4) == 0 &&
              getsockname(s, reinterpret_cast<sockaddr*>(&a), &size) == 0);
    *port = ntohs(a.sin_port);
    return s;
}

bool anyConnection() {
    if (!gNmgr.accepting.empty())
        return true;
    for (const auto& machine : gNmgr.machines)
        if (machine->connection != nullptr)
            return true;
    return false;
}

/* drain - what the network manager answered; false once it closed the connection */
bool drain(int client) {
    uint8_t buffer[4096];
    for (;;) {
        ssize_t got = recv(client, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got == 0)
            return false;
        if (got < 0)
            return true;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    NmgrFuzzStart();
    if (size == 0 || size > (1u << 18))
        return 0;
    NmgrFuzzUp(kStates[data[0] & 3]);
    int32_t port = 0;
    gNmgr.tcpListenSocket = listenOnLoopback(&port);
    gNmgr.tcpPort = port;
    MsgAddReadSelect(gNmgr.tcpListenSocket);
    int client = FuzzConnectLoopback(port);
    FuzzCheck(FuzzPollIn(gNmgr.tcpListenSocket, 5000) && NmgrAcceptConnection() == 1);
    std::thread writer([&] {
        FuzzSendAll(client, data + 1, size - 1);
        shutdown(client, SHUT_WR);
    });
    bool open = true;
    for (int pass = 0; pass < 2000 && anyConnection(); pass++) {
        NmgrServeAccepting();
        for (const auto& machine : gNmgr.machines)
            NmgrServeMachineConnection(machine.get());
        if (open)
            open = drain(client);
        NmgrFuzzDrainPeer();
        if (pass > 20) {
            // Once the bytes are in, a connection that still stands waits for nothing more.
            FuzzPollIn(client, 1);
        }
    }
    writer.join();
    close(client);
    MsgPacketO* queued = nullptr;
    while (MsgReceivePopPacket(&queued))
        ObjRelease(&queued);
    NmgrFuzzDown();
    return 0;
}
