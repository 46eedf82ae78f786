/*
 * clientlayout - the widget tables, pictures and create functions of the client management window, its
 * clients page and the machine details dialog (see clientlayout.h).
 */
#include "clientlayout.h"

#include <iterator>

#include <Xm/Xm.h>

#define R(name, value)                                                                                       \
    { name, static_cast<long>(value), LV_PLAIN }
#define PX(name, number)                                                                                     \
    { name, number, LV_PIXMAP }

namespace {

/* The blank page, the drop-down arrow and the application icon. */
const LayoutIconT kClientFormUnitIcons[] = {{24, 24, 3, 33}, {7, 9, 2, 30}, {50, 50, 14, 1}};
Pixmap gClientFormUnitPixmaps[3];

/* The application icon. */
const LayoutIconT kMachineDetailsShellUnitIcons[] = {{50, 50, 14, 1}};
Pixmap gMachineDetailsShellUnitPixmaps[1];

// clang-format off
const LayoutWidgetT kClientMgmntShellRows[] = {
    {0, "CL_clientMgmntShell", LK_TopLevelShell, nullptr, {R(XmNallowShellResize, True), R(XmNminWidth, 500), R(XmNminHeight, 400), R(XmNbaseWidth, 0), R(XmNbaseHeight, 0), R(XmNdeleteResponse, XmDO_NOTHING)}, "", "title=Halvoren Client Management\ticonName=Halvoren Client Management\tlabelFontList=*helv*med*r*normal*12*\tbuttonFontList=*helv*med*r*normal*12*\ttextFontList=*helv*med*r*normal*12*", "", 0},
    {1, "CL_mainForm", LK_Form, "CL_clientMgmntShell", {R(XmNnavigationType, XmNONE), R(XmNresizePolicy, XmRESIZE_GROW), R(XmNautoUnmanage, False)}, "", "", "", 0},
    {2, "logo", LK_Label, "CL_mainForm", {R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP)}, "t=~toolbarFrame+8 r=form+10", "", "", 0},
    {3, "CL_menuBar", LK_MenuBar, "CL_mainForm", {R(XmNshadowThickness, 1), R(XmNmarginWidth, 2), R(XmNmarginHeight, 2)}, "t=form l=form r=form", "", "", 0},
    {4, "CL_fileCascade", LK_CascadeButton, "CL_menuBar", {R(XmNshadowThickness, 1), R(XmNmarginHeight, 2)}, "sub=menu", "labelString=File\tmnemonic=F", "CL_menuBar.", 0},
    {5, "menu", LK_PulldownMenu, "CL_menuBar", {R(XmNshadowThickness, 1)}, "", "", "", 0},
    {6, "CL_menuCloseButton", LK_PushButton, "menu", {R(XmNshadowThickness, 1)}, "", "labelString=Close\tmnemonic=C", "CL_menuBar.XmMenuShell.menu.", 0},
    {7, "CL_viewCascade", LK_CascadeButton, "CL_menuBar", {}, "sub=CL_viewMenu", "labelString=View\tmnemonic=V", "CL_menuBar.", 0},
    {8, "CL_viewMenu", LK_PulldownMenu, "CL_menuBar", {}, "", "", "", 0},
    {9, "CL_menuClients", LK_PushButton, "CL_viewMenu", {}, "", "labelString=Clients\tmnemonic=C", "CL_menuBar*", 0},
    {10, "CL_menuClientGroups", LK_PushButton, "CL_viewMenu", {}, "", "labelString=Client Groups\tmnemonic=G", "CL_menuBar*", 0},
    {11, "CL_viewCluster", LK_CascadeButton, "CL_menuBar", {}, "sub=CL_clusterMenu", "labelString=Cluster\tmnemonic=C", "CL_menuBar.", 0},
    {12, "CL_clusterMenu", LK_PulldownMenu, "CL_menuBar", {}, "", "", "", 0},
    {13, "CL_menuCreateCluster", LK_PushButton, "CL_clusterMenu", {}, "", "labelString=Create Virtual Client", "CL_menuBar*", 0},
    {14, "CL_helpCascade", LK_CascadeButton, "CL_menuBar", {R(XmNshadowThickness, 1), R(XmNmarginHeight, 2)}, "sub=menu", "labelString=Help\tmnemonic=H", "CL_menuBar.", 0},
    {15, "menu", LK_PulldownMenu, "CL_menuBar", {R(XmNshadowThickness, 1)}, "", "", "", 0},
    {16, "CL_menuCurrentTopicButton", LK_PushButton, "menu", {R(XmNshadowThickness, 1)}, "", "labelString=Current Topic\tmnemonic=C\taccelerator=<Key>F1\tacceleratorText=F1", "CL_menuBar.XmMenuShell.menu.", 0},
    {17, "CL_menuHelpButton", LK_PushButton, "menu", {R(XmNshadowThickness, 1)}, "", "labelString=Help\tmnemonic=H", "CL_menuBar.XmMenuShell.menu.", 0},
    {18, "toolbarFrame", LK_Frame, "CL_mainForm", {R(XmNshadowThickness, 2), R(XmNborderWidth, 0), R(XmNnavigationType, XmNONE), R(XmNmarginHeight, 3), R(XmNmarginWidth, 5)}, "t=@CL_menuBar l=form r=form", "", "", 0},
    {-1, "form1", LK_Form, "toolbarFrame", {}, "", "", "", 0},
    {19, "CL_toolButton", LK_PushButton, "form1", {R(XmNx, 0), R(XmNy, 0), R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNmappedWhenManaged, False), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 1), PX(XmNlabelInsensitivePixmap, 1)}, "t=form l=form", "labelString=B", "", 0},
    {-1, "form6", LK_Form, "CL_mainForm", {R(XmNresizePolicy, XmRESIZE_GROW)}, "t=@toolbarFrame b=@CL_botForm l=form r=form", "", "", 0},
    {-1, "CL_serverSelectLab", LK_Label, "form6", {}, "t=form+14 l=form+10", "labelString=Server Selection", "", 0},
    {-1, "frame4", LK_Frame, "form6", {R(XmNshadowThickness, 2), R(XmNshadowType, XmSHADOW_IN)}, "t=form+12 l=@CL_serverSelectLab+5", "", "", 0},
    {-1, "form5", LK_Form, "frame4", {R(XmNresizePolicy, XmRESIZE_NONE)}, "", "", "", 0},
    {20, "CL_serverSelectionInput", LK_TextField, "form5", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 0), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3), R(XmNeditable, False), R(XmNcolumns, 12)}, "t=form b=form l=form r=@CL_serverComboBut", "background=white", "", 0},
    {21, "CL_serverComboBut", LK_PushButton, "form5", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 2), PX(XmNlabelInsensitivePixmap, 2)}, "t=form b=form r=form", "", "", 0},
    {23, "CL_serverListInput", LK_ScrolledList, "form6", {R(XmNvisibleItemCount, 5), R(XmNlistSizePolicy, XmRESIZE_IF_POSSIBLE)}, "", "background=GhostWhite", "CL_serverListInputSW.", 0},
    {22, "CL_serverListInputSW", LK_ListWindow, "form6", {R(XmNwidth, 165), R(XmNmappedWhenManaged, False)}, "t=@frame4 l=~frame4 r=~frame4", "", "", 0},
    {24, "CL_tabForm", LK_Form, "form6", {}, "t=@frame4+5 b=form l=form r=form", "", "", 0},
    {25, "CL_botForm", LK_Form, "CL_mainForm", {R(XmNnavigationType, XmNONE), R(XmNresizePolicy, XmRESIZE_GROW)}, "b=form l=form r=form", "", "", 0},
    {26, "CL_menuTipFrame", LK_Frame, "CL_botForm", {R(XmNshadowThickness, 2), R(XmNnavigationType, XmNONE), R(XmNmappedWhenManaged, False), R(XmNshadowType, XmSHADOW_IN)}, "t=@separator1+1 l=form", "", "", 0},
    {27, "CL_tipBar", LK_Label, "CL_menuTipFrame", {R(XmNalignment, XmALIGNMENT_BEGINNING), R(XmNrecomputeSize, True)}, "", "", "", 0},
    {28, "CL_logonNameFrame", LK_Frame, "CL_botForm", {R(XmNshadowType, XmSHADOW_IN)}, "t=@separator1+1 r=@CL_timeFrame", "", "", 0},
    {29, "CL_logonNameLabel", LK_Label, "CL_logonNameFrame", {}, "", "", "", 0},
    {30, "CL_timeFrame", LK_Frame, "CL_botForm", {R(XmNshadowThickness, 2), R(XmNnavigationType, XmNONE), R(XmNshadowType, XmSHADOW_IN)}, "t=@separator1+1 r=form", "", "", 0},
    {31, "CL_timeDate", LK_Label, "CL_timeFrame", {R(XmNalignment, XmALIGNMENT_END), R(XmNrecomputeSize, True)}, "", "labelString=<>", "", 0},
    {-1, "separator1", LK_Separator, "CL_botForm", {}, "t=form b=~form l=form r=form", "", "", 0},
};

const LayoutWidgetT kClientFormRows[] = {
    {0, "CL_clientForm", LK_Form, nullptr, {R(XmNnavigationType, XmNONE), R(XmNresizePolicy, XmRESIZE_GROW), R(XmNautoUnmanage, False)}, "", "", "", 0},
    {-1, "frame1", LK_Frame, "CL_clientForm", {}, "t=form+5 b=@frame3+5 l=form+5 r=%49", "", "CL_clientForm*", 0},
    {-1, "form2", LK_Form, "frame1", {}, "", "", "CL_clientForm*", 0},
    {1, "da", LK_DrawingArea, "form2", {}, "t=form b=@horizSb l=form r=@vertSb", "", "CL_clientForm*", 0},
    {2, "horizSb", LK_ScrollBar, "form2", {R(XmNheight, 15), R(XmNorientation, XmHORIZONTAL)}, "b=form l=form r=@vertSb", "", "CL_clientForm*", 0},
    {3, "vertSb", LK_ScrollBar, "form2", {R(XmNwidth, 15)}, "t=form b=form+15 r=form", "", "CL_clientForm*", 0},
    {-1, "CL_clientsLab", LK_Label, "frame1", {R(XmNchildType, XmFRAME_TITLE_CHILD)}, "", "labelString=Clients", "CL_clientForm*", 0},
    {-1, "frame2", LK_Frame, "CL_clientForm", {}, "t=form+5 b=@frame3+5 l=%51 r=form+5", "", "CL_clientForm*", 0},
    {-1, "form3", LK_Form, "frame2", {}, "", "", "CL_clientForm*", 0},
    {4, "da", LK_DrawingArea, "form3", {}, "t=form b=@horizSb1 l=form r=@vertSb1", "", "CL_clientForm*", 0},
    {5, "horizSb1", LK_ScrollBar, "form3", {R(XmNheight, 15), R(XmNorientation, XmHORIZONTAL)}, "b=form l=form r=@vertSb1", "", "CL_clientForm*", 0},
    {6, "vertSb1", LK_ScrollBar, "form3", {R(XmNwidth, 15)}, "t=form b=form+15 r=form", "", "CL_clientForm*", 0},
    {-1, "CL_availableMachinesLab", LK_Label, "frame2", {R(XmNchildType, XmFRAME_TITLE_CHILD)}, "", "labelString=Available Halvoren Machines", "CL_clientForm*", 0},
    {-1, "frame3", LK_Frame, "CL_clientForm", {R(XmNmarginHeight, 5), R(XmNmarginWidth, 5)}, "b=form+5 l=%51 r=form+5", "", "CL_clientForm*", 0},
    {-1, "form4", LK_Form, "frame3", {}, "", "", "CL_clientForm*", 0},
    {-1, "CL_NameOrIPLab", LK_Label, "form4", {}, "t=form l=form", "labelString=Machine Name or IP Address", "CL_clientForm*", 0},
    {7, "CL_findNameInput", LK_TextField, "form4", {}, "t=@CL_NameOrIPLab+5 l=form r=@CL_findMachineBut+5", "background=white", "CL_clientForm*", 0},
    {8, "CL_findMachineBut", LK_PushButton, "form4", {}, "t=@CL_NameOrIPLab+5 r=form", "labelString=Find", "CL_clientForm*", 0},
    {-1, "CL_findMachinesLab", LK_Label, "frame3", {R(XmNchildType, XmFRAME_TITLE_CHILD)}, "", "labelString=Find Halvoren Machine", "CL_clientForm*", 0},
};

const LayoutWidgetT kMachineDetailsShellRows[] = {
    {0, "MD_machineDetailsShell", LK_DialogShell, nullptr, {R(XmNallowShellResize, True)}, "", "title=Halvoren Machine Details", "", 0},
    {1, "machineDetailsDialog", LK_Form, "MD_machineDetailsShell", {R(XmNautoUnmanage, False)}, "", "", "", 0},
    {2, "MD_detailsTxt", LK_Text, "machineDetailsDialog", {R(XmNshadowThickness, 2), R(XmNeditable, False), R(XmNresizeHeight, True), R(XmNresizeWidth, True)}, "t=form+5 b=@MD_detailsOkBut+5 l=form+5 r=form+5", "background=white", "", 0},
    {3, "MD_detailsOkBut", LK_PushButton, "machineDetailsDialog", {R(XmNshadowThickness, 2)}, "b=form+5 l=%45", "labelString=OK", "", 0},
};

// clang-format on

} // namespace

extern "C" {

LayoutUnitT gClientFormUnit = {"CL_clientForm", kClientFormUnitIcons, 3, gClientFormUnitPixmaps, 0, 0};
LayoutUnitT gMachineDetailsShellUnit = {
    "MD_machineDetailsShell", kMachineDetailsShellUnitIcons, 1, gMachineDetailsShellUnitPixmaps, 0, 0};

const LayoutTableT gClientMgmntShellLayout = {"create_CL_clientMgmntShell",
                                              32,
                                              kClientMgmntShellRows,
                                              static_cast<int>(std::size(kClientMgmntShellRows)),
                                              &gClientFormUnit,
                                              3,
                                              "CL_"};
const LayoutTableT gClientFormLayout = {"create_CL_clientForm",
                                        9,
                                        kClientFormRows,
                                        static_cast<int>(std::size(kClientFormRows)),
                                        nullptr,
                                        0,
                                        "CL_"};
const LayoutTableT gMachineDetailsShellLayout = {"create_MD_machineDetailsShell",
                                                 4,
                                                 kMachineDetailsShellRows,
                                                 static_cast<int>(std::size(kMachineDetailsShellRows)),
                                                 &gMachineDetailsShellUnit,
                                                 1,
                                                 "MD_"};

/* init_CL_clientForm_pixmaps - makes the unit's pictures on the first call */
void init_CL_clientForm_pixmaps(Widget any) {
    LayoutLoadPixmaps(&gClientFormUnit, any);
}

/* init_MD_machineDetailsShell_pixmaps - makes the unit's pictures on the first call */
void init_MD_machineDetailsShell_pixmaps(Widget any) {
    LayoutLoadPixmaps(&gMachineDetailsShellUnit, any);
}

/* create_CL_clientMgmntShell - makes the layout under a parent: 32 handles */
Widget* create_CL_clientMgmntShell(Widget parent) {
    return LayoutBuild(&gClientMgmntShellLayout, parent);
}

/* free_CL_clientMgmntShell - releases a record, not its widgets */
void free_CL_clientMgmntShell(Widget* record) {
    LayoutFree(record);
}

/* create_CL_clientForm - makes the layout under a parent: 9 handles */
Widget* create_CL_clientForm(Widget parent) {
    return LayoutBuild(&gClientFormLayout, parent);
}

/* free_CL_clientForm - releases a record, not its widgets */
void free_CL_clientForm(Widget* record) {
    LayoutFree(record);
}

/* create_MD_machineDetailsShell - makes the layout under a parent: 4 handles */
Widget* create_MD_machineDetailsShell(Widget parent) {
    return LayoutBuild(&gMachineDetailsShellLayout, parent);
}

/* free_MD_machineDetailsShell - releases a record, not its widgets */
void free_MD_machineDetailsShell(Widget* record) {
    LayoutFree(record);
}

} // extern "C"
