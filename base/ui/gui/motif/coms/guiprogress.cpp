/*
 * guiprogress - the progress windows of running plug-in requests (see guiprogress.h).
 */
#include "guiprogress.h"

#include <algorithm>
#include <vector>

#include <Xm/Protocols.h>
#include <Xm/Text.h>
#include <Xm/Xm.h>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "guicoms.h"
#include "hv/tracemodule.h"
#include "progresslayout.h"
#include "xcontrols/xcontrols.h"

HV_TRACE_MODULE("GUIUTIL")

namespace {

enum { kShell = 0, kForm = 1, kLabel = 2, kArea = 3, kText = 4, kSeparator = 5, kCancel = 6 };

/* The open windows, one per job; created on first use. */
std::vector<ProgressDialogO*>* gWindows;

ProgressDialogO* Find(int32_t job) {
    if (gWindows == nullptr)
        return nullptr;
    for (ProgressDialogO* d : *gWindows)
        if (d->jobNumber == job)
            return d;
    return nullptr;
}

/* Forget - a window leaves the list; false when it was not there */
bool Forget(ProgressDialogO* d) {
    if (gWindows == nullptr)
        return false;
    auto it = std::find(gWindows->begin(), gWindows->end(), d);
    if (it == gWindows->end())
        return false;
    gWindows->erase(it);
    return true;
}

/* Release - the window's shell destroyed, its record and object released */
void Release(ProgressDialogO* d) {
    if (d->widgets != nullptr) {
        XtDestroyWidget(d->widgets[kShell]);
        free_PRG_progressShell(d->widgets);
        d->widgets = nullptr;
    }
    void* object = d;
    ObjRelease(&object);
}

void SetLabel(Widget label, const char* text) {
    XmString s = XmStringCreateLocalized(const_cast<char*>(text != nullptr ? text : ""));
    XtVaSetValues(label, XmNlabelString, s, nullptr);
    XmStringFree(s);
}

void SeparatorUnder(Widget* w, Widget above, int offset) {
    XtVaSetValues(w[kSeparator], XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, above, XmNtopOffset, offset,
                  nullptr);
}

void Append(Widget text, const char* more) {
    XmTextInsert(text, XmTextGetLastPosition(text), const_cast<char*>(more));
}

bool HasText(const char* s) {
    return s != nullptr && *s != '\0';
}

/* CancelCB - the user's Cancel: the job cancelled, the window and both busies gone */
void CancelCB(Widget, XtPointer client, XtPointer) {
    int32_t job = static_cast<int32_t>(reinterpret_cast<intptr_t>(client));
    ProgressDialogO* d = Find(job);
    GuiCancelJob(job);
    if (d == nullptr || !Forget(d)) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Missing progress screen");
        return;
    }
    GuiUnbusyWindow(d->parent, d->busy);
    GuiUnbusyWindow(d->parent, d->busy);
    Release(d);
}

/* CloseCB - the window manager's close */
void CloseCB(Widget, XtPointer client, XtPointer) {
    GuiCloseProgressWindow(static_cast<int32_t>(reinterpret_cast<intptr_t>(client)));
}

/* Create - a new window for a job, busying its parent */
ProgressDialogO* Create(Widget parent, int32_t job, int32_t* busy) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Create progress for job %ld", static_cast<long>(job));
    ProgressDialogO* d = nullptr;
    if (!ObjCreate(&d, ProgressDialogO, PROGRESS_DIALOG_MAGIC, PROGRESS_DIALOG_FORMAT, MemGetDefaultPoolId()))
        return nullptr;
    GuiBusyWindow(parent, busy);
    d->jobNumber = job;
    d->parent = parent;
    d->busy = busy;
    d->widgets = create_PRG_progressShell(parent);
    return d;
}

} // namespace

extern "C" {

/* GuiHandleProgress - a job's progress text shown in its one window */
void GuiHandleProgress(Widget parent, int32_t jobNumber, void* body, int32_t* busy) {
    const char* text = nullptr;
    const char* details = nullptr;
    bool multi = false;
    if (ObjCheckType(body, OBJ_STRING_MAGIC)) {
        text = static_cast<ObjStringO*>(body)->text;
    } else if (ObjCheckType(body, PLG_MULTI_ITEM_PROGRESS_MAGIC)) {
        text = static_cast<PlgMultiItemProgressO*>(body)->text;
        details = static_cast<PlgMultiItemProgressO*>(body)->details;
        multi = true;
    } else {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Progress of job %ld has no text", static_cast<long>(jobNumber));
        return;
    }
    ProgressDialogO* d = Find(jobNumber);
    if (d == nullptr) {
        d = Create(parent, jobNumber, busy);
        if (d == nullptr)
            return;
        Widget* w = d->widgets;
        SetLabel(w[kLabel], text);
        if (!multi || !HasText(details)) {
            SeparatorUnder(w, w[kLabel], multi ? 10 : 15);
            XtUnmanageChild(w[kArea]);
        } else {
            XtSetSensitive(w[kCancel], False);
            XmTextSetString(w[kText], const_cast<char*>(details));
            d->details = 1;
        }
        Dimension width = 0;
        XtVaGetValues(w[kCancel], XmNwidth, &width, nullptr);
        XtVaSetValues(w[kCancel], XmNleftAttachment, XmATTACH_POSITION, XmNleftPosition, 50, XmNleftOffset,
                      -static_cast<int>(width / 2), nullptr);
        if (gWindows == nullptr)
            gWindows = new std::vector<ProgressDialogO*>;
        gWindows->push_back(d);
        XtPointer key = reinterpret_cast<XtPointer>(static_cast<intptr_t>(jobNumber));
        XtAddCallback(w[kCancel], XmNactivateCallback, CancelCB, key);
        Atom del = XmInternAtom(XtDisplay(w[kShell]), const_cast<char*>("WM_DELETE_WINDOW"), False);
        XmAddWMProtocolCallback(w[kShell], del, CloseCB, key);
        XtManageChild(w[kForm]);
        return;
    }
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Update progress for job %ld", static_cast<long>(jobNumber));
    Widget* w = d->widgets;
    SetLabel(w[kLabel], text);
    if (!multi) {
        SeparatorUnder(w, w[kLabel], 15);
        XtUnmanageChild(w[kArea]);
        return;
    }
    if (!HasText(details))
        return;
    if (!d->details) {
        SeparatorUnder(w, w[kArea], 10);
        XtVaSetValues(w[kArea], XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, w[kLabel], XmNtopOffset, 15,
                      XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 2, XmNrightAttachment, XmATTACH_FORM,
                      XmNrightOffset, 2, nullptr);
        XtManageChild(w[kArea]);
        XtSetSensitive(w[kCancel], False);
        d->details = 1;
    }
    Append(w[kText], details);
}

/* GuiCloseProgressWindow - the job's window closed, its parent unbusied once */
void GuiCloseProgressWindow(int32_t jobNumber) {
    ProgressDialogO* d = Find(jobNumber);
    if (d == nullptr || !Forget(d))
        return;
    GuiUnbusyWindow(d->parent, d->busy);
    Release(d);
}

/* GuiCloseOwnedProgressWindows - every window over a closing owner closed */
void GuiCloseOwnedProgressWindows(Widget parent) {
    if (gWindows == nullptr)
        return;
    std::vector<ProgressDialogO*> owned;
    for (ProgressDialogO* d : *gWindows)
        if (d->parent == parent)
            owned.push_back(d);
    for (ProgressDialogO* d : owned) {
        Forget(d);
        if (d->widgets != nullptr)
            XtUnmanageChild(d->widgets[kForm]);
        GuiUnbusyWindow(d->parent, d->busy);
        Release(d);
    }
}

} // extern "C"
