/*
 * jobforms - the backup and restore forms the job-record tests convert: a client with a
 * plug-in node and a ticked folder, a repeating schedule, a target with a device tree and
 * both target extensions, and options that ask for verify, both scripts and duplication.
 */
#ifndef HV_JOBS_TESTS_JOBFORMS_H
#define HV_JOBS_TESTS_JOBFORMS_H

#include "core/list.h"
#include "core/objwrappers.h"
#include "jobtest.h"

namespace jobtest {

inline constexpr int32_t kPluginNodeType = 1003;

/* client "alpha" -> plug-in node "Files" ("Plugin Name" = "Unix Files") -> "etc" (ticked) */
inline TreeO* selectionTree() {
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    TreeNodeO* client = add(tree, nullptr, treeData(2, "alpha"));
    TreeNodeO* plugin = add(tree, client, treeData(kPluginNodeType, "Files", "Unix Files"));
    GuiTreeDataO* etc = treeData(100, "etc");
    etc->selection = 1;
    add(tree, plugin, etc);
    return tree;
}

template <typename T> T* addExt(ListO** list, T* item) {
    T* held = item;
    ListSetExtensionItem(list, item);
    ObjRelease(&item);
    return held;
}

inline ScheduleArgsO* repeatingSchedule() {
    auto* s = MAKE(ScheduleArgsO, SCHEDULE_ARGS);
    s->type = JOB_SCHEDULE_REPEATING;
    s->hour = 1;
    s->minute = 30;
    s->year = 2026;
    s->month = 12;
    s->day = 27;
    s->method = JOB_REPEAT_DAYS_OF_WEEK;
    s->days[1] = s->days[5] = 1;
    s->weeks[0] = s->weeks[4] = 1;
    s->text = dup("Nightly");
    addExt(&s->extensions, MAKE(ScheduleRetryExtO, SCHEDULE_RETRY_EXT))->retries = 3;
    return s;
}

inline BackupTargetO* target() {
    auto* t = MAKE(BackupTargetO, BACKUP_TARGET);
    t->devices = TreeNewFromPool(MemGetDefaultPoolId());
    add(t->devices, nullptr, treeData(30, "drive1"));
    t->mediaChoice = JOB_MEDIA_BY_GROUP;
    t->group = dup("Pool A");
    t->autoLabel = 1;
    t->reuse = 2;
    t->minimumSet = 1;
    t->minimumMb = 500;
    t->readOnly = 1;
    addExt(&t->extensions, MAKE(BackupTargetForceLocalDriveO, BACKUP_TARGET_FORCE_LOCAL_DRIVE))->force = 1;
    addExt(&t->extensions, MAKE(BackupTargetMediaToExtO, BACKUP_TARGET_MEDIA_TO_EXT))->value = 7;
    return t;
}

inline AdvOptionsO* fullOptions() {
    auto* o = MAKE(AdvOptionsO, ADVOPTIONS);
    o->byTime = 1;
    o->keepCount = 30;
    o->keepUnit = JOB_UNIT_DAYS;
    o->dupAsLongAsBackup = 1;
    o->compression = 1;
    o->verify = 1;
    o->duplicate = 1;
    o->migrate = 1;
    o->dupScheduleSet = dup(""); /* empty: the duplication runs at once */
    o->dupTargetSet = dup("Dup Targets");
    o->preScript = 1;
    o->preScriptName = dup("pre.sh");
    o->preScriptArgs = dup("-a");
    o->postScript = 1;
    o->postScriptName = dup("post.sh");
    o->postScriptArgs = dup("-b");
    o->eventSuccess = dup("Backed Up");
    addExt(&o->extensions, MAKE(DuplicationTargetExtO, DUPLICATION_TARGET_EXTENSION))->text = dup("dup");
    return o;
}

inline BackupArgsO* backupForm() {
    auto* form = MAKE(BackupArgsO, BACKUP_ARGS);
    form->title = dup("Nightly etc");
    form->server = dup("server1");
    form->jobId = 42;
    form->scheduleSet = dup(""); /* counts as none */
    form->selections = MAKE(BackupSelectionsO, BACKUP_SELECTIONS);
    form->selections->tree = selectionTree();
    form->schedule = repeatingSchedule();
    form->target = target();
    form->options = fullOptions();
    form->pluginOptions = ObjStringNew("plug-in options");
    return form;
}

} // namespace jobtest

#endif
