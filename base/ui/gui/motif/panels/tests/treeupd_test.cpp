// Tree updates from plug-ins applied in-process to TREE objects through a recording tree
// control: each action of the table, the open state kept across a replace, the ticks kept by
// the selection merge, a selection carried back by the plug-in, and the private data given to
// received nodes. Trees are written as text, "name:state+" (+ open) with children in brackets.
#include <gtest/gtest.h>

#include <string>

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "core/tree.h"
#include "coretest.h"
#include "guitreeupd.h"
#include "hvtest.h"
#include "messages/plgaction.h"
#include "plugin/plggui.h"
#include "plugin/plgpath.h"

namespace {

// Applies tree updates of the kind a plug-in sends to small trees held in memory, and compares the
// outcome, written as text, with what the action should leave. The fixture owns three trees: the
// one shown inside a recording control, the screen's selection, and the fresh tree to send. Tests
// fill them with add, then apply packs the fresh tree and the target node into a reply and hands
// it to GuiApplyTreeUpdate along with the control's routines. Afterwards describe, the control's
// counters and the nodes' private data tell what happened. Tests that run through several cases
// empty or remake the trees between them.
GuiTreeDataO* dataOf(TreeNodeO* node) {
    return node != nullptr && ObjCheckType(node->object, GUI_TREE_DATA_MAGIC)
               ? static_cast<GuiTreeDataO*>(node->object)
               : nullptr;
}

/* add - a node as the last child of parent (the last top node when parent is null) */
TreeNodeO* add(TreeO* tree, TreeNodeO* parent, int32_t type, const char* name, bool open = false,
               int32_t state = 1) {
    // The node's data is made first and handed to the tree, with the type in view.value and the
    // tick state in selection. tree matters when parent is null; otherwise the node goes below
    // parent, whichever tree that is in.
    GuiTreeDataO* d = nullptr;
    ObjCreate(&d, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId());
    d->view.value = type;
    d->view.text = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    d->selection = state;
    // flag2 follows the state: 1 for states 2 and 3, otherwise 0, so a parent added with state 10
    // has it clear.
    d->flag2 = state == 2 || state == 3 ? 1 : 0;
    // Three cases, because an empty tree has no last node to add after: below a parent, after the
    // last top node, or as the first root.
    TreeNodeO* node = parent != nullptr       ? TreeAddItem(d, parent, TREE_LAST_CHILD)
                      : tree->last != nullptr ? TreeAddItem(d, tree->last, TREE_AFTER)
                                              : TreeAddRootItem(d, tree);
    // The node holds the data from here on, so the creator's reference is given up; without this
    // each added node would leave a block behind.
    ObjRelease(&d);
    node->open = open ? 1 : 0;
    return node;
}

// Walks one level of siblings and calls itself for the children, so a tree of any depth fits in
// one line. An open srv in state 1 with a closed child c1 gives "srv:1+[c1:1]", and siblings are
// parted by a space.
std::string describe(TreeNodeO* first) {
    std::string text;
    for (TreeNodeO* at = first; at != nullptr; at = at->next) {
        if (!text.empty())
            text += " ";
        // An object that is not tree data, such as the integer used as a root below, is written as
        // "?" with neither name nor state, but its open mark and children would still follow.
        const GuiTreeDataO* d = dataOf(at);
        text += d != nullptr ? std::string(d->view.text) + ":" + std::to_string(d->selection) : "?";
        if (at->open)
            text += "+";
        if (at->firstChild != nullptr)
            text += "[" + describe(at->firstChild) + "]";
    }
    return text;
}

// A null tree reads the same as an empty one, the empty string.
std::string describe(TreeO* tree) {
    return tree != nullptr ? describe(tree->first) : "";
}

/* The recording tree control: a tree the test owns, and what the update asked of it. */
struct Control {
    // Made in the fixture's SetUp and released in its TearDown; Control itself frees nothing.
    TreeO* tree = nullptr;
    int shows = 0;
    int refreshes = 0;
    // The node last passed to Select, kept without a reference, so it is good for comparing
    // pointers while the tree still holds that node.
    TreeNodeO* selected = nullptr;

    static TreeO* Tree(void* c) { return static_cast<Control*>(c)->tree; }
    // The new content is put into the existing tree object, so control_.tree stays the same
    // pointer across a Show and the tests can go on reading it.
    static int32_t Show(void* c, TreeO* t) {
        auto* self = static_cast<Control*>(c);
        self->shows++;
        return TreeReplaceTreeWithTree(self->tree, t);
    }
    // Records the node and reports success; nothing in the tree changes, so a test can tell a
    // select request from a changed tick state.
    static int32_t Select(void* c, TreeNodeO* node) {
        static_cast<Control*>(c)->selected = node;
        return 1;
    }
    static void Refresh(void* c) { static_cast<Control*>(c)->refreshes++; }
    // The control's own address travels as the first member and comes back as the first argument
    // of each routine. The Control must therefore outlive the call that uses the table.
    GuiTreeControlT routines() { return GuiTreeControlT{this, Tree, Show, Select, Refresh}; }
};

// Holds the trees and the control for one test. Selection trees here give a ticked node the state
// 2 and the nodes above it the state 10.
class TreeUpd : public hvtest::CoreTest {
protected:
    // The tests look for trace lines as well as tree contents, so the level is set to verbose
    // before the test starts.
    TreeUpd() { traceLevel_ = TRACE_LIBVERBOSE; }
    /* Kind templates are made on first use and stay: make them before any test counts blocks. */
    static void SetUpTestSuite() {
        // A kind that a test begins to use needs an object made here as well, or its template
        // would be counted as a block that the first test using it left behind.
        TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
        add(tree, nullptr, 1, "warm");
        ObjIntegerO* zero = ObjIntegerNew(0);
        ObjRelease(&zero);
        void* objects[] = {
            ObjNewInternal(sizeof(GuiAsyncReturnO), GUI_ASYNC_RETURN_MAGIC, GUI_ASYNC_RETURN_FORMAT, nullptr,
                           MemGetDefaultPoolId()),
            ObjNewInternal(sizeof(GuiAsyncRequestO), GUI_ASYNC_REQUEST_MAGIC, GUI_ASYNC_REQUEST_FORMAT,
                           nullptr, MemGetDefaultPoolId()),
            ObjNewInternal(sizeof(PluginDoActionO), PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT, nullptr,
                           MemGetDefaultPoolId()),
            ObjNewInternal(sizeof(PluginUpdateTreeO), PLUGIN_UPDATE_TREE_MAGIC, PLUGIN_UPDATE_TREE_FORMAT,
                           nullptr, MemGetDefaultPoolId()),
            ObjNewInternal(sizeof(GuiPrivateInfoO), GUI_PRIVATE_INFO_MAGIC, GUI_PRIVATE_INFO_FORMAT, nullptr,
                           MemGetDefaultPoolId()),
            ObjNewInternal(sizeof(GuiSelectionTreeExtensionO), GUI_SELECTION_TREE_EXTENSION_MAGIC,
                           GUI_SELECTION_TREE_EXTENSION_FORMAT, nullptr, MemGetDefaultPoolId()),
            ListNewFromPool(0, MemGetDefaultPoolId()),
        };
        // The loop variable is a reference to the array's slot because ObjRelease takes the
        // address of the pointer it releases.
        for (void*& object : objects)
            ObjRelease(&object);
        ObjRelease(&tree);
    }
    // The base class comes first here and last in TearDown, so the three trees live entirely
    // inside the time it watches over.
    void SetUp() override {
        hvtest::CoreTest::SetUp();
        control_.tree = TreeNewFromPool(MemGetDefaultPoolId());
        selection_ = TreeNewFromPool(MemGetDefaultPoolId());
        fresh_ = TreeNewFromPool(MemGetDefaultPoolId());
    }
    void TearDown() override {
        ObjRelease(&control_.tree);
        ObjRelease(&selection_);
        ObjRelease(&fresh_);
        hvtest::CoreTest::TearDown();
    }

    /* apply - a reply of an action on a node (null: the top of the tree) with fresh_ as its
       new tree (none when it is empty) */
    int32_t apply(int32_t action, TreeNodeO* target, int32_t ticks = 1, int32_t keepOpen = 0,
                  TreeNodeO* select = nullptr) {
        // Builds the chain that a real answer has: the reply holds the request, the request holds
        // the action that was sent, and the reply's body is the update. The function returns what
        // GuiApplyTreeUpdate returned.
        auto* reply = static_cast<GuiAsyncReturnO*>(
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
        // A target gives the sent action a path list, here an empty one, and itself as context2.
        // With no target both stay null, which is how the top of the tree is meant.
        if (target != nullptr) {
            sent->path = ListNewFromPool(0, MemGetDefaultPoolId());
            // The request gives up its hold on context2 when it is released, so it needs a
            // reference apart from the one the tree has.
            ObjIncRefCount(target);
            request->context2 = target;
        }
        request->body = sent;
        reply->request = request;
        update->action = action;
        // A tree object without nodes is not sent at all: update->tree stays null, and that is
        // what the cases "without a tree" rely on.
        if (fresh_->first != nullptr) {
            ObjIncRefCount(fresh_);
            update->tree = fresh_;
        }
        reply->body = update;
        reply->type = 1706;
        GuiTreeControlT routines = control_.routines();
        const int32_t result = GuiApplyTreeUpdate(reply, &routines, &selection_, select, ticks, keepOpen);
        // The request, the sent action and the update were handed over without extra references,
        // so this one release lets go of the whole chain. fresh_ and the target survive through
        // the references taken above.
        ObjRelease(&reply);
        return result;
    }

    Control control_;
    // Passed to the update by address. Each test fills it with the ticks the user is supposed to
    // have made earlier.
    TreeO* selection_ = nullptr;
    // What the plug-in sends next. Its content must be set up before each apply, since apply looks
    // at its first node to decide whether a tree goes along.
    TreeO* fresh_ = nullptr;
};

// Null covers three cases: no node or no tree data, no private data, or an object of another kind
// in object1. Tests use it both to prove that a node was marked and that it was not.
GuiPrivateInfoO* privateOf(TreeNodeO* node) {
    GuiTreeDataO* d = dataOf(node);
    return d != nullptr && ObjCheckType(d->object1, GUI_PRIVATE_INFO_MAGIC)
               ? static_cast<GuiPrivateInfoO*>(d->object1)
               : nullptr;
}

// The counters run on through the whole test: shows goes 1, 1, 2 and refreshes 1, 2, 3 over the
// three updates, so a step added in between shifts the numbers after it.
TEST_F(TreeUpd, TopOfTreeReplaceAndUpdate) {
    /* Action 2 on the top hands over even a tree whose first node has no data. */
    ObjIntegerO* zero = ObjIntegerNew(0);
    // An integer object as the first root makes a node whose object is not tree data; describe
    // shows it as "?".
    TreeAddRootItem(zero, fresh_);
    ObjRelease(&zero);
    add(fresh_, nullptr, 1, "b");
    EXPECT_EQ(apply(2, nullptr), 1);
    EXPECT_EQ(control_.shows, 1);
    EXPECT_EQ(control_.refreshes, 1);
    EXPECT_EQ(describe(control_.tree), "? b:1");
    EXPECT_EQ(privateOf(control_.tree->last), nullptr)
        << "a tree without data on its first node is not marked";
    EXPECT_TRUE(hvtest::Traced("GUI got plugin update tree msg with action 2"));

    /* Action 1 on the top shows nothing when the first node has no data ... */
    EXPECT_EQ(apply(1, nullptr), 1);
    EXPECT_EQ(control_.shows, 1);
    EXPECT_EQ(control_.refreshes, 2);

    /* ... and shows and marks a tree whose first node has data: every node gets private data,
       the first node's flagged. */
    ObjRelease(&fresh_);
    fresh_ = TreeNewFromPool(MemGetDefaultPoolId());
    TreeNodeO* srv = add(fresh_, nullptr, 1, "srv", true);
    add(fresh_, srv, 2, "c1");
    EXPECT_EQ(apply(1, nullptr), 1);
    EXPECT_EQ(control_.shows, 2);
    EXPECT_EQ(describe(control_.tree), "srv:1+[c1:1]");
    ASSERT_NE(privateOf(control_.tree->first), nullptr);
    EXPECT_EQ(privateOf(control_.tree->first)->top, 1);
    ASSERT_NE(privateOf(control_.tree->first->firstChild), nullptr);
    EXPECT_EQ(privateOf(control_.tree->first->firstChild)->top, 0);
    EXPECT_TRUE(hvtest::Traced("Allocate private data for c1 bTicked set to FALSE"));

    /* A reply of another shape changes nothing and asks nothing of the control. */
    GuiTreeControlT routines = control_.routines();
    // A null reply is refused with 0, where an applied update gives 1, and the refresh count stays
    // at the 3 reached above.
    EXPECT_EQ(GuiApplyTreeUpdate(nullptr, &routines, &selection_, nullptr, 1, 0), 0);
    EXPECT_EQ(control_.refreshes, 3);
}

// Compares the same replacement with keepOpen on and off. The open marks of the two trees differ
// on srv, a and b, so the text shows which side won for each.
TEST_F(TreeUpd, ReplaceKeepsOpenStateOnlyThroughOpenClose) {
    /* Shown: srv+[a+[x] b[y]]; the plug-in sends srv[a[x] b+[y]]. */
    TreeNodeO* srv = add(control_.tree, nullptr, 1, "srv", true);
    TreeNodeO* a = add(control_.tree, srv, 2, "a", true);
    add(control_.tree, a, 3, "x");
    add(control_.tree, add(control_.tree, srv, 2, "b"), 3, "y");
    // A new tree is made for each apply, with b as its one open node, so no state left by an
    // earlier update can slip into the next.
    auto sendFresh = [&] {
        ObjRelease(&fresh_);
        fresh_ = TreeNewFromPool(MemGetDefaultPoolId());
        TreeNodeO* s = add(fresh_, nullptr, 1, "srv");
        add(fresh_, add(fresh_, s, 2, "a"), 3, "x");
        add(fresh_, add(fresh_, s, 2, "b", true), 3, "y");
    };
    sendFresh();
    // With keepOpen 1 the shown state wins both ways: srv and a stay open though they were sent
    // closed, and b stays closed though it was sent open.
    EXPECT_EQ(apply(2, nullptr, 1, 1), 1);
    EXPECT_EQ(describe(control_.tree), "srv:1+[a:1+[x:1] b:1[y:1]]");
    sendFresh();
    // With keepOpen 0 the plug-in's marks are taken as sent, so b is the one node left open.
    EXPECT_EQ(apply(2, nullptr, 1, 0), 1);
    EXPECT_EQ(describe(control_.tree), "srv:1[a:1[x:1] b:1+[y:1]]");
    /* The open state is carried for action 2 only. */
    sendFresh();
    TreeNodeO* fa = fresh_->first->firstChild;
    EXPECT_EQ(apply(1, control_.tree->first->firstChild, 1, 1), 1);
    EXPECT_EQ(fa->open, 0);
}

// Runs actions 4 and 6 on dir with the tick merge on and off, from the same starting trees each
// time.
TEST_F(TreeUpd, ChildrenActionsKeepTicks) {
    /* The user ticked srv/dir/a earlier; dir is shown closed without children. */
    struct Case {
        int32_t action;
        int32_t ticks;
        const char* shown;
    };
    // With ticks 1 both actions bring back state 2 on a and 10 on srv and dir. With ticks 0 the
    // nodes above stay at 1, and the actions differ: action 4 still gives a its 2, action 6 leaves
    // it at 1.
    const Case cases[] = {
        {4, 1, "srv:10+[dir:10+[a:2 b:1]]"},
        {4, 0, "srv:1+[dir:1+[a:2 b:1]]"},
        {6, 1, "srv:10+[dir:10+[a:2 b:1]]"},
        {6, 0, "srv:1+[dir:1+[a:1 b:1]]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "action " << c.action << " ticks " << c.ticks);
        // The trees are emptied rather than released, so the pointers held by the control and the
        // fixture stay in use from case to case.
        TreeDeleteContents(control_.tree);
        TreeDeleteContents(selection_);
        TreeDeleteContents(fresh_);
        TreeNodeO* srv = add(control_.tree, nullptr, 1, "srv", true);
        TreeNodeO* dir = add(control_.tree, srv, 1001, "dir");
        // The calls nest from the inside out: srv is made first, then dir below it, then a. The
        // result is "srv:10+[dir:10+[a:2]]".
        add(selection_, add(selection_, add(selection_, nullptr, 1, "srv", true, 10), 1001, "dir", true, 10),
            1002, "a", false, 2);
        // The tree sent starts at dir itself, not at srv; its children a and b are what must end
        // up below the shown dir.
        TreeNodeO* fdir = add(fresh_, nullptr, 1001, "dir", true);
        add(fresh_, fdir, 1002, "a");
        add(fresh_, fdir, 1002, "b");
        EXPECT_EQ(apply(c.action, dir, c.ticks), 1);
        EXPECT_EQ(describe(control_.tree), c.shown);
        // dir is read through the pointer taken before the update: these actions change the node's
        // children and leave the node itself in place.
        ASSERT_NE(privateOf(dir), nullptr);
        EXPECT_EQ(privateOf(dir)->top, 1);
    }
}

// Takes one action on one node per case, from the same starting tree, and checks the tree and the
// exact number of refreshes.
TEST_F(TreeUpd, NodeActions) {
    /* Shown: srv+[p+[c1 c2] q+[k]] before each case. */
    struct Case {
        const char* what;
        int32_t action;
        const char* target; /* p or q */
        bool fresh;         /* send n[m] */
        const char* shown;
        int refreshes;
    };
    // Action 1 exchanges the node and keeps its children, so p becomes n with c1 and c2 still
    // below it; action 2 exchanges the whole branch, so n comes with m. Action 7 puts n where q
    // was and makes q its first child, ahead of m. Actions 8 and 9 put a child in p's place and
    // drop the rest of the branch.
    const Case cases[] = {
        {"update node", 1, "p", true, "srv:1+[n:1[c1:1 c2:1] q:1+[k:1]]", 1},
        {"update node without a tree", 1, "p", false, "srv:1+[p:1+[c1:1 c2:1] q:1+[k:1]]", 1},
        {"replace branch", 2, "p", true, "srv:1+[n:1[m:1] q:1+[k:1]]", 1},
        {"replace branch without a tree prunes it", 2, "p", false, "srv:1+[q:1+[k:1]]", 1},
        /* The node's children give way to its selected items, of which it has none here. */
        {"open node", 5, "q", false, "srv:1+[p:1+[c1:1 c2:1] q:1+]", 1},
        {"insert above", 7, "q", true, "srv:1+[p:1+[c1:1 c2:1] n:1[q:1+[k:1] m:1]]", 1},
        {"insert above without a tree", 7, "q", false, "srv:1+[p:1+[c1:1 c2:1] q:1+[k:1]]", 1},
        {"promote the first child", 8, "p", false, "srv:1+[c1:1 q:1+[k:1]]", 2},
        {"promote the second child", 9, "p", false, "srv:1+[c2:1 q:1+[k:1]]", 2},
        {"second child of a node with one only refreshes", 9, "q", false, "srv:1+[p:1+[c1:1 c2:1] q:1+[k:1]]",
         1},
        {"action 0 refreshes nothing", 0, "p", true, "srv:1+[p:1+[c1:1 c2:1] q:1+[k:1]]", 0},
        {"action 3 changes nothing", 3, "p", true, "srv:1+[p:1+[c1:1 c2:1] q:1+[k:1]]", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TreeDeleteContents(control_.tree);
        TreeDeleteContents(fresh_);
        // The control lasts for the whole test, so its count starts again for each case. shows
        // needs no reset because it is expected to stay 0 throughout.
        control_.refreshes = 0;
        TreeNodeO* srv = add(control_.tree, nullptr, 1, "srv", true);
        TreeNodeO* p = add(control_.tree, srv, 2, "p", true);
        add(control_.tree, p, 3, "c1");
        add(control_.tree, p, 3, "c2");
        TreeNodeO* q = add(control_.tree, srv, 2, "q", true);
        // q gets a single child so that action 9 on it finds no second one to promote.
        add(control_.tree, q, 3, "k");
        if (c.fresh)
            add(fresh_, add(fresh_, nullptr, 2, "n"), 3, "m");
        // The result is 1 for each case, including those where the action changes nothing; the
        // tree text and the refresh count tell them apart.
        EXPECT_EQ(apply(c.action, std::string(c.target) == "p" ? p : q), 1);
        EXPECT_EQ(describe(control_.tree), c.shown);
        EXPECT_EQ(control_.refreshes, c.refreshes);
        // Updates aimed at a node work inside the control's tree and do not go through Show.
        EXPECT_EQ(control_.shows, 0);
    }
}

// Two parts share the trees: first an action that takes a tick away, then a selection that travels
// with the new tree.
TEST_F(TreeUpd, SelectionFromPluginAndNodeToSelect) {
    /* Action 11 prunes the target's counterpart from the selection, then replaces the branch. */
    TreeNodeO* srv = add(control_.tree, nullptr, 1, "srv", true);
    TreeNodeO* p = add(control_.tree, srv, 2, "p", true);
    TreeNodeO* q = add(control_.tree, srv, 2, "q");
    TreeNodeO* ssrv = add(selection_, nullptr, 1, "srv", true, 10);
    add(selection_, ssrv, 2, "p", false, 2);
    add(selection_, ssrv, 2, "q", false, 2);
    add(fresh_, nullptr, 2, "p");
    // Before the call both p and q are ticked in the selection. Action 11 drops p, so the merge
    // afterwards finds q alone: p comes back as 1, q is drawn as 2, and q, passed as the node to
    // select, reaches the control.
    EXPECT_EQ(apply(11, p, 1, 0, q), 1);
    EXPECT_EQ(describe(selection_), "srv:10+[q:2]");
    EXPECT_EQ(describe(control_.tree), "srv:10+[p:1 q:2]");
    EXPECT_EQ(control_.selected, q);

    /* A selection sent back with the new tree replaces the screen's before the action. */
    TreeDeleteContents(control_.tree);
    TreeDeleteContents(selection_);
    TreeDeleteContents(fresh_);
    srv = add(control_.tree, nullptr, 1, "srv", true);
    p = add(control_.tree, srv, 2, "p");
    add(control_.tree, srv, 2, "q");
    add(selection_, add(selection_, nullptr, 1, "srv", true, 10), 2, "q", false, 2);
    add(fresh_, nullptr, 2, "p");
    // This selection ticks p, while the screen's own ticks q, so the text afterwards shows which
    // of the two was used.
    TreeO* returned = TreeNewFromPool(MemGetDefaultPoolId());
    add(returned, add(returned, nullptr, 1, "srv", true, 10), 2, "p", false, 2);
    auto* extension = static_cast<GuiSelectionTreeExtensionO*>(
        ObjNewInternal(sizeof(GuiSelectionTreeExtensionO), GUI_SELECTION_TREE_EXTENSION_MAGIC,
                       GUI_SELECTION_TREE_EXTENSION_FORMAT, nullptr, MemGetDefaultPoolId()));
    // The extension takes over the creator's reference to the returned tree, and fresh_ below
    // takes over the list, so neither is released here.
    extension->selection = returned;
    ListO* extensions = nullptr;
    // The list pointer starts as null and is filled through its address, which is why it is passed
    // that way.
    ListSetExtensionItem(&extensions, extension);
    ObjRelease(&extension);
    fresh_->cookie = extensions;
    TreeO* before = selection_;
    // The tick moves from q to p: the selection reads "srv:10+[p:2]", and the merge then draws p
    // as 2 and q as 1.
    EXPECT_EQ(apply(2, p), 1);
    EXPECT_EQ(selection_, before) << "the screen's selection tree is kept and refilled";
    EXPECT_EQ(describe(selection_), "srv:10+[p:2]");
    EXPECT_EQ(describe(control_.tree), "srv:10+[p:2 q:1]");
    EXPECT_TRUE(hvtest::Traced("Replaced selection tree from plugin"));
}

TEST_F(TreeUpd, UpdatePathAction) {
    // The tree sent holds the whole path from srv down to p, but its cookie is left null, so there
    // is no extension to go with it.
    TreeNodeO* srv = add(control_.tree, nullptr, 1, "srv", true);
    add(control_.tree, srv, 2, "p");
    /* A path update without its extension changes nothing but still refreshes. */
    add(fresh_, add(fresh_, nullptr, 1, "srv"), 2, "p");
    // The call still reports 1 here; the unchanged text is what proves that nothing was applied.
    EXPECT_EQ(apply(10, nullptr), 1);
    EXPECT_EQ(describe(control_.tree), "srv:1+[p:1]");
    EXPECT_EQ(control_.refreshes, 1);
}

} // namespace
