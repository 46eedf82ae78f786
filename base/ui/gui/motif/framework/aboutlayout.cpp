/*
 * aboutlayout - the widget table, picture and create function of the about dialog (see
 * aboutlayout.h). The builder fills a record of the call's own, whose four slots are
 * copied into the globals the main window reads: the dialog has no record to free.
 */
#include "aboutlayout.h"

#include <iterator>

#include <Xm/Xm.h>

#define R(name, value)                                                                                       \
    { name, static_cast<long>(value), LV_PLAIN }

#define NAME_FONT "-*-fixed-bold-*-*-*-14-*-*-*-*-*-iso8859-1"

extern "C" {
Widget AB_aboutShell, AB_aboutDialog, AB_logo, AB_versionText;
}

namespace {

/* The application icon. */
const LayoutIconT kAboutIcons[] = {{50, 50, 14, 1}};
Pixmap gAboutPixmaps[1];

// clang-format off
const LayoutWidgetT kAboutShellRows[] = {
    {0, "AB_aboutShell", LK_DialogShell, nullptr, {R(XmNallowShellResize, True)}, "", "title=About Halvoren", "", 0},
    {1, "AB_aboutDialog", LK_Form, "AB_aboutShell", {R(XmNresizePolicy, XmRESIZE_GROW), R(XmNautoUnmanage, True)}, "", "", "", 0},
    {2, "AB_logo", LK_Label, "AB_aboutDialog", {R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP)}, "t=form+5 l=form+5", "", "", 0},
    {-1, "AB_okbutton", LK_PushButton, "AB_aboutDialog", {}, "t=form+5 r=form+5", "labelString=OK", "", 0},
    {-1, "AB_prodNameLab", LK_Label, "AB_aboutDialog", {}, "t=form+5 l=form+5 r=form+5", "labelString=Halvoren (R)\tfontList=" NAME_FONT, "", 0},
    {-1, "AB_coNameLab", LK_Label, "AB_aboutDialog", {}, "t=@AB_prodNameLab+3 l=form+5 r=form+5", "labelString=Halvoren backup and restore for networks of Linux machines\tfontList=" NAME_FONT, "", 0},
    {-1, "AB_CopyrightLab", LK_Label, "AB_aboutDialog", {}, "t=@AB_coNameLab+5 l=form+5 r=form+5", "labelString=Copyright (c) 2025-2026 the Halvoren developers. All rights reserved.", "", 0},
    {3, "AB_versionText", LK_ScrolledText, "AB_aboutDialog", {R(XmNeditable, False), R(XmNcursorPositionVisible, False), R(XmNeditMode, XmMULTI_LINE_EDIT), R(XmNrows, 6), R(XmNautoShowCursorPosition, False)}, "", "", "", 0},
    {-1, "AB_versionTextSW", LK_ListWindow, "AB_aboutDialog", {}, "t=@AB_CopyrightLab+5 b=@separator1+5 l=form+10 r=form+10", "", "", 0},
    {-1, "separator1", LK_Separator, "AB_aboutDialog", {}, "b=@AB_warningLab+5 l=form r=form", "", "", 0},
    {-1, "AB_warningLab", LK_Label, "AB_aboutDialog", {}, "b=form+5 l=form+5 r=form+5", "labelString=This program is protected by copyright law.\\nReproduction or distribution of it, or of any part of it,\\nwithout authorisation may result in civil and criminal\\npenalties and will be prosecuted.", "", 0},
};
// clang-format on

} // namespace

extern "C" {

LayoutUnitT gAboutShellUnit = {"AB_aboutShell", kAboutIcons, 1, gAboutPixmaps, 0, 0};

const LayoutTableT gAboutShellLayout = {"create_AB_aboutShell",
                                        AB_WIDGET_COUNT,
                                        kAboutShellRows,
                                        static_cast<int>(std::size(kAboutShellRows)),
                                        &gAboutShellUnit,
                                        1,
                                        "AB_"};

/* init_AB_aboutShell_pixmaps - makes the dialog's picture on the first call */
void init_AB_aboutShell_pixmaps(Widget any) {
    LayoutLoadPixmaps(&gAboutShellUnit, any);
}

/* create_AB_aboutShell - the about dialog, not yet shown, its handles in the globals */
void create_AB_aboutShell(Widget parent) {
    Widget w[AB_WIDGET_COUNT];
    LayoutBuildInto(&gAboutShellLayout, parent, XtDisplay(parent), nullptr, 0, nullptr, w);
    AB_aboutShell = w[0];
    AB_aboutDialog = w[1];
    AB_logo = w[2];
    AB_versionText = w[3];
}

} // extern "C"
