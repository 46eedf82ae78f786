/*
 * reportlayout - the widget tables, pictures and create functions of the report components and filter pages
 * (see reportlayout.h).
 */
#include "reportlayout.h"

#include <iterator>

#include <Xm/Xm.h>

// Static tables describe two report pages, and LayoutBuild turns a table into widgets under the
// caller's parent. Each row gives a slot, a name, a kind, the parent's name, creation resources,
// form attachments and texts such as the label. Parents stand in earlier rows, while an attachment
// may name a sibling further down. A row with slot -1 is built too but has no place in the
// returned record. R casts its value to long, so enumerations, sizes and Booleans share one field.
#define R(name, value)                                                                                       \
    { name, static_cast<long>(value), LV_PLAIN }
#define PX(name, number)                                                                                     \
    { name, number, LV_PIXMAP }

namespace {

// clang-format off
const LayoutWidgetT kComponentTabFormRows[] = {
    {0, "RCT_componentTabForm", LK_Form, nullptr, {R(XmNwidth, 550), R(XmNheight, 600), R(XmNresizePolicy, XmRESIZE_GROW), R(XmNautoUnmanage, False)}, "", "", "", 0},
    {1, "RCT_availableFrame", LK_Frame, "RCT_componentTabForm", {R(XmNheight, 400)}, "t=form b=%66 l=form r=form", "", "", 0},
    {2, "RCT_availableLab", LK_Label, "RCT_availableFrame", {R(XmNchildType, XmFRAME_TITLE_CHILD)}, "", "labelString=Available components", "", 0},
    {3, "RCT_availableForm", LK_Form, "RCT_availableFrame", {R(XmNresizePolicy, XmRESIZE_GROW)}, "", "", "", 0},
    {4, "RCT_selectdFrame", LK_Frame, "RCT_componentTabForm", {R(XmNheight, 200)}, "t=%66 b=form l=form r=form", "", "", 0},
    {5, "RCT_selectedLab", LK_Label, "RCT_selectdFrame", {R(XmNchildType, XmFRAME_TITLE_CHILD)}, "", "labelString=Selected components", "", 0},
    {6, "RCT_selectedForm", LK_Form, "RCT_selectdFrame", {R(XmNresizePolicy, XmRESIZE_GROW)}, "", "", "", 0},
    {-1, "rowcol1", LK_RowColumn, "RCT_selectedForm", {R(XmNnumColumns, 1), R(XmNorientation, XmHORIZONTAL), R(XmNpacking, XmPACK_COLUMN), R(XmNentryAlignment, XmALIGNMENT_BEGINNING), R(XmNisHomogeneous, False)}, "b=form r=form", "", "", 0},
    {7, "RCT_downButton", LK_PushButton, "rowcol1", {R(XmNalignment, XmALIGNMENT_CENTER)}, "", "labelString=Down", "", 0},
    {8, "RCT_upButton", LK_PushButton, "rowcol1", {R(XmNx, 63), R(XmNy, 3), R(XmNalignment, XmALIGNMENT_CENTER)}, "", "labelString=Up", "", 0},
    {9, "RCT_editButton", LK_PushButton, "rowcol1", {R(XmNalignment, XmALIGNMENT_CENTER)}, "", "labelString=Edit", "", 0},
    {10, "RCT_removeButton", LK_PushButton, "rowcol1", {R(XmNalignment, XmALIGNMENT_CENTER)}, "", "labelString=Remove", "", 0},
    {11, "RCT_selectedContentForm", LK_Form, "RCT_selectedForm", {R(XmNresizePolicy, XmRESIZE_GROW)}, "t=form b=@rowcol1 l=form r=form", "", "", 0},
};

// DEF_comboList (slot 10) must stay ahead of DEF_comboListSW (slot 9): Motif makes a scrolled list
// together with its window, which is the list's parent and is named after it with SW added, so
// there is no window until the list exists. That window is the form's child, so it carries the
// attachments, lining up with the left and right of the combo frame. Slots therefore need not
// follow row order. The radio box ends at 71 percent and the record count starts at 73, which
// keeps them apart. filterViewFrame begins a fixed 78 below the top, whatever the height of the
// controls above it.
const LayoutWidgetT kFilterTabFormRows[] = {
    {0, "RFT_filterTabForm", LK_Form, nullptr, {R(XmNresizePolicy, XmRESIZE_GROW), R(XmNautoUnmanage, False)}, "", "", "", 0},
    {1, "RFT_filterRadioBox", LK_RadioBox, "RFT_filterTabForm", {R(XmNmarginWidth, 1), R(XmNmarginHeight, 1), R(XmNorientation, XmHORIZONTAL), R(XmNpacking, XmPACK_TIGHT), R(XmNentryAlignment, XmALIGNMENT_CENTER), R(XmNentryVerticalAlignment, XmALIGNMENT_BASELINE_TOP), R(XmNradioAlwaysOne, True)}, "t=@separator1 b=@separator2+5 l=@RFT_filterLabel+5 r=%71", "", "", 0},
    {2, "RFT_simpleFilterTog", LK_ToggleButtonGadget, "RFT_filterRadioBox", {}, "", "labelString=Simple", "", 0},
    {3, "RFT_advancedFilterTog", LK_ToggleButtonGadget, "RFT_filterRadioBox", {R(XmNx, 67), R(XmNy, 1)}, "", "labelString=Advanced", "", 0},
    {4, "RFT_filterLabel", LK_Label, "RFT_filterTabForm", {}, "t=~DEF_comboFrame b=~DEF_comboFrame l=@DEF_comboFrame+10", "labelString=Filter", "", 0},
    {5, "DEF_comboFrame", LK_Frame, "RFT_filterTabForm", {R(XmNshadowThickness, 2), R(XmNshadowType, XmSHADOW_IN)}, "t=@RFT_filterViewSelectLab+15 l=form+5", "", "", 0},
    {6, "DEF_comboControlsForm", LK_Form, "DEF_comboFrame", {R(XmNresizePolicy, XmRESIZE_NONE)}, "", "", "", 0},
    {7, "DEF_comboEdit", LK_TextField, "DEF_comboControlsForm", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 0), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3), R(XmNeditable, False)}, "t=form b=form l=form r=@DEF_comboBut", "", "", 0},
    {8, "DEF_comboBut", LK_PushButton, "DEF_comboControlsForm", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP)}, "t=form b=form r=form", "", "", 0},
    {10, "DEF_comboList", LK_ScrolledList, "RFT_filterTabForm", {R(XmNvisibleItemCount, 5), R(XmNlistSizePolicy, XmRESIZE_IF_POSSIBLE)}, "", "", "", 0},
    {9, "DEF_comboListSW", LK_ListWindow, "RFT_filterTabForm", {R(XmNmappedWhenManaged, False)}, "t=@DEF_comboFrame l=~DEF_comboFrame r=~DEF_comboFrame", "", "", 0},
    {-1, "separator1", LK_Separator, "RFT_filterTabForm", {}, "t=form b=~RFT_filterViewSelectLab l=@RFT_filterViewSelectLab r=form+5", "", "", 0},
    {-1, "separator2", LK_Separator, "RFT_filterTabForm", {}, "t=@RFT_filterLabel+20 l=form+5 r=form+5", "", "", 0},
    {11, "RFT_filterViewSelectLab", LK_Label, "RFT_filterTabForm", {}, "t=form l=form+5", "labelString=Filter & view selection", "", 0},
    {12, "RFT_recordCountForm", LK_Form, "RFT_filterTabForm", {}, "t=@separator1+12 l=%73 r=form+5", "", "", 0},
    {13, "RFT_recordCountTxt", LK_TextField, "RFT_recordCountForm", {R(XmNcolumns, 5), R(XmNmarginHeight, 2), R(XmNmarginWidth, 2), R(XmNeditable, True)}, "t=form l=form", "background=ghost white", "", 0},
    {14, "RFT_recordCountLab", LK_Label, "RFT_recordCountForm", {}, "t=~RFT_recordCountTxt+2 b=~RFT_recordCountTxt+2 l=@RFT_recordCountTxt+2", "labelString=Record Count", "", 0},
    {15, "filterViewFrame", LK_Form, "RFT_filterTabForm", {R(XmNresizePolicy, XmRESIZE_GROW)}, "t=form+78 b=form+5 l=form+5 r=%99", "", "", 0},
    {16, "RFT_filterViewForm", LK_Form, "filterViewFrame", {R(XmNresizePolicy, XmRESIZE_GROW)}, "t=@RFT_filterViewLabel+5 l=form+5", "", "", 0},
    {17, "RFT_filterViewLabel", LK_Label, "filterViewFrame", {}, "t=form+2 l=form+2", "labelString=Simple filter view", "", 0},
};

// clang-format on

} // namespace

extern "C" {

// The 12 counts slots 0 to 11, while std::size gives 13 rows because rowcol1 has slot -1. A new
// row changes the row count by itself, but a new slot also needs this number and
// RCT_COMPONENT_TAB_FORM_WIDGET_COUNT raised. The two frames meet at position 66: with Motif's
// default fraction base of 100, that is 396 down a form 600 high.
const LayoutTableT gComponentTabLayout = {"create_RCT_componentTabForm",
                                          12,
                                          kComponentTabFormRows,
                                          static_cast<int>(std::size(kComponentTabFormRows)),
                                          nullptr,
                                          0,
                                          "RCT_"};
// Twenty rows give 18 handles, since both separators have slot -1. A const at namespace scope is
// local to its source file in C++; the extern declaration in reportlayout.h is what lets other
// files link to this table.
const LayoutTableT gFilterTabLayout = {"create_RFT_filterTabForm",
                                       18,
                                       kFilterTabFormRows,
                                       static_cast<int>(std::size(kFilterTabFormRows)),
                                       nullptr,
                                       0,
                                       "RFT_"};

/* create_RCT_componentTabForm - makes the layout under a parent: 12 handles */
Widget* create_RCT_componentTabForm(Widget parent) {
    // Slots index the result, so entry 7 is the Down button and entry 8 Up. The button row has no
    // entry, but XtParent of entry 7 reaches it.
    return LayoutBuild(&gComponentTabLayout, parent);
}

/* free_RCT_componentTabForm - releases a record, not its widgets */
void free_RCT_componentTabForm(Widget* record) {
    // Widgets are destroyed with their parent, separately from the record, so handles copied out
    // beforehand stay usable until then.
    LayoutFree(record);
}

/* create_RFT_filterTabForm - makes the layout under a parent: 18 handles */
Widget* create_RFT_filterTabForm(Widget parent) {
    // The drop-down list appears only once entry 9, its scrolled window, is mapped explicitly, as
    // with XtMapWidget; managing it is not enough because XmNmappedWhenManaged is False.
    return LayoutBuild(&gFilterTabLayout, parent);
}

/* free_RFT_filterTabForm - releases a record, not its widgets */
void free_RFT_filterTabForm(Widget* record) {
    // Entries such as the list at 10 must be read before this call, as the array is gone
    // afterwards.
    LayoutFree(record);
}

} // extern "C"
