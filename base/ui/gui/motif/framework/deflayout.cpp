/*
 * deflayout - the basic screen frame's widget table, its six pictures and its create
 * function (see deflayout.h).
 */
#include "deflayout.h"

#include <iterator>

#include <Xm/TextF.h>
#include <Xm/Xm.h>

#define R(name, value)                                                                                       \
    { name, static_cast<long>(value), LV_PLAIN }
#define PX(name, number)                                                                                     \
    { name, number, LV_PIXMAP }

namespace {

/* The application icon, New, Save, Load, Submit and the drop-down arrow. */
const LayoutIconT kIcons[] = {{50, 50, 14, 1}, {24, 24, 8, 2}, {24, 24, 9, 3},
                              {24, 24, 4, 4},  {24, 24, 8, 5}, {24, 24, 4, 25}};
Pixmap gPixmaps[6];

// clang-format off
const LayoutWidgetT kRows[] = {
    {0, "DEF_BasicDefsShell", LK_TopLevelShell, nullptr, {R(XmNheight, 600), R(XmNmappedWhenManaged, True), R(XmNallowShellResize, True), R(XmNminWidth, 550), R(XmNminHeight, 400), R(XmNbaseWidth, 0), R(XmNbaseHeight, 0), R(XmNdeleteResponse, XmDO_NOTHING)}, "", "title=Halvoren\ticonName=Halvoren\tlabelFontList=*helv*med*r*normal*12*\tbuttonFontList=*helv*med*r*normal*12*\ttextFontList=*helv*med*r*normal*12*", "", 0},
    {1, "DEF_BasicDefsForm", LK_Form, "^", {R(XmNwidth, 550), R(XmNheight, 600), R(XmNshadowThickness, 0), R(XmNnavigationType, XmNONE), R(XmNresizePolicy, XmRESIZE_GROW), R(XmNautoUnmanage, False)}, "", "", "", 0},
    {2, "DEF_defaultMenuForm", LK_Form, "DEF_BasicDefsForm", {}, "t=form l=form r=form", "", "", 0},
    {3, "DEF_menuBar", LK_MenuBar, "DEF_defaultMenuForm", {R(XmNshadowThickness, 1), R(XmNmarginWidth, 2), R(XmNmarginHeight, 2)}, "t=form l=form r=form", "", "", 0},
    {4, "DEF_fileCascade", LK_CascadeButton, "DEF_menuBar", {R(XmNshadowThickness, 1), R(XmNmarginHeight, 2)}, "sub=DEF_fileMenu", "labelString=File\tmnemonic=F", "DEF_BasicDefsForm*", 0},
    {5, "DEF_fileMenu", LK_PulldownMenu, "DEF_menuBar", {R(XmNshadowThickness, 1)}, "", "", "", 0},
    {6, "DEF_newMenuButton", LK_PushButton, "DEF_fileMenu", {R(XmNshadowThickness, 1)}, "", "labelString=New\tmnemonic=N", "DEF_BasicDefsForm*", 0},
    {7, "DEF_loadMenuButton", LK_PushButton, "DEF_fileMenu", {R(XmNshadowThickness, 1)}, "", "labelString=Load\tmnemonic=L", "DEF_BasicDefsForm*", 0},
    {8, "DEF_saveMenuButton", LK_PushButton, "DEF_fileMenu", {R(XmNshadowThickness, 1)}, "", "labelString=Save\tmnemonic=S", "DEF_BasicDefsForm*", 0},
    {9, "DEF_closeMenuButton", LK_PushButton, "DEF_fileMenu", {R(XmNshadowThickness, 1)}, "", "labelString=Close\tmnemonic=C", "DEF_BasicDefsForm*", 0},
    {10, "DEF_editCascade", LK_CascadeButton, "DEF_menuBar", {R(XmNmappedWhenManaged, True)}, "sub=DEF_editMenu", "labelString=Edit\tmnemonic=E", "DEF_BasicDefsForm*", 0},
    {11, "DEF_editMenu", LK_PulldownMenu, "DEF_menuBar", {}, "", "", "", 0},
    {12, "DEF_viewCascade", LK_CascadeButton, "DEF_menuBar", {R(XmNshadowThickness, 1), R(XmNmarginHeight, 2)}, "sub=DEF_viewMenu", "labelString=View\tmnemonic=V", "DEF_BasicDefsForm*", 0},
    {13, "DEF_viewMenu", LK_PulldownMenu, "DEF_menuBar", {R(XmNshadowThickness, 1)}, "", "", "", 0},
    {14, "DEF_acceptCascade", LK_CascadeButton, "DEF_menuBar", {}, "sub=DEF_acceptMenu", "labelString=Accept\tmnemonic=A", "DEF_BasicDefsForm*", 0},
    {15, "DEF_acceptMenu", LK_PulldownMenu, "DEF_menuBar", {}, "", "", "", 0},
    {16, "DEF_helpCascade", LK_CascadeButton, "DEF_menuBar", {R(XmNshadowThickness, 1), R(XmNmarginHeight, 2)}, "sub=DEF_helpMenu", "labelString=Help\tmnemonic=H", "DEF_BasicDefsForm*", 0},
    {17, "DEF_helpMenu", LK_PulldownMenu, "DEF_menuBar", {R(XmNshadowThickness, 1)}, "", "", "", 0},
    {18, "DEF_menuCurrentTopicButton", LK_PushButton, "DEF_helpMenu", {R(XmNshadowThickness, 1)}, "", "labelString=Current Topic\tmnemonic=C\taccelerator=<Key>F1\tacceleratorText=F1", "DEF_BasicDefsForm*", 0},
    {19, "DEF_helpMenuButton", LK_PushButton, "DEF_helpMenu", {R(XmNshadowThickness, 1)}, "", "labelString=Help\tmnemonic=H", "DEF_BasicDefsForm*", 0},
    {20, "DEF_toolbarFrame", LK_Frame, "DEF_BasicDefsForm", {R(XmNshadowThickness, 2), R(XmNborderWidth, 0), R(XmNnavigationType, XmNONE), R(XmNmarginHeight, 3), R(XmNmarginWidth, 5)}, "t=@DEF_defaultMenuForm l=form r=form", "", "", 0},
    {21, "DEF_toolBarForm", LK_Form, "DEF_toolbarFrame", {R(XmNresizePolicy, XmRESIZE_GROW)}, "", "", "", 0},
    {22, "DEF_toolNewButton", LK_PushButton, "DEF_toolBarForm", {R(XmNx, 0), R(XmNy, 0), R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 2), PX(XmNlabelInsensitivePixmap, 2)}, "t=form l=form", "labelString=B", "DEF_BasicDefsForm*", 0},
    {23, "DEF_toolLoadButton", LK_PushButton, "DEF_toolBarForm", {R(XmNx, 28), R(XmNy, 0), R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 4), PX(XmNlabelInsensitivePixmap, 4)}, "t=form l=@DEF_toolNewButton", "labelString=E", "DEF_BasicDefsForm*", 0},
    {24, "DEF_toolSaveButton", LK_PushButton, "DEF_toolBarForm", {R(XmNx, 56), R(XmNy, 0), R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 3), PX(XmNlabelInsensitivePixmap, 3)}, "t=form l=@DEF_toolLoadButton", "labelString=S", "DEF_BasicDefsForm*", 0},
    {25, "DEF_toolSubmitButton", LK_PushButton, "DEF_toolBarForm", {R(XmNx, 89), R(XmNy, 0), R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 5), PX(XmNlabelInsensitivePixmap, 5)}, "t=form l=@DEF_toolSaveButton+5", "labelString=G", "DEF_BasicDefsForm*", 0},
    {26, "DEF_logo", LK_Label, "DEF_toolBarForm", {R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP)}, "t=form+5 r=form+5", "", "", 0},
    {27, "DEF_comboJobTitleForm", LK_Form, "DEF_BasicDefsForm", {R(XmNresizePolicy, XmRESIZE_GROW)}, "t=@DEF_toolbarFrame b=@DEF_tipNameTimeForm l=form r=form", "", "", 0},
    {28, "DEF_contentForm", LK_Form, "DEF_comboJobTitleForm", {R(XmNresizePolicy, XmRESIZE_GROW)}, "t=form+55 b=form l=form r=form", "", "", 0},
    {29, "DEF_jobTitleForm", LK_Form, "DEF_comboJobTitleForm", {R(XmNresizePolicy, XmRESIZE_GROW)}, "t=~DEF_comboFrame l=@DEF_comboFrame+20", "", "", 0},
    {30, "DEF_jobTitleLabel", LK_Label, "DEF_jobTitleForm", {}, "t=form b=form l=form", "labelString=Job Title", "DEF_BasicDefsForm*", 0},
    {31, "DEF_jobTitleEdit", LK_TextField, "DEF_jobTitleForm", {R(XmNshadowThickness, 2), R(XmNmarginHeight, 1), R(XmNmarginWidth, 1)}, "t=form l=@DEF_jobTitleLabel+10", "background=ghost white", "DEF_BasicDefsForm*", 0},
    {32, "DEF_comboFrame", LK_Frame, "DEF_comboJobTitleForm", {R(XmNshadowThickness, 2), R(XmNshadowType, XmSHADOW_IN)}, "t=form+15 l=form+130", "", "", 0},
    {33, "DEF_comboControlsForm", LK_Form, "DEF_comboFrame", {R(XmNresizePolicy, XmRESIZE_GROW)}, "", "", "", 0},
    {34, "DEF_comboEdit", LK_TextField, "DEF_comboControlsForm", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 0), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3), R(XmNeditable, False)}, "t=form b=form l=form r=@DEF_comboBut", "background=ghost white\tvalue=halvoren-server", "DEF_BasicDefsForm*", 0},
    {35, "DEF_comboBut", LK_PushButton, "DEF_comboControlsForm", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 6)}, "t=form b=form r=form", "", "", 0},
    {37, "def_comboList", LK_ScrolledList, "DEF_comboJobTitleForm", {R(XmNvisibleItemCount, 5), R(XmNlistSizePolicy, XmRESIZE_IF_POSSIBLE)}, "", "background=ghost white\titemCount=2\titems=halvoren-server,halvoren-server2", "DEF_BasicDefsForm*", 0},
    {DEF_comboListWindow, "def_comboListSW", LK_ListWindow, "DEF_comboJobTitleForm", {R(XmNmappedWhenManaged, False)}, "t=@DEF_comboFrame l=~DEF_comboFrame r=~DEF_comboFrame", "background=ghost white", "DEF_BasicDefsForm*", 0},
    {38, "DEF_comboLabel", LK_Label, "DEF_comboJobTitleForm", {}, "t=form+16 b=~DEF_comboFrame l=form+10 r=@DEF_comboFrame+5", "labelString=Server Selection", "DEF_BasicDefsForm*", 0},
    {39, "DEF_tipNameTimeForm", LK_Form, "DEF_BasicDefsForm", {R(XmNnavigationType, XmNONE), R(XmNresizePolicy, XmRESIZE_GROW)}, "b=form l=form r=form", "", "", 0},
    {40, "DEF_menuTipFrame", LK_Frame, "DEF_tipNameTimeForm", {R(XmNshadowThickness, 2), R(XmNnavigationType, XmNONE), R(XmNmappedWhenManaged, False), R(XmNshadowType, XmSHADOW_IN)}, "t=@separator1+1 l=form", "", "", 0},
    {41, "DEF_tipBar", LK_Label, "DEF_menuTipFrame", {R(XmNalignment, XmALIGNMENT_BEGINNING), R(XmNrecomputeSize, True)}, "", "", "", 0},
    {42, "DEF_logonNameFrame", LK_Frame, "DEF_tipNameTimeForm", {R(XmNshadowType, XmSHADOW_IN)}, "t=@separator1+1 r=@DEF_timeFrame", "", "", 0},
    {43, "DEF_logonNameLabel", LK_Label, "DEF_logonNameFrame", {}, "", "", "", 0},
    {44, "DEF_timeFrame", LK_Frame, "DEF_tipNameTimeForm", {R(XmNshadowThickness, 2), R(XmNnavigationType, XmNONE), R(XmNshadowType, XmSHADOW_IN)}, "t=@separator1+1 r=form", "", "", 0},
    {45, "DEF_timeDate", LK_Label, "DEF_timeFrame", {R(XmNalignment, XmALIGNMENT_END), R(XmNrecomputeSize, True)}, "", "labelString=", "DEF_BasicDefsForm*", 0},
    {-1, "separator1", LK_Separator, "DEF_tipNameTimeForm", {}, "t=form b=~form l=form r=form", "", "", 0},
};
// clang-format on

} // namespace

extern "C" {

LayoutUnitT gBasicDefsShellUnit = {"DEF_BasicDefsShell", kIcons, 6, gPixmaps, 0, 0};

const LayoutTableT gBasicDefsShellLayout = {"create_DEF_BasicDefsShell",
                                            DEF_WIDGET_COUNT,
                                            kRows,
                                            static_cast<int>(std::size(kRows)),
                                            &gBasicDefsShellUnit,
                                            1,
                                            "DEF_"};

/* init_DEF_BasicDefsShell_pixmaps - makes the frame's pictures on the first call */
void init_DEF_BasicDefsShell_pixmaps(Widget any) {
    LayoutLoadPixmaps(&gBasicDefsShellUnit, any);
}

/* create_DEF_BasicDefsShell - makes a basic screen frame under a parent: 46 handles */
Widget* create_DEF_BasicDefsShell(Widget parent) {
    Widget* w = LayoutBuild(&gBasicDefsShellLayout, parent);
    XmTextFieldSetString(w[DEF_jobTitleEdit], const_cast<char*>("No Title"));
    return w;
}

/* free_DEF_BasicDefsShell - releases a frame's record */
void free_DEF_BasicDefsShell(Widget* record) {
    LayoutFree(record);
}

} // extern "C"
