/*
 * tabs - pages numbered from 1 on a form: a bar of radio toggles ("tab1", "tab2", ...) over one
 * content form per page ("tabForm1", ...), of which only the current one is managed.
 *
 * A press on a tab shows its page and calls the tab routine with the page's number; GuiSelectTab
 * shows a page without calling it, since its caller knows. The control dies with the bar.
 */
#include <vector>

#include <Xm/Form.h>
#include <Xm/RowColumn.h>
#include <Xm/ToggleB.h>

#include "xcontrols/xcontrols.h"
#include "xctlpriv.h"

struct GuiTabs : public xctl::Control {
    Widget form = nullptr;
    Widget bar = nullptr;
    std::vector<Widget> toggles;
    std::vector<Widget> pages;
    std::vector<std::string> titles;
    int32_t current = 0;
    GuiTabRoutineT routine = nullptr;
    void* data = nullptr;

    std::string describe() const override {
        std::string out = "tab_current=" + std::to_string(current) + "\ttab_titles=";
        for (size_t i = 0; i < titles.size(); i++)
            out += (i ? "|" : "") + xctl::DumpEscape(titles[i]);
        return out;
    }
};

namespace {

/* Show - makes a page the current one */
void Show(GuiTabsT* tabs, int32_t tab) {
    for (size_t i = 0; i < tabs->pages.size(); i++) {
        bool on = static_cast<int32_t>(i + 1) == tab;
        XmToggleButtonSetState(tabs->toggles[i], on, False);
        if (!on)
            XtUnmanageChild(tabs->pages[i]);
    }
    XtManageChild(tabs->pages[tab - 1]);
    tabs->current = tab;
}

void TabPressed(Widget toggle, XtPointer clientData, XtPointer) {
    auto* tabs = static_cast<GuiTabsT*>(clientData);
    for (size_t i = 0; i < tabs->toggles.size(); i++) {
        if (tabs->toggles[i] != toggle)
            continue;
        int32_t tab = static_cast<int32_t>(i + 1);
        bool changed = tab != tabs->current;
        Show(tabs, tab);
        if (changed && tabs->routine != nullptr)
            tabs->routine(tabs, tab, tabs->data);
    }
}

/* AddPages - adds a toggle and a content form for each title */
void AddPages(GuiTabsT* tabs, int32_t count, const char** titles) {
    for (int32_t i = 0; i < count; i++) {
        int32_t number = static_cast<int32_t>(tabs->pages.size() + 1);
        std::string title = titles != nullptr && titles[i] != nullptr ? titles[i] : "";
        XmString label = xctl::MakeXmString(title);
        std::string name = "tab" + std::to_string(number);
        Widget toggle =
            XtVaCreateManagedWidget(name.c_str(), xmToggleButtonWidgetClass, tabs->bar, XmNlabelString, label,
                                    XmNindicatorOn, XmINDICATOR_NONE, XmNshadowThickness, 2, nullptr);
        XmStringFree(label);
        XtAddCallback(toggle, XmNvalueChangedCallback, TabPressed, tabs);
        name = "tabForm" + std::to_string(number);
        Widget page = XtVaCreateWidget(
            name.c_str(), xmFormWidgetClass, tabs->form, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget,
            tabs->bar, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM,
            XmNbottomAttachment, XmATTACH_FORM, XmNshadowThickness, 1, XmNshadowType, XmSHADOW_OUT, nullptr);
        tabs->toggles.push_back(toggle);
        tabs->pages.push_back(page);
        tabs->titles.push_back(title);
    }
}

GuiTabsT* Create(Widget form, int32_t count, const char** titles, bool stacking) {
    if (form == nullptr || count < 1)
        return nullptr;
    auto* tabs = new GuiTabsT;
    tabs->form = form;
    tabs->bar = XtVaCreateManagedWidget(
        "tabBar", xmRowColumnWidgetClass, form, XmNorientation, XmHORIZONTAL, XmNradioBehavior, True,
        XmNpacking, stacking ? XmPACK_COLUMN : XmPACK_TIGHT, XmNnumColumns, stacking ? (count + 3) / 4 : 1,
        XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM,
        nullptr);
    AddPages(tabs, count, titles);
    xctl::RegisterControl(tabs->bar, tabs, true);
    for (Widget toggle : tabs->toggles)
        xctl::RegisterControl(toggle, tabs, false);
    Show(tabs, 1);
    return tabs;
}

} // namespace

/* GuiCreateTabs - builds count pages on a form, the first one shown */
extern "C" GuiTabsT* GuiCreateTabs(Widget form, int32_t count, const char** titles) {
    return Create(form, count, titles, false);
}

/* GuiCreateStackingTabs - the same with the tabs in rows of four */
extern "C" GuiTabsT* GuiCreateStackingTabs(Widget form, int32_t count, const char** titles) {
    return Create(form, count, titles, true);
}

/* GuiAddTabCallback - names the routine told of every change of page */
extern "C" void GuiAddTabCallback(GuiTabsT* tabs, GuiTabRoutineT routine, void* data) {
    if (tabs == nullptr)
        return;
    tabs->routine = routine;
    tabs->data = data;
}

/* GuiSelectTab - shows a page: 1 when it exists */
extern "C" int32_t GuiSelectTab(GuiTabsT* tabs, int32_t tab) {
    if (tabs == nullptr || tab < 1 || tab > static_cast<int32_t>(tabs->pages.size()))
        return 0;
    Show(tabs, tab);
    return 1;
}

/* GuiSetTabSensitive - a tab's title open to the pointer or not */
extern "C" int32_t GuiSetTabSensitive(GuiTabsT* tabs, int32_t tab, int32_t sensitive) {
    if (tabs == nullptr || tab < 1 || tab > static_cast<int32_t>(tabs->toggles.size()))
        return 0;
    XtSetSensitive(tabs->toggles[tab - 1], sensitive ? True : False);
    return 1;
}

/* GuiAddTabsToExistingTabHolder - adds pages at the end: the first new number, or -1 */
extern "C" int32_t GuiAddTabsToExistingTabHolder(GuiTabsT* tabs, int32_t count, const char** titles) {
    if (tabs == nullptr || count < 1)
        return -1;
    int32_t first = static_cast<int32_t>(tabs->pages.size() + 1);
    AddPages(tabs, count, titles);
    for (size_t i = first - 1; i < tabs->toggles.size(); i++)
        xctl::RegisterControl(tabs->toggles[i], tabs, false);
    return first;
}

/* GuiDeleteTabsFrom - removes the pages from a number on; the first page is shown when the
   current one went: the number of pages removed */
extern "C" int32_t GuiDeleteTabsFrom(GuiTabsT* tabs, int32_t first) {
    if (tabs == nullptr || first < 2 || first > static_cast<int32_t>(tabs->pages.size()))
        return 0;
    const auto keep = static_cast<size_t>(first - 1);
    const auto removed = static_cast<int32_t>(tabs->pages.size() - keep);
    const bool currentGoes = tabs->current >= first;
    while (tabs->pages.size() > keep) {
        XtDestroyWidget(tabs->toggles.back());
        XtDestroyWidget(tabs->pages.back());
        tabs->toggles.pop_back();
        tabs->pages.pop_back();
        tabs->titles.pop_back();
    }
    if (currentGoes)
        Show(tabs, 1);
    return removed;
}

/* GuiRemoveTabsAfter - destroys every page after the first keep (and its tab); the first page is
   shown when the current one went. The number of pages left. */
extern "C" int32_t GuiRemoveTabsAfter(GuiTabsT* tabs, int32_t keep) {
    if (tabs == nullptr)
        return 0;
    if (keep < 1)
        keep = 1;
    if (keep < static_cast<int32_t>(tabs->pages.size()))
        GuiDeleteTabsFrom(tabs, keep + 1);
    return static_cast<int32_t>(tabs->pages.size());
}

/* GuiGetTabForm - the content form of a page, or null */
extern "C" Widget GuiGetTabForm(GuiTabsT* tabs, int32_t tab) {
    if (tabs == nullptr || tab < 1 || tab > static_cast<int32_t>(tabs->pages.size()))
        return nullptr;
    return tabs->pages[tab - 1];
}

extern "C" int32_t GuiGetCurrentTab(GuiTabsT* tabs) {
    return tabs != nullptr ? tabs->current : 0;
}

extern "C" int32_t GuiGetTabCount(GuiTabsT* tabs) {
    return tabs != nullptr ? static_cast<int32_t>(tabs->pages.size()) : 0;
}

extern "C" GuiTabsT* GuiTabsFromWidget(Widget widget) {
    return dynamic_cast<GuiTabsT*>(xctl::FindControl(widget));
}
