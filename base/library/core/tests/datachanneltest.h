// Helpers shared by the data-channel tests: captured log records, connect messages built by
// hand, and a raw TCP peer on loopback that speaks the block format byte by byte.
#ifndef HV_TESTS_DATACHANNELTEST_H
#define HV_TESTS_DATACHANNELTEST_H

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "hv/bytes.h"
#include "loopback.h"
#include "core/datachannel.h"
#include "core/msgpacket.h"
#include "core/msgsend.h"
#include "core/trace.h"
#include "coretest.h"
#include "hvtest.h"
#include "core/list.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "messages/msgtypes.h"

namespace dctest {

/* Log records written while the capture is installed: their ids and session ids. */
struct LoggedRecord {
    int32_t id;
    int32_t level;
    bool operatorMessage;
    UniqueT session;
};
inline std::vector<LoggedRecord>& Logged() {
    static std::vector<LoggedRecord> records;
    return records;
}
inline void CaptureLogs() {
    MsgAddressO* daemon = nullptr;
    ASSERT_EQ(MsgCreateAddress(&daemon, "hosta", MSG_LOGDAEMON_PROCESS_ID), 1);
    LogSetAddress(daemon);
    ObjRelease(&daemon);
    LogSetSendCallback([](void*, int32_t, void* record) -> int32_t {
        LoggedRecord r{LogGetLogId(record), LogGetWarnLevel(record), LogIsOperatorMsg(record) == 1, {}};
        LogGetSessionId(record, &r.session);
        Logged().push_back(r);
        return 1;
    });
}
inline bool WasLogged(int32_t id) {
    for (const LoggedRecord& r : Logged())
        if (r.id == id)
            return true;
    return false;
}

/* An option stanza list holding one option (with a Type key when one is given). */
inline ListO* Options(const char* category, const char* name, const char* value, const char* type = nullptr) {
    ListO* list = nullptr;
    EXPECT_EQ(ListCreateFromPool(&list, 0, MemGetDefaultPoolId()), 1);
    StnzT* stanza = nullptr;
    EXPECT_EQ(StnzCreate(&stanza, category, name, 2), 1);
    StnzSetKeywordFromString(&stanza, "Value", value, 1);
    if (type != nullptr)
        StnzSetKeywordFromString(&stanza, "Type", type, 1);
    ObjStanzaO* item = nullptr;
    EXPECT_EQ(ObjStanzaCreate(&item, stanza), 1);
    ListPushLastItemInternal(list, reinterpret_cast<void**>(&item));
    return list;
}
inline ListO* DeviceOptions(const char* name, const char* value, const char* type = nullptr) {
    return Options("Device", name, value, type);
}

inline DataConnectSocketQualifierO* SocketQualifier(int32_t port, int32_t token) {
    DataConnectSocketQualifierO* q = nullptr;
    EXPECT_EQ(ObjCreate(&q, DataConnectSocketQualifierO, DATA_CONNECT_SOCKET_QUALIFIER_MAGIC,
                        DATA_CONNECT_SOCKET_QUALIFIER_FORMAT, MemGetDefaultPoolId()),
              1);
    q->port = port;
    q->token = token;
    return q;
}

/* A DATA_CHANNEL_CONNECT_MSG from this process to itself; takes over the qualifier. */
inline MsgMessageO* ConnectMessage(int32_t type, int32_t sends, int32_t blockSize, int32_t compressed,
                                   void* qualifier, int32_t statistics = 0) {
    DataChannelConnectO* body = nullptr;
    EXPECT_EQ(ObjCreate(&body, DataChannelConnectO, DATA_CHANNEL_CONNECT_MAGIC, DATA_CHANNEL_CONNECT_FORMAT,
                        MemGetDefaultPoolId()),
              1);
    memset(body->channelId.bytes, 0x5a, sizeof body->channelId.bytes);
    body->type = type;
    body->sends = sends;
    body->blockSize = blockSize;
    body->compressed = compressed;
    body->qualifier = qualifier;
    body->statistics = statistics;
    MsgMessageO* m = nullptr;
    EXPECT_EQ(MsgCreate(&m, MsgLocalAddress(), DATA_CHANNEL_CONNECT_MSG, body), 1);
    ObjRelease(&body);
    return m;
}

/* ---- A raw TCP peer on 127.0.0.1 ---- */

inline int RawListen(int32_t* port) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 4) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &size) != 0)
        return -1;
    *port = ntohs(a.sin_port);
    return s;
}

inline bool Readable(int fd, int milliseconds) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, milliseconds) == 1;
}

inline int RawAccept(int listener, int milliseconds = 10000) {
    if (!Readable(listener, milliseconds))
        return -1;
    return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

inline bool WriteAll(int fd, const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
        ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

/* Reads exactly n bytes within the time; false on close, error or time-out. */
inline bool ReadAll(int fd, void* data, size_t n, int milliseconds = 10000) {
    auto* p = static_cast<uint8_t*>(data);
    while (n > 0) {
        if (!Readable(fd, milliseconds))
            return false;
        ssize_t r = recv(fd, p, n, 0);
        if (r <= 0)
            return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

inline void Put32(uint8_t* at, uint32_t v) {
    hv::PutLe32(at, v);
}
inline uint32_t Get32(const uint8_t* at) {
    return hv::GetLe32(at);
}

/* A 32-byte block header as it travels. */
inline std::vector<uint8_t> WireHeader(uint32_t used, uint32_t offset, uint32_t wire, uint32_t sequence,
                                       uint8_t flag0 = 0) {
    std::vector<uint8_t> h(DATA_BLOCK_HEADER_SIZE, 0);
    Put32(&h[0], used);
    Put32(&h[4], offset);
    Put32(&h[8], wire);
    Put32(&h[12], sequence);
    h[16] = flag0;
    return h;
}

/* The in-process fixture: a home for machine "hosta", every trace line recorded, log records
 * captured, and the notices that sends without a communications manager leave dropped. */
class ChannelTest : public hvtest::CoreTest {
protected:
    hvtest::TempHome home;
    explicit ChannelTest(const std::string& machines = "[hosta]\nId=1\n\n") {
        home.write("config/configure.cfg", "[Machine]\nName=hosta\n");
        home.write("etc/machines.dat", machines);
        traceLevel_ = TRACE_LIBVERBOSE;
        checkBlocks_ = false; // templates of kinds first used here stay for the process
    }
    void SetUp() override {
        hvtest::CoreTest::SetUp();
        Logged().clear();
        CaptureLogs();
    }
    void TearDown() override {
        LogSetSendCallback(nullptr);
        LogUnsetAddress();
        MsgPacketO* p = nullptr;
        while (MsgReceivePopPacket(&p))
            ObjRelease(&p);
        hvtest::CoreTest::TearDown();
    }
};

/* A received connect message: its type, the port and token of its socket qualifier and the
 * direction it gives the acceptor. */
inline bool ConnectPort(MsgMessageO* message, int32_t* type, int32_t* port, int32_t* token,
                        int32_t* sends = nullptr) {
    DataChannelConnectO* body = nullptr;
    if (message == nullptr || !MsgGetObject(&body, message, DATA_CHANNEL_CONNECT_MAGIC))
        return false;
    auto* q = static_cast<DataConnectSocketQualifierO*>(body->qualifier);
    bool ok = q != nullptr && ObjCheckType(q, DATA_CONNECT_SOCKET_QUALIFIER_MAGIC);
    *type = body->type;
    *port = ok ? q->port : -1;
    *token = ok ? q->token : 0;
    if (sends != nullptr)
        *sends = body->sends;
    ObjRelease(&body);
    return ok;
}

/* Calls a transfer until it stops saying DC_RETRY (bounded). */
template <typename F> int32_t UntilSettled(F call, int limit = 200) {
    int32_t r = DC_RETRY;
    for (int i = 0; i < limit && r == DC_RETRY; i++)
        r = call();
    return r;
}

} // namespace dctest

#endif
