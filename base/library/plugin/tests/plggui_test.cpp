// Screens through the GUI script client of tests/support: through the real GUI foreman and GUI
// proxy it asks for a test plug-in (this program in a role) on the browse interface and plays
// scripted screen answers on its channel; replies are judged as the serialised objects that came back. The
// configuration editor, the list switch, and passwords kept out of every trace file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/objserial.h"
#include "core/security.h"
#include "core/stnz.h"
#include "core/stnzlist.h"
#include "core/strbase.h"
#include "plgtest.h"
#include "plugin/plggui.h"
#include "plugin/plglistswitch.h"
#include "plugin/plgloop.h"
#include "plugin/plgscreenitem.h"
#include "plugin/plgscreenvalue.h"
#include "plugin/plgstnzscreen.h"
#include "guiscript.h"

namespace {

constexpr const char kEncSecret[] = "enc-Secret-77";
constexpr const char kNewSecret[] = "new-Secret-88";
constexpr const char kGetSecret[] = "get-Secret-99";
// The key both ends share for the GetPassword box: the scripted answer encrypts kGetSecret under
// it and readSecrets decrypts with it, so the two uses must stay the same.
constexpr const char kBoxKey[] = "box key text";

// Set separately in each kind of process: SetUp fills it in the test, RoleHook in the plug-in, and
// both arrive at the same notes.log.
std::string gNotes;

void note(const std::string& line) {
    hvtest::AppendLine(gNotes, line);
}

/* ---- The test plug-in ---- */

PlgListSwitchContextO* gSwitch = nullptr;
// Filled by showSecrets and kept after its reply, because readSecrets writes the answers back into
// it. A non-null value also tells screenCallback that the secrets screen is the one on display.
ListO* gOptions = nullptr;

// Appends one stanza "Secrets/<title>" to gOptions, which must exist by then. A null value leaves
// the Value key out altogether, as for Admin and Login, which start without a password.
void option(const char* title, const char* type, const char* value) {
    StnzT* stanza = nullptr;
    StnzCreate(&stanza, "Secrets", title, 4);
    StnzSetKeywordFromString(&stanza, "Type", type, 1);
    StnzSetKeywordFromString(&stanza, "Label", title, 1);
    if (value != nullptr)
        StnzSetKeywordFromString(&stanza, "Value", value, 1);
    ObjStanzaO* object = ObjStanzaNew(stanza);
    ListPushLastItemInternal(gOptions, reinterpret_cast<void**>(&object));
}

// Shows a list switch with "a" (selected) and "b" on the left and "c" on the right. It leaves
// gSwitch set after the screen is released, since the later button presses are handled through
// that context.
void showSwitch(MsgMessageO* message) {
    PlgScreenO* screen = nullptr;
    PlgCreateScreen(&screen, PLG_SCREEN_DISPLAY);
    ObjIntegerO* mine = ObjIntegerNew(7);
    // The script client's press() copies this user data into the cookie of the tree it sends back.
    PlgSetUserData(screen, mine);
    ObjRelease(&mine);
    PlgCreateListSwitch(screen, nullptr, 3, 1, 10, 20, "Clients", &gSwitch, nullptr);
    ListO* left = ListNewFromPool(0, MemGetDefaultPoolId());
    PlgListSwitchItemSelectedO* a = nullptr;
    ObjCreate(&a, PlgListSwitchItemSelectedO, PLG_LIST_SWITCH_ITEM_SELECTED_MAGIC,
              PLG_LIST_SWITCH_ITEM_SELECTED_FORMAT, MemGetDefaultPoolId());
    // The left list mixes both accepted kinds of entry: "a" is a typed item that can say it is
    // selected, "b" further down is a plain string and starts unselected.
    a->text = ObjStringNew("a");
    a->selected = 1;
    ListPushLastItemInternal(left, reinterpret_cast<void**>(&a));
    ObjStringO* b = ObjStringNew("b");
    ListPushLastItemInternal(left, reinterpret_cast<void**>(&b));
    ListO* right = ListNewFromPool(0, MemGetDefaultPoolId());
    ObjStringO* c = ObjStringNew("c");
    ListPushLastItemInternal(right, reinterpret_cast<void**>(&c));
    // The last argument picks the side, 1 for left and 2 for right. The test expects both calls to
    // return 1, noted as "added 1 1".
    note("added " + std::to_string(PlgListSwitchAddListItems(screen, gSwitch, left, 1)) + " " +
         std::to_string(PlgListSwitchAddListItems(screen, gSwitch, right, 2)));
    MsgSendReply(message, PLUGIN_DISPLAY_SCREEN_MSG, screen);
    ObjRelease(&left);
    ObjRelease(&right);
    ObjRelease(&screen);
}

// Builds one entry per password type from the stanzas in gOptions. The user tags follow the order
// of the option() calls, Vault 1, Admin 2 and Login 3; readSecrets and the scripted answer address
// the entries by these numbers, so reordering the calls breaks both.
void showSecrets(MsgMessageO* message) {
    gOptions = ListNewFromPool(OBJ_STANZA_MAGIC, MemGetDefaultPoolId());
    char* stored = nullptr;
    // The option has to hold the encrypted form, as a stored configuration would; the check of the
    // vault entry below then shows that building the screen decrypted it.
    PlgEncryptEncString(&stored, kEncSecret);
    option("Vault", "EncString", stored);
    MemFree(&stored);
    option("Admin", "NewPassword", nullptr);
    option("Login", "GetPassword", nullptr);
    PlgScreenO* screen = nullptr;
    PlgCreateScreen(&screen, PLG_SCREEN_DISPLAY);
    PlgAddStnzListToContainer(nullptr, nullptr, screen, gOptions, 0, 0, 0);
    /* The stored value came back into the entry as the plain text. */
    ScreenItemO* vault = PlgGetScreenItemFromUserTag(screen, 1);
    note(std::string("vault shown ") +
         (vault != nullptr && std::string(static_cast<EncStringO*>(vault->typePart)->text) == kEncSecret
              ? "plain"
              : "wrong"));
    char* fromScreen = nullptr;
    // Only the return code is noted; the text that was read is freed without being written
    // anywhere.
    note("screen read " + std::to_string(PlgGetStringFromScreen(&fromScreen, screen, 1)));
    MemFree(&fromScreen);
    MsgSendReply(message, PLUGIN_DISPLAY_SCREEN_MSG, screen);
    ObjRelease(&screen);
}

// Takes the three secrets back by three routes: Login is decrypted with the box key, Vault is
// fetched in encrypted form and then decrypted, and Admin goes through the stanza list first.
void readSecrets(MsgMessageO* message) {
    auto* callback = static_cast<PluginScreenCallbackO*>(message->body);
    char* login = nullptr;
    // The && order matters: the string is built from login only after the call has succeeded, as a
    // null pointer must not reach std::string. The vault and admin checks are built the same way.
    bool loginOk = PlgGetPasswordByUserTag(&login, callback, 3, kBoxKey) && std::string(login) == kGetSecret;
    MemFree(&login);
    char* vault = nullptr;
    char* plain = nullptr;
    bool vaultOk = PlgGetStringByUserTag(&vault, callback, 1) && PlgDecryptEncString(&plain, vault) &&
                   std::string(plain) == kEncSecret;
    MemFree(&vault);
    MemFree(&plain);
    // Copies the answers of the tree into gOptions. It has to come before the lookup below,
    // because the Admin stanza was created without a Value.
    PlgScreenUpdateStanzaListFromDisplayTree(nullptr, callback->tree, gOptions, 1);
    StnzT* admin = nullptr;
    StnzListFindStanza(&admin, gOptions, "Secrets", "Admin");
    char* stored = nullptr;
    StnzGetString(admin, "Value", "", &stored);
    char* back = nullptr;
    // A new password is stored encrypted under itself, so kNewSecret serves both as the key and as
    // the expected result.
    bool adminOk = SecurityDecryptPassword(&back, stored, kNewSecret) && std::string(back) == kNewSecret;
    MemFree(&stored);
    MemFree(&back);
    // Each route that worked adds its word, so a failure shows which one broke: with a bad vault
    // the line reads "secrets login admin" and the test's match on "secrets login vault admin"
    // fails.
    note(std::string("secrets ") + (loginOk ? "login " : "") + (vaultOk ? "vault " : "") +
         (adminOk ? "admin" : ""));
    MsgSendReply(message, PLUGIN_CLOSE_SCREEN_MSG, nullptr);
}

// The string in the message body chooses the scene. "configure edit.cfg" is cut after its
// 10-character prefix, leaving "edit.cfg". PlgConfigure returns only when its dialogue is over, so
// its note comes after the answer; that is also why gHandlers has no entry for the stanza screen
// callback.
int32_t doAction(MsgMessageO* message) {
    std::string what = ObjCheckType(message->body, OBJ_STRING_MAGIC) ? ObjGetString(message->body) : "";
    if (what.rfind("configure ", 0) == 0)
        note("configure " + std::to_string(PlgConfigure(message, what.substr(10).c_str())));
    else if (what == "switch")
        showSwitch(message);
    else if (what == "secrets")
        showSecrets(message);
    return 1;
}

// The state left by the earlier action decides who gets the answer: a live list switch comes
// first, then the secrets screen. With neither set the message is consumed without a reply.
int32_t screenCallback(MsgMessageO* message) {
    if (gSwitch != nullptr) {
        note("switch handled " + std::to_string(PlgListSwitchHandleCallback(message, gSwitch)));
        return 1;
    }
    if (gOptions != nullptr)
        readSecrets(message);
    return 1;
}

// State 1 is the number guiPlugin hands to PlgGenericLoop as its last argument, and gTable has no
// entry for it. Entering it when the client's channel goes down ends the loop and lets the cleanup
// run.
int32_t channelDown(MsgMessageO*) {
    PlgSetState(1);
    return 1;
}

// The row with 0 and nullptr ends the table and must stay last.
PlgMsgHandlerTable gHandlers[] = {{PLUGIN_DO_ACTION_MSG, doAction},
                                  {PLUGIN_SCREEN_CALLBACK_MSG, screenCallback},
                                  {MSG_CHANNEL_DOWN_MSG, channelDown},
                                  {0, nullptr}};
PlgStateDetailsT gServing = {0, "Serving", nullptr, gHandlers};
// Indexed by state number: gServing sits at 0, the state set before the loop starts.
PlgStateTable gTable[] = {&gServing};

// The life of the plug-in process. Exit code 3 means that initialisation failed, 4 that the loop
// was left and the cleanup done.
int guiPlugin() {
    plgtest::Argv args;
    if (!PlgInitialize(args.argc(), args.argv(), 0))
        return 3;
    // Noted before the loop starts, so the id is on file by the time a screen has been answered;
    // the configure test needs it to address this process from outside.
    note("plugin id " + std::to_string(ProcGetId()));
    PlgSetState(0);
    PlgGenericLoop(gTable, nullptr, 1);
    ObjRelease(&gSwitch);
    ObjRelease(&gOptions);
    ProcCleanup(0);
    return 4;
}

// Lets the one test program also serve as the plug-in. The constructor of the global below runs
// before main, so a process started with a role does its work and leaves by _exit without reaching
// the tests. An unknown role ends with 30, and without a role the constructor returns and the
// tests run as usual.
struct RoleHook {
    RoleHook() {
        hvtest::Role role = hvtest::PlayedRole();
        if (role.name.empty())
            return;
        gNotes = role.home + "/notes.log";
        _exit(role.name == "gui" ? guiPlugin() : 30);
    }
};
// Must stay below gNotes: globals of one source file are initialised in the order of their
// definition, and the hook assigns gNotes and runs the whole plug-in from its constructor.
RoleHook gRoleHook;

/* ---- Bodies the script client sends ---- */

std::function<void*(void*)> text(const char* words) {
    // Captures the pointer and not the characters, so the words must outlive the script; the
    // callers pass string literals. The object is created when the step is played.
    return [words](void*) -> void* { return ObjStringNew(words); };
}

/* A stanza-screen answer: the received list with Network/Retries set to the value, a key
 * and a stanza of its own added. */
void* stanzaAnswer(void* last, const char* retries, int32_t closed) {
    auto* screen = static_cast<PluginStanzaScreenO*>(last);
    PluginStanzaScreenCallbackO* answer = nullptr;
    ObjCreate(&answer, PluginStanzaScreenCallbackO, PLUGIN_STANZA_SCREEN_CALLBACK_MAGIC,
              PLUGIN_STANZA_SCREEN_CALLBACK_FORMAT, MemGetDefaultPoolId());
    answer->closed = closed;
    // The received list is duplicated so that the edits below leave the screen untouched. The
    // foreign process passes no screen at all and gets an empty list instead.
    if (ObjCheckType(screen, PLUGIN_STANZA_SCREEN_MAGIC))
        ListDuplicate(&answer->stanzas, screen->stanzas);
    else
        answer->stanzas = ListNewFromPool(OBJ_STANZA_MAGIC, MemGetDefaultPoolId());
    StnzListSetKeywordFromString(answer->stanzas, nullptr, "Network", "Retries", retries, 1);
    // This key and the Smuggled stanza were not in the list the editor sent out; the test's diff
    // shows that neither reaches the file.
    StnzListSetKeywordFromString(answer->stanzas, nullptr, "Network", "Injected", "yes", 1);
    StnzListSetKeywordFromString(answer->stanzas, nullptr, "Smuggled", "Key", "value", 1);
    return answer;
}

/* A screen callback for the screen that came last: the item with the label pressed. */
void* press(void* last, const char* label, const std::function<void(TreeO*)>& edit = nullptr) {
    // Without a label no button is pressed and the id stays as created. The optional edit changes
    // the tree before it is sent, standing in for what a user typed. If the last body was not a
    // screen, the callback goes out without a tree.
    auto* screen = static_cast<PlgScreenO*>(last);
    PluginScreenCallbackO* callback = nullptr;
    ObjCreate(&callback, PluginScreenCallbackO, PLUGIN_SCREEN_CALLBACK_MAGIC, PLUGIN_SCREEN_CALLBACK_FORMAT,
              MemGetDefaultPoolId());
    if (!ObjCheckType(screen, PLG_SCREEN_MAGIC))
        return callback;
    callback->tree = screen->tree;
    // The callback shares the screen's tree instead of copying it, so it needs a reference of its
    // own.
    ObjIncRefCount(screen->tree);
    TreeSetCookie(screen->tree, screen->userData);
    // Walks the tree depth first without recursion: down to the first child, else on to the next
    // sibling, else up until a parent has one. Climbing past the top level gives null, which ends
    // the loop.
    for (TreeNodeO* n = screen->tree->first; n != nullptr;) {
        auto* item = static_cast<ScreenItemO*>(n->object);
        // The type is tested before the cast, since typePart is a PushButtonO only for push
        // buttons.
        if (label != nullptr && item->type == PLG_ITEM_PUSH_BUTTON &&
            std::string(static_cast<PushButtonO*>(item->typePart)->label) == label)
            callback->id = item->id;
        if (n->firstChild != nullptr) {
            n = n->firstChild;
            continue;
        }
        while (n != nullptr && n->next == nullptr)
            n = n->parent;
        if (n != nullptr)
            n = n->next;
    }
    if (edit)
        edit(screen->tree);
    return callback;
}

class PlgGui : public ::testing::Test {
protected:
    void SetUp() override {
        // Registers this program as "GUI Plugin" through a role script. The LIBVERBOSE level
        // matters to the password test, which looks for library trace lines before it trusts that
        // the secrets are absent.
        hvtest::MachineOptions options;
        options.programs +=
            "[GUI Plugin]\nunix=bin/gui.sh\nTrace Level=LIBVERBOSE\n\n" + hvtest::GuiProxyStanza();
        machine_ = std::make_unique<hvtest::Machine>(options);
        hvtest::RoleScript(machine_->home, "gui", "gui");
        gNotes = machine_->home.file("notes.log");
        replies_ = machine_->home.file("replies");
        mkdir(replies_.c_str(), 0755);
        ASSERT_TRUE(machine_->Start());
    }

    // Plays the steps in a child process and returns its id for WaitExit. The reply to step n is
    // noted as "reply n <message>" and its body saved as reply-n.obj, so the step numbers in the
    // tests count from 1.
    int start(std::vector<hvtest::GuiScriptStep> steps) {
        hvtest::GuiScript script;
        script.service = "GUI Plugin";
        script.notes = gNotes;
        script.replies = replies_;
        script.steps = std::move(steps);
        return hvtest::StartChild([script] { return hvtest::RunGuiScript(script); });
    }

    // Matches the start of a line, so a number at the end can also match a longer one; the blank
    // in "reply 2 " keeps it from matching "reply 20".
    bool noted(const std::string& line) { return !hvtest::LinesStartingWith(gNotes, line).empty(); }

    /* The n-th reply's body, rebuilt. */
    template <typename T> T* reply(int n) {
        // The cast is unchecked, so the caller tests the type with ObjCheckType before using the
        // object, and releases it afterwards.
        void* object = nullptr;
        ObjReconstructFromFile(&object, (replies_ + "/reply-" + std::to_string(n) + ".obj").c_str());
        return static_cast<T*>(object);
    }

    std::unique_ptr<hvtest::Machine> machine_;
    std::string replies_;
};

TEST_F(PlgGui, ConfigureAnswersOnlyItsRequesterAndWritesOnlyTheKeysItSent) {
    const std::string original =
        "[Network]\nRetries=3\nHost=alpha\n\n[Disk]\nPath=/var/tmp\n\n"; /* as the system writes */
    machine_->home.write("config/edit.cfg", original);
    // Steps 2 and 3 open the editor and save Retries=5, steps 4 and 5 open it again and close it
    // with Retries=8 unsaved. Step 3 is held back until "foreign done" is noted, which leaves the
    // editor waiting while the other process sends its answer.
    int gui = start({
        {PLUGIN_DO_ACTION_MSG, text("configure missing.cfg")},
        {PLUGIN_DO_ACTION_MSG, text("configure edit.cfg")},
        {PLUGIN_STANZA_SCREEN_CALLBACK_MSG, [](void* last) { return stanzaAnswer(last, "5", 0); }, 1,
         "foreign done"},
        {PLUGIN_DO_ACTION_MSG, text("configure edit.cfg")},
        {PLUGIN_STANZA_SCREEN_CALLBACK_MSG, [](void* last) { return stanzaAnswer(last, "8", 1); }},
    });
    // While the editor waits for its answer, another process sends one first.
    ASSERT_TRUE(hvtest::WaitFor([&] { return noted("reply 2 "); }, std::chrono::seconds(60)));
    int pluginId = hvtest::NotedNumber(gNotes, "plugin id ");
    ASSERT_GT(pluginId, 0);
    int foreign = plgtest::Requester("Foreign GUI", [pluginId] {
        MsgAddressO* plugin = nullptr;
        MsgCreateAddress(&plugin, "testhost", pluginId);
        void* answer = stanzaAnswer(nullptr, "99", 0);
        int sent = MsgSendObject(plugin, PLUGIN_STANZA_SCREEN_CALLBACK_MSG, answer);
        ObjRelease(&answer);
        ObjRelease(&plugin);
        return sent == 1 ? 0 : 2;
    });
    EXPECT_EQ(hvtest::WaitExit(foreign, std::chrono::seconds(30)), 0);
    // The real answer may go out only after the plug-in has traced that it ignored the foreign
    // one. Released earlier, it could close the editor first, and the foreign message would no
    // longer meet a waiting one.
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            return plgtest::HomeTraced(machine_->home, "Stanza screen answer from another process ignored");
        },
        std::chrono::seconds(30)));
    note("foreign done");
    ASSERT_EQ(hvtest::WaitExit(gui, std::chrono::seconds(90)), 0);

    EXPECT_TRUE(noted("reply 1 " + std::to_string(PLUGIN_ERROR_MSG)));
    EXPECT_TRUE(noted("text 1 Configuration file not present"));
    EXPECT_TRUE(noted("configure 0"));
    EXPECT_TRUE(noted("reply 2 " + std::to_string(PLUGIN_STANZA_SCREEN_MSG)));
    auto* screen = reply<PluginStanzaScreenO>(2);
    ASSERT_TRUE(ObjCheckType(screen, PLUGIN_STANZA_SCREEN_MAGIC));
    EXPECT_STREQ(screen->title, "Configure");
    EXPECT_EQ(screen->value, 2);
    // The two stanzas of the file, Network and Disk.
    EXPECT_EQ(screen->stanzas->count, 2);
    ObjRelease(&screen);
    EXPECT_TRUE(noted("reply 3 " + std::to_string(PLUGIN_CLOSE_SCREEN_MSG)));
    // Closing without saving answers 1709 with false and writes nothing.
    EXPECT_TRUE(noted("reply 5 " + std::to_string(PLUGIN_CLOSE_SCREEN_MSG)));
    auto* no = reply<ObjBooleanO>(5);
    ASSERT_TRUE(ObjCheckType(no, OBJ_BOOLEAN_MAGIC));
    EXPECT_EQ(ObjGetBoolean(no), 0);
    ObjRelease(&no);
    // Both finished dialogues count as 1, the saved one and the one closed without saving; the
    // missing file gave the 0 above.
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "configure 1").size(), 2u);

    // diff judges the file: the one key the requester changed, nothing the others sent.
    std::string before = machine_->home.file("edit.cfg.before");
    hvtest::WriteFile(before, original);
    hvtest::RunResult diff =
        hvtest::RunProgram("/usr/bin/diff", {before, machine_->home.file("config/edit.cfg")});
    // diff exits with 1 when the files differ and with 2 on trouble, so 1 also shows that both
    // files could be read.
    EXPECT_EQ(diff.status, 1);
    std::vector<std::string> changed;
    size_t at = 0;
    // Keeps only the lines starting with < or >, dropping diff's position and separator lines. A
    // last line without a newline gives npos, which substr cuts at the end of the text and which
    // then ends the loop.
    while (at < diff.out.size()) {
        size_t end = diff.out.find('\n', at);
        std::string line = diff.out.substr(at, end - at);
        if (!line.empty() && (line[0] == '<' || line[0] == '>'))
            changed.push_back(line);
        at = end == std::string::npos ? diff.out.size() : end + 1;
    }
    EXPECT_EQ(changed, (std::vector<std::string>{"< Retries=3", "> Retries=5"})) << diff.out;
}

/* A save that cannot be written is reported as such, never closed as though it were saved. */
TEST_F(PlgGui, ConfigureReportsARewriteThatFails) {
    const std::string original = "[Network]\nRetries=3\n\n";
    machine_->home.write("config/edit.cfg", original);
    mkdir(machine_->home.file("config/edit.cfg.new").c_str(), 0755); /* the rewrite cannot make its file */
    int gui = start({
        {PLUGIN_DO_ACTION_MSG, text("configure edit.cfg")},
        {PLUGIN_STANZA_SCREEN_CALLBACK_MSG, [](void* last) { return stanzaAnswer(last, "5", 0); }},
    });
    ASSERT_EQ(hvtest::WaitExit(gui, std::chrono::seconds(90)), 0);
    EXPECT_TRUE(noted("reply 2 " + std::to_string(PLUGIN_ERROR_MSG)));
    EXPECT_TRUE(noted("text 2 Internal error"));
    // Waited for, because the client can exit on the error reply before the plug-in has noted what
    // PlgConfigure returned.
    EXPECT_TRUE(hvtest::WaitFor([&] { return noted("configure 0"); }, std::chrono::seconds(30)));
    EXPECT_EQ(hvtest::ReadFile(machine_->home.file("config/edit.cfg")), original);
}

TEST_F(PlgGui, ListSwitchMovesSelectedEntriesAndRefusesAnEmptySelection) {
    // The first press moves "a" to the right, where it arrives unselected. The second therefore
    // finds nothing selected on the right and must be refused.
    int gui = start({
        {PLUGIN_DO_ACTION_MSG, text("switch")},
        {PLUGIN_SCREEN_CALLBACK_MSG, [](void* last) { return press(last, "-->"); }},
        {PLUGIN_SCREEN_CALLBACK_MSG, [](void* last) { return press(last, "<--"); }},
    });
    ASSERT_EQ(hvtest::WaitExit(gui, std::chrono::seconds(90)), 0);
    EXPECT_TRUE(noted("added 1 1"));
    EXPECT_TRUE(noted("reply 1 " + std::to_string(PLUGIN_DISPLAY_SCREEN_MSG)));
    EXPECT_TRUE(noted("reply 2 " + std::to_string(PLUGIN_UPDATE_SCREEN_MSG)));
    EXPECT_TRUE(noted("reply 3 " + std::to_string(PLUGIN_ERROR_KEEP_CONNECTION_MSG)));
    EXPECT_TRUE(noted("text 3 No list items selected"));
    // The refused press counts as handled too: it was answered with an error that keeps the
    // connection.
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "switch handled 1").size(), 2u);

    struct Entry {
        std::string text;
        int32_t selected;
        int32_t id;
        // Compares text, selection and id together, so the list comparisons below also prove that
        // a moved entry keeps its id.
        bool operator==(const Entry&) const = default;
    };
    // Collects the entries of each list box in tree order, the left one first. It expects the
    // switch's group to be the first node of the tree and the list boxes to be direct children of
    // it.
    auto lists = [](PlgScreenO* screen) {
        std::vector<std::vector<Entry>> out;
        TreeNodeO* group = screen->tree->first;
        for (TreeNodeO* n = group->firstChild; n != nullptr; n = n->next) {
            auto* item = static_cast<ScreenItemO*>(n->object);
            if (item->type != PLG_ITEM_LIST_BOX_EXT)
                continue;
            out.emplace_back();
            for (TreeNodeO* e = n->firstChild; e != nullptr; e = e->next) {
                auto* entry = static_cast<ScreenItemO*>(e->object);
                auto* part = static_cast<ListItemO*>(entry->typePart);
                out.back().push_back(Entry{part->text, part->selected, entry->id});
            }
        }
        return out;
    };
    auto* shown = reply<PlgScreenO>(1);
    auto* updated = reply<PlgScreenO>(2);
    ASSERT_TRUE(ObjCheckType(shown, PLG_SCREEN_MAGIC));
    ASSERT_TRUE(ObjCheckType(updated, PLG_SCREEN_MAGIC));
    EXPECT_EQ(updated->kind, PLG_SCREEN_UPDATE);
    std::vector<std::vector<Entry>> before = lists(shown);
    std::vector<std::vector<Entry>> after = lists(updated);
    ASSERT_EQ(before.size(), 2u);
    ASSERT_EQ(after.size(), 2u);
    ASSERT_EQ(before[0].size(), 2u);
    ASSERT_EQ(before[1].size(), 1u);
    EXPECT_EQ(before[0][0].text, "a");
    EXPECT_EQ(before[0][0].selected, 1);
    Entry a = before[0][0], b = before[0][1], c = before[1][0];
    // The one change expected in the moved entry: "a" goes behind "c" with its id kept and its
    // selection cleared.
    a.selected = 0;
    EXPECT_EQ(after[0], (std::vector<Entry>{b}));
    EXPECT_EQ(after[1], (std::vector<Entry>{c, a}));
    // The rebuilt control keeps every id of the one on display.
    EXPECT_EQ(shown->tree->first->firstChild != nullptr, true);
    EXPECT_EQ(static_cast<ScreenItemO*>(updated->tree->first->object)->id,
              static_cast<ScreenItemO*>(shown->tree->first->object)->id);
    ObjRelease(&shown);
    ObjRelease(&updated);
}

TEST_F(PlgGui, PasswordsOfScreensNeverReachATraceFile) {
    int gui = start({
        {PLUGIN_DO_ACTION_MSG, text("secrets")},
        {PLUGIN_SCREEN_CALLBACK_MSG,
         [](void* last) {
             // Fills in tags 2 and 3 and leaves the vault entry, tag 1, as it was shown, so
             // readSecrets also proves that an untouched secret survives the round trip.
             return press(last, nullptr, [](TreeO* tree) {
                 auto* admin = static_cast<ChangePwdO*>(PlgGetScreenTreeItemFromUserTag(tree, 2)->typePart);
                 admin->password = StrDuplicateIntoPool(kNewSecret, MemGetDefaultPoolId());
                 admin->confirmation = StrDuplicateIntoPool(kNewSecret, MemGetDefaultPoolId());
                 auto* login =
                     static_cast<GetPasswordBoxO*>(PlgGetScreenTreeItemFromUserTag(tree, 3)->typePart);
                 SecurityEncryptPassword(&login->stored, kGetSecret, kBoxKey);
             });
         }},
    });
    ASSERT_EQ(hvtest::WaitExit(gui, std::chrono::seconds(90)), 0);
    EXPECT_TRUE(noted("vault shown plain"));
    EXPECT_TRUE(noted("screen read 1"));
    EXPECT_TRUE(noted("secrets login vault admin"));
    // The shown screen carries the encrypted string's text only inside the entry.
    ASSERT_TRUE(machine_->Shutdown());
    std::string traces = plgtest::HomeTraces(machine_->home);
    // Guards against an empty success: without these lines the traces might hold no secret merely
    // because nothing was traced at that level.
    EXPECT_NE(traces.find("PlgCreateEncStringBox("), std::string::npos) << "traced at the library levels";
    EXPECT_NE(traces.find("(hidden)"), std::string::npos);
    for (const char* secret : {kEncSecret, kNewSecret, kGetSecret}) {
        hvtest::RunResult grep = hvtest::RunProgram(
            "/usr/bin/grep", {"-r", "-F", "-l", "--include=*.log", secret, machine_->home.path()});
        // grep exits with 1 when nothing matched; 0 is a leak and 2 an error, and both fail the
        // test.
        EXPECT_EQ(grep.status, 1) << secret << " found in " << grep.out;
    }
}

} // namespace
