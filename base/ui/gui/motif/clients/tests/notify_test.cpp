// The notification panel and the global notification screens on an Xvfb of the case's own,
// the auditor's answers handed in as the request machinery hands them: a server without a
// global profile shows an empty method tree, a saved profile
// says so, a refusal shows the auditor's text, an answer after the panel was cleared finds
// nothing, and a fifth global notification screen is refused until one is closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <Xm/Form.h>
#include <Xm/MessageB.h>

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "core/tree.h"
#include "coretest.h"
#include "guiclock.h"
#include "guinotify.h"
#include "guireply.h"
#include "hvtest.h"
#include "messages/msgaud.h"
#include "messages/msgaudadmin.h"
#include "messages/msgtypes.h"
#include "replykit.h"
#include "xctltest.h"

namespace {

int32_t Nodes(TreeO* tree) {
    int32_t n = 0;
    for (TreeNodeO* at = tree != nullptr ? tree->first : nullptr; at != nullptr; at = at->next)
        n++;
    return n;
}

class Notify : public replykit::ScreenCase {
protected:
    void SetUp() override {
        ScreenCase::SetUp();
        shell = top;
        /* The reply handling's lists, the tree panels' and the notification panels' lists are
           made at their first use and stay, as do the entries the tree panel list keeps. */
        GuiCheckFinalReply(AUD_GET_GLOBAL_NOTIFICATION_RESPONSE_MSG, 5);
        Widget warm = XtVaCreateWidget("warm", xmFormWidgetClass, top, nullptr);
        GuiNotificationPanelT* first =
            GuiNotificationPanelCreate(warm, 0, "m1", &shell, &busy, 0, "warm", nullptr);
        GuiNotificationPanelClear(&first);
        Settle();
        objects_ = ObjCount();
    }

    void Answer(GuiNotificationPanelT* p, int32_t type, uint32_t magic, const char* format, int32_t ok,
                void* object, const char* error = nullptr) {
        auto* request = static_cast<GuiAsyncRequestO*>(
            ObjNewInternal(sizeof(GuiAsyncRequestO), GUI_ASYNC_REQUEST_MAGIC, GUI_ASYNC_REQUEST_FORMAT,
                           nullptr, MemGetDefaultPoolId()));
        request->context = ObjIntegerNew(p->index);
        request->context2 = ObjIntegerNew(p->serial);
        /* A get answer "b;s;o;o;" carries the list third; a set answer "b;s;o;" nothing more. */
        bool get = std::string(format) == "b;s;o;o;";
        auto* body = static_cast<AudAdminGetResponseO*>(
            ObjNewInternal(get ? sizeof(AudAdminGetResponseO) : sizeof(AudAdminResultO), magic, format,
                           nullptr, MemGetDefaultPoolId()));
        body->success = ok;
        body->error = error != nullptr ? StrDuplicateIntoPool(error, MemGetDefaultPoolId()) : nullptr;
        if (get)
            body->object = object;
        auto* r = static_cast<GuiAsyncReturnO*>(
            ObjNewInternal(sizeof(GuiAsyncReturnO), GUI_ASYNC_RETURN_MAGIC, GUI_ASYNC_RETURN_FORMAT, nullptr,
                           MemGetDefaultPoolId()));
        r->request = request;
        r->type = type;
        r->jobNumber = 5;
        r->body = body;
        GuiNotificationPanelReply(r);
        ObjRelease(&r);
    }

    size_t Said(const std::string& text) {
        Settle();
        std::vector<std::string> said = replykit::Messages(top, true);
        return static_cast<size_t>(std::count(said.begin(), said.end(), text));
    }

    Widget shell = nullptr;
    int32_t busy = 0;
};

TEST_F(Notify, AServerWithoutAGlobalProfileShowsAnEmptyTreeAndItsSaveAndRefusalAreSaid) {
    Widget form =
        XtVaCreateManagedWidget("notifForm", xmFormWidgetClass, top, XmNwidth, 488, XmNheight, 300, nullptr);
    Settle();
    GuiNotificationPanelT* p = GuiNotificationPanelCreate(form, 0, "m1", &shell, &busy, 0, "admin", nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->userMode, 0);

    /* No global profile on the server: an empty method tree. */
    Answer(p, AUD_GET_GLOBAL_NOTIFICATION_RESPONSE_MSG, AUD_GET_GLOBAL_NOTIFICATION_RESPONSE_MAGIC,
           AUD_GET_GLOBAL_NOTIFICATION_RESPONSE_FORMAT, 1, nullptr);
    EXPECT_TRUE(hvtest::Traced("notification list contains 0 entries"));
    EXPECT_EQ(Nodes(GuiTreePanelGetSelectionTree(p->panel)), 0);

    /* Saved unchanged: the same empty list goes back and the auditor's yes is said. */
    hvtest::TracedLines().clear();
    GuiNotificationPanelSave(p);
    EXPECT_TRUE(hvtest::Traced("Saving global notifications"));
    EXPECT_TRUE(hvtest::Traced("notification list contains 0 entries"));
    Answer(p, AUD_SET_GLOBAL_NOTIFICATION_RESPONSE_MSG, AUD_SET_GLOBAL_NOTIFICATION_RESPONSE_MAGIC,
           AUD_SET_GLOBAL_NOTIFICATION_RESPONSE_FORMAT, 1, nullptr);
    EXPECT_EQ(Said("Successfully saved global notifications"), 1u);

    /* A refusal shows the auditor's own text. */
    Answer(p, AUD_SET_GLOBAL_NOTIFICATION_RESPONSE_MSG, AUD_SET_GLOBAL_NOTIFICATION_RESPONSE_MAGIC,
           AUD_SET_GLOBAL_NOTIFICATION_RESPONSE_FORMAT, 0, nullptr, "scripts must live in the bin directory");
    EXPECT_EQ(Said("scripts must live in the bin directory"), 1u);

    /* Cleared: a late answer finds no panel. */
    int32_t index = p->index;
    GuiNotificationPanelClear(&p);
    EXPECT_EQ(p, nullptr);
    GuiNotificationPanelT stale{};
    stale.index = index;
    stale.serial = 1;
    hvtest::TracedLines().clear();
    Answer(&stale, AUD_GET_GLOBAL_NOTIFICATION_RESPONSE_MSG, AUD_GET_GLOBAL_NOTIFICATION_RESPONSE_MAGIC,
           AUD_GET_GLOBAL_NOTIFICATION_RESPONSE_FORMAT, 1, nullptr);
    EXPECT_FALSE(hvtest::Traced("notification list contains"));
}

TEST_F(Notify, AFifthGlobalNotificationScreenIsRefusedAndAClosedOneComesBack) {
    GuiInitGlobalNotifications(top);
    for (int32_t i = 0; i < GUI_GLOBAL_NOTIF_SCREENS; i++) {
        GuiOpenGlobalNotificationScreen(top, nullptr, nullptr);
        ASSERT_NE(GuiGlobalNotificationScreen(i), nullptr) << i;
        EXPECT_EQ(GuiBasicScreenGetVisibility(GuiGlobalNotificationScreen(i)->screen), 1) << i;
    }
    GuiOpenGlobalNotificationScreen(top, nullptr, nullptr);
    EXPECT_EQ(Said("Too many Global Notifications screens open"), 1u);
    EXPECT_EQ(GuiGlobalNotificationScreen(4), nullptr);
    GuiBasicScreenClose(GuiGlobalNotificationScreen(1)->screen, 1);
    EXPECT_EQ(GuiGlobalNotificationScreen(1)->panel, nullptr) << "the close kept the panel";
    hvtest::TracedLines().clear();
    GuiOpenGlobalNotificationScreen(top, nullptr, nullptr);
    EXPECT_TRUE(hvtest::Traced("Found popped down global notification screen, screen number 1"));
    EXPECT_EQ(GuiBasicScreenGetVisibility(GuiGlobalNotificationScreen(1)->screen), 1);
    EXPECT_NE(GuiGlobalNotificationScreen(1)->panel, nullptr);
    objects_ = ObjCount(); /* the four screens live to the end of the process */
}

} // namespace
