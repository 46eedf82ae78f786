// Events through the real auditor of a machine: a raise that the raiser wants to hear the end
// of reaches the informed probe and the launched role and is over only once both have
// acknowledged, at once when nothing is registered, and at the death of a role that never
// answers; a cancelled launch stays cancelled across a restart. Notifications: the global
// profile is set over a logged-on channel only with EDIT_GLOBAL_NOTIFICATION and never with a
// script outside the scripts directory, its entries keep their order, and a raise runs the
// global script and then the user's, each with its environment, before the informs.
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "auditor/audconnect.h"
#include "auditor/audevent.h"
#include "auditor/audlogon.h"
#include "auditor/audnottree.h"
#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgchannel.h"
#include "core/msgconnect.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"
#include "plugin/plggui.h"
#include "plugin/plgpath.h"
#include "plugin/plgscreen.h"

#include "auditor.h"
#include "avptest.h"
#include "eventraise.h"
#include "notify.h"

namespace {

using namespace std::chrono_literals;

// Test bodies start child processes, and the children's results come back as lines appended to the
// file named here, which the test reads both as results to compare and as signals to wait on. In
// the other direction the test steers children by creating small cue files in the machine's home.
// The same binary also runs as the seeder of the accounts and as the launched role, chosen before
// any test starts. Children made by the fixture inherit this path, so it must be set before they
// start; the launched role derives it from HVHOME.
std::string gNotes;

// Lines from several processes land in one file, and their order there is what the tests read as
// the order of events.
void note(const std::string& line) {
    hvtest::AppendLine(gNotes, line);
}

std::string home() {
    // An unset HVHOME gives an empty string, because building a std::string from a null pointer is
    // undefined.
    const char* h = getenv("HVHOME");
    return h != nullptr ? h : "";
}

bool exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

/* launched - the role a launch starts: it notes its task, then acknowledges or dies as told */
int launched(const std::string& id) {
    // Each failure has its own exit status: 10 when the process cannot register itself, 11 when
    // the task carries no raised event. The id comes from the role's start.
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_NEW_STYLE_TASKS, 1, PROC_TAG_WAITS_FOR_TASK, 1,
                            PROC_TAG_ID_TEXT, id.c_str(), PROC_TAG_TITLE, "Event role", PROC_TAG_END))
        return 10;
    // This process was started by a launch and not by the test body, so the path is still empty
    // here and must be set before the first note.
    gNotes = home() + "/client.notes";
    MsgMessageO* message = hvtest::AwaitMessage(PMGR_TASK_MSG, 60s);
    // A missing message, a missing body and a payload of another type all end as a null event, so
    // the single test below covers the three cases.
    auto* task = message != nullptr ? static_cast<PmgrTaskExtO*>(message->body) : nullptr;
    auto* raised = task != nullptr && ObjCheckType(task->taskData, AUD_EVENT_RAISED_MAGIC)
                       ? static_cast<AudEventRaisedO*>(task->taskData)
                       : nullptr;
    if (raised == nullptr) {
        note("launched without an event");
        return 11;
    }
    // For the first raise this gives "task 26 Drive Offline Devices ack 1 id 1001", which the test
    // compares as a whole line.
    note("task " + std::to_string(task->interfaceType) + " " + raised->name + " " + raised->eventClass +
         " ack " + std::to_string(raised->acknowledge) + " id " + std::to_string(raised->eventId));
    // The cue is read before the wait for launched.go. That file is left over from the first raise
    // when the second one launches this role, so the cue alone must decide between dying and
    // answering.
    if (hvtest::ReadFile(home() + "/launched.cue").rfind("die", 0) == 0) {
        note("launched dying");
        // Leaving by _exit skips both the acknowledgement and ProcCleanup, so the raiser can learn
        // of the end only through the death of the process. The note has to come first, since
        // nothing runs after it.
        _exit(9);
    }
    // Holding the answer back until the test creates the file keeps the event open for as long as
    // the test needs. After 120 seconds the role goes on regardless.
    hvtest::WaitFor([] { return exists(home() + "/launched.go"); }, 120s);
    AudConnect(SysLocalMachineName());
    /* Noted before it is sent: the raiser may note the end of the processing, which this
     * acknowledgement brings about, before this process gets to write again. */
    note("launched acknowledges");
    AudAcknowledgeEvent(raised);
    // The event lives inside the message body, so the message may go only after the
    // acknowledgement has been sent.
    ObjRelease(&message);
    ProcCleanup(0);
    return 0;
}

/* The seeded accounts: "ops" with a notification of "Disk Full" (class "Media"), "viewer"
 * without privileges. */
constexpr char kViewerPassword[] = "Vw-quartz-31";

// The variables keep the order of the pairs, which matters because one test compares the order in
// which the plug-in sets them.
ListO* envList(const std::vector<std::pair<std::string, std::string>>& vars) {
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    for (const auto& [name, value] : vars) {
        NotEnvVarO* var = nullptr;
        ObjCreate(&var, NotEnvVarO, NOT_ENV_VAR_MAGIC, NOT_ENV_VAR_FORMAT, MemGetDefaultPoolId());
        var->name = StrDuplicateIntoPool(name.c_str(), MemGetDefaultPoolId());
        var->text = StrDuplicateIntoPool(value.c_str(), MemGetDefaultPoolId());
        ListAddLastItem(list, var);
        // The list holds its own reference after the add, so the one from the creation is given up
        // here.
        ObjRelease(&var);
    }
    return list;
}

// The caller receives one reference and has to give it up or hand it on. The list of variables
// passes into the entry without a further reference being taken, so it must not be released or
// reused by the caller; null means no variables.
AudEventNotificationO* entry(const char* eventClass, const char* name, const char* script, ListO* vars) {
    AudEventNotificationO* e = nullptr;
    ObjCreate(&e, AudEventNotificationO, AUD_EVENT_NOTIFICATION_MAGIC, AUD_EVENT_NOTIFICATION_FORMAT,
              MemGetDefaultPoolId());
    e->eventClass = StrDuplicateIntoPool(eventClass, MemGetDefaultPoolId());
    e->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    NotMethodInfoO* method = nullptr;
    ObjCreate(&method, NotMethodInfoO, NOT_METHOD_INFO_MAGIC, NOT_METHOD_INFO_FORMAT, MemGetDefaultPoolId());
    // The name is what follows the last slash: "global/x.sh" gives "x.sh" and "/bin/sh" gives
    // "sh". A script without a slash is its own name.
    const char* slash = strrchr(script, '/');
    method->name = StrDuplicateIntoPool(slash != nullptr ? slash + 1 : script, MemGetDefaultPoolId());
    method->method = StrDuplicateIntoPool(script, MemGetDefaultPoolId());
    e->method = method;
    e->methodData = vars;
    return e;
}

// Runs in a process of its own before the machine starts and writes the accounts straight into the
// user database. The exit status tells the step that failed: 20 for initialising or loading, 21
// for adding a user, 22 for setting the password.
int seed() {
    if (!ContextInitialize() || !AudLoadUsers())
        return 20;
    const struct {
        const char* account;
        const char* password;
    } accounts[] = {{"ops", nullptr}, {"viewer", kViewerPassword}};
    for (const auto& a : accounts) {
        void* user = nullptr;
        AudNewUser(&user);
        auto* u = static_cast<AudUserO*>(user);
        // The new user already has an account string, which is freed before the pointer is
        // overwritten so that it does not leak.
        MemFree(&u->account);
        u->account = StrDuplicateIntoPool(a.account, MemGetDefaultPoolId());
        // The null password also picks the account that gets the personal data and the
        // notification. Only the second address is filled in, and the test relies on this when it
        // expects HVEMAIL1 and HVEMAIL3 to read 0.
        if (a.password == nullptr) {
            u->realName = StrDuplicateIntoPool("Olive Ops", MemGetDefaultPoolId());
            u->email2 = StrDuplicateIntoPool("o2@example.org", MemGetDefaultPoolId());
            // The variable ZONE belongs to this entry alone, so finding it in the user script's
            // environment, and LEVEL missing there, shows that the profiles are not mixed.
            AudEventNotificationO* e = entry("Media", "Disk Full", "users/u.sh", envList({{"ZONE", "blue"}}));
            ListAddLastItem(static_cast<ListO*>(u->notifications), e);
            ObjRelease(&e);
        }
        if (!AudAddUser(nullptr, user))
            return 21;
        if (a.password != nullptr) {
            // The password can be set only after the account has been added, since the call names
            // the user by uid. The same boxed form is given for both of the last two arguments.
            std::string box = avptest::BoxForm(a.password, a.account);
            if (!AudSetUserPassword(nullptr, u->uid, nullptr, box.c_str(), box.c_str()))
                return 22;
        }
        ObjRelease(&user);
    }
    return 0;
}

// The constructor runs during static initialisation, before main and thus before gtest sees the
// command line. A process that was started to seed or to play a role leaves from here through
// _exit, so it runs no test and no static destructors. Any other process passes through unchanged.
struct RoleHook {
    RoleHook() {
        if (getenv("HVTEST_EVT_SEED") != nullptr)
            _exit(seed());
        hvtest::Role role = hvtest::PlayedRole();
        if (role.name == "launched")
            _exit(launched(role.id));
    }
};
// This object must stay below gNotes in the file: statics of one file are initialised in order of
// definition, and the role assigns gNotes from within this constructor.
RoleHook gRoleHook;

/* A machine whose start of day brings up the built auditor, with the built notification plug-in
 * and the launched role as configured programs. */
class AuditorEvents : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::MachineOptions options;
        options.programs = hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) +
                           hvtest::ProgramStanza("Notification Plugin", hvtest::BuiltProgram("hvplgnotify")) +
                           hvtest::ProgramStanza("Event Role", "bin/launched.sh");
        options.procmgr = hvtest::StartOfDayStanza("Auditor", 1, true);
        options.roles = {"launched"};
        // The machine's home directory exists from here on, and the paths below are taken from it.
        machine_ = std::make_unique<hvtest::Machine>(options);
        gNotes = machine_->home.file("client.notes");
        // The directory must be there before the seeding process stores the user database in it.
        mkdir(machine_->home.file("db").c_str(), 0755);
        // The env program sets the seed variable for this one run only, so processes started later
        // do not turn into seeders. The argument --gtest_list_tests is a backstop: if the hook did
        // not take over, gtest would list the tests instead of running them all again.
        ASSERT_EQ(hvtest::RunProgram("/usr/bin/env", {"HVHOME=" + home_(), "HVTEST_EVT_SEED=1",
                                                      hvtest::SelfPath(), "--gtest_list_tests"})
                      .status,
                  0);
        machine_->home.write("config/privileges.cfg",
                             hvtest::ReadFile(std::string(HV_SOURCE_DIR) + "/config/privileges.cfg"));
        // Started last, so that the auditor finds the accounts and the privileges already in
        // place.
        ASSERT_TRUE(start());
    }

    /* start - the machine, and the wait for an auditor that started after the last one ended
     * (a restart in the same minute may write the same trace file again) */
    bool start() {
        if (!machine_->Start())
            return false;
        // Comparing counts works for a trace that is continued and for one that is written anew.
        // After one start and one exit the counts are 1 and 1, and the restart is seen at 2
        // against 1; with a fresh file they go from 0 and 0 to 1 and 0.
        return hvtest::WaitFor(
            [&] {
                std::string t = traces();
                return count(t, "Auditor started OK. Waiting for msgs...") > count(t, "Auditor exiting...");
            },
            60s);
    }

    static size_t count(const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }

    std::string home_() const { return machine_->home.path(); }
    std::string traces() const { return hvtest::TraceTextIn(home_(), "hvavp"); }
    std::vector<std::string> notes(const std::string& prefix = "") const {
        return hvtest::LinesStartingWith(gNotes, prefix);
    }
    // Doubles as the barrier between processes: a test goes on only when a child has reported
    // reaching a certain point. False means that the deadline passed without such a line.
    bool noted(const std::string& prefix, std::chrono::seconds deadline = 90s) const {
        return hvtest::WaitFor([&] { return !notes(prefix).empty(); }, deadline);
    }
    /* index - the position of the first note with the prefix, or -1 */
    int index(const std::string& prefix) const {
        // The position is taken among all notes, so two results can be compared to see which event
        // came first. A missing note gives -1, which is greater than no other result, so a
        // comparison that expects it to be the later one fails.
        std::vector<std::string> all = notes();
        for (size_t k = 0; k < all.size(); ++k)
            if (all[k].rfind(prefix, 0) == 0)
                return int(k);
        return -1;
    }

    /* child - the work in a process adopted by the machine; its pid */
    static int child(const std::string& title, const std::function<int()>& work) {
        // The statuses 90 and 91 tell a failure to register or to connect apart from the work's
        // own codes, which start at 10, 30 or 40. ProcCleanup runs only after success; a failed
        // work function leaves without it.
        return hvtest::StartChild([title, work] {
            if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, title.c_str(), PROC_TAG_END))
                return 90;
            if (!AudConnect(SysLocalMachineName()))
                return 91;
            int result = work();
            if (result == 0)
                ProcCleanup(0);
            return result;
        });
    }

    std::unique_ptr<hvtest::Machine> machine_;
};

/* overOf - the context of the next AUD_EVENT_PROCESSING_OVER_MSG as text */
std::string awaitOver(std::chrono::seconds deadline) {
    // The result is the raiser's own number, for example "77", or a word for what was wrong. All
    // outcomes are plain text, so a caller can note them and a failed comparison shows which case
    // occurred.
    MsgMessageO* over = hvtest::AwaitMessage(AUD_EVENT_PROCESSING_OVER_MSG, deadline);
    if (over == nullptr)
        return "none";
    auto* body = static_cast<AudEventProcessingOverO*>(over->body);
    // The type of the body is checked before its context is looked at, since the field may be read
    // only from an object of the right kind.
    std::string said = !ObjCheckType(body, AUD_EVENT_PROCESSING_OVER_MAGIC) ? "wrong kind"
                       : ObjCheckType(body->context, OBJ_INTEGER_MAGIC)
                           ? std::to_string(static_cast<ObjIntegerO*>(body->context)->value)
                           : "no context";
    // The text had to be copied out first, because the body goes away with the message.
    ObjRelease(&over);
    return said;
}

// The context is handed back in the message that ends the processing. Each raise in the test uses
// another number, 77, 78 and 79, so an answer can be matched to its raise. The local reference is
// dropped once the call has returned.
int32_t raiseTracked(const char* name, const char* eventClass, int32_t context) {
    ObjIntegerO* c = ObjIntegerNew(context);
    int32_t sent = AudRaiseInformEventWithMsgAndFile(name, eventClass, "/tmp/df.txt", "only 1% left", c);
    ObjRelease(&c);
    return sent;
}

// Three children play the parties: one registers, one asks to be informed, one raises. The steps
// are tied together by notes and cue files and not by pauses, so each party is known to have
// reached its state before the next is let go.
TEST_F(AuditorEvents, ATrackedRaiseIsOverOnlyOnceEveryInformedAndLaunchedProcessHasAnswered) {
    int setup = child("Event setup", [] {
        note("register " + std::to_string(AudRegisterEventType("Drive Offline", 0, "Devices", 0,
                                                               "A drive went offline", 0)));
        // The same name and class in other letter case give 3 and not 1, so the type counts as
        // already registered.
        note("register again " +
             std::to_string(AudRegisterEventType("DRIVE OFFLINE", 0, "devices", 0, "Another text", 0)));
        note("register stuck " +
             std::to_string(AudRegisterEventType("Tape Stuck", 0, "Devices", 0, "Stuck", 0)));
        note("launch " +
             std::to_string(AudLaunchOnEvent("Drive Offline", "Devices", "Event Role", "testhost")));
        note("launch stuck " +
             std::to_string(AudLaunchOnEvent("Tape Stuck", "Devices", "Event Role", "testhost")));
        // A launch on an event type that nobody registered is answered with 6, the same number
        // that the inform request in the next test gets for that reason.
        note("launch unknown " +
             std::to_string(AudLaunchOnEvent("No Such", "Devices", "Event Role", "testhost")));
        return 0;
    });
    ASSERT_EQ(hvtest::WaitExit(setup, 120s), 0);
    EXPECT_EQ(notes(), (std::vector<std::string>{"register 1", "register again 3", "register stuck 1",
                                                 "launch 1", "launch stuck 1", "launch unknown 6"}));

    int probe = child("Inform probe", [] {
        note("inform " + std::to_string(AudInformOnEvent("Drive Offline", "Devices")));
        MsgMessageO* message = hvtest::AwaitMessage(AUD_EVENT_RAISED_MSG, 120s);
        auto* raised = message != nullptr ? static_cast<AudEventRaisedO*>(message->body) : nullptr;
        if (!ObjCheckType(raised, AUD_EVENT_RAISED_MAGIC))
            return 30;
        note("probe raised " + std::string(raised->name) + " id " + std::to_string(raised->eventId) +
             " ack " + std::to_string(raised->acknowledge));
        // The probe sits on the event until the test lets it answer, so the test can see both
        // parties informed while nobody has acknowledged.
        hvtest::WaitFor([] { return exists(home() + "/probe.go"); }, 120s);
        AudAcknowledgeEvent(raised);
        note("probe acked");
        ObjRelease(&message);
        // The probe stays alive through the later raise of the other event, so that its own end
        // does not fall into the middle of that part.
        hvtest::WaitFor([] { return exists(home() + "/probe.stop"); }, 200s);
        return 0;
    });
    // The raiser may start only after the probe has registered its interest; otherwise the raise
    // could come first and the probe would never be told.
    ASSERT_TRUE(noted("inform 1"));

    int raiser = child("Raiser", [] {
        note("raise " + std::to_string(raiseTracked("Drive Offline", "Devices", 77)));
        note("over " + awaitOver(180s));
        // No party is registered for this event, so no acknowledgement can be due, and the end
        // must still be reported with the context 78.
        note("raise nothing " + std::to_string(raiseTracked("Nothing Registered", "Nowhere", 78)));
        note("over at once " + awaitOver(60s));
        return 0;
    });
    // Both parties must hold the event before either may answer. Only then does the later order of
    // the notes say anything about waiting for all of them.
    ASSERT_TRUE(noted("probe raised"));
    ASSERT_TRUE(noted("task 26"));
    // The two parties of one raise get different event ids, 1000 for the informed process and 1001
    // for the launched one, so each acknowledgement can be told from the other.
    EXPECT_EQ(notes("probe raised"), std::vector<std::string>{"probe raised Drive Offline id 1000 ack 1"});
    EXPECT_EQ(notes("task 26"), std::vector<std::string>{"task 26 Drive Offline Devices ack 1 id 1001"});
    hvtest::WriteFile(home_() + "/probe.go", "");
    // The role is let go only after the probe's answer is on record. If the auditor closed the
    // event on the first answer, "over 77" would stand before "launched acknowledges" and the
    // comparison below would fail.
    ASSERT_TRUE(noted("probe acked"));
    hvtest::WriteFile(home_() + "/launched.go", "");
    ASSERT_TRUE(noted("over at once", 120s)) << traces();
    EXPECT_EQ(hvtest::WaitExit(raiser, 60s), 0);
    // The prefix "over" matches both lines, so this also shows that there was exactly one end for
    // each of the two raises up to here.
    EXPECT_EQ(notes("over"), (std::vector<std::string>{"over 77", "over at once 78"}));
    EXPECT_GT(index("over 77"), index("probe acked"));
    EXPECT_GT(index("over 77"), index("launched acknowledges"));

    /* A role that dies without answering ends its part at its death notice. */
    hvtest::WriteFile(home_() + "/launched.cue", "die");
    // This event has a launch but no informed process, so the dying role is the only party whose
    // end the raiser can be waiting for.
    int dying = child("Raiser", [] {
        raiseTracked("Tape Stuck", "Devices", 79);
        note("over after death " + awaitOver(120s));
        return 0;
    });
    EXPECT_EQ(hvtest::WaitExit(dying, 150s), 0);
    // The order matters as much as the text: an end reported before the role noted its dying would
    // mean that the auditor had not waited for it.
    EXPECT_GT(index("over after death 79"), index("launched dying")) << traces();
    EXPECT_NE(traces().find("has died"), std::string::npos);
    hvtest::WriteFile(home_() + "/probe.stop", "");
    EXPECT_EQ(hvtest::WaitExit(probe, 60s), 0);

    /* A cancelled launch is written at once: after a restart it is still gone. */
    int cancel = child("Event setup", [] {
        // The two calls treat the host name differently. The cancel with TESTHOST finds nothing
        // and returns 9, while the check with the same spelling returns 10, the number for a
        // launch that is registered. The cancel below therefore has to use the exact spelling.
        note("cancel other case " +
             std::to_string(AudCancelLaunchOnEvent("Drive Offline", "Devices", "Event Role", "TESTHOST")));
        note("check other case " + std::to_string(AudCheckRegisteredForLaunch("Drive Offline", "Devices",
                                                                              "Event Role", "TESTHOST")));
        note("cancel " +
             std::to_string(AudCancelLaunchOnEvent("Drive Offline", "Devices", "Event Role", "testhost")));
        return 0;
    });
    EXPECT_EQ(hvtest::WaitExit(cancel, 60s), 0);
    // Stopping the whole machine forces the auditor to read its registrations back from storage,
    // so what it held in memory cannot answer the checks.
    ASSERT_TRUE(machine_->Shutdown());
    ASSERT_TRUE(start()) << machine_->TraceText() << traces();
    int check = child("Event setup", [] {
        note("after restart " + std::to_string(AudCheckRegisteredForLaunch("Drive Offline", "Devices",
                                                                           "Event Role", "testhost")));
        note("stuck after restart " +
             std::to_string(AudCheckRegisteredForLaunch("Tape Stuck", "Devices", "Event Role", "testhost")));
        return 0;
    });
    EXPECT_EQ(hvtest::WaitExit(check, 60s), 0);
    EXPECT_EQ(notes("cancel other case"), std::vector<std::string>{"cancel other case 9"});
    EXPECT_EQ(notes("check other case"), std::vector<std::string>{"check other case 10"});
    EXPECT_EQ(notes("cancel 1"), std::vector<std::string>{"cancel 1"});
    EXPECT_EQ(notes("after restart"), std::vector<std::string>{"after restart 9"});
    // The counterpart that was not cancelled: 10 here shows that registrations survive the restart
    // at all, so the 9 above comes from the cancel and not from a general loss.
    EXPECT_EQ(notes("stuck after restart"), std::vector<std::string>{"stuck after restart 10"});
}

/* ---- the global profile over a logged-on channel ---- */

MsgAddressO* loggedOnChannel(const char* account, const char* password) {
    // The caller gets an open channel and must close it, or null when the channel cannot be opened
    // or the logon is refused or not answered in time.
    MsgAddressO* channel = nullptr;
    if (!MsgChannelOpenInternal(&channel, MsgAuditorAddress(), nullptr, nullptr, 1, 1, 1))
        return nullptr;
    MsgProxySourceO* source = nullptr;
    ObjCreate(&source, MsgProxySourceO, MSG_PROXY_SOURCE_MAGIC, MSG_PROXY_SOURCE_FORMAT,
              MemGetDefaultPoolId());
    source->process = MsgLocalAddress();
    // The request takes over a reference to the address and drops it when released, so one is
    // added to leave the process's own address intact.
    ObjIncRefCount(source->process);
    // This names the process behind the channel and is sent ahead of the logon request.
    MsgSendObject(channel, MSG_PROXY_SOURCE_MSG, source);
    ObjRelease(&source);
    AudLogonRequestO* request = nullptr;
    ObjCreate(&request, AudLogonRequestO, AUD_LOGON_REQUEST_MAGIC, AUD_LOGON_REQUEST_FORMAT,
              MemGetDefaultPoolId());
    request->account = StrDuplicateIntoPool(account, MemGetDefaultPoolId());
    // Without a password the field stays unset, which is how the tests log on as admin.
    if (password != nullptr)
        request->password = StrDuplicateIntoPool(avptest::WireForm(password).c_str(), MemGetDefaultPoolId());
    MsgSendObject(channel, AUD_LOGON_REQUEST_MSG, request);
    ObjRelease(&request);
    // The reply is matched by its type and not by its channel, so logons must be made one after
    // the other, as the callers do.
    MsgMessageO* reply = hvtest::AwaitMessage(AUD_LOGON_RESPONSE_MSG, 30s);
    bool ok = reply != nullptr && static_cast<AudLogonResponseO*>(reply->body)->success == 1;
    ObjRelease(&reply);
    // The callers take null for failure, so the return relies on the release having cleared the
    // pointer.
    if (!ok)
        ObjRelease(&channel);
    return channel;
}

/* setGlobal - one set request over the channel; "<success> <error text>" */
std::string setGlobal(MsgAddressO* channel, int32_t add, std::vector<AudEventNotificationO*> entries) {
    // The entries are used up: each is released once the list holds it, so a caller must build new
    // ones for every call.
    AudSetGlobalNotificationRequestO* request = nullptr;
    ObjCreate(&request, AudSetGlobalNotificationRequestO, AUD_SET_GLOBAL_NOTIFICATION_REQUEST_MAGIC,
              AUD_SET_GLOBAL_NOTIFICATION_REQUEST_FORMAT, MemGetDefaultPoolId());
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    for (AudEventNotificationO* e : entries) {
        ListAddLastItem(list, e);
        ObjRelease(&e);
    }
    request->list = list;
    request->add = add;
    MsgSendObject(channel, AUD_SET_GLOBAL_NOTIFICATION_REQUEST_MSG, request);
    ObjRelease(&request);
    MsgMessageO* reply = hvtest::AwaitMessage(AUD_SET_GLOBAL_NOTIFICATION_RESPONSE_MSG, 30s);
    if (reply == nullptr)
        return "no answer";
    auto* r = static_cast<AudSetGlobalNotificationResponseO*>(reply->body);
    // A success without an error text gives "1 " with the space at the end, which the expected
    // lines therefore contain as well.
    std::string said = std::to_string(r->success) + " " + avptest::text(r->errorText);
    ObjRelease(&reply);
    return said;
}

/* getGlobal - the classes and names of the global list, "class/name" joined by ", " */
std::string getGlobal(MsgAddressO* channel) {
    // The answer starts with the success number and a colon, followed by the entries in the order
    // of the list, each after one space, as in "1: Media/Disk Full B/E A/E".
    AudGetGlobalNotificationRequestO* request = nullptr;
    ObjCreate(&request, AudGetGlobalNotificationRequestO, AUD_GET_GLOBAL_NOTIFICATION_REQUEST_MAGIC,
              AUD_GET_GLOBAL_NOTIFICATION_REQUEST_FORMAT, MemGetDefaultPoolId());
    MsgSendObject(channel, AUD_GET_GLOBAL_NOTIFICATION_REQUEST_MSG, request);
    ObjRelease(&request);
    MsgMessageO* reply = hvtest::AwaitMessage(AUD_GET_GLOBAL_NOTIFICATION_RESPONSE_MSG, 30s);
    if (reply == nullptr)
        return "no answer";
    auto* r = static_cast<AudGetGlobalNotificationResponseO*>(reply->body);
    std::string said = std::to_string(r->success) + ":";
    auto* list = static_cast<ListO*>(r->list);
    // A refused request need not bring a list. The type check turns that case into an empty loop,
    // which gives just "0:".
    for (ListNodeO* n = ObjCheckType(list, LIST_MAGIC) ? list->first : nullptr; n != nullptr; n = n->next) {
        auto* e = static_cast<AudEventNotificationO*>(n->item);
        said += std::string(" ") + e->eventClass + "/" + e->name;
    }
    ObjRelease(&reply);
    return said;
}

// The order in which env prints its variables is not under the test's control, so both sides of a
// comparison are sorted. The argument is a copy, and the caller's lines stay as they were.
std::vector<std::string> sorted(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

/* envLines - the lines of an env output that begin with one of the names and "=" */
std::vector<std::string> envLines(const std::string& text, const std::vector<std::string>& names) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // A last line without a newline is still taken: the search then returns npos, the rest of
        // the text becomes the line, and setting the position to the end stops the loop.
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        for (const std::string& name : names)
            if (line.rfind(name + "=", 0) == 0)
                out.push_back(line);
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}

/* notifiedScripts - "27 SCRIPT vars NAME..." for each script the notification plug-in's traces say it
 * ran, with the variables it set, in order */
std::vector<std::string> notifiedScripts(const std::string& traces, const std::string& home) {
    std::vector<std::string> out;
    // The prefix includes the scripts directory, so what is cut out is the path relative to it: a
    // line that ends in "/scripts/global/x.sh'" yields "27 global/x.sh vars". The 27 is put in by
    // this function and is not read from the trace.
    const std::string run = "Going to run script '" + home + "/scripts/", set = "Setting env '";
    size_t at = 0;
    while (at < traces.size()) {
        size_t end = traces.find('\n', at);
        std::string line = traces.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? traces.size() : end + 1;
        if (size_t r = line.find(run); r != std::string::npos)
            out.push_back("27 " + line.substr(r + run.size(), line.rfind('\'') - r - run.size()) + " vars");
        else if (size_t v = line.find(set); v != std::string::npos && !out.empty())
            out.back() += " " + line.substr(v + set.size(), line.rfind('\'') - v - set.size());
    }
    return out;
}

// The first child sets up the global profile and tries what must be refused; the second registers
// the event, asks to be informed and raises it. The scripts leave their environment in files,
// while the order of the steps is read from the traces.
TEST_F(AuditorEvents, GlobalThenUserScriptsRunWithTheirEnvironmentBeforeTheInforms) {
    machine_->home.write("scripts/global/x.sh", "#!/bin/sh\nenv > \"$HVHOME/global-env.txt\"\n");
    machine_->home.write("scripts/users/u.sh", "#!/bin/sh\nenv > \"$HVHOME/user-env.txt\"\n");
    chmod(machine_->home.file("scripts/global/x.sh").c_str(), 0755);
    chmod(machine_->home.file("scripts/users/u.sh").c_str(), 0755);
    machine_->home.write("config/mail.cfg",
                         "[Global Notification]\nOperator Email Address=ops@example.org\n");

    int tool = child("Profile tool", [] {
        MsgAddressO* viewer = loggedOnChannel("viewer", kViewerPassword);
        MsgAddressO* admin = loggedOnChannel("admin", nullptr);
        if (viewer == nullptr || admin == nullptr)
            return 40;
        // Builds a new entry on each use, since setting the profile consumes what it is given.
        auto disk = [] { return entry("Media", "Disk Full", "global/x.sh", envList({{"LEVEL", "3"}})); };
        note("viewer set " + setGlobal(viewer, 1, {disk()}));
        note("viewer get " + getGlobal(viewer));
        // The same request over the process's own connection, which never logged on, has to fail
        // with the same text as the viewer's.
        note("local set " + setGlobal(MsgAuditorAddress(), 1, {disk()}));
        note("admin set " + setGlobal(admin, 1, {disk()}));
        // Reported as a success although nothing is added: the list read back below holds
        // Media/Disk Full only once, so class, name and script are compared without regard to
        // letter case.
        note("admin set again other case " +
             setGlobal(admin, 1, {entry("MEDIA", "disk full", "GLOBAL/X.SH", nullptr)}));
        // The path begins with an allowed directory but climbs out of it:
        // scripts/global/../../x.sh is x.sh in the machine's home, one level above the scripts.
        note("admin set dotdot " +
             setGlobal(admin, 1, {entry("Media", "Disk Full", "global/../../x.sh", nullptr)}));
        note("admin set absolute " + setGlobal(admin, 1, {entry("Media", "Disk Full", "/bin/sh", nullptr)}));
        // The names are given against the alphabet on purpose. A sorted list would come back as
        // A/E B/E, while the expected answer keeps B/E before A/E.
        note("admin set B then A " +
             setGlobal(admin, 1,
                       {entry("B", "E", "global/x.sh", nullptr), entry("A", "E", "global/x.sh", nullptr)}));
        note("admin get " + getGlobal(admin));
        note("inform " + std::to_string(AudInformOnEvent("Disk Full", "Media")));
        MsgChannelClose(&viewer);
        MsgChannelClose(&admin);
        return 0;
    });
    ASSERT_EQ(hvtest::WaitExit(tool, 180s), 0) << traces();
    const std::string denied =
        "0 Permission denied - 'Change global notification profile' privilege required";
    EXPECT_EQ(notes("viewer"), (std::vector<std::string>{"viewer set " + denied, "viewer get 0:"}));
    EXPECT_EQ(notes("local set"), std::vector<std::string>{"local set " + denied});
    EXPECT_EQ(notes("admin"),
              (std::vector<std::string>{"admin set 1 ", "admin set again other case 1 ",
                                        "admin set dotdot 0 Bad list in request object",
                                        "admin set absolute 0 Bad list in request object",
                                        "admin set B then A 1 ", "admin get 1: Media/Disk Full B/E A/E"}));
    EXPECT_EQ(notes("inform"), std::vector<std::string>{"inform 6"}) << "the type is not registered yet";

    // One process registers, asks to be informed and then raises, in that order, so the inform
    // request is now accepted and the process is told of its own event.
    int probe = child("Inform probe", [] {
        note("register " +
             std::to_string(AudRegisterEventType("Disk Full", 0, "Media", 0, "A disk filled", 0)));
        note("inform " + std::to_string(AudInformOnEvent("Disk Full", "Media")));
        note("raise " + std::to_string(AudRaiseEventWithMsg("Disk Full", "Media", "only 1% left")));
        MsgMessageO* message = hvtest::AwaitMessage(AUD_EVENT_RAISED_MSG, 120s);
        note(message != nullptr ? "probe raised" : "probe not raised");
        ObjRelease(&message);
        return 0;
    });
    ASSERT_EQ(hvtest::WaitExit(probe, 180s), 0);
    ASSERT_TRUE(hvtest::WaitFor(
        [&] { return exists(home_() + "/global-env.txt") && exists(home_() + "/user-env.txt"); }, 90s))
        << traces();
    // The shell creates the output file before env writes to it, so a file that exists can still
    // be empty. The second wait closes that gap.
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            return !hvtest::ReadFile(home_() + "/global-env.txt").empty() &&
                   !hvtest::ReadFile(home_() + "/user-env.txt").empty();
        },
        30s));
    /* The values as the scripts saw them; the order of the variables as the plug-in got them. */
    std::string global = hvtest::ReadFile(home_() + "/global-env.txt");
    // HVUSER and HVEVENTFILE are searched for but not expected, so the comparison also shows that
    // they are absent: the global script has no user, and this raise names no file.
    EXPECT_EQ(sorted(envLines(global, {"HVHOME", "HVUSER", "HVEMAIL1", "HVEVENTNAME", "HVEVENTCLASS",
                                       "HVEVENTMSG", "HVEVENTFILE", "LEVEL"})),
              sorted({"HVHOME=" + home_(), "HVEMAIL1=ops@example.org", "HVEVENTNAME=Disk Full",
                      "HVEVENTCLASS=Media", "HVEVENTMSG=only 1% left", "LEVEL=3"}))
        << global;
    // The uid is looked up in the stored database and not assumed. If the account were missing,
    // the -1 would make the comparison below fail.
    int opsUid = -1;
    for (const avptest::StoredUser& u : avptest::StoredUsers(machine_->home.file("db/users.bin")))
        if (u.account == "ops")
            opsUid = u.uid;
    std::string user = hvtest::ReadFile(home_() + "/user-env.txt");
    // The addresses that were never filled in arrive as 0 and not as empty or missing variables.
    // LEVEL is searched for but not expected, because it belongs to the global entry.
    EXPECT_EQ(
        sorted(envLines(user, {"HVHOME", "HVUSER", "HVUID", "HVREALNAME", "HVEMAIL1", "HVEMAIL2", "HVEMAIL3",
                               "HVEVENTNAME", "HVEVENTCLASS", "HVEVENTMSG", "ZONE", "LEVEL"})),
        sorted({"HVHOME=" + home_(), "HVUSER=ops", "HVUID=" + std::to_string(opsUid), "HVREALNAME=Olive Ops",
                "HVEMAIL1=0", "HVEMAIL2=o2@example.org", "HVEMAIL3=0", "HVEVENTNAME=Disk Full",
                "HVEVENTCLASS=Media", "HVEVENTMSG=only 1% left", "ZONE=blue"}))
        << user;
    /* The variables in the order the notification plug-in set them, as its traces say. */
    std::vector<std::string> tasks = notifiedScripts(hvtest::TraceTextIn(home_(), "notplg"), home_());
    // Only the scripts are put into a fixed order here. The variables within each line stay as
    // they were set, and that order is compared.
    std::sort(tasks.begin(), tasks.end());
    EXPECT_EQ(tasks,
              (std::vector<std::string>{
                  "27 global/x.sh vars HVHOME HVEMAIL1 HVEVENTNAME HVEVENTCLASS HVEVENTMSG LEVEL",
                  "27 users/u.sh vars HVHOME HVUSER HVUID HVREALNAME HVEMAIL1 HVEMAIL2 HVEMAIL3 "
                  "HVTELEPHONE HVCELLULAR HVFAX HVPAGER HVWORKSTATION HVDESCRIPTION HVLOCATION HVEVENTNAME "
                  "HVEVENTCLASS HVEVENTMSG ZONE"}));
    EXPECT_EQ(notes("probe"), std::vector<std::string>{"probe raised"});
    std::string t = traces();
    size_t globalAt = t.find("Going to run script 'global/x.sh'");
    size_t userAt = t.find("Going to run script 'users/u.sh'");
    size_t informAt = t.find("Informing process...");
    // The positions must be real before they are compared, since npos is the largest value and
    // would satisfy some of the comparisons by accident.
    ASSERT_NE(globalAt, std::string::npos) << t;
    ASSERT_NE(userAt, std::string::npos);
    ASSERT_NE(informAt, std::string::npos);
    EXPECT_LT(globalAt, userAt);
    EXPECT_LT(userAt, informAt);
    EXPECT_EQ(t.find("Going to run script 'global/x.sh'", globalAt + 1), std::string::npos)
        << "the entry added again in other letter case was dropped";
}

/* ---- the GUI's actions ---- */

/* awaitOneOf - the next message of one of the types, others dropped, or null */
MsgMessageO* awaitOneOf(std::vector<int32_t> types, std::chrono::seconds deadline) {
    auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        TimeTimeoutO* limit = nullptr;
        // The short limit on each receive brings the loop back to look at the overall deadline,
        // which can be overrun by about one such wait.
        TimeCreateAndSetTimeout(&limit, 1, 0);
        MsgMessageO* m = nullptr;
        bool got = MsgReceive(&m, limit) && m != nullptr;
        ObjRelease(&limit);
        // Messages of other types are released and lost, so a caller has to name all the types
        // that it still wants to see.
        if (got && std::find(types.begin(), types.end(), MsgType(m)) != types.end())
            return m;
        ObjRelease(&m);
    }
    return nullptr;
}

GuiTreeDataO* treeData(void* object) {
    return ObjCheckType(object, GUI_TREE_DATA_MAGIC) ? static_cast<GuiTreeDataO*>(object) : nullptr;
}

/* shape - a screen's items as their types, each holder's items in parentheses after it, and
 * the number of distinct ids its items were given */
std::string shape(TreeNodeO* first, std::vector<int32_t>& ids) {
    // The walk goes depth first and puts an item's children directly after it: a holder of type 20
    // with two items of type 12 is "20(12 12)". The ids of all levels gather in the one vector
    // passed down.
    std::string out;
    for (TreeNodeO* n = first; n != nullptr; n = n->next) {
        auto* item = static_cast<ScreenItemO*>(n->object);
        if (item->id != 0) /* an item made without an id variable keeps 0 */
            ids.push_back(item->id);
        out += (out.empty() ? "" : " ") + std::to_string(item->type);
        if (n->firstChild != nullptr)
            out += "(" + shape(n->firstChild, ids) + ")";
    }
    return out;
}
std::string shape(PlgScreenO* screen) {
    std::vector<int32_t> ids;
    std::string out = shape(screen->tree != nullptr ? screen->tree->first : nullptr, ids);
    // Equal ids must be neighbours for unique to remove them. In "1(20(19 19 19 19 19 19)) 12" the
    // six labels keep 0 and the other three items give "ids 3"; two items sharing an id would
    // lower the count.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return out + " ids " + std::to_string(ids.size());
}

/* act - one action; the answer described: "tree <root>:<state>[ open] (<child>:<state>[ vars], ...)",
 * "screen", "error <text>"; the reply itself into the place when asked */
std::string act(int32_t number, void* qualifier, void* node, void* path, MsgMessageO** kept = nullptr) {
    AudDoActionO* action = nullptr;
    ObjCreate(&action, AudDoActionO, PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT, MemGetDefaultPoolId());
    action->action = number;
    action->qualifier = qualifier;
    // The action drops a reference to the node when released, but the node belongs to a reply that
    // the caller goes on using, so one is added. The qualifier and the path get none and are
    // handed over, so the caller must make new ones for each action.
    if (node != nullptr)
        ObjIncRefCount(node);
    action->node = node;
    action->path = path;
    MsgSendObject(MsgAuditorAddress(), PLUGIN_DO_ACTION_MSG, action);
    ObjRelease(&action);
    // Every kind of answer is waited for, so an error is described at once and not mistaken for
    // silence after a minute.
    MsgMessageO* reply = awaitOneOf({PLUGIN_UPDATE_TREE_MSG, PLUGIN_ERROR_MSG, PLUGIN_DISPLAY_SCREEN_MSG,
                                     PLUGIN_DISPLAY_DISPOSABLE_SCREEN_MSG},
                                    60s);
    if (reply == nullptr)
        return "no answer";
    std::string said;
    if (MsgType(reply) == PLUGIN_ERROR_MSG)
        said = "error " + std::string(ObjGetString(reply->body) != nullptr ? ObjGetString(reply->body) : "");
    else if (MsgType(reply) != PLUGIN_UPDATE_TREE_MSG) {
        said = "screen " + std::to_string(MsgType(reply));
        // The shape goes to the notes as a line of its own, written before the caller's line
        // because the call ends before the caller can note its result.
        if (ObjCheckType(reply->body, PLG_SCREEN_MAGIC))
            note("shape " + std::to_string(number) + " " + shape(static_cast<PlgScreenO*>(reply->body)));
    } else {
        auto* update = static_cast<PluginUpdateTreeO*>(reply->body);
        said = "tree " + std::to_string(update->action);
        for (TreeNodeO* n = update->tree != nullptr ? update->tree->first : nullptr; n != nullptr;
             n = n->next) {
            GuiTreeDataO* d = treeData(n->object);
            // A class with its events reads "Media:1 open (Disk Full:1, Tape Stuck:0)". Two levels
            // are described and anything deeper is left out.
            said +=
                std::string(" ") + d->view.text + ":" + std::to_string(d->integer) + (n->open ? " open" : "");
            if (n->firstChild != nullptr) {
                said += " (";
                for (TreeNodeO* c = n->firstChild; c != nullptr; c = c->next) {
                    GuiTreeDataO* cd = treeData(c->object);
                    said += std::string(c == n->firstChild ? "" : ", ") + cd->view.text + ":" +
                            std::to_string(cd->integer) +
                            (ObjCheckType(cd->object2, LIST_MAGIC) ? " vars" : "");
                }
                said += ")";
            }
        }
    }
    // A reply handed out this way belongs to the caller, who must release it; otherwise it ends
    // here, after its text has been copied.
    if (kept != nullptr)
        *kept = reply;
    else
        ObjRelease(&reply);
    return said;
}

/* nodeOf - the data of the root (or its child of the name) of a kept tree reply */
GuiTreeDataO* nodeOf(MsgMessageO* reply, const char* name) {
    // The result points into the reply and holds no reference, so it may be used only while the
    // reply is kept. Each root is compared before its children, the first match wins, and null
    // means that no node has the name.
    auto* update = static_cast<PluginUpdateTreeO*>(reply->body);
    for (TreeNodeO* n = update->tree->first; n != nullptr; n = n->next) {
        if (strcmp(treeData(n->object)->view.text, name) == 0)
            return treeData(n->object);
        for (TreeNodeO* c = n->firstChild; c != nullptr; c = c->next)
            if (strcmp(treeData(c->object)->view.text, name) == 0)
                return treeData(c->object);
    }
    return nullptr;
}

// The child walks down the tree as the GUI would: the classes, then the events of one class, then
// the methods of one event, each step using a node from the reply before. The replies are
// therefore kept until the end.
TEST_F(AuditorEvents, TheGuiBrowsesClassesEventsAndMethodsAndEditsVariables) {
    // Each directory gets one script that a profile uses and one that none does, so the listings
    // can be told apart from the profile's entries.
    machine_->home.write("scripts/global/x.sh", "#!/bin/sh\n");
    machine_->home.write("scripts/global/y.sh", "#!/bin/sh\n");
    machine_->home.write("scripts/users/u.sh", "#!/bin/sh\n");
    machine_->home.write("scripts/users/v.sh", "#!/bin/sh\n");
    int tool = child("GUI", [] {
        note("register " +
             std::to_string(AudRegisterEventType("Disk Full", 0, "Media", 0, "A disk filled", 0)));
        note("register " + std::to_string(AudRegisterEventType("Tape Stuck", 0, "Media", 0, "Stuck", 0)));
        MsgAddressO* admin = loggedOnChannel("admin", nullptr);
        if (admin == nullptr)
            return 40;
        note("set " +
             setGlobal(admin, 1, {entry("Media", "Disk Full", "global/x.sh", envList({{"LEVEL", "3"}}))}));
        MsgChannelClose(&admin);

        MsgMessageO* classes = nullptr;
        note("14 " + act(14, nullptr, nullptr, nullptr, &classes));
        // No stored user has this uid, so the expected line shows Media:0, while the call without
        // a qualifier reads the global profile and shows Media:1.
        note("14 nobody " + act(14, ObjIntegerNew(999), nullptr, nullptr));
        GuiTreeDataO* media = classes != nullptr ? nodeOf(classes, "Media") : nullptr;
        if (media == nullptr)
            return 41;
        MsgMessageO* events = nullptr;
        note("15 " + act(15, nullptr, media, nullptr, &events));
        GuiTreeDataO* legacy = nullptr;
        // A node of the right type with nothing filled in stands for an old one. Both actions
        // given it must answer with an error text and not with a tree or a screen.
        ObjCreate(&legacy, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId());
        note("15 legacy " + act(15, nullptr, legacy, nullptr));
        GuiTreeDataO* disk = events != nullptr ? nodeOf(events, "Disk Full") : nullptr;
        if (disk == nullptr)
            return 42;
        note("21 " + act(21, nullptr, disk, nullptr));
        note("21 legacy " + act(21, nullptr, legacy, nullptr));
        ObjRelease(&legacy);
        /* the path to the event node: its class */
        auto classPath = [] {
            ListO* path = ListNewFromPool(0, MemGetDefaultPoolId());
            PathComponentO* component = nullptr;
            PathComponentCreate(&component, "Media", AUD_NODE_EVENT_CLASS);
            ListAddLastItem(path, component);
            ObjRelease(&component);
            return path;
        };
        MsgMessageO* methods = nullptr;
        note("17 " + act(17, nullptr, disk, classPath(), &methods));
        int32_t ops = -1;
        for (const avptest::StoredUser& u : avptest::StoredUsers(home() + "/db/users.bin"))
            if (u.account == "ops")
                ops = u.uid;
        // With a uid as the qualifier the same node lists the users' scripts, u.sh and v.sh, in
        // place of the global ones.
        note("17 user " + act(17, ObjIntegerNew(ops), disk, classPath()));
        GuiTreeDataO* x = methods != nullptr ? nodeOf(methods, "x.sh") : nullptr;
        if (x == nullptr)
            return 43;
        note("16 " + act(16, nullptr, disk, nullptr));
        /* the variables screen, then its answers: Cancel, and an OK whose edit box cannot be read */
        for (int32_t tag : {2, 1}) {
            // The screen is asked for again in each round, since the answer to the first one
            // closes it.
            note("19 " + act(19, nullptr, x, nullptr));
            PluginScreenCallbackO* callback = nullptr;
            ObjCreate(&callback, PluginScreenCallbackO, PLUGIN_SCREEN_CALLBACK_MAGIC,
                      PLUGIN_SCREEN_CALLBACK_FORMAT, MemGetDefaultPoolId());
            callback->value = tag;
            MsgSendObject(MsgAuditorAddress(), PLUGIN_SCREEN_CALLBACK_MSG, callback);
            ObjRelease(&callback);
            std::string answers;
            // The number of messages differs by answer: 2 brings 1710 and 1706, while 1 brings
            // 1726 between them. Reading them all keeps leftovers out of the next round, and a
            // missing one is noted as "none".
            for (int k = 0; k < (tag == 2 ? 2 : 3); ++k) {
                MsgMessageO* m = awaitOneOf({PLUGIN_CLOSE_SCREEN_KEEP_CONNECTION_MSG, PLUGIN_UPDATE_TREE_MSG,
                                             PLUGIN_ERROR_KEEP_CONNECTION_MSG},
                                            60s);
                answers += " " + (m != nullptr ? std::to_string(MsgType(m)) : std::string("none"));
                ObjRelease(&m);
            }
            note("19 answer " + std::to_string(tag) + answers);
        }
        ObjRelease(&classes);
        ObjRelease(&events);
        ObjRelease(&methods);
        return 0;
    });
    ASSERT_EQ(hvtest::WaitExit(tool, 240s), 0) << traces();
    EXPECT_EQ(notes("14 "),
              (std::vector<std::string>{
                  "14 tree 2 Audit:0 Job:0 Log Daemon:0 Machines:0 Media:1 Ostrale Time:0 Stats Collection:0",
                  "14 nobody tree 2 Audit:0 Job:0 Log Daemon:0 Machines:0 Media:0 Ostrale Time:0 "
                  "Stats Collection:0"}));
    // The number after an event follows the profile: Disk Full has an entry and shows 1, Tape
    // Stuck is registered without one and shows 0.
    EXPECT_EQ(notes("15 "),
              (std::vector<std::string>{"15 tree 2 Media:1 open (Disk Full:1, Tape Stuck:0)",
                                        "15 legacy error Cannot browse class, legacy class node"}));
    EXPECT_EQ(notes("21 "),
              (std::vector<std::string>{"21 screen 1717", "21 legacy error No event info in tree"}));
    EXPECT_EQ(notes("17 "),
              (std::vector<std::string>{"17 tree 2 Disk Full:1 open (x.sh:0, y.sh:0)",
                                        "17 user tree 2 Disk Full:1 open (u.sh:0 vars, v.sh:0)"}))
        << "the global profile's method nodes carry no variables; a user's carry those of its entry";
    /* The screens as built: the event type's group box of a two-column layout of labels and
       its OK button; the variables screen's two group boxes, the comment's label and the edit
       box, and the row of OK and Cancel (root items after the first stand in the reverse
       order of their making). Every item made with an id variable has an id of its own (the
       labels keep 0), which the answers name. */
    EXPECT_EQ(notes("shape "), (std::vector<std::string>{"shape 21 1(20(19 19 19 19 19 19)) 12 ids 3",
                                                         "shape 19 1(19) 20(12 12) 1(13) ids 6",
                                                         "shape 19 1(19) 20(12 12) 1(13) ids 6"}));
    EXPECT_EQ(notes("16 "), std::vector<std::string>{"16 tree 2 Disk Full:1"});
    EXPECT_EQ(notes("19 "), (std::vector<std::string>{"19 screen 1707", "19 answer 2 1710 1706",
                                                      "19 screen 1707", "19 answer 1 1710 1726 1706"}));
    /* The notification plug-in listed the global and then the users' directory. */
    std::string listed = hvtest::TraceTextIn(home_(), "notplg");
    // The count of 2 comes from the scripts written at the start of the test, x.sh and y.sh here,
    // u.sh and v.sh for the users.
    size_t global = listed.find("Found 2 valid scripts in directory '" + home_() + "/scripts/global'");
    size_t users = listed.find("Found 2 valid scripts in directory '" + home_() + "/scripts/users'");
    EXPECT_NE(global, std::string::npos) << listed;
    EXPECT_NE(users, std::string::npos) << listed;
}

} // namespace
