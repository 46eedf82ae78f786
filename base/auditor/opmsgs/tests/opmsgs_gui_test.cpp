// The operator messages of the real auditor through the GUI script client, which reaches the
// auditor through the real GUI foreman and the machine's GUI proxy and logs on over that
// channel: a notification script that is missing becomes a message; the view comes with three
// columns and its counter, and the same counter gets action 0; flag, unflag, acknowledge,
// delete and delete-all change the rows as the GUI sees them; a user without
// MANAGE_OP_MESSAGES is refused each action and changes nothing; "Debug Columns" adds two
// columns, but only from the next start.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "auditor/audconnect.h"
#include "auditor/audevent.h"
#include "auditor/audnottree.h"
#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/tree.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "plugin/plgpath.h"
#include "avptest.h"
#include "hvmachine.h"
#include "guiscript.h"

#include "operatormessages.h"
#include "opmsgguiops.h"

namespace {

using avptest::text;
using namespace std::chrono_literals;

/* Started with HVTEST_OM_SEED set, this program writes users.bin of $HVHOME and ends: "ops",
 * without privileges, notified of "Disk Full" (class "Media") by the script users/none.sh,
 * which does not exist. */
struct SeedRole {
    SeedRole() {
        if (getenv("HVTEST_OM_SEED") != nullptr) {
            if (!ContextInitialize() || !AudLoadUsers())
                _exit(20);
            void* user = nullptr;
            AudNewUser(&user);
            auto* u = static_cast<AudUserO*>(user);
            MemFree(&u->account);
            u->account = StrDuplicateIntoPool("ops", MemGetDefaultPoolId());
            AudEventNotificationO* e = nullptr;
            ObjCreate(&e, AudEventNotificationO, AUD_EVENT_NOTIFICATION_MAGIC, AUD_EVENT_NOTIFICATION_FORMAT,
                      MemGetDefaultPoolId());
            e->eventClass = StrDuplicateIntoPool("Media", MemGetDefaultPoolId());
            e->name = StrDuplicateIntoPool("Disk Full", MemGetDefaultPoolId());
            NotMethodInfoO* method = nullptr;
            ObjCreate(&method, NotMethodInfoO, NOT_METHOD_INFO_MAGIC, NOT_METHOD_INFO_FORMAT,
                      MemGetDefaultPoolId());
            method->name = StrDuplicateIntoPool("none.sh", MemGetDefaultPoolId());
            method->method = StrDuplicateIntoPool("users/none.sh", MemGetDefaultPoolId());
            e->method = method;
            ListAddLastItem(static_cast<ListO*>(u->notifications), e);
            ObjRelease(&e);
            _exit(AudAddUser(nullptr, user) ? 0 : 21);
        }
    }
};
SeedRole gSeedRole;

/* ---- what the GUI sends ---- */

AudDoActionO* newAction(int32_t number) {
    AudDoActionO* a = nullptr;
    ObjCreate(&a, AudDoActionO, PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT, MemGetDefaultPoolId());
    a->action = number;
    return a;
}

/* view - action 22 with the counter given (-1: none), or with the counter of the last reply */
std::function<void*(void*)> view(int counter = -1, bool lastCounter = false) {
    return [=](void* last) -> void* {
        AudDoActionO* a = newAction(22);
        int seen = counter;
        auto* update = static_cast<PluginUpdateTreeO*>(last);
        if (lastCounter && ObjCheckType(update, PLUGIN_UPDATE_TREE_MAGIC) && update->node != nullptr)
            seen = ObjGetInteger(update->node);
        if (seen >= 0)
            a->cookie = ObjIntegerNew(seen);
        return a;
    };
}

GuiSchedRowO* rowOfNode(TreeNodeO* n) {
    auto* d = static_cast<GuiTreeDataO*>(n->object);
    return ObjCheckType(d->object2, GUI_SCHED_ROW_MAGIC) ? static_cast<GuiSchedRowO*>(d->object2) : nullptr;
}

std::string columnText(GuiSchedRowO* row, int n) {
    ListNodeO* node = row->columns->first;
    for (int k = 1; k < n && node != nullptr; ++k)
        node = node->next;
    void* item = node != nullptr ? node->item : nullptr;
    if (ObjCheckType(item, OBJ_STRING_MAGIC))
        return text(ObjGetString(item));
    return ObjCheckType(item, OBJ_INTEGER_MAGIC) ? std::to_string(ObjGetInteger(item)) : "?";
}

/* on - the action on the row of the last view whose message text is given */
std::function<void*(void*)> on(int32_t number, const char* message) {
    return [=](void* last) -> void* {
        AudDoActionO* a = newAction(number);
        auto* update = static_cast<PluginUpdateTreeO*>(last);
        if (!ObjCheckType(update, PLUGIN_UPDATE_TREE_MAGIC) || update->tree == nullptr)
            return a;
        for (TreeNodeO* n = update->tree->first->firstChild; n != nullptr; n = n->next)
            if (GuiSchedRowO* row = rowOfNode(n); row != nullptr && columnText(row, 2) == message) {
                ObjIncRefCount(n->object);
                a->node = n->object;
            }
        return a;
    };
}

std::function<void*(void*)> plain(int32_t number) {
    return [=](void*) -> void* { return newAction(number); };
}

/* ---- what the GUI gets ---- */

/* viewReply - "action A counter C [heading/width/value/sort ...]: rows", a row being
 * "type flag|text|time.. sortvalue[ bold]" with the time shown as "t" */
std::string viewReply(const std::string& dir, int n) {
    void* object = avptest::ReplyObject(dir, n);
    auto* update = static_cast<PluginUpdateTreeO*>(object);
    if (!ObjCheckType(update, PLUGIN_UPDATE_TREE_MAGIC)) {
        ObjRelease(&object);
        return "not a tree reply";
    }
    std::string out = "action " + std::to_string(update->action) + " counter " +
                      (update->node != nullptr ? std::to_string(ObjGetInteger(update->node)) : "none");
    if (update->tree == nullptr || update->tree->first == nullptr) {
        ObjRelease(&object);
        return out + " no tree";
    }
    TreeNodeO* root = update->tree->first;
    auto* rootData = static_cast<GuiTreeDataO*>(root->object);
    out += " [";
    auto* columns = static_cast<ListO*>(rootData->object2);
    for (ListNodeO* c = ObjCheckType(columns, LIST_MAGIC) ? columns->first : nullptr; c != nullptr;
         c = c->next) {
        auto* col = static_cast<GuiSchedColumnO*>(c->item);
        out += std::string(c == columns->first ? "" : " ") + text(col->heading) + "/" +
               std::to_string(col->width) + "/" + std::to_string(col->valueType) + "/" +
               std::to_string(col->sortType);
    }
    out += "]:";
    for (TreeNodeO* r = root->firstChild; r != nullptr; r = r->next) {
        auto* d = static_cast<GuiTreeDataO*>(r->object);
        GuiSchedRowO* row = rowOfNode(r);
        out += " " + std::to_string(d->view.value) + " ";
        for (int k = 1; row != nullptr && k <= row->columns->count; ++k)
            out += (k == 1 ? "" : "|") + (k == 3 ? std::string("t") : columnText(row, k));
        int32_t sort = -1;
        char* bold = nullptr;
        if (d->view.stanza != nullptr) {
            StnzGetInteger(d->view.stanza, "sortvalue_1", -1, &sort);
            StnzGetString(d->view.stanza, "rowtext", nullptr, &bold);
        }
        out += " " + std::to_string(sort) + (bold != nullptr ? std::string(" ") + bold : "");
        MemFree(&bold);
        auto* context = row != nullptr && ObjCheckType(row->context, GUI_OP_MESSAGE_MAGIC)
                            ? static_cast<GuiOpMessageO*>(row->context)
                            : nullptr;
        if (context == nullptr || context->id <= 0)
            out += " no-context";
    }
    ObjRelease(&object);
    return out;
}

class OpMsgsGui : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::MachineOptions options;
        options.programs = hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) +
                           hvtest::ProgramStanza("Notification Plugin", hvtest::BuiltProgram("hvplgnotify")) +
                           hvtest::GuiProxyStanza();
        options.procmgr = hvtest::StartOfDayStanza("Auditor", 1, true);
        machine_ = std::make_unique<hvtest::Machine>(options);
        machine_->home.write("config/privileges.cfg",
                             hvtest::ReadFile(std::string(HV_SOURCE_DIR) + "/config/privileges.cfg"));
        mkdir(machine_->home.file("db").c_str(), 0755);
        ASSERT_EQ(hvtest::RunProgram("/usr/bin/env", {"HVHOME=" + machine_->home.path(), "HVTEST_OM_SEED=1",
                                                      hvtest::SelfPath(), "--gtest_list_tests"})
                      .status,
                  0);
        ASSERT_TRUE(start());
    }

    void TearDown() override { foreman_.Stop(); }

    /* start - the machine, and the wait for an auditor that started after the last one ended
     * (a restart in the same minute may write the same trace file again) */
    bool start() {
        if (!machine_->Start())
            return false;
        return hvtest::WaitFor(
            [&] { return occurrences("Auditor started OK") > occurrences("Auditor exiting..."); }, 60s);
    }

    size_t occurrences(const std::string& part) const {
        std::string t = traces();
        size_t n = 0;
        for (size_t at = t.find(part); at != std::string::npos; at = t.find(part, at + 1))
            ++n;
        return n;
    }

    /* gui - the script client logged on as the account, playing the steps; its exit status */
    int gui(const std::string& account, const std::string& tag, std::vector<hvtest::GuiScriptStep> steps) {
        EXPECT_TRUE(foreman_.Start(machine_->home.file(tag + ".foreman")));
        hvtest::GuiScript script;
        foreman_.Use(&script);
        script.account = account;
        script.notes = machine_->home.file(tag + ".notes");
        script.replies = machine_->home.file(tag);
        mkdir(script.replies.c_str(), 0755);
        hvtest::WriteFile(script.notes, "");
        script.steps = std::move(steps);
        script.seconds = 150;
        int status =
            hvtest::WaitExit(hvtest::StartChild([script] { return hvtest::RunGuiScript(script); }), 200s);
        foreman_.Stop();
        return status;
    }

    /* storeMessages - a local probe stores each text */
    void storeMessages(const std::vector<std::string>& texts) {
        int status = avptest::RunProbe("Message probe", [texts] {
            for (const std::string& t : texts) {
                HvOpMsgReqO* request = nullptr;
                ObjCreate(&request, HvOpMsgReqO, HV_OP_MSG_REQ_MAGIC, HV_OP_MSG_REQ_FORMAT,
                          MemGetDefaultPoolId());
                request->text = StrDuplicateIntoPool(t.c_str(), MemGetDefaultPoolId());
                MsgSendObject(MsgAuditorAddress(), AUD_OPERATOR_MSG_REQ_MSG, request);
                ObjRelease(&request);
            }
            return 0;
        });
        ASSERT_EQ(status, 0);
        ASSERT_TRUE(hvtest::WaitFor([&] { return storedCount() >= stored_ + texts.size(); }, 30s));
        stored_ += texts.size();
    }

    /* storedCount - the messages the auditor traced as stored */
    size_t storedCount() const {
        std::string t = traces();
        std::regex stored("Operator message [0-9]+ stored");
        return size_t(
            std::distance(std::sregex_iterator(t.begin(), t.end(), stored), std::sregex_iterator()));
    }

    std::string traces() const { return hvtest::TraceTextIn(machine_->home.path(), "hvavp"); }
    std::string reply(const std::string& tag, int n) const { return viewReply(machine_->home.file(tag), n); }
    std::vector<std::string> replyTypes(const std::string& tag) const {
        return avptest::ReplyTypes(machine_->home.file(tag + ".notes"));
    }
    std::string textOf(const std::string& tag, int n) const {
        return avptest::TextReply(machine_->home.file(tag + ".notes"), n);
    }

    std::unique_ptr<hvtest::Machine> machine_;
    hvtest::GuiForeman foreman_;
    size_t stored_ = 0;
};

const std::string kColumns = "[Flag/10/1/8 Message/40/1/1 Time/25/3/4]";

TEST_F(OpMsgsGui, AnOperatorSeesFlagsAcknowledgesAndDeletesMessages) {
    /* A notification script that is missing becomes a message of the notification plug-in. */
    int raiser = avptest::RunProbe("Raiser", [] {
        return AudConnect(SysLocalMachineName()) && AudRaiseEventWithMsg("Disk Full", "Media", "only 1% left")
                   ? 0
                   : 1;
    });
    ASSERT_EQ(raiser, 0);
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return traces().find("Operator message 1 stored") != std::string::npos; }, 60s))
        << traces();
    storeMessages({"tape stuck in drive 2", "library door open"});
    ASSERT_TRUE(hvtest::WaitFor(
        [&] { return traces().find("Operator message 3 stored") != std::string::npos; }, 30s));

    using Step = hvtest::GuiScriptStep;
    ASSERT_EQ(gui("admin", "admin",
                  {
                      Step(PLUGIN_DO_ACTION_MSG, view()),                          /* 1 */
                      Step(PLUGIN_DO_ACTION_MSG, view(-1, true)),                  /* 2 */
                      Step(PLUGIN_DO_ACTION_MSG, view(0)),                         /* 3 */
                      Step(PLUGIN_DO_ACTION_MSG, on(23, "tape stuck in drive 2")), /* 4 */
                      Step(PLUGIN_DO_ACTION_MSG, view(3)),                         /* 5 */
                      Step(PLUGIN_DO_ACTION_MSG, on(24, "tape stuck in drive 2")), /* 6 */
                      Step(PLUGIN_DO_ACTION_MSG, view(4)),                         /* 7 */
                      Step(PLUGIN_DO_ACTION_MSG, on(25, "library door open")),     /* 8 */
                      Step(PLUGIN_DO_ACTION_MSG, view(5)),                         /* 9 */
                      Step(PLUGIN_DO_ACTION_MSG, on(26, "tape stuck in drive 2")), /* 10 */
                      Step(PLUGIN_DO_ACTION_MSG, view(6)),                         /* 11 */
                      Step(PLUGIN_DO_ACTION_MSG, plain(28)),                       /* 12 */
                      Step(PLUGIN_DO_ACTION_MSG, view(7)),                         /* 13 */
                  }),
              0)
        << hvtest::ReadFile(machine_->home.file("admin.notes"));
    EXPECT_EQ(replyTypes("admin"), std::vector<std::string>(13, "1706"));
    std::string script = reply("admin", 1);
    EXPECT_EQ(script.substr(0, script.find("]: ") + 2), "action 3 counter 3 " + kColumns + ":");
    /* newest first; the first one is the plug-in's */
    EXPECT_NE(
        script.find(" 1051008 |library door open|t 2 bold 1051008 |tape stuck in drive 2|t 2 bold 1051008 |"),
        std::string::npos)
        << script;
    EXPECT_NE(script.find("none.sh"), std::string::npos)
        << "the missing script's message names it: " << script;
    EXPECT_EQ(reply("admin", 2), "action 0 counter 3 no tree");
    EXPECT_EQ(reply("admin", 3).substr(0, 18), "action 3 counter 3") << "a counter of 0 is not the store's";
    EXPECT_EQ(reply("admin", 4), "action 0 counter none no tree");
    EXPECT_NE(reply("admin", 5)
                  .find("counter 4 " + kColumns +
                        ": 1051008 |library door open|t 2 bold 1051010 *|tape "
                        "stuck in drive 2|t 3 bold"),
              std::string::npos)
        << reply("admin", 5);
    EXPECT_NE(reply("admin", 7)
                  .find("counter 5 " + kColumns +
                        ": 1051008 |library door open|t 2 bold 1051008 |tape "
                        "stuck in drive 2|t 2 bold"),
              std::string::npos)
        << reply("admin", 7);
    std::string acknowledged = reply("admin", 9);
    EXPECT_NE(
        acknowledged.find("counter 6 " + kColumns + ": 1051008 |tape stuck in drive 2|t 2 bold 1051008 |"),
        std::string::npos)
        << acknowledged;
    const std::string historic = " 1051009 |library door open|t 1";
    EXPECT_TRUE(acknowledged.size() > historic.size() &&
                acknowledged.compare(acknowledged.size() - historic.size(), historic.size(), historic) == 0)
        << "the acknowledged message is last, historic and not bold: " << acknowledged;
    EXPECT_EQ(reply("admin", 11).find("tape stuck"), std::string::npos) << reply("admin", 11);
    EXPECT_EQ(reply("admin", 13), "action 3 counter 8 " + kColumns + ":");
}

TEST_F(OpMsgsGui, WithoutTheManagePrivilegeEveryActionIsRefusedAndTheStoreIsUnchanged) {
    storeMessages({"tape stuck in drive 2"});
    const std::string before = hvtest::ReadFile(machine_->home.file("messages/messages"));
    using Step = hvtest::GuiScriptStep;
    ASSERT_EQ(gui("ops", "ops",
                  {
                      Step(PLUGIN_DO_ACTION_MSG, view()),
                      Step(PLUGIN_DO_ACTION_MSG, on(23, "tape stuck in drive 2")),
                      Step(PLUGIN_DO_ACTION_MSG, plain(24)),
                      Step(PLUGIN_DO_ACTION_MSG, plain(25)),
                      Step(PLUGIN_DO_ACTION_MSG, plain(26)),
                      Step(PLUGIN_DO_ACTION_MSG, plain(28)),
                      Step(PLUGIN_DO_ACTION_MSG, view(1)),
                  }),
              0);
    EXPECT_EQ(replyTypes("ops"),
              (std::vector<std::string>{"1706", "1715", "1715", "1715", "1715", "1715", "1706"}));
    EXPECT_EQ(reply("ops", 1).substr(0, 18), "action 3 counter 1") << "viewing needs no privilege";
    const char* refusals[] = {"flag", "unflag", "acknowledge", "delete", "delete all"};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(textOf("ops", k + 2), std::string("Cannot ") + refusals[k] +
                                            (k == 4 ? " operator messages" : " operator message") +
                                            ": privilege not granted");
    EXPECT_EQ(reply("ops", 7), "action 0 counter 1 no tree");
    EXPECT_EQ(hvtest::ReadFile(machine_->home.file("messages/messages")), before);
}

TEST_F(OpMsgsGui, DebugColumnsAreReadAtTheFirstViewAfterAStart) {
    storeMessages({"tape stuck in drive 2"});
    using Step = hvtest::GuiScriptStep;
    ASSERT_EQ(gui("admin", "first", {Step(PLUGIN_DO_ACTION_MSG, view())}), 0);
    machine_->home.write("config/audit.cfg", "[OpMessages]\nDebug Columns=true\n");
    ASSERT_EQ(gui("admin", "second", {Step(PLUGIN_DO_ACTION_MSG, view())}), 0);
    EXPECT_EQ(reply("second", 1), reply("first", 1)) << "the key is read once";
    ASSERT_TRUE(machine_->Shutdown());
    ASSERT_TRUE(start()) << traces();
    ASSERT_EQ(gui("admin", "third", {Step(PLUGIN_DO_ACTION_MSG, view())}), 0);
    EXPECT_EQ(reply("third", 1),
              "action 3 counter 0 [Flag/10/1/8 Message/40/1/1 Time/25/3/4 ID/5/2/0 status/5/1/0]: 1051008 "
              "|tape stuck in drive 2|t|1|Pending 2 bold");
}

} // namespace
