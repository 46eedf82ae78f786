// Which names and addresses reach the resolver, with the host look-ups replaced in this
// test program by a small table: a dotted name is converted without a look-up, a reverse
// name that leads elsewhere gives the dotted form, and a failed address is looked up once.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/memory.h"
#include "core/net.h"
#include "coretest.h"
#include "hvtest.h"

namespace {

std::vector<std::string> gForward; // names asked for, in order
std::vector<std::string> gReverse; // addresses asked for, dotted

/* One host entry of the table. */
struct Entry {
    hostent host;
    char name[64];
    char* aliases[1];
    in_addr address;
    char* addresses[2];
};

hostent* fill(Entry& e, const char* name, const char* dotted) {
    memset(&e, 0, sizeof e);
    strncpy(e.name, name, sizeof e.name - 1);
    inet_aton(dotted, &e.address);
    e.addresses[0] = reinterpret_cast<char*>(&e.address);
    e.host = {e.name, e.aliases, AF_INET, 4, e.addresses};
    return &e.host;
}

class NetResolve : public hvtest::CoreTest {
protected:
    NetResolve() {
        checkBlocks_ = false; // a kind's template is made on its first use and kept
    }
    void SetUp() override {
        CoreTest::SetUp();
        // Start-up looks up the machine's own address (for unique ids): count from here.
        gForward.clear();
        gReverse.clear();
    }
    hvtest::TempHome home_;
};

TEST_F(NetResolve, OnlyNamesThatAreNotFourDottedNumbersAreLookedUp) {
    NetAddressT a{};
    ASSERT_EQ(NetGetHostAddress(&a, "10.1.2.3"), 1);
    EXPECT_EQ(NetGetIpAddress(&a), 0x0a010203u);
    EXPECT_TRUE(gForward.empty());
    for (const char* name : {"10.1.2.300", "10.1.2.3x", "host.test"})
        NetGetHostAddress(&a, name);
    EXPECT_EQ(gForward, (std::vector<std::string>{"10.1.2.300", "10.1.2.3x", "host.test"}));
    EXPECT_EQ(NetGetIpAddress(&a), 0x0a090909u); // host.test in the table
}

TEST_F(NetResolve, ReverseNameThatResolvesElsewhereGivesDottedFormAndIsCached) {
    NetAddressT a{};
    NetInitializeIpAddress(&a, 0x0a010101u, 0); // reverse: host.test, which is 10.9.9.9
    char* name = nullptr;
    ASSERT_EQ(NetGetHostName(&name, &a), 1);
    EXPECT_STREQ(name, "10.1.1.1");
    MemFree(&name);
    EXPECT_EQ(gReverse, std::vector<std::string>{"10.1.1.1"});
    EXPECT_EQ(gForward, std::vector<std::string>{"host.test"});

    NetSetIpPort(&a, 77); // the cache compares without the port
    ASSERT_EQ(NetGetHostName(&name, &a), 1);
    EXPECT_STREQ(name, "10.1.1.1");
    MemFree(&name);
    EXPECT_EQ(gReverse.size(), 1u);

    NetClearCaches();
    ASSERT_EQ(NetGetHostName(&name, &a), 1);
    MemFree(&name);
    EXPECT_EQ(gReverse.size(), 2u);
    NetClearCaches();

    NetInitializeIpAddress(&a, 0x0a090909u, 0); // reverse host.test, forward the same
    ASSERT_EQ(NetGetHostName(&name, &a), 1);
    EXPECT_STREQ(name, "host.test");
    MemFree(&name);
}

TEST_F(NetResolve, DoNotResolveGivesTheDottedFormWithoutLookup) {
    home_.write("config/hvnmgr.cfg", "[Network]\nDo not resolve=TRUE\n");
    NetAddressT a{};
    NetInitializeIpAddress(&a, 0x0a090909u, 0);
    char* name = nullptr;
    ASSERT_EQ(NetGetHostName(&name, &a), 1);
    EXPECT_STREQ(name, "10.9.9.9");
    MemFree(&name);
    EXPECT_TRUE(gReverse.empty());
    EXPECT_TRUE(gForward.empty());
}

} // namespace

extern "C" struct hostent* gethostbyname(const char* name) {
    static Entry entry;
    gForward.push_back(name);
    if (strcmp(name, "host.test") == 0)
        return fill(entry, "host.test", "10.9.9.9");
    return nullptr;
}

extern "C" struct hostent* gethostbyaddr(const void* address, socklen_t length, int type) {
    static Entry entry;
    char text[INET_ADDRSTRLEN] = "";
    if (type == AF_INET && length == 4)
        inet_ntop(AF_INET, address, text, sizeof text);
    gReverse.push_back(text);
    if (strcmp(text, "10.1.1.1") == 0 || strcmp(text, "10.9.9.9") == 0)
        return fill(entry, "host.test", "10.9.9.9");
    return nullptr;
}
