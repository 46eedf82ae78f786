/*
 * nmgr_table_test - the machine table, machines.dat, taking in machine information, the
 * up and down notices and discovery, in-process.
 */
#include "nmgrtablefixture.h"

#include "core/log.h"
#include "core/machinfo.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/stnzlist.h"
#include "core/timeconv.h"

using nmgrtest::Loopback;
using nmgrtest::NmgrTableTest;
using nmgrtest::Ref;
using nmgrtest::SunkOfType;

namespace {

/* Machine information as a peer sends it: its stanza, version and UDP addresses. */
NmgrMachineInfoO* PeerInfo(const char* name, int32_t version, const std::vector<NetAddressT>& networks,
                           const char* keys = "Type=unix") {
    NmgrMachineInfoO* info = nullptr;
    ObjCreate(&info, NmgrMachineInfoO, NMGR_MACHINE_INFO_MAGIC, NMGR_MACHINE_INFO_FORMAT,
              MemGetDefaultPoolId());
    info->version = version;
    ListCreateFromPool(&info->networks, NET_ADDRESS_MAGIC, MemGetDefaultPoolId());
    for (const NetAddressT& address : networks) {
        NetAddressT* item = nullptr;
        ObjCreate(&item, NetAddressT, NET_ADDRESS_MAGIC, NET_ADDRESS_FORMAT, MemGetDefaultPoolId());
        *item = address;
        ListPushLastItem(info->networks, &item);
    }
    StnzCreate(&info->stanza, nullptr, name, 4);
    std::string text = keys;
    size_t equals = text.find('=');
    StnzSetKeywordFromString(&info->stanza, text.substr(0, equals).c_str(), text.substr(equals + 1).c_str(),
                             1);
    StnzSetKeywordFromInteger(&info->stanza, "Id", 77, 1); /* a peer's own idea of ids is never taken */
    return info;
}

int32_t CoreIdOf(const char* name) {
    int32_t id = 0;
    return MsgMachineNameToId(&id, name) ? id : -1;
}

} // namespace

/* Start-up: ids 1 or missing are renumbered above the file's highest, the local machine's
 * stanza goes, and the file is rewritten so that the core's look-up finds the new ids. */
TEST_F(NmgrTableTest, LoadRenumbersDropsLocalAndRewritesFile) {
    home_.write("etc/machines.dat", "[beta]\nId=1\nNetworks=127.0.0.2\nType=unix\nServer=TRUE\n\n"
                                    "[gamma]\nNetworks=127.0.0.3\nContact Address=127.0.0.3\n\n"
                                    "[delta]\nId=7\nVersion=55\nNetworks=127.0.0.4,nosuchhost.invalid\n"
                                    "Preferred Address=127.0.0.4\nUDP Fragment Size=9000\n\n"
                                    "[ALPHA]\nId=3\nNetworks=127.0.0.9\n");
    ASSERT_EQ(NmgrLoadMachineInfo(), 1);

    NmgrMachineT* beta = NmgrFindByName("BETA");
    NmgrMachineT* gamma = NmgrFindByName("gamma");
    NmgrMachineT* delta = NmgrFindById(7);
    ASSERT_TRUE(beta && gamma && delta);
    EXPECT_EQ(beta->id, 8);
    EXPECT_EQ(gamma->id, 9);
    EXPECT_EQ(gNmgr.nextMachineId, 10);
    EXPECT_EQ(NmgrFindByName("alpha"), gNmgr.local);
    EXPECT_EQ(delta->info->version, 55);
    EXPECT_EQ(delta->fragmentSize, NMGR_DEFAULT_FRAGMENT); /* never above the local size */
    ASSERT_EQ(delta->info->networks->count, 1);            /* the unresolvable name is skipped */
    ASSERT_NE(delta->info->preferred, nullptr);
    EXPECT_EQ(NetGetIpAddress(delta->info->preferred), 0x7f000004u);
    EXPECT_EQ(NetGetIpPort(delta->info->preferred), gNmgr.udpPort);
    ASSERT_TRUE(gamma->hasContact);
    EXPECT_EQ(NetGetIpAddress(&gamma->contact), 0x7f000003u);
    EXPECT_FALSE(delta->hasContact);

    EXPECT_EQ(StanzaText("ALPHA"), "");
    EXPECT_EQ(StanzaText("beta"), "[beta]\nType=unix\nServer=TRUE\nNetworks=127.0.0.2\nFixed entry=false\n"
                                  "Id=8\nVersion=0\n");
    EXPECT_EQ(StanzaText("gamma"),
              "[gamma]\nNetworks=127.0.0.3\nContact Address=127.0.0.3\nFixed entry=false\nId=9\nVersion=0\n");
    EXPECT_EQ(StanzaText("delta"),
              "[delta]\nUDP Fragment Size=9000\nNetworks=127.0.0.4\nPreferred Address=127.0.0.4\n"
              "Fixed entry=false\nId=7\nVersion=55\n");
    EXPECT_EQ(CoreIdOf("beta"), 8);
    EXPECT_EQ(CoreIdOf("Gamma"), 9);
    EXPECT_EQ(CoreIdOf("delta"), 7);
    char* contact = nullptr; /* what every process reads of a machine */
    ASSERT_EQ(MachInfoGetContactAddr(&contact, "gamma"), 1);
    EXPECT_STREQ(contact, "127.0.0.3");
    MemFree(&contact);
    int32_t server = 0;
    ASSERT_EQ(MachInfoIsHVServer(&server, "beta"), 1);
    EXPECT_EQ(server, 1);
}

TEST_F(NmgrTableTest, LoadWithoutFileStartsEmptyAndStanzaWithoutNetworksFails) {
    ASSERT_EQ(NmgrLoadMachineInfo(), 1);
    EXPECT_TRUE(hvtest::Traced("Starting new machines list"));
    EXPECT_EQ(gNmgr.machines.size(), 1u);
    EXPECT_EQ(hvtest::ReadFile(machinesDat()), "");

    NmgrReleaseState();
    ASSERT_EQ(NmgrInitializeState(), 1);
    home_.write("etc/machines.dat", "[beta]\nId=4\nType=unix\n");
    EXPECT_EQ(NmgrLoadMachineInfo(), 0);
    EXPECT_TRUE(hvtest::Traced("Failed to get networks key for machine 'beta' - aborting"));
}

TEST_F(NmgrTableTest, NewMachineRefusesDuplicatesAndKnowsAliases) {
    NmgrMachineT* beta = AddMachine("beta", 2, "ClusterClient=TRUE\nId=2\nVersion=9");
    ASSERT_NE(beta, nullptr);
    EXPECT_TRUE(beta->clusterClient);
    EXPECT_EQ(beta->info->version, 0);
    StnzKeyT* key = nullptr;
    EXPECT_EQ(StnzGetKey(&key, beta->info->stanza, "Id"), 0);
    EXPECT_EQ(beta->state, NMGR_STATE_DISCONNECTED);
    for (auto [name, id] : {std::pair{"BETA", 3}, std::pair{"other", 2}}) {
        EXPECT_EQ(AddMachine(name, id), nullptr) << name;
        EXPECT_EQ(NmgrFindByName("beta"), beta);
        EXPECT_EQ(NmgrFindById(2), beta);
    }
    EXPECT_EQ(NmgrFindById(3), nullptr);
    EXPECT_EQ(NmgrFindByName("other"), nullptr);
    EXPECT_TRUE(hvtest::Traced("Machine already in machine list!"));

    NmgrMachineT* alias = AddMachine("myself", 5, "Loopback=TRUE");
    ASSERT_NE(alias, nullptr);
    EXPECT_EQ(alias->state, NMGR_STATE_CONNECTED);
    EXPECT_EQ(alias->status, NMGR_STATUS_UP);
    EXPECT_TRUE(NmgrMachineIsLoopback(alias));
    EXPECT_EQ(gNmgr.machines.size(), 3u);
}

/* INFO from an address outside the sender's Networks: the machine is added (and written, so
 * the core can map its id) without contact address; from a listed address it gets one. */
TEST_F(NmgrTableTest, InformationSetsContactOnlyFromListedAddress) {
    ASSERT_EQ(NmgrLoadMachineInfo(), 1);
    NetAddressT listed = Loopback(gNmgr.udpPort, 0x7f000002u);
    NetAddressT other = Loopback(5555, 0x7f000003u);
    Ref<NmgrMachineInfoO> first(PeerInfo("beta", 0, {listed}));
    ASSERT_EQ(NmgrUpdateMachineData(first.p, &other, 0), 1);
    NmgrMachineT* beta = NmgrFindByName("beta");
    ASSERT_NE(beta, nullptr);
    EXPECT_EQ(beta->id, 2);
    EXPECT_EQ(beta->status, NMGR_STATUS_UP);
    EXPECT_FALSE(beta->hasContact);
    EXPECT_EQ(StanzaText("beta"),
              "[beta]\nType=unix\nNetworks=127.0.0.2\nFixed entry=false\nId=2\nVersion=0\n");
    EXPECT_EQ(CoreIdOf("beta"), 2);

    Ref<NmgrMachineInfoO> second(PeerInfo("beta", 0, {listed}));
    NetAddressT from = Loopback(40000, 0x7f000002u); /* any source port: the UDP port is used */
    ASSERT_EQ(NmgrUpdateMachineData(second.p, &from, 0), 1);
    ASSERT_TRUE(beta->hasContact);
    EXPECT_EQ(NetGetIpAddress(&beta->contact), 0x7f000002u);
    EXPECT_EQ(NetGetIpPort(&beta->contact), gNmgr.udpPort);
    EXPECT_EQ(StanzaText("beta"),
              "[beta]\nType=unix\nNetworks=127.0.0.2\nContact Address=127.0.0.2\nFixed entry=false\nId=2\n"
              "Version=0\n");
}

/* Only a new version or a new contact address rewrites machines.dat. */
TEST_F(NmgrTableTest, SameVersionDoesNotRewriteMachinesFile) {
    ASSERT_EQ(NmgrLoadMachineInfo(), 1);
    NetAddressT at = Loopback(gNmgr.udpPort, 0x7f000002u);
    Ref<NmgrMachineInfoO> first(PeerInfo("beta", 100, {at}));
    ASSERT_EQ(NmgrUpdateMachineData(first.p, &at, 0), 1);
    ino_t written = nmgrtest::Inode(machinesDat());
    std::string text = hvtest::ReadFile(machinesDat());

    Ref<NmgrMachineInfoO> same(PeerInfo("beta", 100, {at}, "Type=changed"));
    ASSERT_EQ(NmgrUpdateMachineData(same.p, &at, 0), 1);
    EXPECT_EQ(nmgrtest::Inode(machinesDat()), written);
    EXPECT_EQ(hvtest::ReadFile(machinesDat()), text);

    Ref<NmgrMachineInfoO> newer(PeerInfo("beta", 101, {at}, "Type=changed"));
    ASSERT_EQ(NmgrUpdateMachineData(newer.p, &at, 0), 1);
    EXPECT_NE(nmgrtest::Inode(machinesDat()), written);
    EXPECT_EQ(StanzaText("beta"),
              "[beta]\nType=changed\nNetworks=127.0.0.2\nContact Address=127.0.0.2\nFixed entry=false\nId=2\n"
              "Version=101\n");
}

/* A known machine that announces a new preferred address is reported to the log daemon of
 * every server; a new machine or an unchanged address is not. */
TEST_F(NmgrTableTest, PreferredAddressChangeIsLoggedToEveryServer) {
    home_.write("config/servers.cfg", "[ostrale servers]\nall servers=srv1,srv2\n");
    home_.write("config/hvnmgr.cfg", "[Network]\nDo not resolve=TRUE\nDontresolve Addresses=127.0.0.0\n");
    ASSERT_EQ(NmgrLoadMachineInfo(), 1);
    static std::vector<std::string> logged;
    logged.clear();
    LogSetSendCallback([](void* address, int32_t, void* record) -> int32_t {
        char* text = LogGetLogString(record, nullptr);
        logged.push_back(std::string(MsgGetMachineName(static_cast<MsgAddressO*>(address))) + ": " +
                         (text != nullptr ? text : ""));
        MemFree(&text);
        return 1;
    });
    NetAddressT two = Loopback(gNmgr.udpPort, 0x7f000002u);
    NetAddressT three = Loopback(gNmgr.udpPort, 0x7f000003u);
    struct Step {
        int32_t version;
        const NetAddressT* preferred;
        size_t logs; /* lines logged so far */
    } steps[] = {{1, &two, 0}, {2, nullptr, 0}, {3, &three, 2}, {4, &three, 2}, {5, &two, 4}};
    for (const Step& step : steps) {
        Ref<NmgrMachineInfoO> info(PeerInfo("beta", step.version, {two, three}));
        if (step.preferred != nullptr) {
            ObjCreate(&info->preferred, NetAddressT, NET_ADDRESS_MAGIC, NET_ADDRESS_FORMAT,
                      MemGetDefaultPoolId());
            *info->preferred = *step.preferred;
        }
        ASSERT_EQ(NmgrUpdateMachineData(info.p, &two, 0), 1);
        EXPECT_EQ(logged.size(), step.logs) << step.version;
    }
    LogSetSendCallback(nullptr);
    ASSERT_EQ(logged.size(), 4u);
    EXPECT_EQ(logged[0], "srv1: beta has changed it's preferred address from <NONE> to 127.0.0.3");
    EXPECT_EQ(logged[1], "srv2: beta has changed it's preferred address from <NONE> to 127.0.0.3");
    EXPECT_EQ(logged[2], "srv1: beta has changed it's preferred address from 127.0.0.3 to 127.0.0.2");
}

TEST_F(NmgrTableTest, InformationThatCannotBeTakenIn) {
    NetAddressT at = Loopback(gNmgr.udpPort, 0x7f000002u);
    Ref<NmgrMachineInfoO> noStanza(PeerInfo("beta", 1, {at}));
    StnzRelease(&noStanza->stanza);
    Ref<NmgrMachineInfoO> badName(PeerInfo("bad\tname", 1, {at}));
    Ref<NmgrMachineInfoO> local(PeerInfo("ALPHA", 1, {at}));
    EXPECT_EQ(NmgrUpdateMachineData(noStanza.p, &at, 0), 0);
    EXPECT_TRUE(hvtest::Traced("Have been sent machine information without a stanza"));
    EXPECT_EQ(NmgrUpdateMachineData(badName.p, &at, 0), 0);
    EXPECT_TRUE(hvtest::Traced("Invalid machine name"));
    EXPECT_EQ(NmgrUpdateMachineData(local.p, &at, 1), 0);
    EXPECT_EQ(gNmgr.machines.size(), 1u);
    EXPECT_FALSE(gNmgr.local->hasContact);
}

/* Up and down notices go to the local log daemon on a server only, once per change. */
TEST_F(NmgrTableTest, UpAndDownNoticesOnServersOnly) {
    struct Case {
        bool server;
        int up;
        int down;
    } cases[] = {{true, 1, 1}, {false, 0, 0}};
    for (const Case& c : cases) {
        ClearSunk();
        StnzSetKeywordFromBoolean(&gNmgr.local->info->stanza, "Server", c.server, 1);
        NmgrMachineT* beta = AddMachine(c.server ? "beta" : "gamma", c.server ? 2 : 3);
        ASSERT_NE(beta, nullptr);
        NmgrMachineUp(beta);
        NmgrMachineUp(beta);
        NmgrMachineDown(beta);
        NmgrMachineDown(beta);
        EXPECT_EQ(beta->status, NMGR_STATUS_DOWN);
        auto ups = SunkOfType(NMGR_MACHINE_UP_MSG);
        auto downs = SunkOfType(NMGR_MACHINE_DOWN_MSG);
        ASSERT_EQ(int(ups.size()), c.up);
        ASSERT_EQ(int(downs.size()), c.down);
        for (MsgPacketO* packet : ups) {
            EXPECT_EQ(nmgrtest::Word(packet, MSG_PACKET_DESTINATION_OFFSET), MSG_MACHINE_ID_LOCAL);
            EXPECT_EQ(nmgrtest::Word(packet, MSG_PACKET_DESTINATION_OFFSET + 4), MSG_LOGDAEMON_PROCESS_ID);
            Ref<CmgrMachineNameO> body(nmgrtest::BodyOf<CmgrMachineNameO>(packet, NMGR_MACHINE_UP_MAGIC));
            ASSERT_NE(body.p, nullptr);
            EXPECT_STREQ(body->machineName, "beta");
        }
        for (MsgPacketO* packet : downs) {
            Ref<CmgrMachineNameO> body(nmgrtest::BodyOf<CmgrMachineNameO>(packet, NMGR_MACHINE_DOWN_MAGIC));
            ASSERT_NE(body.p, nullptr);
            EXPECT_STREQ(body->machineName, "beta");
        }
    }
}

/* Discovery with "Broadcast" false sends no INFO, yet asks every known machine that is
 * neither up nor refused and has a contact address with REQUEST INFO carrying the local
 * information; fallback addresses join the local networks and the preferred one is taken. */
class NmgrDiscoveryTest : public NmgrTableTest {
protected:
    NmgrDiscoveryTest() {
        network_ = "Broadcast=FALSE\nFallback Addresses=127.0.0.5, 127.0.0.6 ,127.0.0.5\n"
                   "Preferred Address=127.0.0.6\nBarred Addresses=127.0.0.7,127.0.0.8\n";
        privateNetwork_ = true;
    }
};

TEST_F(NmgrDiscoveryTest, BroadcastOffStillAsksSilentMachines) {
    nmgrtest::UdpPeer silent, up, refused, none;
    struct Machine {
        const char* name;
        int32_t status;
        const nmgrtest::UdpPeer* peer;
    } machines[] = {{"beta", NMGR_STATUS_UNKNOWN, &silent},
                    {"gamma", NMGR_STATUS_UP, &up},
                    {"delta", NMGR_STATUS_REFUSED, &refused},
                    {"eps", NMGR_STATUS_DOWN, nullptr}};
    int32_t id = 2;
    for (const Machine& m : machines) {
        NmgrMachineT* record = AddMachine(m.name, id++);
        record->status = m.status;
        if (m.peer != nullptr) {
            record->contact = Loopback(m.peer->port);
            record->hasContact = true;
        }
    }
    ASSERT_EQ(NmgrBroadcast(), 1);

    EXPECT_EQ(gNmgr.barred.size(), 2u);
    std::vector<uint32_t> networks;
    for (ListNodeO* node = gNmgr.local->info->networks->first; node; node = node->next)
        networks.push_back(NetGetIpAddress(static_cast<NetAddressT*>(node->item)));
    EXPECT_EQ(networks, (std::vector<uint32_t>{0x7f000005u, 0x7f000006u}));
    ASSERT_TRUE(gNmgr.local->hasContact);
    EXPECT_EQ(NetGetIpAddress(&gNmgr.local->contact), 0x7f000006u);
    ASSERT_NE(gNmgr.local->info->preferred, nullptr);
    EXPECT_EQ(NetGetIpPort(gNmgr.local->info->preferred), gNmgr.udpPort);

    auto asked = silent.Receive();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].packetType, NMGR_PACKET_REQUEST_INFO);
    EXPECT_EQ(asked[0].sourceName, "alpha");
    Ref<NmgrMachineInfoO> carried(static_cast<NmgrMachineInfoO*>(NmgrMessageBody(&asked[0])));
    ASSERT_NE(carried.p, nullptr);
    ASSERT_TRUE(ObjCheckType(carried.p, NMGR_MACHINE_INFO_MAGIC));
    EXPECT_STREQ(carried->stanza->title, "alpha");
    EXPECT_EQ(carried->networks->count, 2);
    EXPECT_TRUE(up.Receive(50).empty());
    EXPECT_TRUE(refused.Receive(50).empty());
    EXPECT_TRUE(own_->Receive(50).empty()); /* nothing broadcast */
    EXPECT_FALSE(NmgrExpired(gNmgr.broadcastTimeout));
}

/* "Broadcast Each": INFO goes to the broadcast address of every interface; an interface
 * that appears changes the local information's version, so that peers rewrite their entry.
 * The interfaces are a veth pair made inside the test's own network namespace. */
class NmgrBroadcastEachTest : public NmgrTableTest {
protected:
    NmgrBroadcastEachTest() { privateNetwork_ = true; }
};

TEST_F(NmgrBroadcastEachTest, InterfaceChangeAndBroadcastToEachInterface) {
    ASSERT_EQ(NmgrBroadcast(), 1);
    EXPECT_EQ(gNmgr.local->info->version, 0); /* loopback only: nothing to publish */
    EXPECT_EQ(gNmgr.local->info->networks->count, 0);
    EXPECT_FALSE(gNmgr.local->hasContact);

    ASSERT_EQ(system("ip link add nmv0 type veth peer name nmv1 && ip addr add 10.77.0.1/24 brd 10.77.0.255 "
                     "dev nmv0 && ip link set nmv0 up && ip link set nmv1 up"),
              0);
    /* the sending socket may broadcast and is bound to no particular address */
    NetClose(&gNmgr.udpSocket);
    ASSERT_EQ(NetOpen(&gNmgr.udpSocket, NET_SOCKET_UDP), 1);
    int capture = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(uint16_t(gNmgr.udpPort));
    at.sin_addr.s_addr = htonl(0x0a4d00ffu);
    ASSERT_EQ(bind(capture, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);

    int32_t before = int32_t(TimeNow());
    ASSERT_EQ(NmgrBroadcast(), 1);
    int32_t version = gNmgr.local->info->version;
    EXPECT_GE(version, before);
    ASSERT_EQ(gNmgr.local->info->networks->count, 1);
    auto* network = static_cast<NetAddressT*>(gNmgr.local->info->networks->first->item);
    EXPECT_EQ(NetGetIpAddress(network), 0x0a4d0001u);
    EXPECT_EQ(NetGetIpPort(network), gNmgr.udpPort);
    ASSERT_TRUE(gNmgr.local->hasContact);
    EXPECT_EQ(NetGetIpAddress(&gNmgr.local->contact), 0x0a4d0001u);

    pollfd ready{capture, POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 2000), 1);
    std::vector<uint8_t> buffer(NMGR_MAX_FRAME);
    ssize_t got = recv(capture, buffer.data(), buffer.size(), 0);
    close(capture);
    NmgrMessageT frame;
    ASSERT_EQ(NmgrMessageFromPacket(&frame, buffer.data(), int32_t(got), 0), 1);
    EXPECT_EQ(frame.packetType, NMGR_PACKET_INFO);
    EXPECT_EQ(frame.instance, 0);
    Ref<NmgrMachineInfoO> info(static_cast<NmgrMachineInfoO*>(NmgrMessageBody(&frame)));
    ASSERT_NE(info.p, nullptr);
    EXPECT_EQ(info->version, version);
    EXPECT_EQ(info->networks->count, 1);

    ASSERT_EQ(NmgrBroadcast(), 1); /* nothing changed: the version stays */
    EXPECT_EQ(gNmgr.local->info->version, version);
}

TEST_F(NmgrTableTest, RemoveTakesMachineOutOfTableAndFile) {
    home_.write("etc/machines.dat",
                "[beta]\nId=2\nNetworks=127.0.0.2\n\n[gamma]\nId=3\nNetworks=127.0.0.3\n");
    ASSERT_EQ(NmgrLoadMachineInfo(), 1);
    NmgrMachineT* beta = NmgrFindByName("beta");
    ASSERT_NE(beta, nullptr);
    EXPECT_EQ(NmgrRemoveMachine(gNmgr.local), 0);
    EXPECT_EQ(NmgrRemoveMachine(beta), 1);
    EXPECT_EQ(NmgrFindByName("beta"), nullptr);
    EXPECT_EQ(NmgrFindById(2), nullptr);
    EXPECT_EQ(gNmgr.machines.size(), 2u);
    EXPECT_EQ(StanzaText("beta"), "");
    EXPECT_NE(StanzaText("gamma"), "");
    EXPECT_EQ(CoreIdOf("beta"), -1);
    EXPECT_EQ(CoreIdOf("gamma"), 3);
}

TEST_F(NmgrTableTest, LocalStanzaAndInformationCopy) {
    StnzT* stanza = gNmgr.local->info->stanza;
    ASSERT_NE(stanza, nullptr);
    EXPECT_STREQ(stanza->title, "alpha");
    char* value = nullptr;
    for (auto [key, expected] :
         {std::pair{"Type", "unix"}, std::pair{"UDP Fragment Size", "1400"}, std::pair{"Server", "TRUE"},
          std::pair{"Description", "lab"}, std::pair{"HVVersion", "6003"}, std::pair{"Build", "12"}}) {
        StnzGetString(stanza, key, "", &value);
        EXPECT_STREQ(value, expected) << key;
        MemFree(&value);
    }
    EXPECT_TRUE(NmgrMachineIsServer(gNmgr.local));
    Ref<NmgrMachineInfoO> copy(NmgrLocalInfo());
    ASSERT_NE(copy.p, nullptr);
    EXPECT_NE(copy.p, gNmgr.local->info);
    EXPECT_NE(copy->stanza, stanza);
    EXPECT_STREQ(copy->stanza->title, "alpha");

    home_.write("config/version.cfg", "[Other]\nX=1\n");
    StnzT* none = nullptr;
    EXPECT_EQ(NmgrBuildLocalStanza(&none), 0);
    EXPECT_EQ(none, nullptr);
}
