/*
 * NAME
 *      firewall - firewall ports, address filters and socket inheritance
 *
 * SYNOPSIS
 *      int32_t NetBindThroughFirewallTyped(int32_t socket, uint32_t address, const char* stanza,
 *                                          int32_t kind);
 *      int32_t NetBarredAddresses(ListO** out);
 *      int32_t NetDontResolveAddresses(ListO** out);
 *      int32_t NetCheckResolveAddress(const NetAddressT* address, ObjStringO* entry);
 *      int32_t NetInheritPhase1(NetInheritContextO** out, int32_t socket) ... NetInheritDone
 *
 * DESCRIPTION
 *      The port lists come from firewall.cfg, the address lists from hvnmgr.cfg [Network],
 *      both read through configuration access as value lists, afresh at every call (the
 *      files may change while the process runs).
 *
 *      Binding never falls back to a port outside the configured ones: only a list without
 *      any port entry lets the system choose (port 0). A listening socket is bound with
 *      address reuse, so that a port whose last connection is in TIME_WAIT serves again.
 *
 *      The hand-over context travels as the body of MSG_INHERIT_SOCKET_MSG and
 *      MSG_INHERITED_SOCKET_MSG; its socket word is the descriptor number, which the
 *      receiving program inherited because phase 1 cleared close-on-exec.
 */
#include "core/firewall.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "core/cfg.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/objkinds.h"
#include "core/procbase.h"
#include "core/strwrap.h"
#include "core/sys.h"
#include "messages/msgtypes.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("NET")

namespace {

const char kFirewallConfig[] = "firewall.cfg";
const char kNetworkConfig[] = "hvnmgr.cfg";

/* parseNumber - a decimal number at text; the position after it, or null */
const char* parseNumber(const char* text, long* out) {
    if (*text < '0' || *text > '9')
        return nullptr;
    long value = 0;
    while (*text >= '0' && *text <= '9') {
        value = value * 10 + (*text - '0');
        if (value > 65535)
            return nullptr;
        text++;
    }
    *out = value;
    return text;
}

const char* skipBlanks(const char* text) {
    while (*text == ' ' || *text == '\t')
        text++;
    return text;
}

/* parsePorts - a single port or a range "low - high" (either order); false for anything else */
bool parsePorts(const char* text, long* low, long* high) {
    if (text == nullptr)
        return false;
    const char* at = parseNumber(text, low);
    if (at == nullptr)
        return false;
    if (*at == '\0') {
        *high = *low;
        return true;
    }
    at = skipBlanks(at);
    if (*at != '-')
        return false;
    at = parseNumber(skipBlanks(at + 1), high);
    if (at == nullptr || *skipBlanks(at) != '\0')
        return false;
    if (*low > *high)
        std::swap(*low, *high);
    return true;
}

bool bindTo(int32_t socket, uint32_t address, long port) {
    NetAddressT record;
    NetInitializeIpAddress(&record, address, int32_t(port));
    return NetBind(socket, &record) != 0;
}

/* portList - the stanza's list for the kind; a single value is split again at commas */
ListO* portList(const char* stanza, int32_t kind) {
    const char* key = kind == NET_FIREWALL_LISTEN ? "Ports" : "Out Ports";
    ListO* list = nullptr;
    if (stanza == nullptr || !CfgGetValueList(&list, kFirewallConfig, stanza, key))
        list = nullptr;
    if (list != nullptr && list->count == 1) {
        ListO* split = nullptr;
        const char* text = ObjGetString(list->first->item);
        if (text != nullptr && StrValueListFromString(&split, text)) {
            ObjRelease(&list);
            list = split;
        }
    }
    ModuleTrace(101, 0, TRACE_LIBVERBOSE, "Got list of '%ld' ports", long(list != nullptr ? list->count : 0));
    return list;
}

bool bindThroughFirewall(int32_t socket, uint32_t address, const char* stanza, int32_t kind) {
    /* Connections end in order, so the end that closes first keeps its port in TIME_WAIT for
     * a while; a listener may take a port again all the same (it still never shares one
     * with another listener). */
    if (kind == NET_FIREWALL_LISTEN)
        NetSetReuseAddress(socket);
    hv::ScopedObject<ListO> list(portList(stanza, kind));
    bool anyPort = false;
    if (list.p != nullptr) {
        for (ListNodeO* node = list.p->first; node != nullptr; node = node->next) {
            long low = 0;
            long high = 0;
            if (!parsePorts(ObjGetString(node->item), &low, &high))
                continue;
            anyPort = true;
            for (long port = low; port <= high; port++)
                if (bindTo(socket, address, port)) {
                    ModuleTrace(102, 0, TRACE_LIBVERBOSE, "Bound socket %ld to port %ld", long(socket), port);
                    return true;
                }
        }
    }
    if (anyPort) {
        ModuleTrace(103, 0, TRACE_LIBNORMAL, "No port of [%s] free for socket %ld", stanza, long(socket));
        return false;
    }
    return bindTo(socket, address, 0);
}

/* splitInto - the net module's splitting rule, appending string objects to list */
bool splitInto(ListO* list, const char* text) {
    std::string piece;
    size_t keep = 0;      /* length of piece up to its last character that is kept */
    bool started = false; /* a character other than a leading blank was seen */
    auto finish = [&](bool last) -> bool {
        piece.resize(keep);
        bool ok = true;
        if (!(last && piece.empty())) {
            ObjStringO* string = nullptr;
            ok = ObjStringCreate(&string, piece.empty() ? nullptr : piece.c_str()) &&
                 ListPushLastItemInternal(list, reinterpret_cast<void**>(&string));
            ObjRelease(&string);
        }
        piece.clear();
        keep = 0;
        started = false;
        return ok;
    };
    for (const char* at = text; *at != '\0'; at++) {
        char c = *at;
        if (c == '!') {
            if (at[1] == '\0')
                break; /* a "!" at the very end is dropped */
            at++;
            piece.push_back(*at == 'n' ? '\n' : *at);
            keep = piece.size();
            started = true;
        } else if (c == ',') {
            if (!finish(false))
                return false;
        } else if (c == ' ' || c == '\t') {
            if (started)
                piece.push_back(c);
        } else {
            piece.push_back(c);
            keep = piece.size();
            started = true;
        }
    }
    return finish(true);
}

bool isContext(const void* object) {
    return object != nullptr && ObjCheckTypeInternal(object, NET_INHERIT_CONTEXT_MAGIC);
}

int32_t sendContext(NetInheritContextO* context, int32_t processId, int32_t type, bool* noAddress) {
    hv::ScopedObject<MsgAddressO> address;
    if (!MsgCreateAddress(address.out(), SysLocalMachineName(), processId)) {
        *noAddress = true;
        return 0;
    }
    *noAddress = false;
    return MsgSendObject(address.p, type, context);
}

} // namespace

/* ===== Firewall ===== */

int32_t NetBindThroughFirewallTyped(int32_t socket, uint32_t address, const char* stanza, int32_t kind) {
    ModuleTrace(104, 0, TRACE_LIBVERBOSE, "NetBindThroughFirewallTyped(%ld, %lx, %s, %ld)", long(socket),
                static_cast<unsigned long>(address), stanza != nullptr ? stanza : "(null)", long(kind));
    if (socket == -1) {
        ModuleTrace(105, 0, TRACE_ALWAYS, "NULL socket passed to NetBindThroughFirewallTyped");
        return 0;
    }
    return bindThroughFirewall(socket, address, stanza, kind) ? 1 : 0;
}

int32_t NetBindTcpSocketThroughFirewall(int32_t* out, uint32_t address, const char* stanza, int32_t kind) {
    ModuleTrace(106, 0, TRACE_LIBVERBOSE, "NetBindTcpSocketThroughFirewall(%p, %lx, %s, %ld)",
                static_cast<void*>(out), static_cast<unsigned long>(address),
                stanza != nullptr ? stanza : "(null)", long(kind));
    if (out == nullptr) {
        ModuleTrace(107, 0, TRACE_ALWAYS, "NULL socket pointer passed to NetBindTcpSocketThroughFirewall");
        return 0;
    }
    int32_t socket = -1;
    if (!NetOpen(&socket, NET_SOCKET_TCP))
        return 0;
    if (!bindThroughFirewall(socket, address, stanza, kind)) {
        NetClose(&socket);
        return 0;
    }
    *out = socket;
    return 1;
}

int32_t NetBindThroughFirewall(int32_t socket) {
    return NetBindThroughFirewallTyped(socket, 0, "Devices", NET_FIREWALL_LISTEN);
}

/* ===== Address lists ===== */

int32_t NetSplitValue(ListO** out, const char* text) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    hv::ScopedObject<ListO> list;
    if (text == nullptr || !ListCreateFromPool(list.out(), OBJ_STRING_MAGIC, MemGetDefaultPoolId()) ||
        !splitInto(list.p, text))
        return 0;
    *out = list.p;
    list.p = nullptr;
    return 1;
}

int32_t NetParseDontResolveAddresses(ListO* target, ListNodeO* node) {
    if (target == nullptr || node == nullptr)
        return 1;
    const char* text = ObjGetString(node->item);
    if (text != nullptr && strchr(text, ',') != nullptr)
        splitInto(target, text);
    else if (node->item != nullptr)
        ListAddLastItem(target, node->item);
    return 1;
}

int32_t NetDontResolveAddresses(ListO** out) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    hv::ScopedObject<ListO> values;
    if (!CfgGetValueList(values.out(), kNetworkConfig, "Network", "Dontresolve Addresses") ||
        values.p == nullptr)
        return 0;
    hv::ScopedObject<ListO> list;
    if (!ListCreateFromPool(list.out(), OBJ_STRING_MAGIC, MemGetDefaultPoolId()))
        return 0;
    for (ListNodeO* node = values.p->first; node != nullptr; node = node->next)
        NetParseDontResolveAddresses(list.p, node);
    ModuleTrace(108, 0, TRACE_LIBVERBOSE, "Have %ld Dontresolve addresses", long(list.p->count));
    *out = list.p;
    list.p = nullptr;
    return 1;
}

int32_t NetBarredAddresses(ListO** out) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    hv::ScopedObject<ListO> values;
    if (!CfgGetValueList(values.out(), kNetworkConfig, "Network", "Barred Addresses") || values.p == nullptr)
        return 0;
    hv::ScopedObject<ListO> names;
    hv::ScopedObject<ListO> list;
    if (!ListCreateFromPool(names.out(), OBJ_STRING_MAGIC, MemGetDefaultPoolId()) ||
        !ListCreateFromPool(list.out(), NET_ADDRESS_MAGIC, MemGetDefaultPoolId()))
        return 0;
    for (ListNodeO* node = values.p->first; node != nullptr; node = node->next)
        NetParseDontResolveAddresses(names.p, node);
    for (ListNodeO* node = names.p->first; node != nullptr; node = node->next) {
        const char* name = ObjGetString(node->item);
        ModuleTrace(109, 0, TRACE_LIBVERBOSE, "Bar '%s'", name != nullptr ? name : "");
        NetAddressT resolved;
        if (name == nullptr || !NetGetHostAddress(&resolved, name))
            continue;
        NetAddressT* record = nullptr;
        if (!ObjCreate(&record, NetAddressT, NET_ADDRESS_MAGIC, NET_ADDRESS_FORMAT, MemGetDefaultPoolId()))
            return 0;
        *record = resolved;
        if (!ListPushLastItemInternal(list.p, reinterpret_cast<void**>(&record))) {
            ObjRelease(&record);
            return 0;
        }
    }
    ModuleTrace(110, 0, TRACE_LIBVERBOSE, "Have %ld Barred addresses", long(list.p->count));
    *out = list.p;
    list.p = nullptr;
    return 1;
}

int32_t NetCheckResolveAddress(const NetAddressT* address, ObjStringO* entry) {
    const char* name = ObjGetString(entry);
    NetAddressT resolved;
    if (address == nullptr || name == nullptr || !NetGetHostAddress(&resolved, name))
        return 0;
    const uint8_t* e = resolved.address;
    const uint8_t* a = address->address;
    ModuleTrace(111, 0, TRACE_LIBVERBOSE, "dont resolve address is %u, %u, %u, %u", e[0], e[1], e[2], e[3]);
    ModuleTrace(112, 0, TRACE_LIBVERBOSE, "check address is %u, %u, %u, %u", a[0], a[1], a[2], a[3]);
    if (memcmp(e, a, 4) == 0) {
        ModuleTrace(113, 0, TRACE_LIBVERBOSE, "Not resolving %s", name);
        return 1;
    }
    if (e[3] == 0 && e[0] == a[0] && (e[1] == 0 || e[1] == a[1]) && (e[2] == 0 || e[2] == a[2])) {
        ModuleTrace(114, 0, TRACE_LIBVERBOSE,
                    "Checking address '%u.%u.%u.%u matches network 'DontResolveAddress' %u.%u.%u.%u", a[0],
                    a[1], a[2], a[3], e[0], e[1], e[2], e[3]);
        return 1;
    }
    return 0;
}

/* ===== Socket inheritance ===== */

int32_t NetInheritPhase1(NetInheritContextO** out, int32_t socket) {
    if (out == nullptr || socket == -1) {
        ModuleTrace(115, 0, TRACE_ALWAYS, "NetInheritPhase1: invalid arguments %p %ld",
                    static_cast<void*>(out), long(socket));
        return 0;
    }
    *out = nullptr;
    int flags = fcntl(socket, F_GETFD);
    if (flags < 0 || fcntl(socket, F_SETFD, flags & ~FD_CLOEXEC) < 0) {
        ModuleTrace(116, errno, TRACE_ALWAYS, "NetInheritPhase1: failed to clear close-on-exec flag: %s",
                    strerror(errno));
        return 0;
    }
    hv::ScopedObject<NetInheritContextO> context;
    if (!ObjCreate(context.out(), NetInheritContextO, NET_INHERIT_CONTEXT_MAGIC, NET_INHERIT_CONTEXT_FORMAT,
                   MemGetDefaultPoolId()))
        return 0;
    context.p->sequence = ++ContextGet()->net.handOverSequence;
    context.p->owner = ProcGetId();
    context.p->socket = socket;
    *out = context.p;
    context.p = nullptr;
    return 1;
}

int32_t NetInheritPhase2(NetInheritContextO* context, int32_t receiver) {
    if (!isContext(context))
        return 0;
    context->receiver = receiver;
    int32_t copy = context->socket; /* the number stays: it is the receiver's descriptor */
    return NetClose(&copy);
}

int32_t NetInheritPhase3(NetInheritContextO* context, int32_t receiver) {
    if (!isContext(context))
        return 0;
    bool noAddress = false;
    return sendContext(context, receiver, MSG_INHERIT_SOCKET_MSG, &noAddress);
}

int32_t NetInheritPhase4(int32_t* out, NetInheritContextO* context) {
    if (out == nullptr || !isContext(context) || context->socket < 0) {
        ModuleTrace(117, 0, TRACE_ALWAYS, "NetInheritPhase4: invalid arguments %p %p %ld",
                    static_cast<void*>(out), static_cast<void*>(context),
                    long(isContext(context) ? context->socket : -1));
        return 0;
    }
    *out = context->socket;
    context->socket = -1;
    context->handedOver = 1;
    bool noAddress = false;
    int32_t sent = sendContext(context, context->owner, MSG_INHERITED_SOCKET_MSG, &noAddress);
    return noAddress ? 1 : sent;
}

int32_t NetInheritDone(NetInheritContextO** context) {
    if (context == nullptr || !isContext(*context))
        return 0;
    if ((*context)->socket >= 0)
        NetClose(&(*context)->socket);
    ObjRelease(context);
    return 1;
}

int32_t NetInheritMatch(NetInheritContextO* a, NetInheritContextO* b) {
    return isContext(a) && isContext(b) && a->sequence == b->sequence ? 1 : 0;
}
