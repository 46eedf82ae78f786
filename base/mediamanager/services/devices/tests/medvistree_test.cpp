/*
 * The visible device tree on fixture trees, line by line: nesting of bays (one drive shown
 * as its bay, a shared bay expanded, a forced-offline bay without its drives), slot texts
 * with labels, barcodes and groups, standalone drives after the libraries walked before
 * them, the devices-only and select flags, the view by group with its order of groups and
 * counts, and the answers to a request with a path and to a user without "MANAGE_DEVICES".
 */
#include "medvistree.h"

#include <string>
#include <vector>

#include "medmethod.h"
#include "../../../tests/restorefixture.h"

namespace medtest {
namespace {

// The tests fill the device tree with the helpers below, have the visible tree built from it and
// compare it as lines of text, so one comparison covers text, type, state, nesting and order. The
// device tree stays as it is between builds, which lets one test view the same devices with
// different flags.
class VisibleTreeTest : public RestoreTest {
protected:
    /* "  TEXT [TYPE] sSTATE" per node in pre-order, two blanks per level, "+" for open nodes,
     * "*" for nodes without an item id; select mode adds " sel V". */
    static std::vector<std::string> lines(TreeO* tree) {
        std::vector<std::string> out;
        std::function<void(TreeNodeO*, int)> walk = [&](TreeNodeO* n, int depth) {
            for (; n != nullptr; n = n->next) {
                // The cast is unchecked, so every node of a visible tree must hold a GuiTreeDataO.
                auto* d = static_cast<GuiTreeDataO*>(n->object);
                std::string line(size_t(depth * 2), ' ');
                // The marks come in a fixed order, open before missing id, so an open node without
                // an id reads "+*Drives".
                line += std::string(n->open ? "+" : "") + (d->object2 == nullptr ? "*" : "") +
                        hv::orNull(d->view.text) + " [" + std::to_string(d->view.value) + "] s" +
                        std::to_string(d->integer);
                // The select value is printed only where flag1 is set, so a line without " sel"
                // also shows that the node was not given one.
                if (d->flag1)
                    line += " sel " + std::to_string(d->flag2);
                out.push_back(line);
                walk(n->firstChild, depth + 1);
            }
        };
        walk(tree->first, 0);
        return out;
    }

    std::vector<std::string> build(int32_t selectMode, int32_t devicesOnly, int32_t selectValue) {
        // Every build starts from a new, empty tree, so the results of two calls cannot mix. The
        // lines are copied out before the tree is released.
        TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
        EXPECT_EQ(MedMethodVisibleTreeBuild(tree, selectMode, devicesOnly, selectValue), 1);
        std::vector<std::string> out = lines(tree);
        ObjRelease(&tree);
        return out;
    }

    /* Media named and barcoded in the slot. */
    TreeNodeO* tape(TreeNodeO* lib, int32_t slot, const char* label, const char* barcode,
                    int32_t status = MEDMGR_MEDIA_VALID) {
        // Label and barcode are stored in different fields of the item, the own name and the item
        // text. The slot line joins them, as in "SLOT   1 : T1 (B1)".
        TreeNodeO* media = slotMedia(lib, slot, status);
        MedMgrItemO* item = MedDevTreeItem(media);
        MedUtilSetItemOwnName(item, label);
        MedUtilSetItemText(item, barcode);
        return media;
    }

    TreeNodeO* emptySlot(TreeNodeO* lib, int32_t slot) {
        // slotMedia creates slot and media together, so an empty slot is made by removing the
        // media again. The parent has to be read first, because the media node is gone afterwards.
        TreeNodeO* media = slotMedia(lib, slot);
        TreeNodeO* s = media->parent;
        MedDevTreeRemoveMediaNode(&media);
        return s;
    }

    /* A bay of the library with online drives of its own, named BAYn / DRIVEnm. */
    TreeNodeO* bayWith(TreeNodeO* lib, int32_t number, int drives) {
        TreeNodeO* b = bay(lib, number);
        // The names carry the position: drive 1 of bay 2 is DRIVE21, so an expected line tells
        // which bay a drive must stand under.
        MedUtilSetItemName(MedDevTreeItem(b), ("BAY" + std::to_string(number)).c_str());
        MedDevTreeItem(b)->lStatus = MEDMGR_STATUS_ONLINE;
        for (int i = 1; i <= drives; ++i) {
            TreeNodeO* d = drive(b, "medhost");
            MedMgrItemO* item = MedDevTreeItem(d);
            item->lStatus = MEDMGR_STATUS_ONLINE;
            MedUtilSetItemName(item, ("DRIVE" + std::to_string(number) + std::to_string(i)).c_str());
        }
        return b;
    }

    /* The library of the physical view: 3 bays (one drive, shared, forced offline), 3 slots. */
    TreeNodeO* physicalLibrary() {
        TreeNodeO* lib = onlineLibrary("LIB");
        bayWith(lib, 1, 1);
        bayWith(lib, 2, 2);
        // The status is set after bayWith, which itself marks the bay online. The two drives stay
        // online, so their absence from the view comes from the bay's state.
        MedDevTreeItem(bayWith(lib, 3, 2))->lStatus = MEDMGR_STATUS_FORCED_OFFLINE;
        tape(lib, 1, "T1", "B1");
        emptySlot(lib, 2);
        // Label and barcode are the same here, and the view must then show "SLOT   3 : B3" without
        // repeating it in brackets.
        tape(lib, 3, "B3", "B3");
        return lib;
    }
};

TEST_F(VisibleTreeTest, LibrariesShowTheirBaysSlotsAndMediaAndStandaloneDrivesStandAtTheTop) {
    // The expected lines cover each way a bay is shown: BAY1 stands for its single drive, BAY2 is
    // open with both drives below it, and BAY3 hides its two drives.
    TreeNodeO* lib = physicalLibrary();
    /* media in the one-drive bay, and media of a group that is write-protected */
    TreeNodeO* loaded = driveMedia(MedDevTreeBayDriveNode(lib->firstChild->firstChild));
    MedUtilSetItemOwnName(MedDevTreeItem(loaded), "T9");
    TreeNodeO* grouped = tape(lib, 4, "T4", "");
    // Group and write protection add to the label in this order: "T4 <Offsite> (Read Only)". The
    // empty barcode leaves no brackets.
    MedDevTreeItem(grouped)->bWriteProtected = 1;
    storeRecord(grouped, 100, 0, "Offsite");
    // The lock text takes the place of the media text, even though the slot is empty.
    MedDevTreeItem(emptySlot(lib, 5))->lLock = -2;
    // Added after the library and yet expected as the first line, so the order of creation does
    // not decide the order shown.
    TreeNodeO* manual = MedDevTreeAddSimpleDrive();
    bayWith(manual, 1, 1);
    std::vector<std::string> expected = {
        "BAY1 (Idle) [1005171] s2",
        "+LIB (Online) [1005020] s20",
        "  BAY1 (Idle)  : T9 [1005171] s10",
        "  +BAY2 (Idle) [1005171] s2",
        "    DRIVE21 (Idle) [1005112] s2",
        "    DRIVE22 [1005112] s2",
        "  BAY3 (Idle) [1005171] s5",
        "  SLOT   1 : T1 (B1) [1005140] s10",
        "  SLOT   2 [1005140] s2",
        "  SLOT   3 : B3 [1005140] s10",
        "  SLOT   4 : T4 <Offsite> (Read Only) [1005140] s10",
        "  SLOT   5 : LOCKED BY USER [1005140] s2",
    };
    EXPECT_EQ(build(0, 0, 1), expected);

    /* devices only: no slot, bare names; select mode: state 2, the select value on changers */
    EXPECT_EQ(build(0, 1, 1),
              (std::vector<std::string>{"BAY1 [1005171] s2", "+LIB [1005020] s20", "  BAY1 [1005171] s10",
                                        "  +BAY2 [1005171] s2", "    DRIVE21 [1005112] s2",
                                        "    DRIVE22 [1005112] s2", "  BAY3 [1005171] s5"}));
    std::vector<std::string> selecting = build(1, 1, 1);
    // An ASSERT, because the checks below index into the list and a shorter one would be read past
    // its end.
    ASSERT_EQ(selecting.size(), 7u);
    EXPECT_EQ(selecting[0], "BAY1 [1005171] s2 sel 1") << "a standalone bay carries the select value";
    // The state is 2 here and 20 in the build without select mode.
    EXPECT_EQ(selecting[1], "+LIB [1005020] s2 sel 1");
    EXPECT_EQ(selecting[2], "  BAY1 [1005171] s2 sel 0") << "library bays and drives carry 0";
    EXPECT_EQ(selecting[4], "    DRIVE21 [1005112] s2 sel 0");
    // The same tree with select value 0 shows that the 1 above came from the argument and is not
    // fixed for libraries.
    EXPECT_EQ(build(1, 1, 0)[1], "+LIB [1005020] s2 sel 0");
}

TEST_F(VisibleTreeTest, ALibraryByGroupListsItsDrivesThenItsMediaInGroupOrder) {
    TreeNodeO* lib = onlineLibrary("LIB");
    // This one option on the library switches it from the physical view to the view by group; the
    // arguments of build() stay the same.
    MedDevTreeItem(lib)->bViewOption = 1;
    TreeNodeO* b1 = bayWith(lib, 1, 1);
    // T0 is loaded in a drive and appears twice: below Drives, and as "BAY1 : T0" under NO GROUP,
    // where it is one of the two entries counted.
    TreeNodeO* inDrive = driveMedia(MedDevTreeBayDriveNode(b1));
    MedUtilSetItemOwnName(MedDevTreeItem(inDrive), "T0");
    // Offsite is stored before Alpha and in a lower slot, but Alpha is listed first, so named
    // groups are ordered by name and not by slot.
    storeRecord(tape(lib, 1, "T1", "B1"), 100, 0, "Offsite");
    storeRecord(tape(lib, 2, "T2", ""), 100, 0, "Alpha");
    // The statuses are assigned in another order than their headings appear in. Slot 3 to slot 9
    // give BLANK, ASF, OTHER, UNKNOWN, BAD, OFFLINE, so a list that merely followed the slots
    // would fail.
    tape(lib, 3, "T3", "", MEDMGR_MEDIA_BLANK);
    tape(lib, 4, "T4", "", MEDMGR_MEDIA_BAD);
    tape(lib, 5, "T5", "", MEDMGR_MEDIA_OFFLINE);
    // Status 0 is listed under BAD together with T4, which makes the heading read "(2 Entries)"
    // and not "(1 Entry)".
    tape(lib, 6, "T6", "", 0);
    tape(lib, 7, "T7", "", MEDMGR_MEDIA_UNKNOWN);
    tape(lib, 8, "T8", "", MEDMGR_MEDIA_OTHER);
    // Media with this status are counted under the heading ASF.
    tape(lib, 9, "T9", "", MEDMGR_MEDIA_ANSI);
    // With neither label nor barcode the line needs a text of its own, <NO LABEL>.
    tape(lib, 10, "", "");
    // An empty slot has no media to group, so slot 11 must not appear at all, unlike in the
    // physical view.
    emptySlot(lib, 11);
    std::vector<std::string> expected = {
        "+LIB (Online) [1005020] s20",
        "  +*Drives [1005403] s0",
        "    BAY1 (Idle)  : T0 [1005171] s10",
        "      DRIVE11 (Idle) [1005112] s2",
        "  *GROUP: Alpha (1 Entry) [1005401] s0",
        "    SLOT   2 : T2 [1005140] s10",
        "  *GROUP: Offsite (1 Entry) [1005401] s0",
        "    SLOT   1 : T1 (B1) [1005140] s10",
        "  *NO GROUP (2 Entries) [1005401] s0",
        "    BAY1 : T0 [1005171] s15",
        "    SLOT  10 : <NO LABEL> [1005140] s10",
        "  *BLANK (1 Entry) [1005401] s0",
        "    SLOT   3 : T3 [1005140] s10",
        "  *ASF (1 Entry) [1005401] s0",
        "    SLOT   9 : T9 [1005140] s10",
        "  *OTHER (1 Entry) [1005401] s0",
        "    SLOT   8 : T8 [1005140] s10",
        "  *UNKNOWN (1 Entry) [1005401] s0",
        "    SLOT   7 : T7 [1005140] s10",
        "  *BAD (2 Entries) [1005401] s0",
        "    SLOT   4 : T4 [1005140] s10",
        "    SLOT   6 : T6 [1005140] s10",
        "  *OFFLINE (1 Entry) [1005401] s0",
        "    SLOT   5 : T5 [1005140] s10", // one line per node
    };
    // Below Drives, a bay with a single drive still lists that drive, DRIVE11, which the physical
    // view leaves out.
    EXPECT_EQ(build(0, 0, 1), expected);
}

TEST_F(VisibleTreeTest, ThePerformanceSwitchesDropModeTextsAndAvailableDrives) {
    TreeNodeO* lib = onlineLibrary("LIB");
    TreeNodeO* shared = bayWith(lib, 1, 2);
    // The bay has two drives so that one can be hidden while the other proves the bay is still
    // expanded.
    MedDevTreeItem(MedDevTreeBayDriveNode(shared)->next)->lStatus = MEDMGR_STATUS_AVAILABLE;
    // The switches are global. Both builds run while they are set, and they are put back before
    // the results are checked, so later tests start with them off.
    gtMedMgrConfig.disableGuiStrings = 1;
    gtMedMgrConfig.doNotShowAvailableDrives = 1;
    std::vector<std::string> shown = build(0, 0, 1);
    std::vector<std::string> devices = build(0, 1, 1);
    gtMedMgrConfig.disableGuiStrings = 0;
    gtMedMgrConfig.doNotShowAvailableDrives = 0;
    // The mode texts "(Online)" and "(Idle)" are gone, and so is DRIVE12. The bay stays open with
    // one drive left, since it still has two in the device tree.
    EXPECT_EQ(shown, (std::vector<std::string>{"+LIB [1005020] s20", "  +BAY1 [1005171] s2",
                                               "    DRIVE11 [1005112] s2"}));
    // The four lines are the library, its bay and both drives.
    EXPECT_EQ(devices.size(), 4u) << "devices only never hides an available drive";
}

TEST_F(VisibleTreeTest, ARequestWithAPathOrWithoutTheDevicePrivilegeGetsAnEmptyTreeAndTheCount) {
    // The device tree is filled first, so an empty answer cannot simply mean that there are no
    // devices.
    physicalLibrary();
    // The second pass sends no path, so its empty tree must have another cause than the path of
    // the first.
    for (bool withPath : {true, false}) {
        ClearAnswers();
        MsgMessageO* m =
            request(1, withPath ? std::vector<std::string>{"LIB"} : std::vector<std::string>{}, nullptr);
        MedMethodDoAction(m, static_cast<MedMgrDoActionO*>(m->body));
        ObjRelease(&m);
        // ASSERT stops the test before Answers()[0] is read from an empty list. The type is
        // asserted as well, since the cast of the body depends on it.
        ASSERT_EQ(Answers().size(), 1u);
        ASSERT_EQ(Answers()[0].type, PLUGIN_UPDATE_TREE_MSG);
        auto* u = static_cast<PluginUpdateTreeO*>(Answers()[0].body);
        EXPECT_EQ(u->action, 0);
        EXPECT_EQ(u->tree->first, nullptr);
        // The node field of the update holds a plain integer object here, so its type is checked
        // before the cast. Its value must equal the current change count even though no tree is
        // delivered.
        ASSERT_TRUE(ObjCheckType(u->node, OBJ_INTEGER_MAGIC));
        EXPECT_EQ(static_cast<ObjIntegerO*>(u->node)->value, MedUtilDeviceTreeChangeCount());
    }
}

} // namespace
} // namespace medtest
