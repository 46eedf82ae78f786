/*
 * NAME
 *      jobform - job descriptions back to the GUI's forms; set objects in the shapes of
 *      older peers
 *
 * DESCRIPTION
 *      Set shapes. Peers up to 6999999 know ADVOPTIONS only as LEGACY_ADVOPTIONS (its first
 *      21 fields); peers up to 7009999 know SCHEDULE_ARGS and BACKUP_TARGET only without
 *      their trailing extension lists. A conversion makes a new object: common fields in
 *      order, texts copied, the target's device tree copied deep (the two objects never
 *      share it), newer fields 0 or null.
 *
 *      Forms. A backup form is rebuilt from the last backup phase, its data plug-in (the
 *      last with the main flag), its "Verify" and script plug-ins (a script before the
 *      data plug-in is the pre-script, one after it the post-script) and the last
 *      duplication phase. A restore form is rebuilt from the first restore phase. The form
 *      refers to the description's trees and plug-in options; everything else is new.
 */
#include "jobs/jobform.h"

#include <string.h>

#include "core/list.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/trace.h"
#include "core/tree.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "jobs/jobrecord.h"
#include "jobs/jobstanza.h"
#include "jobutil.h"

// Translates job data in two ways: single set objects between the current and the legacy layouts,
// and whole job descriptions into editable forms. JobConvertSetData picks the direction from the
// object's magic and the version, then hands over to toLegacy or toCurrent, which share the
// field-copying templates. The form functions check the input's type, create a form with its
// sub-objects, then fill it from the phase and plug-ins that phaseOfKind and pluginsOf find. A
// ScopedObject holds the form until filling succeeds, and the caller's out pointer is written only
// then. SetRestoreSelectionTreeInfo stores the view type that fillRestoreForm reads back from a
// selection tree.
HV_TRACE_MODULE("JOBLIB")

namespace {

using hv::ScopedObject;
using hvjobs::Copy;
using hvjobs::FindExt;
using hvjobs::FirstRoot;

/* ---- Set shapes ---- */

template <typename To, typename From> void copySchedule(To* to, const From* from) {
    to->type = from->type;
    to->hour = from->hour;
    to->minute = from->minute;
    to->day = from->day;
    to->month = from->month;
    to->year = from->year;
    to->method = from->method;
    to->unit = from->unit;
    to->count = from->count;
    // The sizes come from the destination, so the three arrays must have the same dimensions in
    // both layouts.
    memcpy(to->weeks, from->weeks, sizeof to->weeks);
    memcpy(to->days, from->days, sizeof to->days);
    memcpy(to->monthDays, from->monthDays, sizeof to->monthDays);
    to->lastDay = from->lastDay;
    to->text = Copy(from->text);
}

// Returns false when the device tree cannot be duplicated. The fields after it are then still
// unset, so the caller must discard the object.
template <typename To, typename From> bool copyTarget(To* to, const From* from) {
    to->anyDevice = from->anyDevice;
    // A null tree is skipped, not treated as a failure: a target without devices converts to one
    // without devices.
    if (from->devices != nullptr && !ObjDuplicate(reinterpret_cast<void**>(&to->devices), from->devices))
        return false;
    to->mediaChoice = from->mediaChoice;
    to->label = Copy(from->label);
    to->group = Copy(from->group);
    to->autoLabel = from->autoLabel;
    to->reuse = from->reuse;
    to->minimumSet = from->minimumSet;
    to->minimumMb = from->minimumMb;
    to->readOnly = from->readOnly;
    to->forceFirst = from->forceFirst;
    return true;
}

// Flags and numbers are assigned, while the six texts go through Copy so that the new object does
// not point into the old one. A field added to both layouts needs a line here, or it is lost in
// both directions.
template <typename To, typename From> void copyOptions(To* to, const From* from) {
    to->kind = from->kind;
    to->byGenerations = from->byGenerations;
    to->byTime = from->byTime;
    to->generations = from->generations;
    to->keepUnit = from->keepUnit;
    to->keepCount = from->keepCount;
    to->compression = from->compression;
    to->verify = from->verify;
    to->duplicate = from->duplicate;
    to->dupScheduleSet = Copy(from->dupScheduleSet);
    to->dupTargetSet = Copy(from->dupTargetSet);
    to->migrate = from->migrate;
    to->dupAsLongAsBackup = from->dupAsLongAsBackup;
    to->dupKeepUnit = from->dupKeepUnit;
    to->dupKeepCount = from->dupKeepCount;
    to->preScript = from->preScript;
    to->preScriptName = Copy(from->preScriptName);
    to->preScriptArgs = Copy(from->preScriptArgs);
    to->postScript = from->postScript;
    to->postScriptName = Copy(from->postScriptName);
    to->postScriptArgs = Copy(from->postScriptArgs);
}

bool hasItems(const ListO* list) {
    return ObjCheckType(list, LIST_MAGIC) && list->count > 0;
}

// Expects one of the three current magics. Whatever is not a schedule or a target is cast to
// AdvOptionsO in the default branch, so the test in JobConvertSetData has to let no other type
// through. Null means that the new object could not be made.
void* toLegacy(void* set, uint32_t magic) {
    switch (magic) {
    case SCHEDULE_ARGS_MAGIC: {
        auto* from = static_cast<ScheduleArgsO*>(set);
        auto* to = NewOf(LegacyScheduleArgsO, LEGACY_SCHEDULE_ARGS);
        if (to == nullptr)
            return nullptr;
        copySchedule(to, from);
        // The legacy layout has nowhere to put extensions. Losing them is traced as a warning, and
        // the conversion still succeeds.
        if (hasItems(from->extensions))
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "WARNING: Loosing extensions from schedule args");
        return to;
    }
    case BACKUP_TARGET_MAGIC: {
        auto* from = static_cast<BackupTargetO*>(set);
        auto* to = NewOf(LegacyBackupTargetO, LEGACY_BACKUP_TARGET);
        if (to == nullptr || !copyTarget(to, from)) {
            ObjRelease(&to);
            return nullptr;
        }
        if (hasItems(from->extensions))
            ModuleTrace(2, 0, TRACE_LIBNORMAL, "WARNING: Loosing extensions from BackupTarget args");
        return to;
    }
    default: {
        auto* from = static_cast<AdvOptionsO*>(set);
        auto* to = NewOf(LegacyAdvOptionsO, LEGACY_ADVOPTIONS);
        if (to == nullptr)
            return nullptr;
        copyOptions(to, from);
        if (hasItems(from->extensions))
            ModuleTrace(3, 0, TRACE_LIBNORMAL, "WARNING: Loosing extensions from AdvOptions");
        return to;
    }
    }
}

// The counterpart of toLegacy, with the same rule that the default branch takes any other magic
// for legacy options. The extension lists of the new objects are not filled, because the legacy
// layouts have none to copy from.
void* toCurrent(void* set, uint32_t magic) {
    switch (magic) {
    case LEGACY_SCHEDULE_ARGS_MAGIC: {
        auto* to = NewOf(ScheduleArgsO, SCHEDULE_ARGS);
        if (to != nullptr)
            copySchedule(to, static_cast<LegacyScheduleArgsO*>(set));
        return to;
    }
    case LEGACY_BACKUP_TARGET_MAGIC: {
        auto* to = NewOf(BackupTargetO, BACKUP_TARGET);
        // The failure path shares the return below with success, so it counts on ObjRelease, which
        // gets the pointer's address, to leave null in it.
        if (to != nullptr && !copyTarget(to, static_cast<LegacyBackupTargetO*>(set)))
            ObjRelease(&to);
        return to;
    }
    default: {
        auto* to = NewOf(AdvOptionsO, ADVOPTIONS);
        if (to != nullptr)
            copyOptions(to, static_cast<LegacyAdvOptionsO*>(set));
        return to;
    }
    }
}

/* ---- Finding the plug-ins of a phase ---- */

struct PhasePlugins {
    PluginDescriptionO* data = nullptr;
    PluginDescriptionO* verify = nullptr;
    PluginDescriptionO* pre = nullptr;
    PluginDescriptionO* post = nullptr;
};

// The comparison is exact and case-sensitive; a plug-in without a name matches nothing.
bool named(const PluginDescriptionO* plugin, const char* name) {
    return plugin->name != nullptr && strcmp(plugin->name, name) == 0;
}

// Makes two passes, because a script can be placed before or after the data plug-in only once the
// last main plug-in is known. With the list main A, script, main B, the first pass settles on B,
// so the second files the script as the pre-script. A single pass would have called it the
// post-script.
PhasePlugins pluginsOf(const PhaseDescriptionO* phase) {
    PhasePlugins found;
    // Without a valid list all four members stay null, which the form functions treat as a phase
    // they cannot use, since data is missing.
    if (!ObjCheckType(phase->plugins, LIST_MAGIC))
        return found;
    for (ListNodeO* node = phase->plugins->first; node != nullptr; node = node->next)
        if (ObjCheckType(node->item, PLUGIN_DESCRIPTION_MAGIC) &&
            static_cast<PluginDescriptionO*>(node->item)->main)
            found.data = static_cast<PluginDescriptionO*>(node->item);
    bool afterData = false;
    for (ListNodeO* node = phase->plugins->first; node != nullptr; node = node->next) {
        auto* plugin = static_cast<PluginDescriptionO*>(node->item);
        if (!ObjCheckType(plugin, PLUGIN_DESCRIPTION_MAGIC))
            continue;
        if (plugin == found.data)
            afterData = true;
        else if (named(plugin, "Verify"))
            found.verify = plugin;
        else if (named(plugin, "Script Plugin"))
            (afterData ? found.post : found.pre) = plugin;
    }
    return found;
}

/* The last phase of a kind (the first when first is set), or null. */
PhaseDescriptionO* phaseOfKind(const JobDescriptionO* d, int32_t kind, bool first) {
    PhaseDescriptionO* found = nullptr;
    // A description without a valid phase list gives an empty loop and so null, the same answer as
    // when no phase has the kind.
    for (ListNodeO* node = ObjCheckType(d->phases, LIST_MAGIC) ? d->phases->first : nullptr; node != nullptr;
         node = node->next) {
        auto* phase = static_cast<PhaseDescriptionO*>(node->item);
        if (ObjCheckType(phase, PHASE_DESCRIPTION_MAGIC) && phase->kind == kind) {
            found = phase;
            if (first)
                break;
        }
    }
    return found;
}

// Looks up an extension object in the list that hangs on another list's cookie. The result is
// borrowed; a caller that keeps it must store it through putExt or take a reference.
void* cookieExtension(const ListO* list, uint32_t kind) {
    return ObjCheckType(list, LIST_MAGIC) ? FindExt(list->cookie, kind) : nullptr;
}

// Adds a reference so that the form and the description can share an object and each release its
// own. Null comes back for a null object and also when the count could not be raised, so no
// pointer is stored without a reference behind it.
void* takeRef(void* object) {
    return object != nullptr && ObjIncRefCount(object) == 1 ? object : nullptr;
}

// A missing extension counts as success, which lets callers pass a lookup result straight in.
// False therefore means that an existing object could not be stored. The list is passed by address
// because the form's pointer itself may have to change.
bool putExt(ListO** list, void* object) {
    return object == nullptr || ListSetExtensionItem(list, object) == 1;
}

/* The script flag, name and arguments from a script plug-in's JOB_SCRIPT_SPEC. */
void readScript(const PluginDescriptionO* plugin, int32_t& flag, char*& name, char*& arguments) {
    if (plugin == nullptr)
        return;
    // The flag is set because the plug-in exists, even if its tree holds no script specification;
    // name and arguments then keep the values they had.
    flag = 1;
    auto* spec = static_cast<JobScriptSpecO*>(TreeFirstObject(plugin->tree));
    if (ObjCheckType(spec, JOB_SCRIPT_SPEC_MAGIC)) {
        hvjobs::SetText(name, spec->name);
        hvjobs::SetText(arguments, spec->arguments);
    }
}

// The result is always true, so callers need not test it.
bool readOptions(AdvOptionsO* options, const JobDescriptionO* d, const PhasePlugins& plugins) {
    // The stanza has to be read first: the plug-ins found in the phase then have the last word on
    // verify and the scripts. Verify is overwritten in both directions, while the script fields
    // change only if a script plug-in is present.
    JobReadOptionsStanza(options, d->options);
    options->verify = plugins.verify != nullptr;
    readScript(plugins.pre, options->preScript, options->preScriptName, options->preScriptArgs);
    readScript(plugins.post, options->postScript, options->postScriptName, options->postScriptArgs);
    return true;
}

/* The target rebuilt from a phase's media requirements. */
bool targetFromMedia(BackupTargetO* t, const MedMgrWriteMediaReqInfoO* r) {
    // A device tree without a root names no device, so it becomes the any-device choice. Otherwise
    // the form shares the phase's tree through a reference.
    if (FirstRoot(r->devices) != nullptr)
        t->devices = static_cast<TreeO*>(takeRef(r->devices));
    else
        t->anyDevice = 1;
    t->mediaChoice = r->mediaChoice;
    // One field of the requirements carries either a label or a group, and the media choice
    // decides which. For any other choice both texts of the target stay unset.
    if (r->mediaChoice == JOB_MEDIA_BY_LABEL)
        t->label = Copy(r->labelOrGroup);
    else if (r->mediaChoice == JOB_MEDIA_BY_GROUP)
        t->group = Copy(r->labelOrGroup);
    t->autoLabel = r->autoLabel;
    t->reuse = r->reuse;
    // The requirements have no separate switch for the minimum; zero stands for none. A value of
    // 500 gives minimumSet 1 and minimumMb 500, while 0 leaves both fields as they were created.
    if (r->minimumMb != 0) {
        t->minimumSet = 1;
        t->minimumMb = r->minimumMb;
    }
    t->readOnly = r->readOnly;
    t->forceFirst = r->forceFirst;
    if (r->forceLocal == 1) {
        ModuleTrace(10, 0, TRACE_LIBVERBOSE, "Creating target args with force-local-drive extension");
        ScopedObject<BackupTargetForceLocalDriveO> force(
            NewOf(BackupTargetForceLocalDriveO, BACKUP_TARGET_FORCE_LOCAL_DRIVE));
        if (force.p == nullptr)
            return false;
        force.p->force = 1;
        if (!putExt(&t->extensions, force.p))
            return false;
    }
    // This extension travels on the cookie of the device tree, so it is looked up even if the tree
    // has no root and the any-device branch was taken.
    void* mediaTo = ObjCheckType(r->devices, TREE_MAGIC)
                        ? FindExt(r->devices->cookie, BACKUP_TARGET_MEDIA_TO_EXT_MAGIC)
                        : nullptr;
    return putExt(&t->extensions, mediaTo);
}

// Creates the form with all four sub-objects in place, so that fillBackupForm can write through
// them without null checks. If one is missing, the return leaves the unfinished form with its
// holder instead of handing it out.
BackupArgsO* newBackupForm(const JobDescriptionO* d, const char* server, int32_t jobId) {
    ScopedObject<BackupArgsO> form(NewOf(BackupArgsO, BACKUP_ARGS));
    if (form.p == nullptr)
        return nullptr;
    form.p->title = Copy(d->title);
    form.p->server = Copy(server);
    form.p->jobId = jobId;
    form.p->selections = NewOf(BackupSelectionsO, BACKUP_SELECTIONS);
    form.p->target = NewOf(BackupTargetO, BACKUP_TARGET);
    form.p->schedule = NewOf(ScheduleArgsO, SCHEDULE_ARGS);
    form.p->options = NewOf(AdvOptionsO, ADVOPTIONS);
    if (form.p->selections == nullptr || form.p->target == nullptr || form.p->schedule == nullptr ||
        form.p->options == nullptr)
        return nullptr;
    return form.take();
}

// Each part of the form comes either from a named set, where only the name is copied, or from the
// description itself, when the name is null. False means that the form is incomplete and must be
// dropped by the caller.
bool fillBackupForm(BackupArgsO* form, JobDescriptionO* d) {
    PhaseDescriptionO* phase = phaseOfKind(d, JOB_PHASE_BACKUP, false);
    PhaseDescriptionO* duplication = phaseOfKind(d, JOB_PHASE_DUPLICATION, false);
    PhasePlugins plugins = phase != nullptr ? pluginsOf(phase) : PhasePlugins{};
    // Both are required: without a data plug-in there is neither a selection tree nor plug-in
    // options to show.
    if (phase == nullptr || plugins.data == nullptr)
        return false;
    form->selectionSet = Copy(phase->selectionSet);
    form->targetSet = Copy(phase->targetSet);
    form->scheduleSet = Copy(phase->scheduleSet);
    form->optionsSet = Copy(d->optionsSet);
    auto* selectionOptions =
        static_cast<SelectionOptionsSetO*>(cookieExtension(phase->plugins, SELECTION_OPTIONS_SET_MAGIC));
    if (!putExt(&form->extensions, selectionOptions))
        return false;
    // With a named set the tree stays unset, so the form does not carry a second selection beside
    // the name.
    if (phase->selectionSet == nullptr)
        form->selections->tree = static_cast<TreeO*>(takeRef(plugins.data->tree));
    if (phase->targetSet == nullptr && ObjCheckType(phase->media, MEDMGR_WRITE_MEDIA_REQ_INFO_MAGIC) &&
        !targetFromMedia(static_cast<BackupTargetO*>(form->target),
                         static_cast<MedMgrWriteMediaReqInfoO*>(phase->media)))
        return false;
    if (phase->scheduleSet == nullptr)
        JobReadScheduleStanza(static_cast<ScheduleArgsO*>(form->schedule), phase->schedule, d);
    if (d->optionsSet == nullptr) {
        auto* options = static_cast<AdvOptionsO*>(form->options);
        readOptions(options, d, plugins);
        // Must follow readOptions: the duplication phase's own set names are applied on top of
        // what the options stanza supplied. Without such a phase the stanza's values stand.
        if (duplication != nullptr) {
            hvjobs::SetText(options->dupScheduleSet, duplication->scheduleSet);
            hvjobs::SetText(options->dupTargetSet, duplication->targetSet);
            if (!putExt(&options->extensions,
                        cookieExtension(duplication->plugins, DUPLICATION_TARGET_EXTENSION_MAGIC)))
                return false;
        }
    }
    // Plug-in options are attached only if no selection options set is named. An extension that
    // exists but has an empty name counts as unnamed, so the options are still attached.
    if (selectionOptions == nullptr || !hvjobs::HasText(selectionOptions->name))
        form->pluginOptions = takeRef(plugins.data->options);
    return true;
}

// Same pattern as newBackupForm, with three sub-objects, as a restore has no target to fill in.
RestoreArgsO* newRestoreForm(const JobDescriptionO* d, const char* server, int32_t jobId) {
    ScopedObject<RestoreArgsO> form(NewOf(RestoreArgsO, RESTORE_ARGS));
    if (form.p == nullptr)
        return nullptr;
    form.p->title = Copy(d->title);
    form.p->server = Copy(server);
    form.p->jobId = jobId;
    form.p->selections = NewOf(RestoreSelectionsO, RESTORE_SELECTIONS);
    form.p->schedule = NewOf(ScheduleArgsO, SCHEDULE_ARGS);
    form.p->options = NewOf(AdvOptionsO, ADVOPTIONS);
    if (form.p->selections == nullptr || form.p->schedule == nullptr || form.p->options == nullptr)
        return nullptr;
    return form.take();
}

// Builds a tree with a single root that shows the client's name, the form in which the restore
// selections hold their clients. Null means failure; the caller must not ask for a tree when there
// is no client.
TreeO* clientTree(const char* client) {
    ScopedObject<GuiTreeDataO> data(NewOf(GuiTreeDataO, GUI_TREE_DATA));
    ScopedObject<TreeO> tree(TreeNewFromPool(MemGetDefaultPoolId()));
    if (data.p == nullptr || tree.p == nullptr)
        return nullptr;
    data.p->view.value = 2;
    data.p->view.text = Copy(client);
    return TreeAddRootItem(data.p, tree.p) != nullptr ? tree.take() : nullptr;
}

bool fillRestoreForm(RestoreArgsO* form, JobDescriptionO* d) {
    PhaseDescriptionO* phase = phaseOfKind(d, JOB_PHASE_RESTORE, true);
    PhasePlugins plugins = phase != nullptr ? pluginsOf(phase) : PhasePlugins{};
    if (phase == nullptr || plugins.data == nullptr)
        return false;
    form->selectionSet = Copy(phase->selectionSet);
    form->scheduleSet = Copy(phase->scheduleSet);
    form->optionsSet = Copy(d->optionsSet);
    RestoreSelectionsO* selections = form->selections;
    if (phase->selectionSet == nullptr) {
        selections->tree = static_cast<TreeO*>(takeRef(plugins.data->tree));
        selections->pluginOptions = takeRef(plugins.data->options);
        // Having no client is allowed and leaves the clients tree unset. Only a client whose tree
        // could not be built makes the form fail.
        if (d->client != nullptr && (selections->clients = clientTree(d->client)) == nullptr)
            return false;
        // Reads what SetRestoreSelectionTreeInfo stores on a tree's cookie. If it is absent, the
        // view type keeps its initial value and the form is still produced.
        auto* view = static_cast<JobRestoreViewDetailsO*>(
            ObjCheckType(plugins.data->tree, TREE_MAGIC)
                ? FindExt(plugins.data->tree->cookie, JOB_RESTORE_VIEW_DETAILS_MAGIC)
                : nullptr);
        if (view != nullptr)
            selections->viewType = view->viewType;
        else
            ModuleTrace(20, 0, TRACE_LIBVERBOSE, "No restore view details extension on selection tree");
    }
    if (phase->scheduleSet == nullptr)
        JobReadScheduleStanza(static_cast<ScheduleArgsO*>(form->schedule), phase->schedule, d);
    if (d->optionsSet == nullptr)
        readOptions(static_cast<AdvOptionsO*>(form->options), d, plugins);
    return true;
}

} // namespace

extern "C" {

/* JobConvertSetData - a set object in the shape a peer of the version expects */
void* JobConvertSetData(void* set, int32_t version) {
    uint32_t magic = 0;
    if (set == nullptr || !ObjGetMagic(set, &magic))
        return nullptr;
    bool convert = false;
    // Version 0 asks for the current layout; any other value is a peer's version and can only lead
    // to a legacy one. For version 7005000 a schedule is converted, since it is not above 7009999,
    // but advanced options are passed on as they are, being past 6999999.
    if (version != 0) {
        convert = (magic == ADVOPTIONS_MAGIC && version <= JOB_LEGACY_ADVOPTIONS_VERSION) ||
                  ((magic == SCHEDULE_ARGS_MAGIC || magic == BACKUP_TARGET_MAGIC) &&
                   version <= JOB_LEGACY_SCHEDULE_VERSION);
        if (convert)
            return toLegacy(set, magic);
    } else {
        convert = magic == LEGACY_ADVOPTIONS_MAGIC || magic == LEGACY_SCHEDULE_ARGS_MAGIC ||
                  magic == LEGACY_BACKUP_TARGET_MAGIC;
        if (convert)
            return toCurrent(set, magic);
    }
    // Reached when the object already has a suitable shape or is of a type that has no legacy
    // layout. The same object is returned, so changes made to it are seen by its other holders.
    return takeRef(set);
}

/* GuiConvertJobDescriptionToGuiBackupJob - the backup form of a description */
int32_t GuiConvertJobDescriptionToGuiBackupJob(BackupArgsO** out, JobDescriptionO* description,
                                               const char* server, int32_t jobId) {
    // The type check also covers the record variants below, which pass their description on
    // without testing it.
    if (out == nullptr || !ObjCheckType(description, JOB_DESCRIPTION_MAGIC))
        return 0;
    ScopedObject<BackupArgsO> form(newBackupForm(description, server, jobId));
    if (form.p == nullptr || !fillBackupForm(form.p, description))
        return 0;
    *out = form.take();
    return 1;
}

/* GuiConvertJobRecordToGuiBackupJob - the backup form of a record */
int32_t GuiConvertJobRecordToGuiBackupJob(BackupArgsO** out, JobRecordO* record, const char* server) {
    if (out == nullptr || !ObjCheckType(record, JOB_RECORD_MAGIC))
        return 0;
    ScopedObject<BackupArgsO> form;
    // Success here proves that the record's description is valid, which the access to its client
    // further down depends on.
    if (!GuiConvertJobDescriptionToGuiBackupJob(form.out(), record->description, server, record->jobId))
        return 0;
    void* policy = FindExt(record->extensions, POLICY_NAME_EXTENSION_MAGIC);
    // The client extension is added only together with a policy name; a record without one gives
    // the same form as its bare description. If either cannot be stored, the whole form is dropped
    // and out stays untouched.
    if (policy != nullptr) {
        ScopedObject<BackupClientExtensionO> client(NewOf(BackupClientExtensionO, BACKUP_CLIENT_EXTENSION));
        if (client.p == nullptr)
            return 0;
        client.p->client = Copy(record->description->client);
        if (!putExt(&form.p->extensions, policy) || !putExt(&form.p->extensions, client.p))
            return 0;
    }
    *out = form.take();
    return 1;
}

/* GuiConvertJobDescriptionToGuiRestoreJob - the restore form of a description */
int32_t GuiConvertJobDescriptionToGuiRestoreJob(RestoreArgsO** out, JobDescriptionO* description,
                                                const char* server, int32_t jobId) {
    if (out == nullptr || !ObjCheckType(description, JOB_DESCRIPTION_MAGIC))
        return 0;
    ScopedObject<RestoreArgsO> form(newRestoreForm(description, server, jobId));
    if (form.p == nullptr || !fillRestoreForm(form.p, description))
        return 0;
    *out = form.take();
    return 1;
}

/* GuiConvertJobRecordToGuiRestoreJob - the restore form of a record */
int32_t GuiConvertJobRecordToGuiRestoreJob(RestoreArgsO** out, JobRecordO* record, const char* server) {
    if (out == nullptr || !ObjCheckType(record, JOB_RECORD_MAGIC))
        return 0;
    // Unlike the backup variant, nothing is added from the record except its job number.
    return GuiConvertJobDescriptionToGuiRestoreJob(out, record->description, server, record->jobId);
}

/* SetRestoreSelectionTreeInfo - records the restore view type in the tree's extension list */
int32_t SetRestoreSelectionTreeInfo(TreeO* tree, int32_t viewType) {
    if (!ObjCheckType(tree, TREE_MAGIC)) {
        ModuleTrace(30, 0, TRACE_LIBNORMAL, "No selection tree - cannot set restore selection tree info");
        return 0;
    }
    // A null cookie is accepted, as the list can be started below. Any other object there belongs
    // to someone else, and treating it as a list would corrupt it, so the call refuses.
    if (tree->cookie != nullptr && !ObjCheckType(tree->cookie, LIST_MAGIC)) {
        ModuleTrace(31, 0, TRACE_LIBNORMAL,
                    "Cannot set selection tree info - tree allready has a cookie that is not a list");
        return 0;
    }
    ScopedObject<JobRestoreViewDetailsO> view(NewOf(JobRestoreViewDetailsO, JOB_RESTORE_VIEW_DETAILS));
    if (view.p == nullptr)
        return 0;
    view.p->viewType = viewType;
    // The cookie is passed by address so that a newly started list ends up on the tree itself,
    // where fillRestoreForm looks for it.
    if (!ListSetExtensionItem(reinterpret_cast<ListO**>(&tree->cookie), view.p))
        return 0;
    ModuleTrace(32, 0, TRACE_LIBVERBOSE, "Set restore selection tree info. View type is %ld", long(viewType));
    return 1;
}

} // extern "C"
