/*
 * aboutlayout - the about dialog (see aboutlayout.h).
 */
#include "aboutlayout.h"

#include <Xm/DialogS.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>
#include <Xm/Separator.h>
#include <Xm/Text.h>
#include <Xm/Xm.h>

extern "C" {
// Builds the about dialog on a Motif form from both ends: the name lines hang from the top, the
// warning and separator stand on the bottom, and the scrolled version text takes the space
// between. Widgets are created in the order their neighbours need, since an attachment names a
// widget that must already exist. The four handles are globals that a further call overwrites, and
// through them the logo and version text can be filled in later.
Widget AB_aboutShell, AB_aboutDialog, AB_logo, AB_versionText;
}

namespace {

// XmStringCreateLtoR breaks the text at each newline, so the warning with its three newlines
// becomes a label of four lines. The label keeps its own copy of the string, which is why it can
// be freed here.
Widget Label(const char* name, Widget parent, const char* text) {
    XmString s = XmStringCreateLtoR(const_cast<char*>(text), const_cast<char*>(XmFONTLIST_DEFAULT_TAG));
    Widget w = XtVaCreateManagedWidget(name, xmLabelWidgetClass, parent, XmNlabelString, s, nullptr);
    XmStringFree(s);
    return w;
}

} // namespace

/* create_AB_aboutShell - the about dialog, not yet shown */
extern "C" void create_AB_aboutShell(Widget parent) {
    AB_aboutShell = XtVaCreatePopupShell("AB_aboutShell", xmDialogShellWidgetClass, parent,
                                         XmNallowShellResize, True, XmNtitle, "About Halvoren", nullptr);
    AB_aboutDialog = XtVaCreateWidget("AB_aboutDialog", xmFormWidgetClass, AB_aboutShell, XmNresizePolicy,
                                      XmRESIZE_GROW, XmNautoUnmanage, True, nullptr);
    AB_logo =
        XtVaCreateManagedWidget("AB_logo", xmLabelWidgetClass, AB_aboutDialog, XmNmarginWidth, 0,
                                XmNmarginHeight, 0, XmNlabelType, XmPIXMAP, XmNtopAttachment, XmATTACH_FORM,
                                XmNtopOffset, 5, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 5, nullptr);
    XmString okText = XmStringCreateLocalized(const_cast<char*>("OK"));
    // The button needs no callback to close the dialog, because XmNautoUnmanage on the form
    // unmanages it when a button in it is activated.
    XtVaCreateManagedWidget("AB_okbutton", xmPushButtonWidgetClass, AB_aboutDialog, XmNlabelString, okText,
                            XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 5, XmNrightAttachment,
                            XmATTACH_FORM, XmNrightOffset, 5, nullptr);
    XmStringFree(okText);
    Widget product = Label("AB_prodNameLab", AB_aboutDialog, "Halvoren (R)");
    XtVaSetValues(product, XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 5, XmNleftAttachment, XmATTACH_FORM,
                  XmNleftOffset, 5, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 5, nullptr);
    Widget company = Label("AB_coNameLab", AB_aboutDialog, "Halvoren backup and restore");
    XtVaSetValues(company, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, product, XmNtopOffset, 3,
                  XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 5, XmNrightAttachment, XmATTACH_FORM,
                  XmNrightOffset, 5, nullptr);
    Widget rights = Label("AB_CopyrightLab", AB_aboutDialog, "Copyright the Halvoren developers");
    XtVaSetValues(rights, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, company, XmNtopOffset, 5,
                  XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 5, XmNrightAttachment, XmATTACH_FORM,
                  XmNrightOffset, 5, nullptr);
    Widget warning =
        Label("AB_warningLab", AB_aboutDialog,
              "This program is protected by copyright law.\nReproduction or distribution of it, or "
              "of any part of it,\nwithout authorisation may result in civil and criminal\n"
              "penalties and will be prosecuted.");
    // The warning is fixed to the bottom first because the separator attaches to it, and the
    // version text in turn to the separator.
    XtVaSetValues(warning, XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, 5, XmNleftAttachment,
                  XmATTACH_FORM, XmNleftOffset, 5, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 5,
                  nullptr);
    Widget separator =
        XtVaCreateManagedWidget("separator1", xmSeparatorWidgetClass, AB_aboutDialog, XmNbottomAttachment,
                                XmATTACH_WIDGET, XmNbottomWidget, warning, XmNbottomOffset, 5,
                                XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
    Arg args[5];
    int n = 0;
    // The increment stays outside the macro because XtSetArg uses its first argument twice, so n++
    // inside it would step two slots. The array has room for exactly these five settings.
    XtSetArg(args[n], XmNeditable, False), n++;
    XtSetArg(args[n], XmNcursorPositionVisible, False), n++;
    // XmNrows counts only in multi-line mode; a single-line text would ignore the 6.
    XtSetArg(args[n], XmNeditMode, XmMULTI_LINE_EDIT), n++;
    XtSetArg(args[n], XmNrows, 6), n++;
    XtSetArg(args[n], XmNautoShowCursorPosition, False), n++;
    AB_versionText = XmCreateScrolledText(AB_aboutDialog, const_cast<char*>("AB_versionText"), args, n);
    // XmCreateScrolledText returns the text, but the form's child is the scrolled window around
    // it, so the attachments go on the parent.
    XtVaSetValues(XtParent(AB_versionText), XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, rights,
                  XmNtopOffset, 5, XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget, separator,
                  XmNbottomOffset, 5, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 10, XmNrightAttachment,
                  XmATTACH_FORM, XmNrightOffset, 10, nullptr);
    // The XmCreate call leaves the text unmanaged, unlike the children made with
    // XtVaCreateManagedWidget.
    XtManageChild(AB_versionText);
}
