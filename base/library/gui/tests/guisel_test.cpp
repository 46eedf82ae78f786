// Selection trees in-process: clicks on the tick area by state, the selection they leave,
// exclusive peers, grey stand-ins for selected nodes the display lacks, prunes and renames.
// Trees are written as text, "name:state[children]", so a whole outcome reads as one line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "core/tree.h"
#include "coretest.h"
#include "gui/guisel.h"
#include "hvtest.h"
#include "plugin/plgpath.h"
#include "plugin/plgseltree.h"

namespace {

// Drives the selection tree code with small display trees and compares the outcome as one line of
// text. A click goes to a display node, is recorded in the separate selection tree and is then
// merged back, which sets the states, disabled marks and grey rows of the display. Tests that need
// a refreshed display build a second tree and merge the same selection into it. The selection may
// share data objects with the nodes that were clicked, so a change made through one tree can be
// seen in the other. Node pointers are borrowed from their tree and end when it is released or the
// branch is pruned.
char* dup(const char* text) {
    return StrDuplicateIntoPool(text, MemGetDefaultPoolId());
}

// State 1 is the plain, unmarked state, which is why it is the default. The type is stored as the
// view's value and, together with the name, identifies a node.
GuiTreeDataO* data(int32_t type, const char* name, int32_t state = 1) {
    GuiTreeDataO* d = nullptr;
    ObjCreate(&d, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId());
    d->view.value = type;
    d->view.text = dup(name);
    d->selection = state;
    return d;
}

// Borrowed from the node, so it must not be released.
GuiTreeDataO* dataOf(TreeNodeO* node) {
    return static_cast<GuiTreeDataO*>(node->object);
}

// The stanza is made with the first key, so nodes without keys have none and readers must allow
// for null. Setting a key again replaces its value, which one test uses to switch an option off.
void setKey(TreeNodeO* node, const char* key, const char* value) {
    GuiTreeDataO* d = dataOf(node);
    if (d->view.stanza == nullptr)
        StnzCreate(&d->view.stanza, nullptr, "Info", 4);
    StnzSetKeywordFromString(&d->view.stanza, key, value, 1);
}

// Returns one reference, which the data object takes over when the result is stored in its rename
// field.
GuiRelocateNodeO* relocation(const char* name) {
    GuiRelocateNodeO* r = nullptr;
    ObjCreate(&r, GuiRelocateNodeO, GUI_RELOCATE_NODE_MAGIC, GUI_RELOCATE_NODE_FORMAT, MemGetDefaultPoolId());
    r->newName = dup(name);
    return r;
}

/* add - a node as the last child of parent (the last top node when parent is null) */
TreeNodeO* add(TreeO* tree, TreeNodeO* parent, int32_t type, const char* name, bool open = true) {
    GuiTreeDataO* d = data(type, name);
    // Three ways to insert: below the parent, after the last top node, or as the first node of an
    // empty tree. Each appends, so siblings stand in the order of the calls.
    TreeNodeO* node = parent != nullptr       ? TreeAddItem(d, parent, TREE_LAST_CHILD)
                      : tree->last != nullptr ? TreeAddItem(d, tree->last, TREE_AFTER)
                                              : TreeAddRootItem(d, tree);
    // The tree keeps its own reference, so the one from creation is dropped.
    ObjRelease(&d);
    node->open = open ? 1 : 0;
    return node;
}

// Writes siblings separated by spaces and children in brackets. A "!" marks a node disabled by a
// peer and "~" a grey row, so "dir:10[b:1! c:2~]" is dir with a disabled b and a grey, ticked c.
std::string describe(TreeNodeO* first) {
    std::string text;
    for (TreeNodeO* at = first; at != nullptr; at = at->next) {
        const GuiTreeDataO* d = dataOf(at);
        if (!text.empty())
            text += " ";
        text += std::string(d->view.text) + ":" + std::to_string(d->selection);
        if (d->flag4)
            text += "!";
        int32_t colour = 0;
        // The row counts as grey when the key is present and has exactly the grey value, so a
        // missing stanza or another colour gives no mark.
        if (d->view.stanza != nullptr && StnzGetInteger(d->view.stanza, "rowcolour", 0, &colour) == 1 &&
            colour == GUI_SELECTION_GREY_ROWCOLOUR)
            text += "~";
        if (at->firstChild != nullptr)
            text += "[" + describe(at->firstChild) + "]";
    }
    return text;
}

std::string describe(TreeO* tree) {
    return describe(tree->first);
}

// Each test gets an empty display and an empty selection. A second display is made by the tests
// that need one.
class GuiSel : public hvtest::CoreTest {
protected:
    GuiSel() { traceLevel_ = TRACE_LIBVERBOSE; }
    /* Kind templates are made on first use and stay: make them before any test counts blocks. */
    static void SetUpTestSuite() {
        TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
        TreeNodeO* node = add(tree, nullptr, 1, "warm");
        add(tree, node, 1, "child");
        dataOf(node)->rename = relocation("x");
        setKey(node, "Label", "x");
        ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
        PathComponentO* c = nullptr;
        PathComponentCreate(&c, "warm", 1);
        ListAddLastItem(list, c);
        ObjRelease(&c);
        void* copy = nullptr;
        // Duplicates the data while it holds a stanza and a relocation, so that copying those
        // kinds is covered as well.
        ObjDuplicate(&copy, node->object);
        ObjRelease(&copy);
        ObjRelease(&list);
        ObjRelease(&tree);
    }
    void SetUp() override {
        // The base class goes first here and last in TearDown, so the trees are made and released
        // inside the span it watches.
        hvtest::CoreTest::SetUp();
        display_ = TreeNewFromPool(MemGetDefaultPoolId());
        selection_ = TreeNewFromPool(MemGetDefaultPoolId());
    }
    void TearDown() override {
        ObjRelease(&display_);
        ObjRelease(&selection_);
        // Still null in tests that make no second display, so this relies on ObjRelease accepting
        // a null pointer.
        ObjRelease(&other_);
        hvtest::CoreTest::TearDown();
    }
    // The node may belong to either display; the selection it changes is the fixture's.
    int32_t click(TreeNodeO* node) { return GuiProcessTickAreaSelected(selection_, node); }

    TreeO* display_ = nullptr;
    TreeO* selection_ = nullptr;
    TreeO* other_ = nullptr;
};

/* srv > dir > {a > {x, y}, b} */
struct Small {
    // Borrowed pointers into the given tree, kept so that tests can name nodes without searching.
    // Pruning a branch makes the ones below it unusable.
    TreeNodeO *srv, *dir, *a, *x, *y, *b;
    explicit Small(TreeO* t) {
        srv = add(t, nullptr, 1, "srv");
        dir = add(t, srv, 1001, "dir");
        a = add(t, dir, 1002, "a");
        x = add(t, a, 1002, "x");
        y = add(t, a, 1002, "y");
        b = add(t, dir, 1002, "b");
    }
};

// The steps show what the states stand for: 1 unmarked, 2 ticked, 3 ticked with something excluded
// below, 4 crossed, 5 crossed with something included below, 6 included through an ancestor, 8
// excluded through an ancestor, 10 something selected below.
TEST_F(GuiSel, ClicksFollowTheTableOfTickStates) {
    Small t(display_);
    struct Step {
        const char* what;
        // A pointer to member, so the table names a node by its role and the click looks it up in
        // the tree.
        TreeNodeO* Small::*node;
        const char* display;
        const char* selection;
    };
    // The steps run on one tree and each starts from the state the previous one left, so their
    // order cannot be changed. The selection keeps explicit marks and the path to them, while
    // inherited states 6 and 8 appear in the display alone.
    const Step steps[] = {
        {"tick dir", &Small::dir, "srv:10[dir:2[a:6[x:6 y:6] b:6]]", "srv:10[dir:2]"},
        {"cross a", &Small::a, "srv:10[dir:3[a:4[x:8 y:8] b:6]]", "srv:10[dir:3[a:4]]"},
        {"tick x under the crossed a", &Small::x, "srv:10[dir:3[a:5[x:2 y:8] b:6]]",
         "srv:10[dir:3[a:5[x:2]]]"},
        {"untick x: back to excluded", &Small::x, "srv:10[dir:3[a:4[x:8 y:8] b:6]]", "srv:10[dir:3[a:4]]"},
        {"click the crossed a: included again", &Small::a, "srv:10[dir:2[a:6[x:6 y:6] b:6]]",
         "srv:10[dir:2]"},
        {"untick dir: the selection empties", &Small::dir, "srv:1[dir:1[a:1[x:1 y:1] b:1]]", ""},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(click(t.*(s.node)), 1);
        EXPECT_EQ(describe(display_), s.display) << s.what;
        EXPECT_EQ(describe(selection_), s.selection) << s.what;
        // Checks the flags behind the states: dir has flag2 for its own tick, and a has flag3 for
        // its own cross. Node x is excluded by inheritance, so its flag3 stays 0.
        if (std::string(s.what) == "cross a") {
            EXPECT_EQ(std::vector<int32_t>(
                          {dataOf(t.dir)->flag2, dataOf(t.a)->flag2, dataOf(t.a)->flag3, dataOf(t.x)->flag3}),
                      std::vector<int32_t>({1, 0, 1, 0}));
        }
    }
    EXPECT_TRUE(hvtest::Traced("After GuiProcessTickAreaSelected selection tree is"));
    EXPECT_TRUE(hvtest::Traced("After GuiProcessTickAreaSelected disp-lay tree is"));
}

TEST_F(GuiSel, ClicksThatChangeNothing) {
    Small t(display_);
    // States 0 and 11 have no tick or cross to change. The click still returns 1, but it leaves
    // the node and the selection alone and skips the merge.
    for (int32_t state : {0, 11}) {
        dataOf(t.b)->selection = state;
        // Clears the lines of the previous round, otherwise the second state could pass on the
        // trace of the first.
        hvtest::TracedLines().clear();
        EXPECT_EQ(click(t.b), 1);
        EXPECT_TRUE(hvtest::Traced("non tick cross type")) << state;
        EXPECT_EQ(dataOf(t.b)->selection, state);
        EXPECT_EQ(selection_->first, nullptr);
        EXPECT_FALSE(hvtest::TracedStartingWith("GuiMergeSelectionAndDisplayTree(")) << state;
        EXPECT_TRUE(hvtest::Traced("After GuiProcessTickAreaSelected selection tree is")) << state;
    }
    // Back to the unmarked state, so the checks below start from a plain tree.
    dataOf(t.b)->selection = 1;

    /* "Disable Ticks" on an ancestor keeps a tick off; "Disable Crosses" a cross. */
    setKey(t.dir, "Disable Ticks", "TRUE");
    click(t.a);
    EXPECT_EQ(dataOf(t.a)->selection, 1);
    EXPECT_EQ(selection_->first, nullptr);
    // Replaces the earlier value, which lets dir be ticked by the next click.
    setKey(t.dir, "Disable Ticks", "false");
    click(t.dir);
    setKey(t.a, "Disable Crosses", "True");
    // Here x is included through dir, so a click would cross it, but the key on its parent a
    // prevents that.
    click(t.x);
    EXPECT_EQ(describe(display_), "srv:10[dir:2[a:6[x:6 y:6] b:6]]");
    // Node b is not below a, so the key does not reach it. It is crossed, and dir goes from 2 to
    // 3.
    click(t.b);
    EXPECT_EQ(describe(display_), "srv:10[dir:3[a:6[x:6 y:6] b:4]]");
}

TEST_F(GuiSel, TickingAParentPrunesEveryMarkBelowIt) {
    Small t(display_);
    click(t.x);
    click(t.y);
    click(t.b);
    // Later clicks stand in front of earlier ones, b before a and y before x, because new nodes
    // are put at the start of their level.
    EXPECT_EQ(describe(selection_), "srv:10[dir:10[b:2 a:10[y:2 x:2]]]");
    // Ticking dir covers everything below it, so the three separate marks are dropped and a single
    // node remains to describe the selection.
    click(t.dir);
    EXPECT_EQ(describe(selection_), "srv:10[dir:2]");
    EXPECT_EQ(describe(display_), "srv:10[dir:2[a:6[x:6 y:6] b:6]]");
}

// A node leaves the selection when it has neither a mark nor a relocation. With a relocation it
// stays in state 1, and its ancestors stay as the path to it.
TEST_F(GuiSel, ARelocatedNodeStaysInTheSelectionWhenItsTickGoes) {
    Small t(display_);
    click(t.x);
    dataOf(t.x)->rename = relocation("/elsewhere");
    click(t.x);
    EXPECT_EQ(describe(selection_), "srv:1[dir:1[a:1[x:1]]]");
    // The tick itself is gone; the relocation alone keeps the node.
    EXPECT_EQ(dataOf(selection_->first->firstChild->firstChild->firstChild)->flag2, 0);

    /* Withdrawing the relocation removes it, with the ancestors that held only it. */
    TreeO* source = TreeNewFromPool(MemGetDefaultPoolId());
    // The source node has the same name but no relocation, and passing it on is what withdraws the
    // one on x.
    TreeNodeO* plain = add(source, nullptr, 1002, "x");
    EXPECT_EQ(GuiProcessRename(selection_, plain, t.x), 1);
    EXPECT_EQ(describe(selection_), "");
    ObjRelease(&source);
}

// Only two of the three nodes are marked exclusive, yet the third is disabled as well: an active
// exclusive node shuts out its siblings whether or not they are exclusive themselves.
TEST_F(GuiSel, ExclusivePeersDisableEachOtherWhileOneIsTickedOrOpen) {
    TreeNodeO* srv = add(display_, nullptr, 1, "srv");
    TreeNodeO* one = add(display_, srv, 1001, "one", false);
    TreeNodeO* two = add(display_, srv, 1001, "two", false);
    TreeNodeO* plain = add(display_, srv, 1001, "three", false);
    dataOf(one)->excluded = 1;
    dataOf(two)->excluded = 1;
    click(one);
    EXPECT_EQ(describe(display_), "srv:10[one:2 two:1! three:1!]");
    click(one);
    EXPECT_EQ(describe(display_), "srv:1[one:1 two:1 three:1]");
    // Opening is not a click, so the merge has to be called for the peers to be brought up to
    // date.
    one->open = 1;
    EXPECT_EQ(GuiMergeSelectionAndDisplayTreeNoTicks(selection_, srv), 1);
    EXPECT_EQ(describe(display_), "srv:1[one:1 two:1! three:1!]");
    EXPECT_TRUE(hvtest::Traced("disable peers"));
    // The node is closed without a merge, so the disabled marks are cleared by hand. Otherwise
    // they would be left over from the step before.
    one->open = 0;
    dataOf(two)->flag4 = 0;
    dataOf(plain)->flag4 = 0;
    click(two);
    EXPECT_EQ(describe(display_), "srv:10[one:1! two:2 three:1!]");

    /* Closed, unticked, but holding a selection below: the peers stay disabled. */
    click(two);
    // Opened for the click on the child and closed again afterwards, so that neither a tick of its
    // own nor being open can explain the disabled peers.
    one->open = 1;
    click(add(display_, one, 1002, "inside"));
    one->open = 0;
    dataOf(two)->flag4 = 0;
    dataOf(plain)->flag4 = 0;
    GuiMergeSelectionAndDisplayTreeNoTicks(selection_, srv);
    EXPECT_EQ(describe(display_), "srv:10[one:10[inside:2] two:1! three:1!]");
    // Without a display node both merges return 0 and have nothing to work on.
    EXPECT_EQ(GuiMergeSelectionAndDisplayTreeNoTicks(selection_, nullptr), 0);
    EXPECT_EQ(GuiMergeSelectionAndDisplayTree(selection_, nullptr), 0);
}

// The key sits on the file but acts above it: the siblings of vol and those of srv are disabled,
// while the path down to the file stays usable. Removing the mark frees both levels.
TEST_F(GuiSel, DisableParentsPeersHoldsWhileTheBranchHasAMark) {
    TreeNodeO* srv = add(display_, nullptr, 1, "srv");
    TreeNodeO* vol = add(display_, srv, 1001, "vol");
    TreeNodeO* file = add(display_, vol, 1002, "file");
    add(display_, srv, 1001, "other");
    add(display_, nullptr, 1, "srv2");
    setKey(file, "Disable Parents Peers", "true");
    click(file);
    EXPECT_EQ(describe(display_), "srv:10[vol:10[file:2] other:1!] srv2:1!");
    click(file);
    EXPECT_EQ(describe(display_), "srv:1[vol:1[file:1] other:1] srv2:1");
}

TEST_F(GuiSel, ASelectedNodeUnderAClosedParentShowsGreyOnceThatParentOpens) {
    {
        // An inner scope, so the same names can be used for the nodes of the refreshed display
        // below.
        TreeNodeO* srv = add(display_, nullptr, 1, "srv");
        TreeNodeO* dir = add(display_, srv, 1001, "dir");
        click(add(display_, dir, 1002, "Beta"));
    }
    EXPECT_EQ(describe(selection_), "srv:10[dir:10[Beta:2]]");

    /* A refreshed display: new objects, the directory closed and loaded with other entries. */
    other_ = TreeNewFromPool(MemGetDefaultPoolId());
    TreeNodeO* srv = add(other_, nullptr, 1, "srv");
    TreeNodeO* dir = add(other_, srv, 1001, "dir", false);
    // The names mix upper and lower case to show the sort order: Beta has to land between alpha
    // and Delta, which a comparison by character code would not give.
    add(other_, dir, 1002, "alpha");
    add(other_, dir, 1002, "Delta");
    add(other_, dir, 1003, "zeta"); /* another node type sorts apart */
    // While dir is closed it shows by state 10 that something is selected below, but no row is
    // added for Beta.
    EXPECT_EQ(GuiMergeSelectionAndDisplayTree(selection_, srv), 1);
    EXPECT_EQ(describe(other_), "srv:10[dir:10[alpha:1 Delta:1 zeta:1]]");
    dir->open = 1;
    GuiMergeSelectionAndDisplayTree(selection_, srv);
    EXPECT_EQ(describe(other_), "srv:10[dir:10[alpha:1 Beta:2~ Delta:1 zeta:1]]");
    // The grey row has data of its own, so colouring it does not change the selection.
    EXPECT_NE(dir->firstChild->next->object, selection_->first->firstChild->firstChild->object);

    /* At the start when no sibling has the type, last under an open parent without children. */
    TreePruneAllChildren(dir);
    add(other_, dir, 1003, "zeta");
    GuiMergeSelectionAndDisplayTree(selection_, srv);
    EXPECT_EQ(describe(other_), "srv:10[dir:10[Beta:2~ zeta:1]]");
    TreePruneAllChildren(dir);
    GuiMergeSelectionAndDisplayTree(selection_, srv);
    EXPECT_EQ(describe(other_), "srv:10[dir:10[Beta:2~]]");

    /* A whole selection into an empty display. */
    TreeO* empty = TreeNewFromPool(MemGetDefaultPoolId());
    TreeNodeO* top = add(empty, nullptr, 1, "unrelated");
    GuiMergeSelectionAndDisplayTree(selection_, top);
    // Only the top node of the selection is added, without its children, since its row has just
    // been made and is not open.
    EXPECT_EQ(describe(empty), "srv:10~ unrelated:1");
    ObjRelease(&empty);
}

// Here dir is closed but sub, the direct parent of the missing entry, is open. That is enough for
// the row to be added.
TEST_F(GuiSel, AGreyStandInNeedsOnlyItsOwnParentShownAndOpen) {
    TreeNodeO* sub = add(display_, add(display_, add(display_, nullptr, 1, "srv"), 1001, "dir"), 1002, "sub");
    click(add(display_, sub, 1002, "file"));
    click(add(display_, sub, 1002, "gone"));
    other_ = TreeNewFromPool(MemGetDefaultPoolId());
    TreeNodeO* srv = add(other_, nullptr, 1, "srv");
    TreeNodeO* dir = add(other_, srv, 1001, "dir", false);
    TreeNodeO* shown = add(other_, dir, 1002, "sub");
    add(other_, shown, 1002, "file");
    GuiMergeSelectionAndDisplayTree(selection_, srv);
    EXPECT_EQ(describe(other_), "srv:10[dir:10[sub:10[file:2 gone:2~]]]");
    /* Merged again, the stand-in counts as shown and is not added twice. */
    GuiMergeSelectionAndDisplayTree(selection_, srv);
    EXPECT_EQ(describe(other_), "srv:10[dir:10[sub:10[file:2 gone:2~]]]");
}

// The merge works out the states again from the selection, so a newly built tree ends up with the
// same text as the one that was clicked.
TEST_F(GuiSel, MergeCarriesMarksIntoFreshNodesAndPrunesWhereAsked) {
    Small t(display_);
    click(t.dir);
    click(t.b);
    other_ = TreeNewFromPool(MemGetDefaultPoolId());
    Small fresh(other_);
    GuiMergeSelectionAndDisplayTree(selection_, fresh.srv);
    EXPECT_EQ(describe(other_), "srv:10[dir:3[a:6[x:6 y:6] b:4]]");
    EXPECT_EQ(dataOf(fresh.b)->flag3, 1);
    EXPECT_EQ(dataOf(fresh.b)->flag1, 1);

    /* "Prune Ticks" on an ancestor: a ticked node loses its children on both sides, and closes. */
    ObjRelease(&other_);
    other_ = TreeNewFromPool(MemGetDefaultPoolId());
    TreeNodeO* srv = add(other_, nullptr, 1, "srv");
    TreeNodeO* vol = add(other_, srv, 1001, "vol");
    TreeNodeO* dir = add(other_, vol, 1002, "dir");
    add(other_, dir, 1002, "inner");
    setKey(vol, "Prune Ticks", "true");
    ObjRelease(&selection_);
    selection_ = TreeNewFromPool(MemGetDefaultPoolId());
    // The ticked node is dir, one level below the node with the key. Its child inner is removed
    // and dir is closed, while vol stays open with state 10.
    GuiProcessTickAreaSelected(selection_, dir);
    EXPECT_EQ(describe(other_), "srv:10[vol:10[dir:2]]");
    EXPECT_EQ(dir->open, 0);
}

TEST_F(GuiSel, RenameInformationFollowsItsPathIntoTheSelection) {
    Small t(display_);
    click(t.x);
    // Built outside any tree, because the first call takes the data object and a path instead of a
    // node.
    GuiTreeDataO* source = data(1002, "x");
    source->rename = relocation("/new");
    ListO* path = ListNewFromPool(0, MemGetDefaultPoolId());
    // Appends one step to the path. The list takes its own reference, so the local one is dropped.
    auto component = [&path](const char* name, int32_t type) {
        PathComponentO* c = nullptr;
        PathComponentCreate(&c, name, type);
        ListAddLastItem(path, c);
        ObjRelease(&c);
    };
    component("srv", 1);
    component("dir", 1001);
    component("a", 1002);
    component("x", 1002);
    // The path is followed from the top node down to x. The result is read from the display node,
    // which works because the selection node shares its data object.
    EXPECT_EQ(GuiProcessNodeRenameInfo(selection_, source, path), 1);
    EXPECT_STREQ(static_cast<GuiRelocateNodeO*>(dataOf(t.x)->rename)->newName, "/new");
    // The relocation is copied, so releasing the source later does not affect the selection.
    EXPECT_NE(dataOf(t.x)->rename, source->rename);
    // Makes the path one step longer than the tree, so the last name is not found and the call
    // returns 0 with a trace line.
    component("missing", 1002);
    EXPECT_EQ(GuiProcessNodeRenameInfo(selection_, source, path), 0);
    EXPECT_TRUE(hvtest::Traced("Error in setting rename info - Node not in selection tree"));
    ObjRelease(&path);

    /* A rename of an unselected node puts it into the selection with the relocation. */
    TreeO* src = TreeNewFromPool(MemGetDefaultPoolId());
    // The second function takes nodes, so the same data is put into a small tree of its own.
    TreeNodeO* from = TreeAddRootItem(source, src);
    EXPECT_EQ(GuiProcessRename(selection_, from, t.b), 1);
    // Node b enters in state 1, present for its relocation and not ticked. Its ancestors keep
    // state 10 because x is still ticked.
    EXPECT_EQ(describe(selection_), "srv:10[dir:10[b:1 a:10[x:2]]]");
    EXPECT_STREQ(static_cast<GuiRelocateNodeO*>(dataOf(t.b)->rename)->newName, "/new");
    ObjRelease(&src);
    // The test still holds the reference from creating the data, apart from the one the tree had.
    ObjRelease(&source);
}

// The selection has b before a, as b was clicked last. Adding the items in reverse gives a before
// b, and the old child is gone.
TEST_F(GuiSel, SelectionItemsReplaceAnOpenDisplayNodesChildrenInReverse) {
    Small t(display_);
    click(t.x);
    click(t.y);
    click(t.b);
    other_ = TreeNewFromPool(MemGetDefaultPoolId());
    TreeNodeO* srv = add(other_, nullptr, 1, "srv");
    TreeNodeO* dir = add(other_, srv, 1001, "dir");
    add(other_, dir, 1002, "old");
    EXPECT_EQ(GuiAddSelectionItemsToDisplayNode(dir, selection_), 1);
    EXPECT_EQ(describe(dir->firstChild), "a:10 b:2");
    // Node a is added closed and without its own children, although the selection has x and y
    // below it.
    EXPECT_EQ(dir->firstChild->open, 0);
    dir->open = 0;
    // For a closed node the children are removed and none are put in their place.
    GuiAddSelectionItemsToDisplayNode(dir, selection_);
    EXPECT_EQ(dir->firstChild, nullptr);

    setKey(t.b, "Disable Submit", "TRUE");
    // Asked of the node that carries the key, the answer is 1; its sibling a is not affected.
    EXPECT_EQ(GuiDisableSubmit(t.b), 1);
    EXPECT_EQ(GuiDisableSubmit(t.a), 0);
    // With no node to add there is nothing to return, so the result is null.
    EXPECT_EQ(GuiAddToSelectionTree(selection_, nullptr), nullptr);
}

} // namespace
