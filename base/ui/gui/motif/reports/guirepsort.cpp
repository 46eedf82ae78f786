/*
 * guirepsort - the sort order panel (see guirepsort.h). The panel owns both item lists; each
 * row of a list control points at the item at its own position and owns nothing.
 */
#include "guirepsort.h"

#include <strings.h>

#include <string>

#include "core/locale.h"
#include "gui/guirep.h"
#include "guirepkit.h"
#include "hv/tracemodule.h"
#include "reports/repfields.h"

// Lets the user choose the fields a report is sorted by, their order and their directions. Fill
// splits the context's fields into an order list, taken from the sort text, and an available list;
// FillControls draws both. The callbacks then move items between or within the lists, and
// GuiSortPanelGetSortString turns the order list back into text. Row n of a control must show item
// n of its list, so a change is followed either by a complete redraw or by a paired swap of row
// and item. A panel is created first and given its context before it has fields to show.
HV_TRACE_MODULE("SORTPANEL")

namespace {

// Widths for the order list's type, name and description columns; the available list has no type
// column and uses its own pair of widths.
const int32_t kWidths[] = {125, 125, 250};

/* FillControls - both list controls from their lists */
void FillControls(GuiSortPanel* p) {
    // Each row carries a bare pointer to its item, so old rows are cleared before new ones are
    // added. Rows are added in list order, which lets Move use a row number as a list position.
    GuiEmptyWizzy(p->availableList);
    GuiEmptyWizzy(p->orderList);
    for (ListNodeO* n = p->available->first; n != nullptr; n = n->next) {
        auto* item = static_cast<GuiRepSortItemO*>(n->item);
        GuiVaAddWizzyRow(p->availableList, item, None, 0, rk::Safe(item->niceName),
                         rk::Safe(item->description), nullptr);
    }
    for (ListNodeO* n = p->order->first; n != nullptr; n = n->next) {
        auto* item = static_cast<GuiRepSortItemO*>(n->item);
        const char* type = item->ascending ? LocaleGetStaticString("Ascending", 4364)
                                           : LocaleGetStaticString("Descending", 4365);
        GuiVaAddWizzyRow(p->orderList, item, None, 0, type, rk::Safe(item->niceName),
                         rk::Safe(item->description), nullptr);
    }
}

/* InsertByNiceName - an item into the available list at its alphabetical place */
void InsertByNiceName(ListO* list, GuiRepSortItemO* item) {
    // The new item goes before the first one that sorts after it: B offered to A, C passes A and
    // lands before C. Items that compare equal keep their order of arrival, and an empty list
    // falls through to the append.
    for (ListNodeO* n = list->first; n != nullptr; n = n->next)
        if (GuiRepSortItemsAlphabetically(item, n->item) < 0) {
            ListInsertBefore(n, item);
            return;
        }
    ListAddLastItem(list, item);
}

/* Fill - the sort order from the context's text, the other class fields as available */
void Fill(GuiSortPanel* p) {
    // The rows on screen still point at the items released here. Both ways out of this function
    // therefore end in FillControls, which replaces those rows.
    ListReleaseAll(p->order);
    ListReleaseAll(p->available);
    if (p->context == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Gui reports sort tab has no context object. About to explode...");
        FillControls(p);
        return;
    }
    // The order list has to be complete before the loop below, because a field is available
    // exactly when it is not found there.
    CreateSortOrderList(p->context, p->order);
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Sort text '%s' gives %ld fields of %ld", rk::Safe(p->context->sort),
                static_cast<long>(rk::Count(p->order)), static_cast<long>(rk::Count(p->context->fields)));
    // If the context's fields are not a valid list, the loop starts from null and nothing becomes
    // available.
    for (ListNodeO* n = ObjCheckType(p->context->fields, LIST_MAGIC) ? p->context->fields->first : nullptr;
         n != nullptr; n = n->next) {
        auto* field = static_cast<RepFieldO*>(n->item);
        if (!ObjCheckType(field, REP_FIELD_MAGIC))
            continue;
        bool used = false;
        // Names are compared without regard to case, so a sort text naming "host" also uses up the
        // field HOST. The scan stops at the first match.
        for (ListNodeO* o = p->order->first; o != nullptr && !used; o = o->next)
            used = strcasecmp(rk::Safe(static_cast<GuiRepSortItemO*>(o->item)->name),
                              rk::Safe(field->name)) == 0;
        if (used)
            continue;
        GuiRepSortItemO* item = nullptr;
        ObjCreate(&item, GuiRepSortItemO, GUI_REP_SORT_ITEM_MAGIC, GUI_REP_SORT_ITEM_FORMAT,
                  MemGetDefaultPoolId());
        // The strings are copied, so the panel's item does not depend on the field it was made
        // from.
        item->name = rk::Copy(field->name);
        item->niceName = rk::Copy(field->niceName);
        item->description = rk::Copy(field->description);
        InsertByNiceName(p->available, item);
        // The list has its own reference by now; this drops the one from creation.
        ObjRelease(&item);
    }
    FillControls(p);
}

/* Move - the selected row of one list to the other; to the order with the direction given */
void Move(GuiSortPanel* p, bool toOrder, int32_t ascending) {
    // The control and the list must be the matching pair, since the row selected in one is looked
    // up in the other.
    GuiWizzyT* source = toOrder ? p->availableList : p->orderList;
    ListO* from = toOrder ? p->available : p->order;
    if (GuiWizzyRowCount(source) < 1) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Source wizzy list is empty");
        return;
    }
    int32_t row = rk::SelectedRow(source);
    if (row < 0) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Error in getting selected wizzy source row");
        return;
    }
    // NthNode takes the row number as it is, unlike ListGetNthItem in GuiReportsMoveRow, which
    // needs one added.
    ListNodeO* node = rk::NthNode(from, row);
    if (node == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to get list item matching wizzy selection");
        return;
    }
    auto* item = static_cast<GuiRepSortItemO*>(node->item);
    // The extra reference keeps the item alive while it joins one list and leaves the other.
    ObjIncRefCount(item);
    if (toOrder) {
        // A field joins at the end of the order, and the Up button can raise it from there. On the
        // way back its direction is cleared and it returns to its alphabetical place.
        item->ascending = ascending;
        ListAddLastItem(p->order, item);
    } else {
        item->ascending = 0;
        InsertByNiceName(p->available, item);
    }
    ListRemoveItem(node);
    ObjRelease(&item);
    FillControls(p);
    // The redraw built new rows, so a selection is set again. Taking row 2 of 5 selects the new
    // row 2, which is the next item; taking row 4 of 5 leaves 4 rows and selects row 3. An emptied
    // list gets no selection.
    int32_t left = GuiWizzyRowCount(source);
    if (left > 0)
        GuiSelectWizzyRow(source, row < left ? row : left - 1);
}

void AddAscending(Widget, XtPointer data, XtPointer) {
    Move(static_cast<GuiSortPanel*>(data), true, 1);
}
void AddDescending(Widget, XtPointer data, XtPointer) {
    Move(static_cast<GuiSortPanel*>(data), true, 0);
}
void Remove(Widget, XtPointer data, XtPointer) {
    Move(static_cast<GuiSortPanel*>(data), false, 0);
}
// The shared routine swaps the row and the item together, so no redraw is needed here or in Down.
void Up(Widget, XtPointer data, XtPointer) {
    auto* p = static_cast<GuiSortPanel*>(data);
    GuiReportsMoveRow(p->orderList, p->order, 1);
}
void Down(Widget, XtPointer data, XtPointer) {
    auto* p = static_cast<GuiSortPanel*>(data);
    GuiReportsMoveRow(p->orderList, p->order, 0);
}
// The action on an available row does the same as the "Add as ascending" button. The row passed in
// is ignored, as Move reads the selection itself.
void AvailableDouble(GuiWizzyT*, int32_t, void*, void* data) {
    Move(static_cast<GuiSortPanel*>(data), true, 1);
}
void OrderDouble(GuiWizzyT*, int32_t, void*, void* data) {
    Move(static_cast<GuiSortPanel*>(data), false, 0);
}

// The result lets GuiSortPanelCreate chain the calls with &&, so the first failure stops the rest
// and is the only one traced.
bool Button(GuiSortPanel* p, const char* label, int32_t bottom, XtCallbackProc routine, const char* failure) {
    if (GuiHSplitPanelAddPushButton(p->split, label, bottom, routine, p) != nullptr)
        return true;
    ModuleTrace(1, 0, TRACE_ALWAYS, "%s", failure);
    return false;
}

} // namespace

extern "C" {

/* GuiSortPanelTextOf - "%NAME+ " or "%NAME- " for each item in order */
char* GuiSortPanelTextOf(ListO* order) {
    // HOST ascending followed by TIME descending gives "%HOST+ %TIME- ", with the trailing space
    // kept. An empty or invalid list gives an empty text.
    std::string text;
    for (ListNodeO* n = ObjCheckType(order, LIST_MAGIC) ? order->first : nullptr; n != nullptr; n = n->next) {
        auto* item = static_cast<GuiRepSortItemO*>(n->item);
        if (ObjCheckType(item, GUI_REP_SORT_ITEM_MAGIC))
            text += std::string("%") + rk::Safe(item->name) + (item->ascending ? "+ " : "- ");
    }
    return rk::Copy(text.c_str());
}

/* GuiSortPanelCreate - the panel in a tab, its lists empty */
GuiSortPanel* GuiSortPanelCreate(Widget tab) {
    // The record is assigned empty values before anything can fail, so GuiSortPanelDestroy can
    // tell from null members what was never made.
    auto* p = static_cast<GuiSortPanel*>(MemAllocateFromPool(sizeof(GuiSortPanel), MemGetDefaultPoolId()));
    if (p == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to allocate memory for sort panel");
        return nullptr;
    }
    *p = GuiSortPanel{};
    // The four flags ask for a button row in both halves and no radio boxes.
    p->split = GuiHSplitPanelCreate(tab, LocaleGetStaticString("Available Fields", 4357),
                                    LocaleGetStaticString("Sort order", 4358), 1, 1, 0, 0);
    if (p->split == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to create sort tab");
        GuiSortPanelDestroy(&p);
        return nullptr;
    }
    bool made =
        Button(p, LocaleGetStaticString("Add as ascending", 4359), 0, AddAscending,
               "Failed to create available fields ascending button") &&
        Button(p, LocaleGetStaticString("Add as descending", 4360), 0, AddDescending,
               "Failed to create available fields descending button") &&
        Button(p, LocaleGetStaticString("Remove from sort", 4361), 1, Remove,
               "Failed to create sort order remove button") &&
        Button(p, LocaleGetStaticString("Down", 4362), 1, Down, "Failed to create sort order down button") &&
        Button(p, LocaleGetStaticString("Up", 4363), 1, Up, "Failed to create sort order up button");
    const char* top[] = {LocaleGetStaticString("Field name", 4352),
                         LocaleGetStaticString("Description", 4353)};
    const char* bottom[] = {LocaleGetStaticString("Type", 4354), LocaleGetStaticString("Field name", 4355),
                            LocaleGetStaticString("Description", 4356)};
    const int32_t topWidths[] = {125, 250};
    if (made) {
        p->availableList =
            GuiCreateWizzyLines(GuiHSplitPanelGetTopContent(p->split), 2, topWidths, top, 4000);
        p->orderList =
            GuiCreateWizzyLines(GuiHSplitPanelGetBottomContent(p->split), 3, kWidths, bottom, 4000);
    }
    // A failed button has already been traced, so only a failed list control is reported here.
    // Both cases give back the partly built panel.
    if (!made || p->availableList == nullptr || p->orderList == nullptr) {
        if (made)
            ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to create sort order wizzy list");
        GuiSortPanelDestroy(&p);
        return nullptr;
    }
    // The callbacks keep the panel's address, so it has to live as long as the controls do. They
    // run from the event loop, after this function has returned, by which time both lists exist.
    GuiAddWizzyActionCallback(p->availableList, AvailableDouble, p);
    GuiAddWizzyActionCallback(p->orderList, OrderDouble, p);
    p->order = ListNewFromPool(GUI_REP_SORT_ITEM_MAGIC, MemGetDefaultPoolId());
    p->available = ListNewFromPool(GUI_REP_SORT_ITEM_MAGIC, MemGetDefaultPoolId());
    GuiHSplitPanelShow(p->split);
    return p;
}

/* GuiSortPanelSetContext - a sort context handed in: the lists built from it */
int32_t GuiSortPanelSetContext(GuiSortPanel* panel, void** context) {
    if (panel == nullptr || context == nullptr)
        return 0;
    if (!ObjCheckType(*context, GUI_REPORT_SORT_CONTEXT_MAGIC)) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Wrong type of context object given to reports sort tab");
        return 0;
    }
    // The panel holds the context until GuiSortPanelDestroy releases it.
    rk::Hold(&panel->context, static_cast<GuiReportSortContextO*>(*context));
    // The empty text is written into the caller's own object, so the change is visible outside the
    // panel.
    if (panel->context->sort == nullptr)
        rk::SetString(&panel->context->sort, "");
    // Both lists are rebuilt from the context's text, so moves not yet written back by
    // GuiSortPanelGetSortString are lost.
    Fill(panel);
    return 1;
}

/* GuiSortPanelGetSortString - the sort order's text, written into the context too */
char* GuiSortPanelGetSortString(GuiSortPanel* panel) {
    if (panel == nullptr)
        return nullptr;
    char* text = GuiSortPanelTextOf(panel->order);
    // Handing the same context in again later therefore restores the order shown now.
    if (panel->context != nullptr)
        rk::SetString(&panel->context->sort, text);
    return text;
}

/* GuiSortPanelDestroy - the controls, the split panel, both lists and the context */
void GuiSortPanelDestroy(GuiSortPanel** panel) {
    if (panel == nullptr || *panel == nullptr)
        return;
    GuiSortPanel* p = *panel;
    // The widgets go before the lists because their rows point at the lists' items. Every member
    // is tested first, which makes this usable on a half-built panel too.
    if (p->split != nullptr)
        GuiHSplitPanelDestroy(&p->split);
    if (p->order != nullptr)
        ObjRelease(&p->order);
    if (p->available != nullptr)
        ObjRelease(&p->available);
    if (p->context != nullptr)
        ObjRelease(&p->context);
    MemFree(panel);
}

} // extern "C"
