/*
 * nmgr_request_test - the NMGR requests of processes (status, names, details, security
 * access, removal, current details), in-process.
 */
#include "nmgrtablefixture.h"

#include "core/machinfo.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/timeout.h"

using nmgrtest::BodyOf;
using nmgrtest::Loopback;
using nmgrtest::NmgrTableTest;
using nmgrtest::Ref;
using nmgrtest::SunkOfType;
using nmgrtest::TcpPeer;
using nmgrtest::Word;

namespace {

int32_t ProcessOf(MsgPacketO* packet) {
    return Word(packet, MSG_PACKET_DESTINATION_OFFSET + 4);
}

class NmgrRequestTest : public NmgrTableTest {
protected:
    void SetUp() override {
        NmgrTableTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        gNmgr.tcpPort = peer_.port;
        ASSERT_EQ(NmgrLoadMachineInfo(), 1);
        /* beta is known (and in machines.dat, so its packets name their source) and
         * connected, so that whatever goes to it waits in its output queue */
        beta_ = AddMachine("beta", 2, "Server=TRUE\nNetworks=127.0.0.2");
        ASSERT_NE(beta_, nullptr);
        ASSERT_EQ(NmgrUpdateMachineInfo(beta_), 1);
        beta_->state = NMGR_STATE_CONNECTED;
        beta_->status = NMGR_STATUS_UP;
        beta_->contact = Loopback(gNmgr.udpPort, 0x7f000002u);
        beta_->hasContact = true;
    }

    /* The message a DATA record queued for beta carries, as a packet. */
    static MsgPacketO* Carried(const NmgrMessageT& record) {
        MsgPacketO* packet = nullptr;
        ObjCreate(&packet, MsgPacketO, MSG_PACKET_MAGIC, MSG_PACKET_FORMAT, MemGetDefaultPoolId());
        packet->data.size = int32_t(record.block.size());
        packet->data.data = MemAllocateFromPool(packet->data.size, MemGetDefaultPoolId());
        auto* bytes = static_cast<uint8_t*>(packet->data.data);
        memcpy(bytes, record.block.data(), record.block.size());
        memset(bytes, 0, MSG_PACKET_HEAD_SIZE);
        auto put = [bytes](int offset, int32_t value) {
            for (int i = 0; i < 4; ++i)
                bytes[offset + i] = uint8_t(uint32_t(value) >> (8 * i));
        };
        put(MSG_PACKET_LENGTH_OFFSET, packet->data.size);
        put(MSG_PACKET_SOURCE_OFFSET, MSG_MACHINE_ID_LOCAL);
        put(MSG_PACKET_DESTINATION_OFFSET, MSG_MACHINE_ID_LOCAL);
        put(MSG_PACKET_TYPE_OFFSET, record.messageType);
        return packet;
    }

    MsgPacketO* NameRequest(const NetAddressT& address, const char* machine = "alpha", int32_t process = 42) {
        Ref<NmgrMachineNameRequestO> body;
        ObjCreate(&body.p, NmgrMachineNameRequestO, NMGR_MACHINE_NAME_REQUEST_MAGIC,
                  NMGR_MACHINE_NAME_REQUEST_FORMAT, MemGetDefaultPoolId());
        body->address = address;
        return Request(NMGR_MACHINE_NAME_REQUEST_MSG, body.p, machine, process);
    }

    /* The one 1310 answer: success and name, with the address checked. */
    static std::string NameAnswer(const NetAddressT& asked) {
        auto answers = SunkOfType(NMGR_MACHINE_NAME_RESULT_MSG);
        EXPECT_EQ(answers.size(), 1u);
        if (answers.size() != 1)
            return "?";
        Ref<NmgrMachineNameResultO> body(
            BodyOf<NmgrMachineNameResultO>(answers[0], NMGR_MACHINE_NAME_RESULT_MAGIC));
        EXPECT_NE(body.p, nullptr);
        if (body.p == nullptr)
            return "?";
        EXPECT_EQ(memcmp(&body->address, &asked, sizeof asked), 0);
        return body->success ? std::string("ok:") + (body->name ? body->name : "") : "failed";
    }

    MsgPacketO* CurrentDetailsRequest(const char* name, int32_t process) {
        Ref<NmgrGetCurrentMachineDetailsRequestO> body;
        ObjCreate(&body.p, NmgrGetCurrentMachineDetailsRequestO,
                  NMGR_GET_CURRENT_MACHINE_DETAILS_REQUEST_MAGIC,
                  NMGR_GET_CURRENT_MACHINE_DETAILS_REQUEST_FORMAT, MemGetDefaultPoolId());
        body->machineName = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
        return Request(NMGR_GET_CURRENT_MACHINE_DETAILS_REQUEST_MSG, body.p, "alpha", process);
    }

    /* "found/status" of the 1319 answer to the process, "none" without one. */
    static std::string CurrentAnswer(int32_t process) {
        for (MsgPacketO* packet : SunkOfType(NMGR_GET_CURRENT_MACHINE_DETAILS_RESPONSE_MSG)) {
            if (ProcessOf(packet) != process)
                continue;
            Ref<NmgrGetCurrentMachineDetailsResponseO> body(BodyOf<NmgrGetCurrentMachineDetailsResponseO>(
                packet, NMGR_GET_CURRENT_MACHINE_DETAILS_RESPONSE_MAGIC));
            return body.p == nullptr ? "bad"
                                     : std::to_string(body->found) + "/" + std::to_string(body->details) +
                                           "/" + (body->machineName ? body->machineName : "");
        }
        return "none";
    }

    TcpPeer peer_;
    NmgrMachineT* beta_ = nullptr;
};

} // namespace

/* A virtual client is reported up and trusted whatever its ping said; a machine not in the
 * table gets status 3 and keeps the rest of its item. */
TEST_F(NmgrRequestTest, StatusOfListedMachines) {
    NmgrMachineT* vc = AddMachine("vc1", 3, "ClusterClient=TRUE\nServer=TRUE");
    vc->status = NMGR_STATUS_DOWN;
    beta_->status = NMGR_STATUS_DOWN;
    beta_->securityAccess = false;
    NmgrMachineT* gamma = AddMachine("gamma", 4);
    gamma->status = NMGR_STATUS_REFUSED;
    gamma->securityAccess = true;

    Ref<NmgrMachineStatusRequestO> request;
    ObjCreate(&request.p, NmgrMachineStatusRequestO, NMGR_MACHINE_STATUS_REQUEST_MAGIC,
              NMGR_MACHINE_STATUS_REQUEST_FORMAT, MemGetDefaultPoolId());
    ListCreateFromPool(&request->machines, 0, MemGetDefaultPoolId());
    for (const char* name : {"vc1", "BETA", "gamma", "nobody"}) {
        NmgrMachineStatusO* item = nullptr;
        ObjCreate(&item, NmgrMachineStatusO, NMGR_MACHINE_STATUS_MAGIC, NMGR_MACHINE_STATUS_FORMAT,
                  MemGetDefaultPoolId());
        item->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
        item->server = 1;
        item->status = 9;
        item->securityAccess = 1;
        ListPushLastItem(request->machines, &item);
    }
    ObjStringO* stray = ObjStringNew("not a status item");
    ListPushLastItem(request->machines, &stray);
    Ref<MsgPacketO> packet(Request(NMGR_MACHINE_STATUS_REQUEST_MSG, request.p, "alpha", 61));
    ASSERT_EQ(NmgrMachineStatusRequest(packet.p), 1);

    auto answers = SunkOfType(NMGR_MACHINE_STATUS_RESULTS_MSG);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(ProcessOf(answers[0]), 61);
    Ref<NmgrMachineStatusRequestO> result(
        BodyOf<NmgrMachineStatusRequestO>(answers[0], NMGR_MACHINE_STATUS_REQUEST_MAGIC));
    ASSERT_NE(result.p, nullptr);
    std::vector<std::string> got;
    for (ListNodeO* node = result->machines->first; node; node = node->next) {
        if (!ObjCheckType(node->item, NMGR_MACHINE_STATUS_MAGIC))
            continue;
        auto* item = static_cast<NmgrMachineStatusO*>(node->item);
        got.push_back(std::string(item->name) + " " + std::to_string(item->server) + " " +
                      std::to_string(item->status) + " " + std::to_string(item->securityAccess));
    }
    EXPECT_EQ(got, (std::vector<std::string>{"vc1 1 1 1", "BETA 1 2 0", "gamma 0 4 1", "nobody 1 3 1"}));
}

/* 1311 for one machine, 1313 for all: locally the list in id order with security access;
 * from another machine success false and 1, handed to the network and not to the
 * communications manager. */
TEST_F(NmgrRequestTest, DetailsOfOneAndAllMachines) {
    beta_->securityAccess = true;
    for (auto [name, status, server] :
         {std::tuple{"Beta", NMGR_STATUS_UP, 1}, {"nobody", NMGR_STATUS_NOT_KNOWN, 0}}) {
        ClearSunk();
        Ref<NmgrGetDetailsMachineO> ask;
        ObjCreate(&ask.p, NmgrGetDetailsMachineO, NMGR_GET_DETAILS_MACHINE_MAGIC,
                  NMGR_GET_DETAILS_MACHINE_FORMAT, MemGetDefaultPoolId());
        ask->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
        Ref<MsgPacketO> packet(Request(NMGR_GET_DETAILS_MACHINE_MSG, ask.p));
        ASSERT_EQ(NmgrGetDetailsMachine(packet.p), 1);
        auto answers = SunkOfType(NMGR_GET_DETAILS_MACHINE_RESULT_MSG);
        ASSERT_EQ(answers.size(), 1u);
        Ref<NmgrMachineDetailsO> details(BodyOf<NmgrMachineDetailsO>(answers[0], NMGR_MACHINE_DETAILS_MAGIC));
        ASSERT_NE(details.p, nullptr);
        EXPECT_EQ(details->status, status) << name;
        EXPECT_EQ(details->server, server) << name;
        EXPECT_EQ(details->securityAccess, 0) << name;
        EXPECT_EQ(details->stanza != nullptr, server == 1) << name;
    }

    ClearSunk();
    Ref<MsgPacketO> local(Request(NMGR_GET_DETAILS_ALL_MACHINES_MSG, nullptr));
    ASSERT_EQ(NmgrGetDetailsAllMachines(local.p), 1);
    auto answers = SunkOfType(NMGR_GET_DETAILS_ALL_MACHINES_RESULT_MSG);
    ASSERT_EQ(answers.size(), 1u);
    Ref<NmgrDetailsAllMachinesO> all(
        BodyOf<NmgrDetailsAllMachinesO>(answers[0], NMGR_DETAILS_ALL_MACHINES_MAGIC));
    ASSERT_NE(all.p, nullptr);
    EXPECT_EQ(all->success, 1);
    EXPECT_EQ(all->remote, 0);
    std::vector<std::string> titles;
    for (ListNodeO* node = all->machines ? all->machines->first : nullptr; node; node = node->next) {
        auto* item = static_cast<NmgrMachineDetailsO*>(node->item);
        titles.push_back(std::string(item->stanza ? item->stanza->title : "?") + " " +
                         std::to_string(item->securityAccess));
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"alpha 1", "beta 1"}));

    ClearSunk();
    size_t queued = beta_->output.size();
    Ref<MsgPacketO> remote(Request(NMGR_GET_DETAILS_ALL_MACHINES_MSG, nullptr, "beta", 62));
    ASSERT_EQ(NmgrGetDetailsAllMachines(remote.p), 1);
    EXPECT_TRUE(SunkOfType(NMGR_GET_DETAILS_ALL_MACHINES_RESULT_MSG).empty());
    ASSERT_EQ(beta_->output.size(), queued + 1);
    const NmgrMessageT& data = beta_->output.back();
    EXPECT_EQ(data.messageType, NMGR_GET_DETAILS_ALL_MACHINES_RESULT_MSG);
    EXPECT_EQ(data.destinationProcess, 62);
    Ref<MsgPacketO> carried(Carried(data));
    Ref<NmgrDetailsAllMachinesO> refusal(
        BodyOf<NmgrDetailsAllMachinesO>(carried.p, NMGR_DETAILS_ALL_MACHINES_MAGIC));
    ASSERT_NE(refusal.p, nullptr);
    EXPECT_EQ(refusal->success, 0);
    EXPECT_EQ(refusal->remote, 1);
    EXPECT_EQ(refusal->machines, nullptr);
}

TEST_F(NmgrRequestTest, SecurityAccessIsSetByLocalProcessesOnly) {
    auto set = [this](const char* name, int32_t access, const char* from) {
        Ref<NmgrSetMachineSecurityO> body;
        ObjCreate(&body.p, NmgrSetMachineSecurityO, NMGR_SET_MACHINE_SECURITY_MAGIC,
                  NMGR_SET_MACHINE_SECURITY_FORMAT, MemGetDefaultPoolId());
        body->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
        body->securityAccess = access;
        Ref<MsgPacketO> packet(Request(NMGR_SET_MACHINE_SECURITY_MSG, body.p, from));
        return NmgrSetMachineSecurity(packet.p);
    };
    EXPECT_EQ(set("BETA", 1, "alpha"), 1);
    EXPECT_TRUE(beta_->securityAccess);
    EXPECT_EQ(set("beta", 0, "beta"), 0);
    EXPECT_TRUE(beta_->securityAccess);
    EXPECT_EQ(set("nobody", 1, "alpha"), 0);
    EXPECT_TRUE(nmgrtest::Sunk().empty());
}

/* Removal: refused to other machines, for unknown names and for the local machine; a
 * removed machine's queued messages go back to their senders whole, and its stanza leaves
 * machines.dat so that no process maps its id any more. */
TEST_F(NmgrRequestTest, RemoveReturnsQueuedMessages) {
    auto remove = [this](const char* name, const char* from, int32_t process) {
        Ref<ObjStringO> body(ObjStringNew(name));
        Ref<MsgPacketO> packet(Request(NMGR_MACHINE_REMOVE_REQUEST_MSG, body.p, from, process));
        return NmgrMachineRemoveRequest(packet.p);
    };
    auto answer = [](int32_t process) {
        for (MsgPacketO* packet : SunkOfType(NMGR_MACHINE_REMOVE_RESULT_MSG))
            if (ProcessOf(packet) == process) {
                Ref<ObjBooleanO> body(BodyOf<ObjBooleanO>(packet, OBJ_BOOLEAN_MAGIC));
                return body.p != nullptr ? body->value : -1;
            }
        return -2;
    };
    NmgrMachineT* gamma = AddMachine("gamma", 3, "Networks=127.0.0.3");
    ASSERT_EQ(NmgrUpdateMachineInfo(gamma), 1);
    EXPECT_EQ(remove("gamma", "beta", 70), 0);
    EXPECT_EQ(NmgrFindByName("gamma"), gamma);
    EXPECT_EQ(remove("nobody", "alpha", 71), 0);
    EXPECT_EQ(answer(71), 0);
    EXPECT_EQ(remove("ALPHA", "alpha", 72), 0);
    EXPECT_EQ(answer(72), 0);
    EXPECT_EQ(NmgrFindById(NMGR_LOCAL_MACHINE_ID), gNmgr.local);

    /* two whole messages queued for beta */
    size_t queued = beta_->output.size();
    for (const char* text : {"first", "second"}) {
        Ref<ObjStringO> body(ObjStringNew(text));
        MsgAddressO* to = nullptr;
        MsgAddressO* from = nullptr;
        MsgCreateAddress(&to, "beta", 9);
        MsgCreateAddress(&from, "alpha", 44);
        Ref<MsgPacketO> message;
        MsgCreatePacket(&message.p, to, from, 4242, body.p);
        ObjRelease(&to);
        ObjRelease(&from);
        ASSERT_EQ(NmgrSendMessage(message.p), 1);
    }
    ASSERT_EQ(beta_->output.size(), queued + 2);
    EXPECT_EQ(remove("Beta", "alpha", 73), 1);
    EXPECT_EQ(answer(73), 1);
    EXPECT_EQ(NmgrFindByName("beta"), nullptr);
    EXPECT_EQ(NmgrFindById(2), nullptr);
    EXPECT_EQ(StanzaText("beta"), "");
    int32_t id = 0;
    EXPECT_EQ(MsgMachineNameToId(&id, "beta"), 0);

    std::vector<std::string> returned;
    for (MsgPacketO* packet : SunkOfType(NMGR_MACHINE_UNREACHABLE_MSG)) {
        if (ProcessOf(packet) != 44)
            continue; /* the refusal sent to beta comes back to the network manager */
        struct UnreachableO {
            int32_t reserved;
            MsgAddressO* destination;
            int32_t type;
            void* body;
        };
        Ref<UnreachableO> notice(BodyOf<UnreachableO>(packet, NMGR_MACHINE_UNREACHABLE_MAGIC));
        ASSERT_NE(notice.p, nullptr);
        EXPECT_EQ(notice->type, 4242);
        ASSERT_NE(notice->destination, nullptr);
        EXPECT_EQ(notice->destination->processId, 9);
        returned.push_back(notice->body != nullptr ? ObjGetString(notice->body) : "");
    }
    EXPECT_EQ(returned, (std::vector<std::string>{"first", "second"}));
}

/* A name request asks the address over TCP and takes the INFO that comes back in; a remote
 * requester, a refused connection and a time-out all get failure, and every answer
 * carries the address asked about. */
TEST_F(NmgrRequestTest, NameRequests) {
    NetAddressT asked = Loopback(12345);

    Ref<MsgPacketO> remote(NameRequest(asked, "beta", 80));
    EXPECT_EQ(NmgrMachineNameRequest(remote.p), 0);
    EXPECT_TRUE(gNmgr.nameRequests.empty());
    ClearSunk();

    /* nobody listens at the TCP port */
    int closedPort = hvtest::FreeTcpPort();
    gNmgr.tcpPort = closedPort;
    Ref<MsgPacketO> refused(NameRequest(asked));
    NmgrMachineNameRequest(refused.p);
    EXPECT_TRUE(hvtest::WaitFor([] {
        NmgrServeNameRequests();
        return !SunkOfType(NMGR_MACHINE_NAME_RESULT_MSG).empty();
    }));
    EXPECT_EQ(NameAnswer(asked), "failed");
    EXPECT_TRUE(gNmgr.nameRequests.empty());
    ClearSunk();

    /* a peer that never answers: the request's time-out ends it */
    gNmgr.tcpPort = peer_.port;
    Ref<MsgPacketO> silent(NameRequest(asked));
    ASSERT_EQ(NmgrMachineNameRequest(silent.p), 1);
    ASSERT_EQ(gNmgr.nameRequests.size(), 1u);
    NmgrServeNameRequests();
    EXPECT_TRUE(SunkOfType(NMGR_MACHINE_NAME_RESULT_MSG).empty());
    TimeSetTimeoutNow(gNmgr.now);
    TimeSetTimeoutImmediate(gNmgr.nameRequests.front()->timeout);
    NmgrCheckNameRequestTimeouts();
    EXPECT_TRUE(gNmgr.nameRequests.empty());
    EXPECT_EQ(NameAnswer(asked), "failed");
    ClearSunk();
    int stale = accept(peer_.fd, nullptr, nullptr);
    if (stale >= 0)
        close(stale);

    /* the network manager at the address answers INFO: "gamma" joins the table */
    Ref<MsgPacketO> ask(NameRequest(asked));
    ASSERT_EQ(NmgrMachineNameRequest(ask.p), 1);
    int peer = -1;
    ASSERT_TRUE(hvtest::WaitFor([&] {
        NmgrServeNameRequests();
        peer = accept4(peer_.fd, nullptr, nullptr, SOCK_NONBLOCK);
        return peer >= 0;
    }));
    std::vector<uint8_t> frame;
    ASSERT_TRUE(hvtest::WaitFor([&] {
        NmgrServeNameRequests();
        uint8_t buffer[512];
        ssize_t got = recv(peer, buffer, sizeof buffer, 0);
        if (got > 0)
            frame.insert(frame.end(), buffer, buffer + got);
        return frame.size() >= 4 && frame.size() >= size_t(frame[0] | frame[1] << 8);
    }));
    NmgrMessageT question;
    ASSERT_EQ(NmgrMessageFromPacket(&question, frame.data(), int32_t(frame.size()), 1), 1);
    EXPECT_EQ(question.packetType, NMGR_PACKET_REQUEST_INFO);

    Ref<NmgrMachineInfoO> info;
    ObjCreate(&info.p, NmgrMachineInfoO, NMGR_MACHINE_INFO_MAGIC, NMGR_MACHINE_INFO_FORMAT,
              MemGetDefaultPoolId());
    info->version = 5;
    ListCreateFromPool(&info->networks, NET_ADDRESS_MAGIC, MemGetDefaultPoolId());
    NetAddressT* network = nullptr;
    ObjCreate(&network, NetAddressT, NET_ADDRESS_MAGIC, NET_ADDRESS_FORMAT, MemGetDefaultPoolId());
    *network = Loopback(gNmgr.udpPort);
    ListPushLastItem(info->networks, &network);
    StnzCreate(&info->stanza, nullptr, "gamma", 2);
    StnzSetKeywordFromString(&info->stanza, "Type", "unix", 1);
    NmgrMessageT answer;
    ASSERT_EQ(NmgrCreateMessage(&answer, nullptr, NMGR_PACKET_INFO, 0, info.p), 1);
    char* localName = gNmgr.header->sourceName; /* the frame comes from gamma */
    gNmgr.header->sourceName = StrDuplicateIntoPool("gamma", MemGetDefaultPoolId());
    ASSERT_EQ(NmgrWriteHeader(&answer), 1);
    MemFree(&gNmgr.header->sourceName);
    gNmgr.header->sourceName = localName;
    ASSERT_EQ(send(peer, answer.block.data(), answer.block.size(), 0), ssize_t(answer.block.size()));
    EXPECT_TRUE(hvtest::WaitFor([] {
        NmgrServeNameRequests();
        return !SunkOfType(NMGR_MACHINE_NAME_RESULT_MSG).empty();
    }));
    close(peer);
    EXPECT_EQ(NameAnswer(asked), "ok:gamma");
    EXPECT_TRUE(gNmgr.nameRequests.empty());
    NmgrMachineT* gamma = NmgrFindByName("gamma");
    ASSERT_NE(gamma, nullptr);
    ASSERT_TRUE(gamma->hasContact);
    EXPECT_EQ(NetGetIpAddress(&gamma->contact), 0x7f000001u);
    int32_t id = 0;
    ASSERT_EQ(MsgMachineNameToId(&id, "gamma"), 1);
    EXPECT_EQ(id, gamma->id);
}

/* 1318: answered at once when the machine is unknown, already heard from or cannot be
 * reached; otherwise it waits until the connection comes up or fails. */
TEST_F(NmgrRequestTest, CurrentDetailsWaitForTheConnection) {
    Ref<MsgPacketO> unknown(CurrentDetailsRequest("nobody", 90));
    NmgrGetCurrentMachineDetails(unknown.p);
    EXPECT_EQ(CurrentAnswer(90), "0/0/nobody");

    Ref<MsgPacketO> known(CurrentDetailsRequest("BETA", 91));
    NmgrGetCurrentMachineDetails(known.p);
    EXPECT_EQ(CurrentAnswer(91), "1/1/BETA");

    NmgrMachineT* lost = AddMachine("lost", 3); /* never heard from, no address */
    Ref<MsgPacketO> unreachable(CurrentDetailsRequest("lost", 92));
    NmgrGetCurrentMachineDetails(unreachable.p);
    EXPECT_EQ(CurrentAnswer(92), "0/0/lost");
    EXPECT_EQ(lost->state, NMGR_STATE_DISCONNECTED);

    NmgrMachineT* delta = AddMachine("delta", 4);
    delta->contact = Loopback(gNmgr.udpPort);
    delta->hasContact = true;
    for (int32_t process : {93, 94}) {
        Ref<MsgPacketO> waiting(CurrentDetailsRequest("delta", process));
        EXPECT_EQ(NmgrGetCurrentMachineDetails(waiting.p), 1);
    }
    EXPECT_NE(delta->state, NMGR_STATE_DISCONNECTED);
    EXPECT_EQ(gNmgr.pendingDetails.size(), 2u);
    EXPECT_EQ(CurrentAnswer(93), "none");
    NmgrAnswerPendingDetails(beta_, 1, NMGR_STATUS_UP); /* not theirs */
    EXPECT_EQ(gNmgr.pendingDetails.size(), 2u);
    NmgrAnswerPendingDetails(delta, 1, NMGR_STATUS_UP);
    EXPECT_EQ(CurrentAnswer(93), "1/1/delta");
    EXPECT_EQ(CurrentAnswer(94), "1/1/delta");
    EXPECT_TRUE(gNmgr.pendingDetails.empty());

    /* a disconnect answers the waiting request with failure */
    Ref<MsgPacketO> again(CurrentDetailsRequest("delta", 95));
    EXPECT_EQ(NmgrGetCurrentMachineDetails(again.p), 1);
    NmgrDoDisconnect(delta);
    EXPECT_EQ(CurrentAnswer(95), "0/0/delta");
    EXPECT_TRUE(gNmgr.pendingDetails.empty());
}
