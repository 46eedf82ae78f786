/*
 * The GUI's action table and the waits for its answers: numbers without a handler, the
 * message and confirmation screens item by item, screen answers that no wait expects, and
 * a confirmation routine written as the action handlers write theirs (lock the node, ask,
 * free the lock however the wait ends): Cancel, OK, a reply object, the channel going down,
 * its changer going down, and a second operation on the same channel.
 */
#include <functional>

#include "medchgreply.h"
#include "medmethod.h"
#include "../../../tests/restorefixture.h"

namespace medtest {
namespace {

/* describe - one line per item of the screen's tree, in pre-order:
 * "KIND text [tag N] [act TYPE/self] [in PARENT] [sides ...]" where a side reads
 * SIDE:TYPE,VALUE,TARGET,OFFSET with the target as the index of the item it names. */
std::vector<std::string> describe(PlgScreenO* screen) {
    std::vector<std::string> out;
    std::vector<int32_t> ids;
    // Collects ids in the same order in which walk writes its lines, so an index here is also the
    // number of the line in the result.
    std::function<void(TreeNodeO*)> collect = [&](TreeNodeO* n) {
        for (; n != nullptr; n = n->next) {
            ids.push_back(static_cast<ScreenItemO*>(n->object)->id);
            collect(n->firstChild);
        }
    };
    collect(screen->tree->first);
    auto indexOf = [&](int32_t id) {
        // An id that is not on the screen shows as a question mark, so a wrong target fails the
        // comparison instead of stopping the test.
        auto at = std::find(ids.begin(), ids.end(), id);
        return at == ids.end() ? std::string("?") : std::to_string(at - ids.begin());
    };
    std::function<void(TreeNodeO*, int32_t)> walk = [&](TreeNodeO* n, int32_t parent) {
        for (; n != nullptr; n = n->next) {
            auto* item = static_cast<ScreenItemO*>(n->object);
            std::string line;
            switch (item->type) {
            case PLG_ITEM_LABEL:
                line = "L '" + std::string(hv::orNull(static_cast<LabelO*>(item->typePart)->text)) + "'";
                break;
            case PLG_ITEM_PUSH_BUTTON:
                line =
                    "B '" + std::string(hv::orNull(static_cast<PushButtonO*>(item->typePart)->label)) + "'";
                break;
            case PLG_ITEM_ROW_COL: {
                auto* rc = static_cast<int32_t*>(item->typePart);
                line = "RC " + std::to_string(rc[0]) + "," + std::to_string(rc[1]);
                break;
            }
            default:
                line = "? " + std::to_string(item->type);
            }
            if (item->userTag != 0)
                line += " tag " + std::to_string(item->userTag);
            for (ListNodeO* a = item->actions != nullptr ? item->actions->first : nullptr; a != nullptr;
                 a = a->next) {
                auto* act = static_cast<ActionO*>(a->item);
                // Self means that the action's code is the item's own id, which is how both
                // screens set up their buttons.
                line +=
                    " act " + std::to_string(act->type) + "/" + (act->code == item->id ? "self" : "other");
            }
            // Parent 0 stands for the top level and is left out of the line.
            if (parent != 0)
                line += " in " + indexOf(parent);
            if (item->position != nullptr)
                for (int side = 0; side < 4; ++side) {
                    auto* s = static_cast<AttachmentTypeO*>(item->position->sides[side]);
                    if (s == nullptr)
                        continue;
                    // Sides are printed from 1 and a missing target as a dash. The text 3:2,10,-,0
                    // is thus the third side with attachment type 2, value 10, no target and
                    // offset 0.
                    line += " " + std::to_string(side + 1) + ":" + std::to_string(s->type) + "," +
                            std::to_string(s->position) + "," + (s->target != 0 ? indexOf(s->target) : "-") +
                            "," + std::to_string(s->offset);
                }
            out.push_back(line);
            walk(n->firstChild, item->id);
        }
    };
    walk(screen->tree->first, 0);
    return out;
}

/* The confirmation routine of the test: counts its calls and frees the node's user lock as
 * every action handler's routine does. Its answers: tag 7 finishes with the mode below. */
struct Routine {
    // Counts each call, including a cancellation that the routine refuses; cancels counts only
    // those that it accepted.
    int calls = 0;
    int cancels = 0;
    // What the routine does on OK: just finish, give a text, give a reply object, or wait on.
    enum Mode { kClose, kText, kReply, kAgain } onOk = kClose;
};
// Global because a record holds a plain function pointer, which cannot carry a test's own state.
// SetUp resets it for each test.
Routine gRoutine;

TreeNodeO* nodeOf(MedMgrCallbackO* record) {
    return static_cast<TreeNodeO*>(record->node);
}

// Follows the contract of a waiting routine: no message means a cancellation, and every path that
// answers 1 has cleared the lock first.
int32_t confirmRoutine(MedMgrCallbackArgsT* a) {
    ++gRoutine.calls;
    TreeNodeO* node = nodeOf(a->record);
    if (a->message == nullptr) {
        // A changer that the node does not belong to is no reason to end the wait, so the lock
        // stays. Without a changer the channel itself is lost or taken over, and the wait always
        // ends.
        if (a->changer != nullptr && !MedUtilNodeIsChildOfNode(a->changer, node))
            return 0;
        ++gRoutine.cancels;
        MedDevTreeItem(node)->lLock = 0;
        return 1;
    }
    auto* answer = static_cast<PluginScreenCallbackO*>(a->message->body);
    if (answer->value == MEDMETHOD_TAG_OK && gRoutine.onOk == Routine::kAgain)
        return 0; /* it sent another screen and waits on */
    // Cleared before the tag is looked at, so that Cancel and OK both free the node.
    MedDevTreeItem(node)->lLock = 0;
    if (answer->value != MEDMETHOD_TAG_OK)
        return 1;
    if (gRoutine.onOk == Routine::kText) {
        // The caller's title is a pool string and must be freed before it is replaced. The text
        // starts as null and needs no such step.
        MemFree(a->title);
        *a->title = dup("Blank Media");
        *a->text = dup("Media no longer available");
    } else if (gRoutine.onOk == Routine::kReply) {
        // The routine hands over its only reference, and MedMethodHandleScreenCallback releases
        // the object after sending it.
        PluginUpdateTreeO* u = nullptr;
        ObjCreate(&u, PluginUpdateTreeO, PLUGIN_UPDATE_TREE_MAGIC, PLUGIN_UPDATE_TREE_FORMAT,
                  MemGetDefaultPoolId());
        u->tree = TreeNewFromPool(MemGetDefaultPoolId());
        *a->reply = u;
    }
    return 1;
}

class MethodTest : public RestoreTest {
protected:
    // The base fixture comes first, as the libraries are built on it. Two libraries, each with a
    // medium in slot 1, let a test show that ending a wait below one leaves the other alone.
    void SetUp() override {
        RestoreTest::SetUp();
        gRoutine = Routine{};
        libA_ = onlineLibrary("LIBA");
        libB_ = onlineLibrary("LIBB");
        mediaA_ = slotMedia(libA_, 1);
        mediaB_ = slotMedia(libB_, 1);
    }

    /* A message of the type from the GUI channel id, with the body (taken). */
    static MsgMessageO* onChannel(int32_t channel, int32_t type, void* body) {
        MsgMessageO* m = nullptr;
        MsgCreate(&m, MsgLocalAddress(), type, body);
        // Gives up the caller's reference, so a body passed in must not be used afterwards.
        ObjRelease(&body);
        ObjRelease(&m->source);
        // A positive number gives a channel address, with the number as its process id. Zero or
        // less gives a host address instead, for the test of an answer that came over no channel.
        if (channel > 0) {
            ObjCreate(&m->source, MsgAddressO, MSG_ADDRESS_MAGIC, MSG_ADDRESS_FORMAT, MemGetDefaultPoolId());
            m->source->processId = channel;
        } else {
            MsgCreateAddress(&m->source, "guihost", 77);
        }
        return m;
    }

    // The tag stands for the button pressed: the value is what a routine compares with
    // MEDMETHOD_TAG_OK.
    static MsgMessageO* answer(int32_t channel, int32_t tag) {
        PluginScreenCallbackO* body = nullptr;
        ObjCreate(&body, PluginScreenCallbackO, PLUGIN_SCREEN_CALLBACK_MAGIC, PLUGIN_SCREEN_CALLBACK_FORMAT,
                  MemGetDefaultPoolId());
        body->value = tag;
        return onChannel(channel, PLUGIN_SCREEN_CALLBACK_MSG, body);
    }

    /* An operation that asks first, as the handlers start one: lock, record, screen. */
    void ask(int32_t channel, TreeNodeO* node) {
        // The lock is set before the record is added, so the node is never waited on while
        // unlocked.
        MedDevTreeItem(node)->lLock = -2;
        MsgMessageO* m = onChannel(channel, PLUGIN_DO_ACTION_MSG, nullptr);
        MedMgrCallbackO* record = nullptr;
        ObjCreate(&record, MedMgrCallbackO, MEDMGR_CALLBACK_MAGIC, MEDMGR_CALLBACK_FORMAT,
                  MemGetDefaultPoolId());
        record->callback = confirmRoutine;
        record->requester = m->source;
        // The message and the record share one address object, so it needs a second reference
        // before both are released below.
        ObjIncRefCount(m->source);
        record->node = node;
        ObjIncRefCount(node);
        // ASSERT leaves only this helper when it fails; the calling test goes on and fails at its
        // later checks.
        ASSERT_EQ(MedMethodAddCallback(record), 1);
        ListO* lines = Strings({"Blank media MEDIA1?"});
        EXPECT_EQ(MedMethodSendConfirmScreen(record->requester, "Blank Media", lines), 1);
        ObjRelease(&lines);
        // The pending table has its own reference, so the record outlives this function.
        ObjRelease(&record);
        ObjRelease(&m);
    }

    /* Handles the screen answer; the types replied, in order. */
    std::vector<int32_t> handle(MsgMessageO* m) {
        ClearAnswers();
        // Goes through the dispatcher instead of calling the handler directly, so the routing of
        // the message type is tested as well.
        MedMgrDispatchMessage(m);
        ObjRelease(&m);
        std::vector<int32_t> types;
        for (Answer& a : Answers())
            types.push_back(a.type);
        return types;
    }

    // Gives the first answer of the type that really carries a screen, or null. The screen still
    // belongs to the recorded answer and must not be released by the test.
    PlgScreenO* screenOf(int32_t type) {
        for (Answer& a : Answers())
            if (a.type == type && ObjCheckType(a.body, PLG_SCREEN_MAGIC))
                return static_cast<PlgScreenO*>(a.body);
        return nullptr;
    }

    int32_t lock(TreeNodeO* n) { return MedDevTreeItem(n)->lLock; }
    int32_t waits() { return ObjMapSize(goMedMgrCallbacks); }

    TreeNodeO *libA_ = nullptr, *libB_ = nullptr, *mediaA_ = nullptr, *mediaB_ = nullptr;
};

TEST_F(MethodTest, NumbersWithoutAHandlerAndSearchAnswerWithTheirMessageScreen) {
    struct Case {
        int32_t action;
        const char* title;
        const char* text;
    };
    // The numbers lie around and between the rows of the table: -5 and 0 before the first, 20 in
    // the gap between 19 and 21, 118 after the last. Number 82 has a handler, but one that answers
    // with the same kind of screen.
    const Case cases[] = {
        {0, "Media Manager", "Unknown Method"},   {20, "Media Manager", "Unknown Method"},
        {118, "Media Manager", "Unknown Method"}, {-5, "Media Manager", "Unknown Method"},
        {82, "Search", "Index unavailable"},
    };
    for (const Case& c : cases) {
        ClearAnswers();
        MsgMessageO* m = request(c.action, {}, nullptr);
        MedMethodDoAction(m, static_cast<MedMgrDoActionO*>(m->body));
        ObjRelease(&m);
        ASSERT_EQ(Answers().size(), 1u) << c.action;
        PlgScreenO* screen = screenOf(PLUGIN_DISPLAY_DISPOSABLE_SCREEN_MSG);
        ASSERT_NE(screen, nullptr) << c.action;
        EXPECT_STREQ(screen->title, c.title) << c.action;
        EXPECT_EQ(describe(screen),
                  (std::vector<std::string>{"L '" + std::string(c.text) + "' 1:1,0,-,0 3:2,10,-,0",
                                            "B ' OK ' act 8/self 1:1,0,-,0 3:3,0,0,20"}))
            << c.action;
    }
}

TEST_F(MethodTest, MessageAndConfirmationScreensAreLaidOutItemByItem) {
    ClearAnswers();
    MsgMessageO* m = request(0, {}, nullptr);
    EXPECT_EQ(MedMethodSendMessageScreen(m, "Title", "first", "second"), 1);
    EXPECT_EQ(MedMethodSendMessageScreen(m, nullptr, "first", nullptr), 0) << "no title: nothing";
    EXPECT_EQ(MedMethodSendMessageScreen(m, "Title", nullptr, nullptr), 0) << "no text: nothing";
    ObjRelease(&m);
    // Three calls and one answer: the two refused calls sent nothing at all.
    ASSERT_EQ(Answers().size(), 1u);
    /* The item tree's order is the screen library's; the attachments name the items. */
    EXPECT_EQ(describe(screenOf(PLUGIN_DISPLAY_DISPOSABLE_SCREEN_MSG)),
              (std::vector<std::string>{"L 'first' 1:1,0,-,0 3:2,10,-,0",
                                        "B ' OK ' act 8/self 1:1,0,-,0 3:3,0,2,20",
                                        "L 'second' 1:1,0,-,0 3:3,0,0,0"}));

    for (bool withLines : {true, false}) {
        ClearAnswers();
        // A plain host address is enough here, because sending the screen needs no channel; only
        // adding a wait does.
        MsgAddressO* gui = nullptr;
        MsgCreateAddress(&gui, "guihost", 5);
        ListO* lines = withLines ? Strings({"one", "two"}) : nullptr;
        EXPECT_EQ(MedMethodSendConfirmScreen(gui, "Confirm", lines), 1);
        ObjRelease(&lines);
        ObjRelease(&gui);
        PlgScreenO* screen = screenOf(PLUGIN_DISPLAY_SCREEN_MSG);
        ASSERT_NE(screen, nullptr) << "a screen sent, not a reply";
        EXPECT_STREQ(screen->title, "Confirm");
        std::vector<std::string> expected = {"RC 1,1 1:2,0,-,5 2:2,100,-,5 3:2,0,-,5"};
        if (withLines)
            expected.insert(expected.end(), {"L 'one' in 0", "L 'two' in 0"});
        std::string first = withLines ? "3" : "1";
        expected.insert(expected.end(),
                        {"RC 2,1 2:2,100,-,5 3:3,0,0,5", "B 'Cancel' tag 8 act 5/self in " + first,
                         "B '  OK  ' tag 7 act 5/self in " + first});
        EXPECT_EQ(describe(screen), expected);
    }
}

TEST_F(MethodTest, AScreenAnswerNoWaitExpectsIsClosedAndExplained) {
    struct Case {
        int32_t channel;
        int32_t type;
        const char* text;
    };
    // Channel 9 has no wait, and the two answer types must be treated alike. Channel 0 makes a
    // host address, which is refused before the table is searched.
    const Case cases[] = {
        {9, PLUGIN_SCREEN_CALLBACK_MSG, "Callback from unknown source"},
        {9, PLUGIN_STANZA_SCREEN_CALLBACK_MSG, "Callback from unknown source"},
        {0, PLUGIN_SCREEN_CALLBACK_MSG, "Must use a message channel"},
    };
    ask(4, mediaA_); /* another channel's wait is left alone */
    for (const Case& c : cases) {
        MsgMessageO* m = answer(c.channel, MEDMETHOD_TAG_OK);
        // The helper builds only the first of the two types, so the type is set afterwards.
        m->type = c.type;
        EXPECT_EQ(handle(m), (std::vector<int32_t>{PLUGIN_CLOSE_SCREEN_KEEP_CONNECTION_MSG,
                                                   PLUGIN_DISPLAY_DISPOSABLE_SCREEN_MSG}));
        PlgScreenO* screen = screenOf(PLUGIN_DISPLAY_DISPOSABLE_SCREEN_MSG);
        EXPECT_STREQ(screen->title, "Unknown Callback");
        EXPECT_EQ(describe(screen).front(), "L '" + std::string(c.text) + "' 1:1,0,-,0 3:2,10,-,0");
    }
    // Even with a wait pending on channel 4, no routine ran, and both the wait and its lock are as
    // they were.
    EXPECT_EQ(gRoutine.calls, 0);
    EXPECT_EQ(waits(), 1);
    EXPECT_EQ(lock(mediaA_), -2);
}

TEST_F(MethodTest, AnAnsweredConfirmationFreesItsLockAndRepliesAsItsRoutineSays) {
    struct Case {
        const char* name;
        int32_t tag;
        Routine::Mode onOk;
        std::vector<int32_t> replies;
        bool waitsOn;
    };
    // Each row pairs a button and a routine mode with the exact messages expected, in order. The
    // last row expects no messages, because a routine that waits on is taken to have sent its own
    // screen.
    const Case cases[] = {
        {"Cancel", MEDMETHOD_TAG_CANCEL, Routine::kClose, {PLUGIN_CLOSE_SCREEN_MSG}, false},
        {"OK, nothing to show", MEDMETHOD_TAG_OK, Routine::kClose, {PLUGIN_CLOSE_SCREEN_MSG}, false},
        {"OK with a text",
         MEDMETHOD_TAG_OK,
         Routine::kText,
         {PLUGIN_CLOSE_SCREEN_KEEP_CONNECTION_MSG, PLUGIN_DISPLAY_DISPOSABLE_SCREEN_MSG},
         false},
        {"OK with a tree",
         MEDMETHOD_TAG_OK,
         Routine::kReply,
         {PLUGIN_CLOSE_SCREEN_KEEP_CONNECTION_MSG, PLUGIN_UPDATE_TREE_MSG},
         false},
        {"OK, another screen", MEDMETHOD_TAG_OK, Routine::kAgain, {}, true},
    };
    for (const Case& c : cases) {
        // Starts each case with an empty table, so that the counts of waits below concern this
        // case only.
        if (waits() != 0)
            ObjMapReleaseEntries(goMedMgrCallbacks);
        gRoutine = Routine{};
        gRoutine.onOk = c.onOk;
        ask(6, mediaA_);
        EXPECT_EQ(lock(mediaA_), -2) << c.name;
        EXPECT_EQ(waits(), 1) << c.name;
        EXPECT_EQ(handle(answer(6, c.tag)), c.replies) << c.name;
        EXPECT_EQ(gRoutine.calls, 1) << c.name;
        EXPECT_EQ(waits(), c.waitsOn ? 1 : 0) << c.name;
        // Lock and wait must go together: both remain when the routine waits on, and both are gone
        // otherwise.
        EXPECT_EQ(lock(mediaA_), c.waitsOn ? -2 : 0) << c.name;
        if (c.onOk == Routine::kText) {
            PlgScreenO* screen = screenOf(PLUGIN_DISPLAY_DISPOSABLE_SCREEN_MSG);
            EXPECT_STREQ(screen->title, "Blank Media");
            EXPECT_EQ(describe(screen).front(), "L 'Media no longer available' 1:1,0,-,0 3:2,10,-,0");
        }
    }
    /* A late answer after the wait ended changes nothing. */
    ObjMapReleaseEntries(goMedMgrCallbacks);
    // The entry left by the last case was dropped from the table without an answer, so its lock is
    // cleared by hand.
    MedDevTreeItem(mediaA_)->lLock = 0;
    gRoutine = Routine{};
    // With the table empty, the answer takes the refusal path, whose first message is the close
    // that keeps the connection. The routine must not run again.
    EXPECT_EQ(handle(answer(6, MEDMETHOD_TAG_OK)).front(), PLUGIN_CLOSE_SCREEN_KEEP_CONNECTION_MSG);
    EXPECT_EQ(gRoutine.calls, 0);
}

TEST_F(MethodTest, AWaitEndsWithItsChannelItsChangerOrTheNextOperationOnItsChannel) {
    /* The GUI closes its connection: the routine is told, the lock goes with the record. */
    ask(6, mediaA_);
    ask(7, mediaB_);
    // Only the source matters to the wait, so the message has no body.
    MsgMessageO* down = onChannel(6, MSG_CHANNEL_DOWN_MSG, nullptr);
    MedMgrDispatchMessage(down);
    ObjRelease(&down);
    EXPECT_EQ(gRoutine.cancels, 1);
    EXPECT_EQ(lock(mediaA_), 0);
    EXPECT_EQ(waits(), 1);
    EXPECT_EQ(lock(mediaB_), -2) << "another channel's wait stays";

    /* A changer going down drops only the waits below it, however many. */
    TreeNodeO* second = slotMedia(libA_, 2);
    ask(6, mediaA_);
    ask(8, second);
    gRoutine = Routine{};
    // Three waits are pending here, on channels 6, 7 and 8. Those on 6 and 8 are about media in
    // LIBA and end; the one on 7 is about LIBB, and its routine would refuse this changer.
    MedMgrWithdrawChangerCallbacks(libA_);
    EXPECT_EQ(gRoutine.cancels, 2);
    EXPECT_EQ(lock(mediaA_), 0);
    EXPECT_EQ(lock(second), 0);
    EXPECT_EQ(waits(), 1);
    EXPECT_EQ(lock(mediaB_), -2);

    /* A second operation on channel 7: the first one's node is not left locked. */
    gRoutine = Routine{};
    // MedMethodAddCallback finds the wait on mediaB_ under channel 7, cancels it without a changer
    // and then inserts the new record. One cancellation is therefore counted and one wait remains,
    // now about the second medium.
    ask(7, second);
    EXPECT_EQ(gRoutine.cancels, 1);
    EXPECT_EQ(lock(mediaB_), 0);
    EXPECT_EQ(lock(second), -2);
    EXPECT_EQ(waits(), 1);
    // The new wait has to work like any other after the takeover: Cancel closes the screen, frees
    // the lock and empties the table.
    EXPECT_EQ(handle(answer(7, MEDMETHOD_TAG_CANCEL)), (std::vector<int32_t>{PLUGIN_CLOSE_SCREEN_MSG}));
    EXPECT_EQ(lock(second), 0);
    EXPECT_EQ(waits(), 0);
}

} // namespace
} // namespace medtest
