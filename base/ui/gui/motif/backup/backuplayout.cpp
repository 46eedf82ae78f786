/*
 * backuplayout - the widget tables and create functions of the backup window, the backup options set row and
 * the set dialogs (see backuplayout.h).
 */
#include "backuplayout.h"

#include <iterator>

#include <Xm/DialogS.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>

// Describes the backup window, the options set row and two dialogs as constant tables, which
// LayoutBuild turns into widgets and a record of handles. A row gives the handle's index, or -1
// for a widget without one, then its name, kind, parent, resources, attachments and texts. Each
// layout ties a table to its handle count and to a picture unit; the set row and both dialogs
// share one unit. Callers reach a widget by its index in the record and give the record back to
// the matching free function. The cast to long lets enumerators, Booleans and plain numbers share
// one value field.
#define R(name, value)                                                                                       \
    { name, static_cast<long>(value), LV_PLAIN }
// The value is the number of a picture in the table's unit, not a Pixmap. The tables are constant
// and the pixmaps are made at run time, so a row can only name the picture, and LV_PIXMAP marks
// the value as one to be looked up.
#define PX(name, number)                                                                                     \
    { name, number, LV_PIXMAP }
#define S(name, text)                                                                                        \
    { name, reinterpret_cast<long>(text), LV_STRING }

namespace {

// The order of the entries is part of the table's meaning, because the PX entries in
// kBackupShellRows refer to pictures by number. A new entry put in the middle would shift the
// pictures of the toolbar and of the server button; one added at the end leaves those numbers
// alone. The length must agree with the pixmap array below and with the 6 in gBackupShellUnit.
const LayoutIconT kBackupShellUnitIcons[] = {{7, 9, 2, 6},   {24, 24, 7, 5}, {24, 24, 6, 3},
                                             {24, 24, 6, 4}, {24, 24, 3, 2}, {50, 50, 14, 1}};
// Holds one slot for each icon entry and starts as zeros, being static. It is not constant because
// the pixmaps need a running display and are made later.
Pixmap gBackupShellUnitPixmaps[6];
// No row in the set table or in the two dialog tables uses PX, so these pictures are not placed by
// the tables that name the unit. The three entries must agree with the array below and with the 3
// in gBackupTabsUnit.
const LayoutIconT kBackupTabsUnitIcons[] = {{7, 3, 2, 8}, {7, 3, 2, 7}, {7, 9, 2, 6}};
Pixmap gBackupTabsUnitPixmaps[3];

// clang-format off
const LayoutWidgetT kBackupShellRows[] = {
    {0, "BK_backupShell", LK_TopLevelShell, nullptr, {R(XmNallowShellResize, True), R(XmNminWidth, 630), R(XmNminHeight, 300), R(XmNbaseWidth, 0), R(XmNbaseHeight, 0), R(XmNdeleteResponse, XmDO_NOTHING)}, "", "title=Halvoren Backup\ticonName=Halvoren Backup\tlabelFontList=*helv*med*r*normal*12*\tbuttonFontList=*helv*med*r*normal*12*\ttextFontList=*helv*med*r*normal*12*", "", 0},
    {1, "BK_mainform", LK_Form, "BK_backupShell", {R(XmNshadowThickness, 0), R(XmNnavigationType, XmNONE), R(XmNresizePolicy, XmRESIZE_GROW), R(XmNautoUnmanage, False)}, "", "", "", 0},
    {2, "logo", LK_Label, "BK_mainform", {R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP)}, "t=~BK_toolbarFrame+8 r=form+10", "", "", 0},
    {3, "BK_menuBar", LK_MenuBar, "BK_mainform", {R(XmNshadowThickness, 1), R(XmNmarginWidth, 2), R(XmNmarginHeight, 2)}, "t=form l=form r=form", "", "", 0},
    {4, "BK_filecascade", LK_CascadeButton, "BK_menuBar", {R(XmNshadowThickness, 1), R(XmNmarginHeight, 0)}, "sub=BK_filemenu", "labelString=File\tmnemonic=F", "", 0},
    {5, "BK_filemenu", LK_PulldownMenu, "BK_menuBar", {R(XmNshadowThickness, 1)}, "", "", "", 0},
    {6, "BK_newmenuButton", LK_PushButton, "BK_filemenu", {R(XmNshadowThickness, 1)}, "", "labelString=New\tmnemonic=N", "", 0},
    {7, "BK_loadmenuButton", LK_PushButton, "BK_filemenu", {R(XmNshadowThickness, 1)}, "", "labelString=Load\tmnemonic=L", "", 0},
    {8, "BK_savemenuButton", LK_PushButton, "BK_filemenu", {R(XmNshadowThickness, 1)}, "", "labelString=Save\tmnemonic=S", "", 0},
    {9, "BK-closemenuButton", LK_PushButton, "BK_filemenu", {R(XmNshadowThickness, 1)}, "", "labelString=Close\tmnemonic=C", "", 0},
    {10, "BK_viewcascade", LK_CascadeButton, "BK_menuBar", {R(XmNshadowThickness, 1), R(XmNmarginHeight, 0)}, "sub=BK_viewmenu", "labelString=View\tmnemonic=V", "", 0},
    {11, "BK_viewmenu", LK_PulldownMenu, "BK_menuBar", {R(XmNshadowThickness, 1)}, "", "", "", 0},
    {12, "BK_selectionsmenuButton", LK_PushButton, "BK_viewmenu", {R(XmNshadowThickness, 1)}, "", "labelString=Selections\tmnemonic=S", "", 0},
    {13, "BK_optionsmenuButton", LK_PushButton, "BK_viewmenu", {R(XmNshadowThickness, 1)}, "", "labelString=Backup Options\tmnemonic=B", "", 0},
    {14, "BK_schedulemenuButton", LK_PushButton, "BK_viewmenu", {R(XmNshadowThickness, 1)}, "", "labelString=Schedule\tmnemonic=c", "", 0},
    {15, "BK_targetmenuButton", LK_PushButton, "BK_viewmenu", {R(XmNshadowThickness, 1)}, "", "labelString=Target\tmnemonic=T", "", 0},
    {16, "BK_advancedmenuButton", LK_PushButton, "BK_viewmenu", {R(XmNshadowThickness, 1)}, "", "labelString=Advanced Options\tmnemonic=A", "", 0},
    {17, "BK_acceptcascade", LK_CascadeButton, "BK_menuBar", {R(XmNshadowThickness, 1), R(XmNmarginHeight, 0)}, "sub=BK_acceptmenu", "labelString=Accept\tmnemonic=A", "", 0},
    {18, "BK_acceptmenu", LK_PulldownMenu, "BK_menuBar", {R(XmNshadowThickness, 1)}, "", "", "", 0},
    {19, "BK_submitmenuButton", LK_PushButton, "BK_acceptmenu", {R(XmNshadowThickness, 1)}, "", "labelString=Submit backup\tmnemonic=S", "", 0},
    {20, "BK_helpcascade", LK_CascadeButton, "BK_menuBar", {R(XmNshadowThickness, 1), R(XmNmarginHeight, 0)}, "sub=BK_helpmenu", "labelString=Help\tmnemonic=H", "", 0},
    {21, "BK_helpmenu", LK_PulldownMenu, "BK_menuBar", {R(XmNshadowThickness, 1)}, "", "", "", 0},
    {22, "BK_helpcurrentmenuButton", LK_PushButton, "BK_helpmenu", {R(XmNshadowThickness, 1)}, "", "labelString=Current Topic\tmnemonic=C\taccelerator=<Key>F1\tacceleratorText=F1", "", 0},
    {23, "BK_helpmenuButton", LK_PushButton, "BK_helpmenu", {R(XmNshadowThickness, 1)}, "", "labelString=Help\tmnemonic=H", "", 0},
    {24, "BK_toolbarFrame", LK_Frame, "BK_mainform", {R(XmNshadowThickness, 2), R(XmNborderWidth, 0), R(XmNnavigationType, XmNONE), R(XmNmarginHeight, 3), R(XmNmarginWidth, 5)}, "t=@BK_menuBar l=form r=form", "", "", 0},
    {-1, "BK_toolbarform", LK_Form, "BK_toolbarFrame", {}, "", "", "", 0},
    {25, "BK_toolnewButton", LK_PushButton, "BK_toolbarform", {R(XmNx, 0), R(XmNy, 0), R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 5), PX(XmNlabelInsensitivePixmap, 5)}, "t=form l=form", "labelString=B", "", 0},
    {26, "BK_toolLoadButton", LK_PushButton, "BK_toolbarform", {R(XmNx, 28), R(XmNy, 0), R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 3), PX(XmNlabelInsensitivePixmap, 3)}, "t=form l=@BK_toolnewButton", "labelString=E", "", 0},
    {27, "BK_toolSaveButton", LK_PushButton, "BK_toolbarform", {R(XmNx, 56), R(XmNy, 0), R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 4), PX(XmNlabelInsensitivePixmap, 4)}, "t=form l=@BK_toolLoadButton", "labelString=S", "", 0},
    {28, "BK_toolSubmitButton", LK_PushButton, "BK_toolbarform", {R(XmNx, 89), R(XmNy, 0), R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 2), PX(XmNlabelInsensitivePixmap, 2)}, "t=form l=@BK_toolSaveButton+5", "labelString=G", "", 0},
    {-1, "BK_comboForm", LK_Form, "BK_mainform", {R(XmNresizePolicy, XmRESIZE_GROW)}, "t=@BK_toolbarFrame+4 b=@BK_botForm l=form r=form", "", "", 0},
    {-1, "BK_serverSelectLab", LK_Label, "BK_comboForm", {}, "t=form+14 l=form+10", "labelString=Server Selection", "", 0},
    {-1, "BK_serverComboFrame", LK_Frame, "BK_comboForm", {R(XmNshadowThickness, 2), R(XmNshadowType, XmSHADOW_IN)}, "t=form+12 l=@BK_serverSelectLab+5", "", "", 0},
    {-1, "BK_serverComboForm", LK_Form, "BK_serverComboFrame", {R(XmNresizePolicy, XmRESIZE_NONE)}, "", "", "", 0},
    {29, "BK_serverSelectionInput", LK_TextField, "BK_serverComboForm", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 0), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3), R(XmNeditable, False), R(XmNcolumns, 12)}, "t=form b=form l=form r=@BK_serverComboButton", "background=white\tvalue=localhost", "", 0},
    {30, "BK_serverComboButton", LK_PushButton, "BK_serverComboForm", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 1)}, "t=form b=form r=form", "", "", 0},
    {31, "BK_jobTitleLab", LK_Label, "BK_comboForm", {}, "t=form+14 l=@BK_serverComboFrame+20", "labelString=Job Title", "", 0},
    {32, "BK_jobTitleInput", LK_TextField, "BK_comboForm", {R(XmNshadowThickness, 2), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3), R(XmNcolumns, 1)}, "t=form+10 l=@BK_jobTitleLab+5 r=form+10", "background=white", "", 0},
    {34, "BK_serverList", LK_ScrolledList, "BK_comboForm", {R(XmNvisibleItemCount, 5), R(XmNlistSizePolicy, XmRESIZE_IF_POSSIBLE)}, "", "background=white\titemCount=2\titems=localhost,backupserver", "", 0},
    {33, "BK_serverListSW", LK_ListWindow, "BK_comboForm", {R(XmNmappedWhenManaged, False)}, "t=@BK_serverComboFrame l=~BK_serverComboFrame r=~BK_serverComboFrame", "", "", 0},
    {35, "BK_tabForm", LK_Form, "BK_comboForm", {R(XmNnavigationType, XmNONE), R(XmNresizePolicy, XmRESIZE_GROW)}, "t=@BK_serverComboFrame+5 b=form l=form r=form", "", "", 0},
    {36, "BK_botForm", LK_Form, "BK_mainform", {R(XmNnavigationType, XmNONE), R(XmNresizePolicy, XmRESIZE_GROW)}, "b=form l=form r=form", "", "", 0},
    {37, "BK_menuTipFrame", LK_Frame, "BK_botForm", {R(XmNshadowThickness, 2), R(XmNnavigationType, XmNONE), R(XmNmappedWhenManaged, False), R(XmNshadowType, XmSHADOW_IN)}, "t=@separator1+1 l=form", "", "", 0},
    {38, "BK_tipBar", LK_Label, "BK_menuTipFrame", {R(XmNalignment, XmALIGNMENT_BEGINNING), R(XmNrecomputeSize, True)}, "", "", "", 0},
    {39, "BK_logonNameFrame", LK_Frame, "BK_botForm", {R(XmNshadowType, XmSHADOW_IN)}, "t=@separator1+1 r=@BK_timeFrame", "", "", 0},
    {40, "BK_logonNameLabel", LK_Label, "BK_logonNameFrame", {}, "", "", "", 0},
    {41, "BK_timeFrame", LK_Frame, "BK_botForm", {R(XmNshadowThickness, 2), R(XmNnavigationType, XmNONE), R(XmNshadowType, XmSHADOW_IN)}, "t=@separator1+1 r=form", "", "", 0},
    {42, "BK_timeDate", LK_Label, "BK_timeFrame", {R(XmNalignment, XmALIGNMENT_END), R(XmNrecomputeSize, True)}, "", "labelString=<>", "", 0},
    {-1, "separator1", LK_Separator, "BK_botForm", {}, "t=form b=~form l=form r=form", "", "", 0},
};

// The row is a chain from left to right: the label stands 5 from the form's edge, frame5 10 after
// the label, Load 15 after frame5, and each further button 10 after the one before. A widget put
// in between therefore needs the attachment of its right-hand neighbour changed too. The name
// label is 200 wide and does not recompute its size, so a longer or shorter set name does not push
// the buttons about. The top form has no shell above it, since it is built into a parent that the
// caller supplies.
const LayoutWidgetT kBackupSetRows[] = {
    {0, "BKT_backupSetForm", LK_Form, nullptr, {R(XmNx, 0), R(XmNy, 0), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNautoUnmanage, False), R(XmNhorizontalSpacing, 0), R(XmNverticalSpacing, 0)}, "", "", "", 0},
    {1, "BKT_backupSetLab", LK_Label, "BKT_backupSetForm", {}, "t=form+10 l=form+5", "labelString=Backup Options Set", "", 0},
    {-1, "frame5", LK_Frame, "BKT_backupSetForm", {R(XmNshadowThickness, 2), R(XmNshadowType, XmSHADOW_IN)}, "t=form+10 l=@BKT_backupSetLab+10", "", "", 0},
    {2, "BKT_backupSetNameTxt", LK_Label, "frame5", {R(XmNwidth, 200), R(XmNalignment, XmALIGNMENT_BEGINNING), R(XmNrecomputeSize, False)}, "", "labelString=<>", "", 0},
    {3, "BKT_backupSetLoadBut", LK_PushButton, "BKT_backupSetForm", {R(XmNshadowThickness, 2)}, "t=form+10 l=@frame5+15", "labelString=Load", "", 0},
    {4, "BKT_backupSetSaveBut", LK_PushButton, "BKT_backupSetForm", {R(XmNshadowThickness, 2)}, "t=form+10 l=@BKT_backupSetLoadBut+10", "labelString=Save As", "", 0},
    {5, "BKT_backupSetDeleteBut", LK_PushButton, "BKT_backupSetForm", {R(XmNshadowThickness, 2)}, "t=form+10 l=@BKT_backupSetSaveBut+10", "labelString=Delete", "", 0},
    {6, "BKT_backupSetModifyChk", LK_ToggleButton, "BKT_backupSetForm", {}, "t=form+10 l=@BKT_backupSetDeleteBut+10", "labelString=Modify\tselectColor=red", "", 0},
};

// The attachments work from the bottom right: Cancel is held by the form, OK stands left of
// Cancel, the separator lies above OK, and the holder takes what remains. When the dialog is
// resized, the holder thus gets the change and the buttons keep their place. The holder names
// separator2 one row before that widget appears, so attachments may refer forward, while a parent
// here comes before its children. XmNautoUnmanage is False because Motif would otherwise take the
// dialog down as soon as OK or Cancel is pressed, even if the input has to be refused.
const LayoutWidgetT kManageSchedRows[] = {
    {0, "BKT_manageSchedShell", LK_DialogShell, nullptr, {R(XmNwidth, 575), R(XmNheight, 380), R(XmNallowShellResize, True)}, "", "title=Manage Schedule Sets", "", 0},
    {1, "BKT_manageSchedDialog", LK_Form, "BKT_manageSchedShell", {R(XmNresizePolicy, XmRESIZE_GROW), R(XmNautoUnmanage, False)}, "", "", "", 0},
    {2, "BKT_schedHolder", LK_Form, "BKT_manageSchedDialog", {R(XmNresizePolicy, XmRESIZE_GROW)}, "t=form+5 b=@separator2+5 l=form+5 r=form+5", "", "", 0},
    {-1, "separator2", LK_Separator, "BKT_manageSchedDialog", {}, "b=@BKT_schedOkButton+5 l=form r=form", "", "", 0},
    {3, "BKT_schedOkButton", LK_PushButton, "BKT_manageSchedDialog", {}, "b=form+5 r=@BKT_schedCancelButton+5", "labelString=OK", "", 0},
    {4, "BKT_schedCancelButton", LK_PushButton, "BKT_manageSchedDialog", {}, "b=form+5 r=form+5", "labelString=Cancel", "", 0},
};

// This follows the schedule dialog row for row, with the same handle numbers, so index 2 is the
// holder, 3 is OK and 4 is Cancel in both. The height 550 is given to the shell and to the form
// and should be changed in both. The name separator1 also occurs in kBackupShellRows; the two do
// not meet, since each table is built by its own call.
const LayoutWidgetT kManageTargetRows[] = {
    {0, "BKT_manageTargetShell", LK_DialogShell, nullptr, {R(XmNwidth, 595), R(XmNheight, 550), R(XmNallowShellResize, True)}, "", "title=Manage Target Sets", "", 0},
    {1, "BKT_manageTargetDialog", LK_Form, "BKT_manageTargetShell", {R(XmNheight, 550), R(XmNresizePolicy, XmRESIZE_GROW), R(XmNautoUnmanage, False)}, "", "", "", 0},
    {2, "BKT_targetHolder", LK_Form, "BKT_manageTargetDialog", {R(XmNresizePolicy, XmRESIZE_GROW)}, "t=form+5 b=@separator1+5 l=form+5 r=form+5", "", "", 0},
    {-1, "separator1", LK_Separator, "BKT_manageTargetDialog", {}, "b=@BKT_targetOkButton+5 l=form r=form", "", "", 0},
    {3, "BKT_targetOkButton", LK_PushButton, "BKT_manageTargetDialog", {}, "b=form+5 r=@BKT_targetCancelButton+5", "labelString=OK", "", 0},
    {4, "BKT_targetCancelButton", LK_PushButton, "BKT_manageTargetDialog", {}, "b=form+5 r=form+5", "labelString=Cancel", "", 0},
};
// clang-format on

} // namespace

extern "C" {

// The count 6 is written by hand and has to follow the two arrays it describes. The unit is a
// single shared object: the init function below and gBackupShellLayout both point to it, so
// pictures made through one are there for the other.
LayoutUnitT gBackupShellUnit = {"BK_backupShell", kBackupShellUnitIcons, 6, gBackupShellUnitPixmaps, 0, 0};

/* init_BK_backupShell_pixmaps - makes the unit's pictures on the first call */
void init_BK_backupShell_pixmaps(Widget any) {
    // This function keeps no state of its own, so whatever makes later calls harmless is held in
    // the unit and handled by LayoutLoadPixmaps.
    LayoutLoadPixmaps(&gBackupShellUnit, any);
}

// The unit carries the name of the set form, but the layouts of the schedule and target dialogs
// point to it as well. A change to its icons therefore concerns three layouts.
LayoutUnitT gBackupTabsUnit = {"BKT_backupSetForm", kBackupTabsUnitIcons, 3, gBackupTabsUnitPixmaps, 0, 0};

/* init_BKT_backupSetForm_pixmaps - makes the unit's pictures on the first call */
void init_BKT_backupSetForm_pixmaps(Widget any) {
    // create_backupPixmaps loads the same unit, so the pictures come from whichever of the two is
    // called first.
    LayoutLoadPixmaps(&gBackupTabsUnit, any);
}

// The row count follows the table by itself, but BK_WIDGET_COUNT does not: it must stay above the
// highest index in the table. The indexes run from 0 to 42, which makes 43 handles, and six rows
// carry -1, so the table has 49 rows. A new row with -1 needs no other change, while a new handle
// needs the count raised. Index 33 comes after 34 because a Motif scrolled list creates its window
// along with the list; the window's row then carries the attachments and keeps the list unmapped
// at first.
const LayoutTableT gBackupShellLayout = {"create_BK_backupShell",
                                         BK_WIDGET_COUNT,
                                         kBackupShellRows,
                                         static_cast<int>(std::size(kBackupShellRows)),
                                         &gBackupShellUnit,
                                         6,
                                         "BK_"};
// The table has 8 rows for 7 handles, 0 to 6, since frame5 carries -1 and cannot be reached
// through the record.
const LayoutTableT gBackupSetFormLayout = {"create_BKT_backupSetForm",
                                           BKT_SET_WIDGET_COUNT,
                                           kBackupSetRows,
                                           static_cast<int>(std::size(kBackupSetRows)),
                                           &gBackupTabsUnit,
                                           0,
                                           "BKT_"};
// Five handles, 0 to 4, come from 6 rows, the separator being the one without an index.
const LayoutTableT gManageSchedShellLayout = {"create_BKT_manageSchedShell",
                                              BKT_SCHED_WIDGET_COUNT,
                                              kManageSchedRows,
                                              static_cast<int>(std::size(kManageSchedRows)),
                                              &gBackupTabsUnit,
                                              0,
                                              "BKT_"};
// The handle count is a constant separate from that of the schedule dialog, although both are 5
// now, so either dialog can gain a handle alone.
const LayoutTableT gManageTargetShellLayout = {"create_BKT_manageTargetShell",
                                               BKT_TARGETDLG_WIDGET_COUNT,
                                               kManageTargetRows,
                                               static_cast<int>(std::size(kManageTargetRows)),
                                               &gBackupTabsUnit,
                                               0,
                                               "BKT_"};

// Set by create_backupPixmaps and null until then. A second call would replace the handle with
// that of a new shell.
Widget backupPixmaps;

/* create_backupPixmaps - makes the unit's holder shell and its pictures with it */
void create_backupPixmaps(Widget parent) {
    Arg args[1];
    XtSetArg(args[0], XmNallowShellResize, True);
    // The shell comes first because loading the pictures needs a widget. A dialog shell appears
    // when a child of it is managed, and none is made here, so this one stays off the screen.
    backupPixmaps = XmCreateDialogShell(parent, const_cast<char*>("backupPixmaps"), args, 1);
    LayoutLoadPixmaps(&gBackupTabsUnit, backupPixmaps);
}

/* create_BK_backupShell - the backup window: 43 handles, 33 the server list's scrolled window */
Widget* create_BK_backupShell(Widget parent) {
    Widget* w = LayoutBuild(&gBackupShellLayout, parent);
    // Index 32 is BK_jobTitleInput in kBackupShellRows, so renumbering the rows means changing
    // this line as well. The text field copies the string, which makes passing a literal through
    // the cast harmless.
    XmTextFieldSetString(w[32], const_cast<char*>("No Title"));
    return w;
}

// Takes the record that create_BK_backupShell returned, not a widget; handles are to be read from
// it before this call, not after.
void free_BK_backupShell(Widget* record) {
    LayoutFree(record);
}

/* create_BKT_backupSetForm - the backup options set row: 7 handles */
Widget* create_BKT_backupSetForm(Widget parent) {
    // In the record, 2 is the label for the set's name, 3 to 5 are Load, Save As and Delete, and 6
    // is the Modify toggle.
    return LayoutBuild(&gBackupSetFormLayout, parent);
}

// Pairs with create_BKT_backupSetForm; the record must come from LayoutBuild, not from the
// caller's own array.
void free_BKT_backupSetForm(Widget* record) {
    LayoutFree(record);
}

/* create_BKT_manageSchedShell - the schedule sets dialog: 5 handles */
Widget* create_BKT_manageSchedShell(Widget parent) {
    // Index 0 is the dialog shell and 1 the form inside it. The table puts nothing into the holder
    // at index 2, which is the place for the schedule widgets.
    return LayoutBuild(&gManageSchedShellLayout, parent);
}

// Each record is separate, so freeing this one leaves the records of the other dialogs as they
// are.
void free_BKT_manageSchedShell(Widget* record) {
    LayoutFree(record);
}

/* create_BKT_manageTargetShell - the target sets dialog: 5 handles */
Widget* create_BKT_manageTargetShell(Widget parent) {
    // As in the schedule dialog, the holder at index 2 comes back empty, here for the target
    // widgets.
    return LayoutBuild(&gManageTargetShellLayout, parent);
}

// Pairs with create_BKT_manageTargetShell; the pointer must not be used for lookups afterwards.
void free_BKT_manageTargetShell(Widget* record) {
    LayoutFree(record);
}

} // extern "C"
