/* The GUI's requests through its foreman channel: the test plays the foreman on the other end
   of descriptor 0 and a proxy's listener on loopback (token first, then the channel), and
   drives the check program's script; what the GUI prints and sends judges it. */
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/context.h"
#include "core/list.h"
#include "core/msgbase.h"
#include "core/msgchannel.h"
#include "core/msgpacket.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/procapi.h"
#include "hvtest.h"
#include "messages/fman.h"
#include "messages/msgtypes.h"

namespace {

constexpr int32_t kFinal = 1706; /* a plug-in reply that is none of the intermediate ones */

/* Message - one received message, released with its holder */
struct Message {
    MsgMessageO* m = nullptr;
    ~Message() {
        if (m != nullptr)
            ObjRelease(&m);
    }
    int32_t type() const { return m != nullptr ? m->type : 0; }
};

/* Peer - one end of a channel the test holds */
struct Peer {
    MsgChannelO* channel = nullptr;
    int fd = -1;

    bool Open(int socket) {
        fd = socket;
        return MsgChannelCreateInternal(&channel, socket, nullptr, 0, 1, 0, 0, 0) == 1;
    }
    /* Receive - the next message within a deadline, false when none came */
    bool Receive(Message& out, int milliseconds = 10000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;) {
            MsgPacketO* packet = nullptr;
            MsgChannelReceiveData(&packet, channel);
            if (packet != nullptr) {
                bool ok = MsgMessageFromPacket(&out.m, packet) == 1;
                ObjRelease(&packet);
                return ok;
            }
            if (MsgChannelIsDown(channel))
                return false;
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, static_cast<int>(left.count()));
        }
    }
    void Send(int32_t type, void* body) {
        MsgPacketO* packet = nullptr;
        ASSERT_TRUE(MsgCreatePacket(&packet, channel->channelAddress, MsgLocalAddress(), type, body));
        ASSERT_TRUE(MsgChannelDispatch(channel, &packet));
    }
    bool Quiet() const {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, 0) == 0;
    }
    void Close() {
        if (channel != nullptr) {
            MsgAddressO* address = nullptr;
            if (MsgChannelAddress(&address, channel))
                MsgChannelClose(&address);
            ObjRelease(&channel);
        }
    }
};

class Coms : public ::testing::Test {
protected:
    void SetUp() override {
        signal(SIGPIPE, SIG_IGN);
        ASSERT_EQ(ContextInitialize(), 1);
        MsgCreateTemplates();
        MsgCreateLocalAddress();
        MsgChannelInitialize();
        int pair[2], script[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        ASSERT_EQ(pipe(script), 0);
        out = home.file("gui.out");
        std::string program = hvtest::BuiltProgram("hvguicomscheck"), output = out;
        pid = hvtest::StartChild([&] {
            int file = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(file, 1);
            dup2(pair[1], 0);
            dup2(script[0], 3);
            for (int fd = 4; fd < 1024; fd++)
                close(fd);
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            return 127;
        });
        close(pair[1]);
        close(script[0]);
        scriptFd = script[1];
        ASSERT_TRUE(foreman.Open(pair[0]));
        ASSERT_TRUE(Printed("ready"));

        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(listen(listener, 4), 0);
        socklen_t length = sizeof a;
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length);
        port = ntohs(a.sin_port);
    }

    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGTERM);
            int status = hvtest::WaitExit(pid, std::chrono::seconds(10));
            if (HasFailure())
                ADD_FAILURE() << "the GUI ended with " << status << " and printed:\n"
                              << hvtest::ReadFile(out);
        }
        plugin.Close();
        foreman.Close();
        close(listener);
        close(scriptFd);
    }

    void Script(const std::string& line) {
        std::string text = line + "\n";
        ASSERT_EQ(write(scriptFd, text.data(), text.size()), ssize_t(text.size()));
    }

    bool Printed(const std::string& line) {
        return hvtest::WaitFor([&] { return Has(line); });
    }
    bool Has(const std::string& line) const {
        return ("\n" + hvtest::ReadFile(out)).find("\n" + line + "\n") != std::string::npos;
    }

    /* AskedFor - the foreman's next message must be FMAN_REQUEST_PLUGIN_MSG; its body */
    FmanRequestPluginO* AskedFor(Message& asked) {
        EXPECT_TRUE(foreman.Receive(asked)) << "the foreman was asked nothing";
        EXPECT_EQ(asked.type(), FMAN_REQUEST_PLUGIN_MSG);
        if (asked.m == nullptr || !ObjCheckType(asked.m->body, FMAN_REQUEST_PLUGIN_MAGIC))
            return nullptr;
        return static_cast<FmanRequestPluginO*>(asked.m->body);
    }

    /* Listen - answers a request with FMAN_PLUGIN_LISTENING_MSG at the test's listener */
    void Listen(FmanRequestPluginO* request, int toPort = 0) {
        FmanPluginListeningO* body = nullptr;
        ASSERT_TRUE(ObjCreate(&body, FmanPluginListeningO, FMAN_PLUGIN_LISTENING_MAGIC,
                              FMAN_PLUGIN_LISTENING_FORMAT, MemGetDefaultPoolId()));
        ObjIncRefCount(request);
        body->request = request;
        body->host = 0x7f000001;
        body->port = toPort != 0 ? toPort : port;
        std::memcpy(body->token, kToken, sizeof body->token);
        foreman.Send(FMAN_PLUGIN_LISTENING_MSG, body);
        ObjRelease(&body);
    }

    /* Accept - the GUI's connection: the token first, then the channel */
    void Accept() {
        pollfd p{listener, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 10000), 1) << "the GUI did not connect";
        int fd = accept(listener, nullptr, nullptr);
        ASSERT_GE(fd, 0);
        char token[MSG_CONNECT_TOKEN_SIZE];
        size_t got = 0;
        while (got < sizeof token) {
            ssize_t n = read(fd, token + got, sizeof token - got);
            ASSERT_GT(n, 0) << "no token";
            got += static_cast<size_t>(n);
        }
        ASSERT_EQ(std::memcmp(token, kToken, sizeof token), 0);
        ASSERT_TRUE(plugin.Open(fd));
        Message ok;
        ASSERT_TRUE(plugin.Receive(ok));
        ASSERT_EQ(ok.type(), MSG_CONNECTED_OK_MSG) << "the channel did not open with MSG_CONNECTED_OK_MSG";
    }

    /* Serve - one request through the foreman to the plug-in, answered finally */
    void ServeFirst(const std::string& send, int32_t type) {
        Script(send);
        Message asked;
        FmanRequestPluginO* request = AskedFor(asked);
        ASSERT_NE(request, nullptr);
        Listen(request);
        Accept();
        Message got;
        ASSERT_TRUE(plugin.Receive(got));
        ASSERT_EQ(got.type(), type);
    }

    static constexpr char kToken[MSG_CONNECT_TOKEN_SIZE + 1] = "0123456789abcdef";
    hvtest::TempHome home;
    std::string out;
    int pid = -1, scriptFd = -1, listener = -1, port = 0;
    Peer foreman, plugin;
};

} // namespace

TEST_F(Coms, TwoRequestsInARowShareOneConnectionAndJobNumberButInterfaceNineNever) {
    Script("send halvoren-server halvoren-server Core_Plugin 1 1601");
    Message asked;
    FmanRequestPluginO* request = AskedFor(asked);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->request, 1);
    EXPECT_STREQ(request->server, "halvoren-server");
    /* The browse interface carries the GUI's version first in an extension list. */
    ASSERT_TRUE(ObjCheckType(request->object, LIST_MAGIC));
    auto* extensions = static_cast<ListO*>(request->object);
    ASSERT_NE(extensions->first, nullptr);
    EXPECT_TRUE(ObjCheckType(extensions->first->item, GUI_VERSION_MAGIC));
    Listen(request);
    Accept();
    Message first;
    ASSERT_TRUE(plugin.Receive(first));
    EXPECT_EQ(first.type(), 1601);
    plugin.Send(kFinal, nullptr);
    ASSERT_TRUE(Printed("reply 1 1706"));

    Script("send halvoren-server halvoren-server Core_Plugin 1 1602");
    ASSERT_TRUE(Printed("job 1")) << "the second request got another job number";
    Message second;
    ASSERT_TRUE(plugin.Receive(second)) << "the second request did not come on the lingering connection";
    EXPECT_EQ(second.type(), 1602);
    EXPECT_TRUE(foreman.Quiet()) << "the foreman was asked again";
    plugin.Send(kFinal, nullptr);
    ASSERT_TRUE(Printed("reply 1 1706"));

    /* The progress interface asks the foreman anew although a connection lingers. */
    Script("send halvoren-server halvoren-server Core_Plugin 9 1603");
    Message third;
    FmanRequestPluginO* progress = AskedFor(third);
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->request, 2);
    EXPECT_FALSE(ObjCheckType(progress->object, LIST_MAGIC));
    ASSERT_TRUE(Printed("job 2"));
    Script("count");
    EXPECT_TRUE(Printed("jobs 1 connections 1"));
}

/* A plug-in that sends more than the one final reply of a request, or answers after it (a reply
   that comes after its cancel reply): whatever the connection delivers after the job ended is
   dropped, also when it came in with the final reply or before the connection was used again,
   so that the next request on it gets its own reply, not the one before it. */
TEST_F(Coms, WhatALingeringConnectionDeliveredNeverReachesTheNextRequestOnIt) {
    ServeFirst("send halvoren-server halvoren-server Core_Plugin 1 1601", 1601);
    plugin.Send(kFinal, nullptr);
    plugin.Send(2137, nullptr); /* one reply too many, right behind the final one */
    ASSERT_TRUE(Printed("reply 1 1706"));

    Script("send halvoren-server halvoren-server Core_Plugin 1 1602");
    Message second;
    ASSERT_TRUE(plugin.Receive(second)) << "the second request did not come on the lingering connection";
    EXPECT_EQ(second.type(), 1602);
    plugin.Send(2151, nullptr);
    ASSERT_TRUE(Printed("reply 1 2151")) << hvtest::ReadFile(out);
    EXPECT_FALSE(Has("reply 1 2137")) << "the reply before it reached the second request";

    /* A late answer while the connection lingers, then a third request. */
    plugin.Send(2152, nullptr);
    Script("send halvoren-server halvoren-server Core_Plugin 1 1603");
    Message third;
    ASSERT_TRUE(plugin.Receive(third));
    EXPECT_EQ(third.type(), 1603);
    plugin.Send(2153, nullptr);
    ASSERT_TRUE(Printed("reply 1 2153")) << hvtest::ReadFile(out);
    EXPECT_FALSE(Has("reply 1 2152")) << "a late answer reached the third request";
    Script("count");
    EXPECT_TRUE(Printed("jobs 0 connections 1"));
}

TEST_F(Coms, ACancelBeforeTheForemanAnswersIsServedNormally) {
    Script("send halvoren-server halvoren-server Core_Plugin 1 1601");
    Message asked;
    FmanRequestPluginO* request = AskedFor(asked);
    ASSERT_NE(request, nullptr);
    Script("cancel 1");
    ASSERT_TRUE(Printed("done"));
    Listen(request);
    Accept();
    Message got;
    ASSERT_TRUE(plugin.Receive(got));
    EXPECT_EQ(got.type(), 1601);
    plugin.Send(PLUGIN_PROGRESS_MSG, nullptr);
    plugin.Send(kFinal, nullptr);
    EXPECT_TRUE(Printed("reply 1 1705"));
    EXPECT_TRUE(Printed("reply 1 1706"));
}

TEST_F(Coms, AfterACancelProgressReachesNoCallbackAndTheCancelReplyTheCancelCallback) {
    ServeFirst("send halvoren-server halvoren-server Core_Plugin 1 1601", 1601);
    plugin.Send(PLUGIN_PROGRESS_MSG, nullptr);
    ASSERT_TRUE(Printed("reply 1 1705"));
    Script("continue 1 1650");
    ASSERT_TRUE(Printed("continued 1"));
    Message more;
    ASSERT_TRUE(plugin.Receive(more));
    EXPECT_EQ(more.type(), 1650);
    Script("cancel 1");
    Message cancel;
    ASSERT_TRUE(plugin.Receive(cancel));
    EXPECT_EQ(cancel.type(), PLUGIN_CANCEL_MSG);
    plugin.Send(PLUGIN_PROGRESS_MSG, nullptr);
    plugin.Send(kFinal, nullptr);
    plugin.Send(PLUGIN_CANCEL_REPLY_MSG, nullptr);
    ASSERT_TRUE(Printed("cancel-reply 1"));
    std::string printed = hvtest::ReadFile(out);
    EXPECT_EQ(printed.find("reply 1 1705"), printed.rfind("reply 1 1705"))
        << "a progress after the cancel arrived";
    EXPECT_EQ(printed.find("reply 1 1706"), std::string::npos);
    Script("count");
    EXPECT_TRUE(Printed("jobs 0 connections 1"));
}

TEST_F(Coms, ACancelForOneContextLeavesTheRequestsOfAnotherContextOfTheSameCallback) {
    ServeFirst("send halvoren-server halvoren-server Core_Plugin 1 1601 7", 1601);
    /* The connection is busy: the second request waits for the foreman. */
    Script("send halvoren-server halvoren-server Core_Plugin 1 1602 8");
    Message asked;
    ASSERT_NE(AskedFor(asked), nullptr);
    Script("cancelfor 8");
    ASSERT_TRUE(Printed("done"));
    plugin.Send(PLUGIN_PROGRESS_MSG, nullptr);
    plugin.Send(kFinal, nullptr);
    EXPECT_TRUE(Printed("reply 1 1705")) << "context 7's request was cancelled";
    EXPECT_TRUE(Printed("reply 1 1706"));

    /* Its own context's cancel reaches the plug-in. */
    Script("send halvoren-server halvoren-server Core_Plugin 1 1603 7");
    Message third;
    ASSERT_TRUE(plugin.Receive(third));
    EXPECT_EQ(third.type(), 1603);
    Script("cancelfor 7");
    Message cancel;
    ASSERT_TRUE(plugin.Receive(cancel));
    EXPECT_EQ(cancel.type(), PLUGIN_CANCEL_MSG);
}

TEST_F(Coms, FailuresReachTheCallbackOnceAndEndTheJob) {
    /* The foreman cannot start the plug-in. */
    Script("send halvoren-server halvoren-server Core_Plugin 1 1601");
    Message asked;
    FmanRequestPluginO* request = AskedFor(asked);
    ASSERT_NE(request, nullptr);
    FmanFailedToStartPluginO* failed = nullptr;
    ASSERT_TRUE(ObjCreate(&failed, FmanFailedToStartPluginO, FMAN_FAILED_TO_START_PLUGIN_MAGIC,
                          FMAN_FAILED_TO_START_PLUGIN_FORMAT, MemGetDefaultPoolId()));
    failed->code = 9;
    ObjIncRefCount(request);
    failed->request = request;
    foreman.Send(FMAN_FAILED_TO_START_PLUGIN_MSG, failed);
    ObjRelease(&failed);
    EXPECT_TRUE(Printed("reply 1 1713 code 9"));

    /* A listening message for no job makes no connection. */
    Listen(request);
    /* A proxy that does not listen: code 21. */
    Script("send halvoren-server halvoren-server Core_Plugin 1 1601");
    Message second;
    FmanRequestPluginO* again = AskedFor(second);
    ASSERT_NE(again, nullptr);
    int closed = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(closed, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t length = sizeof a;
    getsockname(closed, reinterpret_cast<sockaddr*>(&a), &length);
    Listen(again, ntohs(a.sin_port));
    EXPECT_TRUE(Printed("reply 2 1713 code 21"));
    close(closed);
    Script("count");
    EXPECT_TRUE(Printed("jobs 0 connections 0"));

    /* The plug-in's channel goes down during a job: code 21, the connection goes. */
    Script("send halvoren-server halvoren-server Core_Plugin 1 1601");
    Message third;
    FmanRequestPluginO* last = AskedFor(third);
    ASSERT_NE(last, nullptr);
    Listen(last);
    Accept();
    Message got;
    ASSERT_TRUE(plugin.Receive(got));
    shutdown(plugin.fd, SHUT_RDWR);
    EXPECT_TRUE(Printed("reply 3 1713 code 21"));
    Script("count");
    EXPECT_TRUE(Printed("jobs 0 connections 0"));
}

TEST_F(Coms, DroppingAllConnectionsFailsTheirJobsAndAsksTheForemanToDropItsProxies) {
    ServeFirst("send halvoren-server halvoren-server Core_Plugin 1 1601", 1601);
    Script("drop");
    EXPECT_TRUE(Printed("reply 1 1713 code 21"));
    Message dropped;
    ASSERT_TRUE(foreman.Receive(dropped));
    EXPECT_EQ(dropped.type(), FMAN_KILL_ALL_PROXIES_MSG);
    Script("count");
    EXPECT_TRUE(Printed("jobs 0 connections 0"));
}

TEST_F(Coms, TheGuiEndsWithStatusOneWhenItsForemanGoes) {
    foreman.Close();
    EXPECT_EQ(hvtest::WaitExit(pid, std::chrono::seconds(20)), 1);
    pid = -1;
}

/* Method requests never leave the GUI: they are answered from the cached table of the
   request's machine (their node names no server), or after one table validation job to that
   server's "Core Plugin", whose failure the screen hears as 1906. Actions carry the cached
   table's version, 0 for a machine never cached. */
TEST_F(Coms, MethodRequestsAreAnsweredFromTheCacheOrAfterOneTableValidation) {
    /* No cache: exactly one validation job, its body 0, then the answer from the cache. */
    Script("method 1901 beta alpha 7");
    Message asked;
    FmanRequestPluginO* request = AskedFor(asked);
    ASSERT_NE(request, nullptr);
    auto* process = static_cast<ProcAddressO*>(request->plugin);
    EXPECT_STREQ(request->server, "beta");
    EXPECT_STREQ(process->machineName, "alpha");
    EXPECT_STREQ(process->serviceName, "Core Plugin");
    Listen(request);
    Accept();
    Message validate;
    ASSERT_TRUE(plugin.Receive(validate));
    ASSERT_EQ(validate.type(), CORE_PLG_VALIDATE_PIT_MSG);
    ASSERT_TRUE(ObjCheckType(validate.m->body, CORE_PLG_VALIDATE_PIT_MAGIC));
    EXPECT_EQ(*static_cast<int32_t*>(validate.m->body), 0);
    EXPECT_TRUE(Printed("job 1 made 1"));
    plugin.Send(kFinal, nullptr);
    EXPECT_TRUE(Printed("reply 1 1905"));
    EXPECT_TRUE(foreman.Quiet()) << "a second request went out";

    /* Cached: answered at once, job 0 and no job made, nothing asked of the foreman. */
    Script("cache alpha 5");
    struct Case {
        const char* line;
        const char* answer;
    } cases[] = {{"method 1901 beta alpha 7", "reply 0 1904"}, {"method 1900 beta alpha 7", "reply 0 1903"}};
    for (const Case& c : cases) {
        Script(c.line);
        EXPECT_TRUE(Printed(c.answer)) << c.line;
        EXPECT_TRUE(Printed("job 0 made 0")) << c.line;
    }
    EXPECT_TRUE(foreman.Quiet());

    /* A validation that fails gives the screen 1906. */
    Script("method 1900 gamma gamma 7");
    Message second;
    FmanRequestPluginO* failing = AskedFor(second);
    ASSERT_NE(failing, nullptr);
    EXPECT_STREQ(static_cast<ProcAddressO*>(failing->plugin)->serviceName, "Core Plugin");
    FmanFailedToStartPluginO* failed = nullptr;
    ASSERT_TRUE(ObjCreate(&failed, FmanFailedToStartPluginO, FMAN_FAILED_TO_START_PLUGIN_MAGIC,
                          FMAN_FAILED_TO_START_PLUGIN_FORMAT, MemGetDefaultPoolId()));
    failed->code = 9;
    ObjIncRefCount(failing);
    failed->request = failing;
    foreman.Send(FMAN_FAILED_TO_START_PLUGIN_MSG, failed);
    ObjRelease(&failed);
    EXPECT_TRUE(Printed("reply 2 1906"));
    EXPECT_FALSE(Has("reply 2 1713 code 9")) << "the screen heard the validation's own failure";
}

TEST_F(Coms, AnActionToAMachineNeverCachedCarriesTableVersionZero) {
    Script("action delta delta 77");
    Message asked;
    FmanRequestPluginO* request = AskedFor(asked);
    ASSERT_NE(request, nullptr);
    Listen(request);
    Accept();
    Message got;
    ASSERT_TRUE(plugin.Receive(got));
    ASSERT_EQ(got.type(), PLUGIN_DO_ACTION_MSG);
    ASSERT_TRUE(ObjCheckType(got.m->body, PLUGIN_DO_ACTION_MAGIC));
    EXPECT_EQ(*static_cast<int32_t*>(got.m->body), 0);
}
