// Library ids of ACSLS drives and cells (their texts, checked against coreutils printf, and
// the bay and slot lookups by them), the devices a backup's target tree admits, and the
// candidate search's collection of items by id.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/objwrappers.h"
#include "../../tests/medfixture.h"
#include "plugin/plgpath.h"

using medtest::MedTest;

namespace {

// Small builders nest ids the way the library code expects them, a drive or cell id around a
// panel, an IBM ATL drive or a plain string, and the tests pass them to the formatter and to the
// bay and slot lookups. A second group of tests names the drives of two libraries, walks them
// under different target trees and compares the names a callback recorded, in order. The last test
// collects items by id in one walk. Each outer object owns what was put inside it, so releasing
// the id or tree is enough.
AcslsLsmIdO* lsm(int32_t acs, int32_t number) {
    AcslsLsmIdO* l = nullptr;
    ObjCreate(&l, AcslsLsmIdO, ACSLS_LSM_ID_MAGIC, ACSLS_LSM_ID_FORMAT, MemGetDefaultPoolId());
    l->acs = acs;
    l->lsm = number;
    return l;
}

// Builds its own LSM id and hands it to the panel, so callers never release the inner object.
AcslsPanelIdO* panel(int32_t acs, int32_t lsmNumber, int32_t number) {
    AcslsPanelIdO* p = nullptr;
    ObjCreate(&p, AcslsPanelIdO, ACSLS_PANEL_ID_MAGIC, ACSLS_PANEL_ID_FORMAT, MemGetDefaultPoolId());
    p->lsm = lsm(acs, lsmNumber);
    p->panel = number;
    return p;
}

IbmAtlDriveIdO* ibm(int32_t cuid, int32_t drive) {
    IbmAtlDriveIdO* i = nullptr;
    ObjCreate(&i, IbmAtlDriveIdO, IBMATL_DRIVE_ID_MAGIC, IBMATL_DRIVE_ID_FORMAT, MemGetDefaultPoolId());
    i->cuid = cuid;
    i->drive = drive;
    return i;
}

/* A drive id around the location (taken over). */
AcslsDriveIdO* driveId(void* location, int32_t drive = 0) {
    // The location is untyped because the code under test decides by the kind of object it finds
    // there; null is a case of its own.
    AcslsDriveIdO* d = nullptr;
    ObjCreate(&d, AcslsDriveIdO, ACSLS_DRIVE_ID_MAGIC, ACSLS_DRIVE_ID_FORMAT, MemGetDefaultPoolId());
    d->location = location;
    d->drive = drive;
    return d;
}

// Takes the location over just as driveId does. Row and column matter for panel locations and stay
// 0 elsewhere.
AcslsCellIdO* cellId(void* location, int32_t row = 0, int32_t column = 0) {
    AcslsCellIdO* c = nullptr;
    ObjCreate(&c, AcslsCellIdO, ACSLS_CELL_ID_MAGIC, ACSLS_CELL_ID_FORMAT, MemGetDefaultPoolId());
    c->location = location;
    c->row = row;
    c->column = column;
    return c;
}

// The first argument is the format. A failing exit status is recorded, yet the output is still
// returned, so the caller's comparison fails as well.
std::string printfSays(const std::vector<std::string>& args) {
    hvtest::RunResult r = hvtest::RunProgram("/usr/bin/printf", args);
    EXPECT_EQ(r.status, 0);
    return r.out;
}

TEST_F(MedTest, AcslsIdsFormatByTheKindOfTheirLocation) {
    struct Case {
        void* id;
        std::string text;
    };
    // A bare string is valid as a location but not as the id itself, so it must come out as
    // UNKNOWN.
    ObjStringO* notAnId = ObjStringNew("VOL001");
    // Panel ids print from the outside in: ACS, LSM, panel, then the drive, or row and column for
    // a cell. An IBM ATL location is good for a drive id but invalid for a cell id.
    std::vector<Case> cases = {
        {driveId(panel(0, 1, 10), 2), "0:1:10:2"},
        {driveId(ibm(7, 3)), "7:3"},
        {driveId(ObjStringNew("DAS-DRIVE-1")), "DAS-DRIVE-1"},
        {driveId(nullptr), "INVALID DRIVE ID"},
        {driveId(cellId(nullptr)), "INVALID DRIVE ID"},
        {cellId(panel(1, 2, 3), 14, 5), "1:2:3:14:5"},
        {cellId(ObjStringNew("A-07")), "A-07"},
        {cellId(ibm(1, 1)), "INVALID CELL ID"},
        {notAnId, "UNKNOWN"},
        {nullptr, "UNKNOWN"},
    };
    for (Case& c : cases) {
        EXPECT_EQ(MedUtilFormatAcslsId(c.id), c.text);
        ObjRelease(&c.id);
    }

    /* The operator's cell text, against printf's own rendering of the widths. */
    char text[64];
    AcslsCellIdO* cell = cellId(panel(0, 1, 10), 4, 17);
    MedUtilFormatAcslsCell(text, sizeof text, cell);
    // With these widths the text is "SLOT   0, 1,10, 4,17". One side is a std::string, so the
    // comparison is by content and not by pointer.
    EXPECT_EQ(text, printfSays({"%s %3d,%2d,%2d,%2d,%2d", "SLOT", "0", "1", "10", "4", "17"}));
    // Eight bytes hold seven characters and the terminator, which cuts the text just before the
    // first digit.
    MedUtilFormatAcslsCell(text, 8, cell);
    EXPECT_STREQ(text, "SLOT   ");
    // There is nothing to compare here; the call must simply return when given no buffer.
    MedUtilFormatAcslsCell(nullptr, 64, cell);
    text[0] = 'x';
    // A size of 0 leaves no room even for a terminator, so the marker character must survive.
    MedUtilFormatAcslsCell(text, 0, cell);
    EXPECT_EQ(text[0], 'x');
    ObjRelease(&cell);
    cell = cellId(ObjStringNew("R2C9"));
    MedUtilFormatAcslsCell(text, sizeof text, cell);
    EXPECT_STREQ(text, "COORDINATE R2C9");
    ObjRelease(&cell);
}

// Two libraries hold ids that differ in a single part, so a lookup that skipped a part or left its
// library would find the wrong node. The members keep the nodes that the case tables expect.
class AcslsLookups : public MedTest {
protected:
    void SetUp() override {
        MedTest::SetUp();
        lib_ = library("ACS1");
        other_ = library("ACS2");
        // One bay for each kind of location: panel, IBM ATL drive and name.
        panelBay_ = mapped(bay(lib_, 1), driveId(panel(0, 1, 10), 2));
        ibmBay_ = mapped(bay(lib_, 2), driveId(ibm(7, 3)));
        dasBay_ = mapped(bay(lib_, 3), driveId(ObjStringNew("DRV-A")));
        bay(lib_, 4); /* never mapped */
        mapped(bay(other_, 1), driveId(panel(0, 1, 11), 0));
        cellSlot_ = slotAt(lib_, 1, cellId(panel(0, 1, 10), 3, 4), false);
        textSlot_ = slotAt(lib_, 2, cellId(ObjStringNew("C-9")), false);
        cleaning_ = slotAt(lib_, 3, cellId(panel(0, 1, 12), 1, 1), true);
        // Same panel number, row and column as cellSlot_, but in LSM 2 and in the other library.
        slotAt(other_, 1, cellId(panel(0, 2, 10), 3, 4), false);
    }

    // The item takes over the id, so it is not released here. The node is returned so that
    // creation and mapping fit in one expression.
    static TreeNodeO* mapped(TreeNodeO* node, AcslsDriveIdO* id) {
        MedDevTreeItem(node)->oDeviceAddress = id;
        return node;
    }

    // Element addresses are 1000 plus the number, so slot 2 sits at 1002. They play no part in the
    // cell lookups.
    static TreeNodeO* slotAt(TreeNodeO* changer, int32_t number, AcslsCellIdO* cell, bool cleaning) {
        TreeNodeO* slot = nullptr;
        EXPECT_EQ(MedDevTreeSlotNodeCreate(&slot, changer, number, 1000 + number, MEDMGR_CLASS_TAPE_MEDIA, 0,
                                           -1, 3, 1, "", 0, cleaning ? 1 : 0),
                  1);
        // The cell id is kept in this field of the slot's item, which takes it over.
        MedDevTreeItem(slot)->oMediaCache = cell;
        return slot;
    }

    TreeNodeO* lib_ = nullptr;
    TreeNodeO* other_ = nullptr;
    TreeNodeO* panelBay_ = nullptr;
    TreeNodeO* ibmBay_ = nullptr;
    TreeNodeO* dasBay_ = nullptr;
    TreeNodeO* cellSlot_ = nullptr;
    TreeNodeO* textSlot_ = nullptr;
    TreeNodeO* cleaning_ = nullptr;
};

TEST_F(AcslsLookups, BaysAreFoundByAnEqualDriveIdOfTheSameLocationKind) {
    struct Case {
        const char* what;
        void* id;
        TreeNodeO* bay;
    };
    // Most rows change one part of an id that would match. The text "0:1:10:2" is how the panel
    // bay's id prints, yet as a name it must not match, since locations of different kinds are
    // never equal.
    std::vector<Case> cases = {
        {"same panel and drive", driveId(panel(0, 1, 10), 2), panelBay_},
        {"other drive number", driveId(panel(0, 1, 10), 3), nullptr},
        {"other panel", driveId(panel(0, 1, 11), 2), nullptr},
        {"other LSM", driveId(panel(0, 2, 10), 2), nullptr},
        {"other ACS", driveId(panel(1, 1, 10), 2), nullptr},
        {"same IBM ATL drive", driveId(ibm(7, 3)), ibmBay_},
        {"other Cuid", driveId(ibm(8, 3)), nullptr},
        {"same name", driveId(ObjStringNew("DRV-A")), dasBay_},
        {"name in other case", driveId(ObjStringNew("drv-a")), nullptr},
        {"panel text as a name", driveId(ObjStringNew("0:1:10:2")), nullptr},
        {"no location", driveId(nullptr), nullptr},
        {"not a drive id", panel(0, 1, 10), nullptr},
        {"a cell id", cellId(panel(0, 1, 10), 2), nullptr},
    };
    for (Case& c : cases) {
        // Starting from null lets the second check also prove that a miss leaves no node behind.
        TreeNodeO* found = nullptr;
        EXPECT_EQ(MedUtilFindBayByDeviceAddress(&found, lib_, c.id), c.bay != nullptr ? 1 : 0) << c.what;
        EXPECT_EQ(found, c.bay) << c.what;
        ObjRelease(&c.id);
    }
    /* The bay of the other library is not found through this one. */
    AcslsDriveIdO* elsewhere = driveId(panel(0, 1, 11), 0);
    // The out pointer may be null when the caller only wants to know whether a bay exists.
    EXPECT_EQ(MedUtilFindBayByDeviceAddress(nullptr, lib_, elsewhere), 0);
    EXPECT_EQ(MedUtilFindBayByDeviceAddress(nullptr, other_, elsewhere), 1);
    ObjRelease(&elsewhere);
}

TEST_F(AcslsLookups, SlotsAreFoundByAnEqualCellInTheNodesLibrary) {
    struct Case {
        const char* what;
        void* id;
        TreeNodeO* start;
        TreeNodeO* slot;
    };
    // The start may be any node of the library: from ibmBay_ the search still reaches a slot of
    // ACS1. The other library's cell does exist in the tree, but a search begun in ACS1 must not
    // reach it.
    std::vector<Case> cases = {
        {"same panel cell", cellId(panel(0, 1, 10), 3, 4), lib_, cellSlot_},
        {"from a bay of the library", cellId(panel(0, 1, 10), 3, 4), ibmBay_, cellSlot_},
        {"other row", cellId(panel(0, 1, 10), 4, 4), lib_, nullptr},
        {"other column", cellId(panel(0, 1, 10), 3, 5), lib_, nullptr},
        {"cleaning slot", cellId(panel(0, 1, 12), 1, 1), lib_, cleaning_},
        {"same coordinate", cellId(ObjStringNew("C-9")), lib_, textSlot_},
        {"coordinate in other case", cellId(ObjStringNew("c-9")), lib_, nullptr},
        {"the other library's cell", cellId(panel(0, 2, 10), 3, 4), lib_, nullptr},
        {"a drive id", driveId(panel(0, 1, 10), 3), lib_, nullptr},
    };
    for (Case& c : cases) {
        TreeNodeO* found = nullptr;
        EXPECT_EQ(MedUtilFindStorageByCellAddress(&found, c.start, c.id), c.slot != nullptr ? 1 : 0)
            << c.what;
        EXPECT_EQ(found, c.slot) << c.what;
        ObjRelease(&c.id);
    }
}

/* ---- Target device matching ---- */

using medtest::Entry;
using medtest::targetTree;

// Stands in as the drive callback. The cookie must be a vector of strings, as the cast is
// unchecked, and the order of calls is kept.
void record(void* cookie, TreeNodeO* drive) {
    static_cast<std::vector<std::string>*>(cookie)->push_back(MedDevTreeItem(drive)->head.text);
}

// LIB1 has three bays of three drives, B1D1 to B3D3, and LIB2 has one bay with a plain and an NDMP
// drive. Both have a bay called B1, so a bay name means something only together with its library.
class TargetMatching : public MedTest {
protected:
    void SetUp() override {
        MedTest::SetUp();
        lib1_ = library("LIB1");
        for (int b = 1; b <= 3; ++b) {
            std::string bayName = "B" + std::to_string(b);
            TreeNodeO* bayNode = bay(lib1_, b, bayName.c_str());
            for (int d = 1; d <= 3; ++d)
                named(drive(bayNode, "medhost"), bayName + "D" + std::to_string(d));
        }
        lib2_ = library("LIB2");
        TreeNodeO* bayNode = bay(lib2_, 1, "B1");
        named(drive(bayNode, "medhost"), "L2D1");
        named(drive(bayNode, "medhost", "ndmphost"), "L2N1");
    }

    static TreeNodeO* named(TreeNodeO* node, const std::string& name) {
        MedUtilSetItemOwnName(MedDevTreeItem(node), name.c_str());
        return node;
    }

    // A miss is recorded with the name, but the test goes on with whatever pointer came back.
    TreeNodeO* byName(const char* name) {
        TreeNodeO* found = nullptr;
        EXPECT_EQ(MedUtilGetDeviceNodeFromDeviceName(&found, name), 1) << name;
        return found;
    }

    /* The drives admitted by a walk of all changers under the tree (taken over), or only one. */
    std::vector<std::string> admitted(TreeO* tree, TreeNodeO* only = nullptr) {
        std::vector<std::string> seen;
        // Empty braces zero the context, so done starts at 0 and the walk is not taken for
        // finished.
        MedUtilTargetContextT context{};
        context.targetTree = tree;
        context.only = only;
        context.driveCheck = record;
        context.cookie = &seen;
        // The walk reads the target tree through the context, so the tree may be released only
        // afterwards.
        MedDevTreeWalkChangers(MedUtilCheckChangerStep, &context, MEDMGR_MASK_CHANGERS);
        if (tree != nullptr)
            ObjRelease(&tree);
        return seen;
    }

    TreeNodeO* lib1_ = nullptr;
    TreeNodeO* lib2_ = nullptr;
};

using Names = std::vector<std::string>;
// Listed in tree order, because the comparisons check order as well as membership.
const Names kLib1 = {"B1D1", "B1D2", "B1D3", "B2D1", "B2D2", "B2D3", "B3D1", "B3D2", "B3D3"};

TEST_F(TargetMatching, TickedAndCrossedEntriesChooseTheDrives) {
    struct Case {
        const char* what;
        std::vector<Entry> target;
        Names drives;
    };
    Names lib1AndLib2 = kLib1;
    lib1AndLib2.insert(lib1AndLib2.end(), {"L2D1", "L2N1"});
    // The first number of an entry is its depth: 0 changer, 1 bay, 2 drive; true marks it crossed.
    // Ticked entries admit themselves alone, so B3 and B1 shut out B2. Once a sibling is crossed,
    // unnamed ones stay in: B1 ticked and B3 crossed still admits B2. Changers come in tree order,
    // but ticked bays follow the entries.
    std::vector<Case> cases = {
        {"a library with no bays admits all its drives", {{0, "LIB1"}}, kLib1},
        {"the other library", {{0, "LIB2"}}, {"L2D1", "L2N1"}},
        {"each changer once, whatever the order of the entries", {{0, "LIB2"}, {0, "LIB1"}}, lib1AndLib2},
        {"a single crossed bay admits every other bay",
         {{0, "LIB1"}, {1, "B2", true}},
         {"B1D1", "B1D2", "B1D3", "B3D1", "B3D2", "B3D3"}},
        {"ticked bays in the order of their entries",
         {{0, "LIB1"}, {1, "B3"}, {1, "B1"}},
         {"B3D1", "B3D2", "B3D3", "B1D1", "B1D2", "B1D3"}},
        {"two ticked drives admit those two only",
         {{0, "LIB1"}, {1, "B1"}, {2, "B1D1"}, {2, "B1D3"}},
         {"B1D1", "B1D3"}},
        {"a crossed drive leaves the rest of its bay",
         {{0, "LIB1"}, {1, "B2"}, {2, "B2D2", true}},
         {"B2D1", "B2D3"}},
        {"a crossed bay with children is entered with them",
         {{0, "LIB1"}, {1, "B2", true}, {2, "B2D3"}},
         {"B1D1", "B1D2", "B1D3", "B2D3", "B3D1", "B3D2", "B3D3"}},
        {"a crossed bay beside a ticked one keeps the unnamed bays",
         {{0, "LIB1"}, {1, "B1"}, {1, "B3", true}},
         {"B1D1", "B1D2", "B1D3", "B2D1", "B2D2", "B2D3"}},
        {"names keep their case", {{0, "lib1"}, {0, "LIB2"}, {1, "b1"}}, {}},
        {"a changer entry of another class", {{0, "LIB1", false, MEDMGR_CLASS_ACSLS}}, {}},
        {"a bay name the library lacks", {{0, "LIB1"}, {1, "B9"}}, {}},
        {"an NDMP drive is named like any drive", {{0, "LIB2"}, {1, "B1"}, {2, "L2N1"}}, {"L2N1"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(admitted(targetTree(c.target)), c.drives) << c.what;
    // Without a target tree nothing is ruled out, so the drives of both libraries appear.
    EXPECT_EQ(admitted(nullptr), lib1AndLib2) << "no target tree";
}

TEST_F(TargetMatching, OneNamedDeviceIsCheckedAloneAndEndsTheWalk) {
    TreeNodeO* b2 = nullptr;
    ASSERT_EQ(MedUtilGetBayNodeFromLibraryAndBayName(&b2, "LIB1", "B2"), 1);
    // The single device may be a bay, a drive or a whole changer, and the walk then yields just
    // the drives beneath or equal to it.
    EXPECT_EQ(admitted(nullptr, b2), (Names{"B2D1", "B2D2", "B2D3"}));
    EXPECT_EQ(admitted(nullptr, byName("B3D2")), Names{"B3D2"});
    EXPECT_EQ(admitted(nullptr, lib2_), (Names{"L2D1", "L2N1"}));
    /* The target still rules: a named drive of a crossed bay is not admitted. */
    EXPECT_EQ(admitted(targetTree({{0, "LIB1"}, {1, "B3", true}}), byName("B3D2")), Names{});
    EXPECT_EQ(admitted(targetTree({{0, "LIB1"}, {1, "B3"}}), byName("B3D2")), Names{"B3D2"});

    /* The walk ends after the named device: the steps answer 0 from then on. */
    std::vector<std::string> seen;
    MedUtilTargetContextT context{};
    context.only = b2;
    context.driveCheck = record;
    context.cookie = &seen;
    // The answer 0 tells a walk to stop. The three drives of B2 have been recorded by then.
    EXPECT_EQ(MedUtilCheckChanger(lib1_, &context), 0);
    EXPECT_EQ(context.done, 1);
    // With done set, LIB2 is turned away before its drives are looked at, so the count below stays
    // at three.
    EXPECT_EQ(MedUtilCheckChanger(lib2_, &context), 0);
    EXPECT_EQ(seen.size(), 3u);

    /* A bay checked by itself, and the bay step over a changer's bays. */
    seen.clear();
    // A fresh context without a single device, so done is not set and the same context can serve
    // the next walk.
    MedUtilTargetContextT bays{};
    bays.driveCheck = record;
    bays.cookie = &seen;
    EXPECT_EQ(MedUtilCheckBay(b2, &bays), 1);
    EXPECT_EQ(seen, (Names{"B2D1", "B2D2", "B2D3"}));
    seen.clear();
    MedDevTreeWalkBays(lib2_, MedUtilCheckBayStep, &bays);
    EXPECT_EQ(seen, (Names{"L2D1", "L2N1"}));
    seen.clear();
    bays.only = byName("B1D2");
    MedDevTreeWalkDrives(lib1_, MedUtilCheckDriveStep, &bays, MEDMGR_MASK_DRIVES);
    EXPECT_EQ(seen, Names{"B1D2"});
    seen.clear();
    bays.only = b2;
    // The search for B1D2 just above has finished, and its mark must be cleared or this walk would
    // stop at once.
    bays.done = 0;
    // Starting from null covers every changer, so the drives of B1 come first and must be passed
    // by without ending the walk.
    MedDevTreeWalkDrives(nullptr, MedUtilCheckDriveStep, &bays, MEDMGR_MASK_DRIVES);
    EXPECT_EQ(seen, (Names{"B2D1", "B2D2", "B2D3"})) << "the drive step passes by drives of other bays";
    EXPECT_EQ(MedUtilCheckBay(lib1_, &bays), 0) << "a changer is not a bay";
}

TEST_F(TargetMatching, ItemsWhoseIdIsListedAreCollectedInWalkOrder) {
    TreeNodeO* b2 = nullptr;
    ASSERT_EQ(MedUtilGetBayNodeFromLibraryAndBayName(&b2, "LIB1", "B2"), 1);
    MedMgrItemO* drive = MedDevTreeItem(byName("L2D1"));
    MedMgrItemO* bayItem = MedDevTreeItem(b2);
    ListO* ids = ListNewFromPool(0, MemGetDefaultPoolId());
    // The second id is newly made and belongs to no item, so it must add nothing to the result.
    for (const UniqueT& id : {drive->uItemId, medtest::newId()}) {
        // The list takes over the id object, so it is not released in the loop.
        ObjUniqueO* u = ObjUniqueNewInternal(&id);
        ListPushLastItemInternal(ids, reinterpret_cast<void**>(&u));
    }
    ASSERT_EQ(ListAddLastItem(ids, bayItem), 1); /* an item stands for its own id */
    MedUtilIdMatchT match{ids, ListNewFromPool(MEDMGR_ITEM_MAGIC, MemGetDefaultPoolId())};
    // Bays are added to the mask because one of the wanted items is a bay and not a device.
    EXPECT_EQ(MedDevTreeWalkDevices(nullptr, MedUtilCollectMatchingIds, &match,
                                    MEDMGR_MASK_DEVICES | MEDMGR_KIND_BAY),
              1);
    std::vector<MedMgrItemO*> got;
    for (ListNodeO* n = match.result->first; n != nullptr; n = n->next)
        got.push_back(static_cast<MedMgrItemO*>(n->item));
    // The bay was listed last but comes first, since LIB1 is walked before LIB2: the tree sets the
    // order and not the id list.
    EXPECT_EQ(got, (std::vector<MedMgrItemO*>{bayItem, drive}));
    ObjRelease(&ids);
    ObjRelease(&match.result);
}

} // namespace
