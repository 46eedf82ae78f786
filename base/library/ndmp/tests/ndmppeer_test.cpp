// Message exchange and login against the scripted NDMP peer (tests/support/ndmp_peer.py) on
// loopback: sequences and replies out of order, replies to nothing, unknown codes, version 3
// posts, a close in the middle of an interchange, version fall-back, authentication without
// downgrade, address fall-back, a refused connection, and the tape list with its filters.
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objwrappers.h"
#include "core/security.h"
#include "core/timeout.h"
#include "core/trace.h"
#include "coretest.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "ndmp/ndmp.h"
#include "ndmptest.h"

namespace {

// Drives the client side of the NDMP library from one session against a peer process that runs a
// named scenario. A test starts the peer, then either connects directly with open() or writes a
// server section and goes through login(), which reads the configuration. Results are judged from
// three places: the return values and channel fields, the recorded trace lines, and the notes file
// in which the peer writes what it received. Messages that arrive while a library call waits for
// its reply reach handlers, which hold them in a global list until the test releases them. A
// restarted peer needs its old notes removed first, because its port is read from them.
constexpr char kKey[] = "peerkeyabcd";

class NdmpPeerTest : public hvtest::CoreTest {
protected:
    // Both members belong to CoreTest and are set here because the constructor runs before any
    // SetUp. Many tests match trace lines, so changing the level can break them.
    NdmpPeerTest() {
        checkBlocks_ = false;
        traceLevel_ = TRACE_LIBNORMAL;
    }
    // Recording starts before the session exists, so its trace lines are caught as well. The port
    // found here stands in when a test starts no peer; startPeer replaces it with the real one.
    void SetUp() override {
        hvtest::CoreTest::SetUp();
        hvtest::StartRecordingTrace();
        // The same key encrypts the password in writeServerFile, so the library can decrypt what
        // the test wrote.
        NdmpSetPasswordKey(kKey);
        port_ = hvtest::FreeTcpPort();
        ASSERT_EQ(NdmpInitialize(&session_, nullptr), 1);
    }
    // The order matters: the channel closes while the peer still runs to receive the close,
    // left-over packets are released next, and the poll handler goes before the session it holds
    // as its argument.
    void TearDown() override {
        if (HasFailure())
            for (const auto& line : hvtest::TracedLines())
                fprintf(stderr, "trace: %s\n", line.c_str());
        // The pointer is null after a failed connect or login, and after a test has disconnected
        // by itself.
        if (channel_ != nullptr) {
            NdmpConnectClose(channel_);
            NdmpChannelDisconnect(&channel_);
        }
        peer_.stopByClosingInput();
        MsgPacketO* packet = nullptr;
        while (MsgReceivePopPacket(&packet))
            ObjRelease(&packet);
        MsgHandlerRemove(NdmpSessionPoll, session_);
        ObjRelease(&session_);
        hvtest::CoreTest::TearDown();
    }

    // The port argument 0 leaves the choice to the peer, which reports it in its notes. Waiting
    // for that line also ensures that the peer is listening before a test connects.
    void startPeer(const std::string& scenario, const std::vector<std::string>& options = {}) {
        std::vector<std::string> argv = {"/usr/bin/python3",
                                         std::string(HV_SOURCE_DIR) + "/tests/support/ndmp_peer.py", "0",
                                         home_.file("peer.notes"), scenario};
        argv.insert(argv.end(), options.begin(), options.end());
        peer_.start(argv, home_.file("peer.log"));
        ASSERT_TRUE(hvtest::WaitFor(
            [&] { return !hvtest::LinesStartingWith(home_.file("peer.notes"), "LISTENING").empty(); },
            std::chrono::seconds(20)))
            << hvtest::ReadFile(home_.file("peer.log"));
        // The prefix is 10 characters long, so "LISTENING 40123" leaves "40123" for stoi.
        port_ =
            std::stoi(hvtest::LinesStartingWith(home_.file("peer.notes"), "LISTENING ").back().substr(10));
    }
    // A note such as "RECV 901 1" gives the message code and, for a login attempt, the
    // authentication type, so a longer prefix picks out one kind of request.
    std::vector<std::string> received(const std::string& prefix = "RECV") {
        return hvtest::LinesStartingWith(home_.file("peer.notes"), prefix);
    }
    /* open - a connection with a version agreed */
    void open(int32_t highest = 0) {
        ASSERT_EQ(NdmpChannelConnect(&channel_, session_, "127.0.0.1", port_), 1);
        // With 0 the library begins at its highest version, 4, and falls back from there; any
        // other value caps what it offers.
        ASSERT_EQ(NdmpConnectOpen(channel_, highest), 1);
    }
    /* next - the next system message of a type from the connection, within 10 seconds */
    MsgMessageO* next(int32_t type, MsgAddressO* source = nullptr) {
        TimeTimeoutO* timeout = nullptr;
        TimeCreateAndSetTimeout(&timeout, 10, 0);
        MsgMessageO* message = nullptr;
        // The message stays null when none comes in time, so callers check it before use. A
        // message returned here is theirs to release.
        MsgWaitMessageWithTimeout(&message, source != nullptr ? source : channel_->address, type, timeout);
        ObjRelease(&timeout);
        return message;
    }
    // Call this after startPeer, since it writes the current port_ into the file. The extra text
    // lands at the end of the [peer] section, so it can add further keywords such as the server
    // type.
    void writeServerFile(const std::string& addresses, bool withPort = true, const std::string& extra = "") {
        char* encrypted = nullptr;
        ASSERT_EQ(SecurityEncryptPassword(&encrypted, "ndmp", kKey), 1);
        std::string text =
            "[peer]\nAccount=ndmp\nPassword=" + std::string(encrypted) + "\nAddresses=" + addresses + "\n";
        if (withPort)
            text += "Port=" + std::to_string(port_) + "\n";
        home_.write("config/ndmp.cfg", text + extra + "\n");
        MemFree(&encrypted);
    }
    // The name "peer" selects the section that writeServerFile wrote. On success the new channel
    // is stored in channel_.
    int32_t login() {
        return NdmpConnectLogin(&channel_, session_, "peer", 0, 0, "ndmpversions.cfg", "ndmp.cfg");
    }

    // Declared before peer_ and therefore destroyed after it: the peer's notes and log lie in this
    // directory.
    hvtest::TempHome home_;
    hvtest::Started peer_;
    int port_ = 0;
    NdmpO* session_ = nullptr;
    NdmpChannelO* channel_ = nullptr;
};

/* Messages that arrive while an interchange waits go to the program's handlers, as they
 * would in a device program's loop; these keep them for the test. */
std::vector<MsgMessageO*> gKept;

// The extra reference keeps the message alive after the handler returns; releaseKept drops it.
int32_t keep(MsgMessageO* message, void*) {
    ObjIncRefCount(message);
    gKept.push_back(message);
    return eMsgWaitResultHandled;
}

// Gives the first kept message of the type, or null. The pointer is borrowed and ends with
// releaseKept.
MsgMessageO* kept(int32_t type) {
    for (MsgMessageO* m : gKept)
        if (m->type == type)
            return m;
    return nullptr;
}

// Iterates by reference because ObjRelease takes the address of the pointer. Tests remove their
// handlers first, so nothing is added afterwards.
void releaseKept() {
    for (MsgMessageO*& m : gKept)
        ObjRelease(&m);
    gKept.clear();
}

// Passes null through, but does not check the body's type: use it only on messages of an NDMP
// type.
NdmpMessageO* ndmpOf(MsgMessageO* message) {
    return message != nullptr ? static_cast<NdmpMessageO*>(message->body) : nullptr;
}

TEST_F(NdmpPeerTest, RepliesInTheOtherOrderAreBothMatchedAndDelivered) {
    startPeer("reorder");
    open();
    // The channel holds the last sequence used. If it is 4, the two requests become 5 and 6, and
    // the peer's answers name 6 first, then 5.
    int32_t n = channel_->sequence + 1;
    ASSERT_EQ(NdmpChannelSendRequest(channel_, NDMP_CONFIG_GET_HOST_INFO, nullptr), 1);
    ASSERT_EQ(NdmpChannelSendRequest(channel_, NDMP_CONFIG_GET_HOST_INFO, nullptr), 1);
    // Neither call waits for its reply, so both requests are outstanding at the same time, oldest
    // first.
    ASSERT_EQ(channel_->pending->count, 2);
    EXPECT_EQ(static_cast<NdmpPendingReplyO*>(channel_->pending->first->item)->sequence, n);
    EXPECT_EQ(static_cast<NdmpPendingReplyO*>(channel_->pending->last->item)->sequence, n + 1);
    MsgMessageO* first = next(NDMP_CONFIG_GET_HOST_INFO_REPLY_MSG);
    MsgMessageO* second = next(NDMP_CONFIG_GET_HOST_INFO_REPLY_MSG);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Both replies have the same type, so only the reply sequence tells which request each one
    // answers.
    EXPECT_EQ(ndmpOf(first)->header->replySequence, uint32_t(n + 1));
    EXPECT_EQ(ndmpOf(second)->header->replySequence, uint32_t(n));
    auto* info = static_cast<NdmpConfigGetHostInfoReplyO*>(ndmpOf(second)->body);
    ASSERT_TRUE(ObjCheckType(info, NDMP_CONFIG_GET_HOST_INFO_REPLY_MAGIC));
    EXPECT_STREQ(info->hostname, "peerhost");
    // Each reply has to remove the entry with its own sequence. Removing simply the head of the
    // list would mismatch here.
    EXPECT_EQ(channel_->pending->count, 0);
    ObjRelease(&first);
    ObjRelease(&second);
}

TEST_F(NdmpPeerTest, StrayRepliesAreDroppedAndUnknownCodesAndPostsDelivered) {
    startPeer("unsolicited", {"versions=3"});
    // The handlers must be in place before the request below, because the surprises arrive while
    // that call is still waiting for its own reply.
    MsgWaitAddHandler(NDMP_UNSUPPORTED_MSG, keep, nullptr);
    MsgWaitAddHandler(NDMP_NOTIFY_MOVER_HALTED_POST_MSG, keep, nullptr);
    open();
    ASSERT_EQ(NdmpVersion(channel_), 3);
    int32_t pendingBefore = channel_->pending->count;
    ASSERT_EQ(NdmpConfigGetFsInfo(channel_), 1); // the peer sends its surprises first
    EXPECT_TRUE(hvtest::TracedStartingWith("Discard unexpected reply "));
    // A dropped stray must not take an entry off the list, and the request's own entry must be
    // gone again.
    EXPECT_EQ(channel_->pending->count, pendingBefore);

    MsgMessageO* unknown = kept(NDMP_UNSUPPORTED_MSG);
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(ndmpOf(unknown)->header->message, 0x1234);
    EXPECT_EQ(ndmpOf(unknown)->header->error, NDMP_NOT_SUPPORTED_ERR);
    // With no known layout for the code there is nothing to decode, so only the header is
    // delivered.
    EXPECT_EQ(ndmpOf(unknown)->body, nullptr);
    // The program can answer it; the code is unknown to the tables, so the library refuses.
    EXPECT_EQ(NdmpChannelSendError(channel_, 0x1234, int32_t(ndmpOf(unknown)->header->sequence), 1), 0);

    MsgMessageO* halted = kept(NDMP_NOTIFY_MOVER_HALTED_POST_MSG);
    ASSERT_NE(halted, nullptr);
    // The connection speaks version 3, yet this post arrives in the V2 body type, so the cast and
    // the magic must both name that one.
    auto* post = static_cast<NdmpNotifyMoverHaltedPostV2O*>(ndmpOf(halted)->body);
    ASSERT_TRUE(ObjCheckType(post, NDMP_NOTIFY_MOVER_HALTED_POST_V2_MAGIC));
    EXPECT_EQ(post->reason, 2);
    EXPECT_STREQ(post->textReason, "end of medium");
    MsgWaitRemoveHandler(NDMP_UNSUPPORTED_MSG, keep, nullptr);
    MsgWaitRemoveHandler(NDMP_NOTIFY_MOVER_HALTED_POST_MSG, keep, nullptr);
    releaseKept();
}

TEST_F(NdmpPeerTest, ACloseDuringAnInterchangeTakesTheConnectionDown) {
    startPeer("close-on-tape-info");
    MsgWaitAddHandler(NDMP_CHANNEL_DOWN_MSG, keep, nullptr);
    open();
    MsgAddressO* address = channel_->address;
    // Holds the address independently of the channel, so the comparison below does not depend on
    // what the channel does with its own reference.
    ObjIncRefCount(address);
    // The list is not wanted here, only the outcome: the peer closes instead of answering, and the
    // call has to return 0 rather than keep waiting.
    EXPECT_EQ(NdmpConfigGetTapeInfo(nullptr, channel_), 0);
    EXPECT_TRUE(hvtest::Traced("Ndmp channel has disconnected"));
    EXPECT_EQ(channel_->down, 1);
    MsgMessageO* down = kept(NDMP_CHANNEL_DOWN_MSG);
    ASSERT_NE(down, nullptr);
    EXPECT_TRUE(MsgIsFrom(down, address));
    MsgWaitRemoveHandler(NDMP_CHANNEL_DOWN_MSG, keep, nullptr);
    releaseKept();
    EXPECT_TRUE(hvtest::Traced("Desired source has gone down") ||
                hvtest::TracedStartingWith("Failed to receive reply"));
    // Starts a fresh recording, so that "Connection down" can only come from the send that
    // follows.
    hvtest::StartRecordingTrace();
    EXPECT_EQ(NdmpChannelSendRequest(channel_, NDMP_CONFIG_GET_HOST_INFO, nullptr), 0);
    EXPECT_TRUE(hvtest::Traced("Connection down"));
    ObjRelease(&address);
}

TEST_F(NdmpPeerTest, ABodyWhereTheMessageTakesNoneIsRefused) {
    startPeer("plain");
    open();
    auto* body =
        ObjNew(NdmpGenericReplyO, NDMP_GENERIC_REPLY_MAGIC, NDMP_GENERIC_REPLY_FORMAT, MemGetDefaultPoolId());
    // A close request carries no body, so even a well-formed object is refused. The refused send
    // leaves the object with the test, which releases it at the end.
    EXPECT_EQ(NdmpChannelSendRequest(channel_, NDMP_CONNECT_CLOSE, body), 0);
    EXPECT_TRUE(hvtest::Traced("Invalid Object 'NDMP_GENERIC_REPLY' for message 902"));
    // And a message whose row names a body must be given one.
    EXPECT_EQ(NdmpChannelSendRequest(channel_, NDMP_CONNECT_OPEN, nullptr), 0);
    ObjRelease(&body);
}

TEST_F(NdmpPeerTest, AServerOfVersionThreeOnlyIsOfferedFourThenThree) {
    startPeer("plain", {"versions=3"});
    open();
    EXPECT_EQ(NdmpVersion(channel_), 3);
    EXPECT_TRUE(hvtest::Traced("Connect with version 4"));
    EXPECT_TRUE(hvtest::Traced("Connect with version 3"));
    NdmpConnectClose(channel_);
    NdmpChannelDisconnect(&channel_);
    // With a cap of 2 only version 2 is offered.
    peer_.stopByClosingInput();
    // Without this, startPeer would find the old LISTENING line at once and take the port of the
    // peer that has just stopped.
    unlink(home_.file("peer.notes").c_str());
    hvtest::StartRecordingTrace();
    startPeer("plain");
    ASSERT_EQ(NdmpChannelConnect(&channel_, session_, "127.0.0.1", port_), 1);
    ASSERT_EQ(NdmpConnectOpen(channel_, 2), 1);
    EXPECT_EQ(NdmpVersion(channel_), 2);
    EXPECT_FALSE(hvtest::Traced("Connect with version 4"));
    EXPECT_FALSE(hvtest::Traced("Connect with version 3"));
}

TEST_F(NdmpPeerTest, OnlyTextOfferedSendsTextAndNothingElse) {
    startPeer("plain", {"auth=1"});
    writeServerFile("127.0.0.1");
    ASSERT_EQ(login(), 1);
    // 901 is the login request; the number after it in the note is the type tried, 1 for text.
    std::vector<std::string> auth = received("RECV 901");
    ASSERT_EQ(auth.size(), 1u);
    EXPECT_EQ(auth[0], "RECV 901 1");
    EXPECT_EQ(channel_->authMask, NDMP_AUTH_MASK_TEXT);
    // The password is never traced.
    for (const auto& line : hvtest::TracedLines())
        EXPECT_EQ(line.find("ndmp\x00", 0, 5), std::string::npos);
}

TEST_F(NdmpPeerTest, ARefusedMd5AttemptIsNotFollowedByTheClearPassword) {
    // Both types are offered, so a client willing to downgrade would have a second attempt to
    // make, and the count of 901 notes below would be 2.
    startPeer("plain", {"auth=1,2", "password=never-this"});
    writeServerFile("127.0.0.1");
    EXPECT_EQ(login(), 0);
    std::vector<std::string> auth = received("RECV 901");
    ASSERT_EQ(auth.size(), 1u);
    EXPECT_EQ(auth[0], "RECV 901 2");           // MD5 (the peer accepts only TEXT), and no TEXT after it
    EXPECT_EQ(received("RECV 103").size(), 1u); // the MD5 challenge was fetched once
    EXPECT_TRUE(hvtest::Traced("Failed to get authorized by server 'peer'"));
    // A failed login leaves no channel behind, which is also why TearDown has nothing to close.
    EXPECT_EQ(channel_, nullptr);
}

TEST_F(NdmpPeerTest, TheFirstAddressThatAnswersIsUsed) {
    startPeer("plain", {"auth=1"});
    // The first two entries are loopback addresses where the peer does not answer, so the list has
    // to be walked to its third entry.
    writeServerFile("127.0.0.2,127.0.0.3,127.0.0.1");
    ASSERT_EQ(login(), 1);
    EXPECT_TRUE(hvtest::TracedStartingWith("XdrChannelConnect("));
    int attempts = 0;
    for (const auto& line : hvtest::TracedLines())
        attempts += line.rfind("Failed to connect to server ", 0) == 0;
    // One line for each address that failed: two refusals, then the success, which adds none.
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(NdmpVersion(channel_), 4);
}

TEST_F(NdmpPeerTest, WithoutAPortTheStandardPortIsTried) {
    // No peer is started. The login has to fail, so the test needs nothing to be listening on this
    // address at the standard port.
    writeServerFile("127.0.0.2", false);
    EXPECT_EQ(login(), 0);
    bool standard = false;
    for (const auto& line : hvtest::TracedLines())
        standard = standard || (line.rfind("XdrChannelConnect(", 0) == 0 &&
                                line.find(", 127.0.0.2, 10000)") != std::string::npos);
    EXPECT_TRUE(standard);
    EXPECT_TRUE(hvtest::Traced("Failed to connect to server 'peer'"));
}

TEST_F(NdmpPeerTest, TheReservedNameAndUnknownServersAreRefused) {
    writeServerFile("127.0.0.1");
    // Neither name needs a peer: the first is reserved even though a server file exists, and the
    // second has no section in it.
    EXPECT_EQ(NdmpConnectLogin(&channel_, session_, "default values", 0, 0, "ndmpversions.cfg", "ndmp.cfg"),
              0);
    EXPECT_TRUE(hvtest::Traced("Reserved Server Name"));
    EXPECT_EQ(NdmpConnectLogin(&channel_, session_, "nobody", 0, 0, "ndmpversions.cfg", "ndmp.cfg"), 0);
    EXPECT_TRUE(hvtest::Traced("Unknown server 'nobody'"));
}

TEST_F(NdmpPeerTest, ARefusedConnectionPostsChannelDown) {
    // The peer is listening, so the failure comes from what it says after the connection is made,
    // not from the socket.
    startPeer("plain", {"notify_reason=2"});
    EXPECT_EQ(NdmpChannelConnect(&channel_, session_, "127.0.0.1", port_), 0);
    EXPECT_EQ(channel_, nullptr);
    bool posted = false;
    MsgPacketO* packet = nullptr;
    // next() cannot be used here, since it reads the address of a channel that does not exist. The
    // loop empties the whole queue, releasing each packet, and posted stays true once set.
    while (MsgReceivePopPacket(&packet)) {
        posted = posted || MsgPacketMsgType(packet) == NDMP_CHANNEL_DOWN_MSG;
        ObjRelease(&packet);
    }
    EXPECT_TRUE(posted);
}

TEST_F(NdmpPeerTest, TheTapeListKeepsOnlyDevicesThatStayPutAndMatchThePrefix) {
    startPeer("plain", {"auth=1"});
    writeServerFile("127.0.0.1", true, "Server Type=SCRIPT\n");
    // The section is found through the server type SCRIPT set above, and must be written before
    // the login. The prefix is in capitals while the expected device is in lower case, so the
    // match has to ignore case.
    home_.write("config/ndmpversions.cfg", "[Version 4]\n\n[SCRIPT:Mover Server]\nTape Prefix=/DEV/\n\n");
    ASSERT_EQ(login(), 1);
    EXPECT_STREQ(NdmpServerType(channel_), "SCRIPT");
    ListO* tapes = nullptr;
    ASSERT_EQ(NdmpConfigGetTapeInfo(&tapes, channel_), 1);
    ASSERT_EQ(tapes->count, 1);
    EXPECT_STREQ(ObjGetString(tapes->first->item), "/dev/nst0");
    ObjRelease(&tapes);
}

} // namespace

namespace {

// The caller owns the result until it is pushed onto a list, which takes over the reference.
NdmpClassVersionO* classVersion(uint32_t id, uint32_t version) {
    auto* c =
        ObjNew(NdmpClassVersionO, NDMP_CLASS_VERSION_MAGIC, NDMP_CLASS_VERSION_FORMAT, MemGetDefaultPoolId());
    c->extClassId = id;
    c->extVersion = version;
    return c;
}

TEST_F(NdmpPeerTest, AVersionTwoServerListsItsAuthenticationTypesInItsHostInfo) {
    startPeer("plain", {"auth=1,2"});
    open(2);
    // In version 2 this one call fills the authentication mask, the challenge and the host strings
    // that are read below.
    ASSERT_EQ(NdmpConfigGetHostInfo(channel_), 1);
    EXPECT_EQ(channel_->authMask, NDMP_AUTH_MASK_TEXT | NDMP_AUTH_MASK_MD5);
    EXPECT_EQ(received("RECV 103").size(), 1u); // the challenge of type 2 only
    // The peer's challenge counts from 0 to 63, so a shifted, shortened or repeated copy shows up
    // at the first wrong byte.
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(channel_->challenge[i], i);
    EXPECT_STREQ(NdmpConfigGetHostName(channel_), "peerhost");
    EXPECT_STREQ(NdmpConfigGetOSType(channel_), "PeerOS");
}

TEST_F(NdmpPeerTest, TheVendorTypeAloneKeepsItsChallengeString) {
    startPeer("plain", {"auth=63"});
    open();
    ASSERT_EQ(NdmpConfigGetServerInfo(channel_), 1);
    EXPECT_EQ(channel_->authMask, NDMP_AUTH_MASK_HALVOREN);
    // This challenge is text and is compared as a C string, so a zero byte has to follow it in the
    // buffer.
    EXPECT_STREQ(reinterpret_cast<char*>(channel_->challenge), "vendor-challenge");
    EXPECT_STREQ(NdmpConfigGetVendor(channel_), "ScriptVendor");
}

TEST_F(NdmpPeerTest, ExtensionsAreNegotiatedOnlyForOfferedVersions) {
    startPeer("plain", {"versions=3"});
    open();
    ASSERT_EQ(NdmpVersion(channel_), 3);
    ListO* wanted = ListNewFromPool(NDMP_CLASS_VERSION_MAGIC, MemGetDefaultPoolId());
    NdmpClassVersionO* want = classVersion(0x2100, 2);
    ListPushLastItem(wanted, &want);
    // The peer has class 0x2100 in version 3 only. The unavailable entry is taken out of the
    // caller's own list, and with nothing left to ask for the call returns 0.
    EXPECT_EQ(NdmpClientNegotiateExtensions(channel_, wanted), 0);
    EXPECT_TRUE(hvtest::Traced("Class 2100 version 2 is not available"));
    EXPECT_EQ(wanted->count, 0);
    EXPECT_TRUE(received("EXT").empty());      // nothing was sent
    EXPECT_EQ(channel_->extensions->count, 1); // the version 3 table of the extension messages

    want = classVersion(0x2100, 3);
    ListPushLastItem(wanted, &want);
    NdmpClassVersionO* missing = classVersion(0x9999, 1);
    ListPushLastItem(wanted, &missing);
    // One wanted class is available and one is not: 0x9999 is dropped and the negotiation still
    // succeeds with the other.
    ASSERT_EQ(NdmpClientNegotiateExtensions(channel_, wanted), 1);
    EXPECT_EQ(received("EXT"), std::vector<std::string>{"EXT 2100:3"});
    // The value -7 is one the library would not store, so it shows whether the output was written.
    int32_t version = -7;
    EXPECT_EQ(NdmpClientNegotiatedExtension(channel_, 0x2100, &version), 1);
    EXPECT_EQ(version, 3);
    version = -7;
    EXPECT_EQ(NdmpClientNegotiatedExtension(channel_, 0x2200, &version), 0);
    EXPECT_EQ(version, -7);
    EXPECT_EQ(channel_->extensions->count, 1); // added once
    ObjRelease(&wanted);
}

TEST_F(NdmpPeerTest, AVersionTwoTcpAddressBecomesAListOfOne) {
    auto* tcp = ObjNew(NdmpTcpAddressV2O, NDMP_TCP_ADDRESS_V2_MAGIC, NDMP_TCP_ADDRESS_V2_FORMAT,
                       MemGetDefaultPoolId());
    tcp->ipAddr = 0x0a000001u;
    tcp->port = 10001;
    auto* old = ObjNew(NdmpAddressV2O, NDMP_ADDRESS_V2_MAGIC, NDMP_ADDRESS_V2_FORMAT, MemGetDefaultPoolId());
    old->addrType = 1;
    // Both the holder and the address inside it are in the version 2 form; releasing old at the
    // end covers both.
    old->addr = tcp;
    void* converted = nullptr;
    ASSERT_EQ(NdmpAddressConvert(&converted, old), 1);
    auto* address = static_cast<NdmpAddressO*>(converted);
    ASSERT_TRUE(ObjCheckType(address, NDMP_ADDRESS_MAGIC));
    EXPECT_EQ(address->addrType, 1);
    auto* list = static_cast<ListO*>(address->addr);
    ASSERT_EQ(list->count, 1);
    auto* item = static_cast<NdmpTcpAddressO*>(list->first->item);
    EXPECT_EQ(item->ipAddr, 0x0a000001u);
    EXPECT_EQ(item->port, 10001u);
    EXPECT_EQ(item->addrEnv, nullptr);
    void* same = nullptr;
    ASSERT_EQ(NdmpAddressConvert(&same, address), 1);
    // An address already in the common form is not copied: the same object comes back with one
    // more reference, so both releases below are needed.
    EXPECT_EQ(same, address);
    ObjRelease(&same);
    ObjRelease(&converted);
    // A type the conversion does not know makes it fail, even though a valid TCP body is still
    // attached.
    old->addrType = 9;
    EXPECT_EQ(NdmpAddressConvert(&converted, old), 0);
    ObjRelease(&old);
}

} // namespace
