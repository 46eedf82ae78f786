/*
 * plgscreenx - plug-in screens (PLG_SCREEN) built as Motif widgets on a form.
 *
 * Every item of the screen's tree becomes a widget named "item<id>" in a column laid out in
 * tree order (the screen's attachments are not followed: the items stand one under another,
 * children inside their group, page or row/column). What the user changes is written back
 * into the item's type part at once, so the screen's own readers (PlgGetStringFromScreen and
 * the others) read what is on the screen. The built widgets hold no reference to the screen:
 * GuiFreeScreenDefAndWidgets destroys them before it lets the screen go. A screen sent again
 * (GuiUpdatePlgScreen) is built again on the same form.
 */
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <Xm/ArrowB.h>
#include <Xm/DrawingA.h>
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Scale.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "gui/guistanza.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "xcontrols/xcontrols.h"
#include "xctlpriv.h"

namespace {

struct Built : public xctl::Control {
    PlgScreenO* screen = nullptr;
    void* context = nullptr;
    Widget form = nullptr;
    Widget root = nullptr;
    std::vector<std::string> names;

    std::string describe() const override {
        return "plg_screen=" + xctl::DumpEscape(screen != nullptr && screen->title ? screen->title : "");
    }
};

std::map<PlgScreenO*, Widget>& Roots() {
    static std::map<PlgScreenO*, Widget> roots;
    return roots;
}

ScreenItemO* ItemOf(TreeNodeO* node) {
    return node != nullptr ? static_cast<ScreenItemO*>(node->object) : nullptr;
}

/* The GUI's two routines of InitPluginScreens, and the screen being built. */
GuiPlgScreenClosedT gScreenClosed = nullptr;
GuiContinueJobT gContinueJob = nullptr;
Built* gBuilding = nullptr;

/* One reported press of an item: the action's code and type and the item's user tag. */
struct Press {
    Built* built;
    int32_t code;
    int32_t tag;
    int32_t type;
};

/* StanzaPressed - a stanza screen's button told to its job as PLUGIN_STANZA_SCREEN_CALLBACK_MSG:
   the answer is the button's place in the row (0, the first, keeps the edits, which are then
   written into the stanza list it carries); a mismatching confirmation tells the user why
   and the job nothing, the screen staying open for another try */
void StanzaPressed(int32_t job, Built* built, const Press* press) {
    PlgScreenO* screen = built->screen;
    int32_t answer = GUI_STANZA_FIRST_BUTTON_ID - press->code;
    if (answer == 0) {
        char* error = nullptr;
        if (GuiUpdateStnzListFromScreen(screen, &error) != 1) {
            Widget shell = built->form;
            while (shell != nullptr && !XtIsShell(shell))
                shell = XtParent(shell);
            if (shell != nullptr)
                GuiDisplayDialogBox(GUI_DIALOG_FAILURE, shell, error != nullptr ? error : "", nullptr);
            MemFree(&error);
            return;
        }
    }
    PluginStanzaScreenCallbackO* callback = nullptr;
    if (gContinueJob == nullptr ||
        ObjCreate(&callback, PluginStanzaScreenCallbackO, PLUGIN_STANZA_SCREEN_CALLBACK_MAGIC,
                  PLUGIN_STANZA_SCREEN_CALLBACK_FORMAT, MemGetDefaultPoolId()) != 1)
        return;
    callback->closed = 0;
    callback->answer = answer;
    if (ObjCheckTypeInternal(screen->userData, LIST_MAGIC)) {
        ObjIncRefCount(screen->userData);
        callback->stanzas = static_cast<ListO*>(screen->userData);
    }
    gContinueJob(job, PLUGIN_STANZA_SCREEN_CALLBACK_MSG, callback);
    ObjRelease(&callback);
}

/* Pressed - reports a press to the screen's job (PLUGIN_SCREEN_CALLBACK_MSG with the item
   tree as the user left it) and, for a closing action, closes the screen */
void Pressed(Widget, XtPointer clientData, XtPointer) {
    auto* press = static_cast<Press*>(clientData);
    Built* built = press->built;
    /* Configure dialogs are shown for no job: their owner reads the items itself. */
    auto job = static_cast<int32_t>(reinterpret_cast<intptr_t>(built->context));
    if (job == 0)
        return;
    PlgScreenO* screen = built->screen;
    /* A stanza screen is marked by its tree's cookie being the screen itself. */
    if (screen->tree != nullptr && screen->tree->cookie == screen) {
        StanzaPressed(job, built, press);
        return;
    }
    if (gContinueJob != nullptr && screen->tree != nullptr) {
        PluginScreenCallbackO* callback = nullptr;
        if (ObjCreate(&callback, PluginScreenCallbackO, PLUGIN_SCREEN_CALLBACK_MAGIC,
                      PLUGIN_SCREEN_CALLBACK_FORMAT, MemGetDefaultPoolId()) == 1) {
            callback->closed = 0;
            callback->id = press->code;
            callback->value = press->tag;
            callback->tree = screen->tree;
            ObjIncRefCount(screen->tree);
            TreeSetCookie(screen->tree, screen->userData);
            gContinueJob(job, PLUGIN_SCREEN_CALLBACK_MSG, callback);
            ObjRelease(&callback);
        }
    }
    if (press->type == PLG_ACTION_CLOSE && gScreenClosed != nullptr)
        gScreenClosed(job, nullptr);
}

void FreePress(Widget, XtPointer clientData, XtPointer) {
    delete static_cast<Press*>(clientData);
}

/* WirePresses - the callback and closing actions of an item on its button or toggle */
void WirePresses(Widget made, ScreenItemO* item) {
    if (gBuilding == nullptr || item->actions == nullptr)
        return;
    const char* reason = nullptr;
    if (XmIsPushButton(made))
        reason = XmNactivateCallback;
    else if (XmIsToggleButton(made))
        reason = XmNvalueChangedCallback;
    if (reason == nullptr)
        return;
    for (ListNodeO* node = item->actions->first; node != nullptr; node = node->next) {
        auto* action = static_cast<ActionO*>(node->item);
        if (action == nullptr || (action->type != PLG_ACTION_CALLBACK && action->type != PLG_ACTION_CLOSE))
            continue;
        auto* press = new Press{gBuilding, action->code, item->userTag, action->type};
        XtAddCallback(made, reason, Pressed, press);
        XtAddCallback(made, XmNdestroyCallback, FreePress, press);
    }
}

/* SetPoolText - replaces a pool string of a type part */
void SetPoolText(char** field, const std::string& text) {
    MemFree(field);
    *field = StrDuplicateIntoPool(text.c_str(), MemGetDefaultPoolId());
}

std::string Name(ScreenItemO* item) {
    return "item" + std::to_string(item->id);
}

Widget Label(Widget parent, const std::string& name, const char* text) {
    XmString label = xctl::MakeXmString(text != nullptr ? text : "");
    Widget w =
        XtVaCreateManagedWidget(name.c_str(), xmLabelWidgetClass, parent, XmNlabelString, label, nullptr);
    XmStringFree(label);
    return w;
}

Widget Column(Widget parent, const std::string& name, bool horizontal = false) {
    return XtVaCreateManagedWidget(name.c_str(), xmRowColumnWidgetClass, parent, XmNorientation,
                                   horizontal ? XmHORIZONTAL : XmVERTICAL, nullptr);
}

/* Write-backs of the user's changes into the type parts. */
void TextChanged(Widget w, XtPointer clientData, XtPointer) {
    auto* part = static_cast<EditBoxO*>(clientData);
    SetPoolText(&part->text, xctl::WidgetText(w));
}

void ToggleChanged(Widget w, XtPointer clientData, XtPointer) {
    *static_cast<int32_t*>(clientData) = XmToggleButtonGetState(w) ? 1 : 0;
}

void NumChanged(int32_t* value, void* data) {
    static_cast<NumericInputWithRangeO*>(data)->value = *value;
}

void ComboChanged(GuiComboT*, int32_t item, const char* text, void* data) {
    auto* part = static_cast<ComboBoxO*>(data);
    part->selected = item;
    SetPoolText(&part->text, text != nullptr ? text : "");
}

void ListChanged(Widget w, XtPointer clientData, XtPointer) {
    auto* node = static_cast<TreeNodeO*>(clientData);
    int position = 1;
    for (TreeNodeO* child = node->firstChild; child != nullptr; child = child->next, position++) {
        ScreenItemO* entry = ItemOf(child);
        if (entry != nullptr && entry->type == PLG_ITEM_LIST_ITEM && entry->typePart != nullptr)
            static_cast<ListItemO*>(entry->typePart)->selected = XmListPosSelected(w, position) ? 1 : 0;
    }
}

struct PasswordPair {
    Widget first, second;
    char** a;
    char** b;
};

void PasswordChanged(Widget, XtPointer clientData, XtPointer) {
    auto* pair = static_cast<PasswordPair*>(clientData);
    for (auto [field, out] : {std::pair{pair->first, pair->a}, std::pair{pair->second, pair->b}}) {
        if (field == nullptr || out == nullptr)
            continue;
        char* text = GuiGetPassword(field);
        SetPoolText(out, text != nullptr ? text : "");
        free(text);
    }
}

void FreePair(Widget, XtPointer clientData, XtPointer) {
    delete static_cast<PasswordPair*>(clientData);
}

Widget PasswordField(Widget parent, const std::string& name) {
    Widget field = XtVaCreateManagedWidget(name.c_str(), xmTextFieldWidgetClass, parent, nullptr);
    GuiSetPassword(field, "");
    return field;
}

/* A screen's multi-column list has at most six columns. */
constexpr size_t kWizzyCells = 6;

/* AddWizzyCells - a row of exactly the list's cells: the row routine reads one text per column
   and then name/value pairs up to a null, so a padded call would be read past its end */
void AddWizzyCells(GuiWizzyT* wizzy, void* entry, const std::vector<const char*>& c) {
    switch (c.size()) {
    case 1:
        GuiVaAddWizzyRow(wizzy, entry, 0, 0, c[0], nullptr);
        break;
    case 2:
        GuiVaAddWizzyRow(wizzy, entry, 0, 0, c[0], c[1], nullptr);
        break;
    case 3:
        GuiVaAddWizzyRow(wizzy, entry, 0, 0, c[0], c[1], c[2], nullptr);
        break;
    case 4:
        GuiVaAddWizzyRow(wizzy, entry, 0, 0, c[0], c[1], c[2], c[3], nullptr);
        break;
    case 5:
        GuiVaAddWizzyRow(wizzy, entry, 0, 0, c[0], c[1], c[2], c[3], c[4], nullptr);
        break;
    default:
        GuiVaAddWizzyRow(wizzy, entry, 0, 0, c[0], c[1], c[2], c[3], c[4], c[5], nullptr);
        break;
    }
}

void BuildChildren(Widget parent, TreeNodeO* first);

/* BuildItem - the widgets of one item and of its children */
void BuildItem(Widget parent, TreeNodeO* node) {
    ScreenItemO* item = ItemOf(node);
    if (item == nullptr)
        return;
    std::string name = Name(item);
    void* part = item->typePart;
    Widget made = nullptr;
    switch (item->type) {
    case PLG_ITEM_GROUP_BOX: {
        made = XtVaCreateManagedWidget(name.c_str(), xmFrameWidgetClass, parent, nullptr);
        Widget title = Label(made, name + "Title", part ? static_cast<GroupBoxO*>(part)->label : "");
        XtVaSetValues(title, XmNchildType, XmFRAME_TITLE_CHILD, nullptr);
        BuildChildren(Column(made, name + "Items"), node->firstChild);
        break;
    }
    case PLG_ITEM_TAB_MGR:
    case PLG_ITEM_STACKED_TAB_MGR: {
        made = XtVaCreateManagedWidget(name.c_str(), xmFormWidgetClass, parent, nullptr);
        std::vector<TreeNodeO*> pages;
        std::vector<const char*> titles;
        for (TreeNodeO* child = node->firstChild; child != nullptr; child = child->next)
            if (ScreenItemO* page = ItemOf(child); page != nullptr && page->type == PLG_ITEM_TAB_PAGE) {
                pages.push_back(child);
                titles.push_back(page->typePart ? static_cast<TabPageO*>(page->typePart)->label : "");
            }
        if (pages.empty())
            break;
        GuiTabsT* tabs = item->type == PLG_ITEM_TAB_MGR
                             ? GuiCreateTabs(made, static_cast<int32_t>(pages.size()), titles.data())
                             : GuiCreateStackingTabs(made, static_cast<int32_t>(pages.size()), titles.data());
        for (size_t i = 0; i < pages.size(); i++) {
            Widget page = Column(GuiGetTabForm(tabs, static_cast<int32_t>(i + 1)), Name(ItemOf(pages[i])));
            BuildChildren(page, pages[i]->firstChild);
        }
        break;
    }
    case PLG_ITEM_COMBO_BOX: {
        made = XtVaCreateManagedWidget(name.c_str(), xmFormWidgetClass, parent, nullptr);
        GuiComboT* combo = GuiCreateComboAndWidgets(made, nullptr, "");
        std::vector<const char*> texts;
        for (TreeNodeO* child = node->firstChild; child != nullptr; child = child->next)
            if (ScreenItemO* entry = ItemOf(child); entry != nullptr && entry->type == PLG_ITEM_COMBO_ITEM)
                texts.push_back(entry->typePart ? static_cast<ComboItemO*>(entry->typePart)->text : "");
        GuiReplaceComboList(combo, texts.data(), static_cast<int32_t>(texts.size()), 0);
        auto* box = static_cast<ComboBoxO*>(part);
        const bool chosen =
            box != nullptr && box->selected >= 1 && box->selected <= static_cast<int32_t>(texts.size());
        if (chosen)
            GuiComboSelectItem(combo, texts[box->selected - 1]);
        /* The screen goes back carrying what the box shows, also when the user leaves it as it
           came: its shown entry, or no text at all. */
        if (box != nullptr && box->text == nullptr)
            SetPoolText(&box->text, chosen && texts[box->selected - 1] != nullptr ? texts[box->selected - 1] : "");
        if (box != nullptr)
            GuiAddComboCallback(combo, ComboChanged, box);
        break;
    }
    case PLG_ITEM_LIST_BOX:
    case PLG_ITEM_LIST_BOX_EXT: {
        made = XmCreateScrolledList(parent, const_cast<char*>(name.c_str()), nullptr, 0);
        int32_t multiple = part ? *static_cast<int32_t*>(part) : 0;
        XtVaSetValues(made, XmNselectionPolicy, multiple ? XmMULTIPLE_SELECT : XmBROWSE_SELECT,
                      XmNvisibleItemCount, 5, nullptr);
        int position = 1;
        for (TreeNodeO* child = node->firstChild; child != nullptr; child = child->next, position++) {
            ScreenItemO* entry = ItemOf(child);
            auto* li = entry != nullptr ? static_cast<ListItemO*>(entry->typePart) : nullptr;
            XmString text = xctl::MakeXmString(li != nullptr && li->text ? li->text : "");
            XmListAddItemUnselected(made, text, 0);
            XmStringFree(text);
            if (li != nullptr && li->selected)
                XmListSelectPos(made, position, False);
        }
        XtAddCallback(made, multiple ? XmNmultipleSelectionCallback : XmNbrowseSelectionCallback, ListChanged,
                      node);
        XtManageChild(made);
        break;
    }
    case PLG_ITEM_TREE_HOLDER: {
        made = XtVaCreateManagedWidget(name.c_str(), xmDrawingAreaWidgetClass, parent, XmNwidth, 300,
                                       XmNheight, 150, nullptr);
        auto* holder = static_cast<TreeHolderO*>(part);
        GuiCreateTreeHolder(made, nullptr, nullptr, holder ? holder->number : 0, 0,
                            holder ? static_cast<TreeO*>(holder->tree) : nullptr, nullptr);
        break;
    }
    case PLG_ITEM_SELECTION:
    case PLG_ITEM_RADIO_BUTTON: {
        auto* toggle = static_cast<SelectionItemO*>(part); /* RADIO_BUTTON has the same fields */
        XmString label = xctl::MakeXmString(toggle && toggle->text ? toggle->text : "");
        made = XtVaCreateManagedWidget(name.c_str(), xmToggleButtonWidgetClass, parent, XmNlabelString, label,
                                       XmNset, toggle && toggle->selected ? True : False, nullptr);
        XmStringFree(label);
        if (toggle != nullptr)
            XtAddCallback(made, XmNvalueChangedCallback, ToggleChanged, &toggle->selected);
        break;
    }
    case PLG_ITEM_RADIO_MGR:
        made = XtVaCreateManagedWidget(name.c_str(), xmRowColumnWidgetClass, parent, XmNradioBehavior, True,
                                       nullptr);
        BuildChildren(made, node->firstChild);
        break;
    case PLG_ITEM_PUSH_BUTTON: {
        XmString label = xctl::MakeXmString(
            part && static_cast<PushButtonO*>(part)->label ? static_cast<PushButtonO*>(part)->label : "");
        made = XtVaCreateManagedWidget(name.c_str(), xmPushButtonWidgetClass, parent, XmNlabelString, label,
                                       nullptr);
        XmStringFree(label);
        break;
    }
    case PLG_ITEM_EDIT_BOX: {
        auto* edit = static_cast<EditBoxO*>(part);
        bool lines = edit != nullptr && edit->height > 1;
        made =
            XtVaCreateManagedWidget(name.c_str(), lines ? xmTextWidgetClass : xmTextFieldWidgetClass, parent,
                                    XmNcolumns, edit && edit->width > 0 ? edit->width : 20, nullptr);
        if (lines)
            XtVaSetValues(made, XmNeditMode, XmMULTI_LINE_EDIT, XmNrows, edit->height, nullptr);
        if (edit != nullptr && edit->maxLength > 0)
            XtVaSetValues(made, XmNmaxLength, edit->maxLength, nullptr);
        xctl::SetWidgetText(made, edit && edit->text ? edit->text : "");
        if (edit != nullptr)
            XtAddCallback(made, XmNvalueChangedCallback, TextChanged, edit);
        break;
    }
    case PLG_ITEM_NUM_INPUT: {
        auto* num = static_cast<NumericInputWithRangeO*>(part);
        made = Column(parent, name, true);
        Widget field = XtVaCreateManagedWidget((name + "Field").c_str(), xmTextFieldWidgetClass, made,
                                               XmNcolumns, num && num->width > 0 ? num->width : 6, nullptr);
        Widget up = XtVaCreateManagedWidget((name + "Up").c_str(), xmArrowButtonWidgetClass, made,
                                            XmNarrowDirection, XmARROW_UP, nullptr);
        Widget down = XtVaCreateManagedWidget((name + "Down").c_str(), xmArrowButtonWidgetClass, made,
                                              XmNarrowDirection, XmARROW_DOWN, nullptr);
        if (num != nullptr && num->minimum <= num->maximum) {
            GuiNumInputT* input =
                GuiManageNumInput(field, up, down, num->maximum, num->minimum, num->value, 1, 0);
            GuiAddNumInputCallback(input, NumChanged, num);
        }
        break;
    }
    case PLG_ITEM_WIZZY_LIST: {
        made = XtVaCreateManagedWidget(name.c_str(), xmFormWidgetClass, parent, XmNwidth, 400, XmNheight, 150,
                                       nullptr);
        auto* list = static_cast<WizzyListO*>(part);
        std::vector<const char*> titles;
        for (ListNodeO* at = list && list->headings ? list->headings->first : nullptr; at != nullptr;
             at = at->next)
            titles.push_back(at->item ? static_cast<ObjStringO*>(at->item)->text : "");
        if (titles.empty())
            break;
        if (titles.size() > kWizzyCells)
            titles.resize(kWizzyCells);
        GuiWizzyT* wizzy =
            GuiCreateWizzyLines(made, static_cast<int32_t>(titles.size()), nullptr, titles.data(), 0);
        int32_t row = 0;
        for (TreeNodeO* child = node->firstChild; child != nullptr; child = child->next) {
            ScreenItemO* entry = ItemOf(child);
            auto* wr = entry != nullptr && entry->type == PLG_ITEM_WIZZY_ROW
                           ? static_cast<WizzyRowO*>(entry->typePart)
                           : nullptr;
            if (wr == nullptr)
                continue;
            std::vector<const char*> cells(titles.size(), "");
            size_t c = 0;
            for (ListNodeO* at = wr->values ? wr->values->first : nullptr; at != nullptr && c < cells.size();
                 at = at->next, c++)
                cells[c] = at->item && static_cast<ObjStringO*>(at->item)->text
                               ? static_cast<ObjStringO*>(at->item)->text
                               : "";
            AddWizzyCells(wizzy, entry, cells);
            if (wr->selected)
                XmListSelectPos(GuiWizzyListWidget(wizzy), row + 1, False);
            row++;
        }
        break;
    }
    case PLG_ITEM_PROGRESS_BAR:
        made = XtVaCreateManagedWidget(
            name.c_str(), xmScaleWidgetClass, parent, XmNorientation, XmHORIZONTAL, XmNminimum, 0, XmNmaximum,
            100, XmNvalue, part ? std::max(0, std::min(100, static_cast<ProgressBarO*>(part)->percent)) : 0,
            XmNshowValue, True, XmNsensitive, False, nullptr);
        break;
    case PLG_ITEM_BITMAP:
        made = Label(parent, name, part ? std::to_string(static_cast<BitmapO*>(part)->number).c_str() : "");
        break;
    case PLG_ITEM_LABEL:
        made = Label(parent, name, part ? static_cast<LabelO*>(part)->text : "");
        break;
    case PLG_ITEM_ROW_COL:
        made = Column(parent, name, part != nullptr && static_cast<RowColO*>(part)->first > 1);
        BuildChildren(made, node->firstChild);
        break;
    case PLG_ITEM_DATE_INPUT:
    case PLG_ITEM_TIME_INPUT: {
        made = Column(parent, name, true);
        bool date = item->type == PLG_ITEM_DATE_INPUT;
        std::vector<Widget> fields;
        for (const char* f : date ? std::vector<const char*>{"Year", "Month", "Day"}
                                  : std::vector<const char*>{"Hour", "Minute"})
            fields.push_back(XtVaCreateManagedWidget((name + f).c_str(), xmTextFieldWidgetClass, made,
                                                     XmNcolumns, std::string(f) == "Year" ? 4 : 2, nullptr));
        Widget up = XtVaCreateManagedWidget((name + "Up").c_str(), xmArrowButtonWidgetClass, made,
                                            XmNarrowDirection, XmARROW_UP, nullptr);
        Widget down = XtVaCreateManagedWidget((name + "Down").c_str(), xmArrowButtonWidgetClass, made,
                                              XmNarrowDirection, XmARROW_DOWN, nullptr);
        time_t when = part ? static_cast<time_t>(static_cast<DateInputO*>(part)->time) : 0;
        struct tm parts {};
        localtime_r(&when, &parts);
        if (date) {
            GuiDateInputT* input = GuiManageDateInput(fields[0], fields[1], fields[2], up, down);
            if (when > 0)
                GuiSetDateInput(input, parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
        } else {
            GuiTimeInputT* input = GuiManageTimeInput(fields[0], fields[1], up, down);
            if (when > 0)
                GuiSetTimeInput(input, parts.tm_hour, parts.tm_min);
        }
        break;
    }
    case PLG_ITEM_CHANGE_PWD:
    case PLG_ITEM_GET_PASSWORD:
    case PLG_ITEM_ENC_STRING: {
        made = Column(parent, name);
        auto* pair = new PasswordPair{PasswordField(made, name + "Password"), nullptr, nullptr, nullptr};
        if (item->type == PLG_ITEM_CHANGE_PWD && part) {
            pair->second = PasswordField(made, name + "Confirmation");
            pair->a = &static_cast<ChangePwdO*>(part)->password;
            pair->b = &static_cast<ChangePwdO*>(part)->confirmation;
        } else if (item->type == PLG_ITEM_ENC_STRING && part) {
            pair->second = PasswordField(made, name + "Confirmation");
            pair->a = &static_cast<EncStringO*>(part)->text;
            pair->b = &static_cast<EncStringO*>(part)->confirmation;
        } else if (part) {
            /* The stored form of a password is the plug-in's; the box holds what was typed. */
            pair->a = &static_cast<GetPasswordBoxO*>(part)->stored;
        }
        for (Widget field : {pair->first, pair->second})
            if (field != nullptr)
                XtAddCallback(field, XmNvalueChangedCallback, PasswordChanged, pair);
        XtAddCallback(made, XmNdestroyCallback, FreePair, pair);
        break;
    }
    default:
        made = Label(parent, name, "");
        break;
    }
    if (made != nullptr)
        WirePresses(made, item);
    if (made != nullptr && (item->hidden || item->disabled)) {
        if (item->hidden)
            XtUnmanageChild(made);
        if (item->disabled)
            XtSetSensitive(made, False);
    }
}

void BuildChildren(Widget parent, TreeNodeO* first) {
    for (TreeNodeO* node = first; node != nullptr; node = node->next)
        BuildItem(parent, node);
}

void RootGone(Widget, XtPointer clientData, XtPointer) {
    auto* built = static_cast<Built*>(clientData);
    auto it = Roots().find(built->screen);
    if (it != Roots().end() && it->second == built->root)
        Roots().erase(it);
}

/* DropWidgets - takes a built screen's widgets down at once and forgets them */
void DropWidgets(PlgScreenO* screen) {
    auto it = Roots().find(screen);
    if (it == Roots().end())
        return;
    Widget root = it->second;
    Roots().erase(it);
    /* Inside a callback the destroy waits for the end of the dispatch: unmanaged, the old
       widgets take no more input meanwhile. */
    XtUnmanageChild(root);
    XtDestroyWidget(root);
}

/* IndexNodes - the nodes of a tree by item id, first in pre-order wins */
void IndexNodes(TreeNodeO* first, std::map<int32_t, TreeNodeO*>& nodes) {
    for (TreeNodeO* node = first; node != nullptr; node = node->next) {
        ScreenItemO* item = ItemOf(node);
        if (item != nullptr)
            nodes.emplace(item->id, node);
        IndexNodes(node->firstChild, nodes);
    }
}

/* MergeItems - moves every item of the update into the shown node of the same id */
void MergeItems(TreeNodeO* first, const std::map<int32_t, TreeNodeO*>& shown) {
    for (TreeNodeO* node = first; node != nullptr; node = node->next) {
        ScreenItemO* item = ItemOf(node);
        if (item != nullptr) {
            auto it = shown.find(item->id);
            /* Each tree keeps one reference per node, so exchanging the held objects keeps
               both trees whole; the update goes with the old items. */
            if (it != shown.end() && ItemOf(it->second) != nullptr && ItemOf(it->second)->type == item->type)
                std::swap(it->second->object, node->object);
        }
        MergeItems(node->firstChild, shown);
    }
}

} // namespace

/* GuiCreatePlgScreen - builds the widgets of a plug-in screen on a form: 1 when built */
extern "C" int32_t GuiCreatePlgScreen(Widget form, PlgScreenO* screen, void* context) {
    if (form == nullptr || screen == nullptr || !ObjCheckTypeInternal(screen, PLG_SCREEN_MAGIC) ||
        screen->tree == nullptr)
        return 0;
    DropWidgets(screen);
    auto* built = new Built;
    built->screen = screen;
    built->context = context;
    built->form = form;
    /* Managed only once its items are in: each item managed into a managed column would lay
       the column and the form out again, and the screen out in time quadratic in its items. */
    built->root =
        XtVaCreateWidget("plgScreen", xmRowColumnWidgetClass, form, XmNorientation, XmVERTICAL,
                         XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, nullptr);
    XtAddCallback(built->root, XmNdestroyCallback, RootGone, built);
    xctl::RegisterControl(built->root, built, true);
    gBuilding = built;
    BuildChildren(built->root, screen->tree->first);
    gBuilding = nullptr;
    XtManageChild(built->root);
    Roots()[screen] = built->root;
    return 1;
}

/* GuiFreeScreenDefAndWidgets - destroys a screen's widgets and lets go of the held reference */
extern "C" void GuiFreeScreenDefAndWidgets(PlgScreenO** variable) {
    if (variable == nullptr || *variable == nullptr)
        return;
    DropWidgets(*variable);
    ObjRelease(variable);
}

/* GuiFreeScreenDef - lets go of a shown screen's definition; its widgets, which write into
   its items, go with it, and the caller takes down the form and shell they stood on */
extern "C" void GuiFreeScreenDef(PlgScreenO** variable) {
    GuiFreeScreenDefAndWidgets(variable);
}

/* GuiUpdatePlgScreen - shows a screen sent again over a shown one: a whole screen
   (PLG_SCREEN_DISPLAY) replaces the items and title, an update (PLG_SCREEN_UPDATE) replaces
   the shown items of the same ids and types; the widgets are built again on the same form.
   The update is left holding what was replaced. 1 when shown. */
extern "C" int32_t GuiUpdatePlgScreen(PlgScreenO* shown, PlgScreenO* update, int32_t kind) {
    if (shown == nullptr || update == nullptr || shown == update ||
        !ObjCheckTypeInternal(shown, PLG_SCREEN_MAGIC) || !ObjCheckTypeInternal(update, PLG_SCREEN_MAGIC) ||
        update->tree == nullptr)
        return 0;
    auto it = Roots().find(shown);
    if (it == Roots().end())
        return 0;
    auto* built = static_cast<Built*>(xctl::FindControl(it->second));
    if (built == nullptr)
        return 0;
    Widget form = built->form;
    void* context = built->context;
    if (kind == PLG_SCREEN_UPDATE) {
        std::map<int32_t, TreeNodeO*> nodes;
        IndexNodes(shown->tree != nullptr ? shown->tree->first : nullptr, nodes);
        MergeItems(update->tree->first, nodes);
    } else {
        std::swap(shown->tree, update->tree);
        if (update->title != nullptr)
            std::swap(shown->title, update->title);
    }
    DropWidgets(shown);
    return GuiCreatePlgScreen(form, shown, context);
}

/* InitPluginScreens - names the GUI's routines that close a screen and send a press to a job */
extern "C" void InitPluginScreens(GuiPlgScreenClosedT closed, GuiContinueJobT send) {
    gScreenClosed = closed;
    gContinueJob = send;
}

/* GuiPlgScreenWidget - the widget of an item of a built screen, or null */
extern "C" Widget GuiPlgScreenWidget(PlgScreenO* screen, int32_t id) {
    auto it = Roots().find(screen);
    if (it == Roots().end())
        return nullptr;
    std::string name = "*item" + std::to_string(id);
    return XtNameToWidget(it->second, name.c_str());
}
