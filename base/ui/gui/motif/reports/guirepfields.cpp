/*
 * guirepfields - the field selection panel (see guirepfields.h). The panel owns both field
 * lists; a list control's rows point at the fields at their own positions.
 */
#include "guirepfields.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include <Xm/Form.h>
#include <Xm/Text.h>
#include <Xm/ToggleB.h>

#include "core/locale.h"
#include "gui/guirep.h"
#include "guirepkit.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "reports/repfields.h"
#include "reports/repformat.h"

// Lets the user choose the fields a component prints, by moving rows between two lists or by
// typing a format. The stored format joins the two views: setting a context or a view stores one,
// ShowView swaps the widgets, and FillLists rebuilds the lists from it. Later edits stay in the
// lists or the text widget until GuiFieldSelectGetFormat reads them back as a format. The
// context's advanced flag decides which side is read, so a context must be set before the view can
// be switched. A click on a radio goes through OnViewChosen, which may keep the old view and put
// the radios back.
HV_TRACE_MODULE("FIELDSELECT")

using hv::PoolString;
using hv::ScopedObject;

namespace {

// Column widths shared by both list controls. The number of entries has to match the 3 passed to
// GuiCreateWizzyLines and the three titles given with it.
const int32_t kWidths[] = {125, 125, 250};

// A panel without a context counts as simple, so reading its format before one is set gives the
// empty string instead of touching the text widget.
bool Advanced(GuiFieldSelectPanel* p) {
    return p->context != nullptr && p->context->advanced;
}

// Borrowed from the context and null without one. FillLists checks the list's type before walking
// it.
ListO* ClassFields(GuiFieldSelectPanel* p) {
    return p->context != nullptr ? p->context->fields : nullptr;
}

/* FillControl - the control refilled from the list, its rows shown in one go */
void FillControl(GuiWizzyT* control, ListO* list) {
    GuiEmptyWizzy(control);
    GuiDisableWizzyRefresh(control);
    // Each item gets a row, in list order. Move turns a row number straight into a list position,
    // so skipping an item here would make it move the wrong field.
    for (ListNodeO* n = ObjCheckType(list, LIST_MAGIC) ? list->first : nullptr; n != nullptr; n = n->next) {
        auto* f = static_cast<RepFieldO*>(n->item);
        // The closing nullptr ends the variable arguments, so a null column text would end them
        // early; the texts pass through rk::Safe for that reason.
        GuiVaAddWizzyRow(control, f, None, 0, rk::Safe(f->niceName), rk::Safe(f->name),
                         rk::Safe(f->description), nullptr);
    }
    GuiEnableWizzyRefresh(control);
    GuiWizzyRefresh(control, 1);
}

/* ShowView - the widgets of the context's view, its radio set when asked */
void ShowView(GuiFieldSelectPanel* p, bool setRadio) {
    bool advanced = Advanced(p);
    // Despite its name, advancedForm belongs to the simple view: it is the parent of the selected
    // list, and formatText fills the same area in the advanced view. Add is not in the list
    // because it works in both views.
    for (Widget w : {p->up, p->down, p->remove, p->advancedForm})
        if (w != nullptr)
            advanced ? XtUnmanageChild(w) : XtManageChild(w);
    if (advanced)
        XtManageChild(p->formatText);
    else
        XtUnmanageChild(p->formatText);
    if (setRadio) {
        // The last argument, False, sets a toggle without running its value-changed callbacks.
        // Both toggles are set, one on and one off, so the pair agrees with the flag.
        XmToggleButtonSetState(p->simpleRadio, !advanced, False);
        XmToggleButtonSetState(p->advancedRadio, advanced, False);
    }
}

/* DisplayKey - the key the available list is ordered by, as RepFieldInsertAlphabetically
   orders it */
const char* DisplayKey(const RepFieldO* f) {
    // Only a null niceName falls back to the name; an empty one is used as it is. If this key
    // differed from the one used on insertion, a field taken out of the selection would change
    // place at the next refill.
    return f->niceName != nullptr ? f->niceName : hv::orNull(f->name);
}

/* FillLists - both lists from the kept format, for the context's view */
void FillLists(GuiFieldSelectPanel* p) {
    // The two list objects are kept and refilled. The rows still refer to the former fields until
    // FillControl runs, so nothing should use the rows in between.
    ListReleaseAll(p->available);
    ListReleaseAll(p->selected);
    ListO* fields = ClassFields(p);
    if (Advanced(p)) {
        // The advanced view offers the class's fields through temporary lists, which leaves the
        // order of the class's own list alone. The selected list stays empty, and its control is
        // not refilled because ShowView has hidden it. If sorting fails, the available list is
        // empty but the format text is still shown.
        ScopedObject<ListO> all(ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId()));
        RepAddAnyNewFields(all.p, nullptr, fields);
        ScopedObject<ListO> sorted;
        if (RepSortFieldsAlphabetically(sorted.out(), all.p, 1) == 1 && sorted.p != nullptr)
            ListAppend(p->available, sorted.p);
        FillControl(p->availableList, p->available);
        XmTextSetString(p->formatText, const_cast<char*>(rk::Safe(p->format)));
        return;
    }
    ScopedObject<ListO> used;
    RepFieldsInString(used.out(), rk::Safe(p->format), fields);
    if (used.p != nullptr) {
        // The simple view has one row for a field, so a format that names a field twice still
        // selects it once.
        RepFieldsRemoveDuplicates(&used.p);
        ListAppend(p->selected, used.p);
    }
    /* Every class field whose name none of the selected has, in the order of one insertion
       after another by display key: equal keys keep the class's order. */
    std::unordered_set<const void*> selectedItems;
    // Names are checked as well as objects, because a field found in the format may be a different
    // object from the class's field of the same name. This comparison is case-sensitive, while the
    // sort below ignores case.
    std::unordered_set<std::string> selectedNames;
    for (ListNodeO* s = p->selected->first; s != nullptr; s = s->next) {
        selectedItems.insert(s->item);
        selectedNames.insert(rk::Safe(static_cast<RepFieldO*>(s->item)->name));
    }
    std::vector<RepFieldO*> rest;
    for (ListNodeO* n = ObjCheckType(fields, LIST_MAGIC) ? fields->first : nullptr; n != nullptr;
         n = n->next) {
        auto* field = static_cast<RepFieldO*>(n->item);
        if (ObjCheckType(field, REP_FIELD_MAGIC) && selectedItems.count(field) == 0 &&
            selectedNames.count(rk::Safe(field->name)) == 0)
            rest.push_back(field);
    }
    // The stable sort is what keeps equal keys in class order: display keys "beta", "Alpha",
    // "alpha" become "Alpha", "alpha", "beta", with the two equal ones in the order they came.
    std::stable_sort(rest.begin(), rest.end(), [](const RepFieldO* a, const RepFieldO* b) {
        return StrCompareNoCase(DisplayKey(a), DisplayKey(b)) < 0;
    });
    for (RepFieldO* field : rest)
        ListAddLastItem(p->available, field);
    FillControl(p->availableList, p->available);
    FillControl(p->selectedList, p->selected);
}

/* Move - the selected row's field from one list to the other (Add, or Remove) */
void Move(GuiFieldSelectPanel* p, bool add) {
    // Everything below works on this pair. The control gives the row and the list gives the field,
    // so the two must describe the same side of the panel.
    GuiWizzyT* source = add ? p->availableList : p->selectedList;
    ListO* from = add ? p->available : p->selected;
    if (GuiWizzyRowCount(source) < 1) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Source wizzy list is empty");
        return;
    }
    int32_t row = rk::SelectedRow(source);
    if (row < 0)
        return;
    // The row number serves as the position in the list, which holds only while the control has
    // been refilled since the list last changed.
    ListNodeO* node = rk::NthNode(from, row);
    if (node == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to get list item matching wizzy selection");
        return;
    }
    auto* field = static_cast<RepFieldO*>(node->item);
    if (!ObjCheckType(field, REP_FIELD_MAGIC)) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Unexpected object in source list");
        return;
    }
    // In the advanced view nothing moves. Add writes the field into the text at the cursor, so one
    // field can be inserted several times, and Remove does nothing. With fieldPre "[", name "os"
    // and fieldPost "]" the inserted piece is "[%os]".
    if (Advanced(p)) {
        if (add) {
            std::string piece =
                std::string(rk::Safe(p->fieldPre)) + "%" + rk::Safe(field->name) + rk::Safe(p->fieldPost);
            XmTextInsert(p->formatText, XmTextGetInsertionPosition(p->formatText),
                         const_cast<char*>(piece.c_str()));
        }
        return;
    }
    // This extra reference keeps the field alive while it changes lists, whatever the list calls
    // do with their own references. The ObjRelease below gives it back.
    ObjIncRefCount(field);
    // The selected list is in print order, so an added field goes last; a removed one returns to
    // its alphabetical place.
    if (add)
        ListAddLastItem(p->selected, field);
    else
        RepFieldInsertAlphabetically(p->available, field);
    ListRemoveItem(node);
    ObjRelease(&field);
    FillControl(p->availableList, p->available);
    FillControl(p->selectedList, p->selected);
    int32_t left = GuiWizzyRowCount(source);
    // The selection stays at the same row, so repeated clicks work down the list. Of five rows,
    // moving row 2 selects the field that took its place; moving row 4 leaves four rows and
    // selects row 3.
    if (left > 0)
        GuiSelectWizzyRow(source, row < left ? row : left - 1);
}

// The client data of these callbacks is the panel itself, so the panel must live at least as long
// as its widgets.
void AddCB(Widget, XtPointer data, XtPointer) {
    Move(static_cast<GuiFieldSelectPanel*>(data), true);
}
void RemoveCB(Widget, XtPointer data, XtPointer) {
    Move(static_cast<GuiFieldSelectPanel*>(data), false);
}
void UpCB(Widget, XtPointer data, XtPointer) {
    auto* p = static_cast<GuiFieldSelectPanel*>(data);
    // The last argument gives the direction, 1 for up and 0 for down. The control and the list are
    // passed together because their positions have to stay the same.
    GuiReportsMoveRow(p->selectedList, p->selected, 1);
}
void DownCB(Widget, XtPointer data, XtPointer) {
    auto* p = static_cast<GuiFieldSelectPanel*>(data);
    GuiReportsMoveRow(p->selectedList, p->selected, 0);
}
// A double click does what the Add button does, so in the advanced view it inserts the field at
// the cursor.
void AvailableDouble(GuiWizzyT*, int32_t, void*, void* data) {
    Move(static_cast<GuiFieldSelectPanel*>(data), true);
}
void SelectedDouble(GuiWizzyT*, int32_t, void*, void* data) {
    Move(static_cast<GuiFieldSelectPanel*>(data), false);
}

/* The lossy switch to the simple view, asked about: the format kept for it. */
struct PendingSwitch {
    // Borrowed, so the panel must still exist when the dialog is answered. SwitchOk and
    // SwitchCancel each delete this record, so just one of them may run, and only once.
    GuiFieldSelectPanel* panel;
    std::string format;
};

void SwitchOk(void* data) {
    auto* pending = static_cast<PendingSwitch*>(data);
    // The view is switched before the record is deleted, because the format passed here lives
    // inside it.
    GuiFieldSelectSetView(pending->panel, 0, pending->format.c_str());
    delete pending;
}

void SwitchCancel(void* data) {
    auto* pending = static_cast<PendingSwitch*>(data);
    // The question is asked only when leaving the advanced view, so cancelling means setting the
    // advanced radio again. The flag and the lists were not touched.
    XmToggleButtonSetState(pending->panel->simpleRadio, False, False);
    XmToggleButtonSetState(pending->panel->advancedRadio, True, False);
    delete pending;
}

void BackToAdvanced(void* data) {
    auto* p = static_cast<GuiFieldSelectPanel*>(data);
    XmToggleButtonSetState(p->simpleRadio, False, False);
    XmToggleButtonSetState(p->advancedRadio, True, False);
}

/* OnViewChosen - a radio armed: the view switched, refused or asked about */
void OnViewChosen(GuiFieldSelectPanel* p, bool toAdvanced) {
    // Arming the radio of the view already shown must not rebuild it, since that would cost a
    // round trip through the format for nothing.
    if (p->context == nullptr || toAdvanced == Advanced(p))
        return;
    // The flag still names the old view here, so this reads the view being left, with its latest
    // edits. The stored format would not have them.
    PoolString format(GuiFieldSelectGetFormat(p));
    PoolString bad;
    // A result of 1 means that names unknown to the class were found, and bad then holds them for
    // the warning.
    if (RepCheckInvalidFields(&bad.p, rk::Safe(format.p), ClassFields(p)) == 1) {
        std::string text =
            std::string(LocaleGetStaticString("The following invalid fields were found", 4162)) + "\n" +
            rk::Safe(bad.p);
        GuiDisplayDialogBoxWithOkCB(GUI_DIALOG_WARNING, p->shell != nullptr ? *p->shell : nullptr,
                                    text.c_str(), p->busy, BackToAdvanced, p);
        // The arm callback runs on the button press, before the release has settled the toggle.
        // The radios are therefore reset now and once more when the warning is answered.
        BackToAdvanced(p);
        return;
    }
    if (!toAdvanced && IsFormatAdvanced(rk::Safe(format.p), p->fieldPre, p->fieldPost, p->recordPre,
                                        p->recordPost, ClassFields(p)) == 1) {
        // The dialog is answered after this function has returned and freed its own format, so the
        // record carries a copy.
        auto* pending = new PendingSwitch{p, rk::Safe(format.p)};
        GuiDisplayOkCancelBox(
            LocaleGetStaticString(
                "The field string contains more information than can be represented in the simple view.\nIf "
                "you "
                "change views this information will be lost and a simple list of the fields\npresent in the "
                "format "
                "string will be extracted.\n\nAre you sure to you want to switch to the simple view?",
                4163),
            SwitchOk, SwitchCancel, pending, p->shell != nullptr ? *p->shell : nullptr, p->busy);
        return;
    }
    GuiFieldSelectSetView(p, toAdvanced ? 1 : 0, format.p);
}

void SimpleArmed(Widget, XtPointer data, XtPointer) {
    OnViewChosen(static_cast<GuiFieldSelectPanel*>(data), false);
}
void AdvancedArmed(Widget, XtPointer data, XtPointer) {
    OnViewChosen(static_cast<GuiFieldSelectPanel*>(data), true);
}

} // namespace

extern "C" {

/* GuiFieldSelectCreate - the panel in a tab with the output type's texts */
GuiFieldSelectPanel* GuiFieldSelectCreate(Widget tab, const char* fieldPre, const char* fieldPost,
                                          const char* recordPre, const char* recordPost, Widget* shell,
                                          int32_t* busy) {
    auto* p = static_cast<GuiFieldSelectPanel*>(
        MemAllocateFromPool(sizeof(GuiFieldSelectPanel), MemGetDefaultPoolId()));
    if (p == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to allocate memory for field select panel");
        return nullptr;
    }
    *p = GuiFieldSelectPanel{};
    p->parent = tab;
    // The four texts are the panel's own copies, freed in GuiFieldSelectDestroy. The shell and
    // busy pointers are kept as given and must outlive the panel.
    p->fieldPre = rk::Copy(rk::Safe(fieldPre));
    p->fieldPost = rk::Copy(rk::Safe(fieldPost));
    p->recordPre = rk::Copy(rk::Safe(recordPre));
    p->recordPost = rk::Copy(rk::Safe(recordPost));
    p->shell = shell;
    p->busy = busy;
    p->available = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
    p->selected = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
    p->split = GuiHSplitPanelCreate(tab, LocaleGetStaticString("Available Fields", 4164),
                                    LocaleGetStaticString("Selected fields", 4165), 1, 1, 0, 1);
    struct Step {
        bool ok;
        const char* failure;
    };
    Widget add = p->split != nullptr
                     ? GuiHSplitPanelAddPushButton(p->split, LocaleGetStaticString("Add", 4166), 0, AddCB, p)
                     : nullptr;
    // If the split panel or Add failed, the other controls are not tried and stay null from the
    // clearing above. The table below then reports the Add button as the failure.
    if (add != nullptr) {
        p->remove =
            GuiHSplitPanelAddPushButton(p->split, LocaleGetStaticString("Remove", 4167), 1, RemoveCB, p);
        p->down = GuiHSplitPanelAddPushButton(p->split, LocaleGetStaticString("Down", 4168), 1, DownCB, p);
        p->up = GuiHSplitPanelAddPushButton(p->split, LocaleGetStaticString("Up", 4169), 1, UpCB, p);
        p->simpleRadio = GuiHSplitPanelAddRadioButton(p->split, LocaleGetStaticString("Simple/columns", 4170),
                                                      1, SimpleArmed, p);
        p->advancedRadio = GuiHSplitPanelAddRadioButton(
            p->split, LocaleGetStaticString("Advanced/free format", 4171), 1, AdvancedArmed, p);
    }
    const Step steps[] = {{add != nullptr, "Failed to add Add button"},
                          {p->remove != nullptr, "Failed to add remove button"},
                          {p->down != nullptr, "Failed to add down button"},
                          {p->up != nullptr, "Failed to add up button"},
                          {p->simpleRadio != nullptr, "Failed to create simple radio button"},
                          {p->advancedRadio != nullptr, "Failed to create advanced radio button"}};
    // The first failed step is logged and the half-built panel destroyed, which works because
    // GuiFieldSelectDestroy skips the members that are still null.
    for (const Step& step : steps)
        if (!step.ok) {
            ModuleTrace(1, 0, TRACE_ALWAYS, "%s", step.failure);
            GuiFieldSelectDestroy(&p);
            return nullptr;
        }
    const char* top[] = {LocaleGetStaticString("Field name", 4172), LocaleGetStaticString("Real name", 4173),
                         LocaleGetStaticString("Description", 4174)};
    const char* bottom[] = {LocaleGetStaticString("Field name", 4175),
                            LocaleGetStaticString("Real name", 4176),
                            LocaleGetStaticString("Description", 4177)};
    Widget below = GuiHSplitPanelGetBottomContent(p->split);
    p->availableList = GuiCreateWizzyLines(GuiHSplitPanelGetTopContent(p->split), 3, kWidths, top, 4000);
    p->advancedForm = XtVaCreateManagedWidget(
        "AdvancedViewForm", xmFormWidgetClass, below, XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment,
        XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
    p->selectedList = GuiCreateWizzyLines(p->advancedForm, 3, kWidths, bottom, 4000);
    // Created unmanaged, unlike advancedForm, so a new panel starts out in the simple view. Both
    // are attached to the four sides of the same parent, and ShowView should leave just one of
    // them managed.
    p->formatText =
        XtVaCreateWidget("input", xmTextWidgetClass, below, XmNeditMode, XmMULTI_LINE_EDIT, XmNtopAttachment,
                         XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM,
                         XmNrightAttachment, XmATTACH_FORM, nullptr);
    if (p->availableList == nullptr || p->selectedList == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to create available fields wizzy list");
        GuiFieldSelectDestroy(&p);
        return nullptr;
    }
    GuiAddWizzyActionCallback(p->availableList, AvailableDouble, p);
    GuiAddWizzyActionCallback(p->selectedList, SelectedDouble, p);
    GuiHSplitPanelShow(p->split);
    return p;
}

/* GuiFieldSelectSetContext - a context handed in: its view chosen, the lists filled */
int32_t GuiFieldSelectSetContext(GuiFieldSelectPanel* panel, void* context, int32_t keepSimple) {
    if (panel == nullptr || !ObjCheckType(context, GUI_REPORT_FIELD_SELECT_CONTEXT_MAGIC)) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "failed to set Field select tab from context, bad args");
        return 0;
    }
    rk::Hold(&panel->context, static_cast<GuiReportFieldSelectContextO*>(context));
    GuiReportFieldSelectContextO* c = panel->context;
    // The flag is worked out afresh and written into the caller's context, replacing what was
    // there. The advanced view needs detection turned on, keepSimple other than 1 and a format the
    // simple view cannot hold. With detect 0, even such a format opens as a simple list of its
    // fields.
    c->advanced = keepSimple != 1 && c->detect == 1 &&
                  IsFormatAdvanced(rk::Safe(c->format), panel->fieldPre, panel->fieldPost, panel->recordPre,
                                   panel->recordPost, c->fields) == 1;
    // FillLists reads the panel's format and the context's flag, so both have to be set before it
    // is called.
    rk::SetString(&panel->format, rk::Safe(c->format));
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Format '%s' shown in the %s view", panel->format,
                c->advanced ? "advanced" : "simple");
    ShowView(panel, true);
    FillLists(panel);
    return 1;
}

/* GuiFieldSelectSetView - the view given with a format: the lists filled for it */
int32_t GuiFieldSelectSetView(GuiFieldSelectPanel* panel, int32_t advanced, const char* format) {
    if (panel == nullptr || panel->context == nullptr)
        return 0;
    // Other values than 0 become 1. The radios are left as they are: on a user's click they have
    // already moved.
    panel->context->advanced = advanced ? 1 : 0;
    rk::SetString(&panel->format, rk::Safe(format));
    ShowView(panel, false);
    FillLists(panel);
    return 1;
}

/* GuiFieldSelectGetFormat - the advanced view's text, or the simple view's generated format */
char* GuiFieldSelectGetFormat(GuiFieldSelectPanel* panel) {
    if (panel == nullptr)
        return nullptr;
    if (Advanced(panel)) {
        // Motif hands out this text in Xt memory, which needs XtFree. Copying it to the pool lets
        // callers free the result in one way for both views.
        char* typed = XmTextGetString(panel->formatText);
        char* copy = rk::Copy(rk::Safe(typed));
        XtFree(typed);
        return copy;
    }
    char* format = nullptr;
    // An empty selection, or a failure to generate, gives an empty string and not null. The result
    // belongs to the caller in each case.
    if (rk::Count(panel->selected) == 0 ||
        RepGenFormatString(&format, panel->recordPre, panel->recordPost, panel->fieldPre, panel->fieldPost,
                           panel->selected) != 1)
        return rk::Copy("");
    return format;
}

/* GuiFieldSelectCount - the fields selected, or named in the free format */
int32_t GuiFieldSelectCount(GuiFieldSelectPanel* panel) {
    if (panel == nullptr)
        return 0;
    if (!Advanced(panel))
        return rk::Count(panel->selected);
    // Repeated fields are not removed here as they are in FillLists, so this number need not equal
    // the rows the simple view would show.
    PoolString format(GuiFieldSelectGetFormat(panel));
    ScopedObject<ListO> used;
    RepFieldsInString(used.out(), rk::Safe(format.p), ClassFields(panel));
    return rk::Count(used.p);
}

/* GuiFieldSelectIsValid - 1 when the format can be saved */
int32_t GuiFieldSelectIsValid(GuiFieldSelectPanel* panel) {
    if (panel == nullptr)
        return 0;
    // The simple format is generated from field objects, not typed, so there are no names to
    // check. An empty selection is valid too.
    if (!Advanced(panel))
        return 1;
    PoolString format(GuiFieldSelectGetFormat(panel));
    if (format.p == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Unexpected NULL string");
        return 0;
    }
    ScopedObject<ListO> used;
    return RepFieldsInString(used.out(), format.p, ClassFields(panel)) == REP_FIELD_FOUND ? 1 : 0;
}

/* GuiFieldSelectIsAdvanced - 1 when the advanced radio is set */
int32_t GuiFieldSelectIsAdvanced(GuiFieldSelectPanel* panel) {
    // This reads the radio and not the context's flag, so it also answers without a context. While
    // the question about switching is open, the two can differ.
    return panel != nullptr && panel->advancedRadio != nullptr && XmToggleButtonGetState(panel->advancedRadio)
               ? 1
               : 0;
}

/* GuiFieldSelectDestroy - the texts, both lists, the context and the widgets */
void GuiFieldSelectDestroy(GuiFieldSelectPanel** panel) {
    if (panel == nullptr || *panel == nullptr)
        return;
    GuiFieldSelectPanel* p = *panel;
    // Creation can fail at an early step and pass a partly filled panel, so each member is tested
    // before it is freed.
    for (char** text : {&p->fieldPre, &p->fieldPost, &p->recordPre, &p->recordPost, &p->format})
        if (*text != nullptr)
            MemFree(text);
    // The widgets go before the lists, because the rows point at fields the lists keep.
    if (p->split != nullptr)
        GuiHSplitPanelDestroy(&p->split);
    if (p->available != nullptr)
        ObjRelease(&p->available);
    if (p->selected != nullptr)
        ObjRelease(&p->selected);
    if (p->context != nullptr)
        ObjRelease(&p->context);
    MemFree(panel);
}

} // extern "C"
