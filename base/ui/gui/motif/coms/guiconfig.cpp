/*
 * guiconfig - configure dialogs (see guiconfig.h).
 */
#include "guiconfig.h"

#include <algorithm>
#include <vector>

#include <Xm/DialogS.h>
#include <Xm/Form.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/Xm.h>

#include "core/locale.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "gui/guistanza.h"
#include "hv/tracemodule.h"
#include "xcontrols/xcontrols.h"

// Shows a plug-in screen definition as a modal-style dialog over a parent window and ends it on
// OK, Cancel or the window manager's close. The object made for each dialog is the client data of
// its callbacks and holds a reference to the definition until the end. A shared list of open
// dialogs decides whether a callback may still act: a dialog joins it once it is mapped and leaves
// it as the first step of closing. Both callbacks close through the same helper, which undoes the
// busying done at opening.
HV_TRACE_MODULE("GUIUTIL")

namespace {

/* The open dialogs; created on first use. */
std::vector<GuiConfigScreenO*>* gDialogs;

// Compares pointers only and never reads through c, so it may be asked about an object that has
// already been released.
bool Open(GuiConfigScreenO* c) {
    return gDialogs != nullptr && std::find(gDialogs->begin(), gDialogs->end(), c) != gDialogs->end();
}

/* Finish - the parent unbusied, the dialog gone and its object released */
void Finish(GuiConfigScreenO* c) {
    // Leaving the list comes first, so a further callback for this dialog finds it closed and
    // returns.
    gDialogs->erase(std::remove(gDialogs->begin(), gDialogs->end(), c), gDialogs->end());
    GuiUnbusyWindow(c->parent, c->busy);
    if (c->shell != nullptr) {
        if (XtIsRealized(c->shell))
            XtUnmapWidget(c->shell);
        // Xt puts off the real destruction while a callback is being dispatched; the unmap above
        // takes the dialog off the display at once.
        XtDestroyWidget(c->shell);
    }
    // The release comes last because the steps above still read the parent, busy word and shell
    // from the object.
    void* object = c;
    ObjRelease(&object);
}

// Buttons line up from the right edge: a null rightOf attaches to the form, otherwise to the left
// side of that button. OK is made first, so Cancel lands to its left.
Widget Button(Widget form, const char* name, Widget rightOf) {
    Widget b =
        XtVaCreateManagedWidget(name, xmPushButtonWidgetClass, form, XmNbottomAttachment, XmATTACH_FORM,
                                XmNbottomOffset, 10, XmNrightOffset, 10, XmNshadowThickness, 2, nullptr);
    if (rightOf == nullptr)
        XtVaSetValues(b, XmNrightAttachment, XmATTACH_FORM, nullptr);
    else
        XtVaSetValues(b, XmNrightAttachment, XmATTACH_WIDGET, XmNrightWidget, rightOf, nullptr);
    return b;
}

} // namespace

extern "C" {

/* GuiDisplayConfigScreen - a configure dialog over its parent, busying it */
void GuiDisplayConfigScreen(Widget parent, PlgScreenO* definition, int32_t* busy) {
    // Both early returns come before the parent is busied, so a dialog that never opens leaves no
    // busy state behind.
    if (parent == nullptr || !ObjCheckType(definition, PLG_SCREEN_MAGIC))
        return;
    GuiConfigScreenO* c = nullptr;
    if (!ObjCreate(&c, GuiConfigScreenO, GUI_CONFIG_SCREEN_MAGIC, GUI_CONFIG_SCREEN_FORMAT,
                   MemGetDefaultPoolId()))
        return;
    GuiBusyWindow(parent, busy);
    c->parent = parent;
    // The pointer is kept, not the value, so the caller's busy word must outlive the dialog.
    c->busy = busy;
    // The dialog reads the definition again at OK, long after the caller may have dropped its own
    // reference.
    ObjIncRefCount(definition);
    c->definition = definition;
    const char* title = definition->title != nullptr && *definition->title != '\0'
                            ? definition->title
                            : LocaleGetStaticString("Configure", 4053);
    // With mapping on manage turned off, the shell stays hidden until the explicit map below. The
    // delete response of nothing leaves closing to the protocol callback.
    c->shell = XtVaCreatePopupShell(LocaleGetStaticString("Halvoren", 4054), xmDialogShellWidgetClass, parent,
                                    XmNmappedWhenManaged, False, XmNallowShellResize, True, XmNtitle, title,
                                    XmNdeleteResponse, XmDO_NOTHING, nullptr);
    // Without autoUnmanage off, Motif would unmanage the form itself when a button is pressed.
    Widget form = XtVaCreateWidget("form", xmFormWidgetClass, c->shell, XmNautoUnmanage, False,
                                   XmNresizePolicy, XmRESIZE_GROW, nullptr);
    Widget ok = Button(form, LocaleGetStaticString(" OK ", 4055), nullptr);
    Widget cancel = Button(form, LocaleGetStaticString(" Cancel ", 4056), ok);
    // The item area ends 5 pixels above OK, which is why the buttons are created before it.
    Widget items = XtVaCreateManagedWidget(
        "form", xmFormWidgetClass, form, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM,
        XmNrightAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget, ok,
        XmNbottomOffset, 5, XmNmarginWidth, 10, XmNmarginHeight, 10, XmNresizePolicy, XmRESIZE_GROW, nullptr);
    XtAddCallback(ok, XmNactivateCallback, GuiConfigScreenOkCB, c);
    XtAddCallback(cancel, XmNactivateCallback, GuiConfigScreenCancelCB, c);
    Atom del = XmInternAtom(XtDisplay(c->shell), const_cast<char*>("WM_DELETE_WINDOW"), False);
    XmAddWMProtocolCallback(c->shell, del, GuiConfigScreenCancelCB, c);
    GuiCreatePlgScreen(items, definition, nullptr);
    // The form is managed only after the items exist, so its first layout already counts them.
    XtManageChild(form);
    XtRealizeWidget(c->shell);
    XtMapWidget(c->shell);
    if (gDialogs == nullptr)
        gDialogs = new std::vector<GuiConfigScreenO*>;
    gDialogs->push_back(c);
}

/* GuiConfigScreenOkCB - the values written back into the stanza list, then the dialog gone */
void GuiConfigScreenOkCB(Widget, XtPointer client, XtPointer) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "GuiConfigScreenOkCB - in");
    auto* c = static_cast<GuiConfigScreenO*>(client);
    if (!Open(c))
        return;
    char* error = nullptr;
    // A failed write is only traced; the dialog closes all the same and the entered values go with
    // it.
    if (GuiUpdateStnzListFromScreen(c->definition, &error) != 1)
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Configure dialog values not written: %s",
                    error != nullptr ? error : "(no reason)");
    MemFree(&error);
    Finish(c);
}

/* GuiConfigScreenCancelCB - Cancel or the window manager's close: nothing written */
void GuiConfigScreenCancelCB(Widget, XtPointer client, XtPointer) {
    auto* c = static_cast<GuiConfigScreenO*>(client);
    if (Open(c))
        Finish(c);
}

} // extern "C"
