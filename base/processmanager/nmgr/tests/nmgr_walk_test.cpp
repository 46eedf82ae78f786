// The per-turn walks of the machine table as they run without verbose traces: machines with
// nothing to do drop out of them, and a machine given work again is walked again, its
// time-outs firing at their times and its packets going out.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "core/msgbase.h"
#include "messages/msgtypes.h"
#include "nmgr_link.h"

namespace {

class NmgrWalk : public nmgrlink::Link {
protected:
    NmgrWalk() { traceLevel_ = TRACE_NORMAL; } /* verbose traces would make every walk whole */

    void SetUp() override {
        Link::SetUp();
        /* Discovery and the security exchange stay out of the next-event time. */
        TimeSetTimeoutNever(gNmgr.broadcastTimeout);
        TimeSetTimeoutNever(gNmgr.securityTimeout);
    }

    /* The walks of one main-loop turn in which nothing arrives. */
    static void Turn() {
        NmgrCollectUdpMessages();
        NmgrCheckTimeouts();
    }

    static std::string Name(int k) {
        char name[16];
        snprintf(name, sizeof name, "m%03d", k);
        return name;
    }

    /* The machines the processes were told had dropped, in the order they were told. */
    static std::vector<std::string> Dropped() {
        std::vector<std::string> names;
        for (MsgPacketO* packet : nmgrlink::Delivered()) {
            MsgMessageO* message = nullptr;
            if (MsgPacketMsgType(packet) != NMGR_CONNECTION_DROPPED_MSG ||
                !MsgMessageFromPacket(&message, packet))
                continue;
            names.push_back(static_cast<CmgrMachineNameO*>(message->body)->machineName);
            ObjRelease(&message);
        }
        return names;
    }

    static void SetAt(TimeTimeoutO* timeout, int32_t seconds) {
        TimeOffsetO* offset = nullptr;
        TimeCreateOffset(&offset, seconds, 0);
        TimeSetTimeoutRelative(timeout, offset, gNmgr.now);
        ObjRelease(&offset);
    }
};

TEST_F(NmgrWalk, TimeOutsOfManyMachinesFireAtTheirTimesAfterTheMachinesWereQuiet) {
    constexpr int kMachines = 400;
    for (int k = 0; k < kMachines; ++k)
        ASSERT_NE(NewMachine(Name(k).c_str(), 100 + k), nullptr);
    Turn();
    EXPECT_EQ(gNmgr.busy.size(), 1u) << "only the local machine is walked while the others are idle";

    /* Every third machine connects; of those, the even ones are due now, the odd ones later,
     * m003 first of them. */
    TimeSetTimeoutNow(gNmgr.now);
    std::vector<std::string> due, later;
    for (int k = 0; k < kMachines; k += 3) {
        NmgrMachineT* machine = NmgrFindByName(Name(k).c_str());
        ASSERT_NE(machine, nullptr);
        machine->state = NMGR_STATE_CONNECTED;
        if (k % 2 == 0) {
            TimeSetTimeoutImmediate(NmgrTimeout(&machine->connectionTimeout));
            due.push_back(Name(k));
        } else {
            SetAt(NmgrTimeout(&machine->connectionTimeout), 3600 + k);
            later.push_back(Name(k));
        }
    }
    Turn();
    EXPECT_EQ(Dropped(), due) << "each due machine is disconnected once, in the table's order";
    for (const std::string& name : due)
        EXPECT_EQ(NmgrFindByName(name.c_str())->state, NMGR_STATE_DISCONNECTED) << name;
    for (const std::string& name : later)
        EXPECT_EQ(NmgrFindByName(name.c_str())->state, NMGR_STATE_CONNECTED) << name;
    const TimeTimeoutO* first = NmgrFindByName("m003")->connectionTimeout;
    EXPECT_EQ(gNmgr.nextEvent->seconds, first->seconds) << "the loop wakes for the earliest time-out";
    EXPECT_EQ(gNmgr.nextEvent->milliseconds, first->milliseconds);

    /* The disconnected machines are quiet again; the waiting ones still set the wake-up. */
    Turn();
    EXPECT_EQ(Dropped(), due) << "nothing fires twice";
    EXPECT_EQ(gNmgr.nextEvent->seconds, first->seconds);
    EXPECT_EQ(gNmgr.busy.size(), 1u + later.size());
}

TEST_F(NmgrWalk, AQuietMachineIsServedAgainWhenAMessageIsQueuedForIt) {
    Connect();
    Turn();
    ASSERT_EQ(gNmgr.busy.count(beta_->serial), 0u) << "connected without anything to do: quiet";

    MsgPacketO* packet = nmgrlink::MakePacket(300, 2);
    ASSERT_EQ(NmgrSendMessage(packet), 1);
    ObjRelease(&packet);
    NmgrCheckTimeouts(); /* the retry probe, due at once for a first packet */
    EXPECT_EQ(gNmgr.nextEvent->seconds, beta_->retryTimeout->seconds) << "next wake-up: the next probe";
    EXPECT_EQ(gNmgr.nextEvent->milliseconds, beta_->retryTimeout->milliseconds);
    NmgrDoNetworking(); /* the networking pass sends it as well */
    std::vector<NmgrMessageT> frames = ReceiveAll();
    ASSERT_EQ(frames.size(), 2u);
    for (const NmgrMessageT& frame : frames) {
        EXPECT_EQ(frame.packetType, NMGR_PACKET_DATA);
        EXPECT_EQ(frame.sequence, 0);
    }

    /* Acknowledged: nothing left to send, and the connection time-out keeps it walked. */
    ASSERT_TRUE(Inject(FrameFrom(Control(NMGR_PACKET_DATA_ACK, 0x1234, 0, 1))));
    Turn();
    EXPECT_TRUE(beta_->output.empty());
    EXPECT_EQ(gNmgr.busy.count(beta_->serial), 1u);
    TimeSetTimeoutImmediate(beta_->connectionTimeout);
    Turn();
    EXPECT_EQ(beta_->state, NMGR_STATE_DISCONNECTED);
    EXPECT_EQ(Dropped(), std::vector<std::string>{"beta"});
}

} // namespace
