/*
 * nmgrtablefixture - the in-process fixture of the machine-table, security and request
 * tests of the network manager.
 *
 * NmgrTableTest writes a home for the local machine "alpha" (a server; configure.cfg
 * [details], version.cfg [Details], hvnmgr.cfg keeping 127.x addresses dotted), sets gNmgr
 * up with NmgrInitializeState plus the local record the daemon makes, and catches every
 * packet meant for the communications manager (Sunk()). Helpers make machine records,
 * request packets from any source, and UDP sockets on 127.0.0.1 that stand for peers.
 * PrivateNetwork() moves the test process into a network namespace of its own with only
 * loopback up, for tests whose discovery must not see the host's interfaces.
 */
#ifndef HV_NMGR_TABLEFIXTURE_H
#define HV_NMGR_TABLEFIXTURE_H

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "core/msgbase.h"
#include "core/memory.h"
#include "core/msgpacket.h"
#include "core/firewall.h"
#include "core/objkinds.h"
#include "core/stnzfile.h"
#include "core/vapp.h"
#include "coretest.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "nmgr.h"
#include "nmgr_link.h"

namespace nmgrtest {

/* The packets meant for the communications manager: the transport tests' catch. */
inline std::vector<MsgPacketO*>& Sunk() {
    return nmgrlink::Delivered();
}

inline int32_t Sink(MsgPacketO** packet) {
    return nmgrlink::catchPacket(packet);
}

inline int32_t Word(const MsgPacketO* packet, int offset) {
    return int32_t(hv::GetLe32(static_cast<const uint8_t*>(packet->data.data) + offset));
}

inline std::vector<MsgPacketO*> SunkOfType(int32_t type) {
    std::vector<MsgPacketO*> found;
    for (MsgPacketO* packet : Sunk())
        if (Word(packet, MSG_PACKET_TYPE_OFFSET) == type)
            found.push_back(packet);
    return found;
}

/* A body of the packet as an object of the kind (new reference, or null). */
template <typename T> T* BodyOf(MsgPacketO* packet, uint32_t magic) {
    T* body = nullptr;
    if (!MsgObjectFromPacket(&body, packet, magic))
        return nullptr;
    return body;
}

/* Holds one object reference for the scope of a test. */
template <typename T> struct Ref {
    T* p = nullptr;
    Ref() = default;
    explicit Ref(T* object) : p(object) {}
    ~Ref() {
        if (p != nullptr)
            ObjRelease(&p);
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    T* operator->() const { return p; }
};

inline NetAddressT Loopback(int port, uint32_t host = 0x7f000001u) {
    NetAddressT address;
    memset(&address, 0, sizeof address);
    NetInitializeIpAddress(&address, host, port);
    return address;
}

/* A socket bound to 127.0.0.1 on a port of the kernel's choice (a TCP one listening);
 * closed when it goes. */
struct LoopbackSocket {
    int fd = -1;
    int port = 0;
    explicit LoopbackSocket(int type) {
        fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof at;
        if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
            (type != SOCK_STREAM || listen(fd, 4) == 0) &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) == 0)
            port = ntohs(at.sin_port);
    }
    ~LoopbackSocket() {
        if (fd >= 0)
            close(fd);
    }
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;
};

/* A UDP socket that stands for a peer's network manager. */
struct UdpPeer : LoopbackSocket {
    UdpPeer() : LoopbackSocket(SOCK_DGRAM) {}
    /* Every datagram that arrives within the wait, parsed as frames. */
    std::vector<NmgrMessageT> Receive(int waitMs = 200) const {
        std::vector<NmgrMessageT> frames;
        pollfd ready{fd, POLLIN, 0};
        while (poll(&ready, 1, waitMs) == 1) {
            std::vector<uint8_t> buffer(NMGR_MAX_FRAME);
            ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
            if (got <= 0)
                break;
            NmgrMessageT record;
            if (NmgrMessageFromPacket(&record, buffer.data(), int32_t(got), 0))
                frames.push_back(std::move(record));
            waitMs = 50;
        }
        return frames;
    }
};

/* A TCP listener that stands for the network manager of another machine. */
struct TcpPeer : LoopbackSocket {
    TcpPeer() : LoopbackSocket(SOCK_STREAM) {}
};

/* The test process into a network namespace of its own, loopback up; false when that
 * cannot be done (not root). */
inline bool PrivateNetwork() {
    return hvtest::EnterOwnNetwork();
}

inline ino_t Inode(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

class NmgrTableTest : public hvtest::CoreTest {
protected:
    hvtest::TempHome home_;
    std::unique_ptr<UdpPeer> own_; /* the local network manager's UDP socket */

    void SetUp() override {
        if (privateNetwork_ && !PrivateNetwork())
            GTEST_SKIP() << "no network namespace of our own";
        own_ = std::make_unique<UdpPeer>();
        home_.write("config/configure.cfg",
                    "[Machine]\nName=alpha\n\n[details]\nServer=TRUE\nDescription=lab\n");
        home_.write("config/version.cfg", "[Details]\nHVVersion=6003\nBuild=12\n");
        home_.write("config/hvnmgr.cfg", "[Network]\nDontresolve Addresses=127.0.0.0\n" + network_);
        hvtest::CoreTest::SetUp();
        /* Templates and configuration caches are made once per process and stay: count
         * from after a first round, so that the leak check sees only what a test leaves. */
        ASSERT_EQ(NmgrInitializeState(), 1);
        MakeLocal();
        NmgrReleaseState();
        {
            ListO* dontResolve = nullptr;
            NetAddressT probe = Loopback(1);
            if (NetDontResolveAddresses(&dontResolve) && dontResolve != nullptr &&
                dontResolve->first != nullptr)
                NetCheckResolveAddress(&probe, static_cast<ObjStringO*>(dontResolve->first->item));
            ObjRelease(&dontResolve);
            NetAddressT* address = nullptr; /* the kind's template is made on first use */
            ObjCreate(&address, NetAddressT, NET_ADDRESS_MAGIC, NET_ADDRESS_FORMAT, MemGetDefaultPoolId());
            ObjRelease(&address);
            NetInterfaceT* interface = nullptr;
            ObjCreate(&interface, NetInterfaceT, NET_INTERFACE_MAGIC, NET_INTERFACE_FORMAT,
                      MemGetDefaultPoolId());
            ObjRelease(&interface);
            VAppO* vapp = nullptr;
            ObjCreate(&vapp, VAppO, VAPP_MAGIC, VAPP_FORMAT, MemGetDefaultPoolId());
            ObjRelease(&vapp);
        }
        objects_ = ObjCount();
        blocks_ = MemUsedCount();
        ASSERT_EQ(NmgrInitializeState(), 1);
        gNmgr.cmgrSink = Sink;
        gNmgr.udpPort = own_->port;
        gNmgr.udpSocket = dup(own_->fd);
        MakeLocal();
        ASSERT_NE(gNmgr.local, nullptr);
    }

    /* The local record as the daemon's initialisation makes it. */
    void MakeLocal() {
        StnzT* stanza = nullptr;
        ASSERT_EQ(NmgrBuildLocalStanza(&stanza), 1);
        gNmgr.local = NmgrNewMachine(stanza, NMGR_LOCAL_MACHINE_ID);
        StnzRelease(&stanza);
        ASSERT_NE(gNmgr.local, nullptr);
        gNmgr.local->state = NMGR_STATE_CONNECTED;
        gNmgr.local->status = NMGR_STATUS_UP;
        gNmgr.local->securityAccess = true;
    }

    static void ClearSunk() {
        for (MsgPacketO*& packet : Sunk())
            ObjRelease(&packet);
        Sunk().clear();
    }

    void TearDown() override {
        ClearSunk();
        NmgrReleaseState();
        gNmgr.cmgrSink = nullptr;
        hvtest::CoreTest::TearDown();
    }

    std::string machinesDat() const { return home_.file("etc/machines.dat"); }

    /* The stanza of machines.dat titled with the name, as the file holds it ("" if none). */
    std::string StanzaText(const std::string& name) const {
        std::string text = hvtest::ReadFile(machinesDat());
        size_t at = text.find("[" + name + "]\n");
        if (at == std::string::npos)
            return "";
        size_t end = text.find("\n[", at + 1);
        std::string stanza = text.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
        while (!stanza.empty() && stanza.back() == '\n')
            stanza.pop_back();
        return stanza + "\n";
    }

    /* A machine record from stanza text ("Key=value" lines) under the id. */
    NmgrMachineT* AddMachine(const std::string& name, int32_t id, const std::string& keys = "") {
        StnzT* stanza = nullptr;
        StnzCreate(&stanza, nullptr, name.c_str(), 4);
        size_t from = 0;
        while (from < keys.size()) {
            size_t end = keys.find('\n', from);
            std::string line = keys.substr(from, end == std::string::npos ? std::string::npos : end - from);
            size_t equals = line.find('=');
            if (equals != std::string::npos)
                StnzSetKeywordFromString(&stanza, line.substr(0, equals).c_str(),
                                         line.substr(equals + 1).c_str(), 1);
            from = end == std::string::npos ? keys.size() : end + 1;
        }
        NmgrMachineT* machine = NmgrNewMachine(stanza, id);
        StnzRelease(&stanza);
        if (id >= gNmgr.nextMachineId)
            gNmgr.nextMachineId = id + 1;
        return machine;
    }

    /* A request packet to the network manager from machine:process. */
    MsgPacketO* Request(int32_t type, void* body, const char* machine = "alpha", int32_t process = 42) {
        MsgAddressO* source = nullptr;
        MsgPacketO* packet = nullptr;
        MsgCreateAddress(&source, machine, process);
        MsgCreatePacket(&packet, MsgNetMgrAddress(), source, type, body);
        ObjRelease(&source);
        return packet;
    }

    /* Set by a derived fixture's constructor: extra [Network] lines, and whether the test
     * runs in a network namespace of its own (entered before any socket is made). */
    std::string network_;
    bool privateNetwork_ = false;
};

} // namespace nmgrtest

#endif
