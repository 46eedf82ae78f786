// The machine address that unique ids carry, with the host look-ups replaced in this test
// program: a known address shows in the id's first bytes, and a machine without a usable
// address does not start.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "core/context.h"
#include "core/unique.h"
#include "hvtest.h"

namespace {

/* What the replaced look-ups answer: a dotted address, or null for no host entry at all. */
const char* gLocalAddress = "192.168.1.10";

struct Entry {
    hostent host;
    char name[64];
    char* aliases[1];
    in_addr address;
    char* addresses[2];
};

hostent* answer() {
    static Entry e;
    if (gLocalAddress == nullptr)
        return nullptr;
    memset(&e, 0, sizeof e);
    strncpy(e.name, "local.test", sizeof e.name - 1);
    inet_aton(gLocalAddress, &e.address);
    e.addresses[0] = reinterpret_cast<char*>(&e.address);
    e.host = {e.name, e.aliases, AF_INET, 4, e.addresses};
    return &e.host;
}

/* Starts the context with standard error in a file; the start-up result and what was written. */
std::pair<int32_t, std::string> startCapturingStderr() {
    hvtest::TempHome home;
    const std::string path = home.file("stderr");
    fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDERR_FILENO);
    close(fd);
    const int32_t result = ContextInitialize();
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    return {result, hvtest::ReadFile(path)};
}

} // namespace

extern "C" struct hostent* gethostbyname(const char*) {
    return answer();
}

extern "C" struct hostent* gethostent(void) {
    return answer();
}

TEST(UniqueSeeding, IdOfMachineWithKnownAddressBeginsWithItsOctetsReversed) {
    ASSERT_EQ(ContextInitialize(), 1);
    UniqueT id;
    ASSERT_EQ(UniqueCreate(&id), 1);
    EXPECT_EQ(std::string(UniqueToString(&id)).substr(0, 8), "0a01a8c0");
}

TEST(UniqueSeeding, NoHostEntryStopsTheStartUp) {
    gLocalAddress = nullptr;
    auto [result, err] = startCapturingStderr();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(err, "Unique seeding failed - can't get hostname\n");
}

TEST(UniqueSeeding, AddressZeroStopsTheStartUp) {
    gLocalAddress = "0.0.0.0";
    auto [result, err] = startCapturingStderr();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(err, "Unique seeding failed, invalid IP address\n");
}
