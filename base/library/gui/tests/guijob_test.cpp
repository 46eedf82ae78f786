// Checks of jobs and saved selection sets before the GUI uses them, in-process with a
// home of the test's own for gui.cfg and the cached plug-in tables.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "core/list.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "coretest.h"
#include "gui/guijob.h"
#include "hvtest.h"
#include "jobs/jobrecord.h"
#include "jobs/jobstanza.h"
#include "plugin/plgpath.h"
#include "plugin/plgpit.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"

namespace {

// The caller gets the one reference to the new object and must end it with ObjRelease or hand it
// to an owner.
template <typename T> T* make(uint32_t magic, const char* format) {
    T* object = nullptr;
    ObjCreate(&object, T, magic, format, MemGetDefaultPoolId());
    return object;
}

// String fields of jobs and tree data get a pool copy instead of a literal, because they are freed
// with MemFree, as the duplication test does itself with dupTargetSet.
char* dup(const char* text) {
    return StrDuplicateIntoPool(text, MemGetDefaultPoolId());
}

// The fixture owns job_, restore_ and text_. A test may fill them freely and leave the clean-up to
// TearDown, even when an ASSERT ends it early.
class GuiJob : public hvtest::CoreTest {
protected:
    GuiJob() {
        checkBlocks_ = false;
        // The tests read trace lines back through hvtest::Traced, so the level is set in the
        // constructor, which runs before SetUp.
        traceLevel_ = TRACE_LIBVERBOSE;
    }
    // The fixture's own objects go first, while the base class is still set up. Many tests leave
    // some of these pointers null, or have released job_ already.
    void TearDown() override {
        MemFree(&text_);
        ObjRelease(&job_);
        ObjRelease(&restore_);
        hvtest::CoreTest::TearDown();
    }

    /* A backup job with inline selections and an options screen holding one item of the type. */
    PlgScreenO* backupWithItem(int32_t type, int32_t selected, const char* dependency, int32_t required) {
        // This overwrites job_ without releasing it, so a test that calls the helper repeatedly
        // must release job_ in between.
        job_ = make<BackupArgsO>(BACKUP_ARGS_MAGIC, BACKUP_ARGS_FORMAT);
        job_->options = make<AdvOptionsO>(ADVOPTIONS_MAGIC, ADVOPTIONS_FORMAT);
        job_->target = make<BackupTargetO>(BACKUP_TARGET_MAGIC, BACKUP_TARGET_FORMAT);
        PlgScreenO* screen = nullptr;
        PlgCreateScreen(&screen, 0);
        int32_t id = 0;
        // Types 9 and 11 are the toggle items, a selection item and a radio button. Other values
        // give a combo box, which serves as the counter-example.
        if (type == 9)
            PlgCreateSelectionItem(screen, &id, 0, "Archive", selected);
        else if (type == 11)
            PlgCreateRadioButton(screen, &id, 0, "Archive", selected);
        else
            PlgCreateComboBox(screen, &id, 0, selected, 0, 10);
        if (dependency != nullptr)
            PlgAddDependancy(screen, id, dependency, required, "Use a saved selection set");
        // The job takes over the screen's reference. The returned pointer is borrowed: it is good
        // for as long as job_ lives and must not be released by the caller.
        job_->pluginOptions = screen;
        return screen;
    }

    // Valid only once job_ and its options exist, so call it after backupWithItem.
    AdvOptionsO* options() { return static_cast<AdvOptionsO*>(job_->options); }

    // Dropping the previous message first means that text() afterwards tells what this call
    // reported. The job is a void pointer so that backups and restores can both be passed.
    int32_t validate(void* job) {
        MemFree(&text_);
        return GuiValidateJob(job, &text_);
    }

    // A std::string cannot be built from a null pointer, so a missing message becomes a word that
    // the expectations can compare with.
    std::string text() const { return text_ != nullptr ? text_ : "(none)"; }

    /* One home for the suite: the process reads HVHOME once. */
    static void SetUpTestSuite() { home_ = new hvtest::TempHome; }
    static void TearDownTestSuite() {
        delete home_;
        home_ = nullptr;
    }
    // Static because the suite-level functions that create and delete it are static. Files written
    // by one test are therefore still there for the next.
    static hvtest::TempHome* home_;
    BackupArgsO* job_ = nullptr;
    RestoreArgsO* restore_ = nullptr;
    char* text_ = nullptr;
};

hvtest::TempHome* GuiJob::home_ = nullptr;

// Compared in full with the returned message, so line breaks and punctuation count too.
const char* kDuplicationText =
    "A target set must be selected for the duplication phase.\n"
    "The 'Any device' target set may not be used\n\n"
    "It is recommended that the same drives are selected for ALL duplication jobs.\n"
    "For example, in a 4 drive library select drives 3 and 4 in the duplication target set.\n"
    "This will leave drives 1 and 2 available for the original backups and 3 and 4 for the copies.\n"
    "This will avoid deadlocks when running many duplication jobs at the same time.";
const char* kLocalDriveText = "Backups for the selected plugin type cannot be targetted to local drives.";

TEST_F(GuiJob, DependenciesOfSelectedToggleItemsMustHold) {
    struct Case {
        int32_t type, selected;
        const char* dependency;
        int32_t required;
        bool namedSet, archives;
        int32_t result;
        const char* text;
    };
    // In the third row a radio button requires SelectionSet to be 0, meaning no saved set, but the
    // job names "set1". The check fails, the result is 0 and the item's own message comes back.
    // The first row is the reverse: 1 is required and no set is named.
    const Case cases[] = {
        {9, 1, "SelectionSet", 1, false, false, 0, "Use a saved selection set"}, /* inline selections */
        {9, 1, "SelectionSet", 1, true, false, 1, "(none)"},
        {11, 1, "SelectionSet", 0, true, false, 0, "Use a saved selection set"},
        {9, 0, "SelectionSet", 1, false, false, 1, "(none)"}, /* not selected */
        {4, 1, "SelectionSet", 1, false, false, 1, "(none)"}, /* a combo box is never checked */
        {9, 1, "TypeArchive", 1, false, false, 0, "Use a saved selection set"},
        {9, 1, "TypeArchive", 1, false, true, 1, "(none)"},
        {9, 1, "Whatever", 1, false, false, 1, "(none)"},
    };
    for (const Case& c : cases) {
        backupWithItem(c.type, c.selected, c.dependency, c.required);
        if (c.namedSet)
            job_->selectionSet = dup("set1");
        // A kind of 1 is what meets the TypeArchive dependency; 0 does not.
        options()->kind = c.archives ? 1 : 0;
        EXPECT_EQ(validate(job_), c.result) << c.type << " " << c.dependency;
        EXPECT_EQ(text(), c.text) << c.type << " " << c.dependency;
        // The next round assigns a new job to job_, so this one must be released here or it would
        // be lost.
        ObjRelease(&job_);
    }
    // A dependency name that is not known does not refuse the job: the last row passes with 1, and
    // the trace is the only sign of it.
    EXPECT_TRUE(hvtest::Traced("Unknown dependancy 'Whatever'"));
    // A null job is refused with 0, whether or not there is a place for the message.
    EXPECT_EQ(GuiValidateJob(nullptr, &text_), 0);
    EXPECT_EQ(GuiValidateJob(nullptr, nullptr), 0);
}

TEST_F(GuiJob, DuplicationNeedsATargetSetUnlessGuiCfgAllowsIt) {
    // The item is neither selected nor dependent on anything, so a refusal below can come only
    // from the duplication check.
    backupWithItem(9, 0, nullptr, 0);
    options()->duplicate = 1;
    EXPECT_EQ(validate(job_), 0);
    EXPECT_EQ(text(), kDuplicationText);
    options()->dupTargetSet = dup("dups");
    EXPECT_EQ(validate(job_), 1);
    MemFree(&options()->dupTargetSet);
    // The same process has already refused this job once, so the pass that follows shows that the
    // setting is looked up again and not remembered from the earlier call.
    home_->write("config/gui.cfg", "[Jobs]\nTargetless Duplicates=TRUE\n");
    EXPECT_EQ(validate(job_), 1);
    EXPECT_EQ(text(), "(none)");
    // The home is shared by the suite. Left in place, this setting would let targetless duplicates
    // through in the next test, which expects the duplication text.
    unlink(home_->file("config/gui.cfg").c_str());
}

TEST_F(GuiJob, ALocalDriveTargetForAPluginThatForbidsItWinsOverTheDuplicationText) {
    PlgScreenO* screen = backupWithItem(9, 0, nullptr, 0);
    options()->duplicate = 1;
    // Both local drive marks use the same struct; the magic and format tell the forbidding one
    // from the forcing one.
    auto* disallow = make<BackupTargetForceLocalDriveO>(BACKUP_TARGET_DISALLOW_LOCAL_DRIVE_MAGIC,
                                                        BACKUP_TARGET_DISALLOW_LOCAL_DRIVE_FORMAT);
    disallow->force = 1;
    // The plug-in's mark hangs on its screen, while the target's mark further down hangs on the
    // target. The refusal needs both.
    ListSetExtensionItem(reinterpret_cast<ListO**>(&screen->userData), disallow);
    // The list holds its own reference, so the local one can go at once.
    ObjRelease(&disallow);
    EXPECT_EQ(validate(job_), 0);
    EXPECT_EQ(text(), kDuplicationText); /* the target does not force local drives */
    auto* force = make<BackupTargetForceLocalDriveO>(BACKUP_TARGET_FORCE_LOCAL_DRIVE_MAGIC,
                                                     BACKUP_TARGET_FORCE_LOCAL_DRIVE_FORMAT);
    force->force = 1;
    ListSetExtensionItem(&static_cast<BackupTargetO*>(job_->target)->extensions, force);
    ObjRelease(&force);
    // Two reasons to refuse now exist together, a duplicate without a target set and the local
    // drive. The text shows which one is reported.
    EXPECT_EQ(validate(job_), 0);
    EXPECT_EQ(text(), kLocalDriveText);
    // With duplication off, the local drive check still refuses the job by itself.
    options()->duplicate = 0;
    EXPECT_EQ(validate(job_), 0);
    EXPECT_EQ(text(), kLocalDriveText);
}

TEST_F(GuiJob, ARestoreIsCheckedOnlyForItsDependencies) {
    restore_ = make<RestoreArgsO>(RESTORE_ARGS_MAGIC, RESTORE_ARGS_FORMAT);
    restore_->options = make<AdvOptionsO>(ADVOPTIONS_MAGIC, ADVOPTIONS_FORMAT);
    static_cast<AdvOptionsO*>(restore_->options)->duplicate = 1; /* ignored for a restore */
    // Without selections there is no screen to check, so the restore passes.
    EXPECT_EQ(validate(restore_), 1);
    restore_->selections = make<RestoreSelectionsO>(RESTORE_SELECTIONS_MAGIC, RESTORE_SELECTIONS_FORMAT);
    PlgScreenO* screen = nullptr;
    PlgCreateScreen(&screen, 0);
    int32_t id = 0;
    PlgCreateSelectionItem(screen, &id, 0, "Archive", 1);
    PlgAddDependancy(screen, id, "TypeArchive", 1, "archive only");
    restore_->selections->pluginOptions = screen;
    // TypeArchive is not evaluated for a restore. The item is selected, yet the job passes and the
    // trace notes the job type.
    EXPECT_EQ(validate(restore_), 1);
    EXPECT_TRUE(hvtest::Traced("Unknown job type"));
    // The second dependency joins the first on the same item. The restore does not meet it, so now
    // the job is refused with this dependency's text.
    PlgAddDependancy(screen, id, "SelectionSet", 1, "needs a set");
    EXPECT_EQ(validate(restore_), 0);
    EXPECT_EQ(text(), "needs a set");
    /* A screen without an item tree refuses the job without a text. */
    ObjRelease(&screen->tree);
    EXPECT_EQ(validate(restore_), 0);
    EXPECT_EQ(text(), "(none)");
}

GuiTreeDataO* node(int32_t type, const char* name) {
    auto* d = make<GuiTreeDataO>(GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT);
    d->view.value = type;
    d->view.text = dup(name);
    return d;
}

// Takes over the caller's reference to the data: the tree keeps its own and the local one is
// released. The returned node belongs to the tree.
TreeNodeO* addChild(TreeNodeO* parent, GuiTreeDataO* d) {
    TreeNodeO* n = TreeAddItem(d, parent, TREE_LAST_CHILD);
    ObjRelease(&d);
    return n;
}

// Builds a client node of type 2 at the root with one plug-in node below it. The plugin pointer is
// borrowed from the tree and dies with the returned set, which the caller releases.
BackupSelectionsO* savedSet(const char* client, int32_t pluginType, TreeNodeO** plugin) {
    auto* set = make<BackupSelectionsO>(BACKUP_SELECTIONS_MAGIC, BACKUP_SELECTIONS_FORMAT);
    set->tree = TreeNewFromPool(MemGetDefaultPoolId());
    GuiTreeDataO* c = node(2, client);
    TreeNodeO* top = TreeAddRootItem(c, set->tree);
    ObjRelease(&c);
    *plugin = addChild(top, node(pluginType, "Files"));
    return set;
}

/* cacheRules - the cached method rules of a server, naming the given item node type */
void cacheRules(const hvtest::TempHome& home, const char* server, int32_t itemType) {
    ListO* rules = ListNewFromPool(0, MemGetDefaultPoolId());
    auto* rule = make<PitMethodRuleExtO>(PIT_METHOD_RULE_EXT_MAGIC, PIT_METHOD_RULE_EXT_FORMAT);
    rule->nodeType = -1;
    rule->qualifier1 = itemType;
    ListAddLastItem(rules, rule);
    ObjRelease(&rule);
    // The empty file puts the path in place before the serialiser writes the real table over it.
    home.write(std::string("gui/CachedPits/") + server + "/PitMethods", "");
    // A failing ASSERT leaves just this helper, not the test that called it.
    ASSERT_EQ(
        ObjSerializeToFile(rules, home.file(std::string("gui/CachedPits/") + server + "/PitMethods").c_str()),
        1);
    ObjRelease(&rules);
}

TEST_F(GuiJob, SavedSetsOfOlderFileSystemTypesBecomeTheCurrentOne) {
    // The two tables differ in one number: fsclient knows the current type 1099000, oldclient only
    // the older 1000000.
    cacheRules(*home_, "fsclient", 1099000);
    cacheRules(*home_, "oldclient", 1000000);
    cacheRules(*home_, "../fsclient", 1099000); /* a table outside the cache: never read */
    TreeNodeO* plugin = nullptr;

    /* Known to the client: converted, and its "/" root becomes a mount point. */
    BackupSelectionsO* set = savedSet("fsclient", 1000000, &plugin);
    TreeNodeO* root = addChild(plugin, node(1000001, "/"));
    EXPECT_EQ(GuiCheckSavedSet(set), 1);
    // The node is changed in place, so the pointer taken before the check now shows the new type
    // and name.
    auto* data = static_cast<GuiTreeDataO*>(plugin->object);
    EXPECT_EQ(data->view.value, 1099000);
    EXPECT_STREQ(data->view.text, "File System");
    EXPECT_EQ(static_cast<GuiTreeDataO*>(root->object)->view.value, 1000002);
    EXPECT_TRUE(hvtest::Traced("TRUE = GuiCheckSavedSet"));
    ObjRelease(&set);

    /* Without children it is converted all the same. */
    set = savedSet("fsclient", 1004000, &plugin);
    EXPECT_EQ(GuiCheckSavedSet(set), 1);
    EXPECT_EQ(static_cast<GuiTreeDataO*>(plugin->object)->view.value, 1099000);
    ObjRelease(&set);

    /* A client whose table does not know the plug-in, and an unsafe client name: unchanged. */
    for (const char* client : {"oldclient", "../fsclient", "nocache"}) {
        // Three ways to stay at 1000000: a table without 1099000, a name that climbs out of the
        // cache although a fitting table lies there, and no table at all. In each case the set
        // still passes with 1.
        set = savedSet(client, 1000000, &plugin);
        EXPECT_EQ(GuiCheckSavedSet(set), 1) << client;
        EXPECT_EQ(static_cast<GuiTreeDataO*>(plugin->object)->view.value, 1000000) << client;
        ObjRelease(&set);
    }

    /* A client node with two children is refused. */
    set = savedSet("fsclient", 1000000, &plugin);
    // The plug-in's data is added a second time as its own sibling, which gives the client node
    // two children.
    TreeAddItem(plugin->object, plugin->parent, TREE_LAST_CHILD);
    EXPECT_EQ(GuiCheckSavedSet(set), 0);
    EXPECT_TRUE(hvtest::Traced("Badly formulated set"));
    // The refusal comes before any conversion, so a malformed set is left as it was.
    EXPECT_EQ(static_cast<GuiTreeDataO*>(plugin->object)->view.value, 1000000);

    /* Jobs: a backup's selections are checked, a restore always passes. */
    job_ = make<BackupArgsO>(BACKUP_ARGS_MAGIC, BACKUP_ARGS_FORMAT);
    EXPECT_EQ(GuiCheckSavedJob(job_), 1);
    // The job takes over the set, which is why it is not released here; TearDown frees it along
    // with job_.
    job_->selections = set;
    EXPECT_EQ(GuiCheckSavedJob(job_), 0);
    restore_ = make<RestoreArgsO>(RESTORE_ARGS_MAGIC, RESTORE_ARGS_FORMAT);
    EXPECT_EQ(GuiCheckSavedJob(restore_), 1);
    EXPECT_EQ(GuiCheckSavedJob(nullptr), 0);
    ObjStringO* other = ObjStringNew("x");
    // An object of another kind is passed with 1 and just noted in the trace, unlike a null job,
    // which gives 0.
    EXPECT_EQ(GuiCheckSavedSet(other), 1);
    EXPECT_TRUE(hvtest::Traced("Not a backup set"));
    ObjRelease(&other);
}

} // namespace
