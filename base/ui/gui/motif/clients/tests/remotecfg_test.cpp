// The remote configurator on an Xvfb of the case's own, the Core Plugin's replies handed in
// as the request machinery hands them: one configurator at a time, its pages rendered from
// the 2158 with the title given back, Apply writing the typed value into the stanza list and
// staying open after 2159 while OK closes, the content form 32 pixels narrower than a resized
// window, a value that cannot be written back saving and sending nothing, and a refusal
// closing it with the Core Plugin's text over the caller's window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <Xm/MessageB.h>
#include <Xm/TextF.h>

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/stnzfile.h"
#include "core/trace.h"
#include "coretest.h"
#include "gui/guistanza.h"
#include "guiclock.h"
#include "guiremotecfg.h"
#include "guireply.h"
#include "hvtest.h"
#include "messages/coreplg.h"
#include "messages/msgtypes.h"
#include "plugin/plgscreen.h"
#include "plugin/plgstnzscreen.h"
#include "xcontrols/xcontrols.h"
#include "replykit.h"
#include "xctltest.h"

namespace {

GuiAsyncReturnO* Reply(int32_t type, void* body, int32_t job = 5) {
    return replykit::Reply(type, nullptr, body, job);
}

void Send(GuiAsyncReturnO* r) {
    GuiRemoteConfigReply(r);
    ObjRelease(&r);
}

/* PagesReply - a 2158 of a screen of pages, the data list (taken) its user data */
CoreConfigureScreenReplyO* PagesReply(PlgScreenO* screen, ListO* data) {
    PlgSetUserData(screen, data);
    ObjRelease(&data);
    CoreConfigureScreenReplyO* body = nullptr;
    ObjCreate(&body, CoreConfigureScreenReplyO, CORE_CLIENT_CONFIGURE_SCREEN_REPLY_MAGIC,
              CORE_CLIENT_CONFIGURE_SCREEN_REPLY_FORMAT, MemGetDefaultPoolId());
    body->screen = screen;
    body->ok = 1;
    return body;
}

/* Pages - a 2158 of the pages of one stanza list, which the screen carries as its data */
CoreConfigureScreenReplyO* Pages(ListO* stanzas) {
    PlgScreenO* screen = nullptr;
    int32_t last = 0;
    EXPECT_EQ(GuiCreateScreenFromStnzList(&screen, stanzas, 10, &last), 1);
    ListO* data = ListNewFromPool(0, MemGetDefaultPoolId());
    ListAddLastItem(data, stanzas);
    return PagesReply(screen, data);
}

/* All - every widget of a class under a widget, in the order they were made */
void All(Widget w, WidgetClass cls, std::vector<Widget>& out) {
    if (w == nullptr || !XtIsWidget(w))
        return;
    if (XtIsSubclass(w, cls))
        out.push_back(w);
    if (XtIsComposite(w)) {
        CompositeWidget c = reinterpret_cast<CompositeWidget>(w);
        for (Cardinal i = 0; i < c->composite.num_children; i++)
            All(c->composite.children[i], cls, out);
    }
}

/* Find - the first widget of a class under a widget */
Widget Find(Widget w, WidgetClass cls) {
    if (w == nullptr || !XtIsWidget(w))
        return nullptr;
    if (XtIsSubclass(w, cls))
        return w;
    if (XtIsComposite(w)) {
        CompositeWidget c = reinterpret_cast<CompositeWidget>(w);
        for (Cardinal i = 0; i < c->composite.num_children; i++)
            if (Widget found = Find(c->composite.children[i], cls))
                return found;
    }
    return nullptr;
}

std::string Title(Widget shell) {
    String title = nullptr;
    XtVaGetValues(shell, XmNtitle, &title, nullptr);
    return title != nullptr ? title : "";
}

class RemoteConfig : public replykit::ScreenCase {
protected:
    void SetUp() override {
        ScreenCase::SetUp();
        /* The reply handling's process-wide lists are made at its first reply, and the clock's
           list of labels at its first label: both stay. */
        GuiCheckFinalReply(CORE_PLG_CLIENT_CONFIGURE_SAVED_REPLY_MSG, 5);
        GuiRegisterTimeWidget(top);
        GuiUnregisterTimeWidget(top);
        objects_ = ObjCount();
        std::string path = home.file("options.cfg");
        hvtest::WriteFile(path, "[Options:name]\nType=String\nValue=old\n\n");
        ASSERT_EQ(StnzLoadStanzaListFromFile(&stanzas, path.c_str()), 1);
    }
    void TearDown() override {
        if (GuiRemoteConfigOpen() != nullptr)
            GuiRemoteConfigClose(nullptr, GuiRemoteConfigOpen());
        Settle();
        ObjRelease(&stanzas);
        ScreenCase::TearDown();
    }

    /* Value - the Value key of the one stanza */
    std::string Value() {
        StnzT* stanza =
            stanzas != nullptr && stanzas->first != nullptr ? ObjGetStanza(stanzas->first->item) : nullptr;
        char* value = nullptr;
        if (stanza == nullptr || StnzGetString(stanza, "Value", nullptr, &value) != 1 || value == nullptr)
            return "(none)";
        std::string text = value;
        MemFree(&value);
        return text;
    }

    hvtest::TempHome home;
    ListO* stanzas = nullptr;
    int32_t callerBusy = 0;
};

TEST_F(RemoteConfig, OneAtATimeApplyStaysOpenAfterTheSaveAndOkCloses) {
    GuiRemoteConfigT* s = GuiCreateRemoteConfigScreen(top, &callerBusy, "admin", "srv", "lab1");
    ASSERT_NE(s, nullptr);
    std::string kept = s->title != nullptr ? s->title : "";
    EXPECT_EQ(Title(s->widgets[0]), "Halvoren - Working....");
    ASSERT_TRUE(Pump([&] { return Viewable(s->widgets[0]); }));
    /* A second client while one is open: nothing opens, the first stays as it is. */
    EXPECT_EQ(GuiCreateRemoteConfigScreen(top, &callerBusy, "admin", "srv", "lab2"), nullptr);
    EXPECT_EQ(GuiRemoteConfigOpen(), s);
    EXPECT_TRUE(hvtest::Traced("Remote config screen already open"));

    Send(Reply(CORE_PLG_CLIENT_CONFIGURE_SCREEN_MSG, Pages(stanzas)));
    EXPECT_EQ(Title(s->widgets[0]), kept) << "the title was not given back";
    Widget field = Find(s->plgScreenForm, xmTextFieldWidgetClass);
    ASSERT_NE(field, nullptr) << "the pages were not rendered";
    EXPECT_EQ(xctltest_text(field), "old");
    Settle();
    xs.Screenshot("guiremotecfg-pages");

    /* Apply: the typed value goes into the stanza list; the 2159 leaves the window open. */
    XmTextFieldSetString(field, const_cast<char*>("new"));
    XtCallCallbacks(s->apply, XmNactivateCallback, nullptr);
    EXPECT_EQ(Value(), "new");
    Send(Reply(CORE_PLG_CLIENT_CONFIGURE_SAVED_REPLY_MSG, nullptr));
    EXPECT_TRUE(hvtest::Traced("Config screen saved successfully"));
    ASSERT_EQ(GuiRemoteConfigOpen(), s);
    EXPECT_EQ(s->busy, 0);

    /* OK: closed once the Core Plugin confirms. */
    XmTextFieldSetString(field, const_cast<char*>("newer"));
    XtCallCallbacks(s->ok, XmNactivateCallback, nullptr);
    EXPECT_EQ(Value(), "newer");
    ASSERT_EQ(GuiRemoteConfigOpen(), s) << "OK closed before the save was confirmed";
    Send(Reply(CORE_PLG_CLIENT_CONFIGURE_SAVED_REPLY_MSG, nullptr));
    EXPECT_EQ(GuiRemoteConfigOpen(), nullptr);
    EXPECT_TRUE(hvtest::Traced("Closed remote config screen"));
    /* A late reply finds no configurator. */
    Send(Reply(CORE_PLG_CLIENT_CONFIGURE_SAVED_REPLY_MSG, nullptr));
    EXPECT_TRUE(hvtest::Traced("Lost hold of the screen somehow"));
    /* Another client may be configured now. */
    GuiRemoteConfigT* next = GuiCreateRemoteConfigScreen(top, &callerBusy, "admin", "srv", "lab2");
    ASSERT_NE(next, nullptr);
    EXPECT_STREQ(next->machine, "lab2");
}

TEST_F(RemoteConfig, EachFileOfTheCorePluginsPagesTakesItsOwnValues) {
    /* As the Core Plugin sends them: the options of two files tagged in one run, each file a
       DYNAMIC_STANZA {stanzas, path} of the screen's data. */
    ListO* second = nullptr;
    std::string path = home.file("second.cfg");
    hvtest::WriteFile(path, "[Options:depth]\nType=String\nValue=8\n\n");
    ASSERT_EQ(StnzLoadStanzaListFromFile(&second, path.c_str()), 1);
    PlgScreenO* screen = nullptr;
    ASSERT_EQ(PlgCreateScreen(&screen, PLG_SCREEN_DISPLAY), 1);
    int32_t tags = 0;
    ListO* data = ListNewFromPool(0, MemGetDefaultPoolId());
    for (ListO* list : {stanzas, second}) {
        int32_t container = -1;
        ASSERT_EQ(PlgAddStnzListToContainer(&container, &tags, screen, list, 10, 0, 0), 1);
        DynamicStanzaO* file = nullptr;
        ObjCreate(&file, DynamicStanzaO, DYNAMIC_STANZA_MAGIC, DYNAMIC_STANZA_FORMAT, MemGetDefaultPoolId());
        ObjIncRefCount(list);
        file->stanzas = list;
        ListAddLastItem(data, file);
        ObjRelease(&file);
    }
    CoreConfigureScreenReplyO* body = PagesReply(screen, data);
    GuiRemoteConfigT* s = GuiCreateRemoteConfigScreen(top, &callerBusy, "admin", "srv", "lab1");
    ASSERT_NE(s, nullptr);
    Send(Reply(CORE_PLG_CLIENT_CONFIGURE_SCREEN_MSG, body));
    std::vector<Widget> fields;
    All(s->plgScreenForm, xmTextFieldWidgetClass, fields);
    ASSERT_EQ(fields.size(), 2u);
    XmTextFieldSetString(fields[1], const_cast<char*>("16"));
    XtCallCallbacks(s->apply, XmNactivateCallback, nullptr);
    EXPECT_FALSE(hvtest::Traced("Error in remote configurator"));
    EXPECT_EQ(Value(), "old");
    char* value = nullptr;
    StnzT* stanza = second->first != nullptr ? ObjGetStanza(second->first->item) : nullptr;
    ASSERT_NE(stanza, nullptr);
    EXPECT_EQ(StnzGetString(stanza, "Value", nullptr, &value), 1);
    EXPECT_STREQ(value, "16");
    MemFree(&value);
    GuiRemoteConfigClose(nullptr, s);
    ObjRelease(&second);
}

TEST_F(RemoteConfig, TheContentFormIsThirtyTwoNarrowerThanTheResizedWindow) {
    GuiRemoteConfigT* s = GuiCreateRemoteConfigScreen(top, &callerBusy, "admin", "srv", "lab1");
    ASSERT_NE(s, nullptr);
    Send(Reply(CORE_PLG_CLIENT_CONFIGURE_SCREEN_MSG, Pages(stanzas)));
    ASSERT_TRUE(Pump([&] { return Viewable(s->widgets[0]); }));
    /* Resized from outside, as by a user through a window manager. */
    Xdo({"windowsize", std::to_string(XtWindow(s->widgets[0])), "700", "400"});
    EXPECT_TRUE(Pump([&] { return s->widgets[14]->core.width == 668; }))
        << "content form " << s->widgets[14]->core.width << " in a window " << s->widgets[0]->core.width;
}

TEST_F(RemoteConfig, AMismatchedConfirmationFailsToSaveAndSendsNothingUntilMended) {
    std::string path = home.file("password.cfg");
    hvtest::WriteFile(path, "[Options:name]\nType=String\nValue=old\n\n"
                            "[Options:secret]\nType=NewPassword\nValue=stored\n\n");
    ObjRelease(&stanzas);
    ASSERT_EQ(StnzLoadStanzaListFromFile(&stanzas, path.c_str()), 1);
    GuiRemoteConfigT* s = GuiCreateRemoteConfigScreen(top, &callerBusy, "admin", "srv", "lab1");
    ASSERT_NE(s, nullptr);
    Send(Reply(CORE_PLG_CLIENT_CONFIGURE_SCREEN_MSG, Pages(stanzas)));
    std::vector<Widget> fields;
    All(s->plgScreenForm, xmTextFieldWidgetClass, fields);
    ASSERT_EQ(fields.size(), 3u) << "the name, the password and its confirmation";
    const int32_t idle = s->busy;

    XmTextFieldSetString(fields[0], const_cast<char*>("new"));
    GuiSetPassword(fields[1], "abc");
    GuiSetPassword(fields[2], "abd");
    XtCallCallbacks(s->apply, XmNactivateCallback, nullptr);
    EXPECT_TRUE(
        hvtest::Traced("Error in remote configurator - Confirm new password does not match password"));
    EXPECT_EQ(Value(), "old") << "a stanza was written although the save failed";
    ASSERT_EQ(GuiRemoteConfigOpen(), s);
    Settle();
    std::vector<std::string> said = replykit::Messages(s->widgets[0]);
    EXPECT_EQ(said, std::vector<std::string>{"Failed to save"});
    /* Nothing was sent: the box is all that busies the window, no request stands behind it. */
    EXPECT_EQ(s->busy, idle + 1);

    /* OK with the same entries fails alike and stays open. */
    XtCallCallbacks(s->ok, XmNactivateCallback, nullptr);
    EXPECT_EQ(Value(), "old");
    EXPECT_EQ(GuiRemoteConfigOpen(), s);
    EXPECT_EQ(s->busy, idle + 2) << "a second box and nothing else";

    /* Mended, Apply writes and sends: the window is busy with the request until its 2159. */
    GuiSetPassword(fields[2], "abc");
    const int32_t before = s->busy;
    s->closeAfterSave = 0;
    XtCallCallbacks(s->apply, XmNactivateCallback, nullptr);
    EXPECT_EQ(Value(), "new");
    EXPECT_EQ(s->busy, before + 1) << "the mended save was not sent";
}

TEST_F(RemoteConfig, ARefusalOfThePagesClosesTheConfiguratorAndShowsItsText) {
    GuiRemoteConfigT* s = GuiCreateRemoteConfigScreen(top, &callerBusy, "admin", "srv", "lab1");
    ASSERT_NE(s, nullptr);
    CoreConfigureScreenReplyO* body = nullptr;
    ObjCreate(&body, CoreConfigureScreenReplyO, CORE_CLIENT_CONFIGURE_SCREEN_REPLY_MAGIC,
              CORE_CLIENT_CONFIGURE_SCREEN_REPLY_FORMAT, MemGetDefaultPoolId());
    body->ok = 0;
    body->error = ObjStringNew("lab1 has no configuration pages");
    Send(Reply(CORE_PLG_CLIENT_CONFIGURE_SCREEN_MSG, body));
    EXPECT_EQ(GuiRemoteConfigOpen(), nullptr);
    EXPECT_TRUE(hvtest::Traced("Cannot configure"));
    Settle();
    std::vector<std::string> said = replykit::Messages(top);
    EXPECT_EQ(said, std::vector<std::string>{"lab1 has no configuration pages"});
}

} // namespace
