/*
 * comscheck - hvguicomscheck, the requests' check program: the GUI's foreman channel on
 * descriptor 0 and an Xt loop without a display, driven by a script of lines on
 * descriptor 3:
 *
 *      send SERVER MACHINE SERVICE INTERFACE TYPE [CONTEXT]   a request, its context an
 *                                                   OBJ_INTEGER when given; prints "job N"
 *      cancel N | continue N TYPE | drop | linger MACHINE | count
 *      cancelfor CONTEXT                             cancels the requests of that context
 *      privilege SERVER NAME                        a privilege check; prints "privilege
 *                                                   CONTEXT ALLOWED NAME" when answered
 *      method TYPE SERVER MACHINE NODETYPE           a method request (1900, 1901) over one
 *                                                    selected node that names no server
 *      action SERVER MACHINE VERSION                 PLUGIN_DO_ACTION_MSG whose first field
 *                                                    holds VERSION as given
 *      cache MACHINE VERSION                         a cached table of MACHINE without rules
 *      progress SERVER JOB INSTANCE CONTEXT         the job monitor of the job's status row;
 *                                                   its replies print "progress JOB TYPE
 *                                                   context C" and a screen's "title T"
 *
 * Each reply prints "reply JOB TYPE" (with " code C" for PLUGIN_JOB_FAILED_MSG and " proxy C
 * SERVER" for PLUGIN_PROXY_FAILED_MSG), a cancel reply "cancel-reply JOB", count "jobs J
 * connections C", and every command ends with "done". It prints "ready" once the channel
 * is made, and ends with status 1 when its foreman goes, as the GUI does.
 *
 *      hvguicomscheck SCRIPT OUTPUT
 *
 * takes its script from the file SCRIPT (a named pipe) and prints to OUTPUT instead, for a
 * foreman that starts it as its GUI with nothing but descriptor 0 set up. A service name's
 * underscores stand for spaces.
 */
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "core/context.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/list.h"
#include "core/objwrappers.h"
#include "core/objserial.h"
#include "gui/guitree.h"
#include "guicoms.h"
#include "core/objwrappers.h"
#include "guiservices.h"
#include "messages/plgaction.h"
#include "plugin/plgpath.h"
#include "plugin/plgscreen.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedgui.h"

namespace {

void Reply(GuiAsyncReturnO* reply) {
    std::printf("reply %d %d", reply->jobNumber, reply->type);
    if (reply->type == PLUGIN_JOB_FAILED_MSG && reply->body != nullptr)
        std::printf(" code %d", static_cast<GuiJobFailedO*>(reply->body)->code);
    if (reply->type == PLUGIN_PROXY_FAILED_MSG && reply->body != nullptr)
        std::printf(" proxy %d %s", static_cast<GuiProxyFailedO*>(reply->body)->code,
                    static_cast<GuiProxyFailedO*>(reply->body)->server);
    std::printf("\n");
}

void Progress(GuiAsyncReturnO* reply) {
    auto* context = reply->request != nullptr ? static_cast<ObjIntegerO*>(reply->request->context) : nullptr;
    std::printf("progress %d %d context %d", reply->jobNumber, reply->type,
                ObjCheckType(context, OBJ_INTEGER_MAGIC) ? context->value : -1);
    auto* screen = static_cast<PlgScreenO*>(reply->body);
    if (ObjCheckType(screen, PLG_SCREEN_MAGIC) && screen->title != nullptr)
        std::printf(" title %s", screen->title);
    std::printf("\n");
}

template <typename T> T* Make(uint32_t magic, const char* format) {
    T* object = nullptr;
    ObjCreate(&object, T, magic, format, MemGetDefaultPoolId());
    return object;
}

/* StatusNode - a tree node as the status screen holds it: its eleventh field the job's row */
GuiTreeDataO* StatusNode(int32_t jobId, int32_t instance) {
    auto* row = Make<GuiSchedRowO>(GUI_SCHED_ROW_MAGIC, GUI_SCHED_ROW_FORMAT);
    row->jobId = jobId;
    auto* context = Make<SchedGuiRowContextO>(SCHED_GUI_ROW_CONTEXT_MAGIC, SCHED_GUI_ROW_CONTEXT_FORMAT);
    context->instance = Make<SchedJobInstanceO>(JOB_INSTANCE_MAGIC, JOB_INSTANCE_FORMAT);
    context->instance->jobId = jobId;
    context->instance->instance = instance;
    context->instance->phase = 1;
    row->context = context;
    auto* node = Make<GuiTreeDataO>(GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT);
    node->object2 = row;
    return node;
}

int32_t gChecks = 0;

void Privilege(int32_t context, int32_t allowed, const char* privilege, void*) {
    std::printf("privilege %d %d %s\n", context, allowed, privilege != nullptr ? privilege : "(null)");
}

void Cancelled(GuiAsyncReturnO* reply) {
    std::printf("cancel-reply %d\n", reply->jobNumber);
}

/* MethodBody - node type and one selected node (a tree node's data, no server name) */
void* MethodBody(int nodeType) {
    struct Body {
        int32_t nodeType;
        ListO* items;
    };
    Body* body = nullptr;
    if (!ObjCreate(&body, Body, JOB_RESTORE_VIEW_DETAILS_MAGIC, JOB_RESTORE_VIEW_DETAILS_FORMAT,
                   MemGetDefaultPoolId()))
        return nullptr;
    body->nodeType = nodeType;
    body->items = ListNewFromPool(GUI_SELECTED_NODE_INFO_MAGIC, MemGetDefaultPoolId());
    GuiSelectedNodeInfoO* info = nullptr;
    if (body->items != nullptr && ObjCreate(&info, GuiSelectedNodeInfoO, GUI_SELECTED_NODE_INFO_MAGIC,
                                            GUI_SELECTED_NODE_INFO_FORMAT, MemGetDefaultPoolId())) {
        ObjCreate(&info->data, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT,
                  MemGetDefaultPoolId());
        ListAddLastItem(body->items, info);
        ObjRelease(&info);
    }
    return body;
}

void* ActionBody(int version) {
    PluginDoActionO* body = nullptr;
    if (!ObjCreate(&body, PluginDoActionO, PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT,
                   MemGetDefaultPoolId()))
        return nullptr;
    body->pitVersion = version;
    return body;
}

void Command(const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb == "send") {
        std::string server, machine, service;
        int interface = 1, type = 0;
        int context = -1;
        in >> server >> machine >> service >> interface >> type >> context;
        for (char& c : service)
            if (c == '_')
                c = ' ';
        GuiAsyncRequestO* request = nullptr;
        if (!ObjCreate(&request, GuiAsyncRequestO, GUI_ASYNC_REQUEST_MAGIC, GUI_ASYNC_REQUEST_FORMAT,
                       MemGetDefaultPoolId()))
            return;
        request->callback = Reply;
        request->cancelCallback = Cancelled;
        request->type = type;
        if (context >= 0)
            request->context = ObjIntegerNew(context);
        GuiCreatePluginAddress(&request->address, server.c_str(), machine.c_str(), service.c_str(), interface,
                               nullptr);
        int32_t number = 0;
        GuiGetInfo(&number, request);
        ObjRelease(&request);
        std::printf("job %d\n", number);
    } else if (verb == "method" || verb == "action") {
        std::string server, machine;
        int type = verb == "action" ? PLUGIN_DO_ACTION_MSG : 0, value = 0;
        if (verb == "method")
            in >> type;
        in >> server >> machine >> value;
        GuiAsyncRequestO* request = nullptr;
        if (!ObjCreate(&request, GuiAsyncRequestO, GUI_ASYNC_REQUEST_MAGIC, GUI_ASYNC_REQUEST_FORMAT,
                       MemGetDefaultPoolId()))
            return;
        request->callback = Reply;
        request->type = type;
        request->body = verb == "action" ? ActionBody(value) : MethodBody(value);
        GuiCreatePluginAddress(&request->address, server.c_str(), machine.c_str(), "Tree Plugin", 1, nullptr);
        int32_t number = 0;
        int32_t made = GuiGetInfo(&number, request);
        ObjRelease(&request);
        std::printf("job %d made %d\n", number, made);
    } else if (verb == "cache") {
        std::string machine;
        long version = 0;
        in >> machine >> version;
        std::string dir = std::string(getenv("HVHOME")) + "/gui/CachedPits/" + machine;
        std::filesystem::create_directories(dir);
        FILE* stamp = std::fopen((dir + "/TimeStamp").c_str(), "w");
        if (stamp != nullptr) {
            std::fprintf(stamp, "%ld\n", version);
            std::fclose(stamp);
        }
        ListO* rules = ListNewFromPool(PIT_METHOD_RULE_EXT_MAGIC, MemGetDefaultPoolId());
        ObjSerializeToFile(rules, (dir + "/PitMethods").c_str());
        ObjRelease(&rules);
    } else if (verb == "cancel") {
        int n = 0;
        in >> n;
        GuiCancelJob(n);
    } else if (verb == "cancelfor") {
        int context = 0;
        in >> context;
        GuiCancelJobsForCallbackContext(Reply, context);
    } else if (verb == "continue") {
        int n = 0, type = 0;
        in >> n >> type;
        std::printf("continued %d\n", GuiContinueJob(n, type, nullptr));
    } else if (verb == "drop") {
        GuiDropAllConnections();
    } else if (verb == "linger") {
        std::string machine;
        in >> machine;
        GuiDropLingeringConnections(machine.c_str());
    } else if (verb == "privilege") {
        std::string server, name;
        in >> server >> name;
        GuiCheckPrivilege(++gChecks, server.c_str(), name.c_str(), nullptr, Privilege, nullptr, nullptr);
    } else if (verb == "progress") {
        std::string server;
        int job = 0, instance = 0, context = 0;
        in >> server >> job >> instance >> context;
        GuiTreeDataO* node = StatusNode(job, instance);
        std::printf("asked %d\n", GuiRequestJobProgress(server.c_str(), node, context, Progress));
        ObjRelease(&node);
    } else if (verb == "count") {
        std::printf("jobs %d connections %d\n", GuiActiveJobCount(), GuiConnectionCount());
    }
    std::printf("done\n");
}

std::string pending;

void ScriptInput(XtPointer, int* fd, XtInputId* id) {
    char buffer[512];
    ssize_t n = read(*fd, buffer, sizeof buffer);
    if (n <= 0) {
        XtRemoveInput(*id);
        return;
    }
    pending.append(buffer, static_cast<size_t>(n));
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        Command(line);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3) {
        int script = open(argv[1], O_RDONLY);
        int output = open(argv[2], O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (script < 0 || output < 0 || dup2(script, 3) < 0 || dup2(output, 1) < 0)
            return 2;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (ContextInitialize() != 1)
        return 2;
    XtToolkitInitialize();
    XtAppContext app = XtCreateApplicationContext();
    if (!GuiInitForemanChannel(app))
        return 2;
    XtAppAddInput(app, 3, reinterpret_cast<XtPointer>(XtInputReadMask), ScriptInput, nullptr);
    std::printf("ready\n");
    XtAppMainLoop(app);
    return 0;
}
