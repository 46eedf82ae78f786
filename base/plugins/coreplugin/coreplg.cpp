/*
 * NAME
 *      hvcoreplg - the core plug-in ("Core Plugin"): one process per task, its interface
 *      dispatch, the two handler tables and the dispatch of GUI actions and screen callbacks
 *
 * SYNOPSIS
 *      hvcoreplg <instance>
 *
 * DESCRIPTION
 *      The process manager starts the program for a task given to "Core Plugin". The task's
 *      interface decides what the process is for: a GUI browse (1) or command-line session
 *      (35) connects the auditor of the requester's machine and serves handler table A; a
 *      local GUI (5, only from this machine) serves table B; the GUI's start-up agent (17)
 *      gets one OEM splash answer; the report-table interfaces (21, 22) serve the "Clients"
 *      table and end; the index compression (39) serves the local media manager until it is
 *      ended; a virtual-client installation (50) takes one package from a server's core
 *      plug-in. Every other interface is traced as not valid and ends the process.
 *
 *      The message loop runs until a handler ends it: the GUI channel went down, or a
 *      PLUGIN_DO_ACTION_MSG came as a plain message instead of over a channel.
 *
 * DIAGNOSTICS
 *      Exit status 1 when the process cannot register with the process manager, else 0.
 *      Traced under "COREPLG".
 */
#include "coreplg.h"

#include <stdio.h>
#include <string.h>

#include "auditor/audconnect.h"
#include "core/cfg.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/msgconnect.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "hv/killwait.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/coreplg.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "plugin/plgloop.h"
#include "plugin/plgpit.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "reports/reptabprov.h"

HV_TRACE_MODULE("COREPLG")

namespace {

constexpr int32_t kInterfaceCliSession = 35;
constexpr int32_t kInterfaceCompress = 39;
constexpr int32_t kInterfaceClusterInstall = 50;
constexpr int32_t kProxyConnectSeconds = 30;

CoreState gState;

/* ---- replies ---- */

int32_t sendToGui(int32_t type, void* body) {
    return gState.gui != nullptr ? MsgSendObject(gState.gui, type, body) : 0;
}

/* ---- handlers of both tables ---- */

/* channelDown - the GUI's channel ends the process; any other is a device manager's */
int32_t channelDown(MsgMessageO* message, void*) {
    if (gState.gui != nullptr && MsgIsFrom(message, gState.gui)) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "GUI has closed channel, will exit");
        MsgChannelClose(&gState.gui);
        return eMsgWaitResultExit;
    }
    return eMsgWaitResultNotHandled;
}

/* validatePit - CORE_PLG_VALIDATE_PIT_MSG (2100), only over a channel */
int32_t validatePit(MsgMessageO* message, void*) {
    if (!MsgIsFromAChannel(message)) {
        ModuleTrace(2, 0, TRACE_ALWAYS, "Error: validate pit request not on channel");
        return eMsgWaitResultHandled;
    }
    auto* body = static_cast<CorePlgValidatePitO*>(message->body);
    if (ObjCheckType(body, CORE_PLG_VALIDATE_PIT_MAGIC))
        PlgCheckPitVersion(gState.gui, body->version, nullptr);
    sendToGui(CORE_PLG_VALIDATED_PIT_MSG, nullptr);
    return eMsgWaitResultHandled;
}

/* cancel - PLUGIN_CANCEL_MSG (1703) */
int32_t cancel(MsgMessageO*, void*) {
    sendToGui(PLUGIN_CANCEL_REPLY_MSG, nullptr);
    return eMsgWaitResultHandled;
}

/* testScreen - action 11: a label, an OK button and a progress bar counted up to 99 */
void testScreen() {
    hv::ScopedObject<PlgScreenO> screen;
    if (!PlgCreateScreen(screen.out(), PLG_SCREEN_DISPLAY))
        return;
    int32_t ok = -1, bar = -1;
    PlgCreateLabel(screen.p, nullptr, 0, CoreText("Core Plugin Test Screen", 2640));
    PlgCreatePushButton(screen.p, &ok, 0, CoreText("OK", 2641));
    PlgAddAction(screen.p, ok, 0, PLG_ACTION_CALLBACK);
    PlgCreateProgressBar(screen.p, &bar, 0, 0);
    gState.screenKind = CORE_SCREEN_TEST;
    sendToGui(PLUGIN_DISPLAY_SCREEN_MSG, screen.p);
    for (int32_t value = 1; value < 100; value++) {
        hv::ScopedObject<PlgScreenO> update;
        if (!PlgCreateScreen(update.out(), PLG_SCREEN_UPDATE))
            return;
        int32_t same = bar;
        PlgCreateProgressBar(update.p, &same, 0, value);
        sendToGui(PLUGIN_UPDATE_SCREEN_MSG, update.p);
    }
}

/* refuse - the privilege refusal of a GUI action */
void refuse(MsgMessageO* message, const char* text, int32_t id) {
    PlgSendErrorReply(message, CoreText(text, id));
}

/* dispatchAction - the work of one action number */
void dispatchAction(MsgMessageO* message, CoreDoActionO* action) {
    int32_t type = action->method;
    switch (action->action) {
    case 1:
    case 4:
        ModuleTrace(10, 0, TRACE_NORMAL, "List Servers");
        gState.first = false;
        gState.fourth = true;
        CoreListServers(action->action == 1 ? 3 : 4);
        break;
    case 2:
        ModuleTrace(11, 0, TRACE_NORMAL, "List Clients");
        gState.first = false;
        gState.fourth = type != 1000014;
        CoreListClients(message, action, 1, 1);
        break;
    case 3:
        ModuleTrace(11, 0, TRACE_NORMAL, "List Clients");
        gState.first = true;
        gState.fourth = type == 1000017 || type == 1000025;
        CoreListClients(message, action, 1, 1);
        break;
    case 5:
        ModuleTrace(11, 0, TRACE_NORMAL, "List Clients");
        gState.first = false;
        gState.fourth = true;
        CoreListClients(message, action, 2, 1);
        break;
    case 6:
    case 7:
        ModuleTrace(12, 0, TRACE_NORMAL, "List Plugins");
        gState.first = action->action == 7;
        gState.fourth = true;
        CoreListPlugins(action);
        break;
    case 8:
        ModuleTrace(13, 0, TRACE_NORMAL, "Close Node");
        CoreNodeAction(action, 8);
        break;
    case 9:
        ModuleTrace(14, 0, TRACE_NORMAL, "Close Node keep children");
        CoreNodeAction(action, 9);
        break;
    case 10:
        ModuleTrace(15, 0, TRACE_NORMAL, "Open a node, add no children");
        CoreNodeAction(action, 10);
        break;
    case 11:
        ModuleTrace(16, 0, TRACE_NORMAL, "Display screen");
        testScreen();
        break;
    case 12:
    case 20:
        ModuleTrace(17, 0, TRACE_NORMAL, action->action == 12 ? "Remove a client" : "Force remove a client");
        if (!CoreCheckPrivilege("ADDREMOVE_CLIENTS"))
            refuse(message, "Permission denied - 'Add / Remove clients' privilege required",
                   action->action == 12 ? 2607 : 2608);
        else
            CoreRemoveClient(message, action, action->action == 20);
        break;
    case 14:
    case 15:
        ModuleTrace(22, 0, TRACE_NORMAL, action->action == 14 ? "List libraries" : "List Drives");
        CoreListDevices(action);
        break;
    case 16:
        ModuleTrace(18, 0, TRACE_NORMAL, "Check access");
        CoreCheckAccess(action);
        break;
    case 17:
        CoreListRestoreClients(message);
        break;
    case 21:
        CoreDescriptionAction(message, action);
        break;
    case 22:
        ModuleTrace(867, 0, TRACE_NORMAL, "Core edit cluster config");
        CoreEditClusterConfig(message, action);
        break;
    case 23:
        ModuleTrace(19, 0, TRACE_NORMAL, "Core remove clustered node");
        if (!CoreCheckPrivilege("ADDREMOVE_VIRTUALCLIENTS"))
            refuse(message, "Permission denied - 'Add / Remove Virtual/Clustered clients' privilege required",
                   2609);
        else
            CoreRemoveClusteredClient(action);
        break;
    case 24:
        ModuleTrace(866, 0, TRACE_NORMAL, "Core get current real machine");
        CoreShowRealMachine(message, action);
        break;
    case 25:
        ModuleTrace(21, 0, TRACE_NORMAL, "List Real Clients");
        gState.first = false;
        gState.fourth = type != 1000014;
        CoreListClients(message, action, 1, 0);
        break;
    default:
        /* 13, 19 and those beyond 25: nothing but the trace */
        ModuleTrace(20, 0, TRACE_NORMAL, "unknown action %ld\n", long(action->action));
        break;
    }
}

/* doAction - PLUGIN_DO_ACTION_MSG (1701) */
int32_t doAction(MsgMessageO* message, void*) {
    if (!MsgIsFromAChannel(message)) {
        ModuleTrace(30, 0, TRACE_ALWAYS, "Do Action request not from a channel - will quit");
        return eMsgWaitResultExit;
    }
    auto* action = static_cast<CoreDoActionO*>(message->body);
    if (!ObjCheckType(action, PLUGIN_DO_ACTION_MAGIC)) {
        ModuleTrace(31, 0, TRACE_ALWAYS, "Bad object in DO_ACTION request");
        return eMsgWaitResultHandled;
    }
    ModuleTrace(32, 0, TRACE_NORMAL, "Got request to DO_ACTION %ld", long(action->action));
    CoreGetAuthCookie(message);
    if (action->action != 16) {
        auto* node = static_cast<GuiTreeDataO*>(action->node);
        const char* virtualClient =
            ObjCheckType(node, GUI_TREE_DATA_MAGIC) && node->view.value == CORE_NODE_VIRTUAL ? node->view.text
                                                                                             : nullptr;
        PlgCheckPitVersion(gState.gui, action->pitVersion, virtualClient);
    }
    ObjRelease(&gState.stamp);
    if (ObjCheckType(action->cookie, OBJ_INTEGER_MAGIC)) {
        ObjIncRefCount(action->cookie);
        gState.stamp = static_cast<ObjIntegerO*>(action->cookie);
    }
    dispatchAction(message, action);
    return eMsgWaitResultHandled;
}

/* screenCallback - PLUGIN_SCREEN_CALLBACK_MSG (1711) by the screen on show */
int32_t screenCallback(MsgMessageO* message, void*) {
    ModuleTrace(40, 0, TRACE_NORMAL, "Got plugin screen callback");
    switch (gState.screenKind) {
    case CORE_SCREEN_REMOVE_LIST:
        CoreRemoveListCallback(message);
        return eMsgWaitResultHandled;
    case CORE_SCREEN_REMOVE_CONFIRM:
        CoreRemoveConfirmCallback(message);
        return eMsgWaitResultHandled;
    case CORE_SCREEN_DESCRIPTION:
        CoreDescriptionCallback(message);
        return eMsgWaitResultHandled;
    case CORE_SCREEN_CLUSTER_INSTALL:
    case CORE_SCREEN_CLUSTER_EDIT:
        CoreClusterInstallCallback(message);
        return eMsgWaitResultHandled;
    case CORE_SCREEN_CLUSTER_CONFIRM:
        CoreClusterConfirmCallback(message);
        return eMsgWaitResultHandled;
    default:
        break;
    }
    /* No removal or description screen is open: the callback closes. */
    hv::ScopedObject<ObjBooleanO> yes(ObjBooleanNew(1));
    sendToGui(PLUGIN_CLOSE_SCREEN_MSG, yes.p);
    return eMsgWaitResultHandled;
}

struct Handler {
    int32_t type;
    MsgWaitHandlerT handler;
};

/* The messages of both tables whose Parts have landed, in the order of the tables. */
const Handler kCommon[] = {
    {MSG_CONNECT_MSG, CoreScanConnect},
    {MSG_CONNECTED_MSG, CoreScanConnected},
    {MSG_CHANNEL_DOWN_MSG, channelDown},
    {MSG_CHANNEL_DOWN_MSG, CoreScanChannelDown},
    {PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, CoreScanTaskReturn},
    {PMGR_PROCESS_DIED_MSG, CoreScanProcessDied},
    {DEVMGR_GET_LIST_RETURN_MSG, CoreScanListReturn},
    {DEVMGR_FOUND_DEVICE_MSG, CoreScanFoundDevice},
    {MMGR_BACKUP_FILTER_REPLY_MSG, CoreBackupFilterReplyHandler},
    {CORE_PLG_VALIDATE_PIT_MSG, validatePit},
    {CORE_PLG_GET_AVAILABLE_MACHINES_MSG, CoreGetAvailableMachinesHandler},
    {CORE_PLG_REMOVE_MACHINE_MSG, CoreRemoveMachineHandler},
    {CORE_PLG_ADD_CLIENT_MSG, CoreAddClientHandler},
    {CORE_PLG_ADD_SERVER_MSG, CoreAddServerHandler},
    {CORE_PLG_SET_DEFAULT_SERVER_MSG, CoreSetDefaultServerHandler},
    {CORE_PLG_FIND_MACHINE_MSG, CoreFindMachineHandler},
    {CORE_PLG_GET_DEVICE_PICTURE_MSG, CoreGetDevicePictureHandler},
    {CORE_PLG_GET_DEVICE_TEMPLATES_MSG, CoreGetDeviceTemplatesHandler},
    {CORE_PLG_GET_FULL_DEVICE_TEMPLATE_MSG, CorePlgGetFullDeviceTemplate},
    {CORE_PLG_GET_CLIENT_LIST_MSG, CoreGetClientListHandler},
    {CORE_PLG_RESTORE_SEARCH_MSG, CoreRestoreSearchHandler},
    {CORE_PLG_GET_VERSION_AND_RELEASE_MSG, CoreVersionAndReleaseHandler},
    {CORE_PLG_GET_SERVER_PROPERTIES_SCREEN_MSG, CorePropertiesScreenHandler},
    {CORE_PLG_GET_CLIENT_PROPERTIES_SCREEN_MSG, CorePropertiesScreenHandler},
    {CORE_PLG_INSTALL_SOFTWARE_MSG, CoreInstallSoftwareHandler},
    {CORE_PLG_REMOVE_SOFTWARE_MSG, CoreRemoveSoftwareHandler},
    {CORE_PLG_INSTALL_CLUSTER_SOFTWARE_REQ_MSG, CorePlgInstallClusterSoftware},
    {CORE_PLG_GET_OEM_CONFIG_MSG, CoreOemConfigHandler},
    {CORE_PLG_GET_HALVOREN_FILE_MSG, CoreGetFileHandler},
    {PLUGIN_DO_ACTION_MSG, doAction},
    {PLUGIN_SCREEN_CALLBACK_MSG, screenCallback},
    {PLUGIN_CANCEL_MSG, cancel},
    {NMGR_MACHINE_STATUS_RESULTS_MSG, CoreMachineStatusResults},
    {NMGR_MACHINE_REMOVE_RESULT_MSG, CoreRemoveMachineResult},
    {NMGR_MACHINE_NAME_RESULT_MSG, CoreMachineNameResult},
    {CORE_PLG_CLIENT_CONFIGURE_MSG, CoreConfigureHandler},
    {CORE_PLG_CLIENT_CONFIGURE_REPLY_MSG, CoreConfigureReplyHandler},
    {-1, nullptr},
};
const Handler kTableA[] = {
    {CORE_PLG_GET_REAL_CLIENT_LIST_MSG, CoreGetRealClientListHandler},
    {-1, nullptr},
};
const Handler kTableB[] = {
    {CORE_REMOVE_SERVER_MSG, CoreRemoveServerHandler},
    {CORE_GET_SERVER_INFO_MSG, CoreServerInfoHandler},
    {-1, nullptr},
};

void registerTable(const Handler* tail) {
    for (const Handler* h = kCommon; h->type != -1; h++)
        MsgWaitAddHandler(h->type, h->handler, nullptr);
    for (const Handler* h = tail; h->type != -1; h++)
        MsgWaitAddHandler(h->type, h->handler, nullptr);
}

/* runLoop - serve until a handler ends the loop */
void runLoop() {
    hv::AwaitEntitledKill();
}

void rememberSource(PmgrTaskExtO* task) {
    const char* machine = task->requester != nullptr ? MsgGetMachineName(task->requester) : nullptr;
    gState.source = machine != nullptr ? machine : "";
    ModuleTrace(50, 0, TRACE_NORMAL, "Source of task = '%s'", gState.source.c_str());
}

/* handleProcessTask - the browse service: the auditor, table A, the GUI channel, the loop */
void handleProcessTask(PmgrTaskExtO* task, bool openGui) {
    if (!AudConnect(gState.source.c_str())) {
        ModuleTrace(51, 0, TRACE_ALWAYS,
                    "HandleProcessTask: failed to connect to auditor on %s for interface %d",
                    gState.source.c_str(), int(task->interfaceType));
        return;
    }
    ModuleTrace(52, 0, TRACE_NORMAL, "Connected to auditor on %s", gState.source.c_str());
    registerTable(kTableA);
    LogSetClass("System");
    LogSetAddress(task->requester);
    if (openGui) {
        ModuleTrace(53, 0, TRACE_NORMAL, "Make Message Channel Connection available for GUI");
        if (!PlgConnectToGuiInternal(&gState.gui, task, 1, 1) || gState.gui == nullptr) {
            ModuleTrace(54, 0, TRACE_ALWAYS, "Failed to connect to gui");
            return;
        }
    }
    ModuleTrace(55, 0, TRACE_NORMAL, "Up and running in browse interface");
    runLoop();
    ModuleTrace(56, 0, TRACE_NORMAL, "Browse inteface complete, why are we here?");
}

void helloTask(PmgrTaskExtO* task) {
    rememberSource(task);
    if (StrCompareNoCase(gState.source.c_str(), CoreLocalName()) != 0) {
        ModuleTrace(60, 0, TRACE_ALWAYS, "Received request on PROC_INTERFACE_HELLO not from local machine.");
        return;
    }
    registerTable(kTableB);
    /* The local GUI's log messages go to this machine's log daemon, as a browse's go to its
     * requester's. */
    LogSetClass("System");
    LogSetAddress(task->requester);
    if (!PlgConnectToGuiInternal(&gState.gui, task, 1, 1) || gState.gui == nullptr) {
        ModuleTrace(61, 0, TRACE_ALWAYS, "Failed to connect to gui");
        return;
    }
    ModuleTrace(62, 0, TRACE_NORMAL, "Up and running in hello interface");
    runLoop();
}

/* agentTask - the GUI's start-up: one OEM splash request on the channel, answered */
void agentTask(PmgrTaskExtO* task) {
    rememberSource(task);
    if (!PlgConnectToGuiInternal(&gState.gui, task, 1, 1) || gState.gui == nullptr) {
        ModuleTrace(63, 0, TRACE_ALWAYS, "Failed to connect to GUI");
        return;
    }
    ModuleTrace(64, 0, TRACE_NORMAL, "Waiting for OEM_SPLASH request");
    hv::ScopedObject<MsgMessageO> request(CoreWaitGuiAnswer(gState.gui, CORE_PLG_GET_OEM_SPLASH_INFO_MSG));
    if (request.p != nullptr)
        CoreOemSplashInfoHandler(request.p, nullptr);
}

void cliSession(PmgrTaskExtO* task) {
    rememberSource(task);
    if (task->requester != nullptr && MsgSendObject(task->requester, CLI_PROCESS_READY_MSG, nullptr) == 1) {
        hv::ScopedObject<TimeTimeoutO> limit;
        hv::ScopedObject<MsgMessageO> connect;
        if (TimeCreateAndSetTimeout(limit.out(), kProxyConnectSeconds, 0) &&
            MsgWaitExclusiveWithTimeout(connect.out(), task->requester, MSG_CONNECT_MSG, limit.p) ==
                eMsgWaitResultSuccess &&
            connect.p != nullptr) {
            if (!MsgChannelCompleteInternal(&gState.gui, connect.p, 1, 1, 1))
                ModuleTrace(70, 0, TRACE_ALWAYS, "Failed to complete the channel of the proxy");
        } else {
            ModuleTrace(71, 0, TRACE_ALWAYS, "No channel from the proxy");
        }
    }
    ModuleTrace(72, 0, TRACE_NORMAL, "Msg channel to proxy open. Run the session...");
    handleProcessTask(task, false);
}

void runTask(MsgMessageO* message) {
    auto* task = static_cast<PmgrTaskExtO*>(message->body);
    if (!ObjCheckType(task, PMGR_TASK_EXT_MAGIC)) {
        ModuleTrace(80, 0, TRACE_ALWAYS, "Failed to get task object from message");
        return;
    }
    gState.interfaceType = task->interfaceType;
    switch (task->interfaceType) {
    case PROC_INTERFACE_BROWSE:
        rememberSource(task);
        handleProcessTask(task, true);
        break;
    case PROC_INTERFACE_HELLO:
        helloTask(task);
        break;
    case PROC_INTERFACE_AGENT:
        agentTask(task);
        break;
    case PROC_INTERFACE_GET_TABLE:
        CorePlgGiveTable(task);
        break;
    case PROC_INTERFACE_GET_TABLE_FIELDS:
        CorePlgGiveTableFields(task);
        break;
    case kInterfaceCliSession:
        cliSession(task);
        break;
    case kInterfaceCompress:
        if (CoreCompressorStart(task))
            runLoop();
        break;
    case kInterfaceClusterInstall:
        CoreClusterInstallTask(task);
        break;
    default:
        ModuleTrace(81, 0, TRACE_ALWAYS, "Interface '%ld' not valid for core plugin",
                    long(task->interfaceType));
        break;
    }
}

} // namespace

CoreState& CoreGlobal(void) {
    return gState;
}

const char* CoreLocalName(void) {
    const char* name = SysLocalMachineName();
    return name != nullptr ? name : "";
}

const char* CoreText(const char* text, int32_t id) {
    const char* found = LocaleGetStaticString(text, id);
    return found != nullptr ? found : text;
}

const char* CoreNodeName(void* node) {
    return ObjCheckType(node, GUI_TREE_DATA_MAGIC) ? static_cast<GuiTreeDataO*>(node)->view.text : nullptr;
}

void CoreSendErrorToGui(const char* text) {
    if (gState.gui != nullptr)
        PluginErrorToGui(gState.gui, text);
}

int main(int argc, char** argv) {
    setvbuf(stderr, nullptr, _IONBF, 0);
    std::string log = std::string("hvcoreplg") + (argc == 2 ? argv[1] : "") + ".log";
    if (argc != 2 || !ProcInitializeTags(PROC_TAG_START, PROC_TAG_NEW_STYLE_TASKS, 1, PROC_TAG_WAITS_FOR_TASK,
                                         1, PROC_TAG_ID_TEXT, argv[1], PROC_TAG_TITLE, "Core Plugin",
                                         PROC_TAG_TRACE_FILE, log.c_str(), PROC_TAG_END)) {
        fprintf(stderr, "Failed to initialize core plugin\n");
        return 1;
    }
    ModuleTrace(90, 0, TRACE_NORMAL, "Waiting to be given a task");
    MsgMessageO* task = nullptr;
    if (MsgWaitMessageWithTimeout(&task, nullptr, PMGR_TASK_MSG, nullptr) == 1 && task != nullptr) {
        ModuleTrace(91, 0, TRACE_NORMAL, "Got task");
        runTask(task);
        ModuleTrace(92, 0, TRACE_NORMAL, "Task complete");
    } else {
        ModuleTrace(93, 0, TRACE_ALWAYS, "Failed to get initial task message");
    }
    ObjRelease(&task);
    ProcCleanup(0);
    return 0;
}
