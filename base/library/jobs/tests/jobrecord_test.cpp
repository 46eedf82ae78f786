// Backup and restore forms into job records and descriptions, and back into forms.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/list.h"
#include "core/objwrappers.h"
#include "jobforms.h"
#include "jobtest.h"
#include "jobutil.h"

namespace {

using hvjobs::FindExt;
using jobtest::str;

// Turns backup and restore forms into job records and descriptions and back, checking what each
// step keeps, drops or shares. A form becomes a description with a list of phases, and a phase
// holds its plug-ins in running order next to its schedule and media requirements. Some extensions
// travel in the cookies of lists and trees instead of in fields. The helpers hand out borrowed
// pointers into a description, so a test releases the description after its last look at them.
class JobRecord : public jobtest::JobTest {
protected:
    JobRecord() { traceLevel_ = TRACE_LIBVERBOSE; }
};

// Counts from 1, so phaseAtHeld(d, 2) follows one link and a number past the end gives null. The
// pointer is borrowed and stays good while the description keeps the phase; the cast checks no
// kind.
PhaseDescriptionO* phaseAtHeld(JobDescriptionO* d, int n) {
    int i = 1;
    for (ListNodeO* node = d->phases->first; node != nullptr; node = node->next, i++)
        if (i == n)
            return static_cast<PhaseDescriptionO*>(node->item);
    return nullptr;
}

// Gathers the item pointers in list order, so a test can check running order by index. No
// references are taken, so an entry is good only while the phase keeps that plug-in.
std::vector<PluginDescriptionO*> pluginsOf(PhaseDescriptionO* phase) {
    std::vector<PluginDescriptionO*> plugins;
    for (ListNodeO* node = phase->plugins->first; node != nullptr; node = node->next)
        plugins.push_back(static_cast<PluginDescriptionO*>(node->item));
    return plugins;
}

// Settles the empty cases first, so strcmp never sees null: "" against null is equal, "Weekends"
// against null is not.
bool sameText(const char* a, const char* b) {
    /* A set name that is an empty text is no set: both spell "none". */
    return (a == nullptr || a[0] == '\0') ? (b == nullptr || b[0] == '\0')
                                          : (b != nullptr && strcmp(a, b) == 0);
}

TEST_F(JobRecord, InlineOptionsGiveTheBackupPhaseFirstWithItsPluginsInRunningOrder) {
    BackupArgsO* form = jobtest::backupForm();
    JobDescriptionO* d = nullptr;
    ASSERT_EQ(GuiConvertGuiBackupJobToJobDescription(&d, form), 1);
    EXPECT_EQ(d->kind, JOB_DESCRIPTION_BACKUP);
    EXPECT_EQ(d->flag, 1);
    EXPECT_EQ(str(d->title), "Nightly etc");
    EXPECT_EQ(str(d->client), "alpha");
    EXPECT_EQ(str(d->plugin), "Unix Files");
    EXPECT_EQ(d->pluginType, jobtest::kPluginNodeType);
    EXPECT_EQ(str(d->scheduleText), "Nightly");
    EXPECT_EQ(d->optionsSet, nullptr);
    ASSERT_NE(d->options, nullptr);
    EXPECT_EQ(str(d->options->title), "Phase Options");
    ASSERT_EQ(d->phases->count, 2);

    PhaseDescriptionO* backup = phaseAtHeld(d, 1);
    EXPECT_EQ(backup->kind, JOB_PHASE_BACKUP);
    EXPECT_EQ(backup->flag, 1);
    EXPECT_EQ(backup->scheduleSet, nullptr); /* the empty name counts as none */
    ASSERT_NE(backup->schedule, nullptr);
    EXPECT_EQ(str(jobtest::firstValue(backup->schedule, "Repeat Method")), "Days Of Week");
    std::vector<PluginDescriptionO*> plugins = pluginsOf(backup);
    ASSERT_EQ(plugins.size(), 4u);
    // The data plug-in sits between the scripts with the verify right after it. Both script
    // entries have the same name, so runsAfter tells them apart: 0 at index 0, 1 at index 3.
    const char* names[] = {"Script Plugin", "Unix Files", "Verify", "Script Plugin"};
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(str(plugins[i]->name), names[i]) << i;
        EXPECT_EQ(plugins[i]->main, i == 1 ? 1 : 0) << i;
        EXPECT_EQ(plugins[i]->runsAfter, i == 3 ? 1 : 0) << i;
    }
    // Pointer equality is meant: the description shares the form's tree and plug-in options and
    // does not copy them, so a change made through one shows in the other.
    EXPECT_EQ(plugins[1]->tree, form->selections->tree);
    EXPECT_EQ(plugins[1]->options, form->pluginOptions);
    EXPECT_EQ(plugins[1]->type, jobtest::kPluginNodeType);
    auto* pre = static_cast<JobScriptSpecO*>(TreeFirstObject(plugins[0]->tree));
    ASSERT_TRUE(ObjCheckType(pre, JOB_SCRIPT_SPEC_MAGIC));
    EXPECT_EQ(str(pre->name), "pre.sh");
    EXPECT_EQ(str(pre->arguments), "-a");
    EXPECT_EQ(str(pre->notSet), "Not Set");

    /* Media requirements from the target. */
    auto* media = static_cast<MedMgrWriteMediaReqInfoO*>(backup->media);
    ASSERT_TRUE(ObjCheckType(media, MEDMGR_WRITE_MEDIA_REQ_INFO_MAGIC));
    auto* target = static_cast<BackupTargetO*>(form->target);
    EXPECT_EQ(media->devices, target->devices);
    EXPECT_EQ(media->mediaChoice, JOB_MEDIA_BY_GROUP);
    EXPECT_EQ(str(media->labelOrGroup), "Pool A");
    EXPECT_EQ(media->autoLabel, 1);
    EXPECT_EQ(media->reuse, 2);
    EXPECT_EQ(media->minimumMb, 500);
    EXPECT_EQ(media->readOnly, 1);
    // This value comes from the target's force-local extension, while the media-to extension is
    // carried whole in the device tree's cookie. That tree is the form's own object, so the cookie
    // can be seen from the form's target too.
    EXPECT_EQ(media->forceLocal, 1);
    EXPECT_NE(FindExt(media->devices->cookie, BACKUP_TARGET_MEDIA_TO_EXT_MAGIC), nullptr);

    PhaseDescriptionO* duplication = phaseAtHeld(d, 2);
    EXPECT_EQ(duplication->kind, JOB_PHASE_DUPLICATION);
    EXPECT_EQ(duplication->scheduleSet, nullptr);
    EXPECT_EQ(str(duplication->targetSet), "Dup Targets");
    ASSERT_NE(duplication->schedule, nullptr);
    // The empty dupScheduleSet counts as no set, so the phase gets a stanza whose one key is the
    // schedule type Immediate. A named set leaves the stanza null.
    EXPECT_EQ(duplication->schedule->keyCount, 1);
    EXPECT_EQ(str(jobtest::firstValue(duplication->schedule, "Schedule Type")), "Immediate");
    std::vector<PluginDescriptionO*> dup = pluginsOf(duplication);
    ASSERT_EQ(dup.size(), 1u);
    EXPECT_EQ(str(dup[0]->name), "Duplicate Plugin");
    // The migrate option has become a boolean object at the root of the plug-in's tree.
    auto* migrate = TreeFirstObject(dup[0]->tree);
    ASSERT_TRUE(ObjCheckType(migrate, OBJ_BOOLEAN_MAGIC));
    EXPECT_EQ(ObjGetBoolean(migrate), 1);
    EXPECT_NE(FindExt(duplication->plugins->cookie, DUPLICATION_TARGET_EXTENSION_MAGIC), nullptr);

    ObjRelease(&d);
    ObjRelease(&form);
}

TEST_F(JobRecord, TheFormComesBackEqualOnEveryFieldTheDescriptionCarries) {
    BackupArgsO* form = jobtest::backupForm();
    JobRecordO* record = nullptr;
    // With 0 as the last argument the record carries no legacy form, so the way back has to work
    // from the description and the record's own fields.
    ASSERT_EQ(GuiConvertGuiBackupJobToJobRecord(&record, form, 0), 1);
    EXPECT_EQ(record->type, JOB_TYPE_BACKUP);
    EXPECT_EQ(record->jobId, 42);
    EXPECT_EQ(record->legacyForm, nullptr);
    BackupArgsO* back = nullptr;
    ASSERT_EQ(GuiConvertJobRecordToGuiBackupJob(&back, record, "server1"), 1);

    EXPECT_EQ(str(back->title), str(form->title));
    EXPECT_EQ(str(back->server), "server1");
    EXPECT_EQ(back->jobId, 42);
    for (auto [a, b] : {std::pair{form->selectionSet, back->selectionSet},
                        {form->scheduleSet, back->scheduleSet},
                        {form->targetSet, back->targetSet},
                        {form->optionsSet, back->optionsSet}})
        EXPECT_TRUE(sameText(a, b)) << str(a) << " / " << str(b);
    // The tree and the plug-in options are still the same objects after both conversions, so
    // identity is checked. The schedule, target and options are compared by value further down.
    EXPECT_EQ(back->selections->tree, form->selections->tree);
    EXPECT_EQ(back->pluginOptions, form->pluginOptions);

    auto* s = static_cast<ScheduleArgsO*>(form->schedule);
    auto* sb = static_cast<ScheduleArgsO*>(back->schedule);
    EXPECT_EQ(std::vector<int>({s->type, s->hour, s->minute, s->year, s->month, s->day, s->method}),
              std::vector<int>({sb->type, sb->hour, sb->minute, sb->year, sb->month, sb->day, sb->method}));
    EXPECT_EQ(memcmp(s->weeks, sb->weeks, 5), 0);
    EXPECT_EQ(memcmp(s->days, sb->days, 7), 0);
    EXPECT_EQ(str(sb->text), "Nightly");
    // The retry count lives in an extension and not in the schedule's fields, so it is lost if
    // either conversion skips the extension list.
    auto* retry = static_cast<ScheduleRetryExtO*>(FindExt(sb->extensions, SCHEDULE_RETRY_EXT_MAGIC));
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->retries, 3);

    auto* t = static_cast<BackupTargetO*>(form->target);
    auto* tb = static_cast<BackupTargetO*>(back->target);
    EXPECT_EQ(tb->anyDevice, t->anyDevice);
    // This target names its devices, so the same tree comes back. With anyDevice set, the
    // requirements would hold no tree or an empty one.
    EXPECT_EQ(tb->devices, t->devices);
    EXPECT_EQ(std::vector<int>({t->mediaChoice, t->autoLabel, t->reuse, t->minimumSet, t->minimumMb,
                                t->readOnly, t->forceFirst}),
              std::vector<int>({tb->mediaChoice, tb->autoLabel, tb->reuse, tb->minimumSet, tb->minimumMb,
                                tb->readOnly, tb->forceFirst}));
    EXPECT_EQ(str(tb->group), "Pool A");
    // The requirements hold the force-local choice as a plain number, so the way back has to build
    // this extension again from it.
    auto* force = static_cast<BackupTargetForceLocalDriveO*>(
        FindExt(tb->extensions, BACKUP_TARGET_FORCE_LOCAL_DRIVE_MAGIC));
    ASSERT_NE(force, nullptr);
    EXPECT_EQ(force->force, 1);
    auto* mediaTo =
        static_cast<BackupTargetMediaToExtO*>(FindExt(tb->extensions, BACKUP_TARGET_MEDIA_TO_EXT_MAGIC));
    ASSERT_NE(mediaTo, nullptr);
    EXPECT_EQ(mediaTo->value, 7);

    auto* o = static_cast<AdvOptionsO*>(form->options);
    auto* ob = static_cast<AdvOptionsO*>(back->options);
    EXPECT_EQ(
        std::vector<int>({o->verify, o->duplicate, o->migrate, o->compression, o->byTime, o->keepCount,
                          o->keepUnit, o->dupAsLongAsBackup, o->preScript, o->postScript}),
        std::vector<int>({ob->verify, ob->duplicate, ob->migrate, ob->compression, ob->byTime, ob->keepCount,
                          ob->keepUnit, ob->dupAsLongAsBackup, ob->preScript, ob->postScript}));
    for (auto [a, b] : {std::pair{o->preScriptName, ob->preScriptName},
                        {o->preScriptArgs, ob->preScriptArgs},
                        {o->postScriptName, ob->postScriptName},
                        {o->postScriptArgs, ob->postScriptArgs},
                        {o->dupScheduleSet, ob->dupScheduleSet},
                        {o->dupTargetSet, ob->dupTargetSet},
                        {o->eventSuccess, ob->eventSuccess}})
        EXPECT_TRUE(sameText(a, b)) << str(a) << " / " << str(b);
    auto* dupExt =
        static_cast<DuplicationTargetExtO*>(FindExt(ob->extensions, DUPLICATION_TARGET_EXTENSION_MAGIC));
    ASSERT_NE(dupExt, nullptr);
    EXPECT_EQ(str(dupExt->text), "dup");

    ObjRelease(&back);
    ObjRelease(&record);
    ObjRelease(&form);
}

TEST_F(JobRecord, ANamedOptionsSetBringsNoneOfTheExtrasAndANamedScheduleSetNoStanza) {
    BackupArgsO* form = jobtest::backupForm();
    // The inline options and schedule stay in the form beside the names, which shows that a name
    // wins over the object. Those options ask for verify, scripts and duplication, and none of
    // them may reach the phases.
    jobtest::dupInto(form->optionsSet, "Weekly Options");
    jobtest::dupInto(form->scheduleSet, "Weekends");
    JobDescriptionO* d = nullptr;
    ASSERT_EQ(GuiConvertGuiBackupJobToJobDescription(&d, form), 1);
    EXPECT_EQ(str(d->optionsSet), "Weekly Options");
    EXPECT_EQ(d->options, nullptr);
    ASSERT_EQ(d->phases->count, 1);
    PhaseDescriptionO* backup = phaseAtHeld(d, 1);
    EXPECT_EQ(str(backup->scheduleSet), "Weekends");
    EXPECT_EQ(backup->schedule, nullptr);
    std::vector<PluginDescriptionO*> plugins = pluginsOf(backup);
    ASSERT_EQ(plugins.size(), 1u);
    EXPECT_EQ(str(plugins[0]->name), "Unix Files");
    EXPECT_TRUE(hvtest::Traced("Job uses advanced options set \"Weekly Options\""));
    ObjRelease(&d);
    ObjRelease(&form);
}

TEST_F(JobRecord, ASelectionSetOrAnEmptyTreeLeavesAPlaceholderAndAPolicyNamesTheClient) {
    BackupArgsO* form = jobtest::backupForm();
    jobtest::dupInto(form->selectionSet, "Home Dirs");
    // addExt drops its own reference and returns the pointer, so the policy lives as long as a
    // list holds it. Filling it in afterwards works because the list keeps this very object.
    auto* policy = jobtest::addExt(&form->extensions, MAKE(PolicyNameExtensionO, POLICY_NAME_EXTENSION));
    policy->text1 = jobtest::dup("Policy 1");
    policy->client = jobtest::dup("beta");
    JobDescriptionO* d = nullptr;
    ASSERT_EQ(GuiConvertGuiBackupJobToJobDescription(&d, form), 1);
    // The policy's client wins over "alpha" at the root of the selection tree.
    EXPECT_EQ(str(d->client), "beta");
    // Index 1, because the pre-script comes first. The data plug-in stays as a main entry without
    // name or tree: the way back gives no form for a backup phase that lacks a main plug-in.
    PluginDescriptionO* data = pluginsOf(phaseAtHeld(d, 1))[1];
    EXPECT_EQ(data->main, 1);
    EXPECT_EQ(data->name, nullptr);
    EXPECT_EQ(data->tree, nullptr);
    EXPECT_EQ(str(phaseAtHeld(d, 1)->selectionSet), "Home Dirs");

    /* The record carries the policy back into the form with the client it ran for. */
    JobRecordO* record = nullptr;
    // A last argument of 1 adds a legacy form to the record. Its options are converted on a
    // separate form object, so the caller's form keeps the current shape.
    ASSERT_EQ(GuiConvertGuiBackupJobToJobRecord(&record, form, 1), 1);
    // The same policy object is now in the form's list and in the record's, and the form read back
    // must hold it by pointer. The client name returns separately, in a client extension.
    ListSetExtensionItem(&record->extensions, policy);
    ASSERT_TRUE(ObjCheckType(record->legacyForm, BACKUP_ARGS_MAGIC));
    EXPECT_TRUE(
        ObjCheckType(static_cast<BackupArgsO*>(record->legacyForm)->options, LEGACY_ADVOPTIONS_MAGIC));
    EXPECT_TRUE(ObjCheckType(form->options, ADVOPTIONS_MAGIC)); /* the caller's form is left as it was */
    BackupArgsO* back = nullptr;
    ASSERT_EQ(GuiConvertJobRecordToGuiBackupJob(&back, record, "server1"), 1);
    EXPECT_EQ(FindExt(back->extensions, POLICY_NAME_EXTENSION_MAGIC), policy);
    auto* client =
        static_cast<BackupClientExtensionO*>(FindExt(back->extensions, BACKUP_CLIENT_EXTENSION_MAGIC));
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(str(client->client), "beta");
    EXPECT_EQ(back->selections->tree, nullptr);
    ObjRelease(&back);
    ObjRelease(&record);
    ObjRelease(&d);
    ObjRelease(&form);
}

TEST_F(JobRecord, DescriptionsWithoutADataPluginGiveNoForm) {
    BackupArgsO* form = jobtest::backupForm();
    JobDescriptionO* d = nullptr;
    ASSERT_EQ(GuiConvertGuiBackupJobToJobDescription(&d, form), 1);
    BackupArgsO* back = nullptr;
    RestoreArgsO* restore = nullptr;
    /* No restore phase in a backup description. */
    EXPECT_EQ(GuiConvertJobDescriptionToGuiRestoreJob(&restore, d, "server1", 1), 0);
    EXPECT_EQ(restore, nullptr);
    /* A backup phase whose data plug-in is gone. */
    PhaseDescriptionO* phase = phaseAtHeld(d, 1);
    for (ListNodeO* node = phase->plugins->first; node != nullptr; node = node->next)
        if (static_cast<PluginDescriptionO*>(node->item)->main) {
            // The loop has to stop here, since node->next must not be followed once the node has
            // left the list.
            ListRemoveItem(node);
            break;
        }
    EXPECT_EQ(GuiConvertJobDescriptionToGuiBackupJob(&back, d, "server1", 1), 0);
    EXPECT_EQ(back, nullptr);
    EXPECT_EQ(GuiConvertJobDescriptionToGuiBackupJob(nullptr, d, "server1", 1), 0);
    // The cast gets a form past the compiler, so it is the kind check at run time that has to
    // refuse it.
    EXPECT_EQ(GuiConvertJobDescriptionToGuiBackupJob(&back, reinterpret_cast<JobDescriptionO*>(form), "s", 1),
              0);
    ObjRelease(&d);
    ObjRelease(&form);
}

TEST_F(JobRecord, TheLastOfTwoDuplicationPhasesFillsTheDuplicationFields) {
    BackupArgsO* form = jobtest::backupForm();
    JobDescriptionO* d = nullptr;
    ASSERT_EQ(GuiConvertGuiBackupJobToJobDescription(&d, form), 1);
    auto* later = static_cast<AdvOptionsO*>(jobtest::fullOptions());
    // The form's options have an empty schedule name, while this set names one, so its phase
    // carries the name and no stanza. Names that differ between the two sets show which phase
    // filled the fields on the way back.
    jobtest::dupInto(later->dupScheduleSet, "Later");
    jobtest::dupInto(later->dupTargetSet, "Later Targets");
    ASSERT_EQ(JobAddDuplicationPhase(d->phases, later), 1);
    EXPECT_EQ(phaseAtHeld(d, 3)->schedule, nullptr);
    BackupArgsO* back = nullptr;
    // The list now holds the backup, the form's duplication and the later one. The last one wins,
    // so "Dup Targets" gives way to "Later Targets".
    ASSERT_EQ(GuiConvertJobDescriptionToGuiBackupJob(&back, d, "server1", 1), 1);
    auto* o = static_cast<AdvOptionsO*>(back->options);
    EXPECT_EQ(str(o->dupScheduleSet), "Later");
    EXPECT_EQ(str(o->dupTargetSet), "Later Targets");
    /* Without the duplicate flag there is no phase to add. */
    later->duplicate = 0;
    EXPECT_EQ(JobAddDuplicationPhase(d->phases, later), 0);
    ObjRelease(&later);
    ObjRelease(&back);
    ObjRelease(&d);
    ObjRelease(&form);
}

TEST_F(JobRecord, TheMediaRequirementsFollowTheTarget) {
    struct Case {
        const char* what;
        int any, choice, minimumSet;
        bool extensions;
        bool devices;
        const char* labelOrGroup;
        int minimum;
    };
    const Case cases[] = {
        {"any device without extensions: no device tree", 1, JOB_MEDIA_BY_LABEL, 0, false, false, "Label 1",
         0},
        {"any device with extensions: an empty tree to carry them", 1, JOB_MEDIA_BY_GROUP, 1, true, true,
         "Pool A", 500},
        {"another choice copies neither text", 0, 1, 1, false, true, nullptr, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BackupTargetO* t = jobtest::target();
        t->anyDevice = c.any;
        t->mediaChoice = c.choice;
        // target() already has the group "Pool A". With both texts present the result shows which
        // one mediaChoice picked: "Label 1", "Pool A" or neither.
        t->label = jobtest::dup("Label 1");
        t->minimumSet = c.minimumSet;
        if (!c.extensions)
            ObjRelease(&t->extensions);
        MedMgrWriteMediaReqInfoO* r = nullptr;
        ASSERT_EQ(JobMediaInfoCreate(&r, t), 1);
        EXPECT_EQ(r->devices != nullptr, c.devices);
        if (c.any && r->devices != nullptr) {
            // When any device will do, the target's own tree is not passed on. A fresh one without
            // nodes gives the extensions a cookie to travel in and names no drive.
            EXPECT_NE(r->devices, t->devices);
            EXPECT_EQ(TreeFirstNode(r->devices), nullptr);
        }
        EXPECT_EQ(str(r->labelOrGroup), str(c.labelOrGroup));
        // minimumMb is 500 in every case. The first clears minimumSet and expects 0, so the amount
        // counts only together with its flag.
        EXPECT_EQ(r->minimumMb, c.minimum);
        EXPECT_EQ(r->forceLocal, c.extensions ? 1 : 0);
        ObjRelease(&r);
        ObjRelease(&t);
    }
    MedMgrWriteMediaReqInfoO* r = nullptr;
    auto* wrong = MAKE(AdvOptionsO, ADVOPTIONS);
    EXPECT_EQ(JobMediaInfoCreate(&r, reinterpret_cast<BackupTargetO*>(wrong)), 0);
    EXPECT_EQ(r, nullptr);
    EXPECT_TRUE(hvtest::Traced("Internal error: not a backup options set"));
    ObjRelease(&wrong);
}

TEST_F(JobRecord, ThePrimaryPluginIsTheFirstClientsFirstChild) {
    auto* selections = MAKE(BackupSelectionsO, BACKUP_SELECTIONS);
    selections->tree = TreeNewFromPool(MemGetDefaultPoolId());
    char* name = nullptr;
    // The start value makes a stray write visible: after both failed calls the type is still -1
    // and the name still null.
    int32_t type = -1;
    EXPECT_EQ(JobGetPrimaryPlugin(&name, &type, selections), 0); /* no root */
    TreeNodeO* client = jobtest::add(selections->tree, nullptr, jobtest::treeData(2, "alpha"));
    EXPECT_EQ(JobGetPrimaryPlugin(&name, &type, selections), 0); /* a root without a child */
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(type, -1);
    jobtest::add(selections->tree, client, jobtest::treeData(1005, "Database"));
    // This child has a plug-in name of its own and must still be ignored. The first child decides,
    // even though it has to fall back on its node name "Database".
    jobtest::add(selections->tree, client, jobtest::treeData(1006, "Second", "Not This"));
    ASSERT_EQ(JobGetPrimaryPlugin(&name, nullptr, selections), 1);
    EXPECT_EQ(str(name), "Database"); /* no "Plugin Name": the node's name */
    ASSERT_EQ(JobGetPrimaryPlugin(&name, &type, selections), 1);
    EXPECT_EQ(type, 1005);
    MemFree(&name);
    // Neither a null list nor an object of another kind can take a plug-in; both calls answer 0.
    EXPECT_EQ(JobAddVerifyPlugin(nullptr), 0);
    EXPECT_EQ(JobAddScriptPlugins(reinterpret_cast<ListO*>(selections), nullptr), 0);
    ObjRelease(&selections);
}

/* ---- Restores ---- */

/* client "alpha" -> plug-in node "Files" -> backup node (type 1008001) carrying its backup's information. */
TreeO* restoreTree(void* backupObject) {
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    TreeNodeO* client = jobtest::add(tree, nullptr, jobtest::treeData(2, "alpha"));
    TreeNodeO* plugin = jobtest::add(tree, client, jobtest::treeData(jobtest::kPluginNodeType, "Files"));
    GuiTreeDataO* backup = jobtest::treeData(JOB_BACKUP_NODE_TYPE, "Backup of 27 Dec");
    backup->selection = 1;
    // The node takes over the caller's reference; no test releases the object by hand afterwards.
    backup->object2 = backupObject;
    jobtest::add(tree, plugin, backup);
    return tree;
}

// Builds a form without a clients tree, so the backup's own client is used unless a test adds a
// target client. The server is left unset as well, and backupObject passes into the tree along
// with its reference.
RestoreArgsO* restoreForm(void* backupObject) {
    auto* form = MAKE(RestoreArgsO, RESTORE_ARGS);
    form->title = jobtest::dup("Restore etc");
    form->jobId = 7;
    form->selections = MAKE(RestoreSelectionsO, RESTORE_SELECTIONS);
    form->selections->tree = restoreTree(backupObject);
    form->selections->pluginOptions = ObjStringNew("restore options");
    form->schedule = jobtest::repeatingSchedule();
    auto* options = MAKE(AdvOptionsO, ADVOPTIONS);
    options->postScript = 1;
    options->postScriptName = jobtest::dup("after.sh");
    options->verify = 1;    /* not for restores */
    options->duplicate = 1; /* not for restores */
    form->options = options;
    return form;
}

BrowseBackupInfoO* backupInfo(const char* plugin) {
    auto* info = MAKE(BrowseBackupInfoO, BROWSE_BACKUP_INFO);
    info->plugin = jobtest::dup(plugin);
    return info;
}

TEST_F(JobRecord, ARestoreWithoutTargetClientRestoresToTheBackupsClientWithTheBackupsPlugin) {
    RestoreArgsO* form = restoreForm(backupInfo("Unix Files"));
    // The view type is kept in the tree's cookie, so it has to be set before the form is
    // converted. The tree is shared all the way through, and the 5 comes back in viewType below.
    ASSERT_EQ(SetRestoreSelectionTreeInfo(form->selections->tree, 5), 1);
    JobRecordO* record = nullptr;
    ASSERT_EQ(GuiConvertGuiRestoreJobToJobRecord(&record, form, 0), 1);
    EXPECT_EQ(record->type, JOB_TYPE_RESTORE);
    JobDescriptionO* d = record->description;
    EXPECT_EQ(d->kind, JOB_DESCRIPTION_RESTORE);
    EXPECT_EQ(str(d->client), "alpha");
    // The plug-in node is labelled "Files" and has no "Plugin Name". The name comes from the
    // backup information on the node below it, and the type 1003 from the plug-in node itself.
    EXPECT_EQ(str(d->plugin), "Unix Files");
    EXPECT_EQ(d->pluginType, jobtest::kPluginNodeType);
    EXPECT_TRUE(hvtest::Traced("No explicit target client was selected"));
    EXPECT_TRUE(hvtest::Traced("No plugin explicitly selected"));
    ASSERT_EQ(d->phases->count, 1);
    PhaseDescriptionO* phase = phaseAtHeld(d, 1);
    EXPECT_EQ(phase->kind, JOB_PHASE_RESTORE);
    std::vector<PluginDescriptionO*> plugins = pluginsOf(phase);
    ASSERT_EQ(plugins.size(), 2u); /* data plug-in, post-script: no verify, no duplication */
    EXPECT_EQ(str(plugins[0]->name), "Unix Files");
    EXPECT_EQ(plugins[0]->options, form->selections->pluginOptions);
    EXPECT_EQ(str(plugins[1]->name), "Script Plugin");
    EXPECT_EQ(plugins[1]->runsAfter, 1);

    RestoreArgsO* back = nullptr;
    // The form never had a server, so "server2" can have come only from this argument.
    ASSERT_EQ(GuiConvertJobRecordToGuiRestoreJob(&back, record, "server2"), 1);
    EXPECT_EQ(back->jobId, 7);
    EXPECT_EQ(str(back->server), "server2");
    EXPECT_EQ(back->selections->tree, form->selections->tree);
    EXPECT_EQ(back->selections->pluginOptions, form->selections->pluginOptions);
    EXPECT_EQ(back->selections->viewType, 5);
    // The form had no clients tree, yet the way back builds one from the description's client,
    // with the value 2 that the test trees give a client node.
    GuiTreeDataO* client = jobtest::TreeDataOf(TreeFirstNode(back->selections->clients));
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->view.value, 2);
    EXPECT_EQ(str(client->view.text), "alpha");
    auto* o = static_cast<AdvOptionsO*>(back->options);
    EXPECT_EQ(o->postScript, 1);
    EXPECT_EQ(str(o->postScriptName), "after.sh");
    EXPECT_EQ(o->preScript, 0);
    ObjRelease(&back);
    ObjRelease(&record);
    ObjRelease(&form);
}

TEST_F(JobRecord, ARestoreTargetClientNamesTheClientAndPlugin) {
    // The backup node carries a string where backup information belongs. With a target client
    // present this does no harm, because the plug-in name is taken from the clients tree.
    RestoreArgsO* form = restoreForm(ObjStringNew("not backup information"));
    form->selections->clients = TreeNewFromPool(MemGetDefaultPoolId());
    TreeNodeO* client = jobtest::add(form->selections->clients, nullptr, jobtest::treeData(2, "gamma"));
    jobtest::add(form->selections->clients, client, jobtest::treeData(1004, "Files", "Other Files"));
    JobDescriptionO* d = nullptr;
    ASSERT_EQ(GuiConvertGuiRestoreJobToJobDescription(&d, form), 1);
    EXPECT_EQ(str(d->client), "gamma");
    EXPECT_EQ(str(d->plugin), "Other Files");
    // Name and type come from different trees: the target's node has type 1004, but the
    // description keeps the 1003 of the node in the selection tree.
    EXPECT_EQ(d->pluginType, jobtest::kPluginNodeType);
    ObjRelease(&d);

    /* Without a target client the backup node must say which plug-in made the backup. */
    ObjRelease(&form->selections->clients);
    // An unknown plug-in does not stop the conversion: it succeeds, leaves the name null and
    // writes a trace line.
    ASSERT_EQ(GuiConvertGuiRestoreJobToJobDescription(&d, form), 1);
    EXPECT_EQ(d->plugin, nullptr);
    EXPECT_TRUE(hvtest::TracedStartingWith("Object on backup node is a 0x"));
    ObjRelease(&d);

    /* a tree of the older shape, the information in the node's last object, still names it */
    auto* backup = static_cast<GuiTreeDataO*>(form->selections->tree->first->firstChild->firstChild->object);
    // The string is still in object2, so the lookup has to pass over an object of the wrong kind
    // and go on to this one.
    backup->rename = backupInfo("Old Files");
    ASSERT_EQ(GuiConvertGuiRestoreJobToJobDescription(&d, form), 1);
    EXPECT_EQ(str(d->plugin), "Old Files");
    ObjRelease(&d);
    ObjRelease(&form);
}

TEST_F(JobRecord, SettingTheViewTypeTwiceLeavesOneDetailsRecord) {
    TreeO* tree = restoreTree(nullptr);
    ASSERT_EQ(SetRestoreSelectionTreeInfo(tree, 1), 1);
    // The second call has to find the details record in the cookie's list and put 4 in place of 1.
    // Adding another would make the count 2 and leave two answers for the view type.
    ASSERT_EQ(SetRestoreSelectionTreeInfo(tree, 4), 1);
    auto* list = static_cast<ListO*>(tree->cookie);
    ASSERT_TRUE(ObjCheckType(list, LIST_MAGIC));
    EXPECT_EQ(list->count, 1);
    auto* view = static_cast<JobRestoreViewDetailsO*>(FindExt(list, JOB_RESTORE_VIEW_DETAILS_MAGIC));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->viewType, 4);
    EXPECT_EQ(SetRestoreSelectionTreeInfo(nullptr, 1), 0);
    TreeSetCookie(tree, ObjStringNew("cookie"));
    // The pointer from ObjStringNew was not kept, so it is read back from the tree to drop the
    // reference its creation gave. Releasing through a local variable leaves the tree's own slot
    // as it is.
    ObjStringO* cookie = static_cast<ObjStringO*>(tree->cookie);
    ObjRelease(&cookie); /* the tree holds its own */
    // A cookie that is not a list has no room for the details record, so the call fails.
    EXPECT_EQ(SetRestoreSelectionTreeInfo(tree, 2), 0);
    ObjRelease(&tree);
}

} // namespace
