/*
 * NAME
 *      cmgrroute - routing by the routing word, and the messages for the communications manager
 *
 * SYNOPSIS
 *      bool CmgrRoute(MsgPacketO** packet);
 *      int32_t CmgrProcessMessage(MsgPacketO* packet);
 *      bool CmgrSendOn(MsgChannelO* channel, MsgAddressO* destination, int32_t type, void* body);
 *
 * DESCRIPTION
 *      CmgrRoute takes one packet of the main loop and acts on its routing word (offset 0):
 *      2 is the communications manager itself; a negative word is channel traffic, of which
 *      only MSG_CHANNEL_DOWN_MSG matters here; a registered process id gets the packet, whole
 *      and unchanged, on its connection (3, the network manager, carries everything for other
 *      machines); 1 without a registered process manager ends the communications manager;
 *      any other id is unreachable, and the sender is told so with CMGR_PROCESS_UNREACHABLE_MSG
 *      {destination address, message type, message body}, queued into this process's own
 *      receive queue so that it, too, is routed (over the network manager when the sender is
 *      on another machine). A notice that is itself undeliverable is dropped.
 *
 *      CmgrProcessMessage serves the messages addressed to the communications manager through
 *      one table of {message type, handler}. Only the local process manager ends it
 *      (PMGR_KILL_YOURSELF_MSG, PMGR_OK_TO_DIE_MSG, PMGR_SHUTDOWN_MSG); the failure notices
 *      of the message layer reach it only from its own core (cmgrsource.cpp drops them on
 *      the connections), as does channel traffic.
 *
 *      The bodies (messages/cmgr.h) are written under their kinds of the registry and read
 *      by their field format, which the serialisation carries from the sender.
 *
 * DIAGNOSTICS
 *      Undeliverable messages are traced; a packet whose source cannot be mapped to an
 *      address gets no notice.
 */
#include <string.h>

#include "hv/bytes.h"
#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/msgsend.h"
#include "core/objkinds.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "messages/cmgr.h"
#include "messages/msgtypes.h"

#include "cmgr.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("CMGR")

namespace {

bool failureType(int32_t type) {
    return type >= MSG_LOST_RECEIVE_QUEUE_MSG && type <= MSG_UNEXPECTED_SEND_ERROR_MSG;
}

MsgAddressO* addressAt(MsgPacketO* packet, int32_t offset) {
    MsgAddressO* address = nullptr;
    MsgAddressFromPacketAddress(&address, static_cast<const unsigned char*>(packet->data.data) + offset);
    return address;
}

/* ---- Handlers of the messages for the communications manager ---- */

bool onDone(MsgPacketO*) {
    return true;
}

/* onTold - the end of the communications manager is the local process manager's word */
bool onTold(MsgPacketO* packet) {
    if (CmgrWord(packet, MSG_PACKET_SOURCE_OFFSET) == MSG_MACHINE_ID_LOCAL &&
        CmgrWord(packet, MSG_PACKET_SOURCE_OFFSET + 4) == MSG_PROCMGR_PROCESS_ID)
        return true;
    char name[80];
    ModuleTrace(71, 0, TRACE_ALWAYS, "Ignoring %s from %ld:%ld",
                MsgNameWithBuffer(CmgrWord(packet, MSG_PACKET_TYPE_OFFSET), name, int32_t(sizeof name)),
                long(CmgrWord(packet, MSG_PACKET_SOURCE_OFFSET)),
                long(CmgrWord(packet, MSG_PACKET_SOURCE_OFFSET + 4)));
    return false;
}

bool onRegisterProcess(MsgPacketO* packet) {
    CmgrAdopt(packet);
    return false;
}

bool onIpcConnect(MsgPacketO* packet) {
    CmgrRegister(packet, true, false);
    return false;
}

struct FanOut {
    const char* machine;
};

void tellMachineDown(CmgrProcessT* process, void* argument) {
    if (process->processId < CMGR_FIRST_PROCESS_ID)
        return;
    CmgrMachineNameO* body = nullptr;
    MsgAddressO* to = nullptr;
    if (ObjCreate(&body, CmgrMachineNameO, CMGR_MACHINE_DOWN_MAGIC, CMGR_MACHINE_DOWN_FORMAT,
                  MemGetDefaultPoolId()) &&
        (body->machineName = StrDuplicateIntoPool(static_cast<FanOut*>(argument)->machine,
                                                  MemGetDefaultPoolId())) != nullptr &&
        MsgCreateAddress(&to, MsgGetMachineName(MsgLocalAddress()), process->processId))
        CmgrSendOn(process->channel, to, CMGR_MACHINE_DOWN_MSG, body);
    ObjRelease(&to);
    ObjRelease(&body);
}

/* onConnectionDropped - the network manager lost a machine: every process from id 4 on hears */
bool onConnectionDropped(MsgPacketO* packet) {
    if (CmgrWord(packet, MSG_PACKET_SOURCE_OFFSET) != MSG_MACHINE_ID_LOCAL ||
        CmgrWord(packet, MSG_PACKET_SOURCE_OFFSET + 4) != MSG_NETMGR_PROCESS_ID) {
        ModuleTrace(60, 0, TRACE_ALWAYS, "NMGR_CONNECTION_DROPPED_MSG not from the network manager, ignored");
        return false;
    }
    auto* body = static_cast<CmgrMachineNameO*>(CmgrBodyOfFormat(packet, NMGR_CONNECTION_DROPPED_FORMAT));
    if (body == nullptr || body->machineName == nullptr) {
        ObjRelease(&body);
        return false;
    }
    ModuleTrace(61, 0, TRACE_NORMAL, "Inform all processes that connection to %s is down", body->machineName);
    FanOut fanOut{body->machineName};
    CmgrAllRegistered(tellMachineDown, &fanOut);
    ObjRelease(&body);
    return false;
}

struct Handler {
    int32_t type;
    bool (*handle)(MsgPacketO* packet); /* true: the communications manager is done */
};

const Handler kHandlers[] = {
    {MSG_LOST_RECEIVE_QUEUE_MSG, onDone},
    {MSG_LOST_SEND_QUEUE_MSG, onDone},
    {MSG_UNEXPECTED_RECEIVE_ERROR_MSG, onDone},
    {MSG_UNEXPECTED_SEND_ERROR_MSG, onDone},
    {PMGR_KILL_YOURSELF_MSG, onTold},
    {PMGR_OK_TO_DIE_MSG, onTold},
    {PMGR_SHUTDOWN_MSG, onTold},
    {PMGR_REGISTER_PROCESS_MSG, onRegisterProcess},
    {NMGR_CONNECTION_DROPPED_MSG, onConnectionDropped},
    {MSG_IPC_CONNECT_MSG, onIpcConnect},
};

/* ---- Undeliverable messages ---- */

/* queueUnreachable - the notice for the sender of an undeliverable packet */
void queueUnreachable(MsgPacketO* packet) {
    MsgAddressO* source = addressAt(packet, MSG_PACKET_SOURCE_OFFSET);
    CmgrProcessUnreachableO* notice = nullptr;
    MsgPacketO* out = nullptr;
    if (source != nullptr && ObjCreate(&notice, CmgrProcessUnreachableO, CMGR_PROCESS_UNREACHABLE_MAGIC,
                                       CMGR_PROCESS_UNREACHABLE_FORMAT, MemGetDefaultPoolId())) {
        notice->destination = addressAt(packet, MSG_PACKET_DESTINATION_OFFSET);
        notice->type = CmgrWord(packet, MSG_PACKET_TYPE_OFFSET);
        MsgObjectFromPacketInternal(&notice->body, packet, 0);
        if (MsgCreatePacket(&out, source, MsgLocalAddress(), CMGR_PROCESS_UNREACHABLE_MSG, notice))
            MsgReceivePushPacket(&out);
    }
    ObjRelease(&out);
    ObjRelease(&notice);
    ObjRelease(&source);
}

} // namespace

/* ===== Helpers ===== */

int32_t CmgrWord(const MsgPacketO* packet, int32_t offset) {
    return int32_t(hv::GetLe32(static_cast<const unsigned char*>(packet->data.data) + offset));
}

void* CmgrBodyOfFormat(MsgPacketO* packet, const char* format) {
    void* body = nullptr;
    if (!MsgObjectFromPacketInternal(&body, packet, 0) || body == nullptr)
        return nullptr;
    const char* has = ObjGetFormat(ObjGetTemplateFromObject(body));
    if (has == nullptr || strcmp(has, format) != 0) {
        ModuleTrace(63, 0, TRACE_ALWAYS, "Message %ld: body of format %s, wanted %s",
                    long(CmgrWord(packet, MSG_PACKET_TYPE_OFFSET)), has != nullptr ? has : "(none)", format);
        ObjRelease(&body);
        return nullptr;
    }
    return body;
}

bool CmgrPassOn(MsgChannelO* channel, MsgPacketO** packet) {
    if (channel == nullptr) {
        ObjRelease(packet);
        return false;
    }
    return MsgChannelDispatch(channel, packet) != 0;
}

bool CmgrSendOn(MsgChannelO* channel, MsgAddressO* destination, int32_t type, void* body) {
    MsgPacketO* packet = nullptr;
    if (!MsgCreatePacket(&packet, destination, MsgLocalAddress(), type, body))
        return false;
    return CmgrPassOn(channel, &packet);
}

/* ===== The messages for the communications manager ===== */

int32_t CmgrProcessMessage(MsgPacketO* packet) {
    ModuleTrace(64, 0, TRACE_VERBOSE, "CmgrProcessMessage(%p)", static_cast<void*>(packet));
    int32_t type = CmgrWord(packet, MSG_PACKET_TYPE_OFFSET);
    char name[80];
    ModuleTrace(65, 0, TRACE_NORMAL, "Message type %s %ld:%ld --> %ld:%ld",
                MsgNameWithBuffer(type, name, int32_t(sizeof name)),
                long(CmgrWord(packet, MSG_PACKET_SOURCE_OFFSET)),
                long(CmgrWord(packet, MSG_PACKET_SOURCE_OFFSET + 4)),
                long(CmgrWord(packet, MSG_PACKET_DESTINATION_OFFSET)),
                long(CmgrWord(packet, MSG_PACKET_DESTINATION_OFFSET + 4)));
    for (const Handler& handler : kHandlers)
        if (handler.type == type)
            return handler.handle(packet) ? 1 : 0;
    return 0;
}

/* ===== Routing ===== */

bool CmgrRoute(MsgPacketO** variable) {
    MsgPacketO* packet = *variable;
    *variable = nullptr;
    int32_t type = CmgrWord(packet, MSG_PACKET_TYPE_OFFSET);
    int32_t route = CmgrWord(packet, MSG_PACKET_ROUTING_OFFSET);
    ModuleTrace(66, 0, TRACE_VERBOSE, "Message type %ld for %ld", long(type), long(route));
    bool done = false;
    CmgrProcessT* target = route > 0 ? CmgrFind(route) : nullptr;
    if (route == MSG_COMMMGR_PROCESS_ID) {
        done = failureType(type) || CmgrProcessMessage(packet);
    } else if (route < 0) {
        ModuleTrace(67, 0, TRACE_VERBOSE, "Ignore Channel Messages, except MSG_CHANNEL_DOWN_MSG");
        if (type == MSG_CHANNEL_DOWN_MSG && !CmgrChannelDown(packet)) {
            ObjRelease(&packet);
            ProcCleanup(1);
            return true;
        }
    } else if (target != nullptr) {
        char name[80];
        ModuleTrace(68, 0, TRACE_VERBOSE, "Add %s %ld:%ld --> %ld to message list",
                    MsgNameWithBuffer(type, name, int32_t(sizeof name)),
                    long(CmgrWord(packet, MSG_PACKET_SOURCE_OFFSET)),
                    long(CmgrWord(packet, MSG_PACKET_SOURCE_OFFSET + 4)), long(route));
        CmgrPassOn(target->channel, &packet);
        return false;
    } else if (route == MSG_PROCMGR_PROCESS_ID) {
        ModuleTrace(69, 0, TRACE_ALWAYS, "Message for the process manager, which is not registered");
        ObjRelease(&packet);
        ProcCleanup(1);
        return true;
    } else {
        if (type != CMGR_PROCESS_UNREACHABLE_MSG)
            queueUnreachable(packet);
        ModuleTrace(70, 0, TRACE_NORMAL, "Discarding message to unregistered process %ld", long(route));
    }
    ObjRelease(&packet);
    return done;
}
