// Names, lookups and utilities over the device tree: case rules of the lookups, the names
// media items take from their status, the Media record cache, the operator's number
// formats, cleaning-slot ranges, a drive lost while loaded, and ACSLS barcode allocation, one by
// one and in a run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/msgbase.h"
#include "../../tests/medfixture.h"

using medtest::MedTest;

namespace {

/* A media known to the database: its Media record and its Valid barcode record. */
UniqueT knownMedia(const char* barcode, const char* label) {
    // The barcode record points to the Media record through this shared id. That link lets an item
    // made with nothing but a barcode find its label and pool, and a caller can use the returned
    // id to reach the record later.
    UniqueT mid = medtest::newId();
    MedMgrMediaO* m = medtest::Media(mid, label, "POOL");
    EXPECT_EQ(MedDbNewMedia(m), 1);
    ObjRelease(&m);
    MedMgrBarcodeO* b = nullptr;
    ObjCreate(&b, MedMgrBarcodeO, MEDMGR_BARCODE_MAGIC, MEDMGR_BARCODE_FORMAT, MemGetDefaultPoolId());
    b->Barcode = medtest::dup(barcode);
    b->Status = MEDMGR_MEDIA_VALID;
    b->Mid = mid;
    EXPECT_EQ(MedDbNewBarcode(b), 1);
    ObjRelease(&b);
    return mid;
}

// The media must be in the database before the slot is made: slot creation gets just the barcode
// "BC0001", yet the new media node is expected to be valid and to carry the label "Weekly-1" at
// once. Each lookup then runs against this one small tree.
TEST_F(MedTest, LookupsKeepOrIgnoreCaseAsTheirKindOfNameWants) {
    TreeNodeO* lib = library("LIB1");
    TreeNodeO* b = bay(lib, 1, "BAY ONE");
    drive(b, "medhost");
    knownMedia("BC0001", "Weekly-1");
    TreeNodeO* slot = nullptr;
    ASSERT_EQ(
        MedDevTreeSlotNodeCreate(&slot, lib, 1, 1000, MEDMGR_CLASS_TAPE_MEDIA, 1, -1, 3, 2, "BC0001", 0, 0),
        1);
    // This second slot holds cleaning media. It gives the later tables a node that exists in the
    // tree but that the media lookups must not return, neither by barcode nor by slot number.
    TreeNodeO* cleaning = nullptr;
    ASSERT_EQ(MedDevTreeSlotNodeCreate(&cleaning, lib, 2, 1001, MEDMGR_CLASS_TAPE_MEDIA, 1, -1, 3, 6,
                                       "CLN001", 0, 1),
              1);
    MedMgrItemO* media = MedDevTreeItem(slot->firstChild);
    EXPECT_EQ(media->lMediaStatus, MEDMGR_MEDIA_VALID);
    EXPECT_STREQ(media->head.text, "Weekly-1") << "valid media is named by its label";
    EXPECT_STREQ(MedUtilDescribeMediaItem(media), "'Weekly-1' (BC0001) <POOL>");
    EXPECT_STREQ(MedDevTreeItem(cleaning->firstChild)->head.text, "CLEANING MEDIA: Exhausted");

    // A null want means the lookup must return 0 and leave the caller's pointer null. The device
    // name row passes "bay one" for a bay named "BAY ONE" and must still hit; library names,
    // labels and barcodes miss as soon as the case differs.
    struct Case {
        const char* what;
        int32_t (*lookup)(TreeNodeO**, const char*);
        const char* key;
        TreeNodeO* want;
    } cases[] = {
        {"device name in small letters", MedUtilGetDeviceNodeFromDeviceName, "bay one", b},
        {"library name exactly", MedUtilGetLibraryNodeFromLibraryName, "LIB1", lib},
        {"library name in other case", MedUtilGetLibraryNodeFromLibraryName, "lib1", nullptr},
        {"label exactly", MedUtilGetMediaNodeFromMediaLabel, "Weekly-1", slot->firstChild},
        {"label in other case", MedUtilGetMediaNodeFromMediaLabel, "WEEKLY-1", nullptr},
        {"barcode exactly", MedUtilGetMediaNodeFromBarcode, "BC0001", slot->firstChild},
        {"barcode in other case", MedUtilGetMediaNodeFromBarcode, "bc0001", nullptr},
        {"cleaning media is not media", MedUtilGetMediaNodeFromBarcode, "CLN001", nullptr},
    };
    for (const Case& c : cases) {
        // The pointer is reset for each row, so a hit from the row before cannot pass as the
        // result of a lookup that found nothing.
        TreeNodeO* found = nullptr;
        EXPECT_EQ(c.lookup(&found, c.key), c.want != nullptr ? 1 : 0) << c.what;
        EXPECT_EQ(found, c.want) << c.what;
    }
    // Slot 1 yields the media node below it, not the slot node itself. Slot 0 and slot 3 were not
    // created, and slot 2 exists but holds cleaning media, so these three must all miss.
    struct SlotCase {
        int32_t slot;
        TreeNodeO* want;
    } slots[] = {{0, nullptr}, {1, slot->firstChild}, {2, nullptr}, {3, nullptr}};
    for (const SlotCase& c : slots) {
        TreeNodeO* found = nullptr;
        EXPECT_EQ(MedUtilGetMediaNodeFromLibraryNameAndSlotNumber(&found, "LIB1", c.slot),
                  c.want != nullptr ? 1 : 0)
            << "slot " << c.slot;
        EXPECT_EQ(found, c.want) << "slot " << c.slot;
    }
    TreeNodeO* bayFound = nullptr;
    EXPECT_EQ(MedUtilGetDeviceNodeFromDevicePosition(&bayFound, "LIB1", 1), 1);
    EXPECT_EQ(bayFound, b);
    // After this miss just the return value is checked, because bayFound still holds the bay from
    // the successful call before it.
    EXPECT_EQ(MedUtilGetDeviceNodeFromDevicePosition(&bayFound, "LIB1", 0), 0);
    EXPECT_STREQ(MedUtilChangerPrefix(b), "(LIB1) ");
    EXPECT_STREQ(MedUtilNodeDisplayName(b), "LIB1: BAY ONE");
}

TEST_F(MedTest, StatusNamesAndTheMediaRecordCache) {
    // One changer item serves the whole table: each row overwrites its status and door state, and
    // both string functions read the same item.
    MedMgrItemO* changer = MedMgrItemNew(MEDMGR_KIND_CHANGER);
    // The door state matters to the library string but not to the drive string. Status 2 gives
    // "ONLINE" for the drive with door 4 and with door 12, while the library text changes from
    // "DOOR OPEN" to "UNDETERMINED". For statuses 1, 4, 10 and 13 the library function returns 0
    // and makes no string.
    struct Status {
        int32_t status;
        int32_t door;
        const char* drive;   // MedUtilDriveStatusString
        const char* library; // MedUtilLibraryStatusString, null for no string
    } table[] = {
        {2, 4, "ONLINE", "DOOR OPEN"},      {3, 0, "OFFLINE", "OFFLINE"}, {1, 0, "UNAVAILABLE", nullptr},
        {4, 0, "UNKNOWN", nullptr},         {13, 0, "UNKNOWN", nullptr},  {2, 12, "ONLINE", "UNDETERMINED"},
        {10, 0, "FORCED OFFLINE", nullptr},
    };
    for (const Status& s : table) {
        changer->lStatus = s.status;
        changer->lDoorState = s.door;
        // The caller owns the string that comes back and must free it. A return of 0 means there
        // is none, which is why the library text is freed only in rows that expect one.
        char* text = nullptr;
        ASSERT_EQ(MedUtilDriveStatusString(&text, changer), 1);
        EXPECT_STREQ(text, s.drive) << s.status;
        MemFree(&text);
        EXPECT_EQ(MedUtilLibraryStatusString(&text, changer), s.library != nullptr ? 1 : 0) << s.status;
        if (s.library != nullptr) {
            EXPECT_STREQ(text, s.library);
            MemFree(&text);
        }
    }
    ObjRelease(&changer);
    EXPECT_STREQ(MedUtilMediaStatusName(6), "DupBarcode");
    EXPECT_STREQ(MedUtilMediaStatusName(13), "Invalid");
    EXPECT_STREQ(MedUtilDeviceTypeName(1005170), "Entry/Eixt Port");
    // A code without a name still gives a usable text with the number in it: 42 becomes "Unknown
    // 42", as lock 17 becomes "Batch 17" below.
    EXPECT_STREQ(MedUtilDeviceTypeName(42), "Unknown 42");
    EXPECT_STREQ(MedUtilBatchLockName(-8), "MEDMGR_BATCH_HARD_SESSION_LOCK");
    EXPECT_STREQ(MedUtilBatchLockName(17), "Batch 17");
    EXPECT_STREQ(MedUtilItemKindName(12), "NDMP Master");

    // The cache: off, a record changed underneath is read afresh; on, the first read is kept.
    UniqueT mid = knownMedia("BC0009", "FIRST");
    // The item carries no more than the media id, so the label has to come from the database or
    // from the record cached on the item.
    MedMgrItemO* item = MedMgrItemNew(MEDMGR_KIND_MEDIA);
    item->uMediaId = mid;
    // The label is copied into a std::string before the record is released, since LogicalId is
    // part of the record. EXPECT is used here because the ASSERT macros return without a value and
    // so cannot stand in a lambda that returns one.
    auto labelNow = [&]() {
        MedMgrMediaO* m = nullptr;
        EXPECT_EQ(MedUtilGetMediaData(&m, item), 1);
        std::string label = m != nullptr ? m->LogicalId : "";
        if (m != nullptr)
            ObjRelease(&m);
        return label;
    };
    // The change goes straight to the database and does not touch the item, so a cached record on
    // the item is not told about it.
    auto relabel = [&](const char* label) {
        MedMgrMediaO* m = nullptr;
        ASSERT_EQ(MedDbFindMedia(&m, &mid), 1);
        snprintf(m->LogicalId, sizeof m->LogicalId, "%s", label);
        ASSERT_EQ(MedDbUpdateMedia(m), 1);
        ObjRelease(&m);
    };
    EXPECT_EQ(labelNow(), "FIRST");
    relabel("SECOND");
    EXPECT_EQ(labelNow(), "SECOND");
    EXPECT_EQ(item->bMediaCached, 0);
    // Switching the option on does not fill the cache; the next read does. That read stores
    // "SECOND", so the later change to "THIRD" stays unseen until the option is off again.
    setOption("Performance", "Cache Media Data", true);
    EXPECT_EQ(labelNow(), "SECOND");
    EXPECT_EQ(item->bMediaCached, 1);
    relabel("THIRD");
    EXPECT_EQ(labelNow(), "SECOND") << "a cached record is not read again";
    // With the option off, the next read must go to the database and also drop the kept record:
    // the flag returns to 0 and the pointer to null.
    setOption("Performance", "Cache Media Data", false);
    EXPECT_EQ(labelNow(), "THIRD");
    EXPECT_EQ(item->bMediaCached, 0);
    EXPECT_EQ(item->oMediaCache, nullptr);
    ObjRelease(&item);
}

TEST_F(MedTest, NumberFormatsAndCleaningSlotRanges) {
    char out[64];
    // Units step by 1024, and decimals appear only when the value is not whole: 1536 / 1024 gives
    // "1.50 Kbytes", while 2048 gives "2 Kbytes". 1023 is still below the first step, and a
    // negative count means the size is not known.
    struct Bytes {
        int64_t count;
        const char* text;
    } bytes[] = {{-1, "Unknown"},    {1023, "1023 bytes"},  {1536, "1.50 Kbytes"},
                 {2048, "2 Kbytes"}, {3 << 20, "3 Mbytes"}, {(5LL << 30) + (1 << 29), "5.50 Gbytes"}};
    for (const Bytes& b : bytes) {
        MedUtilFormatBytes(out, sizeof out, b.count);
        EXPECT_STREQ(out, b.text) << b.count;
    }
    // From one hour on, seconds are rounded into minutes before the hours are split off. 3630
    // seconds are 60.5 minutes, rounded to 61, so "1 hours 1 mins"; 7170 are 119.5, rounded to
    // 120, so the carry reaches the hours and gives "2 hours 0 mins".
    struct Seconds {
        int32_t seconds;
        const char* text;
    } durations[] = {
        {59, "59 secs"}, {3599, "59 mins 59 secs"}, {3630, "1 hours 1 mins"}, {7170, "2 hours 0 mins"}};
    for (const Seconds& d : durations) {
        MedUtilFormatDuration(out, sizeof out, d.seconds);
        EXPECT_STREQ(out, d.text) << d.seconds;
    }
    // Ratios are held in thousandths. A whole ratio drops its decimals, otherwise three digits are
    // kept with their zeros, so 1005 must read "1.005:1" and not "1.5:1". Zero means there is no
    // ratio to show.
    struct Ratio {
        int32_t ratio;
        const char* text;
    } ratios[] = {{2500, "2.500:1"}, {3000, "3:1"}, {1005, "1.005:1"}, {0, "not applicable"}};
    for (const Ratio& r : ratios) {
        MedUtilFormatCompressionRatio(out, sizeof out, r.ratio);
        EXPECT_STREQ(out, r.text) << r.ratio;
    }
    MedUtilFormatRate(out, sizeof out, 3 << 20, 0);
    EXPECT_STREQ(out, "3 Mbytes/sec") << "no seconds count as one";
    // 3000 bytes in 2 seconds are 1500 a second, and 1500 / 1024 is 1.46.
    MedUtilFormatRate(out, sizeof out, 3000, 2);
    EXPECT_STREQ(out, "1.46 Kbytes/sec");
    // Four bytes leave room for three characters and the terminator, so "1.50 Kbytes" ends as
    // "1.5".
    char tiny[4];
    MedUtilFormatBytes(tiny, sizeof tiny, 1536);
    EXPECT_STREQ(tiny, "1.5") << "the copy is cut to the buffer";

    ListO* ranges = ListNewFromPool(0, MemGetDefaultPoolId());
    // The list mixes a single slot, a range, the same range reversed and two malformed entries.
    // The reversed one covers numbers that "10 - 12" already covers, so the result shows that it
    // adds nothing outside them, not that it matches by itself.
    for (const char* text : {"5", "10 - 12", "12 - 10", "7x", "15 -"}) {
        ObjStringO* s = ObjStringNew(text);
        ListPushLastItemInternal(ranges, reinterpret_cast<void**>(&s));
    }
    std::vector<int32_t> cleaning;
    // Counting up to 25 goes well past 15, so reading "15 -" as an open range would show up as
    // extra slots in the result.
    for (int32_t n = 1; n <= 25; n++) {
        MedUtilElementT element{2, n, MEDMGR_BARCODE_READ};
        if (MedUtilSlotInRangeList(ranges, &element))
            cleaning.push_back(n);
    }
    EXPECT_EQ(cleaning, (std::vector<int32_t>{5, 10, 11, 12})) << "\"7x\" and \"15 -\" match nothing";
    // Number 5 is in the list, so this element is refused for its kind alone: 3 here, against 2 in
    // the loop above.
    MedUtilElementT port{3, 5, MEDMGR_BARCODE_READ};
    EXPECT_EQ(MedUtilSlotInRangeList(ranges, &port), 0) << "only storage slots";
    // Neither the kind nor the number 99 would match here; the cleaning barcode decides before the
    // ranges count.
    MedUtilElementT barcoded{3, 99, MEDMGR_BARCODE_CLEANING};
    EXPECT_EQ(MedUtilSlotInRangeList(ranges, &barcoded), 1) << "a cleaning barcode always is one";
    ObjRelease(&ranges);
}

TEST_F(MedTest, ADriveLostWhileLoadedLosesItsMediaAndFreesTheHomeSlot) {
    TreeNodeO* lib = library("LIB1");
    TreeNodeO* b = bay(lib, 1);
    TreeNodeO* d = drive(b, "medhost");
    // The online status and the session lock are set by hand so that the checks after the loss see
    // a real change.
    MedDevTreeItem(d)->lStatus = MEDMGR_STATUS_ONLINE;
    MedDevTreeItem(b)->lLock = MEDMGR_BATCH_HARD_SESSION_LOCK;
    TreeNodeO* home = nullptr;
    ASSERT_EQ(
        MedDevTreeSlotNodeCreate(&home, lib, 1, 1000, MEDMGR_CLASS_TAPE_MEDIA, 1, -1, 3, 2, "BC0001", 0, 0),
        1);
    // A slot made with media in it carries the slot lock from the start. The lock stays when the
    // media moves to the drive, and that keeps the empty home slot reserved.
    ASSERT_EQ(MedDevTreeItem(home)->lLock, MEDMGR_BATCH_SLOT_LOCK);
    ASSERT_EQ(MedDevTreeMoveNode(d, home->firstChild), 1); // loaded: the media now sits in the drive
    // The media remembers its home by the address 1000 given when the slot was made, not by the
    // slot number 1.
    ASSERT_EQ(MedDevTreeItem(d->firstChild)->lHome, 1000);
    TreeNodeO* free = nullptr;
    EXPECT_EQ(MedUtilFindHomeSlot(&free, d->firstChild, MEDMGR_KIND_SLOT), 0) << "the home slot is reserved";

    // This one call has to undo the whole loaded state: remove the media node, unlock the home
    // slot and the bay, mark the drive unavailable and leave a request for a routine scan with its
    // reason.
    MedUtilDriveUnavailable(d);
    EXPECT_EQ(d->firstChild, nullptr);
    EXPECT_EQ(MedDevTreeItem(home)->lLock, 0);
    EXPECT_EQ(MedDevTreeItem(d)->lStatus, MEDMGR_STATUS_UNAVAILABLE);
    EXPECT_EQ(MedDevTreeItem(b)->lLock, 0) << "the session lock on the bay is cleared";
    EXPECT_EQ(MedDevTreeItem(b)->lBayFlags & 0xff0, 0x220);
    char reason[64];
    EXPECT_EQ(MedMgrTakeRoutineScanRequest(reason, sizeof reason), 1);
    EXPECT_STREQ(reason, "Drive died");
    // The search starts from the bay this time, because the media node used before no longer
    // exists. With the lock gone, the slot that was refused above is now found.
    EXPECT_EQ(MedUtilFindHomeSlot(&free, b, MEDMGR_KIND_SLOT), 1);
    EXPECT_EQ(free, home);
}

TEST_F(MedTest, AllocatingABarcodeTheLibraryHasChangesNothing) {
    DevMgrDevFdO* d = medtest::DevFd("ACS1", "medhost", "Changer Manager", 8);
    TreeNodeO* acs = nullptr;
    ASSERT_EQ(MedDevTreeChangerNew(&acs, d, "ACS1", MEDMGR_CLASS_TAPE_MEDIA), 1);
    ObjRelease(&d);
    EXPECT_EQ(MedDevTreeItem(acs)->lKindBit, MEDMGR_KIND_ACSLS);
    ASSERT_EQ(MedUtilAllocateMedia(acs, "VOL001"), 1);
    TreeNodeO* slots = MedDevTreeGroupNode(acs, MEDMGR_GROUP_SLOTS);
    ASSERT_NE(slots, nullptr);
    EXPECT_EQ(TreeNodeChildCount(slots), 1);
    // Allocating a barcode again also returns 1, so the return value does not tell whether
    // anything was added. The unchanged slot count and the single table record show that nothing
    // was.
    EXPECT_EQ(MedUtilAllocateMedia(acs, "VOL001"), 1);
    EXPECT_EQ(TreeNodeChildCount(slots), 1);
    int32_t records = 0;
    // The callback cannot capture, so the counter travels through the context pointer. Returning 1
    // lets the scan go on to the next record.
    ScanAllocatedMediaTable(
        [](void*, void* context) -> int32_t {
            ++*static_cast<int32_t*>(context);
            return 1;
        },
        &records);
    EXPECT_EQ(records, 1);
    EXPECT_EQ(MedUtilFreeAllocatedMedia(acs, "VOL001"), 1);
    // The callback only adds to the counter, so it must be cleared before the second scan.
    records = 0;
    ScanAllocatedMediaTable(
        [](void*, void* context) -> int32_t {
            ++*static_cast<int32_t*>(context);
            return 1;
        },
        &records);
    EXPECT_EQ(records, 0);
}

/* A range allocated in one run gives what the labels allocated one by one give: a barcode the
 * map holds is left alone, one whose media another library holds gets its record but no slot,
 * and one given twice is allocated once. */
TEST_F(MedTest, ARunOfAllocationsEndsAsTheSingleAllocationsDo) {
    // These are the three places an allocation leaves a trace: slot nodes, the changer's volume
    // map and the table of allocated media. The comparison operator lets the two ways of
    // allocating be checked as a whole.
    struct Outcome {
        int32_t slots, mapped, records;
        bool operator==(const Outcome&) const = default;
    };
    // This local name hides the fixture's library() used by the other tests; the changers made
    // here take their device description from DevFd, as in the test above.
    auto library = [](const std::string& name) {
        DevMgrDevFdO* d = medtest::DevFd(name.c_str(), "medhost", "Changer Manager", 8);
        TreeNodeO* node = nullptr;
        EXPECT_EQ(MedDevTreeChangerNew(&node, d, name.c_str(), MEDMGR_CLASS_TAPE_MEDIA), 1);
        ObjRelease(&d);
        return node;
    };
    // The prefix keeps the two plays apart, since both run in one test on the same data: "S" works
    // with SVOL001 and "R" with RVOL001, each with its own pair of libraries.
    auto play = [&](const std::string& p, bool run) {
        TreeNodeO* target = library(p + "1");
        TreeNodeO* other = library(p + "2");
        EXPECT_EQ(MedUtilAllocateMedia(target, (p + "VOL001").c_str()), 1);
        EXPECT_EQ(MedUtilAllocateMedia(other, (p + "VOL003").c_str()), 1);
        // The object lives until play returns, and the outcome is counted before it is destroyed.
        // The results of Allocate must therefore be in the tree, map and table by then, not
        // written on destruction.
        MedUtilAllocation allocation(target);
        for (const char* n : {"VOL001", "VOL002", "VOL003", "VOL002"}) {
            const std::string barcode = p + n;
            const int32_t got =
                run ? allocation.Allocate(barcode.c_str()) : MedUtilAllocateMedia(target, barcode.c_str());
            EXPECT_EQ(got, 1) << barcode;
        }
        // The table also holds the other library's record and those of an earlier play, so records
        // are counted only when their changer id is the target's.
        struct Count {
            UniqueT changer;
            int32_t n;
        } count{MedDevTreeItem(target)->uItemId, 0};
        ScanAllocatedMediaTable(
            [](void* record, void* context) -> int32_t {
                auto* c = static_cast<Count*>(context);
                if (UniqueEqual(&static_cast<MedMgrAllocatedMediaO*>(record)->ChangerId, &c->changer))
                    ++c->n;
                return 1;
            },
            &count);
        return Outcome{TreeNodeChildCount(MedDevTreeGroupNode(target, MEDMGR_GROUP_SLOTS)),
                       static_cast<ListO*>(MedDevTreeItem(target)->oVolumeMap)->count, count.n};
    };
    const Outcome single = play("S", false);
    // VOL001 and VOL002 have slots, which makes 2. VOL003 adds a map entry and a record but no
    // slot, as the other library holds it, which makes 3 and 3. The second VOL002 adds nothing.
    EXPECT_EQ(single, (Outcome{2, 3, 3}));
    EXPECT_EQ(play("R", true), single);
}

} // namespace

namespace {

ListO* guiPath(TreeNodeO* node) {
    // A null node stands for a path that leads nowhere: a fresh id belongs to no item in the tree.
    // The caller releases the list.
    UniqueT id = node != nullptr ? MedDevTreeItem(node)->uItemId : medtest::newId();
    return medtest::Ids({id});
}

TEST_F(MedTest, LabellingTargetsAndTheChangerOfASender) {
    TreeNodeO* lib = library("LIB1");
    TreeNodeO* b = bay(lib, 1);
    TreeNodeO* d = drive(b, "medhost");
    TreeNodeO* full = nullptr;
    TreeNodeO* empty = nullptr;
    TreeNodeO* port = nullptr;
    MedDevTreeSlotNodeCreate(&full, lib, 1, 1000, MEDMGR_CLASS_TAPE_MEDIA, 1, -1, 3, 2, "BC0001", 0, 0);
    MedDevTreeSlotNodeCreate(&empty, lib, 2, 1001, MEDMGR_CLASS_TAPE_MEDIA, 0, -1, 3, 1, nullptr, 0, 0);
    MedDevTreePortNodeCreate(&port, lib, 3, 1, 10, 2, MEDMGR_CLASS_TAPE_MEDIA, -1, 2, "BC0002", 0, 0);
    // The media is put straight into the drive without a move, so that the row for the drive has
    // something to find.
    MedDevTreeMediaNodeCreate(nullptr, d, MEDMGR_CLASS_TAPE_MEDIA, -1, -1, 2, "BC0003", 0);
    // The refusals differ in cause. The empty slot is found but has no media, the port is refused
    // although it holds BC0002, and the unknown id matches no node. The drive row must return the
    // bay as storage, not the drive.
    struct Case {
        TreeNodeO* target;
        TreeNodeO* storage; // null when refused
        const char* reason;
    } cases[] = {
        {full, full, nullptr},
        {d, b, nullptr}, // a node inside a bay stands for the bay
        {empty, nullptr, "Media not found"},
        {port, nullptr, "Not a Suitable Node"},
        {nullptr, nullptr, "Storage location not found"},
    };
    for (const Case& c : cases) {
        ListO* path = guiPath(c.target);
        char* reason = nullptr;
        TreeNodeO* storage = nullptr;
        TreeNodeO* media = nullptr;
        EXPECT_EQ(MediaUtilFindLabelingNodes(&reason, &storage, &media, path), c.storage != nullptr ? 1 : 0);
        EXPECT_EQ(storage, c.storage);
        if (c.reason != nullptr) {
            EXPECT_STREQ(reason, c.reason);
        } else {
            EXPECT_EQ(reason, nullptr);
            EXPECT_NE(media, nullptr);
        }
        // A reason is set only on refusal and then belongs to the caller, so it is freed here for
        // each refused row.
        if (reason != nullptr)
            MemFree(&reason);
        ObjRelease(&path);
    }

    // The changer a message came from is the one whose manager's address is its source.
    MsgAddressO* address = nullptr;
    ObjCreate(&address, MsgAddressO, MSG_ADDRESS_MAGIC, MSG_ADDRESS_FORMAT, MemGetDefaultPoolId());
    address->machineName = medtest::dup("medhost");
    address->processId = 42;
    // The item takes over the address, and the test does not release it separately.
    MedDevTreeItem(lib)->oAddress = address;
    MsgMessageO* message = nullptr;
    ObjCreate(&message, MsgMessageO, MSG_MESSAGE_MAGIC, MSG_MESSAGE_FORMAT, MemGetDefaultPoolId());
    ObjCreate(&message->source, MsgAddressO, MSG_ADDRESS_MAGIC, MSG_ADDRESS_FORMAT, MemGetDefaultPoolId());
    message->source->machineName = medtest::dup("medhost");
    // Both messages name the same machine, so the process id alone decides: 42 finds the library,
    // while 43 must find nothing and leave the pointer null.
    for (int32_t pid : {42, 43}) {
        message->source->processId = pid;
        TreeNodeO* found = nullptr;
        EXPECT_EQ(MedUtilFindChangerBySender(&found, message), pid == 42 ? 1 : 0) << pid;
        EXPECT_EQ(found, pid == 42 ? lib : nullptr) << pid;
    }
    ObjRelease(&message);
}

} // namespace
