// The command-line library's name parsers, the look-ups in a device tree laid out as the
// media manager shows one, and the action codes that opening a node asks for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cliutils.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "core/list.h"
#include "core/tree.h"
#include "coretest.h"
#include "hvtest.h"
#include "plugin/plgpackage.h"
#include "plugin/plgpit.h"

namespace {

class CliLookups : public hvtest::CoreTest {
protected:
    CliLookups() { checkBlocks_ = false; /* kind templates are made on first use and stay */ }
    // The tree goes before the base class tears down, so nothing of it is still held by then.
    // Tests that never call root() have no tree to release.
    void TearDown() override {
        if (tree_ != nullptr)
            ObjRelease(&tree_);
        hvtest::CoreTest::TearDown();
    }

    // Builds the object a tree node carries: view.value holds the type that look-ups and actions
    // go by, view.text a copy of the name, and integer a further number that only the action test
    // sets. The caller owns the returned reference.
    static GuiTreeDataO* data(int32_t type, const char* name, int32_t integer = 0) {
        GuiTreeDataO* d = nullptr;
        ObjCreate(&d, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId());
        d->view.value = type;
        d->view.text = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
        d->integer = integer;
        return d;
    }
    // The first call makes the tree and its first node; later calls add a sibling at the end of
    // the level of tree_->last. That node must itself be at the top for the new one to become a
    // root.
    TreeNodeO* root(int32_t type, const char* name) {
        if (tree_ == nullptr)
            tree_ = TreeNewFromPool(MemGetDefaultPoolId());
        // The push takes the address of an untyped pointer, hence the void*. No release follows
        // here, so the object is left to the tree.
        void* d = data(type, name);
        if (tree_->last != nullptr)
            return TreePushItem(&d, tree_->last, TREE_LAST_OF_LEVEL);
        return TreePushRootItem(&d, tree_);
    }
    // New children go behind the present ones, so the order of the calls is the order in which a
    // walk meets the nodes.
    static TreeNodeO* child(TreeNodeO* parent, int32_t type, const char* name) {
        void* d = data(type, name);
        return TreePushItem(&d, parent, TREE_LAST_CHILD);
    }

    /* A standalone drive, then library LIB1 whose first child is a drive group of two
     * drives, a third drive, and slots holding media; then library LIB2 with a slot 2. */
    void layOut() {
        root(1005121, "Standalone 1: DISK 12:30 (SB1)");
        // Kept because the drive look-ups take the library's node and not the whole tree.
        lib1_ = root(1005020, "LIB1");
        TreeNodeO* group = child(lib1_, 1005403, "Drives");
        // This name has two prefixes, a drive and a slot, before the label V1, so it tests that
        // both are stripped.
        child(group, 1005112, "Drive 1: Slot 3: V1 (B1)");
        child(group, 1005112, "Drive 2");
        // Placed beside the group and not in it, so a search must cover both levels to find all
        // three drives.
        child(lib1_, 1005112, "Drive 3");
        TreeNodeO* slots = child(lib1_, 1005400, "Slots");
        child(slots, 1005140, "Slot 1: TAPE 12:30 (B7)");
        child(slots, 1005140, "Slot 2: T2 (T2)");
        // The port's name has the same form as a slot's, but its type differs; the media look-ups
        // must not return T9 or P9.
        child(slots, 1005150, "Port 1: T9 (P9)");
        TreeNodeO* lib2 = root(1005010, "LIB2");
        // A second "Slot 2" means that the slot's name alone can't settle which node is wanted.
        child(lib2, 1005140, "Slot 2: W2 (BW2)");
    }

    TreeO* tree_ = nullptr;
    // Points into tree_ and is never released on its own; it is valid only while the tree lives.
    TreeNodeO* lib1_ = nullptr;
};

// The parser works through a pointer to the text, so it gets a pool copy and not the literal. The
// result is copied into a std::string before that text is freed.
std::string parsedLabel(const char* name, int32_t* result) {
    char* text = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    *result = CliParseMediaLabel(&text);
    std::string label = text;
    MemFree(&text);
    return label;
}

TEST_F(CliLookups, MediaLabelsAndSlotSpecificationsAreTakenApart) {
    struct Label {
        const char* name;
        int32_t result;
        const char* label;
    };
    // The prefix up to a colon and blank goes, and so does a barcode in brackets at the end: "s1:
    // LABEL (BC)" becomes LABEL. A colon without a blank belongs to the label, as in TAPE 12:30.
    // Without a prefix the result is 0 and the text stays as it was.
    for (const Label& c : std::vector<Label>{{"s1: LABEL (BC)", 1, "LABEL"},
                                             {"Slot 1: TAPE 12:30", 1, "TAPE 12:30"},
                                             {"Drive 1: Slot 3: V1 (B1)", 1, "V1"},
                                             {"Slot 4: NOBARCODE", 1, "NOBARCODE"},
                                             {"plain", 0, "plain"}}) {
        int32_t result = -1;
        EXPECT_EQ(parsedLabel(c.name, &result), c.label) << c.name;
        EXPECT_EQ(result, c.result) << c.name;
    }
    struct Spec {
        const char* text;
        int32_t result;
        const char* library;
        const char* slot;
    };
    // The two halves treat emptiness differently: "lib::" gives a null slot, but "::4" gives an
    // empty library name. A single colon is no separator, and then both stay null.
    for (const Spec& c : std::vector<Spec>{{"lib::3", 1, "lib", "3"},
                                           {"lib::", 1, "lib", nullptr},
                                           {"::4", 1, "", "4"},
                                           {"lib:3", 0, nullptr, nullptr}}) {
        char* slot = nullptr;
        char* library = nullptr;
        EXPECT_EQ(CliParseLibSlotSpec(&slot, &library, c.text), c.result) << c.text;
        EXPECT_STREQ(library, c.library) << c.text;
        EXPECT_STREQ(slot, c.slot) << c.text;
        // Either part can be null even after a success, so each is checked before it is freed.
        if (slot != nullptr)
            MemFree(&slot);
        if (library != nullptr)
            MemFree(&library);
    }
    struct Kind {
        int32_t spec;
        int32_t kind;
    };
    // Specifications 0 to 2 map to the next higher number and everything else tried maps to 0. The
    // starting 77 shows that the output is written for unknown values too.
    for (const Kind& c : std::vector<Kind>{{0, 1}, {1, 2}, {2, 3}, {3, 0}, {-1, 0}, {9, 0}}) {
        int32_t kind = 77;
        CliConvertMediaSpecToNewRequestType(c.spec, &kind);
        EXPECT_EQ(kind, c.kind) << c.spec;
    }
}

TEST_F(CliLookups, DrivesAreFoundByNumberAndNameThroughDriveGroups) {
    layOut();
    struct Case {
        int32_t number;
        const char* name;
    };
    // Drives 1 and 2 lie inside the group and 3 outside it. Zero, a negative number and 4, one
    // past the last drive, give 0 and leave the output null.
    for (const Case& c : std::vector<Case>{{0, nullptr},
                                           {-1, nullptr},
                                           {1, "Drive 1: Slot 3: V1 (B1)"},
                                           {2, "Drive 2"},
                                           {3, "Drive 3"},
                                           {4, nullptr}}) {
        TreeNodeO* found = nullptr;
        EXPECT_EQ(GetLibraryDriveNodeByNumber(&found, lib1_, c.number), c.name != nullptr ? 1 : 0)
            << c.number;
        if (c.name == nullptr) {
            EXPECT_EQ(found, nullptr);
            continue;
        }
        ASSERT_NE(found, nullptr);
        EXPECT_STREQ(static_cast<GuiTreeDataO*>(found->object)->view.text, c.name);
        // A found node comes with a reference of its own, which the caller must give back; the
        // tree keeps its own.
        ObjRelease(&found);
    }
    TreeNodeO* found = nullptr;
    ASSERT_EQ(GetLibraryDriveNodeByName(&found, lib1_, "Drive 2"), 1);
    EXPECT_STREQ(static_cast<GuiTreeDataO*>(found->object)->view.text, "Drive 2");
    /* A filled out argument is never searched for again. */
    EXPECT_EQ(GetLibraryDriveNodeByName(&found, lib1_, "Drive 3"), 0);
    EXPECT_STREQ(static_cast<GuiTreeDataO*>(found->object)->view.text, "Drive 2");
    ObjRelease(&found);

    struct Named {
        int32_t (*lookUp)(TreeNodeO**, const char*, TreeO*);
        const char* text;
        const char* name;
    };
    // A part of the name is enough, as "Standalone" shows, but the type must fit too: "Drives" is
    // no library and "Slot 2" no drive. GetDeviceNode accepts slots, and of the two called "Slot
    // 2" it returns the one in LIB1, which comes first in the tree.
    for (const Named& c : std::vector<Named>{{GetLibraryNode, "LIB2", "LIB2"},
                                             {GetLibraryNode, "Drives", nullptr},
                                             {GetDriveNode, "Drive 3", "Drive 3"},
                                             {GetDriveNode, "Standalone", "Standalone 1: DISK 12:30 (SB1)"},
                                             {GetDriveNode, "Slot 2", nullptr},
                                             {GetDeviceNode, "Slot 2", "Slot 2: T2 (T2)"},
                                             {GetDeviceNode, "nothing", nullptr}}) {
        // Has to be null at the start of each round, since a filled output makes the look-up fail.
        TreeNodeO* node = nullptr;
        EXPECT_EQ(c.lookUp(&node, c.text, tree_), c.name != nullptr ? 1 : 0) << c.text;
        if (node != nullptr) {
            EXPECT_STREQ(static_cast<GuiTreeDataO*>(node->object)->view.text, c.name);
            ObjRelease(&node);
        }
    }
    void* port = nullptr;
    EXPECT_EQ(GetPortNode(&port, "Port 1", tree_), 0);
    EXPECT_EQ(port, nullptr);
}

TEST_F(CliLookups, MediaAreFoundByLabelBarcodeAndSlotOfTheirLibrary) {
    layOut();
    struct Case {
        int32_t (*lookUp)(GuiTreeDataO**, const char*, TreeO*);
        const char* wanted;
        const char* name;
    };
    // Unlike the device names above, labels and barcodes must match whole: "T" and "B" find
    // nothing although T2 and B7 begin with them. Media in drives count as well as those in slots,
    // so V1 and B1 both lead to the first drive.
    for (const Case& c : std::vector<Case>{{GetMediaNode, "T2", "Slot 2: T2 (T2)"},
                                           {GetMediaNode, "TAPE 12:30", "Slot 1: TAPE 12:30 (B7)"},
                                           {GetMediaNode, "V1", "Drive 1: Slot 3: V1 (B1)"},
                                           {GetMediaNode, "DISK 12:30", "Standalone 1: DISK 12:30 (SB1)"},
                                           {GetMediaNode, "T9", nullptr}, /* on a port: no media node */
                                           {GetMediaNode, "T", nullptr},
                                           {GetBarcodeNode, "B7", "Slot 1: TAPE 12:30 (B7)"},
                                           {GetBarcodeNode, "B1", "Drive 1: Slot 3: V1 (B1)"},
                                           {GetBarcodeNode, "P9", nullptr},
                                           {GetBarcodeNode, "B", nullptr}}) {
        SCOPED_TRACE(c.wanted);
        GuiTreeDataO* found = nullptr;
        // Captured afresh for each case, so a message can be tied to the look-up that wrote it,
        // and a successful one can be shown to write nothing.
        testing::internal::CaptureStderr();
        int32_t result = c.lookUp(&found, c.wanted, tree_);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, c.name != nullptr ? 1 : 0);
        if (c.name == nullptr) {
            EXPECT_EQ(err, "Media '" + std::string(c.wanted) + "' not found\n");
            continue;
        }
        EXPECT_EQ(err, "");
        ASSERT_NE(found, nullptr);
        EXPECT_STREQ(found->view.text, c.name);
        ObjRelease(&found);
    }
    struct Slot {
        const char* slot;
        const char* library;
        const char* name;
    };
    // The same slot name gives T2 in LIB1 and W2 in LIB2. "Slot 1" exists only in LIB1, so asking
    // for it in LIB2 must fail and not fall back to the other library.
    for (const Slot& c : std::vector<Slot>{{"Slot 2", "LIB1", "Slot 2: T2 (T2)"},
                                           {"Slot 2", "LIB2", "Slot 2: W2 (BW2)"},
                                           {"Slot 9", "LIB1", nullptr},
                                           {"Slot 1", "LIB2", nullptr}}) {
        GuiTreeDataO* found = nullptr;
        testing::internal::CaptureStderr();
        int32_t result = GetSlotNode(&found, c.slot, c.library, tree_);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, c.name != nullptr ? 1 : 0) << c.slot << " " << c.library;
        if (c.name == nullptr) {
            // The message names the slot alone, even when the slot exists in another library.
            EXPECT_EQ(err, "Slot '" + std::string(c.slot) + "' not found\n");
            continue;
        }
        ASSERT_NE(found, nullptr);
        EXPECT_STREQ(found->view.text, c.name);
        ObjRelease(&found);
    }
}

TEST_F(CliLookups, PathsJoinNamesFromTheAncestorAtTheDepth) {
    // This name already ends in the separator, so the joined path must not gain a second one:
    // "client/" and "etc" give client/etc.
    TreeNodeO* top = root(2, "client/");
    TreeNodeO* dir = child(top, 3, "etc");
    TreeNodeO* file = child(dir, 4, "hosts");
    struct Case {
        TreeNodeO* node;
        int32_t depth;
        const char* path;
    };
    // Depth 1 is the top node, and names above the given depth are left out: hosts at depth 2
    // gives etc/hosts. If the depth lies below the node, as with etc at depth 3, the path is just
    // the node's own name.
    for (const Case& c : std::vector<Case>{{file, 1, "client/etc/hosts"},
                                           {file, 2, "etc/hosts"},
                                           {file, 3, "hosts"},
                                           {dir, 3, "etc"},
                                           {top, 1, "client/"}}) {
        char* path = nullptr;
        ASSERT_EQ(PathFromTreeNode(&path, c.node, c.depth, '/'), 1);
        EXPECT_STREQ(path, c.path) << c.depth;
        MemFree(&path);
    }
}

TEST_F(CliLookups, OpeningANodeAsksForTheActionOfItsTypeOrOfThePlugin) {
    struct Case {
        int32_t type; /* 0: the root */
        int32_t integer;
        int32_t plugin;
        int32_t action;
    };
    // Some types decide alone: 1007999 gives 11 even with integer 255, and 1005500 gives 55 even
    // with 1. For type 9 the integer decides: 255 gives 30, 1 and 2 give 7, and 3 gives 10.
    // 1004999, just below 1005000, also gives 10. Only the rows without a node vary the plugin.
    const std::vector<Case> cases = {
        {1005401, 0, 1000020, 57}, {1005000, 0, 1000020, 55},   {1005500, 1, 1000020, 55},
        {1007000, 0, 1000020, 11}, {1007999, 255, 1000020, 11}, {1, 0, 1000020, 30},
        {9, 255, 1000020, 30},     {1008001, 0, 1000020, 5},    {9, 1, 1000020, 7},
        {9, 2, 1000020, 7},        {9, 3, 1000020, 10},         {1004999, 0, 1000020, 10},
        {0, 0, 1000001, 30},       {0, 0, 1000020, 50},         {0, 0, 1000036, 11},
        {0, 0, 1000038, 11},       {0, 0, 1000039, 10},         {0, 0, 1000005, 10},
    };
    for (const Case& c : cases) {
        // The root is stood for by a null pointer, which is the case where the action depends on
        // the plugin number.
        GuiTreeDataO* d = c.type != 0 ? data(c.type, "node", c.integer) : nullptr;
        EXPECT_EQ(CliTreeActionForNode(d, c.plugin), c.action)
            << c.type << " " << c.integer << " " << c.plugin;
        if (d != nullptr)
            ObjRelease(&d);
    }
}

/* The home is made before the process context takes it. */
class CliPit : public CliLookups {
protected:
    // As a member it is constructed with the fixture, ahead of SetUp, and destroyed only after
    // TearDown, so the directory outlasts everything the test does in it.
    hvtest::TempHome home_;
};

TEST_F(CliPit, APluginsIdComesFromTheServersCachedMethodRules) {
    const hvtest::TempHome& home = home_;
    int32_t id = -1;
    /* no cache of the server yet */
    EXPECT_EQ(GuiPitGetClientPluginId(&id, "srv", "FILES"), 0);
    EXPECT_TRUE(hvtest::TracedContaining("Failed to reconstruct PIT for plugin id check on 'srv'"));
    ListO* rules = ListNewFromPool(PIT_METHOD_RULE_EXT_MAGIC, MemGetDefaultPoolId());
    // The first rule has another service and must be passed over. Two rules match FILES, and the
    // earlier one wins, so the expected id is 1000036 and not 1000037.
    for (auto [service, plugin] :
         {std::pair{"GUI", 1000001}, std::pair{"FILES", 1000036}, std::pair{"FILES", 1000037}}) {
        PitMethodRuleExtO* rule = nullptr;
        ObjCreate(&rule, PitMethodRuleExtO, PIT_METHOD_RULE_EXT_MAGIC, PIT_METHOD_RULE_EXT_FORMAT,
                  MemGetDefaultPoolId());
        rule->service = StrDuplicateIntoPool(service, MemGetDefaultPoolId());
        // This is the number the look-up hands back as the plugin's id.
        rule->qualifier1 = plugin;
        ListAddLastItem(rules, rule);
        // The list keeps its own reference to the rule, so the one from ObjCreate is given back in
        // each round.
        ObjRelease(&rule);
    }
    // The cache has one directory per server name, and it has to exist before the rules are
    // written into it.
    ASSERT_EQ(system(("mkdir -p " + home.file("gui/CachedPits/srv")).c_str()), 0);
    ASSERT_EQ(PlgInstallSafeWriteObject(home.file("gui/CachedPits/srv/PitMethods").c_str(), rules), 1);
    ObjRelease(&rules);
    EXPECT_EQ(GuiPitGetClientPluginId(&id, "srv", "FILES"), 1);
    EXPECT_EQ(id, 1000036);
    // Reset so that the last check can show that neither of the two failing calls touched the
    // output.
    id = -1;
    EXPECT_EQ(GuiPitGetClientPluginId(&id, "srv", "NDMP"), 0);
    // The same server reached through a path step gets 0, although "srv" itself has a cached FILES
    // rule by now.
    EXPECT_EQ(GuiPitGetClientPluginId(&id, "../srv", "FILES"), 0);
    EXPECT_EQ(id, -1);
}

// The refusal shows in three ways: the result is 0, the notice goes to stdout, and the reply stays
// null, which leaves only the request to release.
TEST_F(CliPit, AServerOfAnOlderReleaseIsNotAsked) {
    PluginDoActionO* request = nullptr;
    ObjCreate(&request, PluginDoActionO, PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT,
              MemGetDefaultPoolId());
    PluginUpdateTreeO* reply = nullptr;
    testing::internal::CaptureStdout();
    EXPECT_EQ(DoMediaMgrAction("oldserver", request, &reply), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Target server is not a Halvoren 7 server\n");
    EXPECT_EQ(reply, nullptr);
    ObjRelease(&request);
}

} // namespace
