/*
 * nmgr_process_test - the real hvnmgr under the real hvpmgr and hvcmgr: start-up with its
 * configuration, the messages that do and do not end it, its clean-up, and the packets for
 * process 3 of another machine that it carries instead of serving.
 *
 * Each test first moves the test process into a network namespace of its own with only
 * loopback up, so the network manager's sockets (bound to any address, port 20031) and its
 * broadcasts see nothing but this namespace; the machine's processes inherit it. Clients
 * are forked children of the test that join the machine as adopted processes. The request
 * dispatch and the clean-up are also run in-process, where their effects can be read.
 */
#include <sched.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/machinfo.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "nmgrtablefixture.h"
#include "messages/cmgr.h"

namespace {

/* Whether ss lists a listening socket of the protocol ("-u" or "-t") on 0.0.0.0:20031. */
bool listensOnAnyAddress(const char* protocol) {
    std::string out = hvtest::RunProgram("/usr/bin/ss", {"-Hln", protocol, "sport", "=", ":20031"}).out;
    return out.find("0.0.0.0:20031") != std::string::npos;
}

/* A current-details request (1318) to the local network manager: 0 when the answer (1319)
 * comes, whatever it says. */
int AskCurrentDetails(const char* machine) {
    ObjTemplateT* t = nullptr;
    ObjTemplateCreateInternal(&t, int32_t(sizeof(NmgrGetCurrentMachineDetailsResponseO)),
                              NMGR_GET_CURRENT_MACHINE_DETAILS_RESPONSE_MAGIC,
                              NMGR_GET_CURRENT_MACHINE_DETAILS_RESPONSE_FORMAT, nullptr);
    NmgrGetCurrentMachineDetailsRequestO* request = nullptr;
    if (!ObjCreate(&request, NmgrGetCurrentMachineDetailsRequestO,
                   NMGR_GET_CURRENT_MACHINE_DETAILS_REQUEST_MAGIC,
                   NMGR_GET_CURRENT_MACHINE_DETAILS_REQUEST_FORMAT, MemGetDefaultPoolId()))
        return 1;
    request->machineName = StrDuplicateIntoPool(machine, MemGetDefaultPoolId());
    bool sent = MsgSendObject(MsgNetMgrAddress(), NMGR_GET_CURRENT_MACHINE_DETAILS_REQUEST_MSG, request);
    ObjRelease(&request);
    TimeTimeoutO* timeout = nullptr;
    TimeCreateAndSetTimeout(&timeout, 20, 0);
    MsgMessageO* answer = nullptr;
    if (sent)
        MsgWaitMessageWithTimeout(&answer, MsgNetMgrAddress(), NMGR_GET_CURRENT_MACHINE_DETAILS_RESPONSE_MSG,
                                  timeout);
    ObjRelease(&timeout);
    bool got = answer != nullptr;
    ObjRelease(&answer);
    return got ? 0 : 2;
}

class NmgrProcess : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(hvtest::EnterOwnNetwork()) << "a network namespace of its own needs root";
    }

    /* A machine running the real network manager; serverAddresses goes to configure.cfg
     * [Machine] "Server Addresses" when not empty. */
    void Start(const std::string& nmgrConfig, const std::string& serverAddresses = "",
               const std::string& machines = "", const std::string& monitor = "") {
        hvtest::MachineOptions options;
        options.configureExtra = "[details]\nServer=TRUE\nDescription=process test\n";
        options.machines = machines;
        machine_ = std::make_unique<hvtest::Machine>(options);
        hvtest::TempHome& home = machine_->home;
        if (!serverAddresses.empty()) {
            std::string configure = hvtest::ReadFile(home.file("config/configure.cfg"));
            configure.replace(configure.find("[Machine]\n"), 10,
                              "[Machine]\nServer Addresses=" + serverAddresses + "\n");
            home.write("config/configure.cfg", configure);
        }
        home.write("config/version.cfg", "[Details]\nHVVersion=6003\nBuild=1\n");
        home.write("config/hvnmgr.cfg", nmgrConfig);
        home.write("config/monitor.cfg", monitor);
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
        ASSERT_TRUE(hvtest::WaitFor([&] { return Trace().find("Enter main loop") != std::string::npos; }))
            << Trace() << machine_->TraceText();
    }

    /* The network manager's trace file(s). */
    std::string Trace() const {
        std::string list =
            hvtest::RunProgram("/usr/bin/find", {machine_->home.path(), "-type", "f", "-name", "hvnmgr*.log"})
                .out;
        std::string text;
        size_t from = 0;
        for (size_t end; (end = list.find('\n', from)) != std::string::npos; from = end + 1)
            text += hvtest::ReadFile(list.substr(from, end - from));
        return text;
    }
    bool Traced(const std::string& text) const { return Trace().find(text) != std::string::npos; }

    /* Runs body in a child that joins the machine as an adopted process; its exit code. */
    static int Client(const std::function<int()>& body) {
        int pid = hvtest::StartChild([&] {
            if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_END))
                return 10;
            int code = body();
            MsgQuickExit(1);
            return code;
        });
        return hvtest::WaitExit(pid, std::chrono::seconds(60));
    }

    std::unique_ptr<hvtest::Machine> machine_;
};

/* With no "halvoren6" service, no port keys and a "Server Addresses" that does not resolve,
 * both sockets listen on the any-address at 20031; broadcast and security periods below 5
 * seconds are raised to 5. */
TEST_F(NmgrProcess, DefaultPortsOnTheAnyAddressAndPeriodsOfAtLeastFiveSeconds) {
    ASSERT_EQ(hvtest::RunProgram("/usr/bin/getent", {"services", "halvoren6"}).status, 2)
        << "halvoren6 is listed";
    Start("[Timeouts]\nBroadcast=2\nSecurity=0\n", "nosuchhost.invalid");
    EXPECT_TRUE(Traced("broadcast 5 security 5")) << Trace();
    EXPECT_TRUE(Traced("udp 20031 tcp 20031")) << Trace();
    EXPECT_TRUE(Traced("Server address 'nosuchhost.invalid' does not resolve, bind any address")) << Trace();
    EXPECT_TRUE(listensOnAnyAddress("-u"));
    EXPECT_TRUE(listensOnAnyAddress("-t"));
    EXPECT_FALSE(Traced("Objects: Count")); /* monitor.cfg has no key for the process */
}

/* The process manager's PMGR_KILL_YOURSELF_MSG is for the other processes: the network
 * manager goes on serving, and only the shutdown ends it, with status 0 after its clean-up
 * has tried to tell the other machines. With a [Memory Usage] key for the process, memory
 * reports start with the loop. */
TEST_F(NmgrProcess, KillYourselfIsIgnoredAndShutdownEndsItWithStatusZero) {
    Start("", "127.0.0.1", "", "[Memory Usage]\nNetwork Manager=5\n");
    EXPECT_TRUE(Traced("Objects: Count")) << Trace(); /* the first memory report comes at once */
    EXPECT_EQ(
        Client([] { return MsgSendObject(MsgNetMgrAddress(), PMGR_KILL_YOURSELF_MSG, nullptr) ? 0 : 1; }), 0);
    ASSERT_TRUE(hvtest::WaitFor([&] { return Traced("PMGR_KILL_YOURSELF_MSG ignored"); })) << Trace();
    /* Still serving: a current-details request gets its answer. */
    EXPECT_EQ(Client([] { return AskCurrentDetails("nosuchmachine"); }), 0);
    EXPECT_FALSE(machine_->Traced("Process 3 exited"));

    ASSERT_TRUE(machine_->Shutdown());
    EXPECT_TRUE(machine_->Traced("Process 3 exited with status 0")) << machine_->TraceText();
    EXPECT_TRUE(Traced("Broadcast CLOSE to 2:0xffffffff:20031")) << Trace();
    EXPECT_TRUE(Traced("Nmgr is being cleaned up")) << Trace();
}

/* A packet for process 3 of another machine is carried there, not served here: with
 * nobody answering at the machine's address it comes back as unreachable. */
TEST_F(NmgrProcess, PacketForProcessThreeOfAnotherMachineIsCarriedNotServed) {
    Start("[Timeouts]\nConnect=5\n", "127.0.0.1", "[otherhost]\nId=2\nNetworks=127.0.0.2\n");
    int code = Client([] {
        MsgAddressO* other = nullptr;
        if (!MsgCreateAddress(&other, "otherhost", MSG_NETMGR_PROCESS_ID) ||
            !MsgSendObject(other, NMGR_MACHINE_STATUS_REQUEST_MSG, nullptr))
            return 1;
        ObjRelease(&other);
        TimeTimeoutO* timeout = nullptr;
        TimeCreateAndSetTimeout(&timeout, 30, 0);
        MsgMessageO* back = nullptr;
        MsgWaitMessageWithTimeout(&back, nullptr, NMGR_MACHINE_UNREACHABLE_MSG, timeout);
        ObjRelease(&timeout);
        if (back == nullptr)
            return 2;
        auto* notice = static_cast<NmgrMachineUnreachableO*>(back->body);
        bool ok = back->source != nullptr && back->source->processId == MSG_NETMGR_PROCESS_ID &&
                  notice != nullptr && notice->messageType == NMGR_MACHINE_STATUS_REQUEST_MSG &&
                  notice->destination != nullptr && notice->destination->machineName != nullptr &&
                  std::string(notice->destination->machineName) == "otherhost" &&
                  notice->destination->processId == MSG_NETMGR_PROCESS_ID;
        ObjRelease(&back);
        return ok ? 0 : 3;
    });
    EXPECT_EQ(code, 0) << Trace();
}

/* ---- In-process: configuration, dispatch and clean-up ---- */

struct ConfigCase {
    const char* name;
    const char* hvnmgr; /* hvnmgr.cfg */
    int32_t broadcast, security, connect, fragment, udpPort, tcpPort;
};

void PrintTo(const ConfigCase& row, std::ostream* out) {
    *out << row.name;
}

class Configuration : public hvtest::CoreTest, public ::testing::WithParamInterface<ConfigCase> {
protected:
    Configuration() {
        checkBlocks_ = false;
        home_.write("config/configure.cfg", "[Machine]\nName=alpha\n"); /* read by the context */
    }
    void TearDown() override {
        NmgrReleaseState();
        CoreTest::TearDown();
    }
    hvtest::TempHome home_;
};

TEST_P(Configuration, IsReadIntoTheState) {
    const ConfigCase& row = GetParam();
    home_.write("config/hvnmgr.cfg", row.hvnmgr);
    ASSERT_EQ(NmgrInitializeState(), 1);
    EXPECT_EQ(gNmgr.broadcastOffset->seconds, row.broadcast);
    EXPECT_EQ(gNmgr.securityOffset->seconds, row.security);
    EXPECT_EQ(gNmgr.connectOffset->seconds, row.connect);
    EXPECT_EQ(gNmgr.retryOffset->milliseconds, 200);
    EXPECT_EQ(gNmgr.nakOffset->milliseconds, 100);
    EXPECT_EQ(gNmgr.fragmentSize, row.fragment);
    EXPECT_EQ(gNmgr.udpPort, row.udpPort);
    EXPECT_EQ(gNmgr.tcpPort, row.tcpPort);
    EXPECT_STREQ(gNmgr.header->sourceName, "alpha");
    /* discovery and the security exchange are due on the first turn */
    TimeSetTimeoutNow(gNmgr.now);
    EXPECT_TRUE(NmgrExpired(gNmgr.broadcastTimeout));
    EXPECT_TRUE(NmgrExpired(gNmgr.securityTimeout));
}

const ConfigCase kConfigCases[] = {
    {"Defaults", "", 60, 900, 30, 1400, 20031, 20031},
    {"ShortPeriodsRaisedToFive", "[Timeouts]\nBroadcast=2\nSecurity=0\nConnect=7\n", 5, 5, 7, 1400, 20031,
     20031},
    {"FiveSecondsStay", "[Timeouts]\nBroadcast=5\nSecurity=6\n", 5, 6, 30, 1400, 20031, 20031},
    {"PortsFromTheConfiguration", "[Network]\nUdpPort=20041\nTcpPort=20042\n", 60, 900, 30, 1400, 20041,
     20042},
    {"FragmentSizeThatCarriesNothingIsReplaced", "[Network]\nUdp Fragment Size=192\n", 60, 900, 30, 1400,
     20031, 20031},
    {"FragmentSizeAboveTheLargestFrameIsLowered", "[Network]\nUdp Fragment Size=40000\n", 60, 900, 30, 32768,
     20031, 20031},
    {"FragmentSizeWithinBoundsStays", "[Network]\nUdp Fragment Size=8000\n", 60, 900, 30, 8000, 20031, 20031},
};

INSTANTIATE_TEST_SUITE_P(Hvnmgr, Configuration, ::testing::ValuesIn(kConfigCases),
                         [](const ::testing::TestParamInfo<ConfigCase>& info) { return info.param.name; });

class NmgrInProcess : public nmgrtest::NmgrTableTest {
protected:
    NmgrInProcess() { checkBlocks_ = false; }
    void SetUp() override {
        ASSERT_TRUE(nmgrtest::PrivateNetwork());
        NmgrTableTest::SetUp();
    }
};

struct DispatchCase {
    const char* name;
    int32_t type;
    int32_t machine;          /* destination machine id; 2 is beta, an alias of this machine */
    int32_t goesOn;           /* what NmgrCheckMessages answers */
    int32_t answered;         /* type of the one packet handed to the comms manager, or 0 for none */
    int32_t fromMachine = 1;  /* source machine id of the request */
    int32_t fromProcess = 42; /* source process id */
};

void PrintTo(const DispatchCase& row, std::ostream* out) {
    *out << row.name;
}

class RequestDispatch : public NmgrInProcess, public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(RequestDispatch, OnePacketFromTheReceiveList) {
    const DispatchCase& row = GetParam();
    AddMachine("beta", 2, "Loopback=TRUE");
    nmgrtest::Ref<NmgrMachineStatusRequestO> body;
    if (row.type == NMGR_MACHINE_STATUS_REQUEST_MSG) {
        ASSERT_TRUE(ObjCreate(&body.p, NmgrMachineStatusRequestO, NMGR_MACHINE_STATUS_REQUEST_MAGIC,
                              NMGR_MACHINE_STATUS_REQUEST_FORMAT, MemGetDefaultPoolId()));
        ListCreateFromPool(&body->machines, NMGR_MACHINE_STATUS_MAGIC, MemGetDefaultPoolId());
    }
    MsgPacketO* packet = Request(row.type, body.p, "alpha", row.fromProcess);
    ASSERT_NE(packet, nullptr);
    auto* at = static_cast<uint8_t*>(packet->data.data);
    at[MSG_PACKET_DESTINATION_OFFSET] = uint8_t(row.machine);
    at[MSG_PACKET_SOURCE_OFFSET] = uint8_t(row.fromMachine);
    ASSERT_EQ(MsgReceivePushPacket(&packet), 1);
    EXPECT_EQ(NmgrCheckMessages(), row.goesOn);
    EXPECT_EQ(MsgReceiveCount(), 0);
    ASSERT_EQ(nmgrtest::Sunk().size(), row.answered != 0 ? 1u : 0u);
    if (row.answered != 0) {
        EXPECT_EQ(nmgrtest::Word(nmgrtest::Sunk().front(), MSG_PACKET_TYPE_OFFSET), row.answered);
        EXPECT_EQ(nmgrtest::Word(nmgrtest::Sunk().front(), MSG_PACKET_DESTINATION_OFFSET),
                  MSG_MACHINE_ID_LOCAL);
    }
}

const DispatchCase kDispatchCases[] = {
    {"OkToDieFromTheProcessManagerEnds", PMGR_OK_TO_DIE_MSG, 1, 0, 0, 1, MSG_PROCMGR_PROCESS_ID},
    {"ShutdownFromTheProcessManagerEnds", PMGR_SHUTDOWN_MSG, 1, 0, 0, 1, MSG_PROCMGR_PROCESS_ID},
    /* only this machine's process manager may end the network manager, and with it the machine */
    {"ShutdownFromAnotherProcessIsIgnored", PMGR_SHUTDOWN_MSG, 1, 1, 0},
    {"OkToDieFromAnotherMachineIsIgnored", PMGR_OK_TO_DIE_MSG, 1, 1, 0, 2, MSG_PROCMGR_PROCESS_ID},
    {"KillYourselfIsIgnored", PMGR_KILL_YOURSELF_MSG, 1, 1, 0},
    {"UnknownTypeIsIgnored", 4242, 1, 1, 0},
    {"StatusRequestIsAnswered", NMGR_MACHINE_STATUS_REQUEST_MSG, 1, 1, NMGR_MACHINE_STATUS_RESULTS_MSG},
    /* beta is an alias of this machine: the carried packet comes straight back, unserved */
    {"RequestForAnotherMachineIsCarried", NMGR_MACHINE_STATUS_REQUEST_MSG, 2, 1,
     NMGR_MACHINE_STATUS_REQUEST_MSG},
    {"ShutdownForAnotherMachineIsCarried", PMGR_SHUTDOWN_MSG, 2, 1, PMGR_SHUTDOWN_MSG},
    /* the core's notice that the link to the comms manager is gone, to the process itself */
    {"LostLinkEnds", MSG_LOST_RECEIVE_QUEUE_MSG, 1, 0, 0, 1, NMGR_PROCESS_ID},
    {"LostLinkFromAnotherProcessIsIgnored", MSG_LOST_RECEIVE_QUEUE_MSG, 1, 1, 0, 1, 42},
    {"LostLinkFromAnotherMachineIsIgnored", MSG_LOST_SEND_QUEUE_MSG, 1, 1, 0, 2, NMGR_PROCESS_ID},
};

INSTANTIATE_TEST_SUITE_P(Requests, RequestDispatch, ::testing::ValuesIn(kDispatchCases),
                         [](const ::testing::TestParamInfo<DispatchCase>& info) { return info.param.name; });

/* The clean-up tries the broadcast CLOSE, and tells every connected peer with the instance
 * that peer recorded, since a peer takes a CLOSE only with that instance. */
TEST_F(NmgrInProcess, CleanUpSendsEachConnectedPeerItsCloseAndClosesTheSockets) {
    nmgrtest::UdpPeer beta;
    NmgrMachineT* machine = AddMachine("beta", 2);
    ASSERT_NE(machine, nullptr);
    machine->state = NMGR_STATE_CONNECTED;
    machine->instance = 0x5678;
    machine->hasContact = true;
    machine->contact = nmgrtest::Loopback(beta.port);
    NmgrMachineT* idle = AddMachine("gamma", 3);
    nmgrtest::UdpPeer gamma;
    idle->hasContact = true;
    idle->contact = nmgrtest::Loopback(gamma.port); /* known, not connected: nothing for it */

    NmgrNetCleanup();
    EXPECT_TRUE(hvtest::Traced("Broadcast CLOSE to 2:0xffffffff:" + std::to_string(gNmgr.udpPort)));
    EXPECT_TRUE(hvtest::Traced("Nmgr is being cleaned up"));
    EXPECT_TRUE(gNmgr.exitFlag);
    EXPECT_EQ(gNmgr.udpSocket, -1);
    std::vector<NmgrMessageT> frames = beta.Receive();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].packetType, NMGR_PACKET_CLOSE);
    EXPECT_EQ(frames[0].instance, 0x5678);
    EXPECT_EQ(frames[0].sourceName, "alpha");
    nmgrtest::Ref<NmgrMachineInfoO> info(static_cast<NmgrMachineInfoO*>(NmgrMessageBody(&frames[0])));
    ASSERT_NE(info.p, nullptr);
    EXPECT_TRUE(ObjCheckTypeInternal(info.p, NMGR_MACHINE_INFO_MAGIC));
    EXPECT_TRUE(gamma.Receive(100).empty());
}

} // namespace
