// The job management screens, their filters and the report display on an Xvfb of the case's
// own, with the replies handed in as the request machinery hands them: the five slots and the
// sixth refused; a tree update making the view's list, keeping the cookie and arming one
// time-out only; a filter change lowering the cookie; the kept filters file; a close that
// waits for the scheduler's deletion reply; the column settings kept across screens; the
// GUI's own row actions; the split panel, the row move, and a produced report shown in the
// browser stub and removed when its window closes, never outside the reports' "output".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/MessageB.h>
#include <Xm/Xm.h>

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "coretest.h"
#include "gui/guitree.h"
#include "guiactions.h"
#include "guicoms.h"
#include "guijobcols.h"
#include "guijobfilter.h"
#include "guijobmgmt.h"
#include "guirepjob.h"
#include "guireportshow.h"
#include "guiservices.h"
#include "hvtest.h"
#include "jobviewtree.h"
#include "messages/plgaction.h"
#include "plugin/plggui.h"
#include "scheduler/schedfilters.h"
#include "xctltest.h"

namespace fs = std::filesystem;

namespace {

/* Request - a request of slot 0 about a view: a PLUGIN_DO_ACTION as a refresh sends */
GuiAsyncRequestO* Request(int32_t slot, int32_t view, void* node = nullptr) {
    GuiAsyncRequestO* request = nullptr;
    ObjCreate(&request, GuiAsyncRequestO, GUI_ASYNC_REQUEST_MAGIC, GUI_ASYNC_REQUEST_FORMAT,
              MemGetDefaultPoolId());
    // The context carries the slot number as an integer object. A reply holds its request, so a
    // callback handed the reply can find the screen it belongs to from there.
    request->context = ObjIntegerNew(slot);
    // The request takes a reference of its own on the row node, so a caller still releases its
    // tree as usual. The node is stored only if the count could be raised.
    if (node != nullptr && ObjIncRefCount(node))
        request->context2 = node;
    PluginDoActionO* action = nullptr;
    ObjCreate(&action, PluginDoActionO, PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT,
              MemGetDefaultPoolId());
    // The view id travels in the action's method field. An id that is no job view, such as
    // 1000099, makes an answer that the screen has to ignore.
    action->method = view;
    request->body = action;
    request->type = PLUGIN_DO_ACTION_MSG;
    return request;
}

/* Reply - a reply of a type and body (taken) to a request (taken) */
GuiAsyncReturnO* Reply(GuiAsyncRequestO* request, int32_t type, void* body) {
    GuiAsyncReturnO* reply = nullptr;
    ObjCreate(&reply, GuiAsyncReturnO, GUI_ASYNC_RETURN_MAGIC, GUI_ASYNC_RETURN_FORMAT,
              MemGetDefaultPoolId());
    // Both pointers are moved in without raising a count: after this call the reply owns the
    // request and the body, and a caller must not release either of them. The body may be null, as
    // in the filters' deletion reply.
    reply->request = request;
    reply->type = type;
    reply->body = body;
    reply->jobNumber = 1;
    return reply;
}

/* Update - a PLUGIN_UPDATE_TREE of an action, a tree (a reference of its own) and a cookie */
PluginUpdateTreeO* Update(int32_t action, TreeO* tree, int32_t cookie) {
    PluginUpdateTreeO* update = nullptr;
    ObjCreate(&update, PluginUpdateTreeO, PLUGIN_UPDATE_TREE_MAGIC, PLUGIN_UPDATE_TREE_FORMAT,
              MemGetDefaultPoolId());
    update->action = action;
    // Unlike a body given to Reply, the tree is shared: the update holds one reference and the
    // test keeps its own. That is why the tests can compare s->statusTree with their pointer after
    // the reply is gone, and why they release their trees at the end.
    if (tree != nullptr && ObjIncRefCount(tree))
        update->tree = tree;
    // The cookie is boxed as an integer object in the node field. The tests read it back from
    // s->statusCookie->value.
    update->node = ObjIntegerNew(cookie);
    return update;
}

/* Filter - a FILTERCONTEXT of a view, its keep flag, with a filter id or without */
SchedFilterContextO* Filter(int32_t view, int32_t keep, bool withId) {
    SchedFilterContextO* context = nullptr;
    ObjCreate(&context, SchedFilterContextO, FILTERCONTEXT_MAGIC, FILTERCONTEXT_FORMAT,
              MemGetDefaultPoolId());
    // keep goes into isDefault, the flag that decides whether the filters file holds this context:
    // 1 is written to gui/jobfiltr, 0 is left out.
    context->view = view;
    context->isDefault = keep;
    context->okId = 77; /* a setting of the scheduler's, handed back unchanged */
    // Without an id the field stays null, and GuiJobFilterStore takes such a context as the order
    // to clear the view's filter. With one, each call makes a fresh unique id, so two filters of
    // the same view differ.
    if (withId) {
        ObjCreate(&context->id, SchedFilterIdO, FILTERID_MAGIC, FILTERID_FORMAT, MemGetDefaultPoolId());
        UniqueCreate(&context->id->id);
    }
    return context;
}

/* GuiMethod - a PIT_METHOD of the GUI itself */
PitMethodO* GuiMethod(int32_t id) {
    PitMethodO* method = nullptr;
    ObjCreate(&method, PitMethodO, PIT_METHOD_MAGIC, PIT_METHOD_FORMAT, MemGetDefaultPoolId());
    // The action number is what the tests vary. The name is a placeholder, and the service name
    // "GUI" below marks the method as one the GUI carries out itself instead of passing it to a
    // plug-in.
    method->methodId = id;
    method->name = StrDuplicateIntoPool("m", MemGetDefaultPoolId());
    ObjCreate(&method->address, ProcAddressO, PROC_ADDRESS_MAGIC, PROC_ADDRESS_FORMAT, MemGetDefaultPoolId());
    method->address->serviceName = StrDuplicateIntoPool("GUI", MemGetDefaultPoolId());
    return method;
}

// Gives a message box's text as a plain string, or an empty one if it cannot be converted.
// XtVaGetValues hands out a copy of the compound string and XmStringUnparse allocates the text, so
// both are freed here, the text only after it has been copied into out.
std::string Message(Widget box) {
    XmString s = nullptr;
    XtVaGetValues(box, XmNmessageString, &s, nullptr);
    char* text = static_cast<char*>(
        XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
    std::string out = text != nullptr ? text : "";
    XtFree(text);
    XmStringFree(s);
    return out;
}

/* Listing - every path below a directory, links not followed */
std::set<std::string> Listing(const std::string& directory) {
    // A sorted set makes two listings comparable with one ==, whatever order the directory is read
    // in. A link is listed under its own path, but what lies behind it is not.
    std::set<std::string> out;
    for (auto& entry : fs::recursive_directory_iterator(directory))
        out.insert(entry.path().string());
    return out;
}

// The fixture joins the object-counting test base with an X screen and gives each test a temporary
// home with a configuration, two reports and a file outside the reports. Tests open slot 0 with
// Screen, build replies with the helpers above and pass them to the GUI's callbacks with Hand, so
// no server or plug-in has to answer.
class JobMgmt : public hvtest::CoreTest, public XScreen {
protected:
    JobMgmt() {
        // Several tests judge the code by the lines it traces, for instance the tries for a
        // default method or the actions that find no server.
        traceLevel_ = TRACE_LIBVERBOSE;
        checkBlocks_ = false; /* Motif's and the kinds' first uses stay */
        // The configuration has to be in place before SetUp opens the screen. It points the
        // reports directory into the temporary home, so whatever the report test shows or removes
        // stays inside it.
        home_.write("config/configure.cfg", "[Directories]\nReports=" + home_.file("reports") + "\n");
        home_.write("gui/keep", "");
        // A refresh every 100 ms lets a test wait for several ticks in well under a second: three
        // ticks take about 300 ms.
        home_.write("config/gui.cfg", "[Config]\nJob Refresh Rate In Milliseconds=100\n");
        home_.write("reports/output/rep1/output.html", "<html></html>\n");
        home_.write("reports/output/rep2/output.txt", "text\n");
        // Stands beside the reports directory, not below it. The report test plants links to it
        // and checks that it outlives the removal of a report.
        home_.write("outside/precious", "keep me\n");
    }
    // The base is set up first and torn down last, so the display is opened and closed inside the
    // span that the base class watches.
    void SetUp() override {
        hvtest::CoreTest::SetUp();
        OpenScreen();
        Realize();
    }
    void TearDown() override {
        CloseScreen();
        /* The slots live as long as the GUI: what a created slot holds stays with it. */
        if (GuiJobMgmntScreenAt(0) != nullptr)
            objects_ = ObjCount();
        hvtest::CoreTest::TearDown();
    }

    /* Box - a dialog of a name over a shell once it is up, or null */
    Widget Box(Widget shell, const char* name) {
        // The name is looked up again on each pass, as the dialog may be created only while Pump
        // handles events. The leading "*" finds it at any depth below the shell. A dialog's box is
        // a child of its own shell, hence the test of the parent for being on screen.
        Widget box = nullptr;
        Pump([&] {
            box = XtNameToWidget(shell, (std::string("*") + name).c_str());
            return box != nullptr && Viewable(XtParent(box));
        });
        return box;
    }

    /* Screen - slot 0 shown and logged on to a server, as the logon's continuation leaves it */
    GuiJobMgmntScreen* Screen(const char* server) {
        // Creating the slots comes first: it makes slot 0, which the open call then takes into
        // use.
        GuiInitJobMgmntScreens(top);
        GuiOpenJobMgmntScreen(top, reinterpret_cast<XtPointer>(1), nullptr);
        GuiJobMgmntScreen* s = GuiJobMgmntScreenAt(0);
        if (s == nullptr)
            return nullptr;
        // Setting the name by hand stands for a finished logon. With a null server the field is
        // left as it is, which the row action test uses to have requests refused for want of a
        // server.
        if (server != nullptr)
            s->serverName = StrDuplicateIntoPool(server, MemGetDefaultPoolId());
        Pump([&] { return Viewable(s->shell[JB_jobShell]); });
        return s;
    }

    // Runs a callback as the request machinery would, then drops the reply and with it the request
    // and body it owns. A callback that wants to keep a tree, cookie or filter therefore needs a
    // reference of its own. No events are handled here, so a pending time-out does not fire
    // between two calls in a row.
    void Hand(GuiAsyncReturnO* reply, GuiAsyncCallbackT callback = GuiJobMgmntProcessResults) {
        callback(reply);
        ObjRelease(&reply);
    }

    // Google Test builds a new fixture for each test, so filters, column widths and reports left
    // by one test are not found by the next.
    hvtest::TempHome home_;
};

TEST_F(JobMgmt, FiveScreensShareTheSlotsAndASixthIsRefused) {
    GuiInitJobMgmntScreens(top);
    GuiJobMgmntScreen* first = GuiJobMgmntScreenAt(0);
    ASSERT_NE(first, nullptr) << "slot 0 is created at start-up";
    EXPECT_FALSE(first->inUse);
    EXPECT_EQ(GuiJobMgmntScreenAt(1), nullptr);
    // The first open takes the slot made at start-up and the other four create theirs, so
    // afterwards slots 0 to 4 exist and are in use.
    for (int i = 0; i < GUI_JOB_SCREENS; ++i)
        GuiOpenJobMgmntScreen(top, reinterpret_cast<XtPointer>(1), nullptr);
    for (int i = 0; i < GUI_JOB_SCREENS; ++i) {
        ASSERT_NE(GuiJobMgmntScreenAt(i), nullptr);
        EXPECT_TRUE(GuiJobMgmntScreenAt(i)->inUse) << i;
    }
    // The refusal is looked for over slot 4, the screen opened last, so that one has to be on
    // screen before the sixth try.
    Widget last = GuiJobMgmntScreenAt(4)->shell[JB_jobShell];
    ASSERT_TRUE(Pump([&] { return Viewable(last); }));
    GuiOpenJobMgmntScreen(top, reinterpret_cast<XtPointer>(1), nullptr);
    Widget box = Box(last, "warningBox");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(Message(box), "Too many Job Management screens open");
    EXPECT_EQ(GuiJobMgmntScreenAt(5), nullptr);
    GuiCloseAllJobMgmntScreens();
    // The slots can still be read after closing: a close clears inUse but keeps the structure. No
    // filter was set, so no screen has to wait for a deletion reply.
    for (int i = 0; i < GUI_JOB_SCREENS; ++i)
        EXPECT_FALSE(GuiJobMgmntScreenAt(i)->inUse) << i;
}

TEST_F(JobMgmt, ATreeUpdateMakesTheListKeepsTheCookieAndArmsOneTimeOut) {
    GuiJobMgmntScreen* s = Screen("srv");
    ASSERT_NE(s, nullptr);
    TreeO* tree = viewTree({{11, 2, "alpha"}, {12, 6, "beta"}, {13, 3, "gamma"}});
    // The first answer goes in through the refresh's own callback, the later ones through the
    // general one, so both ways are seen to reach the same list, cookie and time-out.
    Hand(Reply(Request(0, GUI_VIEW_JOB_STATUS), PLUGIN_UPDATE_TREE_MSG, Update(3, tree, 7)),
         GuiJobMgmntRefreshReply);
    ASSERT_NE(s->statusList, nullptr) << "the first update makes the view's list";
    EXPECT_EQ(s->jobsList, nullptr);
    EXPECT_EQ(GuiWizzyRowCount(s->statusList), 3);
    ASSERT_NE(s->statusCookie, nullptr);
    EXPECT_EQ(s->statusCookie->value, 7);
    EXPECT_EQ(s->statusTree, tree);
    // The id is remembered to recognise the time-out later: if the next update armed another one
    // in its place, s->timer would hold a different id.
    const XtIntervalId armed = s->timer;
    EXPECT_NE(armed, 0u) << "an update arms the refresh";

    /* A second update while the time-out is pending keeps that one time-out. */
    TreeO* fresh = viewTree({{13, 3, "gamma"}, {11, 2, "alpha"}});
    Hand(Reply(Request(0, GUI_VIEW_JOB_STATUS), PLUGIN_UPDATE_TREE_MSG, Update(3, fresh, 8)));
    EXPECT_EQ(s->timer, armed);
    EXPECT_EQ(s->statusCookie->value, 8);
    EXPECT_EQ(GuiWizzyRowCount(s->statusList), 2);
    /* Action 0 changes no rows but keeps the cookie; another view is ignored. */
    Hand(Reply(Request(0, GUI_VIEW_JOB_STATUS), PLUGIN_UPDATE_TREE_MSG, Update(0, nullptr, 9)));
    EXPECT_EQ(s->statusCookie->value, 9);
    EXPECT_EQ(GuiWizzyRowCount(s->statusList), 2);
    TreeO* other = viewTree({{1, 1, "x"}});
    // Action 3 with a tree would replace the rows of a known view. Here the cookie stays 9 instead
    // of becoming 1, and no jobs list appears, so the view id is checked before anything is
    // stored.
    Hand(Reply(Request(0, 1000099), PLUGIN_UPDATE_TREE_MSG, Update(3, other, 1)));
    EXPECT_EQ(s->statusCookie->value, 9);
    EXPECT_EQ(s->jobsList, nullptr);

    /* A filter from the filter window: kept, and the view's next refresh marked to go one
       behind the last answer (the kept cookie stays the answer's: a refresh on its way would
       replace a lowered one); then cleared (null id), still marked. */
    SchedFilterContextO* chosen = Filter(GUI_VIEW_JOB_STATUS, 0, true);
    GuiJobFilterStore(0, chosen, 0);
    // The screen holds the very object it was given, not a copy, while the test keeps its own
    // reference and releases it below.
    EXPECT_EQ(s->statusFilter, chosen);
    EXPECT_EQ(s->statusCookie->value, 9);
    EXPECT_EQ(s->statusRefilter, 1);
    // The mark is kept per view: a new filter on Status leaves the Jobs view's next refresh as it
    // was.
    EXPECT_EQ(s->jobsRefilter, 0);
    SchedFilterContextO* reset = Filter(GUI_VIEW_JOB_STATUS, 0, false);
    GuiJobFilterStore(0, reset, 0);
    EXPECT_EQ(s->statusFilter, nullptr) << "a context without filter id clears the view's filter";
    EXPECT_EQ(s->statusCookie->value, 9);
    EXPECT_EQ(s->statusRefilter, 1);
    EXPECT_FALSE(fs::exists(home_.file("gui/jobfiltr"))) << "a window's filter with keep 0 is not kept";
    ObjRelease(&chosen);
    ObjRelease(&reset);
    GuiCloseAllJobMgmntScreens();
    EXPECT_EQ(s->timer, 0u) << "closing removes the time-out";
    ObjRelease(&tree);
    ObjRelease(&fresh);
    ObjRelease(&other);
}

TEST_F(JobMgmt, OnlyTheSelectedTabsViewIsRefreshedAndAMissingMethodIsTriedAtTheNextTick) {
    GuiJobMgmntScreen* s = Screen("srv");
    ASSERT_NE(s, nullptr);
    // Counts the tries traced so far for a view, given by its number as text: 1000006 is the
    // Status view and 1000008 the Jobs view. The count runs over the whole test, so a later
    // stretch has to be measured against an earlier value.
    auto tries = [](const char* view) {
        size_t n = 0;
        for (const std::string& line : hvtest::TracedLines())
            if (line.find(std::string("No cached default method for view ") + view) != std::string::npos)
                n++;
        return n;
    };
    /* View Status: the first selection fills the view, its default method asked for. */
    XtCallCallbacks(s->shell[JB_menuStatusBut], XmNactivateCallback, nullptr);
    EXPECT_NE(s->statusRequest, nullptr);
    // The time-out is armed by an answer, not by the selection. Were it armed here, a refresh
    // could go out before the view had a cookie to send.
    EXPECT_EQ(s->timer, 0u) << "no refresh before the fill's answer";
    TreeO* status = viewTree({{11, 2, "alpha"}});
    Hand(Reply(Request(0, GUI_VIEW_JOB_STATUS), PLUGIN_UPDATE_TREE_MSG, Update(3, status, 1)));
    /* No plug-in table here: each tick finds no method and arms the next. */
    EXPECT_TRUE(Pump([&] { return tries("1000006") >= 3; }));

    EXPECT_EQ(tries("1000008"), 0u) << "the Jobs tab is not selected";
    EXPECT_NE(s->timer, 0u);

    /* View Jobs: the jobs view is filled first (its default method asked for), then refreshed alone. */
    XtCallCallbacks(s->shell[JB_menuJobsBut], XmNactivateCallback, nullptr);
    // The menu entry is activated through its callback, so this also checks that the menu and the
    // tab panel agree on the selected view.
    EXPECT_EQ(GuiGetCurrentTab(s->tabs), 2);
    EXPECT_NE(s->jobsRequest, nullptr) << "the first selection fills the view";
    TreeO* jobs = viewTree({{21, 1, "nightly"}});
    Hand(Reply(Request(0, GUI_VIEW_JOB_DEFINITIONS), PLUGIN_UPDATE_TREE_MSG, Update(3, jobs, 1)));
    ASSERT_NE(s->jobsList, nullptr);
    // Taken after the Jobs view has its answer, as the base for the comparison below. From here on
    // the ticks should ask for view 1000008 alone.
    const size_t statusTries = tries("1000006");
    EXPECT_TRUE(Pump([&] { return tries("1000008") >= 3; }));
    // One more Status try is tolerated. If both views were refreshed at each tick, the three or
    // more Jobs tries would bring about as many for Status and exceed the limit.
    EXPECT_LE(tries("1000006"), statusTries + 1) << "the Status view rests while Jobs is selected";
    GuiCloseAllJobMgmntScreens();
    ObjRelease(&status);
    ObjRelease(&jobs);
}

TEST_F(JobMgmt, KeptFiltersAreWrittenReadBackAndTheFileGoesWhenNoneIsKept) {
    const std::string file = home_.file("gui/jobfiltr");
    // One context has keep 1 and the other keep 0. Both are passed to the writer, yet the list
    // read back holds one item, so the writer does the choosing.
    SchedFilterContextO* kept = Filter(GUI_VIEW_JOB_STATUS, 1, true);
    SchedFilterContextO* passing = Filter(GUI_VIEW_JOB_DEFINITIONS, 0, true);
    ASSERT_EQ(GuiJobFilterWriteFile(kept, passing), 1);
    ASSERT_TRUE(fs::exists(file));
    // No file with the suffix ".new" may stay behind beside the finished one.
    EXPECT_FALSE(fs::exists(file + ".new"));
    void* read = nullptr;
    // The file gives back an object of unknown kind, so the type is checked before each cast,
    // first for the list and then for its item.
    ASSERT_EQ(ObjReconstructFromFile(&read, file.c_str()), 1);
    ASSERT_TRUE(ObjCheckType(read, LIST_MAGIC));
    ListO* list = static_cast<ListO*>(read);
    ASSERT_EQ(list->count, 1);
    ASSERT_TRUE(ObjCheckType(list->first->item, FILTERCONTEXT_MAGIC));
    auto* back = static_cast<SchedFilterContextO*>(list->first->item);
    EXPECT_EQ(back->view, GUI_VIEW_JOB_STATUS);
    EXPECT_EQ(back->okId, 77) << "the scheduler's settings come back unchanged";
    ObjRelease(&read);

    /* Set up again on a screen: the status context without its old id, the other view's skipped. */
    SchedFilterContextO* foreign = Filter(1000099, 1, true);
    ListO* saved = ListNewFromPool(0, MemGetDefaultPoolId());
    // The context of the unknown view is put first on purpose: reading has to pass over it and go
    // on to the Status filter behind it, not stop at the first one it cannot use.
    ListAddLastItem(saved, foreign);
    ListAddLastItem(saved, kept);
    // The file has to be written before Screen is called, because the saved filters are read while
    // the screen opens.
    ASSERT_EQ(ObjSerializeToFile(saved, file.c_str()), 1);
    GuiJobMgmntScreen* s = Screen("srv");
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->statusFilter, nullptr) << "opening sets up the saved filters";
    // The context was saved with an id. That id belonged to an earlier registration, so it is
    // dropped and the rest of the filter is used to ask for a new one.
    EXPECT_EQ(s->statusFilter->id, nullptr) << "registered again for a new id";
    EXPECT_EQ(s->jobsFilter, nullptr);
    EXPECT_TRUE(hvtest::TracedContaining("Saved filter for view 1000099 skipped"));

    /* Only keep 0 left: the file goes. */
    ASSERT_EQ(GuiJobFilterWriteFile(passing, nullptr), 1);
    // A null context is accepted for a view without a filter. With nothing left to keep, the old
    // file must go, or the next screen would set up a filter that is no longer wanted.
    EXPECT_FALSE(fs::exists(file));
    GuiCloseAllJobMgmntScreens();
    ObjRelease(&saved);
    ObjRelease(&foreign);
    ObjRelease(&kept);
    ObjRelease(&passing);
}

TEST_F(JobMgmt, AScreenWithFiltersStaysUpBusyUntilTheSchedulerDeletedThem) {
    GuiJobMgmntScreen* s = Screen("srv");
    ASSERT_NE(s, nullptr);
    // The shell is fetched before the close, so that its visibility can be followed while the
    // screen waits and after it is gone.
    Widget shell = s->shell[JB_jobShell];
    // Both contexts carry ids, so the scheduler knows them and has to be asked to delete them.
    // They differ in keep, to show that the close treats both alike while the file holds on to the
    // default one.
    SchedFilterContextO* status = Filter(GUI_VIEW_JOB_STATUS, 1, true);
    SchedFilterContextO* jobs = Filter(GUI_VIEW_JOB_DEFINITIONS, 0, true);
    GuiJobFilterStore(0, status, 1);
    GuiJobFilterStore(0, jobs, 0);
    ASSERT_TRUE(fs::exists(home_.file("gui/jobfiltr"))) << "a default filter's reply writes the file";
    // The count is compared with its value before the close, since opening or storing may have
    // changed it already. The wait for the reply adds one.
    const int32_t busy = s->busy;
    GuiCloseAllJobMgmntScreens();
    EXPECT_TRUE(s->inUse) << "waiting for the deletion reply";
    EXPECT_TRUE(s->closing);
    EXPECT_EQ(s->busy, busy + 1);
    EXPECT_EQ(s->statusFilter, nullptr);
    EXPECT_EQ(s->jobsFilter, nullptr);
    // Gives a pop-down that had been started by mistake the time to show; without it the next
    // check could pass too early.
    Settle();
    EXPECT_TRUE(Viewable(shell));
    EXPECT_TRUE(fs::exists(home_.file("gui/jobfiltr"))) << "the kept filter stays for the next screen";
    GuiAsyncRequestO* request = Request(0, 0);
    // Request builds an ordinary refresh, so the type is changed to the deletion. The reply has no
    // body: its arrival is enough to finish the close.
    request->type = SCHED_DELETE_JOB_FILTERS_REQUEST_MSG;
    Hand(Reply(request, SCHED_DELETE_JOB_FILTERS_REPLY_MSG, nullptr));
    EXPECT_FALSE(s->inUse);
    // Busy ends at 0, not merely one lower, so a screen opened later in this slot does not start
    // with a leftover wait.
    EXPECT_EQ(s->busy, 0);
    EXPECT_TRUE(Pump([&] { return !Viewable(shell); }));
    ObjRelease(&status);
    ObjRelease(&jobs);
}

TEST_F(JobMgmt, ColumnWidthsChangedOnOneScreenOpenTheNextWithThem) {
    GuiJobMgmntScreen* s = Screen("srv");
    ASSERT_NE(s, nullptr);
    TreeO* tree = viewTree({{11, 2, "alpha"}});
    Hand(Reply(Request(0, GUI_VIEW_JOB_STATUS), PLUGIN_UPDATE_TREE_MSG, Update(3, tree, 1)));
    ASSERT_NE(s->statusList, nullptr);
    // The width is changed on the list itself. Nothing is written yet; the close below saves it,
    // in one file per view, and only for a view whose list was made.
    ASSERT_EQ(GuiSetWizzyColumnWidth(s->statusList, 0, 123), 1);
    GuiCloseAllJobMgmntScreens();
    ASSERT_TRUE(fs::exists(home_.file("gui/jobcolumn.status")));
    EXPECT_FALSE(fs::exists(home_.file("gui/jobcolumn.job"))) << "no jobs list, nothing saved";

    // The next list is built straight in a form of fixed size. A tenth of 525 is about 52, so a
    // width of 123 can only come from the saved file. XmRESIZE_NONE stops the form from growing
    // with its children.
    Widget form = XtVaCreateManagedWidget("view", xmFormWidgetClass, top, XmNwidth, 525, XmNheight, 300,
                                          XmNresizePolicy, XmRESIZE_NONE, nullptr);
    Settle();
    GuiWizzyT* list = nullptr;
    ListO* criteria = ListNewFromPool(0, MemGetDefaultPoolId());
    // The Status view starts sorted by column 4, descending. A view without a default gets 0,
    // which the check with 1000099 shows.
    ASSERT_EQ(GuiJobAddDefaultSortCriterion(GUI_VIEW_JOB_STATUS, criteria), 1);
    auto* c = static_cast<SortCriterionO*>(criteria->first->item);
    EXPECT_EQ(c->kind, 1);
    EXPECT_EQ(c->column, 4);
    EXPECT_EQ(c->ascending, 0);
    EXPECT_EQ(GuiJobAddDefaultSortCriterion(1000099, criteria), 0);
    ASSERT_EQ(GuiJobCreateWizzyColumns(&list, tree, form, GUI_VIEW_JOB_STATUS, nullptr, 0, nullptr, nullptr,
                                       criteria, 1),
              1);
    EXPECT_EQ(GuiGetWizzyColumnWidth(list, 0), 123) << "the saved width, not 10 % of the form";
    XtDestroyWidget(form);
    Settle();
    ObjRelease(&criteria);
    ObjRelease(&tree);
}

/* A view of more rows than its list holds: the list shows the first 4,000 of the view's sort
   order, and a refill keeps selected the rows still among them. Judged against a stable sort of
   the same rows. */
TEST_F(JobMgmt, AViewOfMoreRowsThanItsListHoldsShowsTheFirstInItsSortOrder) {
    // The list holds 4,000 rows, so 100 of the 4,100 fall away. Which ones has to follow from the
    // sort order, not from the place in the tree.
    constexpr int kRows = 4100, kShown = 4000;
    struct Case {
        const char* what;
        int32_t column, ascending;
        bool byValue;
    };
    const Case cases[] = {{"names ascending", 2, 1, false}, {"sort values descending", 1, 0, true}};
    // 7919 has no factor in common with 4100, so each row gets a different name and the names come
    // in scattered order: row 1 gives "n03819", row 2 "n03538". Five digits with leading zeros
    // make text order the same as number order.
    auto name = [](int r) {
        char text[16];
        snprintf(text, sizeof text, "n%05d", (r * 7919) % kRows);
        return std::string(text);
    };
    // There are 97 different values for 4,100 rows, so each is shared by 42 or 43 rows: rows 0 and
    // 97, for example, both have 0.
    auto value = [](int r) { return (r * 31) % 97; }; /* many equal: the tree's order decides */
    Widget form = XtVaCreateManagedWidget("view", xmFormWidgetClass, top, XmNwidth, 525, XmNheight, 300,
                                          XmNresizePolicy, XmRESIZE_NONE, nullptr);
    Settle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        /* The view's rows in tree order, forwards or backwards. */
        auto view = [&](bool backwards, std::vector<int>& order) {
            // The vector has two uses: first the row numbers in tree order, from which the tree is
            // built, and on return the row numbers the list must show. The sort therefore has to
            // come after the tree and its sort values are finished.
            order.clear();
            std::vector<std::string> names;
            for (int i = 0; i < kRows; i++)
                order.push_back(backwards ? kRows - 1 - i : i);
            for (int r : order)
                names.push_back(name(r));
            std::vector<std::tuple<int, int, const char*>> rows;
            // The text pointers are taken only once names is complete. Taken while it was still
            // growing, they could point at strings that had been moved.
            for (size_t i = 0; i < order.size(); i++)
                rows.emplace_back(order[i], 1 + order[i] % 3, names[i].c_str());
            TreeO* tree = viewTree(rows);
            if (c.byValue) {
                // The columns hang from the root row as a list, and first->next is column 1.
                // Switching its sort type makes the list compare the stored values instead of the
                // displayed text.
                auto* root = static_cast<GuiTreeDataO*>(tree->first->object);
                static_cast<GuiSchedColumnO*>(static_cast<ListO*>(root->object2)->first->next->item)
                    ->sortType = GUI_SORT_VALUE;
                size_t i = 0;
                for (TreeNodeO* n = tree->first->firstChild; n != nullptr; n = n->next, ++i) {
                    auto* data = static_cast<GuiTreeDataO*>(n->object);
                    // Each row carries its sort value in a stanza, under a key ending in the
                    // column number. The index i runs beside the child nodes, so node and row
                    // number match as long as order is still in tree order.
                    StnzCreate(&data->view.stanza, nullptr, "SortLevel", 2);
                    StnzSetKeywordFromInteger(&data->view.stanza, "sortvalue_1", value(order[i]), 1);
                }
            }
            /* What the list must show: the rows stably sorted, the first kShown of them. */
            std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
                const int compare = c.byValue ? (value(a) < value(b)   ? -1
                                                 : value(a) > value(b) ? 1
                                                                       : 0)
                                              : name(a).compare(name(b));
                // Descending turns the comparison round instead of negating "less". Equal rows
                // then still count as equal, and the stable sort leaves them in tree order both
                // ways.
                return c.ascending ? compare < 0 : compare > 0;
            });
            order.resize(kShown);
            return tree;
        };
        // Reads the row numbers back from the text of column 0, in displayed order, so contents
        // and order are checked in one comparison.
        auto shownIds = [](GuiWizzyT* list) {
            std::vector<int> ids;
            for (int32_t r = 0; r < GuiWizzyRowCount(list); r++)
                ids.push_back(atoi(GuiWizzyRowText(list, r, 0)));
            return ids;
        };
        std::vector<int> expected;
        TreeO* tree = view(false, expected);
        ListO* criteria = ListNewFromPool(0, MemGetDefaultPoolId());
        SortCriterionO* criterion = nullptr;
        ObjCreate(&criterion, SortCriterionO, SORT_CRITERION_MAGIC, SORT_CRITERION_FORMAT,
                  MemGetDefaultPoolId());
        criterion->kind = 1;
        criterion->column = c.column;
        criterion->ascending = c.ascending;
        ListAddLastItem(criteria, criterion);
        // The list keeps its own reference to the criterion, so the one from its creation is given
        // up at once.
        ObjRelease(&criterion);
        GuiWizzyT* list = nullptr;
        ASSERT_EQ(
            GuiJobCreateWizzyColumns(&list, tree, form, 1000029, nullptr, 0, nullptr, nullptr, criteria, 1),
            1);
        ASSERT_EQ(GuiJobFillWizzyList(list, tree, 1), 1);
        EXPECT_EQ(shownIds(list), expected);

        /* Three rows selected; the refill of the tree backwards moves them or drops them. */
        Widget rows = GuiWizzyListWidget(list);
        // Starts from an empty selection, since filling the list may have selected a row. Multiple
        // select lets the three calls below add up; the extended policy is set again before the
        // refill.
        XmListDeselectAllItems(rows);
        XtVaSetValues(rows, XmNselectionPolicy, XmMULTIPLE_SELECT, nullptr);
        std::set<int> picked;
        for (int position : {1, 2000, kShown}) {
            XmListSelectPos(rows, position, False);
            // List positions count from 1 and the vector from 0: position 2000 is expected[1999].
            // The first, a middle and the very last shown row are picked.
            picked.insert(expected[static_cast<size_t>(position - 1)]);
        }
        XtVaSetValues(rows, XmNselectionPolicy, XmEXTENDED_SELECT, nullptr);
        // With the tree backwards, rows of equal value swap places. By value, position 4000 was
        // the 27th of the 42 rows with value 2; now it is the 16th of them and stands at 3989.
        // Names are all different, so there the order stays the same.
        TreeO* fresh = view(true, expected);
        ASSERT_EQ(GuiJobFillWizzyList(list, fresh, 1), 1);
        EXPECT_EQ(shownIds(list), expected);
        // Selections are compared by row number, not by position, because a kept row may have
        // moved. Sets make the order of picking irrelevant.
        std::set<int> still, selected;
        for (int id : expected)
            if (picked.count(id) != 0)
                still.insert(id);
        int32_t count = 0;
        GuiWizzySelectedRowT* chosen = GuiGetSelectedWizzyRows(list, &count);
        for (int32_t i = 0; i < count; i++)
            selected.insert(atoi(GuiWizzyRowText(list, chosen[i].row, 0)));
        // The array of selected rows is allocated for the caller, who frees it after use.
        free(chosen);
        if (still.empty())
            EXPECT_EQ(selected, std::set<int>{expected[0]}) << "none kept: the first row";
        else
            EXPECT_EQ(selected, still);
        // Removes the whole control, two levels above its list widget, so that the next case finds
        // the form empty. The trees are released only after it is gone.
        XtDestroyWidget(XtParent(XtParent(rows)));
        Settle();
        ObjRelease(&criteria);
        ObjRelease(&tree);
        ObjRelease(&fresh);
    }
    XtDestroyWidget(form);
    Settle();
}

TEST_F(JobMgmt, TheGuisOwnRowActionsAskForThePrivilegeOrTraceWhatTheyWouldOpen) {
    GuiJobMgmntScreen* s = Screen(nullptr); /* no server: the privilege is refused at once */
    ASSERT_NE(s, nullptr);
    Widget shell = s->shell[JB_jobShell];
    // The row numbered 42 appears as job 1042 in the trace lines below.
    TreeO* tree = viewTree({{42, 2, "alpha"}});
    struct Case {
        int32_t action;
        const char* box;  /* the failure box's text, or null */
        const char* line; /* a trace line, or null */
    };
    const Case cases[] = {
        {8, "Permission denied - 'View backup jobs' privilege required", nullptr},
        {9, "Permission denied - 'View restore jobs' privilege required", nullptr},
        {11, nullptr, "Request a log screen for job 1042 on machine (null)"},
        {20, nullptr, "Request a log screen for job 1042 on machine (null)"},
        {46, nullptr, "No server to send message 2914 to"}, /* the report job editor opens on the job */
        {50, nullptr, "No server to run report job 1042 on"},
        {54, nullptr, "No server to run report job 1042 on"},
        {52, nullptr, "No run of job 1042 to output"}, /* a job definition row names no run */
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        // Needed because some cases expect the same line: 11 and 20 both ask for the log of job
        // 1042, and 50 and 54 both miss a server. An old line would let the second of a pair pass
        // without doing anything.
        hvtest::TracedLines().clear();
        GuiAsyncRequestO* request = Request(0, GUI_VIEW_JOB_STATUS, tree->first->firstChild);
        // The request is turned into the question for a row's default method, with the row node as
        // its second context. The answer names an action of the GUI, which the screen then carries
        // out on that row.
        request->type = DBPLG_GET_DEFAULT_METHOD_MSG;
        Hand(Reply(request, DBPLG_DEFAULT_METHOD_MSG, GuiMethod(c.action)));
        if (c.box != nullptr) {
            Widget box = Box(shell, "failureBox");
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(Message(box), c.box);
            Click(XmMessageBoxGetChild(box, XmDIALOG_OK_BUTTON));
            // The box has to be gone before the next case, which looks for one of the same name
            // and could otherwise read the old text.
            EXPECT_TRUE(Pump([&] { return XtNameToWidget(shell, "*failureBox") == nullptr; }));
        } else {
            EXPECT_TRUE(hvtest::Traced(c.line));
            EXPECT_EQ(XtNameToWidget(shell, "*failureBox"), nullptr);
        }
    }
    // Action 46 opened the report job editor, so its screens are closed as well.
    GuiCloseAllReportJobEditorScreens();
    GuiCloseAllJobMgmntScreens();
    ObjRelease(&tree);
}

TEST_F(JobMgmt, ASplitPanelAttachesItsContentFormsToWhatItHas) {
    Widget form =
        XtVaCreateManagedWidget("holder", xmFormWidgetClass, top, XmNwidth, 400, XmNheight, 400, nullptr);
    // Joins the four attachments, in the order top, bottom, left, right, into one string to
    // compare. The variables are unsigned char because that is the size Motif writes for these
    // resources.
    auto attachments = [](Widget w) {
        unsigned char t = 0, b = 0, l = 0, r = 0;
        XtVaGetValues(w, XmNtopAttachment, &t, XmNbottomAttachment, &b, XmNleftAttachment, &l,
                      XmNrightAttachment, &r, nullptr);
        return std::to_string(t) + std::to_string(b) + std::to_string(l) + std::to_string(r);
    };
    const std::string allForm = std::to_string(XmATTACH_FORM) + std::to_string(XmATTACH_FORM) +
                                std::to_string(XmATTACH_FORM) + std::to_string(XmATTACH_FORM);
    // With the four options off there is nothing above or below the content forms, so they attach
    // to the panel's form on all sides. Adding a button is refused, while the toggle can still be
    // added later.
    HSplitPanel* bare = GuiHSplitPanelCreate(form, "Available", "Selected", 0, 0, 0, 0);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(attachments(GuiHSplitPanelGetTopContent(bare)), allForm);
    EXPECT_EQ(attachments(GuiHSplitPanelGetBottomContent(bare)), allForm);
    EXPECT_EQ(GuiHSplitPanelAddPushButton(bare, "Up", 0, nullptr, nullptr), nullptr) << "no button row";
    EXPECT_EQ(GuiHSplitPanelSetToggle(bare, 1), 0) << "no toggle yet";
    ASSERT_NE(GuiHSplitPanelAddConditionToggle(bare), nullptr);
    EXPECT_EQ(GuiHSplitPanelSetToggle(bare, 1), 1);
    EXPECT_EQ(GuiHSplitPanelGetToggle(bare), 1);
    GuiHSplitPanelSetToggle(bare, 0);
    EXPECT_EQ(GuiHSplitPanelGetToggle(bare), 0);
    // Takes the address of the pointer and clears it, so the panel cannot be used by mistake
    // afterwards.
    GuiHSplitPanelDestroy(&bare);
    EXPECT_EQ(bare, nullptr);

    HSplitPanel* full = GuiHSplitPanelCreate(form, "Available", "Selected", 1, 1, 1, 1);
    ASSERT_NE(full, nullptr);
    GuiHSplitPanelShow(full);
    EXPECT_NE(GuiHSplitPanelAddPushButton(full, "Down", 1, nullptr, nullptr), nullptr);
    EXPECT_NE(GuiHSplitPanelAddRadioButton(full, "All", 0, nullptr, nullptr), nullptr);
    // With the options on, the content sits between its neighbours: the radio box above and the
    // button row below. Attached to the form instead, it would lie over them.
    Widget content = GuiHSplitPanelGetBottomContent(full);
    unsigned char t = 0, b = 0;
    Widget above = nullptr, below = nullptr;
    XtVaGetValues(content, XmNtopAttachment, &t, XmNbottomAttachment, &b, XmNtopWidget, &above,
                  XmNbottomWidget, &below, nullptr);
    EXPECT_EQ(t, XmATTACH_WIDGET);
    EXPECT_EQ(b, XmATTACH_WIDGET);
    EXPECT_EQ(above, full->widgets->bottomRadioBox);
    EXPECT_EQ(below, full->widgets->bottomButtons);
    EXPECT_TRUE(Pump([&] { return Viewable(content); }));
    GuiHSplitPanelDestroy(&full);
    XtDestroyWidget(form);
    Settle();
}

TEST_F(JobMgmt, ARowMovesWithItsListItemAndStopsAtTheEnds) {
    Widget form =
        XtVaCreateManagedWidget("holder", xmFormWidgetClass, top, XmNwidth, 300, XmNheight, 200, nullptr);
    const int32_t widths[1] = {200};
    const char* titles[1] = {"Name"};
    GuiWizzyT* control = GuiCreateWizzyLines(form, 1, widths, titles, 10);
    ASSERT_NE(control, nullptr);
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    for (const char* name : {"a", "b", "c"}) {
        GuiVaAddWizzyRow(control, nullptr, None, 0, name, static_cast<char*>(nullptr));
        ObjStringO* item = ObjStringNew(name);
        ListAddLastItem(list, item);
        ObjRelease(&item);
    }
    // Shows the rows and the list's items side by side, as in "abc/abc", so one comparison tells
    // whether both moved together.
    auto order = [&] {
        std::string rows, items;
        for (int32_t r = 0; r < GuiWizzyRowCount(control); ++r)
            rows += GuiWizzyRowText(control, r, 0);
        for (ListNodeO* at = list->first; at != nullptr; at = at->next)
            items += static_cast<ObjStringO*>(at->item)->text;
        return rows + "/" + items;
    };
    EXPECT_EQ(GuiReportsMoveRow(control, list, 1), 0) << "nothing selected";
    EXPECT_EQ(GuiReportsMoveRow(nullptr, list, 1), 0);
    // The last argument of the move gives the direction: 1 is up, 0 is down. From here row "a"
    // travels down twice, abc to bac to bca, and once back up to bac, without being selected
    // again.
    GuiSelectWizzyRow(control, 0);
    EXPECT_EQ(GuiReportsMoveRow(control, list, 1), 0) << "the first row goes no higher";
    EXPECT_EQ(order(), "abc/abc");
    EXPECT_EQ(GuiReportsMoveRow(control, list, 0), 1);
    EXPECT_EQ(order(), "bac/bac");
    EXPECT_EQ(GuiReportsMoveRow(control, list, 0), 1) << "the moved row stays selected";
    EXPECT_EQ(order(), "bca/bca");
    EXPECT_EQ(GuiReportsMoveRow(control, list, 0), 0) << "the last row goes no lower";
    EXPECT_EQ(GuiReportsMoveRow(control, list, 1), 1);
    EXPECT_EQ(order(), "bac/bac");
    ObjRelease(&list);
    XtDestroyWidget(form);
    Settle();
}

TEST_F(JobMgmt, OnlyAPlainReportNameBelowTheOutputDirectoryIsShownOrRemoved) {
    // Two traps: a link in the output directory that leads to a directory outside it, and a link
    // inside a real report that leads to a file outside.
    symlink(home_.file("outside").c_str(), home_.file("reports/output/link").c_str());
    symlink(home_.file("outside/precious").c_str(), home_.file("reports/output/rep2/trap").c_str());
    // The path is resolved because the temporary home may itself be reached through a link, and
    // the expected directory is compared as text.
    const std::string output = fs::canonical(home_.file("reports/output")).string();
    struct Case {
        const char* name;
        bool accepted;
    };
    // The refused names lead upwards, mean the output directory itself, are empty, pass through a
    // link or do not exist. "rep1/.." is refused although it would end inside the reports.
    const Case cases[] = {{"rep1", true}, {"../x", false},    {"..", false},   {".", false},
                          {"", false},    {"rep1/..", false}, {"link", false}, {"missing", false}};
    for (const Case& c : cases) {
        char* directory = nullptr;
        EXPECT_EQ(GuiReportOutputDirectory(&directory, c.name), c.accepted ? 1 : 0) << c.name;
        if (c.accepted) {
            EXPECT_STREQ(directory, (output + "/" + c.name).c_str());
        }
        MemFree(&directory);
    }
    /* Refused names start no browser and remove nothing. */
    Widget shell = XtVaCreatePopupShell("screen", topLevelShellWidgetClass, top, nullptr);
    // The shell takes its size from a child. Xt stops with an error when a shell of zero width or
    // height is realized.
    XtVaCreateManagedWidget("label", xmLabelWidgetClass, shell, nullptr);
    XtPopup(shell, XtGrabNone);
    ASSERT_TRUE(Pump([&] { return Viewable(shell); }));
    const std::string report = home_.file("stub.out");
    // The stub takes the place of the browser and writes its arguments to the file named in
    // HVSTUB_OUT. Both variables must be set before the first report is shown.
    setenv("BROWSER", hvtest::BuiltProgram("hvguibrowserstub").c_str(), 1);
    setenv("HVSTUB_OUT", report.c_str(), 1);
    // The listing covers the whole home, including the place where the stub would write, so a
    // browser started by mistake can show up here as well as a removed file.
    const std::set<std::string> before = Listing(home_.path());
    // The cast gives the null the same type as the other names; a plain nullptr would leave the
    // list without a common type.
    for (const char* name : {"../outside", "link", "..", static_cast<const char*>(nullptr)})
        GuiShowReportOutput(shell, name, 1);
    EXPECT_EQ(GuiNoBrowserWindowOpen(), 1);
    EXPECT_EQ(Listing(home_.path()), before);

    /* A produced report: the page exists while the browser shows it; closing the launcher's
       window removes that report's directory only, its link but not what the link names. */
    GuiShowReportOutput(shell, "rep2", 0);
    ASSERT_TRUE(Pump([&] { return fs::exists(report); }, std::chrono::seconds(20)));
    // That the file exists does not mean it is complete, so it is read again until the "pid " line
    // is there. A failed open counts as not ready yet, and each pass replaces the text read
    // before.
    const std::string argv = [&] {
        std::string text;
        Pump([&] {
            FILE* f = fopen(report.c_str(), "r");
            if (f == nullptr)
                return false;
            char buffer[4096];
            size_t got = fread(buffer, 1, sizeof buffer, f);
            fclose(f);
            text.assign(buffer, got);
            return text.find("pid ") != std::string::npos;
        });
        return text;
    }();
    // The newline is part of the search, so the argument has to end with the file's name. The page
    // of rep2 is a text file, while rep1 has an HTML one.
    EXPECT_NE(argv.find(output + "/rep2/output.txt\n"), std::string::npos) << argv;
    EXPECT_TRUE(fs::exists(output + "/rep2/output.txt"));
    Widget close = nullptr;
    ASSERT_TRUE(Pump(
        [&] {
            // The button may exist before it can be used, so the wait is for it to be sensitive; a
            // click before that would have no effect.
            close = XtNameToWidget(shell, "*Close");
            return close != nullptr && XtIsSensitive(close);
        },
        std::chrono::seconds(20)));
    Click(close);
    ASSERT_TRUE(Pump([&] { return !fs::exists(output + "/rep2"); }));
    EXPECT_TRUE(fs::exists(output + "/rep1/output.html"));
    // The link "trap" went with rep2, but the file it names is still there: the removal does not
    // follow links.
    EXPECT_TRUE(fs::exists(home_.file("outside/precious")));
    // The environment belongs to the whole process, so the stub is taken out again for the tests
    // that follow.
    unsetenv("BROWSER");
    unsetenv("HVSTUB_OUT");
    XtDestroyWidget(shell);
    Settle();
}

} // namespace
