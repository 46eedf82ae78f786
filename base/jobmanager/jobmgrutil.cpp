/*
 * NAME
 *      jobmgrutil - starting the phase's plug-ins and the scripts plug-ins ask for
 *
 * SYNOPSIS
 *      void    JobMgrRunCurrentPlugin(int32_t succeeded);
 *      int32_t JobMgrRunScript(MsgMessageO* message, void* cookie);          1541
 *      int32_t JobMgrMachineUnreachable(MsgMessageO* message, void* cookie); 1308
 *      JobMgrChildProcessO* JobMgrFindChild(const MsgAddressO* source);
 *      ListO*  JobMgrSplitClientList(const char* text);
 *      int32_t JobMgrLocalClientsMatch(ListO* entries, const char* machine);
 *
 * DESCRIPTION
 *      The current plug-in runs on the real machine of the job's client unless its
 *      options screen, the duplication target or the "Local Clients" rule of
 *      duplicate.cfg / verify.cfg [Target] choose another; the phase type gives the
 *      interface (2 backup-like, 3 restore, 15 and 16 resumed, 18 report, 23 condition
 *      check). A plug-in name of the form "name:machine:pid" names a process that already
 *      runs: it gets a channel and JMGR_INSTANCE_INFO_MSG (1547) instead of a task.
 *      Otherwise the machine's process manager gets a task with the JOB_INSTANCE (a
 *      JOB_INSTANCE_V2 for the "Script Plugin") and the next task id, counted up from
 *      314159. Each child has its own answer handler (cookie = its record).
 *
 *      "Local Clients" entries: an entry holding ',' is a list; items are split at ',',
 *      blanks and tabs around an item are dropped, '!' takes the next character as it is
 *      ("!n" is a new-line), an empty item between commas is an empty entry and nothing
 *      after the last ',' adds nothing.
 */
#include <string.h>

#include <string>

#include "core/cfg.h"
#include "core/cfgutil.h"
#include "core/list.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/machinfo.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgconnect.h"
#include "core/msgpacket.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/tree.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "plugin/plgjobmgr.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenvalue.h"

#include "jobmgr.h"
#include "messages/cmgr.h"

HV_TRACE_MODULE("JOBMGR")

namespace {

const UniqueT* session() {
    return goSessionId != nullptr ? ObjGetUnique(goSessionId) : nullptr;
}

char* dup(const char* text) {
    return StrDuplicateIntoPool(text != nullptr ? text : "", MemGetDefaultPoolId());
}

/* processOf - the process address behind a source (itself when it is no channel); one reference */
MsgAddressO* processOf(const MsgAddressO* source) {
    MsgAddressO* sender = nullptr;
    if (source == nullptr)
        return nullptr;
    if (MsgIsAChannel(source) &&
        MsgSenderAddressFromSourceAddress(&sender, const_cast<MsgAddressO*>(source)) && sender != nullptr)
        return sender;
    ObjIncRefCount(const_cast<MsgAddressO*>(source));
    return const_cast<MsgAddressO*>(source);
}

bool sameProcess(const MsgAddressO* a, const MsgAddressO* b) {
    if (a == nullptr || b == nullptr)
        return false;
    if (MsgAddressEqual(a, b))
        return true;
    MsgAddressO* pa = processOf(a);
    MsgAddressO* pb = processOf(b);
    bool same =
        pa != nullptr && pb != nullptr && !MsgIsAChannel(pa) && !MsgIsAChannel(pb) && MsgAddressEqual(pa, pb);
    ObjRelease(&pa);
    ObjRelease(&pb);
    return same;
}

JobMgrChildProcessO* newChild(int32_t taskId) {
    auto* child = jobMgrMake<JobMgrChildProcessO>(JOBMGR_CHILD_PROCESS_MAGIC, JOBMGR_CHILD_PROCESS_FORMAT);
    if (child != nullptr)
        child->taskId = taskId;
    return child;
}

void setAddress(JobMgrChildProcessO* child, MsgAddressO* address) {
    ObjIncRefCount(address);
    ObjRelease(&child->address);
    child->address = address;
}

bool machineKnown(const char* name) {
    int32_t id = 0;
    return name != nullptr && MsgMachineNameToId(&id, name) && id >= 1;
}

/* localClientsRule - duplicate.cfg or verify.cfg [Target]: the machine, or the default client */
std::string localClientsRule(const char* file, const std::string& machine) {
    int32_t always = 0;
    CfgGetBoolean(&always, file, "Target", "Always Local", 0);
    ListO* entries = nullptr;
    CfgGetValueList(&entries, file, "Target", "Local Clients");
    ModuleTrace(200, 0, TRACE_NORMAL, "bAlwaysLocal = %s", always ? "TRUE" : "FALSE");
    ModuleTrace(201, 0, TRACE_NORMAL, "LocalClients %p %ld", static_cast<void*>(entries),
                long(entries != nullptr ? entries->count : 0));
    std::string chosen = machine;
    if (!always && !JobMgrLocalClientsMatch(entries, machine.c_str())) {
        char* fallback = nullptr;
        CfgGetString(&fallback, file, "Target", "Default Client", SysLocalMachineName());
        chosen = fallback != nullptr ? fallback : SysLocalMachineName();
        MemFree(&fallback);
        ModuleTrace(202, 0, TRACE_NORMAL, "Use default client '%s'", chosen.c_str());
        if (!machineKnown(chosen.c_str()))
            chosen = SysLocalMachineName();
    }
    ObjRelease(&entries);
    return chosen;
}

void* userDataItem(PluginDescriptionO* plugin, uint32_t magic) {
    if (!ObjCheckType(plugin->options, PLG_SCREEN_MAGIC))
        return nullptr;
    auto* data = static_cast<ListO*>(PlgGetUserData(static_cast<PlgScreenO*>(plugin->options)));
    if (!ObjCheckType(data, LIST_MAGIC))
        return ObjCheckType(data, magic) ? data : nullptr;
    for (ListNodeO* n = data->first; n != nullptr; n = n->next)
        if (ObjCheckType(n->item, magic))
            return n->item;
    return nullptr;
}

struct PhaseKind {
    int32_t interfaceType;
    const char* word;
    int32_t wordId;
};

/* phaseKind - the interface and word of a phase type; word null keeps the old word */
PhaseKind phaseKind(int32_t type) {
    switch (type) {
    case 1:
    case 3:
    case 5:
        return {2, "Backup", 552};
    case 2:
        return {3, "Restore", 554};
    case 4:
        return {2, "Duplicate", 553};
    case 6:
        return {15, "Resumed Backup", 555};
    case 7:
        return {16, "Resumed Restore", 556};
    case 8:
        return {18, "Report", 557};
    case 9:
        return {23, "Condition Check", 558};
    default:
        return {2, nullptr, 0};
    }
}

DuplicationTargetExtensionO* duplicationTarget() {
    ListO* plugins = goCurrentPhase != nullptr ? goCurrentPhase->plugins : nullptr;
    auto* extensions = plugins != nullptr ? static_cast<ListO*>(plugins->cookie) : nullptr;
    if (!ObjCheckType(extensions, LIST_MAGIC))
        return nullptr;
    for (ListNodeO* n = extensions->first; n != nullptr; n = n->next)
        if (ObjCheckType(n->item, DUPLICATION_TARGET_EXTENSION_MAGIC))
            return static_cast<DuplicationTargetExtensionO*>(n->item);
    return nullptr;
}

std::string duplicationMachine(const std::string& machine) {
    DuplicationTargetExtensionO* target = duplicationTarget();
    if (target == nullptr)
        return localClientsRule("duplicate.cfg", machine);
    if (target->onServer) {
        ModuleTrace(203, 0, TRACE_NORMAL, "Run duplication phase on server");
        return SysLocalMachineName();
    }
    if (target->onOriginalClient) {
        ModuleTrace(204, 0, TRACE_NORMAL, "Run duplication phase on original client '%s'", machine.c_str());
        return machine;
    }
    if (target->client == nullptr) {
        ModuleTrace(205, 1, TRACE_ALWAYS, "Malformed duplication target extensio0n object");
        return machine;
    }
    if (machineKnown(target->client)) {
        ModuleTrace(206, 0, TRACE_NORMAL, "Run duplication phase on selected client '%s'", target->client);
        return target->client;
    }
    ModuleTrace(207, 0, TRACE_NORMAL, "Run duplication phase on server.client '%s' not found",
                target->client);
    return SysLocalMachineName();
}

int32_t taskAnswer(MsgMessageO* message, void* cookie);
int32_t connectAnswer(MsgMessageO* message, void* cookie);

void fatalText(const char* dflt, int32_t id) {
    JobMgrFatalError(LocaleGetStaticString(dflt, id));
}

/* startFailed - a child that never ran: the next plug-in after a failure, or the job fails */
void startFailed(JobMgrChildProcessO* child, const char* dflt, int32_t id) {
    if (!RunNextPlugin(child, 0))
        fatalText(dflt, id);
}

/* connectBack - "name:machine:pid": a channel to the running process */
void connectBack(const char* name, int32_t succeeded) {
    const char* rest = strchr(name, ':') + 1;
    ModuleTrace(208, 0, TRACE_NORMAL, "Connected back to '%s'", rest);
    const char* colon = strchr(rest, ':');
    char* end = nullptr;
    long pid = colon != nullptr ? strtol(colon + 1, &end, 10) : 0;
    JobMgrChildProcessO* child = newChild(glNextTaskId++);
    if (child == nullptr)
        return;
    if (colon == nullptr || end == colon + 1 || *end != '\0' || pid <= 0) {
        ModuleTrace(209, 1, TRACE_ALWAYS, "Failed to parse client process id");
        startFailed(child, "Failed to start plugin", 529);
        ObjRelease(&child);
        return;
    }
    std::string machine(rest, size_t(colon - rest));
    MsgAddressO* address = nullptr;
    MsgCreateAddress(&address, machine.c_str(), int32_t(pid));
    setAddress(child, address);
    ProcInformOnDeath(address);
    /* Opened asynchronously: the outcome comes back as MSG_CONNECTED_MSG to connectAnswer. */
    MsgAddressO* channel = nullptr;
    if (address == nullptr || !MsgChannelOpenInternal(&channel, address, nullptr, child, 0, 0, 1)) {
        ModuleTrace(210, 1, TRACE_ALWAYS, "Failed to start connecting to client");
        ObjRelease(&address);
        startFailed(child, "Failed to start plugin", 529);
        ObjRelease(&child);
        return;
    }
    ObjRelease(&channel);
    ObjRelease(&address);
    MsgWaitAddHandler(MSG_CONNECTED_MSG, connectAnswer, child);
    ListAddLastItem(goChildren, child);
    goJobInstance->flag = succeeded ? 1 : 0;
    ObjRelease(&child);
}

void* taskData(const char* service) {
    if (StrCompareNoCase(service, "Script Plugin") != 0) {
        ObjIncRefCount(goJobInstance);
        return goJobInstance;
    }
    auto* data = jobMgrMake<JobInstanceV2O>(JOB_INSTANCE_V2_MAGIC, JOB_INSTANCE_V2_FORMAT);
    if (data == nullptr)
        return nullptr;
    data->jobId = goJobInstance->jobId;
    data->phase = goJobInstance->phase;
    data->instance = goJobInstance->instance;
    if (goSessionId != nullptr) {
        ObjIncRefCount(goSessionId);
        data->sessionId = goSessionId;
    }
    data->flag = goJobInstance->flag;
    data->client = dup(goJobDescription->client);
    data->title = dup(goJobDescription->title);
    return data;
}

/* giveTask - the plug-in's task on the machine */
void giveTask(const std::string& machine, const char* service, int32_t interfaceType, bool isVirtual,
              int32_t succeeded) {
    JobMgrChildProcessO* child = newChild(glNextTaskId);
    if (child == nullptr)
        return;
    MsgWaitAddHandler(PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, taskAnswer, child);
    ListAddLastItem(goChildren, child);
    goJobInstance->flag = succeeded ? 1 : 0;
    void* data = taskData(service);
    CfgUtilRemoteConfigDetailsO* context = nullptr;
    if (isVirtual) {
        context = jobMgrMake<CfgUtilRemoteConfigDetailsO>(CFG_UTIL_REMOTE_CONFIG_DETAILS_MAGIC,
                                                          CFG_UTIL_REMOTE_CONFIG_DETAILS_FORMAT);
        if (context != nullptr) {
            context->server = dup(SysLocalMachineName());
            context->client = dup(goJobDescription->client);
        }
    }
    ProcAddressO* address = nullptr;
    bool given = ProcCreateAddress(&address, machine.c_str(), service, interfaceType) &&
                 ProcGiveServiceATaskExt(address, nullptr, nullptr, 0, data, glNextTaskId, context);
    glNextTaskId++;
    ObjRelease(&address);
    ObjRelease(&context);
    ObjRelease(&data);
    if (!given) {
        /* No answer will come for a task that was never sent. */
        ModuleTrace(235, 1, TRACE_ALWAYS, "Failed to start process (error %ld)", -1L);
        MsgWaitRemoveHandler(PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, taskAnswer, child);
        JobMgrRemoveChild(child);
        startFailed(child, "Failed to start plugin", 529);
    }
    ObjRelease(&child);
}

struct StartError {
    int32_t code;
    int32_t logId;
    const char* text;
};
const StartError kStartErrors[] = {
    {3, 100038, "Client denied access to run plugin"},
    {4, 100038, "Client denied access to run plugin"},
    {6, 100039, "Launch of plugin was cancelled"},
    {7, 100040, "Invalid arguments to process launch"},
    {8, 100041, "The proxy process died"},
    {9, 100042, "The client machine is down"},
    {10, 100043, "The GUI cannot connect to the client machine"},
    {11, 100044, "The selected plugin does not support this interface type"},
    {12, 100045, "There are too many Halvoren processes running at this time"},
    {14, 100046, "Was unable to execute the selected process on the client"},
    {15, 100047, "Cannot find installed software for the selected plugin name"},
    {17, 100048, "Cannot gain network access to client machine"},
    {21, 100049, "The plugin process has died unexpectedly"},
};

void logStartError(int32_t code, PmgrGiveServiceATaskReturnO* r) {
    for (const StartError& e : kStartErrors)
        if (e.code == code) {
            if (e.logId == 100038) {
                const char* client = ObjCheckType(r->serviceAddress, PROC_ADDRESS_MAGIC) &&
                                             r->serviceAddress->machineName != nullptr
                                         ? r->serviceAddress->machineName
                                         : "";
                ObjStringO* context =
                    ObjStringNew(LocaleGetStaticString("Check security in client management", 527));
                /* The client trusts this server only by a cookie, and the one route to it is the
                   client's password typed once in this server's GUI: the refusal says so. A log
                   record's format and each of its texts hold at most 254 characters. */
                std::string remedy = std::string("the client '") + client +
                                     "' gave this server no cookie: open it once in this server's GUI (its "
                                     "node on the backup screen) and type its password when asked; the cookie "
                                     "kept lets later jobs run";
                LogMessageWithContext(e.logId, 96, session(), context, "%s; %s", e.text, remedy.c_str());
                ObjRelease(&context);
            } else {
                LogMessage(e.logId, 96, session(), "%s", e.text);
            }
            return;
        }
    const char* service =
        ObjCheckType(r->serviceAddress, PROC_ADDRESS_MAGIC) && r->serviceAddress->serviceName != nullptr
            ? r->serviceAddress->serviceName
            : "";
    ObjStringO* context = ObjStringNew(LocaleGetStaticString(
        "Server maybe unable to communicate to client or client plugin has been removed.", 528));
    LogMessageWithContext(100050, 96, session(), context,
                          "Could not start plugin '%s' on client machine (%ld)", service, long(code));
    ObjRelease(&context);
}

bool isPrimary() {
    return goCurrentPlugin != nullptr && ObjCheckType(goCurrentPlugin->item, PLUGIN_DESCRIPTION_MAGIC) &&
           static_cast<PluginDescriptionO*>(goCurrentPlugin->item)->main == 1;
}

/* taskAnswer - PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG for one plug-in child */
int32_t taskAnswer(MsgMessageO* message, void* cookie) {
    auto* child = static_cast<JobMgrChildProcessO*>(cookie);
    auto* r = static_cast<PmgrGiveServiceATaskReturnO*>(message->body);
    if (!ObjCheckType(r, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC)) {
        ModuleTrace(211, 1, TRACE_ALWAYS, "Malformed message from Process Manager");
        return eMsgWaitResultNotHandled;
    }
    if (r->taskId != child->taskId)
        return eMsgWaitResultNotHandled;
    ObjIncRefCount(child);
    MsgWaitRemoveHandler(PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, taskAnswer, child);
    if (r->success && ObjCheckType(r->started, MSG_ADDRESS_MAGIC)) {
        setAddress(child, r->started);
        ProcInformOnDeath(r->started);
        MsgWaitAddHandler(MSG_CHANNEL_DOWN_MSG, JobMgrChannelDown, child);
        if (!child->monitor && JobMgrGuisMonitoring())
            JobMgrStartMonitor(r->started);
    } else {
        JobMgrRemoveChild(child);
        if (child->monitor) {
            ModuleTrace(212, 1, TRACE_ALWAYS, "Failed to start progress monitor plugin (error %ld)",
                        long(r->errorCode));
        } else {
            ModuleTrace(213, 1, TRACE_ALWAYS, "Failed to start process (error %ld)", long(r->errorCode));
            if (isPrimary())
                glExitStatus = 2;
            logStartError(r->errorCode, r);
            startFailed(child, "Failed to start plugin", 529);
        }
    }
    ObjRelease(&child);
    return eMsgWaitResultHandled;
}

/* connectAnswer - MSG_CONNECTED_MSG for a connect-back child */
int32_t connectAnswer(MsgMessageO* message, void* cookie) {
    auto* child = static_cast<JobMgrChildProcessO*>(cookie);
    auto* connected = static_cast<MsgConnectedO*>(message->body);
    /* The connect object comes back as a copy: it is the record's when its task id is. */
    auto* object = ObjCheckType(connected, MSG_CONNECTED_MAGIC)
                       ? static_cast<JobMgrChildProcessO*>(connected->cookie)
                       : nullptr;
    if (!ObjCheckType(object, JOBMGR_CHILD_PROCESS_MAGIC) || object->taskId != child->taskId)
        return eMsgWaitResultNotHandled;
    ObjIncRefCount(child);
    MsgWaitRemoveHandler(MSG_CONNECTED_MSG, connectAnswer, child);
    if (connected->success && connected->channelAddress != nullptr) {
        setAddress(child, connected->channelAddress);
        MsgWaitAddHandler(MSG_CHANNEL_DOWN_MSG, JobMgrChannelDown, child);
        MsgSendObject(child->address, JMGR_INSTANCE_INFO_MSG, goJobInstance);
    } else {
        ModuleTrace(214, 1, TRACE_ALWAYS, "Failed to connect to process (error %ld)", long(connected->error));
        JobMgrRemoveChild(child);
        startFailed(child, "Failed to start plugin", 526);
    }
    ObjRelease(&child);
    return eMsgWaitResultHandled;
}

/* ---- scripts on behalf of a running plug-in ---- */

/* The scripts running for plug-ins: each info is held here until its last handler goes. */
ListO* gScripts = nullptr;

void scriptDone(JmgrScriptInfoO* info) {
    MsgWaitRemoveHandlerByCookie(info);
    for (ListNodeO* n = gScripts != nullptr ? gScripts->first : nullptr; n != nullptr; n = n->next)
        if (n->item == info) {
            ListRemoveItem(n);
            return;
        }
}

void scriptResult(MsgAddressO* requester, bool ok) {
    ObjBooleanO* result = ObjBooleanNew(ok ? 1 : 0);
    MsgSendObject(requester, JMGR_RUN_SCRIPT_RESULT_MSG, result);
    ObjRelease(&result);
}

bool fromScriptChild(MsgMessageO* message, JmgrScriptInfoO* info) {
    return sameProcess(message->source, info->child->address);
}

int32_t scriptChildGone(MsgMessageO* message, void* cookie) {
    auto* child = static_cast<JobMgrChildProcessO*>(cookie);
    auto* died = static_cast<PmgrProcessDiedO*>(message->body);
    if (!ObjCheckType(died, PMGR_PROCESS_DIED_MAGIC) || !sameProcess(died->address, child->address))
        return eMsgWaitResultNotHandled;
    MsgWaitRemoveHandler(PMGR_PROCESS_DIED_MSG, scriptChildGone, child);
    JobMgrRemoveChild(child);
    return eMsgWaitResultHandled;
}

int32_t scriptSelectionTree(MsgMessageO* message, void* cookie) {
    auto* info = static_cast<JmgrScriptInfoO*>(cookie);
    if (!fromScriptChild(message, info))
        return eMsgWaitResultNotHandled;
    auto* spec = jobMgrMake<JobScriptSpecO>(JOB_SCRIPT_SPEC_MAGIC, JOB_SCRIPT_SPEC_FORMAT);
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    if (spec != nullptr && tree != nullptr) {
        spec->name = dup(info->request->script);
        spec->arguments = dup(info->request->arguments);
        TreeAddRootItem(spec, tree);
        MsgSendReply(message, JMGR_SELECTION_TREE_MSG, tree);
    }
    ObjRelease(&spec);
    ObjRelease(&tree);
    MsgWaitRemoveHandler(JMGR_REQUEST_SELECTION_TREE_MSG, scriptSelectionTree, info);
    return eMsgWaitResultHandled;
}

int32_t scriptExitStatus(MsgMessageO* message, void* cookie) {
    auto* info = static_cast<JmgrScriptInfoO*>(cookie);
    if (!fromScriptChild(message, info))
        return eMsgWaitResultNotHandled;
    ObjIncRefCount(info);
    info->child->finished = 1;
    auto* body = static_cast<JmgrReturnExitStatusO*>(message->body);
    bool ok = false;
    if (ObjCheckType(body, JMGR_RETURN_EXIT_STATUS_MAGIC)) {
        ok = (body->status & 0xff) != 2;
        if (!ok)
            LogMessage(100059, 96, session(), "Failed to run script '%s': %s", info->request->script,
                       body->text != nullptr ? body->text : "");
    }
    scriptResult(info->requester, ok);
    MsgWaitAddHandler(PMGR_PROCESS_DIED_MSG, scriptChildGone, info->child);
    scriptDone(info);
    ObjRelease(&info);
    return eMsgWaitResultHandled;
}

int32_t scriptDied(MsgMessageO* message, void* cookie) {
    auto* info = static_cast<JmgrScriptInfoO*>(cookie);
    auto* died = static_cast<PmgrProcessDiedO*>(message->body);
    if (!ObjCheckType(died, PMGR_PROCESS_DIED_MAGIC) || !sameProcess(died->address, info->child->address))
        return eMsgWaitResultNotHandled;
    ObjIncRefCount(info);
    ModuleTrace(215, 1, TRACE_ALWAYS, "Script plugin died unexpectedly");
    scriptResult(info->requester, false);
    JobMgrRemoveChild(info->child);
    scriptDone(info);
    ObjRelease(&info);
    return eMsgWaitResultHandled;
}

int32_t scriptTaskAnswer(MsgMessageO* message, void* cookie) {
    auto* info = static_cast<JmgrScriptInfoO*>(cookie);
    auto* r = static_cast<PmgrGiveServiceATaskReturnO*>(message->body);
    if (!ObjCheckType(r, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC) || r->taskId != info->child->taskId)
        return eMsgWaitResultNotHandled;
    ObjIncRefCount(info);
    MsgWaitRemoveHandler(PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, scriptTaskAnswer, info);
    if (r->success && ObjCheckType(r->started, MSG_ADDRESS_MAGIC)) {
        setAddress(info->child, r->started);
        ProcInformOnDeath(r->started);
        ListAddLastItem(goChildren, info->child);
        MsgWaitAddHandler(PMGR_PROCESS_DIED_MSG, scriptDied, info);
        MsgWaitAddHandler(JMGR_REQUEST_SELECTION_TREE_MSG, scriptSelectionTree, info);
        MsgWaitAddHandler(JMGR_RETURN_EXIT_STATUS_MSG, scriptExitStatus, info);
    } else {
        scriptResult(info->requester, false);
        ModuleTrace(216, 1, TRACE_ALWAYS, "Failed to start script plugin");
        scriptDone(info);
    }
    ObjRelease(&info);
    return eMsgWaitResultHandled;
}

} // namespace

extern "C" {

ListO* JobMgrSplitClientList(const char* text) {
    ListO* items = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    if (items == nullptr || text == nullptr)
        return items;
    auto add = [&](const std::string& item) {
        ObjStringO* s = ObjStringNew(item.c_str());
        ListAddLastItem(items, s);
        ObjRelease(&s);
    };
    std::string item;
    size_t kept = 0; /* length up to the last character that is not a trailing blank */
    bool started = false;
    for (const char* p = text;; ++p) {
        if (*p == ',' || *p == '\0') {
            if (*p == ',' || started || !item.empty())
                add(item.substr(0, kept));
            if (*p == '\0')
                break;
            item.clear();
            kept = 0;
            started = false;
            /* nothing after the last ',' adds nothing */
            if (p[1] == '\0')
                break;
            continue;
        }
        if (!started && (*p == ' ' || *p == '\t'))
            continue;
        started = true;
        if (*p == '!' && p[1] != '\0') {
            ++p;
            item += *p == 'n' ? '\n' : *p;
            kept = item.size();
            continue;
        }
        item += *p;
        if (*p != ' ' && *p != '\t')
            kept = item.size();
    }
    return items;
}

int32_t JobMgrLocalClientsMatch(ListO* entries, const char* machine) {
    for (ListNodeO* n = entries != nullptr ? entries->first : nullptr; n != nullptr; n = n->next) {
        const char* entry = ObjGetString(n->item);
        if (entry == nullptr)
            continue;
        if (strchr(entry, ',') == nullptr) {
            if (StrCompareNoCase(entry, machine) == 0)
                return 1;
            continue;
        }
        ListO* items = JobMgrSplitClientList(entry);
        bool found = false;
        for (ListNodeO* i = items != nullptr ? items->first : nullptr; i != nullptr && !found; i = i->next)
            found = StrCompareNoCase(ObjGetString(i->item), machine) == 0;
        ObjRelease(&items);
        if (found)
            return 1;
    }
    return 0;
}

JobMgrChildProcessO* JobMgrFindChild(const MsgAddressO* source) {
    for (ListNodeO* n = goChildren != nullptr ? goChildren->first : nullptr; n != nullptr; n = n->next) {
        auto* child = static_cast<JobMgrChildProcessO*>(n->item);
        if (sameProcess(child->address, source))
            return child;
    }
    return nullptr;
}

void JobMgrRemoveChild(JobMgrChildProcessO* child) {
    for (ListNodeO* n = goChildren != nullptr ? goChildren->first : nullptr; n != nullptr; n = n->next)
        if (n->item == child) {
            ListRemoveItem(n);
            return;
        }
}

void JobMgrRunCurrentPlugin(int32_t succeeded) {
    if (goCurrentPlugin == nullptr) {
        ModuleTrace(220, 0, TRACE_ALWAYS, "Asked to run plugin but there are none left");
        return;
    }
    auto* plugin = static_cast<PluginDescriptionO*>(goCurrentPlugin->item);
    if (!ObjCheckType(plugin, PLUGIN_DESCRIPTION_MAGIC)) {
        ModuleTrace(221, 1, TRACE_ALWAYS, "Corrupted plugin specification in job description");
        uint32_t magic = 0;
        ObjGetMagic(plugin, &magic);
        ModuleTrace(222, 1, TRACE_ALWAYS, "Magic is %lx", static_cast<unsigned long>(magic));
        /* Nothing runs and nothing will: the job ends with a report rather than wait. */
        fatalText("Failed to start plugin", 529);
        return;
    }
    const char* client =
        goJobDescription->client != nullptr ? goJobDescription->client : SysLocalMachineName();
    char* real = nullptr;
    if (!MachInfoGetRealMachine(&real, client) || real == nullptr) {
        ModuleTrace(223, 1, TRACE_ALWAYS, "Unable to establish machine on which to run");
        fatalText("Unable to establish machine on which to run job", 560);
        return;
    }
    std::string machine = real;
    MemFree(&real);
    bool isVirtual = StrCompareNoCase(machine.c_str(), client) != 0;
    if (isVirtual) {
        ModuleTrace(224, 0, TRACE_ALWAYS, "Remapping machine %s to %s", client, machine.c_str());
        LogMessage(100061, 48, session(), "Clustered Application %s is running on real machine %s", client,
                   machine.c_str());
    } else {
        ModuleTrace(225, 0, TRACE_NORMAL, "%s was the real machine", machine.c_str());
    }
    ModuleTrace(226, 0, TRACE_NORMAL,
                "oPluginInfo->lPluginId = %ld, goJobDescription->lPrimaryPluginId = %ld, "
                "goJobDescription->lNodeType = "
                "%ld, ",
                long(plugin->type), long(goJobDescription->pluginType), long(goJobDescription->kind));
    bool onServer = false;
    if (auto* selected =
            static_cast<JobSpawnValueO*>(userDataItem(plugin, JOB_SPAWN_ON_SELECTED_CLIENT_MAGIC))) {
        char* name = nullptr;
        if (PlgGetStringFromScreen(&name, static_cast<PlgScreenO*>(plugin->options), selected->value) &&
            name != nullptr && name[0] != '\0')
            machine = name;
        MemFree(&name);
    }
    if (auto* server = static_cast<JobSpawnValueO*>(userDataItem(plugin, JOB_SPAWN_ON_SERVER_MAGIC));
        server != nullptr && server->value == 1) {
        ModuleTrace(227, 0, TRACE_NORMAL, "Must run this plugin job on backup server");
        onServer = true;
    }
    PhaseKind kind = phaseKind(goCurrentPhase != nullptr ? goCurrentPhase->kind : 0);
    if (kind.word != nullptr)
        JobMgrSetText(&gsJobTypeText, LocaleGetStaticString(kind.word, kind.wordId));
    if (goCurrentPhase != nullptr && goCurrentPhase->kind == JOB_PHASE_DUPLICATION)
        machine = duplicationMachine(machine);
    int32_t interfaceType = kind.interfaceType;
    if (auto* other =
            static_cast<JobSpawnValueO*>(userDataItem(plugin, JOB_SPAWN_ALTERNATE_INTERFACE_MAGIC))) {
        interfaceType = other->value;
        ModuleTrace(228, 0, TRACE_NORMAL, "Overrode interface type to '%ld'", long(interfaceType));
    }
    const char* name = plugin->name != nullptr ? plugin->name : "";
    if (strcmp(name, "Verify") == 0)
        machine = localClientsRule("verify.cfg", machine);
    ModuleTrace(229, 0, TRACE_ALWAYS, "Run plugin '%s' on '%s'", name, machine.c_str());
    if (strchr(name, ':') != nullptr) {
        connectBack(name, succeeded);
        return;
    }
    if (onServer) {
        ModuleTrace(230, 0, TRACE_NORMAL, "For job to run on server");
        machine = SysLocalMachineName();
    }
    const char* service = name;
    if (auto* process =
            static_cast<JobSpawnProcessO*>(userDataItem(plugin, JOB_SPAWN_ALTERNATE_PROCESS_MAGIC));
        process != nullptr && process->service != nullptr) {
        service = process->service;
        ModuleTrace(231, 0, TRACE_NORMAL, "Overrode process to '%s'", service);
    }
    giveTask(machine, service, interfaceType, isVirtual, succeeded);
}

int32_t JobMgrRunScript(MsgMessageO* message, void*) {
    if (JobMgrFindChild(message->source) == nullptr) {
        ModuleTrace(232, 1, TRACE_ALWAYS, "Script request from a process that is not a child: ignored");
        return eMsgWaitResultHandled;
    }
    auto* request = static_cast<JmgrRunScriptO*>(message->body);
    const char* refusal = !ObjCheckType(request, JMGR_RUN_SCRIPT_MAGIC) ? "Malformed message"
                          : goCurrentPlugin == nullptr                  ? "no current plugin"
                          : !ObjCheckType(goCurrentPlugin->item, PLUGIN_DESCRIPTION_MAGIC)
                              ? "Corrupted plugin specification in job description"
                              : nullptr;
    if (refusal != nullptr) {
        ModuleTrace(233, 1, TRACE_ALWAYS, "%s", refusal);
        scriptResult(message->source, false);
        return eMsgWaitResultHandled;
    }
    auto* info = jobMgrMake<JmgrScriptInfoO>(JMGR_SCRIPT_INFO_MAGIC, JMGR_SCRIPT_INFO_FORMAT);
    JobMgrChildProcessO* child = newChild(glNextTaskId++);
    ProcAddressO* address = nullptr;
    if (info == nullptr || child == nullptr ||
        !ProcCreateAddress(
            &address, goJobDescription->client != nullptr ? goJobDescription->client : SysLocalMachineName(),
            "Script Plugin", 2)) {
        ObjRelease(&info);
        ObjRelease(&child);
        scriptResult(message->source, false);
        return eMsgWaitResultHandled;
    }
    ObjIncRefCount(message->source);
    info->requester = message->source;
    info->child = child;
    ObjIncRefCount(request);
    info->request = request;
    if (gScripts == nullptr)
        gScripts = ListNewFromPool(JMGR_SCRIPT_INFO_MAGIC, MemGetDefaultPoolId());
    ListAddLastItem(gScripts, info);
    ObjRelease(&info);
    info = static_cast<JmgrScriptInfoO*>(gScripts->last->item);
    MsgWaitAddHandler(PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, scriptTaskAnswer, info);
    goJobInstance->flag = request->flag ? 1 : 0;
    if (!ProcGiveServiceATask(address, nullptr, nullptr, 0, goJobInstance, child->taskId)) {
        ModuleTrace(236, 1, TRACE_ALWAYS, "Failed to start script plugin");
        scriptResult(message->source, false);
        scriptDone(info);
    }
    ObjRelease(&address);
    return eMsgWaitResultHandled;
}

int32_t JobMgrMachineUnreachable(MsgMessageO* message, void*) {
    auto* body = static_cast<NmgrMachineUnreachableO*>(message->body);
    if (!ObjCheckType(body, NMGR_MACHINE_UNREACHABLE_MAGIC)) {
        fatalText("Machine unreachable", 532);
    } else if (body->messageType == PMGR_GIVE_SERVICE_A_TASK_MSG) {
        fatalText("Could not start plugin on client; machine unreachable", 530);
    } else {
        ModuleTrace(234, 1, TRACE_ALWAYS, "Failed to send message of type %ld", long(body->messageType));
        fatalText("Machine unreachable", 531);
    }
    return eMsgWaitResultHandled;
}

} // extern "C"
