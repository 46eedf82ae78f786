/*
 * queueops_test - the media request queue as the operator works it: the list and its node
 * texts, a request's status screen, hold and release by request state, and a new priority
 * that moves the request in the queue; each refusal's message screen, and the log records.
 */
#include <string.h>

#include "core/log.h"
#include "../../tests/infoscreen.h"
#include "mediamanager/medmedia.h"
#include "meddevsvc.h"
#include "medqueueops.h"
#include "../../tests/restorefixture.h"

namespace medtest {
namespace {

// The answer verdict gives to every privilege check. A test may clear it halfway through, so SetUp
// sets it again before the next one.
bool gAdmitted = true;

// Ignores both the message and the privilege name, so one flag admits or refuses hold, release and
// priority alike.
int32_t verdict(MsgMessageO*, const char*) {
    return gAdmitted ? 1 : 0;
}

// Holds the id and text of each log record sent. It lives in a function-local static because the
// send callback captures nothing and can't reach the fixture, and it therefore outlives a test
// until SetUp empties it.
std::vector<std::pair<int32_t, std::string>>& Logged() {
    static std::vector<std::pair<int32_t, std::string>> logged;
    return logged;
}

class QueueOpsTest : public RestoreTest {
protected:
    // The base fixture comes up first. The privilege check and the log callback are process-wide,
    // so whatever is installed here has to be taken out again in TearDown.
    void SetUp() override {
        RestoreTest::SetUp();
        gAdmitted = true;
        MedDevSvcSetPrivilegeCheck(verdict);
        Logged().clear();
        ASSERT_EQ(MsgCreateAddress(&logDaemon_, "medhost", 7), 1);
        LogSetAddress(logDaemon_);
        // Stands in for sending. Records of type LOGD_LOG_MSG are kept for logged(), other types
        // are dropped, and both answer 1 so that the logger sees a successful send.
        LogSetSendCallback([](void*, int32_t type, void* record) -> int32_t {
            if (type == LOGD_LOG_MSG) {
                char* text = LogGetLogString(record, nullptr);
                Logged().push_back({LogGetLogId(record), hv::orNull(text)});
                // The pair above has already copied the text into a std::string, so the string
                // handed out by LogGetLogString can be freed here.
                if (text != nullptr)
                    MemFree(&text);
            }
            return 1;
        });
    }
    // Callback and log address are withdrawn before logDaemon_ is released, so the logger isn't
    // left with an address that is gone. The base fixture goes down last, mirroring SetUp.
    void TearDown() override {
        ObjMapRelease(&goMedMgrCallbacks);
        LogSetSendCallback(nullptr);
        LogUnsetAddress();
        ObjRelease(&logDaemon_);
        MedDevSvcSetPrivilegeCheck(nullptr);
        RestoreTest::TearDown();
    }

    /* queue - a request at the end of the queue; the queue holds it */
    MedMgrRequestO* queue(int32_t number, int32_t kind, int32_t status, int32_t priority, uint32_t job = 0) {
        MedMgrRequestO* r = QueueRequest(number, kind, status, priority);
        MedMgrMediaRequestO* d = nullptr;
        ObjCreate(&d, MedMgrMediaRequestO, MEDMGR_MEDIA_REQUEST_MAGIC, MEDMGR_MEDIA_REQUEST_FORMAT,
                  MemGetDefaultPoolId());
        // Job 0 means no job: the session id is made invalid, and the list text then leaves out
        // "for job". Request 14 below is queued that way and reads "Restore Request 14, Priority
        // 50", while job 34 gives "Backup Request 12 for job 34".
        if (job != 0)
            UniqueCreateSessionId(&d->sessionId, job, 1, 1);
        else
            UniqueInvalidate(&d->sessionId);
        r->details = d;
        ListPushLastItemInternal(goMedMgrRequestQueue, reinterpret_cast<void**>(&r));
        // The push gets the address of r, so the request is read back from the queue's tail
        // instead of through r. Callers may watch its fields but must not release it.
        return static_cast<MedMgrRequestO*>(goMedMgrRequestQueue->last->item);
    }

    // Builds the node the way the list sends it to the GUI: the request class, with the request
    // number in an integer object. The number need not exist in the queue, which is how the 999
    // cases are made.
    static GuiTreeDataO* requestNode(int32_t number) {
        ObjIntegerO* n = nullptr;
        ObjCreate(&n, ObjIntegerO, OBJ_INTEGER_MAGIC, OBJ_INTEGER_FORMAT, MemGetDefaultPoolId());
        n->value = number;
        return node(MEDQUEUE_TYPE_REQUEST, "request", n);
    }

    /* act - the action on request number's node: "title|text" of a message screen, "node sN"
     * for an update of the node, else the type answered */
    std::string act(int32_t action, int32_t number) {
        // Earlier answers have to go first, because the count below must cover this action alone.
        ClearAnswers();
        MsgMessageO* m = request(action, {}, nullptr);
        static_cast<MedMgrDoActionO*>(m->body)->node = requestNode(number);
        MedMethodDoAction(m, static_cast<MedMgrDoActionO*>(m->body));
        ObjRelease(&m);
        // No answer, or more than one, becomes a string of its own. The caller's comparison then
        // fails with the count shown, and Answers()[0] isn't read from an empty list.
        if (Answers().size() != 1)
            return "answers " + std::to_string(Answers().size());
        Answer& a = Answers()[0];
        // The number after "s" is the integer of the updated entry: 1 for a request on hold, 0
        // otherwise, so a successful hold reads "node s1".
        if (a.type == PLUGIN_UPDATE_TREE_MSG) {
            auto* u = static_cast<PluginUpdateTreeO*>(a.body);
            auto* d = static_cast<GuiTreeDataO*>(u->tree->first->object);
            return "node s" + std::to_string(d->integer);
        }
        // Only a disposable screen whose first item is a label counts as a message screen. The
        // status screen has the same message type but opens with something else, so it falls
        // through to "type N".
        if (a.type == PLUGIN_DISPLAY_DISPOSABLE_SCREEN_MSG && ObjCheckType(a.body, PLG_SCREEN_MAGIC)) {
            auto* screen = static_cast<PlgScreenO*>(a.body);
            auto* first = static_cast<ScreenItemO*>(screen->tree->first->object);
            if (first->type == PLG_ITEM_LABEL)
                return std::string(hv::orNull(screen->title)) + "|" +
                       hv::orNull(static_cast<LabelO*>(first->typePart)->text);
        }
        return "type " + std::to_string(a.type);
    }

    /* answer - the priority screen's answer, OK or Cancel pressed, with the number typed */
    void answer(int32_t tag, int32_t priority) {
        // An ASSERT in a helper leaves only the helper. The test itself carries on, and its later
        // expectations then fail as well.
        ASSERT_EQ(Answers().size(), 1u);
        auto* screen = static_cast<PlgScreenO*>(Answers()[0].body);
        TreeNodeO* input = PlgGetScreenTreeNodeFromUserTag(screen->tree, MEDQUEUE_TAG_PRIORITY);
        ASSERT_NE(input, nullptr);
        // The typed number goes straight into the input of the screen that was answered, and that
        // same tree is sent back, as if the GUI had returned it filled in.
        static_cast<NumericInputWithRangeO*>(static_cast<ScreenItemO*>(input->object)->typePart)->value =
            priority;
        PluginScreenCallbackO* body = nullptr;
        ObjCreate(&body, PluginScreenCallbackO, PLUGIN_SCREEN_CALLBACK_MAGIC, PLUGIN_SCREEN_CALLBACK_FORMAT,
                  MemGetDefaultPoolId());
        TreeNodeO* pressed = PlgGetScreenTreeNodeFromUserTag(screen->tree, tag);
        ASSERT_NE(pressed, nullptr);
        // The callback names the pressed button by its screen id, so the tag is used only to find
        // the button.
        body->id = static_cast<ScreenItemO*>(pressed->object)->id;
        body->tree = screen->tree;
        // The stored answer and the callback body now both point to the tree, so the body needs a
        // reference of its own.
        ObjIncRefCount(screen->tree);
        screenCallback(body);
    }

    // Request numbers from the head of the queue to its tail, for comparing a whole order at once.
    static std::vector<int32_t> order() {
        std::vector<int32_t> out;
        for (ListNodeO* n = goMedMgrRequestQueue->first; n != nullptr; n = n->next)
            out.push_back(static_cast<MedMgrRequestO*>(n->item)->requestId);
        return out;
    }

    // True when one record has this id and contains the text anywhere. It looks through all
    // records since SetUp, not only those of the last action.
    static bool logged(int32_t id, const std::string& text) {
        for (auto& [i, t] : Logged())
            if (i == id && t.find(text) != std::string::npos)
                return true;
        return false;
    }

    MsgAddressO* logDaemon_ = nullptr;
};

// Four requests cover the variants of the text: with and without a job, priority 0 shown as
// Background, and status 11 as the only one that sets the entry's integer to 1.
TEST_F(QueueOpsTest, TheListShowsEveryRequestInQueueOrderWithItsText) {
    queue(12, 1, 1, 30, 34);
    queue(13, 2, 1, 0, 35);
    queue(14, 0, 11, 50);
    queue(15, 0, 6, 60, 36);
    ClearAnswers();
    MsgMessageO* m = request(21, {}, nullptr);
    MedMethodDoAction(m, static_cast<MedMgrDoActionO*>(m->body));
    ObjRelease(&m);
    ASSERT_EQ(Answers().size(), 1u);
    auto* u = static_cast<PluginUpdateTreeO*>(Answers()[0].body);
    EXPECT_EQ(u->action, 2);
    ASSERT_TRUE(ObjCheckType(u->node, OBJ_INTEGER_MAGIC));
    // The list carries the current change count, the same counter that the tests below expect to
    // move on a hold or a new priority.
    EXPECT_EQ(static_cast<ObjIntegerO*>(u->node)->value, glMedMgrRequestCookie);
    std::vector<std::string> texts;
    for (TreeNodeO* n = u->tree->first; n != nullptr; n = n->next) {
        auto* d = static_cast<GuiTreeDataO*>(n->object);
        EXPECT_EQ(d->view.value, MEDQUEUE_TYPE_REQUEST);
        // The list is flat, so a request entry has no children.
        EXPECT_EQ(n->firstChild, nullptr);
        texts.push_back(std::string(hv::orNull(d->view.text)) + " s" + std::to_string(d->integer) + " #" +
                        std::to_string(static_cast<ObjIntegerO*>(d->object2)->value));
    }
    EXPECT_EQ(texts,
              (std::vector<std::string>{
                  "Backup Request 12 for job 34, Priority 30, Status Queued s0 #12",
                  "Label Request 13, Priority Background, Status Queued s0 #13",
                  "Restore Request 14, Priority 50, Status On Hold s1 #14",
                  "Restore Request 15 for job 36, Priority 60, Status No Suitable Drive Available s0 #15",
              }));

    /* a node path is not expected: an empty tree with action 0 */
    ClearAnswers();
    m = request(21, {"somewhere"}, nullptr);
    MedMethodDoAction(m, static_cast<MedMgrDoActionO*>(m->body));
    ObjRelease(&m);
    ASSERT_EQ(Answers().size(), 1u);
    u = static_cast<PluginUpdateTreeO*>(Answers()[0].body);
    EXPECT_EQ(u->action, 0);
    EXPECT_EQ(u->tree->first, nullptr);
}

// Runs the table of states first, then one request through hold, second hold, release and second
// release, and finally missing requests and a refused privilege.
TEST_F(QueueOpsTest, HoldAndReleaseFollowTheRequestsState) {
    const std::string hold = "Put Media Request On Hold|", release = "Take Media Request Off Hold|";
    struct Case {
        int32_t status;
        std::string held;    /* the hold's answer */
        int32_t statusAfter; /* after the hold */
    } cases[] = {
        {1, "node s1", 11},
        {6, "node s1", 11},
        {9, "node s1", 11},
        {2, hold + "Cannot put an active request on hold", 2},
        {10, hold + "Cannot put an active request on hold", 10},
        {11, hold + "Media request already on hold", 11},
        {0, hold + "Cannot put a media request in unknown state on hold ", 0},
        {12, hold + "Cannot put a media request in unknown state on hold ", 12},
    };
    // Requests of earlier cases stay in the queue, and act finds a request by its number, so each
    // case takes a fresh one: 100, 101 and so on.
    int32_t number = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        MedMgrRequestO* r = queue(number, 1, c.status, 30);
        // Read after the request is queued, so that only the hold itself can account for a
        // difference.
        int32_t cookie = glMedMgrRequestCookie;
        EXPECT_EQ(act(72, number), c.held);
        EXPECT_EQ(r->status, c.statusAfter);
        EXPECT_EQ(glMedMgrRequestCookie != cookie, c.held == "node s1")
            << "the change count moves on a change only";
        number++;
    }
    EXPECT_TRUE(logged(100353, "User put Media Request 100 on hold"));

    /* held twice: the second is refused; release takes any held request back to Queued */
    MedMgrRequestO* r = queue(200, 0, 7, 30);
    // The request starts in status 7, yet the release below takes it to 1: the status from before
    // the hold isn't restored.
    EXPECT_EQ(act(72, 200), "node s1");
    EXPECT_EQ(act(72, 200), hold + "Media request already on hold");
    // Cleared by hand, so that the 1 expected below can only come from the release.
    gbMedMgrStateChange = 0;
    EXPECT_EQ(act(73, 200), "node s0");
    EXPECT_EQ(r->status, 1);
    EXPECT_EQ(gbMedMgrStateChange, 1) << "the queue is looked at again";
    EXPECT_TRUE(logged(100354, "User took Media Request 200 off hold"));
    EXPECT_EQ(act(73, 200), release + "Request is not on hold");

    /* gone, malformed or refused */
    EXPECT_EQ(act(72, 999), hold + "Media request no longer present");
    EXPECT_EQ(act(73, 999), release + "Media request no longer present");
    EXPECT_EQ(act(70, 999), "Media Request Status|Media request nolonger present");
    // From here the request exists and only the privilege is missing. All three actions must
    // answer with their own title, and the status must stay 1.
    gAdmitted = false;
    EXPECT_EQ(act(72, 200), hold + "Permission denied");
    EXPECT_EQ(act(73, 200), release + "Permission denied");
    EXPECT_EQ(act(74, 200), "Set Request Priority|Permission denied");
    EXPECT_EQ(r->status, 1);
}

// Status 3 must appear as "Waiting for Device". The screen's first item isn't a message label, so
// act reports the bare type and the pages are read separately.
TEST_F(QueueOpsTest, ARequestsStatusScreenShowsItsDetails) {
    queue(12, 1, 3, 30, 34);
    EXPECT_EQ(act(70, 12), "type " + std::to_string(PLUGIN_DISPLAY_DISPOSABLE_SCREEN_MSG));
    auto* screen = static_cast<PlgScreenO*>(Answers()[0].body);
    EXPECT_STREQ(screen->title, "Media Request Status");
    infotest::Pages pages(screen);
    EXPECT_EQ(pages.buttons, (std::vector<std::string>{"        OK        "}));
    std::vector<std::string> expected{"Request", "12",     "Request type",
                                      "Backup",  "Status", "Waiting for Device"};
    // Guards the begin() + 6 below against running past the end. Labels after the first six are
    // left unchecked.
    ASSERT_GE(pages.labels.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(pages.labels.begin(), pages.labels.begin() + 6), expected);
}

TEST_F(QueueOpsTest, ANewPriorityMovesTheRequestInTheQueue) {
    queue(1, 1, 1, 20);
    queue(2, 1, 1, 50);
    queue(3, 1, 1, 50);
    queue(4, 1, 1, 0);
    // Held by pointer, because its place in the queue changes with each case while the request
    // object stays the same.
    MedMgrRequestO* moved =
        static_cast<MedMgrRequestO*>(goMedMgrRequestQueue->first->next->next->item); /* 3 */

    struct Case {
        int32_t typed;
        int32_t priority;
        std::vector<int32_t> order;
    } cases[] = {
        {10, 10, {3, 1, 2, 4}},   /* before every larger number */
        {50, 50, {1, 2, 4, 3}},   /* after the equal ones, and after the Background request */
        {0, 0, {1, 2, 4, 3}},     /* Background: at the end */
        {250, 100, {1, 2, 4, 3}}, /* beyond the range: its nearer end */
        {-5, 0, {1, 2, 4, 3}},
    };
    // Each case starts from the order the previous one left. Typing 10 takes request 3 to the
    // front, and 50 then has to carry it back past 1, 2 and 4.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // A new screen is asked for each time, since answer() fills in the screen held in
        // Answers()[0].
        ASSERT_EQ(act(74, 3), "type " + std::to_string(PLUGIN_DISPLAY_SCREEN_MSG));
        int32_t cookie = glMedMgrRequestCookie;
        answer(MEDMETHOD_TAG_OK, c.typed);
        EXPECT_EQ(moved->priority, c.priority);
        EXPECT_EQ(order(), c.order);
        // The change count moves even where the order stays as it was, as with 0 after 50.
        EXPECT_NE(glMedMgrRequestCookie, cookie);
    }
    EXPECT_TRUE(logged(100352, "User set media request 3 to priority 10"));

    /* Cancel changes nothing; an answer for a request that left the queue neither */
    ASSERT_EQ(act(74, 3), "type " + std::to_string(PLUGIN_DISPLAY_SCREEN_MSG));
    answer(MEDMETHOD_TAG_CANCEL, 5);
    EXPECT_EQ(moved->priority, 0);
    ASSERT_EQ(act(74, 3), "type " + std::to_string(PLUGIN_DISPLAY_SCREEN_MSG));
    ListNodeO* at = nullptr;
    ASSERT_EQ(ListFindNode(&at, goMedMgrRequestQueue, moved), 1);
    // The request leaves the queue while its priority screen is still open. The OK that follows
    // must find it gone and neither put it back nor disturb the others.
    ListRemoveItem(at);
    answer(MEDMETHOD_TAG_OK, 5);
    EXPECT_EQ(order(), (std::vector<int32_t>{1, 2, 4}));

    /* only an In Progress request is refused; one being validated may get a new priority */
    MedMgrRequestO* active = queue(5, 1, 2, 40);
    EXPECT_EQ(act(74, 5), "Set Request Priority|Cannot put an active request on hold");
    // Status 10 is refused by hold in the table above but not by a new priority, so the two
    // actions must not share one test for "active".
    active->status = 10;
    EXPECT_EQ(act(74, 5), "type " + std::to_string(PLUGIN_DISPLAY_SCREEN_MSG));
}

} // namespace
} // namespace medtest
