/*
 * mainlayout - the main window's widget table, its 25 pictures and its create function.
 *
 * The handles go into one program-wide block, gMainWindowWidgets, instead of a record: the
 * start-up and the main window logic read it directly. The shell's size is fixed (minimum
 * and maximum 587 x 385).
 */
#include "mainlayout.h"

#include <Xm/Xm.h>

// A plain resource of a row: its name, its value and the tag LV_PLAIN. The cast to long gives
// truth values, enum constants and pixel counts one field type, so R(XmNminWidth, 587) is the
// entry {XmNminWidth, 587L, LV_PLAIN}. Positions passed here are worked out by hand: a launch
// panel is 120 wide with a frame shadow of 2 on both sides, so 124, and the gap is 20. The frames
// therefore stand at x 20, 164, 308 and 452, and the last ends at 576, inside the shell's 587.
// Widening one panel means moving the frames to its right.
#define R(name, value)                                                                                       \
    { name, static_cast<long>(value), LV_PLAIN }
// The value is a picture number, not a handle, because the table is constant and the pixmaps are
// only made at run time; the tag LV_PIXMAP tells the two kinds of value apart. Numbers count from
// 1 in the order of kIcons, so PX(XmNlabelPixmap, 25) means its last row, the 24 x 24 picture at
// index 24. The toolbar uses 2 to 8 and 25, which are 24 x 24, and the launch buttons use 9 to 24,
// which are 100 x 100. Reordering kIcons therefore changes which picture a button shows.
#define PX(name, number)                                                                                     \
    { name, number, LV_PIXMAP }

namespace {

/* Sizes and colour counts of P1 to P25, in load order. */
const LayoutIconT kIcons[] = {
    {50, 50, 14, 1},    {24, 24, 8, 2},     {24, 24, 9, 3},     {24, 24, 4, 4},     {24, 24, 8, 5},
    {24, 24, 8, 6},     {24, 24, 7, 7},     {24, 24, 8, 8},     {100, 100, 13, 9},  {100, 100, 14, 10},
    {100, 100, 14, 11}, {100, 100, 13, 12}, {100, 100, 16, 13}, {100, 100, 15, 14}, {100, 100, 14, 15},
    {100, 100, 13, 16}, {100, 100, 14, 17}, {100, 100, 13, 18}, {100, 100, 11, 19}, {100, 100, 10, 20},
    {100, 100, 16, 21}, {100, 100, 15, 22}, {100, 100, 7, 23},  {100, 100, 7, 24},  {24, 24, 4, 25},
};

// One slot for each row of kIcons, kept for the whole run and zero, which is X's None, until the
// pictures are made. The name is local to this file, so other code gets at the array through
// gMainShellUnit. The highest index is 24 while the picture numbers in kRows go up to 25, so such
// a number is not an index into this array as it stands. A pixmap id belongs to the display
// connection it was made on, so this single set serves one display, and the ids mean nothing once
// that connection is closed.
Pixmap gPixmaps[25];

// clang-format off
const LayoutWidgetT kRows[] = {
    {0, nullptr, LK_ApplicationShell, nullptr, {R(XmNsensitive, True), R(XmNallowShellResize, True), R(XmNminWidth, 587), R(XmNminHeight, 385), R(XmNmaxWidth, 587), R(XmNmaxHeight, 385), {XmNargc, 0, LV_ARGC}, {XmNargv, 0, LV_ARGV}}, "", "", "", 0},
    {1, "form", LK_Form, "^", {R(XmNresizePolicy, XmRESIZE_ANY), R(XmNautoUnmanage, False)}, "", "", "", 0},
    {2, "logo", LK_Label, "form", {R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP)}, "t=~MN_toolbarFrame+8 r=form+10", "", "", 0},
    {3, "MN_menuBar", LK_MenuBar, "form", {R(XmNshadowThickness, 1), R(XmNmarginWidth, 2), R(XmNmarginHeight, 2)}, "t=form l=form r=form", "", "", 0},
    {4, "MN_fileCascade", LK_CascadeButton, "MN_menuBar", {R(XmNshadowThickness, 1), R(XmNmarginHeight, 0)}, "sub=MN_fileMenu", "labelString=File\tmnemonic=F", "", 0},
    {5, "MN_fileMenu", LK_PulldownMenu, "MN_menuBar", {R(XmNshadowThickness, 1)}, "", "", "", 0},
    {6, "MN_menuLogoff", LK_PushButton, "MN_fileMenu", {}, "", "labelString=Log off\tmnemonic=L", "MN_fileMenu.", 0},
    {7, "MN_menuExitButton", LK_PushButton, "MN_fileMenu", {R(XmNshadowThickness, 1)}, "", "labelString=Exit\tmnemonic=x", "MN_fileMenu.", 0},
    {8, "MN_viewCascade", LK_CascadeButton, "MN_menuBar", {R(XmNshadowThickness, 1), R(XmNmarginHeight, 0)}, "sub=MN_viewMenu", "labelString=View\tmnemonic=V", "", 0},
    {9, "MN_viewMenu", LK_PulldownMenu, "MN_menuBar", {R(XmNshadowThickness, 1)}, "", "", "", 0},
    {10, "MN_menuLargeButtonsChk", LK_ToggleButton, "MN_viewMenu", {R(XmNset, XmSET)}, "", "labelString=Large Buttons\tmnemonic=L\tselectColor=red", "MN_viewMenu.", 0},
    {11, "MN_opsCascade", LK_CascadeButton, "MN_menuBar", {R(XmNshadowThickness, 1), R(XmNmarginHeight, 0)}, "sub=MN_opsMenu", "labelString=Operations\tmnemonic=O", "", 0},
    {12, "MN_opsMenu", LK_PulldownMenu, "MN_menuBar", {R(XmNshadowThickness, 1)}, "", "", "", 0},
    {13, "MN_menuBackupButton", LK_PushButton, "MN_opsMenu", {R(XmNshadowThickness, 1)}, "", "labelString=Backup\tmnemonic=B", "MN_opsMenu.", 0},
    {14, "MN_menuRestoreButton", LK_PushButton, "MN_opsMenu", {R(XmNshadowThickness, 1)}, "", "labelString=Restore\tmnemonic=R", "MN_opsMenu.", 0},
    {15, "MN_menuStatusButton", LK_PushButton, "MN_opsMenu", {R(XmNshadowThickness, 1)}, "", "labelString=Status\tmnemonic=S", "MN_opsMenu.", 0},
    {16, "MN_menuMediaMgMntButton", LK_PushButton, "MN_opsMenu", {R(XmNshadowThickness, 1)}, "", "labelString=Media Management\tmnemonic=M", "MN_opsMenu.", 0},
    {17, "MN_menuJobStatButton", LK_PushButton, "MN_opsMenu", {R(XmNshadowThickness, 1)}, "", "labelString=Job Management\tmnemonic=J", "MN_opsMenu.", 0},
    {18, "MN_menuRepMgMnt", LK_PushButton, "MN_opsMenu", {}, "", "labelString=Reports\tmnemonic=e", "MN_opsMenu.", 0},
    {19, "MN_menuLogsButton", LK_PushButton, "MN_opsMenu", {R(XmNshadowThickness, 1)}, "", "labelString=Logs\tmnemonic=L", "MN_opsMenu.", 0},
    {20, "MN_adminCascade", LK_CascadeButton, "MN_menuBar", {R(XmNshadowThickness, 1), R(XmNmarginHeight, 0)}, "sub=MN_adminMenu", "labelString=Administration", "", 0},
    {21, "MN_adminMenu", LK_PulldownMenu, "MN_menuBar", {R(XmNshadowThickness, 1)}, "", "", "", 0},
    {22, "MN_menuClinetMgMntButton", LK_PushButton, "MN_adminMenu", {R(XmNshadowThickness, 1)}, "", "labelString=Client Management\tmnemonic=C", "MN_adminMenu.", 0},
    {23, "MN_menuDomainMgMntButton", LK_PushButton, "MN_adminMenu", {R(XmNshadowThickness, 1)}, "", "labelString=Domain Management\tmnemonic=D", "MN_adminMenu.", 0},
    {24, "MN_menuConfigDevButton", LK_PushButton, "MN_adminMenu", {R(XmNshadowThickness, 1)}, "", "labelString=Device Management\tmnemonic=e", "MN_adminMenu.", 0},
    {25, "MN_menuPolicyMgMntButton", LK_PushButton, "MN_adminMenu", {R(XmNshadowThickness, 1)}, "", "labelString=Policy Management\tmnemonic=P", "MN_adminMenu.", 0},
    {26, "MN_menuAccessCtrl", LK_PushButton, "MN_adminMenu", {R(XmNheight, 20), R(XmNshadowThickness, 1)}, "", "labelString=Access Control\tmnemonic=A", "MN_adminMenu.", 0},
    {27, "MN_menuGlobalNotification", LK_PushButton, "MN_adminMenu", {R(XmNheight, 20), R(XmNshadowThickness, 1)}, "", "labelString=Global Notification\tmnemonic=G", "MN_adminMenu.", 0},
    {28, "MN_helpCascade", LK_CascadeButton, "MN_menuBar", {R(XmNshadowThickness, 1), R(XmNmarginHeight, 0)}, "sub=MN_helpMenu", "labelString=Help", "", 0},
    {29, "MN_helpMenu", LK_PulldownMenu, "MN_menuBar", {R(XmNshadowThickness, 1)}, "", "", "", 0},
    {30, "MN_menuHelpButton", LK_PushButton, "MN_helpMenu", {R(XmNshadowThickness, 1)}, "", "labelString=Help Contents\tmnemonic=H", "MN_helpMenu.", 0},
    {31, "MN_menuHelpIndexButton", LK_PushButton, "MN_helpMenu", {R(XmNshadowThickness, 1)}, "", "labelString=Help Index\tmnemonic=I", "MN_helpMenu.", 0},
    {32, "MN_menuAboutButton", LK_PushButton, "MN_helpMenu", {R(XmNshadowThickness, 1)}, "", "labelString=About\tmnemonic=A", "MN_helpMenu.", 0},
    {33, "MN_toolbarFrame", LK_Frame, "form", {R(XmNshadowThickness, 2), R(XmNborderWidth, 0), R(XmNmarginHeight, 3), R(XmNmarginWidth, 5)}, "t=@MN_menuBar l=form r=form", "", "", 0},
    {-1, "form1", LK_Form, "MN_toolbarFrame", {}, "", "", "", 0},
    {34, "MN_toolBackupButton", LK_PushButton, "form1", {R(XmNx, 0), R(XmNy, 0), R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 8), PX(XmNlabelInsensitivePixmap, 8)}, "t=form l=form", "labelString=B", "", 0},
    {35, "MN_toolRestoreButton", LK_PushButton, "form1", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 5), PX(XmNlabelInsensitivePixmap, 5)}, "t=form l=@MN_toolBackupButton", "labelString=R", "", 0},
    {36, "MN_toolClientMgMntButton", LK_PushButton, "form1", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 6), PX(XmNlabelInsensitivePixmap, 6)}, "t=form l=@MN_toolRestoreButton", "labelString=N", "", 0},
    {37, "MN_toolDeviceMgMntButton", LK_PushButton, "form1", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 7), PX(XmNlabelInsensitivePixmap, 7)}, "t=form l=@MN_toolClientMgMntButton", "labelString=D", "", 0},
    {38, "MN_toolStatusButton", LK_PushButton, "form1", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 2), PX(XmNlabelInsensitivePixmap, 2)}, "t=form l=@MN_toolDeviceMgMntButton", "labelString=L", "", 0},
    {39, "MN_toolMediaMgMntButton", LK_PushButton, "form1", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 3), PX(XmNlabelInsensitivePixmap, 3)}, "t=form l=@MN_toolStatusButton", "labelString=M", "", 0},
    {40, "MN_toolJobMgMntButton", LK_PushButton, "form1", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 4), PX(XmNlabelInsensitivePixmap, 4)}, "t=form l=@MN_toolMediaMgMntButton", "labelString=S", "", 0},
    {41, "MN_toolLogsButton", LK_PushButton, "form1", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 25), PX(XmNlabelInsensitivePixmap, 25)}, "t=form l=@MN_toolJobMgMntButton", "labelString=S", "", 0},
    {42, "MN_bb", LK_BulletinBoard, "form", {R(XmNresizePolicy, XmRESIZE_GROW)}, "t=@MN_toolbarFrame b=@MN_botForm l=form r=form", "", "", 0},
    {-1, "frame2", LK_Frame, "MN_bb", {R(XmNx, 20), R(XmNy, 10), R(XmNshadowThickness, 2), R(XmNshadowType, XmSHADOW_IN)}, "", "", "", 0},
    {-1, "bulletin2", LK_BulletinBoard, "frame2", {R(XmNwidth, 120), R(XmNheight, 280)}, "", "", "", 0},
    {43, "MN_backupHilightButton", LK_PushButton, "bulletin2", {R(XmNx, 10), R(XmNy, 10), R(XmNhighlightThickness, 0), R(XmNshadowThickness, 0), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP), R(XmNmultiClick, XmMULTICLICK_DISCARD), PX(XmNlabelPixmap, 11), PX(XmNlabelInsensitivePixmap, 11), PX(XmNarmPixmap, 12)}, "", "foreground=#c0c0c0\tbackground=#c0c0c0", "", 0},
    {44, "MN_backupLabel", LK_Label, "bulletin2", {R(XmNx, 35), R(XmNy, 110)}, "", "foreground=black\tbackground=#c0c0c0\tlabelString=Backup\tfontList=-adobe-helvetica-bold-r-normal--12-120-75-75-p-70-iso8859-1", "", 0},
    {45, "MN_restoreHilightButton", LK_PushButton, "bulletin2", {R(XmNx, 10), R(XmNy, 140), R(XmNhighlightThickness, 0), R(XmNshadowThickness, 0), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP), R(XmNmultiClick, XmMULTICLICK_DISCARD), PX(XmNlabelPixmap, 10), PX(XmNlabelInsensitivePixmap, 10), PX(XmNarmPixmap, 9)}, "", "foreground=#c0c0c0\tbackground=#c0c0c0", "", 0},
    {46, "MN_restoreLabel", LK_Label, "bulletin2", {R(XmNx, 30), R(XmNy, 240)}, "", "foreground=black\tbackground=#c0c0c0\tlabelString=Restore\tfontList=-adobe-helvetica-bold-r-normal--12-120-75-75-p-70-iso8859-1", "", 0},
    {-1, "frame3", LK_Frame, "MN_bb", {R(XmNx, 164), R(XmNy, 10), R(XmNshadowThickness, 2), R(XmNshadowType, XmSHADOW_IN)}, "", "", "", 0},
    {-1, "bulletin3", LK_BulletinBoard, "frame3", {R(XmNwidth, 120), R(XmNheight, 280)}, "", "", "", 0},
    {47, "MN_clientMgMntHilightButton", LK_PushButton, "bulletin3", {R(XmNx, 10), R(XmNy, 10), R(XmNhighlightThickness, 0), R(XmNshadowThickness, 0), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP), R(XmNmultiClick, XmMULTICLICK_DISCARD), PX(XmNlabelPixmap, 17), PX(XmNlabelInsensitivePixmap, 17), PX(XmNarmPixmap, 18)}, "", "foreground=#c0c0c0\tbackground=#c0c0c0", "", 0},
    {48, "MN_clientMgMntLabel", LK_Label, "bulletin3", {R(XmNx, 20), R(XmNy, 110)}, "", "foreground=black\tbackground=#c0c0c0\tlabelString=Client\\nManagement\tfontList=-adobe-helvetica-bold-r-normal--12-120-75-75-p-70-iso8859-1", "", 0},
    {49, "MN_devicesHilightButton", LK_PushButton, "bulletin3", {R(XmNx, 10), R(XmNy, 145), R(XmNhighlightThickness, 0), R(XmNshadowThickness, 0), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP), R(XmNmultiClick, XmMULTICLICK_DISCARD), PX(XmNlabelPixmap, 15), PX(XmNlabelInsensitivePixmap, 15), PX(XmNarmPixmap, 16)}, "", "foreground=#c0c0c0\tbackground=#c0c0c0", "", 0},
    {50, "MN_deviceMgMntLabel", LK_Label, "bulletin3", {R(XmNx, 20), R(XmNy, 245)}, "", "foreground=black\tbackground=#c0c0c0\tlabelString=Device\\nManagement\tfontList=-adobe-helvetica-bold-r-normal--12-120-75-75-p-70-iso8859-1", "", 0},
    {-1, "frame4", LK_Frame, "MN_bb", {R(XmNx, 308), R(XmNy, 10), R(XmNshadowThickness, 2), R(XmNshadowType, XmSHADOW_IN)}, "", "", "", 0},
    {-1, "bulletin4", LK_BulletinBoard, "frame4", {R(XmNwidth, 120), R(XmNheight, 280)}, "", "", "", 0},
    {51, "MN_statusHilightButton", LK_PushButton, "bulletin4", {R(XmNx, 10), R(XmNy, 10), R(XmNhighlightThickness, 0), R(XmNshadowThickness, 0), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP), R(XmNmultiClick, XmMULTICLICK_DISCARD), PX(XmNlabelPixmap, 13), PX(XmNlabelInsensitivePixmap, 13), PX(XmNarmPixmap, 14)}, "", "foreground=#c0c0c0\tbackground=#c0c0c0", "", 0},
    {52, "MN_statusLabel", LK_Label, "bulletin4", {R(XmNx, 40), R(XmNy, 110)}, "", "foreground=black\tbackground=#c0c0c0\tlabelString=Status\tfontList=-adobe-helvetica-bold-r-normal--12-120-75-75-p-70-iso8859-1", "", 0},
    {53, "MN_mediaHilightButton", LK_PushButton, "bulletin4", {R(XmNx, 10), R(XmNy, 130), R(XmNhighlightThickness, 0), R(XmNshadowThickness, 0), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP), R(XmNmultiClick, XmMULTICLICK_DISCARD), PX(XmNlabelPixmap, 21), PX(XmNlabelInsensitivePixmap, 21), PX(XmNarmPixmap, 22)}, "", "foreground=#c0c0c0\tbackground=#c0c0c0", "", 0},
    {54, "MN_mediaMgMntLabel", LK_Label, "bulletin4", {R(XmNx, 20), R(XmNy, 230)}, "", "foreground=black\tbackground=#c0c0c0\tlabelString=Media\\nManagement\tfontList=-adobe-helvetica-bold-r-normal--12-120-75-75-p-70-iso8859-1", "", 0},
    {-1, "frame5", LK_Frame, "MN_bb", {R(XmNx, 452), R(XmNy, 10), R(XmNshadowThickness, 2), R(XmNshadowType, XmSHADOW_IN)}, "", "", "", 0},
    {-1, "bulletin5", LK_BulletinBoard, "frame5", {R(XmNwidth, 120), R(XmNheight, 280), R(XmNmarginWidth, 10), R(XmNmarginHeight, 10), R(XmNresizePolicy, XmRESIZE_GROW)}, "", "", "", 0},
    {55, "MN_jobsHilightButton", LK_PushButton, "bulletin5", {R(XmNx, 10), R(XmNy, 10), R(XmNhighlightThickness, 0), R(XmNshadowThickness, 0), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP), R(XmNmultiClick, XmMULTICLICK_DISCARD), PX(XmNlabelPixmap, 23), PX(XmNlabelInsensitivePixmap, 23), PX(XmNarmPixmap, 24)}, "", "foreground=#c0c0c0\tbackground=#c0c0c0", "", 0},
    {56, "MN_jobMgMntLabel", LK_Label, "bulletin5", {R(XmNx, 20), R(XmNy, 110)}, "", "foreground=black\tbackground=#c0c0c0\tlabelString=Job\\nManagement\tfontList=-adobe-helvetica-bold-r-normal--12-120-75-75-p-70-iso8859-1", "", 0},
    {57, "MN_logsHilightButton", LK_PushButton, "bulletin5", {R(XmNx, 10), R(XmNy, 145), R(XmNhighlightThickness, 0), R(XmNshadowThickness, 0), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP), R(XmNmultiClick, XmMULTICLICK_DISCARD), PX(XmNlabelPixmap, 19), PX(XmNlabelInsensitivePixmap, 19), PX(XmNarmPixmap, 20)}, "", "foreground=#c0c0c0\tbackground=#c0c0c0", "", 0},
    {58, "MN_logsLabel", LK_Label, "bulletin5", {R(XmNx, 40), R(XmNy, 250)}, "", "foreground=black\tbackground=#c0c0c0\tlabelString=Logs\tfontList=-adobe-helvetica-bold-r-normal--12-120-75-75-p-70-iso8859-1", "", 0},
    {59, "MN_botForm", LK_Form, "form", {R(XmNnavigationType, XmNONE), R(XmNresizePolicy, XmRESIZE_GROW)}, "b=form l=form r=form", "", "", 0},
    {60, "MN_menuTipFrame", LK_Frame, "MN_botForm", {R(XmNshadowThickness, 2), R(XmNnavigationType, XmNONE), R(XmNmappedWhenManaged, False), R(XmNshadowType, XmSHADOW_IN)}, "t=@separator1+1 l=form", "", "", 0},
    {61, "MN_tipBar", LK_Label, "MN_menuTipFrame", {R(XmNalignment, XmALIGNMENT_BEGINNING), R(XmNrecomputeSize, True)}, "", "", "", 0},
    {62, "MN_logonNameFrame", LK_Frame, "MN_botForm", {R(XmNshadowType, XmSHADOW_IN)}, "t=@separator1+1 r=@MN_timeFrame", "", "", 0},
    {63, "MN_logonNameLabel", LK_Label, "MN_logonNameFrame", {}, "", "", "", 0},
    {64, "MN_timeFrame", LK_Frame, "MN_botForm", {R(XmNshadowThickness, 2), R(XmNnavigationType, XmNONE), R(XmNshadowType, XmSHADOW_IN)}, "t=@separator1+1 r=form", "", "", 0},
    {65, "MN_timeDate", LK_Label, "MN_timeFrame", {R(XmNalignment, XmALIGNMENT_END), R(XmNrecomputeSize, True)}, "", "labelString=", "", 0},
    {-1, "separator1", LK_Separator, "MN_botForm", {}, "t=form b=~form l=form r=form", "", "", 0},
};
// clang-format on

} // namespace

extern "C" {

// A handle's place is the first column of its row in kRows, not the row's position. The two agree
// up to 33; then form1, a row marked -1 that has no place here, shifts them, so
// MN_toolBackupButton is row 35 counted from 0 but handle 34, and MN_timeDate is row 74 but handle
// 65. Readers go by number, so a renumbered row hands them another widget without a compile error.
// The handles are null until create_MN_mainShell has run, and there is one block for the process,
// so a second run stores over the first one's handles.
Widget gMainWindowWidgets[MN_WIDGET_COUNT];

// Joins the picture descriptions in kIcons to the slots in gPixmaps, with one count for both. The
// 25 is written by hand here and in the size of gPixmaps, so a new picture needs a row in kIcons,
// a larger array and a larger count together. A count of 24 would leave out the last picture, the
// one MN_toolLogsButton shows, and 26 would reach past the end of both arrays. The unit is not
// const, unlike the tables around it, and gMainShellLayout and init_MN_mainShell_pixmaps both
// point to this same object, so they share one set of pictures.
LayoutUnitT gMainShellUnit = {"MN_mainShell", kIcons, 25, gPixmaps, 0, 0};

// The row count comes from sizeof and follows kRows by itself: 76 rows, 66 with a handle and 10
// marked -1, which are frames, bulletin boards, form1 and separator1. A new kept widget also needs
// MN_WIDGET_COUNT raised. In kRows a parent stands before its children, since Xt cannot create a
// child without its parent. Attachments and sub= may name a later row, as MN_bb does with
// MN_botForm, so they can be settled only once that widget exists. The extern declaration in the
// header gives this const external linkage; without it the table would be local to this file.
const LayoutTableT gMainShellLayout = {"create_MN_mainShell",
                                       MN_WIDGET_COUNT,
                                       kRows,
                                       static_cast<int>(sizeof kRows / sizeof kRows[0]),
                                       &gMainShellUnit,
                                       1,
                                       "MN_"};

/* init_MN_mainShell_pixmaps - makes the main window's pictures on the first call */
void init_MN_mainShell_pixmaps(Widget any) {
    // No flag is kept here: that a later call makes nothing rests on LayoutLoadPixmaps and the one
    // unit it is given, so pass gMainShellUnit itself and not a copy. Pixmaps are made for a
    // display, and a widget is how Xt code gets at one, so some widget must have been created
    // before this call; which one is left open, as the pictures do not belong to a widget. The
    // layout table points to the same unit, so the numbers written with PX in the rows refer to
    // the set that is made through this call.
    LayoutLoadPixmaps(&gMainShellUnit, any);
}

/* create_MN_mainShell - makes the main window and fills gMainWindowWidgets */
void create_MN_mainShell(Display* display, char* appName, int argc, char** argv) {
    // Nothing is returned; the caller finds the shell in gMainWindowWidgets[0] and the rest at
    // their own numbers. Row 0 has no name in the table, and its XmNargc and XmNargv entries hold
    // 0 with tags of their own, because the name, the argument count and the argument vector are
    // known only in this call and are passed along here. Xt puts the last two in the shell's
    // WM_COMMAND property for session managers. The display must already be open and initialised
    // for Xt. The block passed must have MN_WIDGET_COUNT places, the number of handles the table
    // declares.
    LayoutBuildInto(&gMainShellLayout, nullptr, display, appName, argc, argv, gMainWindowWidgets);
}

} // extern "C"
