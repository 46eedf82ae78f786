// Helpers over the GUI's trees, in-process: dumps, names, searches, machines, search results,
// multi-column rows and partial updates.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "core/treewalk.h"
#include "coretest.h"
#include "guitreenodes.h"
#include "gui/guitree.h"
#include "messages/nmgr.h"
#include "plugin/plgscreen.h"
#include "plugin/plgseltree.h"
#include "scheduler/schedgui.h"

namespace {

// Each test gets an empty tree_ and grows it with add(). Tests that compare two trees make the
// second one themselves and have to release it before they end, as TearDown knows only tree_.
class GuiTree : public hvtest::CoreTest {
protected:
    GuiTree() {
        checkBlocks_ = false; /* kind templates are made on first use and stay */
        traceLevel_ = TRACE_LIBVERBOSE;
    }
    void SetUp() override {
        // The base fixture is set up before the tree is made and torn down after it is released,
        // so the tree's whole life lies inside it.
        hvtest::CoreTest::SetUp();
        tree_ = TreeNewFromPool(MemGetDefaultPoolId());
    }
    void TearDown() override {
        ObjRelease(&tree_);
        hvtest::CoreTest::TearDown();
    }
    TreeO* tree_ = nullptr;
};

char* dup(const char* text) {
    return StrDuplicateIntoPool(text, MemGetDefaultPoolId());
}

// The tick state ends up in the selection field, which the tests also set or read directly. The
// caller owns the result until add() or ObjRelease takes it.
GuiTreeDataO* data(int32_t type, const char* name, int32_t tickState = 0) {
    return hvtest::GuiNodeData(type, name, tickState);
}

// The stanza is created by the first key set on a node and reused by later ones, so a node without
// keys keeps a null stanza.
void setKey(GuiTreeDataO* d, const char* key, const char* value) {
    if (d->view.stanza == nullptr)
        StnzCreate(&d->view.stanza, nullptr, "Info", 4);
    StnzSetKeywordFromString(&d->view.stanza, key, value, 1);
}

/* add - a node for d as the last child of parent (the last top node when parent is null) */
TreeNodeO* add(TreeO* tree, TreeNodeO* parent, GuiTreeDataO* d) {
    // TreeAddRootItem serves only the empty tree. Later top nodes go behind tree->last, so
    // siblings stand in the order in which the test added them.
    TreeNodeO* node = parent != nullptr       ? TreeAddItem(d, parent, TREE_LAST_CHILD)
                      : tree->last != nullptr ? TreeAddItem(d, tree->last, TREE_AFTER)
                                              : TreeAddRootItem(d, tree);
    // The node keeps the data alive, so the caller's reference is dropped here. That allows
    // add(..., data(...)) in one expression, and a caller must not release d again.
    ObjRelease(&d);
    return node;
}

// Null and empty strings are kept apart: null leaves the field unset, "" stores an empty string.
// The display name test needs both forms.
GuiRelocateNodeO* relocation(const char* name, const char* location) {
    GuiRelocateNodeO* r = nullptr;
    ObjCreate(&r, GuiRelocateNodeO, GUI_RELOCATE_NODE_MAGIC, GUI_RELOCATE_NODE_FORMAT, MemGetDefaultPoolId());
    r->newName = name != nullptr ? dup(name) : nullptr;
    r->newLocation = location != nullptr ? dup(location) : nullptr;
    return r;
}

// Every top node must have a text, since a null one can't become a std::string. name() below
// accepts null and gives "" instead.
std::vector<std::string> topNames(TreeO* tree) {
    std::vector<std::string> names;
    for (TreeNodeO* n = tree->first; n != nullptr; n = n->next)
        names.push_back(static_cast<GuiTreeDataO*>(n->object)->view.text);
    return names;
}

std::string name(TreeNodeO* node) {
    auto* d = static_cast<GuiTreeDataO*>(node->object);
    return d->view.text != nullptr ? d->view.text : "";
}

TEST_F(GuiTree, PrintTreeTracesOneLinePerNodeWithItsMarks) {
    GuiPrintTree(nullptr);
    EXPECT_TRUE(hvtest::Traced("Tree Empty"));
    TreeNodeO* a = add(tree_, nullptr, data(1, "a", 1));
    GuiTreeDataO* b = data(2, "b", 2);
    // On "b", flag2 gives "(ticked)", flag4 "Disabled" and the rename record "Relocated", whereas
    // flag3 gives "c" its "(crossed)". The number printed is the tick state and not the type: "c"
    // has type 2 and state 4 and shows 4.
    b->flag2 = 1;
    b->flag4 = 1;
    b->rename = relocation("n", nullptr);
    add(tree_, a, b);
    GuiTreeDataO* c = data(2, "c", 4);
    c->flag3 = 1;
    add(tree_, nullptr, c);
    GuiPrintTree(tree_);
    EXPECT_TRUE(hvtest::Traced("Dump of Tree ........"));
    EXPECT_TRUE(hvtest::Traced(" a 1 "));
    // A child is indented three blanks deeper than its parent.
    EXPECT_TRUE(hvtest::Traced("    b 2 (ticked) Disabled Relocated"));
    EXPECT_TRUE(hvtest::Traced(" c 4 (crossed)"));
}

TEST_F(GuiTree, FindsNodesByPathNamesOfStringsAndComponents) {
    TreeNodeO* top = add(tree_, nullptr, data(1, "host"));
    // The text "shown" must play no part in the search: the path names this node "etc", after its
    // Identifier.
    GuiTreeDataO* labelled = data(1000005, "shown");
    setKey(labelled, "Identifier", "etc");
    setKey(labelled, "Label", "Etc");
    TreeNodeO* etc = add(tree_, top, labelled);
    GuiTreeDataO* emptyId = data(1000006, "passwd");
    setKey(emptyId, "Identifier", ""); /* an empty identifier does not name the path */
    TreeNodeO* passwd = add(tree_, etc, emptyId);

    // The path mixes plain strings and path components on purpose, as the search has to accept
    // both kinds in one list.
    ListO* path = ListNewFromPool(0, MemGetDefaultPoolId());
    TreeNodeO* found = nullptr;
    // An empty path is a failure and does not stand for the top node.
    EXPECT_EQ(GuiFindNodeByPath(&found, tree_, path), 0); /* empty path */
    ObjStringO* host = ObjStringNew("host");
    ListAddLastItem(path, host);
    PathComponentO* component = nullptr;
    // Type 0 in the component does not stop it from matching a node of type 1000005.
    PathComponentCreate(&component, "etc", 0);
    ListAddLastItem(path, component);
    ObjStringO* leaf = ObjStringNew("passwd");
    ListAddLastItem(path, leaf);
    EXPECT_EQ(GuiFindNodeByPath(&found, tree_, path), 1);
    EXPECT_EQ(found, passwd);
    ObjStringO* missing = ObjStringNew("shadow");
    // Index 2 counts from 0, so the third element, "passwd", is replaced. Both strings stay owned
    // by the test and are released at its end.
    ListSetNthItem(missing, path, 2);
    EXPECT_EQ(GuiFindNodeByPath(&found, tree_, path), 0);
    EXPECT_EQ(GuiFindNodeByPath(&found, nullptr, path), 0);

    /* The path of a node names it the same way, top first, with its type. */
    ListO* got = nullptr;
    ASSERT_EQ(GuiTreeGetPath(&got, passwd), 1);
    std::vector<std::pair<std::string, int32_t>> parts;
    for (ListNodeO* n = got->first; n != nullptr; n = n->next)
        parts.emplace_back(static_cast<PathComponentO*>(n->item)->name,
                           static_cast<PathComponentO*>(n->item)->type);
    EXPECT_EQ(parts, (std::vector<std::pair<std::string, int32_t>>{
                         {"host", 1}, {"etc", 1000005}, {"passwd", 1000006}}));
    for (void* o : {static_cast<void*>(host), static_cast<void*>(component), static_cast<void*>(leaf),
                    static_cast<void*>(missing), static_cast<void*>(path), static_cast<void*>(got)})
        ObjRelease(&o);
}

TEST_F(GuiTree, MatchingNamesFindTheSameNodeInAnotherTree) {
    /* The on-screen node is labelled; the refreshed one carries only the identifier. */
    TreeO* other = TreeNewFromPool(MemGetDefaultPoolId());
    TreeNodeO* hostA = add(tree_, nullptr, data(1, "host"));
    GuiTreeDataO* dirA = data(1000005, "Documents");
    setKey(dirA, "Identifier", "docs");
    TreeNodeO* docsA = add(tree_, hostA, dirA);

    TreeNodeO* hostB = add(other, nullptr, data(1, "host"));
    add(other, hostB, data(1000005, "docs", 1)); /* same name, not ticked */
    // Same name but another type: the search has to compare both, or this sibling could be taken
    // for the wanted directory.
    GuiTreeDataO* wrongType = data(1000009, "docs");
    add(other, hostB, wrongType);

    // The node handed in belongs to tree_, yet the result must be a node of the other tree,
    // reached by matching host and then directory.
    TreeNodeO* found = GuiFindNodeInTree(other, docsA, 0);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(static_cast<GuiTreeDataO*>(found->object)->view.value, 1000005);
    EXPECT_EQ(GuiFindNodeInTree(other, docsA, 1), nullptr); /* tick state 1 is not ticked */
    // With the last argument at 1 the match must also be ticked. State 1 was refused above, and 10
    // is accepted.
    static_cast<GuiTreeDataO*>(found->object)->selection = 10;
    EXPECT_EQ(GuiFindNodeInTree(other, docsA, 1), found);
    EXPECT_TRUE(hvtest::Traced("Use alternate name 'docs' instead of 'Documents'"));
    EXPECT_STREQ(GuiGetNodeRealName(static_cast<GuiTreeDataO*>(docsA->object)), "docs");
    /* A matched node without children ends the search. */
    TreeNodeO* deeper = add(tree_, docsA, data(1000006, "x"));
    static_cast<GuiTreeDataO*>(found->object)->selection = 0;
    // "x" would have to lie below the matched directory, which has no children there. The result
    // is null and not the nearest ancestor found.
    EXPECT_EQ(GuiFindNodeInTree(other, deeper, 0), nullptr);
    ObjRelease(&other);
}

// The machine's name is stored as the title of its stanza, and the tree builder takes the node
// text from there.
void addMachine(ListO* list, const char* name, int32_t state, int32_t server, int32_t flag) {
    NmgrMachineDetailsO* m = nullptr;
    ObjCreate(&m, NmgrMachineDetailsO, NMGR_MACHINE_DETAILS_MAGIC, NMGR_MACHINE_DETAILS_FORMAT,
              MemGetDefaultPoolId());
    m->status = state;
    m->server = server;
    m->securityAccess = flag;
    StnzCreate(&m->stanza, nullptr, name, 2);
    ListAddLastItem(list, m);
    ObjRelease(&m);
}

TEST_F(GuiTree, AvailableMachinesPutTheServerFirstThenTheOthersSorted) {
    ListO* machines = ListNewFromPool(0, MemGetDefaultPoolId());
    addMachine(machines, "b", 1, 0, 0);
    addMachine(machines, "srv", 1, 1, 0);
    addMachine(machines, "A", 2, 0, 0);
    ObjStringO* stray = ObjStringNew("not a machine"); /* dropped */
    ListAddLastItem(machines, stray);
    ObjRelease(&stray);
    TreeO* built = nullptr;
    // The stray string is skipped without failing the call, so three nodes come from four list
    // items.
    ASSERT_EQ(GuiBuildAvailableMachinesTree(machines, tree_, &built, 0, "SRV"), 1);
    EXPECT_EQ(topNames(built), (std::vector<std::string>{"srv", "A", "b"}));
    EXPECT_EQ(machines->first, nullptr); /* the list is emptied */
    struct Want {
        int32_t type, status;
    };
    // Type 1 marks the server and 2 the others. The second number is derived from the machine's
    // state: with the fourth argument 0, state 1 gives 3 and state 2 gives 2.
    std::vector<Want> want{{1, 3}, {2, 2}, {2, 3}};
    int i = 0;
    for (TreeNodeO* n = built->first; n != nullptr; n = n->next, ++i) {
        auto* d = static_cast<GuiTreeDataO*>(n->object);
        EXPECT_EQ(d->view.value, want[i].type) << i;
        EXPECT_EQ(d->integer, want[i].status) << i;
        // The nodes carry the server name as the caller spelled it, "SRV", and not the title "srv"
        // of the machine's stanza.
        EXPECT_STREQ(d->server, "SRV");
        EXPECT_EQ(d->excluded, 1); /* exclusive */
        EXPECT_STREQ(d->view.stanza->title, d->view.text);
    }
    ObjRelease(&built);

    /* Servers only, and machines already shown (any case) are left out. */
    add(tree_, nullptr, data(1, "OLD"));
    // The list was emptied by the first call, so it can be filled again. "old" falls out because
    // "OLD" is already in tree_, "client" because it is no server, and "srv2" remains.
    addMachine(machines, "old", 1, 1, 0);
    addMachine(machines, "client", 1, 0, 0);
    addMachine(machines, "srv2", 1, 1, 0);
    ASSERT_EQ(GuiBuildAvailableMachinesTree(machines, tree_, &built, 1, "srv"), 1);
    EXPECT_EQ(topNames(built), (std::vector<std::string>{"srv2"}));
    // The same state 1 that gave 3 above gives 1 here, where the fourth argument is 1.
    EXPECT_EQ(static_cast<GuiTreeDataO*>(built->first->object)->integer, 1);
    ObjRelease(&built);
    addMachine(machines, "client", 1, 0, 0);
    // With nothing left to offer the result is 0, so a caller can tell an empty selection from a
    // filled tree.
    EXPECT_EQ(GuiBuildAvailableMachinesTree(machines, tree_, &built, 1, "srv"), 0);
    ObjRelease(&built);
    ObjRelease(&machines);
}

TEST_F(GuiTree, DisplayNameCarriesRenameAndRelocationNotes) {
    struct Case {
        const char* newName;
        const char* newLocation;
        const char* text;
    };
    // An empty string counts as no change: "n" with "" is only a rename, and two empty strings
    // leave the bare name "f" even though a rename record is present.
    for (const Case& c : {Case{"n", "/l", "f (Changed to: /l , n)"}, Case{"n", "", "f (Renamed to: n)"},
                          Case{nullptr, "/l", "f (Relocated to: /l)"}, Case{"", "", "f"}}) {
        GuiTreeDataO* d = data(5, "f");
        d->rename = relocation(c.newName, c.newLocation);
        int32_t utf8 = 1;
        char* text = nullptr;
        // The function returns the same pointer that it stores. EXPECT_EQ binds text by reference,
        // so the comparison sees the value set by the call.
        EXPECT_EQ(GuiTreeItemName(&text, d, &utf8), text);
        EXPECT_STREQ(text, c.text);
        // The flag goes in as "the caller can show UTF-8" and comes out as "this text is UTF-8",
        // so it drops to 0 for a plain name.
        EXPECT_EQ(utf8, 0);
        MemFree(&text);
        ObjRelease(&d);
    }
    /* UTF-8 display text is taken when the caller can show it or it is plain ASCII. */
    GuiTreeDataO* d = data(5, "name");
    setKey(d, "UTF8Display", "caf\xc3\xa9");
    setKey(d, "display text", "cafe");
    struct Flag {
        int32_t in;
        const char* text;
        int32_t out;
    };
    // A caller with flag 1 gets the two-byte accented letter and keeps 1, while one with flag 0 is
    // given the "display text" key instead.
    for (const Flag& f : {Flag{1, "caf\xc3\xa9", 1}, Flag{0, "cafe", 0}}) {
        int32_t utf8 = f.in;
        char* text = nullptr;
        GuiTreeItemName(&text, d, &utf8);
        EXPECT_STREQ(text, f.text);
        EXPECT_EQ(utf8, f.out);
        MemFree(&text);
    }
    char* text = nullptr;
    // A null flag is treated like 0, so the text is the plain "cafe".
    GuiTreeItemName(&text, d, nullptr);
    EXPECT_STREQ(text, "cafe");
    MemFree(&text);
    EXPECT_EQ(GuiTreeItemName(nullptr, d, nullptr), nullptr);
    ObjStringO* wrong = ObjStringNew("x");
    // An object of another kind yields null, and text stays untouched by the earlier MemFree
    // onwards, so nothing is left to free.
    EXPECT_EQ(GuiTreeItemName(&text, wrong, nullptr), nullptr);
    ObjRelease(&wrong);
    ObjRelease(&d);
}

GuiSchedColumnO* column(int32_t type) {
    GuiSchedColumnO* c = nullptr;
    ObjCreate(&c, GuiSchedColumnO, GUI_SCHED_COLUMN_MAGIC, GUI_SCHED_COLUMN_FORMAT, MemGetDefaultPoolId());
    c->valueType = type;
    return c;
}

// The header must already be in the tree, because rows are added below tree->first. The cells hang
// on the node's object2 in column order.
void addRow(TreeO* tree, int32_t id, std::vector<std::string> cells) {
    GuiSchedRowO* row = nullptr;
    ObjCreate(&row, GuiSchedRowO, GUI_SCHED_ROW_MAGIC, GUI_SCHED_ROW_FORMAT, MemGetDefaultPoolId());
    row->rowId = id;
    row->columns = ListNewFromPool(0, MemGetDefaultPoolId());
    for (const std::string& cell : cells) {
        ObjStringO* s = ObjStringNew(cell.c_str());
        ListAddLastItem(row->columns, s);
        ObjRelease(&s);
    }
    GuiTreeDataO* d = data(7, "row");
    d->object2 = row;
    add(tree, tree->first, d);
}

// Both callbacks write into one log, so a single comparison checks the texts, the indexes and the
// order between row and cell calls.
struct Calls {
    std::vector<std::string> log;
    int32_t refuse = -1; /* row id the row callback refuses */
};

int32_t onRow(int32_t row, const char* text, int32_t selected, GuiTreeDataO* d, void* cookie) {
    auto* calls = static_cast<Calls*>(cookie);
    // Refusal goes by the row's own id and not by its index in the list, as the index shifts when
    // rows are skipped.
    const int32_t id = static_cast<GuiSchedRowO*>(d->object2)->rowId;
    calls->log.push_back("row " + std::to_string(row) + " " + text + (selected ? " selected" : ""));
    // The call is logged before it is refused, so a refused row still appears in the log but must
    // have no cells after it.
    return id != calls->refuse;
}

int32_t onCell(int32_t row, int32_t column, const char* text, void* cookie) {
    static_cast<Calls*>(cookie)->log.push_back("cell " + std::to_string(row) + "." + std::to_string(column) +
                                               " " + text);
    return 1;
}

TEST_F(GuiTree, RowsOfAMultiColumnListAndTheirCells) {
    GuiTreeDataO* header = data(6, "header");
    // The header's object2 holds the column definitions. The first column's text goes to the row
    // callback and the later ones go to the cell callback.
    header->object2 = ListNewFromPool(0, MemGetDefaultPoolId());
    for (int32_t type : {1, 1}) {
        GuiSchedColumnO* c = column(type);
        ListAddLastItem(static_cast<ListO*>(header->object2), c);
        ObjRelease(&c);
    }
    add(tree_, nullptr, header);
    addRow(tree_, 11, {"a", "a2", "extra"}); /* a cell without a column is not shown */
    addRow(tree_, 12, {"b", "b2"});
    addRow(tree_, 13, {"c"});
    Calls calls;
    calls.refuse = 12;
    // 13 is the id of the selected row. Row 12 is refused, so its "b2" is never sent and its index
    // is not used up: "b" and "c" are both announced as row 1.
    ASSERT_EQ(GuiSetWizzyListRowsFromTree(tree_, onRow, onCell, 13, &calls), 1);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"row 0 a", "cell 0.1 a2", "row 1 b", "row 1 c selected"}));
    EXPECT_TRUE(hvtest::Traced("Got Row 11, node type 7, status 0"));
}

/* columnState - a column state record of the given format whose fifth field says shown (the
 * records' kind is the caller's; only that field is read) */
void* columnState(uint32_t magic, const char* format, int32_t size, int32_t shownOffset, int32_t shown) {
    // The record is reached as raw memory because its struct is known only to the caller.
    // shownOffset must be the offset of a four-byte field that lies within size.
    void* state = nullptr;
    ObjCreateInternal(&state, size, magic, format, nullptr, MemGetDefaultPoolId());
    memcpy(static_cast<char*>(state) + shownOffset, &shown, sizeof shown);
    return state;
}

TEST_F(GuiTree, RowsWithHiddenColumnsShowOnlyTheShownCellsAndTakeTheSelectedRows) {
    GuiTreeDataO* header = data(6, "header");
    header->object2 = ListNewFromPool(0, MemGetDefaultPoolId());
    for (int32_t type : {1, 1, 1}) {
        GuiSchedColumnO* c = column(type);
        ListAddLastItem(static_cast<ListO*>(header->object2), c);
        ObjRelease(&c);
    }
    add(tree_, nullptr, header);
    addRow(tree_, 21, {"a", "a2", "a3"});
    addRow(tree_, 22, {"b"}); /* no shown column: skipped, no row index used */
    addRow(tree_, 23, {"c", "c2"});
    addRow(tree_, 24, {"d", "d2", "d3"});
    addRow(tree_, 25, {"e", "e2", "e3"});

    // The format describes the record and the offset says where its fifth field lies. In one
    // layout a pointer comes before it, in the other just integers, so with 8-byte pointers it
    // sits at 20 and 16. The reader has to follow the format and can't use a fixed offset.
    struct Shape {
        uint32_t magic;
        const char* format;
        int32_t size;
        int32_t shownOffset; /* of the fifth field */
    };
    struct StateRecord {
        char* name;
        int32_t a, b, c;
        int32_t shown;
    };
    struct Numbers {
        int32_t a, b, c, d, shown;
        char* tail;
    };
    const Shape shapes[] = {
        {0xc8f01001u, "s;i;i;i;b;", int32_t(sizeof(StateRecord)), int32_t(offsetof(StateRecord, shown))},
        {0xc8f01002u, "i;i;i;i;i;s;", int32_t(sizeof(Numbers)), int32_t(offsetof(Numbers, shown))},
    };
    for (const Shape& shape : shapes) {
        ListO* states = ListNewFromPool(0, MemGetDefaultPoolId());
        // The first column is hidden, so the second one supplies the row text and the third
        // becomes cell column 1. Indexes count shown columns only.
        for (int32_t shown : {0, 1, 1}) {
            void* state = columnState(shape.magic, shape.format, shape.size, shape.shownOffset, shown);
            ListAddLastItem(states, state);
            ObjRelease(&state);
        }
        ListO* selected = ListNewFromPool(0, MemGetDefaultPoolId());
        // 99 belongs to no row and stands first, so the search for 23 must pass over it and leave
        // it in the list.
        for (int32_t id : {99, 23}) {
            ObjIntegerO* n = ObjIntegerNew(id);
            ListAddLastItem(selected, n);
            ObjRelease(&n);
        }
        Calls calls;
        // Row 24 is refused after its row call, so index 2 is given again to row 25, which
        // explains the two "row 2" entries.
        calls.refuse = 24;
        ASSERT_EQ(GuiSetWizzyListRowsFromTreeWithColumnHiding(tree_, states, onRow, onCell, selected, &calls),
                  1);
        EXPECT_EQ(calls.log, (std::vector<std::string>{"row 0 a2", "cell 0.1 a3", "row 1 c2 selected",
                                                       "row 2 d2", "row 2 e2", "cell 2.1 e3"}))
            << shape.format;
        int32_t left = 0;
        ListGetItemCount(selected, &left);
        EXPECT_EQ(left, 1); /* row 23's record was taken, 99 stays */
        EXPECT_EQ(static_cast<ObjIntegerO*>(selected->first->item)->value, 99);
        ObjRelease(&selected);

        /* Columns beyond the states are hidden; with only the first shown, no cell is given. */
        ListRemoveLastItem(states);
        ListRemoveLastItem(states);
        ObjRelease(&states);
        states = ListNewFromPool(0, MemGetDefaultPoolId());
        void* first = columnState(shape.magic, shape.format, shape.size, shape.shownOffset, 1);
        // With one state for three columns, only the first cell of a row is shown. Row 22 has such
        // a cell, so it now takes an index, and all five rows are listed without any cell call.
        ListAddLastItem(states, first);
        ObjRelease(&first);
        calls.log.clear();
        calls.refuse = -1;
        ASSERT_EQ(GuiSetWizzyListRowsFromTreeWithColumnHiding(tree_, states, onRow, onCell, nullptr, &calls),
                  1);
        EXPECT_EQ(calls.log,
                  (std::vector<std::string>{"row 0 a", "row 1 b", "row 2 c", "row 3 d", "row 4 e"}));
        ObjRelease(&states);
    }
    // Without the states and the row callback the call fails and touches no row.
    EXPECT_EQ(GuiSetWizzyListRowsFromTreeWithColumnHiding(tree_, nullptr, nullptr, onCell, nullptr, nullptr),
              0);
}

TEST_F(GuiTree, CellTextFollowsTheColumnType) {
    ListO* cells = ListNewFromPool(0, MemGetDefaultPoolId());
    ObjStringO* s = ObjStringNew("text");
    ObjIntegerO* n = ObjIntegerNew(-42);
    ListAddLastItem(cells, s);
    ListAddLastItem(cells, n);
    struct Case {
        ListNodeO* cell;
        int32_t type;
        const char* text;
    };
    // Type 1 takes the string and type 2 prints the integer. A string cell under type 4 and a
    // missing cell both give an empty string and not null, so the caller can free the result in
    // every case.
    for (const Case& c : {Case{cells->first, 1, "text"}, Case{cells->last, 2, "-42"},
                          Case{cells->first, 4, ""}, Case{nullptr, 1, ""}}) {
        GuiSchedColumnO* col = column(c.type);
        char* text = GuiFormatCellText(c.cell, col);
        ASSERT_NE(text, nullptr) << c.type;
        EXPECT_STREQ(text, c.text) << c.type;
        MemFree(&text);
        ObjRelease(&col);
    }
    ObjRelease(&s);
    ObjRelease(&n);
    ObjRelease(&cells);
}

// With details set to false the component lacks its details object, which makes it unusable as a
// parent in the conversion.
PathComponentO* hitPart(const char* name, int32_t type, bool details = true) {
    return hvtest::SearchHitPart(name, type, details);
}

/* searchHit - a ticked search node under parent whose plug-in data locates it by parts */
TreeNodeO* searchHit(TreeO* tree, TreeNodeO* parent, std::vector<PathComponentO*> parts,
                     int32_t tickState = 2) {
    GuiTreeDataO* d = data(1000007, "hit", tickState);
    // These values come back on the leaf of the converted tree, which shows that the leaf takes
    // its state from the hit.
    d->flag2 = 1;
    d->integer = 4;
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    // The parts run from the outermost parent to the found item. Their references are dropped once
    // they are in the list, so a caller must not use them afterwards.
    for (PathComponentO* part : parts) {
        ListAddLastItem(list, part);
        ObjRelease(&part);
    }
    d->object2 = list;
    return add(tree, parent, d);
}

/* shape - the result tree as "name(children)" in pre-order */
std::string shape(TreeNodeO* node) {
    // Walks the siblings from the given node and recurses for children, so it has to be called
    // with the first sibling to show a whole level.
    std::string text;
    for (; node != nullptr; node = node->next) {
        text += name(node);
        if (node->firstChild != nullptr)
            text += "(" + shape(node->firstChild) + ")";
        if (node->next != nullptr)
            text += " ";
    }
    return text;
}

TEST_F(GuiTree, SearchResultsBecomeABrowseTreeSharingTheirParents) {
    TreeNodeO* host = add(tree_, nullptr, data(1, "host"));
    TreeNodeO* plugin = add(tree_, host, data(1000000, "fs"));
    searchHit(tree_, plugin, {hitPart("etc", 1000001), hitPart("passwd", 1000002)});
    searchHit(tree_, plugin, {hitPart("etc", 1000001), hitPart("hosts", 1000002)});
    // This node has no tick and no list of parts, and it must not show up in the result.
    add(tree_, plugin, data(1000007, "not ticked"));
    TreeO* result = nullptr;
    EXPECT_EQ(GuiBuildTreeFromSearchResults(&result, tree_), 1);
    ASSERT_NE(result, nullptr);
    // Both hits name "etc" as their parent, and the second one has to reuse the node made for the
    // first. Host and plug-in are copied from above the hits.
    EXPECT_EQ(shape(result->first), "host(fs(etc(passwd hosts)))");
    // A parent made from a path part has the part's type, 1000001, and a tick state of 10, set
    // apart from the 2 on the hit itself.
    auto* dir = static_cast<GuiTreeDataO*>(result->first->firstChild->firstChild->object);
    EXPECT_EQ(dir->view.value, 1000001);
    EXPECT_EQ(dir->selection, 10);
    EXPECT_EQ(dir->flag1, 1);
    // The leaf takes its name from the last part, "passwd", but its type from the hit: 1000007 and
    // not the part's 1000002.
    auto* leaf = static_cast<GuiTreeDataO*>(result->first->firstChild->firstChild->firstChild->object);
    EXPECT_EQ(leaf->view.value, 1000007);
    EXPECT_EQ(leaf->flag2, 1);
    EXPECT_EQ(leaf->selection, 2);
    EXPECT_EQ(leaf->integer, 4);
    EXPECT_TRUE(hvtest::Traced("Dump of Tree ........"));
    ObjRelease(&result);
}

TEST_F(GuiTree, AnEmptyOrUndescribedSearchHitEndsTheConversion) {
    TreeNodeO* host = add(tree_, nullptr, data(1, "host"));
    searchHit(tree_, host, {});
    searchHit(tree_, host, {hitPart("later", 1000002)});
    TreeO* result = nullptr;
    EXPECT_EQ(GuiBuildTreeFromSearchResults(&result, tree_), 0);
    // An empty tree is handed back even on failure, so the caller still has to release it.
    EXPECT_EQ(result->first, nullptr); /* the walk stopped before the second hit */
    ObjRelease(&result);

    // A second tree is needed because the hit without parts in tree_ would end the walk before
    // this case was reached.
    TreeO* other = TreeNewFromPool(MemGetDefaultPoolId());
    TreeNodeO* top = add(other, nullptr, data(1, "host"));
    // Only the parent "dir" lacks its details. "f" has them, so the failure must come from
    // building the parent.
    searchHit(other, top, {hitPart("dir", 1000001, false), hitPart("f", 1000002)});
    EXPECT_EQ(GuiBuildTreeFromSearchResults(&result, other), 0);
    EXPECT_TRUE(hvtest::Traced(
        "No CoreSearchComponentDetailsO object on parent item 'dir' when converting search results"));
    EXPECT_EQ(result->first, nullptr);
    ObjRelease(&result);
    ObjRelease(&other);
}

TEST_F(GuiTree, PartialUpdateCopiesMaskedFieldsAlongThePathAndBranch) {
    TreeNodeO* host = add(tree_, nullptr, data(1, "host"));
    TreeNodeO* policy = add(tree_, host, data(1050, "p"));
    TreeNodeO* job = add(tree_, policy, data(1051, "j"));
    TreeNodeO* peer = add(tree_, host, data(1050, "q"));
    // Every node starts with 9 and 1, so a field that the update leaves alone can be recognised
    // afterwards.
    for (TreeNodeO* n : {host, policy, job, peer}) {
        static_cast<GuiTreeDataO*>(n->object)->integer = 9;
        static_cast<GuiTreeDataO*>(n->object)->flag2 = 1;
    }
    TreeO* update = TreeNewFromPool(MemGetDefaultPoolId());
    // The mask and the branch settings travel in the tree's cookie, and without them there is
    // nothing to say which fields to copy.
    EXPECT_EQ(GuiTreeUpdateNodesInPath(tree_, update), 0); /* no extension */
    GuiTreeDataO* u1 = data(1, "host");
    u1->integer = 1;
    GuiTreeDataO* u2 = data(1050, "p");
    u2->integer = 2;
    u2->selection = 5;
    TreeNodeO* top = add(update, nullptr, u1);
    add(update, top, u2);
    PluginUpdateTreePathExtensionO* ext = nullptr;
    ObjCreate(&ext, PluginUpdateTreePathExtensionO, PLUGIN_UPDATE_TREE_PATH_EXTENSION_MAGIC,
              PLUGIN_UPDATE_TREE_PATH_EXTENSION_FORMAT, MemGetDefaultPoolId());
    // 17 is 16 + 1, two bits set. In the results below the integer and the selection are copied
    // while flag2 keeps its old value.
    ext->mask = 17;
    ext->branch = 1;
    // The carrier's values, 3 and 7, are meant for the end of the path and everything below it.
    // Its name and type do not have to match a node.
    ext->source = data(0, "carrier", 7);
    ext->source->integer = 3;
    ListO* extensions = nullptr;
    ListSetExtensionItem(&extensions, ext);
    ObjRelease(&ext);
    // The extension sits in a list and the list in the tree's cookie. Each local reference is
    // dropped after the hand-over, leaving the update tree to keep both alive.
    TreeSetCookie(update, extensions);
    ObjRelease(&extensions);
    EXPECT_EQ(GuiTreeUpdateNodesInPath(tree_, update), 1);
    auto field = [](TreeNodeO* n) {
        auto* d = static_cast<GuiTreeDataO*>(n->object);
        return std::vector<int32_t>{d->integer, d->selection, d->flag2};
    };
    EXPECT_EQ(field(host), (std::vector<int32_t>{1, 0, 1}));   /* the ticked flag is not in the mask */
    // "p" first receives 2 and 5 from its own node in the update tree and then 3 and 7 from the
    // carrier.
    EXPECT_EQ(field(policy), (std::vector<int32_t>{3, 7, 1})); /* the branch carrier wins at the end */
    EXPECT_EQ(field(job), (std::vector<int32_t>{3, 7, 1}));
    // "q" has the same type and parent as "p" but is not on the path, so it keeps 9.
    EXPECT_EQ(field(peer), (std::vector<int32_t>{9, 0, 1}));
    ObjRelease(&update);
}

TEST_F(GuiTree, OpenNodesAreRememberedAndMatchedTreeToTree) {
    TreeNodeO* host = add(tree_, nullptr, data(1, "host"));
    TreeNodeO* dir = add(tree_, host, data(1000001, "dir"));
    add(tree_, dir, data(1000002, "f"));
    TreeNodeOpen(host);
    TreeNodeOpen(dir);
    ListO* open = ListNewFromPool(0, MemGetDefaultPoolId());
    // The walk visits each node and the callback stores the open ones in the list passed as its
    // cookie. "f" was never opened.
    TreeWalk(tree_, GuiAddOpenNodesToList, open, 0);
    EXPECT_TRUE(hvtest::Traced("Store open node dir 1000001"));
    GuiTreeDataO* probe = data(1000001, "DIR");
    EXPECT_EQ(GuiFindOpenNode(open, probe), 0); /* names compare exactly */
    ObjRelease(&probe);
    // The failed lookup must not have removed anything, or this second probe would find no entry.
    probe = data(1000001, "dir");
    EXPECT_EQ(GuiFindOpenNode(open, probe), 1);
    EXPECT_EQ(GuiFindOpenNode(open, probe), 0); /* found once, then removed */
    ObjRelease(&probe);
    ObjRelease(&open);

    /* A refreshed copy of the tree takes over the open flags of the old one. */
    TreeO* fresh = TreeNewFromPool(MemGetDefaultPoolId());
    TreeNodeO* host2 = add(fresh, nullptr, data(1, "host"));
    TreeNodeO* dir2 = add(fresh, host2, data(1000001, "dir"));
    add(fresh, dir2, data(1000002, "f"));
    // The first callback decides whether two nodes correspond and the second copies the open
    // state. The target tree is the first argument of the update and the source is the second.
    GuiTreeUpdateOpsT ops{CompareNodePathNameCB, NodeUpdateOpenAttCB, 0, 0};
    EXPECT_EQ(TreeUpdateTreeFromTree(fresh, tree_, &ops), 1);
    // Neither node was opened by hand, so the state can only have come from tree_.
    EXPECT_TRUE(host2->open);
    EXPECT_TRUE(dir2->open);
    // The update callback is required, and without it the call is refused with 0.
    GuiTreeUpdateOpsT missing{CompareNodePathNameCB, nullptr, 0, 0};
    EXPECT_EQ(TreeUpdateTreeFromTree(fresh, tree_, &missing), 0);
    ObjRelease(&fresh);
}

TEST_F(GuiTree, SelectedNodesForAMethodRequestKeepOnePerTypeAndStatus) {
    TreeNodeO* host = add(tree_, nullptr, data(1, "host"));
    TreeNodeO* a = add(tree_, host, data(5, "a"));
    TreeNodeO* b = add(tree_, host, data(5, "b"));
    GuiTreeDataO* other = data(5, "c");
    // "c" has the type of "a" and "b" but another status, which makes it a kind of its own in the
    // reduction below.
    other->integer = 2;
    TreeNodeO* c = add(tree_, host, other);
    ListO* nodes = ListNewFromPool(0, MemGetDefaultPoolId());
    ObjStringO* noise = ObjStringNew("not a node");
    for (void* item :
         {static_cast<void*>(a), static_cast<void*>(noise), static_cast<void*>(b), static_cast<void*>(c)})
        ListAddLastItem(nodes, item);
    ObjRelease(&noise);
    ListO* infos = nullptr;
    // The first step turns nodes into infos, drops the stray string and keeps all three nodes. The
    // "/1" in the names says that each info has a path that is not empty.
    ASSERT_EQ(GuiConvertTreeNodesToSelectionNodeInfos(&infos, nodes), 1);
    std::vector<std::string> names;
    for (ListNodeO* n = infos->first; n != nullptr; n = n->next) {
        auto* info = static_cast<GuiSelectedNodeInfoO*>(n->item);
        names.push_back(std::string(info->data->view.text) + "/" +
                        std::to_string(info->path->first != nullptr));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a/1", "b/1", "c/1"}));
    ListO* kept = nullptr;
    // "b" agrees with "a" in type and status, so the earlier one stands for both, while "c"
    // differs in status and stays.
    ASSERT_EQ(GuiProcessWizzyListNodesForMethodRequest(&kept, infos), 1);
    names.clear();
    for (ListNodeO* n = kept->first; n != nullptr; n = n->next)
        names.push_back(static_cast<GuiSelectedNodeInfoO*>(n->item)->data->view.text);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "c"}));
    ObjRelease(&kept);
    ObjRelease(&infos);
    ObjRelease(&nodes);
}

TEST_F(GuiTree, ServerPluginAndDummyMethods) {
    GuiTreeDataO* top = data(2, "client");
    // The server is set on the top node alone, so asking "dir" for its machine name has to climb
    // two levels.
    top->server = dup("srv");
    TreeNodeO* host = add(tree_, nullptr, top);
    GuiTreeDataO* pluginData = data(1000000, "File System");
    TreeNodeO* plugin = add(tree_, host, pluginData);
    TreeNodeO* dir = add(tree_, plugin, data(1000001, "etc"));
    EXPECT_STREQ(GuiNodeMachineName(dir), "srv");
    char* text = nullptr;
    int32_t type = 0;
    // From "etc" the climb ends at the node directly under the top, and that node supplies both
    // name and type.
    ASSERT_EQ(GuiGetPluginDetailsForDisplayNode(&text, &type, dir), 1); /* stops below the top */
    EXPECT_STREQ(text, "File System");
    EXPECT_EQ(type, 1000000);
    MemFree(&text);
    // The top node has no plug-in node above it, so the lookup fails.
    EXPECT_EQ(GuiGetPluginDetailsForDisplayNode(&text, &type, host), 0);
    // A "Plugin Name" key on the node itself is preferred to the name found by climbing.
    setKey(static_cast<GuiTreeDataO*>(dir->object), "Plugin Name", "Files");
    ASSERT_EQ(GuiGetPluginDetailsForDisplayNode(&text, &type, dir), 1);
    EXPECT_STREQ(text, "Files");
    MemFree(&text);
    TreeNodeO* found = nullptr;
    // The search climbs by type: the nearest ancestor of type 2 is the client at the top.
    EXPECT_EQ(GetAncestorNodeType(&found, dir, 2), 1);
    EXPECT_EQ(found, host);

    /* The options screen rides on the first backup node's plug-in data. */
    EXPECT_EQ(GuiGetOptionsScreenFromBackupNode(tree_), nullptr);
    GuiTreeDataO* backup = data(PLG_BACKUP_NODE_TYPE, "backup");
    PlgCreateScreen(reinterpret_cast<PlgScreenO**>(&backup->object2), 0);
    add(tree_, dir, backup);
    PlgScreenO* screen = GuiGetOptionsScreenFromBackupNode(tree_);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(static_cast<void*>(screen), static_cast<GuiTreeDataO*>(dir->firstChild->object)->object2);
    // The pointer equals the one on the node, yet it is released here, so the function hands out a
    // reference of its own and the node keeps its screen.
    ObjRelease(&screen);

    PitMethodO* method = nullptr;
    // Argument 1 produces the "Close" method and 0 the "Open" one. The address is filled with
    // fixed values, so it names no real machine.
    ASSERT_EQ(CreateDummyOpenClosePitMethods(&method, 1), 1);
    EXPECT_STREQ(method->name, "Close");
    EXPECT_STREQ(method->address->machineName, "dummy");
    EXPECT_STREQ(method->address->serviceName, "GUI");
    EXPECT_EQ(method->address->interfaceType, 99);
    EXPECT_EQ(method->methodId, 30);
    ObjRelease(&method);
    ASSERT_EQ(CreateDummyOpenClosePitMethods(&method, 0), 1);
    EXPECT_STREQ(method->name, "Open");
    ObjRelease(&method);
}

} // namespace
