/*
 * NAME
 *      msgbase - addresses, messages and the reply helpers of the message layer
 *
 * DESCRIPTION
 *      An address is (machine name, system process id); a null machine name makes it a
 *      channel address whose id is a channel of this process. A message holds one
 *      reference to each of destination, source and body; bodies handed out are new
 *      references. Wrong kinds make the accessors fail quietly, except where a complaint
 *      is part of the contract (MsgGetSource, MsgGetSender).
 *
 *      The module state (templates, the fixed addresses of the well-known processes, the
 *      dummy channel address, the default and immediate receive time-outs and the tunnel
 *      port) is made once by MsgInitialize and lives as long as the process, out of the
 *      allocation log. The process's own address lives in the process context from the
 *      thread initialiser to the thread release.
 *
 *      A channel address is resolved to its peer through the channel map of the process
 *      context (MSG_CHANNEL records); while the process has no channels every such look-up
 *      finds nothing. Sending goes through MsgSendObject and MsgDispatch, which belong to
 *      the connection to the communications manager (msgsend).
 *
 * DIAGNOSTICS
 *      Every public function traces its arguments on entry and its result on exit at the
 *      LIBVERBOSE level. A missing local machine name makes MsgInitialize print
 *      "Invalid Machine Name - check configure.cfg" on standard error and fail.
 */
#include "core/msgbase.h"

#include <errno.h>
#include <stdio.h>

#include "core/cfg.h"
#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/msgpacket.h"
#include "core/msgsend.h"
#include "core/objmap.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeconv.h"
#include "core/timeout.h"
#include "messages/msgtypes.h"
#include "modules.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("MESSAGE")

ObjTemplateT* gtObjTemplateAddress = nullptr;
ObjTemplateT* gtObjTemplateMessage = nullptr;
ObjTemplateT* gtObjTemplatePacket = nullptr;
ObjTemplateT* gtObjTemplateChannel = nullptr;
ObjTemplateT* gtObjTemplateConnectInet = nullptr;
ObjTemplateT* gtObjTemplateConnect = nullptr;
ObjTemplateT* gtObjTemplateConnected = nullptr;
ObjTemplateT* gtObjTemplateConnecting = nullptr;
ObjTemplateT* gtObjTemplateTunnelListenRequest = nullptr;

TimeTimeoutO* gtMsgDefaultReceiveTimeout = nullptr;
TimeTimeoutO* gtMsgImmediateTimeout = nullptr;
int32_t giMsgTunnelPort = 0;

namespace {

const char kNetworkConfig[] = "hvnmgr.cfg";

/* The fixed addresses, each naming the local machine. */
MsgAddressO* gProcMgr = nullptr;
MsgAddressO* gCommMgr = nullptr;
MsgAddressO* gNetMgr = nullptr;
MsgAddressO* gLogDaemon = nullptr;
MsgAddressO* gAuditor = nullptr;
MsgAddressO* gTunnelService = nullptr;
MsgAddressO* gChannelDummy = nullptr;

const char* yesNo(int32_t value) {
    return value ? "TRUE" : "FALSE";
}

using hv::orNull;

bool isAddress(const void* object) {
    return object != nullptr && ObjCheckTypeInternal(object, MSG_ADDRESS_MAGIC);
}

bool isMessage(const void* object) {
    return object != nullptr && ObjCheckTypeInternal(object, MSG_MESSAGE_MAGIC);
}

bool isChannelAddress(const MsgAddressO* address) {
    return isAddress(address) && address->machineName == nullptr;
}

bool isLocalName(const char* name) {
    const char* local = SysLocalMachineName();
    return name != nullptr && local != nullptr && StrCompareNoCase(name, local) == 0;
}

bool namesEqual(const char* a, const char* b) {
    if (a == nullptr || b == nullptr)
        return a == b;
    return StrCompareNoCase(a, b) == 0;
}

int32_t processIdNow() {
    return ProcGetId();
}

/* A reference that is given back however the function ends. */
/* findChannel - the channel record with this id in the process's channel map (a new
 * reference), or null */
MsgChannelO* findChannel(int32_t channelId) {
    auto* map = static_cast<ObjMapO*>(ContextGet()->messages.channels);
    if (map == nullptr || !ObjCheckTypeInternal(map, OBJ_MAP_MAGIC))
        return nullptr;
    void* found = nullptr;
    auto sameId = [](void* item, void* wanted) -> int32_t {
        return ObjCheckTypeInternal(item, MSG_CHANNEL_MAGIC) &&
               static_cast<MsgChannelO*>(item)->channelId == *static_cast<int32_t*>(wanted);
    };
    if (!ObjMapSearch(&found, map, sameId, &channelId))
        return nullptr;
    return static_cast<MsgChannelO*>(found);
}

/* createAddress - an address with a copy of the name (null for a channel address) */
int32_t createAddress(MsgAddressO** out, const char* machineName, int32_t processId) {
    MsgAddressO* address = nullptr;
    if (!ObjCreate(&address, MsgAddressO, MSG_ADDRESS_MAGIC, MSG_ADDRESS_FORMAT, MemGetDefaultPoolId()))
        return 0;
    if (machineName != nullptr) {
        address->machineName = StrDuplicateIntoPool(machineName, MemGetDefaultPoolId());
        if (address->machineName == nullptr) {
            ObjRelease(&address);
            return 0;
        }
    }
    address->processId = processId;
    *out = address;
    return 1;
}

/* keepForLife - a module object that lives as long as the process */
int32_t keepForLife(int32_t created, const void* object) {
    if (created)
        ObjRemoveFromLog(object);
    return created;
}

int32_t createFixedAddress(MsgAddressO** out, const char* machineName, int32_t processId) {
    if (*out != nullptr)
        return 1;
    return keepForLife(createAddress(out, machineName, processId), *out);
}

int32_t registerTemplate(ObjTemplateT** out, const char* traceName, int32_t size, uint32_t magic,
                         const char* format) {
    if (traceName != nullptr)
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Create %s", traceName);
    return ObjTemplateCreateInternal(out, size, magic, format, nullptr);
}

/* The records of the other kinds of the message layer are declared with the code that
 * uses them; their size is the one their format gives. */
int32_t registerTemplates(bool all) {
    int32_t ok = registerTemplate(&gtObjTemplateAddress, "gtObjTemplateAddress", int32_t(sizeof(MsgAddressO)),
                                  MSG_ADDRESS_MAGIC, MSG_ADDRESS_FORMAT) &&
                 registerTemplate(&gtObjTemplateMessage, "gtObjTemplateMessage", int32_t(sizeof(MsgMessageO)),
                                  MSG_MESSAGE_MAGIC, MSG_MESSAGE_FORMAT) &&
                 registerTemplate(&gtObjTemplatePacket, "gtObjTemplatePacket", OBJ_SIZE_UNSPECIFIED,
                                  MSG_PACKET_MAGIC, MSG_PACKET_FORMAT);
    if (!ok || !all)
        return ok;
    return registerTemplate(&gtObjTemplateChannel, nullptr, int32_t(sizeof(MsgChannelO)), MSG_CHANNEL_MAGIC,
                            MSG_CHANNEL_FORMAT) &&
           registerTemplate(&gtObjTemplateConnectInet, nullptr, OBJ_SIZE_UNSPECIFIED, MSG_CONNECT_INET_MAGIC,
                            MSG_CONNECT_INET_FORMAT) &&
           registerTemplate(&gtObjTemplateConnect, nullptr, OBJ_SIZE_UNSPECIFIED, MSG_CONNECT_MAGIC,
                            MSG_CONNECT_FORMAT) &&
           registerTemplate(&gtObjTemplateConnected, nullptr, OBJ_SIZE_UNSPECIFIED, MSG_CONNECTED_MAGIC,
                            MSG_CONNECTED_FORMAT) &&
           registerTemplate(&gtObjTemplateConnecting, nullptr, OBJ_SIZE_UNSPECIFIED, MSG_CONNECTING_MAGIC,
                            MSG_CONNECTING_FORMAT) &&
           registerTemplate(&gtObjTemplateTunnelListenRequest, nullptr, OBJ_SIZE_UNSPECIFIED,
                            MSG_TUNNEL_LISTEN_REQUEST_MAGIC, MSG_TUNNEL_LISTEN_REQUEST_FORMAT);
}

/* sendObject, dispatch - the send path of the connection to the communications manager */
int32_t sendObject(MsgAddressO* address, int32_t type, void* body) {
    return MsgSendObject(address, type, body);
}

int32_t dispatch(MsgPacketO** packet) {
    return MsgDispatch(packet);
}

/* peerOfChannel - the peer address recorded on the channel of a channel address (a new
 * reference), or null when there is no such channel */
MsgAddressO* peerOfChannel(const MsgAddressO* channelAddress) {
    hv::ScopedObject<MsgChannelO> channel;
    channel.p = findChannel(channelAddress->processId);
    if (channel.p == nullptr)
        return nullptr;
    MsgAddressO* peer = channel.p->peerAddress;
    if (peer != nullptr)
        ObjIncRefCount(peer);
    return peer;
}

} // namespace

/* ===== Construction and the process's own address ===== */

/* MsgCreateAddress - an address on a named machine */
int32_t MsgCreateAddress(MsgAddressO** out, const char* machineName, int32_t processId) {
    ModuleTrace(4, 0, TRACE_LIBVERBOSE, "MsgCreateAddress(%p, %s, %ld)", static_cast<void*>(out),
                orNull(machineName), long(processId));
    int32_t ok = out != nullptr && machineName != nullptr && createAddress(out, machineName, processId);
    ModuleTrace(5, 0, TRACE_LIBVERBOSE, "%s = MsgCreateAddress(%p, %s, %ld)", yesNo(ok),
                static_cast<void*>(out), orNull(machineName), long(processId));
    return ok;
}

/* MsgCreate - a message from this process to the destination */
int32_t MsgCreate(MsgMessageO** out, MsgAddressO* destination, int32_t type, void* body) {
    ModuleTrace(6, 0, TRACE_LIBVERBOSE, "MsgCreate(%p, %p, %ld, %p)", static_cast<void*>(out),
                static_cast<void*>(destination), long(type), body);
    int32_t ok = 0;
    MsgMessageO* message = nullptr;
    if (out != nullptr && isAddress(destination) && (body == nullptr || ObjHasValidGlobalMagic(body)) &&
        ObjCreate(&message, MsgMessageO, MSG_MESSAGE_MAGIC, MSG_MESSAGE_FORMAT, MemGetDefaultPoolId())) {
        auto* source = static_cast<MsgAddressO*>(ContextGet()->messages.localAddress);
        ObjIncRefCount(destination);
        message->destination = destination;
        if (source != nullptr) {
            ObjIncRefCount(source);
            message->source = source;
        }
        message->type = type;
        if (body != nullptr) {
            ObjIncRefCount(body);
            message->body = body;
        }
        *out = message;
        ok = 1;
    }
    ModuleTrace(7, 0, TRACE_LIBVERBOSE, "%s = MsgCreate(%p, %p, %ld, %p)", yesNo(ok), static_cast<void*>(out),
                static_cast<void*>(destination), long(type), body);
    return ok;
}

/* MsgCreateLocalAddress - make or refresh this process's own address */
int32_t MsgCreateLocalAddress(void) {
    ModuleTrace(8, 0, TRACE_LIBVERBOSE, "MsgCreateLocalAddress()");
    HvContextT* context = ContextGet();
    auto* local = static_cast<MsgAddressO*>(context->messages.localAddress);
    int32_t ok = 1;
    if (isAddress(local)) {
        local->processId = processIdNow();
    } else {
        MsgAddressO* created = nullptr;
        ok = MsgCreateAddress(&created, SysLocalMachineName(), processIdNow());
        if (ok)
            context->messages.localAddress = created;
    }
    ModuleTrace(9, 0, TRACE_LIBVERBOSE, "%s = MsgCreateLocalAddress()", yesNo(ok));
    return ok;
}

MsgAddressO* MsgLocalAddress(void) {
    return static_cast<MsgAddressO*>(ContextGet()->messages.localAddress);
}

MsgAddressO* MsgProcMgrAddress(void) {
    return gProcMgr;
}

MsgAddressO* MsgCommMgrAddress(void) {
    return gCommMgr;
}

MsgAddressO* MsgNetMgrAddress(void) {
    return gNetMgr;
}

MsgAddressO* MsgLogDaemonAddress(void) {
    return gLogDaemon;
}

MsgAddressO* MsgAuditorAddress(void) {
    return gAuditor;
}

MsgAddressO* MsgChannelDummyAddress(void) {
    return gChannelDummy;
}

/* MsgCreateTemplates - the address, message and packet templates only */
int32_t MsgCreateTemplates(void) {
    ModuleTrace(10, 0, TRACE_LIBVERBOSE, "MsgCreateTemplates()");
    registerTemplates(false);
    ModuleTrace(11, 0, TRACE_LIBVERBOSE, "TRUE = MsgCreateTemplates()");
    return 1;
}

/* ===== Taking a message apart ===== */

int32_t MsgType(const MsgMessageO* message) {
    int32_t type = isMessage(message) ? message->type : 0;
    ModuleTrace(12, 0, TRACE_LIBVERBOSE, "%ld = MsgType(%p)", long(type), static_cast<const void*>(message));
    return type;
}

/* MsgGetSource - the source of a message */
int32_t MsgGetSource(MsgAddressO** out, const MsgMessageO* message) {
    ModuleTrace(13, 0, TRACE_LIBVERBOSE, "MsgGetSource(%p, %p)", static_cast<void*>(out),
                static_cast<const void*>(message));
    int32_t ok = 0;
    if (out == nullptr) {
        ModuleTrace(14, errno, TRACE_ALWAYS, "NULL pointer for returned address");
    } else if (!isMessage(message)) {
        ModuleTrace(15, errno, TRACE_ALWAYS, "'%s' not a message object", ObjNameFromObject(message));
    } else if (!isAddress(message->source)) {
        ModuleTrace(16, errno, TRACE_ALWAYS, "'%s' not a source message address",
                    ObjNameFromObject(message->source));
    } else {
        ObjIncRefCount(message->source);
        *out = message->source;
        ok = 1;
    }
    ModuleTrace(17, 0, TRACE_LIBVERBOSE, "%s = MsgGetSource(%p, %p)", yesNo(ok), static_cast<void*>(out),
                static_cast<const void*>(message));
    return ok;
}

/* MsgGetDestination - the destination of a message */
int32_t MsgGetDestination(MsgAddressO** out, const MsgMessageO* message) {
    ModuleTrace(18, 0, TRACE_LIBVERBOSE, "MsgGetDestination(%p, %p)", static_cast<void*>(out),
                static_cast<const void*>(message));
    int32_t ok = out != nullptr && isMessage(message) && isAddress(message->destination);
    if (ok) {
        ObjIncRefCount(message->destination);
        *out = message->destination;
    }
    ModuleTrace(19, 0, TRACE_LIBVERBOSE, "%s = MsgGetDestination(%p, %p)", yesNo(ok), static_cast<void*>(out),
                static_cast<const void*>(message));
    return ok;
}

/* MsgGetSender - the real sender: the source, or the peer behind a channel source */
int32_t MsgGetSender(MsgAddressO** out, const MsgMessageO* message) {
    ModuleTrace(20, 0, TRACE_LIBVERBOSE, "MsgGetSender(%p, %p)", static_cast<void*>(out),
                static_cast<const void*>(message));
    int32_t ok = 0;
    if (out == nullptr || !isMessage(message) || !isAddress(message->source))
        ModuleTrace(21, errno, TRACE_ALWAYS, "Not a message object (or no source present)");
    else
        ok = MsgSenderAddressFromSourceAddress(out, message->source);
    ModuleTrace(22, 0, TRACE_LIBVERBOSE, "%s = MsgGetSender(%p, %p)", yesNo(ok), static_cast<void*>(out),
                static_cast<const void*>(message));
    return ok;
}

/* MsgSenderAddressFromSourceAddress - the peer behind a channel address, or the address */
int32_t MsgSenderAddressFromSourceAddress(MsgAddressO** out, MsgAddressO* source) {
    ModuleTrace(23, 0, TRACE_LIBVERBOSE, "MsgSenderAddressFromSourceAddress(%p, %p)", static_cast<void*>(out),
                static_cast<void*>(source));
    int32_t ok = 0;
    if (out != nullptr && isAddress(source)) {
        if (source->machineName == nullptr) {
            MsgAddressO* peer = peerOfChannel(source);
            if (peer == nullptr) {
                ModuleTrace(24, errno, TRACE_LIBNORMAL, "Could not find channel");
            } else {
                *out = peer;
                ok = 1;
            }
        } else {
            ObjIncRefCount(source);
            *out = source;
            ok = 1;
        }
    }
    ModuleTrace(25, 0, TRACE_LIBVERBOSE, "%s = MsgSenderAddressFromSourceAddress(%p, %p)", yesNo(ok),
                static_cast<void*>(out), static_cast<void*>(source));
    return ok;
}

/* MsgGetSenderFromSource - as above, doing nothing when there is nothing to do */
int32_t MsgGetSenderFromSource(MsgAddressO** out, MsgAddressO* source) {
    ModuleTrace(59, 0, TRACE_LIBVERBOSE, "MsgGetSenderFromSource(%p, %p)", static_cast<void*>(out),
                static_cast<void*>(source));
    if (out == nullptr || !isAddress(source))
        return 1;
    return MsgSenderAddressFromSourceAddress(out, source);
}

/* MsgGetObjectInternal - the body, when present and of the wanted kind (0: any) */
int32_t MsgGetObjectInternal(void** out, const MsgMessageO* message, uint32_t wantedMagic) {
    ModuleTrace(26, 0, TRACE_LIBVERBOSE, "MsgGetObjectInternal(%p, %p, %lx)", static_cast<void*>(out),
                static_cast<const void*>(message), static_cast<unsigned long>(wantedMagic));
    int32_t ok = 0;
    uint32_t magic = 0;
    if (out != nullptr && isMessage(message) && message->body != nullptr &&
        ObjGetMagic(message->body, &magic) && (wantedMagic == 0 || wantedMagic == magic)) {
        ObjIncRefCount(message->body);
        *out = message->body;
        ok = 1;
    }
    ModuleTrace(27, 0, TRACE_LIBVERBOSE, "%s = MsgGetObjectInternal(%p, %p, %lx)", yesNo(ok),
                static_cast<void*>(out), static_cast<const void*>(message),
                static_cast<unsigned long>(wantedMagic));
    return ok;
}

int32_t MsgGetProcessId(const MsgAddressO* address) {
    int32_t id = isAddress(address) ? address->processId : -1;
    ModuleTrace(51, 0, TRACE_LIBVERBOSE, "%ld = MsgGetProcessId(%p)", long(id),
                static_cast<const void*>(address));
    return id;
}

int32_t MsgGetChannelId(const MsgAddressO* address) {
    int32_t id = isChannelAddress(address) ? address->processId : -1;
    ModuleTrace(52, 0, TRACE_LIBVERBOSE, "%ld = MsgGetChannelId(%p)", long(id),
                static_cast<const void*>(address));
    return id;
}

const char* MsgGetMachineName(const MsgAddressO* address) {
    const char* name = isAddress(address) ? address->machineName : nullptr;
    ModuleTrace(53, 0, TRACE_LIBVERBOSE, "%s = MsgGetMachineName(%p)", orNull(name),
                static_cast<const void*>(address));
    return name;
}

int32_t MsgIsAChannel(const MsgAddressO* address) {
    int32_t channel = isChannelAddress(address);
    ModuleTrace(54, 0, TRACE_LIBVERBOSE, "%s = MsgIsAChannel(%p)", yesNo(channel),
                static_cast<const void*>(address));
    return channel;
}

int32_t MsgIsFromAChannel(const MsgMessageO* message) {
    int32_t channel = isMessage(message) && isChannelAddress(message->source);
    ModuleTrace(55, 0, TRACE_LIBVERBOSE, "%s = MsgIsFromAChannel(%p)", yesNo(channel),
                static_cast<const void*>(message));
    return channel;
}

/* ===== Comparisons ===== */

/* MsgAddressEqual - same process id and same machine, ignoring case */
int32_t MsgAddressEqual(const MsgAddressO* a, const MsgAddressO* b) {
    int32_t equal = isAddress(a) && isAddress(b) && a->processId == b->processId &&
                    namesEqual(a->machineName, b->machineName);
    ModuleTrace(28, 0, TRACE_LIBVERBOSE, "%s = %s:%ld == %s:%ld", yesNo(equal),
                orNull(isAddress(a) ? a->machineName : nullptr), long(isAddress(a) ? a->processId : -1),
                orNull(isAddress(b) ? b->machineName : nullptr), long(isAddress(b) ? b->processId : -1));
    return equal;
}

int32_t MsgAddressMachinesEqual(const MsgAddressO* a, const MsgAddressO* b) {
    int32_t equal = isAddress(a) && isAddress(b) && namesEqual(a->machineName, b->machineName);
    ModuleTrace(56, 0, TRACE_LIBVERBOSE, "%s = MsgAddressMachinesEqual(%p, %p)", yesNo(equal),
                static_cast<const void*>(a), static_cast<const void*>(b));
    return equal;
}

/* MsgAddressIsFrom - the sender behind the source is the address */
int32_t MsgAddressIsFrom(const MsgAddressO* address, MsgAddressO* source) {
    hv::ScopedObject<MsgAddressO> sender;
    int32_t from =
        MsgSenderAddressFromSourceAddress(sender.out(), source) && MsgAddressEqual(sender.p, address);
    ModuleTrace(57, 0, TRACE_LIBVERBOSE, "%s = MsgAddressIsFrom(%p, %p)", yesNo(from),
                static_cast<const void*>(address), static_cast<void*>(source));
    return from;
}

/* MsgIsFrom - the message came from the address, seen through channels */
int32_t MsgIsFrom(const MsgMessageO* message, const MsgAddressO* address) {
    ModuleTrace(29, 0, TRACE_LIBVERBOSE, "MsgIsFrom(%p, %p)", static_cast<const void*>(message),
                static_cast<const void*>(address));
    int32_t result = 0;
    if (!isMessage(message)) {
        result = 0;
    } else if (isChannelAddress(address)) {
        ModuleTrace(30, 0, TRACE_LIBVERBOSE, "Compare message source to channel address");
        result = MsgAddressEqual(message->source, address);
    } else if (isChannelAddress(message->source)) {
        hv::ScopedObject<MsgChannelO> channel;
        channel.p = findChannel(message->source->processId);
        if (channel.p == nullptr) {
            ModuleTrace(31, 0, TRACE_LIBVERBOSE, "Could not find channel %ld",
                        long(message->source->processId));
        } else {
            ModuleTrace(32, 0, TRACE_LIBVERBOSE, "Compare channels remote address to address");
            result = MsgAddressEqual(channel.p->peerAddress, address);
        }
    } else {
        ModuleTrace(33, 0, TRACE_LIBVERBOSE, "Compare non-channel source to non-channel address");
        result = MsgAddressEqual(message->source, address);
    }
    ModuleTrace(34, 0, TRACE_LIBVERBOSE, "%s = MsgIsFrom(%p, %p)", yesNo(result),
                static_cast<const void*>(message), static_cast<const void*>(address));
    return result;
}

/* MsgIsLocalMachine - the address names a process on this machine */
int32_t MsgIsLocalMachine(const MsgAddressO* address) {
    int32_t local = 0;
    if (!isAddress(address)) {
        local = 0;
    } else if (address->machineName != nullptr) {
        local = isLocalName(address->machineName);
    } else {
        hv::ScopedObject<MsgChannelO> channel;
        channel.p = findChannel(address->processId);
        if (channel.p == nullptr)
            local = 0;
        else if (channel.p->ndmp)
            local = 1;
        else if (channel.p->proxyPeer != nullptr)
            local = 0; /* the process behind a proxy may be anywhere */
        else
            local = isAddress(channel.p->peerAddress) && isLocalName(channel.p->peerAddress->machineName);
    }
    ModuleTrace(35, 0, TRACE_LIBVERBOSE, "%s = MsgIsLocalMachine(%p)", yesNo(local),
                static_cast<const void*>(address));
    return local;
}

int32_t MsgIsFromLocalMachine(const MsgMessageO* message) {
    int32_t local = isMessage(message) && MsgIsLocalMachine(message->source);
    ModuleTrace(58, 0, TRACE_LIBVERBOSE, "%s = MsgIsFromLocalMachine(%p)", yesNo(local),
                static_cast<const void*>(message));
    return local;
}

/* ===== Replies and helpers ===== */

/* MsgSendReply - send the body back to where the message came from */
int32_t MsgSendReply(const MsgMessageO* message, int32_t type, void* body) {
    ModuleTrace(36, 0, TRACE_LIBVERBOSE, "MsgSendReply(%p, %ld, %p)", static_cast<const void*>(message),
                long(type), body);
    hv::ScopedObject<MsgAddressO> source;
    int32_t ok = MsgGetSource(source.out(), message) && sendObject(source.p, type, body);
    ModuleTrace(37, 0, TRACE_LIBVERBOSE, "%s = MsgSendReply(%p, %ld, %p)", yesNo(ok),
                static_cast<const void*>(message), long(type), body);
    return ok;
}

/* MsgError - send an error body to the address; the send's own outcome is not reported */
int32_t MsgError(MsgAddressO* address, int32_t code, const char* text, void* object) {
    ModuleTrace(38, 0, TRACE_LIBVERBOSE, "MsgError(%p, %ld, %s, %p)", static_cast<void*>(address), long(code),
                orNull(text), object);
    int32_t ok = 0;
    hv::ScopedObject<MsgErrorO> error;
    if (isAddress(address) && (object == nullptr || ObjHasValidGlobalMagic(object)) &&
        ObjCreate(error.out(), MsgErrorO, MSG_ERROR_MAGIC, MSG_ERROR_FORMAT, MemGetDefaultPoolId())) {
        error.p->code = code;
        error.p->text = text != nullptr ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
        if (object != nullptr) {
            ObjIncRefCount(object);
            error.p->object = object;
        }
        if (text == nullptr || error.p->text != nullptr) {
            sendObject(address, MSG_ERROR_MSG, error.p);
            ok = 1;
        }
    }
    ModuleTrace(39, 0, TRACE_LIBVERBOSE, "%s = MsgError(%p, %ld, %s, %p)", yesNo(ok),
                static_cast<void*>(address), long(code), orNull(text), object);
    return ok;
}

/* MsgReturnUnknown - tell the sender that its message was not expected here */
int32_t MsgReturnUnknown(const MsgMessageO* message, const char* reason) {
    ModuleTrace(40, 0, TRACE_LIBVERBOSE, "MsgReturnUnknown(%p, %s)", static_cast<const void*>(message),
                orNull(reason));
    int32_t ok = 0;
    /* No answer to an answer, and none to ourselves: either would loop for ever. */
    if (isMessage(message) && message->type != MSG_UNKNOWN_MSG &&
        !MsgAddressEqual(message->source, MsgLocalAddress())) {
        hv::ScopedObject<MsgUnknownO> unknown;
        if (ObjCreate(unknown.out(), MsgUnknownO, MSG_UNKNOWN_MAGIC, MSG_UNKNOWN_FORMAT,
                      MemGetDefaultPoolId())) {
            unknown.p->reason =
                reason != nullptr ? StrDuplicateIntoPool(reason, MemGetDefaultPoolId()) : nullptr;
            unknown.p->type = message->type;
            if (message->body != nullptr) {
                ObjIncRefCount(message->body);
                unknown.p->body = message->body;
            }
            MsgPacketO* packet = nullptr;
            if ((reason == nullptr || unknown.p->reason != nullptr) &&
                MsgCreatePacket(&packet, message->source, MsgLocalAddress(), MSG_UNKNOWN_MSG, unknown.p))
                ok = dispatch(&packet);
        }
    }
    ModuleTrace(41, 0, TRACE_LIBVERBOSE, "%s = MsgReturnUnknown(%p, %s)", yesNo(ok),
                static_cast<const void*>(message), orNull(reason));
    return ok;
}

/* MsgPong - answer a ping with the cookie and this process's clock */
int32_t MsgPong(const MsgMessageO* message) {
    ModuleTrace(42, 0, TRACE_LIBVERBOSE, "MsgPong(%p)", static_cast<const void*>(message));
    int32_t ok = 0;
    hv::ScopedObject<MsgPingO> ping;
    if (MsgGetObject(ping.out(), message, MSG_PING_MAGIC)) {
        ping.p->time = TimeNow();
        ok = MsgSendReply(message, MSG_PONG_MSG, ping.p);
        ModuleTrace(43, 0, TRACE_LIBVERBOSE, "Replied to ping (%ld,%ld)", long(ping.p->cookie),
                    long(ping.p->time));
    }
    ModuleTrace(44, 0, TRACE_LIBVERBOSE, "%s = MsgPong(%p)", yesNo(ok), static_cast<const void*>(message));
    return ok;
}

void MsgQuickExit(int32_t flag) {
    ModuleTrace(45, 0, TRACE_LIBVERBOSE, "MsgQuickExit(%ld)", long(flag));
    ContextGet()->messages.quickExit = flag;
}

int32_t MsgErrorCode(void) {
    return ContextGet()->messages.lastError;
}

/* ===== Module ===== */

/* MsgInitialize - templates, fixed addresses and time-outs for the life of the process */
int32_t MsgInitialize(void) {
    ModuleTrace(46, 0, TRACE_LIBVERBOSE, "MsgInitialize()");
    int32_t ok = 0;
    const char* machine = SysLocalMachineName();
    if (machine == nullptr) {
        fprintf(stderr, "Invalid Machine Name - check configure.cfg\n");
    } else {
        ok = registerTemplates(true) && createFixedAddress(&gNetMgr, machine, MSG_NETMGR_PROCESS_ID) &&
             createFixedAddress(&gProcMgr, machine, MSG_PROCMGR_PROCESS_ID) &&
             createFixedAddress(&gCommMgr, machine, MSG_COMMMGR_PROCESS_ID) &&
             createFixedAddress(&gLogDaemon, machine, MSG_LOGDAEMON_PROCESS_ID) &&
             createFixedAddress(&gAuditor, machine, MSG_AUDITOR_PROCESS_ID) &&
             createFixedAddress(&gTunnelService, machine, MSG_TUNNEL_SERVICE_PROCESS_ID) &&
             createFixedAddress(&gChannelDummy, nullptr, 0);
        if (ok && gtMsgDefaultReceiveTimeout == nullptr)
            ok = keepForLife(TimeCreateTimeout(&gtMsgDefaultReceiveTimeout), gtMsgDefaultReceiveTimeout);
        if (ok && gtMsgImmediateTimeout == nullptr)
            ok = keepForLife(TimeCreateTimeout(&gtMsgImmediateTimeout), gtMsgImmediateTimeout) &&
                 TimeSetTimeoutImmediate(gtMsgImmediateTimeout);
    }
    CfgGetInteger(&giMsgTunnelPort, kNetworkConfig, "Network", "Tunnel Port", 0);
    ModuleTrace(47, 0, TRACE_LIBVERBOSE, "%s = MsgInitialize()", yesNo(ok));
    return ok;
}

/* MsgInitializeThread - the process's own address (no system id yet) and the type names */
int32_t MsgInitializeThread(HvContextT* context) {
    ModuleTrace(48, 0, TRACE_LIBVERBOSE, "MsgInitializeThread(%p)", static_cast<void*>(context));
    if (context == nullptr)
        return 0;
    int32_t ok = 1;
    if (context->messages.localAddress == nullptr) {
        MsgAddressO* local = nullptr;
        ok = MsgCreateAddress(&local, SysLocalMachineName(), 0);
        context->messages.localAddress = local;
    }
    if (ok)
        ok = MsgNameMapCreate(context);
    if (ok)
        ok = MsgSendInitializeThread(context);
    ModuleTrace(49, 0, TRACE_LIBVERBOSE, "%s = MsgInitializeThread(%p)", yesNo(ok),
                static_cast<void*>(context));
    return ok;
}

void MsgReleaseThread(HvContextT* context) {
    if (context == nullptr)
        return;
    MsgChannelReleaseThread(context); /* channels first: closing them still sends */
    MsgNameMapRelease(context);
    if (context->messages.localAddress != nullptr) {
        ModuleTrace(50, 0, TRACE_LIBVERBOSE, "Release oLocalAddress");
        ObjRelease(&context->messages.localAddress);
    }
    MsgSendReleaseThread(context);
    ModuleTrace(60, 0, TRACE_LIBVERBOSE, "Finished MsgReleaseThread");
}
