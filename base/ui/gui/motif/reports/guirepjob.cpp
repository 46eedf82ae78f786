/*
 * guirepjob - the report job editor (see guirepjob.h).
 *
 * An editor's record lives in the editor list from its opening to its close callback; every
 * callback and every request names it by index, so a reply for a closed editor finds nothing
 * and is dropped. The job being edited is the editor's context (GUI_REPORTS_JOB_CONTEXT):
 * the tabs read it when they are filled and write it back before the job is vetted.
 */
#include "guirepjob.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <Xm/Form.h>
#include <Xm/PushB.h>
#include <Xm/ScrolledW.h>
#include <Xm/Text.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include "core/locale.h"
#include "core/machinfo.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/stnzlist.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "plugin/plgloop.h"
#include "plugin/plgpath.h"
#include "guireply.h"
#include "guirephdr.h"
#include "guirepjobseam.h"
#include "guirepkit.h"
#include "guisets.h"
#include "guiservices.h"
#include "guireportshow.h"
#include "guistrchoose.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "indexedlist.h"
#include "jobs/jobrecord.h"
#include "messages/jobfetch.h"
#include "messages/msgrepp.h"
#include "messages/msgtypes.h"
#include "plugin/plgscreen.h"
#include "reportlayout.h"
#include "reports/reputil.h"
#include "schedlayout.h"
#include "scheduler/schedgui.h"
#include "scheduler/schedreq.h"
#include "scheduler/schedstart.h"
#include "scheduler/schedsubmit.h"

// Runs a job editor as a chain of asynchronous requests: Open asks for output types, OutputTypes
// for job options, and JobOptions then starts a fresh job or fetches a stored one. A stored record
// goes through LoadRecord, OptionsUpdated and ComponentsUpdated, and FillTabs shows the result.
// Saving goes from GuiReportJobEditorSave through PreSubmit, Submit and Submitted, with the save
// or run choice kept in the editor between replies. componentMode and replaceRow carry the same
// kind of state while a component is edited. The functions at the end send run and output requests
// for callers that need no editor.
HV_TRACE_MODULE("REPJOBED")

extern "C" {
// A hook that is still null makes OpenComponentEditor trace and return without opening anything.
// NewComponentCB calls this one with a null name, because a new component has no name until its
// editor reports one.
GuiOpenComponentEditorT gGuiOpenReportEditorForNewJobComponent = nullptr;
// EditSelected calls this one with the name held in the selected row's template info.
GuiOpenComponentEditorT gGuiOpenReportEditorForJobComponent = nullptr;
// TemplateInfo calls this one in mode 2, with the name of the template the reply describes. A name
// handed back by that editor is then added to the job as a further component.
GuiOpenComponentEditorT gGuiOpenReportEditorForTemplate = nullptr;
GuiOpenInPlaceEditorT gGuiOpenReportEditorInPlace = nullptr;
}

namespace {

using hv::ScopedObject;

/* Handles of create_RCT_componentTabForm. */
enum {
    // These are positions in the widget array the layout function returns, so they must change
    // together with that layout. Entry 0 is the top container, which FillPage stretches over the
    // tab page.
    kAvailableForm = 3,
    kDownButton = 7,
    kUpButton = 8,
    kEditButton = 9,
    kRemoveButton = 10,
    kSelectedContent = 11
};

// Tabs are counted from 1, so the option screen at position i, counted from 0, has tab
// kPermanentTabs + 1 + i. The first option screen is therefore tab 4.
constexpr int32_t kPermanentTabs = 3;
// The numbers do not run in the order of the viewing combo, which is by class, all, by output
// type. FillTree therefore goes through a table instead of adding the combo item to a base.
constexpr int32_t kNodeByClass = 1000042;
constexpr int32_t kNodeAll = 1000041;
constexpr int32_t kNodeByOutputType = 1000043;
constexpr const char* kProducer = "Reports Producer";
constexpr const char* kScheduler = "Schedule Manager";

/* REPP_GET_OUTPUT_TYPES_REQUEST "i;o;" */
struct IdRequestO {
    int32_t id;
    void* reserved;
};
/* REPP_GET_JOB_OPTIONS_REQUEST "o;" */
struct OneObjectO {
    void* object;
};
/* REPP_PRE_SUBMIT_JOB_CHECK_REPLY "b;s;b;o;" */
struct PreSubmitReplyO {
    int32_t success;
    char* error;
    // Submit writes the job as a checking job when this is exactly 1 and as a reporting job
    // otherwise, whatever kind the editor was opened as.
    int32_t asCondition;
    void* reserved;
};
/* REPP_RUN_JOB_REQUEST "i;s;b;o;" */
struct RunRequestO {
    int32_t jobId;
    char* machine;
    int32_t view;
    void* reserved;
};

// Created by the first call of Open and kept from then on, so its users have to cope with a null
// list before any editor was opened.
IndexedListO* gEditors = nullptr;
Widget gTopLevel = nullptr;
// Open editors per job kind, 0 for reporting and 1 for condition checking. Open adds one and
// ClosedCB takes it away again; the editor's counted flag keeps one editor from being subtracted
// twice.
int32_t gCounts[2] = {0, 0};

// Needed where a reply's text is joined to a std::string or printed with %s, since neither accepts
// a null pointer.
const char* OrNull(const char* text) {
    return text != nullptr ? text : "(null)";
}

// A plain function with one text argument, so that Open can hand it to rk::NewListed as the way to
// report a failure.
void TraceAlways(const char* text) {
    ModuleTrace(1, 0, TRACE_ALWAYS, "%s", text);
}

const char* Text(const char* text, int32_t id) {
    return LocaleGetStaticString(text, id);
}

using rk::Body;
using rk::BusyOf;
using rk::ServerOf;

GuiReportJobEditorScreen* At(int32_t index) {
    return rk::ItemAt<GuiReportJobEditorScreen>(gEditors, index);
}

GuiReportJobEditorScreen* Of(XtPointer client) {
    return rk::ItemOf<GuiReportJobEditorScreen>(gEditors, client);
}

Widget ShellOf(GuiReportJobEditorScreen* s) {
    return rk::ShellOf(s, gTopLevel);
}

bool Send(const char* server, int32_t index, const char* service, int32_t type, void* body, Widget shell,
          int32_t* busy, GuiAsyncCallbackT callback) {
    return GuiReportsSendRequest(server, index, service, type, body, shell, busy, callback) == 1;
}

// The body is given up here whether or not the request could be queued, so a caller must not
// release or use it afterwards. Replies come back to GuiReportJobEditorProcessResults, which finds
// the editor again by the index sent along.
bool SendFor(GuiReportJobEditorScreen* s, const char* service, int32_t type, void* body) {
    return Send(ServerOf(s), s->index, service, type, body, ShellOf(s), BusyOf(s),
                GuiReportJobEditorProcessResults);
}

void SendObjectRequest(GuiReportJobEditorScreen* s, int32_t type, uint32_t magic, const char* format,
                       void* object) {
    auto* body = Body<ReppObjectRequestO>(magic, format);
    if (body == nullptr)
        return;
    // The body takes a reference of its own, so the caller keeps its object. With a null object
    // the request still goes out, with an empty object field.
    if (object != nullptr && ObjIncRefCount(object))
        body->object = object;
    SendFor(s, kProducer, type, body);
}

void SendOutputTypesRequest(GuiReportJobEditorScreen* s) {
    SendFor(s, kProducer, REPP_GET_OUTPUT_TYPES_REQUEST_MSG,
            Body<IdRequestO>(REPP_GET_OUTPUT_TYPES_REQUEST_MAGIC, REPP_GET_OUTPUT_TYPES_REQUEST_FORMAT));
}

// The new object gains its reference before the old one loses its own. In the other order, storing
// the object the slot already holds could destroy it before it is stored again. A null object just
// empties the slot.
void SetObject(void** slot, void* object) {
    if (object != nullptr)
        ObjIncRefCount(object);
    ObjRelease(slot);
    *slot = object;
}

// The old string is freed before the new one is copied, so text must not point into the string the
// slot holds. A null text leaves the slot null, while an empty text stores an empty string.
void SetString(char** slot, const char* text) {
    MemFree(slot);
    *slot = text != nullptr ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
}

/* ---- The selected components list ---- */

const char* OutputTypeName(GuiReportJobEditorScreen* s, int32_t id) {
    ReppOutputTypeInfoO* type = nullptr;
    if (GuiFindRepPOutputTypeInList(&type, id, s->outputTypes) != 1 || type == nullptr)
        return nullptr;
    // The name belongs to the type object. The search's reference is dropped below, so the pointer
    // is good only while the editor's output types list still holds that type; use it at once and
    // do not store it.
    const char* name = type->info != nullptr ? type->info->displayName : nullptr;
    ObjRelease(&type);
    return name;
}

/* AddRow - one component's row: its name, class and output type */
void AddRow(GuiReportJobEditorScreen* s, ReppJobComponentO* component) {
    ReppTemplateInfoO* info = component->info;
    if (info == nullptr)
        return;
    // The field called unused carries the output type id here, and TemplateInfo reads it the same
    // way. A type that is not in the list leaves the third column empty.
    const char* type = OutputTypeName(s, info->unused);
    const char* name = info->niceName != nullptr ? info->niceName : info->name;
    // The row keeps the component as its data and owns this reference. ReleaseRow gives it back
    // when the row goes; when the row could not be added it is given back right here.
    ObjIncRefCount(component);
    if (GuiVaAddWizzyRow(s->selectedList, component, 0, 0, name != nullptr ? name : "",
                         info->className != nullptr ? info->className : "", type != nullptr ? type : "",
                         static_cast<char*>(nullptr)) < 0) {
        ObjRelease(&component);
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to add component row");
    }
}

/* RefillSelected - the list again from the context's components, in order */
void RefillSelected(GuiReportJobEditorScreen* s, int32_t select) {
    if (s->selectedList == nullptr || s->context == nullptr)
        return;
    GuiEmptyWizzy(s->selectedList);
    // selectedComponents is rebuilt along with the rows, so that both start again from the job's
    // own list. The job's list in the context is the one that edits are made to; this one follows
    // it.
    ObjRelease(&s->selectedComponents);
    ListCreateFromPool(&s->selectedComponents, 0, MemGetDefaultPoolId());
    for (ListNodeO* n = s->context->components != nullptr ? s->context->components->first : nullptr;
         n != nullptr; n = n->next) {
        if (!ObjCheckType(n->item, REPP_JOB_COMPONENT_MAGIC))
            continue;
        ListAddLastItem(s->selectedComponents, n->item);
        AddRow(s, static_cast<ReppJobComponentO*>(n->item));
    }
    // A row outside the list is ignored, so callers may pass -1 for no selection, or a row that
    // has just disappeared. After the last of three rows, row 2, is removed, the count is 2 and
    // nothing is selected.
    if (select >= 0 && select < GuiWizzyRowCount(s->selectedList))
        GuiSelectWizzyRow(s->selectedList, select);
}

// Gives the first selected row counted from 0, or -1 when nothing is selected or the list does not
// exist. The row array was allocated for the caller and is freed here, after the number has been
// copied out.
int32_t FirstSelectedRow(GuiReportJobEditorScreen* s) {
    int32_t count = 0;
    GuiWizzySelectedRowT* rows =
        s->selectedList != nullptr ? GuiGetSelectedWizzyRows(s->selectedList, &count) : nullptr;
    const int32_t row = rows != nullptr && count > 0 ? rows[0].row : -1;
    free(rows);
    return row;
}

// The caller owns the returned component and has to release it, also after adding it to a list.
// The component holds its own reference on the template info, so the reply that brought the info
// can go away.
ReppJobComponentO* NewComponent(ReppTemplateInfoO* info) {
    auto* component = Body<ReppJobComponentO>(REPP_JOB_COMPONENT_MAGIC, REPP_JOB_COMPONENT_FORMAT);
    if (component != nullptr && ObjIncRefCount(info))
        component->info = info;
    return component;
}

/* ---- Tabs ---- */

void SelectTab(GuiReportJobEditorScreen* s, int32_t tab) {
    if (s->tabs != nullptr)
        GuiSelectTab(s->tabs, tab);
}

void ViewComponentsCB(Widget, XtPointer client, XtPointer) {
    if (auto* s = Of(client))
        SelectTab(s, 1);
}
void ViewHeaderCB(Widget, XtPointer client, XtPointer) {
    if (auto* s = Of(client))
        SelectTab(s, 2);
}
void ViewScheduleCB(Widget, XtPointer client, XtPointer) {
    if (auto* s = Of(client))
        SelectTab(s, 3);
}

// A plug-in screen gives its own title, or an empty one. A stanza list is asked for its display
// name, with "Options" as the fallback. An item of any other type is also called "Options", so it
// still gets a tab and the numbering of the tabs after it holds.
std::string OptionTitle(void* option) {
    if (ObjCheckType(option, PLG_SCREEN_MAGIC)) {
        const char* title = PlgGetScreenTitle(static_cast<PlgScreenO*>(option));
        return title != nullptr ? title : "";
    }
    char* name = nullptr;
    std::string text = "Options";
    if (ObjCheckType(option, LIST_MAGIC) &&
        StnzListGetString(&name, static_cast<ListO*>(option), "Display", "Settings", "Name", "Options") ==
            1 &&
        name != nullptr)
        text = name;
    MemFree(&name);
    return text;
}

/* ViewOptionCB - an option tab's View menu item: the item's own tab */
void ViewOptionCB(Widget item, XtPointer client, XtPointer) {
    GuiReportJobEditorScreen* s = Of(client);
    // The clicked widget is matched against the stored items, since the client data holds just the
    // editor's index. The item in slot 2 selects tab 3 + 1 + 2 = 6.
    for (int32_t i = 0; s != nullptr && i < GUI_REPORT_JOB_OPTION_PANELS; i++)
        if (s->optionItems[i] == item)
            SelectTab(s, kPermanentTabs + 1 + i);
}

/* RemoveOptionItems - the option tabs' View menu items taken away */
void RemoveOptionItems(GuiReportJobEditorScreen* s) {
    for (Widget& item : s->optionItems) {
        // Slots are cleared as their items go, so a second call finds nothing to remove and
        // ViewOptionCB cannot match an old widget.
        if (item != nullptr)
            GuiBasicScreenModifyMenuItem(s->basicScreen, eGuiWidgetRemove, item);
        item = nullptr;
    }
}

/* AddOptionTabs - a tab for each option screen of the context after the permanent tabs */
void AddOptionTabs(GuiReportJobEditorScreen* s) {
    ListO* options = s->context != nullptr ? s->context->options : nullptr;
    if (options == nullptr || options->count == 0)
        return;
    // The titles are gathered completely before their character pointers are taken below. Adding a
    // title later could move the strings and leave those pointers dangling.
    std::vector<std::string> titles;
    /* Past the last panel an option screen could not be edited, so it gets no tab either. */
    for (ListNodeO* n = options->first; n != nullptr && titles.size() < GUI_REPORT_JOB_OPTION_PANELS;
         n = n->next)
        titles.push_back(OptionTitle(n->item));
    std::vector<const char*> texts;
    for (const std::string& t : titles)
        texts.push_back(t.c_str());
    GuiAddTabsToExistingTabHolder(s->tabs, static_cast<int32_t>(texts.size()), texts.data());
    const std::string select = Text("Select", 4271);
    const std::string tab = Text("tab", 4272);
    for (size_t i = 0; i < titles.size(); i++) {
        const std::string tip = select + " " + titles[i] + " " + tab;
        // Slot i belongs to the option screen at position i and so to tab kPermanentTabs + 1 + i.
        // AddOptionTabs and ViewOptionCB must agree on this.
        s->optionItems[i] =
            GuiBasicScreenAddViewMenuItem(s->basicScreen, titles[i].c_str(), ViewOptionCB, tip.c_str());
    }
}

/* MakeOptionPanels - a panel in each option tab, at most 20; a tab's panel is made once */
void MakeOptionPanels(GuiReportJobEditorScreen* s) {
    ListO* options = s->context != nullptr ? s->context->options : nullptr;
    int32_t tab = kPermanentTabs;
    int32_t made = 0;
    // The tab number goes up in the loop header, so an item that is skipped with continue still
    // uses up its slot. That keeps slot, tab and menu item in step with the positions in the
    // options list.
    for (ListNodeO* n = options != nullptr ? options->first : nullptr; n != nullptr; n = n->next, ++tab) {
        const int32_t slot = tab - kPermanentTabs;
        if (slot >= GUI_REPORT_JOB_OPTION_PANELS) {
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "Exceeded max options panels. Will only create %ld",
                        static_cast<long>(GUI_REPORT_JOB_OPTION_PANELS));
            break;
        }
        if (!ObjCheckType(n->item, PLG_SCREEN_MAGIC)) {
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "Unix not supporting stanza plugin screens");
            continue;
        }
        // Counts plug-in screens, including those whose panel already exists or whose page was not
        // found, so optionPanelCount may differ from the number of panels created in this call.
        ++made;
        // BuildWidgets makes the panels and FillTabs calls here again soon after. Without this
        // test a second panel would be laid over the first. GuiJobEditorUpdateTabs clears the
        // slots when the tabs themselves are replaced.
        if (s->optionPanels[slot] != nullptr)
            continue;
        // tab starts at 3 for the first option screen while its page is number 4, hence the one
        // added.
        Widget page = GuiGetTabForm(s->tabs, tab + 1);
        if (page == nullptr)
            continue;
        Widget scrolled = XtVaCreateManagedWidget(
            "scrolledWin", xmScrolledWindowWidgetClass, page, XmNscrollingPolicy, XmAUTOMATIC,
            XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, XmNleftAttachment,
            XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
        Widget form = XtVaCreateManagedWidget("Form", xmFormWidgetClass, scrolled, nullptr);
        GuiCreatePlgScreen(form, static_cast<PlgScreenO*>(n->item), s->context);
        s->optionPanels[slot] = scrolled;
    }
    s->optionPanelCount = made;
}

/* ---- Filling the tabs from the context ---- */

void FillTree(GuiReportJobEditorScreen* s, int32_t item) {
    // The order must match the combo entries set in BuildComponentTab. Item 2, "All", gives
    // kinds[1], which is kNodeAll. Items count from 1, so 0 and anything above 3 are refused
    // before the table is read.
    static const int32_t kinds[] = {kNodeByClass, kNodeAll, kNodeByOutputType};
    if (item < 1 || item > 3) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Got some impossible value from viewing combo");
        return;
    }
    if (s->templateTree != nullptr)
        GuiTreePanelFill(s->templateTree, kinds[item - 1], 1);
}

// Compares with the very texts BuildComponentTab puts into the combo, so the two places have to be
// changed together. No selection, or a text that is not recognised, counts as item 1, by class.
int32_t ViewItem(GuiReportJobEditorScreen* s) {
    char* chosen = s->viewCombo != nullptr ? GuiGetComboSelection(s->viewCombo) : nullptr;
    int32_t item = 1;
    if (chosen != nullptr) {
        if (std::strcmp(chosen, "All") == 0)
            item = 2;
        else if (std::strcmp(chosen, "By output type") == 0)
            item = 3;
        free(chosen);
    }
    return item;
}

/* ---- The Schedule tab's set row, on the scheduler's "ScheduleSets" ---- */

constexpr const char* kScheduleSets = "ScheduleSets";

// Relies on the five widgets of the set row lying next to each other in the layout's array. Offset
// 0 is the name label and offset 4 the Modify box. Callers check that the tab's widgets exist
// first.
Widget SetRow(GuiReportJobEditorScreen* s, int offset) {
    return s->scheduleTab.widgets[SHT_scheduleSetNameTxt + offset]; /* label, Load, Save As, Delete, Modify */
}

/* FillRow - the row's own fields of a set service context */
template <class C> void FillRow(C* c, GuiReportJobEditorScreen* s) {
    // One template serves the load, save, delete and modify contexts, which are separate types
    // that share these field names. A field renamed in one of them stops the build here.
    c->label = SetRow(s, 0);
    c->modify = SetRow(s, 4);
    c->del = SetRow(s, 3);
    c->shell = ShellOf(s);
    GuiScheduleTabSetWidgets(&c->covered, &s->scheduleTab);
    c->busy = BusyOf(s);
    // The index goes along rather than the editor's address, so that a set arriving after the
    // editor has closed is looked up, not found and ignored.
    c->argument = rk::Data(s->index);
}

/* ApplyScheduleSet - a loaded schedule set shown in the tab (the set service gives the
   editor back once its reply is handled) */
void ApplyScheduleSet(void* set, void* argument) {
    // Called later by the set service, so the editor is looked up afresh, and the tab's widgets
    // and the kind of the set are checked before anything is shown.
    GuiReportJobEditorScreen* s = Of(static_cast<XtPointer>(argument));
    if (s != nullptr && s->scheduleTab.widgets != nullptr && ObjCheckType(set, SCHEDULE_ARGS_MAGIC))
        GuiScheduleTabShowArgs(&s->scheduleTab, static_cast<ScheduleArgsO*>(set));
}

// Used by the Load button, where the user picks a set, and by FillTabs, which asks for a set by
// name. The caller owns the context and releases it after handing it to the service.
GuiSetLoadO* ScheduleSetLoad(GuiReportJobEditorScreen* s) {
    GuiSetLoadO* c = GuiSetNewLoad(ServerOf(s), kScheduleSets);
    if (c == nullptr)
        return nullptr;
    FillRow(c, s);
    c->apply = ApplyScheduleSet;
    return c;
}

void SetLoadCB(Widget, XtPointer client, XtPointer) {
    GuiReportJobEditorScreen* s = Of(client);
    GuiSetLoadO* c = s != nullptr && s->scheduleTab.widgets != nullptr ? ScheduleSetLoad(s) : nullptr;
    if (c != nullptr)
        GuiSetLoad(c);
    ObjRelease(&c);
}

void SetSaveCB(Widget, XtPointer client, XtPointer) {
    GuiReportJobEditorScreen* s = Of(client);
    GuiSetSaveO* c = s != nullptr && s->scheduleTab.widgets != nullptr ? GuiSetNewSave(ServerOf(s), kScheduleSets)
                                                                      : nullptr;
    if (c == nullptr)
        return;
    FillRow(c, s);
    // The tab is read into a new arguments object, so saving a set leaves the job's own schedule
    // untouched. The reference passes to the save context, which is why args is not released here.
    // If the object cannot be made, the service is called without data.
    ScheduleArgsO* args = nullptr;
    if (ObjCreate(&args, ScheduleArgsO, SCHEDULE_ARGS_MAGIC, SCHEDULE_ARGS_FORMAT, MemGetDefaultPoolId())) {
        GuiScheduleTabGetArgs(args, &s->scheduleTab);
        c->data = args;
    }
    GuiSetSaveAs(c);
    ObjRelease(&c);
}

void SetDeleteCB(Widget, XtPointer client, XtPointer) {
    GuiReportJobEditorScreen* s = Of(client);
    GuiSetDeleteO* c = s != nullptr && s->scheduleTab.widgets != nullptr
                           ? GuiSetNewDelete(ServerOf(s), kScheduleSets)
                           : nullptr;
    if (c == nullptr)
        return;
    FillRow(c, s);
    GuiSetDelete(c);
    ObjRelease(&c);
}

void UncheckModifyCB(void* check) {
    // The last argument switches off notification, so clearing the box does not run its
    // value-changed callbacks.
    XmToggleButtonSetState(static_cast<Widget>(check), False, False);
}

/* ModifyAllowed - the auditor's answer on "ADMINISTER_SETS" for the Modify box */
void ModifyAllowed(int32_t index, int32_t allowed, const char*, void* check) {
    GuiReportJobEditorScreen* s = At(index);
    // The answer comes some time after the click. Comparing the box with the one in this editor's
    // row drops an answer for an editor that has closed or for a tab with other widgets.
    if (s == nullptr || s->scheduleTab.widgets == nullptr || static_cast<Widget>(check) != SetRow(s, 4))
        return;
    if (!allowed) {
        // The box is cleared when the user acknowledges the message, through UncheckModifyCB with
        // the box as its argument.
        GuiDisplayDialogBoxWithOkCB(1, ShellOf(s),
                                    Text("Unable to modify set.\"Administer Sets\" privilege required", 4267),
                                    BusyOf(s), UncheckModifyCB, check);
        return;
    }
    GuiSetModifyO* c = GuiSetNewModify();
    if (c == nullptr)
        return;
    FillRow(c, s);
    GuiSetModify(c);
    ObjRelease(&c);
}

void SetModifyCB(Widget w, XtPointer client, XtPointer) {
    // The box itself travels with the privilege request and comes back to ModifyAllowed, which
    // uses it to recognise the row and to clear the tick after a refusal.
    if (GuiReportJobEditorScreen* s = Of(client); s != nullptr && s->scheduleTab.widgets != nullptr)
        GuiCheckPrivilege(s->index, ServerOf(s), "ADMINISTER_SETS", w, ModifyAllowed,
                          GuiBasicScreenGetShell(s->basicScreen), BusyOf(s));
}

void HookSetRow(GuiReportJobEditorScreen* s) {
    XtPointer data = rk::Data(s->index);
    XtAddCallback(SetRow(s, 1), XmNactivateCallback, SetLoadCB, data);
    XtAddCallback(SetRow(s, 2), XmNactivateCallback, SetSaveCB, data);
    XtAddCallback(SetRow(s, 3), XmNactivateCallback, SetDeleteCB, data);
    // Modify is a toggle, so it is hooked on arm, which Motif calls as the button is pressed,
    // before the value changes. The other three are push buttons and use activate.
    XtAddCallback(SetRow(s, 4), XmNarmCallback, SetModifyCB, data);
}

/* HeaderFooterPanel - the editor's header and footer panel, when it has one */
GuiHeaderFooterPanel* HeaderFooterPanel(GuiReportJobEditorScreen* s) {
    return static_cast<GuiHeaderFooterPanel*>(s->headerFooterPanel);
}

/* ShowHeaderFooter - the job's header and footer names ticked in the Header/footer tab */
void ShowHeaderFooter(GuiReportJobEditorScreen* s) {
    GuiHeaderFooterPanel* panel = HeaderFooterPanel(s);
    if (panel == nullptr || s->context == nullptr)
        return;
    auto* names = rk::Body<GuiHeaderFooterContextO>(GUI_HEADER_FOOTER_CONTEXT_MAGIC, GUI_HEADER_FOOTER_CONTEXT_FORMAT);
    if (names == nullptr)
        return;
    // The names are copied, so that releasing the temporary object below leaves the job's own
    // strings alone.
    names->header = rk::Copy(s->context->headerName);
    names->footer = rk::Copy(s->context->footerName);
    GuiHeaderFooterPanelSetContext(panel, names);
    ObjRelease(&names);
}

void FillTabs(GuiReportJobEditorScreen* s) {
    GuiReportsJobContextO* c = s->context;
    if (c == nullptr)
        return;
    ShowHeaderFooter(s);
    // Both lists are stored without a reference of their own. They have to be set again whenever
    // the context or the output types are replaced, which is one reason FillTabs follows such a
    // change.
    s->componentSelect.components = c->components;
    s->componentSelect.outputTypes = s->outputTypes;
    FillTree(s, ViewItem(s));
    RefillSelected(s, -1);
    auto* schedule =
        ObjCheckType(c->schedule, SCHEDULE_ARGS_MAGIC) ? static_cast<ScheduleArgsO*>(c->schedule) : nullptr;
    if (s->scheduleTab.widgets != nullptr) {
        // A schedule whose first 32-bit field is 0 is treated like a missing one, and the tab is
        // reset. The same happens when the object is not of the schedule arguments kind.
        if (schedule == nullptr || *reinterpret_cast<int32_t*>(schedule) == 0)
            GuiScheduleTabReset(&s->scheduleTab);
        else
            GuiScheduleTabShowArgs(&s->scheduleTab, schedule);
        if (c->scheduleSet != nullptr && c->scheduleSet[0] != '\0') {
            /* The job's named schedule set, fetched from the scheduler into the tab. */
            XmString name = XmStringCreateLocalized(c->scheduleSet);
            XtVaSetValues(s->scheduleTab.widgets[SHT_scheduleSetNameTxt], XmNlabelString, name, nullptr);
            XmStringFree(name);
            // The job's own arguments are shown first and the named set is then requested. When it
            // arrives, ApplyScheduleSet writes its values over them.
            if (GuiSetLoadO* load = ScheduleSetLoad(s)) {
                GuiSetGet(c->scheduleSet, load);
                ObjRelease(&load);
            }
        }
    }
    // Has to come after GuiJobEditorUpdateTabs when the options changed, since the panels are
    // placed in the tabs made there. Slots that are already filled are left as they are.
    MakeOptionPanels(s);
}

// The old context is released only once the new one exists, so after a failure the editor goes on
// with the job it had. On success every pointer taken from the old context is stale until the tabs
// are filled again.
bool NewContext(GuiReportJobEditorScreen* s) {
    GuiReportsJobContextO* fresh = nullptr;
    if (GuiReportsNewContextObject(&fresh, s->jobKind, s->jobOptions, ServerOf(s)) != 1 || fresh == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to make a new report job context");
        return false;
    }
    ObjRelease(&s->context);
    s->context = fresh;
    return true;
}

/* NewJob - a fresh job of the editor's kind on the built widgets */
void NewJob(GuiReportJobEditorScreen* s) {
    if (!NewContext(s))
        return;
    const char* dflt = Text("Default", 4278);
    SetString(&s->context->headerName, dflt);
    SetString(&s->context->footerName, dflt);
    GuiBasicScreenSetJobTitle(s->basicScreen, "");
    if (s->widgetsBuilt) {
        // The order matters: the option tabs are remade for the new context first, and FillTabs
        // then puts panels into them. The combo goes back to its default before FillTabs, because
        // FillTabs reads it to choose the tree's view.
        GuiJobEditorUpdateTabs(s);
        SelectTab(s, 1);
        if (s->viewCombo != nullptr)
            GuiComboSelectDefault(s->viewCombo);
        FillTabs(s);
    }
}

/* ---- Components tab ---- */

void ViewComboCB(GuiComboT*, int32_t item, const char*, void* data) {
    if (auto* s = Of(data))
        FillTree(s, item);
}

void SetComponentEditorUp(GuiReportJobEditorScreen* s, void* handle) {
    s->componentEditor = handle;
    if (handle == nullptr) {
        GuiBasicScreenSetNoClose(s->basicScreen, 0);
        return;
    }
    // The editor is made busy and insensitive while the component editor is open, so the job and
    // the selected row cannot be changed underneath it. ComponentEditorDone undoes both steps.
    GuiBusyWindow(ShellOf(s), BusyOf(s));
    XtSetSensitive(ShellOf(s), False);
}

void ComponentEditorDone(void* editor, const char* name) {
    auto* s = static_cast<GuiReportJobEditorScreen*>(editor);
    if (s == nullptr || At(s->index) != s)
        return;
    s->componentEditor = nullptr;
    if (name != nullptr) {
        // The name alone does not say what to do with the component, so this is settled before the
        // request goes out. Mode 3 notes the row to replace; a component from mode 2 becomes mode
        // 0, so that TemplateInfo appends it instead of opening another editor.
        if (s->componentMode == 3)
            s->replaceRow = FirstSelectedRow(s);
        else
            s->componentMode = 0;
        // The component editor returns just a name. The full template info, with class and output
        // type, has to come from the server before a row can be shown.
        auto* body = Body<ReppGetTemplateInfoRequestO>(REPP_GET_TEMPLATE_INFO_REQUEST_MAGIC,
                                                       REPP_GET_TEMPLATE_INFO_REQUEST_FORMAT);
        if (body != nullptr) {
            body->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
            SendFor(s, kProducer, REPP_GET_TEMPLATE_INFO_REQUEST_MSG, body);
        }
    } else {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Got invalid disk name OR screen closing");
        GuiBasicScreenSetNoClose(s->basicScreen, 0);
    }
    GuiUnbusyWindow(ShellOf(s), BusyOf(s));
    XtSetSensitive(ShellOf(s), True);
}

void OpenComponentEditor(GuiReportJobEditorScreen* s, GuiOpenComponentEditorT open, const char* name) {
    if (open == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "No component editor to open");
        return;
    }
    GuiBasicScreenSetNoClose(s->basicScreen, 1);
    // The component editor receives the record's address, not its index, so the record has to
    // outlive it. That is why closing is barred before the call, and allowed again when no editor
    // was opened.
    void* handle = open(ServerOf(s), name, s, ComponentEditorDone);
    if (handle == nullptr)
        GuiBasicScreenSetNoClose(s->basicScreen, 0);
    else
        SetComponentEditorUp(s, handle);
}

void NewComponentCB(Widget, XtPointer client, XtPointer) {
    auto* s = Of(client);
    if (s == nullptr)
        return;
    // Mode 2 stands for a component still being created. ComponentEditorDone turns it into 0 once
    // a name comes back, and the component is then appended to the job.
    s->componentMode = 2;
    OpenComponentEditor(s, gGuiOpenReportEditorForNewJobComponent, nullptr);
}

// Rows count from 0 and list items from 1, so row 0 is item 1. The pointer returned is borrowed
// from the context's list; it must not be released and does not outlast its removal from that
// list.
ReppJobComponentO* ComponentAt(GuiReportJobEditorScreen* s, int32_t row) {
    void* item = nullptr;
    if (s->context == nullptr || ListGetNthItem(&item, s->context->components, row + 1) != 1 ||
        item == nullptr)
        return nullptr;
    ObjRelease(&item); /* the list keeps it */
    return static_cast<ReppJobComponentO*>(item);
}

void EditSelected(GuiReportJobEditorScreen* s) {
    const int32_t row = FirstSelectedRow(s);
    if (row < 0) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Error getting selected wizzy row");
        return;
    }
    ReppJobComponentO* component = ComponentAt(s, row);
    if (component == nullptr || component->info == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Could not get selected item in list");
        return;
    }
    // Mode 3 makes the result replace the selected row. The row itself is read in
    // ComponentEditorDone, not remembered here.
    s->componentMode = 3;
    OpenComponentEditor(s, gGuiOpenReportEditorForJobComponent, component->info->name);
}

void EditCB(Widget, XtPointer client, XtPointer) {
    if (auto* s = Of(client))
        EditSelected(s);
}

void RowActionCB(GuiWizzyT*, int32_t, void*, void* data) {
    if (auto* s = Of(data))
        EditSelected(s);
}

void RemoveCB(Widget, XtPointer client, XtPointer) {
    auto* s = Of(client);
    if (s == nullptr || s->context == nullptr)
        return;
    const int32_t row = FirstSelectedRow(s);
    ListNodeO* node = nullptr;
    if (row < 0 || ListGetNthNode(&node, s->context->components, row + 1) != 1 || node == nullptr)
        return;
    // The component leaves the job's own list first and the rows are then rebuilt from it. The
    // same row number is selected again, so the component that followed moves under the selection
    // and Remove can be used repeatedly.
    ListRemoveItem(node);
    RefillSelected(s, row);
}

// Both the visible rows and the job's component list are handed over, since their positions have
// to stay paired for Edit, Remove and replacement. up is 1 for one place up and 0 for one place
// down.
void MoveCB(GuiReportJobEditorScreen* s, int32_t up) {
    if (s != nullptr && s->context != nullptr)
        GuiReportsMoveRow(s->selectedList, s->context->components, up);
}
void UpCB(Widget, XtPointer client, XtPointer) {
    MoveCB(Of(client), 1);
}
void DownCB(Widget, XtPointer client, XtPointer) {
    MoveCB(Of(client), 0);
}

// Gives back the reference AddRow took for the row. It runs as the list's row destructor, so
// emptying the list is enough to release its components.
void ReleaseRow(void* data) {
    ObjRelease(&data);
}

/* FillPage - a layout's top container over its whole tab page, shown */
void FillPage(Widget* record) {
    // A null record means the layout could not be made, and is accepted. The container is attached
    // to all four sides of the page, so it grows with the window, and is then managed, which makes
    // it visible.
    if (record == nullptr || record[0] == nullptr)
        return;
    XtVaSetValues(record[0], XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                  XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
    XtManageChild(record[0]);
}

// The callbacks carry the editor's index as their data, so one that arrives late finds no editor
// instead of a freed one. If the layout cannot be made, the selected list and the tree stay null,
// and the code that uses them tests for that.
void BuildComponentTab(GuiReportJobEditorScreen* s, Widget page) {
    s->componentTab = create_RCT_componentTabForm(page);
    Widget* w = s->componentTab;
    if (w == nullptr)
        return;
    FillPage(w);
    XtPointer data = rk::Data(s->index);
    XtAddCallback(w[kDownButton], XmNactivateCallback, DownCB, data);
    XtAddCallback(w[kUpButton], XmNactivateCallback, UpCB, data);
    XtAddCallback(w[kEditButton], XmNactivateCallback, EditCB, data);
    XtAddCallback(w[kRemoveButton], XmNactivateCallback, RemoveCB, data);
    const int32_t widths[] = {180, 180, 180};
    const char* titles[] = {Text("Component", 4268), Text("Class", 4269), Text("OutputType", 4270)};
    s->selectedList = GuiCreateWizzyLines(w[kSelectedContent], 3, widths, titles, 4000);
    // The list widget is found by its name inside the content form, in order to stretch it over
    // the whole form. If no widget has that name, the list still works and keeps its own size.
    if (Widget list = XtNameToWidget(w[kSelectedContent], "wizzy"))
        XtVaSetValues(list, XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                      XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
    if (s->selectedList != nullptr) {
        GuiWizzyAddDestructor(s->selectedList, ReleaseRow);
        GuiAddWizzyActionCallback(s->selectedList, RowActionCB, data);
    }
    Widget combo = XtVaCreateManagedWidget("comboPanel", xmFormWidgetClass, w[kAvailableForm],
                                           XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM,
                                           XmNrightAttachment, XmATTACH_FORM, nullptr);
    s->viewCombo = GuiCreateComboAndWidgets(combo, combo, "Viewing Method");
    const char* items[] = {"By class", "All", "By output type"};
    if (s->viewCombo != nullptr) {
        // The order of these entries sets the item numbers that FillTree expects, and ViewItem
        // compares with the same texts. User entry is turned off so that the box cannot hold some
        // other text.
        GuiReplaceComboList(s->viewCombo, items, 3, 0);
        GuiDisableComboUserEntry(s->viewCombo);
        GuiAddComboCallback(s->viewCombo, ViewComboCB, data);
    }
    Widget fresh =
        XtVaCreateManagedWidget("New component", xmPushButtonWidgetClass, combo, XmNrightAttachment,
                                XmATTACH_FORM, XmNtopAttachment, XmATTACH_FORM, nullptr);
    XtAddCallback(fresh, XmNactivateCallback, NewComponentCB, data);
    Widget treeForm =
        XtVaCreateManagedWidget("treeForm", xmFormWidgetClass, w[kAvailableForm], XmNtopAttachment,
                                XmATTACH_WIDGET, XmNtopWidget, combo, XmNbottomAttachment, XmATTACH_FORM,
                                XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
    // Method choices in the tree come to GuiReportJobEditorLocalMethod with the editor's index as
    // data. The tree starts by class, matching the combo's first entry.
    s->templateTree =
        GuiTreePanelCreate(treeForm, kNodeByClass, data, ServerOf(s), GuiBasicScreenGetShell(s->basicScreen),
                           BusyOf(s), GuiReportJobEditorLocalMethod, 0, "Job Editor Screen", nullptr);
    // Done after the tree exists, because FillTree does nothing while templateTree is null.
    if (s->templateTree != nullptr && s->viewCombo != nullptr)
        GuiComboSelectDefault(s->viewCombo);
}

/* PluginContext - the last object of a node's GUI_TREE_DATA that the plug-in put there */
void* PluginContext(GuiTreeDataO* data) {
    for (void* object : {data->rename, data->object2, data->object1})
        if (object != nullptr)
            return object;
    return nullptr;
}

/* ---- Building the widgets ---- */

void SaveCB(Widget, XtPointer client, XtPointer) {
    if (auto* s = Of(client))
        GuiReportJobEditorSave(s->index, 1, 0);
}
void SubmitCB(Widget, XtPointer client, XtPointer) {
    if (auto* s = Of(client))
        GuiReportJobEditorSave(s->index, 0, 0);
}
void RunAndViewCB(Widget, XtPointer client, XtPointer) {
    if (auto* s = Of(client))
        GuiReportJobEditorSave(s->index, 1, 1);
}
void NewCB(Widget, XtPointer client, XtPointer) {
    if (auto* s = Of(client))
        NewJob(s);
}
void LoadCB(Widget, XtPointer client, XtPointer) {
    auto* s = Of(client);
    if (s == nullptr)
        return;
    auto* body = Body<SchedGetJobListV2RequestO>(SCHED_GET_JOB_LIST_V2_REQUEST_MAGIC,
                                                 SCHED_GET_JOB_LIST_V2_REQUEST_FORMAT);
    if (body == nullptr || !ListCreateFromPool(&body->types, OBJ_INTEGER_MAGIC, MemGetDefaultPoolId())) {
        ObjRelease(&body);
        return;
    }
    // Asks for both job types that WriteJobKind stores, 3 for reporting and 4 for checking. Both
    // appear in the list, whichever kind the editor is.
    for (int32_t type : {3, 4}) {
        ObjIntegerO* value = ObjIntegerNew(type);
        ListPushLastItem(body->types, &value);
        ObjRelease(&value);
    }
    SendFor(s, kScheduler, SCHED_GET_JOB_LIST_V2_REQUEST_MSG, body);
}

void DestroyEditor(GuiReportJobEditorScreen* s);

using Closed = rk::Closing<GuiReportJobEditorScreen, DestroyEditor>;

/* ClosedCB - the basic screen's close: the editor leaves the list and its kind's count at once;
   its widgets go once the basic screen has finished its close steps */
void ClosedCB(Widget, XtPointer client, XtPointer) {
    const auto index = static_cast<int32_t>(reinterpret_cast<intptr_t>(client));
    GuiReportJobEditorScreen* s = At(index);
    if (s == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Got null reportsJobEditorScreenPtr from screenholder for index %ld",
                    static_cast<long>(index));
        return;
    }
    // An editor that was counted is subtracted once, which frees its place for another of its kind
    // straight away. The range test protects the two-entry array.
    if (s->counted && s->jobKind >= 0 && s->jobKind <= 1)
        gCounts[s->jobKind]--;
    s->counted = 0;
    // From here on, callbacks and replies that look up this index find nothing, although the
    // record and its widgets still exist until the deferred destruction. The local pointer stays
    // usable for that step.
    GuiIndexedListRemoveItem(gEditors, s->index);
    Closed::Defer(s, ShellOf(s));
}

void ServerChangedCB(Widget, XtPointer client, XtPointer);

void BuildWidgets(GuiReportJobEditorScreen* s) {
    GuiBasicScreenT* b = s->basicScreen;
    // The slots have to be null before any option tab is made, since a filled panel slot tells
    // MakeOptionPanels that its work is done.
    std::memset(s->optionPanels, 0, sizeof s->optionPanels);
    std::memset(s->optionItems, 0, sizeof s->optionItems);
    GuiBasicScreenModifyEditMenu(b, eGuiWidgetRemove);
    GuiBasicScreenAddViewMenuItem(b, Text("Components", 4238), ViewComponentsCB,
                                  "Select / create the components to include in this reporting job");
    GuiBasicScreenAddViewMenuItem(b, Text("Header/footer", 4240), ViewHeaderCB,
                                  "Choose the header and footer for the report component");
    GuiBasicScreenAddViewMenuItem(b, Text("Schedule", 4242), ViewScheduleCB, "Select tab schedule");
    GuiBasicScreenAddAcceptMenuItem(b, "Submit", SubmitCB, "Submit the current reporting job");
    GuiBasicScreenAddAcceptMenuItem(b, "Save, run and view", RunAndViewCB, "Save, run and view job");
    GuiBasicScreenAddNewCallback(b, NewCB, "Create a new reporting job");
    GuiBasicScreenAddLoadCallback(b, LoadCB, "Load an existing reporting job");
    GuiBasicScreenAddSaveCallback(b, SaveCB, "Save the current reporting job");
    GuiBasicScreenAddRunCallback(b, SubmitCB, "Submit the current reporting job");
    GuiBasicScreenAddToolbarButton(b, nullptr, nullptr, "runAndViewButton", RunAndViewCB,
                                   "Save, run and view job");
    GuiBasicScreenSetCloseCallback(b, ClosedCB);
    Widget pane = nullptr;
    GuiBasicScreenGetContentPane(&pane, b);
    const char* titles[] = {Text("Components", 4273), Text("Header/footer", 4274), Text("Schedule", 4275)};
    s->tabs = GuiCreateTabs(pane, kPermanentTabs, titles);
    BuildComponentTab(s, GuiGetTabForm(s->tabs, 1));
    const char* dflt = Text("Default", 4278);
    s->headerFooterPanel = GuiHeaderFooterPanelCreate(GuiGetTabForm(s->tabs, 2), s->index, ServerOf(s),
                                                      GuiBasicScreenGetShell(s->basicScreen), BusyOf(s), dflt,
                                                      dflt, 1);
    s->scheduleTab.widgets = create_scheduleTab(GuiGetTabForm(s->tabs, 3));
    if (s->scheduleTab.widgets != nullptr) {
        FillPage(s->scheduleTab.widgets);
        GuiInitScheduleTab(&s->scheduleTab, 2, b->combo);
        GuiScheduleTabReset(&s->scheduleTab);
        HookSetRow(s);
    }
    // The tabs come before the panels, because MakeOptionPanels looks up the page of each tab.
    // Both need the context, so the callers make or load one before the widgets are built.
    AddOptionTabs(s);
    MakeOptionPanels(s);
    GuiBasicScreenDisplay(b);
    s->widgetsBuilt = 1;
    // Ends the busy state that Open put on the parent window. DestroyEditor does this instead when
    // an editor closes before its widgets were built.
    GuiUnbusyWindow(s->parentWindow, s->parentBusy);
}

void BuildOrRebuild(GuiReportJobEditorScreen* s) {
    if (!s->widgetsBuilt)
        BuildWidgets(s);
    else
        GuiJobEditorUpdateTabs(s);
}

/* ---- Loading ---- */

void LoadRecord(GuiReportJobEditorScreen* s, JobRecordO* record) {
    void* request = nullptr;
    GuiReportsJobContextO* context = s->context;
    // The load function may exchange the context it is given, so it works on a second reference.
    // On failure that reference is dropped and the editor's job is unchanged; on success it takes
    // the place of the editor's old one.
    if (context != nullptr)
        ObjIncRefCount(context);
    if (GuiReportsLoadJobRecordToCurrentContext(&request, record, &context, s->jobKind, s->jobOptions,
                                                ServerOf(s)) != 1 ||
        request == nullptr) {
        ObjRelease(&context);
        ModuleTrace(1, 0, TRACE_ALWAYS, "Bad Options update request");
        return;
    }
    ObjRelease(&s->context);
    s->context = context;
    // The stored options are sent to the server to be brought up to date before anything is shown.
    // OptionsUpdated continues with the components, and ComponentsUpdated fills the tabs.
    SendFor(s, kProducer, REPP_UPDATE_JOB_OPTIONS_REQUEST_MSG, request);
}

ObjStringO* JobTitle(ListNodeO* node) {
    auto* record = node != nullptr && ObjCheckType(node->item, JOB_RECORD_MAGIC)
                       ? static_cast<JobRecordO*>(node->item)
                       : nullptr;
    // Something that is not a job record, or a record without a title, gives an empty line, so
    // each entry of the chooser has a text.
    return ObjStringNew(record != nullptr && record->title != nullptr ? record->title : "");
}

void JobChosen(void* client, void* item, ListO*) {
    auto* s = Of(client);
    if (s == nullptr)
        return;
    if (!ObjCheckType(item, JOB_RECORD_MAGIC)) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Chosen item is not a job record");
        return;
    }
    LoadRecord(s, static_cast<JobRecordO*>(item));
}

void ShowJobList(GuiReportJobEditorScreen* s, SchedGetJobListV2ReplyO* reply) {
    if (reply == nullptr || !reply->success || reply->jobs == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to get job list. Cannot save/load job.");
        return;
    }
    // Items of another type are left out here, so the sort below can read the title of each entry
    // without checking. The pointers are borrowed from the reply and used only while it is being
    // handled.
    std::vector<JobRecordO*> jobs;
    for (ListNodeO* n = reply->jobs->first; n != nullptr; n = n->next)
        if (ObjCheckType(n->item, JOB_RECORD_MAGIC))
            jobs.push_back(static_cast<JobRecordO*>(n->item));
    // Titles are compared without regard to case, with a missing title taken as empty and so
    // placed first. Jobs with equal titles keep the order the scheduler sent them in.
    std::stable_sort(jobs.begin(), jobs.end(), [](JobRecordO* a, JobRecordO* b) {
        return strcasecmp(a->title != nullptr ? a->title : "", b->title != nullptr ? b->title : "") < 0;
    });
    ScopedObject<ListO> sorted;
    if (!ListCreateFromPool(sorted.out(), 0, MemGetDefaultPoolId()))
        return;
    for (JobRecordO* job : jobs)
        ListAddLastItem(sorted.p, job);
    GuiDisplayStringChooser(ShellOf(s), BusyOf(s), rk::Data(s->index),
                            Text("Select the report to load", 4260), sorted.p, JobTitle, JobChosen, 0);
}

/* ---- Saving ---- */

void Say(GuiReportJobEditorScreen* s, int32_t kind, const std::string& text, bool bell) {
    if (bell)
        XBell(XtDisplay(ShellOf(s)), 100);
    GuiDisplayDialogBox(kind, ShellOf(s), text.c_str(), BusyOf(s));
}

/* LabelText - a label's text; "<>" is the set label's own schedule */
std::string LabelText(Widget label) {
    XmString value = nullptr;
    // Motif hands out a copy of the label string, which has to be freed with XmStringFree. The
    // unparsed text is a separate allocation and is freed with XtFree, after it was copied into
    // the result.
    XtVaGetValues(label, XmNlabelString, &value, nullptr);
    char* text = value != nullptr
                     ? static_cast<char*>(XmStringUnparse(value, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT,
                                                          nullptr, 0, XmOUTPUT_ALL))
                     : nullptr;
    std::string out = text != nullptr ? text : "";
    XtFree(text);
    XmStringFree(value);
    return out;
}

/* UpdateFromTabs - the context as the tabs show it, before the job is vetted */
void UpdateFromTabs(GuiReportJobEditorScreen* s) {
    GuiReportsJobContextO* c = s->context;
    if (GuiHeaderFooterPanel* panel = HeaderFooterPanel(s)) {
        /* The first ticked header and footer; a name stays empty when none is ticked. */
        char* header = nullptr;
        char* footer = nullptr;
        GuiHeaderFooterPanelGetHeader(&header, panel);
        GuiHeaderFooterPanelGetFooter(&footer, panel);
        SetString(&c->headerName, header != nullptr ? header : "");
        SetString(&c->footerName, footer != nullptr ? footer : "");
        MemFree(&header);
        MemFree(&footer);
    }
    if (s->scheduleTab.widgets != nullptr) {
        // The label is the record of which set is chosen. A label of "<>" is stored as an empty
        // name, and FillTabs then requests no set; a label of "Weekly" is stored as it is and that
        // set is fetched when the job is shown.
        std::string set = LabelText(s->scheduleTab.widgets[SHT_scheduleSetNameTxt]);
        SetString(&c->scheduleSet, set == "<>" ? "" : set.c_str());
    }
}

void PreSubmit(GuiReportJobEditorScreen* s) {
    // The tabs are read back first, so the context holds the header, footer and set names shown on
    // the screen. The schedule values themselves are read later, in Submit. The editor must have a
    // context here.
    UpdateFromTabs(s);
    auto* body = Body<ReppObjectRequestO>(REPP_PRE_SUBMIT_JOB_CHECK_REQUEST_MAGIC,
                                          REPP_PRE_SUBMIT_JOB_CHECK_REQUEST_FORMAT);
    if (body == nullptr)
        return;
    // The option list is shared with the request by reference rather than copied. The server
    // checks it and its answer goes to Submit, which is where the job is sent on.
    if (s->context->options != nullptr && ObjIncRefCount(s->context->options))
        body->object = s->context->options;
    SendFor(s, kProducer, REPP_PRE_SUBMIT_JOB_CHECK_REQUEST_MSG, body);
}

void ModifyConfirmed(void* data) {
    if (auto* s = Of(data))
        PreSubmit(s);
}

/* WriteJobKind - the record's job, description and first phase kinds for a reporting or checking job */
void WriteJobKind(JobRecordO* record, bool check) {
    // Three places carry the kind and have to agree: the record's type, the description's kind and
    // the first phase's kind. A checking job gets 4, 1007006 and 9; a reporting job gets 3,
    // 1007005 and 8. A missing description or phase is passed over, and later phases are not
    // changed.
    record->type = check ? 4 : 3;
    if (ObjCheckType(record->description, JOB_DESCRIPTION_MAGIC)) {
        record->description->kind = check ? 1007006 : 1007005;
        ListO* phases = record->description->phases;
        if (phases != nullptr && phases->first != nullptr &&
            ObjCheckType(phases->first->item, PHASE_DESCRIPTION_MAGIC))
            static_cast<PhaseDescriptionO*>(phases->first->item)->kind = check ? 9 : 8;
    }
}

void Submit(GuiReportJobEditorScreen* s, PreSubmitReplyO* reply) {
    if (!reply->success) {
        Say(s, GUI_DIALOG_WARNING,
            std::string(Text("Failed to run reporting job. The returned error was : \n", 4261)) +
                OrNull(reply->error),
            false);
        ModuleTrace(1, 0, TRACE_ALWAYS, "Pre job submission check failed. Wont submit job");
        return;
    }
    GuiReportsJobContextO* c = s->context;
    // The schedule is written into the context's existing arguments object, so it has to be in
    // place before the job record is updated from the context below.
    if (s->scheduleTab.widgets != nullptr && ObjCheckType(c->schedule, SCHEDULE_ARGS_MAGIC))
        GuiScheduleTabGetArgs(static_cast<ScheduleArgsO*>(c->schedule), &s->scheduleTab);
    char* title = GuiBasicScreenGetJobTitle(s->basicScreen);
    GuiReportsUpdateJobRecord(c, title != nullptr ? title : "", ServerOf(s));
    MemFree(&title);
    if (c->record == nullptr)
        return;
    // The kind is written after the record was updated from the context, so that it is the last
    // word on the type. The server's answer decides it, not the kind of the editor.
    WriteJobKind(c->record, reply->asCondition == 1);
    auto* body = Body<SchedJobSubmissionO>(SCHED_JOB_SUBMISSION_MAGIC, SCHED_JOB_SUBMISSION_FORMAT);
    if (body == nullptr)
        return;
    // saveOnly was set by GuiReportJobEditorSave before the check was requested. "Save, run and
    // view" also stores only, and Submitted then asks for the run separately.
    body->storeOnly = s->saveOnly;
    if (ObjIncRefCount(c->record))
        body->jobRecord = c->record;
    SendFor(s, kScheduler, SCHED_SUBMIT_JOB_MSG, body);
}

std::string Quoted(const char* title) {
    return std::string("\"") + OrNull(title) + "\"";
}

void Submitted(GuiReportJobEditorScreen* s, SchedSubmitJobReplyO* reply) {
    if (reply->success) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Submitted reports job '%ld' succesfully.",
                    static_cast<long>(reply->jobId));
        // Keeps the id the scheduler gave the job. At the next save GuiReportJobEditorSave sees a
        // stored job and asks before changing it, as long as the title is the same.
        if (s->context != nullptr && s->context->record != nullptr)
            s->context->record->jobId = reply->jobId;
        if (!s->runAndView) {
            std::string text = reply->storeOnly
                                   ? std::string(Text("Job saved with title ", 4262)) + Quoted(reply->title)
                                   : std::string(Text("Job ", 4263)) + Quoted(reply->title) +
                                         Text(" Submitted Successfully", 4264);
            Say(s, GUI_DIALOG_WARNING, text, true);
        } else {
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "Sending request to run and view job id %ld",
                        static_cast<long>(reply->jobId));
            // The editor's index goes along as the request's context, so that the run's reply
            // finds its way back to this editor and reaches RunReplied.
            ScopedObject<ObjIntegerO> index;
            index.p = ObjIntegerNew(s->index);
            GuiRunReportJob(index.p, ServerOf(s), reply->jobId, ShellOf(s), BusyOf(s),
                            GuiReportJobEditorProcessResults, 1);
        }
        return;
    }
    if (s->runAndView)
        return;
    std::string text =
        reply->storeOnly ? Text("Error saving job ", 4265) : Text("Error submitting job ", 4266);
    text += Quoted(reply->title) + "\n\n" + OrNull(reply->error);
    Say(s, GUI_DIALOG_WARNING, text, true);
}

void RunReplied(GuiReportJobEditorScreen* s, GuiRunJobReplyO* reply) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Got a run reporting job reply msg. Success = '%s'",
                reply->success ? "TRUE" : "FALSE");
    if (reply->success) {
        // A run can succeed without naming a directory. There is then no output to open, and
        // nothing is shown.
        if (reply->directory != nullptr && reply->directory[0] != '\0')
            GuiHandleRunReportJobReply(ShellOf(s), reply);
        return;
    }
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Run report job failed or cancelled");
    // A run the user cancelled needs no message; any other failure is shown with the server's
    // text.
    if (!reply->cancelled)
        Say(s, GUI_DIALOG_FAILURE, std::string("Failed to run report job \n\n") + OrNull(reply->error),
            false);
}

/* ---- Replies ---- */

void TemplateInfo(GuiReportJobEditorScreen* s, ReppObjectReplyO* reply) {
    if (!reply->success || !ObjCheckType(reply->object, REPP_TEMPLATE_INFO_MAGIC)) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "REPP_GET_TEMPLATE_INFO_REPLY_MSG failed");
        return;
    }
    auto* info = static_cast<ReppTemplateInfoO*>(reply->object);
    // The output type is looked up only to prove that it is known, and the reference is dropped at
    // once. A component with an unknown type is refused before it can reach the job.
    ReppOutputTypeInfoO* type = nullptr;
    if (GuiFindRepPOutputTypeInList(&type, info->unused, s->outputTypes) != 1 || type == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to find output type in list");
        return;
    }
    ObjRelease(&type);
    // Mode 2 means a template was picked as the starting point, so its editor is opened and the
    // job does not change yet. When that editor returns a name, the mode becomes 0 and a second
    // reply of this kind adds the component.
    if (s->componentMode == 2) {
        OpenComponentEditor(s, gGuiOpenReportEditorForTemplate, info->name);
        return;
    }
    if (s->componentMode == 0) {
        ReppJobComponentO* component = NewComponent(info);
        if (component != nullptr && s->context != nullptr && s->context->components != nullptr &&
            ListAddLastItem(s->context->components, component) == 1) {
            // The component goes into the job's list first, and a row is added only if that
            // worked, so the screen does not show a component the job lacks. Adding one row at the
            // end avoids rebuilding the whole list.
            ListAddLastItem(s->selectedComponents, component);
            AddRow(s, component);
        }
        ObjRelease(&component);
        return;
    }
    if (s->componentMode == 3 && s->replaceRow >= 0) {
        ReppJobComponentO* component = NewComponent(info);
        // replaceRow counts from 0 and the list from 1, so row 2 replaces item 3. After the
        // exchange the rows are rebuilt and the same row is selected again.
        if (component == nullptr || s->context == nullptr ||
            ListSetNthItem(component, s->context->components, s->replaceRow + 1) != 1)
            ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to update list row");
        else
            RefillSelected(s, s->replaceRow);
        ObjRelease(&component);
        // Cleared after use, so that a further reply in mode 3 cannot replace the same row by
        // accident.
        s->replaceRow = -1;
    }
}

void OutputTypes(GuiReportJobEditorScreen* s, ReppGetOutputTypesReplyO* reply) {
    if (!reply->success) {
        std::string text =
            std::string(Text("Failed to get output types from server.The returned error was: \n", 4259)) +
            OrNull(reply->error);
        // The basic screen is shown even though nothing can be edited yet, and the parent window
        // is released. A later successful reply, for example after a change of server, enables the
        // screen again.
        GuiBasicScreenDisable(s->basicScreen);
        GuiBasicScreenDisplay(s->basicScreen);
        GuiUnbusyWindow(s->parentWindow, s->parentBusy);
        GuiDisplayDialogBox(GUI_DIALOG_FAILURE, ShellOf(s), text.c_str(), BusyOf(s));
        return;
    }
    // The list is kept because rows, TemplateInfo and the component selection all look types up in
    // it, so it has to arrive before any component is shown. The job options are the next step.
    SetObject(reinterpret_cast<void**>(&s->outputTypes), reply->types);
    s->componentSelect.outputTypes = s->outputTypes;
    SendFor(s, kProducer, REPP_GET_JOB_OPTIONS_REQUEST_MSG,
            Body<OneObjectO>(REPP_GET_JOB_OPTIONS_REQUEST_MAGIC, REPP_GET_JOB_OPTIONS_REQUEST_FORMAT));
    GuiBasicScreenEnable(s->basicScreen);
}

void JobOptions(GuiReportJobEditorScreen* s, ReppObjectReplyO* reply) {
    if (!reply->success)
        return;
    SetObject(reinterpret_cast<void**>(&s->jobOptions),
              ObjCheckType(reply->object, LIST_MAGIC) ? reply->object : nullptr);
    // A job id of -1 means an editor opened without a stored job. This also runs after a change of
    // server, so such an editor then starts again with a fresh job; one opened for a stored job
    // requests that id from the new server.
    if (s->jobId == -1) {
        if (!NewContext(s))
            return;
        BuildOrRebuild(s);
        FillTabs(s);
        return;
    }
    auto* body = Body<SchedGetJobRequestO>(SCHED_GET_JOB_REQUEST_MAGIC, SCHED_GET_JOB_REQUEST_FORMAT);
    if (body != nullptr) {
        body->jobId = s->jobId;
        SendFor(s, kScheduler, SCHED_GET_JOB_REQUEST_MSG, body);
    }
}

void JobReplied(GuiReportJobEditorScreen* s, SchedGetJobReplyO* reply) {
    if (reply->success && ObjCheckType(reply->record, JOB_RECORD_MAGIC)) {
        // Loading starts from an existing context, so an editor that has none yet gets a fresh one
        // first.
        if (s->context == nullptr)
            NewContext(s);
        LoadRecord(s, static_cast<JobRecordO*>(reply->record));
        // ComponentsUpdated fills the tabs only if the widgets exist, so they are built here and
        // do not wait for the replies to the request just sent.
        BuildOrRebuild(s);
        return;
    }
    // The editor's own window may not have been shown yet, so the message goes over the top-level
    // window when there is one. The editor then carries on as one for a new job.
    Widget top = gTopLevel != nullptr ? gTopLevel : ShellOf(s);
    XBell(XtDisplay(top), 100);
    GuiDisplayDialogBox(GUI_DIALOG_WARNING, top, OrNull(reply->text), nullptr);
    if (!NewContext(s))
        return;
    BuildOrRebuild(s);
    NewJob(s);
}

void OptionsUpdated(GuiReportJobEditorScreen* s, ReppObjectReplyO* reply) {
    if (!reply->success || s->context == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to update job options");
        // A job whose options could not be updated is not shown half loaded; the editor falls back
        // to an empty job. ComponentsUpdated does the same.
        NewJob(s);
        return;
    }
    SetObject(reinterpret_cast<void**>(&s->context->options), reply->object);
    // The components are updated after the options and in a request of their own. The reply brings
    // a whole new list, which ComponentsUpdated puts in place of this one.
    SendObjectRequest(s, REPP_UPDATE_COMPONENT_INFO_REQUEST_MSG, REPP_UPDATE_COMPONENT_INFO_REQUEST_MAGIC,
                      REPP_UPDATE_COMPONENT_INFO_REQUEST_FORMAT, s->context->components);
}

void ComponentsUpdated(GuiReportJobEditorScreen* s, ReppObjectReplyO* reply) {
    if (!reply->success || s->context == nullptr || !ObjCheckType(reply->object, LIST_MAGIC)) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to update job options");
        NewJob(s);
        return;
    }
    SetObject(reinterpret_cast<void**>(&s->context->components), reply->object);
    if (s->context->record != nullptr)
        GuiBasicScreenSetJobTitle(s->basicScreen,
                                  s->context->record->title != nullptr ? s->context->record->title : "");
    // The option tabs are remade for the updated options before FillTabs puts panels in them. This
    // is the end of loading a job, both when the editor opens and after a choice from the job
    // list.
    if (s->widgetsBuilt) {
        GuiJobEditorUpdateTabs(s);
        SelectTab(s, 1);
        FillTabs(s);
    }
}

/* Handle - calls a reply's handler with the body as the kind it checked */
template <typename T, void (*F)(GuiReportJobEditorScreen*, T*)>
void Handle(GuiReportJobEditorScreen* s, void* body) {
    // Turns a handler with a typed body into the one signature the route table can hold. The cast
    // does no checking itself and relies on Dispatch having compared the body's magic with the
    // route's.
    F(s, static_cast<T*>(body));
}

struct ReplyRoute {
    int32_t type;
    // The kind the body must have before handle may cast it. It has to belong to the same
    // structure as the handler's template argument in that row.
    uint32_t magic;
    void (*handle)(GuiReportJobEditorScreen*, void*);
};

/* A reply whose body is not of its kind is dropped. */
const ReplyRoute kReplyRoutes[] = {
    {REPP_GET_OUTPUT_TYPES_REPLY_MSG, REPP_GET_OUTPUT_TYPES_REPLY_MAGIC,
     Handle<ReppGetOutputTypesReplyO, OutputTypes>},
    {REPP_GET_JOB_OPTIONS_REPLY_MSG, REPP_GET_JOB_OPTIONS_REPLY_MAGIC, Handle<ReppObjectReplyO, JobOptions>},
    {SCHED_GET_JOB_REPLY_MSG, SCHED_GET_JOB_REPLY_MAGIC, Handle<SchedGetJobReplyO, JobReplied>},
    {REPP_UPDATE_JOB_OPTIONS_REPLY_MSG, REPP_UPDATE_JOB_OPTIONS_REPLY_MAGIC,
     Handle<ReppObjectReplyO, OptionsUpdated>},
    {REPP_UPDATE_COMPONENT_INFO_REPLY_MSG, REPP_UPDATE_COMPONENT_INFO_REPLY_MAGIC,
     Handle<ReppObjectReplyO, ComponentsUpdated>},
    {REPP_GET_TEMPLATE_INFO_REPLY_MSG, REPP_GET_TEMPLATE_INFO_REPLY_MAGIC,
     Handle<ReppObjectReplyO, TemplateInfo>},
    {REPP_PRE_SUBMIT_JOB_CHECK_REPLY_MSG, REPP_PRE_SUBMIT_JOB_CHECK_REPLY_MAGIC,
     Handle<PreSubmitReplyO, Submit>},
    {SCHED_SUBMIT_JOB_REPLY_MSG, SCHED_SUBMIT_JOB_REPLY_MAGIC, Handle<SchedSubmitJobReplyO, Submitted>},
    {REPP_RUN_JOB_REPLY_MSG, REPP_RUN_JOB_REPLY_MAGIC, Handle<GuiRunJobReplyO, RunReplied>},
};

void Dispatch(GuiReportJobEditorScreen* s, GuiAsyncReturnO* reply) {
    void* body = reply->body;
    /* a job list of another kind is traced as a failed one */
    if (reply->type == SCHED_GET_JOB_LIST_V2_REPLY_MSG) {
        // The job list stands apart from the table because ShowJobList wants to hear of a wrong or
        // missing body too: it gets null and traces the failure, where the table's handlers are
        // not called at all.
        ShowJobList(s, ObjCheckType(body, SCHED_GET_JOB_LIST_V2_REPLY_MAGIC)
                           ? static_cast<SchedGetJobListV2ReplyO*>(body)
                           : nullptr);
        return;
    }
    for (const ReplyRoute& route : kReplyRoutes) {
        if (route.type == reply->type) {
            // A known type ends the search here even when the body is wrong, so such a reply is
            // not passed on to the plug-in handler. Only types without a route get that far.
            if (ObjCheckType(body, route.magic))
                route.handle(s, body);
            return;
        }
    }
    GuiHandlePluginReply(reply, ShellOf(s), BusyOf(s));
}

/* ---- Opening and closing ---- */

void ServerChangedCB(Widget, XtPointer client, XtPointer) {
    auto* s = Of(client);
    if (s == nullptr)
        return;
    const char* server = ServerOf(s);
    if (server == nullptr)
        return;
    // A server that is refused leaves the tree, the header panel and the job as they were, since
    // nothing has been switched over yet.
    if (rk::RefuseOldServer(s, server, ShellOf(s), "The selected server does not support this feature", 4237))
        return;
    if (s->templateTree != nullptr)
        GuiTreePanelChangeServer(s->templateTree, server);
    if (GuiHeaderFooterPanel* panel = HeaderFooterPanel(s))
        GuiHeaderFooterPanelChangeServer(panel, server);
    // Starts the same chain as opening the editor. The output types and options come from the new
    // server, and JobOptions then replaces the current job.
    SendOutputTypesRequest(s);
}

void Open(int32_t kind, int32_t jobId, const char* server, Widget parent, int32_t* parentBusy) {
    if (gEditors == nullptr) {
        gEditors = GuiIndexedListCreate();
        GuiIndexedListSetCapacity(gEditors, GUI_REPORT_JOB_EDITORS);
    }
    Widget top = gTopLevel != nullptr ? gTopLevel : parent;
    // The limit is per kind, so a full set of reporting editors does not block a checking editor.
    // The range test comes first and keeps a bad kind from indexing the counts; it gets the same
    // message.
    if (kind < 0 || kind > 1 || gCounts[kind] >= GUI_REPORT_JOB_EDITORS_KIND) {
        if (top != nullptr)
            rk::Warn(top, Text("Too many job editor screens open", 4235), nullptr);
        return;
    }
    auto* s = rk::NewListed<GuiReportJobEditorScreen>(gEditors, TraceAlways,
                                                      "Failed to allocalte memory for screen",
                                                      "failed to add screen to screen list");
    if (s == nullptr)
        return;
    s->jobKind = kind;
    s->jobId = jobId;
    s->replaceRow = -1;
    s->parentWindow = parent;
    s->parentBusy = parentBusy;
    // The parent stays busy until the widgets are built, the output types request reports a
    // failure or the editor is destroyed, so the user sees that an editor is on its way.
    GuiBusyWindow(parent, parentBusy);
    gCounts[kind]++;
    s->counted = 1;
    const char* title =
        kind == 1 ? Text("Condition Checking Job Editor", 4233) : Text("Reporting Job Editor", 4234);
    s->basicScreen = GuiBasicScreenCreate(top, rk::Data(s->index), title);
    GuiBasicScreenRefreshServers(s->basicScreen);
    // A null server leaves the choice the basic screen made. A server that cannot be selected is
    // traced and the editor opens all the same. ServerChangedCB is registered after this, and the
    // first request is sent explicitly below.
    if (server != nullptr && GuiBasicScreenSelectServer(s->basicScreen, server, 0) != 1)
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to set server");
    GuiBasicScreenSetSize(s->basicScreen, 700, 700);
    GuiBasicScreenSetServerCallback(s->basicScreen, ServerChangedCB);
    // Set here as well as in BuildWidgets, because the window may close before the replies that
    // lead to its widgets have come.
    GuiBasicScreenSetCloseCallback(s->basicScreen, ClosedCB);
    SendOutputTypesRequest(s);
}

void DestroyEditor(GuiReportJobEditorScreen* s) {
    // Without this, an editor closed while still loading would leave its parent window busy.
    if (!s->widgetsBuilt)
        GuiUnbusyWindow(s->parentWindow, s->parentBusy);
    // Emptying the list runs ReleaseRow for each row, so it has to happen while the list widget
    // still exists. The panels and layouts follow, the basic screen that contains them goes after
    // those, and the data objects and the record come last.
    if (s->selectedList != nullptr)
        GuiEmptyWizzy(s->selectedList);
    GuiTreePanelDestroy(&s->templateTree);
    if (GuiHeaderFooterPanel* panel = HeaderFooterPanel(s)) {
        GuiHeaderFooterPanelDestroy(&panel);
        s->headerFooterPanel = nullptr;
    }
    if (s->componentTab != nullptr)
        free_RCT_componentTabForm(s->componentTab);
    if (s->scheduleTab.widgets != nullptr)
        free_scheduleTab(s->scheduleTab.widgets);
    GuiBasicScreenDestroy(&s->basicScreen);
    ObjRelease(&s->selectedComponents);
    ObjRelease(&s->context);
    ObjRelease(&s->outputTypes);
    ObjRelease(&s->jobOptions);
    MemFree(&s);
}

/* ProducerRequest - a request of the type to the server's "Reports Producer" carrying the body,
   or null with the body released */
GuiAsyncRequestO* ProducerRequest(int32_t type, void* body, const char* server, GuiAsyncCallbackT callback) {
    // The request takes the body over without a further reference, so releasing the request
    // releases the body too. Since the body is also released when no request could be made, the
    // caller has nothing to clean up in either case.
    GuiAsyncRequestO* request = nullptr;
    if (!ObjCreate(&request, GuiAsyncRequestO, GUI_ASYNC_REQUEST_MAGIC, GUI_ASYNC_REQUEST_FORMAT,
                   MemGetDefaultPoolId())) {
        ObjRelease(&body);
        return nullptr;
    }
    request->callback = callback;
    GuiCreatePluginAddress(&request->address, server, server, kProducer, PROC_INTERFACE_BROWSE, nullptr);
    request->type = type;
    request->body = body;
    return request;
}

/* Queue - the request queued and released; the window is busied only when it was queued */
int32_t Queue(GuiAsyncRequestO* request, Widget busyWindow, int32_t* busy) {
    int32_t job = 0;
    const bool queued = GuiGetInfo(&job, request) == 1;
    // The window is made busy only for a queued request, since a request that was not queued has
    // no reply to end the busy state. The caller's reference on the request is dropped both ways.
    if (queued)
        GuiBusyWindow(busyWindow, busy);
    ObjRelease(&request);
    return queued ? 1 : 0;
}

} // namespace

extern "C" {

/* GuiInitReportJobEditor - keeps the window the editors are made under */
void GuiInitReportJobEditor(Widget parent) {
    gTopLevel = parent;
}

/* GuiOpenReportJobEditor - an empty editor of a kind on a server (null: the default one) */
void GuiOpenReportJobEditor(Widget, int32_t kind, const char* server, Widget parent, int32_t* parentBusy) {
    Open(kind, -1, server, parent, parentBusy);
}

/* GuiOpenReportJobEditorForJob - a reporting job editor loading a stored job */
void GuiOpenReportJobEditorForJob(int32_t jobId, Widget parent, int32_t* parentBusy) {
    Open(0, jobId, nullptr, parent, parentBusy);
}

/* GuiCloseAllReportJobEditorScreens - every open editor closed, as at log off */
void GuiCloseAllReportJobEditorScreens(void) {
    // The indexes are tried one after another from 1 to four times the list's capacity, and those
    // without an editor are skipped. Closing an editor takes it out of the list, which does not
    // disturb a loop that counts indexes.
    for (int32_t i = 1; gEditors != nullptr && i <= GUI_REPORT_JOB_EDITORS * 4; i++)
        if (GuiReportJobEditorScreen* s = At(i))
            GuiBasicScreenClose(s->basicScreen, 1);
    /* Every close has run its steps: the widgets need not wait for the time-out. */
    Closed::DestroyNow();
}

/* GuiJobEditorUpdateTabs - the option tabs again for the current job options */
void GuiJobEditorUpdateTabs(GuiReportJobEditorScreen* s) {
    if (s == nullptr || s->tabs == nullptr)
        return;
    // Deletes from tab 4 on, which leaves the three permanent tabs alone. The panel slots are
    // cleared because their widgets belonged to the deleted pages. New panels are not made here;
    // FillTabs does that, so callers have to follow with it.
    GuiDeleteTabsFrom(s->tabs, kPermanentTabs + 1);
    RemoveOptionItems(s);
    std::memset(s->optionPanels, 0, sizeof s->optionPanels);
    AddOptionTabs(s);
}

/* GuiReportJobEditorProcessResults - every reply of an editor's requests */
void GuiReportJobEditorProcessResults(GuiAsyncReturnO* reply) {
    if (reply == nullptr || reply->request == nullptr)
        return;
    // The context holds the editor's index and not its address. A reply without a proper index, or
    // for an index no longer in the list, is dropped here.
    auto* index = ObjCheckType(reply->request->context, OBJ_INTEGER_MAGIC)
                      ? static_cast<ObjIntegerO*>(reply->request->context)
                      : nullptr;
    GuiReportJobEditorScreen* s = index != nullptr ? At(index->value) : nullptr;
    if (s == nullptr)
        return;
    // A handler can lead to the editor being closed, so the index is saved first and the editor
    // looked up again before its shell is touched.
    const int32_t at = s->index;
    Dispatch(s, reply);
    // A request may have several replies, and the window stays busy until the final one has been
    // handled.
    if ((s = At(at)) != nullptr && GuiCheckFinalReply(reply->type, reply->jobNumber))
        GuiUnbusyWindow(ShellOf(s), BusyOf(s));
}

/* GuiReportJobEditorLocalMethod - the GUI's own methods on the available components tree */
void GuiReportJobEditorLocalMethod(GuiAsyncRequestO* request, PitMethodO* method, void* index) {
    GuiReportJobEditorScreen* s = Of(index);
    if (s == nullptr || method == nullptr)
        return;
    if (method->methodId != 34 && method->methodId != 48) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Unrecognised local method on component selection");
        return;
    }
    // The mode is set before the request goes, because TemplateInfo decides by it what to do with
    // the answer. Method 34 adds the chosen component to the job, and method 48 opens the
    // component editor on it first.
    s->componentMode = method->methodId == 34 ? 0 : 2;
    TreeNodeO* node = request != nullptr && ObjCheckType(request->context2, TREENODE_MAGIC)
                          ? static_cast<TreeNodeO*>(request->context2)
                          : nullptr;
    auto* data = node != nullptr && ObjCheckType(node->object, GUI_TREE_DATA_MAGIC)
                     ? static_cast<GuiTreeDataO*>(node->object)
                     : nullptr;
    // The server needs the object its plug-in attached to the tree node in order to identify the
    // component. If the node or its data is missing, the request goes out with an empty object.
    void* context = data != nullptr ? PluginContext(data) : nullptr;
    SendObjectRequest(s, REPP_GET_TEMPLATE_INFO_FROM_TREE_REQUEST_MSG,
                      REPP_GET_TEMPLATE_INFO_FROM_TREE_REQUEST_MAGIC,
                      REPP_GET_TEMPLATE_INFO_FROM_TREE_REQUEST_FORMAT, context);
}

/* GuiReportJobEditorSave - Save (1, 0), Submit (0, 0) and "Save, run and view" (1, 1) */
void GuiReportJobEditorSave(int32_t index, int32_t saveOnly, int32_t runAndView) {
    GuiReportJobEditorScreen* s = At(index);
    if (s == nullptr || s->context == nullptr)
        return;
    // Checked against the visible rows, before the save flags are stored or anything is sent.
    if (s->selectedList == nullptr || GuiWizzyRowCount(s->selectedList) == 0) {
        GuiDisplayDialogBox(GUI_DIALOG_WARNING, ShellOf(s),
                            Text("Unable to save job, no components selected", 4280), BusyOf(s));
        return;
    }
    // Kept in the editor because they are needed only after further replies: Submit reads saveOnly
    // and Submitted reads runAndView.
    s->saveOnly = saveOnly;
    s->runAndView = runAndView;
    JobRecordO* record = s->context->record;
    if (record != nullptr && record->jobId != -1) {
        char* title = GuiBasicScreenGetJobTitle(s->basicScreen);
        // The title is what tells a changed job from a copy, with case ignored. A job stored as
        // "Nightly" and now titled "nightly" counts as the same and needs a confirmation, while
        // "Nightly 2" is stored as a new job.
        const bool same =
            strcasecmp(title != nullptr ? title : "", record->title != nullptr ? record->title : "") == 0;
        MemFree(&title);
        if (same) {
            GuiDisplayOkCancelBox(
                Text("Current job exists\nDo you wish to modify it ?\n\nSelecting Cancel will not "
                     "submit the job\n",
                     4279),
                ModifyConfirmed, nullptr, rk::Data(s->index), ShellOf(s), BusyOf(s));
            return;
        }
        // A new title gives up the old id, so the stored job is kept and this one is submitted as
        // another. Cancelling the question above sends nothing.
        record->jobId = -1;
    }
    PreSubmit(s);
}

/* GuiRunReportJob - REPP_RUN_JOB_REQUEST_MSG for a job; view 1 has its report sent back */
int32_t GuiRunReportJob(void* context, const char* server, int32_t jobId, Widget busyWindow, int32_t* busy,
                        GuiAsyncCallbackT callback, int32_t view) {
    if (server == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "No server to run report job %ld on", static_cast<long>(jobId));
        return 0;
    }
    auto* body = Body<RunRequestO>(REPP_RUN_JOB_REQUEST_MAGIC, REPP_RUN_JOB_REQUEST_FORMAT);
    if (body == nullptr)
        return 0;
    body->jobId = jobId;
    body->machine = StrDuplicateIntoPool(SysLocalMachineName(), MemGetDefaultPoolId());
    // Any value other than 0 is reduced to 1 for the message.
    body->view = view != 0;
    GuiAsyncRequestO* request = ProducerRequest(REPP_RUN_JOB_REQUEST_MSG, body, server, callback);
    if (request == nullptr)
        return 0;
    // The context is shared by reference and stays the caller's, who still has to release it. A
    // null context is allowed and leaves the reply without one.
    if (context != nullptr && ObjIncRefCount(context))
        request->context = context;
    return Queue(request, busyWindow, busy);
}

/* GuiHandleRunReportJobReply - a successful run's report shown over the parent */
void GuiHandleRunReportJobReply(Widget parent, void* reply) {
    // The kind is checked again because callers outside the route table may pass any reply,
    // including null. A failed run or one without a directory is left to the caller to report.
    if (!ObjCheckType(reply, REPP_RUN_JOB_REPLY_MAGIC)) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Got null run job reply");
        return;
    }
    auto* run = static_cast<GuiRunJobReplyO*>(reply);
    if (run->success && run->directory != nullptr)
        GuiShowReportOutput(parent, run->directory, run->html);
}

/* GuiReportsSendRequest - one request of a report screen to a service on its server, the shell busied
 * when queued; the body is taken over */
int32_t GuiReportsSendRequest(const char* server, int32_t index, const char* service, int32_t type,
                              void* body, Widget shell, int32_t* busy, GuiAsyncCallbackT callback) {
    ScopedObject<void> owned;
    // Holds the caller's reference and gives it back on each way out, including the early returns.
    // The request takes its own reference below, so the body lives on with it. A null body is sent
    // as a request without one.
    owned.p = body;
    if (server == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "No server to send message %ld to", static_cast<long>(type));
        return 0;
    }
    GuiAsyncRequestO* request = nullptr;
    if (!ObjCreate(&request, GuiAsyncRequestO, GUI_ASYNC_REQUEST_MAGIC, GUI_ASYNC_REQUEST_FORMAT,
                   MemGetDefaultPoolId()))
        return 0;
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Sending message %ld to %s", static_cast<long>(type), service);
    request->callback = callback;
    // The index is wrapped in an object so that the reply can bring it back;
    // GuiReportJobEditorProcessResults checks for exactly this kind.
    request->context = ObjIntegerNew(index);
    GuiCreatePluginAddress(&request->address, server, server, service, PROC_INTERFACE_BROWSE, nullptr);
    request->type = type;
    if (body != nullptr && ObjIncRefCount(body))
        request->body = body;
    int32_t job = 0;
    const bool queued = GuiGetInfo(&job, request) == 1;
    if (queued)
        GuiBusyWindow(shell, busy);
    else
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to send message %ld to %s", static_cast<long>(type), service);
    ObjRelease(&request);
    return queued ? 1 : 0;
}

/* GuiRequestHistoricReportOutput - REPP_OUTPUT_HISTORIC_JOB_REQUEST_MSG for one run of a job */
int32_t GuiRequestHistoricReportOutput(int32_t context, const char* server, int32_t jobId, Widget busyWindow,
                                       int32_t* busy, GuiAsyncCallbackT callback, int32_t instance,
                                       int32_t phase) {
    if (server == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "No server to output report job %ld from", static_cast<long>(jobId));
        return 0;
    }
    auto* body = Body<ReppOutputHistoricJobRequestO>(REPP_OUTPUT_HISTORIC_JOB_REQUEST_MAGIC,
                                                     REPP_OUTPUT_HISTORIC_JOB_REQUEST_FORMAT);
    if (body == nullptr)
        return 0;
    body->jobId = jobId;
    body->phase = phase;
    // A job can have run several times, and instance and phase pick the one run whose output is
    // wanted. They come from the run the user selected in the scheduler's list.
    body->instance = instance;
    body->machine = StrDuplicateIntoPool(SysLocalMachineName(), MemGetDefaultPoolId());
    GuiAsyncRequestO* request = ProducerRequest(REPP_OUTPUT_HISTORIC_JOB_REQUEST_MSG, body, server, callback);
    if (request == nullptr)
        return 0;
    // The request takes over the new integer object, so it is not released here. This differs from
    // GuiRunReportJob, where the context belongs to the caller.
    request->context = ObjIntegerNew(context);
    return Queue(request, busyWindow, busy);
}

GuiReportJobEditorScreen* GuiReportJobEditorAt(int32_t index) {
    return At(index);
}

int32_t GuiReportJobEditorCount(int32_t kind) {
    // A kind outside 0 and 1 has no editors, so it counts as 0 and does not read past the array.
    return kind >= 0 && kind <= 1 ? gCounts[kind] : 0;
}

} // extern "C"

void GuiReportJobRowAction(int32_t index, const char* server, GuiSchedRowO* row, int32_t method, Widget shell,
                           int32_t* busy, GuiAsyncCallbackT callback) {
    // Without a row the id is -1, which Open takes to mean a new job, so methods 46 and 47 then
    // open an empty editor.
    const int32_t jobId = row != nullptr ? row->jobId : -1;
    if (method == 46 || method == 47) {
        GuiOpenReportJobEditorForJob(jobId, shell, busy);
    } else if (method == 50 || method == 54) {
        // The scoped object drops this function's reference at the end of the block;
        // GuiRunReportJob has taken its own for the request. Method 50 asks for the report to be
        // sent back, and 54 runs the job without that.
        ScopedObject<ObjIntegerO> context(ObjIntegerNew(index));
        GuiRunReportJob(context.p, server, jobId, shell, busy, callback, method == 50 ? 1 : 0);
    } else {
        // Any other method asks for the output of a past run. That needs the row's run details, so
        // a row that has no run yet is traced and nothing is sent.
        auto* status = row != nullptr && ObjCheckType(row->context, SCHED_GUI_ROW_CONTEXT_MAGIC)
                           ? static_cast<SchedGuiRowContextO*>(row->context)
                           : nullptr;
        SchedJobInstanceO* instance = status != nullptr ? status->instance : nullptr;
        if (instance == nullptr) {
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "No run of job %ld to output", static_cast<long>(jobId));
            return;
        }
        GuiRequestHistoricReportOutput(index, server, jobId, shell, busy, callback, instance->instance,
                                       instance->phase);
    }
}
