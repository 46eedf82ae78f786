// The changer manager's daemon units in process, with the process as its own media manager:
// what it sends is read from its trace ("Manager Msg ...", "ChgSendStatus(...)", "Status
// text ..."), held requests come back through its own receive queue, and a scripted
// operations table counts what reaches the library.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "chgmgr.h"
#include "core/memory.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "coretest.h"
#include "hvtest.h"
#include "messages/msgtypes.h"

namespace {

// Feeds requests to the changer manager's dispatcher one at a time and checks its answers against
// both the trace and the calls counted in gScript. The fixture resets gScript and gtChgMgr before
// each test and hangs the script functions into gtChgMgr.ops, so a test picks the library's result
// by setting a status field before it sends. A request normally goes straight to ChgMgrDispatch;
// those that come through the receive queue are served only when drain runs. Moves are accepted
// against the current inventory id, so tests that expect one report the changer online first.
struct Script {
    int closes = 0;
    int checks = 0;
    int32_t checkStatus = CHG_SUCCESS;
    // Shared by the allow and the prevent function, so one assignment makes both port operations
    // fail.
    int32_t portStatus = CHG_SUCCESS;
    int moves = 0;
    int aligns = 0;
    int32_t moveStatus = CHG_SUCCESS;
    std::vector<int32_t> served; /* sources of the moves, in order */
} gScript;

// Stands in for move, export and import alike, as all three kinds of request end in this
// operation. The text arrives already filled with the caller's failure wording: success frees it,
// which the answer shows as '(null)', while failure leaves it, as in 'Import media failed'.
int32_t scriptMove(DevMgrDevFdO*, DevMgrMoveMediaO* request, DevMgrMoveMediaResultO*, char** text) {
    ++gScript.moves;
    gScript.served.push_back(request->lSource);
    if (gScript.moveStatus == CHG_SUCCESS)
        MemFree(text);
    return gScript.moveStatus;
}

// Fails on purpose: the open door test needs a close that goes wrong to show that the reply is
// still TRUE.
int32_t scriptClose(DevMgrDevFdO*) {
    ++gScript.closes;
    return CHG_FAILED;
}

int32_t scriptCheck(DevMgrDevFdO*) {
    ++gScript.checks;
    return gScript.checkStatus;
}

int32_t scriptAllow(DevMgrDevFdO*) {
    return gScript.portStatus;
}

// Adds one port to the list even when portStatus is a failure, so the caller meets a filled list
// on both paths.
int32_t scriptPrevent(DevMgrDevFdO*, ListO* ports) {
    ChgElementStatusResultO* port = nullptr;
    ObjCreate(&port, ChgElementStatusResultO, CHG_ELEMENT_STATUS_RESULT_MAGIC,
              CHG_ELEMENT_STATUS_RESULT_FORMAT, MemGetDefaultPoolId());
    ListAddLastItem(ports, port);
    // Gives up only the reference from ObjCreate; the list keeps the port alive with its own.
    ObjRelease(&port);
    return gScript.portStatus;
}

int32_t scriptAlign(DevMgrDevFdO*, DevMgrMoveMediaO*, DevMgrMoveMediaResultO*, char** text) {
    ++gScript.aligns;
    MemFree(text);
    return CHG_SUCCESS;
}

/* The trace lines that start with the prefix, in order. */
std::vector<std::string> traced(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& line : hvtest::TracedLines())
        if (line.rfind(prefix, 0) == 0)
            out.push_back(line);
    return out;
}

class ChangerManager : public hvtest::CoreTest {
protected:
    ChangerManager() { checkBlocks_ = false; }
    void SetUp() override {
        hvtest::CoreTest::SetUp();
        ChgMgrRegisterKinds();
        // Counted after the kinds are registered and before the fixture creates its device, so
        // neither the registration nor the device shifts the baseline.
        objects_ = ObjCount();
        gScript = Script{};
        // Overwrites the pointers without releasing what they held, which relies on the TearDown
        // of the previous test having released them.
        gtChgMgr = ChgMgrContextT{};
        gtChgMgr.manager = MsgLocalAddress();
        // MsgLocalAddress hands out a borrowed address. The extra reference is the one that
        // TearDown, or a test that swaps the manager, later releases.
        ObjIncRefCount(gtChgMgr.manager);
        ObjCreate(&gtChgMgr.device, DevMgrDevFdO, DEVMGR_DEVFD_MAGIC, DEVMGR_DEVFD_FORMAT,
                  MemGetDefaultPoolId());
        gtChgMgr.device->lType = CHG_LIBRARY_SCSI;
        gtChgMgr.ops.MoveMedia = scriptMove;
        gtChgMgr.ops.AlignElements = scriptAlign;
        gtChgMgr.ops.Close = scriptClose;
        gtChgMgr.ops.Check = scriptCheck;
        gtChgMgr.ops.AllowEntryExit = scriptAllow;
        gtChgMgr.ops.PreventEntryExit = scriptPrevent;
        gtChgMgr.haveOps = 1;
        // Every test starts without a valid inventory id; the first CHG_STATUS_ONLINE supplies
        // one.
        UniqueInvalidate(&gtChgMgr.inventory);
    }
    void TearDown() override {
        // Must come first, because dispatching the leftover messages still uses the device, the
        // manager address and the operations released below.
        drain();
        ObjRelease(&gtChgMgr.device);
        ObjRelease(&gtChgMgr.manager);
        ObjRelease(&gtChgMgr.held);
        MemFree(&gtChgMgr.lastText);
        hvtest::CoreTest::TearDown();
    }
    /* Serves the held requests that were put back in the receive queue. */
    void drain() {
        for (;;) {
            TimeTimeoutO* limit = nullptr;
            // A fresh limit for each round: the loop ends at the first wait that yields no
            // message, not after a fixed total time.
            TimeCreateAndSetTimeout(&limit, 0, 100);
            MsgMessageO* message = nullptr;
            int32_t got = MsgReceive(&message, limit);
            ObjRelease(&limit);
            if (got != 1 || message == nullptr)
                return;
            // Dispatching may itself queue more messages, and these are picked up by a later
            // round.
            ChgMgrDispatch(message);
            ObjRelease(&message);
        }
    }
    /* A request as the media manager sends it; the inventory id is the current one unless given. */
    void send(int32_t type, int32_t requestId, int32_t source, const UniqueT* inventory = nullptr,
              bool queue = false) {
        DevMgrMoveMediaO* move = nullptr;
        ObjCreate(&move, DevMgrMoveMediaO, DEVMGR_MOVE_MEDIA_MAGIC, DEVMGR_MOVE_MEDIA_FORMAT,
                  MemGetDefaultPoolId());
        move->lSource = source;
        move->lDestination = 100;
        // Copied at the time of the call, so a request sent after a second online status carries
        // the new id unless the test passes an older one.
        move->inventory = inventory != nullptr ? *inventory : gtChgMgr.inventory;
        DevMgrRequestHeaderO* header = nullptr;
        ObjCreate(&header, DevMgrRequestHeaderO, DEVMGR_REQUEST_HEADER_MAGIC, DEVMGR_REQUEST_HEADER_FORMAT,
                  MemGetDefaultPoolId());
        header->batchId = requestId;
        // The header takes over the reference to the move, which is why only the header is
        // released at the end.
        header->body = move;
        MsgMessageO* message = nullptr;
        ASSERT_EQ(MsgCreate(&message, MsgLocalAddress(), type, header), 1);
        if (queue)
            MsgSendToSelf(message); /* arrives in the receive queue */
        else
            ChgMgrDispatch(message);
        ObjRelease(&message);
        ObjRelease(&header);
    }
};

// Four other statuses are sent between two online ones, and each must leave the id equal to the
// first. All six calls are traced, so a status that keeps the id is still reported.
TEST_F(ChangerManager, OnlyOnlineStatusRenewsTheInventoryId) {
    ChgSendStatus(gtChgMgr.device, CHG_STATUS_ONLINE, nullptr);
    UniqueT first = gtChgMgr.inventory;
    EXPECT_FALSE(UniqueIsInvalid(&first));
    for (int32_t status : {CHG_STATUS_OFFLINE, CHG_STATUS_INVALID_DEVICE, CHG_STATUS_OPEN_FAILED,
                           CHG_STATUS_GEOMETRY_CHANGED}) {
        ChgSendStatus(gtChgMgr.device, status, nullptr);
        EXPECT_EQ(UniqueCompare(&gtChgMgr.inventory, &first), 0) << status;
    }
    ChgSendStatus(gtChgMgr.device, CHG_STATUS_ONLINE, nullptr);
    EXPECT_NE(UniqueCompare(&gtChgMgr.inventory, &first), 0);
    EXPECT_EQ(traced("ChgSendStatus(").size(), 6u);
}

TEST_F(ChangerManager, MoveQuotingAnOlderInventoryIsRefusedWithoutTouchingTheLibrary) {
    ChgSendStatus(gtChgMgr.device, CHG_STATUS_ONLINE, nullptr);
    // A copy by value, since the next online status replaces the id inside gtChgMgr.
    UniqueT old = gtChgMgr.inventory;
    ChgSendStatus(gtChgMgr.device, CHG_STATUS_ONLINE, nullptr);
    drain();
    send(DEVMGR_MOVE_MEDIA_MSG, 7, 1, &old);
    // Request 7 quotes the id from the first online status while the second is current, so it is
    // answered with 257 before the move operation is called. Request 8 quotes the current id and
    // raises the count to 1.
    EXPECT_EQ(gScript.moves, 0);
    send(DEVMGR_EXPORT_MEDIA_MSG, 8, 2);
    EXPECT_EQ(gScript.moves, 1);
    gScript.moveStatus = CHG_FAILED;
    send(DEVMGR_IMPORT_MEDIA_MSG, 9, 3);
    EXPECT_EQ(traced("Manager Msg 2564 "),
              (std::vector<std::string>{"Manager Msg 2564 status=257 request=7 text='Changer has been reset'",
                                        "Manager Msg 2564 status=0 request=8 text='(null)'",
                                        "Manager Msg 2564 status=257 request=9 text='Import media failed'"}));
}

TEST_F(ChangerManager, MalformedRequestsAreAnsweredWithoutReachingTheLibrary) {
    ChgSendStatus(gtChgMgr.device, CHG_STATUS_ONLINE, nullptr);
    ObjIntegerO* number = ObjIntegerNew(1);
    DevMgrRequestHeaderO* header = nullptr;
    ObjCreate(&header, DevMgrRequestHeaderO, DEVMGR_REQUEST_HEADER_MAGIC, DEVMGR_REQUEST_HEADER_FORMAT,
              MemGetDefaultPoolId());
    header->batchId = 31;
    // The number is used twice, as a message body of its own and as the body of the header. Each
    // use needs a reference, and the two releases at the end match them.
    ObjIncRefCount(number);
    header->body = number; /* a header whose body is no move */
    // The bare number has no header to read a request id from, so the answer is the general 2573
    // with request=0. The header does carry an id, so its answer is the usual 2564 with
    // request=31, although its body is not a move.
    for (void* body : {static_cast<void*>(number), static_cast<void*>(header)}) {
        MsgMessageO* message = nullptr;
        ASSERT_EQ(MsgCreate(&message, MsgLocalAddress(), DEVMGR_MOVE_MEDIA_MSG, body), 1);
        ChgMgrDispatch(message);
        ObjRelease(&message);
    }
    ObjRelease(&header);
    ObjRelease(&number);
    EXPECT_EQ(gScript.moves, 0);
    EXPECT_EQ(traced("Manager Msg "),
              (std::vector<std::string>{"Manager Msg 2573 status=257 request=0 text='Invalid Message Body'",
                                        "Manager Msg 2564 status=257 request=31 text='Move media failed'"}));
}

// The comparison is with the last text sent, and null counts as a text of its own: it differs from
// 'Checking Status' but equals a second null. Five calls therefore leave three lines.
TEST_F(ChangerManager, EqualDisplayTextsAreSentOnce) {
    ChgMgrSendStatusText("Checking Status");
    ChgMgrSendStatusText("Checking Status");
    ChgMgrSendStatusText(nullptr);
    ChgMgrSendStatusText(nullptr);
    ChgMgrSendStatusText("Offline");
    EXPECT_EQ(traced("Status text "),
              (std::vector<std::string>{"Status text 'Checking Status'", "Status text '(null)'",
                                        "Status text 'Offline'"}));
}

TEST_F(ChangerManager, RequestsDuringAVlsWaitAreServedAfterItInArrivalOrder) {
    ChgSendStatus(gtChgMgr.device, CHG_STATUS_ONLINE, nullptr);
    // Preparing only aligns the elements and starts the wait. No 2564 answer is sent for request
    // 20 until the matching prepared message arrives.
    send(DEVMGR_VLS_PREPARE_MSG, 20, 9);
    ASSERT_EQ(gScript.aligns, 1);
    ASSERT_TRUE(gtChgMgr.vlsWait);
    send(DEVMGR_MOVE_MEDIA_MSG, 21, 1);
    send(DEVMGR_IMPORT_MEDIA_MSG, 22, 2);
    send(DEVMGR_VLS_PREPARED_MSG, 99, 3); /* another request id: the wait goes on */
    EXPECT_TRUE(gtChgMgr.vlsWait);
    EXPECT_EQ(gScript.moves, 0);
    send(DEVMGR_MOVE_MEDIA_MSG, 23, 5, nullptr, true); /* waits in the queue, newer than the held ones */
    send(DEVMGR_VLS_PREPARED_MSG, 20, 4);              /* ends the wait and is served as a move */
    EXPECT_FALSE(gtChgMgr.vlsWait);
    drain();
    // Source 4 moves at once when the wait ends. The held sources 1 and 2 then go ahead of 5,
    // which was already queued, so held requests must return to the front of the queue in their
    // old order. Source 3, from the message with the wrong id, is never moved.
    EXPECT_EQ(gScript.served, (std::vector<int32_t>{4, 1, 2, 5}));
    EXPECT_EQ(traced("Manager Msg 2564 "),
              (std::vector<std::string>{"Manager Msg 2564 status=0 request=20 text='(null)'",
                                        "Manager Msg 2564 status=0 request=21 text='(null)'",
                                        "Manager Msg 2564 status=0 request=22 text='(null)'",
                                        "Manager Msg 2564 status=0 request=23 text='(null)'"}));
}

TEST_F(ChangerManager, OpenDoorSucceedsWhateverCloseSaysAndSuspendsChecksUntilClosed) {
    send(DEVMGR_OPEN_DOOR_MSG, 1, 0);
    EXPECT_EQ(gScript.closes, 1);
    EXPECT_TRUE(hvtest::Traced("Reply 2566 success=TRUE text='(null)'"));
    // With the door open the check returns before it reaches the library or sends 'Checking
    // Status', which is why that text appears only once below, after the '(null)' that clears
    // 'Door open'.
    ChgMgrCheckStatus();
    EXPECT_EQ(gScript.checks, 0);
    send(DEVMGR_CLOSE_DOOR_MSG, 2, 0);
    EXPECT_TRUE(hvtest::Traced("Reply 2568 success=TRUE text='(null)'"));
    EXPECT_TRUE(gtChgMgr.checkNow); /* the loop checks at once */
    gScript.checkStatus = CHG_FAILED;
    ChgMgrCheckStatus();
    EXPECT_EQ(gScript.checks, 1);
    EXPECT_TRUE(hvtest::Traced("Device not available"));
    EXPECT_EQ(traced("Status text "),
              (std::vector<std::string>{"Status text 'Opening door'", "Status text 'Door open'",
                                        "Status text '(null)'", "Status text 'Checking Status'",
                                        "Status text 'Offline'"}));
}

// No online status is sent first, so port requests are served without a valid inventory id.
// Replies are 2570 for allow and 2572 for prevent, and the failure text appears only with
// success=FALSE.
TEST_F(ChangerManager, PortRequestsReportTheLibrarysAnswer) {
    send(DEVMGR_ALLOW_ENTRY_EXIT_MSG, 1, 0);
    send(DEVMGR_PREVENT_ENTRY_EXIT_MSG, 2, 0);
    gScript.portStatus = CHG_FAILED;
    send(DEVMGR_ALLOW_ENTRY_EXIT_MSG, 3, 0);
    send(DEVMGR_PREVENT_ENTRY_EXIT_MSG, 4, 0);
    EXPECT_EQ(traced("Reply "), (std::vector<std::string>{
                                    "Reply 2570 success=TRUE text='(null)'",
                                    "Reply 2572 success=TRUE text='(null)'",
                                    "Reply 2570 success=FALSE text='Failed to open Entry/Exit port'",
                                    "Reply 2572 success=FALSE text='Failed to close Entry/Exit port'",
                                }));
}

TEST_F(ChangerManager, RequestsFromAnotherProcessAreDropped) {
    ChgSendStatus(gtChgMgr.device, CHG_STATUS_ONLINE, nullptr);
    // The test cannot send from another process, so it moves the manager's address elsewhere
    // instead. The old reference has to go first, as MsgCreateAddress overwrites the pointer;
    // TearDown releases the new one.
    ObjRelease(&gtChgMgr.manager);
    MsgCreateAddress(&gtChgMgr.manager, "elsewhere", 4242);
    send(DEVMGR_MOVE_MEDIA_MSG, 5, 1);
    // The request quotes the current inventory id, so a stale id cannot be what keeps the count at
    // 0.
    EXPECT_EQ(gScript.moves, 0);
}

TEST_F(ChangerManager, SetDeviceRefusesALibraryTypeTheProgramDoesNotServe) {
    ChgOps ops{};
    // The fixture's device has type CHG_LIBRARY_SCSI; changing only the type isolates it as the
    // cause of the 0 returned.
    gtChgMgr.device->lType = 6;
    EXPECT_EQ(ChgMgrSetDevice(gtChgMgr.manager, gtChgMgr.device, &ops), 0);
    EXPECT_EQ(ChgMgrSetDevice(gtChgMgr.manager, nullptr, &ops), 0);
    char name[64];
    ChgMgrLogFileName(name, int32_t(sizeof name), "lib1");
    EXPECT_STREQ(name, "hvchgmgrlib1.log");
    // The device name is placed between 'hvchgmgr' and '.log'; a null name adds nothing.
    ChgMgrLogFileName(name, int32_t(sizeof name), nullptr);
    EXPECT_STREQ(name, "hvchgmgr.log");
}

} // namespace
