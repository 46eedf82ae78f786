/*
 * guisetsbackup - the backup screen's set rows and saved jobs (see guisetsbackup.h). A row
 * is five widgets of a tab's record (name label, Load, Save As, Delete, Modify); the table
 * below says where each kind's row sits, which set table it names and what it covers.
 */
#include "guisetsbackup.h"

#include <initializer_list>

#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include "core/locale.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/tree.h"
#include "core/treewalk.h"
#include "gui/guitree.h"
#include "guibackup.h"
#include "guibkreqs.h"
#include "guibktabs.h"
#include "guiscreenkit.h"
#include "guiservices.h"
#include "hv/tracemodule.h"
#include "jobs/jobrecord.h"
#include "xcontrols/xcontrols.h"

HV_TRACE_MODULE("GUI")

namespace {

enum { kSelections = 1, kSchedule = 3, kTarget = 4, kAdvanced = 5 };

/* The five widgets of a row. */
struct Row {
    Widget label = nullptr, load = nullptr, save = nullptr, del = nullptr, modify = nullptr;
};

const char* TableOf(int32_t kind) {
    switch (kind) {
    case kSelections:
        return "BackupSelectionSets";
    case kSchedule:
        return "ScheduleSets";
    case kTarget:
        return "BackupTargetSets";
    case kAdvanced:
        return "BackupAdOptsSets";
    default:
        return nullptr;
    }
}

Row RowFrom(Widget* w, int first) {
    Row r;
    if (w != nullptr)
        r = {w[first], w[first + 1], w[first + 2], w[first + 3], w[first + 4]};
    return r;
}

/* RowOf - the row of a kind on a screen (the first widget index of each row in its record) */
Row RowOf(GuiBackupScreen* s, int32_t kind) {
    switch (kind) {
    case kSelections:
        return RowFrom(s->selectionWidgets, 7);
    case kSchedule:
        return RowFrom(s->schedule != nullptr ? s->schedule->widgets : nullptr, SHT_scheduleSetNameTxt);
    case kTarget:
        return RowFrom(s->target.widgets, BKT_targetSetModifyChk - 4);
    case kAdvanced:
        return RowFrom(s->advanced.widgets, 71);
    default:
        return Row{};
    }
}

constexpr int32_t kKinds[] = {kSelections, kSchedule, kTarget, kAdvanced};

/* KindOf - the kind whose row holds the widget, 0 when none */
int32_t KindOf(GuiBackupScreen* s, Widget w) {
    for (int32_t kind : kKinds) {
        Row r = RowOf(s, kind);
        if (w != nullptr && (w == r.label || w == r.load || w == r.save || w == r.del || w == r.modify))
            return kind;
    }
    return 0;
}

/* MakeWidgetList - a LIST of GUI_WIDGET of the widgets given */
int32_t MakeWidgetList(ListO** out, std::initializer_list<Widget> widgets) {
    return GuiSetWidgetList(out, widgets.begin(), static_cast<int32_t>(widgets.size()));
}

ListO* CoveredOf(int32_t kind, int32_t slot) {
    ListO* list = nullptr;
    if (kind == kSelections)
        GuiBackupSelectionSetWidgets(&list, slot);
    else if (kind == kSchedule)
        GuiBackupScheduleSetWidgets(&list, slot);
    else if (kind == kTarget)
        GuiBackupTargetSetWidgets(&list, slot);
    else if (kind == kAdvanced)
        GuiBackupAdvSetWidgets(&list, slot);
    return list;
}

int32_t SlotOfArgument(void* argument) {
    return gsk::IndexOf(argument);
}

void ApplySelections(void* set, void* argument) {
    int32_t slot = SlotOfArgument(argument);
    if (ObjCheckType(set, BACKUP_SELECTIONS_MAGIC))
        GuiBackupShowSelections(static_cast<BackupSelectionsO*>(set), slot);
}

void ApplySchedule(void* set, void* argument) {
    if (ObjCheckType(set, SCHEDULE_ARGS_MAGIC))
        GuiBackupApplyScheduleSet(static_cast<ScheduleArgsO*>(set), SlotOfArgument(argument));
}

void ApplyTarget(void* set, void* argument) {
    if (ObjCheckType(set, BACKUP_TARGET_MAGIC))
        GuiBackupApplyTargetSet(static_cast<BackupTargetO*>(set), SlotOfArgument(argument));
}

void ApplyAdvanced(void* set, void* argument) {
    if (ObjCheckType(set, ADVOPTIONS_MAGIC))
        GuiBackupShowAdvOptions(static_cast<AdvOptionsO*>(set), SlotOfArgument(argument));
}

/* Contents - a new object read from the kind's tab */
void* Contents(int32_t kind, int32_t slot) {
    switch (kind) {
    case kSelections:
        return GuiBackupTabSelections(slot);
    case kSchedule:
        return GuiBackupTabSchedule(slot);
    case kTarget:
        return GuiBackupTabTarget(slot);
    case kAdvanced:
        return GuiBackupTabAdvOptions(slot);
    default:
        return nullptr;
    }
}

/* RowContext - a set request's fields of a kind's row of the screen: its widgets, the tab it
   covers, the screen's busy count and its slot */
template <class Context>
void RowContext(Context* c, GuiBackupScreen* s, int32_t kind) {
    Row r = RowOf(s, kind);
    c->label = r.label;
    c->modify = r.modify;
    c->del = r.del;
    c->shell = s->widgets[BK_backupShell];
    c->covered = CoveredOf(kind, s->slot);
    c->busy = &s->busy;
    c->argument = gsk::IndexData(s->slot);
}

/* SaveContext - the save context of a kind's row, its contents read from the tab now */
GuiSetSaveO* SaveContext(GuiBackupScreen* s, int32_t kind) {
    GuiSetSaveO* c = GuiSetNewSave(s->server, TableOf(kind));
    if (c == nullptr)
        return nullptr;
    RowContext(c, s, kind);
    c->data = Contents(kind, s->slot);
    if (kind == kSelections)
        c->saved = GuiBackupRefreshSelectionDisplay;
    return c;
}

GuiBackupScreen* ShownScreen(XtPointer client) {
    GuiBackupScreen* s = GuiBackupScreenAt(gsk::IndexOf(client));
    return s != nullptr && s->shown ? s : nullptr;
}

void PrivilegeAnswer(int32_t context, int32_t allowed, const char* privilege, void* data) {
    GuiBackupSetModifyAllowed(context, allowed, privilege, data);
}

void JobLoaded(void* job, void* argument) {
    int32_t slot = SlotOfArgument(argument);
    if (ObjCheckType(job, BACKUP_ARGS_MAGIC))
        GuiBackupLoadJob(static_cast<BackupArgsO*>(job), slot);
}

GuiJobLoadO* JobContext(GuiBackupScreen* s, const char* server) {
    GuiJobLoadO* c = GuiSetNewJobLoad(server, 1);
    if (c == nullptr)
        return nullptr;
    c->title = s->widgets[BK_jobTitleInput];
    c->shell = s->widgets[BK_backupShell];
    c->busy = &s->busy;
    c->loaded = JobLoaded;
    c->argument = gsk::IndexData(s->slot);
    return c;
}

} // namespace

extern "C" {

/* GuiBackupSelectionSetWidgets - the selection drawing area */
int32_t GuiBackupSelectionSetWidgets(ListO** out, int32_t slot) {
    GuiBackupScreen* s = GuiBackupScreenAt(slot);
    if (out == nullptr || s == nullptr || s->selectionWidgets == nullptr)
        return 0;
    return MakeWidgetList(out, {s->selectionWidgets[BKT_selectionDa]});
}

/* GuiBackupTargetSetWidgets - the device radios, local drives, the device tree and the option frames */
int32_t GuiBackupTargetSetWidgets(ListO** out, int32_t slot) {
    GuiBackupScreen* s = GuiBackupScreenAt(slot);
    if (out == nullptr || s == nullptr || s->target.widgets == nullptr)
        return 0;
    Widget* w = s->target.widgets;
    return MakeWidgetList(out, {w[BKT_anyDeviceRad], w[BKT_specifyDeviceRad], w[BKT_localDrivesOnlyTog],
                                w[BKT_targetTree], w[BKT_mediaOpts], w[BKT_generalOpts]});
}

/* GuiBackupAdvSetWidgets - the backup type, compression, verification, duplication and script
   frames, the event label, toggles and frames, and the event lists' windows */
int32_t GuiBackupAdvSetWidgets(ListO** out, int32_t slot) {
    GuiBackupScreen* s = GuiBackupScreenAt(slot);
    if (out == nullptr || s == nullptr || s->advanced.widgets == nullptr)
        return 0;
    Widget* w = s->advanced.widgets;
    return MakeWidgetList(out, {w[1], w[27], w[29], w[31], w[55], w[70], w[63], w[64], w[65], w[76], w[82],
                                w[88], w[80], w[86], w[92]});
}

/* GuiBackupMakeSetLoad - the GUI_SET_LOAD of a kind on a screen, or null */
GuiSetLoadO* GuiBackupMakeSetLoad(int32_t kind, int32_t slot) {
    GuiBackupScreen* s = GuiBackupScreenAt(slot);
    if (s == nullptr || TableOf(kind) == nullptr)
        return nullptr;
    GuiSetLoadO* c = GuiSetNewLoad(s->server, TableOf(kind));
    if (c == nullptr)
        return nullptr;
    Row r = RowOf(s, kind);
    c->label = r.label;
    c->modify = r.modify;
    c->del = r.del;
    c->shell = s->widgets[BK_backupShell];
    c->covered = CoveredOf(kind, slot);
    c->busy = &s->busy;
    c->apply = kind == kSelections ? ApplySelections
               : kind == kSchedule ? ApplySchedule
               : kind == kTarget   ? ApplyTarget
                                   : ApplyAdvanced;
    c->argument = gsk::IndexData(slot);
    return c;
}

void GuiBackupSetLoadCB(Widget w, XtPointer client, XtPointer) {
    GuiBackupScreen* s = ShownScreen(client);
    int32_t kind = s != nullptr ? KindOf(s, w) : 0;
    GuiSetLoadO* c = kind != 0 ? GuiBackupMakeSetLoad(kind, s->slot) : nullptr;
    if (c != nullptr)
        GuiSetLoad(c);
    ObjRelease(&c);
}

/* GuiBackupSetSaveCB - Save As: the tab's contents under a name the user gives */
void GuiBackupSetSaveCB(Widget w, XtPointer client, XtPointer) {
    GuiBackupScreen* s = ShownScreen(client);
    int32_t kind = s != nullptr ? KindOf(s, w) : 0;
    GuiSetSaveO* c = kind != 0 ? SaveContext(s, kind) : nullptr;
    if (c == nullptr)
        return;
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Save the set to a user defined name");
    GuiSetSaveAs(c);
    ObjRelease(&c);
}

/* GuiBackupSaveModifiedRows - Save and Submit: the rows whose Modify check is on stored
   under their names, selections, schedule, target, then advanced options */
void GuiBackupSaveModifiedRows(int32_t slot) {
    GuiBackupScreen* s = GuiBackupScreenAt(slot);
    if (s == nullptr)
        return;
    for (int32_t kind : kKinds) {
        Row r = RowOf(s, kind);
        if (r.modify == nullptr || !XmToggleButtonGetState(r.modify))
            continue;
        GuiSetSaveO* c = SaveContext(s, kind);
        if (c != nullptr)
            GuiSetSaveModified(c);
        ObjRelease(&c);
    }
}

void GuiBackupSetDeleteCB(Widget w, XtPointer client, XtPointer) {
    GuiBackupScreen* s = ShownScreen(client);
    int32_t kind = s != nullptr ? KindOf(s, w) : 0;
    if (kind == 0)
        return;
    GuiSetDeleteO* c = GuiSetNewDelete(s->server, TableOf(kind));
    if (c == nullptr)
        return;
    RowContext(c, s, kind);
    c->deleted = kind == kSelections ? GuiBackupSelectionDeletedCB
                 : kind == kTarget   ? GuiBackupTargetDeletedCB
                                     : nullptr;
    GuiSetDelete(c);
    ObjRelease(&c);
}

/* GuiBackupSetModifyCB - the Modify check armed: may the user administer sets? */
void GuiBackupSetModifyCB(Widget w, XtPointer client, XtPointer) {
    GuiBackupScreen* s = ShownScreen(client);
    if (s == nullptr || KindOf(s, w) == 0)
        return;
    /* the answer comes later: the slot's own shell word, which lives as long as the GUI */
    GuiCheckPrivilege(s->slot, s->server, "ADMINISTER_SETS", w, PrivilegeAnswer, &s->widgets[BK_backupShell],
                      &s->busy);
}

void GuiBackupUncheckModifyCB(void* check) {
    if (check != nullptr)
        XmToggleButtonSetState(static_cast<Widget>(check), False, False);
}

void GuiBackupSetModifyAllowed(int32_t slot, int32_t allowed, const char*, void* check) {
    GuiBackupScreen* s = GuiBackupScreenAt(slot);
    Widget w = static_cast<Widget>(check);
    int32_t kind = s != nullptr && s->shown ? KindOf(s, w) : 0;
    if (kind == 0)
        return;
    Widget shell = s->widgets[BK_backupShell];
    if (!allowed) {
        GuiDisplayDialogBoxWithOkCB(
            1, shell,
            LocaleGetStaticString("Unable to modify set.\"Administer Sets\" privilege required", 3908),
            &s->busy, GuiBackupUncheckModifyCB, w);
        GuiBackupUncheckModifyCB(w);
        return;
    }
    GuiSetModifyO* c = GuiSetNewModify();
    if (c == nullptr)
        return;
    Row r = RowOf(s, kind);
    c->label = r.label;
    c->modify = r.modify;
    c->del = r.del;
    c->shell = shell;
    c->covered = CoveredOf(kind, slot);
    c->busy = &s->busy;
    c->modified = kind == kSelections ? GuiBackupSelectionModifiedCB
                  : kind == kTarget   ? GuiBackupTargetModifiedCB
                                      : nullptr;
    c->argument = gsk::IndexData(slot);
    GuiSetModify(c);
    ObjRelease(&c);
}

void GuiBackupSelectionDeletedCB(int32_t success, void* argument) {
    GuiBackupScreen* s = GuiBackupScreenAt(SlotOfArgument(argument));
    if (success && s != nullptr)
        GuiBackupRequestTreeRoot(s->slot, GUI_BACKUP_SELECTION_TREE, s->selectionHolder);
}

/* GuiBackupTargetDeletedCB - both device trees of that screen fetched again */
void GuiBackupTargetDeletedCB(int32_t success, void* argument) {
    GuiBackupScreen* s = GuiBackupScreenAt(SlotOfArgument(argument));
    if (!success || s == nullptr)
        return;
    GuiBackupRequestTreeRoot(s->slot, GUI_BACKUP_DEVICE_TREE, s->target.holder);
    GuiBackupRequestTreeRoot(s->slot, GUI_BACKUP_MANAGE_DEVICE_TREE, s->manageTarget.holder);
}

/* GuiBackupRefreshSelectionDisplay - a selection set saved: the holder shows the selection
   tree, every node open */
void GuiBackupRefreshSelectionDisplay(int32_t success, void* argument) {
    GuiBackupScreen* s = GuiBackupScreenAt(SlotOfArgument(argument));
    if (!success || s == nullptr || s->selectionTree == nullptr || s->selectionDisplay == nullptr)
        return;
    if (TreeReplaceTreeWithTree(s->selectionDisplay, s->selectionTree))
        TreeWalk(s->selectionDisplay, GuiOpenNode, nullptr, 0);
    if (s->selectionHolder != nullptr)
        GuiTreeRefresh(s->selectionHolder);
}

void GuiBackupSelectionModifiedCB(void* argument) {
    GuiBackupSelectionDeletedCB(1, argument);
}

void GuiBackupTargetModifiedCB(void* argument) {
    GuiBackupScreen* s = GuiBackupScreenAt(SlotOfArgument(argument));
    if (s == nullptr)
        return;
    GuiBackupRequestTreeRoot(s->slot, GUI_BACKUP_DEVICE_TREE, s->target.holder);
    GuiBackupRequestTargetLists(s->slot);
}

/* GuiBackupHookSetRows - the rows' buttons of a newly built slot */
void GuiBackupHookSetRows(int32_t slot) {
    GuiBackupScreen* s = GuiBackupScreenAt(slot);
    if (s == nullptr)
        return;
    XtPointer data = gsk::IndexData(slot);
    for (int32_t kind : kKinds) {
        Row r = RowOf(s, kind);
        if (r.label == nullptr)
            continue;
        XtAddCallback(r.load, XmNactivateCallback, GuiBackupSetLoadCB, data);
        XtAddCallback(r.save, XmNactivateCallback, GuiBackupSetSaveCB, data);
        XtAddCallback(r.del, XmNactivateCallback, GuiBackupSetDeleteCB, data);
        XtAddCallback(r.modify, XmNarmCallback, GuiBackupSetModifyCB, data);
    }
    GuiBackupClearSetRows(slot);
}

/* GuiBackupClearSetRows - every row of the screen without a set */
void GuiBackupClearSetRows(int32_t slot) {
    GuiBackupScreen* s = GuiBackupScreenAt(slot);
    if (s == nullptr)
        return;
    for (int32_t kind : {kAdvanced, kSelections, kSchedule, kTarget}) {
        Row r = RowOf(s, kind);
        if (r.label == nullptr)
            continue;
        ListO* covered = CoveredOf(kind, slot);
        GuiSetClearRow(r.label, r.modify, r.del, covered);
        ObjRelease(&covered);
    }
}

/* GuiBackupAskJobList - Load: the server's saved backup jobs to choose from */
void GuiBackupAskJobList(int32_t slot) {
    GuiBackupScreen* s = GuiBackupScreenAt(slot);
    if (s == nullptr || !s->shown || s->server == nullptr)
        return;
    GuiJobLoadO* c = JobContext(s, s->server);
    if (c != nullptr)
        GuiJobLoad(c);
    ObjRelease(&c);
}

/* GuiBackupAskJob - a stored job of the server loaded into the screen */
void GuiBackupAskJob(int32_t slot, int32_t jobId, const char* server) {
    GuiBackupScreen* s = GuiBackupScreenAt(slot);
    if (s == nullptr || server == nullptr)
        return;
    GuiJobLoadO* c = JobContext(s, server);
    if (c != nullptr)
        GuiJobGet(jobId, c);
    ObjRelease(&c);
}

} // extern "C"
