/*
 * devmgmtlayout - the widget tables, pictures and create functions of the device management window and its
 * device and media tree pages (see devmgmtlayout.h).
 */
#include "devmgmtlayout.h"

#include <iterator>

#include <Xm/Xm.h>

// Describes the device management window and its two tree pages as constant tables, one widget per
// row, which LayoutBuild turns into Motif widgets under the parent it is given. Rows tie
// themselves together by name: a row names its parent, the neighbours it is attached to and the
// menu a cascade button opens, so renaming a widget means changing the rows that mention it. A
// row's first number is the widget's place in the handle array the create functions return, and -1
// marks a widget that gets no place there. The window's pictures come from gMediaTabUnit, while
// the two pages use none.
#define R(name, value)                                                                                       \
    { name, static_cast<long>(value), LV_PLAIN }
// The number picks a picture of the layout's unit and counts from 1: the tool button's 1 is the
// blank page and the server combo button's 2 is the drop-down arrow. Reordering kMediaTabUnitIcons
// therefore changes what the buttons show without any error. LV_PIXMAP tells such a value apart
// from the plain numbers that R stores, so a picture number must not be written with R.
#define PX(name, number)                                                                                     \
    { name, number, LV_PIXMAP }

namespace {

/* The blank page, the drop-down arrow and the application icon. */
const LayoutIconT kMediaTabUnitIcons[] = {{24, 24, 3, 33}, {7, 9, 2, 30}, {50, 50, 14, 1}};
// One place for each entry of kMediaTabUnitIcons, zero at start because it has static storage. A
// further icon needs a longer array here and a higher count in gMediaTabUnit, as nothing ties the
// three together at compile time.
Pixmap gMediaTabUnitPixmaps[3];

// clang-format off
const LayoutWidgetT kDevMgmntShellRows[] = {
    {0, "DVM_devMgmntShell", LK_TopLevelShell, nullptr, {R(XmNallowShellResize, True), R(XmNminWidth, 600), R(XmNminHeight, 300), R(XmNbaseWidth, 1), R(XmNbaseHeight, 1), R(XmNdeleteResponse, XmDO_NOTHING)}, "", "title=Halvoren Device Management\ticonName=Halvoren Device Management\tlabelFontList=*helv*med*r*normal*12*\tbuttonFontList=*helv*med*r*normal*12*\ttextFontList=*helv*med*r*normal*12*", "", 0},
    {1, "DVM_mainForm", LK_Form, "DVM_devMgmntShell", {R(XmNshadowThickness, 0), R(XmNnavigationType, XmNONE), R(XmNresizePolicy, XmRESIZE_GROW), R(XmNautoUnmanage, False)}, "", "", "", 0},
    {2, "logo", LK_Label, "DVM_mainForm", {R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP)}, "t=~toolbarFrame+8 r=form+10", "", "", 0},
    {3, "DVM_menuBar", LK_MenuBar, "DVM_mainForm", {R(XmNshadowThickness, 1), R(XmNmarginWidth, 2), R(XmNmarginHeight, 2)}, "t=form l=form r=form", "", "", 0},
    {4, "DVM_filecascade", LK_CascadeButton, "DVM_menuBar", {R(XmNshadowThickness, 1), R(XmNmarginHeight, 0)}, "sub=menu", "labelString=File\tmnemonic=F", "DVM_menuBar.", 0},
    {5, "menu", LK_PulldownMenu, "DVM_menuBar", {R(XmNshadowThickness, 1)}, "", "", "", 0},
    {6, "DVM_menuCloseButton", LK_PushButton, "menu", {R(XmNshadowThickness, 1)}, "", "labelString=Close\tmnemonic=C", "DVM_menuBar.XmMenuShell.menu.", 0},
    {7, "DVM_addcascade", LK_CascadeButton, "DVM_menuBar", {R(XmNshadowThickness, 1), R(XmNmarginHeight, 0)}, "sub=menu", "labelString=Add\tmnemonic=A", "DVM_menuBar.", 0},
    {8, "menu", LK_PulldownMenu, "DVM_menuBar", {R(XmNshadowThickness, 1)}, "", "", "", 0},
    {9, "DVM_menuAddLibraryButton", LK_PushButton, "menu", {R(XmNshadowThickness, 1)}, "", "labelString=Add Library\tmnemonic=L", "DVM_menuBar.XmMenuShell.menu.", 0},
    {10, "DVM_menuAddSimpleButton", LK_PushButton, "menu", {R(XmNshadowThickness, 1)}, "", "labelString=Add Stand Alone Device\tmnemonic=S", "DVM_menuBar.XmMenuShell.menu.", 0},
    {11, "DVM_menuAutoConfig", LK_PushButton, "menu", {}, "", "labelString=Auto-Configure Device\tmnemonic=C", "DVM_menuBar.XmMenuShell.menu.", 0},
    {12, "DVM_viewcascade", LK_CascadeButton, "DVM_menuBar", {R(XmNshadowThickness, 1), R(XmNmarginHeight, 0)}, "sub=menu", "labelString=View\tmnemonic=V", "DVM_menuBar.", 0},
    {13, "menu", LK_PulldownMenu, "DVM_menuBar", {R(XmNshadowThickness, 1)}, "", "", "", 0},
    {14, "DVM_menuDevicesButton", LK_PushButton, "menu", {R(XmNshadowThickness, 1)}, "", "labelString=Devices\tmnemonic=D", "DVM_menuBar.XmMenuShell.menu.", 0},
    {15, "DVM_menuDevLogsButton", LK_PushButton, "menu", {R(XmNshadowThickness, 1)}, "", "labelString=Device Logs\tmnemonic=L", "DVM_menuBar.XmMenuShell.menu.", 0},
    {16, "DVM_menuMediaReqButton", LK_PushButton, "menu", {R(XmNshadowThickness, 1)}, "", "labelString=Media Requests\tmnemonic=M", "DVM_menuBar.XmMenuShell.menu.", 0},
    {17, "DVM_helpcascade", LK_CascadeButton, "DVM_menuBar", {R(XmNshadowThickness, 1), R(XmNmarginHeight, 0)}, "sub=menu", "labelString=Help\tmnemonic=H", "DVM_menuBar.", 0},
    {18, "menu", LK_PulldownMenu, "DVM_menuBar", {R(XmNshadowThickness, 1)}, "", "", "", 0},
    {19, "DVM_menuCurrentTopicButton", LK_PushButton, "menu", {R(XmNshadowThickness, 1)}, "", "labelString=Current Topic\tmnemonic=C\taccelerator=<Key>F1\tacceleratorText=F1", "DVM_menuBar.XmMenuShell.menu.", 0},
    {20, "DVM_menuHelpButton", LK_PushButton, "menu", {R(XmNshadowThickness, 1)}, "", "labelString=Help\tmnemonic=H", "DVM_menuBar.XmMenuShell.menu.", 0},
    {21, "toolbarFrame", LK_Frame, "DVM_mainForm", {R(XmNshadowThickness, 2), R(XmNborderWidth, 0), R(XmNnavigationType, XmNONE), R(XmNmarginHeight, 3), R(XmNmarginWidth, 5)}, "t=@DVM_menuBar l=form r=form", "", "", 0},
    {-1, "form1", LK_Form, "toolbarFrame", {}, "", "", "", 0},
    {22, "DVM_toolButton", LK_PushButton, "form1", {R(XmNx, 0), R(XmNy, 0), R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNmappedWhenManaged, False), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 1), PX(XmNlabelInsensitivePixmap, 1)}, "t=form l=form", "labelString=B", "", 0},
    {-1, "form5", LK_Form, "DVM_mainForm", {R(XmNresizePolicy, XmRESIZE_GROW)}, "t=@toolbarFrame b=@DVM_botForm l=form r=form", "", "", 0},
    {-1, "DVM_serverSelectionBut", LK_Label, "form5", {}, "t=form+14 l=form+10", "labelString=Server Selection", "", 0},
    {-1, "frame1", LK_Frame, "form5", {R(XmNshadowThickness, 2), R(XmNshadowType, XmSHADOW_IN)}, "t=form+12 l=@DVM_serverSelectionBut+5", "", "", 0},
    {-1, "form2", LK_Form, "frame1", {R(XmNresizePolicy, XmRESIZE_NONE)}, "", "", "", 0},
    {23, "DVM_serverSelectionInput", LK_TextField, "form2", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 0), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3), R(XmNeditable, False)}, "t=form b=form l=form r=@DVM_serverComboBut", "background=white", "", 0},
    {24, "DVM_serverComboBut", LK_PushButton, "form2", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 2), PX(XmNlabelInsensitivePixmap, 2)}, "t=form b=form r=form", "", "", 0},
    {26, "DVM_serverListInput", LK_ScrolledList, "form5", {R(XmNvisibleItemCount, 5), R(XmNlistSizePolicy, XmRESIZE_IF_POSSIBLE)}, "", "background=white", "DVM_serverListInputSW.", 0},
    {25, "DVM_serverListInputSW", LK_ListWindow, "form5", {R(XmNmappedWhenManaged, False)}, "t=@frame1 l=~frame1 r=~frame1", "", "", 0},
    {27, "DVM_tabformls", LK_Form, "form5", {}, "t=@frame1+5 b=form+5 l=form+5 r=form+5", "", "", 0},
    {28, "DVM_botForm", LK_Form, "DVM_mainForm", {R(XmNnavigationType, XmNONE), R(XmNresizePolicy, XmRESIZE_GROW)}, "b=form l=form r=form", "", "", 0},
    {29, "DVM_menuTipFrame", LK_Frame, "DVM_botForm", {R(XmNshadowThickness, 2), R(XmNnavigationType, XmNONE), R(XmNmappedWhenManaged, False), R(XmNshadowType, XmSHADOW_IN)}, "t=@separator1+1 l=form", "", "", 0},
    {30, "DVM_tipBar", LK_Label, "DVM_menuTipFrame", {R(XmNalignment, XmALIGNMENT_BEGINNING), R(XmNrecomputeSize, True)}, "", "", "", 0},
    {31, "DVM_logonNameFrame", LK_Frame, "DVM_botForm", {R(XmNshadowType, XmSHADOW_IN)}, "t=@separator1+1 r=@DVM_timeFrame", "", "", 0},
    {32, "DVM_logonNameLabel", LK_Label, "DVM_logonNameFrame", {}, "", "", "", 0},
    {33, "DVM_timeFrame", LK_Frame, "DVM_botForm", {R(XmNshadowThickness, 2), R(XmNnavigationType, XmNONE), R(XmNshadowType, XmSHADOW_IN)}, "t=@separator1+1 r=form", "", "", 0},
    {34, "DVM_timeDate", LK_Label, "DVM_timeFrame", {R(XmNalignment, XmALIGNMENT_END), R(XmNrecomputeSize, True)}, "", "labelString=<>", "", 0},
    {-1, "separator1", LK_Separator, "DVM_botForm", {}, "t=form b=~form l=form r=form", "", "", 0},
};

// The two scroll bars leave a free corner of 15 by 15 pixels: the vertical bar stops 15 above the
// bottom, which is the height of the horizontal one, and the horizontal bar ends where the
// vertical one, 15 wide, begins. Changing one thickness means changing the matching offset. The
// vertical bar sets no orientation since vertical is Motif's default. The drawing area names bars
// that stand further down the table, so its attachments depend on widgets created after it.
const LayoutWidgetT kDeviceTabRows[] = {
    {0, "deviceTab", LK_Form, nullptr, {R(XmNautoUnmanage, False)}, "", "", "", 0},
    {1, "DVM_devicesDa", LK_DrawingArea, "deviceTab", {}, "t=form b=@devicesHorizSb l=form r=@devicesVertSb", "background=white", "", 0},
    {2, "devicesHorizSb", LK_ScrollBar, "deviceTab", {R(XmNheight, 15), R(XmNorientation, XmHORIZONTAL)}, "b=form l=form r=@devicesVertSb", "", "", 0},
    {3, "devicesVertSb", LK_ScrollBar, "deviceTab", {R(XmNwidth, 15)}, "t=form b=form+15 r=form", "", "", 0},
};

// Has the same slot order as the device page, with the form in 0, the drawing area in 1, the
// horizontal bar in 2 and the vertical bar in 3. The widget names differ from the other page's, so
// resources can be set for one page without touching the other. The form has no parent name
// because it goes straight under the widget passed to create_mediaTab.
const LayoutWidgetT kMediaTabRows[] = {
    {0, "mediaTab", LK_Form, nullptr, {R(XmNautoUnmanage, False)}, "", "", "", 0},
    {1, "DVM_mediaDa", LK_DrawingArea, "mediaTab", {}, "t=form b=@mediaHorizSb l=form r=@mediaVertSb", "background=white", "", 0},
    {2, "mediaHorizSb", LK_ScrollBar, "mediaTab", {R(XmNheight, 15), R(XmNorientation, XmHORIZONTAL)}, "b=form l=form r=@mediaVertSb", "", "", 0},
    {3, "mediaVertSb", LK_ScrollBar, "mediaTab", {R(XmNwidth, 15)}, "t=form b=form+15 r=form", "", "", 0},
};

// clang-format on

} // namespace

extern "C" {

// Despite its name this unit serves the window's table, the one layout here that points to it. The
// 3 has to equal the length of both the icon and the pixmap array. It is not const, unlike the
// layouts that refer to it.
LayoutUnitT gMediaTabUnit = {"mediaTab", kMediaTabUnitIcons, 3, gMediaTabUnitPixmaps, 0, 0};

// The 35 is the number of handles and not the number of rows: the slots run from 0 to 34, while
// six more rows carry -1, which makes 41 rows in std::size. A new widget that the screen must
// reach needs a new slot number, a higher count here and the same count in
// DVM_DEV_MGMNT_SHELL_WIDGET_COUNT.
const LayoutTableT gDevMgmntShellLayout = {"create_DVM_devMgmntShell",
                                           35,
                                           kDevMgmntShellRows,
                                           static_cast<int>(std::size(kDevMgmntShellRows)),
                                           &gMediaTabUnit,
                                           3,
                                           "DVM_"};
// Here handles and rows agree, 4 of both, because each row has a slot. No row uses PX, so the
// layout can do without a picture unit.
const LayoutTableT gDeviceTabLayout = {
    "create_deviceTab", 4, kDeviceTabRows, static_cast<int>(std::size(kDeviceTabRows)), nullptr, 0, "DVM_"};
const LayoutTableT gMediaTabLayout = {
    "create_mediaTab", 4, kMediaTabRows, static_cast<int>(std::size(kMediaTabRows)), nullptr, 0, "DVM_"};

/* init_mediaTab_pixmaps - makes the unit's pictures on the first call */
void init_mediaTab_pixmaps(Widget any) {
    // Pixmaps belong to an X display and screen, and the widget is what leads there; which widget
    // of the screen it is does not matter to the pictures.
    LayoutLoadPixmaps(&gMediaTabUnit, any);
}

/* create_DVM_devMgmntShell - makes the layout under a parent: 35 handles */
Widget* create_DVM_devMgmntShell(Widget parent) {
    // The caller owns the returned array and reads it by the slot numbers of kDevMgmntShellRows.
    // Slot 26 is the server list itself and slot 25 the scrolled window around it, and it is slot
    // 25 that has to be mapped to make the list appear.
    return LayoutBuild(&gDevMgmntShellLayout, parent);
}

/* free_DVM_devMgmntShell - releases a record, not its widgets */
void free_DVM_devMgmntShell(Widget* record) {
    // The widgets live on, so a handle that is still needed, such as the shell in slot 0, must be
    // copied out before this call.
    LayoutFree(record);
}

/* create_deviceTab - makes the layout under a parent: 4 handles */
Widget* create_deviceTab(Widget parent) {
    // The page's form comes back unmanaged, so nothing appears until the caller has attached it
    // and managed slot 0.
    return LayoutBuild(&gDeviceTabLayout, parent);
}

/* free_deviceTab - releases a record, not its widgets */
void free_deviceTab(Widget* record) {
    LayoutFree(record);
}

/* create_mediaTab - makes the layout under a parent: 4 handles */
Widget* create_mediaTab(Widget parent) {
    return LayoutBuild(&gMediaTabLayout, parent);
}

/* free_mediaTab - releases a record, not its widgets */
void free_mediaTab(Widget* record) {
    LayoutFree(record);
}

} // extern "C"
