/*
 * userpropslayout - the widget tables, pictures and create functions of the user properties
 * window and its four pages (see userpropslayout.h).
 */
#include "userpropslayout.h"

#include <initializer_list>
#include <iterator>

#include <Xm/Xm.h>

// One hard-coded resource of a row. The cast brings integers, enum values and Booleans to the one
// type the field holds, and it does not compile for a pointer, so strings such as labelString go
// in a row's text column instead.
#define R(name, value)                                                                                       \
    { name, static_cast<long>(value), LV_PLAIN }
// A resource whose value is a picture number, to be swapped for a Pixmap when the widget is built.
// Numbers count from 1 in the order of kPropsIcons: the Save button's PX(XmNlabelPixmap, 2) means
// the second entry, kept at index 1 of gPropsPixmaps.
#define PX(name, number)                                                                                     \
    { name, number, LV_PIXMAP }
/* The labels and fields of the user details page. */
#define LBL R(XmNwidth, 95), R(XmNalignment, XmALIGNMENT_BEGINNING), R(XmNrecomputeSize, False)
// A Motif frame holds one work area child and one title child. Each titled frame below has a form
// as its work area, so its caption label must carry this resource or the two would compete for the
// same place.
#define TITLE R(XmNchildType, XmFRAME_TITLE_CHILD)
// Tab-separated entries, in the same form as the text column of a row. It must stay a plain string
// literal, because the shell row joins it to its own text by literal concatenation. The break in
// the middle of the last font name adds no space.
#define FONTS12                                                                                              \
    "labelFontList=*helv*med*r*normal*12*\tbuttonFontList=*helv*med*r*normal*12*\ttextFontList=*helv*med*r*" \
    "normal*12*"

namespace {

/* The application icon, then the Save icon. */
const LayoutIconT kPropsIcons[] = {{50, 50, 14, 1}, {24, 24, 6, 30}};
// One element for each entry of kPropsIcons, in the same order. The array is static and belongs to
// the shared unit below, so all the windows of the process use the same two pictures and no single
// window may free them.
Pixmap gPropsPixmaps[2];

// clang-format off
const LayoutWidgetT kShellRows[] = {
    {0, "UP_userPropsShell", LK_TopLevelShell, nullptr, {R(XmNallowShellResize, True), R(XmNbaseWidth, 0), R(XmNbaseHeight, 0), R(XmNdeleteResponse, XmDO_NOTHING)}, "", "title=Halvoren User Properties\ticonName=Halvoren User Properties\t" FONTS12, "", 0},
};

// Path prefixes for the resources in the text column. Motif puts a shell of class XmMenuShell
// between a menu bar and its pulldown pane, and a dot in an X resource path skips no level, so the
// entries inside a menu have to name that shell. FILEM, for example, expands to
// UP_mainPropsForm.menuBar.XmMenuShell.UP_fileMenu. with its closing dot.
#define MENU "UP_mainPropsForm.menuBar."
#define FILEM MENU "XmMenuShell.UP_fileMenu."
#define VIEWM MENU "XmMenuShell.UP_viewMenu."
#define HELPM MENU "XmMenuShell.UP_helpMenu."
// The first column is the widget's slot in the returned record, and -1 marks a widget that gets no
// slot, such as separator1. A parent is given by name and stands above its children, but
// attachments and sub= may name a row further down: UP_logonNameFrame attaches to UP_timeFrame two
// rows below it. In attachments, @name puts the edge next to that widget, ~name lines it up with
// the same edge of that widget, form is the parent's edge, and +n is the offset.
const LayoutWidgetT kMainRows[] = {
    {0, "UP_mainPropsForm", LK_Form, nullptr, {R(XmNshadowThickness, 0), R(XmNnavigationType, XmNONE), R(XmNresizePolicy, XmRESIZE_ANY), R(XmNautoUnmanage, False)}, "", "", "", 0},
    {1, "UP_logo", LK_Label, "UP_mainPropsForm", {R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP)}, "t=form+30 r=form+10", "", "", 0},
    {2, "menuBar", LK_MenuBar, "UP_mainPropsForm", {R(XmNshadowThickness, 1), R(XmNmarginWidth, 2), R(XmNmarginHeight, 2)}, "t=form l=form r=form", "", "", 0},
    {3, "UP_filecascade", LK_CascadeButton, "menuBar", {R(XmNshadowThickness, 1), R(XmNmarginHeight, 0)}, "sub=UP_fileMenu", "labelString=File\tmnemonic=F", MENU, 0},
    {4, "UP_fileMenu", LK_PulldownMenu, "menuBar", {R(XmNshadowThickness, 1)}, "", "", "", 0},
    {5, "UP_menuSaveButton", LK_PushButton, "UP_fileMenu", {R(XmNshadowThickness, 1)}, "", "labelString=Save User\tmnemonic=S", FILEM, 0},
    {6, "UP_menuCloseButton", LK_PushButton, "UP_fileMenu", {R(XmNshadowThickness, 1)}, "", "labelString=Close\tmnemonic=C", FILEM, 0},
    {7, "UP_viewCascade", LK_CascadeButton, "menuBar", {R(XmNshadowThickness, 1), R(XmNmarginHeight, 0)}, "sub=UP_viewMenu", "labelString=View\tmnemonic=V", MENU, 0},
    {8, "UP_viewMenu", LK_PulldownMenu, "menuBar", {R(XmNshadowThickness, 1)}, "", "", "", 0},
    {9, "UP_menuUserDetailsButton", LK_PushButton, "UP_viewMenu", {R(XmNshadowThickness, 1)}, "", "labelString=User Details\tmnemonic=S", VIEWM, 0},
    {10, "UP_menuGrpMemButton", LK_PushButton, "UP_viewMenu", {R(XmNshadowThickness, 1)}, "", "labelString=Group Memberships\tmnemonic=R", VIEWM, 0},
    {11, "UP_menuUserPrivButton", LK_PushButton, "UP_viewMenu", {R(XmNshadowThickness, 1)}, "", "labelString=User Privileges\tmnemonic=T", VIEWM, 0},
    {12, "UP_menuNotProfButton", LK_PushButton, "UP_viewMenu", {R(XmNshadowThickness, 1)}, "", "labelString=Notification Profile\tmnemonic=S", VIEWM, 0},
    {13, "UP_helpCascade", LK_CascadeButton, "menuBar", {R(XmNshadowThickness, 1), R(XmNmarginHeight, 0)}, "sub=UP_helpMenu", "labelString=Help\tmnemonic=H", MENU, 0},
    {14, "UP_helpMenu", LK_PulldownMenu, "menuBar", {R(XmNshadowThickness, 1)}, "", "", "", 0},
    {15, "UP_menuCurrentTopicButton", LK_PushButton, "UP_helpMenu", {R(XmNshadowThickness, 1)}, "", "labelString=Current Topic\tmnemonic=C\taccelerator=<Key>F1\tacceleratorText=F1", HELPM, 0},
    {16, "UP_menuButton", LK_PushButton, "UP_helpMenu", {R(XmNshadowThickness, 1)}, "", "labelString=Help Contents\tmnemonic=H", HELPM, 0},
    {17, "UP_botForm", LK_Form, "UP_mainPropsForm", {R(XmNnavigationType, XmNONE), R(XmNresizePolicy, XmRESIZE_GROW)}, "b=form l=form r=form", "", "", 0},
    {18, "menuTipFrame", LK_Frame, "UP_botForm", {R(XmNshadowThickness, 2), R(XmNnavigationType, XmNONE), R(XmNmappedWhenManaged, False), R(XmNshadowType, XmSHADOW_IN)}, "t=@separator1+1 l=form", "", "", 0},
    {19, "UP_tipBar", LK_Label, "menuTipFrame", {R(XmNalignment, XmALIGNMENT_BEGINNING), R(XmNrecomputeSize, True)}, "", "", "", 0},
    {20, "UP_logonNameFrame", LK_Frame, "UP_botForm", {R(XmNshadowType, XmSHADOW_IN)}, "t=@separator1+1 r=@UP_timeFrame", "", "", 0},
    {21, "UP_logonNameLabel", LK_Label, "UP_logonNameFrame", {}, "", "", "", 0},
    {22, "UP_timeFrame", LK_Frame, "UP_botForm", {R(XmNshadowThickness, 2), R(XmNnavigationType, XmNONE), R(XmNshadowType, XmSHADOW_IN)}, "t=@separator1+1 r=form", "", "", 0},
    {23, "UP_timeDate", LK_Label, "UP_timeFrame", {R(XmNalignment, XmALIGNMENT_END), R(XmNrecomputeSize, True)}, "", "labelString=", "UP_mainPropsForm*", 0},
    {-1, "separator1", LK_Separator, "UP_botForm", {}, "t=form b=~form l=form r=form", "", "", 0},
    {-1, "UP_contentForm", LK_Form, "UP_mainPropsForm", {R(XmNresizePolicy, XmRESIZE_GROW)}, "t=@form3+5 b=@UP_botForm l=form r=form", "", "", 0},
    {24, "UP_tabForm", LK_Form, "UP_contentForm", {R(XmNnavigationType, XmNONE), R(XmNresizePolicy, XmRESIZE_GROW)}, "t=form b=form l=form r=form", "", "", 0},
    {-1, "form3", LK_Form, "UP_mainPropsForm", {}, "t=@menuBar+5 l=form+5", "", "", 0},
    {25, "UP_toolSaveButton", LK_PushButton, "form3", {R(XmNx, 0), R(XmNy, 0), R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 2), PX(XmNlabelInsensitivePixmap, 2)}, "t=form l=form", "labelString=S", "UP_mainPropsForm*", 0},
    {26, "UP_serverLabel", LK_Label, "form3", {}, "t=@UP_toolSaveButton+5 l=form", "", "", 0},
};

// Background shared by the text fields and lists of the pages. It is a text entry, not an R()
// value, since a colour name has to be converted to a pixel for the display in use.
#define GHOST "background=ghost white"
// Four frames are stacked, each hung from the one above; the last is also tied to the bottom and
// takes the height that is left. Inside them the fixed widths make the columns: the first label
// starts at 4, its field at 4 + 95 + 4 = 103, and the second label at 103 + 140 + 10 = 253.
// Attachments find widgets by name, so a rename must be made in each row that refers to it;
// UPTUdetailsWkStnText, for one, is used with exactly this spelling by the rows of slots 32 and
// 35.
const LayoutWidgetT kDetailsRows[] = {
    {0, "UPTU_userDetailsForm", LK_Form, nullptr, {R(XmNwidth, 488), R(XmNheight, 488), R(XmNautoUnmanage, False)}, "", "", "", 0},
    {1, "UPTU_idFrame", LK_Frame, "UPTU_userDetailsForm", {R(XmNwidth, 480)}, "t=form+10 l=form+4 r=form+4", "", "", 0},
    {2, "UPTU_idFrameLabel", LK_Label, "UPTU_idFrame", {TITLE}, "", "labelString=Identification:", "", 0},
    {3, "UPTU_idForm", LK_Form, "UPTU_idFrame", {}, "", "", "", 0},
    {4, "UPTU_idAccountLabel", LK_Label, "UPTU_idForm", {LBL}, "t=form l=form+4", "labelString=Account:", "", 0},
    {5, "UPTU_idAccountText", LK_TextField, "UPTU_idForm", {R(XmNwidth, 140)}, "b=form+4 l=@UPTU_idAccountLabel+4", GHOST, "", 0},
    {6, "UPTU_idNameLabel", LK_Label, "UPTU_idForm", {LBL}, "t=form l=@UPTU_idAccountText+10", "labelString=Real Name:", "", 0},
    {7, "UPTU_idNameText", LK_TextField, "UPTU_idForm", {R(XmNwidth, 140)}, "b=form+4 l=@UPTU_idNameLabel+4", GHOST, "", 0},
    {8, "UPTU_emailFrame", LK_Frame, "UPTU_userDetailsForm", {R(XmNwidth, 480)}, "t=@UPTU_idFrame l=form+4 r=form+4", "", "", 0},
    {9, "UPTU_emailForm", LK_Form, "UPTU_emailFrame", {}, "", "", "", 0},
    {10, "UPTU_emailLabel1", LK_Label, "UPTU_emailForm", {LBL}, "t=form l=form+4", "labelString=E-mail 1:", "", 0},
    {11, "UPTU_emailText1", LK_TextField, "UPTU_emailForm", {R(XmNwidth, 140)}, "t=form+1 l=@UPTU_emailLabel1+4", GHOST, "", 0},
    {12, "UPTU_emailLabel2", LK_Label, "UPTU_emailForm", {LBL}, "t=form l=@UPTU_emailText1+10", "labelString=E-mail 2:", "", 0},
    {13, "UPTU_emailText2", LK_TextField, "UPTU_emailForm", {R(XmNwidth, 140)}, "t=form l=@UPTU_emailLabel2+4", GHOST, "", 0},
    {14, "UPTU_emailLabel3", LK_Label, "UPTU_emailForm", {LBL}, "t=~UPTU_emailText3 l=form+4", "labelString=E-mail 3:", "", 0},
    {15, "UPTU_emailText3", LK_TextField, "UPTU_emailForm", {R(XmNwidth, 140)}, "t=@UPTU_emailText1+4 b=form+4 l=~UPTU_emailText1 r=~UPTU_emailText1", GHOST, "", 0},
    {16, "UPTU_emailFrameLabel", LK_Label, "UPTU_emailFrame", {TITLE}, "", "labelString=E-mail:", "", 0},
    {17, "UPTU_contactFrame", LK_Frame, "UPTU_userDetailsForm", {R(XmNwidth, 480)}, "t=@UPTU_emailFrame l=form+4 r=form+4", "", "", 0},
    {18, "UPTU_contactForm", LK_Form, "UPTU_contactFrame", {}, "", "", "", 0},
    {19, "UPTU_contactTelLabel", LK_Label, "UPTU_contactForm", {LBL}, "t=form l=form+4", "labelString=Telephone:", "", 0},
    {20, "UPTU_contactTelText", LK_TextField, "UPTU_contactForm", {R(XmNwidth, 140)}, "t=form l=@UPTU_contactTelLabel+4", GHOST, "", 0},
    {21, "UPTU_contactCellLabel", LK_Label, "UPTU_contactForm", {LBL}, "t=form l=@UPTU_contactTelText+10", "labelString=Cellular:", "", 0},
    {22, "UPTU_contactCellText", LK_TextField, "UPTU_contactForm", {R(XmNwidth, 140)}, "t=form l=@UPTU_contactCellLabel+4", GHOST, "", 0},
    {23, "UPTU_contactFaxLabel", LK_Label, "UPTU_contactForm", {LBL}, "t=form+37 l=form+4", "labelString=FAX:", "", 0},
    {24, "UPTU_contactFaxText", LK_TextField, "UPTU_contactForm", {R(XmNwidth, 140)}, "t=@UPTU_contactTelText+4 b=form+4 l=~UPTU_contactTelText r=~UPTU_contactTelText", GHOST, "", 0},
    {25, "UPTU_contactPagerLabel", LK_Label, "UPTU_contactForm", {LBL}, "t=form+37 l=@UPTU_contactFaxText+10", "labelString=Pager:", "", 0},
    {26, "UPTU_contactPagerText", LK_TextField, "UPTU_contactForm", {R(XmNwidth, 140)}, "t=@UPTU_contactCellText+4 b=form+4 l=~UPTU_contactCellText r=~UPTU_contactCellText", GHOST, "", 0},
    {27, "UPTU_contactFrameLabel", LK_Label, "UPTU_contactFrame", {TITLE}, "", "labelString=Contact Numbers:", "", 0},
    {28, "UPTU_detailsFrame", LK_Frame, "UPTU_userDetailsForm", {}, "t=@UPTU_contactFrame b=form+4 l=form+4 r=form+4", "", "", 0},
    {29, "UPTU_detailsForm", LK_Form, "UPTU_detailsFrame", {}, "", "", "", 0},
    {30, "UPTU_detailsWkStnLabel", LK_Label, "UPTU_detailsForm", {R(XmNwidth, 95), R(XmNalignment, XmALIGNMENT_BEGINNING)}, "t=form l=form+4", "labelString=Workstation:", "", 0},
    {31, "UPTUdetailsWkStnText", LK_TextField, "UPTU_detailsForm", {R(XmNwidth, 140)}, "t=form l=@UPTU_detailsWkStnLabel+4", GHOST, "", 0},
    {32, "UPTU_detailsDescLabel", LK_Label, "UPTU_detailsForm", {LBL}, "t=form l=@UPTUdetailsWkStnText+10", "labelString=Description:", "", 0},
    {33, "UPTU_detailsDescText", LK_Text, "UPTU_detailsForm", {R(XmNwidth, 140), R(XmNheight, 180), R(XmNeditMode, XmMULTI_LINE_EDIT), R(XmNwordWrap, True)}, "t=form b=form+4 l=@UPTU_detailsDescLabel+4", GHOST, "", 0},
    {34, "UPTU_detailsLocLabel", LK_Label, "UPTU_detailsForm", {R(XmNwidth, 95), R(XmNalignment, XmALIGNMENT_BEGINNING)}, "t=form+37 l=form+4", "labelString=Location:", "", 0},
    {35, "UPTU_detailsLocText", LK_Text, "UPTU_detailsForm", {R(XmNwidth, 140), R(XmNheight, 99), R(XmNeditMode, XmMULTI_LINE_EDIT), R(XmNwordWrap, True)}, "t=@UPTUdetailsWkStnText+4 b=form+4 l=~UPTUdetailsWkStnText r=~UPTUdetailsWkStnText", GHOST, "", 0},
    {36, "UPTU_detailsFrameLabel", LK_Label, "UPTU_detailsFrame", {TITLE}, "", "labelString=Details:", "", 0},
};

// Extended selection lets the user mark a range or several separate items, so code that reads one
// of these lists must expect more than one selected position, or none.
#define XLIST R(XmNselectionPolicy, XmEXTENDED_SELECT)
// Starts with a tab so that it can follow a labelString entry directly. Without the tab the colour
// setting would become part of the visible label.
#define RED3 "\tselectColor=red3"
// Slots 5, 7, 18 and 20 have no row: they are left for the scrolled windows that Motif creates
// around the lists in slots 6, 8, 19 and 21. Motif names such a window after its list with SW
// added, and that window, not the list, is the form's child, so attachments must name
// clientGrpMemberListSW and the like. The media frame is fixed at 256 from the top and the client
// frame ends 10 above it, so the client frame runs from 8 to 246 and is 238 high. The lists end at
// 45% and start at 55%: at a width of 492 that leaves about 49 pixels, or 39 for the arrow column
// after its two offsets of 5.
const LayoutWidgetT kMembershipRows[] = {
    {0, "UPTG_groupMembershipFormX", LK_Form, nullptr, {R(XmNautoUnmanage, False)}, "", "", "", 0},
    {1, "clientGroupsFrame", LK_Frame, "UPTG_groupMembershipFormX", {}, "t=form+8 b=@UPTG_mediaGroupsFrame+10 l=form+4 r=form+5", "", "", 0},
    {2, "clientGroupsForm", LK_Form, "clientGroupsFrame", {R(XmNwidth, 492), R(XmNheight, 210)}, "", "", "", 0},
    {3, "UPTG_clientGrpMemOfLabel", LK_Label, "clientGroupsForm", {}, "t=form+5 l=form+5", "labelString=Member of:", "", 0},
    {4, "UPTG_clientGrpNotMemOfLabel", LK_Label, "clientGroupsForm", {}, "t=form l=~clientGrpNotMemberListSW", "labelString=Not member of:", "", 0},
    {6, "clientGrpMemberList", LK_ScrolledList, "clientGroupsForm", {XLIST, R(XmNlistSizePolicy, XmVARIABLE)}, "t=@UPTG_clientGrpMemOfLabel+5 b=@UPTG_clientGrpMemOfAllToggle+5 l=form+5 r=%45", GHOST, "clientGrpMemberListSW.", 0},
    {8, "clientGrpNotMemberList", LK_ScrolledList, "clientGroupsForm", {XLIST, R(XmNlistSizePolicy, XmRESIZE_IF_POSSIBLE)}, "t=~clientGrpMemberListSW b=~clientGrpMemberListSW l=%55 r=form+5", GHOST, "clientGrpNotMemberListSW.", 0},
    {9, "UPTG_clientGrpMemOfAllToggle", LK_ToggleButton, "clientGroupsForm", {R(XmNalignment, XmALIGNMENT_BEGINNING)}, "b=form+5 l=form+5", "labelString=User is a member of all client groups" RED3, "", 0},
    {10, "UPTG_localAccessOnlyTog", LK_ToggleButton, "clientGroupsForm", {}, "t=~UPTG_clientGrpMemOfAllToggle l=~clientGrpNotMemberListSW", "labelString=Local access only" RED3, "", 0},
    {-1, "rowcol7", LK_RowColumn, "clientGroupsForm", {R(XmNorientation, XmVERTICAL), R(XmNpacking, XmPACK_COLUMN)}, "t=form+71 l=@clientGrpMemberListSW+5 r=@clientGrpNotMemberListSW+5", "", "", 0},
    {11, "UPTG_clientGrpLeftArrowButton", LK_PushButton, "rowcol7", {}, "", "labelString=<-", "", 0},
    {12, "UPTG_clientGrpRightArrowButton", LK_PushButton, "rowcol7", {}, "", "labelString=->", "", 0},
    {13, "UPTG_clientGrpLabel", LK_Label, "clientGroupsFrame", {TITLE}, "", "labelString=Client Groups", "", 0},
    {14, "UPTG_mediaGroupsFrame", LK_Frame, "UPTG_groupMembershipFormX", {}, "t=form+256 b=form+4 l=form+4 r=form+5", "", "", 0},
    {15, "UPTG_mediaGroupsForm", LK_Form, "UPTG_mediaGroupsFrame", {R(XmNheight, 210)}, "", "", "", 0},
    {16, "UPTG_mediaGrpMemOfLabel", LK_Label, "UPTG_mediaGroupsForm", {}, "t=form+5 l=form+5", "labelString=Member of:", "", 0},
    {17, "UPTG_mediaGrpNotMemOfLabel", LK_Label, "UPTG_mediaGroupsForm", {}, "t=form+5 l=~mediaGrpNotMemberListSW", "labelString=Not member of:", "", 0},
    {19, "mediaGrpNotMemberList", LK_ScrolledList, "UPTG_mediaGroupsForm", {XLIST, R(XmNlistSizePolicy, XmRESIZE_IF_POSSIBLE)}, "t=~mediaGrpMemberListSW b=~mediaGrpMemberListSW l=%55 r=form+5", GHOST, "mediaGrpNotMemberListSW.", 0},
    {21, "mediaGrpMemberList", LK_ScrolledList, "UPTG_mediaGroupsForm", {XLIST, R(XmNlistSizePolicy, XmRESIZE_IF_POSSIBLE)}, "t=@UPTG_mediaGrpMemOfLabel+5 b=@UPTG_mediaGrpMemOfAllToggle+5 l=form+5 r=%45", GHOST, "mediaGrpMemberListSW.", 0},
    {22, "UPTG_mediaGrpMemOfAllToggle", LK_ToggleButton, "UPTG_mediaGroupsForm", {R(XmNalignment, XmALIGNMENT_BEGINNING)}, "b=form+5 l=form+5", "labelString=User is a member of all media groups" RED3, "", 0},
    {-1, "rowcol8", LK_RowColumn, "UPTG_mediaGroupsForm", {R(XmNpacking, XmPACK_COLUMN)}, "t=form+62 l=@mediaGrpMemberListSW+5 r=@mediaGrpNotMemberListSW+5", "", "", 0},
    {23, "UPTG_mediaGrpLeftArrowButton", LK_PushButton, "rowcol8", {}, "", "labelString=<-", "", 0},
    {24, "UPTG_mediaGrpRightArrowButton", LK_PushButton, "rowcol8", {}, "", "labelString=->", "", 0},
    {25, "UPTG_mediaGrpLabel", LK_Label, "UPTG_mediaGroupsFrame", {TITLE}, "", "labelString=Media Groups", "", 0},
};

// Size of the small arrow buttons beside a quota field. The upper one runs from the field's top to
// the 50% line and the lower one from there to the field's bottom, so the pair follows the height
// of the field.
#define SPIN R(XmNwidth, 16), R(XmNheight, 11), R(XmNhighlightThickness, 0)
// The field has no shadow of its own because the frame around it also encloses the arrow buttons
// and draws one border for all three. XmNmaxLength stops typing after five characters, so 99999 is
// the largest number a user can enter, but Motif does not apply it to text set by the program.
#define QUOTA R(XmNwidth, 60), R(XmNhighlightThickness, 0), R(XmNshadowThickness, 0), R(XmNmaxLength, 5), R(XmNmarginHeight, 3), R(XmNmarginWidth, 3)
// Slots 4 and 6 have no row and are left for the scrolled windows of the lists in slots 5 and 7.
// The two quota frames sit on the bottom edge, and the privilege frame takes the space above them,
// up to the button column rowcol6 on the right. The toggles in slots 16, 17, 27 and 28 are
// gadgets, which have no X window of their own, so calls that need a window must go through their
// parent. Each pair sits in a radio box, which keeps at most one of the two set.
const LayoutWidgetT kPrivilegeRows[] = {
    {0, "UPTP_privilegesForm", LK_Form, nullptr, {R(XmNresizePolicy, XmRESIZE_GROW), R(XmNautoUnmanage, False)}, "", "", "", 0},
    {1, "UPTP_privFlagsFrame", LK_Frame, "UPTP_privilegesForm", {}, "t=form+5 b=@UPTP_quotasMediaFrame+5 l=form+5 r=@rowcol6+5", "", "", 0},
    {2, "UPTP_privFlagsForm", LK_Form, "UPTP_privFlagsFrame", {R(XmNwidth, 492), R(XmNheight, 210), R(XmNresizePolicy, XmRESIZE_GROW)}, "", "", "", 0},
    {3, "UPTP_privFlagsAllToggle", LK_ToggleButton, "UPTP_privFlagsForm", {}, "b=form l=form", "labelString=User is granted all privileges" RED3, "", 0},
    {-1, "form2", LK_Form, "UPTP_privFlagsForm", {R(XmNresizePolicy, XmRESIZE_NONE)}, "t=form b=form+34 l=form r=form", "", "", 0},
    {5, "privsGrantedList", LK_ScrolledList, "form2", {XLIST, R(XmNlistSizePolicy, XmCONSTANT)}, "t=form+25 b=form l=form+5 r=%45", GHOST, "privsGrantedListSW.", 0},
    {7, "privsDeniedList", LK_ScrolledList, "form2", {XLIST, R(XmNlistSizePolicy, XmCONSTANT)}, "t=form+25 b=form l=%55 r=form+5", GHOST, "privsDeniedListSW.", 0},
    {8, "UPTP_privFlagsGrantedLabel", LK_Label, "form2", {}, "t=form l=form", "labelString=Granted:", "", 0},
    {9, "UPTP_privFlagsDeniedLabel", LK_Label, "form2", {}, "t=form l=~privsDeniedListSW", "labelString=Denied:", "", 0},
    {-1, "rowcol1", LK_RowColumn, "form2", {}, "t=%40 l=@privsGrantedListSW+5 r=@privsDeniedListSW+5", "", "", 0},
    {10, "UPTP_privAddPrivButton", LK_PushButton, "rowcol1", {R(XmNalignment, XmALIGNMENT_CENTER)}, "", "labelString=<-", "", 0},
    {11, "UPTP_privRemovePrivButton", LK_PushButton, "rowcol1", {R(XmNalignment, XmALIGNMENT_CENTER)}, "", "labelString=->", "", 0},
    {12, "UPTP_privFlagsLabel", LK_Label, "UPTP_privFlagsFrame", {TITLE}, "", "labelString=Privilege Flags:", "", 0},
    {13, "UPTP_quotasMediaFrame", LK_Frame, "UPTP_privilegesForm", {R(XmNx, 5), R(XmNy, 240)}, "b=form+5 l=form+5", "", "", 0},
    {14, "UPTP_quotasGbForm", LK_Form, "UPTP_quotasMediaFrame", {R(XmNresizePolicy, XmRESIZE_GROW)}, "", "", "", 0},
    {15, "quotasMedUsageRadBox", LK_RadioBox, "UPTP_quotasGbForm", {}, "t=form l=@UPTP_quotasMedUsageLabel", "", "", 0},
    {16, "UPTP_quoteasMedInfiniteToggle", LK_ToggleButtonGadget, "quotasMedUsageRadBox", {}, "", "labelString=Infinite" RED3, "", 0},
    {17, "UPTP_quotasMedUpToToggle", LK_ToggleButtonGadget, "quotasMedUsageRadBox", {}, "", "labelString=Up to" RED3, "", 0},
    {18, "UPTP_quotasMedUsageLabel", LK_Label, "UPTP_quotasGbForm", {}, "t=form+10 l=form", "labelString=Media Usage:", "", 0},
    {19, "UPTP_gbLabel", LK_Label, "UPTP_quotasGbForm", {}, "b=~frame2 l=@frame2", "labelString=gb", "", 0},
    {-1, "frame2", LK_Frame, "UPTP_quotasGbForm", {}, "b=~quotasMedUsageRadBox l=@quotasMedUsageRadBox", "", "", 0},
    {-1, "form3", LK_Form, "frame2", {}, "", "", "", 0},
    {20, "UPTP_quotasGbText", LK_TextField, "form3", {QUOTA}, "t=form l=form", GHOST, "", 0},
    {21, "UPTP_quotasGbArrowUpButton", LK_PushButton, "form3", {SPIN, R(XmNmarginWidth, 2), R(XmNmarginHeight, 2), R(XmNlabelType, XmSTRING)}, "t=~UPTP_quotasGbText b=%50 l=@UPTP_quotasGbText", "labelString=", "", 0},
    {22, "UPTP_quotasGbArrowDownButton", LK_PushButton, "form3", {SPIN, R(XmNlabelType, XmSTRING)}, "t=%50 b=~UPTP_quotasGbText l=@UPTP_quotasGbText", "labelString=", "", 0},
    {23, "UPTP_MediaQuotaLabel", LK_Label, "UPTP_quotasMediaFrame", {TITLE}, "", "labelString=Media Quota", "", 0},
    {24, "UPTP_quotasJobsFrame", LK_Frame, "UPTP_privilegesForm", {R(XmNx, 261), R(XmNy, 240)}, "b=form+5 l=@UPTP_quotasMediaFrame+5", "", "", 0},
    {25, "UPTP_quotasJobsForm", LK_Form, "UPTP_quotasJobsFrame", {R(XmNresizePolicy, XmRESIZE_GROW)}, "", "", "", 0},
    {26, "quotasJobCntRadBox", LK_RadioBox, "UPTP_quotasJobsForm", {}, "t=form l=@UPTP_quotasJobCntLabel", "", "", 0},
    {27, "UPTP_quotasJobCntInfiniteToggle", LK_ToggleButtonGadget, "quotasJobCntRadBox", {}, "", "labelString=Infinite" RED3, "", 0},
    {28, "UPTP_quotasJobCntUpToToggle", LK_ToggleButtonGadget, "quotasJobCntRadBox", {}, "", "labelString=Up to" RED3, "", 0},
    {29, "UPTP_quotasJobCntLabel", LK_Label, "UPTP_quotasJobsForm", {}, "t=form+10 l=form", "labelString=Job Count:", "", 0},
    {30, "UPTP_jobsLabel", LK_Label, "UPTP_quotasJobsForm", {}, "t=form+39 b=~frame1 l=@frame1", "labelString=jobs", "", 0},
    {-1, "frame1", LK_Frame, "UPTP_quotasJobsForm", {}, "b=~quotasJobCntRadBox l=@quotasJobCntRadBox", "", "", 0},
    {-1, "form1", LK_Form, "frame1", {}, "", "", "", 0},
    {31, "UPTP_quotasJobsText", LK_TextField, "form1", {QUOTA}, "t=form l=form", GHOST, "", 0},
    {32, "UPTP_quotasJobsArrowUpButton", LK_PushButton, "form1", {SPIN, R(XmNmarginWidth, 2), R(XmNmarginHeight, 2), R(XmNalignment, XmALIGNMENT_BEGINNING), R(XmNlabelType, XmSTRING)}, "t=~UPTP_quotasJobsText b=%50 l=@UPTP_quotasJobsText", "labelString=", "", 0},
    {33, "UPTP_quotasJobsArrowDownButton", LK_PushButton, "form1", {SPIN, R(XmNlabelType, XmSTRING)}, "t=%50 b=~UPTP_quotasJobsText l=@UPTP_quotasJobsText", "labelString=", "", 0},
    {34, "UPTP_JobQuotaLabel", LK_Label, "UPTP_quotasJobsFrame", {TITLE}, "", "labelString=Job Quota", "", 0},
    {-1, "rowcol6", LK_RowColumn, "UPTP_privilegesForm", {}, "t=form+171 r=form+5", "", "", 0},
    {35, "UPTP_loadPresetBut", LK_PushButton, "rowcol6", {}, "", "labelString=Load Preset", "", 0},
    {36, "UPTP_savePresetBut", LK_PushButton, "rowcol6", {}, "", "labelString=Save Preset", "", 0},
};

// This page is only a form, with the same 488 by 488 size as the User Details form. Widgets added
// here need slots from 1 upwards and a larger UPTN_WIDGET_COUNT.
const LayoutWidgetT kNotifRows[] = {
    {0, "UPTN_notifProfileForm", LK_Form, nullptr, {R(XmNwidth, 488), R(XmNheight, 488), R(XmNresizePolicy, XmRESIZE_GROW), R(XmNautoUnmanage, False)}, "", "", "", 0},
};
// clang-format on

/* KeepScrolledWindows - the slot before each listed list's slot holds its scrolled window */
void KeepScrolledWindows(Widget* record, std::initializer_list<int> lists) {
    // Motif's scrolled list call returns the list itself, and the window around it can be reached
    // only as its parent. For list 6 this sets record[5] to the parent of record[6]. Each number
    // must be at least 1, its slot must already hold a list, and the slot before it must not be
    // used by a row, or that handle would be overwritten.
    for (int list : lists)
        record[list - 1] = XtParent(record[list]);
}

} // namespace

extern "C" {

// Shared by the shell table and the main form table, so the window icon and the Save picture come
// from one set. The count 2 must match the lengths of both kPropsIcons and gPropsPixmaps. The unit
// is not const, unlike the tables that point to it.
LayoutUnitT gUserPropsShellUnit = {"UP_userPropsShell", kPropsIcons, 2, gPropsPixmaps, 0, 0};

// The row count comes from the array itself, so adding a row needs no other change here. The slot
// count is separate and must be the highest slot plus one. The two differ: kMembershipRows has 24
// rows but 26 slots, as two rows have slot -1 and four slots are filled after the build.
#define TABLE(function, slots, rows, unit, icon, family)                                                     \
    { function, slots, rows, static_cast<int>(std::size(rows)), unit, icon, family }

// One row but two slots: the build fills slot 0 with the shell, and create_UP_userPropsShell fills
// slot 1. The 1 before the family prefix picks the first picture, the application icon.
const LayoutTableT gUserPropsShellLayout =
    TABLE("create_UP_userPropsShell", UP_WIDGET_COUNT, kShellRows, &gUserPropsShellUnit, 1, "UP_");
// The unit is passed although the form takes no icon of its own (0), because the Save button's row
// refers to a picture by number. The table has 30 rows for 27 slots; the other three rows have
// slot -1.
const LayoutTableT gMainPropsFormLayout =
    TABLE("create_UP_mainPropsForm", UP_MAIN_WIDGET_COUNT, kMainRows, &gUserPropsShellUnit, 0, "UP_");
// This table and the three after it have no PX entry and no icon, so they need no unit. A row with
// a picture in one of them would need a unit here.
const LayoutTableT gUserDetailsFormLayout =
    TABLE("create_UPTU_userDetailsForm", UPTU_WIDGET_COUNT, kDetailsRows, nullptr, 0, "UPTU_");
// The count includes the four slots that KeepScrolledWindows fills, so it must not be cut down to
// the number of rows that have a slot.
const LayoutTableT gGroupMembershipFormLayout =
    TABLE("create_UPTG_groupMembershipFormX", UPTG_WIDGET_COUNT, kMembershipRows, nullptr, 0, "UPTG_");
// Here too the count covers slots without a row, 4 and 6, which are written after the build.
const LayoutTableT gPrivilegesFormLayout =
    TABLE("create_UPTP_privilegesForm", UPTP_WIDGET_COUNT, kPrivilegeRows, nullptr, 0, "UPTP_");
const LayoutTableT gNotifProfileFormLayout =
    TABLE("create_UPTN_notifProfileForm", UPTN_WIDGET_COUNT, kNotifRows, nullptr, 0, "UPTN_");

/* init_UP_userPropsShell_pixmaps - makes the window's two pictures on the first call */
void init_UP_userPropsShell_pixmaps(Widget any) {
    LayoutLoadPixmaps(&gUserPropsShellUnit, any);
}

/* create_UP_userPropsShell - a user properties window under a parent: 2 handles, slot 1 the
   main form's record */
Widget* create_UP_userPropsShell(Widget parent) {
    // The record comes back with the shell in slot 0. Its row sets XmNdeleteResponse to
    // XmDO_NOTHING, so the window manager's close command neither hides nor destroys the window by
    // itself; a protocol callback has to act on it.
    Widget* w = LayoutBuild(&gUserPropsShellLayout, parent);
    // The shell must exist first, since it is the parent of the form and of the widgets inside it.
    Widget* form = create_UP_mainPropsForm(w[0]);
    // Slot 1 holds a pointer to another record, stored under the type Widget only to fit the
    // array. Passing it to an Xt or Motif call would be an error: cast it back to Widget* and use
    // its element 0 to reach the form.
    w[1] = reinterpret_cast<Widget>(form);
    // The form is managed last, when its children already exist, so the shell can take its size
    // from the finished layout. This function does not pop the shell up itself.
    XtManageChild(form[0]);
    return w;
}

/* free_UP_userPropsShell - frees the main form's record, then the shell's */
void free_UP_userPropsShell(Widget* record) {
    // A null record is accepted and nothing is done. The test has to come first because the next
    // step reads slot 1.
    if (record == nullptr)
        return;
    // The pointer to the form's record is kept in slot 1 of the shell's record, so it must be read
    // and used before that record is released. In the reverse order this line would read freed
    // memory.
    free_UP_mainPropsForm(reinterpret_cast<Widget*>(record[1]));
    LayoutFree(record);
}

/* create_UP_mainPropsForm - the main form of the window: 27 handles */
Widget* create_UP_mainPropsForm(Widget parent) {
    /* The Save button's picture is the window's: made here too when the form comes alone. */
    init_UP_userPropsShell_pixmaps(parent);
    // The result is a record of its own, not a part of the shell's. A caller that builds the form
    // directly must hand it to free_UP_mainPropsForm, while create_UP_userPropsShell keeps it in
    // its slot 1.
    return LayoutBuild(&gMainPropsFormLayout, parent);
}

// Also called by free_UP_userPropsShell. A form record that came with a shell is released there
// and must not be passed here as well, or it would be freed twice.
void free_UP_mainPropsForm(Widget* record) {
    LayoutFree(record);
}

/* create_UPTU_userDetailsForm - the User Details page: 37 handles */
Widget* create_UPTU_userDetailsForm(Widget page) {
    // Each of the 37 slots has its own row in the table, so nothing has to be filled in after the
    // build.
    return LayoutBuild(&gUserDetailsFormLayout, page);
}

// Takes the record returned by create_UPTU_userDetailsForm, not the form widget in its slot 0.
void free_UPTU_userDetailsForm(Widget* record) {
    LayoutFree(record);
}

/* create_UPTG_groupMembershipFormX - the Group Memberships page: 26 handles */
Widget* create_UPTG_groupMembershipFormX(Widget page) {
    Widget* w = LayoutBuild(&gGroupMembershipFormLayout, page);
    // Fills slots 5, 7, 18 and 20 from the lists in 6, 8, 19 and 21. It must run after the build,
    // when the lists exist, and the numbers must be changed together with the slots in
    // kMembershipRows.
    KeepScrolledWindows(w, {6, 8, 19, 21});
    return w;
}

// The scrolled windows in slots 5, 7, 18 and 20 are plain handles to the lists' parents, so they
// need no release step of their own.
void free_UPTG_groupMembershipFormX(Widget* record) {
    LayoutFree(record);
}

/* create_UPTP_privilegesForm - the Privileges page: 37 handles */
Widget* create_UPTP_privilegesForm(Widget page) {
    Widget* w = LayoutBuild(&gPrivilegesFormLayout, page);
    // Fills slots 4 and 6 with the scrolled windows of the granted and denied lists. If these
    // slots were left out, code that uses them to hide or move a whole list with its scroll bars
    // would have no handle for it.
    KeepScrolledWindows(w, {5, 7});
    return w;
}

// One call is enough for this page: unlike the shell's record, this one holds no pointer to a
// second record.
void free_UPTP_privilegesForm(Widget* record) {
    LayoutFree(record);
}

/* create_UPTN_notifProfileForm - the empty Notification Profile page: 1 handle */
Widget* create_UPTN_notifProfileForm(Widget page) {
    // Goes through the same build as the full pages, so callers can treat this page like the
    // others: slot 0 is the form, and the record is released by its own free function.
    return LayoutBuild(&gNotifProfileFormLayout, page);
}

// Needed even for a single handle, because the caller holds a record and not just the widget.
void free_UPTN_notifProfileForm(Widget* record) {
    LayoutFree(record);
}

} // extern "C"
