// The device tree's shape and walks: bays kept in number order, NDMP drives grouped under
// one master per server, walk and find families with their masks, media counts through
// every kind of holder, and the building and removal rules of nodes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../tests/medfixture.h"
#include "core/objwrappers.h"
#include "plugin/plgpath.h"

using medtest::MedTest;

namespace {

// Answering 1 lets a walk go on, so the vector ends up holding every node offered, in visit order.
// The comparisons below check that order as well as the contents.
int32_t collect(void* context, TreeNodeO* node) {
    static_cast<std::vector<TreeNodeO*>*>(context)->push_back(node);
    return 1;
}

// Records the node before refusing it, so a walk that stops at the first refusal leaves exactly
// one entry behind.
int32_t never(void* context, TreeNodeO* node) {
    collect(context, node);
    return 0;
}

// Since collect accepts every node, the walk must run to its end and answer 1. A null start covers
// the whole live tree.
std::vector<TreeNodeO*> devices(TreeNodeO* start, int32_t mask) {
    std::vector<TreeNodeO*> seen;
    EXPECT_EQ(MedDevTreeWalkDevices(start, collect, &seen, mask), 1);
    return seen;
}

// Does not test for null: the node must hold a media manager item.
int32_t bitOf(TreeNodeO* node) {
    return MedDevTreeItem(node)->lKindBit;
}

TEST_F(MedTest, BaysStayInNumberOrderAndAnExistingNumberGivesTheExistingBay) {
    TreeNodeO* lib = library("LIB1");
    TreeNodeO* two = nullptr;
    // Bay 3 comes last and has to be placed between 2 and 5. Plain appending would leave 1, 2, 5,
    // 3 and fail the name check below.
    for (int32_t n : {1, 2, 5, 3}) {
        TreeNodeO* b = bay(lib, n);
        if (n == 2)
            two = b;
    }
    TreeNodeO* bays = MedDevTreeGroupNode(lib, MEDMGR_GROUP_BAYS);
    ASSERT_NE(bays, nullptr);
    EXPECT_EQ(lib->firstChild, bays) << "the Bays group comes first";
    EXPECT_EQ(names(bays), (std::vector<std::string>{"DRIVE 1", "DRIVE 2", "DRIVE 3", "DRIVE 5"}));
    TreeNodeO* again = nullptr;
    // Number 2 is taken, so the call still answers 1 but hands back the node made earlier. The
    // different name neither makes another bay nor raises the count above 4.
    ASSERT_EQ(MedDevTreeBayNew(&again, lib, 2, "other", MEDMGR_CLASS_BAY), 1);
    EXPECT_EQ(again, two);
    EXPECT_EQ(MedDevTreeCountChangerBays(lib), 4);
    EXPECT_EQ(names(lib), (std::vector<std::string>{"Bays", "Slots", "Ports"}));

    // The manual changer ignores the number given: each new bay takes the next one.
    TreeNodeO* manual = MedDevTreeAddSimpleDrive();
    // A second call gives the same node, so callers may ask for the manual changer repeatedly
    // without adding another.
    EXPECT_EQ(MedDevTreeAddSimpleDrive(), manual);
    EXPECT_STREQ(MedUtilGetItemName(MedDevTreeItem(manual)), "Manual Change");
    // Both calls ask for 7, and the bays still come out as 1 and 2.
    TreeNodeO* m1 = bay(manual, 7);
    TreeNodeO* m2 = bay(manual, 7);
    EXPECT_EQ(MedDevTreeItem(m1)->lNumber, 1);
    EXPECT_EQ(MedDevTreeItem(m2)->lNumber, 2);
}

// One bay gets four drives: filer1 and FILER1 must meet under one master, filer2 gets its own, and
// medhost, given without the NDMP manager name, hangs directly under the bay. The bay thus has
// three children but four drives.
TEST_F(MedTest, NdmpDrivesOfOneServerShareAMasterWhateverTheCase) {
    TreeNodeO* lib = library("LIB1");
    TreeNodeO* b = bay(lib, 1);
    TreeNodeO* d1 = drive(b, "filer1", "nrst0a", "Ndmp Device Manager");
    // Server and manager name are both spelled in another case than for d1, so this drive joins
    // the first master only if neither comparison depends on case.
    TreeNodeO* d2 = drive(b, "FILER1", "nrst1a", "NDMP DEVICE MANAGER");
    TreeNodeO* d3 = drive(b, "filer2", "nrst0a", "Ndmp Device Manager");
    TreeNodeO* plain = drive(b, "medhost");
    ASSERT_EQ(bitOf(d1), MEDMGR_KIND_NDMP_DRIVE);
    EXPECT_EQ(d1->parent, d2->parent);
    EXPECT_NE(d1->parent, d3->parent);
    EXPECT_EQ(bitOf(d1->parent), MEDMGR_KIND_NDMP_MASTER);
    EXPECT_EQ(MedDevTreeItem(d1->parent)->lKind, 12);
    EXPECT_EQ(plain->parent, b);
    // Counts the drives behind the masters and not the masters themselves: d1, d2, d3 and plain
    // make 4.
    EXPECT_EQ(MedDevTreeCountBayDrives(b), 4);
    EXPECT_EQ(MedDevTreeBayDriveNode(b), d1) << "a master first gives its first drive";
    EXPECT_TRUE(MedDevTreeBayDriveLoaded(b));
    // The displayed name joins the bay's name and the device, "DRIVE 1" and "nrst0a", while
    // lNumber agrees with the number of the bay.
    EXPECT_STREQ(MedUtilGetItemName(MedDevTreeItem(d1)), "DRIVE 1:nrst0a");
    EXPECT_EQ(MedDevTreeItem(d1)->lNumber, 1);

    // A second bay with one ordinary drive gives the opposite answer to the loaded check, and
    // shows in the table below that walks go on past the first bay.
    TreeNodeO* lone = bay(lib, 2);
    drive(lone, "medhost");
    EXPECT_FALSE(MedDevTreeBayDriveLoaded(lone));

    // The wanted lists are in visit order: a master comes before its own drives, and everything in
    // bay 1 before bay 2. With the combined mask, filer1's master is followed by d1 and d2 before
    // filer2's master appears.
    struct Case {
        int32_t mask;
        std::vector<TreeNodeO*> want;
    } cases[] = {
        {MEDMGR_KIND_NDMP_DRIVE, {d1, d2, d3}},
        {MEDMGR_KIND_DRIVE, {plain, lone->firstChild}},
        {MEDMGR_KIND_NDMP_MASTER, {d1->parent, d3->parent}},
        {MEDMGR_MASK_DRIVES_MASTERS, {d1->parent, d1, d2, d3->parent, d3, plain, lone->firstChild}},
    };
    for (const Case& c : cases) {
        std::vector<TreeNodeO*> seen;
        EXPECT_EQ(MedDevTreeWalkDrives(nullptr, collect, &seen, c.mask), 1);
        EXPECT_EQ(seen, c.want) << "mask " << c.mask;
    }
}

TEST_F(MedTest, DeviceWalksOfferWhatTheirMaskNames) {
    TreeNodeO* lib = library("LIB1");
    TreeNodeO* b1 = bay(lib, 1);
    TreeNodeO* b2 = bay(lib, 2);
    TreeNodeO* d1 = drive(b1, "medhost");
    EXPECT_EQ(devices(nullptr, MEDMGR_KIND_CHANGER), std::vector<TreeNodeO*>{lib});
    EXPECT_EQ(devices(nullptr, MEDMGR_KIND_CHANGER | MEDMGR_KIND_BAY),
              (std::vector<TreeNodeO*>{lib, b1, b2}));
    // The device mask takes in the changer and the drive but leaves out bays. The walk still
    // descends through a bay it does not offer, or d1 would be missing.
    EXPECT_EQ(devices(nullptr, MEDMGR_MASK_DEVICES), (std::vector<TreeNodeO*>{lib, d1}));
    // The start node is itself offered when the mask names its kind, and nothing outside its
    // subtree is: neither lib nor b2 appears.
    EXPECT_EQ(devices(b1, MEDMGR_KIND_BAY | MEDMGR_KIND_DRIVE), (std::vector<TreeNodeO*>{b1, d1}));

    // A start node that holds no item is refused before any callback.
    TreeO* other = TreeNewFromPool(MemGetDefaultPoolId());
    // A string object stands in the node where a media manager item is expected, which makes it a
    // start node of the wrong type.
    ObjStringO* text = ObjStringNew("not an item");
    TreeNodeO* stray = TreeAddRootItem(text, other);
    // The tree holds its own reference to the string, so the local one can go while stray is still
    // in use. The node itself lasts only until the tree is released below.
    ObjRelease(&text);
    // Shared by the two refused walks and the stopped one further down, so it has to be still
    // empty here for the last comparison to hold b1 alone.
    std::vector<TreeNodeO*> seen;
    EXPECT_EQ(MedDevTreeWalkDevices(stray, collect, &seen, MEDMGR_MASK_DEVICES), 0);
    EXPECT_EQ(MedDevTreeWalkMedia(stray, collect, &seen, MEDMGR_MASK_MEDIA), 0);
    EXPECT_TRUE(seen.empty());
    ObjRelease(&other);

    // A walk whose callback refuses stops at once and reports it did not run to the end.
    EXPECT_EQ(MedDevTreeWalkBays(nullptr, never, &seen), 0);
    // The tree also has b2, so its absence shows that the refusal really ended the walk.
    EXPECT_EQ(seen, std::vector<TreeNodeO*>{b1});
}

// Five media are set up: one in each of two slots, one in the entry/exit port, one in the plain
// drive and one in the NDMP drive behind its master. The counts below depend on exactly this
// layout.
TEST_F(MedTest, MediaWalksReachSlotsPortsAndDrivesBehindMasters) {
    TreeNodeO* lib = library("LIB1");
    TreeNodeO* b = bay(lib, 1);
    TreeNodeO* d = drive(b, "medhost");
    TreeNodeO* nd = drive(b, "filer", "nrst0a", "Ndmp Device Manager");
    TreeNodeO* slot = nullptr;
    ASSERT_EQ(
        MedDevTreeSlotNodeCreate(&slot, lib, 1, 1000, MEDMGR_CLASS_TAPE_MEDIA, 1, -1, 3, 2, "BC0001", 0, 0),
        1);
    // The only cleaning media in the tree; it accounts for the single hit of the cleaning mask.
    TreeNodeO* cleaning = nullptr;
    ASSERT_EQ(MedDevTreeSlotNodeCreate(&cleaning, lib, 2, 1001, MEDMGR_CLASS_TAPE_MEDIA, 1, -1, 3, 6,
                                       "CLN001", 0, 1),
              1);
    // The argument after the changer is the element type: 3 here, 10 and 11 for the next two
    // ports, and 7 for the one that is refused.
    TreeNodeO* ee = nullptr;
    MedDevTreePortNodeCreate(&ee, lib, 3, 1, 10, 2, MEDMGR_CLASS_TAPE_MEDIA, -1, 2, "BC0002", 0, 0);
    TreeNodeO* in = nullptr;
    TreeNodeO* out = nullptr;
    // Ports of types 10 and 11 get the same state and a bar code as the entry/exit port, yet are
    // made without a media child.
    MedDevTreePortNodeCreate(&in, lib, 10, 2, 11, 2, MEDMGR_CLASS_TAPE_MEDIA, -1, 2, "BC0003", 0, 0);
    MedDevTreePortNodeCreate(&out, lib, 11, 3, 12, 2, MEDMGR_CLASS_TAPE_MEDIA, -1, 2, "BC0004", 0, 0);
    // Starts as null so that the check can tell that the call stored no node.
    TreeNodeO* junk = nullptr;
    MedDevTreePortNodeCreate(&junk, lib, 7, 4, 13, 2, MEDMGR_CLASS_TAPE_MEDIA, -1, 2, "BC0005", 0, 0);
    EXPECT_EQ(junk, nullptr) << "an unknown element type makes no port";
    ASSERT_NE(ee, nullptr);
    EXPECT_NE(ee->firstChild, nullptr) << "a full entry/exit port gets media";
    EXPECT_EQ(in->firstChild, nullptr);
    EXPECT_EQ(out->firstChild, nullptr);
    // Slot and port names pad the number with blanks, so number 1 is preceded by three of them.
    EXPECT_STREQ(MedDevTreeItem(slot)->head.text, "SLOT   1");
    EXPECT_STREQ(MedDevTreeItem(ee)->head.text, "PORT   1");
    EXPECT_EQ(MedDevTreeItem(slot)->lLock, MEDMGR_BATCH_SLOT_LOCK) << "a full slot is its media's home";

    TreeNodeO* m = nullptr;
    EXPECT_EQ(MedDevTreeMediaNodeCreate(&m, d, MEDMGR_CLASS_TAPE_MEDIA, -1, -1, 2, "BC0006", 0), 1);
    EXPECT_EQ(MedDevTreeMediaNodeCreate(&m, nd, MEDMGR_CLASS_TAPE_MEDIA, -1, -1, 2, "BC0007", 0), 1);
    // Neither a port of type 11 nor a bay itself may hold media. Both refusals leave the tree
    // unchanged, which keeps the total at 5.
    EXPECT_EQ(MedDevTreeMediaNodeCreate(nullptr, out, MEDMGR_CLASS_TAPE_MEDIA, -1, -1, 2, "X", 0), 0);
    EXPECT_EQ(MedDevTreeMediaNodeCreate(nullptr, b, MEDMGR_CLASS_TAPE_MEDIA, -1, -1, 2, "X", 0), 0);

    // Ordinary media are in slot 1, the entry/exit port, d and nd, which makes 4; slot 2 adds the
    // cleaning one, so the combined mask gives 5.
    struct Case {
        int32_t mask;
        size_t count;
    } cases[] = {{MEDMGR_KIND_MEDIA, 4}, {MEDMGR_KIND_CLEANING_MEDIA, 1}, {MEDMGR_MASK_MEDIA, 5}};
    for (const Case& c : cases) {
        std::vector<TreeNodeO*> seen;
        EXPECT_EQ(MedDevTreeWalkMedia(nullptr, collect, &seen, c.mask), 1);
        EXPECT_EQ(seen.size(), c.count) << "mask " << c.mask;
    }
    // Unknown media carry no media id; only media with a valid id are listed.
    ListO* ids = ListNewFromPool(OBJ_UNIQUE_MAGIC, MemGetDefaultPoolId());
    MedDevTreeListMediaIds(ids);
    EXPECT_EQ(ids->count, 0);
    // Two of the five media get an id, one in a slot and one behind an NDMP master, so the list
    // goes from 0 to 2 entries.
    UniqueCreate(&MedDevTreeItem(slot->firstChild)->uMediaId);
    UniqueCreate(&MedDevTreeItem(nd->firstChild)->uMediaId);
    MedDevTreeListMediaIds(ids);
    EXPECT_EQ(ids->count, 2);
    ObjRelease(&ids);

    // A find stops at the first node accepted and offers nothing after it.
    std::vector<TreeNodeO*> seen;
    TreeNodeO* found = nullptr;
    // Does the same as collect, but here the 1 means "this is the one" and ends the search,
    // whereas in a walk it means "go on".
    auto first = [](void* context, TreeNodeO* node) -> int32_t {
        static_cast<std::vector<TreeNodeO*>*>(context)->push_back(node);
        return 1;
    };
    EXPECT_EQ(MedDevTreeSearchMedia(&found, nullptr, first, &seen, MEDMGR_MASK_MEDIA), 1);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(found, seen[0]);

    // The bay gives the media of its drives; storage of media is its slot or the bay.
    TreeNodeO* media = nullptr;
    EXPECT_EQ(MedDevTreeMediaNode(&media, b, MEDMGR_KIND_MEDIA), 1);
    // Both drives of the bay hold media; the answer is that of d, which was added first.
    EXPECT_EQ(media, d->firstChild);
    // The media in d were created with -1 for both home arguments and resolve to the bay, while
    // media lying in a slot resolve to that slot.
    TreeNodeO* storage = nullptr;
    EXPECT_EQ(MedDevTreeStorageNode(&storage, d->firstChild), 1);
    EXPECT_EQ(storage, b);
    EXPECT_EQ(MedDevTreeStorageNode(&storage, slot->firstChild), 1);
    EXPECT_EQ(storage, slot);

    // Online drives are not counted as offline ones.
    EXPECT_EQ(MedDevTreeCountDrives(lib, MEDMGR_MASK_DRIVES), 0);
    // Only this status changes between the two counts, so the step from 0 to 1 comes from d alone.
    MedDevTreeItem(d)->lStatus = MEDMGR_STATUS_FORCED_OFFLINE;
    EXPECT_EQ(MedDevTreeCountDrives(lib, MEDMGR_MASK_DRIVES), 1);

    // A dead changer keeps bays and drives but loses slots, ports and what they held.
    EXPECT_EQ(MedDevTreeCleanChangerNode(lib), 1);
    // The groups themselves stay and only their children go. The slot and port nodes created above
    // must not be used from here on.
    EXPECT_EQ(MedDevTreeGroupNode(lib, MEDMGR_GROUP_SLOTS)->firstChild, nullptr);
    EXPECT_EQ(MedDevTreeGroupNode(lib, MEDMGR_GROUP_PORTS)->firstChild, nullptr);
    EXPECT_EQ(MedDevTreeCountBayDrives(b), 2);
    EXPECT_NE(d->firstChild, nullptr);
    // Cleaning the changer also leaves a request for a routine scan, and its reason text is
    // fetched into this buffer.
    char reason[64];
    EXPECT_EQ(MedMgrTakeRoutineScanRequest(reason, sizeof reason), 1);
    EXPECT_STREQ(reason, "Changer died");
}

TEST_F(MedTest, RemovingTheManualChangerIsRefusedAndABayTakesItsDrivesWithIt) {
    TreeNodeO* manual = MedDevTreeAddSimpleDrive();
    TreeNodeO* mb = bay(manual, 0);
    TreeNodeO* md = drive(mb, "medhost");
    // Set online beforehand so that a removal which shut the drives down before refusing would be
    // noticed.
    MedDevTreeItem(md)->lStatus = MEDMGR_STATUS_ONLINE;
    TreeNodeO* node = manual;
    // The node is passed by address: a refusal leaves the pointer as it was, while the successful
    // removal below sets it to null.
    EXPECT_EQ(MedDevTreeRemoveDevice(&node), 0);
    EXPECT_EQ(node, manual);
    EXPECT_EQ(MedDevTreeItem(md)->lStatus, MEDMGR_STATUS_ONLINE) << "its drives keep running";

    TreeNodeO* lib = library("LIB1");
    TreeNodeO* b = bay(lib, 1);
    drive(b, "medhost");
    node = b;
    EXPECT_EQ(MedDevTreeRemoveDevice(&node), 1);
    EXPECT_EQ(node, nullptr);
    EXPECT_EQ(MedDevTreeCountChangerBays(lib), 0);
}

/* A GUI path is a list of path components, top first, each carrying its node's item id; the
   last one names the node. An id alone names it too; a last component without an id names none. */
TEST_F(MedTest, AGuiPathNamesTheNodeOfItsLastComponentsItemId) {
    TreeNodeO* manual = MedDevTreeAddSimpleDrive();
    TreeNodeO* b = bay(manual, 0);
    TreeNodeO* d = drive(b, "medhost");
    // A null node leaves the component without an object, which gives the path element that
    // carries a name but no id.
    auto component = [](const char* name, TreeNodeO* node) {
        PathComponentO* c = nullptr;
        PathComponentCreate(&c, name, 1005121);
        if (node != nullptr)
            c->object = ObjUniqueNewInternal(&MedDevTreeItem(node)->uItemId);
        return c;
    };
    // Takes over the caller's references: the list holds its own to each item, and the one passed
    // in is released. An empty vector gives an empty list.
    auto path = [](std::vector<void*> items) {
        ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
        for (void* item : items) {
            ListAddLastItem(list, item);
            ObjRelease(&item);
        }
        return list;
    };
    // In the fourth case the parent component has a good id but the last has none, and the result
    // is no node: the lookup does not fall back to the parent.
    struct Case {
        ListO* path;
        TreeNodeO* found;
    } cases[] = {
        {path({component("Manual Change", manual), component("Disk One", b)}), b},
        {path({component("Manual Change", manual), component("Disk One", b), component("medhost", d)}), d},
        {path({ObjUniqueNewInternal(&MedDevTreeItem(d)->uItemId)}), d},
        {path({component("Manual Change", manual), component("Disk One", nullptr)}), nullptr},
        {path({}), nullptr},
    };
    // Iterates by reference because releasing works on the path pointer stored in the table.
    for (Case& c : cases) {
        TreeNodeO* node = nullptr;
        EXPECT_EQ(MedUtilFindTreeNodeGivenGuiPath(&node, c.path), c.found != nullptr ? 1 : 0);
        if (c.found != nullptr) {
            EXPECT_EQ(node, c.found);
        }
        ObjRelease(&c.path);
    }
}

} // namespace
