/*
 * NAME
 *      msgsend - the connection to the communications manager, sending and the receive queue
 *
 * SUMMARY
 *      MsgIpcConnect connects to 127.0.0.1 at MsgGetCommsPort and registers with
 *      MSG_IPC_CONNECT_MSG; MsgSendObject and MsgDispatch route packets to a channel or the
 *      IPC connection; the receive functions refill the per-process receive queue with one
 *      select over the master masks and take packets from its front.
 *
 * DESCRIPTION
 *      The receive queue is a LIST of MSG_PACKET, oldest first; everything that reaches the
 *      process goes through it, so the order of arrival is the order of receipt (except
 *      for what is deliberately put in front: requeued messages and pushed lists).
 *
 *      Packets read from the IPC connection pass the IPC filter before they are queued. It
 *      keeps the bookkeeping of processes on other machines (their death, their machine's
 *      loss, unanswered task requests) so that a requester learns of a lost machine even
 *      though nothing will ever answer from it, and it runs the process manager's remote
 *      controls (trace level, trace file, memory report) addressed to this machine (one
 *      for another machine is queued, for the network manager to forward). The trace level acts only when
 *      the head names the local process manager as source, a trace file or a memory report
 *      when the source is any process of this machine; a trace file name is a leaf name
 *      within the trace directory, never a path, and an empty one ends tracing to a file. The notices of a
 * peer's end (machine down, process died, process unreachable) are believed only from the daemon that gives
 * them; any other sender's are dropped, bookkeeping and all. A control message of the life cycle
 * (MsgWaitDropsOnArrival) from a sender not entitled to it is dropped here too, traced, so that no loop of
 * the process ever sees it.
 *
 *      The connection is not inherited by the programs a process starts (close-on-exec):
 *      the communications manager learns of a process's end when its connection closes.
 *
 *      Per-process state lives in the messages group of the process context; this module
 *      creates the receive queue, the masks, the handler list, the notify-on-death list,
 *      the pending task list and the connecting list, and releases them after the channel
 *      module has released the channels.
 *
 *      MSG_IPC_CONNECT on the wire: the object serialisation of "i;i;i;" (kind, system
 *      process id, operating-system process or thread id), each a 32-bit little-endian word.
 *
 * DIAGNOSTICS
 *      Select errors queue MSG_FATAL_SELECT_ERROR_MSG; a lost IPC connection queues
 *      MSG_LOST_SEND_QUEUE_MSG per failed send. Nothing here ends the process.
 */
#include "core/msgsend.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/select.h>
#include <unistd.h>

#include <string>

#include "core/cfg.h"
#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/msgconnect.h"
#include "core/msgwait.h"
#include "core/objkinds.h"
#include "core/objmap.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timer.h"
#include "core/trace.h"
#include "core/tracefile.h"
#include "messages/msgtypes.h"
#include "hv/bytes.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/cmgr.h"

HV_TRACE_MODULE("MESSAGE")

ObjTemplateT* gtObjTemplateIpcConnect = nullptr;
ObjTemplateT* gtObjTemplateHandlerEntry = nullptr;

namespace {

struct ProxySourceO {
    void* peer;  /* o */
    void* other; /* o */
};
using GiveTaskO = ::PmgrGiveServiceATaskO;
using GiveTaskReturnO = ::PmgrGiveServiceATaskReturnO;
/* Task-request errors of the process manager. */
const int32_t kTaskErrorMachineLost = 9;
const int32_t kTaskErrorUnreachable = 17;

const char* yesNo(int32_t value) {
    return value ? "TRUE" : "FALSE";
}

HvContextT* ctx() {
    return ContextGet();
}

ListO* queue() {
    return static_cast<ListO*>(ctx()->messages.receiveList);
}

NetSelectMask* master() {
    return static_cast<NetSelectMask*>(ctx()->messages.masterMask);
}

NetSelectMask* result() {
    return static_cast<NetSelectMask*>(ctx()->messages.resultMask);
}

MsgChannelO* ipcChannel() {
    return static_cast<MsgChannelO*>(ctx()->messages.connection);
}

bool is(const void* object, uint32_t magic) {
    return object != nullptr && ObjCheckTypeInternal(object, magic);
}

bool validPacket(const MsgPacketO* packet) {
    return is(packet, MSG_PACKET_MAGIC) && packet->data.data != nullptr &&
           packet->data.size >= MSG_PACKET_MIN_SIZE;
}

int32_t get32(const MsgPacketO* packet, int32_t offset) {
    return int32_t(hv::GetLe32(static_cast<const unsigned char*>(packet->data.data) + offset));
}

bool isLocalName(const char* name) {
    const char* local = SysLocalMachineName();
    return name != nullptr && local != nullptr && StrCompareNoCase(name, local) == 0;
}

bool sameMachine(const char* a, const char* b) {
    return a != nullptr && b != nullptr && StrCompareNoCase(a, b) == 0;
}

bool onOtherMachine(const MsgAddressO* address) {
    return is(address, MSG_ADDRESS_MAGIC) && address->machineName != nullptr &&
           !isLocalName(address->machineName);
}

/* pushSelf - append a packet of the type and body from the own address to the own address */
int32_t pushSelf(MsgAddressO* source, int32_t type, void* body) {
    MsgPacketO* packet = nullptr;
    MsgAddressO* local = MsgLocalAddress();
    if (!MsgCreatePacket(&packet, local, source != nullptr ? source : local, type, body))
        return 0;
    return MsgReceivePushPacket(&packet);
}

/* registerBodyTemplates - templates of the kinds this module builds or reads */
bool registerBodyTemplates() {
    ObjTemplateT* t = nullptr;
    struct Kind {
        uint32_t magic;
        const char* format;
    };
    const Kind kinds[] = {
        {PMGR_PROCESS_DIED_MAGIC, "o;"},
        {CMGR_MACHINE_DOWN_MAGIC, "s;"},
        {PMGR_NOTIFY_ON_DEATH_MAGIC, "o;"},
        {MSG_PROXY_SOURCE_MAGIC, "o;o;"},
        {PROC_ADDRESS_MAGIC, "s;s;i;"},
        {PMGR_GIVE_SERVICE_A_TASK_MAGIC, "o;s;i;s;b;o;i;"},
        {PMGR_GIVE_SERVICE_A_TASK_EXT_MAGIC, "o;s;i;s;b;o;i;o;o;"},
        {PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC, "b;i;o;i;b;i;o;"},
        {NMGR_MACHINE_UNREACHABLE_MAGIC, "i;o;i;o;"},
    };
    for (const Kind& kind : kinds)
        if (!ObjTemplateCreateInternal(&t, OBJ_SIZE_UNSPECIFIED, kind.magic, kind.format, nullptr))
            return false;
    return ObjTemplateCreateInternal(&gtObjTemplateIpcConnect, int32_t(sizeof(MsgIpcConnectO)),
                                     MSG_IPC_CONNECT_MAGIC, "i;i;i;", nullptr) &&
           ObjTemplateCreateInternal(&gtObjTemplateHandlerEntry, int32_t(sizeof(MsgHandlerEntryO)),
                                     MSG_HANDLER_ENTRY_MAGIC, "p;o;", nullptr);
}

/* ---- Notify-on-death and pending task bookkeeping ---- */

ListO* notifyList() {
    return static_cast<ListO*>(ctx()->messages.notifyOnDeathList);
}

ListO* pendingList() {
    return static_cast<ListO*>(ctx()->messages.pendingTasks);
}

int32_t listCount(ListO* list) {
    int32_t n = 0;
    if (list != nullptr)
        ListGetItemCount(list, &n);
    return n;
}

int32_t addressMatches(void* item, void* wanted) {
    return MsgAddressEqual(static_cast<MsgAddressO*>(item), static_cast<MsgAddressO*>(wanted));
}

void addNotifyOnDeath(MsgAddressO* address) {
    ListO* list = notifyList();
    if (list != nullptr && onOtherMachine(address))
        ListAddUniqueItem(list, addressMatches, address);
}

void removeNotifyOnDeath(MsgAddressO* address) {
    ListO* list = notifyList();
    ListNodeO* node = nullptr;
    auto same = [](void* wanted, void* item) -> int32_t {
        return MsgAddressEqual(static_cast<MsgAddressO*>(item), static_cast<MsgAddressO*>(wanted));
    };
    if (list != nullptr && ListSearch(list, same, address, &node) && node != nullptr)
        ListRemoveItem(node);
}

bool procAddressEqual(const ProcAddressO* a, const ProcAddressO* b) {
    if (!is(a, PROC_ADDRESS_MAGIC) || !is(b, PROC_ADDRESS_MAGIC))
        return a == b;
    auto eq = [](const char* x, const char* y) {
        return (x == nullptr || y == nullptr) ? x == y : strcmp(x, y) == 0;
    };
    return eq(a->machineName, b->machineName) && eq(a->serviceName, b->serviceName) &&
           a->interfaceType == b->interfaceType;
}

struct TaskKey {
    int32_t taskId;
    const ProcAddressO* address;
};

void removePending(int32_t taskId, const ProcAddressO* address) {
    ListO* list = pendingList();
    ListNodeO* node = nullptr;
    TaskKey key{taskId, address};
    auto same = [](void* wanted, void* item) -> int32_t {
        auto* k = static_cast<TaskKey*>(wanted);
        auto* entry = static_cast<GiveTaskReturnO*>(item);
        return is(entry, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC) && entry->taskId == k->taskId &&
               procAddressEqual(entry->serviceAddress, k->address);
    };
    if (list != nullptr && ListSearch(list, same, &key, &node) && node != nullptr)
        ListRemoveItem(node);
}

/* failedTaskReturn - the answer a requester gets when its task request is lost */
GiveTaskReturnO* failedTaskReturn(const GiveTaskO* request, int32_t errorCode) {
    void* made = nullptr;
    if (!ObjCreateInternal(&made, OBJ_SIZE_UNSPECIFIED, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC,
                           "b;i;o;i;b;i;o;", nullptr, MemGetDefaultPoolId()))
        return nullptr;
    auto* answer = static_cast<GiveTaskReturnO*>(made);
    answer->success = 0;
    answer->errorCode = errorCode;
    answer->taskId = request->taskId;
    if (request->processAddress != nullptr && ObjIncRefCount(request->processAddress))
        answer->serviceAddress = request->processAddress;
    return answer;
}

bool isTaskRequest(const void* body) {
    return is(body, PMGR_GIVE_SERVICE_A_TASK_MAGIC) || is(body, PMGR_GIVE_SERVICE_A_TASK_EXT_MAGIC);
}

/* notePendingTask - a task request for another machine: prepare the answer for its loss */
void notePendingTask(MsgPacketO* packet) {
    hv::ScopedObject<void> body;
    if (!MsgObjectFromPacketInternal(body.out(), packet, 0)) {
        ModuleTrace(101, 1, TRACE_ALWAYS, "Failed to decode message object");
        return;
    }
    if (!isTaskRequest(body.p)) {
        ModuleTrace(102, 1, TRACE_ALWAYS, "Unknown task object");
        return;
    }
    hv::ScopedObject<GiveTaskReturnO> answer(
        failedTaskReturn(static_cast<GiveTaskO*>(body.p), kTaskErrorMachineLost));
    if (answer.p != nullptr && pendingList() != nullptr)
        ListPushLastItemInternal(pendingList(), reinterpret_cast<void**>(answer.out()));
}

/* ---- Dispatch ---- */

MsgChannelO* channelById(int32_t id) {
    ObjMapO* map = static_cast<ObjMapO*>(ctx()->messages.channels);
    if (map == nullptr)
        return nullptr;
    void* found = nullptr;
    auto sameId = [](void* item, void* wanted) -> int32_t {
        return is(item, MSG_CHANNEL_MAGIC) &&
               static_cast<MsgChannelO*>(item)->channelId == *static_cast<int32_t*>(wanted);
    };
    if (!ObjMapSearch(&found, map, sameId, &id))
        return nullptr;
    return static_cast<MsgChannelO*>(found);
}

int32_t dispatchPacket(MsgPacketO** variable) {
    hv::ScopedObject<MsgPacketO> packet(*variable);
    *variable = nullptr;
    char name[80];
    int32_t type = get32(packet.p, MSG_PACKET_TYPE_OFFSET);
    int32_t destinationMachine = get32(packet.p, MSG_PACKET_DESTINATION_OFFSET);
    int32_t destinationProcess = get32(packet.p, MSG_PACKET_DESTINATION_OFFSET + 4);
    ModuleTrace(103, 0, TRACE_LIBVERBOSE, "Send message %s from %ld:%ld to %ld:%ld",
                MsgNameWithBuffer(type, name, int32_t(sizeof name)),
                long(get32(packet.p, MSG_PACKET_SOURCE_OFFSET)),
                long(get32(packet.p, MSG_PACKET_SOURCE_OFFSET + 4)), long(destinationMachine),
                long(destinationProcess));
    if (destinationMachine == MSG_MACHINE_ID_CHANNEL) {
        hv::ScopedObject<MsgChannelO> channel(channelById(destinationProcess));
        if (channel.p == nullptr) {
            ModuleTrace(104, 1, TRACE_LIBNORMAL, "No channel %ld for message %s", long(destinationProcess),
                        name);
            return 0;
        }
        return MsgChannelDispatch(channel.p, packet.out());
    }
    if (destinationMachine != MSG_MACHINE_ID_LOCAL && type == PMGR_GIVE_SERVICE_A_TASK_MSG)
        notePendingTask(packet.p);
    MsgChannelO* ipc = ipcChannel();
    if (ipc != nullptr && !ipc->down && MsgChannelDispatch(ipc, packet.out()))
        return 1;
    ModuleTrace(105, 1, TRACE_LIBNORMAL, "Lost the connection to the communications manager");
    pushSelf(nullptr, MSG_LOST_SEND_QUEUE_MSG, nullptr);
    ObjRelease(&ctx()->messages.connection);
    return 0;
}

/* afterSend - bookkeeping that a successful send of some types implies */
void afterSend(MsgAddressO* address, int32_t type, void* body) {
    if (type == PMGR_NOTIFY_ON_DEATH_MSG && is(body, PMGR_NOTIFY_ON_DEATH_MAGIC)) {
        auto* watched = static_cast<PmgrNotifyOnDeathO*>(body)->address;
        if (onOtherMachine(watched)) {
            ModuleTrace(106, 0, TRACE_LIBNORMAL,
                        "Notify process that %s:%ld has died if its machine goes down", watched->machineName,
                        long(watched->processId));
            addNotifyOnDeath(watched);
        }
    } else if (type == MSG_PROXY_SOURCE_MSG && MsgIsAChannel(address) && is(body, MSG_PROXY_SOURCE_MAGIC)) {
        if (MsgChannelSetProxyPeer(address, static_cast<ProxySourceO*>(body)->peer))
            ModuleTrace(107, 0, TRACE_LIBNORMAL, "Setting proxy peer on local channel end point");
    }
}

/* ---- Queue helpers ---- */

bool pushFront(MsgPacketO* packet) {
    ListO* list = queue();
    return list != nullptr && ListAddFirstItem(list, packet);
}

/* convertFront - take packets from the front until one becomes a message */
int32_t convertFront(MsgMessageO** out) {
    ListO* list = queue();
    while (list != nullptr && listCount(list) > 0) {
        hv::ScopedObject<MsgPacketO> packet;
        if (!ListPopFirstItemInternal(list, reinterpret_cast<void**>(packet.out())))
            return 0;
        if (MsgMessageFromPacket(out, packet.p))
            return 1;
    }
    return 0;
}

/* lowerToDeadlines - no wait outlasts the next alarm or a connection's time-out */
void lowerToDeadlines(TimeTimeoutO* timeout) {
    MsgConnectingLowerTimeout(timeout);
    TimeTimeoutO* next = TimrNextEvent();
    if (next != nullptr)
        TimeSetTimeoutIfLower(timeout, next);
}

void callHandlers(NetSelectMask* masks) {
    ListO* handlers = static_cast<ListO*>(ctx()->messages.handlers);
    if (handlers == nullptr || handlers->count == 0)
        return;
    /* Handlers may remove themselves or others: walk a snapshot. */
    hv::ScopedObject<ListO> copy;
    if (!ListDuplicate(copy.out(), handlers) || copy.p == nullptr)
        return;
    for (ListNodeO* node = copy.p->first; node != nullptr; node = node->next) {
        auto* entry = static_cast<MsgHandlerEntryO*>(node->item);
        if (is(entry, MSG_HANDLER_ENTRY_MAGIC) && entry->routine != nullptr)
            entry->routine(masks, entry->cookie);
    }
}

/* ---- Matching for MsgReceiveMsgTypeFromAddress ---- */

struct SearchKey {
    int32_t machineId;
    int32_t processId;
    int32_t type;
    const char* machineName;
    bool haveAddress;
};

enum SearchOutcome { kNotFound, kFound, kStop };

bool stopsSearch(MsgPacketO* packet, const SearchKey& key) {
    int32_t type = get32(packet, MSG_PACKET_TYPE_OFFSET);
    if (type == MSG_LOST_RECEIVE_QUEUE_MSG || type == MSG_LOST_SEND_QUEUE_MSG)
        return true;
    if (!key.haveAddress)
        return false;
    switch (type) {
    case PMGR_PROCESS_DIED_MSG: {
        hv::ScopedObject<PmgrProcessDiedO> body;
        return MsgObjectFromPacketInternal(reinterpret_cast<void**>(body.out()), packet,
                                           PMGR_PROCESS_DIED_MAGIC) &&
               is(body.p->address, MSG_ADDRESS_MAGIC) &&
               sameMachine(body.p->address->machineName, key.machineName);
    }
    case CMGR_PROCESS_UNREACHABLE_MSG: {
        hv::ScopedObject<void> body;
        if (!MsgObjectFromPacketInternal(body.out(), packet, 0) || body.p == nullptr)
            return false;
        auto* first = *static_cast<MsgAddressO**>(body.p);
        return ObjGetFormat(ObjGetTemplateFromObject(body.p)) != nullptr &&
               ObjGetFormat(ObjGetTemplateFromObject(body.p))[0] == 'o' && is(first, MSG_ADDRESS_MAGIC) &&
               sameMachine(first->machineName, key.machineName) && first->processId == key.processId;
    }
    case CMGR_MACHINE_DOWN_MSG: {
        hv::ScopedObject<CmgrMachineNameO> body;
        return MsgObjectFromPacketInternal(reinterpret_cast<void**>(body.out()), packet,
                                           CMGR_MACHINE_DOWN_MAGIC) &&
               sameMachine(body.p->machineName, key.machineName);
    }
    case NMGR_MACHINE_UNREACHABLE_MSG:
        return get32(packet, MSG_PACKET_SOURCE_OFFSET) == key.machineId;
    default:
        return false;
    }
}

SearchOutcome searchQueue(MsgMessageO** out, const SearchKey& key) {
    ListO* list = queue();
    if (list == nullptr)
        return kNotFound;
    for (ListNodeO* node = list->first; node != nullptr; node = node->next) {
        auto* packet = static_cast<MsgPacketO*>(node->item);
        if (!validPacket(packet))
            continue;
        if (stopsSearch(packet, key))
            return kStop;
        bool fromWanted = !key.haveAddress || (get32(packet, MSG_PACKET_SOURCE_OFFSET) == key.machineId &&
                                               get32(packet, MSG_PACKET_SOURCE_OFFSET + 4) == key.processId);
        bool typeWanted = key.type == 0 || get32(packet, MSG_PACKET_TYPE_OFFSET) == key.type;
        if (fromWanted && typeWanted && MsgMessageFromPacket(out, packet)) {
            ListRemoveItem(node);
            return kFound;
        }
    }
    return kNotFound;
}

/* ---- The IPC filter's rules ---- */

bool fromLocalProcessManager(MsgPacketO* packet) {
    return get32(packet, MSG_PACKET_SOURCE_OFFSET) == MSG_MACHINE_ID_LOCAL &&
           get32(packet, MSG_PACKET_SOURCE_OFFSET + 4) == MSG_PROCMGR_PROCESS_ID;
}

/* A trace file name from a message is a leaf inside the trace directory. */
bool isLeafName(const char* name) {
    if (name == nullptr || name[0] == '\0' || strchr(name, '/') != nullptr)
        return false;
    return strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

struct PeerWalk {
    const MsgAddressO* address; /* bring down channels whose peer equals this */
    const char* machineName;    /* or whose peer is on this machine */
};

int32_t downMatchingChannel(void* item, void* argument) {
    auto* channel = static_cast<MsgChannelO*>(item);
    auto* walk = static_cast<PeerWalk*>(argument);
    if (!is(channel, MSG_CHANNEL_MAGIC) || channel->down || !is(channel->peerAddress, MSG_ADDRESS_MAGIC))
        return 1;
    bool match = walk->address != nullptr ? MsgAddressEqual(channel->peerAddress, walk->address) != 0
                                          : sameMachine(channel->peerAddress->machineName, walk->machineName);
    if (match && channel != ipcChannel())
        MsgChannelDownAfterInput(channel);
    return 1;
}

void downChannels(const MsgAddressO* address, const char* machineName) {
    ObjMapO* map = static_cast<ObjMapO*>(ctx()->messages.channels);
    PeerWalk walk{address, machineName};
    if (map != nullptr)
        ObjMapWalk(map, downMatchingChannel, &walk);
}

void onTaskReturn(MsgPacketO* packet) {
    hv::ScopedObject<GiveTaskReturnO> body;
    if (!MsgObjectFromPacketInternal(reinterpret_cast<void**>(body.out()), packet,
                                     PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC))
        return;
    if (body.p->success && onOtherMachine(body.p->started))
        addNotifyOnDeath(body.p->started);
    removePending(body.p->taskId, body.p->serviceAddress);
}

void onProcessDied(MsgPacketO* packet) {
    hv::ScopedObject<PmgrProcessDiedO> body;
    if (!MsgObjectFromPacketInternal(reinterpret_cast<void**>(body.out()), packet, PMGR_PROCESS_DIED_MAGIC) ||
        !is(body.p->address, MSG_ADDRESS_MAGIC))
        return;
    if (onOtherMachine(body.p->address))
        removeNotifyOnDeath(body.p->address);
    downChannels(body.p->address, nullptr);
}

void onProcessUnreachable(MsgPacketO* packet) {
    hv::ScopedObject<void> body;
    if (!MsgObjectFromPacketInternal(body.out(), packet, 0) || body.p == nullptr)
        return;
    const char* format = ObjGetFormat(ObjGetTemplateFromObject(body.p));
    auto* first = *static_cast<MsgAddressO**>(body.p);
    if (format != nullptr && format[0] == 'o' && is(first, MSG_ADDRESS_MAGIC))
        downChannels(first, nullptr);
}

void onMachineDown(MsgPacketO* packet) {
    hv::ScopedObject<CmgrMachineNameO> body;
    if (!MsgObjectFromPacketInternal(reinterpret_cast<void**>(body.out()), packet, CMGR_MACHINE_DOWN_MAGIC) ||
        body.p->machineName == nullptr)
        return;
    const char* machine = body.p->machineName;
    ModuleTrace(108, 0, TRACE_LIBNORMAL, "Machine %s has gone down (%ld,%ld)", machine,
                long(listCount(notifyList())), long(listCount(pendingList())));
    if (ListO* list = notifyList()) {
        ListNodeO* node = list->first;
        while (node != nullptr) {
            ListNodeO* next = node->next;
            auto* address = static_cast<MsgAddressO*>(node->item);
            if (is(address, MSG_ADDRESS_MAGIC) && sameMachine(address->machineName, machine)) {
                void* died = nullptr;
                if (ObjCreateInternal(&died, OBJ_SIZE_UNSPECIFIED, PMGR_PROCESS_DIED_MAGIC, "o;", nullptr,
                                      MemGetDefaultPoolId())) {
                    ObjIncRefCount(address);
                    static_cast<PmgrProcessDiedO*>(died)->address = address;
                    pushSelf(nullptr, PMGR_PROCESS_DIED_MSG, died);
                    ObjRelease(&died);
                }
                ListRemoveItem(node);
            }
            node = next;
        }
    }
    if (ListO* list = pendingList()) {
        ListNodeO* node = list->first;
        while (node != nullptr) {
            ListNodeO* next = node->next;
            auto* entry = static_cast<GiveTaskReturnO*>(node->item);
            if (is(entry, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC) &&
                is(entry->serviceAddress, PROC_ADDRESS_MAGIC) &&
                sameMachine(entry->serviceAddress->machineName, machine)) {
                pushSelf(nullptr, PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, entry);
                ListRemoveItem(node);
            }
            node = next;
        }
    }
    downChannels(nullptr, machine);
}

/* onMachineUnreachable - 1 when the packet was a lost task request and is consumed */
bool onMachineUnreachable(MsgPacketO* packet) {
    hv::ScopedObject<NmgrMachineUnreachableO> body;
    if (!MsgObjectFromPacketInternal(reinterpret_cast<void**>(body.out()), packet,
                                     NMGR_MACHINE_UNREACHABLE_MAGIC) ||
        body.p->messageType != PMGR_GIVE_SERVICE_A_TASK_MSG || !isTaskRequest(body.p->body))
        return false;
    auto* request = static_cast<GiveTaskO*>(body.p->body);
    hv::ScopedObject<GiveTaskReturnO> answer(failedTaskReturn(request, kTaskErrorUnreachable));
    if (answer.p == nullptr)
        return false;
    pushSelf(nullptr, PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, answer.p);
    removePending(request->taskId, request->processAddress);
    return true;
}

/* fromThisMachine - the packet's sender is a process of this machine */
bool fromThisMachine(MsgPacketO* packet) {
    return get32(packet, MSG_PACKET_SOURCE_OFFSET) == MSG_MACHINE_ID_LOCAL;
}

/* onRemoteControl - the trace and memory controls; always consumed
 *
 * The trace level stays the process manager's. A trace file and a memory report may be asked
 * by any process of this machine (the process viewer sends them straight to the process it
 * shows); from another machine they are ignored, so that no remote sender chooses which file
 * of the trace directory a daemon truncates. */
void onRemoteControl(MsgPacketO* packet, int32_t type) {
    bool entitled =
        type == MSG_SET_TRACE_LEVEL_MSG ? fromLocalProcessManager(packet) : fromThisMachine(packet);
    if (!entitled) {
        ModuleTrace(109, 1, TRACE_ALWAYS, "Ignoring control message %ld from %ld:%ld", long(type),
                    long(get32(packet, MSG_PACKET_SOURCE_OFFSET)),
                    long(get32(packet, MSG_PACKET_SOURCE_OFFSET + 4)));
        return;
    }
    if (type == MSG_SET_TRACE_LEVEL_MSG) {
        hv::ScopedObject<ObjIntegerO> level;
        if (MsgObjectFromPacketInternal(reinterpret_cast<void**>(level.out()), packet, OBJ_INTEGER_MAGIC)) {
            ModuleTrace(110, 0, TRACE_NORMAL, "** Setting trace level to '%ld'", long(level.p->value));
            TraceSetLevelInternal(level.p->value);
        }
    } else if (type == MSG_SET_TRACE_FILE_MSG) {
        hv::ScopedObject<ObjStringO> name;
        if (MsgObjectFromPacketInternal(reinterpret_cast<void**>(name.out()), packet, OBJ_STRING_MAGIC)) {
            /* An empty name is the request to stop tracing to a file. */
            if (name.p->text == nullptr || name.p->text[0] == '\0')
                TraceToFileNoConfig("");
            else if (isLeafName(name.p->text))
                TraceToFileNoConfig(name.p->text);
            else
                ModuleTrace(111, 1, TRACE_ALWAYS, "Refusing trace file name '%s'", name.p->text);
        }
    } else {
        ProcMemoryUsage();
    }
}

/* noticeAbout - the address a notice's body names first (its "o" field), or null */
const MsgAddressO* noticeAbout(int32_t type, const void* body) {
    if (body == nullptr)
        return nullptr;
    if (type == PMGR_PROCESS_DIED_MSG && is(body, PMGR_PROCESS_DIED_MAGIC))
        return static_cast<const PmgrProcessDiedO*>(body)->address;
    const char* format = ObjGetFormat(ObjGetTemplateFromObject(body));
    auto* first = format != nullptr && format[0] == 'o' ? *static_cast<MsgAddressO* const*>(body) : nullptr;
    return is(first, MSG_ADDRESS_MAGIC) ? first : nullptr;
}

/* entitledPacket - the sender of a notice packet read from the IPC connection may give it */
bool entitledPacket(MsgPacketO* packet, int32_t type) {
    hv::ScopedObject<MsgAddressO> source;
    hv::ScopedObject<void> body;
    if (!MsgAddressFromPacketAddress(source.out(), static_cast<const unsigned char*>(packet->data.data) +
                                                       MSG_PACKET_SOURCE_OFFSET))
        return false;
    MsgObjectFromPacketInternal(body.out(), packet, 0);
    if (MsgNoticeFromEntitledSender(type, source.p, body.p))
        return true;
    char name[80];
    ModuleTrace(136, 0, TRACE_ALWAYS, "Ignoring %s from %ld:%ld: sender not entitled to it",
                MsgNameWithBuffer(type, name, int32_t(sizeof name)),
                long(get32(packet, MSG_PACKET_SOURCE_OFFSET)),
                long(get32(packet, MSG_PACKET_SOURCE_OFFSET + 4)));
    return false;
}

/* entitledControl - a control message read from the IPC connection comes from its entitled
 * sender; whatever loop the process runs, the others never reach the queue */
bool entitledControl(MsgPacketO* packet, int32_t type) {
    hv::ScopedObject<MsgAddressO> source;
    MsgAddressFromPacketAddress(source.out(), static_cast<const unsigned char*>(packet->data.data) +
                                                  MSG_PACKET_SOURCE_OFFSET);
    if (MsgWaitSenderEntitledTo(type, source.p))
        return true;
    if (type == PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG) {
        hv::ScopedObject<PmgrGiveServiceATaskReturnO> body;
        MsgObjectFromPacketInternal(reinterpret_cast<void**>(body.out()), packet,
                                    PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC);
        if (MsgWaitRelayedTaskReturn(source.p, body.p))
            return true;
    }
    char name[80];
    ModuleTrace(137, 0, TRACE_ALWAYS, "Ignoring %s from %ld:%ld: sender not entitled to it",
                MsgNameWithBuffer(type, name, int32_t(sizeof name)),
                long(get32(packet, MSG_PACKET_SOURCE_OFFSET)),
                long(get32(packet, MSG_PACKET_SOURCE_OFFSET + 4)));
    return false;
}

/* ---- Connecting ---- */

/* connectOnce - one connection attempt; 1 connected, 0 retry, -1 give up */
int32_t connectOnce(int32_t* out, const NetAddressT* target, TimeTimeoutO* deadline) {
    int32_t socket = -1;
    if (!NetOpen(&socket, NET_SOCKET_TCP))
        return 0;
    /* The connection is this process's alone: a child that inherited it across exec would
     * keep it open after this process ended, and the communications manager would never
     * see the end (the process manager's children would hide its death). */
    fcntl(socket, F_SETFD, fcntl(socket, F_GETFD) | FD_CLOEXEC);
    NetSetLingerOff(socket);
    NetSetNonBlocking(socket);
    int32_t status = NetConnect(socket, target);
    if (status == NET_ERROR_REFUSED) {
        NetClose(&socket);
        return 0;
    }
    if (status != NET_ERROR_NONE && status != NET_ERROR_WOULD_BLOCK && status != NET_ERROR_INTERRUPTED) {
        ModuleTrace(112, status, TRACE_ALWAYS, "Unexpected network error");
        NetClose(&socket);
        return -1;
    }
    if (status != NET_ERROR_NONE) {
        NetSelectMask* mask = nullptr;
        if (!NetInitializeSelectMask(&mask)) {
            NetClose(&socket);
            return -1;
        }
        NetAddWriteSelect(mask, socket);
        NetAddExceptionSelect(mask, socket);
        int32_t ready = 0;
        status = NetSelect(&ready, mask, deadline);
        int32_t exception = NetIsExceptionSelectSet(mask, socket);
        int32_t writable = NetIsWriteSelectSet(mask, socket);
        NetReleaseSelectMask(&mask);
        if (status != NET_ERROR_NONE || ready <= 0) {
            ModuleTrace(113, status, TRACE_ALWAYS, "Unexpected network error");
            NetClose(&socket);
            return -1;
        }
        ModuleTrace(114, 0, TRACE_LIBVERBOSE, "Exception set = %s", yesNo(exception));
        ModuleTrace(115, 0, TRACE_LIBVERBOSE, "Write set = %s", yesNo(writable));
        if (NetSocketError(socket) != 0) {
            NetClose(&socket);
            return 0;
        }
    }
    *out = socket;
    return 1;
}

/* registerOn - make the IPC channel over the socket and send the registration */
bool registerOn(int32_t socket, int32_t kind) {
    MsgChannelO* channel = nullptr;
    if (!MsgChannelCreateInternal(&channel, socket, MsgCommMgrAddress(), 1, 1, 1, 0, 0) || channel == nullptr)
        return false;
    ctx()->messages.connection = channel;
    hv::ScopedObject<MsgChannelO> keep(channel); /* the record outlives the clean-up below */
    ObjIncRefCount(channel);
    hv::ScopedObject<MsgIpcConnectO> body;
    bool sent = ObjTemplateCreateInstanceFromPool(reinterpret_cast<void**>(body.out()),
                                                  gtObjTemplateIpcConnect, MemGetDefaultPoolId());
    if (sent) {
        body.p->kind = kind;
        body.p->processId = ProcGetId();
        body.p->osId = kind == MSG_IPC_CONNECT_THREAD ? int32_t(gettid()) : int32_t(getpid());
        sent = MsgSendObject(MsgCommMgrAddress(), MSG_IPC_CONNECT_MSG, body.p) != 0;
    }
    if (sent)
        return true;
    /* The failed send may have released the connection already; the map still holds it. */
    if (auto* map = static_cast<ObjMapO*>(ctx()->messages.channels))
        ObjMapRemove(map, channel);
    MsgRemoveReadSelect(socket);
    MsgRemoveWriteSelect(socket);
    MsgRemoveExceptionSelect(socket);
    if (!channel->down)
        NetClose(&socket);
    channel->socket = -1;
    ObjRelease(&ctx()->messages.connection);
    return false;
}

int32_t connectAndRegister(int32_t kind) {
    int32_t seconds = MSG_IPC_CONNECT_TIMEOUT;
    if (ProcGetId() == 0)
        CfgGetInteger(&seconds, "configure.cfg", "Timeouts", "Adopted Processes Connection",
                      MSG_ADOPTED_CONNECT_TIMEOUT);
    hv::ScopedObject<TimeTimeoutO> deadline;
    if (!TimeCreateAndSetTimeout(deadline.out(), seconds, 0))
        return 0;
    NetAddressT target{};
    NetInitializeIpAddress(&target, 0x7f000001u, MsgGetCommsPort());
    while (!TimeTimeoutHasExpired(deadline.p)) {
        int32_t socket = -1;
        int32_t attempt = connectOnce(&socket, &target, deadline.p);
        if (attempt < 0)
            return 0;
        if (attempt > 0) {
            if (registerOn(socket, kind)) {
                if (ProcGetId() == MSG_NETMGR_PROCESS_ID) {
                    ipcChannel()->blocking = 0;
                    NetSetNonBlocking(ipcChannel()->socket);
                }
                ModuleTrace(116, 0, TRACE_LIBNORMAL, "Created Ipc Channel");
                return 1;
            }
        }
        sleep(1);
    }
    return 0;
}

int32_t addHandlerEntry(MsgHandlerRoutineT routine, void* cookie) {
    hv::ScopedObject<MsgHandlerEntryO> entry;
    if (!ObjTemplateCreateInstanceFromPool(reinterpret_cast<void**>(entry.out()), gtObjTemplateHandlerEntry,
                                           MemGetDefaultPoolId()))
        return 0;
    entry.p->routine = routine;
    if (cookie != nullptr && ObjIncRefCount(cookie))
        entry.p->cookie = cookie;
    return ListPushLastItemInternal(static_cast<ListO*>(ctx()->messages.handlers),
                                    reinterpret_cast<void**>(entry.out()));
}

} // namespace

/* ===== Connection ===== */

/* MsgGetCommsPort - the machine port plus one, unless the services or configure.cfg say */
int32_t MsgGetCommsPort(void) {
    int32_t port = MSG_DEFAULT_MACHINE_PORT;
    int32_t known = 0;
    if (NetGetServicePort(&known, "halvoren6", "tcp") && known > 0)
        port = known;
    CfgGetInteger(&port, "configure.cfg", "Machine", "TcpPort", port);
    port += 1;
    if (NetGetServicePort(&known, "halvoren6comms", "tcp") && known > 0)
        port = known;
    CfgGetInteger(&port, "configure.cfg", "Machine", "Comms TcpPort", port);
    return port;
}

/* MsgIpcConnect - connect to the communications manager and register */
int32_t MsgIpcConnect(int32_t kind) {
    int32_t ok = 0;
    if (!MsgCreateLocalAddress()) {
        ModuleTrace(117, 1, TRACE_LIBNORMAL, "Failed to create local address");
        return 0;
    }
    if (ProcGetId() == MSG_COMMMGR_PROCESS_ID) {
        ok = 1;
    } else if (ctx()->messages.connection != nullptr) {
        ok = 1;
    } else {
        ok = connectAndRegister(kind);
    }
    if (ok) {
        ModuleTrace(118, 0, TRACE_LIBVERBOSE, "Created Ipc Channel");
        ctx()->messages.ipcConnected = 1;
    }
    ModuleTrace(119, 0, TRACE_LIBNORMAL, "%s = MsgIpcConnect()", yesNo(ok));
    return ok;
}

int32_t MsgIsIpcConnected(void) {
    return ctx()->messages.ipcConnected;
}

/* ===== Sending ===== */

/* MsgSendObject - packet from the own address to the address, dispatched */
int32_t MsgSendObject(MsgAddressO* address, int32_t type, void* body) {
    if (!is(address, MSG_ADDRESS_MAGIC) || (body != nullptr && !ObjCheck(body)))
        return 0;
    MsgPacketO* packet = nullptr;
    if (!MsgCreatePacket(&packet, address, MsgLocalAddress(), type, body))
        return 0;
    if (!dispatchPacket(&packet))
        return 0;
    afterSend(address, type, body);
    return 1;
}

/* MsgDispatch - send an already built packet; the reference passes on */
int32_t MsgDispatch(MsgPacketO** packet) {
    if (packet == nullptr)
        return 0;
    if (!validPacket(*packet)) {
        ObjRelease(packet);
        return 0;
    }
    return dispatchPacket(packet);
}

int32_t MsgSendObjectToSelf(int32_t type, void* body) {
    if (body != nullptr && !ObjCheck(body))
        return 0;
    return pushSelf(nullptr, type, body);
}

/* MsgSendToSelf - queue the message for this process, keeping its source */
int32_t MsgSendToSelf(MsgMessageO* message) {
    if (!is(message, MSG_MESSAGE_MAGIC))
        return 0;
    return pushSelf(message->source, message->type, message->body);
}

/* ===== Receive queue ===== */

int32_t MsgReceivePushPacket(MsgPacketO** packet) {
    if (packet == nullptr || *packet == nullptr) {
        ModuleTrace(120, 1, TRACE_ALWAYS, "MsgReceivePushPacket: invalid poPacket");
        return 0;
    }
    if (!is(*packet, MSG_PACKET_MAGIC)) {
        const char* kind = ObjNameFromObject(*packet);
        ModuleTrace(122, 1, TRACE_ALWAYS, "MsgReceivePushPacket: invalid oPacket %s",
                    kind ? kind : "(unknown)");
        return 0; /* what is no packet stays with the caller */
    }
    if (!validPacket(*packet) || queue() == nullptr) {
        ModuleTrace(121, 1, TRACE_ALWAYS, "MsgReceivePushPacket: invalid contents");
        ObjRelease(packet);
        return 0;
    }
    return ListPushLastItemInternal(queue(), reinterpret_cast<void**>(packet));
}

int32_t MsgRequeuePacket(MsgPacketO* packet) {
    return validPacket(packet) && pushFront(packet);
}

int32_t MsgRequeue(MsgMessageO* message) {
    if (!is(message, MSG_MESSAGE_MAGIC))
        return 0;
    hv::ScopedObject<MsgPacketO> packet;
    return MsgMessageToPacket(packet.out(), message) && pushFront(packet.p);
}

int32_t MsgPushPackets(ListO* packets) {
    if (!is(packets, LIST_MAGIC) || (packets->itemKind != 0 && packets->itemKind != MSG_PACKET_MAGIC))
        return 0;
    for (;;) {
        hv::ScopedObject<MsgPacketO> packet;
        if (listCount(packets) == 0 ||
            !ListPopFirstItemInternal(packets, reinterpret_cast<void**>(packet.out())))
            break;
        if (validPacket(packet.p))
            pushFront(packet.p);
    }
    return 1;
}

int32_t MsgPushMessages(ListO* messages) {
    if (!is(messages, LIST_MAGIC))
        return 0;
    for (;;) {
        hv::ScopedObject<MsgMessageO> message;
        if (listCount(messages) == 0 ||
            !ListPopFirstItemInternal(messages, reinterpret_cast<void**>(message.out())))
            break;
        hv::ScopedObject<MsgPacketO> packet;
        if (is(message.p, MSG_MESSAGE_MAGIC) && MsgMessageToPacket(packet.out(), message.p))
            pushFront(packet.p);
    }
    return 1;
}

int32_t MsgReceiveCount(void) {
    return listCount(queue());
}

int32_t MsgReceivePopPacket(MsgPacketO** out) {
    if (out == nullptr || queue() == nullptr || listCount(queue()) == 0)
        return 0;
    return ListPopFirstItemInternal(queue(), reinterpret_cast<void**>(out));
}

int32_t MsgWalkReceiveList(ListWalkFunctionT routine, void* argument) {
    ModuleTrace(123, 0, TRACE_LIBVERBOSE, "MsgWalkReceiveList (%ld items)", long(MsgReceiveCount()));
    if (routine == nullptr || queue() == nullptr)
        return 0;
    return ListWalk(queue(), routine, argument);
}

int32_t MsgUpdateReceiveList(TimeTimeoutO* timeout) {
    ModuleTrace(124, 0, TRACE_LIBVERBOSE, "MsgUpdateReceiveList(%p)", static_cast<void*>(timeout));
    TimrClearTimers();
    int32_t ok = 1;
    if (MsgReceiveCount() == 0) {
        hv::ScopedObject<TimeTimeoutO> wait;
        if (timeout != nullptr ? TimeTimeoutClone(wait.out(), timeout) : TimeCreateTimeout(wait.out())) {
            lowerToDeadlines(wait.p);
            ok = MsgSelectStep(TimeTimeoutIsNever(wait.p) ? nullptr : wait.p);
        } else {
            ok = 0;
        }
    }
    ModuleTrace(125, 0, TRACE_LIBVERBOSE, "Updated receive list");
    return ok;
}

int32_t MsgReceive(MsgMessageO** out, TimeTimeoutO* timeout) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    MsgUpdateReceiveList(timeout != nullptr ? timeout : gtMsgDefaultReceiveTimeout);
    return convertFront(out);
}

int32_t MsgPoll(MsgMessageO** out) {
    return MsgReceive(out, gtMsgImmediateTimeout);
}

int32_t MsgWait(TimeTimeoutO* timeout) {
    MsgUpdateReceiveList(timeout != nullptr ? timeout : gtMsgDefaultReceiveTimeout);
    return MsgReceiveCount() > 0;
}

int32_t MsgReceivePacket(MsgPacketO** out, TimeTimeoutO* timeout) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    MsgUpdateReceiveList(timeout != nullptr ? timeout : gtMsgDefaultReceiveTimeout);
    return MsgReceivePopPacket(out);
}

int32_t MsgReceiveObject(int32_t* type, void** body, TimeTimeoutO* timeout) {
    ModuleTrace(126, 0, TRACE_LIBVERBOSE, "MsgReceiveObject(%p, %p, ox%p)", static_cast<void*>(type),
                static_cast<void*>(body), static_cast<void*>(timeout));
    hv::ScopedObject<MsgMessageO> message;
    if (!MsgReceive(message.out(), timeout))
        return 0;
    if (type != nullptr)
        *type = message.p->type;
    if (body != nullptr) {
        *body = message.p->body;
        if (*body != nullptr)
            ObjIncRefCount(*body);
    }
    return 1;
}

int32_t MsgReceiveMsgTypeFromAddress(MsgMessageO** out, int32_t type, MsgAddressO* address,
                                     TimeTimeoutO* timeout) {
    if (out == nullptr || (address != nullptr && !is(address, MSG_ADDRESS_MAGIC)))
        return 0;
    *out = nullptr;
    SearchKey key{0, 0, type, nullptr, address != nullptr};
    if (address != nullptr) {
        if (MsgIsAChannel(address)) {
            ModuleTrace(127, 0, TRACE_LIBVERBOSE, "Receive from channel (%ld:%s)", long(address->processId),
                        "");
            key.machineId = MSG_MACHINE_ID_CHANNEL;
        } else {
            ModuleTrace(128, 0, TRACE_LIBVERBOSE, "Receive from non-channel (%ld:%s)",
                        long(address->processId), address->machineName);
            if (!MsgMachineNameToId(&key.machineId, address->machineName))
                key.machineId = 0;
        }
        key.processId = address->processId;
        key.machineName = address->machineName;
    }
    TimeTimeoutO* limit = timeout != nullptr ? timeout : gtMsgDefaultReceiveTimeout;
    int32_t ok = 0;
    bool done = false;
    for (bool first = true; !done && (first || !TimeTimeoutHasExpired(limit)); first = false) {
        TimrClearTimers();
        SearchOutcome outcome = searchQueue(out, key);
        if (outcome == kNotFound) {
            hv::ScopedObject<TimeTimeoutO> wait;
            if (!TimeTimeoutClone(wait.out(), limit))
                break;
            lowerToDeadlines(wait.p);
            MsgSelectStep(TimeTimeoutIsNever(wait.p) ? nullptr : wait.p);
            outcome = searchQueue(out, key);
        }
        if (outcome != kNotFound) {
            ok = outcome == kFound;
            done = true;
        }
    }
    ModuleTrace(129, 0, TRACE_LIBVERBOSE, "%s = MsgReceiveTypeFromAddress(%p, %ld, %p, %p)", yesNo(ok),
                static_cast<void*>(out), long(type), static_cast<void*>(address),
                static_cast<void*>(timeout));
    return ok;
}

int32_t MsgPending(void) {
    TimrClearTimers();
    if (MsgReceiveCount() > 0 || MsgChannelReadAhead())
        return 1;
    if (master() == nullptr || result() == nullptr)
        return 0;
    NetCopySelectMask(result(), master());
    int32_t ready = 0;
    return NetSelectRelative(&ready, result(), 0) == NET_ERROR_NONE && ready > 0;
}

/* ===== Select masks ===== */

int32_t MsgAddReadSelect(int32_t socket) {
    return master() != nullptr && NetAddReadSelect(master(), socket);
}
int32_t MsgAddWriteSelect(int32_t socket) {
    return master() != nullptr && NetAddWriteSelect(master(), socket);
}
int32_t MsgAddExceptionSelect(int32_t socket) {
    return master() != nullptr && NetAddExceptionSelect(master(), socket);
}
int32_t MsgRemoveReadSelect(int32_t socket) {
    return master() != nullptr && NetRemoveReadSelect(master(), socket);
}
int32_t MsgRemoveWriteSelect(int32_t socket) {
    return master() != nullptr && NetRemoveWriteSelect(master(), socket);
}
int32_t MsgRemoveExceptionSelect(int32_t socket) {
    return master() != nullptr && NetRemoveExceptionSelect(master(), socket);
}
int32_t MsgIsReadSelectSet(int32_t socket) {
    return master() != nullptr && NetIsReadSelectSet(master(), socket);
}
int32_t MsgIsWriteSelectSet(int32_t socket) {
    return master() != nullptr && NetIsWriteSelectSet(master(), socket);
}
int32_t MsgIsExceptionSelectSet(int32_t socket) {
    return master() != nullptr && NetIsExceptionSelectSet(master(), socket);
}
NetSelectMask* MsgMasterMask(void) {
    return master();
}
NetSelectMask* MsgResultMask(void) {
    return result();
}

/* ===== Handlers ===== */

int32_t MsgHandlerAdd(MsgHandlerRoutineT routine, void* cookie) {
    if (routine == nullptr || ctx()->messages.handlers == nullptr)
        return 0;
    return addHandlerEntry(routine, cookie);
}

int32_t MsgHandlerRemove(MsgHandlerRoutineT routine, void* cookie) {
    ListO* handlers = static_cast<ListO*>(ctx()->messages.handlers);
    if (handlers == nullptr)
        return 0;
    for (ListNodeO* node = handlers->first; node != nullptr; node = node->next) {
        auto* entry = static_cast<MsgHandlerEntryO*>(node->item);
        if (is(entry, MSG_HANDLER_ENTRY_MAGIC) && entry->routine == routine && entry->cookie == cookie)
            return ListRemoveItem(node);
    }
    return 0;
}

/* ===== Shared with the channel module ===== */

int32_t MsgIpcFilterPacket(MsgChannelO* channel, MsgPacketO** packet) {
    (void)channel;
    /* The communications manager routes these; it keeps no bookkeeping of its own. */
    if (packet == nullptr || !validPacket(*packet) || ProcGetId() == MSG_COMMMGR_PROCESS_ID)
        return 1;
    MsgPacketO* p = *packet;
    int32_t type = get32(p, MSG_PACKET_TYPE_OFFSET);
    /* A packet for another machine only passes through (the network manager carries it on):
     * whether its sender may send it is for its own receiver to judge. */
    if (get32(p, MSG_PACKET_DESTINATION_OFFSET) != MSG_MACHINE_ID_LOCAL)
        return 1;
    if (MsgWaitDropsOnArrival(type) && !entitledControl(p, type)) {
        ObjRelease(packet);
        return 0;
    }
    bool queued = true;
    switch (type) {
    case PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG:
        onTaskReturn(p);
        break;
    case PMGR_PROCESS_DIED_MSG:
        if ((queued = entitledPacket(p, type)))
            onProcessDied(p);
        break;
    case CMGR_PROCESS_UNREACHABLE_MSG:
        if ((queued = entitledPacket(p, type)))
            onProcessUnreachable(p);
        break;
    case CMGR_MACHINE_DOWN_MSG:
        if ((queued = entitledPacket(p, type)))
            onMachineDown(p);
        break;
    case NMGR_MACHINE_UNREACHABLE_MSG:
        queued = !onMachineUnreachable(p);
        break;
    case MSG_KEEP_ALIVE_MSG:
        queued = false;
        break;
    case MSG_SET_TRACE_LEVEL_MSG:
    case MSG_SET_TRACE_FILE_MSG:
    case MSG_LOG_MEMORY_USAGE_MSG:
        /* A control on its way to another machine passes through the network manager,
         * which forwards it and does not obey it. */
        if (get32(p, MSG_PACKET_DESTINATION_OFFSET) != MSG_MACHINE_ID_LOCAL)
            break;
        onRemoteControl(p, type);
        queued = false;
        break;
    default: {
        int32_t destination = get32(p, MSG_PACKET_DESTINATION_OFFSET + 4);
        ModuleTrace(130, 0, TRACE_LIBVERBOSE, "Got %ld from %ld:%ld for %ld:%ld, I am %ld", long(type),
                    long(get32(p, MSG_PACKET_SOURCE_OFFSET)), long(get32(p, MSG_PACKET_SOURCE_OFFSET + 4)),
                    long(get32(p, MSG_PACKET_DESTINATION_OFFSET)), long(destination), long(ProcGetId()));
        if (type == PMGR_ATTACH_TO_SHM_MSG && ProcGetId() == 0 && destination > 0) {
            ProcSetId(destination);
            MsgCreateLocalAddress();
            ModuleTrace(131, 0, TRACE_LIBNORMAL, "Adopted process given PID %ld", long(destination));
        }
        break;
    }
    }
    if (!queued)
        ObjRelease(packet);
    return queued ? 1 : 0;
}

/* MsgNoticeFromEntitledSender - a notice of a peer's end, from the daemon that gives it */
int32_t MsgNoticeFromEntitledSender(int32_t type, const MsgAddressO* source, const void* body) {
    int32_t giver = 0;
    if (type == CMGR_MACHINE_DOWN_MSG || type == CMGR_PROCESS_UNREACHABLE_MSG)
        giver = MSG_COMMMGR_PROCESS_ID;
    else if (type == PMGR_PROCESS_DIED_MSG)
        giver = MSG_PROCMGR_PROCESS_ID;
    else
        return 1;
    if (!is(source, MSG_ADDRESS_MAGIC) || MsgIsAChannel(source))
        return 0;
    MsgAddressO* local = MsgLocalAddress();
    if (local != nullptr && MsgAddressEqual(source, local))
        return 1; /* the bookkeeping of this process */
    if (type == PMGR_PROCESS_DIED_MSG && MsgWaitRelayedDeath(source, body))
        return 1; /* passed on by a process this one trusts for it (a GUI proxy) */
    if (source->processId != giver)
        return 0;
    if (MsgIsLocalMachine(source))
        return 1;
    /* Another machine's daemon speaks only of its own machine; of the machines' links, only
     * the local communications manager knows. */
    const MsgAddressO* about = type == CMGR_MACHINE_DOWN_MSG ? nullptr : noticeAbout(type, body);
    return about != nullptr && about->machineName != nullptr && source->machineName != nullptr &&
                   sameMachine(about->machineName, source->machineName)
               ? 1
               : 0;
}

int32_t MsgSelectStep(TimeTimeoutO* timeout) {
    if (master() == nullptr || result() == nullptr)
        return 0;
    NetCopySelectMask(result(), master());
    int32_t ready = 0;
    /* Packets already read into a channel's read-ahead raise no select: poll, then serve them. */
    bool readAhead = MsgChannelReadAhead() != 0;
    int32_t status = NetSelect(&ready, result(), readAhead ? gtMsgImmediateTimeout : timeout);
    if (readAhead && status == NET_ERROR_TIMED_OUT) {
        status = NET_ERROR_NONE;
        ready = 0;
    }
    if (status == NET_ERROR_NONE && (ready > 0 || readAhead)) {
        MsgChannelService(result(), ctx()->messages.ipcConnected);
        callHandlers(result());
        MsgCheckConnectingChannels(result());
        TimrClearTimers();
    } else if (status == NET_ERROR_NONE || status == NET_ERROR_TIMED_OUT) {
        MsgCheckConnectingChannels(nullptr);
        TimrClearTimers();
    } else if (status == NET_ERROR_INTERRUPTED) {
        callHandlers(nullptr);
    } else {
        ModuleTrace(132, 1, TRACE_ALWAYS, "Fatal error in select call");
        pushSelf(nullptr, MSG_FATAL_SELECT_ERROR_MSG, nullptr);
        return 0;
    }
    return 1;
}

/* ===== Diagnostics and module ===== */

int32_t MsgCheckSelect(void) {
    ModuleTrace(133, 0, TRACE_ALWAYS, "%ld messages on receive queue", long(MsgReceiveCount()));
    if (master() != nullptr)
        NetCheckSelect(master());
    ObjMapO* map = static_cast<ObjMapO*>(ctx()->messages.channels);
    auto show = [](void* item, void*) -> int32_t {
        auto* channel = static_cast<MsgChannelO*>(item);
        if (is(channel, MSG_CHANNEL_MAGIC))
            ModuleTrace(134, 0, TRACE_ALWAYS, "Message Channel on socket %ld (IPC = %s)",
                        long(channel->socket), yesNo(channel->ipc));
        return 1;
    };
    if (map != nullptr)
        ObjMapWalk(map, show, nullptr);
    return 1;
}

int32_t MsgChannelInitialize(void) {
    return MsgInitializeThread(ContextGet());
}

int32_t MsgSendCreateTemplates(void) {
    return registerBodyTemplates() ? 1 : 0;
}

/* MsgSendInitializeThread - the receive queue, masks, lists and handler list */
int32_t MsgSendInitializeThread(HvContextT* context) {
    if (context == nullptr || !MsgSendCreateTemplates())
        return 0;
    ContextMessagesT& m = context->messages;
    auto makeMask = [](void** slot) {
        if (*slot != nullptr)
            return true;
        NetSelectMask* mask = nullptr;
        if (!NetInitializeSelectMask(&mask))
            return false;
        *slot = mask;
        return true;
    };
    auto makeList = [](void** slot, uint32_t kind) {
        if (*slot != nullptr)
            return true;
        ListO* list = nullptr;
        if (!ListCreateFromPool(&list, kind, MemGetDefaultPoolId()))
            return false;
        *slot = list;
        return true;
    };
    bool ok = makeMask(&m.masterMask) && makeMask(&m.resultMask) &&
              makeList(&m.receiveList, MSG_PACKET_MAGIC) &&
              makeList(&m.notifyOnDeathList, MSG_ADDRESS_MAGIC) && makeList(&m.connectingList, 0) &&
              makeList(&m.pendingTasks, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC);
    if (ok && context == ContextGet()) {
        ok = MsgChannelMap() != nullptr && MsgChannelLingerList() != nullptr;
        MsgChannelSetIpcFilter(MsgIpcFilterPacket);
    }
    if (ok)
        ok = makeList(&m.handlers, MSG_HANDLER_ENTRY_MAGIC);
    return ok ? 1 : 0;
}

/* MsgSendReleaseThread - what MsgSendInitializeThread made, after the channels are gone */
void MsgSendReleaseThread(HvContextT* context) {
    if (context == nullptr)
        return;
    ContextMessagesT& m = context->messages;
    if (m.notifyOnDeathList != nullptr)
        ModuleTrace(135, 0, TRACE_LIBVERBOSE, "Release oNotifyOnDeathList");
    ObjRelease(&m.notifyOnDeathList);
    ObjRelease(&m.pendingTasks);
    MsgConnectingReleaseThread(context);
    ObjRelease(&m.connectingList);
    ObjRelease(&m.connection);
    ObjRelease(&m.receiveList);
    ObjRelease(&m.handlers);
    auto* masterMask = static_cast<NetSelectMask*>(m.masterMask);
    auto* resultMask = static_cast<NetSelectMask*>(m.resultMask);
    NetReleaseSelectMask(&masterMask);
    NetReleaseSelectMask(&resultMask);
    m.masterMask = nullptr;
    m.resultMask = nullptr;
    m.ipcConnected = 0;
}
