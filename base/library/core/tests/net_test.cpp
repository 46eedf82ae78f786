// Sockets, address records and select masks: exact record bytes, the select-mask rules and
// the refusal of descriptors that do not fit, status codes of connect, accept and the
// transfers, and TCP and UDP transfers against socat on loopback judged by cmp.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/net.h"
#include "core/objwrappers.h"
#include "core/timeout.h"
#include "core/trace.h"
#include "coretest.h"
#include "hvtest.h"

namespace {

const char kSocat[] = "/usr/bin/socat";
const char kCmp[] = "/usr/bin/cmp";
// Host byte order: the helpers take addresses as plain numbers and the record stores them high
// byte first, so this becomes the bytes 7f 00 00 01.
constexpr uint32_t kLoopback = 0x7f000001u;

class Net : public hvtest::CoreTest {
protected:
    // Many tests below look for exact trace lines, so the level has to be raised here in the
    // constructor, which gtest runs before SetUp and the test body.
    Net() {
        traceLevel_ = TRACE_LIBVERBOSE;
        checkBlocks_ = false; // a kind's template is made on its first use and kept
    }
    hvtest::TempHome home_; // before the context starts: the home is read once
};

/* A socat process of this test, stopped by its pid however the test ends. Its diagnostics
 * (-d -d) go to a file so that the test can wait until it listens. */
class Socat {
public:
    // log_ is set before the fork because the child opens that file for its diagnostics and the
    // parent later reads the same path. If fork fails, pid_ is -1 and the destructor signals
    // nobody.
    Socat(const hvtest::TempHome& home, const std::vector<std::string>& args) : log_(home.file("socat.log")) {
        pid_ = fork();
        if (pid_ == 0) {
            int fd = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, STDERR_FILENO);
            std::vector<std::string> all = {kSocat, "-d", "-d"};
            all.insert(all.end(), args.begin(), args.end());
            // The pointers in argv point into the strings of all, so all must be complete before
            // this loop and stay unchanged until execv. execv needs the closing null pointer and
            // does no PATH search, hence the full path in kSocat.
            std::vector<char*> argv;
            for (auto& a : all)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(kSocat, argv.data());
            // Reached when execv fails. _exit leaves the child without running the exit handlers
            // or flushing the stdio buffers it inherited from the test process; the test then
            // notices because the awaited log text never appears.
            _exit(127);
        }
    }
    ~Socat() {
        // Once finished() has reaped the child its pid may belong to another process, so no signal
        // may be sent then. Otherwise the blocking waitpid after SIGTERM makes sure that no child
        // or zombie outlives the test.
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    // Reads the whole log again on each call, so it can be polled from WaitFor while socat is
    // still writing.
    bool logged(const std::string& text) const {
        return hvtest::ReadFile(log_).find(text) != std::string::npos;
    }
    /* Waits until socat ends; false when it is still running at the deadline. */
    bool finished() {
        return hvtest::WaitFor([&] {
            int status = 0;
            // WNOHANG makes this a poll: waitpid gives 0 while socat runs and the pid once, when
            // it has ended. Later calls fail because the child is already reaped, so the answer is
            // kept in exited_ and a second finished() still returns true.
            if (waitpid(pid_, &status, WNOHANG) == pid_)
                exited_ = true;
            return exited_;
        });
    }

    pid_t pid() const { return pid_; }

private:
    std::string log_;
    pid_t pid_ = -1;
    // True once the child has been reaped; from then on pid_ must not be signalled or waited for.
    bool exited_ = false;
};

// The same seed gives the same bytes, so a failing transfer can be repeated exactly. Each value of
// the generator is cut to its low eight bits; zero bytes occur too, so the length has to come from
// size() and not from a terminator.
std::string randomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = char(gen());
    return s;
}

// cmp exits with 0 only for identical files. A difference and a file that cannot be read both give
// another status, so a missing output file counts as a mismatch.
bool sameFiles(const std::string& a, const std::string& b) {
    return hvtest::RunProgram(kCmp, {a, b}).status == 0;
}

/* A TCP socket connected to 127.0.0.1:port, or -1. */
int32_t connectTo(int port) {
    int32_t s = -1;
    if (!NetOpen(&s, NET_SOCKET_TCP))
        return -1;
    NetAddressT to{};
    NetInitializeIpAddress(&to, kLoopback, port);
    // NetClose puts -1 into s, so the return below reports a failed connect without a separate
    // path.
    if (NetConnect(s, &to) != NET_ERROR_NONE)
        NetClose(&s);
    return s;
}

/* A listening TCP socket on 127.0.0.1 with a kernel-chosen port. */
int32_t listener(int32_t* port) {
    // Binding to port 0 lets the kernel choose, and NetGetLocalAddress then overwrites at with the
    // port really taken, so it must come after the bind. The kernel completes connections up to
    // the backlog without an accept; TcpSendTimesOutWhenThePeerDoesNotRead depends on that.
    int32_t s = -1;
    NetAddressT at{};
    if (!NetOpen(&s, NET_SOCKET_TCP) || !NetInitializeIpAddress(&at, kLoopback, 0) || !NetBind(s, &at) ||
        !NetListen(s, 5) || !NetGetLocalAddress(&at, s))
        return -1;
    *port = NetGetIpPort(&at);
    return s;
}

// Compares all 32 bytes, including the tail that an IPv4 address does not use. A record must
// therefore be zeroed or filled with a known byte before the call under test, or the comparison
// would read indeterminate bytes.
std::string bytesOf(const NetAddressT& a) {
    return std::string(reinterpret_cast<const char*>(&a), sizeof a);
}

void requireSocat() {
    ASSERT_EQ(access(kSocat, X_OK), 0) << "socat is installed by scripts/setup.sh";
}

/* ---- Address records ---- */

TEST_F(Net, AddressRecordHasTheDocumentedBytes) {
    NetAddressT a;
    // The filler makes untouched bytes visible: whatever is still 0xee after the call was not
    // written by it.
    memset(&a, 0xee, sizeof a);
    ASSERT_EQ(NetInitializeIpAddress(&a, 0x0a010203u, 0x1234), 1);
    // Byte 0 is the length 16 and byte 1 the family 2; the port 0x1234 follows as 12 34 and the
    // address as 0a 01 02 03, both high byte first.
    std::string expected = std::string("\x10\x02\x12\x34\x0a\x01\x02\x03", 8) + std::string(24, '\xee');
    EXPECT_EQ(bytesOf(a), expected); // bytes 8-31 are left as they were
    EXPECT_EQ(NetGetIpPort(&a), 0x1234);
    EXPECT_EQ(NetGetIpAddress(&a), 0x0a010203u);
    EXPECT_EQ(NetGetFamily(&a), 2);
    EXPECT_EQ(NetGetAddressLength(&a), 16);
    ASSERT_EQ(NetSetIpPort(&a, 80), 1);
    // 80 is 0x50, stored as 00 50. The explicit length 2 is needed because the literal starts with
    // a zero byte and would otherwise become an empty string.
    EXPECT_EQ(bytesOf(a).substr(2, 2), std::string("\x00\x50", 2));
    EXPECT_EQ(NetInitializeIpAddress(nullptr, 1, 1), 0);
    EXPECT_EQ(NetSetIpPort(nullptr, 1), 0);
}

TEST_F(Net, AddressEqualityByCompareKind) {
    NetAddressT a{}, samePortless{}, otherPort{}, otherHost{}, otherFamily{};
    NetInitializeIpAddress(&a, kLoopback, 100);
    // Same host and same port as a, so the two are equal even under kind 2, which compares ports.
    NetInitializeIpAddress(&samePortless, kLoopback, 100);
    NetInitializeIpAddress(&otherPort, kLoopback, 200);
    NetInitializeIpAddress(&otherHost, kLoopback + 1, 100);
    otherFamily = a;
    otherFamily.family = 10;
    struct Case {
        const NetAddressT* x;
        const NetAddressT* y;
        int32_t kind;
        int32_t equal;
    } cases[] = {
        {nullptr, nullptr, 1, 1},  {&a, nullptr, 1, 0},    {nullptr, &a, 2, 0},
        {&a, &samePortless, 2, 1}, {&a, &otherPort, 1, 1}, {&a, &otherPort, 2, 0},
        {&a, &otherPort, 7, 0},    {&a, &otherHost, 1, 0}, {&otherFamily, &otherFamily, 1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NetAddressEqual(c.x, c.y, c.kind), c.equal)
            << (c.x ? NetGetIpPort(c.x) : -1) << " vs " << (c.y ? NetGetIpPort(c.y) : -1) << " kind "
            << c.kind;
    // The trace writes the host as eight hex digits and the port in decimal.
    EXPECT_TRUE(hvtest::Traced("Compare 7f000001:100 to 7f000001:200 type 1"));
}

TEST_F(Net, HostAddressOfDottedNameNeedsNoLookup) {
    NetAddressT a;
    memset(&a, 0xee, sizeof a);
    // A value other than 0 is planted so that the 0 expected after the call must have been put
    // there by the call.
    errno = EBADF;
    ASSERT_EQ(NetGetHostAddress(&a, "10.1.2.3"), 1);
    EXPECT_EQ(errno, 0); // no look-up was made
    // Unlike NetInitializeIpAddress, this call clears bytes 8 to 31: none of the 0xee filler is
    // left, and the port is 0.
    EXPECT_EQ(bytesOf(a), std::string("\x10\x02\x00\x00\x0a\x01\x02\x03", 8) + std::string(24, '\0'));
    EXPECT_TRUE(hvtest::TracedStartingWith("TRUE = NetGetHostAddress("));

    EXPECT_EQ(NetGetHostAddress(&a, ""), 0);
    EXPECT_EQ(NetGetHostAddress(&a, nullptr), 0);
    EXPECT_EQ(NetGetHostAddress(nullptr, "10.1.2.3"), 0);

    ASSERT_EQ(NetGetHostAddress(&a, "localhost"), 1); // through the hosts database
    EXPECT_EQ(NetGetIpAddress(&a), kLoopback);
    EXPECT_EQ(NetGetIpPort(&a), 0);
}

TEST_F(Net, HostNameOfLoopbackIsConfirmedByTheSystemResolver) {
    NetAddressT loop{};
    NetInitializeIpAddress(&loop, kLoopback, 9);
    char* name = nullptr;
    ASSERT_EQ(NetGetHostName(&name, &loop), 1);
    EXPECT_STREQ(name, "localhost");
    MemFree(&name);

    // A record whose family is not 2 is refused, and the name is null afterwards, so there is
    // nothing to free.
    NetAddressT wrongFamily = loop;
    wrongFamily.family = 10;
    EXPECT_EQ(NetGetHostName(&name, &wrongFamily), 0);
    EXPECT_EQ(name, nullptr);
}

TEST_F(Net, HostDetailsAndServicePorts) {
    ListO* names = nullptr;
    ListO* addresses = nullptr;
    ASSERT_EQ(NetGetHostDetails(&names, &addresses, "localhost"), 1);
    ASSERT_NE(names->first, nullptr);
    EXPECT_STREQ(ObjGetString(names->first->item), "localhost");
    ASSERT_NE(addresses->first, nullptr);
    EXPECT_EQ(uint32_t(ObjGetInteger(addresses->first->item)), kLoopback);
    EXPECT_TRUE(hvtest::Traced("Found IP for host: 127.0.0.1"));
    EXPECT_TRUE(hvtest::Traced("lIP = 0x7f000001"));
    ObjRelease(&names);
    ObjRelease(&addresses);
    EXPECT_EQ(NetGetHostDetails(&names, nullptr, ""), 0);
    // The .invalid domain is reserved for names that do not exist, so the failure does not depend
    // on the machine's own host entries.
    EXPECT_EQ(NetGetHostDetails(&names, nullptr, "no-such-host.invalid"), 0);
    EXPECT_EQ(names, nullptr);

    int32_t port = 0;
    // The services database, asked through python3's own look-up.
    auto expected = hvtest::RunProgram("/usr/bin/python3",
                                       {"-c", "import socket;print(socket.getservbyname('ssh','tcp'))"});
    ASSERT_EQ(expected.status, 0);
    ASSERT_EQ(NetGetServicePort(&port, "ssh", "tcp"), 1);
    // print ends its output with a newline, so one is added to our side before comparing.
    EXPECT_EQ(std::to_string(port) + "\n", expected.out);
    EXPECT_EQ(NetGetServicePort(&port, "no-such-service", "tcp"), 0);
    EXPECT_EQ(NetGetServicePort(&port, nullptr, "tcp"), 0);
}

TEST_F(Net, LocalHostNameAndAddress) {
    char name[256];
    ASSERT_EQ(NetGetLocalHostName(name, int32_t(sizeof name)), 1);
    auto expected =
        hvtest::RunProgram("/usr/bin/python3", {"-c", "import socket;print(socket.gethostname())"});
    EXPECT_EQ(std::string(name) + "\n", expected.out);
    NetAddressT a{};
    ASSERT_EQ(NetGetLocalHostAddress(&a), 1);
    auto address = hvtest::RunProgram(
        "/usr/bin/python3", {"-c", "import socket;print(socket.gethostbyname(socket.gethostname()))"});
    // The record keeps the address in network order, the order in_addr wants, so the four bytes
    // are copied without swapping.
    struct in_addr raw;
    memcpy(&raw, a.address, 4);
    EXPECT_EQ(std::string(inet_ntoa(raw)) + "\n", address.out);
    EXPECT_EQ(NetGetAddressLength(&a), 4); // the entry's address length, as documented
    EXPECT_EQ(NetGetFamily(&a), 2);
}

/* ---- Sockets and options ---- */

TEST_F(Net, OpenCloseAndOptions) {
    int32_t s = 77;
    // The kernel hands out the lowest free descriptor. The number is noted here and asked for
    // again after the refused NetOpen: had that call opened a socket and left it open, the second
    // open would get a higher number.
    int probe = open("/dev/null", O_RDONLY);
    close(probe);
    EXPECT_EQ(NetOpen(&s, 3), 0); // opens nothing
    EXPECT_EQ(s, 77);
    int again = open("/dev/null", O_RDONLY);
    EXPECT_EQ(again, probe);
    close(again);
    EXPECT_EQ(NetOpen(nullptr, NET_SOCKET_TCP), 0);

    ASSERT_EQ(NetOpen(&s, NET_SOCKET_TCP), 1);
    EXPECT_TRUE(hvtest::TracedStartingWith("TRUE = NetOpen("));
    int32_t on = -1;
    ASSERT_EQ(NetGetReuseAddress(&on, s), 1);
    EXPECT_EQ(on, 0);
    ASSERT_EQ(NetSetReuseAddress(s), 1);
    ASSERT_EQ(NetGetReuseAddress(&on, s), 1);
    EXPECT_EQ(on, 1);
    ASSERT_EQ(NetSetKeepAlive(s), 1);
    int value = 0;
    socklen_t size = sizeof value;
    getsockopt(s, SOL_SOCKET, SO_KEEPALIVE, &value, &size);
    EXPECT_NE(value, 0);
    // On with a time of 0 means that close drops unsent data and resets the connection, which is
    // why both fields are checked and not just the switch.
    ASSERT_EQ(NetSetNoLinger(s), 1);
    linger l{};
    size = sizeof l;
    getsockopt(s, SOL_SOCKET, SO_LINGER, &l, &size);
    EXPECT_EQ(l.l_onoff, 1);
    EXPECT_EQ(l.l_linger, 0);
    ASSERT_EQ(NetSetLingerOff(s), 1); // close delivers what is queued, then ends in order
    getsockopt(s, SOL_SOCKET, SO_LINGER, &l, &size);
    EXPECT_EQ(l.l_onoff, 0);
    ASSERT_EQ(NetSetNonBlocking(s), 1);
    EXPECT_NE(fcntl(s, F_GETFL) & O_NONBLOCK, 0);
    ASSERT_EQ(NetSetBlocking(s), 1);
    EXPECT_EQ(fcntl(s, F_GETFL) & O_NONBLOCK, 0);
    // This call returns 0 and changes nothing; NetTcpSendAtOnce below is the one that turns
    // TCP_NODELAY on. Both are read back with getsockopt, so the difference is seen in the socket
    // and not just in the return value.
    EXPECT_EQ(NetTcpSetNoDelay(s), 0);
    int noDelay = -1;
    size = sizeof noDelay;
    getsockopt(s, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size);
    EXPECT_EQ(noDelay, 0) << "the no-op leaves the socket as it was";
    ASSERT_EQ(NetTcpSendAtOnce(s), 1);
    getsockopt(s, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size);
    EXPECT_NE(noDelay, 0);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_EQ(NetTcpSendAtOnce(pair[0]), 0) << "not a TCP socket";
    close(pair[0]);
    close(pair[1]);
    EXPECT_EQ(NetTcpSendAtOnce(-1), 0);
    EXPECT_EQ(NetGetMaximumMessageSize(s), 0);

    // NetClose overwrites s with -1, so the number is kept to ask the kernel whether the
    // descriptor is really gone. The -1 also makes a second close of the same variable fail
    // instead of hitting a descriptor that was reused meanwhile.
    int32_t fd = s;
    ASSERT_EQ(NetClose(&s), 1);
    EXPECT_EQ(s, -1);
    EXPECT_EQ(fcntl(fd, F_GETFD), -1); // really closed
    EXPECT_EQ(NetClose(&s), 0);
    EXPECT_EQ(NetClose(nullptr), 0);
    // These six share one signature, so a single loop can check that each reports failure for a
    // descriptor that is not open.
    for (auto op : {NetSetReuseAddress, NetSetKeepAlive, NetSetNoLinger, NetSetLingerOff, NetSetNonBlocking,
                    NetSetBlocking})
        EXPECT_EQ(op(-1), 0);
}

TEST_F(Net, UdpSocketGetsBroadcastAndConfiguredTtl) {
    // The file has to exist before NetOpen, because the TTL is expected on the socket as soon as
    // it is opened.
    home_.write("config/hvnmgr.cfg", "[Network]\nTTL=7\n");
    int32_t s = -1;
    ASSERT_EQ(NetOpen(&s, NET_SOCKET_UDP), 1);
    int value = 0;
    socklen_t size = sizeof value;
    getsockopt(s, SOL_SOCKET, SO_BROADCAST, &value, &size);
    EXPECT_NE(value, 0);
    size = sizeof value;
    getsockopt(s, IPPROTO_IP, IP_TTL, &value, &size);
    EXPECT_EQ(value, 7);
    NetClose(&s);
}

TEST_F(Net, DataTransferBufferSizeNeverShrinksAndHonoursTheMinimum) {
    int32_t s = -1;
    ASSERT_EQ(NetOpen(&s, NET_SOCKET_TCP), 1);
    int32_t before = 0, after = 0;
    ASSERT_EQ(NetGetReceiveBufferSize(&before, s), 1);
    // The request below is for 1 byte, so the present size must be larger or the call would have
    // nothing to refuse to shrink.
    ASSERT_GT(before, 1);
    // No keys: a request below the present size leaves the present size.
    ASSERT_EQ(NetTcpSetDataTransferBufferSize(s, 1, NET_BUFFER_RECEIVE), 1);
    ASSERT_EQ(NetGetReceiveBufferSize(&after, s), 1);
    EXPECT_EQ(after, before);
    EXPECT_TRUE(hvtest::Traced("Data transfer receive buffer set to " + std::to_string(before) + " bytes"));

    home_.write("config/configure.cfg", "[Data Channels]\nMinimum TCP Send Buffer Size=100000\n"
                                        "Maximum TCP Send Buffer Size=150000\n");
    ASSERT_EQ(NetGetSendBufferSize(&before, s), 1);
    // If the buffer already had 100000 bytes, the test could not tell a size raised to the
    // configured minimum from one left alone.
    ASSERT_LT(before, 100000);
    ASSERT_EQ(NetTcpSetDataTransferBufferSize(s, 1000, NET_BUFFER_SEND), 1);
    ASSERT_EQ(NetGetSendBufferSize(&after, s), 1);
    // The request of 1000 is lifted to the configured minimum of 100000. The bound is one-sided
    // because Linux doubles a size it is given and reports the doubled value.
    EXPECT_GE(after, 100000);
    EXPECT_TRUE(hvtest::Traced("Data transfer send buffer set to " + std::to_string(after) + " bytes"));
    EXPECT_EQ(NetTcpSetDataTransferBufferSize(-1, 1000, NET_BUFFER_SEND), 0);
    NetClose(&s);
}

TEST_F(Net, ConnectToClosedPortIsRefusedAndBadArgumentsAreCodes) {
    int32_t s = -1;
    ASSERT_EQ(NetOpen(&s, NET_SOCKET_TCP), 1);
    NetAddressT to{};
    // Nobody listens on a port that was just found free, so the kernel answers on loopback at once
    // with a refusal and the test needs no time-out.
    NetInitializeIpAddress(&to, kLoopback, hvtest::FreeTcpPort());
    EXPECT_EQ(NetConnect(s, &to), NET_ERROR_REFUSED);
    EXPECT_EQ(NetConnect(s, nullptr), NET_ERROR_FATAL);
    EXPECT_TRUE(hvtest::Traced("NULL address passed to NetConnect"));
    EXPECT_EQ(NetConnect(-1, &to), NET_ERROR_BAD_SOCKET);
    NetClose(&s);

    char b[4] = {};
    int32_t n = 0;
    EXPECT_EQ(NetAccept(&n, -1, nullptr), NET_ERROR_BAD_SOCKET);
    EXPECT_TRUE(hvtest::Traced("NetAccept called with invalid socket"));
    EXPECT_EQ(NetTcpSend(&n, -1, b, 4), NET_ERROR_BAD_SOCKET);
    EXPECT_EQ(NetTcpReceive(&n, -1, b, 4), NET_ERROR_BAD_SOCKET);
    EXPECT_EQ(NetUdpSend(-1, b, 4, &to), NET_ERROR_BAD_SOCKET);
    EXPECT_EQ(NetUdpReceive(&n, -1, b, 4, nullptr), NET_ERROR_BAD_SOCKET);
    EXPECT_EQ(NetTcpSendBlocking(&n, -1, b, 4, nullptr, nullptr, nullptr), NET_ERROR_BAD_SOCKET);
    EXPECT_TRUE(hvtest::Traced("Invalid socket handle"));
    // Descriptor 0 passes as a valid socket number, so the length of 0 is what gets refused here;
    // with -1 the socket error would come first, as in the calls above.
    EXPECT_EQ(NetTcpReceiveBlocking(&n, 0, b, 0, nullptr, nullptr, nullptr), NET_ERROR_BAD_LENGTH);
    EXPECT_TRUE(hvtest::Traced("Invalid buffer length"));
    EXPECT_EQ(NetTcpSend(&n, 0, b, 0), NET_ERROR_BAD_LENGTH);
}

TEST_F(Net, NonBlockingAcceptAndConnectFinish) {
    int32_t port = 0;
    int32_t ls = listener(&port);
    ASSERT_GE(ls, 0);
    ASSERT_EQ(NetSetNonBlocking(ls), 1);
    int32_t in = -1;
    EXPECT_EQ(NetAccept(&in, ls, nullptr), NET_ERROR_WOULD_BLOCK);

    int32_t out = -1;
    ASSERT_EQ(NetOpen(&out, NET_SOCKET_TCP), 1);
    ASSERT_EQ(NetSetNonBlocking(out), 1);
    NetAddressT to{};
    NetInitializeIpAddress(&to, kLoopback, port);
    int32_t status = NetConnect(out, &to);
    // A non-blocking connect on loopback may complete within the call or still be under way, so
    // both results are right.
    EXPECT_TRUE(status == NET_ERROR_NONE || status == NET_ERROR_WOULD_BLOCK) << status;
    NetSelectMask* mask = nullptr;
    ASSERT_EQ(NetInitializeSelectMask(&mask), 1);
    // The end of a non-blocking connect shows as the socket becoming writable. That happens for a
    // failed connect as well, so NetIsConnected and NetSocketError are asked afterwards for the
    // outcome.
    NetAddWriteSelect(mask, out);
    EXPECT_EQ(NetSelectRelative(nullptr, mask, 5000), NET_ERROR_NONE);
    NetReleaseSelectMask(&mask);
    EXPECT_EQ(NetIsConnected(out), 1);
    EXPECT_EQ(NetSocketError(out), 0);

    NetAddressT peer;
    memset(&peer, 0xee, sizeof peer);
    ASSERT_TRUE(hvtest::WaitFor([&] { return NetAccept(&in, ls, &peer) == NET_ERROR_NONE; }));
    NetAddressT local{};
    ASSERT_EQ(NetGetLocalAddress(&local, out), 1);
    EXPECT_EQ(bytesOf(peer), bytesOf(local)); // length 16, family 2, the port, zeros after
    EXPECT_EQ(bytesOf(peer).substr(0, 2), std::string("\x10\x02", 2));
    // What in sees as its remote end is the local end of out, so the two records must agree byte
    // for byte.
    NetAddressT remote{};
    ASSERT_EQ(NetGetRemoteAddress(&remote, in), 1);
    EXPECT_EQ(bytesOf(remote), bytesOf(local));
    EXPECT_EQ(NetGetRemoteAddress(&remote, -1), 0);

    EXPECT_EQ(NetShutdown(out, NET_SHUTDOWN_SEND), 1);
    char b[4];
    int32_t n = 0;
    // The end of the stream may take a moment to arrive, so the poll runs until the answer is no
    // longer "would block". The end is not used up by reading it: the receive that follows gets
    // the same state again and its code is checked exactly.
    ASSERT_TRUE(hvtest::WaitFor([&] { return NetTcpReceive(&n, in, b, 4) != NET_ERROR_WOULD_BLOCK; }));
    EXPECT_EQ(NetTcpReceive(&n, in, b, 4), NET_ERROR_CLOSED);
    NetClose(&in);
    NetClose(&out);
    NetClose(&ls);
}

/* ---- Select masks ---- */

TEST_F(Net, SelectMaskBitsAndCount) {
    NetSelectMask* mask = nullptr;
    ASSERT_EQ(NetInitializeSelectMask(&mask), 1);
    EXPECT_EQ(mask->count, 0);
    NetAddReadSelect(mask, 40);
    EXPECT_EQ(NetIsReadSelectSet(mask, 40), 1);
    EXPECT_EQ(NetIsWriteSelectSet(mask, 40), 0);
    // The documented layout: descriptor d is bit d mod 32 of 32-bit word d / 32.
    uint32_t words[32];
    memcpy(words, &mask->read, sizeof words);
    // Descriptor 40 lies in word 40 / 32 = 1 at bit 40 mod 32 = 8. The 32 words together cover the
    // 1024 descriptors 0 to 1023.
    EXPECT_EQ(words[1], 1u << 8);
    NetRemoveReadSelect(mask, 40);
    EXPECT_EQ(NetIsReadSelectSet(mask, 40), 0);
    // count is one more than the highest descriptor ever added, the form select wants for its
    // first argument. 40 gives 41, adding 3 leaves 41, and 1023 gives 1024.
    EXPECT_EQ(mask->count, 41); // never lowered
    NetAddWriteSelect(mask, 3);
    EXPECT_EQ(mask->count, 41);
    NetAddExceptionSelect(mask, 1023);
    EXPECT_EQ(mask->count, 1024);
    EXPECT_EQ(NetIsExceptionSelectSet(mask, 1023), 1);

    // Descriptors that do not fit the sets are refused and change nothing.
    NetSelectMask before = *mask;
    EXPECT_EQ(NetAddReadSelect(mask, 1024), 0);
    EXPECT_EQ(NetAddWriteSelect(mask, 5000), 0);
    EXPECT_EQ(NetAddExceptionSelect(mask, -1), 0);
    EXPECT_EQ(NetRemoveReadSelect(mask, 1024), 0);
    EXPECT_EQ(NetIsReadSelectSet(mask, 1024), 0);
    EXPECT_EQ(NetIsReadSelectSet(mask, -1), 0);
    EXPECT_EQ(memcmp(&before, mask, sizeof before), 0);
    EXPECT_TRUE(hvtest::Traced("Socket 1024 does not fit the read select mask"));
    EXPECT_EQ(NetAddReadSelect(nullptr, 3), 0);
    EXPECT_EQ(NetIsReadSelectSet(nullptr, 3), 0);

    NetSelectMask* copy = nullptr;
    ASSERT_EQ(NetDuplicateSelectMask(&copy, mask), 1);
    EXPECT_EQ(memcmp(copy, mask, sizeof *mask), 0);
    NetSelectMask* empty = nullptr;
    NetInitializeSelectMask(&empty);
    // The destination comes first. The copy replaces everything, so the count falls back to 0 here
    // although adding and removing never lower it.
    ASSERT_EQ(NetCopySelectMask(copy, empty), 1);
    EXPECT_EQ(copy->count, 0);
    EXPECT_EQ(NetIsWriteSelectSet(copy, 3), 0);
    EXPECT_EQ(NetCopySelectMask(nullptr, empty), 0);
    EXPECT_EQ(NetDuplicateSelectMask(&copy, nullptr), 0);
    NetReleaseSelectMask(&copy);
    NetReleaseSelectMask(&empty);
    NetReleaseSelectMask(&mask);
    EXPECT_EQ(mask, nullptr);
}

TEST_F(Net, SelectLeavesOnlyReadyDescriptorsAndHonoursTimeouts) {
    // Data arrives on busy early on and on quiet not until the end, so each wait can check both
    // that the ready descriptor stays set and that the other is cleared.
    int quiet[2], busy[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, quiet), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, busy), 0);
    NetSelectMask* mask = nullptr;
    NetInitializeSelectMask(&mask);
    NetAddReadSelect(mask, quiet[0]);
    NetAddReadSelect(mask, busy[0]);

    // A select overwrites the mask it is given with the result. mask therefore stays as the master
    // list, and work is filled from it again before each wait; a reused work would have lost the
    // descriptors that were not ready.
    NetSelectMask* work = nullptr;
    NetDuplicateSelectMask(&work, mask);
    int32_t ready = -1;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(NetSelectRelative(&ready, work, 0), NET_ERROR_TIMED_OUT); // a poll
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(ready, 0);
    EXPECT_TRUE(hvtest::Traced("poll for data"));

    NetCopySelectMask(work, mask);
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(NetSelectRelative(&ready, work, 300), NET_ERROR_TIMED_OUT);
    // The bound is a little below the 300 ms asked for, to leave room for clock and timer
    // rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));

    // This byte stays unread through the next steps, which keeps busy[0] ready: the wait of up to
    // a day returns at once, and NetCheckSelect has one ready and one idle descriptor to report.
    ASSERT_EQ(write(busy[1], "x", 1), 1);
    NetCopySelectMask(work, mask);
    EXPECT_EQ(NetSelectRelative(&ready, work, 5000), NET_ERROR_NONE);
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(NetIsReadSelectSet(work, busy[0]), 1);
    EXPECT_EQ(NetIsReadSelectSet(work, quiet[0]), 0);

    // More than a day left: the wait is cut to 86400 seconds.
    TimeTimeoutO* later = nullptr;
    // 200000 seconds are more than the 86400 of a day, so the trace shows the cut value, 86400 *
    // 1000 = 86400000 milliseconds.
    ASSERT_EQ(TimeCreateAndSetTimeout(&later, 200000, 0), 1);
    NetCopySelectMask(work, mask);
    EXPECT_EQ(NetSelect(&ready, work, later), NET_ERROR_NONE);
    EXPECT_TRUE(hvtest::Traced("Wait 86400000 milliseconds for data"));
    ObjRelease(&later);

    // mask holds both descriptors, yet the trace calls one set and the other not set: what is
    // reported is which of them has data, not which was added.
    NetCheckSelect(mask);
    EXPECT_TRUE(hvtest::Traced("Socket " + std::to_string(busy[0]) + " has read select set"));
    EXPECT_TRUE(hvtest::Traced("Socket " + std::to_string(quiet[0]) + " has read select not set"));

    // No time-out: waits until a descriptor becomes ready, however long that takes.
    char c;
    // Takes the waiting byte away. With it still queued, the wait without time-out would return at
    // once and the writer thread would prove nothing.
    ASSERT_EQ(read(busy[0], &c, 1), 1);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        (void)!write(quiet[1], "y", 1);
    });
    NetCopySelectMask(work, mask);
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(NetSelectRelative(&ready, work, -1), NET_ERROR_NONE);
    // The thread uses quiet by reference, so it must end before the descriptors are closed and the
    // array goes out of scope. Its 300 ms may begin slightly before start is taken, hence the
    // lower bound of 250.
    writer.join();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
    EXPECT_EQ(NetIsReadSelectSet(work, quiet[0]), 1);
    EXPECT_TRUE(hvtest::Traced("Wait for data (no timeout)"));

    NetReleaseSelectMask(&work);
    NetReleaseSelectMask(&mask);
    for (int fd : {quiet[0], quiet[1], busy[0], busy[1]})
        close(fd);
}

/* ---- Transfers against socat ---- */

TEST_F(Net, TcpSendBlockingDeliversExactlyTheBytes) {
    requireSocat();
    // 3145745 bytes: far more than the socket buffers hold, and the odd 17 make the last piece a
    // partial one.
    std::string data = randomBytes(3 * 1024 * 1024 + 17, 1);
    hvtest::WriteFile(home_.file("sent.bin"), data);
    int port = hvtest::FreeTcpPort();
    Socat peer(home_, {"-u", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr",
                       "OPEN:" + home_.file("got.bin") + ",creat,trunc"});
    // Connecting before socat listens would be refused, so its own log line is awaited first.
    ASSERT_TRUE(hvtest::WaitFor([&] { return peer.logged("listening on"); }));
    int32_t s = connectTo(port);
    ASSERT_GE(s, 0);
    ASSERT_EQ(NetSetNonBlocking(s), 1);
    // A small send buffer fills quickly, so the sender soon has to wait.
    NetSetSendBufferSize(s, 8192);
    /* The peer reads nothing until the sender waits for it: stopped, it leaves the socket's
       buffers full whatever the machine's pace, and it goes on once this thread is seen
       blocked in its wait (a poll or select of the kernel's). */
    ASSERT_EQ(kill(peer.pid(), SIGSTOP), 0);
    // Built here because gettid() must name the sending thread; inside the lambda it would give
    // the id of the helper thread.
    const std::string syscallFile = "/proc/self/task/" + std::to_string(gettid()) + "/syscall";
    std::thread release([&] {
        hvtest::WaitFor([&] {
            const std::string nr = hvtest::ReadFile(syscallFile);
            // The file begins with the number of the system call the thread is blocked in. The
            // trailing space makes the prefix test match whole numbers, so "7 " does not match a
            // line starting with 72.
            for (const char* wait : {"7 ", "23 ", "232 ", "270 ", "271 ", "281 "})
                if (nr.rfind(wait, 0) == 0)
                    return true;
            return false;
        });
        // Sent even if the wait above gave up, so that the peer is not left stopped and a failing
        // test still comes to an end.
        kill(peer.pid(), SIGCONT);
    });
    TimeTimeoutO* deadline = nullptr;
    TimeCreateAndSetTimeout(&deadline, 30, 0);
    int32_t count = -1, elapsed = 0, waited = 0;
    EXPECT_EQ(NetTcpSendBlocking(&count, s, data.data(), int32_t(data.size()), deadline, &elapsed, &waited),
              NET_ERROR_NONE);
    // The thread refers to peer and syscallFile, so it is joined before either can go out of
    // scope.
    release.join();
    EXPECT_EQ(count, int32_t(data.size()));
    EXPECT_EQ(waited, 1);
    ObjRelease(&deadline);
    NetClose(&s);
    // Closing our socket gives socat its end of input. Only after it has ended is got.bin
    // complete, so the comparison must wait for that.
    ASSERT_TRUE(peer.finished());
    EXPECT_TRUE(sameFiles(home_.file("sent.bin"), home_.file("got.bin")));
}

TEST_F(Net, TcpReceiveBlockingGetsExactlyTheBytesFromAnAcceptedPeer) {
    requireSocat();
    std::string data = randomBytes(2 * 1024 * 1024 + 5, 2);
    hvtest::WriteFile(home_.file("source.bin"), data);
    int32_t port = 0;
    int32_t ls = listener(&port);
    ASSERT_GE(ls, 0);
    // The listener exists before socat starts, because here socat is the side that connects. ls is
    // still blocking, so NetAccept simply waits for it.
    Socat peer(home_, {"-u", "OPEN:" + home_.file("source.bin"), "TCP:127.0.0.1:" + std::to_string(port)});
    int32_t in = -1;
    NetAddressT from{};
    ASSERT_EQ(NetAccept(&in, ls, &from), NET_ERROR_NONE);
    EXPECT_EQ(NetGetIpAddress(&from), kLoopback);
    ASSERT_EQ(NetSetNonBlocking(in), 1);
    std::string got(data.size(), '\0');
    int32_t count = -1;
    // Asks for exactly the number of bytes sent, which must arrive however TCP splits them. The
    // null deadline means no time limit, and the elapsed and waited results may be left out.
    EXPECT_EQ(NetTcpReceiveBlocking(&count, in, got.data(), int32_t(got.size()), nullptr, nullptr, nullptr),
              NET_ERROR_NONE);
    EXPECT_EQ(count, int32_t(data.size()));
    hvtest::WriteFile(home_.file("received.bin"), got);
    EXPECT_TRUE(sameFiles(home_.file("source.bin"), home_.file("received.bin")));
    // The peer is done: one more receive sees the close.
    char b;
    EXPECT_EQ(NetTcpReceiveBlocking(&count, in, &b, 1, nullptr, nullptr, nullptr), NET_ERROR_CLOSED);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(hvtest::Traced("Socket closed unexpectedly"));
    NetClose(&in);
    NetClose(&ls);
    EXPECT_TRUE(peer.finished());
}

TEST_F(Net, TcpReceiveBlockingTimesOutWithTheCountSoFar) {
    requireSocat();
    std::string half = randomBytes(1000, 3);
    hvtest::WriteFile(home_.file("half.bin"), half);
    int port = hvtest::FreeTcpPort();
    // After its file the peer keeps the connection open without sending anything more.
    Socat peer(home_, {"-u", "OPEN:" + home_.file("half.bin") + ",ignoreeof",
                       "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr"});
    ASSERT_TRUE(hvtest::WaitFor([&] { return peer.logged("listening on"); }));
    int32_t s = connectTo(port);
    ASSERT_GE(s, 0);
    ASSERT_EQ(NetSetNonBlocking(s), 1);
    TimeTimeoutO* deadline = nullptr;
    TimeCreateAndSetTimeout(&deadline, 0, 500);
    // 2000 bytes are asked for but 1000 will come, so the call must keep waiting until its
    // deadline and still report the 1000.
    std::string got(2000, '\0');
    int32_t count = -1, elapsed = 0, waited = 0;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(NetTcpReceiveBlocking(&count, s, got.data(), 2000, deadline, &elapsed, &waited),
              NET_ERROR_TIMED_OUT);
    auto spent = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(count, 1000);
    EXPECT_EQ(waited, 1);
    // The 500 ms run from the moment the deadline was set, a little before the call, so slightly
    // less may be measured. The upper bound allows 1 ms because duration_cast drops the fraction:
    // 500.7 ms count as 500.
    EXPECT_GE(elapsed, 400);
    EXPECT_LE(elapsed, std::chrono::duration_cast<std::chrono::milliseconds>(spent).count() + 1);
    EXPECT_EQ(got.substr(0, 1000), half);
    ObjRelease(&deadline);
    NetClose(&s);
}

TEST_F(Net, TcpSendTimesOutWhenThePeerDoesNotRead) {
    int32_t port = 0;
    int32_t ls = listener(&port); // never accepted: the kernel holds what fits, then no more
    ASSERT_GE(ls, 0);
    int32_t s = connectTo(port);
    ASSERT_GE(s, 0);
    ASSERT_EQ(NetSetNonBlocking(s), 1);
    // 64 MiB, far more than the buffers at both ends take, so the send cannot complete without a
    // reader and must end with a count between 0 and the full size.
    std::string data(64 * 1024 * 1024, 'z');
    TimeTimeoutO* deadline = nullptr;
    TimeCreateAndSetTimeout(&deadline, 0, 300);
    int32_t count = -1, waited = 0;
    EXPECT_EQ(NetTcpSendBlocking(&count, s, data.data(), int32_t(data.size()), deadline, nullptr, &waited),
              NET_ERROR_TIMED_OUT);
    EXPECT_GT(count, 0);
    EXPECT_LT(count, int32_t(data.size()));
    EXPECT_EQ(waited, 1);
    ObjRelease(&deadline);
    NetClose(&s);
    NetClose(&ls);
}

TEST_F(Net, TcpSendToAPeerThatResetsIsConnectionDown) {
    requireSocat();
    int port = hvtest::FreeTcpPort();
    // The peer takes 100000 bytes, then closes with unread data and no lingering: a reset.
    Socat peer(home_, {"-u", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,linger=0",
                       "SYSTEM:head -c 100000 >/dev/null"});
    ASSERT_TRUE(hvtest::WaitFor([&] { return peer.logged("listening on"); }));
    int32_t s = connectTo(port);
    ASSERT_GE(s, 0);
    ASSERT_EQ(NetSetNonBlocking(s), 1);
    std::string data(64 * 1024 * 1024, 'r');
    TimeTimeoutO* deadline = nullptr;
    TimeCreateAndSetTimeout(&deadline, 30, 0);
    int32_t count = -1;
    EXPECT_EQ(NetTcpSendBlocking(&count, s, data.data(), int32_t(data.size()), deadline, nullptr, nullptr),
              NET_ERROR_CONNECTION_DOWN); // not the end of the process by SIGPIPE
    // count is what the kernel accepted, not what the peer read. It may therefore exceed the
    // 100000 bytes the peer took, but it stays short of the whole because the reset ends the send.
    EXPECT_GE(count, 100000);
    EXPECT_LT(count, int32_t(data.size()));
    EXPECT_TRUE(hvtest::Traced("Connection down"));
    ObjRelease(&deadline);
    NetClose(&s);
}

TEST_F(Net, UdpDatagramsBothWays) {
    requireSocat();
    // Our datagram to socat.
    std::string out = randomBytes(4000, 4);
    hvtest::WriteFile(home_.file("udp-sent.bin"), out);
    int port = hvtest::FreeTcpPort();
    {
        // The inner block ends this peer before the second half begins. A UDP receiver gets no end
        // of stream and would run on, so the destructor stops it.
        Socat peer(home_, {"-u", "UDP-RECV:" + std::to_string(port) + ",bind=127.0.0.1",
                           "OPEN:" + home_.file("udp-got.bin") + ",creat,trunc"});
        // A datagram sent before the peer's socket is bound would be lost and nobody would send it
        // again.
        ASSERT_TRUE(hvtest::WaitFor([&] { return peer.logged("starting data transfer loop"); }));
        int32_t s = -1;
        ASSERT_EQ(NetOpen(&s, NET_SOCKET_UDP), 1);
        NetAddressT to{};
        NetInitializeIpAddress(&to, kLoopback, port);
        EXPECT_EQ(NetUdpSend(s, out.data(), int32_t(out.size()), &to), NET_ERROR_NONE);
        // UDP has no close to wait for, so the growing size of the output file shows when the
        // datagram has been written.
        ASSERT_TRUE(hvtest::WaitFor(
            [&] { return hvtest::ReadFile(home_.file("udp-got.bin")).size() >= out.size(); }));
        EXPECT_TRUE(sameFiles(home_.file("udp-sent.bin"), home_.file("udp-got.bin")));
        NetClose(&s);
    }

    // socat's datagram to us, after a wait that times out.
    std::string in = randomBytes(3000, 5);
    hvtest::WriteFile(home_.file("udp-source.bin"), in);
    int32_t s = -1;
    ASSERT_EQ(NetOpen(&s, NET_SOCKET_UDP), 1);
    NetAddressT at{};
    NetInitializeIpAddress(&at, kLoopback, 0);
    ASSERT_EQ(NetBind(s, &at), 1);
    ASSERT_EQ(NetGetLocalAddress(&at, s), 1);
    ASSERT_EQ(NetSetNonBlocking(s), 1);
    // Larger than the 3000 bytes expected, because the part of a datagram that does not fit the
    // buffer is thrown away.
    std::string got(8192, '\0');
    int32_t count = -1;
    EXPECT_EQ(NetUdpReceive(&count, s, got.data(), int32_t(got.size()), nullptr), NET_ERROR_WOULD_BLOCK);
    NetSelectMask* mask = nullptr;
    NetInitializeSelectMask(&mask);
    NetSelectMask* work = nullptr;
    NetAddReadSelect(mask, s);
    NetDuplicateSelectMask(&work, mask);
    EXPECT_EQ(NetSelectRelative(nullptr, work, 200), NET_ERROR_TIMED_OUT);
    // RunProgram returns its exit status, so socat has already sent the datagram when the next
    // select starts.
    auto sent = hvtest::RunProgram(kSocat, {"-u", "OPEN:" + home_.file("udp-source.bin"),
                                            "UDP-SENDTO:127.0.0.1:" + std::to_string(NetGetIpPort(&at))});
    ASSERT_EQ(sent.status, 0) << sent.err;
    NetCopySelectMask(work, mask);
    EXPECT_EQ(NetSelectRelative(nullptr, work, 5000), NET_ERROR_NONE);
    NetAddressT from{};
    EXPECT_EQ(NetUdpReceive(&count, s, got.data(), int32_t(got.size()), &from), NET_ERROR_NONE);
    ASSERT_EQ(count, int32_t(in.size()));
    // Cuts the buffer to the bytes received; otherwise the zeros behind them would go into the
    // file and cmp would report a difference.
    got.resize(size_t(count));
    hvtest::WriteFile(home_.file("udp-received.bin"), got);
    EXPECT_TRUE(sameFiles(home_.file("udp-source.bin"), home_.file("udp-received.bin")));
    EXPECT_EQ(NetGetIpAddress(&from), kLoopback);
    EXPECT_EQ(NetGetAddressLength(&from), 16);
    NetReleaseSelectMask(&work);
    NetReleaseSelectMask(&mask);
    NetClose(&s);
}

/* ---- Interfaces ---- */

/* The machine's IPv4 interfaces other than loopback, as python3 reads them from the kernel. */
std::vector<std::string> systemInterfaces() {
    // Asking through python3 gives an expected list that does not come from the code under test.
    // The order in which it prints is kept, since the tests compare the lists in order.
    auto r = hvtest::RunProgram(
        "/usr/bin/python3",
        {"-c",
         "import socket,fcntl,struct,array\n"
         "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
         "b=array.array('B',b'\\0'*4096)\n"
         "n=struct.unpack('iL',fcntl.ioctl(s.fileno(),0x8912,struct.pack('iL',4096,b.buffer_info()[0])))[0]\n"
         "d=b.tobytes()[:n]\n"
         "for i in range(0,n,40):\n"
         "  a=socket.inet_ntoa(d[i+20:i+24])\n"
         "  if a!='127.0.0.1': print(a)\n"});
    std::vector<std::string> out;
    size_t start = 0;
    // Each turn takes the text up to the next newline and starts again behind it. Two printed
    // lines give two entries, and empty output, on a machine with loopback alone, gives an empty
    // list.
    for (size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1)
        out.push_back(r.out.substr(start, end - start));
    return out;
}

std::string dottedOf(const NetAddressT& a) {
    return std::to_string(a.address[0]) + "." + std::to_string(a.address[1]) + "." +
           std::to_string(a.address[2]) + "." + std::to_string(a.address[3]);
}

// Keeps the order of the list, which the test on preferred addresses relies on. The cast is valid
// for lists whose items are NetInterfaceT, such as those from NetGetInterfaces.
std::vector<std::string> interfaceNames(ListO* list) {
    std::vector<std::string> out;
    for (ListNodeO* node = list->first; node != nullptr; node = node->next)
        out.push_back(dottedOf(static_cast<NetInterfaceT*>(node->item)->address));
    return out;
}

TEST_F(Net, InterfacesLeaveOutLoopbackAndExcludedAndPutThePreferredFirst) {
    std::vector<std::string> expected = systemInterfaces();
    int32_t s = -1;
    ASSERT_EQ(NetOpen(&s, NET_SOCKET_UDP), 1);
    ListO* list = nullptr;
    ASSERT_EQ(NetGetInterfaces(&list, s, 4321, nullptr), 1);
    EXPECT_EQ(interfaceNames(list), expected);
    for (ListNodeO* node = list->first; node != nullptr; node = node->next) {
        auto* item = static_cast<NetInterfaceT*>(node->item);
        EXPECT_EQ(NetGetIpPort(&item->address), 4321);
        EXPECT_EQ(NetGetAddressLength(&item->address), 16);
        // Family 0 marks a broadcast record that was not filled in, as on an interface without
        // one, so its port is checked only when there is a family.
        if (item->broadcast.family != 0) {
            EXPECT_EQ(NetGetIpPort(&item->broadcast), 4321);
        }
    }
    EXPECT_TRUE(hvtest::TracedContaining("Discarding non IPV4 / loopback address on interface"));
    ObjRelease(&list);

    // With loopback alone the expected list is empty, and front() and back() on an empty vector
    // are undefined.
    if (!expected.empty()) {
        // Excluding the first leaves the others; preferring the last puts it first.
        ListO* excluded = ListNewFromPool(NET_ADDRESS_MAGIC, MemGetDefaultPoolId());
        NetAddressT* bar = ObjNew(NetAddressT, NET_ADDRESS_MAGIC, NET_ADDRESS_FORMAT, MemGetDefaultPoolId());
        NetGetHostAddress(bar, expected.front().c_str());
        NetSetIpPort(bar, 9999); // ports do not matter
        // The list takes the record through the address of the pointer. The test does not release
        // bar itself; it releases the list.
        ListPushLastItemInternal(excluded, reinterpret_cast<void**>(&bar));
        ASSERT_EQ(NetGetInterfaces(&list, s, 0, excluded), 1);
        EXPECT_EQ(interfaceNames(list), std::vector<std::string>(expected.begin() + 1, expected.end()));
        ObjRelease(&list);
        ObjRelease(&excluded);

        home_.write("config/hvnmgr.cfg", "[Network]\nPreferred Address=" + expected.back() + "\n");
        ASSERT_EQ(NetGetInterfaces(&list, s, 0, nullptr), 1);
        // The preferred address moves to the front and the others keep their order: A, B, C with C
        // preferred becomes C, A, B. With a single interface the list stays as it was.
        std::vector<std::string> preferred = {expected.back()};
        preferred.insert(preferred.end(), expected.begin(), expected.end() - 1);
        EXPECT_EQ(interfaceNames(list), preferred);
        ObjRelease(&list);
    }
    NetClose(&s);
}

} // namespace
