// The restore screen's search and Restore Options tab in-process on an Xvfb of their own: what
// the search dialog sends (read from the screen's trace, the request going nowhere here), the
// results and the plug-in screens handed in as the server's replies, and what the job carries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/trace.h"
#include "core/tree.h"
#include "coretest.h"
#include "gui/guitree.h"
#include "guicoms.h"
#include "guiplgscreen.h"
#include "guirestore.h"
#include "guitreenodes.h"
#include "hvtest.h"
#include "messages/coreplg.h"
#include "messages/msgtypes.h"
#include "plugin/plgpath.h"
#include "plugin/plgscreen.h"
#include "xctltest.h"

namespace {

/* RESTORE_VIEW "i;i;s;" */
struct ViewRecord {
    int32_t id;
    int32_t zero;
    char* name;
};

char* Dup(const char* text) {
    return StrDuplicateIntoPool(text, MemGetDefaultPoolId());
}

using hvtest::AddGuiNode;
using hvtest::SearchHitPart;

GuiTreeDataO* Data(int32_t type, const char* name, int32_t tick = 0) {
    return hvtest::GuiNodeData(type, name, tick);
}

/* Hit - a search node under parent that locates its file by the path parts */
void Hit(TreeO* tree, TreeNodeO* parent, std::vector<PathComponentO*> parts, int32_t tick) {
    GuiTreeDataO* d = Data(1000007, "hit", tick);
    d->flag2 = 1;
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    for (PathComponentO* part : parts) {
        ListAddLastItem(list, part);
        ObjRelease(&part);
    }
    d->object2 = list;
    AddGuiNode(tree, parent, d);
}

/* Results - host > fs > the hits of a search for a.txt and b.txt */
TreeO* Results(int32_t tick) {
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    TreeNodeO* host = AddGuiNode(tree, nullptr, Data(2, "testhost"));
    TreeNodeO* plugin = AddGuiNode(tree, host, Data(1000000, "fs"));
    Hit(tree, plugin, {SearchHitPart("src", 1050001), SearchHitPart("a.txt", 1050002)}, tick);
    Hit(tree, plugin, {SearchHitPart("src", 1050001), SearchHitPart("b.txt", 1050002)}, tick);
    return tree;
}

std::string Shape(TreeNodeO* node) {
    std::string text;
    for (; node != nullptr; node = node->next) {
        auto* d = static_cast<GuiTreeDataO*>(node->object);
        text += d->view.text != nullptr ? d->view.text : "";
        if (node->firstChild != nullptr)
            text += "(" + Shape(node->firstChild) + ")";
        if (node->next != nullptr)
            text += " ";
    }
    return text;
}

PlgScreenO* Screen(const char* title) {
    PlgScreenO* screen = nullptr;
    PlgCreateScreen(&screen, PLG_SCREEN_DISPLAY);
    screen->title = Dup(title);
    return screen;
}

bool Sensitive(Widget w) {
    Boolean sensitive = False;
    XtVaGetValues(w, XmNsensitive, &sensitive, nullptr);
    return sensitive;
}

size_t TracedCount(const std::string& text) {
    size_t n = 0;
    for (const std::string& line : hvtest::TracedLines())
        n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
}

class RestoreSearch : public hvtest::CoreTest, public XScreen {
protected:
    RestoreSearch() {
        traceLevel_ = TRACE_LIBVERBOSE;
        checkBlocks_ = false; /* Motif's and the kinds' first uses stay */
    }
    void SetUp() override {
        hvtest::CoreTest::SetUp();
        OpenScreen();
        Realize();
        GuiInitRestoreScreens(top);
        s = GuiRestoreScreenAt(0);
        ASSERT_NE(s, nullptr);
        ASSERT_NE(s->searchDialog, nullptr);
        const char* server = SysLocalMachineName();
        GuiReplaceComboList(s->serverCombo, &server, 1, 0);
        ASSERT_TRUE(GuiComboSelectItem(s->serverCombo, server));
        s->inUse = 1;
        GuiRestoreResetScreen(0);
        Deliver(MMGR_RESTORE_VIEWS_MSG, Views());
        char* chosen = GuiGetComboSelection(s->methodCombo);
        ASSERT_STREQ(chosen, "Plugin");
        free(chosen);
        while (s->busy > 0)
            GuiUnbusyWindow(s->shell[RS_restoreShell], &s->busy);
        objects_ = ObjCount(); /* a built slot and its views live as long as the GUI */
    }
    void TearDown() override {
        GuiRestoreResetScreen(0);
        s->inUse = 0;
        CloseScreen();
        hvtest::CoreTest::TearDown();
    }
    static ListO* Views(std::vector<const char*> names = {"Plugin", "Backup Set", "Job"}) {
        ListO* list = ListNewFromPool(RESTORE_VIEW_MAGIC, MemGetDefaultPoolId());
        int32_t id = 1;
        for (const char* name : names) {
            ViewRecord* v = nullptr;
            ObjCreate(&v, ViewRecord, RESTORE_VIEW_MAGIC, RESTORE_VIEW_FORMAT, MemGetDefaultPoolId());
            v->id = id++;
            v->name = Dup(name);
            ListAddLastItem(list, v);
            ObjRelease(&v);
        }
        return list;
    }
    /* Deliver - a reply of the server to a request of slot 0 (the body handed over) */
    void Deliver(int32_t type, void* body) {
        GuiAsyncRequestO* request = nullptr;
        ObjCreate(&request, GuiAsyncRequestO, GUI_ASYNC_REQUEST_MAGIC, GUI_ASYNC_REQUEST_FORMAT,
                  MemGetDefaultPoolId());
        request->context = ObjIntegerNew(0);
        GuiAsyncReturnO* reply = nullptr;
        ObjCreate(&reply, GuiAsyncReturnO, GUI_ASYNC_RETURN_MAGIC, GUI_ASYNC_RETURN_FORMAT,
                  MemGetDefaultPoolId());
        reply->request = request;
        reply->type = type;
        reply->body = body;
        GuiRestoreProcessResults(reply);
        ObjRelease(&reply);
    }
    std::vector<std::string> ComboItems() {
        std::vector<std::string> items;
        int count = 0;
        XmStringTable table = nullptr;
        XtVaGetValues(s->selectionsTab[RST_methodList], XmNitemCount, &count, XmNitems, &table, nullptr);
        for (int i = 0; i < count; i++) {
            char* text = nullptr;
            XmStringGetLtoR(table[i], const_cast<char*>(XmFONTLIST_DEFAULT_TAG), &text);
            items.push_back(text != nullptr ? text : "");
            XtFree(text);
        }
        return items;
    }
    /* Search - the dialog opened on the holder's first node, filled and pressed */
    void Search(const char* text, bool regex, bool caseSensitive, bool press) {
        TreeO* shown = GuiTreeHolderTree(s->selectionHolder);
        ASSERT_NE(shown, nullptr);
        if (shown->first == nullptr)
            AddGuiNode(shown, nullptr, Data(2, "testhost"));
        GuiRestoreOpenSearch(0, shown->first);
        Widget* w = s->searchDialog;
        ASSERT_TRUE(Pump([&] { return Viewable(w[RS_searchShell]); }));
        EXPECT_EQ(s->busy, 1) << "the dialog holds the screen";
        char* left = XmTextFieldGetString(w[RS_searchStringInput]);
        EXPECT_STREQ(left, "") << "a new search starts empty";
        XtFree(left);
        EXPECT_FALSE(XmToggleButtonGetState(w[RS_regexSearchChk]));
        EXPECT_FALSE(XmToggleButtonGetState(w[RS_caseSensitiveChk]));
        XmTextFieldSetString(w[RS_searchStringInput], const_cast<char*>(text));
        XmToggleButtonSetState(w[RS_regexSearchChk], regex ? True : False, False);
        XmToggleButtonSetState(w[RS_caseSensitiveChk], caseSensitive ? True : False, False);
        XtCallCallbacks(w[press ? RS_searchOkBut : RS_searchCancelBut], XmNactivateCallback, nullptr);
        ASSERT_TRUE(Pump([&] { return !Viewable(w[RS_searchShell]); }));
    }

    GuiRestoreScreen* s = nullptr;
};

/* What the dialog sends: the string, ignore case set when "Case Sensitive" is clear, the date
   range as the filter has it; Cancel sends nothing and gives the screen back. */
TEST_F(RestoreSearch, TheDialogSendsItsStringChecksAndRangeAndCancelSendsNothing) {
    Search("\\.txt$", true, false, true);
    EXPECT_EQ(TracedCount("Restore search '\\.txt$' (ignore case 1, expression 1) from -1 to -1"), 1u);
    while (s->busy > 0)
        GuiUnbusyWindow(s->shell[RS_restoreShell], &s->busy);

    XmToggleButtonSetState(s->selectionsTab[RST_byDateChk], True, True);
    int32_t from = 0, to = 0;
    GuiRestoreDateRange(0, &from, &to);
    ASSERT_GT(from, 0);
    EXPECT_EQ((to - 86399 - from) % 86400, 0) << "the range ends at the to day's last second";
    Search("*.TXT", false, true, true);
    EXPECT_EQ(TracedCount("Restore search '*.TXT' (ignore case 0, expression 0) from " + std::to_string(from) +
                          " to " + std::to_string(to)),
              1u);
    while (s->busy > 0)
        GuiUnbusyWindow(s->shell[RS_restoreShell], &s->busy);

    Search("never", false, false, false);
    EXPECT_EQ(s->busy, 0) << "Cancel returns the dialog's count";
    EXPECT_EQ(TracedCount("Restore search 'never'"), 0u);
}

/* The results replace the tree under "Search Results" with the filter greyed; the job keeps
   the branches without the search nodes; a real view again takes the entry away. */
TEST_F(RestoreSearch, ResultsAreShownUnderSearchResultsAndTheJobKeepsTheirBranches) {
    TreeO* results = Results(0);
    Deliver(CORE_PLG_RESTORE_SEARCH_REPLY_MSG, results);
    EXPECT_EQ(ComboItems(), (std::vector<std::string>{"Plugin", "Backup Set", "Job", "Search Results"}));
    char* chosen = GuiGetComboSelection(s->methodCombo);
    EXPECT_STREQ(chosen, "Search Results");
    free(chosen);
    EXPECT_EQ(s->viewId, GUI_RESTORE_SEARCH_VIEW);
    EXPECT_FALSE(Sensitive(s->selectionsTab[RST_filterOpts]));
    EXPECT_EQ(Shape(GuiTreeHolderTree(s->selectionHolder)->first), "testhost(fs(hit hit))");
    EXPECT_EQ(TreeFirstNode(s->selectionTree), nullptr) << "the old ticks are gone";

    /* the user's ticks of the results, as the holder records them */
    TreeO* ticked = Results(2);
    TreeReplaceTreeWithTree(s->selectionTree, ticked);
    ObjRelease(&ticked);
    RestoreSelectionsO* job = GuiRestoreBuildSelections(0);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->viewType, GUI_RESTORE_SEARCH_VIEW);
    ASSERT_NE(job->tree, nullptr);
    EXPECT_EQ(Shape(job->tree->first), "testhost(fs(src(a.txt b.txt)))");
    EXPECT_EQ(Shape(s->selectionTree->first), "testhost(fs(hit hit))") << "the screen's ticks stay";
    ObjRelease(&job);

    TreeDeleteContents(s->selectionTree);
    GuiChangeComboSelection(s->methodCombo, 1, 1);
    EXPECT_EQ(ComboItems(), (std::vector<std::string>{"Plugin", "Backup Set", "Job"}));
    chosen = GuiGetComboSelection(s->methodCombo);
    EXPECT_STREQ(chosen, "Plugin");
    free(chosen);
    EXPECT_EQ(s->viewId, 1);
    EXPECT_TRUE(Sensitive(s->selectionsTab[RST_filterOpts]));
}

/* Names longer than a string keeps in place: the view chosen through the combo is still found
   when the change takes "Search Results" out of the list. */
TEST_F(RestoreSearch, AViewWithALongNameIsChosenAfterResults) {
    Deliver(CORE_PLG_RESTORE_SEARCH_REPLY_MSG, Results(0));
    TreeDeleteContents(s->selectionTree);
    Deliver(MMGR_RESTORE_VIEWS_MSG, Views({"Plugin and every client below it", "Backup Set of the media manager"}));
    objects_ = ObjCount(); /* the slot keeps the new views */
    EXPECT_EQ(s->viewId, 1);
    EXPECT_EQ(ComboItems(),
              (std::vector<std::string>{"Plugin and every client below it", "Backup Set of the media manager"}));
    char* chosen = GuiGetComboSelection(s->methodCombo);
    EXPECT_STREQ(chosen, "Plugin and every client below it");
    free(chosen);
}

/* A search reply that carries a screen shows it and leaves the tree and the views alone. */
TEST_F(RestoreSearch, AReplyCarryingAScreenShowsItInsteadOfResults) {
    TreeO* answer = TreeNewFromPool(MemGetDefaultPoolId());
    answer->cookie = Screen("No matches");
    Deliver(CORE_PLG_RESTORE_SEARCH_REPLY_MSG, answer);
    EXPECT_EQ(TracedCount("GuiHandlePluginScreen for job 0"), 1u);
    EXPECT_EQ(ComboItems(), (std::vector<std::string>{"Plugin", "Backup Set", "Job"}));
    EXPECT_EQ(s->viewId, 1);
    GuiCloseOwnedPluginScreens(s->shell[RS_restoreShell]);
}

/* One restore options screen at a time: a plug-in's screen (1716) replaces the shown one and
   travels with the job; search results bring their backup node's; a reset drops it. */
TEST_F(RestoreSearch, TheOptionsScreenIsReplacedCarriedAndTakenFromTheResultsBackupNode) {
    Deliver(PLUGIN_OPTIONS_SCREEN_MSG, Screen("Unix restore"));
    ASSERT_NE(s->optionsScreen, nullptr);
    EXPECT_STREQ(s->optionsScreen->title, "Unix restore");
    Deliver(PLUGIN_OPTIONS_SCREEN_MSG, Screen("Unix restore, other"));
    ASSERT_NE(s->optionsScreen, nullptr);
    EXPECT_STREQ(s->optionsScreen->title, "Unix restore, other");
    RestoreSelectionsO* job = GuiRestoreBuildSelections(0);
    ASSERT_TRUE(ObjCheckType(job->pluginOptions, PLG_SCREEN_MAGIC));
    EXPECT_STREQ(static_cast<PlgScreenO*>(job->pluginOptions)->title, "Unix restore, other");
    ObjRelease(&job);

    TreeO* results = Results(0);
    auto* plugin = static_cast<GuiTreeDataO*>(results->first->firstChild->object);
    plugin->view.value = PLG_BACKUP_NODE_TYPE;
    plugin->object2 = Screen("From the backup");
    Deliver(CORE_PLG_RESTORE_SEARCH_REPLY_MSG, results);
    EXPECT_STREQ(s->optionsScreen->title, "Unix restore, other") << "taken only when the tab is chosen";
    Widget tab = XtNameToWidget(s->shell[RS_tabForm], "*tab2");
    ASSERT_NE(tab, nullptr);
    XtCallCallbacks(tab, XmNvalueChangedCallback, nullptr); /* the user's press on Restore Options */
    ASSERT_NE(s->optionsScreen, nullptr);
    EXPECT_STREQ(s->optionsScreen->title, "From the backup");

    GuiRestoreResetScreen(0);
    EXPECT_EQ(s->optionsScreen, nullptr);
}

} // namespace
