/*
 * adddevlayout - the widget tables, pictures and create functions of the add device and add stand-alone
 * device windows and the add device pages (see adddevlayout.h).
 */
#include "adddevlayout.h"

#include <iterator>

#include <Xm/DialogS.h>
#include <Xm/Xm.h>

// Builds one resource entry of a row whose value is used as it stands. The cast to long lets
// dimensions, Booleans and Motif enumeration constants share one field. Strings, fonts and colours
// do not go through here: rows give those as text in a later field.
#define R(name, value)                                                                                       \
    { name, static_cast<long>(value), LV_PLAIN }
// Builds a resource entry whose number is not the value itself but the place of a picture in the
// icon list of the table's unit, counted from 1. With the pages' list, 1 is the up arrow, 2 the
// down arrow and 3 the drop-down arrow. Reordering an icon list therefore changes the pictures of
// each row that names it by number. Rows that also set XmNlabelInsensitivePixmap repeat the same
// number, so the button keeps its picture while it is insensitive.
#define PX(name, number)                                                                                     \
    { name, number, LV_PIXMAP }

namespace {

/* The Save icon, a drop-down arrow no widget uses, and the application icon. */
const LayoutIconT kAddDevShellUnitIcons[] = {{24, 24, 6, 3}, {7, 9, 2, 30}, {50, 50, 14, 1}};
// Holds the pictures made from the icon list above, one slot for each icon in the same order. As
// static storage it starts as zeros, and its length has to follow the icon list and the count
// given in gAddDevShellUnit.
Pixmap gAddDevShellUnitPixmaps[3];

/* The up, down and drop-down arrows. */
const LayoutIconT kOverviewTabUnitIcons[] = {{7, 3, 2, 31}, {7, 3, 2, 32}, {7, 9, 2, 30}};
// One set of pictures for the three pages: the library page uses the drop-down arrow, the drives
// page all three arrows, and the overview page none. Changing an entry for one page changes it for
// the others that use it.
Pixmap gOverviewTabUnitPixmaps[3];

/* The Save icon, the drop-down arrow and the application icon. */
const LayoutIconT kAddSimpleDevShellUnitIcons[] = {{24, 24, 6, 3}, {7, 9, 2, 30}, {50, 50, 14, 1}};
// The icon list equals that of the add device window, yet it has its own slots because each window
// has its own unit. Here the drop-down arrow is used, as picture 2 on the device type button.
Pixmap gAddSimpleDevShellUnitPixmaps[3];

// clang-format off
const LayoutWidgetT kAddDevShellRows[] = {
    {0, "AD_addDevShell", LK_TopLevelShell, nullptr, {R(XmNallowShellResize, True), R(XmNbaseWidth, 0), R(XmNbaseHeight, 0), R(XmNdeleteResponse, XmDO_NOTHING)}, "", "title=Halvoren Add Library\ticonName=Halvoren Add Library\tlabelFontList=*helv*med*r*normal*12*\tbuttonFontList=*helv*med*r*normal*12*\ttextFontList=*helv*med*r*normal*12*", "", 0},
    {1, "AD_mainform", LK_Form, "AD_addDevShell", {R(XmNshadowThickness, 0), R(XmNnavigationType, XmNONE), R(XmNresizePolicy, XmRESIZE_GROW), R(XmNautoUnmanage, False)}, "", "", "", 0},
    {2, "logo", LK_Label, "AD_mainform", {R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP)}, "t=~AD_toolbarFrame+8 r=form+10", "", "", 0},
    {3, "AD_menuBar", LK_MenuBar, "AD_mainform", {R(XmNshadowThickness, 1), R(XmNmarginWidth, 2), R(XmNmarginHeight, 2)}, "t=form l=form r=form", "", "", 0},
    {4, "AD_filecascade", LK_CascadeButton, "AD_menuBar", {R(XmNshadowThickness, 1), R(XmNmarginHeight, 0)}, "sub=AD_filemenu", "labelString=File\tmnemonic=F", "", 0},
    {5, "AD_filemenu", LK_PulldownMenu, "AD_menuBar", {R(XmNshadowThickness, 1)}, "", "", "", 0},
    {6, "AD_menuClose", LK_PushButton, "AD_filemenu", {R(XmNshadowThickness, 1)}, "", "labelString=Close\tmnemonic=C", "", 0},
    {7, "AD_viewcascade", LK_CascadeButton, "AD_menuBar", {R(XmNshadowThickness, 1), R(XmNmarginHeight, 0)}, "sub=AD_viewmenu", "labelString=View\tmnemonic=V", "", 0},
    {8, "AD_viewmenu", LK_PulldownMenu, "AD_menuBar", {R(XmNshadowThickness, 1)}, "", "", "", 0},
    {9, "AD_menuLibSelection", LK_PushButton, "AD_viewmenu", {R(XmNshadowThickness, 1)}, "", "labelString=Library Selection\tmnemonic=L", "", 0},
    {10, "AD_menuDriveSelection", LK_PushButton, "AD_viewmenu", {R(XmNshadowThickness, 1)}, "", "labelString=Drive Selection\tmnemonic=D", "", 0},
    {11, "AD_menuOverview", LK_PushButton, "AD_viewmenu", {R(XmNshadowThickness, 1)}, "", "labelString=Configure\tmnemonic=C", "", 0},
    {12, "cascade", LK_CascadeButton, "AD_menuBar", {R(XmNshadowThickness, 1), R(XmNmarginHeight, 0)}, "sub=menu", "labelString=Help\tmnemonic=H", "", 0},
    {13, "menu", LK_PulldownMenu, "AD_menuBar", {R(XmNshadowThickness, 1)}, "", "", "", 0},
    {14, "AD_menuCurrentTopic", LK_PushButton, "menu", {R(XmNshadowThickness, 1)}, "", "labelString=Current Topic\tmnemonic=C\taccelerator=<Key>F1\tacceleratorText=F1", "", 0},
    {15, "AD_menuHelp", LK_PushButton, "menu", {R(XmNshadowThickness, 1)}, "", "labelString=Help\tmnemonic=H", "", 0},
    {16, "AD_toolbarFrame", LK_Frame, "AD_mainform", {R(XmNshadowThickness, 2), R(XmNborderWidth, 0), R(XmNnavigationType, XmNONE), R(XmNmarginHeight, 3), R(XmNmarginWidth, 5)}, "t=@AD_menuBar l=form r=form", "", "", 0},
    {-1, "AD_toolbarForm", LK_Form, "AD_toolbarFrame", {}, "", "", "", 0},
    {17, "AD_toolButton", LK_PushButton, "AD_toolbarForm", {R(XmNx, 0), R(XmNy, 0), R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 1), PX(XmNlabelInsensitivePixmap, 1)}, "t=form l=form", "labelString=B", "", 0},
    {18, "AD_serverForm", LK_Form, "AD_mainform", {R(XmNresizePolicy, XmRESIZE_GROW)}, "t=@AD_toolbarFrame+4 l=form r=form", "", "", 0},
    {-1, "AD_ServerSelectionLab", LK_Label, "AD_serverForm", {}, "t=form+10 l=form+10", "labelString=Server Selection :", "", 0},
    {19, "AD_currentServerLab", LK_Label, "AD_serverForm", {}, "t=form+10 l=@AD_ServerSelectionLab+1", "", "", 0},
    {20, "AD_libNameLab", LK_Label, "AD_serverForm", {}, "t=form+10 l=@AD_currentServerLab+30", "labelString=Library Name", "", 0},
    {21, "AD_libNameInput", LK_TextField, "AD_serverForm", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3)}, "t=form+8 l=@AD_libNameLab+5 r=form+5", "background=white", "", 0},
    {22, "AD_tabForm", LK_Form, "AD_mainform", {R(XmNnavigationType, XmNONE), R(XmNresizePolicy, XmRESIZE_GROW)}, "t=@AD_serverForm b=@AD_botForm l=form r=form", "", "", 0},
    {23, "AD_botForm", LK_Form, "AD_mainform", {R(XmNnavigationType, XmNONE), R(XmNresizePolicy, XmRESIZE_GROW)}, "b=form l=form r=form", "", "", 0},
    {24, "AD_menuTipFrame", LK_Frame, "AD_botForm", {R(XmNshadowThickness, 2), R(XmNnavigationType, XmNONE), R(XmNmappedWhenManaged, False), R(XmNshadowType, XmSHADOW_IN)}, "t=@separator1+1 l=form", "", "", 0},
    {25, "AD_tipBar", LK_Label, "AD_menuTipFrame", {R(XmNalignment, XmALIGNMENT_BEGINNING), R(XmNrecomputeSize, True)}, "", "", "", 0},
    {26, "AD_logonNameFrame", LK_Frame, "AD_botForm", {R(XmNshadowType, XmSHADOW_IN)}, "t=@separator1+1 r=@AD_timeFrame", "", "", 0},
    {27, "AD_logonNameLabel", LK_Label, "AD_logonNameFrame", {}, "", "", "", 0},
    {28, "AD_timeFrame", LK_Frame, "AD_botForm", {R(XmNshadowThickness, 2), R(XmNnavigationType, XmNONE), R(XmNshadowType, XmSHADOW_IN)}, "t=@separator1+1 r=form", "", "", 0},
    {29, "AD_timeDate", LK_Label, "AD_timeFrame", {R(XmNalignment, XmALIGNMENT_END), R(XmNrecomputeSize, True)}, "", "labelString=<>", "", 0},
    {-1, "separator1", LK_Separator, "AD_botForm", {}, "t=form b=~form l=form r=form", "", "", 0},
};

// A row gives a handle index, or -1 for a widget left out of the returned record, then name, kind,
// parent and resources. The next text holds form attachments: "form" is the form's edge, "@name"
// the facing edge of a sibling, "~name" its same edge, "%49" a position, and "+5" an offset. The
// text after that holds tab-separated string resources. Parents stand before their children, but
// attachments may name later rows, as da does with horizSb and vertSb, so they can only be
// resolved once those widgets exist.
const LayoutWidgetT kLibrayTabRows[] = {
    {0, "librayTab", LK_Form, nullptr, {R(XmNautoUnmanage, False)}, "", "", "", 0},
    {-1, "frame1", LK_Frame, "librayTab", {}, "t=form+5 b=form+5 l=form+5 r=%49", "", "", 0},
    {-1, "form2", LK_Form, "frame1", {}, "", "", "", 0},
    {1, "da", LK_DrawingArea, "form2", {}, "t=form b=@horizSb l=form r=@vertSb", "", "", 0},
    {2, "horizSb", LK_ScrollBar, "form2", {R(XmNheight, 15), R(XmNorientation, XmHORIZONTAL)}, "b=form l=form r=@vertSb", "", "", 0},
    {3, "vertSb", LK_ScrollBar, "form2", {R(XmNwidth, 15)}, "t=form b=form+15 r=form", "", "", 0},
    {-1, "ADT_chooseLibLab", LK_Label, "frame1", {R(XmNchildType, XmFRAME_TITLE_CHILD)}, "", "labelString=Choose Library", "", 0},
    {-1, "frame4", LK_Frame, "librayTab", {}, "t=form+5 b=form+5 l=%51 r=form+5", "", "", 0},
    {-1, "form1", LK_Form, "frame4", {}, "", "", "", 0},
    {-1, "frame16", LK_Frame, "form1", {}, "t=form+5 l=form+45", "", "", 0},
    {4, "ADT_libraryPictureLab", LK_Label, "frame16", {R(XmNwidth, 150), R(XmNheight, 150), R(XmNrecomputeSize, False)}, "", "background=white\tlabelString=No Library Selected", "", 0},
    {-1, "ADT_libTypeLab", LK_Label, "form1", {}, "t=@frame16+5 l=form+5", "labelString=Type", "", 0},
    {-1, "frame5", LK_Frame, "form1", {R(XmNshadowThickness, 2), R(XmNshadowType, XmSHADOW_IN)}, "t=~ADT_libTypeLab l=@ADT_libTypeLab+5", "", "", 0},
    {-1, "form5", LK_Form, "frame5", {R(XmNresizePolicy, XmRESIZE_NONE)}, "", "", "", 0},
    {5, "ADT_libSelectionInput", LK_TextField, "form5", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 0), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3), R(XmNeditable, False)}, "t=form b=form l=form r=@ADT_libraryComboBut", "background=ghost white", "", 0},
    {6, "ADT_libraryComboBut", LK_PushButton, "form5", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 3)}, "t=form b=form r=form", "", "", 0},
    {8, "ADT_libListInput", LK_ScrolledList, "form1", {R(XmNvisibleItemCount, 5), R(XmNlistSizePolicy, XmRESIZE_IF_POSSIBLE)}, "", "background=ghost white\titemCount=1\titems=dummy", "", 0},
    {7, "ADT_libListInputSW", LK_ListWindow, "form1", {R(XmNwidth, 165), R(XmNmappedWhenManaged, False)}, "t=@frame5 l=~frame5 r=~frame5", "", "", 0},
    {-1, "frame6", LK_Frame, "form1", {}, "t=@frame5+5 b=form+5 l=form+5 r=form+5", "", "", 0},
    {9, "ADT_libraryDetailsTxt", LK_ScrolledText, "frame6", {R(XmNeditable, False), R(XmNeditMode, XmMULTI_LINE_EDIT)}, "", "background=white", "", 0},
    {-1, "ADT_libDetailsLabel", LK_Label, "frame6", {R(XmNchildType, XmFRAME_TITLE_CHILD)}, "", "labelString=Details", "", 0},
    {-1, "ADT_selectedLibLabel", LK_Label, "frame4", {R(XmNchildType, XmFRAME_TITLE_CHILD)}, "", "labelString=Selected Library", "", 0},
};

// Handles run from 0 to 21 over 35 rows. The up and down buttons split the height of the bay
// number field at %50. XmNmaxLength 3 limits typing to three characters of any sort, but not text
// set by code. The drop-down list's window has no handle here, unlike the library page's handle 7,
// so it is reached as the parent of list handle 15. Two rows are called da: no attachment names
// either, and handles 1 and 19 tell them apart. The second lies with two scroll bars in bulletin1,
// which is not mapped and so does not show.
const LayoutWidgetT kDrivesTabRows[] = {
    {0, "drivesTab", LK_Form, nullptr, {R(XmNautoUnmanage, False)}, "", "", "", 0},
    {-1, "frame9", LK_Frame, "drivesTab", {}, "t=form+5 b=form+5 l=form+5 r=%49", "", "", 0},
    {-1, "form9", LK_Form, "frame9", {}, "", "", "", 0},
    {1, "da", LK_DrawingArea, "form9", {}, "t=form b=@horizSb1 l=form r=@vertSb1", "", "", 0},
    {2, "horizSb1", LK_ScrollBar, "form9", {R(XmNheight, 15), R(XmNorientation, XmHORIZONTAL)}, "b=form l=form r=@vertSb1", "", "", 0},
    {3, "vertSb1", LK_ScrollBar, "form9", {R(XmNwidth, 15)}, "t=form b=form+15 r=form", "", "", 0},
    {4, "ADT_chooseLabel", LK_Label, "frame9", {R(XmNchildType, XmFRAME_TITLE_CHILD)}, "", "labelString=Choose Drives", "", 0},
    {-1, "frame10", LK_Frame, "drivesTab", {}, "t=form+5 b=form+5 l=%51 r=form+5", "", "", 0},
    {-1, "form10", LK_Form, "frame10", {}, "", "", "", 0},
    {5, "ADT_driveBayLabel", LK_Label, "form10", {}, "t=form+5 l=form+5", "labelString=Select for drive bay", "", 0},
    {6, "driveBaySpinFrame", LK_Frame, "form10", {R(XmNshadowThickness, 2), R(XmNshadowType, XmSHADOW_IN)}, "t=form+2 l=@ADT_driveBayLabel+5", "", "", 0},
    {-1, "form12", LK_Form, "driveBaySpinFrame", {}, "", "", "", 0},
    {7, "ADT_selectedDriveInput", LK_TextField, "form12", {R(XmNx, 0), R(XmNy, 0), R(XmNhighlightThickness, 0), R(XmNshadowThickness, 0), R(XmNmaxLength, 3), R(XmNcolumns, 3), R(XmNmarginHeight, 3), R(XmNmarginWidth, 3)}, "t=form l=form", "background=white", "", 0},
    {8, "ADT_selectedDriveUpBut", LK_PushButton, "form12", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 1), PX(XmNlabelInsensitivePixmap, 1)}, "t=form b=%50 l=@ADT_selectedDriveInput", "", "", 0},
    {9, "ADT_selectedDriveDownBut", LK_PushButton, "form12", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 2), PX(XmNlabelInsensitivePixmap, 2)}, "t=%50 b=form l=@ADT_selectedDriveInput", "", "", 0},
    {10, "ADT_ofLabel", LK_Label, "form10", {}, "t=form+5 l=@driveBaySpinFrame+5", "labelString=of", "", 0},
    {11, "ADT_numDriveBaysLab", LK_Label, "form10", {}, "t=form+5 l=@ADT_ofLabel+2", "labelString=0", "", 0},
    {-1, "frame11", LK_Frame, "form10", {}, "t=@driveBaySpinFrame+5 l=form+45", "", "", 0},
    {12, "ADT_drivePictureLab", LK_Label, "frame11", {R(XmNwidth, 150), R(XmNheight, 150), R(XmNrecomputeSize, False)}, "", "background=white\tlabelString=Drive Bay Empty", "", 0},
    {-1, "ADT_typeLabel", LK_Label, "form10", {}, "t=@frame11+7 l=form+5", "labelString=Type", "", 0},
    {-1, "frame17", LK_Frame, "form10", {R(XmNshadowThickness, 2), R(XmNshadowType, XmSHADOW_IN)}, "t=~ADT_typeLabel l=@ADT_typeLabel+5", "", "", 0},
    {-1, "form13", LK_Form, "frame17", {R(XmNresizePolicy, XmRESIZE_NONE)}, "", "", "", 0},
    {13, "ADT_driveSelInput", LK_TextField, "form13", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 0), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3), R(XmNeditable, False)}, "t=form b=form l=form r=@ADT_driveComboBut", "background=white", "", 0},
    {14, "ADT_driveComboBut", LK_PushButton, "form13", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 3), PX(XmNlabelInsensitivePixmap, 3)}, "t=form b=form r=form", "", "", 0},
    {15, "ADT_driveComboInput", LK_ScrolledList, "form10", {R(XmNvisibleItemCount, 5), R(XmNlistSizePolicy, XmRESIZE_IF_POSSIBLE)}, "", "itemCount=1\titems=dummy", "", 0},
    {-1, "ADT_driveComboInputSW", LK_ListWindow, "form10", {R(XmNwidth, 165), R(XmNmappedWhenManaged, False)}, "t=@frame17 l=~frame17 r=~frame17", "", "", 0},
    {-1, "frame13", LK_Frame, "form10", {}, "t=@frame17+5 b=@ADT_removeDriveBut+5 l=form+5 r=form+5", "", "", 0},
    {16, "ADT_driveDetailsTxt", LK_ScrolledText, "frame13", {R(XmNeditable, False), R(XmNeditMode, XmMULTI_LINE_EDIT)}, "", "background=white", "", 0},
    {-1, "ADT_detailsLabel", LK_Label, "frame13", {R(XmNchildType, XmFRAME_TITLE_CHILD)}, "", "labelString=Details", "", 0},
    {17, "ADT_removeDriveBut", LK_PushButton, "form10", {R(XmNshadowThickness, 2)}, "b=form r=form+5", "labelString=Remove Drive", "", 0},
    {18, "ADT_selectedLabel", LK_Label, "frame10", {R(XmNchildType, XmFRAME_TITLE_CHILD)}, "", "labelString=Selected Drives", "", 0},
    {-1, "bulletin1", LK_BulletinBoard, "drivesTab", {R(XmNmappedWhenManaged, False)}, "t=form l=form", "", "", 0},
    {19, "da", LK_DrawingArea, "bulletin1", {}, "", "", "", 0},
    {20, "sbDummy1", LK_ScrollBar, "bulletin1", {}, "", "", "", 0},
    {21, "sbDummy2", LK_ScrollBar, "bulletin1", {}, "", "", "", 0},
};

// The warning label takes its natural height and ADT_form3 fills the rest of the page below it.
// The scroll bars meet without a circular attachment, which XmForm cannot resolve: vertSb2 ends at
// the top of horizSb2, while horizSb2 stops a fixed 15 pixels from the right edge. That offset
// equals the width of vertSb2, so changing one means changing the other. The frame around the
// drawing area then takes what the two bars leave.
const LayoutWidgetT kOverviewTabRows[] = {
    {0, "ADT_overviewTab", LK_Form, nullptr, {R(XmNautoUnmanage, False)}, "", "", "", 0},
    {1, "ADT_orderWarningLab", LK_Label, "ADT_overviewTab", {}, "t=form+10 l=form+10", "labelString=The drive / bay ordering is important. Ensure the tree below represents the physical library configuration", "", 0},
    {-1, "ADT_form3", LK_Form, "ADT_overviewTab", {}, "t=@ADT_orderWarningLab+10 b=form l=form r=form", "", "", 0},
    {-1, "frame2", LK_Frame, "ADT_form3", {}, "t=form b=@horizSb2 l=form r=@vertSb2", "", "", 0},
    {2, "da", LK_DrawingArea, "frame2", {R(XmNshadowThickness, 0)}, "", "", "", 0},
    {3, "vertSb2", LK_ScrollBar, "ADT_form3", {R(XmNwidth, 15), R(XmNvalue, 1)}, "t=form b=@horizSb2 r=form", "", "", 0},
    {4, "horizSb2", LK_ScrollBar, "ADT_form3", {R(XmNheight, 15), R(XmNvalue, 0), R(XmNorientation, XmHORIZONTAL)}, "b=form l=form r=form+15", "", "", 0},
};

// The window opens at 630 by 480 and can shrink to 630 by 300. XmDO_NOTHING means that Motif
// neither destroys nor unmaps it on a window manager's close, so closing depends on a protocol
// callback added elsewhere. The two halves end at %49 and start at %51: at a width of 600 the left
// one stops at 294 and the right one begins at 306. The list window hangs below frame17 and shares
// its left and right edges; it overlaps the details frame, so it stays unmapped until the list is
// wanted.
const LayoutWidgetT kAddSimpleDevShellRows[] = {
    {0, "ASD_addSimpleDevShell", LK_TopLevelShell, nullptr, {R(XmNwidth, 630), R(XmNheight, 480), R(XmNallowShellResize, True), R(XmNminWidth, 630), R(XmNminHeight, 300), R(XmNbaseWidth, 0), R(XmNbaseHeight, 0), R(XmNdeleteResponse, XmDO_NOTHING)}, "", "title=Halvoren Add Stand Alone Device\ticonName=Halvoren Add Stand Alone Device\tlabelFontList=*helv*med*r*normal*12*\tbuttonFontList=*helv*med*r*normal*12*\ttextFontList=*helv*med*r*normal*12*", "", 0},
    {1, "ASD_mainForm", LK_Form, "ASD_addSimpleDevShell", {R(XmNshadowThickness, 0), R(XmNnavigationType, XmNONE), R(XmNresizePolicy, XmRESIZE_GROW), R(XmNautoUnmanage, False)}, "", "", "", 0},
    {2, "logo", LK_Label, "ASD_mainForm", {R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP)}, "t=~ASD_toolbarFrame+8 r=form+10", "", "", 0},
    {3, "ASD_menuBar", LK_MenuBar, "ASD_mainForm", {R(XmNshadowThickness, 1), R(XmNmarginWidth, 2), R(XmNmarginHeight, 2)}, "t=form l=form r=form", "", "", 0},
    {4, "ASD_filecascade", LK_CascadeButton, "ASD_menuBar", {R(XmNshadowThickness, 1), R(XmNmarginHeight, 0)}, "sub=ASD_filemenu", "labelString=File\tmnemonic=F", "", 0},
    {5, "ASD_filemenu", LK_PulldownMenu, "ASD_menuBar", {R(XmNshadowThickness, 1)}, "", "", "", 0},
    {6, "ASD_menuCloseButton", LK_PushButton, "ASD_filemenu", {R(XmNshadowThickness, 1)}, "", "labelString=Close\tmnemonic=C", "", 0},
    {7, "ASD_helpcascade", LK_CascadeButton, "ASD_menuBar", {R(XmNshadowThickness, 1), R(XmNmarginHeight, 0)}, "sub=ASD_helpmenu", "labelString=Help\tmnemonic=H", "", 0},
    {8, "ASD_helpmenu", LK_PulldownMenu, "ASD_menuBar", {R(XmNshadowThickness, 1)}, "", "", "", 0},
    {9, "ASD_menuHelpCurrentButton", LK_PushButton, "ASD_helpmenu", {R(XmNshadowThickness, 1)}, "", "labelString=Current Topic\tmnemonic=C\taccelerator=<Key>F1\tacceleratorText=F1", "", 0},
    {10, "ASD_menuHelpButton", LK_PushButton, "ASD_helpmenu", {R(XmNshadowThickness, 1)}, "", "labelString=Help\tmnemonic=H", "", 0},
    {11, "ASD_toolbarFrame", LK_Frame, "ASD_mainForm", {R(XmNshadowThickness, 2), R(XmNborderWidth, 0), R(XmNnavigationType, XmNONE), R(XmNmarginHeight, 3), R(XmNmarginWidth, 5)}, "t=@ASD_menuBar l=form r=form", "", "", 0},
    {-1, "ASD_form1", LK_Form, "ASD_toolbarFrame", {}, "", "", "", 0},
    {12, "ASD_toolButton", LK_PushButton, "ASD_form1", {R(XmNx, 0), R(XmNy, 0), R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 1), PX(XmNlabelInsensitivePixmap, 1)}, "t=form l=form", "labelString=B", "", 0},
    {13, "ASD_serverForm", LK_Form, "ASD_mainForm", {R(XmNresizePolicy, XmRESIZE_GROW)}, "t=@ASD_toolbarFrame+4 l=form r=form", "", "", 0},
    {-1, "ASD_serverselectLab", LK_Label, "ASD_serverForm", {}, "t=form+10 l=form+10", "labelString=Server Selection :", "", 0},
    {14, "ASD_currentServer", LK_Label, "ASD_serverForm", {}, "t=form+10 l=@ASD_serverselectLab+1", "", "", 0},
    {-1, "ASD_devicename", LK_Label, "ASD_serverForm", {}, "t=form+10 l=@ASD_currentServer+30", "labelString=Device Name", "", 0},
    {15, "ASD_simpleDevNameInput", LK_TextField, "ASD_serverForm", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3)}, "t=form+8 l=@ASD_devicename+5 r=form+5", "background=white", "", 0},
    {-1, "ASD_devSelectForm", LK_Form, "ASD_mainForm", {R(XmNautoUnmanage, False)}, "t=@ASD_serverForm b=@ASD_botForm l=form r=form", "", "", 0},
    {-1, "ASD_choosedeviceFrame", LK_Frame, "ASD_devSelectForm", {}, "t=form+5 b=form+5 l=form+5 r=%49", "", "", 0},
    {-1, "ASD_chooseDevForm", LK_Form, "ASD_choosedeviceFrame", {}, "", "", "", 0},
    {16, "ASD_simpleDevDa", LK_DrawingArea, "ASD_chooseDevForm", {}, "t=form b=@horizSb l=form r=@vertSb", "", "", 0},
    {17, "horizSb", LK_ScrollBar, "ASD_chooseDevForm", {R(XmNheight, 15), R(XmNorientation, XmHORIZONTAL)}, "b=form l=form r=@vertSb", "", "", 0},
    {18, "vertSb", LK_ScrollBar, "ASD_chooseDevForm", {R(XmNwidth, 15)}, "t=form b=form+15 r=form", "", "", 0},
    {-1, "ASD_chooseDevLab", LK_Label, "ASD_choosedeviceFrame", {R(XmNchildType, XmFRAME_TITLE_CHILD)}, "", "labelString=Choose Device", "", 0},
    {-1, "ASD_selectedDevFrame", LK_Frame, "ASD_devSelectForm", {}, "t=form+5 b=form+5 l=%51 r=form+5", "", "", 0},
    {-1, "ASD_selectedDevForm", LK_Form, "ASD_selectedDevFrame", {}, "", "", "", 0},
    {-1, "frame11", LK_Frame, "ASD_selectedDevForm", {}, "t=form+5 l=form+45", "", "", 0},
    {19, "ASD_simpleDevPicture", LK_Label, "frame11", {R(XmNwidth, 150), R(XmNheight, 150), R(XmNrecomputeSize, False)}, "", "background=white\tlabelString=No Device Selected", "", 0},
    {-1, "ASD_typeLab", LK_Label, "ASD_selectedDevForm", {}, "t=@frame11+7 l=form+5", "labelString=Type", "", 0},
    {-1, "frame17", LK_Frame, "ASD_selectedDevForm", {R(XmNshadowThickness, 2), R(XmNshadowType, XmSHADOW_IN)}, "t=~ASD_typeLab l=@ASD_typeLab+5", "", "", 0},
    {-1, "ASD_comboForm", LK_Form, "frame17", {R(XmNresizePolicy, XmRESIZE_NONE)}, "", "", "", 0},
    {20, "ASD_simpleDevSelectionInput", LK_TextField, "ASD_comboForm", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 0), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3), R(XmNeditable, False)}, "t=form b=form l=form r=@ASD_simpleDevCombo", "background=white", "", 0},
    {21, "ASD_simpleDevCombo", LK_PushButton, "ASD_comboForm", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 2), PX(XmNlabelInsensitivePixmap, 2)}, "t=form b=form r=form", "", "", 0},
    {22, "ASD_simpleDevList", LK_ScrolledList, "ASD_selectedDevForm", {R(XmNvisibleItemCount, 5), R(XmNlistSizePolicy, XmRESIZE_IF_POSSIBLE)}, "", "background=white\titemCount=1\titems=dummy", "", 0},
    {-1, "ASD_simpleDevListSW", LK_ListWindow, "ASD_selectedDevForm", {R(XmNwidth, 165), R(XmNmappedWhenManaged, False)}, "t=@frame17 l=~frame17 r=~frame17", "", "", 0},
    {-1, "ASD_frame13", LK_Frame, "ASD_selectedDevForm", {}, "t=@frame17+5 b=@ASD_configureSimpleDevBut+5 l=form+5 r=form+5", "", "", 0},
    {23, "ASD_simpleDevDetails", LK_ScrolledText, "ASD_frame13", {R(XmNeditable, False), R(XmNeditMode, XmMULTI_LINE_EDIT)}, "", "background=white", "", 0},
    {-1, "ASD_detailsLab", LK_Label, "ASD_frame13", {R(XmNchildType, XmFRAME_TITLE_CHILD)}, "", "labelString=Details", "", 0},
    {24, "ASD_configureSimpleDevBut", LK_PushButton, "ASD_selectedDevForm", {R(XmNshadowThickness, 2)}, "b=form r=form+5", "labelString=Configure", "", 0},
    {-1, "ASD_selectedDevLab", LK_Label, "ASD_selectedDevFrame", {R(XmNchildType, XmFRAME_TITLE_CHILD)}, "", "labelString=Selected Device", "", 0},
    {25, "ASD_botForm", LK_Form, "ASD_mainForm", {R(XmNnavigationType, XmNONE), R(XmNresizePolicy, XmRESIZE_GROW)}, "b=form l=form r=form", "", "", 0},
    {26, "ASD_menuTipFrame", LK_Frame, "ASD_botForm", {R(XmNshadowThickness, 2), R(XmNnavigationType, XmNONE), R(XmNmappedWhenManaged, False), R(XmNshadowType, XmSHADOW_IN)}, "t=@separator1+1 l=form", "", "", 0},
    {27, "ASD_tipBar", LK_Label, "ASD_menuTipFrame", {R(XmNalignment, XmALIGNMENT_BEGINNING), R(XmNrecomputeSize, True)}, "", "", "", 0},
    {28, "ASD_logonNameFrame", LK_Frame, "ASD_botForm", {R(XmNshadowType, XmSHADOW_IN)}, "t=@separator1+1 r=@ASD_timeFrame", "", "", 0},
    {29, "ASD_logonNameLabel", LK_Label, "ASD_logonNameFrame", {}, "", "", "", 0},
    {30, "ASD_timeFrame", LK_Frame, "ASD_botForm", {R(XmNshadowThickness, 2), R(XmNnavigationType, XmNONE), R(XmNshadowType, XmSHADOW_IN)}, "t=@separator1+1 r=form", "", "", 0},
    {31, "ASD_timeDate", LK_Label, "ASD_timeFrame", {R(XmNalignment, XmALIGNMENT_END), R(XmNrecomputeSize, True)}, "", "labelString=<>", "", 0},
    {-1, "separator1", LK_Separator, "ASD_botForm", {}, "t=form b=~form l=form r=form", "", "", 0},
};

// clang-format on

} // namespace

extern "C" {

// A unit joins an icon list to the slots for its pictures. The count 3 is written out, not
// derived, so adding an icon means changing the list, the slot array and this number together. The
// unit is not const, unlike the tables that point to it, and it is shared by address, so the
// pixmap function and the layout table below work on the same pictures.
LayoutUnitT gAddDevShellUnit = {"AD_addDevShell", kAddDevShellUnitIcons, 3, gAddDevShellUnitPixmaps, 0, 0};
// Named after the overview page, but the library and drives tables point to it as well. Pictures
// loaded for one page thus serve all three, which is what lets create_addDevPixmaps prepare them
// in one call.
LayoutUnitT gOverviewTabUnit = {"ADT_overviewTab", kOverviewTabUnitIcons, 3, gOverviewTabUnitPixmaps, 0, 0};
// Separate from gAddDevShellUnit although the icons are equal, so loading the pictures of one
// window does not fill the slots of the other.
LayoutUnitT gAddSimpleDevShellUnit = {
    "ASD_addSimpleDevShell", kAddSimpleDevShellUnitIcons, 3, gAddSimpleDevShellUnitPixmaps, 0, 0};

// Ties the rows to the unit that their picture numbers refer to. The row count follows the array
// by itself, but the handle count 30 is a literal: it must be one more than the highest index in
// the rows, here 29. The table has 33 rows, three of them with index -1. A new handle therefore
// needs this number raised, and renumbering existing ones breaks callers that index the record. No
// row names picture 3, the application icon; the two window tables carry a 3 after the unit, the
// three page tables a 0.
const LayoutTableT gAddDevShellLayout = {"create_AD_addDevShell",
                                         30,
                                         kAddDevShellRows,
                                         static_cast<int>(std::size(kAddDevShellRows)),
                                         &gAddDevShellUnit,
                                         3,
                                         "AD_"};
// 22 rows give 10 handles, 0 to 9. The list has index 8 and its window 7, although the list's row
// comes first: indexes need not follow row order, but each must be used once and stay below the
// count. The unit is the overview page's, whose picture 3 is this page's drop-down arrow.
const LayoutTableT gLibrayTabLayout = {
    "create_librayTab", 10, kLibrayTabRows, static_cast<int>(std::size(kLibrayTabRows)),
    &gOverviewTabUnit,  0,  "ADT_"};
// The largest of the pages, with 22 handles from 35 rows. It is the one table that uses all three
// pictures of the shared unit: 1 and 2 on the bay number buttons, 3 on the drive type button.
const LayoutTableT gDrivesTabLayout = {
    "create_drivesTab", 22, kDrivesTabRows, static_cast<int>(std::size(kDrivesTabRows)),
    &gOverviewTabUnit,  0,  "ADT_"};
// Five handles from seven rows; ADT_form3 and frame2 only arrange the others and get none. No row
// here asks for a picture, even though the shared unit carries this page's name.
const LayoutTableT gOverviewTabLayout = {"create_ADT_overviewTab",
                                         5,
                                         kOverviewTabRows,
                                         static_cast<int>(std::size(kOverviewTabRows)),
                                         &gOverviewTabUnit,
                                         0,
                                         "ADT_"};
// 50 rows give 32 handles, 0 to 31. The indexes are not those of the add device window even where
// the widgets match: the name field is 15 here and 21 there, and the time label 31 here and 29
// there. Code shared by the two windows cannot use one set of numbers.
const LayoutTableT gAddSimpleDevShellLayout = {"create_ASD_addSimpleDevShell",
                                               32,
                                               kAddSimpleDevShellRows,
                                               static_cast<int>(std::size(kAddSimpleDevShellRows)),
                                               &gAddSimpleDevShellUnit,
                                               3,
                                               "ASD_"};

/* init_AD_addDevShell_pixmaps - makes the unit's pictures on the first call */
void init_AD_addDevShell_pixmaps(Widget any) {
    // The widget passed need not belong to this window. The pictures go into the unit, so they are
    // there for every later layout that points to it.
    LayoutLoadPixmaps(&gAddDevShellUnit, any);
}

/* init_ADT_overviewTab_pixmaps - makes the unit's pictures on the first call */
void init_ADT_overviewTab_pixmaps(Widget any) {
    // Serves the library, drives and overview pages alike, since their tables name this one unit.
    // create_addDevPixmaps calls it ahead of time with its holder shell, before a page has to
    // exist.
    LayoutLoadPixmaps(&gOverviewTabUnit, any);
}

/* init_ASD_addSimpleDevShell_pixmaps - makes the unit's pictures on the first call */
void init_ASD_addSimpleDevShell_pixmaps(Widget any) {
    // Fills only the stand-alone device window's own unit; the add device window's pictures need
    // their own call.
    LayoutLoadPixmaps(&gAddSimpleDevShellUnit, any);
}

/* create_AD_addDevShell - makes the layout under a parent: 30 handles */
Widget* create_AD_addDevShell(Widget parent) {
    // The result is an array indexed by the handle numbers of the rows: element 0 is the shell, 21
    // the library name field and 22 the form AD_tabForm. Widgets with -1 are not in it and have to
    // be reached through the widget tree. The caller keeps the array and gives it back through
    // free_AD_addDevShell.
    return LayoutBuild(&gAddDevShellLayout, parent);
}

/* free_AD_addDevShell - releases a record, not its widgets */
void free_AD_addDevShell(Widget* record) {
    // Handles still needed have to be copied out first, because the array cannot be read after
    // this. The window itself stays until its widgets are destroyed separately.
    LayoutFree(record);
}

/* create_librayTab - makes the layout under a parent: 10 handles */
Widget* create_librayTab(Widget parent) {
    // Element 0 is the page's form, which has no parent row and so hangs directly from the widget
    // passed in. The type list starts with a single item, dummy, until it is filled.
    return LayoutBuild(&gLibrayTabLayout, parent);
}

/* free_librayTab - releases a record, not its widgets */
void free_librayTab(Widget* record) {
    // Only the array goes. Code that still reaches the list window through index 7 must have
    // finished with the record.
    LayoutFree(record);
}

/* create_drivesTab - makes the layout under a parent: 22 handles */
Widget* create_drivesTab(Widget parent) {
    // Element 0 is the page's form. Indexes 1 to 3 are the visible drawing area and its scroll
    // bars, and 19 to 21 their unmapped counterparts, so mixing up the two groups draws where
    // nothing shows.
    return LayoutBuild(&gDrivesTabLayout, parent);
}

/* free_drivesTab - releases a record, not its widgets */
void free_drivesTab(Widget* record) {
    // The page and its unmapped bulletin board live on after this and go with their parent.
    LayoutFree(record);
}

/* create_ADT_overviewTab - makes the layout under a parent: 5 handles */
Widget* create_ADT_overviewTab(Widget parent) {
    // Element 0 is the page's form, 2 the drawing area, 3 the vertical and 4 the horizontal scroll
    // bar. The drives page has the horizontal bar first, so these two are easily swapped.
    return LayoutBuild(&gOverviewTabLayout, parent);
}

/* free_ADT_overviewTab - releases a record, not its widgets */
void free_ADT_overviewTab(Widget* record) {
    // Callbacks that were handed the record as client data must not run after this, since they
    // would read released memory.
    LayoutFree(record);
}

/* create_ASD_addSimpleDevShell - makes the layout under a parent: 32 handles */
Widget* create_ASD_addSimpleDevShell(Widget parent) {
    // Element 0 is the shell and 16 to 18 the drawing area with its horizontal and vertical scroll
    // bars. The device list is element 22, and its window, which must be mapped for the list to
    // show, is XtParent of it.
    return LayoutBuild(&gAddSimpleDevShellLayout, parent);
}

/* free_ASD_addSimpleDevShell - releases a record, not its widgets */
void free_ASD_addSimpleDevShell(Widget* record) {
    // Pairs with create_ASD_addSimpleDevShell and is called once for each record.
    LayoutFree(record);
}

// The holder shell made by create_addDevPixmaps. It is null until then and has C linkage like the
// functions around it.
Widget addDevPixmaps;

/* create_addDevPixmaps - the start-up preload of the pages' pictures, through its holder shell */
void create_addDevPixmaps(Widget parent) {
    Arg args[1];
    XtSetArg(args[0], XmNallowShellResize, True);
    // The shell gets no children and is not popped up here; it only provides a widget for the
    // loading call below. The cast is there because XmCreateDialogShell takes a non-const name.
    // Each call makes another shell and overwrites the handle, so this belongs in start-up code
    // that runs once.
    addDevPixmaps = XmCreateDialogShell(parent, const_cast<char*>("addDevPixmaps"), args, 1);
    // Only the pages' shared unit is loaded here; the units of the two windows are left to their
    // own functions. The shell must exist first, because it is the widget handed to the loader.
    init_ADT_overviewTab_pixmaps(addDevPixmaps);
}

} // extern "C"
