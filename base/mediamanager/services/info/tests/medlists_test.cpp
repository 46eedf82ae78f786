/*
 * The device information lists built from a device tree made here: drives with and without
 * media, in a library and standalone, with their statistics and options; slots and ports by
 * their contents and locks; libraries with their blank counts; the media list answer.
 */
#include "medlists.h"
#include "../../../tests/selfixture.h"
#include "messages/msgdevmgr.h"

namespace medtest {
namespace {

// Each test builds a device tree with the helpers of SelTest, or fills the media table, then calls
// one list function and compares the records it returns. The functions hand back a new list that
// the test has to release, and the record pointers taken from it are borrowed until then.
// Contents, locks and statistics are set directly on the tree items, so a test can arrange states
// without a device. Some tests also look in the trace for the warning that goes with a special
// case.
class ListsTest : public SelTest {
protected:
    // Collects borrowed pointers in list order. The cast is unchecked, so T must be the type the
    // list really holds, and the list must not be released while the result is in use.
    template <typename T> std::vector<T*> items(ListO* list) {
        std::vector<T*> out;
        for (ListNodeO* n = list->first; n != nullptr; n = n->next)
            out.push_back(static_cast<T*>(n->item));
        return out;
    }

    /* The barcode text of a record's extension item, or "-" without one. */
    static std::string barcodeOf(ListO* extensions) {
        // Looks at the first extension item alone and takes it to be a barcode, so it suits drive
        // and slot records but not libraries, whose first item is a blank count.
        if (extensions == nullptr || extensions->first == nullptr)
            return "-";
        auto* b = static_cast<MedInfoBarcodeO*>(extensions->first->item);
        return hv::orNull(ObjGetString(b->oBarcode));
    }

    // Makes a slot without media whose element address is 1000 plus its number, a relation that
    // the slot test checks again in the listed records. The lock is set on the item after the node
    // exists.
    void emptySlot(TreeNodeO* lib, int32_t number, int32_t lock) {
        TreeNodeO* slot = nullptr;
        ASSERT_EQ(MedDevTreeSlotNodeCreate(&slot, lib, number, 1000 + number, MEDMGR_CLASS_TAPE_MEDIA, 0, -1,
                                           3, MEDMGR_BARCODE_NONE, nullptr, 0, 0),
                  1);
        MedDevTreeItem(slot)->lLock = lock;
    }

    // Replaces the barcode text and marks it as read, since text and state belong together. The
    // text must be a heap copy because this helper frees the old one with MemFree.
    TreeNodeO* barcoded(TreeNodeO* media, const char* barcode) {
        MedMgrItemO* item = MedDevTreeItem(media);
        MemFree(&item->pszBarcode);
        item->pszBarcode = dup(barcode);
        item->lBarcodeState = MEDMGR_BARCODE_READ;
        return media;
    }
};

TEST_F(ListsTest, DrivesShowWhatTheyHoldAndWhereTheyStand) {
    TreeNodeO* lib = onlineLibrary("LIB");
    TreeNodeO* empty = onlineDrive(lib, 1, "medhost");
    TreeNodeO* loaded = onlineDrive(lib, 2, "medhost");
    barcoded(driveMedia(loaded), "BC0042");
    TreeNodeO* cleaning = onlineDrive(lib, 3, "medhost");
    TreeNodeO* clean = nullptr;
    // The cleaning cartridge is added as a child of the drive, so this drive is occupied without
    // holding ordinary media.
    ASSERT_EQ(MedDevTreeMediaCleanNodeCreate(&clean, cleaning, MEDMGR_CLASS_TAPE_MEDIA, -1, -1,
                                             MEDMGR_BARCODE_CLEANING, "CLN001"),
              1);
    // The standalone drive hangs under a parent and a bay like the others, yet it has to be
    // reported with bInLibrary 0.
    TreeNodeO* manual = MedDevTreeAddSimpleDrive();
    TreeNodeO* alone = drive(bay(manual, 1), "medhost");

    ListO* list = nullptr;
    ASSERT_EQ(MedMgrGetDriveInfoList(&list), 1);
    auto listed = items<MedDriveInfoO>(list);
    ASSERT_EQ(listed.size(), 4u);
    /* in the order of the cases below, found by item id */
    std::vector<MedDriveInfoO*> drives;
    // The outer loop follows the order of the expected table and the inner one finds the record by
    // item id, so the test does not rely on the order of the returned list. The size check
    // afterwards catches a drive that is missing or matched twice.
    for (TreeNodeO* d : {empty, loaded, cleaning, alone})
        for (MedDriveInfoO* r : listed)
            if (UniqueEqual(&r->uItemId, &MedDevTreeItem(d)->uItemId))
                drives.push_back(r);
    ASSERT_EQ(drives.size(), 4u);
    // An empty drive says "EMPTY" and "N/A", but the one with the cleaning cartridge gives empty
    // strings for both, so hasMedia is the field that tells whether there is media.
    struct Expect {
        const char* media;
        const char* barcode;
        int32_t hasMedia;
        int32_t inLibrary;
        const char* extension;
    } expected[] = {
        {"EMPTY", "N/A", 0, 1, "-"},
        {"MEDIA1", "BC0042", 1, 1, "BC0042"},
        {"", "", 0, 1, "-"}, /* cleaning media is not media here */
        {"EMPTY", "N/A", 0, 0, "-"},
    };
    for (size_t i = 0; i < drives.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(drives[i]->pszMediaName, expected[i].media);
        EXPECT_STREQ(drives[i]->pszBarcode, expected[i].barcode);
        EXPECT_EQ(drives[i]->bHasMedia, expected[i].hasMedia);
        EXPECT_EQ(drives[i]->bInLibrary, expected[i].inLibrary);
        EXPECT_EQ(barcodeOf(drives[i]->oExtensions), expected[i].extension);
    }
    EXPECT_STREQ(drives[0]->pszLibrary, "LIB");
    EXPECT_TRUE(UniqueEqual(&drives[1]->uMediaId, &MedDevTreeItem(loaded->firstChild)->uMediaId));
    // The message belongs to the drive with the cleaning cartridge, the one case here whose
    // content is not counted as media.
    EXPECT_TRUE(hvtest::TracedContaining("Item type was not media"));
    ObjRelease(&list);
}

TEST_F(ListsTest, DriveStatisticsCleaningCountsAndOptions) {
    TreeNodeO* lib = onlineLibrary("LIB");
    TreeNodeO* d = onlineDrive(lib, 1, "medhost");
    MedMgrItemO* item = MedDevTreeItem(d);
    auto* devFd = static_cast<DevMgrDevFdO*>(item->oDevFd);
    /* the description's options and the driver's own part, as a device scan leaves them */
    devFd->oOptions = Options({{"Device", "Block Size", "65536"}, {"Disk", "Compress Data", "FALSE"}});
    DevDriveFdO* fd = nullptr;
    ObjCreate(&fd, DevDriveFdO, DRIVE_FD_MAGIC, DRIVE_FD_FORMAT, MemGetDefaultPoolId());
    fd->vendor = dup("ACME");
    fd->product = dup("LTO-9");
    // From here the description holds the driver part, so the test does not release it separately.
    devFd->oDeviceFd = fd;

    MedMgrDriveStatsO* stats = nullptr;
    ObjCreate(&stats, MedMgrDriveStatsO, MEDMGR_DRIVE_STATS_MAGIC, MEDMGR_DRIVE_STATS_FORMAT,
              MemGetDefaultPoolId());
    // The statistics are found by machine and drive name joined with a colon. The drive renamed to
    // tape9 at the end has no such record and therefore reads zeros.
    stats->DriveName = dup("medhost:tape0");
    // Chosen to be larger than 32 bits can hold: cut to 32 bits it would arrive as 5000000000 -
    // 4294967296 = 705032704.
    stats->TotalDataWritten = 5000000000LL;
    stats->TotalDataRead = 7;
    stats->ReadErrors = 3;
    stats->WriteErrors = 4;
    stats->DateLastWritten = 1700000100;
    stats->DateLastRead = 1700000200;
    ASSERT_EQ(MediaDbAddDriveStatistics(stats), 1);
    ObjRelease(&stats);

    MedMgrItemO* bayItem = MedDevTreeItem(d->parent);
    MedMgrBayStatsO* bs = nullptr;
    ObjCreate(&bs, MedMgrBayStatsO, MEDMGR_BAY_STATS_MAGIC, MEDMGR_BAY_STATS_FORMAT, MemGetDefaultPoolId());
    // The figures since the last cleaning are the bay's totals less those stored at the cleaning.
    // Bytes give 3000 + 2000 - 1000 = 4000, uses 10 + 5 - 6 = 9, and errors 9 + 1 - 4 = 6, where
    // the 9 is the low half of writeErrors.
    bs->bytesWritten = 3000;
    bs->bytesRead = 2000;
    bs->writeErrors = (int64_t(1) << 32) + 9; /* only the low 32 bits count */
    bs->readErrors = 1;
    bs->writeUses = 10;
    bs->readUses = 5;
    MedMgrBayCleanStatsO* cs = nullptr;
    ObjCreate(&cs, MedMgrBayCleanStatsO, MEDMGR_BAY_CLEAN_STATS_MAGIC, MEDMGR_BAY_CLEAN_STATS_FORMAT,
              MemGetDefaultPoolId());
    cs->bytes = 1000;
    cs->errors = 4;
    cs->uses = 6;
    cs->lastCleaned = 1690000000;
    // This field comes out as lCleanings in the drive record.
    cs->word = 2;
    // The bay may already hold statistics objects, so they are released before the pointers are
    // overwritten. The new ones then belong to the bay item and are not released here.
    ObjRelease(&bayItem->oBayStats);
    ObjRelease(&bayItem->oBayCleanStats);
    bayItem->oBayStats = bs;
    bayItem->oBayCleanStats = cs;

    ListO* list = nullptr;
    ASSERT_EQ(MedMgrGetDriveInfoList(&list), 1);
    ASSERT_EQ(list->count, 1);
    auto* r = static_cast<MedDriveInfoO*>(list->first->item);
    EXPECT_STREQ(r->pszName, "tape0");
    EXPECT_STREQ(r->pszMachine, "medhost");
    EXPECT_STREQ(r->pszVendor, "ACME");
    EXPECT_STREQ(r->pszProduct, "LTO-9");
    EXPECT_EQ(r->llBytesWritten, 5000000000LL);
    EXPECT_EQ(r->llBytesRead, 7);
    EXPECT_EQ(r->lReadErrors, 3);
    EXPECT_EQ(r->lWriteErrors, 4);
    EXPECT_EQ(r->lDateLastWritten, 1700000100);
    EXPECT_EQ(r->lDateLastRead, 1700000200);
    EXPECT_EQ(r->llBytesSinceClean, 4000);
    EXPECT_EQ(r->lLastCleaned, 1690000000);
    EXPECT_EQ(r->lCleanings, 2);
    EXPECT_EQ(r->lUsesSinceClean, 9);
    EXPECT_EQ(r->lErrorsSinceClean, 6);
    EXPECT_EQ(r->lBlockSize, 65536);
    EXPECT_EQ(r->bCompressData, 0);
    EXPECT_EQ(r->bLockMemory, 1) << "defaults stand for options not given";
    EXPECT_EQ(r->bShortReads, 1);
    EXPECT_STREQ(r->pszCompression, "N/A");
    ObjRelease(&list);

    /* without a statistics record: zeros and a warning */
    stats = nullptr;
    // The item's pointer is cleared before the object is released, so the tree at no time refers
    // to a description that is gone. The local devFd still has the address for the release.
    MedDevTreeItem(d)->oDevFd = nullptr;
    ObjRelease(&devFd);
    DevMgrDevFdO* other = DevFd("tape9", "medhost", "Device Manager", 1);
    MedDevTreeItem(d)->oDevFd = other;
    ASSERT_EQ(MedMgrGetDriveInfoList(&list), 1);
    // The earlier r pointed into the list released above and has to be fetched again from the new
    // one.
    r = static_cast<MedDriveInfoO*>(list->first->item);
    EXPECT_EQ(r->llBytesWritten, 0);
    EXPECT_TRUE(hvtest::Traced("Warning - Failed to get stats for drive 'tape9'"));
    ObjRelease(&list);
}

TEST_F(ListsTest, SlotsAndPortsAreListedByContentsAndLock) {
    TreeNodeO* lib = onlineLibrary("LIB");
    TreeNodeO* d = onlineDrive(lib, 1, "medhost");
    TreeNodeO* away = slotMedia(lib, 1);
    // Read before the move, because afterwards the parent of the media is the drive.
    TreeNodeO* homeSlot = away->parent; /* its media is in the drive: the slot stays its home */
    ASSERT_EQ(MedDevTreeMoveNode(d, away), 1);
    MedDevTreeItem(homeSlot)->lLock = MEDMGR_BATCH_SLOT_LOCK;
    barcoded(slotMedia(lib, 2, MEDMGR_MEDIA_BLANK), "BLANK01");
    barcoded(slotMedia(lib, 3), "VALID01");
    emptySlot(lib, 4, MEDMGR_BATCH_ASF_LOCK);
    emptySlot(lib, 5, MEDMGR_BATCH_CALLBACK_LOCK);
    emptySlot(lib, 6, 0);
    TreeNodeO* port = nullptr;
    ASSERT_EQ(MedDevTreePortNodeCreate(&port, lib, 3, 1, 10, 0, MEDMGR_CLASS_TAPE_MEDIA, -1,
                                       MEDMGR_BARCODE_NONE, nullptr, 0, 0),
              1);
    // The same lock gives state 4 on slot 4, so the state 0 expected for the port shows that the
    // two lists treat locks differently.
    MedDevTreeItem(port)->lLock = MEDMGR_BATCH_ASF_LOCK;

    ListO* slots = nullptr;
    ASSERT_EQ(MedMgrGetSlotInfoList(&slots), 1);
    std::vector<std::tuple<int32_t, int32_t, std::string>> got;
    for (MedSlotInfoO* s : items<MedSlotInfoO>(slots)) {
        got.emplace_back(s->lNumber, s->lState, barcodeOf(s->oExtensions));
        EXPECT_EQ(s->lNumberAgain, s->lNumber);
        EXPECT_EQ(s->lElementAddress, 1000 + s->lNumber);
        EXPECT_TRUE(UniqueEqual(&s->uLibraryId, &MedDevTreeItem(lib)->uItemId));
    }
    // The states seen here are 0 for an empty slot without a lock, 1 for used media, 5 for blank
    // media, 4 for an ASF lock and 3 for a callback lock. Slot 1, whose media is in the drive and
    // which carries the slot lock, gives 2. The order by slot number is part of the comparison.
    const std::vector<std::tuple<int32_t, int32_t, std::string>> want = {
        {1, 2, "-"}, {2, 5, "BLANK01"}, {3, 1, "VALID01"}, {4, 4, "-"}, {5, 3, "-"}, {6, 0, "-"},
    };
    EXPECT_EQ(got, want);
    ObjRelease(&slots);

    ListO* ports = nullptr;
    ASSERT_EQ(MedMgrGetEEPortInfoList(&ports), 1);
    auto p = items<MedEEPortInfoO>(ports);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0]->lState, 0) << "an ASF lock means nothing on a port";
    EXPECT_STREQ(p[0]->pszName, MedUtilGetItemName(MedDevTreeItem(port)));
    EXPECT_TRUE(UniqueIsInvalid(&p[0]->uMediaId));
    ObjRelease(&ports);
}

TEST_F(ListsTest, LibrariesCountTheirBlankMediaAndLeaveOutTheStandaloneDrives) {
    TreeNodeO* full = onlineLibrary("FULL");
    slotMedia(full, 1, MEDMGR_MEDIA_BLANK);
    slotMedia(full, 2, MEDMGR_MEDIA_BLANK);
    slotMedia(full, 3);
    // A blank in a drive counts like one in a slot: two slots and this drive make the 3 expected
    // for the library, and the ordinary media in slot 3 adds nothing.
    driveMedia(onlineDrive(full, 1, "medhost"), MEDMGR_MEDIA_BLANK);
    TreeNodeO* none = onlineLibrary("NONE");
    slotMedia(none, 1);
    drive(bay(MedDevTreeAddSimpleDrive(), 1), "medhost");
    MedDevTreeItem(full)->lDoorState = 3;

    ListO* list = nullptr;
    ASSERT_EQ(MedMgrGetChangerInfoList(&list), 1);
    auto libs = items<MedLibInfoO>(list);
    ASSERT_EQ(libs.size(), 2u);
    EXPECT_STREQ(libs[0]->pszName, "FULL");
    EXPECT_STREQ(libs[1]->pszName, "NONE");
    EXPECT_EQ(libs[0]->lDoorState, 3);
    EXPECT_STREQ(libs[0]->pszMachine, "medhost");
    // Reads the first extension without a null check, so it relies on each library carrying the
    // count record even when the count is 0, as for the second one.
    auto blanks = [](MedLibInfoO* l) {
        return static_cast<MedLibInfoNumBlkO*>(l->oExtensions->first->item)->lBlank;
    };
    EXPECT_EQ(blanks(libs[0]), 3);
    EXPECT_EQ(blanks(libs[1]), 0);
    ObjRelease(&list);
}

TEST_F(ListsTest, TheMediaListCopiesEveryRecord) {
    MedGetListReplyO* reply = MedMgrBuildMediaListReply(77);
    ASSERT_NE(reply, nullptr);
    // The number passed in comes back in the reply, which lets the asker match the answer to its
    // question.
    EXPECT_EQ(reply->lCookie, 77);
    EXPECT_EQ(reply->bSuccess, 1) << "an empty database is a good answer";
    ASSERT_NE(reply->oList, nullptr);
    EXPECT_EQ(reply->oList->count, 0);
    EXPECT_TRUE(hvtest::Traced("Internal media list has no records"));
    ObjRelease(&reply);

    MedMgrMediaO* m = Media(newId(), "TAPE01", "Pool A");
    m->SpaceLeft = 123;
    snprintf(m->OffsiteLocation, sizeof m->OffsiteLocation, "Vault");
    m->Statistics->bytesWritten = 99;
    m->Statistics->timesInitialised = 1;
    m->Statistics->importTime = 6;
    m->ReadOnly = 1;
    ASSERT_EQ(MedDbNewMedia(m), 1);
    ObjRelease(&m);
    reply = MedMgrBuildMediaListReply(78);
    ASSERT_EQ(reply->oList->count, 1);
    auto* r = static_cast<MedMediaInfoO*>(reply->oList->first->item);
    EXPECT_STREQ(r->pszLogicalId, "TAPE01");
    EXPECT_STREQ(r->pszGroup, "Pool A");
    EXPECT_STREQ(r->pszOffsiteLocation, "Vault");
    EXPECT_EQ(r->llSpaceLeft, 123);
    EXPECT_EQ(r->bReadOnly, 1);
    EXPECT_EQ(r->llBytesWritten, 99);
    // The statistics travel in an array by position: timesInitialised at index 0 and importTime at
    // index 5. Both ends of the copy must keep to the same places, while bytesWritten has a field
    // of its own.
    EXPECT_EQ(r->alStatistics[0], 1);
    EXPECT_EQ(r->alStatistics[5], 6);
    ObjRelease(&reply);
}

} // namespace
} // namespace medtest
