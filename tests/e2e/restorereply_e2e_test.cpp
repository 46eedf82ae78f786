// The restore screen's first open on a server set up by the defaults, in the real GUI on an Xvfb
// of the case's own, when a plug-in connection the screen's requests reuse was left holding a
// reply of its last request: the server's "Core Plugin" is a stand-in (this program in a role)
// that answers the logon's table check with the check's reply and, right behind it, the client
// list reply (CORE_PLG_CLIENT_LIST_MSG, 2137) of no request, as a plug-in does that answers after
// its job ended. The restore screen's target client tree asks that plug-in next, on the same
// connection: the screen settles with no message box ("Warning Unknown message Id 2137" was one)
// and the stand-in's answer to the tree request reaches the screen, as the GUI's trace says.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/timeout.h"
#include "guibench.h"
#include "guibenchsteps.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/coreplg.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"
#include "operatorroad.h"
#include "plugin/plggui.h"
#include "plugin/plgloop.h"
#include "plugin/plgpit.h"

namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::vector<std::string>>;

constexpr char kRole[] = "restorereplyplugin";

void Note(const std::string& line) {
    const char* home = getenv("HVHOME");
    hvtest::AppendLine(std::string(home != nullptr ? home : ".") + "/plugin.rec", line);
}

void Send(MsgAddressO* gui, int32_t type, void* body) {
    MsgSendObject(gui, type, body);
    Note("sent " + std::to_string(type));
}

/* Serve - the stand-in's answers on its GUI channel until the channel goes */
void Serve(MsgAddressO* gui) {
    for (;;) {
        MsgMessageO* m = nullptr;
        if (MsgWaitReceive(&m, nullptr) != 1 || m == nullptr)
            continue;
        const int32_t type = m->type;
        void* body = m->body;
        Note("got " + std::to_string(type));
        if (type == MSG_CHANNEL_DOWN_MSG) {
            ObjRelease(&m);
            return;
        }
        if (type == CORE_PLG_GET_OEM_SPLASH_INFO_MSG) {
            CoreOemSplashInfoO* info = nullptr;
            if (ObjCreate(&info, CoreOemSplashInfoO, CORE_OEM_SPLASH_INFO_MAGIC, CORE_OEM_SPLASH_INFO_FORMAT,
                          MemGetDefaultPoolId())) {
                info->file = ObjStringNew("");
                info->linger = 0;
                Send(gui, CORE_PLG_GET_OEM_SPLASH_INFO_REPLY_MSG, info);
                ObjRelease(&info);
            }
        } else if (type == CORE_PLG_VALIDATE_PIT_MSG) {
            if (ObjCheckType(body, CORE_PLG_VALIDATE_PIT_MAGIC))
                PlgCheckPitVersion(gui, static_cast<CorePlgValidatePitO*>(body)->version, nullptr);
            Send(gui, CORE_PLG_VALIDATED_PIT_MSG, nullptr);
            /* one reply too many, right behind the final one */
            ListO* clients = ListNewFromPool(0, MemGetDefaultPoolId());
            Send(gui, CORE_PLG_CLIENT_LIST_MSG, clients);
            ObjRelease(&clients);
        } else if (type == CORE_PLG_GET_CLIENT_LIST_MSG) {
            ListO* clients = ListNewFromPool(0, MemGetDefaultPoolId());
            Send(gui, CORE_PLG_CLIENT_LIST_MSG, clients);
            ObjRelease(&clients);
        } else if (type == PLUGIN_DO_ACTION_MSG) {
            /* a tree's top: nothing to add */
            PluginUpdateTreeO* update = nullptr;
            if (ObjCreate(&update, PluginUpdateTreeO, PLUGIN_UPDATE_TREE_MAGIC, PLUGIN_UPDATE_TREE_FORMAT,
                          MemGetDefaultPoolId())) {
                update->action = 0;
                Send(gui, PLUGIN_UPDATE_TREE_MSG, update);
                ObjRelease(&update);
            }
        } else if (type == PLUGIN_CANCEL_MSG) {
            Send(gui, PLUGIN_CANCEL_REPLY_MSG, nullptr);
        }
        ObjRelease(&m);
    }
}

/* RunStandIn - one task of the stand-in "Core Plugin" */
int RunStandIn(const std::string& id) {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_NEW_STYLE_TASKS, 1, PROC_TAG_WAITS_FOR_TASK, 1,
                            PROC_TAG_ID_TEXT, id.c_str(), PROC_TAG_TITLE, "Core Plugin Stand-in",
                            PROC_TAG_END))
        return 10;
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 120, 0);
    MsgMessageO* task = nullptr;
    if (!MsgWaitMessageWithTimeout(&task, nullptr, PMGR_TASK_MSG, limit) || task == nullptr ||
        !ObjCheckType(task->body, PMGR_TASK_EXT_MAGIC))
        return 11;
    MsgAddressO* gui = nullptr;
    if (!PlgConnectToGuiInternal(&gui, task->body, 1, 1) || gui == nullptr)
        return 12;
    Note("task " + std::to_string(static_cast<PmgrTaskExtO*>(task->body)->interfaceType));
    Serve(gui);
    ProcCleanup(0);
    return 0;
}

struct RoleHook {
    RoleHook() {
        hvtest::Role role = hvtest::PlayedRole();
        if (role.name == kRole)
            _exit(RunStandIn(role.id));
    }
};
RoleHook gRoleHook;

std::string Field(const std::vector<std::string>& fields, const std::string& name) {
    for (size_t i = 10; i < fields.size(); i++)
        if (fields[i].rfind(name + "=", 0) == 0)
            return fields[i].substr(name.size() + 1);
    return "";
}

/* Boxes - the message boxes on show, with their texts */
std::string Boxes(const Lines& lines) {
    std::string boxes;
    for (const std::vector<std::string>& f : lines)
        if (f[1] == "XmMessageBox" && f[3] == "viewable")
            boxes += f[0] + " " + Field(f, "label") + "\n";
    return boxes;
}

/* Restore - the restore shell's line of a dump, or null */
const std::vector<std::string>* Restore(const Lines& lines) {
    for (const std::vector<std::string>& f : lines) {
        const size_t dot = f[0].find('.');
        if (dot != std::string::npos && f[0].substr(dot) == ".RS_restoreShell")
            return &f;
    }
    return nullptr;
}

class RestoreReply : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::GuiBenchOptions options;
        options.servers = {"testhost"};
        options.roles = {kRole};
        setenv("HVTRACELEVEL", "LIBVERBOSE", 1);
        bench_ = std::make_unique<hvtest::GuiBench>(options);
        ASSERT_NE(operatorroad::ServerDefaults(bench_->machine()), "")
            << "scripts/machine-defaults.sh failed";
        /* the defaults name the core plug-in; the case's stand-in takes its place */
        const std::string programs = bench_->machine().home.file("config/programs.cfg");
        std::string text = hvtest::ReadFile(programs);
        const std::string was = text;
        text = std::regex_replace(text, std::regex("\\[Core Plugin\\]\nunix=[^\n]*"),
                                  std::string("[Core Plugin]\nunix=bin/") + kRole + ".sh");
        ASSERT_NE(text, was) << "no [Core Plugin] in programs.cfg";
        bench_->machine().home.write("config/programs.cfg", text);
        ASSERT_TRUE(bench_->Start());
    }
    void TearDown() override {
        unsetenv("HVTRACELEVEL");
        if (bench_ && HasFailure())
            bench_->x().Screenshot("restorereply-failed");
    }
    std::string GuiTrace() const {
        return hvtest::TraceTextIn(bench_->machine().home.path(), "hvguidisplay");
    }
    std::string Notes() const { return hvtest::ReadFile(bench_->machine().home.file("plugin.rec")); }

    std::unique_ptr<hvtest::GuiBench> bench_;
};

} // namespace

TEST_F(RestoreReply, TheRestoreScreensFirstOpenIsNotAnsweredWithAReplyLeftOnItsConnection) {
    ASSERT_TRUE(hvtest::LogOnThroughDialog(*bench_, "admin", "")) << GuiTrace();
    std::string main;
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return !(main = hvtest::MainWindowId(*bench_, "Halvoren Logon")).empty(); }));
    ASSERT_TRUE(hvtest::MainWindowUnbusied(*bench_, 30s)) << GuiTrace();
    /* the check's reply and the one too many went out together */
    ASSERT_TRUE(hvtest::WaitFor([&] {
        const std::string notes = Notes();
        return notes.find("sent " + std::to_string(CORE_PLG_VALIDATED_PIT_MSG) + "\nsent " +
                          std::to_string(CORE_PLG_CLIENT_LIST_MSG) + "\n") != std::string::npos;
    })) << Notes();

    ASSERT_TRUE(hvtest::Xdo(*bench_, {"key", "--window", main, "r"}));
    /* The screen's target client tree asks the stand-in for its top on the lingering
       connection of the table check; the stand-in's answer is the screen's tree update. */
    const std::string asked = "got " + std::to_string(PLUGIN_DO_ACTION_MSG) + "\nsent " +
                              std::to_string(PLUGIN_UPDATE_TREE_MSG) + "\n";
    ASSERT_TRUE(hvtest::WaitFor([&] { return Notes().find(asked) != std::string::npos; }, 60s)) << Notes();
    /* Both trees' requests (the media manager's selection tree, the stand-in's target clients)
       have ended, whatever answered them. */
    std::string since;
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            const std::string trace = GuiTrace();
            const size_t open = trace.find("GuiOpenRestoreScreen");
            since = open == std::string::npos ? "" : trace.substr(open);
            size_t ended = 0;
            for (size_t at = since.find("(1701) from list"); at != std::string::npos;
                 at = since.find("(1701) from list", at + 1))
                ended++;
            return ended >= 2;
        },
        60s))
        << GuiTrace().substr(GuiTrace().size() > 6000 ? GuiTrace().size() - 6000 : 0);
    const size_t delivered = since.find("Got a CORE_PLG_CLIENT_LIST_MSG message from plugin");
    EXPECT_EQ(delivered, std::string::npos)
        << "the reply left on the connection answered the restore screen:\n"
        << since.substr(delivered > 1500 ? delivered - 1500 : 0, 2000);
    /* the screen given back with no box over it, or the box */
    Lines lines;
    ASSERT_TRUE(hvtest::WaitFor([&] {
        lines = bench_->TakeAll();
        const std::vector<std::string>* top = Restore(lines);
        return !Boxes(lines).empty() || (top != nullptr && (*top)[3] == "viewable" && (*top)[4] == "1");
    }));
    EXPECT_EQ(Boxes(lines), "");
    const std::string trace = GuiTrace();
    EXPECT_NE(trace.find("Dropped a message of a lingering connection"), std::string::npos);
}
