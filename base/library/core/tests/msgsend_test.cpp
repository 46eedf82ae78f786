// The receive queue and the send path: queue order (append, requeue, pushed lists),
// receiving without blocking, the sender kept by MsgSendToSelf, refused packets, the
// typed wait that stops at a lost machine, due alarms, low-level handlers, the comms port,
// the IPC filter's controls and bookkeeping, and the connection to the communications
// manager of a running machine: registration, routing between two processes, loss of the
// connection and the answer for a task request to a machine that went down.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdarg.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/cfg.h"
#include "core/context.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgchannel.h"
#include "core/msgpacket.h"
#include "core/msgsend.h"
#include "core/net.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timer.h"
#include "core/trace.h"
#include "coretest.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "core/procapi.h"
#include "messages/cmgr.h"

namespace {

// The ids matter to the tests: the control messages refused further down are traced as coming from
// 4:42, which is farhost's Id=4 followed by the process id.
const char kMachines[] = "[hosta]\nId=1\n\n[farhost]\nId=4\n\n";
/* The same machines as the running machine's network manager takes them: it keeps no stanza
 * of its own machine's name and needs the networks of every other. */
const std::string kRunningMachines =
    std::string("[farhost]\nId=4\nNetworks=") + hvtest::kUnreachableNetwork + "\n\n";

// Makes an object of the kind given by magic and format and hands its one reference to the caller.
// A failed creation is recorded by EXPECT_EQ and yields null, so T has to match the magic and the
// format for the fields set afterwards to land in the right places.
template <typename T> T* create(uint32_t magic, const char* format) {
    void* made = nullptr;
    EXPECT_EQ(ObjCreateInternal(&made, OBJ_SIZE_UNSPECIFIED, magic, format, nullptr, MemGetDefaultPoolId()),
              1);
    return static_cast<T*>(made);
}

MsgAddressO* address(const char* machine, int32_t id) {
    MsgAddressO* a = nullptr;
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and so do not
    // compile in a helper that returns something. The caller owns the address.
    EXPECT_EQ(MsgCreateAddress(&a, machine, id), 1);
    return a;
}

// Packs a message addressed to this process, as if the given source had sent it. The source and
// the body stay the caller's: callers release their own references after the call.
MsgPacketO* packetFrom(MsgAddressO* source, int32_t type, void* body) {
    MsgPacketO* p = nullptr;
    EXPECT_EQ(MsgCreatePacket(&p, MsgLocalAddress(), source, type, body), 1);
    return p;
}

// Reads a 32-bit little-endian word at a byte offset of the packet: the bytes 3C 00 00 00 give 60.
// The bytes are widened to unsigned before the shift, so a high top byte does not overflow a
// signed int. The offset and the three bytes after it must lie inside the packet's data.
int32_t headWord(const MsgPacketO* packet, int32_t offset) {
    const auto* b = static_cast<const uint8_t*>(packet->data.data) + offset;
    return int32_t(uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24));
}

/* The types in the receive queue, front first, without taking anything. */
std::vector<int32_t> queuedTypes() {
    // Walks the context's own list and borrows the items: no reference is taken and the order is
    // not disturbed, so a test can look at the queue between two steps. A list that does not exist
    // counts as empty.
    std::vector<int32_t> types;
    auto* list = static_cast<ListO*>(gtHvContext.messages.receiveList);
    for (ListNodeO* node = list ? list->first : nullptr; node != nullptr; node = node->next)
        types.push_back(MsgPacketMsgType(static_cast<MsgPacketO*>(node->item)));
    return types;
}

// Each popped packet belongs to the loop, which releases it before asking for the next. The loop
// ends when the pop reports an empty queue.
void drainQueue() {
    MsgPacketO* p = nullptr;
    while (MsgReceivePopPacket(&p))
        ObjRelease(&p);
}

/* One line of this test's own into the process's trace. */
void traceLine(const char* text, ...) {
    va_list args;
    va_start(args, text);
    TraceMessageVa(nullptr, "MSGTEST ", 1, 0, TRACE_ALWAYS, text, args);
    va_end(args);
}

// A process without a connection to any manager: what the tests send to themselves goes straight
// into the receive queue, and packets from others are built by hand and pushed or filtered.
class Queue : public hvtest::CoreTest {
protected:
    hvtest::TempHome home;
    // The files are written in the constructor, which gtest runs before SetUp, so they are there
    // by the time the library reads its configuration.
    Queue() {
        home.write("config/configure.cfg", "[Machine]\nName=hosta\n");
        home.write("etc/machines.dat", kMachines);
    }
    void TearDown() override {
        // Emptied before the base fixture tears down, so that a test may leave packets queued
        // without their memory outliving it.
        drainQueue();
        hvtest::CoreTest::TearDown();
    }
};

// Three ways into the queue. 10 and 11 are appended; 12 is requeued at the front, giving 12, 10,
// 11; the list 20, 21, 22 is then pushed to the front one item after another, so its last item
// ends up first: 22, 21, 20, 12, 10, 11.
TEST_F(Queue, AppendRequeueAndPushedListsKeepTheirOrder) {
    ASSERT_EQ(MsgSendObjectToSelf(10, nullptr), 1);
    ASSERT_EQ(MsgSendObjectToSelf(11, nullptr), 1);
    MsgMessageO* m = nullptr;
    ASSERT_EQ(MsgCreate(&m, MsgLocalAddress(), 12, nullptr), 1);
    ASSERT_EQ(MsgRequeue(m), 1); // next to be received
    ObjRelease(&m);

    ListO* list = nullptr;
    ASSERT_EQ(ListCreateFromPool(&list, MSG_PACKET_MAGIC, MemGetDefaultPoolId()), 1);
    for (int32_t type : {20, 21, 22}) {
        MsgPacketO* p = packetFrom(MsgLocalAddress(), type, nullptr);
        // The list takes over the packet's reference through the pointer, which is why the loop
        // does not release p.
        ListPushLastItemInternal(list, reinterpret_cast<void**>(&p));
    }
    ASSERT_EQ(MsgPushPackets(list), 1);
    // Starts at -1 so that a count which was not written cannot pass for an empty list. Zero shows
    // that the packets moved from the list to the queue.
    int32_t left = -1;
    ListGetItemCount(list, &left);
    EXPECT_EQ(left, 0);
    ObjRelease(&list);

    EXPECT_EQ(queuedTypes(), (std::vector<int32_t>{22, 21, 20, 12, 10, 11}));
    EXPECT_EQ(MsgReceiveCount(), 6);
}

TEST_F(Queue, ReceiveTakesAQueuedMessageWithoutBlockingAndPollFindsNothingElse) {
    ASSERT_EQ(MsgSendObjectToSelf(MSG_PING_MSG, nullptr), 1);
    MsgMessageO* m = nullptr;
    // With a time-out that does not expire, this call would hang if it went to the select before
    // looking at the queue.
    ASSERT_EQ(MsgReceive(&m, nullptr), 1); // the default time-out never expires
    EXPECT_EQ(MsgType(m), MSG_PING_MSG);
    ObjRelease(&m);
    EXPECT_EQ(MsgPoll(&m), 0);
    EXPECT_EQ(m, nullptr);
}

TEST_F(Queue, SendToSelfKeepsTheSenderSoAReplyAnswersIt) {
    MsgAddressO* first = address("farhost", 77);
    MsgMessageO* m = nullptr;
    ASSERT_EQ(MsgCreate(&m, MsgLocalAddress(), 500, nullptr), 1);
    // The address set by MsgCreate is released before it is replaced. The message then owns the
    // reference in first, so the test does not release first itself.
    ObjRelease(&m->source);
    m->source = first;
    ASSERT_EQ(MsgSendToSelf(m), 1);
    ObjRelease(&m);
    ASSERT_EQ(MsgPoll(&m), 1);
    ASSERT_NE(m->source, nullptr);
    EXPECT_STREQ(m->source->machineName, "farhost");
    EXPECT_EQ(m->source->processId, 77);
    ObjRelease(&m);
}

// Goes from no pointer, through a pointer to null and an object of another kind, to a real packet
// object whose contents do not hold up. Each is refused with 0 and the queue stays empty.
TEST_F(Queue, PushPacketRefusesWhatIsNotAWholePacket) {
    MsgPacketO* none = nullptr;
    EXPECT_EQ(MsgReceivePushPacket(nullptr), 0);
    EXPECT_EQ(MsgReceivePushPacket(&none), 0);
    EXPECT_TRUE(hvtest::TracedContaining("MsgReceivePushPacket: invalid poPacket"));

    ObjStringO* notAPacket = ObjStringNew("x");
    EXPECT_EQ(MsgReceivePushPacket(reinterpret_cast<MsgPacketO**>(&notAPacket)), 0);
    EXPECT_TRUE(hvtest::TracedContaining("MsgReceivePushPacket: invalid oPacket OBJ_STRING"));
    ObjRelease(&notAPacket);

    // The right kind of object, but its 100 bytes were not laid out as a message. Refusing it
    // still takes it from the caller: the pointer comes back null and the test has nothing left to
    // release.
    MsgPacketO* shortPacket = create<MsgPacketO>(MSG_PACKET_MAGIC, "d;");
    shortPacket->data.data = MemAllocateFromPool(100, MemGetDefaultPoolId());
    shortPacket->data.size = 100;
    EXPECT_EQ(MsgReceivePushPacket(&shortPacket), 0);
    EXPECT_EQ(shortPacket, nullptr);
    EXPECT_TRUE(hvtest::TracedContaining("MsgReceivePushPacket: invalid contents"));
    EXPECT_EQ(MsgReceiveCount(), 0);
}

TEST_F(Queue, TypedWaitTakesTheMatchAndLeavesTheRestInOrder) {
    MsgAddressO* a = address("hosta", 40);
    MsgAddressO* b = address("hosta", 41);
    // The queue holds 5 from a, 1003 from b, 1003 from a, 6 from a. A wait for 1003 from a has to
    // pass over the first, which has the wrong type, and the second, which has the wrong sender,
    // and take the third. What remains is 5, 1003, 6 in the order of arrival.
    for (auto [from, type] : {std::pair{a, 5}, std::pair{b, 1003}, std::pair{a, 1003}, std::pair{a, 6}}) {
        MsgPacketO* p = packetFrom(from, type, nullptr);
        ASSERT_EQ(MsgReceivePushPacket(&p), 1);
    }
    MsgMessageO* m = nullptr;
    ASSERT_EQ(MsgReceiveMsgTypeFromAddress(&m, 1003, a, gtMsgImmediateTimeout), 1);
    EXPECT_EQ(m->source->processId, 40);
    ObjRelease(&m);
    EXPECT_EQ(queuedTypes(), (std::vector<int32_t>{5, 1003, 6}));
    ASSERT_EQ(MsgReceiveMsgTypeFromAddress(&m, 0, b, gtMsgImmediateTimeout), 1); // any type from b
    EXPECT_EQ(MsgType(m), 1003);
    ObjRelease(&m);
    ObjRelease(&a);
    ObjRelease(&b);
}

// The notice ends the wait with 0 and no message, since an answer from that machine can no longer
// come. It is left in the queue so that whoever handles lost machines still receives it.
TEST_F(Queue, TypedWaitStopsAtTheLossOfTheWantedMachineAndLeavesTheNotice) {
    MsgAddressO* far = address("farhost", 9);
    auto* down = create<CmgrMachineNameO>(CMGR_MACHINE_DOWN_MAGIC, "s;");
    // Written in capitals while the wanted address says farhost: the machine names are compared
    // without regard to case.
    down->machineName = StrDuplicateIntoPool("FARHOST", MemGetDefaultPoolId());
    MsgPacketO* p = packetFrom(MsgCommMgrAddress(), CMGR_MACHINE_DOWN_MSG, down);
    ObjRelease(&down);
    ASSERT_EQ(MsgReceivePushPacket(&p), 1);

    TimeTimeoutO* limit = nullptr;
    // Bounds the wait at 30 seconds should the notice not end it.
    ASSERT_EQ(TimeCreateAndSetTimeout(&limit, 30, 0), 1);
    MsgMessageO* m = nullptr;
    EXPECT_EQ(MsgReceiveMsgTypeFromAddress(&m, PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, far, limit), 0);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(queuedTypes(), (std::vector<int32_t>{CMGR_MACHINE_DOWN_MSG}));
    ObjRelease(&limit);
    ObjRelease(&far);
}

// Neither an address nor a time-out is given, so nothing but the queued notice can end this wait.
// As with a lost machine, the notice itself stays queued.
TEST_F(Queue, LostQueueNoticesEndATypedWaitWithoutAnAddress) {
    ASSERT_EQ(MsgSendObjectToSelf(MSG_LOST_SEND_QUEUE_MSG, nullptr), 1);
    MsgMessageO* m = nullptr;
    EXPECT_EQ(MsgReceiveMsgTypeFromAddress(&m, 1003, nullptr, nullptr), 0);
    EXPECT_EQ(MsgReceiveCount(), 1);
}

// The alarm needs some function to call; the test looks only at the message that announces the
// alarm.
void noAlarm(void*) {}

TEST_F(Queue, ADueAlarmIsQueuedBeforeTheSelect) {
    TimeOffsetO* now = nullptr;
    // An offset of zero makes the alarm due at once, so the very next poll has to find it and turn
    // it into a message, although no socket is ready.
    ASSERT_EQ(TimeCreateOffset(&now, 0, 0), 1);
    ASSERT_EQ(TimrSetAlarmRelative(noAlarm, nullptr, now), 1);
    ObjRelease(&now);
    MsgMessageO* m = nullptr;
    ASSERT_EQ(MsgPoll(&m), 1);
    EXPECT_EQ(MsgType(m), TIMER_CALLBACK_MSG);
    ObjRelease(&m);
    // The fired alarm waits for a wait loop to run it; nothing runs it here.
    ListReleaseAll(static_cast<ListO*>(gtHvContext.wait.firedAlarms));
}

// What the handler saw of one select. The test sets the socket beforehand; the handler fills in
// the other two fields.
struct Seen {
    int calls = 0;
    bool readable = false;
    int socket = -1;
};

// Global because the handler is a plain function whose second argument is the registered cookie,
// and the test uses that cookie to check the matching on removal.
Seen gSeen;
void recordReadyGlobal(NetSelectMask* masks, void*) {
    ++gSeen.calls;
    // The masks are tested for null first, so a call without result masks counts as not readable
    // instead of failing inside the lookup.
    gSeen.readable = masks != nullptr && NetIsReadSelectSet(masks, gSeen.socket);
}

TEST_F(Queue, HandlersSeeTheResultMasksOfTheSelect) {
    EXPECT_EQ(MsgHandlerAdd(nullptr, nullptr), 0);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    gSeen.socket = pair[0];
    ASSERT_EQ(MsgAddReadSelect(pair[0]), 1);
    EXPECT_EQ(MsgIsReadSelectSet(pair[0]), 1);
    EXPECT_EQ(MsgIsWriteSelectSet(pair[0]), 0);
    ObjIntegerO* cookie = ObjIntegerNew(7);
    ASSERT_EQ(MsgHandlerAdd(recordReadyGlobal, cookie), 1);
    // The byte is not read anywhere in this test, so the socket stays readable for every later
    // select.
    ASSERT_EQ(write(pair[1], "x", 1), 1);
    EXPECT_EQ(MsgPending(), 1);

    TimeTimeoutO* limit = nullptr;
    ASSERT_EQ(TimeCreateAndSetTimeout(&limit, 5, 0), 1);
    // One round of the select: it finds the waiting byte and calls the handler once with the
    // result masks.
    MsgUpdateReceiveList(limit);
    EXPECT_EQ(gSeen.calls, 1);
    EXPECT_TRUE(gSeen.readable);

    // A handler is identified by its function and cookie together: the right function with another
    // cookie removes nothing, and the same pair can be removed once.
    EXPECT_EQ(MsgHandlerRemove(recordReadyGlobal, nullptr), 0); // another cookie
    EXPECT_EQ(MsgHandlerRemove(recordReadyGlobal, cookie), 1);
    EXPECT_EQ(MsgHandlerRemove(recordReadyGlobal, cookie), 0);
    // The socket is still readable, so this round has something to report. The count stays at 1
    // because the handler is gone, not because nothing happened.
    MsgUpdateReceiveList(limit);
    EXPECT_EQ(gSeen.calls, 1);
    ObjRelease(&limit);
    ObjRelease(&cookie);
    // Taken out of the select mask before it is closed, since a closed descriptor left in the mask
    // would make later selects fail.
    MsgRemoveReadSelect(pair[0]);
    close(pair[0]);
    close(pair[1]);
}

TEST_F(Queue, RemoteControlsActOnlyForTheLocalProcessManager) {
    // The query value reports the current level without changing it. The test asks for one more
    // than that, so that an obeyed message can be told from an ignored one.
    int32_t before = TraceSetLevelInternal(TRACE_LEVEL_QUERY);
    MsgAddressO* stranger = address("hosta", 42);
    ObjIntegerO* level = ObjIntegerNew(before + 1);

    // The sender runs on this very machine but is not the process manager. The filter still
    // consumes the message, so the unchanged level is what shows the refusal.
    MsgPacketO* p = packetFrom(stranger, MSG_SET_TRACE_LEVEL_MSG, level);
    EXPECT_EQ(MsgIpcFilterPacket(nullptr, &p), 0); // consumed, not queued
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(TraceSetLevelInternal(TRACE_LEVEL_QUERY), before);

    p = packetFrom(MsgProcMgrAddress(), MSG_SET_TRACE_LEVEL_MSG, level);
    EXPECT_EQ(MsgIpcFilterPacket(nullptr, &p), 0);
    EXPECT_EQ(TraceSetLevelInternal(TRACE_LEVEL_QUERY), before + 1);
    TraceSetLevelInternal(before);

    // Being the process manager is not enough for this one: a name that leads out of the trace
    // directory is refused whoever sends it, and the message is consumed all the same.
    ObjStringO* path = ObjStringNew("../../etc/passwd");
    p = packetFrom(MsgProcMgrAddress(), MSG_SET_TRACE_FILE_MSG, path);
    EXPECT_EQ(MsgIpcFilterPacket(nullptr, &p), 0);
    EXPECT_TRUE(hvtest::TracedContaining("Refusing trace file name '../../etc/passwd'"));

    p = packetFrom(stranger, MSG_KEEP_ALIVE_MSG, nullptr);
    EXPECT_EQ(MsgIpcFilterPacket(nullptr, &p), 0);
    p = packetFrom(stranger, MSG_PING_MSG, nullptr);
    EXPECT_EQ(MsgIpcFilterPacket(nullptr, &p), 1); // ordinary traffic is queued
    ASSERT_NE(p, nullptr);
    ObjRelease(&p);
    // A result of 1 tells the caller to queue the packet and leaves it in the caller's hands. The
    // filter did not queue the ping itself.
    EXPECT_EQ(MsgReceiveCount(), 0);
    ObjRelease(&path);
    ObjRelease(&level);
    ObjRelease(&stranger);
}

TEST_F(Queue, TraceFileAndMemoryReportComeFromAnyProcessOfThisMachineOnly) {
    int32_t before = TraceSetLevelInternal(TRACE_LEVEL_QUERY);
    MsgAddressO* neighbour = address("hosta", 42); /* a viewer, say: not the process manager */
    MsgAddressO* remote = address("farhost", 42);
    const std::string file = home.file("trace/viewer.log");
    const std::string remoteFile = home.file("trace/remote.log");
    // The filter returns 0 and takes the packet whether it obeys or ignores the request, so the
    // outcome has to be read from the trace and from the files.
    auto send = [](MsgAddressO* from, int32_t type, void* body) {
        MsgPacketO* p = packetFrom(from, type, body);
        EXPECT_EQ(MsgIpcFilterPacket(nullptr, &p), 0); // consumed, whoever sent it
        EXPECT_EQ(p, nullptr);
    };

    ObjStringO* remoteName = ObjStringNew("remote.log");
    send(remote, MSG_SET_TRACE_FILE_MSG, remoteName);
    send(remote, MSG_LOG_MEMORY_USAGE_MSG, nullptr);
    EXPECT_TRUE(hvtest::Traced("Ignoring control message 2714 from 4:42"));
    EXPECT_TRUE(hvtest::Traced("Ignoring control message 2715 from 4:42"));
    // Checked before the neighbour asks for its report, because that report puts the same line
    // into the recorded trace.
    EXPECT_FALSE(hvtest::TracedStartingWith("Objects: Count"));
    EXPECT_NE(access(remoteFile.c_str(), F_OK), 0);

    send(neighbour, MSG_LOG_MEMORY_USAGE_MSG, nullptr);
    EXPECT_TRUE(hvtest::TracedStartingWith("Objects: Count"));
    EXPECT_TRUE(hvtest::TracedStartingWith("Memory: Count"));

    ObjStringO* name = ObjStringNew("viewer.log");
    send(neighbour, MSG_SET_TRACE_FILE_MSG, name);
    // The line is looked up in the file itself: a bare name from a process of this machine ends up
    // in the trace directory of the home.
    traceLine("while tracing to the file");
    EXPECT_NE(hvtest::ReadFile(file).find("while tracing to the file"), std::string::npos);

    ObjStringO* empty = ObjStringNew("");
    send(neighbour, MSG_SET_TRACE_FILE_MSG, empty);
    traceLine("after the stop");
    EXPECT_EQ(hvtest::ReadFile(file).find("after the stop"), std::string::npos);

    /* One addressed to another machine is in transit (the network manager reads it here):
     * queued to be forwarded, not obeyed. */
    MsgAddressO* far = address("farhost", 100);
    ObjStringO* passing = ObjStringNew("passing.log");
    MsgPacketO* p = nullptr;
    ASSERT_EQ(MsgCreatePacket(&p, far, neighbour, MSG_SET_TRACE_FILE_MSG, passing), 1);
    EXPECT_EQ(MsgIpcFilterPacket(nullptr, &p), 1);
    ASSERT_NE(p, nullptr);
    ObjRelease(&p);
    EXPECT_NE(access(home.file("trace/passing.log").c_str(), F_OK), 0);
    ObjRelease(&passing);
    ObjRelease(&far);

    // The messages above changed where the trace goes. Recording and the level are put back for
    // the tests that follow.
    hvtest::StartRecordingTrace();
    TraceSetLevelInternal(before);
    ObjRelease(&empty);
    ObjRelease(&name);
    ObjRelease(&remoteName);
    ObjRelease(&remote);
    ObjRelease(&neighbour);
}

// An id of 0 stands for a process that has none yet. The attach message is addressed to hosta:33,
// and the filter takes 33 from that destination, so the local address changes with it. The id is
// set back to 0 at the end because it belongs to the whole test process.
TEST_F(Queue, AnAdoptedProcessTakesItsIdFromTheAttachMessage) {
    ASSERT_EQ(ProcGetId(), 0);
    MsgAddressO* adopted = address("hosta", 33);
    MsgPacketO* p = nullptr;
    ASSERT_EQ(MsgCreatePacket(&p, adopted, MsgProcMgrAddress(), PMGR_ATTACH_TO_SHM_MSG, nullptr), 1);
    EXPECT_EQ(MsgIpcFilterPacket(nullptr, &p), 1); // queued for the start-up hand-shake
    EXPECT_EQ(ProcGetId(), 33);
    EXPECT_EQ(MsgLocalAddress()->processId, 33);
    ObjRelease(&p);
    ObjRelease(&adopted);
    ProcSetId(0);
}

/* hearDeath - the process manager's notice of the peer's death, through the IPC filter as it
 * comes and then queued: true when both took it */
bool hearDeath(MsgAddressO* peer) {
    void* died = nullptr;
    if (ObjCreateInternal(&died, OBJ_SIZE_UNSPECIFIED, PMGR_PROCESS_DIED_MAGIC, "o;", nullptr,
                          MemGetDefaultPoolId()) != 1)
        return false;
    // The notice's body is about to hold the peer as its first field and will drop that reference
    // when it is released. The extra count keeps the caller's own reference valid.
    ObjIncRefCount(peer);
    *static_cast<MsgAddressO**>(died) = peer;
    MsgPacketO* p = packetFrom(MsgProcMgrAddress(), PMGR_PROCESS_DIED_MSG, died);
    ObjRelease(&died);
    bool passed = MsgIpcFilterPacket(nullptr, &p) == 1;
    // The push comes first in the condition so that it runs whatever the filter answered. If the
    // filter dropped the packet, p is null, the push refuses it, and the result is false.
    return MsgReceivePushPacket(&p) == 1 && passed;
}

TEST_F(Queue, ADeadPeerBringsItsChannelDownAndTheNoticeIsStillQueued) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    MsgAddressO* peer = address("hosta", 45);
    MsgChannelO* channel = nullptr;
    // The channel takes over pair[0]; the test closes only pair[1] itself.
    ASSERT_EQ(MsgChannelCreateInternal(&channel, pair[0], peer, 0, 0, 1, 0, 0), 1);
    MsgAddressO* channelAddress = nullptr;
    ASSERT_EQ(MsgChannelCreateAddress(&channelAddress, channel), 1);

    ASSERT_TRUE(hearDeath(peer));
    EXPECT_EQ(MsgChannelIsDown(channel), 1);
    // The filter brings the channel down while it looks at the notice, and that queues the
    // channel's message. The notice follows because it is pushed after the filter returns.
    EXPECT_EQ(queuedTypes(), (std::vector<int32_t>{MSG_CHANNEL_DOWN_MSG, PMGR_PROCESS_DIED_MSG}));

    ObjRelease(&channel);
    MsgChannelClose(&channelAddress);
    close(pair[1]);
    ObjRelease(&peer);
}

/* What a peer sent before it died is handed out before its channel's end: the packet read
 * ahead with the one taken, the one still in the socket, in order; then the channel goes
 * down. A packet that never came whole is dropped with it, and nothing is waited for. */
TEST_F(Queue, ADeadPeersLastPacketsAreQueuedBeforeItsChannelGoesDown) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    MsgAddressO* peer = address("hosta", 46);
    MsgChannelO* channel = nullptr;
    ASSERT_EQ(MsgChannelCreateInternal(&channel, pair[0], peer, 0, 1, 1, 0, 0), 1); /* a blocking one */
    MsgAddressO* channelAddress = nullptr;
    ASSERT_EQ(MsgChannelCreateAddress(&channelAddress, channel), 1);
    // Both frames go out in one write, so that receiving the first reads the second along with it
    // into the channel. That one can no longer be found in the socket.
    const std::string two = hvtest::NullBodyFrame(MSG_PING_MSG) + hvtest::NullBodyFrame(MSG_PONG_MSG);
    ASSERT_EQ(write(pair[1], two.data(), two.size()), ssize_t(two.size()));
    MsgPacketO* first = nullptr;
    ASSERT_EQ(MsgChannelReceiveData(&first, channel), 1);
    EXPECT_EQ(MsgPacketMsgType(first), MSG_PING_MSG);
    ObjRelease(&first);
    // One whole frame followed by the first 6 bytes of another. The other end stays open and the
    // channel is a blocking one, so a channel that waited for the missing rest would hang here.
    const std::string later =
        hvtest::NullBodyFrame(MSG_CHILD_INITIALIZED_MSG) + hvtest::NullBodyFrame(MSG_PING_MSG).substr(0, 6);
    ASSERT_EQ(write(pair[1], later.data(), later.size()), ssize_t(later.size()));

    ASSERT_TRUE(hearDeath(peer));
    EXPECT_EQ(MsgChannelIsDown(channel), 1);
    EXPECT_EQ(queuedTypes(), (std::vector<int32_t>{MSG_PONG_MSG, MSG_CHILD_INITIALIZED_MSG,
                                                   MSG_CHANNEL_DOWN_MSG, PMGR_PROCESS_DIED_MSG}));

    ObjRelease(&channel);
    MsgChannelClose(&channelAddress);
    close(pair[1]);
    ObjRelease(&peer);
}

/* ---- The comms port ---- */

struct PortCase {
    // Lines added below the [Machine] heading, each ending in its own newline.
    const char* config;
    int32_t port;
};

// gtest finds this by its name and argument type and uses it to show the case in its output, in
// place of the bytes of the struct.
void PrintTo(const PortCase& c, std::ostream* os) {
    *os << '"' << c.config << "\" -> " << c.port;
}

class CommsPort : public ::testing::TestWithParam<PortCase> {};

TEST_P(CommsPort, FollowsTheMachinePortUnlessTheCommsPortIsSet) {
    hvtest::TempHome home;
    home.write("config/configure.cfg", std::string("[Machine]\nName=hosta\n") + GetParam().config);
    ASSERT_EQ(ContextInitialize(), 1);
    EXPECT_EQ(MsgGetCommsPort(), GetParam().port);
}

// The comms port is one above the machine's port: 30000 gives 30001. A comms port of its own is
// taken as it is, with or without a machine port: 40000, 41000. A value that is not a number
// counts as not set, so abc gives the same 20032 as no line at all.
INSTANTIATE_TEST_SUITE_P(Table, CommsPort,
                         ::testing::Values(PortCase{"", 20032}, PortCase{"TcpPort=30000\n", 30001},
                                           PortCase{"TcpPort=30000\nComms TcpPort=40000\n", 40000},
                                           PortCase{"Comms TcpPort=41000\n", 41000},
                                           PortCase{"TcpPort=abc\n", 20032}));

/* ---- Through a running machine: the real process and communications managers ---- */

class Connected : public ::testing::Test {
protected:
    std::unique_ptr<hvtest::Machine> machine;

    void SetUp() override {
        hvtest::MachineOptions options;
        options.name = "hosta";
        options.machines = kRunningMachines;
        machine = std::make_unique<hvtest::Machine>(options);
        ASSERT_TRUE(machine->IpcReady()) << "no IPC namespace of the test's own";
        // A failed ASSERT here makes gtest skip the test body, so no test talks to managers that
        // did not start.
        ASSERT_TRUE(machine->Start()) << machine->TraceText();
        ASSERT_EQ(ContextInitialize(), 1);
    }

    // Runs even after SetUp has failed; resetting a pointer that is still null does nothing.
    void TearDown() override { machine.reset(); }

    /* stopManager - the orderly shutdown of the whole machine */
    void stopManager() { EXPECT_TRUE(machine->Shutdown()) << machine->TraceText(); }

    static TimeTimeoutO* seconds(int32_t n) {
        TimeTimeoutO* t = nullptr;
        EXPECT_EQ(TimeCreateAndSetTimeout(&t, n, 0), 1);
        return t;
    }
};

/* The child: registers as process 51 and answers pings until three quiet seconds pass. */
[[noreturn]] void answerPings() {
    // The exit status tells the parent how far the child came: 1 if it could not register, 2 if it
    // registered but answered nothing, 0 once at least one ping was answered.
    int status = 1;
    if (ProcSetId(51) && MsgIpcConnect(MSG_IPC_CONNECT_PROCESS)) {
        status = 2;
        for (;;) {
            TimeTimeoutO* quiet = nullptr;
            // A new limit for every message, so the three seconds count from the last one received
            // and not from the start.
            TimeCreateAndSetTimeout(&quiet, 3, 0);
            MsgMessageO* m = nullptr;
            int32_t got = MsgReceive(&m, quiet);
            ObjRelease(&quiet);
            if (!got)
                break;
            if (MsgType(m) == MSG_PING_MSG && MsgPong(m))
                status = 0;
            ObjRelease(&m);
        }
    }
    // Not exit: the forked child holds copies of the parent's buffers and exit handlers, and must
    // neither flush the former nor run the latter.
    _exit(status);
}

TEST_F(Connected, TwoRegisteredProcessesExchangeAPingThroughTheCommsManager) {
    // Forked before either side registers, so that each process sets its own id and opens its own
    // connection.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        answerPings();

    // The id is set first, because the connection is registered under it.
    ASSERT_EQ(ProcSetId(50), 1);
    ASSERT_EQ(MsgIpcConnect(MSG_IPC_CONNECT_PROCESS), 1);
    EXPECT_EQ(MsgIsIpcConnected(), 1);
    MsgAddressO* peer = address("hosta", 51);
    bool answered = false;
    // The peer may not have registered yet: the communications manager drops what it
    // cannot route, and the notice of that is cleared before the next try.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!answered && std::chrono::steady_clock::now() < deadline) {
        MsgPingO* ping = create<MsgPingO>(MSG_PING_MAGIC, "i;i;");
        // Each try sends the same cookie, so a late pong to an earlier ping serves as well as one
        // to the current ping. The pong carries the cookie back in an object of the ping's kind.
        ping->cookie = 4242;
        ASSERT_EQ(MsgSendObject(peer, MSG_PING_MSG, ping), 1);
        ObjRelease(&ping);
        TimeTimeoutO* wait = nullptr;
        ASSERT_EQ(TimeCreateAndSetTimeout(&wait, 0, 200), 1);
        MsgMessageO* m = nullptr;
        if (MsgReceiveMsgTypeFromAddress(&m, MSG_PONG_MSG, peer, wait)) {
            MsgPingO* pong = nullptr;
            ASSERT_EQ(MsgGetObject(&pong, m, MSG_PING_MAGIC), 1);
            EXPECT_EQ(pong->cookie, 4242);
            EXPECT_EQ(m->source->processId, 51);
            ObjRelease(&pong);
            answered = true;
        } else {
            drainQueue();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ObjRelease(&m);
        ObjRelease(&wait);
    }
    EXPECT_TRUE(answered);
    ObjRelease(&peer);
    int status = 0;
    // The child leaves after its quiet seconds, so this waits for them to pass, with the machine
    // still running.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(Connected, AMessageToOneselfGoesThroughTheCommsManagerWhole) {
    ASSERT_EQ(ProcSetId(60), 1);
    ASSERT_EQ(MsgIpcConnect(MSG_IPC_CONNECT_PROCESS), 1);
    ObjStringO* text = ObjStringNew("round trip");
    ASSERT_EQ(MsgSendObject(MsgLocalAddress(), 777, text), 1);
    ObjRelease(&text);
    TimeTimeoutO* wait = seconds(10);
    MsgPacketO* p = nullptr;
    // Received as a packet and not as a message, so that the words of its head can be read before
    // the body is unpacked. The process id 60 shows up both in the routing word and in the second
    // word of the source.
    ASSERT_EQ(MsgReceivePacket(&p, wait), 1);
    EXPECT_EQ(MsgPacketMsgType(p), 777);
    EXPECT_EQ(headWord(p, MSG_PACKET_ROUTING_OFFSET), 60);
    EXPECT_EQ(headWord(p, MSG_PACKET_SOURCE_OFFSET + 4), 60);
    ObjStringO* back = nullptr;
    ASSERT_EQ(MsgObjectFromPacket(&back, p, OBJ_STRING_MAGIC), 1);
    EXPECT_STREQ(back->text, "round trip");
    ObjRelease(&back);
    ObjRelease(&p);
    ObjRelease(&wait);
}

TEST_F(Connected, AfterTheConnectionIsLostReceiveSaysSoAndSendsFail) {
    ASSERT_EQ(ProcSetId(61), 1);
    ASSERT_EQ(MsgIpcConnect(MSG_IPC_CONNECT_PROCESS), 1);
    stopManager();
    TimeTimeoutO* wait = seconds(10);
    MsgMessageO* m = nullptr;
    // The lost connection is reported as a message, so the receive itself succeeds and the type
    // has to be looked at.
    ASSERT_EQ(MsgReceive(&m, wait), 1);
    EXPECT_EQ(MsgType(m), MSG_LOST_RECEIVE_QUEUE_MSG);
    ObjRelease(&m);
    // Twice, because every failed send queues a notice of its own, not just the first one after
    // the loss.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(MsgSendObject(MsgProcMgrAddress(), MSG_PING_MSG, nullptr), 0);
        ASSERT_EQ(MsgPoll(&m), 1);
        EXPECT_EQ(MsgType(m), MSG_LOST_SEND_QUEUE_MSG);
        ObjRelease(&m);
    }
    ObjRelease(&wait);
}

TEST_F(Connected, ATaskRequestToAMachineThatGoesDownIsAnsweredWithErrorNine) {
    ASSERT_EQ(ProcSetId(62), 1);
    ASSERT_EQ(MsgIpcConnect(MSG_IPC_CONNECT_PROCESS), 1);
    auto* service = create<ProcAddressO>(PROC_ADDRESS_MAGIC, "s;s;i;");
    service->machineName = StrDuplicateIntoPool("farhost", MemGetDefaultPoolId());
    service->serviceName = StrDuplicateIntoPool("svc", MemGetDefaultPoolId());
    auto* request = create<PmgrGiveServiceATaskO>(PMGR_GIVE_SERVICE_A_TASK_MAGIC, "o;s;i;s;b;o;i;");
    // The request takes over the reference to the service address, so releasing the request is
    // enough for both.
    request->processAddress = service;
    request->taskId = 77;
    MsgAddressO* farManager = address("farhost", MSG_PROCMGR_PROCESS_ID);
    ASSERT_EQ(MsgSendObject(farManager, PMGR_GIVE_SERVICE_A_TASK_MSG, request), 1);
    ObjRelease(&request);
    ObjRelease(&farManager);

    auto* down = create<CmgrMachineNameO>(CMGR_MACHINE_DOWN_MAGIC, "s;");
    down->machineName = StrDuplicateIntoPool("FarHost", MemGetDefaultPoolId());
    MsgPacketO* notice = packetFrom(MsgCommMgrAddress(), CMGR_MACHINE_DOWN_MSG, down);
    ObjRelease(&down);
    // The loss is played by handing the notice to the filter directly. The filter answers the open
    // request by queueing a return message on its own. The notice would be queued by the caller,
    // which the test leaves out, so the answer is the one message to be polled.
    ASSERT_EQ(MsgIpcFilterPacket(nullptr, &notice), 1); // the notice itself is queued too
    ObjRelease(&notice);

    MsgMessageO* m = nullptr;
    ASSERT_EQ(MsgPoll(&m), 1);
    ASSERT_EQ(MsgType(m), PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG);
    PmgrGiveServiceATaskReturnO* answer = nullptr;
    ASSERT_EQ(MsgGetObject(&answer, m, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC), 1);
    EXPECT_EQ(answer->success, 0);
    EXPECT_EQ(answer->errorCode, 9);
    // The task id and the service name come from the request that was sent, which lets the sender
    // match the answer to its request although the far machine did not reply.
    EXPECT_EQ(answer->taskId, 77);
    ASSERT_NE(answer->serviceAddress, nullptr);
    EXPECT_STREQ(answer->serviceAddress->serviceName, "svc");
    ObjRelease(&answer);
    ObjRelease(&m);
    EXPECT_EQ(MsgReceiveCount(), 0); // the pending entry is gone: a second loss answers nothing
}

} // namespace
