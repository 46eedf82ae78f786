/*
 * combo - a combo of texts numbered from 1 over an edit field, an arrow button and a list.
 *
 * The arrow drops the list down in an override shell under the field (or, when the caller gave
 * a list of its own, simply toggles that list); choosing an item puts its text in the field,
 * takes the list up and calls the selection routine. The texts live in the control, the list
 * widget only shows them. The control dies with the field.
 */
#include <cstring>
#include <initializer_list>
#include <vector>

#include <Xm/ArrowB.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/ScrolledW.h>
#include <Xm/TextF.h>
#include <X11/Shell.h>

#include "xcontrols/xcontrols.h"
#include "xctlpriv.h"

struct GuiCombo : public xctl::Control {
    Widget text = nullptr;
    Widget arrow = nullptr;
    Widget list = nullptr;
    Widget popup = nullptr; /* our own drop-down shell, or null for a caller's list */
    bool dropped = false;
    std::vector<std::string> items;
    int32_t choice = 0; /* 1-based, 0 for none */
    GuiComboRoutineT routine = nullptr;
    void* data = nullptr;

    std::string describe() const override {
        std::string out = "combo_items=";
        for (size_t i = 0; i < items.size(); i++)
            out += (i ? "|" : "") + xctl::DumpEscape(items[i]);
        return out + "\tcombo_choice=" + std::to_string(choice);
    }
};

namespace {

/* Notify - tells the owner which item is chosen now */
void Notify(GuiComboT* combo) {
    if (combo->routine == nullptr)
        return;
    const char* text = combo->choice > 0 ? combo->items[combo->choice - 1].c_str() : nullptr;
    combo->routine(combo, combo->choice, text, combo->data);
}

/* Choose - makes an item (1-based, 0 for none) the shown one */
void Choose(GuiComboT* combo, int32_t item) {
    combo->choice = item;
    xctl::SetWidgetText(combo->text, item > 0 ? combo->items[item - 1] : "");
    if (combo->list != nullptr) {
        XmListDeselectAllItems(combo->list);
        if (item > 0)
            XmListSelectPos(combo->list, item, False);
    }
}

/* FillList - shows the control's texts in the list widget */
void FillList(GuiComboT* combo) {
    if (combo->list == nullptr)
        return;
    XmListDeleteAllItems(combo->list);
    std::vector<XmString> strings;
    for (const auto& item : combo->items)
        strings.push_back(xctl::MakeXmString(item));
    if (!strings.empty())
        XmListAddItemsUnselected(combo->list, strings.data(), static_cast<int>(strings.size()), 0);
    for (XmString s : strings)
        XmStringFree(s);
    XtVaSetValues(combo->list, XmNvisibleItemCount,
                  combo->items.empty() ? 1 : std::min<int>(combo->items.size(), 8), nullptr);
}

/* Shown - a caller's list, which sits unmapped in its scrolled window below the field: the
   window mapped over what lies below it, or unmapped again */
void Shown(GuiComboT* combo, bool on) {
    Widget window = XtParent(combo->list);
    if (window == nullptr || !XmIsScrolledWindow(window))
        window = combo->list;
    XtSetMappedWhenManaged(window, on ? True : False);
    if (on && XtIsRealized(window))
        XRaiseWindow(XtDisplay(window), XtWindow(window));
}

void TakeUp(GuiComboT* combo) {
    if (combo->dropped) {
        if (combo->popup != nullptr)
            XtPopdown(combo->popup);
        else
            Shown(combo, false);
    }
    combo->dropped = false;
}

/* ArrowPressed - drops the list down under the field, or takes it up */
void ArrowPressed(Widget, XtPointer clientData, XtPointer) {
    auto* combo = static_cast<GuiComboT*>(clientData);
    if (combo->popup == nullptr) {
        if (combo->dropped)
            TakeUp(combo);
        else if (combo->list != nullptr && XtIsRealized(combo->list)) {
            Shown(combo, true);
            combo->dropped = true;
        }
        return;
    }
    Window ignored;
    int x = 0, y = 0;
    Dimension height = 0, width = 0;
    XtVaGetValues(combo->text, XmNheight, &height, XmNwidth, &width, nullptr);
    XTranslateCoordinates(XtDisplay(combo->text), XtWindow(combo->text),
                          DefaultRootWindow(XtDisplay(combo->text)), 0, height, &x, &y, &ignored);
    if (combo->dropped) {
        TakeUp(combo);
        return;
    }
    /* The shell takes its size from the list; only where it stands is set on it. */
    XtVaSetValues(combo->list, XmNwidth, width, nullptr);
    XtVaSetValues(combo->popup, XmNx, x, XmNy, y, nullptr);
    XtPopup(combo->popup, XtGrabNone);
    combo->dropped = true;
}

/* ItemChosen - an item of the list was picked */
void ItemChosen(Widget, XtPointer clientData, XtPointer callData) {
    auto* combo = static_cast<GuiComboT*>(clientData);
    auto* cb = static_cast<XmListCallbackStruct*>(callData);
    if (cb->item_position < 1 || cb->item_position > static_cast<int>(combo->items.size()))
        return;
    Choose(combo, cb->item_position);
    TakeUp(combo);
    Notify(combo);
}

/* Manage - wires a combo over its three widgets */
GuiComboT* Manage(Widget text, Widget arrow, Widget list, Widget popup) {
    auto* combo = new GuiComboT;
    combo->text = text;
    combo->arrow = arrow;
    combo->list = list;
    combo->popup = popup;
    if (arrow != nullptr)
        XtAddCallback(arrow, XmNactivateCallback, ArrowPressed, combo);
    if (list != nullptr) {
        XtVaSetValues(list, XmNselectionPolicy, XmBROWSE_SELECT, nullptr);
        XtAddCallback(list, XmNbrowseSelectionCallback, ItemChosen, combo);
        XtAddCallback(list, XmNdefaultActionCallback, ItemChosen, combo);
    }
    xctl::RegisterControl(text, combo, true);
    xctl::RegisterControl(arrow, combo, false);
    xctl::RegisterControl(list, combo, false);
    return combo;
}

} // namespace

/* GuiManageCombo - makes a combo of a caller's field, arrow and list */
extern "C" GuiComboT* GuiManageCombo(Widget text, Widget arrow, Widget list) {
    if (text == nullptr || list == nullptr)
        return nullptr;
    return Manage(text, arrow, list, nullptr);
}

/* GuiCreateComboAndWidgets - builds a label, field, arrow and drop-down list in a form */
extern "C" GuiComboT* GuiCreateComboAndWidgets(Widget form, Widget parent, const char* label) {
    if (form == nullptr)
        return nullptr;
    Widget shellParent = parent != nullptr ? parent : form;
    XmString title = xctl::MakeXmString(label != nullptr ? label : "");
    Widget caption = XtVaCreateManagedWidget("comboLabel", xmLabelWidgetClass, form, XmNlabelString, title,
                                             XmNleftAttachment, XmATTACH_FORM, XmNtopAttachment,
                                             XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
    XmStringFree(title);
    Widget arrow = XtVaCreateManagedWidget("comboArrow", xmArrowButtonWidgetClass, form, XmNarrowDirection,
                                           XmARROW_DOWN, XmNrightAttachment, XmATTACH_FORM, XmNtopAttachment,
                                           XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
    Widget text = XtVaCreateManagedWidget(
        "comboText", xmTextFieldWidgetClass, form, XmNeditable, False, XmNcursorPositionVisible, False,
        XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, caption, XmNrightAttachment, XmATTACH_WIDGET,
        XmNrightWidget, arrow, XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
    Widget popup = XtVaCreatePopupShell("comboPopup", overrideShellWidgetClass, shellParent, nullptr);
    Widget list = XtVaCreateManagedWidget("comboList", xmListWidgetClass, popup, nullptr);
    return Manage(text, arrow, list, popup);
}

/* GuiAddComboCallback - names the routine run on every selection */
extern "C" void GuiAddComboCallback(GuiComboT* combo, GuiComboRoutineT routine, void* data) {
    if (combo == nullptr)
        return;
    combo->routine = routine;
    combo->data = data;
}

/* GuiReplaceComboList - refills a combo, keeping the chosen text when it is still there */
extern "C" int32_t GuiReplaceComboList(GuiComboT* combo, const char** texts, int32_t count, int32_t notify) {
    if (combo == nullptr || count < 0 || (count > 0 && texts == nullptr))
        return 0;
    std::string kept = combo->choice > 0 ? combo->items[combo->choice - 1] : "";
    bool hadChoice = combo->choice > 0;
    combo->items.clear();
    for (int32_t i = 0; i < count; i++)
        combo->items.push_back(texts[i] != nullptr ? texts[i] : "");
    FillList(combo);
    int32_t found = 0;
    for (size_t i = 0; hadChoice && i < combo->items.size() && found == 0; i++)
        if (combo->items[i] == kept)
            found = static_cast<int32_t>(i + 1);
    Choose(combo, found);
    if (notify)
        Notify(combo);
    return 1;
}

/* GuiComboSetEmpty - empties a combo's list and field */
extern "C" void GuiComboSetEmpty(GuiComboT* combo) {
    if (combo == nullptr)
        return;
    combo->items.clear();
    FillList(combo);
    Choose(combo, 0);
}

/* GuiComboSelectItem - shows the item of a text: 1 when it is in the list, else 0 and no change */
extern "C" int32_t GuiComboSelectItem(GuiComboT* combo, const char* text) {
    if (combo == nullptr || text == nullptr)
        return 0;
    for (size_t i = 0; i < combo->items.size(); i++) {
        if (combo->items[i] == text) {
            Choose(combo, static_cast<int32_t>(i + 1));
            return 1;
        }
    }
    return 0;
}

/* GuiChangeComboSelection - shows an item by number (0 for none), running the selection
   routine when notify is set; 0 and no change for a number outside the list */
extern "C" int32_t GuiChangeComboSelection(GuiComboT* combo, int32_t item, int32_t notify) {
    if (combo == nullptr || item < 0 || item > static_cast<int32_t>(combo->items.size()))
        return 0;
    Choose(combo, item);
    if (notify)
        Notify(combo);
    return 1;
}

/* GuiComboSetSensitive - the field, the arrow and the list take input or not */
extern "C" void GuiComboSetSensitive(GuiComboT* combo, int32_t sensitive) {
    if (combo == nullptr)
        return;
    for (Widget w : {combo->text, combo->arrow, combo->list})
        if (w != nullptr)
            XtSetSensitive(w, sensitive ? True : False);
}

/* GuiDisableComboUserEntry - the field only shows the chosen item; the user cannot type in it */
extern "C" void GuiDisableComboUserEntry(GuiComboT* combo) {
    if (combo != nullptr)
        XtVaSetValues(combo->text, XmNeditable, False, nullptr);
}

/* GuiEnableComboUserEntry - the user may type in the field */
extern "C" void GuiEnableComboUserEntry(GuiComboT* combo) {
    if (combo != nullptr)
        XtVaSetValues(combo->text, XmNeditable, True, nullptr);
}

/* GuiDestroyCombo - releases a combo before its widgets go: they stay with the caller, no
   longer wired to it; a drop-down shell of its own goes with it */
extern "C" void GuiDestroyCombo(GuiComboT* combo) {
    if (combo == nullptr)
        return;
    TakeUp(combo);
    if (combo->arrow != nullptr)
        XtRemoveCallback(combo->arrow, XmNactivateCallback, ArrowPressed, combo);
    if (combo->list != nullptr) {
        XtRemoveCallback(combo->list, XmNbrowseSelectionCallback, ItemChosen, combo);
        XtRemoveCallback(combo->list, XmNdefaultActionCallback, ItemChosen, combo);
    }
    xctl::UnregisterControl(combo);
    if (combo->popup != nullptr)
        XtDestroyWidget(combo->popup);
    delete combo;
}

/* GuiComboSelectDefault - shows the first item and runs the selection routine */
extern "C" int32_t GuiComboSelectDefault(GuiComboT* combo) {
    if (combo == nullptr || combo->items.empty())
        return 0;
    Choose(combo, 1);
    Notify(combo);
    return 1;
}

/* GuiGetComboSelection - a copy of the chosen text, or null */
extern "C" char* GuiGetComboSelection(GuiComboT* combo) {
    if (combo == nullptr || combo->choice <= 0)
        return nullptr;
    return strdup(combo->items[combo->choice - 1].c_str());
}

/* GuiComboFromWidget - the combo a field, arrow or list belongs to */
extern "C" GuiComboT* GuiComboFromWidget(Widget widget) {
    return dynamic_cast<GuiComboT*>(xctl::FindControl(widget));
}
