/*
 * restorelayout - the widget tables and create functions of the restore window, its search and rename dialogs
 * and its pages (see restorelayout.h).
 */
#include "restorelayout.h"

#include <iterator>
#include <string>

#include <Xm/DialogS.h>
#include <Xm/ScrolledW.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>

// Lays out the restore window, its two dialogs and its three tab pages as data, and builds each
// from its table on request. A row gives a handle number or -1, a name, a kind, a parent, typed
// resources and strings for attachments and texts. A create function passes its layout table to
// LayoutBuild and returns the handle array, which the matching free function gives to LayoutFree.
// Widgets are reached by handle number, so rows, numbers and the header's counts must change
// together. Pictures come from two units, one shared by the window and the dialogs, the other by
// the pages.
#define R(name, value)                                                                                       \
    { name, static_cast<long>(value), LV_PLAIN }
// The number is the 1-based place of a picture in the icon list of the unit that the layout table
// points at. In the window's six-entry unit 6 is the last picture, in the pages' three-entry unit
// 3 is. The LV_PIXMAP mark tells it apart from a plain number, because the real Pixmap id exists
// only at run time, once the pictures have been made.
#define PX(name, number)                                                                                     \
    { name, number, LV_PIXMAP }
#define S(name, text)                                                                                        \
    { name, reinterpret_cast<long>(text), LV_STRING }

namespace {

// Rows refer to these entries by position, so putting one in the middle shifts the PX numbers of
// those behind it. The tool buttons in kRestoreShellRows use 2 to 5 and RS_serverComboBut uses 6.
// A new picture is best added at the end, with a longer pixmap array and a higher count in
// gRestoreShellUnit.
const LayoutIconT kRestoreShellUnitIcons[] = {{50, 50, 14, 1}, {24, 24, 3, 2}, {24, 24, 6, 3},
                                              {24, 24, 6, 4},  {24, 24, 7, 5}, {7, 9, 2, 6}};
// One slot for each icon above, in the same order. The array has static storage, so its slots
// start at zero and stay valid for the whole run, which the unit's pointer to it relies on.
Pixmap gRestoreShellUnitPixmaps[6];
// The third entry has the same values as the sixth of the window's list but is number 3 here, so a
// PX number means nothing without its unit: RS_serverComboBut asks for 6 and RST_methodComboBut
// for 3. The up buttons of the two date lines use 1 and the down buttons 2.
const LayoutIconT kRestoreTabsUnitIcons[] = {{7, 3, 2, 7}, {7, 3, 2, 8}, {7, 9, 2, 6}};
// Must keep the length of the icon list above and of the count 3 in gRestoreTabsUnit.
Pixmap gRestoreTabsUnitPixmaps[3];

// clang-format off
const LayoutWidgetT kRestoreShellRows[] = {
    {0, "RS_restoreShell", LK_TopLevelShell, nullptr, {R(XmNallowShellResize, True), R(XmNminWidth, 630), R(XmNminHeight, 300), R(XmNbaseWidth, 0), R(XmNbaseHeight, 0), R(XmNdeleteResponse, XmDO_NOTHING)}, "", "title=Halvoren Restore\ticonName=Halvoren Restore\tlabelFontList=*helv*med*r*normal*12*\tbuttonFontList=*helv*med*r*normal*12*\ttextFontList=*helv*med*r*normal*12*", "", 0},
    {1, "form", LK_Form, "RS_restoreShell", {R(XmNshadowThickness, 0), R(XmNnavigationType, XmNONE), R(XmNresizePolicy, XmRESIZE_GROW), R(XmNautoUnmanage, False)}, "", "", "", 0},
    {2, "logo", LK_Label, "form", {R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP)}, "t=~RS_toolbarFrame+8 r=form+10", "", "", 0},
    {3, "RS_menuBar", LK_MenuBar, "form", {R(XmNshadowThickness, 1), R(XmNmarginWidth, 2), R(XmNmarginHeight, 2)}, "t=form l=form r=form", "", "", 0},
    {4, "RS_fileCascade", LK_CascadeButton, "RS_menuBar", {R(XmNshadowThickness, 1), R(XmNmarginHeight, 0)}, "sub=menu", "labelString=File\tmnemonic=F", "RS_menuBar.", 0},
    {5, "menu", LK_PulldownMenu, "RS_menuBar", {R(XmNshadowThickness, 1)}, "", "", "", 0},
    {6, "RS_menuNewButton", LK_PushButton, "menu", {R(XmNshadowThickness, 1)}, "", "labelString=New\tmnemonic=N", "RS_menuBar.XmMenuShell.menu.", 0},
    {7, "RS_menuLoadButton", LK_PushButton, "menu", {R(XmNshadowThickness, 1)}, "", "labelString=Load\tmnemonic=L", "RS_menuBar.XmMenuShell.menu.", 0},
    {8, "RS_menuSaveButton", LK_PushButton, "menu", {R(XmNshadowThickness, 1)}, "", "labelString=Save\tmnemonic=S", "RS_menuBar.XmMenuShell.menu.", 0},
    {9, "RS_menuCloseButton", LK_PushButton, "menu", {R(XmNshadowThickness, 1)}, "", "labelString=Close\tmnemonic=C", "RS_menuBar.XmMenuShell.menu.", 0},
    {10, "RS_viewCascade", LK_CascadeButton, "RS_menuBar", {R(XmNshadowThickness, 1), R(XmNmarginHeight, 0)}, "sub=menu", "labelString=View\tmnemonic=V", "RS_menuBar.", 0},
    {11, "menu", LK_PulldownMenu, "RS_menuBar", {R(XmNshadowThickness, 1)}, "", "", "", 0},
    {12, "RS_menuSelectionsButton", LK_PushButton, "menu", {R(XmNshadowThickness, 1)}, "", "labelString=Selections\tmnemonic=S", "RS_menuBar.XmMenuShell.menu.", 0},
    {13, "RS_menuOptionsButton", LK_PushButton, "menu", {R(XmNshadowThickness, 1)}, "", "labelString=Restore Options\tmnemonic=R", "RS_menuBar.XmMenuShell.menu.", 0},
    {14, "RS_menuTargetButton", LK_PushButton, "menu", {R(XmNshadowThickness, 1)}, "", "labelString=Target Client\tmnemonic=T", "RS_menuBar.XmMenuShell.menu.", 0},
    {15, "RS_menuScheduleButton", LK_PushButton, "menu", {R(XmNshadowThickness, 1)}, "", "labelString=Schedule\tmnemonic=c", "RS_menuBar.XmMenuShell.menu.", 0},
    {16, "RS_menuAdvOptsButton", LK_PushButton, "menu", {R(XmNshadowThickness, 1)}, "", "labelString=Advanced Options\tmnemonic=A", "RS_menuBar.XmMenuShell.menu.", 0},
    {17, "RS_acceptCascade", LK_CascadeButton, "RS_menuBar", {R(XmNshadowThickness, 1), R(XmNmarginHeight, 0)}, "sub=menu", "labelString=Accept\tmnemonic=A", "RS_menuBar.", 0},
    {18, "menu", LK_PulldownMenu, "RS_menuBar", {R(XmNshadowThickness, 1)}, "", "", "", 0},
    {19, "RS_menuSubmitRestoreButton", LK_PushButton, "menu", {R(XmNshadowThickness, 1)}, "", "labelString=Submit restore\tmnemonic=S", "RS_menuBar.XmMenuShell.menu.", 0},
    {20, "RS_helpCascade", LK_CascadeButton, "RS_menuBar", {R(XmNshadowThickness, 1), R(XmNmarginHeight, 0)}, "sub=menu", "labelString=Help\tmnemonic=H", "RS_menuBar.", 0},
    {21, "menu", LK_PulldownMenu, "RS_menuBar", {R(XmNshadowThickness, 1)}, "", "", "", 0},
    {22, "RS_menuCurrentTopicButton", LK_PushButton, "menu", {R(XmNshadowThickness, 1)}, "", "labelString=Current Topic\tmnemonic=C\taccelerator=<Key>F1\tacceleratorText=F1", "RS_menuBar.XmMenuShell.menu.", 0},
    {23, "RS_menuHelpButton", LK_PushButton, "menu", {R(XmNshadowThickness, 1)}, "", "labelString=Help\tmnemonic=H", "RS_menuBar.XmMenuShell.menu.", 0},
    {24, "RS_toolbarFrame", LK_Frame, "form", {R(XmNshadowThickness, 2), R(XmNborderWidth, 0), R(XmNnavigationType, XmNONE), R(XmNmarginHeight, 3), R(XmNmarginWidth, 5)}, "t=@RS_menuBar l=form r=form", "", "", 0},
    {-1, "form3", LK_Form, "RS_toolbarFrame", {}, "", "", "", 0},
    {25, "RS_toolNewButton", LK_PushButton, "form3", {R(XmNx, 0), R(XmNy, 0), R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 2), PX(XmNlabelInsensitivePixmap, 2)}, "t=form l=form", "labelString=B", "", 0},
    {26, "RS_toolLoadButton", LK_PushButton, "form3", {R(XmNx, 28), R(XmNy, 0), R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 3), PX(XmNlabelInsensitivePixmap, 3)}, "t=form l=@RS_toolNewButton", "labelString=E", "", 0},
    {27, "RS_toolSaveButton", LK_PushButton, "form3", {R(XmNx, 56), R(XmNy, 0), R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 4), PX(XmNlabelInsensitivePixmap, 4)}, "t=form l=@RS_toolLoadButton", "labelString=S", "", 0},
    {28, "RS_toolSubmitButton", LK_PushButton, "form3", {R(XmNx, 89), R(XmNy, 0), R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 5), PX(XmNlabelInsensitivePixmap, 5)}, "t=form l=@RS_toolSaveButton+5", "labelString=G", "", 0},
    {-1, "RS_comboForm", LK_Form, "form", {R(XmNresizePolicy, XmRESIZE_GROW)}, "t=@RS_toolbarFrame b=@RS_botForm l=form r=form", "", "", 0},
    {-1, "RS_serverSelectionLab", LK_Label, "RS_comboForm", {}, "t=form+14 l=form+10", "labelString=Server Selection", "", 0},
    {-1, "RS_serverComboFrame", LK_Frame, "RS_comboForm", {R(XmNshadowThickness, 2), R(XmNshadowType, XmSHADOW_IN)}, "t=form+12 l=@RS_serverSelectionLab+5", "", "", 0},
    {-1, "form2", LK_Form, "RS_serverComboFrame", {R(XmNresizePolicy, XmRESIZE_NONE)}, "", "", "", 0},
    {29, "RS_serverSelectionInput", LK_TextField, "form2", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 0), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3), R(XmNeditable, False), R(XmNcolumns, 12)}, "t=form b=form l=form r=@RS_serverComboBut", "background=white\tvalue=localhost", "", 0},
    {30, "RS_serverComboBut", LK_PushButton, "form2", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 6)}, "t=form b=form r=form", "", "", 0},
    {-1, "RS_jobTitleLab", LK_Label, "RS_comboForm", {}, "t=form+14 l=@RS_serverComboFrame+20", "labelString=Job Title", "", 0},
    {31, "RS_jobTitleInput", LK_TextField, "RS_comboForm", {R(XmNshadowThickness, 2), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3), R(XmNcolumns, 1)}, "t=form+10 l=@RS_jobTitleLab r=form+10", "background=white", "", 0},
    {33, "RS_serverList", LK_ScrolledList, "RS_comboForm", {R(XmNvisibleItemCount, 5), R(XmNlistSizePolicy, XmRESIZE_IF_POSSIBLE)}, "", "background=white\titemCount=2\titems=localhost,backupserver", "RS_serverListSW.", 0},
    {32, "RS_serverListSW", LK_ListWindow, "RS_comboForm", {R(XmNmappedWhenManaged, False)}, "t=@RS_serverComboFrame l=~RS_serverComboFrame r=~RS_serverComboFrame", "", "", 0},
    {34, "tabForm", LK_Form, "RS_comboForm", {R(XmNnavigationType, XmNONE), R(XmNresizePolicy, XmRESIZE_GROW)}, "t=@RS_serverComboFrame+5 b=form l=form r=form", "", "", 0},
    {35, "RS_botForm", LK_Form, "form", {R(XmNnavigationType, XmNONE), R(XmNresizePolicy, XmRESIZE_GROW)}, "b=form l=form r=form", "", "", 0},
    {36, "RS_menuTipFrame", LK_Frame, "RS_botForm", {R(XmNshadowThickness, 2), R(XmNnavigationType, XmNONE), R(XmNmappedWhenManaged, False), R(XmNshadowType, XmSHADOW_IN)}, "t=@separator1+1 l=form", "", "", 0},
    {37, "RS_tipBar", LK_Label, "RS_menuTipFrame", {R(XmNalignment, XmALIGNMENT_BEGINNING), R(XmNrecomputeSize, True)}, "", "", "", 0},
    {38, "RS_logonNameFrame", LK_Frame, "RS_botForm", {R(XmNshadowType, XmSHADOW_IN)}, "t=@separator1+1 r=@RS_timeFrame", "", "", 0},
    {39, "RS_logonNameLabel", LK_Label, "RS_logonNameFrame", {}, "", "", "", 0},
    {40, "RS_timeFrame", LK_Frame, "RS_botForm", {R(XmNshadowThickness, 2), R(XmNnavigationType, XmNONE), R(XmNshadowType, XmSHADOW_IN)}, "t=@separator1+1 r=form", "", "", 0},
    {41, "RS_timeDate", LK_Label, "RS_timeFrame", {R(XmNalignment, XmALIGNMENT_END), R(XmNrecomputeSize, True)}, "", "labelString=<>", "", 0},
    {-1, "separator1", LK_Separator, "RS_botForm", {}, "t=form b=~form l=form r=form", "", "", 0},
};

// The first row has no parent name, so it hangs below the widget given to create_RS_searchShell.
// XmNautoUnmanage is False on the form because Motif would otherwise take the dialog down when one
// of its buttons is pressed; with it off, the callbacks of Search and Cancel must do that
// themselves. The text field is attached on both sides, so it takes up the extra width when the
// shell is resized. The button row hangs from the bottom right corner and needs no link to the
// checks at the left.
const LayoutWidgetT kSearchRows[] = {
    {0, "RS_searchShell", LK_DialogShell, nullptr, {R(XmNallowShellResize, True), R(XmNminWidth, 350), R(XmNminHeight, 100)}, "", "title=Halvoren Restore Search", "", 0},
    {1, "searchDialog", LK_Form, "RS_searchShell", {R(XmNautoUnmanage, False)}, "", "", "", 0},
    {-1, "RS_searchStringLab", LK_Label, "searchDialog", {}, "t=form+10 l=form+5", "labelString=Search String", "", 0},
    {2, "RS_searchStringInput", LK_TextField, "searchDialog", {R(XmNhighlightThickness, 2), R(XmNshadowThickness, 2), R(XmNcolumns, 40), R(XmNmarginHeight, 2), R(XmNmarginWidth, 2)}, "t=form+5 l=@RS_searchStringLab+5 r=form+5", "background=white", "", 0},
    {3, "RS_regexSearchChk", LK_ToggleButton, "searchDialog", {}, "t=@RS_searchStringInput+5 l=form+5", "labelString=Regular Expression Search\tselectColor=red", "", 0},
    {4, "RS_caseSensitiveChk", LK_ToggleButton, "searchDialog", {}, "t=@RS_regexSearchChk b=form+5 l=form+5", "labelString=Case Sensitive\tselectColor=red", "", 0},
    {-1, "rowcol2", LK_RowColumn, "searchDialog", {R(XmNorientation, XmHORIZONTAL)}, "b=form+5 r=form+5", "", "", 0},
    {5, "RS_searchOkBut", LK_PushButton, "rowcol2", {R(XmNalignment, XmALIGNMENT_CENTER)}, "", "labelString=Search", "", 0},
    {6, "RS_searchCancelBut", LK_PushButton, "rowcol2", {R(XmNalignment, XmALIGNMENT_CENTER)}, "", "labelString=Cancel", "", 0},
};

// The two lines are tied to each other so that they stay aligned in any font. RS_newNameInput
// starts 10 pixels right of the Rename check, and RS_newLocationInput takes the same left edge
// through the ~ form of attachment. RS_relocateChk in turn takes its top from RS_newLocationInput,
// a row further down, so an attachment may name a widget that is listed later. XmPACK_COLUMN gives
// OK and Cancel equal widths. As in the search dialog, pressing a button does not take the form
// down by itself.
const LayoutWidgetT kRenameRows[] = {
    {0, "RS_renameShell", LK_DialogShell, nullptr, {R(XmNallowShellResize, True), R(XmNminWidth, 300), R(XmNminHeight, 100)}, "", "title=Halvoren Restore Rename", "", 0},
    {1, "renameDialog", LK_Form, "RS_renameShell", {R(XmNmarginWidth, 5), R(XmNmarginHeight, 5), R(XmNresizePolicy, XmRESIZE_GROW), R(XmNautoUnmanage, False)}, "", "", "", 0},
    {2, "RS_renameChk", LK_ToggleButton, "renameDialog", {}, "t=form+5 l=form", "labelString=Rename to\tselectColor=red", "", 0},
    {3, "RS_relocateChk", LK_ToggleButton, "renameDialog", {}, "t=~RS_newLocationInput l=form", "labelString=Relocate to\tselectColor=red", "", 0},
    {4, "RS_newNameInput", LK_TextField, "renameDialog", {R(XmNhighlightThickness, 2), R(XmNshadowThickness, 2), R(XmNmarginHeight, 2), R(XmNmarginWidth, 2)}, "t=form+5 l=@RS_renameChk+10 r=form+5", "background=white", "", 0},
    {5, "RS_newLocationInput", LK_TextField, "renameDialog", {R(XmNhighlightThickness, 2), R(XmNshadowThickness, 2), R(XmNmarginHeight, 2), R(XmNmarginWidth, 2)}, "t=@RS_newNameInput+5 l=~RS_newNameInput r=form+5", "background=white", "", 0},
    {-1, "rowcol1", LK_RowColumn, "renameDialog", {R(XmNorientation, XmHORIZONTAL), R(XmNpacking, XmPACK_COLUMN)}, "t=@RS_newLocationInput+10 b=form+5 r=form+5", "", "", 0},
    {6, "RS_renameOkBut", LK_PushButton, "rowcol1", {R(XmNalignment, XmALIGNMENT_CENTER)}, "", "labelString=OK", "", 0},
    {7, "RS_renameCancelBut", LK_PushButton, "rowcol1", {R(XmNalignment, XmALIGNMENT_CENTER)}, "", "labelString=Cancel", "", 0},
};

// setForm is fixed to the bottom and contentsForm fills what is left above it; within that,
// filterOpts keeps to the right and the drawing area stretches. The bars leave the corner free:
// vertSb is 15 wide and 5 from the right edge, so horizSb stops at 20. The date lines share their
// right edge, which lines up the year fields although From is wider than To: 32 + 86 gives 118 on
// one line, 18 + 86 gives 104 on the other. A new selection method needs both another item and a
// higher itemCount.
const LayoutWidgetT kRestoSelectionRows[] = {
    {0, "restoSelectionTab", LK_Form, nullptr, {R(XmNautoUnmanage, False)}, "", "", "", 0},
    {1, "setForm", LK_Form, "restoSelectionTab", {R(XmNx, 0), R(XmNy, 220), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNresizePolicy, XmRESIZE_GROW), R(XmNautoUnmanage, False), R(XmNhorizontalSpacing, 0), R(XmNverticalSpacing, 0)}, "b=form+5 l=form r=form", "", "", 0},
    {-1, "RST_restoreSelSetLabel", LK_Label, "setForm", {}, "t=form+10 l=form+5", "labelString=Restore Selection Set", "", 0},
    {-1, "frame5", LK_Frame, "setForm", {R(XmNshadowThickness, 2), R(XmNshadowType, XmSHADOW_IN)}, "t=form+10 l=@RST_restoreSelSetLabel+10", "", "", 0},
    {2, "RST_selectionSetNameTxt", LK_Label, "frame5", {R(XmNwidth, 140), R(XmNalignment, XmALIGNMENT_BEGINNING), R(XmNrecomputeSize, False)}, "", "labelString=<>", "", 0},
    {3, "RST_selectionSetLoadBut", LK_PushButton, "setForm", {R(XmNshadowThickness, 2)}, "t=form+10 l=@frame5+15", "labelString=Load", "", 0},
    {4, "RST_selectionSetSaveBut", LK_PushButton, "setForm", {R(XmNshadowThickness, 2)}, "t=form+10 l=@RST_selectionSetLoadBut+10", "labelString=Save As", "", 0},
    {5, "RST_selectionSetDeleteBut", LK_PushButton, "setForm", {R(XmNshadowThickness, 2)}, "t=form+10 l=@RST_selectionSetSaveBut+10", "labelString=Delete", "", 0},
    {6, "RST_selectionSetModifyChk", LK_ToggleButton, "setForm", {}, "t=form+10 l=@RST_selectionSetDeleteBut+10", "labelString=Modify\tselectColor=red", "", 0},
    {7, "contentsForm", LK_Form, "restoSelectionTab", {}, "t=form b=@setForm l=form r=form", "", "", 0},
    {-1, "RST_selectionMethodLab", LK_Label, "contentsForm", {}, "t=form+7 l=form+5", "labelString=Selection Method", "", 0},
    {-1, "frame7", LK_Frame, "contentsForm", {R(XmNx, 112), R(XmNy, 5), R(XmNshadowThickness, 2), R(XmNshadowType, XmSHADOW_IN)}, "t=form+5 l=@RST_selectionMethodLab+5", "", "", 0},
    {-1, "form8", LK_Form, "frame7", {R(XmNresizePolicy, XmRESIZE_NONE)}, "", "", "", 0},
    {8, "RST_methodSelectionInput", LK_TextField, "form8", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 0), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3), R(XmNeditable, False)}, "t=form b=form l=form r=@RST_methodComboBut", "background=white", "", 0},
    {9, "RST_methodComboBut", LK_PushButton, "form8", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 3), PX(XmNlabelInsensitivePixmap, 3)}, "t=form b=form r=form", "", "", 0},
    {10, "RST_methodList", LK_ScrolledList, "contentsForm", {R(XmNvisibleItemCount, 5), R(XmNlistSizePolicy, XmRESIZE_IF_POSSIBLE)}, "", "background=white\titemCount=5\titems=By Data,By Media,By Save Sets,By Backup,By Group of Media", "RST_methodListSW.", 0},
    {-1, "RST_methodListSW", LK_ListWindow, "contentsForm", {R(XmNmappedWhenManaged, False)}, "t=@frame7 l=~frame7 r=~frame7", "", "", 0},
    {-1, "form3", LK_Form, "contentsForm", {R(XmNautoUnmanage, False)}, "t=@frame7+5 b=form l=form+5 r=@filterOpts+5", "", "", 0},
    {-1, "frame4", LK_Frame, "form3", {}, "t=form+5 b=@horizSb l=form+5 r=@vertSb", "", "", 0},
    {11, "RST_selectionDa", LK_DrawingArea, "frame4", {R(XmNshadowThickness, 0)}, "", "background=white", "", 0},
    {12, "vertSb", LK_ScrollBar, "form3", {R(XmNwidth, 15)}, "t=form+5 b=form+20 r=form+5", "", "", 0},
    {13, "horizSb", LK_ScrollBar, "form3", {R(XmNheight, 15), R(XmNorientation, XmHORIZONTAL)}, "b=form+5 l=form+5 r=form+20", "", "", 0},
    {14, "filterOpts", LK_Frame, "contentsForm", {R(XmNwidth, -1), R(XmNmarginHeight, 5), R(XmNmarginWidth, 5)}, "t=@frame7+5 b=form r=form+5", "", "", 0},
    {-1, "RST_filterOptionsLab", LK_Label, "filterOpts", {R(XmNchildType, XmFRAME_TITLE_CHILD)}, "", "labelString=Filter Options", "", 0},
    {-1, "form1", LK_Form, "filterOpts", {R(XmNmarginWidth, 10), R(XmNmarginHeight, 10)}, "", "", "", 0},
    {15, "RST_byDateChk", LK_ToggleButton, "form1", {R(XmNx, 0), R(XmNy, 5)}, "t=form+5 l=form", "labelString=By Date Range\tselectColor=red", "", 0},
    {16, "RST_fromDateForm", LK_Form, "form1", {}, "t=@RST_byDateChk l=form+40", "", "", 0},
    {-1, "RST_fromDateLabel", LK_Label, "RST_fromDateForm", {R(XmNx, 0), R(XmNy, 6)}, "t=form+6 l=form", "labelString=From", "", 0},
    {17, "RST_fromDayInput", LK_TextField, "RST_fromDateForm", {R(XmNx, 32), R(XmNy, 0), R(XmNmaxLength, 3), R(XmNcolumns, 2), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3)}, "t=form l=@RST_fromDateLabel", "background=white", "", 0},
    {-1, "RST_slash1Lab", LK_Label, "RST_fromDateForm", {R(XmNx, 60), R(XmNy, 6)}, "t=form+6 l=@RST_fromDayInput", "labelString=/", "", 0},
    {18, "RST_fromMonthInput", LK_TextField, "RST_fromDateForm", {R(XmNx, 68), R(XmNy, 0), R(XmNmaxLength, 2), R(XmNcolumns, 4), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3)}, "t=form l=@RST_slash1Lab", "background=white", "", 0},
    {-1, "RST_slash2Lab", LK_Label, "RST_fromDateForm", {R(XmNx, 110), R(XmNy, 6)}, "t=form+6 l=@RST_fromMonthInput", "labelString=/", "", 0},
    {19, "RST_fromYearInput", LK_TextField, "RST_fromDateForm", {R(XmNx, 118), R(XmNy, 0), R(XmNmaxLength, 4), R(XmNcolumns, 4), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3)}, "t=form l=@RST_slash2Lab", "background=white", "", 0},
    {20, "RST_fromUpButton", LK_PushButton, "RST_fromDateForm", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 1), PX(XmNlabelInsensitivePixmap, 1)}, "t=form+2 l=@RST_fromYearInput", "", "", 0},
    {21, "RST_fromDownButton", LK_PushButton, "RST_fromDateForm", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 2), PX(XmNlabelInsensitivePixmap, 2)}, "b=form+2 l=@RST_fromYearInput", "", "", 0},
    {22, "RST_toDateForm", LK_Form, "form1", {R(XmNshadowThickness, 0)}, "t=@RST_fromDateForm+5 r=~RST_fromDateForm", "", "", 0},
    {-1, "RST_toDateLabel", LK_Label, "RST_toDateForm", {R(XmNx, 0), R(XmNy, 6)}, "t=form+6 l=form", "labelString=To", "RST_toDateForm.", 0},
    {23, "RST_toDayInput", LK_TextField, "RST_toDateForm", {R(XmNx, 18), R(XmNy, 0), R(XmNmaxLength, 2), R(XmNcolumns, 2), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3)}, "t=form l=@RST_toDateLabel", "background=white", "RST_toDateForm.", 0},
    {-1, "RST_slash3Lab", LK_Label, "RST_toDateForm", {R(XmNx, 46), R(XmNy, 6)}, "t=form+6 l=@RST_toDayInput", "labelString=/", "RST_toDateForm.", 0},
    {24, "RST_toMonthInput", LK_TextField, "RST_toDateForm", {R(XmNx, 54), R(XmNy, 0), R(XmNmaxLength, 2), R(XmNcolumns, 4), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3)}, "t=form l=@RST_slash3Lab", "background=white", "RST_toDateForm.", 0},
    {-1, "RST_slash4Lab", LK_Label, "RST_toDateForm", {R(XmNx, 96), R(XmNy, 6)}, "t=form+6 l=@RST_toMonthInput", "labelString=/", "RST_toDateForm.", 0},
    {25, "RST_toYearInput", LK_TextField, "RST_toDateForm", {R(XmNx, 104), R(XmNy, 0), R(XmNmaxLength, 4), R(XmNcolumns, 4), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3)}, "t=form l=@RST_slash4Lab", "background=white", "RST_toDateForm.", 0},
    {26, "RST_toUpBut", LK_PushButton, "RST_toDateForm", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 1), PX(XmNlabelInsensitivePixmap, 1)}, "t=form+2 l=@RST_toYearInput", "", "RST_toDateForm.", 0},
    {27, "RST_toDownBut", LK_PushButton, "RST_toDateForm", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 2), PX(XmNlabelInsensitivePixmap, 2)}, "b=form+2 l=@RST_toYearInput", "", "RST_toDateForm.", 0},
    {28, "RST_showOnlineStateChk", LK_ToggleButton, "form1", {R(XmNx, 0), R(XmNy, 95)}, "t=@RST_toDateForm+5 l=form", "labelString=Show On-line Status\tselectColor=red", "", 0},
    {29, "RST_applyFilterBut", LK_PushButton, "form1", {R(XmNx, 138), R(XmNy, 131), R(XmNshadowThickness, 2)}, "t=@RST_showOnlineStateChk+10 r=form", "labelString=Apply Filter", "", 0},
};

// The drawing area does not scroll by itself: the two bars are plain siblings of its frame, so
// their callbacks must redraw it at the new offset. The sizes fit together at the corner: horizSb1
// is 15 high and 5 above the bottom, vertSb1 ends on top of it, and horizSb1 stops 20 from the
// right, which is the 15 width of vertSb1 plus its 5 margin. Changing one bar's size means
// changing the other's offset too.
const LayoutWidgetT kRestoTargetRows[] = {
    {0, "restoTargetTab", LK_Form, nullptr, {R(XmNautoUnmanage, False)}, "", "", "", 0},
    {-1, "frame1", LK_Frame, "restoTargetTab", {}, "t=form+5 b=@horizSb1 l=form+5 r=@vertSb1", "", "", 0},
    {1, "RST_targetClientDa", LK_DrawingArea, "frame1", {R(XmNshadowThickness, 0)}, "", "background=white", "", 0},
    {2, "vertSb1", LK_ScrollBar, "restoTargetTab", {R(XmNwidth, 15)}, "t=form+5 b=@horizSb1 r=form+5", "", "", 0},
    {3, "horizSb1", LK_ScrollBar, "restoTargetTab", {R(XmNheight, 15), R(XmNorientation, XmHORIZONTAL)}, "b=form+5 l=form+5 r=form+20", "", "", 0},
};

// Row 0 is a scrolled window here, not a form as on the other pages, so the page can be smaller
// than its contents. In attachments @ means next to a widget and ~ means level with its same edge,
// with an offset after the plus. RST_userParm2Lab shows it: its top is ~RST_usePostChk+4, so with
// the check at 35 it lands at 39, and its left edge follows RST_userParm1Lab at 280. The two radio
// rows are named BKT_, not RST_, so a lookup by name must use that spelling.
const LayoutWidgetT kRestoAdOptsRows[] = {
    {0, "restoAdOptsTab", LK_ScrolledWindow, nullptr, {R(XmNshadowThickness, 0), R(XmNscrollingPolicy, XmAUTOMATIC)}, "", "", "", 0},
    {-1, "form9", LK_Form, "restoAdOptsTab", {R(XmNmarginWidth, 5), R(XmNmarginHeight, 5)}, "", "", "", 0},
    {1, "RST_compressionFrame", LK_Frame, "form9", {R(XmNx, 0), R(XmNy, 0)}, "t=form l=form r=form", "", "", 0},
    {-1, "RST_compressionLab", LK_Label, "RST_compressionFrame", {R(XmNchildType, XmFRAME_TITLE_CHILD)}, "", "labelString=Compression", "", 0},
    {-1, "form10", LK_Form, "RST_compressionFrame", {R(XmNmarginWidth, 5), R(XmNmarginHeight, 5)}, "", "", "", 0},
    {2, "RST_nwCompressChk", LK_ToggleButton, "form10", {R(XmNx, 0), R(XmNy, 0), R(XmNnavigationType, XmTAB_GROUP)}, "t=form l=form", "labelString=Network Compression\tselectColor=red", "", 0},
    {3, "RST_scriptsFrame", LK_Frame, "form9", {R(XmNx, 0)}, "t=@RST_compressionFrame+5 l=form r=form", "", "", 0},
    {-1, "RST_prePostScriptsLab", LK_Label, "RST_scriptsFrame", {R(XmNchildType, XmFRAME_TITLE_CHILD)}, "", "labelString=Pre and Post Scripts", "", 0},
    {-1, "form11", LK_Form, "RST_scriptsFrame", {R(XmNmarginWidth, 5), R(XmNmarginHeight, 5)}, "", "", "", 0},
    {4, "RST_usePreChk", LK_ToggleButton, "form11", {R(XmNx, 0), R(XmNy, 0), R(XmNnavigationType, XmTAB_GROUP)}, "t=form l=form", "labelString=Use Pre Script\tselectColor=red", "", 0},
    {5, "RST_preNameInput", LK_TextField, "form11", {R(XmNx, 121), R(XmNy, 0), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3)}, "t=~RST_usePreChk l=~RST_postNameInput", "background=white", "", 0},
    {-1, "RST_userParm1Lab", LK_Label, "form11", {R(XmNx, 280), R(XmNy, 4)}, "t=~RST_usePreChk+4 l=@RST_preNameInput+5", "labelString=User Parameter", "", 0},
    {6, "RST_preUserEntryTextInput", LK_TextField, "form11", {R(XmNx, 383), R(XmNy, 0), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3)}, "t=~RST_usePreChk l=@RST_userParm1Lab+5", "background=white", "", 0},
    {7, "RST_usePostChk", LK_ToggleButton, "form11", {R(XmNx, 0), R(XmNy, 35), R(XmNnavigationType, XmTAB_GROUP)}, "t=@RST_usePreChk+10 l=form", "labelString=Use Post Script\tselectColor=red", "", 0},
    {8, "RST_postNameInput", LK_TextField, "form11", {R(XmNx, 121), R(XmNy, 35), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3)}, "t=~RST_usePostChk l=@RST_usePostChk+5", "background=white", "", 0},
    {-1, "RST_userParm2Lab", LK_Label, "form11", {R(XmNx, 280), R(XmNy, 39)}, "t=~RST_usePostChk+4 l=~RST_userParm1Lab", "labelString=User Parameter", "", 0},
    {9, "RST_postUserEntryTextInput", LK_TextField, "form11", {R(XmNx, 383), R(XmNy, 35), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3)}, "t=~RST_usePostChk l=~RST_preUserEntryTextInput", "background=white", "", 0},
    {10, "RST_restoreTypeFrame", LK_Frame, "form9", {R(XmNx, 0), R(XmNy, 139)}, "t=@RST_scriptsFrame+5 l=form r=form", "", "", 0},
    {-1, "RST_restoreTypeLab", LK_Label, "RST_restoreTypeFrame", {R(XmNchildType, XmFRAME_TITLE_CHILD)}, "", "labelString=Restore Type", "", 0},
    {-1, "form2", LK_Form, "RST_restoreTypeFrame", {R(XmNmarginWidth, 5), R(XmNmarginHeight, 5)}, "", "", "", 0},
    {-1, "radioBox4", LK_RadioBox, "form2", {R(XmNx, 0), R(XmNy, 0), R(XmNnumColumns, 1), R(XmNspacing, 0), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0)}, "t=form l=form", "", "", 0},
    {11, "BKT_restoreSelectedRad", LK_ToggleButtonGadget, "radioBox4", {R(XmNmarginTop, 2), R(XmNmarginBottom, 2), R(XmNmarginLeft, 18), R(XmNmarginRight, 0), R(XmNmarginWidth, 2), R(XmNmarginHeight, 0)}, "", "labelString=Restore from selected backup\tselectColor=red", "", 0},
    {12, "BKT_restoreLatestRad", LK_ToggleButtonGadget, "radioBox4", {R(XmNx, 0), R(XmNy, 22), R(XmNmarginTop, 2), R(XmNmarginBottom, 2), R(XmNmarginLeft, 18), R(XmNmarginRight, 0), R(XmNmarginWidth, 2), R(XmNmarginHeight, 0)}, "", "labelString=Restore from latest backup\tselectColor=red", "", 0},
    {-1, "form4", LK_Form, "form9", {R(XmNx, 0), R(XmNy, 208), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNautoUnmanage, False), R(XmNhorizontalSpacing, 0), R(XmNverticalSpacing, 0)}, "t=@RST_restoreTypeFrame+5 l=form", "", "", 0},
    {-1, "RST_advOptsSetLab", LK_Label, "form4", {}, "t=form+10 l=form+5", "labelString=Advanced Opts Set", "", 0},
    {-1, "frame6", LK_Frame, "form4", {R(XmNshadowThickness, 2), R(XmNshadowType, XmSHADOW_IN)}, "t=form+10 l=@RST_advOptsSetLab+10", "", "", 0},
    {13, "RST_adOptsSetNameTxt", LK_Label, "frame6", {R(XmNwidth, 200), R(XmNalignment, XmALIGNMENT_BEGINNING), R(XmNrecomputeSize, False)}, "", "labelString=<>", "", 0},
    {14, "RST_adOptsSetLoadBut", LK_PushButton, "form4", {R(XmNshadowThickness, 2)}, "t=form+10 l=@frame6+15", "labelString=Load", "", 0},
    {15, "RST_adOptsSetSaveBut", LK_PushButton, "form4", {R(XmNshadowThickness, 2)}, "t=form+10 l=@RST_adOptsSetLoadBut+10", "labelString=Save As", "", 0},
    {16, "RST_adOptsSetDeleteBut", LK_PushButton, "form4", {R(XmNshadowThickness, 2)}, "t=form+10 l=@RST_adOptsSetSaveBut+10", "labelString=Delete", "", 0},
    {17, "RST_adOptsSetModifyChk", LK_ToggleButton, "form4", {}, "t=form+10 l=@RST_adOptsSetDeleteBut+10", "labelString=Modify\tselectColor=red", "", 0},
};
// clang-format on

/* WorkArea - gives a scrolled window its own scroll bars back with the named form as its work area */
void WorkArea(Widget window, const char* form) {
    // Both start as null so that they hold a defined value even if the query leaves them alone.
    Widget horizontal = nullptr, vertical = nullptr;
    // XmScrolledWindowSetAreas takes the bars and the work area in one call. The bars that the
    // window made for itself under XmAUTOMATIC must therefore be read first and handed back, or
    // the call would replace them with nothing.
    XtVaGetValues(window, XmNhorizontalScrollBar, &horizontal, XmNverticalScrollBar, &vertical, nullptr);
    // The leading * is a loose binding, so "form9" becomes "*form9" and is found at any depth. A
    // plain "form9" would match direct children only, while an automatic scrolled window keeps its
    // work area inside a clip window of its own.
    std::string path = std::string("*") + form;
    // XtNameToWidget returns null when no widget matches, and the window would then be given no
    // work area. The form name must therefore be spelled as in the table, and the form must
    // already have been built.
    XmScrolledWindowSetAreas(window, horizontal, vertical, XtNameToWidget(window, path.c_str()));
}

} // namespace

extern "C" {

// The window and both dialogs point at this one unit, although it carries the name of the search
// dialog alone. The count 6 has to match both the icon list and the pixmap array, since neither
// pointer carries a length. Unlike the layout tables it is not const, because it is working state
// shared by its users.
LayoutUnitT gRestoreShellUnit = {"RS_searchShell", kRestoreShellUnitIcons, 6, gRestoreShellUnitPixmaps, 0, 0};

/* init_RS_searchShell_pixmaps - makes the unit's pictures on the first call */
void init_RS_searchShell_pixmaps(Widget any) {
    // The widget is just handed on, and no window record is needed, so this may be called before
    // any of the three windows is built. Calls with different widgets all work on the same unit.
    LayoutLoadPixmaps(&gRestoreShellUnit, any);
}

// Used by the three pages and by create_restorePixmaps. In the page tables just
// kRestoSelectionRows has PX entries, so a change to the icons has to be checked against its combo
// and date buttons. The count 3 goes with both arrays, as in the window's unit.
LayoutUnitT gRestoreTabsUnit = {"restoAdOptsTab", kRestoreTabsUnitIcons, 3, gRestoreTabsUnitPixmaps, 0, 0};

/* init_restoAdOptsTab_pixmaps - makes the unit's pictures on the first call */
void init_restoAdOptsTab_pixmaps(Widget any) {
    // Loads the same unit as create_restorePixmaps, but through a widget that already exists and
    // without making a holder shell.
    LayoutLoadPixmaps(&gRestoreTabsUnit, any);
}

// The two counts differ on purpose. RS_WIDGET_COUNT is the number of handles, 42 for numbers 0 to
// 41, while std::size gives 49 rows, as seven rows are marked -1 and get no handle. Row order
// matters as well: four pulldown rows are all named "menu" and their buttons name just that as
// parent, so a button belongs to a menu by its place in the table. RS_serverList comes before its
// window RS_serverListSW because Motif makes that window along with the list.
const LayoutTableT gRestoreShellLayout = {"create_RS_restoreShell",
                                          RS_WIDGET_COUNT,
                                          kRestoreShellRows,
                                          static_cast<int>(std::size(kRestoreShellRows)),
                                          &gRestoreShellUnit,
                                          1,
                                          "RS_"};
// Nine rows give seven handles; the string label and the button row are the two without one. No
// row here has a picture, yet the table still names the window's unit.
const LayoutTableT gRestoreSearchShellLayout = {"create_RS_searchShell",
                                                RS_SEARCH_WIDGET_COUNT,
                                                kSearchRows,
                                                static_cast<int>(std::size(kSearchRows)),
                                                &gRestoreShellUnit,
                                                0,
                                                "RS_"};
// Nine rows give eight handles, since just the button row is marked -1. Giving that row a handle
// would need a new number in the header and a higher RS_RENAME_WIDGET_COUNT.
const LayoutTableT gRestoreRenameShellLayout = {"create_RS_renameShell",
                                                RS_RENAME_WIDGET_COUNT,
                                                kRenameRows,
                                                static_cast<int>(std::size(kRenameRows)),
                                                &gRestoreShellUnit,
                                                0,
                                                "RS_"};
// 46 rows give 30 handles; the other 16 are labels, frames and inner forms. RST_methodListSW is
// one of these, so code that wants to show the method list has to reach its window through the
// parent of handle 10. The server list differs, as its window has handle 32.
const LayoutTableT gRestoreSelectionTabLayout = {"create_restoSelectionTab",
                                                 RST_SELECTION_WIDGET_COUNT,
                                                 kRestoSelectionRows,
                                                 static_cast<int>(std::size(kRestoSelectionRows)),
                                                 &gRestoreTabsUnit,
                                                 0,
                                                 "RST_"};
// Five rows give four handles. The frame around the drawing area is the one without a number, and
// the scroll bars attach to the page or to each other, not to the frame.
const LayoutTableT gRestoreTargetTabLayout = {"create_restoTargetTab",
                                              RST_TARGET_WIDGET_COUNT,
                                              kRestoTargetRows,
                                              static_cast<int>(std::size(kRestoTargetRows)),
                                              &gRestoreTabsUnit,
                                              0,
                                              "RST_"};
// 31 rows give 18 handles. The inner form form9 has none, which is why WorkArea has to look it up
// by name.
const LayoutTableT gRestoreAdOptsTabLayout = {"create_restoAdOptsTab",
                                              RST_ADOPTS_WIDGET_COUNT,
                                              kRestoAdOptsRows,
                                              static_cast<int>(std::size(kRestoAdOptsRows)),
                                              &gRestoreTabsUnit,
                                              0,
                                              "RST_"};

// Holds the shell made by create_restorePixmaps and stays null until that has run. It has external
// linkage, so other code can use it.
Widget restorePixmaps;

/* create_restorePixmaps - makes the unit's holder shell and its pictures with it */
void create_restorePixmaps(Widget parent) {
    // One resource is set, and the count 1 passed below must grow with this array, as
    // XmCreateDialogShell cannot see its length.
    Arg args[1];
    XtSetArg(args[0], XmNallowShellResize, True);
    // The shell is created but neither managed nor popped up here, so nothing appears on the
    // screen; it serves as the widget the pictures are made with. The cast is needed because Motif
    // takes a plain char pointer for the name. Call this once: a second call would make another
    // shell and replace the handle.
    restorePixmaps = XmCreateDialogShell(parent, const_cast<char*>("restorePixmaps"), args, 1);
    // Must come after the shell exists, since the shell is the widget passed to the loader.
    LayoutLoadPixmaps(&gRestoreTabsUnit, restorePixmaps);
}

/* create_RS_restoreShell - the restore window: 42 handles, 32 the server list's scrolled window */
Widget* create_RS_restoreShell(Widget parent) {
    // The shell row sets XmNdeleteResponse to XmDO_NOTHING, so closing the window from the window
    // manager has no effect until a handler for it is added. The server list's window is managed
    // but has XmNmappedWhenManaged False: it takes part in the layout and stays invisible until it
    // is mapped.
    Widget* w = LayoutBuild(&gRestoreShellLayout, parent);
    // The index is the handle number, not the place in the table: RS_jobTitleInput is the 38th row
    // but handle 31. If the numbers change, this line must follow, or the text goes to another
    // widget. Motif copies the string, so passing a literal is fine, and the cast is there for its
    // char pointer parameter.
    XmTextFieldSetString(w[31], const_cast<char*>("No Title"));
    return w;
}

// Takes the array that create_RS_restoreShell returned, not a widget. The caller holds it until
// then and must not index it afterwards.
void free_RS_restoreShell(Widget* record) {
    LayoutFree(record);
}

/* create_RS_searchShell - the restore search dialog: 7 handles */
Widget* create_RS_searchShell(Widget parent) {
    // Nothing is filled in after the build, so both checks start off and the search field is empty
    // unless application resources say otherwise. The callbacks are for the caller to add through
    // the returned handles.
    return LayoutBuild(&gRestoreSearchShellLayout, parent);
}

void free_RS_searchShell(Widget* record) {
    LayoutFree(record);
}

/* create_RS_renameShell - the rename and relocate dialog: 8 handles */
Widget* create_RS_renameShell(Widget parent) {
    // Both checks and both fields start without a value from the table. The table also does not
    // tie a field to its check, so making a field depend on its check is up to the caller.
    return LayoutBuild(&gRestoreRenameShellLayout, parent);
}

void free_RS_renameShell(Widget* record) {
    LayoutFree(record);
}

/* create_restoSelectionTab - the restore selections page: 30 handles */
Widget* create_restoSelectionTab(Widget page) {
    // The given page is the parent of the top form, because row 0 has no parent name. The method
    // field is not editable and gets no text here, so a first method has to be written into handle
    // 8 by the caller.
    return LayoutBuild(&gRestoreSelectionTabLayout, page);
}

void free_restoSelectionTab(Widget* record) {
    LayoutFree(record);
}

/* create_restoTargetTab - the target client page: 4 handles */
Widget* create_restoTargetTab(Widget page) {
    // Handle 1 is the drawing area, 2 the vertical and 3 the horizontal bar. The bars come without
    // a range or callbacks, which the caller must set to fit what it draws.
    return LayoutBuild(&gRestoreTargetTabLayout, page);
}

void free_restoTargetTab(Widget* record) {
    LayoutFree(record);
}

/* create_restoAdOptsTab - the restore advanced options page: 18 handles */
Widget* create_restoAdOptsTab(Widget page) {
    // Must come first, as WorkArea needs both the scrolled window and the form inside it.
    Widget* w = LayoutBuild(&gRestoreAdOptsTabLayout, page);
    // w[0] is the scrolled window, since row 0 carries handle 0. The name must be that of the one
    // form directly below it in kRestoAdOptsRows; renaming that row without changing this text
    // would make the lookup fail.
    WorkArea(w[0], "form9");
    return w;
}

// Takes the same array that create_restoAdOptsTab returned; WorkArea changes the window's areas
// but not the array.
void free_restoAdOptsTab(Widget* record) {
    LayoutFree(record);
}

} // extern "C"
