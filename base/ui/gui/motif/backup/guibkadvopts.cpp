/*
 * guibkadvopts - the backup screen's Advanced Options tab (see guibkadvopts.h). The tab keeps
 * no state beyond its widgets, its controls and the offline-index mark.
 */
#include "guibkadvopts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <Xm/Protocols.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include "auditor/audevent.h"
#include "backuplayout.h"
#include "backuptabslayout.h"
#include "core/list.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "gui/guicfg.h"
#include "guibackup.h"
#include "guibkreqs.h"
#include "guibkschedtab.h"
#include "guiextfind.h"
#include "hv/tracemodule.h"
#include "messages/msgaud.h"
#include "messages/msgjobmgr.h"
#include "messages/msgtypes.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedsets.h"
#include "schedlayout.h"

// Fills, reads and wires the tab that holds a backup job's retention, duplication, script, event
// and offline-index settings, and runs the two dialogs that manage the duplication's schedule and
// target sets. Building comes first: it stores the widget record and controls in the screen's
// GuiBackupAdvTab, and the other entry points do little or nothing while that record is null.
// Reset and Show write the widgets without firing callbacks, then finish by recomputing which
// widgets are sensitive; Get turns the widgets back into a new AdvOptionsO. Set names and events
// come from the server asynchronously: the request functions queue messages for a slot, and
// GuiBackupHandleAdvReply passes the replies to the combos.
HV_TRACE_MODULE("GUI")

namespace {

// The values go as they are into keepUnit and dupKeepUnit of the job's options, so changing one
// would make stored jobs show the wrong unit. The offline index is different: its unit is folded
// into a count and a years flag.
const int32_t kDays = 1, kWeeks = 2, kYears = 4;

// This label and the three below are both list entries and the values that field text is compared
// with. Filling and comparing must use the same function, or a translated GUI would no longer
// recognise its own entries.
const char* ServerText() {
    return LocaleGetStaticString("Server", 6308);
}
const char* OriginalClientText() {
    return LocaleGetStaticString("Original Client", 6309);
}
const char* ImmediateText() {
    return LocaleGetStaticString("Immediate", 6310);
}
const char* AnyDeviceText() {
    return LocaleGetStaticString("Any Device", 6311);
}

// A missing widget counts as off, so callers can test a handle without checking it first.
bool On(Widget w) {
    return w != nullptr && XmToggleButtonGetState(w);
}

// The last argument of XmToggleButtonSetState is False, so no value-changed callback runs. Code
// that sets toggles this way must call Sensitivity itself afterwards.
void Set(Widget w, bool on) {
    if (w != nullptr)
        XmToggleButtonSetState(w, on ? True : False, False);
}

void Sensitive(Widget w, bool on) {
    if (w != nullptr)
        XtSetSensitive(w, on ? True : False);
}

// Null is shown as an empty field, which lets optional strings of a job be passed straight in.
void Text(Widget w, const char* text) {
    if (w != nullptr)
        XmTextFieldSetString(w, const_cast<char*>(text != nullptr ? text : ""));
}

/* Read - a field's text as a pool copy, null when empty */
char* Read(Widget w) {
    // Motif returns an allocated string that must go back through XtFree, while the job objects
    // need pool memory, hence the copy. An empty field becomes null, so "not given" has a single
    // form in the object.
    char* text = XmTextFieldGetString(w);
    char* copy =
        text != nullptr && text[0] != '\0' ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
    XtFree(text);
    return copy;
}

// For comparing and for keeping text across a refill: unlike Read it returns "" for an empty field
// and leaves the caller nothing to free.
std::string Shown(Widget w) {
    char* text = XmTextFieldGetString(w);
    std::string shown = text != nullptr ? text : "";
    XtFree(text);
    return shown;
}

// Text without leading digits gives 0, and anything after the digits is dropped: "12x" reads as
// 12.
int32_t Decimal(Widget w) {
    return static_cast<int32_t>(strtol(Shown(w).c_str(), nullptr, 10));
}

// Writes the number twice, into the field and into the control behind its arrows, so that both
// hold the same value.
void SetDecimal(Widget w, GuiNumInputT* input, int32_t value) {
    char text[24];
    snprintf(text, sizeof text, "%ld", static_cast<long>(value));
    Text(w, text);
    GuiSetNumInput(input, value);
}

/* Unit - 1, 2 or 4 from three radios, days first */
int32_t Unit(Widget* w, int first) {
    // The handles of the three radios must be consecutive, days, weeks, years, because only the
    // first is passed in. With none of them on the result is years (4).
    return On(w[first]) ? kDays : On(w[first + 1]) ? kWeeks : kYears;
}

// The opposite of Unit, except for its fallback: a value that is none of 1, 2 and 4, such as 0 in
// a record never filled in, turns on days. All three radios are written, so none keeps an earlier
// state.
void SetUnit(Widget* w, int first, int32_t unit) {
    Set(w[first], unit != kWeeks && unit != kYears);
    Set(w[first + 1], unit == kWeeks);
    Set(w[first + 2], unit == kYears);
}

void SensitiveAll(Widget* w, std::initializer_list<int> items, bool on) {
    for (int i : items)
        Sensitive(w[i], on);
}

/* Choose - a combo's text selected, or put in as free text */
void Choose(GuiComboT* combo, Widget field, const char* text) {
    // Text that the list does not hold is still shown, so a stored name stays visible before the
    // server's list has arrived. Null clears the field.
    if (text == nullptr || !GuiComboSelectItem(combo, text))
        Text(field, text);
}

// The caller owns the returned string and releases it with free(), as Legacy does. Null when the
// screen has no server combo.
char* ServerName(GuiBackupScreen* s) {
    return s->serverCombo != nullptr ? GuiGetComboSelection(s->serverCombo) : nullptr;
}

// Without a server name the answer is false, so the event settings are then treated as supported.
bool Legacy(GuiBackupScreen* s) {
    char* server = ServerName(s);
    bool legacy = server != nullptr && IsServerLegacy(server) == 1;
    free(server);
    return legacy;
}

// Goes by the mark, not by the toggle's own state, so offlineIndexOn has to be right before this
// is called.
void OfflineIndexFollow(GuiBackupAdvTab* tab) {
    Widget* w = tab->widgets;
    bool on = tab->offlineIndexOn != 0;
    SensitiveAll(w,
                 {BKT_offlineIndexInput, BKT_offlineIndexUpBut, BKT_offlineIndexDownBut,
                  BKT_offlineIndexRadBox, BKT_offlineIndexDaysRad, BKT_offlineIndexDaysRad + 1,
                  BKT_offlineIndexDaysRad + 2},
                 on);
}

// Recomputes the dependent widgets from the toggles as they stand, so it can be called again at no
// cost and must come after the toggles are set. It does not cover the offline index, which has
// OfflineIndexFollow.
void Sensitivity(GuiBackupAdvTab* tab) {
    Widget* w = tab->widgets;
    if (w == nullptr)
        return;
    // An archive job cannot be limited by a number of backups: the check is cleared before it is
    // greyed. This has to precede the count field below, which reads the same check and so goes
    // grey in the same pass.
    bool archive = On(w[BKT_archiveRad]);
    if (archive)
        Set(w[BKT_discardBackupChk], false);
    Sensitive(w[BKT_discardBackupChk], !archive);
    Sensitive(w[BKT_discardFrame], !archive);
    SensitiveAll(w, {BKT_numBackupsInput, BKT_numBackupsUpBut, BKT_numBackupsDownBut},
                 On(w[BKT_discardBackupChk]));
    SensitiveAll(
        w,
        {BKT_numDwyInput, BKT_numDwyUpBut, BKT_numDwyDownBut, BKT_daysRad, BKT_daysRad + 1, BKT_daysRad + 2},
        On(w[BKT_discardTimeChk]));
    bool dup = On(w[BKT_duplicateTog]);
    // The combos and buttons of the duplication are live only while the duplicate toggle is on;
    // their contents stay, so turning it off and on again loses nothing.
    for (GuiComboT* combo : {tab->dupClient, tab->dupSchedule, tab->dupTarget})
        GuiComboSetSensitive(combo, dup);
    SensitiveAll(
        w, {BKT_manageScheduleBut, BKT_manageTargetBut, BKT_MigrateTog, BKT_origLifeRad, BKT_newLifeRad},
        dup);
    // The copy's own lifetime needs two conditions. With duplication on and the original lifetime
    // chosen the row stays grey; choosing the new lifetime opens it, and switching duplication off
    // greys it again although the radio is still on.
    SensitiveAll(w,
                 {BKT_newNumDwyInput, BKT_newNumDwyUpBut, BKT_newNumDwyDownBut, BKT_newDaysRad,
                  BKT_newDaysRad + 1, BKT_newDaysRad + 2},
                 dup && On(w[BKT_newLifeRad]));
    SensitiveAll(w, {BKT_preNameInput, BKT_preUserEntryTextInput}, On(w[BKT_usePreLab]));
    SensitiveAll(w, {BKT_postNameInput, BKT_postUserEntryTextImput}, On(w[BKT_usePostLab]));
    // Relies on the success, warning and failure toggles having consecutive handles, in the same
    // order as tab->events.
    for (int i = 0; i < 3; i++)
        GuiComboSetSensitive(tab->events[i], On(w[BKT_jobSuccessTog + i]));
    // Xt treats a widget as insensitive while any of its ancestors is, so the form and the frame
    // named here must stay on for the finer settings above to take effect.
    SensitiveAll(w, {BKT_archiveRad, BKT_nwCompressChk, BKT_duplicationForm, BKT_newDwyFrame}, true);
}

void ChangedCB(Widget, XtPointer client, XtPointer) {
    Sensitivity(static_cast<GuiBackupAdvTab*>(client));
}

// The arm callback comes when the button is pressed, before the toggle's own state changes, so the
// mark is flipped here instead of being read from the widget. Code that sets the toggle must
// therefore set the mark with it, as Reset and Show do.
void OfflineIndexCB(Widget, XtPointer client, XtPointer) {
    auto* tab = static_cast<GuiBackupAdvTab*>(client);
    tab->offlineIndexOn = !tab->offlineIndexOn;
    OfflineIndexFollow(tab);
}

// Creates an extension object, puts it into the list and returns it for the caller to fill in. The
// pointer is borrowed: it is valid while the list holds the item, and the caller must not release
// it. Null means that creating or storing failed, and callers then leave the extension out.
template <typename T> T* PutExtension(ListO** list, uint32_t magic, const char* format) {
    T* made = nullptr;
    if (!ObjCreate(&made, T, magic, format, MemGetDefaultPoolId()))
        return nullptr;
    if (!ListSetExtensionItem(list, made)) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Failed to set extension item");
        ObjRelease(&made);
        return nullptr;
    }
    ObjRelease(&made); /* the list holds it */
    // The lookup hands out a reference of its own, which is released at once; the list's reference
    // keeps the object alive for the caller.
    void* item = nullptr;
    ListGetExtensionItem(&item, *list, magic);
    T* found = static_cast<T*>(item);
    ObjRelease(&item);
    return found;
}

/* SetNames - a set list reply into the duplication combo of its class */
void SetNames(GuiBackupAdvTab* tab, void* body) {
    auto* reply = ObjCheckType(body, SCHED_GET_SET_LIST_REPLY_MAGIC)
                      ? static_cast<SchedGetSetListReplyO*>(body)
                      : nullptr;
    if (reply == nullptr || !reply->success || reply->table == nullptr || tab->widgets == nullptr)
        return;
    // The reply names the table it belongs to, and that alone picks the combo, so the two set
    // lists may arrive in either order. Replies for other tables are ignored.
    bool schedules = strcmp(reply->table, "ScheduleSets") == 0;
    if (!schedules && strcmp(reply->table, "BackupTargetSets") != 0)
        return;
    GuiComboT* combo = schedules ? tab->dupSchedule : tab->dupTarget;
    Widget field = tab->widgets[schedules ? BKT_scheduleSelectionInput : BKT_targetSelectionInput];
    const char* first = schedules ? ImmediateText() : AnyDeviceText();
    // The text must be saved before the list is replaced, so that the user's or the job's choice
    // can be selected again afterwards.
    std::string current = Shown(field);
    // The fixed entry always comes first. With sets "Daily" and "Weekly" the schedule combo gets
    // "Immediate", "Daily", "Weekly". The vector only borrows the names from the reply, so the
    // reply must stay held until the list has been handed over.
    std::vector<const char*> names{first};
    for (ListNodeO* n = reply->sets != nullptr ? reply->sets->first : nullptr; n != nullptr; n = n->next)
        if (ObjCheckType(n->item, JOB_GUI_SET_RECORD_MAGIC) &&
            static_cast<JobGuiSetRecordO*>(n->item)->name != nullptr)
            names.push_back(static_cast<JobGuiSetRecordO*>(n->item)->name);
    GuiReplaceComboList(combo, names.data(), static_cast<int32_t>(names.size()), 1);
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Try to select %s set for manage", current.c_str());
    // A set that the server no longer lists is not kept: with "Monthly" in the field and only
    // "Daily" and "Weekly" in the reply, the combo falls back to "Immediate".
    if (!GuiComboSelectItem(combo, current.c_str())) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Failed, use %s", first);
        GuiComboSelectItem(combo, first);
    }
}

/* Events - the auditor's events into the three event combos */
void Events(GuiBackupAdvTab* tab, void* body) {
    auto* reply = ObjCheckType(body, AUD_GET_EVENT_LIST_RESPONSE_MAGIC)
                      ? static_cast<AudGetEventListResponseO*>(body)
                      : nullptr;
    if (reply == nullptr || !reply->success || tab->widgets == nullptr)
        return;
    // One list of borrowed names serves all three combos; items of another type or without a name
    // are skipped.
    std::vector<const char*> names;
    auto* list = ObjCheckType(reply->list, LIST_MAGIC) ? static_cast<ListO*>(reply->list) : nullptr;
    for (ListNodeO* n = list != nullptr ? list->first : nullptr; n != nullptr; n = n->next)
        if (ObjCheckType(n->item, AUD_EVENT_INFO_MAGIC) &&
            static_cast<AudEventInfoO*>(n->item)->name != nullptr)
            names.push_back(static_cast<AudEventInfoO*>(n->item)->name);
    const int fields[] = {BKT_jobSuccessEdit, BKT_jobWarningEdit, BKT_jobFailEdit};
    for (int i = 0; i < 3; i++) {
        // Unlike a set name, an event missing from the new list is kept: Choose writes it back as
        // free text, so a late reply cannot drop what a loaded job had stored. A field that was
        // empty ends up empty again.
        std::string current = Shown(tab->widgets[fields[i]]);
        GuiComboSetEmpty(tab->events[i]);
        GuiReplaceComboList(tab->events[i], names.data(), static_cast<int32_t>(names.size()), 0);
        Choose(tab->events[i], tab->widgets[fields[i]], current.empty() ? nullptr : current.c_str());
        if (current.empty())
            Text(tab->widgets[fields[i]], "");
    }
}

// Callbacks carry the slot number itself in the client pointer, not an address. The result can be
// null, so callers check it.
GuiBackupScreen* ScreenOf(XtPointer client) {
    return GuiBackupScreenAt(static_cast<int32_t>(reinterpret_cast<intptr_t>(client)));
}

/* Place - a tab's top container filling the dialog's holder, and managed */
void Place(Widget top) {
    if (top == nullptr)
        return;
    XtVaSetValues(top, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment,
                  XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
    XtManageChild(top);
}

// Marks the backup window busy under dialogBusy, a count separate from the one for outstanding
// requests, so replies arriving meanwhile do not release the window. HideDialog is the
// counterpart.
void ShowDialog(GuiBackupScreen* s, Widget* dialog) {
    XtManageChild(dialog[BKT_manageDialog]);
    GuiBusyWindow(s->widgets[BK_backupShell], &s->dialogBusy);
}

void HideDialog(GuiBackupScreen* s, Widget* dialog) {
    // Lets a hide without a matching show pass without effect; otherwise the busy count would be
    // lowered once too often.
    if (!XtIsManaged(dialog[BKT_manageDialog]))
        return;
    XtUnmanageChild(dialog[BKT_manageDialog]);
    GuiUnbusyWindow(s->widgets[BK_backupShell], &s->dialogBusy);
}

/* Label - a label's text, "" for none */
std::string LabelText(Widget w) {
    XmString s = nullptr;
    // Reading XmNlabelString from a Motif label yields a copy, which is freed below with
    // XmStringFree; the unparsed text is a second allocation and goes to XtFree.
    XtVaGetValues(w, XmNlabelString, &s, nullptr);
    char* text = s != nullptr ? static_cast<char*>(XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT,
                                                                   nullptr, 0, XmOUTPUT_ALL))
                              : nullptr;
    std::string out = text != nullptr ? text : "";
    XtFree(text);
    XmStringFree(s);
    return out;
}

/* TakeSetName - a dialog's set name into its combo, selected */
void TakeSetName(GuiComboT* combo, Widget label) {
    std::string name = LabelText(label);
    // An empty label or "<>" is not taken as a name, and the combo keeps its present choice.
    if (name.empty() || name == "<>")
        return;
    // A name the combo does not know yet is put into its list first, because only a listed entry
    // can be selected.
    if (!GuiComboSelectItem(combo, name.c_str())) {
        const char* text = name.c_str();
        GuiReplaceComboList(combo, &text, 1, 0);
        GuiComboSelectItem(combo, text);
    }
}

/* Handle of create_BKT_targetTab: the set name of its row. */
const int kTargetSetName = 40;

} // namespace

extern "C" {

/* GuiBackupBuildManageDialogs - the duplication's manage-schedule and manage-target dialogs */
void GuiBackupBuildManageDialogs(int32_t slot) {
    // Expects the slot's shell, its server combo and the Advanced Options tab to exist already:
    // the shell is the parent of both dialogs, the schedule tab is tied to the combo, and the
    // tab's two Manage buttons are connected at the end.
    GuiBackupScreen* s = GuiBackupScreenAt(slot);
    if (s == nullptr)
        return;
    Widget shell = s->widgets[BK_backupShell];
    XtPointer data = reinterpret_cast<XtPointer>(static_cast<intptr_t>(slot));
    Atom protocols = XmInternAtom(XtDisplay(shell), const_cast<char*>("WM_PROTOCOLS"), False);
    Atom close = XmInternAtom(XtDisplay(shell), const_cast<char*>("WM_DELETE_WINDOW"), False);
    s->manageSchedWidgets = create_BKT_manageSchedShell(shell);
    Widget* d = s->manageSchedWidgets;
    if (d != nullptr) {
        // calloc gives the schedule tab a zeroed context, so its fields start as null or 0 before
        // GuiInitScheduleTab sees them.
        s->dupSchedule = static_cast<ScheduleTabContext*>(calloc(1, sizeof(ScheduleTabContext)));
        if (s->dupSchedule != nullptr) {
            s->dupSchedule->widgets = create_scheduleTab(d[BKT_manageHolder]);
            Place(s->dupSchedule->widgets != nullptr ? s->dupSchedule->widgets[0] : nullptr);
            GuiInitScheduleTab(s->dupSchedule, 0, s->serverCombo);
        }
        XtAddCallback(d[BKT_manageOkButton], XmNactivateCallback, GuiBackupDupScheduleOkCB, data);
        XtAddCallback(d[BKT_manageCancelButton], XmNactivateCallback, GuiBackupDupScheduleCancelCB, data);
        // Closing the dialog through the window manager runs the same handler as Cancel, so the
        // busy state of the backup window is released on that path too.
        XmAddProtocolCallback(d[BKT_manageShell], protocols, close, GuiBackupDupScheduleCancelCB, data);
    }
    s->manageTargetWidgets = create_BKT_manageTargetShell(shell);
    d = s->manageTargetWidgets;
    if (d != nullptr) {
        GuiBackupBuildTargetTab(&s->manageTarget, d[BKT_manageHolder], GUI_BACKUP_MANAGE_DEVICE_TREE, slot);
        Place(s->manageTarget.widgets != nullptr ? s->manageTarget.widgets[0] : nullptr);
        XtAddCallback(d[BKT_manageOkButton], XmNactivateCallback, GuiBackupDupTargetOkCB, data);
        XtAddCallback(d[BKT_manageCancelButton], XmNactivateCallback, GuiBackupDupTargetCancelCB, data);
        XmAddProtocolCallback(d[BKT_manageShell], protocols, close, GuiBackupDupTargetCancelCB, data);
    }
    // If the tab was not built there are no buttons to connect, and the dialogs then have no way
    // to open from it.
    if (s->advanced.widgets != nullptr) {
        XtAddCallback(s->advanced.widgets[BKT_manageScheduleBut], XmNactivateCallback,
                      GuiBackupManageScheduleCB, data);
        XtAddCallback(s->advanced.widgets[BKT_manageTargetBut], XmNactivateCallback, GuiBackupManageTargetCB,
                      data);
    }
}

/* GuiBackupManageScheduleCB - the duplication schedule set in its dialog */
void GuiBackupManageScheduleCB(Widget, XtPointer client, XtPointer) {
    GuiBackupScreen* s = ScreenOf(client);
    if (s == nullptr || s->manageSchedWidgets == nullptr || s->advanced.widgets == nullptr)
        return;
    std::string set = Shown(s->advanced.widgets[BKT_scheduleSelectionInput]);
    // An empty field and the "Immediate" label both mean that no set is chosen, so the dialog
    // starts from a reset schedule.
    if (set.empty() || set == ImmediateText())
        GuiScheduleTabReset(s->dupSchedule);
    else
        /* Named sets are loaded by the set service, which this GUI does not hold yet. */
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Schedule set '%s' waits for the set service", set.c_str());
    ShowDialog(s, s->manageSchedWidgets);
}

/* GuiBackupManageTargetCB - the duplication target set in its dialog */
void GuiBackupManageTargetCB(Widget, XtPointer client, XtPointer) {
    GuiBackupScreen* s = ScreenOf(client);
    if (s == nullptr || s->manageTargetWidgets == nullptr || s->advanced.widgets == nullptr)
        return;
    std::string set = Shown(s->advanced.widgets[BKT_targetSelectionInput]);
    // As with schedules, an empty field counts the same as the fixed label, here "Any Device".
    bool any = set.empty() || set == AnyDeviceText();
    if (any)
        GuiBackupResetTarget(&s->manageTarget, s->slot);
    else
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Target set '%s' waits for the set service", set.c_str());
    ShowDialog(s, s->manageTargetWidgets);
    Widget tree = s->manageTarget.widgets != nullptr ? s->manageTarget.widgets[BKT_targetTree] : nullptr;
    // With no set chosen the device tree is hidden. It stays managed and keeps its room in the
    // layout, so the rest of the dialog does not move.
    if (any && tree != nullptr)
        XtSetMappedWhenManaged(tree, False);
}

void GuiBackupDupScheduleOkCB(Widget, XtPointer client, XtPointer) {
    GuiBackupScreen* s = ScreenOf(client);
    if (s == nullptr || s->manageSchedWidgets == nullptr)
        return;
    // The name goes into the combo before the lists are requested: SetNames reads the field when
    // the reply arrives and selects that name again if the server lists it.
    if (s->dupSchedule != nullptr && s->dupSchedule->widgets != nullptr)
        TakeSetName(s->advanced.dupSchedule, s->dupSchedule->widgets[SHT_scheduleSetNameTxt]);
    GuiBackupRequestAdvLists(s->slot);
    HideDialog(s, s->manageSchedWidgets);
}

void GuiBackupDupScheduleCancelCB(Widget, XtPointer client, XtPointer) {
    GuiBackupScreen* s = ScreenOf(client);
    if (s != nullptr && s->manageSchedWidgets != nullptr)
        HideDialog(s, s->manageSchedWidgets);
}

void GuiBackupDupTargetOkCB(Widget, XtPointer client, XtPointer) {
    GuiBackupScreen* s = ScreenOf(client);
    if (s == nullptr || s->manageTargetWidgets == nullptr)
        return;
    // Same order as in the schedule dialog: take the name first, then refresh the lists, then
    // close.
    if (s->manageTarget.widgets != nullptr)
        TakeSetName(s->advanced.dupTarget, s->manageTarget.widgets[kTargetSetName]);
    GuiBackupRequestAdvLists(s->slot);
    HideDialog(s, s->manageTargetWidgets);
}

void GuiBackupDupTargetCancelCB(Widget, XtPointer client, XtPointer) {
    GuiBackupScreen* s = ScreenOf(client);
    if (s != nullptr && s->manageTargetWidgets != nullptr)
        HideDialog(s, s->manageTargetWidgets);
}

/* GuiBackupBuildAdvOptions - the tab's widgets, controls and callbacks */
void GuiBackupBuildAdvOptions(int32_t slot) {
    GuiBackupScreen* s = GuiBackupScreenAt(slot);
    if (s == nullptr || s->tabs == nullptr)
        return;
    // The callbacks below keep this address as their client data. That works because the tab is
    // part of the screen's record, which lives as long as the GUI.
    GuiBackupAdvTab* tab = &s->advanced;
    Widget* w = create_BKT_adOptsTab(GuiGetTabForm(s->tabs, 5));
    tab->widgets = w;
    if (w == nullptr)
        return;
    tab->fullBackups = GuiManageNumInput(w[BKT_numBackupsInput], w[BKT_numBackupsUpBut],
                                         w[BKT_numBackupsDownBut], 999, 0, 5, 0, 1);
    tab->discardCount =
        GuiManageNumInput(w[BKT_numDwyInput], w[BKT_numDwyUpBut], w[BKT_numDwyDownBut], 999, 0, 5, 0, 0);
    tab->copyLife = GuiManageNumInput(w[BKT_newNumDwyInput], w[BKT_newNumDwyUpBut], w[BKT_newNumDwyDownBut],
                                      999, 0, 5, 0, 0);
    tab->offlineIndex = GuiManageNumInput(w[BKT_offlineIndexInput], w[BKT_offlineIndexUpBut],
                                          w[BKT_offlineIndexDownBut], 999, 1, 0, 1, 1);
    tab->dupClient = GuiManageCombo(w[BKT_runDupOnInput], w[BKT_runDupOnComboBut], w[BKT_runDupOnListInput]);
    tab->dupSchedule =
        GuiManageCombo(w[BKT_scheduleSelectionInput], w[BKT_scheduleComboBut], w[BKT_scheduleListInput]);
    tab->dupTarget =
        GuiManageCombo(w[BKT_targetSelectionInput], w[BKT_targetComboBut], w[BKT_targetListInput]);
    tab->events[0] = GuiManageCombo(w[BKT_jobSuccessEdit], w[BKT_jobSuccessBut], w[BKT_jobSuccessList]);
    tab->events[1] = GuiManageCombo(w[BKT_jobWarningEdit], w[BKT_jobWarningBut], w[BKT_jobWarningList]);
    tab->events[2] = GuiManageCombo(w[BKT_jobFailEdit], w[BKT_jobFailBut], w[BKT_jobFailList]);
    // Gives both set combos their fixed entry at once, so they show a valid choice before any
    // server has answered.
    const char* immediate = ImmediateText();
    const char* any = AnyDeviceText();
    GuiReplaceComboList(tab->dupSchedule, &immediate, 1, 0);
    GuiComboSelectItem(tab->dupSchedule, immediate);
    GuiReplaceComboList(tab->dupTarget, &any, 1, 0);
    GuiComboSelectItem(tab->dupTarget, any);
    // Every toggle that Sensitivity reads must be in this list; one left out would change without
    // its dependent widgets following.
    for (int i : std::initializer_list<int>{BKT_archiveRad, BKT_backupRad, BKT_discardBackupChk,
                                            BKT_discardTimeChk, BKT_duplicateTog, BKT_origLifeRad,
                                            BKT_newLifeRad, BKT_usePreLab, BKT_usePostLab, BKT_jobSuccessTog,
                                            BKT_jobSuccessTog + 1, BKT_jobSuccessTog + 2})
        XtAddCallback(w[i], XmNvalueChangedCallback, ChangedCB, tab);
    XtAddCallback(w[BKT_offlineIndexAfterTog], XmNarmCallback, OfflineIndexCB, tab);
}

/* GuiBackupResetAdvOptions - a new job's advanced options */
void GuiBackupResetAdvOptions(GuiBackupAdvTab* tab, int32_t slot) {
    GuiBackupScreen* s = GuiBackupScreenAt(slot);
    if (s == nullptr || tab == nullptr || tab->widgets == nullptr)
        return;
    Widget* w = tab->widgets;
    // Both radios of a pair are written explicitly, here and further down, so the result does not
    // depend on what the previous job left on.
    Set(w[BKT_backupRad], true);
    Set(w[BKT_archiveRad], false);
    Set(w[BKT_discardBackupChk], false);
    Set(w[BKT_discardTimeChk], false);
    SetUnit(w, BKT_daysRad, kDays);
    SetDecimal(w[BKT_numBackupsInput], tab->fullBackups, 5);
    SetDecimal(w[BKT_numDwyInput], tab->discardCount, 5);
    for (int i : {BKT_nwCompressChk, BKT_verifyChk, BKT_duplicateTog, BKT_MigrateTog, BKT_newLifeRad,
                  BKT_usePreLab, BKT_usePostLab})
        Set(w[i], false);
    // The two fixed choices are put in only while no client list has been offered to the screen;
    // after that the combo's list and choice are left alone.
    if (!s->clientsOffered) {
        const char* clients[] = {ServerText(), OriginalClientText()};
        GuiComboSetEmpty(tab->dupClient);
        GuiReplaceComboList(tab->dupClient, clients, 2, 0);
        GuiComboSelectItem(tab->dupClient, clients[0]);
    }
    Set(w[BKT_origLifeRad], true);
    SetDecimal(w[BKT_newNumDwyInput], tab->copyLife, 5);
    SetUnit(w, BKT_newDaysRad, kDays);
    for (int i : {BKT_preNameInput, BKT_preUserEntryTextInput, BKT_postNameInput, BKT_postUserEntryTextImput})
        Text(w[i], "");
    // A legacy server has no user defined job events, so its three event toggles are greyed. The
    // fields and toggles are cleared for every server.
    bool legacy = Legacy(s);
    const int fields[] = {BKT_jobSuccessEdit, BKT_jobWarningEdit, BKT_jobFailEdit};
    for (int i = 0; i < 3; i++) {
        Text(w[fields[i]], "");
        Set(w[BKT_jobSuccessTog + i], false);
        GuiComboSetSensitive(tab->events[i], !legacy);
        Sensitive(w[BKT_jobSuccessTog + i], !legacy);
    }
    // A negative version means that no server name is known. That is only traced, and the reset
    // carries on.
    int32_t version = GuiScheduleTabServerVersion(s->schedule);
    if (version < 0)
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Failed to get server name");
    // Toggle and mark are cleared together, because the press handler only flips the mark and
    // would otherwise run opposite to the toggle.
    Set(w[BKT_offlineIndexAfterTog], false);
    tab->offlineIndexOn = 0;
    // Servers below this version do not get the offline index setting: its toggle is greyed here.
    // Where it is supported, the value starts at 5 years.
    bool gate = version >= GUI_SCHEDULE_PRIORITY_EXT_SUPPORT;
    Sensitive(w[BKT_offlineIndexAfterTog], gate);
    if (gate) {
        SetDecimal(w[BKT_offlineIndexInput], tab->offlineIndex, 5);
        SetUnit(w, BKT_offlineIndexDaysRad, kYears);
    }
    // These two calls come last because they read the toggles and the mark set above.
    OfflineIndexFollow(tab);
    Sensitivity(tab);
}

/* GuiBackupGetAdvOptions - a new ADVOPTIONS read from the tab */
int32_t GuiBackupGetAdvOptions(AdvOptionsO** out, int32_t slot) {
    // Returns 0 with *out null when the object cannot be created. Otherwise it returns 1 and the
    // caller owns the new object, even if one of its extensions could not be added.
    GuiBackupScreen* s = GuiBackupScreenAt(slot);
    if (out == nullptr)
        return 0;
    *out = nullptr;
    AdvOptionsO* o = nullptr;
    if (!ObjCreate(&o, AdvOptionsO, ADVOPTIONS_MAGIC, ADVOPTIONS_FORMAT, MemGetDefaultPoolId()))
        return 0;
    *out = o;
    GuiBackupAdvTab* tab = s != nullptr ? &s->advanced : nullptr;
    if (tab == nullptr || tab->widgets == nullptr) {
        o->kind = 1;
        return 1;
    }
    Widget* w = tab->widgets;
    o->byGenerations = On(w[BKT_discardBackupChk]) ? 1 : 0;
    o->byTime = On(w[BKT_discardTimeChk]) ? 1 : 0;
    // Kind 1 is an archive and 0 a backup; Show treats any value other than 1 as a backup.
    o->kind = On(w[BKT_archiveRad]) ? 1 : 0;
    o->generations = Decimal(w[BKT_numBackupsInput]);
    o->keepUnit = Unit(w, BKT_daysRad);
    o->keepCount = Decimal(w[BKT_numDwyInput]);
    o->compression = On(w[BKT_nwCompressChk]) ? 1 : 0;
    o->verify = On(w[BKT_verifyChk]) ? 1 : 0;
    o->duplicate = On(w[BKT_duplicateTog]) ? 1 : 0;
    if (!o->duplicate) {
        // Where to run the copy is recorded only for a job that duplicates. Show takes a missing
        // extension as "Server".
        if (o->extensions != nullptr)
            ListRemoveExtensionItem(o->extensions, DUPLICATION_TARGET_EXTENSION_MAGIC);
    } else {
        auto* dup = PutExtension<DuplicationTargetExtO>(&o->extensions, DUPLICATION_TARGET_EXTENSION_MAGIC,
                                                        DUPLICATION_TARGET_EXTENSION_FORMAT);
        std::string client = Shown(w[BKT_runDupOnInput]);
        if (dup != nullptr) {
            // The two fixed entries become flags, so no translated label ends up in the job:
            // "Server" sets flag1, "Original Client" sets flag2, and anything else, such as a
            // client called "alpha", is stored as text.
            if (client == ServerText())
                dup->flag1 = 1;
            else if (client == OriginalClientText())
                dup->flag2 = 1;
            else
                dup->text = Read(w[BKT_runDupOnInput]);
        }
    }
    o->dupScheduleSet = Read(w[BKT_scheduleSelectionInput]);
    // The fixed label is stored as null, which Show turns back into the label of the GUI's own
    // language. The target set below follows the same rule.
    if (o->dupScheduleSet != nullptr && strcmp(o->dupScheduleSet, ImmediateText()) == 0) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Use NULL for the duplication schedule set");
        MemFree(&o->dupScheduleSet);
    }
    o->dupTargetSet = Read(w[BKT_targetSelectionInput]);
    if (o->dupTargetSet != nullptr && strcmp(o->dupTargetSet, AnyDeviceText()) == 0) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Use NULL for the duplication target set");
        MemFree(&o->dupTargetSet);
    }
    o->migrate = On(w[BKT_MigrateTog]) ? 1 : 0;
    o->dupAsLongAsBackup = On(w[BKT_origLifeRad]) ? 1 : 0;
    o->dupKeepUnit = Unit(w, BKT_newDaysRad);
    o->dupKeepCount = Decimal(w[BKT_newNumDwyInput]);
    o->preScript = On(w[BKT_usePreLab]) ? 1 : 0;
    o->preScriptName = Read(w[BKT_preNameInput]);
    o->preScriptArgs = Read(w[BKT_preUserEntryTextInput]);
    o->postScript = On(w[BKT_usePostLab]) ? 1 : 0;
    o->postScriptName = Read(w[BKT_postNameInput]);
    o->postScriptArgs = Read(w[BKT_postUserEntryTextImput]);
    // An event name is stored only while its toggle is on. The stored name is also the only record
    // of the toggle: Show ticks it when a name is present, so a ticked event with an empty field
    // comes back unticked.
    if (!Legacy(s)) {
        char** events[] = {&o->eventSuccess, &o->eventWarning, &o->eventFailure};
        const int fields[] = {BKT_jobSuccessEdit, BKT_jobWarningEdit, BKT_jobFailEdit};
        for (int i = 0; i < 3; i++)
            if (On(w[BKT_jobSuccessTog + i]))
                *events[i] = Read(w[fields[i]]);
    }
    // Everything but the offline index has been read by now, so an unknown version still returns
    // the object as a success, just without that extension.
    int32_t version = GuiScheduleTabServerVersion(s->schedule);
    if (version < 0) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Failed to get server name");
        return 1;
    }
    if (version >= GUI_SCHEDULE_PRIORITY_EXT_SUPPORT && On(w[BKT_offlineIndexAfterTog])) {
        auto* life = PutExtension<BackupIndexLifeExtO>(&o->extensions, BACKUP_INDEX_LIFE_EXT_MAGIC,
                                                       BACKUP_INDEX_LIFE_EXT_FORMAT);
        if (life != nullptr) {
            // The extension has no unit for weeks, so they are stored as days: 3 weeks become
            // count 21 with years 0, while 5 years become count 5 with years 1.
            int32_t unit = Unit(w, BKT_offlineIndexDaysRad);
            life->set = 1;
            life->count = GuiGetNumInput(tab->offlineIndex) * (unit == kWeeks ? 7 : 1);
            life->years = unit == kYears ? 1 : 0;
        }
    }
    return 1;
}

/* GuiBackupShowAdvOptions - stored advanced options in the tab */
void GuiBackupShowAdvOptions(AdvOptionsO* o, int32_t slot) {
    // Counterpart of GuiBackupGetAdvOptions; a field added to one needs its match in the other, or
    // it is lost when a job is loaded and saved again.
    GuiBackupScreen* s = GuiBackupScreenAt(slot);
    if (s == nullptr || s->advanced.widgets == nullptr || !ObjCheckType(o, ADVOPTIONS_MAGIC)) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Advanced options set - invalid object");
        return;
    }
    GuiBackupAdvTab* tab = &s->advanced;
    Widget* w = tab->widgets;
    Set(w[BKT_archiveRad], o->kind == 1);
    Set(w[BKT_backupRad], o->kind != 1);
    Set(w[BKT_discardBackupChk], o->byGenerations != 0);
    Set(w[BKT_discardTimeChk], o->byTime != 0);
    SetDecimal(w[BKT_numBackupsInput], tab->fullBackups, o->generations);
    SetDecimal(w[BKT_numDwyInput], tab->discardCount, o->keepCount);
    SetUnit(w, BKT_daysRad, o->keepUnit);
    Set(w[BKT_nwCompressChk], o->compression != 0);
    Set(w[BKT_verifyChk], o->verify != 0);
    Set(w[BKT_duplicateTog], o->duplicate != 0);
    Set(w[BKT_MigrateTog], o->migrate != 0);
    auto* dup = GuiFindExtension<DuplicationTargetExtO>(o->extensions, DUPLICATION_TARGET_EXTENSION_MAGIC);
    // A missing extension and flag1 both mean the server. The order matters: flag1 wins over
    // flag2, and the text is looked at only when neither is set.
    if (dup == nullptr || dup->flag1)
        Choose(tab->dupClient, w[BKT_runDupOnInput], ServerText());
    else if (dup->flag2)
        Choose(tab->dupClient, w[BKT_runDupOnInput], OriginalClientText());
    else if (dup->text != nullptr && !GuiComboSelectItem(tab->dupClient, dup->text)) {
        // A client not in the list is added behind the two fixed entries and then selected, so a
        // job can show its client before the client list is there.
        std::vector<const char*> clients{ServerText(), OriginalClientText(), dup->text};
        GuiReplaceComboList(tab->dupClient, clients.data(), 3, 0);
        GuiComboSelectItem(tab->dupClient, dup->text);
    }
    // Null and an empty string both stand for the fixed label, so older or partly filled records
    // show the same as a new job.
    bool anyDevice = o->dupTargetSet == nullptr || o->dupTargetSet[0] == '\0';
    Choose(tab->dupTarget, w[BKT_targetSelectionInput], anyDevice ? AnyDeviceText() : o->dupTargetSet);
    bool immediate = o->dupScheduleSet == nullptr || o->dupScheduleSet[0] == '\0';
    Choose(tab->dupSchedule, w[BKT_scheduleSelectionInput], immediate ? ImmediateText() : o->dupScheduleSet);
    Set(w[BKT_origLifeRad], o->dupAsLongAsBackup != 0);
    Set(w[BKT_newLifeRad], o->dupAsLongAsBackup == 0);
    SetDecimal(w[BKT_newNumDwyInput], tab->copyLife, o->dupKeepCount);
    SetUnit(w, BKT_newDaysRad, o->dupKeepUnit);
    Set(w[BKT_usePreLab], o->preScript != 0);
    Text(w[BKT_preNameInput], o->preScriptName);
    Text(w[BKT_preUserEntryTextInput], o->preScriptArgs);
    Set(w[BKT_usePostLab], o->postScript != 0);
    Text(w[BKT_postNameInput], o->postScriptName);
    Text(w[BKT_postUserEntryTextImput], o->postScriptArgs);
    // For a legacy server the event fields and toggles are left as they are, matching Get, which
    // stores no events for one.
    if (!Legacy(s)) {
        const char* events[] = {o->eventSuccess, o->eventWarning, o->eventFailure};
        const int fields[] = {BKT_jobSuccessEdit, BKT_jobWarningEdit, BKT_jobFailEdit};
        for (int i = 0; i < 3; i++) {
            bool named = events[i] != nullptr && events[i][0] != '\0';
            if (named)
                Choose(tab->events[i], w[fields[i]], events[i]);
            else
                Text(w[fields[i]], "");
            Set(w[BKT_jobSuccessTog + i], named);
        }
    }
    int32_t version = GuiScheduleTabServerVersion(s->schedule);
    bool gate = version >= GUI_SCHEDULE_PRIORITY_EXT_SUPPORT;
    // The setting is switched off first and turned on again only if the server supports it and the
    // job carries the extension, so nothing remains from the job shown before.
    Set(w[BKT_offlineIndexAfterTog], false);
    tab->offlineIndexOn = 0;
    Sensitive(w[BKT_offlineIndexAfterTog], gate);
    auto* life =
        gate ? GuiFindExtension<BackupIndexLifeExtO>(o->extensions, BACKUP_INDEX_LIFE_EXT_MAGIC) : nullptr;
    if (life != nullptr) {
        tab->offlineIndexOn = 1;
        Set(w[BKT_offlineIndexAfterTog], true);
        // Works out the unit from the count. With years set, 5 is 5 years; otherwise 21 divides by
        // 7 and shows as 3 weeks, while 10 stays 10 days. A life entered as 14 days therefore
        // comes back as 2 weeks, the same span.
        int32_t unit = life->years ? kYears : life->count % 7 != 0 ? kDays : kWeeks;
        SetDecimal(w[BKT_offlineIndexInput], tab->offlineIndex,
                   unit == kWeeks ? life->count / 7 : life->count);
        SetUnit(w, BKT_offlineIndexDaysRad, unit);
    }
    // Must follow all the settings above, since they were written without callbacks and the
    // dependent widgets still match the previous job.
    OfflineIndexFollow(tab);
    Sensitivity(tab);
}

/* GuiBackupUpdateAdvSensitivity - the dependent sensitivity of a screen's tab */
void GuiBackupUpdateAdvSensitivity(int32_t slot) {
    GuiBackupScreen* s = GuiBackupScreenAt(slot);
    if (s != nullptr)
        Sensitivity(&s->advanced);
}

/* GuiBackupRequestSetList - the names of the server's sets of one class */
void GuiBackupRequestSetList(int32_t slot, const char* setClass) {
    if (GuiBackupScreenAt(slot) == nullptr || setClass == nullptr)
        return;
    SchedGetSetListRequestO* request = nullptr;
    if (!ObjCreate(&request, SchedGetSetListRequestO, SCHED_GET_SET_LIST_REQUEST_MAGIC,
                   SCHED_GET_SET_LIST_REQUEST_FORMAT, MemGetDefaultPoolId()))
        return;
    // The class is the table's name, and SetNames expects the same spelling back in the reply to
    // find the combo.
    request->table = StrDuplicateIntoPool(setClass, MemGetDefaultPoolId());
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Request a list of schedule sets from the Core plugin");
    GuiBackupQueueRequest(slot, "Schedule Manager", SCHED_GET_SET_LIST_REQUEST_MSG, request);
    // Drops this function's own reference once the request has been handed to the queue.
    ObjRelease(&request);
}

/* GuiBackupRequestEvents - the user defined job events, from a server of this release family */
void GuiBackupRequestEvents(int32_t slot) {
    GuiBackupScreen* s = GuiBackupScreenAt(slot);
    if (s == nullptr || Legacy(s))
        return;
    AudGetEventListRequestO* events = nullptr;
    if (!ObjCreate(&events, AudGetEventListRequestO, AUD_GET_EVENT_LIST_REQUEST_MAGIC,
                   AUD_GET_EVENT_LIST_REQUEST_FORMAT, MemGetDefaultPoolId()))
        return;
    events->eventClass = StrDuplicateIntoPool("Job - User defined", MemGetDefaultPoolId());
    GuiBackupQueueRequest(slot, "Auditor", AUD_GET_EVENT_LIST_REQUEST_MSG, events);
    ObjRelease(&events);
}

/* GuiBackupRequestAdvLists - the duplication set lists and the events, when the tab shows */
void GuiBackupRequestAdvLists(int32_t slot) {
    if (GuiBackupScreenAt(slot) == nullptr)
        return;
    // Three separate requests give up to three separate replies, each handled on its own by
    // GuiBackupHandleAdvReply. For a legacy server the events request is not sent.
    GuiBackupRequestSetList(slot, "ScheduleSets");
    GuiBackupRequestSetList(slot, "BackupTargetSets");
    GuiBackupRequestEvents(slot);
}

/* GuiBackupHandleAdvReply - the set lists and the events */
int32_t GuiBackupHandleAdvReply(GuiAsyncReturnO* reply, int32_t slot) {
    // Returns 1 when the reply's type belongs to this tab, even if its body is then ignored as
    // failed or of the wrong type, and 0 when the reply is for someone else to handle.
    GuiBackupScreen* s = GuiBackupScreenAt(slot);
    if (s == nullptr || reply == nullptr)
        return 0;
    if (reply->type == SCHED_GET_SET_LIST_REPLY_MSG) {
        SetNames(&s->advanced, reply->body);
        return 1;
    }
    if (reply->type == AUD_GET_EVENT_LIST_RESPONSE_MSG) {
        Events(&s->advanced, reply->body);
        return 1;
    }
    return 0;
}

} // extern "C"
