/*
 * NAME
 *      guijob - checks of backup and restore jobs and saved selection sets before use
 *
 * DESCRIPTION
 *      The options screen is the plug-in's: its item tree holds SCREEN_ITEMs whose
 *      dependency lists the plug-in attached. The first dependency not met decides; items
 *      that are neither check boxes nor radio buttons are never checked, whatever they
 *      carry. The local-drive rule is applied last so that its text replaces the
 *      duplication text when both fail: it is the one the user must act on first.
 */
#include "gui/guijob.h"

#include <string.h>

#include <string>

#include "core/cfg.h"
#include "core/list.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "core/treewalk.h"
#include "gui/guipit.h"
#include "hv/tracemodule.h"
#include "jobs/jobrecord.h"
#include "jobs/jobstanza.h"
#include "plugin/plgpath.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"

// Decides whether a job may run and whether a saved selection can still be used, answering 1 for
// yes and 0 for no. GuiValidateJob reduces a backup or restore to a JobView, which the walk over
// the screen's tree carries as its cookie and through which a failure comes back. Backups alone
// then go through the duplication and drive rules. GuiCheckSavedJob hands a backup's selections to
// GuiCheckSavedSet, which may also rewrite the set in place, so a caller should expect its tree to
// differ afterwards.
HV_TRACE_MODULE("GUILIB")

namespace {

constexpr int32_t kCheckBox = 9;
constexpr int32_t kRadioButton = 11;
constexpr int32_t kFileSystemPlugin = 1099000;

/* The job as the dependency checks see it. */
struct JobView {
    // Stays false for a restore, which makes a TypeArchive dependency count as met whatever its
    // flag.
    bool backup = false;
    const char* selectionSet = nullptr;
    const AdvOptionsO* options = nullptr;
    // Null means nothing failed. An empty string is still a failure, one whose dependency carries
    // no message, so test the pointer and not the text.
    const char* failed = nullptr; /* message of the first dependency not met */
};

/* dependencyMet - whether one DEPENDANCY of a selected item holds for the job */
bool dependencyMet(const DependancyO* dependency, const JobView& job) {
    const char* name = dependency->first != nullptr ? dependency->first : "";
    // The flag gives the wanted state, not whether the dependency matters: with flag 0,
    // SelectionSet holds only while the job has no selection set, and a job that names one fails
    // it.
    const bool required = dependency->flag != 0;
    if (strcmp(name, "SelectionSet") == 0)
        return (job.selectionSet != nullptr) == required;
    if (strcmp(name, "TypeArchive") == 0) {
        if (!job.backup) {
            ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Unknown job type");
            return true;
        }
        // A backup without usable options counts as not archiving, so it fails a dependency with a
        // nonzero flag and meets one with flag 0.
        const bool archives = job.options != nullptr && job.options->kind == 1;
        return archives == required;
    }
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Unknown dependancy '%s'", name);
    // An unrecognised or missing name never blocks a job; it is only traced.
    return true;
}

// The type number and the magic of typePart must agree before the cast, since the two kinds keep
// their selected field in different structures. A mismatch reads as not selected.
bool itemSelected(const ScreenItemO* item) {
    if (item->type == kCheckBox && ObjCheckType(item->typePart, SELECTION_ITEM_MAGIC))
        return static_cast<const SelectionItemO*>(item->typePart)->selected == 1;
    if (item->type == kRadioButton && ObjCheckType(item->typePart, RADIO_BUTTON_MAGIC))
        return static_cast<const RadioButtonO*>(item->typePart)->selected == 1;
    return false;
}

// Tree walk callback. Nodes that hold something other than a screen item are passed over and the
// walk goes on below them.
int32_t checkItem(void* cookie, TreeNodeO* node) {
    auto* job = static_cast<JobView*>(cookie);
    if (!ObjCheckType(node->object, SCREEN_ITEM_MAGIC))
        return TREE_WALK_CONTINUE;
    const auto* item = static_cast<const ScreenItemO*>(node->object);
    if (!ObjCheckType(item->dependencies, LIST_MAGIC) ||
        (item->type != kCheckBox && item->type != kRadioButton) || !itemSelected(item))
        return TREE_WALK_CONTINUE;
    for (ListNodeO* entry = item->dependencies->first; entry != nullptr; entry = entry->next) {
        if (!ObjCheckType(entry->item, DEPENDANCY_MAGIC))
            continue;
        const auto* dependency = static_cast<const DependancyO*>(entry->item);
        if (!dependencyMet(dependency, *job)) {
            // The text is borrowed from the dependency, so it is valid only while the screen
            // lives; GuiValidateJob copies it before returning.
            job->failed = dependency->second != nullptr ? dependency->second : "";
            return TREE_WALK_ABORT;
        }
    }
    return TREE_WALK_CONTINUE;
}

/* flagged - whether the extension list holds an item of the kind with its first field true */
bool flagged(ListO* extensions, uint32_t kind) {
    void* item = nullptr;
    if (!ObjCheckType(extensions, LIST_MAGIC) || ListGetExtensionItem(&item, extensions, kind) != 1 ||
        item == nullptr)
        return false;
    // Reads the item as a bare int32_t, so this works only for kinds whose structure begins with
    // that field. The value is taken before the release, after which the item may be gone.
    const bool set = *static_cast<const int32_t*>(item) != 0;
    ObjRelease(&item);
    return set;
}

std::string duplicationText() {
    struct Line {
        const char* text;
        int32_t id;
        const char* after;
    };
    static const Line lines[] = {
        {"A target set must be selected for the duplication phase.", 792, "\n"},
        {"The 'Any device' target set may not be used", 793, "\n\n"},
        {"It is recommended that the same drives are selected for ALL duplication jobs.", 794, "\n"},
        {"For example, in a 4 drive library select drives 3 and 4 in the duplication target set.", 795, "\n"},
        {"This will leave drives 1 and 2 available for the original backups and 3 and 4 for the copies.", 796,
         "\n"},
        {"This will avoid deadlocks when running many duplication jobs at the same time.", 797, ""},
    };
    std::string text;
    // Each line brings its own separator: the second ends in a blank line that sets the rule apart
    // from the advice, and the last adds nothing.
    for (const Line& line : lines)
        text += std::string(LocaleGetStaticString(line.text, line.id)) + line.after;
    return text;
}

char* poolCopy(const std::string& text) {
    return StrDuplicateIntoPool(text.c_str(), MemGetDefaultPoolId());
}

// Gives null for a missing node as well as for one holding another kind of object, so callers can
// pass a first child unchecked.
GuiTreeDataO* nodeData(TreeNodeO* node) {
    return node != nullptr && ObjCheckType(node->object, GUI_TREE_DATA_MAGIC)
               ? static_cast<GuiTreeDataO*>(node->object)
               : nullptr;
}

} // namespace

extern "C" {

// Returns 1 when the job may run. On 0, *text holds a pool copy of the reason if a rule failed,
// but is left untouched when the job or its screen has the wrong type, so the caller must set it
// to null beforehand.
int32_t GuiValidateJob(void* job, char** text) {
    if (text == nullptr)
        return 0;
    JobView view;
    PlgScreenO* screen = nullptr;
    bool hasScreen = false;
    BackupArgsO* backup = nullptr;
    if (ObjCheckType(job, BACKUP_ARGS_MAGIC)) {
        backup = static_cast<BackupArgsO*>(job);
        view.backup = true;
        view.selectionSet = backup->selectionSet;
        view.options = ObjCheckType(backup->options, ADVOPTIONS_MAGIC)
                           ? static_cast<AdvOptionsO*>(backup->options)
                           : nullptr;
        // Kept apart from screen so that options of the wrong type are refused, while a job with
        // no options at all skips the dependency checks.
        hasScreen = backup->pluginOptions != nullptr;
        screen = ObjCheckType(backup->pluginOptions, PLG_SCREEN_MAGIC)
                     ? static_cast<PlgScreenO*>(backup->pluginOptions)
                     : nullptr;
    } else if (ObjCheckType(job, RESTORE_ARGS_MAGIC)) {
        auto* restore = static_cast<RestoreArgsO*>(job);
        view.selectionSet = restore->selectionSet;
        RestoreSelectionsO* selections =
            ObjCheckType(restore->selections, RESTORE_SELECTIONS_MAGIC) ? restore->selections : nullptr;
        hasScreen = selections != nullptr && selections->pluginOptions != nullptr;
        screen = hasScreen && ObjCheckType(selections->pluginOptions, PLG_SCREEN_MAGIC)
                     ? static_cast<PlgScreenO*>(selections->pluginOptions)
                     : nullptr;
    } else {
        return 0;
    }
    if (hasScreen) {
        if (screen == nullptr || !ObjCheckType(screen->tree, TREE_MAGIC))
            return 0;
        // The walk's own result is not needed: checkItem records a failure in view.failed before
        // it aborts.
        TreeWalk(screen->tree, checkItem, &view, 0);
        if (view.failed != nullptr) {
            *text = poolCopy(view.failed);
            return 0;
        }
    }
    if (backup == nullptr)
        return 1;

    int32_t result = 1;
    int32_t targetless = 0;
    // Starts at 0 and defaults to 0, so a duplicating job needs a target set unless the
    // configuration says otherwise.
    CfgGetBoolean(&targetless, "gui.cfg", "Jobs", "Targetless Duplicates", 0);
    if (view.options != nullptr && view.options->duplicate == 1 && view.options->dupTargetSet == nullptr &&
        !targetless) {
        *text = poolCopy(duplicationText());
        result = 0;
    }
    auto* target = ObjCheckType(backup->target, BACKUP_TARGET_MAGIC)
                       ? static_cast<BackupTargetO*>(backup->target)
                       : nullptr;
    // Both sides must speak: the plug-in's screen disallows local drives and the chosen target
    // forces one. Either flag alone lets the job pass.
    if (screen != nullptr &&
        flagged(static_cast<ListO*>(screen->userData), BACKUP_TARGET_DISALLOW_LOCAL_DRIVE_MAGIC) &&
        target != nullptr && flagged(target->extensions, BACKUP_TARGET_FORCE_LOCAL_DRIVE_MAGIC)) {
        // Releases the duplication text if it was written. When it was not, this frees whatever
        // the caller left in *text, which must therefore be null or a pool string.
        MemFree(text);
        *text = poolCopy(LocaleGetStaticString(
            "Backups for the selected plugin type cannot be targetted to local drives.", 6312));
        result = 0;
    }
    return result;
}

// Returns 0 only for a backup set whose tree is malformed; null or another kind of object passes
// with 1.
int32_t GuiCheckSavedSet(void* set) {
    if (!ObjCheckType(set, BACKUP_SELECTIONS_MAGIC)) {
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Not a backup set");
        return 1;
    }
    auto* selections = static_cast<BackupSelectionsO*>(set);
    TreeNodeO* client = ObjCheckType(selections->tree, TREE_MAGIC) ? selections->tree->first : nullptr;
    TreeNodeO* plugin = client != nullptr ? client->firstChild : nullptr;
    // The tree must have exactly one client with exactly one plug-in beneath it, both carrying
    // tree data. The client's data is tested first because that also proves client is not null
    // before its next is read.
    if (nodeData(client) == nullptr || client->next != nullptr || plugin == nullptr ||
        plugin->next != nullptr || nodeData(plugin) == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Badly formulated set");
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "%s = GuiCheckSavedSet", "FALSE");
        return 0;
    }
    GuiTreeDataO* pluginData = nodeData(plugin);
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Plugin node type %ld", static_cast<long>(pluginData->view.value));
    // The node is converted only if the client has the file system plug-in; otherwise the set
    // keeps its old type and still passes.
    if ((pluginData->view.value == 1000000 || pluginData->view.value == 1004000) &&
        GuiPitHasClientPlugin(nodeData(client)->view.text, kFileSystemPlugin)) {
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Converting plugin node");
        pluginData->view.value = kFileSystemPlugin;
        // Copied before the old text is freed, so a failed allocation leaves the previous name in
        // place, though the type has already changed.
        char* name = StrDuplicateIntoPool("File System", MemGetDefaultPoolId());
        if (name != nullptr) {
            MemFree(&pluginData->view.text);
            pluginData->view.text = name;
        }
        // Only the plug-in's first child is looked at. A node of type 1000001 named "/" becomes
        // 1000002, while one named "/home" keeps its type.
        GuiTreeDataO* root = nodeData(plugin->firstChild);
        if (root != nullptr && root->view.value == 1000001 && root->view.text != nullptr &&
            strcmp(root->view.text, "/") == 0) {
            ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Converting root node to mount point");
            root->view.value = 1000002;
        }
    }
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "%s = GuiCheckSavedSet", "TRUE");
    return 1;
}

int32_t GuiCheckSavedJob(void* job) {
    if (ObjCheckType(job, RESTORE_ARGS_MAGIC))
        return 1;
    if (!ObjCheckType(job, BACKUP_ARGS_MAGIC))
        return 0;
    auto* backup = static_cast<BackupArgsO*>(job);
    // A backup with no selections has nothing to check and passes; selections of another kind also
    // pass, by GuiCheckSavedSet's own rule.
    return backup->selections == nullptr ? 1 : GuiCheckSavedSet(backup->selections);
}

} // extern "C"
