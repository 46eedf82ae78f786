/*
 * guirepcomp - the report component editor (see guirepcomp.h). Editors live in one indexed
 * list of capacity 4; the index is the client data of every callback and the context of every
 * request, so a reply for an editor that has gone is dropped. The editor owns its component
 * context; the tab panels get new context objects made from it at every layout of the tabs and
 * give their values back when the editor collects them.
 */
#include "guirepcomp.h"

#include <cstring>
#include <string>
#include <vector>

#include <Xm/Form.h>
#include <Xm/ScrolledW.h>

#include "core/locale.h"
#include "core/machinfo.h"
#include "guireply.h"
#include "guirepicons.h"
#include "guirepkit.h"
#include "guirepjobseam.h"
#include "guiscreenkit.h"
#include "guistrchoose.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "indexedlist.h"
#include "messages/msgrepp.h"
#include "messages/msgtypes.h"
#include "plugin/plgscreen.h"
#include "reports/repclass.h"
#include "reports/repcontrol.h"
#include "reports/repouttypes.h"
#include "reports/repparams.h"
#include "reports/reptables.h"
#include "reports/reptemplate.h"
#include "xcontrols/xcontrols.h"

// Lets a user make or change a report component: requests go out through Send, and their replies
// come back to GuiReportEditorProcessResults, which hands them to a handler by type. Create builds
// the screen, and the general information reply then starts the work of the open mode. Choosing a
// class or a template leads to a class fields request, whose reply fills the component and lays
// out the tabs. The component is the shared state: GuiReportEditorGatherTabs must bring the
// panels' values into it before it is saved, confirmed or laid out for another output type.
HV_TRACE_MODULE("REPEDIT")

using hv::PoolString;
using hv::ScopedObject;

namespace {

// Also the last index that GuiCloseAllReportEditorScreens visits, so the list's capacity and that
// loop change together.
constexpr int32_t kCapacity = 4;
// Compared with the server's major version: a server of version 6 is refused with a warning, one
// of version 7 is accepted.
constexpr int32_t kLowestVersion = 7;

// Made by the first Create and kept when the last editor closes, so the code that runs before any
// editor was opened must allow for null.
IndexedListO* gEditors = nullptr;
// Goes up in Create and down in GuiReportEditorDestroy, or in Create itself when the basic screen
// can't be made. It has to change in step with the list, since Create tests both before it opens
// an editor.
int32_t gOpen = 0;
// Parent of the editor screens and of the warnings that have no editor to sit on. It also supplies
// the application context for the delayed destroy, so it must be set before an editor is closed.
Widget gAppShell = nullptr;
// The title without a class, read once from the first in-place editor and shared by the later
// ones; see SetWindowTitle.
std::string gBaseTitle;

// The quiet lookup: null when no list exists yet or the list gives nothing for the index. Callers
// use it where a missing editor is a normal case or where they trace their own message.
GuiReportEditorScreen* EditorAt(int32_t index) {
    return gEditors != nullptr ? static_cast<GuiReportEditorScreen*>(GuiIndexedListGetItem(gEditors, index))
                               : nullptr;
}

// The lookup for callbacks whose client data is the plain index. The View menu's tab callbacks
// pack a tab number into theirs, so they must not come through here.
GuiReportEditorScreen* Editor(XtPointer client) {
    GuiReportEditorScreen* e = EditorAt(gsk::IndexOf(client));
    if (e == nullptr)
        ModuleTrace(1, 0, TRACE_ALWAYS, "Got invalid screen");
    return e;
}

// Gives the address of the screen's shell variable, which Send and the panels take; Shell gives
// the widget itself.
Widget* ShellOf(GuiReportEditorScreen* e) {
    return GuiBasicScreenGetShell(e->screen);
}

Widget Shell(GuiReportEditorScreen* e) {
    Widget* shell = ShellOf(e);
    return shell != nullptr ? *shell : nullptr;
}

int32_t* Busy(GuiReportEditorScreen* e) {
    return GuiBasicScreenGetBusyCount(e->screen);
}

const char* Server(GuiReportEditorScreen* e) {
    return GuiBasicScreenGetServerName(e->screen);
}

// The mode picks the toolbar and what happens after the replies: 0 is opened on its own, 1 edits a
// produced report in place, 2 edits a job's component, 3 starts from a template and 4 makes a new
// component for a job. An editor without an open record counts as 0.
int32_t Mode(GuiReportEditorScreen* e) {
    return e->open != nullptr ? e->open->mode : 0;
}

// Passes the index and not the editor's pointer as the request's context, because the editor may
// be deleted before the reply comes. The body may be null, as in the general information request.
bool Send(GuiReportEditorScreen* e, int32_t type, void* body) {
    return rk::Send(body, Server(e), GuiReportEditorProcessResults, e->index, type, ShellOf(e), Busy(e));
}

/* IdRequest - one of the "i;o;" requests */
bool SendIdRequest(GuiReportEditorScreen* e, int32_t type, uint32_t magic, const char* format) {
    ScopedObject<ReppIdRequestO> body;
    if (!ObjCreateInternal(reinterpret_cast<void**>(body.out()), sizeof(ReppIdRequestO), magic, format,
                           nullptr, MemGetDefaultPoolId()))
        return false;
    return Send(e, type, body.p);
}

// Frees the two copied texts and releases the two held objects, then clears the caller's pointer.
// The caller and callback contexts belong to the opener and are left alone. A null record or a
// null pointer to one is accepted.
void FreeOpenRecord(GuiReportEditorOpenRecord** record) {
    if (record == nullptr || *record == nullptr)
        return;
    GuiReportEditorOpenRecord* r = *record;
    for (char** text : {&r->server, &r->templateName})
        if (*text != nullptr)
            MemFree(text);
    for (void** held : {&r->component, &r->options})
        if (*held != nullptr)
            ObjRelease(held);
    delete r;
    *record = nullptr;
}

// The braces zero the record, so the openers fill in just what their mode needs and the rest stays
// null. The texts are copied because the record lives as long as the editor, well past the
// opener's call. Create takes the record over, also when it fails.
GuiReportEditorOpenRecord* NewOpenRecord(const char* server, const char* name, int32_t mode) {
    auto* r = new GuiReportEditorOpenRecord{};
    r->server = rk::Copy(server);
    r->templateName = rk::Copy(name);
    r->mode = mode;
    return r;
}

/* ---- tabs ---- */

void SelectTab(Widget, XtPointer client, XtPointer) {
    /* the client data holds the editor's index times 32 plus the tab's number */
    auto value = gsk::IndexOf(client);
    // For example 69 is editor 2 and tab 5: 69 / 32 is 2 and 69 % 32 is 5.
    if (GuiReportEditorScreen* e = EditorAt(value / 32))
        GuiSelectTab(e->tabs, value % 32);
}

// The packing that SelectTab undoes. It holds for tab numbers below 32, and AddTab gives menu
// items to tabs up to number 17, so a tab can't run over into the index.
XtPointer TabData(GuiReportEditorScreen* e, int32_t tab) {
    return gsk::IndexData(e->index * 32 + tab);
}

Widget AddViewItem(GuiReportEditorScreen* e, const char* title, const char* tip, int32_t tab) {
    Widget item = GuiBasicScreenAddViewMenuItem(e->screen, title, SelectTab, tip);
    if (item != nullptr) {
        // The screen's own helper installs SelectTab without the tab's number, so its callbacks
        // are taken off and SelectTab is put back with the packed data. With the old entry left in
        // place, SelectTab would also run with client data that it can't split properly.
        XtRemoveAllCallbacks(item, XmNactivateCallback);
        XtAddCallback(item, XmNactivateCallback, SelectTab, TabData(e, tab));
    }
    return item;
}

/* AddTab - a tab at the end with its View menu item; its content form */
Widget AddTab(GuiReportEditorScreen* e, const char* title, const char* tip) {
    const char* titles[] = {title};
    int32_t tab = GuiAddTabsToExistingTabHolder(e->tabs, 1, titles);
    // Tabs 1 and 2 are the fixed panels, so tab 3 goes with slot 0 of extraTabItems and tab 17
    // with slot 14. A number outside 3 to 17 has no slot for its menu item, and the caller gets
    // null and puts nothing in the tab.
    if (tab < 3 || tab - 3 >= 15)
        return nullptr;
    e->extraTabItems[tab - 3] = AddViewItem(e, title, tip, tab);
    return GuiGetTabForm(e->tabs, tab);
}

// Takes the editor back to its two fixed tabs. The View menu items must go with their tabs, as an
// item left behind would select a tab number that is gone or that now belongs to another panel.
void RemoveExtraTabs(GuiReportEditorScreen* e) {
    // The panels go before the tabs whose forms they were built in, so that they are still there
    // to be taken down.
    GuiSortPanelDestroy(&e->sortPanel);
    GuiFieldSelectDestroy(&e->fieldPanel);
    for (Widget& item : e->extraTabItems)
        if (item != nullptr) {
            XtDestroyWidget(item);
            item = nullptr;
        }
    GuiRemoveTabsAfter(e->tabs, 2);
    e->optionsPanels = 0;
    // The tab in front may have been one of those removed, so the filter tab is brought forward.
    GuiSelectTab(e->tabs, 1);
}

// The type's details sit two levels down, in the wrapper that the server's list holds. Both levels
// are checked by magic, and null means that the layout adds no extra tabs.
RepOutputTypeInfoO* TypeInfo(GuiReportEditorScreen* e) {
    auto* info = e->component != nullptr ? e->component->outputInfo : nullptr;
    return ObjCheckType(info, REPP_OUTPUT_TYPE_INFO_MAGIC) &&
                   ObjCheckType(info->info, REP_OUTPUT_TYPE_INFO_MAGIC)
               ? info->info
               : nullptr;
}

/* AddOptionsTabs - one tab per options screen of the output type */
void AddOptionsTabs(GuiReportEditorScreen* e) {
    ListO* screens = e->component->screens;
    if (!ObjCheckType(screens, LIST_MAGIC) || screens->first == nullptr)
        return;
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Creating %ld options panels, cuurently there are %ld tabs",
                static_cast<long>(rk::Count(screens)), static_cast<long>(GuiGetTabCount(e->tabs)));
    // A list in place of a screen is traced and skipped, and so is an item of another type without
    // a trace. The tabs follow the order of the remaining screens.
    for (ListNodeO* n = screens->first; n != nullptr; n = n->next) {
        if (ObjCheckType(n->item, LIST_MAGIC)) {
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "Unix not supporting stanza plugin screens");
            continue;
        }
        auto* screen = static_cast<PlgScreenO*>(n->item);
        if (!ObjCheckType(screen, PLG_SCREEN_MAGIC))
            continue;
        Widget tab = AddTab(e, rk::Safe(screen->title), rk::Safe(screen->title));
        if (tab == nullptr)
            continue;
        // An options screen may be larger than the tab, so its form sits in a scrolled window
        // attached to all four sides of the tab.
        Widget scrolled = XtVaCreateManagedWidget(
            "scrolledWin", xmScrolledWindowWidgetClass, tab, XmNscrollingPolicy, XmAUTOMATIC,
            XmNshadowThickness, 0, XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
            XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
        Widget form = XtVaCreateManagedWidget("Form", xmFormWidgetClass, scrolled, nullptr);
        // The panel is built on the component's own screen object. GuiReportEditorOnConfirm hands
        // that same list of screens back, which is why the component holds a copy and not the
        // output type's list.
        GuiCreatePlgScreen(form, screen, nullptr);
        e->optionsPanels++;
    }
}

/* MakeTabContexts - the panels' contexts from the component; each replaces the one before */
void MakeTabContexts(GuiReportEditorScreen* e) {
    GuiReportComponentContextO* c = e->component;
    if (c == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Unable to create tab contexts for null screen");
        return;
    }
    ScopedObject<GuiReportFilterContextO> filter;
    ObjCreate(filter.out(), GuiReportFilterContextO, GUI_REPORT_FILTER_CONTEXT_MAGIC,
              GUI_REPORT_FILTER_CONTEXT_FORMAT, MemGetDefaultPoolId());
    // The fields go to the filter, sort and field selection contexts alike, so a component whose
    // class fields have not arrived yet gives these panels none to offer.
    rk::Hold(&filter.p->fields, c->fields);
    rk::Hold(&filter.p->operators, e->operators);
    filter.p->advanced = e->advancedFilterView;
    filter.p->filters = ListNewFromPool(GUI_FILTER_TO_EDIT_MAGIC, MemGetDefaultPoolId());
    // The names are keys as well as labels: GuiReportEditorGatherTabs asks the filter tab for its
    // texts by the same three names, so a change here must be made there too.
    struct {
        const char* name;
        const char* text;
        int32_t hasCount;
    } const filters[] = {
        {"Include", c->include, 0}, {"Exclude", c->exclude, 0}, {"Condition", c->condition, 1}};
    for (const auto& f : filters) {
        ScopedObject<GuiFilterToEditO> edit;
        ObjCreate(edit.out(), GuiFilterToEditO, GUI_FILTER_TO_EDIT_MAGIC, GUI_FILTER_TO_EDIT_FORMAT,
                  MemGetDefaultPoolId());
        edit.p->name = rk::Copy(f.name);
        edit.p->text = rk::Copy(rk::Safe(f.text));
        edit.p->hasCount = f.hasCount;
        // The record count belongs to the condition alone. With conditionHits 5 its entry gets
        // count 5 and lowest 1, while Include and Exclude get 0 for both.
        edit.p->count = f.hasCount ? c->conditionHits : 0;
        edit.p->lowest = f.hasCount;
        ListAddLastItem(filter.p->filters, edit.p);
    }
    // The component's spare fields carry the contexts: spare5 the filters, spare6 the header and
    // footer, spare7 the sort order and spare4 the field selection. They outlive the scoped
    // pointers here, and GuiReportEditorLayoutTabs reads them from the same places.
    rk::Hold(reinterpret_cast<void**>(&c->spare5), static_cast<void*>(filter.p));
    ScopedObject<GuiHeaderFooterContextO> hf;
    ObjCreate(hf.out(), GuiHeaderFooterContextO, GUI_HEADER_FOOTER_CONTEXT_MAGIC,
              GUI_HEADER_FOOTER_CONTEXT_FORMAT, MemGetDefaultPoolId());
    hf.p->header = rk::Copy(c->headerName);
    hf.p->footer = rk::Copy(c->footerName);
    rk::Hold(reinterpret_cast<void**>(&c->spare6), static_cast<void*>(hf.p));
    ScopedObject<GuiReportSortContextO> sort;
    ObjCreate(sort.out(), GuiReportSortContextO, GUI_REPORT_SORT_CONTEXT_MAGIC,
              GUI_REPORT_SORT_CONTEXT_FORMAT, MemGetDefaultPoolId());
    rk::Hold(&sort.p->fields, c->fields);
    sort.p->sort = rk::Copy(rk::Safe(c->sort));
    rk::Hold(reinterpret_cast<void**>(&c->spare7), static_cast<void*>(sort.p));
    ScopedObject<GuiReportFieldSelectContextO> fields;
    ObjCreate(fields.out(), GuiReportFieldSelectContextO, GUI_REPORT_FIELD_SELECT_CONTEXT_MAGIC,
              GUI_REPORT_FIELD_SELECT_CONTEXT_FORMAT, MemGetDefaultPoolId());
    rk::Hold(&fields.p->fields, c->fields);
    fields.p->detect = 1;
    fields.p->format = rk::Copy(rk::Safe(c->format));
    rk::Hold(reinterpret_cast<void**>(&c->spare4), static_cast<void*>(fields.p));
}

// Covers the two fixed panels; the extra tabs need no switch, because without a class they are
// removed.
void SetPanelsSensitive(GuiReportEditorScreen* e, bool on) {
    GuiReportFilterTabSetSensitive(e->filterTab, on ? 1 : 0);
    on ? GuiHeaderFooterPanelEnable(e->headerFooter) : GuiHeaderFooterPanelDisable(e->headerFooter);
}

/* ---- toolbar ---- */

/* NoClassToolbar - modes 0 and 4 before a class is chosen */
void NoClassToolbar(GuiReportEditorScreen* e) {
    GuiBasicScreenT* b = e->screen;
    GuiBasicScreenModifyNewButton(b, eGuiWidgetShow);
    GuiBasicScreenModifyLoadButton(b, eGuiWidgetShow);
    GuiBasicScreenModifySaveButton(b, eGuiWidgetHide);
    GuiBasicScreenModifySaveMenuItem(b, eGuiWidgetDisable);
    GuiBasicScreenModifyRunButton(b, eGuiWidgetHide);
    // Modes 0, 1 and 2 have no extra button, and modes 0 and 1 have no Save To Job item, so both
    // are tested before use.
    if (e->extraButton != nullptr)
        XtUnmapWidget(e->extraButton);
    if (e->saveToJobItem != nullptr)
        XtSetSensitive(e->saveToJobItem, False);
    SetPanelsSensitive(e, false);
    GuiBasicScreenModifyJobTitle(b, eGuiWidgetDisable);
    RemoveExtraTabs(e);
    XtSetSensitive(e->outputTypeItem, False);
    e->hasClass = 0;
    GuiBasicScreenRedrawToolbar(b);
}

/* ClassToolbar - the toolbar of the mode once a class is there */
void ClassToolbar(GuiReportEditorScreen* e) {
    GuiBasicScreenT* b = e->screen;
    const int32_t mode = Mode(e);
    // Modes 1 and 2 had their New and Load buttons removed by SetUpToolbar, so they are left out
    // here.
    if (mode == 0 || mode == 3 || mode == 4) {
        GuiBasicScreenModifyNewButton(b, eGuiWidgetShow);
        GuiBasicScreenModifyLoadButton(b, eGuiWidgetShow);
    }
    GuiBasicScreenModifySaveButton(b, eGuiWidgetShow);
    GuiBasicScreenModifySaveMenuItem(b, eGuiWidgetEnable);
    GuiBasicScreenModifyRunButton(b, eGuiWidgetShow);
    if (e->extraButton != nullptr)
        XtMapWidget(e->extraButton);
    if (e->saveToJobItem != nullptr)
        XtSetSensitive(e->saveToJobItem, True);
    SetPanelsSensitive(e, true);
    GuiBasicScreenModifyJobTitle(b, eGuiWidgetEnable);
    e->hasClass = 1;
    // Marks mode 4 as done, so that AfterClassFields doesn't repeat this for the next class or
    // template.
    if (mode == 4)
        e->toolbarSet = 1;
    GuiBasicScreenRedrawToolbar(b);
}

/* SetUpToolbar - the buttons' callbacks, tips and icons of the editor's mode */
void SetUpToolbar(GuiReportEditorScreen* e) {
    GuiBasicScreenT* b = e->screen;
    auto icon = [](const char* const* data) { return const_cast<char**>(data); };
    switch (Mode(e)) {
    case 0:
        GuiBasicScreenAddNewCallback(b, GuiReportEditorOnNew,
                                     LocaleGetStaticString("New report component", 4302));
        GuiBasicScreenAddLoadCallback(b, GuiReportEditorOnLoad,
                                      LocaleGetStaticString("Load report component", 4303));
        GuiBasicScreenAddSaveCallback(b, GuiReportEditorSave,
                                      LocaleGetStaticString("Save report component", 4304));
        GuiBasicScreenAddRunCallback(b, GuiReportEditorOnSetOutputType,
                                     LocaleGetStaticString("Set output type", 4305));
        GuiBasicScreenSetButtonIcon(b, 3, icon(repicons::kOutputTypeIcon));
        NoClassToolbar(e);
        // Leaves before the server choice is locked below, as mode 0 is the one mode in which the
        // user may move to another server.
        return;
    case 1:
        GuiBasicScreenModifyNewButton(b, eGuiWidgetRemove);
        GuiBasicScreenModifyLoadButton(b, eGuiWidgetRemove);
        // In place, nothing is saved as a template: Save's button sets the output type and Run's
        // confirms the edit.
        GuiBasicScreenAddSaveCallback(b, GuiReportEditorOnSetOutputType,
                                      LocaleGetStaticString("Set output type", 4318));
        GuiBasicScreenSetButtonIcon(b, 2, icon(repicons::kOutputTypeIcon));
        GuiBasicScreenAddRunCallback(b, GuiReportEditorOnConfirm,
                                     LocaleGetStaticString("Confirm component editing", 4319));
        GuiBasicScreenSetButtonIcon(b, 3, icon(repicons::kConfirmIcon));
        break;
    case 2:
        GuiBasicScreenModifyNewButton(b, eGuiWidgetRemove);
        GuiBasicScreenModifyLoadButton(b, eGuiWidgetRemove);
        // A job's component is saved straight to the job, so Save's button does that and Run's
        // sets the output type.
        GuiBasicScreenAddSaveCallback(b, GuiReportEditorOnSaveToJob,
                                      LocaleGetStaticString("Save to job", 4307));
        GuiBasicScreenSetButtonIcon(b, 2, icon(repicons::kSaveToJobIcon));
        GuiBasicScreenAddRunCallback(b, GuiReportEditorOnSetOutputType,
                                     LocaleGetStaticString("Set output type", 4308));
        GuiBasicScreenSetButtonIcon(b, 3, icon(repicons::kOutputTypeIcon));
        e->saveToJobItem = GuiBasicScreenAddFileMenuItem(b, LocaleGetStaticString("Save To Job", 4306),
                                                         GuiReportEditorOnSaveToJob, nullptr);
        break;
    default: {
        // Modes 3 and 4 get the same buttons and differ in the numbers of their texts; mode 4
        // shares 4302 and 4303 with mode 0. Here Save and Run are both taken, so setting the
        // output type needs an extra button.
        const bool three = Mode(e) == 3;
        GuiBasicScreenAddNewCallback(b, GuiReportEditorOnNew,
                                     three ? LocaleGetStaticString("New report component", 4312)
                                           : LocaleGetStaticString("New report component", 4302));
        GuiBasicScreenAddLoadCallback(b, GuiReportEditorOnLoad,
                                      three ? LocaleGetStaticString("Load report component", 4313)
                                            : LocaleGetStaticString("Load report component", 4303));
        GuiBasicScreenAddSaveCallback(b, GuiReportEditorSave,
                                      three ? LocaleGetStaticString("Save report component", 4314)
                                            : LocaleGetStaticString("Save report component", 4317));
        GuiBasicScreenAddRunCallback(b, GuiReportEditorOnSaveToJob,
                                     three ? LocaleGetStaticString("Save to job", 4310)
                                           : LocaleGetStaticString("Save To Job", 4315));
        GuiBasicScreenSetButtonIcon(b, 3, icon(repicons::kSaveToJobIcon));
        e->saveToJobItem = GuiBasicScreenAddFileMenuItem(b,
                                                         three ? LocaleGetStaticString("Save To Job", 4309)
                                                               : LocaleGetStaticString("Save To Job", 4315),
                                                         GuiReportEditorOnSaveToJob, nullptr);
        e->extraButton = GuiBasicScreenAddToolbarButton(
            b, nullptr, icon(repicons::kOutputTypeIcon), "setOutputType", GuiReportEditorOnSetOutputType,
            three ? LocaleGetStaticString("Set output type", 4311)
                  : LocaleGetStaticString("Set output type", 4316));
        break;
    }
    }
    /* A job's or a report's component stays on the server it was opened for. */
    GuiBasicScreenModifyServerCombo(e->screen, 2);
    GuiBasicScreenDisableServerCombo(e->screen);
    // Mode 4 still has to ask for a class. Modes 1, 2 and 3 are opened on something that brings
    // its class along, so they start with the full toolbar.
    if (Mode(e) == 4)
        NoClassToolbar(e);
    else
        ClassToolbar(e);
}

/* Build - the tab holder, its two fixed panels, the menus and the toolbar of the mode */
bool Build(GuiReportEditorScreen* e) {
    GuiBasicScreenT* b = e->screen;
    GuiBasicScreenSelectServer(b, e->open->server, 0);
    Widget pane = nullptr;
    GuiBasicScreenGetContentPane(&pane, b);
    const char* titles[] = {LocaleGetStaticString("Filter", 4320),
                            LocaleGetStaticString("Header/footer", 4321)};
    e->tabs = GuiCreateTabs(pane, 2, titles);
    if (e->tabs == nullptr)
        return false;
    // Tabs count from 1, so form 1 is the filter's and form 2 the header and footer's, in the
    // order of the titles above.
    e->filterTab =
        GuiReportFilterTabCreate(GuiGetTabForm(e->tabs, 1), e->index, e->open->server, ShellOf(e), Busy(e));
    // Kept closed until a toolbar state with a class opens it, so no filter is typed for a
    // component without a class.
    GuiReportFilterTabSetSensitive(e->filterTab, 0);
    AddViewItem(e, LocaleGetStaticString("Filter", 4320), LocaleGetStaticString("Select filter tab", 4322),
                1);
    const char* defaults = LocaleGetStaticString("Default", 4323);
    e->headerFooter = GuiHeaderFooterPanelCreate(GuiGetTabForm(e->tabs, 2), e->index, e->open->server,
                                                 ShellOf(e), Busy(e), defaults, defaults, 2);
    AddViewItem(e, LocaleGetStaticString("Header/footer", 4321),
                LocaleGetStaticString("Choose the header and footer for the report component", 4324), 2);
    GuiBasicScreenModifyEditMenu(b, eGuiWidgetRemove);
    GuiBasicScreenSetAcceptMenuLabel(b, LocaleGetStaticString("Options", 4326));
    e->outputTypeItem = GuiBasicScreenAddAcceptMenuItem(
        b, LocaleGetStaticString("Output type", 4325), GuiReportEditorOnSetOutputType,
        LocaleGetStaticString("Set the output type for this component", 4327));
    XtSetSensitive(e->outputTypeItem, False);
    GuiBasicScreenSetServerCallback(b, GuiReportEditorOnServerChanged);
    // The window's close and the code's own closing both end in GuiReportEditorDestroy, so the
    // release of an editor is written once.
    GuiBasicScreenSetCloseCallback(b, GuiReportEditorDestroy);
    GuiBasicScreenSetJobTitleLabel(b, LocaleGetStaticString("Component Title", 4328));
    GuiBasicScreenModifyJobTitle(b, eGuiWidgetDisable);
    GuiBasicScreenSetSize(b, 960, 700);
    SetUpToolbar(e);
    // The general information reply brings output types too. Both replies store their list, and in
    // mode 1 both run GuiReportEditorSetUpInPlace, so either may come first.
    SendIdRequest(e, REPP_GET_OUTPUT_TYPES_REQUEST_MSG, REPP_GET_OUTPUT_TYPES_REQUEST_MAGIC,
                  REPP_GET_OUTPUT_TYPES_REQUEST_FORMAT);
    return true;
}

/* Create - an editor for an open record, or null */
GuiReportEditorScreen* Create(GuiReportEditorOpenRecord* open) {
    if (gEditors == nullptr) {
        gEditors = GuiIndexedListCreate();
        GuiIndexedListSetCapacity(gEditors, kCapacity);
    }
    // With four editors open the fifth gets a bell and a warning, or just null when no application
    // shell is set yet.
    if (gOpen >= kCapacity || GuiIndexedListGetFreeCapacity(gEditors) == 0) {
        if (gAppShell != nullptr) {
            XBell(XtDisplay(gAppShell), 100);
            GuiDisplayDialogBox(GUI_DIALOG_WARNING, gAppShell,
                                LocaleGetStaticString("Too many report component screens open", 4301),
                                nullptr);
        }
        FreeOpenRecord(&open);
        return nullptr;
    }
    auto* e = new GuiReportEditorScreen{};
    e->index = GuiIndexedListAddItem(gEditors, e);
    // Valid indexes start at 1, so a smaller value means that the list didn't take the editor.
    if (e->index < 1) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "failed to add component editor screen to screen list");
        FreeOpenRecord(&open);
        delete e;
        return nullptr;
    }
    // From here on the editor counts as open, and a failure has to undo both the count and the
    // list entry.
    gOpen++;
    e->open = open;
    e->inPlace = open->mode == 1;
    // The editor goes into the list before its screen is made, because the index is the client
    // data that the screen is created with.
    e->screen = GuiBasicScreenCreate(gAppShell, gsk::IndexData(e->index),
                                     LocaleGetStaticString("Report component editor", 4300));
    if (e->screen == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to create basic screen");
        GuiIndexedListRemoveItem(gEditors, e->index);
        gOpen--;
        FreeOpenRecord(&e->open);
        delete e;
        return nullptr;
    }
    // The opener's window is shown busy while the editor is built. The count is local, so the two
    // calls must stay paired within this function.
    int32_t openerBusy = 0;
    if (open->openerShell != nullptr)
        GuiBusyWindow(open->openerShell, &openerBusy);
    // The server list is brought up to date before Build selects the record's server in it.
    GuiBasicScreenRefreshServers(e->screen);
    Build(e);
    std::memset(e->extraTabItems, 0, sizeof e->extraTabItems);
    e->disabled = 0;
    // Called by hand for the server that Build selected. This gives the editor its first component
    // and sends the general information request, whose reply starts the work of the mode.
    GuiReportEditorOnServerChanged(nullptr, gsk::IndexData(e->index), nullptr);
    GuiBasicScreenDisplay(e->screen);
    if (open->openerShell != nullptr)
        GuiUnbusyWindow(open->openerShell, &openerBusy);
    return e;
}

/* ---- replies ---- */

ObjStringO* ClassName(ListNodeO* node) {
    auto* info = static_cast<RepClassInfoO*>(node->item);
    return ObjCheckType(info, REP_CLASS_INFO_MAGIC) ? ObjStringNew(rk::Safe(info->niceName)) : nullptr;
}

/* The first two fields of a template description: its name and its nice name. */
struct TemplateDescription {
    char* name;
    char* niceName;
};

// The user sees the nice name, while TemplateChosen sends the plain name to the server.
ObjStringO* TemplateNiceName(ListNodeO* node) {
    auto* d = static_cast<TemplateDescription*>(node->item);
    return d != nullptr ? ObjStringNew(rk::Safe(d->niceName)) : nullptr;
}

ObjStringO* OutputTypeName(ListNodeO* node) {
    auto* t = static_cast<ReppOutputTypeInfoO*>(node->item);
    return ObjCheckType(t, REPP_OUTPUT_TYPE_INFO_MAGIC) && ObjCheckType(t->info, REP_OUTPUT_TYPE_INFO_MAGIC)
               ? ObjStringNew(rk::Safe(t->info->displayName))
               : nullptr;
}

/* CopyScreens - a copy of an output type's options screens, or an empty list */
ListO* CopyScreens(ListO* screens) {
    ListO* copy = nullptr;
    if (ObjCheckType(screens, LIST_MAGIC) && ObjDuplicate(reinterpret_cast<void**>(&copy), screens) == 1 &&
        copy != nullptr)
        return copy;
    return ListNewFromPool(0, MemGetDefaultPoolId());
}

// Starts a new component for the class and asks for its fields. The tabs still show the previous
// component until the fields reply reaches GuiReportEditorOnNewClassFields.
void ClassChosen(void* client, void* item, ListO*) {
    GuiReportEditorScreen* e = Editor(static_cast<XtPointer>(client));
    auto* info = static_cast<RepClassInfoO*>(item);
    if (e == nullptr || !ObjCheckType(info, REP_CLASS_INFO_MAGIC))
        return;
    ScopedObject<ReppOutputTypeInfoO> type;
    // The server's default output type is tried first, then type 1. If neither is in the list the
    // choice is dropped and the present component stays.
    if (GuiFindRepPOutputTypeInList(type.out(), e->defaultOutputType, e->outputTypes) != 1 &&
        GuiFindRepPOutputTypeInList(type.out(), 1, e->outputTypes) != 1)
        return;
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "User chose class %s", rk::Safe(info->niceName));
    // GuiReportEditorOnClassFields tells a new component from a loaded one by loadingTemplate. A
    // template left over from an unfinished load would send this class's fields down the wrong
    // path.
    if (e->loadingTemplate != nullptr)
        ObjRelease(&e->loadingTemplate);
    ScopedObject<GuiReportComponentContextO> c;
    if (GuiReportsNewComponentContextObject(c.out()) != 1)
        return;
    // GuiReportEditorSave sends the component's details object to the server. A loaded component
    // brings one along, so a new one gets its own here, with an empty file name and text.
    ObjCreate(&c.p->details, ReppTemplateDetailsO, REPP_TEMPLATE_DETAILS_MAGIC, REPP_TEMPLATE_DETAILS_FORMAT,
              MemGetDefaultPoolId());
    ObjCreate(&c.p->details->tmpl, RepTemplateO, REP_TEMPLATE_MAGIC, REP_TEMPLATE_FORMAT,
              MemGetDefaultPoolId());
    c.p->details->tmpl->fileName = ObjStringNew("");
    c.p->details->tmpl->text = ObjStringNew("");
    c.p->details->screens = ListNewFromPool(0, MemGetDefaultPoolId());
    c.p->screens = CopyScreens(type.p->screens);
    c.p->outputType = type.p->info->id;
    rk::Hold(&c.p->outputInfo, type.p);
    rk::SetString(&c.p->className, info->niceName);
    // Takes the place of the former component before the request goes out, because the reply
    // handler puts the fields into e->component.
    rk::Hold(&e->component, c.p);
    GuiSelectTab(e->tabs, 1);
    GuiBasicScreenModifyJobTitle(e->screen, eGuiWidgetEnable);
    ScopedObject<ReppGetClassFieldsRequestO> body;
    if (ObjCreate(body.out(), ReppGetClassFieldsRequestO, REPP_GET_CLASS_FIELDS_REQUEST_MAGIC,
                  REPP_GET_CLASS_FIELDS_REQUEST_FORMAT, MemGetDefaultPoolId())) {
        body.p->className = rk::Copy(info->niceName);
        Send(e, REPP_GET_CLASS_FIELDS_REQUEST_MSG, body.p);
    }
}

void TemplateChosen(void* client, void* item, ListO*) {
    GuiReportEditorScreen* e = Editor(static_cast<XtPointer>(client));
    auto* d = static_cast<TemplateDescription*>(item);
    if (e == nullptr || d == nullptr)
        return;
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Requesting selected template from server");
    GuiReportEditorRequestTemplate(e, d->name);
}

// Changes the type of the present component and keeps its filters, fields and texts.
// GuiReportEditorOnSetOutputType gathered the tabs before it opened the chooser, so the layout
// below shows what the user had typed.
void OutputTypeChosen(void* client, void* item, ListO*) {
    GuiReportEditorScreen* e = Editor(static_cast<XtPointer>(client));
    auto* type = static_cast<ReppOutputTypeInfoO*>(item);
    if (e == nullptr || e->component == nullptr)
        return;
    if (!ObjCheckType(type, REPP_OUTPUT_TYPE_INFO_MAGIC) ||
        !ObjCheckType(type->info, REP_OUTPUT_TYPE_INFO_MAGIC)) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "expecting RepPOutputTypeInfoO got something else");
        return;
    }
    // Choosing the present type again changes nothing, which also keeps its options screens with
    // the values they have.
    if (type->info->id == e->component->outputType)
        return;
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "New output type '%s' has been selected",
                rk::Safe(type->info->displayName));
    e->component->outputType = type->info->id;
    rk::Hold(&e->component->outputInfo, type);
    // The copy is made before the old list is released and put in its place. The layout reads both
    // outputInfo and screens, so the two must belong to the same type.
    ListO* screens = CopyScreens(type->screens);
    if (e->component->screens != nullptr)
        ObjRelease(&e->component->screens);
    e->component->screens = screens;
    GuiReportEditorLayoutTabs(e);
    GuiSelectTab(e->tabs, 1);
}

/* AfterClassFields - the toolbar of the mode with a class, as choosing or loading gives it */
void AfterClassFields(GuiReportEditorScreen* e) {
    // Mode 0 does this for each class or template, because a change of server puts its toolbar
    // back to the state without a class. Mode 4 needs it once. Modes 1, 2 and 3 got this toolbar
    // when they were built.
    if (Mode(e) == 0 || (Mode(e) == 4 && !e->toolbarSet))
        ClassToolbar(e);
}

// A failed save is traced and leaves the editor open with its values. On success the component
// takes the name that the server saved it under, and the mode decides whether the editor closes. A
// closed editor is reported through closed, because e is deleted by then.
void OnSaved(GuiReportEditorScreen* e, ReppSaveTemplateReplyO* r, bool* closed) {
    if (!ObjCheckType(r, REPP_SAVE_TEMPLATE_REPLY_MAGIC) || !r->success) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to save template");
        return;
    }
    GuiReportComponentContextO* c = e->component;
    if (c != nullptr) {
        rk::SetString(&c->fileName, r->name);
        rk::SetString(&c->loadedNiceName, c->niceName);
    }
    if (r->flag == 1)
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Ask user if want to overwrite existing template");
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Calling back to job editor");
    const int32_t mode = Mode(e);
    if (mode == 1)
        return;
    // In mode 3 with saveToJob 0 the user gets the success box and goes on editing; with saveToJob
    // 1 the job gets the template's name and the editor closes. Mode 2 closes in both cases.
    if (mode == 2 || ((mode == 3 || mode == 4) && e->saveToJob)) {
        if (e->open->callback != nullptr)
            e->open->callback(0, e->open->callerContext, r->name);
        // This runs the opener's callback a second time, with a null result, as the sign that the
        // editor is gone. The name must therefore be passed on first.
        GuiReportEditorDestroy(nullptr, gsk::IndexData(e->index), nullptr);
        *closed = true;
        return;
    }
    std::string text = std::string(c != nullptr ? rk::Safe(c->niceName) : "") +
                       LocaleGetStaticString(" saved successfully", 4345);
    GuiDisplayDialogBox(GUI_DIALOG_INFORMATION, Shell(e), text.c_str(), Busy(e));
}

// The reply that makes an editor usable. It stores the output types and operators that later
// layouts need, then starts the mode's first step; mode 0 has none and waits for the user.
void OnGeneralInfo(GuiReportEditorScreen* e, ReppGetGeneralInfoReplyO* r) {
    if (!ObjCheckType(r, REPP_GET_GENERAL_INFO_REPLY_MAGIC) || !r->success) {
        std::string text =
            std::string(LocaleGetStaticString(
                "Failed to get general reporting information from server. The returned error was : \n",
                4342)) +
            (r != nullptr ? rk::Safe(r->error) : "");
        GuiDisplayDialogBox(GUI_DIALOG_FAILURE, Shell(e), text.c_str(), Busy(e));
        // Without output types and operators the editor can't work, so its screen is closed for
        // input. A later success, for example after another server was chosen, opens it again.
        GuiBasicScreenDisable(e->screen);
        e->disabled = 1;
        ModuleTrace(1, 0, TRACE_ALWAYS, "Request for general info from reports plugin failed");
        return;
    }
    rk::Hold(&e->outputTypes, r->types);
    rk::Hold(&e->operators, r->operators);
    e->advancedFilterView = r->advanced;
    e->defaultOutputType = r->defaultType;
    if (e->disabled) {
        GuiBasicScreenEnable(e->screen);
        e->disabled = 0;
    }
    // The stored types must be in place by now: in-place editing looks its output type up in them,
    // and a loaded template is matched with them once its fields arrive.
    switch (Mode(e)) {
    case 1:
        GuiReportEditorSetUpInPlace(e);
        break;
    case 2:
    case 3:
        GuiReportEditorRequestTemplate(e, e->open->templateName);
        break;
    case 4:
        // A new job component begins with the class chooser, as if the user had pressed New.
        GuiReportEditorOnNew(nullptr, gsk::IndexData(e->index), nullptr);
        break;
    default:
        break;
    }
}

/* SetWindowTitle - in place: the base title with the class */
void SetWindowTitle(GuiReportEditorScreen* e) {
    // GuiReportEditorSetUpInPlace can run twice for one editor, once per reply that brings output
    // types. Starting from the kept base title stops the class from being added twice: base
    // "Editor" and class "Job" give "Editor (Class:Job)" both times.
    if (gBaseTitle.empty()) {
        PoolString title(GuiBasicScreenGetTitle(e->screen));
        gBaseTitle = rk::Safe(title.p);
    }
    std::string text =
        gBaseTitle + " (" + LocaleGetStaticString("Class", 4341) + ":" +
        (e->component != nullptr && e->component->className != nullptr ? e->component->className : "(null)") +
        ")";
    GuiBasicScreenSetTitle(e->screen, text.c_str());
}

/* The report job editor's openers: its record and its done routine ride in one context, which
   goes when the editor does. */
struct JobEditorLink {
    void* editor;
    GuiComponentEditorDoneT done;
};

// Called once with the template's name when a save goes to the job, and once with null when the
// editor closes. The null call is the last, so the link is deleted there and must not be used
// afterwards.
void JobEditorCallback(int32_t, void* context, void* result) {
    auto* link = static_cast<JobEditorLink*>(context);
    if (link == nullptr)
        return;
    link->done(link->editor, static_cast<const char*>(result));
    if (result == nullptr)
        delete link;
}

// Does the shared part of the three job openers. Without a done routine no editor is opened,
// because JobEditorCallback calls it without a test.
template <class Open> void* OpenForJob(Open open, void* editor, GuiComponentEditorDoneT done) {
    if (done == nullptr)
        return nullptr;
    auto* link = new JobEditorLink{editor, done};
    GuiReportEditorScreen* screen = open(link);
    // A null screen means that Create failed and the callback did not run, so the link is still
    // ours. With a screen, the link belongs to JobEditorCallback.
    if (screen == nullptr)
        delete link;
    return screen;
}

// The second argument is there for the common signature; a new component has no name yet.
void* OpenNewJobComponent(const char* server, const char*, void* editor, GuiComponentEditorDoneT done) {
    return OpenForJob(
        [&](JobEditorLink* link) { return GuiOpenReportEditorForNewJobComponent(server, link, JobEditorCallback); },
        editor, done);
}

void* OpenJobComponent(const char* server, const char* name, void* editor, GuiComponentEditorDoneT done) {
    return OpenForJob(
        [&](JobEditorLink* link) {
            return GuiOpenReportEditorForJobComponent(server, name, link, JobEditorCallback);
        },
        editor, done);
}

// Needs no link: the caller's context and routine go straight into the record, and the routine
// gets a GuiReportEditorConfirmed or null as its result.
void* OpenInPlace(const char* server, const char* title, void* component, void* options, void* context,
                  GuiInPlaceEditedT edited) {
    return GuiOpenReportEditorInPlace(server, title, component, options, context, edited);
}

void* OpenTemplateForJob(const char* server, const char* name, void* editor, GuiComponentEditorDoneT done) {
    return OpenForJob(
        [&](JobEditorLink* link) { return GuiOpenReportEditorForTemplate(server, name, link, JobEditorCallback); },
        editor, done);
}

} // namespace

extern "C" {

/* GuiReportEditorChooseClass - the classes reply: the class chooser, or the failure box */
void GuiReportEditorChooseClass(GuiReportEditorScreen* e, ReppIdListReplyO* r) {
    if (!ObjCheckType(r, REPP_GET_CLASSES_REPLY_MAGIC) || !r->success) {
        GuiDisplayDialogBox(GUI_DIALOG_FAILURE, Shell(e), LocaleGetStaticString("Failed to get classes", 4343),
                            Busy(e));
        ModuleTrace(1, 0, TRACE_ALWAYS, "Request for available report classes failed.");
        return;
    }
    GuiDisplayStringChooser(Shell(e), Busy(e), gsk::IndexData(e->index),
                            LocaleGetStaticString("Choose new report's class", 4338),
                            static_cast<ListO*>(r->result), ClassName, ClassChosen, 0);
}

/* GuiReportEditorChooseTemplate - the template list reply: the template chooser */
void GuiReportEditorChooseTemplate(GuiReportEditorScreen* e, ReppIdListReplyO* r) {
    auto* list = r != nullptr ? static_cast<ListO*>(r->result) : nullptr;
    if (!ObjCheckType(r, REPP_GET_TEMPLATE_LIST_REPLY_MAGIC) || !r->success)
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to get template names");
    else if (!ObjCheckType(list, LIST_MAGIC) || list->first == nullptr)
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Null or empty template list");
    else
        GuiDisplayStringChooser(Shell(e), Busy(e), gsk::IndexData(e->index),
                                LocaleGetStaticString("Choose a template to load", 4339), list,
                                TemplateNiceName, TemplateChosen, 0);
}

/* GuiReportEditorOnClassFields - the class fields reply: a failure closes the editor on OK;
   the fields go to the new component or to the template being loaded. 1 when the editor is
   going. */
int32_t GuiReportEditorOnClassFields(GuiReportEditorScreen* e, ReppIdListReplyO* r) {
    if (!ObjCheckType(r, REPP_GET_CLASS_FIELDS_REPLY_MAGIC) || !r->success || e->component == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to get fields for class");
        GuiDisplayDialogBoxWithOkCB(
            GUI_DIALOG_FAILURE, Shell(e), LocaleGetStaticString("Failed to get fields for class", 4344),
            nullptr,
            [](void* data) { GuiReportEditorDestroy(nullptr, static_cast<XtPointer>(data), nullptr); },
            gsk::IndexData(e->index));
        // Makes GuiReportEditorProcessResults leave the editor's busy state as it is.
        return 1;
    }
    auto* fields = static_cast<ListO*>(r->result);
    if (e->loadingTemplate == nullptr)
        GuiReportEditorOnNewClassFields(e, fields);
    else
        GuiReportEditorOnLoadedClassFields(e, fields);
    return 0;
}

/* GuiReportEditorOnNewClassFields - a new component's class fields: its tabs for the class */
void GuiReportEditorOnNewClassFields(GuiReportEditorScreen* e, ListO* fields) {
    if (e == nullptr || e->component == nullptr)
        return;
    // Stored before the layout, which hands the fields to the filter, sort and field selection
    // contexts.
    rk::Hold(&e->component->fields, fields);
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Got class fields for new component");
    AfterClassFields(e);
    // A new component starts without a title, so the user has to enter one before
    // GuiReportEditorSave accepts it.
    GuiBasicScreenSetJobTitle(e->screen, "");
    GuiReportEditorLayoutTabs(e);
}

/* GuiReportEditorOnLoadedClassFields - the loading template's class fields: a component filled
   from the template, its tabs and its title */
void GuiReportEditorOnLoadedClassFields(GuiReportEditorScreen* e, ListO* fields) {
    if (e == nullptr || e->loadingTemplate == nullptr)
        return;
    ReppTemplateDetailsO* details = e->loadingTemplate;
    GuiReportComponentContextO* c = e->component;
    // The working pointer gets a reference of its own. The failure branch can then release c, and
    // the editor keeps the component it had before.
    ObjIncRefCount(c);
    if (GuiReportsComponentLoadGotFields(&c, details, fields, e->outputTypes) == 1) {
        // The pointer is cleared without a release, as the reference went along with the
        // component. Null also makes the next fields reply count as one for a new component.
        e->loadingTemplate = nullptr; /* taken over with the new component */
        if (e->component != nullptr)
            ObjRelease(&e->component);
        e->component = c;
    } else {
        ObjRelease(&c);
        ObjRelease(&e->loadingTemplate);
        return;
    }
    GuiReportEditorLayoutTabs(e);
    AfterClassFields(e);
    GuiBasicScreenSetJobTitle(e->screen, rk::Safe(e->component->niceName));
}

/* GuiReportEditorOnTemplate - a template reply: its class's fields are asked for, or the user
   is told it has no class */
void GuiReportEditorOnTemplate(GuiReportEditorScreen* e, ReppIdListReplyO* r) {
    auto* details = r != nullptr ? static_cast<ReppTemplateDetailsO*>(r->result) : nullptr;
    if (!ObjCheckType(r, REPP_GET_TEMPLATE_REPLY_MAGIC) || !r->success ||
        !ObjCheckType(details, REPP_TEMPLATE_DETAILS_MAGIC)) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to load template. Giving up.");
        return;
    }
    ScopedObject<ObjStringO> className;
    // The class is stored as a parameter in the template's text, so it has to be read out before
    // its fields can be asked for. A missing parameter, a null string and an empty one are treated
    // alike.
    if (RepTemplateGetParamUsingArray(className.out(), details->tmpl, RepGetStdParamInformation(), "class") !=
            1 ||
        className.p == nullptr || rk::Safe(ObjGetString(className.p))[0] == '\0') {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Attempt to load template with no class name");
        GuiDisplayDialogBox(GUI_DIALOG_INFORMATION, Shell(e),
                            LocaleGetStaticString("Failed to load component - no class name", 4340), Busy(e));
        return;
    }
    // Must be set before the fields reply comes, because that reply carries no sign that it
    // belongs to a load.
    rk::Hold(&e->loadingTemplate, details);
    ScopedObject<ReppGetClassFieldsRequestO> body;
    if (ObjCreate(body.out(), ReppGetClassFieldsRequestO, REPP_GET_CLASS_FIELDS_REQUEST_MAGIC,
                  REPP_GET_CLASS_FIELDS_REQUEST_FORMAT, MemGetDefaultPoolId())) {
        body.p->className = rk::Copy(ObjGetString(className.p));
        Send(e, REPP_GET_CLASS_FIELDS_REQUEST_MSG, body.p);
    }
}


/* GuiReportEditorSetParentShell - the application shell the editors and their warnings use */
void GuiReportEditorSetParentShell(Widget shell) {
    gAppShell = shell;
}

/* GuiInitReportEditor - the start-up's initialiser: the application shell kept */
void GuiInitReportEditor(Widget parent) {
    GuiReportEditorSetParentShell(parent);
    gGuiOpenReportEditorForNewJobComponent = OpenNewJobComponent;
    gGuiOpenReportEditorForJobComponent = OpenJobComponent;
    gGuiOpenReportEditorForTemplate = OpenTemplateForJob;
    gGuiOpenReportEditorInPlace = OpenInPlace;
}

// Mode 0: no callback and no context, so nobody is told when it closes. It is the one opener that
// passes a shell to be shown busy during the build.
GuiReportEditorScreen* GuiOpenReportEditor(const char* server, Widget openerShell) {
    GuiReportEditorOpenRecord* r = NewOpenRecord(server, nullptr, 0);
    r->openerShell = openerShell;
    return Create(r);
}

// Mode 2: the name is the template to load, requested once the general information has arrived. A
// successful save hands the saved name to the callback and closes the editor.
GuiReportEditorScreen* GuiOpenReportEditorForJobComponent(const char* server, const char* name,
                                                          void* callerContext,
                                                          GuiReportEditorCallbackT callback) {
    GuiReportEditorOpenRecord* r = NewOpenRecord(server, name, 2);
    r->callerContext = callerContext;
    r->callback = callback;
    return Create(r);
}

// Mode 3: loads the named template like mode 2, but the user may also save it as a template and
// stay, or start on another one.
GuiReportEditorScreen* GuiOpenReportEditorForTemplate(const char* server, const char* name,
                                                      void* callerContext,
                                                      GuiReportEditorCallbackT callback) {
    GuiReportEditorOpenRecord* r = NewOpenRecord(server, name, 3);
    r->callerContext = callerContext;
    r->callback = callback;
    return Create(r);
}

// Mode 4: has no template name, and the class chooser comes up as soon as the general information
// has arrived.
GuiReportEditorScreen* GuiOpenReportEditorForNewJobComponent(const char* server, void* callerContext,
                                                             GuiReportEditorCallbackT callback) {
    GuiReportEditorOpenRecord* r = NewOpenRecord(server, nullptr, 4);
    r->callerContext = callerContext;
    r->callback = callback;
    return Create(r);
}

// Mode 1: the title travels in the record's templateName and becomes the job title. The component
// and the options are held for the editor's life. The opener's context goes into callbackContext,
// which GuiReportEditorOnConfirm requires.
GuiReportEditorScreen* GuiOpenReportEditorInPlace(const char* server, const char* title, void* component,
                                                  void* options, void* callbackContext,
                                                  GuiReportEditorCallbackT callback) {
    GuiReportEditorOpenRecord* r = NewOpenRecord(server, title, 1);
    rk::Hold(&r->component, component);
    rk::Hold(&r->options, options);
    r->callbackContext = callbackContext;
    r->callback = callback;
    return Create(r);
}

/* GuiCloseAllReportEditorScreens - at log off: every editor closed, and so destroyed */
void GuiCloseAllReportEditorScreens(void) {
    // Walks the indexes and not the list's items, because closing an editor removes it from the
    // list during the loop. Indexes without an editor are skipped.
    for (int32_t index = 1; gEditors != nullptr && index <= kCapacity; index++)
        if (GuiReportEditorScreen* e = EditorAt(index))
            GuiBasicScreenClose(e->screen, 1);
}

/* GuiReportEditorOnServerChanged - a server chosen: checked, a new component, its information asked */
void GuiReportEditorOnServerChanged(Widget, XtPointer client, XtPointer) {
    GuiReportEditorScreen* e = Editor(client);
    if (e == nullptr)
        return;
    const char* server = Server(e);
    // No server is chosen yet, so there is nothing to ask.
    if (server == nullptr || *server == '\0')
        return;
    const int32_t major = MachInfoHVVersionMajor(server);
    if (major < kLowestVersion) {
        std::string text =
            std::string(LocaleGetStaticString("Server selection for component screen was version ", 4351)) +
            std::to_string(major);
        GuiDisplayDialogBox(GUI_DIALOG_WARNING, gAppShell, text.c_str(), nullptr);
        const char* last = GuiBasicScreenGetLastServerName(e->screen);
        if (last != nullptr && *last != '\0') {
            // The name comes from the screen's own record of its last server, so it is copied
            // before the call that changes the selection.
            std::string previous = last;
            GuiBasicScreenSelectServer(e->screen, previous.c_str(), 0);
        }
        // A refused server leaves the component and the tabs untouched and sends no request.
        return;
    }
    ScopedObject<GuiReportComponentContextO> c;
    if (GuiReportsNewComponentContextObject(c.out()) == 1)
        rk::Hold(&e->component, c.p);
    GuiReportEditorLayoutTabs(e);
    // Comes after the layout on purpose: the layout makes the output type item sensitive, and this
    // closes it again until a class is chosen.
    if (Mode(e) == 0)
        NoClassToolbar(e);
    GuiSelectTab(e->tabs, 1);
    GuiHeaderFooterPanelChangeServer(e->headerFooter, server);
    GuiReportFilterTabChangeServer(e->filterTab, server);
    GuiBasicScreenSetJobTitle(e->screen, "");
    // This request has no body; the server that Send reads from the screen is enough.
    if (Send(e, REPP_GET_GENERAL_INFO_REQUEST_MSG, nullptr))
        ModuleTrace(1, 0, TRACE_LIBNORMAL,
                    "Sent request to reports plugin on '%s' for general reports system information", server);
}

/* GuiReportEditorLayoutTabs - the tabs of the component's output type, and their contexts */
void GuiReportEditorLayoutTabs(GuiReportEditorScreen* e) {
    if (e == nullptr || e->component == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Unable to set tabs for null screen");
        return;
    }
    RemoveExtraTabs(e);
    RepOutputTypeInfoO* info = TypeInfo(e);
    if (info != nullptr) {
        // The numbers follow from what the type has: with both flags set the sort order is tab 3,
        // the field selection tab 4 and the options start at tab 5. With flag2 alone the field
        // selection is tab 3 and the options start at 4.
        if (info->flag1) {
            Widget tab = AddTab(e, LocaleGetStaticString("Sort order", 4334),
                                LocaleGetStaticString("Select the Sort Order tab", 4335));
            if (tab == nullptr)
                ModuleTrace(1, 0, TRACE_ALWAYS, "Unable to create Sort order tab");
            else
                e->sortPanel = GuiSortPanelCreate(tab);
        }
        if (info->flag2) {
            Widget tab = AddTab(e, LocaleGetStaticString("Field selection", 4336),
                                LocaleGetStaticString("Select the Field selection tab", 4337));
            if (tab == nullptr)
                ModuleTrace(1, 0, TRACE_ALWAYS, "Unable to create field selection tab");
            else
                e->fieldPanel = GuiFieldSelectCreate(tab, info->fieldPre, info->fieldPost, info->recordPre,
                                                     info->recordPost, ShellOf(e), Busy(e));
        }
        AddOptionsTabs(e);
    } else {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Do not have output type info");
    }
    MakeTabContexts(e);
    GuiReportComponentContextO* c = e->component;
    GuiReportFilterTabSetContext(e->filterTab, c->spare5);
    GuiHeaderFooterPanelSetContext(e->headerFooter, c->spare6);
    if (info != nullptr) {
        // The sort panel takes the address of a pointer. It gets that of a local copy, so the
        // component's own spare7 stays as it is.
        void* sort = c->spare7;
        if (e->sortPanel != nullptr)
            GuiSortPanelSetContext(e->sortPanel, &sort);
        if (e->fieldPanel != nullptr)
            GuiFieldSelectSetContext(e->fieldPanel, c->spare4, e->keepSimpleView);
        // The wish to keep the simple view holds for one layout, the one that follows the output
        // type chooser.
        e->keepSimpleView = 0;
    }
    XtSetSensitive(e->outputTypeItem, True);
}

/* GuiReportEditorGatherTabs - the tabs' current values into the component */
void GuiReportEditorGatherTabs(GuiReportEditorScreen* e) {
    GuiReportComponentContextO* c = e != nullptr ? e->component : nullptr;
    if (c == nullptr)
        return;
    struct {
        const char* name;
        char** field;
    } const filters[] = {{"Include", &c->include}, {"Exclude", &c->exclude}, {"Condition", &c->condition}};
    for (const auto& f : filters) {
        PoolString text(GuiReportFilterTabGetFilter(e->filterTab, f.name));
        // A filter text that the tab can't give leaves the component's value alone, while an empty
        // one replaces it, so a filter can be cleared.
        if (text.p != nullptr)
            rk::SetString(f.field, text.p);
    }
    GuiReportFilterTabGetRecordCount(&c->conditionHits, e->filterTab, "Condition");
    PoolString header, footer;
    GuiHeaderFooterPanelGetHeader(&header.p, e->headerFooter);
    GuiHeaderFooterPanelGetFooter(&footer.p, e->headerFooter);
    if (header.p != nullptr)
        rk::SetString(&c->headerName, header.p);
    if (footer.p != nullptr)
        rk::SetString(&c->footerName, footer.p);
    // An output type without a sort order or field selection has no panel for it. The component
    // then keeps its old value, which shows again if the user goes back to a type that has the
    // panel. Where the panel is there, a null text is stored as an empty one.
    if (e->sortPanel != nullptr) {
        PoolString sort(GuiSortPanelGetSortString(e->sortPanel));
        rk::SetString(&c->sort, rk::Safe(sort.p));
    }
    if (e->fieldPanel != nullptr) {
        PoolString format(GuiFieldSelectGetFormat(e->fieldPanel));
        rk::SetString(&c->format, rk::Safe(format.p));
    }
}

/* GuiReportEditorOnSetOutputType - the output type chooser over the editor */
void GuiReportEditorOnSetOutputType(Widget, XtPointer client, XtPointer) {
    GuiReportEditorScreen* e = Editor(client);
    if (e == nullptr || e->component == nullptr)
        return;
    // The choice ends in a new layout, which fills the tabs from the component. Without this step
    // the user's unsaved input would vanish with the old panels.
    GuiReportEditorGatherTabs(e);
    // The place of the present type in the list, counted from 1 so that the chooser can start on
    // it. With ids 4, 7 and 9 and present type 7 it is 2. It stays -1 when no entry matches, and
    // the last one wins if an id occurs twice.
    int32_t position = -1, at = 1;
    for (ListNodeO* n = ObjCheckType(e->outputTypes, LIST_MAGIC) ? e->outputTypes->first : nullptr;
         n != nullptr; n = n->next, at++) {
        auto* t = static_cast<ReppOutputTypeInfoO*>(n->item);
        if (ObjCheckType(t, REPP_OUTPUT_TYPE_INFO_MAGIC) && t->info != nullptr &&
            t->info->id == e->component->outputType)
            position = at;
    }
    // Becomes 0 when the field panel is in its advanced view, and 1 when it is in the simple one
    // or there is no panel. The next layout gives it to the new field panel.
    e->keepSimpleView = e->fieldPanel != nullptr && GuiFieldSelectIsAdvanced(e->fieldPanel) ? 0 : 1;
    GuiDisplayStringChooser(Shell(e), Busy(e), gsk::IndexData(e->index),
                            LocaleGetStaticString("Choose component's output type", 4350), e->outputTypes,
                            OutputTypeName, OutputTypeChosen, position);
}

/* GuiReportEditorOnNew - asks for the classes */
void GuiReportEditorOnNew(Widget, XtPointer client, XtPointer) {
    // The class chooser opens when the reply comes, and the present component stays until a class
    // is picked in it.
    if (GuiReportEditorScreen* e = Editor(client))
        SendIdRequest(e, REPP_GET_CLASSES_REQUEST_MSG, REPP_GET_CLASSES_REQUEST_MAGIC,
                      REPP_GET_CLASSES_REQUEST_FORMAT);
}

/* GuiReportEditorOnLoad - asks for the template list */
void GuiReportEditorOnLoad(Widget, XtPointer client, XtPointer) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Got on load callback");
    if (GuiReportEditorScreen* e = Editor(client))
        SendIdRequest(e, REPP_GET_TEMPLATE_LIST_REQUEST_MSG, REPP_GET_TEMPLATE_LIST_REQUEST_MAGIC,
                      REPP_GET_TEMPLATE_LIST_REQUEST_FORMAT);
}

/* GuiReportEditorRequestTemplate - asks for one template by its name */
void GuiReportEditorRequestTemplate(GuiReportEditorScreen* e, const char* name) {
    if (e == nullptr || name == nullptr || *name == '\0') {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Passed invalid screen or disk name");
        return;
    }
    ScopedObject<ReppGetTemplateRequestO> body;
    if (!ObjCreate(body.out(), ReppGetTemplateRequestO, REPP_GET_TEMPLATE_REQUEST_MAGIC,
                   REPP_GET_TEMPLATE_REQUEST_FORMAT, MemGetDefaultPoolId()))
        return;
    body.p->name = rk::Copy(name);
    Send(e, REPP_GET_TEMPLATE_REQUEST_MSG, body.p);
}

/* GuiReportEditorCheckTitle - 1 when the title may be saved; a box says why not */
int32_t GuiReportEditorCheckTitle(GuiReportEditorScreen* e, const char* title) {
    if (title == nullptr || *title == '\0') {
        GuiDisplayDialogBox(GUI_DIALOG_WARNING, Shell(e), LocaleGetStaticString("Job title is empty", 4347),
                            Busy(e));
        return 0;
    }
    if (std::strchr(title, '"') != nullptr) {
        GuiDisplayDialogBox(
            GUI_DIALOG_WARNING, Shell(e),
            LocaleGetStaticString(
                "Please make sure the job title does not contain any of the following invalid "
                "characters : \"",
                4346),
            Busy(e));
        return 0;
    }
    return 1;
}

/* GuiReportEditorSave - the component checked and sent to be saved as a template */
void GuiReportEditorSave(Widget, XtPointer client, XtPointer) {
    GuiReportEditorScreen* e = Editor(client);
    if (e == nullptr)
        return;
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Saving component changes");
    if (e->component == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Invalid current context");
        return;
    }
    // An output type without a field selection panel stops here too, with the same message.
    if (e->fieldPanel == nullptr || !GuiFieldSelectIsValid(e->fieldPanel)) {
        GuiDisplayDialogBox(GUI_DIALOG_INFORMATION, Shell(e),
                            LocaleGetStaticString("The format string contains invalid field names or escape "
                                                  "sequences. Check all '%' characters in the string",
                                                  4349),
                            Busy(e));
        return;
    }
    if (GuiFieldSelectCount(e->fieldPanel) < 1) {
        GuiDisplayDialogBox(GUI_DIALOG_INFORMATION, Shell(e),
                            LocaleGetStaticString("No fields have been selected", 4348), Busy(e));
        return;
    }
    PoolString title(GuiBasicScreenGetJobTitle(e->screen));
    if (GuiReportEditorCheckTitle(e, title.p) != 1)
        return;
    rk::SetString(&e->component->niceName, title.p);
    GuiReportEditorGatherTabs(e);
    // Comes after the gathering, since it works from the component's values. The details object
    // sent below is the component's own.
    GuiReportsComponentEditorTemplateFromComponents(e->component);
    ScopedObject<ReppSaveTemplateRequestO> body;
    if (!ObjCreate(body.out(), ReppSaveTemplateRequestO, REPP_SAVE_TEMPLATE_REQUEST_MAGIC,
                   REPP_SAVE_TEMPLATE_REQUEST_FORMAT, MemGetDefaultPoolId()))
        return;
    rk::Hold(&body.p->details, e->component->details);
    body.p->flag = 1;
    Send(e, REPP_SAVE_TEMPLATE_REQUEST_MSG, body.p);
}

/* GuiReportEditorOnSaveToJob - the save-to-job flag set for good, then Save */
void GuiReportEditorOnSaveToJob(Widget widget, XtPointer client, XtPointer call) {
    if (GuiReportEditorScreen* e = Editor(client)) {
        // Set before the save is checked and sent, because OnSaved reads it when the reply arrives
        // to decide whether the job is told and the editor closes.
        e->saveToJob = 1;
        GuiReportEditorSave(widget, client, call);
    }
}

/* GuiReportEditorSetUpInPlace - the component of a produced report in the editor */
void GuiReportEditorSetUpInPlace(GuiReportEditorScreen* e) {
    if (e == nullptr || e->open == nullptr)
        return;
    auto* control = static_cast<RepControlO*>(e->open->component);
    if (!ObjCheckType(control, REP_CONTROL_MAGIC) || !ObjCheckType(control->params, REP_PARAMS_MAGIC))
        return;
    RepParamsO* params = control->params;
    ScopedObject<GuiReportComponentContextO> c;
    if (GuiReportsNewComponentContextObject(c.out()) != 1)
        return;
    rk::SetString(&c.p->className, RepParamsGetClass(params));
    rk::SetString(&c.p->exclude, RepParamsGetExclude(params));
    rk::SetString(&c.p->include, RepParamsGetInclude(params));
    rk::SetString(&c.p->condition, RepParamsGetCondition(params));
    rk::SetString(&c.p->sort, RepParamsGetSort(params));
    rk::SetString(&c.p->format, RepParamsGetFormat(params));
    c.p->outputType = RepParamsGetOutputType(params);
    ScopedObject<ReppOutputTypeInfoO> type;
    if (GuiFindRepPOutputTypeInList(type.out(), c.p->outputType, e->outputTypes) == 1) {
        rk::Hold(&c.p->outputInfo, type.p);
        // The options come from the opener, so the tabs show the values that the report was
        // produced with. They are copied, and the opener's own list isn't altered unless the edit
        // is confirmed.
        c.p->screens = CopyScreens(static_cast<ListO*>(e->open->options));
    } else {
        ModuleTrace(1, 0, TRACE_ALWAYS,
                    "Warning - cannot find info on output type %ld - fall back to not outputing",
                    static_cast<long>(c.p->outputType));
        // No type information is stored in this case, so the layout adds neither sort, field nor
        // options tabs.
        c.p->outputType = 1;
    }
    if (ObjCheckType(control->classTable, REP_TABLE_MAGIC))
        rk::Hold(&c.p->fields, control->classTable->fields);
    rk::Hold(&e->component, c.p);
    GuiBasicScreenSetJobTitle(e->screen, rk::Safe(e->open->templateName));
    // Has to follow the change of component, as the title shows the component's class.
    SetWindowTitle(e);
    GuiReportEditorLayoutTabs(e);
}

/* GuiReportEditorOnConfirm - in place: the edited parameters handed back, the editor closed */
void GuiReportEditorOnConfirm(Widget, XtPointer client, XtPointer) {
    GuiReportEditorScreen* e = Editor(client);
    if (e == nullptr || Mode(e) != 1 || e->open->callbackContext == nullptr || e->component == nullptr)
        return;
    GuiReportEditorGatherTabs(e);
    auto* control = static_cast<RepControlO*>(e->open->component);
    if (ObjCheckType(control, REP_CONTROL_MAGIC) && ObjCheckType(control->params, REP_PARAMS_MAGIC)) {
        RepParamsO* p = control->params;
        GuiReportComponentContextO* c = e->component;
        RepParamsSetInclude(p, rk::Safe(c->include));
        RepParamsSetExclude(p, rk::Safe(c->exclude));
        RepParamsSetCondition(p, rk::Safe(c->condition));
        RepParamsSetHeaderName(p, rk::Safe(c->headerName));
        RepParamsSetFooterName(p, rk::Safe(c->footerName));
        // Without the panel the user could not see or change the value, so the report keeps the
        // one it has.
        if (e->sortPanel != nullptr)
            RepParamsSetSort(p, rk::Safe(c->sort));
        if (e->fieldPanel != nullptr)
            RepParamsSetFormat(p, rk::Safe(c->format));
        RepParamsSetOutputType(p, c->outputType);
    }
    // The edited screens take the place of the opener's options in the record, which keeps them
    // alive for the callback.
    rk::Hold(&e->open->options, static_cast<void*>(e->component->screens));
    PoolString title(GuiBasicScreenGetJobTitle(e->screen));
    // The result and its title live on this function's stack, so the callback must copy what it
    // wants to keep.
    GuiReportEditorConfirmed result{e->open->options, e->open->component, rk::Safe(title.p)};
    if (e->open->callback != nullptr)
        e->open->callback(0, e->open->callbackContext, &result);
    // Runs the callback again with a null result, after which the opener can give up its context.
    GuiReportEditorDestroy(nullptr, client, nullptr);
}

/* GuiReportEditorDestroy - the close callback: the opener told, everything released */
void GuiReportEditorDestroy(Widget, XtPointer client, XtPointer) {
    GuiReportEditorScreen* e = EditorAt(gsk::IndexOf(client));
    if (e == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Unable to destroy null screen");
        return;
    }
    // Taken out of the list first. From here on late replies and callbacks find no editor, even if
    // the opener's callback leads back into this code.
    GuiIndexedListRemoveItem(gEditors, e->index);
    gOpen--;
    GuiReportEditorOpenRecord* open = e->open;
    if (open != nullptr && open->callback != nullptr) {
        // Modes 2, 3 and 4 were opened with a caller context and mode 1 with a callback context,
        // so at most one of the two calls is made. A null result tells the opener that the editor
        // has ended, whether or not something was saved.
        if (open->mode != 0 && open->callerContext != nullptr)
            open->callback(0, open->callerContext, nullptr);
        else if (open->mode == 1 && open->callbackContext != nullptr)
            open->callback(0, open->callbackContext, nullptr);
    }
    for (void** held :
         {reinterpret_cast<void**>(&e->outputTypes), reinterpret_cast<void**>(&e->operators),
          reinterpret_cast<void**>(&e->component), reinterpret_cast<void**>(&e->loadingTemplate)})
        if (*held != nullptr)
            ObjRelease(held);
    GuiReportFilterTabDestroy(e->filterTab);
    GuiHeaderFooterPanelDestroy(&e->headerFooter);
    GuiSortPanelDestroy(&e->sortPanel);
    GuiFieldSelectDestroy(&e->fieldPanel);
    FreeOpenRecord(&e->open);
    // Taken out before the editor is deleted, since the timer below still needs it.
    GuiBasicScreenT* screen = e->screen;
    delete e;
    /* the basic screen goes last, after the close that called this has ended */
    XtAppAddTimeOut(
        XtWidgetToApplicationContext(gAppShell), 0,
        [](XtPointer data, XtIntervalId*) {
            auto* s = static_cast<GuiBasicScreenT*>(data);
            GuiBasicScreenDestroy(&s);
        },
        screen);
}

/* GuiReportEditorProcessResults - every reply of the editors' requests */
void GuiReportEditorProcessResults(GuiAsyncReturnO* reply) {
    if (reply == nullptr)
        return;
    // Asked before the lookup, so it also happens for replies whose editor has gone.
    const bool final = GuiCheckFinalReply(reply->type, reply->jobNumber) != 0;
    GuiReportEditorScreen* e = EditorAt(rk::ReplyIndex(reply));
    if (e == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Unable to get screen in incoming message");
        return;
    }
    bool closed = false;
    switch (reply->type) {
    case REPP_GET_GENERAL_INFO_REPLY_MSG:
        OnGeneralInfo(e, static_cast<ReppGetGeneralInfoReplyO*>(reply->body));
        break;
    case REPP_GET_OUTPUT_TYPES_REPLY_MSG: {
        auto* r = static_cast<ReppGetOutputTypesReplyO*>(reply->body);
        if (!ObjCheckType(r, REPP_GET_OUTPUT_TYPES_REPLY_MAGIC) || r->success != 1) {
            ModuleTrace(1, 0, TRACE_ALWAYS, "Request for report output types from reports plugin failed");
            break;
        }
        rk::Hold(&e->outputTypes, r->types);
        // The in-place editor needs the types to find its own, so it is set up again with the list
        // that has just come.
        if (Mode(e) == 1)
            GuiReportEditorSetUpInPlace(e);
        break;
    }
    case REPP_GET_CLASSES_REPLY_MSG:
        GuiReportEditorChooseClass(e, static_cast<ReppIdListReplyO*>(reply->body));
        break;
    case REPP_GET_CLASS_FIELDS_REPLY_MSG:
        // Set when the failure box is up, whose OK button destroys the editor.
        closed = GuiReportEditorOnClassFields(e, static_cast<ReppIdListReplyO*>(reply->body)) == 1;
        break;
    case REPP_GET_TEMPLATE_LIST_REPLY_MSG:
        GuiReportEditorChooseTemplate(e, static_cast<ReppIdListReplyO*>(reply->body));
        break;
    case REPP_GET_TEMPLATE_REPLY_MSG:
        GuiReportEditorOnTemplate(e, static_cast<ReppIdListReplyO*>(reply->body));
        break;
    case REPP_SAVE_TEMPLATE_REPLY_MSG:
        OnSaved(e, static_cast<ReppSaveTemplateReplyO*>(reply->body), &closed);
        break;
    default:
        // Types not listed here go to the general handler, which gets the shell and the busy count
        // for what it may have to show.
        GuiHandlePluginReply(reply, Shell(e), Busy(e));
        break;
    }
    // The shell and the busy count are read from the editor, so this is skipped for one that was
    // closed. Replies before the final one leave the window busy, as more are to come.
    if (final && !closed)
        GuiUnbusyWindow(Shell(e), Busy(e));
}

} // extern "C"
