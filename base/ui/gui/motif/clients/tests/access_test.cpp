// The user access control screens on an Xvfb of the case's own: the first opening pops up the
// screen the start-up made hidden, more openings make more up to five, a sixth is refused with
// its box, and a closed one comes back at the next opening; their replies, handed in as the
// request machinery hands them, fill the users tree only from the users view, refresh it
// after a user was added, and open a user's properties by the GUI's own action 31.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <Xm/MessageB.h>

#include "accesslayout.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "core/tree.h"
#include "coretest.h"
#include "guiaccess.h"
#include "guiactions.h"
#include "guireply.h"
#include "guiuserprops.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "messages/plgaction.h"
#include "plugin/plggui.h"
#include "plugin/plgpath.h"
#include "replykit.h"
#include "xctltest.h"

namespace {

using replykit::Pool;
using replykit::Reply;

/* User - a user node as the auditor sends it: its account, server and uid */
TreeNodeO* User(TreeO* tree, const char* account, int32_t uid, int32_t view = 1051001) {
    GuiTreeDataO* d = nullptr;
    ObjCreate(&d, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId());
    d->view.value = view;
    d->view.text = Pool(account);
    d->server = Pool("m1");
    d->object2 = ObjIntegerNew(uid);
    TreeNodeO* node = TreeAddRootItem(d, tree);
    ObjRelease(&d);
    return node;
}

std::string Names(TreeO* tree) {
    std::string out;
    for (TreeNodeO* at = tree != nullptr ? tree->first : nullptr; at != nullptr; at = at->next)
        out += (out.empty() ? "" : " ") + std::string(static_cast<GuiTreeDataO*>(at->object)->view.text);
    return out;
}

/* ActionRequest - an action request of a slot on a view, as the tree's refresh makes one */
GuiAsyncRequestO* ActionRequest(int32_t slot, int32_t view) {
    auto* request = static_cast<GuiAsyncRequestO*>(
        ObjNewInternal(sizeof(GuiAsyncRequestO), GUI_ASYNC_REQUEST_MAGIC, GUI_ASYNC_REQUEST_FORMAT, nullptr,
                       MemGetDefaultPoolId()));
    auto* sent = static_cast<PluginDoActionO*>(ObjNewInternal(sizeof(PluginDoActionO), PLUGIN_DO_ACTION_MAGIC,
                                                              PLUGIN_DO_ACTION_FORMAT, nullptr,
                                                              MemGetDefaultPoolId()));
    sent->method = view;
    request->body = sent;
    request->context = ObjIntegerNew(slot);
    request->callback = GuiAccessCtrlProcessResults;
    return request;
}

/* Update - a whole-tree update of the users */
PluginUpdateTreeO* Update(TreeO* tree) {
    return replykit::Update(2, tree);
}

void Send(GuiAsyncReturnO* r) {
    GuiAccessCtrlProcessResults(r);
    ObjRelease(&r);
}

class Access : public replykit::ScreenCase {
protected:
    void SetUp() override {
        ScreenCase::SetUp();
        GuiInitAccessCtrlMgmnt(top);
        GuiInitUserPropertiesMgmnt(top);
        objects_ = ObjCount(); /* the screen made hidden lives to the end of the process */
    }

    Widget Shell(int32_t slot) { return GuiAccessCtrlSlot(slot)->widgets[0]; }
};

TEST_F(Access, FiveScreensAtMostAndAClosedOneComesBack) {
    /* The start-up's screen is made hidden; the first opening pops it up and makes none. */
    GuiAccessScreenT* first = GuiAccessCtrlSlot(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->shown, 0);
    EXPECT_EQ(GuiAccessCtrlSlot(1), nullptr);
    EXPECT_EQ(GuiAccessCtrlShow(1, 0), 0);
    EXPECT_EQ(GuiAccessCtrlSlot(1), nullptr) << "the first opening made a second screen";
    ASSERT_TRUE(Pump([&] { return Viewable(Shell(0)); }));
    EXPECT_STREQ(XtName(first->users[4]), "ACTU_addUserButton");
    EXPECT_NE(first->holder, nullptr);

    /* Each opening while all are shown makes the next, up to five. */
    for (int32_t slot = 1; slot < GUI_ACCESS_SLOTS; slot++) {
        EXPECT_EQ(GuiAccessCtrlShow(1, 0), slot);
        ASSERT_NE(GuiAccessCtrlSlot(slot), nullptr);
        EXPECT_EQ(GuiAccessCtrlSlot(slot)->shown, 1);
    }
    ASSERT_TRUE(Pump([&] { return Viewable(Shell(4)); }));
    objects_ = ObjCount(); /* the five screens live to the end of the process */

    /* A sixth is refused over the last one's shell. */
    EXPECT_EQ(GuiAccessCtrlShow(1, 0), -1);
    Settle();
    std::vector<std::string> said = replykit::Messages(Shell(4));
    /* (Without servers in gui.cfg the fill of its combo has said so too.) */
    EXPECT_NE(std::find(said.begin(), said.end(), "Too many User Access screens open"), said.end());

    /* Close on the third one: the next opening pops that one up again, and only that one. */
    Widget close = GuiAccessCtrlSlot(2)->widgets[5];
    ASSERT_STREQ(XtName(close), "AC_menuCloseBut");
    XtCallCallbacks(close, XmNactivateCallback, nullptr);
    EXPECT_EQ(GuiAccessCtrlSlot(2)->shown, 0);
    ASSERT_TRUE(Pump([&] { return !Viewable(Shell(2)); }));
    EXPECT_EQ(GuiAccessCtrlShow(1, 0), 2);
    EXPECT_EQ(GuiAccessCtrlSlot(2)->shown, 1);
    EXPECT_TRUE(Pump([&] { return Viewable(Shell(2)); }));
    xs.Screenshot("guiaccess-five");

    /* Log off closes them all; they stay made. */
    GuiCloseAllUserAccessScreens();
    for (int32_t slot = 0; slot < GUI_ACCESS_SLOTS; slot++) {
        EXPECT_EQ(GuiAccessCtrlSlot(slot)->shown, 0) << slot;
        EXPECT_EQ(GuiAccessCtrlSlot(slot)->busy, 0) << slot;
    }
}

TEST_F(Access, TheUsersTreeTakesOnlyTheUsersViewAndEmptiesWhenAUserWasAdded) {
    ASSERT_EQ(GuiAccessCtrlShow(1, 0), 0);
    GuiAccessScreenT* s = GuiAccessCtrlSlot(0);
    TreeO* users = TreeNewFromPool(MemGetDefaultPoolId());
    User(users, "alice", 1004);
    User(users, "bob", 1005);

    /* Another view's update changes nothing; the final reply still unbusies the window. */
    s->busy = 1;
    GuiAsyncRequestO* other = ActionRequest(0, 1000029);
    Send(Reply(PLUGIN_UPDATE_TREE_MSG, other, Update(users)));
    EXPECT_TRUE(hvtest::Traced("Update tree message for unknown tree"));
    EXPECT_EQ(Names(GuiTreeHolderTree(s->holder)), "");
    EXPECT_EQ(s->busy, 0);

    /* The users view's update is shown. */
    s->busy = 1;
    GuiAsyncRequestO* own = ActionRequest(0, GUI_VIEW_USERS);
    Send(Reply(PLUGIN_UPDATE_TREE_MSG, own, Update(users)));
    EXPECT_TRUE(hvtest::Traced("Got a user tree update message"));
    EXPECT_EQ(Names(GuiTreeHolderTree(s->holder)), "bob alice");
    EXPECT_EQ(s->busy, 0);

    /* A reply for a slot never made finds no screen. */
    GuiAsyncRequestO* stray = ActionRequest(3, GUI_VIEW_USERS);
    Send(Reply(PLUGIN_UPDATE_TREE_MSG, stray, Update(users)));
    EXPECT_EQ(Names(GuiTreeHolderTree(s->holder)), "bob alice");

    /* The auditor's answer to Add User refreshes: the tree is emptied for the new fill. */
    GuiAsyncRequestO* add = ActionRequest(0, 0);
    Send(Reply(AUD_ADD_USER_RESPONSE_MSG, add, nullptr));
    EXPECT_EQ(Names(GuiTreeHolderTree(s->holder)), "");
    ObjRelease(&add);
    ObjRelease(&stray);
    ObjRelease(&own);
    ObjRelease(&other);
    ObjRelease(&users);
}

TEST_F(Access, TheGuisOwnActionOnAUserOpensItsPropertiesAndOthersAreOnlyTraced) {
    ASSERT_EQ(GuiAccessCtrlShow(1, 0), 0);
    TreeO* users = TreeNewFromPool(MemGetDefaultPoolId());
    TreeNodeO* carol = User(users, "carol", 1007);
    ListO* nodes = ListNewFromPool(0, MemGetDefaultPoolId());
    ListAddLastItem(nodes, carol);
    GuiAsyncRequestO* methods = nullptr;
    ASSERT_EQ(GuiBuildMethodRequest(&methods, nodes, GUI_VIEW_USERS, 0, 10, 10, 1, "m1",
                                    GuiAccessCtrlProcessResults),
              1);
    struct Case {
        int32_t id;
        const char* traced;
    };
    for (const Case& c : {Case{GUI_OWN_ACTION_USER_PROPERTIES, "Creating user properties screen"},
                          Case{7, "Gui got unknown Own Action : 7"}}) {
        SCOPED_TRACE(c.id);
        PitMethodO* method = nullptr;
        ObjCreate(&method, PitMethodO, PIT_METHOD_MAGIC, PIT_METHOD_FORMAT, MemGetDefaultPoolId());
        method->name = Pool("Properties");
        method->methodId = c.id;
        ObjCreate(&method->address, ProcAddressO, PROC_ADDRESS_MAGIC, PROC_ADDRESS_FORMAT,
                  MemGetDefaultPoolId());
        method->address->serviceName = Pool("GUI");
        hvtest::TracedLines().clear();
        ObjIncRefCount(method); /* kept past the reply, so that what the reply made is counted alone */
        int32_t before = ObjCount();
        Send(Reply(DBPLG_DEFAULT_METHOD_MSG, methods, method));
        EXPECT_TRUE(hvtest::Traced("The default method " + std::to_string(c.id) + " is for the GUI"));
        EXPECT_TRUE(hvtest::Traced(c.traced));
        if (c.id == GUI_OWN_ACTION_USER_PROPERTIES) {
            /* The properties of carol's account on carol's server, shown. */
            GuiUserPropsScreenT* props = GuiUserPropertiesScreen(0);
            ASSERT_NE(props, nullptr);
            EXPECT_STREQ(props->server, "m1");
            EXPECT_STREQ(props->user, "carol");
            EXPECT_EQ(props->uid, 1007);
            EXPECT_EQ(props->shown, 1);
            Settle();                        /* its window placed and shown */
            objects_ += ObjCount() - before; /* the screen lives to the end of the process */
        }
        ObjRelease(&method);
    }
    ObjRelease(&methods);
    ObjRelease(&nodes);
    ObjRelease(&users);
}

} // namespace
