// The maintenance batches' steps in-process, their replies built here: serial numbers that
// clash, agree or change (a 290 reply updates every drive of the bay, each with its own
// stanzas, and the saved tree), a failed local open, taking NDMP drives of one master
// offline one after the other, the compressor's start and its flags, and a silo's media list
// made into records, map and slots.
#include <map>
#include <string>

#include "../../tests/catalogfixture.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/stnzoption.h"
#include "medbatch.h"
#include "medbatchmaint.h"
#include "medidxcompress.h"
#include "medmgr.h"
#include "messages/msgdevmgr.h"
#include "messages/msgtypes.h"

namespace {

// Fixture for the batch steps: each test starts with library "lib", its bay 1, a fresh batch and a
// fresh serial-update state. The steps find that state in slot 0 of their data, so what
// checkReturn gathers there from one reply after another is what update later acts on.
class MaintTest : public cattest::CatalogTest {
protected:
    void SetUp() override {
        CatalogTest::SetUp();
        lib_ = library("lib");
        bay1_ = bay(lib_, 1);
        batch_ = MedMgrBatchNew(nullptr);
        ObjCreate(&state_, MedBatchSerialUpdateO, MEDBATCH_SERIAL_UPDATE_MAGIC, MEDBATCH_SERIAL_UPDATE_FORMAT,
                  MemGetDefaultPoolId());
    }
    void TearDown() override {
        // The fixture's own references go first, while the base fixture is still up.
        ObjRelease(&state_);
        ObjRelease(&batch_);
        CatalogTest::TearDown();
    }

    MedMgrItemO* item(TreeNodeO* node) { return MedDevTreeItem(node); }

    /* A drive of bay 1 reporting serial (none when null); model is one more stanza. */
    TreeNodeO* serialDrive(const char* serial, const char* ndmp = nullptr) {
        TreeNodeO* d = drive(bay1_, "medhost", ndmp);
        auto* fd = static_cast<DevMgrDevFdO*>(item(d)->oDevFd);
        // A drive may come without an option list, and the pushes below need one to append to.
        if (fd->oOptions == nullptr)
            fd->oOptions = ListNewFromPool(0, MemGetDefaultPoolId());
        ListO* extra =
            serial != nullptr
                ? medtest::Options({{"Device", "Model", "OLD"}, {"Device", "Serial Number", serial}})
                : medtest::Options({{"Device", "Model", "OLD"}});
        // The stanzas move over to the drive's list by reference. The push takes over the
        // reference it is handed, so each stanza is counted once more first; releasing extra then
        // drops only the temporary list's share.
        for (ListNodeO* n = extra->first; n != nullptr; n = n->next) {
            void* o = n->item;
            ObjIncRefCount(o);
            ListPushLastItemInternal(fd->oOptions, &o);
        }
        ObjRelease(&extra);
        return d;
    }

    // Builds a step's arguments with first in slot 0 and second in slot 1. The index advances for
    // a null object too, so slots keep their positions. The data holds references of its own, and
    // releasing it leaves the caller's objects alive.
    MedBatchDataO* data(void* first, void* second = nullptr) {
        MedBatchDataO* d = MedBatchDataNew();
        for (int i = 0; void* o : {first, second}) {
            if (o != nullptr)
                ObjIncRefCount(o);
            d->Slot[i++] = o;
        }
        return d;
    }

    /* reply - a DEVMGR_RETURN of the type with the status and result (taken) */
    static MsgMessageO* reply(int32_t type, int32_t status, void* result = nullptr) {
        DevMgrReturnO* r = nullptr;
        ObjCreate(&r, DevMgrReturnO, DEVMGR_RETURN_MAGIC, DEVMGR_RETURN_FORMAT, MemGetDefaultPoolId());
        r->status = status;
        // No extra count is taken here: result belongs to the return object from now on and goes
        // away with the message, so a caller must not release it again.
        r->result = result;
        MsgMessageO* m = nullptr;
        MsgCreate(&m, MsgLocalAddress(), type, r);
        ObjRelease(&r);
        return m;
    }

    // Feeds one drive's open reply to the check step. The step must answer MEDMGR_BATCH_NEXT
    // whatever the status, because one drive that fails to open must not end the batch for the
    // others; what came of the reply is seen in state_ and the log. The result is handed over to
    // the message.
    void checkReturn(TreeNodeO* drive, int32_t type, int32_t status, void* result = nullptr) {
        MedBatchSetBayFlag(drive, 0x0F00, 0x200);
        MedBatchDataO* d = data(state_, drive);
        MsgMessageO* m = reply(type, status, result);
        EXPECT_EQ(MedBatchDoCheckSerialNumberReturn(batch_, d, m), MEDMGR_BATCH_NEXT);
        ObjRelease(&m);
        ObjRelease(&d);
    }

    void update() {
        // Slot 1 holds the bay here, where the check step is given a drive: the decision is made
        // once for the bay, after the replies are in.
        MedBatchDataO* d = data(state_, bay1_);
        EXPECT_EQ(MedBatchDoUpdateSerialNumber(batch_, d), MEDMGR_BATCH_NEXT);
        ObjRelease(&d);
    }

    // Reads one title of the "Device" section from a drive's options. A missing title gives
    // "(none)", so a failed comparison shows it apart from an empty value. The text is copied
    // because the value is the caller's to free.
    static std::string option(TreeNodeO* drive, const char* title) {
        char* value = nullptr;
        StnzOptionGetString(&value, static_cast<DevMgrDevFdO*>(MedDevTreeItem(drive)->oDevFd)->oOptions,
                            "Device", title, nullptr);
        std::string out = value != nullptr ? value : "(none)";
        if (value != nullptr)
            MemFree(&value);
        return out;
    }

    TreeNodeO* lib_ = nullptr;
    TreeNodeO* bay1_ = nullptr;
    MedBatchO* batch_ = nullptr;
    MedBatchSerialUpdateO* state_ = nullptr;
};

TEST_F(MaintTest, SerialNumbersThatClashOrAgreeChangeNothing) {
    struct Case {
        const char* what;
        const char* first;
        const char* second;
        int32_t log;
        const char* text;
    };
    const Case cases[] = {
        {"two drives of the bay disagree", "SN1", "SN2", 100685,
         "lib: Bay 1 Mismatching serial number found, no update"},
        {"both report the configured number", "SN1", "SN1", 100686,
         "lib: Bay 1 serial number have not changed, no update"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cattest::LogRecords().clear();
        // The state lives on through both cases. A clash left by SN1 against SN2 would make the
        // second case look like a mismatch as well, and its serial would be compared with the new
        // replies.
        state_->clash = 0;
        if (state_->serial != nullptr)
            MemFree(&state_->serial);
        TreeNodeO* a = serialDrive(c.first);
        TreeNodeO* b = serialDrive(c.second);
        checkReturn(a, DEVMGR_OPEN_DEVICE_RETURN_MSG, 0);
        checkReturn(b, DEVMGR_OPEN_DEVICE_RETURN_MSG, 0);
        // Each successful open is logged once, so two drives give two records.
        EXPECT_EQ(countLogged(100682), 2);
        update();
        EXPECT_EQ(loggedText(c.log).find("Mismatching") != std::string::npos, c.log == 100685);
        EXPECT_TRUE(logged(c.log));
        EXPECT_EQ(option(a, "Serial Number"), c.first) << "nothing was replaced";
        // The drives leave the bay before the next case; otherwise the SN1 and SN2 drives would
        // still be among those the step looks at. The removal is given the address of a copy,
        // which keeps a and b out of its reach.
        TreeNodeO* gone = a;
        MedDevTreeRemoveDevice(&gone);
        gone = b;
        MedDevTreeRemoveDevice(&gone);
    }
}

TEST_F(MaintTest, AChangedSerialUpdatesEveryDriveOfTheBayAndTheSavedTree) {
    TreeNodeO* ndmp = serialDrive("SN1", "filer");
    TreeNodeO* local = serialDrive("SN1");
    ListO* identification =
        medtest::Options({{"Device", "Serial Number", "SN9"}, {"Device", "Model", "NEW"}});
    // Status 290 on the NDMP reply brings a new identification along. The list is handed over with
    // the reply and lives on in state_->identification, which the update step reads.
    checkReturn(ndmp, DEVMGR_OPEN_DEVICE_NDMP_RETURN_MSG, 290, identification);
    EXPECT_TRUE(logged(100683));
    EXPECT_EQ(state_->newIdentification, 1);
    // The state now expects SN9 while this drive is still configured with SN1, which counts as a
    // clash although the open itself succeeded.
    checkReturn(local, DEVMGR_OPEN_DEVICE_RETURN_MSG, 0);
    EXPECT_EQ(state_->clash, 1) << "the local drive still reports the old number";

    state_->clash = 0; /* as when the local path reports the new number too */
    update();
    EXPECT_TRUE(logged(100687));
    // Both stanzas must be replaced on both drives: SN1 becomes SN9 and OLD becomes NEW, also on
    // the local drive, whose own reply brought no identification.
    for (TreeNodeO* d : {ndmp, local}) {
        EXPECT_EQ(option(d, "Serial Number"), "SN9") << MedUtilGetItemName(item(d));
        EXPECT_EQ(option(d, "Model"), "NEW");
    }
    EXPECT_EQ(identification == nullptr ? 0 : static_cast<ListO*>(state_->identification)->count, 2)
        << "the drives took copies";

    // Dropping the tree and loading it again makes the check read what was saved instead of the
    // nodes in memory. Node pointers taken before this point belong to the released tree, so the
    // library is looked up again by name.
    MedDevTreeRelease();
    ASSERT_EQ(MedDevTreeLoadSystemState(), 1);
    TreeNodeO* reloaded = nullptr;
    ASSERT_EQ(MedUtilGetLibraryNodeFromLibraryName(&reloaded, "lib"), 1);
    int updated = 0;
    MedDevTreeWalkDrives(
        reloaded,
        [](void* count, TreeNodeO* d) {
            char* v = nullptr;
            StnzOptionGetString(&v, static_cast<DevMgrDevFdO*>(MedDevTreeItem(d)->oDevFd)->oOptions, "Device",
                                "Serial Number", nullptr);
            *static_cast<int*>(count) += v != nullptr && std::string(v) == "SN9";
            if (v != nullptr)
                MemFree(&v);
            // Returning 1 lets the walk go on to the next drive; the expected count of 2 depends
            // on that.
            return int32_t(1);
        },
        &updated, MEDMGR_MASK_DRIVES);
    EXPECT_EQ(updated, 2) << "the saved tree holds the new identification";
}

TEST_F(MaintTest, ALocalOpenThatFailsIsLoggedAndNotCounted) {
    TreeNodeO* d = serialDrive("SN1");
    // The same status 290 that carries a new identification for an NDMP drive is a plain failure
    // for a local one. The SN9 in the reply must be ignored, which leaves the state without a
    // serial and without a new identification.
    checkReturn(d, DEVMGR_OPEN_DEVICE_RETURN_MSG, 290,
                medtest::Options({{"Device", "Serial Number", "SN9"}}));
    EXPECT_TRUE(logged(100684)) << "a local open reply other than 0 fails";
    EXPECT_EQ(state_->newIdentification, 0);
    EXPECT_EQ(state_->serial, nullptr);
}

TEST_F(MaintTest, OfflineTheLastNdmpDriveOfAMasterStopsItsManager) {
    TreeNodeO* first = drive(bay1_, "medhost", "filer");
    TreeNodeO* master = first->parent;
    // A second device with the same NDMP name and host joins the master that the first drive
    // created. The asserts below make sure of this, since the test means nothing if the two drives
    // have different parents.
    DevMgrDevFdO* fd = medtest::DevFd("filer", "medhost", "Device Manager", 1,
                                      medtest::Options({{"NDMP", "Name", "filer"}}));
    MedDevTreeAddDrive(bay1_, fd, 0);
    ObjRelease(&fd);
    TreeNodeO* second = master->lastChild;
    ASSERT_NE(first, second);
    ASSERT_EQ(second->parent, master);
    MsgAddressO* manager = nullptr;
    MsgCreateAddress(&manager, "medhost", 70);
    // The item takes over the address; it is not released here.
    item(master)->oAddress = manager;
    for (TreeNodeO* d : {first, second})
        item(d)->lStatus = MEDMGR_STATUS_ONLINE;
    const char* stop = "Every NDMP drive of the master is offline, stop its device manager";

    MedBatchDataO* d = data(first);
    EXPECT_EQ(MedBatchDoSingleDriveOffline(batch_, d), MEDMGR_BATCH_NEXT);
    ObjRelease(&d);
    EXPECT_EQ(item(first)->lStatus, MEDMGR_STATUS_FORCED_OFFLINE);
    EXPECT_EQ(item(second)->lStatus, MEDMGR_STATUS_ONLINE);
    EXPECT_FALSE(hvtest::TracedContaining(stop)) << "one of two offline keeps the manager";

    // With the second drive down, no drive under the master is left online, and only now may the
    // step go for the device manager.
    d = data(second);
    MedBatchDoSingleDriveOffline(batch_, d);
    ObjRelease(&d);
    EXPECT_EQ(item(second)->lStatus, MEDMGR_STATUS_FORCED_OFFLINE);
    EXPECT_TRUE(hvtest::TracedContaining(stop));

    // A drive without an NDMP name ends as MEDMGR_STATUS_OFFLINE, not as forced offline like the
    // two above.
    TreeNodeO* local = drive(bay(lib_, 2), "medhost");
    item(local)->lStatus = MEDMGR_STATUS_ONLINE;
    d = data(local);
    MedBatchDoSingleDriveOffline(batch_, d);
    ObjRelease(&d);
    EXPECT_EQ(item(local)->lStatus, MEDMGR_STATUS_OFFLINE);
}

TEST_F(MaintTest, TheCompressorStartsOnlyAfterBothAnswers) {
    // Wraps a body into a message and drops the caller's reference to it, so the message alone
    // keeps the body alive.
    auto message = [](int32_t type, void* body) {
        MsgMessageO* m = nullptr;
        MsgCreate(&m, MsgLocalAddress(), type, body);
        ObjRelease(&body);
        return m;
    };
    auto taskReturn = [&](int32_t success) {
        PmgrGiveServiceATaskReturnO* r = nullptr;
        ObjCreate(&r, PmgrGiveServiceATaskReturnO, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC,
                  PMGR_GIVE_SERVICE_A_TASK_RETURN_FORMAT, MemGetDefaultPoolId());
        r->success = success;
        // The error code and the address are filled in for a refused task too, so the step has to
        // decide by success alone.
        r->errorCode = 5;
        MsgCreateAddress(&r->started, "medhost", 80);
        return message(PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, r);
    };
    auto started = [&](int32_t success) {
        MedMgrCompressorStartedO* s = nullptr;
        ObjCreate(&s, MedMgrCompressorStartedO, CORE_COMPRESSOR_STARTED_MAGIC, CORE_COMPRESSOR_STARTED_FORMAT,
                  MemGetDefaultPoolId());
        s->started = success;
        return message(CORE_PLG_COMPRESSOR_STARTED_MSG, s);
    };
    struct Case {
        const char* what;
        int32_t task;
        int32_t taskResult;
        // A value of -1 means that no second message is sent; startedResult is then not looked at.
        int32_t started;
        int32_t startedResult;
        int32_t running;
    };
    const Case cases[] = {
        {"task taken and compressor started", 1, MEDMGR_BATCH_WAIT, 1, MEDMGR_BATCH_NEXT, 1},
        {"task taken, compressor failed", 1, MEDMGR_BATCH_WAIT, 0, MEDMGR_BATCH_ABORT, 0},
        {"task refused", 0, MEDMGR_BATCH_ABORT, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // This state is shared by the whole process, so each case sets it to a start under way:
        // not running, starting, and no address left from the case before.
        MedCompressorStateT* state = MedCompressorState();
        state->bRunning = 0;
        state->bStarting = 1;
        if (state->oAddress != nullptr)
            ObjRelease(&state->oAddress);
        MsgMessageO* m = taskReturn(c.task);
        // One step handles both answers and tells them apart by message type. An accepted task
        // gives MEDMGR_BATCH_WAIT, since only the compressor's own message shows whether it runs.
        EXPECT_EQ(MedBatchDoStartupCompressorReturn(batch_, nullptr, m), c.taskResult);
        ObjRelease(&m);
        if (c.started >= 0) {
            m = started(c.started);
            EXPECT_EQ(MedBatchDoStartupCompressorReturn(batch_, nullptr, m), c.startedResult);
            ObjRelease(&m);
        }
        // The closing step runs after failures too. It must clear bStarting in every case, while
        // bRunning keeps what the answers made of it.
        EXPECT_EQ(MedBatchDoStartupCompressorDone(batch_, nullptr), MEDMGR_BATCH_NEXT);
        EXPECT_EQ(state->bRunning, c.running);
        EXPECT_EQ(state->bStarting, 0);
    }
    if (MedCompressorState()->oAddress != nullptr)
        ObjRelease(&MedCompressorState()->oAddress);
}

TEST_F(MaintTest, TheSiloListBecomesTheAllocatedMedia) {
    item(lib_)->lKindBit = MEDMGR_KIND_ACSLS;
    item(lib_)->lStatus = MEDMGR_STATUS_ONLINE;
    for (const char* b : {"KEEP01", "GONE01", "DRIVE1"})
        ASSERT_EQ(MedUtilAllocateMedia(lib_, b), 1);
    /* DRIVE1 sits in a drive */
    TreeNodeO* d = drive(bay1_, "medhost");
    TreeNodeO* inDrive = nullptr;
    ASSERT_EQ(MedUtilFindMediaNodeByVolumeId(&inDrive, lib_, "DRIVE1"), 1);
    // The slot is looked up while the media still sits in it. Once the media has moved to the
    // drive, the emptied slot is removed, so DRIVE1 exists only in the drive.
    TreeNodeO* slot = nullptr;
    MedDevTreeStorageNode(&slot, inDrive);
    MedDevTreeMoveNode(d, inDrive);
    MedDevTreeRemoveStorageNode(&slot);

    // The silo reports KEEP01 and NEW001 but neither GONE01 nor DRIVE1. The list takes over each
    // entry it is given, and the reply below takes over the list.
    ListO* silo = ListNewFromPool(0, MemGetDefaultPoolId());
    for (auto [barcode, type] : {std::pair{"KEEP01", 7}, std::pair{"NEW001", 5}}) {
        AcslsMediaEntryO* e = nullptr;
        ObjCreate(&e, AcslsMediaEntryO, ACSLS_MEDIA_ENTRY_MAGIC, ACSLS_MEDIA_ENTRY_FORMAT,
                  MemGetDefaultPoolId());
        ObjCreate(&e->oStatus, AcslsVolumeStatusO, ACSLS_VOLUME_STATUS_MAGIC, ACSLS_VOLUME_STATUS_FORMAT,
                  MemGetDefaultPoolId());
        ObjCreate(&e->oStatus->oVolume, AcslsVolumeIdO, ACSLS_VOLUME_ID_MAGIC, ACSLS_VOLUME_ID_FORMAT,
                  MemGetDefaultPoolId());
        e->oStatus->oVolume->pszVolume = medtest::dup(barcode);
        e->oStatus->lMediaType = type;
        ListPushLastItemInternal(silo, reinterpret_cast<void**>(&e));
    }
    MedBatchDataO* arg = data(lib_);
    MsgMessageO* m = reply(DEVMGR_ACSLS_ENUMERATE_MEDIA_REPLY_MSG, 0, silo);
    EXPECT_EQ(MedBatchDoSyncronizeSiloMediaReturn(batch_, arg, m), MEDMGR_BATCH_NEXT);
    ObjRelease(&m);
    ObjRelease(&arg);

    // Comparing the whole map also catches records that should have gone: DRIVE1 has none left,
    // although its media node stays in the drive. KEEP01 must have picked up type 7 from the
    // silo's list.
    std::map<std::string, int32_t> records;
    ScanAllocatedMediaTable(
        [](void* r, void* context) {
            auto* a = static_cast<MedMgrAllocatedMediaO*>(r);
            (*static_cast<std::map<std::string, int32_t>*>(context))[a->Barcode] = a->MediaType;
            return int32_t(1);
        },
        &records);
    EXPECT_EQ(records, (std::map<std::string, int32_t>{{"KEEP01", 7}, {"NEW001", 5}}));
    EXPECT_EQ(static_cast<ListO*>(item(lib_)->oVolumeMap)->count, 2);
    TreeNodeO* found = nullptr;
    EXPECT_EQ(MedUtilFindMediaNodeByVolumeId(&found, lib_, "NEW001"), 1) << "a new barcode gets a slot";
    EXPECT_EQ(MedUtilFindMediaNodeByVolumeId(&found, lib_, "GONE01"), 0) << "a vanished one loses its slot";
    EXPECT_EQ(MedUtilFindMediaNodeByVolumeId(&found, lib_, "DRIVE1"), 1) << "media in a drive bay stays";

    // A reply with status 5 and no list must abort the batch instead of being taken for an empty
    // silo.
    m = reply(DEVMGR_ACSLS_ENUMERATE_MEDIA_REPLY_MSG, 5);
    arg = data(lib_);
    EXPECT_EQ(MedBatchDoSyncronizeSiloMediaReturn(batch_, arg, m), MEDMGR_BATCH_ABORT);
    EXPECT_TRUE(logged(100691));
    ObjRelease(&m);
    ObjRelease(&arg);
}

} // namespace
