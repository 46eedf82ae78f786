/*
 * medmgmtlayout - the widget tables, pictures and create functions of the media management window (see
 * medmgmtlayout.h).
 */
#include "medmgmtlayout.h"

#include <iterator>

#include <Xm/Xm.h>

// Makes one resource entry for a widget row. The cast to long gives Booleans, sizes and Motif
// constants one common type in the table, and LV_PLAIN marks the number as the value itself, as in
// R(XmNminWidth, 450).
#define R(name, value)                                                                                       \
    { name, static_cast<long>(value), LV_PLAIN }
// Makes a resource entry whose number picks a picture instead of being the value. Pictures are
// counted from 1 in the order of kMediaMgmntShellUnitIcons: 1 is the media page on the tool
// button, 3 its insensitive blank page and 4 the drop-down arrow. Reordering the icon table
// therefore means renumbering these entries.
#define PX(name, number)                                                                                     \
    { name, number, LV_PIXMAP }

namespace {

/* The media page, the application icon, the blank page and the drop-down arrow. */
const LayoutIconT kMediaMgmntShellUnitIcons[] = {
    {24, 24, 4, 37}, {50, 50, 14, 1}, {24, 24, 3, 33}, {7, 9, 2, 30}};
// One slot for each row of kMediaMgmntShellUnitIcons, empty at program start because the array is
// static. It is reached from outside through gMediaMgmntShellUnit, so a new icon needs a larger
// array here as well as a larger count there.
Pixmap gMediaMgmntShellUnitPixmaps[4];

// clang-format off
const LayoutWidgetT kMediaMgmntShellRows[] = {
    {0, "MED_mediaMgmntShell", LK_TopLevelShell, nullptr, {R(XmNallowShellResize, True), R(XmNminWidth, 450), R(XmNminHeight, 300), R(XmNbaseWidth, 0), R(XmNbaseHeight, 0), R(XmNdeleteResponse, XmDO_NOTHING)}, "", "title=Halvoren Media Management\ticonName=Halvoren Media Management\tlabelFontList=*helv*med*r*normal*12*\tbuttonFontList=*helv*med*r*normal*12*\ttextFontList=*helv*med*r*normal*12*", "", 0},
    {1, "form", LK_Form, "MED_mediaMgmntShell", {R(XmNnavigationType, XmNONE), R(XmNresizePolicy, XmRESIZE_GROW), R(XmNautoUnmanage, False)}, "", "", "", 0},
    {2, "logo", LK_Label, "form", {R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP)}, "t=~toolbarFrame+8 r=form+10", "", "", 0},
    {3, "MED_menuBar", LK_MenuBar, "form", {R(XmNshadowThickness, 1), R(XmNmarginWidth, 2), R(XmNmarginHeight, 2)}, "t=form l=form r=form", "", "", 0},
    {4, "MED_fileCascade", LK_CascadeButton, "MED_menuBar", {R(XmNshadowThickness, 1), R(XmNmarginHeight, 0)}, "sub=menu", "labelString=File\tmnemonic=F", "MED_menuBar.", 0},
    {5, "menu", LK_PulldownMenu, "MED_menuBar", {R(XmNshadowThickness, 1)}, "", "", "", 0},
    {6, "MED_menuCloseButton", LK_PushButton, "menu", {R(XmNshadowThickness, 1)}, "", "labelString=Close\tmnemonic=C", "MED_menuBar.XmMenuShell.menu.", 0},
    {7, "MED_helpCascade", LK_CascadeButton, "MED_menuBar", {R(XmNshadowThickness, 1), R(XmNmarginHeight, 0)}, "sub=menu", "labelString=Help\tmnemonic=H", "MED_menuBar.", 0},
    {8, "menu", LK_PulldownMenu, "MED_menuBar", {R(XmNshadowThickness, 1)}, "", "", "", 0},
    {9, "MED_menuCurrentTopicButton", LK_PushButton, "menu", {R(XmNshadowThickness, 1)}, "", "labelString=Current Topic\tmnemonic=C\taccelerator=<Key>F1\tacceleratorText=F1", "MED_menuBar.XmMenuShell.menu.", 0},
    {10, "MED_menuHelpButton", LK_PushButton, "menu", {R(XmNshadowThickness, 1)}, "", "labelString=Help\tmnemonic=H", "MED_menuBar.XmMenuShell.menu.", 0},
    {11, "toolbarFrame", LK_Frame, "form", {R(XmNshadowThickness, 2), R(XmNborderWidth, 0), R(XmNnavigationType, XmNONE), R(XmNmarginHeight, 3), R(XmNmarginWidth, 5)}, "t=@MED_menuBar l=form r=form", "", "", 0},
    {-1, "form1", LK_Form, "toolbarFrame", {}, "", "", "", 0},
    {12, "MED_toolNewButton", LK_PushButton, "form1", {R(XmNx, 0), R(XmNy, 0), R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNmappedWhenManaged, True), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 1), PX(XmNlabelInsensitivePixmap, 3)}, "t=form l=form", "labelString=B", "", 0},
    {-1, "form6", LK_Form, "form", {R(XmNresizePolicy, XmRESIZE_GROW)}, "t=@toolbarFrame b=@MED_botForm l=form r=form", "", "", 0},
    {-1, "MED_serverSelectionLab", LK_Label, "form6", {}, "t=form+14 l=form+10", "labelString=Server Selection", "", 0},
    {-1, "frame4", LK_Frame, "form6", {R(XmNshadowThickness, 2), R(XmNshadowType, XmSHADOW_IN)}, "t=form+12 l=@MED_serverSelectionLab+5", "", "", 0},
    {-1, "form5", LK_Form, "frame4", {R(XmNresizePolicy, XmRESIZE_NONE)}, "", "", "", 0},
    {13, "MED_serverSelectionInput", LK_TextField, "form5", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 0), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3), R(XmNeditable, False)}, "t=form b=form l=form r=@MED_serverComboLab", "background=white", "", 0},
    {14, "MED_serverComboLab", LK_PushButton, "form5", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 4), PX(XmNlabelInsensitivePixmap, 4)}, "t=form b=form r=form", "", "", 0},
    {16, "MED_serverList", LK_ScrolledList, "form6", {R(XmNvisibleItemCount, 5), R(XmNlistSizePolicy, XmRESIZE_IF_POSSIBLE)}, "", "background=white", "MED_serverListSW.", 0},
    {15, "MED_serverListSW", LK_ListWindow, "form6", {R(XmNwidth, 165), R(XmNmappedWhenManaged, False)}, "t=@frame4 l=~frame4 r=~frame4", "", "", 0},
    {17, "MED_tabForm", LK_Form, "form6", {R(XmNnavigationType, XmNONE), R(XmNresizePolicy, XmRESIZE_GROW)}, "t=@frame4+5 b=form l=form r=form", "", "", 0},
    {-1, "frame1", LK_Frame, "MED_tabForm", {}, "t=form+5 b=form+5 l=form+5 r=%49", "", "MED_tabForm*", 0},
    {-1, "form2", LK_Form, "frame1", {}, "", "", "MED_tabForm*", 0},
    {18, "MED_mediaDa", LK_DrawingArea, "form2", {}, "t=form b=@horizSb l=form r=@vertSb", "background=white", "MED_tabForm*", 0},
    {19, "horizSb", LK_ScrollBar, "form2", {R(XmNheight, 15), R(XmNorientation, XmHORIZONTAL)}, "b=form l=form r=@vertSb", "", "MED_tabForm*", 0},
    {20, "vertSb", LK_ScrollBar, "form2", {R(XmNwidth, 15)}, "t=form b=form+15 r=form", "", "MED_tabForm*", 0},
    {-1, "MED_mediaLab", LK_Label, "frame1", {R(XmNchildType, XmFRAME_TITLE_CHILD)}, "", "labelString=Media", "MED_tabForm*", 0},
    {-1, "frame2", LK_Frame, "MED_tabForm", {}, "t=form+5 b=form+5 l=%51 r=form+5", "", "MED_tabForm*", 0},
    {-1, "MED_detailsLab", LK_Label, "frame2", {R(XmNchildType, XmFRAME_TITLE_CHILD)}, "", "labelString=Details", "MED_tabForm*", 0},
    {21, "mediaTabForm", LK_Form, "frame2", {R(XmNresizePolicy, XmRESIZE_GROW)}, "", "", "MED_tabForm*", 0},
    {22, "MED_botForm", LK_Form, "form", {R(XmNnavigationType, XmNONE), R(XmNresizePolicy, XmRESIZE_GROW)}, "b=form l=form r=form", "", "", 0},
    {23, "MED_menuTipFrame", LK_Frame, "MED_botForm", {R(XmNshadowThickness, 2), R(XmNnavigationType, XmNONE), R(XmNmappedWhenManaged, False), R(XmNshadowType, XmSHADOW_IN)}, "t=@separator1+1 l=form", "", "", 0},
    {24, "MED_tipBar", LK_Label, "MED_menuTipFrame", {R(XmNalignment, XmALIGNMENT_BEGINNING), R(XmNrecomputeSize, True)}, "", "", "", 0},
    {25, "MED_logonNameFrame", LK_Frame, "MED_botForm", {R(XmNshadowType, XmSHADOW_IN)}, "t=@separator1+1 r=@MED_timeFrame", "", "", 0},
    {26, "MED_logonNameLabel", LK_Label, "MED_logonNameFrame", {}, "", "", "", 0},
    {27, "MED_timeFrame", LK_Frame, "MED_botForm", {R(XmNshadowThickness, 2), R(XmNnavigationType, XmNONE), R(XmNshadowType, XmSHADOW_IN)}, "t=@separator1+1 r=form", "", "", 0},
    {28, "MED_timeDate", LK_Label, "MED_timeFrame", {R(XmNalignment, XmALIGNMENT_END), R(XmNrecomputeSize, True)}, "", "labelString=<>", "", 0},
    {-1, "separator1", LK_Separator, "MED_botForm", {}, "t=form b=~form l=form r=form", "", "", 0},
};

// clang-format on

} // namespace

extern "C" {

// Ties the icon table to the array that receives its pictures. The 4 is written by hand and has to
// match both arrays, unlike the row count of the layout below, which the compiler works out. The
// unit is not const, while the icon and row tables are.
LayoutUnitT gMediaMgmntShellUnit = {
    "MED_mediaMgmntShell", kMediaMgmntShellUnitIcons, 4, gMediaMgmntShellUnitPixmaps, 0, 0};

// The 29 is the number of handles, not of rows. The table has 40 rows: 29 carry the slots 0 to 28,
// and the 11 marked -1 get no handle. Rows need not follow slot order, as the server list (16)
// stands before its window (15), and an attachment may name a later row, as form6 does with
// MED_botForm. Names are not unique either: both pulldown menus are called "menu", and only slots
// 5 and 8 tell them apart. The const table is visible to other files because the header declares
// it extern first.
const LayoutTableT gMediaMgmntShellLayout = {"create_MED_mediaMgmntShell",
                                             29,
                                             kMediaMgmntShellRows,
                                             static_cast<int>(std::size(kMediaMgmntShellRows)),
                                             &gMediaMgmntShellUnit,
                                             2,
                                             "MED_"};

/* init_MED_mediaMgmntShell_pixmaps - makes the unit's pictures on the first call */
void init_MED_mediaMgmntShell_pixmaps(Widget any) {
    // The pictures belong to the unit and not to a window: the layout table points at this same
    // unit, so all windows built from it share the four slots. The widget is only passed on, and
    // no handle of it is kept here.
    LayoutLoadPixmaps(&gMediaMgmntShellUnit, any);
}

/* create_MED_mediaMgmntShell - makes the layout under a parent: 29 handles */
Widget* create_MED_mediaMgmntShell(Widget parent) {
    // The table is only read, so the function can be called once for each window wanted. The
    // result is indexed by slot: 0 is the shell, 13 the server field, 18 the media drawing area
    // and 21 the form for the details. Widgets from rows marked -1, such as form6, are not in it
    // and can only be reached through their relatives. The caller gives the record back with
    // free_MED_mediaMgmntShell.
    return LayoutBuild(&gMediaMgmntShellLayout, parent);
}

/* free_MED_mediaMgmntShell - releases a record, not its widgets */
void free_MED_mediaMgmntShell(Widget* record) {
    // After this call the handles can no longer be read from the record, while the shell and its
    // children live on. A caller that also wants the window gone has to destroy slot 0 first, or
    // keep a copy of that handle.
    LayoutFree(record);
}

} // extern "C"
