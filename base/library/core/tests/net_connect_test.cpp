// How NetConnect maps the error of each connect call, with connect itself replaced in this
// test program so that the kernel's rarer answers (EPROTO, ENETUNREACH, ...) can be given
// on demand; every other connect of the program goes to the system's.
#include <dlfcn.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include "core/net.h"
#include "core/trace.h"
#include "coretest.h"
#include "hvtest.h"

namespace {

int gFailWith = 0;     // 0: the system's connect
int gSucceedAfter = 0; // calls that fail before one succeeds; 0: all fail
int gCalls = 0;

class NetConnectErrors : public hvtest::CoreTest {
protected:
    NetConnectErrors() { traceLevel_ = TRACE_LIBNORMAL; }
    void TearDown() override {
        gFailWith = 0;
        hvtest::CoreTest::TearDown();
    }
};

TEST_F(NetConnectErrors, EachErrorHasItsStatus) {
    struct Case {
        int error;
        int32_t status;
    } cases[] = {
        {EINPROGRESS, NET_ERROR_WOULD_BLOCK},
        {EAGAIN, NET_ERROR_WOULD_BLOCK},
        {EINTR, NET_ERROR_INTERRUPTED},
        {ENETUNREACH, NET_ERROR_UNREACHABLE},
        {ETIMEDOUT, NET_ERROR_TIMED_OUT},
        {ECONNREFUSED, NET_ERROR_REFUSED},
        {EACCES, NET_ERROR_FATAL},
        {EPROTO, NET_ERROR_PROTOCOL},
    };
    NetAddressT to{};
    NetInitializeIpAddress(&to, 0x7f000001u, 9);
    for (const auto& c : cases) {
        gFailWith = c.error;
        gSucceedAfter = 0;
        gCalls = 0;
        EXPECT_EQ(NetConnect(3, &to), c.status) << strerror(c.error);
        EXPECT_EQ(gCalls, c.error == EPROTO ? 11 : 1) << strerror(c.error); // only EPROTO is retried
    }
    EXPECT_TRUE(hvtest::TracedStartingWith("Fatal connect error: "));
}

TEST_F(NetConnectErrors, ProtocolErrorsAreRetriedUntilOneSucceeds) {
    NetAddressT to{};
    NetInitializeIpAddress(&to, 0x7f000001u, 9);
    gFailWith = EPROTO;
    gSucceedAfter = 10;
    gCalls = 0;
    EXPECT_EQ(NetConnect(3, &to), NET_ERROR_NONE);
    EXPECT_EQ(gCalls, 11);
}

} // namespace

extern "C" int connect(int fd, const struct sockaddr* address, socklen_t length) {
    if (gFailWith == 0) {
        using Connect = int (*)(int, const struct sockaddr*, socklen_t);
        static Connect real = reinterpret_cast<Connect>(dlsym(RTLD_NEXT, "connect"));
        return real(fd, address, length);
    }
    ++gCalls;
    // What the system would be handed: the platform's layout with a 16-bit family.
    EXPECT_EQ(length, socklen_t(16));
    EXPECT_EQ(address->sa_family, AF_INET);
    if (gSucceedAfter > 0 && gCalls > gSucceedAfter)
        return 0;
    errno = gFailWith;
    return -1;
}
