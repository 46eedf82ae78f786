/*
 * guiassist - the assistant (see guiassist.h).
 */
#include "guiassist.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <Xm/Form.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/Xm.h>

#include "assistlayout.h"
#include "core/locale.h"
#include "hv/tracemodule.h"
#include "xcontrols/xcontrols.h"

// Runs a wizard-style window: a popup shell whose panels lie on top of one another in a master
// form, shown by managing one panel's frame and unmanaging the last. The record is created first,
// optional buttons are added next, then the panels are built, since the buttons are made from the
// labels at that moment; pictures need the built panels. The Next button and a jump change the
// current index, run the owner's callbacks and end in ShowCurrent, which shows the panel, holds it
// back while waiting, or ends the assistant after a stop. Owner callbacks may end the assistant
// from inside, so the code looks at the record again after most of them.
HV_TRACE_MODULE("ASST")

namespace {

// Indexes into the widget array that create_ADC_mainForm returns for each panel, so the values
// must keep to that array's order. kMain is the one managed and unmanaged to show or hide a panel;
// the others are parts of the same frame.
enum {
    kMain = 0,
    kDetails = 1,
    kButtons = 2,
    kOptPicForm = 3,
    kOptPicLab = 4,
    kMore = 5,
    kSplashForm = 6,
    kSplashLab = 7
};

// The range test the panel operations share: with 5 panels, 0 to 4 pass. A null record, or one
// cleaned up and so without a table, fails for every index, which lets callers pass -1 when they
// have no record to read an index from.
bool HasPanel(const GuiAssistant* a, long panel) {
    return a != nullptr && a->panels != nullptr && panel >= 0 && panel < a->count;
}

// The protocol atom a window manager sends when the user closes a window. Adding and removing the
// close callback must name the same atom, so both get it here.
Atom DeleteAtom(Widget w) {
    return XmInternAtom(XtDisplay(w), const_cast<char*>("WM_DELETE_WINDOW"), False);
}

/* Button - one push button of a panel's button row, right of the one given or at the right edge */
Widget Button(Widget form, const char* name, const char* label, Widget rightOf, XtCallbackProc callback,
              XtPointer client) {
    // The label resource is copied by the widget when it is created, which is why the string can
    // be freed straight after that call.
    XmString text = XmStringCreateLocalized(const_cast<char*>(label));
    Arg args[8];
    int n = 0;
    XtSetArg(args[n], XmNlabelString, text), n++;
    XtSetArg(args[n], XmNbottomAttachment, XmATTACH_FORM), n++;
    XtSetArg(args[n], XmNrightOffset, 10), n++;
    // With no neighbour the button sits against the form's right edge; otherwise its right side is
    // tied to the neighbour's, 10 pixels away. A row is therefore built starting from its
    // rightmost button.
    if (rightOf == nullptr) {
        XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM), n++;
    } else {
        XtSetArg(args[n], XmNrightAttachment, XmATTACH_WIDGET), n++;
        XtSetArg(args[n], XmNrightWidget, rightOf), n++;
    }
    Widget b = XmCreatePushButton(form, const_cast<char*>(name), args, static_cast<Cardinal>(n));
    XmStringFree(text);
    XtAddCallback(b, XmNactivateCallback, callback, client);
    XtManageChild(b);
    return b;
}

/* AddButtons - the buttons of one panel, right to left */
void AddButtons(GuiAssistant* a, long panel) {
    // The panel's frame must already be stored, as the buttons are children of its button form.
    // The record itself goes along as client data, which is how the button callbacks find their
    // assistant.
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Adding assistant buttons for panel %ld", panel);
    Widget form = a->panels[panel].frame[kButtons];
    XtPointer me = reinterpret_cast<XtPointer>(a);
    if (panel == 0) {
        Widget cancel = Button(form, "cancelButton", LocaleGetStaticString("Cancel", 3853), nullptr,
                               GuiAssistantCancelCB, me);
        Button(form, "nextButton", LocaleGetStaticString("Next", 3852), cancel, GuiAssistantNextCB, me);
        return;
    }
    // The last panel is judged by the record's count: in an assistant of 4, panel 3 gets Finish
    // alone, and panels 1 and 2 go on to the code below.
    if (panel == a->count - 1) {
        Button(form, "finishButton", LocaleGetStaticString("Finish", 3854), nullptr, GuiAssistantFinishCB,
               me);
        return;
    }
    // Stays null when the panel has no optional button, and Next then takes the right edge itself.
    Widget right = nullptr;
    if (a->optionalLabels != nullptr && a->optionalLabels[panel] != nullptr)
        right = Button(form, "optionalButton", a->optionalLabels[panel], nullptr, GuiAssistantOptionalCB, me);
    right = Button(form, "nextButton", LocaleGetStaticString("Next", 3855), right, GuiAssistantNextCB, me);
    // With a start panel of 1, panel 1 has no Back and panel 2 is the first to get one.
    if (panel > a->startPanel)
        Button(form, "backButton", LocaleGetStaticString("Back", 3856), right, GuiAssistantBackCB, me);
}

/* Cleanup - the shell, the frames' records, the table and the labels released */
void Cleanup(GuiAssistant* a) {
    // The parent is looked up through the shell, so this has to come before the shell is
    // destroyed. The removal must give the same callback and client data as GuiAssistantCreate
    // did, or Motif finds no match.
    if (a->shell != nullptr) {
        Widget parent = XtParent(a->shell);
        /* The parent outlives the record: its close must no longer reach it. */
        if (parent != nullptr)
            XmRemoveWMProtocolCallback(parent, DeleteAtom(parent), GuiAssistantCancelCB,
                                       reinterpret_cast<XtPointer>(a));
        XtPopdown(a->shell);
        // Destroys the master form and all frames with it. Xt puts off the real destruction until
        // the running event dispatch is over, so this works even when called from a button inside
        // the shell.
        XtDestroyWidget(a->shell);
    }
    // The count is still needed to walk both tables, and is left as it was; it is the null table
    // pointer that makes HasPanel refuse from here on.
    if (a->panels != nullptr) {
        for (long i = 0; i < a->count; i++)
            free_ADC_mainForm(a->panels[i].frame);
        std::free(a->panels);
    }
    if (a->optionalLabels != nullptr) {
        for (long i = 0; i < a->count; i++)
            std::free(a->optionalLabels[i]);
        std::free(a->optionalLabels);
    }
    a->panels = nullptr;
    a->optionalLabels = nullptr;
    a->shell = a->masterForm = nullptr;
    // Tells callers further up the stack that the assistant is gone. The owner's callbacks, count
    // and current index stay in the record until the next GuiAssistantCreate zeroes it.
    a->active = 0;
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Assistant cleaned up");
}

/* ShowCurrent - the current panel shown, held back while waiting, or the end after a stop */
void ShowCurrent(GuiAssistant* a) {
    // Stop only lowers the flag; the end happens here, through the cancel path, so the owner's
    // cancel callback runs for a stop too. The check comes before the waiting one, so a stopped
    // assistant ends even while waiting.
    if (a->running != 1) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Assistant terminating");
        GuiAssistantCancelCB(nullptr, reinterpret_cast<XtPointer>(a), nullptr);
        return;
    }
    // The panel stays hidden although it is already current; GuiAssistantEndWaiting clears the
    // flag and comes back here to show it.
    if (a->waiting != 0) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Assistant wait for processing set");
        return;
    }
    if (!HasPanel(a, a->current))
        return;
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Displaying panel %ld", a->current);
    XtManageChild(a->panels[a->current].frame[kMain]);
    // A panel that has been shown counts as visited again, so Back will stop at it even if it was
    // passed over earlier.
    a->panels[a->current].skipped = 0;
}

/* LoadPicture - a BMP file's pixmap and width, or 0 after tracing why not */
int LoadPicture(GuiAssistant* a, const char* bmp, Pixmap* pixmap, Dimension* width) {
    // The picture is read only once the master form exists, so GuiAssistantCreatePanels must have
    // run; before that the result is 0, as for a missing path.
    if (bmp == nullptr || *bmp == '\0') {
        ModuleTrace(1, 0, TRACE_ALWAYS, "No bmp path supplied");
        return 0;
    }
    if (a == nullptr || a->masterForm == nullptr || GuiReadBmpFile(pixmap, bmp) != 1) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "failed to load bitmap %s", bmp);
        return 0;
    }
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Loaded bitmap %s", bmp);
    Window root;
    int x, y;
    unsigned int w = 0, h, border, depth;
    // The reader hands back just the pixmap, so its width is asked of the X server. Only the width
    // is used; the other values are there because the call demands somewhere to put them.
    XGetGeometry(XtDisplay(a->masterForm), *pixmap, &root, &x, &y, &w, &h, &border, &depth);
    *width = static_cast<Dimension>(w);
    return 1;
}

/* SetPicture - one panel's picture label and its form given the pixmap and its width */
void SetPicture(GuiAssistant* a, long panel, int label, int form, Pixmap pixmap, Dimension width) {
    // Label and surrounding form get the same width, so that the form is as wide as the picture.
    // When a picture is set for all panels, they share the one pixmap.
    Widget* f = a->panels[panel].frame;
    XtVaSetValues(f[label], XmNlabelType, XmPIXMAP, XmNlabelPixmap, pixmap, XmNwidth, width, nullptr);
    XtVaSetValues(f[form], XmNwidth, width, nullptr);
}

// The member pointer picks which of the callback fields is set, so one range check serves the
// enter, next and back setters. A null callback clears the field.
int SetPanelCallback(GuiAssistant* a, long panel, GuiAssistantPanelFn GuiAssistantPanel::*which,
                     GuiAssistantPanelFn callback) {
    if (!HasPanel(a, panel))
        return 0;
    a->panels[panel].*which = callback;
    return 1;
}

// Covers every panel of the table, built or not, and overwrites callbacks set for single panels;
// panel-specific ones therefore have to be set afterwards.
int SetAll(GuiAssistant* a, GuiAssistantPanelFn GuiAssistantPanel::*which, GuiAssistantPanelFn callback) {
    if (a == nullptr || a->panels == nullptr)
        return 0;
    for (long i = 0; i < a->count; i++)
        a->panels[i].*which = callback;
    return 1;
}

} // namespace

extern "C" {

/* GuiAssistantCreate - the shell and the panel table of an assistant of count panels */
int GuiAssistantCreate(GuiAssistant* a, Widget parent, long count, const char* shellName, long startPanel) {
    if (a == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Can only run once setup assistant at a time");
        return 0;
    }
    // A first and a last panel are the least that makes sense, as their button rows differ: with
    // one panel, panel 0 would get Cancel and Next and no Finish.
    if (count < 2) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Attempt to create assistant with 0 panes");
        return 0;
    }
    // Wipes everything in the owner's storage, callbacks included, so setters take effect only
    // when called after this function. It also drops the pointers of an assistant still held
    // there, so an earlier one must have ended first.
    std::memset(a, 0, sizeof *a);
    Arg args[1];
    // Lets the shell follow size requests from its contents, which the widening for an optional
    // picture relies on.
    XtSetArg(args[0], XmNallowShellResize, True);
    a->shell = XtCreatePopupShell(shellName != nullptr ? shellName : "assistant", transientShellWidgetClass,
                                  parent, args, 1);
    // Closing the assistant's own window or its parent's both lead to the cancel path. The parent
    // must be a shell that handles window manager protocols.
    XmAddWMProtocolCallback(a->shell, DeleteAtom(a->shell), GuiAssistantCancelCB,
                            reinterpret_cast<XtPointer>(a));
    XmAddWMProtocolCallback(parent, DeleteAtom(parent), GuiAssistantCancelCB, reinterpret_cast<XtPointer>(a));
    a->panels =
        static_cast<GuiAssistantPanel*>(std::calloc(static_cast<size_t>(count), sizeof(GuiAssistantPanel)));
    if (a->panels == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Assistant initialisation failed, cannot allocate memory");
        // The parent lives on, so its callback has to be taken off by hand; the shell's own goes
        // when the shell is destroyed.
        XmRemoveWMProtocolCallback(parent, DeleteAtom(parent), GuiAssistantCancelCB,
                                   reinterpret_cast<XtPointer>(a));
        XtDestroyWidget(a->shell);
        a->shell = nullptr;
        return 0;
    }
    a->count = count;
    a->current = 0;
    a->running = 1;
    a->active = 1;
    // Kept without a range check; GuiAssistantShowStartPanel tests it before use.
    a->startPanel = startPanel;
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Assistant initialisation succeeded");
    return 1;
}

/* GuiAssistantAddOptionalButton - a panel's optional button, before the panels are built */
int GuiAssistantAddOptionalButton(GuiAssistant* a, const char* label, long panel,
                                  GuiAssistantPanelFn callback, long count) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Adding optional assistant button");
    if (a == nullptr)
        return 0;
    // The table is made on the first call and kept for later ones.
    if (a->optionalLabels == nullptr && count > 0) {
        /* One label for every panel whatever count the caller gives: the buttons and the
           clean-up read them by panel. */
        long labels = std::max(count, a->count);
        a->optionalLabels = static_cast<char**>(std::calloc(static_cast<size_t>(labels), sizeof(char*)));
        if (a->optionalLabels == nullptr)
            ModuleTrace(1, 0, TRACE_ALWAYS, "Memory allocation failed, cannot add optional buttons");
    }
    /* The first and the last panel have no room for one. */
    if (!HasPanel(a, panel) || panel == 0 || panel == a->count - 1 || panel >= count) {
        // Besides the first and last panel, an index at or above the caller's count is refused: in
        // an assistant of 5 with a count of 3 given, only panels 1 and 2 are accepted.
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to add optional button for panel %ld", panel);
        return 0;
    }
    a->panels[panel].optionalCallback = callback;
    if (a->optionalLabels != nullptr) {
        // A second call for the same panel replaces the label. The copy belongs to the record and
        // is freed by Cleanup; a null label becomes an empty one.
        std::free(a->optionalLabels[panel]);
        a->optionalLabels[panel] = strdup(label != nullptr ? label : "");
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Added optional button details");
    }
    return 1;
}

/* GuiAssistantCreatePanels - the master form, every panel's frame and its buttons */
void GuiAssistantCreatePanels(GuiAssistant* a, long count) {
    // A count below the record's is accepted; the frames from that index on then stay null.
    if (a == nullptr || a->panels == nullptr || count < 2 || count > a->count)
        return;
    Arg args[1];
    // The form may grow to fit its children but does not shrink, so moving to a smaller panel
    // leaves the window's size alone.
    XtSetArg(args[0], XmNresizePolicy, XmRESIZE_GROW);
    a->masterForm = XmCreateForm(a->shell, const_cast<char*>("masterForm"), args, 1);
    XtManageChild(a->masterForm);
    for (long i = 0; i < count; i++) {
        Widget* frame = create_ADC_mainForm(a->masterForm);
        // Tied to all four sides, every frame fills the same area, so managing one and unmanaging
        // another swaps panels in place.
        XtVaSetValues(frame[kMain], XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                      XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
        // Stored before AddButtons, which reads the frame from the record.
        a->panels[i].frame = frame;
        a->panels[i].index = i;
        AddButtons(a, i);
    }
}

int GuiAssistantSetEnterCallback(GuiAssistant* a, GuiAssistantPanelFn callback, long panel) {
    return SetPanelCallback(a, panel, &GuiAssistantPanel::enterCallback, callback);
}

int GuiAssistantSetNextCallback(GuiAssistant* a, GuiAssistantPanelFn callback, long panel) {
    return SetPanelCallback(a, panel, &GuiAssistantPanel::nextCallback, callback);
}

int GuiAssistantSetBackCallback(GuiAssistant* a, GuiAssistantPanelFn callback, long panel) {
    return SetPanelCallback(a, panel, &GuiAssistantPanel::backCallback, callback);
}

int GuiAssistantSetAllEnterCallbacks(GuiAssistant* a, GuiAssistantPanelFn callback) {
    return SetAll(a, &GuiAssistantPanel::enterCallback, callback);
}

int GuiAssistantSetAllNextCallbacks(GuiAssistant* a, GuiAssistantPanelFn callback) {
    return SetAll(a, &GuiAssistantPanel::nextCallback, callback);
}

int GuiAssistantSetAllBackCallbacks(GuiAssistant* a, GuiAssistantPanelFn callback) {
    return SetAll(a, &GuiAssistantPanel::backCallback, callback);
}

int GuiAssistantSetCancelCallback(GuiAssistant* a, GuiAssistantFn callback) {
    if (a == nullptr || a->panels == nullptr)
        return 0;
    a->cancelCallback = callback;
    return 1;
}

int GuiAssistantSetFinishCallback(GuiAssistant* a, GuiAssistantFn callback) {
    if (a == nullptr || a->panels == nullptr)
        return 0;
    a->finishCallback = callback;
    return 1;
}

int GuiAssistantSetStartCallback(GuiAssistant* a, GuiAssistantPanelFn callback) {
    if (a == nullptr || a->panels == nullptr)
        return 0;
    a->startCallback = callback;
    return 1;
}

/* GuiAssistantSetPanelPicture - the splash picture of one panel or of all */
int GuiAssistantSetPanelPicture(GuiAssistant* a, long panel, const char* bmp, int allPanels) {
    // Gives 1 once the picture has loaded, even if the single panel asked for does not exist and
    // nothing was changed.
    Pixmap pixmap = 0;
    Dimension width = 0;
    if (!LoadPicture(a, bmp, &pixmap, &width)) {
        // When a picture meant for all panels cannot be loaded, the splash area is shrunk to no
        // width instead of staying as an empty strip. A failure for one panel leaves it as it was.
        if (allPanels == 1 && a != nullptr && a->panels != nullptr && a->masterForm != nullptr)
            for (long i = 0; i < a->count; i++) {
                XtVaSetValues(a->panels[i].frame[kSplashLab], XmNwidth, 0, nullptr);
                XtVaSetValues(a->panels[i].frame[kSplashForm], XmNwidth, 0, nullptr);
            }
        return 0;
    }
    if (allPanels == 1) {
        for (long i = 0; i < a->count; i++) {
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "loading a default bitmap");
            SetPicture(a, i, kSplashLab, kSplashForm, pixmap, width);
        }
    } else if (HasPanel(a, panel)) {
        SetPicture(a, panel, kSplashLab, kSplashForm, pixmap, width);
    }
    return 1;
}

/* GuiAssistantSetOptionalPicture - the right-hand picture, the master form widened once for it */
int GuiAssistantSetOptionalPicture(GuiAssistant* a, long panel, const char* bmp, int allPanels) {
    Pixmap pixmap = 0;
    Dimension width = 0;
    if (!LoadPicture(a, bmp, &pixmap, &width))
        return 0;
    // The width is taken before and after the picture is set, to learn whether the form grew by
    // itself.
    Dimension before = 0;
    XtVaGetValues(a->masterForm, XmNwidth, &before, nullptr);
    if (allPanels == 1) {
        for (long i = 0; i < a->count; i++) {
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "loading a default bitmap");
            SetPicture(a, i, kOptPicLab, kOptPicForm, pixmap, width);
        }
    } else if (HasPanel(a, panel)) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Setting optional pic");
        SetPicture(a, panel, kOptPicLab, kOptPicForm, pixmap, width);
    }
    Dimension after = 0;
    XtVaGetValues(a->masterForm, XmNwidth, &after, nullptr);
    // If 600 is still 600 after setting a picture 150 wide, the form is set to 750. The flag keeps
    // a second picture, say for another panel, from adding its width again.
    if (after == before && !a->widened) {
        XtVaSetValues(a->masterForm, XmNwidth, static_cast<Dimension>(before + width), nullptr);
        a->widened = 1;
    }
    return 1;
}

/* GuiAssistantStart - the start callback, panel 0's enter callback, and the window shown */
void GuiAssistantStart(GuiAssistant* a, int show) {
    if (a == nullptr || a->panels == nullptr)
        return;
    // Both callbacks are called with 0, whatever the start panel is, and before the window
    // appears, so the owner can fill in pages first.
    if (a->startCallback != nullptr)
        a->startCallback(0);
    if (a->panels[0].enterCallback != nullptr)
        a->panels[0].enterCallback(0);
    if (show == 1)
        GuiAssistantShowStartPanel(a);
}

void GuiAssistantShowStartPanel(GuiAssistant* a) {
    // Shows the frame directly: no enter callback runs, the waiting flag is not looked at and the
    // current index is not changed.
    if (!HasPanel(a, a != nullptr ? a->startPanel : -1) || a->panels[a->startPanel].frame == nullptr)
        return;
    XtManageChild(a->panels[a->startPanel].frame[kMain]);
    XtPopup(a->shell, XtGrabNone);
}

void GuiAssistantPopup(GuiAssistant* a) {
    if (a != nullptr && a->shell != nullptr)
        XtPopup(a->shell, XtGrabNone);
}

void GuiAssistantPopupModal(GuiAssistant* a) {
    // Unlike the plain popup, this puts the shell on Xt's modal cascade, so the application's
    // widgets outside the cascade get no user input until it is popped down.
    if (a != nullptr && a->shell != nullptr)
        XtPopup(a->shell, XtGrabNonexclusive);
}

// Takes the window off the screen only; the record, its widgets and the current panel stay, and a
// popup call brings them back.
void GuiAssistantHide(GuiAssistant* a) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Hiding assistant");
    if (a != nullptr && a->shell != nullptr)
        XtPopdown(a->shell);
}

void GuiAssistantSetWaiting(GuiAssistant* a) {
    // Meant to be set before ShowCurrent is reached, for instance in an enter callback: the old
    // panel is then hidden and the new one held back.
    if (a != nullptr)
        a->waiting = 1;
}

void GuiAssistantEndWaiting(GuiAssistant* a) {
    // An answer arriving after the assistant has ended is ignored here.
    if (a == nullptr || !a->active)
        return;
    a->waiting = 0;
    ShowCurrent(a);
}

void GuiAssistantStop(GuiAssistant* a) {
    // Nothing closes yet; the end follows when Next, a jump or the end of waiting next reaches
    // ShowCurrent.
    if (a != nullptr)
        a->running = 0;
}

/* GuiAssistantSkipPanel - the current panel passed over; the next one entered, not shown */
void GuiAssistantSkipPanel(GuiAssistant* a) {
    // Needs a panel after the current one, so the last can't be skipped.
    if (!HasPanel(a, a != nullptr ? a->current + 1 : -1))
        return;
    // The mark makes Back pass over this panel later. The next panel's enter callback may skip in
    // turn, so a run of panels can be passed in one go; showing the final one is left to the
    // caller.
    a->panels[a->current].skipped = 1;
    a->current++;
    if (a->panels[a->current].enterCallback != nullptr)
        a->panels[a->current].enterCallback(a->current);
}

/* GuiAssistantGoToPanel - a jump to a panel, entered and shown */
void GuiAssistantGoToPanel(GuiAssistant* a, long panel) {
    if (!HasPanel(a, panel))
        return;
    // Panels jumped over are not marked skipped: after a jump from 1 to 4, Back leads to 3.
    long previous = a->current;
    a->current = panel;
    if (a->panels[panel].enterCallback != nullptr)
        a->panels[panel].enterCallback(panel);
    if (a->panels == nullptr)
        return; /* the enter callback ended the assistant */
    // The current index is compared again because the enter callback may have moved it; a jump to
    // the panel already showing must not hide it.
    if (previous != a->current && HasPanel(a, previous))
        XtUnmanageChild(a->panels[previous].frame[kMain]);
    ShowCurrent(a);
}

void GuiAssistantSetCurrentPanel(GuiAssistant* a, long panel) {
    // Moves the index alone: nothing is shown or hidden and no callback runs. An index out of
    // range is ignored.
    if (HasPanel(a, panel))
        a->current = panel;
}

long GuiAssistantGetCurrentPanel(GuiAssistant* a) {
    return a != nullptr ? a->current : -1;
}

Widget GuiAssistantGetDetailsForm(GuiAssistant* a, long panel) {
    // Null until the panels are built, and again after the assistant has ended.
    return HasPanel(a, panel) && a->panels[panel].frame != nullptr ? a->panels[panel].frame[kDetails]
                                                                   : nullptr;
}

Widget GuiAssistantGetMoreControlsForm(GuiAssistant* a, long panel) {
    return HasPanel(a, panel) && a->panels[panel].frame != nullptr ? a->panels[panel].frame[kMore] : nullptr;
}

Widget GuiAssistantGetMasterForm(GuiAssistant* a) {
    return a != nullptr ? a->masterForm : nullptr;
}

Widget GuiAssistantGetParent(GuiAssistant* a) {
    return a != nullptr && a->shell != nullptr ? XtParent(a->shell) : nullptr;
}

int GuiAssistantExists(const void* handle) {
    // Tests the pointer alone; whether an assistant is running in the record is told by its active
    // field.
    return handle != nullptr ? 1 : 0;
}

/* GuiAssistantNextCB - the Next button: the panel's next callback, then the next panel */
void GuiAssistantNextCB(Widget, XtPointer client, XtPointer) {
    GuiAssistant* a = reinterpret_cast<GuiAssistant*>(client);
    if (a == nullptr || !a->active || !HasPanel(a, a->current + 1))
        return;
    // Remembered before the callbacks, which may move the index: this is the frame on screen and
    // the one to hide.
    long previous = a->current;
    if (a->panels[previous].nextCallback != nullptr)
        a->panels[previous].nextCallback(previous);
    if (!a->active)
        return; /* the callback ended the assistant */
    // If the enter callback of panel 2 skips it, the index is 3 on return, and ShowCurrent shows 3
    // without 2 having appeared. After a stop in the next callback, no panel is entered and
    // ShowCurrent ends the assistant.
    a->current++;
    if (a->running == 1 && a->panels[a->current].enterCallback != nullptr)
        a->panels[a->current].enterCallback(a->current);
    if (!a->active)
        return;
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Assistant hiding previous window %ld", previous);
    XtUnmanageChild(a->panels[previous].frame[kMain]);
    ShowCurrent(a);
}

/* GuiAssistantBackCB - the Back button: back past the skipped panels, never below panel 0 */
void GuiAssistantBackCB(Widget, XtPointer client, XtPointer) {
    GuiAssistant* a = reinterpret_cast<GuiAssistant*>(client);
    if (a == nullptr || !a->active || !HasPanel(a, a->current))
        return;
    if (a->panels[a->current].backCallback != nullptr)
        a->panels[a->current].backCallback(a->current);
    // Cleanup has freed the panel table if the callback ended the assistant, so nothing below may
    // run.
    if (!a->active)
        return;
    XtUnmanageChild(a->panels[a->current].frame[kMain]);
    // From panel 3 with 2 skipped, the index goes to 2, then 1, and stops there. Panel 0 ends the
    // search even if it is marked skipped.
    do
        a->current--;
    while (a->current > 0 && a->panels[a->current].skipped);
    // Reached from panel 0, where the first step gives -1.
    if (a->current < 0)
        a->current = 0;
    // The panel returns as it was left: its enter callback does not run again.
    XtManageChild(a->panels[a->current].frame[kMain]);
}

void GuiAssistantOptionalCB(Widget, XtPointer client, XtPointer) {
    GuiAssistant* a = reinterpret_cast<GuiAssistant*>(client);
    if (a != nullptr && a->active && HasPanel(a, a->current) &&
        a->panels[a->current].optionalCallback != nullptr)
        a->panels[a->current].optionalCallback(a->current);
}

void GuiAssistantFinishCB(Widget, XtPointer client, XtPointer) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Got setup assistant finish button");
    GuiAssistant* a = reinterpret_cast<GuiAssistant*>(client);
    // Neither the window nor the record is touched, so closing the assistant is up to the owner's
    // callback.
    if (a != nullptr && a->active && a->finishCallback != nullptr)
        a->finishCallback();
}

/* GuiAssistantCancelCB - Cancel, either window's close or a change after a stop: the end, once */
void GuiAssistantCancelCB(Widget, XtPointer client, XtPointer) {
    GuiAssistant* a = reinterpret_cast<GuiAssistant*>(client);
    // Cleanup sets active to 0, so a later close of either window finds nothing to do.
    if (a == nullptr || a->active != 1)
        return;
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Got cancel button");
    // Runs before Cleanup, so the owner can still read the panels and their widgets.
    if (a->cancelCallback != nullptr)
        a->cancelCallback();
    Cleanup(a);
}

} // extern "C"
