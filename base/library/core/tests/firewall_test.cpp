// Firewall ports, address filters and socket inheritance: port lists with ranges in either
// order, a taken port without fallback, lists without ports, the splitting rule with its
// escapes, barred addresses, the not-to-resolve check for hosts and networks, and the
// hand-over phases with their sequence numbers.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/cfg.h"
#include "core/context.h"
#include "core/firewall.h"
#include "core/list.h"
#include "core/net.h"
#include "core/objwrappers.h"
#include "core/trace.h"
#include "coretest.h"
#include "hvtest.h"

namespace {

using hvtest::Traced;

constexpr uint32_t kLoopback = 0x7f000001;

int boundPort(int socket) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    return ntohs(address.sin_port);
}

/* A listening socket that holds a loopback port for the test. */
struct Occupied {
    int fd = -1;
    explicit Occupied(int port) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(kLoopback);
        address.sin_port = htons(uint16_t(port));
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~Occupied() {
        if (fd >= 0)
            close(fd);
    }
};

/* Four consecutive loopback ports that were free a moment ago. */
int freeRun(int count) {
    for (int attempt = 0; attempt < 50; attempt++) {
        int base = hvtest::FreeTcpPort();
        if (base <= 0 || base + count > 65535)
            continue;
        bool free = true;
        for (int i = 0; i < count && free; i++) {
            Occupied probe(base + i);
            free = probe.fd >= 0;
        }
        if (free)
            return base;
    }
    return -1;
}

class Firewall : public hvtest::CoreTest {
protected:
    Firewall() { traceLevel_ = TRACE_LIBVERBOSE; }
    hvtest::TempHome home_; // before the context starts: HVHOME is read once
    void SetUp() override {
        home_.write("config/firewall.cfg", "");
        home_.write("config/hvnmgr.cfg", "");
        hvtest::CoreTest::SetUp();
        // The first value-list read makes process-lifetime templates and caches.
        ListO* warm = nullptr;
        CfgGetValueList(&warm, "firewall.cfg", "MsgChannel", "Ports");
        ObjRelease(&warm);
        ObjStringO* s = ObjStringNew("x");
        ObjRelease(&s);
        objects_ = ObjCount();
        checkBlocks_ = false;
    }
    void TearDown() override {
        CfgRemoveKey("firewall.cfg", "MsgChannel", "Ports");
        CfgRemoveKey("firewall.cfg", "MsgChannel", "Out Ports");
        hvtest::CoreTest::TearDown();
    }
    /* Opens a socket and binds it through the firewall; -1 when the bind failed. */
    int bindWith(const char* key, const std::string& value, int32_t kind) {
        EXPECT_EQ(CfgSetString("firewall.cfg", "MsgChannel", key, value.c_str()), 1);
        int32_t socket = -1;
        if (!NetBindTcpSocketThroughFirewall(&socket, kLoopback, "MsgChannel", kind))
            return -1;
        int port = boundPort(socket);
        NetClose(&socket);
        return port;
    }
};

TEST_F(Firewall, PortListsAndRanges) {
    int base = freeRun(6);
    ASSERT_GT(base, 0);
    std::string b = std::to_string(base);
    auto p = [&](int i) { return std::to_string(base + i); };

    // A range written high first is tried from its low end.
    EXPECT_EQ(bindWith("Ports", p(3) + " - " + p(0), NET_FIREWALL_LISTEN), base);
    // One value holding a range and a single port: the range's ports are taken, the single
    // port after it is used.
    {
        Occupied first(base), second(base + 1);
        EXPECT_EQ(bindWith("Out Ports", p(0) + "-" + p(1) + "," + p(4), NET_FIREWALL_CONNECT), base + 4);
        EXPECT_TRUE(Traced("Got list of '2' ports"));
        // The only configured port is taken: failure, no fallback to any port.
        EXPECT_EQ(bindWith("Ports", p(0), NET_FIREWALL_LISTEN), -1);
    }
    // Nothing that is a port: the system chooses.
    int chosen = bindWith("Ports", "any port you like", NET_FIREWALL_LISTEN);
    EXPECT_GT(chosen, 0);
    // Kind 1 reads "Ports", any other kind "Out Ports".
    ASSERT_EQ(CfgSetString("firewall.cfg", "MsgChannel", "Ports", p(5).c_str()), 1);
    EXPECT_EQ(bindWith("Out Ports", p(2), 7), base + 2);
}

TEST_F(Firewall, BindRefusesMissingSocket) {
    EXPECT_EQ(NetBindThroughFirewallTyped(-1, 0, "Devices", 1), 0);
    EXPECT_TRUE(Traced("NULL socket passed to NetBindThroughFirewallTyped"));
    EXPECT_EQ(NetBindTcpSocketThroughFirewall(nullptr, 0, "Devices", 1), 0);
    EXPECT_TRUE(Traced("NULL socket pointer passed to NetBindTcpSocketThroughFirewall"));
}

TEST_F(Firewall, SplittingRule) {
    struct Case {
        const char* text;
        std::vector<const char*> pieces; /* nullptr: an empty (null) string object */
    } cases[] = {
        {"alpha, beta", {"alpha", "beta"}},
        {"  a b \t, c", {"a b", "c"}},
        {"a!,b", {"a,b"}},
        {"a,,b,", {"a", nullptr, "b"}},
        {"x!n! ,y!", {"x\n ", "y"}},
        {"!!q", {"!q"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ListO* list = nullptr;
        ASSERT_EQ(NetSplitValue(&list, c.text), 1);
        std::vector<const char*> got;
        std::vector<std::string> keep;
        ASSERT_EQ(size_t(list->count), c.pieces.size());
        size_t i = 0;
        for (ListNodeO* node = list->first; node != nullptr; node = node->next, i++) {
            const char* text = ObjGetString(node->item);
            if (c.pieces[i] == nullptr)
                EXPECT_EQ(text, nullptr);
            else
                EXPECT_STREQ(text, c.pieces[i]);
        }
        ObjRelease(&list);
    }
}

TEST_F(Firewall, DontResolveAndBarredLists) {
    ListO* list = nullptr;
    EXPECT_EQ(NetDontResolveAddresses(&list), 0); // no key
    EXPECT_EQ(NetBarredAddresses(&list), 0);
    ASSERT_EQ(CfgSetString("hvnmgr.cfg", "Network", "Dontresolve Addresses", "10.0.0.0, a!,b"), 1);
    ASSERT_EQ(NetDontResolveAddresses(&list), 1);
    ASSERT_EQ(list->count, 2);
    EXPECT_STREQ(ObjGetString(list->first->item), "10.0.0.0");
    EXPECT_STREQ(ObjGetString(list->first->next->item), "a,b");
    EXPECT_TRUE(Traced("Have 2 Dontresolve addresses"));
    ObjRelease(&list);

    ASSERT_EQ(CfgSetString("hvnmgr.cfg", "Network", "Barred Addresses", "127.0.0.1, 10.9.8.7"), 1);
    ASSERT_EQ(NetBarredAddresses(&list), 1);
    ASSERT_EQ(list->count, 2);
    EXPECT_EQ(NetGetIpAddress(static_cast<NetAddressT*>(list->first->item)), 0x7f000001u);
    EXPECT_EQ(NetGetIpAddress(static_cast<NetAddressT*>(list->first->next->item)), 0x0a090807u);
    EXPECT_TRUE(Traced("Bar '127.0.0.1'"));
    EXPECT_TRUE(Traced("Have 2 Barred addresses"));
    ObjRelease(&list);
    CfgRemoveKey("hvnmgr.cfg", "Network", "Dontresolve Addresses");
    CfgRemoveKey("hvnmgr.cfg", "Network", "Barred Addresses");
}

TEST_F(Firewall, NotToResolveMatchesHostsAndNetworks) {
    struct Case {
        const char* entry;
        uint32_t address;
        int32_t expected;
    } cases[] = {
        {"10.0.0.0", 0x0ac80304, 1},    // 10.200.3.4 in network 10
        {"192.168.1.0", 0xc0a8014d, 1}, // 192.168.1.77
        {"192.168.1.0", 0xc0a8024d, 0}, // 192.168.2.77
        {"192.0.5.0", 0xc0070501, 1},   // 192.7.5.1: a zero second octet matches any
        {"10.1.2.3", 0x0a010203, 1},    // the same host
        {"10.1.2.3", 0x0a010204, 0},    // another host
        {"11.0.0.0", 0x0ac80304, 0},    // another network
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        NetAddressT address;
        NetInitializeIpAddress(&address, c.address, 0);
        ObjStringO* entry = ObjStringNew(c.entry);
        EXPECT_EQ(NetCheckResolveAddress(&address, entry), c.expected);
        ObjRelease(&entry);
    }
    EXPECT_TRUE(Traced("Not resolving 10.1.2.3"));
}

TEST_F(Firewall, InheritancePhases) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    NetInheritContextO* first = nullptr;
    NetInheritContextO* second = nullptr;
    ASSERT_EQ(NetInheritPhase1(&first, fds[0]), 1);
    ASSERT_EQ(NetInheritPhase1(&second, fds[1]), 1);
    EXPECT_EQ(first->sequence + 1, second->sequence);
    EXPECT_EQ(fcntl(fds[0], F_GETFD) & FD_CLOEXEC, 0); // survives the start of a program
    EXPECT_EQ(NetInheritMatch(first, second), 0);
    EXPECT_EQ(NetInheritMatch(first, first), 1);
    EXPECT_EQ(NetInheritPhase1(nullptr, fds[0]), 0);
    EXPECT_EQ(NetInheritPhase1(&second, -1), 0);

    // The receiver's side: the first take gives the descriptor, the second finds none.
    int32_t taken = -1;
    NetInheritPhase4(&taken, first);
    EXPECT_EQ(taken, fds[0]);
    EXPECT_EQ(first->socket, -1);
    EXPECT_EQ(first->handedOver, 1);
    EXPECT_EQ(NetInheritPhase4(&taken, first), 0);
    EXPECT_TRUE(hvtest::TracedStartingWith("NetInheritPhase4: invalid arguments"));
    close(taken);
    // Without a communications manager the answer could not go; the layer noted that.
    auto* queue = static_cast<ListO*>(ContextGet()->messages.receiveList);
    while (queue != nullptr && queue->count > 0)
        ListRemoveFirstItem(queue);

    // Done closes what the context still holds.
    ASSERT_EQ(NetInheritDone(&second), 1);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(fcntl(fds[1], F_GETFD), -1);
    ASSERT_EQ(NetInheritDone(&first), 1);
    EXPECT_EQ(NetInheritDone(&first), 0);
}

} // namespace
