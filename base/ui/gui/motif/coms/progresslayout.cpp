/*
 * progresslayout - the widget table and create function of the progress dialog (see
 * progresslayout.h).
 */
#include "progresslayout.h"

#include <iterator>

#include <Xm/Xm.h>

#define R(name, value)                                                                                       \
    { name, static_cast<long>(value), LV_PLAIN }

namespace {

// clang-format off
const LayoutWidgetT kProgressRows[] = {
    {0, "PRG_progressShell", LK_DialogShell, nullptr, {R(XmNallowShellResize, True)}, "", "title=Halvoren Progress", "", 0},
    {1, "PRG_progressForm", LK_Form, "^", {R(XmNautoUnmanage, False), R(XmNfractionBase, 100)}, "", "", "", 0},
    {2, "PRG_progressLabelLab", LK_Label, "PRG_progressForm", {}, "t=form+15 l=form+10 r=form+10", "labelString=Progress label", "", 0},
    {4, "progressErrorDetails", LK_ScrolledText, "PRG_progressForm", {R(XmNeditable, False), R(XmNcursorPositionVisible, False), R(XmNeditMode, XmMULTI_LINE_EDIT), R(XmNrows, 10)}, "", "", "", 1},
    {5, "progressSeparator", LK_Separator, "PRG_progressForm", {}, "l=form r=form", "", "", 0},
    {6, "PRG_progressCancelBut", LK_PushButton, "PRG_progressForm", {R(XmNrecomputeSize, False)}, "t=@progressSeparator+15 b=%90 l=%0", "labelString=Cancel", "", 0},
};
// clang-format on

} // namespace

extern "C" {

const LayoutTableT gProgressShellLayout = {"create_PRG_progressShell",
                                           PRG_WIDGET_COUNT,
                                           kProgressRows,
                                           static_cast<int>(std::size(kProgressRows)),
                                           nullptr,
                                           0,
                                           "PRG_"};

/* create_PRG_progressShell - a progress dialog under a parent: 7 handles */
Widget* create_PRG_progressShell(Widget parent) {
    Widget* w = LayoutBuild(&gProgressShellLayout, parent);
    /* The text's form constraints belong to the scrolled window its creator made; the
       separator hangs under that window, which is managed by itself. */
    w[3] = XtParent(w[4]);
    XtVaSetValues(w[3], XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, w[2], XmNtopOffset, 15,
                  XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 2, XmNrightAttachment, XmATTACH_FORM,
                  XmNrightOffset, 2, nullptr);
    XtVaSetValues(w[5], XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, w[3], XmNtopOffset, 10, nullptr);
    XtManageChild(w[4]);
    return w;
}

void free_PRG_progressShell(Widget* record) {
    LayoutFree(record);
}

} // extern "C"
