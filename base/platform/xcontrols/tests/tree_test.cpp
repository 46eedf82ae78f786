/* Tree holders and the methods menu: a three-level tree of GUI_TREE_DATA drawn under Xvfb,
   its open and tick states in the dump, presses reported to the node routine and methods
   chosen from the menu popped up where button 3 was pressed. */
#include "xctltest.h"

#include <algorithm>
#include <string>
#include <vector>

#include <Xm/DrawingA.h>
#include <Xm/Form.h>
#include <Xm/Label.h>

#include "core/list.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "core/treewalk.h"
#include "coretest.h"
#include "gui/guitree.h"

namespace {

class XTree : public hvtest::CoreTest, public XScreen {
protected:
    XTree() { checkBlocks_ = false; /* kind templates are made on first use and stay */ }
    void SetUp() override {
        hvtest::CoreTest::SetUp();
        OpenScreen();
        tree = TreeNewFromPool(MemGetDefaultPoolId());
    }
    void TearDown() override {
        CloseScreen();
        ObjRelease(&tree);
        hvtest::CoreTest::TearDown();
    }

    TreeNodeO* Add(TreeNodeO* parent, const char* name, int32_t tick = 0, int32_t grey = 0) {
        GuiTreeDataO* d = nullptr;
        ObjCreate(&d, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId());
        d->view.value = 2;
        d->view.text = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
        d->selection = tick;
        d->flag4 = grey;
        TreeNodeO* node = parent != nullptr       ? TreeAddItem(d, parent, TREE_LAST_CHILD)
                          : tree->last != nullptr ? TreeAddItem(d, tree->last, TREE_AFTER)
                                                  : TreeAddRootItem(d, tree);
        ObjRelease(&d);
        return node;
    }

    /* RowPoint - the root position of the name of the node on a shown row */
    void RowPoint(Widget area, int row, int depth, int* x, int* y) {
        Window ignored;
        XTranslateCoordinates(XtDisplay(area), XtWindow(area), DefaultRootWindow(XtDisplay(area)),
                              depth * 18 + 50, row * 18 + 9, x, y, &ignored);
    }

    TreeO* tree = nullptr;
};

struct Call {
    TreeNodeO* node;
    int32_t view, owner, x, y, action;
};
std::vector<Call> gCalls;
void NodeRoutine(TreeNodeO* node, int32_t view, int32_t owner, int32_t x, int32_t y, int32_t action) {
    gCalls.push_back({node, view, owner, x, y, action});
}

std::vector<PitMethodO*> gChosen;
void MethodRoutine(PitMethodO* method, void*) {
    gChosen.push_back(method);
}

bool Has(const std::string& dump, const std::string& field) {
    return ("\t" + dump + "\t").find("\t" + field + "\t") != std::string::npos;
}

std::string Dump(Widget area) {
    char* fields = GuiDescribeControl(area);
    std::string out = fields != nullptr ? fields : "";
    free(fields);
    return out;
}

} // namespace

TEST_F(XTree, HolderShowsOpenAndTickStatesAndReportsPresses) {
    TreeNodeO* server = Add(nullptr, "server");
    TreeNodeO* client1 = Add(server, "client1");
    Add(client1, "C:");
    TreeNodeO* d = Add(client1, "D:", 2);
    TreeNodeO* client2 = Add(server, "client2", 0, 1);
    Add(client2, "E:");
    /* Every node opened by the walk routine, then client2 closed again. */
    TreeWalk(tree, GuiOpenNode, nullptr, 0);
    TreeNodeClose(client2);

    Widget form =
        XtVaCreateManagedWidget("form", xmFormWidgetClass, top, XmNwidth, 400, XmNheight, 300, nullptr);
    Widget area = XtVaCreateManagedWidget("treeArea", xmDrawingAreaWidgetClass, form, XmNtopAttachment,
                                          XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment,
                                          XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
    GuiTreeHolderT* holder = GuiCreateTreeHolder(area, nullptr, nullptr, 1000001, 3, tree, NodeRoutine);
    ASSERT_NE(holder, nullptr);
    Realize();
    Settle();
    xs.Screenshot("tree-holder");

    std::string dump = Dump(area);
    EXPECT_TRUE(Has(dump, "tree_view=1000001")) << dump;
    EXPECT_TRUE(Has(dump, "node=/server/tick=0/open=1/selected=0/grey=0")) << dump;
    EXPECT_TRUE(Has(dump, "node=/server/client1/tick=0/open=1/selected=0/grey=0")) << dump;
    EXPECT_TRUE(Has(dump, "node=/server/client1/D:/tick=2/open=1/selected=0/grey=0")) << dump;
    EXPECT_TRUE(Has(dump, "node=/server/client2/tick=0/open=0/selected=0/grey=1")) << dump;
    EXPECT_TRUE(Has(dump, "node=/server/client2/E:/tick=0/open=1/selected=0/grey=0")) << dump;

    /* Rows: server, client1, C:, D:, client2. A double press on D: is its default action. */
    gCalls.clear();
    int x, y;
    RowPoint(area, 3, 2, &x, &y);
    ClickAt(x, y, 1, 2);
    ASSERT_TRUE(Pump([] { return !gCalls.empty(); }));
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0].node, d);
    EXPECT_EQ(gCalls[0].action, 1);
    EXPECT_EQ(gCalls[0].view, 1000001);
    EXPECT_EQ(gCalls[0].owner, 3);
    EXPECT_EQ(GuiFindSelectedNode(holder), d);
    EXPECT_TRUE(Has(Dump(area), "node=/server/client1/D:/tick=2/open=1/selected=1/grey=0"));

    /* Button 3 on client2 asks for its methods at the pointer; the menu pops up there. */
    RowPoint(area, 4, 1, &x, &y);
    ClickAt(x, y, 3);
    ASSERT_TRUE(Pump([] { return gCalls.size() == 2; }));
    EXPECT_EQ(gCalls[1].node, client2);
    EXPECT_EQ(gCalls[1].action, 0);
    EXPECT_EQ(gCalls[1].x, x);
    EXPECT_EQ(gCalls[1].y, y);

    ListO* methods = ListNewFromPool(0, MemGetDefaultPoolId());
    std::vector<PitMethodO*> made;
    for (const char* name : {"Properties", "Delete"}) {
        PitMethodO* m = nullptr;
        ObjCreate(&m, PitMethodO, PIT_METHOD_MAGIC, PIT_METHOD_FORMAT, MemGetDefaultPoolId());
        m->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
        m->methodId = static_cast<int32_t>(made.size() + 1);
        made.push_back(m);
        ListAddLastItem(methods, m);
        ObjRelease(&m);
    }
    Widget menu = GuiPopupCreateMenu(methods, area, gCalls[1].x, gCalls[1].y, MethodRoutine, nullptr);
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(Pump([&] { return Viewable(XtParent(menu)); }));
    xs.Screenshot("methods-menu");
    Widget second = XtNameToWidget(menu, "method2");
    ASSERT_NE(second, nullptr);
    XtPointer userData = nullptr;
    XtVaGetValues(second, XmNuserData, &userData, nullptr);
    EXPECT_EQ(userData, made[1]);
    Click(second);
    ASSERT_TRUE(Pump([] { return !gChosen.empty(); }));
    EXPECT_EQ(gChosen[0], made[1]);
    EXPECT_EQ(gChosen[0]->methodId, 2);
    Settle();
    ObjRelease(&methods);

    /* A press on client1's box closes it: C: and D: go from the rows. */
    Window ignored;
    XTranslateCoordinates(XtDisplay(area), XtWindow(area), DefaultRootWindow(XtDisplay(area)), 18 + 8, 18 + 9,
                          &x, &y, &ignored);
    ClickAt(x, y);
    EXPECT_TRUE(Pump([&] { return !client1->open; }));
    EXPECT_TRUE(Has(Dump(area), "node=/server/client1/tick=0/open=0/selected=0/grey=0"));
    RowPoint(area, 2, 1, &x, &y); /* now client2's row */
    ClickAt(x, y, 1, 2);
    ASSERT_TRUE(Pump([] { return gCalls.size() == 3; }));
    EXPECT_EQ(gCalls[2].node, client2);
    xs.Screenshot("tree-closed");
}

/* The methods menu when the methods come while button 3 is still down: an ordinary click
   (press, release soon after, off the items) leaves it up, and an item is then chosen; a
   press held past the multi-click time and released off the items ends it. */
TEST_F(XTree, AMenuPostedWhileTheButtonIsHeldStaysUpAfterAClick) {
    TreeNodeO* server = Add(nullptr, "server");
    Add(server, "client1");
    TreeNodeOpen(server);
    Widget area = XtVaCreateManagedWidget("treeArea", xmDrawingAreaWidgetClass, top, XmNwidth, 300, XmNheight,
                                          200, nullptr);
    ASSERT_NE(GuiCreateTreeHolder(area, nullptr, nullptr, 1000001, 3, tree, NodeRoutine), nullptr);
    Realize();
    Settle();
    ListO* methods = ListNewFromPool(0, MemGetDefaultPoolId());
    for (const char* name : {"Properties", "Delete"}) {
        PitMethodO* m = nullptr;
        ObjCreate(&m, PitMethodO, PIT_METHOD_MAGIC, PIT_METHOD_FORMAT, MemGetDefaultPoolId());
        m->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
        ListAddLastItem(methods, m);
        ObjRelease(&m);
    }
    int x, y;
    RowPoint(area, 1, 1, &x, &y);
    for (bool click : {true, false}) {
        SCOPED_TRACE(click ? "a click" : "a long press");
        ClickAt(x, y); /* the pointer on client1's row, which the press selects */
        gCalls.clear();
        gChosen.clear();
        Xdo({"mousedown", "3"});
        ASSERT_TRUE(Pump([] { return !gCalls.empty(); }));
        Widget menu = GuiPopupCreateMenu(methods, area, x, y, MethodRoutine, nullptr);
        ASSERT_NE(menu, nullptr);
        Widget shell = XtParent(menu);
        ASSERT_TRUE(Pump([&] { return Viewable(shell); }));
        if (!click)
            Pump([] { return false; }, std::chrono::milliseconds(2 * XtGetMultiClickTime(XtDisplay(top))));
        bool destroyed = false;
        XtAddCallback(
            shell, XmNdestroyCallback,
            [](Widget, XtPointer gone, XtPointer) { *static_cast<bool*>(gone) = true; }, &destroyed);
        Xdo({"mouseup", "3"});
        if (!click) {
            EXPECT_TRUE(Pump([&] { return destroyed; }));
            continue;
        }
        Pump([] { return false; }, std::chrono::milliseconds(500));
        ASSERT_FALSE(destroyed);
        ASSERT_TRUE(Viewable(shell)) << "the click's release took the menu down";
        Click(XtNameToWidget(menu, "method2"));
        ASSERT_TRUE(Pump([] { return !gChosen.empty(); }));
        EXPECT_STREQ(gChosen[0]->name, "Delete");
        EXPECT_TRUE(Pump([&] { return destroyed; }));
    }
    ObjRelease(&methods);
}

std::vector<std::string> gSelected;
void Selected(GuiTreeHolderT*, TreeNodeO* node, void* data) {
    gSelected.push_back(static_cast<const char*>(data) + std::string(" ") +
                        static_cast<GuiTreeDataO*>(node->object)->view.text);
}

TEST_F(XTree, SelectionRoutinesRunInTheirOrderAfterEachPressThatSelectsANode) {
    TreeNodeO* server = Add(nullptr, "server");
    Add(server, "client1");
    Add(server, "client2");
    TreeNodeOpen(server);
    Widget area = XtVaCreateManagedWidget("treeArea", xmDrawingAreaWidgetClass, top, XmNwidth, 300, XmNheight,
                                          200, nullptr);
    GuiTreeHolderT* holder = GuiCreateTreeHolder(area, nullptr, nullptr, 1000009, 1, tree, NodeRoutine);
    ASSERT_NE(holder, nullptr);
    GuiTreeAddSelectionCB(nullptr, Selected, nullptr); /* no holder: nothing */
    GuiTreeAddSelectionCB(holder, nullptr, nullptr);   /* no routine: nothing */
    GuiTreeAddSelectionCB(holder, Selected, const_cast<char*>("first"));
    GuiTreeAddSelectionCB(holder, Selected, const_cast<char*>("second"));
    Realize();
    Settle();
    EXPECT_TRUE(Has(Dump(area), "tree_row=18,0")) << Dump(area);
    gSelected.clear();
    gCalls.clear();

    /* Button 1 on a row and button 3 on another: both routines, in order, each time; the
       node routine of button 3 comes after them. */
    int x, y;
    RowPoint(area, 1, 1, &x, &y);
    ClickAt(x, y);
    ASSERT_TRUE(Pump([] { return gSelected.size() == 2; }));
    RowPoint(area, 2, 1, &x, &y);
    ClickAt(x, y, 3);
    ASSERT_TRUE(Pump([] { return gCalls.size() == 1; }));
    EXPECT_EQ(gSelected, (std::vector<std::string>{"first client1", "second client1", "first client2",
                                                   "second client2"}));
    EXPECT_EQ(GuiFindSelectedNode(holder), gCalls[0].node);

    /* A press on the server's open box closes it and selects nothing; a press below the rows
       neither. */
    Window ignored;
    XTranslateCoordinates(XtDisplay(area), XtWindow(area), DefaultRootWindow(XtDisplay(area)), 8, 9, &x, &y,
                          &ignored);
    ClickAt(x, y);
    ASSERT_TRUE(Pump([&] { return !server->open; }));
    RowPoint(area, 5, 0, &x, &y);
    ClickAt(x, y);
    Settle();
    EXPECT_EQ(gSelected.size(), 4u);
}

/* TickPoint - the root position of the tick box of the node on a shown row */
void TickPoint(Widget area, int row, int depth, int* x, int* y) {
    Window ignored;
    XTranslateCoordinates(XtDisplay(area), XtWindow(area), DefaultRootWindow(XtDisplay(area)),
                          depth * 18 + 4 + 19, row * 18 + 9, x, y, &ignored);
}

/* The path of the selection tree's nodes with their tick states, one a line. */
std::string Marks(TreeNodeO* first, const std::string& above = "") {
    std::string out;
    for (TreeNodeO* node = first; node != nullptr; node = node->next) {
        auto* d = static_cast<GuiTreeDataO*>(node->object);
        std::string path = above + "/" + d->view.text;
        out += path + " " + std::to_string(d->selection) + "\n";
        out += Marks(node->firstChild, path);
    }
    return out;
}

/* A holder given a selection tree takes a press on a tick box as the user's mark: the node's
   branch and ancestors show their states and the selection tree holds the node with the chain
   above it; a second press takes the mark away. A disabled node's box, and every box of a
   holder without a selection tree, take the press as one on the row: it selects the node and
   marks nothing. */
TEST_F(XTree, ATickBoxPressMarksTheSelectionTreeOfAHolderGivenOne) {
    TreeNodeO* server = Add(nullptr, "server", 1);
    TreeNodeO* client1 = Add(server, "client1", 1);
    Add(client1, "C:", 1);
    TreeNodeO* d = Add(client1, "D:", 1);
    Add(d, "docs", 1);
    Add(server, "client2", 1, 1);
    TreeWalk(tree, GuiOpenNode, nullptr, 0);
    TreeO* selection = TreeNewFromPool(MemGetDefaultPoolId());

    Widget form = XtVaCreateManagedWidget("form", xmFormWidgetClass, top, XmNwidth, 300, XmNheight, 200, nullptr);
    Widget plain = XtVaCreateManagedWidget("plainArea", xmDrawingAreaWidgetClass, form, XmNwidth, 300, XmNheight,
                                           100, nullptr);
    Widget area = XtVaCreateManagedWidget("treeArea", xmDrawingAreaWidgetClass, form, XmNwidth, 300, XmNheight,
                                          100, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, plain, nullptr);
    TreeO* other = TreeNewFromPool(MemGetDefaultPoolId());
    GuiTreeDataO* only = nullptr;
    ObjCreate(&only, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId());
    only->view.text = StrDuplicateIntoPool("alone", MemGetDefaultPoolId());
    only->selection = 1;
    TreeAddRootItem(only, other);
    GuiTreeHolderT* unticking = GuiCreateTreeHolder(plain, nullptr, nullptr, 1000000, 0, other, NodeRoutine);
    GuiTreeHolderT* holder = GuiCreateTreeHolder(area, nullptr, nullptr, 1000000, 0, tree, NodeRoutine);
    ASSERT_NE(holder, nullptr);
    GuiTreeHolderSetSelection(nullptr, selection); /* no holder: nothing */
    GuiTreeHolderSetSelection(holder, selection);
    Realize();
    Settle();
    gCalls.clear();

    /* Rows: server, client1, C:, D:, docs, client2. */
    int x, y;
    TickPoint(area, 3, 2, &x, &y);
    ClickAt(x, y);
    ASSERT_TRUE(Pump([&] { return Has(Dump(area), "node=/server/client1/D:/tick=2/open=1/selected=0/grey=0"); }))
        << Dump(area);
    std::string dump = Dump(area);
    EXPECT_TRUE(Has(dump, "node=/server/client1/D:/docs/tick=6/open=1/selected=0/grey=0")) << dump;
    EXPECT_TRUE(Has(dump, "node=/server/client1/tick=10/open=1/selected=0/grey=0")) << dump;
    EXPECT_TRUE(Has(dump, "node=/server/client1/C:/tick=1/open=1/selected=0/grey=0")) << dump;
    EXPECT_EQ(Marks(selection->first), "/server 10\n/server/client1 10\n/server/client1/D: 2\n");
    EXPECT_EQ(GuiFindSelectedNode(holder), nullptr) << "a tick selects nothing";
    xs.Screenshot("tree-ticked");

    /* The included docs is crossed out, then D: unticked again, which takes docs' cross too. */
    TickPoint(area, 4, 3, &x, &y);
    ClickAt(x, y);
    ASSERT_TRUE(Pump([&] { return Has(Dump(area), "node=/server/client1/D:/docs/tick=4/open=1/selected=0/grey=0"); }))
        << Dump(area);
    EXPECT_TRUE(Has(Dump(area), "node=/server/client1/D:/tick=3/open=1/selected=0/grey=0")) << Dump(area);
    TickPoint(area, 3, 2, &x, &y);
    ClickAt(x, y);
    ASSERT_TRUE(Pump([&] { return Has(Dump(area), "node=/server/client1/D:/tick=1/open=1/selected=0/grey=0"); }))
        << Dump(area);
    EXPECT_EQ(Marks(selection->first).find("D:"), std::string::npos) << Marks(selection->first);

    /* The disabled client2 and the holder without a selection tree keep their marks. */
    TickPoint(area, 5, 1, &x, &y);
    ClickAt(x, y);
    TickPoint(plain, 0, 0, &x, &y);
    ClickAt(x, y);
    Settle();
    EXPECT_TRUE(Has(Dump(area), "node=/server/client2/tick=1/open=1/selected=1/grey=1")) << Dump(area);
    EXPECT_TRUE(Has(Dump(plain), "node=/alone/tick=1/open=0/selected=1/grey=0")) << Dump(plain);
    EXPECT_EQ(only->selection, 1);
    EXPECT_TRUE(gCalls.empty());
    EXPECT_NE(unticking, nullptr);
    ObjRelease(&only);
    ObjRelease(&other);
    ObjRelease(&selection);
}

TEST_F(XTree, StartUpGivesHoldersTheLabelsFontAndDrawnBoxes) {
    TreeNodeO* server = Add(nullptr, "server");
    TreeNodeO* client = Add(server, "client1");
    Add(client, "C:");
    Add(client, "D:", 2);
    TreeWalk(tree, GuiOpenNode, nullptr, 0);

    Widget form =
        XtVaCreateManagedWidget("form", xmFormWidgetClass, top, XmNwidth, 400, XmNheight, 300, nullptr);
    Widget label = XtVaCreateManagedWidget("loadingLabel", xmLabelWidgetClass, form, XtVaTypedArg,
                                           XmNfontList, XmRString, "10x20", 6, nullptr);
    /* The start-up calls in the order the GUI makes them. */
    GuiCreateGcsAndFonts(label);
    GuiInitProgress(top);
    GuiInitWizzyLines(top);
    GuiInitTree(top);
    XFontStruct* font = XLoadQueryFont(XtDisplay(top), "10x20");
    ASSERT_NE(font, nullptr) << "the X server lacks the 10x20 font";
    int rowHeight = std::max(18, font->ascent + font->descent + 4);
    XFreeFont(XtDisplay(top), font);
    ASSERT_GT(rowHeight, 18);

    Widget area = XtVaCreateManagedWidget(
        "treeArea", xmDrawingAreaWidgetClass, form, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, label,
        XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, XmNbottomAttachment,
        XmATTACH_FORM, XmNforeground, BlackPixelOfScreen(XtScreen(top)), XmNbackground,
        WhitePixelOfScreen(XtScreen(top)), nullptr);
    GuiTreeHolderT* holder = GuiCreateTreeHolder(area, nullptr, nullptr, 1000001, 0, tree, NodeRoutine);
    ASSERT_NE(holder, nullptr);
    Realize();
    Settle();
    xs.Screenshot("tree-holder-started");

    /* Rows: server, client1, C:, D:, each as high as the label's font needs. */
    auto rowY = [&](int row) { return row * rowHeight + rowHeight / 2; };
    int tickX = 2 * 18 + 4 + 14 + 6;
    EXPECT_EQ(xs.PixelAt(XtWindow(area), tickX, rowY(3)), "#000000") << "the ticked box of D: is not filled";
    EXPECT_EQ(xs.PixelAt(XtWindow(area), tickX, rowY(2)), "#FFFFFF") << "the empty box of C: is filled";
    EXPECT_EQ(xs.PixelAt(XtWindow(area), tickX, rowY(2) - 6), "#000000") << "the box of C: has no edge";
    /* The open box of client1, centred on its row: a bar across, none down. */
    int boxX = 18 + 4 + 4, barY = rowHeight + (rowHeight - 10) / 2 + 4;
    EXPECT_EQ(xs.PixelAt(XtWindow(area), boxX, barY), "#000000");
    EXPECT_EQ(xs.PixelAt(XtWindow(area), boxX, barY - 2), "#FFFFFF");

    int x, y;
    Window ignored;
    XTranslateCoordinates(XtDisplay(area), XtWindow(area), DefaultRootWindow(XtDisplay(area)), 2 * 18 + 50,
                          rowY(2), &x, &y, &ignored);
    ClickAt(x, y);
    ASSERT_TRUE(Pump([&] { return GuiFindSelectedNode(holder) != nullptr; }));
    EXPECT_STREQ(GuiGetNodeRealName(static_cast<GuiTreeDataO*>(GuiFindSelectedNode(holder)->object)), "C:")
        << "a press hit a row of another height";

    /* Busy windows take the cursor made at start-up. */
    int32_t busy = 0;
    GuiBusyWindow(top, &busy);
    Settle();
    GuiUnbusyWindow(top, &busy);
    EXPECT_EQ(busy, 0);
}
