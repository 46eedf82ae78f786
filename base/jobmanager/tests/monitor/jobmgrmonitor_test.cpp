// The job monitor screen, served in a process adopted by a real machine whose auditor judges
// the GUIs' logons: GUIs are channels of the probe that carry a logon ("ops" without the
// right to abort jobs, "admin" with every right), the scheduler is one more channel, and
// what the job manager sends on each is read back from the peer's end. A monitor plug-in's
// screen and updates (1521, 1522) reach every GUI, and the answer to a monitor plug-in's
// task that could not be given is taken once and ignored.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "auditor.h"
#include "auditor/audconnect.h"
#include "auditor/audlogon.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/security.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "hvmachine.h"
#include "jobmgr.h"
#include "logonchannel.h"
#include "messages/msgtypes.h"
#include "monitormsgs.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "privseed.h"

namespace {

using monitortest::press;
using monitortest::progressRequest;

// Calls the monitor screen's handlers directly from a probe process and compares, line by line,
// what each peer received. The fixture starts a seeded machine with an auditor and sets the path
// kept here. The work given to runProbe then connects to that auditor, logs the peers on, sets up
// the job's globals and plays the GUIs' requests. Gui::send runs a handler and Gui::collect reads
// the replies back into the notes file, which the test body compares once the probe has returned.
// Because the notes are ordered, the order of the collect calls is part of each expectation.
std::string gNotes;

// The path has to be set by SetUp first; each call appends one line, so the file is a transcript
// in call order.
void note(const std::string& line) {
    hvtest::AppendLine(gNotes, line);
}

/* The id of the first item of the screen whose push-button, label or group text is the text. */
int32_t itemWithText(PlgScreenO* screen, const std::string& text) {
    // A reply that is no screen reaches this as null from Gui::screen, and then gives -1 like a
    // text that is not found.
    if (screen == nullptr || screen->tree == nullptr)
        return -1;
    // The walk is depth first: an item, then its children, then its next sibling, so a group box's
    // label is compared before the items inside it. It is a std::function because the lambda has
    // to call itself by name.
    std::function<int32_t(TreeNodeO*)> walk = [&](TreeNodeO* n) -> int32_t {
        for (; n != nullptr; n = n->next) {
            auto* item = static_cast<ScreenItemO*>(n->object);
            const char* t = nullptr;
            // The type number decides which struct typePart is cast to, so number and cast must
            // stay paired. Items of other types leave t null and are only searched for children.
            if (item->type == 12)
                t = static_cast<PushButtonO*>(item->typePart)->label;
            else if (item->type == 19)
                t = static_cast<LabelO*>(item->typePart)->text;
            else if (item->type == 1)
                t = static_cast<GroupBoxO*>(item->typePart)->label;
            // The comparison is exact, blanks included: "   OK   " on the running screen, "    OK
            // " on the final one and "Ok" on the confirmation are three different buttons.
            if (t != nullptr && text == t)
                return item->id;
            if (int32_t found = walk(n->firstChild); found != -1)
                return found;
        }
        return -1;
    };
    return walk(screen->tree->first);
}

/* One GUI: its logged-on channel, and what the job manager sent it, noted as "NAME TYPE". */
struct Gui {
    std::string name;
    hvtest::LogonChannel channel;
    // The screens handed out by screen() are bodies of these replies, and the next collect
    // replaces them. The tests therefore copy the item ids they need as numbers instead of keeping
    // screen pointers.
    std::vector<hvtest::ChannelReply> last;

    // Delivers a request as if this GUI had sent it: the message comes from the GUI's own channel,
    // so the handler sees that channel's logon, and the handler runs before send returns. It takes
    // over the caller's reference to the body.
    void send(int32_t type, void* body, int32_t (*handler)(MsgMessageO*, void*)) {
        MsgMessageO* m = channel.Request(type, body);
        // This drops the reference that press or progressRequest gave. The message must hold its
        // own by now, as the handler reads the body from it.
        ObjRelease(&body);
        handler(m, nullptr);
        ObjRelease(&m);
    }
    /* Notes every message sent to this GUI within the wait, and keeps them. */
    void collect(size_t wanted) {
        MsgWaitPoll(); /* the wait loop writes what handlers queued on channels */
        // With wanted 0 the test expects silence, so it looks for only 300 instead of 5000. A
        // stray message would still be noted and would break the expected list.
        last = channel.Replies(wanted, wanted > 0 ? 5000 : 300);
        for (hvtest::ChannelReply& r : last) {
            // A line is the name and type, then whatever the body can show: a string gives "ops
            // 1715 "Permission denied..."", a boolean gives "ops 1709 true", and other bodies add
            // nothing.
            std::string line = name + " " + std::to_string(r.type);
            if (ObjCheckType(r.body, OBJ_STRING_MAGIC))
                line += " \"" + std::string(ObjGetString(r.body)) + "\"";
            if (ObjCheckType(r.body, OBJ_BOOLEAN_MAGIC))
                line += std::string(" ") + (static_cast<ObjBooleanO*>(r.body)->value ? "true" : "false");
            // A screen may come without a title, as the final update does; it is then noted by its
            // type alone, for example "ops 1708".
            if (ObjCheckType(r.body, PLG_SCREEN_MAGIC) && static_cast<PlgScreenO*>(r.body)->title != nullptr)
                line += " \"" + std::string(static_cast<PlgScreenO*>(r.body)->title) + "\"";
            note(line);
        }
    }
    // The index counts replies, not screens: after "1710" and "1707" the screen is number 1. An
    // index past the end or a body of another kind gives null, which itemWithText and labelText
    // accept.
    PlgScreenO* screen(size_t i = 0) {
        return i < last.size() && ObjCheckType(last[i].body, PLG_SCREEN_MAGIC)
                   ? static_cast<PlgScreenO*>(last[i].body)
                   : nullptr;
    }
};

/* The job the screen shows: job 42, instance 7, titled "Nightly", one plug-in whose options
 * screen says whether the job may be stopped. */
void setUpJob(bool stoppable) {
    // The job's globals outlive a call, so the objects of an earlier set-up are released before
    // new ones take their place.
    ObjRelease(&goJobInstance);
    ObjRelease(&goJobRecord);
    goJobInstance = jobMgrMake<SchedJobInstanceO>(JOB_INSTANCE_MAGIC, JOB_INSTANCE_FORMAT);
    goJobInstance->jobId = 42;
    goJobInstance->instance = 7;
    // goJobDescription is only assigned below and never released here; this static holds the
    // reference, which the next call gives up.
    static JobDescriptionO* description = nullptr;
    ObjRelease(&description);
    description = jobMgrMake<JobDescriptionO>(JOB_DESCRIPTION_MAGIC, JOB_DESCRIPTION_FORMAT);
    description->title = StrDuplicateIntoPool("Nightly", MemGetDefaultPoolId());
    goJobDescription = description;
    // Held in a static for the same reason: goCurrentPlugin points at a node of this list, so the
    // list has to live as long as the job is in use.
    static ListO* plugins = nullptr;
    ObjRelease(&plugins);
    plugins = ListNewFromPool(PLUGIN_DESCRIPTION_MAGIC, MemGetDefaultPoolId());
    auto* plugin = jobMgrMake<PluginDescriptionO>(PLUGIN_DESCRIPTION_MAGIC, PLUGIN_DESCRIPTION_FORMAT);
    plugin->name = StrDuplicateIntoPool("filesys:unix", MemGetDefaultPoolId());
    plugin->main = 1;
    PlgScreenO* options = nullptr;
    PlgCreateScreen(&options, PLG_SCREEN_DISPLAY);
    // Only the tagged item makes the difference between the two set-ups. With it the monitor
    // screen offers "Stop Job"; without it the first test notes "stop 0".
    if (stoppable) {
        // The id is filled in by the create call and then names the item that gets the tag, so the
        // two calls cannot change places.
        int32_t id = -1;
        PlgCreateNumInputWithRange(options, &id, 0, 1, 10, 0, 4);
        PlgAddUserTag(options, id, JOB_IS_STOPPABLE);
    }
    // The plug-in takes over the only reference to the screen, which is why options is not
    // released on its own.
    plugin->options = options;
    ListAddLastItem(plugins, plugin);
    // The list keeps the plug-in alive from here; only the local reference goes.
    ObjRelease(&plugin);
    goCurrentPlugin = plugins->first;
    // The child list is made once and not emptied, so a second set-up in the same process would
    // still see the children of the first.
    if (goChildren == nullptr)
        goChildren = ListNewFromPool(JOBMGR_CHILD_PROCESS_MAGIC, MemGetDefaultPoolId());
}

/* A fresh monitor: the GUIs of an earlier screen are told it ended. */
void resetMonitor() {
    // The final updates go to the GUIs in goMonitors, so they must be sent before the list is
    // dropped.
    JobMgrSendFinalUpdates();
    ObjRelease(&goMonitors);
}

// Fixes the probe's name and log. The log's stem, "monitorprobe", is what probeTrace looks for, so
// the two must agree. The tests' work returns 0 at its end, 30 when the auditor did not answer and
// 31 when a logon failed, which shows in the failed ASSERT_EQ.
int runProbe(const std::function<int()>& work) {
    return hvtest::runProbe("Job monitor probe", work, "monitorprobe.log");
}

class JobMonitor : public ::testing::Test {
protected:
    // The steps depend on each other: the home directory exists once the machine object does, the
    // database directory is made before it is seeded, and the machine starts only on seeded data.
    // The last check holds the test back until the auditor is up, since the probe's first act is
    // to connect to it.
    void SetUp() override {
        machine = std::make_unique<hvtest::Machine>(hvtest::AuditorMachine());
        gNotes = machine->home.file("probe.notes");
        mkdir(machine->home.file("db").c_str(), 0755);
        ASSERT_TRUE(hvtest::seed(machine->home.path()));
        ASSERT_TRUE(machine->Start()) << machine->TraceText();
        ASSERT_TRUE(hvtest::AuditorStarted(machine->home.path()));
    }
    // GoogleTest calls this even after a fatal failure in SetUp, so the machine may not have been
    // created.
    void TearDown() override {
        if (machine) {
            EXPECT_TRUE(machine->Shutdown());
        }
    }
    // The empty prefix matches every line, so this gives the whole transcript.
    std::vector<std::string> notes() { return hvtest::LinesStartingWith(gNotes, ""); }
    std::string probeTrace() { return hvtest::TraceTextIn(machine->home.path(), "monitorprobe"); }
    std::unique_ptr<hvtest::Machine> machine;
};

/* Both GUIs log on; the scheduler's channel is goRequester. */
struct Peers {
    Gui ops{"ops", {}, {}};
    Gui admin{"admin", {}, {}};
    // No logon is recorded on this channel and it never asks for the screen, so a press from it
    // must go unanswered.
    Gui stranger{"stranger", {}, {}};
    Gui scheduler{"scheduler", {}, {}};
    // Gives ops and admin the logons the auditor has judged and makes the scheduler's channel the
    // job manager's requester. It needs a successful AudConnect first.
    bool logOn() {
        void* opsLogon = nullptr;
        void* adminLogon = nullptr;
        // The chain stops at the first failure, so a logon may still be null when the releases
        // below are reached; that is why both start as null.
        bool ok = AudValidateLogon("ops", hvtest::kOpsPassword, &opsLogon) &&
                  AudValidateLogon("admin", hvtest::kAdminPassword, &adminLogon) &&
                  ops.channel.RecordLogon(opsLogon) && admin.channel.RecordLogon(adminLogon);
        ObjRelease(&opsLogon);
        ObjRelease(&adminLogon);
        // This message is never handed to a handler. It is made only because its source is the
        // address of the scheduler's channel.
        MsgMessageO* m = scheduler.channel.Request(PMGR_KILL_YOURSELF_MSG, nullptr);
        ObjRelease(&goRequester);
        // goRequester needs its own hold on the address, because the message that carries it is
        // released next.
        ObjDuplicate(reinterpret_cast<void**>(&goRequester), m->source);
        ObjRelease(&m);
        return ok;
    }
};

TEST_F(JobMonitor, GuisShareOneScreenAndOnlyAllowedUsersAbort) {
    ASSERT_EQ(runProbe([] {
                  if (!AudConnect(SysLocalMachineName()))
                      return 30;
                  Peers p;
                  if (!p.logOn())
                      return 31;
                  setUpJob(false);
                  /* One running plug-in, so that the first request starts one monitor. */
                  auto* running = jobMgrMake<JobMgrChildProcessO>(JOBMGR_CHILD_PROCESS_MAGIC,
                                                                  JOBMGR_CHILD_PROCESS_FORMAT);
                  // No process has to answer at this address; the child only has to be in the list
                  // for the first request to start a monitor for it.
                  MsgCreateAddress(&running->address, SysLocalMachineName(), 4242);
                  ListAddLastItem(goChildren, running);
                  ObjRelease(&running);

                  // The first request sets the refresh rate to 1000 and adds the monitor, which
                  // takes the children from 1 to 2.
                  p.ops.send(JMGR_GET_JOB_PROGRESS_MSG, progressRequest(1000), JobMgrGetJobProgress);
                  p.ops.collect(1);
                  PlgScreenO* shown = p.ops.screen();
                  note("children " + std::to_string(goChildren->count) + " refresh " +
                       std::to_string(glMonitorRefreshRate));
                  // The monitor is appended behind the running plug-in, so it is the last child.
                  auto* monitor = static_cast<JobMgrChildProcessO*>(goChildren->last->item);
                  note("monitor task " + std::to_string(monitor->taskId) + " finished " +
                       std::to_string(monitor->finished));
                  int32_t abortId = itemWithText(shown, "Abort Job");
                  int32_t okId = itemWithText(shown, "   OK   ");
                  note("buttons ok " + std::to_string(okId != -1) + " abort " +
                       std::to_string(abortId != -1) + " stop " +
                       std::to_string(itemWithText(shown, "Stop Job") != -1) + " instance " +
                       std::to_string(itemWithText(shown, "Instance:") != -1));

                  // The second GUI asks for 9000, yet the rate stays 1000 and the children stay 2:
                  // it joins the screen that is there, and the Abort button has the same id for
                  // both GUIs.
                  p.admin.send(JMGR_GET_JOB_PROGRESS_MSG, progressRequest(9000), JobMgrGetJobProgress);
                  p.admin.collect(1);
                  note("children " + std::to_string(goChildren->count) + " refresh " +
                       std::to_string(glMonitorRefreshRate) + " same abort " +
                       std::to_string(itemWithText(p.admin.screen(), "Abort Job") == abortId));

                  /* ops may not abort: the error, and nothing to the scheduler. */
                  p.ops.send(PLUGIN_SCREEN_CALLBACK_MSG, press(abortId), JobMgrScreenCallback);
                  // Two replies are due: the callback's 1710 and then the 1715 with the refusal.
                  p.ops.collect(2);
                  p.scheduler.collect(0);

                  /* admin is asked to confirm; the confirmation's Ok from ops, or from a GUI
                   * that never asked for the screen, changes nothing. */
                  p.admin.send(PLUGIN_SCREEN_CALLBACK_MSG, press(abortId), JobMgrScreenCallback);
                  p.admin.collect(2);
                  // The confirmation is the second reply, behind the 1710, hence screen(1).
                  int32_t confirmId = itemWithText(p.admin.screen(1), "Ok");
                  p.ops.send(PLUGIN_SCREEN_CALLBACK_MSG, press(confirmId), JobMgrScreenCallback);
                  // The privilege is checked again on the confirmation's button, so knowing its id
                  // does not help ops: one more 1715 comes back.
                  p.ops.collect(1);
                  p.stranger.send(PLUGIN_SCREEN_CALLBACK_MSG, press(confirmId), JobMgrScreenCallback);
                  p.stranger.collect(0);
                  p.scheduler.collect(0);

                  // The same press that failed from ops and the stranger now counts: admin gets a
                  // 1709 and the scheduler the single 1518.
                  p.admin.send(PLUGIN_SCREEN_CALLBACK_MSG, press(confirmId), JobMgrScreenCallback);
                  p.admin.collect(1);
                  p.scheduler.collect(1);
                  // One GUI is left after the confirmed abort. It is ops, since its own OK below
                  // brings the count to 0.
                  note("monitoring " + std::to_string(goMonitors->count));

                  /* ops closes with OK; then the end of the job finds nobody watching. */
                  p.ops.send(PLUGIN_SCREEN_CALLBACK_MSG, press(okId), JobMgrScreenCallback);
                  p.ops.collect(1);
                  note("monitoring " + std::to_string(goMonitors->count));
                  resetMonitor();
                  return 0;
              }),
              0);
    const std::string denied = "\"Permission denied - 'Abort jobs' privilege required\"";
    EXPECT_EQ(notes(), (std::vector<std::string>{
                           "ops 1707 \"Job Monitor - Nightly (7)\"",
                           "children 2 refresh 1000",
                           "monitor task 217181828 finished 1",
                           "buttons ok 1 abort 1 stop 0 instance 1",
                           "admin 1707 \"Job Monitor - Nightly (7)\"",
                           "children 2 refresh 1000 same abort 1",
                           "ops 1710",
                           "ops 1715 " + denied,
                           "admin 1710",
                           "admin 1707 \"Abort Job\"",
                           "ops 1715 " + denied,
                           "admin 1709",
                           "scheduler 1518",
                           "monitoring 1",
                           "ops 1709 true",
                           "monitoring 0",
                       }));
    std::string trace = probeTrace();
    // The trace names the plug-in 'filesys', the part of setUpJob's "filesys:unix" before the
    // colon.
    EXPECT_NE(trace.find("Run browse version of plugin 'filesys'"), std::string::npos);
    EXPECT_NE(trace.find("Privilege was denied"), std::string::npos);
    EXPECT_NE(trace.find("Privilege was granted"), std::string::npos);
}

TEST_F(JobMonitor, StopNeedsTheAbortRightAndTheEndClosesEveryScreen) {
    ASSERT_EQ(runProbe([] {
                  if (!AudConnect(SysLocalMachineName()))
                      return 30;
                  Peers p;
                  if (!p.logOn())
                      return 31;
                  // The job may be stopped this time, and no child is added, so no monitor plug-in
                  // is involved.
                  setUpJob(true);
                  JobMgrSetText(&gsPluginState, "Writing");
                  p.ops.send(JMGR_GET_JOB_PROGRESS_MSG, progressRequest(2000), JobMgrGetJobProgress);
                  p.ops.collect(1);
                  int32_t stopId = itemWithText(p.ops.screen(), "Stop Job");
                  note("stop " + std::to_string(stopId != -1));
                  p.admin.send(JMGR_GET_JOB_PROGRESS_MSG, progressRequest(2000), JobMgrGetJobProgress);
                  p.admin.collect(1);

                  // Stop has no confirmation: ops gets the refusal as its only reply, and admin's
                  // press goes straight through to the scheduler as 1558.
                  p.ops.send(PLUGIN_SCREEN_CALLBACK_MSG, press(stopId), JobMgrScreenCallback);
                  p.ops.collect(1);
                  p.scheduler.collect(0);
                  p.admin.send(PLUGIN_SCREEN_CALLBACK_MSG, press(stopId), JobMgrScreenCallback);
                  p.admin.collect(1);
                  p.scheduler.collect(1);

                  /* A monitor plug-in's items go into the data-transfer box of both screens. */
                  PlgScreenO* items = nullptr;
                  PlgCreateScreen(&items, PLG_SCREEN_DISPLAY);
                  PlgSetScreenItemRange(items, 5100, 5200);
                  // No id is asked for, as this label is looked up by its text.
                  PlgCreateLabel(items, nullptr, 0, "12 MB written");
                  MsgMessageO* m = nullptr;
                  MsgCreate(&m, MsgLocalAddress(), JMGR_JOB_PROGRESS_SCREEN_MSG, items);
                  ObjRelease(&items);
                  // The handler is called directly with a message from this very process. Both
                  // GUIs then get a 1708 carrying the new item, admin too, so its stop request has
                  // not ended its monitoring.
                  JobMgrProgressScreen(m, nullptr);
                  ObjRelease(&m);
                  p.ops.collect(1);
                  p.admin.collect(1);
                  note("item shown " + std::to_string(itemWithText(p.admin.screen(), "12 MB written") != -1));

                  /* The end: each GUI gets the final status and a close. */
                  JobMgrSetText(&gsFinalError, "Job stopped");
                  resetMonitor();
                  // The 1708 with the status comes first and is what screen() shows; the 1709
                  // behind it carries false, where a GUI that closes with OK itself gets true.
                  p.ops.collect(2);
                  note("final " + std::to_string(itemWithText(p.ops.screen(), "Job stopped") != -1) + " ok " +
                       std::to_string(itemWithText(p.ops.screen(), "    OK    ") != -1));
                  p.admin.collect(2);
                  return 0;
              }),
              0);
    EXPECT_EQ(notes(), (std::vector<std::string>{
                           "ops 1707 \"Job Monitor - Nightly (7)\"",
                           "stop 1",
                           "admin 1707 \"Job Monitor - Nightly (7)\"",
                           "ops 1715 \"Permission denied - 'Abort jobs' privilege required\"",
                           "admin 1709",
                           "scheduler 1558",
                           "ops 1708 \"Job Monitor - Nightly (7)\"",
                           "admin 1708 \"Job Monitor - Nightly (7)\"",
                           "item shown 1",
                           "ops 1708",
                           "ops 1709 false",
                           "final 1 ok 1",
                           "admin 1708",
                           "admin 1709 false",
                       }));
    EXPECT_NE(probeTrace().find("MUST STOP JOB NOW!"), std::string::npos);
}

/* The text of the label with the id in the screen, or "" */
std::string labelText(PlgScreenO* screen, int32_t id) {
    // An item of another type must not be cast to a label, so the type is tested before typePart
    // is read, and an unknown id or a null text ends in "" too.
    ScreenItemO* item = screen != nullptr ? PlgGetScreenItem(screen, id) : nullptr;
    return item != nullptr && item->type == 19 && static_cast<LabelO*>(item->typePart)->text != nullptr
               ? static_cast<LabelO*>(item->typePart)->text
               : "";
}

TEST_F(JobMonitor, MonitorScreensAndUpdatesReachEveryGuiAndAFailedLaunchIsIgnoredOnce) {
    ASSERT_EQ(runProbe([] {
                  if (!AudConnect(SysLocalMachineName()))
                      return 30;
                  Peers p;
                  if (!p.logOn())
                      return 31;
                  setUpJob(false);
                  JobMgrSetText(&gsPluginState, "Writing");
                  /* the running plug-in's service does not exist here: its monitor's task fails */
                  auto* running = jobMgrMake<JobMgrChildProcessO>(JOBMGR_CHILD_PROCESS_MAGIC,
                                                                  JOBMGR_CHILD_PROCESS_FORMAT);
                  MsgCreateAddress(&running->address, SysLocalMachineName(), 4343);
                  ListAddLastItem(goChildren, running);
                  ObjRelease(&running);
                  p.ops.send(JMGR_GET_JOB_PROGRESS_MSG, progressRequest(1000), JobMgrGetJobProgress);
                  p.ops.collect(1);
                  p.admin.send(JMGR_GET_JOB_PROGRESS_MSG, progressRequest(1000), JobMgrGetJobProgress);
                  p.admin.collect(1);
                  /* the process manager's answer to the monitor's task is taken by the handler */
                  TimeTimeoutO* limit = nullptr;
                  // The poll runs the registered handlers while it waits, for at most 5 seconds;
                  // without it the failure answer would not have been taken by the time the trace
                  // is read.
                  TimeCreateAndSetTimeout(&limit, 5, 0);
                  MsgWaitPollWithTimeout(limit);
                  ObjRelease(&limit);

                  PlgScreenO* items = nullptr;
                  PlgCreateScreen(&items, PLG_SCREEN_DISPLAY);
                  PlgSetScreenItemRange(items, 5100, 5200);
                  int32_t written = -1;
                  // The label's id is kept this time, because the update has to name the same
                  // item.
                  PlgCreateLabel(items, &written, 0, "12 MB written");
                  MsgMessageO* m = nullptr;
                  MsgCreate(&m, MsgLocalAddress(), JMGR_JOB_PROGRESS_SCREEN_MSG, items);
                  ObjRelease(&items);
                  JobMgrProgressScreen(m, nullptr);
                  ObjRelease(&m);
                  p.ops.collect(1);
                  p.admin.collect(1);

                  PlgScreenO* update = nullptr;
                  PlgCreateScreen(&update, PLG_SCREEN_UPDATE);
                  // Passing an id in makes the update's label stand for the existing item. A copy
                  // is passed since the call takes a pointer and written is needed again below.
                  int32_t same = written;
                  PlgCreateLabel(update, &same, 0, "20 MB written");
                  MsgCreate(&m, MsgLocalAddress(), JMGR_JOB_PROGRESS_UPDATE_MSG, update);
                  ObjRelease(&update);
                  JobMgrProgressUpdate(m, nullptr);
                  ObjRelease(&m);
                  p.ops.collect(1);
                  // The update that ops receives holds both the plug-in's changed label and the
                  // job manager's own status, "Writing".
                  note("update item " + labelText(p.ops.screen(), written) + ", status " +
                       std::to_string(itemWithText(p.ops.screen(), "Writing") != -1));
                  p.admin.collect(1);
                  // The job manager's stored screen has to change as well, not only what was sent
                  // to the GUIs.
                  note("kept " + labelText(goProgressScreen, written));
                  resetMonitor();
                  return 0;
              }),
              0);
    EXPECT_EQ(notes(), (std::vector<std::string>{
                           "ops 1707 \"Job Monitor - Nightly (7)\"",
                           "admin 1707 \"Job Monitor - Nightly (7)\"",
                           "ops 1708 \"Job Monitor - Nightly (7)\"",
                           "admin 1708 \"Job Monitor - Nightly (7)\"",
                           "ops 1708",
                           "update item 20 MB written, status 1",
                           "admin 1708",
                           "kept 20 MB written",
                       }));
    std::string trace = probeTrace();
    const std::string ignored = "Got PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG reply, ignore it";
    // This must be an ASSERT: if nothing were found, npos + 1 would wrap to 0 and the next search
    // would start at the beginning and pass for the wrong reason.
    ASSERT_NE(trace.find(ignored), std::string::npos) << "the failed launch's answer";
    // Searching on from one character past the first hit shows that there is no second one.
    EXPECT_EQ(trace.find(ignored, trace.find(ignored) + 1), std::string::npos) << "taken once";
    EXPECT_NE(trace.find("Removed message handler: JobMgrHandleMonitorPluginLaunchFailure handler"),
              std::string::npos);
}

} // namespace
