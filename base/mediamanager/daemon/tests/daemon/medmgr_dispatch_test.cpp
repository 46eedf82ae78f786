// The dispatcher in-process, with messages built here: a dead job manager's soft session
// lock goes back to its batch with its alarm cancelled and a routine scan asked for; an NDMP
// master whose device manager died ends offline or unavailable by its drives; a machine down
// in another case still matches; refreshes with the current cookies are not performed; an
// unknown type is only traced.
#include <string>

#include "../../../tests/medfixture.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/timer.h"
#include "medbatch.h"
#include "medmgr.h"
#include "messages/cmgr.h"
#include "messages/msgtypes.h"

namespace {

// Calls MedMgrDispatchMessage directly in the test process: a test brings device tree items or
// globals into a known state, builds a message, dispatches it, and then reads the item fields, the
// globals and the traced lines. The fixture gives every test a library with one bay and one drive
// on medhost. Traced lines, the pending scan request, the stop flag and the state change flag
// outlive a single dispatch, so they are cleared before a check relies on them. Addresses and
// bodies are reference counted, and the helpers settle who gives up which reference.
class DispatchTest : public medtest::MedTest {
protected:
    void SetUp() override {
        MedTest::SetUp();
        ASSERT_EQ(MedMgrRegisterKinds(), 1);
        lib_ = library("lib");
        bay1_ = bay(lib_, 1);
        drive1_ = drive(bay1_, "medhost");
        // Takes any scan request left pending, so that the one a test finds later comes from its
        // own dispatch.
        char reason[8];
        MedMgrTakeRoutineScanRequest(reason, int32_t(sizeof reason));
        hvtest::TracedLines().clear();
    }
    void TearDown() override {
        MedBatchListRelease();
        MedTest::TearDown();
    }

    MsgAddressO* address(const char* machine, int32_t id) {
        MsgAddressO* a = nullptr;
        MsgCreateAddress(&a, machine, id);
        return a;
    }

    // Uses up the caller's reference to the body: the message is created with it, then the local
    // reference goes. A null body is allowed, and the sender is this process.
    void dispatch(int32_t type, void* body) {
        MsgMessageO* m = nullptr;
        MsgCreate(&m, MsgLocalAddress(), type, body);
        ObjRelease(&body);
        MedMgrDispatchMessage(m);
        ObjRelease(&m);
    }

    void processDied(MsgAddressO* dead) {
        PmgrProcessDiedO* body = nullptr;
        ObjCreate(&body, PmgrProcessDiedO, PMGR_PROCESS_DIED_MAGIC, PMGR_PROCESS_DIED_FORMAT,
                  MemGetDefaultPoolId());
        // The body needs a reference of its own, because releasing the body gives up its address
        // while the caller still compares and releases the same object.
        ObjIncRefCount(dead);
        body->address = dead;
        dispatch(PMGR_PROCESS_DIED_MSG, body);
    }

    MedMgrItemO* item(TreeNodeO* node) { return MedDevTreeItem(node); }

    TreeNodeO* lib_ = nullptr;
    TreeNodeO* bay1_ = nullptr;
    TreeNodeO* drive1_ = nullptr;
};

TEST_F(DispatchTest, ADeadJobManagerGivesBackItsSoftSessionLock) {
    MsgAddressO* job = address("medhost", 40);
    MedMgrItemO* bay = item(bay1_);
    bay->lLock = MEDMGR_BATCH_SOFT_SESSION_LOCK;
    // The lock the bay must return to: after the job manager's death lLock has to read 5 again.
    bay->lSavedLock = 5;
    bay->uSession = medtest::newId();
    ObjIncRefCount(job);
    bay->oAddress = job;
    ObjIncRefCount(bay1_); /* the alarm's reference */
    TimeOffsetO* offset = nullptr;
    TimeCreateOffset(&offset, 600, 0);
    // The alarm lies far enough ahead not to run during the test. It would still be pending at the
    // end, so the later reset returning 0 means that the dispatcher had removed it.
    ASSERT_EQ(TimrSetAlarmRelative(MedBatchSoftLockExpired, bay1_, offset), 1);
    ObjRelease(&offset);
    gbMedMgrStateChange = 0;

    // Same machine, other process id (41 against 40): a match on the machine name alone would
    // wrongly free the lock here.
    MsgAddressO* other = address("medhost", 41);
    processDied(other);
    EXPECT_EQ(bay->lLock, MEDMGR_BATCH_SOFT_SESSION_LOCK) << "a process that held nothing changes nothing";
    ObjRelease(&other);

    processDied(job);
    EXPECT_EQ(bay->lLock, 5);
    EXPECT_TRUE(UniqueIsInvalid(&bay->uSession));
    EXPECT_EQ(bay->oAddress, nullptr);
    EXPECT_EQ(TimrResetAlarm(MedBatchSoftLockExpired, bay1_), 0) << "the release alarm was cancelled";
    EXPECT_EQ(gbMedMgrStateChange, 1);
    char reason[80] = "";
    EXPECT_EQ(MedMgrTakeRoutineScanRequest(reason, int32_t(sizeof reason)), 1);
    EXPECT_STREQ(reason, "Routine Scan Session Lock removed");
    ObjRelease(&job);
}

TEST_F(DispatchTest, AnNdmpMasterEndsByItsDrives) {
    struct Case {
        int32_t drive;
        int32_t master;
    };
    const Case cases[] = {{MEDMGR_STATUS_OFFLINE, MEDMGR_STATUS_OFFLINE},
                          {MEDMGR_STATUS_ONLINE, MEDMGR_STATUS_UNAVAILABLE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drive);
        // Each case builds its own bay at position 2, beside the fixture's bay 1, and removes it
        // at the end, so the second case does not inherit the first one's statuses.
        TreeNodeO* b = bay(lib_, 2);
        TreeNodeO* ndmpDrive = drive(b, "medhost", "filer");
        // Naming a filer puts an NDMP master between bay and drive, so the master is reached as
        // the drive's parent; the assertion below confirms its kind.
        TreeNodeO* master = ndmpDrive->parent;
        ASSERT_EQ(item(master)->lKindBit, MEDMGR_KIND_NDMP_MASTER);
        MsgAddressO* devmgr = address("medhost", 50);
        for (TreeNodeO* n : {master, ndmpDrive}) {
            // Both items point to the same device manager and each holds its own reference, since
            // both are expected to drop it.
            ObjIncRefCount(devmgr);
            item(n)->oAddress = devmgr;
        }
        item(ndmpDrive)->lStatus = c.drive;
        processDied(devmgr);
        EXPECT_EQ(item(master)->lStatus, c.master);
        EXPECT_EQ(item(master)->oAddress, nullptr);
        EXPECT_EQ(item(ndmpDrive)->oAddress, nullptr);
        ObjRelease(&devmgr);
        TreeNodeO* gone = b;
        MedDevTreeRemoveDevice(&gone);
    }
}

TEST_F(DispatchTest, AMachineDownMatchesWithoutCase) {
    MsgAddressO* devmgr = address("HostB", 30);
    // The item takes over the only reference from address(), so the test does not release it; the
    // dispatch is expected to clear the field.
    item(drive1_)->oAddress = devmgr;
    item(drive1_)->lStatus = MEDMGR_STATUS_ONLINE;
    CmgrMachineNameO* body = nullptr;
    ObjCreate(&body, CmgrMachineNameO, CMGR_MACHINE_DOWN_MAGIC, CMGR_MACHINE_DOWN_FORMAT,
              MemGetDefaultPoolId());
    body->machineName = medtest::dup("hostb");
    dispatch(CMGR_MACHINE_DOWN_MSG, body);
    EXPECT_EQ(item(drive1_)->lStatus, MEDMGR_STATUS_UNAVAILABLE);
    EXPECT_EQ(item(drive1_)->oAddress, nullptr);
    EXPECT_TRUE(hvtest::Traced("Machine 'hostb' has gone down"));
}

TEST_F(DispatchTest, RefreshesWithTheCurrentCookieAreNotPerformed) {
    struct Case {
        int32_t action;
        std::function<int32_t()> cookie;
        std::function<void()> change;
        const char* unchanged;
    };
    const Case cases[] = {
        {1, [] { return MedUtilDeviceTreeChangeCount(); }, [] { MedUtilDeviceTreeChanged(); },
         "Device Tree has not changed"},
        {21, [] { return glMedMgrRequestCookie; }, [] { MedMgrRequestsChanged(); },
         "Request list has not changed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        auto refresh = [&](int32_t cookie) {
            MedMgrDoActionO* body = nullptr;
            ObjCreate(&body, MedMgrDoActionO, PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT,
                      MemGetDefaultPoolId());
            body->action = c.action;
            body->cookie = ObjIntegerNew(cookie);
            // Cleared on every call, so the checks after a refresh see only what that one dispatch
            // traced.
            hvtest::TracedLines().clear();
            dispatch(PLUGIN_DO_ACTION_MSG, body);
        };
        // The same cookie is sent twice. If the counter stands at 7, refresh(7) is turned away as
        // unchanged; after the change the counter has moved on, so refresh(7) is out of date and
        // the action runs.
        int32_t seen = c.cookie();
        refresh(seen);
        EXPECT_TRUE(hvtest::TracedContaining(c.unchanged));
        EXPECT_FALSE(hvtest::TracedContaining("Do Action"));
        c.change();
        refresh(seen);
        EXPECT_FALSE(hvtest::TracedContaining(c.unchanged));
        EXPECT_TRUE(hvtest::Traced("Do Action " + std::to_string(c.action)));
    }
}

int gAlarms = 0;
void countAlarm(void*) {
    ++gAlarms;
}

TEST_F(DispatchTest, AnAlarmRunsOnlyFromThisProcess) {
    struct Case {
        const char* what;
        bool local;
        int runs;
    };
    const Case cases[] = {{"an alarm of this process runs its routine", true, 1},
                          {"a callback sent by another process runs nothing", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gAlarms = 0;
        TimerCallbackO* body = nullptr;
        ObjCreate(&body, TimerCallbackO, TIMER_CALLBACK_MAGIC, TIMER_CALLBACK_FORMAT, MemGetDefaultPoolId());
        // The body carries a plain function pointer, which means something only inside the process
        // that made it; this is why the sender decides whether it may be called.
        body->routine = countAlarm;
        MsgMessageO* m = nullptr;
        MsgCreate(&m, MsgLocalAddress(), TIMER_CALLBACK_MSG, body);
        ObjRelease(&body);
        if (!c.local) {
            // The message was created with the local address as its source, so that reference is
            // released before the foreign address, handed over with its reference, takes its
            // place.
            ObjRelease(&m->source);
            m->source = address("elsewhere", 60);
        }
        MedMgrDispatchMessage(m);
        ObjRelease(&m);
        EXPECT_EQ(gAlarms, c.runs);
    }
}

TEST_F(DispatchTest, UnknownTypesAreOnlyTraced) {
    gbMedMgrStop = 0;
    dispatch(MMGR_ASF2_MOUNT_REPLY_MSG, nullptr);
    EXPECT_TRUE(hvtest::Traced("Unknown message type MMGR_ASF2_MOUNT_REPLY_MSG"));
    // Losing the send queue is not just traced: it asks the media manager to stop. The flag is put
    // back afterwards because it is global to the test process.
    dispatch(MSG_LOST_SEND_QUEUE_MSG, nullptr);
    EXPECT_EQ(gbMedMgrStop, 1);
    gbMedMgrStop = 0;
}

} // namespace
