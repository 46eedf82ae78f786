/*
 * xctlshow - the controls test program: one window with a control of each family, its widget
 * dump armed, so tests drive a separate X program as they drive the system's own. A press on
 * "okButton" writes "okButton pressed" to standard output; a chosen combo item "combo <n>".
 */
#include <cstdio>
#include <string>

#include <Xm/ArrowB.h>
#include <Xm/Form.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/TextF.h>
#include <X11/Shell.h>

#include "xcontrols/xcontrols.h"
#include "xcontrols/xdump.h"

namespace {

// Takes the name from the widget itself, so the same callback can serve any button: for the button
// made in main it prints "okButton pressed". The flush matters because stdout is fully buffered
// when it is a pipe, and a test reading it would otherwise see nothing while the main loop keeps
// running.
void Pressed(Widget w, XtPointer, XtPointer) {
    printf("%s pressed\n", XtName(w));
    fflush(stdout);
}

void Chosen(GuiComboT*, int32_t item, const char*, void*) {
    printf("combo %d\n", item);
    fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    XtAppContext app;
    Widget top = XtOpenApplication(&app, "XctlShow", nullptr, 0, &argc, argv, nullptr,
                                   applicationShellWidgetClass, nullptr, 0);
    XtVaSetValues(top, XmNtitle, "XctlShow", XmNx, 0, XmNy, 0, nullptr);
    GuiInitLoadBmps(top);
    Widget column = XtVaCreateManagedWidget("column", xmRowColumnWidgetClass, top, nullptr);
    Widget ok = XtVaCreateManagedWidget("okButton", xmPushButtonWidgetClass, column, nullptr);
    XtAddCallback(ok, XmNactivateCallback, Pressed, nullptr);
    XtVaCreateManagedWidget("nameField", xmTextFieldWidgetClass, column, XmNcolumns, 20, nullptr);

    Widget comboForm = XtVaCreateManagedWidget("serverCombo", xmFormWidgetClass, column, nullptr);
    GuiComboT* combo = GuiCreateComboAndWidgets(comboForm, nullptr, "Server");
    const char* servers[] = {"alpha", "beta", "gamma"};
    // The 3 has to match the number of entries in servers, since a bare array pointer carries no
    // length.
    GuiReplaceComboList(combo, servers, 3, 0);
    GuiAddComboCallback(combo, Chosen, nullptr);

    Widget row = XtVaCreateManagedWidget("countRow", xmRowColumnWidgetClass, column, XmNorientation,
                                         XmHORIZONTAL, nullptr);
    Widget field = XtVaCreateManagedWidget("countField", xmTextFieldWidgetClass, row, XmNcolumns, 4, nullptr);
    Widget up = XtVaCreateManagedWidget("countUp", xmArrowButtonWidgetClass, row, XmNarrowDirection,
                                        XmARROW_UP, nullptr);
    Widget down = XtVaCreateManagedWidget("countDown", xmArrowButtonWidgetClass, row, XmNarrowDirection,
                                          XmARROW_DOWN, nullptr);
    GuiManageNumInput(field, up, down, 999, 1, 1, 1, 0);

    Widget tabForm = XtVaCreateManagedWidget("tabHolder", xmFormWidgetClass, column, XmNwidth, 500, XmNheight,
                                             200, nullptr);
    const char* titles[] = {"Jobs", "Logs"};
    GuiTabsT* tabs = GuiCreateTabs(tabForm, 2, titles);
    // Widths and headings are parallel arrays, so "Client" goes with 120. A new column needs an
    // entry in both, the count of 3 below changed, and one more text in each row.
    const int32_t widths[] = {80, 120, 100};
    const char* headings[] = {"Job", "Client", "State"};
    GuiWizzyT* wizzy = GuiCreateWizzyLines(GuiGetTabForm(tabs, 1), 3, widths, headings, 0);
    // Makes ten rows that differ predictably: i = 5 gives job "105", "client5" and 5 % 4 = 1 as
    // the fourth argument, which cycles through 0 to 3.
    for (int i = 0; i < 10; i++) {
        std::string job = std::to_string(100 + i), client = "client" + std::to_string(i);
        GuiVaAddWizzyRow(wizzy, nullptr, 0, i % 4, job.c_str(), client.c_str(), "Running", nullptr);
    }

    GuiStartWidgetDump(top);
    // Realizing the shell comes after the tree is built, so one call creates the windows of all
    // its managed descendants.
    XtRealizeWidget(top);
    // Pressed and Chosen run from inside this loop.
    XtAppMainLoop(app);
    return 0;
}
