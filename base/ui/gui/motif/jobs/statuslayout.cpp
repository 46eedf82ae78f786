/*
 * statuslayout - the widget tables and create functions of the server status window (see statuslayout.h).
 */
#include "statuslayout.h"

#include <iterator>

#include <Xm/Xm.h>

// Packs one resource as name, value and tag. The static_cast to long lets sizes, True or False and
// Motif constants such as XmRESIZE_GROW share one field, and it refuses a pointer at compile time.
// The LV_PLAIN tag is what tells a number from a picture: R(XmNmarginHeight, 3) means the value 3,
// while PX(XmNlabelPixmap, 3) carries the same 3 as a picture number.
#define R(name, value)                                                                                       \
    { name, static_cast<long>(value), LV_PLAIN }
// The number counts the unit's pictures from 1, not from 0: the rows go up to 10 and the unit has
// ten pictures, so 10 is the last entry, at index 9. ST_serverComboBut asks for 2 and so gets the
// entry {7, 9, 2, 6}; the toolbar buttons take 3 to 10, from left to right. Each of these buttons
// names the same picture for its label and for its insensitive label, so both states draw from one
// pixmap.
#define PX(name, number)                                                                                     \
    { name, number, LV_PIXMAP }
#define S(name, text)                                                                                        \
    { name, reinterpret_cast<long>(text), LV_STRING }

namespace {

// The order of these entries is a contract with the PX numbers in the rows below: entry n, counted
// from 1, is the picture that PX(..., n) asks for. An entry put in the middle shifts all the
// pictures after it, so that the toolbar buttons would show their neighbours' pictures. Add new
// entries at the end, or renumber the rows as well. The length, ten, is written again in the
// pixmap array and in gStatusShellUnit, and the three must change together.
const LayoutIconT kStatusShellUnitIcons[] = {
    {50, 50, 14, 1}, {7, 9, 2, 6},    {24, 24, 8, 10}, {24, 24, 8, 11}, {24, 24, 8, 12},
    {24, 24, 7, 13}, {24, 24, 8, 14}, {24, 24, 9, 15}, {24, 24, 4, 16}, {24, 24, 4, 17}};
// One slot for each icon entry, in the same order. The array has static storage, so all slots are
// zero before anything is loaded, and there is one set for the whole program, not one for each
// window built. It is not const, unlike the icon table, and code outside this file reaches it only
// through the pointer in gStatusShellUnit.
Pixmap gStatusShellUnitPixmaps[10];

// clang-format off
const LayoutWidgetT kStatusShellRows[] = {
    {0, "ST_statusShell", LK_TopLevelShell, nullptr, {R(XmNwidth, 500), R(XmNheight, 765), R(XmNallowShellResize, True), R(XmNminWidth, 400), R(XmNminHeight, 300), R(XmNbaseWidth, 0), R(XmNbaseHeight, 0), R(XmNdeleteResponse, XmDO_NOTHING)}, "", "title=Halvoren Server Status\ticonName=Halvoren Server Status\tlabelFontList=*helv*med*r*normal*12*\tbuttonFontList=*helv*med*r*normal*12*\ttextFontList=*helv*med*r*normal*12*", "", 0},
    {1, "form", LK_Form, "ST_statusShell", {R(XmNwidth, 500), R(XmNheight, 765), R(XmNnavigationType, XmNONE), R(XmNresizePolicy, XmRESIZE_GROW), R(XmNautoUnmanage, False)}, "", "", "", 0},
    {2, "logo", LK_Label, "form", {R(XmNshadowThickness, 0), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP)}, "t=~ST_toolbarFrame+8 r=form+10", "", "", 0},
    {-1, "ST_menuBar", LK_MenuBar, "form", {R(XmNshadowThickness, 1), R(XmNmarginWidth, 2), R(XmNmarginHeight, 2)}, "t=form l=form r=form", "", "", 0},
    {3, "ST_fileCascade", LK_CascadeButton, "ST_menuBar", {R(XmNshadowThickness, 1), R(XmNmarginHeight, 0)}, "sub=ST_filemenu", "labelString=File\tmnemonic=F", "", 0},
    {4, "ST_filemenu", LK_PulldownMenu, "ST_menuBar", {R(XmNshadowThickness, 1)}, "", "", "", 0},
    {5, "ST_menuCloseButton", LK_PushButton, "ST_filemenu", {R(XmNshadowThickness, 1)}, "", "labelString=Close\tmnemonic=x", "ST_filemenu.", 0},
    {6, "ST_opsCascade", LK_CascadeButton, "ST_menuBar", {R(XmNshadowThickness, 1), R(XmNmarginHeight, 0)}, "sub=ST_opsmenu", "labelString=Operations\tmnemonic=O", "", 0},
    {7, "ST_opsmenu", LK_PulldownMenu, "ST_menuBar", {R(XmNshadowThickness, 1)}, "", "", "", 0},
    {8, "ST_menuBackupButton", LK_PushButton, "ST_opsmenu", {R(XmNshadowThickness, 1)}, "", "labelString=Backup\tmnemonic=B", "ST_opsmenu.", 0},
    {9, "ST_menuRestoreButton", LK_PushButton, "ST_opsmenu", {R(XmNshadowThickness, 1)}, "", "labelString=Restore\tmnemonic=R", "ST_opsmenu.", 0},
    {10, "ST_menuStatusButton", LK_PushButton, "ST_opsmenu", {R(XmNshadowThickness, 1)}, "", "labelString=Status\tmnemonic=S", "ST_opsmenu.", 0},
    {11, "ST_menuMediaMgMntButton", LK_PushButton, "ST_opsmenu", {R(XmNshadowThickness, 1)}, "", "labelString=Media Management\tmnemonic=M", "ST_opsmenu.", 0},
    {12, "ST_menuJobStatButton", LK_PushButton, "ST_opsmenu", {R(XmNshadowThickness, 1)}, "", "labelString=Job Management\tmnemonic=J", "ST_opsmenu.", 0},
    {13, "ST_menuReportingMgmntBut", LK_PushButton, "ST_opsmenu", {}, "", "labelString=Reports\tmnemonic=e", "ST_opsmenu.", 0},
    {14, "ST_menuLogsButton", LK_PushButton, "ST_opsmenu", {R(XmNshadowThickness, 1)}, "", "labelString=Logs\tmnemonic=L", "ST_opsmenu.", 0},
    {15, "ST_adminCascade", LK_CascadeButton, "ST_menuBar", {R(XmNshadowThickness, 1), R(XmNmarginHeight, 0)}, "sub=ST_adminmenu", "labelString=Administration\tmnemonic=A", "", 0},
    {16, "ST_adminmenu", LK_PulldownMenu, "ST_menuBar", {R(XmNshadowThickness, 1)}, "", "", "", 0},
    {17, "ST_menuClientMgMntButton", LK_PushButton, "ST_adminmenu", {R(XmNshadowThickness, 1)}, "", "labelString=Client Management\tmnemonic=C", "ST_adminmenu.", 0},
    {18, "ST_menuDomainMgMntButton", LK_PushButton, "ST_adminmenu", {R(XmNshadowThickness, 1)}, "", "labelString=Domain Management\tmnemonic=D", "ST_adminmenu.", 0},
    {19, "ST_menuConfigDevButton", LK_PushButton, "ST_adminmenu", {R(XmNshadowThickness, 1)}, "", "labelString=Device Management\tmnemonic=e", "ST_adminmenu.", 0},
    {20, "ST_menuPolicyMgMntBut", LK_PushButton, "ST_adminmenu", {R(XmNshadowThickness, 1)}, "", "labelString=Policy Management\tmnemonic=g", "ST_adminmenu.", 0},
    {21, "ST_menuAccessControlBut", LK_PushButton, "ST_adminmenu", {R(XmNshadowThickness, 1)}, "", "labelString=Access Control\tmnemonic=A", "ST_adminmenu.", 0},
    {22, "ST_menuGlobalNotifBut", LK_PushButton, "ST_adminmenu", {R(XmNshadowThickness, 1)}, "", "labelString=Global Notifications\tmnemonic=G", "ST_adminmenu.", 0},
    {23, "ST_helpCascade", LK_CascadeButton, "ST_menuBar", {R(XmNshadowThickness, 1), R(XmNmarginHeight, 0)}, "sub=ST_helpmenu", "labelString=Help\tmnemonic=H", "", 0},
    {24, "ST_helpmenu", LK_PulldownMenu, "ST_menuBar", {R(XmNshadowThickness, 1)}, "", "", "", 0},
    {25, "ST_menuCurrentTopicButton", LK_PushButton, "ST_helpmenu", {R(XmNshadowThickness, 1)}, "", "labelString=Current Topic\tmnemonic=C\taccelerator=<Key>F1\tacceleratorText=F1", "ST_helpmenu.", 0},
    {26, "ST_menuHelpButton", LK_PushButton, "ST_helpmenu", {R(XmNshadowThickness, 1)}, "", "labelString=Help\tmnemonic=H", "ST_helpmenu.", 0},
    {27, "ST_toolbarFrame", LK_Frame, "form", {R(XmNshadowThickness, 2), R(XmNnavigationType, XmNONE), R(XmNmarginHeight, 3), R(XmNmarginWidth, 5)}, "t=@ST_menuBar l=form r=form", "", "", 0},
    {-1, "form5", LK_Form, "ST_toolbarFrame", {R(XmNshadowThickness, 0)}, "", "", "", 0},
    {28, "ST_toolBackupButton", LK_PushButton, "form5", {R(XmNx, 0), R(XmNy, 0), R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 3), PX(XmNlabelInsensitivePixmap, 3)}, "t=form l=form", "labelString=B", "", 0},
    {29, "ST_toolRestoreButton", LK_PushButton, "form5", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 4), PX(XmNlabelInsensitivePixmap, 4)}, "t=form l=@ST_toolBackupButton", "labelString=R", "", 0},
    {30, "ST_toolClientMgMntButton", LK_PushButton, "form5", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 5), PX(XmNlabelInsensitivePixmap, 5)}, "t=form l=@ST_toolRestoreButton", "labelString=N", "", 0},
    {31, "ST_toolDeviceMgMntButton", LK_PushButton, "form5", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 6), PX(XmNlabelInsensitivePixmap, 6)}, "t=form l=@ST_toolClientMgMntButton", "labelString=D", "", 0},
    {32, "ST_toolStatusButton", LK_PushButton, "form5", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 7), PX(XmNlabelInsensitivePixmap, 7)}, "t=form l=@ST_toolDeviceMgMntButton", "labelString=L", "", 0},
    {33, "ST_toolMediaMgMntButton", LK_PushButton, "form5", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 8), PX(XmNlabelInsensitivePixmap, 8)}, "t=form l=@ST_toolStatusButton", "labelString=M", "", 0},
    {34, "ST_toolJobMgMntButton", LK_PushButton, "form5", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 9), PX(XmNlabelInsensitivePixmap, 9)}, "t=form l=@ST_toolMediaMgMntButton", "labelString=S", "", 0},
    {35, "ST_toolLogsButton", LK_PushButton, "form5", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 10), PX(XmNlabelInsensitivePixmap, 10)}, "t=form l=@ST_toolJobMgMntButton", "labelString=S", "", 0},
    {-1, "ST_serverSelectionLabel", LK_Label, "form", {}, "t=@ST_toolbarFrame+13 l=form+5", "labelString=Server Selection", "", 0},
    {-1, "frame1", LK_Frame, "form", {R(XmNshadowThickness, 2), R(XmNshadowType, XmSHADOW_IN)}, "t=@ST_toolbarFrame+12 l=@ST_serverSelectionLabel+5", "", "", 0},
    {-1, "form6", LK_Form, "frame1", {R(XmNresizePolicy, XmRESIZE_NONE)}, "", "", "", 0},
    {36, "ST_serverSelectionInput", LK_TextField, "form6", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 0), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3), R(XmNeditable, False)}, "t=form b=form l=form r=@ST_serverComboBut", "background=white", "", 0},
    {37, "ST_serverComboBut", LK_PushButton, "form6", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 2), PX(XmNlabelInsensitivePixmap, 2)}, "t=form b=form r=form", "", "", 0},
    {39, "ST_serverList", LK_ScrolledList, "form", {R(XmNvisibleItemCount, 5), R(XmNlistSizePolicy, XmRESIZE_IF_POSSIBLE)}, "", "background=white", "ST_serverListSW.", 0},
    {38, "ST_serverListSW", LK_ListWindow, "form", {R(XmNmappedWhenManaged, False)}, "t=@frame1 l=~frame1 r=~frame1", "", "", 0},
    {-1, "panedWindow1", LK_PanedWindow, "form", {R(XmNsashShadowThickness, 2)}, "t=@frame1+5 b=@ST_botForm l=form+1 r=form+1", "", "", 0},
    {40, "DeviceStatus", LK_Form, "panedWindow1", {R(XmNpaneMinimum, 20), R(XmNheight, 150)}, "", "", "", 0},
    {-1, "ST_deviceStatusLab", LK_Label, "DeviceStatus", {}, "t=form l=form", "labelString=Device Status", "", 0},
    {-1, "form3", LK_Form, "DeviceStatus", {}, "t=@ST_deviceStatusLab+5 b=form+5 l=form r=form", "", "", 0},
    {41, "ST_devStatusDa", LK_DrawingArea, "form3", {}, "t=form b=@horizSb1 l=form r=@vertSb1", "background=white", "", 0},
    {42, "horizSb1", LK_ScrollBar, "form3", {R(XmNheight, 15), R(XmNorientation, XmHORIZONTAL)}, "b=form l=form r=@vertSb1", "", "", 0},
    {43, "vertSb1", LK_ScrollBar, "form3", {R(XmNwidth, 15)}, "t=form b=form+15 r=form", "", "", 0},
    {44, "ClientStatus", LK_Form, "panedWindow1", {R(XmNpaneMinimum, 20), R(XmNheight, 150)}, "", "", "", 0},
    {-1, "ST_clientStatusLab", LK_Label, "ClientStatus", {}, "t=form l=form", "labelString=Client Status", "", 0},
    {-1, "form4", LK_Form, "ClientStatus", {}, "t=@ST_clientStatusLab+5 b=form+5 l=form r=form", "", "", 0},
    {45, "ST_clientStatusDa", LK_DrawingArea, "form4", {}, "t=form b=@horizSb2 l=form r=@vertSb2", "background=white", "", 0},
    {46, "horizSb2", LK_ScrollBar, "form4", {R(XmNheight, 15), R(XmNorientation, XmHORIZONTAL)}, "b=form l=form r=@vertSb2", "", "", 0},
    {47, "vertSb2", LK_ScrollBar, "form4", {R(XmNwidth, 15)}, "t=form b=form+15 r=form", "", "", 0},
    {48, "JobStatus", LK_Form, "panedWindow1", {R(XmNpaneMinimum, 20), R(XmNheight, 150)}, "", "", "", 0},
    {-1, "ST_jobStatusLab", LK_Label, "JobStatus", {}, "t=form l=form", "labelString=Job Status", "", 0},
    {49, "jobStatus", LK_Form, "JobStatus", {}, "t=@ST_jobStatusLab+5 b=form+5 l=form r=form", "", "", 0},
    {50, "OperatorLogs", LK_Form, "panedWindow1", {R(XmNpaneMinimum, 20), R(XmNheight, 150)}, "", "", "", 0},
    {-1, "ST_operatorMessagesLab", LK_Label, "OperatorLogs", {}, "t=form l=form", "labelString=Operator Messages", "", 0},
    {51, "operatorLogs", LK_Form, "OperatorLogs", {}, "t=@ST_operatorMessagesLab+5 b=form+5 l=form r=form", "", "", 0},
    {-1, "frame2", LK_Frame, "OperatorLogs", {}, "t=@ST_operatorMessagesLab l=form", "", "", 0},
    {52, "ST_botForm", LK_Form, "form", {R(XmNnavigationType, XmNONE), R(XmNresizePolicy, XmRESIZE_GROW)}, "b=form l=form r=form", "", "", 0},
    {53, "ST_menuTipFrame", LK_Frame, "ST_botForm", {R(XmNshadowThickness, 2), R(XmNnavigationType, XmNONE), R(XmNmappedWhenManaged, False), R(XmNshadowType, XmSHADOW_IN)}, "t=@separator1+1 l=form", "", "", 0},
    {54, "ST_tipBar", LK_Label, "ST_menuTipFrame", {R(XmNalignment, XmALIGNMENT_BEGINNING), R(XmNrecomputeSize, True)}, "", "", "", 0},
    {55, "ST_logonNameFrame", LK_Frame, "ST_botForm", {R(XmNshadowType, XmSHADOW_IN)}, "t=@separator1+1 r=@ST_timeFrame", "", "", 0},
    {56, "ST_logonNameLabel", LK_Label, "ST_logonNameFrame", {}, "", "", "", 0},
    {57, "ST_timeFrame", LK_Frame, "ST_botForm", {R(XmNshadowThickness, 2), R(XmNnavigationType, XmNONE), R(XmNshadowType, XmSHADOW_IN)}, "t=@separator1+1 r=form", "", "", 0},
    {58, "ST_timeDate", LK_Label, "ST_timeFrame", {R(XmNalignment, XmALIGNMENT_END), R(XmNrecomputeSize, True)}, "", "labelString=<>", "", 0},
    {-1, "separator1", LK_Separator, "ST_botForm", {}, "t=form b=~form l=form r=form", "", "", 0},
};
// clang-format on

} // namespace

extern "C" {

// Ties the icon descriptions to the slots for their pixmaps. Both arrays are private to this file,
// so this object is how the layout code gets at them. The 10 is written by hand, not taken from
// the arrays: it must not exceed the length of either, or a loop over the unit would run past the
// end. The object is left writable, and both the init function and the layout table pass its
// address, so they work on the same state.
LayoutUnitT gStatusShellUnit = {"ST_statusShell", kStatusShellUnitIcons, 10, gStatusShellUnitPixmaps, 0, 0};

/* init_ST_statusShell_pixmaps - makes the unit's pictures on the first call */
void init_ST_statusShell_pixmaps(Widget any) {
    // The widget can be any one at hand because a pixmap belongs to a display and screen, which Xt
    // can find from a widget; nothing here ties the pictures to the status window itself.
    // create_ST_statusShell does not call this function: it hands over the same unit through
    // gStatusShellLayout.
    LayoutLoadPixmaps(&gStatusShellUnit, any);
}

// Describes the whole window to the builder. The rows number 73, but only 59 carry a slot, 0 to
// 58; the 14 rows marked -1, such as separator1, have no place in the record. A new numbered row
// must take slot 59 and raise ST_WIDGET_COUNT to 60, while std::size follows the rows by itself.
// Rows refer to each other by name, in the parent column and in texts such as "r=@ST_timeFrame",
// so a renamed widget must be renamed there too. The object is const, so it has external linkage
// only through the extern declaration in the header.
const LayoutTableT gStatusShellLayout = {"create_ST_statusShell",
                                         ST_WIDGET_COUNT,
                                         kStatusShellRows,
                                         static_cast<int>(std::size(kStatusShellRows)),
                                         &gStatusShellUnit,
                                         1,
                                         "ST_"};

/* create_ST_statusShell - the server status window: 59 handles */
Widget* create_ST_statusShell(Widget parent) {
    // Callers find widgets by slot number, so the numbers are part of the interface: record[36] is
    // the server selection field and record[58] the date and time label. The number counts, not
    // the row's position: ST_serverList, slot 39, stands before ST_serverListSW, slot 38. The rows
    // leave work to the caller: slots 38 and 53 have XmNmappedWhenManaged False and stay unseen
    // until mapped, and with XmDO_NOTHING the window manager's close leaves the shell as it is,
    // unless a handler acts on it.
    return LayoutBuild(&gStatusShellLayout, parent);
}

// Takes the record that create_ST_statusShell returned. Handles still needed afterwards must be
// copied out of it first, since the widgets live on but their slots can no longer be read.
void free_ST_statusShell(Widget* record) {
    // The pointer comes by value, so the caller's own variable still holds the old address after
    // this call and must be cleared or dropped there. Neither the table nor the unit is passed on,
    // so the pixmaps, which other windows built from the same table share, are not part of this
    // release.
    LayoutFree(record);
}

} // extern "C"
