// A tree holder on an Xvfb of the benchmark's own: a form with a drawing area and its two scroll
// bars, the way the job screens lay out their trees, for benchmarks that hand trees to a holder
// and have them drawn.
#ifndef HV_BENCH_TREEHOLDERSCREEN_H
#define HV_BENCH_TREEHOLDERSCREEN_H

#include <stdint.h>

#include <X11/Shell.h>
#include <Xm/DrawingA.h>
#include <Xm/Form.h>
#include <Xm/ScrollBar.h>
#include <Xm/Xm.h>

#include "core/memory.h"
#include "core/tree.h"
#include "xcontrols/xcontrols.h"
#include "xdisplay.h"

struct HolderScreen {
    hvtest::XServer server;
    XtAppContext app = nullptr;
    Widget top = nullptr, area = nullptr;
    GuiTreeHolderT* holder = nullptr;
    TreeO* tree = nullptr; /* the holder's own empty tree, to hand back between runs */

    explicit HolderScreen(int32_t viewType = 1000000) {
        if (!server.ok())
            return;
        int argc = 1;
        static char name[] = "treeholderbench";
        char* argv[] = {name, nullptr};
        top = XtOpenApplication(&app, "halvoren", nullptr, 0, &argc, argv, nullptr,
                                applicationShellWidgetClass, nullptr, 0);
        Widget form =
            XtVaCreateManagedWidget("form", xmFormWidgetClass, top, XmNwidth, 400, XmNheight, 600, nullptr);
        Widget vertical = XtVaCreateManagedWidget(
            "vertSb", xmScrollBarWidgetClass, form, XmNorientation, XmVERTICAL, XmNrightAttachment,
            XmATTACH_FORM, XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
        Widget horizontal =
            XtVaCreateManagedWidget("horizSb", xmScrollBarWidgetClass, form, XmNorientation, XmHORIZONTAL,
                                    XmNleftAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                                    XmNrightAttachment, XmATTACH_WIDGET, XmNrightWidget, vertical, nullptr);
        area = XtVaCreateManagedWidget("da", xmDrawingAreaWidgetClass, form, XmNtopAttachment, XmATTACH_FORM,
                                       XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_WIDGET,
                                       XmNrightWidget, vertical, XmNbottomAttachment, XmATTACH_WIDGET,
                                       XmNbottomWidget, horizontal, nullptr);
        XtRealizeWidget(top);
        tree = TreeNewFromPool(MemGetDefaultPoolId());
        holder = GuiCreateTreeHolder(area, horizontal, vertical, viewType, 0, tree, nullptr);
        Drain();
    }
    /* Drain - every drawing request done by the server */
    void Drain() {
        XSync(XtDisplay(top), False);
        while (XtAppPending(app))
            XtAppProcessEvent(app, XtIMAll);
        XSync(XtDisplay(top), False);
    }
};

#endif
