// The core plug-in as the GUI meets it: the real process manager starts hvcoreplg for each task
// the GUI proxy gives "Core Plugin" for the GUI script client, beside the real auditor and log
// daemon; the script client logs on to the auditor through the foreman and the proxy, which
// passes the logon on to the plug-in's channel, and plays its requests. Machine lists come back
// as trees (the server first, the others by name; NO_ACTION for an unchanged poll), clients are
// added into the groups chosen on the group screen and removed, and the frame answers only what
// it should.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "auditor/audconnect.h"
#include "auditor/audevent.h"
#include "clientgroups.h"
#include "clientgroupseed.h"
#include "core/cfg.h"
#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "core/tree.h"
#include "core/vapp.h"
#include "hv/scoped.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "logread.h"
#include "messages/msgtypes.h"
#include "messages/plgaction.h"
#include "plugin/plggui.h"
#include "plugin/plgpath.h"
#include "plugin/plgpit.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "privseed.h"
#include "reports/repfields.h"
#include "reports/reptabfetch.h"
#include "reports/reptables.h"
#include "reports/repwrite.h"
#include "guiscript.h"

namespace {

using namespace std::chrono_literals;

// The machine under test is both the server and one of its own clients: the same name is in
// clientlist.txt, in gui.cfg and in the node that doAction() builds, so the expected trees can
// show it first.
constexpr char kServer[] = "s1";

// Object fields such as names and texts are given strings from the default pool, not pointers into
// a std::string that is gone when the caller returns. What is put in a field this way can be freed
// with MemFree, as writeClientsCsv() does before it replaces a field's name.
char* dup(const std::string& text) {
    return StrDuplicateIntoPool(text.c_str(), MemGetDefaultPoolId());
}

/* doAction - a 1701 of the action on a selected node of the type and name, with the stamp */
void* doAction(int32_t action, int32_t type = 0, const std::string& name = "", void* stamp = nullptr) {
    PluginDoActionO* body = nullptr;
    ObjCreate(&body, PluginDoActionO, PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT, MemGetDefaultPoolId());
    body->action = action;
    // The stamp belongs to the answer received last. The count is raised before the pointer is
    // stored, so that answer and this request hold one reference each and neither depends on how
    // long the other lives.
    if (stamp != nullptr) {
        ObjIncRefCount(stamp);
        body->cookie = stamp;
    }
    // Without a name the request has no node, as with doAction(2), which asks for a whole list.
    // With one, the node says which machine is meant: doAction(6, 3, "web+mail") gives value 3,
    // text "web+mail" and server "s1".
    if (!name.empty()) {
        GuiTreeDataO* node = nullptr;
        ObjCreate(&node, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId());
        node->view.value = type;
        node->view.text = dup(name);
        node->server = dup(kServer);
        body->node = node;
    }
    return body;
}

/* echoStamp - a 1701 of the action that echoes the stamp of the tree update answered last */
std::function<void*(void*)> echoStamp(int32_t action) {
    // The callback gets the body of the last answer when its step is played, so the step must come
    // directly after the one whose tree it echoes. If the last answer is not a tree update, no
    // stamp is sent and the request is the same as a first one.
    return [action](void* last) {
        auto* update = static_cast<PluginUpdateTreeO*>(last);
        return doAction(action, 0, "",
                        ObjCheckType(update, PLUGIN_UPDATE_TREE_MAGIC) ? update->node : nullptr);
    };
}

// Building a std::string from a null pointer is undefined, and object texts may be unset, so a
// null reads as an empty text here.
std::string text(const char* t) {
    return t != nullptr ? t : "";
}

/* treeText - "action A: name/type/state/server ..." of a tree update, top-level nodes */
std::string treeText(void* body) {
    auto* update = static_cast<PluginUpdateTreeO*>(body);
    // A body of another type becomes a readable text instead of a bad cast, so the mismatch shows
    // up in the notes the test compares.
    if (!ObjCheckType(update, PLUGIN_UPDATE_TREE_MAGIC))
        return "not a tree update";
    std::string out = "action " + std::to_string(update->action) + ":";
    // A missing tree and an empty one both leave just the action, as in "action 0:". One server
    // node with value 1, integer 1 and server s1 adds " s1/1/1/s1".
    for (TreeNodeO* n = update->tree != nullptr ? update->tree->first : nullptr; n != nullptr; n = n->next) {
        auto* data = static_cast<GuiTreeDataO*>(n->object);
        out += " " + text(data->view.text) + "/" + std::to_string(data->view.value) + "/" +
               std::to_string(data->integer) + "/" + text(data->server);
        // One level of children is added, by text alone, so a server node with one plug-in below
        // it reads "s1/1/1/s1 +Files".
        for (TreeNodeO* c = n->firstChild; c != nullptr; c = c->next)
            out += " +" + text(static_cast<GuiTreeDataO*>(c->object)->view.text);
    }
    return out;
}

/* screenTexts - the texts of the list items of a screen, in order */
std::string screenTexts(void* body) {
    auto* screen = static_cast<PlgScreenO*>(body);
    std::string out;
    // A std::function is used so that the lambda can call itself. Siblings are taken by the loop
    // and children by the recursion, a node before its children, which gives the order of the
    // entries on the screen.
    std::function<void(TreeNodeO*)> walk = [&](TreeNodeO* node) {
        for (; node != nullptr; node = node->next) {
            auto* item = static_cast<ScreenItemO*>(node->object);
            // The type is tested before typePart is read, because that part is a ListItemO for
            // list items; reading another kind of item through this cast would take the wrong
            // fields.
            if (ObjCheckType(item, SCREEN_ITEM_MAGIC) && item->type == PLG_ITEM_LIST_ITEM)
                out += (out.empty() ? "" : ",") + text(static_cast<ListItemO*>(item->typePart)->text);
            walk(node->firstChild);
        }
    };
    if (ObjCheckType(screen, PLG_SCREEN_MAGIC) && screen->tree != nullptr)
        walk(screen->tree->first);
    return out;
}

// Path of the notes file in the home of the current test. SetUp() sets it before any child is
// started, so the listener and the script client have the same path in their own copy and append
// to one file that the test reads back.
std::string gNotes;

void note(std::string line) {
    // A note must stay one line, since noted() picks whole lines by how they begin. A client list
    // "zeta\ns1\n" is therefore noted as "zeta,s1,", with the comma of its last line end kept.
    std::replace(line.begin(), line.end(), '\n', ',');
    hvtest::AppendLine(gNotes, line);
}

/* listenForEvents - in a child joined to the machine: informed by the auditor of the machine
 * events named, notes "listening" and then "event NAME: TEXT (CLIENT VERSION)" for each of the
 * count raised (or ends after a minute) */
int listenForEvents(const std::vector<std::string>& names, int count) {
    // The names and the count are captured by value for the child. Status 50 means that it could
    // not join the machine; 0 does not say that the events came, since running out of time also
    // ends with 0. The test learns that from the "event" lines.
    return hvtest::StartChild([names, count] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Event listener", PROC_TAG_END) ||
            !AudConnect(kServer))
            return 50;
        for (const std::string& name : names)
            if (AudInformOnEvent(name.c_str(), "Machines") != 1)
                note("inform failed " + name);
        // Noted after the informs are done, because the tests give this word as the cue of their
        // first step. A client added or removed before the auditor knows the listener would raise
        // an event that nobody notes.
        note("listening");
        hv::ScopedObject<TimeTimeoutO> limit;
        TimeCreateAndSetTimeout(limit.out(), 60, 0);
        // The one limit covers the whole loop, not each message. Messages of other types are
        // passed over without being counted, so unrelated traffic cannot use up the count.
        for (int got = 0; got < count && !TimeTimeoutHasExpired(limit.p);) {
            hv::ScopedObject<MsgMessageO> message;
            if (MsgReceive(message.out(), limit.p) != 1 || message.p == nullptr ||
                message.p->type != AUD_EVENT_RAISED_MSG ||
                !ObjCheckType(message.p->body, AUD_EVENT_RAISED_MAGIC))
                continue;
            auto* raised = static_cast<AudEventRaisedO*>(message.p->body);
            std::string line = "event " + text(raised->name) + ":";
            // The list mixes kinds of object: the message texts and the client's details are added
            // in list order, others are passed over. For c1 the line ends "... of server 's1' (c1
            // 0)", where 0 is the version value sent.
            auto* objects = static_cast<ListO*>(raised->objects);
            for (ListNodeO* n = ObjCheckType(objects, LIST_MAGIC) ? objects->first : nullptr; n != nullptr;
                 n = n->next)
                if (ObjCheckType(n->item, AUD_EVENT_MSG_MAGIC))
                    line += " " + text(static_cast<AudEventMsgO*>(n->item)->text);
                else if (ObjCheckType(n->item, CORE_CLIENT_EVENT_DETAILS_MAGIC))
                    line += " (" + text(static_cast<CoreClientEventDetailsO*>(n->item)->client) + " " +
                            std::to_string(static_cast<CoreClientEventDetailsO*>(n->item)->value) + ")";
            note(line);
            AudAcknowledgeEvent(raised);
            got++;
        }
        ProcCleanup(0);
        return 0;
    });
}

/* noteTree - a step's seen callback noting the tree updates under the tag */
std::function<void(int32_t, void*, int64_t)> noteTree(const std::string& tag) {
    // The tag is copied into the callback, which runs long after this call has returned. A type
    // that is neither a tree nor progress is noted by its number, so an unexpected answer appears
    // in the notes instead of passing unseen.
    return [tag](int32_t type, void* body, int64_t) {
        if (type == PLUGIN_UPDATE_TREE_MSG)
            note(tag + " " + treeText(body));
        else if (type == PLUGIN_PROGRESS_MSG)
            note(tag + " progress " + text(ObjGetString(body)));
        else
            note(tag + " type " + std::to_string(type));
    };
}

/* Started with HVTEST_COREPLG_SEED set: the client groups g1 and g2 (GIDs 1 and 2), a virtual
 * application "vc", and a plug-in table of two plug-ins of which only "Files" has an icon rule. */
struct SeedRole {
    // The work is done in the constructor of a global, so it runs before main() and before the
    // test framework. With the variable set, each path leaves through _exit(), so the process
    // never runs a test; without it the constructor returns at once. The statuses 30 to 33 tell
    // which step failed.
    SeedRole() {
        if (getenv("HVTEST_COREPLG_SEED") == nullptr)
            return;
        if (!ContextInitialize() || !AudLoadUsers() || !AudLoadClientGroups())
            _exit(30);
        // The order of the names matters: the tests choose "2 - g2" on the group screen and then
        // read the members of group 2, so g2 has to be the second group added.
        for (const char* name : {"g1", "g2"}) {
            AudAddClientGroupRequestO* group = nullptr;
            ObjCreate(&group, AudAddClientGroupRequestO, AUD_ADD_CLIENTGROUP_REQUEST_MAGIC,
                      AUD_ADD_CLIENTGROUP_REQUEST_FORMAT, MemGetDefaultPoolId());
            group->name = dup(name);
            if (!AudAddClientGroup(group, nullptr))
                _exit(31);
            ObjRelease(&group);
        }
        hv::ScopedObject<ListO> real(ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId()));
        ObjStringO* carrier = ObjStringNew("alpha");
        // The list keeps its own reference to what is added, so the local one is released straight
        // afterwards. The plug-in entries and the icon rule below are handled the same way.
        ListAddLastItem(real.p, carrier);
        ObjRelease(&carrier);
        if (!VAppAddNewEntry("vc", "Files", "10.9.8.7", 1, real.p, nullptr, 100))
            _exit(32);
        std::string pit = std::string(getenv("HVHOME")) + "/pit";
        mkdir(pit.c_str(), 0755);
        hv::ScopedObject<ListO> plugins(ListNewFromPool(PIT_PLUGIN_DETAILS_MAGIC, MemGetDefaultPoolId()));
        // The rule below carries the id 100, so of these two entries only "Files" has one.
        // "NoIcon" is there to be left out: the plug-in list of s1 is expected to read "+Files"
        // and nothing more.
        for (auto [id, name] : {std::pair{200, "NoIcon"}, std::pair{100, "Files"}}) {
            PitPluginDetailsO* p = nullptr;
            ObjCreate(&p, PitPluginDetailsO, PIT_PLUGIN_DETAILS_MAGIC, PIT_PLUGIN_DETAILS_FORMAT,
                      MemGetDefaultPoolId());
            p->id = id;
            p->name = dup(name);
            ListAddLastItem(plugins.p, p);
            ObjRelease(&p);
        }
        hv::ScopedObject<PitIconsAndMethodsO> table;
        ObjCreate(table.out(), PitIconsAndMethodsO, PIT_ICONS_AND_METHODS_MAGIC, PIT_ICONS_AND_METHODS_FORMAT,
                  MemGetDefaultPoolId());
        table.p->iconRules = ListNewFromPool(PIT_ICON_RULE_MAGIC, MemGetDefaultPoolId());
        PitIconRuleO* rule = nullptr;
        ObjCreate(&rule, PitIconRuleO, PIT_ICON_RULE_MAGIC, PIT_ICON_RULE_FORMAT, MemGetDefaultPoolId());
        rule->values[0] = 100;
        ListAddLastItem(table.p->iconRules, rule);
        ObjRelease(&rule);
        // The two tables are written straight to the files below the pit directory, while no
        // machine is running on this home yet.
        if (!ObjSerializeToFile(plugins.p, (pit + "/InstalledPlugins").c_str()) ||
            !ObjSerializeToFile(table.p, (pit + "/IconsAndMethods").c_str()))
            _exit(33);
        // Leaves without returning to the start of the program, so the test framework does not go
        // on to handle its arguments. SetUp() requires this status 0.
        _exit(0);
    }
};
// This instance makes the role run: constructing it is the whole effect, and nothing uses the
// object later.
SeedRole gSeedRole;

/* groupMembers - in a child, after the machine stopped: the members of the group, "a,b" */
std::string groupMembers(const std::string& home, int32_t gid) {
    std::string file = home + "/members.txt";
    // The groups are loaded in a child so that HVHOME and the context of that home do not stay
    // behind in the test process. An exit status cannot carry names, so the result comes back
    // through a file. A group that is not found and one without members both give an empty text;
    // "failed" means that the child did not finish well.
    int pid = hvtest::StartChild([home, gid, file] {
        setenv("HVHOME", home.c_str(), 1);
        if (!ContextInitialize() || !AudLoadClientGroups())
            return 40;
        AudClientGroupO* group = AudFindClientGroup(gid);
        std::string out;
        for (ListNodeO* n = group != nullptr && group->members != nullptr ? group->members->first : nullptr;
             n != nullptr; n = n->next)
            out += (out.empty() ? "" : ",") + text(ObjGetString(n->item));
        hvtest::WriteFile(file, out);
        return 0;
    });
    return hvtest::WaitExit(pid, 60s) == 0 ? hvtest::ReadFile(file) : "failed";
}

// Gives each test a machine and a home of its own, so clients, groups and servers changed by one
// test are not seen by the next. A test plays a session with play(), reads what the callbacks
// noted with noted(), and then looks at the files, log records or traces that the session left.
class CorePluginLive : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::MachineOptions options;
        options.name = kServer;
        options.configureExtra = "[Details]\nServer=TRUE\n";
        // The name in the stanza is the one the sessions and reports ask for: play() passes "Core
        // Plugin" as the service and writeClientsCsv() passes it as the process, and it leads to
        // the hvcoreplg program built here.
        options.programs = hvtest::LogDaemonPrograms() +
                           hvtest::ProgramStanza("Core Plugin", hvtest::BuiltProgram("hvcoreplg")) +
                           hvtest::GuiProxyStanza();
        options.procmgr = hvtest::LogDaemonStartOfDay(1);
        machine_ = std::make_unique<hvtest::Machine>(options);
        home_ = machine_->home.path();
        gNotes = machine_->home.file("gui.notes");
        hvtest::PrepareLogDaemonHome(home_);
        ASSERT_TRUE(hvtest::seed(home_));
        // Starts this same test program again with the variable that turns it into the seeding
        // role. The listing argument has no part in the seeding, as the role exits before it is
        // looked at; were the role not taken, the program would list its tests and run none.
        ASSERT_EQ(hvtest::RunProgram("/usr/bin/env", {"HVHOME=" + home_, "HVTEST_COREPLG_SEED=1",
                                                      hvtest::SelfPath(), "--gtest_list_tests"})
                      .status,
                  0);
        // Neither sorted nor with the server first, and with mixed case, so the order of the
        // answers proves something. The trees must give s1, alpha, Beta, vc, zeta; a plain byte
        // comparison would put "Beta" before "alpha".
        hvtest::WriteFile(home_ + "/config/clientlist.txt", "zeta\ns1\nalpha\nBeta\nvc\n");
        hvtest::WriteFile(home_ + "/config/gui.cfg", "[Servers]\nNames=s1\n");
        /* the domain time of the reports' tables */
        hvtest::WriteFile(home_ + "/config/timeserver.cfg", "[Time Synch]\nAm Time Server=true\n");
        // The users, groups, plug-in tables and configuration above are in place before this, so
        // the daemons find them when they start.
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
        ASSERT_TRUE(hvtest::AuditorStarted(home_));
    }
    // Tests that read group members have already shut the machine down themselves, so for them
    // this is a second call.
    void TearDown() override {
        if (machine_ != nullptr)
            machine_->Shutdown();
    }

    /* play - the script client's run of the steps as the account; its exit status */
    int play(const std::string& account, const char* password, std::vector<hvtest::GuiScriptStep> steps,
             int32_t interfaceType = 1) {
        hvtest::GuiScript script;
        script.machine = kServer;
        script.service = "Core Plugin";
        script.notes = gNotes;
        script.replies = home_;
        script.account = account;
        script.password = password;
        script.interfaceType = interfaceType;
        script.steps = std::move(steps);
        // The session runs in a child with its own copy of the script, so the seen callbacks run
        // there too. What they learn reaches the test through the notes file; a variable they
        // changed would change in the child alone.
        int pid = hvtest::StartChild([script] { return hvtest::RunGuiScript(script); });
        return hvtest::WaitExit(pid, 120s);
    }

    // The prefix is compared as plain text and the lines come back in the order written. Callers
    // therefore end a tag with a space: "unreadable 2 " does not pick up the lines of "unreadable
    // 25 ".
    std::vector<std::string> noted(const std::string& prefix) {
        return hvtest::LinesStartingWith(gNotes, prefix);
    }

    /* pluginsEnded - no hvcoreplg runs any more (within the deadline) */
    bool pluginsEnded() {
        // The plug-in ends on its own some time after the session, so this looks repeatedly until
        // no such process is left below the test instead of looking once.
        return hvtest::WaitFor(
            [] { return hvtest::DescendantPids(hvtest::BuiltProgram("hvcoreplg")).empty(); }, 30s);
    }

    // Trace text of the core plug-in in this home. It is printed when a session fails, and some
    // tests search it for the reason a process gave for ending.
    std::string coreTrace() { return hvtest::TraceTextIn(home_, "hvcoreplg"); }

    std::unique_ptr<hvtest::Machine> machine_;
    std::string home_;
};

// One session plays the list requests in turn, with a separate tag for each so that their notes
// can be compared one by one although they share a file.
TEST_F(CorePluginLive, ListsComeBackAsTreesWithTheServerFirstAndAnUnchangedPollGetsNoAction) {
    hvtest::GuiScriptStep clients(PLUGIN_DO_ACTION_MSG, [](void*) { return doAction(2); });
    // Progress messages come before the tree. As interim types they do not count as the step's
    // answer, so the step goes on waiting for the tree itself.
    clients.interim = {PLUGIN_PROGRESS_MSG};
    clients.seen = noteTree("clients");
    // Has to follow the first request directly, because echoStamp() takes the stamp from the last
    // tree update. With another step in between it would send back the stamp of a different list.
    hvtest::GuiScriptStep poll(PLUGIN_DO_ACTION_MSG, echoStamp(2));
    poll.interim = {PLUGIN_PROGRESS_MSG};
    poll.seen = noteTree("poll");
    hvtest::GuiScriptStep real(PLUGIN_DO_ACTION_MSG, [](void*) { return doAction(25); });
    real.interim = {PLUGIN_PROGRESS_MSG};
    real.seen = noteTree("real");
    hvtest::GuiScriptStep servers(PLUGIN_DO_ACTION_MSG, [](void*) { return doAction(1); });
    servers.seen = noteTree("servers");
    hvtest::GuiScriptStep plugins(PLUGIN_DO_ACTION_MSG, [](void*) { return doAction(6, 1, kServer); });
    plugins.seen = noteTree("plugins");
    hvtest::GuiScriptStep restore(PLUGIN_DO_ACTION_MSG, [](void*) { return doAction(17); });
    restore.seen = noteTree("restore");
    ASSERT_EQ(play("admin", hvtest::kAdminPassword, {clients, poll, real, servers, plugins, restore}), 0)
        << hvtest::ReadFile(gNotes) << coreTrace();

    EXPECT_EQ(noted("clients progress"),
              (std::vector<std::string>{"clients progress Scanning 5 clients for access..."}));
    /* The network manager knows none of the real clients but s1: they are not up (state 2).
     * The virtual client is of type 3 and served by s1. */
    std::vector<std::string> trees = noted("clients action");
    ASSERT_EQ(trees.size(), 1u) << hvtest::ReadFile(gNotes);
    // Cuts the line before " alpha" to compare the server's entry alone. If alpha were missing or
    // came first, the cut would fall elsewhere and the comparison would fail with the whole line
    // shown.
    EXPECT_EQ(trees[0].substr(0, trees[0].find(" alpha")), "clients action 2: s1/2/1/s1") << trees[0];
    EXPECT_NE(trees[0].find(" alpha/2/2/alpha Beta/2/2/Beta vc/3/1/s1 zeta/2/2/zeta"), std::string::npos)
        << trees[0];
    // The clients are still scanned for a poll, so the progress line comes again. What the stamp
    // saves is the tree: the answer is action 0 with no nodes.
    EXPECT_EQ(noted("poll"),
              (std::vector<std::string>{"poll progress Scanning 5 clients for access...", "poll action 0:"}));
    std::vector<std::string> realTrees = noted("real action");
    ASSERT_EQ(realTrees.size(), 1u);
    // Action 25 gives the real clients, so the virtual client must be absent here although the
    // same clientlist.txt names it.
    EXPECT_EQ(realTrees[0].find("vc/"), std::string::npos) << realTrees[0];
    EXPECT_NE(realTrees[0].find("zeta/2/2/zeta"), std::string::npos) << realTrees[0];
    EXPECT_EQ(noted("servers"), (std::vector<std::string>{"servers action 2: s1/1/1/s1"}));
    EXPECT_EQ(noted("plugins"), (std::vector<std::string>{"plugins action 2: s1/1/1/s1 +Files"}));
    // This list differs from the client tree: the nodes have value 2 and integer 255 and name s1
    // as their server, the virtual client included, which has value 3 in the answer to action 2.
    EXPECT_EQ(noted("restore"), (std::vector<std::string>{"restore action 2: s1/2/255/s1 alpha/2/255/s1 "
                                                          "Beta/2/255/s1 vc/2/255/s1 zeta/2/255/s1"}));
}

/* pickGroup - the OK of the group screen answered last, with the entry of the text selected */
std::function<void*(void*)> pickGroup(const std::string& entry) {
    // The answer is built from the screen received last, so this step must come directly after the
    // one that brings up the group screen. The entry is given by its full text, such as "2 - g2".
    return [entry](void* last) {
        hvtest::GuiAnswer answer;
        answer.pressed = 2; /* OK */
        answer.selected = {{1, {entry}}};
        return hvtest::GuiScreenAnswer(last, answer);
    };
}

std::function<void*(void*)> textBody(const std::string& value) {
    return [value](void*) -> void* { return ObjStringNew(value.c_str()); };
}

/* noteAnswer - a step's seen callback noting type, text or boolean, and screen entries */
std::function<void(int32_t, void*, int64_t)> noteAnswer(const std::string& tag) {
    // The body is judged by its own type and not by the message number, so errors, progress,
    // screens and trees can share one callback. A body of another kind, or none, leaves the number
    // alone, as in "missing list 2137"; a boolean reads "add 2122 true".
    return [tag](int32_t type, void* body, int64_t) {
        std::string line = tag + " " + std::to_string(type);
        if (ObjCheckType(body, OBJ_STRING_MAGIC))
            line += " " + text(ObjGetString(body));
        else if (ObjCheckType(body, OBJ_BOOLEAN_MAGIC))
            line += std::string(" ") + (static_cast<ObjBooleanO*>(body)->value ? "true" : "false");
        else if (ObjCheckType(body, PLG_SCREEN_MAGIC))
            line += " " + text(static_cast<PlgScreenO*>(body)->title) + ": " + screenTexts(body);
        else if (ObjCheckType(body, PLUGIN_UPDATE_TREE_MAGIC))
            line += " " + treeText(body);
        note(line);
    };
}

// The number of replies is how many answers the step waits for. With 0 the next step follows
// without waiting, and a stray answer would then turn up in the notes ahead of the one expected
// next.
hvtest::GuiScriptStep step(int32_t type, std::function<void*(void*)> body, const std::string& tag,
                           int replies = 1) {
    hvtest::GuiScriptStep s(type, std::move(body), replies);
    s.seen = noteAnswer(tag);
    return s;
}

std::string clientList(const std::string& home) {
    return hvtest::ReadFile(home + "/config/clientlist.txt");
}

/* Each list request of the GUI, the client list unreadable or not there: every one ends with an
 * answer the GUI shows or takes as the list, none leaves its screen waiting. */
TEST_F(CorePluginLive, EveryClientListRequestEndsWhenTheListCannotBeRead) {
    // Builds the same set of requests for both parts of the test. Just the two plain list requests
    // differ in how many answers they get: two when the file cannot be read (the error, then the
    // reply without a list) and one when there is no file.
    auto requests = [](const std::string& tag, int listReplies) {
        std::vector<hvtest::GuiScriptStep> steps;
        // The number is captured by value, since the body is made when the step is played, after
        // this loop has ended. It is part of the tag as well, so a failing request can be told
        // from the others.
        for (int32_t number : {2, 3, 5, 25, 17}) {
            steps.push_back(step(
                PLUGIN_DO_ACTION_MSG, [number](void*) { return doAction(number); },
                tag + " " + std::to_string(number)));
            steps.back().interim = {PLUGIN_PROGRESS_MSG};
        }
        for (int32_t number : {1, 4})
            steps.push_back(step(
                PLUGIN_DO_ACTION_MSG, [number](void*) { return doAction(number); },
                tag + " servers " + std::to_string(number)));
        steps.push_back(step(CORE_PLG_GET_CLIENT_LIST_MSG, nullptr, tag + " list", listReplies));
        steps.push_back(step(CORE_PLG_GET_REAL_CLIENT_LIST_MSG, nullptr, tag + " real", listReplies));
        return steps;
    };
    const std::string file = home_ + "/config/clientlist.txt";
    // The plain file has to go first, because creating a link fails when the name exists. The
    // later remove() of the same path takes away the link itself and does not try to follow it.
    std::filesystem::remove(file);
    /* the tests run as root, whom no mode bit stops: a link to itself cannot be opened */
    std::filesystem::create_symlink("clientlist.txt", file);
    // Takes away the source of the server lists too, so actions 1 and 4 must report an error of
    // their own, about gui.cfg and not about the client list.
    std::filesystem::remove(home_ + "/config/gui.cfg");
    ASSERT_EQ(play("admin", hvtest::kAdminPassword, requests("unreadable", 2)), 0)
        << hvtest::ReadFile(gNotes) << coreTrace();
    const std::string refused = "1715 Unable to read configured clients list";
    for (const char* number : {"2", "3", "5", "25", "17"})
        EXPECT_EQ(noted("unreadable " + std::string(number) + " "),
                  (std::vector<std::string>{"unreadable " + std::string(number) + " " + refused}));
    for (const char* number : {"1", "4"})
        EXPECT_EQ(noted("unreadable servers " + std::string(number) + " "),
                  (std::vector<std::string>{"unreadable servers " + std::string(number) +
                                            " 1715 Unable to open config file gui.cfg"}));
    /* the plain lists are answered too, with no list */
    EXPECT_EQ(noted("unreadable list "),
              (std::vector<std::string>{"unreadable list " + refused, "unreadable list 2137"}));
    EXPECT_EQ(noted("unreadable real "),
              (std::vector<std::string>{"unreadable real " + refused, "unreadable real 2172"}));

    /* No list at all is no client: an empty tree, and lists without a name. */
    std::filesystem::remove(file);
    // With gui.cfg back, the server lists work again while the client list is absent, which shows
    // that the two do not depend on each other.
    hvtest::WriteFile(home_ + "/config/gui.cfg", "[Servers]\nNames=s1\n");
    ASSERT_EQ(play("admin", hvtest::kAdminPassword, requests("missing", 1)), 0)
        << hvtest::ReadFile(gNotes) << coreTrace();
    // With no clients the four scanning requests still report a scan, of 0 clients, and answer
    // action 0. Action 17 below sends no progress and answers action 2 with an empty tree.
    for (const char* number : {"2", "3", "5", "25"}) {
        const std::string tag = "missing " + std::string(number) + " ";
        EXPECT_EQ(noted(tag), (std::vector<std::string>{tag + "1705 Scanning 0 clients for access...",
                                                        tag + "1706 action 0:"}));
    }
    EXPECT_EQ(noted("missing 17 "), (std::vector<std::string>{"missing 17 1706 action 2:"}));
    EXPECT_EQ(noted("missing servers "),
              (std::vector<std::string>{"missing servers 1 1706 action 2: s1/1/1/s1",
                                        "missing servers 4 1706 action 2: s1/1/1/s1"}));
    EXPECT_EQ(noted("missing list "), (std::vector<std::string>{"missing list 2137"}));
    EXPECT_EQ(noted("missing real "), (std::vector<std::string>{"missing real 2172"}));
}

TEST_F(CorePluginLive, APluginListOfAVirtualClientNamedOutsideThePitNamesIsAnswered) {
    // The virtual client is added by a probe while the machine is already running, unlike "vc",
    // which the seeding role adds before the start. Its name contains a "+", and the plug-in list
    // asked of it must still end in an answer.
    ASSERT_EQ(hvtest::runProbe(
                  "Virtual application probe",
                  [] {
                      hv::ScopedObject<ListO> real(ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId()));
                      ObjStringO* carrier = ObjStringNew("alpha");
                      ListAddLastItem(real.p, carrier);
                      ObjRelease(&carrier);
                      return VAppAddNewEntry("web+mail", "Files", "10.9.8.6", 1, real.p, nullptr, 100) ? 0
                                                                                                       : 1;
                  }),
              0);
    ASSERT_EQ(play("admin", hvtest::kAdminPassword,
                   {step(
                       PLUGIN_DO_ACTION_MSG, [](void*) { return doAction(6, 3, "web+mail"); }, "plugins")}),
              0)
        << hvtest::ReadFile(gNotes) << coreTrace();
    EXPECT_EQ(noted("plugins "), (std::vector<std::string>{"plugins 1715 No plugins available on client"}));
}

TEST_F(CorePluginLive, AClientIsAddedOnceIntoTheGroupChosenAndTheEventNamesIt) {
    std::string home = home_;
    // The listener is started before the session and expects two events, because the second add,
    // of the same client in other case, raises one as well.
    int listener = listenForEvents({"Client Added"}, 2);
    std::vector<hvtest::GuiScriptStep> steps = {
        step(CORE_PLG_ADD_CLIENT_MSG, textBody("c1"), "add"),
        step(PLUGIN_SCREEN_CALLBACK_MSG, pickGroup("2 - g2"), "add", 2),
        step(CORE_PLG_ADD_CLIENT_MSG, textBody("C1"), "again"),
        step(PLUGIN_SCREEN_CALLBACK_MSG, pickGroup("2 - g2"), "again", 2),
    };
    // Holds back the first add until the listener has noted this word, so the event cannot be
    // raised before anyone is informed of it.
    steps.front().cue = "listening";
    // Wraps the usual callback so that the client list is read at the moment the last add is
    // answered. That shows the file is already written by then, and that "C1" did not put a second
    // line beside "c1".
    steps.back().seen = [home, inner = noteAnswer("again")](int32_t type, void* body, int64_t ms) {
        inner(type, body, ms);
        if (type == CORE_PLG_ADD_CLIENT_REPLY_MSG)
            note("list after adding " + clientList(home));
    };
    ASSERT_EQ(play("admin", hvtest::kAdminPassword, steps), 0) << hvtest::ReadFile(gNotes) << coreTrace();
    EXPECT_EQ(hvtest::WaitExit(listener, 90s), 0);

    /* The built-in group is one of the auditor's groups too. */
    const std::string screen = "1707 Add client to groups: 0 - default,1 - g1,2 - g2";
    EXPECT_EQ(noted("add "), (std::vector<std::string>{"add " + screen, "add 1710", "add 2122 true"}))
        << coreTrace();
    EXPECT_EQ(noted("again "),
              (std::vector<std::string>{"again " + screen, "again 1710", "again 2122 true"}));
    /* c1 is not known to this machine, so not to be of version 7 or later (no version: 0): it
     * is added without the handshake. "C1" is the same client, and is raised again. */
    EXPECT_EQ(noted("list after adding "),
              (std::vector<std::string>{"list after adding zeta,s1,alpha,Beta,vc,c1,"}));
    EXPECT_EQ(noted("event "),
              (std::vector<std::string>{
                  "event Client Added: Machine 'c1' has been added as a client of server 's1' (c1 0)",
                  "event Client Added: Machine 'C1' has been added as a client of server 's1' (C1 0)"}));
    // Log records arrive after the answer to the GUI. Waiting for the last expected one first
    // makes the records complete before they are compared below.
    EXPECT_TRUE(
        hvtest::WaitFor([&] { return hvtest::HasLoggedText(home_, "Client 'C1' added to domain"); }, 30s));
    std::vector<std::string> logged;
    // Other parts of the machine write to the same log, so the records are filtered by their id
    // before the exact comparison.
    for (const hvtest::LoggedRecord& r : hvtest::ReadSentRecords(home_))
        if (r.logId == 100418)
            logged.push_back(r.recordClass + " " + r.text);
    EXPECT_EQ(logged, (std::vector<std::string>{"GUI Client 'c1' added to domain",
                                                "GUI Client 'C1' added to domain"}));
    // The group is read by another process from the files of the home, so the machine is stopped
    // before that.
    ASSERT_TRUE(machine_->Shutdown());
    EXPECT_EQ(groupMembers(home_, 2), "c1");
    // The group not chosen must stay empty; without this check, adding the client to every group
    // would pass as well.
    EXPECT_EQ(groupMembers(home_, 1), "");
}

TEST_F(CorePluginLive, AForcedRemovalDropsTheClientEverywhereButTheServerNeverLeavesItsOwnList) {
    // Puts zeta into group 2 beforehand, so that the empty group at the end of the test is the
    // result of the removal and not the state it began in.
    ASSERT_EQ(
        hvtest::runProbe("Client group probe", [] { return hvtest::AssignClientToGroup("zeta", 2) ? 0 : 1; }),
        0);
    int listener = listenForEvents({"Client Removed"}, 1);
    // Action 20 on zeta has two answers, the name and then a tree update without nodes. The server
    // is tried with actions 12 and 20, and both must be refused with the same text.
    std::vector<hvtest::GuiScriptStep> steps = {
        step(
            PLUGIN_DO_ACTION_MSG, [](void*) { return doAction(20, 2, "zeta"); }, "force", 2),
        step(
            PLUGIN_DO_ACTION_MSG, [](void*) { return doAction(12, 2, kServer); }, "self"),
        step(
            PLUGIN_DO_ACTION_MSG, [](void*) { return doAction(20, 2, kServer); }, "self"),
    };
    steps.front().cue = "listening";
    ASSERT_EQ(play("admin", hvtest::kAdminPassword, steps), 0) << hvtest::ReadFile(gNotes) << coreTrace();
    EXPECT_EQ(hvtest::WaitExit(listener, 90s), 0);
    /* zeta is not known to be of version 7 or later, so even a plain removal would not ask it */
    EXPECT_EQ(noted("force "), (std::vector<std::string>{"force 1724 zeta", "force 1706 action 2:"}));
    EXPECT_EQ(noted("self "), (std::vector<std::string>{
                                  "self 1715 Cannot remove a Halvoren machine from its own client list",
                                  "self 1715 Cannot remove a Halvoren machine from its own client list"}));
    EXPECT_EQ(
        noted("event "),
        (std::vector<std::string>{
            "event Client Removed: Machine 'zeta' has been removed as a client of server 's1' (zeta 0)"}));
    // Zeta is gone and the order of the others is unchanged; s1 is still there after both attempts
    // to remove it.
    EXPECT_EQ(clientList(home_), "s1\nalpha\nBeta\nvc\n");
    EXPECT_TRUE(hvtest::WaitFor(
        [&] { return hvtest::HasLoggedText(home_, "Client 'zeta' removed from domain"); }, 30s));
    ASSERT_TRUE(machine_->Shutdown());
    EXPECT_EQ(groupMembers(home_, 2), "");
}

TEST_F(CorePluginLive, AddingWithoutThePrivilegeOrCancellingTheGroupsAddsNothing) {
    // Each step waits for a single answer, and that is the error: the account without the
    // privilege does not get as far as the group screen.
    ASSERT_EQ(play("ops", hvtest::kOpsPassword,
                   {step(CORE_PLG_ADD_CLIENT_MSG, textBody("c2"), "ops"),
                    step(
                        PLUGIN_DO_ACTION_MSG, [](void*) { return doAction(20, 2, "zeta"); }, "ops")}),
              0)
        << hvtest::ReadFile(gNotes);
    EXPECT_EQ(noted("ops "), (std::vector<std::string>{
                                 "ops 1715 Permission denied - 'Add / Remove clients' privilege required",
                                 "ops 1715 Permission denied - 'Add / Remove clients' privilege required"}));
    // A group is selected although the button pressed is 3 and not the 2 of OK, so it is the
    // button and not the selection that must decide. The two answers are the 1710 and the error
    // text.
    hvtest::GuiScriptStep cancel(
        PLUGIN_SCREEN_CALLBACK_MSG,
        [](void* last) {
            hvtest::GuiAnswer answer;
            answer.pressed = 3;
            answer.selected = {{1, {"1 - g1"}}};
            return hvtest::GuiScreenAnswer(last, answer);
        },
        2);
    cancel.seen = noteAnswer("cancel");
    ASSERT_EQ(play("admin", hvtest::kAdminPassword,
                   {step(CORE_PLG_ADD_CLIENT_MSG, textBody("c3"), "screen"), cancel}),
              0)
        << hvtest::ReadFile(gNotes);
    EXPECT_EQ(noted("cancel "),
              (std::vector<std::string>{"cancel 1710", "cancel 1715 Client add cancelled"}));
    // Checked after both sessions, so it covers c2 and c3 together, and also the removal of zeta
    // that was refused.
    EXPECT_EQ(clientList(home_), "zeta\ns1\nalpha\nBeta\nvc\n");
}

} // namespace

namespace {

/* serverNames - gui.cfg [Servers] "Names" of the home, read in a child: "a,b" */
std::string serverNames(const std::string& home) {
    std::string file = home + "/servers.txt";
    // Read in a child for the same reason as groupMembers(). The names come through the
    // configuration library and not as raw text, so the comparison is of the order of the names
    // and not of how the line is written.
    int pid = hvtest::StartChild([home, file] {
        setenv("HVHOME", home.c_str(), 1);
        if (!ContextInitialize())
            return 40;
        hv::ScopedObject<ListO> names;
        std::string out;
        if (CfgGetValueList(names.out(), "gui.cfg", "Servers", "Names") && names.p != nullptr)
            for (ListNodeO* n = names.p->first; n != nullptr; n = n->next)
                out += (out.empty() ? "" : ",") + text(ObjGetString(n->item));
        hvtest::WriteFile(file, out);
        return 0;
    });
    return hvtest::WaitExit(pid, 60s) == 0 ? hvtest::ReadFile(file) : "failed";
}

/* newestPlugin - the id of the core plug-in started last below the home: the number its trace
 * file is named by */
int32_t newestPlugin(const std::string& home) {
    int32_t newest = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
        const std::string name = entry.path().filename().string();
        // The fixed parts are 9 characters in front and 4 behind, so a name must be longer than 13
        // to hold a number. For "hvcoreplg42.log", 15 long, the first non-digit from position 9 is
        // at 11, which is 15 - 4, and the substring of length 2 is "42". Names with anything else
        // between are passed over; with no match the result is 0.
        if (name.rfind("hvcoreplg", 0) == 0 && name.size() > 13 &&
            name.compare(name.size() - 4, 4, ".log") == 0 &&
            name.find_first_not_of("0123456789", 9) == name.size() - 4)
            newest = std::max(newest, int32_t(std::stol(name.substr(9, name.size() - 13))));
    }
    return newest;
}

/* offChannel - in the GUI script client's process, a local process that is not the plug-in's
 * GUI: to the plug-in's own address, not over the channel, a 2121 (noting the answer) and then a
 * PLUGIN_DO_ACTION_MSG; waits for the channel to go down */
void offChannel(const std::string& home) {
    // The address is made from the machine name and the process number, so messages to it go
    // straight to the plug-in and do not pass through the proxy's channel.
    hv::ScopedObject<MsgAddressO> plugin;
    MsgCreateAddress(plugin.out(), kServer, newestPlugin(home));
    hv::ScopedObject<ObjStringO> name(ObjStringNew("c5"));
    MsgSendObject(plugin.p, CORE_PLG_ADD_CLIENT_MSG, name.p);
    hv::ScopedObject<TimeTimeoutO> limit;
    TimeCreateAndSetTimeout(limit.out(), 30, 0);
    hv::ScopedObject<MsgMessageO> answer;
    // The add is sent and its refusal awaited before the action goes out, since the action makes
    // the plug-in quit and nothing would answer afterwards.
    if (MsgWaitMessageWithTimeout(answer.out(), plugin.p, PLUGIN_ERROR_MSG, limit.p) == 1 &&
        answer.p != nullptr)
        note("off channel " + text(ObjGetString(answer.p->body)));
    hv::ScopedObject<void> action(doAction(2));
    MsgSendObject(plugin.p, PLUGIN_DO_ACTION_MSG, action.p);
    hv::ScopedObject<MsgMessageO> down;
    hv::ScopedObject<TimeTimeoutO> downLimit;
    TimeCreateAndSetTimeout(downLimit.out(), 30, 0);
    // Waiting here keeps the script client, and with it the GUI's side of the channel, in place
    // until the plug-in has gone. If the session ended first, the plug-in could end because the
    // GUI closed, which the test rules out by the trace.
    if (MsgWaitMessageWithTimeout(down.out(), nullptr, MSG_CHANNEL_DOWN_MSG, downLimit.p) == 1)
        note("channel down");
}

TEST_F(CorePluginLive, TheFrameAnswersOnlyWhatItShouldAndAPlainActionEndsIt) {
    // The first two steps wait for no answer, so anything that came for actions 13 or 19 would
    // stand in the notes before the 1709. The step tagged "test" asks for 100 answers to one
    // request.
    std::vector<hvtest::GuiScriptStep> steps = {
        step(
            PLUGIN_DO_ACTION_MSG, [](void*) { return doAction(13); }, "frame", 0),
        step(
            PLUGIN_DO_ACTION_MSG, [](void*) { return doAction(19); }, "frame", 0),
        step(
            PLUGIN_SCREEN_CALLBACK_MSG, [](void*) { return hvtest::GuiScreenAnswer(nullptr, {}); }, "frame"),
        step(PLUGIN_CANCEL_MSG, nullptr, "frame"),
        step(
            PLUGIN_DO_ACTION_MSG, [](void*) { return doAction(11); }, "test", 100),
        step(
            CORE_PLG_VALIDATE_PIT_MSG,
            [](void*) -> void* {
                void* body = nullptr;
                ObjCreateInternal(&body, 4, CORE_PLG_VALIDATE_PIT_MAGIC, CORE_PLG_VALIDATE_PIT_FORMAT,
                                  nullptr, MemGetDefaultPoolId());
                return body;
            },
            "frame"),
    };
    // The off-channel messages are sent from the last step's callback because that runs in the
    // script client's process while its session is still open. The home is captured by value, as a
    // member cannot be named directly in the capture list.
    steps.back().seen = [home = home_, inner = noteAnswer("frame")](int32_t type, void* body, int64_t ms) {
        inner(type, body, ms);
        offChannel(home);
    };
    ASSERT_EQ(play("admin", hvtest::kAdminPassword, steps), 0) << hvtest::ReadFile(gNotes) << coreTrace();
    /* Actions 13 and 19 answered nothing: the first answer is the callback's close. */
    EXPECT_EQ(noted("frame "), (std::vector<std::string>{"frame 1709 true", "frame 1704", "frame 2104"}));
    std::vector<std::string> screens = noted("test ");
    // One 1707 comes first and the other 99 answers are 1708. These screens have no title and no
    // list items, so noteAnswer() leaves nothing around the colon.
    ASSERT_EQ(screens.size(), 100u);
    EXPECT_EQ(screens.front(), "test 1707 : ");
    EXPECT_EQ(std::count(screens.begin(), screens.end(), "test 1708 : "), 99);
    EXPECT_EQ(noted("off channel "),
              (std::vector<std::string>{
                  "off channel Permission denied - 'Add / Remove clients' privilege required"}));
    EXPECT_EQ(noted("channel down"), (std::vector<std::string>{"channel down"}));
    // The two trace checks that follow tell why the process ended: it must have been the action
    // sent outside the channel and not the closing of the GUI.
    EXPECT_TRUE(pluginsEnded());
    std::string trace = coreTrace();
    EXPECT_NE(trace.find("Do Action request not from a channel - will quit"), std::string::npos);
    EXPECT_EQ(trace.find("GUI has closed channel"), std::string::npos);
    EXPECT_EQ(clientList(home_), "zeta\ns1\nalpha\nBeta\nvc\n");
}

TEST_F(CorePluginLive, ClosingTheGuiDuringTheGroupScreenEndsTheProcessWithoutAdding) {
    // The session ends with the group screen still open, since no step answers it. The plug-in is
    // then waiting for a callback that will not come and has to notice the closed channel instead.
    ASSERT_EQ(
        play("admin", hvtest::kAdminPassword, {step(CORE_PLG_ADD_CLIENT_MSG, textBody("c9"), "screen")}), 0)
        << hvtest::ReadFile(gNotes);
    EXPECT_EQ(noted("screen "),
              (std::vector<std::string>{"screen 1707 Add client to groups: 0 - default,1 - g1,2 - g2"}));
    EXPECT_TRUE(pluginsEnded()) << coreTrace();
    EXPECT_NE(coreTrace().find("GUI has closed channel, will exit"), std::string::npos);
    EXPECT_EQ(clientList(home_), "zeta\ns1\nalpha\nBeta\nvc\n");
}

TEST_F(CorePluginLive, TheControlledServersKeepTheDefaultFirstAndTheLocalGuiRemovesOne) {
    // Replaces the server list of the running machine. The sessions below still work from it,
    // because the plug-in is a new process started for them.
    hvtest::WriteFile(home_ + "/config/gui.cfg", "[Servers]\nNames=A\n");
    // The third add, "b", is refused with false because "B" is already there in other case. The
    // remove waits for no answer, and the 1704 that comes next in the notes shows that it got
    // none.
    ASSERT_EQ(play("admin", hvtest::kAdminPassword,
                   {step(CORE_PLG_ADD_SERVER_MSG, textBody("B"), "servers"),
                    step(CORE_PLG_ADD_SERVER_MSG, textBody("C"), "servers"),
                    step(CORE_PLG_ADD_SERVER_MSG, textBody("b"), "servers"),
                    step(CORE_PLG_SET_DEFAULT_SERVER_MSG, textBody("B"), "servers"),
                    /* the remove is of the local GUI's table only */
                    step(CORE_REMOVE_SERVER_MSG, textBody("C"), "servers", 0),
                    step(PLUGIN_CANCEL_MSG, nullptr, "servers")}),
              0)
        << hvtest::ReadFile(gNotes);
    EXPECT_EQ(noted("servers "),
              (std::vector<std::string>{"servers 2126 true", "servers 2126 true", "servers 2126 false",
                                        "servers 2128 true", "servers 1704"}));
    // B leads after being made the default, and C is still in the list, so the remove sent in this
    // session changed nothing.
    EXPECT_EQ(serverNames(home_), "B,C,A");
    // The same remove request is now sent with interface type 5 in place of the 1 that play() uses
    // by default. Here the plug-in does it: C gets three answers, and a name that is not in the
    // list gets the error.
    ASSERT_EQ(play("admin", hvtest::kAdminPassword,
                   {step(CORE_REMOVE_SERVER_MSG, textBody("C"), "hello", 3),
                    step(CORE_REMOVE_SERVER_MSG, textBody("nosuch"), "hello")},
                   5),
              0)
        << hvtest::ReadFile(gNotes) << coreTrace();
    EXPECT_EQ(noted("hello "), (std::vector<std::string>{"hello 1724 C", "hello 1706 action 2:", "hello 2177",
                                                         "hello 1715 Failed to remove server \"nosuch\""}));
    EXPECT_EQ(serverNames(home_), "B,A");
    EXPECT_TRUE(hvtest::WaitFor(
        [&] { return hvtest::HasLoggedText(home_, "Server 'C' removed from controlled servers list"); },
        30s));
    /* the additions were logged by the first session's process, which may reach the log later */
    hvtest::WaitForLogged(home_, [](const std::vector<hvtest::LoggedRecord>& records) {
        // Three records are expected: two additions and one removal. The refused "b" and the
        // change of default add none with these ids, so three is also the complete number for the
        // comparison below.
        return std::count_if(records.begin(), records.end(), [](const hvtest::LoggedRecord& r) {
                   return r.logId == 100419 || r.logId == 100416;
               }) >= 3;
    });
    std::vector<std::string> logged;
    for (const hvtest::LoggedRecord& r : hvtest::ReadSentRecords(home_))
        if (r.logId == 100419 || r.logId == 100416)
            logged.push_back(r.text);
    EXPECT_EQ(logged, (std::vector<std::string>{"Server 'B' added to controlled servers list",
                                                "Server 'C' added to controlled servers list",
                                                "Server 'C' removed from controlled servers list"}));
}

} // namespace

namespace {

/* writeClientsCsv - in a probe: the "Clients" table of s1 through the reports library, with
 * the fields of its field list (and a field of that name added, when one is given), written as
 * a CSV report (nice-name header, then one line per record) to the file; 0, or the failed step */
int writeClientsCsv(const std::string& file, const std::string& extraField = "") {
    // The steps depend on each other: the plug-in is asked for the field list, the table is
    // fetched with those fields, and the format string made from them directs the output. The
    // statuses 2 to 6 name the step that failed.
    hv::ScopedObject<ListO> fields;
    if (RepGetTableFieldsFromProc(fields.out(), "Core Plugin", kServer, "Clients") != 0 ||
        fields.p == nullptr)
        return 2;
    if (!extraField.empty()) {
        RepFieldO* extra = nullptr;
        // The extra field is a copy of the first one with another name, so the name is all that is
        // wrong with it. This needs a field list that is not empty.
        ObjDuplicateObject(&extra, fields.p->first->item, 1);
        // The copy brings a name of its own, which is freed before the new one takes its place.
        MemFree(&extra->name);
        extra->name = dup(extraField);
        ListAddLastItem(fields.p, extra);
        ObjRelease(&extra);
    }
    RepTableInfoO* info = nullptr;
    ObjCreate(&info, RepTableInfoO, REP_TABLE_INFO_MAGIC, REP_TABLE_INFO_FORMAT, MemGetDefaultPoolId());
    info->name = dup("Clients");
    info->process = dup("Core Plugin");
    info->machine = dup(kServer);
    // Takes over the one reference to the request, so it is released on each of the returns below.
    hv::ScopedObject<RepTableInfoO> held(info);
    hv::ScopedObject<RepTableO> table;
    if (RepGetTableFromProc(table.out(), info, fields.p, nullptr, nullptr, nullptr, nullptr) != 0 ||
        table.p == nullptr)
        return 3;
    // Joins the field names into a format: fields named A and B give "%A,%B". The columns thus
    // follow the order of the plug-in's own field list.
    std::string format;
    for (ListNodeO* n = fields.p->first; n != nullptr; n = n->next)
        format += std::string(format.empty() ? "" : ",") + "%" + text(static_cast<RepFieldO*>(n->item)->name);
    hv::ScopedObject<ListO> formatFields;
    if (RepFieldsInString(formatFields.out(), format.c_str(), fields.p) != REP_FIELD_FOUND)
        return 4;
    FILE* out = fopen(file.c_str(), "wb");
    if (out == nullptr)
        return 5;
    // Set before anything is written, because values may contain the separator: the server's
    // version has a comma in ", build number " and must still be read back as one field.
    RepSetOutputEscaping(REP_ESCAPE_CSV);
    // The records are not written when the header fails, but the file is closed in either case
    // before the result is returned.
    bool written = RepOutputColHeadersFree(formatFields.p, out, "", "\n", "", ",") == 1 &&
                   RepOutputRecords(table.p->records, fields.p, formatFields.p, format.c_str(), out, 500, 1,
                                    nullptr, nullptr) == 1;
    fclose(out);
    return written ? 0 : 6;
}

/* csvRows - the rows python3's csv reads from the file, each "a|b|..." */
std::vector<std::string> csvRows(const std::string& file) {
    // A separate CSV reader is used so that quoting is judged by a program other than the one that
    // wrote it. The file is opened with newline='' so that the reader sees the line ends as they
    // are. Fields are joined with "|" so that a comma inside a value stays visible as part of it.
    hvtest::RunResult r = hvtest::RunProgram(
        "/usr/bin/python3",
        {"-c", "import csv, sys\nfor row in csv.reader(open(sys.argv[1], newline='')): print('|'.join(row))",
         file});
    std::vector<std::string> rows;
    std::string line;
    // Print ends each row with a line end, so nothing is left in the last piece when the loop is
    // done.
    for (char c : r.out)
        if (c == '\n') {
            rows.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    return rows;
}

TEST_F(CorePluginLive, TheClientsTableListsTheServerFirstAndAVirtualClientWithItsAddress) {
    std::string csv = home_ + "/clients.csv";
    ASSERT_EQ(hvtest::runProbe("Report probe", [csv] { return writeClientsCsv(csv); }), 0) << coreTrace();
    std::vector<std::string> rows = csvRows(csv);
    // The header and five clients. The count is asserted because the fixed indexes below would
    // otherwise read past the end.
    ASSERT_EQ(rows.size(), 6u) << hvtest::ReadFile(csv);
    EXPECT_EQ(rows[0],
              "Name|Description|Preferred Address|Contact Address|Type|Version|Status|Server|Have Access");
    /* The server knows itself (not described: Unknown); version.cfg gives its version. */
    EXPECT_EQ(rows[1].substr(0, 22), "s1|Unknown|s1|s1|Unix|");
    // The version text depends on the build, so the server's row is checked in parts: its start, a
    // piece of the version, and everything from the last "|UP|" to the end.
    EXPECT_NE(rows[1].find("|UP|"), std::string::npos) << rows[1];
    EXPECT_NE(rows[1].find(", build number "), std::string::npos) << rows[1];
    EXPECT_EQ(rows[1].substr(rows[1].rfind("|UP|")), "|UP|Yes|Yes") << rows[1];
    /* Clients this machine has no information of give their names only (blanks read None, No). */
    EXPECT_EQ(rows[2], "alpha|None|None|None|None|None|None|No|No");
    EXPECT_EQ(rows[3], "Beta|None|None|None|None|None|None|No|No");
    EXPECT_EQ(rows[4], "vc|Unknown|10.9.8.7|10.9.8.7|Virtual|N/A|N/A|No|N/A");
    EXPECT_EQ(rows[5], "zeta|None|None|None|None|None|None|No|No");
    // An unknown field must fail at the fetch of the table, which is status 3. The field list
    // itself was still answered, or the status would be 2.
    ASSERT_EQ(hvtest::runProbe("Report probe", [csv] { return writeClientsCsv(csv + ".bad", "Bogus"); }), 3);
    /* and the plug-in asked for it does not stay behind */
    EXPECT_TRUE(pluginsEnded()) << coreTrace();
}

} // namespace
