/*
 * NAME
 *      ndmpdata - the DATA interface of an NDMP server: start a backup or a recovery,
 *      connect the data service to a mover, query, stop and abort it
 *
 * SYNOPSIS
 *      int32_t NdmpDataStartBackup(NdmpChannelO* channel, NdmpAddressO* mover, const char* type,
 *                                  ListO* environment);
 *      int32_t NdmpDataStartRecover(NdmpChannelO* channel, NdmpAddressO* mover,
 *                                   NdmpDataStartRecoverRequestO* request);
 *      int32_t NdmpDataState(NdmpDataGetStateReplyO** out, NdmpChannelO* channel);
 *      int32_t NdmpDataStateConvert(NdmpDataGetStateReplyO** out, void* body);
 *      ... (see ndmp.h)
 *
 * DESCRIPTION
 *      Requests run under the connection's data busy flag, apart from the mover/tape/SCSI
 *      one, so a data request may be in flight beside a mover request but never beside
 *      another data request. A failure records the NDMP error as the data last error (-1
 *      when no reply came), except for the state query, which records only a lost
 *      exchange.
 *
 *      Versions 2 and 3 carry one mover address where callers give the version 4 form with
 *      a list of TCP addresses: version 3 connects the data service with one DATA_CONNECT
 *      per TCP address until one is accepted; version 2 has no DATA_CONNECT and sends one
 *      START_BACKUP (or START_RECOVER) per address instead. A started transfer is logged
 *      (100106) with the kind of its connection. The data state comes back as one
 *      NDMP_DATA_GET_STATE_REPLY for every version.
 *
 * DIAGNOSTICS
 *      Failures return 0 with ALWAYS trace lines (module NDMPDATA); a handle that is not a
 *      connection returns 0 without a trace.
 */
#include <string>

#include "core/list.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/objkinds.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "ndmp/ndmp.h"
#include "ndmpsvc.h"

HV_TRACE_MODULE("NDMPDATA")

namespace {

using hv::orNull;
using hv::ScopedObject;
using hv::ndmpsvc::Busy;
using hv::ndmpsvc::CheckedReply;
using hv::ndmpsvc::Exchange;
using hv::ndmpsvc::IsChannel;
using hv::ndmpsvc::Outcome;
using hv::ndmpsvc::Stage;

constexpr int32_t kTransferLogId = 100106;
constexpr int32_t kJobMessage = 48;

struct Texts {
    const char* header;
    const char* body;
    int32_t bodyLevel;
};

bool refusedBusy(NdmpChannelO* channel) {
    if (!channel->dataBusy)
        return false;
    ModuleTrace(900, 1, TRACE_ALWAYS, "Overlapped Data Service Interchanges not allowed");
    return true;
}

/* request - one interchange whose reply carries its error first; the reply stays in *reply.
 * The caller holds the busy flag. */
int32_t request(ScopedObject<NdmpMessageO>& reply, NdmpChannelO* channel, int32_t code, void* body,
                const Texts& texts) {
    return CheckedReply(reply, channel, code, body, &channel->dataLastError, [&](Stage stage, int32_t error) {
        if (stage == Stage::Header)
            ModuleTrace(901, error, TRACE_ALWAYS, texts.header, NdmpErrorString(error));
        else
            ModuleTrace(902, error, texts.bodyLevel, texts.body, NdmpErrorString(error));
    });
}

int32_t busyRequest(NdmpChannelO* channel, int32_t code, void* body, const Texts& texts) {
    if (!IsChannel(channel) || refusedBusy(channel))
        return 0;
    Busy busy(&channel->dataBusy);
    ScopedObject<NdmpMessageO> reply;
    return request(reply, channel, code, body, texts);
}

ListO* tcpList(const NdmpAddressO* address) {
    return ObjCheckType(address->addr, LIST_MAGIC) ? static_cast<ListO*>(address->addr) : nullptr;
}

/* oldAddress - the version 2 form of an address of any type but TCP */
NdmpAddressV2O* oldAddress(const NdmpAddressO* address) {
    auto* old = ObjNew(NdmpAddressV2O, NDMP_ADDRESS_V2_MAGIC, NDMP_ADDRESS_V2_FORMAT, MemGetDefaultPoolId());
    old->addrType = address->addrType;
    if (address->addr != nullptr) {
        ObjIncRefCount(address->addr);
        old->addr = address->addr;
    }
    return old;
}

/* oldTcpAddress - the version 2 form of one entry of a TCP list */
NdmpAddressV2O* oldTcpAddress(const NdmpTcpAddressO* entry) {
    auto* old = ObjNew(NdmpAddressV2O, NDMP_ADDRESS_V2_MAGIC, NDMP_ADDRESS_V2_FORMAT, MemGetDefaultPoolId());
    auto* tcp = ObjNew(NdmpTcpAddressV2O, NDMP_TCP_ADDRESS_V2_MAGIC, NDMP_TCP_ADDRESS_V2_FORMAT,
                       MemGetDefaultPoolId());
    tcp->ipAddr = entry->ipAddr;
    tcp->port = entry->port;
    old->addrType = NDMP_ADDR_TCP;
    old->addr = tcp;
    return old;
}

/* eachOldAddress - call send with every version 2 address of a common one, in order, until
 * one call succeeds: one address for a type other than TCP, one per entry of a TCP list */
template <typename Send> int32_t eachOldAddress(const NdmpAddressO* address, Send send) {
    if (address->addrType != NDMP_ADDR_TCP) {
        ScopedObject<NdmpAddressV2O> old(oldAddress(address));
        return send(old.p);
    }
    ListO* list = tcpList(address);
    for (ListNodeO* node = list != nullptr ? list->first : nullptr; node != nullptr; node = node->next) {
        if (!ObjCheckType(node->item, NDMP_TCP_ADDRESS_MAGIC))
            continue;
        ScopedObject<NdmpAddressV2O> old(oldTcpAddress(static_cast<NdmpTcpAddressO*>(node->item)));
        if (send(old.p))
            return 1;
    }
    return 0;
}

/* connect - connect the data service to a mover address; the caller holds the busy flag */
int32_t connect(NdmpChannelO* channel, NdmpAddressO* address) {
    if (!IsChannel(channel) || !ObjCheckType(address, NDMP_ADDRESS_MAGIC)) {
        ModuleTrace(910, 1, TRACE_ALWAYS, "Invalid argument(s) to NdmpDataConnect");
        return 0;
    }
    const Texts texts = {"NdmpDataConnect message error: '%s'", "NdmpDataConnect error: '%s'", TRACE_NORMAL};
    int32_t version = NdmpVersion(channel);
    if (version <= 2) {
        ModuleTrace(911, 1, TRACE_ALWAYS, "Invalid NDMP Version %ld for NdmpDataConnectRequest",
                    long(version));
        return 0;
    }
    if (version >= 4) {
        ScopedObject<NdmpDataConnectRequestO> body(
            ObjNew(NdmpDataConnectRequestO, NDMP_DATA_CONNECT_REQUEST_MAGIC, NDMP_DATA_CONNECT_REQUEST_FORMAT,
                   MemGetDefaultPoolId()));
        ObjIncRefCount(address);
        body.p->addr = address;
        ScopedObject<NdmpMessageO> reply;
        return request(reply, channel, NDMP_DATA_CONNECT, body.p, texts);
    }
    return eachOldAddress(address, [&](NdmpAddressV2O* old) {
        ScopedObject<NdmpDataConnectRequestV3O> body(
            ObjNew(NdmpDataConnectRequestV3O, NDMP_DATA_CONNECT_REQUEST_V3_MAGIC,
                   NDMP_DATA_CONNECT_REQUEST_V3_FORMAT, MemGetDefaultPoolId()));
        ObjIncRefCount(old);
        body.p->addr = old;
        ScopedObject<NdmpMessageO> reply;
        return request(reply, channel, NDMP_DATA_CONNECT, body.p, texts);
    });
}

/* logStarted - the log line of a transfer the data service has begun */
void logStarted(NdmpChannelO* channel, int32_t type) {
    const char* name;
    switch (type) {
    case NDMP_ADDR_LOCAL:
        name = LocaleGetStaticString("LOCAL", 822);
        break;
    case NDMP_ADDR_IPC:
        name = LocaleGetStaticString("IPC", 823);
        break;
    case NDMP_ADDR_TCP:
        name = LocaleGetStaticString("TCP", 824);
        break;
    default:
        name = LocaleGetStaticString("UNKNOWN", 825);
        break;
    }
    LogMessage(kTransferLogId, kJobMessage, NdmpSessionId(channel), "Data transfer using a '%s' connection",
               orNull(name));
}

void traceMover(const NdmpAddressV2O* old) {
    if (old->addrType == NDMP_ADDR_LOCAL) {
        ModuleTrace(920, 0, TRACE_LIBVERBOSE, "Mover address is LOCAL");
    } else if (old->addrType == NDMP_ADDR_TCP && ObjCheckType(old->addr, NDMP_TCP_ADDRESS_V2_MAGIC)) {
        auto* tcp = static_cast<NdmpTcpAddressV2O*>(old->addr);
        ModuleTrace(921, 0, TRACE_LIBVERBOSE, "Mover address is TCP %08x:%ld", unsigned(tcp->ipAddr),
                    long(tcp->port));
    } else if (old->addrType == NDMP_ADDR_IPC) {
        ModuleTrace(922, 0, TRACE_LIBVERBOSE, "Mover address is IPC");
    }
}

/* oldNames - the version 2 name list: the destination is the destination directory and the
 * new name joined as they stand */
ListO* oldNames(ListO* names) {
    ListO* list = ListNewFromPool(NDMP_NAME_V2_MAGIC, MemGetDefaultPoolId());
    for (ListNodeO* node = names != nullptr ? names->first : nullptr; node != nullptr; node = node->next) {
        if (!ObjCheckType(node->item, NDMP_NAME_MAGIC))
            continue;
        auto* from = static_cast<NdmpNameO*>(node->item);
        auto* name = ObjNew(NdmpNameV2O, NDMP_NAME_V2_MAGIC, NDMP_NAME_V2_FORMAT, MemGetDefaultPoolId());
        name->name = hv::ndmpsvc::CopyString(from->originalPath);
        std::string dest = std::string(from->destinationDir != nullptr ? from->destinationDir : "") +
                           (from->name != nullptr ? from->name : "");
        name->dest = hv::ndmpsvc::CopyString(dest.c_str());
        name->fhInfo = from->fhInfo;
        ModuleTrace(923, 0, TRACE_LIBVERBOSE, "Name '%s' Dest '%s' FhInfo %llu", orNull(name->name),
                    orNull(name->dest), (unsigned long long)name->fhInfo);
        ListPushLastItem(list, &name);
    }
    return list;
}

ListO* heldList(ListO* list) {
    if (list == nullptr)
        return nullptr;
    ObjIncRefCount(list);
    return list;
}

/* startChecks - the checks every start shares; false refuses the start */
bool startChecks(NdmpChannelO* channel, NdmpAddressO* mover) {
    if (!IsChannel(channel))
        return false;
    ModuleTrace(930, 0, TRACE_NORMAL, "Channel is using version %ld NDMP", long(NdmpVersion(channel)));
    if (refusedBusy(channel))
        return false;
    if (!ObjCheckType(mover, NDMP_ADDRESS_MAGIC)) {
        ModuleTrace(931, 1, TRACE_ALWAYS, "Invalid argument(s) to NdmpDataConnect");
        return false;
    }
    return true;
}

template <typename Old> void copyCommon(NdmpDataGetStateReplyO* s, const Old* old) {
    s->error = old->error;
    s->operation = old->operation;
    s->state = old->state;
    s->haltReason = old->haltReason;
    s->bytesProcessed = old->bytesProcessed;
    s->estBytesRemain = old->estBytesRemain;
    s->estTimeRemain = old->estTimeRemain;
    s->readOffset = old->readOffset;
    s->readLength = old->readLength;
}

} // namespace

extern "C" {

/* NdmpDataStateConvert - a data-state reply body of any version in the common form */
int32_t NdmpDataStateConvert(NdmpDataGetStateReplyO** out, void* body) {
    if (out == nullptr)
        return 0;
    if (ObjCheckType(body, NDMP_DATA_GET_STATE_REPLY_MAGIC)) {
        ObjIncRefCount(body);
        *out = static_cast<NdmpDataGetStateReplyO*>(body);
        return 1;
    }
    void* address = nullptr;
    ScopedObject<NdmpDataGetStateReplyO> s;
    if (ObjCheckType(body, NDMP_DATA_GET_STATE_REPLY_V3_MAGIC)) {
        auto* v3 = static_cast<NdmpDataGetStateReplyV3O*>(body);
        s.p = ObjNew(NdmpDataGetStateReplyO, NDMP_DATA_GET_STATE_REPLY_MAGIC,
                     NDMP_DATA_GET_STATE_REPLY_FORMAT, MemGetDefaultPoolId());
        s.p->unsupported = v3->unsupported;
        copyCommon(s.p, v3);
        address = v3->dataConnectionAddr;
    } else if (ObjCheckType(body, NDMP_DATA_GET_STATE_REPLY_V2_MAGIC)) {
        auto* v2 = static_cast<NdmpDataGetStateReplyV2O*>(body);
        s.p = ObjNew(NdmpDataGetStateReplyO, NDMP_DATA_GET_STATE_REPLY_MAGIC,
                     NDMP_DATA_GET_STATE_REPLY_FORMAT, MemGetDefaultPoolId());
        copyCommon(s.p, v2);
        if (v2->estBytesRemain == 0)
            s.p->unsupported |= NDMP_DATA_STATE_EST_BYTES_REMAIN_INVALID;
        if (v2->estTimeRemain == 0)
            s.p->unsupported |= NDMP_DATA_STATE_EST_TIME_REMAIN_INVALID;
        address = v2->mover;
    } else {
        return 0;
    }
    void* converted = nullptr;
    if (address != nullptr && NdmpAddressConvert(&converted, address))
        s.p->dataConnectionAddr = static_cast<NdmpAddressO*>(converted);
    *out = s.take();
    return 1;
}

/* NdmpDataState - the data service's state */
int32_t NdmpDataState(NdmpDataGetStateReplyO** out, NdmpChannelO* channel) {
    if (!IsChannel(channel) || refusedBusy(channel))
        return 0;
    Busy busy(&channel->dataBusy);
    ScopedObject<NdmpMessageO> reply;
    switch (Exchange(reply, channel, NDMP_DATA_GET_STATE, nullptr)) {
    case Outcome::NoReply:
        channel->dataLastError = -1;
        return 0;
    case Outcome::HeaderError: {
        int32_t error = hv::ndmpsvc::HeaderError(reply);
        ModuleTrace(940, error, TRACE_ALWAYS, "NdmpDataGetState message error: '%s'", NdmpErrorString(error));
        return 0;
    }
    case Outcome::Reply:
        break;
    }
    ScopedObject<NdmpDataGetStateReplyO> state;
    if (!NdmpDataStateConvert(state.out(), reply.p->body)) {
        ModuleTrace(941, 1, TRACE_ALWAYS, "NdmpDataGetState error: 'Failed to convert message body'");
        return 0;
    }
    if (state.p->error != 0) {
        ModuleTrace(942, state.p->error, TRACE_ALWAYS, "NdmpDataGetState error: '%s'",
                    NdmpErrorString(state.p->error));
        return 0;
    }
    if (out != nullptr)
        *out = state.take();
    return 1;
}

/* NdmpDataGetEnv - the environment of the last backup */
int32_t NdmpDataGetEnv(ListO** out, NdmpChannelO* channel) {
    if (!IsChannel(channel) || refusedBusy(channel))
        return 0;
    Busy busy(&channel->dataBusy);
    ScopedObject<NdmpMessageO> reply;
    if (!request(reply, channel, NDMP_DATA_GET_ENV, nullptr,
                 {"NdmpDataGetEnv message error: '%s'", "NdmpDataGetEnv error: '%s'", TRACE_ALWAYS}))
        return 0;
    auto* env = static_cast<NdmpDataGetEnvReplyO*>(reply.p->body);
    if (!ObjCheckType(env, NDMP_DATA_GET_ENV_REPLY_MAGIC))
        return 0;
    if (env->env == nullptr)
        env->env = ListNewFromPool(NDMP_PVAL_MAGIC, MemGetDefaultPoolId());
    ModuleTrace(950, 0, TRACE_NORMAL, "Backup Environment has %ld entries", long(env->env->count));
    if (out != nullptr)
        *out = heldList(env->env);
    return 1;
}

int32_t NdmpDataStop(NdmpChannelO* channel) {
    return busyRequest(channel, NDMP_DATA_STOP, nullptr,
                       {"NdmpDataStop message error: '%s'", "NdmpDataStop error: '%s'", TRACE_ALWAYS});
}

int32_t NdmpDataAbort(NdmpChannelO* channel) {
    return busyRequest(channel, NDMP_DATA_ABORT, nullptr,
                       {"NdmpDataAbort message error: '%s'", "NdmpDataAbort error: '%s'", TRACE_ALWAYS});
}

/* NdmpDataStartBackup - connect the data service to the mover and start a backup */
int32_t NdmpDataStartBackup(NdmpChannelO* channel, NdmpAddressO* mover, const char* type,
                            ListO* environment) {
    if (!startChecks(channel, mover))
        return 0;
    int32_t started = 0;
    if (NdmpVersion(channel) >= 3) {
        Busy busy(&channel->dataBusy);
        if (!connect(channel, mover))
            return 0;
        ScopedObject<NdmpDataStartBackupRequestO> body(
            ObjNew(NdmpDataStartBackupRequestO, NDMP_DATA_START_BACKUP_REQUEST_MAGIC,
                   NDMP_DATA_START_BACKUP_REQUEST_FORMAT, MemGetDefaultPoolId()));
        body.p->buType = hv::ndmpsvc::CopyString(type);
        body.p->env = heldList(environment);
        ScopedObject<NdmpMessageO> reply;
        started = request(
            reply, channel, NDMP_DATA_START_BACKUP, body.p,
            {"NdmpDataStartBackup message error: '%s'", "NdmpDataStartBackup error: '%s'", TRACE_ALWAYS});
    } else {
        started = eachOldAddress(mover, [&](NdmpAddressV2O* old) {
            ScopedObject<NdmpDataStartBackupRequestV2O> body(
                ObjNew(NdmpDataStartBackupRequestV2O, NDMP_DATA_START_BACKUP_REQUEST_V2_MAGIC,
                       NDMP_DATA_START_BACKUP_REQUEST_V2_FORMAT, MemGetDefaultPoolId()));
            ObjIncRefCount(old);
            body.p->mover = old;
            body.p->buType = hv::ndmpsvc::CopyString(type);
            body.p->env = heldList(environment);
            Busy busy(&channel->dataBusy);
            ScopedObject<NdmpMessageO> reply;
            return request(reply, channel, NDMP_DATA_START_BACKUP, body.p,
                           {"NdmpDataStartBackupV2 message error: '%s'", "NdmpDataStartBackupV2 error: '%s'",
                            TRACE_ALWAYS});
        });
    }
    if (started)
        logStarted(channel, mover->addrType);
    return started;
}

/* NdmpDataStartRecover - connect the data service to the mover and start a recovery */
int32_t NdmpDataStartRecover(NdmpChannelO* channel, NdmpAddressO* mover,
                             NdmpDataStartRecoverRequestO* recover) {
    if (!ObjCheckType(recover, NDMP_DATA_START_RECOVER_REQUEST_MAGIC) || !startChecks(channel, mover))
        return 0;
    if (recover->buType == nullptr)
        recover->buType = hv::ndmpsvc::CopyString("dump");
    int32_t started = 0;
    if (NdmpVersion(channel) >= 3) {
        Busy busy(&channel->dataBusy);
        if (!connect(channel, mover))
            return 0;
        ScopedObject<NdmpMessageO> reply;
        started = request(
            reply, channel, NDMP_DATA_START_RECOVER, recover,
            {"NdmpDataStartRecover message error: '%s'", "NdmpDataStartRecover error: '%s'", TRACE_ALWAYS});
    } else {
        started = eachOldAddress(mover, [&](NdmpAddressV2O* old) {
            ScopedObject<NdmpDataStartRecoverRequestV2O> body(
                ObjNew(NdmpDataStartRecoverRequestV2O, NDMP_DATA_START_RECOVER_REQUEST_V2_MAGIC,
                       NDMP_DATA_START_RECOVER_REQUEST_V2_FORMAT, MemGetDefaultPoolId()));
            ObjIncRefCount(old);
            body.p->mover = old;
            body.p->env = heldList(recover->env);
            body.p->nlist = oldNames(recover->nlist);
            body.p->buType = hv::ndmpsvc::CopyString(recover->buType);
            traceMover(old);
            Busy busy(&channel->dataBusy);
            ScopedObject<NdmpMessageO> reply;
            return request(reply, channel, NDMP_DATA_START_RECOVER, body.p,
                           {"NdmpDataStartRecoverV2 message error: '%s'",
                            "NdmpDataStartRecoverV2 error: '%s'", TRACE_ALWAYS});
        });
    }
    if (started)
        logStarted(channel, mover->addrType);
    return started;
}

/* NdmpDataStateRequest - ask for the data state without waiting; the reply comes as a
 * message of the connection */
int32_t NdmpDataStateRequest(NdmpChannelO* channel) {
    if (!IsChannel(channel))
        return 0;
    if (channel->proxied)
        return MsgSendObject(channel->proxy, NDMP_DATA_GET_STATE_REQUEST_MSG, nullptr);
    return NdmpChannelSendRequest(channel, NDMP_DATA_GET_STATE, nullptr);
}

int32_t NdmpDataActive(NdmpChannelO* channel) {
    return IsChannel(channel) ? channel->dataBusy : 0;
}

int32_t NdmpDataLastError(NdmpChannelO* channel) {
    return IsChannel(channel) ? channel->dataLastError : -1;
}

} // extern "C"
