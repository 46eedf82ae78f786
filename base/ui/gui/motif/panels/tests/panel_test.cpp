// Tree panels on an Xvfb of the case's own, their replies handed in as the request machinery
// hands them: a tree update shown and its window unbusied once at the final reply, replies for
// another view or server refused, a reply after its panel was destroyed dropped, a newer panel
// on the same index taking only its own view of its own server, and a list panel made at its
// first replace with its column settings restored once.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <Xm/Form.h>
#include <Xm/MessageB.h>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "core/tree.h"
#include "guiactions.h"
#include "guipanel.h"
#include "guireply.h"
#include "guitreeupd.h"
#include "coretest.h"
#include "hvtest.h"
#include "messages/plgaction.h"
#include "plugin/plggui.h"
#include "plugin/plgpath.h"
#include "scheduler/schedgui.h"
#include "xctltest.h"

namespace {

// The view that most panels here are made for. The replies meant to be refused carry 1000008, and
// the newer panel uses 1000030, so a match on the view can't happen by chance.
constexpr int32_t kView = 1000029;

// Appends a named node as the last child of parent, or as a root of tree when parent is null; tree
// isn't read when a parent is given. The local reference to the data is released once the node has
// been added, so the returned node lives with the tree. object2 is stored as given, with no count
// taken here, and the callers don't release it afterwards.
TreeNodeO* add(TreeO* tree, TreeNodeO* parent, const char* name, void* object2 = nullptr) {
    GuiTreeDataO* d = nullptr;
    ObjCreate(&d, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId());
    d->view.value = 2;
    d->view.text = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    d->selection = 1;
    d->object2 = object2;
    TreeNodeO* node = parent != nullptr ? TreeAddItem(d, parent, TREE_LAST_CHILD) : TreeAddRootItem(d, tree);
    ObjRelease(&d);
    return node;
}

// Flattens a sibling chain into text: siblings are joined by spaces and children follow their
// parent in brackets. A root m1 with children c1 and c2 gives "m1[c1 c2]", and a null first node
// gives "".
std::string names(TreeNodeO* first) {
    std::string out;
    for (TreeNodeO* at = first; at != nullptr; at = at->next) {
        out += (out.empty() ? "" : " ") + std::string(static_cast<GuiTreeDataO*>(at->object)->view.text);
        if (at->firstChild != nullptr)
            out += "[" + names(at->firstChild) + "]";
    }
    return out;
}

// Counts the calls of Updated. It is a global because the callback is a plain function with no
// access to the fixture, so SetUp has to zero it for each test.
int updates = 0;
void Updated(void*, void*, void*) {
    updates++;
}

class Panels : public hvtest::CoreTest, public XScreen {
protected:
    // The tests look for trace lines, so the level is set in the constructor, which googletest
    // runs before SetUp.
    Panels() {
        traceLevel_ = TRACE_LIBVERBOSE;
        checkBlocks_ = false; /* Motif's and the kinds' first uses stay */
    }
    /* Kind templates are made on first use and stay: make them before any test counts objects. */
    static void SetUpTestSuite() {
        // Runs once, before the first test and without a screen, which is why the panels below are
        // made with null widgets.
        TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
        add(tree, nullptr, "warm");
        GuiAsyncReturnO* r = reply(PLUGIN_UPDATE_TREE_MSG, 0, kView, "m1", 2, tree);
        ObjRelease(&r);
        // reply makes the reply, request, action and update kinds but not this one, so it is made
        // and dropped on its own.
        void* info = ObjNewInternal(sizeof(GuiPrivateInfoO), GUI_PRIVATE_INFO_MAGIC, GUI_PRIVATE_INFO_FORMAT,
                                    nullptr, MemGetDefaultPoolId());
        ObjRelease(&info);
        ObjRelease(&tree);
        /* The reply handling's process-wide lists are made at its first reply, and stay. */
        GuiCheckFinalReply(PLUGIN_UPDATE_TREE_MSG, 5);
        /* So is the tree panel list, which keeps its entries for reuse. */
        GuiTreePanel* first = GuiTreePanelCreateAsList(nullptr, kView, nullptr, "m1", nullptr, nullptr,
                                                       nullptr, 0, "warm", nullptr, 0, nullptr, 0);
        // Made while the first still exists, so the panel list has to hold two entries at once.
        GuiTreePanel* second = GuiTreePanelCreateAsList(nullptr, kView, nullptr, "m1", nullptr, nullptr,
                                                        nullptr, 0, "warm", nullptr, 0, nullptr, 0);
        GuiTreePanelDestroy(&second);
        GuiTreePanelDestroy(&first);
    }
    void SetUp() override {
        hvtest::CoreTest::SetUp();
        OpenScreen();
        // Made under top before Realize, so that the form is realized together with its shell. The
        // tests use it as the parent of their panels.
        form_ =
            XtVaCreateManagedWidget("screen", xmFormWidgetClass, top, XmNwidth, 525, XmNheight, 400, nullptr);
        Realize();
        updates = 0;
    }
    // Undoes SetUp in reverse: the screen goes before the base class finishes its own teardown.
    void TearDown() override {
        CloseScreen();
        hvtest::CoreTest::TearDown();
    }

    /* reply - a reply of a type to a request of a panel index, view and server */
    static GuiAsyncReturnO* reply(int32_t type, int32_t index, int32_t view, const char* server,
                                  int32_t action, TreeO* tree, int32_t job = 5) {
        // Builds the whole chain a panel looks at: the reply holds the request, which holds the
        // action sent, the context and the address. The inner objects are handed to their holders
        // without an extra count, so the caller has just the returned reply to release.
        auto* r = static_cast<GuiAsyncReturnO*>(
            ObjNewInternal(sizeof(GuiAsyncReturnO), GUI_ASYNC_RETURN_MAGIC, GUI_ASYNC_RETURN_FORMAT, nullptr,
                           MemGetDefaultPoolId()));
        auto* request = static_cast<GuiAsyncRequestO*>(
            ObjNewInternal(sizeof(GuiAsyncRequestO), GUI_ASYNC_REQUEST_MAGIC, GUI_ASYNC_REQUEST_FORMAT,
                           nullptr, MemGetDefaultPoolId()));
        auto* sent = static_cast<PluginDoActionO*>(
            ObjNewInternal(sizeof(PluginDoActionO), PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT, nullptr,
                           MemGetDefaultPoolId()));
        auto* update = static_cast<PluginUpdateTreeO*>(
            ObjNewInternal(sizeof(PluginUpdateTreeO), PLUGIN_UPDATE_TREE_MAGIC, PLUGIN_UPDATE_TREE_FORMAT,
                           nullptr, MemGetDefaultPoolId()));
        // The view travels as the method of the action that was sent; the panel compares it with
        // its own view.
        sent->method = view;
        request->body = sent;
        // The panel index goes in the request's context as an integer object. It is the only link
        // from a reply to its panel, so a reply can outlive the panel it was meant for.
        request->context = ObjIntegerNew(index);
        FmanRequestPluginO* address = nullptr;
        ObjCreate(&address, FmanRequestPluginO, FMAN_REQUEST_PLUGIN_MAGIC, FMAN_REQUEST_PLUGIN_FORMAT,
                  MemGetDefaultPoolId());
        address->server = StrDuplicateIntoPool(server, MemGetDefaultPoolId());
        request->address = address;
        r->request = request;
        r->type = type;
        r->jobNumber = job;
        update->action = action;
        // Each reply takes its own reference to the tree, so one tree can serve many replies and
        // the test still releases its own reference at the end. With a null tree the update is
        // left without one.
        if (tree != nullptr && ObjIncRefCount(tree))
            update->tree = tree;
        r->body = update;
        return r;
    }
    // Hands the reply straight to the panel callback, with no event loop between, so the caller
    // can check the results on the next line. The reply is released here and must not be used
    // afterwards.
    static void send(GuiAsyncReturnO* r) {
        GuiTreePanelReplyCB(r);
        ObjRelease(&r);
    }

    Widget form_ = nullptr;
};

TEST_F(Panels, ATreePanelTakesItsOwnUpdatesAndDropsLateOnes) {
    int32_t busy = 1; /* the fill's request is out */
    Widget shell = top;
    GuiTreePanel* panel =
        GuiTreePanelCreate(form_, kView, nullptr, "m1", &shell, &busy, nullptr, 0, "Clients", nullptr);
    ASSERT_NE(panel, nullptr);
    // Kept apart from the panel, because GuiTreePanelDestroy nulls the pointer and the late reply
    // still needs the index.
    const int32_t index = panel->index;
    EXPECT_GE(index, 1);
    GuiTreePanelSetUpdateCallback(panel, Updated);
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    TreeNodeO* srv = add(tree, nullptr, "m1");
    add(tree, srv, "c1");
    add(tree, srv, "c2");

    /* Another view, another server: refused, nothing shown, the callback not called. */
    send(reply(PLUGIN_UPDATE_TREE_KEEP_CONNECTION_MSG, index, 1000008, "m1", 2, tree));
    // Right view but wrong server, so this one gets past the view check and is refused by the
    // server check.
    send(reply(PLUGIN_UPDATE_TREE_KEEP_CONNECTION_MSG, index, kView, "m2", 2, tree));
    EXPECT_TRUE(hvtest::Traced("Update tree message for wrong view"));
    EXPECT_TRUE(hvtest::Traced("received tree update but server has changed"));
    // The display tree exists from the start but has no nodes yet, hence the empty text.
    EXPECT_EQ(names(GuiTreePanelGetDisplayTree(panel)->first), "");
    EXPECT_EQ(updates, 0);
    EXPECT_EQ(busy, 1) << "intermediate replies leave the window busy";

    /* Its own update, final: shown, the callback called, the window unbusied once. */
    send(reply(PLUGIN_UPDATE_TREE_MSG, index, kView, "m1", 2, tree));
    EXPECT_EQ(names(GuiTreePanelGetDisplayTree(panel)->first), "m1[c1 c2]");
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(busy, 0);

    /* Destroyed: a late reply finds no panel. */
    GuiTreePanelDestroy(&panel);
    EXPECT_EQ(panel, nullptr);
    send(reply(PLUGIN_UPDATE_TREE_MSG, index, kView, "m1", 2, tree));
    EXPECT_TRUE(hvtest::Traced("Got invalid tree panel, but could be refresh after screen closed"));
    EXPECT_EQ(updates, 1);

    /* A newer panel on the same index, of another view: the old view's update is refused; its
       own view of the same server is taken. */
    GuiTreePanel* newer =
        GuiTreePanelCreate(form_, 1000030, nullptr, "m1", &shell, &busy, nullptr, 0, "Devices", nullptr);
    ASSERT_NE(newer, nullptr);
    ASSERT_EQ(newer->index, index) << "indexes are reused";
    // The first panel already traced the same "wrong view" text; without clearing it, the next
    // check would pass on the old line.
    hvtest::TracedLines().clear();
    send(reply(PLUGIN_UPDATE_TREE_MSG, index, kView, "m1", 2, tree));
    EXPECT_TRUE(hvtest::Traced("Update tree message for wrong view"));
    EXPECT_EQ(names(GuiTreePanelGetDisplayTree(newer)->first), "");
    send(reply(PLUGIN_UPDATE_TREE_MSG, index, 1000030, "m1", 2, tree));
    EXPECT_EQ(names(GuiTreePanelGetDisplayTree(newer)->first), "m1[c1 c2]");
    EXPECT_EQ(busy, 0) << "the busy word never goes below 0";

    /* The timer queries and a refresh before any default method. */
    EXPECT_EQ(GuiTreePanelIsTimerOn(nullptr), 0);
    EXPECT_EQ(GuiTreePanelIsTimerOn(newer), 0);
    GuiTreePanelSetTimer(newer, 100000);
    EXPECT_EQ(GuiTreePanelIsTimerOn(newer), 1);
    GuiTreePanelRefreshNow(newer);
    GuiTreePanelStopTimer(newer);
    EXPECT_EQ(GuiTreePanelIsTimerOn(newer), 0);
    GuiTreePanelDestroy(&newer);
    // A null argument, not a pointer to a null panel: it is traced and otherwise ignored.
    GuiTreePanelDestroy(nullptr);
    EXPECT_TRUE(hvtest::Traced("Attempt to destroy null tree panel"));
    ObjRelease(&tree);
}

TEST_F(Panels, AListPanelIsMadeAtItsFirstReplaceWithItsColumnSettingsOnce) {
    hvtest::TempHome home;
    const std::string columns = home.file("columns");
    {
        std::ofstream out(columns);
        // 77 differs from the 50 in the column definition below, so the width found later shows
        // which of the two was used.
        out << "[Columns]\n  Width 0 = 77\n";
    }
    int32_t busy = 0;
    Widget shell = top;
    GuiTreePanel* panel = GuiTreePanelCreateAsList(form_, kView, nullptr, "m1", &shell, &busy, nullptr, 0,
                                                   "Jobs", nullptr, 0, nullptr, 1);
    ASSERT_NE(panel, nullptr);
    // Given before any reply arrives, since the file is read when the first replace makes the
    // list.
    GuiTreePanelHideColumns(panel, columns.c_str());
    GuiTreePanelSetUpdateCallback(panel, Updated);

    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    // The column definitions hang on the root node's object2, and each child node carries its row
    // in the same field.
    ListO* defs = ListNewFromPool(0, MemGetDefaultPoolId());
    GuiSchedColumnO* c = nullptr;
    ObjCreate(&c, GuiSchedColumnO, GUI_SCHED_COLUMN_MAGIC, GUI_SCHED_COLUMN_FORMAT, MemGetDefaultPoolId());
    c->width = 50;
    c->heading = StrDuplicateIntoPool("Name", MemGetDefaultPoolId());
    c->valueType = 1;
    ListAddLastItem(defs, c);
    ObjRelease(&c);
    TreeNodeO* root = add(tree, nullptr, "root", defs);
    for (const char* name : {"r1", "r2"}) {
        GuiSchedRowO* r = nullptr;
        ObjCreate(&r, GuiSchedRowO, GUI_SCHED_ROW_MAGIC, GUI_SCHED_ROW_FORMAT, MemGetDefaultPoolId());
        // One string per row, matching the single column defined above.
        r->columns = ListNewFromPool(0, MemGetDefaultPoolId());
        ObjStringO* s = ObjStringNew(name);
        ListAddLastItem(r->columns, s);
        ObjRelease(&s);
        add(tree, root, name, r);
    }

    // The list isn't made, yet the update still counts as taken: the callback runs and updates
    // becomes 1.
    send(reply(PLUGIN_UPDATE_TREE_MSG, panel->index, kView, "m1", 0, tree));
    EXPECT_EQ(panel->list, nullptr) << "action 0 makes no list";
    EXPECT_EQ(updates, 1);
    send(reply(PLUGIN_UPDATE_TREE_MSG, panel->index, kView, "m1", 5, tree));
    EXPECT_TRUE(hvtest::Traced("Got unexpected list update message"));
    EXPECT_EQ(updates, 1) << "an unexpected list update calls no callback";

    send(reply(PLUGIN_UPDATE_TREE_MSG, panel->index, kView, "m1", 3, tree));
    ASSERT_NE(panel->list, nullptr);
    // The rows are the root's children r1 and r2; the root itself, which carries the columns, is
    // not a row.
    EXPECT_EQ(GuiWizzyRowCount(panel->list), 2);
    EXPECT_EQ(GuiGetWizzyColumnWidth(panel->list, 0), 77) << "restored from the column file";
    // 120 is neither the definition's 50 nor the file's 77, so if the second replace reset or
    // restored the width, it would show.
    GuiSetWizzyColumnWidth(panel->list, 0, 120);
    send(reply(PLUGIN_UPDATE_TREE_MSG, panel->index, kView, "m1", 3, tree));
    EXPECT_EQ(GuiGetWizzyColumnWidth(panel->list, 0), 120) << "restored only when the list was made";
    // One call for action 0, none for action 5 and one for each of the two replaces: 1 + 0 + 2 =
    // 3.
    EXPECT_EQ(updates, 3);

    /* Destroying the panel saves its column settings to the file. */
    GuiTreePanelDestroy(&panel);
    std::ifstream in(columns);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(saved.find("Width 0 = 120"), std::string::npos) << saved;
    ObjRelease(&tree);
}

TEST_F(Panels, AMethodThatAsksForConfirmationSendsNothingWhenCancelled) {
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    TreeNodeO* node = add(tree, nullptr, "c1");
    ListO* nodes = ListNewFromPool(0, MemGetDefaultPoolId());
    ListAddLastItem(nodes, node);
    GuiAsyncRequestO* methods = nullptr;
    // The request is built from the selected nodes first; GuiDoPluginMethod then takes it together
    // with the chosen method.
    ASSERT_EQ(GuiBuildMethodRequest(&methods, nodes, kView, 1, 10, 10, 0, "m1", GuiTreePanelReplyCB), 1);
    PitMethodO* method = nullptr;
    ObjCreate(&method, PitMethodO, PIT_METHOD_MAGIC, PIT_METHOD_FORMAT, MemGetDefaultPoolId());
    method->name = StrDuplicateIntoPool("Delete Client", MemGetDefaultPoolId());
    // This flag makes GuiDoPluginMethod ask before it sends.
    method->confirm = 1;
    method->methodId = 7;
    int32_t busy = 0;
    // Returns 1 with the question still open: the answer arrives later through the event loop, so
    // busy must outlive this call.
    ASSERT_EQ(
        GuiDoPluginMethod(methods, method, "m1", GuiTreePanelReplyCB, nullptr, nullptr, top, &busy, nullptr),
        1);
    // The leading asterisk finds the box at any depth below top, whatever shells lie between.
    Widget box = XtNameToWidget(top, "*okCancelBox");
    ASSERT_NE(box, nullptr) << "the question is asked";
    // The box's parent is its dialog shell. The click below needs it on the screen, and that takes
    // some event handling after the call has returned.
    ASSERT_TRUE(Pump([&] { return Viewable(XtParent(box)); }));
    XmString message = nullptr;
    // Motif hands out a copy of the message string, so it is freed below with XmStringFree, and
    // the unparsed text with XtFree.
    XtVaGetValues(box, XmNmessageString, &message, nullptr);
    char* text = static_cast<char*>(
        XmStringUnparse(message, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
    // The method's name is put in lower case for the question: "Delete Client" is asked as "delete
    // client".
    EXPECT_STREQ(text,
                 "Are you sure you wish to perform the method \"delete client\" on the selected item(s)?");
    XtFree(text);
    XmStringFree(message);
    EXPECT_EQ(busy, 1) << "the box busies the window";
    Click(XmMessageBoxGetChild(box, XmDIALOG_CANCEL_BUTTON));
    // The box is looked up again by name, because the old widget pointer is no longer valid once
    // the box is destroyed.
    ASSERT_TRUE(Pump([&] { return XtNameToWidget(top, "*okCancelBox") == nullptr; }))
        << "Cancel closes the box";
    // The busy word has gone from 0 to 1 with the box and back to 0 with Cancel, so the window is
    // usable again.
    EXPECT_EQ(busy, 0);
    EXPECT_TRUE(hvtest::Traced("User cancelled the method"));
    ObjRelease(&method);
    ObjRelease(&methods);
    ObjRelease(&nodes);
    ObjRelease(&tree);
}

} // namespace
