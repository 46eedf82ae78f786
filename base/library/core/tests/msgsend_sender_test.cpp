// The notices of a peer's end (machine down, process died, process unreachable) are
// believed only from the daemon that gives them: the IPC filter drops anyone else's, with
// their bookkeeping (no channel is brought down, nothing is queued), and a wait for a
// source does not end on one.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/context.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgchannel.h"
#include "core/msgpacket.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/procapi.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "coretest.h"
#include "hvtest.h"
#include "messages/cmgr.h"
#include "messages/msgtypes.h"

namespace {

const char kMachines[] = "[hosta]\nId=1\n\n[farhost]\nId=4\n\n";
constexpr int32_t kPeer = 45;     /* the process the notices speak of */
constexpr int32_t kStranger = 77; /* an ordinary process */

MsgAddressO* address(const char* machine, int32_t id) {
    MsgAddressO* a = nullptr;
    EXPECT_EQ(MsgCreateAddress(&a, machine, id), 1);
    return a;
}

void* create(uint32_t magic, const char* format) {
    void* made = nullptr;
    EXPECT_EQ(ObjCreateInternal(&made, OBJ_SIZE_UNSPECIFIED, magic, format, nullptr, MemGetDefaultPoolId()),
              1);
    return made;
}

/* notice - the body of a notice of this type about the peer on the machine */
void* notice(int32_t type, const char* machine) {
    if (type == CMGR_MACHINE_DOWN_MSG) {
        auto* body = static_cast<CmgrMachineNameO*>(create(CMGR_MACHINE_DOWN_MAGIC, "s;"));
        body->machineName = StrDuplicateIntoPool(machine, MemGetDefaultPoolId());
        return body;
    }
    if (type == CMGR_PROCESS_UNREACHABLE_MSG) {
        auto* body = static_cast<CmgrProcessUnreachableO*>(create(CMGR_PROCESS_UNREACHABLE_MAGIC, "o;i;o;"));
        body->destination = address(machine, kPeer);
        body->type = MSG_PING_MSG;
        return body;
    }
    auto* body = static_cast<PmgrProcessDiedO*>(create(PMGR_PROCESS_DIED_MAGIC, "o;"));
    body->address = address(machine, kPeer);
    return body;
}

MsgPacketO* packetFrom(const char* machine, int32_t id, int32_t type, void* body) {
    MsgAddressO* source = address(machine, id);
    MsgPacketO* p = nullptr;
    EXPECT_EQ(MsgCreatePacket(&p, MsgLocalAddress(), source, type, body), 1);
    ObjRelease(&source);
    return p;
}

void drainQueue() {
    MsgPacketO* p = nullptr;
    while (MsgReceivePopPacket(&p))
        ObjRelease(&p);
}

class Notices : public hvtest::CoreTest {
protected:
    hvtest::TempHome home;
    Notices() {
        home.write("config/configure.cfg", "[Machine]\nName=hosta\n");
        home.write("etc/machines.dat", kMachines);
    }
    void SetUp() override {
        /* The kind of the unreachable notice is registered at its first use: before the
         * fixture counts the pool blocks. */
        ASSERT_EQ(ContextInitialize(), 1);
        ObjTemplateT* kind = nullptr;
        ObjTemplateCreateInternal(&kind, int32_t(sizeof(CmgrProcessUnreachableO)),
                                  CMGR_PROCESS_UNREACHABLE_MAGIC, "o;i;o;", nullptr);
        hvtest::CoreTest::SetUp();
    }
    void TearDown() override {
        drainQueue();
        hvtest::CoreTest::TearDown();
    }
};

struct Case {
    int32_t type;
    const char* sourceMachine;
    int32_t sourceId;
    const char* about; /* the machine of the peer (or the machine that went down) */
    bool believed;
};

const Case kCases[] = {
    {PMGR_PROCESS_DIED_MSG, "hosta", MSG_PROCMGR_PROCESS_ID, "hosta", true},
    {PMGR_PROCESS_DIED_MSG, "hosta", MSG_PROCMGR_PROCESS_ID, "farhost", true},
    {PMGR_PROCESS_DIED_MSG, "farhost", MSG_PROCMGR_PROCESS_ID, "farhost", true},
    {PMGR_PROCESS_DIED_MSG, "farhost", MSG_PROCMGR_PROCESS_ID, "hosta", false}, /* not its machine */
    {PMGR_PROCESS_DIED_MSG, "hosta", kStranger, "hosta", false},
    {PMGR_PROCESS_DIED_MSG, "hosta", MSG_COMMMGR_PROCESS_ID, "hosta", false},
    {CMGR_PROCESS_UNREACHABLE_MSG, "hosta", MSG_COMMMGR_PROCESS_ID, "hosta", true},
    {CMGR_PROCESS_UNREACHABLE_MSG, "farhost", MSG_COMMMGR_PROCESS_ID, "farhost", true},
    {CMGR_PROCESS_UNREACHABLE_MSG, "farhost", MSG_COMMMGR_PROCESS_ID, "hosta", false},
    {CMGR_PROCESS_UNREACHABLE_MSG, "hosta", kStranger, "hosta", false},
    {CMGR_PROCESS_UNREACHABLE_MSG, "hosta", MSG_PROCMGR_PROCESS_ID, "hosta", false},
    {CMGR_MACHINE_DOWN_MSG, "hosta", MSG_COMMMGR_PROCESS_ID, "farhost", true},
    {CMGR_MACHINE_DOWN_MSG, "farhost", MSG_COMMMGR_PROCESS_ID, "farhost",
     false}, /* only the local one knows */
    {CMGR_MACHINE_DOWN_MSG, "hosta", kStranger, "farhost", false},
    {CMGR_MACHINE_DOWN_MSG, "hosta", MSG_PROCMGR_PROCESS_ID, "farhost", false},
};

/* A believed notice is queued and brings down the channel to the peer it speaks of; any
 * other is dropped and leaves the channel up. */
TEST_F(Notices, TheFilterBelievesOnlyTheDaemonThatGivesEachNotice) {
    for (const Case& c : kCases) {
        std::string what = std::string(c.sourceMachine) + ":" + std::to_string(c.sourceId) + " type " +
                           std::to_string(c.type) + " about " + c.about;
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        MsgAddressO* peer = address(c.about, kPeer);
        MsgChannelO* channel = nullptr;
        ASSERT_EQ(MsgChannelCreateInternal(&channel, pair[0], peer, 0, 0, 1, 0, 0), 1);
        MsgAddressO* channelAddress = nullptr;
        ASSERT_EQ(MsgChannelCreateAddress(&channelAddress, channel), 1);

        void* body = notice(c.type, c.about);
        MsgPacketO* p = packetFrom(c.sourceMachine, c.sourceId, c.type, body);
        ObjRelease(&body);
        int32_t queued = MsgIpcFilterPacket(nullptr, &p);
        EXPECT_EQ(queued, c.believed ? 1 : 0) << what;
        EXPECT_EQ(p == nullptr, !c.believed) << what;
        EXPECT_EQ(MsgChannelIsDown(channel), c.believed ? 1 : 0) << what;
        ObjRelease(&p);

        if (!MsgChannelIsDown(channel))
            MsgChannelDown(channel); /* as the believed notice did: the close does not linger */
        drainQueue();
        ObjRelease(&channel);
        MsgChannelClose(&channelAddress);
        close(pair[1]);
        ObjRelease(&peer);
    }
}

/* A wait for messages from a process ends when its process manager reports it dead, not
 * when another process says so: the forged notice is passed over and the awaited message
 * behind it arrives. Both kinds of wait are asked. */
TEST_F(Notices, AWaitForASourceEndsOnlyOnAnEntitledDeathNotice) {
    MsgAddressO* peer = address("hosta", kPeer);
    for (bool exclusive : {false, true}) {
        for (int32_t giver : {kStranger, int32_t(MSG_PROCMGR_PROCESS_ID)}) {
            std::string what = std::string(exclusive ? "exclusive" : "ordinary") + " wait, notice from " +
                               std::to_string(giver);
            void* body = notice(PMGR_PROCESS_DIED_MSG, "hosta");
            MsgPacketO* died = packetFrom("hosta", giver, PMGR_PROCESS_DIED_MSG, body);
            ObjRelease(&body);
            MsgPacketO* ping = packetFrom("hosta", kPeer, MSG_PING_MSG, nullptr);
            ASSERT_EQ(MsgReceivePushPacket(&died), 1);
            ASSERT_EQ(MsgReceivePushPacket(&ping), 1);

            TimeTimeoutO* limit = nullptr;
            ASSERT_EQ(TimeCreateAndSetTimeout(&limit, 5, 0), 1);
            MsgMessageO* got = nullptr;
            int32_t result = exclusive ? MsgWaitExclusiveWithTimeout(&got, peer, MSG_PING_MSG, limit)
                                       : MsgWaitMessageWithTimeout(&got, peer, MSG_PING_MSG, limit);
            ObjRelease(&limit);
            bool gotPing = got != nullptr && MsgType(got) == MSG_PING_MSG;
            ObjRelease(&got);
            if (giver == kStranger) {
                EXPECT_TRUE(gotPing) << what;
                EXPECT_EQ(result, exclusive ? int32_t(eMsgWaitResultSuccess) : 1) << what;
            } else {
                EXPECT_FALSE(gotPing) << what;
                EXPECT_EQ(result, exclusive ? int32_t(eMsgWaitResultPeerDied) : 0) << what;
            }
            drainQueue();
        }
    }
    ObjRelease(&peer);
}

} // namespace
