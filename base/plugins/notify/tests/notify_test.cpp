// The notification plug-in under the real auditor and log daemon: a raised event runs the user's
// script with the event's and the user's variables and the context file, failures reach the
// operator and the log, the auditor's method listing shows scripts by their marked names, and a
// task that does not come from the local auditor runs nothing. The marker reader is checked on
// small script files of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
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
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "logread.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "plugin/plgpath.h"

#include "auditor.h"
#include "avptest.h"
#include "notscript.h"
#include "messages/msgaud.h"

namespace {

using namespace std::chrono_literals;

// Runs the plug-in on a real machine whose auditor and log daemon are started for each fixture
// test, and checks the marker reader directly on small files. Work that needs a connection to the
// auditor happens in child processes, which report by appending lines to the notes file named
// here; the test reads them once the child has exited. The same binary is also started a second
// time, as a seeder that stores the user "ops" before the machine comes up. Scripts leave their
// own traces as files under the home directory.
std::string gNotes;

void note(const std::string& line) {
    hvtest::AppendLine(gNotes, line);
}

bool access0(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

// Object fields need pool memory, since they are released through the pool (seed frees account
// with MemFree before refilling it); a pointer into a std::string would not do.
char* dup(const std::string& text) {
    return StrDuplicateIntoPool(text.c_str(), MemGetDefaultPoolId());
}

// Fills only name and text and leaves the number fields as ObjCreate set them, so these variables
// are textual ones. The caller gets the list and has to pass it on or release it.
ListO* envList(const std::vector<std::pair<std::string, std::string>>& vars) {
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    for (const auto& [name, value] : vars) {
        NotEnvVarO* var = nullptr;
        ObjCreate(&var, NotEnvVarO, NOT_ENV_VAR_MAGIC, NOT_ENV_VAR_FORMAT, MemGetDefaultPoolId());
        var->name = dup(name);
        var->text = dup(value);
        ListAddLastItem(list, var);
        ObjRelease(&var);
    }
    return list;
}

// The list in vars is handed over to the entry and not released here; null means the entry brings
// no variables of its own. The display name is what follows the last slash, "users/env.sh" giving
// "env.sh". A script without a slash keeps its whole name, because npos + 1 wraps to 0.
AudEventNotificationO* entry(const char* name, const std::string& script, ListO* vars) {
    AudEventNotificationO* e = nullptr;
    ObjCreate(&e, AudEventNotificationO, AUD_EVENT_NOTIFICATION_MAGIC, AUD_EVENT_NOTIFICATION_FORMAT,
              MemGetDefaultPoolId());
    e->eventClass = dup("Media");
    e->name = dup(name);
    NotMethodInfoO* method = nullptr;
    ObjCreate(&method, NotMethodInfoO, NOT_METHOD_INFO_MAGIC, NOT_METHOD_INFO_FORMAT, MemGetDefaultPoolId());
    method->name = dup(script.substr(script.rfind('/') + 1));
    method->method = dup(script);
    e->method = method;
    e->methodData = vars;
    return e;
}

/* The user "ops" and the script each of its events runs. */
const std::vector<std::pair<const char*, std::string>> kEntries = {
    {"Disk Full", "users/env.sh"},
    {"Tape Stuck", "users/fail.sh"},
    {"Drive Gone", "users/missing.sh"},
    {"Odd Name", "users/a;touch x.sh"},
};

// Runs in the seeding process only, and its result becomes that process's exit status: 20 when the
// context or the user file cannot be set up, 21 when the user cannot be added, 0 otherwise.
int seed() {
    if (!ContextInitialize() || !AudLoadUsers())
        return 20;
    void* user = nullptr;
    AudNewUser(&user);
    auto* u = static_cast<AudUserO*>(user);
    MemFree(&u->account);
    u->account = dup("ops");
    u->email1 = dup("ops@example.org");
    for (const auto& [event, script] : kEntries) {
        // The std::string makes this a comparison of text, not of pointers. Only "Disk Full" gets
        // variables: ZONE has to reach the script, and LD_PRELOAD is there so that its absence can
        // be checked.
        ListO* vars = event == std::string("Disk Full")
                          ? envList({{"ZONE", "blue"}, {"LD_PRELOAD", "/nonexistent/hook.so"}})
                          : nullptr;
        AudEventNotificationO* e = entry(event, script, vars);
        ListAddLastItem(static_cast<ListO*>(u->notifications), e);
        ObjRelease(&e);
    }
    int status = AudAddUser(nullptr, user) ? 0 : 21;
    ObjRelease(&user);
    return status;
}

// Being a global's constructor, this runs before main. With the variable set, the process seeds
// and leaves through _exit, so no test starts and no destructor of a global runs; without it,
// nothing happens.
struct RoleHook {
    RoleHook() {
        if (getenv("HVTEST_NOTIFY_SEED") != nullptr)
            _exit(seed());
    }
};
// Has to stay below kEntries: globals of one source file are constructed in the order they are
// defined, and seed walks that vector.
RoleHook gRoleHook;

class Notification : public ::testing::Test {
protected:
    // The order matters: the home's files and the stored user come first, then the scripts, then
    // Start, so the auditor finds "ops" when it comes up. The last wait is needed because the
    // tests read log records, which take a ready log daemon.
    void SetUp() override {
        hvtest::MachineOptions options;
        options.configureExtra += "[Details]\nServer=TRUE\n";
        options.programs = hvtest::LogDaemonPrograms() +
                           hvtest::ProgramStanza("Notification Plugin", hvtest::BuiltProgram("hvplgnotify"));
        options.procmgr = hvtest::LogDaemonStartOfDay(1);
        machine_ = std::make_unique<hvtest::Machine>(options);
        // Set before any child is started, so that the child appends to the same file the test
        // reads.
        gNotes = machine_->home.file("client.notes");
        hvtest::PrepareLogDaemonHome(home());
        mkdir(machine_->home.file("tmp").c_str(), 0700); /* the temporary area holds the context files */
        machine_->home.write("config/privileges.cfg",
                             hvtest::ReadFile(std::string(HV_SOURCE_DIR) + "/config/privileges.cfg"));
        // Seeding happens in a process of its own, so the auditor code it loads leaves no state in
        // the test process. HVHOME points it at this machine's home. The hook ends the process
        // before the listing option is ever looked at.
        ASSERT_EQ(hvtest::RunProgram("/usr/bin/env", {"HVHOME=" + home(), "HVTEST_NOTIFY_SEED=1",
                                                      hvtest::SelfPath(), "--gtest_list_tests"})
                      .status,
                  0);
        // The context is copied first and env.txt written second, so once env.txt has content the
        // copy is finished. The test waits on env.txt alone and relies on this order.
        script("users/env.sh",
               "#!/bin/sh\ncp \"$HVCONTEXT\" \"$HVHOME/context.bin\"\nenv > \"$HVHOME/env.txt\"\n");
        script("users/fail.sh", "#!/bin/sh\nexit 3\n");
        // A shell given this name unquoted would see two commands, "a" and "touch x.sh". The file
        // odd.ran shows that the script itself ran.
        script("users/a;touch x.sh", "#!/bin/sh\necho ran > \"$HVHOME/odd.ran\"\n");
        // The comment spans three lines, with uneven blanks after "#", so the listing test can see
        // that only the "#" is dropped: "#  to the operator" keeps both its spaces.
        script("users/run.sh",
               "#!/bin/sh\n# HVNAMESTART Mail the operator HVNAMEEND\n"
               "# HVCOMMENTSTART Sends mail\n#  to the operator\n# when it fails HVCOMMENTEND\n");
        // Each name breaks the rule in its own way: no ".sh" at all, ".sh" not at the end, and a
        // second ".sh" before the last.
        for (const char* ignored : {"users/notes.txt", "users/run.sh.bak", "users/a.sh.sh"})
            script(ignored, "#!/bin/sh\n");
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
        ASSERT_TRUE(hvtest::WaitFor([&] { return hvtest::LogDaemonReady(home()); }, 60s));
    }

    // The execute bit is needed because scripts are run directly, not passed to a shell as an
    // argument. It may be called after Start too, as the probe test does.
    void script(const std::string& name, const std::string& text) {
        machine_->home.write("scripts/" + name, text);
        chmod(machine_->home.file("scripts/" + name).c_str(), 0755);
    }

    std::string home() const { return machine_->home.path(); }
    std::string traces() const { return hvtest::TraceTextIn(home(), ""); }
    std::string scriptPath(const std::string& name) const { return home() + "/scripts/" + name; }

    /* child - the work in a process adopted by the machine; its pid */
    static int child(const std::string& title, const std::function<int()>& work) {
        // Statuses 90 and 91 tell a failed start or auditor connection apart from a result of the
        // work itself. Work that gives non-zero skips ProcCleanup and has its value returned
        // unchanged.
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

    /* operatorSaw - the auditor stored an operator message holding the text */
    bool operatorSaw(const std::string& text) const {
        // Searches the raw bytes of the message store, so the text must be stored in one piece and
        // a store that does not exist yet must simply count as no match.
        return hvtest::ReadFile(home() + "/messages/messages").find(text) != std::string::npos;
    }

    /* logged - the texts of the log records of the id */
    std::vector<std::string> logged(int32_t id) const {
        // Each record becomes its text, " @" and its level, so one comparison covers both. They
        // are sorted because scripts of different events may fail in either order.
        std::vector<std::string> texts;
        for (const hvtest::LoggedRecord& r : hvtest::ReadSentRecords(home()))
            if (r.logId == id)
                texts.push_back(r.text + " @" + std::to_string(r.level));
        std::sort(texts.begin(), texts.end());
        return texts;
    }

    std::unique_ptr<hvtest::Machine> machine_;
};

/* ---- the auditor's method listing, as the GUI asks for it ---- */

MsgMessageO* awaitOneOf(std::vector<int32_t> types, std::chrono::seconds deadline) {
    // Receives in short turns, so the deadline is looked at again even when no message comes; the
    // last turn may overrun it slightly. Messages of other types are released and lost, so a
    // caller cannot wait for them afterwards. The caller releases the message it gets; null means
    // the time ran out.
    auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        TimeTimeoutO* limit = nullptr;
        TimeCreateAndSetTimeout(&limit, 1, 0);
        MsgMessageO* m = nullptr;
        bool got = MsgReceive(&m, limit) && m != nullptr;
        ObjRelease(&limit);
        if (got && std::find(types.begin(), types.end(), MsgType(m)) != types.end())
            return m;
        ObjRelease(&m);
    }
    return nullptr;
}

/* methodNames - action 17 for the user's "Disk Full": the names of the method nodes, in order */
std::string methodNames(int32_t uid) {
    // The event goes in as the node and its class "Media" as the one component of the path above
    // it. Both hang on the action from then on, and only the action is released here.
    GuiTreeDataO* event = nullptr;
    ObjCreate(&event, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId());
    event->view.text = dup("Disk Full");
    ListO* path = ListNewFromPool(0, MemGetDefaultPoolId());
    PathComponentO* component = nullptr;
    PathComponentCreate(&component, "Media", AUD_NODE_EVENT_CLASS);
    ListAddLastItem(path, component);
    ObjRelease(&component);
    AudDoActionO* action = nullptr;
    ObjCreate(&action, AudDoActionO, PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT, MemGetDefaultPoolId());
    action->action = 17;
    action->qualifier = ObjIntegerNew(uid);
    action->node = event;
    action->path = path;
    MsgSendObject(MsgAuditorAddress(), PLUGIN_DO_ACTION_MSG, action);
    ObjRelease(&action);
    // An error reply is accepted as well, so a refused action ends the wait at once and does not
    // use up the 60 seconds. Either way the result is "no tree", which matches no expected name.
    MsgMessageO* reply = awaitOneOf({PLUGIN_UPDATE_TREE_MSG, PLUGIN_ERROR_MSG}, 60s);
    if (reply == nullptr || MsgType(reply) != PLUGIN_UPDATE_TREE_MSG) {
        ObjRelease(&reply);
        return "no tree";
    }
    std::string names;
    auto* update = static_cast<PluginUpdateTreeO*>(reply->body);
    // The outer loop walks the top nodes of the tree, the inner one their children, which are the
    // methods.
    for (TreeNodeO* n = update->tree != nullptr ? update->tree->first : nullptr; n != nullptr; n = n->next)
        for (TreeNodeO* c = n->firstChild; c != nullptr; c = c->next) {
            auto* data = static_cast<GuiTreeDataO*>(c->object);
            char* comment = nullptr;
            StnzGetString(data->view.stanza, "comment", "-", &comment);
            std::string said = comment != nullptr ? comment : "-";
            // A note is one line, so line breaks in a comment are turned into a backslash and an
            // "n". The replacement holds no line break itself, so searching on from the same place
            // comes to an end.
            for (size_t at = said.find('\n'); at != std::string::npos; at = said.find('\n', at))
                said.replace(at, 1, "\\n");
            // Builds "name=comment|name=comment"; a node without a comment shows "-". The listing
            // test splits at the bars again, so no script name or comment in it may hold one.
            names += std::string(names.empty() ? "" : "|") + data->view.text + "=" + said;
            MemFree(&comment);
        }
    ObjRelease(&reply);
    return names;
}

TEST_F(Notification, RaisedEventsRunTheUsersScriptsAndFailuresReachTheOperatorAndTheLog) {
    // All event types are registered before the first is raised. What each raise returned is only
    // noted: the test counts four lines for the four entries and judges success by what the
    // scripts did.
    int tool = child("Event tool", [] {
        for (const auto& [event, script] : kEntries)
            AudRegisterEventType(event, 0, "Media", 0, "A test event", 0);
        for (const auto& [event, script] : kEntries)
            note(std::string("raise ") + event + " " +
                 std::to_string(AudRaiseEventWithMsgAndFile(event, "Media", "/tmp/df.txt", "only 1% left")));
        return 0;
    });
    ASSERT_EQ(hvtest::WaitExit(tool, 120s), 0) << traces();
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "raise ").size(), kEntries.size());

    const std::string failed =
        "Notification script failed with error code 3 : " + scriptPath("users/fail.sh");
    const std::string missing = "Script file does not exist : " + scriptPath("users/missing.sh");
    // The four scripts run apart from the tool that raised the events, so their effects may appear
    // in any order after it has exited. All five conditions must hold in the same turn before
    // anything is compared.
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            return !hvtest::ReadFile(home() + "/env.txt").empty() && operatorSaw(failed) &&
                   operatorSaw(missing) && logged(100424).size() == 2 && access0(home() + "/odd.ran");
        },
        120s))
        << traces();

    // The added line break lets the first variable match like the others. Every search starts with
    // a line break, so "HVUSER=ops" cannot be found inside a variable with a longer name.
    std::string env = "\n" + hvtest::ReadFile(home() + "/env.txt");
    for (const char* line : {"HVEVENTNAME=Disk Full", "HVEVENTCLASS=Media", "HVEMAIL1=ops@example.org",
                             "HVUSER=ops", "ZONE=blue", "HVCONTEXT="})
        EXPECT_NE(env.find(std::string("\n") + line), std::string::npos) << line << "\n" << env;
    EXPECT_EQ(env.find("LD_PRELOAD"), std::string::npos) << "a loader variable of the entry never reaches it";

    /* The context file rebuilds to the event's messages as the auditor sent them. */
    void* context = nullptr;
    ASSERT_EQ(ObjReconstructFromFile(&context, (home() + "/context.bin").c_str()), 1);
    ASSERT_TRUE(ObjCheckType(context, LIST_MAGIC));
    std::string serialised;
    {
        // Serialising the rebuilt object must give the very bytes the script was handed, which
        // shows nothing was lost in reading it. The scratch directory lives only in this block, so
        // its file is read before the block ends.
        hvtest::TempHome scratch;
        ObjSerializeToFile(context, scratch.file("again").c_str());
        serialised = hvtest::ReadFile(scratch.file("again"));
    }
    EXPECT_EQ(serialised, hvtest::ReadFile(home() + "/context.bin"));
    EXPECT_NE(serialised.find("only 1% left"), std::string::npos);
    EXPECT_NE(serialised.find("/tmp/df.txt"), std::string::npos);
    ObjRelease(&context);

    // Exactly these two, in sorted order, "Notification" before "Script". The quotes belong to the
    // logged text, and the scripts that exited 0 add no record.
    EXPECT_EQ(logged(100424), (std::vector<std::string>{"'" + failed + "' @96", "'" + missing + "' @96"}));
    /* The odd name ran as the one file it names: nothing of it was read as a command. */
    EXPECT_FALSE(access0(home() + "/x.sh"));
    // A "touch x.sh" read as a command would create its file in whatever directory the script was
    // started in, so the whole home is searched, not just its top.
    EXPECT_EQ(hvtest::RunProgram("/usr/bin/find", {home(), "-name", "x.sh"}).out, "");
}

TEST_F(Notification, TheListingShowsScriptsByTheirMarkedNamesOnly) {
    int uid = -1;
    // The number is read from the stored users because the seeding process reports only a status.
    // It stays -1 if "ops" is not there.
    for (const avptest::StoredUser& u : avptest::StoredUsers(home() + "/db/users.bin"))
        if (u.account == "ops")
            uid = u.uid;
    int tool = child("Listing tool", [uid] {
        AudRegisterEventType("Disk Full", 0, "Media", 0, "A test event", 0);
        note("methods " + methodNames(uid));
        return 0;
    });
    ASSERT_EQ(hvtest::WaitExit(tool, 120s), 0) << traces();
    std::vector<std::string> said = hvtest::LinesStartingWith(gNotes, "methods ");
    ASSERT_EQ(said.size(), 1u);
    // Drops "methods ", which is 8 characters long.
    std::string names = said[0].substr(8);
    std::vector<std::string> listed;
    // Splits at the bars. For "a|b" it takes "a", moves to 2, takes "b" and sets at to 4, past the
    // size of 3, which ends the loop. With <= an empty text still yields one empty entry, so the
    // comparison fails visibly.
    for (size_t at = 0; at <= names.size();) {
        size_t bar = names.find('|', at);
        listed.push_back(names.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
        at = bar == std::string::npos ? names.size() + 1 : bar + 1;
    }
    std::sort(listed.begin(), listed.end());
    // Only run.sh carries markers, so it appears under its marked name, blanks included, and the
    // others under their file names with "No comment". users/missing.sh belongs to an event but
    // has no file, so it is not listed. The leading blank sorts first.
    EXPECT_EQ(listed, (std::vector<std::string>{
                          " Mail the operator = Sends mail\\n  to the operator\\n when it fails ",
                          "a;touch x.sh=No comment", "env.sh=No comment", "fail.sh=No comment"}))
        << traces();
}

TEST_F(Notification, ATaskFromAnyoneButTheLocalAuditorRunsNothing) {
    // The script exists and may be executed, so a missing probe.ran cannot be put down to the
    // script.
    script("users/probe.sh", "#!/bin/sh\ntouch \"$HVHOME/probe.ran\"\n");
    int tool = child("Task tool", [] {
        NotNotificationO* task = nullptr;
        ObjCreate(&task, NotNotificationO, NOT_NOTIFICATION_MAGIC, NOT_NOTIFICATION_FORMAT,
                  MemGetDefaultPoolId());
        task->script = dup("users/probe.sh");
        ProcAddressO* service = nullptr;
        ProcCreateAddress(&service, SysLocalMachineName(), "Notification Plugin", 27);
        // The two notes made here are not compared with anything; the verdict comes from the
        // plug-in's own trace.
        note("given " + std::to_string(ProcGiveServiceATask(service, nullptr, nullptr, 27, task, 1)));
        ObjRelease(&service);
        ObjRelease(&task);
        MsgMessageO* answer = hvtest::AwaitMessage(PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, 30s);
        note(std::string("answered ") + (answer != nullptr ? "yes" : "no"));
        ObjRelease(&answer);
        return 0;
    });
    ASSERT_EQ(hvtest::WaitExit(tool, 120s), 0) << traces();
    ASSERT_TRUE(hvtest::WaitFor(
        [&] { return traces().find("only the local auditor gives tasks") != std::string::npos; }, 60s))
        << traces();
    // The file is looked for only after the plug-in has ended, when it can no longer start the
    // script.
    EXPECT_TRUE(hvtest::WaitFor(
        [&] { return traces().find("Notifcation plugin exiting.") != std::string::npos; }, 30s));
    EXPECT_FALSE(access0(home() + "/probe.ran"));
}

TEST_F(Notification, ARaiseThatWaitsForItsEndHearsTheFailedScriptsReply) {
    int tool = child("Tracking tool", [] {
        AudRegisterEventType("Tape Stuck", 0, "Media", 0, "A test event", 0);
        // The number only has to come back unchanged: "over 41" ties the closing message to this
        // raise.
        ObjIntegerO* context = ObjIntegerNew(41);
        note("raise " + std::to_string(AudRaiseInformEventWithMsgAndFile("Tape Stuck", "Media", "/tmp/t.txt",
                                                                         "stuck", context)));
        ObjRelease(&context);
        MsgMessageO* over = hvtest::AwaitMessage(AUD_EVENT_PROCESSING_OVER_MSG, 90s);
        // A missing reply or a body of another type leaves null and is noted as "over none", so
        // the test fails on the comparison and the child does not read a wrong object.
        auto* body = over != nullptr && ObjCheckType(over->body, AUD_EVENT_PROCESSING_OVER_MAGIC)
                         ? static_cast<AudEventProcessingOverO*>(over->body)
                         : nullptr;
        note(std::string("over ") + (body != nullptr && ObjCheckType(body->context, OBJ_INTEGER_MAGIC)
                                         ? std::to_string(ObjGetInteger(body->context))
                                         : "none"));
        ObjRelease(&over);
        return 0;
    });
    ASSERT_EQ(hvtest::WaitExit(tool, 150s), 0) << traces();
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "over "), std::vector<std::string>{"over 41"});
    /* The plug-in answered before it ended: the auditor took the reply, not only the death. */
    EXPECT_NE(hvtest::TraceTextIn(home(), "hvavp").find("Script that completed was processor id"),
              std::string::npos)
        << traces();
    /* the plug-in's record of the failure travels apart from its reply */
    hvtest::WaitFor([&] { return !logged(100424).empty(); }, 30s);
    // The wait's own result is not used, since this count fails for 0 as well as for a failure
    // logged twice.
    EXPECT_EQ(logged(100424).size(), 1u);
}

/* ---- the marker reader, on files of its own ---- */

TEST(NotificationMarkers, NamesCommentsAndCatalogueNumbersAreReadAsScriptsMarkThem) {
    hvtest::TempHome dir;
    // With multi 1 lines are joined by a line break, and a line without "#" before the end marker
    // ("echo out") means not found. With multi 0 the break vanishes: " split" and " on two "
    // become " split on two ". Blanks next to the markers are kept.
    struct Case {
        const char* text;
        const char* start;
        const char* end;
        int multi;
        const char* want; /* null: not found */
    } cases[] = {
        {"#!/bin/sh\n# HVNAMESTART Mail the operator HVNAMEEND\n", "HVNAMESTART", "HVNAMEEND", 0,
         " Mail the operator "},
        {"# HVCOMMENTSTART one\n# two\n#three HVCOMMENTEND\n", "HVCOMMENTSTART", "HVCOMMENTEND", 1,
         " one\n two\nthree "},
        {"# HVCOMMENTSTART one\necho out\n# two HVCOMMENTEND\n", "HVCOMMENTSTART", "HVCOMMENTEND", 1,
         nullptr},
        {"# HVNAMESTART split\n# on two HVNAMEEND\n", "HVNAMESTART", "HVNAMEEND", 0, " split on two "},
        {"# HVNAMESTART never ended\n", "HVNAMESTART", "HVNAMEEND", 0, nullptr},
        {"#!/bin/sh\necho no markers\n", "HVNAMESTART", "HVNAMEEND", 0, nullptr},
    };
    for (const Case& c : cases) {
        dir.write("s.sh", c.text);
        char* got = nullptr;
        int32_t found = NotGetTextBetweenMarkers(&got, dir.file("s.sh").c_str(), c.start, c.end, c.multi);
        if (c.want == nullptr) {
            EXPECT_EQ(found, 0) << c.text;
        } else {
            EXPECT_EQ(found, 1) << c.text;
            if (found) {
                EXPECT_STREQ(got, c.want) << c.text;
            }
        }
        // Frees by pointer and not by result, so text handed out is released even when an
        // expectation above has failed.
        if (got != nullptr)
            MemFree(&got);
    }
    // Words between the marker and the digits are skipped, so "x 17" gives 17. The first line with
    // the marker decides: when it has no number the answer is none, even though a later one says
    // 5.
    struct Number {
        const char* text;
        int32_t want; /* -1: none */
    } numbers[] = {
        {"# HVCOMMENTID x 17\n# HVCOMMENTID 5\n", 17},
        {"# HVCOMMENTID none here\n# HVCOMMENTID 5\n", -1},
        {"# nothing\n", -1},
    };
    for (const Number& n : numbers) {
        dir.write("n.sh", n.text);
        int32_t got = -1;
        int32_t found = NotGetNumFromScript(&got, dir.file("n.sh").c_str(), "HVCOMMENTID");
        EXPECT_EQ(found ? got : -1, n.want) << n.text;
    }
    // A file that is not there gives 0, and the null out does not matter then.
    EXPECT_EQ(NotGetTextBetweenMarkers(nullptr, dir.file("absent.sh").c_str(), "A", "B", 0), 0);
    for (const char* name : {"run.sh", "a;touch x.sh"})
        EXPECT_EQ(NotIsScriptName(name), 1) << name;
    for (const char* name : {"notes.txt", "run.sh.bak", "a.sh.sh", "sh", ".shx"})
        EXPECT_EQ(NotIsScriptName(name), 0) << name;
}

} // namespace
