/* The GUI's requests through the real foreman and GUI proxy to a plug-in of a running machine:
   hvguiforeman starts the requests' check program as its GUI, the process manager starts the
   proxy and, for the proxy, a test plug-in (this program in a role) that notes what reaches
   it and answers by the message type it got. The check program's printout, the foreman's log
   and the plug-in's notes judge it. Each test runs in a process of its own (as ctest runs
   them). */
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "core/msgchannel.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/timeout.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/fman.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"

namespace {

using namespace std::chrono_literals;

/* What the GUI asks, and so how the plug-in answers: */
constexpr int32_t kFinal = 1706;    /* a plug-in reply that is none of the intermediate ones */
constexpr int32_t kProgress = 1610; /* answered by one progress, then the plug-in waits */
constexpr int32_t kBoth = 1611;     /* answered by a progress and the final reply */
constexpr int32_t kMore = 1650;     /* a continue: noted only */

std::string home() {
    const char* h = getenv("HVHOME");
    return h != nullptr ? h : ".";
}

void note(const std::string& line) {
    hvtest::AppendLine(home() + "/plugin.rec", line);
}

void answer(MsgAddressO* channel, int32_t type) {
    MsgSendObject(channel, type, nullptr);
}

/* runPlugin - the plug-in behind the proxy: notes its start and whether the GUI's version
 * came first in its request's extensions, then serves its channel */
int runPlugin(const std::string& id) {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_NEW_STYLE_TASKS, 1, PROC_TAG_WAITS_FOR_TASK, 1,
                            PROC_TAG_ID_TEXT, id.c_str(), PROC_TAG_TITLE, "Test Plugin", PROC_TAG_TRACE_FILE,
                            "guitestplugin.log", PROC_TAG_END))
        return 10;
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 120, 0);
    MsgMessageO* task = nullptr;
    if (!MsgWaitMessageWithTimeout(&task, nullptr, PMGR_TASK_MSG, limit) || task == nullptr ||
        !ObjCheckType(task->body, PMGR_TASK_EXT_MAGIC))
        return 11;
    auto* ext = static_cast<PmgrTaskExtO*>(task->body);
    note("start " + std::to_string(getpid()));
    void* request = nullptr;
    bool versionFirst = false;
    if (ObjCheckType(ext->taskData, LIST_MAGIC) &&
        ListGetExtensionItem(&request, static_cast<ListO*>(ext->taskData), FMAN_REQUEST_PLUGIN_MAGIC) &&
        ObjCheckType(request, FMAN_REQUEST_PLUGIN_MAGIC)) {
        void* object = static_cast<FmanRequestPluginO*>(request)->object;
        auto* extensions = ObjCheckType(object, LIST_MAGIC) ? static_cast<ListO*>(object) : nullptr;
        versionFirst = extensions != nullptr && extensions->first != nullptr &&
                       ObjCheckType(extensions->first->item, GUI_VERSION_MAGIC);
    }
    if (request != nullptr)
        ObjRelease(&request);
    note(versionFirst ? "version first" : "version none");
    MsgAddressO* channel = nullptr;
    if (!MsgChannelOpenInternal(&channel, ext->requester, ext->taskData, nullptr, 1, 1, 0) ||
        channel == nullptr)
        return 12;
    auto end = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < end) {
        MsgMessageO* m = nullptr;
        if (!MsgWaitReceive(&m, limit) || m == nullptr)
            continue;
        int32_t type = m->type;
        ObjRelease(&m);
        if (type == MSG_CHANNEL_DOWN_MSG)
            break;
        note("got " + std::to_string(type));
        if (type == kProgress) {
            answer(channel, PLUGIN_PROGRESS_MSG);
        } else if (type == kBoth) {
            answer(channel, PLUGIN_PROGRESS_MSG);
            answer(channel, kFinal);
        } else if (type == PLUGIN_CANCEL_MSG) {
            /* Late words of the cancelled work, then the cancel's own reply. */
            answer(channel, PLUGIN_PROGRESS_MSG);
            answer(channel, kFinal);
            answer(channel, PLUGIN_CANCEL_REPLY_MSG);
        } else if (type >= 1600 && type < 1650) {
            answer(channel, kFinal);
        }
    }
    ProcCleanup(0);
    return 0;
}

struct RoleHook {
    RoleHook() {
        hvtest::Role role = hvtest::PlayedRole();
        if (role.name == "guitestplugin")
            _exit(runPlugin(role.id));
    }
};
RoleHook gRoleHook;

class ComsProxy : public ::testing::Test {
protected:
    /* start - the machine, then the foreman with the check program as its GUI; hold names
     * the file whose absence keeps the foreman's messages to the GUI back */
    void start(bool hold = false) {
        hvtest::MachineOptions options;
        options.programs = hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) +
                           hvtest::ProgramStanza("GUI Proxy", hvtest::BuiltProgram("hvguiproxy")) +
                           hvtest::ProgramStanza("Test Plugin", "bin/guitestplugin.sh");
        options.procmgr = hvtest::StartOfDayStanza("Auditor", 1, true);
        options.roles = {"guitestplugin"};
        machine_ = std::make_unique<hvtest::Machine>(options);
        mkdir(machine_->home.file("db").c_str(), 0755);
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
        std::string script = machine_->home.file("script");
        ASSERT_EQ(mkfifo(script.c_str(), 0600), 0);
        /* Read and write, so the check program's open finds a writer and never sees the end. */
        scriptFd_ = open(script.c_str(), O_RDWR);
        ASSERT_GE(scriptFd_, 0);
        out_ = machine_->home.file("gui.out");
        foremanOut_ = machine_->home.file("foreman.out");
        release_ = machine_->home.file("release");
        if (hold)
            setenv("HVFMAN_HOLD", release_.c_str(), 1);
        foremanPid_ = hvtest::StartProgram(hvtest::BuiltProgram("hvguiforeman"),
                                           {"--gui", hvtest::BuiltProgram("hvguicomscheck"), script, out_},
                                           foremanOut_);
        unsetenv("HVFMAN_HOLD");
        ASSERT_GT(foremanPid_, 0);
        ASSERT_TRUE(Printed("ready")) << hvtest::ReadFile(foremanOut_);
    }

    void TearDown() override {
        if (foremanPid_ > 0) {
            /* The check program ends with its foreman. */
            kill(foremanPid_, SIGTERM);
            hvtest::WaitExit(foremanPid_, 20s);
        }
        if (HasFailure() && machine_ != nullptr)
            ADD_FAILURE() << "foreman:\n"
                          << hvtest::ReadFile(foremanOut_) << "GUI:\n"
                          << hvtest::ReadFile(out_) << "plug-in:\n"
                          << hvtest::ReadFile(machine_->home.file("plugin.rec")) << "proxy:\n"
                          << hvtest::TraceTextIn(machine_->home.path(), "hvguiproxy");
        if (scriptFd_ >= 0)
            close(scriptFd_);
    }

    void Script(const std::string& line) {
        std::string text = line + "\n";
        ASSERT_EQ(write(scriptFd_, text.data(), text.size()), ssize_t(text.size()));
    }
    std::vector<std::string> Gui(const std::string& prefix) const {
        return hvtest::LinesStartingWith(out_, prefix);
    }
    bool Printed(const std::string& line, size_t times = 1) const {
        return hvtest::WaitFor([&] { return Gui(line).size() >= times; }, 60s);
    }
    std::vector<std::string> Foreman(const std::string& prefix) const {
        return hvtest::LinesStartingWith(foremanOut_, prefix);
    }
    std::vector<std::string> Plugin(const std::string& prefix) const {
        return hvtest::LinesStartingWith(machine_->home.file("plugin.rec"), prefix);
    }
    bool PluginGot(int32_t type) const {
        return hvtest::WaitFor([&] { return !Plugin("got " + std::to_string(type)).empty(); }, 60s);
    }

    std::unique_ptr<hvtest::Machine> machine_;
    std::string out_, foremanOut_, release_;
    int foremanPid_ = -1, scriptFd_ = -1;
    const std::string request1801_ = "gui> " + std::to_string(FMAN_REQUEST_PLUGIN_MSG) + " ";
};

} // namespace

TEST_F(ComsProxy, TwoRequestsInARowAskTheForemanOnceAndShareTheJobButInterfaceNineNever) {
    start();
    Script("send testhost testhost Test_Plugin 1 1601");
    ASSERT_TRUE(Printed("reply 1 1706"));
    /* The browse interface's request reached the plug-in with the GUI's version first. */
    EXPECT_EQ(Plugin("version "), std::vector<std::string>{"version first"});

    Script("send testhost testhost Test_Plugin 1 1602");
    ASSERT_TRUE(Printed("reply 1 1706", 2));
    EXPECT_EQ(Gui("job "), (std::vector<std::string>{"job 1", "job 1"}));
    EXPECT_EQ(Foreman(request1801_).size(), 1u) << "the foreman was asked again";
    EXPECT_EQ(Plugin("start ").size(), 1u);
    EXPECT_EQ(Plugin("got 16"), (std::vector<std::string>{"got 1601", "got 1602"}));

    /* The progress interface asks the foreman anew although a connection lingers. */
    Script("send testhost testhost Test_Plugin 9 1603");
    ASSERT_TRUE(Printed("reply 2 1706"));
    EXPECT_EQ(Gui("job ").back(), "job 2");
    EXPECT_EQ(Foreman(request1801_).size(), 2u);
    EXPECT_EQ(Plugin("start ").size(), 2u);
    EXPECT_EQ(Plugin("version ").back(), "version none");
}

TEST_F(ComsProxy, ACancelBeforeTheForemanAnswersIsServedNormally) {
    start(true);
    Script("send testhost testhost Test_Plugin 1 1611");
    ASSERT_TRUE(Printed("job 1"));
    /* The proxy listens, and the foreman keeps the word of it back until the cancel is in. */
    ASSERT_TRUE(hvtest::WaitFor(
        [&] { return !Foreman("held " + std::to_string(FMAN_PLUGIN_LISTENING_MSG) + " ").empty(); }, 60s));
    Script("cancel 1");
    ASSERT_TRUE(Printed("done", 2));
    EXPECT_TRUE(Plugin("got ").empty());
    hvtest::WriteFile(release_, "");
    ASSERT_TRUE(Printed("reply 1 1706"));
    EXPECT_EQ(Gui("reply "), (std::vector<std::string>{"reply 1 1705", "reply 1 1706"}));
    EXPECT_TRUE(Plugin("got " + std::to_string(PLUGIN_CANCEL_MSG)).empty()) << "the cancel went out";
}

TEST_F(ComsProxy, AfterACancelProgressReachesNoCallbackAndTheCancelReplyTheCancelCallback) {
    start();
    Script("send testhost testhost Test_Plugin 1 1610");
    ASSERT_TRUE(Printed("reply 1 1705"));
    Script("continue 1 1650");
    ASSERT_TRUE(Printed("continued 1"));
    ASSERT_TRUE(PluginGot(kMore));
    Script("cancel 1");
    ASSERT_TRUE(PluginGot(PLUGIN_CANCEL_MSG));
    ASSERT_TRUE(Printed("cancel-reply 1"));
    /* The progress and the final reply the plug-in sent after the cancel reached nothing. */
    EXPECT_EQ(Gui("reply "), std::vector<std::string>{"reply 1 1705"});
    Script("count");
    EXPECT_TRUE(Printed("jobs 0 connections 1"));
}

TEST_F(ComsProxy, APrivilegeCheckIsGrantedAtOnceForALegacyServerAndAskedOfTheAuditorOtherwise) {
    start();
    machine_->home.write("config/gui.cfg", "[Servers]\nNames=testhost\nLegacy Servers=oldhost\n");
    Script("privilege oldhost Backup");
    ASSERT_TRUE(Printed("privilege 1 1 Backup"));
    EXPECT_TRUE(Foreman(request1801_).empty()) << "a legacy server's check was sent";

    /* The check program holds no logon, so the auditor refuses it whatever the privilege. */
    Script("privilege testhost Backup");
    ASSERT_TRUE(Printed("privilege 2 ")) << hvtest::TraceTextIn(machine_->home.path(), "hvavp");
    EXPECT_EQ(Gui("privilege 2 "), std::vector<std::string>{"privilege 2 0 Backup"});
    EXPECT_EQ(Foreman(request1801_).size(), 1u);
}
