/*
 * guibktabs - the backup screen's job tabs (see guibktabs.h). The screen's state record
 * (guibackup.h) holds each tab's widgets and controls; the trees are the screen's own and
 * live as long as the slot, a reset emptying them.
 */
#include "guibktabs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <Xm/Form.h>
#include <Xm/ScrolledW.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include "backuptabslayout.h"
#include "backuplayout.h"
#include "core/list.h"
#include "core/objwrappers.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "core/tree.h"
#include "core/treewalk.h"
#include "gui/guitree.h"
#include "guibackup.h"
#include "guibkadvopts.h"
#include "guibkreqs.h"
#include "guibksubmit.h"
#include "guibkschedtab.h"
#include "guitreeupd.h"
#include "hv/tracemodule.h"
#include "plugin/plgpath.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenvalue.h"
#include "schedlayout.h"

// Moves a backup job between the widgets of a screen's tabs and the reference-counted objects a
// job is made of. Each call finds its screen record by slot number; the record is the state the
// functions share. The tabs are built once per slot, then emptied by the reset, filled by the show
// functions and read by the get functions, whose results the submit code puts into one job. The
// selection and device trees are handed out by reference, while a plug-in's options screen is held
// twice, as a kept object and as a duplicate with widgets. Programmatic toggle changes raise no
// callbacks, so dependent sensitivity is recomputed explicitly after each load or reset.
HV_TRACE_MODULE("GUI")

namespace {

/* JOB_SPAWN_ON_SELECTED_CLIENT "i;": the options screen's item that holds a client name */
struct SpawnOnClientO {
    // The extension item is cast straight to this struct, so its fields must follow the format
    // string above. The tag names the item on the options screen whose choices become the client
    // list.
    int32_t tag;
};

/* BACKUP_TARGET_DISALLOW_LOCAL_DRIVE "b;o;" */
struct DisallowLocalO {
    // Only the value 1 forbids local drives; GuiBackupApplyLocalDriveRule takes any other value,
    // or a missing item, as allowed.
    int32_t disallow;
    void* reserved;
};

// These numbers go into the reuse field of a stored target and are compared again on load, so
// changing one would make targets already stored show the wrong radio button.
enum { kReuseNever = 11, kReuseAny = 12, kReuseGroup = 13 };
// GuiBackupShowTarget compares the stored choice with a radio button's position plus one, so these
// values and the order of its media array have to be changed together.
const int32_t kMediaNoGroup = 1, kMediaAny = 2, kMediaById = JOB_MEDIA_BY_LABEL,
              kMediaByGroup = JOB_MEDIA_BY_GROUP;

// A missing widget reads as off. The state is read whether or not the toggle is sensitive, so a
// greyed toggle that is still set counts as on.
bool On(Widget w) {
    return w != nullptr && XmToggleButtonGetState(w);
}

// The last argument, False, keeps the value-changed callbacks from running. Radio partners and
// dependent widgets therefore do not follow by themselves: callers set each button of a group and
// then call TargetSensitivity or TimeoutSensitive.
void Set(Widget w, bool on) {
    if (w != nullptr)
        XmToggleButtonSetState(w, on ? True : False, False);
}

void Sensitive(Widget w, bool on) {
    if (w != nullptr)
        XtSetSensitive(w, on ? True : False);
}

// An empty string gives an empty copy here and only null gives null; ComboText is the one that
// turns empty text into null.
char* Copy(const char* text) {
    return text != nullptr ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
}

/* ComboText - the text of a combo's field, a pool copy, null when empty */
char* ComboText(Widget field) {
    // The string from the text field belongs to the toolkit's allocator and must go back through
    // XtFree, so what is returned is a separate pool copy that an object can own.
    char* text = XmTextFieldGetString(field);
    char* copy = text != nullptr && text[0] != '\0' ? Copy(text) : nullptr;
    XtFree(text);
    return copy;
}

/* ServerVersion - the gate's number of the screen's server: 6050000 unreadable, -1 no server */
int32_t ServerVersion(GuiBackupScreen* s) {
    // The schedule context holds the server combo, so the target tabs depend on it as well: it has
    // to be built and initialised before a target is reset, read or shown. Both special results,
    // -1 and 6050000, lie below the 7010000 gate and so count as a server without the media
    // timeout.
    return GuiScheduleTabServerVersion(s->schedule);
}

// Any number other than 0 or 1 gives null, which the caller has to check.
GuiBackupTargetTab* TabOf(GuiBackupScreen* s, int32_t which) {
    return which == 0 ? &s->target : which == 1 ? &s->manageTarget : nullptr;
}

// Brings the widgets that depend on others into line with the toggles as they stand now. It reads
// only widget state, so it may be called repeatedly, and it must come last after a group of Set
// calls.
void TargetSensitivity(GuiBackupTargetTab* tab) {
    Widget* w = tab->widgets;
    if (w == nullptr)
        return;
    bool any = On(w[BKT_anyDeviceRad]);
    // The device tree is unmapped rather than unmanaged, so it keeps its room in the layout while
    // "any device" is on. Before the widget is realized this step is skipped, and a later call has
    // to hide or show the tree.
    if (XtIsRealized(w[BKT_targetTree]))
        XtSetMappedWhenManaged(w[BKT_targetTree], any ? False : True);
    GuiComboSetSensitive(tab->mediaIds, On(w[BKT_targetMidRad]));
    bool group = On(w[BKT_targetGroupRad]);
    GuiComboSetSensitive(tab->groupLabels, group);
    // Reuse by group makes sense only while a group is chosen. If the user picks a group, ticks
    // reuse by group and then moves to another media choice, the reuse falls back to "never"
    // instead of staying on a button that is about to be greyed. All three buttons are set by hand
    // because Set notifies nobody.
    if (!group && On(w[BKT_labelReuseRad])) {
        Set(w[BKT_labelReuseRad], false);
        Set(w[BKT_anyReuseRad], false);
        Set(w[BKT_neverReuseRad], true);
    }
    Sensitive(w[BKT_labelReuseRad], group);
    bool minimum = On(w[BKT_minSpaceToggle]);
    for (int i : {BKT_minSpaceInput, BKT_minSpaceUpBut, BKT_minSpaceDownBut})
        Sensitive(w[i], minimum);
}

// Covers only the hour and minute controls. The toggle in front of them is governed separately by
// the server's version.
void TimeoutSensitive(GuiBackupTargetTab* tab, bool on) {
    for (int i : {BKT_timeoutForm, BKT_timeoutHourInput, BKT_timeoutMinuteInput, BKT_timeoutUpBut,
                  BKT_timeoutDownBut})
        Sensitive(tab->widgets[i], on);
}

/* TargetChangedCB - a device, media or minimum space toggle of a tab */
void TargetChangedCB(Widget, XtPointer client, XtPointer) {
    TargetSensitivity(static_cast<GuiBackupTargetTab*>(client));
}

void TimeoutCB(Widget w, XtPointer client, XtPointer) {
    TimeoutSensitive(static_cast<GuiBackupTargetTab*>(client), On(w));
}

} // namespace

extern "C" {

/* GuiBackupBuildTargetTab - a target tab's widgets, controls and callbacks on a page */
void GuiBackupBuildTargetTab(GuiBackupTargetTab* tab, Widget page, int32_t kind, int32_t slot) {
    // The tab pointer becomes the client data of the callbacks below, so the record must stay at
    // the same address as long as the widgets live. It is a member of the screen record for that
    // reason, not a temporary.
    Widget* w = create_BKT_targetTab(page);
    tab->widgets = w;
    if (w == nullptr)
        return;
    tab->mediaIds = GuiManageCombo(w[BKT_midSelectionInput], w[BKT_midComboBut], w[BKT_midListInput]);
    tab->groupLabels =
        GuiManageCombo(w[BKT_labelSelectionInput], w[BKT_labelComboBut], w[BKT_labelListInput]);
    tab->minimumSpace = GuiManageNumInput(w[BKT_minSpaceInput], w[BKT_minSpaceUpBut], w[BKT_minSpaceDownBut],
                                          99999, 0, 0, 0, 0);
    tab->timeout = GuiManageTimeInput(w[BKT_timeoutHourInput], w[BKT_timeoutMinuteInput], w[BKT_timeoutUpBut],
                                      w[BKT_timeoutDownBut]);
    // The holder is given this very tree, so later code empties or refills the tree and refreshes
    // the holder but does not put another tree in its place.
    tab->devices = TreeNewFromPool(MemGetDefaultPoolId());
    // Remembered because GuiBackupShowTarget sees only the tab and has to choose between the two
    // refresh requests, one for the manage dialog and one for the Target tab.
    tab->manage = kind == GUI_BACKUP_MANAGE_DEVICE_TREE ? 1 : 0;
    tab->holder = GuiCreateTreeHolder(w[BKT_targetDa], w[BKT_targetHorizSb], w[BKT_targetVertSb], kind, slot,
                                      tab->devices, GuiBackupRequestMethods);
    // The five toggles TargetSensitivity depends on share one callback. In a radio group both the
    // button going off and the one coming on may call it, which does no harm as it recomputes
    // everything from the current state.
    for (int i :
         {BKT_anyDeviceRad, BKT_specifyDeviceRad, BKT_targetMidRad, BKT_targetGroupRad, BKT_minSpaceToggle})
        XtAddCallback(w[i], XmNvalueChangedCallback, TargetChangedCB, tab);
    XtAddCallback(w[BKT_mediaRequestTimeoutTog], XmNvalueChangedCallback, TimeoutCB, tab);
}

} // extern "C"

namespace {

/* BuildOptionsTab - the options set row over the form the plug-in's options screen goes on */
void BuildOptionsTab(GuiBackupScreen* s) {
    // The page holds a scrolled window, in it a form, and in that the set row above the plug-in's
    // content. The set row may be missing, in which case the content is attached to the form's top
    // instead of to the row.
    Widget page = GuiGetTabForm(s->tabs, 2);
    Widget scroll = XtVaCreateManagedWidget("backoptsScroll", xmScrolledWindowWidgetClass, page,
                                            XmNscrollingPolicy, XmAUTOMATIC, XmNtopAttachment, XmATTACH_FORM,
                                            XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment,
                                            XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
    Widget form = XtVaCreateManagedWidget("backoptsform", xmFormWidgetClass, scroll, nullptr);
    s->optionsSetWidgets = create_BKT_backupSetForm(form);
    Widget row = s->optionsSetWidgets != nullptr ? s->optionsSetWidgets[0] : nullptr;
    if (row != nullptr) {
        XtVaSetValues(row, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM,
                      XmNrightAttachment, XmATTACH_FORM, nullptr);
        XtManageChild(row);
    }
    Widget content = XtVaCreateManagedWidget("pluginContentForm", xmFormWidgetClass, form, XmNtopAttachment,
                                             row != nullptr ? XmATTACH_WIDGET : XmATTACH_FORM, XmNtopWidget,
                                             row, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment,
                                             XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
    // Attached only at the top and left, so that its size comes from the plug-in screen placed on
    // it and the scrolled window can scroll to the rest. It stays insensitive until
    // GuiBackupKeepOptionsScreen has a screen to show.
    s->optionsForm = XtVaCreateManagedWidget("Form", xmFormWidgetClass, content, XmNtopAttachment,
                                             XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, nullptr);
    XtSetSensitive(s->optionsForm, False);
}

/* Place - a tab's top container filling its page, and managed */
void Place(Widget* record) {
    // Element 0 of a layout record is the tab's top container. A record that could not be made is
    // passed over, so one failed tab does not stop the others from being placed.
    if (record == nullptr || record[0] == nullptr)
        return;
    XtVaSetValues(record[0], XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM,
                  XmNrightAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
    XtManageChild(record[0]);
}

/* TabChanged - Advanced Options on show: its set and event lists asked for again */
void TabChanged(GuiTabsT*, int32_t tab, void* data) {
    // The callback data is the slot number itself carried in the pointer, not an address, and must
    // not be dereferenced.
    if (tab == 5)
        GuiBackupRequestAdvLists(static_cast<int32_t>(reinterpret_cast<intptr_t>(data)));
}

// The caller owns the one reference of the object returned, or gets null when it could not be
// made.
template <typename T> T* NewObject(uint32_t magic, const char* format) {
    T* made = nullptr;
    return ObjCreate(&made, T, magic, format, MemGetDefaultPoolId()) ? made : nullptr;
}

/* PutExtension - a new extension object of a kind into a list, replacing one there */
template <typename T> T* PutExtension(ListO** list, uint32_t magic, const char* format) {
    // The pointer returned is borrowed: both references taken here are released again and only the
    // list's own keeps the object alive. Callers fill in its fields at once and must neither
    // release it nor use it after the list is gone.
    T* made = NewObject<T>(magic, format);
    if (made == nullptr)
        return nullptr;
    ListSetExtensionItem(list, made);
    ObjRelease(&made);
    void* item = nullptr;
    ListGetExtensionItem(&item, *list, magic);
    T* found = static_cast<T*>(item);
    ObjRelease(&item); /* the list keeps its own */
    return found;
}

} // namespace

extern "C" {

/* GuiBackupBuildTabs - the widgets and controls of the tabs of a new slot */
void GuiBackupBuildTabs(int32_t slot) {
    // Runs once for a slot, after its tab control and server combo exist. The order matters: the
    // schedule context comes before the target tab, whose version check goes through it, and the
    // containers are attached and managed only after the tabs have been filled.
    GuiBackupScreen* s = GuiBackupScreenAt(slot);
    if (s == nullptr || s->tabs == nullptr)
        return;
    s->selectionWidgets = create_selectionTab(GuiGetTabForm(s->tabs, 1));
    // Two trees are kept: the display tree is what the holder draws, the selection tree is what
    // the job takes. Ticks made in the first are recorded in the second.
    s->selectionTree = TreeNewFromPool(MemGetDefaultPoolId());
    s->selectionDisplay = TreeNewFromPool(MemGetDefaultPoolId());
    if (s->selectionWidgets != nullptr) {
        s->selectionHolder = GuiCreateTreeHolder(
            s->selectionWidgets[BKT_selectionDa], s->selectionWidgets[BKT_selectionHorizSb],
            s->selectionWidgets[BKT_selectionVertSb], GUI_BACKUP_SELECTION_TREE, slot, s->selectionDisplay,
            GuiBackupRequestMethods);
        /* The ticks go into the screen's selection tree, which the job carries. */
        GuiTreeHolderSetSelection(s->selectionHolder, s->selectionTree);
    }
    // Zeroed memory leaves every control pointer null until it is set. The widget record is stored
    // before GuiInitScheduleTab, which is handed nothing but the context, the job kind (0, a
    // backup) and the combo.
    s->schedule = static_cast<ScheduleTabContext*>(calloc(1, sizeof(ScheduleTabContext)));
    if (s->schedule != nullptr) {
        s->schedule->widgets = create_scheduleTab(GuiGetTabForm(s->tabs, 3));
        GuiInitScheduleTab(s->schedule, 0, s->serverCombo);
    }
    BuildOptionsTab(s);
    GuiBackupBuildTargetTab(&s->target, GuiGetTabForm(s->tabs, 4), GUI_BACKUP_DEVICE_TREE, slot);
    GuiBackupBuildAdvOptions(slot);
    GuiBackupBuildManageDialogs(slot);
    for (Widget* record : {s->selectionWidgets, s->schedule != nullptr ? s->schedule->widgets : nullptr,
                           s->target.widgets, s->advanced.widgets})
        Place(record);
    GuiAddTabCallback(s->tabs, TabChanged, reinterpret_cast<void*>(static_cast<intptr_t>(slot)));
}

/* GuiBackupResetTabs - the tabs of a new job */
void GuiBackupResetTabs(int32_t slot) {
    GuiBackupScreen* s = GuiBackupScreenAt(slot);
    if (s == nullptr)
        return;
    // The trees are emptied, not replaced, because the tree holder keeps using the same objects.
    // The refresh afterwards is what removes the old nodes from view.
    for (TreeO* tree : {s->selectionTree, s->selectionDisplay})
        if (tree != nullptr)
            TreeDeleteContents(tree);
    if (s->selectionHolder != nullptr)
        GuiTreeRefresh(s->selectionHolder);
    // The shown duplicate and the kept screen are separate references and both have to go; with
    // the kept one left, the next job's selections would carry the old plug-in options.
    GuiBackupFreeOptionsScreen(slot);
    ObjRelease(&s->optionsCopy);
    if (s->optionsForm != nullptr)
        XtSetSensitive(s->optionsForm, False);
    GuiScheduleTabReset(s->schedule);
    GuiBackupResetTarget(&s->target, slot);
    GuiBackupResetAdvOptions(&s->advanced, slot);
    GuiBackupResetTarget(&s->manageTarget, slot);
}

/* GuiBackupShowJobTabs - a stored job's selections, schedule and target in the tabs */
void GuiBackupShowJobTabs(BackupArgsO* job, int32_t slot) {
    GuiBackupScreen* s = GuiBackupScreenAt(slot);
    if (s == nullptr || !ObjCheckType(job, BACKUP_ARGS_MAGIC))
        return;
    // Selections loaded from a set win over the job's own: with the flag on, the tab keeps what it
    // shows, while schedule, target and advanced options are still taken from the job.
    if (!s->selectionsFromSet)
        GuiBackupShowSelections(job->selections, slot);
    GuiScheduleTabShowArgs(s->schedule, static_cast<ScheduleArgsO*>(job->schedule));
    GuiBackupShowTarget(static_cast<BackupTargetO*>(job->target), &s->target, slot);
    GuiBackupShowAdvOptions(static_cast<AdvOptionsO*>(job->options), slot);
}

/* GuiBackupGetSelections - the selection tree and the options screen copy */
int32_t GuiBackupGetSelections(BackupSelectionsO** out, int32_t slot) {
    // Returns 1 with an object even when the slot has no screen; the tree is then new and empty.
    // Only a null out pointer or a failed creation gives 0.
    GuiBackupScreen* s = GuiBackupScreenAt(slot);
    if (out == nullptr)
        return 0;
    *out = NewObject<BackupSelectionsO>(BACKUP_SELECTIONS_MAGIC, BACKUP_SELECTIONS_FORMAT);
    if (*out == nullptr)
        return 0;
    if (s != nullptr && s->selectionTree != nullptr) {
        // The object shares the live tree instead of copying it, so a later tick or reset shows
        // through it. It must be converted or sent before the screen changes, as
        // GuiBackupSubmitJob does within one call.
        ObjIncRefCount(s->selectionTree);
        (*out)->tree = s->selectionTree;
    } else {
        (*out)->tree = TreeNewFromPool(MemGetDefaultPoolId());
    }
    if (s != nullptr && s->optionsCopy != nullptr) {
        // The kept screen goes with the selections, not the duplicate the user sees; the duplicate
        // travels separately as the job's plug-in options.
        ObjIncRefCount(s->optionsCopy);
        (*out)->other = s->optionsCopy;
    }
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Saved selection tree :-");
    GuiPrintTree((*out)->tree);
    return 1;
}

/* GuiBackupShowSelections - a stored selection tree in the Selections tab */
void GuiBackupShowSelections(BackupSelectionsO* selections, int32_t slot) {
    GuiBackupScreen* s = GuiBackupScreenAt(slot);
    if (s == nullptr || !ObjCheckType(selections, BACKUP_SELECTIONS_MAGIC)) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Selection set - invalid object");
        return;
    }
    if (ObjCheckType(selections->tree, TREE_MAGIC) && s->selectionTree != nullptr) {
        // The contents are replaced inside the existing tree, since the holder and any selections
        // object already handed out point to it.
        TreeReplaceTreeWithTree(s->selectionTree, selections->tree);
        TreeNodeO* first = TreeFirstNode(s->selectionTree);
        // The first node is given the name of the job's client in place of the stored text. The
        // node owns its text, so the old one is freed and a fresh copy put in. This precedes the
        // copy into the display tree, so both trees carry the same name.
        if (first != nullptr && s->jobClient != nullptr && ObjCheckType(first->object, GUI_TREE_DATA_MAGIC)) {
            auto* data = static_cast<GuiTreeDataO*>(first->object);
            if (data->view.text != nullptr)
                MemFree(&data->view.text);
            data->view.text = Copy(s->jobClient);
        }
        // Display data is set up before the nodes are copied, so that the display tree receives
        // nodes that are ready to draw.
        TreeWalk(s->selectionTree, GuiInitNodeDisplayData, nullptr, 0);
        /* The holder shows the same nodes' data, every node open; ticking there marks the
           selection tree again. */
        if (s->selectionDisplay != nullptr && TreeReplaceTreeWithTree(s->selectionDisplay, s->selectionTree))
            TreeWalk(s->selectionDisplay, GuiOpenNode, nullptr, 0);
        if (s->selectionHolder != nullptr)
            GuiTreeRefresh(s->selectionHolder);
    }
    if (ObjCheckType(selections->other, PLG_SCREEN_MAGIC) && !s->selectionsFromSet)
        GuiBackupKeepOptionsScreen(static_cast<PlgScreenO*>(selections->other), slot, nullptr);
    // The flag holds for one load only: the options screen of this set was passed over, and the
    // next selections shown bring theirs again.
    s->selectionsFromSet = 0;
}

/* GuiBackupKeepOptionsScreen - a plug-in's options screen kept, and a duplicate of it shown */
void GuiBackupKeepOptionsScreen(PlgScreenO* screen, int32_t slot, void* context) {
    GuiBackupScreen* s = GuiBackupScreenAt(slot);
    if (s == nullptr || !ObjCheckType(screen, PLG_SCREEN_MAGIC))
        return;
    // The new reference is taken before the old one is released. When the caller passes the kept
    // screen itself, nothing changes hands and only the duplicate below is made anew.
    if (screen != s->optionsCopy) {
        ObjIncRefCount(screen);
        ObjRelease(&s->optionsCopy);
        s->optionsCopy = screen;
    }
    // The user edits a duplicate, so the kept screen stays as it arrived. If no duplicate can be
    // made, the old shown screen is removed too, since it would belong to other options than those
    // kept.
    void* shown = nullptr;
    if (!ObjDuplicate(&shown, screen) || shown == nullptr) {
        GuiBackupFreeOptionsScreen(slot);
        return;
    }
    auto* plg = static_cast<PlgScreenO*>(shown);
    // The choices are put into the definition before the widgets are made from it.
    GuiBackupOfferClients(plg, slot);
    GuiBackupApplyLocalDriveRule(slot, &plg);
    if (s->optionsForm != nullptr)
        XtSetSensitive(s->optionsForm, True);
    GuiShowPluginOptionsScreen(plg, &s->optionsScreen, s->optionsForm, context);
    // The holder has taken its own reference, so the one that came with the duplicate is dropped
    // here.
    ObjRelease(&plg);
}

/* GuiBackupFreeOptionsScreen - the shown options screen's widgets and reference gone */
void GuiBackupFreeOptionsScreen(int32_t slot) {
    GuiBackupScreen* s = GuiBackupScreenAt(slot);
    if (s == nullptr || s->optionsScreen == nullptr)
        return;
    // The field is cleared first, so the screen record does not point to an object that is being
    // taken apart. The kept copy is left alone; GuiBackupResetTabs releases that one. The form
    // shrinks to 1 by 1 so that no empty area stays behind.
    PlgScreenO* shown = s->optionsScreen;
    s->optionsScreen = nullptr;
    GuiFreeScreenDefAndWidgets(&shown);
    ObjRelease(&shown);
    if (s->optionsForm != nullptr)
        XtVaSetValues(s->optionsForm, XmNwidth, 1, XmNheight, 1, nullptr);
}

/* GuiBackupOfferClients - the server's clients as the choices of the screen's client item */
void GuiBackupOfferClients(PlgScreenO* screen, int32_t slot) {
    GuiBackupScreen* s = GuiBackupScreenAt(slot);
    if (s == nullptr || !ObjCheckType(screen, PLG_SCREEN_MAGIC) || s->clients == nullptr)
        return;
    void* item = nullptr;
    auto* extensions =
        ObjCheckType(screen->userData, LIST_MAGIC) ? static_cast<ListO*>(screen->userData) : nullptr;
    if (ListGetExtensionItem(&item, extensions, JOB_SPAWN_ON_SELECTED_CLIENT_MAGIC) != 1 || item == nullptr)
        return;
    // The tag is a plain number, so the item can be released as soon as it is read.
    int32_t tag = static_cast<SpawnOnClientO*>(item)->tag;
    ObjRelease(&item);
    char* current = nullptr;
    PlgGetStringFromScreen(&current, screen, tag);
    ListO* choices = nullptr;
    // The client list is duplicated because a name may be added to it for this screen alone;
    // s->clients stays as the server gave it.
    if (ListDuplicate(&choices, s->clients) && choices != nullptr) {
        // A client named in the options but absent from the server's list is appended so that the
        // choice is not lost. With clients "a" and "b" and current "c", the combo offers a, b and
        // c. An empty current name counts as listed, which avoids a blank entry.
        bool listed = current == nullptr || current[0] == '\0';
        for (ListNodeO* n = choices->first; n != nullptr && !listed; n = n->next)
            listed = ObjCheckType(n->item, OBJ_STRING_MAGIC) && ObjGetString(n->item) != nullptr &&
                     strcmp(ObjGetString(n->item), current) == 0;
        if (!listed) {
            ObjStringO* text = ObjStringNew(current);
            ListAddLastItem(choices, text);
            ObjRelease(&text);
        }
        PlgSetComboItems(screen, tag, choices, current);
    }
    ObjRelease(&choices);
    if (current != nullptr)
        MemFree(&current);
}

/* GuiBackupApplyLocalDriveRule - an options screen that forbids local drives on the Target tab */
void GuiBackupApplyLocalDriveRule(int32_t slot, PlgScreenO** screen) {
    GuiBackupScreen* s = GuiBackupScreenAt(slot);
    if (s == nullptr || s->target.widgets == nullptr || screen == nullptr)
        return;
    Widget* w = s->target.widgets;
    /* A loaded target set that is not being modified stays as it was stored. */
    if (XtIsSensitive(w[BKT_targetSetModifyChk]) && !On(w[BKT_targetSetModifyChk]))
        return;
    // Without a screen or without the extension item local drives are allowed, so the toggle is
    // enabled again after a plug-in that forbade them.
    bool allowed = true;
    auto* extensions = *screen != nullptr && ObjCheckType((*screen)->userData, LIST_MAGIC)
                           ? static_cast<ListO*>((*screen)->userData)
                           : nullptr;
    void* item = nullptr;
    if (ListGetExtensionItem(&item, extensions, BACKUP_TARGET_DISALLOW_LOCAL_DRIVE_MAGIC) == 1 &&
        item != nullptr)
        allowed = static_cast<DisallowLocalO*>(item)->disallow != 1;
    ObjRelease(&item);
    // The toggle is turned off as well as greyed, because GuiBackupGetTarget reads its state
    // whatever its sensitivity and would otherwise still store the restriction.
    if (!allowed)
        Set(w[BKT_localDrivesOnlyTog], false);
    Sensitive(w[BKT_localDrivesOnlyTog], allowed);
}

/* GuiBackupGetScheduleArgs - a new SCHEDULE_ARGS read from the Schedule tab */
int32_t GuiBackupGetScheduleArgs(ScheduleArgsO** out, int32_t slot) {
    GuiBackupScreen* s = GuiBackupScreenAt(slot);
    if (out == nullptr)
        return 0;
    *out = NewObject<ScheduleArgsO>(SCHEDULE_ARGS_MAGIC, SCHEDULE_ARGS_FORMAT);
    if (*out == nullptr)
        return 0;
    // With no screen or no schedule context the new object is returned as created, and the result
    // is still 1.
    if (s != nullptr && s->schedule != nullptr)
        GuiScheduleTabGetArgs(*out, s->schedule);
    return 1;
}

/* GuiBackupResetTarget - a new job's target */
void GuiBackupResetTarget(GuiBackupTargetTab* tab, int32_t slot) {
    // A tab whose widgets are not built yet is left alone, so this may be called for the manage
    // dialog at any time.
    GuiBackupScreen* s = GuiBackupScreenAt(slot);
    if (s == nullptr || tab == nullptr || tab->widgets == nullptr)
        return;
    Widget* w = tab->widgets;
    for (int i : {BKT_targetTree, BKT_mediaOpts, BKT_generalOpts})
        Sensitive(w[i], true);
    Set(w[BKT_anyDeviceRad], true);
    Set(w[BKT_specifyDeviceRad], false);
    Set(w[BKT_localDrivesOnlyTog], false);
    Set(w[BKT_targetNoGroupRad], true);
    for (int i : {BKT_targetAnyRad, BKT_targetMidRad, BKT_targetGroupRad})
        Set(w[i], false);
    GuiComboSetEmpty(tab->groupLabels);
    Set(w[BKT_autoLabelChk], true);
    Set(w[BKT_neverReuseRad], true);
    Set(w[BKT_anyReuseRad], false);
    Set(w[BKT_labelReuseRad], false);
    Set(w[BKT_minSpaceToggle], false);
    GuiSetNumInput(tab->minimumSpace, 0);
    Set(w[BKT_wpToggle], false);
    Set(w[BKT_firstToggle], false);
    Set(w[BKT_mediaRequestTimeoutTog], false);
    // The timeout needs a server of version 7010000 or later. For such a server the fields are
    // preset to 0 hours 30 minutes, but they stay greyed until the toggle is turned on.
    bool gate = ServerVersion(s) >= GUI_SCHEDULE_PRIORITY_EXT_SUPPORT;
    Sensitive(w[BKT_mediaRequestTimeoutTog], gate);
    if (gate)
        GuiSetTimeInput(tab->timeout, 0, 30);
    TimeoutSensitive(tab, false);
    if (tab->devices != nullptr)
        TreeDeleteContents(tab->devices);
    if (tab->holder != nullptr)
        GuiTreeRefresh(tab->holder);
    TargetSensitivity(tab);
}

/* GuiBackupGetTarget - a new BACKUP_TARGET read from a target tab */
int32_t GuiBackupGetTarget(BackupTargetO** out, GuiBackupTargetTab* tab, int32_t slot) {
    // Reading is not free of side effects: for a server below the version gate the timeout widgets
    // are switched off on the way.
    GuiBackupScreen* s = GuiBackupScreenAt(slot);
    if (out == nullptr)
        return 0;
    *out = NewObject<BackupTargetO>(BACKUP_TARGET_MAGIC, BACKUP_TARGET_FORMAT);
    BackupTargetO* t = *out;
    if (t == nullptr)
        return 0;
    if (s == nullptr || tab == nullptr || tab->widgets == nullptr) {
        // Without a tab the target gets the same main choices a reset tab shows: any device, no
        // media group, never reuse, automatic labels.
        t->anyDevice = 1;
        t->mediaChoice = kMediaNoGroup;
        t->reuse = kReuseNever;
        t->autoLabel = 1;
        return 1;
    }
    Widget* w = tab->widgets;
    t->anyDevice = On(w[BKT_anyDeviceRad]) ? 1 : 0;
    if (tab->devices != nullptr) {
        // Shared with the tab, not copied, so the target follows later changes of the tree until
        // it is released.
        ObjIncRefCount(tab->devices);
        t->devices = tab->devices;
    }
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Saving Device Option tree");
    GuiPrintTree(t->devices);
    auto* local = PutExtension<BackupTargetForceLocalDriveO>(
        &t->extensions, BACKUP_TARGET_FORCE_LOCAL_DRIVE_MAGIC, BACKUP_TARGET_FORCE_LOCAL_DRIVE_FORMAT);
    if (local != nullptr)
        local->force = On(w[BKT_localDrivesOnlyTog]) ? 1 : 0;
    // The last choice is what remains when none of the first three buttons is on; its button is
    // not tested. The reuse choice below works the same way and ends at reuse by group.
    t->mediaChoice = On(w[BKT_targetNoGroupRad]) ? kMediaNoGroup
                     : On(w[BKT_targetAnyRad])   ? kMediaAny
                     : On(w[BKT_targetMidRad])   ? kMediaById
                                                 : kMediaByGroup;
    if (t->mediaChoice == JOB_MEDIA_BY_LABEL)
        t->label = ComboText(w[BKT_midSelectionInput]);
    else if (t->mediaChoice == JOB_MEDIA_BY_GROUP)
        t->group = ComboText(w[BKT_labelSelectionInput]);
    t->autoLabel = On(w[BKT_autoLabelChk]) ? 1 : 0;
    t->reuse = On(w[BKT_neverReuseRad]) ? kReuseNever : On(w[BKT_anyReuseRad]) ? kReuseAny : kReuseGroup;
    t->minimumSet = On(w[BKT_minSpaceToggle]) ? 1 : 0;
    // Read even when the toggle is off; minimumSet tells whether the number counts. "250" gives
    // 250, and a field that does not begin with a number gives 0.
    char* minimum = XmTextFieldGetString(w[BKT_minSpaceInput]);
    t->minimumMb = minimum != nullptr ? static_cast<int32_t>(strtol(minimum, nullptr, 10)) : 0;
    XtFree(minimum);
    t->readOnly = On(w[BKT_wpToggle]) ? 1 : 0;
    t->forceFirst = On(w[BKT_firstToggle]) ? 1 : 0;
    int32_t version = ServerVersion(s);
    // With no server named the version gate cannot be applied, so the target is returned complete
    // except for the timeout and the widgets are not touched.
    if (version < 0) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Failed to get server name");
        return 1;
    }
    if (version < GUI_SCHEDULE_PRIORITY_EXT_SUPPORT) {
        Set(w[BKT_mediaRequestTimeoutTog], false);
        Sensitive(w[BKT_mediaRequestTimeoutTog], false);
        TimeoutSensitive(tab, false);
    } else if (On(w[BKT_mediaRequestTimeoutTog])) {
        // The extension is added only when the toggle is on, so its absence means "no timeout". 1
        // hour 30 minutes is stored as 1 * 3600 + 30 * 60 = 5400 seconds, and 0:00 is stored as a
        // timeout of 0, which is not the same as none.
        auto* timeout = PutExtension<BackupTargetMediaToExtO>(
            &t->extensions, BACKUP_TARGET_MEDIA_TO_EXT_MAGIC, BACKUP_TARGET_MEDIA_TO_EXT_FORMAT);
        int32_t hours = 0, minutes = 0;
        GuiGetTimeInput(tab->timeout, &hours, &minutes);
        if (timeout != nullptr)
            timeout->value = hours * 3600 + minutes * 60;
    }
    return 1;
}

/* GuiBackupShowTarget - a stored target in a target tab */
void GuiBackupShowTarget(BackupTargetO* target, GuiBackupTargetTab* tab, int32_t slot) {
    GuiBackupScreen* s = GuiBackupScreenAt(slot);
    if (s == nullptr || tab == nullptr || tab->widgets == nullptr ||
        !ObjCheckType(target, BACKUP_TARGET_MAGIC)) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Target set - invalid object");
        return;
    }
    Widget* w = tab->widgets;
    // The walk prepares the nodes of the caller's target itself, before they are copied into the
    // tab's tree. A target without a tree empties the tab instead of leaving the previous devices
    // there.
    if (ObjCheckType(target->devices, TREE_MAGIC))
        TreeWalk(target->devices, GuiInitNodeDisplayData, nullptr, 0);
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Loading Device Option tree");
    GuiPrintTree(target->devices);
    ModuleTrace(1, 0, TRACE_LIBNORMAL,
                tab->manage ? "Load the device tree for the manage screen"
                            : "Load the device tree for the target tab");
    if (tab->devices != nullptr) {
        if (ObjCheckType(target->devices, TREE_MAGIC))
            TreeReplaceTreeWithTree(tab->devices, target->devices);
        else
            TreeDeleteContents(tab->devices);
        if (tab->holder != nullptr)
            GuiTreeRefresh(tab->holder);
        /* the server says again what its devices are now, the stored ticks kept */
        GuiBackupRefreshTree(slot, tab->manage ? GUI_BACKUP_MANAGE_DEVICE_REFRESH : GUI_BACKUP_DEVICE_REFRESH);
    }
    XmTextFieldSetString(w[BKT_midSelectionInput],
                         const_cast<char*>(target->label != nullptr ? target->label : ""));
    Set(w[BKT_anyDeviceRad], target->anyDevice != 0);
    Set(w[BKT_specifyDeviceRad], target->anyDevice == 0);
    void* item = nullptr;
    // The value is read inside the condition, before the item is released; a missing item counts
    // as off.
    bool local =
        ListGetExtensionItem(&item, target->extensions, BACKUP_TARGET_FORCE_LOCAL_DRIVE_MAGIC) == 1 &&
        item != nullptr && static_cast<BackupTargetForceLocalDriveO*>(item)->force != 0;
    ObjRelease(&item);
    Set(w[BKT_localDrivesOnlyTog], local);
    // The position in this array stands for the stored choice: index 1 is compared with 2, so a
    // choice of 2 turns on BKT_targetAnyRad. A value outside 1 to 4 turns all four off, which
    // GuiBackupGetTarget would then read as by group.
    const int media[] = {BKT_targetNoGroupRad, BKT_targetAnyRad, BKT_targetMidRad, BKT_targetGroupRad};
    for (int i = 0; i < 4; i++)
        Set(w[media[i]], target->mediaChoice == i + 1);
    // When the group is not among the combo's items its name is written into the field directly,
    // so the stored group is still visible and ComboText reads it back on the next save.
    if (target->mediaChoice == JOB_MEDIA_BY_GROUP && target->group != nullptr &&
        !GuiComboSelectItem(tab->groupLabels, target->group))
        XmTextFieldSetString(w[BKT_labelSelectionInput], target->group);
    Set(w[BKT_autoLabelChk], target->autoLabel != 0);
    Set(w[BKT_neverReuseRad], target->reuse == kReuseNever);
    Set(w[BKT_anyReuseRad], target->reuse == kReuseAny);
    Set(w[BKT_labelReuseRad], target->reuse == kReuseGroup);
    Set(w[BKT_minSpaceToggle], target->minimumSet != 0);
    char minimum[24];
    snprintf(minimum, sizeof minimum, "%ld", static_cast<long>(target->minimumMb));
    // GuiBackupGetTarget takes the number from this field's text, so the text has to match the
    // stored value.
    XmTextFieldSetString(w[BKT_minSpaceInput], minimum);
    GuiSetNumInput(tab->minimumSpace, target->minimumMb);
    Set(w[BKT_wpToggle], target->readOnly != 0);
    Set(w[BKT_firstToggle], target->forceFirst != 0);
    // A screen with no server is treated like one whose version cannot be read, so the timeout is
    // switched off here, whereas GuiBackupGetTarget leaves the widgets alone in that case.
    int32_t version = ServerVersion(s);
    if (version < 0)
        version = 6050000;
    if (version < GUI_SCHEDULE_PRIORITY_EXT_SUPPORT) {
        Set(w[BKT_mediaRequestTimeoutTog], false);
        Sensitive(w[BKT_mediaRequestTimeoutTog], false);
        TimeoutSensitive(tab, false);
    } else {
        Sensitive(w[BKT_mediaRequestTimeoutTog], true);
        Set(w[BKT_mediaRequestTimeoutTog], false);
        // -1 stands for "no timeout stored", because 0 is a value the extension can hold.
        int32_t seconds = -1;
        if (ListGetExtensionItem(&item, target->extensions, BACKUP_TARGET_MEDIA_TO_EXT_MAGIC) == 1 &&
            item != nullptr)
            seconds = static_cast<BackupTargetMediaToExtO*>(item)->value;
        ObjRelease(&item);
        if (seconds >= 0) {
            Set(w[BKT_mediaRequestTimeoutTog], true);
            // The minutes are the whole minutes less those already counted as hours: 5400 seconds
            // give 1 hour and 90 - 60 = 30 minutes. Seconds beyond a full minute are dropped, so
            // 5430 also shows as 1:30.
            GuiSetTimeInput(tab->timeout, seconds / 3600, seconds / 60 - 60 * (seconds / 3600));
        } else {
            GuiSetTimeInput(tab->timeout, 0, 0);
        }
        TimeoutSensitive(tab, seconds >= 0);
    }
    // Comes last because the calls above changed the toggles without callbacks. It can also
    // correct the loaded state: reuse by group with another media choice becomes "never".
    TargetSensitivity(tab);
}

/* GuiBackupUpdateTargetSensitivity - the dependent sensitivity of a screen's target tab */
void GuiBackupUpdateTargetSensitivity(int32_t slot, int32_t which) {
    GuiBackupScreen* s = GuiBackupScreenAt(slot);
    GuiBackupTargetTab* tab = s != nullptr ? TabOf(s, which) : nullptr;
    if (tab != nullptr)
        TargetSensitivity(tab);
}

/* GuiBackupTabSelections - what the Selections and Backup Options tabs hold */
BackupSelectionsO* GuiBackupTabSelections(int32_t slot) {
    // The reference returned passes to the caller, and GuiBackupSubmitJob's job stores it without
    // taking another. The result is null when the object could not be made; the three functions
    // below follow the same rule.
    BackupSelectionsO* selections = nullptr;
    GuiBackupGetSelections(&selections, slot);
    return selections;
}

/* GuiBackupTabSchedule - what the Schedule tab holds */
ScheduleArgsO* GuiBackupTabSchedule(int32_t slot) {
    ScheduleArgsO* schedule = nullptr;
    GuiBackupGetScheduleArgs(&schedule, slot);
    return schedule;
}

/* GuiBackupTabTarget - what the Target tab holds */
BackupTargetO* GuiBackupTabTarget(int32_t slot) {
    GuiBackupScreen* s = GuiBackupScreenAt(slot);
    BackupTargetO* target = nullptr;
    // A slot without a screen still yields a target, the default one built when the tab is null.
    GuiBackupGetTarget(&target, s != nullptr ? &s->target : nullptr, slot);
    return target;
}

/* GuiBackupTabAdvOptions - what the Advanced Options tab holds */
AdvOptionsO* GuiBackupTabAdvOptions(int32_t slot) {
    AdvOptionsO* options = nullptr;
    GuiBackupGetAdvOptions(&options, slot);
    return options;
}

/* GuiBackupApplyScheduleSet - a loaded schedule set in the Schedule tab */
void GuiBackupApplyScheduleSet(ScheduleArgsO* schedule, int32_t slot) {
    GuiBackupScreen* s = GuiBackupScreenAt(slot);
    if (s == nullptr)
        return;
    // Shown first and only then is the window released, so the user cannot edit the tab while the
    // set is being filled in.
    GuiScheduleTabShowArgs(s->schedule, schedule);
    GuiUnbusyWindow(s->widgets[BK_backupShell], &s->busy);
}

/* GuiBackupApplyDupScheduleSet - a loaded schedule set in the manage-schedule dialog */
void GuiBackupApplyDupScheduleSet(ScheduleArgsO* schedule, int32_t slot) {
    GuiBackupScreen* s = GuiBackupScreenAt(slot);
    if (s == nullptr)
        return;
    GuiScheduleTabShowArgs(s->dupSchedule, schedule);
    GuiUnbusyWindow(s->widgets[BK_backupShell], &s->busy);
}

/* GuiBackupApplyTargetSet - a loaded target set in the Target tab */
void GuiBackupApplyTargetSet(BackupTargetO* target, int32_t slot) {
    GuiBackupScreen* s = GuiBackupScreenAt(slot);
    if (s == nullptr)
        return;
    GuiBackupShowTarget(target, &s->target, slot);
    // Runs even when GuiBackupShowTarget refused the object, so a reply of the wrong kind does not
    // leave the screen busy.
    GuiUnbusyWindow(s->widgets[BK_backupShell], &s->busy);
}

/* GuiBackupApplyDupTargetSet - a loaded target set in the manage-target dialog */
void GuiBackupApplyDupTargetSet(BackupTargetO* target, int32_t slot) {
    GuiBackupScreen* s = GuiBackupScreenAt(slot);
    if (s == nullptr)
        return;
    // The same load as for the Target tab; the tab's manage flag makes it ask for the manage
    // dialog's device refresh instead.
    GuiBackupShowTarget(target, &s->manageTarget, slot);
    GuiUnbusyWindow(s->widgets[BK_backupShell], &s->busy);
}

/* GuiBackupScheduleSetWidgets - the Schedule tab's widgets of its set row */
int32_t GuiBackupScheduleSetWidgets(ListO** out, int32_t slot) {
    GuiBackupScreen* s = GuiBackupScreenAt(slot);
    return GuiScheduleTabSetWidgets(out, s != nullptr ? s->schedule : nullptr);
}

} // extern "C"
