/*
 * dialog - message boxes: failure (1), information (2) and warning (5) notices, and the OK and
 * OK/Cancel boxes that call a routine.
 *
 * A box busies its owner's counter while it is up. Its dialog shell destroys itself when it is
 * answered or closed by the window manager, and the destroy callback is the one place that
 * unbusies, so every way out unbusies exactly once. A routine is called at most once.
 */
#include <Xm/DialogS.h>
#include <Xm/MessageB.h>
#include <Xm/Text.h>

#include "xcontrols/xcontrols.h"
#include "xctlpriv.h"

namespace {

class Box : public xctl::Control {
public:
    Widget shell = nullptr;
    int32_t* counter = nullptr;
    int32_t kind = 0;
    std::string text;
    std::string details;
    bool hasDetails = false;
    GuiBoxRoutineT ok = nullptr;
    GuiBoxRoutineT cancel = nullptr;
    void* data = nullptr;
    bool answered = false;

    std::string describe() const override {
        std::string fields = "dialog=" + std::to_string(kind) + "\ttext=" + xctl::DumpEscape(text);
        if (hasDetails)
            fields += "\tdetails=" + xctl::DumpEscape(details);
        return fields;
    }
};

/* Answer - runs the routine of the pressed button once and takes the box down */
void Answer(Widget dialog, Box* box, GuiBoxRoutineT routine) {
    if (box->answered)
        return;
    box->answered = true;
    if (routine != nullptr)
        routine(box->data);
    XtDestroyWidget(XtParent(dialog));
}

void OkPressed(Widget dialog, XtPointer clientData, XtPointer) {
    auto* box = static_cast<Box*>(clientData);
    Answer(dialog, box, box->ok);
}

void CancelPressed(Widget dialog, XtPointer clientData, XtPointer) {
    auto* box = static_cast<Box*>(clientData);
    Answer(dialog, box, box->cancel);
}

/* BoxGone - the one unbusy of a box, whichever way it went */
void BoxGone(Widget, XtPointer clientData, XtPointer) {
    auto* box = static_cast<Box*>(clientData);
    GuiUnbusyWindow(box->shell, box->counter);
}

/* ShowBox - builds, registers and pops up a message box of a kind */
Widget ShowBox(int32_t kind, Widget shell, const char* text, int32_t* counter, bool withCancel,
               GuiBoxRoutineT ok, GuiBoxRoutineT cancel, void* data) {
    if (shell == nullptr)
        return nullptr;
    Arg args[2];
    XmString message = xctl::MakeXmString(text != nullptr ? text : "");
    XtSetArg(args[0], XmNmessageString, message);
    XtSetArg(args[1], XmNdialogStyle, XmDIALOG_PRIMARY_APPLICATION_MODAL);
    Widget dialog;
    switch (kind) {
    case GUI_DIALOG_FAILURE:
        dialog = XmCreateErrorDialog(shell, const_cast<char*>("failureBox"), args, 2);
        break;
    case GUI_DIALOG_WARNING:
        dialog = XmCreateWarningDialog(shell, const_cast<char*>("warningBox"), args, 2);
        break;
    case 0:
        dialog =
            XmCreateQuestionDialog(shell, const_cast<char*>(withCancel ? "okCancelBox" : "okBox"), args, 2);
        break;
    default:
        dialog = XmCreateInformationDialog(shell, const_cast<char*>("informationBox"), args, 2);
        break;
    }
    XmStringFree(message);
    XtUnmanageChild(XmMessageBoxGetChild(dialog, XmDIALOG_HELP_BUTTON));
    if (!withCancel)
        XtUnmanageChild(XmMessageBoxGetChild(dialog, XmDIALOG_CANCEL_BUTTON));
    XtVaSetValues(XtParent(dialog), XmNdeleteResponse, XmDESTROY, nullptr);

    auto* box = new Box;
    box->shell = shell;
    box->counter = counter;
    box->kind = kind;
    box->text = text != nullptr ? text : "";
    box->ok = ok;
    box->cancel = cancel;
    box->data = data;
    XtAddCallback(dialog, XmNokCallback, OkPressed, box);
    XtAddCallback(dialog, XmNcancelCallback, CancelPressed, box);
    XtAddCallback(dialog, XmNdestroyCallback, BoxGone, box);
    xctl::RegisterControl(dialog, box, true);
    GuiBusyWindow(shell, counter);
    XtManageChild(dialog);
    return dialog;
}

} // namespace

/* GuiDisplayDialogBox - shows a failure, information or warning notice with OK */
extern "C" Widget GuiDisplayDialogBox(int32_t kind, Widget shell, const char* text, int32_t* counter) {
    if (kind != GUI_DIALOG_FAILURE && kind != GUI_DIALOG_WARNING)
        kind = GUI_DIALOG_INFORMATION;
    return ShowBox(kind, shell, text, counter, false, nullptr, nullptr, nullptr);
}

/* GuiDisplayDialogBoxWithOkCB - shows a notice of a kind whose OK calls the routine */
extern "C" Widget GuiDisplayDialogBoxWithOkCB(int32_t kind, Widget shell, const char* text, int32_t* counter,
                                              GuiBoxRoutineT routine, void* data) {
    if (kind != GUI_DIALOG_FAILURE && kind != GUI_DIALOG_WARNING)
        kind = GUI_DIALOG_INFORMATION;
    return ShowBox(kind, shell, text, counter, false, routine, nullptr, data);
}

/* GuiDisplayOkBox - asks a question whose OK calls the routine and whose Cancel does nothing */
extern "C" Widget GuiDisplayOkBox(const char* text, GuiBoxRoutineT routine, void* data, Widget shell,
                                  int32_t* counter) {
    return ShowBox(0, shell, text, counter, true, routine, nullptr, data);
}

/* GuiDisplayOkCancelBox - asks a question with a routine for each answer */
extern "C" Widget GuiDisplayOkCancelBox(const char* text, GuiBoxRoutineT ok, GuiBoxRoutineT cancel,
                                        void* data, Widget shell, int32_t* counter) {
    return ShowBox(0, shell, text, counter, true, ok, cancel, data);
}

/* GuiDisplayErrorDetails - shows a failure notice of a summary with its details scrolled below */
extern "C" Widget GuiDisplayErrorDetails(Widget shell, const char* summary, const char* details,
                                         int32_t* counter) {
    Widget dialog = ShowBox(GUI_DIALOG_FAILURE, shell, summary, counter, false, nullptr, nullptr, nullptr);
    if (dialog == nullptr)
        return nullptr;
    auto* box = static_cast<Box*>(xctl::FindControl(dialog));
    box->details = details != nullptr ? details : "";
    box->hasDetails = true;
    Arg args[6];
    int n = 0;
    XtSetArg(args[n], XmNeditMode, XmMULTI_LINE_EDIT), n++;
    XtSetArg(args[n], XmNeditable, False), n++;
    XtSetArg(args[n], XmNcursorPositionVisible, False), n++;
    XtSetArg(args[n], XmNrows, 8), n++;
    XtSetArg(args[n], XmNcolumns, 60), n++;
    XtSetArg(args[n], XmNwordWrap, True), n++;
    Widget text = XmCreateScrolledText(dialog, const_cast<char*>("details"), args, n);
    xctl::SetWidgetText(text, box->details);
    XtManageChild(text);
    return dialog;
}
