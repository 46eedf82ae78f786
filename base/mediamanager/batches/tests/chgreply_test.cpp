// Changer reports outside batches, in-process through the dispatcher: library status on and
// off line (100357 every time, state kept), an ACSLS library getting its allocated slots
// back, reports from a process that is not the library's manager, the door and port returns
// as a table of door states, status texts, ASF unmount codes, and bay statistics counted
// from the drives' records.
#include <string>

#include "../../tests/catalogfixture.h"
#include "core/objwrappers.h"
#include "medchgreply.h"
#include "medmethod.h"
#include "medmgr.h"
#include "medqueue.h"
#include "messages/msgdevmgr.h"
#include "messages/msgmed.h"
#include "messages/msgtypes.h"

namespace {

// Fixture with one library, "lib", whose manager is process 60 on "medhost". The helpers build a
// report body, wrap it in a message with that source and pass it to the dispatcher directly, so a
// test can read the tree, the log and the change count as soon as the helper returns. Passing
// another process id makes the report come from a stranger.
class ChangerReplyTest : public cattest::CatalogTest {
protected:
    void SetUp() override {
        CatalogTest::SetUp();
        lib_ = library("lib");
        MsgCreateAddress(&manager_, "medhost", 60);
        // The library item needs a reference of its own, since TearDown releases manager_
        // separately.
        ObjIncRefCount(manager_);
        item(lib_)->oAddress = manager_;
        item(lib_)->lStatus = MEDMGR_STATUS_ONLINE;
        bay1_ = bay(lib_, 1);
        drive1_ = drive(bay1_, "medhost");
        char reason[8];
        // Takes and discards a scan request left by an earlier test; otherwise scanReason could
        // return a reason this test did not cause.
        MedMgrTakeRoutineScanRequest(reason, int32_t(sizeof reason));
        hvtest::TracedLines().clear();
    }
    void TearDown() override {
        ObjRelease(&manager_);
        // The callback table is a global that outlives the test. Releasing it lets the next
        // addCallback start from an empty table, which the size checks depend on.
        if (goMedMgrCallbacks != nullptr)
            ObjMapRelease(&goMedMgrCallbacks);
        CatalogTest::TearDown();
    }

    MedMgrItemO* item(TreeNodeO* node) { return MedDevTreeItem(node); }

    /* report - the body dispatched as sent by the process id of this machine */
    void report(int32_t type, void* body, int32_t from = 60) {
        // Takes over the caller's reference to the body: it is released as soon as the message is
        // built, so a caller must not touch the body afterwards.
        MsgMessageO* m = nullptr;
        MsgCreate(&m, MsgLocalAddress(), type, body);
        ObjRelease(&body);
        // The source set by MsgCreate is released before a new address is written over the
        // pointer. This replacement is what makes the report appear to come from the chosen
        // process.
        ObjRelease(&m->source);
        MsgCreateAddress(&m->source, "medhost", from);
        MedMgrDispatchMessage(m);
        ObjRelease(&m);
    }

    // Sends a changer status report. Without an instance the inventory id stays as ObjCreate left
    // it, which is enough for the offline codes 3 and 5; the online code 2 is sent with a new id.
    void status(int32_t code, const UniqueT* instance = nullptr, int32_t from = 60) {
        DevMgrChgStatusResultO* r = nullptr;
        ObjCreate(&r, DevMgrChgStatusResultO, DEVMGR_CHG_STATUS_RESULT_MAGIC, DEVMGR_CHG_STATUS_RESULT_FORMAT,
                  MemGetDefaultPoolId());
        r->lStatus = code;
        if (instance != nullptr)
            r->inventory = *instance;
        report(DEVMGR_CHG_STATUS_RESULT_MSG, r, from);
    }

    void doorReturn(int32_t type, bool success, const char* text = "jammed", int32_t from = 60) {
        // The prevent entry/exit return has a body type of its own, while the open, close and
        // allow returns share DevMgrStatusO. The text is filled in on success as well.
        if (type == DEVMGR_PREVENT_ENTRY_EXIT_RETURN_MSG) {
            DevMgrPreventEntryExitReturnO* r = nullptr;
            ObjCreate(&r, DevMgrPreventEntryExitReturnO, DEVMGR_PREVENT_ENTRY_EXIT_RETURN_MAGIC,
                      DEVMGR_PREVENT_ENTRY_EXIT_RETURN_FORMAT, MemGetDefaultPoolId());
            r->bSuccess = success;
            r->pszText = medtest::dup(text);
            report(type, r, from);
            return;
        }
        DevMgrStatusO* r = nullptr;
        ObjCreate(&r, DevMgrStatusO, DEVMGR_STATUS_MAGIC, DEVMGR_STATUS_FORMAT, MemGetDefaultPoolId());
        r->bSuccess = success;
        r->pszText = medtest::dup(text);
        report(type, r, from);
    }

    // Reading the request also takes it, so a second call gives an empty string unless something
    // has asked for a scan in between.
    std::string scanReason() {
        char reason[80] = "";
        return MedMgrTakeRoutineScanRequest(reason, int32_t(sizeof reason)) == 1 ? reason : "";
    }

    /* A wait of a GUI channel of its own, whose routine is already gone: any cancellation ends it. */
    void addCallback() {
        if (goMedMgrCallbacks == nullptr) {
            ASSERT_EQ(MedMethodCreateCallbackTable(&goMedMgrCallbacks), 1);
        }
        MedMgrCallbackO* record = nullptr;
        ObjCreate(&record, MedMgrCallbackO, MEDMGR_CALLBACK_MAGIC, MEDMGR_CALLBACK_FORMAT,
                  MemGetDefaultPoolId());
        ObjCreate(&record->requester, MsgAddressO, MSG_ADDRESS_MAGIC, MSG_ADDRESS_FORMAT,
                  MemGetDefaultPoolId());
        // Counting up gives the records different requesters, 1 and then 2, so two calls leave two
        // entries in the table.
        record->requester->processId = ++channels_;
        ASSERT_EQ(MedMethodAddCallback(record), 1);
        ObjRelease(&record);
    }
    int32_t channels_ = 0;

    // Walks the sibling chain under the slots group. A library that has no such group counts as 0,
    // the same as an empty one.
    int slotCount() {
        TreeNodeO* slots = MedDevTreeGroupNode(lib_, MEDMGR_GROUP_SLOTS);
        int n = 0;
        for (TreeNodeO* s = slots != nullptr ? slots->firstChild : nullptr; s != nullptr; s = s->next)
            ++n;
        return n;
    }

    MsgAddressO* manager_ = nullptr;
    TreeNodeO* lib_ = nullptr;
    TreeNodeO* bay1_ = nullptr;
    TreeNodeO* drive1_ = nullptr;
};

TEST_F(ChangerReplyTest, OfflineTwiceLogsTwiceAndOnlineTakesTheNewInstance) {
    status(5);
    EXPECT_EQ(item(lib_)->lStatus, MEDMGR_STATUS_OFFLINE);
    EXPECT_TRUE(hvtest::Traced("Mark library offline"));
    // The library is already offline here, so this second report changes no state but must still
    // add a log record.
    status(5);
    EXPECT_EQ(countLogged(100357), 2) << "every offline report is logged";
    EXPECT_EQ(loggedText(100357), "Changer 'lib' is OFFLINE");

    UniqueT instance = medtest::newId();
    // Moves the door state away from 1, so that the 1 expected below can only come from the online
    // report.
    item(lib_)->lDoorState = 0;
    status(2, &instance);
    EXPECT_EQ(item(lib_)->lStatus, MEDMGR_STATUS_ONLINE);
    EXPECT_EQ(item(lib_)->lDoorState, 1);
    EXPECT_EQ(UniqueCompare(&item(lib_)->uChangerInstance, &instance), 0);
    EXPECT_TRUE(logged(100388));
}

TEST_F(ChangerReplyTest, ReportsOfAnotherProcessChangeNothing) {
    // Machine name and message are those of a valid report; process 61 instead of 60 is enough to
    // have it ignored.
    status(5, nullptr, 61);
    EXPECT_EQ(item(lib_)->lStatus, MEDMGR_STATUS_ONLINE);
    EXPECT_FALSE(logged(100357));
    doorReturn(DEVMGR_OPEN_DOOR_RETURN_MSG, true, "", 61);
    // 4 is the door state that an accepted open report leaves, as the table in DoorAndPortReturns
    // shows.
    EXPECT_NE(item(lib_)->lDoorState, 4);
}

TEST_F(ChangerReplyTest, AnAcslsLibraryGetsItsAllocatedSlotsBackOnline) {
    item(lib_)->lKindBit = MEDMGR_KIND_ACSLS;
    ASSERT_EQ(MedUtilAllocateMedia(lib_, "VOL001"), 1);
    ASSERT_EQ(MedUtilAllocateMedia(lib_, "VOL002"), 1);
    // An empty list will do, because the test looks at whether the pointer is cleared and not at
    // the volumes in it.
    item(lib_)->oPendingVolumes = ListNewFromPool(0, MemGetDefaultPoolId());
    status(3);
    EXPECT_EQ(item(lib_)->oPendingVolumes, nullptr) << "offline drops the pending volumes";
    // Having no slots at this point proves that the two counted later were made by the online
    // report, from the allocations of VOL001 and VOL002.
    EXPECT_EQ(slotCount(), 0);
    UniqueT instance = medtest::newId();
    status(2, &instance);
    EXPECT_EQ(slotCount(), 2) << "one slot per allocated volume";
}

TEST_F(ChangerReplyTest, DoorAndPortReturns) {
    // One report and its outcome: before is the door state put in place first, while door, status,
    // log and scan are what must be found afterwards. An empty scan means that the reason is not
    // compared.
    struct Case {
        const char* what;
        int32_t type;
        bool success;
        bool lockArm;
        int32_t before;
        int32_t door;
        int32_t status;
        int32_t log;
        const char* scan;
    };
    // A failed open goes from 3 to 1, but a failed close stays at 4. For the port, the arm option
    // picks the open state: from 7 a success gives 9 with it and 8 without, and a failed close
    // from 10 falls back to the same 9 or 8. Failures share log number 100390.
    const Case cases[] = {
        {"door opened", DEVMGR_OPEN_DOOR_RETURN_MSG, true, false, 3, 4, 2, 100389, "Library Door open"},
        {"door did not open", DEVMGR_OPEN_DOOR_RETURN_MSG, false, false, 3, 1, 2, 100390,
         "Library Door open"},
        {"door closed", DEVMGR_CLOSE_DOOR_RETURN_MSG, true, false, 4, 0, 3, 100391, ""},
        {"door did not close", DEVMGR_CLOSE_DOOR_RETURN_MSG, false, false, 4, 4, 2, 100390, ""},
        {"port extended", DEVMGR_ALLOW_ENTRY_EXIT_RETURN_MSG, true, true, 7, 9, 2, 100392, "EE Port opened"},
        {"port open", DEVMGR_ALLOW_ENTRY_EXIT_RETURN_MSG, true, false, 7, 8, 2, 100393, "EE Port opened"},
        {"port did not open", DEVMGR_ALLOW_ENTRY_EXIT_RETURN_MSG, false, false, 7, 1, 2, 100390,
         "EE Port opened"},
        {"port closed", DEVMGR_PREVENT_ENTRY_EXIT_RETURN_MSG, true, false, 8, 1, 2, 100394, ""},
        {"port did not close, arm", DEVMGR_PREVENT_ENTRY_EXIT_RETURN_MSG, false, true, 10, 9, 2, 100390, ""},
        {"port did not close", DEVMGR_PREVENT_ENTRY_EXIT_RETURN_MSG, false, false, 10, 8, 2, 100390, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* devFd = static_cast<DevMgrDevFdO*>(item(lib_)->oDevFd);
        // The options of the previous row are released and replaced, so that the arm setting is
        // the one of this row.
        if (devFd->oOptions != nullptr)
            ObjRelease(&devFd->oOptions);
        devFd->oOptions =
            medtest::Options({{"Library", "Entry/Exit Port Locks Arm", c.lockArm ? "TRUE" : "FALSE"}});
        item(lib_)->lDoorState = c.before;
        // A row can change the library status, as the closed door does with 3, so each row starts
        // again from online.
        item(lib_)->lStatus = MEDMGR_STATUS_ONLINE;
        cattest::LogRecords().clear();
        // Read after the row is set up and just before the report, so a difference can be put down
        // to the report.
        int32_t cookie = MedUtilDeviceTreeChangeCount();
        doorReturn(c.type, c.success);
        EXPECT_EQ(item(lib_)->lDoorState, c.door);
        EXPECT_EQ(item(lib_)->lStatus, c.status);
        EXPECT_TRUE(logged(c.log));
        if (!c.success) {
            EXPECT_EQ(loggedText(100390), "Changer 'lib': jammed");
        }
        // Taken in each row, even where it is not compared, so that a request cannot leak into the
        // next row.
        std::string reason = scanReason();
        if (c.scan[0] != '\0') {
            EXPECT_EQ(reason, c.scan);
        }
        // The count has to move on failures too, even for a door that did not close and whose
        // state stays 4.
        EXPECT_NE(MedUtilDeviceTreeChangeCount(), cookie);
    }
}

TEST_F(ChangerReplyTest, AnOpenDoorWithdrawsTheScreenCallbacks) {
    addCallback();
    addCallback();
    // The failed open comes first because it must leave both records in place for the successful
    // one to remove.
    doorReturn(DEVMGR_OPEN_DOOR_RETURN_MSG, false);
    EXPECT_EQ(ObjMapSize(goMedMgrCallbacks), 2) << "a failed open keeps them";
    doorReturn(DEVMGR_OPEN_DOOR_RETURN_MSG, true);
    EXPECT_EQ(ObjMapSize(goMedMgrCallbacks), 0);
}

TEST_F(ChangerReplyTest, AFailureWithoutTextLogsNull) {
    // Built by hand so that the success flag and the text stay as ObjCreate leaves them; the
    // report is then handled as a failure with no text.
    DevMgrStatusO* r = nullptr;
    ObjCreate(&r, DevMgrStatusO, DEVMGR_STATUS_MAGIC, DEVMGR_STATUS_FORMAT, MemGetDefaultPoolId());
    report(DEVMGR_OPEN_DOOR_RETURN_MSG, r);
    EXPECT_EQ(loggedText(100390), "Changer 'lib': (null)");
}

TEST_F(ChangerReplyTest, AStatusTextCountsAChangeOnlyWhenItDiffers) {
    // Sends one status text and tells whether the device tree's change count moved.
    auto text = [&](const char* t) {
        DevMgrDeviceChgStatusO* b = nullptr;
        ObjCreate(&b, DevMgrDeviceChgStatusO, DEVMGR_DEVICE_CHGSTATUS_MAGIC, DEVMGR_DEVICE_CHGSTATUS_FORMAT,
                  MemGetDefaultPoolId());
        b->pszText = medtest::dup(t);
        int32_t before = MedUtilDeviceTreeChangeCount();
        report(DEVMGR_CHG_STATUS_MSG, b);
        return MedUtilDeviceTreeChangeCount() != before;
    };
    EXPECT_TRUE(text("Ready"));
    // The library's status text is kept in the barcode field of its item.
    EXPECT_STREQ(item(lib_)->pszBarcode, "Ready");
    EXPECT_FALSE(text("Ready"));
    // The comparison is case-sensitive, so "ready" after "Ready" is a change. The null text that
    // follows counts as one too and clears the field.
    EXPECT_TRUE(text("ready"));
    EXPECT_TRUE(text(nullptr));
    EXPECT_EQ(item(lib_)->pszBarcode, nullptr);
}

TEST_F(ChangerReplyTest, AsfUnmountCodes) {
    // Gives the drive a device file, so that it has a device name for the rows below to ask for.
    static_cast<DevMgrDevFdO*>(item(drive1_)->oDevFd)->oDeviceFd = ObjStringNew("/dev/nst0");
    const char* path = MedMgrDriveDeviceName(drive1_);
    ASSERT_NE(path, nullptr);
    struct Case {
        const char* what;
        const char* path;
        const char* machine;
        int32_t lock;
        int32_t code;
        int32_t lockAfter;
    };
    // The last row matches the machine regardless of case and is the one that clears the lock. It
    // should stay last: the loop itself does not empty the log, and the earlier rows expect 100395
    // to be absent.
    const Case cases[] = {
        {"no drive named", "", "medhost", MEDMGR_ASF_LOCK, 1, MEDMGR_ASF_LOCK},
        {"no such drive", "/dev/none", "medhost", MEDMGR_ASF_LOCK, 2, MEDMGR_ASF_LOCK},
        {"other machine", path, "elsewhere", MEDMGR_ASF_LOCK, 2, MEDMGR_ASF_LOCK},
        {"locked by a batch", path, "medhost", 5, 6, 5},
        {"machine in another case", path, "MEDHOST", MEDMGR_ASF_LOCK, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The lock belongs to the bay, not to the drive that the request names.
        item(bay1_)->lLock = c.lock;
        MedMgrAsf2UnmountRequestO* r = nullptr;
        ObjCreate(&r, MedMgrAsf2UnmountRequestO, MEDMGR_ASF2_UNMOUNT_REQUEST_MAGIC,
                  MEDMGR_ASF2_UNMOUNT_REQUEST_FORMAT, MemGetDefaultPoolId());
        r->devicePath = medtest::dup(c.path);
        r->machine = medtest::dup(c.machine);
        auto* reply = send<MedMgrAsf2UnmountReplyO>(MMGR_ASF2_UNMOUNT_REQUEST_MSG, r);
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(reply->code, c.code);
        EXPECT_EQ(item(bay1_)->lLock, c.lockAfter);
        EXPECT_EQ(logged(100395), c.code == 0);
    }
    EXPECT_EQ(send<void>(MMGR_ASF2_UNMOUNT_REQUEST_MSG, ObjStringNew("x")), nullptr)
        << "no body for a bad kind";
}

TEST_F(ChangerReplyTest, BayStatisticsAreCountedFromTheDrives) {
    TreeNodeO* b = bay(lib_, 2);
    TreeNodeO* d1 = drive(b, "medhost");
    auto* fd = static_cast<DevMgrDevFdO*>(item(d1)->oDevFd);
    MedMgrDriveStatsO* s = nullptr;
    ObjCreate(&s, MedMgrDriveStatsO, MEDMGR_DRIVE_STATS_MAGIC, MEDMGR_DRIVE_STATS_FORMAT,
              MemGetDefaultPoolId());
    // The record is tied to the drive by the name "machine:name", so it must be put together from
    // the drive's own fields.
    s->DriveName = medtest::dup((std::string(fd->pszMachine) + ":" + fd->pszName).c_str());
    // 5 << 32 is 21474836480, which does not fit in 32 bits, so a total cut short on the way would
    // show.
    s->TotalDataWritten = int64_t(5) << 32;
    s->TotalDataRead = 700;
    s->WriteErrors = 3;
    s->ReadErrors = 4;
    // The use counts are not fields of the record itself; they travel in a separate object in its
    // extension list.
    s->Extension = ListNewFromPool(0, MemGetDefaultPoolId());
    MedMgrDriveUseO* use = nullptr;
    ObjCreate(&use, MedMgrDriveUseO, MEDMGR_DRIVE_USE_MAGIC, MEDMGR_DRIVE_USE_FORMAT, MemGetDefaultPoolId());
    use->readUses = 2;
    use->writeUses = 9;
    ListPushLastItemInternal(s->Extension, reinterpret_cast<void**>(&use));
    ASSERT_EQ(MediaDbAddDriveStatistics(s), 1);
    ObjRelease(&s);

    medtest::ClockTime() = 1700001234;
    // The bay must have no statistics at this point, because a bay that has them is not counted
    // again.
    if (item(b)->oBayStats != nullptr)
        ObjRelease(&item(b)->oBayStats);
    int32_t changed = 0;
    ASSERT_EQ(MedMgrCreateBayStatistics(&changed, b), 1);
    EXPECT_EQ(changed, 1);
    auto* stats = static_cast<MedMgrBayStatsO*>(item(b)->oBayStats);
    auto* clean = static_cast<MedMgrBayCleanStatsO*>(item(b)->oBayCleanStats);
    ASSERT_NE(stats, nullptr);
    ASSERT_NE(clean, nullptr);
    EXPECT_EQ(stats->bytesWritten, int64_t(5) << 32);
    EXPECT_EQ(stats->bytesRead, 700);
    EXPECT_EQ(stats->writeErrors, 3);
    EXPECT_EQ(stats->readErrors, 4);
    EXPECT_EQ(stats->readUses, 2);
    EXPECT_EQ(stats->writeUses, 9);
    // The cleaning figures add both directions: 21474836480 + 700 bytes, 3 + 4 errors and 2 + 9
    // uses. The time of the last cleaning starts at the clock value set above.
    EXPECT_EQ(clean->bytes, (int64_t(5) << 32) + 700);
    EXPECT_EQ(clean->errors, 7);
    EXPECT_EQ(clean->uses, 11);
    EXPECT_EQ(clean->lastCleaned, 1700001234);

    // A marker value: a recount would bring back 700 and set changed to 1.
    stats->bytesRead = 1;
    changed = 0;
    MedMgrCreateBayStatistics(&changed, b);
    EXPECT_EQ(changed, 0) << "a bay with statistics is left alone";
    EXPECT_EQ(static_cast<MedMgrBayStatsO*>(item(b)->oBayStats)->bytesRead, 1);
}

} // namespace
