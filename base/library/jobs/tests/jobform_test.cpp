// Set objects in the shapes older peers expect, and back.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "core/list.h"
#include "jobforms.h"
#include "jobtest.h"

namespace {

using jobtest::str;

// Checks how JobConvertSetData moves options, schedules and targets between their current shape
// and the one an older peer reads. The version argument picks the direction: one up to the set's
// own limit gives a new legacy object, and 0 or a later one gives the current shape. Tests that go
// out and back compare the result with the first object, so a dropped field or a shared pointer
// shows. A result is a reference of its own, released or handed on separately from the object that
// went in.
class JobSetShape : public jobtest::JobTest {};

uint32_t magicOf(const void* object) {
    uint32_t magic = 0;
    ObjGetMagic(object, &magic);
    return magic;
}

int32_t refs(const void* object) {
    return ObjHeaderOf(object)->refCount;
}

TEST_F(JobSetShape, EachKindTakesItsLegacyShapeUpToItsOwnVersion) {
    struct Case {
        void* set;
        int32_t lastLegacy;
        uint32_t legacy;
        const char* warning;
    };
    Case cases[] = {
        {jobtest::fullOptions(), 6999999, LEGACY_ADVOPTIONS_MAGIC,
         "WARNING: Loosing extensions from AdvOptions"},
        {jobtest::repeatingSchedule(), 7009999, LEGACY_SCHEDULE_ARGS_MAGIC,
         "WARNING: Loosing extensions from schedule args"},
        {jobtest::target(), 7009999, LEGACY_BACKUP_TARGET_MAGIC,
         "WARNING: Loosing extensions from BackupTarget args"},
    };
    // The limit depends on the kind: options convert up to 6999999 and stay as they are from
    // 7000000, while schedules and targets convert up to 7009999 and stay from 7010000.
    for (Case& c : cases) {
        SCOPED_TRACE(c.warning);
        for (int32_t version : {6050000, c.lastLegacy}) {
            void* legacy = JobConvertSetData(c.set, version);
            ASSERT_NE(legacy, nullptr);
            EXPECT_NE(legacy, c.set);
            EXPECT_EQ(magicOf(legacy), c.legacy);
            ObjRelease(&legacy);
        }
        EXPECT_TRUE(hvtest::Traced(c.warning));
        // 0 lies below every limit yet has to give the current shape, so a bare comparison with
        // the limit would fail here. The same object comes back with one more reference, which the
        // caller must release.
        for (int32_t version : {c.lastLegacy + 1, 0}) {
            int32_t before = refs(c.set);
            void* same = JobConvertSetData(c.set, version);
            EXPECT_EQ(same, c.set) << version;
            EXPECT_EQ(refs(c.set), before + 1);
            ObjRelease(&same);
        }
        ObjRelease(&c.set);
    }
    /* Anything else is never converted. */
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    // Version 6000000 is below all three limits, so a set would be converted here. The tree comes
    // back as a second reference, and both are released.
    void* same = JobConvertSetData(tree, 6000000);
    EXPECT_EQ(same, tree);
    ObjRelease(&same);
    ObjRelease(&tree);
    EXPECT_EQ(JobConvertSetData(nullptr, 0), nullptr);
}

TEST_F(JobSetShape, LegacyOptionsKeepTheCommonFieldsAndComeBackWithoutTheNewerOnes) {
    AdvOptionsO* options = jobtest::fullOptions();
    // fullOptions leaves this field unset. Giving it a value first makes the 0 read back below
    // proof that the legacy shape dropped it.
    options->deleteAlways = 1;
    auto* legacy = static_cast<LegacyAdvOptionsO*>(JobConvertSetData(options, 6999999));
    ASSERT_NE(legacy, nullptr);
    EXPECT_EQ(legacy->verify, 1);
    EXPECT_EQ(legacy->keepCount, 30);
    EXPECT_EQ(str(legacy->postScriptArgs), "-b");
    EXPECT_NE(legacy->postScriptArgs, options->postScriptArgs); /* a copy */
    auto* current = static_cast<AdvOptionsO*>(JobConvertSetData(legacy, 0));
    ASSERT_TRUE(ObjCheckType(current, ADVOPTIONS_MAGIC));
    EXPECT_EQ(str(current->preScriptName), "pre.sh");
    EXPECT_EQ(str(current->dupTargetSet), "Dup Targets");
    EXPECT_EQ(current->eventSuccess, nullptr);
    EXPECT_EQ(current->deleteAlways, 0);
    EXPECT_EQ(current->extensions, nullptr);
    ObjRelease(&current);
    ObjRelease(&legacy);
    ObjRelease(&options);
}

TEST_F(JobSetShape, ALegacyTargetReadBackHasNoExtensionsAndItsOwnDeviceTree) {
    BackupTargetO* target = jobtest::target();
    auto* legacy = static_cast<LegacyBackupTargetO*>(JobConvertSetData(target, 7009999));
    ASSERT_NE(legacy, nullptr);
    EXPECT_NE(legacy->devices, target->devices);
    auto* current = static_cast<BackupTargetO*>(JobConvertSetData(legacy, 0));
    ASSERT_TRUE(ObjCheckType(current, BACKUP_TARGET_MAGIC));
    EXPECT_EQ(current->extensions, nullptr);
    ASSERT_NE(current->devices, nullptr);
    EXPECT_NE(current->devices, legacy->devices);
    EXPECT_NE(current->devices, target->devices);
    GuiTreeDataO* drive = jobtest::TreeDataOf(TreeFirstNode(current->devices));
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(str(drive->view.text), "drive1");
    // The node data is copied along with the tree around it, so changing a drive in one target
    // cannot show in the other.
    EXPECT_NE(drive, jobtest::TreeDataOf(TreeFirstNode(target->devices)));
    EXPECT_EQ(str(current->group), "Pool A");
    EXPECT_EQ(current->minimumMb, 500);
    ObjRelease(&legacy);
    /* The copy stands on its own once the legacy object is gone. */
    EXPECT_EQ(str(jobtest::TreeDataOf(TreeFirstNode(current->devices))->view.text), "drive1");
    ObjRelease(&current);
    ObjRelease(&target);
}

TEST_F(JobSetShape, ALegacyScheduleKeepsItsFieldsAndText) {
    ScheduleArgsO* s = jobtest::repeatingSchedule();
    // 7000000 is past the options' limit but within the schedule's, so this fails if the two kinds
    // come to share the lower limit.
    auto* legacy = static_cast<LegacyScheduleArgsO*>(JobConvertSetData(s, 7000000));
    ASSERT_NE(legacy, nullptr);
    auto* back = static_cast<ScheduleArgsO*>(JobConvertSetData(legacy, 0));
    ASSERT_TRUE(ObjCheckType(back, SCHEDULE_ARGS_MAGIC));
    EXPECT_EQ(back->type, s->type);
    EXPECT_EQ(back->minute, 30);
    EXPECT_EQ(memcmp(back->days, s->days, sizeof s->days), 0);
    EXPECT_EQ(memcmp(back->weeks, s->weeks, sizeof s->weeks), 0);
    EXPECT_EQ(str(back->text), "Nightly");
    EXPECT_EQ(back->extensions, nullptr);
    ObjRelease(&back);
    ObjRelease(&legacy);
    ObjRelease(&s);
}

TEST_F(JobSetShape, AFormWithLegacySetsConvertsAsIfTheyWereCurrent) {
    BackupArgsO* form = jobtest::backupForm();
    // The conversion reads the set, so it comes before the release, and the form's own reference
    // goes before the slot is overwritten. The converted object then belongs to the form.
    void* legacy = JobConvertSetData(form->options, 6999999);
    ObjRelease(&form->options);
    form->options = legacy;
    legacy = JobConvertSetData(form->schedule, 7009999);
    ObjRelease(&form->schedule);
    form->schedule = legacy;
    JobDescriptionO* d = nullptr;
    ASSERT_EQ(GuiConvertGuiBackupJobToJobDescription(&d, form), 1);
    ASSERT_NE(d->options, nullptr);
    EXPECT_EQ(d->phases->count, 2); /* the duplication phase from the legacy options */
    EXPECT_EQ(str(d->scheduleText), "Nightly");
    EXPECT_TRUE(ObjCheckType(form->options, LEGACY_ADVOPTIONS_MAGIC)); /* the form is not changed */
    ObjRelease(&d);
    ObjRelease(&form);
}

} // namespace
