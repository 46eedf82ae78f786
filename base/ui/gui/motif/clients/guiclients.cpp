/*
 * guiclients - the client management screen (see guiclients.h). The one record is the
 * module's own; replies find it without a context. The clients tree is shown by its holder
 * (the holder's tree is the one updates go to); the machines tree is rebuilt whole from each
 * available machines answer, and the old one released once the holder shows the new one.
 */
#include "guiclients.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <Xm/FileSB.h>
#include <Xm/Form.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include "clientlayout.h"
#include "core/filesys.h"
#include "core/locale.h"
#include "core/machinfo.h"
#include "core/memory.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/pathwrappers.h"
#include "core/strbase.h"
#include "core/treewalk.h"
#include "guiclock.h"
#include "guilogon.h"
#include "guireply.h"
#include "guiscreenkit.h"
#include "guiservices.h"
#include "guitreeupd.h"
#include "guiwinpos.h"
#include "hv/tracemodule.h"
#include "messages/coreplg.h"
#include "messages/msgaud.h"
#include "messages/msgtypes.h"
#include "messages/plgaction.h"
#include "plugin/plgpackage.h"

HV_TRACE_MODULE("CLIENTMGMNT")

namespace {

const char kHelpPage[] = "halvoren.html";
const char kCorePlugin[] = "Core Plugin";

/* Handles of create_CL_clientMgmntShell and create_CL_clientForm used here. */
enum {
    CL_shell = 0,
    CL_logo = 2,
    CL_fileMenu = 5,
    CL_close = 6,
    CL_viewMenu = 8,
    CL_viewClients = 9,
    CL_viewGroups = 10,
    CL_clusterMenu = 12,
    CL_createCluster = 13,
    CL_helpMenu = 15,
    CL_currentTopic = 16,
    CL_help = 17,
    CL_serverInput = 20,
    CL_serverButton = 21,
    CL_serverList = 23,
    CL_tabForm = 24,
    CL_tipFrame = 26,
    CL_tipBar = 27,
    CL_logonLabel = 29,
    CL_timeDate = 31
};
enum {
    CF_form = 0,
    CF_clientsDa = 1,
    CF_clientsH = 2,
    CF_clientsV = 3,
    CF_machinesDa = 4,
    CF_machinesH = 5,
    CF_machinesV = 6,
    CF_findInput = 7,
    CF_findButton = 8
};

GuiClientMgmntScreen gScreen;

char* Copy(const char* text) {
    return text != nullptr ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
}

void Free(char** text) {
    if (*text != nullptr)
        MemFree(text);
    *text = nullptr;
}

Widget Shell() {
    return gScreen.widgets != nullptr ? gScreen.widgets[CL_shell] : nullptr;
}

/* Box - a message box over the screen */
void Box(int32_t kind, const std::string& text) {
    GuiDisplayDialogBox(kind, Shell(), text.c_str(), &gScreen.busy);
}

const char* Text(const char* text, int32_t id) {
    return LocaleGetStaticString(text, id);
}

/* Selected - the server selected in the combo (free()d by the caller), or null */
char* Selected() {
    return gScreen.serverCombo != nullptr ? GuiGetComboSelection(gScreen.serverCombo) : nullptr;
}

/* ToServer - a request to the selected server's service */
bool ToServer(const char* service, int32_t type, void* body, void* context) {
    char* server = Selected();
    if (server == nullptr)
        return false;
    bool sent = gsk::Send(GuiClientMgmntProcessResults, context, server, server, service, 1, type, body,
                          Shell(), &gScreen.busy);
    free(server);
    return sent;
}

/* ToClient - a request to a client's own "Core Plugin", reached through the selected server */
bool ToClient(const char* machine, int32_t type, void* body, void* context) {
    char* server = Selected();
    if (server == nullptr || machine == nullptr) {
        free(server);
        return false;
    }
    bool sent = gsk::Send(GuiClientMgmntProcessResults, context, server, machine, kCorePlugin, 1, type, body,
                          Shell(), &gScreen.busy);
    free(server);
    return sent;
}

/* TakeOutTrees - both trees out of their holders and emptied */
void TakeOutTrees() {
    gsk::EmptyTree(gScreen.clientsHolder, gScreen.clientsTree);
    gsk::EmptyTree(gScreen.machinesHolder, gScreen.machinesTree);
}

/* CheckAccess - action 16 of the clients view on a client's own "Core Plugin" */
void CheckAccess(TreeNodeO* node) {
    PluginDoActionO* action = gsk::AccessCheck(node, GUI_VIEW_CLIENTS);
    if (action == nullptr)
        return;
    action->flag = node->open;
    ToClient(GuiGetNodeRealName(gsk::NodeData(node)), PLUGIN_DO_ACTION_MSG, action, node);
    ObjRelease(&action);
}

/* AddClient - the core plug-in made the machine a client: it goes first in the clients tree. A
   false answer added nothing (the list could not be read or saved): the machine stays where it is. */
void AddClient(GuiAsyncRequestO* request, void* body) {
    GuiTreeDataO* data = gsk::ContextData(request);
    bool added = !ObjCheckType(body, OBJ_BOOLEAN_MAGIC) || static_cast<ObjBooleanO*>(body)->value;
    if (data == nullptr || !added) {
        Box(GUI_DIALOG_FAILURE, Text("Error Adding Client", 3936));
        return;
    }
    TreeNodeO* node = gsk::AddFirst(data, 2, gScreen.clientsHolder, &gScreen.clientsTree);
    if (node != nullptr)
        CheckAccess(node);
    GuiClientRequestMachines();
}

/* InTree - whether a machine of that name is among a tree's nodes */
bool InTree(TreeO* tree, const char* name) {
    return tree != nullptr && name != nullptr && GuiIsNameInTree(tree, name);
}

void FoundMachine(CoreFindMachineResultO* result) {
    const char* name = result->name != nullptr ? result->name : "";
    char text[gsk::kDetailsLimit];
    if (!result->found) {
        snprintf(text, sizeof text, "%s \"%s\"", Text("Unable to contact Halvoren on machine", 3942), name);
        Box(GUI_DIALOG_WARNING, text);
        return;
    }
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Check if %s is in list", name);
    if (InTree(GuiTreeHolderTree(gScreen.machinesHolder), name)) {
        snprintf(text, sizeof text, "%s \"%s\" %s", Text("Machine", 3938), name,
                 Text("is already in available machines list", 3939));
        Box(GUI_DIALOG_INFORMATION, text);
    } else if (InTree(GuiTreeHolderTree(gScreen.clientsHolder), name)) {
        snprintf(text, sizeof text, "%s \"%s\" %s", Text("Machine", 3940), name,
                 Text("is already a client", 3941));
        Box(GUI_DIALOG_INFORMATION, text);
    } else {
        GuiClientRequestMachines();
    }
}

/* ShowMachines - the available machines answer becomes the machines tree */
void ShowMachines(void* body) {
    char* server = Selected();
    TreeO* fresh = nullptr;
    /* An answer that leaves no machine out of the clients still replaces the tree: the machine
       last added must not stay on show as available. */
    if (ObjCheckType(body, LIST_MAGIC))
        GuiBuildAvailableMachinesTree(static_cast<ListO*>(body), GuiTreeHolderTree(gScreen.clientsHolder),
                                      &fresh, 0, server);
    if (fresh != nullptr)
        gsk::ShowFreshTree(gScreen.machinesHolder, &gScreen.machinesTree, fresh);
    free(server);
}

void GroupAdded(void* body) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "GUI got a  AUD_ADD_CLIENT_GROUP_RESPONSE_MSG");
    auto* response = ObjCheckType(body, AUD_ADD_CLIENTGROUP_RESPONSE_MAGIC)
                         ? static_cast<AudAddClientGroupResponseO*>(body)
                         : nullptr;
    if (response != nullptr && response->success) {
        GuiTreePanelFill(gScreen.groupsPanel, GUI_VIEW_CLIENT_GROUPS, 0);
        return;
    }
    char text[1024];
    snprintf(text, sizeof text, "Failed to add client group - '%s'",
             response != nullptr && response->error != nullptr ? response->error : "");
    Box(GUI_DIALOG_FAILURE, text);
}

/* PerformMethod - a method of the server's, or one of the GUI's own */
void PerformMethod(GuiAsyncRequestO* request, PitMethodO* method, const char* trace);

void Configure(GuiTreeDataO* data) {
    const char* machine = GuiGetNodeRealName(data);
    int32_t major = MachInfoHVVersionMajor(machine);
    if (major > 6) {
        char* server = Selected();
        gScreen.configureScreen =
            GuiCreateRemoteConfigScreen(Shell(), &gScreen.busy, gScreen.user, server, machine);
        free(server);
        return;
    }
    Box(GUI_DIALOG_FAILURE, Text("The selected client does not support this feature.", 3937));
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Unable to configure client, version was %ld",
                static_cast<long>(major));
}

void SetInstallTarget(const char* machine) {
    Free(&gScreen.installTarget);
    gScreen.installTarget = Copy(machine);
}

/* OwnAction - the GUI's actions on the first selected node */
void OwnAction(GuiAsyncRequestO* request, PitMethodO* method) {
    GuiTreeDataO* data = gsk::FirstData(request);
    TreeNodeO* node = gsk::FirstNode(request);
    const char* machine = data != nullptr ? GuiGetNodeRealName(data) : nullptr;
    switch (method->methodId) {
    case 1: {
        if (data == nullptr) {
            Box(GUI_DIALOG_FAILURE, Text("Error Adding Client", 3935));
            break;
        }
        ObjStringO* name = ObjStringNew(machine);
        ToServer(kCorePlugin, CORE_PLG_ADD_CLIENT_MSG, name, data);
        ObjRelease(&name);
        break;
    }
    case 3:
        if (data != nullptr)
            gsk::ShowMachineDetails(Shell(), gsk::MachineDetails(data->view.stanza, "\n\r"));
        break;
    case 10:
        if (data != nullptr)
            Configure(data);
        break;
    case 13:
    case 14:
        gsk::ShowHelp(method, Shell(), gScreen.methodsReply);
        break;
    case 17:
        CheckAccess(node);
        break;
    case 23:
        ToClient(machine, CORE_PLG_GET_CLIENT_PROPERTIES_SCREEN_MSG, nullptr, node);
        break;
    case 24:
        SetInstallTarget(machine);
        ToClient(machine, CORE_PLG_GET_VERSION_AND_RELEASE_MSG, nullptr, nullptr);
        break;
    case 25:
        SetInstallTarget(machine);
        ToClient(machine, CORE_PLG_REMOVE_SOFTWARE_MSG, nullptr, nullptr);
        break;
    case 26: {
        ObjStringO* name = ObjStringNew(machine);
        ToServer(kCorePlugin, CORE_PLG_REMOVE_MACHINE_MSG, name, node);
        ObjRelease(&name);
        break;
    }
    default:
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Method not for gui");
        break;
    }
}

void PerformMethod(GuiAsyncRequestO* request, PitMethodO* method, const char* trace) {
    if (gsk::ForGui(method)) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, trace, static_cast<long>(method->methodId));
        OwnAction(request, method);
        return;
    }
    char* server = Selected();
    GuiDoPluginMethod(request, method, server, GuiClientMgmntProcessResults, nullptr, nullptr, Shell(),
                      &gScreen.busy, nullptr);
    free(server);
}

/* RequestMethods - the tree holders ask for the methods of a node */
void RequestMethods(TreeNodeO* node, int32_t viewType, int32_t index, int32_t x, int32_t y, int32_t action) {
    char* server = Selected();
    if (server == nullptr || node == nullptr) {
        free(server);
        return;
    }
    GuiAsyncRequestO* request =
        gsk::MethodRequest(node, viewType, index, x, y, action, server, GuiClientMgmntProcessResults);
    gsk::Start(request, Shell(), &gScreen.busy);
    ObjRelease(&request);
    free(server);
}

/* InstallFile - the file dialog's OK: the distribution goes to the install target */
void InstallFileCB(Widget dialog, XtPointer, XtPointer call) {
    auto* cbs = static_cast<XmFileSelectionBoxCallbackStruct*>(call);
    char* path = nullptr;
    if (cbs != nullptr && cbs->value != nullptr)
        path = static_cast<char*>(
            XmStringUnparse(cbs->value, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
    XtUnmanageChild(dialog);
    if (path == nullptr || path[0] == '\0' || path[strlen(path) - 1] == '/') {
        Box(GUI_DIALOG_FAILURE, Text("No file Selected", 3948));
        XtFree(path);
        return;
    }
    void* distribution = nullptr;
    int32_t read = GuiClientReadDistribution(path, &distribution);
    char text[1024];
    if (read == 0) {
        snprintf(text, sizeof text, "%s\n\n%s\n\n%s", Text("Installation Error", 3946),
                 Text("The selected file could not be opened", 3947), path);
        Box(GUI_DIALOG_FAILURE, text);
    } else if (read < 0) {
        snprintf(text, sizeof text, "%s\n\n%s\n\n%s", Text("Installation Error", 3944),
                 Text("The selected file is not a valid module distribution file", 3945), path);
        Box(GUI_DIALOG_FAILURE, text);
    } else {
        ToClient(gScreen.installTarget, CORE_PLG_INSTALL_SOFTWARE_MSG, distribution, nullptr);
    }
    ObjRelease(&distribution);
    XtFree(path);
}

void CancelFileCB(Widget dialog, XtPointer, XtPointer) {
    XtUnmanageChild(dialog);
}

void CloseCB(Widget, XtPointer, XtPointer) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Close Client Management Screen");
    if (!gScreen.built)
        return;
    TakeOutTrees();
    XtPopdown(Shell());
    gScreen.busy = 0;
}

void ViewCB(Widget, XtPointer tab, XtPointer) {
    GuiSelectTab(gScreen.tabs, gsk::IndexOf(tab));
}

void ClusterCB(Widget, XtPointer, XtPointer) {
    char* server = Selected();
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Sending CORE_PLG_INSTALL_CLUSTER_SOFTWARE_REQ_MSG to server %s.",
                server != nullptr ? server : "(null)");
    free(server);
    ToServer(kCorePlugin, CORE_PLG_INSTALL_CLUSTER_SOFTWARE_REQ_MSG, nullptr, nullptr);
}

void FindCB(Widget, XtPointer, XtPointer) {
    char* name = XmTextFieldGetString(gScreen.clientWidgets[CF_findInput]);
    ObjStringO* body = ObjStringNew(name != nullptr ? name : "");
    ToServer(kCorePlugin, CORE_PLG_FIND_MACHINE_MSG, body, nullptr);
    ObjRelease(&body);
    XtFree(name);
}

void AddGroupCB(Widget, XtPointer, XtPointer) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Adding new client group");
    AudAddClientGroupRequestO* request = nullptr;
    if (!ObjCreate(&request, AudAddClientGroupRequestO, AUD_ADD_CLIENTGROUP_REQUEST_MAGIC,
                   AUD_ADD_CLIENTGROUP_REQUEST_FORMAT, MemGetDefaultPoolId()))
        return;
    ObjIntegerO* context = ObjIntegerNew(1);
    ToServer("Auditor", AUD_ADD_CLIENTGROUP_REQUEST_MSG, request, context);
    ObjRelease(&context);
    ObjRelease(&request);
}

void ServerChosen(GuiComboT* combo, int32_t, const char*, void*) {
    char* server = GuiGetComboSelection(combo);
    if (server == nullptr)
        return;
    if (gScreen.user == nullptr && GuiGetLogonUserName() != nullptr)
        gScreen.user = Copy(GuiGetLogonUserName());
    char* user = GuiLogonToServer(Shell(), &gScreen.busy, gsk::IndexData(1), server, gScreen.user,
                                  gScreen.server, combo, GuiClientLogonDone);
    if (user != nullptr) {
        GuiClientLogonDone(user, server, gsk::IndexData(1));
        MemFree(&user);
    } else {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "no logon cookie for %s and it's not a legacy server", server);
    }
    free(server);
}

void BuildFileDialog() {
    Arg args[2];
    XmString title = XmStringCreateLocalized(const_cast<char*>(Text("File Selection", 3958)));
    char* packages = PathHomeBuild("packages", nullptr);
    XmString directory = XmStringCreateLocalized(packages != nullptr ? packages : const_cast<char*>("."));
    XtSetArg(args[0], XmNdialogTitle, title);
    XtSetArg(args[1], XmNdirectory, directory);
    gScreen.fileDialog = XmCreateFileSelectionDialog(Shell(), const_cast<char*>("filesb"), args, 2);
    XmStringFree(title);
    XmStringFree(directory);
    if (packages != nullptr)
        MemFree(&packages);
    XtAddCallback(gScreen.fileDialog, XmNcancelCallback, CancelFileCB, nullptr);
    XtAddCallback(gScreen.fileDialog, XmNokCallback, InstallFileCB, nullptr);
    Widget text = XmFileSelectionBoxGetChild(gScreen.fileDialog, XmDIALOG_TEXT);
    if (text != nullptr)
        XtVaSetValues(text, XtVaTypedArg, XmNbackground, XmRString, "white", 6, nullptr);
    XtUnmanageChild(gScreen.fileDialog);
}

void BuildGroupsTab() {
    Widget tab = GuiGetTabForm(gScreen.tabs, 2);
    gScreen.groupTabForm = XtVaCreateManagedWidget(
        "clientGroupForm", xmFormWidgetClass, tab, XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment,
        XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
    XmString label = XmStringCreateLocalized(const_cast<char*>(Text("Add Client Group", 3951)));
    gScreen.addGroupButton =
        XtVaCreateManagedWidget("Add Client Group", xmPushButtonWidgetClass, gScreen.groupTabForm,
                                XmNlabelString, label, XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 5,
                                XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 5, nullptr);
    XmStringFree(label);
    gScreen.groupsForm = XtVaCreateManagedWidget(
        "clientGroupTabForm", xmFormWidgetClass, gScreen.groupTabForm, XmNtopAttachment, XmATTACH_WIDGET,
        XmNtopWidget, gScreen.addGroupButton, XmNbottomAttachment, XmATTACH_FORM, XmNleftAttachment,
        XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
}

void Hook() {
    Widget* w = gScreen.widgets;
    gsk::HookFrame(w, CL_logo, CL_timeDate, CL_tipFrame, CL_tipBar,
                   {CL_fileMenu, CL_helpMenu, CL_viewMenu, CL_clusterMenu});
    static const struct {
        int item;
        const char* text;
        int32_t id;
    } tips[] = {
        {CL_close, "Closes the current screen", 3952},
        {CL_currentTopic, "View help on the current page", 3953},
        {CL_help, "View help contents", 3954},
        {CL_viewClients, "Select tab Clients", 3955},
        {CL_viewGroups, "Select tab Client Groups", 3956},
        {CL_createCluster, "Display Virtual Client installation screen", 3957},
    };
    for (const auto& tip : tips)
        GuiAddMenuTip(w[tip.item], Text(tip.text, tip.id));
    XtAddCallback(w[CL_close], XmNactivateCallback, CloseCB, nullptr);
    XtAddCallback(w[CL_viewClients], XmNactivateCallback, ViewCB, gsk::IndexData(1));
    XtAddCallback(w[CL_viewGroups], XmNactivateCallback, ViewCB, gsk::IndexData(2));
    XtAddCallback(w[CL_createCluster], XmNactivateCallback, ClusterCB, nullptr);
    for (int b : {CL_currentTopic, CL_help})
        XtAddCallback(w[b], XmNactivateCallback, GuiOpenHelpPage, const_cast<char*>(kHelpPage));
    gsk::HookWindowClose(w[CL_shell], CloseCB, nullptr);
}

} // namespace

extern "C" {

GuiClientMgmntScreen* GuiClientMgmntScreenRecord(void) {
    return gScreen.built ? &gScreen : nullptr;
}

/* GuiInitClientMgmnt - the screen built hidden */
void GuiInitClientMgmnt(Widget parent) {
    gScreen = GuiClientMgmntScreen{};
    gScreen.widgets = create_CL_clientMgmntShell(parent);
    if (gScreen.widgets == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to create the client management screen");
        return;
    }
    Widget* w = gScreen.widgets;
    const char* titles[] = {Text("Clients", 3949), Text("Client Groups", 3950)};
    gScreen.tabs = GuiCreateTabs(w[CL_tabForm], 2, titles);
    gScreen.clientWidgets = create_CL_clientForm(GuiGetTabForm(gScreen.tabs, 1));
    Widget* c = gScreen.clientWidgets;
    XtVaSetValues(c[CF_form], XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                  XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
    XtManageChild(c[CF_form]);
    BuildGroupsTab();
    Hook();

    gScreen.clientsTree = TreeNewFromPool(MemGetDefaultPoolId());
    gScreen.clientsHolder = GuiCreateTreeHolder(c[CF_clientsDa], c[CF_clientsH], c[CF_clientsV],
                                                GUI_VIEW_CLIENTS, 0, gScreen.clientsTree, RequestMethods);
    gScreen.machinesTree = TreeNewFromPool(MemGetDefaultPoolId());
    gScreen.machinesHolder =
        GuiCreateTreeHolder(c[CF_machinesDa], c[CF_machinesH], c[CF_machinesV], GUI_VIEW_AVAILABLE_MACHINES,
                            0, gScreen.machinesTree, RequestMethods);
    gScreen.serverCombo = GuiManageCombo(w[CL_serverInput], w[CL_serverButton], w[CL_serverList]);
    GuiAddComboCallback(gScreen.serverCombo, ServerChosen, nullptr);
    XtAddCallback(c[CF_findButton], XmNactivateCallback, FindCB, nullptr);
    /* Return in the field finds as the button does: the field is where the name was typed. */
    XtAddCallback(c[CF_findInput], XmNactivateCallback, FindCB, nullptr);
    gScreen.built = 1;
    BuildFileDialog();
    gScreen.groupsPanel =
        GuiTreePanelCreate(gScreen.groupsForm, GUI_VIEW_CLIENT_GROUPS, gsk::IndexData(1), nullptr,
                           &gScreen.widgets[CL_shell], &gScreen.busy, nullptr, 0, "client screen", nullptr);
    XtAddCallback(gScreen.addGroupButton, XmNactivateCallback, AddGroupCB, nullptr);
    GuiRegisterSizePosition(w[CL_shell]);
}

/* GuiOpenClientMgmntScreen - the main window's and the status screen's opener */
void GuiOpenClientMgmntScreen(Widget, XtPointer, XtPointer) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Open Client Management Screen");
    if (!gScreen.built)
        return;
    gScreen.busy = 0;
    GuiSelectTab(gScreen.tabs, 1);
    XtPopup(Shell(), XtGrabNone);
    GuiTreeRefresh(gScreen.clientsHolder);
    GuiTreeRefresh(gScreen.machinesHolder);
    GuiFillServerCombo(gScreen.serverCombo, Shell(), &gScreen.busy, 0);
    GuiComboSelectDefault(gScreen.serverCombo);
}

/* GuiCloseAllClientMgmntScreens - at log off: no servers, and closed */
void GuiCloseAllClientMgmntScreens(void) {
    if (!gScreen.built)
        return;
    GuiComboSetEmpty(gScreen.serverCombo);
    CloseCB(nullptr, nullptr, nullptr);
}

/* GuiClientLogonDone - the server's logon is there: the screen sets itself up for it */
void GuiClientLogonDone(const char* user, const char* server, void*) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Logon as %s successful, continuing with client management setup",
                user != nullptr ? user : "(null)");
    char* previous = gScreen.server;
    gScreen.server = Copy(server);
    Free(&previous);
    Free(&gScreen.user);
    gScreen.user = Copy(user);
    GuiSetLogonLabel(gScreen.widgets[CL_logonLabel], user);
    GuiClientMgmntSetup();
    GuiTreePanelChangeServer(gScreen.groupsPanel, server);
}

/* GuiClientMgmntSetup - empty trees, and the clients view's default method asked for */
void GuiClientMgmntSetup(void) {
    if (!gScreen.built)
        return;
    TakeOutTrees();
    XmTextFieldSetString(gScreen.clientWidgets[CF_findInput], const_cast<char*>(""));
    char* server = Selected();
    if (server == nullptr)
        return;
    GuiAsyncRequestO* request = nullptr;
    GuiBuildDefaultMethodRequest(&request, GUI_VIEW_CLIENTS, GuiClientMgmntProcessResults, server, nullptr);
    gsk::Start(request, Shell(), &gScreen.busy);
    ObjRelease(&request);
    free(server);
}

/* GuiClientRequestMachines - the machines the server knows (2119) */
void GuiClientRequestMachines(void) {
    ToServer(kCorePlugin, CORE_PLG_GET_AVAILABLE_MACHINES_MSG, nullptr, nullptr);
}

/* GuiClientMethodSelectedCB - an entry of the methods menu; data is the methods reply */
void GuiClientMethodSelectedCB(PitMethodO* method, void* data) {
    auto* reply = static_cast<GuiAsyncReturnO*>(data);
    if (method == nullptr || reply == nullptr)
        return;
    PerformMethod(reply->request, method, "The action %ld is for the GUI");
}

/* GuiClientMgmntProcessResults - every reply of the screen's requests */
void GuiClientMgmntProcessResults(GuiAsyncReturnO* reply) {
    if (reply == nullptr || !gScreen.built)
        return;
    int32_t final = GuiCheckFinalReply(reply->type, reply->jobNumber);
    switch (reply->type) {
    case DBPLG_DEFAULT_METHOD_MSG:
        if (ObjCheckType(reply->body, PIT_METHOD_MAGIC))
            PerformMethod(reply->request, static_cast<PitMethodO*>(reply->body),
                          "The default method %ld is for the GUI");
        break;
    case PLUGIN_UPDATE_TREE_MSG:
    case PLUGIN_UPDATE_TREE_KEEP_CONNECTION_MSG:
        GuiHandleTreeUpdate(reply, gScreen.clientsHolder, &gScreen.clientsTree, nullptr);
        GuiClientRequestMachines();
        break;
    case CORE_PLG_AVAILABLE_MACHINES_MSG:
        ShowMachines(reply->body);
        break;
    case DBPLG_METHODS_MSG:
        gsk::KeepBody(&gScreen.methodsReply, reply->body);
        GuiPopupMethodsMenu(reply, gScreen.clientWidgets[CF_clientsDa], GuiClientMethodSelectedCB);
        break;
    case CORE_PLG_ADD_CLIENT_REPLY_MSG:
        AddClient(reply->request, reply->body);
        break;
    case CORE_PLG_FIND_MACHINE_REPLY_MSG:
        if (ObjCheckType(reply->body, CORE_FIND_MACHINE_RESULT_MAGIC))
            FoundMachine(static_cast<CoreFindMachineResultO*>(reply->body));
        break;
    case CORE_PLG_VERSION_AND_RELEASE_MSG:
        XtManageChild(gScreen.fileDialog);
        XRaiseWindow(XtDisplay(gScreen.fileDialog), XtWindow(XtParent(gScreen.fileDialog)));
        break;
    case CORE_PLG_INSTALL_CLUSTER_SOFTWARE_REPLY_MSG: {
        int32_t type = reply->type;
        reply->type = PLUGIN_DISPLAY_DISPOSABLE_SCREEN_MSG;
        GuiHandlePluginReply(reply, Shell(), &gScreen.busy);
        reply->type = type;
        GuiClientMgmntSetup();
        break;
    }
    case AUD_ADD_CLIENTGROUP_RESPONSE_MSG:
        GroupAdded(reply->body);
        break;
    case PLUGIN_JOB_FAILED_MSG:
        if (ObjCheckType(reply->body, GUI_JOB_FAILED_MAGIC) &&
            static_cast<GuiJobFailedO*>(reply->body)->code == 4)
            Box(GUI_DIALOG_FAILURE,
                Text(
                    "Invalid Password\nClient has been added but you will not be able to browse, \nbackup or "
                    "restore until a correct password is supplied.",
                    3943));
        else
            GuiHandlePluginReply(reply, Shell(), &gScreen.busy);
        break;
    default:
        GuiHandlePluginReply(reply, Shell(), &gScreen.busy);
        break;
    }
    if (final)
        GuiUnbusyWindow(Shell(), &gScreen.busy);
}

/* GuiClientReadDistribution - the distribution of a file, its second object as the list's cookie */
int32_t GuiClientReadDistribution(const char* path, void** out) {
    *out = nullptr;
    FILE* stream = nullptr;
    if (path == nullptr || !FileSysFOpen(&stream, path, FILE_MODE_READ | FILE_MODE_BINARY))
        return 0;
    void* first = nullptr;
    void* second = nullptr;
    bool read =
        ObjReconstructFromFP(&first, stream) == 1 &&
        (ObjCheckType(first, DISTRIBUTION_MODULE_MAGIC) || ObjCheckType(first, DISTRIBUTION_MODULE_EX_MAGIC));
    if (read && ObjReconstructFromFP(&second, stream) == 1 && second != nullptr) {
        /* Both shapes keep the list in their sixth field. */
        ListO** list = ObjCheckType(first, DISTRIBUTION_MODULE_MAGIC)
                           ? &static_cast<DistributionModuleO*>(first)->unused
                           : &static_cast<DistributionModuleExO*>(first)->unused;
        if (*list == nullptr)
            *list = ListNewFromPool(0, MemGetDefaultPoolId());
        if (*list != nullptr) {
            ObjRelease(&(*list)->cookie);
            (*list)->cookie = second;
            second = nullptr;
        }
    }
    ObjRelease(&second);
    FileSysFClose(&stream);
    if (!read) {
        ObjRelease(&first);
        return -1;
    }
    *out = first;
    return 1;
}

} // extern "C"
