// The submit reply and the job id of a backup screen on an Xvfb of the case's own: a success
// shows its notice and puts the stored job's id into the title field, a failure shows the
// scheduler's text ("(null)" for what it left out) and keeps the id, a body of another kind
// shows nothing; an edit of the title makes the id -1; and a screen holding a stored job asks
// before Save overwrites or Submit modifies it, Cancel sending nothing. A list request that the
// server refuses for want of its password opens the password prompt.
#include <gtest/gtest.h>

#include <string>

#include <Xm/MessageB.h>
#include <Xm/TextF.h>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "coretest.h"
#include "guibackup.h"
#include "guibksubmit.h"
#include "guicoms.h"
#include "messages/msgtypes.h"
#include "scheduler/schedsubmit.h"
#include "replykit.h"
#include "xctltest.h"

namespace {

char* dup(const char* text) {
    return text != nullptr ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
}

SchedSubmitJobReplyO* reply(int32_t success, int32_t saveOnly, const char* error, const char* title,
                            int32_t id) {
    SchedSubmitJobReplyO* r = nullptr;
    ObjCreate(&r, SchedSubmitJobReplyO, SCHED_SUBMIT_JOB_REPLY_MAGIC, SCHED_SUBMIT_JOB_REPLY_FORMAT,
              MemGetDefaultPoolId());
    r->success = success;
    r->storeOnly = saveOnly;
    r->error = dup(error);
    r->title = dup(title);
    r->jobId = id;
    return r;
}

int32_t idOf(Widget field) {
    XtPointer data = nullptr;
    XtVaGetValues(field, XmNuserData, &data, nullptr);
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(data));
}

void setId(Widget field, int32_t id) {
    XtVaSetValues(field, XmNuserData, reinterpret_cast<XtPointer>(static_cast<intptr_t>(id)), nullptr);
}

/* message - a box's text with its line separators as newlines */
std::string message(Widget box) {
    XmString s = nullptr;
    XtVaGetValues(box, XmNmessageString, &s, nullptr);
    XmString separator = XmStringSeparatorCreate();
    Arg args[4];
    XtSetArg(args[0], XmNpattern, const_cast<char*>("\n"));
    XtSetArg(args[1], XmNpatternType, XmCHARSET_TEXT);
    XtSetArg(args[2], XmNsubstitute, separator);
    XtSetArg(args[3], XmNincludeStatus, XmINSERT);
    XmParseMapping mapping = XmParseMappingCreate(args, 4);
    XmStringFree(separator);
    XmParseTable table = &mapping;
    char* text = static_cast<char*>(
        XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, table, 1, XmOUTPUT_ALL));
    XmParseMappingFree(mapping);
    std::string out = text != nullptr ? text : "";
    XtFree(text);
    XmStringFree(s);
    return out;
}

class BackupReply : public replykit::ScreenCase {
protected:
    /* Shown - the box of a name over a shell once it is up, or null */
    Widget Shown(Widget shell, const char* name) {
        std::string path = std::string("*") + name;
        Widget box = nullptr;
        Pump([&] {
            box = XtNameToWidget(shell, path.c_str());
            return box != nullptr && Viewable(XtParent(box));
        });
        return box;
    }

    /* Dismiss - the box's button pressed and the box gone */
    bool Dismiss(Widget shell, const char* name, unsigned char button) {
        Widget box = XtNameToWidget(shell, (std::string("*") + name).c_str());
        if (box == nullptr)
            return false;
        Click(XmMessageBoxGetChild(box, button));
        return Pump([&] { return XtNameToWidget(shell, (std::string("*") + name).c_str()) == nullptr; });
    }
};

TEST_F(BackupReply, TheReplyShowsItsOutcomeAndASuccessGivesTheTitleFieldTheStoredJobsId) {
    struct Case {
        int32_t success, saveOnly;
        const char *error, *title;
        int32_t id;
        const char* box;
        std::string text;
        int32_t idAfter;
    };
    const Case cases[] = {
        {1, 1, nullptr, "Nightly", 42, "informationBox", "Job saved with Job Id 42", 42},
        {1, 0, nullptr, "Nightly", 7, "informationBox", "Job 7 Submitted Successfully", 7},
        {0, 1, "No client selected", "Nightly", 0, "failureBox",
         "Error Saving Job \"Nightly\"\n\nNo client selected", 5},
        {0, 0, nullptr, nullptr, 0, "failureBox", "Error Submitting Job \"(null)\"\n\n(null)", 5},
    };
    Widget shell = XtVaCreatePopupShell("screen", topLevelShellWidgetClass, top, nullptr);
    Widget title = XtVaCreateManagedWidget("title", xmTextFieldWidgetClass, shell, nullptr);
    XtPopup(shell, XtGrabNone);
    ASSERT_TRUE(Pump([&] { return Viewable(shell); }));
    for (const Case& c : cases) {
        setId(title, 5);
        int32_t busy = 0;
        SchedSubmitJobReplyO* r = reply(c.success, c.saveOnly, c.error, c.title, c.id);
        GuiHandleSubmitJobReply(r, &busy, shell, title);
        ObjRelease(&r);
        Widget box = Shown(shell, c.box);
        ASSERT_NE(box, nullptr) << c.text;
        EXPECT_EQ(message(box), c.text);
        EXPECT_EQ(busy, 1) << "the box busies the screen";
        EXPECT_EQ(idOf(title), c.idAfter) << c.text;
        ASSERT_TRUE(Dismiss(shell, c.box, XmDIALOG_OK_BUTTON));
        EXPECT_EQ(busy, 0);
    }
    /* Another kind of body: nothing shown, the id kept. */
    ObjStringO* other = ObjStringNew("not a reply");
    int32_t busy = 0;
    GuiHandleSubmitJobReply(other, &busy, shell, title);
    ObjRelease(&other);
    Settle();
    EXPECT_EQ(XtNameToWidget(shell, "*informationBox"), nullptr);
    EXPECT_EQ(XtNameToWidget(shell, "*failureBox"), nullptr);
    EXPECT_EQ(idOf(title), 5);

    /* An edit of the title: the field holds no stored job any more. */
    XtAddCallback(title, XmNvalueChangedCallback, GuiResetJobIdCB, nullptr);
    XmTextFieldSetString(title, const_cast<char*>("Weekly"));
    EXPECT_EQ(idOf(title), -1);
    XtDestroyWidget(shell);
}

TEST_F(BackupReply, AScreenHoldingAStoredJobAsksBeforeSaveOrSubmitAndCancelSendsNothing) {
    GuiInitBackupScreens(top);
    /* A built slot lives as long as the GUI: what it made stays, what the questions make must not. */
    objects_ = ObjCount();
    GuiBackupScreen* s = GuiBackupScreenAt(0);
    ASSERT_NE(s, nullptr) << "slot 0 is built at start";
    EXPECT_FALSE(s->shown) << "slot 0 is built hidden";
    Widget shell = s->widgets[BK_backupShell];
    Widget title = s->widgets[BK_jobTitleInput];
    EXPECT_EQ(idOf(title), -1);
    XtPopup(shell, XtGrabNone);
    ASSERT_TRUE(Pump([&] { return Viewable(shell); }));
    struct Case {
        XtCallbackProc action;
        std::string question;
    };
    const Case cases[] = {
        {GuiBackupSaveCB, "Current job exists\nDo you wish to overwrite ?"},
        {GuiBackupSubmitCB,
         "Current job exists\nDo you wish to modify it ?\n\nSelecting Cancel will not submit the job\n"},
    };
    for (const Case& c : cases) {
        setId(title, 9);
        c.action(nullptr, reinterpret_cast<XtPointer>(static_cast<intptr_t>(0)), nullptr);
        Widget box = Shown(shell, "okCancelBox");
        ASSERT_NE(box, nullptr) << c.question;
        EXPECT_EQ(message(box), c.question);
        EXPECT_EQ(s->busy, 1) << "the question busies the screen";
        ASSERT_TRUE(Dismiss(shell, "okCancelBox", XmDIALOG_CANCEL_BUTTON));
        EXPECT_EQ(GuiActiveJobCount(), 0) << "Cancel sent a request";
        EXPECT_EQ(s->busy, 0);
        EXPECT_EQ(idOf(title), 9) << "Cancel left the screen as it was";
    }
    XtPopdown(shell);
}

int closes = 0;
void* closedWith = nullptr;
void Closed(int32_t zero, void* data, void*) {
    closes++;
    closedWith = zero == 0 ? data : nullptr;
}

std::string titleOf(Widget shell) {
    char* title = nullptr;
    XtVaGetValues(shell, XmNtitle, &title, nullptr);
    return title != nullptr ? title : "";
}

/* The screens below are opened on a home whose gui.cfg names no server: nothing logs on. */
TEST_F(BackupReply, TheSetManagementScreenCallsItsCloseCallbackOnceAndOpensAgainAsABackupScreen) {
    GuiInitBackupScreens(top);
    objects_ = ObjCount(); /* what the built slot keeps */
    ListO* sets = ListNewFromPool(0, MemGetDefaultPoolId());
    for (const char* name : {"", "", "S-Nightly"}) {
        ObjStringO* item = ObjStringNew(name);
        ListAddLastItem(sets, item);
        ObjRelease(&item);
    }
    int32_t slot = GuiOpenBackupScreenForSets(nullptr, 1, sets);
    ObjRelease(&sets);
    ASSERT_EQ(slot, 0) << "the hidden slot 0 is used first";
    GuiBackupScreen* s = GuiBackupScreenAt(slot);
    ASSERT_NE(s, nullptr);
    Widget shell = s->widgets[BK_backupShell];
    ASSERT_TRUE(Pump([&] { return Viewable(shell); }));
    EXPECT_EQ(titleOf(shell), "Halvoren Set Management");
    for (int item : {BK_loadmenuButton, BK_savemenuButton, BK_submitmenuButton, BK_optionsmenuButton})
        EXPECT_FALSE(XtIsSensitive(s->widgets[item])) << item;
    EXPECT_FALSE(Viewable(s->widgets[BK_jobTitleInput])) << "the job title is hidden";

    int token = 0;
    closes = 0;
    ASSERT_EQ(GuiBackupSetCloseNotify(slot, Closed, &token), 0);
    EXPECT_EQ(GuiBackupSetCloseNotify(4, Closed, &token), 1) << "a slot not built";
    GuiCloseBackupScreenCB(nullptr, reinterpret_cast<XtPointer>(static_cast<intptr_t>(slot)), nullptr);
    GuiCloseBackupScreenCB(nullptr, reinterpret_cast<XtPointer>(static_cast<intptr_t>(slot)), nullptr);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(closedWith, &token);
    ASSERT_TRUE(Pump([&] { return !Viewable(shell); }));

    GuiOpenBackupScreen(nullptr, reinterpret_cast<XtPointer>(1), nullptr);
    ASSERT_TRUE(Pump([&] { return Viewable(shell); })) << "the closed slot is reused";
    EXPECT_EQ(titleOf(shell), "Halvoren Backup");
    for (int item : {BK_loadmenuButton, BK_savemenuButton, BK_submitmenuButton, BK_optionsmenuButton})
        EXPECT_TRUE(XtIsSensitive(s->widgets[item])) << item;
    EXPECT_TRUE(Pump([&] { return Viewable(s->widgets[BK_jobTitleInput]); }));
    GuiCloseBackupScreenCB(nullptr, reinterpret_cast<XtPointer>(static_cast<intptr_t>(slot)), nullptr);
    EXPECT_EQ(closes, 1) << "a cleared callback is not called again";
}

TEST_F(BackupReply, AJobOnAServerNotInTheComboIsRefusedAndLeavesTheScreenForANewJob) {
    GuiInitBackupScreens(top);
    objects_ = ObjCount(); /* what the built slot keeps */
    GuiOpenBackupScreenForJob(12, "elsewhere");
    GuiBackupScreen* s = GuiBackupScreenAt(0);
    ASSERT_NE(s, nullptr);
    Widget shell = s->widgets[BK_backupShell];
    Widget box = Shown(shell, "failureBox");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(message(box), "Failed to load backup job: Unable to select server elsewhere");
    EXPECT_TRUE(s->shown) << "the screen stays open";
    EXPECT_EQ(s->jobToLoad, nullptr) << "no job waits to be loaded";
    ASSERT_TRUE(Dismiss(shell, "failureBox", XmDIALOG_OK_BUTTON));
    GuiCloseBackupScreenCB(nullptr, nullptr, nullptr);
}

/* A list request of the screen (here the clients, 2136) that the server answers with job
   failure 3 opens the server password prompt; other failures of such a request stay quiet. */
TEST_F(BackupReply, AListRequestThatNeedsTheServersPasswordOpensThePrompt) {
    GuiInitBackupScreens(top);
    GuiOpenBackupScreen(top, reinterpret_cast<XtPointer>(1), nullptr);
    GuiBackupScreen* s = GuiBackupScreenAt(0);
    ASSERT_NE(s, nullptr);
    Widget shell = s->widgets[BK_backupShell];
    Settle();
    objects_ = ObjCount(); /* what the shown screen keeps */
    for (int32_t code : {7, 3}) {
        GuiAsyncRequestO* request = replykit::Request(ObjIntegerNew(0), "testhost", nullptr);
        request->type = CORE_PLG_GET_CLIENT_LIST_MSG;
        GuiJobFailedO* failed = nullptr;
        ObjCreate(&failed, GuiJobFailedO, GUI_JOB_FAILED_MAGIC, GUI_JOB_FAILED_FORMAT, MemGetDefaultPoolId());
        failed->code = code;
        GuiAsyncReturnO* r = replykit::Reply(PLUGIN_JOB_FAILED_MSG, request, failed);
        GuiBackupProcessResults(r);
        ObjRelease(&r);
        ObjRelease(&request);
        if (code == 3) {
            ASSERT_NE(Shown(shell, "PW_passwordShell"), nullptr) << "no password prompt for failure 3";
            /* Cancel: the prompt goes and the request with it. */
            Click(XtNameToWidget(shell, "*PW_passwordCancelBut"));
            EXPECT_TRUE(Pump([&] { return XtNameToWidget(shell, "*PW_passwordShell") == nullptr; }));
        } else {
            Settle();
            EXPECT_EQ(XtNameToWidget(shell, "*PW_passwordShell"), nullptr) << code;
            EXPECT_EQ(XtNameToWidget(shell, "*failureBox"), nullptr) << code;
        }
    }
    GuiCloseBackupScreenCB(nullptr, nullptr, nullptr);
}

} // namespace
