/*
 * domainlayout - the widget tables, pictures and create functions of the domain management window (see
 * domainlayout.h).
 */
#include "domainlayout.h"

#include <iterator>

#include <Xm/Xm.h>

#define R(name, value)                                                                                       \
    { name, static_cast<long>(value), LV_PLAIN }
#define PX(name, number)                                                                                     \
    { name, number, LV_PIXMAP }

namespace {

/* The application icon and the New icon. */
const LayoutIconT kServerMgmntShellUnitIcons[] = {{50, 50, 14, 1}, {24, 24, 3, 2}};
Pixmap gServerMgmntShellUnitPixmaps[2];

// clang-format off
const LayoutWidgetT kServerMgmntShellRows[] = {
    {0, "SR_serverMgmntShell", LK_TopLevelShell, nullptr, {R(XmNallowShellResize, True), R(XmNminWidth, 450), R(XmNminHeight, 300), R(XmNbaseWidth, 0), R(XmNbaseHeight, 0), R(XmNdeleteResponse, XmDO_NOTHING)}, "", "title=Halvoren Domain Management\ticonName=Halvoren Domain Management\tlabelFontList=*helv*med*r*normal*12*\tbuttonFontList=*helv*med*r*normal*12*\ttextFontList=*helv*med*r*normal*12*", "", 0},
    {1, "form", LK_Form, "SR_serverMgmntShell", {R(XmNnavigationType, XmNONE), R(XmNresizePolicy, XmRESIZE_GROW), R(XmNautoUnmanage, False)}, "", "", "", 0},
    {2, "logo", LK_Label, "form", {R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP)}, "t=~toolbarFrame+8 r=form+10", "", "", 0},
    {3, "SR_menuBar", LK_MenuBar, "form", {R(XmNshadowThickness, 1), R(XmNmarginWidth, 2), R(XmNmarginHeight, 2)}, "t=form l=form r=form", "", "", 0},
    {4, "SR_fileCascade", LK_CascadeButton, "SR_menuBar", {R(XmNshadowThickness, 1), R(XmNmarginHeight, 0)}, "sub=menu", "labelString=File\tmnemonic=F", "SR_menuBar.", 0},
    {5, "menu", LK_PulldownMenu, "SR_menuBar", {R(XmNshadowThickness, 1)}, "", "", "", 0},
    {6, "SR_menuCloseButton", LK_PushButton, "menu", {R(XmNshadowThickness, 1)}, "", "labelString=Close\tmnemonic=C", "SR_menuBar.XmMenuShell.menu.", 0},
    {7, "SR_helpCascade", LK_CascadeButton, "SR_menuBar", {R(XmNshadowThickness, 1), R(XmNmarginHeight, 0)}, "sub=menu", "labelString=Help\tmnemonic=H", "SR_menuBar.", 0},
    {8, "menu", LK_PulldownMenu, "SR_menuBar", {R(XmNshadowThickness, 1)}, "", "", "", 0},
    {9, "SR_menuCurrentTopicButton", LK_PushButton, "menu", {R(XmNshadowThickness, 1)}, "", "labelString=Current Topic\tmnemonic=C\taccelerator=<Key>F1\tacceleratorText=F1", "SR_menuBar.XmMenuShell.menu.", 0},
    {10, "SR_menuHelpButton", LK_PushButton, "menu", {R(XmNshadowThickness, 1)}, "", "labelString=Help\tmnemonic=H", "SR_menuBar.XmMenuShell.menu.", 0},
    {11, "toolbarFrame", LK_Frame, "form", {R(XmNshadowThickness, 2), R(XmNborderWidth, 0), R(XmNnavigationType, XmNONE), R(XmNmarginHeight, 3), R(XmNmarginWidth, 5)}, "t=@SR_menuBar l=form r=form", "", "", 0},
    {-1, "form1", LK_Form, "toolbarFrame", {}, "", "", "", 0},
    {12, "SR_toolNewButton", LK_PushButton, "form1", {R(XmNx, 0), R(XmNy, 0), R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNmappedWhenManaged, False), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 2), PX(XmNlabelInsensitivePixmap, 2)}, "t=form l=form", "labelString=B", "", 0},
    {13, "SR_tabForm", LK_Form, "form", {R(XmNnavigationType, XmNONE), R(XmNresizePolicy, XmRESIZE_GROW)}, "t=@toolbarFrame+5 b=@SR_botForm l=form r=form", "", "", 0},
    {-1, "frame1", LK_Frame, "SR_tabForm", {}, "t=form+5 b=@frame3+5 l=form+5 r=%49", "", "SR_tabForm*", 0},
    {-1, "form2", LK_Form, "frame1", {}, "", "", "SR_tabForm*", 0},
    {14, "SR_serverDa", LK_DrawingArea, "form2", {}, "t=form b=@horizSb l=form r=@vertSb", "background=white", "SR_tabForm*", 0},
    {15, "horizSb", LK_ScrollBar, "form2", {R(XmNheight, 15), R(XmNorientation, XmHORIZONTAL)}, "b=form l=form r=@vertSb", "", "SR_tabForm*", 0},
    {16, "vertSb", LK_ScrollBar, "form2", {R(XmNwidth, 15)}, "t=form b=form+15 r=form", "", "SR_tabForm*", 0},
    {-1, "SR_controlledServersLab", LK_Label, "frame1", {R(XmNchildType, XmFRAME_TITLE_CHILD)}, "", "labelString=Controlled Servers", "SR_tabForm*", 0},
    {-1, "frame2", LK_Frame, "SR_tabForm", {}, "t=form+5 b=@frame3+5 l=%51 r=form+5", "", "SR_tabForm*", 0},
    {-1, "form3", LK_Form, "frame2", {}, "", "", "SR_tabForm*", 0},
    {17, "SR_availableDa", LK_DrawingArea, "form3", {}, "t=form b=@horizSb1 l=form r=@vertSb1", "background=white", "SR_tabForm*", 0},
    {18, "horizSb1", LK_ScrollBar, "form3", {R(XmNheight, 15), R(XmNorientation, XmHORIZONTAL)}, "b=form l=form r=@vertSb1", "", "SR_tabForm*", 0},
    {19, "vertSb1", LK_ScrollBar, "form3", {R(XmNwidth, 15)}, "t=form b=form+15 r=form", "", "SR_tabForm*", 0},
    {-1, "SR_availableHalvorenServersLab", LK_Label, "frame2", {R(XmNchildType, XmFRAME_TITLE_CHILD)}, "", "labelString=Available Halvoren Servers", "SR_tabForm*", 0},
    {-1, "frame3", LK_Frame, "SR_tabForm", {R(XmNmarginHeight, 5), R(XmNmarginWidth, 5)}, "b=form+5 l=%51 r=form+5", "", "SR_tabForm*", 0},
    {-1, "form4", LK_Form, "frame3", {}, "", "", "SR_tabForm*", 0},
    {-1, "SR_nameOrIPAddrLab", LK_Label, "form4", {}, "t=form l=form", "labelString=Machine Name or IP Address", "SR_tabForm*", 0},
    {20, "SR_findNameInput", LK_TextField, "form4", {}, "t=@SR_nameOrIPAddrLab+5 l=form r=@SR_findMachineBut+5", "background=white", "SR_tabForm*", 0},
    {21, "SR_findMachineBut", LK_PushButton, "form4", {}, "t=@SR_nameOrIPAddrLab+5 r=form", "labelString=Find", "SR_tabForm*", 0},
    {-1, "SR_findHVMachineLab", LK_Label, "frame3", {R(XmNchildType, XmFRAME_TITLE_CHILD)}, "", "labelString=Find Halvoren Machine", "SR_tabForm*", 0},
    {22, "SR_botForm", LK_Form, "form", {R(XmNnavigationType, XmNONE), R(XmNresizePolicy, XmRESIZE_GROW)}, "b=form l=form r=form", "", "", 0},
    {23, "SR_menuTipFrame", LK_Frame, "SR_botForm", {R(XmNshadowThickness, 2), R(XmNnavigationType, XmNONE), R(XmNmappedWhenManaged, False), R(XmNshadowType, XmSHADOW_IN)}, "t=@separator1+1 l=form", "", "", 0},
    {24, "SR_tipBar", LK_Label, "SR_menuTipFrame", {R(XmNalignment, XmALIGNMENT_BEGINNING), R(XmNrecomputeSize, True)}, "", "", "", 0},
    {25, "SR_logonNameFrame", LK_Frame, "SR_botForm", {R(XmNshadowType, XmSHADOW_IN)}, "t=@separator1+1 r=@SR_timeFrame", "", "", 0},
    {26, "SR_logonNameLabel", LK_Label, "SR_logonNameFrame", {}, "", "", "", 0},
    {27, "SR_timeFrame", LK_Frame, "SR_botForm", {R(XmNshadowThickness, 2), R(XmNnavigationType, XmNONE), R(XmNshadowType, XmSHADOW_IN)}, "t=@separator1+1 r=form", "", "", 0},
    {28, "SR_timeDate", LK_Label, "SR_timeFrame", {R(XmNalignment, XmALIGNMENT_END), R(XmNrecomputeSize, True)}, "", "labelString=<>", "", 0},
    {-1, "separator1", LK_Separator, "SR_botForm", {}, "t=form b=~form l=form r=form", "", "", 0},
};

// clang-format on

} // namespace

extern "C" {

LayoutUnitT gServerMgmntShellUnit = {
    "SR_serverMgmntShell", kServerMgmntShellUnitIcons, 2, gServerMgmntShellUnitPixmaps, 0, 0};

const LayoutTableT gServerMgmntShellLayout = {"create_SR_serverMgmntShell",
                                              29,
                                              kServerMgmntShellRows,
                                              static_cast<int>(std::size(kServerMgmntShellRows)),
                                              &gServerMgmntShellUnit,
                                              1,
                                              "SR_"};

/* init_SR_serverMgmntShell_pixmaps - makes the unit's pictures on the first call */
void init_SR_serverMgmntShell_pixmaps(Widget any) {
    LayoutLoadPixmaps(&gServerMgmntShellUnit, any);
}

/* create_SR_serverMgmntShell - makes the layout under a parent: 29 handles */
Widget* create_SR_serverMgmntShell(Widget parent) {
    return LayoutBuild(&gServerMgmntShellLayout, parent);
}

/* free_SR_serverMgmntShell - releases a record, not its widgets */
void free_SR_serverMgmntShell(Widget* record) {
    LayoutFree(record);
}

} // extern "C"
