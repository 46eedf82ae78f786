/*
 * jobmgmtlayout - the widget tables and create functions of the job management window (see jobmgmtlayout.h).
 */
#include "jobmgmtlayout.h"

#include <iterator>

#include <Xm/Xm.h>

#define R(name, value)                                                                                       \
    { name, static_cast<long>(value), LV_PLAIN }
#define PX(name, number)                                                                                     \
    { name, number, LV_PIXMAP }
#define S(name, text)                                                                                        \
    { name, reinterpret_cast<long>(text), LV_STRING }

namespace {

const LayoutIconT kJobShellUnitIcons[] = {{50, 50, 14, 1}, {7, 9, 2, 6}, {24, 24, 8, 9}};
Pixmap gJobShellUnitPixmaps[3];

// clang-format off
const LayoutWidgetT kJobShellRows[] = {
    {0, "JB_jobShell", LK_TopLevelShell, nullptr, {R(XmNallowShellResize, True), R(XmNminWidth, 630), R(XmNminHeight, 300), R(XmNbaseWidth, 0), R(XmNbaseHeight, 0), R(XmNdeleteResponse, XmDO_NOTHING)}, "", "title=Halvoren Job Management\ticonName=Halvoren Job Management\tlabelFontList=*helv*med*r*normal*12*\tbuttonFontList=*helv*med*r*normal*12*\ttextFontList=*helv*med*r*normal*12*", "", 0},
    {1, "form", LK_Form, "JB_jobShell", {R(XmNshadowThickness, 0), R(XmNnavigationType, XmNONE), R(XmNresizePolicy, XmRESIZE_GROW), R(XmNautoUnmanage, False)}, "", "", "", 0},
    {2, "logo", LK_Label, "form", {R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP)}, "t=~toolbarFrame+8 r=form+10", "", "", 0},
    {3, "JB_menuBar", LK_MenuBar, "form", {R(XmNshadowThickness, 1), R(XmNmarginWidth, 2), R(XmNmarginHeight, 2)}, "t=form l=form r=form", "", "", 0},
    {4, "JB_filecascade", LK_CascadeButton, "JB_menuBar", {R(XmNshadowThickness, 1), R(XmNmarginHeight, 0)}, "sub=menu", "labelString=File\tmnemonic=F", "JB_menuBar.", 0},
    {5, "menu", LK_PulldownMenu, "JB_menuBar", {R(XmNshadowThickness, 1)}, "", "", "", 0},
    {6, "JB_menuCloseButton", LK_PushButton, "menu", {R(XmNshadowThickness, 1)}, "", "labelString=Close\tmnemonic=C", "JB_menuBar.XmMenuShell.menu.", 0},
    {7, "JB_viewcascade", LK_CascadeButton, "JB_menuBar", {R(XmNshadowThickness, 1), R(XmNborderWidth, 0), R(XmNmarginHeight, 0)}, "sub=menu", "labelString=View\tmnemonic=V", "JB_menuBar.", 0},
    {8, "menu", LK_PulldownMenu, "JB_menuBar", {R(XmNshadowThickness, 1)}, "", "", "", 0},
    {9, "JB_menuStatusBut", LK_PushButton, "menu", {R(XmNshadowThickness, 1)}, "", "labelString=Status\tmnemonic=S", "JB_menuBar.XmMenuShell.menu.", 0},
    {10, "JB_menuJobsBut", LK_PushButton, "menu", {R(XmNshadowThickness, 1)}, "", "labelString=Jobs\tmnemonic=J", "JB_menuBar.XmMenuShell.menu.", 0},
    {11, "JB_menuFilterButton", LK_PushButton, "menu", {}, "", "labelString=Filters", "JB_menuBar.XmMenuShell.menu.", 0},
    {12, "JB_helpCascade", LK_CascadeButton, "JB_menuBar", {R(XmNshadowThickness, 1), R(XmNmarginHeight, 0)}, "sub=menu", "labelString=Help\tmnemonic=H", "JB_menuBar.", 0},
    {13, "menu", LK_PulldownMenu, "JB_menuBar", {R(XmNshadowThickness, 1)}, "", "", "", 0},
    {14, "JB_menuCurrentButton", LK_PushButton, "menu", {R(XmNshadowThickness, 1)}, "", "labelString=Current Topic\tmnemonic=C\taccelerator=<Key>F1\tacceleratorText=F1", "JB_menuBar.XmMenuShell.menu.", 0},
    {15, "JB_menuHelpButton", LK_PushButton, "menu", {R(XmNshadowThickness, 1)}, "", "labelString=Help\tmnemonic=H", "JB_menuBar.XmMenuShell.menu.", 0},
    {16, "toolbarFrame", LK_Frame, "form", {R(XmNshadowThickness, 2), R(XmNborderWidth, 0), R(XmNnavigationType, XmNONE), R(XmNmarginHeight, 3), R(XmNmarginWidth, 5)}, "t=@JB_menuBar l=form r=form", "", "", 0},
    {-1, "form1", LK_Form, "toolbarFrame", {}, "", "", "", 0},
    {17, "JB_toolEditButton", LK_PushButton, "form1", {R(XmNx, 32), R(XmNy, 2), R(XmNwidth, 28), R(XmNheight, 28), R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNmappedWhenManaged, False), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0)}, "t=form+2 b=form+2 l=@JB_toolFilter+2", "labelString=E", "", 0},
    {18, "JB_toolFilter", LK_PushButton, "form1", {R(XmNhighlightThickness, 0), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 3)}, "t=form+2 l=form+2", "", "", 0},
    {-1, "form18", LK_Form, "form", {R(XmNresizePolicy, XmRESIZE_GROW)}, "t=@toolbarFrame+4 b=@JB_botForm l=form r=form", "", "", 0},
    {-1, "JB_serverSelectionLab", LK_Label, "form18", {}, "t=form+14 l=form+10", "labelString=Server Selection", "", 0},
    {-1, "frame1", LK_Frame, "form18", {R(XmNshadowThickness, 2), R(XmNshadowType, XmSHADOW_IN)}, "t=form+12 l=@JB_serverSelectionLab+5", "", "", 0},
    {-1, "form2", LK_Form, "frame1", {R(XmNresizePolicy, XmRESIZE_NONE)}, "", "", "", 0},
    {19, "JB_serverSelectionInput", LK_TextField, "form2", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 0), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3), R(XmNeditable, False)}, "t=form b=form l=form r=@JB_serverComboBut", "background=white", "", 0},
    {20, "JB_serverComboBut", LK_PushButton, "form2", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 2), PX(XmNlabelInsensitivePixmap, 2)}, "t=form b=form r=form", "", "", 0},
    {22, "JB_serverListInput", LK_ScrolledList, "form18", {R(XmNvisibleItemCount, 5), R(XmNlistSizePolicy, XmRESIZE_IF_POSSIBLE)}, "", "background=white\titemCount=1\titems=dummy", "JB_serverListInputSW.", 0},
    {21, "JB_serverListInputSW", LK_ListWindow, "form18", {R(XmNmappedWhenManaged, False)}, "t=@frame1 l=~frame1 r=~frame1", "", "", 0},
    {23, "JB_tabForm", LK_Form, "form18", {R(XmNnavigationType, XmNONE), R(XmNresizePolicy, XmRESIZE_GROW)}, "t=@frame1+5 b=form l=form r=form", "", "", 0},
    {24, "JB_botForm", LK_Form, "form", {R(XmNnavigationType, XmNONE), R(XmNresizePolicy, XmRESIZE_GROW)}, "b=form l=form r=form", "", "", 0},
    {25, "JB_menuTipFrame", LK_Frame, "JB_botForm", {R(XmNshadowThickness, 2), R(XmNnavigationType, XmNONE), R(XmNmappedWhenManaged, False), R(XmNshadowType, XmSHADOW_IN)}, "t=@separator1+1 l=form", "", "", 0},
    {26, "JB_tipBar", LK_Label, "JB_menuTipFrame", {R(XmNalignment, XmALIGNMENT_BEGINNING), R(XmNrecomputeSize, True)}, "", "", "", 0},
    {27, "JB_logonNameFrame", LK_Frame, "JB_botForm", {R(XmNshadowType, XmSHADOW_IN)}, "t=@separator1+1 r=@JB_timeFrame", "", "", 0},
    {28, "JB_logonNameLabel", LK_Label, "JB_logonNameFrame", {}, "", "", "", 0},
    {29, "JB_timeFrame", LK_Frame, "JB_botForm", {R(XmNshadowThickness, 2), R(XmNnavigationType, XmNONE), R(XmNshadowType, XmSHADOW_IN)}, "t=@separator1+1 r=form", "", "", 0},
    {30, "JB_timeDate", LK_Label, "JB_timeFrame", {R(XmNalignment, XmALIGNMENT_END), R(XmNrecomputeSize, True)}, "", "labelString=<>", "", 0},
    {-1, "separator1", LK_Separator, "JB_botForm", {}, "t=form b=~form l=form r=form", "", "", 0},
};
// clang-format on

} // namespace

extern "C" {

LayoutUnitT gJobShellUnit = {"JB_jobShell", kJobShellUnitIcons, 3, gJobShellUnitPixmaps, 0, 0};

/* init_JB_jobShell_pixmaps - makes the unit's pictures on the first call */
void init_JB_jobShell_pixmaps(Widget any) {
    LayoutLoadPixmaps(&gJobShellUnit, any);
}

const LayoutTableT gJobShellLayout = {"create_JB_jobShell",
                                      JB_WIDGET_COUNT,
                                      kJobShellRows,
                                      static_cast<int>(std::size(kJobShellRows)),
                                      &gJobShellUnit,
                                      1,
                                      "JB_"};

/* create_JB_jobShell - the job management window: 31 handles, 21 the server list's scrolled window */
Widget* create_JB_jobShell(Widget parent) {
    return LayoutBuild(&gJobShellLayout, parent);
}

void free_JB_jobShell(Widget* record) {
    LayoutFree(record);
}

} // extern "C"
