/*
 * NAME
 *      msgwait - the wait loop: handlers by message type, default handlers, nested waits
 *
 * SUMMARY
 *      Every process is single-threaded and idles in one of these waits. A wait takes
 *      messages from the receive queue, offers each to the registrations for its type
 *      (newest first), falls back to the default handlers for system messages, and ends on
 *      the awaited message, a time-out, a test routine or a handler's result.
 *
 * DESCRIPTION
 *      Registrations live in the handler list of the context (MSG_WAIT_HANDLER, newest
 *      first). A handler may add, remove and wait again: a registration removed while a
 *      dispatch is in progress is only marked, skipped by every walk, and swept from the
 *      list when the depth is back to 0, so a walk never loses its node.
 *
 *      Messages that a wait inside a handler does not want are kept and put back at the
 *      head of the receive queue, in their order, when that wait ends, so the outer wait
 *      sees them before anything newer. The waits keep the packets themselves, so what is
 *      put back is byte for byte what arrived.
 *
 *      At depth 0 nothing is put back (a loop that drains the queue must see it empty): a
 *      message nobody took is dropped, unless its kind was named by MsgWaitKeepForLater.
 *      Such a message is held in a bounded list of its own and given only to a later wait
 *      that names its kind, never offered to handlers or polls again.
 *
 *      Control messages act only from their entitled sender, by one table (kSenderRules)
 *      that every wait applies as it receives, before any handler sees the message: the
 *      failures of the message layer and a select error from the process itself; the
 *      adoption and subsystem failures, a kill request and a change-from-ready return from
 *      the local process manager or the process itself (a kill to the process manager from
 *      any local process: its shutdown command); a task return from a process manager of
 *      any machine or the process itself; trace-to-file from the local process manager (the
 *      trace module refuses anything but a leaf name); a timer callback from the process
 *      itself. The IPC filter (msgsend) applies the same table to what arrives on the
 *      connection, so loops that receive without these waits are covered too. A kill alone
 *      reaches the handlers whatever its sender: they ask MsgWaitSenderIsEntitled, and some
 *      take one from another sender as a word of their own (the default handler drops it). A timer callback's
 * pointer words reach us only as their low 32 bits (a p field means nothing once serialised), so the wait
 * looks the alarm up by those words among the alarms that the timer noted as fired (MsgWaitNoteFiredAlarm)
 * and runs that alarm's own routine and cookie; a message that names no noted alarm runs nothing. A notice
 * that the awaited source died or lost its machine ends a wait only when the daemon that gives such notices
 * sent it (MsgNoticeFromEntitledSender).
 *
 *      SIGTERM only marks the termination as pending (process layer); the waits check the
 *      mark around each receive and end the process with ProcCleanup(0) from here.
 *
 * TIMER_CALLBACK BODY IN A PACKET (read for its identity only)
 *      OFFSET  SIZE  DESCRIPTION
 *      200     1     reference tag: 1 single owner, 2 shared (then 4 bytes sequence)
 *      +0      4     magic 0xca18f97a
 *      +4      4     format size n (with its NUL), then n bytes "p;p;"
 *      +8+n    4     low 32 bits of the routine
 *      +12+n   4     low 32 bits of the cookie
 *
 * DIAGNOSTICS
 *      Unhandled messages are traced at ALWAYS with their type name and the depth;
 *      control messages from senders not entitled to them are traced at ALWAYS and count
 *      as handled. Invalid arguments give eMsgWaitResultInvalidArgument without waiting.
 */
#include "core/msgwait.h"

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/msgconnect.h"
#include "core/msgpacket.h"
#include "core/procapi.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/timer.h"
#include "core/trace.h"
#include "core/tracefile.h"
#include "messages/cmgr.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"
#include "modules.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("MSGWAIT")

namespace {

constexpr int32_t kResultCount = 12;
const char* const kResultNames[kResultCount] = {"eMsgWaitResultError",        "eMsgWaitResultHandled",
                                                "eMsgWaitResultNotHandled",   "eMsgWaitResultExit",
                                                "eMsgWaitResultTimeout",      "eMsgWaitResultKillRequest",
                                                "eMsgWaitResultPeerDied",     "eMsgWaitResultIpcError",
                                                "eMsgWaitResultChannelError", "eMsgWaitResultInvalidArgument",
                                                "eMsgWaitResultDecodeError",  "eMsgWaitResultSuccess"};

/* The time-out of the polls, expired from the start. */
TimeTimeoutO* gImmediate = nullptr;

ContextWaitT& state() {
    return gtHvContext.wait;
}

ListO* handlers() {
    return static_cast<ListO*>(state().handlers);
}

ListO* firedAlarms() {
    return static_cast<ListO*>(state().firedAlarms);
}

const char* truth(int32_t value) {
    return value ? "TRUE" : "FALSE";
}

/* typeName - the type's name, in a buffer of the caller's */
const char* typeName(int32_t type, char* buffer, int32_t size) {
    return MsgNameWithBuffer(type, buffer, size);
}

/* asCookie - the cookie as it is kept and compared: an object or null */
void* asCookie(void* cookie) {
    return cookie != nullptr && ObjCheck(cookie) ? cookie : nullptr;
}

void* callbackPointer(MsgWaitHandlerT callback) {
    return reinterpret_cast<void*>(callback);
}

/* ---- Entitled senders ---- */

bool isLocalProcMgr(const MsgAddressO* source) {
    return ObjCheckType(source, MSG_ADDRESS_MAGIC) && !MsgIsAChannel(source) && MsgIsLocalMachine(source) &&
           MsgGetProcessId(source) == MSG_PROCMGR_PROCESS_ID;
}

bool isSelf(const MsgAddressO* source) {
    MsgAddressO* local = MsgLocalAddress();
    return ObjCheckType(source, MSG_ADDRESS_MAGIC) && local != nullptr && MsgAddressEqual(source, local);
}

/* isAnyProcMgr - the process manager of this or another machine (a task given to a service
 * elsewhere is answered by that machine's process manager) */
bool isAnyProcMgr(const MsgAddressO* source) {
    return ObjCheckType(source, MSG_ADDRESS_MAGIC) && !MsgIsAChannel(source) &&
           MsgGetProcessId(source) == MSG_PROCMGR_PROCESS_ID;
}

bool isLocalProcess(const MsgAddressO* source) {
    return ObjCheckType(source, MSG_ADDRESS_MAGIC) && !MsgIsAChannel(source) && MsgIsLocalMachine(source);
}

/* Who may send a control message. */
enum : unsigned {
    kFromSelf = 1,         /* the process itself: what its own message layer queues */
    kFromLocalProcMgr = 2, /* the process manager of this machine */
    kFromAnyProcMgr = 4,   /* the process manager of any machine */
};

struct SenderRule {
    int32_t type;
    unsigned senders;
    bool onArrival; /* dropped by every wait and the IPC filter, before any handler sees it */
};

/* The messages of a process's life cycle and their entitled senders. The failures of the
 * message layer are queued by the process for itself; the adoption and subsystem failures
 * are the process manager's own. Every other type may come from anyone. */
const SenderRule kSenderRules[] = {
    {MSG_LOST_RECEIVE_QUEUE_MSG, kFromSelf, true},
    {MSG_LOST_SEND_QUEUE_MSG, kFromSelf, true},
    {MSG_UNEXPECTED_RECEIVE_ERROR_MSG, kFromSelf, true},
    {MSG_UNEXPECTED_SEND_ERROR_MSG, kFromSelf, true},
    {MSG_NO_ADOPTION_FILE_MSG, kFromSelf | kFromLocalProcMgr, true},
    {MSG_INVALID_ADOPTION_FILE_MSG, kFromSelf | kFromLocalProcMgr, true},
    {MSG_FATAL_SUBSYSTEM_ERROR_MSG, kFromSelf | kFromLocalProcMgr, true},
    /* A kill reaches the handlers, which ask this rule: some take one from another sender
     * as a word of their own (a plug-in saying goodbye, the network manager ignoring it). */
    {PMGR_KILL_YOURSELF_MSG, kFromSelf | kFromLocalProcMgr, false},
    {PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, kFromSelf | kFromAnyProcMgr, true},
    {PMGR_CHANGE_FROM_READY_RETURN_MSG, kFromSelf | kFromLocalProcMgr, true},
    {MSG_FATAL_SELECT_ERROR_MSG, kFromSelf, true},
    {TIMER_CALLBACK_MSG, kFromSelf, true},
    {TRACE_TO_FILE_MSG, kFromLocalProcMgr, true},
};

/* entitled - whether the source may send a message of the type to this process */
bool entitled(int32_t type, const MsgAddressO* source) {
    /* The process manager's own shutdown command is an ordinary local process. */
    if (type == PMGR_KILL_YOURSELF_MSG && ProcGetId() == MSG_PROCMGR_PROCESS_ID)
        return isLocalProcess(source);
    for (const SenderRule& rule : kSenderRules) {
        if (rule.type != type)
            continue;
        return ((rule.senders & kFromSelf) != 0 && isSelf(source)) ||
               ((rule.senders & kFromLocalProcMgr) != 0 && isLocalProcMgr(source)) ||
               ((rule.senders & kFromAnyProcMgr) != 0 && isAnyProcMgr(source));
    }
    return true;
}

/* The check that believes task returns relayed by others (MsgWaitSetRelayedTaskReturns). */
MsgWaitRelayedTaskReturnT gRelayedTaskReturns = nullptr;

/* relayed - a task return from a sender the relay check believes for its task */
bool relayed(int32_t type, const MsgAddressO* source, const void* body) {
    return type == PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG && MsgWaitRelayedTaskReturn(source, body) == 1;
}

/* relayedPacket - the same for a packet not yet made into a message */
bool relayedPacket(int32_t type, const MsgAddressO* source, MsgPacketO* packet) {
    if (type != PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG || gRelayedTaskReturns == nullptr)
        return false;
    hv::ScopedObject<PmgrGiveServiceATaskReturnO> body;
    MsgObjectFromPacketInternal(reinterpret_cast<void**>(body.out()), packet,
                                PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC);
    return relayed(type, source, body.p);
}

/* droppedOnArrival - whether the type is one that the waits drop on arrival */
bool droppedOnArrival(int32_t type) {
    for (const SenderRule& rule : kSenderRules)
        if (rule.type == type)
            return rule.onArrival;
    return false;
}

void describe(const MsgAddressO* source, char* buffer, size_t size) {
    if (!ObjCheckType(source, MSG_ADDRESS_MAGIC))
        snprintf(buffer, size, "(none)");
    else
        snprintf(buffer, size, "%s:%ld", source->machineName != nullptr ? source->machineName : "(channel)",
                 long(source->processId));
}

int32_t refuseSender(const MsgMessageO* message) {
    char name[80];
    char from[128];
    describe(message->source, from, sizeof from);
    ModuleTrace(1, 0, TRACE_ALWAYS, "Ignoring %s from %s: sender not entitled to it",
                typeName(message->type, name, sizeof name), from);
    return eMsgWaitResultHandled;
}

/* ---- Alarms ---- */

bool readWord(const uint8_t* bytes, int32_t size, int32_t at, uint32_t* out) {
    if (at < 0 || at > size - 4)
        return false;
    *out = uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
    return true;
}

/* timerIdentity - the two pointer words of a TIMER_CALLBACK body in a packet */
bool timerIdentity(const MsgPacketO* packet, uint32_t* routine, uint32_t* cookie) {
    const auto* bytes = static_cast<const uint8_t*>(packet->data.data);
    int32_t size = packet->data.size;
    int32_t at = MSG_PACKET_BODY_OFFSET;
    if (bytes == nullptr || at >= size)
        return false;
    uint8_t tag = bytes[at++];
    if (tag == 2)
        at += 4;
    else if (tag != 1)
        return false;
    uint32_t magic = 0;
    uint32_t formatSize = 0;
    if (!readWord(bytes, size, at, &magic) || magic != TIMER_CALLBACK_MAGIC ||
        !readWord(bytes, size, at + 4, &formatSize) || formatSize > uint32_t(size))
        return false;
    at += 8 + int32_t(formatSize);
    return readWord(bytes, size, at, routine) && readWord(bytes, size, at + 4, cookie);
}

uint32_t low32(const void* pointer) {
    return uint32_t(reinterpret_cast<uintptr_t>(pointer));
}

/* resolveAlarm - give a self-sent timer message the routine and cookie of its alarm */
void resolveAlarm(MsgMessageO* message, const MsgPacketO* packet) {
    auto* body = static_cast<TimerCallbackO*>(message->body);
    if (!ObjCheckType(body, TIMER_CALLBACK_MAGIC))
        return;
    body->routine = nullptr;
    body->cookie = nullptr;
    uint32_t routine = 0;
    uint32_t cookie = 0;
    ListO* fired = firedAlarms();
    if (fired == nullptr || !isSelf(message->source) || !timerIdentity(packet, &routine, &cookie))
        return;
    for (ListNodeO* node = fired->first; node != nullptr; node = node->next) {
        auto* alarm = static_cast<TimerCallbackO*>(node->item);
        if (low32(reinterpret_cast<void*>(alarm->routine)) == routine && low32(alarm->cookie) == cookie) {
            body->routine = alarm->routine;
            body->cookie = alarm->cookie;
            return;
        }
    }
}

/* forgetAlarm - the alarm has run: drop the oldest noted one with its routine and cookie */
void forgetAlarm(const TimerCallbackO* body) {
    ListO* fired = firedAlarms();
    for (ListNodeO* node = fired != nullptr ? fired->first : nullptr; node != nullptr; node = node->next) {
        auto* alarm = static_cast<TimerCallbackO*>(node->item);
        if (alarm->routine == body->routine && alarm->cookie == body->cookie) {
            ListRemoveItem(node);
            return;
        }
    }
}

/* ---- Receiving ---- */

/* One received message with the packet it came from. */
struct Received {
    hv::ScopedObject<MsgPacketO> packet;
    hv::ScopedObject<MsgMessageO> message;
};

/* terminationCheck - a SIGTERM was noted: leave through the clean-up, outside the handler */
void terminationCheck() {
    /* ProcCleanup runs once; a process with several contexts comes back from it, and its
     * waits then go on without asking again. */
    static bool cleanedUp = false;
    if (!cleanedUp && ProcTerminationPending()) {
        cleanedUp = true;
        ModuleTrace(2, 0, TRACE_ALWAYS, "Termination requested, cleaning up");
        ProcCleanup(0);
    }
}

/* receive - the next message that converts, with its packet; false when none arrived */
bool receive(Received* got, TimeTimeoutO* timeout) {
    terminationCheck();
    for (;;) {
        if (!MsgReceivePacket(got->packet.fresh(), timeout) || got->packet.p == nullptr) {
            terminationCheck();
            return false;
        }
        /* Packets that do not convert are dropped, as the plain receive does; so is a
         * control message from a sender not entitled to it, before any handler sees it. */
        if (MsgMessageFromPacket(got->message.fresh(), got->packet.p) && got->message.p != nullptr &&
            (!droppedOnArrival(got->message.p->type) || MsgWaitSenderIsEntitled(got->message.p)))
            break;
    }
    if (got->message.p->type == TIMER_CALLBACK_MSG)
        resolveAlarm(got->message.p, got->packet.p);
    return true;
}

/* newList - an empty list of the kind */
bool newList(ListO** out, uint32_t kind) {
    return ListCreateFromPool(out, kind, MemGetDefaultPoolId()) == 1;
}

/* putBack - the kept packets back at the head of the queue, in their order */
void putBack(ListO* kept) {
    if (kept == nullptr)
        return;
    while (kept->last != nullptr) {
        MsgPacketO* packet = nullptr;
        if (!ListPopLastItem(kept, &packet))
            break;
        MsgRequeuePacket(packet);
        ObjRelease(&packet);
    }
}

/* ---- Held for a later wait ---- */

/* What a wait at the top level did not take, of the kinds the process named: its later wait
 * for such a kind gets it. Kept beside the receive queue, never in it, so that a poll does
 * not see it again and a queue that a loop drains does drain. */
struct Later {
    std::vector<int32_t> kinds;       /* named by MsgWaitKeepForLater */
    std::vector<MsgPacketO*> packets; /* one reference each, oldest first */
};
Later gLater;

bool named(int32_t type) {
    return std::find(gLater.kinds.begin(), gLater.kinds.end(), type) != gLater.kinds.end();
}

void dropHeld(size_t at, const char* why) {
    char name[80];
    ModuleTrace(35, 0, TRACE_ALWAYS, "Dropped held message '%s': %s",
                typeName(MsgPacketMsgType(gLater.packets[at]), name, sizeof name), why);
    ObjRelease(&gLater.packets[at]);
    gLater.packets.erase(gLater.packets.begin() + std::ptrdiff_t(at));
}

/* holdForLater - an unhandled message of a named kind waits for the wait that names it;
 * false when its kind is not named */
bool holdForLater(MsgPacketO* packet) {
    if (packet == nullptr || !named(MsgPacketMsgType(packet)))
        return false;
    if (gLater.packets.size() >= MSG_WAIT_HELD_MAX)
        dropHeld(0, "too many held");
    ObjIncRefCount(packet);
    gLater.packets.push_back(packet);
    char name[80];
    ModuleTrace(36, 0, TRACE_LIBNORMAL, "Message '%s' held for a later wait",
                typeName(MsgPacketMsgType(packet), name, sizeof name));
    return true;
}

/* takeHeld - the oldest held message of one of the types from the source (any source when
 * null); false when none is held */
bool takeHeld(MsgMessageO** out, MsgAddressO* source, const int32_t* types) {
    for (size_t at = 0; at < gLater.packets.size(); at++) {
        MsgPacketO* packet = gLater.packets[at];
        bool wanted = false;
        for (const int32_t* type = types; !wanted && *type != -1; type++)
            wanted = *type == MsgPacketMsgType(packet);
        if (!wanted)
            continue;
        hv::ScopedObject<MsgMessageO> message;
        if (!MsgMessageFromPacket(message.fresh(), packet) || message.p == nullptr) {
            dropHeld(at--, "it does not convert");
            continue;
        }
        if (source != nullptr && !MsgIsFrom(message.p, source))
            continue;
        ObjRelease(&gLater.packets[at]);
        gLater.packets.erase(gLater.packets.begin() + std::ptrdiff_t(at));
        if (out != nullptr)
            *out = message.take();
        return true;
    }
    return false;
}

/* keep - set an unhandled message aside when an outer wait or the keep flag wants it, else
 * hold it when a later wait of this process names its kind */
void keep(ListO* kept, MsgPacketO* packet) {
    ModuleTrace(3, 0, TRACE_LIBNORMAL, "Message was not handled");
    if (kept != nullptr && (state().depth > 0 || state().keepUnhandled))
        ListAddLastItem(kept, packet);
    else
        holdForLater(packet);
}

/* ---- Dispatch ---- */

/* walkHandlers - offer the message to the registrations for its type, newest first */
int32_t walkHandlers(MsgMessageO* message) {
    int32_t result = eMsgWaitResultNotHandled;
    ListO* list = handlers();
    state().depth++;
    /* Nodes are never unlinked while the depth is above 0, so the walk can hold them. */
    for (ListNodeO* node = list != nullptr ? list->first : nullptr; node != nullptr; node = node->next) {
        auto* entry = static_cast<MsgWaitHandlerO*>(node->item);
        if (entry->removed || entry->callback == nullptr || entry->type != message->type)
            continue;
        result = entry->callback(message, entry->cookie);
        if (result == eMsgWaitResultExit)
            ProcCleanup(0);
        if (result != eMsgWaitResultNotHandled)
            break;
    }
    state().depth--;
    return result;
}

int32_t dispatch(MsgMessageO* message) {
    int32_t result = walkHandlers(message);
    if (result == eMsgWaitResultNotHandled)
        result = MsgWaitDefaultHandlers(message);
    char name[80];
    ModuleTrace(4, 0, TRACE_LIBVERBOSE, "%s %s", typeName(message->type, name, sizeof name),
                MsgWaitResultString(result));
    return result;
}

/* takeOut - unlink one registration (which releases it and its cookie reference) */
void takeOut(ListNodeO* node) {
    ListRemoveItem(node);
}

/* removeWhere - remove, or mark while a dispatch runs, the registrations that match */
template <typename Match> void removeWhere(Match match, bool firstOnly) {
    ListO* list = handlers();
    ListNodeO* node = list != nullptr ? list->first : nullptr;
    while (node != nullptr) {
        ListNodeO* next = node->next;
        auto* entry = static_cast<MsgWaitHandlerO*>(node->item);
        if (!entry->removed && match(entry)) {
            if (state().depth == 0) {
                takeOut(node);
            } else {
                entry->removed = 1;
                state().removalPending = 1;
            }
            if (firstOnly)
                return;
        }
        node = next;
    }
}

/* sweep - at depth 0, unlink the registrations marked during a dispatch */
void sweep() {
    if (state().depth != 0 || !state().removalPending)
        return;
    ListO* list = handlers();
    ListNodeO* node = list != nullptr ? list->first : nullptr;
    while (node != nullptr) {
        ListNodeO* next = node->next;
        if (static_cast<MsgWaitHandlerO*>(node->item)->removed)
            takeOut(node);
        node = next;
    }
    state().removalPending = 0;
}

int32_t handlerCount() {
    ListO* list = handlers();
    return list != nullptr ? list->count : 0;
}

/* ---- Default handlers, one per system message ---- */

int32_t fatalConnection(MsgMessageO*) {
    ModuleTrace(5, 0, TRACE_ALWAYS, "Fatal error on IPC connection, die");
    ProcCleanup(0);
    return eMsgWaitResultExit;
}

int32_t killRequest(MsgMessageO* message) {
    if (!isLocalProcMgr(message->source) && !isSelf(message->source))
        return refuseSender(message);
    ModuleTrace(6, 0, TRACE_ALWAYS, "Been asked to die");
    ProcCleanup(0);
    return eMsgWaitResultExit;
}

int32_t unknownMessage(MsgMessageO* message) {
    auto* body = static_cast<MsgUnknownO*>(message->body);
    if (ObjCheckType(body, MSG_UNKNOWN_MAGIC)) {
        ModuleTrace(7, 0, TRACE_NORMAL, "Message of type %ld was unexpected by client", long(body->type));
        ModuleTrace(8, 0, TRACE_NORMAL, "Reason given: %s",
                    body->reason != nullptr ? body->reason : "(null)");
    }
    return eMsgWaitResultHandled;
}

int32_t taskReturn(MsgMessageO* message) {
    auto* body = static_cast<PmgrGiveServiceATaskReturnO*>(message->body);
    if (!ObjCheckType(body, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC)) {
        /* Refused, not a failed task: a malformed body must not end the wait. */
        ModuleTrace(9, 1, TRACE_ALWAYS, "Invalid task reply message");
        return eMsgWaitResultHandled;
    }
    if (body->success) {
        ModuleTrace(10, 0, TRACE_NORMAL, "Started process OK");
        return eMsgWaitResultHandled;
    }
    ModuleTrace(11, 1, TRACE_NORMAL, "Process failed to start (error %ld)", long(body->errorCode));
    return eMsgWaitResultError;
}

int32_t task(MsgMessageO* message) {
    void* body = message->body;
    if (body == nullptr)
        return eMsgWaitResultNotHandled;
    if (!ObjCheckType(body, PMGR_TASK_MAGIC) && !ObjCheckType(body, PMGR_TASK_EXT_MAGIC)) {
        ModuleTrace(12, 1, TRACE_ALWAYS, "No valid task object");
        return eMsgWaitResultNotHandled;
    }
    auto* view = static_cast<PmgrTaskO*>(body); /* PMGR_TASK_EXT adds a field after these */
    if (view->interfaceType != 1)
        return eMsgWaitResultNotHandled;
    ModuleTrace(13, 0, TRACE_NORMAL, "Connecting to GUI");
    MsgChannelOpenInternal(nullptr, view->requester, view->taskData, nullptr, 1, 0, 1);
    return eMsgWaitResultHandled;
}

int32_t machineDown(MsgMessageO* message) {
    auto* body = static_cast<CmgrMachineNameO*>(message->body);
    const char* name = ObjCheckType(body, CMGR_MACHINE_DOWN_MAGIC) ? body->machineName : nullptr;
    ModuleTrace(14, 0, TRACE_NORMAL, "Machine down: %s", name != nullptr ? name : "(null)");
    return eMsgWaitResultHandled;
}

int32_t ping(MsgMessageO* message) {
    MsgPong(message);
    return eMsgWaitResultHandled;
}

int32_t connect(MsgMessageO* message) {
    MsgChannelCompleteInternal(nullptr, message, 1, 0, 1);
    return eMsgWaitResultHandled;
}

int32_t connected(MsgMessageO*) {
    ModuleTrace(15, 0, TRACE_NORMAL, "Point-to-point connection was completed");
    return eMsgWaitResultHandled;
}

int32_t timerCallback(MsgMessageO* message) {
    /* Only the process's own alarms run; the routine is the noted alarm's, never a word
     * of the message (resolveAlarm leaves it null for anything else). */
    if (!isSelf(message->source))
        return refuseSender(message);
    auto* body = static_cast<TimerCallbackO*>(message->body);
    if (!ObjCheckType(body, TIMER_CALLBACK_MAGIC)) {
        ModuleTrace(16, 1, TRACE_ALWAYS, "Invalid timer message!");
        return eMsgWaitResultHandled;
    }
    ModuleTrace(17, 0, TRACE_LIBNORMAL, "Timer callback: routine at %p, cookie is %p",
                reinterpret_cast<void*>(body->routine), body->cookie);
    if (body->routine == nullptr)
        return eMsgWaitResultHandled;
    TimerRoutineT routine = body->routine;
    void* cookie = body->cookie;
    /* Forget the alarm before it runs: the routine may set itself again. */
    forgetAlarm(body);
    body->routine = nullptr;
    routine(cookie);
    return eMsgWaitResultHandled;
}

int32_t traceToFile(MsgMessageO* message) {
    if (!isLocalProcMgr(message->source))
        return refuseSender(message);
    auto* body = static_cast<ObjStringO*>(message->body);
    if (ObjCheckType(body, OBJ_STRING_MAGIC) && body->text != nullptr)
        TraceToFileNoConfig(body->text); /* refuses anything but a name in the trace directory */
    else
        TraceSetCallback(nullptr);
    return eMsgWaitResultHandled;
}

struct DefaultHandler {
    int32_t type;
    int32_t (*handle)(MsgMessageO* message);
};

const DefaultHandler kDefaults[] = {
    {MSG_LOST_RECEIVE_QUEUE_MSG, fatalConnection},
    {MSG_LOST_SEND_QUEUE_MSG, fatalConnection},
    {MSG_UNEXPECTED_RECEIVE_ERROR_MSG, fatalConnection},
    {MSG_UNEXPECTED_SEND_ERROR_MSG, fatalConnection},
    {MSG_FATAL_SELECT_ERROR_MSG, fatalConnection},
    {PMGR_KILL_YOURSELF_MSG, killRequest},
    {MSG_UNKNOWN_MSG, unknownMessage},
    {PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, taskReturn},
    {PMGR_TASK_MSG, task},
    {CMGR_MACHINE_DOWN_MSG, machineDown},
    {MSG_PING_MSG, ping},
    {MSG_CONNECT_MSG, connect},
    {MSG_CONNECTED_MSG, connected},
    {TIMER_CALLBACK_MSG, timerCallback},
    {TRACE_TO_FILE_MSG, traceToFile},
};

/* ---- The source checks of a wait with a given source ---- */

bool diedFromSource(void* body, MsgAddressO* source) {
    auto* died = static_cast<PmgrProcessDiedO*>(body);
    return ObjCheckType(died, PMGR_PROCESS_DIED_MAGIC) && ObjCheckType(died->address, MSG_ADDRESS_MAGIC) &&
           MsgAddressIsFrom(died->address, source);
}

/* sourceGone - the dispatched message says that the awaited source is gone */
bool sourceGone(MsgMessageO* message, MsgAddressO* source) {
    int32_t type = message->type;
    if (type == MSG_CHANNEL_DOWN_MSG && MsgIsFrom(message, source)) {
        ModuleTrace(18, 0, TRACE_ALWAYS, "Desired source has gone down");
        return true;
    }
    /* Only the daemon that gives a notice ends the wait with it (a peer on a direct
     * channel could send anything). */
    if (!MsgNoticeFromEntitledSender(type, message->source, message->body))
        return false;
    if ((type == PMGR_PROCESS_DIED_MSG || type == MSG_CHANNEL_DOWN_MSG) &&
        diedFromSource(message->body, source)) {
        ModuleTrace(19, 0, TRACE_ALWAYS, "Desired source has died");
        return true;
    }
    if (type == CMGR_MACHINE_DOWN_MSG) {
        auto* body = static_cast<CmgrMachineNameO*>(message->body);
        hv::ScopedObject<MsgAddressO> sender;
        if (ObjCheckType(body, CMGR_MACHINE_DOWN_MAGIC) && body->machineName != nullptr &&
            MsgSenderAddressFromSourceAddress(sender.fresh(), source) && sender.p != nullptr) {
            const char* machine = MsgGetMachineName(sender.p);
            if (machine != nullptr && StrCompareNoCase(machine, body->machineName) == 0) {
                ModuleTrace(20, 0, TRACE_ALWAYS, "Machine running desired source has gone down");
                return true;
            }
        }
    }
    return false;
}

bool listed(int32_t type, const int32_t* types) {
    for (const int32_t* t = types; *t != -1; ++t)
        if (*t == type)
            return true;
    return false;
}

std::string joinedNames(const int32_t* types) {
    std::string joined;
    char name[80];
    for (const int32_t* t = types; *t != -1; ++t) {
        if (!joined.empty())
            joined += ",";
        joined += typeName(*t, name, sizeof name);
    }
    return joined;
}

/* ---- The exclusive wait's packet checks ---- */

bool packetSource(MsgAddressO** out, const MsgPacketO* packet) {
    return MsgAddressFromPacketAddress(out, static_cast<const uint8_t*>(packet->data.data) +
                                                MSG_PACKET_SOURCE_OFFSET) &&
           *out != nullptr;
}

/* exclusiveVerdict - the result that the packet ends the exclusive wait with, or -2 */
int32_t exclusiveVerdict(MsgPacketO* packet, MsgMessageO** out, MsgAddressO* source, int32_t type) {
    constexpr int32_t kGoOn = -2;
    int32_t got = MsgPacketMsgType(packet);
    hv::ScopedObject<MsgAddressO> from;
    if (!packetSource(from.fresh(), packet))
        return kGoOn;
    if (got == type && MsgAddressEqual(from.p, source)) {
        if (out != nullptr && !MsgMessageFromPacket(out, packet))
            return eMsgWaitResultDecodeError;
        return eMsgWaitResultSuccess;
    }
    if (!entitled(got, from.p) && !relayedPacket(got, from.p, packet)) {
        char name[80];
        char from_[128];
        describe(from.p, from_, sizeof from_);
        ModuleTrace(21, 0, TRACE_ALWAYS, "Ignoring %s from %s: sender not entitled to it",
                    typeName(got, name, sizeof name), from_);
        return eMsgWaitResultHandled; /* dropped, the wait goes on */
    }
    if (got == PMGR_KILL_YOURSELF_MSG) {
        ModuleTrace(22, 0, TRACE_ALWAYS, "Been asked to die");
        return eMsgWaitResultKillRequest;
    }
    if ((got >= MSG_LOST_RECEIVE_QUEUE_MSG && got <= MSG_UNEXPECTED_SEND_ERROR_MSG) ||
        got == MSG_FATAL_SELECT_ERROR_MSG) {
        ModuleTrace(23, 0, TRACE_ALWAYS, "Fatal error on IPC connection");
        return eMsgWaitResultIpcError;
    }
    if (got == MSG_CHANNEL_DOWN_MSG && MsgAddressEqual(from.p, source)) {
        ModuleTrace(24, 0, TRACE_ALWAYS, "Desired source has gone down");
        return eMsgWaitResultChannelError;
    }
    if (got == PMGR_PROCESS_DIED_MSG) {
        hv::ScopedObject<MsgMessageO> message;
        if (MsgMessageFromPacket(message.fresh(), packet) && message.p != nullptr &&
            MsgNoticeFromEntitledSender(got, from.p, message.p->body) &&
            diedFromSource(message.p->body, source)) {
            ModuleTrace(25, 0, TRACE_ALWAYS, "Desired source has died");
            return eMsgWaitResultPeerDied;
        }
    }
    return kGoOn;
}

} // namespace

extern "C" {

/* ===== Module ===== */

int32_t MsgWaitInitialize(void) {
    ObjTemplateT* t = nullptr;
    if (!ObjTemplateCreateInternal(&t, int32_t(sizeof(MsgWaitHandlerO)), MSG_WAIT_HANDLER_MAGIC,
                                   MSG_WAIT_HANDLER_FORMAT, nullptr))
        return 0;
    if (gImmediate == nullptr) {
        if (!TimeCreateTimeout(&gImmediate))
            return 0;
        TimeSetTimeoutImmediate(gImmediate);
    }
    return 1;
}

int32_t MsgWaitInitializeThread(HvContextT* context) {
    ListO* list = nullptr;
    ListO* fired = nullptr;
    if (context->wait.handlers == nullptr) {
        if (!newList(&list, MSG_WAIT_HANDLER_MAGIC))
            return 0;
        context->wait.handlers = list;
    }
    if (context->wait.firedAlarms == nullptr) {
        if (!newList(&fired, TIMER_CALLBACK_MAGIC))
            return 0;
        context->wait.firedAlarms = fired;
    }
    context->wait.removalPending = 0;
    context->wait.depth = 0;
    return 1;
}

void MsgWaitReleaseThread(HvContextT* context) {
    MsgWaitKeepForLater(nullptr);
    ObjRelease(&context->wait.handlers);
    ObjRelease(&context->wait.firedAlarms);
    context->wait.removalPending = 0;
    context->wait.depth = 0;
}

/* ===== Handlers ===== */

/* MsgWaitAddHandler - a registration at the front of the list: tried before older ones */
int32_t MsgWaitAddHandler(int32_t type, MsgWaitHandlerT callback, void* cookie) {
    ListO* list = handlers();
    if (list == nullptr)
        return 0;
    hv::ScopedObject<MsgWaitHandlerO> entry;
    if (!ObjCreate(entry.fresh(), MsgWaitHandlerO, MSG_WAIT_HANDLER_MAGIC, MSG_WAIT_HANDLER_FORMAT,
                   MemGetDefaultPoolId()))
        return 0;
    entry.p->type = type;
    entry.p->callback = callback;
    entry.p->cookie = asCookie(cookie);
    if (entry.p->cookie != nullptr)
        ObjIncRefCount(entry.p->cookie);
    int32_t result = ListAddFirstItem(list, entry.p) == 1 ? 1 : 0;
    ModuleTrace(26, 0, TRACE_LIBVERBOSE, "%s = MsgWaitAddHandler(%ld, %p, %p)", truth(result), long(type),
                callbackPointer(callback), cookie);
    return result;
}

void MsgWaitRemoveHandler(int32_t type, MsgWaitHandlerT callback, void* cookie) {
    void* kept = asCookie(cookie);
    removeWhere(
        [&](const MsgWaitHandlerO* entry) {
            return entry->type == type && entry->callback == callback && entry->cookie == kept;
        },
        true);
}

void MsgWaitRemoveHandlerByCookie(void* cookie) {
    if (asCookie(cookie) == nullptr)
        return;
    removeWhere([&](const MsgWaitHandlerO* entry) { return entry->cookie == cookie; }, false);
}

/* MsgWaitDefaultHandlers - the system's own handling of the messages nobody took */
int32_t MsgWaitDefaultHandlers(MsgMessageO* message) {
    if (state().defaultsDisabled || !ObjCheckType(message, MSG_MESSAGE_MAGIC))
        return eMsgWaitResultNotHandled;
    int32_t result = eMsgWaitResultNotHandled;
    for (const DefaultHandler& entry : kDefaults)
        if (entry.type == message->type) {
            result = entry.handle(message);
            break;
        }
    if (result == eMsgWaitResultNotHandled) {
        char name[80];
        ModuleTrace(27, 0, TRACE_ALWAYS, "Message '%s' not handled a depth %ld",
                    typeName(message->type, name, sizeof name), long(state().depth));
    }
    return result;
}

void MsgWaitDisableDefaultHandlers(void) {
    state().defaultsDisabled = 1;
}

void MsgWaitKeepUnhandledMessages(void) {
    state().keepUnhandled = 1;
}

/* MsgWaitKeepForLater - the kinds held for a later wait; held ones of other kinds go */
int32_t MsgWaitKeepForLater(const int32_t* types) {
    gLater.kinds.clear();
    for (const int32_t* type = types; type != nullptr && *type != -1; type++)
        gLater.kinds.push_back(*type);
    for (size_t at = gLater.packets.size(); at-- > 0;)
        if (!named(MsgPacketMsgType(gLater.packets[at])))
            dropHeld(at, "its kind is no longer awaited");
    return 1;
}

int32_t MsgWaitDepth(void) {
    return state().depth;
}

const char* MsgWaitResultString(int32_t result) {
    if (result < eMsgWaitResultError || result > eMsgWaitResultSuccess)
        return "UNKNOWN";
    return kResultNames[result + 1];
}

int32_t MsgWaitNoteFiredAlarm(void* callback) {
    ListO* fired = firedAlarms();
    return fired != nullptr && ObjCheckType(callback, TIMER_CALLBACK_MAGIC) &&
                   ListAddLastItem(fired, callback) == 1
               ? 1
               : 0;
}

/* ===== Waits ===== */

/* MsgWaitMultipleMessagesWithTimeout - until one of the listed types comes from the source */
int32_t MsgWaitMultipleMessagesWithTimeout(MsgMessageO** out, MsgAddressO* source, const int32_t* types,
                                           TimeTimeoutO* timeout) {
    static const int32_t kNone[] = {-1};
    if (types == nullptr)
        types = kNone;
    hv::ScopedObject<MsgAddressO> from(source);
    if (source != nullptr)
        ObjIncRefCount(source);
    hv::ScopedObject<ListO> kept;
    newList(kept.fresh(), MSG_PACKET_MAGIC);
    if (TraceWouldTrace(TRACE_LIBVERBOSE))
        ModuleTrace(28, 0, TRACE_LIBVERBOSE, "MsgWaitMultipleMessagesWithTimeout(%p, %p, %s, %p)",
                    static_cast<void*>(out), static_cast<void*>(source), joinedNames(types).c_str(),
                    static_cast<void*>(timeout));
    int32_t result = 0;
    bool done = false;
    MsgMessageO* held = nullptr;
    if (takeHeld(&held, from.p, types)) {
        result = 1;
        done = true;
        if (out != nullptr)
            *out = held;
        else
            ObjRelease(&held);
    }
    while (!done && !TimeTimeoutHasExpired(timeout)) {
        Received got;
        if (!receive(&got, timeout))
            continue;
        MsgMessageO* message = got.message.p;
        if ((from.p == nullptr || MsgIsFrom(message, from.p)) && listed(message->type, types)) {
            result = 1;
            if (out != nullptr)
                *out = got.message.take();
            break;
        }
        int32_t handled = dispatch(message);
        if (handled == eMsgWaitResultNotHandled)
            keep(kept.p, got.packet.p);
        else if (handled != eMsgWaitResultHandled)
            done = true;
        sweep();
        if (from.p != nullptr && sourceGone(message, from.p))
            done = true;
    }
    putBack(kept.p);
    ModuleTrace(29, 0, TRACE_LIBVERBOSE, "%s = MsgWaitMessageWithTimeout(%p, %p, %s %p) level %ld",
                truth(result), static_cast<void*>(out), static_cast<void*>(source),
                joinedNames(types).c_str(), static_cast<void*>(timeout), long(state().depth));
    return result;
}

int32_t MsgWaitMessageWithTimeout(MsgMessageO** out, MsgAddressO* source, int32_t type,
                                  TimeTimeoutO* timeout) {
    const int32_t types[] = {type, -1};
    return MsgWaitMultipleMessagesWithTimeout(out, source, types, timeout);
}

/* MsgWaitOnCallbackWithTimeout - handle messages until the test says the wait is over */
int32_t MsgWaitOnCallbackWithTimeout(MsgWaitTestT test, void* cookie, TimeTimeoutO* timeout) {
    int32_t result = eMsgWaitResultError;
    if (test == nullptr)
        return eMsgWaitResultInvalidArgument;
    hv::ScopedObject<ListO> kept;
    newList(kept.fresh(), MSG_PACKET_MAGIC);
    for (;;) {
        if (test(&result, cookie) == 1)
            break;
        if (TimeTimeoutHasExpired(timeout)) {
            result = eMsgWaitResultTimeout;
            break;
        }
        Received got;
        if (!receive(&got, timeout))
            continue;
        ModuleTrace(30, 0, TRACE_LIBVERBOSE, "Check %ld handlers", long(handlerCount()));
        int32_t handled = dispatch(got.message.p);
        if (handled == eMsgWaitResultNotHandled) {
            keep(kept.p, got.packet.p);
        } else if (handled != eMsgWaitResultHandled) {
            result = handled;
            sweep();
            break;
        }
        sweep();
    }
    putBack(kept.p);
    ModuleTrace(31, 0, TRACE_LIBVERBOSE, "%s = MsgWaitOnCallbackWithTimeout(%p, %p, %p) level %ld",
                MsgWaitResultString(result), reinterpret_cast<void*>(test), cookie,
                static_cast<void*>(timeout), long(state().depth));
    return result;
}

/* MsgWaitPollWithTimeoutAndFilter - wait at most once, then handle what is already queued */
int32_t MsgWaitPollWithTimeoutAndFilter(TimeTimeoutO* timeout, MsgWaitFilterT filter, void* cookie) {
    int32_t result = 1;
    TimeTimeoutO* wait = timeout;
    for (;;) {
        Received got;
        if (!receive(&got, wait))
            break;
        wait = gImmediate;
        MsgMessageO* message = got.message.p;
        char name[80];
        ModuleTrace(32, 0, TRACE_LIBVERBOSE, "MsgWaitPoll: got message %s",
                    typeName(message->type, name, sizeof name));
        int32_t handled = filter != nullptr ? filter(message, cookie) : eMsgWaitResultNotHandled;
        if (handled == eMsgWaitResultNotHandled) {
            handled = walkHandlers(message);
            if (handled == eMsgWaitResultNotHandled)
                handled = MsgWaitDefaultHandlers(message);
            if (handled == eMsgWaitResultNotHandled)
                holdForLater(got.packet.p);
        }
        if (handled < eMsgWaitResultHandled || handled > eMsgWaitResultNotHandled) {
            result = 0;
            break;
        }
    }
    return result;
}

int32_t MsgWaitPollWithTimeout(TimeTimeoutO* timeout) {
    return MsgWaitPollWithTimeoutAndFilter(timeout, nullptr, nullptr);
}

int32_t MsgWaitPoll(void) {
    return MsgWaitPollWithTimeoutAndFilter(gImmediate, nullptr, nullptr);
}

/* MsgWaitInterchangeTimeoutInternal - send a request and wait for its reply from the same process */
int32_t MsgWaitInterchangeTimeoutInternal(void** out, MsgAddressO* destination, int32_t type, void* body,
                                          int32_t replyType, uint32_t replyKind, int32_t seconds) {
    if (!MsgSendObject(destination, type, body))
        return 0;
    hv::ScopedObject<TimeTimeoutO> timeout;
    if (seconds != 0 && !TimeCreateAndSetTimeout(timeout.fresh(), seconds, 0))
        return 0;
    hv::ScopedObject<MsgMessageO> reply;
    if (!MsgWaitMessageWithTimeout(reply.fresh(), destination, replyType, timeout.p) || reply.p == nullptr)
        return 0;
    void* got = reply.p->body;
    if (replyKind != 0 && !ObjCheckType(got, replyKind))
        return 0;
    if (out != nullptr) {
        if (got != nullptr)
            ObjIncRefCount(got);
        *out = got;
    }
    return 1;
}

int32_t MsgWaitInterchangeInternal(void** out, MsgAddressO* destination, int32_t type, void* body,
                                   int32_t replyType, uint32_t replyKind) {
    return MsgWaitInterchangeTimeoutInternal(out, destination, type, body, replyType, replyKind, 0);
}

/* MsgWaitExclusiveWithTimeout - one message from one local source, no handler runs meanwhile */
int32_t MsgWaitExclusiveWithTimeout(MsgMessageO** out, MsgAddressO* source, int32_t type,
                                    TimeTimeoutO* timeout) {
    if (!MsgIsLocalMachine(source)) {
        ModuleTrace(33, 1, TRACE_ALWAYS, "MsgWaitExclusiveWithTimeout is only valid on local machine");
        return eMsgWaitResultInvalidArgument;
    }
    int32_t result = eMsgWaitResultTimeout;
    hv::ScopedObject<ListO> kept;
    newList(kept.fresh(), MSG_PACKET_MAGIC);
    bool done = false;
    const int32_t types[] = {type, -1};
    MsgMessageO* held = nullptr;
    if (takeHeld(&held, source, types)) {
        result = eMsgWaitResultSuccess;
        done = true;
        if (out != nullptr)
            *out = held;
        else
            ObjRelease(&held);
    }
    while (!done && !TimeTimeoutHasExpired(timeout)) {
        terminationCheck();
        hv::ScopedObject<MsgPacketO> packet;
        if (!MsgReceivePacket(packet.fresh(), timeout) || packet.p == nullptr)
            continue;
        int32_t verdict = exclusiveVerdict(packet.p, out, source, type);
        if (verdict == eMsgWaitResultHandled)
            continue; /* a control message from a sender not entitled to it: dropped */
        if (verdict >= 0) {
            result = verdict;
            done = true;
            continue;
        }
        if (kept.p != nullptr)
            ListAddLastItem(kept.p, packet.p);
    }
    putBack(kept.p);
    char name[80];
    ModuleTrace(34, 0, TRACE_LIBVERBOSE, "%ld = MsgWaitExclusiveWithTimeout(%p, %p, %s, %p)", long(result),
                static_cast<void*>(out), static_cast<void*>(source), typeName(type, name, sizeof name),
                static_cast<void*>(timeout));
    return result;
}

/* ===== The wait's rules for loops of their own ===== */

/* MsgWaitSenderIsEntitled - a control message acts only from the sender entitled to it */
int32_t MsgWaitSenderIsEntitled(MsgMessageO* message) {
    if (!ObjCheckType(message, MSG_MESSAGE_MAGIC))
        return 0;
    if (entitled(message->type, message->source) || relayed(message->type, message->source, message->body))
        return 1;
    refuseSender(message);
    return 0;
}

int32_t MsgWaitDropsOnArrival(int32_t type) {
    return droppedOnArrival(type) ? 1 : 0;
}

/* MsgWaitSenderEntitledTo - the same rule for a type and a source, without a trace */
int32_t MsgWaitSenderEntitledTo(int32_t type, const MsgAddressO* source) {
    return entitled(type, source) ? 1 : 0;
}

void MsgWaitSetRelayedTaskReturns(MsgWaitRelayedTaskReturnT check) {
    gRelayedTaskReturns = check;
}

/* MsgWaitRelayedTaskReturn - whether the relay check believes the task return from the source */
int32_t MsgWaitRelayedTaskReturn(const MsgAddressO* source, const void* body) {
    if (gRelayedTaskReturns == nullptr || !ObjCheckType(source, MSG_ADDRESS_MAGIC) ||
        !ObjCheckType(body, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC))
        return 0;
    return gRelayedTaskReturns(source, static_cast<const PmgrGiveServiceATaskReturnO*>(body)->taskId) == 1
               ? 1
               : 0;
}

MsgWaitRelayedDeathT gRelayedDeaths = nullptr;

void MsgWaitSetRelayedDeaths(MsgWaitRelayedDeathT check) {
    gRelayedDeaths = check;
}

/* MsgWaitRelayedDeath - whether the relay check believes the death notice from the source */
int32_t MsgWaitRelayedDeath(const MsgAddressO* source, const void* body) {
    if (gRelayedDeaths == nullptr || !ObjCheckType(source, MSG_ADDRESS_MAGIC) ||
        !ObjCheckType(body, PMGR_PROCESS_DIED_MAGIC))
        return 0;
    const MsgAddressO* dead = static_cast<const PmgrProcessDiedO*>(body)->address;
    return ObjCheckType(dead, MSG_ADDRESS_MAGIC) && gRelayedDeaths(source, dead) == 1 ? 1 : 0;
}

/* MsgWaitReceive - one message as the waits take it, a timer callback resolved to its alarm */
int32_t MsgWaitReceive(MsgMessageO** out, TimeTimeoutO* timeout) {
    if (out == nullptr)
        return 0;
    Received got;
    if (!receive(&got, timeout))
        return 0;
    *out = got.message.take();
    return 1;
}

/* MsgWaitRunTimerCallback - the wait's handling of a timer callback taken by MsgWaitReceive */
int32_t MsgWaitRunTimerCallback(MsgMessageO* message) {
    if (!ObjCheckType(message, MSG_MESSAGE_MAGIC) || message->type != TIMER_CALLBACK_MSG)
        return eMsgWaitResultNotHandled;
    return timerCallback(message);
}

} // extern "C"
