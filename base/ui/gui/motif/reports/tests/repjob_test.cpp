// The report job editor on an Xvfb of the case's own, the plug-in's and the scheduler's
// replies handed in as the request machinery hands them: the limits of five editors a kind
// and eight in all; a failing output types request leaving the editor disabled; option tabs
// and panels capped at twenty; components added, refused and removed; the save road from the
// vetting to the submission with the job kind the vetting gives, the texts of its boxes, the
// "Current job exists" question and a run cancelled at its prompt showing nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <Xm/Xm.h>

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "guirephist.h"
#include "guirepcomp.h"
#include "guirephdr.h"
#include "guirepkit.h"
#include "guirepjob.h"
#include "guirepjobseam.h"
#include "guirepman.h"
#include "hvtest.h"
#include "jobs/jobrecord.h"
#include "messages/jobfetch.h"
#include "messages/msgrepp.h"
#include "messages/msgtypes.h"
#include "plugin/plgscreen.h"
#include "replykit.h"
#include "reports/repcontrol.h"
#include "reports/repouttypes.h"
#include "reports/repparams.h"
#include "reports/repproduced.h"
#include "reports/reputil.h"
#include "scheduler/schedsubmit.h"

namespace {

using replykit::Messages;
using replykit::Pool;

// Matches a part of a traced line, not the whole line. A line traced earlier in the case counts
// too, so a check that something was not sent has to come before the step that sends it.
bool Traced(const std::string& text) {
    for (const std::string& line : hvtest::TracedLines())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// Makes a reply or record from its magic and format in the default pool. T must have the layout
// that the magic and format stand for, since nothing here compares them. The cases fill in just
// the fields they need: a failing reply sets its error and leaves success alone, which relies on
// untouched fields reading as zero.
template <typename T> T* Body(uint32_t magic, const char* format) {
    return static_cast<T*>(ObjNewInternal(sizeof(T), magic, format, nullptr, MemGetDefaultPoolId()));
}

/* REPP_PRE_SUBMIT_JOB_CHECK_REPLY as the plug-in sends it */
struct PreSubmitReplyO {
    // The memory is cast straight to this struct, so the order and width of the fields are part of
    // the message layout and cannot be rearranged for readability.
    int32_t success;
    char* error;
    // Decides how the job is stored, whatever kind of editor asked. With 1 here, an editor opened
    // as kind 0 still ends up with a condition check record.
    int32_t asCondition;
    void* reserved;
};

// Base for the cases on the job editor and the reports management screen, and for the historic
// ones through RepHist. No server answers: a case opens a screen, finds its index, builds a reply
// with Body and passes it to the callback that would have received it, then looks at the screen's
// fields, its boxes or the trace.
class RepJob : public replykit::ScreenCase {
protected:
    // The files are written in the constructor, which gtest runs before SetUp, so a SetUp that
    // starts the GUI finds both servers.
    RepJob() {
        home_.write("config/gui.cfg", "[Servers]\nNames=srv,old\n");
        // The two versions lie on either side of 7000: srv at 7010 is accepted, while old at 6999
        // has major version six and serves the cases where a server is refused.
        home_.write("etc/machines.dat", "[srv]\nHVVersion=7010\n\n[old]\nHVVersion=6999\n");
    }
    // Closes the three kinds of screen first, while the display and the top widget that the base
    // class looks after can still be used.
    void TearDown() override {
        GuiCloseAllReportJobEditorScreens();
        GuiCloseAllReportsMgmntScreens();
        GuiCloseAllHistoricReportsScreens();
        /* The requests queued for the server and its logon stay with the GUI's connections. */
        objects_ = ObjCount();

        replykit::ScreenCase::TearDown();
    }

    /* Hand - a reply of a type for an editor */
    void Hand(int32_t index, int32_t type, void* body,
              GuiAsyncCallbackT callback = GuiReportJobEditorProcessResults) {
        GuiAsyncRequestO* request = replykit::Request(ObjIntegerNew(index), "srv", nullptr);
        GuiAsyncReturnO* reply = replykit::Reply(type, request, body);
        callback(reply);
        // Both references made here are dropped once the callback returns, so whatever a screen
        // wants to keep from the reply it must have taken over by then.
        ObjRelease(&reply);
        ObjRelease(&request);
    }

    /* OutputTypes - a LIST of one output type of an id and name */
    static ListO* OutputTypes(int32_t id, const char* name) {
        ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
        auto* type = Body<ReppOutputTypeInfoO>(REPP_OUTPUT_TYPE_INFO_MAGIC, REPP_OUTPUT_TYPE_INFO_FORMAT);
        type->info = Body<RepOutputTypeInfoO>(REP_OUTPUT_TYPE_INFO_MAGIC, REP_OUTPUT_TYPE_INFO_FORMAT);
        type->info->id = id;
        type->info->displayName = Pool(name);
        // The push takes the address of the pointer, so the item is filled in completely
        // beforehand and the local is not used again.
        ListPushLastItem(list, &type);
        return list;
    }

    // Makes screens that have a title and nothing else, numbered from 1: a count of 21 gives
    // "Option 1" to "Option 21", and 0 gives an empty list, not a null one.
    static ListO* Options(int32_t count) {
        ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
        for (int32_t i = 0; i < count; i++) {
            PlgScreenO* screen = nullptr;
            PlgCreateScreen(&screen, 0);
            PlgSetScreenTitle(screen, ("Option " + std::to_string(i + 1)).c_str());
            ListPushLastItem(list, &screen);
        }
        return list;
    }

    /* Opened - a new editor of a kind through its first two replies */
    GuiReportJobEditorScreen* Opened(int32_t kind, int32_t options = 0) {
        GuiOpenReportJobEditor(top, kind, "srv", top, nullptr);
        const int32_t index = Newest();
        if (index < 1)
            return nullptr;
        auto* types = Body<ReppGetOutputTypesReplyO>(REPP_GET_OUTPUT_TYPES_REPLY_MAGIC,
                                                     REPP_GET_OUTPUT_TYPES_REPLY_FORMAT);
        types->success = 1;
        // HTML with id 1 is the whole list, which is why AddTemplate with type 1 adds a row and
        // with type 9 does not.
        types->types = OutputTypes(1, "HTML");
        Hand(index, REPP_GET_OUTPUT_TYPES_REPLY_MSG, types);
        auto* opts =
            Body<ReppObjectReplyO>(REPP_GET_JOB_OPTIONS_REPLY_MAGIC, REPP_GET_JOB_OPTIONS_REPLY_FORMAT);
        opts->success = 1;
        opts->object = Options(options);
        Hand(index, REPP_GET_JOB_OPTIONS_REPLY_MSG, opts);
        // Looked up by index after both replies, so the caller gets null if the editor did not
        // survive them.
        return GuiReportJobEditorAt(index);
    }

    // Returns the highest index in use from 1 to 64, or -1 if there is none. With editors at 1, 2
    // and 5 it gives 5. That is the editor opened last as long as indexes are handed out upwards.
    static int32_t Newest() {
        int32_t newest = -1;
        for (int32_t i = 1; i <= 64; i++)
            if (GuiReportJobEditorAt(i) != nullptr)
                newest = i;
        return newest;
    }

    /* AddTemplate - the template information reply of an Add on the tree */
    void AddTemplate(GuiReportJobEditorScreen* s, const char* name, int32_t outputType) {
        auto* reply =
            Body<ReppObjectReplyO>(REPP_GET_TEMPLATE_INFO_REPLY_MAGIC, REPP_GET_TEMPLATE_INFO_REPLY_FORMAT);
        reply->success = 1;
        auto* info = Body<ReppTemplateInfoO>(REPP_TEMPLATE_INFO_MAGIC, REPP_TEMPLATE_INFO_FORMAT);
        info->name = Pool(name);
        info->niceName = Pool(name);
        info->className = Pool("Jobs");
        // The output type travels in the field called unused. The editor looks this number up
        // among the types it was given, so 1 shows as HTML in the list's third column.
        info->unused = outputType;
        reply->object = info;
        // Mode 0 has to be set before the reply goes in, because the same reply can serve another
        // mode and the editor would otherwise act on the one left from before.
        s->componentMode = 0;
        Hand(s->index, REPP_GET_TEMPLATE_INFO_REPLY_MSG, reply);
    }

    /* Boxes - the message boxes made over an editor, shown or not */
    std::vector<std::string> Boxes(GuiReportJobEditorScreen* s) {
        Widget* shell = GuiBasicScreenGetShell(s->basicScreen);
        return Messages(shell != nullptr ? *shell : top, false, true);
    }

    // Compares whole texts, so line breaks, spaces and punctuation in the expected string must
    // match exactly.
    static bool Has(const std::vector<std::string>& texts, const std::string& text) {
        for (const std::string& t : texts)
            if (t == text)
                return true;
        return false;
    }

    /* Shows - a box of the text over the editor, or over the top window, comes up */
    bool Shows(GuiReportJobEditorScreen* s, const std::string& text) {
        return Pump([&] { return Has(s != nullptr ? Boxes(s) : Messages(top, false, true), text); });
    }

    hvtest::TempHome home_;
};

// Two separate limits are met in turn, with different outcomes: the limit for one kind puts up a
// box, while the limit for the whole list leaves just a trace line.
TEST_F(RepJob, FiveEditorsOfAKindAndEightInAll) {
    for (int i = 0; i < 5; i++)
        ASSERT_NE(Opened(0), nullptr) << i;
    EXPECT_EQ(GuiReportJobEditorCount(0), 5);
    GuiOpenReportJobEditor(top, 0, "srv", top, nullptr);
    EXPECT_EQ(GuiReportJobEditorCount(0), 5) << "a sixth reporting editor is refused";
    EXPECT_TRUE(Shows(nullptr, "Too many job editor screens open"));
    // Three more of the other kind make 5 + 3 = 8. Kind 1 is still below its own limit of five, so
    // the next refusal can come only from the full list.
    for (int i = 0; i < 3; i++)
        ASSERT_NE(Opened(1), nullptr) << i;
    // Counted beforehand because the box from the sixth reporting editor may still be up; the
    // check is that no further one joins it.
    const size_t boxes = Messages(top).size();
    GuiOpenReportJobEditor(top, 1, "srv", top, nullptr);
    EXPECT_EQ(GuiReportJobEditorCount(1), 3) << "the list of eight is full: nothing opens";
    EXPECT_EQ(Messages(top).size(), boxes) << "and nothing is shown";
    EXPECT_TRUE(Traced("failed to add screen to screen list"));
    GuiCloseAllReportJobEditorScreens();
    EXPECT_EQ(GuiReportJobEditorCount(0), 0);
    EXPECT_EQ(GuiReportJobEditorCount(1), 0);
}

// The first reply decides whether the editor is built at all. After a failure the window remains,
// with the error over it and no widgets in it.
TEST_F(RepJob, AFailingOutputTypesRequestShowsItsTextAndLeavesTheEditorDisabled) {
    GuiOpenReportJobEditor(top, 0, "srv", top, nullptr);
    const int32_t index = Newest();
    ASSERT_GT(index, 0);
    auto* types =
        Body<ReppGetOutputTypesReplyO>(REPP_GET_OUTPUT_TYPES_REPLY_MAGIC, REPP_GET_OUTPUT_TYPES_REPLY_FORMAT);
    // Success is left at zero and just the error is given, which is how the failing replies in
    // these cases are made.
    types->error = Pool("no reports here");
    Hand(index, REPP_GET_OUTPUT_TYPES_REPLY_MSG, types);
    GuiReportJobEditorScreen* s = GuiReportJobEditorAt(index);
    ASSERT_NE(s, nullptr) << "the editor stays open";
    EXPECT_TRUE(Shows(s, "Failed to get output types from server.The returned error was: \nno reports here"));
    // No widgets and no list of types: the failing reply stopped the editor before either was set
    // up.
    EXPECT_EQ(s->widgetsBuilt, 0);
    EXPECT_EQ(s->outputTypes, nullptr);
}

// The version is checked after the choice has been made, so the refusal has to put the former
// server back and not merely show a box.
TEST_F(RepJob, AServerOfMajorVersionSixIsRefusedAndThePreviousServerStaysSelected) {
    GuiReportJobEditorScreen* s = Opened(0);
    ASSERT_NE(s, nullptr);
    ASSERT_STREQ(GuiBasicScreenGetServerName(s->basicScreen), "srv");
    /* The combo's choice once its logon succeeded, as the basic screen reports it. */
    ASSERT_EQ(GuiBasicScreenSelectServer(s->basicScreen, "old", 0), 1);
    // The callback takes the editor's index in the client data pointer, not the address of the
    // screen. Going through intptr_t widens the 32-bit index to pointer size before the cast.
    s->basicScreen->serverCallback(nullptr, reinterpret_cast<XtPointer>(static_cast<intptr_t>(s->index)),
                                   nullptr);
    EXPECT_TRUE(Shows(s, "The selected server does not support this feature"));
    EXPECT_STREQ(GuiBasicScreenGetServerName(s->basicScreen), "srv");
    EXPECT_EQ(s->widgetsBuilt, 1) << "the editor keeps what it showed";
}

// Asks for one screen more than the limit, so 21 option screens have to give 20 tabs and 20
// panels, with the last screen dropped.
TEST_F(RepJob, OptionTabsAndPanelsStopAtTwenty) {
    GuiReportJobEditorScreen* s = Opened(0, 21);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->widgetsBuilt, 1);
    // Three fixed tabs come before the option tabs, so a full editor has 3 + 20 = 23.
    EXPECT_EQ(GuiGetTabCount(s->tabs), 3 + 20);
    EXPECT_EQ(s->optionPanelCount, 20);
    // A second pass over the same options must first take away the old option tabs; otherwise the
    // count would go beyond 23.
    GuiJobEditorUpdateTabs(s);
    EXPECT_EQ(GuiGetTabCount(s->tabs), 3 + 20) << "the option tabs are made again, not added to";
    // The menu items are counted from 0, so item 19 belongs to the twentieth and last option tab.
    ASSERT_NE(s->optionItems[19], nullptr) << "each option tab has its View menu item";
    XtCallCallbacks(s->optionItems[19], XmNactivateCallback, nullptr);
    // Tabs are numbered from 1 and the three fixed ones come first, so option 20 is tab 3 + 20 =
    // 23.
    EXPECT_EQ(GuiGetCurrentTab(s->tabs), 23);
}

// The visible list and the context's component list must change together, because rows are what
// the user selects and components are what gets submitted. Both counts are checked after an add is
// refused and after a removal.
TEST_F(RepJob, ComponentsAreAddedTwiceRefusedForAnUnknownTypeAndRemovedOnlyWhenSelected) {
    GuiReportJobEditorScreen* s = Opened(0);
    ASSERT_NE(s, nullptr);
    AddTemplate(s, "Six", 1);
    AddTemplate(s, "Six", 1);
    ASSERT_EQ(GuiWizzyRowCount(s->selectedList), 2) << "one template twice is two components";
    EXPECT_STREQ(GuiWizzyRowText(s->selectedList, 0, 0), "Six");
    EXPECT_STREQ(GuiWizzyRowText(s->selectedList, 0, 1), "Jobs");
    EXPECT_STREQ(GuiWizzyRowText(s->selectedList, 0, 2), "HTML");
    // Type 9 is not in the list that Opened handed in, so no name can be found for its column and
    // neither list grows.
    AddTemplate(s, "Seven", 9);
    EXPECT_EQ(GuiWizzyRowCount(s->selectedList), 2) << "an output type the server does not list";
    EXPECT_EQ(s->context->components->count, 2);

    // The tab's widgets are reached by position: 10 is the Remove button and 9 the Edit button. A
    // widget put in ahead of them would shift both numbers.
    Widget remove = s->componentTab[10];
    XtCallCallbacks(remove, XmNactivateCallback, nullptr);
    EXPECT_EQ(GuiWizzyRowCount(s->selectedList), 2) << "Remove with no row selected";
    XtCallCallbacks(s->componentTab[9], XmNactivateCallback, nullptr);
    EXPECT_EQ(s->componentMode, 0) << "Edit with no row selected";
    // Rows are counted from 0. The two rows read the same, so the check is on the number left and
    // not on which one went.
    GuiSelectWizzyRow(s->selectedList, 0);
    XtCallCallbacks(remove, XmNactivateCallback, nullptr);
    EXPECT_EQ(GuiWizzyRowCount(s->selectedList), 1);
    EXPECT_EQ(s->context->components->count, 1);
}

// Follows one job through the whole save: refused when empty, vetted, submitted, saved again under
// nearly the same title, then under a new one. The steps build on each other, as the record made
// by the vetting reply is the one changed later.
TEST_F(RepJob, SavingVetsSubmitsWithTheVettedKindAndAsksBeforeModifying) {
    GuiReportJobEditorScreen* s = Opened(0);
    ASSERT_NE(s, nullptr);
    // An editor without components is turned away before any request goes out, which is why
    // message 2940 must not have been traced yet.
    GuiReportJobEditorSave(s->index, 0, 0);
    EXPECT_TRUE(Shows(s, "Unable to save job, no components selected"));
    EXPECT_FALSE(Traced("Sending message 2940"));

    // One component of a known type is enough to get past the first check, and the title set next
    // is the one the record is expected to carry.
    AddTemplate(s, "Six", 1);
    GuiBasicScreenSetJobTitle(s->basicScreen, "R6");
    GuiReportJobEditorSave(s->index, 0, 0);
    EXPECT_TRUE(Traced("Sending message 2940")) << "the plug-in vets the job first";

    /* Vetted as a condition check: stored as one though the editor is a reporting one. */
    auto* vetted =
        Body<PreSubmitReplyO>(REPP_PRE_SUBMIT_JOB_CHECK_REPLY_MAGIC, REPP_PRE_SUBMIT_JOB_CHECK_REPLY_FORMAT);
    vetted->success = 1;
    vetted->asCondition = 1;
    // This reply is what carries the save onward: the record is built from it and message 1401,
    // the submission, goes out in the same call.
    Hand(s->index, REPP_PRE_SUBMIT_JOB_CHECK_REPLY_MSG, vetted);
    // Borrowed from the editor's context and read until the end of the case, so the editor has to
    // stay open and go on using the same record.
    JobRecordO* record = s->context->record;
    ASSERT_NE(record, nullptr);
    // Type 4, kind 1007006 and phase kind 9 belong together as the form of a condition check. They
    // come from the vetting reply, since the editor itself was opened as kind 0.
    EXPECT_EQ(record->type, 4);
    ASSERT_NE(record->description, nullptr);
    EXPECT_EQ(record->description->kind, 1007006);
    ASSERT_NE(record->description->phases, nullptr);
    EXPECT_EQ(static_cast<PhaseDescriptionO*>(record->description->phases->first->item)->kind, 9);
    EXPECT_STREQ(record->title, "R6");
    EXPECT_TRUE(Traced("Sending message 1401"));

    auto* submitted = Body<SchedSubmitJobReplyO>(SCHED_SUBMIT_JOB_REPLY_MAGIC, SCHED_SUBMIT_JOB_REPLY_FORMAT);
    submitted->success = 1;
    submitted->title = Pool("R6");
    // The job id is copied into the record. From then on the record stands for an existing job,
    // and the next save has to settle whether to modify it.
    submitted->jobId = 42;
    Hand(s->index, SCHED_SUBMIT_JOB_REPLY_MSG, submitted);
    EXPECT_EQ(record->jobId, 42) << "a later save modifies that job";
    EXPECT_TRUE(Shows(s, "Job \"R6\" Submitted Successfully"));

    /* The same title in other case asks; another title makes a new job. */
    GuiBasicScreenSetJobTitle(s->basicScreen, "r6");
    GuiReportJobEditorSave(s->index, 0, 0);
    EXPECT_TRUE(Shows(s, "Current job exists\nDo you wish to modify it ?\n\nSelecting Cancel will not submit "
                         "the job\n"));
    // The question alone changes nothing: the id stays 42 until it is answered.
    EXPECT_EQ(record->jobId, 42);
    GuiBasicScreenSetJobTitle(s->basicScreen, "Another");
    GuiReportJobEditorSave(s->index, 1, 0);
    // An id of -1 means the record has no job yet, so job 42 stays as it was and the submission
    // makes another.
    EXPECT_EQ(record->jobId, -1) << "saved under another title: a second job";

    // No title is set in this reply, which is why the expected text names the job as "(null)".
    auto* refused = Body<SchedSubmitJobReplyO>(SCHED_SUBMIT_JOB_REPLY_MAGIC, SCHED_SUBMIT_JOB_REPLY_FORMAT);
    refused->storeOnly = 1;
    refused->error = Pool("disk full");
    Hand(s->index, SCHED_SUBMIT_JOB_REPLY_MSG, refused);
    EXPECT_TRUE(Shows(s, "Error saving job \"(null)\"\n\ndisk full"));
}

// Three run replies go to the same editor, the two silent ones first, so that the number of boxes
// can be held against a single starting value.
TEST_F(RepJob, ARunCancelledAtItsPromptShowsNothingAndAFailedOneSaysWhy) {
    GuiReportJobEditorScreen* s = Opened(0);
    ASSERT_NE(s, nullptr);
    const size_t before = Boxes(s).size();
    auto* cancelled = Body<GuiRunJobReplyO>(REPP_RUN_JOB_REPLY_MAGIC, REPP_RUN_JOB_REPLY_FORMAT);
    cancelled->cancelled = 1;
    // The error is filled in as well, to show that cancelled takes precedence: a text is there,
    // yet no box may be made from it.
    cancelled->error = Pool("cancelled");
    Hand(s->index, REPP_RUN_JOB_REPLY_MSG, cancelled);
    EXPECT_EQ(Boxes(s).size(), before);
    auto* ran = Body<GuiRunJobReplyO>(REPP_RUN_JOB_REPLY_MAGIC, REPP_RUN_JOB_REPLY_FORMAT);
    ran->success = 1;
    Hand(s->index, REPP_RUN_JOB_REPLY_MSG, ran);
    EXPECT_EQ(Boxes(s).size(), before) << "a run without an output directory shows nothing";
    auto* failed = Body<GuiRunJobReplyO>(REPP_RUN_JOB_REPLY_MAGIC, REPP_RUN_JOB_REPLY_FORMAT);
    failed->error = Pool("no scheduler");
    Hand(s->index, REPP_RUN_JOB_REPLY_MSG, failed);
    EXPECT_TRUE(Shows(s, "Failed to run report job \n\nno scheduler"));
}

/* The reports management screen: four at most, one view polling, and its replies' boxes. */
TEST_F(RepJob, FourReportsScreensAtMostWithOnlyTheSelectedViewPolling) {
    // The screens need this set up once before the first of them is opened.
    GuiInitReportsMgmnt(top);
    // The loop goes up to the constant while the checks expect 4, so changing the limit means
    // changing these numbers as well.
    for (int i = 0; i < GUI_REPORTS_MGMT_SCREENS; i++)
        GuiOpenReportsMgmntScreen(top, nullptr, nullptr);
    EXPECT_EQ(GuiReportsMgmntCount(), 4);
    GuiOpenReportsMgmntScreen(top, nullptr, nullptr);
    EXPECT_EQ(GuiReportsMgmntCount(), 4);
    EXPECT_TRUE(Shows(nullptr, "Too many reports management screens open"));
    GuiReportsMgmntScreen* s = GuiReportsMgmntScreenAt(1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(GuiGetCurrentTab(s->tabs), 1);
    /* A filled view starts its refresh timer when its answer comes. */
    EXPECT_EQ(s->statusView->startTimerOnReply, 1) << "the Status view polls";
    EXPECT_FALSE(GuiTreePanelIsTimerOn(s->jobView));
    Widget* shell = GuiBasicScreenGetShell(s->basicScreen);
    ASSERT_NE(shell, nullptr);
    // The tab button is found by its widget name, with the number counted from 1 like the tabs
    // themselves.
    Widget jobs = XtNameToWidget(*shell, "*tab2");
    ASSERT_NE(jobs, nullptr);
    // Runs the tab's callbacks as a click would. The switch has to do two things: set the Jobs
    // view polling and keep the Status view's timer off.
    XtCallCallbacks(jobs, XmNvalueChangedCallback, nullptr);
    EXPECT_EQ(GuiGetCurrentTab(s->tabs), 2);
    EXPECT_EQ(s->jobView->startTimerOnReply, 1) << "the Jobs view polls";
    EXPECT_FALSE(GuiTreePanelIsTimerOn(s->statusView)) << "and the Status view rests";

    /* Replies: a cancelled run shows nothing, a failed one and a failed output say why. */
    auto hand = [&](int32_t type, void* body) {
        GuiAsyncRequestO* request = replykit::Request(ObjIntegerNew(s->index), "srv", nullptr);
        GuiAsyncReturnO* reply = replykit::Reply(type, request, body);
        GuiReportsMgmntProcessResults(reply);
        ObjRelease(&reply);
        ObjRelease(&request);
    };
    auto* cancelled = Body<GuiRunJobReplyO>(REPP_RUN_JOB_REPLY_MAGIC, REPP_RUN_JOB_REPLY_FORMAT);
    cancelled->cancelled = 1;
    hand(REPP_RUN_JOB_REPLY_MSG, cancelled);
    EXPECT_TRUE(Messages(*shell).empty());
    auto* failed = Body<GuiRunJobReplyO>(REPP_RUN_JOB_REPLY_MAGIC, REPP_RUN_JOB_REPLY_FORMAT);
    failed->error = Pool("no scheduler");
    hand(REPP_RUN_JOB_REPLY_MSG, failed);
    EXPECT_TRUE(Pump([&] {
        return Has(Messages(*shell, false, true),
                   "Failed to run reporting job. The returned error was : \n\nno scheduler");
    }));
    auto* output = Body<ReppOutputHistoricJobReplyO>(REPP_OUTPUT_HISTORIC_JOB_REPLY_MAGIC,
                                                     REPP_OUTPUT_HISTORIC_JOB_REPLY_FORMAT);
    output->error = Pool("gone");
    hand(REPP_OUTPUT_HISTORIC_JOB_REPLY_MSG, output);
    EXPECT_TRUE(Pump([&] {
        // Takes a copy of the text, since the tabs are removed from it before the comparison.
        for (std::string text : Messages(*shell, false, true)) {
            std::erase(text, '\t'); /* the box's tabs are not read back */
            if (text == "Failed to generate output for the report.  The returned error string was: \n\ngone")
                return true;
        }
        return false;
    }));

    /* Closing one lets another open. */
    GuiBasicScreenClose(s->basicScreen, 1);
    EXPECT_EQ(GuiReportsMgmntCount(), 3);
    GuiOpenReportsMgmntScreen(top, nullptr, nullptr);
    EXPECT_EQ(GuiReportsMgmntCount(), 4);
}

/* REPP_PRODUCED_REPORT_INFO as the plug-in sends it */
struct ProducedInfoO {
    // Holds the report's details, among them the output type that decides whether the panel
    // accepts the component.
    RepProducedReportInfoO* decoded;
    // Not the same as the nice name inside decoded: this one is the report's, such as "Sizes",
    // while the inner one is the class's, such as "Job history".
    char* niceName;
    void* reserved;
};

/* A historic reports screen with its output types in, HTML of id 1 */
class RepHist : public RepJob {
protected:
    // Opens a screen and answers its output types request, which is what builds its widgets and
    // the components panel. The new screen is known by not being built yet, so no other screen may
    // be waiting for its types at that moment.
    GuiHistoricReportsScreen* OpenedHistoric() {
        GuiOpenHistoricReportsScreen(top, const_cast<char*>("srv"), nullptr);
        int32_t index = -1;
        // Indexes can be given back and used again after a close, so the search goes by the
        // unbuilt state and not just by the highest number.
        for (int32_t i = 1; i <= 64; i++)
            if (GuiHistoricReportsScreenAt(i) != nullptr && !GuiHistoricReportsScreenAt(i)->widgetsBuilt)
                index = i;
        if (index < 1)
            return nullptr;
        auto* types = Body<ReppGetOutputTypesReplyO>(REPP_GET_OUTPUT_TYPES_REPLY_MAGIC,
                                                     REPP_GET_OUTPUT_TYPES_REPLY_FORMAT);
        types->success = 1;
        types->types = OutputTypes(1, "HTML");
        HandScreen(index, REPP_GET_OUTPUT_TYPES_REPLY_MSG, types);
        return GuiHistoricReportsScreenAt(index);
    }
    void HandScreen(int32_t index, int32_t type, void* body) {
        Hand(index, type, body, GuiHistoricReportsProcessResults);
    }
    // The panel has an index and a callback of its own. Replies about components go here, and
    // those about output types or finished reports go to the screen.
    void HandPanel(GuiHistoricComponentPanel* p, int32_t type, void* body) {
        Hand(p->index, type, body, GuiHistoricComponentsProcessResults);
    }
    /* HandJobComponent - the job's reports reply with one produced component of a name and output
       type, handed to the panel; the component as the panel's list holds it */
    ReppHistoricComponentO* HandJobComponent(GuiHistoricComponentPanel* p, const char* name,
                                             int32_t outputType) {
        // Success is left unset, and the cases that use this still expect a row: the list in the
        // reply is enough for the panel.
        auto* job = Body<ReppObjectReplyO>(REPP_GET_REPORTS_FROM_JOB_REPLY_MAGIC,
                                           REPP_GET_REPORTS_FROM_JOB_REPLY_FORMAT);
        ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
        ReppHistoricComponentO* c = Produced(name, outputType);
        // Saved before the push, which takes the address of c; after that c should not be relied
        // on.
        ReppHistoricComponentO* kept = c;
        ListPushLastItem(list, &c);
        job->object = list;
        HandPanel(p, REPP_GET_REPORTS_FROM_JOB_REPLY_MSG, job);
        // A borrowed pointer, good for as long as the panel's list holds the component. Callers
        // pass output type 1, which the screen knows, so the component is kept.
        return kept;
    }
    /* Produced - one produced component of a name and output type */
    static ReppHistoricComponentO* Produced(const char* name, int32_t outputType) {
        auto* c = Body<ReppHistoricComponentO>(REPP_HISTORIC_COMPONENT_MAGIC, REPP_HISTORIC_COMPONENT_FORMAT);
        auto* decoded =
            Body<RepProducedReportInfoO>(REP_PRODUCED_REPORT_INFO_MAGIC, REP_PRODUCED_REPORT_INFO_FORMAT);
        decoded->baseName = Pool(name);
        decoded->niceName = Pool("Job history");
        decoded->className = Pool("jobs");
        decoded->outputType = outputType;
        // A fixed time, so the rows do not depend on when the tests run.
        decoded->storedTime = 1700000000;
        auto* info = Body<ProducedInfoO>(REPP_PRODUCED_REPORT_INFO_MAGIC, REPP_PRODUCED_REPORT_INFO_FORMAT);
        info->decoded = decoded;
        info->niceName = Pool(name);
        c->info = info;
        c->name = Pool(name);
        return c;
    }
    /* EverythingOf - the reply of "everything of a past job" */
    static ReppGetHistoricJobInfoReplyO*
    EverythingOf(std::initializer_list<ReppHistoricComponentO*> components) {
        auto* r = Body<ReppGetHistoricJobInfoReplyO>(REPP_GET_HISTORIC_JOB_INFO_REPLY_MAGIC,
                                                     REPP_GET_HISTORIC_JOB_INFO_REPLY_FORMAT);
        r->success = 1;
        r->header = Pool("Head");
        r->footer = Pool("Foot");
        r->title = Pool("Weekly");
        // Goes into the panel's setting for applying conditions, which the case reads back as 1
        // and, after Reset, as 0.
        r->conditionCheck = 1;
        r->components = ListNewFromPool(0, MemGetDefaultPoolId());
        // Copies each pointer into c because the push needs the address of a pointer it can
        // change, and the items of an initializer list are const.
        for (ReppHistoricComponentO* c : components)
            ListPushLastItem(r->components, &c);
        return r;
    }
    // Turns the combo's text into a string and frees the original. Nothing selected gives an empty
    // string. This text is released with free, unlike the job title, which goes back through
    // MemFree.
    static std::string Selection(GuiComboT* combo) {
        char* text = GuiGetComboSelection(combo);
        std::string out = text != nullptr ? text : "";
        free(text);
        return out;
    }
};

// The limit is four, with no replies needed to reach it beyond the output types. The place freed
// by closing one is then used for a screen whose first request fails.
TEST_F(RepHist, FourHistoricScreensAtMostAndAFailingOutputTypesRequestSaysWhy) {
    std::vector<GuiHistoricReportsScreen*> open;
    for (int i = 0; i < GUI_HISTORIC_REPORTS_SCREENS; i++)
        open.push_back(OpenedHistoric());
    // Checked for the whole set before open[0] is used further down.
    for (GuiHistoricReportsScreen* s : open)
        ASSERT_TRUE(s != nullptr && s->widgetsBuilt && s->componentsPanel != nullptr);
    EXPECT_EQ(GuiHistoricReportsCount(), 4);
    GuiOpenHistoricReportsScreen(top, nullptr, nullptr);
    EXPECT_EQ(GuiHistoricReportsCount(), 4);
    EXPECT_TRUE(Shows(nullptr, "Too many historic report screens open"));
    GuiBasicScreenClose(open[0]->basicScreen, 1);
    EXPECT_EQ(GuiHistoricReportsCount(), 3);

    // Opened directly and not through OpenedHistoric, which would answer the request with success.
    // The others are built by now, so the search below can find just this one.
    GuiOpenHistoricReportsScreen(top, nullptr, nullptr);
    int32_t fresh = -1;
    for (int32_t i = 1; i <= 64; i++)
        if (GuiHistoricReportsScreenAt(i) != nullptr && !GuiHistoricReportsScreenAt(i)->widgetsBuilt)
            fresh = i;
    ASSERT_GT(fresh, 0);
    auto* failed =
        Body<ReppGetOutputTypesReplyO>(REPP_GET_OUTPUT_TYPES_REPLY_MAGIC, REPP_GET_OUTPUT_TYPES_REPLY_FORMAT);
    failed->error = Pool("plug-in away");
    HandScreen(fresh, REPP_GET_OUTPUT_TYPES_REPLY_MSG, failed);
    GuiHistoricReportsScreen* s = GuiHistoricReportsScreenAt(fresh);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->widgetsBuilt);
    Widget* shell = GuiBasicScreenGetShell(s->basicScreen);
    ASSERT_NE(shell, nullptr);
    EXPECT_TRUE(Pump([&] {
        return Has(Messages(*shell, false, true),
                   "Failed to get output typs from server. The return error was : \nplug-in away");
    }));
}

// One screen is taken from empty, through filled and output, back to empty. The trace checks
// depend on that order: message 2902 must be missing before anything is chosen and present
// afterwards.
TEST_F(RepHist, EverythingOfAPastJobIsChosenOutputAndResetWithUnknownTypesLeftOut) {
    GuiHistoricReportsScreen* s = OpenedHistoric();
    ASSERT_NE(s, nullptr);
    GuiHistoricComponentPanel* p = s->componentsPanel;
    ASSERT_NE(p, nullptr);

    /* View report with nothing chosen sends nothing. */
    GuiHistoricReportsViewReport(s->index);
    EXPECT_TRUE(Traced("Nothing to output in historic report"));
    EXPECT_FALSE(Traced("Sending message 2902"));

    // Two components go in and one comes out: type 1 is known as HTML, while type 9 has no entry
    // and is skipped without losing the rest of the reply.
    HandPanel(p, REPP_GET_HISTORIC_JOB_INFO_REPLY_MSG,
              EverythingOf({Produced("Sizes", 1), Produced("Other", 9)}));
    EXPECT_EQ(GuiWizzyRowCount(p->chosenList), 1)
        << "a component of an output type the server lacks is left out";
    EXPECT_EQ(p->chosen->count, 1);
    EXPECT_STREQ(GuiWizzyRowText(p->chosenList, 0, 1), "Job history") << "the class by its nice name";
    EXPECT_TRUE(Traced("Failed to get output type for type 9"));
    EXPECT_EQ(GuiHistoricComponentPanelApplyConditions(p), 1);
    char* title = GuiBasicScreenGetJobTitle(s->basicScreen);
    EXPECT_STREQ(title, "Weekly");
    // The title is the caller's copy and has to be given back.
    MemFree(&title);
    EXPECT_STREQ(s->header, "Head");
    EXPECT_STREQ(s->footer, "Foot");
    /* ... and the Header/footer tab is told them, to tick. */
    auto* tab = static_cast<GuiHeaderFooterPanel*>(s->headerFooterPanel);
    ASSERT_NE(tab, nullptr);
    auto* names = static_cast<GuiHeaderFooterContextO*>(tab->context);
    // Both casts start from untyped pointers, so the object's type is confirmed before its names
    // are read.
    ASSERT_TRUE(ObjCheckType(names, GUI_HEADER_FOOTER_CONTEXT_MAGIC));
    EXPECT_STREQ(names->header, "Head");
    EXPECT_STREQ(names->footer, "Foot");

    /* A single produced report, then the components of a job, add in arrival order. */
    auto* one =
        Body<ReppObjectReplyO>(REPP_GET_PRODUCED_REPORT_REPLY_MAGIC, REPP_GET_PRODUCED_REPORT_REPLY_FORMAT);
    one->success = 1;
    one->object = Produced("Media", 1);
    HandPanel(p, REPP_GET_PRODUCED_REPORT_REPLY_MSG, one);
    EXPECT_EQ(GuiWizzyRowCount(p->chosenList), 2);
    // The new component is last in the list, so reports come out in the order in which they were
    // chosen.
    auto* last = static_cast<ReppHistoricComponentO*>(p->chosen->last->item);
    EXPECT_STREQ(last->name, "Media");

    GuiHistoricReportsViewReport(s->index);
    EXPECT_TRUE(Traced("Sending message 2902"));

    /* A reply of another kind is ignored; a failed output says why. */
    HandScreen(
        s->index, REPP_OUTPUT_REPORTS_REPLY_MSG,
        Body<ReppObjectReplyO>(REPP_GET_PRODUCED_REPORT_REPLY_MAGIC, REPP_GET_PRODUCED_REPORT_REPLY_FORMAT));
    EXPECT_TRUE(Traced("Invalid object"));
    Widget* shell = GuiBasicScreenGetShell(s->basicScreen);
    ASSERT_NE(shell, nullptr);
    // A wrong body is just traced; the user is not shown a box for it.
    EXPECT_TRUE(Messages(*shell).empty());
    auto* failed =
        Body<ReppOutputReportsReplyO>(REPP_OUTPUT_REPORTS_REPLY_MAGIC, REPP_OUTPUT_REPORTS_REPLY_FORMAT);
    failed->error = Pool("no records");
    HandScreen(s->index, REPP_OUTPUT_REPORTS_REPLY_MSG, failed);
    EXPECT_TRUE(Pump([&] {
        return Has(Messages(*shell, false, true),
                   "Failed to output report. The returned error string was : \n\nno records");
    }));

    /* The Components view, then Reset: everything emptied and the Jobs view by date again. */
    XtCallCallbacks(p->componentsButton, XmNarmCallback, nullptr);
    EXPECT_EQ(p->jobsView, 0);
    EXPECT_EQ(Selection(p->viewCombo), "class");
    // The view number and the combo must agree: 1000044 goes with class and 1000048 with date.
    EXPECT_EQ(p->view, 1000044);
    // Reset asks for the output types again, so the reply below has to be handed in before the
    // emptied screen can be checked.
    GuiHistoricReportsReset(s->index);
    auto* types =
        Body<ReppGetOutputTypesReplyO>(REPP_GET_OUTPUT_TYPES_REPLY_MAGIC, REPP_GET_OUTPUT_TYPES_REPLY_FORMAT);
    types->success = 1;
    types->types = OutputTypes(1, "HTML");
    HandScreen(s->index, REPP_GET_OUTPUT_TYPES_REPLY_MSG, types);
    EXPECT_EQ(GuiWizzyRowCount(p->chosenList), 0);
    EXPECT_EQ(p->chosen->count, 0);
    EXPECT_EQ(GuiHistoricComponentPanelApplyConditions(p), 0);
    title = GuiBasicScreenGetJobTitle(s->basicScreen);
    // An emptied title may come back as null or as an empty string, and both are accepted.
    EXPECT_STREQ(title != nullptr ? title : "", "");
    MemFree(&title);
    EXPECT_EQ(p->jobsView, 1);
    EXPECT_EQ(Selection(p->viewCombo), "date");
    EXPECT_EQ(p->view, 1000048);
}

// The row and the component behind it must go together. If the component stayed, View report would
// still find something to send although the list looks empty.
TEST_F(RepHist, RemovingTheOnlyRowLeavesNothingToOutput) {
    GuiHistoricReportsScreen* s = OpenedHistoric();
    ASSERT_NE(s, nullptr);
    GuiHistoricComponentPanel* p = s->componentsPanel;
    HandJobComponent(p, "Sizes", 1);
    ASSERT_EQ(GuiWizzyRowCount(p->chosenList), 1);
    Widget* shell = GuiBasicScreenGetShell(s->basicScreen);
    ASSERT_NE(shell, nullptr);
    Widget remove = XtNameToWidget(*shell, "*remove");
    ASSERT_NE(remove, nullptr);
    // Pressed first without a selection: a lone row must not be taken as the one meant.
    XtCallCallbacks(remove, XmNactivateCallback, nullptr);
    EXPECT_EQ(GuiWizzyRowCount(p->chosenList), 1) << "nothing selected, nothing removed";
    GuiSelectWizzyRow(p->chosenList, 0);
    XtCallCallbacks(remove, XmNactivateCallback, nullptr);
    EXPECT_EQ(GuiWizzyRowCount(p->chosenList), 0);
    EXPECT_EQ(p->chosen->count, 0);
    GuiHistoricReportsViewReport(s->index);
    EXPECT_TRUE(Traced("Nothing to output in historic report"));
    EXPECT_FALSE(Traced("Sending message 2902"));
}

/* What the historic panel handed the component editor's in-place opener. */
struct InPlaceOpened {
    int calls = 0;
    std::string title;
    void* component = nullptr;
    void* options = nullptr;
    void* context = nullptr;
    GuiInPlaceEditedT edited = nullptr;
} gInPlace;

void* FakeInPlace(const char*, const char* title, void* component, void* options, void* context,
                  GuiInPlaceEditedT edited) {
    gInPlace.calls++;
    // Copied, so the title can be checked after the caller's text is gone.
    gInPlace.title = title != nullptr ? title : "";
    gInPlace.component = component;
    gInPlace.options = options;
    gInPlace.context = context;
    gInPlace.edited = edited;
    // Any address that is not null will do here as the editor that was opened; the test does not
    // look into it.
    return &gInPlace;
}

// The screen is locked while a component is being edited: it may not close and takes no input.
// Both ways of ending the edit, closing and confirming, must lift the lock again.
TEST_F(RepHist, ModifyDataEditsTheChosenComponentInPlaceAndConfirmReplacesIt) {
    GuiHistoricReportsScreen* s = OpenedHistoric();
    ASSERT_NE(s, nullptr);
    GuiHistoricComponentPanel* p = s->componentsPanel;
    ReppHistoricComponentO* kept = HandJobComponent(p, "Sizes", 1);
    ASSERT_EQ(GuiWizzyRowCount(p->chosenList), 1);
    Widget shell = *GuiBasicScreenGetShell(s->basicScreen);
    Widget modify = XtNameToWidget(shell, "*Modify data");
    ASSERT_NE(modify, nullptr);
    // Cleared first, so calls noted by another case do not count in this one.
    gInPlace = InPlaceOpened{};
    // Sends the panel to the fake from here on. It is set back to null at the end so that later
    // cases do not reach it.
    gGuiOpenReportEditorInPlace = FakeInPlace;

    XtCallCallbacks(modify, XmNactivateCallback, nullptr);
    EXPECT_TRUE(Traced("Failed to get selected component"));
    EXPECT_EQ(gInPlace.calls, 0) << "no row selected, no editor";

    GuiSelectWizzyRow(p->chosenList, 0);
    // Empties the trace, so the lines checked from here on come from the steps that follow.
    hvtest::TracedLines().clear();
    XtCallCallbacks(modify, XmNactivateCallback, nullptr);
    ASSERT_EQ(gInPlace.calls, 1);
    EXPECT_EQ(gInPlace.title, "Sizes");
    EXPECT_EQ(gInPlace.component, kept->control);
    EXPECT_EQ(gInPlace.options, kept->screens);
    EXPECT_EQ(s->noClose, 1) << "the screen stays open while the component is edited";
    EXPECT_FALSE(XtIsSensitive(shell));
    // Null in place of confirmed values means the editor was closed without changes.
    gInPlace.edited(0, gInPlace.context, nullptr);
    EXPECT_EQ(s->noClose, 0);
    EXPECT_TRUE(XtIsSensitive(shell));
    EXPECT_STREQ(GuiWizzyRowText(p->chosenList, 0, 0), "Sizes") << "closed unchanged";

    /* Confirmed values: an output type the server lacks changes nothing, a known one replaces. */
    auto* params = Body<RepParamsO>(REP_PARAMS_MAGIC, REP_PARAMS_FORMAT);
    auto* control = Body<RepControlO>(REP_CONTROL_MAGIC, REP_CONTROL_FORMAT);
    // The output type is read through the control's params. Changing params later in the case
    // therefore changes what is being confirmed, with no need for a new control.
    control->params = params;
    ListO* options = ListNewFromPool(0, MemGetDefaultPoolId());
    GuiReportEditorConfirmed confirmed{options, control, "Sizes by day"};
    XtCallCallbacks(modify, XmNactivateCallback, nullptr);
    ASSERT_EQ(gInPlace.calls, 2);
    RepParamsSetOutputType(params, 9);
    gInPlace.edited(0, gInPlace.context, &confirmed);
    EXPECT_TRUE(Traced("Failed to get output type of edited component"));
    EXPECT_STREQ(GuiWizzyRowText(p->chosenList, 0, 0), "Sizes");
    RepParamsSetOutputType(params, 1);
    // Uses the context of the same edit again, without pressing Modify in between, so a refused
    // confirmation must leave that context usable.
    gInPlace.edited(0, gInPlace.context, &confirmed);
    EXPECT_STREQ(GuiWizzyRowText(p->chosenList, 0, 0), "Sizes by day");
    // Compares addresses: the component takes the confirmed objects themselves and not copies of
    // them.
    EXPECT_EQ(kept->control, control);
    EXPECT_EQ(kept->screens, options);
    EXPECT_EQ(s->noClose, 0);
    EXPECT_TRUE(XtIsSensitive(shell));
    gGuiOpenReportEditorInPlace = nullptr;
    // The case gives up its own references last, after comparing against them. The params are not
    // released here, as they belong to the control.
    ObjRelease(&control);
    ObjRelease(&options);
}

// The historic screen follows the same rule as the job editor, with more to lose: a switch of
// server would make the chosen components meaningless, so the version is settled before anything
// is emptied.
TEST_F(RepHist, AServerOfMajorVersionSixIsRefusedAndTheChosenComponentsStay) {
    GuiHistoricReportsScreen* s = OpenedHistoric();
    ASSERT_NE(s, nullptr);
    GuiHistoricComponentPanel* p = s->componentsPanel;
    auto* one =
        Body<ReppObjectReplyO>(REPP_GET_PRODUCED_REPORT_REPLY_MAGIC, REPP_GET_PRODUCED_REPORT_REPLY_FORMAT);
    one->success = 1;
    one->object = Produced("Media", 1);
    HandPanel(p, REPP_GET_PRODUCED_REPORT_REPLY_MSG, one);
    ASSERT_EQ(GuiWizzyRowCount(p->chosenList), 1);
    // The choice itself succeeds, so the name check below shows that the refusal restored srv.
    ASSERT_EQ(GuiBasicScreenSelectServer(s->basicScreen, "old", 0), 1);
    s->basicScreen->serverCallback(nullptr, reinterpret_cast<XtPointer>(static_cast<intptr_t>(s->index)),
                                   nullptr);
    Widget* shell = GuiBasicScreenGetShell(s->basicScreen);
    ASSERT_NE(shell, nullptr);
    EXPECT_TRUE(Pump([&] {
        return Has(Messages(*shell, false, true), "The selected server does not support this feature");
    }));
    EXPECT_STREQ(GuiBasicScreenGetServerName(s->basicScreen), "srv");
    EXPECT_EQ(GuiWizzyRowCount(p->chosenList), 1) << "a refused server empties nothing";
}

} // namespace
