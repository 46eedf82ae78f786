/*
 * guirepfilter - the filter tab (see guirepfilter.h). Tabs live in one indexed list; the index
 * is the context of every request and the owner data of the filter tree. The tab owns its
 * filters and the shown filter's clauses; the clause list's rows point at those clauses.
 */
#include "guirepfilter.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <Xm/Form.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include "core/locale.h"
#include "guireply.h"
#include "guirepkit.h"
#include "guiscreenkit.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "indexedlist.h"
#include "messages/msgrepp.h"
#include "messages/msgtypes.h"
#include "reportlayout.h"
#include "reports/repfields.h"
#include "reports/repfilter.h"
#include "reports/repfiltcomp.h"

// Edits a report's filters either as rows of clauses or as a tree, with each filter's text as the
// form both views are built from and saved to. ShowCurrent builds the view from the text and
// StoreCurrent writes it back, so StoreCurrent has to run before the current filter or its view
// changes, or edits are lost. Clauses and whole filters are edited by a server: requests go out
// with the tab's index, and GuiReportFilterTabProcessResults puts the replies into the tab.
// Callbacks also carry the index, so one that comes after the tab is gone can find no tab and
// stop.
HV_TRACE_MODULE("REPFILTAB")

using hv::PoolString;
using hv::ScopedObject;

namespace {

// Names the view both when the tree panel is created and when it is filled; the two calls must
// agree.
constexpr int32_t kFilterView = 1000030;
constexpr int32_t kEditWholeFilterMethod = 33;
// Positions in the widget array returned by create_RFT_filterTabForm. The gaps are entries this
// code does not use, so the numbers must follow that function's order and cannot be closed up.
enum {
    W_FORM = 0,
    W_SIMPLE = 2,
    W_ADVANCED = 3,
    W_COMBO_EDIT = 7,
    W_COMBO_BUTTON = 8,
    W_COMBO_LIST = 10,
    W_COUNT_FORM = 12,
    W_COUNT_TEXT = 13,
    W_VIEW_FORM = 16,
    W_VIEW_LABEL = 17
};

// Shared by the tabs and made when the first one is created. Destroying a tab removes its entry
// but keeps the list.
IndexedListO* gTabs = nullptr;

// Callers take null to mean that the tab no longer exists, and return without doing anything.
GuiReportFilterTab* TabAt(int32_t index) {
    return gTabs != nullptr ? static_cast<GuiReportFilterTab*>(GuiIndexedListGetItem(gTabs, index)) : nullptr;
}

// The shell is read through the pointer at each use, so the owner can set or change it after the
// tab is made.
Widget Shell(GuiReportFilterTab* t) {
    return t->shell != nullptr ? *t->shell : nullptr;
}

// Does not test for null; callers check t->context first. The cast holds because
// GuiReportFilterTabSetContext accepts only an object with the right magic.
GuiReportFilterContextO* Context(GuiReportFilterTab* t) {
    return static_cast<GuiReportFilterContextO*>(t->context);
}

ListO* ClassFields(GuiReportFilterTab* t) {
    return t->context != nullptr ? Context(t)->fields : nullptr;
}

void SetLabel(Widget label, const char* text) {
    XmString s = XmStringCreateLocalized(const_cast<char*>(text));
    // The label widget copies the string, so the local one has to be freed here.
    XtVaSetValues(label, XmNlabelString, s, nullptr);
    XmStringFree(s);
}

/* Toggles - the view toggles without their callbacks */
void Toggles(GuiReportFilterTab* t, bool simple) {
    XmToggleButtonSetState(t->widgets[W_SIMPLE], simple, False);
    XmToggleButtonSetState(t->widgets[W_ADVANCED], !simple, False);
}

/* Clauses - a filter text split into clauses, or null */
ListO* Clauses(const char* text) {
    ListO* list = nullptr;
    // An empty filter gives a new empty list, not null, so it can be shown in the simple view.
    // Null is kept for text that does not convert to a clause list. The caller owns the result.
    if (text == nullptr || *text == '\0')
        return ListNewFromPool(REP_FILTER_COMPONENT_MAGIC, MemGetDefaultPoolId());
    if (RepFilterToCompList(&list, text) != 1)
        return nullptr;
    return list;
}

/* OneJoin - every clause from the second on joins the same way */
bool OneJoin(ListO* clauses) {
    // The first clause's join connects it to nothing, so two clauses have a single join and cannot
    // disagree. The check also makes the use of the second node below possible.
    if (rk::Count(clauses) < 3)
        return true;
    // The second clause sets the join the later ones are compared with. "a and b and c" passes; "a
    // and b or c" fails at the third clause, as one all-or-any toggle cannot express it.
    int32_t join = static_cast<RepFilterComponentO*>(clauses->first->next->item)->boolean;
    for (ListNodeO* n = clauses->first->next; n != nullptr; n = n->next)
        if (static_cast<RepFilterComponentO*>(n->item)->boolean != join)
            return false;
    return true;
}

const char* OperatorText(GuiReportFilterTab* t, int32_t op) {
    ListO* ops = t->context != nullptr ? Context(t)->operators : nullptr;
    // The context's own operator texts come first; the fixed symbols serve when it has none for
    // this id.
    for (ListNodeO* n = ObjCheckType(ops, LIST_MAGIC) ? ops->first : nullptr; n != nullptr; n = n->next) {
        auto* info = static_cast<RepOperatorInfoO*>(n->item);
        if (ObjCheckType(info, REP_OPERATOR_INFO_MAGIC) && info->id == op)
            return rk::Safe(info->display);
    }
    static const char* const kSymbols[] = {"=", "!=", ">", ">=", "<", "<="};
    // The range test guards the array index: 3 gives ">=", while 6 or -1 gives "?".
    return op >= 0 && op < 6 ? kSymbols[op] : "?";
}

/* AddRow - a clause's row, its clause as row data; an unknown field is shown by its name */
void AddRow(GuiReportFilterTab* t, RepFilterComponentO* clause) {
    RepFieldO* field = nullptr;
    std::string shown;
    // The search hands back a reference, which is released once the display name has been copied.
    // A clause on field "foo" that the class lacks is shown as "foo (unknown)".
    if (RepFindFieldInList(&field, rk::Safe(clause->field), ClassFields(t)) == 1 && field != nullptr) {
        shown = rk::Safe(field->niceName);
        ObjRelease(&field);
    } else {
        shown = std::string(rk::Safe(clause->field)) + " (unknown)";
    }
    // The clause pointer stored with the row is how SelectedClause gets back from a row to its
    // clause.
    GuiVaAddWizzyRow(t->clauseList, clause, None, 0, shown.c_str(), OperatorText(t, clause->op),
                     rk::Safe(clause->constant), nullptr);
}

void FillRows(GuiReportFilterTab* t) {
    // The rows hold plain clause pointers, so this has to run again whenever clauses are removed
    // or the list is replaced.
    GuiEmptyWizzy(t->clauseList);
    for (ListNodeO* n = ObjCheckType(t->clauses, LIST_MAGIC) ? t->clauses->first : nullptr; n != nullptr;
         n = n->next)
        AddRow(t, static_cast<RepFilterComponentO*>(n->item));
}

/* ShowCurrent - the current filter in its view, with its record count */
void ShowCurrent(GuiReportFilterTab* t) {
    GuiFilterInfoO* f = t->current;
    if (f == nullptr)
        return;
    if (f->simple) {
        SetLabel(t->widgets[W_VIEW_LABEL], LocaleGetStaticString("Simple filter view", 4187));
        Toggles(t, true);
        ListO* clauses = Clauses(f->text);
        if (clauses == nullptr) {
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "Failed to convert filter '%s' to component list",
                        rk::Safe(f->text));
        } else {
            // The old list is released only once the new text has been split. Its rows point at
            // released clauses until FillRows below, so nothing may use them in between.
            if (t->clauses != nullptr)
                ObjRelease(&t->clauses);
            t->clauses = clauses;
            t->matchAnyFlag = 0;
            // The first clause is skipped because its join has no meaning. One "or" among the rest
            // selects "match any", and StoreCurrent then gives that join to the whole list.
            for (ListNodeO* n = clauses->first != nullptr ? clauses->first->next : nullptr; n != nullptr;
                 n = n->next)
                if (static_cast<RepFilterComponentO*>(n->item)->boolean == REP_BOOL_OR)
                    t->matchAnyFlag = 1;
            XmToggleButtonSetState(t->matchAll, !t->matchAnyFlag, False);
            XmToggleButtonSetState(t->matchAny, t->matchAnyFlag, False);
            FillRows(t);
        }
        // The tree and the simple form share one parent area, so one is hidden before the other is
        // shown.
        GuiTreePanelHide(t->filterTree);
        XtManageChild(t->simpleForm);
    } else {
        SetLabel(t->widgets[W_VIEW_LABEL], LocaleGetStaticString("Advanced filter tree view", 4188));
        XtUnmanageChild(t->simpleForm);
        GuiTreePanelShow(t->filterTree);
        Toggles(t, false);
        ScopedObject<GuiFilterQualifierO> q;
        if (ObjCreate(q.out(), GuiFilterQualifierO, GUI_FILTER_QUALIFIER_MAGIC, GUI_FILTER_QUALIFIER_FORMAT,
                      MemGetDefaultPoolId())) {
            // The tree receives the filter's text and the class fields as its user data before it
            // is filled, so the fill works from the current filter and not from the one shown
            // earlier.
            q.p->filter = rk::Copy(rk::Safe(f->text));
            rk::Hold(&q.p->fields, ClassFields(t));
            GuiTreePanelSetUserData(t->filterTree, q.p);
        }
        GuiTreePanelFill(t->filterTree, kFilterView, 1);
    }
    // Filters without a record count hide the whole field, and ReadCount skips them by the same
    // flag.
    if (f->hasCount) {
        XmTextFieldSetString(t->widgets[W_COUNT_TEXT], const_cast<char*>(std::to_string(f->count).c_str()));
        XtManageChild(t->widgets[W_COUNT_FORM]);
    } else {
        XtUnmanageChild(t->widgets[W_COUNT_FORM]);
    }
}

/* ReadCount - the record count field into the current filter, when it is a number high enough */
void ReadCount(GuiReportFilterTab* t) {
    // StoreCurrent has already made sure that there is a current filter; this function does not
    // check again.
    GuiFilterInfoO* f = t->current;
    if (!f->hasCount)
        return;
    char* typed = XmTextFieldGetString(t->widgets[W_COUNT_TEXT]);
    std::string text = rk::Safe(typed);
    XtFree(typed);
    char* end = nullptr;
    // Empty text never reaches strtol, so the end pointer stays null for it and the test below
    // rejects it.
    long value = text.empty() ? 0 : std::strtol(text.c_str(), &end, 10);
    // The whole text must be a number: "12a" stops at the "a" and is refused. The range test comes
    // before the cast because long can be wider than 32 bits.
    if (text.empty() || end == nullptr || *end != '\0' || value > INT32_MAX || value < INT32_MIN) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Invalid record count");
        return;
    }
    // A number below the filter's lowest value is ignored and the former count stays: with lowest
    // 10, typing 5 changes nothing.
    if (value >= f->lowest)
        f->count = static_cast<int32_t>(value);
}

/* StoreCurrent - the shown filter's view back into its text; false when that failed */
bool StoreCurrent(GuiReportFilterTab* t) {
    GuiFilterInfoO* f = t->current;
    // With no filter shown there is nothing to lose, so this counts as success.
    if (f == nullptr)
        return true;
    bool ok = true;
    if (f->simple) {
        // The match toggles only set a flag on the tab; this is where it reaches the clauses. It
        // must come before the list is turned into text.
        for (ListNodeO* n = ObjCheckType(t->clauses, LIST_MAGIC) ? t->clauses->first : nullptr; n != nullptr;
             n = n->next)
            static_cast<RepFilterComponentO*>(n->item)->boolean =
                t->matchAnyFlag ? REP_BOOL_OR : REP_BOOL_AND;
        PoolString text;
        // No clauses means an empty filter, which is written directly without calling the
        // converter.
        if (rk::Count(t->clauses) == 0) {
            rk::SetString(&f->text, "");
        } else if (RepFilterFromCompList(&text.p, t->clauses) == 1 && text.p != nullptr) {
            rk::SetString(&f->text, text.p);
            ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Successfully stored simple filter string %s", text.p);
        } else {
            // When the clauses cannot be converted the filter is left empty, not with its former
            // text, and the caller is told by the false result.
            rk::SetString(&f->text, "");
            ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to convert simple view filter to filter string");
            ok = false;
        }
    } else {
        ScopedObject<TreeO> tree;
        // The displayed tree is first turned into a filter tree and that into text. If the first
        // step fails, the filter keeps the text it had.
        TreeO* shown = GuiTreePanelGetDisplayTree(t->filterTree);
        if (shown == nullptr || RepGuiFilterTreeToFilterTree(tree.out(), shown) != 1) {
            ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to make filter tree");
            ok = false;
        } else {
            PoolString text;
            if (RepFilterTreeToText(&text.p, tree.p, ClassFields(t)) == 1 && text.p != nullptr) {
                rk::SetString(&f->text, text.p);
                ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Made textual filter from tree, %s", text.p);
            } else {
                rk::SetString(&f->text, "");
                ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to make textual filter");
            }
        }
    }
    // The count is read for both views, even when the filter text could not be stored.
    ReadCount(t);
    return ok;
}

// Compares names with StrCompare and returns the first match, so a second filter of the same name
// cannot be reached this way. The result is borrowed from the tab's list.
GuiFilterInfoO* FilterNamed(GuiReportFilterTab* t, const char* name) {
    for (ListNodeO* n = ObjCheckType(t->filters, LIST_MAGIC) ? t->filters->first : nullptr; n != nullptr;
         n = n->next)
        if (StrCompare(rk::Safe(static_cast<GuiFilterInfoO*>(n->item)->name), rk::Safe(name)) == 0)
            return static_cast<GuiFilterInfoO*>(n->item);
    return nullptr;
}

void FilterChosen(GuiComboT*, int32_t item, const char*, void* data) {
    GuiReportFilterTab* t = TabAt(gsk::IndexOf(static_cast<XtPointer>(data)));
    if (t == nullptr)
        return;
    // The widgets still show the old filter here, so its edits are saved before the current filter
    // changes. A failure is only traced, and the switch goes on.
    if (t->current != nullptr && !StoreCurrent(t))
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to save existing filter");
    // Combo items count from 1 and list positions from 0: item 1 is the filter at position 0. Zero
    // or less means no choice.
    if (item < 1)
        return;
    auto* f = static_cast<GuiFilterInfoO*>(rk::Nth(t->filters, item - 1));
    if (f == nullptr)
        return;
    t->currentPosition = item;
    rk::Hold(&t->current, f);
    ShowCurrent(t);
}

/* SwitchSimple - the current filter shown simple, its text as it now stands */
void SwitchSimple(GuiReportFilterTab* t) {
    GuiTreePanelHide(t->filterTree);
    // ShowCurrent picks the view by this flag, so it has to be set first.
    t->current->simple = 1;
    ShowCurrent(t);
}

void LossyOk(void* data) {
    // The tab is looked up again because it may have been destroyed while the question was open.
    GuiReportFilterTab* t = TabAt(gsk::IndexOf(static_cast<XtPointer>(data)));
    if (t == nullptr || t->current == nullptr)
        return;
    ScopedObject<ListO> clauses;
    PoolString text;
    // SimpleArmed stored the tree into the text before asking, so this works on the latest state.
    // The text is rewritten from the extracted clauses, so that the simple view can split it; if
    // that fails, the filter becomes empty.
    RepFilterToCompListBrutal(clauses.out(), rk::Safe(t->current->text));
    if (clauses.p != nullptr && RepFilterFromCompList(&text.p, clauses.p) == 1)
        rk::SetString(&t->current->text, rk::Safe(text.p));
    else
        rk::SetString(&t->current->text, "");
    SwitchSimple(t);
}

void LossyCancel(void* data) {
    // The filter's simple flag was not changed while asking, so only the toggles have to go back.
    if (GuiReportFilterTab* t = TabAt(gsk::IndexOf(static_cast<XtPointer>(data))))
        Toggles(t, false);
}

void SimpleArmed(Widget, XtPointer data, XtPointer) {
    GuiReportFilterTab* t = TabAt(gsk::IndexOf(data));
    if (t == nullptr || t->current == nullptr || t->current->simple)
        return;
    // The tree's edits have to be in the text before it is tested for conversion.
    StoreCurrent(t);
    // A trial run: the list made here is dropped, and ShowCurrent splits the text again when the
    // switch goes ahead.
    ScopedObject<ListO> clauses(Clauses(t->current->text));
    if (clauses.p != nullptr) {
        SwitchSimple(t);
        return;
    }
    GuiDisplayOkCancelBox(
        LocaleGetStaticString(
            "Editing this filter as a simple filter will lose some of the information about the "
            "order in which expressions should be evaluated.\n Are you sure you want to switch to "
            "the simple view",
            4178),
        LossyOk, LossyCancel, data, Shell(t), t->busy);
}

void AdvancedArmed(Widget, XtPointer data, XtPointer) {
    GuiReportFilterTab* t = TabAt(gsk::IndexOf(data));
    if (t == nullptr || t->current == nullptr || !t->current->simple)
        return;
    // StoreCurrent chooses which view to read by the simple flag, so it must run while the flag is
    // still set. Going to the tree needs no question, because a plain list of clauses fits into a
    // tree.
    StoreCurrent(t);
    XtUnmanageChild(t->simpleForm);
    t->current->simple = 0;
    ShowCurrent(t);
    GuiTreePanelShow(t->filterTree);
}

void MatchAll(Widget, XtPointer data, XtPointer) {
    // Only the flag changes here. The clauses keep their joins until StoreCurrent runs.
    if (GuiReportFilterTab* t = TabAt(gsk::IndexOf(data)))
        t->matchAnyFlag = 0;
}

void MatchAny(Widget, XtPointer data, XtPointer) {
    if (GuiReportFilterTab* t = TabAt(gsk::IndexOf(data)))
        t->matchAnyFlag = 1;
}

/* SendClause - a clause to the server's clause editor */
void SendClause(GuiReportFilterTab* t, RepFilterComponentO* clause) {
    ScopedObject<ReppEditFilterComponentRequestO> body;
    if (!ObjCreate(body.out(), ReppEditFilterComponentRequestO, REPP_EDIT_FILTER_COMPONENT_REQUEST_MAGIC,
                   REPP_EDIT_FILTER_COMPONENT_REQUEST_FORMAT, MemGetDefaultPoolId()))
        return;
    // The request refers to the clause and the field list through held references, which go when
    // the body is released at the end of this function.
    rk::Hold(&body.p->component, static_cast<void*>(clause));
    rk::Hold(&body.p->fields, ClassFields(t));
    // The tab's index travels with the request and comes back with the reply, where it leads to
    // the tab again.
    rk::Send(body.p, t->server, GuiReportFilterTabProcessResults, t->index,
             REPP_EDIT_FILTER_COMPONENT_REQUEST_MSG, t->shell, t->busy);
}

void NewClause(Widget, XtPointer data, XtPointer) {
    GuiReportFilterTab* t = TabAt(gsk::IndexOf(data));
    if (t == nullptr)
        return;
    auto* first = static_cast<RepFieldO*>(rk::Nth(ClassFields(t), 0));
    ScopedObject<RepFilterComponentO> clause;
    if (!ObjCreate(clause.out(), RepFilterComponentO, REP_FILTER_COMPONENT_MAGIC, REP_FILTER_COMPONENT_FORMAT,
                   MemGetDefaultPoolId()))
        return;
    // The editor opens on the class's first field, or on an empty name when there is no field
    // list, with operator 0 and an empty constant.
    clause.p->field = rk::Copy(first != nullptr ? rk::Safe(first->name) : "");
    clause.p->op = 0;
    clause.p->constant = rk::Copy("");
    clause.p->boolean = REP_BOOL_AND;
    SendClause(t, clause.p);
    // The new clause is not in the tab's list yet. This flag makes the reply append the returned
    // clause instead of replacing one.
    t->adding = 1;
}

/* SelectedClause - the clause of the selected row, from its row data */
RepFilterComponentO* SelectedClause(GuiReportFilterTab* t, const char* noRows) {
    if (GuiWizzyRowCount(t->clauseList) < 1) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "%s", noRows);
        return nullptr;
    }
    int32_t row = rk::SelectedRow(t->clauseList);
    if (row < 0) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Failed to get selected wizzy row");
        return nullptr;
    }
    auto* clause = static_cast<RepFilterComponentO*>(GuiWizzyRowData(t->clauseList, row));
    ListNodeO* node = nullptr;
    // The pointer from the row is looked up in the clause list before it is used, so a row left
    // over from an earlier list gives null. The result is borrowed from the list.
    if (clause == nullptr || ListFindNode(&node, t->clauses, clause) != 1 || node == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "No filter component matches wizzy row id");
        return nullptr;
    }
    return clause;
}

void EditClause(GuiReportFilterTab* t) {
    RepFilterComponentO* clause = SelectedClause(t, "No rows to edit");
    if (clause == nullptr)
        return;
    // The held clause marks which list entry the reply is to replace. Holding it keeps the pointer
    // valid even if the clause leaves the list before the answer comes.
    rk::Hold(&t->editing, static_cast<void*>(clause));
    t->adding = 0;
    SendClause(t, clause);
}

void EditButton(Widget, XtPointer data, XtPointer) {
    if (GuiReportFilterTab* t = TabAt(gsk::IndexOf(data)))
        EditClause(t);
}

// The row passed in is not used; like the Edit button, this edits the selected row.
void RowDouble(GuiWizzyT*, int32_t, void*, void* data) {
    if (GuiReportFilterTab* t = TabAt(gsk::IndexOf(static_cast<XtPointer>(data))))
        EditClause(t);
}

void DeleteClause(Widget, XtPointer data, XtPointer) {
    GuiReportFilterTab* t = TabAt(gsk::IndexOf(data));
    if (t == nullptr)
        return;
    // The row is read before the list changes, since it is needed afterwards to choose the new
    // selection.
    int32_t row = rk::SelectedRow(t->clauseList);
    RepFilterComponentO* clause = SelectedClause(t, "No rows in wizzy");
    if (clause == nullptr)
        return;
    ListNodeO* node = nullptr;
    // SelectedClause has just found this clause in the list, so the second search gives a node.
    ListFindNode(&node, t->clauses, clause);
    ListRemoveItem(node);
    // The rows are rebuilt at once because one still points at the removed clause. The filter's
    // text follows at the next StoreCurrent.
    FillRows(t);
    int32_t left = GuiWizzyRowCount(t->clauseList);
    // Of three rows, deleting row 0 selects the new row 0, and deleting row 2 leaves two rows and
    // selects row 1.
    if (left > 0)
        GuiSelectWizzyRow(t->clauseList, row < left ? row : left - 1);
}

Widget Button(Widget parent, const char* name, const char* label, XtCallbackProc routine, XtPointer data) {
    XmString s = XmStringCreateLocalized(const_cast<char*>(label));
    Widget b = XtVaCreateManagedWidget(name, xmPushButtonWidgetClass, parent, XmNlabelString, s, nullptr);
    XmStringFree(s);
    XtAddCallback(b, XmNactivateCallback, routine, data);
    return b;
}

Widget Toggle(Widget parent, const char* label, XtCallbackProc routine, XtPointer data) {
    XmString s = XmStringCreateLocalized(const_cast<char*>(label));
    // The label is also the widget's name, so resources looked up by name follow the translated
    // text.
    Widget b = XtVaCreateManagedWidget(label, xmToggleButtonWidgetClass, parent, XmNlabelString, s, nullptr);
    XmStringFree(s);
    // The arm callback runs on the button press, and setting the state from code does not trigger
    // it. That is why Toggles can set states freely.
    XtAddCallback(b, XmNarmCallback, routine, data);
    return b;
}

/* MakeSimpleView - the match toggles, Edit, Delete and New, and the clause list */
bool MakeSimpleView(GuiReportFilterTab* t) {
    // The index, not the tab's address, is the client data below, so the tab must already be in
    // gTabs.
    XtPointer data = gsk::IndexData(t->index);
    Widget viewForm = t->widgets[W_VIEW_FORM];
    XtVaSetValues(viewForm, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 5, XmNbottomAttachment,
                  XmATTACH_FORM, XmNbottomOffset, 5, nullptr);
    t->simpleForm = XtVaCreateManagedWidget(
        "SimpleView", xmFormWidgetClass, viewForm, XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment,
        XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
    // XmCreateRadioBox returns an unmanaged widget, so it is managed further down, once both
    // toggles are in it.
    Widget radio = XmCreateRadioBox(t->simpleForm, const_cast<char*>("RadioBox"), nullptr, 0);
    XtVaSetValues(radio, XmNorientation, XmHORIZONTAL, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment,
                  XmATTACH_FORM, nullptr);
    t->matchAll = Toggle(radio, LocaleGetStaticString("Match all clauses", 4179), MatchAll, data);
    t->matchAny = Toggle(radio, LocaleGetStaticString("Match any clause", 4180), MatchAny, data);
    XtManageChild(radio);
    Widget row = XtVaCreateManagedWidget("SimpleButtonRowCol", xmRowColumnWidgetClass, t->simpleForm,
                                         XmNorientation, XmHORIZONTAL, XmNbottomAttachment, XmATTACH_FORM,
                                         XmNrightAttachment, XmATTACH_FORM, nullptr);
    Button(row, "Editbutton", LocaleGetStaticString("Edit", 4181), EditButton, data);
    Button(row, "Deletebutton", LocaleGetStaticString("Delete", 4182), DeleteClause, data);
    Button(row, "Newbutton", LocaleGetStaticString("New", 4183), NewClause, data);
    // The list fills the space between the toggles and the buttons, so both must exist before it
    // can be attached to them.
    Widget listForm = XtVaCreateManagedWidget(
        "SimpleViewWizzyForm", xmFormWidgetClass, t->simpleForm, XmNtopAttachment, XmATTACH_WIDGET,
        XmNtopWidget, radio, XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget, row, XmNleftAttachment,
        XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
    const char* titles[] = {LocaleGetStaticString("Field", 4184), LocaleGetStaticString("Operator", 4185),
                            LocaleGetStaticString("Constant", 4186)};
    const int32_t widths[] = {125, 125, 250};
    t->clauseList = GuiCreateWizzyLines(listForm, 3, widths, titles, 4000);
    // The widgets made so far are children of the tab's form and go with it when the caller
    // destroys the tab.
    if (t->clauseList == nullptr)
        return false;
    GuiAddWizzyActionCallback(t->clauseList, RowDouble, data);
    return true;
}

} // namespace

extern "C" {

/* GuiReportFilterTabCreate - the tab's widgets, both views, the Simple toggle set */
GuiReportFilterTab* GuiReportFilterTabCreate(Widget parent, int32_t screenIndex, const char* server,
                                             Widget* shell, int32_t* busy) {
    if (parent == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Unable to create report filter tab with null parent");
        return nullptr;
    }
    if (gTabs == nullptr)
        gTabs = GuiIndexedListCreate();
    if (gTabs == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "null indexed list");
        return nullptr;
    }
    auto* t = static_cast<GuiReportFilterTab*>(
        MemAllocateFromPool(sizeof(GuiReportFilterTab), MemGetDefaultPoolId()));
    if (t == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to allocate memory for report filter tab");
        return nullptr;
    }
    *t = GuiReportFilterTab{};
    // The tab is registered before its callbacks are set up, because they carry this index.
    t->index = GuiIndexedListAddItem(gTabs, t);
    t->parent = parent;
    t->screenIndex = screenIndex;
    t->server = rk::Copy(server);
    t->shell = shell;
    t->busy = busy;
    t->currentPosition = -1;
    t->widgets = create_RFT_filterTabForm(parent);
    // A valid index is 1 or more. From here on failures go through GuiReportFilterTabDestroy,
    // which copes with a partly built tab.
    if (t->index < 1 || t->widgets == nullptr) {
        GuiReportFilterTabDestroy(t);
        return nullptr;
    }
    Widget form = t->widgets[W_FORM];
    XtVaSetValues(form, XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                  XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
    XtManageChild(form);
    XtPointer data = gsk::IndexData(t->index);
    t->combo = GuiManageCombo(t->widgets[W_COMBO_EDIT], t->widgets[W_COMBO_BUTTON], t->widgets[W_COMBO_LIST]);
    GuiAddComboCallback(t->combo, FilterChosen, data);
    GuiDisableComboUserEntry(t->combo);
    XtAddCallback(t->widgets[W_SIMPLE], XmNarmCallback, SimpleArmed, data);
    XtAddCallback(t->widgets[W_ADVANCED], XmNarmCallback, AdvancedArmed, data);
    if (!MakeSimpleView(t)) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to create simple filter view");
        GuiReportFilterTabDestroy(t);
        return nullptr;
    }
    ScopedObject<GuiFilterQualifierO> q;
    ObjCreate(q.out(), GuiFilterQualifierO, GUI_FILTER_QUALIFIER_MAGIC, GUI_FILTER_QUALIFIER_FORMAT,
              MemGetDefaultPoolId());
    // The index is passed as owner data and comes back to GuiReportFilterTabLocalMethod. The
    // qualifier is still without a filter; ShowCurrent supplies one with the text.
    t->filterTree = GuiTreePanelCreate(t->widgets[W_VIEW_FORM], kFilterView, data, server, shell, busy,
                                       GuiReportFilterTabLocalMethod, 0, "REPFILTAB", q.p);
    if (t->filterTree == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to create advanced filter view");
        GuiReportFilterTabDestroy(t);
        return nullptr;
    }
    // The tab starts in the simple view, so the tree is hidden and the toggles are made to agree.
    GuiTreePanelHide(t->filterTree);
    Toggles(t, true);
    t->filters = ListNewFromPool(GUI_FILTER_INFO_MAGIC, MemGetDefaultPoolId());
    t->clauses = ListNewFromPool(REP_FILTER_COMPONENT_MAGIC, MemGetDefaultPoolId());
    return t;
}

/* GuiReportFilterTabSetContext - the editor's filters handed over; the first one shown */
void GuiReportFilterTabSetContext(GuiReportFilterTab* tab, void* context) {
    if (tab == nullptr || !ObjCheckType(context, GUI_REPORT_FILTER_CONTEXT_MAGIC))
        return;
    rk::Hold(&tab->context, context);
    GuiReportFilterContextO* c = Context(tab);
    ListReleaseAll(tab->filters);
    // The current filter is dropped before FilterChosen runs at the end. Otherwise FilterChosen
    // would first store the old view into it.
    if (tab->current != nullptr)
        ObjRelease(&tab->current);
    // Holds pointers into the new filters' names, which stay valid because tab->filters keeps
    // those filters.
    std::vector<const char*> names;
    for (ListNodeO* n = ObjCheckType(c->filters, LIST_MAGIC) ? c->filters->first : nullptr; n != nullptr;
         n = n->next) {
        auto* given = static_cast<GuiFilterToEditO*>(n->item);
        if (!ObjCheckType(given, GUI_FILTER_TO_EDIT_MAGIC))
            continue;
        ScopedObject<GuiFilterInfoO> f;
        if (!ObjCreate(f.out(), GuiFilterInfoO, GUI_FILTER_INFO_MAGIC, GUI_FILTER_INFO_FORMAT,
                       MemGetDefaultPoolId()))
            continue;
        // The tab edits its own copies, so the context's filters stay unchanged and results are
        // fetched with the two getters.
        f.p->name = rk::Copy(rk::Safe(given->name));
        f.p->text = rk::Copy(rk::Safe(given->text));
        f.p->hasCount = given->hasCount;
        f.p->count = given->count;
        f.p->lowest = given->lowest;
        ScopedObject<ListO> clauses(Clauses(f.p->text));
        // A filter opens as simple when its text splits into clauses that share one join;
        // otherwise it opens as a tree.
        if (clauses.p != nullptr && OneJoin(clauses.p))
            f.p->converted = f.p->simple = 1;
        // The context can force the tree view even for a filter that would fit the simple one;
        // converted keeps its value.
        if (c->advanced == 1)
            f.p->simple = 0;
        ListAddLastItem(tab->filters, f.p);
        names.push_back(f.p->name);
    }
    tab->currentPosition = -1;
    GuiReplaceComboList(tab->combo, names.data(), static_cast<int32_t>(names.size()), 0);
    GuiComboSelectDefault(tab->combo);
    // The first filter is shown by calling the combo's routine directly. Without filters the item
    // is 0 and no filter becomes current.
    FilterChosen(tab->combo, names.empty() ? 0 : 1, nullptr, gsk::IndexData(tab->index));
}

/* GuiReportFilterTabGetFilter - a filter's text, after storing the shown one */
char* GuiReportFilterTabGetFilter(GuiReportFilterTab* tab, const char* name) {
    if (tab == nullptr)
        return nullptr;
    // Recent edits exist only in the widgets, so they are stored before the text is read,
    // whichever filter is asked for.
    if (!StoreCurrent(tab)) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to store current filter");
        return nullptr;
    }
    GuiFilterInfoO* f = FilterNamed(tab, name);
    // The caller gets its own copy to free. An unknown name gives null, while an empty filter
    // gives an empty string.
    return f != nullptr ? rk::Copy(rk::Safe(f->text)) : nullptr;
}

/* GuiReportFilterTabGetRecordCount - a filter's record count, after storing the shown one */
int32_t GuiReportFilterTabGetRecordCount(int32_t* count, GuiReportFilterTab* tab, const char* name) {
    // The count is written only on success; otherwise the caller's variable keeps its value.
    if (tab == nullptr || count == nullptr || !StoreCurrent(tab))
        return 0;
    GuiFilterInfoO* f = FilterNamed(tab, name);
    if (f == nullptr)
        return 0;
    *count = f->count;
    return 1;
}

void GuiReportFilterTabSetSensitive(GuiReportFilterTab* tab, int32_t flag) {
    // Making the form insensitive reaches the widgets inside it as well. A flag other than 1
    // disables them.
    if (tab != nullptr && tab->widgets != nullptr)
        XtSetSensitive(tab->widgets[W_FORM], flag == 1);
}

/* GuiReportFilterTabChangeServer - requests and the filter tree on another server */
void GuiReportFilterTabChangeServer(GuiReportFilterTab* tab, const char* server) {
    if (tab == nullptr || server == nullptr || *server == '\0')
        return;
    rk::SetString(&tab->server, server);
    // The tree was given its server separately at creation, so it has to be told too.
    GuiTreePanelSetServer(tab->filterTree, server);
}

/* GuiReportFilterTabDestroy - out of the list; its objects, widget record, combo and tree */
void GuiReportFilterTabDestroy(GuiReportFilterTab* tab) {
    if (tab == nullptr)
        return;
    // The tab leaves the index first, so a callback during the teardown should no longer find it.
    // An index of 0 or less was never registered.
    if (gTabs != nullptr && tab->index > 0)
        GuiIndexedListRemoveItem(gTabs, tab->index);
    for (void** held :
         {&tab->context, reinterpret_cast<void**>(&tab->current), reinterpret_cast<void**>(&tab->filters),
          reinterpret_cast<void**>(&tab->clauses), &tab->editing})
        if (*held != nullptr)
            ObjRelease(held);
    if (tab->combo != nullptr)
        GuiDestroyCombo(tab->combo);
    GuiTreePanelDestroy(&tab->filterTree);
    if (tab->widgets != nullptr) {
        // Destroying the form also destroys the widgets below it. The form is taken from the
        // widget record, so the record is freed afterwards.
        XtDestroyWidget(tab->widgets[W_FORM]);
        free_RFT_filterTabForm(tab->widgets);
    }
    if (tab->server != nullptr)
        MemFree(&tab->server);
    // The pointer was passed by value, so this cannot clear the caller's copy, which must not be
    // used again.
    MemFree(&tab);
}

/* GuiReportFilterTabLocalMethod - method 33 of the filter tree: the whole filter to the server */
void GuiReportFilterTabLocalMethod(GuiAsyncRequestO*, PitMethodO* method, void* ownerData) {
    GuiReportFilterTab* t = TabAt(gsk::IndexOf(ownerData));
    if (t == nullptr || method == nullptr || method->methodId != kEditWholeFilterMethod)
        return;
    // The text is brought up to date first, so that the server edits what the tree now shows.
    if (!StoreCurrent(t) || t->current == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to save existing filter");
        return;
    }
    ScopedObject<GuiFilterQualifierO> body;
    // The request uses the qualifier's structure under its own magic and format, as both carry a
    // filter text and a field list.
    if (!ObjCreate(body.out(), GuiFilterQualifierO, REPP_EDIT_WHOLE_FILTER_REQUEST_MAGIC,
                   REPP_EDIT_WHOLE_FILTER_REQUEST_FORMAT, MemGetDefaultPoolId()))
        return;
    body.p->filter = rk::Copy(rk::Safe(t->current->text));
    rk::Hold(&body.p->fields, ClassFields(t));
    rk::Send(body.p, t->server, GuiReportFilterTabProcessResults, t->index,
             REPP_EDIT_WHOLE_FILTER_REQUEST_MSG, t->shell, t->busy);
}

/* GuiReportFilterTabProcessResults - the tab's replies */
void GuiReportFilterTabProcessResults(GuiAsyncReturnO* reply) {
    if (reply == nullptr)
        return;
    const bool final = GuiCheckFinalReply(reply->type, reply->jobNumber) != 0;
    GuiReportFilterTab* t = TabAt(rk::ReplyIndex(reply));
    if (t == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Got null filter tab when processing messages");
        return;
    }
    if (reply->type == REPP_EDIT_WHOLE_FILTER_REPLY_MSG) {
        auto* r = static_cast<ReppEditWholeFilterReplyO*>(reply->body);
        if (ObjCheckType(r, REPP_EDIT_WHOLE_FILTER_REPLY_MAGIC) && r->success && t->current != nullptr) {
            // The server's text replaces the filter's, and the view is rebuilt from it. Storing
            // the view first would overwrite the new text.
            rk::SetString(&t->current->text, rk::Safe(r->filter));
            ShowCurrent(t);
        }
    } else if (reply->type == REPP_EDIT_FILTER_COMPONENT_REPLY_MSG) {
        auto* r = static_cast<ReppObjectReplyO*>(reply->body);
        // The body's type, its success flag and the returned object's type are checked before the
        // object is used as a clause.
        const bool ok = ObjCheckType(r, REPP_EDIT_FILTER_COMPONENT_REPLY_MAGIC) && r->success &&
                        ObjCheckType(r->object, REP_FILTER_COMPONENT_MAGIC);
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Got edit filter component reply. Success = '%s'",
                    ok ? "TRUE" : "FALSE");
        auto* clause = ok ? static_cast<RepFilterComponentO*>(r->object) : nullptr;
        if (clause != nullptr && t->adding) {
            t->adding = 0;
            RepFieldO* field = nullptr;
            // A new clause is added only if its field belongs to the class. The found reference
            // serves only as proof and is released at once. One added row is enough, since the
            // other clauses have not changed.
            if (RepFindFieldInList(&field, rk::Safe(clause->field), ClassFields(t)) == 1 &&
                field != nullptr) {
                ObjRelease(&field);
                ListAddLastItem(t->clauses, clause);
                AddRow(t, clause);
            } else {
                ModuleTrace(1, 0, TRACE_LIBNORMAL, "Cannot find field '%s' in simple component",
                            rk::Safe(clause->field));
            }
        } else if (clause != nullptr) {
            ListNodeO* node = nullptr;
            if (t->editing == nullptr || ListFindNode(&node, t->clauses, t->editing) != 1 ||
                node == nullptr) {
                ModuleTrace(1, 0, TRACE_ALWAYS, "Unable to get corresponding component list node");
            } else if (ListInsertBefore(node, clause) != 1) {
                ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to insert new component into component list");
            } else {
                ListRemoveItem(node);
                ObjRelease(&t->editing);
                // ShowCurrent splits the filter's text again, so the changed list must be stored
                // in it first; otherwise the old clause would come back.
                StoreCurrent(t);
                ShowCurrent(t);
            }
        }
    } else {
        GuiHandlePluginReply(reply, Shell(t), t->busy);
    }
    // One request can bring several replies, so the window stays busy until the final one.
    if (final)
        GuiUnbusyWindow(Shell(t), t->busy);
}

} // extern "C"
