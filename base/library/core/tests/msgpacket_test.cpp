// Packets: the exact bytes of a packet, the routing word for channel, local and remote
// destinations, messages and bodies back from packets (200- and 201-byte packets, short and
// damaged ones), redirection, machine ids and servers from machines.dat, the network
// addresses of a machine, and the message-type table with its names.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgpacket.h"
#include "core/net.h"
#include "core/objwrappers.h"
#include "core/sys.h"
#include "core/trace.h"
#include "coretest.h"
#include "hvtest.h"
#include "messages/msgtypes.h"

namespace {

using hvtest::Traced;

constexpr const char kMachines[] = "[hostB]\n"
                                   "Id=4\n"
                                   "Server=TRUE\n"
                                   "Contact Address=10.1.1.1\n"
                                   "Preferred Address=10.2.2.2\n"
                                   "Networks=10.3.3.3,10.1.1.1,10.4.4.4\n"
                                   "\n"
                                   "[hostC]\n"
                                   "Id=5\n"
                                   "Contact Address=\n"
                                   "Preferred Address=10.6.6.6,10.7.7.7\n"
                                   "\n"
                                   "[hostD]\n"
                                   "Id=0\n"
                                   "Networks=,10.5.5.5\n"
                                   "\n"
                                   "[hostE]\n"
                                   "Id=-3\n"
                                   "\n"
                                   "[hostF]\n"
                                   "Id=abc\n"
                                   "\n"
                                   "[hostG]\n"
                                   "Server=FALSE\n"
                                   "\n"
                                   "[Group:hostH]\n"
                                   "Id=6\n"
                                   "\n"
                                   "[hostI]\n"
                                   "Id=6\n"
                                   "\n";

std::vector<uint8_t> word(int32_t value) {
    auto v = uint32_t(value);
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

int32_t headWord(const MsgPacketO* packet, int32_t offset) {
    const auto* b = static_cast<const uint8_t*>(packet->data.data) + offset;
    return int32_t(uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24));
}

std::string dotted(const NetAddressT& a) {
    return std::to_string(a.address[0]) + "." + std::to_string(a.address[1]) + "." +
           std::to_string(a.address[2]) + "." + std::to_string(a.address[3]) + ":" +
           std::to_string((a.port[0] << 8) | a.port[1]);
}

std::vector<std::string> dottedList(ListO* list) {
    std::vector<std::string> out;
    for (ListNodeO* node = list ? list->first : nullptr; node != nullptr; node = node->next)
        out.push_back(dotted(*static_cast<NetAddressT*>(node->item)));
    return out;
}

class Packets : public hvtest::CoreTest {
protected:
    Packets() { traceLevel_ = TRACE_LIBVERBOSE; }

    void SetUp() override {
        home.write("etc/machines.dat", kMachines);
        home.write("config/configure.cfg", "[details]\nserver=TRUE\n");
        hvtest::CoreTest::SetUp();
        ASSERT_EQ(SysSetLocalMachineName("hostA"), 1);
        // Templates and the name map are made once per process; make them before the
        // counts are taken so that they are not counted as left behind.
        MsgNameMapCreate(&gtHvContext);
        ObjTemplateT* t = nullptr;
        ObjTemplateCreateInternal(&t, sizeof(MsgPacketO), MSG_PACKET_MAGIC, MSG_PACKET_FORMAT, nullptr);
        ObjTemplateCreateInternal(&t, sizeof(MsgMessageO), MSG_MESSAGE_MAGIC, MSG_MESSAGE_FORMAT, nullptr);
        ObjTemplateCreateInternal(&t, sizeof(MsgAddressO), MSG_ADDRESS_MAGIC, MSG_ADDRESS_FORMAT, nullptr);
        ObjTemplateCreateInternal(&t, sizeof(NetAddressT), NET_ADDRESS_MAGIC, NET_ADDRESS_FORMAT, nullptr);
        ObjStringO* s = ObjStringNew("warm");
        ObjRelease(&s);
        ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
        ObjRelease(&list);
        objects_ = ObjCount();
        blocks_ = MemUsedCount();
    }

    MsgAddressO* address(const char* machine, int32_t processId) {
        MsgAddressO* a = nullptr;
        if (machine == nullptr) {
            // A channel address: only the channel layer makes these.
            ObjCreateInternal(reinterpret_cast<void**>(&a), sizeof(MsgAddressO), MSG_ADDRESS_MAGIC,
                              MSG_ADDRESS_FORMAT, nullptr, MemGetDefaultPoolId());
            a->processId = processId;
        } else {
            EXPECT_EQ(MsgCreateAddress(&a, machine, processId), 1);
        }
        return a;
    }

    MsgPacketO* packet(const char* toMachine, int32_t toProcess, const char* fromMachine, int32_t fromProcess,
                       int32_t type, void* body) {
        MsgAddressO* to = address(toMachine, toProcess);
        MsgAddressO* from = address(fromMachine, fromProcess);
        MsgPacketO* p = nullptr;
        EXPECT_EQ(MsgCreatePacket(&p, to, from, type, body), 1);
        ObjRelease(&to);
        ObjRelease(&from);
        return p;
    }

    hvtest::TempHome home;
};

TEST_F(Packets, NullBodyMakesTheExact201BytePacketAndComesBackWithoutBody) {
    MsgPacketO* p = packet("hostA", 5, "HOSTA", 9, PMGR_TASK_MSG, nullptr);
    ASSERT_NE(p, nullptr);

    std::vector<uint8_t> expected;
    for (int32_t w : {5, 201, 1, 9, 1, 5, 1010, 0}) {
        auto b = word(w);
        expected.insert(expected.end(), b.begin(), b.end());
    }
    expected.resize(192, 0);
    for (int32_t w : {9, 1010}) {
        auto b = word(w);
        expected.insert(expected.end(), b.begin(), b.end());
    }
    expected.push_back(0); // the null reference
    ASSERT_EQ(p->data.size, 201);
    EXPECT_EQ(
        std::vector<uint8_t>(static_cast<uint8_t*>(p->data.data), static_cast<uint8_t*>(p->data.data) + 201),
        expected);

    MsgMessageO* m = nullptr;
    ASSERT_EQ(MsgMessageFromPacket(&m, p), 1);
    EXPECT_EQ(m->type, PMGR_TASK_MSG);
    EXPECT_EQ(m->body, nullptr);
    ASSERT_NE(m->source, nullptr);
    ASSERT_NE(m->destination, nullptr);
    EXPECT_STREQ(m->source->machineName, "hostA"); // id 1 is named by the local name
    EXPECT_EQ(m->source->processId, 9);
    EXPECT_STREQ(m->destination->machineName, "hostA");
    EXPECT_EQ(m->destination->processId, 5);
    EXPECT_TRUE(Traced("Reconstruct reply"));
    EXPECT_TRUE(Traced("Got message type PMGR_TASK_MSG from 1:9"));
    ObjRelease(&m);
    ObjRelease(&p);
}

TEST_F(Packets, RoutingWordFollowsTheDestination) {
    struct Case {
        const char* machine;
        int32_t process;
        int32_t routing;
        int32_t machineId;
    } cases[] = {
        {nullptr, 7, -7, -1}, // channel 7
        {"hostA", 5, 5, 1},   // a local process
        {"HostA", 12, 12, 1}, // the local name in another case
        {"hostB", 12, 3, 4},  // another machine: the network manager
        {"hostb", 99, 3, 4},  // whatever the process id
        {"hostI", 1, 3, 6},   // the stanza without category
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.machine ? c.machine : "(channel)");
        MsgPacketO* p = packet(c.machine, c.process, "hostA", 2, MSG_PING_MSG, nullptr);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(headWord(p, 0), c.routing);
        EXPECT_EQ(headWord(p, 16), c.machineId);
        EXPECT_EQ(headWord(p, 20), c.process);
        EXPECT_EQ(MsgPacketIsFromChannel(p), c.machineId == -1 ? 1 : 0);
        EXPECT_EQ(MsgPacketMsgType(p), MSG_PING_MSG);
        ObjRelease(&p);
    }
}

TEST_F(Packets, BodiesAndRemoteAddressesRoundTrip) {
    ObjStringO* body =
        ObjStringNew("a body that is longer than the room the first block leaves behind the head, "
                     "so that the buffer has to grow at least once while it is written; "
                     "the packet must still be one block of exactly the length in its head. "
                     "0123456789012345678901234567890123456789012345678901234567890123456789"
                     "0123456789012345678901234567890123456789012345678901234567890123456789");
    MsgAddressO* to = address("hostB", 12);
    MsgAddressO* from = address(nullptr, 3); // from channel 3
    MsgMessageO* sent = nullptr;
    ASSERT_EQ(MsgCreate(&sent, to, SCHED_SUBMIT_JOB_MSG, body), 1);
    ObjRelease(&sent->source);
    sent->source = from;
    from = nullptr;

    MsgPacketO* p = nullptr;
    ASSERT_EQ(MsgMessageToPacket(&p, sent), 1);
    EXPECT_EQ(headWord(p, 4), p->data.size);
    EXPECT_EQ(headWord(p, 192), p->data.size - 192);
    EXPECT_EQ(headWord(p, 196), SCHED_SUBMIT_JOB_MSG);
    EXPECT_EQ(headWord(p, 8), -1);
    EXPECT_EQ(headWord(p, 12), 3);

    MsgMessageO* back = nullptr;
    ASSERT_EQ(MsgMessageFromPacket(&back, p), 1);
    EXPECT_EQ(back->type, SCHED_SUBMIT_JOB_MSG);
    EXPECT_EQ(ObjCompare(back->body, body), 1);           // 1: the same serialised form
    EXPECT_EQ(MsgAddressEqual(back->destination, to), 1); // id 4 named again from machines.dat
    ASSERT_NE(back->source, nullptr);
    EXPECT_EQ(back->source->machineName, nullptr);
    EXPECT_EQ(back->source->processId, 3);
    EXPECT_EQ(back->spare, 0);

    ObjStringO* only = nullptr;
    ASSERT_EQ(MsgObjectFromPacket(&only, p, OBJ_STRING_MAGIC), 1);
    EXPECT_EQ(ObjCompare(only, body), 1);
    ObjRelease(&only);

    ObjRelease(&back);
    ObjRelease(&p);
    ObjRelease(&sent);
    ObjRelease(&to);
    ObjRelease(&body);
}

TEST_F(Packets, WantedKindDecidesWhichBodiesAreTaken) {
    ObjStringO* text = ObjStringNew("x");
    MsgPacketO* withBody = packet("hostA", 5, "hostA", 6, MSG_ERROR_MSG, text);
    MsgPacketO* without = packet("hostA", 5, "hostA", 6, MSG_ERROR_MSG, nullptr);
    ObjRelease(&text);
    struct Case {
        MsgPacketO* packet;
        uint32_t wanted;
        int32_t ok;
        bool body;
    } cases[] = {
        {withBody, 0, 1, true},
        {without, 0, 1, false},
        {withBody, OBJ_STRING_MAGIC, 1, true},
        {without, OBJ_STRING_MAGIC, 0, false},
        {withBody, OBJ_INTEGER_MAGIC, 0, false},
        {withBody, MSG_WANT_NO_BODY, 0, false},
        {without, MSG_WANT_NO_BODY, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.packet == withBody ? "body" : "none") << " wanted " << std::hex << c.wanted);
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(MsgObjectFromPacketInternal(&out, c.packet, c.wanted), c.ok);
        EXPECT_EQ(out != nullptr, c.body);
        ObjRelease(&out);
    }
    EXPECT_TRUE(Traced("Wrong object wanted " + std::to_string(long(int32_t(OBJ_STRING_MAGIC))) + " got -1"));
    EXPECT_TRUE(Traced("Wrong object wanted -1 got " + std::to_string(long(int32_t(OBJ_STRING_MAGIC)))));
    ObjRelease(&withBody);
    ObjRelease(&without);
}

TEST_F(Packets, ShortDamagedAndBodilessPacketsAreJudgedByTheirOwnLength) {
    MsgPacketO* p = packet("hostA", 5, "hostA", 6, MSG_PING_MSG, nullptr);
    MsgMessageO* m = nullptr;
    void* body = nullptr;

    p->data.size = 200; // a serialisation head and nothing behind it
    ASSERT_EQ(MsgMessageFromPacket(&m, p), 1);
    EXPECT_EQ(m->body, nullptr);
    ObjRelease(&m);
    EXPECT_EQ(MsgObjectFromPacketInternal(&body, p, MSG_WANT_NO_BODY), 1);

    p->data.size = 199;
    EXPECT_EQ(MsgMessageFromPacket(&m, p), 0);
    EXPECT_EQ(MsgObjectFromPacketInternal(&body, p, 0), 0);
    EXPECT_EQ(MsgPacketMsgType(p), 0);
    EXPECT_EQ(MsgRedirectPacket(MsgLocalAddress(), p), 0);
    EXPECT_EQ(m, nullptr);

    // A head that claims far more than is there changes nothing: the packet's own size rules.
    p->data.size = 201;
    auto* bytes = static_cast<uint8_t*>(p->data.data);
    bytes[4] = 0xff;
    bytes[192] = 0xff;
    ASSERT_EQ(MsgMessageFromPacket(&m, p), 1);
    ObjRelease(&m);

    bytes[200] = 1; // a single-owner object with no bytes behind the tag
    EXPECT_EQ(MsgMessageFromPacket(&m, p), 0);
    EXPECT_EQ(m, nullptr);
    EXPECT_TRUE(Traced("Failed to reconstruct message object"));
    EXPECT_EQ(MsgObjectFromPacketInternal(&body, p, 0), 0);

    MsgPacketO* empty = nullptr;
    ObjCreateInternal(reinterpret_cast<void**>(&empty), sizeof(MsgPacketO), MSG_PACKET_MAGIC,
                      MSG_PACKET_FORMAT, nullptr, MemGetDefaultPoolId());
    EXPECT_EQ(MsgMessageFromPacket(&m, empty), 0);
    EXPECT_EQ(MsgPacketIsFromChannel(empty), 0);
    ObjRelease(&empty);
    ObjRelease(&p);
}

TEST_F(Packets, UnknownMachineIdLeavesThatEndNull) {
    MsgPacketO* p = packet("hostA", 5, "hostB", 6, MSG_PING_MSG, nullptr);
    auto* bytes = static_cast<uint8_t*>(p->data.data);
    bytes[8] = 42; // source machine id 42: in no stanza
    MsgMessageO* m = nullptr;
    ASSERT_EQ(MsgMessageFromPacket(&m, p), 1);
    EXPECT_EQ(m->source, nullptr);
    ASSERT_NE(m->destination, nullptr);
    EXPECT_STREQ(m->destination->machineName, "hostA");
    EXPECT_TRUE(Traced("Failed to map machine id 42 to name"));
    ObjRelease(&m);
    ObjRelease(&p);
}

TEST_F(Packets, RedirectionRewritesDestinationAndRoute) {
    MsgPacketO* p = packet("hostA", 5, "hostA", 6, MSG_PING_MSG, nullptr);
    MsgAddressO* channel = address(nullptr, 7);
    MsgAddressO* remote = address("hostB", 30);
    MsgAddressO* unknown = address("nowhere", 31);
    MsgAddressO* local = address("hostA", 8);

    ASSERT_EQ(MsgRedirectPacket(channel, p), 1);
    EXPECT_EQ(std::vector<int32_t>({headWord(p, 0), headWord(p, 16), headWord(p, 20)}),
              std::vector<int32_t>({-7, -1, 7}));
    ASSERT_EQ(MsgRedirectPacket(remote, p), 1);
    EXPECT_EQ(std::vector<int32_t>({headWord(p, 0), headWord(p, 16), headWord(p, 20)}),
              std::vector<int32_t>({3, 4, 30}));
    ASSERT_EQ(MsgRedirectPacket(local, p), 1);
    static_cast<uint8_t*>(p->data.data)[0] =
        0x55; // a stale routing word is recomputed even when the machine is unknown
    ASSERT_EQ(MsgRedirectPacket(unknown, p), 1);
    EXPECT_EQ(std::vector<int32_t>({headWord(p, 0), headWord(p, 16), headWord(p, 20)}),
              std::vector<int32_t>({8, 1, 8}));
    EXPECT_EQ(MsgRedirectPacket(reinterpret_cast<MsgAddressO*>(p), p), 0); // not an address

    for (MsgAddressO** a : {&channel, &remote, &unknown, &local})
        ObjRelease(a);
    ObjRelease(&p);
}

TEST_F(Packets, MachineIdsComeFromPositiveIdsOfStanzasWithoutCategory) {
    struct Case {
        const char* name;
        int32_t ok;
        int32_t id;
    } cases[] = {
        {nullptr, 1, -1}, {"hostA", 1, 1}, {"HOSTA", 1, 1}, {"hostB", 1, 4},
        {"HOSTB", 1, 4},  {"hostD", 0, 0}, {"hostE", 0, 0}, {"hostF", 0, 0},
        {"hostG", 0, 0},  {"hostH", 0, 0}, {"hostI", 1, 6}, {"nowhere", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        int32_t id = 77;
        EXPECT_EQ(MsgMachineNameToId(&id, c.name), c.ok);
        EXPECT_EQ(id, c.id);
    }
    EXPECT_TRUE(hvtest::TracedStartingWith("MsgMachineId(hostB, "));
    EXPECT_TRUE(hvtest::TracedStartingWith("TRUE = MsgMachineId(hostB, "));
    EXPECT_TRUE(hvtest::TracedStartingWith("FALSE = MsgMachineId(hostE, "));

    // An unknown name makes no packet.
    MsgAddressO* to = address("nowhere", 5);
    MsgPacketO* p = reinterpret_cast<MsgPacketO*>(1);
    EXPECT_EQ(MsgCreatePacket(&p, to, MsgLocalAddress(), MSG_PING_MSG, nullptr), 0);
    EXPECT_EQ(p, nullptr);
    ObjRelease(&to);
}

TEST_F(Packets, IdsAreNamedByTheFirstStanzaWithoutCategory) {
    struct Case {
        int32_t id;
        const char* name; // "(channel)" for no name, null for failure
    } cases[] = {{-1, "(channel)"}, {1, "hostA"}, {4, "hostB"}, {5, "hostC"}, {6, "hostI"}, {42, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        std::vector<uint8_t> end = word(c.id);
        auto pid = word(9);
        end.insert(end.end(), pid.begin(), pid.end());
        MsgAddressO* a = reinterpret_cast<MsgAddressO*>(1);
        EXPECT_EQ(MsgAddressFromPacketAddress(&a, end.data()), c.name != nullptr ? 1 : 0);
        if (c.name == nullptr) {
            EXPECT_EQ(a, nullptr);
            continue;
        }
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(std::string(a->machineName ? a->machineName : "(channel)"), c.name);
        EXPECT_EQ(a->processId, 9);
        ObjRelease(&a);
    }
}

// Look-ups are kept between calls, but a machines.dat replaced the way the network manager
// replaces it (a new file renamed over the old) is seen by the very next look-up: a machine
// added, an id changed, a machine dropped. What was not found is looked for again.
TEST_F(Packets, MachineLookUpsFollowTheFileAsItIsReplaced) {
    auto idOf = [](const char* name) {
        int32_t id = 0;
        return MsgMachineNameToId(&id, name) ? id : 0;
    };
    auto nameOf = [](int32_t id) -> std::string {
        std::vector<uint8_t> end = word(id);
        auto pid = word(9);
        end.insert(end.end(), pid.begin(), pid.end());
        MsgAddressO* a = nullptr;
        if (!MsgAddressFromPacketAddress(&a, end.data()) || a == nullptr)
            return "(none)";
        std::string name = a->machineName != nullptr ? a->machineName : "(channel)";
        ObjRelease(&a);
        return name;
    };
    auto replace = [&](const std::string& text) {
        home.write("etc/machines.dat.new", text);
        ASSERT_EQ(
            std::rename(home.file("etc/machines.dat.new").c_str(), home.file("etc/machines.dat").c_str()), 0);
    };
    EXPECT_EQ(idOf("hostB"), 4);
    EXPECT_EQ(nameOf(4), "hostB");
    EXPECT_EQ(idOf("hostZ"), 0);
    EXPECT_EQ(nameOf(9), "(none)");

    replace("[hostB]\nId=7\n\n[hostZ]\nId=9\n");
    EXPECT_EQ(idOf("hostB"), 7);
    EXPECT_EQ(nameOf(7), "hostB");
    EXPECT_EQ(nameOf(4), "(none)");
    EXPECT_EQ(idOf("hostZ"), 9);
    EXPECT_EQ(nameOf(9), "hostZ");

    replace("[hostZ]\nId=9\n");
    EXPECT_EQ(idOf("hostB"), 0);
    EXPECT_EQ(nameOf(7), "(none)");
    EXPECT_EQ(idOf("hostZ"), 9);
}

TEST_F(Packets, WithoutMachinesFileOnlyLocalAndChannelWork) {
    std::remove(home.file("etc/machines.dat").c_str());
    int32_t id = 0;
    EXPECT_EQ(MsgMachineNameToId(&id, "hostB"), 0);
    EXPECT_EQ(MsgMachineNameToId(&id, "hosta"), 1);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(MsgMachineIsServer("hostB"), 0);
    NetAddressT net;
    MsgAddressO* remote = address("hostB", 1);
    EXPECT_EQ(MsgPreferredNet(remote, &net), 0);
    ObjRelease(&remote);
    MsgPacketO* p = packet(nullptr, 2, "hostA", 3, MSG_PING_MSG, nullptr);
    EXPECT_EQ(headWord(p, 0), -2);
    ObjRelease(&p);
}

TEST_F(Packets, ServerFlagComesFromConfigurationOrMachinesFile) {
    EXPECT_EQ(MsgMachineIsServer(nullptr), 1); // configure.cfg [details] server
    EXPECT_EQ(MsgMachineIsServer("HOSTA"), 1);
    EXPECT_EQ(MsgMachineIsServer("hostB"), 1);
    EXPECT_EQ(MsgMachineIsServer("hostC"), 0); // no key
    EXPECT_EQ(MsgMachineIsServer("hostG"), 0);
    EXPECT_EQ(MsgMachineIsServer("nowhere"), 0);
    EXPECT_TRUE(Traced("TRUE = MsgMachineId(hostB)"));
    home.write("config/configure.cfg", "[details]\nserver=false\n");
    EXPECT_EQ(MsgMachineIsServer(nullptr), 0);
}

TEST_F(Packets, PreferredNetworkAddressTakesOneKeyInOrder) {
    struct Case {
        const char* machine;
        int32_t ok;
        const char* address;
    } cases[] = {
        {"hostA", 1, "127.0.0.1:0"}, // the local machine
        {"hostB", 1, "10.1.1.1:0"},  // "Contact Address"
        {"hostC", 1, "10.6.6.6:0"},  // contact without values: "Preferred Address"
        {"hostD", 1, "10.5.5.5:0"},  // "Networks", its empty first value passed over
        {"hostE", 0, nullptr},       // nothing to choose
        {"nowhere", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.machine);
        MsgAddressO* a = address(c.machine, 4);
        NetAddressT net;
        memset(&net, 0xee, sizeof net);
        ASSERT_EQ(MsgPreferredNet(a, &net), c.ok);
        if (c.ok) {
            EXPECT_EQ(dotted(net), c.address);
            EXPECT_EQ(net.length, 16);
            EXPECT_EQ(net.family, 2);
        }
        ObjRelease(&a);
    }
    MsgAddressO* channel = address(nullptr, 4);
    NetAddressT net;
    EXPECT_EQ(MsgPreferredNet(channel, &net), 0);
    ObjRelease(&channel);
}

TEST_F(Packets, NetworkListHoldsEveryResolvableAddressOnce) {
    struct Case {
        const char* machine;
        std::vector<std::string> addresses; // empty: failure
    } cases[] = {
        {"hostA", {"127.0.0.1:0"}},
        {"hostB", {"10.1.1.1:0", "10.2.2.2:0", "10.3.3.3:0", "10.4.4.4:0"}},
        {"hostC", {"10.6.6.6:0"}}, // only the first preferred address
        {"hostD", {"10.5.5.5:0"}},
        {"hostE", {}},
        {"nowhere", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.machine);
        MsgAddressO* a = address(c.machine, 4);
        ListO* list = reinterpret_cast<ListO*>(1);
        EXPECT_EQ(MsgNets(&list, a), c.addresses.empty() ? 0 : 1);
        if (c.addresses.empty())
            EXPECT_EQ(list, nullptr);
        else
            EXPECT_EQ(dottedList(list), c.addresses);
        ObjRelease(&list);
        ObjRelease(&a);
    }
}

TEST_F(Packets, NamesOfTypesWithAndWithoutBuffer) {
    EXPECT_STREQ(MsgNameWithBuffer(PMGR_TASK_MSG, nullptr, 0), "PMGR_TASK_MSG");
    EXPECT_STREQ(MsgNameWithBuffer(99999, nullptr, 0), "Unknown message type 99999");
    char buffer[10];
    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(MsgNameWithBuffer(99999, buffer, sizeof buffer), buffer);
    EXPECT_EQ(std::string(buffer), "Unknown m");
    EXPECT_STREQ(MsgNameWithBuffer(TIMER_CALLBACK_MSG, buffer, sizeof buffer), "TIMER_CAL");
    EXPECT_STREQ(MsgNameWithBuffer(MSG_ERROR_MSG, buffer, sizeof buffer), "MSG_ERROR");
    char big[64];
    EXPECT_STREQ(MsgNameWithBuffer(MSG_PING_MSG, big, sizeof big), "MSG_PING_MSG");

    int32_t type = 0;
    EXPECT_EQ(MsgTypeFromName(&type, "pmgr_task_msg"), 1);
    EXPECT_EQ(type, 1010);
    EXPECT_TRUE(hvtest::TracedStartingWith("TRUE = MsgTypeFromName("));
    EXPECT_TRUE(hvtest::TracedContaining(", pmgr_task_msg) 3f2"));
    EXPECT_EQ(MsgTypeFromName(&type, "NO_SUCH_MSG"), 0);
    EXPECT_EQ(MsgTypeFromName(&type, nullptr), 0);
    EXPECT_EQ(type, 1010);
}

TEST_F(Packets, NamesAddedAtRunTimeAreCopiedAndFreedWithTheMap) {
    char name[] = "LOCAL_EXTRA_MSG";
    ASSERT_EQ(MsgSetMsgName(77001, name), 1);
    name[0] = 'X'; // the map holds its own copy
    EXPECT_STREQ(MsgNameWithBuffer(77001, nullptr, 0), "LOCAL_EXTRA_MSG");
    int32_t type = 0;
    EXPECT_EQ(MsgTypeFromName(&type, "local_extra_msg"), 1);
    EXPECT_EQ(type, 77001);
    EXPECT_EQ(MsgSetMsgName(PMGR_TASK_MSG, "OTHER_NAME_MSG"), 0); // the type has a name
    EXPECT_EQ(MsgSetMsgName(77002, ""), 0);
    EXPECT_EQ(MsgSetMsgName(77003, nullptr), 0);
    EXPECT_STREQ(MsgNameWithBuffer(PMGR_TASK_MSG, nullptr, 0), "PMGR_TASK_MSG");
    EXPECT_EQ(MemUsedCount(), blocks_ + 1); // the copy; the refused ones left nothing

    // Releasing the map frees the copy; a fresh map has only the built-in names.
    MsgNameMapRelease(&gtHvContext);
    EXPECT_EQ(gtHvContext.messages.nameMap, nullptr);
    ASSERT_EQ(MsgNameMapCreate(&gtHvContext), 1);
    EXPECT_TRUE(Traced("Initialize 1281 message names")); // with the four foreman names
    EXPECT_EQ(MemUsedCount(), blocks_);
    EXPECT_STREQ(MsgNameWithBuffer(77001, nullptr, 0), "Unknown message type 77001");
}

// The one table: ascending, no name or number twice, every constant equal to its row, and
// every row known to the name look-ups in both directions.
TEST_F(Packets, TableIsAscendingUniqueAndTheSourceOfConstantsAndNames) {
    struct Row {
        const char* name;
        int32_t number;
        int32_t constant;
    };
    const Row rows[] = {
#define HV_MESSAGE_TYPE(name, number) {#name, number, name},
#include "messages/msgtypes.def"
    };
    // The core's 1277 rows and the four foreman messages the GUI support library names.
    ASSERT_EQ(sizeof rows / sizeof rows[0], 1281u);
    EXPECT_EQ(MSG_TYPE_COUNT, 1281);
    std::set<std::string> names;
    std::set<int32_t> numbers;
    int32_t previous = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_GT(row.number, previous);
        previous = row.number;
        EXPECT_TRUE(names.insert(row.name).second);
        EXPECT_TRUE(numbers.insert(row.number).second);
        EXPECT_EQ(row.constant, row.number);
        EXPECT_STREQ(MsgNameWithBuffer(row.number, nullptr, 0), row.name);
        int32_t type = 0;
        EXPECT_EQ(MsgTypeFromName(&type, row.name), 1);
        EXPECT_EQ(type, row.number);
    }
    // A few fixed points of the vocabulary that other programs rely on.
    EXPECT_EQ(MSG_LOST_RECEIVE_QUEUE_MSG, 3);
    EXPECT_EQ(PMGR_TASK_MSG, 1010);
    EXPECT_EQ(MSG_PING_MSG, 2701);
    EXPECT_EQ(TIMER_CALLBACK_MSG, 41001);
    EXPECT_EQ(TRACE_TO_FILE_MSG, 141001);
    EXPECT_EQ(UTILITY_CLIENT_LIST_MSG, 1099006);
}

} // namespace
