/*
 * remconflayout - the widget table and create function of the remote configurator's window
 * (see remconflayout.h).
 */
#include "remconflayout.h"

#include <iterator>

#include <Xm/ScrolledW.h>
#include <Xm/Xm.h>

// Describes a window as a static table of widget rows, which the shared layout builder turns into
// a tree of Motif widgets under a given parent. A row gives a slot in the returned handle array, a
// name, a kind, a parent name, plain resources and form attachments. The builder works from the
// table alone; the create function then does the one step left to code, joining the scrolled
// window to its content. Attachments refer to siblings by name and may point at a later row, as
// WS_menuTipFrame does with separator1.
#define R(name, value)                                                                                       \
    { name, static_cast<long>(value), LV_PLAIN }

namespace {

// clang-format off
const LayoutWidgetT kRemoteConfigRows[] = {
    {0, "WS_winShell", LK_TopLevelShell, nullptr, {R(XmNallowShellResize, True), R(XmNminWidth, 630), R(XmNminHeight, 300), R(XmNbaseWidth, 0), R(XmNbaseHeight, 0), R(XmNdeleteResponse, XmDO_NOTHING)}, "", "title=Remote configurator\tlabelFontList=*helv*med*r*normal*12*\tbuttonFontList=*helv*med*r*normal*12*\ttextFontList=*helv*med*r*normal*12*", "", 0},
    {1, "WS_winShellForm", LK_Form, "^", {R(XmNwidth, 600), R(XmNheight, 400), R(XmNshadowThickness, 0), R(XmNnavigationType, XmNONE), R(XmNresizePolicy, XmRESIZE_GROW), R(XmNautoUnmanage, False)}, "", "", "", 0},
    {2, "WS_toolbarFrame", LK_Frame, "WS_winShellForm", {R(XmNshadowThickness, 2), R(XmNborderWidth, 0), R(XmNnavigationType, XmNONE), R(XmNmarginHeight, 3), R(XmNmarginWidth, 5)}, "t=form l=form r=form", "", "", 0},
    {3, "WS_toolBarForm", LK_Form, "WS_toolbarFrame", {}, "", "", "", 0},
    {4, "WS_logo", LK_Label, "WS_toolBarForm", {R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNlabelType, XmPIXMAP)}, "t=form+5 r=form+5", "", "", 0},
    {5, "WS_tipNameTimeForm", LK_Form, "WS_winShellForm", {R(XmNnavigationType, XmNONE), R(XmNresizePolicy, XmRESIZE_GROW)}, "b=form l=form r=form", "", "", 0},
    {6, "WS_menuTipFrame", LK_Frame, "WS_tipNameTimeForm", {R(XmNshadowThickness, 2), R(XmNnavigationType, XmNONE), R(XmNmappedWhenManaged, False), R(XmNshadowType, XmSHADOW_IN)}, "t=@separator1+1 l=form", "", "", 0},
    {7, "WS_tipBar", LK_Label, "WS_menuTipFrame", {R(XmNalignment, XmALIGNMENT_BEGINNING), R(XmNrecomputeSize, True)}, "", "", "", 0},
    {8, "WS_logonNameFrame", LK_Frame, "WS_tipNameTimeForm", {R(XmNshadowType, XmSHADOW_IN)}, "t=@separator1+1 r=@WS_timeFrame", "", "", 0},
    {9, "WS_logonNameLabel", LK_Label, "WS_logonNameFrame", {}, "", "", "", 0},
    {10, "WS_timeFrame", LK_Frame, "WS_tipNameTimeForm", {R(XmNshadowThickness, 2), R(XmNnavigationType, XmNONE), R(XmNshadowType, XmSHADOW_IN)}, "t=@separator1+1 r=form", "", "", 0},
    {11, "WS_timeDate", LK_Label, "WS_timeFrame", {R(XmNalignment, XmALIGNMENT_END), R(XmNrecomputeSize, True)}, "", "labelString=", "WS_winShellForm.WS_tipNameTimeForm.WS_timeFrame.", 0},
    {-1, "separator1", LK_Separator, "WS_tipNameTimeForm", {}, "t=form b=~form l=form r=form", "", "", 0},
    {12, "WS_bottomForm", LK_Form, "WS_winShellForm", {}, "b=@WS_tipNameTimeForm l=form r=form", "", "", 0},
    {13, "scrolledWin1", LK_ScrolledWindow, "WS_winShellForm", {R(XmNwidth, 600), R(XmNheight, 400), R(XmNscrollingPolicy, XmAUTOMATIC)}, "t=@WS_toolbarFrame b=@WS_bottomForm l=form r=form", "", "", 0},
    {14, "WS_contentForm", LK_Form, "scrolledWin1", {R(XmNx, 0), R(XmNy, 0), R(XmNresizePolicy, XmRESIZE_GROW)}, "", "", "", 0},
};
// clang-format on

} // namespace

extern "C" {

// The table has 16 rows but only 15 handles: separator1 carries slot -1, while the other rows fill
// slots 0 to 14. A new row that needs a handle takes slot 15 and raises WS_WIDGET_COUNT to 16; the
// row count follows by itself through std::size.
const LayoutTableT gRemoteConfigShellLayout = {"create_WS_winShell",
                                               WS_WIDGET_COUNT,
                                               kRemoteConfigRows,
                                               static_cast<int>(std::size(kRemoteConfigRows)),
                                               nullptr,
                                               0,
                                               "WS_"};

/* create_WS_winShell - a remote configurator's window under a parent: 15 handles */
Widget* create_WS_winShell(Widget parent) {
    // Handles are indexed by the slot in a row's first column, not by its position: separator1
    // sits before slot 12 without shifting it.
    Widget* w = LayoutBuild(&gRemoteConfigShellLayout, parent);
    /* The scrolled window keeps its own scroll bars, with the content form as its work area. */
    Widget horizontal = nullptr, vertical = nullptr;
    // XmAUTOMATIC makes the scrolled window create its own bars. They are read here because the
    // next call takes both bars together with the work area.
    XtVaGetValues(w[13], XmNhorizontalScrollBar, &horizontal, XmNverticalScrollBar, &vertical, nullptr);
    // Slots 13 and 14 are written as literals, so renumbering scrolledWin1 or WS_contentForm in
    // the table means changing them here too.
    XmScrolledWindowSetAreas(w[13], horizontal, vertical, w[14]);
    return w;
}

/* free_WS_winShell - frees the record, not its widgets */
void free_WS_winShell(Widget* record) {
    // Copy any handle still needed, such as the shell in slot 0, before this call.
    LayoutFree(record);
}

} // extern "C"
