/*
 * guiremotecfg - the remote configurator (see guiremotecfg.h).
 */
#include "guiremotecfg.h"

#include <cstring>

#include <Xm/Form.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/Xm.h>

#include "core/list.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/msgpacket.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "gui/guistanza.h"
#include "guiclock.h"
#include "guilogon.h"
#include "guireply.h"
#include "guiservices.h"
#include "hv/tracemodule.h"
#include "messages/coreplg.h"
#include "messages/msgtypes.h"
#include "remconflayout.h"
#include "xcontrols/xcontrols.h"

// Lets a user edit a remote machine's configuration in a window whose pages are described by that
// machine's Core Plugin. Opening builds the window under a working title and asks for the screen
// definition; the reply handler passes it to Rendered, which creates the pages and restores the
// title. Saving writes the edited values into the stanza lists attached to that same screen and
// sends the whole screen back. Only one configurator exists at a time, held in gOpen, and replies
// reach the window through it. Closing frees the record, so code that may have closed it must not
// use it again.
HV_TRACE_MODULE("REMCONF")

namespace {

// Set in Build once the widgets exist and reset in GuiRemoteConfigClose. It both blocks a second
// configurator and tells the reply handler where to deliver.
GuiRemoteConfigT* gOpen = nullptr; /* the one configurator, or null */

char* Copy(const char* text) {
    return StrDuplicateIntoPool(text != nullptr ? text : "", MemGetDefaultPoolId());
}

void Free(char** text) {
    if (*text != nullptr)
        MemFree(text);
    *text = nullptr;
}

/* Send - a request to the machine's Core Plugin; the shell is busied when it started */
void Send(GuiRemoteConfigT* s, int32_t type, void* body) {
    // A request that cannot be created or started shows the user nothing and leaves the busy count
    // as it was.
    GuiAsyncRequestO* request = nullptr;
    if (!ObjCreate(&request, GuiAsyncRequestO, GUI_ASYNC_REQUEST_MAGIC, GUI_ASYNC_REQUEST_FORMAT,
                   MemGetDefaultPoolId()))
        return;
    request->callback = GuiRemoteConfigReply;
    GuiCreatePluginAddress(&request->address, s->server, s->machine, "Core Plugin", 1, nullptr);
    request->type = type;
    // The request holds its own reference, so GuiRemoteConfigSave can release the body as soon as
    // this function returns.
    if (body != nullptr && ObjIncRefCount(body))
        request->body = body;
    int32_t job = 0;
    if (GuiGetInfo(&job, request) == 1)
        GuiBusyWindow(s->widgets[0], &s->busy);
    ObjRelease(&request);
}

void CancelCB(Widget w, XtPointer client, XtPointer) {
    // Serves both the Cancel button and the window manager's close request. The record is freed by
    // this call, so nothing may follow that uses the client pointer.
    GuiRemoteConfigClose(w, static_cast<GuiRemoteConfigT*>(client));
}

void OkCB(Widget, XtPointer client, XtPointer) {
    auto* s = static_cast<GuiRemoteConfigT*>(client);
    // OK does not close the window itself: the flag is read when the saved reply arrives, so after
    // a failed save the window stays open with the user's values.
    s->closeAfterSave = 1;
    GuiRemoteConfigSave(s);
}

void ApplyCB(Widget, XtPointer client, XtPointer) {
    auto* s = static_cast<GuiRemoteConfigT*>(client);
    // The flag is reset because an earlier OK may have set it without a save going through;
    // otherwise a successful Apply would close the window.
    s->closeAfterSave = 0;
    GuiRemoteConfigSave(s);
}

/* Resized - the content form follows the window's width */
void Resized(Widget, XtPointer client, XEvent* event, Boolean*) {
    auto* s = static_cast<GuiRemoteConfigT*>(client);
    if (s == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Passed NULL screen");
        return;
    }
    // StructureNotifyMask also brings events such as mapping and unmapping, which carry no
    // xconfigure data.
    if (event->type != ConfigureNotify)
        return;
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Window now %d wide", event->xconfigure.width);
    // The form is kept 32 pixels narrower than the window: a window 632 wide gives a form 600
    // wide.
    XtVaSetValues(s->widgets[14], XmNwidth, static_cast<Dimension>(event->xconfigure.width - 32), nullptr);
}

Widget Button(Widget form, const char* name, int32_t from) {
    // Positions count in thirds, since the button form's fraction base is 3. With from at 1 the
    // button runs from one third to two thirds of the width, less 2 pixels on each side.
    return XtVaCreateManagedWidget(name, xmPushButtonWidgetClass, form, XmNtopAttachment, XmATTACH_POSITION,
                                   XmNtopPosition, 0, XmNleftAttachment, XmATTACH_POSITION, XmNleftPosition,
                                   from, XmNleftOffset, 2, XmNrightAttachment, XmATTACH_POSITION,
                                   XmNrightPosition, from + 1, XmNrightOffset, 2, nullptr);
}

/* Build - the record and its window, the open configurator; null on failure */
GuiRemoteConfigT* Build(Widget parent) {
    auto* s = static_cast<GuiRemoteConfigT*>(
        MemAllocateFromPool(static_cast<int64_t>(sizeof(GuiRemoteConfigT)), MemGetDefaultPoolId()));
    if (s == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to create screen, memory allocation error");
        return nullptr;
    }
    // Zeroing gives a null screen and title, which Rendered, saving and closing all test for, and
    // a busy count of 0.
    std::memset(s, 0, sizeof *s);
    s->widgets = create_WS_winShell(parent);
    if (s->widgets == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to create screen widgets");
        MemFree(&s);
        return nullptr;
    }
    // From here on the record counts as the open configurator, so a later failure would have to
    // reset this as well as free the record.
    gOpen = s;
    Widget* w = s->widgets;
    s->buttonForm =
        XtVaCreateManagedWidget("buttonForm", xmFormWidgetClass, w[12], XmNrightAttachment, XmATTACH_FORM,
                                XmNbottomAttachment, XmATTACH_FORM, XmNfractionBase, 3, nullptr);
    s->ok = Button(s->buttonForm, LocaleGetStaticString("OK", 4158), 0);
    s->apply = Button(s->buttonForm, LocaleGetStaticString("Apply", 4159), 1);
    s->cancel = Button(s->buttonForm, LocaleGetStaticString("Cancel", 4160), 2);
    s->plgScreenForm =
        XtVaCreateManagedWidget("plgScreenForm", xmFormWidgetClass, w[14], XmNtopAttachment, XmATTACH_FORM,
                                XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM,
                                XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget, w[12], nullptr);
    XtAddCallback(s->cancel, XmNactivateCallback, CancelCB, s);
    XtAddCallback(s->ok, XmNactivateCallback, OkCB, s);
    XtAddCallback(s->apply, XmNactivateCallback, ApplyCB, s);
    Atom del = XmInternAtom(XtDisplay(w[0]), const_cast<char*>("WM_DELETE_WINDOW"), False);
    XmAddWMProtocolCallback(w[0], del, CancelCB, s);
    XtManageChild(w[0]);
    XtAddEventHandler(w[0], StructureNotifyMask, False, Resized, s);
    /* A pop-up shell shows only when popped up. */
    XtPopup(w[0], XtGrabNone);
    return s;
}

/* Rendered - a successful 2158: the pages shown and the title given back */
void Rendered(GuiRemoteConfigT* s, PlgScreenO* screen) {
    // An earlier definition goes together with its widgets before the new one is stored, so two
    // sets of pages never share the form.
    if (s->screen != nullptr)
        GuiFreeScreenDefAndWidgets(&s->screen);
    // The reply owns the screen it brought; the extra reference keeps the definition alive after
    // the reply is gone, for later saves.
    if (ObjIncRefCount(screen))
        s->screen = screen;
    GuiCreatePlgScreen(s->plgScreenForm, s->screen, nullptr);
    Widget* w = s->widgets;
    Dimension width = 0;
    // The form first takes the width the toolkit knows. If the window exists on the display, the
    // width read from the X server replaces it, less 20: 620 gives 600.
    XtVaGetValues(w[1], XmNwidth, &width, nullptr);
    XtVaSetValues(w[14], XmNwidth, width, nullptr);
    XWindowAttributes a;
    if (XtIsRealized(w[1]) && XGetWindowAttributes(XtDisplay(w[1]), XtWindow(w[1]), &a))
        XtVaSetValues(w[14], XmNwidth, static_cast<Dimension>(a.width - 20), nullptr);
    else
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Unable to set window size, tabs will probably not stack");
    // The saved title is used once and then freed, so a further screen definition leaves the
    // window's title alone.
    if (s->title != nullptr) {
        XtVaSetValues(w[0], XmNtitle, s->title, nullptr);
        Free(&s->title);
    }
}

/* StanzasOf - the stanza list of one entry of the screen's caller data: the Core Plugin sends
   each file of a page as a DYNAMIC_STANZA {stanzas, path}, and a bare stanza list is taken as
   it is; null for anything else */
ListO* StanzasOf(void* item) {
    if (ObjCheckType(item, DYNAMIC_STANZA_MAGIC))
        item = static_cast<DynamicStanzaO*>(item)->stanzas;
    // The list is borrowed from the item without a new reference, so callers must not release it.
    // A DYNAMIC_STANZA whose stanzas member is not a list also gives null.
    return ObjCheckType(item, LIST_MAGIC) ? static_cast<ListO*>(item) : nullptr;
}

} // namespace

extern "C" {

/* GuiCreateRemoteConfigScreen - opens the configurator of a machine; null when one is open */
GuiRemoteConfigT* GuiCreateRemoteConfigScreen(Widget parent, int32_t* busy, const char* user,
                                              const char* server, const char* machine) {
    if (parent == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Got invalid parent");
        return nullptr;
    }
    if (gOpen != nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Remote config screen already open");
        return nullptr;
    }
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Creating remote configurator screen");
    GuiRemoteConfigT* s = Build(parent);
    if (s == nullptr)
        return nullptr;
    s->user = Copy(user);
    s->machine = Copy(machine);
    s->server = Copy(server);
    s->parent = parent;
    // The caller's busy pointer is kept and used if the machine refuses, so it has to stay valid
    // while the configurator is open.
    s->callerBusy = busy;
    GuiSetLogonLabel(s->widgets[9], s->user);
    GuiSetLogoPixmap(s->widgets[4]);
    GuiRegisterTimeWidget(s->widgets[11]);
    Send(s, CORE_PLG_CLIENT_CONFIGURE_MSG, nullptr);
    String title = nullptr;
    XtVaGetValues(s->widgets[0], XmNtitle, &title, nullptr);
    // The title read from the shell is the widget's own string, so it must be copied before the
    // working title replaces it.
    s->title = Copy(title);
    XtVaSetValues(s->widgets[0], XmNtitle, LocaleGetStaticString("Halvoren - Working....", 4161), nullptr);
    return s;
}

/* GuiRemoteConfigReply - the replies of both requests */
void GuiRemoteConfigReply(GuiAsyncReturnO* reply) {
    if (reply == nullptr)
        return;
    int32_t final = GuiCheckFinalReply(reply->type, reply->jobNumber);
    char name[80];
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "got a %s message", MsgNameWithBuffer(reply->type, name, sizeof name));
    GuiRemoteConfigT* s = gOpen;
    if (s == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Lost hold of the screen somehow");
        return;
    }
    // Remembers that this reply closed the window. The record is then freed memory, and the unbusy
    // step at the end has to be skipped.
    bool closed = false;
    switch (reply->type) {
    case CORE_PLG_CLIENT_CONFIGURE_SCREEN_MSG: {
        // A body of the wrong type is ignored, but the break still leads to the unbusy step, so
        // the window does not stay busy.
        if (!ObjCheckType(reply->body, CORE_CLIENT_CONFIGURE_SCREEN_REPLY_MAGIC))
            break;
        auto* body = static_cast<CoreConfigureScreenReplyO*>(reply->body);
        if (body->ok && ObjCheckType(body->screen, PLG_SCREEN_MAGIC)) {
            Rendered(s, static_cast<PlgScreenO*>(body->screen));
            break;
        }
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Cannot configure");
        const char* text = ObjCheckType(body->error, OBJ_STRING_MAGIC) ? ObjGetString(body->error) : nullptr;
        // The warning goes to the parent window because the configurator is about to be destroyed.
        // It must come before the close, which frees the record that holds the parent and the
        // caller's busy pointer.
        GuiDisplayDialogBox(GUI_DIALOG_WARNING, s->parent, text != nullptr ? text : "Cannot configure",
                            s->callerBusy);
        GuiRemoteConfigClose(nullptr, s);
        closed = true;
        break;
    }
    case CORE_PLG_CLIENT_CONFIGURE_SAVED_REPLY_MSG:
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Config screen saved successfully");
        // After Apply the flag is 0, so the window stays open for further changes.
        if (s->closeAfterSave == 1) {
            GuiRemoteConfigClose(nullptr, s);
            closed = true;
        }
        break;
    default:
        GuiHandlePluginReply(reply, s->widgets[0], &s->busy);
        break;
    }
    if (final && !closed)
        GuiUnbusyWindow(s->widgets[0], &s->busy);
}

/* GuiRemoteConfigSave - the values written back into the stanza lists and the screen sent */
void GuiRemoteConfigSave(GuiRemoteConfigT* s) {
    if (s == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Got invalid screen");
        return;
    }
    // Before the first screen definition has arrived there is no screen and so no list, and saving
    // ends here without sending anything.
    void* data = s->screen != nullptr ? PlgGetUserData(s->screen) : nullptr;
    if (!ObjCheckType(data, LIST_MAGIC)) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "No original stanza list attached");
        return;
    }
    bool failed = false;
    /* The items of all the lists are tagged in one run, as the Core Plugin added them: the
       count goes on from list to list. */
    int32_t counter = 0;
    for (ListNodeO* at = static_cast<ListO*>(data)->first; at != nullptr && !failed; at = at->next) {
        char* error = nullptr;
        ListO* stanzas = StanzasOf(at->item);
        // The stanza lists are changed in place. The loop stops at the first failure; lists
        // handled before it keep their new values, but nothing is sent.
        if (stanzas == nullptr ||
            GuiUpdateStnzListFromTree(&error, &counter, stanzas, s->screen->tree) != 1) {
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "Error in remote configurator - %s",
                        error != nullptr ? error : "(null)");
            // The error text belongs to this function once it is returned, and freeing it also
            // works when none was given.
            Free(&error);
            failed = true;
        }
    }
    if (failed) {
        GuiDisplayDialogBox(GUI_DIALOG_WARNING, s->widgets[0], LocaleGetStaticString("Failed to save", 4157),
                            &s->busy);
        return;
    }
    CoreConfigureReplyO* body = nullptr;
    if (!ObjCreate(&body, CoreConfigureReplyO, CORE_CLIENT_CONFIGURE_REPLY_MAGIC,
                   CORE_CLIENT_CONFIGURE_REPLY_FORMAT, MemGetDefaultPoolId()))
        return;
    // The stanza lists updated above hang from the screen as its user data, so sending the screen
    // carries the new values. The body gets its own reference, and s->screen stays usable for
    // another Apply.
    if (ObjIncRefCount(s->screen))
        body->screen = s->screen;
    Send(s, CORE_PLG_CLIENT_CONFIGURE_REPLY_MSG, body);
    ObjRelease(&body);
}

/* GuiRemoteConfigClose - the window gone and the record freed */
void GuiRemoteConfigClose(Widget, GuiRemoteConfigT* s) {
    if (s == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Passed null screen");
        return;
    }
    XtPopdown(s->widgets[0]);
    // The clock label has to be taken off the time list before its widget is destroyed, or the
    // next clock update would reach a dead widget.
    GuiUnregisterTimeWidget(s->widgets[11]);
    /* The pages' widgets write into the screen's items: they go before the items do. */
    if (s->screen != nullptr)
        GuiFreeScreenDef(&s->screen);
    // This may run inside a callback of one of the window's own buttons; Xt then puts off the
    // final destruction until the event has been dispatched. The widget array is freed only
    // afterwards, as it supplies the shell here.
    XtDestroyWidget(s->widgets[0]);
    free_WS_winShell(s->widgets);
    Free(&s->user);
    Free(&s->machine);
    Free(&s->server);
    Free(&s->title);
    // With this reset, a reply that comes after the close finds no configurator and is dropped,
    // and a new one may be opened.
    if (gOpen == s)
        gOpen = nullptr;
    MemFree(&s);
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Closed remote config screen");
}

/* GuiRemoteConfigOpen - the open configurator, or null */
GuiRemoteConfigT* GuiRemoteConfigOpen(void) {
    // The pointer is lent, not given: it is good only until the configurator is closed.
    return gOpen;
}

} // extern "C"
