// Addresses and messages: construction, the fixed addresses of the well-known processes,
// comparisons ignoring case, the accessors, senders seen through channels, and the reply
// helpers (reply, error, unknown, pong) as they reach the send path.
//
// The send path is replaced here by a recorder: MsgSendObject and MsgDispatch defined in
// this test take the place of the connection to the communications manager, so every test
// sees exactly what the helpers handed over for sending.
#include <gtest/gtest.h>
#include <time.h>

#include <string>
#include <vector>

#include "core/context.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgpacket.h"
#include "core/objmap.h"
#include "core/objwrappers.h"
#include "core/sys.h"
#include "core/trace.h"
#include "coretest.h"
#include "hvtest.h"
#include "messages/msgtypes.h"

namespace {

// One recorded call to MsgSendObject. The machine name is copied into a string, so a record can
// still be read after the test has released the address it was sent to.
struct Sent {
    std::string machine; /* "(channel)" for a channel address */
    int32_t processId;
    int32_t type;
    void* body; /* one reference, released by the fixture */
};

// The list is a static inside the function, so it is built on first use and outlives each test.
// Tests that look at sizes or indexes rely on TearDown having emptied it.
std::vector<Sent>& sent() {
    static std::vector<Sent> list;
    return list;
}
// What the recorder returns as the outcome of a send. The fixture does not reset it, so a test
// that sets it to 0 has to put back 1 before it ends.
int32_t gSendResult = 1;
// Packets handed to MsgDispatch. The list owns them until TearDown releases them.
std::vector<MsgPacketO*>& dispatched() {
    static std::vector<MsgPacketO*> list;
    return list;
}

} // namespace

// Takes its own reference to the body before recording it, so the record stays valid when the
// helper or the test lets go of theirs. The call is recorded whatever gSendResult says, so a send
// reported as failed still adds an entry.
extern "C" int32_t MsgSendObject(MsgAddressO* address, int32_t type, void* body) {
    if (body != nullptr)
        ObjIncRefCount(body);
    // A channel address has a null machineName, and a std::string must not be built from a null
    // pointer, hence the substitute text.
    sent().push_back(
        Sent{address->machineName ? address->machineName : "(channel)", address->processId, type, body});
    return gSendResult;
}

// Takes the packet over from the caller: the pointer moves into the list and the caller's variable
// is nulled, so the reference is not counted twice and is released once, in TearDown.
extern "C" int32_t MsgDispatch(MsgPacketO** packet) {
    dispatched().push_back(*packet);
    *packet = nullptr;
    return 1;
}

namespace {

using hvtest::Traced;

// Fixture for the tests below. Its helpers return references that the caller must release, except
// addChannel, whose result belongs to the channel map.
class Msg : public hvtest::CoreTest {
protected:
    // Set in the constructor so that the level is already in place when SetUp runs.
    Msg() { traceLevel_ = TRACE_LIBVERBOSE; }
    void SetUp() override {
        hvtest::CoreTest::SetUp();
        machine = SysLocalMachineName();
        // The body kinds get their templates on first use; make them now so that the
        // templates are not counted as blocks the test left behind.
        ObjTemplateT* t = nullptr;
        // The same variable takes all three results, since just the creation matters here and the
        // templates are not used through it.
        ObjTemplateCreateInternal(&t, sizeof(MsgErrorO), MSG_ERROR_MAGIC, MSG_ERROR_FORMAT, nullptr);
        ObjTemplateCreateInternal(&t, sizeof(MsgUnknownO), MSG_UNKNOWN_MAGIC, MSG_UNKNOWN_FORMAT, nullptr);
        ObjTemplateCreateInternal(&t, sizeof(MsgPingO), MSG_PING_MAGIC, MSG_PING_FORMAT, nullptr);
        // The baseline is taken last, so that everything allocated above is part of it.
        blocks_ = MemUsedCount();
    }
    void TearDown() override {
        // Iterates by reference because ObjRelease takes the address of the stored pointer.
        // Clearing the vector alone would drop raw pointers without giving back the references
        // they stand for.
        for (Sent& s : sent())
            ObjRelease(&s.body);
        sent().clear();
        for (MsgPacketO*& p : dispatched())
            ObjRelease(&p);
        dispatched().clear();
        // The channel map belongs to the message layer from its start: empty it, keep it.
        ObjMapReleaseEntries(static_cast<ObjMapO*>(gtHvContext.messages.channels));
        // The base class goes last, after the recorded bodies, the packets and the channels have
        // been let go.
        hvtest::CoreTest::TearDown();
    }

    // Uses EXPECT_EQ because gtest's fatal ASSERT macros need a function returning void. After a
    // failure the caller may therefore get null.
    MsgAddressO* address(const char* name, int32_t id) {
        MsgAddressO* a = nullptr;
        EXPECT_EQ(MsgCreateAddress(&a, name, id), 1);
        return a;
    }
    /* A message as it arrives: the source is set by hand. */
    MsgMessageO* arrived(MsgAddressO* source, int32_t type, void* body) {
        MsgMessageO* m = nullptr;
        EXPECT_EQ(MsgCreate(&m, MsgLocalAddress(), type, body), 1);
        // MsgCreate fills in the process's own address as the source. That reference has to be
        // given back before the field is overwritten, or it would leak.
        ObjRelease(&m->source);
        if (source != nullptr)
            ObjIncRefCount(source);
        // The message holds its own reference to the source, so the test still releases the
        // address it passed in. A null source gives a message without a sender, which several
        // tests use to reach the refusal paths.
        m->source = source;
        return m;
    }
    // Makes a channel address out of an ordinary one. MsgCreateAddress refuses a null name, so a
    // placeholder goes in and is freed again; without a machine name the number counts as a
    // channel id. For example, channelAddress(4) is recorded by MsgSendObject as "(channel)" with
    // processId 4.
    MsgAddressO* channelAddress(int32_t id) {
        MsgAddressO* a = address("x", id);
        MemFree(&a->machineName);
        return a;
    }
    /* Enters a channel with the peer into the process's channel map. */
    MsgChannelO* addChannel(int32_t id, MsgAddressO* peer) {
        // The context holds the map as an untyped pointer; the cast lets ObjMapCreate store a new
        // map straight into the context, where the code under test looks for it.
        auto** map = reinterpret_cast<ObjMapO**>(&gtHvContext.messages.channels);
        // A map that already exists is reused, so a second addChannel in the same test adds to the
        // first one's map.
        if (*map == nullptr) {
            // Orders two channels by id; the sign of the difference is the result, so 1 against 4
            // gives -3. The ids used here are small, so the subtraction cannot overflow.
            auto byId = [](const void* a, const void* b) -> int32_t {
                return static_cast<const MsgChannelO*>(a)->channelId -
                       static_cast<const MsgChannelO*>(b)->channelId;
            };
            // Compares a bare int32_t key with a channel. It must give the same order as byId, or
            // a lookup would search in a different order from the one the entries were inserted
            // in.
            auto byKey = [](const void* key, const void* b) -> int32_t {
                return *static_cast<const int32_t*>(key) - static_cast<const MsgChannelO*>(b)->channelId;
            };
            EXPECT_EQ(ObjMapCreate(map, MSG_CHANNEL_MAGIC, 64, byId, byKey, nullptr), 1);
        }
        MsgChannelO* channel = nullptr;
        EXPECT_EQ(
            ObjCreate(&channel, MsgChannelO, MSG_CHANNEL_MAGIC, MSG_CHANNEL_FORMAT, MemGetDefaultPoolId()),
            1);
        channel->channelId = id;
        // No descriptor stands behind this channel; -1 is never a valid one.
        channel->socket = -1;
        // The channel gets its own reference to the peer, so the test can release its address
        // independently. A null peer is allowed and leaves the channel without a known remote end.
        if (peer != nullptr)
            ObjIncRefCount(peer);
        channel->peerAddress = peer;
        EXPECT_EQ(ObjMapInsert(*map, channel), 1);
        ObjRelease(&channel);
        void* found = nullptr;
        // Looking the channel up again by key yields the entry the map holds and checks at the
        // same time that it can be found by its id.
        EXPECT_EQ(ObjMapFind(&found, *map, &id), 1);
        auto* kept = static_cast<MsgChannelO*>(found);
        // The returned pointer is therefore borrowed: callers may set fields through it but must
        // not release it, and it is good until TearDown empties the map.
        ObjRelease(&found); /* the map keeps it */
        return kept;
    }

    const char* machine = nullptr;
};

TEST_F(Msg, AddressesNeedAMachineName) {
    MsgAddressO* a = nullptr;
    EXPECT_EQ(MsgCreateAddress(&a, nullptr, 5), 0);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(MsgCreateAddress(nullptr, "host1", 5), 0);
    EXPECT_TRUE(Traced("MsgCreateAddress((nil), host1, 5)"));
    EXPECT_TRUE(Traced("FALSE = MsgCreateAddress((nil), host1, 5)"));

    ASSERT_EQ(MsgCreateAddress(&a, "host1", 5), 1);
    EXPECT_STREQ(MsgGetMachineName(a), "host1");
    EXPECT_EQ(MsgGetProcessId(a), 5);
    // An ordinary address answers -1, not 0, because 0 is itself a channel id: the dummy channel
    // address has it.
    EXPECT_EQ(MsgGetChannelId(a), -1);
    EXPECT_EQ(MsgIsAChannel(a), 0);
    ObjRelease(&a);
}

// The table separates full equality from machine equality: host1:5 and host1:6 differ as addresses
// but share a machine. A channel address with number 5 does not equal host1:5, and a null or an
// object of another kind equals nothing here.
TEST_F(Msg, AddressesCompareIgnoringCaseOfTheMachine) {
    MsgAddressO* upper5 = address("HOST1", 5);
    MsgAddressO* lower5 = address("host1", 5);
    MsgAddressO* lower6 = address("host1", 6);
    MsgAddressO* other5 = address("host2", 5);
    MsgAddressO* channel5 = channelAddress(5);
    ObjStringO* notAnAddress = ObjStringNew("host1");
    struct Case {
        MsgAddressO* a;
        MsgAddressO* b;
        int32_t equal, machinesEqual;
    } cases[] = {
        {upper5, lower5, 1, 1},     {lower5, lower6, 0, 1},
        {lower5, other5, 0, 0},     {lower5, channel5, 0, 0},
        {channel5, channel5, 1, 1}, {lower5, reinterpret_cast<MsgAddressO*>(notAnAddress), 0, 0},
        {nullptr, lower5, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MsgAddressEqual(c.a, c.b), c.equal);
        // Swapping the arguments must not change the answer, also when one of them is null or not
        // an address.
        EXPECT_EQ(MsgAddressEqual(c.b, c.a), c.equal);
        EXPECT_EQ(MsgAddressMachinesEqual(c.a, c.b), c.machinesEqual);
    }
    EXPECT_TRUE(Traced("TRUE = HOST1:5 == host1:5"));
    EXPECT_TRUE(Traced("FALSE = host1:5 == host1:6"));
    EXPECT_TRUE(Traced("FALSE = host1:5 == (null):5"));
    // The loop releases through a copy of each pointer, so the named variables keep their old
    // values and must not be used after this.
    for (MsgAddressO* a : {upper5, lower5, lower6, other5, channel5})
        ObjRelease(&a);
    ObjRelease(&notAnAddress);
}

TEST_F(Msg, FixedAddressesNameTheWellKnownProcessesHere) {
    struct Case {
        MsgAddressO* address;
        int32_t id;
    } cases[] = {
        {MsgProcMgrAddress(), 1},   {MsgCommMgrAddress(), 2}, {MsgNetMgrAddress(), 3},
        {MsgLogDaemonAddress(), 7}, {MsgAuditorAddress(), 8},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.address, nullptr);
        EXPECT_EQ(MsgGetProcessId(c.address), c.id);
        EXPECT_STREQ(MsgGetMachineName(c.address), machine);
        EXPECT_EQ(MsgIsLocalMachine(c.address), 1);
    }
    MsgAddressO* dummy = MsgChannelDummyAddress();
    ASSERT_NE(dummy, nullptr);
    EXPECT_EQ(MsgIsAChannel(dummy), 1);
    EXPECT_EQ(MsgGetChannelId(dummy), 0);
    EXPECT_NE(gtMsgDefaultReceiveTimeout, nullptr);
    // The two shared timeouts are opposites: the default one waits without limit, the immediate
    // one counts as expired from the start.
    EXPECT_EQ(TimeTimeoutIsNever(gtMsgDefaultReceiveTimeout), 1);
    EXPECT_EQ(TimeTimeoutHasExpired(gtMsgImmediateTimeout), 1);
}

TEST_F(Msg, OwnAddressTakesTheSystemIdWhenItIsKnown) {
    MsgAddressO* local = MsgLocalAddress();
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(MsgGetProcessId(local), 0) << "no system id before the process registers";
    EXPECT_STREQ(MsgGetMachineName(local), machine);

    gtHvContext.process.processId = 42;
    ASSERT_EQ(MsgCreateLocalAddress(), 1);
    // Keeping the same object matters to whoever already holds a reference to the local address,
    // such as a message with it as source: they see the new id without fetching it again.
    EXPECT_EQ(MsgLocalAddress(), local) << "the address is updated, not replaced";
    EXPECT_EQ(MsgGetProcessId(local), 42);
    gtHvContext.process.processId = 0;
}

TEST_F(Msg, MessagesHoldTheirPartsAndHandOutNewReferences) {
    MsgAddressO* to = address("peer", 9);
    ObjStringO* body = ObjStringNew("payload");
    MsgMessageO* m = nullptr;
    ASSERT_EQ(MsgCreate(&m, to, 1234, body), 1);
    // Compares pointers, not contents: the message shares the address object it was given rather
    // than copying it.
    EXPECT_EQ(m->destination, to);
    EXPECT_EQ(m->source, MsgLocalAddress());
    EXPECT_EQ(m->spare, 0);
    EXPECT_EQ(MsgType(m), 1234);
    EXPECT_TRUE(hvtest::TracedContaining("1234 = MsgType("));

    void* got = nullptr;
    // A successful call hands out a reference of its own, which is why got is released before it
    // is used for the next call.
    ASSERT_EQ(MsgGetObjectInternal(&got, m, 0), 1) << "wanted kind 0 takes any body";
    EXPECT_EQ(got, body);
    ObjRelease(&got);
    ASSERT_EQ(MsgGetObjectInternal(&got, m, OBJ_STRING_MAGIC), 1);
    ObjRelease(&got);
    EXPECT_EQ(MsgGetObjectInternal(&got, m, OBJ_INTEGER_MAGIC), 0);
    EXPECT_EQ(got, nullptr);

    MsgAddressO* source = nullptr;
    MsgAddressO* destination = nullptr;
    ASSERT_EQ(MsgGetSource(&source, m), 1);
    ASSERT_EQ(MsgGetDestination(&destination, m), 1);
    EXPECT_EQ(source, MsgLocalAddress());
    EXPECT_EQ(destination, to);
    ObjRelease(&source);
    ObjRelease(&destination);

    // The caller's references survive the message.
    ObjRelease(&m);
    EXPECT_STREQ(ObjGetString(body), "payload");
    EXPECT_EQ(MsgGetProcessId(to), 9);

    MsgMessageO* bodiless = nullptr;
    ASSERT_EQ(MsgCreate(&bodiless, to, 5, nullptr), 1);
    EXPECT_EQ(MsgGetObjectInternal(&got, bodiless, 0), 0) << "no body, nothing to take";
    ObjRelease(&bodiless);

    // The destination must be an address.
    EXPECT_EQ(MsgCreate(&m, reinterpret_cast<MsgAddressO*>(body), 5, nullptr), 0);
    EXPECT_EQ(MsgCreate(nullptr, to, 5, nullptr), 0);
    ObjRelease(&to);
    ObjRelease(&body);
}

// The string is a genuine object of another kind, so its kind can be read and even named in the
// trace. The accessors answer with neutral values: type 0, ids -1, a null name and 0 for the
// yes/no questions.
TEST_F(Msg, AccessorsRefuseOtherKindsQuietlyOrWithTheirComplaint) {
    ObjStringO* text = ObjStringNew("not a message");
    const auto* asMessage = reinterpret_cast<const MsgMessageO*>(text);
    const auto* asAddress = reinterpret_cast<const MsgAddressO*>(text);
    EXPECT_EQ(MsgType(asMessage), 0);
    EXPECT_EQ(MsgGetProcessId(asAddress), -1);
    EXPECT_EQ(MsgGetChannelId(asAddress), -1);
    EXPECT_EQ(MsgGetMachineName(asAddress), nullptr);
    EXPECT_EQ(MsgIsAChannel(asAddress), 0);
    EXPECT_EQ(MsgIsFromAChannel(asMessage), 0);
    EXPECT_EQ(MsgIsFromLocalMachine(asMessage), 0);
    EXPECT_EQ(MsgIsLocalMachine(asAddress), 0);

    MsgAddressO* source = nullptr;
    EXPECT_EQ(MsgGetSource(nullptr, asMessage), 0);
    EXPECT_TRUE(Traced("NULL pointer for returned address"));
    EXPECT_EQ(MsgGetSource(&source, asMessage), 0);
    EXPECT_TRUE(Traced("'OBJ_STRING' not a message object"));
    // This is a real message, so it passes the check on the message kind and fails at the next
    // step, where the source is examined.
    MsgMessageO* sourceless = arrived(nullptr, 5, nullptr);
    EXPECT_EQ(MsgGetSource(&source, sourceless), 0);
    EXPECT_TRUE(Traced("'NULL Object' not a source message address"));
    EXPECT_EQ(MsgGetSender(&source, sourceless), 0);
    EXPECT_TRUE(Traced("Not a message object (or no source present)"));
    EXPECT_EQ(MsgIsFromAChannel(sourceless), 0);
    EXPECT_EQ(source, nullptr);
    ObjRelease(&sourceless);
    ObjRelease(&text);
}

TEST_F(Msg, SendersAreSeenThroughTheirChannels) {
    MsgAddressO* peer = address("peerhost", 77);
    MsgAddressO* peerUpper = address("PEERHOST", 77);
    MsgAddressO* viaChannel4 = channelAddress(4);
    MsgAddressO* viaChannel5 = channelAddress(5);
    MsgAddressO* missing = channelAddress(9);
    // Just channel 4 is entered in the map. Channels 5 and 9 exist as addresses alone, so
    // resolving them to a peer has to fail.
    addChannel(4, peer);
    MsgMessageO* m = arrived(viaChannel4, 300, nullptr);

    EXPECT_EQ(MsgIsFromAChannel(m), 1);
    // The source is channel 4, whose peer is peerhost:77; that peer, not the channel number, is
    // compared with PEERHOST:77, ignoring case.
    EXPECT_EQ(MsgIsFrom(m, peerUpper), 1) << "the peer's ordinary address";
    EXPECT_TRUE(Traced("Compare channels remote address to address"));
    EXPECT_EQ(MsgIsFrom(m, viaChannel4), 1) << "the channel address itself";
    EXPECT_TRUE(Traced("Compare message source to channel address"));
    // Given a channel address, the comparison is made on the source itself, 4 against 5, so
    // channel 5 need not be in the map.
    EXPECT_EQ(MsgIsFrom(m, viaChannel5), 0);
    EXPECT_EQ(MsgAddressIsFrom(peerUpper, viaChannel4), 1);
    EXPECT_EQ(MsgAddressIsFrom(peerUpper, peer), 1);

    MsgAddressO* sender = nullptr;
    ASSERT_EQ(MsgGetSender(&sender, m), 1);
    EXPECT_EQ(sender, peer);
    ObjRelease(&sender);

    EXPECT_EQ(MsgSenderAddressFromSourceAddress(&sender, missing), 0);
    EXPECT_TRUE(Traced("Could not find channel"));
    MsgMessageO* lost = arrived(missing, 300, nullptr);
    EXPECT_EQ(MsgIsFrom(lost, peer), 0);
    EXPECT_TRUE(Traced("Could not find channel 9"));
    ObjRelease(&lost);

    MsgMessageO* direct = arrived(peer, 300, nullptr);
    EXPECT_EQ(MsgIsFrom(direct, peerUpper), 1);
    EXPECT_TRUE(Traced("Compare non-channel source to non-channel address"));
    ObjRelease(&direct);

    // This function returns 1 even with no place for the result or with a source that is not an
    // address. A caller has to look at the sender it gets, not at the return value, to know
    // whether one was found.
    EXPECT_EQ(MsgGetSenderFromSource(nullptr, viaChannel4), 1);
    EXPECT_EQ(MsgGetSenderFromSource(&sender, reinterpret_cast<MsgAddressO*>(m)), 1);
    EXPECT_EQ(sender, nullptr);
    ASSERT_EQ(MsgGetSenderFromSource(&sender, viaChannel4), 1);
    EXPECT_EQ(sender, peer);
    ObjRelease(&sender);

    ObjRelease(&m);
    for (MsgAddressO* a : {peer, peerUpper, viaChannel4, viaChannel5, missing})
        ObjRelease(&a);
}

// Channels 1 and 3 have the same local peer, but the proxyPeer on 3 makes it count as remote.
// Channels 4 and 5 have no peer, and the ndmp flag makes 4 local. Channel 6 is never added, so it
// stands for an unknown channel and is not local.
TEST_F(Msg, ChannelsAreLocalByTheirPeerUnlessProxiedOrNdmp) {
    MsgAddressO* here = address(machine, 20);
    MsgAddressO* there = address("elsewhere", 20);
    addChannel(1, here);
    addChannel(2, there);
    MsgChannelO* proxied = addChannel(3, here);
    // The new address is handed over to the channel, which is why the test does not release it
    // itself.
    proxied->proxyPeer = address("behind", 1);
    MsgChannelO* ndmp = addChannel(4, nullptr);
    ndmp->ndmp = 1;
    addChannel(5, nullptr);
    struct Case {
        int32_t channel, local;
    } cases[] = {{1, 1}, {2, 0}, {3, 0}, {4, 1}, {5, 0}, {6, 0}};
    for (const Case& c : cases) {
        MsgAddressO* a = channelAddress(c.channel);
        EXPECT_EQ(MsgIsLocalMachine(a), c.local) << "channel " << c.channel;
        // The same rule is asked twice, of the address and of a message coming from it, and both
        // must agree.
        MsgMessageO* m = arrived(a, 1, nullptr);
        EXPECT_EQ(MsgIsFromLocalMachine(m), c.local) << "channel " << c.channel;
        ObjRelease(&m);
        ObjRelease(&a);
    }
    std::string shouted(machine);
    for (char& c : shouted)
        c = char(toupper(static_cast<unsigned char>(c)));
    MsgAddressO* upper = address(shouted.c_str(), 1);
    EXPECT_EQ(MsgIsLocalMachine(upper), 1);
    ObjRelease(&upper);
    EXPECT_EQ(MsgIsLocalMachine(there), 0);
    ObjRelease(&here);
    ObjRelease(&there);
}

TEST_F(Msg, RepliesGoBackToTheSourceEvenOverAChannel) {
    MsgAddressO* peer = address("peerhost", 77);
    MsgAddressO* viaChannel = channelAddress(4);
    ObjStringO* answer = ObjStringNew("answer");
    MsgMessageO* direct = arrived(peer, 300, nullptr);
    MsgMessageO* channelled = arrived(viaChannel, 300, nullptr);

    EXPECT_EQ(MsgSendReply(direct, 301, answer), 1);
    // No channel 4 is in the map in this test, so the reply goes out to the channel address as it
    // stands, without being resolved to a peer first.
    EXPECT_EQ(MsgSendReply(channelled, 302, nullptr), 1);
    gSendResult = 0;
    EXPECT_EQ(MsgSendReply(direct, 303, nullptr), 0) << "the send's result is the reply's";
    gSendResult = 1;
    ASSERT_EQ(sent().size(), 3u);
    EXPECT_EQ(sent()[0].machine, "peerhost");
    EXPECT_EQ(sent()[0].processId, 77);
    EXPECT_EQ(sent()[0].type, 301);
    EXPECT_EQ(sent()[0].body, answer);
    EXPECT_EQ(sent()[1].machine, "(channel)");
    EXPECT_EQ(sent()[1].processId, 4);
    EXPECT_EQ(sent()[1].type, 302);

    MsgMessageO* sourceless = arrived(nullptr, 300, nullptr);
    // Refused before anything is sent, so the recorder still holds the three earlier entries.
    EXPECT_EQ(MsgSendReply(sourceless, 301, nullptr), 0);
    EXPECT_EQ(sent().size(), 3u);
    ObjRelease(&sourceless);
    ObjRelease(&direct);
    ObjRelease(&channelled);
    ObjRelease(&answer);
    ObjRelease(&peer);
    ObjRelease(&viaChannel);
}

TEST_F(Msg, ErrorsCarryCodeTextAndObject) {
    MsgAddressO* peer = address("peerhost", 77);
    ObjStringO* about = ObjStringNew("file.dat");
    std::string text = "disk full";
    EXPECT_EQ(MsgError(peer, 28, text.c_str(), about), 1);
    // The string is changed before the recorded body is read, so a body that had kept the caller's
    // pointer would not pass the text comparison below.
    text = "changed afterwards";
    gSendResult = 0;
    EXPECT_EQ(MsgError(peer, 5, nullptr, nullptr), 1) << "the outcome of the send is not reported";
    gSendResult = 1;
    // A string object is no address, so the call is refused and leaves no record; the count of two
    // below covers the first two calls.
    EXPECT_EQ(MsgError(reinterpret_cast<MsgAddressO*>(about), 1, "x", nullptr), 0);

    ASSERT_EQ(sent().size(), 2u);
    EXPECT_EQ(sent()[0].type, MSG_ERROR_MSG);
    EXPECT_EQ(sent()[0].machine, "peerhost");
    // The body is recorded as an untyped pointer, so its kind is checked before it is cast.
    ASSERT_TRUE(ObjCheckType(sent()[0].body, MSG_ERROR_MAGIC));
    auto* error = static_cast<MsgErrorO*>(sent()[0].body);
    EXPECT_EQ(error->code, 28);
    EXPECT_STREQ(error->text, "disk full") << "the body keeps its own copy";
    EXPECT_EQ(error->object, about);
    auto* bare = static_cast<MsgErrorO*>(sent()[1].body);
    EXPECT_EQ(bare->code, 5);
    EXPECT_EQ(bare->text, nullptr);
    ObjRelease(&about);
    ObjRelease(&peer);
}

TEST_F(Msg, PongEchoesTheCookieWithTheResponderClock) {
    MsgAddressO* pinger = address("pinger", 12);
    MsgPingO* ping = nullptr;
    ASSERT_EQ(ObjCreate(&ping, MsgPingO, MSG_PING_MAGIC, MSG_PING_FORMAT, MemGetDefaultPoolId()), 1);
    ping->cookie = 31337;
    // A value the clock will not give, so a pong that merely echoed the ping's time would fall
    // outside the range checked below.
    ping->time = -5;
    MsgMessageO* m = arrived(pinger, MSG_PING_MSG, ping);
    // The clock is read on both sides of the call because it counts whole seconds and may tick in
    // between. If before is 100 and after is 101, a pong stamped with either is accepted.
    int32_t before = int32_t(time(nullptr));
    ASSERT_EQ(MsgPong(m), 1);
    int32_t after = int32_t(time(nullptr));

    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].type, MSG_PONG_MSG);
    EXPECT_EQ(sent()[0].machine, "pinger");
    EXPECT_EQ(sent()[0].processId, 12);
    auto* pong = static_cast<MsgPingO*>(sent()[0].body);
    EXPECT_EQ(pong->cookie, 31337);
    EXPECT_GE(pong->time, before);
    EXPECT_LE(pong->time, after);
    EXPECT_TRUE(Traced("Replied to ping (31337," + std::to_string(pong->time) + ")"));

    // Without a ping body there is nothing to answer.
    ObjStringO* text = ObjStringNew("ping?");
    // The message type is right and the body is a string, which shows that the body's kind is
    // checked too; no second record may appear.
    MsgMessageO* wrong = arrived(pinger, MSG_PING_MSG, text);
    EXPECT_EQ(MsgPong(wrong), 0);
    EXPECT_EQ(sent().size(), 1u);
    ObjRelease(&wrong);
    ObjRelease(&text);
    ObjRelease(&m);
    ObjRelease(&ping);
    ObjRelease(&pinger);
}

// This helper builds a packet and passes it to MsgDispatch, unlike the replies above that reach
// MsgSendObject, so the test looks at dispatched() rather than sent().
TEST_F(Msg, UnknownMessagesAreAnsweredOnceAndNeverToSelf) {
    // A local peer: a packet names another machine only through machines.dat.
    MsgAddressO* peer = address(machine, 77);
    ObjStringO* body = ObjStringNew("what is this");
    MsgMessageO* odd = arrived(peer, 4242, body);
    // If this kind were answered, two processes that both do not know it could go on answering
    // each other without end.
    MsgMessageO* answer = arrived(peer, MSG_UNKNOWN_MSG, nullptr);
    MsgMessageO* fromSelf = arrived(MsgLocalAddress(), 4242, nullptr);

    EXPECT_EQ(MsgReturnUnknown(answer, "no"), 0) << "no answer to an answer";
    EXPECT_EQ(MsgReturnUnknown(fromSelf, "no"), 0) << "no answer to ourselves";
    EXPECT_EQ(MsgReturnUnknown(reinterpret_cast<MsgMessageO*>(body), "no"), 0);
    EXPECT_TRUE(dispatched().empty());

    ASSERT_EQ(MsgReturnUnknown(odd, "Unexpected message"), 1);
    ASSERT_EQ(dispatched().size(), 1u);
    MsgMessageO* back = nullptr;
    // The message is rebuilt from the packet, so its addresses are compared by content and not by
    // pointer.
    ASSERT_EQ(MsgMessageFromPacket(&back, dispatched()[0]), 1);
    EXPECT_EQ(MsgType(back), MSG_UNKNOWN_MSG);
    EXPECT_EQ(MsgAddressEqual(back->destination, peer), 1);
    EXPECT_EQ(MsgAddressEqual(back->source, MsgLocalAddress()), 1);
    MsgUnknownO* unknown = nullptr;
    ASSERT_EQ(MsgGetObject(&unknown, back, MSG_UNKNOWN_MAGIC), 1);
    EXPECT_STREQ(unknown->reason, "Unexpected message");
    // The envelope carries MSG_UNKNOWN_MSG, so the type that was not understood travels inside the
    // body, next to the reason and the original body.
    EXPECT_EQ(unknown->type, 4242);
    EXPECT_STREQ(ObjGetString(unknown->body), "what is this");
    ObjRelease(&unknown);
    ObjRelease(&back);

    for (MsgMessageO* m : {odd, answer, fromSelf})
        ObjRelease(&m);
    ObjRelease(&body);
    ObjRelease(&peer);
}

TEST_F(Msg, QuickExitAndErrorWordLiveInTheContext) {
    MsgQuickExit(1);
    EXPECT_EQ(gtHvContext.messages.quickExit, 1);
    // The flag lives in the process-wide context, so it is put back to 0 for whatever runs next.
    MsgQuickExit(0);
    EXPECT_EQ(gtHvContext.messages.quickExit, 0);
    EXPECT_EQ(MsgErrorCode(), 0);
}

TEST_F(Msg, TemplatesForProgramsWithoutTheWholeLayer) {
    EXPECT_EQ(MsgCreateTemplates(), 1);
    EXPECT_TRUE(Traced("Create gtObjTemplateAddress"));
    EXPECT_TRUE(Traced("Create gtObjTemplateMessage"));
    EXPECT_TRUE(Traced("Create gtObjTemplatePacket"));
    for (ObjTemplateT* t :
         {gtObjTemplateAddress, gtObjTemplateMessage, gtObjTemplatePacket, gtObjTemplateChannel,
          gtObjTemplateConnectInet, gtObjTemplateConnect, gtObjTemplateConnected, gtObjTemplateConnecting,
          gtObjTemplateTunnelListenRequest})
        EXPECT_NE(t, nullptr);
    // Objects of this kind are accessed as MsgChannelO, so the size in the template has to agree
    // with the struct.
    EXPECT_EQ(gtObjTemplateChannel->objectSize, int32_t(sizeof(MsgChannelO)));
}

// Runs without the fixture because the order matters: the settings file has to be in the temporary
// home before ContextInitialize reads the port from it.
TEST(MsgStartUp, TunnelPortIsReadFromTheNetworkSettings) {
    hvtest::TempHome home;
    home.write("config/hvnmgr.cfg", "[Network]\nTunnel Port = 4455\n");
    ASSERT_EQ(ContextInitialize(), 1);
    EXPECT_EQ(giMsgTunnelPort, 4455);
}

} // namespace
