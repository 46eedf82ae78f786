// A virtual client set up from the server's core plug-in, as the GUI meets it: the real process
// manager starts hvcoreplg for the GUI script client beside the real auditor, network
// manager and log daemon. The installation screen offers the clients of a version that may
// carry a virtual client and the cluster-aware packages only; the list switch moves the chosen
// clients; OK pushes the package to each chosen client's plug-in on interface 50 (here the
// server is its own client), records the virtual client in vmachines.cfg and the client list
// and answers the summary. A second one of
// the same name is made unique; a name that may not name a virtual client creates nothing.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/memory.h"
#include "core/strbase.h"
#include "core/tree.h"
#include "hvmachine.h"
#include "hvpacker.h"
#include "hvtest.h"
#include "logread.h"
#include "messages/msgtypes.h"
#include "netmachines.h"
#include "messages/plgaction.h"
#include "plugin/plgpath.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "privseed.h"
#include "guiscript.h"

namespace {

using namespace std::chrono_literals;

// Names the fixture's machine and fills the server field of the nodes onNode builds. The tests
// also spell it out as "s1" in clientlist.txt and in the expected notes, so a new value has to be
// carried there too.
constexpr char kServer[] = "s1";
// These tags pick the item an answer fills in or presses, so they have to agree with the tags the
// plug-in gives its screen items. kTagOk serves both the installation screen and the confirmation
// screen that follows an edit.
enum { kTagPackage = 1, kTagName = 2, kTagAddress = 3, kTagOk = 4, kTagCancel = 5 };

// Path of the file through which the script client reports to the test. The script runs in a child
// process, so what its callbacks keep in variables never reaches the test; the path must be set
// before the child starts.
std::string gNotes;

// Turns each newline into a slash so that one answer stays one line and can be found by its tag. A
// two-line label therefore shows up as "Installed Software Successfully/Mail Agent" in the
// expectations.
void note(std::string line) {
    std::replace(line.begin(), line.end(), '\n', '/');
    hvtest::AppendLine(gNotes, line);
}

std::string text(const char* t) {
    return t != nullptr ? t : "";
}

// Gives null for a missing node and for a node whose object is not a screen item, so callers test
// the result before they read a type or a typePart.
ScreenItemO* itemOf(TreeNodeO* node) {
    auto* item = node != nullptr ? static_cast<ScreenItemO*>(node->object) : nullptr;
    return ObjCheckType(item, SCREEN_ITEM_MAGIC) ? item : nullptr;
}

// Visits a node before its children and the children before the next sibling, so texts are
// collected in tree order. A null node ends the walk, which covers an empty tree. The links are
// read after the visit, so a visitor must not free or unlink its node.
void walk(TreeNodeO* node, const std::function<void(TreeNodeO*)>& visit) {
    for (; node != nullptr; node = node->next) {
        visit(node);
        walk(node->firstChild, visit);
    }
}

/* screenText - "title: labels | combo items | list entries" of a screen */
std::string screenText(void* body) {
    auto* screen = static_cast<PlgScreenO*>(body);
    if (!ObjCheckType(screen, PLG_SCREEN_MAGIC))
        return "";
    std::string labels, combos, entries;
    // The comma depends on what is collected so far, not on the new text, so empty labels still
    // leave a trace: "Additional Information", three empty labels and "s1" give "Additional
    // Information,,,,s1". The expected table rows rely on that.
    auto add = [](std::string& to, const std::string& what) { to += (to.empty() ? "" : ",") + what; };
    if (screen->tree != nullptr)
        walk(screen->tree->first, [&](TreeNodeO* node) {
            ScreenItemO* item = itemOf(node);
            if (item == nullptr)
                return;
            if (item->type == PLG_ITEM_LABEL)
                add(labels, text(static_cast<LabelO*>(item->typePart)->text));
            else if (item->type == PLG_ITEM_COMBO_ITEM)
                add(combos, text(static_cast<ComboItemO*>(item->typePart)->text));
            else if (item->type == PLG_ITEM_LIST_ITEM)
                add(entries, text(static_cast<ListItemO*>(item->typePart)->text));
        });
    // Both bars are written even when a part is empty. A screen with labels alone ends in " |  |
    // ", and an update with no title, no labels and one list entry reads ":  |  | s1".
    return text(screen->title) + ": " + labels + " | " + combos + " | " + entries;
}

// Builds the callback that writes one line per answer: the tag, the message type and a rendering
// of the body. A string, a boolean, a screen and a missing body each have their own form; a body
// of another kind leaves just tag and type. The tag is captured by value because the callback runs
// long after the caller has returned.
std::function<void(int32_t, void*, int64_t)> noteAnswer(const std::string& tag) {
    return [tag](int32_t type, void* body, int64_t) {
        std::string line = tag + " " + std::to_string(type);
        if (ObjCheckType(body, OBJ_STRING_MAGIC))
            line += " " + text(ObjGetString(body));
        else if (ObjCheckType(body, OBJ_BOOLEAN_MAGIC))
            line += std::string(" ") + (static_cast<ObjBooleanO*>(body)->value ? "true" : "false");
        else if (ObjCheckType(body, PLG_SCREEN_MAGIC))
            line += " " + screenText(body);
        else if (body == nullptr)
            line += " none";
        note(line);
    };
}

/* The screen the installation opened, kept by the script client for the callbacks after it. */
void* gInstallScreen = nullptr;

// A step that sends one message and notes each answer under the tag. replies is the number of
// answers to the message; OK and Cancel on a screen use 2, since an acknowledgement comes before
// the real outcome.
hvtest::GuiScriptStep step(int32_t type, std::function<void*(void*)> body, const std::string& tag,
                           int replies = 1) {
    hvtest::GuiScriptStep s(type, std::move(body), replies);
    s.seen = noteAnswer(tag);
    return s;
}

// Besides noting the answer, this keeps a displayed screen in gInstallScreen, from which moveRight
// and pressOk build their callbacks, so it has to come before them in a script. With the default
// arguments it asks for a new installation and sends no body; the edit tests pass the action
// message and onNode instead.
hvtest::GuiScriptStep openScreen(const std::string& tag,
                                 int32_t type = CORE_PLG_INSTALL_CLUSTER_SOFTWARE_REQ_MSG,
                                 std::function<void*(void*)> body = nullptr) {
    hvtest::GuiScriptStep s(type, std::move(body), 1);
    s.seen = [inner = noteAnswer(tag)](int32_t type, void* body, int64_t ms) {
        inner(type, body, ms);
        // An error answer leaves the screen kept earlier in place. For a new screen the old
        // reference is dropped first and one of its own is taken, because the body has to outlive
        // this callback.
        if (type == PLUGIN_DISPLAY_SCREEN_MSG) {
            ObjRelease(&gInstallScreen);
            gInstallScreen = body;
            ObjIncRefCount(body);
        }
    };
    return s;
}

/* onNode - a 1701 of the action on the virtual-client node of the name */
std::function<void*(void*)> onNode(int32_t action, const std::string& name) {
    return [action, name](void*) -> void* {
        PluginDoActionO* body = nullptr;
        GuiTreeDataO* node = nullptr;
        if (!ObjCreate(&body, PluginDoActionO, PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT,
                       MemGetDefaultPoolId()) ||
            !ObjCreate(&node, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId()))
            return nullptr;
        body->action = action;
        node->view.value = 3;
        node->view.text = StrDuplicateIntoPool(name.c_str(), MemGetDefaultPoolId());
        node->server = StrDuplicateIntoPool(kServer, MemGetDefaultPoolId());
        body->node = node;
        return body;
    };
}

/* pressTag - the item of the tag pressed on the screen answered last */
std::function<void*(void*)> pressTag(int32_t tag) {
    return [tag](void* last) -> void* { return hvtest::GuiScreenAnswer(last, {tag, {}, {}, {}, false}); };
}

/* listsOf - the two extended lists of the list switch, left then right */
std::vector<TreeNodeO*> listsOf(TreeO* tree) {
    std::vector<TreeNodeO*> lists;
    if (tree != nullptr)
        walk(tree->first, [&](TreeNodeO* node) {
            if (ScreenItemO* item = itemOf(node); item != nullptr && item->type == PLG_ITEM_LIST_BOX_EXT)
                lists.push_back(node);
        });
    return lists;
}

// Finds a button by its label, since the arrow buttons have no tag here. The result is 0 when no
// button has the label, and the last match wins because the walk does not stop early. The tree
// itself must not be null.
int32_t buttonId(TreeO* tree, const std::string& label) {
    int32_t id = 0;
    walk(tree->first, [&](TreeNodeO* node) {
        ScreenItemO* item = itemOf(node);
        if (item != nullptr && item->type == PLG_ITEM_PUSH_BUTTON &&
            label == text(static_cast<PushButtonO*>(item->typePart)->label))
            id = item->id;
    });
    return id;
}

/* moveRight - "-->" pressed with the entries of the names selected on the left */
std::function<void*(void*)> moveRight(std::vector<std::string> names) {
    return [names](void*) -> void* {
        auto* callback = static_cast<PluginScreenCallbackO*>(hvtest::GuiScreenAnswer(gInstallScreen, {}));
        std::vector<TreeNodeO*> lists = listsOf(callback->tree);
        if (lists.size() == 2)
            for (TreeNodeO* n = lists[0]->firstChild; n != nullptr; n = n->next)
                if (ScreenItemO* item = itemOf(n); item != nullptr && item->type == PLG_ITEM_LIST_ITEM) {
                    auto* entry = static_cast<ListItemO*>(item->typePart);
                    // Assigned for every entry, true or false, so a selection that came with the
                    // screen does not survive. A name that is not in the left list selects
                    // nothing.
                    entry->selected = std::find(names.begin(), names.end(), text(entry->text)) != names.end();
                }
        callback->id = buttonId(callback->tree, "-->");
        return callback;
    };
}

/* The update the list switch answered, kept: its right list is the choice OK sends. */
void* gMoved = nullptr;

// Plays the move and keeps the resulting update for pressOk. Opening another screen does not clear
// gMoved, so in a script with several edits, one without a move has to come before one with a
// move; otherwise its OK would carry the earlier choice.
hvtest::GuiScriptStep moveStep(std::vector<std::string> names) {
    hvtest::GuiScriptStep s(PLUGIN_SCREEN_CALLBACK_MSG, moveRight(std::move(names)), 1);
    s.seen = [inner = noteAnswer("move")](int32_t type, void* body, int64_t ms) {
        inner(type, body, ms);
        // Released before the type is looked at: if the move is answered with anything but an
        // update, gMoved no longer holds an older choice and pressOk sends the lists as the screen
        // had them.
        ObjRelease(&gMoved);
        if (type == PLUGIN_UPDATE_SCREEN_MSG) {
            gMoved = body;
            ObjIncRefCount(body);
        }
    };
    return s;
}

/* pressOk - OK on the installation screen as the GUI holds it after the move: the right list
 * of the update in place of the screen's, the name, address and package typed */
std::function<void*(void*)> pressOk(std::string name, std::string address, std::string package) {
    return [=](void*) -> void* {
        hvtest::GuiAnswer answer{kTagOk, {{kTagAddress, address}}, {}, {}, false};
        if (!name.empty()) /* in edit form the name is a label */
            answer.texts.push_back({kTagName, name});
        auto* callback = static_cast<PluginScreenCallbackO*>(
            hvtest::GuiScreenAnswerTyped(gInstallScreen, answer, {{kTagPackage, package}}, {}));
        std::vector<TreeNodeO*> held = listsOf(callback->tree);
        // Without a kept update the vector stays empty, the size test fails and no entry is added.
        // An edit that changes nothing but the address takes this path.
        std::vector<TreeNodeO*> moved =
            gMoved != nullptr ? listsOf(static_cast<PlgScreenO*>(gMoved)->tree) : std::vector<TreeNodeO*>{};
        // The entries of the update's right list are added under the right list of the answer,
        // whose item id names the parent. held[1] needs no null check, because listsOf collects
        // only nodes that carry an item.
        if (held.size() == 2 && moved.size() == 2)
            for (TreeNodeO* n = moved[1]->firstChild; n != nullptr; n = n->next)
                if (ScreenItemO* item = itemOf(n))
                    PlgAddToScreenTree(callback->tree, item, itemOf(held[1])->id);
        return callback;
    };
}

// Builds a package whose plug-in id and file paths follow from id, which needs at least two
// characters. "TM" gives 7100 + 77 = 7177, the Plugin Id in the records of the edit tests, and
// lib/TM/data.txt, whose presence shows that Mail Agent was installed. The second letters must
// differ to keep the plug-in ids apart.
hvpack::Package clusterPackage(const std::string& name, const std::string& id, int cluster) {
    hvpack::Package package;
    package.name = name;
    package.identifier = id;
    package.flag = true;
    package.plugins = {{7100 + id[1], name + " Plugin", 2, 1}};
    package.table = true;
    package.files = {{"lib/" + id + "/data.txt", "data of " + name + "\n"}};
    package.configFiles = {{"config/" + id + ".cfg", "[" + id + "]\nKey=1\n"}};
    package.cluster = cluster;
    return package;
}

// Runs a whole machine for each test and plays GUI scripts against it from a child process. The
// tests then judge by three things: the notes of the answers, the files in the machine's home and
// the plug-in's trace.
class CoreVirtualInstallLive : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::MachineOptions options;
        options.name = kServer;
        options.configureExtra = "[Details]\nServer=TRUE\n";
        options.programs = hvtest::LogDaemonPrograms() +
                           hvtest::ProgramStanza("Core Plugin", hvtest::BuiltProgram("hvcoreplg")) +
                           hvtest::ProgramStanza("Config Manager", hvtest::BuiltProgram("hvcfgserver")) +
                           hvtest::GuiProxyStanza();
        options.procmgr = hvtest::LogDaemonStartOfDay(1);
        machine_ = std::make_unique<hvtest::Machine>(options);
        home_ = machine_->home.path();
        // Each play in a test appends to the same file, so the notes of a second run follow those
        // of the first and are told apart by index.
        gNotes = machine_->home.file("gui.notes");
        hvtest::PrepareLogDaemonHome(home_);
        ASSERT_TRUE(hvtest::seed(home_));
        // Version 7030 with build level 1 makes s1 eligible to carry a virtual client; the test
        // without eligible clients lowers this. The file is written before the start so that the
        // machine comes up with it.
        hvtest::WriteFile(home_ + "/config/version.cfg", "[Details]\nHVVersion=7030\nHVBuildLevel=1\n");
        hvtest::WriteFile(home_ + "/config/clientlist.txt", "s1\n");
        ASSERT_EQ(hvtest::RunProgram("/bin/mkdir", {"-p", home_ + "/packages/more"}).status, 0);
        // The four packages cover the cluster values 1, 0 and -1, at the top level and in a
        // subdirectory. Only the two with 1 are expected in the combo, so a package with 0 is left
        // out just like one with -1, and deep.pkg shows that subdirectories are searched.
        ASSERT_TRUE(hvpack::Write(clusterPackage("Mail Agent", "TM", 1), home_ + "/packages/mail.pkg"));
        ASSERT_TRUE(hvpack::Write(clusterPackage("Plain Tools", "TP", -1), home_ + "/packages/plain.pkg"));
        ASSERT_TRUE(hvpack::Write(clusterPackage("Zero Tools", "TZ", 0), home_ + "/packages/more/zero.pkg"));
        ASSERT_TRUE(hvpack::Write(clusterPackage("Deep Agent", "TD", 1), home_ + "/packages/more/deep.pkg"));
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
        ASSERT_TRUE(hvtest::AuditorStarted(home_));
    }
    // Also runs when SetUp stopped at a failed assertion, hence the check that a machine was made
    // at all.
    void TearDown() override {
        ObjRelease(&gInstallScreen);
        ObjRelease(&gMoved);
        if (machine_ != nullptr)
            machine_->Shutdown();
    }

    // Plays the steps in a child process as the given account and returns that child's exit
    // status, 0 being what the tests expect. The wait of 180 seconds is longer than the script's
    // own 120, so a script that gets no answer can end by itself first.
    int play(const std::string& account, const char* password, std::vector<hvtest::GuiScriptStep> steps) {
        hvtest::GuiScript script;
        script.machine = kServer;
        script.service = "Core Plugin";
        script.notes = gNotes;
        script.replies = home_;
        script.account = account;
        script.password = password;
        script.seconds = 120;
        script.steps = std::move(steps);
        int pid = hvtest::StartChild([script] { return hvtest::RunGuiScript(script); });
        return hvtest::WaitExit(pid, 180s);
    }

    /* install - the screen, the move of the clients, OK with the name */
    int install(const std::vector<std::string>& clients, const std::string& name) {
        return play("admin", hvtest::kAdminPassword,
                    {openScreen("screen"), moveStep(clients),
                     step(PLUGIN_SCREEN_CALLBACK_MSG, pressOk(name, "10.1.2.3", "mail.pkg"), "ok", 2)});
    }

    // Callers pass the tag with its trailing blank, which keeps one tag from matching another that
    // merely begins with the same letters.
    std::vector<std::string> noted(const std::string& prefix) {
        return hvtest::LinesStartingWith(gNotes, prefix);
    }
    std::string coreTrace() { return hvtest::TraceTextIn(home_, "hvcoreplg"); }
    // lstat does not follow links, so a symbolic link counts as present even when its target is
    // missing.
    bool exists(const std::string& relative) {
        struct stat st;
        return lstat((home_ + "/" + relative).c_str(), &st) == 0;
    }
    std::string vmachines() { return hvtest::ReadFile(home_ + "/config/vmachines.cfg"); }

    std::unique_ptr<hvtest::Machine> machine_;
    std::string home_;
};

TEST_F(CoreVirtualInstallLive, AVirtualClientIsInstalledRecordedAndSummarisedAndItsNameMadeUnique) {
    // The blank in the name is typed on purpose: the record, the client list and the summary are
    // all expected to say Mail_Server.
    ASSERT_EQ(install({"s1"}, "Mail Server"), 0) << hvtest::ReadFile(gNotes) << coreTrace();

    std::vector<std::string> screen = noted("screen ");
    ASSERT_EQ(screen.size(), 1u) << coreTrace();
    /* cluster-aware packages only, by their last path component; the eligible client on the left */
    EXPECT_EQ(screen[0], "screen 1707 Halvoren Virtual Client Installation: Package,Virtual Client "
                         "Name,Application IP Address | mail.pkg,deep.pkg | s1")
        << coreTrace();
    EXPECT_EQ(noted("move "), (std::vector<std::string>{"move 1708 :  |  | s1"}));
    // Two answers belong to one OK: the bare acknowledgement, then the summary once the
    // installation is through.
    std::vector<std::string> ok = noted("ok ");
    ASSERT_EQ(ok.size(), 2u) << coreTrace();
    EXPECT_EQ(ok[0], "ok 1710 none");
    // rfind with position 0 can match nowhere but at the start, which makes this a prefix test;
    // the rows of the summary are checked separately below.
    EXPECT_EQ(
        ok[1].rfind("ok 2170 Virtual Client Installation Summary: Virtual Client Installation Summary for "
                    "'Mail_Server'.",
                    0),
        0u)
        << ok[1];
    /* the headings, an empty row, the success row */
    EXPECT_NE(ok[1].find("Physical Halvoren Client,Install Successful,Additional Information,,,,s1,TRUE,"
                         "Installed Software Successfully/Mail Agent |  | "),
              std::string::npos)
        << ok[1];

    EXPECT_NE(vmachines().find("[Mail_Server]"), std::string::npos) << vmachines();
    EXPECT_NE(vmachines().find("Network=10.1.2.3"), std::string::npos) << vmachines();
    EXPECT_NE(vmachines().find("Clients=s1"), std::string::npos) << vmachines();
    EXPECT_EQ(vmachines().find("Failed Clients"), std::string::npos) << vmachines();
    // Compared as a whole, so a lost s1, a duplicate or a different order fails as well as a
    // missing virtual client.
    EXPECT_EQ(hvtest::ReadFile(home_ + "/config/clientlist.txt"), "s1\nMail_Server\n");
    EXPECT_TRUE(exists("lib/TM/data.txt"));
    EXPECT_TRUE(exists("config/vmachines/Mail_Server/TM.cfg")) << coreTrace();
    /* the configuration manager is started by its task and put into the start- and end-of-day
     * lists */
    EXPECT_EQ(ok[1].find("Virtual Client Installation Information"), std::string::npos) << ok[1];
    EXPECT_NE(coreTrace().find("Config Manager started"), std::string::npos) << coreTrace();
    std::string procmgr = hvtest::ReadFile(home_ + "/config/procmgr.cfg");
    EXPECT_NE(procmgr.find("[Start of Day:Config Manager]"), std::string::npos) << procmgr;
    EXPECT_NE(procmgr.find("[End of Day:Config Manager]"), std::string::npos) << procmgr;

    /* the same name again is made unique; the recorded virtual client is no client to carry one */
    ASSERT_EQ(install({"s1"}, "Mail Server"), 0) << hvtest::ReadFile(gNotes) << coreTrace();
    // The first record takes the plain name and the next one gets "(2)" appended; the client list
    // below has to carry the same suffix.
    EXPECT_NE(vmachines().find("[Mail_Server(2)]"), std::string::npos) << vmachines() << coreTrace();
    EXPECT_NE(coreTrace().find("Config Manager already running."), std::string::npos);
    EXPECT_EQ(hvtest::ReadFile(home_ + "/config/clientlist.txt"), "s1\nMail_Server\nMail_Server(2)\n");
    // Index 1 is the second run's screen. Mail_Server stands in clientlist.txt by now, yet the
    // screen must equal the first one, with s1 as the sole entry.
    EXPECT_EQ(noted("screen ")[1], screen[0]);
}

TEST_F(CoreVirtualInstallLive, ANameThatMayNotNameAVirtualClientCreatesNothing) {
    // Taken as a path, this name would lead out of the directory that holds each virtual client's
    // configuration. The screen and the move still work; the refusal comes as the second answer to
    // OK, before any file is installed or recorded.
    ASSERT_EQ(install({"s1"}, "../x"), 0) << hvtest::ReadFile(gNotes) << coreTrace();
    EXPECT_EQ(
        noted("ok "),
        (std::vector<std::string>{
            "ok 1710 none",
            "ok 1715 Cluster installation/configuration failed, unable to get cluster application name"}))
        << coreTrace();
    EXPECT_EQ(vmachines(), "");
    EXPECT_FALSE(exists("config/vmachines/x"));
    EXPECT_FALSE(exists("lib/TM/data.txt"));
    EXPECT_EQ(hvtest::ReadFile(home_ + "/config/clientlist.txt"), "s1\n");
}

TEST_F(CoreVirtualInstallLive, WithoutEligibleClientsOrPrivilegesNoScreenIsShown) {
    ASSERT_EQ(play("ops", hvtest::kOpsPassword, {openScreen("ops")}), 0) << coreTrace();
    // Rewritten while the machine is running, without a restart, so the next request has to go by
    // the new contents. The high build level does not make up for the lower version: 7029 with 999
    // still ranks below 7030 with 1.
    hvtest::WriteFile(home_ + "/config/version.cfg", "[Details]\nHVVersion=7029\nHVBuildLevel=999\n");
    ASSERT_EQ(play("admin", hvtest::kAdminPassword, {openScreen("old")}), 0) << coreTrace();
    std::vector<std::string> ops = noted("ops ");
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].substr(0, 8), "ops 1715") << ops[0];
    EXPECT_NE(ops[0].find("privilege is required"), std::string::npos) << ops[0];
    EXPECT_EQ(noted("old "), (std::vector<std::string>{"old 1715 No cluster ready clients found"}))
        << coreTrace();
}

/* A recorded virtual client whose failed client is the server itself, now able to take it. */
class CoreVirtualEditLive : public CoreVirtualInstallLive {
protected:
    void SetUp() override {
        CoreVirtualInstallLive::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone. Without this check
        // the records would be written for a machine that never came up.
        if (HasFatalFailure())
            return;
        hvtest::WriteFile(home_ + "/config/clientlist.txt", "s1\nMail_Server\n");
        // Written after the start, so the plug-in has to read the record when the edit is asked
        // for. c7 is missing from clientlist.txt and stands for a client already installed;
        // Other_VC is there to show that a rewrite keeps the other sections.
        hvtest::WriteFile(home_ + "/config/vmachines.cfg",
                          "[Mail_Server]\nPlugin=" + home_ +
                              "/packages/mail.pkg\nNetwork=10.1.2.3\nType=0\nClients=c7\nFailed Clients=s1\n"
                              "Plugin Id=7177\n\n[Other_VC]\nPlugin=x\nNetwork=10.1.2.4\nType=0\nClients=c7\n"
                              "Plugin Id=7177\n");
    }
    /* edit - action 22 on the node, the move of the clients when any, OK with the address */
    std::vector<hvtest::GuiScriptStep> edit(const std::string& name, std::vector<std::string> clients,
                                            const std::string& address) {
        std::vector<hvtest::GuiScriptStep> steps = {
            openScreen("screen", PLUGIN_DO_ACTION_MSG, onNode(22, name))};
        if (!clients.empty())
            steps.push_back(moveStep(std::move(clients)));
        steps.push_back(step(PLUGIN_SCREEN_CALLBACK_MSG, pressOk("", address, "mail.pkg"), "ok", 2));
        return steps;
    }
};

TEST_F(CoreVirtualEditLive, AddingTheFailedClientInstallsItAndMovesItToTheClients) {
    std::vector<hvtest::GuiScriptStep> steps = edit("Mail_Server", {"s1"}, "10.1.2.3");
    // An edit takes one step more than a new installation: OK on the installation screen brings up
    // a confirmation, and the changes are carried out after OK on that one.
    steps.push_back(step(PLUGIN_SCREEN_CALLBACK_MSG, pressTag(kTagOk), "confirm", 2));
    ASSERT_EQ(play("admin", hvtest::kAdminPassword, steps), 0) << hvtest::ReadFile(gNotes) << coreTrace();
    /* the record's package alone, the record's client on the right and its failed client shown */
    EXPECT_EQ(noted("screen "),
              (std::vector<std::string>{"screen 1707 Halvoren Virtual Client Installation: "
                                        "Package,Virtual Client Name,Mail_Server,Application IP "
                                        "Address,Failed Clients | mail.pkg,s1 | s1,c7"}));
    EXPECT_EQ(noted("ok "),
              (std::vector<std::string>{
                  "ok 1710 none", "ok 1707 Halvoren Virtual Client - confirm changes: The following changes "
                                  "to Mail_Server have been requested,Changes to selected clients: ,Clients "
                                  "Removed : ,Clients Added :   ,s1 |  | "}));
    std::vector<std::string> confirm = noted("confirm ");
    ASSERT_EQ(confirm.size(), 2u);
    EXPECT_EQ(confirm[0], "confirm 1710 none");
    EXPECT_NE(
        confirm[1].find("confirm 1717 Virtual Client Installation Summary: Virtual Client Installation "
                        "Summary for 'Mail_Server'.,Physical Halvoren Client,Install Successful,Additional "
                        "Information,,,,s1,TRUE,Installed Software Successfully"),
        std::string::npos)
        << confirm[1];
    EXPECT_NE(confirm[1].find("Virtual Client Installation Information : ,Virtual Client updated"),
              std::string::npos)
        << confirm[1];
    std::string file = vmachines();
    // s1 is appended behind the client already recorded. With no failed client left, the Failed
    // Clients line has to go entirely rather than stay empty.
    EXPECT_NE(file.find("Clients=c7,s1\n"), std::string::npos) << file;
    EXPECT_EQ(file.find("Failed Clients"), std::string::npos) << file;
    EXPECT_NE(file.find("[Other_VC]"), std::string::npos) << file;
    EXPECT_TRUE(exists("lib/TM/data.txt"));
}

TEST_F(CoreVirtualEditLive, AnAddressChangeAloneRewritesTheRecordAndInstallsNothing) {
    std::vector<hvtest::GuiScriptStep> steps = edit("Mail_Server", {}, "10.9.9.9");
    steps.push_back(step(PLUGIN_SCREEN_CALLBACK_MSG, pressTag(kTagOk), "confirm", 2));
    ASSERT_EQ(play("admin", hvtest::kAdminPassword, steps), 0) << hvtest::ReadFile(gNotes) << coreTrace();
    EXPECT_EQ(noted("ok "),
              (std::vector<std::string>{"ok 1710 none",
                                        "ok 1707 Halvoren Virtual Client - confirm changes: The "
                                        "following changes to Mail_Server have been requested,Changes "
                                        "to IP Address : ,Old IP Address : ,10.1.2.3,New IP Address :   "
                                        ",10.9.9.9 |  | "}));
    std::vector<std::string> confirm = noted("confirm ");
    ASSERT_EQ(confirm.size(), 2u);
    // An exact comparison, because the absence matters: with nothing installed, the summary must
    // have no table of physical clients, just the information that the record was updated.
    EXPECT_EQ(confirm[1],
              "confirm 1717 Virtual Client Installation Summary: Virtual Client Installation Summary "
              "for 'Mail_Server'.,Virtual Client Installation Information : ,Virtual Client updated |  | ");
    std::string file = vmachines();
    EXPECT_NE(file.find("Network=10.9.9.9\n"), std::string::npos) << file;
    // The two lines are matched together, so the test also fails if the address change drops the
    // failed client or moves it to the others.
    EXPECT_NE(file.find("Clients=c7\nFailed Clients=s1\n"), std::string::npos) << file;
    EXPECT_FALSE(exists("lib/TM/data.txt"));
    EXPECT_FALSE(exists("config/vmachines.cfg.new")); /* the rewrite was committed by its rename */
}

TEST_F(CoreVirtualEditLive, NoChangeCancelAndANameThatIsNoVirtualClientLeaveTheFileAsItWas) {
    std::string before = vmachines();
    // The edit without a move has to come first. gMoved is still empty then, so OK sends the
    // screen unchanged; after the second edit it would hold the list with s1 added.
    std::vector<hvtest::GuiScriptStep> steps = edit("Mail_Server", {}, "10.1.2.3");
    for (const hvtest::GuiScriptStep& s : edit("Mail_Server", {"s1"}, "10.1.2.3"))
        steps.push_back(s);
    steps.push_back(step(PLUGIN_SCREEN_CALLBACK_MSG, pressTag(kTagCancel), "cancel", 2));
    // s1 is a known client but has no record in vmachines.cfg, and the name in the next step must
    // not be cut down to the recorded Mail_Server. Both are refused before a screen is shown.
    steps.push_back(step(PLUGIN_DO_ACTION_MSG, onNode(22, "s1"), "real"));
    steps.push_back(step(PLUGIN_DO_ACTION_MSG, onNode(22, "../Mail_Server"), "dots"));
    ASSERT_EQ(play("admin", hvtest::kAdminPassword, steps), 0) << hvtest::ReadFile(gNotes) << coreTrace();
    std::vector<std::string> ok = noted("ok ");
    // Two edits with two answers each. Index 1 is the outcome of the edit without changes, index 3
    // the confirmation that is then cancelled.
    ASSERT_EQ(ok.size(), 4u);
    EXPECT_EQ(ok[1], "ok 1726 No changes made to clustered application : Mail_Server");
    EXPECT_EQ(noted("cancel "),
              (std::vector<std::string>{"cancel 1710 true", "cancel 1715 Virtual Client changes cancelled"}));
    EXPECT_EQ(noted("real "),
              (std::vector<std::string>{"real 1715 Unable to create cluster application edit screen"}));
    EXPECT_EQ(noted("dots "),
              (std::vector<std::string>{"dots 1715 Unable to create cluster application edit screen"}));
    // The whole file is compared with the copy taken at the start, so even a rewrite that merely
    // reordered the sections would fail.
    EXPECT_EQ(vmachines(), before);
    EXPECT_FALSE(exists("lib/TM/data.txt"));
}

/* Real clients in the network lab: the package goes to c1's plug-in; c2's process manager is
 * stopped, so c2 is recorded as a failed client and summarised after an empty row. */
TEST(CoreVirtualInstallLab, AClientThatIsDownIsRecordedAsFailedAndThePackageIsOnTheOther) {
    // Declared before the machines that refer to it, so it is destroyed after them. The three
    // places are s1 at 0, c1 at 1 and c2 at 2.
    nettest::NetLab lab(3);
    ASSERT_TRUE(lab.Ok()) << lab.Error();
    nettest::NetMachineOptions serverOptions("s1");
    serverOptions.programs = hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) +
                             hvtest::ProgramStanza("Core Plugin", hvtest::BuiltProgram("hvcoreplg")) +
                             hvtest::GuiProxyStanza();
    serverOptions.procmgr = hvtest::StartOfDayStanza("Auditor", 1, true);
    nettest::NetMachine s1(lab, 0, serverOptions);
    std::vector<std::unique_ptr<nettest::NetMachine>> clients;
    // The number serves as both the place in the lab and the name, and puts c1 at index 0 and c2
    // at index 1 of the vector.
    for (int i : {1, 2}) {
        nettest::NetMachineOptions options("c" + std::to_string(i));
        options.server = false;
        options.programs = hvtest::ProgramStanza("Core Plugin", hvtest::BuiltProgram("hvcoreplg"));
        clients.push_back(std::make_unique<nettest::NetMachine>(lab, i, options));
    }
    nettest::NetMachine& c1 = *clients[0];
    nettest::NetMachine& c2 = *clients[1];
    ASSERT_TRUE(s1.Ok() && c1.Ok() && c2.Ok());
    mkdir(s1.File("db").c_str(), 0755);
    mkdir(s1.File("packages").c_str(), 0755);
    ASSERT_TRUE(hvtest::seed(s1.Home()));
    ASSERT_TRUE(hvpack::Write(clusterPackage("Mail Agent", "TM", 1), s1.File("packages/mail.pkg")));
    hvtest::WriteFile(s1.File("config/clientlist.txt"), "s1\nc1\nc2\n");
    /* no cookies are exchanged in the lab: security off lets the clients take s1's tasks */
    for (nettest::NetMachine* m : {&s1, &c1, &c2}) {
        hvtest::WriteFile(m->File("config/security.cfg"), "[Security]\nDisabled=true\n");
        hvtest::WriteFile(m->File("config/version.cfg"), "[Details]\nHVVersion=7030\nHVBuildLevel=1\n\n");
    }
    // Tells the clients which server they belong to; s1 itself gets no such file here.
    for (nettest::NetMachine* m : {&c1, &c2})
        hvtest::WriteFile(m->File("config/servers.cfg"), "[ostrale servers]\nall servers=s1\n");
    ASSERT_TRUE(s1.Start());
    ASSERT_TRUE(c1.Start());
    ASSERT_TRUE(c2.Start());
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            return hvtest::TraceTextIn(s1.Home(), "hvavp").find("Auditor started OK.") != std::string::npos;
        },
        30s));
    gNotes = lab.Dir() + "/notes";
    // Starts the notes empty. This test does not use the fixture, so it sets gNotes itself, and it
    // has to do so before the script is spawned.
    hvtest::WriteFile(gNotes, "");
    auto coreTrace = [&] { return hvtest::TraceTextIn(s1.Home(), "hvcoreplg"); };
    /* s1 has heard of both before c2 goes down */
    int known = s1.Spawn([] {
        return nettest::WaitMachineId("c1", 60s) != 0 && nettest::WaitMachineId("c2", 60s) != 0 ? 0 : 30;
    });
    // The two waits run one after the other, at most 60 + 60 = 120 seconds, which leaves room
    // within the 150 allowed here. A client that is not heard of in time ends the child with 30
    // instead of 0.
    ASSERT_EQ(hvtest::WaitExit(known, 150s), 0);
    ASSERT_TRUE(c2.Stop());

    hvtest::GuiScript script;
    script.machine = "s1";
    script.service = "Core Plugin";
    script.notes = gNotes;
    script.replies = "/nonexistent";
    script.account = "admin";
    script.password = hvtest::kAdminPassword;
    script.seconds = 150;
    script.steps = {
        openScreen("screen"), moveStep({"c1", "c2"}),
        step(PLUGIN_SCREEN_CALLBACK_MSG, pressOk("Mail Server", "10.1.2.3", "mail.pkg"), "ok", 2)};
    // Spawned through s1 so that the script runs on that machine's side of the lab. The outer
    // limit of 240 seconds again exceeds the script's own 150, which leaves time for the attempt
    // to reach c2 to fail.
    int gui = s1.Spawn([script] { return hvtest::RunGuiScript(script); });
    ASSERT_EQ(hvtest::WaitExit(gui, 240s), 0) << hvtest::ReadFile(gNotes) << coreTrace();
    std::vector<std::string> ok = hvtest::LinesStartingWith(gNotes, "ok ");
    ASSERT_EQ(ok.size(), 2u) << coreTrace();
    /* a success row, an empty row, a failure row */
    EXPECT_NE(
        ok[1].find(
            "Additional Information,,,,c1,TRUE,Installed Software Successfully/Mail Agent,,,,c2,FALSE,"),
        std::string::npos)
        << ok[1];
    std::string file = hvtest::ReadFile(s1.File("config/vmachines.cfg"));
    EXPECT_NE(file.find("[Mail_Server]"), std::string::npos) << file;
    // Each client has to end up on the line that matches its outcome: one failure neither prevents
    // the record nor takes c1 off the list.
    EXPECT_NE(file.find("Clients=c1\nFailed Clients=c2\n"), std::string::npos) << file;
    // The record is checked against the disks: the package's file exists on c1 and is absent on
    // c2.
    EXPECT_EQ(access(c1.File("lib/TM/data.txt").c_str(), F_OK), 0);
    EXPECT_NE(access(c2.File("lib/TM/data.txt").c_str(), F_OK), 0);
}

} // namespace
