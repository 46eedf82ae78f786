/*
 * guiplgscreen - the plug-in screens of running requests (see guiplgscreen.h).
 */
#include "guiplgscreen.h"

#include <algorithm>
#include <vector>

#include <Xm/DialogS.h>
#include <Xm/Form.h>
#include <Xm/Protocols.h>
#include <Xm/ScrolledW.h>
#include <Xm/Xm.h>

#include "core/locale.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "gui/guistanza.h"
#include "guicoms.h"
#include "guimain.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "xcontrols/xcontrols.h"

HV_TRACE_MODULE("GUIUTIL")

namespace {

/* The open screens in the order they opened; created on first use. */
std::vector<GuiPluginScreenO*>* gScreens;

GuiPluginScreenO* Find(int32_t job) {
    if (gScreens == nullptr)
        return nullptr;
    for (GuiPluginScreenO* s : *gScreens)
        if (s->jobNumber == job)
            return s;
    return nullptr;
}

void Forget(GuiPluginScreenO* s) {
    if (gScreens != nullptr)
        gScreens->erase(std::remove(gScreens->begin(), gScreens->end(), s), gScreens->end());
}

/* IsStanzaScreen - a screen whose item tree's cookie is a screen was made from stanzas */
bool IsStanzaScreen(const PlgScreenO* screen) {
    return screen != nullptr && screen->tree != nullptr &&
           ObjCheckType(screen->tree->cookie, PLG_SCREEN_MAGIC);
}

/* TakeDown - the screen's definition freed, its form and shell gone, the object released */
void TakeDown(GuiPluginScreenO* s, int unbusies) {
    Forget(s);
    if (s->shell != nullptr && XtIsRealized(s->shell))
        XtUnmapWidget(s->shell);
    /* A stanza screen's tree holds the screen itself as its cookie: that loop is cut here, or
       the screen would outlive its last holder. */
    if (s->screen != nullptr && s->screen->tree != nullptr && s->screen->tree->cookie == s->screen)
        TreeSetCookie(s->screen->tree, nullptr);
    GuiFreeScreenDef(&s->screen);
    if (s->form != nullptr)
        XtUnmanageChild(s->form);
    if (s->shell != nullptr)
        XtDestroyWidget(s->shell);
    for (int i = 0; i < unbusies; i++)
        GuiUnbusyWindow(s->parent, s->busy);
    void* object = s;
    ObjRelease(&object);
}

/* TellClosed - the job told that its screen was closed: 1723 for a stanza screen, else 1711 */
bool TellClosed(GuiPluginScreenO* s) {
    if (IsStanzaScreen(s->screen)) {
        PluginStanzaScreenCallbackO* body = nullptr;
        if (!ObjCreate(&body, PluginStanzaScreenCallbackO, PLUGIN_STANZA_SCREEN_CALLBACK_MAGIC,
                       PLUGIN_STANZA_SCREEN_CALLBACK_FORMAT, MemGetDefaultPoolId()))
            return false;
        body->closed = 1;
        bool told = GuiContinueJob(s->jobNumber, PLUGIN_STANZA_SCREEN_CALLBACK_MSG, body) == 1;
        ObjRelease(&body);
        return told;
    }
    PluginScreenCallbackO* body = nullptr;
    if (!ObjCreate(&body, PluginScreenCallbackO, PLUGIN_SCREEN_CALLBACK_MAGIC, PLUGIN_SCREEN_CALLBACK_FORMAT,
                   MemGetDefaultPoolId()))
        return false;
    body->closed = 1;
    if (s->screen != nullptr && s->screen->tree != nullptr) {
        ObjIncRefCount(s->screen->tree);
        body->tree = s->screen->tree;
    }
    bool told = GuiContinueJob(s->jobNumber, PLUGIN_SCREEN_CALLBACK_MSG, body) == 1;
    ObjRelease(&body);
    return told;
}

/* WmCloseCB - the window manager's close: the plug-in told unless disposable */
void WmCloseCB(Widget, XtPointer client, XtPointer) {
    auto* s = static_cast<GuiPluginScreenO*>(client);
    if (gScreens == nullptr || std::find(gScreens->begin(), gScreens->end(), s) == gScreens->end())
        return;
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Forced to close plugin screen by window manager");
    if (!s->disposable && !TellClosed(s))
        ModuleTrace(1, 0, TRACE_ALWAYS, "can't tell plugin its screen has been forced down");
    /* The screen's own busy and the request's, which no reply will end now. */
    TakeDown(s, s->noBusy ? 1 : 2);
}

/* Build - the shell, its forms (and scrolled window) and the rendered items */
void Build(GuiPluginScreenO* s, const char* name, const char* title, bool scrolled, Dimension width,
           Dimension height) {
    s->shell = XtVaCreatePopupShell(name, xmDialogShellWidgetClass, s->parent, XmNmappedWhenManaged, False,
                                    XmNallowShellResize, True, XmNtitle, title, XmNdeleteResponse,
                                    XmDO_NOTHING, nullptr);
    Widget outer = XtVaCreateWidget("form", xmFormWidgetClass, s->shell, XmNautoUnmanage, False,
                                    XmNresizePolicy, XmRESIZE_GROW, nullptr);
    Widget holder = outer;
    if (scrolled) {
        holder = XtVaCreateManagedWidget(
            "scrolled_win", xmScrolledWindowWidgetClass, outer, XmNscrollingPolicy, XmAUTOMATIC, XmNwidth,
            width, XmNheight, height, XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
            XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
    }
    s->form = XtVaCreateManagedWidget("form", xmFormWidgetClass, holder, XmNautoUnmanage, False,
                                      XmNresizePolicy, XmRESIZE_GROW, nullptr);
    if (!scrolled)
        XtVaSetValues(s->form, XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 5, XmNbottomAttachment,
                      XmATTACH_FORM, XmNbottomOffset, 5, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 5,
                      XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 5, nullptr);
    GuiCreatePlgScreen(s->form, s->screen, reinterpret_cast<void*>(static_cast<intptr_t>(s->jobNumber)));
    XtManageChild(outer);
    XtRealizeWidget(s->shell);
}

/* Place - the shell centred on its parent and kept on the display */
void Place(GuiPluginScreenO* s) {
    Widget top = s->parent;
    while (top != nullptr && !XtIsShell(top))
        top = XtParent(top);
    Position px = 0, py = 0;
    Dimension pw = 0, ph = 0, w = 0, h = 0;
    if (top != nullptr) {
        XtTranslateCoords(top, 0, 0, &px, &py);
        XtVaGetValues(top, XmNwidth, &pw, XmNheight, &ph, nullptr);
    }
    XtVaGetValues(s->shell, XmNwidth, &w, XmNheight, &h, nullptr);
    int sw = WidthOfScreen(XtScreen(s->shell)), sh = HeightOfScreen(XtScreen(s->shell));
    int x = px + (static_cast<int>(pw) - static_cast<int>(w)) / 2;
    int y = py + (static_cast<int>(ph) - static_cast<int>(h)) / 2;
    if (x + static_cast<int>(w) > sw)
        x = sw - static_cast<int>(w);
    if (x < 0)
        x = 0;
    if (y + static_cast<int>(h) > sh)
        y = sh - static_cast<int>(h);
    if (y < 0)
        y = 30;
    XtVaSetValues(s->shell, XmNx, static_cast<Position>(x), XmNy, static_cast<Position>(y), nullptr);
}

} // namespace

extern "C" {

/* The main window's user level (its dialog sets it), which stanza screens are made for. */
int32_t gGuiUserLevel = 10;

/* GuiHandlePluginScreen - a job's screen shown over the requesting window */
void GuiHandlePluginScreen(Widget parent, int32_t jobNumber, PlgScreenO* screen, int32_t* busy,
                           int32_t disposable) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "GuiHandlePluginScreen for job %ld", static_cast<long>(jobNumber));
    if (parent == nullptr || !ObjCheckType(screen, PLG_SCREEN_MAGIC))
        return;
    GuiPluginScreenO* s = nullptr;
    if (!ObjCreate(&s, GuiPluginScreenO, GUI_PLUGIN_SCREEN_MAGIC, GUI_PLUGIN_SCREEN_FORMAT,
                   MemGetDefaultPoolId()))
        return;
    s->jobNumber = jobNumber;
    s->parent = parent;
    s->busy = busy;
    ObjIncRefCount(screen);
    s->screen = screen;
    s->noBusy = screen->flag != 0 ? 1 : 0;
    s->disposable = disposable != 0 ? 1 : 0;
    const char* title = screen->title != nullptr && *screen->title != '\0' ? screen->title : " ";
    Build(s, LocaleGetStaticString("Halvoren", 4057), title, false, 0, 0);
    Dimension w = 0, h = 0;
    XtVaGetValues(s->form, XmNwidth, &w, XmNheight, &h, nullptr);
    int sw = WidthOfScreen(XtScreen(s->shell)), sh = HeightOfScreen(XtScreen(s->shell));
    if (w > sw || h > sh) {
        /* Too big for the display: again, in a scrolled window cut where it overflows. */
        XtDestroyWidget(s->shell);
        Dimension cw = w > sw ? static_cast<Dimension>(sw * 3 / 4) : w;
        Dimension ch = h > sh ? static_cast<Dimension>(sh * 3 / 4) : h;
        Build(s, LocaleGetStaticString("Halvoren", 4058), title, true, cw, ch);
    }
    Atom del = XmInternAtom(XtDisplay(s->shell), const_cast<char*>("WM_DELETE_WINDOW"), False);
    XmAddWMProtocolCallback(s->shell, del, WmCloseCB, s);
    Place(s);
    XtMapWidget(s->shell);
    if (gScreens == nullptr)
        gScreens = new std::vector<GuiPluginScreenO*>;
    gScreens->push_back(s);
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Plugin screen displayed busy parent = %s",
                s->noBusy ? "FALSE" : "TRUE");
    if (!s->noBusy)
        GuiBusyWindow(parent, busy);
}

/* GuiHandleStanzaScreen - a screen made from a job's option stanzas, shown as its others */
void GuiHandleStanzaScreen(Widget parent, int32_t jobNumber, PluginStanzaScreenO* body, int32_t* busy) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Handle sanza plugin screen for job %ld",
                static_cast<long>(jobNumber));
    PlgScreenO* screen = nullptr;
    int32_t last = -1;
    if (!ObjCheckType(body, PLUGIN_STANZA_SCREEN_MAGIC) ||
        GuiCreateScreenFromStnzList(&screen, body->stanzas, gGuiUserLevel, &last) == 0 || screen == nullptr ||
        screen->tree == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to create plugin stanza screen");
        if (screen != nullptr)
            ObjRelease(&screen);
        return;
    }
    TreeSetCookie(screen->tree, screen);
    if ((screen->title == nullptr || *screen->title == '\0') && body->title != nullptr)
        PlgSetScreenTitle(screen, body->title);
    ListO* labels = ObjCheckType(body->further, LIST_MAGIC) ? static_cast<ListO*>(body->further) : nullptr;
    GuiAddButtonsToStanzaScreen(screen, last, body->value, labels);
    GuiHandlePluginScreen(parent, jobNumber, screen, busy, 0);
    /* Not shown (no parent): the loop through the cookie is cut, as a close would. */
    if (gScreens == nullptr || gScreens->empty() || gScreens->back()->screen != screen)
        TreeSetCookie(screen->tree, nullptr);
    ObjRelease(&screen);
}

/* GuiUpdatePluginScreen - the job's open screen shown again from a new definition */
void GuiUpdatePluginScreen(int32_t jobNumber, PlgScreenO* screen) {
    GuiPluginScreenO* s = Find(jobNumber);
    if (s == nullptr || !ObjCheckType(screen, PLG_SCREEN_MAGIC)) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Can't Unpdate plugin screen, not found");
        return;
    }
    GuiUpdatePlgScreen(s->screen, screen, screen->kind);
}

/* GuiPluginScreenClosed - the plug-in's close of its job's screen; a flag of 0 keeps it */
void GuiPluginScreenClosed(int32_t jobNumber, void* flag) {
    if (flag != nullptr && ObjCheckType(flag, OBJ_BOOLEAN_MAGIC) &&
        static_cast<ObjBooleanO*>(flag)->value == 0)
        return;
    GuiPluginScreenO* s = Find(jobNumber);
    if (s == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "No plugin screen of job %ld to close",
                    static_cast<long>(jobNumber));
        return;
    }
    TakeDown(s, s->noBusy ? 0 : 1);
}

/* GuiCloseOwnedPluginScreens - every screen over a closing window taken down */
void GuiCloseOwnedPluginScreens(Widget parent) {
    if (gScreens == nullptr)
        return;
    std::vector<GuiPluginScreenO*> owned;
    for (GuiPluginScreenO* s : *gScreens)
        if (s->parent == parent)
            owned.push_back(s);
    for (GuiPluginScreenO* s : owned)
        TakeDown(s, s->noBusy ? 0 : 1);
}

} // extern "C"
