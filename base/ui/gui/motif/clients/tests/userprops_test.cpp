// The user properties screens on an Xvfb of the case's own, the auditor's answers handed in as
// the request machinery hands them: a reused screen shows nothing of the user before and drops
// the late answers of that user's load, a tab whose load failed is never saved, "Saved User"
// waits for every save to be answered with success while a refusal shows the auditor's own
// words, memberships match groups ignoring case, the quotas stop at their limits, and a sixth
// screen is refused until one is closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <Xm/List.h>
#include <Xm/MessageB.h>
#include <Xm/SelectioB.h>
#include <Xm/Text.h>
#include <Xm/ToggleB.h>

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "coretest.h"
#include "guiclock.h"
#include "guinotify.h"
#include "guireply.h"
#include "guiuserprops.h"
#include "hvtest.h"
#include "messages/msgaud.h"
#include "messages/msgaudadmin.h"
#include "messages/msgtypes.h"
#include "replykit.h"
#include "xctltest.h"

namespace {

using replykit::Pool;

template <typename T> T* Make(uint32_t magic, const char* format) {
    return static_cast<T*>(ObjNewInternal(sizeof(T), magic, format, nullptr, MemGetDefaultPoolId()));
}

#define MAKE(type, kind) Make<type>(kind##_MAGIC, kind##_FORMAT)

/* Got - a "b;s;o;o;" answer of a kind holding an object (taken) */
void* Got(uint32_t magic, const char* format, void* object, int32_t ok = 1) {
    auto* r = Make<AudAdminGetResponseO>(magic, format);
    r->success = ok;
    r->object = object;
    return r;
}

AudUserDetailsO* Details(const char* account, const char* name) {
    auto* d = MAKE(AudUserDetailsO, AUD_USER_DETAILS);
    d->account = Pool(account);
    d->fields[0] = Pool(name);
    d->fields[10] = Pool("third floor");
    return d;
}

ListO* Groups(std::vector<std::pair<const char*, int32_t>> groups) {
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    for (auto& [name, gid] : groups) {
        auto* g = MAKE(AudClientGroupMembershipO, AUD_CLIENTGROUP_MEMBERSHIP);
        g->name = Pool(name);
        g->gid = gid;
        ListPushLastItem(list, &g);
    }
    return list;
}

ListO* Strings(std::vector<const char*> texts) {
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    for (const char* text : texts) {
        ObjStringO* s = ObjStringNew(text);
        ListPushLastItem(list, &s);
    }
    return list;
}

ListO* Privs(std::vector<std::pair<const char*, const char*>> privs) {
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    for (auto& [name, text] : privs) {
        auto* p = MAKE(AudPrivilegeSpecO, AUD_PRIVILEGE_SPEC);
        p->name = Pool(name);
        p->description = Pool(text);
        ListPushLastItem(list, &p);
    }
    return list;
}

std::vector<std::string> Items(Widget list) {
    XmStringTable items = nullptr;
    int count = 0;
    XtVaGetValues(list, XmNitems, &items, XmNitemCount, &count, nullptr);
    std::vector<std::string> out;
    for (int i = 0; i < count; i++) {
        char* text = static_cast<char*>(
            XmStringUnparse(items[i], nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
        out.emplace_back(text != nullptr ? text : "");
        XtFree(text);
    }
    return out;
}

std::string Text(Widget w) {
    char* text = XmTextGetString(w);
    std::string out = text != nullptr ? text : "";
    XtFree(text);
    return out;
}

class UserProps : public replykit::ScreenCase {
protected:
    void SetUp() override {
        ScreenCase::SetUp();
        GuiInitUserPropertiesMgmnt(top);
        /* The reply handling's lists and the clock's are made once, and stay. */
        GuiCheckFinalReply(AUD_GET_USER_DETAILS_RESPONSE_MSG, 5);
        GuiRegisterTimeWidget(top);
        GuiUnregisterTimeWidget(top);
    }

    /* Answer - an answer of a type to the screen's current load, or to a given one */
    void Answer(GuiUserPropsScreenT* s, int32_t type, void* body, int32_t load = -1) {
        auto* request = MAKE(GuiAsyncRequestO, GUI_ASYNC_REQUEST);
        request->context = ObjIntegerNew(s->index);
        request->context2 = ObjIntegerNew(load >= 0 ? load : s->load);
        auto* r = MAKE(GuiAsyncReturnO, GUI_ASYNC_RETURN);
        r->request = request;
        r->type = type;
        r->jobNumber = 5;
        r->body = body;
        GuiUserPropertiesProcessResults(r);
        ObjRelease(&r);
    }

    /* Notif - an answer of the auditor to the screen's notification panel */
    void Notif(GuiUserPropsScreenT* s, int32_t type, int32_t ok) {
        ASSERT_NE(s->notifPanel, nullptr);
        auto* request = MAKE(GuiAsyncRequestO, GUI_ASYNC_REQUEST);
        request->context = ObjIntegerNew(s->notifPanel->index);
        request->context2 = ObjIntegerNew(s->notifPanel->serial);
        auto* r = MAKE(GuiAsyncReturnO, GUI_ASYNC_RETURN);
        r->request = request;
        r->type = type;
        r->jobNumber = 5;
        if (type == AUD_GET_USER_NOTIFICATION_RESPONSE_MSG)
            r->body = Got(AUD_GET_USER_NOTIFICATION_RESPONSE_MAGIC, AUD_GET_USER_NOTIFICATION_RESPONSE_FORMAT,
                          nullptr, ok);
        else
            r->body = Result(AUD_SET_USER_NOTIFICATION_RESPONSE_MAGIC,
                             AUD_SET_USER_NOTIFICATION_RESPONSE_FORMAT, ok);
        GuiNotificationPanelReply(r);
        ObjRelease(&r);
    }

    /* Fresh - the user's screen opened once and closed, so that what stays of it is counted
       out; then opened for the case */
    GuiUserPropsScreenT* Fresh(const char* user, int32_t uid) {
        int32_t index = GuiOpenUserPropertiesScreen("m1", user, uid, 1);
        EXPECT_EQ(index, 0);
        GuiUserPropsScreenT* s = GuiUserPropertiesScreen(index);
        Close(s);
        Settle();
        objects_ = ObjCount(); /* the screen lives on; what an opening brings goes with the close */
        EXPECT_EQ(GuiOpenUserPropertiesScreen("m1", user, uid, 1), index);
        return s;
    }

    /* LoadAll - every answer of a load, the media groups refused when asked; the privileges
       answered before the media groups when asked (the auditor relays those from the media
       manager), the user granted the given privileges */
    void LoadAll(GuiUserPropsScreenT* s, const char* account, bool mediaFails = false,
                 bool privilegesFirst = false,
                 std::vector<std::pair<const char*, const char*>> granted = {
                     {"USER_ADMIN", "Administer users"}}) {
        Answer(s, AUD_GET_USER_DETAILS_RESPONSE_MSG,
               Got(AUD_GET_USER_DETAILS_RESPONSE_MAGIC, AUD_GET_USER_DETAILS_RESPONSE_FORMAT,
                   Details(account, account == std::string("alice") ? "Alice A" : "Bob B")));
        Answer(s, AUD_GET_CLIENTGROUP_LIST_RESPONSE_MSG,
               Got(AUD_GET_CLIENTGROUP_LIST_RESPONSE_MAGIC, AUD_GET_CLIENTGROUP_LIST_RESPONSE_FORMAT,
                   Groups({{"Lab", 7}, {"Office", 8}})));
        auto privileges = [&] {
            Answer(s, AUD_GET_PRIVILEGES_RESPONSE_MSG,
                   Got(AUD_GET_PRIVILEGES_RESPONSE_MAGIC, AUD_GET_PRIVILEGES_RESPONSE_FORMAT,
                       Privs({{"USER_ADMIN", "Administer users"},
                              {"BACKUP", "Run backups"},
                              {"RESTORE", "run restores"}})));
            auto* p = MAKE(AudUserPrivilegesO, AUD_USER_PRIVILEGES);
            p->privileges = Privs(granted);
            p->mediaQuota = 20;
            p->jobQuota = 3;
            Answer(s, AUD_GET_USER_PRIVILEGES_RESPONSE_MSG,
                   Got(AUD_GET_USER_PRIVILEGES_RESPONSE_MAGIC, AUD_GET_USER_PRIVILEGES_RESPONSE_FORMAT, p));
        };
        if (privilegesFirst)
            privileges();
        Answer(s, AUD_GET_MEDIAGROUP_LIST_RESPONSE_MSG,
               Got(AUD_GET_MEDIAGROUP_LIST_RESPONSE_MAGIC, AUD_GET_MEDIAGROUP_LIST_RESPONSE_FORMAT,
                   mediaFails ? nullptr : Strings({"Tapes", "Disks"}), mediaFails ? 0 : 1));
        if (!mediaFails) {
            auto* m = MAKE(AudUserMembershipsO, AUD_USER_MEMBERSHIPS);
            m->clientGroups = Groups({{"lab", 7}}); /* the group's name in other letters */
            m->mediaGroups = Strings({"Tapes"});
            auto* r = MAKE(AudGetUserMembershipsResponseO, AUD_GET_USER_MEMBERSHIPS_RESPONSE);
            r->success = 1;
            r->memberships = m;
            Answer(s, AUD_GET_USER_MEMBERSHIPS_RESPONSE_MSG, r);
        }
        if (!privilegesFirst)
            privileges();
        Notif(s, AUD_GET_USER_NOTIFICATION_RESPONSE_MSG, 1);
    }

    void* Result(uint32_t magic, const char* format, int32_t ok, const char* error = nullptr) {
        auto* r = Make<AudAdminResultO>(magic, format);
        r->success = ok;
        r->error = error != nullptr ? Pool(error) : nullptr;
        return r;
    }

    size_t Said(const std::string& text) {
        Settle();
        std::vector<std::string> said = replykit::Messages(top, true);
        return static_cast<size_t>(std::count(said.begin(), said.end(), text));
    }

    void Close(GuiUserPropsScreenT* s) {
        XtCallCallbacks(reinterpret_cast<Widget*>(s->widgets[1])[6], XmNactivateCallback, nullptr);
    }
    void Save(GuiUserPropsScreenT* s) {
        XtCallCallbacks(reinterpret_cast<Widget*>(s->widgets[1])[5], XmNactivateCallback, nullptr);
    }
};

TEST_F(UserProps, AReusedScreenShowsNothingOfThePreviousUserAndDropsItsLateAnswers) {
    GuiUserPropsScreenT* s = Fresh("alice", 1004);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(Pump([&] { return Viewable(s->shell); }));
    int32_t alices = s->load;
    LoadAll(s, "alice");
    EXPECT_EQ(Text(s->details[5]), "alice");
    EXPECT_EQ(Text(s->details[7]), "Alice A");
    EXPECT_EQ(Text(s->details[35]), "third floor");
    /* "lab" is a membership of the group "Lab". */
    EXPECT_EQ(Items(s->groups[6]), std::vector<std::string>{"Lab"});
    EXPECT_EQ(Items(s->groups[8]), std::vector<std::string>{"Office"});
    EXPECT_EQ(Items(s->groups[21]), std::vector<std::string>{"Tapes"});
    EXPECT_EQ(Items(s->groups[19]), std::vector<std::string>{"Disks"});
    /* Granted and denied by name, each ordered by its text whatever the letters' case. */
    EXPECT_EQ(Items(s->privs[5]), std::vector<std::string>{"Administer users"});
    EXPECT_EQ(Items(s->privs[7]), (std::vector<std::string>{"Run backups", "run restores"}));
    /* Every load was answered; the notification tree's fill from the Core Plugin is still out. */
    EXPECT_EQ(s->busy, 1);
    Settle();
    xs.Screenshot("guiuserprops-alice");

    Close(s);
    EXPECT_EQ(s->shown, 0);
    for (int slot : {5, 7, 11, 13, 15, 20, 22, 24, 26, 31, 33, 35})
        EXPECT_EQ(Text(s->details[slot]), "") << slot;
    for (Widget list : {s->groups[6], s->groups[8], s->groups[19], s->groups[21], s->privs[5], s->privs[7]})
        EXPECT_TRUE(Items(list).empty()) << XtName(list);
    EXPECT_EQ(s->notifPanel, nullptr);
    EXPECT_EQ(ObjCount(), objects_) << "the close kept objects of the load";

    /* Bob of another server in the same screen: alice's late answers are dropped. */
    ASSERT_EQ(GuiOpenUserPropertiesScreen("m2", "bob", 1005, 1), 0);
    XmString server = nullptr;
    XtVaGetValues(reinterpret_cast<Widget*>(s->widgets[1])[26], XmNlabelString, &server, nullptr);
    char* named = static_cast<char*>(
        XmStringUnparse(server, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
    EXPECT_STREQ(named, "Server Selection: m2");
    XtFree(named);
    XmStringFree(server);
    EXPECT_TRUE(hvtest::Traced("Found popped down user properties screen"));
    EXPECT_EQ(s->uid, 1005);
    Answer(s, AUD_GET_USER_DETAILS_RESPONSE_MSG,
           Got(AUD_GET_USER_DETAILS_RESPONSE_MAGIC, AUD_GET_USER_DETAILS_RESPONSE_FORMAT,
               Details("alice", "Alice A")),
           alices);
    EXPECT_TRUE(hvtest::Traced("Reply of an earlier load of the screen dropped"));
    EXPECT_EQ(Text(s->details[5]), "");
    EXPECT_EQ(s->detailsLoaded, 0);
    Close(s);
}

TEST_F(UserProps, ATabThatDidNotLoadIsNotSavedAndSavedUserWaitsForEverySuccess) {
    GuiUserPropsScreenT* s = Fresh("bob", 1005);
    LoadAll(s, "bob", true);
    EXPECT_EQ(Said("Failed to get media group list"), 1u);
    hvtest::TracedLines().clear();
    Save(s);
    EXPECT_TRUE(hvtest::Traced("Saving details for 'bob' (1005)"));
    EXPECT_FALSE(hvtest::Traced("Saving memberships for")) << "memberships that never loaded were sent";
    EXPECT_FALSE(hvtest::Traced("Saving privileges for"));
    EXPECT_EQ(Said("Failed to save user"), 1u);
    Answer(s, AUD_SET_USER_DETAILS_RESPONSE_MSG,
           Result(AUD_SET_USER_DETAILS_RESPONSE_MAGIC, AUD_SET_USER_DETAILS_RESPONSE_FORMAT, 1));
    EXPECT_EQ(Said("Saved User"), 0u);
    Close(s);

    /* Everything loaded: the three go; a refused membership save shows the auditor's words. */
    ASSERT_EQ(GuiOpenUserPropertiesScreen("m1", "bob", 1005, 1), 0);
    LoadAll(s, "bob");
    hvtest::TracedLines().clear();
    Save(s);
    for (const char* line : {"Saving details for 'bob' (1005)", "Saving memberships for 'bob' (1005)",
                             "Saving privileges for 'bob' (1005)", "Saving notifications for 'bob' (1005)"})
        EXPECT_TRUE(hvtest::Traced(line)) << line;
    EXPECT_EQ(Said("Saved User"), 0u) << "success was said before any answer";
    Answer(s, AUD_SET_USER_DETAILS_RESPONSE_MSG,
           Result(AUD_SET_USER_DETAILS_RESPONSE_MAGIC, AUD_SET_USER_DETAILS_RESPONSE_FORMAT, 1));
    Answer(s, AUD_SET_USER_MEMBERSHIPS_RESPONSE_MSG,
           Result(AUD_SET_USER_MEMBERSHIPS_RESPONSE_MAGIC, AUD_SET_USER_MEMBERSHIPS_RESPONSE_FORMAT, 0,
                  "client group 8 no longer exists"));
    Answer(s, AUD_SET_USER_PRIVILEGES_RESPONSE_MSG,
           Result(AUD_SET_USER_PRIVILEGES_RESPONSE_MAGIC, AUD_SET_USER_PRIVILEGES_RESPONSE_FORMAT, 1));
    Notif(s, AUD_SET_USER_NOTIFICATION_RESPONSE_MSG, 1);
    EXPECT_EQ(Said("client group 8 no longer exists"), 1u);
    EXPECT_EQ(Said("Saved User"), 0u);

    /* Saved again, every answer a success: "Saved User" once the last one came. */
    Save(s);
    Answer(s, AUD_SET_USER_DETAILS_RESPONSE_MSG,
           Result(AUD_SET_USER_DETAILS_RESPONSE_MAGIC, AUD_SET_USER_DETAILS_RESPONSE_FORMAT, 1));
    Answer(s, AUD_SET_USER_MEMBERSHIPS_RESPONSE_MSG,
           Result(AUD_SET_USER_MEMBERSHIPS_RESPONSE_MAGIC, AUD_SET_USER_MEMBERSHIPS_RESPONSE_FORMAT, 1));
    Answer(s, AUD_SET_USER_PRIVILEGES_RESPONSE_MSG,
           Result(AUD_SET_USER_PRIVILEGES_RESPONSE_MAGIC, AUD_SET_USER_PRIVILEGES_RESPONSE_FORMAT, 1));
    EXPECT_EQ(Said("Saved User"), 0u) << "said before the notification profile was saved";
    Notif(s, AUD_SET_USER_NOTIFICATION_RESPONSE_MSG, 1);
    EXPECT_EQ(Said("Saved User"), 1u);
    xs.Screenshot("guiuserprops-saved");
    Close(s);
}

/* Names - the names of a membership or privilege list, in order */
std::vector<std::string> Names(void* list) {
    std::vector<std::string> out;
    for (ListNodeO* at = list != nullptr ? static_cast<ListO*>(list)->first : nullptr; at != nullptr;
         at = at->next)
        if (ObjCheckType(at->item, AUD_CLIENTGROUP_MEMBERSHIP_MAGIC)) {
            auto* g = static_cast<AudClientGroupMembershipO*>(at->item);
            out.push_back(std::string(g->name) + ":" + std::to_string(g->gid));
        } else if (ObjCheckType(at->item, AUD_PRIVILEGE_SPEC_MAGIC)) {
            out.emplace_back(static_cast<AudPrivilegeSpecO*>(at->item)->name);
        } else {
            out.emplace_back(ObjGetString(at->item));
        }
    return out;
}

TEST_F(UserProps, TheArrowsMoveMembershipsAndPrivilegesAndTheObjectsToSaveFollow) {
    GuiUserPropsScreenT* s = Fresh("bob", 1005);
    LoadAll(s, "bob");
    auto* m = static_cast<AudUserMembershipsO*>(s->memberships);
    auto* p = static_cast<AudUserPrivilegesO*>(s->privileges);
    ASSERT_TRUE(m != nullptr && p != nullptr);
    auto press = [](Widget button) { XtCallCallbacks(button, XmNactivateCallback, nullptr); };

    /* Office joins with its id; then Lab leaves, by its id whatever its letters. */
    XmListSelectPos(s->groups[8], 1, False);
    press(s->groups[11]);
    EXPECT_EQ(Items(s->groups[6]), (std::vector<std::string>{"Lab", "Office"}));
    EXPECT_TRUE(Items(s->groups[8]).empty());
    EXPECT_EQ(Names(m->clientGroups), (std::vector<std::string>{"lab:7", "Office:8"}));
    XmListSelectPos(s->groups[6], 1, False);
    press(s->groups[12]);
    EXPECT_EQ(Items(s->groups[6]), std::vector<std::string>{"Office"});
    EXPECT_EQ(Items(s->groups[8]), std::vector<std::string>{"Lab"});
    EXPECT_EQ(Names(m->clientGroups), std::vector<std::string>{"Office:8"});
    /* Nothing selected: nothing moves. */
    press(s->groups[11]);
    EXPECT_EQ(Names(m->clientGroups), std::vector<std::string>{"Office:8"});

    /* Disks joins the media groups; Tapes leaves by its exact name. */
    XmListSelectPos(s->groups[19], 1, False);
    press(s->groups[23]);
    EXPECT_EQ(Names(m->mediaGroups), (std::vector<std::string>{"Tapes", "Disks"}));
    XmListSelectPos(s->groups[21], 1, False);
    press(s->groups[24]);
    EXPECT_EQ(Names(m->mediaGroups), std::vector<std::string>{"Disks"});
    EXPECT_EQ(Items(s->groups[21]), std::vector<std::string>{"Disks"});

    /* "run restores" granted: both lists ordered again by their texts. */
    XmListSelectPos(s->privs[7], 2, False);
    press(s->privs[10]);
    EXPECT_EQ(Items(s->privs[5]), (std::vector<std::string>{"Administer users", "run restores"}));
    EXPECT_EQ(Items(s->privs[7]), std::vector<std::string>{"Run backups"});
    EXPECT_EQ(Names(p->privileges), (std::vector<std::string>{"USER_ADMIN", "RESTORE"}));
    /* And USER_ADMIN denied. */
    XmListSelectPos(s->privs[5], 1, False);
    press(s->privs[11]);
    EXPECT_EQ(Names(p->privileges), std::vector<std::string>{"RESTORE"});
    EXPECT_EQ(Items(s->privs[7]), (std::vector<std::string>{"Administer users", "Run backups"}));
    Close(s);
}

TEST_F(UserProps, PrivilegesShownBeforeTheMembershipsStayAndAUserHoldingNoneShowsAllDenied) {
    /* The auditor answers the privileges while it still waits for the media manager's groups:
       filling the memberships afterwards leaves the Privileges page as it was. */
    GuiUserPropsScreenT* s = Fresh("bob", 1005);
    LoadAll(s, "bob", false, true);
    EXPECT_EQ(Items(s->privs[5]), std::vector<std::string>{"Administer users"});
    EXPECT_EQ(Items(s->privs[7]), (std::vector<std::string>{"Run backups", "run restores"}));
    EXPECT_EQ(Items(s->groups[6]), std::vector<std::string>{"Lab"});
    EXPECT_EQ(Items(s->groups[21]), std::vector<std::string>{"Tapes"});
    Close(s);
    Settle();

    /* A user without a single privilege (a new account): the whole catalogue is denied. */
    ASSERT_EQ(GuiOpenUserPropertiesScreen("m1", "carol", 1006, 1), s->index);
    LoadAll(s, "carol", false, true, {});
    EXPECT_TRUE(Items(s->privs[5]).empty());
    EXPECT_EQ(Items(s->privs[7]),
              (std::vector<std::string>{"Administer users", "Run backups", "run restores"}));
    EXPECT_EQ(s->privilegesLoaded, 1);
    Close(s);
}

/* Dialog - the managed selection dialog popped up over a shell, or null */
Widget Dialog(Widget w) {
    return replykit::FindManaged(w, [](Widget found) { return XmIsSelectionBox(found); });
}

TEST_F(UserProps, ALoadedPresetReplacesTheGrantedPrivilegesAndKeepsQuotasAndTheAllToggle) {
    GuiUserPropsScreenT* s = Fresh("bob", 1005);
    LoadAll(s, "bob");
    auto* p = static_cast<AudUserPrivilegesO*>(s->privileges);
    XmToggleButtonSetState(s->privs[3], True, True);
    XmToggleButtonSetState(s->privs[16], True, True);
    XmToggleButtonSetState(s->privs[17], False, True);

    /* Load mode with no presets on the server: the dialog's OK cannot be pressed. */
    auto* none = MAKE(AudGetPrivPresetsResponseO, AUD_GET_PRIV_PRESETS_RESPONSE);
    none->names = Strings({});
    Answer(s, AUD_GET_PRIV_PRESETS_RESPONSE_MSG, none);
    Widget dialog = Dialog(s->shell);
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(XtIsSensitive(XmSelectionBoxGetChild(dialog, XmDIALOG_OK_BUTTON)));
    XtUnmanageChild(dialog);

    auto* presets = MAKE(AudGetPrivPresetsResponseO, AUD_GET_PRIV_PRESETS_RESPONSE);
    presets->names = Strings({"operators", "auditors"});
    Answer(s, AUD_GET_PRIV_PRESETS_RESPONSE_MSG, presets);
    dialog = Dialog(s->shell);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Items(XmSelectionBoxGetChild(dialog, XmDIALOG_LIST)),
              (std::vector<std::string>{"operators", "auditors"}));
    EXPECT_TRUE(XtIsSensitive(XmSelectionBoxGetChild(dialog, XmDIALOG_OK_BUTTON)));
    EXPECT_FALSE(XtIsSensitive(XmSelectionBoxGetChild(dialog, XmDIALOG_APPLY_BUTTON)));
    XmTextSetString(XmSelectionBoxGetChild(dialog, XmDIALOG_TEXT), const_cast<char*>("operators"));
    hvtest::TracedLines().clear();
    XmSelectionBoxCallbackStruct ok{};
    ok.reason = XmCR_OK;
    XtCallCallbacks(dialog, XmNokCallback, &ok);
    EXPECT_TRUE(hvtest::Traced("Sending load request to auditor"));

    auto* loaded = MAKE(AudLoadPrivPresetResponseO, AUD_LOAD_PRIV_PRESET_RESPONSE);
    loaded->found = 1;
    loaded->privileges = Privs({{"BACKUP", "Run backups"}, {"RESTORE", "run restores"}});
    Answer(s, AUD_LOAD_PRIV_PRESET_RESPONSE_MSG, loaded);
    EXPECT_EQ(Items(s->privs[5]), (std::vector<std::string>{"Run backups", "run restores"}));
    EXPECT_EQ(Items(s->privs[7]), std::vector<std::string>{"Administer users"});
    EXPECT_EQ(Names(p->privileges), (std::vector<std::string>{"BACKUP", "RESTORE"}));
    EXPECT_EQ(p->allPrivileges, 1);
    EXPECT_EQ(p->infiniteMedia, 1);
    EXPECT_EQ(p->jobQuota, 3);

    /* A refused load leaves the tab as it was and says so. */
    auto* missing = MAKE(AudLoadPrivPresetResponseO, AUD_LOAD_PRIV_PRESET_RESPONSE);
    Answer(s, AUD_LOAD_PRIV_PRESET_RESPONSE_MSG, missing);
    EXPECT_EQ(Said("Failed to load preset"), 1u);
    EXPECT_EQ(Names(p->privileges), (std::vector<std::string>{"BACKUP", "RESTORE"}));
    auto* saved = MAKE(AudSavePrivPresetResponseO, AUD_SAVE_PRIV_PRESET_RESPONSE);
    saved->success = 1;
    Answer(s, AUD_SAVE_PRIV_PRESET_RESPONSE_MSG, saved);
    EXPECT_EQ(Said("Saved preset OK"), 1u);
    Close(s);
}

TEST_F(UserProps, QuotasStopAtTheirLimitsAndUpToMakesAQuotaLimited) {
    GuiUserPropsScreenT* s = Fresh("bob", 1005);
    LoadAll(s, "bob");
    auto* p = static_cast<AudUserPrivilegesO*>(s->privileges);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(GuiGetNumInput(s->mediaQuota), 20);
    EXPECT_EQ(GuiGetNumInput(s->jobQuota), 3);
    GuiSetNumInput(s->mediaQuota, 40000);
    GuiSetNumInput(s->jobQuota, 5000);
    EXPECT_EQ(GuiGetNumInput(s->mediaQuota), 32767);
    EXPECT_EQ(GuiGetNumInput(s->jobQuota), 999);
    /* Infinite, then Up to: limited, and the input usable again. */
    XmToggleButtonSetState(s->privs[16], True, True);
    XmToggleButtonSetState(s->privs[17], False, True);
    /* (The widgets' own sensitivity: the busy window makes their shell insensitive.) */
    EXPECT_EQ(p->infiniteMedia, 1);
    EXPECT_FALSE(s->privs[20]->core.sensitive);
    XmToggleButtonSetState(s->privs[17], True, True);
    XmToggleButtonSetState(s->privs[16], False, True);
    EXPECT_EQ(p->infiniteMedia, 0);
    EXPECT_TRUE(s->privs[20]->core.sensitive);
    XmToggleButtonSetState(s->privs[3], True, True);
    EXPECT_EQ(p->allPrivileges, 1);
    Close(s);
}

TEST_F(UserProps, ASixthScreenIsRefusedAndAClosedOneIsReused) {
    for (int32_t i = 0; i < GUI_USER_PROPS_SCREENS; i++)
        ASSERT_EQ(GuiOpenUserPropertiesScreen("m1", ("user" + std::to_string(i)).c_str(), 2000 + i, 1), i);
    GuiCloseAllUserPropertiesScreens();
    Settle();
    objects_ = ObjCount(); /* the five screens live on */
    for (int32_t i = 0; i < GUI_USER_PROPS_SCREENS; i++)
        ASSERT_EQ(GuiOpenUserPropertiesScreen("m1", ("user" + std::to_string(i)).c_str(), 2000 + i, 1), i);
    EXPECT_EQ(GuiOpenUserPropertiesScreen("m1", "sixth", 2005, 1), -1);
    EXPECT_EQ(Said("Too many User Properties screens open"), 1u);
    Close(GuiUserPropertiesScreen(2));
    EXPECT_EQ(GuiOpenUserPropertiesScreen("m1", "sixth", 2005, 1), 2);
    EXPECT_STREQ(GuiUserPropertiesScreen(2)->user, "sixth");
    GuiCloseAllUserPropertiesScreens();
    for (int32_t i = 0; i < GUI_USER_PROPS_SCREENS; i++)
        EXPECT_EQ(GuiUserPropertiesScreen(i)->shown, 0) << i;
}

} // namespace
