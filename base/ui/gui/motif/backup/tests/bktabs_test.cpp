// The backup screen's Schedule and Target tabs on an Xvfb of the case's own, with the local
// machine as the screen's server: what a new job reads back, what the toggles and inputs
// make of it, a stored object shown and read again, and the version gate of the server's
// version.cfg that greys the job options and drops what a stored object asks for there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <Xm/MessageB.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/procapi.h"
#include "core/sys.h"
#include "core/tree.h"
#include "messages/msgtypes.h"
#include "plugin/plgpath.h"
#include "plugin/plgscreen.h"
#include "core/trace.h"
#include "coretest.h"
#include "guibackup.h"
#include "guibkreqs.h"
#include "guibksubmit.h"
#include "guicoms.h"
#include "guiextfind.h"
#include "messages/msgjobmgr.h"
#include "guibkschedtab.h"
#include "guibktabs.h"
#include "hvtest.h"
#include "xctltest.h"

namespace {

/* NewExt - a media request timeout put into an extension list */
BackupTargetMediaToExtO* NewExt(ListO** list) {
    // The extension goes into the list first and is then looked up again by its magic, so the
    // pointer handed back is the list's own item. The caller writes its value through it, does not
    // release it, and must not use it once the list is gone.
    BackupTargetMediaToExtO* made = nullptr;
    ObjCreate(&made, BackupTargetMediaToExtO, BACKUP_TARGET_MEDIA_TO_EXT_MAGIC,
              BACKUP_TARGET_MEDIA_TO_EXT_FORMAT, MemGetDefaultPoolId());
    ListSetExtensionItem(list, made);
    ObjRelease(&made);
    return GuiFindExtension<BackupTargetMediaToExtO>(*list, BACKUP_TARGET_MEDIA_TO_EXT_MAGIC);
}

/* Sensitive - the widget's own sensitivity; its tab may be the one not shown */
bool Sensitive(Widget w) {
    // The resource is read instead of asking XtIsSensitive, which also answers false when an
    // ancestor is insensitive. The variable has to be an Xt Boolean, since XtVaGetValues writes
    // through the pointer in the size of the resource.
    Boolean sensitive = False;
    XtVaGetValues(w, XmNsensitive, &sensitive, nullptr);
    return sensitive;
}

bool On(Widget w) {
    return XmToggleButtonGetState(w);
}

/* Choose - a press of a radio toggle as the user makes it: its arm, then the box's mark */
void Choose(Widget* w, int toggle, std::initializer_list<int> others) {
    // The arm callbacks run first, with null call data. The other toggles are then cleared with
    // notify False, so their value callbacks stay quiet, and the chosen one is set last with
    // notify True. Because it is set last, the list of others may name the chosen toggle too.
    XtCallCallbacks(w[toggle], XmNarmCallback, nullptr);
    for (int other : others)
        XmToggleButtonSetState(w[other], False, False);
    XmToggleButtonSetState(w[toggle], True, True);
}

// Fixture that builds the backup screens on its own X display and works on slot 0. A test writes
// the server's version, resets the screen, drives widgets or shows an object, and then reads the
// tabs back through Schedule() and Target() to compare fields.
class BackupTabs : public hvtest::CoreTest, public XScreen {
protected:
    BackupTabs() {
        // Several tests take a trace line as their evidence through hvtest::Traced, so tracing has
        // to be verbose for those lines to be there.
        traceLevel_ = TRACE_LIBVERBOSE;
        checkBlocks_ = false; /* Motif's and the kinds' first uses stay */
    }
    // The order matters: the screens are built under the realized top widget, the combo gets its
    // one server before that server can be selected, and the object count is taken last. Objects
    // that a test makes after this point are its own to release.
    void SetUp() override {
        hvtest::CoreTest::SetUp();
        OpenScreen();
        Realize();
        GuiInitBackupScreens(top);
        s = GuiBackupScreenAt(0);
        ASSERT_NE(s, nullptr);
        ASSERT_NE(s->schedule, nullptr);
        ASSERT_NE(s->target.widgets, nullptr);
        const char* server = SysLocalMachineName();
        GuiReplaceComboList(s->serverCombo, &server, 1, 0);
        ASSERT_TRUE(GuiComboSelectItem(s->serverCombo, server));
        XtPopup(s->widgets[BK_backupShell], XtGrabNone);
        ASSERT_TRUE(Pump([&] { return Viewable(s->widgets[BK_backupShell]); }));
        objects_ = ObjCount(); /* a built slot lives as long as the GUI */
    }
    void TearDown() override {
        // The shell is popped down while the display is still open; CloseScreen comes after it,
        // and the base class cleans up last.
        XtPopdown(s->widgets[BK_backupShell]);
        CloseScreen();
        hvtest::CoreTest::TearDown();
    }
    // Writes the version file that the local server is judged by. Version 7010 with build 0 has
    // the job options, 7009 with build 999 does not. Tests that reset the screen write this file
    // before the reset, so that the tabs are set up for the version wanted.
    void Version(const char* version, const char* build) {
        home.write("config/version.cfg",
                   std::string("[Details]\nHVVersion=") + version + "\nHVBuildLevel=" + build + "\n");
    }
    // Reads the Schedule tab of slot 0 into a new object, which the caller releases. EXPECT is
    // used because gtest's ASSERT macros return without a value and so cannot stand in a function
    // that returns one; after a failure the result may be null.
    ScheduleArgsO* Schedule() {
        ScheduleArgsO* args = nullptr;
        EXPECT_EQ(GuiBackupGetScheduleArgs(&args, 0), 1);
        return args;
    }
    // Reads the screen's own Target tab, s->target; the duplication dialog has its own set of
    // widgets in s->manageTarget. The caller releases the object. Its device tree is shared with
    // the tab, so changing that tree would change the tab's as well.
    BackupTargetO* Target() {
        BackupTargetO* target = nullptr;
        EXPECT_EQ(GuiBackupGetTarget(&target, &s->target, 0), 1);
        return target;
    }
    Widget* Sht() { return s->schedule->widgets; }
    Widget* Bkt() { return s->target.widgets; }

    // As a member it exists before SetUp runs and outlasts TearDown, so configuration files can be
    // written at any point of a test.
    hvtest::TempHome home;
    // Slot 0, borrowed from the GUI: tests change its fields but do not free it.
    GuiBackupScreen* s = nullptr;
};

TEST_F(BackupTabs, ANewJobsScheduleReadsTheDefaultsWithThePriorityOfSchedulerCfg) {
    Version("7010", "0");
    struct Case {
        const char* config;
        int32_t priority;
    };
    // The case without a file has to come first, because scheduler.cfg stays in the home once it
    // is written. In the second case Backup=40 and Restore=30 differ, so reading 40 proves that
    // the Backup entry is used. Each pass resets after writing, which is when the new default
    // reaches the tab.
    const Case cases[] = {{nullptr, 50}, {"[Default Job Priorities]\nBackup=40\nRestore=30\n", 40}};
    for (const Case& c : cases) {
        if (c.config != nullptr)
            home.write("config/scheduler.cfg", c.config);
        GuiBackupResetScreen(0, 1, 1);
        ScheduleArgsO* a = Schedule();
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->type, JOB_SCHEDULE_IMMEDIATE);
        EXPECT_EQ(a->method, JOB_REPEAT_EVERY_DAY);
        EXPECT_EQ(a->unit, JOB_UNIT_DAYS);
        EXPECT_EQ(a->count, 1);
        // The arrays hold zero bytes, so the expected strings are built with explicit lengths; a
        // plain literal would end after the five ones. All five weeks are chosen by default, while
        // no weekday and no day of the month is.
        EXPECT_EQ(std::string(a->weeks, 8), std::string("\1\1\1\1\1\0\0\0", 8));
        EXPECT_EQ(std::string(a->days, 8), std::string(8, '\0'));
        EXPECT_EQ(std::string(a->monthDays, 32), std::string(32, '\0'));
        EXPECT_EQ(a->lastDay, 0);
        EXPECT_STREQ(a->text, "");
        // Both pointers lead into the extension list of the schedule object and are dead once it
        // is released at the end of the pass.
        auto* retry = GuiFindExtension<ScheduleRetryExtO>(a->extensions, SCHEDULE_RETRY_EXT_MAGIC);
        auto* priority = GuiFindExtension<SchedulePriorityExtO>(a->extensions, SCHEDULE_PRIORITY_EXT_MAGIC);
        ASSERT_NE(retry, nullptr);
        ASSERT_NE(priority, nullptr);
        EXPECT_EQ(retry->retries, 0);
        EXPECT_EQ(priority->priority, c.priority);
        EXPECT_TRUE(Sensitive(Sht()[SHT_priorityNumInput]));
        EXPECT_FALSE(Sensitive(Sht()[SHT_retriesNumInput])) << "retries stay off until switched on";
        ObjRelease(&a);
    }
}

TEST_F(BackupTabs, TheScheduleTypeGivesTheFourthMethodItsMeaning) {
    Version("7010", "0");
    GuiBackupResetScreen(0, 1, 1);
    Widget* w = Sht();
    struct Case {
        int type;
        int32_t readType, method;
    };
    // The same fourth toggle reads as a specified date under Once and as an interval under
    // Repeating. In the Triggered case no method is pressed, although the pass before left the
    // fourth one on: the method is still expected to read as every day.
    const Case cases[] = {{SHT_onceTog, JOB_SCHEDULE_ONCE, JOB_REPEAT_SPECIFIED_DATE},
                          {SHT_repeatTog, JOB_SCHEDULE_REPEATING, JOB_REPEAT_EVERY},
                          {SHT_triggerTog, JOB_SCHEDULE_TRIGGERED, JOB_REPEAT_EVERY_DAY}};
    for (const Case& c : cases) {
        Choose(w, c.type, {SHT_immediateTog, SHT_onceTog, SHT_repeatTog, SHT_triggerTog});
        if (c.type != SHT_triggerTog)
            Choose(w, SHT_everyTog, {SHT_everydayTog, SHT_daysOfWeekTog, SHT_daysOfMonthTog});
        ScheduleArgsO* a = Schedule();
        EXPECT_EQ(a->type, c.readType);
        EXPECT_EQ(a->method, c.method);
        ObjRelease(&a);
    }
    /* Under Once the first method is Any Day. */
    Choose(w, SHT_onceTog, {SHT_immediateTog, SHT_repeatTog, SHT_triggerTog});
    // No method toggle was pressed after the switch back to Once, so the first method is in force.
    // It reads as every day under Triggered but as any day here.
    ScheduleArgsO* a = Schedule();
    EXPECT_EQ(a->method, JOB_REPEAT_ANY_DAY);
    ObjRelease(&a);
}

TEST_F(BackupTabs, RetriesAndPriorityGoOutInTheExtensionsAndComeBackInTheInputs) {
    Version("7010", "0");
    GuiBackupResetScreen(0, 1, 1);
    Widget* w = Sht();
    XmToggleButtonSetState(w[SHT_jobRetriesTog], True, False);
    // Setting the state with notify False moves only the mark. The arm callback is what makes the
    // retry inputs sensitive, so it is called by hand, as a real press would do.
    XtCallCallbacks(w[SHT_jobRetriesTog], XmNarmCallback, nullptr);
    EXPECT_TRUE(Sensitive(w[SHT_retriesNumInput]));
    GuiSetNumInput(s->schedule->retryCount, 3);
    // The delay is stored in seconds: 1 hour 30 is 90 minutes, and 90 * 60 gives the 5400 expected
    // below.
    GuiSetTimeInput(s->schedule->retryInterval, 1, 30);
    GuiSetNumInput(s->schedule->priority, 7);
    ScheduleArgsO* a = Schedule();
    auto* retry = GuiFindExtension<ScheduleRetryExtO>(a->extensions, SCHEDULE_RETRY_EXT_MAGIC);
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->retries, 3);
    EXPECT_EQ(retry->delay, 5400);

    /* Shown on a fresh tab: 1 hour 30, three retries, the priority; read again, the same. */
    GuiBackupResetScreen(0, 1, 1);
    // The reset has put the widgets back to their defaults while the object kept its values, so
    // whatever the inputs show from here on must have come from the object.
    GuiScheduleTabShowArgs(s->schedule, a);
    EXPECT_EQ(xctltest_text(w[SHT_retryHourInput]), "01");
    EXPECT_EQ(xctltest_text(w[SHT_retryMinuteInput]), "30");
    EXPECT_TRUE(On(w[SHT_jobRetriesTog]));
    EXPECT_EQ(GuiGetNumInput(s->schedule->priority), 7);
    ScheduleArgsO* again = Schedule();
    EXPECT_EQ(GuiFindExtension<ScheduleRetryExtO>(again->extensions, SCHEDULE_RETRY_EXT_MAGIC)->delay, 5400);
    EXPECT_EQ(
        GuiFindExtension<SchedulePriorityExtO>(again->extensions, SCHEDULE_PRIORITY_EXT_MAGIC)->priority, 7);
    ObjRelease(&again);

    /* A priority of 0 is not set: the default shows; a count of 0 shows retries off. */
    GuiFindExtension<SchedulePriorityExtO>(a->extensions, SCHEDULE_PRIORITY_EXT_MAGIC)->priority = 0;
    // This pointer still leads into the extension list of the same object, so the edit changes
    // what is shown next. The delay stays at 5400, yet a count of 0 is enough to clear the toggle
    // and grey the hour input.
    retry->retries = 0;
    GuiScheduleTabShowArgs(s->schedule, a);
    EXPECT_EQ(GuiGetNumInput(s->schedule->priority), 50);
    EXPECT_FALSE(On(w[SHT_jobRetriesTog]));
    EXPECT_FALSE(Sensitive(w[SHT_retryHourInput]));
    ObjRelease(&a);

    /* Another kind is refused and changes nothing. */
    ObjStringO* other = ObjStringNew("not a schedule");
    // The cast only satisfies the compiler. The function has to tell the object's kind before it
    // reads any schedule field, and the trace line shows that it took the refusing path.
    GuiScheduleTabShowArgs(s->schedule, reinterpret_cast<ScheduleArgsO*>(other));
    ObjRelease(&other);
    EXPECT_TRUE(hvtest::Traced("Schedule set invalid object"));
}

TEST_F(BackupTabs, AServerBefore7010000GreysTheJobOptionsAndIgnoresAStoredObjectsOnes) {
    // 7009 with build 999 lies just under the gate, so a comparison that is off by one version
    // would show up here.
    Version("7009", "999");
    GuiBackupResetScreen(0, 1, 1);
    Widget* w = Sht();
    for (int i : {SHT_priorityNumInput, SHT_retriesNumInput, SHT_jobRetriesTog, SHT_retryHourInput})
        EXPECT_FALSE(Sensitive(w[i])) << i;
    // Even for an old server the schedule that is read carries both the priority and the retry
    // extension, so they can be edited in place. The media request timeout further down behaves
    // differently: its extension is left out altogether.
    ScheduleArgsO* a = Schedule();
    GuiFindExtension<SchedulePriorityExtO>(a->extensions, SCHEDULE_PRIORITY_EXT_MAGIC)->priority = 9;
    auto* retry = GuiFindExtension<ScheduleRetryExtO>(a->extensions, SCHEDULE_RETRY_EXT_MAGIC);
    retry->retries = 4;
    retry->delay = 600;
    GuiScheduleTabShowArgs(s->schedule, a);
    // The object asks for priority 9 and four retries; the tab keeps the default of 50 and leaves
    // retries off.
    EXPECT_EQ(GuiGetNumInput(s->schedule->priority), 50);
    EXPECT_FALSE(On(w[SHT_jobRetriesTog]));
    ObjRelease(&a);

    /* The target's media request timeout is neither shown nor written. */
    BackupTargetO* t = Target();
    auto* timeout = NewExt(&t->extensions);
    timeout->value = 5400;
    GuiBackupShowTarget(t, &s->target, 0);
    EXPECT_FALSE(On(Bkt()[BKT_mediaRequestTimeoutTog]));
    EXPECT_FALSE(Sensitive(Bkt()[BKT_mediaRequestTimeoutTog]));
    ObjRelease(&t);
    // The toggle is greyed, so a user could not switch it on. Forcing it on from code shows that
    // reading the target checks the server's version as well, and does not rely on the toggle
    // being off.
    XmToggleButtonSetState(Bkt()[BKT_mediaRequestTimeoutTog], True, False);
    t = Target();
    EXPECT_EQ(GuiFindExtension<BackupTargetMediaToExtO>(t->extensions, BACKUP_TARGET_MEDIA_TO_EXT_MAGIC),
              nullptr);
    ObjRelease(&t);
}

TEST_F(BackupTabs, ANewJobsTargetIsAnyDeviceAndTheMediaChoiceFillsItsOwnField) {
    Version("7010", "0");
    GuiBackupResetScreen(0, 1, 1);
    BackupTargetO* t = Target();
    EXPECT_EQ(t->anyDevice, 1);
    EXPECT_EQ(t->mediaChoice, 1);
    EXPECT_EQ(t->reuse, 11);
    EXPECT_EQ(t->autoLabel, 1);
    EXPECT_EQ(t->minimumSet, 0);
    EXPECT_EQ(t->minimumMb, 0);
    auto* local =
        GuiFindExtension<BackupTargetForceLocalDriveO>(t->extensions, BACKUP_TARGET_FORCE_LOCAL_DRIVE_MAGIC);
    ASSERT_NE(local, nullptr) << "always written";
    EXPECT_EQ(local->force, 0);
    EXPECT_EQ(GuiFindExtension<BackupTargetMediaToExtO>(t->extensions, BACKUP_TARGET_MEDIA_TO_EXT_MAGIC),
              nullptr)
        << "written only with its toggle on";
    EXPECT_EQ(t->devices, s->target.devices) << "the tab's own tree, one more reference";
    ObjRelease(&t);

    Widget* w = Bkt();
    const int media[] = {BKT_targetNoGroupRad, BKT_targetAnyRad, BKT_targetMidRad, BKT_targetGroupRad};
    // Both inputs are filled before either choice is made, so each case also proves that the text
    // of the other input is left out. With the MID radio on, label reads MID-0007 and group is
    // null although its input holds Weekly. EXPECT_STREQ tells a null string from an empty one.
    XmTextFieldSetString(w[BKT_midSelectionInput], const_cast<char*>("MID-0007"));
    XmTextFieldSetString(w[BKT_labelSelectionInput], const_cast<char*>("Weekly"));
    struct Case {
        int radio;
        int32_t choice;
        const char *label, *group;
    };
    const Case cases[] = {{BKT_targetMidRad, 3, "MID-0007", nullptr},
                          {BKT_targetGroupRad, 4, nullptr, "Weekly"}};
    // The buttons are set one by one with notify False, so the loop itself sees to it that exactly
    // one of the four is on.
    for (const Case& c : cases) {
        for (int m : media)
            XmToggleButtonSetState(w[m], m == c.radio, False);
        t = Target();
        EXPECT_EQ(t->mediaChoice, c.choice);
        EXPECT_STREQ(t->label, c.label);
        EXPECT_STREQ(t->group, c.group);
        ObjRelease(&t);
    }

    /* Group Label cleared under reuse "With same group label": reuse falls back to Never. */
    XmToggleButtonSetState(w[BKT_neverReuseRad], False, False);
    XmToggleButtonSetState(w[BKT_labelReuseRad], True, False);
    XmToggleButtonSetState(w[BKT_targetGroupRad], False, False);
    // The Group radio was cleared silently; this one is set with notify True so that its callbacks
    // run as for a real choice. The explicit update after it then settles which reuse radios still
    // make sense without a group.
    XmToggleButtonSetState(w[BKT_targetAnyRad], True, True);
    GuiBackupUpdateTargetSensitivity(0, 0);
    t = Target();
    // 11 is the value for Never, the same as a new job reads. The radio for reuse by group label
    // is greyed at the same time, so it cannot be chosen again while no group is selected.
    EXPECT_EQ(t->reuse, 11);
    EXPECT_FALSE(Sensitive(w[BKT_labelReuseRad]));
    ObjRelease(&t);
}

TEST_F(BackupTabs, AStoredTargetIsShownAndReadBackWithItsTimeout) {
    Version("7010", "0");
    GuiBackupResetScreen(0, 1, 1);
    BackupTargetO* t = Target();
    // The stored target is made by reading the default one and changing fields, so it keeps a
    // valid device tree and the forced-drive extension that reading always writes.
    t->anyDevice = 0;
    t->mediaChoice = 4;
    t->group = StrDuplicateIntoPool("Monthly", MemGetDefaultPoolId());
    t->reuse = 13;
    t->minimumSet = 1;
    t->minimumMb = 250;
    t->readOnly = 1;
    NewExt(&t->extensions)->value = 5400;
    // Checked before the target is shown, so that finding the same line afterwards proves that
    // showing the target caused the request.
    EXPECT_FALSE(hvtest::Traced("Ask for the default method of tree 1000021"));
    GuiBackupShowTarget(t, &s->target, 0);
    // Released before the tab is read back: from here on the values have to come from what the tab
    // itself holds.
    ObjRelease(&t);
    /* The shown device tree is asked for again, by the refresh kind of the Target tab. */
    EXPECT_TRUE(hvtest::Traced("Load the device tree for the target tab"));
    EXPECT_TRUE(hvtest::Traced("Ask for the default method of tree 1000021"));
    Widget* w = Bkt();
    EXPECT_TRUE(On(w[BKT_mediaRequestTimeoutTog]));
    EXPECT_EQ(xctltest_text(w[BKT_timeoutHourInput]), "01");
    EXPECT_EQ(xctltest_text(w[BKT_timeoutMinuteInput]), "30");
    EXPECT_TRUE(Sensitive(w[BKT_timeoutHourInput]));
    t = Target();
    EXPECT_EQ(t->anyDevice, 0);
    EXPECT_EQ(t->mediaChoice, 4);
    EXPECT_STREQ(t->group, "Monthly");
    // The chosen medium is the group, so the label stays null while the group is filled.
    EXPECT_EQ(t->label, nullptr);
    EXPECT_EQ(t->reuse, 13);
    EXPECT_EQ(t->minimumSet, 1);
    EXPECT_EQ(t->minimumMb, 250);
    EXPECT_EQ(t->readOnly, 1);
    auto* timeout =
        GuiFindExtension<BackupTargetMediaToExtO>(t->extensions, BACKUP_TARGET_MEDIA_TO_EXT_MAGIC);
    ASSERT_NE(timeout, nullptr);
    EXPECT_EQ(timeout->value, 5400);
    ObjRelease(&t);
}

TEST_F(BackupTabs, AdvancedOptionsOfANewJobAndTheDuplicationClientAndIndexLifeTheyCarry) {
    Version("7010", "0");
    GuiBackupResetScreen(0, 1, 1);
    Widget* w = s->advanced.widgets;
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(xctltest_text(w[BKT_scheduleSelectionInput]), "Immediate");
    EXPECT_EQ(xctltest_text(w[BKT_targetSelectionInput]), "Any Device");
    AdvOptionsO* o = nullptr;
    ASSERT_EQ(GuiBackupGetAdvOptions(&o, 0), 1);
    EXPECT_EQ(o->kind, 0);
    EXPECT_EQ(o->byGenerations, 0);
    EXPECT_EQ(o->byTime, 0);
    // The generation and keep counts are read as 5 even though both switches above are 0. The
    // extensions work the other way: they are absent until their feature is turned on, as the two
    // null lookups below show.
    EXPECT_EQ(o->generations, 5);
    EXPECT_EQ(o->keepCount, 5);
    EXPECT_EQ(o->keepUnit, 1);
    EXPECT_EQ(o->duplicate, 0);
    EXPECT_EQ(o->dupScheduleSet, nullptr);
    EXPECT_EQ(o->dupTargetSet, nullptr);
    EXPECT_EQ(o->dupAsLongAsBackup, 1);
    EXPECT_EQ(o->preScript, 0);
    EXPECT_EQ(o->eventSuccess, nullptr);
    EXPECT_EQ(GuiFindExtension<DuplicationTargetExtO>(o->extensions, DUPLICATION_TARGET_EXTENSION_MAGIC),
              nullptr);
    EXPECT_EQ(GuiFindExtension<BackupIndexLifeExtO>(o->extensions, BACKUP_INDEX_LIFE_EXT_MAGIC), nullptr);
    ObjRelease(&o);

    /* Duplicate on the job's own client; the index off line after 2 weeks. */
    XmToggleButtonSetState(w[BKT_duplicateTog], True, True);
    ASSERT_TRUE(GuiComboSelectItem(s->advanced.dupClient, "Original Client"));
    // As with the retries toggle, the mark is set silently and the arm callback then enables the
    // count input.
    XmToggleButtonSetState(w[BKT_offlineIndexAfterTog], True, False);
    XtCallCallbacks(w[BKT_offlineIndexAfterTog], XmNarmCallback, nullptr);
    EXPECT_TRUE(Sensitive(w[BKT_offlineIndexInput]));
    GuiSetNumInput(s->advanced.offlineIndex, 2);
    // The three unit radios have consecutive indexes starting at days, so + 1 is weeks and + 2 is
    // the remaining unit, which is cleared together with days.
    Choose(w, BKT_offlineIndexDaysRad + 1, {BKT_offlineIndexDaysRad, BKT_offlineIndexDaysRad + 2});
    ASSERT_EQ(GuiBackupGetAdvOptions(&o, 0), 1);
    auto* dup = GuiFindExtension<DuplicationTargetExtO>(o->extensions, DUPLICATION_TARGET_EXTENSION_MAGIC);
    ASSERT_NE(dup, nullptr);
    // The original client is stored as flag2 alone, without a client name in text.
    EXPECT_EQ(dup->flag1, 0);
    EXPECT_EQ(dup->flag2, 1);
    EXPECT_EQ(dup->text, nullptr);
    auto* life = GuiFindExtension<BackupIndexLifeExtO>(o->extensions, BACKUP_INDEX_LIFE_EXT_MAGIC);
    ASSERT_NE(life, nullptr);
    EXPECT_EQ(life->set, 1);
    // 2 weeks * 7 days = 14.
    EXPECT_EQ(life->count, 14) << "weeks are stored as days";
    EXPECT_EQ(life->years, 0);

    /* Shown again on a fresh tab: 2 weeks, the client as it was. */
    GuiBackupResetScreen(0, 1, 1);
    GuiBackupShowAdvOptions(o, 0);
    ObjRelease(&o);
    // The stored 14 days must come back as 2 with the weeks radio on, not as 14 with days, so
    // showing the object undoes the conversion made when it was read.
    EXPECT_EQ(GuiGetNumInput(s->advanced.offlineIndex), 2);
    EXPECT_TRUE(On(w[BKT_offlineIndexDaysRad + 1]));
    EXPECT_EQ(xctltest_text(w[BKT_runDupOnInput]), "Original Client");
    EXPECT_TRUE(On(w[BKT_duplicateTog]));
}

TEST_F(BackupTabs, ADuplicateWithoutATargetSetIsRefusedBeforeAnythingIsSent) {
    Version("7010", "0");
    GuiBackupResetScreen(0, 1, 1);
    // Duplicate is switched on while the target set is still unselected, which is the one thing
    // that makes this default job unfit to submit.
    XmToggleButtonSetState(s->advanced.widgets[BKT_duplicateTog], True, True);
    GuiBackupSubmitJob(0, 1);
    Widget shell = s->widgets[BK_backupShell];
    Widget box = nullptr;
    // The lambda assigns box by reference on every try, so once Pump succeeds it holds the message
    // box used below.
    ASSERT_TRUE(Pump([&] { return (box = XtNameToWidget(shell, "*failureBox")) != nullptr; }));
    EXPECT_EQ(GuiActiveJobCount(), 0) << "a 1401 went out";
    XmString label = nullptr;
    XtVaGetValues(box, XmNmessageString, &label, nullptr);
    char* text = static_cast<char*>(
        XmStringUnparse(label, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
    // The text is unparsed without a parse table, so line separators have no mapping to newlines.
    // Searching for the sentence avoids depending on how the lines around it are joined.
    EXPECT_NE(std::string(text != nullptr ? text : "")
                  .find("A target set must be selected for the duplication phase."),
              std::string::npos);
    // The message string fetched from the box is a copy, and the unparsed text is a separate
    // allocation; each is freed with its own function.
    XtFree(text);
    XmStringFree(label);
    XtDestroyWidget(XtParent(box));
    // The box is destroyed with its dialog shell instead of being answered with OK, so the busy
    // count that the box raised is put back by hand.
    s->busy = 0;
}

/* A stored job loaded into a screen shows in every tab: read back, the tabs give the job again,
   with the job's client as the name of the selection tree's first node. */
TEST_F(BackupTabs, ALoadedJobShowsInTheTabs) {
    Version("7010", "0");
    GuiBackupResetScreen(0, 1, 1);
    BackupArgsO* job = nullptr;
    ASSERT_TRUE(ObjCreate(&job, BackupArgsO, BACKUP_ARGS_MAGIC, BACKUP_ARGS_FORMAT, MemGetDefaultPoolId()));
    // The parts of the job are read from the tabs and then altered. Each reference goes over to
    // the job and is not released separately; releasing the job ends them all.
    job->selections = GuiBackupTabSelections(0);
    GuiTreeDataO* node = nullptr;
    ASSERT_TRUE(
        ObjCreate(&node, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId()));
    // This name differs from the client set further down, so the check after loading can tell
    // whether the first node was renamed.
    node->view.text = StrDuplicateIntoPool("stored-name", MemGetDefaultPoolId());
    node->view.value = 2;
    node->selection = 1;
    TreeO* stored = TreeNewFromPool(MemGetDefaultPoolId());
    TreeAddRootItem(node, stored);
    ObjRelease(&node);
    // The selections give up their reference to the old tree before the new one takes its place;
    // otherwise the old tree would leak. The stored tree's own reference then passes to the
    // selections.
    ObjRelease(&job->selections->tree);
    job->selections->tree = stored;
    auto* schedule = GuiBackupTabSchedule(0);
    schedule->type = JOB_SCHEDULE_REPEATING;
    schedule->method = JOB_REPEAT_DAYS_OF_WEEK;
    schedule->days[1] = 1;
    job->schedule = schedule;
    auto* target = GuiBackupTabTarget(0);
    target->mediaChoice = 3;
    target->label = StrDuplicateIntoPool("MID-0042", MemGetDefaultPoolId());
    job->target = target;
    auto* options = GuiBackupTabAdvOptions(0);
    options->kind = 1;
    options->verify = 1;
    job->options = options;
    BackupClientExtensionO* client = nullptr;
    ASSERT_TRUE(ObjCreate(&client, BackupClientExtensionO, BACKUP_CLIENT_EXTENSION_MAGIC,
                          BACKUP_CLIENT_EXTENSION_FORMAT, MemGetDefaultPoolId()));
    client->client = StrDuplicateIntoPool("clienta", MemGetDefaultPoolId());
    ListSetExtensionItem(&job->extensions, client);
    ObjRelease(&client);

    GuiBackupResetScreen(0, 1, 1);
    GuiBackupLoadJob(job, 0);
    // The job is released before any tab is read, so the tabs must keep references or copies of
    // what they show.
    ObjRelease(&job);

    BackupSelectionsO* selections = GuiBackupTabSelections(0);
    TreeNodeO* first = TreeFirstNode(selections->tree);
    ASSERT_NE(first, nullptr) << "the stored selection tree is shown";
    // The node was stored as stored-name; it now carries the client from the job's extension.
    EXPECT_STREQ(static_cast<GuiTreeDataO*>(first->object)->view.text, "clienta");
    ObjRelease(&selections);
    ScheduleArgsO* a = Schedule();
    EXPECT_EQ(a->type, JOB_SCHEDULE_REPEATING);
    EXPECT_EQ(a->method, JOB_REPEAT_DAYS_OF_WEEK);
    EXPECT_EQ(a->days[1], 1);
    ObjRelease(&a);
    BackupTargetO* t = Target();
    EXPECT_EQ(t->mediaChoice, 3);
    EXPECT_STREQ(t->label, "MID-0042");
    ObjRelease(&t);
    AdvOptionsO* o = nullptr;
    GuiBackupGetAdvOptions(&o, 0);
    EXPECT_EQ(o->kind, 1);
    EXPECT_EQ(o->verify, 1);
    ObjRelease(&o);

    /* A reset empties the selection tree again. */
    GuiBackupResetScreen(0, 1, 1);
    selections = GuiBackupTabSelections(0);
    EXPECT_EQ(TreeFirstNode(selections->tree), nullptr);
    ObjRelease(&selections);
}

/* The GUI's own methods: action 12 is not one the backup screen performs. */
TEST_F(BackupTabs, AGuiMethodThatIsNotTheScreensOwnOnlyTraces) {
    PitMethodO* method = nullptr;
    ASSERT_TRUE(ObjCreate(&method, PitMethodO, PIT_METHOD_MAGIC, PIT_METHOD_FORMAT, MemGetDefaultPoolId()));
    ASSERT_TRUE(ObjCreate(&method->address, ProcAddressO, PROC_ADDRESS_MAGIC, PROC_ADDRESS_FORMAT,
                          MemGetDefaultPoolId()));
    // The service name sends the method to the GUI's own handler instead of a plug-in, and the id
    // 12 then matches no action there.
    method->address->serviceName = StrDuplicateIntoPool("GUI", MemGetDefaultPoolId());
    method->methodId = 12;
    GuiAsyncRequestO* request = nullptr;
    ASSERT_TRUE(ObjCreate(&request, GuiAsyncRequestO, GUI_ASYNC_REQUEST_MAGIC, GUI_ASYNC_REQUEST_FORMAT,
                          MemGetDefaultPoolId()));
    // The request's context carries the slot number, here 0, from which the callback finds its
    // screen.
    request->context = ObjIntegerNew(0);
    GuiAsyncReturnO* reply = nullptr;
    ASSERT_TRUE(ObjCreate(&reply, GuiAsyncReturnO, GUI_ASYNC_RETURN_MAGIC, GUI_ASYNC_RETURN_FORMAT,
                          MemGetDefaultPoolId()));
    // The reply takes over the request's only reference, so releasing the reply ends both. The
    // method is still the test's own and is released separately.
    reply->request = request;
    GuiBackupMethodChosenCB(method, reply);
    EXPECT_TRUE(hvtest::Traced("The action 12 is for the GUI"));
    EXPECT_TRUE(hvtest::Traced("Method not for gui"));
    EXPECT_EQ(GuiActiveJobCount(), 0);
    ObjRelease(&reply);
    ObjRelease(&method);
}

/* The plug-in's options screen: shown on Backup Options and kept for the job; the same screen
   again is not news, a changed one is. */
TEST_F(BackupTabs, AnOptionsScreenIsShownAndKeptAndOnlyAChangedOneIsNews) {
    Version("7010", "0");
    GuiBackupResetScreen(0, 1, 1);
    // No node of the selection tree is selected in this test, so each options screen taken as new
    // leaves one failure line in the trace. Counting those lines counts the news. The lines pile
    // up over the test, hence the expected 1, 1 and 2.
    auto news = [] {
        size_t n = 0;
        for (const std::string& line : hvtest::TracedLines())
            n += line.find("Failed to get selected node in backup tree") != std::string::npos ? 1 : 0;
        return n;
    };
    auto deliver = [&](const char* title) {
        PlgScreenO* screen = nullptr;
        PlgCreateScreen(&screen, PLG_SCREEN_DISPLAY);
        screen->title = StrDuplicateIntoPool(title, MemGetDefaultPoolId());
        GuiAsyncRequestO* request = nullptr;
        ObjCreate(&request, GuiAsyncRequestO, GUI_ASYNC_REQUEST_MAGIC, GUI_ASYNC_REQUEST_FORMAT,
                  MemGetDefaultPoolId());
        request->context = ObjIntegerNew(0);
        GuiAsyncReturnO* reply = nullptr;
        ObjCreate(&reply, GuiAsyncReturnO, GUI_ASYNC_RETURN_MAGIC, GUI_ASYNC_RETURN_FORMAT,
                  MemGetDefaultPoolId());
        reply->request = request;
        reply->type = PLUGIN_OPTIONS_SCREEN_MSG;
        reply->body = screen;
        // The fixture pops the shell up itself and does not go through GuiOpenBackupScreen, so the
        // flag is set here and cleared again at the end of the test.
        s->shown = 1;
        GuiBackupProcessResults(reply);
        ObjRelease(&reply);
    };
    deliver("Unix options");
    EXPECT_EQ(news(), 1u);
    ASSERT_NE(s->optionsScreen, nullptr) << "shown";
    // The screen keeps two objects, the one on display and the one held for the job; the reset
    // further down must clear both.
    EXPECT_NE(s->optionsScreen, s->optionsCopy) << "the shown one is a duplicate";
    EXPECT_TRUE(Sensitive(s->optionsForm));
    BackupSelectionsO* selections = GuiBackupTabSelections(0);
    ASSERT_TRUE(ObjCheckType(selections->other, PLG_SCREEN_MAGIC)) << "the job carries the screen";
    EXPECT_STREQ(static_cast<PlgScreenO*>(selections->other)->title, "Unix options");
    ObjRelease(&selections);
    deliver("Unix options");
    // The second delivery is a different object with equal content, so the comparison has to look
    // at the content and not at the pointer.
    EXPECT_EQ(news(), 1u) << "the same screen again";
    deliver("Unix options, changed");
    EXPECT_EQ(news(), 2u);
    GuiBackupResetScreen(0, 1, 1);
    EXPECT_EQ(s->optionsScreen, nullptr);
    EXPECT_EQ(s->optionsCopy, nullptr);
    s->shown = 0;
}

/* The duplication's manage dialogs: under "Any Device" the target dialog opens without its
   device tree; each busies its screen until Cancel or OK. */
TEST_F(BackupTabs, TheManageDialogsOpenOverTheScreenAndCloseAgain) {
    Version("7010", "0");
    GuiBackupResetScreen(0, 1, 1);
    // The callbacks take the slot number itself as client data, packed into the pointer, not the
    // address of a variable.
    XtPointer slot = reinterpret_cast<XtPointer>(static_cast<intptr_t>(0));
    ASSERT_NE(s->manageTargetWidgets, nullptr);
    ASSERT_NE(s->manageSchedWidgets, nullptr);
    GuiBackupManageTargetCB(nullptr, slot, nullptr);
    ASSERT_TRUE(Pump([&] { return Viewable(s->manageTargetWidgets[BKT_manageShell]); }));
    Boolean mapped = True;
    // The tree is unmapped, not unmanaged, so it keeps its place in the dialog's layout. That is
    // why the resource is read here.
    XtVaGetValues(s->manageTarget.widgets[BKT_targetTree], XmNmappedWhenManaged, &mapped, nullptr);
    EXPECT_FALSE(mapped) << "the device tree is hidden under Any Device";
    // The dialogs count in dialogBusy, which is separate from the busy count that message boxes
    // raise.
    EXPECT_EQ(s->dialogBusy, 1);
    GuiBackupDupTargetCancelCB(nullptr, slot, nullptr);
    EXPECT_TRUE(Pump([&] { return !Viewable(s->manageTargetWidgets[BKT_manageShell]); }));
    EXPECT_EQ(s->dialogBusy, 0);

    GuiBackupManageScheduleCB(nullptr, slot, nullptr);
    ASSERT_TRUE(Pump([&] { return Viewable(s->manageSchedWidgets[BKT_manageShell]); }));
    EXPECT_EQ(s->dialogBusy, 1);
    GuiBackupDupScheduleOkCB(nullptr, slot, nullptr);
    EXPECT_TRUE(Pump([&] { return !Viewable(s->manageSchedWidgets[BKT_manageShell]); }));
    EXPECT_EQ(s->dialogBusy, 0);
    // OK with nothing changed in the dialog writes the default schedule type back into the tab's
    // field.
    EXPECT_EQ(xctltest_text(s->advanced.widgets[BKT_scheduleSelectionInput]), "Immediate");
}

/* A loaded schedule set shows in its tab and unbusies the screen once; the set row's widgets
   are the type box, the repeat options and the job options, in that order. */
TEST_F(BackupTabs, ALoadedScheduleSetShowsAndUnbusiesOnceAndTheSetRowNamesItsWidgets) {
    Version("7010", "0");
    GuiBackupResetScreen(0, 1, 1);
    ScheduleArgsO* set = Schedule();
    set->type = JOB_SCHEDULE_TRIGGERED;
    // The object owns its text, so the old string is freed before the pointer is replaced.
    MemFree(&set->text);
    set->text = StrDuplicateIntoPool("after-nightly", MemGetDefaultPoolId());
    s->busy = 0;
    // The count is set to zero and raised once, as when a set is requested. Applying the set must
    // take back exactly that one step, which leaves 0.
    GuiBusyWindow(s->widgets[BK_backupShell], &s->busy);
    GuiBackupApplyScheduleSet(set, 0);
    ObjRelease(&set);
    EXPECT_EQ(s->busy, 0);
    ScheduleArgsO* a = Schedule();
    EXPECT_EQ(a->type, JOB_SCHEDULE_TRIGGERED);
    EXPECT_STREQ(a->text, "after-nightly");
    ObjRelease(&a);

    ListO* widgets = nullptr;
    ASSERT_EQ(GuiBackupScheduleSetWidgets(&widgets, 0), 1);
    std::vector<Widget> got;
    // The widgets are copied out before the list is released; they belong to the screen and
    // outlive the list. The vector comparison below checks their number and order as well.
    for (ListNodeO* n = widgets->first; n != nullptr; n = n->next)
        got.push_back(static_cast<GuiWidgetItemO*>(n->item)->widget);
    ObjRelease(&widgets);
    EXPECT_EQ(got, (std::vector<Widget>{Sht()[SHT_repeatOptionToggleRadBox], Sht()[SHT_repeatOptions],
                                        Sht()[SHT_jobOptionsFrame]}));
}

} // namespace
