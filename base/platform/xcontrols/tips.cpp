/*
 * tips - the tip bar of a window and the small tips that pop up over a widget.
 *
 * GuiAddTipControl names the label (the tip bar) in which GuiAddMenuTip texts appear while the
 * pointer is over their item; GuiAddTip texts pop up in a small override shell beside the
 * pointer after a short rest, and go with the pointer. One tip bar serves the process: the
 * system's X programs have one main window each.
 */
#include <Xm/Label.h>
#include <X11/Shell.h>

#include "xcontrols/xcontrols.h"
#include "xctlpriv.h"

namespace {

constexpr unsigned long kTipDelayMs = 600;

Widget gTipBar = nullptr;
Widget gTipShell = nullptr;
Widget gTipLabel = nullptr;
XtIntervalId gTipTimer = 0;

struct Tip : public xctl::Control {
    std::string text;
    bool menu = false;
    int x = 0, y = 0;

    std::string describe() const override { return "tip=" + xctl::DumpEscape(text); }
};

void SetLabel(Widget label, const std::string& text) {
    XmString string = xctl::MakeXmString(text);
    XtVaSetValues(label, XmNlabelString, string, nullptr);
    XmStringFree(string);
}

void TipBarGone(Widget, XtPointer, XtPointer) {
    gTipBar = nullptr;
}

/* ShowTip - pops the tip of the widget under the pointer up beside it */
void ShowTip(XtPointer clientData, XtIntervalId*) {
    gTipTimer = 0;
    auto* widget = static_cast<Widget>(clientData);
    auto* tip = dynamic_cast<Tip*>(xctl::FindControl(widget));
    if (tip == nullptr)
        return;
    if (gTipShell == nullptr) {
        Widget top = widget;
        while (XtParent(top) != nullptr)
            top = XtParent(top);
        gTipShell = XtVaCreatePopupShell("tipShell", overrideShellWidgetClass, top, nullptr);
        gTipLabel = XtVaCreateManagedWidget("tipLabel", xmLabelWidgetClass, gTipShell, nullptr);
    }
    SetLabel(gTipLabel, tip->text);
    XtVaSetValues(gTipShell, XmNx, tip->x + 12, XmNy, tip->y + 16, nullptr);
    XtPopup(gTipShell, XtGrabNone);
}

void HideTip() {
    if (gTipTimer != 0) {
        XtRemoveTimeOut(gTipTimer);
        gTipTimer = 0;
    }
    if (gTipShell != nullptr)
        XtPopdown(gTipShell);
}

/* Crossing - the pointer came onto or left a widget with a tip */
void Crossing(Widget widget, XtPointer, XEvent* event, Boolean*) {
    auto* tip = dynamic_cast<Tip*>(xctl::FindControl(widget));
    if (tip == nullptr)
        return;
    bool entered = event->type == EnterNotify;
    if (tip->menu) {
        if (gTipBar != nullptr)
            SetLabel(gTipBar, entered ? tip->text : "");
        return;
    }
    HideTip();
    if (entered) {
        tip->x = event->xcrossing.x_root;
        tip->y = event->xcrossing.y_root;
        gTipTimer = XtAppAddTimeOut(XtWidgetToApplicationContext(widget), kTipDelayMs, ShowTip, widget);
    }
}

void AddTip(Widget widget, const char* text, bool menu) {
    if (widget == nullptr || text == nullptr)
        return;
    if (auto* old = dynamic_cast<Tip*>(xctl::FindControl(widget))) {
        old->text = text;
        old->menu = menu;
        return;
    }
    auto* tip = new Tip;
    tip->text = text;
    tip->menu = menu;
    xctl::RegisterControl(widget, tip, true);
    XtAddEventHandler(widget, EnterWindowMask | LeaveWindowMask, False, Crossing, nullptr);
}

} // namespace

/* GuiAddTipControl - names the tip bar of the window (the menu and frame are the caller's) */
extern "C" void GuiAddTipControl(Widget, Widget, Widget tipBar) {
    gTipBar = tipBar;
    if (tipBar != nullptr)
        XtAddCallback(tipBar, XmNdestroyCallback, TipBarGone, nullptr);
}

/* GuiAddMenuTip - shows a text in the tip bar while the pointer is over an item */
extern "C" void GuiAddMenuTip(Widget item, const char* text) {
    AddTip(item, text, true);
}

/* GuiAddTip - pops a text up beside the pointer when it rests on a widget */
extern "C" void GuiAddTip(Widget widget, const char* text) {
    AddTip(widget, text, false);
}
