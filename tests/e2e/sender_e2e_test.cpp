// Messages from an ordinary local process never stop a daemon of a running server. After one
// backup, a process that joins the machine as id 150 sends every message type of the
// vocabulary to each daemon in turn: with no body, with a body of each of several kinds and
// with a body cut short. After each daemon's batch every daemon still runs under the same
// pid and answers a ping, and "hvpmgr status" says the machine runs; the life-cycle messages
// among them are dropped, each with a line in the target's trace; at the end the media
// database still holds the backup.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/msgpacket.h"
#include "core/msgsend.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "e2emachine.h"
#include "hv/bytes.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"

namespace {

struct RoleHook {
    RoleHook() { e2etest::SeedDriveRole(); }
};
RoleHook gRoleHook;

const std::vector<int32_t>& allTypes() {
    static const std::vector<int32_t> types = {
#define HV_MESSAGE_TYPE(name, number) number,
#include "messages/msgtypes.def"
    };
    return types;
}

/* The control messages of a process's life cycle: from process 150 each is dropped. */
const int32_t kLifeCycle[] = {
    MSG_LOST_RECEIVE_QUEUE_MSG,        MSG_LOST_SEND_QUEUE_MSG,   MSG_UNEXPECTED_RECEIVE_ERROR_MSG,
    MSG_UNEXPECTED_SEND_ERROR_MSG,     MSG_NO_ADOPTION_FILE_MSG,  MSG_INVALID_ADOPTION_FILE_MSG,
    MSG_FATAL_SUBSYSTEM_ERROR_MSG,     PMGR_KILL_YOURSELF_MSG,    PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG,
    PMGR_CHANGE_FROM_READY_RETURN_MSG, MSG_FATAL_SELECT_ERROR_MSG};

/* The messages of the connection itself: the communications manager takes them from the
 * sender's own connection (a disconnect closes it) and no daemon ever sees them. */
const int32_t kConnection[] = {MSG_DISCONNECT_MSG,   MSG_FLUSH_CHANNEL_MSG,
                               MSG_CONNECTED_OK_MSG, MSG_IPC_CONNECT_MSG,
                               MSG_CHANNEL_AUTH_MSG, MSG_SET_PROCESS_CONTEXT_REQUEST_MSG,
                               MSG_PROXY_SOURCE_MSG};

bool ofTheConnection(int32_t type) {
    return std::find(std::begin(kConnection), std::end(kConnection), type) != std::end(kConnection);
}

/* The bodies sent with each type: none, then one of each kind. */
std::vector<void*> bodies() {
    std::vector<void*> made{nullptr};
    made.push_back(ObjStringNew("sender"));
    made.push_back(ObjIntegerNew(7));
    made.push_back(ObjBooleanNew(1));
    made.push_back(ObjDataFieldNew("\x01\x02\x03\x04", 4));
    made.push_back(ListNewFromPool(0, MemGetDefaultPoolId()));
    made.push_back(hvtest::LocalProcess(150));
    return made;
}

/* Besides the bodies above, each type goes with this many kinds of the registry, zero
 * filled, taken in turn, so that every kind of the system is sent to every daemon. */
constexpr int kRegistryKinds = 3;

/* registryBody - the kind at that turn of the registry's primary rows, every field zero */
void* registryBody(int turn) {
    static const std::vector<const ObjKindT*> kinds = [] {
        std::vector<const ObjKindT*> primary;
        int32_t count = 0;
        const ObjKindT* table = ObjKindTable(&count);
        for (int32_t i = 0; i < count; i++)
            if (table[i].shape == 0)
                primary.push_back(&table[i]);
        return primary;
    }();
    const ObjKindT* kind = kinds[size_t(turn) % kinds.size()];
    void* body = nullptr;
    ObjCreateInternal(&body, OBJ_SIZE_UNSPECIFIED, kind->magic, kind->format, nullptr, MemGetDefaultPoolId());
    return body;
}

/* sendTruncated - the type with a string body whose serialisation is cut in the middle */
bool sendTruncated(MsgAddressO* to, int32_t type) {
    ObjStringO* text = ObjStringNew("a body that will not arrive whole");
    MsgPacketO* packet = nullptr;
    bool made = MsgCreatePacket(&packet, to, MsgLocalAddress(), type, text) == 1;
    ObjRelease(&text);
    if (!made)
        return false;
    int32_t size = packet->data.size - 12;
    auto* bytes = static_cast<uint8_t*>(packet->data.data);
    packet->data.size = size;
    hv::PutLe32(bytes + MSG_PACKET_LENGTH_OFFSET, uint32_t(size));
    hv::PutLe32(bytes + MSG_PACKET_HEAD_SIZE, uint32_t(size - MSG_PACKET_HEAD_SIZE));
    return MsgDispatch(&packet) == 1;
}

void drain() {
    for (MsgMessageO* reply = nullptr; MsgPoll(&reply) == 1 && reply != nullptr;)
        ObjRelease(&reply);
}

/* sendBatch - in a child joined as 150: every type with each body to the target, then a
 * ping to each of the daemons; 0 when every one answered, else the first id that did not */
int sendBatch(int32_t target, const std::vector<int32_t>& daemons) {
    if (!hvtest::JoinAs(150))
        return 200;
    MsgAddressO* to = hvtest::LocalProcess(target);
    std::vector<void*> kinds = bodies();
    int sent = 0;
    for (int32_t type : allTypes()) {
        /* The process manager's own shutdown command is a kill from any local process. */
        if ((target == MSG_PROCMGR_PROCESS_ID && type == PMGR_KILL_YOURSELF_MSG) || ofTheConnection(type))
            continue;
        for (void* body : kinds) {
            if (MsgSendObject(to, type, body) != 1)
                return 201;
        }
        if (!sendTruncated(to, type))
            return 202;
        /* A kind that this process cannot make or write (a pointer field, a shape of
         * another template) is left out: the pings below tell a lost connection. */
        for (int k = 0; k < kRegistryKinds; k++) {
            void* body = registryBody(sent * kRegistryKinds + k);
            if (body != nullptr)
                MsgSendObject(to, type, body);
            ObjRelease(&body);
        }
        if (++sent % 32 == 0)
            drain();
    }
    for (int32_t id : daemons) {
        MsgAddressO* peer = hvtest::LocalProcess(id);
        bool answered = hvtest::PingUntilAnswered(peer, std::chrono::seconds(90));
        ObjRelease(&peer);
        if (!answered)
            return id;
    }
    return 0;
}

/* The id the process manager gave a program it started: its first argument. */
int32_t startedId(int pid) {
    std::string line = hvtest::ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
    size_t first = line.find('\0');
    return first == std::string::npos ? -1 : atoi(line.c_str() + first + 1);
}

/* Each message goes with this many bodies: none, each kind, cut short, those of the
 * registry. */
constexpr int kBodies = 8 + kRegistryKinds;

/* The life-cycle messages that reach a daemon: the communications manager itself drops the
 * failure notices of the message layer (3 to 6) on every connection. */
int reachingLifeCycle(int32_t target) {
    int n = 0;
    for (int32_t type : kLifeCycle)
        n += type > MSG_UNEXPECTED_SEND_ERROR_MSG &&
             !(target == MSG_PROCMGR_PROCESS_ID && type == PMGR_KILL_YOURSELF_MSG);
    return n;
}

struct Daemon {
    int32_t id;
    std::string program;
    std::string dropped; /* the trace line of a dropped control message */
    int perBatch;        /* how many of its batch it drops at least */
};

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

TEST(SenderEndToEnd, NoMessageFromAnOrdinaryProcessStopsADaemon) {
    e2etest::Server server;
    ASSERT_TRUE(server.Seeded());
    const std::string source = server.home().file("source");
    mkdir(source.c_str(), 0700);
    hvtest::WriteFile(source + "/kept", "a file the backup keeps\n");
    ASSERT_TRUE(server.Start()) << server.machine().TraceText();
    hvtest::RunResult backup = server.Drive({"backup", "Nightly", source});
    ASSERT_EQ(backup.status, 0) << backup.out << backup.err << server.Traces();

    const std::string entitled = "sender not entitled";
    /* The communications manager's own end (kill, ok-to-die, shutdown) and the network
     * manager's (ok-to-die, shutdown) are the local process manager's word. */
    std::vector<Daemon> daemons = {{1, "hvpmgr", entitled, reachingLifeCycle(1) * kBodies},
                                   {2, "hvcmgr", "Ignoring PMGR_", 3 * kBodies},
                                   {3, "hvnmgr", "Ignoring PMGR_", 2 * kBodies}};
    for (const auto& [id, program] : std::vector<std::pair<int32_t, std::string>>{
             {4, "hvmedmgr"}, {5, "hvsched"}, {7, "hvlogdaemon"}, {8, "hvavp"}})
        daemons.push_back({id, program, entitled, reachingLifeCycle(id) * kBodies});
    /* the device manager that the media manager's scan started */
    std::vector<int> devmgr = hvtest::DescendantPids(hvtest::BuiltProgram("hvdevmgr"));
    ASSERT_EQ(devmgr.size(), 1u);
    int32_t devmgrId = startedId(devmgr[0]);
    daemons.push_back({devmgrId, "hvdevmgr", entitled, reachingLifeCycle(devmgrId) * kBodies});
    const std::string notice = "a failure notice of the message layer comes only from within";
    std::vector<int32_t> ids;
    std::map<std::string, std::vector<int>> pids;
    for (const Daemon& d : daemons) {
        /* the communications and network managers answer no ping: pings to the others pass
         * the one, MachineAnswers asks the other */
        if (d.id != MSG_COMMMGR_PROCESS_ID && d.id != MSG_NETMGR_PROCESS_ID)
            ids.push_back(d.id);
        pids[d.program] = hvtest::DescendantPids(hvtest::BuiltProgram(d.program));
        ASSERT_EQ(pids[d.program].size(), 1u) << d.program;
    }

    for (const Daemon& d : daemons) {
        const std::string before = hvtest::TraceTextIn(server.home().path(), d.program);
        const std::string cmgrBefore = server.machine().CmgrTraceText();
        int child = hvtest::StartChild([&] { return sendBatch(d.id, ids); });
        int status = hvtest::WaitExit(child, std::chrono::minutes(3));
        ASSERT_EQ(status, 0) << "batch to " << d.program
                             << " (200 and up: the sender could not join or send; else the id that "
                                "answered no ping): "
                             << server.Traces();
        for (const Daemon& other : daemons)
            EXPECT_EQ(hvtest::DescendantPids(hvtest::BuiltProgram(other.program)), pids[other.program])
                << other.program << " after the batch to " << d.program;
        EXPECT_EQ(server.machine().Run({"status"}).out, "Process manager is RUNNING\n");
        /* The network manager answers no ping, so the batch's sender cannot wait until it has
         * read its whole batch: it may still be dropping it when the probe asks and waits its
         * two seconds for the answer. */
        EXPECT_TRUE(
            hvtest::WaitFor([] { return hvtest::MachineAnswers("testhost"); }, std::chrono::seconds(90)))
            << "after the batch to " << d.program;
        /* Each life-cycle message that reached the daemon was dropped with its trace line,
         * with each of its bodies; the failure notices never left the connection. */
        const std::string after = hvtest::TraceTextIn(server.home().path(), d.program);
        EXPECT_GE(count(after, d.dropped) - count(before, d.dropped), d.perBatch) << d.program;
        const std::string cmgrAfter = server.machine().CmgrTraceText();
        EXPECT_EQ(count(cmgrAfter, notice) - count(cmgrBefore, notice), 4 * kBodies) << d.program;
    }

    ASSERT_TRUE(server.machine().Shutdown());
    EXPECT_EQ(count(server.Backups(), "backup Nightly 1"), 1) << server.Backups();
}

} // namespace
