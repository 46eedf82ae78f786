// The job monitor screen of a running job, through the running programs: the real hvsched
// runs a backup job whose plug-in keeps running, its real hvjobmgr serves the screen, the
// real auditor judges the GUIs' logons and the real media manager runs as process 4.
//
// A GUI that asks and never takes the job manager's channel holds nothing up. One GUI
// ("admin", every right) asks the scheduler's progress interface for the job's status
// row; the scheduler passes the task on to the job manager, which connects back, and the GUI
// gives the channel its logon and asks for the screen (1520). A second GUI (the GUI script
// client, as "ops" without ABORT_JOB) asks the same through the GUI foreman and proxy: the job
// manager connects back to it too, it gets the same screen and no further monitor plug-in is
// started; its Abort and Stop are refused
// and the job goes on. Then admin's Abort, confirmed, goes to hvsched as 1518, comes back, and
// the job ends with the report "Backup Aborted".
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "auditor/audconnect.h"
#include "auditor/audlogon.h"
#include "core/msgchannel.h"
#include "core/msgconnect.h"
#include "core/objserial.h"
#include "core/sys.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "schedjobfixture.h"
#include "jobmgr.h"
#include "jobmgrprobe.h"
#include "logread.h"
#include "messages/msgtypes.h"
#include "monitormsgs.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "privseed.h"
#include "schedmedia.h"
#include "scheduler/schedcomplete.h"
#include "schedtaskprobe.h"
#include "guiscript.h"
#include "testplugin.h"

namespace {

using monitortest::press;
using monitortest::progressRequest;
using schedtaskprobe::note;

struct RoleHook {
    RoleHook() { hvtest::PlayJobPeerRole(); }
};
RoleHook gRoleHook;

/* The text of a push button, label or group box, or null */
const char* textOf(ScreenItemO* item) {
    if (item == nullptr)
        return nullptr;
    if (item->type == PLG_ITEM_PUSH_BUTTON)
        return static_cast<PushButtonO*>(item->typePart)->label;
    if (item->type == PLG_ITEM_LABEL)
        return static_cast<LabelO*>(item->typePart)->text;
    if (item->type == PLG_ITEM_GROUP_BOX)
        return static_cast<GroupBoxO*>(item->typePart)->label;
    return nullptr;
}

/* Every item of the screen, depth first. */
std::vector<ScreenItemO*> itemsOf(void* object) {
    std::vector<ScreenItemO*> out;
    auto* screen = static_cast<PlgScreenO*>(object);
    if (!ObjCheckType(screen, PLG_SCREEN_MAGIC) || screen->tree == nullptr)
        return out;
    std::function<void(TreeNodeO*)> walk = [&](TreeNodeO* n) {
        for (; n != nullptr; n = n->next) {
            if (ObjCheckType(n->object, SCREEN_ITEM_MAGIC))
                out.push_back(static_cast<ScreenItemO*>(n->object));
            walk(n->firstChild);
        }
    };
    walk(screen->tree->first);
    return out;
}

int32_t itemWithText(void* screen, const std::string& text) {
    for (ScreenItemO* item : itemsOf(screen))
        if (const char* t = textOf(item); t != nullptr && text == t)
            return item->id;
    return -1;
}

/* "TITLE | [item text]..." of a screen, its items in the tree's order */
std::string drawn(void* object) {
    auto* screen = static_cast<PlgScreenO*>(object);
    if (!ObjCheckType(screen, PLG_SCREEN_MAGIC))
        return "no screen";
    std::string out = screen->title != nullptr ? screen->title : "";
    out += " |";
    for (ScreenItemO* item : itemsOf(screen)) {
        const char* t = textOf(item);
        if (t != nullptr && std::string(t).find_first_not_of(' ') == std::string::npos)
            t = "_"; /* the status label's blanks */
        if (t != nullptr)
            out += std::string(" [") + t + "]";
    }
    return out;
}

/* seedStoppableJob - job 1, a backup of plug-in plugA that may be stopped, fallen due an hour
 * ago */
int seedStoppableJob() {
    std::istringstream line("1 1 Watched plugA*");
    std::string primary;
    JobRecordO* record = hvtest::BuildProbeJob(line, primary);
    if (record == nullptr)
        return 1;
    auto* phase = static_cast<PhaseDescriptionO*>(record->description->phases->first->item);
    auto* plugin = static_cast<PluginDescriptionO*>(phase->plugins->first->item);
    PlgScreenO* options = nullptr;
    int32_t id = -1;
    PlgCreateScreen(&options, PLG_SCREEN_DISPLAY);
    PlgCreateNumInputWithRange(options, &id, 0, 1, 10, 0, 4);
    PlgAddUserTag(options, id, JOB_IS_STOPPABLE);
    plugin->options = options;
    int32_t job = 0;
    SchedPhaseInfoO* due = nullptr;
    bool ok = SchedDbAddJob(&job, record) == 1 &&
              SchedPhaseInfoCreate(&due, job, 1, 1, int32_t(time(nullptr) - 3600)) == 1 &&
              SchedDbAddScheduledPhase(due) == 1;
    ObjRelease(&due);
    ObjRelease(&record);
    return ok && job == 1 ? 0 : 2;
}

/* One GUI's channel to the job manager and what came on it, noted as "WHO TYPE [detail]". */
struct GuiChannel {
    std::string who;
    MsgAddressO* channel = nullptr;
    void* last = nullptr;

    ~GuiChannel() {
        ObjRelease(&last);
        if (channel != nullptr)
            MsgChannelClose(&channel);
    }
    bool send(int32_t type, void* body) {
        bool sent = MsgSendObject(channel, type, body) == 1;
        ObjRelease(&body);
        return sent;
    }
    /* the number of messages from the job manager, each noted; false when they did not come */
    bool collect(int wanted, int seconds = 40) {
        TimeTimeoutO* limit = nullptr;
        TimeCreateAndSetTimeout(&limit, seconds, 0);
        int got = 0;
        while (got < wanted && !TimeTimeoutHasExpired(limit)) {
            MsgMessageO* m = nullptr;
            if (MsgReceive(&m, limit) != 1 || m == nullptr)
                continue;
            if (m->type == MSG_PING_MSG)
                MsgPong(m);
            else if (MsgIsFrom(m, channel)) {
                std::string line = who + " " + std::to_string(m->type);
                if (ObjCheckType(m->body, OBJ_STRING_MAGIC))
                    line += " \"" + std::string(ObjGetString(m->body)) + "\"";
                if (ObjCheckType(m->body, PLG_SCREEN_MAGIC))
                    line += " " + drawn(m->body);
                note(line);
                ObjRelease(&last);
                last = m->body;
                if (last != nullptr)
                    ObjIncRefCount(last);
                got++;
            }
            ObjRelease(&m);
        }
        ObjRelease(&limit);
        return got == wanted;
    }
};

/* The admin's GUI: the progress task through the scheduler, the job manager's channel back,
 * the logon given to it, the screen; at the cue, Abort and its confirmation. */
int adminGui(const std::string& cue) {
    using namespace schedtaskprobe;
    void* logon = nullptr;
    if (!AudConnect(SysLocalMachineName()) || !AudValidateLogon("admin", hvtest::kAdminPassword, &logon))
        return 30;
    if (!giveTask(9, progressTask(1, 1)))
        return 31;
    MsgMessageO* connect = nextOf(MSG_CONNECT_MSG);
    auto* body = connect != nullptr ? static_cast<MsgConnectO*>(connect->body) : nullptr;
    GuiChannel gui{"admin"};
    const int32_t manager = connect != nullptr && connect->source != nullptr ? connect->source->processId : 0;
    if (!ObjCheckType(body, MSG_CONNECT_MAGIC) || body->ready != 1 ||
        MsgChannelCompleteInternal(&gui.channel, connect, 0, 1, 1) != 1) {
        ObjRelease(&connect);
        ObjRelease(&logon);
        return 32;
    }
    ObjRelease(&connect);
    bool authorised = MsgSendObject(gui.channel, MSG_CHANNEL_AUTH_MSG, logon) == 1;
    ObjRelease(&logon);
    if (!authorised)
        return 33;
    note("manager " + std::to_string(manager));
    if (!gui.send(JMGR_GET_JOB_PROGRESS_MSG, progressRequest(1000)) || !gui.collect(1))
        return 34;
    int32_t abortId = itemWithText(gui.last, "Abort Job");
    if (!hvtest::WaitFor([&] { return !hvtest::LinesStartingWith(gNotes, cue).empty(); },
                         std::chrono::seconds(90)))
        return 35;
    if (!gui.send(PLUGIN_SCREEN_CALLBACK_MSG, press(abortId)) || !gui.collect(2))
        return 36;
    int32_t okId = itemWithText(gui.last, "Ok");
    if (!gui.send(PLUGIN_SCREEN_CALLBACK_MSG, press(okId)) || !gui.collect(1))
        return 37;
    return 0;
}

class JobMonitorLive : public schedtest::SchedJobTest {
protected:
    void SetUp() override {
        SchedJobTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(hvtest::seed(machine_->home.path()));
    }
    std::string home() const { return machine_->home.path(); }
    std::string schedTrace() const { return hvtest::TraceTextIn(home(), "hvsched"); }
    std::string jobmgrTrace() const { return hvtest::TraceTextIn(home(), "hvjobmgr"); }
    size_t count(const std::string& text, const std::string& what) const {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
    std::vector<std::string> notes(const std::string& prefix) const {
        return hvtest::LinesStartingWith(schedtaskprobe::gNotes, prefix);
    }
};

TEST_F(JobMonitorLive, TwoGuisWatchOneScreenOnlyTheAdminAbortsAndTheJobEndsAborted) {
    using schedtaskprobe::gNotes;
    ASSERT_EQ(schedtaskprobe::offline(home(), seedStoppableJob), 0);
    hvtest::SetTestPluginKnobs(home(), "plugA", 1, "linger\n");
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    ASSERT_TRUE(hvtest::WaitFor([&] { return !hvtest::TestPluginNotes(home(), "task plugA 2 ").empty(); },
                                std::chrono::seconds(60)))
        << schedTrace();

    // A GUI that asks for the monitor and never takes the channel offered leaves the job
    // manager serving all the same.
    ASSERT_EQ(schedtaskprobe::probe([] {
                  using namespace schedtaskprobe;
                  return giveTask(9, progressTask(1, 1)) ? 0 : 1;
              }),
              0);
    int admin = hvtest::StartChild([] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "GUI", PROC_TAG_END))
            return 90;
        int result = adminGui("ops done");
        if (result == 0)
            ProcCleanup(0);
        return result;
    });
    ASSERT_TRUE(hvtest::WaitFor([&] { return !notes("admin 1707").empty(); }, std::chrono::seconds(60)))
        << hvtest::ReadFile(gNotes) << jobmgrTrace();
    std::vector<std::string> manager = notes("manager ");
    ASSERT_EQ(manager.size(), 1u);

    // The second GUI: logged on as ops, its job monitor asked of the scheduler with the job's
    // status row, through the foreman and the GUI proxy: a channel of its own to the job manager.
    hvtest::GuiScript ops;
    ops.notes = machine_->home.file("ops.notes");
    ops.replies = machine_->home.file("ops");
    mkdir(ops.replies.c_str(), 0755);
    ops.account = "ops";
    ops.password = hvtest::kOpsPassword;
    ops.service = "Schedule Manager";
    ops.interfaceType = 9;
    ops.object = [] { return static_cast<void*>(schedtaskprobe::progressRow(1, 1)); };
    // The ids of the screen's Stop and OK buttons, kept from the first reply for later steps.
    auto ids = std::make_shared<std::pair<int32_t, int32_t>>(-1, -1);
    ops.steps = {
        {JMGR_GET_JOB_PROGRESS_MSG, [](void*) { return progressRequest(5000); }},
        {PLUGIN_SCREEN_CALLBACK_MSG,
         [ids](void* screen) {
             *ids = {itemWithText(screen, "Stop Job"), itemWithText(screen, "   OK   ")};
             note("ops screen " + drawn(screen));
             return press(itemWithText(screen, "Abort Job"));
         },
         2},
        {PLUGIN_SCREEN_CALLBACK_MSG, [ids](void*) { return press(ids->first); }},
        {PLUGIN_SCREEN_CALLBACK_MSG, [ids](void*) { return press(ids->second); }},
    };
    int standin = hvtest::StartChild([ops] { return hvtest::RunGuiScript(ops); });
    ASSERT_EQ(hvtest::WaitExit(standin, std::chrono::seconds(120)), 0) << hvtest::ReadFile(ops.notes);
    EXPECT_EQ(hvtest::LinesStartingWith(ops.notes, "reply "),
              (std::vector<std::string>{"reply 1 1707", "reply 2 1710", "reply 3 1715", "reply 4 1715",
                                        "reply 5 1709"}));
    const std::string denied = "Permission denied - 'Abort jobs' privilege required";
    EXPECT_EQ(hvtest::LinesStartingWith(ops.notes, "text "),
              (std::vector<std::string>{"text 3 " + denied, "text 4 " + denied}));
    EXPECT_EQ(hvtest::ReadFile(ops.replies + "/reply-5.obj").empty(), false) << "OK closes with a flag";

    // The job goes on: its plug-in was asked nothing, the scheduler was sent nothing.
    EXPECT_TRUE(hvtest::TestPluginNotes(home(), "abort plugA").empty());
    EXPECT_TRUE(hvtest::TestPluginNotes(home(), "stop plugA").empty());
    EXPECT_EQ(schedTrace().find("Received abort job message"), std::string::npos);
    EXPECT_EQ(schedTrace().find("Received stop job message"), std::string::npos);
    hvtest::AppendLine(gNotes, "ops done");

    ASSERT_EQ(hvtest::WaitExit(admin, std::chrono::seconds(120)), 0) << hvtest::ReadFile(gNotes);
    ASSERT_TRUE(hvtest::WaitFor(
        [&] { return jobmgrTrace().find("Status 'Backup Aborted' value 0x3 final 1") != std::string::npos; },
        std::chrono::seconds(60)))
        << jobmgrTrace();

    const std::string screen =
        "Job Monitor - Watched (1) | [Job Information:] [Job Title:] [Watched] [Job Id:] [1] "
        "[Instance:] [1] [Status:] [_] [Stop Job] [Abort Job] [   OK   ] [Data Transfer:]";
    EXPECT_EQ(notes("ops screen "), std::vector<std::string>{"ops screen " + screen});
    EXPECT_EQ(notes("admin "),
              (std::vector<std::string>{"admin 1707 " + screen, "admin 1710",
                                        "admin 1707 Abort Job | [Are you sure you want to abort this job?] "
                                        "[Cancel] [Ok]",
                                        "admin 1709"}));
    EXPECT_EQ(hvtest::TestPluginNotes(home(), "abort plugA").size(), 1u);

    std::string sched = schedTrace();
    std::string jobmgr = jobmgrTrace();
    EXPECT_NE(sched.find("Job id to monitor is 1"), std::string::npos);
    EXPECT_EQ(count(sched, "Received abort job message"), 1u) << sched;
    // The GUI that never took its channel, admin and ops.
    EXPECT_EQ(count(jobmgr, "Connect back to GUI for PROGRESS Interface"), 3u);
    // One monitor plug-in for the one running plug-in, however many GUIs watch.
    EXPECT_EQ(count(jobmgr, "Run browse version of plugin 'plugA'"), 1u) << jobmgr;
    EXPECT_EQ(count(jobmgr, "Request plugin min:max ctrl 5100:5200, refresh 1000 ms"), 1u);
    EXPECT_EQ(count(jobmgr, "Privilege was denied"), 2u);
    EXPECT_EQ(count(jobmgr, "Privilege was granted"), 2u); /* the Abort, and its Ok again */
    EXPECT_EQ(count(jobmgr, "MUST STOP JOB NOW!"), 0u);

    // The scheduler kept the report: the run's history and the phase's completion.
    ASSERT_TRUE(hvtest::WaitFor(
        [&] { return schedTrace().find("Job has finished - Backup Aborted") != std::string::npos; },
        std::chrono::seconds(30)));
    ASSERT_TRUE(machine_->Shutdown());
    ASSERT_EQ(schedtaskprobe::offline(home(),
                                      [] {
                                          int32_t status = -1;
                                          SchedJobGetCompletionStatus(&status, 1, 1, 1);
                                          note("completion " + std::to_string(status));
                                          ListO* history = nullptr;
                                          if (SchedDbGetHistory(&history) == 1)
                                              for (ListNodeO* n = history->first; n != nullptr; n = n->next) {
                                                  auto* c = static_cast<SchedChangesO*>(n->item);
                                                  if (c->jobId == 1 && c->message != nullptr)
                                                      note(std::string("history ") + c->message);
                                              }
                                          ObjRelease(&history);
                                          return 0;
                                      }),
              0);
    EXPECT_EQ(notes("completion "),
              std::vector<std::string>{"completion " + std::to_string(SCHED_COMPLETION_ABORTED)});
    std::vector<std::string> history = notes("history ");
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(history.back(), "history Backup Aborted");
}

} // namespace
