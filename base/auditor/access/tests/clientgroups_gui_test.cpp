// The client groups of the real auditor, through its messages: the GUI script client, reaching the
// auditor through the real GUI foreman and GUI proxy and logged on over that channel, as admin lists,
// renames, fills, opens, prunes, describes, closes and removes a group, with clientgroups.bin and the change
// counter checked as it goes, while a second GUI's answer to the first one's screen is not taken; a user
// without CLIENTGROUP_ADMIN gets each action's refusal and changes nothing; local probes assign clients and
// filter, list and place them; and in the two-machine lab the filter, allowed, put and assign requests of
// another machine get no answer and change nothing.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "auditor/audconnect.h"
#include "auditor/audevent.h"
#include "auditor/audlogon.h"
#include "clientgroups.h"
#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/tree.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "plugin/plgpath.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "avptest.h"
#include "hvmachine.h"
#include "netmachines.h"
#include "guiscript.h"

namespace {

using avptest::text;

/* Started with HVTEST_CG_SEED set, this program writes users.bin and clientgroups.bin of
 * $HVHOME and ends: "ops" (no privileges, member of group 1) and, when the value is
 * "groups", the groups "Servers" (GID 1) and "Desktops" (GID 2). */
struct SeedRole {
    // The work is done in the constructor of a static object, so it runs before main() and before
    // any test is set up. gNotes is defined further down and may not be constructed yet at this
    // time, so nothing in here may call note().
    SeedRole() {
        const char* seed = getenv("HVTEST_CG_SEED");
        if (seed == nullptr)
            return;
        // The exit status tells which step failed: 20 for the start and the two loads, 21 for the
        // account, 22 for a group. _exit() is used throughout so that neither the test runner nor
        // the destructors of other statics run in the seeding process.
        if (!ContextInitialize() || !AudLoadUsers() || !AudLoadClientGroups())
            _exit(20);
        void* user = nullptr;
        AudNewUser(&user);
        auto* u = static_cast<AudUserO*>(user);
        // AudNewUser fills in a default account name, so that string is freed before the pointer
        // is overwritten.
        MemFree(&u->account);
        u->account = StrDuplicateIntoPool("ops", MemGetDefaultPoolId());
        ListO* memberships = ListNewFromPool(AUD_CLIENTGROUP_MEMBERSHIP_MAGIC, MemGetDefaultPoolId());
        AudClientGroupMembershipO* m = nullptr;
        ObjCreate(&m, AudClientGroupMembershipO, AUD_CLIENTGROUP_MEMBERSHIP_MAGIC,
                  AUD_CLIENTGROUP_MEMBERSHIP_FORMAT, MemGetDefaultPoolId());
        // The membership is by GID alone and is stored before the group exists. GID 1 becomes
        // "Servers" further down, because the default group has GID 0 and the first added group
        // gets the next number.
        m->gid = 1;
        ListAddLastItem(memberships, m);
        ObjRelease(&m);
        // The list that came with the new record is released before its pointer is replaced. The
        // reference to the new list passes to the user, which is why memberships is not released
        // here.
        ObjRelease(&u->clientGroups);
        u->clientGroups = memberships;
        if (!AudAddUser(nullptr, user))
            _exit(21);
        ObjRelease(&user);
        if (std::string(seed) == "groups")
            for (const char* name : {"Servers", "Desktops"}) {
                AudAddClientGroupRequestO* request = nullptr;
                ObjCreate(&request, AudAddClientGroupRequestO, AUD_ADD_CLIENTGROUP_REQUEST_MAGIC,
                          AUD_ADD_CLIENTGROUP_REQUEST_FORMAT, MemGetDefaultPoolId());
                request->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
                // The order of the two names decides their GIDs, Servers 1 and Desktops 2. The
                // tests use these numbers as literals, so another seeded group belongs after them,
                // and kGroup would then have to move up as well.
                if (!AudAddClientGroup(request, nullptr))
                    _exit(22);
                ObjRelease(&request);
            }
        _exit(0);
    }
};
SeedRole gSeedRole;

// The text in what becomes the value of the variable that SeedRole reads. "groups" makes the
// account and both groups, and another value makes the account alone. The home needs its db
// directory first, which both callers create.
bool seed(const std::string& home, const std::string& what) {
    return avptest::SeedHome(home, "HVTEST_CG_SEED", what);
}

// Path of the file that note() appends to. It has to be set before a probe is started, since the
// probe writes its results there and the test reads them back after the probe has ended.
std::string gNotes;

void note(const std::string& line) {
    hvtest::AppendLine(gNotes, line);
}

// The match is on the start of a line, so callers end the text with a space: "reply 1 " does not
// match the line of reply 10, while "reply 1" would.
bool noted(const std::string& file, const std::string& line) {
    return !hvtest::LinesStartingWith(file, line).empty();
}

/* One group of clientgroups.bin as read back: "name gid [all] [members] description". */
std::vector<std::string> storedGroups(const std::string& path) {
    // The groups come from the file, not from the auditor's memory, so a match proves that the
    // change was written. A file that cannot be read as a list gives an empty vector, which a
    // polling caller sees as "not yet equal".
    void* read = nullptr;
    std::vector<std::string> out;
    if (ObjReconstructFromFile(&read, path.c_str()) && ObjCheckType(read, LIST_MAGIC))
        for (ListNodeO* n = static_cast<ListO*>(read)->first; n != nullptr; n = n->next) {
            auto* g = static_cast<AudClientGroupO*>(n->item);
            std::string line =
                text(g->name) + " " + std::to_string(g->gid) + (g->allClients ? " all" : "") + " [";
            // A group without a member list is written like one with an empty list, as "[]".
            // Members are parted by one space with none before the first, as in "Build Servers 3
            // [alpha gamma] New Client Group".
            for (ListNodeO* m = g->members != nullptr ? g->members->first : nullptr; m != nullptr;
                 m = m->next)
                line += std::string(m == g->members->first ? "" : " ") + text(ObjGetString(m->item));
            out.push_back(line + "] " + text(g->description));
        }
    ObjRelease(&read);
    return out;
}

/* ---- Bodies the GUI sends ---- */

GuiTreeDataO* node(const char* name, int gid) {
    // Builds the selected tree node as the GUI would hand it back. A GID of 0 or more makes a
    // group node with the type value 1051002 and the GID in object2. A negative GID makes a client
    // node with the value 2 and no GID. The tree replies show the same two values.
    GuiTreeDataO* data = nullptr;
    ObjCreate(&data, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId());
    data->view.value = gid >= 0 ? 1051002 : 2;
    data->view.text = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    if (gid >= 0)
        data->object2 = ObjIntegerNew(gid);
    return data;
}

/* action - a PLUGIN_DO_ACTION: number, counter seen (or none), parent path, selected node */
std::function<void*(void*)> action(int32_t number, int version = -1, const char* parent = nullptr,
                                   const char* name = nullptr, int gid = -1) {
    // The body is built when the step is sent, not when the script is written, and this builder
    // ignores the previous reply. The lambda copies the pointers but not the texts behind them, so
    // parent and name must outlive the script; the callers pass string literals.
    return [=](void*) -> void* {
        AudDoActionO* a = nullptr;
        ObjCreate(&a, AudDoActionO, PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT, MemGetDefaultPoolId());
        a->action = number;
        // 0 is a real counter value, the one a freshly started auditor reports, so "no counter"
        // has to be negative.
        if (version >= 0)
            a->cookie = ObjIntegerNew(version);
        if (parent != nullptr) {
            // The path has a single component, the group that holds the selected client. Client
            // actions find their group by this name, as the client node itself carries no GID.
            ListO* path = ListNewFromPool(PATH_COMPONENT_MAGIC, MemGetDefaultPoolId());
            PathComponentO* component = nullptr;
            PathComponentCreate(&component, parent, 1051002);
            ListAddLastItem(path, component);
            ObjRelease(&component);
            a->path = path;
        }
        if (name != nullptr)
            a->node = node(name, gid);
        return a;
    };
}

/* version - the list action with the counter of the last tree reply */
std::function<void*(void*)> listAgain() {
    // last is the reply the script received before this step. If it is not a tree reply, or has no
    // counter, -1 is passed on and the request goes out without a counter, which asks for the full
    // list.
    return [](void* last) -> void* {
        auto* update = static_cast<PluginUpdateTreeO*>(last);
        int seen = ObjCheckType(update, PLUGIN_UPDATE_TREE_MAGIC) && update->node != nullptr
                       ? ObjGetInteger(update->node)
                       : -1;
        // action() returns a builder, so it is called at once to get the body itself.
        return action(5, seen)(nullptr);
    };
}

// The fields of the answer follow the tags that screenReply() prints: the pressed button, then
// texts by edit box tag, check boxes by tag, and chosen entries by list tag. For example {3, {},
// {{5, false}}, {{4, {"alpha", "gamma"}}}} presses OK#3 with check box 5 off and two entries of
// list 4 chosen. Button 0 matches no tagged button and stands for Cancel, which has no tag.
std::function<void*(void*)> answer(hvtest::GuiAnswer a) {
    return [a](void* last) { return hvtest::GuiScreenAnswer(last, a); };
}

std::function<void*(void*)> newGroup(const char* name) {
    return [name](void*) -> void* {
        AudAddClientGroupRequestO* request = nullptr;
        ObjCreate(&request, AudAddClientGroupRequestO, AUD_ADD_CLIENTGROUP_REQUEST_MAGIC,
                  AUD_ADD_CLIENTGROUP_REQUEST_FORMAT, MemGetDefaultPoolId());
        request->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
        return request;
    };
}

/* ---- Replies read back ---- */

/* treeReply - "action A counter C|none: node(type,state,open)[children] ..." */
std::string treeReply(const std::string& dir, int n) {
    // Turns a saved reply into one line that a test can compare whole. An open group with two
    // members reads "action 2 counter 5: Build Servers(1051002,0,open)[ alpha(2,1) gamma(2,1) ]".
    // A reply of another type gives a fixed text, so the comparison fails with a readable message.
    void* object = avptest::ReplyObject(dir, n);
    auto* update = static_cast<PluginUpdateTreeO*>(object);
    if (!ObjCheckType(update, PLUGIN_UPDATE_TREE_MAGIC)) {
        ObjRelease(&object);
        return "not a tree reply";
    }
    std::string out = "action " + std::to_string(update->action) + " counter " +
                      (update->node != nullptr ? std::to_string(ObjGetInteger(update->node)) : "none") + ":";
    // Siblings are followed by the loop and children by recursion. The type is std::function, not
    // auto, because the lambda has to call itself.
    std::function<void(TreeNodeO*)> walk = [&](TreeNodeO* t) {
        for (; t != nullptr; t = t->next) {
            auto* d = static_cast<GuiTreeDataO*>(t->object);
            out += " " + text(d->view.text) + "(" + std::to_string(d->view.value) + "," +
                   std::to_string(d->integer) + (t->open ? ",open" : "") + ")";
            if (t->firstChild != nullptr) {
                out += "[";
                walk(t->firstChild);
                out += " ]";
            }
        }
    };
    // No tree and a tree without nodes are different answers and must stay apart in the text. The
    // first ends in " no tree" and means that the list the GUI holds is still current or that
    // there is none for it; the second ends right after the colon.
    if (update->tree != nullptr)
        walk(update->tree->first);
    else
        out += " no tree";
    ObjRelease(&object);
    return out;
}

/* screenReply - "title | item texts in tree order" of a screen reply, with tags */
std::string screenReply(const std::string& dir, int n) {
    void* object = avptest::ReplyObject(dir, n);
    auto* screen = static_cast<PlgScreenO*>(object);
    if (!ObjCheckType(screen, PLG_SCREEN_MAGIC)) {
        ObjRelease(&object);
        return "not a screen";
    }
    std::string out = text(screen->title) + " |";
    // Items are listed depth first, so the entries of a list box follow their "list". The text of
    // each item sits in its typePart, whose real type depends on item->type, so each cast must
    // stay under its own case.
    std::function<void(TreeNodeO*)> walk = [&](TreeNodeO* t) {
        for (; t != nullptr; t = t->next) {
            auto* item = static_cast<ScreenItemO*>(t->object);
            std::string what;
            switch (item->type) {
            case PLG_ITEM_LABEL:
                what = "label:" + text(static_cast<LabelO*>(item->typePart)->text);
                break;
            case PLG_ITEM_EDIT_BOX:
                what = "edit:" + text(static_cast<EditBoxO*>(item->typePart)->text);
                break;
            case PLG_ITEM_PUSH_BUTTON:
                what = "button:" + text(static_cast<PushButtonO*>(item->typePart)->label);
                break;
            case PLG_ITEM_LIST_BOX:
                what = "list";
                break;
            case PLG_ITEM_LIST_ITEM:
                what = "entry:" + text(static_cast<ListItemO*>(item->typePart)->text);
                break;
            case PLG_ITEM_SELECTION:
                what = "check:" + text(static_cast<SelectionItemO*>(item->typePart)->text) + "=" +
                       std::to_string(static_cast<SelectionItemO*>(item->typePart)->selected);
                break;
            // Items of other types add nothing to the text, but their children are still walked
            // below. A container that only arranges the screen therefore does not hide what it
            // holds.
            default:
                what.clear();
            }
            // The tag is printed when it is not 0, as in "edit:Lab#2". These are the numbers an
            // answer has to use, so the expected texts also fix the tags that the scripts rely on.
            if (!what.empty())
                out += " " + what + (item->userTag != 0 ? "#" + std::to_string(item->userTag) : "");
            walk(t->firstChild);
        }
    };
    walk(screen->tree->first);
    ObjRelease(&object);
    return out;
}

/* runProbe - the work in a probe process of the machine; its exit status */
int runProbe(const std::function<int()>& work) {
    return avptest::RunProbe("Client group probe", work);
}

// Each test gets a machine of its own with a running auditor, a GUI proxy, the seeded groups and
// three configured clients. GUI tests also start the foreman and run script clients in children;
// the daemon tests use the same fixture with probes instead.
class ClientGroupsGui : public ::testing::Test {
protected:
    void SetUp() override {
        // The order matters: configuration, db directory and seeded files are all written before
        // Start(), because the auditor loads them as it comes up and the seeding process writes
        // the same files directly.
        hvtest::MachineOptions options;
        options.programs =
            hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) + hvtest::GuiProxyStanza();
        options.procmgr = hvtest::StartOfDayStanza("Auditor", 1, true);
        machine_ = std::make_unique<hvtest::Machine>(options);
        gNotes = machine_->home.file("client.notes");
        machine_->home.write("config/privileges.cfg",
                             hvtest::ReadFile(std::string(HV_SOURCE_DIR) + "/config/privileges.cfg"));
        // These are the clients that the "Add clients" screen offers. The probes also use "zeta",
        // which is left out here, to ask about a client that is not configured.
        machine_->home.write("config/clientlist.txt", "alpha\nbeta\ngamma\n");
        mkdir(machine_->home.file("db").c_str(), 0755);
        ASSERT_TRUE(seed(machine_->home.path(), "groups"));
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
        // Start() returning does not yet mean that the auditor takes messages. The tests begin
        // after its trace says that it waits for them.
        ASSERT_TRUE(hvtest::WaitFor(
            [&] { return traces().find("Auditor started OK. Waiting for msgs...") != std::string::npos; },
            std::chrono::seconds(30)))
            << traces();
    }

    // The foreman is stopped while machine_ still exists, since its output file lies in that
    // machine's home. This also runs for the tests that never started a foreman.
    void TearDown() override { foreman_.Stop(); }

    /* startForeman - the GUI foreman the script clients ask for the auditor */
    bool startForeman() { return foreman_.Start(machine_->home.file("foreman.out")); }

    /* gui - a GUI script client logged on as the account through the foreman's proxy, in a child */
    int gui(const std::string& account, const std::string& tag, std::vector<hvtest::GuiScriptStep> steps) {
        // Returns as soon as the child is started, so that a test can act while the script is
        // running. The caller must collect the child with WaitExit(). The tag names both the notes
        // file and the directory of saved replies, so two clients of one test need different tags.
        hvtest::GuiScript script;
        foreman_.Use(&script);
        script.account = account;
        script.notes = machine_->home.file(tag + ".notes");
        script.replies = machine_->home.file(tag);
        mkdir(script.replies.c_str(), 0755);
        // The notes file is created empty before the child starts, so the test can poll it before
        // the first reply has come.
        hvtest::WriteFile(script.notes, "");
        script.steps = std::move(steps);
        script.seconds = 150;
        // The script is captured by value because the local variable is gone once gui() has
        // returned.
        return hvtest::StartChild([script] { return hvtest::RunGuiScript(script); });
    }

    std::string traces() const { return hvtest::TraceTextIn(machine_->home.path(), "hvavp"); }
    std::string groupsFile() const { return machine_->home.file("db/clientgroups.bin"); }

    // Members are destroyed in reverse order, so foreman_ goes before the machine it works with.
    // Keep this declaration order.
    std::unique_ptr<hvtest::Machine> machine_;
    hvtest::GuiForeman foreman_;
};

TEST_F(ClientGroupsGui, AnAdministratorEditsAGroupFromTheTree) {
    ASSERT_TRUE(startForeman());
    using Step = hvtest::GuiScriptStep;
    using hvtest::GuiAnswer;
    const int kGroup = 3; /* GIDs 1 and 2 are the seeded groups' */
    // The numbers at the steps count replies, not steps: a step that gets two replies takes two
    // numbers, and the checks below use them. After the body, a step may give how many replies to
    // wait for, 1 if left out, and a line that must appear in the notes before it is sent. With
    // such lines the test halts the script while it does something itself.
    int admin =
        gui("admin", "admin",
            {
                Step(PLUGIN_DO_ACTION_MSG, action(5)),                             /* 1 */
                Step(PLUGIN_DO_ACTION_MSG, listAgain()),                           /* 2 */
                Step(AUD_ADD_CLIENTGROUP_REQUEST_MSG, newGroup("Lab")),            /* 3 */
                Step(PLUGIN_DO_ACTION_MSG, action(5, 0)),                          /* 4 */
                Step(PLUGIN_DO_ACTION_MSG, action(6, -1, nullptr, "Lab", kGroup)), /* 5 */
                Step(PLUGIN_SCREEN_CALLBACK_MSG, answer({1, {{2, "Build Servers"}}, {}, {}}), 2,
                     "foreign done"),                                                        /* 6, 7 */
                Step(PLUGIN_DO_ACTION_MSG, action(8, -1, nullptr, "Build Servers", kGroup)), /* 8 */
                Step(PLUGIN_SCREEN_CALLBACK_MSG, answer({3, {}, {{5, false}}, {{4, {"alpha", "gamma"}}}}),
                     2), /* 9, 10 */
                Step(PLUGIN_DO_ACTION_MSG, action(8, -1, nullptr, "Build Servers", kGroup), 1,
                     "checked 1"),                                                              /* 11 */
                Step(PLUGIN_SCREEN_CALLBACK_MSG, answer({0, {}, {}, {{4, {"beta"}}}})),         /* 12 */
                Step(PLUGIN_DO_ACTION_MSG, action(10, -1, nullptr, "Build Servers", kGroup)),   /* 13 */
                Step(PLUGIN_DO_ACTION_MSG, action(12, -1, "build servers", "ALPHA")),           /* 14 */
                Step(PLUGIN_DO_ACTION_MSG, action(12, -1, "Build Servers", "alpha")),           /* 15 */
                Step(PLUGIN_DO_ACTION_MSG, action(12, -1, "No Such Group", "gamma")),           /* 16 */
                Step(PLUGIN_DO_ACTION_MSG, action(13, -1, nullptr, "Build Servers", kGroup)),   /* 17 */
                Step(PLUGIN_SCREEN_CALLBACK_MSG, answer({8, {{9, "Build machines"}}, {}, {}})), /* 18 */
                Step(PLUGIN_DO_ACTION_MSG, action(9, -1, nullptr, "Build Servers", kGroup)),    /* 19 */
                Step(PLUGIN_SCREEN_CALLBACK_MSG, answer({6, {}, {}, {{7, {"gamma"}}}})),        /* 20 */
                Step(PLUGIN_DO_ACTION_MSG, action(11, -1, nullptr, "Build Servers", kGroup), 1,
                     "checked 2"),                                                                /* 21 */
                Step(PLUGIN_DO_ACTION_MSG, action(6, -1, nullptr, "Build Servers", kGroup)),      /* 22 */
                Step(PLUGIN_SCREEN_CALLBACK_MSG, answer({1, {{2, "DESKTOPS"}}, {}, {}})),         /* 23 */
                Step(PLUGIN_DO_ACTION_MSG, action(6, -1, nullptr, "Build Servers", kGroup)),      /* 24 */
                Step(PLUGIN_SCREEN_CALLBACK_MSG, answer({1, {{2, "build SERVERS"}}, {}, {}}), 2), /* 25, 26 */
                Step(PLUGIN_DO_ACTION_MSG, action(7, -1, nullptr, "build SERVERS", kGroup)),      /* 27 */
                Step(PLUGIN_DO_ACTION_MSG, action(7, -1, nullptr, "build SERVERS", kGroup)),      /* 28 */
                Step(PLUGIN_DO_ACTION_MSG, action(10, -1, nullptr, "build SERVERS", kGroup)),     /* 29 */
            });
    const std::string adminNotes = machine_->home.file("admin.notes");
    const std::string dir = machine_->home.file("admin");

    /* While the rename screen is open, another logged-on GUI answers it first. */
    ASSERT_TRUE(hvtest::WaitFor([&] { return noted(adminNotes, "reply 5 "); }, std::chrono::seconds(90)))
        << hvtest::ReadFile(adminNotes);
    // The second client has its own logon but answers the screen that the auditor sent to the
    // first one, taken from the first client's saved reply 5. It waits for 0 replies, because the
    // answer is expected to be ignored and waiting for one would only run into the time limit.
    int foreign = gui("admin", "foreign",
                      {hvtest::GuiScriptStep(
                          PLUGIN_SCREEN_CALLBACK_MSG,
                          [dir](void*) {
                              void* screen = avptest::ReplyObject(dir, 5);
                              void* made = hvtest::GuiScreenAnswer(screen, {1, {{2, "Hijacked"}}, {}, {}});
                              ObjRelease(&screen);
                              return made;
                          },
                          0)});
    EXPECT_EQ(hvtest::WaitExit(foreign, std::chrono::seconds(90)), 0);
    // The script goes on only after the auditor has traced that it did not handle the foreign
    // answer. Without this wait the administrator's own answer could arrive first and close the
    // screen, and the test would no longer show that a foreign answer to an open screen is turned
    // down.
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            return traces().find("Message 'PLUGIN_SCREEN_CALLBACK_MSG' not handled") != std::string::npos;
        },
        std::chrono::seconds(60)))
        << traces();
    hvtest::AppendLine(adminNotes, "foreign done");

    // Reply 10 is the last one before the script waits for "checked 1", so the file cannot change
    // while it is read. The same handshake is used with reply 20 and "checked 2".
    ASSERT_TRUE(hvtest::WaitFor([&] { return noted(adminNotes, "reply 10 "); }, std::chrono::seconds(90)));
    // Index 3 is the new group, after default, Servers and Desktops. Its description is the one
    // that a group gets when the request gives none.
    EXPECT_EQ(storedGroups(groupsFile())[3], "Build Servers 3 [alpha gamma] New Client Group");
    hvtest::AppendLine(adminNotes, "checked 1");
    ASSERT_TRUE(hvtest::WaitFor([&] { return noted(adminNotes, "reply 20 "); }, std::chrono::seconds(90)));
    // By now alpha has been taken out from the tree and gamma through the screen, and the
    // description has been replaced, so one line checks three changes.
    EXPECT_EQ(storedGroups(groupsFile())[3], "Build Servers 3 [] Build machines");
    hvtest::AppendLine(adminNotes, "checked 2");
    ASSERT_EQ(hvtest::WaitExit(admin, std::chrono::seconds(150)), 0) << hvtest::ReadFile(adminNotes);

    std::vector<std::string> types;
    // A note of a reply ends in its message type, so the text after the last space is the type.
    for (const std::string& line : hvtest::LinesStartingWith(adminNotes, "reply "))
        types.push_back(line.substr(line.rfind(' ') + 1));
    // Read with the checks below, 1706 is a tree update, 1707 a screen, 1715 an error text and
    // 4018 the answer to adding a group. An answered screen gives 1710 when a tree update follows,
    // as in replies 6 and 7, and 1709 when nothing follows, as in replies 12, 18 and 20.
    EXPECT_EQ(types, (std::vector<std::string>{"1706", "1706", "4018", "1706", "1707", "1710", "1706", "1707",
                                               "1710", "1706", "1707", "1709", "1706", "1706", "1706", "1715",
                                               "1707", "1709", "1707", "1709", "1706", "1707", "1715", "1707",
                                               "1710", "1706", "1706", "1706", "1715"}));
    EXPECT_TRUE(noted(adminNotes, "logon 1"));
    const std::string g = "(1051002,1)";
    EXPECT_EQ(treeReply(dir, 1), "action 2 counter 0: default(1051002,2) Servers" + g + " Desktops" + g);
    // The second request carries the counter 0 of the first reply and nothing has changed since,
    // so no tree is sent. The fourth carries 0 again, but adding "Lab" has raised the counter to
    // 1, so the whole list comes back.
    EXPECT_EQ(treeReply(dir, 2), "action 0 counter 0: no tree");
    EXPECT_EQ(treeReply(dir, 4),
              "action 2 counter 1: default(1051002,2) Servers" + g + " Desktops" + g + " Lab" + g);
    EXPECT_EQ(screenReply(dir, 5), "Rename client group | label:New name for group: edit:Lab#2 button:OK#1 "
                                   "button:Cancel");
    // A rename raises the counter by two: from 1 in reply 4 to 3 here, and from 7 in reply 21 to 9
    // in reply 26. Code that expects steps of one would be wrong.
    EXPECT_EQ(treeReply(dir, 7), "action 1 counter 3: Build Servers(1051002,0)");
    /* Only configured clients that are not members are offered. */
    EXPECT_EQ(screenReply(dir, 8), "Add clients to group | label:Select clients to add: list#4 entry:alpha "
                                   "entry:beta entry:gamma check:Group includes ALL clients=0#5 button:OK#3 "
                                   "button:Cancel");
    EXPECT_EQ(treeReply(dir, 10), "action 2 counter 4: Build Servers" + g);
    EXPECT_EQ(screenReply(dir, 11), "Add clients to group | label:Select clients to add: list#4 entry:beta "
                                    "check:Group includes ALL clients=0#5 button:OK#3 button:Cancel");
    // beta was chosen in the screen answered by reply 12, but with button 0. The group still holds
    // just alpha and gamma, which shows that a cancelled screen changes nothing.
    EXPECT_EQ(treeReply(dir, 13),
              "action 2 counter 5: Build Servers(1051002,0,open)[ alpha(2,1) gamma(2,1) ]");
    // Each removal from the tree is sent twice. The first gets a tree without nodes, even though
    // group and client are written in another case than stored. The repeat finds nothing left to
    // remove and gets the named node back with state 0 instead of an error. Replies 27 and 28 show
    // the same for a whole group.
    EXPECT_EQ(treeReply(dir, 14), "action 2 counter none:");
    EXPECT_EQ(treeReply(dir, 15), "action 2 counter none: alpha(2,0)");
    EXPECT_EQ(avptest::TextReply(adminNotes, 16), "Failed to find parent group");
    EXPECT_EQ(screenReply(dir, 17),
              "Set group description | label:Group Description: edit:New Client Group#9 "
              "label: button:OK#8 button:Cancel");
    // Only gamma is offered, because alpha left the group with reply 14.
    EXPECT_EQ(screenReply(dir, 19), "Remove clients from group | label:Select clients to remove: list#7 "
                                    "entry:gamma button:OK#6 button:Cancel");
    EXPECT_EQ(treeReply(dir, 21), "action 2 counter 7: Build Servers(1051002,0)");
    // "DESKTOPS" clashes with the seeded "Desktops", so names are compared without regard to case.
    // The next rename, to "build SERVERS", differs from the group's own name in case alone and is
    // accepted: a group does not clash with itself.
    EXPECT_EQ(avptest::TextReply(adminNotes, 23), "A client group with this name already exists");
    EXPECT_EQ(treeReply(dir, 26), "action 1 counter 9: build SERVERS(1051002,0)");
    EXPECT_EQ(treeReply(dir, 27), "action 2 counter none:");
    EXPECT_EQ(treeReply(dir, 28), "action 2 counter none: build SERVERS(1051002,0)");
    // Opening a removed group is an error, unlike removing it a second time in reply 28.
    EXPECT_EQ(avptest::TextReply(adminNotes, 29), "Failed to find group");
    EXPECT_EQ(storedGroups(groupsFile()),
              (std::vector<std::string>{"default 0 all [] Default Client Group",
                                        "Servers 1 [] New Client Group", "Desktops 2 [] New Client Group"}));
    EXPECT_EQ(traces().find("Hijacked"), std::string::npos);
}

TEST_F(ClientGroupsGui, AUserWithoutTheAdministrationPrivilegeIsRefusedEveryChange) {
    ASSERT_TRUE(startForeman());
    using Step = hvtest::GuiScriptStep;
    // Taken before the client starts and compared with the whole file at the end, so a change to
    // any group would show.
    const std::string before = hvtest::ReadFile(groupsFile());
    int ops = gui("ops", "ops",
                  {
                      Step(PLUGIN_DO_ACTION_MSG, action(5)),
                      Step(PLUGIN_DO_ACTION_MSG, action(6, -1, nullptr, "Servers", 1)),
                      Step(PLUGIN_DO_ACTION_MSG, action(7, -1, nullptr, "Servers", 1)),
                      Step(PLUGIN_DO_ACTION_MSG, action(8, -1, nullptr, "Servers", 1)),
                      Step(PLUGIN_DO_ACTION_MSG, action(9, -1, nullptr, "Servers", 1)),
                      Step(PLUGIN_DO_ACTION_MSG, action(10, -1, nullptr, "Servers", 1)),
                      Step(PLUGIN_DO_ACTION_MSG, action(12, -1, "Servers", "alpha")),
                      Step(PLUGIN_DO_ACTION_MSG, action(13, -1, nullptr, "Servers", 1)),
                      Step(PLUGIN_DO_ACTION_MSG, action(11, -1, nullptr, "Servers", 1)),
                      Step(AUD_ADD_CLIENTGROUP_REQUEST_MSG, newGroup("Mine")),
                  });
    ASSERT_EQ(hvtest::WaitExit(ops, std::chrono::seconds(150)), 0);
    const std::string notes = machine_->home.file("ops.notes");
    const std::string dir = machine_->home.file("ops");
    // No counter was sent, and admin got the full list for the same request. This account holds no
    // privileges and gets no tree.
    EXPECT_EQ(treeReply(dir, 1), "action 0 counter 0: no tree");
    const std::string refusal = "Permission denied - 'Administer client groups' privilege required";
    // Replies 2 to 8 belong to the seven refused actions 6, 7, 8, 9, 10, 12 and 13. Action 11
    // stands ninth in the script, outside this loop, because it is answered with a tree: it needs
    // no privilege and raises the counter to 1, yet leaves the file as it was.
    for (int n = 2; n <= 8; ++n) {
        EXPECT_TRUE(noted(notes, "reply " + std::to_string(n) + " " + std::to_string(PLUGIN_ERROR_MSG))) << n;
        EXPECT_EQ(avptest::TextReply(notes, n), refusal) << n;
    }
    EXPECT_EQ(treeReply(dir, 9), "action 2 counter 1: Servers(1051002,0)");
    // Adding a group has its own response type, so the refusal comes inside it, with success 0,
    // and not as a plugin error message.
    auto* added = static_cast<AudAddClientGroupResponseO*>(avptest::ReplyObject(dir, 10));
    ASSERT_TRUE(ObjCheckType(added, AUD_ADD_CLIENTGROUP_RESPONSE_MAGIC));
    EXPECT_EQ(added->success, 0);
    EXPECT_EQ(text(added->error), refusal);
    ObjRelease(&added);
    EXPECT_EQ(hvtest::ReadFile(groupsFile()), before);
}

/* ---- Local probes: the requests of daemons of this machine ---- */

template <typename T> T* body(uint32_t magic, const char* format) {
    // T gives just the C++ type, so the caller must pass the magic and format that belong to it.
    // The caller owns the new object and releases it after sending.
    T* object = nullptr;
    ObjCreate(&object, T, magic, format, MemGetDefaultPoolId());
    return object;
}

ListO* strings(const std::vector<const char*>& texts) {
    ListO* list = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    for (const char* t : texts) {
        ObjStringO* s = ObjStringNew(t);
        ListAddLastItem(list, s);
        ObjRelease(&s);
    }
    return list;
}

// Sends the request and returns without waiting, as no answer is read for it. Its effect has to be
// looked for in clientgroups.bin or in the auditor's traces. The GIDs go out as given, with
// repeats and unknown numbers, so that a test can send both.
void assign(MsgAddressO* to, const char* client, const std::vector<int>& gids) {
    auto* request = body<AudAssignClientToGroupsRequestO>(AUD_ASSIGN_CLIENT_TO_GROUPS_REQUEST_MAGIC,
                                                          AUD_ASSIGN_CLIENT_TO_GROUPS_REQUEST_FORMAT);
    request->client = StrDuplicateIntoPool(client, MemGetDefaultPoolId());
    request->gids = ListNewFromPool(OBJ_INTEGER_MAGIC, MemGetDefaultPoolId());
    for (int gid : gids) {
        ObjIntegerO* i = ObjIntegerNew(gid);
        ListAddLastItem(request->gids, i);
        ObjRelease(&i);
    }
    MsgSendObject(to, AUD_ASSIGN_CLIENT_TO_GROUPS_REQUEST_MSG, request);
    ObjRelease(&request);
}

/* The filter, allowed, put and assign requests, each sent to the address; the answers (or
 * "no answer" within the deadline) as notes. */
void sendFilter(MsgAddressO* to, void* cookie) {
    auto* request =
        body<AudFilterClientsRequestO>(AUD_FILTER_CLIENTS_REQUEST_MAGIC, AUD_FILTER_CLIENTS_REQUEST_FORMAT);
    // The request is released with its cookie after sending, so it needs a reference of its own.
    // Without the extra count the first request would use up the caller's cookie, which the probe
    // passes on to further requests.
    if (cookie != nullptr && ObjIncRefCount(cookie))
        request->cookie = cookie;
    request->items = strings({"alpha", "gamma", "ALPHA"});
    // An integer among the strings checks that an item of another type is dropped rather than kept
    // or taken as a fault.
    ObjIntegerO* other = ObjIntegerNew(7);
    ListAddLastItem(request->items, other);
    ObjRelease(&other);
    MsgSendObject(to, AUD_FILTER_CLIENTS_REQUEST_MSG, request);
    ObjRelease(&request);
}

void noteFilter(std::chrono::seconds deadline) {
    MsgMessageO* reply = hvtest::AwaitMessage(AUD_FILTER_CLIENTS_RESPONSE_MSG, deadline);
    // No message within the deadline is noted as a result of its own, so a test can expect
    // silence.
    if (reply == nullptr) {
        note("filter no answer");
        return;
    }
    auto* r = static_cast<AudFilterClientsResponseO*>(reply->body);
    std::string kept;
    for (ListNodeO* n = r->kept != nullptr ? r->kept->first : nullptr; n != nullptr; n = n->next)
        kept += " " + text(ObjGetString(n->item));
    // The error stands in quotes so that an empty one can be seen: success reads "filter 1 ''
    // alpha ALPHA".
    note("filter " + std::to_string(r->success) + " '" + text(r->error) + "'" + kept);
    ObjRelease(&reply);
}

void sendAllowed(MsgAddressO* to, void* cookie) {
    auto* request = body<AudAllowedClientsRequestO>(AUD_ALLOWED_CLIENTS_REQUEST_MAGIC,
                                                    AUD_ALLOWED_CLIENTS_REQUEST_FORMAT);
    if (cookie != nullptr && ObjIncRefCount(cookie))
        request->cookie = cookie;
    MsgSendObject(to, AUD_ALLOWED_CLIENTS_REQUEST_MSG, request);
    ObjRelease(&request);
}

void noteAllowed(std::chrono::seconds deadline) {
    MsgMessageO* reply = hvtest::AwaitMessage(AUD_ALLOWED_CLIENTS_RESPONSE_MSG, deadline);
    if (reply == nullptr) {
        note("allowed no answer");
        return;
    }
    auto* r = static_cast<AudAllowedClientsResponseO*>(reply->body);
    std::string clients;
    for (ListNodeO* n = r->clients != nullptr ? r->clients->first : nullptr; n != nullptr; n = n->next)
        clients += " " + text(ObjGetString(n->item));
    // The flag for all clients is noted apart from the names, since a user who may use all clients
    // need not have them listed.
    note("allowed " + std::to_string(r->success) + " '" + text(r->error) + "' all " +
         std::to_string(r->allClients) + clients);
    ObjRelease(&reply);
}

void sendPut(MsgAddressO* to, void* cookie) {
    auto* request = body<AudPutClientsInGroupsRequestO>(AUD_PUT_CLIENTS_IN_GROUPS_REQUEST_MAGIC,
                                                        AUD_PUT_CLIENTS_IN_GROUPS_REQUEST_FORMAT);
    // With the "ops" cookie the three names cover a client in the user's group, one in a group the
    // user does not belong to, and one in no group.
    request->clients = strings({"alpha", "gamma", "zeta"});
    if (cookie != nullptr && ObjIncRefCount(cookie))
        request->cookie = cookie;
    MsgSendObject(to, AUD_PUT_CLIENTS_IN_GROUPS_REQUEST_MSG, request);
    ObjRelease(&request);
}

void notePut(std::chrono::seconds deadline) {
    MsgMessageO* reply = hvtest::AwaitMessage(AUD_PUT_CLIENTS_IN_GROUPS_RESPONSE_MSG, deadline);
    if (reply == nullptr) {
        note("put no answer");
        return;
    }
    auto* r = static_cast<AudPutClientsInGroupsResponseO*>(reply->body);
    std::string said = "put " + std::to_string(r->success);
    for (ListNodeO* n = r->memberships != nullptr ? r->memberships->first : nullptr; n != nullptr;
         n = n->next) {
        // Each client is followed by a colon and its group names joined by commas. A client
        // without groups keeps its bare colon, as in "gamma:", so it differs from a client that
        // the answer leaves out.
        auto* m = static_cast<AudClientMembershipsO*>(n->item);
        said += " " + text(m->client) + ":";
        for (ListNodeO* g = m->groups->first; g != nullptr; g = g->next)
            said += std::string(g == m->groups->first ? "" : ",") + text(ObjGetString(g->item));
    }
    note(said);
    ObjRelease(&reply);
}

// The local probe sends and waits in one go. The two halves are separate functions because the
// probe on the other machine has to send all its requests before it waits for the first answer.
void filter(MsgAddressO* to, void* cookie, std::chrono::seconds deadline) {
    sendFilter(to, cookie);
    noteFilter(deadline);
}
void allowed(MsgAddressO* to, void* cookie, std::chrono::seconds deadline) {
    sendAllowed(to, cookie);
    noteAllowed(deadline);
}
void put(MsgAddressO* to, void* cookie, std::chrono::seconds deadline) {
    sendPut(to, cookie);
    notePut(deadline);
}

// Logs on without a password, which is accepted from the auditor's own machine, so this is for
// local probes. The result is null when no answer comes or the answer holds no cookie; otherwise
// the caller owns one reference.
void* logOn(MsgAddressO* to, const char* account) {
    auto* request = body<AudLogonRequestO>(AUD_LOGON_REQUEST_MAGIC, AUD_LOGON_REQUEST_FORMAT);
    request->account = StrDuplicateIntoPool(account, MemGetDefaultPoolId());
    MsgSendObject(to, AUD_LOGON_REQUEST_MSG, request);
    ObjRelease(&request);
    MsgMessageO* reply = hvtest::AwaitMessage(AUD_LOGON_RESPONSE_MSG, std::chrono::seconds(20));
    void* cookie = nullptr;
    if (reply != nullptr && ObjCheckType(reply->body, AUD_LOGON_RESPONSE_MAGIC)) {
        cookie = static_cast<AudLogonResponseO*>(reply->body)->result;
        // The cookie belongs to the reply, which is released just below. The extra count keeps it
        // alive for the caller.
        if (cookie != nullptr)
            ObjIncRefCount(cookie);
    }
    ObjRelease(&reply);
    return cookie;
}

using ClientGroupsOfDaemons = ClientGroupsGui;

TEST_F(ClientGroupsOfDaemons, LocalProcessesAssignFilterListAndPlaceClients) {
    ASSERT_EQ(runProbe([] {
                  MsgAddressO* auditor = MsgAuditorAddress();
                  const auto wait = std::chrono::seconds(20);
                  void* ops = logOn(auditor, "ops");
                  note(std::string("ops cookie ") + (ops != nullptr ? "1" : "0"));
                  /* A GID that names no group is skipped; a client is a member once. */
                  assign(auditor, "alpha", {1, 99, 1});
                  // The same client in other letters is no second member: the group is expected to
                  // hold a single "alpha", in the spelling that was assigned first.
                  assign(auditor, "ALPHA", {1});
                  assign(auditor, "gamma", {2});
                  MsgSendObject(auditor, AUD_GET_CLIENTGROUP_LIST_REQUEST_MSG, nullptr);
                  MsgMessageO* reply = hvtest::AwaitMessage(AUD_GET_CLIENTGROUP_LIST_RESPONSE_MSG, wait);
                  std::string list = "list";
                  if (reply != nullptr) {
                      auto* r = static_cast<AudGetClientGroupListResponseO*>(reply->body);
                      list += " " + std::to_string(r->success);
                      for (ListNodeO* n = r->groups->first; n != nullptr; n = n->next) {
                          auto* m = static_cast<AudClientGroupMembershipO*>(n->item);
                          list += " " + text(m->name) + "=" + std::to_string(m->gid);
                      }
                  }
                  ObjRelease(&reply);
                  note(list);
                  // Each request is sent once with the cookie and once without, so the notes show
                  // the answer for a known user next to the one for nobody.
                  filter(auditor, ops, wait);
                  filter(auditor, nullptr, wait);
                  allowed(auditor, ops, wait);
                  allowed(auditor, nullptr, wait);
                  put(auditor, ops, wait);
                  put(auditor, nullptr, wait);
                  ObjRelease(&ops);
                  return 0;
              }),
              0);
    // An empty prefix matches every line, so this compares the whole notes file in order. As a
    // member of Servers, "ops" keeps alpha in both spellings, while gamma in Desktops is dropped.
    // A put without a cookie is no error, unlike the other two: it succeeds with no memberships.
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, ""),
              (std::vector<std::string>{
                  "ops cookie 1",
                  "list 1 default=0 Servers=1 Desktops=2",
                  "filter 1 '' alpha ALPHA",
                  "filter 0 'Unauthorised filter clients request'",
                  "allowed 1 '' all 0 alpha",
                  "allowed 0 'Unauthorised allowed clients request' all 0",
                  "put 1 alpha:Servers gamma: zeta:",
                  "put 1",
              }));
    EXPECT_EQ(storedGroups(groupsFile()), (std::vector<std::string>{"default 0 all [] Default Client Group",
                                                                    "Servers 1 [alpha] New Client Group",
                                                                    "Desktops 2 [gamma] New Client Group"}));
    // GID 99 leaves this trace and nothing else; the valid GIDs in the same request still take
    // effect.
    EXPECT_NE(traces().find("Failed to find group"), std::string::npos);
}

/* A client that leaves the domain: the core administration raises "Client Removed" with the
 * client's details, and the auditor, informed of its own accord, takes it out of every group. */
TEST_F(ClientGroupsOfDaemons, ARaisedClientRemovedTakesTheClientOutOfEveryGroup) {
    ASSERT_EQ(runProbe([] {
                  assign(MsgAuditorAddress(), "alpha", {1, 2});
                  assign(MsgAuditorAddress(), "gamma", {2});
                  return 0;
              }),
              0);
    const std::vector<std::string> assigned{"default 0 all [] Default Client Group",
                                            "Servers 1 [alpha] New Client Group",
                                            "Desktops 2 [alpha gamma] New Client Group"};
    // The assignments get no answer, so the file is polled until both are written. Raising the
    // event earlier could let the removal overtake them, and the wanted state would then be
    // reached for the wrong reason or not at all.
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return storedGroups(groupsFile()) == assigned; }, std::chrono::seconds(30)));
    // The status tells the failures apart: 2 when the connection to the auditor was not made, 3
    // when the event was not raised.
    ASSERT_EQ(runProbe([] {
                  if (!AudConnect(SysLocalMachineName()))
                      return 2;
                  CoreClientEventDetailsO* details = nullptr;
                  ObjCreate(&details, CoreClientEventDetailsO, CORE_CLIENT_EVENT_DETAILS_MAGIC,
                            CORE_CLIENT_EVENT_DETAILS_FORMAT, MemGetDefaultPoolId());
                  // The name is given in other letters than the stored "alpha", so the removal has
                  // to find the member without regard to case.
                  details->client = StrDuplicateIntoPool("ALPHA", MemGetDefaultPoolId());
                  int32_t raised =
                      AudRaiseEventVa("Client Removed", "Machines", 0, 0, nullptr, details, nullptr);
                  ObjRelease(&details);
                  return raised == 1 ? 0 : 3;
              }),
              0);
    const std::vector<std::string> wanted{"default 0 all [] Default Client Group",
                                          "Servers 1 [] New Client Group",
                                          "Desktops 2 [gamma] New Client Group"};
    // The probe ends once the event is raised, and the auditor acts on it later in its own
    // process, so the file is polled again. gamma must still be in Desktops: just the named client
    // goes.
    EXPECT_TRUE(
        hvtest::WaitFor([&] { return storedGroups(groupsFile()) == wanted; }, std::chrono::seconds(30)))
        << traces();
}

/* ---- Two machines: the server alpha with the real auditor, beta with the probe ---- */

TEST(ClientGroupsLab, RequestsFromAnotherMachineAreIgnored) {
    nettest::NetLab lab(2);
    ASSERT_TRUE(lab.Ok()) << lab.Error();
    nettest::NetMachineOptions alphaOptions("alpha");
    alphaOptions.programs = hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp"));
    alphaOptions.procmgr = hvtest::StartOfDayStanza("Auditor", 1, true);
    nettest::NetMachine alpha(lab, 0, alphaOptions);
    nettest::NetMachine beta(lab, 1, nettest::NetMachineOptions("beta"));
    ASSERT_TRUE(alpha.Ok() && beta.Ok());
    mkdir(alpha.File("db").c_str(), 0755);
    ASSERT_TRUE(seed(alpha.Home(), "groups"));
    // Read after the seeding and before the auditor starts, so the comparison at the end covers
    // all that the auditor may have written.
    const std::string before = hvtest::ReadFile(alpha.File("db/clientgroups.bin"));
    ASSERT_TRUE(alpha.Start());
    ASSERT_TRUE(beta.Start());
    auto alphaTraces = [&] { return hvtest::TraceTextIn(alpha.Home(), "hvavp"); };
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return alphaTraces().find("Auditor started OK.") != std::string::npos; },
                        std::chrono::seconds(30)));
    // The notes lie in the lab's own directory, where the probe on beta and the test can both
    // reach them. The path is set and the file created before Spawn(), since the probe takes over
    // the value at its start.
    gNotes = lab.Dir() + "/notes";
    hvtest::WriteFile(gNotes, "");
    int probe = beta.Spawn([] {
        // Nothing can be addressed to alpha until beta knows its machine id, so the probe waits up
        // to 60 seconds for one that is not 0. Status 20 marks a failure in this preparation.
        if (!nettest::JoinMachine("Client group probe") ||
            nettest::WaitMachineId("alpha", std::chrono::seconds(60)) == 0)
            return 20;
        MsgAddressO* auditor = nullptr;
        MsgCreateAddress(&auditor, "alpha", 8);
        // All four requests go out before any answer is awaited, so a single wait for the traces
        // covers them all.
        sendFilter(auditor, nullptr);
        sendAllowed(auditor, nullptr);
        sendPut(auditor, nullptr);
        assign(auditor, "intruder", {1, 2});
        note("sent");
        /* The test notes when alpha's auditor has traced the refusal of the last request; an
         * answer to an earlier one would have been sent before that. */
        hvtest::WaitFor([] { return !hvtest::LinesStartingWith(gNotes, "refusals traced").empty(); },
                        std::chrono::seconds(90));
        // Three seconds are enough here: the refusals are already traced, so an answer to one of
        // these requests would have been on its way before this point.
        noteFilter(std::chrono::seconds(3));
        noteAllowed(std::chrono::seconds(3));
        notePut(std::chrono::seconds(3));
        ObjRelease(&auditor);
        ProcCleanup(0);
        return 0;
    });
    // The put and assign requests are refused with the same text, so it has to occur twice, and
    // the second search starts one place after the first hit. The test against npos must come
    // before that search, because npos + 1 wraps to 0 and would search from the start again.
    auto refusals = [&] {
        std::string t = alphaTraces();
        size_t first = t.find("Can not accept this message from a remote source");
        return t.find("Will not handle FILTER_CLIENTS request from remote source") != std::string::npos &&
               t.find("Will not accept ALLOWED_CLIENTS from remote source") != std::string::npos &&
               first != std::string::npos &&
               t.find("Can not accept this message from a remote source", first + 1) != std::string::npos;
    };
    EXPECT_TRUE(hvtest::WaitFor(refusals, std::chrono::seconds(90))) << alphaTraces();
    // Lets the probe go on to its waits. The check above is an EXPECT and not an ASSERT, so this
    // line is written even when a refusal did not show up, and the probe need not sit out its own
    // 90 seconds.
    hvtest::AppendLine(gNotes, "refusals traced");
    EXPECT_EQ(hvtest::WaitExit(probe, std::chrono::seconds(120)), 0);
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, ""),
              (std::vector<std::string>{"sent", "refusals traced", "filter no answer", "allowed no answer",
                                        "put no answer"}));
    // The assign request gets no answer even on one machine, so silence proves nothing for it. The
    // unchanged file shows that "intruder" was put in no group.
    EXPECT_EQ(hvtest::ReadFile(alpha.File("db/clientgroups.bin")), before);
}

} // namespace
