/*
 * guicoms - the foreman channel, request jobs and plug-in connections of the GUI (see
 * guicoms.h).
 *
 * Ownership: the active job list holds one reference to each job, the connection list one
 * to each connection; a job holds its request and its connection, a connection its address
 * and channel. Xt handlers get the job or the connection as client data and are always
 * removed before the list lets the object go. A handler holds a reference of its own while
 * it runs, because a reply callback may cancel, continue or start jobs and so change both
 * lists between two events.
 *
 * A connection to a proxy's listener is made with the token of FMAN_PLUGIN_LISTENING as its
 * first bytes (the listener hands its channel only to a connection that sends it), then
 * MSG_CONNECTED_OK_MSG as the channel's first packet.
 */
#include "guicoms.h"
#include "guiclock.h"

#include <climits>
#include <cstring>
#include <map>
#include <string>
#include <strings.h>
#include <vector>

#include <sys/socket.h>

#include "core/list.h"
#include "core/machinfo.h"
#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/msgpacket.h"
#include "core/msgsend.h"
#include "core/net.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "gui/fman.h"
#include "gui/guipit.h"
#include "guimethods.h"
#include "plugin/plgloop.h"
#include "hv/tracemodule.h"
#include "xcontrols/xcontrols.h"

HV_TRACE_MODULE("GUICOMS")

namespace {

struct State {
    XtAppContext app = nullptr;
    MsgChannelO* foreman = nullptr;        /* over descriptor 0 */
    MsgAddressO* foremanAddress = nullptr; /* its channel address */
    XtInputId foremanWrite = 0;
    ListO* jobs = nullptr;        /* GUI_ACTIVE_JOB, in order of creation */
    ListO* connections = nullptr; /* PLUGIN_CONNECTION */
    int32_t nextRequest = 1;
    int32_t versionMajor = -1, versionMinor = -1;
};

State& S() {
    static State state;
    return state;
}

/* Held - a reference kept while a handler works with an object */
struct Held {
    void* p;
    explicit Held(void* object) : p(object) {
        if (p != nullptr)
            ObjIncRefCount(p);
    }
    ~Held() {
        if (p != nullptr)
            ObjRelease(&p);
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
};

const char* Name(int32_t type) {
    static char buffer[80];
    return MsgNameWithBuffer(type, buffer, sizeof buffer);
}

bool IsKind(const void* object, uint32_t magic) {
    return object != nullptr && ObjCheckType(object, magic);
}

ProcAddressO* Process(const FmanRequestPluginO* address) {
    return address != nullptr && IsKind(address->plugin, PROC_ADDRESS_MAGIC)
               ? static_cast<ProcAddressO*>(address->plugin)
               : nullptr;
}

const char* Str(const char* s) {
    return s != nullptr ? s : "";
}

/* Xt's input and time-out ids are pointer-sized; a connection's record keeps 32-bit ids that
   name them here. */
std::map<int32_t, unsigned long>& XtIds() {
    static std::map<int32_t, unsigned long> ids;
    return ids;
}

int32_t Keep(unsigned long id) {
    static int32_t next = 0;
    next = next == INT32_MAX ? 1 : next + 1;
    XtIds()[next] = id;
    return next;
}

unsigned long Take(int32_t id) {
    auto it = XtIds().find(id);
    if (it == XtIds().end())
        return 0;
    unsigned long xt = it->second;
    XtIds().erase(it);
    return xt;
}

/* RemoveFromList - takes an object out of a list (its reference goes with it) */
bool RemoveFromList(ListO* list, void* object) {
    ListNodeO* node = nullptr;
    if (list == nullptr || !ListFindNode(&node, list, object) || node == nullptr)
        return false;
    return ListRemoveItem(node) != 0;
}

/* FindJob - the active job of a number, or null */
GuiActiveJobO* FindJob(int32_t number) {
    for (ListNodeO* node = S().jobs != nullptr ? S().jobs->first : nullptr; node != nullptr;
         node = node->next) {
        auto* job = static_cast<GuiActiveJobO*>(node->item);
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "FindJobId: %ld == %ld", static_cast<long>(job->jobNumber),
                    static_cast<long>(number));
        if (job->jobNumber == number)
            return job;
    }
    return nullptr;
}

GuiAsyncReturnO* NewReturn(GuiAsyncRequestO* request, int32_t number, int32_t type, void* body) {
    GuiAsyncReturnO* reply = nullptr;
    if (!ObjCreate(&reply, GuiAsyncReturnO, GUI_ASYNC_RETURN_MAGIC, GUI_ASYNC_RETURN_FORMAT,
                   MemGetDefaultPoolId()))
        return nullptr;
    ObjIncRefCount(request);
    reply->request = request;
    reply->jobNumber = number;
    reply->type = type;
    if (body != nullptr) {
        ObjIncRefCount(body);
        reply->body = body;
    }
    return reply;
}

/* Call - hands a reply to a callback and releases it after */
void Call(GuiAsyncCallbackT callback, GuiAsyncReturnO* reply) {
    if (callback != nullptr && reply != nullptr)
        callback(reply);
    if (reply != nullptr)
        ObjRelease(&reply);
}

void WriteForeman(bool asHandler);
void ForemanOutput(XtPointer, int*, XtInputId*) {
    WriteForeman(true);
}
void WritePlugin(GuiActiveJobO* job, bool asHandler);
void PluginOutput(XtPointer client, int*, XtInputId*) {
    WritePlugin(static_cast<GuiActiveJobO*>(client), true);
}
void PluginInput(XtPointer client, int* source, XtInputId* id);
void LingerInput(XtPointer client, int* source, XtInputId* id);
void LingerTimeout(XtPointer client, XtIntervalId* id);

/* SendToForeman - queues a message for the foreman and writes what it can */
void SendToForeman(int32_t type, void* body) {
    MsgPacketO* packet = nullptr;
    if (!MsgCreatePacket(&packet, S().foremanAddress, MsgLocalAddress(), type, body))
        return;
    MsgChannelAddPacket(S().foreman, &packet);
    if (MsgChannelOutputCount(S().foreman) == 1) {
        WriteForeman(false);
        if (MsgChannelOutputCount(S().foreman) > 0 && S().foremanWrite == 0) {
            ModuleTrace(1, 0, TRACE_LIBVERBOSE, "GUI add input handle for sending to foreman");
            S().foremanWrite = XtAppAddInput(S().app, 0, reinterpret_cast<XtPointer>(XtInputWriteMask),
                                             ForemanOutput, nullptr);
        }
    }
}

/* WriteForeman - writes the foreman's waiting packets; a write failure ends the GUI */
void WriteForeman(bool asHandler) {
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "send data to foreman");
    if (!MsgChannelOutputData(S().foreman) || MsgChannelIsDown(S().foreman)) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "something went wrong with send to foreman");
        ModuleTrace(1, 0, TRACE_ALWAYS, "GUI exit - MsgChannelOutputData failed to send to foreman");
        exit(1);
    }
    if (asHandler && MsgChannelOutputCount(S().foreman) == 0 && S().foremanWrite != 0) {
        XtRemoveInput(S().foremanWrite);
        S().foremanWrite = 0;
    }
}

/* SendToPlugin - queues a message on a job's connection and writes what it can; a job made
   to continue another one is released once its message is written */
void SendToPlugin(GuiActiveJobO* job, int32_t type, void* body, bool continued) {
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Send message %ld to plugin", static_cast<long>(type));
    PluginConnectionO* connection = job->connection;
    MsgPacketO* packet = nullptr;
    if (connection == nullptr ||
        !MsgCreatePacket(&packet, MsgChannelDummyAddress(), MsgLocalAddress(), type, body))
        return;
    MsgChannelAddPacket(connection->channel, &packet);
    if (MsgChannelOutputCount(connection->channel) != 1)
        return;
    Held hold(job);
    WritePlugin(job, false);
    if (job->connection != nullptr && MsgChannelOutputCount(connection->channel) > 0 &&
        connection->writeId == 0) {
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "GUI add input handle for sending to plugin");
        if (continued)
            ObjIncRefCount(job); /* the handler releases it when the message is out */
        connection->writeId =
            Keep(XtAppAddInput(S().app, MsgChannelSocket(connection->channel),
                               reinterpret_cast<XtPointer>(XtInputWriteMask), PluginOutput, job));
    } else if (continued) {
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Release oJob created in ContinueJob");
    }
}

void SendJobRequest(GuiActiveJobO* job, bool continued = false) {
    SendToPlugin(job, job->request->type, job->request->body, continued);
}

void JobFailed(GuiActiveJobO* job, int32_t code);

/* Continued - a job made to continue another: not in the active job list */
bool Continued(GuiActiveJobO* job) {
    return !ListFindNode(nullptr, S().jobs, job);
}

/* WritePlugin - writes a connection's waiting packets; a failure fails its job. The write
   handler of a continued job holds a reference to it, released when it is done. */
void WritePlugin(GuiActiveJobO* job, bool asHandler) {
    PluginConnectionO* connection = job->connection;
    if (connection == nullptr)
        return;
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "send data to plugin");
    Held hold(job);
    bool handlerRef = asHandler && Continued(job);
    bool failed = !MsgChannelOutputData(connection->channel) || MsgChannelIsDown(connection->channel);
    if (failed) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "something went wrong with send to plugin");
        GuiRemoveConnection(connection, 0);
        JobFailed(job, GUI_CONNECTION_LOST_CODE);
    } else if (asHandler && MsgChannelOutputCount(connection->channel) == 0 && connection->writeId != 0) {
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "removing input handle");
        XtRemoveInput(Take(connection->writeId));
        connection->writeId = 0;
    } else {
        return;
    }
    if (handlerRef) {
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Release oJob created in ContinueJob");
        void* p = job;
        ObjRelease(&p);
    }
}

/* JobFailed - tells the callback PLUGIN_JOB_FAILED_MSG and ends the job */
void JobFailed(GuiActiveJobO* job, int32_t code) {
    Held hold(job);
    GuiJobFailedO* failed = nullptr;
    if (ObjCreate(&failed, GuiJobFailedO, GUI_JOB_FAILED_MAGIC, GUI_JOB_FAILED_FORMAT,
                  MemGetDefaultPoolId())) {
        failed->code = code;
        failed->text = StrDuplicateIntoPool("TODO", MemGetDefaultPoolId());
    }
    Call(job->request->callback, NewReturn(job->request, job->jobNumber, PLUGIN_JOB_FAILED_MSG, failed));
    if (failed != nullptr)
        ObjRelease(&failed);
    RemoveFromList(S().jobs, job);
}

/* ProxyFailed - tells the callback PLUGIN_PROXY_FAILED_MSG; the job waits on */
void ProxyFailed(GuiActiveJobO* job, FmanProxyFailedO* body) {
    GuiProxyFailedO* failed = nullptr;
    if (!ObjCreate(&failed, GuiProxyFailedO, GUI_PROXY_FAILED_MAGIC, GUI_PROXY_FAILED_FORMAT,
                   MemGetDefaultPoolId()))
        return;
    failed->code = body->code;
    failed->server = StrDuplicateIntoPool(Str(body->server), MemGetDefaultPoolId());
    failed->cancel = body->retry;
    failed->reason = StrDuplicateIntoPool(Str(body->reason), MemGetDefaultPoolId());
    Call(job->request->callback, NewReturn(job->request, job->jobNumber, PLUGIN_PROXY_FAILED_MSG, failed));
    ObjRelease(&failed);
}

/* FinishJob - the job's connection lingers for the next request; the job ends */
void FinishJob(GuiActiveJobO* job) {
    PluginConnectionO* connection = job->connection;
    if (connection != nullptr) {
        if (connection->readId != 0)
            XtRemoveInput(Take(connection->readId));
        connection->readId =
            Keep(XtAppAddInput(S().app, MsgChannelSocket(connection->channel),
                               reinterpret_cast<XtPointer>(XtInputReadMask), LingerInput, connection));
        connection->state = PLUGIN_CONNECTION_LINGERING;
        connection->lingerId = Keep(XtAppAddTimeOut(S().app, GUI_LINGER_MS, LingerTimeout, connection));
    }
    if (RemoveFromList(S().jobs, job))
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Remove finished job %ld (%ld) from list",
                    static_cast<long>(job->jobNumber),
                    static_cast<long>(job->request != nullptr ? job->request->type : 0));
    else
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "?? cannot find an active job in the job list");
}

/* Intermediate - replies that keep a job open and go to its callback */
bool Intermediate(int32_t type) {
    switch (type) {
    case PLUGIN_PROGRESS_MSG:
    case PLUGIN_DISPLAY_SCREEN_MSG:
    case PLUGIN_UPDATE_SCREEN_MSG:
    case PLUGIN_CLOSE_SCREEN_KEEP_CONNECTION_MSG:
    case PLUGIN_OPTIONS_SCREEN_MSG:
    case PLUGIN_UPDATE_TREE_KEEP_CONNECTION_MSG:
    case PLUGIN_STANZA_SCREEN_MSG:
    case PLUGIN_UPDATE_STANZA_SCREEN_MSG:
    case PLUGIN_ERROR_KEEP_CONNECTION_MSG:
    case LOGD_LOG_MSG:
    case LOGD_GOING_LIVE_MSG:
        return true;
    default:
        return false;
    }
}

/* LeafName - a machine name that names no path, for the virtual-client table's directory */
bool LeafName(const char* name) {
    return name != nullptr && name[0] != '\0' && std::strchr(name, '/') == nullptr &&
           std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

/* ProcessPluginMessage - one message of a job's plug-in */
void ProcessPluginMessage(GuiActiveJobO* job, MsgMessageO* message) {
    PluginConnectionO* connection = job->connection;
    const char* machine =
        Process(connection->address) != nullptr ? Process(connection->address)->machineName : "";
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Build the oReturn object");
    int32_t type = message->type;
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "finished building");
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Got a %s message from plugin", Name(type));
    if (connection->state == PLUGIN_CONNECTION_CANCELLED) {
        if (type == PLUGIN_CANCEL_REPLY_MSG) {
            Call(job->request->cancelCallback, NewReturn(job->request, job->jobNumber, type, nullptr));
            FinishJob(job);
        }
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Async data destroyed");
        return;
    }
    switch (type) {
    case PLUGIN_UPDATE_PIT_MSG:
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Got pit update for %s", Str(machine));
        if (IsKind(message->body, RAW_PIT_FILE_MAGIC))
            PitUpdate(machine, message->body);
        break;
    case PLUGIN_CANCEL_REPLY_MSG:
        break;
    case PLUGIN_DROP_LINGERED_CONNECTIONS_MSG:
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Received PLUGIN_DROP_LINGERED_CONNECTIONS_MSG");
        if (IsKind(message->body, OBJ_STRING_MAGIC))
            GuiDropLingeringConnections(static_cast<ObjStringO*>(message->body)->text);
        break;
    case PLUGIN_UPDATE_PLUGIN_LOCALE_MSG:
        if (IsKind(message->body, LIST_MAGIC))
            PitUpdateLocaleFiles(machine, static_cast<ListO*>(message->body));
        break;
    case PLUGIN_UPDATE_VIRTUAL_CLIENT_PIT_MSG: {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Received PLUGIN_UPDATE_VIRTUAL_CLIENT_PIT_MSG");
        struct VcPit {
            void* pit;
            char* machine;
            void* last;
        };
        auto* update =
            IsKind(message->body, PLUGIN_VC_PIT_UPDATE_MAGIC) ? static_cast<VcPit*>(message->body) : nullptr;
        /* The name becomes a directory of the cache: only a leaf name is taken. */
        if (update != nullptr && LeafName(update->machine) && IsKind(update->pit, RAW_PIT_FILE_MAGIC))
            PitUpdate(update->machine, update->pit);
        else
            ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to get virtual client pit update");
        break;
    }
    default:
        if (Intermediate(type)) {
            ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Process async results");
            Call(job->request->callback, NewReturn(job->request, job->jobNumber, type, message->body));
            ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Async processing done");
        } else {
            ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Processing async results");
            Call(job->request->callback, NewReturn(job->request, job->jobNumber, type, message->body));
            ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Async processing done");
            FinishJob(job);
        }
    }
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Async data destroyed");
}

/* PluginInput - the read handler of a busy or cancelled connection */
void PluginInput(XtPointer client, int*, XtInputId*) {
    GuiCheckClock();
    auto* job = static_cast<GuiActiveJobO*>(client);
    if (!IsKind(job, GUI_ACTIVE_JOB_MAGIC) || !IsKind(job->connection, PLUGIN_CONNECTION_MAGIC)) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Invalid plugin connection for receive");
        ModuleTrace(1, 0, TRACE_ALWAYS, "oJob is a '%s' at %p ", "unknown", client);
        ModuleTrace(1, 0, TRACE_ALWAYS, "oPluginConnection is a '%s' at %p", "unknown",
                    job != nullptr ? static_cast<void*>(job->connection) : nullptr);
        ProcCrash(1);
        return;
    }
    Held hold(job);
    PluginConnectionO* connection = job->connection;
    Held holdConnection(connection);
    /* One read may bring several packets, which no later select reports: take them all while
       the connection still serves this job. */
    for (;;) {
        MsgPacketO* packet = nullptr;
        MsgChannelReceiveData(&packet, connection->channel);
        if (packet == nullptr) {
            if (!MsgChannelIsDown(connection->channel)) {
                ModuleTrace(1, 0, TRACE_LIBVERBOSE, "GUI - waiting for rest of data");
                return;
            }
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "GUI - channel down");
            GuiRemoveConnection(connection, 0);
            JobFailed(job, GUI_CONNECTION_LOST_CODE);
            return;
        }
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "GUI - got object from plugin");
        MsgMessageO* message = nullptr;
        if (MsgMessageFromPacket(&message, packet) && message != nullptr) {
            ProcessPluginMessage(job, message);
            ObjRelease(&message);
        }
        ObjRelease(&packet);
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Processed object from plugin");
        if (job->connection != connection || connection->state == PLUGIN_CONNECTION_LINGERING ||
            !ListFindNode(nullptr, S().connections, connection))
            return;
    }
}

/* DropDelivered - drops what a lingering connection has delivered so far: what its socket
   holds and the packets read ahead with the final reply of its last job, which no later select
   reports. False when the channel went down and the connection was removed. */
bool DropDelivered(PluginConnectionO* connection) {
    Held hold(connection);
    for (;;) {
        MsgPacketO* packet = nullptr;
        MsgChannelReceiveData(&packet, connection->channel);
        if (packet == nullptr) {
            if (!MsgChannelIsDown(connection->channel))
                return true;
            GuiRemoveConnection(connection, 0);
            return false;
        }
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Dropped a message of a lingering connection");
        ObjRelease(&packet);
    }
}

/* LingerInput - drops what a lingering connection delivers; removes it when it goes down */
void LingerInput(XtPointer client, int*, XtInputId*) {
    DropDelivered(static_cast<PluginConnectionO*>(client));
}

void LingerTimeout(XtPointer client, XtIntervalId*) {
    GuiRemoveConnection(static_cast<PluginConnectionO*>(client), 1);
}

/* ConnectToProxy - a channel to a proxy's listener, the token first and MSG_CONNECTED_OK_MSG
   as its first packet; null when the connect fails */
MsgChannelO* ConnectToProxy(const char* server, uint32_t host, int32_t port, const char* token) {
    MsgAddressO* proxy = nullptr;
    if (!MsgCreateAddress(&proxy, server, 0))
        return nullptr;
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Proxy is %s", Str(server));
    int32_t fd = -1;
    NetAddressT to{};
    to.length = NET_ADDRESS_LENGTH;
    to.family = NET_ADDRESS_FAMILY_IPV4;
    to.port[0] = static_cast<uint8_t>(port >> 8);
    to.port[1] = static_cast<uint8_t>(port);
    to.address[0] = static_cast<uint8_t>(host >> 24);
    to.address[1] = static_cast<uint8_t>(host >> 16);
    to.address[2] = static_cast<uint8_t>(host >> 8);
    to.address[3] = static_cast<uint8_t>(host);
    MsgChannelO* channel = nullptr;
    bool ok =
        port > 0 && port < 65536 && NetOpen(&fd, NET_SOCKET_TCP) && NetConnect(fd, &to) == NET_ERROR_NONE;
    size_t sent = 0;
    while (ok && sent < MSG_CONNECT_TOKEN_SIZE) {
        ssize_t n = ::send(fd, token + sent, MSG_CONNECT_TOKEN_SIZE - sent, MSG_NOSIGNAL);
        if (n <= 0)
            ok = false;
        else
            sent += static_cast<size_t>(n);
    }
    if (ok && MsgChannelCreateInternal(&channel, fd, proxy, 0, 0, 0, 0, 0)) {
        fd = -1;
        MsgPacketO* packet = nullptr;
        if (!MsgCreatePacket(&packet, channel->channelAddress, MsgLocalAddress(), MSG_CONNECTED_OK_MSG,
                             nullptr) ||
            !MsgChannelDispatch(channel, &packet) || MsgChannelIsDown(channel)) {
            MsgAddressO* address = nullptr;
            if (MsgChannelAddress(&address, channel))
                MsgChannelClose(&address);
            ObjRelease(&channel);
        }
    }
    if (fd >= 0)
        NetClose(&fd);
    ObjRelease(&proxy);
    return channel;
}

/* Listening - FMAN_PLUGIN_LISTENING_MSG: the job's plug-in is reached through that proxy */
void Listening(FmanPluginListeningO* body) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "got a plugin listening message from forman");
    if (!IsKind(body->request, FMAN_REQUEST_PLUGIN_MAGIC))
        return;
    GuiActiveJobO* job = FindJob(body->request->request);
    if (job == nullptr || job->connection != nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Got no job to assign to this plugin");
        return;
    }
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "found a job waiting for this plugin");
    Held hold(job);
    MsgChannelO* channel =
        ConnectToProxy(body->request->server, static_cast<uint32_t>(body->host), body->port, body->token);
    PluginConnectionO* connection = nullptr;
    if (channel == nullptr || !ObjCreate(&connection, PluginConnectionO, PLUGIN_CONNECTION_MAGIC,
                                         PLUGIN_CONNECTION_FORMAT, MemGetDefaultPoolId())) {
        if (channel != nullptr)
            ObjRelease(&channel);
        JobFailed(job, GUI_CONNECTION_LOST_CODE);
        return;
    }
    ObjIncRefCount(body->request);
    connection->address = body->request;
    connection->channel = channel;
    connection->state = PLUGIN_CONNECTION_BUSY;
    ObjIncRefCount(connection);
    job->connection = connection;
    ListPushLastItemInternal(S().connections, reinterpret_cast<void**>(&connection));
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "give job to plugin");
    SendJobRequest(job);
    if (job->connection != nullptr)
        job->connection->readId =
            Keep(XtAppAddInput(S().app, MsgChannelSocket(job->connection->channel),
                               reinterpret_cast<XtPointer>(XtInputReadMask), PluginInput, job));
}

/* ForemanMessage - one message of the foreman */
void ForemanMessage(MsgMessageO* message) {
    switch (message->type) {
    case FMAN_PLUGIN_LISTENING_MSG:
        if (IsKind(message->body, FMAN_PLUGIN_LISTENING_MAGIC))
            Listening(static_cast<FmanPluginListeningO*>(message->body));
        break;
    case FMAN_FAILED_TO_START_PLUGIN_MSG:
        if (IsKind(message->body, FMAN_FAILED_TO_START_PLUGIN_MAGIC)) {
            auto* body = static_cast<FmanFailedToStartPluginO*>(message->body);
            int32_t request = IsKind(body->request, FMAN_REQUEST_PLUGIN_MAGIC) ? body->request->request : 0;
            ModuleTrace(1, 0, TRACE_LIBNORMAL,
                        "Got FMAN_FAILED_TO_START_PLUGIN_MSG error %ld for request %ld",
                        static_cast<long>(body->code), static_cast<long>(request));
            GuiActiveJobO* job = FindJob(request);
            /* A plug-in that was reached and given its job may end as soon as it has sent its
               answer; its death can then be told before that answer is read. Its channel tells
               how the job ended (its answer, or the channel going down), so only a plug-in not
               reached yet fails the job here. */
            if (job != nullptr && job->connection != nullptr && body->code == FMAN_ERR_PLUGIN_DIED)
                ModuleTrace(1, 0, TRACE_LIBNORMAL, "Plugin of request %ld ended after it was reached",
                            static_cast<long>(request));
            else if (job != nullptr)
                JobFailed(job, body->code);
        }
        break;
    case FMAN_PROXY_FAILED_MSG:
        if (IsKind(message->body, FMAN_PROXY_FAILED_MAGIC)) {
            auto* body = static_cast<FmanProxyFailedO*>(message->body);
            int32_t request = IsKind(body->request, FMAN_REQUEST_PLUGIN_MAGIC) ? body->request->request : 0;
            ModuleTrace(1, 0, TRACE_LIBNORMAL,
                        "Got FMAN_PROXY_FAILED_MSG err %ld on server %s for request %ld",
                        static_cast<long>(body->code), Str(body->server), static_cast<long>(request));
            if (GuiActiveJobO* job = FindJob(request)) {
                Held hold(job);
                ProxyFailed(job, body);
            }
        }
        break;
    default:
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "got a message I don't know about from forman");
    }
}

/* ForemanInput - the read handler of descriptor 0; losing the foreman ends the GUI */
void ForemanInput(XtPointer, int*, XtInputId*) {
    for (;;) {
        MsgPacketO* packet = nullptr;
        MsgChannelReceiveData(&packet, S().foreman);
        if (packet == nullptr) {
            if (MsgChannelIsDown(S().foreman)) {
                ModuleTrace(1, 0, TRACE_ALWAYS, "Lost connection to foreman exit ....");
                exit(1);
            }
            return;
        }
        MsgMessageO* message = nullptr;
        if (!MsgMessageFromPacket(&message, packet) || message == nullptr)
            ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to rebuild message from internal format");
        else
            ForemanMessage(message);
        if (message != nullptr)
            ObjRelease(&message);
        ObjRelease(&packet);
    }
}

/* AddVersion - the browse interface's extension list, the GUI's version first */
void AddVersion(FmanRequestPluginO* address) {
    if (IsKind(address->object, LIST_MAGIC)) {
        void* existing = nullptr;
        if (ListGetExtensionItem(&existing, static_cast<ListO*>(address->object), GUI_VERSION_MAGIC)) {
            ObjRelease(&existing);
            return;
        }
    }
    State& s = S();
    if (s.versionMajor < 0) {
        int32_t version = 0;
        MachInfoGetHVVersion(&version, SysLocalMachineName());
        s.versionMajor = MachInfoHVVersionMajorFromHVVersion(version);
        s.versionMinor = MachInfoHVVersionMinorFromHVVersion(version);
    }
    GuiVersionO* version = nullptr;
    if (!ObjCreate(&version, GuiVersionO, GUI_VERSION_MAGIC, GUI_VERSION_FORMAT, MemGetDefaultPoolId()))
        return;
    version->major = s.versionMajor;
    version->minor = s.versionMinor;
    void* before = address->object;
    address->object = nullptr;
    ListO* list = nullptr;
    ListSetExtensionItem(&list, version);
    if (before != nullptr) {
        ListSetExtensionItem(&list, before);
        ObjRelease(&before);
    }
    address->object = list;
    ObjRelease(&version);
}

bool SameAddress(const FmanRequestPluginO* a, const FmanRequestPluginO* b) {
    const ProcAddressO* pa = Process(a);
    const ProcAddressO* pb = Process(b);
    return pa != nullptr && pb != nullptr && std::strcmp(Str(a->server), Str(b->server)) == 0 &&
           std::strcmp(Str(pa->machineName), Str(pb->machineName)) == 0 &&
           std::strcmp(Str(pa->serviceName), Str(pb->serviceName)) == 0 &&
           pa->interfaceType == pb->interfaceType;
}

/* Lingering - a lingering connection that can serve an address, or null. What it delivered
   since its last job ended is dropped first: it answers no request of the next job. */
PluginConnectionO* Lingering(const FmanRequestPluginO* address) {
    for (ListNodeO* node = S().connections->first; node != nullptr;) {
        auto* connection = static_cast<PluginConnectionO*>(node->item);
        node = node->next;
        if (connection->state == PLUGIN_CONNECTION_LINGERING && SameAddress(connection->address, address) &&
            DropDelivered(connection))
            return connection;
    }
    return nullptr;
}

void RemoveTimer(PluginConnectionO* connection) {
    if (connection->lingerId != 0) {
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Remove Timer %ld", static_cast<long>(connection->lingerId));
        XtRemoveTimeOut(Take(connection->lingerId));
        connection->lingerId = 0;
    }
}

} // namespace

extern "C" {

/* GuiInitForemanChannel - the channel to the foreman over descriptor 0 and the empty lists */
int32_t GuiInitForemanChannel(XtAppContext app) {
    State& s = S();
    s.app = app;
    MsgCreateTemplates();
    MsgCreateLocalAddress();
    MsgChannelInitialize();
    if (!MsgChannelCreateGui(&s.foreman, 0, 1) || !MsgChannelCreateAddress(&s.foremanAddress, s.foreman))
        return 0;
    XtAppAddInput(app, 0, reinterpret_cast<XtPointer>(XtInputReadMask), ForemanInput, nullptr);
    s.jobs = ListNewFromPool(GUI_ACTIVE_JOB_MAGIC, MemGetDefaultPoolId());
    s.connections = ListNewFromPool(PLUGIN_CONNECTION_MAGIC, MemGetDefaultPoolId());
    return s.jobs != nullptr && s.connections != nullptr ? 1 : 0;
}

/* GuiCreatePluginAddress - where a request goes: a server's proxy and a service behind it */
void GuiCreatePluginAddress(FmanRequestPluginO** out, const char* server, const char* machine,
                            const char* service, int32_t interfaceType, void* extension) {
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Create Address from %s %s %s", Str(server), Str(machine),
                Str(service));
    *out = nullptr;
    FmanRequestPluginO* address = nullptr;
    if (!ObjCreate(&address, FmanRequestPluginO, FMAN_REQUEST_PLUGIN_MAGIC, FMAN_REQUEST_PLUGIN_FORMAT,
                   MemGetDefaultPoolId()))
        return;
    address->server = StrDuplicateIntoPool(Str(server), MemGetDefaultPoolId());
    ProcAddressO* process = nullptr;
    ProcCreateAddress(&process, machine, service, interfaceType);
    address->plugin = process;
    if (extension != nullptr) {
        ObjIncRefCount(extension);
        address->object = extension;
    }
    address->password = StrDuplicateIntoPool("", MemGetDefaultPoolId());
    *out = address;
}

static int32_t MakeJob(int32_t* jobNumber, GuiAsyncRequestO* request);

/* GuiGetInfo - makes a request job: 1 (its number given back), or 0 when answered at once */
int32_t GuiGetInfo(int32_t* jobNumber, GuiAsyncRequestO* request) {
    if (jobNumber != nullptr)
        *jobNumber = 0;
    /* Method requests are answered from the cached tables, or stand behind a validation. */
    GuiAsyncRequestO* replaced = nullptr;
    if (!GuiPrepareRequest(request, &replaced))
        return 0;
    int32_t made = MakeJob(jobNumber, replaced != nullptr ? replaced : request);
    if (replaced != nullptr)
        ObjRelease(&replaced);
    return made;
}

/* MakeJob - the job of a request, reusing a lingering connection or asking the foreman */
static int32_t MakeJob(int32_t* jobNumber, GuiAsyncRequestO* request) {
    State& s = S();
    if (request == nullptr || !IsKind(request->address, FMAN_REQUEST_PLUGIN_MAGIC) || s.jobs == nullptr)
        return 1;
    ProcAddressO* process = Process(request->address);
    if (process == nullptr)
        return 1;
    GuiActiveJobO* job = nullptr;
    if (!ObjCreate(&job, GuiActiveJobO, GUI_ACTIVE_JOB_MAGIC, GUI_ACTIVE_JOB_FORMAT, MemGetDefaultPoolId()))
        return 1;
    job->spare1 = job->spare2 = -1;
    ObjIncRefCount(request);
    job->request = request;
    PluginConnectionO* connection =
        process->interfaceType != PROC_INTERFACE_PROGRESS ? Lingering(request->address) : nullptr;
    if (connection != nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "use a lingered connection %s %s %s to do %ld",
                    Str(request->address->server), Str(process->machineName), Str(process->serviceName),
                    static_cast<long>(request->type));
        ObjIncRefCount(connection);
        job->connection = connection;
        RemoveTimer(connection);
        if (connection->readId != 0)
            XtRemoveInput(Take(connection->readId));
        connection->readId =
            Keep(XtAppAddInput(s.app, MsgChannelSocket(connection->channel),
                               reinterpret_cast<XtPointer>(XtInputReadMask), PluginInput, job));
        connection->state = PLUGIN_CONNECTION_BUSY;
        job->jobNumber = connection->address->request;
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Add job %ld to list", static_cast<long>(job->jobNumber));
        ObjIncRefCount(job);
        ListPushLastItemInternal(s.jobs, reinterpret_cast<void**>(&job));
        GuiActiveJobO* sent = static_cast<GuiActiveJobO*>(s.jobs->last->item);
        SendJobRequest(sent);
        if (jobNumber != nullptr)
            *jobNumber = sent->jobNumber;
        void* p = sent;
        ObjRelease(&p);
    } else {
        if (process->interfaceType == PROC_INTERFACE_BROWSE)
            AddVersion(request->address);
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "request connection %s %s to do %ld (%s)",
                    Str(process->machineName), Str(process->serviceName), static_cast<long>(request->type),
                    Name(request->type));
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "request a plugin from the foreman");
        request->address->request = s.nextRequest++;
        job->jobNumber = request->address->request;
        if (jobNumber != nullptr)
            *jobNumber = job->jobNumber;
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Add job %ld to list", static_cast<long>(job->jobNumber));
        ListPushLastItemInternal(s.jobs, reinterpret_cast<void**>(&job));
        SendToForeman(FMAN_REQUEST_PLUGIN_MSG, request->address);
    }
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Assigned Job");
    return 1;
}

/* GuiSendAsyncRequest - a request of a screen to a server's service */
int32_t GuiSendAsyncRequest(void* body, const char* server, GuiAsyncCallbackT callback, void* context,
                            const char* service, int32_t type, Widget* busyWidget, int32_t* busyData) {
    GuiAsyncRequestO* request = nullptr;
    if (!ObjCreate(&request, GuiAsyncRequestO, GUI_ASYNC_REQUEST_MAGIC, GUI_ASYNC_REQUEST_FORMAT,
                   MemGetDefaultPoolId()))
        return 0;
    request->callback = callback;
    if (context != nullptr) {
        ObjIncRefCount(context);
        request->context = context;
    }
    GuiCreatePluginAddress(&request->address, server, server, service, PROC_INTERFACE_BROWSE, nullptr);
    request->type = type;
    if (body != nullptr) {
        ObjIncRefCount(body);
        request->body = body;
    }
    int32_t number = 0;
    GuiGetInfo(&number, request);
    ObjRelease(&request);
    if (number == 0) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Failed to send %s message", Name(type));
        return 0;
    }
    if (busyWidget != nullptr && *busyWidget != nullptr) {
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Busying window");
        GuiBusyWindow(*busyWidget, busyData);
    }
    return 1;
}

/* GuiContinueJob - one more message to the plug-in of an active job */
int32_t GuiContinueJob(int32_t jobNumber, int32_t type, void* body) {
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Lookup job %ld", static_cast<long>(jobNumber));
    GuiActiveJobO* active = FindJob(jobNumber);
    if (active == nullptr || active->connection == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Continue job failed, no job to continue");
        return 0;
    }
    GuiAsyncRequestO* request = nullptr;
    GuiActiveJobO* job = nullptr;
    if (!ObjCreate(&request, GuiAsyncRequestO, GUI_ASYNC_REQUEST_MAGIC, GUI_ASYNC_REQUEST_FORMAT,
                   MemGetDefaultPoolId()))
        return 0;
    GuiAsyncRequestO* from = active->request;
    request->callback = from->callback;
    request->cancelCallback = from->cancelCallback;
    for (void** field : {&from->context, &from->context2}) {
        if (*field != nullptr)
            ObjIncRefCount(*field);
    }
    request->context = from->context;
    request->context2 = from->context2;
    ObjIncRefCount(from->address);
    request->address = from->address;
    request->type = type;
    if (body != nullptr) {
        ObjIncRefCount(body);
        request->body = body;
    }
    if (!ObjCreate(&job, GuiActiveJobO, GUI_ACTIVE_JOB_MAGIC, GUI_ACTIVE_JOB_FORMAT, MemGetDefaultPoolId())) {
        ObjRelease(&request);
        return 0;
    }
    job->jobNumber = jobNumber;
    ObjIncRefCount(active->connection);
    job->connection = active->connection;
    job->request = request;
    job->spare1 = job->spare2 = -1;
    SendJobRequest(job, true);
    ObjRelease(&job);
    return 1;
}

/* GuiCancelJob - asks the plug-in of an active job to cancel */
void GuiCancelJob(int32_t jobNumber) {
    GuiActiveJobO* job = FindJob(jobNumber);
    if (job == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Job finished before cancel was actioned");
        return;
    }
    if (job->connection == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Cancel job before connection to plugin completed");
        return;
    }
    Held hold(job);
    PluginConnectionO* connection = job->connection;
    SendToPlugin(job, PLUGIN_CANCEL_MSG, nullptr, false);
    if (job->connection == connection)
        connection->state = PLUGIN_CONNECTION_CANCELLED;
}

/* GuiCancelJobsForCallback - cancels every active job whose request has that callback */
void GuiCancelJobsForCallback(GuiAsyncCallbackT callback) {
    if (S().jobs == nullptr)
        return;
    std::vector<int32_t> numbers;
    for (ListNodeO* node = S().jobs->first; node != nullptr; node = node->next) {
        auto* job = static_cast<GuiActiveJobO*>(node->item);
        if (job->request != nullptr && job->request->callback == callback)
            numbers.push_back(job->jobNumber);
    }
    for (int32_t number : numbers) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Cancel job %ld", static_cast<long>(number));
        GuiCancelJob(number);
    }
}

/* GuiCancelJobsForCallbackContext - cancels the callback's jobs of one screen: those whose
   context holds its index, so that screens sharing a reply routine keep their requests */
void GuiCancelJobsForCallbackContext(GuiAsyncCallbackT callback, int32_t context) {
    if (S().jobs == nullptr)
        return;
    std::vector<int32_t> numbers;
    for (ListNodeO* node = S().jobs->first; node != nullptr; node = node->next) {
        auto* job = static_cast<GuiActiveJobO*>(node->item);
        GuiAsyncRequestO* request = job->request;
        if (request != nullptr && request->callback == callback &&
            ObjCheckType(request->context, OBJ_INTEGER_MAGIC) &&
            static_cast<ObjIntegerO*>(request->context)->value == context)
            numbers.push_back(job->jobNumber);
    }
    for (int32_t number : numbers) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Cancel job %ld", static_cast<long>(number));
        GuiCancelJob(number);
    }
}

/* GuiSendProxyPassword - the password the foreman needs for a server's proxy */
void GuiSendProxyPassword(const char* password, const char* server, int32_t save) {
    FmanProxyPasswordO* body = nullptr;
    if (!ObjCreate(&body, FmanProxyPasswordO, FMAN_PROXY_PASSWORD_MAGIC, FMAN_PROXY_PASSWORD_FORMAT,
                   MemGetDefaultPoolId()))
        return;
    body->server = StrDuplicateIntoPool(Str(server), MemGetDefaultPoolId());
    body->password = StrDuplicateIntoPool(Str(password), MemGetDefaultPoolId());
    body->flag = save;
    SendToForeman(FMAN_PROXY_PASSWORD_MSG, body);
    ObjRelease(&body);
}

/* GuiSendCancelProxy - the foreman gives up a server's waiting proxy */
void GuiSendCancelProxy(const char* server) {
    ObjStringO* body = ObjStringNew(Str(server));
    if (body == nullptr)
        return;
    SendToForeman(FMAN_CANCEL_PROXY_MSG, body);
    ObjRelease(&body);
}

/* GuiRemoveConnection - closes and forgets one connection */
void GuiRemoveConnection(PluginConnectionO* connection, int32_t fromTimer) {
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "In GuiRemoveConnection");
    if (connection == nullptr)
        return;
    Held hold(connection);
    if (fromTimer) {
        Take(connection->lingerId); /* Xt forgets a time-out that has fired */
        connection->lingerId = 0;
    }
    RemoveTimer(connection);
    if (connection->readId != 0)
        XtRemoveInput(Take(connection->readId));
    connection->readId = 0;
    if (connection->writeId != 0)
        XtRemoveInput(Take(connection->writeId));
    connection->writeId = 0;
    if (connection->channel != nullptr) {
        MsgAddressO* address = nullptr;
        if (MsgChannelAddress(&address, connection->channel))
            MsgChannelClose(&address);
    }
    if (RemoveFromList(S().connections, connection))
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Remove connection from plugin connection list");
}

/* GuiDropLingeringConnections - removes the lingering connections of a machine, or of all */
void GuiDropLingeringConnections(const char* machine) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Remove Lingered connections for machine %s", Str(machine));
    if (S().connections == nullptr)
        return;
    std::vector<PluginConnectionO*> drop;
    for (ListNodeO* node = S().connections->first; node != nullptr; node = node->next) {
        auto* connection = static_cast<PluginConnectionO*>(node->item);
        const char* on =
            Process(connection->address) != nullptr ? Process(connection->address)->machineName : "";
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Pluging connection on machine %s", Str(on));
        if (machine != nullptr && strcasecmp(Str(on), machine) != 0)
            continue;
        if (connection->state == PLUGIN_CONNECTION_LINGERING)
            drop.push_back(connection);
    }
    for (PluginConnectionO* connection : drop) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Remove Lingered Connection for Machine %s", Str(machine));
        GuiRemoveConnection(connection, 0);
    }
}

/* GuiDropAllConnections - removes every connection and has the foreman end every proxy; the
   jobs that used them fail with code 21, so none waits for a reply that cannot come */
void GuiDropAllConnections(void) {
    State& s = S();
    if (s.connections == nullptr)
        return;
    while (s.connections->first != nullptr) {
        auto* connection = static_cast<PluginConnectionO*>(s.connections->first->item);
        Held hold(connection);
        GuiRemoveConnection(connection, 0);
        std::vector<GuiActiveJobO*> users;
        for (ListNodeO* node = s.jobs->first; node != nullptr; node = node->next) {
            auto* job = static_cast<GuiActiveJobO*>(node->item);
            if (job->connection == connection)
                users.push_back(job);
        }
        for (GuiActiveJobO* job : users)
            JobFailed(job, GUI_CONNECTION_LOST_CODE);
    }
    SendToForeman(FMAN_DROP_ALL_PROXIES_MSG, nullptr);
}

int32_t GuiActiveJobCount(void) {
    return S().jobs != nullptr ? S().jobs->count : 0;
}

int32_t GuiConnectionCount(void) {
    return S().connections != nullptr ? S().connections->count : 0;
}

} // extern "C"
