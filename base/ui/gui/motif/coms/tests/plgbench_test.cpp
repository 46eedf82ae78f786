/* Plug-in screens and progress windows of hvguidisplay itself, started by its foreman on the GUI
   bench: the server's "Core Plugin" is a test plug-in (this program in a role) that answers the
   GUI's first request, the splash request of its start-up, as the case's knob file says, and
   notes what reaches it. A screen 2000 pixels high shows 768 high in a scrolled window; the
   window manager's close of a modal screen reaches the plug-in as 1711 with its first field 1
   and the screen's user data as its tree's cookie;
   Cancel of a progress window without details sends 1703, and the plug-in's 1704 ends the job;
   a stanza screen's OK sends the typed value back in the stanza list and the plug-in's close
   takes the screen down.
   Judged by xwininfo, the GUI's widget dump, python3-xlib's close, the plug-in's notes and the
   GUI's trace. Each test runs in a process of its own (as ctest runs them). */
#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "checkkit.h"
#include "core/msgbase.h"
#include "core/msgchannel.h"
#include "core/msgconnect.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "avptest.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/stnzfile.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "guibench.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"
#include "plugin/plggui.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"

namespace {

using namespace std::chrono_literals;

const char kAdminPassword[] = "abcd";

std::string home() {
    const char* h = getenv("HVHOME");
    return h != nullptr ? h : ".";
}

void note(const std::string& line) {
    hvtest::AppendLine(home() + "/plugin.rec", line);
}

/* Screen - a screen of that many labels, one under another */
PlgScreenO* Screen(int labels) {
    PlgScreenO* screen = nullptr;
    if (!PlgCreateScreen(&screen, PLG_SCREEN_DISPLAY))
        return nullptr;
    PlgSetScreenTitle(screen, "Plugin Question");
    for (int n = labels; n > 0; n--) {
        int32_t id = -1;
        PlgCreateLabel(screen, &id, 0, ("Line " + std::to_string(n)).c_str());
    }
    return screen;
}

/* Act - the plug-in's answer to the GUI's request, by the knob */
void Act(MsgAddressO* channel, const std::string& knob) {
    if (knob == "tall" || knob == "modal") {
        PlgScreenO* screen = Screen(knob == "tall" ? 100 : 3);
        PlgSetUserData(screen, ObjStringNew("question 7"));
        MsgSendObject(channel, PLUGIN_DISPLAY_SCREEN_MSG, screen);
        ObjRelease(&screen);
    } else if (knob == "stanza") {
        PluginStanzaScreenO* screen = nullptr;
        if (ObjCreate(&screen, PluginStanzaScreenO, PLUGIN_STANZA_SCREEN_MAGIC, PLUGIN_STANZA_SCREEN_FORMAT,
                      MemGetDefaultPoolId()) &&
            StnzLoadStanzaListFromFile(&screen->stanzas, (home() + "/options.cfg").c_str()) == 1) {
            screen->title = StrDuplicateIntoPool("Configure", MemGetDefaultPoolId());
            screen->value = 2;
            MsgSendObject(channel, PLUGIN_STANZA_SCREEN_MSG, screen);
        }
        if (screen != nullptr)
            ObjRelease(&screen);
    } else if (knob == "progress") {
        ObjStringO* text = ObjStringNew("Copying files");
        MsgSendObject(channel, PLUGIN_PROGRESS_MSG, text);
        ObjRelease(&text);
    }
    note("answered " + knob);
}

/* runPlugin - the core plug-in's stand-in behind the proxy */
int runPlugin(const std::string& id) {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_NEW_STYLE_TASKS, 1, PROC_TAG_WAITS_FOR_TASK, 1,
                            PROC_TAG_ID_TEXT, id.c_str(), PROC_TAG_TITLE, "Screen Plugin",
                            PROC_TAG_TRACE_FILE, "guiscreenplugin.log", PROC_TAG_END))
        return 10;
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 120, 0);
    MsgMessageO* task = nullptr;
    if (!MsgWaitMessageWithTimeout(&task, nullptr, PMGR_TASK_MSG, limit) || task == nullptr ||
        !ObjCheckType(task->body, PMGR_TASK_EXT_MAGIC))
        return 11;
    auto* ext = static_cast<PmgrTaskExtO*>(task->body);
    MsgAddressO* channel = nullptr;
    if (!MsgChannelOpenInternal(&channel, ext->requester, ext->taskData, nullptr, 1, 1, 0) ||
        channel == nullptr)
        return 12;
    std::istringstream knobs(hvtest::ReadFile(home() + "/plugin.knob"));
    std::string knob;
    knobs >> knob;
    auto end = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < end) {
        MsgMessageO* m = nullptr;
        if (!MsgWaitReceive(&m, limit) || m == nullptr)
            continue;
        int32_t type = m->type;
        std::string line = "got " + std::to_string(type);
        if (ObjCheckType(m->body, PLUGIN_SCREEN_CALLBACK_MAGIC)) {
            auto* callback = static_cast<PluginScreenCallbackO*>(m->body);
            line += " closed " + std::to_string(callback->closed);
            /* The screen's user data, which the plug-in finds its screen by. */
            void* cookie = callback->tree != nullptr ? callback->tree->cookie : nullptr;
            line += " cookie " + std::string(ObjCheckType(cookie, OBJ_STRING_MAGIC)
                                                 ? static_cast<ObjStringO*>(cookie)->text
                                                 : "none");
        }
        if (ObjCheckType(m->body, PLUGIN_STANZA_SCREEN_CALLBACK_MAGIC)) {
            auto* answer = static_cast<PluginStanzaScreenCallbackO*>(m->body);
            line += " closed " + std::to_string(answer->closed) + " answer " + std::to_string(answer->answer);
            if (answer->stanzas != nullptr)
                StnzSaveStanzaListToFile(answer->stanzas, (home() + "/answer.cfg").c_str());
        }
        ObjRelease(&m);
        if (type == MSG_CHANNEL_DOWN_MSG)
            break;
        note(line);
        if (type == CORE_PLG_GET_OEM_SPLASH_INFO_MSG) {
            Act(channel, knob);
        } else if (type == PLUGIN_STANZA_SCREEN_CALLBACK_MSG) {
            /* As a configure request ends: the screen closed, the request answered. */
            MsgSendObject(channel, PLUGIN_CLOSE_SCREEN_MSG, nullptr);
        } else if (type == CORE_PLG_VALIDATE_PIT_MSG) {
            /* The logon's check of the plug-in table: it is fresh. */
            MsgSendObject(channel, CORE_PLG_VALIDATED_PIT_MSG, nullptr);
        } else if (type == PLUGIN_CANCEL_MSG) {
            MsgSendObject(channel, PLUGIN_CANCEL_REPLY_MSG, nullptr);
            note("cancel replied");
        }
    }
    ProcCleanup(0);
    return 0;
}

struct RoleHook {
    RoleHook() {
        hvtest::Role role = hvtest::PlayedRole();
        if (role.name == "guiscreenplugin")
            _exit(runPlugin(role.id));
    }
};
RoleHook gRoleHook;

/* Started with HVTEST_PLGBENCH_SEED naming a password, this program gives the admin of
   $HVHOME's users.bin that password and ends. */
struct SeedAdmin {
    SeedAdmin() {
        const char* password = getenv("HVTEST_PLGBENCH_SEED");
        if (password == nullptr)
            return;
        if (!ContextInitialize() || !AudLoadUsers())
            _exit(20);
        std::string form = avptest::BoxForm(password, "admin");
        _exit(AudSetUserPassword(nullptr, 1, nullptr, form.c_str(), form.c_str()) ? 0 : 21);
    }
};
SeedAdmin gSeedAdmin;

class PluginBench : public ::testing::Test {
protected:
    /* Start - the bench with the test plug-in as its core plug-in, answering by the knob. Any
       answer but the splash counts as no contact: with one server the start-up ends in the
       error box of an unreachable server, with two in the logon dialog of the first, for which
       the admin gets a password. Both take the input of the GUI's other windows (a window
       manager's close still reaches them): the box for good, the dialog until the logon. */
    void Start(const std::string& knob, std::vector<std::string> servers = {"testhost"}) {
        hvtest::GuiBenchOptions options;
        options.servers = servers;
        options.files["options.cfg"] = "[Options:name]\nType=String\nValue=old\n\n";
        options.corePlugin = "bin/guiscreenplugin.sh";
        options.roles = {"guiscreenplugin"};
        options.files["plugin.knob"] = knob + "\n";
        setenv("HVTRACELEVEL", "LIBVERBOSE", 1);
        bench = std::make_unique<hvtest::GuiBench>(options);
        if (servers.size() > 1) {
            ASSERT_TRUE(
                avptest::SeedHome(bench->machine().home.path(), "HVTEST_PLGBENCH_SEED", kAdminPassword));
        }
        bool started = bench->Start();
        unsetenv("HVTRACELEVEL");
        ASSERT_TRUE(started) << Said();
        ASSERT_TRUE(hvtest::WaitFor([&] { return !Plugin("answered " + knob).empty(); }, 60s)) << Said();
    }

    void TearDown() override {
        if (HasFailure() && bench != nullptr) {
            std::string screens;
            std::istringstream trace(hvtest::TraceTextIn(bench->machine().home.path(), "hvguidisplay"));
            for (std::string line; std::getline(trace, line);)
                if (line.find("GUIUTIL") != std::string::npos ||
                    line.find("X warning") != std::string::npos ||
                    line.find(" GUI     :") != std::string::npos)
                    screens += line + "\n";
            ADD_FAILURE() << Said() << "plug-in:\n"
                          << hvtest::ReadFile(bench->machine().home.file("plugin.rec")) << "GUI's screens:\n"
                          << screens;
            bench->x().Screenshot("guiplgbench-failed");
        }
    }

    std::string Said() const {
        std::string all = "foreman:\n";
        if (bench != nullptr)
            for (const std::string& line : bench->Foreman(""))
                all += line + "\n";
        return all;
    }

    std::vector<std::string> Plugin(const std::string& prefix) const {
        return hvtest::LinesStartingWith(bench->machine().home.file("plugin.rec"), prefix);
    }

    /* Viewable - the dump line of a viewable widget whose path (below the dump's top) ends so,
       of the class given, in a dump taken now */
    checkkit::Line Viewable(const std::string& suffix, const std::string& cls = "") const {
        for (const auto& [path, fields] : bench->Take())
            if (checkkit::EndsWith(path, suffix) && fields[3] == "viewable" &&
                (cls.empty() || fields[1] == cls))
                return fields;
        return {};
    }

    /* Shown - the same, once there is one */
    checkkit::Line Shown(const std::string& suffix, const std::string& cls = "") const {
        checkkit::Line found;
        hvtest::WaitFor([&] { return !(found = Viewable(suffix, cls)).empty(); }, 30s);
        return found;
    }

    /* Screen - the plug-in screen's dialog shell (the main window, named alike, is no dialog
       and stands below the loading screen while the start-up runs) */
    checkkit::Line Screen() const { return Shown(".Halvoren", "XmDialogShell"); }

    /* Height - the window's height as xwininfo says */
    int Height(const std::string& window) const {
        std::istringstream info(bench->x().Tool("xwininfo", {"-id", window}).out);
        for (std::string line; std::getline(info, line);)
            if (line.find("Height:") != std::string::npos)
                return std::stoi(line.substr(line.find(':') + 1));
        return -1;
    }

    /* LogOn - the admin logged on through the start-up's logon dialog, raised over the other
       windows (no window manager here): the dialog goes and the main window names the user */
    bool LogOn() const {
        checkkit::Line shell = Shown(".LGN_logonShell");
        checkkit::Line user = Shown(".LGN_userTxtField");
        auto xdo = [&](std::vector<std::string> args) {
            return bench->x().Tool("xdotool", args).status == 0;
        };
        return !shell.empty() && !user.empty() && xdo({"windowraise", shell[9]}) && Click(user) &&
               xdo({"key", "End"}) && xdo({"key", "--repeat", "20", "BackSpace"}) &&
               xdo({"type", "--delay", "30", "admin"}) && xdo({"key", "Tab"}) &&
               xdo({"type", "--delay", "30", kAdminPassword}) && xdo({"key", "Return"}) &&
               hvtest::WaitFor([&] { return Viewable(".LGN_logonShell").empty(); }, 30s) &&
               hvtest::WaitFor(
                   [&] {
                       return bench->Has(bench->Take(),
                                         ".form.MN_botForm.MN_logonNameFrame.MN_logonNameLabel",
                                         "label=Logon : admin");
                   },
                   30s);
    }

    bool Gone(const std::string& window) const {
        return hvtest::WaitFor([&] { return bench->x().Tool("xwininfo", {"-id", window}).status != 0; }, 30s);
    }

    bool Click(const checkkit::Line& b) const {
        int x = std::stoi(b[5]) + std::stoi(b[7]) / 2, y = std::stoi(b[6]) + std::stoi(b[8]) / 2;
        return bench->x()
                       .Tool("xdotool", {"mousemove", "--sync", std::to_string(x), std::to_string(y)})
                       .status == 0 &&
               bench->x().Tool("xdotool", {"click", "1"}).status == 0;
    }

    std::unique_ptr<hvtest::GuiBench> bench;
};

} // namespace

TEST_F(PluginBench, APluginsScreenTallerThanTheDisplayShowsInAScrolledWindowThreeQuartersHigh) {
    Start("tall");
    checkkit::Line shell = Screen();
    ASSERT_FALSE(shell.empty()) << "no plug-in screen";
    EXPECT_EQ(Height(shell[9]), 768);
    checkkit::Line scrolled = Shown(".Halvoren.form.scrolled_win");
    EXPECT_FALSE(scrolled.empty()) << "no scrolled window";
    bench->x().Screenshot("guiplgbench-tall");
}

TEST_F(PluginBench, TheWindowManagersCloseOfAModalScreenReachesThePluginAsClosed) {
    Start("modal");
    checkkit::Line shell = Screen();
    ASSERT_FALSE(shell.empty()) << "no plug-in screen";
    ASSERT_TRUE(bench->x().WmClose(shell[9]));
    EXPECT_TRUE(Gone(shell[9])) << [&] {
        std::string all = bench->x().Tool("xwininfo", {"-id", shell[9]}).out;
        for (const auto& [path, fields] : bench->Take())
            if (fields[1] == "XmDialogShell" || path.empty())
                all += path + " " + fields[1] + " " + fields[3] + " " + fields[9] + "\n";
        return all;
    }();
    EXPECT_TRUE(hvtest::WaitFor([&] { return !Plugin("got 1711").empty(); }, 30s));
    EXPECT_EQ(Plugin("got 1711"), std::vector<std::string>{"got 1711 closed 1 cookie question 7"});
}

TEST_F(PluginBench, CancelOfAProgressWithoutDetailsCancelsTheJobWhichEndsOnTheCancelReply) {
    Start("progress", {"testhost", "otherhost"});
    checkkit::Line cancel = Shown(".PRG_progressCancelBut");
    ASSERT_FALSE(cancel.empty()) << "no progress window";
    checkkit::Line shell = Shown(".PRG_progressShell");
    ASSERT_FALSE(shell.empty());
    ASSERT_TRUE(LogOn()) << "the logon dialog stayed";
    /* No window manager: the dialog is raised by hand. */
    ASSERT_EQ(bench->x().Tool("xdotool", {"windowraise", shell[9]}).status, 0);
    bench->x().Screenshot("guiplgbench-progress");
    ASSERT_TRUE(Click(cancel));
    EXPECT_TRUE(hvtest::WaitFor([&] { return !Plugin("cancel replied").empty(); }, 30s));
    EXPECT_EQ(Plugin("got 1703").size(), 1u);
    EXPECT_TRUE(Gone(shell[9]));
    /* The GUI's own word that the job of the request (the splash's, 2160), which the plug-in
       never answers otherwise, ended: only the cancel reply can have ended it. */
    const std::string ended =
        "Remove finished job 1 (" + std::to_string(CORE_PLG_GET_OEM_SPLASH_INFO_MSG) + ")";
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            return hvtest::TraceTextIn(bench->machine().home.path(), "hvguidisplay").find(ended) !=
                   std::string::npos;
        },
        30s))
        << hvtest::TraceTextIn(bench->machine().home.path(), "hvguidisplay");
}

TEST_F(PluginBench, AStanzaScreensOkSendsTheTypedValueBackAndThePluginsCloseTakesItDown) {
    Start("stanza", {"testhost", "otherhost"});
    checkkit::Line shell = Screen();
    ASSERT_FALSE(shell.empty()) << "no stanza screen";
    EXPECT_NE(bench->x().Tool("xprop", {"-id", shell[9], "WM_NAME"}).out.find("\"Configure\""),
              std::string::npos);
    ASSERT_TRUE(LogOn()) << "the logon dialog stayed";
    ASSERT_EQ(bench->x().Tool("xdotool", {"windowraise", shell[9]}).status, 0);
    checkkit::Line field = Shown(".plgScreen.item5001.item5003", "XmTextField");
    ASSERT_FALSE(field.empty()) << "no text field for the stanza";
    ASSERT_TRUE(Click(field));
    auto xdo = [&](std::vector<std::string> args) { return bench->x().Tool("xdotool", args).status == 0; };
    ASSERT_TRUE(xdo({"key", "End", "BackSpace", "BackSpace", "BackSpace"}));
    ASSERT_TRUE(xdo({"type", "--delay", "30", "archive two"}));
    bench->x().Screenshot("guiplgbench-stanza");
    checkkit::Line ok = Shown(".item39999", "XmPushButton");
    ASSERT_FALSE(ok.empty());
    ASSERT_TRUE(Click(ok));
    EXPECT_TRUE(hvtest::WaitFor([&] { return !Plugin("got 1723").empty(); }, 30s));
    EXPECT_EQ(Plugin("got 1723"), std::vector<std::string>{"got 1723 closed 0 answer 0"});
    std::string answer = hvtest::ReadFile(bench->machine().home.file("answer.cfg"));
    EXPECT_NE(answer.find("[Options:name]\nType=String\nValue=archive two\n"), std::string::npos) << answer;
    EXPECT_TRUE(Gone(shell[9])) << "the plug-in's close left the screen";
}
