/*
 * setdlglayout - the widget tables and create functions of the modify, delete, load and save set dialogs (see
 * setdlglayout.h).
 */
#include "setdlglayout.h"

#include <iterator>

#include <Xm/Xm.h>

// The cast to long lets Booleans, enum constants and counts share one integer field, and the
// LV_PLAIN tag marks the value as an ordinary number rather than a pixmap or a string pointer.
#define R(name, value)                                                                                       \
    { name, static_cast<long>(value), LV_PLAIN }
#define PX(name, number)                                                                                     \
    { name, number, LV_PIXMAP }
#define S(name, text)                                                                                        \
    { name, reinterpret_cast<long>(text), LV_STRING }

namespace {

// There is one row here, and two other places depend on that: the pixmap array below has one
// element, and gSetDialogUnit gives the count as a literal 1. Adding a row means changing all
// three together.
const LayoutIconT kSetDialogUnitIcons[] = {{50, 50, 14, 1}};
Pixmap gSetDialogUnitPixmaps[1];

// clang-format off
const LayoutWidgetT kModifyRows[] = {
    {0, "SET_setModifyShell", LK_DialogShell, nullptr, {R(XmNallowShellResize, True)}, "", "title=Halvoren Modify Set", "", 0},
    {1, "setModifyDialog", LK_MessageBox, "SET_setModifyShell", {R(XmNautoUnmanage, False), R(XmNdialogType, XmDIALOG_TEMPLATE)}, "", "", "", 0},
    {2, "SET_modifyButton", LK_PushButton, "setModifyDialog", {}, "", "labelString=Modify", "SET_setModifyShell*", 0},
    {3, "SET_modifyCopyButton", LK_PushButton, "setModifyDialog", {}, "", "labelString=Copy", "SET_setModifyShell*", 0},
    {4, "SET_modifyCancelButton", LK_PushButton, "setModifyDialog", {}, "", "labelString=Cancel", "SET_setModifyShell*", 0},
    {-1, "SET_modifyLab", LK_Label, "setModifyDialog", {R(XmNalignment, XmALIGNMENT_BEGINNING)}, "", "labelString=Modifing this set will affect all jobs that use it.\\nIt will be saved when you submit this job or push\\nthe 'save as' button. You may copy this set's\\nvalues by pushing the copy button.", "SET_setModifyShell*", 0},
};

// The first value of a row is its slot in the returned record, and -1 marks a widget that gets no
// handle. Slots 0 to 3 give the four handles of SET_DELETE_WIDGET_COUNT, while the label makes a
// fifth row. With XmNautoUnmanage False, Motif does not take the dialog down when a button is
// pressed, so the code using the dialog has to do that. The double backslash in the label text
// leaves a backslash and an n in the string, not a line break.
const LayoutWidgetT kDeleteRows[] = {
    {0, "SET_setDeleteShell", LK_DialogShell, nullptr, {R(XmNallowShellResize, True)}, "", "title=Delete Set", "", 0},
    {1, "setDeleteDialog", LK_MessageBox, "SET_setDeleteShell", {R(XmNautoUnmanage, False), R(XmNdialogType, XmDIALOG_TEMPLATE)}, "", "", "", 0},
    {2, "SET_deleteOkButton", LK_PushButton, "setDeleteDialog", {}, "", "labelString=OK", "SET_setDeleteShell*", 0},
    {3, "SET_deleteCancelButton", LK_PushButton, "setDeleteDialog", {}, "", "labelString=Cancel", "SET_setDeleteShell*", 0},
    {-1, "SET_deleteLab", LK_Label, "setDeleteDialog", {R(XmNalignment, XmALIGNMENT_BEGINNING)}, "", "labelString=Are you sure you wish to delete this set ?\\nAny jobs that use this set will become invalid.", "SET_setDeleteShell*", 0},
};

// The list itself has slot 4, while its scrolled window inputSW has a row of its own with -1, so a
// caller reaches the window only through the list, for instance as its parent.
// XmRESIZE_IF_POSSIBLE lets the list try to widen for long set names and show a horizontal scroll
// bar when it cannot.
const LayoutWidgetT kLoadRows[] = {
    {0, "SET_setLoadShell", LK_DialogShell, nullptr, {R(XmNallowShellResize, True)}, "", "title=Load Set", "", 0},
    {1, "setLoadDialog", LK_MessageBox, "SET_setLoadShell", {R(XmNautoUnmanage, False), R(XmNdialogType, XmDIALOG_TEMPLATE)}, "", "", "", 0},
    {2, "SET_loadOkButton", LK_PushButton, "setLoadDialog", {}, "", "labelString=OK", "", 0},
    {3, "SET_loadCancelButton", LK_PushButton, "setLoadDialog", {}, "", "labelString=Cancel", "", 0},
    {4, "input", LK_ScrolledList, "setLoadDialog", {R(XmNvisibleItemCount, 10), R(XmNlistSizePolicy, XmRESIZE_IF_POSSIBLE)}, "", "", "", 0},
    {-1, "inputSW", LK_ListWindow, "setLoadDialog", {}, "", "", "", 0},
};

// Eight rows yield six handles, as form1 and the list's scrolled window are both -1. The form
// attachments of the list stand on the SET_saveSetListSW row because the scrolled window, not the
// list, is laid out by the form. It hangs 10 below the name field and is tied to the other three
// sides, so extra height goes to the list and the field keeps its own.
const LayoutWidgetT kSaveRows[] = {
    {0, "SET_setSaveShell", LK_DialogShell, nullptr, {R(XmNallowShellResize, True)}, "", "title=Save Set", "", 0},
    {1, "setSaveDialog", LK_MessageBox, "SET_setSaveShell", {R(XmNautoUnmanage, False), R(XmNdialogType, XmDIALOG_TEMPLATE)}, "", "", "", 0},
    {2, "SET_saveOkButton", LK_PushButton, "setSaveDialog", {}, "", "labelString=OK", "", 0},
    {3, "SET_saveCancelButton", LK_PushButton, "setSaveDialog", {}, "", "labelString=Cancel", "", 0},
    {-1, "form1", LK_Form, "setSaveDialog", {}, "", "", "", 0},
    {4, "SET_saveSetNameInput", LK_TextField, "form1", {}, "t=form l=form r=form", "background=ghost white", "", 0},
    {5, "SET_saveSetList", LK_ScrolledList, "form1", {R(XmNvisibleItemCount, 12), R(XmNlistSizePolicy, XmRESIZE_IF_POSSIBLE)}, "", "background=white", "SET_saveSetListSW.", 0},
    {-1, "SET_saveSetListSW", LK_ListWindow, "form1", {}, "t=@SET_saveSetNameInput+10 b=form l=form r=form", "", "", 0},
};
// clang-format on

} // namespace

extern "C" {

// All four tables below point to this one unit, so its pixmap state is common to the four dialogs
// even though it carries the modify dialog's name.
LayoutUnitT gSetDialogUnit = {"SET_setModifyShell", kSetDialogUnitIcons, 1, gSetDialogUnitPixmaps, 0, 0};

/* init_SET_setModifyShell_pixmaps - makes the unit's pictures on the first call */
void init_SET_setModifyShell_pixmaps(Widget any) {
    LayoutLoadPixmaps(&gSetDialogUnit, any);
}

// The two counts differ on purpose: SET_MODIFY_WIDGET_COUNT is the 5 handles of the record, while
// std::size gives 6 rows, the label without a slot included. A new row with a slot needs the
// header's count raised too; a -1 row does not.
const LayoutTableT gSetModifyShellLayout = {"create_SET_setModifyShell",
                                            SET_MODIFY_WIDGET_COUNT,
                                            kModifyRows,
                                            static_cast<int>(std::size(kModifyRows)),
                                            &gSetDialogUnit,
                                            0,
                                            "SET_"};
const LayoutTableT gSetDeleteShellLayout = {"create_SET_setDeleteShell",
                                            SET_DELETE_WIDGET_COUNT,
                                            kDeleteRows,
                                            static_cast<int>(std::size(kDeleteRows)),
                                            &gSetDialogUnit,
                                            0,
                                            "SET_"};
const LayoutTableT gSetLoadShellLayout = {"create_SET_setLoadShell",
                                          SET_LOAD_WIDGET_COUNT,
                                          kLoadRows,
                                          static_cast<int>(std::size(kLoadRows)),
                                          &gSetDialogUnit,
                                          0,
                                          "SET_"};
// Here 6 handles come from 8 rows. The sixth value is 1, whereas the other three tables have 0, so
// take care when copying a table.
const LayoutTableT gSetSaveShellLayout = {"create_SET_setSaveShell",
                                          SET_SAVE_WIDGET_COUNT,
                                          kSaveRows,
                                          static_cast<int>(std::size(kSaveRows)),
                                          &gSetDialogUnit,
                                          1,
                                          "SET_"};

/* create_SET_setModifyShell - the modify set dialog: 5 handles */
Widget* create_SET_setModifyShell(Widget parent) {
    return LayoutBuild(&gSetModifyShellLayout, parent);
}

void free_SET_setModifyShell(Widget* record) {
    // The shell and its children outlive this call. A caller that also wants them destroyed must
    // take the shell from slot 0 first, since the record cannot be read afterwards.
    LayoutFree(record);
}

/* create_SET_setDeleteShell - the delete set dialog: 4 handles */
Widget* create_SET_setDeleteShell(Widget parent) {
    return LayoutBuild(&gSetDeleteShellLayout, parent);
}

void free_SET_setDeleteShell(Widget* record) {
    LayoutFree(record);
}

/* create_SET_setLoadShell - the load set dialog: 5 handles */
Widget* create_SET_setLoadShell(Widget parent) {
    return LayoutBuild(&gSetLoadShellLayout, parent);
}

void free_SET_setLoadShell(Widget* record) {
    LayoutFree(record);
}

/* create_SET_setSaveShell - the save set dialog: 6 handles */
Widget* create_SET_setSaveShell(Widget parent) {
    // Slot 4 is the name field and slot 5 the list, unlike the load dialog, where slot 4 is the
    // list, so code that reads one record cannot be reused unchanged for the other.
    return LayoutBuild(&gSetSaveShellLayout, parent);
}

void free_SET_setSaveShell(Widget* record) {
    LayoutFree(record);
}

} // extern "C"
