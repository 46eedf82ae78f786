/*
 * baremotif - hvguibaremotif, the bare Motif program the start-up benchmark sets beside the
 * GUI: an application shell of 587 x 385 holding one form, realised at once.
 */
#include <Xm/Form.h>
#include <Xm/Xm.h>

int main(int argc, char** argv) {
    XtAppContext app;
    Widget top = XtVaOpenApplication(&app, "BareMotif", nullptr, 0, &argc, argv, nullptr,
                                     applicationShellWidgetClass, XmNwidth, 587, XmNheight, 385, nullptr);
    if (top == nullptr)
        return 255;
    XtManageChild(XmCreateForm(top, const_cast<char*>("form"), nullptr, 0));
    XtRealizeWidget(top);
    XtAppMainLoop(app);
    return 0;
}
