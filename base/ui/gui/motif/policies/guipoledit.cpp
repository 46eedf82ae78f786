/*
 * guipoledit - the policy editor of a policy management screen (see guipoledit.h): the
 * policy shown a job at a time, its saving, the five set choices and the plug-in filter,
 * the events dialog, the clients chooser and the apply-clients run. Every request goes
 * through the screen (GuiPolicySend) and its reply comes back through
 * GuiPolicyManProcessResults or GuiPolicyManOwnActionResults.
 */
#include "guipoledit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <Xm/DialogS.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/PushB.h>
#include <Xm/SelectioB.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include "core/locale.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "gui/guirep.h"
#include "guibackup.h"
#include "guiclock.h"
#include "guilistswitch.h"
#include "guilogon.h"
#include "guiscreenkit.h"
#include "guiservices.h"
#include "guistrchoose.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "jobs/jobrecord.h"
#include "messages/msgaud.h"
#include "messages/msgtypes.h"
#include "policylayout.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedpoljobs.h"
#include "scheduler/schedsets.h"

// Edits a policy in a window that shows one job at a time. ShowJob and StoreJob move a job between
// e->policy and the widgets; e->loadedPolicy is what a failed save falls back to. The set lists
// come as a chain of five requests, each reply asking for the next table. Callbacks carry the
// screen's index, and ScreenOf turns it back into a screen or null. With ownWindow 0 the editor
// stays hidden and serves just its events or clients dialog, whose OK sends the change at once and
// closes the editor.
HV_TRACE_MODULE("POLICYEDIT")

using hv::ScopedObject;

namespace {

const char kHelpPage[] = "halvoren.html";
const char kScheduler[] = "Schedule Manager";
// The order is a contract: SetListReply uses the index to pick the combo and to ask for the next
// table, and index 0 both starts the chain and gets the extended request in
// GuiPolicyRequestSetLists.
const char* const kTables[] = {"BackupSelectionSets", "BackupSelOptionsSets", "BackupTargetSets",
                               "ScheduleSets", "BackupAdOptsSets"};

/* Set while a job is being shown: the combos' routines then leave the modified flag alone. */
bool gShowing = false;

// Callbacks get the screen's number instead of its address because a dialog may be answered or a
// reply may come after the screen has gone; a number can be looked up again.
XtPointer IndexData(int32_t index) {
    return reinterpret_cast<XtPointer>(static_cast<intptr_t>(index));
}

// The reverse of IndexData. Both go through intptr_t because a pointer may be wider than the
// 32-bit index.
int32_t IndexOf(XtPointer data) {
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(data));
}

const char* Text(const char* text, int32_t id) {
    return LocaleGetStaticString(text, id);
}

// The copy comes from the default pool, so it must be given back with MemFree, not free or XtFree.
// Null stays null.
char* Copy(const char* text) {
    return text != nullptr ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
}

// An empty value is stored as null, so a field that was cleared and one that was never set look
// the same to Complete. A plain char pointer passed as value becomes a string before the old text
// is freed; it must not be null.
void SetText(char** field, const std::string& value) {
    if (*field != nullptr)
        MemFree(field);
    *field = value.empty() ? nullptr : Copy(value.c_str());
}

bool Empty(const char* text) {
    return text == nullptr || text[0] == '\0';
}

void Bell() {
    if (Widget top = GuiPolicyTopWidget())
        XBell(XtDisplay(top), 100);
}

// The gate for callbacks: it gives null when the index has no screen, the screen is closing, or
// the editor has no widgets. Code behind it may use s->editor and its widgets array without
// further checks.
GuiPolicyMgmntScreen* ScreenOf(XtPointer data) {
    GuiPolicyMgmntScreen* s = GuiPolicyMgmntScreenAt(IndexOf(data));
    return s != nullptr && !s->closing && s->editor != nullptr && s->editor->widgets != nullptr ? s : nullptr;
}

// Needs the widgets array to exist, which ScreenOf makes sure of for the callbacks.
Widget EditorShell(GuiPolicyMgmntScreen* s) {
    return s->editor->widgets[PLE_polEditScreen];
}

Widget BasicShell(GuiPolicyMgmntScreen* s) {
    Widget* shell = GuiBasicScreenGetShell(s->basic);
    return shell != nullptr ? *shell : nullptr;
}

// The combo hands out its text in memory for free, unlike the pool strings elsewhere here. No
// choice comes back as an empty string.
std::string Selection(GuiComboT* combo) {
    char* chosen = GuiGetComboSelection(combo);
    std::string text = chosen != nullptr ? chosen : "";
    free(chosen);
    return text;
}

// Motif allocates the returned text, so it goes back through XtFree, which accepts null.
std::string FieldText(Widget field) {
    char* value = XmTextFieldGetString(field);
    std::string text = value != nullptr ? value : "";
    XtFree(value);
    return text;
}

/* Choose - a name selected in a combo, the combo shown empty when the name is not in it */
bool Choose(GuiComboT* combo, const char* name) {
    // The result tells whether the name was really in the list; ShowJob uses it to decide whether
    // the options can be offered.
    if (name != nullptr && GuiComboSelectItem(combo, name) == 1)
        return true;
    GuiChangeComboSelection(combo, 0, 0);
    return false;
}

/* The combo shows a layout's list below its field and takes it away with the choice. */
GuiComboT* LayoutCombo(Widget text, Widget arrow, Widget list) {
    return GuiManageCombo(text, arrow, list);
}

void Fill(GuiComboT* combo, const std::vector<std::string>& names) {
    // texts borrows the character pointers of names, so names must stay unchanged until the
    // combo's list has been replaced.
    std::vector<const char*> texts;
    for (const std::string& n : names)
        texts.push_back(n.c_str());
    GuiReplaceComboList(combo, texts.data(), static_cast<int32_t>(texts.size()), 0);
}

/* ---- Policies and their jobs ---- */

SchedQuasiJobO* NewJob() {
    // Gives null when the object cannot be made; callers check for it.
    SchedQuasiJobO* job = nullptr;
    ObjCreate(&job, SchedQuasiJobO, SCHED_QUASI_JOB_MAGIC, SCHED_QUASI_JOB_FORMAT, MemGetDefaultPoolId());
    return job;
}

SchedPolicyO* NewPolicy() {
    SchedPolicyO* policy = nullptr;
    if (!ObjCreate(&policy, SchedPolicyO, SCHED_POLICY_MAGIC, SCHED_POLICY_FORMAT, MemGetDefaultPoolId()))
        return nullptr;
    // A new policy starts with one empty job, because the editor shows job 1 as soon as it opens
    // and needs a record to store into.
    policy->jobs = ListNewFromPool(SCHED_QUASI_JOB_MAGIC, MemGetDefaultPoolId());
    policy->clients = ListNewFromPool(SCHED_POLICY_CLIENT_MAGIC, MemGetDefaultPoolId());
    SchedQuasiJobO* job = NewJob();
    if (policy->jobs != nullptr && job != nullptr)
        ListAddLastItem(policy->jobs, job);
    // The list holds the job by its own reference, so the creator's is dropped here.
    ObjRelease(&job);
    return policy;
}

SchedPolicyO* CopyOf(SchedPolicyO* policy) {
    void* copy = nullptr;
    // A null policy and a failed duplicate both give null, so a caller cannot tell them apart.
    if (policy == nullptr || ObjDuplicate(&copy, policy) != 1)
        return nullptr;
    return static_cast<SchedPolicyO*>(copy);
}

// Gives 0 when there is no policy or its jobs are not a list, which lets the loops and comparisons
// that use it go without checks of their own.
int32_t JobCount(GuiPolicyEditor* e) {
    return e->policy != nullptr && ObjCheckType(e->policy->jobs, LIST_MAGIC) ? e->policy->jobs->count : 0;
}

// Jobs are numbered from 1: for n = 3 the loop follows next twice. Below 1, past the end, or on an
// item of another kind the answer is null.
ListNodeO* JobNode(GuiPolicyEditor* e, int32_t n) {
    if (e->policy == nullptr || !ObjCheckType(e->policy->jobs, LIST_MAGIC) || n < 1)
        return nullptr;
    ListNodeO* node = e->policy->jobs->first;
    for (int32_t i = 1; node != nullptr && i < n; i++)
        node = node->next;
    return node != nullptr && ObjCheckType(node->item, SCHED_QUASI_JOB_MAGIC) ? node : nullptr;
}

// The job still belongs to the policy's list; the pointer is good until the job is removed or the
// policy released.
SchedQuasiJobO* JobAt(GuiPolicyEditor* e, int32_t n) {
    ListNodeO* node = JobNode(e, n);
    return node != nullptr ? static_cast<SchedQuasiJobO*>(node->item) : nullptr;
}

// The name and all five sets are required. The plug-in filter is not, as it narrows what is
// offered and is no part of what the job needs.
bool Complete(const SchedQuasiJobO* job) {
    return job != nullptr && !Empty(job->name) && !Empty(job->selectionSet) && !Empty(job->optionsSet) &&
           !Empty(job->targetSet) && !Empty(job->scheduleSet) && !Empty(job->advancedSet);
}

void Box(GuiPolicyMgmntScreen* s, int32_t kind, const char* text, bool bell = true) {
    // Most callers take the default bell with the message; the dialog then counts on the editor's
    // busy word, so the editor window must exist.
    if (bell)
        Bell();
    GuiDisplayDialogBox(kind, EditorShell(s), text, &s->editor->busy);
}

/* ---- Set choices ---- */

/* PrimaryPlugin - the plug-in name and id of a selection set, false when it cannot be told */
bool PrimaryPlugin(JobGuiSetRecordO* set, std::string* name, int32_t* id) {
    char* plugin = nullptr;
    int32_t type = 0;
    // The call can fail after filling in a name, so the failure path frees it too. When this path
    // is taken name and id keep their old values.
    if (set == nullptr || JobGetPrimaryPlugin(&plugin, &type, set->object) != 1 || plugin == nullptr) {
        if (plugin != nullptr)
            MemFree(&plugin);
        return false;
    }
    *name = plugin;
    *id = type;
    MemFree(&plugin);
    // A plug-in with an empty name counts as unknown, although name and id have been written by
    // then.
    return !name->empty();
}

/* PluginType - the extension that names a plug-in as the backup screen stores it on a plug-in's
   options set: a SET_SEARCH_DETAILS_EXTENSION whose list holds one PLUGIN_TYPE_EXTENSION
   {name, id} */
void* PluginType(const std::string& name, int32_t id) {
    // The result is compared as a whole with the extensions found on options sets, so its shape
    // and the order of nesting must stay the same as theirs. The caller owns it.
    SetSearchDetailsExtensionO* type = nullptr;
    PluginTypeExtensionO* plugin = nullptr;
    if (!ObjCreate(&type, SetSearchDetailsExtensionO, SET_SEARCH_DETAILS_EXTENSION_MAGIC,
                   SET_SEARCH_DETAILS_EXTENSION_FORMAT, MemGetDefaultPoolId()))
        return nullptr;
    ListO* details = ListNewFromPool(0, MemGetDefaultPoolId());
    if (details != nullptr && ObjCreate(&plugin, PluginTypeExtensionO, PLUGIN_TYPE_EXTENSION_MAGIC,
                                        PLUGIN_TYPE_EXTENSION_FORMAT, MemGetDefaultPoolId())) {
        plugin->name = StrDuplicateIntoPool(name.c_str(), MemGetDefaultPoolId());
        plugin->id = id;
        ListAddLastItem(details, plugin);
    }
    // The list has its own reference by now. The list itself passes to the extension in the next
    // step and is not released here.
    ObjRelease(&plugin);
    type->details = details;
    return type;
}

// Two nulls do not count as the same plug-in. SelectionChosen leans on this: a first choice, with
// nothing known before, is treated as a change.
bool SamePlugin(void* a, void* b) {
    return a != nullptr && b != nullptr && ObjCompare(a, b) == 1;
}

bool OptionsOfPlugin(JobGuiSetRecordO* set, void* type) {
    // An options set that has no extension list, or no matching entry in it, belongs to no known
    // plug-in and is left out of a narrowed list.
    for (ListNodeO* n = ObjCheckType(set->extension, LIST_MAGIC) ? set->extension->first : nullptr;
         n != nullptr; n = n->next)
        if (ObjCheckType(n->item, SET_SEARCH_DETAILS_EXTENSION_MAGIC) && SamePlugin(n->item, type))
            return true;
    return false;
}

// keep is asked just for records of the right kind that have a name, so it may read both without
// checking. The names come back in the order of the list.
template <class Keep> std::vector<std::string> Names(ListO* sets, Keep keep) {
    std::vector<std::string> names;
    for (ListNodeO* n = ObjCheckType(sets, LIST_MAGIC) ? sets->first : nullptr; n != nullptr; n = n->next) {
        auto* set = static_cast<JobGuiSetRecordO*>(n->item);
        if (ObjCheckType(set, JOB_GUI_SET_RECORD_MAGIC) && set->name != nullptr && keep(set))
            names.push_back(set->name);
    }
    return names;
}

std::vector<std::string> AllNames(ListO* sets) {
    return Names(sets, [](JobGuiSetRecordO*) { return true; });
}

/* Narrow - the selection options offered: those of the selection set's plug-in */
void Narrow(GuiPolicyMgmntScreen* s) {
    // Goes from the chosen name to its record, from there to the plug-in, and then offers the
    // options sets stored for that plug-in. s->pluginType is left describing the plug-in, for
    // SelectionChosen to compare.
    GuiPolicyEditor* e = s->editor;
    const std::string chosen = Selection(e->selectionCombo);
    if (chosen.empty()) {
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Failed to get current selection set");
        return;
    }
    std::string plugin;
    int32_t id = 0;
    bool found = false;
    // The search ends at the first record that has the chosen name and can tell its plug-in; one
    // with the name alone is passed over.
    for (ListNodeO* n = ObjCheckType(e->selectionSets, LIST_MAGIC) ? e->selectionSets->first : nullptr;
         n != nullptr && !found; n = n->next) {
        auto* set = static_cast<JobGuiSetRecordO*>(n->item);
        found = ObjCheckType(set, JOB_GUI_SET_RECORD_MAGIC) && set->name != nullptr && chosen == set->name &&
                PrimaryPlugin(set, &plugin, &id);
    }
    // With the plug-in unknown, both the options on offer and s->pluginType stay as they were.
    if (!found)
        return;
    ObjRelease(&s->pluginType);
    s->pluginType = PluginType(plugin, id);
    // Read before the list is replaced, because afterwards it can no longer be told whether
    // something had been chosen.
    const bool had = !Selection(e->optionsCombo).empty();
    Fill(e->optionsCombo,
         Names(e->optionsSets, [&](JobGuiSetRecordO* set) { return OptionsOfPlugin(set, s->pluginType); }));
    // Entry 1 is chosen when nothing was chosen before, or when the refill left the combo without
    // a choice.
    if (!had || Selection(e->optionsCombo).empty())
        GuiChangeComboSelection(e->optionsCombo, 1, 0);
}

/* ApplyFilter - the selection sets the plug-in filter lets through */
void ApplyFilter(GuiPolicyMgmntScreen* s) {
    GuiPolicyEditor* e = s->editor;
    const std::string filter = Selection(e->filterCombo);
    if (filter.empty()) {
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Failed to get selected plugin filter item");
        return;
    }
    // The choice is remembered by name, since a refill changes the positions: a set at place 4 of
    // the full list may be at place 2 of the filtered one.
    const std::string previous = Selection(e->selectionCombo);
    const bool all = filter == s->allText;
    // A set passes when the filter is the entry for all, when its plug-in is the one asked for, or
    // when its plug-in cannot be told; the last keeps such sets reachable under each filter.
    Fill(e->selectionCombo, Names(e->selectionSets, [&](JobGuiSetRecordO* set) {
             std::string plugin;
             int32_t id = 0;
             return all || !PrimaryPlugin(set, &plugin, &id) || plugin == filter;
         }));
    if (!previous.empty()) {
        // When the filter hides the set that was chosen, the options go too and are greyed out,
        // since they depend on the selection set.
        if (GuiComboSelectItem(e->selectionCombo, previous.c_str()) != 1) {
            GuiChangeComboSelection(e->selectionCombo, 0, 0);
            GuiChangeComboSelection(e->optionsCombo, 0, 0);
            GuiComboSetSensitive(e->optionsCombo, 0);
        }
    } else {
        GuiComboSelectDefault(e->selectionCombo);
    }
}

void FilterChosen(GuiComboT*, int32_t, const char*, void* data) {
    GuiPolicyMgmntScreen* s = ScreenOf(data);
    if (s == nullptr)
        return;
    // ShowJob also sets this combo, and gShowing keeps that from counting as an edit by the user.
    if (!gShowing)
        s->editor->modified = 1;
    ApplyFilter(s);
}

void SelectionChosen(GuiComboT*, int32_t, const char*, void* data) {
    GuiPolicyMgmntScreen* s = ScreenOf(data);
    if (s == nullptr)
        return;
    GuiPolicyEditor* e = s->editor;
    // before takes over the old reference and s->pluginType gets a second one, because Narrow
    // releases s->pluginType when it finds a new plug-in. The old value stays readable for the
    // comparison below, and if Narrow gives up early, both still mean the same plug-in.
    void* before = s->pluginType;
    s->pluginType = nullptr;
    if (before != nullptr && ObjIncRefCount(before))
        s->pluginType = before;
    if (!gShowing)
        e->modified = 1;
    Narrow(s);
    GuiComboSetSensitive(e->optionsCombo, 1);
    // When the user moves to a set of another plug-in, the old options no longer fit and the
    // default ones are taken. Another set of the same plug-in keeps the options, and so does a job
    // being shown.
    if (!gShowing && !SamePlugin(before, s->pluginType))
        GuiComboSelectItem(e->optionsCombo, Text("Default Backup Options", 4156));
    // Gives back the reference taken over at the start; s->pluginType has its own.
    ObjRelease(&before);
}

void ResetSetChoices(GuiPolicyMgmntScreen* s) {
    GuiPolicyEditor* e = s->editor;
    // The filter returns to the entry for all, and the options are greyed because no selection set
    // is chosen any more. The five set combos lose their lists as well as their choice.
    GuiComboSelectItem(e->filterCombo, s->allText);
    GuiComboSetSensitive(e->optionsCombo, 0);
    for (GuiComboT* combo :
         {e->selectionCombo, e->optionsCombo, e->targetCombo, e->scheduleCombo, e->advancedCombo})
        GuiComboSetEmpty(combo);
}

/* ---- Showing and storing jobs ---- */

void ShowJob(GuiPolicyMgmntScreen* s, int32_t n) {
    // Loads job n, counted from 1, into the widgets. What the widgets held before is lost, so
    // callers that leave a job call StoreJob first.
    GuiPolicyEditor* e = s->editor;
    Widget* w = e->widgets;
    SchedQuasiJobO* job = JobAt(e, n);
    if (job == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "No job at number %d when loading quasi job", static_cast<int>(n));
        return;
    }
    // From here the combos are changed by the program. Their callbacks run the same code as for a
    // user's choice, and the flag stops them from marking the policy as modified.
    gShowing = true;
    // The full lists come back first, because the previous job's filter and plug-in may have left
    // out the names this job uses.
    Fill(e->selectionCombo, AllNames(e->selectionSets));
    Fill(e->optionsCombo, AllNames(e->optionsSets));
    XmTextFieldSetString(w[PLE_jobNameTxt], const_cast<char*>(job->name != nullptr ? job->name : ""));
    // A job without a filter, or with one that is no longer listed, is shown under the entry for
    // all.
    if (job->filter == nullptr || GuiComboSelectItem(e->filterCombo, job->filter) != 1)
        GuiComboSelectItem(e->filterCombo, s->allText);
    const bool found = Choose(e->selectionCombo, job->selectionSet);
    // Options can be picked just when the selection set is known, as their list is made from its
    // plug-in.
    GuiComboSetSensitive(e->optionsCombo, found ? 1 : 0);
    Choose(e->optionsCombo, job->optionsSet);
    Choose(e->targetCombo, job->targetSet);
    Choose(e->scheduleCombo, job->scheduleSet);
    Choose(e->advancedCombo, job->advancedSet);
    // The job's sets are chosen before the lists are cut down: ApplyFilter and Narrow both start
    // from the current choice and keep it where it still fits.
    ApplyFilter(s);
    if (found)
        Narrow(s);
    gShowing = false;
    // The record stores inactive while the button shows active, so the value is turned round here
    // and again in StoreJob. The last False keeps the button from calling its callbacks.
    XmToggleButtonSetState(w[PLE_jobActiveTog], job->inactive ? False : True, False);
    // The first job has nothing before it, and neither has a single one. The Next button is left
    // alone, since on the last job it offers to create another.
    XtSetSensitive(w[PLE_previousButton], n != 1 && JobCount(e) >= 2 ? True : False);
    char count[64];
    // For the second of three jobs the label reads "Job 2 of 3".
    snprintf(count, sizeof count, Text("Job %ld of %ld", 4111), static_cast<long>(n),
             static_cast<long>(JobCount(e)));
    SetLabelString(w[PLE_jobCountLabel], count);
    e->currentJob = n;
    // The widgets now match the record, so the flag is cleared. A caller that has itself changed
    // the policy must set the flag after this call, as DeleteJob does.
    e->modified = 0;
}

/* StoreJob - the shown job written back into the policy; true when it is complete */
bool StoreJob(GuiPolicyMgmntScreen* s) {
    GuiPolicyEditor* e = s->editor;
    // The values are written back even when some are missing; the result just says whether the job
    // is complete. Moving between jobs ignores it, so a half-filled job can be left and finished
    // later, while saving insists on it.
    SchedQuasiJobO* job = JobAt(e, e->currentJob);
    if (job == nullptr)
        return false;
    Widget* w = e->widgets;
    SetText(&job->name, FieldText(w[PLE_jobNameTxt]));
    SetText(&job->filter, Selection(e->filterCombo));
    SetText(&job->selectionSet, Selection(e->selectionCombo));
    SetText(&job->optionsSet, Selection(e->optionsCombo));
    SetText(&job->targetSet, Selection(e->targetCombo));
    SetText(&job->scheduleSet, Selection(e->scheduleCombo));
    SetText(&job->advancedSet, Selection(e->advancedCombo));
    job->inactive = XmToggleButtonGetState(w[PLE_jobActiveTog]) ? 0 : 1;
    return Complete(job);
}

void ShowPolicy(GuiPolicyMgmntScreen* s) {
    GuiPolicyEditor* e = s->editor;
    Widget name = e->widgets[PLE_policyNameTxt];
    // Without a policy a new one is made and its name can be typed in. An existing policy shows
    // its name locked, so another name has to come through Save As.
    if (e->policy == nullptr) {
        e->policy = NewPolicy();
        XmTextFieldSetString(name, const_cast<char*>(""));
        XmTextFieldSetEditable(name, True);
    } else {
        XmTextFieldSetString(name, const_cast<char*>(e->policy->name != nullptr ? e->policy->name : ""));
        XmTextFieldSetEditable(name, False);
    }
    // Showing a policy starts at its first job, whichever job was on screen before.
    ShowJob(s, 1);
    e->modified = 0;
}

void CreateJob(GuiPolicyMgmntScreen* s) {
    GuiPolicyEditor* e = s->editor;
    // The job on screen is stored first, complete or not, or the values typed so far would be lost
    // when the new job is shown.
    StoreJob(s);
    SchedQuasiJobO* job = NewJob();
    if (job == nullptr || e->policy == nullptr)
        return;
    ListAddLastItem(e->policy->jobs, job);
    ObjRelease(&job);
    // The new job was added at the end, so the count is its number: with two jobs before, job 3 is
    // shown.
    ShowJob(s, JobCount(e));
}

void CreateJobBox(void* data) {
    if (GuiPolicyMgmntScreen* s = ScreenOf(data))
        CreateJob(s);
}

void DeleteJob(void* data) {
    GuiPolicyMgmntScreen* s = ScreenOf(data);
    if (s == nullptr)
        return;
    GuiPolicyEditor* e = s->editor;
    // The last job is not removed but emptied in place, so that the policy keeps the one job the
    // editor needs to show.
    if (JobCount(e) < 2) {
        if (SchedQuasiJobO* job = JobAt(e, 1)) {
            for (char** field : {&job->name, &job->selectionSet, &job->optionsSet, &job->targetSet,
                                 &job->scheduleSet, &job->advancedSet})
                SetText(field, "");
            job->inactive = 0;
        }
        ShowJob(s, 1);
    } else {
        // The number is read before the node goes. Removing job 3 shows job 2; removing job 1
        // shows the job that has moved up into its place.
        const int32_t shown = e->currentJob;
        if (ListNodeO* node = JobNode(e, shown))
            ListRemoveItem(node);
        ShowJob(s, shown > 1 ? shown - 1 : 1);
    }
    // Set after ShowJob, which clears it; the deletion itself is a change that has not been saved.
    e->modified = 1;
}

/* ---- Saving ---- */

void SendSave(GuiPolicyMgmntScreen* s, int32_t type) {
    // Saving a policy and setting its events use the same request body; type alone tells the
    // scheduler which is meant.
    SchedSavePolicyRequestO* request = nullptr;
    if (!ObjCreate(&request, SchedSavePolicyRequestO, SCHED_SAVE_POLICY_REQUEST_MAGIC,
                   SCHED_SAVE_POLICY_REQUEST_FORMAT, MemGetDefaultPoolId()))
        return;
    // The request releases the policy along with itself, so it needs its own reference; the editor
    // goes on using the same object.
    if (s->editor->policy != nullptr && ObjIncRefCount(s->editor->policy))
        request->policy = s->editor->policy;
    GuiPolicySend(s, GuiPolicyManProcessResults, kScheduler, type, request, 1);
    // The caller's reference is given up once the request has been sent, as after the other sends
    // in this editor.
    ObjRelease(&request);
}

void SaveOnOk(void* data) {
    if (GuiPolicyMgmntScreen* s = ScreenOf(data))
        SendSave(s, SCHED_SAVE_POLICY_REQUEST_MSG);
}

void CustomisedReply(GuiPolicyMgmntScreen* s, void* body) {
    auto* reply = static_cast<SchedPolicyCustomisedReplyO*>(body);
    // The second step of a save: OnSavePolicyButton asked whether the policy's jobs were
    // customised. Without a proper, successful answer nothing is saved.
    if (!ObjCheckType(reply, SCHED_POLICY_CUSTOMISED_REPLY_MAGIC) || !reply->success) {
        Box(s, GUI_DIALOG_WARNING, Text("Error saving policy", 4108));
        return;
    }
    // With nothing customised there is nothing to ask, and the save goes out at once.
    if (!reply->customised) {
        SendSave(s, SCHED_SAVE_POLICY_REQUEST_MSG);
        return;
    }
    const char* name = ObjCheckType(reply->policy, SCHED_POLICY_MAGIC)
                           ? static_cast<SchedPolicyO*>(reply->policy)->name
                           : s->editor->policy->name;
    char* text = nullptr;
    // The question names the policy and the jobs concerned. The save waits for the user's OK in
    // SaveOnOk; on Cancel no routine runs and the policy stays unsaved in the editor.
    if (GuiCustomPropertyMessage(&text, name, reply->jobs) == 1 && text != nullptr) {
        GuiDisplayOkCancelBox(text, SaveOnOk, nullptr, IndexData(s->index), EditorShell(s), &s->editor->busy);
        MemFree(&text);
    }
}

void SaveReply(GuiPolicyMgmntScreen* s, void* body) {
    GuiPolicyEditor* e = s->editor;
    auto* reply = static_cast<SchedSavePolicyReplyO*>(body);
    if (!ObjCheckType(reply, SCHED_SAVE_POLICY_REPLY_MAGIC))
        return;
    // A reply without text is taken silently; its success flag still decides what follows.
    if (!Empty(reply->text)) {
        Bell();
        const int32_t kind = reply->success ? GUI_DIALOG_INFORMATION : GUI_DIALOG_WARNING;
        // With ownWindow 0 the editor's window is not on screen, so the message goes on the basic
        // screen and uses that screen's busy count.
        if (e->ownWindow)
            GuiDisplayDialogBox(kind, EditorShell(s), reply->text, &e->busy);
        else
            GuiDisplayDialogBox(kind, BasicShell(s), reply->text, GuiBasicScreenGetBusyCount(s->basic));
    }
    // The editor may have closed before this reply came: EventsOk sends its request and closes at
    // once when ownWindow is 0, and that drops the policy.
    if (e->widgets == nullptr || e->policy == nullptr)
        return;
    if (reply->success) {
        e->modified = 0;
        // The policy as just saved becomes the state to fall back to. It is a copy, so later edits
        // to e->policy do not reach it.
        SchedPolicyO* saved = CopyOf(e->policy);
        ObjRelease(&e->loadedPolicy);
        e->loadedPolicy = saved;
        return;
    }
    /* Back to the policy as last saved or loaded; a policy never saved starts again empty. */
    SchedPolicyO* back = e->loadedPolicy != nullptr ? CopyOf(e->loadedPolicy) : nullptr;
    ObjRelease(&e->policy);
    e->policy = back;
    if (e->loadedPolicy == e->policy)
        ObjRelease(&e->loadedPolicy);
    if (e->up)
        ShowPolicy(s);
}

/* ---- Policy lists: Load and Save As ---- */

ObjStringO* PolicyName(ListNodeO* node) {
    if (node == nullptr || !ObjCheckType(node->item, SCHED_POLICY_MAGIC))
        return nullptr;
    // The chooser gets a new string object for each entry; a node with something other than a
    // policy gives null.
    return ObjStringNew(static_cast<SchedPolicyO*>(node->item)->name);
}

void TakePolicy(GuiPolicyMgmntScreen* s, SchedPolicyO* policy) {
    GuiPolicyEditor* e = s->editor;
    // The copy is made before the old policies are released, so it works even if the policy passed
    // in is one that the editor holds. The caller's object is left out of the editing.
    SchedPolicyO* copy = CopyOf(policy);
    ObjRelease(&e->policy);
    ObjRelease(&e->loadedPolicy);
    e->policy = copy;
    if (copy != nullptr && ObjIncRefCount(copy))
        e->loadedPolicy = copy;
}

void LoadChosen(void* client, void* item, ListO*) {
    GuiPolicyMgmntScreen* s = ScreenOf(client);
    if (s == nullptr || !ObjCheckType(item, SCHED_POLICY_MAGIC))
        return;
    // The item comes from the list behind the chooser, and TakePolicy copies it, so the editor
    // does not depend on how long that list lives.
    TakePolicy(s, static_cast<SchedPolicyO*>(item));
    ShowPolicy(s);
}

void RenameAndSave(GuiPolicyMgmntScreen* s) {
    GuiPolicyEditor* e = s->editor;
    // Nothing happens without a name to save under, which covers an overwrite question whose name
    // has been dropped meanwhile.
    if (s->saveAsName == nullptr || e->policy == nullptr)
        return;
    // The name is put into the policy before the request is sent, as the request carries the
    // policy object itself.
    SetText(&e->policy->name, s->saveAsName);
    SendSave(s, SCHED_SAVE_POLICY_REQUEST_MSG);
    XmTextFieldSetString(e->widgets[PLE_policyNameTxt], s->saveAsName);
}

void OverwriteOk(void* data) {
    if (GuiPolicyMgmntScreen* s = ScreenOf(data))
        RenameAndSave(s);
}

void OverwriteCancel(void* data) {
    // The index is looked up directly instead of through ScreenOf, so the remembered name is freed
    // even while the screen is closing or has no editor widgets.
    if (GuiPolicyMgmntScreen* s = GuiPolicyMgmntScreenAt(IndexOf(data)))
        if (s->saveAsName != nullptr)
            MemFree(&s->saveAsName);
}

int32_t SamePolicyName(void* name, void* item) {
    // A match routine for ListSearch: 1 for the policy with this name, otherwise 0. Entries of
    // another kind or without a name do not match.
    return ObjCheckType(item, SCHED_POLICY_MAGIC) && static_cast<SchedPolicyO*>(item)->name != nullptr &&
                   StrCompare(static_cast<SchedPolicyO*>(item)->name, static_cast<const char*>(name)) == 0
               ? 1
               : 0;
}

void SaveAsOk(Widget dialog, XtPointer client, XtPointer call) {
    GuiPolicyMgmntScreen* s = ScreenOf(client);
    auto* cbs = static_cast<XmSelectionBoxCallbackStruct*>(call);
    if (s != nullptr && cbs != nullptr) {
        char* text = nullptr;
        // Motif allocates the text, which is freed with XtFree below. What is kept is a pool copy,
        // since saveAsName is freed with MemFree.
        XmStringGetLtoR(cbs->value, const_cast<char*>(XmFONTLIST_DEFAULT_TAG), &text);
        if (s->saveAsName != nullptr)
            MemFree(&s->saveAsName);
        // An empty entry leaves no name, so the dialog just closes and nothing is saved.
        s->saveAsName = !Empty(text) ? Copy(text) : nullptr;
        XtFree(text);
        ListNodeO* found = nullptr;
        if (s->saveAsName != nullptr) {
            // policyList is the list the dialog was filled from, so the check is against the names
            // the user saw. If the name exists, saving waits for OverwriteOk; otherwise it goes
            // out now.
            if (ListSearch(s->policyList, SamePolicyName, s->saveAsName, &found) == 1 && found != nullptr) {
                std::string ask = Text("Current policy Exists.\nDo you wish to overwrite it?", 4115);
                GuiDisplayOkCancelBox(ask.c_str(), OverwriteOk, OverwriteCancel, IndexData(s->index),
                                      EditorShell(s), &s->editor->busy);
            } else {
                RenameAndSave(s);
            }
        }
    }
    // The selection box sits in a dialog shell that Motif made for it. Destroying the parent takes
    // both away; destroying the box alone would leave the shell behind.
    XtDestroyWidget(XtParent(dialog));
}

void SaveAsCancel(Widget dialog, XtPointer, XtPointer) {
    XtDestroyWidget(XtParent(dialog));
}

void ShowSaveAs(GuiPolicyMgmntScreen* s, ListO* policies) {
    std::vector<XmString> items;
    // Entries without a name are left out, as there would be no text to make a line from.
    for (ListNodeO* n = policies->first; n != nullptr; n = n->next)
        if (ObjCheckType(n->item, SCHED_POLICY_MAGIC) && static_cast<SchedPolicyO*>(n->item)->name != nullptr)
            items.push_back(XmStringCreateLocalized(static_cast<SchedPolicyO*>(n->item)->name));
    XmString title = XmStringCreateLocalized(const_cast<char*>(Text("Save Policy", 4116)));
    XmString label = XmStringCreateLocalized(const_cast<char*>(Text("Policies", 4117)));
    // The name now in the editor is offered as the starting text.
    const std::string current = FieldText(s->editor->widgets[PLE_policyNameTxt]);
    XmString text = XmStringCreateLocalized(const_cast<char*>(current.c_str()));
    Arg args[6];
    int n = 0;
    XtSetArg(args[n], XmNdialogTitle, title), n++;
    XtSetArg(args[n], XmNlistLabelString, label), n++;
    XtSetArg(args[n], XmNlistItems, items.data()), n++;
    XtSetArg(args[n], XmNlistItemCount, static_cast<int>(items.size())), n++;
    XtSetArg(args[n], XmNtextString, text), n++;
    Widget dialog = XmCreateSelectionDialog(EditorShell(s), const_cast<char*>("savePolicyDialog"), args, n);
    // The dialog keeps its own copies of the strings, so all of them can be freed once it has been
    // created.
    XmStringFree(title);
    XmStringFree(label);
    XmStringFree(text);
    for (XmString item : items)
        XmStringFree(item);
    XtSetSensitive(XmSelectionBoxGetChild(dialog, XmDIALOG_HELP_BUTTON), False);
    XtSetSensitive(XmSelectionBoxGetChild(dialog, XmDIALOG_APPLY_BUTTON), False);
    // OK is given the screen's index, while Cancel just takes down its own dialog and needs no
    // screen.
    XtAddCallback(dialog, XmNokCallback, SaveAsOk, IndexData(s->index));
    XtAddCallback(dialog, XmNcancelCallback, SaveAsCancel, nullptr);
    XtManageChild(dialog);
}

void PolicyListReply(GuiPolicyMgmntScreen* s, void* body) {
    GuiPolicyEditor* e = s->editor;
    if (!ObjCheckType(body, LIST_MAGIC)) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Expecting policy list, got something else");
        return;
    }
    // Load and Save As send the same request, so this flag tells which of them the list is for. It
    // is cleared at once, so that the next list counts as a Load.
    if (e->saveAsPending) {
        e->saveAsPending = 0;
        ObjRelease(&s->policyList);
        // The list must outlast the reply, because SaveAsOk searches it for the typed name when
        // the user has answered.
        if (ObjIncRefCount(body))
            s->policyList = static_cast<ListO*>(body);
        ShowSaveAs(s, s->policyList);
        return;
    }
    GuiDisplayStringChooser(EditorShell(s), &e->busy, IndexData(s->index), Text("Load policy", 4110),
                            static_cast<ListO*>(body), PolicyName, LoadChosen, 0);
}

/* ---- Set lists ---- */

void SetManagerClosed(int32_t, void* data, void*) {
    GuiPolicyMgmntScreen* s = ScreenOf(data);
    if (s == nullptr)
        return;
    // The set manager may have added or changed sets, so the whole chain of lists is asked for
    // again, starting at the first table. The editor is usable again from here on.
    s->setManagerOpen = 0;
    s->setManagerSlot = -1;
    GuiPolicyRequestSetLists(s, kTables[0]);
    GuiUnbusyWindow(EditorShell(s), &s->editor->busy);
}

void SetListReply(GuiPolicyMgmntScreen* s, GuiAsyncReturnO* reply) {
    GuiPolicyEditor* e = s->editor;
    auto* body = static_cast<SchedGetSetListReplyO*>(reply->body);
    // A failed reply ends the chain here: no further table is asked for, and the remaining combos
    // keep what they had.
    if (!ObjCheckType(body, SCHED_GET_SET_LIST_REPLY_MAGIC) || !body->success) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Failed to get set list");
        return;
    }
    // The lists serve the job on screen, so without one the reply is dropped and the chain ends.
    if (JobAt(e, e->currentJob) == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Unable to get job number %ld from joblist",
                    static_cast<long>(e->currentJob));
        return;
    }
    const void* request = reply->request != nullptr ? reply->request->body : nullptr;
    // The reply does not say which table it is for, so the name is read from the request it
    // answers. Both request kinds are read through the older structure, so the two must keep table
    // at the same place.
    const char* table = ObjCheckType(request, SCHED_GET_SET_LIST_REQUEST_MAGIC) ||
                                ObjCheckType(request, SCHED_GET_SET_LIST_REQUEST_V2_MAGIC)
                            ? static_cast<const SchedGetSetListRequestO*>(request)->table
                            : nullptr;
    int which = -1;
    for (int i = 0; i < 5 && table != nullptr; i++)
        if (strcmp(table, kTables[i]) == 0)
            which = i;
    if (which < 0)
        return;
    ListO* sets = ObjCheckType(body->sets, LIST_MAGIC) ? body->sets : nullptr;
    // The order must match kTables, as one index is used for both.
    GuiComboT* combos[5] = {e->selectionCombo, e->optionsCombo, e->targetCombo, e->scheduleCombo,
                            e->advancedCombo};
    // Refilling a combo changes its choice, which must not count as an edit by the user.
    gShowing = true;
    if (which == 0) {
        // The filter offers the entry for all and then each plug-in once, in the order first met.
        // Sets for plug-ins A, B, A give three entries: all, A, B.
        std::vector<std::string> plugins = {s->allText};
        for (ListNodeO* n = sets != nullptr ? sets->first : nullptr; n != nullptr; n = n->next) {
            std::string plugin;
            int32_t id = 0;
            if (ObjCheckType(n->item, JOB_GUI_SET_RECORD_MAGIC) &&
                PrimaryPlugin(static_cast<JobGuiSetRecordO*>(n->item), &plugin, &id)) {
                bool listed = false;
                for (const std::string& p : plugins)
                    listed = listed || p == plugin;
                if (!listed)
                    plugins.push_back(plugin);
            }
        }
        GuiComboSetEmpty(e->filterCombo);
        Fill(e->filterCombo, plugins);
        GuiComboSelectItem(e->filterCombo, s->allText);
        // The selection and options lists are kept because the filter and the plug-in cut them
        // down and later need the full list again. The other three tables live just in their
        // combos.
        ObjRelease(&e->selectionSets);
        if (sets != nullptr && ObjIncRefCount(sets))
            e->selectionSets = sets;
    } else if (which == 1) {
        ObjRelease(&e->optionsSets);
        if (sets != nullptr && ObjIncRefCount(sets))
            e->optionsSets = sets;
    }
    Fill(combos[which], AllNames(sets));
    // The combo has just been given all options sets, so it is cut down again to those of the
    // chosen selection set's plug-in.
    if (which == 1)
        Narrow(s);
    gShowing = false;
    // Replies 0 to 3 ask for the next table, and the fifth ends the chain. Then a loaded policy is
    // shown again, because its names could not be chosen while the lists were still missing. A new
    // policy is left as it is, so what the user has typed meanwhile stays.
    if (which < 4)
        GuiPolicyRequestSetLists(s, kTables[which + 1]);
    else if (e->loadedPolicy != nullptr)
        ShowPolicy(s);
}

/* ---- Events ---- */

void PopDownEvents(GuiPolicyMgmntScreen* s) {
    GuiPolicyEditor* e = s->editor;
    // Doing nothing when the dialog is down lets GuiPolicyEditorClose call this at any time, and
    // keeps the busy count level: one release for each time the dialog was put up.
    if (!e->eventsUp || e->events == nullptr)
        return;
    XtRemoveGrab(e->events[PEVT_polEventsShell]);
    // The form is unmanaged but not destroyed; MakeEvents hands out the same dialog next time.
    XtUnmanageChild(e->events[PEVT_polEventsForm]);
    GuiUnbusyWindow(EditorShell(s), &e->busy);
    e->eventsUp = 0;
}

std::string EventChoice(Widget toggle, Widget text) {
    // An event whose toggle is off counts as empty, and SetText then stores null, which removes it
    // from the policy.
    return XmToggleButtonGetState(toggle) ? FieldText(text) : std::string();
}

void EventsOk(Widget, XtPointer client, XtPointer) {
    GuiPolicyMgmntScreen* s = ScreenOf(client);
    if (s == nullptr || !s->editor->eventsUp)
        return;
    GuiPolicyEditor* e = s->editor;
    // The dialog goes down first, but its widgets live on, so the choices can still be read below.
    PopDownEvents(s);
    Widget* w = e->events;
    if (e->policy != nullptr) {
        SetText(&e->policy->warningEvent, EventChoice(w[PEVT_warningTog], w[PEVT_warningsText]));
        SetText(&e->policy->failureEvent, EventChoice(w[PEVT_failedTog], w[PEVT_failedText]));
    }
    // Without a window of its own the editor has no Save button to wait for, so the events are
    // sent now. The request has its own reference to the policy and is not disturbed by the close
    // that follows.
    if (!e->ownWindow) {
        SendSave(s, SCHED_SET_POLICY_EVENTS_REQUEST_MSG);
        GuiPolicyEditorClose(s);
        return;
    }
    Box(s, GUI_DIALOG_INFORMATION,
        Text("Note that the policy must be saved before the changes will come into effect", 4122));
}

void EventsCancel(Widget, XtPointer client, XtPointer) {
    GuiPolicyMgmntScreen* s = ScreenOf(client);
    if (s == nullptr || !s->editor->eventsUp)
        return;
    // Nothing is read from the widgets, so the policy keeps the events it had.
    PopDownEvents(s);
    if (!s->editor->ownWindow)
        GuiPolicyEditorClose(s);
}

void EventToggled(Widget toggle, XtPointer client, XtPointer) {
    GuiPolicyMgmntScreen* s = ScreenOf(client);
    if (s == nullptr || s->editor->events == nullptr)
        return;
    GuiPolicyEditor* e = s->editor;
    // One callback serves both toggles; the widget that fired tells which combo to open or grey
    // out.
    GuiComboT* combo = toggle == e->events[PEVT_warningTog] ? e->warningCombo : e->errorCombo;
    GuiComboSetSensitive(combo, XmToggleButtonGetState(toggle) ? 1 : 0);
}

bool MakeEvents(GuiPolicyMgmntScreen* s) {
    GuiPolicyEditor* e = s->editor;
    // Built at first use and kept until GuiPolicyEditorDestroy, so callbacks are added just once.
    if (e->events != nullptr)
        return true;
    e->events = create_PEVT_polEventsShell(EditorShell(s));
    if (e->events == nullptr)
        return false;
    Widget* w = e->events;
    e->warningCombo = LayoutCombo(w[PEVT_warningsText], w[PEVT_warningsButton], w[PEVT_warningsList]);
    e->errorCombo = LayoutCombo(w[PEVT_failedText], w[PEVT_failedButton], w[PEVT_failedList]);
    const XtPointer data = IndexData(s->index);
    XtAddCallback(w[PEVT_warningTog], XmNvalueChangedCallback, EventToggled, data);
    XtAddCallback(w[PEVT_failedTog], XmNvalueChangedCallback, EventToggled, data);
    XtAddCallback(w[PEVT_okButton], XmNactivateCallback, EventsOk, data);
    XtAddCallback(w[PEVT_cancelButton], XmNactivateCallback, EventsCancel, data);
    // Closing the window through its frame does the same as Cancel, so the grab and the busy count
    // are undone there too.
    gsk::HookWindowClose(w[PEVT_polEventsShell], EventsCancel, data);
    return true;
}

/* ShowEvent - a policy's event in its combo, its toggle set; a name the auditor no longer
   lists still shows, as the combo's text */
void ShowEvent(GuiComboT* combo, Widget toggle, Widget text, const char* event) {
    // No event leaves the toggle off and the combo greyed, as EventListReply has set them just
    // before.
    if (Empty(event))
        return;
    if (GuiComboSelectItem(combo, event) != 1)
        XmTextFieldSetString(text, const_cast<char*>(event));
    // The toggle is set without telling its callbacks, so EventToggled does not run and the combo
    // is made usable by hand.
    XmToggleButtonSetState(toggle, True, False);
    GuiComboSetSensitive(combo, 1);
}

void EventListReply(GuiPolicyMgmntScreen* s, void* body) {
    GuiPolicyEditor* e = s->editor;
    auto* reply = static_cast<AudGetEventListResponseO*>(body);
    // MakeEvents stands last, so the dialog is built just when there is a good list to put into
    // it.
    if (!ObjCheckType(reply, AUD_GET_EVENT_LIST_RESPONSE_MAGIC) || !reply->success || !MakeEvents(s))
        return;
    Widget* w = e->events;
    SetLabelString(w[PEVT_policyNameLabel],
                   e->policy != nullptr && e->policy->name != nullptr ? e->policy->name : "");
    // The dialog is reused, so what the last policy left in it is cleared before this one's events
    // go in.
    XmToggleButtonSetState(w[PEVT_warningTog], False, False);
    XmToggleButtonSetState(w[PEVT_failedTog], False, False);
    std::vector<std::string> names;
    for (ListNodeO* n = ObjCheckType(reply->list, LIST_MAGIC) ? static_cast<ListO*>(reply->list)->first
                                                              : nullptr;
         n != nullptr; n = n->next) {
        // The list may hold objects of different kinds. A descriptor that begins with s says the
        // first member is a string, so the name can be read from the start of the object; other
        // items and null names are skipped.
        const char* shape = ObjGetDescriptor(n->item);
        if (shape != nullptr && *shape == 's' && *static_cast<char**>(n->item) != nullptr)
            names.push_back(*static_cast<char**>(n->item));
    }
    // Both combos offer the same events and start greyed without a choice; ShowEvent opens the
    // ones that the policy uses.
    for (GuiComboT* combo : {e->warningCombo, e->errorCombo}) {
        GuiComboSetSensitive(combo, 0);
        Fill(combo, names);
        GuiChangeComboSelection(combo, 0, 0);
    }
    // The text is cleared as well as the choice, since ShowEvent may have written in a name that
    // is not in the list.
    XmTextFieldSetString(w[PEVT_warningsText], const_cast<char*>(""));
    XmTextFieldSetString(w[PEVT_failedText], const_cast<char*>(""));
    if (e->policy != nullptr) {
        ShowEvent(e->warningCombo, w[PEVT_warningTog], w[PEVT_warningsText], e->policy->warningEvent);
        ShowEvent(e->errorCombo, w[PEVT_failedTog], w[PEVT_failedText], e->policy->failureEvent);
    }
    /* The layout's shell is not mapped when managed: it shows only while the dialog is up. */
    XtSetMappedWhenManaged(w[PEVT_polEventsShell], True);
    // The form is managed after the policy's events have been filled in, so the dialog appears
    // complete.
    XtManageChild(w[PEVT_polEventsForm]);
    // The exclusive grab keeps input away from the other windows of the program until
    // PopDownEvents removes it.
    XtAddGrab(w[PEVT_polEventsShell], True, False);
    GuiBusyWindow(EditorShell(s), &e->busy);
    e->eventsUp = 1;
}

/* ---- The clients chooser ---- */

ObjStringO* ClientName(ListNodeO* node) {
    // Gives the clients chooser its line for a node; an item of another kind gives null.
    if (node == nullptr || !ObjCheckType(node->item, SCHED_POLICY_CLIENT_MAGIC))
        return nullptr;
    return ObjStringNew(static_cast<SchedPolicyClientO*>(node->item)->name);
}

SchedPolicyClientO* NewClient(const char* name) {
    SchedPolicyClientO* client = nullptr;
    if (!ObjCreate(&client, SchedPolicyClientO, SCHED_POLICY_CLIENT_MAGIC, SCHED_POLICY_CLIENT_FORMAT,
                   MemGetDefaultPoolId()))
        return nullptr;
    // The record gets its own copy of the name, so the string object it came from can go. The
    // caller owns the new client.
    client->name = Copy(name);
    client->status = SCHED_POLICY_OK;
    return client;
}

int32_t FindClient(void* name, void* item) {
    // Turns the untyped arguments of ListSearch into those that GuiFindClient takes.
    return GuiFindClient(static_cast<const char*>(name), item);
}

void DestroyClientsChooser(GuiPolicyEditor* e) {
    // Works whether or not a chooser is open, as GuiPolicyEditorDestroy calls it without asking.
    // The fields are cleared, since a shell that is set means a chooser is up.
    if (e->clientsShell != nullptr)
        XtDestroyWidget(e->clientsShell);
    e->clientsShell = nullptr;
    GuiListSwitchDestroy(&e->clientsSwitch);
}

void ClientsGone(GuiPolicyMgmntScreen* s) {
    GuiPolicyEditor* e = s->editor;
    if (e->clientsShell != nullptr)
        XtPopdown(e->clientsShell);
    DestroyClientsChooser(e);
    // The parent and the busy word were noted when the chooser opened, so the same window is
    // released that was made busy, whatever has happened to ownWindow since.
    if (e->clientsParent != nullptr)
        GuiUnbusyWindow(e->clientsParent, e->clientsBusy);
    e->clientsParent = nullptr;
    e->clientsBusy = nullptr;
}

void ClientsOk(Widget, XtPointer client, XtPointer) {
    GuiPolicyMgmntScreen* s = ScreenOf(client);
    if (s == nullptr || s->editor->clientsSwitch == nullptr)
        return;
    GuiPolicyEditor* e = s->editor;
    // The lists must be written back while the switch exists; ClientsGone destroys it.
    GuiListSwitchSaveLists(e->clientsSwitch);
    ClientsGone(s);
    // A run starts as one policy with no failure so far. The replies can clear allSucceeded, and
    // severalPolicies decides whether the summary may use a reply's own text.
    s->severalPolicies = 0;
    s->allSucceeded = 1;
    if (!e->ownWindow) {
        // Without a window of its own the editor applies the clients at once, as a run of one
        // policy. The run is started before the close, because closing releases the editor's
        // policy.
        ObjRelease(&s->pendingUpdates);
        s->pendingUpdates = ListNewFromPool(0, MemGetDefaultPoolId());
        if (s->pendingUpdates != nullptr && e->policy != nullptr)
            ListAddLastItem(s->pendingUpdates, e->policy);
        GuiPolicyApplyClientsRun(s, nullptr);
        GuiPolicyEditorClose(s);
        return;
    }
    // ClientListReply greyed the editor while the chooser was up; both ways out of the chooser
    // must undo that.
    XtSetSensitive(EditorShell(s), True);
    Box(s, GUI_DIALOG_INFORMATION,
        Text("Note that the policy must be saved before the changes will come into effect", 4135));
}

void ClientsCancel(Widget, XtPointer client, XtPointer) {
    GuiPolicyMgmntScreen* s = ScreenOf(client);
    if (s == nullptr || s->editor->clientsShell == nullptr)
        return;
    // The switch is taken down without saving its lists, so moves made in it are not written back.
    ClientsGone(s);
    if (!s->editor->ownWindow)
        GuiPolicyEditorClose(s);
    else
        XtSetSensitive(EditorShell(s), True);
}

void ClientListReply(GuiPolicyMgmntScreen* s, void* body) {
    GuiPolicyEditor* e = s->editor;
    // Needs a policy to edit, and ignores a second list that comes while a chooser is already up.
    if (e->policy == nullptr || e->clientsShell != nullptr)
        return;
    const bool own = e->ownWindow != 0;
    Widget parent = own ? EditorShell(s) : BasicShell(s);
    // The editor is greyed for as long as the chooser is up; ClientsOk and ClientsCancel make it
    // usable again.
    if (own)
        XtSetSensitive(EditorShell(s), False);
    ObjRelease(&e->availableClients);
    e->availableClients = ListNewFromPool(SCHED_POLICY_CLIENT_MAGIC, MemGetDefaultPoolId());
    // The reply may list clients as plain strings or as client records. Strings are turned into
    // records, so that both halves of the chooser hold the same kind.
    for (ListNodeO* n = ObjCheckType(body, LIST_MAGIC) ? static_cast<ListO*>(body)->first : nullptr;
         n != nullptr; n = n->next) {
        if (ObjCheckType(n->item, OBJ_STRING_MAGIC)) {
            SchedPolicyClientO* client = NewClient(ObjGetString(n->item));
            if (client != nullptr)
                ListAddLastItem(e->availableClients, client);
            ObjRelease(&client);
        } else if (ObjCheckType(n->item, SCHED_POLICY_CLIENT_MAGIC)) {
            ListAddLastItem(e->availableClients, n->item);
        }
    }
    if (e->policy->clients == nullptr)
        e->policy->clients = ListNewFromPool(SCHED_POLICY_CLIENT_MAGIC, MemGetDefaultPoolId());
    /* A client the server no longer lists leaves the policy. */
    for (ListNodeO* n = e->policy->clients->first; n != nullptr;) {
        // Taken before the body runs, because the node itself may be removed.
        ListNodeO* next = n->next;
        auto* client = static_cast<SchedPolicyClientO*>(n->item);
        ListNodeO* offered = nullptr;
        if (ObjCheckType(client, SCHED_POLICY_CLIENT_MAGIC) && client->name != nullptr &&
            ListSearch(e->availableClients, FindClient, client->name, &offered) == 1 && offered != nullptr)
            ListRemoveItem(offered);
        else
            ListRemoveItem(n);
        n = next;
    }
    // A new policy has no name in its record until it is saved, so the one typed into the field is
    // shown.
    const std::string name =
        e->policy->name != nullptr ? e->policy->name : FieldText(e->widgets[PLE_policyNameTxt]);
    const std::string line = std::string(Text("Policy: ", 4141)) + name;
    GuiPolicyMakeChooser(s, parent, Text("Halvoren Policy Clients Manager", 4140), line.c_str(),
                         Text("Selected", 4138), Text("Available", 4139), &e->clientsShell, &e->clientsSwitch,
                         ClientsOk, ClientsCancel);
    GuiListSwitchSetStringExtractor(e->clientsSwitch, ClientName);
    // The switch gets the addresses of both lists, one of them the policy's own, so saving it in
    // ClientsOk changes the policy directly.
    GuiListSwitchSetLists(e->clientsSwitch, &e->policy->clients, &e->availableClients);
    // The policy counts as changed from here, since clients may already have been dropped from it
    // above.
    e->modified = 1;
    // Kept for ClientsGone, which must release this same window and busy word.
    e->clientsParent = parent;
    e->clientsBusy = own ? &e->busy : GuiBasicScreenGetBusyCount(s->basic);
    GuiBusyWindow(parent, e->clientsBusy);
    XtPopup(e->clientsShell, XtGrabNone);
    GuiListSwitchDisplay(e->clientsSwitch);
}

/* ---- The editor's own callbacks ---- */

void NewPolicyNow(void* data) {
    GuiPolicyMgmntScreen* s = ScreenOf(data);
    if (s == nullptr)
        return;
    GuiPolicyEditor* e = s->editor;
    // With both gone ShowPolicy makes a new policy and opens the name field for typing.
    ObjRelease(&e->policy);
    ObjRelease(&e->loadedPolicy);
    ResetSetChoices(s);
    // The reset has just emptied the combos. The two lists that are kept go back in, without
    // counting as an edit.
    gShowing = true;
    Fill(e->selectionCombo, AllNames(e->selectionSets));
    Fill(e->optionsCombo, AllNames(e->optionsSets));
    gShowing = false;
    ShowPolicy(s);
    /* The reset emptied the target, schedule and advanced options choices, whose lists are not
       kept: without the set lists again the new policy's job could never be completed. */
    GuiPolicyRequestSetLists(s, kTables[0]);
}

void LoadPolicyNow(void* data) {
    GuiPolicyMgmntScreen* s = ScreenOf(data);
    if (s == nullptr)
        return;
    // The reply is to open the Load chooser, even when an earlier Save As request got no usable
    // answer and left the flag set.
    s->editor->saveAsPending = 0;
    GuiPolicySend(s, GuiPolicyManProcessResults, kScheduler, SCHED_GET_POLICY_LIST_REQUEST_MSG, nullptr, 1);
}

void CloseNow(void* data) {
    if (GuiPolicyMgmntScreen* s = ScreenOf(data))
        GuiPolicyEditorClose(s);
}

/* Unsaved - go on at once, or after the user's OK when the policy was changed */
void Unsaved(GuiPolicyMgmntScreen* s, const char* text, int32_t id, GuiBoxRoutineT go) {
    // go gets the screen's index in either case, so a routine need not know whether the user was
    // asked first.
    if (!s->editor->modified) {
        go(IndexData(s->index));
        return;
    }
    GuiDisplayOkCancelBox(Text(text, id), go, nullptr, IndexData(s->index), EditorShell(s), &s->editor->busy);
}

void CloseEditorCB(Widget, XtPointer client, XtPointer) {
    if (GuiPolicyMgmntScreen* s = ScreenOf(client))
        Unsaved(s, "Are you sure you wish to continue without saving any changes", 4107, CloseNow);
}

void CreateJobCB(Widget, XtPointer client, XtPointer) {
    if (GuiPolicyMgmntScreen* s = ScreenOf(client))
        CreateJob(s);
}

} // namespace

extern "C" {

/* SetLabelString - a label's text */
void SetLabelString(Widget widget, const char* text) {
    // Null is refused, so a caller that wants to clear a label passes an empty string.
    if (widget == nullptr || text == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "SetLabelString passed a null argument");
        return;
    }
    XmString label = XmStringCreateLocalized(const_cast<char*>(text));
    XtVaSetValues(widget, XmNlabelString, label, nullptr);
    // The widget has taken its own copy of the string, so this one is freed.
    XmStringFree(label);
}

/* ConfirmUserAction - the callback after the user's OK to lose the changes */
void ConfirmUserAction(GuiPolicyMgmntScreen* s, GuiBoxRoutineT callback) {
    // Needs a screen with an editor and its widgets, as the question goes up over the editor's
    // window. The callback gets the index, not the screen, and does not run when the user cancels.
    if (s == nullptr || callback == nullptr || s->editor == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "ConfirmUserAction passed a null screen or callback");
        return;
    }
    GuiDisplayOkCancelBox(Text("Are you sure you wish to continue without saving any changes", 4083),
                          callback, nullptr, IndexData(s->index), EditorShell(s), &s->editor->busy);
}

void OnNewPolicyButton(Widget, XtPointer client, XtPointer) {
    if (GuiPolicyMgmntScreen* s = ScreenOf(client))
        Unsaved(s, "Are you sure you wish to continue without saving any changes", 4112, NewPolicyNow);
}

void OnLoadPolicyButton(Widget, XtPointer client, XtPointer) {
    GuiPolicyMgmntScreen* s = ScreenOf(client);
    if (s == nullptr)
        return;
    // client is already the index in pointer form, so it can be passed straight on to
    // LoadPolicyNow, which looks the screen up again.
    if (s->editor->modified)
        ConfirmUserAction(s, LoadPolicyNow);
    else
        LoadPolicyNow(client);
}

void OnSavePolicyButton(Widget, XtPointer client, XtPointer) {
    GuiPolicyMgmntScreen* s = ScreenOf(client);
    if (s == nullptr)
        return;
    GuiPolicyEditor* e = s->editor;
    // Checks go from cheap to thorough: a name, then the job on screen, then all jobs. Nothing is
    // sent until each has passed, and the policy's name is not changed before that.
    const std::string name = FieldText(e->widgets[PLE_policyNameTxt]);
    if (name.empty()) {
        Box(s, GUI_DIALOG_WARNING, Text("No name has been assigned to the policy", 4114));
        return;
    }
    if (!StoreJob(s)) {
        Box(s, GUI_DIALOG_WARNING, Text("The job specification is incomplete", 4113));
        return;
    }
    // Jobs that were left half filled are caught here. The first one found is brought on screen,
    // so the user sees what the message is about.
    for (int32_t n = 1; n <= JobCount(e); n++) {
        if (!Complete(JobAt(e, n))) {
            ShowJob(s, n);
            Box(s, GUI_DIALOG_WARNING, Text("The job specification is incomplete", 4082));
            return;
        }
    }
    SetText(&e->policy->name, name);
    // The save itself is not sent yet: the scheduler is first asked whether the policy's jobs were
    // customised, and CustomisedReply goes on from the answer.
    SchedPolicyCustomisedRequestO* check = nullptr;
    if (!ObjCreate(&check, SchedPolicyCustomisedRequestO, SCHED_POLICY_CUSTOMISED_REQUEST_MAGIC,
                   SCHED_POLICY_CUSTOMISED_REQUEST_FORMAT, MemGetDefaultPoolId()))
        return;
    if (ObjIncRefCount(e->policy))
        check->policy = e->policy;
    GuiPolicySend(s, GuiPolicyManProcessResults, kScheduler, SCHED_POLICY_CUSTOMISED_REQUEST_MSG, check, 1);
    ObjRelease(&check);
}

void OnSaveAsPolicyButton(Widget, XtPointer client, XtPointer) {
    GuiPolicyMgmntScreen* s = ScreenOf(client);
    if (s == nullptr)
        return;
    // Stores the job on screen, so that what is saved under the new name includes the latest
    // entries.
    if (!StoreJob(s)) {
        Box(s, GUI_DIALOG_WARNING, Text("The job specification is incomplete", 4118));
        return;
    }
    // Tells PolicyListReply that the coming list is for Save As and not for Load.
    s->editor->saveAsPending = 1;
    GuiPolicySend(s, GuiPolicyManProcessResults, kScheduler, SCHED_GET_POLICY_LIST_REQUEST_MSG, nullptr, 1);
}

void OnDeleteJobButton(Widget, XtPointer client, XtPointer) {
    GuiPolicyMgmntScreen* s = ScreenOf(client);
    // client is passed on unchanged as the box's data, so DeleteJob finds the same screen from it.
    // Without the user's OK nothing is touched.
    if (s != nullptr)
        GuiDisplayOkCancelBox(Text("Are you sure you wish to delete this job from the policy", 4120),
                              DeleteJob, nullptr, client, EditorShell(s), &s->editor->busy);
}

void OnPreviousButton(Widget, XtPointer client, XtPointer) {
    GuiPolicyMgmntScreen* s = ScreenOf(client);
    // Job 1 has no predecessor; currentJob counts from 1.
    if (s == nullptr || s->editor->currentJob <= 1)
        return;
    // An incomplete job may be left, so the result is not looked at; saving checks all jobs again.
    StoreJob(s);
    ShowJob(s, s->editor->currentJob - 1);
}

void OnNextButton(Widget, XtPointer client, XtPointer) {
    GuiPolicyMgmntScreen* s = ScreenOf(client);
    if (s == nullptr)
        return;
    GuiPolicyEditor* e = s->editor;
    // On job 2 of 3 this goes to job 3; on job 3 of 3 it asks whether to create a fourth. The job
    // on screen is stored first either way, in the second case by CreateJob.
    if (e->currentJob < JobCount(e)) {
        StoreJob(s);
        ShowJob(s, e->currentJob + 1);
        return;
    }
    GuiDisplayOkCancelBox(Text("Create new job in this policy?", 4121), CreateJobBox, nullptr, client,
                          EditorShell(s), &e->busy);
}

void OnCreateJobButton(Widget widget, XtPointer client, XtPointer call) {
    CreateJobCB(widget, client, call);
}

void ComboUpdated(GuiComboT*, int32_t, const char*, void* data) {
    // For the combos on which no other choice depends. A change made by the program while gShowing
    // is set is not counted.
    GuiPolicyMgmntScreen* s = ScreenOf(data);
    if (s != nullptr && !gShowing)
        s->editor->modified = 1;
}

void OnManageSetsButton(Widget, XtPointer client, XtPointer) {
    GuiPolicyMgmntScreen* s = ScreenOf(client);
    if (s == nullptr)
        return;
    GuiPolicyEditor* e = s->editor;
    // The slot and the open flag have room for one set manager, and the busy count and the close
    // notice belong to it.
    if (s->setManagerOpen) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Only one manage sets screen per policy editor");
        return;
    }
    // When the set manager closes, the lists are fetched again and a loaded policy is shown anew
    // from its records, so what is on screen has to be stored now.
    StoreJob(s);
    ScopedObject<ListO> sets(ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId()));
    // The names go in the order selection, options, schedule, target, advanced, with schedule
    // before target, unlike kTables. A combo without a choice is not skipped here, its text is
    // then empty.
    for (GuiComboT* combo :
         {e->selectionCombo, e->optionsCombo, e->scheduleCombo, e->targetCombo, e->advancedCombo}) {
        ObjStringO* name = ObjStringNew(Selection(combo).c_str());
        if (name != nullptr && sets.p != nullptr)
            ListAddLastItem(sets.p, name);
        ObjRelease(&name);
    }
    // A negative slot means that no screen was opened; returning before the flags are set leaves
    // the editor usable.
    const int32_t slot = GuiOpenBackupScreenForSets(nullptr, 1, sets.p);
    if (slot < 0)
        return;
    s->setManagerSlot = slot;
    s->setManagerOpen = 1;
    // SetManagerClosed ends what starts here: it clears the slot and the flag, fetches the lists
    // again and releases the busy window.
    GuiBackupSetCloseNotify(slot, SetManagerClosed, IndexData(s->index));
    GuiBusyWindow(EditorShell(s), &e->busy);
}

/* GuiPolicyMakeChooser - the clients chooser's and the client policies chooser's window */
void GuiPolicyMakeChooser(GuiPolicyMgmntScreen* s, Widget parent, const char* title, const char* line,
                          const char* left, const char* right, Widget* shell, GuiListSwitch** panel,
                          XtCallbackProc ok, XtCallbackProc cancel) {
    // The window frame's close button is told to do nothing by itself; the hook set near the end
    // runs cancel in its place, so closing the window also tidies up the caller's state.
    const XtPointer data = IndexData(s->index);
    *shell = XtVaCreatePopupShell(title, xmDialogShellWidgetClass, parent, XmNtitle, title, XmNdeleteResponse,
                                  XmDO_NOTHING, nullptr);
    // The form is made unmanaged and managed at the end, when its children are in place. With
    // autoUnmanage off a button press does not take the form down; that is left to the callbacks.
    Widget form = XtVaCreateWidget("MainForm", xmFormWidgetClass, *shell, XmNwidth, 420, XmNheight, 330,
                                   XmNautoUnmanage, False, nullptr);
    Widget logo = XtVaCreateManagedWidget("logo", xmLabelWidgetClass, form, XmNtopAttachment, XmATTACH_FORM,
                                          XmNrightAttachment, XmATTACH_FORM, XmNlabelType, XmPIXMAP, nullptr);
    GuiSetLogoPixmap(logo);
    XmString label = XmStringCreateLocalized(const_cast<char*>(line));
    Widget name = XtVaCreateManagedWidget("nameLabel", xmLabelWidgetClass, form, XmNlabelString, label,
                                          XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 10,
                                          XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 10, nullptr);
    XmStringFree(label);
    // The lists fill the space between the name line and the button row; the bottom offset of 45
    // leaves room for the buttons.
    Widget switchForm =
        XtVaCreateManagedWidget("switchForm", xmFormWidgetClass, form, XmNtopAttachment, XmATTACH_WIDGET,
                                XmNtopWidget, name, XmNtopOffset, 30, XmNleftAttachment, XmATTACH_FORM,
                                XmNrightAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                                XmNbottomOffset, 45, XmNleftOffset, 5, XmNrightOffset, 5, nullptr);
    *panel = GuiListSwitchCreate(switchForm, 0, 0, left, right);
    // Positions are hundredths of the form's width. At 420 wide, OK starts at 84 and Cancel at
    // 252, each 80 wide, so they do not touch.
    const struct {
        const char* text;
        int position;
        XtCallbackProc callback;
    } buttons[] = {{Text("OK", 4133), 20, ok}, {Text("Cancel", 4134), 60, cancel}};
    for (const auto& b : buttons) {
        XmString text = XmStringCreateLocalized(const_cast<char*>(b.text));
        Widget button = XtVaCreateManagedWidget(b.text, xmPushButtonWidgetClass, form, XmNlabelString, text,
                                                XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, 10,
                                                XmNleftAttachment, XmATTACH_POSITION, XmNleftPosition,
                                                b.position, XmNwidth, 80, nullptr);
        // The button has its own copy of the label. The string is made afresh for each button.
        XmStringFree(text);
        XtAddCallback(button, XmNactivateCallback, b.callback, data);
    }
    gsk::HookWindowClose(*shell, cancel, data);
    XtManageChild(form);
}

void GuiPolicyManageSetsFromScreen(GuiPolicyMgmntScreen* s) {
    if (s != nullptr)
        GuiOpenBackupScreenForSets(nullptr, 0, nullptr);
}

void OnAddRemoveClientButton(Widget, XtPointer client, XtPointer) {
    if (GuiPolicyMgmntScreen* s = ScreenOf(client))
        GuiPolicyRequestClients(s);
}

void OnEventsButton(Widget, XtPointer client, XtPointer) {
    if (GuiPolicyMgmntScreen* s = ScreenOf(client))
        GuiPolicyRequestEvents(s);
}

void GuiPolicyRequestClients(GuiPolicyMgmntScreen* s) {
    // The answer comes back as CORE_PLG_CLIENT_LIST_MSG, and GuiPolicyEditorReply passes it to
    // ClientListReply, which opens the chooser.
    GuiPolicySend(s, GuiPolicyManProcessResults, "Core Plugin", CORE_PLG_GET_CLIENT_LIST_MSG, nullptr, 1);
}

void GuiPolicyRequestEvents(GuiPolicyMgmntScreen* s) {
    AudGetEventListRequestO* request = nullptr;
    if (!ObjCreate(&request, AudGetEventListRequestO, AUD_GET_EVENT_LIST_REQUEST_MAGIC,
                   AUD_GET_EVENT_LIST_REQUEST_FORMAT, MemGetDefaultPoolId()))
        return;
    // Limits the list to this class of events. The dialog is not opened here but in
    // EventListReply, once the events are known.
    request->eventClass = Copy("Policy - User defined");
    GuiPolicySend(s, GuiPolicyManProcessResults, "Auditor", AUD_GET_EVENT_LIST_REQUEST_MSG, request, 1);
    ObjRelease(&request);
}

void GuiPolicyRequestSetLists(GuiPolicyMgmntScreen* s, const char* table) {
    if (s == nullptr || table == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Request set names passed invalid table name");
        return;
    }
    void* body = nullptr;
    // The selection sets are asked for with the second request kind, which has room for an
    // extension list; the other tables use the plain kind.
    if (strcmp(table, kTables[0]) == 0) {
        SchedGetSetListRequestV2O* request = nullptr;
        SchedPolicyPermittedSetsExtensionO* permitted = nullptr;
        if (!ObjCreate(&request, SchedGetSetListRequestV2O, SCHED_GET_SET_LIST_REQUEST_V2_MAGIC,
                       SCHED_GET_SET_LIST_REQUEST_V2_FORMAT, MemGetDefaultPoolId()))
            return;
        request->table = Copy(table);
        // The extension is an addition: if it cannot be made, the request still goes out without
        // it.
        if (ObjCreate(&permitted, SchedPolicyPermittedSetsExtensionO,
                      SCHED_POLICY_PERMITTED_SETS_EXTENSION_MAGIC,
                      SCHED_POLICY_PERMITTED_SETS_EXTENSION_FORMAT, MemGetDefaultPoolId())) {
            permitted->permitted = 1;
            request->extension = ListNewFromPool(0, MemGetDefaultPoolId());
            if (request->extension != nullptr)
                ListAddLastItem(request->extension, permitted);
            ObjRelease(&permitted);
        }
        body = request;
    } else {
        SchedGetSetListRequestO* request = nullptr;
        if (!ObjCreate(&request, SchedGetSetListRequestO, SCHED_GET_SET_LIST_REQUEST_MAGIC,
                       SCHED_GET_SET_LIST_REQUEST_FORMAT, MemGetDefaultPoolId()))
            return;
        request->table = Copy(table);
        body = request;
    }
    // Both request kinds travel under the same message type, which is why SetListReply checks for
    // either when it reads the table name back.
    GuiPolicySend(s, GuiPolicyManProcessResults, kScheduler, SCHED_GET_SET_LIST_REQUEST_MSG, body, 1);
    ObjRelease(&body);
}

/* GuiPolicyEditorCreate - the editor built hidden under the screen's shell */
int32_t GuiPolicyEditorCreate(GuiPolicyMgmntScreen* s) {
    GuiPolicyEditor* e = s->editor;
    Widget* w = create_PLE_polEditScreen(BasicShell(s));
    // On failure e->widgets stays null, and the entry points take that to mean there is no editor.
    if (w == nullptr)
        return 0;
    e->widgets = w;
    const XtPointer data = IndexData(s->index);
    // The window is not to close by itself; the hook below sends the close through CloseEditorCB,
    // which asks about unsaved changes.
    XtVaSetValues(w[PLE_polEditScreen], XmNdeleteResponse, XmDO_NOTHING, nullptr);
    gsk::HookWindowClose(w[PLE_polEditScreen], CloseEditorCB, data);
    SetLabelString(w[PLE_serverSelectedLab], s->server != nullptr ? s->server : "");
    struct Hook {
        int widget;
        XtCallbackProc callback;
        const char* tip;
        int32_t id;
    };
    // A toolbar button and its menu entry share one callback, so both ways behave alike. An entry
    // without a tip has null there, and the tip step is skipped.
    const Hook hooks[] = {
        {PLE_newPolButton, OnNewPolicyButton, "Create new policy", 4123},
        {PLE_newMenuButton, OnNewPolicyButton, "Create new policy", 4123},
        {PLE_loadPolButton, OnLoadPolicyButton, "Load a policy", 4124},
        {PLE_loadMenuButton, OnLoadPolicyButton, "Load a policy", 4124},
        {PLE_savePolButton, OnSavePolicyButton, "Save policy", 4125},
        {PLE_saveMenuButton, OnSavePolicyButton, "Save policy", 4125},
        {PLE_saveAsMenuButton, OnSaveAsPolicyButton, "Save policy", 4125},
        {PLE_createJobButton, OnCreateJobButton, "Create a job in the policy", 4126},
        {PLE_newJobMenuButton, OnCreateJobButton, "Create a job in the policy", 4126},
        {PLE_delJobButton, OnDeleteJobButton, "Delete job from policy", 4127},
        {PLE_deletJobMenuButton, OnDeleteJobButton, "Delete job from policy", 4127},
        {PLE_addRemoveClientButton, OnAddRemoveClientButton, "Add / remove clients from policy", 4128},
        {PLE_addRemoveClientsMenuButton, OnAddRemoveClientButton, "Add / remove clients from policy", 4128},
        {PLE_eventButton, OnEventsButton, "Set up events for policy state changes", 4129},
        {PLE_eventMenuButton, OnEventsButton, "Set up events for policy state changes", 4129},
        {PLE_closeMenuButton, CloseEditorCB, "Close the current screen", 4130},
        {PLE_manageSetsButton, OnManageSetsButton, nullptr, 0},
        {PLE_previousButton, OnPreviousButton, nullptr, 0},
        {PLE_nextButton, OnNextButton, nullptr, 0},
    };
    for (const Hook& h : hooks) {
        XtAddCallback(w[h.widget], XmNactivateCallback, h.callback, data);
        if (h.tip != nullptr) {
            // Relies on the order of the widget numbers: those from PLE_newMenuButton on are taken
            // as menu entries, whose tips are added in another way than a button's.
            if (h.widget >= PLE_newMenuButton)
                GuiAddMenuTip(w[h.widget], Text(h.tip, h.id));
            else
                GuiAddTip(w[h.widget], Text(h.tip, h.id));
        }
    }
    XtAddCallback(w[PLE_helpMenuButton], XmNactivateCallback, GuiOpenHelpPage, const_cast<char*>(kHelpPage));
    XtAddCallback(w[PLE_menuCurrentTopicButton], XmNactivateCallback, GuiOpenHelpPage,
                  const_cast<char*>(kHelpPage));
    GuiAddMenuTip(w[PLE_helpMenuButton], Text("View help contents", 4131));
    GuiAddMenuTip(w[PLE_menuCurrentTopicButton], Text("View help on the current page", 4132));
    for (int menu : {66, 73, 79})
        GuiAddTipControl(w[menu], w[PLE_menuTipFrame], w[PLE_tipBar]);
    e->filterCombo = LayoutCombo(w[PLE_filterInput], w[PLE_filterButton], w[PLE_filterList]);
    e->selectionCombo = LayoutCombo(w[PLE_selectionInput], w[PLE_selectionButton], w[PLE_selectionList]);
    e->optionsCombo = LayoutCombo(w[PLE_optionsInput], w[PLE_optionsButton], w[PLE_optionsList]);
    e->targetCombo = LayoutCombo(w[PLE_targetInput], w[PLE_targetButton], w[PLE_targetList]);
    e->scheduleCombo = LayoutCombo(w[PLE_scheduleInput], w[PLE_scheduleButton], w[PLE_scheduleList]);
    e->advancedCombo = LayoutCombo(w[PLE_advancedInput], w[PLE_advancedButton], w[PLE_advancedList]);
    // The combos are emptied before the callbacks are attached, so this is not taken for a user's
    // change.
    for (GuiComboT* combo : {e->filterCombo, e->selectionCombo, e->optionsCombo, e->targetCombo,
                             e->scheduleCombo, e->advancedCombo})
        GuiComboSetEmpty(combo);
    // The filter and the selection set have callbacks of their own, because a change in them
    // alters what other combos offer. The remaining four just mark the policy as modified.
    GuiAddComboCallback(e->filterCombo, FilterChosen, data);
    GuiAddComboCallback(e->selectionCombo, SelectionChosen, data);
    for (GuiComboT* combo : {e->optionsCombo, e->targetCombo, e->scheduleCombo, e->advancedCombo})
        GuiAddComboCallback(combo, ComboUpdated, data);
    GuiComboSetSensitive(e->optionsCombo, 0);
    GuiSetLogoPixmap(w[PLE_logo]);
    // The clock holds on to this label, so GuiPolicyEditorDestroy must unregister it before the
    // widgets go.
    GuiRegisterTimeWidget(w[PLE_timeDate]);
    e->currentJob = 1;
    return 1;
}

/* GuiPolicyEditorOpen - the editor on a policy (a copy of it) or, without one, a new policy */
void GuiPolicyEditorOpen(GuiPolicyMgmntScreen* s, SchedPolicyO* policy, int32_t ownWindow) {
    GuiPolicyEditor* e = s != nullptr ? s->editor : nullptr;
    if (e == nullptr || e->widgets == nullptr)
        return;
    // The editor holds one policy at a time; a second call while it is up is traced and leaves the
    // current policy alone.
    if (e->up) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "New policy screen already open");
        return;
    }
    // Without its own window the editor is set up in full but not put on screen; its widgets and
    // policy then serve the events and clients dialogs.
    e->ownWindow = ownWindow;
    ObjRelease(&e->policy);
    ObjRelease(&e->loadedPolicy);
    if (policy != nullptr)
        TakePolicy(s, policy);
    const std::string logon =
        std::string(Text("Logon : ", 4106)) +
        (GuiBasicScreenGetUserName(s->basic) != nullptr ? GuiBasicScreenGetUserName(s->basic) : "");
    SetLabelString(e->widgets[PLE_logonNameLabel], logon.c_str());
    SetLabelString(e->widgets[PLE_serverSelectedLab], s->server != nullptr ? s->server : "");
    // Shown at once so that the window has content. The lists are asked for next, and the last of
    // their replies shows a loaded policy again with its names chosen.
    ShowPolicy(s);
    GuiPolicyRequestSetLists(s, kTables[0]);
    if (ownWindow)
        XtPopup(EditorShell(s), XtGrabNone);
    // The basic screen is kept busy in both modes while the editor is up; the release is in
    // GuiPolicyEditorClose, tied to e->up.
    GuiBusyWindow(BasicShell(s), GuiBasicScreenGetBusyCount(s->basic));
    e->up = 1;
    s->editorShown = 1;
}

/* GuiPolicyEditorClose - the editor down and its state dropped */
void GuiPolicyEditorClose(GuiPolicyMgmntScreen* s) {
    GuiPolicyEditor* e = s != nullptr ? s->editor : nullptr;
    if (e == nullptr || e->widgets == nullptr)
        return;
    // The events dialog holds a grab and makes the editor busy, so it is taken down first, while
    // the window it belongs to is still up.
    PopDownEvents(s);
    // The busy count of the basic screen is released just when the editor was really up; the rest
    // of the cleaning runs in either case.
    if (e->up) {
        XtPopdown(EditorShell(s));
        e->up = 0;
        s->editorShown = 0;
        GuiUnbusyWindow(BasicShell(s), GuiBasicScreenGetBusyCount(s->basic));
    } else {
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "New policy screen already closed");
    }
    // Takes the chooser down and releases the window it made busy. Its switch works on the
    // policy's client list, so this comes before the policy is released.
    if (e->clientsShell != nullptr)
        ClientsGone(s);
    ObjRelease(&e->selectionSets);
    ObjRelease(&e->optionsSets);
    ObjRelease(&e->loadedPolicy);
    ObjRelease(&e->policy);
    ObjRelease(&e->availableClients);
    // The lists behind the combos are gone, so the combos are emptied too; the next opening asks
    // for all of them again.
    ResetSetChoices(s);
    // The set manager may stay open after the editor. Its notice is withdrawn so that it does not
    // call back into a closed editor, and the busy count it held is released here in its place.
    if (s->setManagerOpen) {
        GuiBackupClearCloseNotify(s->setManagerSlot);
        s->setManagerOpen = 0;
        s->setManagerSlot = -1;
        GuiUnbusyWindow(EditorShell(s), &e->busy);
    }
    // Leaves the editor as it was after GuiPolicyEditorCreate, with job 1 and a name that can be
    // typed.
    e->currentJob = 1;
    XmTextFieldSetEditable(e->widgets[PLE_policyNameTxt], True);
    e->ownWindow = 0;
}

/* GuiPolicyEditorDestroy - with the screen: the editor closed and its widgets gone */
void GuiPolicyEditorDestroy(GuiPolicyMgmntScreen* s) {
    GuiPolicyEditor* e = s != nullptr ? s->editor : nullptr;
    if (e == nullptr)
        return;
    if (e->widgets != nullptr) {
        // Closing first undoes grabs, busy counts and notices while the widgets they refer to
        // still exist.
        GuiPolicyEditorClose(s);
        DestroyClientsChooser(e);
        // From here on the clock must not write to the label, which is destroyed with the shell
        // below.
        GuiUnregisterTimeWidget(e->widgets[PLE_timeDate]);
        for (GuiComboT* combo : {e->filterCombo, e->selectionCombo, e->optionsCombo, e->targetCombo,
                                 e->scheduleCombo, e->advancedCombo, e->warningCombo, e->errorCombo})
            GuiDestroyCombo(combo);
        // The events dialog exists just if it was ever asked for. Its shell is destroyed while the
        // array that names it is still there, then the array is freed.
        if (e->events != nullptr) {
            XtDestroyWidget(e->events[PEVT_polEventsShell]);
            free_PEVT_polEventsShell(e->events);
        }
        XtDestroyWidget(e->widgets[PLE_polEditScreen]);
        free_PLE_polEditScreen(e->widgets);
    }
    MemFree(&s->editor);
}

/* GuiPolicyEditorReply - the replies that belong to the editor and its dialogs */
void GuiPolicyEditorReply(GuiPolicyMgmntScreen* s, GuiAsyncReturnO* reply) {
    // A reply that comes after the editor has gone, or before it was built, is dropped here.
    if (s == nullptr || s->editor == nullptr || s->editor->widgets == nullptr)
        return;
    switch (reply->type) {
    case SCHED_GET_POLICY_LIST_REPLY_MSG:
        PolicyListReply(s, reply->body);
        break;
    case SCHED_GET_SET_LIST_REPLY_MSG:
        SetListReply(s, reply);
        break;
    // Both requests come from SendSave and are answered in the same form, so one routine handles
    // them.
    case SCHED_SAVE_POLICY_REPLY_MSG:
    case SCHED_SET_POLICY_EVENTS_REPLY_MSG:
        SaveReply(s, reply->body);
        break;
    case SCHED_POLICY_CUSTOMISED_REPLY_MSG:
        CustomisedReply(s, reply->body);
        break;
    case CORE_PLG_CLIENT_LIST_MSG:
        ClientListReply(s, reply->body);
        break;
    case AUD_GET_EVENT_LIST_RESPONSE_MSG:
        EventListReply(s, reply->body);
        break;
    default:
        break;
    }
}

/* GuiPolicyApplyClientsRun - the next pending policy's clients sent, or the one summary */
void GuiPolicyApplyClientsRun(GuiPolicyMgmntScreen* s, const char* text) {
    // Sends one policy at a time: GuiPolicyApplyClientsReply calls this again for the next. With A
    // and B pending, the first call sends A, A's reply sends B, and B's reply finds the list empty
    // and shows the summary.
    void* next = nullptr;
    if (s->pendingUpdates != nullptr && s->pendingUpdates->count > 0 &&
        ListPopFirstItemInternal(s->pendingUpdates, &next) == 1 && ObjCheckType(next, SCHED_POLICY_MAGIC)) {
        auto* policy = static_cast<SchedPolicyO*>(next);
        SchedPolicyApplyClientsRequestO* request = nullptr;
        if (ObjCreate(&request, SchedPolicyApplyClientsRequestO, SCHED_POLICY_APPLY_CLIENTS_REQUEST_MAGIC,
                      SCHED_POLICY_APPLY_CLIENTS_REQUEST_FORMAT, MemGetDefaultPoolId())) {
            // The request gets its own copy of the name and its own reference to the clients,
            // because the policy popped from the list is released below.
            request->policy = Copy(policy->name);
            if (policy->clients != nullptr && ObjIncRefCount(policy->clients))
                request->clients = policy->clients;
            GuiPolicySend(s, GuiPolicyManOwnActionResults, kScheduler, SCHED_POLICY_APPLY_CLIENTS_REQUEST_MSG,
                          request, 1);
        }
        ObjRelease(&request);
        ObjRelease(&next);
        return;
    }
    ObjRelease(&next);
    std::string summary;
    // One good message stands for the whole run. After a failure the scheduler's own text is shown
    // for a single policy; with several, or without a text, the general message is used, as one
    // reply cannot speak for all.
    if (s->allSucceeded)
        summary = Text("Policy(s) Saved", 4137);
    else if (s->severalPolicies || Empty(text))
        summary = Text("Error(s) encountered updating policy(s).", 4136);
    else
        summary = text;
    // Goes on the basic screen, since the editor is closed by the time a run started from its
    // hidden form ends.
    GuiDisplayDialogBox(GUI_DIALOG_INFORMATION, BasicShell(s), summary.c_str(),
                        GuiBasicScreenGetBusyCount(s->basic));
    // The run is over, so its lists go. pendingUpdates is replaced with an empty one, ready for
    // the next run.
    ObjRelease(&s->selectedPolicies);
    ObjRelease(&s->unselectedPolicies);
    ObjRelease(&s->pendingUpdates);
    s->pendingUpdates = ListNewFromPool(0, MemGetDefaultPoolId());
}

void GuiPolicyApplyClientsReply(GuiPolicyMgmntScreen* s, void* body) {
    auto* reply = static_cast<SchedSavePolicyReplyO*>(body); /* "b;s;o;o;", the same shape */
    // The kind is checked before success is read, so a reply of another kind counts as a failure.
    const bool ok = ObjCheckType(body, SCHED_POLICY_APPLY_CLIENTS_REPLY_MAGIC) && reply->success;
    // The flag is just cleared here, not set again, so one failure marks the whole run even when
    // later policies succeed.
    if (!ok)
        s->allSucceeded = 0;
    // The run goes on after a failure, so the remaining policies are still tried. The text matters
    // if this was the last reply.
    GuiPolicyApplyClientsRun(s, ObjCheckType(body, SCHED_POLICY_APPLY_CLIENTS_REPLY_MAGIC) ? reply->text
                                                                                           : nullptr);
}

} // extern "C"
