/*
 * guirephist - the historic reports screen and its components panel (see guirephist.h).
 *
 * A screen's record lives in the screen list from its opening until its close callback; the
 * basic screen still uses its record after that callback, so the widgets and the record go
 * by a zero time-out, or at once when every screen is closed together. Replies name the
 * screen or the panel by index, so a reply for one that has gone finds nothing.
 */
#include "guirephist.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <Xm/Form.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include "core/locale.h"
#include "core/machinfo.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeconv.h"
#include "gui/guirep.h"
#include "guireply.h"
#include "guirepcomp.h"
#include "guirephdr.h"
#include "guirepjob.h"
#include "guirepjobseam.h"
#include "guirepkit.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "indexedlist.h"
#include "messages/msgrepp.h"
#include "messages/msgtypes.h"
#include "reports/repcontrol.h"
#include "reports/repparams.h"
#include "reports/repproduced.h"

// Lets the user gather components of reports a server has already produced and have them output
// again as one report. Opening a screen builds its frame and asks the server for its output types;
// the tabs are built when the first good reply arrives, and later replies refresh them instead.
// Tree actions in the components panel go through GuiHistoricComponentsLocalMethod, whose replies
// append to the panel's chosen list, and viewing the report sends that list back. Two indexed
// lists, one of screens and one of panels, turn the indices held by callbacks and replies into
// records, so each lookup has to be tested for null.
HV_TRACE_MODULE("REPHIST")

namespace {

constexpr const char* kProducer = "Reports Producer";

/* REPP_GET_OUTPUT_TYPES_REQUEST "i;o;" */
struct IdRequestO {
    int32_t id;
    void* reserved;
};
/* REPP_PRODUCED_REPORT_INFO "o;s;o;": the decoded produced report name and the nice name of
   the template that produced it */
struct ProducedInfoO {
    // InfoOf checks the type of this object before handing it out; read it through InfoOf and not
    // directly.
    RepProducedReportInfoO* decoded;
    char* niceName;
    void* reserved;
};
/* the "b;o;o;" replies: a success flag and one object */
struct FlagObjectReplyO {
    // Serves two replies: the object is a single component in the produced report reply and a list
    // of components in the reports-from-job reply, so each branch checks its type before use.
    int32_t success;
    void* object;
    void* reserved;
};

// Created by the first GuiOpenHistoricReportsScreen call and kept from then on, even when no
// screen is open.
IndexedListO* gScreens = nullptr;
IndexedListO* gPanels = nullptr;
// Counts screens whose tabs are built: Build raises it and ClosedCB lowers it, so a screen still
// waiting for its first output types reply is not included.
int32_t gCount = 0;

using rk::BusyOf;
using rk::Data;
using rk::ServerOf;

// Gives rk::NewListed a plain one-argument function to report through. The "%s" keeps a percent
// sign in the text from being read as a format.
void TraceAlways(const char* text) {
    ModuleTrace(1, 0, TRACE_ALWAYS, "%s", text);
}

const char* Text(const char* text, int32_t id) {
    return LocaleGetStaticString(text, id);
}

GuiHistoricReportsScreen* At(int32_t index) {
    return rk::ItemAt<GuiHistoricReportsScreen>(gScreens, index);
}

// Client data is the index packed by Data, not the address of the record, so a callback that fires
// after the screen has left the list gets null instead of a stale pointer.
GuiHistoricReportsScreen* Of(XtPointer client) {
    return rk::ItemOf<GuiHistoricReportsScreen>(gScreens, client);
}

GuiHistoricComponentPanel* PanelAt(int32_t index) {
    return rk::ItemAt<GuiHistoricComponentPanel>(gPanels, index);
}

GuiHistoricComponentPanel* PanelOf(XtPointer client) {
    return rk::ItemOf<GuiHistoricComponentPanel>(gPanels, client);
}

Widget ShellOf(GuiHistoricReportsScreen* s) {
    return rk::ShellOf(s, nullptr);
}

/* ---- The components panel ---- */

struct ViewItem {
    // 1 puts the row under the Jobs radio button, 0 under Components. It is compared with the
    // panel's jobsView, so both must keep to these two values.
    int32_t jobs;
    const char* text;
    int32_t id;
    int32_t kind;
};

// The order of rows within a group is the order of the combo's entries, because FillCombo adds
// them and KindOf counts them in the same sequence. A row moved or inserted here therefore changes
// both together, and the first Jobs row is also the view a new panel starts with.
const ViewItem kViews[] = {
    {1, "date", 4195, 1000048},  {1, "title", 4196, 1000049},          {1, "all", 4197, 1000050},
    {0, "class", 4198, 1000044}, {0, "component date", 4199, 1000045}, {0, "output type", 4200, 1000046},
    {0, "all", 4201, 1000047},
};

/* KindOf - the tree's node kind for an item (from 1) of a view, 0 outside the table */
int32_t KindOf(int32_t jobs, int32_t item) {
    int32_t n = 0;
    // The count rises on rows of the wanted group alone, since the group is tested before the
    // increment. KindOf(0, 2) passes over the three Jobs rows, counts class as 1 and component
    // date as 2, and returns 1000045.
    for (const ViewItem& v : kViews)
        if (v.jobs == jobs && ++n == item)
            return v.kind;
    // Reached for an item below 1 or past the end of the group, such as KindOf(1, 4). No row has
    // kind 0, so callers can take it as "no such view".
    return 0;
}

void FillCombo(GuiHistoricComponentPanel* p, int32_t jobs) {
    // Set before the combo is refilled, because ViewComboCB needs the group to make sense of an
    // item number: item 1 is date under Jobs but class under Components.
    p->jobsView = jobs;
    std::vector<const char*> items;
    for (const ViewItem& v : kViews)
        if (v.jobs == jobs)
            items.push_back(Text(v.text, v.id));
    // The group is still recorded for a panel without a combo; just the refill is left out.
    if (p->viewCombo == nullptr)
        return;
    GuiReplaceComboList(p->viewCombo, items.data(), static_cast<int32_t>(items.size()), 0);
    GuiComboSelectDefault(p->viewCombo);
}

void ViewComboCB(GuiComboT*, int32_t item, const char*, void* data) {
    GuiHistoricComponentPanel* p = PanelOf(data);
    if (p == nullptr)
        return;
    // The combo reports a position counted from 1, which means nothing to the tree until it is
    // combined with the current group.
    const int32_t kind = KindOf(p->jobsView, item);
    if (kind == 0) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Unexpected view selection, not changing view");
        return;
    }
    // Kept in the panel as well as passed on, so the record agrees with what the tree was last
    // told to show.
    p->view = kind;
    if (p->tree != nullptr)
        GuiTreePanelFill(p->tree, kind, 1);
}

void SetRadio(GuiHistoricComponentPanel* p, int32_t jobs) {
    // The final False tells Motif not to run the buttons' value-changed callbacks. Setting the
    // radio pair therefore leaves the combo as it was, and callers follow with FillCombo
    // themselves.
    if (p->jobsButton != nullptr)
        XmToggleButtonSetState(p->jobsButton, jobs ? True : False, False);
    if (p->componentsButton != nullptr)
        XmToggleButtonSetState(p->componentsButton, jobs ? False : True, False);
}

void JobsCB(Widget, XtPointer client, XtPointer) {
    if (GuiHistoricComponentPanel* p = PanelOf(client))
        FillCombo(p, 1);
}
void ComponentsCB(Widget, XtPointer client, XtPointer) {
    if (GuiHistoricComponentPanel* p = PanelOf(client))
        FillCombo(p, 0);
}

RepProducedReportInfoO* InfoOf(ReppHistoricComponentO* c) {
    // Two layers are checked in turn, the wrapper and then the decoded information inside it, and
    // null comes back if either has another type. The result is a borrowed pointer that lives as
    // long as the component.
    auto* info = ObjCheckType(c->info, REPP_PRODUCED_REPORT_INFO_MAGIC) ? static_cast<ProducedInfoO*>(c->info)
                                                                        : nullptr;
    return info != nullptr && ObjCheckType(info->decoded, REP_PRODUCED_REPORT_INFO_MAGIC) ? info->decoded
                                                                                          : nullptr;
}

const char* NiceNameOf(ReppHistoricComponentO* c) {
    // Cast without a check, so the component must already have passed InfoOf. AddRow tests that
    // first, and ModifyCB takes its component from the chosen list, which Add fills after AddRow
    // has succeeded.
    auto* info = static_cast<ProducedInfoO*>(c->info);
    return info->niceName != nullptr && info->niceName[0] != '\0' ? info->niceName : c->name;
}

/* AddRow - a chosen component's row: name, class, date produced and output type */
bool AddRow(GuiHistoricComponentPanel* p, ReppHistoricComponentO* c) {
    RepProducedReportInfoO* info = InfoOf(c);
    ReppOutputTypeInfoO* type = nullptr;
    // The order of the tests matters: info is read for its output type once it is known not to be
    // null. A type found here is a reference that this method has to release.
    if (info == nullptr || GuiFindRepPOutputTypeInList(&type, info->outputType, p->outputTypes) != 1 ||
        type == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to get output type for type %ld",
                    static_cast<long>(info != nullptr ? info->outputType : -1));
        // False tells Add to keep the component out of the chosen list, since a component whose
        // output type the panel doesn't know has no row to stand for it.
        return false;
    }
    char date[200] = "";
    TimeToNiceDateString(date, sizeof date, static_cast<TimeT>(info->storedTime));
    // Two different nice names are used in one row: this one comes from the wrapper and is what
    // the editor changes, while the class column below reads the one in the decoded information.
    const char* name = NiceNameOf(c);
    const char* typeName = type->info != nullptr ? type->info->displayName : nullptr;
    /* The class as the report's parameters name it: its nice name, the file name without one. */
    const char* className = info->niceName != nullptr && info->niceName[0] != '\0' ? info->niceName
                                                                                   : info->className;
    // The null char pointer ends the variable arguments, and the cast gives it pointer size.
    // Missing texts go in as "" so that a null in the middle can't be taken for that end.
    const bool added =
        GuiVaAddWizzyRow(p->chosenList, nullptr, 0, 0, name != nullptr ? name : "",
                         className != nullptr ? className : "", date,
                         typeName != nullptr ? typeName : "", static_cast<char*>(nullptr)) >= 0;
    // Released after the row is added, because typeName points into this object.
    ObjRelease(&type);
    return added;
}

// Rebuilds the rows from the chosen list, which is the master copy, and then puts the selection
// back on the given row.
void Refill(GuiHistoricComponentPanel* p, int32_t select) {
    if (p->chosenList == nullptr)
        return;
    GuiEmptyWizzy(p->chosenList);
    for (ListNodeO* n = p->chosen->first; n != nullptr; n = n->next)
        AddRow(p, static_cast<ReppHistoricComponentO*>(n->item));
    // A row past the new end selects nothing. With three rows, removing row 1 leaves two and
    // selects the former row 2, while removing row 2 asks for 2 of 2 rows and leaves no selection.
    // A negative value also selects nothing.
    if (select >= 0 && select < GuiWizzyRowCount(p->chosenList))
        GuiSelectWizzyRow(p->chosenList, select);
}

/* Add - one component of a reply appended to the chosen list when its output type is known */
void Add(GuiHistoricComponentPanel* p, void* object) {
    if (!ObjCheckType(object, REPP_HISTORIC_COMPONENT_MAGIC)) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Hsitoric report object of wrong type");
        return;
    }
    auto* c = static_cast<ReppHistoricComponentO*>(object);
    // The row goes in first and the list follows when that worked, so that row r in the widget
    // stands for item r + 1 in the list. Removing, editing and moving all depend on this match.
    if (AddRow(p, c))
        ListAddLastItem(p->chosen, c);
}

void AddAll(GuiHistoricComponentPanel* p, ListO* list) {
    // A null list adds nothing, and an item of the wrong type is skipped by Add without stopping
    // the rest.
    for (ListNodeO* n = list != nullptr ? list->first : nullptr; n != nullptr; n = n->next)
        Add(p, n->item);
}

int32_t FirstSelected(GuiHistoricComponentPanel* p) {
    int32_t count = 0;
    // The array belongs to this method, which frees it below after taking the row number out.
    // Without a list widget it stays null, and free accepts that.
    GuiWizzySelectedRowT* rows =
        p->chosenList != nullptr ? GuiGetSelectedWizzyRows(p->chosenList, &count) : nullptr;
    // Rows count from 0, so -1 can safely mean that nothing is selected.
    const int32_t row = rows != nullptr && count > 0 ? rows[0].row : -1;
    free(rows);
    return row;
}

void RemoveCB(Widget, XtPointer client, XtPointer) {
    GuiHistoricComponentPanel* p = PanelOf(client);
    if (p == nullptr)
        return;
    const int32_t row = FirstSelected(p);
    ListNodeO* node = nullptr;
    // The widget counts rows from 0 and the list counts nodes from 1, hence row + 1: the top row,
    // 0, is node 1.
    if (row < 0 || ListGetNthNode(&node, p->chosen, row + 1) != 1 || node == nullptr)
        return;
    ListRemoveItem(node);
    // The same row number is passed on after the removal, so the component that moved up into the
    // gap becomes the selected one and pressing the button again removes that one.
    Refill(p, row);
}

void UpCB(Widget, XtPointer client, XtPointer) {
    if (GuiHistoricComponentPanel* p = PanelOf(client))
        GuiReportsMoveRow(p->chosenList, p->chosen, 1);
}
void DownCB(Widget, XtPointer client, XtPointer) {
    if (GuiHistoricComponentPanel* p = PanelOf(client))
        GuiReportsMoveRow(p->chosenList, p->chosen, 0);
}

/* SelectedComponent - the component of the first selected row, or null */
ReppHistoricComponentO* SelectedComponent(GuiHistoricComponentPanel* p) {
    const int32_t row = FirstSelected(p);
    void* item = nullptr;
    if (row < 0 || ListGetNthItem(&item, p->chosen, row + 1) != 1 || item == nullptr)
        return nullptr;
    // Copied out before the fetched reference is dropped. Callers get a borrowed pointer that they
    // must not release, good for as long as the component stays in the chosen list.
    auto* component = static_cast<ReppHistoricComponentO*>(item);
    ObjRelease(&item); /* the list keeps its own reference */
    return component;
}

/* Editing - the owner screen held open, busy and insensitive while a component is edited */
void Editing(GuiHistoricComponentPanel* p, bool on) {
    // ClosedCB looks at this flag and refuses to close the screen while it is set, which keeps the
    // panel in place until the editor answers. It is set even when there is no shell to mark busy.
    if (GuiHistoricReportsScreen* s = At(p->owner))
        s->noClose = on ? 1 : 0;
    // The panel holds a pointer to the owner's shell variable, not the widget itself, so the
    // current value is read each time and may be null.
    Widget shell = p->ownerShell != nullptr ? *p->ownerShell : nullptr;
    if (shell == nullptr)
        return;
    // Each call with true must be matched by one with false, or the busy state in ownerBusy and
    // the sensitivity of the shell stay as they were during the edit.
    if (on)
        GuiBusyWindow(shell, p->ownerBusy);
    else
        GuiUnbusyWindow(shell, p->ownerBusy);
    XtSetSensitive(shell, on ? False : True);
}

/* Edited - the component editor's answer: null when it closed unchanged, else the confirmed
   parameters, output options and name, which replace the selected component's */
void Edited(int32_t, void* context, void* confirmed) {
    // The context is the panel's index that ModifyCB handed to the editor, so an answer for a
    // panel that has gone finds null and is dropped.
    GuiHistoricComponentPanel* p = PanelOf(static_cast<XtPointer>(context));
    if (p == nullptr)
        return;
    // Nothing was confirmed, so the component stays as it is and the screen is simply given back
    // to the user.
    if (confirmed == nullptr) {
        Editing(p, false);
        return;
    }
    auto* result = static_cast<GuiReportEditorConfirmed*>(confirmed);
    /* The stored control object carries the report's parameters. */
    auto* params = ObjCheckType(result->component, REP_CONTROL_MAGIC)
                       ? static_cast<RepControlO*>(result->component)->params
                       : static_cast<RepParamsO*>(result->component);
    // The confirmed component comes in one of two forms, a control object or bare parameters. Both
    // have been reduced to parameters by now, so the type is read the same way for either.
    const int32_t outputType = RepParamsGetOutputType(params);
    ReppOutputTypeInfoO* type = nullptr;
    if (GuiFindRepPOutputTypeInList(&type, outputType, p->outputTypes) != 1 || type == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to get output type of edited component");
        return;
    }
    // The lookup served to prove that the panel knows the new type, and Refill will look it up
    // again for the row. The checks up to here and just below come before the first change, so a
    // rejected answer leaves the component untouched.
    ObjRelease(&type);
    const int32_t row = FirstSelected(p);
    if (row < 0) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to get selected component in wizzy");
        return;
    }
    ReppHistoricComponentO* c = SelectedComponent(p);
    RepProducedReportInfoO* info = c != nullptr ? InfoOf(c) : nullptr;
    if (info == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to find selected item in selected component list");
        return;
    }
    // The confirmed objects replace the ones in the component itself, so a later edit starts from
    // them and the next output request carries them.
    rk::Hold(&c->control, result->component);
    rk::Hold(reinterpret_cast<void**>(&c->screens), result->options);
    // Has to be written before Refill, because AddRow reads the output type from the decoded
    // information and not from the control.
    info->outputType = outputType;
    auto* produced = static_cast<ProducedInfoO*>(c->info);
    MemFree(&produced->niceName);
    // A pool copy is stored because the component keeps and later frees this name. A missing title
    // becomes an empty one, for which NiceNameOf falls back on the component's own name.
    produced->niceName = StrDuplicateIntoPool(result->title != nullptr ? result->title : "", MemGetDefaultPoolId());
    // The edited row is drawn again with its new name and type, and stays selected.
    Refill(p, row);
    Editing(p, false);
}

/* ModifyCB - the selected component edited in place in the report component editor */
void ModifyCB(Widget, XtPointer client, XtPointer) {
    GuiHistoricComponentPanel* p = PanelOf(client);
    if (p == nullptr)
        return;
    // Works on the first selected row alone, even when several rows are selected.
    ReppHistoricComponentO* c = SelectedComponent(p);
    if (c == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to get selected component");
        return;
    }
    // The editor is reached through a function pointer, which is null when no editor has been
    // installed. This is tested before the screen is locked, so there is nothing to undo.
    if (gGuiOpenReportEditorInPlace == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "No component editor to open");
        return;
    }
    // The screen is locked before the editor opens. If opening fails the lock is taken off below;
    // otherwise Edited deals with it when the answer comes.
    Editing(p, true);
    // The panel's index goes along as the editor's context and comes back to Edited. The name,
    // control and screens remain the component's own until Edited replaces them.
    if (gGuiOpenReportEditorInPlace(p->server, NiceNameOf(c), c->control, c->screens, rk::Data(p->index),
                                    Edited) == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to open the component editor in place");
        Editing(p, false);
    }
}

void RowActionCB(GuiWizzyT*, int32_t, void*, void* data) {
    // Acting on a row does the same as the "Modify data" button. The row number is ignored, since
    // ModifyCB goes by the selection.
    ModifyCB(nullptr, static_cast<XtPointer>(data), nullptr);
}

/* ---- The screen ---- */

void SendOutputTypes(GuiHistoricReportsScreen* s) {
    // The screen's index travels with the request, and the reply is matched to its screen by it.
    // What the reply leads to, building the tabs or refreshing them, is decided when it arrives
    // and not here.
    GuiReportsSendRequest(
        ServerOf(s), s->index, kProducer, REPP_GET_OUTPUT_TYPES_REQUEST_MSG,
        rk::Body<IdRequestO>(REPP_GET_OUTPUT_TYPES_REQUEST_MAGIC, REPP_GET_OUTPUT_TYPES_REQUEST_FORMAT),
        ShellOf(s), BusyOf(s), GuiHistoricReportsProcessResults);
}

void ServerChange(GuiHistoricReportsScreen* s) {
    const char* server = ServerOf(s);
    if (server == nullptr)
        return;
    // A refused server gets no request, so no reply follows to refresh the tabs.
    if (rk::RefuseOldServer(s, server, ShellOf(s), "The selected server does not support this feature", 4220))
        return;
    SendOutputTypes(s);
}

void ServerChangedCB(Widget, XtPointer client, XtPointer) {
    if (GuiHistoricReportsScreen* s = Of(client))
        ServerChange(s);
}

GuiHeaderFooterPanel* HeaderFooterOf(GuiHistoricReportsScreen* s) {
    return static_cast<GuiHeaderFooterPanel*>(s->headerFooterPanel);
}

/* ShowHeaderFooter - the screen's header and footer names ticked in the Header/footer tab */
void ShowHeaderFooter(GuiHistoricReportsScreen* s) {
    GuiHeaderFooterPanel* panel = HeaderFooterOf(s);
    if (panel == nullptr)
        return;
    auto* names = rk::Body<GuiHeaderFooterContextO>(GUI_HEADER_FOOTER_CONTEXT_MAGIC, GUI_HEADER_FOOTER_CONTEXT_FORMAT);
    if (names == nullptr)
        return;
    // Copies are given to the context object, so the screen can change or free its own names
    // without touching what the panel holds.
    names->header = rk::Copy(s->header);
    names->footer = rk::Copy(s->footer);
    GuiHeaderFooterPanelSetContext(panel, names);
    // The panel keeps a reference of its own, so the one made here is dropped.
    ObjRelease(&names);
}

/* Refresh - the screen emptied for its server once its output types are in */
void Refresh(GuiHistoricReportsScreen* s) {
    GuiHistoricComponentPanel* p = s->componentsPanel;
    if (p != nullptr) {
        // The panel must have the new server's types before components are added again, because
        // AddRow turns away a component whose type isn't in this list.
        rk::Hold(&p->outputTypes, s->outputTypes);
        GuiHistoricComponentPanelSetServer(p, ServerOf(s));
        GuiHistoricComponentPanelClear(p);
    }
    GuiBasicScreenSetJobTitle(s->basicScreen, "");
    const char* dflt = Text("Default", 4223);
    // The old server's header and footer names may not exist on the new one, so both go back to
    // the default that Build also starts with.
    rk::SetString(&s->header, dflt);
    rk::SetString(&s->footer, dflt);
    if (GuiHeaderFooterPanel* panel = HeaderFooterOf(s))
        GuiHeaderFooterPanelChangeServer(panel, ServerOf(s));
    // Called after the panel has changed server, so the names to tick are given for the new
    // server's trees.
    ShowHeaderFooter(s);
}

void ViewComponentsCB(Widget, XtPointer client, XtPointer) {
    // Tabs count from 1: Components is 1 and Header/footer is 2, in the order of the titles in
    // Build. The tabs are null until Build has run, though the menu item exists from the start.
    if (GuiHistoricReportsScreen* s = Of(client); s != nullptr && s->tabs != nullptr)
        GuiSelectTab(s->tabs, 1);
}
void ViewHeaderFooterCB(Widget, XtPointer client, XtPointer) {
    if (GuiHistoricReportsScreen* s = Of(client); s != nullptr && s->tabs != nullptr)
        GuiSelectTab(s->tabs, 2);
}
void ViewReportCB(Widget, XtPointer client, XtPointer) {
    if (GuiHistoricReportsScreen* s = Of(client))
        GuiHistoricReportsViewReport(s->index);
}
void ResetCB(Widget, XtPointer client, XtPointer) {
    if (GuiHistoricReportsScreen* s = Of(client))
        GuiHistoricReportsReset(s->index);
}

void Destroy(GuiHistoricReportsScreen* s) {
    // The panels go before the basic screen because they hold pointers to its shell and busy
    // state, which must still be there while they are taken down.
    GuiHistoricComponentPanelDestroy(&s->componentsPanel);
    if (GuiHeaderFooterPanel* panel = HeaderFooterOf(s)) {
        // Works on a local typed copy of the pointer, so the field in the screen has to be cleared
        // separately.
        GuiHeaderFooterPanelDestroy(&panel);
        s->headerFooterPanel = nullptr;
    }
    ObjRelease(&s->outputTypes);
    MemFree(&s->header);
    MemFree(&s->footer);
    GuiBasicScreenDestroy(&s->basicScreen);
    MemFree(&s);
}

using Closed = rk::Closing<GuiHistoricReportsScreen, Destroy>;

void ClosedCB(Widget, XtPointer client, XtPointer) {
    GuiHistoricReportsScreen* s = Of(client);
    if (s == nullptr)
        return;
    // Set by Editing. Closing now would take away the panel that the open editor still has to
    // answer.
    if (s->noClose) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "A component is being edited, not closing");
        return;
    }
    // Taken off the list at once, before the record is freed, so replies and callbacks arriving in
    // between find nothing. A second close call also stops at the null test above.
    GuiIndexedListRemoveItem(gScreens, s->index);
    // Mirrors Build, which counts a screen when its tabs are ready. One closed before that was
    // never added.
    if (s->widgetsBuilt)
        gCount--;
    Closed::Defer(s, ShellOf(s));
}

void SetUpFrame(GuiHistoricReportsScreen* s) {
    GuiBasicScreenT* b = s->basicScreen;
    // The standard frame is cut down to what viewing needs: editing, accepting, loading and saving
    // go, New becomes Reset and Run outputs the chosen components.
    GuiBasicScreenModifyEditMenu(b, eGuiWidgetRemove);
    GuiBasicScreenModifyAcceptMenu(b, eGuiWidgetRemove);
    GuiBasicScreenAddViewMenuItem(b, Text("Components", 4226), ViewComponentsCB, "View component details");
    GuiBasicScreenAddViewMenuItem(b, Text("Header/Footer", 4224), ViewHeaderFooterCB,
                                  "View Header/footer details");
    GuiBasicScreenAddViewMenuItem(b, Text("View report", 4228), ViewReportCB,
                                  "View report using current output settings");
    GuiBasicScreenAddNewCallback(b, ResetCB, Text("Reset", 4230));
    GuiBasicScreenModifyLoadButton(b, eGuiWidgetRemove);
    GuiBasicScreenModifySaveButton(b, eGuiWidgetRemove);
    GuiBasicScreenAddRunCallback(b, ViewReportCB, Text("View report using current output settings", 4231));
    // Comes after the buttons have been changed, so that the toolbar is drawn with the new set.
    GuiBasicScreenRedrawToolbar(b);
    GuiBasicScreenSetCloseCallback(b, ClosedCB);
}

bool Build(GuiHistoricReportsScreen* s) {
    Widget pane = nullptr;
    // The order fixes the tab numbers used by the View menu callbacks and by GuiGetTabForm below.
    const char* titles[] = {Text("Components", 4221), Text("Header/footer", 4222)};
    if (GuiBasicScreenGetContentPane(&pane, s->basicScreen) != 1 || pane == nullptr ||
        (s->tabs = GuiCreateTabs(pane, 2, titles)) == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to create tabs");
        return false;
    }
    // The panel receives pointers to the screen's shell and busy state, not copies, and the output
    // types that OutputTypesReply has stored just before.
    s->componentsPanel =
        GuiHistoricComponentPanelCreate(GuiGetTabForm(s->tabs, 1), ServerOf(s), s->index,
                                        GuiBasicScreenGetShell(s->basicScreen), BusyOf(s), s->outputTypes);
    if (s->componentsPanel == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to history component panel");
        return false;
    }
    const char* dflt = Text("Default", 4223);
    rk::SetString(&s->header, dflt);
    rk::SetString(&s->footer, dflt);
    s->headerFooterPanel = GuiHeaderFooterPanelCreate(GuiGetTabForm(s->tabs, 2), s->index, ServerOf(s),
                                                      GuiBasicScreenGetShell(s->basicScreen), BusyOf(s), dflt,
                                                      dflt, 1);
    // Not fatal: the screen works without this tab, and GuiHistoricReportsViewReport then sends
    // the names stored in the screen.
    if (s->headerFooterPanel == nullptr)
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to create header footer panel");
    // Set last, once the screen is usable. From now on an output types reply refreshes instead of
    // building, and ClosedCB knows that it has to lower the count.
    s->widgetsBuilt = 1;
    gCount++;
    return true;
}

void OutputTypesReply(GuiHistoricReportsScreen* s, GuiAsyncReturnO* reply) {
    auto* r = ObjCheckType(reply->body, REPP_GET_OUTPUT_TYPES_REPLY_MAGIC)
                  ? static_cast<ReppGetOutputTypesReplyO*>(reply->body)
                  : nullptr;
    // A body of the wrong type is treated like a refusal. In that case r is null, which is why the
    // error text below is tested before it is used.
    if (r == nullptr || !r->success) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Request for report output types from reports plugin failed");
        // The screen stays open but disabled; the next good output types reply enables it again at
        // the end of this method.
        GuiBasicScreenDisable(s->basicScreen);
        std::string text = Text("Failed to get output typs from server. The return error was : \n", 4217);
        text += r != nullptr && r->error != nullptr ? r->error : "(null)";
        GuiDisplayDialogBox(GUI_DIALOG_FAILURE, ShellOf(s), text.c_str(), BusyOf(s));
        return;
    }
    // Stored before Build or Refresh runs, since both pass the screen's list on to the components
    // panel.
    rk::Hold(&s->outputTypes, r->types);
    if (!s->widgetsBuilt) {
        if (!Build(s)) {
            // Without tabs there is nothing to show, so the screen is closed. The caller must not
            // assume that it is still listed afterwards.
            GuiBasicScreenClose(s->basicScreen, 1);
            return;
        }
    } else {
        Refresh(s);
    }
    GuiBasicScreenEnable(s->basicScreen);
}

void OutputReply(GuiHistoricReportsScreen* s, GuiAsyncReturnO* reply) {
    if (!ObjCheckType(reply->body, REPP_OUTPUT_REPORTS_REPLY_MAGIC)) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Invalid object");
        return;
    }
    auto* r = static_cast<ReppOutputReportsReplyO*>(reply->body);
    if (r->success) {
        // A good reply tells where the output is and whether it is HTML; showing it is left to the
        // common report viewer.
        GuiShowReportOutput(ShellOf(s), r->directory, r->html);
        return;
    }
    ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to output report");
    std::string text = Text("Failed to output report. The returned error string was : \n\n", 4216);
    text += r->error != nullptr ? r->error : "(null)";
    GuiDisplayDialogBox(GUI_DIALOG_WARNING, ShellOf(s), text.c_str(), BusyOf(s));
}

/* Owner - the screen of a panel, for its replies */
GuiHistoricReportsScreen* Owner(GuiHistoricComponentPanel* p) {
    return At(p->owner);
}

} // namespace

extern "C" {

/* GuiOpenHistoricReportsScreen - one more screen, on the named server or the default one */
void GuiOpenHistoricReportsScreen(Widget parent, XtPointer server, XtPointer) {
    // Climbs to the topmost widget, so the new screen hangs from the application's root and not
    // from the window that opened it. A null parent ends at the test below.
    Widget top = parent;
    while (top != nullptr && XtParent(top) != nullptr)
        top = XtParent(top);
    if (top == nullptr)
        return;
    if (gScreens == nullptr) {
        gScreens = GuiIndexedListCreate();
        if (gScreens == nullptr) {
            ModuleTrace(1, 0, TRACE_ALWAYS,
                        "Unable to create historic reports screen, screen holder not initialised");
            return;
        }
        GuiIndexedListSetCapacity(gScreens, GUI_HISTORIC_REPORTS_SCREENS);
    }
    if (gCount >= GUI_HISTORIC_REPORTS_SCREENS) {
        rk::Warn(top, Text("Too many historic report screens open", 4219), nullptr);
        return;
    }
    auto* s = rk::NewListed<GuiHistoricReportsScreen>(gScreens, TraceAlways,
                                                      "Failed to allocate memory for historic reports screen",
                                                      "Failed to add historic screen to screen list");
    if (s == nullptr)
        return;
    // The index is handed over as callback data, so the record has to be in the list, with its
    // index set, before the frame is created.
    s->basicScreen = GuiBasicScreenCreate(top, Data(s->index), Text("Historic reports view", 4218));
    if (s->basicScreen == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to create basic screen");
        // Undone by hand because the record owns nothing else yet and no close callback is set
        // that would do it.
        GuiIndexedListRemoveItem(gScreens, s->index);
        MemFree(&s);
        return;
    }
    SetUpFrame(s);
    int32_t parentBusy = 0;
    GuiBusyWindow(parent, &parentBusy);
    GuiBasicScreenRefreshServers(s->basicScreen);
    if (const char* name = static_cast<const char*>(server))
        if (GuiBasicScreenSelectServer(s->basicScreen, name, 0) != 1)
            ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to set server");
    // Set after the servers are filled in and one is selected, so those steps can't run
    // ServerChangedCB. The single request below then stands for the initial choice, whether named
    // or default.
    GuiBasicScreenSetServerCallback(s->basicScreen, ServerChangedCB);
    SendOutputTypes(s);
    GuiBasicScreenDisplay(s->basicScreen);
    GuiUnbusyWindow(parent, &parentBusy);
}

/* GuiCloseAllHistoricReportsScreens - every screen closed, as at log off */
void GuiCloseAllHistoricReportsScreens(void) {
    // Indices start at 1 and may have gaps where screens were closed, so the loop tries a range
    // wider than the number of open screens and passes over the empty ones.
    for (int32_t i = 1; gScreens != nullptr && i <= GUI_HISTORIC_REPORTS_SCREENS * 8; i++)
        if (GuiHistoricReportsScreen* s = At(i)) {
            // Cleared first, because ClosedCB would otherwise refuse a screen whose component is
            // being edited.
            s->noClose = 0;
            GuiBasicScreenClose(s->basicScreen, 1);
        }
    Closed::DestroyNow();
}

/* GuiHistoricReportsViewReport - the chosen components output again as one report */
void GuiHistoricReportsViewReport(int32_t index) {
    GuiHistoricReportsScreen* s = At(index);
    if (s == nullptr)
        return;
    ListO* chosen = s->componentsPanel != nullptr ? s->componentsPanel->chosen : nullptr;
    // With nothing chosen no request is sent and the screen doesn't become busy.
    if (chosen == nullptr || chosen->first == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Nothing to output in historic report");
        return;
    }
    auto* body = rk::Body<ReppOutputReportsRequestO>(REPP_OUTPUT_REPORTS_REQUEST_MAGIC,
                                                     REPP_OUTPUT_REPORTS_REQUEST_FORMAT);
    if (body == nullptr)
        return;
    // The request body takes over the reference this call returns. It is the panel's own list and
    // not a copy.
    body->components = GuiHistoricComponentPanelChosen(s->componentsPanel);
    body->title = GuiBasicScreenGetJobTitle(s->basicScreen);
    if (GuiHeaderFooterPanel* panel = HeaderFooterOf(s)) {
        /* The first ticked header and footer; none ticked sends none. */
        GuiHeaderFooterPanelGetHeader(&body->header, panel);
        GuiHeaderFooterPanelGetFooter(&body->footer, panel);
    } else {
        // Used when the Header/footer tab could not be created. The names are then the default or
        // those of the last past job that was selected as a whole.
        rk::SetString(&body->header, s->header);
        rk::SetString(&body->footer, s->footer);
    }
    rk::SetString(&body->machine, SysLocalMachineName());
    body->conditionCheck = GuiHistoricComponentPanelApplyConditions(s->componentsPanel);
    GuiReportsSendRequest(ServerOf(s), s->index, kProducer, REPP_OUTPUT_REPORTS_REQUEST_MSG, body, ShellOf(s),
                          BusyOf(s), GuiHistoricReportsProcessResults);
}

/* GuiHistoricReportsReset - the toolbar's New: the server again and the Jobs view */
void GuiHistoricReportsReset(int32_t index) {
    GuiHistoricReportsScreen* s = At(index);
    if (s == nullptr)
        return;
    // Nothing is emptied here; the chosen list, title and names are reset by Refresh when the
    // output types reply comes in. If the server is refused, that doesn't happen.
    ServerChange(s);
    // May be called before the tabs exist, and does nothing for a null panel.
    GuiHistoricComponentPanelResetToJobs(s->componentsPanel);
}

/* GuiHistoricReportsProcessResults - the replies of the screen's own requests */
void GuiHistoricReportsProcessResults(GuiAsyncReturnO* reply) {
    if (reply == nullptr)
        return;
    GuiHistoricReportsScreen* s = At(rk::ReplyIndex(reply));
    if (s == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Unable to get screen when processing message results");
        return;
    }
    if (reply->type == REPP_GET_OUTPUT_TYPES_REPLY_MSG)
        OutputTypesReply(s, reply);
    else if (reply->type == REPP_OUTPUT_REPORTS_REPLY_MSG)
        OutputReply(s, reply);
    // The handler may have closed the screen, for example when Build failed, so it is looked up
    // again before its shell and busy state are used. Replies that aren't the last one leave the
    // window busy.
    if (At(rk::ReplyIndex(reply)) == s && GuiCheckFinalReply(reply->type, reply->jobNumber))
        GuiUnbusyWindow(ShellOf(s), BusyOf(s));
}

GuiHistoricReportsScreen* GuiHistoricReportsScreenAt(int32_t index) {
    return At(index);
}

int32_t GuiHistoricReportsCount(void) {
    return gCount;
}

/* GuiHistoricComponentPanelCreate - the tree of produced reports over the chosen list */
GuiHistoricComponentPanel* GuiHistoricComponentPanelCreate(Widget parent, const char* server, int32_t owner,
                                                           Widget* ownerShell, int32_t* ownerBusy,
                                                           ListO* outputTypes) {
    // Shared by the panels of all the screens and created with the first of them.
    if (gPanels == nullptr && (gPanels = GuiIndexedListCreate()) == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Unable to create screen list");
        return nullptr;
    }
    auto* p = rk::NewListed<GuiHistoricComponentPanel>(gPanels, TraceAlways, nullptr, nullptr);
    if (p == nullptr)
        return nullptr;
    // Stored as an index, so the panel finds its screen through the list and gets null once the
    // screen has closed, even while the panel itself still exists.
    p->owner = owner;
    rk::SetString(&p->server, server);
    // Borrowed from the owner's basic screen, so the panel has to be destroyed before that screen
    // is.
    p->ownerShell = ownerShell;
    p->ownerBusy = ownerBusy;
    rk::Hold(&p->outputTypes, outputTypes);
    p->chosen = ListNewFromPool(0, MemGetDefaultPoolId());
    XtPointer data = Data(p->index);
    p->splitPanel = GuiHSplitPanelCreate(parent, Text("Available components", 4202),
                                         Text("Selected components", 4203), 0, 1, 1, 0);
    // From here on a failure goes through GuiHistoricComponentPanelDestroy, which takes the
    // half-built panel off the list, frees what it has and sets p to null.
    if (p->splitPanel == nullptr || p->chosen == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to create split panel");
        GuiHistoricComponentPanelDestroy(&p);
        return nullptr;
    }
    const struct {
        const char* text;
        int32_t id;
        XtCallbackProc call;
    } buttons[] = {{"Modify data", 4204, ModifyCB},
                   {"Down", 4205, DownCB},
                   {"Up", 4206, UpCB},
                   {"remove", 4207, RemoveCB}};
    for (const auto& b : buttons)
        if (GuiHSplitPanelAddPushButton(p->splitPanel, Text(b.text, b.id), 1, b.call, data) == nullptr) {
            ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to add %s button", b.text);
            GuiHistoricComponentPanelDestroy(&p);
            return nullptr;
        }
    if (GuiHSplitPanelAddConditionToggle(p->splitPanel) == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to add condition filter toggle");
        GuiHistoricComponentPanelDestroy(&p);
        return nullptr;
    }
    // A radio button that couldn't be created isn't fatal here; SetRadio tests both before it uses
    // them.
    p->jobsButton = GuiHSplitPanelAddRadioButton(p->splitPanel, Text("Jobs", 4210), 0, JobsCB, data);
    p->componentsButton =
        GuiHSplitPanelAddRadioButton(p->splitPanel, Text("Components", 4211), 0, ComponentsCB, data);
    Widget top = GuiHSplitPanelGetTopContent(p->splitPanel);
    Widget combo =
        XtVaCreateManagedWidget("comboMainForm", xmFormWidgetClass, top, XmNtopAttachment, XmATTACH_FORM,
                                XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
    p->viewCombo = GuiCreateComboAndWidgets(combo, combo, Text("Viewing Method", 4209));
    Widget treeForm =
        XtVaCreateManagedWidget("treeForm", xmFormWidgetClass, top, XmNtopAttachment, XmATTACH_WIDGET,
                                XmNtopWidget, combo, XmNbottomAttachment, XmATTACH_FORM, XmNleftAttachment,
                                XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
    // Gives 1000048, the date view, which is also the first entry FillCombo puts under Jobs, so
    // the tree and the combo start out alike.
    p->view = KindOf(1, 1);
    p->tree = GuiTreePanelCreate(treeForm, p->view, data, p->server, ownerShell, ownerBusy,
                                 GuiHistoricComponentsLocalMethod, 0, "Historic component panel", nullptr);
    // Four columns, matching in number and order the four texts AddRow passes for each row. A new
    // column needs a change in both places.
    const int32_t widths[] = {125, 125, 125, 125};
    const char* titles[] = {Text("Component", 4212), Text("Class", 4213), Text("Date produced", 4214),
                            Text("Output type", 4215)};
    Widget bottom = GuiHSplitPanelGetBottomContent(p->splitPanel);
    p->chosenList = GuiCreateWizzyLines(bottom, 4, widths, titles, 4000);
    if (p->viewCombo == nullptr || p->tree == nullptr || p->chosenList == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to create historic component panel");
        GuiHistoricComponentPanelDestroy(&p);
        return nullptr;
    }
    // The list widget is found by its name under the bottom form and attached on all four sides so
    // that it grows with the pane. If the name isn't found, the layout is left as created.
    if (Widget list = XtNameToWidget(bottom, "wizzy"))
        XtVaSetValues(list, XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                      XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
    GuiAddWizzyActionCallback(p->chosenList, RowActionCB, data);
    GuiDisableComboUserEntry(p->viewCombo);
    GuiAddComboCallback(p->viewCombo, ViewComboCB, data);
    SetRadio(p, 1);
    // Needed as well as SetRadio, which sets the button without running JobsCB. It also sets
    // jobsView, on which the combo callback added above depends.
    FillCombo(p, 1);
    GuiHSplitPanelShow(p->splitPanel);
    return p;
}

/* GuiHistoricComponentPanelDestroy - the panel, its widgets and its chosen components */
void GuiHistoricComponentPanelDestroy(GuiHistoricComponentPanel** panel) {
    if (panel == nullptr || *panel == nullptr)
        return;
    GuiHistoricComponentPanel* p = *panel;
    *panel = nullptr;
    // Removed first, so that a reply or callback arriving while the tree and widgets are taken
    // down no longer finds the panel.
    GuiIndexedListRemoveItem(gPanels, p->index);
    GuiTreePanelDestroy(&p->tree);
    GuiHSplitPanelDestroy(&p->splitPanel);
    MemFree(&p->server);
    // Drops the panel's reference to the list. A request body that was given its own through
    // GuiHistoricComponentPanelChosen isn't affected by this one.
    ObjRelease(&p->chosen);
    ObjRelease(&p->outputTypes);
    MemFree(&p);
}

/* GuiHistoricComponentPanelChosen - the chosen components, a reference for the caller */
ListO* GuiHistoricComponentPanelChosen(GuiHistoricComponentPanel* panel) {
    if (panel == nullptr || panel->chosen == nullptr)
        return nullptr;
    // The caller has to release this reference or pass it on. The list is shared, so later changes
    // to the selection show in it too.
    ObjIncRefCount(panel->chosen);
    return panel->chosen;
}

int32_t GuiHistoricComponentPanelApplyConditions(GuiHistoricComponentPanel* panel) {
    return panel != nullptr && panel->splitPanel != nullptr ? GuiHSplitPanelGetToggle(panel->splitPanel) : 0;
}

/* GuiHistoricComponentPanelSetServer - the tree asks the new server, in its Jobs view */
void GuiHistoricComponentPanelSetServer(GuiHistoricComponentPanel* panel, const char* server) {
    if (panel == nullptr)
        return;
    // Kept in the panel because requests for components and the component editor use this name,
    // separately from the tree.
    rk::SetString(&panel->server, server);
    if (panel->tree != nullptr)
        GuiTreePanelChangeServer(panel->tree, server);
    SetRadio(panel, 1);
    FillCombo(panel, 1);
    // The chosen components came from the previous server, so they go along with it.
    GuiHistoricComponentPanelClear(panel);
}

/* GuiHistoricComponentPanelClear - no chosen components and no condition filters */
void GuiHistoricComponentPanelClear(GuiHistoricComponentPanel* panel) {
    if (panel == nullptr)
        return;
    // Takes the first node off until none is left, instead of making a new list, so the panel's
    // list object stays the same one.
    while (panel->chosen != nullptr && panel->chosen->first != nullptr)
        ListRemoveItem(panel->chosen->first);
    if (panel->chosenList != nullptr)
        GuiEmptyWizzy(panel->chosenList);
    if (panel->splitPanel != nullptr)
        GuiHSplitPanelSetToggle(panel->splitPanel, 0);
}

/* GuiHistoricComponentPanelResetToJobs - "Jobs" selected as if pressed */
void GuiHistoricComponentPanelResetToJobs(GuiHistoricComponentPanel* panel) {
    if (panel == nullptr)
        return;
    SetRadio(panel, 1);
    // Called directly because SetRadio doesn't run JobsCB; together the two lines have the effect
    // of the user's press.
    FillCombo(panel, 1);
}

namespace {

/* The tree's own methods: what each asks of the server. */
struct HistoricMethod {
    // Compared with the methodId of the chosen tree method. Type, magic and format of a row belong
    // together and must be changed as a set.
    int32_t id;
    const char* trace;
    int32_t type;
    uint32_t magic;
    const char* format;
};

const HistoricMethod kHistoricMethods[] = {
    {43, "Historic report has been selected. Get details from the server",
     REPP_GET_PRODUCED_REPORT_REQUEST_MSG, REPP_GET_PRODUCED_REPORT_REQUEST_MAGIC,
     REPP_GET_PRODUCED_REPORT_REQUEST_FORMAT},
    {44, "Asked to select all components from an historic job. Get details from server.",
     REPP_GET_REPORTS_FROM_JOB_REQUEST_MSG, REPP_GET_REPORTS_FROM_JOB_REQUEST_MAGIC,
     REPP_GET_REPORTS_FROM_JOB_REQUEST_FORMAT},
    {45, "Asked to select everything from historic job. Get info from server.",
     REPP_GET_HISTORIC_JOB_INFO_REQUEST_MSG, REPP_GET_HISTORIC_JOB_INFO_REQUEST_MAGIC,
     REPP_GET_HISTORIC_JOB_INFO_REQUEST_FORMAT},
};

} // namespace

/* GuiHistoricComponentsLocalMethod - a produced report, a past job's components or all of it */
void GuiHistoricComponentsLocalMethod(GuiAsyncRequestO* request, PitMethodO* method, void* index) {
    GuiHistoricComponentPanel* p = PanelOf(index);
    if (p == nullptr || method == nullptr)
        return;
    const HistoricMethod* asked = nullptr;
    for (const HistoricMethod& m : kHistoricMethods)
        if (m.id == method->methodId)
            asked = &m;
    if (asked == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Got unexpected method in historic comp tab");
        return;
    }
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "%s", asked->trace);
    const int32_t type = asked->type;
    const uint32_t magic = asked->magic;
    const char* format = asked->format;
    // The tree puts the node concerned in context2. Node and data are each checked for type, and
    // if either is missing the request still goes out, but with no object in its body.
    auto* node = request != nullptr && ObjCheckType(request->context2, TREENODE_MAGIC)
                     ? static_cast<TreeNodeO*>(request->context2)
                     : nullptr;
    auto* data = node != nullptr && ObjCheckType(node->object, GUI_TREE_DATA_MAGIC)
                     ? static_cast<GuiTreeDataO*>(node->object)
                     : nullptr;
    void* context = nullptr;
    // Takes the first object that isn't null, in the order rename, object2, object1. With rename
    // null and the other two set, object2 is sent.
    if (data != nullptr)
        for (void* object : {data->rename, data->object2, data->object1})
            if (object != nullptr && context == nullptr)
                context = object;
    auto* body = rk::Body<ReppObjectRequestO>(magic, format);
    if (body == nullptr)
        return;
    // The object still belongs to the tree, so the body gets a reference of its own, and gets the
    // object just when that count could be raised.
    if (context != nullptr && ObjIncRefCount(context))
        body->object = context;
    GuiReportsSendRequest(p->server, p->index, kProducer, type, body,
                          p->ownerShell != nullptr ? *p->ownerShell : nullptr, p->ownerBusy,
                          GuiHistoricComponentsProcessResults);
}

/* GuiHistoricComponentsProcessResults - the components of the panel's requests */
void GuiHistoricComponentsProcessResults(GuiAsyncReturnO* reply) {
    if (reply == nullptr)
        return;
    // Replies carry the panel's index here, while those for GuiHistoricReportsProcessResults carry
    // the screen's. The two come from different lists, so the handlers can't be exchanged.
    GuiHistoricComponentPanel* p = PanelAt(rk::ReplyIndex(reply));
    if (p == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Unable to get panel when processing message results");
        return;
    }
    Widget shell = p->ownerShell != nullptr ? *p->ownerShell : nullptr;
    // Message type and body type must both match; a reply with the right type but another body
    // falls through to the general handler at the end.
    if (reply->type == REPP_GET_PRODUCED_REPORT_REPLY_MSG &&
        ObjCheckType(reply->body, REPP_GET_PRODUCED_REPORT_REPLY_MAGIC)) {
        auto* r = static_cast<FlagObjectReplyO*>(reply->body);
        if (r->success) {
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "Succesfully got a produced report.");
            Add(p, r->object);
        } else {
            ModuleTrace(1, 0, TRACE_ALWAYS, "Request for produced report failed");
        }
    } else if (reply->type == REPP_GET_REPORTS_FROM_JOB_REPLY_MSG &&
               ObjCheckType(reply->body, REPP_GET_REPORTS_FROM_JOB_REPLY_MAGIC)) {
        auto* r = static_cast<FlagObjectReplyO*>(reply->body);
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Got get-reports-from-job reply. Success = '%s'",
                    r->success ? "TRUE" : "FALSE");
        // Here the type of the object decides and not the success flag, which is just traced. A
        // reply without a list adds nothing.
        if (ObjCheckType(r->object, LIST_MAGIC))
            AddAll(p, static_cast<ListO*>(r->object));
    } else if (reply->type == REPP_GET_HISTORIC_JOB_INFO_REPLY_MSG &&
               ObjCheckType(reply->body, REPP_GET_HISTORIC_JOB_INFO_REPLY_MAGIC)) {
        auto* r = static_cast<ReppGetHistoricJobInfoReplyO*>(reply->body);
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Got get-historic-job-info reply. Success = '%s'",
                    r->success ? "TRUE" : "FALSE");
        if (r->success) {
            // Components are appended to what was already chosen, whereas the condition toggle,
            // names and title below are replaced by those of the past job.
            AddAll(p, r->components);
            GuiHSplitPanelSetToggle(p->splitPanel, r->conditionCheck ? 1 : 0);
            // Null if the screen has closed while its panel still waits to be destroyed. The
            // components are then added, but there is no screen to take the names and title.
            if (GuiHistoricReportsScreen* s = Owner(p)) {
                rk::SetString(&s->header, r->header);
                rk::SetString(&s->footer, r->footer);
                ShowHeaderFooter(s);
                GuiBasicScreenSetJobTitle(s->basicScreen, r->title != nullptr ? r->title : "");
            }
        }
    } else {
        GuiHandlePluginReply(reply, shell, p->ownerBusy);
    }
    // Reached from every branch, failures included, so the owner doesn't stay busy after a reply
    // that couldn't be used. Earlier replies of the same job leave it busy.
    if (GuiCheckFinalReply(reply->type, reply->jobNumber))
        GuiUnbusyWindow(shell, p->ownerBusy);
}

} // extern "C"
