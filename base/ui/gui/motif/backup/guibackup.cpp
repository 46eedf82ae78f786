/*
 * guibackup - the backup screens (see guibackup.h). The table of slots is the module's own;
 * the submission of a job is in guibksubmit.cpp and the tabs' new-job objects in
 * guibktabs.cpp. A screen's requests go out with an OBJ_INTEGER of its slot as context, by
 * which the replies find their screen and a close cancels its own.
 */
#include "guibackup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <Xm/Protocols.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include "backuplayout.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/msgpacket.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "gui/guijob.h"
#include "guibkreqs.h"
#include "guibksubmit.h"
#include "guiclock.h"
#include "guicoms.h"
#include "guilogon.h"
#include "guiplgscreen.h"
#include "guireply.h"
#include "guiscreenkit.h"
#include "guisetsbackup.h"
#include "guiservices.h"
#include "guiwinpos.h"
#include "hv/tracemodule.h"
#include "leastforms.h"
#include "messages/msgtypes.h"

HV_TRACE_MODULE("GUI")

namespace {

const char kHelpPage[] = "halvoren.html";

struct Table {
    GuiBackupScreen screens[GUI_BACKUP_SCREENS];
    int32_t count = 0; /* slots built */
    Widget top = nullptr;
    const char* strings[4] = {}; /* "Server", "Original Client", "Immediate", "Any Device" */
};

Table& T() {
    static Table table;
    return table;
}

using gsk::Copy;
using gsk::Free;

constexpr auto SlotData = gsk::IndexData;
constexpr auto SlotOf = gsk::IndexOf;

void SetLabel(Widget w, const char* text) {
    if (w == nullptr || text == nullptr)
        return;
    XmString s = XmStringCreateLtoR(const_cast<char*>(text), const_cast<char*>(XmFONTLIST_DEFAULT_TAG));
    XtVaSetValues(w, XmNlabelString, s, nullptr);
    XmStringFree(s);
}

void Map(Widget w, bool mapped) {
    if (w != nullptr && XtIsRealized(w))
        XtSetMappedWhenManaged(w, mapped ? True : False);
}

/* FetchStrings - the four localised texts, once */
void FetchStrings() {
    Table& t = T();
    if (t.strings[0] != nullptr)
        return;
    t.strings[0] = LocaleGetStaticString("Server", 6308);
    t.strings[1] = LocaleGetStaticString("Original Client", 6309);
    t.strings[2] = LocaleGetStaticString("Immediate", 6310);
    t.strings[3] = LocaleGetStaticString("Any Device", 6311);
}

void ReleaseJobExtensions(GuiBackupScreen* s) {
    ObjRelease(&s->jobExtensions);
}

void FreeOptionsScreen(GuiBackupScreen* s) {
    GuiBackupFreeOptionsScreen(s->slot);
    ObjRelease(&s->optionsCopy);
}

/* SetTitleAndId - the title text first (its callback makes the id -1), the id second */
void SetTitleAndId(GuiBackupScreen* s, const char* title, int32_t id) {
    Widget field = s->widgets[BK_jobTitleInput];
    XmTextFieldSetString(field, const_cast<char*>(title != nullptr ? title : ""));
    XtVaSetValues(field, XmNuserData, reinterpret_cast<XtPointer>(static_cast<intptr_t>(id)), nullptr);
}

/* SetMode - set management (1) for the policy editor or the normal mode of a backup job */
void SetMode(GuiBackupScreen* s, bool sets) {
    Widget* w = s->widgets;
    const char* title = sets ? LocaleGetStaticString("Halvoren Set Management", 3880)
                             : LocaleGetStaticString("Halvoren Backup", 3876);
    XtVaSetValues(w[BK_backupShell], XmNtitle, title, XmNiconName, title, nullptr);
    SetLabel(w[BK_newmenuButton],
             sets ? LocaleGetStaticString("Clear Sets", 3881) : LocaleGetStaticString("New", 3877));
    GuiAddMenuTip(w[BK_newmenuButton], sets ? LocaleGetStaticString("Clear sets", 3882)
                                            : LocaleGetStaticString("Create a new backup job", 3878));
    GuiAddTip(w[BK_toolnewButton],
              sets ? LocaleGetStaticString("Clear sets", 3883) : LocaleGetStaticString("New", 3879));
    for (int i :
         {BK_submitmenuButton, BK_loadmenuButton, BK_savemenuButton, BK_optionsmenuButton, BK_acceptcascade})
        XtSetSensitive(w[i], sets ? False : True);
    for (int i :
         {BK_jobTitleLab, BK_jobTitleInput, BK_toolLoadButton, BK_toolSaveButton, BK_toolSubmitButton})
        Map(w[i], !sets);
}

void Continue(GuiBackupScreen* s, const char* user, const char* server);

/* LoggedOn - the logon dialog's continuation of a server selection */
void LoggedOn(const char* user, const char* server, void* data) {
    GuiBackupScreen* s = GuiBackupScreenAt(SlotOf(data));
    if (s == nullptr || !s->shown) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Logon for a backup screen that is closed");
        return;
    }
    Continue(s, user, server);
}

/* Continue - the server's logon is there: the screen takes it and sets itself up */
void Continue(GuiBackupScreen* s, const char* user, const char* server) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Logon as %s successful, continuing with backup screen setup",
                user != nullptr ? user : "(null)");
    Free(&s->server);
    s->server = Copy(server);
    Free(&s->user);
    s->user = Copy(user);
    GuiSetLogonLabel(s->widgets[BK_logonNameLabel], user);
    GuiBackupRequestClients(s->slot);
    if (s->jobToLoad != nullptr) {
        GuiBackupResetScreen(s->slot, 1, 0);
        GuiBackupAskJob(s->slot, s->jobToLoad->jobId, s->jobToLoad->server);
        ObjRelease(&s->jobToLoad);
    } else if (!s->setManagement) {
        GuiBackupResetScreen(s->slot, 1, 1);
    }
}

/* ServerChosen - the server combo's selection: log on, then continue */
void ServerChosen(GuiComboT* combo, int32_t, const char*, void* data) {
    GuiBackupScreen* s = GuiBackupScreenAt(SlotOf(data));
    char* chosen = GuiGetComboSelection(combo);
    if (s == nullptr || chosen == nullptr) {
        free(chosen);
        return;
    }
    if (s->user == nullptr && GuiGetLogonUserName() != nullptr)
        s->user = Copy(GuiGetLogonUserName());
    char* user = GuiLogonToServer(s->widgets[BK_backupShell], &s->busy, SlotData(s->slot), chosen, s->user,
                                  s->server, combo, LoggedOn);
    if (user != nullptr) {
        Continue(s, user, chosen);
        MemFree(&user);
    } else {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "no logon cookie for %s and it's not a legacy server", chosen);
    }
    free(chosen);
}

void NewCB(Widget, XtPointer client, XtPointer) {
    GuiBackupScreen* s = GuiBackupScreenAt(SlotOf(client));
    if (s == nullptr)
        return;
    s->setManagement = 0;
    GuiFillServerCombo(s->serverCombo, s->widgets[BK_backupShell], &s->busy, 1);
}

void LoadCB(Widget, XtPointer client, XtPointer) {
    GuiBackupAskJobList(SlotOf(client));
}

void ViewCB(Widget w, XtPointer client, XtPointer) {
    GuiBackupScreen* s = GuiBackupScreenAt(SlotOf(client));
    if (s == nullptr)
        return;
    for (int i = 0; i < 5; i++)
        if (s->widgets[BK_selectionsmenuButton + i] == w)
            GuiSelectTab(s->tabs, i + 1);
}

/* ShowFirst - mark the slot shown, refill its servers and pop it up */
void ShowFirst(GuiBackupScreen* s, int32_t setMode, int32_t keepServer) {
    s->shown = 1;
    Widget shell = s->widgets[BK_backupShell];
    GuiFillServerCombo(s->serverCombo, shell, &s->busy, setMode);
    if (!keepServer)
        GuiComboSelectDefault(s->serverCombo);
    XtVaSetValues(shell, XmNmappedWhenManaged, True, nullptr);
    XtPopup(shell, XtGrabNone);
}

/* SetUp - the widgets' controls and callbacks of a new slot */
void SetUp(GuiBackupScreen* s) {
    Widget* w = s->widgets;
    XtPointer data = SlotData(s->slot);
    GuiSetLogoPixmap(w[BK_logo]);
    GuiRegisterTimeWidget(w[BK_timeDate]);
    s->serverCombo = GuiManageCombo(w[BK_serverSelectionInput], w[BK_serverComboButton], w[BK_serverList]);

    const char* titles[5] = {LocaleGetStaticString("Selections", 3901),
                             LocaleGetStaticString("Backup Options", 3902),
                             LocaleGetStaticString("Schedule", 3903), LocaleGetStaticString("Target", 3904),
                             LocaleGetStaticString("Advanced Options", 3905)};
    s->tabs = GuiCreateTabs(w[BK_tabForm], 5, titles);

    XtAddCallback(w[BK_jobTitleInput], XmNvalueChangedCallback, GuiResetJobIdCB, nullptr);
    XtVaSetValues(w[BK_jobTitleInput], XmNuserData, reinterpret_cast<XtPointer>(static_cast<intptr_t>(-1)),
                  nullptr);

    for (int menu : {BK_filemenu, BK_viewmenu, BK_acceptmenu, BK_helpmenu})
        GuiAddTipControl(w[menu], w[BK_menuTipFrame], w[BK_tipBar]);
    static const struct {
        int item;
        const char* text;
        int32_t id;
    } tips[] = {
        {BK_newmenuButton, "Create a new backup job", 3885},
        {BK_loadmenuButton, "Load a backup job", 3886},
        {BK_savemenuButton, "Save a backup job", 3887},
        {BK_closemenuButton, "Closes the current screen", 3888},
        {BK_selectionsmenuButton, "Select tab selections", 3889},
        {BK_optionsmenuButton, "Select tab backup options", 3890},
        {BK_selectionsmenuButton + 2, "Select tab schedule", 3891},
        {BK_selectionsmenuButton + 3, "Select tab target", 3892},
        {BK_advancedmenuButton, "Select tab advanced options", 3893},
        {BK_submitmenuButton, "Submit backup job", 3894},
        {BK_helpcurrentmenuButton, "View help on the current page", 3895},
        {BK_helpmenuButton, "View help contents", 3896},
    };
    for (const auto& tip : tips)
        GuiAddMenuTip(w[tip.item], LocaleGetStaticString(tip.text, tip.id));
    GuiAddTip(w[BK_toolnewButton], LocaleGetStaticString("New", 3897));
    GuiAddTip(w[BK_toolLoadButton], LocaleGetStaticString("Load", 3898));
    GuiAddTip(w[BK_toolSaveButton], LocaleGetStaticString("Save", 3899));
    GuiAddTip(w[BK_toolSubmitButton], LocaleGetStaticString("Submit", 3900));

    for (int b : {BK_newmenuButton, BK_toolnewButton})
        XtAddCallback(w[b], XmNactivateCallback, NewCB, data);
    for (int b : {BK_loadmenuButton, BK_toolLoadButton})
        XtAddCallback(w[b], XmNactivateCallback, LoadCB, data);
    for (int b : {BK_savemenuButton, BK_toolSaveButton})
        XtAddCallback(w[b], XmNactivateCallback, GuiBackupSaveCB, data);
    for (int b : {BK_submitmenuButton, BK_toolSubmitButton})
        XtAddCallback(w[b], XmNactivateCallback, GuiBackupSubmitCB, data);
    XtAddCallback(w[BK_closemenuButton], XmNactivateCallback, GuiCloseBackupScreenCB, data);
    for (int i = 0; i < 5; i++)
        XtAddCallback(w[BK_selectionsmenuButton + i], XmNactivateCallback, ViewCB, data);
    for (int b : {BK_helpcurrentmenuButton, BK_helpmenuButton})
        XtAddCallback(w[b], XmNactivateCallback, GuiOpenHelpPage, const_cast<char*>(kHelpPage));
    Widget shell = w[BK_backupShell];
    Atom protocols = XmInternAtom(XtDisplay(shell), const_cast<char*>("WM_PROTOCOLS"), False);
    Atom del = XmInternAtom(XtDisplay(shell), const_cast<char*>("WM_DELETE_WINDOW"), False);
    XmAddProtocolCallback(shell, protocols, del, GuiCloseBackupScreenCB, data);

    GuiAddComboCallback(s->serverCombo, ServerChosen, data);
}

/* Build - the widgets of the next slot */
int32_t Build(int32_t show, int32_t setMode, int32_t keepServer) {
    Table& t = T();
    FetchStrings();
    int32_t slot = t.count;
    GuiBackupScreen* s = &t.screens[slot];
    s->slot = slot;
    s->widgets = create_BK_backupShell(t.top);
    if (s->widgets == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to create backup screen %ld", static_cast<long>(slot));
        return -1;
    }
    s->built = 1;
    s->closeNotify = nullptr;
    s->closeNotifyData = nullptr;
    Free(&s->jobClient);
    ObjRelease(&s->clients);
    s->clientsOffered = 0;
    Widget shell = s->widgets[BK_backupShell];
    /* Realised but not shown, so that mapping the title field and tool buttons acts at once. */
    XtVaSetValues(shell, XmNmappedWhenManaged, False, nullptr);
    XtRealizeWidget(shell);
    SetUp(s);
    GuiRegisterSizePosition(shell);
    t.count++;
    GuiBackupBuildTabs(slot);
    GuiBackupHookSetRows(slot);
    if (show)
        ShowFirst(s, setMode, keepServer);
    return slot;
}

void Release(GuiBackupScreen* s) {
    ObjRelease(&s->lastMethods);
    ObjRelease(&s->clients);
    s->clientsOffered = 0;
    Free(&s->jobClient);
}

} // namespace

/* GuiJobScreenQuietFailure - (the backup and restore screens) a failure answering a request that only fills the screen's lists: traced; a
   failed job is not shown at all and other replies only where they need the user (a password,
   the details of several errors), so that a server that lacks a service, or a machine that is
   no server's client, leaves no stack of modal boxes over the screen at every opening (Save and
   Submit still show why they fail) */
bool GuiJobScreenQuietFailure(GuiAsyncReturnO* reply) {
    if (reply->request == nullptr)
        return false;
    /* A server that wants its password (job failure 3) needs the user: the prompt sends the
       request again with it, so the list still fills. */
    if (reply->type == PLUGIN_JOB_FAILED_MSG && ObjCheckType(reply->body, GUI_JOB_FAILED_MAGIC) &&
        static_cast<GuiJobFailedO*>(reply->body)->code == 3)
        return false;
    switch (reply->request->type) {
    case MMGR_MEDIA_TARGETS_MSG:
    case CORE_PLG_GET_CLIENT_LIST_MSG:
    case DBPLG_GET_DEFAULT_METHOD_MSG:
    case CORE_PLG_VALIDATE_PIT_MSG:
    case SCHED_GET_SET_LIST_REQUEST_MSG:
    case AUD_GET_EVENT_LIST_REQUEST_MSG:
    case MMGR_QUERY_RESTORE_VIEWS_MSG:
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Reply %ld to list request %ld of job screen",
                    static_cast<long>(reply->type), static_cast<long>(reply->request->type));
        return true;
    default:
        return false;
    }
}


extern "C" {

/* GuiBackupScreenAt - the state of a built slot, or null */
GuiBackupScreen* GuiBackupScreenAt(int32_t slot) {
    if (slot < 0 || slot >= T().count || !T().screens[slot].built) {
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "No backup screen %ld", static_cast<long>(slot));
        return nullptr;
    }
    return &T().screens[slot];
}

/* GuiInitBackupScreens - the empty table and slot 0 built hidden */
void GuiInitBackupScreens(Widget top) {
    Table& t = T();
    for (GuiBackupScreen& s : t.screens) {
        s = GuiBackupScreen{};
        s.slot = static_cast<int32_t>(&s - t.screens);
    }
    t.count = 0;
    t.top = top;
    GuiOpenBackupScreenSlot(0, 0, 0);
}

/* GuiInitBackupMgmnt - the start-up's step that makes the backup screens */
void GuiInitBackupMgmnt(Widget parent) {
    gLeastFormsParent = parent;
    GuiInitBackupScreens(parent);
}

/* GuiOpenBackupScreenSlot - pops up a free slot or builds one: the slot, or -1 */
int32_t GuiOpenBackupScreenSlot(int32_t show, int32_t setMode, int32_t keepServer) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "GUI open backup screen");
    Table& t = T();
    for (int32_t slot = 0; slot < t.count; slot++) {
        GuiBackupScreen* s = &t.screens[slot];
        if (s->built && !s->shown) {
            ShowFirst(s, setMode, keepServer);
            return slot;
        }
    }
    if (t.count > GUI_BACKUP_SCREENS - 1) {
        Widget last = t.screens[t.count - 1].widgets[BK_backupShell];
        XBell(XtDisplay(last), 0);
        GuiDisplayDialogBox(5, last, LocaleGetStaticString("Too many Backup screens open", 3884), nullptr);
        return -1;
    }
    return Build(show, setMode, keepServer);
}

/* GuiOpenBackupScreen - the main window's, the status screen's and the policy screen's opener */
void GuiOpenBackupScreen(Widget, XtPointer client, XtPointer) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "GuiOpenBackupScreen %ld",
                static_cast<long>(reinterpret_cast<intptr_t>(client)));
    GuiOpenBackupScreenSlot(1, 0, 0);
}

/* GuiOpenBackupScreenForJob - a screen for a stored job of a server */
void GuiOpenBackupScreenForJob(int32_t jobId, const char* server) {
    int32_t slot = GuiOpenBackupScreenSlot(1, 0, 1);
    GuiBackupScreen* s = GuiBackupScreenAt(slot);
    if (s == nullptr)
        return;
    if (server == nullptr || !GuiComboSelectItem(s->serverCombo, server)) {
        char text[256];
        snprintf(text, sizeof text, "%s %s",
                 LocaleGetStaticString("Failed to load backup job: Unable to select server", 3875),
                 server != nullptr ? server : "(null)");
        GuiDisplayDialogBox(1, s->widgets[BK_backupShell], text, &s->busy);
        /* The screen stays for a new job on the default server. */
        GuiComboSelectDefault(s->serverCombo);
        return;
    }
    LoadJobDetailsO* details = nullptr;
    if (ObjCreate(&details, LoadJobDetailsO, LOAD_JOB_DETAILS_MAGIC, LOAD_JOB_DETAILS_FORMAT,
                  MemGetDefaultPoolId())) {
        details->jobId = jobId;
        details->server = Copy(server);
        ObjRelease(&s->jobToLoad);
        s->jobToLoad = details;
    }
    ServerChosen(s->serverCombo, 0, server, SlotData(slot));
}

/* GuiOpenBackupScreenForSets - a screen in set management for the policy editor */
int32_t GuiOpenBackupScreenForSets(void*, int32_t flag, ListO* sets) {
    int32_t slot = GuiOpenBackupScreenSlot(1, 1, 0);
    GuiBackupScreen* s = GuiBackupScreenAt(slot);
    if (s == nullptr)
        return -1;
    s->setManagement = flag;
    GuiBackupResetScreen(slot, 0, 0);
    SetMode(s, true);
    int32_t kind = 1;
    for (ListNodeO* node = sets != nullptr ? sets->first : nullptr; kind <= 5; kind++) {
        const char* name = nullptr;
        if (node != nullptr) {
            if (ObjCheckType(node->item, OBJ_STRING_MAGIC))
                name = static_cast<ObjStringO*>(node->item)->text;
            node = node->next;
        }
        GuiSetLoadO* load = name != nullptr && name[0] != '\0' ? GuiBackupMakeSetLoad(kind, slot) : nullptr;
        if (load != nullptr)
            GuiSetGet(name, load);
        else if (name != nullptr && name[0] != '\0')
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "Set '%s' of kind %ld is not loaded here", name,
                        static_cast<long>(kind));
        else
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "Getting defaults for missing set %ld",
                        static_cast<long>(kind));
        ObjRelease(&load);
    }
    return slot;
}

/* GuiBackupSetCloseNotify - the routine a slot calls once when it closes: 0, or 1 for a bad slot */
int32_t GuiBackupSetCloseNotify(int32_t slot, GuiBackupCloseNotifyT callback, void* data) {
    if (slot < 0 || slot >= T().count)
        return 1;
    T().screens[slot].closeNotify = callback;
    T().screens[slot].closeNotifyData = data;
    return 0;
}

void GuiBackupClearCloseNotify(int32_t slot) {
    if (slot < 0 || slot >= T().count)
        return;
    T().screens[slot].closeNotify = nullptr;
    T().screens[slot].closeNotifyData = nullptr;
}

/* GuiCloseBackupScreenCB - File/Close and the window manager's close */
void GuiCloseBackupScreenCB(Widget, XtPointer client, XtPointer) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "in close backup screen");
    GuiBackupScreen* s = GuiBackupScreenAt(SlotOf(client));
    if (s == nullptr || !s->shown)
        return;
    Widget shell = s->widgets[BK_backupShell];
    GuiCloseOwnedPluginScreens(shell);
    GuiCancelJobsForCallbackContext(GuiBackupProcessResults, s->slot);
    FreeOptionsScreen(s);
    GuiBackupDupScheduleCancelCB(nullptr, SlotData(s->slot), nullptr);
    GuiBackupDupTargetCancelCB(nullptr, SlotData(s->slot), nullptr);
    XtPopdown(shell);
    while (s->busy > 0)
        GuiUnbusyWindow(shell, &s->busy);
    s->dialogBusy = 0;
    s->shown = 0;
    s->setManagement = 0;
    ReleaseJobExtensions(s);
    ObjRelease(&s->jobToLoad);
    if (s->closeNotify != nullptr) {
        GuiBackupCloseNotifyT notify = s->closeNotify;
        void* data = s->closeNotifyData;
        s->closeNotify = nullptr;
        s->closeNotifyData = nullptr;
        notify(0, data, nullptr);
    }
    SetMode(s, false);
    Release(s);
}

/* GuiCloseAllBackupScreens - at log off: every built slot emptied of servers and closed */
void GuiCloseAllBackupScreens(void) {
    for (int32_t slot = 0; slot < T().count; slot++) {
        GuiBackupScreen* s = &T().screens[slot];
        GuiComboSetEmpty(s->serverCombo);
        GuiCloseBackupScreenCB(nullptr, SlotData(slot), nullptr);
    }
}

/* GuiBackupResetScreen - back to a new job */
void GuiBackupResetScreen(int32_t slot, int32_t refillTrees, int32_t resetTitle) {
    GuiBackupScreen* s = GuiBackupScreenAt(slot);
    if (s == nullptr)
        return;
    if (resetTitle)
        SetTitleAndId(s, "No Title", -1);
    GuiSelectTab(s->tabs, 1);
    FreeOptionsScreen(s);
    s->selectionsFromSet = 0;
    GuiBackupResetTabs(slot);
    GuiBackupClearSetRows(slot);
    if (refillTrees) {
        GuiBackupRequestTreeRoot(slot, GUI_BACKUP_SELECTION_TREE, s->selectionHolder);
        GuiBackupRequestTreeRoot(slot, GUI_BACKUP_DEVICE_TREE, s->target.holder);
        GuiBackupRequestTreeRoot(slot, GUI_BACKUP_MANAGE_DEVICE_TREE, s->manageTarget.holder);
    }
    GuiBackupRequestTargetLists(slot);
    ReleaseJobExtensions(s);
}

/* GuiBackupLoadJob - a stored job into the screen; its title and id are in the field already */
void GuiBackupLoadJob(BackupArgsO* job, int32_t slot) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Load the job");
    GuiBackupScreen* s = GuiBackupScreenAt(slot);
    if (s == nullptr || !ObjCheckType(job, BACKUP_ARGS_MAGIC))
        return;
    GuiBackupResetScreen(slot, 0, 0);
    GuiCheckSavedSet(job->selections);
    GuiCheckSavedJob(job);
    if (job->selectionSet == nullptr || job->selectionSet[0] == '\0') {
        s->selectionsFromSet = 0;
    } else {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Selection set '%s' found", job->selectionSet);
        s->selectionsFromSet = 1;
    }
    void* item = nullptr;
    Free(&s->jobClient);
    if (ListGetExtensionItem(&item, job->extensions, BACKUP_CLIENT_EXTENSION_MAGIC) == 1 && item != nullptr) {
        const char* client = static_cast<BackupClientExtensionO*>(item)->client;
        if (client != nullptr && client[0] != '\0')
            s->jobClient = Copy(client);
    }
    ObjRelease(&item);
    ReleaseJobExtensions(s);
    if (job->extensions != nullptr) {
        ObjIncRefCount(job->extensions);
        s->jobExtensions = job->extensions;
    }
    GuiBackupShowJobTabs(job, slot);
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Plugin Screen at %p", job->pluginOptions);
    if (ObjCheckType(job->pluginOptions, PLG_SCREEN_MAGIC)) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Load the plugin option screen");
        GuiBackupKeepOptionsScreen(static_cast<PlgScreenO*>(job->pluginOptions), slot, nullptr);
    }
}

/* GuiBackupProcessResults - every reply of a backup screen's requests */
void GuiBackupProcessResults(GuiAsyncReturnO* reply) {
    if (reply == nullptr)
        return;
    char name[80];
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "got a %s message", MsgNameWithBuffer(reply->type, name, sizeof name));
    int32_t slot = GuiBackupRequestSlot(reply->request);
    GuiBackupScreen* s = slot >= 0 ? GuiBackupScreenAt(slot) : nullptr;
    if (s == nullptr || !s->shown) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Reply %ld for backup screen %ld that is closed",
                    static_cast<long>(reply->type), static_cast<long>(slot));
        return;
    }
    Widget shell = s->widgets[BK_backupShell];
    if (reply->type == SCHED_SUBMIT_JOB_REPLY_MSG)
        GuiHandleSubmitJobReply(reply->body, &s->busy, shell, s->widgets[BK_jobTitleInput]);
    else if (reply->type == SCHED_ADD_SET_REPLY_MSG)
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Default options set added");
    else if (!GuiBackupHandleListReply(reply, slot) && !GuiBackupHandleAdvReply(reply, slot)) {
        if (!GuiJobScreenQuietFailure(reply))
            GuiHandlePluginReplyEx(reply, shell, &s->busy, 1);
        else if (reply->type != PLUGIN_JOB_FAILED_MSG)
            GuiHandlePluginReplyEx(reply, shell, &s->busy, 0);
    }
    if (GuiCheckFinalReply(reply->type, reply->jobNumber))
        GuiUnbusyWindow(shell, &s->busy);
}

} // extern "C"
