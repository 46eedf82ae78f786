/*
 * nmgr_security_test - the security cookie exchange, virtual clients and their pings,
 * in-process.
 */
#include "nmgrtablefixture.h"

#include "core/machinfo.h"
#include "core/objwrappers.h"
#include "core/security.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "core/vapp.h"

using nmgrtest::BodyOf;
using nmgrtest::Loopback;
using nmgrtest::NmgrTableTest;
using nmgrtest::Ref;
using nmgrtest::SunkOfType;
using nmgrtest::UdpPeer;
using nmgrtest::Word;

namespace {

/* Our lines that mention cookies: they must exist and must not show a value. */
bool CookieLinesHide(const std::vector<std::string>& values) {
    bool seen = false;
    for (const std::string& line : hvtest::TracedLines()) {
        if (line.rfind("Incomming cookie is", 0) != 0 && line.rfind("My cookie is", 0) != 0 &&
            line.find(" cookie <hidden>") == std::string::npos)
            continue;
        seen = true;
        for (const std::string& value : values)
            if (line.find(value) != std::string::npos)
                return false;
    }
    return seen;
}

ListO* Clients() {
    ListO* list = nullptr;
    ListCreateFromPool(&list, OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    ObjStringO* client = ObjStringNew("beta");
    ListPushLastItem(list, &client);
    return list;
}

class NmgrSecurityTest : public NmgrTableTest {
protected:
    NmgrSecurityTest() { traceLevel_ = TRACE_VERBOSE; }

    void SetUp() override {
        NmgrTableTest::SetUp();
        if (IsSkipped())
            return;
        /* The address of every virtual client below: a listener that stands for the
         * machine currently carrying it. */
        ASSERT_GT(listener_.port, 0);
        gNmgr.tcpPort = listener_.port;
    }

    NmgrMachineT* AddVirtualClient(const char* name, const char* address) {
        Ref<VAppO> vapp(MakeVApp(name, address));
        EXPECT_EQ(NmgrAddVApp(vapp.p), 1);
        return NmgrFindByName(name);
    }

    static VAppO* MakeVApp(const char* name, const char* address) {
        VAppO* vapp = nullptr;
        ObjCreate(&vapp, VAppO, VAPP_MAGIC, VAPP_FORMAT, MemGetDefaultPoolId());
        vapp->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
        vapp->networkAddress = StrDuplicateIntoPool(address, MemGetDefaultPoolId());
        vapp->clients = Clients();
        return vapp;
    }

    /* A ping request from a local process, carrying a context the answer must bring back. */
    MsgPacketO* PingRequest(const char* name, int32_t process) {
        Ref<NmgrPingRequestO> request;
        ObjCreate(&request.p, NmgrPingRequestO, NMGR_PING_REQUEST_MAGIC, NMGR_PING_REQUEST_FORMAT,
                  MemGetDefaultPoolId());
        request->virtualName = ObjStringNew(name);
        request->reserved2 = ObjStringNew(("ctx-" + std::to_string(process)).c_str());
        return Request(NMGR_MACHINE_PING_REQUEST_MSG, request.p, "alpha", process);
    }

    /* A received frame of the type carrying the body. */
    static NmgrMessageT Frame(int32_t type, void* body) {
        NmgrMessageT record;
        EXPECT_EQ(NmgrCreateMessage(&record, nullptr, type, 0, body), 1);
        EXPECT_EQ(NmgrWriteHeader(&record), 1);
        return record;
    }

    static NmgrMessageT Pong(const char* realMachine) {
        Ref<NmgrPongResponseO> pong;
        ObjCreate(&pong.p, NmgrPongResponseO, NMGR_PONG_RESPONSE_MAGIC, NMGR_PONG_RESPONSE_FORMAT,
                  MemGetDefaultPoolId());
        ObjCreate(&pong->info, NmgrMachineInfoO, NMGR_MACHINE_INFO_MAGIC, NMGR_MACHINE_INFO_FORMAT,
                  MemGetDefaultPoolId());
        StnzCreate(&pong->info->stanza, nullptr, realMachine, 2);
        StnzSetKeywordFromString(&pong->info->stanza, "Type", "unix", 1);
        return Frame(NMGR_PACKET_PONG, pong.p);
    }

    struct Answer {
        int32_t process;
        int32_t success;
        std::string realMachine;
        std::string reason;
        std::string context;
    };
    static std::vector<Answer> PingAnswers() {
        std::vector<Answer> answers;
        for (MsgPacketO* packet : SunkOfType(NMGR_MACHINE_PING_RESPONSE_MSG)) {
            Ref<NmgrPingResponseO> body(BodyOf<NmgrPingResponseO>(packet, NMGR_PING_RESPONSE_MAGIC));
            EXPECT_NE(body.p, nullptr);
            if (body.p == nullptr)
                continue;
            Answer a{Word(packet, MSG_PACKET_DESTINATION_OFFSET + 4), body->success, "", "", ""};
            if (body->realMachine != nullptr)
                a.realMachine = ObjGetString(body->realMachine);
            if (body->reason != nullptr)
                a.reason = ObjGetString(body->reason);
            auto* request = static_cast<NmgrPingRequestO*>(body->reserved1);
            if (request != nullptr && request->reserved2 != nullptr)
                a.context = ObjGetString(request->reserved2);
            answers.push_back(a);
        }
        return answers;
    }

    nmgrtest::TcpPeer listener_;
};

} // namespace

/* The cookie a peer sends decides its security access; the values never reach a trace. */
TEST_F(NmgrSecurityTest, ReceivedCookieDecidesAccess) {
    struct Case {
        int32_t received;
        const char* stored; /* this machine's "Client Out Cookies" value for the peer */
        bool access;
    } cases[] = {{-1, "918273", false},
                 {0, nullptr, true},
                 {918273, "918273", true},
                 {564738, "918273", false},
                 {918273, nullptr, false}};
    NmgrMachineT* beta = AddMachine("beta", 2);
    ASSERT_NE(beta, nullptr);
    for (const Case& c : cases) {
        home_.write("config/security.cfg",
                    std::string("[Security]\nDisabled=TRUE\n\n[Client Out Cookies]\n") +
                        (c.stored != nullptr ? std::string("beta=") + c.stored : "") + "\n");
        beta->securityAccess = !c.access;
        Ref<NmgrSecurityO> cookie;
        ObjCreate(&cookie.p, NmgrSecurityO, NMGR_SECURITY_MAGIC, NMGR_SECURITY_FORMAT, MemGetDefaultPoolId());
        cookie->cookie = c.received;
        NmgrMessageT record = Frame(NMGR_PACKET_SECURITY, cookie.p);
        EXPECT_EQ(NmgrProcessSecurity(&record, beta), 1);
        EXPECT_EQ(beta->securityAccess, c.access) << c.received;
    }
    EXPECT_TRUE(CookieLinesHide({"918273", "564738"}));
    EXPECT_TRUE(hvtest::TracedStartingWith("NmgrProcessUdpMessage : beta security"));
}

/* Each peer that is up gets this machine's cookie for it: the stored one, -1 without one,
 * 0 with security off; a client only talks to servers. */
TEST_F(NmgrSecurityTest, CookiesGoToPeersThatAreUp) {
    UdpPeer betaPeer, gammaPeer, deltaPeer;
    struct Peer {
        const char* name;
        const char* keys;
        int32_t status;
        UdpPeer* udp;
    } peers[] = {{"beta", "Server=TRUE", NMGR_STATUS_UP, &betaPeer},
                 {"gamma", "Server=FALSE", NMGR_STATUS_UP, &gammaPeer},
                 {"delta", "Server=TRUE", NMGR_STATUS_DOWN, &deltaPeer}};
    int32_t id = 2;
    for (const Peer& p : peers) {
        NmgrMachineT* machine = AddMachine(p.name, id++, p.keys);
        machine->status = p.status;
        machine->contact = Loopback(p.udp->port);
        machine->hasContact = true;
    }
    auto cookieOf = [](const UdpPeer& peer) {
        auto frames = peer.Receive(100);
        if (frames.size() != 1 || frames[0].packetType != NMGR_PACKET_SECURITY)
            return std::string(frames.empty() ? "none" : "unexpected");
        Ref<NmgrSecurityO> body(static_cast<NmgrSecurityO*>(NmgrMessageBody(&frames[0])));
        return body.p != nullptr && ObjCheckType(body.p, NMGR_SECURITY_MAGIC) ? std::to_string(body->cookie)
                                                                              : std::string("bad");
    };
    struct Round {
        const char* security;
        bool server;
        std::string beta, gamma;
    } rounds[] = {
        {"[Security]\nDisabled=FALSE\n\n[Client In Cookies]\nbeta=4817263\n", true, "4817263", "-1"},
        {"[Security]\nDisabled=TRUE\n\n[Client In Cookies]\nbeta=4817263\n", true, "0", "0"},
        {"[Security]\nDisabled=FALSE\n\n[Client In Cookies]\nbeta=4817263\n", false, "4817263", "none"}};
    for (const Round& r : rounds) {
        home_.write("config/security.cfg", r.security);
        StnzSetKeywordFromBoolean(&gNmgr.local->info->stanza, "Server", r.server, 1);
        TimeSetTimeoutNow(gNmgr.now);
        ASSERT_EQ(NmgrSendSecurity(), 1);
        EXPECT_EQ(cookieOf(betaPeer), r.beta);
        EXPECT_EQ(cookieOf(gammaPeer), r.gamma);
        EXPECT_EQ(cookieOf(deltaPeer), "none");
        EXPECT_FALSE(NmgrExpired(gNmgr.securityTimeout));
    }
    EXPECT_TRUE(CookieLinesHide({"4817263"}));
}

/* The virtual applications of the configuration become fixed virtual clients at start-up
 * and never reach machines.dat. */
TEST_F(NmgrSecurityTest, VirtualClientIsFixedAndNeverWritten) {
    Ref<ListO> clients(Clients());
    ASSERT_EQ(VAppAddNewEntry("vc1", "plugin", "127.0.0.1", 0, clients.p, nullptr, 0), 1);
    ASSERT_EQ(NmgrLoadMachineInfo(), 1);
    NmgrMachineT* vc = NmgrFindByName("vc1");
    ASSERT_NE(vc, nullptr);
    EXPECT_TRUE(vc->clusterClient);
    EXPECT_TRUE(vc->info->fixedEntry);
    ASSERT_TRUE(vc->hasContact);
    EXPECT_EQ(NetGetIpAddress(&vc->contact), 0x7f000001u);
    EXPECT_EQ(NetGetIpPort(&vc->contact), 0);
    ASSERT_NE(vc->info->preferred, nullptr);
    int32_t version = 0;
    ASSERT_EQ(MachInfoGetHVVersion(&version, "alpha"), 1);
    EXPECT_EQ(vc->info->version, version);
    EXPECT_TRUE(NmgrMachineIsServer(vc));
    char* text = nullptr;
    StnzGetString(vc->info->stanza, "HVVersion", "", &text);
    EXPECT_STREQ(text, "7010");
    MemFree(&text);
    EXPECT_EQ(NmgrUpdateMachineInfo(vc), 1);
    EXPECT_EQ(StanzaText("vc1"), "");
    EXPECT_EQ(NmgrAddVApp(nullptr), 0);
}

/* Two requests while one ping runs are answered together by its one PONG; the real machine
 * named by the PONG joins the table. */
TEST_F(NmgrSecurityTest, TwoPingsAnsweredByOnePong) {
    NmgrMachineT* vc = AddVirtualClient("vc1", "127.0.0.1");
    ASSERT_NE(vc, nullptr);
    Ref<MsgPacketO> first(PingRequest("vc1", 40));
    Ref<MsgPacketO> second(PingRequest("VC1", 41));
    EXPECT_EQ(NmgrPingRequest(first.p), 1);
    EXPECT_EQ(vc->state, NMGR_STATE_PINGING);
    ASSERT_NE(vc->connection, nullptr);
    EXPECT_EQ(NmgrPingRequest(second.p), 1);
    EXPECT_EQ(vc->pings.size(), 2u);
    EXPECT_TRUE(PingAnswers().empty());

    /* the PING goes out on the connection to the virtual address */
    int peer = accept(listener_.fd, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    NmgrSocketT* connection = vc->connection.get();
    std::vector<uint8_t> frame;
    ASSERT_TRUE(hvtest::WaitFor([&] {
        NmgrSendTcpData(connection);
        uint8_t buffer[512];
        ssize_t got = recv(peer, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0)
            frame.insert(frame.end(), buffer, buffer + got);
        return frame.size() >= 4 && frame.size() >= size_t(frame[0] | frame[1] << 8);
    }));
    close(peer);
    NmgrMessageT ping;
    ASSERT_EQ(NmgrMessageFromPacket(&ping, frame.data(), int32_t(frame.size()), 1), 1);
    EXPECT_EQ(ping.packetType, NMGR_PACKET_PING);

    NmgrMessageT pong = Pong("gamma");
    EXPECT_EQ(NmgrProcessPong(&pong, vc), 1);
    auto answers = PingAnswers();
    ASSERT_EQ(answers.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(answers[i].process, 40 + int32_t(i));
        EXPECT_EQ(answers[i].success, 1);
        EXPECT_EQ(answers[i].realMachine, "gamma");
        EXPECT_EQ(answers[i].reason, "");
        EXPECT_EQ(answers[i].context, "ctx-" + std::to_string(40 + i));
    }
    EXPECT_EQ(vc->state, NMGR_STATE_CONNECTED);
    EXPECT_EQ(vc->realMachine, "gamma");
    EXPECT_EQ(vc->connection, nullptr);
    EXPECT_TRUE(vc->pings.empty());
    EXPECT_TRUE(TimeTimeoutIsNever(vc->connectionTimeout));
    NmgrMachineT* gamma = NmgrFindByName("gamma");
    ASSERT_NE(gamma, nullptr);
    EXPECT_GE(gamma->id, NMGR_FIRST_MACHINE_ID);
    EXPECT_NE(gamma->id, vc->id);
}

TEST_F(NmgrSecurityTest, PingOutcomesWithoutPong) {
    /* a real machine is answered at once with its own name */
    AddMachine("beta", 2);
    Ref<MsgPacketO> real(PingRequest("beta", 40));
    EXPECT_EQ(NmgrPingRequest(real.p), 1);
    auto answers = PingAnswers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].success, 1);
    EXPECT_EQ(answers[0].realMachine, "beta");
    EXPECT_EQ(answers[0].context, "ctx-40");
    ClearSunk();

    /* requests that cannot be identified get no answer */
    Ref<MsgPacketO> unknown(PingRequest("nobody", 40));
    EXPECT_EQ(NmgrPingRequest(unknown.p), 0);
    Ref<ObjStringO> wrong(ObjStringNew("vc1"));
    Ref<MsgPacketO> wrongBody(Request(NMGR_MACHINE_PING_REQUEST_MSG, wrong.p));
    EXPECT_EQ(NmgrPingRequest(wrongBody.p), 0);
    EXPECT_TRUE(PingAnswers().empty());

    /* a virtual client whose address does not resolve: the ping cannot start */
    NmgrMachineT* lost = AddVirtualClient("vc0", "");
    ASSERT_NE(lost, nullptr);
    Ref<MsgPacketO> noAddress(PingRequest("vc0", 42));
    EXPECT_EQ(NmgrPingRequest(noAddress.p), 0);
    answers = PingAnswers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].success, 0);
    EXPECT_EQ(answers[0].reason, "Cluster client Ping failed");
    EXPECT_EQ(lost->connection, nullptr);
    EXPECT_TRUE(lost->pings.empty());
    ClearSunk();

    /* a PONG that names no machine fails every waiting request */
    NmgrMachineT* vc = AddVirtualClient("vc1", "127.0.0.1");
    Ref<MsgPacketO> ask(PingRequest("vc1", 43));
    ASSERT_EQ(NmgrPingRequest(ask.p), 1);
    Ref<NmgrSecurityO> notPong;
    ObjCreate(&notPong.p, NmgrSecurityO, NMGR_SECURITY_MAGIC, NMGR_SECURITY_FORMAT, MemGetDefaultPoolId());
    NmgrMessageT bad = Frame(NMGR_PACKET_PONG, notPong.p);
    EXPECT_EQ(NmgrProcessPong(&bad, vc), 0);
    answers = PingAnswers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].success, 0);
    EXPECT_EQ(answers[0].reason, "Bad pong response received");
    EXPECT_EQ(vc->state, NMGR_STATE_DISCONNECTED);
    ClearSunk();

    /* a ping that fails on the way (time-out, lost connection) answers without reason */
    Ref<MsgPacketO> again(PingRequest("vc1", 44));
    Ref<MsgPacketO> more(PingRequest("vc1", 45));
    ASSERT_EQ(NmgrPingRequest(again.p), 1);
    ASSERT_EQ(NmgrPingRequest(more.p), 1);
    EXPECT_EQ(NmgrInformFailedPing(vc), 1);
    answers = PingAnswers();
    ASSERT_EQ(answers.size(), 2u);
    for (const Answer& a : answers) {
        EXPECT_EQ(a.success, 0);
        EXPECT_EQ(a.reason, "");
    }
    EXPECT_TRUE(vc->pings.empty());
}

/* 1324 adds a virtual client for a local requester only and answers with 1325. */
TEST_F(NmgrSecurityTest, ClusteredMachineRequests) {
    ASSERT_EQ(NmgrLoadMachineInfo(), 1);
    NmgrMachineT* beta = AddMachine("beta", 2, "Networks=127.0.0.2");
    ASSERT_EQ(NmgrUpdateMachineInfo(beta), 1); /* so that packets from beta name their source */
    auto answered = [](int32_t process) {
        for (MsgPacketO* packet : SunkOfType(NMGR_CREATE_CLUSTERED_MACHINE_RESPONSE_MSG))
            if (Word(packet, MSG_PACKET_DESTINATION_OFFSET + 4) == process) {
                Ref<ObjBooleanO> body(BodyOf<ObjBooleanO>(packet, OBJ_BOOLEAN_MAGIC));
                return body.p != nullptr ? body->value : -1;
            }
        return -2;
    };
    Ref<VAppO> vapp(MakeVApp("vc7", "127.0.0.7"));
    Ref<MsgPacketO> remote(Request(NMGR_CREATE_CLUSTERED_MACHINE_REQUEST_MSG, vapp.p, "beta", 50));
    EXPECT_EQ(NmgrAddClusteredApplication(remote.p), 0);
    EXPECT_EQ(NmgrFindByName("vc7"), nullptr);

    Ref<ObjStringO> wrong(ObjStringNew("vc7"));
    Ref<MsgPacketO> bad(Request(NMGR_CREATE_CLUSTERED_MACHINE_REQUEST_MSG, wrong.p, "alpha", 51));
    EXPECT_EQ(NmgrAddClusteredApplication(bad.p), 0);
    EXPECT_EQ(answered(51), 0);

    Ref<MsgPacketO> local(Request(NMGR_CREATE_CLUSTERED_MACHINE_REQUEST_MSG, vapp.p, "alpha", 52));
    EXPECT_EQ(NmgrAddClusteredApplication(local.p), 1);
    EXPECT_EQ(answered(52), 1);
    NmgrMachineT* vc = NmgrFindByName("vc7");
    ASSERT_NE(vc, nullptr);
    EXPECT_TRUE(vc->clusterClient);
    EXPECT_EQ(StanzaText("vc7"), "");
}
