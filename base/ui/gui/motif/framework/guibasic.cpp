/*
 * guibasic - the basic screen (see guibasic.h).
 */
#include "guibasic.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include <Xm/Form.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>
#include <X11/xpm.h>

#include "core/locale.h"
#include "core/memory.h"
#include "core/strbase.h"
#include "deflayout.h"
#include "guiclock.h"
#include "guilogon.h"
#include "guiplgscreen.h"
#include "guiprogress.h"
#include "guiservices.h"
#include "guiwinpos.h"
#include "hv/tracemodule.h"
#include "indexedlist.h"

HV_TRACE_MODULE("GUIBASIC")

namespace {

const int32_t kLogonTableCapacity = 256;
const char kDefaultHelp[] = "halvoren.html";

IndexedListO* gLogons = nullptr; /* basic screens whose switch of server is logging on */

char* Copy(const char* text) {
    return text != nullptr ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
}

void Free(char** text) {
    if (*text != nullptr)
        MemFree(text);
    *text = nullptr;
}

/* ForgetPendingLogon - the screen's switch in progress, if any, leaves the logon table */
void ForgetPendingLogon(GuiBasicScreenT* s) {
    if (s->pendingLogon >= 0 && gLogons != nullptr &&
        GuiIndexedListGetItem(gLogons, s->pendingLogon) == static_cast<void*>(s))
        GuiIndexedListTakeItem(gLogons, s->pendingLogon);
    s->pendingLogon = -1;
}

void Clear(GuiBasicScreenT* s) {
    Free(&s->server);
    Free(&s->lastServer);
    Free(&s->user);
    s->busy = 0;
}

void Call(XtCallbackProc callback, GuiBasicScreenT* s) {
    if (callback != nullptr)
        callback(nullptr, static_cast<XtPointer>(s->owner), nullptr);
}

/* CloseSteps - the user's close, the window manager's delete and GuiBasicScreenClose */
void CloseSteps(GuiBasicScreenT* s) {
    if (s->noClose)
        return;
    XtPopdown(s->shell);
    s->displayed = 0;
    /* The plug-in screens and progress windows shown over it go with it. */
    GuiCloseOwnedPluginScreens(s->shell);
    GuiCloseOwnedProgressWindows(s->shell);
    Call(s->closeCallback, s);
    /* A switch's logon dialog goes with the screen; left up it would keep the screen busy
       past the clearing of its busy count. */
    if (s->pendingLogon >= 0)
        GuiAbandonLogonsOf(s->shell);
    ForgetPendingLogon(s);
    Clear(s);
}

void CloseCB(Widget, XtPointer client, XtPointer) {
    CloseSteps(static_cast<GuiBasicScreenT*>(client));
}

/* LoggedOn - a switch of server has its logon: the screen takes the server and the user */
void LoggedOn(const char* user, const char* server, void* data) {
    auto index = static_cast<int32_t>(reinterpret_cast<intptr_t>(data));
    auto* s =
        gLogons != nullptr ? static_cast<GuiBasicScreenT*>(GuiIndexedListTakeItem(gLogons, index)) : nullptr;
    if (s == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Logged in but passed NULL basic screen");
        return;
    }
    s->pendingLogon = -1;
    if (s->server != nullptr) {
        Free(&s->lastServer);
        s->lastServer = s->server;
        s->server = nullptr;
    }
    s->server = Copy(server);
    Free(&s->user);
    s->user = Copy(user);
    GuiSetLogonLabel(s->widgets[DEF_logonNameLabel], user);
    Call(s->serverCallback, s);
}

/* ServerChosen - the combo's selection: log on to the server, then tell the owner */
void ServerChosen(GuiComboT* combo, int32_t, const char*, void* data) {
    auto* s = static_cast<GuiBasicScreenT*>(data);
    char* chosen = GuiGetComboSelection(combo);
    if (chosen == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "No server selected");
        return;
    }
    if (s->user == nullptr && GuiGetLogonUserName() != nullptr)
        s->user = Copy(GuiGetLogonUserName());
    /* A switch whose logon was left unfinished is superseded by this one. */
    ForgetPendingLogon(s);
    int32_t index = GuiIndexedListAddItem(gLogons, s);
    s->pendingLogon = index;
    char* user = GuiLogonToServer(s->shell, &s->busy, reinterpret_cast<void*>(static_cast<intptr_t>(index)),
                                  chosen, s->user, s->server, combo, LoggedOn);
    if (user != nullptr) {
        LoggedOn(user, chosen, reinterpret_cast<void*>(static_cast<intptr_t>(index)));
        MemFree(&user);
    }
    free(chosen);
}

bool Valid(GuiBasicScreenT* s, const char* what) {
    if (s == nullptr)
        ModuleTrace(1, 0, TRACE_ALWAYS, "Attempt to %s in null screen", what);
    return s != nullptr;
}

void SetLabel(Widget w, const char* text) {
    if (w == nullptr || text == nullptr)
        return;
    XmString s = XmStringCreateLtoR(const_cast<char*>(text), const_cast<char*>(XmFONTLIST_DEFAULT_TAG));
    XtVaSetValues(w, XmNlabelString, s, nullptr);
    XmStringFree(s);
}

struct Standard {
    int button;
    int item; /* -1 for none */
    int32_t GuiBasicScreenT::*inUse;
};
const Standard kStandard[] = {
    {DEF_toolNewButton, DEF_newMenuButton, &GuiBasicScreenT::newInUse},
    {DEF_toolLoadButton, DEF_loadMenuButton, &GuiBasicScreenT::loadInUse},
    {DEF_toolSaveButton, DEF_saveMenuButton, &GuiBasicScreenT::saveInUse},
    {DEF_toolSubmitButton, -1, &GuiBasicScreenT::submitInUse},
};

/* ModifyStandard - a mode on a standard button and its File item; a removal is remembered */
void ModifyStandard(GuiBasicScreenT* s, int index, int32_t mode) {
    const Standard& b = kStandard[index];
    if (!(s->*b.inUse))
        return;
    GuiBasicScreenApplyMode(s->widgets[b.button], mode);
    if (b.item >= 0)
        GuiBasicScreenApplyMode(s->widgets[b.item], mode);
    if (mode == eGuiWidgetRemove) {
        s->*b.inUse = 0;
        s->widgets[b.button] = nullptr;
        if (b.item >= 0)
            s->widgets[b.item] = nullptr;
    }
}

void AddStandardCallback(GuiBasicScreenT* s, int index, XtCallbackProc callback, const char* tip,
                         const char* refusal) {
    const Standard& b = kStandard[index];
    if (!(s->*b.inUse)) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "%s", refusal);
        return;
    }
    XtAddCallback(s->widgets[b.button], XmNactivateCallback, callback, s->owner);
    if (tip != nullptr)
        GuiAddTip(s->widgets[b.button], tip);
    if (b.item >= 0 && s->widgets[b.item] != nullptr) {
        XtAddCallback(s->widgets[b.item], XmNactivateCallback, callback, s->owner);
        if (tip != nullptr)
            GuiAddMenuTip(s->widgets[b.item], tip);
    }
}

/* ModifyItem - a mode on a standard button's File item alone; a removed item is forgotten */
void ModifyItem(GuiBasicScreenT* s, int index, int32_t mode) {
    int item = kStandard[index].item;
    GuiBasicScreenApplyMode(s->widgets[item], mode);
    if (mode == eGuiWidgetRemove)
        s->widgets[item] = nullptr;
}

/* IconPixmap - XPM data as a pixmap fit for the top-level widget above the screen's parent */
Pixmap IconPixmap(GuiBasicScreenT* s, char** xpmData) {
    Widget top = s->parent;
    while (top != nullptr && XtParent(top) != nullptr)
        top = XtParent(top);
    if (top == nullptr || xpmData == nullptr)
        return XmUNSPECIFIED_PIXMAP;
    Colormap colormap = 0;
    int depth = 0;
    Visual* visual = nullptr;
    XtVaGetValues(top, XmNcolormap, &colormap, XmNdepth, &depth, XmNvisual, &visual, nullptr);
    if (visual == nullptr)
        visual = DefaultVisualOfScreen(XtScreen(top));
    XpmAttributes attributes;
    std::memset(&attributes, 0, sizeof attributes);
    attributes.valuemask = XpmCloseness | XpmColormap | XpmDepth | XpmVisual;
    attributes.closeness = 40000;
    attributes.colormap = colormap;
    attributes.depth = static_cast<unsigned int>(depth);
    attributes.visual = visual;
    Pixmap pixmap = 0;
    if (XpmCreatePixmapFromData(XtDisplay(top), RootWindowOfScreen(XtScreen(top)), xpmData, &pixmap, nullptr,
                                &attributes) != XpmSuccess ||
        pixmap == 0)
        return XmUNSPECIFIED_PIXMAP;
    return pixmap;
}

/* The constraint resources of one side of a form's child. */
struct Side {
    const char* attachment;
    const char* widget;
};
const Side kSides[] = {{XmNleftAttachment, XmNleftWidget},
                       {XmNrightAttachment, XmNrightWidget},
                       {XmNtopAttachment, XmNtopWidget},
                       {XmNbottomAttachment, XmNbottomWidget}};

/* HandOverAttachments - the siblings attached to a form child that is about to go take its
   place: a side that names it takes the child's own attachment on that side (its left
   neighbour for a toolbar button), or the form. The form keeps no pointer to a destroyed
   widget, which it would read at its next layout. */
void HandOverAttachments(Widget gone) {
    Widget form = XtParent(gone);
    if (form == nullptr || !XmIsForm(form))
        return;
    WidgetList children = nullptr;
    Cardinal count = 0;
    XtVaGetValues(form, XmNchildren, &children, XmNnumChildren, &count, nullptr);
    std::vector<Widget> siblings(children, children + count);
    for (const Side& side : kSides) {
        unsigned char goneType = XmATTACH_NONE;
        Widget goneTo = nullptr;
        XtVaGetValues(gone, side.attachment, &goneType, side.widget, &goneTo, nullptr);
        for (Widget child : siblings) {
            if (child == gone)
                continue;
            unsigned char type = XmATTACH_NONE;
            Widget to = nullptr;
            XtVaGetValues(child, side.attachment, &type, side.widget, &to, nullptr);
            if (to != gone || (type != XmATTACH_WIDGET && type != XmATTACH_OPPOSITE_WIDGET))
                continue;
            if ((goneType == XmATTACH_WIDGET || goneType == XmATTACH_OPPOSITE_WIDGET) && goneTo != nullptr &&
                goneTo != child)
                XtVaSetValues(child, side.attachment, goneType, side.widget, goneTo, nullptr);
            else if (goneType == XmATTACH_NONE && type == XmATTACH_OPPOSITE_WIDGET)
                /* It was only lined up with the widget on a side that widget left free. */
                XtVaSetValues(child, side.attachment, XmATTACH_NONE, side.widget, nullptr, nullptr);
            else
                XtVaSetValues(child, side.attachment, XmATTACH_FORM, side.widget, nullptr, nullptr);
        }
    }
}

} // namespace

extern "C" {

/* GuiBasicScreenApplyMode - one widget mode on one widget */
void GuiBasicScreenApplyMode(Widget w, int32_t mode) {
    if (w == nullptr)
        return;
    switch (mode) {
    case eGuiWidgetHide:
        if (XtIsRealized(w))
            XUnmapWindow(XtDisplay(w), XtWindow(w));
        break;
    case eGuiWidgetRemove:
        HandOverAttachments(w);
        XtUnmanageChild(w);
        XtDestroyWidget(w);
        break;
    case eGuiWidgetDisable:
        XtSetSensitive(w, False);
        break;
    case eGuiWidgetShow:
        if (XtIsRealized(w))
            XMapWindow(XtDisplay(w), XtWindow(w));
        XtSetSensitive(w, True);
        break;
    case eGuiWidgetEnable:
        XtSetSensitive(w, True);
        break;
    default:
        break;
    }
}

GuiBasicScreenT* GuiBasicScreenCreate(Widget parent, void* owner, const char* title) {
    return GuiBasicScreenCreateWithHelp(parent, owner, title, kDefaultHelp);
}

/* GuiBasicScreenCreateWithHelp - a new frame under the parent, realised but not shown */
GuiBasicScreenT* GuiBasicScreenCreateWithHelp(Widget parent, void* owner, const char* title,
                                              const char* helpPage) {
    if (gLogons == nullptr) {
        gLogons = GuiIndexedListCreate();
        if (gLogons == nullptr) {
            ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to create bsic screen indexed list");
            return nullptr;
        }
        GuiIndexedListSetCapacity(gLogons, kLogonTableCapacity);
    }
    auto* s = static_cast<GuiBasicScreenT*>(
        MemAllocateFromPool(static_cast<int64_t>(sizeof(GuiBasicScreenT)), MemGetDefaultPoolId()));
    if (s == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Unable to allocate memory for basic screen");
        return nullptr;
    }
    std::memset(s, 0, sizeof *s);
    s->pendingLogon = -1;
    s->parent = parent;
    s->owner = owner;
    s->title = Copy(title);
    s->helpPage = Copy(helpPage != nullptr ? helpPage : kDefaultHelp);
    s->widgets = create_DEF_BasicDefsShell(parent);
    Widget* w = s->widgets;
    s->shell = w[DEF_BasicDefsShell];
    /* Realised but not shown, so hide and show (which act on windows) work before the first
       display. */
    XtVaSetValues(s->shell, XmNmappedWhenManaged, False, nullptr);
    XtRealizeWidget(s->shell);
    GuiSetLogoPixmap(w[DEF_logo]);
    GuiRegisterTimeWidget(w[DEF_timeDate]);

    s->combo = GuiManageCombo(w[DEF_comboEdit], w[DEF_comboBut], w[def_comboList]);
    GuiAddComboCallback(s->combo, ServerChosen, s);
    GuiFillServerCombo(s->combo, s->shell, &s->busy, 0);
    char* selected = GuiGetComboSelection(s->combo); /* the combo's copies are malloc'd */
    s->server = Copy(selected);
    free(selected);

    Atom protocols = XmInternAtom(XtDisplay(s->shell), const_cast<char*>("WM_PROTOCOLS"), False);
    Atom del = XmInternAtom(XtDisplay(s->shell), const_cast<char*>("WM_DELETE_WINDOW"), False);
    XmAddProtocolCallback(s->shell, protocols, del, CloseCB, s);
    XtAddCallback(w[DEF_closeMenuButton], XmNactivateCallback, CloseCB, s);

    const char* shown = title != nullptr ? title : LocaleGetStaticString("Halvoren", 3914);
    XtVaSetValues(s->shell, XmNtitle, shown, XmNiconName, shown, nullptr);

    XtAddCallback(w[DEF_menuCurrentTopicButton], XmNactivateCallback, GuiOpenHelpPage, s->helpPage);
    XtAddCallback(w[DEF_helpMenuButton], XmNactivateCallback, GuiOpenHelpPage,
                  const_cast<char*>(kDefaultHelp));
    for (int menu : {DEF_fileMenu, DEF_helpMenu, DEF_viewMenu, DEF_acceptMenu, DEF_editMenu})
        GuiAddTipControl(w[menu], w[DEF_menuTipFrame], w[DEF_tipBar]);
    GuiAddMenuTip(w[DEF_closeMenuButton], LocaleGetStaticString("Close this screen", 3911));
    GuiAddMenuTip(w[DEF_helpMenuButton], LocaleGetStaticString("View help contents", 3912));
    GuiAddMenuTip(w[DEF_menuCurrentTopicButton],
                  LocaleGetStaticString("View help on the current page", 3913));
    s->newInUse = s->loadInUse = s->saveInUse = s->submitInUse = 1;
    return s;
}

/* GuiBasicScreenDisplay - pops the frame up where it was left */
void GuiBasicScreenDisplay(GuiBasicScreenT* s) {
    if (!Valid(s, "display"))
        return;
    GuiRegisterSizePosition(s->shell);
    XtVaSetValues(s->shell, XmNmappedWhenManaged, True, nullptr);
    XtPopup(s->shell, XtGrabNone);
    s->displayed = 1;
}

void GuiBasicScreenClose(GuiBasicScreenT* s, int32_t keepCallback) {
    if (!Valid(s, "close"))
        return;
    if (!keepCallback)
        s->closeCallback = nullptr;
    CloseSteps(s);
}

/* GuiBasicScreenDestroy - frees the frame, its widgets and the record */
void GuiBasicScreenDestroy(GuiBasicScreenT** variable) {
    if (variable == nullptr || *variable == nullptr)
        return;
    GuiBasicScreenT* s = *variable;
    ForgetPendingLogon(s);
    Clear(s);
    GuiUnregisterTimeWidget(s->widgets[DEF_timeDate]);
    Free(&s->title);
    GuiDestroyCombo(s->combo); /* its widgets go with the shell */
    s->combo = nullptr;
    XtDestroyWidget(s->shell);
    Free(&s->helpPage);
    free_DEF_BasicDefsShell(s->widgets);
    MemFree(variable);
}

void GuiBasicScreenSetNoClose(GuiBasicScreenT* s, int32_t flag) {
    if (Valid(s, "set no close"))
        s->noClose = flag;
}

void GuiBasicScreenSetCloseCallback(GuiBasicScreenT* s, XtCallbackProc callback) {
    if (Valid(s, "set close callback"))
        s->closeCallback = callback;
}

void GuiBasicScreenSetServerCallback(GuiBasicScreenT* s, XtCallbackProc callback) {
    if (Valid(s, "set server callback"))
        s->serverCallback = callback;
}

int32_t GuiBasicScreenGetContentPane(Widget* form, GuiBasicScreenT* s) {
    if (!Valid(s, "get content pane"))
        return 0;
    *form = s->widgets[DEF_contentForm];
    return 1;
}

int32_t* GuiBasicScreenGetBusyCount(GuiBasicScreenT* s) {
    return Valid(s, "get busy count") ? &s->busy : nullptr;
}

Widget* GuiBasicScreenGetShell(GuiBasicScreenT* s) {
    return Valid(s, "get shell") ? &s->shell : nullptr;
}

const char* GuiBasicScreenGetUserName(GuiBasicScreenT* s) {
    return Valid(s, "get user") ? s->user : nullptr;
}

const char* GuiBasicScreenGetServerName(GuiBasicScreenT* s) {
    return Valid(s, "get server") ? s->server : nullptr;
}

const char* GuiBasicScreenGetLastServerName(GuiBasicScreenT* s) {
    return Valid(s, "get last server") ? s->lastServer : nullptr;
}

int32_t GuiBasicScreenGetVisibility(GuiBasicScreenT* s) {
    return Valid(s, "get visibility") ? s->displayed : 0;
}

void GuiBasicScreenSetSize(GuiBasicScreenT* s, int32_t width, int32_t height) {
    if (Valid(s, "set size"))
        XtVaSetValues(s->shell, XmNwidth, static_cast<Dimension>(width), XmNheight,
                      static_cast<Dimension>(height), nullptr);
}

void GuiBasicScreenSetTitle(GuiBasicScreenT* s, const char* text) {
    if (Valid(s, "set title") && text != nullptr)
        XtVaSetValues(s->shell, XmNtitle, text, nullptr);
}

char* GuiBasicScreenGetTitle(GuiBasicScreenT* s) {
    if (!Valid(s, "get title"))
        return nullptr;
    String title = nullptr;
    XtVaGetValues(s->shell, XmNtitle, &title, nullptr);
    return Copy(title);
}

/* GuiBasicScreenAddMenuItem - a push button named by its title in a menu */
Widget GuiBasicScreenAddMenuItem(GuiBasicScreenT* s, const char* title, XtCallbackProc callback,
                                 const char* tip, Widget menu) {
    if (!Valid(s, "add menu item"))
        return nullptr;
    if (title == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Attempt to add menu item with no title");
        return nullptr;
    }
    if (callback == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Attempt to add menu item '%s' with no callback", title);
        return nullptr;
    }
    Widget item = XtVaCreateManagedWidget(title, xmPushButtonWidgetClass, menu, nullptr);
    XtAddCallback(item, XmNactivateCallback, callback, s->owner);
    if (tip != nullptr)
        GuiAddMenuTip(item, tip);
    return item;
}

Widget GuiBasicScreenAddFileMenuItem(GuiBasicScreenT* s, const char* title, XtCallbackProc callback,
                                     const char* tip) {
    return s != nullptr ? GuiBasicScreenAddMenuItem(s, title, callback, tip, s->widgets[DEF_fileMenu])
                        : nullptr;
}

Widget GuiBasicScreenAddEditMenuItem(GuiBasicScreenT* s, const char* title, XtCallbackProc callback,
                                     const char* tip) {
    return s != nullptr ? GuiBasicScreenAddMenuItem(s, title, callback, tip, s->widgets[DEF_editMenu])
                        : nullptr;
}

Widget GuiBasicScreenAddViewMenuItem(GuiBasicScreenT* s, const char* title, XtCallbackProc callback,
                                     const char* tip) {
    return s != nullptr ? GuiBasicScreenAddMenuItem(s, title, callback, tip, s->widgets[DEF_viewMenu])
                        : nullptr;
}

Widget GuiBasicScreenAddAcceptMenuItem(GuiBasicScreenT* s, const char* title, XtCallbackProc callback,
                                       const char* tip) {
    return s != nullptr ? GuiBasicScreenAddMenuItem(s, title, callback, tip, s->widgets[DEF_acceptMenu])
                        : nullptr;
}

void GuiBasicScreenModifyMenuItem(GuiBasicScreenT* s, int32_t mode, Widget item) {
    if (!Valid(s, "modify menu item"))
        return;
    if (item == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Attempt to modify null menu item");
        return;
    }
    GuiBasicScreenApplyMode(item, mode);
}

void GuiBasicScreenModifyEditMenu(GuiBasicScreenT* s, int32_t mode) {
    if (Valid(s, "modify edit menu"))
        GuiBasicScreenApplyMode(s->widgets[DEF_editCascade], mode);
}

void GuiBasicScreenModifyViewMenu(GuiBasicScreenT* s, int32_t mode) {
    if (Valid(s, "modify view menu"))
        GuiBasicScreenApplyMode(s->widgets[DEF_viewCascade], mode);
}

void GuiBasicScreenModifyAcceptMenu(GuiBasicScreenT* s, int32_t mode) {
    if (Valid(s, "modify accept menu"))
        GuiBasicScreenApplyMode(s->widgets[DEF_acceptCascade], mode);
}

void GuiBasicScreenModifyNewMenuItem(GuiBasicScreenT* s, int32_t mode) {
    if (Valid(s, "modify menu item"))
        ModifyItem(s, 0, mode);
}

void GuiBasicScreenModifyLoadMenuItem(GuiBasicScreenT* s, int32_t mode) {
    if (Valid(s, "modify menu item"))
        ModifyItem(s, 1, mode);
}

void GuiBasicScreenModifySaveMenuItem(GuiBasicScreenT* s, int32_t mode) {
    if (Valid(s, "modify menu item"))
        ModifyItem(s, 2, mode);
}

void GuiBasicScreenAddNewCallback(GuiBasicScreenT* s, XtCallbackProc callback, const char* tip) {
    if (Valid(s, "add toolbar new callback"))
        AddStandardCallback(s, 0, callback, tip, "Attempt to add toolbar new callback to destroyed control");
}

void GuiBasicScreenAddLoadCallback(GuiBasicScreenT* s, XtCallbackProc callback, const char* tip) {
    if (Valid(s, "add toolbar load callback"))
        AddStandardCallback(s, 1, callback, tip, "Attempt to add toolbar load callback to destroyed control");
}

void GuiBasicScreenAddSaveCallback(GuiBasicScreenT* s, XtCallbackProc callback, const char* tip) {
    if (Valid(s, "add toolbar save callback"))
        AddStandardCallback(s, 2, callback, tip, "Attempt to add toolbar save callback to destroyed control");
}

void GuiBasicScreenAddRunCallback(GuiBasicScreenT* s, XtCallbackProc callback, const char* tip) {
    if (Valid(s, "add toolbar run callback"))
        AddStandardCallback(s, 3, callback, tip, "Attempt to add toolbar run callback to destroyed control");
}

void GuiBasicScreenModifyNewButton(GuiBasicScreenT* s, int32_t mode) {
    if (Valid(s, "modify toolbar button"))
        ModifyStandard(s, 0, mode);
}

void GuiBasicScreenModifyLoadButton(GuiBasicScreenT* s, int32_t mode) {
    if (Valid(s, "modify toolbar button"))
        ModifyStandard(s, 1, mode);
}

void GuiBasicScreenModifySaveButton(GuiBasicScreenT* s, int32_t mode) {
    if (Valid(s, "modify toolbar button"))
        ModifyStandard(s, 2, mode);
}

void GuiBasicScreenModifyRunButton(GuiBasicScreenT* s, int32_t mode) {
    if (Valid(s, "modify toolbar button"))
        ModifyStandard(s, 3, mode);
}

void GuiBasicScreenModifyAllButtons(GuiBasicScreenT* s, int32_t mode) {
    if (!Valid(s, "modify toolbar button"))
        return;
    for (int i = 0; i < 4; i++)
        ModifyStandard(s, i, mode);
    GuiBasicScreenRedrawToolbar(s);
}

/* GuiBasicScreenRedrawToolbar - the buttons still in use close up from the left, 5 apart */
void GuiBasicScreenRedrawToolbar(GuiBasicScreenT* s) {
    if (!Valid(s, "redraw toolbar"))
        return;
    Widget anchor = s->newInUse ? s->widgets[DEF_toolNewButton] : nullptr;
    for (int i = 1; i < 4; i++) {
        if (!(s->*kStandard[i].inUse))
            continue;
        Widget button = s->widgets[kStandard[i].button];
        if (anchor != nullptr)
            XtVaSetValues(button, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, anchor, XmNleftOffset, 5,
                          nullptr);
        else
            XtVaSetValues(button, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 5, nullptr);
        anchor = button;
    }
}

/* GuiBasicScreenAddToolbarCallback - a callback and tip on one standard button, not its item */
void GuiBasicScreenAddToolbarCallback(GuiBasicScreenT* s, int32_t index, XtCallbackProc callback,
                                      const char* tip) {
    if (!Valid(s, "add toolbar callback") || index < 0 || index > 3 || callback == nullptr ||
        !(s->*kStandard[index].inUse))
        return;
    Widget button = s->widgets[kStandard[index].button];
    XtAddCallback(button, XmNactivateCallback, callback, s->owner);
    if (tip != nullptr)
        GuiAddTip(button, tip);
}

void GuiBasicScreenRemoveSaveCallbacks(GuiBasicScreenT* s) {
    if (s == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Got invalid screen");
        return;
    }
    if (s->saveInUse)
        XtRemoveAllCallbacks(s->widgets[DEF_toolSaveButton], XmNactivateCallback);
}

void GuiBasicScreenRemoveRunCallbacks(GuiBasicScreenT* s) {
    if (s == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Got invalid screen");
        return;
    }
    if (s->submitInUse)
        XtRemoveAllCallbacks(s->widgets[DEF_toolSubmitButton], XmNactivateCallback);
}

/* GuiBasicScreenSetButtonIcon - a new icon on a standard button still in use */
void GuiBasicScreenSetButtonIcon(GuiBasicScreenT* s, int32_t index, char** xpmData) {
    if (!Valid(s, "modify icon of toolbar button"))
        return;
    if (index < 0 || index > 3) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to modify icon of invalid button");
        return;
    }
    if (!(s->*kStandard[index].inUse))
        return;
    Pixmap pixmap = IconPixmap(s, xpmData);
    if (pixmap == XmUNSPECIFIED_PIXMAP) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Pixmap creation for replacement icon failed");
        return;
    }
    XtVaSetValues(s->widgets[kStandard[index].button], XmNwidth, 27, XmNheight, 27, XmNlabelType, XmPIXMAP,
                  XmNlabelPixmap, pixmap, XmNlabelInsensitivePixmap, pixmap, nullptr);
}

/* GuiBasicScreenAddToolbarButton - an extra button right of an anchor; null without one */
Widget GuiBasicScreenAddToolbarButton(GuiBasicScreenT* s, Widget after, char** xpmData, const char* name,
                                      XtCallbackProc callback, const char* tip) {
    if (!Valid(s, "add toolbar button"))
        return nullptr;
    Widget anchor = after;
    for (int i = 3; anchor == nullptr && i >= 0; i--)
        if (s->*kStandard[i].inUse)
            anchor = s->widgets[kStandard[i].button];
    if (anchor == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "No standard buttons are being used, modify one of them instead");
        return nullptr;
    }
    Widget button = XtVaCreateWidget(
        name != nullptr ? name : "toolButton", xmPushButtonWidgetClass, s->widgets[DEF_toolBarForm],
        XmNhighlightThickness, 0, XmNshadowThickness, 2, XmNmarginWidth, 0, XmNmarginHeight, 0,
        XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, anchor, XmNleftOffset, 5, XmNtopAttachment,
        XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, anchor, XmNbottomAttachment, XmATTACH_OPPOSITE_WIDGET,
        XmNbottomWidget, anchor, nullptr);
    if (xpmData != nullptr) {
        Pixmap pixmap = IconPixmap(s, xpmData);
        if (pixmap != XmUNSPECIFIED_PIXMAP)
            XtVaSetValues(button, XmNlabelType, XmPIXMAP, XmNlabelPixmap, pixmap, XmNlabelInsensitivePixmap,
                          pixmap, nullptr);
        else
            ModuleTrace(1, 0, TRACE_ALWAYS, "Pixmap creation for replacement icon failed");
    }
    if (callback != nullptr)
        XtAddCallback(button, XmNactivateCallback, callback, s->owner);
    if (tip != nullptr)
        GuiAddTip(button, tip);
    XtManageChild(button);
    return button;
}

void GuiBasicScreenRefreshServers(GuiBasicScreenT* s) {
    if (!Valid(s, "refresh servers") || s->combo == nullptr)
        return;
    GuiFillServerCombo(s->combo, s->shell, &s->busy, 0);
    GuiComboSelectDefault(s->combo);
}

/* GuiBasicScreenSelectServer - the combo shows a server; with the flag it is a switch as
   the user's choice is */
int32_t GuiBasicScreenSelectServer(GuiBasicScreenT* s, const char* name, int32_t flag) {
    if (!Valid(s, "select server"))
        return 0;
    if (name == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "passed null string");
        return 0;
    }
    if (s->combo == nullptr || GuiComboSelectItem(s->combo, name) != 1)
        return 0;
    if (flag) {
        /* The names change when the switch's logon succeeds, not before. */
        ServerChosen(s->combo, 0, name, s);
        return 1;
    }
    Free(&s->lastServer);
    s->lastServer = s->server;
    s->server = Copy(name);
    return 1;
}

/* GuiBasicScreenDisableServerCombo - the combo's field, arrow and list turn insensitive */
void GuiBasicScreenDisableServerCombo(GuiBasicScreenT* s) {
    if (!Valid(s, "disable server combo") || s->combo == nullptr)
        return;
    GuiComboSetSensitive(s->combo, 0);
}

/* GuiBasicScreenModifyServerCombo - a mode on the server combo as a whole */
void GuiBasicScreenModifyServerCombo(GuiBasicScreenT* s, int32_t mode) {
    if (!Valid(s, "modify server combo"))
        return;
    Widget list = s->widgets[def_comboList];
    Widget parts[] = {s->widgets[DEF_comboFrame], s->widgets[DEF_comboLabel],
                      list != nullptr ? XtParent(list) : nullptr};
    switch (mode) {
    case eGuiWidgetHide:
    case eGuiWidgetRemove:
        for (Widget w : parts)
            if (w != nullptr)
                XtUnmanageChild(w);
        if (mode == eGuiWidgetRemove) {
            /* The widgets go with the shell. A logon dialog of a switch still open holds the
               control, which then goes with its widgets too. */
            if (s->pendingLogon < 0)
                GuiDestroyCombo(s->combo);
            s->combo = nullptr;
        }
        break;
    case eGuiWidgetDisable:
        GuiDisableComboUserEntry(s->combo);
        break;
    case eGuiWidgetEnable:
        GuiEnableComboUserEntry(s->combo);
        break;
    case eGuiWidgetShow:
        if (s->combo != nullptr)
            for (Widget w : parts)
                if (w != nullptr)
                    XtManageChild(w);
        break;
    default:
        break;
    }
}

void GuiBasicScreenSetAcceptMenuLabel(GuiBasicScreenT* s, const char* text) {
    if (Valid(s, "set accept menu label"))
        SetLabel(s->widgets[DEF_acceptCascade], text);
}

void GuiBasicScreenSetViewMenuLabel(GuiBasicScreenT* s, const char* text) {
    if (Valid(s, "set view menu label"))
        SetLabel(s->widgets[DEF_viewCascade], text);
}

void GuiBasicScreenSetJobTitleLabel(GuiBasicScreenT* s, const char* text) {
    if (Valid(s, "set job title label"))
        SetLabel(s->widgets[DEF_jobTitleLabel], text);
}

void GuiBasicScreenModifyJobTitle(GuiBasicScreenT* s, int32_t mode) {
    if (!Valid(s, "modify job title"))
        return;
    GuiBasicScreenApplyMode(s->widgets[DEF_jobTitleForm], mode);
    /* A removed title goes with its label and field: the screen forgets all three, so that
       the title calls after it do nothing. */
    if (mode == eGuiWidgetRemove)
        for (int w : {DEF_jobTitleForm, DEF_jobTitleLabel, DEF_jobTitleEdit})
            s->widgets[w] = nullptr;
}

void GuiBasicScreenSetJobTitle(GuiBasicScreenT* s, const char* text) {
    if (Valid(s, "set job title") && text != nullptr && s->widgets[DEF_jobTitleEdit] != nullptr)
        XmTextFieldSetString(s->widgets[DEF_jobTitleEdit], const_cast<char*>(text));
}

char* GuiBasicScreenGetJobTitle(GuiBasicScreenT* s) {
    if (!Valid(s, "get job title"))
        return nullptr;
    if (s->widgets[DEF_jobTitleEdit] == nullptr)
        return Copy("");
    char* text = XmTextFieldGetString(s->widgets[DEF_jobTitleEdit]);
    char* copy = Copy(text);
    XtFree(text);
    return copy;
}

void GuiBasicScreenDisable(GuiBasicScreenT* s) {
    if (!Valid(s, "disable"))
        return;
    XtUnmanageChild(s->widgets[DEF_contentForm]);
    XtUnmanageChild(s->widgets[DEF_toolBarForm]);
    XtSetSensitive(s->widgets[DEF_defaultMenuForm], False);
    GuiBasicScreenApplyMode(s->widgets[DEF_jobTitleForm], eGuiWidgetHide);
}

void GuiBasicScreenEnable(GuiBasicScreenT* s) {
    if (!Valid(s, "enable"))
        return;
    XtManageChild(s->widgets[DEF_contentForm]);
    XtManageChild(s->widgets[DEF_toolBarForm]);
    XtSetSensitive(s->widgets[DEF_defaultMenuForm], True);
    GuiBasicScreenApplyMode(s->widgets[DEF_jobTitleForm], eGuiWidgetShow);
}

} // extern "C"
