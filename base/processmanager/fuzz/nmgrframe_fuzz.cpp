/*
 * NAME
 *      nmgrframe_fuzz - fuzz target of the network manager's frames, reassembly and in-order
 *                       delivery
 *
 * DESCRIPTION
 *      The in-process network manager of "alpha" (see nmgrfuzz.h) receives the input's
 *      frames as datagrams from its peer "beta" on loopback, through its own UDP receive
 *      path, then collects what arrived: DATA is put in order, split messages are put back
 *      together and whole packets are handed on to the communications manager. Input layout:
 *
 *      OFFSET  SIZE  DESCRIPTION
 *      0       1     beta's connection state before the frames (low two bits): connected
 *                    (instance 0x5678, peer instance 0x1234), disconnected, waiting for the
 *                    acknowledgement of its open, disconnecting
 *      1       ...   frames, each a 2-byte little-endian length and that many bytes
 *
 *      After every frame the network manager takes what is due (acknowledgements, NAKs,
 *      the time-out check); at the end it collects once more. Nothing may crash or read
 *      outside a frame; every packet handed on is whole, its length word its size.
 */
#include <poll.h>

#include "nmgrfuzz.h"

namespace {

constexpr int32_t kStates[] = {NMGR_STATE_CONNECTED, NMGR_STATE_DISCONNECTED, NMGR_STATE_WAITING_ACK,
                               NMGR_STATE_DISCONNECTING};

void inject(const std::string& frame) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(uint16_t(gNmgr.udpPort));
    ssize_t sent;
    do
        sent =
            sendto(gNmgrFuzzPeer, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    while (sent < 0 && errno == EINTR);
    if (sent == ssize_t(frame.size()) && FuzzPollIn(gNmgr.udpSocket, 1000))
        NmgrReceiveUdpPacket();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    NmgrFuzzStart();
    if (size == 0 || size > (1u << 18))
        return 0;
    FuzzReader in{data, size};
    NmgrFuzzUp(kStates[in.byte() & 3]);
    while (in.size >= 2) {
        size_t length = in.byte();
        length |= size_t(in.byte()) << 8;
        inject(in.take(length));
        NmgrCollectUdpMessages();
        NmgrFuzzDrainPeer();
    }
    TimeSetTimeoutNow(gNmgr.now);
    NmgrCheckTimeouts();
    NmgrCollectUdpMessages();
    NmgrFuzzDown();
    return 0;
}
