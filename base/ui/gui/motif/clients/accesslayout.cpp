/*
 * accesslayout - the widget tables, pictures and create functions of the user access control
 * window, its Users page and the user level dialog (see accesslayout.h).
 */
#include "accesslayout.h"

#include <iterator>

#include <Xm/Xm.h>

#define R(name, value)                                                                                       \
    { name, static_cast<long>(value), LV_PLAIN }
#define PX(name, number)                                                                                     \
    { name, number, LV_PIXMAP }

namespace {

const LayoutIconT kAccessIcons[] = {{50, 50, 14, 1}, {7, 9, 2, 25}};
const LayoutIconT kLevelIcons[] = {{50, 50, 14, 1}};
Pixmap gAccessPixmaps[2];
Pixmap gLevelPixmaps[1];

// clang-format off
const LayoutWidgetT kAccessRows[] = {
    {0, "AC_userAccessShell", LK_TopLevelShell, nullptr, {R(XmNallowShellResize, True), R(XmNminWidth, 630), R(XmNminHeight, 300), R(XmNbaseWidth, 0), R(XmNbaseHeight, 0), R(XmNdeleteResponse, XmDO_NOTHING)}, "", "title=Halvoren Access Control\tmwmMenu=()\ticonName=Halvoren Access Control\tlabelFontList=*helv*med*r*normal*12*\tbuttonFontList=*helv*med*r*normal*12*\ttextFontList=*helv*med*r*normal*12*", "", 0},
    {1, "AC_form", LK_Form, "^", {R(XmNshadowThickness, 0), R(XmNnavigationType, XmNONE), R(XmNresizePolicy, XmRESIZE_GROW), R(XmNautoUnmanage, False)}, "", "", "", 0},
    {2, "AC_menuBar", LK_MenuBar, "AC_form", {R(XmNshadowThickness, 1), R(XmNmarginWidth, 2), R(XmNmarginHeight, 2)}, "t=form l=form r=form", "", "", 0},
    {3, "AC_fileCascade", LK_CascadeButton, "AC_menuBar", {R(XmNshadowThickness, 1), R(XmNmarginHeight, 0)}, "sub=AC_fileMenu", "labelString=File\tmnemonic=F", "AC_form.AC_menuBar.", 0},
    {4, "AC_fileMenu", LK_PulldownMenu, "AC_menuBar", {R(XmNshadowThickness, 1)}, "", "", "", 0},
    {5, "AC_menuCloseBut", LK_PushButton, "AC_fileMenu", {R(XmNshadowThickness, 1)}, "", "labelString=Close\tmnemonic=C", "AC_form.AC_menuBar.XmMenuShell.AC_fileMenu.", 0},
    {6, "AC_helpCascade", LK_CascadeButton, "AC_menuBar", {R(XmNshadowThickness, 1), R(XmNmarginHeight, 0)}, "sub=AC_helpMenu", "labelString=Help\tmnemonic=H", "AC_form.AC_menuBar.", 0},
    {7, "AC_helpMenu", LK_PulldownMenu, "AC_menuBar", {R(XmNshadowThickness, 1)}, "", "", "", 0},
    {8, "AC_menuCurrentTopicBut", LK_PushButton, "AC_helpMenu", {R(XmNshadowThickness, 1)}, "", "labelString=Current Topic\tmnemonic=C\taccelerator=<Key>F1\tacceleratorText=F1", "AC_form.AC_menuBar.XmMenuShell.AC_helpMenu.", 0},
    {9, "AC_menuHelpBut", LK_PushButton, "AC_helpMenu", {R(XmNshadowThickness, 1)}, "", "labelString=Help\tmnemonic=H", "AC_form.AC_menuBar.XmMenuShell.AC_helpMenu.", 0},
    {-1, "AC_logoForm", LK_Form, "AC_form", {}, "t=@AC_menuBar l=form r=form", "", "", 0},
    {10, "AC_logo", LK_Label, "AC_logoForm", {R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP)}, "t=form+5 b=form+5 r=form+10", "", "", 0},
    {-1, "form4", LK_Form, "AC_form", {R(XmNresizePolicy, XmRESIZE_GROW)}, "t=@AC_logoForm b=@AC_botForm l=form r=form", "", "", 0},
    {-1, "AC_serverSelectionLab", LK_Label, "form4", {}, "t=form+14 l=form+10", "labelString=Server Selection", "", 0},
    {-1, "frame1", LK_Frame, "form4", {R(XmNshadowThickness, 2), R(XmNshadowType, XmSHADOW_IN)}, "t=form+12 l=@AC_serverSelectionLab+5", "", "", 0},
    {-1, "form2", LK_Form, "frame1", {R(XmNresizePolicy, XmRESIZE_NONE)}, "", "", "", 0},
    {11, "AC_serverSelectInput", LK_TextField, "form2", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 0), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3), R(XmNeditable, False)}, "t=form b=form l=form r=@AC_serverComboBut", "background=GhostWhite", "", 0},
    {12, "AC_serverComboBut", LK_PushButton, "form2", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 2)}, "t=form b=form r=form", "", "", 0},
    {14, "comboInput", LK_ScrolledList, "form4", {R(XmNvisibleItemCount, 5), R(XmNlistSizePolicy, XmRESIZE_IF_POSSIBLE)}, "", "itemCount=2\titems=halvoren-server,", "", 0},
    {15, "AC_tabForm", LK_Form, "form4", {R(XmNnavigationType, XmNONE), R(XmNresizePolicy, XmRESIZE_GROW)}, "t=@frame1+5 b=form l=form r=form", "", "", 0},
    {16, "AC_botForm", LK_Form, "AC_form", {R(XmNnavigationType, XmNONE), R(XmNresizePolicy, XmRESIZE_GROW)}, "b=form l=form r=form", "", "", 0},
    {17, "AC_menuTipFrame", LK_Frame, "AC_botForm", {R(XmNshadowThickness, 2), R(XmNnavigationType, XmNONE), R(XmNmappedWhenManaged, False), R(XmNshadowType, XmSHADOW_IN)}, "t=@separator1+1 l=form", "", "", 0},
    {18, "AC_tipBar", LK_Label, "AC_menuTipFrame", {R(XmNalignment, XmALIGNMENT_BEGINNING), R(XmNrecomputeSize, True)}, "", "", "", 0},
    {19, "AC_logonNameFrame", LK_Frame, "AC_botForm", {R(XmNshadowType, XmSHADOW_IN)}, "t=@separator1+1 r=@AC_timeFrame", "", "", 0},
    {20, "AC_logonNameLabel", LK_Label, "AC_logonNameFrame", {}, "", "", "", 0},
    {21, "AC_timeFrame", LK_Frame, "AC_botForm", {R(XmNshadowThickness, 2), R(XmNnavigationType, XmNONE), R(XmNshadowType, XmSHADOW_IN)}, "t=@separator1+1 r=form", "", "", 0},
    {22, "AC_timeDate", LK_Label, "AC_timeFrame", {R(XmNalignment, XmALIGNMENT_END), R(XmNrecomputeSize, True)}, "", "labelString=", "", 0},
    {-1, "separator1", LK_Separator, "AC_botForm", {}, "t=form b=~form l=form r=form", "", "", 0},
};

const LayoutWidgetT kUsersRows[] = {
    {0, "ACTU_usersTab", LK_Form, nullptr, {R(XmNwidth, 488), R(XmNheight, 488), R(XmNautoUnmanage, False)}, "", "", "", 0},
    {-1, "frame1", LK_Frame, "ACTU_usersTab", {R(XmNshadowType, XmSHADOW_IN)}, "t=form+10 b=@horizScroll l=form+10 r=form+15", "", "", 0},
    {1, "ACTU_userDa", LK_DrawingArea, "frame1", {}, "", "background=ghost white", "", 0},
    {2, "vertScroll", LK_ScrollBar, "ACTU_usersTab", {R(XmNprocessingDirection, XmMAX_ON_BOTTOM)}, "t=form+10 b=@horizScroll l=@frame1 r=form", "", "", 0},
    {3, "horizScroll", LK_ScrollBar, "ACTU_usersTab", {R(XmNheight, 15), R(XmNorientation, XmHORIZONTAL), R(XmNprocessingDirection, XmMAX_ON_RIGHT)}, "b=@ACTU_addUserButton+10 l=form+10 r=form+15", "", "", 0},
    {4, "ACTU_addUserButton", LK_PushButton, "ACTU_usersTab", {}, "b=form+10 l=form+10", "labelString=Add User", "", 0},
};

const LayoutWidgetT kLevelRows[] = {
    {0, "UL_userLevelShell", LK_DialogShell, nullptr, {R(XmNallowShellResize, True), R(XmNminWidth, 200), R(XmNminHeight, 200)}, "", "title=Halvoren User Levels", "", 0},
    {1, "userLevelDialog", LK_Form, "^", {R(XmNresizePolicy, XmRESIZE_GROW), R(XmNautoUnmanage, True)}, "", "", "", 0},
    {-1, "frame1", LK_Frame, "userLevelDialog", {}, "t=form+5 b=@UL_userLevelOkBut+5 l=form+5 r=form+5", "", "", 0},
    {-1, "form2", LK_Form, "frame1", {R(XmNresizePolicy, XmRESIZE_GROW), R(XmNautoUnmanage, False)}, "", "", "", 0},
    {-1, "radioBox1", LK_RadioBox, "form2", {}, "t=form l=form r=form", "", "", 0},
    {2, "UL_userRad", LK_ToggleButtonGadget, "radioBox1", {}, "", "labelString=User\tselectColor=red", "", 0},
    {3, "UL_operatorRad", LK_ToggleButtonGadget, "radioBox1", {}, "", "labelString=Operator\tselectColor=red", "", 0},
    {4, "UL_administratorRad", LK_ToggleButtonGadget, "radioBox1", {}, "", "labelString=Administrator\tselectColor=red", "", 0},
    {5, "UL_engineerRad", LK_ToggleButtonGadget, "radioBox1", {}, "", "labelString=Engineer\tselectColor=red", "", 0},
    {-1, "UL_accessLevelLab", LK_Label, "frame1", {R(XmNchildType, XmFRAME_TITLE_CHILD)}, "", "labelString=Halvoren Access Level", "", 0},
    {6, "UL_userLevelOkBut", LK_PushButton, "userLevelDialog", {R(XmNhighlightThickness, 2), R(XmNshadowThickness, 2)}, "b=form+5 r=@UL_userLevelCancelBut+5", "labelString=OK", "", 0},
    {7, "UL_userLevelCancelBut", LK_PushButton, "userLevelDialog", {R(XmNhighlightThickness, 2), R(XmNshadowThickness, 2)}, "b=form+5 r=form+5", "labelString=Cancel", "", 0},
};
// clang-format on

} // namespace

extern "C" {

Widget UL_userLevelShell, userLevelDialog, UL_userRad, UL_operatorRad, UL_administratorRad, UL_engineerRad,
    UL_userLevelOkBut, UL_userLevelCancelBut;

LayoutUnitT gUserAccessShellUnit = {"AC_userAccessShell", kAccessIcons, 2, gAccessPixmaps, 0, 0};
LayoutUnitT gUserLevelShellUnit = {"UL_userLevelShell", kLevelIcons, 1, gLevelPixmaps, 0, 0};

const LayoutTableT gUserAccessShellLayout = {"create_AC_userAccessShell",
                                             AC_WIDGET_COUNT,
                                             kAccessRows,
                                             static_cast<int>(std::size(kAccessRows)),
                                             &gUserAccessShellUnit,
                                             1,
                                             "AC_"};
const LayoutTableT gUsersTabLayout = {"create_ACTU_usersTab",
                                      ACTU_WIDGET_COUNT,
                                      kUsersRows,
                                      static_cast<int>(std::size(kUsersRows)),
                                      nullptr,
                                      0,
                                      "ACTU_"};
const LayoutTableT gUserLevelShellLayout = {
    "create_UL_userLevelShell", 8, kLevelRows, static_cast<int>(std::size(kLevelRows)),
    &gUserLevelShellUnit,       1, "UL_"};

/* init_AC_userAccessShell_pixmaps - makes the window's pictures on the first call */
void init_AC_userAccessShell_pixmaps(Widget any) {
    LayoutLoadPixmaps(&gUserAccessShellUnit, any);
}

/* init_UL_userLevelShell_pixmaps - makes the dialog's picture on the first call */
void init_UL_userLevelShell_pixmaps(Widget any) {
    LayoutLoadPixmaps(&gUserLevelShellUnit, any);
}

/* create_AC_userAccessShell - a user access control window under a parent: 23 handles */
Widget* create_AC_userAccessShell(Widget parent) {
    Widget* w = LayoutBuild(&gUserAccessShellLayout, parent);
    /* The list's constraints belong to its scrolled window, unmapped until dropped down. */
    w[13] = XtParent(w[14]);
    Widget frame = XtParent(XtParent(w[11]));
    XtVaSetValues(w[13], XmNmappedWhenManaged, False, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, frame,
                  XmNleftAttachment, XmATTACH_OPPOSITE_WIDGET, XmNleftWidget, frame, XmNrightAttachment,
                  XmATTACH_OPPOSITE_WIDGET, XmNrightWidget, frame, nullptr);
    return w;
}

void free_AC_userAccessShell(Widget* record) {
    LayoutFree(record);
}

/* create_ACTU_usersTab - the Users page in a tab page: 5 handles */
Widget* create_ACTU_usersTab(Widget page) {
    return LayoutBuild(&gUsersTabLayout, page);
}

void free_ACTU_usersTab(Widget* record) {
    LayoutFree(record);
}

/* create_UL_userLevelShell - the user level dialog, its widgets in the UL_ globals */
void create_UL_userLevelShell(Widget parent) {
    Widget* w = LayoutBuild(&gUserLevelShellLayout, parent);
    Widget* globals[] = {&UL_userLevelShell,   &userLevelDialog, &UL_userRad,        &UL_operatorRad,
                         &UL_administratorRad, &UL_engineerRad,  &UL_userLevelOkBut, &UL_userLevelCancelBut};
    for (size_t i = 0; i < std::size(globals); i++)
        *globals[i] = w[i];
    LayoutFree(w);
}

} // extern "C"
