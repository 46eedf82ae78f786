/*
 * loglayout - the widget tables, pictures and create functions of the log window, its purge, source, dump,
 * save and view context dialogs and its filter dialog (see loglayout.h).
 */
#include "loglayout.h"

#include <iterator>

#include <Xm/ScrolledW.h>
#include <Xm/Xm.h>

// Builds the log window and its six dialogs from constant tables of rows, one table for each
// window. A row gives a widget's name, kind, parent, settings and form attachments, and its first
// number is the widget's slot in the record that a create function returns, or -1 when no handle
// is kept. Each create function passes its table to LayoutBuild, and the tables share one unit of
// six pictures. Callers reach widgets by slot, so renumbering a row changes what they get. The
// filter dialog alone needs a further step after the build, for its scrolled clients area.
#define R(name, value)                                                                                       \
    { name, static_cast<long>(value), LV_PLAIN }
// Pixmaps exist only once a display is open, so the entry holds a picture number and LV_PIXMAP
// marks it as one. Numbers start at 1: the drop-down button uses 4, the fourth icon, kept in slot
// 3 of the pixmap array, and 6 is the highest number with six icons. R, in contrast, casts to
// long, which takes integers, Booleans and Motif constants but does not compile for a pointer, so
// text belongs in the strings column.
#define PX(name, number)                                                                                     \
    { name, number, LV_PIXMAP }

namespace {

/* The application icon, Save, the filter, and the drop-down, up and down arrows. */
const LayoutIconT kSaveTagShellUnitIcons[] = {{50, 50, 14, 1}, {24, 24, 6, 3}, {24, 24, 8, 34},
                                              {7, 9, 2, 30},   {7, 3, 2, 35},  {7, 3, 2, 36}};
// One slot for each icon above, in the same order, so picture 2 is slot 1. Static storage starts
// them at zero, which X defines as None. The size 6 is repeated in gSaveTagShellUnit and must
// change together with the icon list. The windows share these pixmaps, so freeing one would take
// it from each button that shows it.
Pixmap gSaveTagShellUnitPixmaps[6];

// clang-format off
const LayoutWidgetT kLogShellRows[] = {
    {0, "LG_logShell", LK_TopLevelShell, nullptr, {R(XmNallowShellResize, True), R(XmNminWidth, 630), R(XmNminHeight, 300), R(XmNbaseWidth, 0), R(XmNbaseHeight, 0), R(XmNdeleteResponse, XmDO_NOTHING)}, "", "title=Halvoren Logs\ticonName=Halvoren Logs\tlabelFontList=*helv*med*r*normal*12*\tbuttonFontList=*helv*med*r*normal*12*\ttextFontList=*helv*med*r*normal*12*", "", 0},
    {1, "form", LK_Form, "LG_logShell", {R(XmNshadowThickness, 0), R(XmNnavigationType, XmNONE), R(XmNresizePolicy, XmRESIZE_GROW), R(XmNautoUnmanage, False)}, "", "", "", 0},
    {2, "logo", LK_Label, "form", {R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP)}, "t=~LG_toolbarFrame+8 r=form+10", "", "", 0},
    {3, "LG_menuBar", LK_MenuBar, "form", {R(XmNshadowThickness, 1), R(XmNmarginWidth, 2), R(XmNmarginHeight, 2)}, "t=form l=form r=form", "", "", 0},
    {4, "LG_filecascade", LK_CascadeButton, "LG_menuBar", {R(XmNshadowThickness, 1), R(XmNmarginHeight, 0)}, "sub=menu", "labelString=File\tmnemonic=F", "LG_menuBar.", 0},
    {5, "menu", LK_PulldownMenu, "LG_menuBar", {R(XmNshadowThickness, 1)}, "", "", "", 0},
    {6, "LG_menuCloseButton", LK_PushButton, "menu", {R(XmNshadowThickness, 1)}, "", "labelString=Close\tmnemonic=C", "LG_menuBar.XmMenuShell.menu.", 0},
    {7, "LG_viewcascade", LK_CascadeButton, "LG_menuBar", {R(XmNshadowThickness, 1), R(XmNborderWidth, 0), R(XmNmarginHeight, 0)}, "sub=menu", "labelString=View\tmnemonic=V", "LG_menuBar.", 0},
    {8, "menu", LK_PulldownMenu, "LG_menuBar", {R(XmNshadowThickness, 1)}, "", "", "", 0},
    {9, "LG_menuFiltersButton", LK_PushButton, "menu", {R(XmNshadowThickness, 1)}, "", "labelString=Set Filters\tmnemonic=F", "LG_menuBar.XmMenuShell.menu.", 0},
    {10, "LG_optionscascade", LK_CascadeButton, "LG_menuBar", {R(XmNshadowThickness, 1), R(XmNmarginHeight, 0)}, "sub=LG_menuPurgeButton", "labelString=Options\tmnemonic=O", "LG_menuBar.", 0},
    {11, "LG_menuPurgeButton", LK_PulldownMenu, "LG_menuBar", {R(XmNshadowThickness, 1)}, "", "", "", 0},
    {12, "LG_menuDumpButton", LK_PushButton, "LG_menuPurgeButton", {R(XmNshadowThickness, 1)}, "", "labelString=Dump Log To File\tmnemonic=D", "LG_menuBar.XmMenuShell.LG_menuPurgeButton.", 0},
    {13, "LG_menuSourceButton", LK_PushButton, "LG_menuPurgeButton", {R(XmNshadowThickness, 1)}, "", "labelString=Select logs source\tmnemonic=S", "LG_menuBar.XmMenuShell.LG_menuPurgeButton.", 0},
    {14, "LG_menuPurgeButton", LK_PushButton, "LG_menuPurgeButton", {R(XmNshadowThickness, 1)}, "", "labelString=Purge logs\tmnemonic=P", "LG_menuBar.XmMenuShell.LG_menuPurgeButton.", 0},
    {15, "LG_helpcascade", LK_CascadeButton, "LG_menuBar", {R(XmNshadowThickness, 1), R(XmNmarginHeight, 0)}, "sub=menu", "labelString=Help\tmnemonic=H", "LG_menuBar.", 0},
    {16, "menu", LK_PulldownMenu, "LG_menuBar", {R(XmNshadowThickness, 1)}, "", "", "", 0},
    {17, "LG_menuCurrentTopicButton", LK_PushButton, "menu", {R(XmNshadowThickness, 1)}, "", "labelString=Current Topic\tmnemonic=C\taccelerator=<Key>F1\tacceleratorText=F1", "LG_menuBar.XmMenuShell.menu.", 0},
    {18, "LG_menuHelpButton", LK_PushButton, "menu", {R(XmNshadowThickness, 1)}, "", "labelString=Help\tmnemonic=H", "LG_menuBar.XmMenuShell.menu.", 0},
    {19, "LG_toolbarFrame", LK_Frame, "form", {R(XmNshadowThickness, 2), R(XmNborderWidth, 0), R(XmNnavigationType, XmNONE), R(XmNmarginHeight, 3), R(XmNmarginWidth, 5)}, "t=@LG_menuBar l=form r=form", "", "", 0},
    {-1, "form1", LK_Form, "LG_toolbarFrame", {}, "", "", "", 0},
    {20, "LG_toolFilterButton", LK_PushButton, "form1", {R(XmNx, 0), R(XmNy, 0), R(XmNwidth, 28), R(XmNheight, 28), R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 3), PX(XmNlabelInsensitivePixmap, 3)}, "t=form l=form", "labelString=F", "", 0},
    {21, "LG_toolDumpButton", LK_PushButton, "form1", {R(XmNx, 28), R(XmNy, 0), R(XmNwidth, 28), R(XmNheight, 28), R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 2)}, "t=form l=@LG_toolFilterButton", "labelString=D", "", 0},
    {-1, "form18", LK_Form, "form", {R(XmNresizePolicy, XmRESIZE_GROW)}, "t=@LG_toolbarFrame+4 b=@LG_botForm l=form r=form", "", "", 0},
    {-1, "LG_serverSelectionLab", LK_Label, "form18", {}, "t=form+14 l=form+10", "labelString=Server Selection", "", 0},
    {-1, "frame1", LK_Frame, "form18", {R(XmNshadowThickness, 2), R(XmNshadowType, XmSHADOW_IN)}, "t=form+12 l=@LG_serverSelectionLab+5", "", "", 0},
    {-1, "form2", LK_Form, "frame1", {R(XmNresizePolicy, XmRESIZE_NONE)}, "", "", "", 0},
    {22, "comboInput", LK_TextField, "form2", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 0), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3), R(XmNeditable, False)}, "t=form b=form l=form r=@LG_serverComboButton", "", "", 0},
    {23, "LG_serverComboButton", LK_PushButton, "form2", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 4), PX(XmNlabelInsensitivePixmap, 4)}, "t=form b=form r=form", "", "", 0},
    {25, "comboInput", LK_ScrolledList, "form18", {R(XmNvisibleItemCount, 5), R(XmNlistSizePolicy, XmRESIZE_IF_POSSIBLE)}, "", "", "", 0},
    {24, "comboInputSW", LK_ListWindow, "form18", {R(XmNmappedWhenManaged, False)}, "t=@frame1 l=~frame1 r=~frame1", "", "", 0},
    {26, "LG_tabForm", LK_Form, "form18", {R(XmNnavigationType, XmNONE), R(XmNresizePolicy, XmRESIZE_GROW)}, "t=@frame1+5 b=form l=form r=form", "", "", 0},
    {27, "LG_botForm", LK_Form, "form", {R(XmNnavigationType, XmNONE), R(XmNresizePolicy, XmRESIZE_GROW)}, "b=form l=form r=form", "", "", 0},
    {28, "LG_menuTipFrame", LK_Frame, "LG_botForm", {R(XmNshadowThickness, 2), R(XmNnavigationType, XmNONE), R(XmNmappedWhenManaged, False), R(XmNshadowType, XmSHADOW_IN)}, "t=@separator4+1 l=form", "", "", 0},
    {29, "LG_tipBar", LK_Label, "LG_menuTipFrame", {R(XmNalignment, XmALIGNMENT_BEGINNING), R(XmNrecomputeSize, True)}, "", "", "", 0},
    {30, "LG_logonNameFrame", LK_Frame, "LG_botForm", {R(XmNshadowType, XmSHADOW_IN)}, "t=@separator4+1 r=@LG_timeFrame", "", "", 0},
    {31, "LG_logonNameLabel", LK_Label, "LG_logonNameFrame", {}, "", "", "", 0},
    {32, "LG_timeFrame", LK_Frame, "LG_botForm", {R(XmNshadowThickness, 2), R(XmNnavigationType, XmNONE), R(XmNshadowType, XmSHADOW_IN)}, "t=@separator4+1 r=form", "", "", 0},
    {33, "LG_timeDate", LK_Label, "LG_timeFrame", {R(XmNalignment, XmALIGNMENT_END), R(XmNrecomputeSize, True)}, "", "labelString=<>", "", 0},
    {-1, "separator4", LK_Separator, "LG_botForm", {}, "t=form b=~form l=form r=form", "", "", 0},
};

// Three text fields share the name input, so callers tell them apart by slots 4, 5 and 6. The x
// positions run 0, 28, 36, 78, 86: the first slash has to follow the field at 0 and the second the
// field at 36, so l=@input must mean the closest input row above. Keep the rows in left to right
// order, or slashes and arrows hang on the wrong field. XmDIALOG_TEMPLATE makes the MessageBox
// place the push buttons in its own button row and take form16 as its work area.
const LayoutWidgetT kPurgeShellRows[] = {
    {0, "LG_purgeShell", LK_DialogShell, nullptr, {R(XmNallowShellResize, True), R(XmNminWidth, 300), R(XmNminHeight, 100)}, "", "title=Halvoren Purge Log Entries", "", 0},
    {1, "purgeDialog", LK_MessageBox, "LG_purgeShell", {R(XmNautoUnmanage, False), R(XmNdialogType, XmDIALOG_TEMPLATE)}, "", "", "LG_purgeShell*", 0},
    {2, "LG_purgeOkBut", LK_PushButton, "purgeDialog", {}, "", "labelString=OK", "LG_purgeShell*", 0},
    {3, "LG_purgeCancelBut", LK_PushButton, "purgeDialog", {}, "", "labelString=Cancel", "LG_purgeShell*", 0},
    {-1, "form16", LK_Form, "purgeDialog", {}, "", "", "LG_purgeShell*", 0},
    {-1, "LG_purgeLabel", LK_Label, "form16", {}, "t=form+5 l=form", "labelString=Purge Log entries to", "LG_purgeShell*", 0},
    {-1, "form17", LK_Form, "form16", {}, "t=form l=@LG_purgeLabel+5", "", "LG_purgeShell*", 0},
    {4, "input", LK_TextField, "form17", {R(XmNx, 0), R(XmNy, 0), R(XmNmaxLength, 3), R(XmNcolumns, 2), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3)}, "t=form l=form", "", "LG_purgeShell*", 0},
    {-1, "LG_backSlashLab", LK_Label, "form17", {R(XmNx, 28), R(XmNy, 6)}, "t=form+6 l=@input", "labelString=/", "LG_purgeShell*", 0},
    {5, "input", LK_TextField, "form17", {R(XmNx, 36), R(XmNy, 0), R(XmNmaxLength, 3), R(XmNcolumns, 4), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3)}, "t=form l=@LG_backSlashLab", "", "LG_purgeShell*", 0},
    {-1, "LG_backslash2Lab", LK_Label, "form17", {R(XmNx, 78), R(XmNy, 6)}, "t=form+6 l=@input", "labelString=/", "LG_purgeShell*", 0},
    {6, "input", LK_TextField, "form17", {R(XmNx, 86), R(XmNy, 0), R(XmNmaxLength, 4), R(XmNcolumns, 4), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3)}, "t=form l=@LG_backslash2Lab", "", "LG_purgeShell*", 0},
    {7, "LG_purgeUpBut", LK_PushButton, "form17", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 5), PX(XmNlabelInsensitivePixmap, 5)}, "t=form+2 l=@input+2", "", "LG_purgeShell*", 0},
    {8, "LG_purgeDownBut", LK_PushButton, "form17", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 6), PX(XmNlabelInsensitivePixmap, 6)}, "b=form+2 l=@input+2", "", "LG_purgeShell*", 0},
};

// The text field and the list are both named input, at slots 2 and 3. Motif puts a scrolled list
// inside a window it makes itself, named with SW added, so the list row has no attachments and the
// inputSW row carries them. That row must stay below the list's row, since the window does not
// exist earlier. Its t=@input means the text field, because the list lies inside the window being
// placed. The field hangs on radioBox4, whose row comes later, so an attachment may name a row
// further down.
const LayoutWidgetT kSourceShellRows[] = {
    {0, "LG_sourceShell", LK_DialogShell, nullptr, {R(XmNallowShellResize, True)}, "", "title=Halvoren Source for logs", "", 0},
    {1, "sourceDialog", LK_MessageBox, "LG_sourceShell", {R(XmNautoUnmanage, False), R(XmNdialogType, XmDIALOG_TEMPLATE)}, "", "", "", 0},
    {-1, "form15", LK_Form, "sourceDialog", {}, "", "", "", 0},
    {2, "input", LK_TextField, "form15", {}, "t=@radioBox4 l=form+15 r=form", "", "", 0},
    {3, "input", LK_ScrolledList, "form15", {R(XmNvisibleItemCount, 6), R(XmNlistSizePolicy, XmRESIZE_IF_POSSIBLE)}, "", "", "", 0},
    {-1, "inputSW", LK_ListWindow, "form15", {}, "t=@input l=~input+2 r=~input+2", "", "", 0},
    {-1, "radioBox4", LK_RadioBox, "form15", {}, "t=form l=form", "", "", 0},
    {4, "LG_defaultSourceRad", LK_ToggleButtonGadget, "radioBox4", {R(XmNset, XmSET)}, "", "labelString=Use Default Logs\tselectColor=red", "", 0},
    {5, "LG_specifySourceRad", LK_ToggleButtonGadget, "radioBox4", {}, "", "labelString=Specify Log File\tselectColor=red", "", 0},
    {6, "LG_sourceSourceOkBut", LK_PushButton, "sourceDialog", {}, "", "labelString=OK", "", 0},
    {7, "LG_sourceSourceCancelBut", LK_PushButton, "sourceDialog", {}, "", "labelString=Cancel", "", 0},
};

// Binary starts set, so the dialog is built with a format already chosen. The radio box takes its
// left edge from the file name field, shifted by 5, to line up beneath it. The field is attached
// on both sides and widens with the dialog; the 30 columns give only its preferred width.
// XmNautoUnmanage False keeps the MessageBox from closing itself when a button is pressed, so the
// code behind the button has to take it down.
const LayoutWidgetT kDumpShellRows[] = {
    {0, "LG_dumpShell", LK_DialogShell, nullptr, {R(XmNallowShellResize, True), R(XmNminWidth, 300), R(XmNminHeight, 160)}, "", "title=Halvoren Dump logs to file", "", 0},
    {1, "dumpDialog", LK_MessageBox, "LG_dumpShell", {R(XmNautoUnmanage, False), R(XmNdialogType, XmDIALOG_TEMPLATE)}, "", "", "", 0},
    {2, "LG_dumpOkBut", LK_PushButton, "dumpDialog", {}, "", "labelString=OK", "", 0},
    {3, "LG_dumpCancelBut", LK_PushButton, "dumpDialog", {}, "", "labelString=Cancel", "", 0},
    {-1, "form13", LK_Form, "dumpDialog", {}, "", "", "", 0},
    {-1, "LG_dumpLogFileNameLab", LK_Label, "form13", {}, "t=form+7 l=form", "labelString=Dump Log File Name", "", 0},
    {4, "input", LK_TextField, "form13", {R(XmNcolumns, 30)}, "t=form l=@LG_dumpLogFileNameLab+5 r=form", "", "", 0},
    {-1, "radioBox3", LK_RadioBox, "form13", {}, "t=@input l=~input-5", "", "", 0},
    {5, "LG_dumpBinaryRad", LK_ToggleButtonGadget, "radioBox3", {R(XmNset, XmSET)}, "", "labelString=Binary\tselectColor=red", "", 0},
    {6, "LG_dumpTextRad", LK_ToggleButtonGadget, "radioBox3", {}, "", "labelString=Text\tselectColor=red", "", 0},
    {-1, "LG_formatLab", LK_Label, "form13", {}, "t=@input+7 l=form", "labelString=Format", "", 0},
};

// A plain Form holds this dialog, so nothing arranges the buttons by itself and rowcol4 does that
// job. It is tied to the bottom and right with no left attachment, which keeps the buttons in the
// right corner as the dialog grows. The file name field stretches between its label and the right
// edge.
const LayoutWidgetT kSaveTagShellRows[] = {
    {0, "LG_saveTagShell", LK_DialogShell, nullptr, {R(XmNallowShellResize, True), R(XmNminWidth, 300), R(XmNminHeight, 80)}, "", "title=Halvoren Save Log Context", "", 0},
    {1, "saveTagDialog", LK_Form, "LG_saveTagShell", {R(XmNresizePolicy, XmRESIZE_GROW), R(XmNautoUnmanage, False)}, "", "", "LG_saveTagShell*", 0},
    {-1, "LG_saveTagFileNameLab", LK_Label, "saveTagDialog", {}, "t=form+9 l=form+5", "labelString=Filename", "LG_saveTagShell*", 0},
    {2, "LG_tagFileNameInput", LK_TextField, "saveTagDialog", {R(XmNcolumns, 30), R(XmNmarginHeight, 3), R(XmNmarginWidth, 2)}, "t=form+5 l=@LG_saveTagFileNameLab+5 r=form+5", "background=ghost white", "LG_saveTagShell*", 0},
    {-1, "rowcol4", LK_RowColumn, "saveTagDialog", {R(XmNorientation, XmHORIZONTAL)}, "t=@LG_tagFileNameInput+10 b=form+5 r=form+5", "", "LG_saveTagShell*", 0},
    {3, "LG_tagFileOkBut", LK_PushButton, "rowcol4", {}, "", "labelString=OK", "LG_saveTagShell*", 0},
    {4, "LG_tagFileCancelBut", LK_PushButton, "rowcol4", {}, "", "labelString=Cancel", "LG_saveTagShell*", 0},
};

// The text is read-only, 80 columns by 20 rows, in a fixed-width font so that columns line up. As
// with a scrolled list, Motif wraps it in a window named inputSW, whose row follows the text's row
// and carries the attachments. The window's bottom hangs on rowcol1, so extra height goes to the
// text while the buttons stay at the bottom. XmNautoShowCursorPosition False keeps the view from
// jumping to the insertion point.
const LayoutWidgetT kTagViewShellRows[] = {
    {0, "LG_tagViewShell", LK_DialogShell, nullptr, {R(XmNallowShellResize, True)}, "", "title=Halvoren View Log Context", "", 0},
    {1, "tagViewDialog", LK_Form, "LG_tagViewShell", {R(XmNautoUnmanage, False)}, "", "", "LG_tagViewShell*", 0},
    {2, "input", LK_ScrolledText, "tagViewDialog", {R(XmNcolumns, 80), R(XmNeditable, False), R(XmNcursorPositionVisible, False), R(XmNeditMode, XmMULTI_LINE_EDIT), R(XmNrows, 20), R(XmNautoShowCursorPosition, False)}, "", "fontList=-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso8859-1", "LG_tagViewShell*inputSW.", 0},
    {-1, "inputSW", LK_ListWindow, "tagViewDialog", {}, "t=form+5 b=@rowcol1+5 l=form+5 r=form+5", "", "", 0},
    {-1, "rowcol1", LK_RowColumn, "tagViewDialog", {R(XmNorientation, XmHORIZONTAL)}, "b=form+5 r=form+5", "", "LG_tagViewShell*", 0},
    {3, "LG_tagViewTagOkBut", LK_PushButton, "rowcol1", {R(XmNalignment, XmALIGNMENT_CENTER)}, "", "labelString=OK", "LG_tagViewShell*", 0},
    {4, "LG_tagViewTagSaveBut", LK_PushButton, "rowcol1", {R(XmNalignment, XmALIGNMENT_CENTER)}, "", "labelString=Save To FIle", "LG_tagViewShell*", 0},
};

// The frames form two columns that meet at positions 49 and 51, a gap of two hundredths with
// Motif's default base of 100. The warnings and clients frames on the left take their bottom edges
// from the classes and text frames on the right, so the right column sets the heights; attaching
// those back to the left would make a loop the Form cannot solve. Title labels need
// XmFRAME_TITLE_CHILD, or the frame treats them as its work area. Warning levels sit in a radio
// box, one at a time, while classes sit in a plain row column, where several can be on.
const LayoutWidgetT kLogFilterShellRows[] = {
    {0, "LG_logFilterShell", LK_DialogShell, nullptr, {R(XmNallowShellResize, True)}, "", "title=Halvoren Filter Options\tlabelFontList=*helv*med*r*normal*12*\tbuttonFontList=*helv*med*r*normal*12*\ttextFontList=*helv*med*r*normal*12*", "", 0},
    {1, "filterDialog", LK_Form, "LG_logFilterShell", {R(XmNmarginWidth, 10), R(XmNmarginHeight, 10), R(XmNresizePolicy, XmRESIZE_GROW), R(XmNautoUnmanage, False)}, "", "", "LG_logFilterShell*", 0},
    {2, "LG_dateFromFrame", LK_Frame, "filterDialog", {}, "t=form l=form r=%49", "", "LG_logFilterShell*", 0},
    {-1, "form5", LK_Form, "LG_dateFromFrame", {R(XmNmarginWidth, 5), R(XmNmarginHeight, 5)}, "", "", "LG_logFilterShell*", 0},
    {-1, "radioBox1", LK_RadioBox, "form5", {}, "t=form l=form", "", "LG_logFilterShell*", 0},
    {3, "LG_fromFirstRad", LK_ToggleButtonGadget, "radioBox1", {}, "", "labelString=First Event\tselectColor=red", "LG_logFilterShell*", 0},
    {4, "LG_fromDateRad", LK_ToggleButtonGadget, "radioBox1", {}, "", "labelString=Specify Time\tselectColor=red", "LG_logFilterShell*", 0},
    {-1, "form3", LK_Form, "form5", {}, "t=@radioBox1+5 l=form+25", "", "LG_logFilterShell*", 0},
    {5, "input", LK_TextField, "form3", {R(XmNx, 0), R(XmNy, 0), R(XmNmaxLength, 3), R(XmNcolumns, 2), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3)}, "t=form l=form", "", "LG_logFilterShell*", 0},
    {-1, "LG_slash1Lab", LK_Label, "form3", {R(XmNx, 28), R(XmNy, 6)}, "t=form+6 l=@input", "labelString=/", "LG_logFilterShell*", 0},
    {6, "input", LK_TextField, "form3", {R(XmNx, 36), R(XmNy, 0), R(XmNmaxLength, 3), R(XmNcolumns, 4), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3)}, "t=form l=@LG_slash1Lab", "", "LG_logFilterShell*", 0},
    {-1, "LG_slash2Lab", LK_Label, "form3", {R(XmNx, 78), R(XmNy, 6)}, "t=form+6 l=@input", "labelString=/", "LG_logFilterShell*", 0},
    {7, "input", LK_TextField, "form3", {R(XmNx, 86), R(XmNy, 0), R(XmNmaxLength, 4), R(XmNcolumns, 4), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3)}, "t=form l=@LG_slash2Lab", "", "LG_logFilterShell*", 0},
    {8, "LG_fromUpBut", LK_PushButton, "form3", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 5), PX(XmNlabelInsensitivePixmap, 5)}, "t=form+2 l=@input+2", "", "LG_logFilterShell*", 0},
    {9, "LG_fromDownBut", LK_PushButton, "form3", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 6), PX(XmNlabelInsensitivePixmap, 6)}, "b=form+2 l=@input+2", "", "LG_logFilterShell*", 0},
    {-1, "form14", LK_Form, "form5", {}, "t=@form3+5 l=form+25", "", "LG_logFilterShell*", 0},
    {10, "input", LK_TextField, "form14", {R(XmNx, 0), R(XmNy, 0), R(XmNmaxLength, 3), R(XmNcolumns, 2), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3)}, "t=form l=form", "", "LG_logFilterShell*", 0},
    {-1, "LG_colon1Lab", LK_Label, "form14", {R(XmNx, 28), R(XmNy, 6)}, "t=form+6 l=@input", "labelString=:", "LG_logFilterShell*", 0},
    {11, "input", LK_TextField, "form14", {R(XmNx, 35), R(XmNy, 0), R(XmNmaxLength, 2), R(XmNcolumns, 2), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3)}, "t=form l=@LG_colon1Lab", "", "LG_logFilterShell*", 0},
    {12, "LG_fromTimeUpBut", LK_PushButton, "form14", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 5), PX(XmNlabelInsensitivePixmap, 5)}, "t=form+2 l=@input+2", "", "LG_logFilterShell*", 0},
    {13, "LG_fromTimeDownBut", LK_PushButton, "form14", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 6), PX(XmNlabelInsensitivePixmap, 6)}, "b=form+2 l=@input+2", "", "LG_logFilterShell*", 0},
    {-1, "LG_dateFromLab", LK_Label, "LG_dateFromFrame", {R(XmNchildType, XmFRAME_TITLE_CHILD)}, "", "labelString=From", "LG_logFilterShell*", 0},
    {14, "LG_dateToFrame", LK_Frame, "filterDialog", {}, "t=form l=%51 r=form", "", "LG_logFilterShell*", 0},
    {-1, "form6", LK_Form, "LG_dateToFrame", {R(XmNmarginWidth, 5), R(XmNmarginHeight, 5)}, "", "", "LG_logFilterShell*", 0},
    {-1, "radioBox2", LK_RadioBox, "form6", {}, "t=form l=form", "", "LG_logFilterShell*", 0},
    {15, "LG_toLastRad", LK_ToggleButtonGadget, "radioBox2", {}, "", "labelString=Last Event\tselectColor=red", "LG_logFilterShell*", 0},
    {16, "LG_toDateRad", LK_ToggleButtonGadget, "radioBox2", {}, "", "labelString=Specify Time\tselectColor=red", "LG_logFilterShell*", 0},
    {-1, "form7", LK_Form, "form6", {}, "t=@radioBox2+5 l=form+25", "", "LG_logFilterShell*", 0},
    {17, "input", LK_TextField, "form7", {R(XmNx, 0), R(XmNy, 0), R(XmNmaxLength, 3), R(XmNcolumns, 2), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3)}, "t=form l=form", "", "LG_logFilterShell*", 0},
    {-1, "LG_slash3Lab", LK_Label, "form7", {R(XmNx, 28), R(XmNy, 6)}, "t=form+6 l=@input", "labelString=/", "LG_logFilterShell*", 0},
    {18, "input", LK_TextField, "form7", {R(XmNx, 36), R(XmNy, 0), R(XmNmaxLength, 3), R(XmNcolumns, 4), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3)}, "t=form l=@LG_slash3Lab", "", "LG_logFilterShell*", 0},
    {-1, "LG_slash4Lab", LK_Label, "form7", {R(XmNx, 78), R(XmNy, 6)}, "t=form+6 l=@input", "labelString=/", "LG_logFilterShell*", 0},
    {19, "input", LK_TextField, "form7", {R(XmNx, 86), R(XmNy, 0), R(XmNmaxLength, 4), R(XmNcolumns, 4), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3)}, "t=form l=@LG_slash4Lab", "", "LG_logFilterShell*", 0},
    {20, "LG_toUpBut", LK_PushButton, "form7", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 5), PX(XmNlabelInsensitivePixmap, 5)}, "t=form+2 l=@input+2", "", "LG_logFilterShell*", 0},
    {21, "LG_toDownBut", LK_PushButton, "form7", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 6), PX(XmNlabelInsensitivePixmap, 6)}, "b=form+2 l=@input+2", "", "LG_logFilterShell*", 0},
    {-1, "form4", LK_Form, "form6", {}, "t=@form7+2 l=form+25", "", "LG_logFilterShell*", 0},
    {22, "input", LK_TextField, "form4", {R(XmNx, 0), R(XmNy, 0), R(XmNmaxLength, 3), R(XmNcolumns, 2), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3)}, "t=form l=form", "", "LG_logFilterShell*", 0},
    {-1, "LG_colon2Lab", LK_Label, "form4", {R(XmNx, 28), R(XmNy, 6)}, "t=form+6 l=@input", "labelString=:", "LG_logFilterShell*", 0},
    {23, "input", LK_TextField, "form4", {R(XmNx, 35), R(XmNy, 0), R(XmNmaxLength, 2), R(XmNcolumns, 2), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3)}, "t=form l=@LG_colon2Lab", "", "LG_logFilterShell*", 0},
    {24, "LG_toTimeUpBut", LK_PushButton, "form4", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 5), PX(XmNlabelInsensitivePixmap, 5)}, "t=form+2 l=@input+2", "", "LG_logFilterShell*", 0},
    {25, "LG_toTimeDownBut", LK_PushButton, "form4", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 6), PX(XmNlabelInsensitivePixmap, 6)}, "b=form+2 l=@input+2", "", "LG_logFilterShell*", 0},
    {-1, "LG_dateToLab", LK_Label, "LG_dateToFrame", {R(XmNchildType, XmFRAME_TITLE_CHILD)}, "", "labelString=To", "LG_logFilterShell*", 0},
    {26, "LG_warningsFrame", LK_Frame, "filterDialog", {}, "t=@LG_dateFromFrame b=~LG_classesFrame l=form r=%49", "", "LG_logFilterShell*", 0},
    {-1, "form8", LK_Form, "LG_warningsFrame", {}, "", "", "LG_logFilterShell*", 0},
    {-1, "radioBox5", LK_RadioBox, "form8", {}, "t=form l=form", "", "LG_logFilterShell*", 0},
    {27, "LG_wlBackgroundRad", LK_ToggleButtonGadget, "radioBox5", {}, "", "labelString=All\tselectColor=red", "LG_logFilterShell*", 0},
    {28, "LG_wlInformationRad", LK_ToggleButtonGadget, "radioBox5", {}, "", "labelString=Information\tselectColor=red", "LG_logFilterShell*", 0},
    {29, "LG_wlJobRad", LK_ToggleButtonGadget, "radioBox5", {}, "", "labelString=Job Messages\tselectColor=red", "LG_logFilterShell*", 0},
    {30, "LG_wlWarningRad", LK_ToggleButtonGadget, "radioBox5", {}, "", "labelString=Warnings\tselectColor=red", "LG_logFilterShell*", 0},
    {31, "LG_wlErrorRad", LK_ToggleButtonGadget, "radioBox5", {}, "", "labelString=Errors\tselectColor=red", "LG_logFilterShell*", 0},
    {32, "LG_wlSevereRad", LK_ToggleButtonGadget, "radioBox5", {}, "", "labelString=Severe Errors Only\tselectColor=red", "LG_logFilterShell*", 0},
    {-1, "LG_warningLevelsLab", LK_Label, "LG_warningsFrame", {R(XmNchildType, XmFRAME_TITLE_CHILD)}, "", "labelString=Warning Levels", "LG_logFilterShell*", 0},
    {33, "LG_classesFrame", LK_Frame, "filterDialog", {}, "t=@LG_dateFromFrame l=%51 r=form", "", "LG_logFilterShell*", 0},
    {-1, "form9", LK_Form, "LG_classesFrame", {}, "", "", "LG_logFilterShell*", 0},
    {-1, "rowcol2", LK_RowColumn, "form9", {R(XmNspacing, 0)}, "t=form l=form", "", "LG_logFilterShell*", 0},
    {34, "LG_systemRad", LK_ToggleButton, "rowcol2", {}, "", "labelString=System\tselectColor=red", "LG_logFilterShell*", 0},
    {35, "LG_scheduleRad", LK_ToggleButtonGadget, "rowcol2", {}, "", "labelString=Schedule\tselectColor=red", "LG_logFilterShell*", 0},
    {36, "LG_jobsRad", LK_ToggleButtonGadget, "rowcol2", {}, "", "labelString=Jobs\tselectColor=red", "LG_logFilterShell*", 0},
    {37, "LG_mediaRad", LK_ToggleButtonGadget, "rowcol2", {}, "", "labelString=Media\tselectColor=red", "LG_logFilterShell*", 0},
    {38, "LG_devicesRad", LK_ToggleButtonGadget, "rowcol2", {}, "", "labelString=Devices\tselectColor=red", "LG_logFilterShell*", 0},
    {39, "LG_databaseRad", LK_ToggleButtonGadget, "rowcol2", {}, "", "labelString=Database\tselectColor=red", "LG_logFilterShell*", 0},
    {40, "LG_pluginsRad", LK_ToggleButtonGadget, "rowcol2", {}, "", "labelString=Data Plugins\tselectColor=red", "LG_logFilterShell*", 0},
    {41, "LG_guiRad", LK_ToggleButtonGadget, "rowcol2", {}, "", "labelString=GUI\tselectColor=red", "LG_logFilterShell*", 0},
    {-1, "LG_classesLab", LK_Label, "LG_classesFrame", {R(XmNchildType, XmFRAME_TITLE_CHILD)}, "", "labelString=Classes", "LG_logFilterShell*", 0},
    {42, "LG_clientsFrame", LK_Frame, "filterDialog", {}, "t=@LG_classesFrame b=~LG_textFrame l=form r=%49", "", "LG_logFilterShell*", 0},
    {-1, "form10", LK_Form, "LG_clientsFrame", {R(XmNmarginWidth, 5), R(XmNmarginHeight, 5)}, "", "", "LG_logFilterShell*", 0},
    {-1, "scrolledWin1", LK_ScrolledWindow, "form10", {R(XmNheight, 115), R(XmNspacing, 0), R(XmNscrollingPolicy, XmAUTOMATIC)}, "t=form b=form l=form r=form", "", "LG_logFilterShell*", 0},
    {43, "filterClientsRowCol", LK_RowColumn, "scrolledWin1", {R(XmNspacing, 0)}, "", "", "LG_logFilterShell*", 0},
    {-1, "LG_clientsLab", LK_Label, "LG_clientsFrame", {R(XmNchildType, XmFRAME_TITLE_CHILD)}, "", "labelString=Clients", "LG_logFilterShell*", 0},
    {44, "LG_jobfilterFrame", LK_Frame, "filterDialog", {R(XmNmarginHeight, 5)}, "t=@LG_warningsFrame l=%51 r=form", "", "LG_logFilterShell*", 0},
    {-1, "form11", LK_Form, "LG_jobfilterFrame", {R(XmNmarginWidth, 5), R(XmNmarginHeight, 5)}, "", "", "LG_logFilterShell*", 0},
    {-1, "frame2", LK_Frame, "form11", {R(XmNshadowThickness, 2), R(XmNshadowType, XmSHADOW_IN)}, "t=@LG_filterOnJobChk l=@LG_jobIDLab+5", "", "LG_logFilterShell*", 0},
    {-1, "form12", LK_Form, "frame2", {}, "", "", "LG_logFilterShell*", 0},
    {45, "input", LK_TextField, "form12", {R(XmNx, 0), R(XmNy, 0), R(XmNhighlightThickness, 0), R(XmNshadowThickness, 0), R(XmNmaxLength, 10), R(XmNcolumns, 7), R(XmNmarginHeight, 3), R(XmNmarginWidth, 3)}, "t=form l=form", "", "LG_logFilterShell*", 0},
    {46, "LG_jobNumUpBut", LK_PushButton, "form12", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 5), PX(XmNlabelInsensitivePixmap, 5)}, "t=form b=%50 l=@input", "", "LG_logFilterShell*", 0},
    {47, "LG_jobNumDownBut", LK_PushButton, "form12", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 6), PX(XmNlabelInsensitivePixmap, 6)}, "t=%50 b=form l=@input", "", "LG_logFilterShell*", 0},
    {-1, "LG_jobIDLab", LK_Label, "form11", {}, "t=@LG_filterOnJobChk+5 l=form+25", "labelString=Job ID", "LG_logFilterShell*", 0},
    {48, "LG_filterOnJobChk", LK_ToggleButton, "form11", {}, "t=form+3 l=form+5", "labelString=Filter on Job\tselectColor=red", "LG_logFilterShell*", 0},
    {-1, "LG_jobsLab", LK_Label, "LG_jobfilterFrame", {R(XmNchildType, XmFRAME_TITLE_CHILD)}, "", "labelString=Jobs", "LG_logFilterShell*", 0},
    {49, "LG_textFrame", LK_Frame, "filterDialog", {R(XmNmarginHeight, 5)}, "t=@LG_jobfilterFrame+5 l=~LG_jobfilterFrame r=form", "", "LG_logFilterShell*", 0},
    {-1, "form19", LK_Form, "LG_textFrame", {}, "", "", "LG_logFilterShell*", 0},
    {50, "LG_textFilterChk", LK_ToggleButton, "form19", {}, "t=form l=form", "labelString=Filter on text\tselectColor=red", "LG_logFilterShell*", 0},
    {51, "input", LK_TextField, "form19", {}, "t=@LG_textFilterChk l=form+20", "", "LG_logFilterShell*", 0},
    {-1, "LG_TextLab", LK_Label, "LG_textFrame", {R(XmNchildType, XmFRAME_TITLE_CHILD)}, "", "labelString=Text", "LG_logFilterShell*", 0},
    {-1, "form20", LK_Form, "filterDialog", {R(XmNresizePolicy, XmRESIZE_GROW)}, "t=@LG_textFrame+5 l=form r=form", "", "LG_logFilterShell*", 0},
    {-1, "rowcol3", LK_RowColumn, "form20", {R(XmNorientation, XmHORIZONTAL), R(XmNpacking, XmPACK_COLUMN), R(XmNentryAlignment, XmALIGNMENT_CENTER)}, "t=form r=form", "", "LG_logFilterShell*", 0},
    {52, "LG_okBut", LK_PushButton, "rowcol3", {R(XmNalignment, XmALIGNMENT_CENTER)}, "", "labelString=OK", "LG_logFilterShell*", 0},
    {53, "LG_applyBut", LK_PushButton, "rowcol3", {R(XmNhighlightThickness, 2), R(XmNshadowThickness, 2), R(XmNalignment, XmALIGNMENT_CENTER)}, "", "labelString=Apply", "LG_logFilterShell*", 0},
    {54, "LG_cancelBut", LK_PushButton, "rowcol3", {R(XmNhighlightThickness, 2), R(XmNshadowThickness, 2), R(XmNalignment, XmALIGNMENT_CENTER)}, "", "labelString=Cancel", "LG_logFilterShell*", 0},
};

// clang-format on

} // namespace

extern "C" {

// All seven tables point to this unit, though it bears the save dialog's name. It ties the icon
// sizes to the pixmap slots, and both arrays must hold as many entries as the 6 given here. The
// tables are const but the unit is not, since the loader takes its address to make the pictures.
LayoutUnitT gSaveTagShellUnit = {
    "LG_saveTagShell", kSaveTagShellUnitIcons, 6, gSaveTagShellUnitPixmaps, 0, 0};

// 34 is the record size, slots 0 to 33; six more rows carry -1, which makes 40 rows. std::size
// follows the array by itself, but the 34 is typed by hand, so a new widget at slot 34 needs 35
// here. Slots need not follow row order: the server list at 25 comes before its window at 24,
// because Motif makes that window along with the list.
const LayoutTableT gLogShellLayout = {
    "create_LG_logShell", 34, kLogShellRows, static_cast<int>(std::size(kLogShellRows)),
    &gSaveTagShellUnit,   1,  "LG_"};
// Nine slots from 14 rows; the two forms, the caption and the two slashes take none. In C++ a
// const object at namespace scope has internal linkage, even inside an extern "C" block, unless an
// earlier declaration says extern, so these tables need such a declaration to be linked from
// another source file.
const LayoutTableT gPurgeShellLayout = {"create_LG_purgeShell",
                                        9,
                                        kPurgeShellRows,
                                        static_cast<int>(std::size(kPurgeShellRows)),
                                        &gSaveTagShellUnit,
                                        1,
                                        "LG_"};
// Eight slots from 11 rows. The list's scrolled window, inputSW, has no slot, so code that needs
// it takes XtParent of slot 3.
const LayoutTableT gSourceShellLayout = {"create_LG_sourceShell",
                                         8,
                                         kSourceShellRows,
                                         static_cast<int>(std::size(kSourceShellRows)),
                                         &gSaveTagShellUnit,
                                         1,
                                         "LG_"};
// Seven slots from 11 rows. The format toggles at 5 and 6 are gadgets, which have no X window of
// their own, so a caller that needs a window for one has to use its parent's.
const LayoutTableT gDumpShellLayout = {
    "create_LG_dumpShell", 7, kDumpShellRows, static_cast<int>(std::size(kDumpShellRows)),
    &gSaveTagShellUnit,    1, "LG_"};
// Five slots from 7 rows. No row here shows a picture, yet the table names the shared unit as the
// others do.
const LayoutTableT gSaveTagShellLayout = {"create_LG_saveTagShell",
                                          5,
                                          kSaveTagShellRows,
                                          static_cast<int>(std::size(kSaveTagShellRows)),
                                          &gSaveTagShellUnit,
                                          1,
                                          "LG_"};
// Five slots from 7 rows. Slot 2 is the text and not its scrolled window, so calls such as
// XmTextSetString take it directly, while placing or resizing the area means working on its
// parent.
const LayoutTableT gTagViewShellLayout = {"create_LG_tagViewShell",
                                          5,
                                          kTagViewShellRows,
                                          static_cast<int>(std::size(kTagViewShellRows)),
                                          &gSaveTagShellUnit,
                                          1,
                                          "LG_"};
// 55 slots from 89 rows. Twelve of them are text fields all named input, so the slot is what tells
// them apart: 5 to 7, 10 and 11 under From, 17 to 19, 22 and 23 under To, 45 for the job and 51
// for the text. create_LG_logFilterShell relies on slot 43, so renumbering has to be carried over
// there too.
const LayoutTableT gLogFilterShellLayout = {"create_LG_logFilterShell",
                                            55,
                                            kLogFilterShellRows,
                                            static_cast<int>(std::size(kLogFilterShellRows)),
                                            &gSaveTagShellUnit,
                                            1,
                                            "LG_"};

/* init_LG_saveTagShell_pixmaps - makes the unit's pictures on the first call */
void init_LG_saveTagShell_pixmaps(Widget any) {
    // An X pixmap belongs to one display and screen. As the pictures are made once, windows built
    // from these tables have to share a screen and depth with the widget used on that first call.
    // The create functions do not call this one, but their tables lead LayoutBuild to the same
    // unit.
    LayoutLoadPixmaps(&gSaveTagShellUnit, any);
}

/* create_LG_logShell - makes the layout under a parent: 34 handles */
Widget* create_LG_logShell(Widget parent) {
    // Slot 0 is a top-level shell whose delete response is XmDO_NOTHING, so Motif leaves the
    // window up when the window manager asks to close it, and closing needs a handler for that
    // request. The server list window in slot 24 is not mapped when managed: it has its place in
    // the form but stays unseen until something maps it. The pulldown at 11 and the button at 14
    // are both named LG_menuPurgeButton, so use the slot and not the name.
    return LayoutBuild(&gLogShellLayout, parent);
}

/* free_LG_logShell - releases a record, not its widgets */
void free_LG_logShell(Widget* record) {
    // The widgets live on under their parent until XtDestroyWidget. A handle copied out of the
    // record beforehand stays good for as long as its widget does.
    LayoutFree(record);
}

/* create_LG_purgeShell - makes the layout under a parent: 9 handles */
Widget* create_LG_purgeShell(Widget parent) {
    // Motif pops a dialog shell up when its child is managed and down when the child is unmanaged,
    // so slot 1, the MessageBox, is the handle for showing and hiding, not the shell in slot 0.
    return LayoutBuild(&gPurgeShellLayout, parent);
}

/* free_LG_purgeShell - releases a record, not its widgets */
void free_LG_purgeShell(Widget* record) {
    // Destroying the dialog does not release the record, which would then hold stale handles, so a
    // full clean-up takes both steps.
    LayoutFree(record);
}

/* create_LG_sourceShell - makes the layout under a parent: 8 handles */
Widget* create_LG_sourceShell(Widget parent) {
    // Nothing in the table ties the two toggles to the text field and the list. If those should be
    // greyed while the default logs are chosen, the caller has to do it, on slots 2 and 3. The
    // rows name no callbacks either, so OK and Cancel at 6 and 7 get their actions elsewhere.
    return LayoutBuild(&gSourceShellLayout, parent);
}

/* free_LG_sourceShell - releases a record, not its widgets */
void free_LG_sourceShell(Widget* record) {
    // LayoutFree gets no table, only the pointer, so pass it exactly as the create function
    // returned it and not moved on to an inner slot.
    LayoutFree(record);
}

/* create_LG_dumpShell - makes the layout under a parent: 7 handles */
Widget* create_LG_dumpShell(Widget parent) {
    // When code changes the format through XmToggleButtonSetState, it should pass True for notify:
    // the radio box then clears the other toggle. With False, slots 5 and 6 can both end up set.
    return LayoutBuild(&gDumpShellLayout, parent);
}

/* free_LG_dumpShell - releases a record, not its widgets */
void free_LG_dumpShell(Widget* record) {
    // Read the file name and format through slots 4 to 6 before this call, as the pointer is of no
    // use afterwards.
    LayoutFree(record);
}

/* create_LG_saveTagShell - makes the layout under a parent: 5 handles */
Widget* create_LG_saveTagShell(Widget parent) {
    // The table gives the field in slot 2 no starting text. XmTextFieldGetString returns a fresh
    // copy of what was typed, which the caller releases with XtFree.
    return LayoutBuild(&gSaveTagShellLayout, parent);
}

/* free_LG_saveTagShell - releases a record, not its widgets */
void free_LG_saveTagShell(Widget* record) {
    // Hiding the dialog is no reason to call this; the record is still needed if the dialog is to
    // be shown again through its handles.
    LayoutFree(record);
}

/* create_LG_tagViewShell - makes the layout under a parent: 5 handles */
Widget* create_LG_tagViewShell(Widget parent) {
    // XmNeditable False stops the user from typing but not the program, so XmTextSetString can
    // still fill slot 2.
    return LayoutBuild(&gTagViewShellLayout, parent);
}

/* free_LG_tagViewShell - releases a record, not its widgets */
void free_LG_tagViewShell(Widget* record) {
    // The displayed text is held by the widget and not by the record, so it stays on screen after
    // this.
    LayoutFree(record);
}

/* create_LG_logFilterShell - makes the layout under a parent: 55 handles */
Widget* create_LG_logFilterShell(Widget parent) {
    // Slot 43 is filterClientsRowCol. With the XmAUTOMATIC policy, Motif puts the work area inside
    // a clip window of its own, so the tree runs from row column to clip window to scrolled
    // window, although the table names scrolledWin1 as the parent.
    Widget* w = LayoutBuild(&gLogFilterShellLayout, parent);
    /* The clients area scrolls a row column the screen fills with one toggle per client. */
    Widget clip = XtParent(w[43]);
    // scrolledWin1 has index -1 and so no slot, which leaves two steps up from slot 43 as the way
    // to reach it. One step gives just the clip window, which has no scroll bar resources.
    Widget window = XtParent(clip);
    // Both start null because XtVaGetValues leaves a variable untouched when the widget does not
    // know the resource.
    Widget horizontal = nullptr, vertical = nullptr;
    // Under the automatic policy the ScrolledWindow makes its own scroll bars, so they are looked
    // up and not created. The closing nullptr is passed as a full pointer, where a plain 0 would
    // go through the variable arguments as an int.
    XtVaGetValues(window, XmNhorizontalScrollBar, &horizontal, XmNverticalScrollBar, &vertical, nullptr);
    // The call sets both bars and the work area together, so the window's own bars are handed back
    // along with slot 43. Toggles added later become children of the row column, and as it grows
    // past the visible area the window scrolls it.
    XmScrolledWindowSetAreas(window, horizontal, vertical, w[43]);
    return w;
}

/* free_LG_logFilterShell - releases a record, not its widgets */
void free_LG_logFilterShell(Widget* record) {
    // Toggles added under slot 43 after the build have no slot in this record. They go when their
    // row column is destroyed, not here.
    LayoutFree(record);
}

} // extern "C"
