/*
 * guirestore - the restore screens (see guirestore.h). The table of slots is the module's
 * own; a screen's requests go out with an OBJ_INTEGER of its slot as context, by which the
 * replies find their screen and a close cancels its own. Saved jobs and the schedule set
 * row go through the set service (guisets.h).
 */
#include "guirestore.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <utility>

#include <Xm/Protocols.h>
#include <Xm/ScrolledW.h>
#include <Xm/Form.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include "core/locale.h"
#include "core/memory.h"
#include "core/msgpacket.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/treewalk.h"
#include "guibackup.h"
#include "guibksubmit.h"
#include "guiclock.h"
#include "guilogon.h"
#include "guiplgscreen.h"
#include "guireply.h"
#include "guiscreenkit.h"
#include "guiservices.h"
#include "guisets.h"
#include "guiwinpos.h"
#include "hv/tracemodule.h"
#include "leastforms.h"
#include "messages/msgtypes.h"
#include "restorelayout.h"
#include "schedlayout.h"

// Keeps a fixed table of restore screens; a slot's shell is built once, popped up when opened and
// popped down when closed, so that it can be used again. Callbacks and replies carry the slot
// number, and GuiRestoreScreenAt turns it back into a screen. Choosing a server leads through the
// logon to Continue, which resets the screen, queries the views and then fetches a job that was
// waiting for that logon. The set rows on three of the tabs share one group of callbacks, driven
// by kRows. Closing cancels the slot's requests and clears its busy count, and a reply that still
// arrives is dropped.
HV_TRACE_MODULE("GUI")

namespace {

const char kHelpPage[] = "halvoren.html";
// In seconds: 2 * 24 * 60 * 60 = 172800. A reset screen's date range starts this long before now.
constexpr time_t kTwoDays = 172800;

// Slots 0 to count - 1 have been created. The array never moves, so pointers into it, such as the
// &s->busy handed to requests and dialogs, stay valid after a screen is closed.
struct Table {
    GuiRestoreScreen screens[GUI_RESTORE_SCREENS];
    int32_t count = 0; /* slots created, never fewer */
    Widget parent = nullptr;
};

// The table is made on the first call, so it exists for whichever caller comes first.
Table& T() {
    static Table table;
    return table;
}

using gsk::Copy;
using gsk::Free;
// Client data is the slot number and not a screen pointer, so a late callback goes through
// GuiRestoreScreenAt and its checks.
constexpr auto SlotData = gsk::IndexData;
constexpr auto SlotOf = gsk::IndexOf;

void Sensitive(Widget w, bool on) {
    if (w != nullptr)
        XtSetSensitive(w, on ? True : False);
}

// The last False keeps the valueChanged callbacks from running. Code that ticks a toggle must
// therefore call DatesSensitive or ScriptsSensitive itself, and must set both buttons of a radio
// pair.
void Tick(Widget w, bool on) {
    if (w != nullptr)
        XmToggleButtonSetState(w, on ? True : False, False);
}

// A missing widget reads as off, which also makes the inputs that depend on it insensitive.
bool Ticked(Widget w) {
    return w != nullptr && XmToggleButtonGetState(w);
}

/* SetTitleAndId - the title text first (its callback makes the id -1), the id second */
void SetTitleAndId(GuiRestoreScreen* s, const char* title, int32_t id) {
    Widget field = s->shell[RS_jobTitleInput];
    XmTextFieldSetString(field, const_cast<char*>(title != nullptr ? title : ""));
    // The id is kept in the pointer-sized user data itself, with nothing allocated. Going through
    // intptr_t keeps the sign, so -1 can be read back as -1.
    XtVaSetValues(field, XmNuserData, reinterpret_cast<XtPointer>(static_cast<intptr_t>(id)), nullptr);
}

/* SetDate - a date input shown at a time of day */
void SetDate(GuiDateInputT* input, time_t when) {
    struct tm local {};
    localtime_r(&when, &local);
    // struct tm counts years from 1900 and months from 0: March 2024 is held as 124 and 2 and is
    // passed on as 2024 and 3.
    GuiSetDateInput(input, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

/* DatesSensitive - the two date inputs follow "By Date Range" */
void DatesSensitive(GuiRestoreScreen* s) {
    bool on = Ticked(s->selectionsTab[RST_byDateChk]);
    Sensitive(s->selectionsTab[RST_fromDateForm], on);
    Sensitive(s->selectionsTab[RST_toDateForm], on);
}

/* ScriptsSensitive - each script's inputs follow its toggle; their text stays */
void ScriptsSensitive(GuiRestoreScreen* s) {
    Widget* w = s->advOptsTab;
    bool pre = Ticked(w[RST_usePreChk]), post = Ticked(w[RST_usePostChk]);
    Sensitive(w[RST_preNameInput], pre);
    Sensitive(w[RST_preUserEntryTextInput], pre);
    Sensitive(w[RST_postNameInput], post);
    Sensitive(w[RST_postUserEntryTextInput], post);
}

void ByDateCB(Widget, XtPointer client, XtPointer) {
    if (GuiRestoreScreen* s = GuiRestoreScreenAt(SlotOf(client)))
        DatesSensitive(s);
}

// One callback serves both script toggles, since ScriptsSensitive reads the two states afresh and
// need not know which one changed.
void ScriptCB(Widget, XtPointer client, XtPointer) {
    if (GuiRestoreScreen* s = GuiRestoreScreenAt(SlotOf(client)))
        ScriptsSensitive(s);
}

/* ---- The selection, schedule and advanced options set rows ---- */

/* One set row of the screen: its table, where its five widgets start in which record, what it
   covers, how a loaded set is shown and how the tab is read. */
struct RowSpec {
    const char* table;
    // A function and not a widget pointer, because kRows is constant and shared by the screens
    // while the widgets differ from screen to screen.
    Widget* (*record)(GuiRestoreScreen* s);
    int first; /* the name label; then Load, Save As, Delete, Modify */
    // Makes a new list at each call. Fill stores it in the request's context, while ClearSetRows
    // releases it itself.
    ListO* (*covered)(GuiRestoreScreen* s);
    // Called with the set and the slot as argument. It must check the set's type itself, because
    // GuiRestoreLoadJob also calls it directly with the job's own object.
    GuiSetApplyT apply;
    // Reads the tab into a new object of the set's type, which RowSave puts in the save context.
    void* (*build)(GuiRestoreScreen* s);
    GuiSetDoneT saved;        /* after a save, or null */
    GuiSetDoneT deleted;      /* after a delete, or null */
    GuiSetModifiedT modified; /* after a modify, or null */
};

Widget* SelectionRecord(GuiRestoreScreen* s) {
    return s->selectionsTab;
}

Widget* ScheduleRecord(GuiRestoreScreen* s) {
    return s->scheduleTab->widgets;
}
Widget* AdvRecord(GuiRestoreScreen* s) {
    return s->advOptsTab;
}

ListO* ScheduleCovered(GuiRestoreScreen* s) {
    ListO* list = nullptr;
    GuiScheduleTabSetWidgets(&list, s->scheduleTab);
    return list;
}

// Covers the three frames and not the single inputs, so a control added inside a frame needs no
// change here. The count passed below must follow the array.
ListO* AdvCovered(GuiRestoreScreen* s) {
    Widget* w = s->advOptsTab;
    const Widget frames[] = {w[RST_compressionFrame], w[RST_scriptsFrame], w[RST_restoreTypeFrame]};
    ListO* list = nullptr;
    GuiSetWidgetList(&list, frames, 3);
    return list;
}

/* SelectionCovered - the selection method and filter area, the Target Client tab and the restore
   options form */
ListO* SelectionCovered(GuiRestoreScreen* s) {
    Widget* w = s->selectionsTab;
    // Element 0 of a tab's record is its top widget, so the whole Target Client tab is covered by
    // one entry. That entry is null while the tab has not been built.
    const Widget covered[] = {w[RST_methodSelectionInput], w[RST_methodComboBut], w[RST_filterOpts],
                              s->targetTab != nullptr ? s->targetTab[0] : nullptr, s->optionsForm};
    ListO* list = nullptr;
    GuiSetWidgetList(&list, covered, 5);
    return list;
}

// The argument is the slot, looked up again because the set may arrive long after it was asked
// for. An object of another type leaves the tab as it was.
void ApplySchedule(void* set, void* argument) {
    GuiRestoreScreen* s = GuiRestoreScreenAt(SlotOf(argument));
    if (s != nullptr && ObjCheckType(set, SCHEDULE_ARGS_MAGIC))
        GuiScheduleTabShowArgs(s->scheduleTab, static_cast<ScheduleArgsO*>(set));
}

void ApplyAdv(void* set, void* argument) {
    if (ObjCheckType(set, ADVOPTIONS_MAGIC))
        GuiRestoreApplyAdvOptions(static_cast<AdvOptionsO*>(set), SlotOf(argument));
}

void ApplySelections(void* set, void* argument) {
    if (ObjCheckType(set, RESTORE_SELECTIONS_MAGIC))
        GuiRestoreApplySelections(static_cast<RestoreSelectionsO*>(set), SlotOf(argument));
}

void* BuildSelections(GuiRestoreScreen* s) {
    return GuiRestoreBuildSelections(s->index);
}

/* SelectionSaved - a saved selection set: both trees shown again with every node open */
void SelectionSaved(int32_t success, void* argument) {
    GuiRestoreScreen* s = GuiRestoreScreenAt(SlotOf(argument));
    if (!success || s == nullptr || !s->inUse)
        return;
    // The display trees are paired with their holders so that both get the same treatment; a pair
    // with either half missing is passed over.
    const std::pair<TreeO*, GuiTreeHolderT*> shown[] = {{s->selectionDisplay, s->selectionHolder},
                                                        {s->targetDisplay, s->targetHolder}};
    for (auto [display, holder] : shown) {
        if (display == nullptr || holder == nullptr)
            continue;
        // The nodes are opened in the tree before the holder receives it, so the refresh that
        // follows draws the opened state.
        TreeWalk(display, GuiOpenNode, nullptr, 0);
        GuiTreeHolderSetTree(holder, display);
        GuiTreeRefresh(holder);
    }
}

/* SelectionDeleted - the selection tree's top fetched again after a deleted set */
void SelectionDeleted(int32_t success, void* argument) {
    GuiRestoreScreen* s = GuiRestoreScreenAt(SlotOf(argument));
    if (success && s != nullptr && s->inUse)
        GuiRestoreRequestTreeRoot(s->index, GUI_RESTORE_SELECTION_TREE);
}

/* SelectionModified - both trees' tops fetched again after Modify Set */
void SelectionModified(void* argument) {
    GuiRestoreScreen* s = GuiRestoreScreenAt(SlotOf(argument));
    if (s == nullptr || !s->inUse)
        return;
    GuiRestoreRequestTreeRoot(s->index, GUI_RESTORE_SELECTION_TREE);
    GuiRestoreRequestTreeRoot(s->index, GUI_RESTORE_TARGET_TREE);
}

void* BuildSchedule(GuiRestoreScreen* s) {
    ScheduleArgsO* args = nullptr;
    // Null tells the caller that no object could be made; the tab itself is not touched by this.
    if (!ObjCreate(&args, ScheduleArgsO, SCHEDULE_ARGS_MAGIC, SCHEDULE_ARGS_FORMAT, MemGetDefaultPoolId()))
        return nullptr;
    GuiScheduleTabGetArgs(args, s->scheduleTab);
    return args;
}

void* BuildAdv(GuiRestoreScreen* s) {
    return GuiRestoreBuildAdvOptions(s->index);
}

/* In the order of a restore job's set names: selections, schedule, advanced options */
const RowSpec kRows[] = {
    {"RestoreSelectionSets", SelectionRecord, RST_selectionSetNameTxt, SelectionCovered, ApplySelections,
     BuildSelections, SelectionSaved, SelectionDeleted, SelectionModified},
    {"ScheduleSets", ScheduleRecord, SHT_scheduleSetNameTxt, ScheduleCovered, ApplySchedule, BuildSchedule,
     nullptr, nullptr, nullptr},
    {"RestoreAdOptsSets", AdvRecord, RST_adOptsSetNameTxt, AdvCovered, ApplyAdv, BuildAdv, nullptr, nullptr,
     nullptr},
};

// Relies on the five widgets having consecutive indexes in the layout. For the selections row,
// offset 3 gives selectionsTab[RST_selectionSetNameTxt + 3], its Delete button.
Widget RowWidget(GuiRestoreScreen* s, const RowSpec& row, int offset) {
    return row.record(s)[row.first + offset];
}

/* RowOf - the row whose widgets hold w, or null */
const RowSpec* RowOf(GuiRestoreScreen* s, Widget w) {
    // Compares w with up to 15 widgets, five for each of three rows. The null test matters because
    // a widget that was not created is null too and would otherwise match.
    for (const RowSpec& row : kRows)
        for (int offset = 0; offset < 5; offset++)
            if (w != nullptr && RowWidget(s, row, offset) == w)
                return &row;
    return nullptr;
}

/* Fill - the row's own fields of a set service context */
template <class C> void Fill(C* c, GuiRestoreScreen* s, const RowSpec& row) {
    c->label = RowWidget(s, row, 0);
    c->modify = RowWidget(s, row, 4);
    c->del = RowWidget(s, row, 3);
    c->shell = s->shell[RS_restoreShell];
    c->covered = row.covered(s);
    // The address of the counter is handed over, so the request can change the screen's own count
    // later.
    c->busy = &s->busy;
    c->argument = SlotData(s->index);
}

// Used both by the Load button and by GuiRestoreLoadJob, which already knows the set's name. The
// caller releases the context; null means there is none to use.
GuiSetLoadO* RowLoad(GuiRestoreScreen* s, const RowSpec& row) {
    GuiSetLoadO* c = GuiSetNewLoad(s->serverName, row.table);
    if (c == nullptr)
        return nullptr;
    Fill(c, s, row);
    c->apply = row.apply;
    return c;
}

// Gives null for a closed screen as well as for a bad slot, so the row callbacks have a single
// test to make.
GuiRestoreScreen* ShownScreen(XtPointer client) {
    GuiRestoreScreen* s = GuiRestoreScreenAt(SlotOf(client));
    return s != nullptr && s->inUse ? s : nullptr;
}

// Each step yields null when the one before it did, so a closed screen, an unknown widget or a
// failed allocation ends here without a request.
void RowLoadCB(Widget w, XtPointer client, XtPointer) {
    GuiRestoreScreen* s = ShownScreen(client);
    const RowSpec* row = s != nullptr ? RowOf(s, w) : nullptr;
    GuiSetLoadO* c = row != nullptr ? RowLoad(s, *row) : nullptr;
    if (c != nullptr)
        GuiSetLoad(c);
    // The callback gives up its own hold on the context whether or not a request was started.
    ObjRelease(&c);
}

/* RowSave - the save context of a row, its data read from the tab now; null when memory ran out */
GuiSetSaveO* RowSave(GuiRestoreScreen* s, const RowSpec& row) {
    GuiSetSaveO* c = GuiSetNewSave(s->serverName, row.table);
    if (c == nullptr)
        return nullptr;
    Fill(c, s, row);
    c->data = row.build(s);
    c->saved = row.saved;
    return c;
}

void RowSaveCB(Widget w, XtPointer client, XtPointer) {
    GuiRestoreScreen* s = ShownScreen(client);
    const RowSpec* row = s != nullptr ? RowOf(s, w) : nullptr;
    GuiSetSaveO* c = row != nullptr ? RowSave(s, *row) : nullptr;
    if (c != nullptr)
        GuiSetSaveAs(c);
    ObjRelease(&c);
}

void RowDeleteCB(Widget w, XtPointer client, XtPointer) {
    GuiRestoreScreen* s = ShownScreen(client);
    const RowSpec* row = s != nullptr ? RowOf(s, w) : nullptr;
    GuiSetDeleteO* c = row != nullptr ? GuiSetNewDelete(s->serverName, row->table) : nullptr;
    if (c == nullptr)
        return;
    // The context is filled only after the null test, because Fill writes through it at once and
    // makes a new covered list for it.
    Fill(c, s, *row);
    // Null for the schedule and advanced options rows, which have nothing to fetch again after a
    // delete.
    c->deleted = row->deleted;
    GuiSetDelete(c);
    ObjRelease(&c);
}

// Runs when the refusal box is acknowledged and puts the Modify toggle back to off.
void UncheckCB(void* check) {
    Tick(static_cast<Widget>(check), false);
}

// The answer to RowModifyCB's privilege question. The screen may have been closed in the meantime,
// so the slot and inUse are checked again and the row is found anew from the toggle passed along
// as check.
void ModifyAllowed(int32_t slot, int32_t allowed, const char*, void* check) {
    GuiRestoreScreen* s = GuiRestoreScreenAt(slot);
    const RowSpec* row = s != nullptr && s->inUse ? RowOf(s, static_cast<Widget>(check)) : nullptr;
    if (row == nullptr)
        return;
    // A refusal must also undo the press, or the toggle would stay on and
    // GuiRestoreSaveModifiedSets would take the row for one being modified.
    if (!allowed) {
        GuiDisplayDialogBoxWithOkCB(
            1, s->shell[RS_restoreShell],
            LocaleGetStaticString("Unable to modify set.\"Administer Sets\" privilege required", 4399),
            &s->busy, UncheckCB, check);
        return;
    }
    GuiSetModifyO* c = GuiSetNewModify();
    if (c == nullptr)
        return;
    Fill(c, s, *row);
    // Called after the modify is done; only the selections row has one, which fetches both trees
    // again.
    c->modified = row->modified;
    GuiSetModify(c);
    ObjRelease(&c);
}

void RowModifyCB(Widget w, XtPointer client, XtPointer) {
    GuiRestoreScreen* s = ShownScreen(client);
    if (s != nullptr && RowOf(s, w) != nullptr)
        /* the answer comes later: the slot's own shell word, which lives as long as the GUI */
        GuiCheckPrivilege(s->index, s->serverName, "ADMINISTER_SETS", w, ModifyAllowed,
                          &s->shell[RS_restoreShell], &s->busy);
}

// The client data names just the slot. The callbacks learn which row they serve from the pressed
// widget, through RowOf, so a new row in kRows needs no callback of its own.
void HookRows(GuiRestoreScreen* s) {
    XtPointer data = SlotData(s->index);
    for (const RowSpec& row : kRows) {
        XtAddCallback(RowWidget(s, row, 1), XmNactivateCallback, RowLoadCB, data);
        XtAddCallback(RowWidget(s, row, 2), XmNactivateCallback, RowSaveCB, data);
        XtAddCallback(RowWidget(s, row, 3), XmNactivateCallback, RowDeleteCB, data);
        // Modify is a toggle button, and the arm callback runs at the press, before the release
        // changes its value. The other three are push buttons and act on activate.
        XtAddCallback(RowWidget(s, row, 4), XmNarmCallback, RowModifyCB, data);
    }
}

/* ClearSetRows - the selection, schedule and advanced options rows without a set */
void ClearSetRows(GuiRestoreScreen* s) {
    for (const RowSpec& row : kRows) {
        ListO* covered = row.covered(s);
        GuiSetClearRow(RowWidget(s, row, 0), RowWidget(s, row, 4), RowWidget(s, row, 3), covered);
        // The list was made for this round alone and is not kept in a context, so it is released
        // here.
        ObjRelease(&covered);
    }
}

/* ---- Saved jobs ---- */

void JobLoaded(void* job, void* argument) {
    if (ObjCheckType(job, RESTORE_ARGS_MAGIC))
        GuiRestoreLoadJob(static_cast<RestoreArgsO*>(job), SlotOf(argument));
}

// The server is a parameter because the Load button uses the screen's own server while Continue
// uses the one named in the waiting job. The caller releases the result.
GuiJobLoadO* JobContext(GuiRestoreScreen* s, const char* server) {
    GuiJobLoadO* c = GuiSetNewJobLoad(server, 2);
    if (c == nullptr)
        return nullptr;
    c->title = s->shell[RS_jobTitleInput];
    c->shell = s->shell[RS_restoreShell];
    c->busy = &s->busy;
    c->loaded = JobLoaded;
    c->argument = SlotData(s->index);
    return c;
}

void LoadCB(Widget, XtPointer client, XtPointer) {
    GuiRestoreScreen* s = GuiRestoreScreenAt(SlotOf(client));
    // serverName is set in Continue by gsk::KeepLogon, so before a first logon there is no server
    // to load from and the button does nothing.
    if (s == nullptr || !s->inUse || s->serverName == nullptr)
        return;
    GuiJobLoadO* c = JobContext(s, s->serverName);
    if (c != nullptr)
        GuiJobLoad(c);
    ObjRelease(&c);
}

/* ---- Logon and the server ---- */

void Continue(GuiRestoreScreen* s, const char* user, const char* server) {
    // A null string must not reach %s, so a text stands in for it.
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Logon as %s successful, continuing with restore screen setup",
                user != nullptr ? user : "(null)");
    gsk::KeepLogon(&s->serverName, &s->userName, server, user, s->shell[RS_logonNameLabel]);
    GuiRestoreResetScreen(s->index);
    GuiRestoreQueryViews(s->index);
    // Left by GuiOpenRestoreScreenForJob when the screen was opened for a saved job; for an
    // ordinary opening there is nothing here and the type check skips the load.
    auto* pending = static_cast<LoadJobDetailsO*>(s->pendingLoad);
    if (ObjCheckType(pending, LOAD_JOB_DETAILS_MAGIC)) {
        GuiJobLoadO* c = JobContext(s, pending->server);
        if (c != nullptr)
            GuiJobGet(pending->jobId, c);
        ObjRelease(&c);
    }
    // Dropped whether or not the load could be started, so that choosing another server later does
    // not fetch the same job again.
    ObjRelease(&s->pendingLoad);
}

void LoggedOn(const char* user, const char* server, void* data) {
    GuiRestoreScreen* s = GuiRestoreScreenAt(SlotOf(data));
    // The user can close the screen while the logon is still open, and its answer must not then
    // fill a closed screen.
    if (s == nullptr || !s->inUse) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Logon for a restore screen that is closed");
        return;
    }
    Continue(s, user, server);
}

// Runs as the combo's callback and is also called directly by GuiOpenRestoreScreenForJob. The
// server is read from the combo and not from the arguments, so the combo must already show it.
void ServerChosen(GuiComboT* combo, int32_t, const char*, void* data) {
    GuiRestoreScreen* s = GuiRestoreScreenAt(SlotOf(data));
    // The selection is a copy that belongs to this function, so each way out below frees it.
    char* chosen = GuiGetComboSelection(combo);
    if (s == nullptr || chosen == nullptr) {
        free(chosen);
        return;
    }
    // A screen without a user of its own starts with the name used for the GUI's logon, if there
    // is one.
    if (s->userName == nullptr && GuiGetLogonUserName() != nullptr)
        s->userName = Copy(GuiGetLogonUserName());
    // A user returned here means the logon is already settled and the screen continues at once.
    // With null the function ends, and LoggedOn carries on if a logon answer comes later.
    char* user = GuiLogonToServer(s->shell[RS_restoreShell], &s->busy, SlotData(s->index), chosen,
                                  s->userName, s->serverName, combo, LoggedOn);
    if (user != nullptr) {
        Continue(s, user, chosen);
        // user goes back through MemFree and chosen through free. They come from different
        // allocators, so the two calls must not be exchanged.
        MemFree(&user);
    } else {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "no logon cookie for %s and it's not a legacy server", chosen);
    }
    free(chosen);
}

// Refills the server list and leaves the fields alone; they are cleared in Continue once a server
// has been chosen and logged on to.
void NewCB(Widget, XtPointer client, XtPointer) {
    GuiRestoreScreen* s = GuiRestoreScreenAt(SlotOf(client));
    if (s != nullptr)
        GuiFillServerCombo(s->serverCombo, s->shell[RS_restoreShell], &s->busy, 1);
}

// The five View entries have consecutive indexes, while tabs are numbered from 1. The third entry,
// i = 2, selects tab 3, Target Client.
void ViewCB(Widget w, XtPointer client, XtPointer) {
    GuiRestoreScreen* s = GuiRestoreScreenAt(SlotOf(client));
    if (s == nullptr)
        return;
    for (int i = 0; i < 5; i++)
        if (s->shell[RS_menuSelectionsButton + i] == w)
            GuiSelectTab(s->tabs, i + 1);
}

// Declared ahead because SetUp registers it before its definition below.
void CloseCB(Widget, XtPointer client, XtPointer);

/* ---- Building ---- */

void Place(Widget* record) {
    if (record == nullptr || record[0] == nullptr)
        return;
    // Attached on all four sides, the tab's top widget follows its form when the window is
    // resized.
    XtVaSetValues(record[0], XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM,
                  XmNrightAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
    XtManageChild(record[0]);
}

// Needs s->serverCombo, so SetUp must have run first. False means that a part could not be made,
// and Build then reports -1.
bool BuildTabs(GuiRestoreScreen* s) {
    // The order sets the tab numbers, which GuiGetTabForm below and ViewCB depend on: Selections
    // is 1 and Advanced Options is 5.
    const char* titles[5] = {
        LocaleGetStaticString("Selections", 4391), LocaleGetStaticString("Restore Options", 4392),
        LocaleGetStaticString("Target Client", 4393), LocaleGetStaticString("Schedule", 4394),
        LocaleGetStaticString("Advanced Options", 4395)};
    s->tabs = GuiCreateTabs(s->shell[RS_tabForm], 5, titles);
    if (s->tabs == nullptr)
        return false;
    s->selectionsTab = create_restoSelectionTab(GuiGetTabForm(s->tabs, 1));
    // Created unmanaged and managed only after its form exists, so the scrolled window has its
    // work area when it is first laid out.
    Widget sw =
        XtVaCreateWidget("sw", xmScrolledWindowWidgetClass, GuiGetTabForm(s->tabs, 2), XmNscrollingPolicy,
                         XmAUTOMATIC, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM,
                         XmNrightAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
    // Starts at 1 by 1 because it holds nothing yet. GuiRestoreResetScreen brings it back to that
    // size.
    s->optionsForm =
        XtVaCreateManagedWidget("Form", xmFormWidgetClass, sw, XmNwidth, 1, XmNheight, 1, nullptr);
    XtManageChild(sw);
    s->targetTab = create_restoTargetTab(GuiGetTabForm(s->tabs, 3));
    // calloc zeroes the context, so its fields have a defined value before GuiInitScheduleTab
    // receives it.
    s->scheduleTab = static_cast<ScheduleTabContext*>(calloc(1, sizeof(ScheduleTabContext)));
    if (s->scheduleTab == nullptr)
        return false;
    s->scheduleTab->widgets = create_scheduleTab(GuiGetTabForm(s->tabs, 4));
    s->advOptsTab = create_restoAdOptsTab(GuiGetTabForm(s->tabs, 5));
    // The records are tested together before the code below indexes into them; a null one would be
    // dereferenced by the date inputs, the toggles or HookRows.
    if (s->selectionsTab == nullptr || s->targetTab == nullptr || s->scheduleTab->widgets == nullptr ||
        s->advOptsTab == nullptr)
        return false;
    GuiInitScheduleTab(s->scheduleTab, 1, s->serverCombo);
    // The options tab is missing here because its form sits in the scrolled window, which was
    // attached when it was created.
    for (Widget* record : {s->selectionsTab, s->targetTab, s->scheduleTab->widgets, s->advOptsTab})
        Place(record);
    Widget* sel = s->selectionsTab;
    s->fromDate = GuiManageDateInput(sel[RST_fromYearInput], sel[RST_fromMonthInput], sel[RST_fromDayInput],
                                     sel[RST_fromUpButton], sel[RST_fromDownButton]);
    s->toDate = GuiManageDateInput(sel[RST_toYearInput], sel[RST_toMonthInput], sel[RST_toDayInput],
                                   sel[RST_toUpBut], sel[RST_toDownBut]);
    XtPointer data = SlotData(s->index);
    XtAddCallback(sel[RST_byDateChk], XmNvalueChangedCallback, ByDateCB, data);
    for (int t : {RST_usePreChk, RST_usePostChk})
        XtAddCallback(s->advOptsTab[t], XmNvalueChangedCallback, ScriptCB, data);
    // Reads widgets from the selections, schedule and advanced options records, so it can run only
    // after all three are known to exist.
    HookRows(s);
    GuiRestoreBuildSelectionTab(s->index);
    return true;
}

/* SetUp - the frame's controls and callbacks of a new slot */
void SetUp(GuiRestoreScreen* s) {
    Widget* w = s->shell;
    XtPointer data = SlotData(s->index);
    gsk::HookFrame(w, RS_logo, RS_timeDate, RS_menuTipFrame, RS_tipBar,
                   {RS_fileMenu, RS_viewMenu, RS_acceptMenu, RS_helpMenu});
    // Made here and not with the tabs, because BuildTabs passes it to GuiInitScheduleTab.
    s->serverCombo = GuiManageCombo(w[RS_serverSelectionInput], w[RS_serverComboBut], w[RS_serverList]);
    gsk::AddMenuTips(w, {{RS_menuNewButton, "Create a new restore job", 4373},
                         {RS_menuLoadButton, "Load a restore job", 4374},
                         {RS_menuSaveButton, "Save a restore job", 4375},
                         {RS_menuCloseButton, "Close the current screen", 4376},
                         {RS_menuSelectionsButton, "Select tab selections", 4377},
                         {RS_menuSelectionsButton + 1, "Select tab restore options", 4378},
                         {RS_menuSelectionsButton + 2, "Select tab target client", 4379},
                         {RS_menuSelectionsButton + 3, "Select tab schedule", 4380},
                         {RS_menuSelectionsButton + 4, "Select tab advanced options", 4381},
                         {RS_menuSubmitRestoreButton, "Submit the restore job", 4382},
                         {RS_menuCurrentTopicButton, "View help on the current page", 4383},
                         {RS_menuHelpButton, "View help contents", 4384}});
    GuiAddTip(w[RS_toolNewButton], LocaleGetStaticString("New", 4385));
    GuiAddTip(w[RS_toolLoadButton], LocaleGetStaticString("Load", 4386));
    GuiAddTip(w[RS_toolSaveButton], LocaleGetStaticString("Save", 4387));
    GuiAddTip(w[RS_toolSubmitButton], LocaleGetStaticString("Submit", 4388));
    // Editing the title by hand cuts the tie to the saved job the text came from.
    XtAddCallback(w[RS_jobTitleInput], XmNvalueChangedCallback, GuiResetJobIdCB, nullptr);
    // -1 stands for a title without a saved job; SetTitleAndId puts in the real id when one is
    // known.
    XtVaSetValues(w[RS_jobTitleInput], XmNuserData, reinterpret_cast<XtPointer>(static_cast<intptr_t>(-1)),
                  nullptr);
    // The menu entry and its toolbar button share one callback, here and in the pairs that follow.
    for (int b : {RS_menuNewButton, RS_toolNewButton})
        XtAddCallback(w[b], XmNactivateCallback, NewCB, data);
    for (int b : {RS_menuLoadButton, RS_toolLoadButton})
        XtAddCallback(w[b], XmNactivateCallback, LoadCB, data);
    XtAddCallback(w[RS_menuCloseButton], XmNactivateCallback, CloseCB, data);
    for (int b : {RS_menuSaveButton, RS_toolSaveButton})
        XtAddCallback(w[b], XmNactivateCallback, GuiRestoreSaveCB, data);
    for (int b : {RS_menuSubmitRestoreButton, RS_toolSubmitButton})
        XtAddCallback(w[b], XmNactivateCallback, GuiRestoreSubmitCB, data);
    for (int i = 0; i < 5; i++)
        XtAddCallback(w[RS_menuSelectionsButton + i], XmNactivateCallback, ViewCB, data);
    for (int b : {RS_menuCurrentTopicButton, RS_menuHelpButton})
        XtAddCallback(w[b], XmNactivateCallback, GuiOpenHelpPage, const_cast<char*>(kHelpPage));
    // Closing from the window manager takes the same path as the menu's Close, so the requests are
    // cancelled and the slot becomes free in both cases.
    gsk::HookWindowClose(w[RS_restoreShell], CloseCB, data);
    GuiAddComboCallback(s->serverCombo, ServerChosen, data);
}

void ShowFirst(GuiRestoreScreen* s, int32_t notify, int32_t keepServer) {
    // Set before the combo is touched, because LoggedOn turns away an answer for a screen that is
    // not in use.
    s->inUse = 1;
    Widget shell = s->shell[RS_restoreShell];
    GuiFillServerCombo(s->serverCombo, shell, &s->busy, notify);
    // GuiOpenRestoreScreenForJob passes 1 here, since it selects the job's own server right
    // afterwards and the default one must not get in first.
    if (!keepServer)
        GuiComboSelectDefault(s->serverCombo);
    // Build turned this off so that realizing the shell would not show it. It has to be on again
    // before the popup, or the window would stay unmapped.
    XtVaSetValues(shell, XmNmappedWhenManaged, True, nullptr);
    XtPopup(shell, XtGrabNone);
}

// The caller must have made sure that a slot is left, as t.count is used as an index without a
// check. With show other than 1 the screen stays hidden, ready for a later opening.
int32_t Build(int32_t show, int32_t notify, int32_t keepServer) {
    Table& t = T();
    int32_t slot = t.count;
    GuiRestoreScreen* s = &t.screens[slot];
    *s = GuiRestoreScreen{};
    s->index = slot;
    s->shell = create_RS_restoreShell(t.parent);
    if (s->shell == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to create restore screen %ld", static_cast<long>(slot));
        // The count has not been raised yet, so the next attempt uses the same slot number again.
        return -1;
    }
    Widget shell = s->shell[RS_restoreShell];
    s->renameDialog = create_RS_renameShell(shell);
    s->searchDialog = create_RS_searchShell(shell);
    s->created = 1;
    XtVaSetValues(shell, XmNmappedWhenManaged, False, nullptr);
    // Realizing now creates the windows without showing them, because mapping was turned off just
    // before.
    XtRealizeWidget(shell);
    SetUp(s);
    // Raised before the tabs are built, because GuiRestoreScreenAt rejects a slot at or above the
    // count. Without it, GuiRestoreResetScreen below would find no screen and do nothing.
    t.count++;
    if (!BuildTabs(s)) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to build the tabs of restore screen %ld",
                    static_cast<long>(slot));
        return -1;
    }
    GuiRegisterSizePosition(shell);
    GuiRestoreResetScreen(slot);
    if (show == 1)
        ShowFirst(s, notify, keepServer);
    return slot;
}

void CloseCB(Widget, XtPointer client, XtPointer) {
    GuiRestoreScreen* s = GuiRestoreScreenAt(SlotOf(client));
    // A second close finds inUse at 0 and returns, so GuiCloseAllRestoreScreens can call this for
    // any created slot.
    if (s == nullptr || !s->inUse)
        return;
    Widget shell = s->shell[RS_restoreShell];
    GuiCloseOwnedPluginScreens(shell);
    // Callback and slot together pick out this screen's requests; those of other restore screens
    // go on.
    GuiCancelJobsForCallbackContext(GuiRestoreProcessResults, s->index);
    GuiRestoreCloseSearch(s->index);
    GuiRestoreFreeOptionsScreen(s->index);
    XtPopdown(shell);
    // Cancelled requests bring no final reply to lower the count, so it is brought down to 0 here.
    // Otherwise the next use of the slot would start out busy. The loop ends because
    // GuiUnbusyWindow lowers the counter it is given.
    while (s->busy > 0)
        GuiUnbusyWindow(shell, &s->busy);
    // From here on the slot can be handed out again, and replies that still arrive are dropped by
    // GuiRestoreProcessResults.
    s->inUse = 0;
    ObjRelease(&s->pendingLoad);
}

} // namespace

extern "C" {

// Null for a negative slot, so the -1 of a failed opening can be passed straight in. With two
// slots created, 0 and 1 are valid and 2 gives null. It does not look at inUse, so callers that
// need an open screen must test that themselves.
GuiRestoreScreen* GuiRestoreScreenAt(int32_t slot) {
    if (slot < 0 || slot >= T().count || !T().screens[slot].created)
        return nullptr;
    return &T().screens[slot];
}

/* GuiInitRestoreScreens - no slot created yet; the first created hidden */
void GuiInitRestoreScreens(Widget parent) {
    Table& t = T();
    t.count = 0;
    t.parent = parent;
    // With the count at 0 there is no slot to reuse, so this builds slot 0 and leaves it hidden
    // for the first opening.
    GuiOpenRestoreScreenSlot(0, 0, 0);
}

/* GuiInitRestoreMgmnt - the start-up's step that makes the restore screens */
void GuiInitRestoreMgmnt(Widget parent) {
    gLeastFormsParent = parent;
    GuiInitRestoreScreens(parent);
}

/* GuiOpenRestoreScreenSlot - pops up a free slot or creates one: the slot, or -1 */
int32_t GuiOpenRestoreScreenSlot(int32_t show, int32_t notify, int32_t keepServer) {
    Table& t = T();
    for (int32_t slot = 0; slot < t.count; slot++) {
        GuiRestoreScreen* s = &t.screens[slot];
        // A closed screen is reused only when it is to be shown; a call with show 0 goes on to
        // create a new one.
        if (s->created && !s->inUse && show == 1) {
            ShowFirst(s, notify, keepServer);
            return slot;
        }
    }
    // Reached when no created slot was free to show. At the limit the newest screen serves as the
    // place for the bell and the message, since a new one cannot be made.
    if (t.count > GUI_RESTORE_SCREENS - 1) {
        Widget last = t.screens[t.count - 1].shell[RS_restoreShell];
        XBell(XtDisplay(last), 0);
        GuiDisplayDialogBox(1, last, LocaleGetStaticString("Too many restore screens open", 4372), nullptr);
        return -1;
    }
    return Build(show, notify, keepServer);
}

/* GuiOpenRestoreScreen - the main window's menu, toolbar and keys */
void GuiOpenRestoreScreen(Widget, XtPointer client, XtPointer) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "GuiOpenRestoreScreen %ld",
                static_cast<long>(reinterpret_cast<intptr_t>(client)));
    GuiOpenRestoreScreenSlot(1, 0, 0);
}

/* GuiOpenRestoreScreenForJob - a screen for a saved restore job of a server */
void GuiOpenRestoreScreenForJob(int32_t jobId, const char* server) {
    int32_t slot = GuiOpenRestoreScreenSlot(1, 0, 1);
    GuiRestoreScreen* s = GuiRestoreScreenAt(slot);
    if (s == nullptr)
        return;
    LoadJobDetailsO* details = nullptr;
    // The job is stored with the screen before the server is selected, because the logon may be
    // settled at once, and Continue looks for it there.
    if (server != nullptr && ObjCreate(&details, LoadJobDetailsO, LOAD_JOB_DETAILS_MAGIC,
                                       LOAD_JOB_DETAILS_FORMAT, MemGetDefaultPoolId())) {
        details->jobId = jobId;
        details->server = Copy(server);
        ObjRelease(&s->pendingLoad);
        // The screen now holds the object, so the local pointer is not released.
        s->pendingLoad = details;
    }
    if (server == nullptr || !GuiComboSelectItem(s->serverCombo, server)) {
        // The waiting job is dropped along with the failed selection, or it would be loaded when
        // the user later picks some other server.
        ObjRelease(&s->pendingLoad);
        // snprintf cuts a message that is too long for the buffer and still ends it with a null
        // byte.
        char text[256];
        snprintf(text, sizeof text, "%s %s ",
                 LocaleGetStaticString("Failed to load restore job: Unable to select server", 4371),
                 server != nullptr ? server : "(null)");
        GuiDisplayDialogBox(1, s->shell[RS_restoreShell], text, &s->busy);
        return;
    }
    // Starts the logon for the server just selected; from there Continue picks up the waiting job.
    ServerChosen(s->serverCombo, 0, server, SlotData(slot));
}

void GuiCloseAllRestoreScreens(void) {
    for (int32_t slot = 0; slot < T().count; slot++) {
        // Emptied for closed screens too, whereas CloseCB below passes over those not in use.
        GuiComboSetEmpty(T().screens[slot].serverCombo);
        CloseCB(nullptr, SlotData(slot), nullptr);
    }
}

/* GuiRestoreResetScreen - back to a new job */
void GuiRestoreResetScreen(int32_t slot) {
    GuiRestoreScreen* s = GuiRestoreScreenAt(slot);
    // Without the selections tab the widgets used below do not exist, so there is nothing to
    // reset.
    if (s == nullptr || s->selectionsTab == nullptr)
        return;
    SetTitleAndId(s, "No Title", -1);
    GuiSelectTab(s->tabs, 1);
    XtVaSetValues(s->optionsForm, XmNwidth, 1, XmNheight, 1, nullptr);
    Widget* sel = s->selectionsTab;
    Tick(sel[RST_byDateChk], false);
    Tick(sel[RST_showOnlineStateChk], false);
    // Read once so that both dates start from the same moment: on 10 March the range runs from 8
    // March to 10 March.
    time_t now = time(nullptr);
    SetDate(s->fromDate, now - kTwoDays);
    SetDate(s->toDate, now);
    // Tick runs no callbacks, so the date inputs are brought in line with the cleared toggle by
    // hand; ScriptsSensitive below does the same for the scripts.
    DatesSensitive(s);
    GuiScheduleTabReset(s->scheduleTab);
    Widget* adv = s->advOptsTab;
    for (int t : {RST_nwCompressChk, RST_usePreChk, RST_usePostChk, RST_restoreLatestRad})
        Tick(adv[t], false);
    // The other radio button was cleared in the loop above, which leaves exactly this one of the
    // pair on.
    Tick(adv[RST_restoreSelectedRad], true);
    for (int f : {RST_preNameInput, RST_preUserEntryTextInput, RST_postNameInput, RST_postUserEntryTextInput})
        XmTextFieldSetString(adv[f], const_cast<char*>(""));
    ScriptsSensitive(s);
    ClearSetRows(s);
    GuiRestoreResetSelections(slot);
}

/* GuiRestoreSaveModifiedSets - the rows being modified stored again, in the table's order */
void GuiRestoreSaveModifiedSets(int32_t slot) {
    GuiRestoreScreen* s = GuiRestoreScreenAt(slot);
    if (s == nullptr || !s->inUse)
        return;
    for (const RowSpec& row : kRows) {
        // The Modify toggle is the mark of a row being modified. Rows with it off are left alone,
        // so their sets are not written.
        if (!XmToggleButtonGetState(RowWidget(s, row, 4)))
            continue;
        GuiSetSaveO* c = RowSave(s, row);
        if (c != nullptr)
            GuiSetSaveModified(c);
        ObjRelease(&c);
    }
}

/* GuiRestoreLoadJob - a saved restore job's schedule into the screen: its named set fetched, else
   its own schedule shown */
void GuiRestoreLoadJob(RestoreArgsO* job, int32_t slot) {
    GuiRestoreScreen* s = GuiRestoreScreenAt(slot);
    if (s == nullptr || !ObjCheckType(job, RESTORE_ARGS_MAGIC))
        return;
    /* each named set fetched, else the job's own object shown */
    const struct {
        const char* name;
        void* own;
    } parts[] = {{job->selectionSet, job->selections}, {job->scheduleSet, job->schedule}, {job->optionsSet, job->options}};
    // The index picks both the job's part and its row, so parts must keep the order of kRows.
    for (size_t i = 0; i < sizeof parts / sizeof parts[0]; i++) {
        // An empty name counts as no name, so the job's own object is used in that case as well.
        if (parts[i].name != nullptr && parts[i].name[0] != '\0') {
            // A context that cannot be made skips this part only; the remaining parts are still
            // loaded.
            GuiSetLoadO* c = RowLoad(s, kRows[i]);
            if (c != nullptr)
                GuiSetGet(parts[i].name, c);
            ObjRelease(&c);
        } else {
            // The same function that shows a fetched set is called directly, with the slot as its
            // argument just as Fill would give it.
            kRows[i].apply(parts[i].own, SlotData(slot));
        }
    }
}

/* GuiRestoreBuildAdvOptions - a new ADVOPTIONS of the tab: compression, the two scripts and, for
   "Restore from latest backup", one RESTORE_LATEST_EXT of 1; null when memory ran out */
AdvOptionsO* GuiRestoreBuildAdvOptions(int32_t slot) {
    GuiRestoreScreen* s = GuiRestoreScreenAt(slot);
    AdvOptionsO* o = nullptr;
    if (s == nullptr ||
        !ObjCreate(&o, AdvOptionsO, ADVOPTIONS_MAGIC, ADVOPTIONS_FORMAT, MemGetDefaultPoolId()))
        return nullptr;
    Widget* w = s->advOptsTab;
    // Motif's string has to go back through XtFree, so the object gets a copy of its own. An empty
    // field gives an empty string, not null.
    auto text = [&](int field) {
        char* typed = XmTextFieldGetString(w[field]);
        char* copy = Copy(typed != nullptr ? typed : "");
        XtFree(typed);
        return copy;
    };
    o->compression = Ticked(w[RST_nwCompressChk]) ? 1 : 0;
    // The toggle and the texts are stored separately, so a script's name and arguments are kept
    // even when the script is switched off.
    o->preScript = Ticked(w[RST_usePreChk]) ? 1 : 0;
    o->preScriptName = text(RST_preNameInput);
    o->preScriptArgs = text(RST_preUserEntryTextInput);
    o->postScript = Ticked(w[RST_usePostChk]) ? 1 : 0;
    o->postScriptName = text(RST_postNameInput);
    o->postScriptArgs = text(RST_postUserEntryTextInput);
    // Any such extension a new object already carries is removed first, so the one added below is
    // the only one and an unticked button leaves none.
    if (o->extensions != nullptr)
        ListRemoveExtensionItem(o->extensions, RESTORE_LATEST_EXT_MAGIC);
    RestoreLatestExtO* latest = nullptr;
    if (Ticked(w[RST_restoreLatestRad]) && ObjCreate(&latest, RestoreLatestExtO, RESTORE_LATEST_EXT_MAGIC,
                                                     RESTORE_LATEST_EXT_FORMAT, MemGetDefaultPoolId())) {
        latest->latest = 1;
        ListSetExtensionItem(&o->extensions, latest);
        // The extension list keeps the object after the call above, so only the local hold is
        // given up here.
        ObjRelease(&latest);
    }
    return o;
}

/* GuiRestoreApplyAdvOptions - loaded advanced options in the tab; the restore type only when they
   say it */
void GuiRestoreApplyAdvOptions(AdvOptionsO* o, int32_t slot) {
    GuiRestoreScreen* s = GuiRestoreScreenAt(slot);
    if (s == nullptr || !ObjCheckType(o, ADVOPTIONS_MAGIC))
        return;
    Widget* w = s->advOptsTab;
    Tick(w[RST_nwCompressChk], o->compression != 0);
    Tick(w[RST_usePreChk], o->preScript != 0);
    Tick(w[RST_usePostChk], o->postScript != 0);
    // Pairs each text with its input field. A null text is shown as empty, so nothing from the
    // previous set stays behind.
    const struct {
        int field;
        const char* text;
    } texts[] = {{RST_preNameInput, o->preScriptName},
                 {RST_preUserEntryTextInput, o->preScriptArgs},
                 {RST_postNameInput, o->postScriptName},
                 {RST_postUserEntryTextInput, o->postScriptArgs}};
    for (const auto& t : texts)
        XmTextFieldSetString(w[t.field], const_cast<char*>(t.text != nullptr ? t.text : ""));
    void* item = nullptr;
    // Without this extension the two radio buttons keep their present state.
    if (ListGetExtensionItem(&item, o->extensions, RESTORE_LATEST_EXT_MAGIC) == 1 &&
        ObjCheckType(item, RESTORE_LATEST_EXT_MAGIC)) {
        bool latest = static_cast<RestoreLatestExtO*>(item)->latest != 0;
        // Both buttons are set because Tick does not notify: a value of 1 turns "latest" on and
        // "selected" off, and 0 does the reverse.
        Tick(w[RST_restoreLatestRad], latest);
        Tick(w[RST_restoreSelectedRad], !latest);
    }
    ObjRelease(&item);
    // The toggles were set without callbacks, so the script inputs are matched to them here.
    ScriptsSensitive(s);
}

/* GuiRestoreProcessResults - every reply of a restore screen's requests */
void GuiRestoreProcessResults(GuiAsyncReturnO* reply) {
    if (reply == nullptr || reply->request == nullptr)
        return;
    // The request carries the slot it was sent from, which is how one function can serve the
    // replies of several screens.
    int32_t slot = GuiRestoreRequestSlot(reply->request);
    GuiRestoreScreen* s = GuiRestoreScreenAt(slot);
    // The busy count is left alone here, because CloseCB has already brought it to 0.
    if (s == nullptr || !s->inUse) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Reply %ld for restore screen %ld that is closed",
                    static_cast<long>(reply->type), static_cast<long>(slot));
        return;
    }
    Widget shell = s->shell[RS_restoreShell];
    // Tried in turn: the reply to a submitted job, then the replies that belong to the selections,
    // then the general plug-in handling for whatever is left.
    if (reply->type == SCHED_SUBMIT_JOB_REPLY_MSG)
        GuiHandleSubmitJobReply(reply->body, &s->busy, shell, s->shell[RS_jobTitleInput]);
    else if (!GuiRestoreHandleSelectionReply(reply, slot)) {
        // An ordinary reply is handled with a last argument of 1. For a quiet failure it is 0, and
        // a quiet PLUGIN_JOB_FAILED_MSG is not passed on at all.
        if (!GuiJobScreenQuietFailure(reply))
            GuiHandlePluginReplyEx(reply, shell, &s->busy, 1);
        else if (reply->type != PLUGIN_JOB_FAILED_MSG)
            GuiHandlePluginReplyEx(reply, shell, &s->busy, 0);
    }
    // One request can bring several replies, and only the final one lowers the busy count. This
    // runs whichever branch handled the reply, so the window does not stay busy after a quiet
    // failure.
    if (GuiCheckFinalReply(reply->type, reply->jobNumber))
        GuiUnbusyWindow(shell, &s->busy);
}

} // extern "C"
