/*
 * NAME
 *      jobrecord - the GUI's backup and restore forms as job records and job descriptions
 *
 * DESCRIPTION
 *      A backup description has the backup phase first and, when the options ask for it,
 *      a duplication phase after it. The backup phase's plug-ins run in the order
 *      pre-script, data plug-in, "Verify", post-script. A restore description has one
 *      restore phase: pre-script, data plug-in, post-script. Inline options become the
 *      description's "Phase Options" stanza and the extra plug-ins; a named options set
 *      brings none of them (the job manager merges the set when it loads the job).
 *
 *      The description takes new references to the form's selection tree, plug-in options
 *      and device tree; it copies every text. The form's objects are first brought to the
 *      current shapes (a legacy schedule, target or options object becomes a new current
 *      one), so the description is built from current objects only.
 */
#include "jobs/jobrecord.h"

#include "core/list.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/trace.h"
#include "core/tree.h"
#include "core/treewalk.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "jobs/jobform.h"
#include "jobutil.h"

// Turns a backup or restore form into a job description, and wraps that in a job record. Both
// converters bring the form's sets to their current shapes, create an empty description and phase,
// copy names and texts in, append the data plug-in, add what inline options ask for, and finally
// put the phase on the description's list. A set name in the result keeps the matching inline
// schedule, target, options or selection tree out. Scoped objects release unfinished work on an
// early return, and the caller's pointer is written only on success. Items go in at list ends, so
// call order decides run order.
HV_TRACE_MODULE("JOBLIB")

namespace {

using hv::ScopedObject;
using hvjobs::Copy;
using hvjobs::FindExt;
using hvjobs::FirstRoot;
using hvjobs::HasText;
using hvjobs::TreeData;

/* The form's sets in their current shapes: each holds one reference or null. */
struct CurrentSets {
    ScopedObject<void> options, selections, schedule, target;
    // The three accessors give null both for an empty set and for an object of another type, so
    // callers need a single null test before using the typed pointer.
    AdvOptionsO* opts() const {
        return ObjCheckType(options.p, ADVOPTIONS_MAGIC) ? static_cast<AdvOptionsO*>(options.p) : nullptr;
    }
    ScheduleArgsO* sched() const {
        return ObjCheckType(schedule.p, SCHEDULE_ARGS_MAGIC) ? static_cast<ScheduleArgsO*>(schedule.p)
                                                             : nullptr;
    }
    BackupTargetO* targ() const {
        return ObjCheckType(target.p, BACKUP_TARGET_MAGIC) ? static_cast<BackupTargetO*>(target.p) : nullptr;
    }
};

// The text still belongs to the node. Callers copy it before they store it in a description.
const char* nodeName(const TreeNodeO* node) {
    const GuiTreeDataO* data = TreeData(node);
    return data != nullptr ? data->view.text : nullptr;
}

/* The "Plugin Name" of a plug-in node, defaulting to the node's name. */
char* pluginNameOf(const TreeNodeO* node) {
    const GuiTreeDataO* data = TreeData(node);
    if (data == nullptr)
        return nullptr;
    // The caller owns the result. If the lookup leaves the name null, the node's own text is
    // copied instead, so both paths hand back memory that is separate from the tree.
    char* name = nullptr;
    StnzGetString(data->view.stanza, "Plugin Name", data->view.text, &name);
    return name != nullptr ? name : Copy(data->view.text);
}

TreeO* treeOfSelections(void* selections) {
    // Restore selections have a different type and give null here; the restore converter picks its
    // trees out itself.
    if (ObjCheckType(selections, BACKUP_SELECTIONS_MAGIC))
        return static_cast<BackupSelectionsO*>(selections)->tree;
    return nullptr;
}

JobDescriptionO* newDescription(int32_t kind, const char* title) {
    auto* d = NewOf(JobDescriptionO, JOB_DESCRIPTION);
    if (d == nullptr)
        return nullptr;
    d->kind = kind;
    d->flag = 1;
    d->title = Copy(title);
    d->phases = ListNewFromPool(PHASE_DESCRIPTION_MAGIC, MemGetDefaultPoolId());
    // A description without a phase list is of no use to the converters, which add to the list
    // unchecked. The return below relies on ObjRelease setting d to null, so that a failed list
    // shows up as a failed description.
    if (d->phases == nullptr)
        ObjRelease(&d);
    return d;
}

PhaseDescriptionO* newPhase(int32_t kind) {
    auto* p = NewOf(PhaseDescriptionO, PHASE_DESCRIPTION);
    if (p == nullptr)
        return nullptr;
    p->kind = kind;
    p->flag = 1;
    // The list is made together with the phase because the plug-ins and the cookie extensions are
    // both stored through it later. As in newDescription, a failed list turns the whole result
    // into null.
    p->plugins = ListNewFromPool(PLUGIN_DESCRIPTION_MAGIC, MemGetDefaultPoolId());
    if (p->plugins == nullptr)
        ObjRelease(&p);
    return p;
}

// A null name is allowed for the main data plug-in: it stays a placeholder unless the converter
// fills in name, type and tree afterwards.
PluginDescriptionO* newPlugin(const char* name) {
    auto* p = NewOf(PluginDescriptionO, PLUGIN_DESCRIPTION);
    if (p != nullptr)
        p->name = Copy(name);
    return p;
}

/* Puts an object into the extension list that a list keeps as its cookie. */
bool putCookieExtension(ListO* list, void* object) {
    // Having nothing to attach counts as success, so callers can pass the result of FindExt
    // straight in and treat a false return as a real failure.
    if (object == nullptr)
        return true;
    return ListSetExtensionItem(reinterpret_cast<ListO**>(&list->cookie), object) == 1;
}

void setIfText(char*& field, const char* text) {
    // Empty text leaves the field as it was, null in a new object. The converters depend on this:
    // a null set field means that the inline data is to be used.
    if (HasText(text))
        hvjobs::SetText(field, text);
}

/* A tree whose single root holds the object (the tree takes its own reference). */
TreeO* treeHolding(void* object) {
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    // If the object can't be added, the empty tree is released and null is returned, so a non-null
    // result does hold the object.
    if (tree != nullptr && TreeAddRootItem(object, tree) == nullptr)
        ObjRelease(&tree);
    return tree;
}

PluginDescriptionO* newScriptPlugin(const char* script, const char* arguments) {
    ScopedObject<PluginDescriptionO> plugin(newPlugin("Script Plugin"));
    // The script's name and arguments travel in a spec object at the root of the plug-in's tree.
    // The scoped reference to the spec is dropped on return, and the tree's own reference keeps it
    // alive.
    ScopedObject<JobScriptSpecO> spec(NewOf(JobScriptSpecO, JOB_SCRIPT_SPEC));
    if (plugin.p == nullptr || spec.p == nullptr)
        return nullptr;
    spec.p->name = Copy(script);
    spec.p->arguments = Copy(arguments);
    spec.p->notSet = Copy("Not Set");
    plugin.p->tree = treeHolding(spec.p);
    // The plug-in is handed over only with its tree in place; otherwise it is released here and
    // the caller sees null.
    return plugin.p->tree != nullptr ? plugin.take() : nullptr;
}

void bringToCurrent(CurrentSets& sets, void* options, void* selections, void* schedule, void* target) {
    // Version 0 asks for the current shape, while legacyCopy passes the legacy version to the same
    // call. The results belong to the sets and go away with them, so whatever a description keeps
    // from here needs a reference of its own.
    sets.options.p = JobConvertSetData(options, 0);
    sets.selections.p = JobConvertSetData(selections, 0);
    sets.schedule.p = JobConvertSetData(schedule, 0);
    sets.target.p = JobConvertSetData(target, 0);
}

/* The backup node (type 1008001) found first in pre-order, and the plug-in its backup came from. */
struct BackupNodeSearch {
    TreeNodeO* found = nullptr;
};

int32_t findBackupNode(void* cookie, TreeNodeO* node) {
    const GuiTreeDataO* data = TreeData(node);
    if (data != nullptr && data->view.value == JOB_BACKUP_NODE_TYPE) {
        static_cast<BackupNodeSearch*>(cookie)->found = node;
        // Stopping at the first match keeps a later backup node from overwriting it.
        return TREE_WALK_ABORT;
    }
    return TREE_WALK_CONTINUE;
}

// The restore converter falls back on this when the form names no plug-in. It returns a copy that
// the caller owns, or null when the tree has no backup node or the node holds no usable backup
// information.
char* pluginFromBackupNode(TreeO* tree) {
    BackupNodeSearch search;
    if (ObjCheckType(tree, TREE_MAGIC))
        TreeWalk(tree, findBackupNode, &search, 0);
    if (search.found == nullptr) {
        ModuleTrace(10, 0, TRACE_LIBNORMAL, "Error - No backup from which to restore");
        return nullptr;
    }
    /* A backup node keeps what it knows of its backup in its second object, as the media
       manager's browse gives it; older trees had it in the last one. */
    void* info = TreeData(search.found)->object2;
    // The second object wins when it has the right type; the last one is looked at only otherwise.
    // TreeData can't be null for the found node, because findBackupNode matches only nodes that
    // have data.
    if (!ObjCheckType(info, BROWSE_BACKUP_INFO_MAGIC) &&
        ObjCheckType(TreeData(search.found)->rename, BROWSE_BACKUP_INFO_MAGIC))
        info = TreeData(search.found)->rename;
    if (!ObjCheckType(info, BROWSE_BACKUP_INFO_MAGIC)) {
        // The type number is wanted for the trace alone; zero is the value shown if the call
        // doesn't set one.
        uint32_t magic = 0;
        ObjGetMagic(info, &magic);
        ModuleTrace(11, 0, TRACE_LIBNORMAL, "Object on backup node is a 0x%lx", (unsigned long)magic);
        return nullptr;
    }
    const char* plugin = static_cast<BrowseBackupInfoO*>(info)->plugin;
    ModuleTrace(12, 0, TRACE_LIBVERBOSE, "Backup was from plugin '%s'", hv::orNull(plugin));
    return Copy(plugin);
}

// Works for both form types because it reads only the job id and the title, which the two have in
// common.
template <typename Form> JobRecordO* newRecord(int32_t type, Form* form, JobDescriptionO* description) {
    auto* record = NewOf(JobRecordO, JOB_RECORD);
    if (record == nullptr)
        return nullptr;
    record->type = type;
    record->jobId = form->jobId;
    record->title = Copy(form->title);
    // The record takes over the caller's reference without adding one. When null is returned
    // above, the description still belongs to the caller, who has to release it.
    record->description = description;
    return record;
}

/* A copy of the form whose advanced options are in the legacy shape. */
template <typename Form> void* legacyCopy(Form* form) {
    // The options are swapped on a duplicate, so the options field of the form that was passed in
    // keeps its current object.
    Form* copy = nullptr;
    if (!ObjDuplicate(reinterpret_cast<void**>(&copy), form) || copy == nullptr)
        return nullptr;
    // The conversion has to come before the release, since it reads the object that the release
    // lets go. The converted object then takes the place of the old one in the copy.
    void* legacy = JobConvertSetData(copy->options, JOB_LEGACY_ADVOPTIONS_VERSION);
    ObjRelease(&copy->options);
    copy->options = legacy;
    return copy;
}

} // namespace

extern "C" {

/* JobGetPrimaryPlugin - the plug-in named by the first child of the first root node */
int32_t JobGetPrimaryPlugin(char** name, int32_t* type, void* selections) {
    if (!ObjCheckType(selections, BACKUP_SELECTIONS_MAGIC))
        return 0;
    // In a backup selection tree the root stands for the client and its first child for the
    // plug-in. Further children are ignored, so a selection that spans several plug-ins is known
    // by its first one.
    TreeNodeO* root = FirstRoot(static_cast<BackupSelectionsO*>(selections)->tree);
    TreeNodeO* child = root != nullptr ? root->firstChild : nullptr;
    // On a 0 return neither output has been touched. Checking the node's data here lets the type
    // be read below without another test.
    if (child == nullptr || TreeData(child) == nullptr)
        return 0;
    // Either output may be null if the caller doesn't want it. A text already in *name is freed
    // first, so the variable must hold null or memory that MemFree accepts, never an uninitialised
    // pointer.
    if (name != nullptr) {
        if (*name != nullptr)
            MemFree(name);
        *name = pluginNameOf(child);
    }
    if (type != nullptr)
        *type = TreeData(child)->view.value;
    return 1;
}

/* JobAddVerifyPlugin - appends the verification plug-in */
int32_t JobAddVerifyPlugin(ListO* plugins) {
    if (!ObjCheckType(plugins, LIST_MAGIC))
        return 0;
    ModuleTrace(20, 0, TRACE_LIBVERBOSE, "Add verification to job description");
    ScopedObject<PluginDescriptionO> verify(newPlugin("Verify"));
    // The scoped reference is dropped on return, so the list must hold one of its own.
    // Verification lands behind whatever is already in the list, which is why it is added after
    // the data plug-in and before the post-script.
    return verify.p != nullptr && ListAddLastItem(plugins, verify.p) == 1 ? 1 : 0;
}

/* JobAddScriptPlugins - the pre-script first and the post-script last, as the options ask */
int32_t JobAddScriptPlugins(ListO* plugins, AdvOptionsO* options) {
    if (!ObjCheckType(plugins, LIST_MAGIC))
        return 0;
    // Without advanced options there is nothing to add, and that is a success; a bad list is a
    // failure.
    if (!ObjCheckType(options, ADVOPTIONS_MAGIC))
        return 1;
    // Call this once the other plug-ins are in the list, as the two scripts go to its outer ends.
    // A list of data and Verify becomes pre-script, data, Verify, post-script. On a 0 return the
    // pre-script may already have been added.
    if (options->preScript == 1) {
        ModuleTrace(21, 0, TRACE_LIBVERBOSE, "Add pre-script to job description");
        ScopedObject<PluginDescriptionO> pre(newScriptPlugin(options->preScriptName, options->preScriptArgs));
        if (pre.p == nullptr || ListAddFirstItem(plugins, pre.p) != 1)
            return 0;
    }
    if (options->postScript == 1) {
        ModuleTrace(22, 0, TRACE_LIBVERBOSE, "Add post-script to job description");
        ScopedObject<PluginDescriptionO> post(
            newScriptPlugin(options->postScriptName, options->postScriptArgs));
        if (post.p == nullptr)
            return 0;
        // Both scripts use the same plug-in name, so this flag is what marks the one that runs
        // after the data plug-in.
        post.p->runsAfter = 1;
        if (ListAddLastItem(plugins, post.p) != 1)
            return 0;
    }
    return 1;
}

/* JobAddDuplicationPhase - appends the duplication phase the options ask for */
int32_t JobAddDuplicationPhase(ListO* phases, AdvOptionsO* options) {
    // The result is 0 when no duplicate is wanted as well as when a step fails. The phase is
    // appended as the very last step, so in both cases the list of phases is unchanged.
    if (!ObjCheckType(phases, LIST_MAGIC) || !ObjCheckType(options, ADVOPTIONS_MAGIC) || !options->duplicate)
        return 0;
    ModuleTrace(23, 0, TRACE_LIBVERBOSE, "Adding duplication phase to job description");
    ScopedObject<PhaseDescriptionO> phase(newPhase(JOB_PHASE_DUPLICATION));
    if (phase.p == nullptr)
        return 0;
    setIfText(phase.p->scheduleSet, options->dupScheduleSet);
    setIfText(phase.p->targetSet, options->dupTargetSet);
    // A named schedule set excludes an inline schedule. Without one the phase gets an immediate
    // schedule instead of a copy of the backup's own.
    if (phase.p->scheduleSet != nullptr) {
        ModuleTrace(24, 0, TRACE_LIBVERBOSE, "Duplicate using schedule set '%s'", phase.p->scheduleSet);
    } else if (!JobCreateImmediateScheduleStanza(&phase.p->schedule)) {
        return 0;
    }
    ScopedObject<PluginDescriptionO> plugin(newPlugin("Duplicate Plugin"));
    // The migrate choice is passed as a boolean object at the root of the plug-in's tree, for
    // false as well as for true.
    ScopedObject<ObjBooleanO> migrate(ObjBooleanNew(options->migrate));
    // The order of the tests matters: the plug-in is known to exist before its tree is assigned,
    // and it has its tree before it enters the list.
    if (plugin.p == nullptr || migrate.p == nullptr || (plugin.p->tree = treeHolding(migrate.p)) == nullptr ||
        ListAddLastItem(phase.p->plugins, plugin.p) != 1)
        return 0;
    // The duplication target rides on the cookie of the plug-in list, the place the backup phase
    // uses for its selection options set.
    if (!putCookieExtension(phase.p->plugins,
                            FindExt(options->extensions, DUPLICATION_TARGET_EXTENSION_MAGIC)))
        return 0;
    return ListAddLastItem(phases, phase.p) == 1 ? 1 : 0;
}

/* JobMediaInfoCreate - the media requirements of a backup target */
int32_t JobMediaInfoCreate(MedMgrWriteMediaReqInfoO** out, BackupTargetO* t) {
    if (!ObjCheckType(t, BACKUP_TARGET_MAGIC)) {
        ModuleTrace(30, 0, TRACE_LIBNORMAL, "Internal error: not a backup options set");
        return 0;
    }
    if (out == nullptr)
        return 0;
    ModuleTrace(31, 0, TRACE_LIBVERBOSE, "Expanding media requirements");
    ScopedObject<MedMgrWriteMediaReqInfoO> r(NewOf(MedMgrWriteMediaReqInfoO, MEDMGR_WRITE_MEDIA_REQ_INFO));
    if (r.p == nullptr)
        return 0;
    // The device tree is shared with the target, not copied, and is stored only after the extra
    // reference was obtained. With any device allowed the field stays null.
    if (!t->anyDevice && t->devices != nullptr && ObjIncRefCount(t->devices) == 1)
        r.p->devices = t->devices;
    r.p->mediaChoice = t->mediaChoice;
    // One field serves both choices, and the media choice tells which it holds. For other choices
    // it is left unset.
    if (t->mediaChoice == JOB_MEDIA_BY_LABEL)
        r.p->labelOrGroup = Copy(t->label);
    else if (t->mediaChoice == JOB_MEDIA_BY_GROUP)
        r.p->labelOrGroup = Copy(t->group);
    r.p->autoLabel = t->autoLabel;
    r.p->reuse = t->reuse;
    // A number left over in the target doesn't count unless the minimum is switched on: 500 with
    // the switch at 1 gives 500, and with the switch at 0 gives 0.
    r.p->minimumMb = t->minimumSet == 1 ? t->minimumMb : 0;
    r.p->readOnly = t->readOnly;
    r.p->forceFirst = t->forceFirst;
    if (t->extensions != nullptr) {
        // The media extension is kept in the cookie of the device tree, so a tree must exist to
        // carry it. A target with extensions that allows any device therefore gets an empty tree,
        // not null.
        if (r.p->devices == nullptr && (r.p->devices = TreeNewFromPool(MemGetDefaultPoolId())) == nullptr)
            return 0;
        void* mediaTo = FindExt(t->extensions, BACKUP_TARGET_MEDIA_TO_EXT_MAGIC);
        if (mediaTo != nullptr &&
            !ListSetExtensionItem(reinterpret_cast<ListO**>(&r.p->devices->cookie), mediaTo))
            return 0;
        auto* force = static_cast<BackupTargetForceLocalDriveO*>(
            FindExt(t->extensions, BACKUP_TARGET_FORCE_LOCAL_DRIVE_MAGIC));
        if (force != nullptr) {
            r.p->forceLocal = force->force;
            ModuleTrace(32, 0, TRACE_LIBVERBOSE, "Setting force-local-drive flag to '%s'",
                        force->force ? "TRUE" : "FALSE");
        }
    }
    *out = r.take();
    return 1;
}

/* GuiConvertGuiBackupJobToJobDescription - the description of a backup form */
int32_t GuiConvertGuiBackupJobToJobDescription(JobDescriptionO** out, BackupArgsO* form) {
    if (out == nullptr || !ObjCheckType(form, BACKUP_ARGS_MAGIC))
        return 0;
    CurrentSets sets;
    bringToCurrent(sets, form->options, form->selections, form->schedule, form->target);
    ScopedObject<JobDescriptionO> d(newDescription(JOB_DESCRIPTION_BACKUP, form->title));
    ScopedObject<PhaseDescriptionO> phase(newPhase(JOB_PHASE_BACKUP));
    if (d.p == nullptr || phase.p == nullptr)
        return 0;
    // Borrowed from the converted selections, so it is valid as long as the sets are. The data
    // plug-in takes its own reference further down.
    TreeO* selectionTree = treeOfSelections(sets.selections.p);
    d.p->client = Copy(nodeName(FirstRoot(selectionTree)));
    // The result is ignored on purpose of the flow: with no plug-in selected the fields stay unset
    // and the conversion goes on. The call frees an existing name, so this relies on a new
    // description starting with null fields.
    JobGetPrimaryPlugin(&d.p->plugin, &d.p->pluginType, sets.selections.p);
    if (sets.sched() != nullptr)
        d.p->scheduleText = Copy(sets.sched()->text);

    // These fields must be set before the schedule, selection, target and options steps below,
    // which test them for null to decide between a named set and inline data.
    setIfText(phase.p->selectionSet, form->selectionSet);
    setIfText(phase.p->scheduleSet, form->scheduleSet);
    setIfText(phase.p->targetSet, form->targetSet);
    setIfText(d.p->optionsSet, form->optionsSet);
    if (!putCookieExtension(phase.p->plugins, FindExt(form->extensions, SELECTION_OPTIONS_SET_MAGIC)))
        return 0;
    // With neither a named set nor a schedule object the phase is left without a schedule, and the
    // conversion still succeeds.
    if (phase.p->scheduleSet == nullptr && sets.sched() != nullptr &&
        !JobCreateScheduleStanza(&phase.p->schedule, sets.sched()))
        return 0;

    ScopedObject<PluginDescriptionO> data(newPlugin(nullptr));
    if (data.p == nullptr)
        return 0;
    data.p->main = 1;
    // The plug-in options are attached even when the plug-in stays a placeholder for a named
    // selection set. A restore attaches them only together with a tree.
    if (form->pluginOptions != nullptr && ObjIncRefCount(form->pluginOptions) == 1)
        data.p->options = form->pluginOptions;
    if (FirstRoot(selectionTree) != nullptr && phase.p->selectionSet == nullptr) {
        JobGetPrimaryPlugin(&data.p->name, &data.p->type, sets.selections.p);
        if (ObjIncRefCount(selectionTree) == 1)
            data.p->tree = selectionTree;
        ModuleTrace(40, 0, TRACE_LIBVERBOSE, "Plug opts screen is %p", data.p->options);
    } else {
        ModuleTrace(41, 0, TRACE_LIBVERBOSE, "No details for data plugin (adding placeholder)");
    }
    // The data plug-in has to be in the list before verification and scripts are added around it.
    if (ListAddLastItem(phase.p->plugins, data.p) != 1)
        return 0;
    ModuleTrace(42, 0, TRACE_LIBVERBOSE, "Added main backup plugin to job description");

    if (phase.p->targetSet == nullptr && sets.targ() != nullptr) {
        MedMgrWriteMediaReqInfoO* media = nullptr;
        // The reference that comes back is handed to the phase as it is, so it needs no release
        // here.
        if (!JobMediaInfoCreate(&media, sets.targ()))
            return 0;
        phase.p->media = media;
    }
    if (d.p->optionsSet == nullptr) {
        // With no inline options the stanza call returns 0, the block is skipped and the job
        // simply has no options or extra plug-ins.
        if (JobCreateOptionsStanza(&d.p->options, sets.opts()) && sets.opts() != nullptr) {
            if (sets.opts()->verify == 1 && !JobAddVerifyPlugin(phase.p->plugins))
                return 0;
            if (!JobAddScriptPlugins(phase.p->plugins, sets.opts()))
                return 0;
            JobAddDuplicationPhase(d.p->phases, sets.opts());
        }
    } else {
        ModuleTrace(43, 0, TRACE_LIBVERBOSE, "Job uses advanced options set \"%s\"", d.p->optionsSet);
    }
    // The duplication phase, if there is one, is already in the list, so the backup phase goes in
    // at the front to run before it.
    if (ListAddFirstItem(d.p->phases, phase.p) != 1)
        return 0;
    auto* policy = static_cast<PolicyNameExtensionO*>(FindExt(form->extensions, POLICY_NAME_EXTENSION_MAGIC));
    // This comes after the client was read from the selection tree because the policy's client
    // replaces that name.
    if (policy != nullptr)
        hvjobs::SetText(d.p->client, policy->client);
    ModuleTrace(44, 0, TRACE_LIBVERBOSE, "Completed construction of job description");
    *out = d.take();
    return 1;
}

/* GuiConvertGuiRestoreJobToJobDescription - the description of a restore form */
int32_t GuiConvertGuiRestoreJobToJobDescription(JobDescriptionO** out, RestoreArgsO* form) {
    if (out == nullptr || !ObjCheckType(form, RESTORE_ARGS_MAGIC))
        return 0;
    CurrentSets sets;
    // A restore has no target set, hence the null; the media steps of the backup converter have no
    // counterpart here.
    bringToCurrent(sets, form->options, form->selections, form->schedule, nullptr);
    ScopedObject<JobDescriptionO> d(newDescription(JOB_DESCRIPTION_RESTORE, form->title));
    ScopedObject<PhaseDescriptionO> phase(newPhase(JOB_PHASE_RESTORE));
    if (d.p == nullptr || phase.p == nullptr)
        return 0;
    auto* selections = ObjCheckType(sets.selections.p, RESTORE_SELECTIONS_MAGIC)
                           ? static_cast<RestoreSelectionsO*>(sets.selections.p)
                           : nullptr;
    // Restore selections carry two trees: one with the things to restore, and one with the client
    // to restore them to.
    TreeO* tree = selections != nullptr ? selections->tree : nullptr;
    TreeNodeO* clientRoot = FirstRoot(selections != nullptr ? selections->clients : nullptr);
    TreeNodeO* selectedRoot = FirstRoot(tree);

    // The explicit target client wins over the client in the selected tree. With root "B" in the
    // client tree and root "A" in the selected tree, the job's client is "B"; without the client
    // tree it is "A".
    if (clientRoot != nullptr) {
        d.p->client = Copy(nodeName(clientRoot));
    } else {
        ModuleTrace(50, 0, TRACE_LIBVERBOSE, "No explicit target client was selected");
        if (selectedRoot != nullptr)
            d.p->client = Copy(nodeName(selectedRoot));
        else
            ModuleTrace(51, 0, TRACE_LIBNORMAL, "Unable to determine client machine");
    }
    if (clientRoot != nullptr && clientRoot->firstChild != nullptr)
        d.p->plugin = pluginNameOf(clientRoot->firstChild);
    // The type is read from the selected tree, even when the plug-in's name came from the client
    // tree.
    if (selectedRoot != nullptr && TreeData(selectedRoot->firstChild) != nullptr)
        d.p->pluginType = TreeData(selectedRoot->firstChild)->view.value;
    // The fallback must run before the data plug-in is filled, because that plug-in copies its
    // name from the description. If it finds nothing the name stays null and the conversion
    // continues.
    if (d.p->plugin == nullptr) {
        ModuleTrace(52, 0, TRACE_LIBVERBOSE, "No plugin explicitly selected");
        d.p->plugin = pluginFromBackupNode(tree);
    }
    if (sets.sched() != nullptr)
        d.p->scheduleText = Copy(sets.sched()->text);
    setIfText(phase.p->scheduleSet, form->scheduleSet);
    setIfText(phase.p->selectionSet, form->selectionSet);
    setIfText(d.p->optionsSet, form->optionsSet);
    if (phase.p->scheduleSet == nullptr && sets.sched() != nullptr &&
        !JobCreateScheduleStanza(&phase.p->schedule, sets.sched()))
        return 0;

    ScopedObject<PluginDescriptionO> data(newPlugin(nullptr));
    if (data.p == nullptr)
        return 0;
    data.p->main = 1;
    // A tree of the right type can only have come from the selections object, so that pointer is
    // known to be non-null inside this block.
    if (ObjCheckType(tree, TREE_MAGIC) && phase.p->selectionSet == nullptr) {
        data.p->name = Copy(d.p->plugin);
        data.p->type = d.p->pluginType;
        if (ObjIncRefCount(tree) == 1)
            data.p->tree = tree;
        if (selections->pluginOptions != nullptr && ObjIncRefCount(selections->pluginOptions) == 1)
            data.p->options = selections->pluginOptions;
    } else {
        ModuleTrace(53, 0, TRACE_LIBVERBOSE, "No details for data plugin (adding placeholder)");
    }
    if (ListAddLastItem(phase.p->plugins, data.p) != 1)
        return 0;
    if (d.p->optionsSet == nullptr) {
        // Restores take the scripts from the inline options but no verification or duplication,
        // even if those options are set.
        if (JobCreateOptionsStanza(&d.p->options, sets.opts()) &&
            !JobAddScriptPlugins(phase.p->plugins, sets.opts()))
            return 0;
    } else {
        ModuleTrace(54, 0, TRACE_LIBVERBOSE, "Using advanced options set \"%s\"", d.p->optionsSet);
    }
    if (ListAddLastItem(d.p->phases, phase.p) != 1)
        return 0;
    ModuleTrace(55, 0, TRACE_LIBVERBOSE, "Completed construction of job description");
    *out = d.take();
    return 1;
}

/* GuiConvertGuiBackupJobToJobRecord - a backup job record from its form */
int32_t GuiConvertGuiBackupJobToJobRecord(JobRecordO** out, BackupArgsO* form, int32_t legacy) {
    JobDescriptionO* description = nullptr;
    if (out == nullptr || !GuiConvertGuiBackupJobToJobDescription(&description, form))
        return 0;
    // From here on the record owns the description, so the explicit release is needed only when no
    // record could be made. Later failures release both through the scoped record.
    ScopedObject<JobRecordO> record(newRecord(JOB_TYPE_BACKUP, form, description));
    if (record.p == nullptr) {
        ObjRelease(&description);
        return 0;
    }
    // A legacy value of 1 also stores the older form beside the description, and failing to make
    // it fails the whole call. Other values leave the field unset.
    if (legacy == 1 && (record.p->legacyForm = legacyCopy(form)) == nullptr)
        return 0;
    *out = record.take();
    return 1;
}

/* GuiConvertGuiRestoreJobToJobRecord - a restore job record from its form */
int32_t GuiConvertGuiRestoreJobToJobRecord(JobRecordO** out, RestoreArgsO* form, int32_t legacy) {
    JobDescriptionO* description = nullptr;
    // The converter checks the form's type, so the job id and title can be read from it
    // afterwards.
    if (out == nullptr || !GuiConvertGuiRestoreJobToJobDescription(&description, form))
        return 0;
    ScopedObject<JobRecordO> record(newRecord(JOB_TYPE_RESTORE, form, description));
    if (record.p == nullptr) {
        ObjRelease(&description);
        return 0;
    }
    if (legacy == 1 && (record.p->legacyForm = legacyCopy(form)) == nullptr)
        return 0;
    *out = record.take();
    return 1;
}

} // extern "C"
