/*
 * NAME
 *      ndmpsession - NDMP sessions and connections: connecting, version negotiation,
 *      authentication, the login, closing and the proxy mode
 *
 * DESCRIPTION
 *      A session holds the XDR context of every NDMP record, the version list (4, 3, 2) and
 *      its connections; its poll handler moves the bytes of every connection after each
 *      wait of the process's message loop. A login connects to the server's addresses in
 *      order, waits (30 s at most) for the server's NOTIFY_CONNECTED, agrees the highest
 *      version both sides accept, reads the server's identity, authenticates and attaches
 *      the options of the server's make.
 *
 *      Authentication never downgrades: NONE is tried first (it carries no secret); once
 *      an MD5 attempt has been refused, the login fails instead of sending the password in
 *      clear; TEXT is sent only to a server that offers neither MD5 nor the vendor type 63.
 *      Passwords are never traced, and are masked in the hex debug files.
 *
 * DIAGNOSTICS
 *      Failures return 0 with trace lines (module NDMP); log records 100100 to 100105
 *      (class 96, the session id as context), all but 100100 only with the log flag.
 */
#include <arpa/inet.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/cfg.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgchannel.h"
#include "core/msgconnect.h"
#include "core/msgpacket.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/net.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/security.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "crypt/md5.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "ndmp/ndmp.h"

HV_TRACE_MODULE("NDMP")

namespace {

using hv::orNull;
using hv::PoolString;
using hv::ScopedObject;

constexpr int32_t kConnectedWaitSeconds = 30;
constexpr int32_t kLogClass = 96;

std::string gPasswordKey;

bool isChannel(const void* object) {
    return object != nullptr && ObjCheckType(object, NDMP_CHANNEL_MAGIC);
}

bool isSession(const void* object) {
    return object != nullptr && ObjCheckType(object, NDMP_MAGIC);
}

bool isReserved(const char* name) {
    return name != nullptr && StrCompareNoCase(name, "Default Values") == 0;
}

char* copyString(const char* text) {
    if (text == nullptr)
        return nullptr;
    size_t n = strlen(text);
    auto* out = static_cast<char*>(MemAllocateFromPool(int64_t(n) + 1, MemGetDefaultPoolId()));
    memcpy(out, text, n);
    return out;
}

/* wipe - clear a secret before its block goes back to the pool */
void wipe(char* text) {
    if (text != nullptr)
        memset(text, 0, strlen(text));
}

struct Secret {
    char* p = nullptr;
    ~Secret() {
        wipe(p);
        MemFree(&p);
    }
};

const UniqueT* sessionId(NdmpChannelO* channel) {
    return isChannel(channel) && isSession(channel->session) ? &channel->session->sessionId : nullptr;
}

/* passwordKey - the key under which stored server passwords are encrypted */
std::string passwordKey() {
    if (!gPasswordKey.empty())
        return gPasswordKey;
    PoolString key;
    CfgGetString(&key.p, "configure.cfg", "NDMP", "Password Key", "");
    return key.p != nullptr ? key.p : "";
}

/* ---- NOTIFY_CONNECTED ---- */

const char* reasonWord(int32_t reason) {
    switch (reason) {
    case 0:
        return "CONNECTED";
    case 1:
        return "SHUTDOWN";
    case 2:
        return "REFUSED";
    default:
        return "UNKNOWN";
    }
}

/* The wait of NdmpChannelConnect for its own connection's post. */
struct ConnectedWait {
    NdmpChannelO* channel;
    bool arrived = false;
    int32_t reason = -1;
    int32_t version = 0;
};

int32_t connectedArrived(int32_t* result, void* cookie) {
    auto* wait = static_cast<ConnectedWait*>(cookie);
    if (wait->arrived) {
        *result = eMsgWaitResultSuccess;
        return 1;
    }
    if (wait->channel->down) {
        *result = eMsgWaitResultChannelError;
        return 1;
    }
    return 0;
}

ConnectedWait* gConnectedWait = nullptr;

/* onFirstConnected - the post awaited by NdmpChannelConnect (the cookie is its connection:
 * wait-handler cookies are objects) */
int32_t onFirstConnected(MsgMessageO* message, void* cookie) {
    ConnectedWait* wait = gConnectedWait;
    if (wait == nullptr || cookie != wait->channel || !MsgIsFrom(message, wait->channel->address))
        return eMsgWaitResultNotHandled;
    auto* ndmp = static_cast<NdmpMessageO*>(message->body);
    auto* post =
        ObjCheckType(ndmp, NDMP_MESSAGE_MAGIC) ? static_cast<NdmpNotifyConnectedPostO*>(ndmp->body) : nullptr;
    wait->arrived = true;
    if (ObjCheckType(post, NDMP_NOTIFY_CONNECTED_POST_MAGIC)) {
        wait->reason = post->reason;
        wait->version = int32_t(post->protocolVersion);
    }
    return eMsgWaitResultHandled;
}

/* ---- Authentication ---- */

int32_t maskOf(int32_t type) {
    switch (type) {
    case NDMP_AUTH_NONE:
        return NDMP_AUTH_MASK_NONE;
    case NDMP_AUTH_TEXT:
        return NDMP_AUTH_MASK_TEXT;
    case NDMP_AUTH_MD5:
        return NDMP_AUTH_MASK_MD5;
    case NDMP_AUTH_HALVOREN:
        return NDMP_AUTH_MASK_HALVOREN;
    default:
        return 0;
    }
}

/* md5Digest - the published NDMP MD5 method over the password and the 64-byte challenge */
void md5Digest(uint8_t digest[16], const char* password, const uint8_t challenge[64]) {
    size_t n = strlen(password);
    if (n > 32)
        n = 32;
    uint8_t message[128] = {};
    memcpy(message, password, n);
    memcpy(message + 128 - n, password, n);
    memcpy(message + 64 - n, challenge, 64);
    MD5_CTX context;
    MD5Init(&context);
    MD5Update(&context, message, sizeof message);
    MD5Final(digest, &context);
    memset(message, 0, sizeof message);
    memset(&context, 0, sizeof context);
}

/* ---- Login ---- */

struct Login {
    NdmpO* session;
    const char* server;
    int32_t logFlag;
    int32_t highest;
    const char* versionsFile;
    const char* serverFile;
    const char* serverType; /* the stanza's "Server Type", or null */
};

void logIf(const Login& login, int32_t id, const char* format) {
    if (login.logFlag == 1)
        LogMessage(id, kLogClass, &login.session->sessionId, format, login.server);
}

/* hostText - a host name or dotted address from an address-list item */
std::string hostText(void* item) {
    if (ObjCheckType(item, NET_ADDRESS_MAGIC)) {
        auto* a = static_cast<NetAddressT*>(item);
        char text[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, a->address, text, sizeof text);
        return text;
    }
    const char* text = ObjGetString(item);
    return text != nullptr ? text : "";
}

/* authenticate - NONE, then MD5, then type 63, then TEXT only where nothing stronger is offered */
bool authenticate(NdmpChannelO* channel, const char* account, const char* password) {
    if (NdmpConnectClientAuthRequest(channel, nullptr, nullptr, NDMP_AUTH_NONE))
        return true;
    bool offersMd5 = (channel->authMask & NDMP_AUTH_MASK_MD5) != 0;
    bool offersVendor = (channel->authMask & NDMP_AUTH_MASK_HALVOREN) != 0;
    if (offersMd5) {
        if (NdmpConnectClientAuthRequest(channel, account, password, NDMP_AUTH_MD5))
            return true;
        ModuleTrace(300, 1, TRACE_ALWAYS, "MD5 authentication refused: no weaker method is tried");
        return false;
    }
    if (offersVendor)
        return NdmpConnectClientAuthRequest(channel, account, password, NDMP_AUTH_HALVOREN) != 0;
    return NdmpConnectClientAuthRequest(channel, account, password, NDMP_AUTH_TEXT) != 0;
}

int32_t loginServer(NdmpChannelO** out, const Login& login, ListO* addresses, int32_t port,
                    const char* account, const char* storedPassword) {
    Secret password;
    std::string key = passwordKey();
    if (storedPassword != nullptr && *storedPassword != '\0') {
        if (key.empty() || !SecurityDecryptPassword(&password.p, storedPassword, key.c_str()) ||
            password.p == nullptr) {
            ModuleTrace(301, 1, TRACE_ALWAYS, "Failed to decrypt the password of server '%s'", login.server);
            return 0;
        }
    } else {
        password.p = copyString("");
    }
    ScopedObject<NdmpChannelO> channel;
    for (ListNodeO* node = addresses->first; node != nullptr && channel.p == nullptr; node = node->next)
        NdmpChannelConnect(channel.out(), login.session, hostText(node->item).c_str(), port);
    if (channel.p == nullptr) {
        ModuleTrace(302, 1, TRACE_ALWAYS, "Failed to connect to server '%s'", login.server);
        logIf(login, 100101, "Failed to connect to NDMP server '%s'");
        return 0;
    }
    bool opened = false;
    auto fail = [&](const char* trace, int32_t id, const char* log) {
        ModuleTrace(303, 1, TRACE_ALWAYS, trace, login.server);
        if (log != nullptr)
            logIf(login, id, log);
        if (opened)
            NdmpConnectClose(channel.p);
        NdmpChannelDisconnect(channel.out());
        return 0;
    };
    if (!NdmpConnectOpen(channel.p, login.highest))
        return fail("Failed to open NDMP connection to server '%s'", 100102,
                    "Failed to open connection to NDMP server '%s'");
    opened = true;
    if (!NdmpConfigGetHostInfo(channel.p))
        ModuleTrace(304, 1, TRACE_ALWAYS, "Failed to get host information from server '%s'", login.server);
    if (NdmpVersion(channel.p) >= 3 && !NdmpConfigGetServerInfo(channel.p))
        return fail("Failed to get server information from server '%s'", 100103,
                    "Failed to get server information from NDMP server '%s'");
    if (!authenticate(channel.p, account, password.p))
        return fail("Failed to get authorized by server '%s'", 100104,
                    "Failed to get authorized by NDMP server '%s'");
    if (NdmpVersion(channel.p) == 4) {
        NdmpConfigGetHostInfo(channel.p);
        NdmpConfigGetServerInfo(channel.p);
    }
    NdmpConfigGetConnectionTypes(nullptr, channel.p);
    if (NdmpVersion(channel.p) >= 3)
        NdmpConfigGetButypes(nullptr, channel.p);
    NdmpSetServerType(channel.p, login.versionsFile, login.serverType);
    *out = channel.take();
    return 1;
}

/* checkDoArguments - the refusals shared by both account forms */
bool checkDoArguments(NdmpChannelO** out, NdmpO* session, const char* server, ListO* addresses,
                      const char* serverFile) {
    const char* failure = nullptr;
    if (out == nullptr)
        failure = "Invalid channel pointer";
    else if (server == nullptr || *server == '\0')
        failure = "Invalid server name";
    else if (isReserved(server))
        failure = "Reserved server name";
    else if (serverFile == nullptr || *serverFile == '\0')
        failure = "Invalid server file";
    else if (!isSession(session))
        failure = "Invalid Ndmp object";
    else if (addresses == nullptr || !ObjCheckType(addresses, LIST_MAGIC))
        failure = "Invalid address list";
    if (failure != nullptr)
        ModuleTrace(310, 1, TRACE_ALWAYS, "%s", failure);
    return failure == nullptr;
}

} // namespace

extern "C" {

int32_t NdmpSetPasswordKey(const char* key) {
    gPasswordKey = key != nullptr ? key : "";
    return 1;
}

/* NdmpInitialize - a session: the XDR context, the version list, the poll handler */
int32_t NdmpInitialize(NdmpO** out, const UniqueT* id) {
    if (out == nullptr)
        return 0;
    ScopedObject<NdmpO> session(ObjNew(NdmpO, NDMP_MAGIC, NDMP_FORMAT, MemGetDefaultPoolId()));
    if (!XdrInitialize(&session.p->xdr, gNdmpXdrDefinitions))
        return 0;
    session.p->versions = gNdmpVersions;
    if (id != nullptr)
        session.p->sessionId = *id;
    else
        UniqueInvalidate(&session.p->sessionId);
    session.p->connections = ListNewFromPool(NDMP_CHANNEL_MAGIC, MemGetDefaultPoolId());
    /* Every connection gets a message address of its own. */
    MsgAllowMultipleNdmpChannels();
    MsgHandlerAdd(NdmpSessionPoll, session.p);
    *out = session.take();
    return 1;
}

int32_t NdmpSetSessionId(NdmpO* session, const UniqueT* id) {
    if (!isSession(session))
        return 0;
    if (id != nullptr)
        session->sessionId = *id;
    else
        UniqueInvalidate(&session->sessionId);
    return 1;
}

int32_t NdmpSetSessionIdFromChannel(NdmpChannelO* channel, const UniqueT* id) {
    return isChannel(channel) ? NdmpSetSessionId(channel->session, id) : 0;
}

UniqueT* NdmpSessionId(NdmpChannelO* channel) {
    return isChannel(channel) && isSession(channel->session) ? &channel->session->sessionId : nullptr;
}

int32_t NdmpVersion(NdmpChannelO* channel) {
    return isChannel(channel) && channel->version != nullptr ? channel->version->version : 0;
}

/* NdmpChannelConnect - a TCP connection to a server, up to its NOTIFY_CONNECTED */
int32_t NdmpChannelConnect(NdmpChannelO** out, NdmpO* session, const char* host, int32_t port) {
    if (out == nullptr || !isSession(session) || host == nullptr)
        return 0;
    ScopedObject<NdmpChannelO> channel(
        ObjNew(NdmpChannelO, NDMP_CHANNEL_MAGIC, NDMP_CHANNEL_FORMAT, MemGetDefaultPoolId()));
    ObjIncRefCount(session);
    channel.p->session = session;
    channel.p->pending = ListNewFromPool(NDMP_PENDING_REPLY_MAGIC, MemGetDefaultPoolId());
    channel.p->extensions = ListNewFromPool(NDMP_MESSAGE_EXTENSION_MAGIC, MemGetDefaultPoolId());
    if (!MsgChannelCreateNdmp(&channel.p->address) || channel.p->address == nullptr)
        return 0;
    if (!XdrChannelConnect(&channel.p->xdr, session->xdr, host, port)) {
        MsgChannelClose(&channel.p->address);
        return 0;
    }
    channel.p->version = &session->versions[0];
    ListAddLastItem(session->connections, channel.p);

    ConnectedWait wait{channel.p};
    ConnectedWait* outer = gConnectedWait;
    gConnectedWait = &wait;
    MsgWaitAddHandler(NDMP_NOTIFY_CONNECTED_POST_MSG, onFirstConnected, channel.p);
    ScopedObject<TimeTimeoutO> timeout;
    TimeCreateAndSetTimeout(timeout.out(), kConnectedWaitSeconds, 0);
    int32_t result = MsgWaitOnCallbackWithTimeout(connectedArrived, &wait, timeout.p);
    MsgWaitRemoveHandler(NDMP_NOTIFY_CONNECTED_POST_MSG, onFirstConnected, channel.p);
    gConnectedWait = outer;
    if (result == eMsgWaitResultSuccess && wait.reason == 0) {
        ModuleTrace(320, 0, TRACE_LIBNORMAL, "Server suggests NDMP version %ld", long(wait.version));
        *out = channel.take();
        return 1;
    }
    ModuleTrace(321, 1, TRACE_ALWAYS, "No NDMP_CONNECTED notification from %s:%ld (reason %ld)", host,
                long(port), long(wait.reason));
    NdmpChannelLost(channel.p); /* posts NDMP_CHANNEL_DOWN_MSG for the connection given up */
    NdmpChannelDetach(channel.p);
    return 0;
}

/* NdmpNotifyConnectedHandler - a NOTIFY_CONNECTED of this connection during a wait */
int32_t NdmpNotifyConnectedHandler(MsgMessageO* message, void* cookie) {
    auto* channel = static_cast<NdmpChannelO*>(cookie);
    if (!isChannel(channel) || !NdmpMessageIsFromChannel(channel, message))
        return eMsgWaitResultNotHandled;
    auto* ndmp = static_cast<NdmpMessageO*>(message->body);
    auto* post =
        ObjCheckType(ndmp, NDMP_MESSAGE_MAGIC) ? static_cast<NdmpNotifyConnectedPostO*>(ndmp->body) : nullptr;
    if (ObjCheckType(post, NDMP_NOTIFY_CONNECTED_POST_MAGIC)) {
        ModuleTrace(322, 0, TRACE_ALWAYS, "Reason %s (%ld) Version %ld Text '%s'", reasonWord(post->reason),
                    long(post->reason), long(post->protocolVersion), orNull(post->textReason));
        if (post->reason == 1 || post->reason == 2)
            NdmpChannelLost(channel);
    }
    return eMsgWaitResultHandled;
}

/* NdmpConnectOpen - offer the versions from the highest down until the server accepts one */
int32_t NdmpConnectOpen(NdmpChannelO* channel, int32_t highestVersion) {
    if (!isChannel(channel) || !isSession(channel->session) || channel->session->versions == nullptr)
        return 0;
    MsgWaitRemoveHandler(NDMP_NOTIFY_CONNECTED_POST_MSG, NdmpNotifyConnectedHandler, channel);
    MsgWaitAddHandler(NDMP_NOTIFY_CONNECTED_POST_MSG, NdmpNotifyConnectedHandler, channel);
    for (const NdmpVersionEntryT* v = channel->session->versions; v->version != -1; ++v) {
        if (highestVersion > 0 && v->version > highestVersion)
            continue;
        if (channel->xdr == nullptr)
            return 0; /* the connection was lost on an earlier offer */
        ModuleTrace(330, 0, TRACE_LIBNORMAL, "Connect with version %ld", long(v->version));
        channel->version = v;
        channel->down = 0;
        ScopedObject<NdmpConnectOpenRequestO> request(
            ObjNew(NdmpConnectOpenRequestO, NDMP_CONNECT_OPEN_REQUEST_MAGIC, NDMP_CONNECT_OPEN_REQUEST_FORMAT,
                   MemGetDefaultPoolId()));
        request.p->protocolVersion = uint32_t(v->version);
        ScopedObject<NdmpMessageO> reply;
        if (!NdmpMessageInterchange(reply.out(), channel, NDMP_CONNECT_OPEN, request.p))
            continue;
        auto* body = static_cast<NdmpGenericReplyO*>(reply.p->body);
        if (reply.p->header->error != 0 || !ObjCheckType(body, NDMP_GENERIC_REPLY_MAGIC))
            continue;
        if (body->error != 0) {
            ModuleTrace(331, 1, TRACE_ALWAYS, "Error connecting to server: %s", NdmpErrorString(body->error));
            continue;
        }
        return 1;
    }
    return 0;
}

/* NdmpConnectClientAuthRequest - one authentication attempt of a type the server offers */
int32_t NdmpConnectClientAuthRequest(NdmpChannelO* channel, const char* user, const char* password,
                                     int32_t type) {
    if (!isChannel(channel) || (channel->authMask & maskOf(type)) == 0)
        return 0;
    ScopedObject<NdmpConnectClientAuthRequestO> request(
        ObjNew(NdmpConnectClientAuthRequestO, NDMP_CONNECT_CLIENT_AUTH_REQUEST_MAGIC,
               NDMP_CONNECT_CLIENT_AUTH_REQUEST_FORMAT, MemGetDefaultPoolId()));
    request.p->authType = type;
    if (type == NDMP_AUTH_TEXT) {
        auto* text =
            ObjNew(NdmpAuthTextO, NDMP_AUTH_TEXT_MAGIC, NDMP_AUTH_TEXT_FORMAT, MemGetDefaultPoolId());
        text->authId = copyString(user);
        text->authPassword = copyString(password);
        request.p->auth = text;
    } else if (type == NDMP_AUTH_MD5) {
        if (password == nullptr || *password == '\0')
            return 0;
        auto* md5 = ObjNew(NdmpAuthMd5O, NDMP_AUTH_MD5_MAGIC, NDMP_AUTH_MD5_FORMAT, MemGetDefaultPoolId());
        md5->authId = copyString(user);
        md5Digest(md5->authDigest, password, channel->challenge);
        request.p->auth = md5;
    } else if (type == NDMP_AUTH_HALVOREN) {
        auto* vendor = ObjNew(NdmpAuthHalvorenO, NDMP_AUTH_HALVOREN_MAGIC, NDMP_AUTH_HALVOREN_FORMAT,
                              MemGetDefaultPoolId());
        vendor->user = copyString(user);
        char challenge[64] = {};
        memcpy(challenge, channel->challenge, 63);
        SecurityEncryptPassword(&vendor->password, password != nullptr ? password : "", challenge);
        request.p->auth = vendor;
    }
    ScopedObject<NdmpMessageO> reply;
    int32_t ok = NdmpMessageInterchange(reply.out(), channel, NDMP_CONNECT_CLIENT_AUTH, request.p);
    if (request.p->authType == NDMP_AUTH_TEXT)
        wipe(static_cast<NdmpAuthTextO*>(request.p->auth)->authPassword);
    if (!ok || reply.p->header->error != 0)
        return 0;
    auto* body = static_cast<NdmpGenericReplyO*>(reply.p->body);
    if (!ObjCheckType(body, NDMP_GENERIC_REPLY_MAGIC))
        return 0;
    if (body->error != 0) {
        LogMessage(100100, kLogClass, sessionId(channel), "Failed to get authorization error: %s",
                   NdmpErrorString(body->error));
        return 0;
    }
    channel->authenticated = 1;
    return 1;
}

/* NdmpConnectClose - end the protocol session; the connection is down afterwards */
int32_t NdmpConnectClose(NdmpChannelO* channel) {
    if (!isChannel(channel))
        return 0;
    int32_t result = 1;
    if (!channel->proxied) {
        result = NdmpChannelSendRequest(channel, NDMP_CONNECT_CLOSE, nullptr);
        if (result) {
            ScopedObject<MsgMessageO> down;
            ScopedObject<TimeTimeoutO> timeout;
            TimeCreateAndSetTimeout(timeout.out(), 1, 0);
            if (!MsgWaitMessageWithTimeout(down.out(), channel->address, MSG_CHANNEL_DOWN_MSG, timeout.p))
                NdmpChannelDetach(channel);
        }
    }
    MsgWaitRemoveHandler(NDMP_NOTIFY_CONNECTED_POST_MSG, NdmpNotifyConnectedHandler, channel);
    channel->down = 1;
    ModuleTrace(340, 0, TRACE_LIBNORMAL, "%s = NdmpConnectClose(%p)", result ? "TRUE" : "FALSE",
                static_cast<void*>(channel));
    return result;
}

/* NdmpChannelDetach - take the connection out of its session and close its transport */
int32_t NdmpChannelDetach(NdmpChannelO* channel) {
    if (!isChannel(channel))
        return 0;
    int32_t result = 1;
    if (!channel->proxied) {
        ListNodeO* node = nullptr;
        if (!isSession(channel->session) || !ListFindNode(&node, channel->session->connections, channel) ||
            node == nullptr) {
            result = 0;
        } else {
            ListRemoveItem(node); /* the caller's reference keeps the connection */
            if (channel->xdr != nullptr)
                XdrChannelDisconnect(&channel->xdr);
            MsgChannelClose(&channel->address);
        }
    } else {
        MsgWaitRemoveHandler(MSG_CHANNEL_DOWN_MSG, NdmpProxyChannelDown, channel);
        if (channel->proxy != nullptr)
            MsgChannelClose(&channel->proxy);
    }
    MsgWaitRemoveHandler(NDMP_NOTIFY_CONNECTED_POST_MSG, NdmpNotifyConnectedHandler, channel);
    ModuleTrace(341, 0, TRACE_LIBNORMAL, "%s = NdmpChannelDetach(%p)", result ? "TRUE" : "FALSE",
                static_cast<void*>(channel));
    return result;
}

/* NdmpChannelDisconnect - detach the connection and drop the caller's reference */
int32_t NdmpChannelDisconnect(NdmpChannelO** variable) {
    if (variable == nullptr || !isChannel(*variable))
        return 0;
    NdmpChannelO* channel = *variable;
    int32_t result = NdmpChannelDetach(channel);
    ModuleTrace(342, 0, TRACE_LIBNORMAL, "%s = NdmpChannelDisconnect(%p)", result ? "TRUE" : "FALSE",
                static_cast<void*>(channel));
    if (result)
        ObjRelease(variable);
    return result;
}

/* NdmpProxyChannelDown - the proxy channel of a proxied connection went down */
int32_t NdmpProxyChannelDown(MsgMessageO* message, void* cookie) {
    auto* channel = static_cast<NdmpChannelO*>(cookie);
    if (!isChannel(channel) || channel->proxy == nullptr || channel->down ||
        !MsgIsFrom(message, channel->proxy))
        return eMsgWaitResultNotHandled;
    NdmpChannelLost(channel);
    MsgWaitRemoveHandler(MSG_CHANNEL_DOWN_MSG, NdmpProxyChannelDown, channel);
    return eMsgWaitResultHandled;
}

/* NdmpChannelProxy - carry the connection's interchanges through the process at an address */
int32_t NdmpChannelProxy(NdmpChannelO* channel, MsgAddressO* address) {
    if (!isChannel(channel) || address == nullptr)
        return 0;
    NdmpConnectClose(channel);
    NdmpChannelDetach(channel);
    channel->proxied = 1;
    if (!MsgChannelOpenInternal(&channel->proxy, address, nullptr, nullptr, 1, 1, 0) ||
        channel->proxy == nullptr)
        return 0;
    MsgWaitAddHandler(MSG_CHANNEL_DOWN_MSG, NdmpProxyChannelDown, channel);
    channel->down = 0;
    return 1;
}

/* NdmpDoConnectLogin - the login with the account given */
int32_t NdmpDoConnectLogin(NdmpChannelO** out, NdmpO* session, const char* server, ListO* addresses,
                           const char* account, const char* password, int32_t port, int32_t logFlag,
                           int32_t highestVersion, const char* versionsFile, const char* serverFile) {
    if (!checkDoArguments(out, session, server, addresses, serverFile))
        return 0;
    if (account == nullptr || *account == '\0') {
        ModuleTrace(311, 1, TRACE_ALWAYS, "Invalid account");
        return 0;
    }
    StnzT* stanza = nullptr;
    PoolString type;
    if (NdmpGetServer(&stanza, server, serverFile)) {
        StnzGetString(stanza, "Server Type", nullptr, &type.p);
        StnzRelease(&stanza);
    }
    Login login{session, server, logFlag, highestVersion, versionsFile, serverFile, type.p};
    return loginServer(out, login, addresses, port, account, password);
}

/* NdmpDoConnectDefaultLogin - the login with the account of "Default Values" */
int32_t NdmpDoConnectDefaultLogin(NdmpChannelO** out, NdmpO* session, const char* server, ListO* addresses,
                                  int32_t port, int32_t logFlag, int32_t highestVersion,
                                  const char* versionsFile, const char* serverFile) {
    if (!checkDoArguments(out, session, server, addresses, serverFile))
        return 0;
    StnzT* defaults = nullptr;
    PoolString account, password, type;
    if (CfgGetStanza(&defaults, serverFile, "Default Values") && defaults != nullptr) {
        StnzGetString(defaults, "Account", nullptr, &account.p);
        StnzGetString(defaults, "Password", nullptr, &password.p);
        StnzRelease(&defaults);
    }
    StnzT* stanza = nullptr;
    if (NdmpGetServer(&stanza, server, serverFile)) {
        StnzGetString(stanza, "Server Type", nullptr, &type.p);
        StnzRelease(&stanza);
    }
    Login login{session, server, logFlag, highestVersion, versionsFile, serverFile, type.p};
    int32_t result = loginServer(out, login, addresses, port, account.p, password.p);
    wipe(password.p);
    return result;
}

/* NdmpConnectLogin - the whole login to a server of the server file */
int32_t NdmpConnectLogin(NdmpChannelO** out, NdmpO* session, const char* server, int32_t logFlag,
                         int32_t highestVersion, const char* versionsFile, const char* serverFile) {
    const char* failure = nullptr;
    if (out == nullptr)
        failure = "Invalid Channel pointer";
    else if (server == nullptr || *server == '\0')
        failure = "Invalid Server Name";
    else if (serverFile == nullptr || *serverFile == '\0')
        failure = "Invalid Server File";
    else if (!isSession(session))
        failure = "Invalid oNdmp argument";
    else if (isReserved(server))
        failure = "Reserved Server Name";
    if (failure != nullptr) {
        ModuleTrace(350, 1, TRACE_ALWAYS, "%s", failure);
        return 0;
    }
    hv::ScopedStanza stanza;
    if (!NdmpGetServer(&stanza.p, server, serverFile)) {
        ModuleTrace(351, 1, TRACE_ALWAYS, "Unknown server '%s'", server);
        if (logFlag == 1)
            LogMessage(100105, kLogClass, &session->sessionId, "Unknown NDMP server '%s'", server);
        return 0;
    }
    int32_t useDefault = 0, port = NDMP_DEFAULT_PORT;
    StnzGetBoolean(stanza.p, "Use Default Account", 0, &useDefault);
    StnzGetInteger(stanza.p, "Port", NDMP_DEFAULT_PORT, &port);
    ScopedObject<ListO> addresses;
    StnzGetValueList(stanza.p, "Addresses", addresses.out());
    if (addresses.p == nullptr || addresses.p->count == 0) {
        ObjRelease(addresses.out());
        ScopedObject<MsgAddressO> machine;
        if (MsgCreateAddress(machine.out(), server, 0))
            MsgNets(addresses.out(), machine.p);
        if (addresses.p == nullptr)
            addresses.p = ListNewFromPool(0, MemGetDefaultPoolId());
        if (addresses.p->count == 0) {
            /* No address is known for a machine of that name: try the name itself. */
            ObjStringO* name = ObjStringNew(server);
            ListPushLastItem(addresses.p, &name);
        }
    }
    if (useDefault)
        return NdmpDoConnectDefaultLogin(out, session, server, addresses.p, port, logFlag, highestVersion,
                                         versionsFile, serverFile);
    PoolString account, password;
    StnzGetString(stanza.p, "Account", nullptr, &account.p);
    StnzGetString(stanza.p, "Password", nullptr, &password.p);
    return NdmpDoConnectLogin(out, session, server, addresses.p, account.p, password.p, port, logFlag,
                              highestVersion, versionsFile, serverFile);
}

} // extern "C"
