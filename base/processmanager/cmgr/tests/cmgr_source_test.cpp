// Who a packet is from, on a whole machine (the built process, communications and network
// managers): a local process that writes another sender into its packet heads, or sends the
// communications manager the notices only its own message layer makes, stops nothing; the
// process manager's own shutdown still ends the machine.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "core/machinfo.h"
#include "core/msgbase.h"
#include "core/msgpacket.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/procbase.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"

namespace {

struct Forgery {
    const char* what;
    int32_t to;          /* destination process id on the local machine */
    int32_t type;        /* message type */
    int32_t fromId;      /* source process id on the local machine; -1: the sender's own */
    int32_t channelWord; /* non-zero: routing word and source of the channel with this id */
};

/* The forger's sends, all through its own connection. The channel ids cover the first
 * connections the communications manager accepted, the process manager's among them. */
std::vector<Forgery> Forgeries() {
    std::vector<Forgery> rows = {
        {"shutdown to the network manager as the process manager", MSG_NETMGR_PROCESS_ID, PMGR_SHUTDOWN_MSG,
         MSG_PROCMGR_PROCESS_ID, 0},
        {"ok-to-die to the network manager as the process manager", MSG_NETMGR_PROCESS_ID, PMGR_OK_TO_DIE_MSG,
         MSG_PROCMGR_PROCESS_ID, 0},
        {"shutdown to the communications manager as the process manager", MSG_COMMMGR_PROCESS_ID,
         PMGR_SHUTDOWN_MSG, MSG_PROCMGR_PROCESS_ID, 0},
        {"shutdown to the communications manager as itself", MSG_COMMMGR_PROCESS_ID, PMGR_SHUTDOWN_MSG, -1,
         0},
        {"kill to the communications manager as itself", MSG_COMMMGR_PROCESS_ID, PMGR_KILL_YOURSELF_MSG, -1,
         0},
        {"lost receive queue to the communications manager as itself", MSG_COMMMGR_PROCESS_ID,
         MSG_LOST_RECEIVE_QUEUE_MSG, MSG_COMMMGR_PROCESS_ID, 0},
        {"lost send queue to the communications manager", MSG_COMMMGR_PROCESS_ID, MSG_LOST_SEND_QUEUE_MSG, -1,
         0},
    };
    for (int32_t channel = 1; channel <= 12; channel++)
        rows.push_back(
            {"channel down of a connection", MSG_COMMMGR_PROCESS_ID, MSG_CHANNEL_DOWN_MSG, -1, channel});
    return rows;
}

/* put - a little-endian word of the packet head */
void put(MsgPacketO* packet, int32_t offset, int32_t value) {
    auto* at = static_cast<unsigned char*>(packet->data.data) + offset;
    for (int i = 0; i < 4; i++)
        at[i] = static_cast<unsigned char>(uint32_t(value) >> (8 * i));
}

bool Send(const Forgery& row) {
    MsgAddressO* to = nullptr;
    MsgAddressO* from = nullptr;
    MsgPacketO* packet = nullptr;
    const char* machine = MsgGetMachineName(MsgLocalAddress());
    bool ok = MsgCreateAddress(&to, machine, row.to) &&
              MsgCreateAddress(&from, machine, row.fromId >= 0 ? row.fromId : ProcGetId()) &&
              MsgCreatePacket(&packet, to, from, row.type, nullptr);
    if (ok && row.channelWord != 0) {
        put(packet, MSG_PACKET_ROUTING_OFFSET, -row.channelWord);
        put(packet, MSG_PACKET_SOURCE_OFFSET, MSG_MACHINE_ID_CHANNEL);
        put(packet, MSG_PACKET_SOURCE_OFFSET + 4, row.channelWord);
    }
    ok = ok && MsgDispatch(&packet);
    ObjRelease(&packet);
    ObjRelease(&from);
    ObjRelease(&to);
    return ok;
}

/* The forger: an ordinary process started outside, adopted by the process manager. Each
 * question to the network manager goes through both managers after every packet sent before
 * it on the same connection, so an answer shows that neither has stopped. */
int Forger(const std::string& notes) {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Forger", PROC_TAG_END))
        return 10;
    const char* self = MsgGetMachineName(MsgLocalAddress());
    if (MachInfoFind(self) != 1)
        return 11;
    for (const Forgery& row : Forgeries())
        if (!Send(row))
            return 12;
    hvtest::AppendLine(notes, "sent");
    int32_t after = MachInfoFind(self);
    hvtest::AppendLine(notes, "answered " + std::to_string(after));
    ProcCleanup(0);
    return 99;
}

std::vector<int> Running(const std::string& program) {
    return hvtest::DescendantPids(hvtest::BuiltProgram(program));
}

TEST(CmgrSources, ALocalProcessForgingTheProcessManagerStopsNothingButTheTrueShutdownEndsTheMachine) {
    hvtest::Machine machine;
    ASSERT_TRUE(machine.IpcReady()) << "no IPC namespace of the test's own";
    ASSERT_TRUE(machine.Start()) << machine.TraceText() << machine.CmgrTraceText();
    std::string notes = machine.home.file("forger.notes");
    int forger = hvtest::StartChild([notes] { return Forger(notes); });
    EXPECT_EQ(hvtest::WaitExit(forger, std::chrono::seconds(60)), 0) << hvtest::ReadFile(notes);
    EXPECT_EQ(hvtest::ReadFile(notes), "sent\nanswered 1\n") << machine.CmgrTraceText();

    /* Both managers and the process manager run on, and the forgeries were seen as such. */
    EXPECT_TRUE(machine.PmgrRunning());
    EXPECT_EQ(Running("hvnmgr").size(), 1u);
    EXPECT_EQ(Running("hvcmgr").size(), 1u);
    std::string cmgr = machine.CmgrTraceText();
    EXPECT_NE(cmgr.find("names 1:1 as its source, dropped"), std::string::npos) << cmgr;
    EXPECT_NE(cmgr.find("Ignoring PMGR_SHUTDOWN_MSG from 1:"), std::string::npos) << cmgr;
    EXPECT_EQ(machine.NmgrTraceText().find("Told to stop"), std::string::npos);

    /* hvpmgr shutdown: the process manager's own word still ends the machine, both managers
     * with it. */
    EXPECT_TRUE(machine.Shutdown());
    EXPECT_TRUE(hvtest::WaitFor([] { return Running("hvnmgr").empty() && Running("hvcmgr").empty(); },
                                std::chrono::seconds(30)));
    EXPECT_NE(machine.NmgrTraceText().find("Told to stop (PMGR_SHUTDOWN_MSG)"), std::string::npos);
}

} // namespace
