/*
 * policylayout - the widget tables, pictures and create functions of the policy editor window and the policy
 * events dialog (see policylayout.h).
 */
#include "policylayout.h"

#include <iterator>

#include <Xm/Xm.h>

#define R(name, value)                                                                                       \
    { name, static_cast<long>(value), LV_PLAIN }
#define PX(name, number)                                                                                     \
    { name, number, LV_PIXMAP }

namespace {

/* The application icon, the combo arrow and the seven toolbar pictures. */
const LayoutIconT kPolEditScreenUnitIcons[] = {{50, 50, 14, 1}, {7, 3, 2, 36},   {28, 28, 6, 40},
                                               {28, 28, 5, 41}, {28, 28, 4, 42}, {28, 28, 6, 43},
                                               {28, 28, 5, 44}, {28, 28, 4, 45}, {28, 28, 2, 46}};
Pixmap gPolEditScreenUnitPixmaps[9];

/* The down arrow of both combos. */
const LayoutIconT kPolEventsShellUnitIcons[] = {{7, 3, 2, 32}};
Pixmap gPolEventsShellUnitPixmaps[1];

// clang-format off
const LayoutWidgetT kPolEditScreenRows[] = {
    {0, "PLE_polEditScreen", LK_TopLevelShell, nullptr, {R(XmNallowShellResize, True)}, "", "title=Halvoren Policy Editor\ticonName=Halvoren Policy Editor", "", 0},
    {1, "PLE_mainForm", LK_Form, "PLE_polEditScreen", {R(XmNresizePolicy, XmRESIZE_GROW), R(XmNautoUnmanage, False)}, "", "", "PLE_polEditScreen.PLE_mainForm*", 0},
    {2, "PLE_toolbarForm", LK_Form, "PLE_mainForm", {}, "t=@PLE_menuBar+5 l=form+1 r=form+1", "", "PLE_polEditScreen.PLE_mainForm*", 0},
    {3, "PLE_newPolButton", LK_PushButton, "PLE_toolbarForm", {R(XmNwidth, 28), R(XmNheight, 28), R(XmNlabelType, XmPIXMAP), R(XmNrecomputeSize, True), PX(XmNlabelPixmap, 8)}, "t=form l=form", "", "PLE_polEditScreen.PLE_mainForm*", 0},
    {4, "PLE_loadPolButton", LK_PushButton, "PLE_toolbarForm", {R(XmNwidth, 28), R(XmNheight, 28), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 4)}, "t=form l=@PLE_newPolButton", "", "PLE_polEditScreen.PLE_mainForm*", 0},
    {5, "PLE_savePolButton", LK_PushButton, "PLE_toolbarForm", {R(XmNwidth, 28), R(XmNheight, 28), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 3)}, "t=form l=@PLE_loadPolButton", "", "PLE_polEditScreen.PLE_mainForm*", 0},
    {6, "PLE_createJobButton", LK_PushButton, "PLE_toolbarForm", {R(XmNwidth, 28), R(XmNheight, 28), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 6)}, "t=form l=@PLE_savePolButton+5", "", "PLE_polEditScreen.PLE_mainForm*", 0},
    {7, "PLE_delJobButton", LK_PushButton, "PLE_toolbarForm", {R(XmNwidth, 28), R(XmNheight, 28), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 5)}, "t=form l=@PLE_createJobButton", "", "PLE_polEditScreen.PLE_mainForm*", 0},
    {8, "PLE_addRemoveClientButton", LK_PushButton, "PLE_toolbarForm", {R(XmNwidth, 28), R(XmNheight, 28), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 7)}, "t=form l=@PLE_delJobButton+5", "", "PLE_polEditScreen.PLE_mainForm*", 0},
    {9, "PLE_eventButton", LK_PushButton, "PLE_toolbarForm", {R(XmNwidth, 28), R(XmNheight, 28), R(XmNlabelType, XmPIXMAP), R(XmNrecomputeSize, True), PX(XmNlabelPixmap, 9)}, "t=form l=@PLE_addRemoveClientButton+5", "", "PLE_polEditScreen.PLE_mainForm*", 0},
    {10, "DEF_logo", LK_Label, "PLE_toolbarForm", {R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP)}, "t=form+5 l=form+295 r=form+5", "", "PLE_polEditScreen.PLE_mainForm*", 0},
    {11, "PLE_serverForm", LK_Form, "PLE_mainForm", {}, "t=@PLE_toolbarForm+5 l=form r=form", "", "PLE_polEditScreen.PLE_mainForm*", 0},
    {12, "PLE_serverSelectLab", LK_Label, "PLE_serverForm", {}, "t=form l=form+10", "labelString=Server Selection:", "PLE_polEditScreen.PLE_mainForm*", 0},
    {13, "PLE_serverSelectedLab", LK_Label, "PLE_serverForm", {}, "t=form l=@PLE_serverSelectLab+5", "labelString=none", "PLE_polEditScreen.PLE_mainForm*", 0},
    {14, "PLE_policyLabel", LK_Label, "PLE_serverForm", {}, "t=@PLE_serverSelectLab+9 l=form+10", "labelString=Policy", "PLE_polEditScreen.PLE_mainForm*", 0},
    {15, "PLE_policyNameTxt", LK_TextField, "PLE_serverForm", {R(XmNcolumns, 40), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3)}, "t=~PLE_policyLabel l=~PLE_serverSelectedLab r=form+22", "background=GhostWhite", "PLE_polEditScreen.PLE_mainForm*", 0},
    {16, "PLE_detailsForm", LK_Form, "PLE_mainForm", {R(XmNresizePolicy, XmRESIZE_GROW)}, "t=@PLE_serverForm+5 l=form+5 r=form+5", "", "PLE_polEditScreen.PLE_mainForm*", 0},
    {17, "PLE_jobFrame", LK_Frame, "PLE_detailsForm", {}, "t=form l=form+5 r=form+5", "", "PLE_polEditScreen.PLE_mainForm*", 0},
    {18, "PLE_jobFrameForm", LK_Form, "PLE_jobFrame", {R(XmNresizePolicy, XmRESIZE_GROW)}, "", "", "PLE_polEditScreen.PLE_mainForm*", 0},
    {19, "PLE_jobNameLabel", LK_Label, "PLE_jobFrameForm", {}, "t=form+9 l=form+5", "labelString=Job Name", "PLE_polEditScreen.PLE_mainForm*", 0},
    {20, "PLE_jobNameTxt", LK_TextField, "PLE_jobFrameForm", {R(XmNmarginHeight, 2), R(XmNmarginWidth, 3)}, "t=form+5 l=@PLE_jobNameLabel+5 r=form+10", "background=GhostWhite", "PLE_polEditScreen.PLE_mainForm*", 0},
    {21, "PLE_selectionSetFilterLabel", LK_Label, "PLE_jobFrameForm", {}, "t=@PLE_jobNameTxt+10 l=~PLE_jobNameTxt", "labelString=Selection Set Filter", "PLE_polEditScreen.PLE_mainForm*", 0},
    {22, "PLE_selectionSetFilterComboFrame", LK_Frame, "PLE_jobFrameForm", {R(XmNshadowThickness, 2), R(XmNshadowType, XmSHADOW_IN)}, "t=@PLE_jobNameTxt+5 l=@PLE_selectionSetFilterLabel+5 r=~PLE_jobNameTxt", "", "PLE_polEditScreen.PLE_mainForm*", 0},
    {23, "PLE_selectionSetFilterComboForm", LK_Form, "PLE_selectionSetFilterComboFrame", {R(XmNresizePolicy, XmRESIZE_NONE)}, "", "", "PLE_polEditScreen.PLE_mainForm*", 0},
    {24, "PLE_selectionSetFilterComboInput", LK_TextField, "PLE_selectionSetFilterComboForm", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 0), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3), R(XmNeditable, False)}, "t=form b=form l=form r=@PLE_selectionSetFilterComboButton", "background=white\tvalue=empty", "PLE_polEditScreen.PLE_mainForm*", 0},
    {25, "PLE_selectionSetFilterComboButton", LK_PushButton, "PLE_selectionSetFilterComboForm", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 2)}, "t=form b=form r=form", "", "PLE_polEditScreen.PLE_mainForm*", 0},
    {27, "PLE_selectionSetFilterComboList", LK_ScrolledList, "PLE_jobFrameForm", {R(XmNvisibleItemCount, 5), R(XmNlistSizePolicy, XmRESIZE_IF_POSSIBLE)}, "", "background=white\titemCount=2\titems=halvoren-server,halvoren-server2", "PLE_polEditScreen.PLE_mainForm*PLE_selectionSetFilterComboListSW.", 0},
    {26, "PLE_selectionSetFilterComboListSW", LK_ListWindow, "PLE_jobFrameForm", {R(XmNmappedWhenManaged, False)}, "t=@PLE_selectionSetFilterComboFrame l=~PLE_selectionSetFilterComboFrame r=~PLE_selectionSetFilterComboFrame", "", "", 0},
    {28, "PLE_selectionsComboFrame", LK_Frame, "PLE_jobFrameForm", {R(XmNshadowThickness, 2), R(XmNshadowType, XmSHADOW_IN)}, "t=@PLE_selectionSetFilterComboFrame+5 l=~PLE_selectionSetFilterComboFrame r=~PLE_selectionSetFilterComboFrame", "", "PLE_polEditScreen.PLE_mainForm*", 0},
    {29, "PLE_selectionComboForm", LK_Form, "PLE_selectionsComboFrame", {R(XmNresizePolicy, XmRESIZE_NONE)}, "", "", "PLE_polEditScreen.PLE_mainForm*", 0},
    {30, "PLE_selectionsComboInput", LK_TextField, "PLE_selectionComboForm", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 0), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3), R(XmNeditable, False)}, "t=form b=form l=form r=@PLE_selectionsComboButton", "background=white\tvalue=empty", "PLE_polEditScreen.PLE_mainForm*", 0},
    {31, "PLE_selectionsComboButton", LK_PushButton, "PLE_selectionComboForm", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 2)}, "t=form b=form r=form", "", "PLE_polEditScreen.PLE_mainForm*", 0},
    {33, "PLE_selectionsComboList", LK_ScrolledList, "PLE_jobFrameForm", {R(XmNvisibleItemCount, 5), R(XmNlistSizePolicy, XmRESIZE_IF_POSSIBLE)}, "", "background=white\titemCount=2\titems=halvoren-server,halvoren-server2", "PLE_polEditScreen.PLE_mainForm*PLE_selectionsComboListSW.", 0},
    {32, "PLE_selectionsComboListSW", LK_ListWindow, "PLE_jobFrameForm", {R(XmNmappedWhenManaged, False)}, "t=@PLE_selectionsComboFrame l=~PLE_selectionsComboFrame r=~PLE_selectionsComboFrame", "", "", 0},
    {34, "PLE_selectionsLabel", LK_Label, "PLE_jobFrameForm", {}, "t=@PLE_selectionSetFilterLabel+10 l=~PLE_selectionSetFilterLabel", "labelString=Selection", "PLE_polEditScreen.PLE_mainForm*", 0},
    {35, "PLE_selectionOptionsComboFrame", LK_Frame, "PLE_jobFrameForm", {R(XmNshadowThickness, 2), R(XmNshadowType, XmSHADOW_IN)}, "t=@PLE_selectionsComboFrame+5 l=~PLE_selectionsComboFrame r=~PLE_selectionsComboFrame", "", "PLE_polEditScreen.PLE_mainForm*", 0},
    {36, "PLE_selectionOptionsComboForm", LK_Form, "PLE_selectionOptionsComboFrame", {R(XmNresizePolicy, XmRESIZE_NONE)}, "", "", "PLE_polEditScreen.PLE_mainForm*", 0},
    {37, "PLE_selectionOptionsComboInput", LK_TextField, "PLE_selectionOptionsComboForm", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 0), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3), R(XmNeditable, False)}, "t=form b=form l=form r=@PLE_selectionOptionsComboButton", "background=white\tvalue=empty", "PLE_polEditScreen.PLE_mainForm*", 0},
    {38, "PLE_selectionOptionsComboButton", LK_PushButton, "PLE_selectionOptionsComboForm", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 2)}, "t=form b=form r=form", "", "PLE_polEditScreen.PLE_mainForm*", 0},
    {39, "PLE_selectionOptionsComboList", LK_ScrolledList, "PLE_jobFrameForm", {R(XmNvisibleItemCount, 5), R(XmNlistSizePolicy, XmRESIZE_IF_POSSIBLE)}, "", "background=white\titemCount=2\titems=halvoren-server,halvoren-server2", "PLE_polEditScreen.PLE_mainForm*PLE_selectionOptionsComboListSW.", 0},
    {-1, "PLE_selectionOptionsComboListSW", LK_ListWindow, "PLE_jobFrameForm", {R(XmNmappedWhenManaged, False)}, "t=@PLE_selectionOptionsComboFrame l=~PLE_selectionOptionsComboFrame r=~PLE_selectionOptionsComboFrame", "", "", 0},
    {40, "PLE_selectionOptionsLabel", LK_Label, "PLE_jobFrameForm", {}, "t=@PLE_selectionsLabel+9 l=~PLE_selectionsLabel", "labelString=Selection Options", "PLE_polEditScreen.PLE_mainForm*", 0},
    {41, "PLE_targetComboFrame", LK_Frame, "PLE_jobFrameForm", {R(XmNshadowThickness, 2), R(XmNshadowType, XmSHADOW_IN)}, "t=@PLE_selectionOptionsComboFrame+5 l=~PLE_selectionOptionsComboFrame r=~PLE_selectionOptionsComboFrame", "", "PLE_polEditScreen.PLE_mainForm*", 0},
    {42, "PLE_targetComboForm", LK_Form, "PLE_targetComboFrame", {R(XmNresizePolicy, XmRESIZE_NONE)}, "", "", "PLE_polEditScreen.PLE_mainForm*", 0},
    {43, "PLE_targetComboInput", LK_TextField, "PLE_targetComboForm", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 0), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3), R(XmNeditable, False)}, "t=form b=form l=form r=@PLE_targetComboButton", "background=white\tvalue=empty", "PLE_polEditScreen.PLE_mainForm*", 0},
    {44, "PLE_targetComboButton", LK_PushButton, "PLE_targetComboForm", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 2)}, "t=form b=form r=form", "", "PLE_polEditScreen.PLE_mainForm*", 0},
    {45, "PLE_targetComboList", LK_ScrolledList, "PLE_jobFrameForm", {R(XmNvisibleItemCount, 5), R(XmNlistSizePolicy, XmRESIZE_IF_POSSIBLE)}, "", "background=white\titemCount=2\titems=halvoren-server,halvoren-server2", "PLE_polEditScreen.PLE_mainForm*PLE_targetComboListSW.", 0},
    {-1, "PLE_targetComboListSW", LK_ListWindow, "PLE_jobFrameForm", {R(XmNmappedWhenManaged, False)}, "t=@PLE_targetComboFrame l=~PLE_targetComboFrame r=~PLE_targetComboFrame", "", "", 0},
    {46, "PLE_targetLabel", LK_Label, "PLE_jobFrameForm", {}, "t=@PLE_selectionOptionsLabel+9 l=~PLE_selectionOptionsLabel", "labelString=Target", "PLE_polEditScreen.PLE_mainForm*", 0},
    {47, "PLE_scheduleComboFrame", LK_Frame, "PLE_jobFrameForm", {R(XmNshadowThickness, 2), R(XmNshadowType, XmSHADOW_IN)}, "t=@PLE_targetComboFrame+5 l=~PLE_targetComboFrame r=~PLE_targetComboFrame", "", "PLE_polEditScreen.PLE_mainForm*", 0},
    {48, "PLE_scheduleComboForm", LK_Form, "PLE_scheduleComboFrame", {R(XmNresizePolicy, XmRESIZE_NONE)}, "", "", "PLE_polEditScreen.PLE_mainForm*", 0},
    {49, "PLE_scheduleComboInput", LK_TextField, "PLE_scheduleComboForm", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 0), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3), R(XmNeditable, False)}, "t=form b=form l=form r=@PLE_scheduleComboButton", "background=white\tvalue=empty", "PLE_polEditScreen.PLE_mainForm*", 0},
    {50, "PLE_scheduleComboButton", LK_PushButton, "PLE_scheduleComboForm", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 2)}, "t=form b=form r=form", "", "PLE_polEditScreen.PLE_mainForm*", 0},
    {51, "PLE_scheduleComboList", LK_ScrolledList, "PLE_jobFrameForm", {R(XmNvisibleItemCount, 5), R(XmNlistSizePolicy, XmRESIZE_IF_POSSIBLE)}, "", "background=white\titemCount=2\titems=halvoren-server,halvoren-server2", "PLE_polEditScreen.PLE_mainForm*PLE_scheduleComboListSW.", 0},
    {-1, "PLE_scheduleComboListSW", LK_ListWindow, "PLE_jobFrameForm", {R(XmNmappedWhenManaged, False)}, "t=@PLE_scheduleComboFrame l=~PLE_scheduleComboFrame r=~PLE_scheduleComboFrame", "", "", 0},
    {52, "PLE_scheduleLabel", LK_Label, "PLE_jobFrameForm", {}, "t=@PLE_targetLabel+9 l=~PLE_targetLabel", "labelString=Schedule", "PLE_polEditScreen.PLE_mainForm*", 0},
    {53, "PLE_advancedOptsComboFrame", LK_Frame, "PLE_jobFrameForm", {R(XmNshadowThickness, 2), R(XmNshadowType, XmSHADOW_IN)}, "t=@PLE_scheduleComboFrame+5 l=~PLE_scheduleComboFrame r=~PLE_scheduleComboFrame", "", "PLE_polEditScreen.PLE_mainForm*", 0},
    {54, "PLE_advancedOptsComboForm", LK_Form, "PLE_advancedOptsComboFrame", {R(XmNresizePolicy, XmRESIZE_NONE)}, "", "", "PLE_polEditScreen.PLE_mainForm*", 0},
    {55, "PLE_advancedOptsComboInput", LK_TextField, "PLE_advancedOptsComboForm", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 0), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3), R(XmNeditable, False)}, "t=form b=form l=form r=@PLE_advancedOptsComboButton", "background=white\tvalue=empty", "PLE_polEditScreen.PLE_mainForm*", 0},
    {56, "PLE_advancedOptsComboButton", LK_PushButton, "PLE_advancedOptsComboForm", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 2)}, "t=form b=form r=form", "", "PLE_polEditScreen.PLE_mainForm*", 0},
    {57, "PLE_advancedOptsComboList", LK_ScrolledList, "PLE_jobFrameForm", {R(XmNvisibleItemCount, 5), R(XmNlistSizePolicy, XmRESIZE_IF_POSSIBLE)}, "", "background=white\titemCount=2\titems=halvoren-server,halvoren-server2", "PLE_polEditScreen.PLE_mainForm*PLE_advancedOptsComboListSW.", 0},
    {-1, "PLE_advancedOptsComboListSW", LK_ListWindow, "PLE_jobFrameForm", {R(XmNmappedWhenManaged, False)}, "t=@PLE_advancedOptsComboFrame l=~PLE_advancedOptsComboFrame r=~PLE_advancedOptsComboFrame", "", "", 0},
    {58, "PLE_advancedOptsLabel", LK_Label, "PLE_jobFrameForm", {}, "t=@PLE_scheduleLabel+9 l=~PLE_scheduleLabel", "labelString=Advanced Options", "PLE_polEditScreen.PLE_mainForm*", 0},
    {59, "PLE_jobActiveTog", LK_ToggleButton, "PLE_jobFrameForm", {}, "t=~PLE_manageSetsButton l=~PLE_advancedOptsLabel", "labelString=Job Active\tselectColor=red", "PLE_polEditScreen.PLE_mainForm*", 0},
    {60, "PLE_manageSetsButton", LK_PushButton, "PLE_jobFrameForm", {}, "t=@PLE_advancedOptsComboFrame+10 r=~PLE_advancedOptsComboFrame", "labelString=Manage Sets", "PLE_polEditScreen.PLE_mainForm*", 0},
    {61, "PLE_previousButton", LK_PushButton, "PLE_detailsForm", {}, "t=@PLE_jobFrame+5 l=~PLE_jobFrame", "labelString=< Previous Job", "PLE_polEditScreen.PLE_mainForm*", 0},
    {62, "PLE_nextButton", LK_PushButton, "PLE_detailsForm", {}, "t=@PLE_jobFrame+5 r=~PLE_jobFrame", "labelString=Next Job >", "PLE_polEditScreen.PLE_mainForm*", 0},
    {63, "PLE_jobCountLabel", LK_Label, "PLE_detailsForm", {}, "t=@PLE_jobFrame+9 l=~PLE_jobFrame+120 r=~PLE_jobFrame+120", "labelString=Job x of n", "PLE_polEditScreen.PLE_mainForm*", 0},
    {64, "PLE_menuBar", LK_MenuBar, "PLE_mainForm", {R(XmNshadowThickness, 1), R(XmNmarginWidth, 2), R(XmNmarginHeight, 2)}, "t=form l=form r=form", "", "PLE_polEditScreen.PLE_mainForm*", 0},
    {65, "PLE_fileCascade", LK_CascadeButton, "PLE_menuBar", {R(XmNshadowThickness, 1), R(XmNmarginHeight, 2)}, "sub=PLE_fileMenu", "labelString=File\tmnemonic=F", "PLE_polEditScreen.PLE_mainForm.PLE_menuBar.", 0},
    {66, "PLE_fileMenu", LK_PulldownMenu, "PLE_menuBar", {R(XmNshadowThickness, 1)}, "", "", "PLE_polEditScreen.PLE_mainForm*", 0},
    {67, "PLE_newMenuButton", LK_PushButton, "PLE_fileMenu", {R(XmNshadowThickness, 1)}, "", "labelString=New Policy\tmnemonic=N", "PLE_polEditScreen.PLE_mainForm.PLE_menuBar.XmMenuShell.PLE_fileMenu.", 0},
    {68, "PLE_loadMenuButton", LK_PushButton, "PLE_fileMenu", {R(XmNshadowThickness, 1)}, "", "labelString=Load Policy\tmnemonic=L", "PLE_polEditScreen.PLE_mainForm.PLE_menuBar.XmMenuShell.PLE_fileMenu.", 0},
    {69, "PLE_saveMenuButton", LK_PushButton, "PLE_fileMenu", {R(XmNshadowThickness, 1)}, "", "labelString=Save Policy\tmnemonic=S", "PLE_polEditScreen.PLE_mainForm.PLE_menuBar.XmMenuShell.PLE_fileMenu.", 0},
    {70, "PLE_saveAsMenuButton", LK_PushButton, "PLE_fileMenu", {}, "", "labelString=Save Policy As\tmnemonic=A", "PLE_polEditScreen.PLE_mainForm.PLE_menuBar.XmMenuShell.PLE_fileMenu.", 0},
    {-1, "separator1", LK_Separator, "PLE_fileMenu", {}, "", "", "PLE_polEditScreen.PLE_mainForm.PLE_menuBar.XmMenuShell.PLE_fileMenu.", 0},
    {71, "PLE_closeMenuButton", LK_PushButton, "PLE_fileMenu", {R(XmNshadowThickness, 1)}, "", "labelString=Close\tmnemonic=C", "PLE_polEditScreen.PLE_mainForm.PLE_menuBar.XmMenuShell.PLE_fileMenu.", 0},
    {72, "PLE_policyCascade", LK_CascadeButton, "PLE_menuBar", {}, "sub=PLE_policyMenu", "labelString=Policy\tmnemonic=P", "PLE_polEditScreen.PLE_mainForm.PLE_menuBar.", 0},
    {73, "PLE_policyMenu", LK_PulldownMenu, "PLE_menuBar", {}, "", "", "PLE_polEditScreen.PLE_mainForm*", 0},
    {74, "PLE_newJobMenuButton", LK_PushButton, "PLE_policyMenu", {}, "", "labelString=New Job\tmnemonic=N", "PLE_polEditScreen.PLE_mainForm.PLE_menuBar*", 0},
    {75, "PLE_deletJobMenuButton", LK_PushButton, "PLE_policyMenu", {}, "", "labelString=Delete Job\tmnemonic=D", "PLE_polEditScreen.PLE_mainForm.PLE_menuBar*", 0},
    {76, "PLE_addRemoveClientsMenuButton", LK_PushButton, "PLE_policyMenu", {}, "", "labelString=Add/Remove Clients\tmnemonic=d", "PLE_polEditScreen.PLE_mainForm.PLE_menuBar*", 0},
    {77, "PLE_eventMenuButton", LK_PushButton, "PLE_policyMenu", {}, "", "labelString=Events\tmnemonic=E", "PLE_polEditScreen.PLE_mainForm.PLE_menuBar*", 0},
    {78, "PLE_helpCascade", LK_CascadeButton, "PLE_menuBar", {R(XmNshadowThickness, 1), R(XmNmarginHeight, 2)}, "sub=PLE_helpMenu", "labelString=Help\tmnemonic=H", "PLE_polEditScreen.PLE_mainForm.PLE_menuBar.", 0},
    {79, "PLE_helpMenu", LK_PulldownMenu, "PLE_menuBar", {R(XmNshadowThickness, 1)}, "", "", "PLE_polEditScreen.PLE_mainForm*", 0},
    {80, "PLE_menuCurrentTopicButton", LK_PushButton, "PLE_helpMenu", {R(XmNshadowThickness, 1)}, "", "labelString=Current Topic\tmnemonic=C\taccelerator=<Key>F1\tacceleratorText=F1", "PLE_polEditScreen.PLE_mainForm.PLE_menuBar.XmMenuShell.PLE_helpMenu.", 0},
    {81, "PLE_helpMenuButton", LK_PushButton, "PLE_helpMenu", {R(XmNshadowThickness, 1)}, "", "labelString=Help\tmnemonic=H", "PLE_polEditScreen.PLE_mainForm.PLE_menuBar.XmMenuShell.PLE_helpMenu.", 0},
    {82, "PLE_botForm", LK_Form, "PLE_mainForm", {R(XmNnavigationType, XmNONE), R(XmNresizePolicy, XmRESIZE_GROW)}, "t=@PLE_detailsForm+5 b=form+5 l=form+10 r=form+10", "", "PLE_polEditScreen.PLE_mainForm*", 0},
    {83, "PLE_menuTipFrame", LK_Frame, "PLE_botForm", {R(XmNshadowThickness, 2), R(XmNnavigationType, XmNONE), R(XmNmappedWhenManaged, False), R(XmNshadowType, XmSHADOW_IN)}, "t=@separator3+1 l=form", "", "PLE_polEditScreen.PLE_mainForm*", 0},
    {84, "BK_tipBar", LK_Label, "PLE_menuTipFrame", {R(XmNalignment, XmALIGNMENT_BEGINNING), R(XmNrecomputeSize, True)}, "", "", "PLE_polEditScreen.PLE_mainForm*", 0},
    {85, "PLE_logonNameFrame", LK_Frame, "PLE_botForm", {R(XmNshadowType, XmSHADOW_IN)}, "t=@separator3+1 r=@PLE_timeFrame", "", "PLE_polEditScreen.PLE_mainForm*", 0},
    {86, "PLE_logonNameLabel", LK_Label, "PLE_logonNameFrame", {}, "", "", "PLE_polEditScreen.PLE_mainForm*", 0},
    {87, "PLE_timeFrame", LK_Frame, "PLE_botForm", {R(XmNshadowThickness, 2), R(XmNnavigationType, XmNONE), R(XmNshadowType, XmSHADOW_IN)}, "t=@separator3+1 r=form", "", "PLE_polEditScreen.PLE_mainForm*", 0},
    {88, "PLE_timeDate", LK_Label, "PLE_timeFrame", {R(XmNalignment, XmALIGNMENT_END), R(XmNrecomputeSize, True)}, "", "labelString=<>", "PLE_polEditScreen.PLE_mainForm*", 0},
    {-1, "separator3", LK_Separator, "PLE_botForm", {}, "t=form b=~form l=form r=form", "", "PLE_polEditScreen.PLE_mainForm*", 0},
};

const LayoutWidgetT kPolEventsShellRows[] = {
    {0, "PEVT_polEventsShell", LK_DialogShell, nullptr, {R(XmNwidth, 500), R(XmNheight, 155), R(XmNmappedWhenManaged, False), R(XmNallowShellResize, True), R(XmNminWidth, 500), R(XmNminHeight, 155), R(XmNmaxWidth, 500), R(XmNmaxHeight, 155), R(XmNbaseWidth, 500), R(XmNbaseHeight, 155), R(XmNdeleteResponse, XmDO_NOTHING)}, "", "title=Policy Events", "", 0},
    {1, "polEventsForm", LK_Form, "PEVT_polEventsShell", {R(XmNwidth, 500), R(XmNheight, 155), R(XmNresizePolicy, XmRESIZE_GROW), R(XmNautoUnmanage, False)}, "", "", "", 0},
    {2, "PEVT_warningTog", LK_ToggleButton, "polEventsForm", {R(XmNalignment, XmALIGNMENT_BEGINNING)}, "t=@PEVT_policyLabel+5 l=form+2", "labelString=Raise Event when Policy enters Warning State\tselectColor=red", "", 0},
    {3, "PEVT_failedTog", LK_ToggleButton, "polEventsForm", {R(XmNalignment, XmALIGNMENT_BEGINNING)}, "t=@PEVT_warningTog l=form+2", "labelString=Raise Event when Policy enters Error State\tselectColor=red", "", 0},
    {4, "PEVT_policyLabel", LK_Label, "polEventsForm", {}, "t=form+10 l=form+5", "labelString=Policy:", "", 0},
    {5, "PEVT_policyNameLabel", LK_Label, "polEventsForm", {R(XmNwidth, 1), R(XmNalignment, XmALIGNMENT_BEGINNING)}, "t=~PEVT_policyLabel l=@PEVT_policyLabel+2", "", "", 0},
    {-1, "separator1", LK_Separator, "polEventsForm", {}, "t=~PEVT_policyLabel+8 l=@PEVT_policyNameLabel+5 r=form+5", "", "", 0},
    {-1, "separator2", LK_Separator, "polEventsForm", {}, "t=@PEVT_failedTog+5 l=form+5 r=form+5", "", "", 0},
    {-1, "rowcol1", LK_RowColumn, "polEventsForm", {R(XmNorientation, XmHORIZONTAL), R(XmNpacking, XmPACK_COLUMN)}, "t=@separator2+15 r=~PEVT_failedSelListSW", "", "", 0},
    {6, "PEVT_okButton", LK_PushButton, "rowcol1", {R(XmNhighlightThickness, 0), R(XmNalignment, XmALIGNMENT_CENTER)}, "", "labelString=OK", "", 0},
    {7, "PEVT_cancelButton", LK_PushButton, "rowcol1", {R(XmNhighlightThickness, 0), R(XmNalignment, XmALIGNMENT_CENTER)}, "", "labelString=Cancel", "", 0},
    {8, "PEVT_warningsComboFrame", LK_Frame, "polEventsForm", {R(XmNshadowThickness, 2), R(XmNshadowType, XmSHADOW_IN)}, "t=~PEVT_warningTog l=@PEVT_warningTog+15 r=~separator1", "", "", 0},
    {9, "PEVT_warningsComboForm", LK_Form, "PEVT_warningsComboFrame", {R(XmNresizePolicy, XmRESIZE_GROW)}, "", "", "", 0},
    {10, "PEVT_warningsComboText", LK_TextField, "PEVT_warningsComboForm", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 0), R(XmNcolumns, 15), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3), R(XmNeditable, True)}, "t=form b=form l=form r=@PEVT_warningsComboButton", "background=white", "", 0},
    {11, "PEVT_warningsComboButton", LK_PushButton, "PEVT_warningsComboForm", {R(XmNheight, 19), R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 1)}, "t=form b=form r=form", "", "", 0},
    {13, "PEVT_warningsSelList", LK_ScrolledList, "polEventsForm", {R(XmNvisibleItemCount, 3), R(XmNlistSizePolicy, XmRESIZE_IF_POSSIBLE)}, "", "background=white", "PEVT_warningsSelListSW.", 0},
    {12, "PEVT_warningsSelListSW", LK_ListWindow, "polEventsForm", {R(XmNmappedWhenManaged, False)}, "t=form+56 l=~PEVT_warningsComboFrame r=~PEVT_warningsComboFrame", "", "", 0},
    {14, "PEVT_failedComboFrame", LK_Frame, "polEventsForm", {R(XmNshadowThickness, 2), R(XmNshadowType, XmSHADOW_IN)}, "t=~PEVT_failedTog l=~PEVT_warningsComboFrame r=~PEVT_warningsComboFrame", "", "", 0},
    {15, "PEVT_failedComboForm", LK_Form, "PEVT_failedComboFrame", {R(XmNresizePolicy, XmRESIZE_GROW)}, "", "", "", 0},
    {16, "PEVT_failedComboText", LK_TextField, "PEVT_failedComboForm", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 0), R(XmNcolumns, 15), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3), R(XmNeditable, True)}, "t=form b=form l=form r=@PEVT_failedComboButton", "background=white", "", 0},
    {17, "PEVT_failedComboButton", LK_PushButton, "PEVT_failedComboForm", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 1)}, "t=form b=form r=form", "", "", 0},
    {19, "PEVT_failedSelList", LK_ScrolledList, "polEventsForm", {R(XmNvisibleItemCount, 3), R(XmNlistSizePolicy, XmRESIZE_IF_POSSIBLE)}, "", "background=white", "PEVT_failedSelListSW.", 0},
    {18, "PEVT_failedSelListSW", LK_ListWindow, "polEventsForm", {R(XmNmappedWhenManaged, False)}, "t=@PEVT_failedComboFrame l=~PEVT_failedComboFrame r=~PEVT_failedComboFrame", "", "", 0},
};

// clang-format on

} // namespace

extern "C" {

LayoutUnitT gPolEditScreenUnit = {
    "PLE_polEditScreen", kPolEditScreenUnitIcons, 9, gPolEditScreenUnitPixmaps, 0, 0};
LayoutUnitT gPolEventsShellUnit = {
    "PEVT_polEventsShell", kPolEventsShellUnitIcons, 1, gPolEventsShellUnitPixmaps, 0, 0};

const LayoutTableT gPolEditScreenLayout = {"create_PLE_polEditScreen",
                                           89,
                                           kPolEditScreenRows,
                                           static_cast<int>(std::size(kPolEditScreenRows)),
                                           &gPolEditScreenUnit,
                                           1,
                                           "PLE_"};
const LayoutTableT gPolEventsShellLayout = {"create_PEVT_polEventsShell",
                                            20,
                                            kPolEventsShellRows,
                                            static_cast<int>(std::size(kPolEventsShellRows)),
                                            &gPolEventsShellUnit,
                                            0,
                                            "PEVT_"};

/* init_PLE_polEditScreen_pixmaps - makes the unit's pictures on the first call */
void init_PLE_polEditScreen_pixmaps(Widget any) {
    LayoutLoadPixmaps(&gPolEditScreenUnit, any);
}

/* init_PEVT_polEventsShell_pixmaps - makes the unit's pictures on the first call */
void init_PEVT_polEventsShell_pixmaps(Widget any) {
    LayoutLoadPixmaps(&gPolEventsShellUnit, any);
}

/* create_PLE_polEditScreen - makes the layout under a parent: 89 handles */
Widget* create_PLE_polEditScreen(Widget parent) {
    return LayoutBuild(&gPolEditScreenLayout, parent);
}

/* free_PLE_polEditScreen - releases a record, not its widgets */
void free_PLE_polEditScreen(Widget* record) {
    LayoutFree(record);
}

/* create_PEVT_polEventsShell - makes the layout under a parent: 20 handles */
Widget* create_PEVT_polEventsShell(Widget parent) {
    return LayoutBuild(&gPolEventsShellLayout, parent);
}

/* free_PEVT_polEventsShell - releases a record, not its widgets */
void free_PEVT_polEventsShell(Widget* record) {
    LayoutFree(record);
}

} // extern "C"
