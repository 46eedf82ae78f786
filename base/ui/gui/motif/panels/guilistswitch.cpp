/*
 * guilistswitch - the list switch (see guilistswitch.h).
 */
#include "guilistswitch.h"

#include <cstdlib>

#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/PushB.h>
#include <Xm/Xm.h>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "hv/tracemodule.h"

// Keeps two working lists of objects and two Motif list widgets in step, and moves the selected
// entries from one side to the other. GuiListSwitchCreate builds the widgets and starts with two
// empty working lists; GuiListSwitchSetLists replaces these with clones and remembers where the
// owner's variables are. The arrow callbacks both run Move, which changes rows and items together.
// What ties a row to its item is position alone, so each change to one side of that pair needs the
// same change to the other. Nothing reaches the owner until GuiListSwitchSaveLists writes through
// the remembered addresses.
HV_TRACE_MODULE("LISTSWITCH")

namespace {

// A null list counts as empty, so Move can compare it with a widget that has no rows.
int32_t Count(ListO* list) {
    int32_t count = 0;
    if (list != nullptr)
        ListGetItemCount(list, &count);
    return count;
}

/* Show - appends the row of one list node */
void Show(GuiListSwitch* panel, Widget list, ListNodeO* node) {
    // Both ways of getting the text yield a reference that this function owns: the extractor
    // returns a new one, and without an extractor the item's own count is raised. It is therefore
    // released on each path that got a string.
    ObjStringO* text = nullptr;
    if (panel->extractor != nullptr)
        text = panel->extractor(node);
    else if (node->item != nullptr && ObjIncRefCount(node->item))
        text = static_cast<ObjStringO*>(node->item);
    // A node that gives no string adds no row. The widget then has fewer rows than the list has
    // items, and Move refuses to work on that side because positions no longer match.
    if (text == nullptr || !ObjCheckType(text, OBJ_STRING_MAGIC)) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Expecting ObjStringO got something else");
        if (text != nullptr) {
            void* held = text;
            ObjRelease(&held);
        }
        return;
    }
    XmString row = XmStringCreateLocalized(text->text != nullptr ? text->text : const_cast<char*>(""));
    // Position 0 means the end of the list to Motif, so rows appear in the order of the calls. The
    // list widget copies the compound string, which is why it can be freed right after.
    XmListAddItemUnselected(list, row, 0);
    XmStringFree(row);
    ObjRelease(&text);
}

// Only appends; the caller empties the widget first, as GuiListSwitchSetLists does. A null item
// list adds nothing.
void Fill(GuiListSwitch* panel, Widget list, ListO* items) {
    if (panel == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Filling list in null panel");
        return;
    }
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Filling list");
    for (ListNodeO* node = items != nullptr ? items->first : nullptr; node != nullptr; node = node->next)
        Show(panel, list, node);
}

/* Move - the source's selected items to the end of the destination */
void Move(GuiListSwitch* panel, Widget source, ListO* sourceItems, Widget destination,
          ListO* destinationItems) {
    if (panel == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Got null panel when switching lists");
        return;
    }
    // Both sides are compared before anything changes, so a mismatch leaves widgets and lists as
    // they were. With 4 rows but 5 items, for example, row 3 might stand for item 4, and the wrong
    // object would be moved.
    int rows = 0;
    XtVaGetValues(source, XmNitemCount, &rows, nullptr);
    if (rows != Count(sourceItems)) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "ERROR - source display list and item list counts do not match");
        return;
    }
    XtVaGetValues(destination, XmNitemCount, &rows, nullptr);
    if (rows != Count(destinationItems)) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "ERROR - destination display list and item list counts do not match");
        return;
    }
    int* positions = nullptr;
    int count = 0;
    // Motif reports False when nothing is selected. Otherwise it allocates the position array,
    // which belongs to the caller and goes back through XtFree at the end. Positions count from 1,
    // and ListGetNthNode is given the same numbers.
    if (!XmListGetSelectedPos(source, &positions, &count) || count <= 0) {
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "No source items selected");
        return;
    }
    // The first pass only appends to the destination. The source stays untouched meanwhile, so
    // each position still names the node that was selected, and the moved entries keep their
    // order.
    for (int i = 0; i < count; ++i) {
        ListNodeO* node = nullptr;
        if (!ListGetNthNode(&node, sourceItems, positions[i]) || node == nullptr) {
            ModuleTrace(1, 0, TRACE_ALWAYS,
                        "Failed to get node at position %ld, lists will probably be out of sync",
                        static_cast<long>(positions[i]));
            continue;
        }
        Show(panel, destination, node);
        ListAddLastItem(destinationItems, node->item);
    }
    // Removal runs from the highest position down, because deleting a row shifts the ones after
    // it. With 2 and 4 selected, 4 goes first and 2 is still right; going upwards, deleting 2
    // would turn the old 4 into 3 and the next deletion would hit its neighbour.
    for (int i = count - 1; i >= 0; --i) {
        ListNodeO* node = nullptr;
        if (ListGetNthNode(&node, sourceItems, positions[i]) && node != nullptr) {
            ListRemoveItem(node);
            XmListDeletePos(source, positions[i]);
        }
    }
    XtFree(reinterpret_cast<char*>(positions));
}

// The panel arrives as the callback's client data, registered in GuiListSwitchCreate, so it has to
// stay allocated as long as the buttons can be pressed.
void ToLeft(Widget, XtPointer data, XtPointer) {
    auto* panel = static_cast<GuiListSwitch*>(data);
    if (panel == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Got null panel when left button clicked");
        return;
    }
    Move(panel, panel->widgets->right, panel->rightItems, panel->widgets->left, panel->leftItems);
}

void ToRight(Widget, XtPointer data, XtPointer) {
    auto* panel = static_cast<GuiListSwitch*>(data);
    if (panel == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Got null panel when right button clicked");
        return;
    }
    Move(panel, panel->widgets->left, panel->leftItems, panel->widgets->right, panel->rightItems);
}

// The label widget keeps its own copy of the compound string, so the local one is freed here. A
// null title gives an empty label.
Widget MakeLabel(const char* name, Widget form, const char* title) {
    XmString text = XmStringCreateLocalized(const_cast<char*>(title != nullptr ? title : ""));
    Widget label = XtVaCreateManagedWidget(name, xmLabelWidgetClass, form, XmNlabelString, text, nullptr);
    XmStringFree(text);
    return label;
}

// Extended selection lets the user pick ranges and separate rows, which is why Move handles an
// array of positions. The returned widget is the list itself; its parent is the scrolled window
// that Motif puts around it.
Widget MakeList(Widget form) {
    Arg args[2];
    XtSetArg(args[0], XmNselectionPolicy, XmEXTENDED_SELECT);
    XtSetArg(args[1], XmNvisibleItemCount, 15);
    Widget list = XmCreateScrolledList(form, const_cast<char*>("BK_serverSelectionInput"), args, 2);
    if (list != nullptr)
        XtManageChild(list);
    return list;
}

} // namespace

extern "C" {

/* GuiListSwitchCreate - the two lists and their arrow buttons under a parent form */
GuiListSwitch* GuiListSwitchCreate(Widget parent, int32_t, int32_t, const char* leftTitle,
                                   const char* rightTitle) {
    if (parent == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Attempt to create list switch with NULL parent");
        return nullptr;
    }
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Creating new list switch panel");
    // Zeroed memory matters: a null extractor tells Show to use the item itself, and null owner
    // variables tell GuiListSwitchSaveLists to skip that side.
    auto* panel = static_cast<GuiListSwitch*>(calloc(1, sizeof(GuiListSwitch)));
    if (panel == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to allocate memory for list switch panel");
        return nullptr;
    }
    auto* w = static_cast<GuiListSwitchWidgets*>(calloc(1, sizeof(GuiListSwitchWidgets)));
    if (w == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to allocate memory for list switch widgets");
        free(panel);
        return nullptr;
    }
    panel->widgets = w;
    // The fraction base of 5 makes the attachment positions below fifths of the form: the left
    // list ends at 2/5, the buttons lie between 2/5 and 3/5, and the right list starts at 3/5.
    w->form =
        XtVaCreateManagedWidget("listswitchform", xmFormWidgetClass, parent, XmNtopAttachment, XmATTACH_FORM,
                                XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM,
                                XmNbottomAttachment, XmATTACH_FORM, XmNfractionBase, 5, nullptr);
    w->leftLabel = MakeLabel("leftlabel", w->form, leftTitle);
    w->left = MakeList(w->form);
    w->rightLabel = MakeLabel("rightlabel", w->form, rightTitle);
    w->right = MakeList(w->form);
    w->toLeft = XtVaCreateManagedWidget("<-", xmPushButtonWidgetClass, w->form, nullptr);
    w->toRight = XtVaCreateManagedWidget("->", xmPushButtonWidgetClass, w->form, nullptr);
    // One check covers all the widgets. Destroying the form takes its children with it, so only
    // the two allocations remain to be freed.
    if (w->form == nullptr || w->left == nullptr || w->right == nullptr || w->leftLabel == nullptr ||
        w->rightLabel == nullptr || w->toLeft == nullptr || w->toRight == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to create list switch widgets");
        if (w->form != nullptr)
            XtDestroyWidget(w->form);
        free(w);
        free(panel);
        return nullptr;
    }
    XtVaSetValues(w->leftLabel, XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 5, XmNleftAttachment,
                  XmATTACH_FORM, XmNleftOffset, 5, nullptr);
    // The attachments go on the list's parent, since the scrolled window is the form's child and
    // the list inside it is not. Set on the list itself, they would not place anything in the
    // form.
    XtVaSetValues(XtParent(w->left), XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, w->leftLabel,
                  XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 5, XmNrightAttachment, XmATTACH_POSITION,
                  XmNrightPosition, 2, nullptr);
    XtVaSetValues(w->rightLabel, XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 5, XmNleftAttachment,
                  XmATTACH_POSITION, XmNleftPosition, 3, nullptr);
    XtVaSetValues(XtParent(w->right), XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, w->rightLabel,
                  XmNleftAttachment, XmATTACH_POSITION, XmNleftPosition, 3, XmNrightAttachment, XmATTACH_FORM,
                  XmNrightOffset, 5, nullptr);
    XtVaSetValues(w->toLeft, XmNleftAttachment, XmATTACH_POSITION, XmNleftPosition, 2, XmNleftOffset, 5,
                  XmNrightAttachment, XmATTACH_POSITION, XmNrightPosition, 3, XmNrightOffset, 5,
                  XmNtopAttachment, XmATTACH_POSITION, XmNtopPosition, 2, nullptr);
    XtVaSetValues(w->toRight, XmNleftAttachment, XmATTACH_POSITION, XmNleftPosition, 2, XmNleftOffset, 5,
                  XmNrightAttachment, XmATTACH_POSITION, XmNrightPosition, 3, XmNrightOffset, 5,
                  XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, w->toLeft, nullptr);
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Initialising list switch panel");
    panel->leftItems = ListNewFromPool(0, MemGetDefaultPoolId());
    panel->rightItems = ListNewFromPool(0, MemGetDefaultPoolId());
    XtAddCallback(w->toLeft, XmNactivateCallback, ToLeft, panel);
    XtAddCallback(w->toRight, XmNactivateCallback, ToRight, panel);
    return panel;
}

/* GuiListSwitchSetLists - the panel edits clones of the owner's two lists */
int32_t GuiListSwitchSetLists(GuiListSwitch* panel, ListO** left, ListO** right) {
    if (panel == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Attempt to set list contents in null panel");
        return 0;
    }
    // Only the panel's own references are dropped. If an earlier save gave these lists to the
    // owner, the owner's references keep them alive.
    ObjRelease(&panel->leftItems);
    ObjRelease(&panel->rightItems);
    XmListDeleteAllItems(panel->widgets->left);
    XmListDeleteAllItems(panel->widgets->right);
    // The addresses of the owner's variables are kept, not just their present values. The
    // variables must stay valid for as long as GuiListSwitchSaveLists may be called; a null
    // address means that side is not saved.
    panel->leftVar = left;
    panel->rightVar = right;
    /* ListClone's result tells nothing: the clone is judged by what it gave. */
    if (left != nullptr && *left != nullptr)
        ListClone(&panel->leftItems, *left);
    if (right != nullptr && *right != nullptr)
        ListClone(&panel->rightItems, *right);
    // A side that was null, or whose clone gave nothing, gets an empty list, so that Move has
    // somewhere to add items.
    if (panel->leftItems == nullptr)
        panel->leftItems = ListNewFromPool(0, MemGetDefaultPoolId());
    if (panel->rightItems == nullptr)
        panel->rightItems = ListNewFromPool(0, MemGetDefaultPoolId());
    Fill(panel, panel->widgets->left, panel->leftItems);
    Fill(panel, panel->widgets->right, panel->rightItems);
    return 1;
}

// Existing rows are not redrawn. The extractor is used for rows added afterwards, so it should be
// set before GuiListSwitchSetLists fills the widgets.
void GuiListSwitchSetStringExtractor(GuiListSwitch* panel, GuiListSwitchExtractorT extractor) {
    if (panel == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Attempt to set string extractor in NULL panel");
        return;
    }
    panel->extractor = extractor;
}

/* GuiListSwitchSaveLists - the owner's variables take the working lists */
void GuiListSwitchSaveLists(GuiListSwitch* panel) {
    if (panel == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Unable to save lists in null panel");
        return;
    }
    struct {
        ListO** variable;
        ListO* items;
    } pairs[] = {{panel->leftVar, panel->leftItems}, {panel->rightVar, panel->rightItems}};
    for (auto& pair : pairs) {
        // The new reference is taken before the old list is released, so saving twice without a
        // new GuiListSwitchSetLists works: the shared list's count goes from 2 to 3 and back to 2.
        // Because panel and owner hold the same list after a save, later moves show in the owner's
        // list at once.
        if (pair.variable == nullptr || pair.items == nullptr || !ObjIncRefCount(pair.items))
            continue;
        ObjRelease(pair.variable);
        *pair.variable = pair.items;
    }
}

void GuiListSwitchDisplay(GuiListSwitch* panel) {
    if (panel == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Unable to display null list switch panel");
        return;
    }
    // Mapping needs a window, which the form has only once it is realized; before that the call
    // does nothing.
    if (XtIsRealized(panel->widgets->form))
        XtMapWidget(panel->widgets->form);
}

void GuiListSwitchHide(GuiListSwitch* panel) {
    if (panel == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Unable to  hide null list switch panel");
        return;
    }
    if (XtIsRealized(panel->widgets->form))
        XtUnmapWidget(panel->widgets->form);
}

/* GuiListSwitchDestroy - the form with its children, the working lists and the panel go */
void GuiListSwitchDestroy(GuiListSwitch** handle) {
    if (handle == nullptr || *handle == nullptr)
        return;
    GuiListSwitch* panel = *handle;
    // Destroying the form also removes the buttons, whose callbacks hold the panel pointer, before
    // the panel's memory is freed.
    if (panel->widgets != nullptr) {
        XtDestroyWidget(panel->widgets->form);
        free(panel->widgets);
    }
    ObjRelease(&panel->leftItems);
    ObjRelease(&panel->rightItems);
    free(panel);
    *handle = nullptr;
}

} // extern "C"
