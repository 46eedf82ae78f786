/*
 * guibkreqs - the backup screen's list and tree requests and their replies (see guibkreqs.h).
 * The node kind of a reply is read from the request it answers: the node type of its
 * PLUGIN_DO_ACTION(_EXT) or of its DBPLG_GET_(DEFAULT_)METHOD(S) body.
 */
#include "guibkreqs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include "core/list.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/msgpacket.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/strbase.h"
#include "guiactions.h"
#include "guibackup.h"
#include "guibksubmit.h"
#include "guiservices.h"
#include "guitreeupd.h"
#include "hv/tracemodule.h"
#include "messages/msgmed.h"
#include "messages/msgtypes.h"
#include "messages/plgaction.h"
#include "plugin/plgloop.h"
#include "plugin/plgscreen.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedpolicy.h"
#include "scheduler/schedsets.h"

HV_TRACE_MODULE("GUI")

namespace {

/* Refreshes of the target tabs' device trees ask with their own kinds. */
const int32_t kDeviceRefresh = GUI_BACKUP_DEVICE_REFRESH, kManageDeviceRefresh = GUI_BACKUP_MANAGE_DEVICE_REFRESH;

char* ServerOf(GuiBackupScreen* s) {
    return s->serverCombo != nullptr ? GuiGetComboSelection(s->serverCombo) : nullptr;
}

/* KindOf - the node kind the request was made for, or -1 */
int32_t KindOf(GuiAsyncRequestO* request) {
    void* body = request != nullptr ? request->body : nullptr;
    if (ObjCheckType(body, PLUGIN_DO_ACTION_MAGIC))
        return static_cast<PluginDoActionO*>(body)->method;
    if (ObjCheckType(body, PLUGIN_DO_ACTION_EXT_MAGIC))
        return static_cast<PluginDoActionExtO*>(body)->method;
    bool methods =
        ObjCheckType(body, DBPLG_GET_METHODS_MAGIC) || ObjCheckType(body, DBPLG_GET_DEFAULT_METHOD_MAGIC);
    return methods ? static_cast<DbplgGetMethodsO*>(body)->type : -1;
}

/* Tree - the holder and tree variable of a node kind, false for a kind of no tree here */
bool Tree(GuiBackupScreen* s, int32_t kind, GuiTreeHolderT** holder, TreeO*** tree) {
    if (kind == GUI_BACKUP_SELECTION_TREE) {
        *holder = s->selectionHolder;
        *tree = &s->selectionTree;
        return true;
    }
    if (kind == GUI_BACKUP_DEVICE_TREE || kind == kDeviceRefresh) {
        *holder = s->target.holder;
        *tree = &s->target.devices;
        return true;
    }
    if (kind == GUI_BACKUP_MANAGE_DEVICE_TREE || kind == kManageDeviceRefresh) {
        *holder = s->manageTarget.holder;
        *tree = &s->manageTarget.devices;
        return true;
    }
    return false;
}

bool ForGui(PitMethodO* method) {
    ProcAddressO* address =
        method != nullptr && ObjCheckType(method->address, PROC_ADDRESS_MAGIC) ? method->address : nullptr;
    return address != nullptr && address->serviceName != nullptr && strcmp(address->serviceName, "GUI") == 0;
}

/* OwnAction - a method the GUI performs itself */
void OwnAction(GuiBackupScreen* s, PitMethodO* method) {
    Widget shell = s->widgets[BK_backupShell];
    switch (method->methodId) {
    case GUI_BACKUP_OWN_METHODS_HELP:
        GuiShowMethodsHelpCB(shell, ObjCheckType(s->lastMethods, LIST_MAGIC) ? s->lastMethods : nullptr,
                             nullptr);
        break;
    case GUI_BACKUP_OWN_PLUGIN_HELP:
        GuiShowPluginHelpCB(shell, method->helpFile, nullptr);
        break;
    default:
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Method not for gui");
        break;
    }
}

/* Perform - a method of a request: the GUI's own, or sent to its plug-in */
void Perform(GuiBackupScreen* s, GuiAsyncRequestO* request, PitMethodO* method) {
    if (ForGui(method)) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "The action %ld is for the GUI",
                    static_cast<long>(method->methodId));
        OwnAction(s, method);
        return;
    }
    char* server = ServerOf(s);
    TreeO* selection = KindOf(request) == GUI_BACKUP_SELECTION_TREE ? s->selectionTree : nullptr;
    GuiDoPluginMethod(request, method, server, GuiBackupProcessResults, nullptr, nullptr,
                      s->widgets[BK_backupShell], &s->busy, selection);
    free(server);
}

/* TreeUpdate - a plug-in's update into the tree of the request's kind */
void TreeUpdate(GuiBackupScreen* s, GuiAsyncReturnO* reply) {
    int32_t kind = KindOf(reply->request);
    GuiTreeHolderT* holder = nullptr;
    TreeO** tree = nullptr;
    if (!Tree(s, kind, &holder, &tree) || holder == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "not got correct object");
        return;
    }
    if (kind == GUI_BACKUP_DEVICE_TREE || kind == kDeviceRefresh)
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Got tree update for device tree");
    else if (kind != GUI_BACKUP_SELECTION_TREE)
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Got tree update for MANAGE device tree");
    GuiHandleTreeUpdate(reply, holder, tree, nullptr);
    /* The selection tree keeps only the user's ticks; a device tree is the one its tab shows. */
    if (kind != GUI_BACKUP_SELECTION_TREE && GuiTreeHolderTree(holder) != nullptr &&
        GuiTreeHolderTree(holder) != *tree) {
        ObjIncRefCount(GuiTreeHolderTree(holder));
        ObjRelease(tree);
        *tree = GuiTreeHolderTree(holder);
    }
}

/* Methods - the methods menu over the tree of the request's kind */
void Methods(GuiBackupScreen* s, GuiAsyncReturnO* reply) {
    GuiTreeHolderT* holder = nullptr;
    TreeO** tree = nullptr;
    Widget* widgets = nullptr;
    int32_t kind = KindOf(reply->request);
    if (!Tree(s, kind, &holder, &tree)) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "got a view that is not for the backup screen");
        return;
    }
    ObjRelease(&s->lastMethods);
    if (reply->body != nullptr) {
        ObjIncRefCount(reply->body);
        s->lastMethods = reply->body;
    }
    bool selection = kind == GUI_BACKUP_SELECTION_TREE;
    bool manage = kind == GUI_BACKUP_MANAGE_DEVICE_TREE || kind == kManageDeviceRefresh;
    widgets = selection ? s->selectionWidgets : manage ? s->manageTarget.widgets : s->target.widgets;
    int area = selection ? static_cast<int>(BKT_selectionDa) : static_cast<int>(BKT_targetDa);
    if (widgets != nullptr)
        GuiPopupMethodsMenu(reply, widgets[area], GuiBackupMethodChosenCB);
}

/* RestoreText - a combo's remembered text selected again, or put back as free text */
void RestoreText(GuiComboT* combo, Widget field, const char* text) {
    if (text != nullptr && text[0] != '\0' && !GuiComboSelectItem(combo, text))
        XmTextFieldSetString(field, const_cast<char*>(text));
}

/* TargetLists - the media manager's media IDs and group labels into the Target tab */
void TargetLists(GuiBackupScreen* s, void* body) {
    auto* targets =
        ObjCheckType(body, MEDMGR_MEDIA_TARGETS_MAGIC) ? static_cast<MedMgrMediaTargetsO*>(body) : nullptr;
    bool ok = targets != nullptr && targets->success != 0;
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Got target lists with %s", ok ? "TRUE" : "FALSE");
    GuiBackupTargetTab* tab = &s->target;
    if (tab->widgets == nullptr)
        return;
    char* group = XmTextFieldGetString(tab->widgets[BKT_labelSelectionInput]);
    if (ok) {
        GuiReplaceComboFromList(targets->labels, tab->mediaIds);
        GuiReplaceComboFromList(targets->groups, tab->groupLabels);
    } else {
        GuiComboSetEmpty(tab->mediaIds);
        GuiComboSetEmpty(tab->groupLabels);
    }
    RestoreText(tab->groupLabels, tab->widgets[BKT_labelSelectionInput], group);
    XtFree(group);
}

/* Clients - the core plug-in's client list, kept for the options screens and offered in the
   one shown; the duplication client combo gets them once per opening */
void Clients(GuiBackupScreen* s, void* body) {
    if (!ObjCheckType(body, LIST_MAGIC))
        return;
    ObjRelease(&s->clients);
    ObjIncRefCount(body);
    s->clients = static_cast<ListO*>(body);
    if (s->optionsScreen != nullptr && s->optionsForm != nullptr) {
        void* shown = nullptr;
        if (ObjDuplicate(&shown, s->optionsScreen) && shown != nullptr) {
            auto* plg = static_cast<PlgScreenO*>(shown);
            GuiBackupOfferClients(plg, s->slot);
            XtSetSensitive(s->optionsForm, True);
            GuiShowPluginOptionsScreen(plg, &s->optionsScreen, s->optionsForm, nullptr);
            ObjRelease(&plg);
        }
    }
    if (s->clientsOffered || s->advanced.widgets == nullptr)
        return;
    /* The shown choice stays; the clients come after "Server" and "Original Client". */
    char* shown = XmTextFieldGetString(s->advanced.widgets[BKT_runDupOnInput]);
    std::vector<std::string> names{LocaleGetStaticString("Server", 6308),
                                   LocaleGetStaticString("Original Client", 6309)};
    for (ListNodeO* n = s->clients->first; n != nullptr; n = n->next)
        if (ObjCheckType(n->item, OBJ_STRING_MAGIC) && ObjGetString(n->item) != nullptr &&
            std::find(names.begin(), names.end(), ObjGetString(n->item)) == names.end())
            names.push_back(ObjGetString(n->item));
    std::vector<const char*> texts;
    for (const std::string& name : names)
        texts.push_back(name.c_str());
    GuiReplaceComboList(s->advanced.dupClient, texts.data(), static_cast<int32_t>(texts.size()), 0);
    if (shown == nullptr || !GuiComboSelectItem(s->advanced.dupClient, shown))
        GuiComboSelectItem(s->advanced.dupClient, texts[0]);
    XtFree(shown);
    s->clientsOffered = 1;
}

/* PluginType - a new PLUGIN_TYPE_EXTENSION {name, id}, or null */
PluginTypeExtensionO* PluginType(const char* name, int32_t id) {
    PluginTypeExtensionO* type = nullptr;
    if (!ObjCreate(&type, PluginTypeExtensionO, PLUGIN_TYPE_EXTENSION_MAGIC, PLUGIN_TYPE_EXTENSION_FORMAT,
                   MemGetDefaultPoolId()))
        return nullptr;
    type->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    type->id = id;
    return type;
}

/* SendDefaultOptions - the options screen stored as the plug-in's default backup options set;
   the scheduler's answer is not waited for */
void SendDefaultOptions(GuiBackupScreen* s, PlgScreenO* screen, const char* name, int32_t id) {
    JobGuiSetRecordO* record = nullptr;
    SetSearchDetailsExtensionO* search = nullptr;
    SchedSaveSetRequestO* body = nullptr;
    ListO* types = ListNewFromPool(0, MemGetDefaultPoolId());
    PluginTypeExtensionO* type = PluginType(name, id);
    if (types != nullptr && type != nullptr && ListAddLastItem(types, type) == 1 &&
        ObjCreate(&search, SetSearchDetailsExtensionO, SET_SEARCH_DETAILS_EXTENSION_MAGIC,
                  SET_SEARCH_DETAILS_EXTENSION_FORMAT, MemGetDefaultPoolId()) &&
        ObjCreate(&record, JobGuiSetRecordO, JOB_GUI_SET_RECORD_MAGIC, JOB_GUI_SET_RECORD_FORMAT,
                  MemGetDefaultPoolId()) &&
        ObjCreate(&body, SchedSaveSetRequestO, SCHED_SAVE_SET_REQUEST_MAGIC, SCHED_SAVE_SET_REQUEST_FORMAT,
                  MemGetDefaultPoolId())) {
        ObjIncRefCount(types);
        search->details = types;
        std::string title = std::string(LocaleGetStaticString("Default Backup Options", 3907)) + " - " + name;
        record->name = StrDuplicateIntoPool(title.c_str(), MemGetDefaultPoolId());
        ObjIncRefCount(screen);
        record->object = screen;
        ListSetExtensionItem(&record->extension, search);
        body->table = StrDuplicateIntoPool("BackupSelOptionsSets", MemGetDefaultPoolId());
        ObjIncRefCount(record);
        body->record = record;
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Send the default options set \"%s\"", title.c_str());
        GuiBackupQueueRequest(s->slot, "Schedule Manager", SCHED_ADD_SET_REQUEST_MSG, body);
    }
    ObjRelease(&body);
    ObjRelease(&record);
    ObjRelease(&search);
    ObjRelease(&type);
    ObjRelease(&types);
}

/* KeepPluginType - the screen's PLUGIN_TYPE_EXTENSION as the screen's plug-in type, or none */
void KeepPluginType(GuiBackupScreen* s, PlgScreenO* screen) {
    void* type = nullptr;
    auto* extensions = ObjCheckType(screen->userData, LIST_MAGIC) ? static_cast<ListO*>(screen->userData) : nullptr;
    if (ListGetExtensionItem(&type, extensions, PLUGIN_TYPE_EXTENSION_MAGIC) == 1 && type != nullptr)
        ListSetExtensionItem(&s->pluginTypes, type);
    else if (s->pluginTypes != nullptr)
        ListRemoveExtensionItem(s->pluginTypes, PLUGIN_TYPE_EXTENSION_MAGIC);
    ObjRelease(&type);
}

/* OptionsScreen - the plug-in's backup options screen for the selected node: a screen unlike
   the last one received is kept and, named for its plug-in, stored as the plug-in's default
   options set */
void OptionsScreen(GuiBackupScreen* s, GuiAsyncReturnO* reply) {
    if (!ObjCheckType(reply->body, PLG_SCREEN_MAGIC))
        return;
    auto* screen = static_cast<PlgScreenO*>(reply->body);
    void* copy = nullptr;
    if (s->optionsCopy == nullptr || !ObjCompare(s->optionsCopy, screen)) {
        /* the copy as the plug-in sent it, so that the same screen again is known */
        ObjDuplicate(&copy, screen);
        TreeNodeO* node = s->selectionHolder != nullptr ? GuiFindSelectedNode(s->selectionHolder) : nullptr;
        char* name = nullptr;
        int32_t id = 0;
        if (node == nullptr) {
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "Failed to get selected node in backup tree");
        } else if (!GuiGetPluginDetailsForDisplayNode(&name, &id, node) || name == nullptr) {
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "Failed to get plugin details");
        } else {
            /* the screen's extension list, made when it has none */
            ListO* extensions = ObjCheckType(screen->userData, LIST_MAGIC) ? static_cast<ListO*>(screen->userData)
                                                                            : nullptr;
            PluginTypeExtensionO* type = PluginType(name, id);
            if (type != nullptr && (extensions != nullptr || screen->userData == nullptr) &&
                ListSetExtensionItem(&extensions, type) == 1)
                screen->userData = extensions;
            ObjRelease(&type);
            SendDefaultOptions(s, screen, name, id);
        }
        if (name != nullptr)
            MemFree(&name);
    }
    KeepPluginType(s, screen);
    GuiBackupKeepOptionsScreen(screen, s->slot,
                               reinterpret_cast<void*>(static_cast<intptr_t>(reply->jobNumber)));
    if (copy != nullptr) {
        ObjRelease(&s->optionsCopy);
        s->optionsCopy = copy;
    }
}

} // namespace

extern "C" {

/* GuiBackupApplyOptionsSet - a loaded backup options set shown on the Backup Options tab */
void GuiBackupApplyOptionsSet(PlgScreenO* screen, int32_t slot) {
    if (!ObjCheckType(screen, PLG_SCREEN_MAGIC)) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Expected plugin screen, got something else");
        return;
    }
    GuiBackupScreen* s = GuiBackupScreenAt(slot);
    if (s == nullptr)
        return;
    /* the clients go in before the widgets are built from the screen */
    GuiBackupOfferClients(screen, slot);
    GuiShowPluginOptionsScreen(screen, &s->optionsScreen, s->optionsForm, nullptr);
    GuiBackupApplyLocalDriveRule(slot, &s->optionsScreen);
    KeepPluginType(s, screen);
}

/* GuiBackupRequestSlot - the slot a request of a backup screen names, or -1 */
int32_t GuiBackupRequestSlot(GuiAsyncRequestO* request) {
    void* context = request != nullptr ? request->context : nullptr;
    if (ObjCheckType(context, OBJ_INTEGER_MAGIC))
        return static_cast<ObjIntegerO*>(context)->value;
    if (ObjCheckType(context, GUI_POPUP_CLIENT_DATA_MAGIC))
        return static_cast<GuiPopupClientDataO*>(context)->index;
    return -1;
}

/* GuiBackupQueueRequest - a request of a screen to a service of its server */
int32_t GuiBackupQueueRequest(int32_t slot, const char* service, int32_t type, void* body) {
    GuiBackupScreen* s = GuiBackupScreenAt(slot);
    if (s == nullptr)
        return 0;
    char* server = ServerOf(s);
    if (server == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "No server selected for %s", service);
        return 0;
    }
    GuiAsyncRequestO* request = nullptr;
    int32_t queued = 0;
    if (ObjCreate(&request, GuiAsyncRequestO, GUI_ASYNC_REQUEST_MAGIC, GUI_ASYNC_REQUEST_FORMAT,
                  MemGetDefaultPoolId())) {
        request->callback = GuiBackupProcessResults;
        request->context = ObjIntegerNew(slot);
        GuiCreatePluginAddress(&request->address, server, server, service, PROC_INTERFACE_BROWSE, nullptr);
        request->type = type;
        if (body != nullptr) {
            ObjIncRefCount(body);
            request->body = body;
        }
        int32_t job = 0;
        queued = GuiGetInfo(&job, request) == 1 ? 1 : 0;
        if (queued)
            GuiBusyWindow(s->widgets[BK_backupShell], &s->busy);
    }
    ObjRelease(&request);
    free(server);
    return queued;
}

/* GuiBackupRequestTargetLists - the media IDs and group labels the user may write to */
void GuiBackupRequestTargetLists(int32_t slot) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Request the target lists");
    GuiBackupQueueRequest(slot, "Media Manager", MMGR_MEDIA_TARGETS_MSG, nullptr);
}

/* GuiBackupRequestClients - the server's clients */
void GuiBackupRequestClients(int32_t slot) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Request the clients list");
    GuiBackupQueueRequest(slot, "Core Plugin", CORE_PLG_GET_CLIENT_LIST_MSG, nullptr);
}

/* GuiBackupRequestTreeRoot - a tree emptied and its top asked for by its default method */
void GuiBackupRequestTreeRoot(int32_t slot, int32_t kind, GuiTreeHolderT* holder) {
    GuiBackupScreen* s = GuiBackupScreenAt(slot);
    if (s == nullptr || holder == nullptr)
        return;
    TreeO* tree = GuiTreeHolderTree(holder);
    GuiTreeHolderSetTree(holder, nullptr);
    if (tree != nullptr)
        TreeDeleteContents(tree);
    GuiTreeHolderSetTree(holder, tree);
    GuiBackupRefreshTree(slot, kind);
}

/* GuiBackupRefreshTree - the default method of a tree kind asked for, the shown tree kept */
void GuiBackupRefreshTree(int32_t slot, int32_t kind) {
    GuiBackupScreen* s = GuiBackupScreenAt(slot);
    if (s == nullptr)
        return;
    char* server = ServerOf(s);
    if (server == nullptr)
        return;
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Ask for the default method of tree %ld", static_cast<long>(kind));
    ObjIntegerO* context = ObjIntegerNew(slot);
    GuiAsyncRequestO* request = nullptr;
    GuiBuildDefaultMethodRequest(&request, kind, GuiBackupProcessResults, server, context);
    ObjRelease(&context);
    free(server);
    int32_t job = 0;
    if (request != nullptr && GuiGetInfo(&job, request) == 1)
        GuiBusyWindow(s->widgets[BK_backupShell], &s->busy);
    ObjRelease(&request);
}

/* GuiBackupRequestMethods - the node-popup routine of the screen's tree holders */
void GuiBackupRequestMethods(TreeNodeO* node, int32_t viewType, int32_t slot, int32_t x, int32_t y,
                             int32_t action) {
    GuiBackupScreen* s = GuiBackupScreenAt(slot);
    if (s == nullptr || node == nullptr)
        return;
    char* server = ServerOf(s);
    if (server == nullptr)
        return;
    ListO* nodes = ListNewFromPool(0, MemGetDefaultPoolId());
    GuiAsyncRequestO* request = nullptr;
    int32_t job = 0;
    if (nodes != nullptr && ListAddLastItem(nodes, node) &&
        GuiBuildMethodRequest(&request, nodes, viewType, slot, x, y, action, server,
                              GuiBackupProcessResults) &&
        request != nullptr && GuiGetInfo(&job, request) == 1)
        GuiBusyWindow(s->widgets[BK_backupShell], &s->busy);
    ObjRelease(&request);
    ObjRelease(&nodes);
    free(server);
}

/* GuiBackupMethodChosenCB - an entry of a methods menu; data is the methods reply */
void GuiBackupMethodChosenCB(PitMethodO* method, void* data) {
    auto* reply = static_cast<GuiAsyncReturnO*>(data);
    GuiAsyncRequestO* request = reply != nullptr ? reply->request : nullptr;
    GuiBackupScreen* s = GuiBackupScreenAt(GuiBackupRequestSlot(request));
    if (s == nullptr || method == nullptr)
        return;
    Perform(s, request, method);
    if (!ForGui(method))
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "GUI give plugin a job");
}

/* GuiBackupHandleListReply - the replies of the list and tree requests */
int32_t GuiBackupHandleListReply(GuiAsyncReturnO* reply, int32_t slot) {
    GuiBackupScreen* s = GuiBackupScreenAt(slot);
    if (s == nullptr || reply == nullptr)
        return 0;
    switch (reply->type) {
    case DBPLG_DEFAULT_METHOD_MSG:
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "GUI got a default method");
        if (ObjCheckType(reply->body, PIT_METHOD_MAGIC))
            Perform(s, reply->request, static_cast<PitMethodO*>(reply->body));
        return 1;
    case DBPLG_METHODS_MSG:
        Methods(s, reply);
        return 1;
    case PLUGIN_UPDATE_TREE_MSG:
    case PLUGIN_UPDATE_TREE_KEEP_CONNECTION_MSG:
        TreeUpdate(s, reply);
        return 1;
    case PLUGIN_OPTIONS_SCREEN_MSG:
        OptionsScreen(s, reply);
        return 1;
    case CORE_PLG_CLIENT_LIST_MSG:
        Clients(s, reply->body);
        return 1;
    case MMGR_MEDIA_TARGETS_RETURN_MSG:
        TargetLists(s, reply->body);
        return 1;
    default:
        return 0;
    }
}

} // extern "C"
