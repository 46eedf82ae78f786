// Whom the auditor trusts: a local message; a message through a proxy channel only while
// that channel carries a logon authorisation; never a channel without a proxy behind it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/context.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgchannel.h"
#include "core/msgpacket.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/sys.h"
#include "messages/msgtypes.h"

#include "auditor.h"

namespace {

/* Two ends of one loopback TCP connection. */
struct TcpPair {
    int a = -1;
    int b = -1;
    TcpPair() {
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            listen(listener, 1) == 0 &&
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            a = socket(AF_INET, SOCK_STREAM, 0);
            if (connect(a, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                b = accept(listener, nullptr, nullptr);
        }
        close(listener);
    }
};

class Trust : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(ContextInitialize(), 1);
        ASSERT_TRUE(wire_.a >= 0 && wire_.b >= 0);
        ASSERT_EQ(MsgChannelCreateInternal(&near_, wire_.a, nullptr, 0, 0, 1, 0, 0), 1);
        ASSERT_EQ(MsgChannelCreateInternal(&far_, wire_.b, nullptr, 0, 0, 1, 0, 0), 1);
    }
    void TearDown() override {
        for (MsgChannelO* channel : {near_, far_}) {
            MsgChannelDown(channel);
            ObjRelease(&channel);
        }
    }

    int32_t send(MsgChannelO* channel, int32_t type, void* body = nullptr) {
        MsgPacketO* packet = nullptr;
        EXPECT_EQ(MsgCreatePacket(&packet, channel->channelAddress, MsgLocalAddress(), type, body), 1);
        return MsgChannelDispatch(channel, &packet);
    }

    /* receive - the next message read from the channel, or null */
    MsgMessageO* receive(MsgChannelO* channel, int attempts = 50) {
        MsgPacketO* packet = nullptr;
        for (int tries = 0; tries < attempts && packet == nullptr && !channel->down; ++tries) {
            pollfd p{channel->socket, POLLIN, 0};
            if (poll(&p, 1, 100) > 0)
                MsgChannelReceiveData(&packet, channel);
        }
        MsgMessageO* message = nullptr;
        if (packet != nullptr)
            MsgMessageFromPacket(&message, packet);
        ObjRelease(&packet);
        return message;
    }

    /* proxied - a message that arrived over the far channel after the near end named the
     * process behind it */
    MsgMessageO* proxied() {
        MsgAddressO* behind = nullptr;
        EXPECT_EQ(MsgCreateAddress(&behind, "hostQ", 55), 1);
        MsgProxySourceO* body = nullptr;
        EXPECT_EQ(ObjCreate(&body, MsgProxySourceO, MSG_PROXY_SOURCE_MAGIC, MSG_PROXY_SOURCE_FORMAT,
                            MemGetDefaultPoolId()),
                  1);
        body->process = behind;
        EXPECT_EQ(send(near_, MSG_PROXY_SOURCE_MSG, body), 1);
        ObjRelease(&body);
        EXPECT_EQ(receive(far_, 5), nullptr) << "the proxy source is taken by the channel itself";
        EXPECT_EQ(send(near_, AUD_GET_PRIV_PRESETS_REQUEST_MSG), 1);
        return receive(far_);
    }

    TcpPair wire_;
    MsgChannelO* near_ = nullptr;
    MsgChannelO* far_ = nullptr;
};

TEST_F(Trust, AChannelWithoutProxyOrWithoutAuthorisationIsNotTrustedAnAuthorisedProxyIs) {
    /* Over a channel, with nobody named behind it. */
    ASSERT_EQ(send(near_, AUD_GET_PRIV_PRESETS_REQUEST_MSG), 1);
    MsgMessageO* plain = receive(far_);
    ASSERT_NE(plain, nullptr);
    char* machine = nullptr;
    void* auth = nullptr;
    EXPECT_EQ(AudMsgIsFromTrustedSource(&machine, &auth, plain), 0);
    EXPECT_EQ(machine, nullptr);
    ObjRelease(&plain);

    /* A proxy channel whose logon failed: no authorisation, not trusted. */
    MsgMessageO* message = proxied();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(AudMsgIsFromTrustedSource(&machine, &auth, message), 0);
    EXPECT_EQ(auth, nullptr);

    /* The auditor records a logon cookie on the channel: now trusted, as hostQ, with the cookie. */
    ProcSetId(8);
    ObjStringO* cookie = ObjStringNew("cookie");
    ASSERT_EQ(MsgChannelSetAuth(message->source, cookie), 1);
    EXPECT_EQ(AudMsgIsFromTrustedSource(&machine, &auth, message), 1);
    ASSERT_NE(machine, nullptr);
    EXPECT_STREQ(machine, "hostQ");
    EXPECT_EQ(auth, cookie);
    MemFree(&machine);
    ObjRelease(&auth);
    ObjRelease(&cookie);
    ObjRelease(&message);
}

TEST_F(Trust, ALocalMessageIsTrustedAsTheLocalMachine) {
    MsgMessageO* message = nullptr;
    ASSERT_EQ(MsgCreate(&message, MsgLocalAddress(), AUD_GET_PRIV_PRESETS_REQUEST_MSG, nullptr), 1);
    ObjRelease(&message->source);
    message->source = MsgLocalAddress();
    ObjIncRefCount(message->source);
    char* machine = nullptr;
    void* auth = reinterpret_cast<void*>(1);
    EXPECT_EQ(AudMsgIsFromTrustedSource(&machine, &auth, message), 1);
    ASSERT_NE(machine, nullptr);
    EXPECT_STREQ(machine, SysLocalMachineName());
    EXPECT_EQ(auth, nullptr);
    MemFree(&machine);
    ObjRelease(&message);
}

} // namespace
