/*
 * nmgrfuzz - what the network manager's fuzz targets share: a network of their own, and the
 * in-process network manager of machine "alpha" with one peer machine "beta" (id 2).
 *
 * NmgrFuzzStart()   once per process: moves the process into a network namespace of its own
 *                   with only loopback up (so that nothing a frame names is ever reached
 *                   outside it), makes the home and the context. The process ends (abort)
 *                   when it cannot have its own network: it never runs on the host's.
 * NmgrFuzzUp(state) the network manager's state afresh: its UDP socket on 127.0.0.1, the local
 *                   machine, beta with the contact address of the peer socket and the given
 *                   connection state (connected: instance 0x5678, peer instance 0x1234).
 *                   Packets for the communications manager are counted and checked by
 *                   NmgrFuzzDelivered: each is a whole packet whose length word is its size.
 * NmgrFuzzDown()    drains the peer socket, releases the delivered packets and the state.
 * NmgrFuzzFrame(record, from)  the frame a peer named `from` writes for the record.
 */
#ifndef HV_NMGR_FUZZ_H
#define HV_NMGR_FUZZ_H

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "core/msgpacket.h"
#include "core/net.h"
#include "core/objbase.h"
#include "core/stnz.h"
#include "core/timeout.h"
#include "hv/bytes.h"
#include "fuzzsupport.h"
#include "nmgr.h"

constexpr int32_t kNmgrFuzzInstance = 0x5678;
constexpr int32_t kNmgrFuzzPeerInstance = 0x1234;

inline int gNmgrFuzzPeer = -1;
inline NetAddressT gNmgrFuzzPeerAddress{};
inline NmgrMachineT* gNmgrFuzzBeta = nullptr;
inline std::vector<MsgPacketO*> gNmgrFuzzDelivered;

inline void NmgrFuzzStart() {
    static bool started = false;
    if (started)
        return;
    FuzzCheck(unshare(CLONE_NEWNET) == 0);
    int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    FuzzCheck(sock >= 0 && ioctl(sock, SIOCGIFFLAGS, &request) == 0);
    request.ifr_flags = short(request.ifr_flags | IFF_UP | IFF_RUNNING);
    FuzzCheck(ioctl(sock, SIOCSIFFLAGS, &request) == 0);
    close(sock);
    FuzzStart("[alpha]\nId=1\n\n[beta]\nId=2\n\n", "[Machine]\nName=alpha\n");
    started = true;
}

inline int32_t NmgrFuzzCatch(MsgPacketO** packet) {
    const MsgPacketO* p = *packet;
    FuzzCheck(p != nullptr && p->data.data != nullptr && p->data.size >= MSG_PACKET_MIN_SIZE);
    FuzzCheck(int32_t(hv::GetLe32(static_cast<const uint8_t*>(p->data.data) + MSG_PACKET_LENGTH_OFFSET)) ==
              p->data.size);
    gNmgrFuzzDelivered.push_back(*packet);
    *packet = nullptr;
    return 1;
}

inline NmgrMachineT* NmgrFuzzMachine(const char* name, int32_t id) {
    StnzT* stanza = nullptr;
    FuzzCheck(StnzCreate(&stanza, nullptr, name, 4) == 1);
    NmgrMachineT* machine = NmgrNewMachine(stanza, id);
    StnzRelease(&stanza);
    FuzzCheck(machine != nullptr);
    return machine;
}

inline void NmgrFuzzUp(int32_t betaState) {
    FuzzCheck(NmgrInitializeState() == 1);
    FuzzCheck(NetOpen(&gNmgr.udpSocket, NET_SOCKET_UDP) == 1);
    NetSetNonBlocking(gNmgr.udpSocket);
    NetAddressT any{};
    NetInitializeIpAddress(&any, 0x7f000001u, 0);
    FuzzCheck(NetBind(gNmgr.udpSocket, &any) == 1);
    NetAddressT own{};
    FuzzCheck(NetGetLocalAddress(&own, gNmgr.udpSocket) == 1);
    gNmgr.udpPort = NetGetIpPort(&own);
    gNmgr.cmgrSink = NmgrFuzzCatch;
    gNmgr.local = NmgrFuzzMachine("alpha", NMGR_LOCAL_MACHINE_ID);
    gNmgr.local->state = NMGR_STATE_CONNECTED;
    gNmgr.local->status = NMGR_STATUS_UP;
    if (gNmgrFuzzPeer < 0) {
        gNmgrFuzzPeer = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof in;
        FuzzCheck(gNmgrFuzzPeer >= 0 &&
                  bind(gNmgrFuzzPeer, reinterpret_cast<sockaddr*>(&in), sizeof in) == 0 &&
                  getsockname(gNmgrFuzzPeer, reinterpret_cast<sockaddr*>(&in), &length) == 0);
        NetInitializeIpAddress(&gNmgrFuzzPeerAddress, ntohl(in.sin_addr.s_addr), ntohs(in.sin_port));
    }
    gNmgrFuzzBeta = NmgrFuzzMachine("beta", 2);
    gNmgrFuzzBeta->hasContact = true;
    gNmgrFuzzBeta->contact = gNmgrFuzzPeerAddress;
    gNmgrFuzzBeta->state = betaState;
    if (betaState == NMGR_STATE_CONNECTED) {
        gNmgrFuzzBeta->status = NMGR_STATUS_UP;
        gNmgrFuzzBeta->instance = kNmgrFuzzInstance;
        gNmgrFuzzBeta->peerInstance = kNmgrFuzzPeerInstance;
    }
    gNmgr.nextMachineId = 10;
    TimeSetTimeoutNow(gNmgr.now);
    TimeSetTimeoutNever(gNmgr.nextEvent);
}

inline void NmgrFuzzDrainPeer() {
    static std::vector<uint8_t> frame(NMGR_MAX_FRAME + 1);
    while (recv(gNmgrFuzzPeer, frame.data(), frame.size(), MSG_DONTWAIT) >= 0) {
    }
}

inline void NmgrFuzzDown() {
    NmgrFuzzDrainPeer();
    for (MsgPacketO*& packet : gNmgrFuzzDelivered)
        ObjRelease(&packet);
    gNmgrFuzzDelivered.clear();
    NmgrReleaseState();
    gNmgrFuzzBeta = nullptr;
}

inline std::vector<uint8_t> NmgrFuzzFrame(NmgrMessageT record, const char* from = "beta") {
    char* saved = gNmgr.header->sourceName;
    gNmgr.header->sourceName = const_cast<char*>(from);
    NmgrWriteHeader(&record);
    gNmgr.header->sourceName = saved;
    return record.block;
}

#endif
