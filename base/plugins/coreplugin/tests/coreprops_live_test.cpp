// A machine's properties, description and configuration pages, and the removal of a virtual
// client, through its core plug-in as the GUI meets them: the real process manager starts
// hvcoreplg for each task the GUI proxy gives "Core Plugin" for the GUI script client, beside the real
// auditor. The properties screen shows the machine's facts and installed plug-ins; the
// description goes through the machine's own process manager; the configuration screen carries
// each file of each page, and a save writes back only files that screen listed, whatever paths
// the GUI returns (judged by diff and cmp). A removal touches only a recorded virtual client and
// never follows a link out of its directories. Users without the privileges are refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/stnzfile.h"
#include "core/strbase.h"
#include "hv/scoped.h"
#include "hvmachine.h"
#include "hvpacker.h"
#include "hvtest.h"
#include "logread.h"
#include "messages/coreplg.h"
#include "messages/msgtypes.h"
#include "messages/plgaction.h"
#include "plugin/plgpath.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "privseed.h"
#include "guiscript.h"

namespace {

using namespace std::chrono_literals;

// The one machine's name, used as the machine the script talks to and as the server of each tree
// node, and it comes back in the expected notes, as in "info 2179 s1||".
constexpr char kServer[] = "s1";

// The path of the notes file. SetUp sets it before play starts a child, because the callbacks run
// in that child and a file is how their findings get back to the test.
std::string gNotes;

// Keeps one answer on one line, since the tests pick lines by their prefix. "a\nb" is written as
// "a/b", so a text of several lines still makes a single entry to compare.
void note(std::string line) {
    std::replace(line.begin(), line.end(), '\n', '/');
    hvtest::AppendLine(gNotes, line);
}

// Turns a null C string into an empty one, because building a std::string from null is undefined.
// An unset field therefore shows as nothing between its separators.
std::string text(const char* t) {
    return t != nullptr ? t : "";
}

/* screenText - "title: item,item" of a screen: tab pages as <label>, then labels */
std::string screenText(void* body) {
    // The cast comes before the type is known, so the pointer is only used behind the ObjCheckType
    // tests further down. A body of another type gives ": " and no items.
    auto* screen = static_cast<PlgScreenO*>(body);
    std::string out;
    // Visits the tree depth first: a node, then its children, then its next sibling. That puts a
    // tab page's <label> ahead of the labels inside it, an order the expected texts rely on. It is
    // a std::function so that it can call itself.
    std::function<void(TreeNodeO*)> walk = [&](TreeNodeO* node) {
        for (; node != nullptr; node = node->next) {
            auto* item = static_cast<ScreenItemO*>(node->object);
            if (ObjCheckType(item, SCREEN_ITEM_MAGIC) && item->type == PLG_ITEM_LABEL)
                out += (out.empty() ? "" : ",") + text(static_cast<LabelO*>(item->typePart)->text);
            else if (ObjCheckType(item, SCREEN_ITEM_MAGIC) && item->type == PLG_ITEM_TAB_PAGE)
                out += (out.empty() ? "<" : ",<") + text(static_cast<TabPageO*>(item->typePart)->label) + ">";
            // Descends whatever the item was, so labels below an item that prints nothing itself
            // are still found.
            walk(node->firstChild);
        }
    };
    // A screen without a tree is legal here and leaves only the title and the colon.
    if (ObjCheckType(screen, PLG_SCREEN_MAGIC) && screen->tree != nullptr)
        walk(screen->tree->first);
    // An untitled screen starts with the bare colon, which is why some expected notes read
    // "old-screen 1707 : Enter client description", with a space on each side of the colon.
    return text(ObjCheckType(screen, PLG_SCREEN_MAGIC) ? screen->title : nullptr) + ": " + out;
}

/* noteAnswer - a step's seen callback noting type and what the body says */
std::function<void(int32_t, void*, int64_t)> noteAnswer(const std::string& tag) {
    // The tag is captured by value because the callback runs later, in the child, long after the
    // caller's string is gone. The third argument, a time, is not noted since it differs from run
    // to run.
    return [tag](int32_t type, void* body, int64_t) {
        // Each note begins with the tag and the message type. A body of a type not handled below
        // adds nothing more, so an unexpected answer still shows up by its number.
        std::string line = tag + " " + std::to_string(type);
        if (ObjCheckType(body, OBJ_STRING_MAGIC)) {
            line += " " + text(ObjGetString(body));
        } else if (ObjCheckType(body, OBJ_BOOLEAN_MAGIC)) {
            line += std::string(" ") + (static_cast<ObjBooleanO*>(body)->value ? "true" : "false");
        } else if (ObjCheckType(body, PLG_SCREEN_MAGIC)) {
            line += " " + screenText(body);
        } else if (auto* r = static_cast<CoreConfigureScreenReplyO*>(body);
                   ObjCheckType(r, CORE_CLIENT_CONFIGURE_SCREEN_REPLY_MAGIC)) {
            // The error text is written even when it is empty, with a space on either side. A
            // successful reply with an untitled screen thus reads "ok", two spaces, then ": <",
            // and the test on the page screen matches exactly that.
            line += std::string(" ") + (r->ok ? "ok" : "failed") + " " + text(ObjGetString(r->error));
            if (ObjCheckType(r->screen, PLG_SCREEN_MAGIC)) {
                line += " " + screenText(r->screen) + " files";
                // The listed files travel as the screen's user data, not as items in its tree.
                // This is the same list that saveAs swaps for its own.
                auto* files = static_cast<ListO*>(PlgGetUserData(static_cast<PlgScreenO*>(r->screen)));
                for (ListNodeO* n = files != nullptr ? files->first : nullptr; n != nullptr; n = n->next)
                    if (ObjCheckType(n->item, DYNAMIC_STANZA_MAGIC)) {
                        std::string path = text(static_cast<DynamicStanzaO*>(n->item)->path);
                        // Keeps the name after the last slash, so the notes do not depend on the
                        // temporary home. Without a slash rfind gives npos, npos + 1 wraps to 0,
                        // and the whole path is kept.
                        line += " " + path.substr(path.rfind('/') + 1);
                    }
            }
        } else if (auto* s = static_cast<CoreConfigureSavedReplyO*>(body);
                   ObjCheckType(s, CORE_CLIENT_CONFIGURE_SAVED_REPLY_MAGIC)) {
            // A save without an error ends in a space, since the empty text still follows its
            // separator; the expected note is "save 2159 read " with that space.
            line += std::string(" ") + (s->read ? "read" : "unread") + " " + text(ObjGetString(s->error));
        } else if (auto* v = static_cast<CoreVersionAndReleaseO*>(body);
                   ObjCheckType(v, CORE_VERSION_AND_RELEASE_MAGIC)) {
            line += " " + text(v->system) + "|" + text(v->release) + "|" + text(v->product) + "|" +
                    text(v->hardware);
        } else if (auto* i = static_cast<CoreServerInfoO*>(body); ObjCheckType(i, CORE_SERVER_INFO_MAGIC)) {
            // The empty field is printed between its own bars, so its place is checked too: "s1||"
            // means the machine name followed by a field with nothing in it.
            line += " " + text(i->machine) + "|" + text(i->empty) + "|" + text(i->hosts) + "|" +
                    text(i->addresses) + "|" + text(i->product) + "|" + text(i->system);
        } else if (body == nullptr) {
            line += " none";
        }
        note(line);
    };
}

// Builds one step of a GUI script. The body function receives the previous answer, which lets a
// step reply to a screen, and nullptr sends no body. The replies argument is the number of answers
// the step has: 2 where two notes are expected, 0 for an action that is not answered.
hvtest::GuiScriptStep step(int32_t type, std::function<void*(void*)> body, const std::string& tag,
                           int replies = 1) {
    hvtest::GuiScriptStep s(type, std::move(body), replies);
    s.seen = noteAnswer(tag);
    return s;
}

/* dynamicStanza - a DYNAMIC_STANZA of the stanzas of the file, under the path given */
void* dynamicStanza(const std::string& file, const std::string& path) {
    // The stanzas come from one file while the path names another, which lets a test return a
    // listed file with edited contents or a path the screen did not give. Any failure returns
    // nullptr.
    ListO* list = nullptr;
    DynamicStanzaO* dynamic = nullptr;
    if (!StnzLoadStanzaListFromFile(&list, file.c_str()) ||
        !ObjCreate(&dynamic, DynamicStanzaO, DYNAMIC_STANZA_MAGIC, DYNAMIC_STANZA_FORMAT,
                   MemGetDefaultPoolId()))
        return nullptr;
    // The list is handed over without taking a further reference, so this function must not
    // release it afterwards.
    dynamic->stanzas = list;
    dynamic->path = StrDuplicateIntoPool(path.c_str(), MemGetDefaultPoolId());
    return dynamic;
}

/* saveAs - the 2157 body: the screen of the last 2158 whose file list is replaced by the files
 * given, each {file whose stanzas the GUI returns, path it names} */
std::function<void*(void*)> saveAs(std::vector<std::pair<std::string, std::string>> files) {
    // Needs the previous step's answer to be a configuration screen reply, as the screen sent back
    // is the one that was received. A script therefore puts a fresh request for the screen ahead
    // of each save.
    return [files](void* last) -> void* {
        auto* reply = static_cast<CoreConfigureScreenReplyO*>(last);
        CoreConfigureReplyO* out = nullptr;
        ListO* list = nullptr;
        // If the last answer was something else, such as a refusal without a screen, or an object
        // cannot be made, the step gets a null body.
        if (!ObjCheckType(reply, CORE_CLIENT_CONFIGURE_SCREEN_REPLY_MAGIC) ||
            !ObjCheckType(reply->screen, PLG_SCREEN_MAGIC) ||
            !ObjCreate(&out, CoreConfigureReplyO, CORE_CLIENT_CONFIGURE_REPLY_MAGIC,
                       CORE_CLIENT_CONFIGURE_REPLY_FORMAT, MemGetDefaultPoolId()) ||
            !ListCreateFromPool(&list, 0, MemGetDefaultPoolId()))
            return nullptr;
        for (const auto& [file, path] : files) {
            void* dynamic = dynamicStanza(file, path);
            ListAddLastItem(list, dynamic);
            // The local reference is dropped once the list has the item, which leaves the list as
            // the holder.
            ObjRelease(&dynamic);
        }
        // Replaces the list on the received screen itself; everything else on that screen goes
        // back as it arrived.
        PlgSetUserData(static_cast<PlgScreenO*>(reply->screen), list);
        ObjRelease(&list);
        // Both the old reply and the new body now point at the screen. Without the extra
        // reference, releasing the two would drop it once too often.
        ObjIncRefCount(reply->screen);
        out->screen = reply->screen;
        return out;
    };
}

// Runs one real machine per test. SetUp prepares its home and starts it, play runs a GUI script
// against it in a child process, and noted reads back what that script's callbacks wrote.
class CorePropsLive : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::MachineOptions options;
        options.name = kServer;
        // The description starts out as "!", which the client properties screen is expected to
        // show as "NONE".
        options.configureExtra = "[Details]\nServer=TRUE\nDescription=!\n";
        // The stanza's name must be the same text as the service that play asks for, "Core
        // Plugin", or no task would reach hvcoreplg.
        options.programs = hvtest::LogDaemonPrograms() +
                           hvtest::ProgramStanza("Core Plugin", hvtest::BuiltProgram("hvcoreplg")) +
                           hvtest::GuiProxyStanza();
        options.procmgr = hvtest::LogDaemonStartOfDay(1);
        machine_ = std::make_unique<hvtest::Machine>(options);
        home_ = machine_->home.path();
        gNotes = machine_->home.file("gui.notes");
        // The home is filled before Start: the log daemon's files, the seeded accounts and
        // privileges, and the version all have to be there when the processes come up.
        hvtest::PrepareLogDaemonHome(home_);
        ASSERT_TRUE(hvtest::seed(home_));
        // The client properties test expects these two values back as version 7.3 and build number
        // 42, and the description test puts this file back after changing it.
        hvtest::WriteFile(home_ + "/config/version.cfg", "[Details]\nHVVersion=7003\nHVBuildLevel=42\n");
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
        ASSERT_TRUE(hvtest::AuditorStarted(home_));
    }
    // Also runs after a SetUp that failed an assertion, when there may be no machine to shut down.
    void TearDown() override {
        if (machine_ != nullptr)
            machine_->Shutdown();
    }

    // Plays the steps in order as one GUI session and returns the child's exit status, 0 being
    // what each test expects. The interface type is 1 for a logged-in GUI; the server information
    // test uses 5 with an empty account and password.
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
        // The script is copied into the child's function, and the 120 seconds cover the whole
        // script, not a single step.
        int pid = hvtest::StartChild([script] { return hvtest::RunGuiScript(script); });
        return hvtest::WaitExit(pid, 120s);
    }

    // Pass the tag with its trailing space. "old " finds the notes of tag old but leaves out those
    // of "old-screen", which share its first letters.
    std::vector<std::string> noted(const std::string& prefix) {
        return hvtest::LinesStartingWith(gNotes, prefix);
    }
    std::string coreTrace() { return hvtest::TraceTextIn(home_, "hvcoreplg"); }

    std::unique_ptr<hvtest::Machine> machine_;
    std::string home_;
};

TEST_F(CorePropsLive, ThePropertiesScreenShowsTheMachineAndItsPluginsOnlyToAHolderOfThePrivilege) {
    // One package feeds two tabs: its name must show up among the installed software, and its
    // plug-in, with version parts 2 and 1 and id 7123, as the row "Alpha Plugin,2.1,7123".
    hvpack::Package package;
    package.name = "Alpha Tools";
    package.identifier = "TA";
    package.flag = true;
    package.plugins = {{7123, "Alpha Plugin", 2, 1}};
    package.table = true;
    package.files = {{"lib/TA/data.txt", "data\n"}};
    auto install = [package](void*) -> void* {
        DistributionModuleO* module = nullptr;
        ListO* extensions = nullptr;
        if (!hvpack::Build(package, &module, &extensions))
            return nullptr;
        // This package goes without its extension list, so the list is released here and only the
        // module is sent.
        ObjRelease(&extensions);
        return module;
    };
    // All four requests are in one script because order matters: the install has to be answered
    // before the properties screens are asked for, or their rows would not be there.
    ASSERT_EQ(play("admin", hvtest::kAdminPassword,
                   {step(CORE_PLG_INSTALL_SOFTWARE_MSG, install, "install"),
                    step(CORE_PLG_GET_CLIENT_PROPERTIES_SCREEN_MSG, nullptr, "client"),
                    step(CORE_PLG_GET_SERVER_PROPERTIES_SCREEN_MSG, nullptr, "server"),
                    step(CORE_PLG_GET_VERSION_AND_RELEASE_MSG, nullptr, "version")}),
              0)
        << hvtest::ReadFile(gNotes) << coreTrace();
    std::vector<std::string> client = noted("client ");
    ASSERT_EQ(client.size(), 1u);
    /* an empty description shows "NONE"; 7003 is 7.3 */
    EXPECT_EQ(client[0].rfind("client 1717 Client Properties: <System>,Machine Name,s1,Description,NONE,"
                              "Halvoren Version,7.3,Build Number,42,",
                              0),
              0u)
        << client[0];
    /* headings, an empty row, then the one plug-in with its version and id */
    EXPECT_NE(client[0].find("<Plugins>,Plugin,Version,Id,Installed,,,,,Alpha Plugin,2.1,7123,"),
              std::string::npos)
        << client[0];
    // The text is matched only up to the package's name, as what follows depends on the day of the
    // run.
    EXPECT_NE(client[0].find("<Installed Software>,Description,Installed,,,Alpha Tools,"), std::string::npos)
        << client[0];
    std::vector<std::string> server = noted("server ");
    ASSERT_EQ(server.size(), 1u);
    EXPECT_EQ(server[0].rfind("server 1717 Server Properties: <System>", 0), 0u) << server[0];

    std::vector<std::string> version = noted("version ");
    ASSERT_EQ(version.size(), 1u);
    // The expected system name is taken from the host with uname, cut at its newline, so the test
    // holds on whatever platform it is run.
    hvtest::RunResult uname = hvtest::RunProgram("/bin/uname", {"-s"});
    std::string system = uname.out.substr(0, uname.out.find('\n'));
    EXPECT_EQ(version[0].rfind("version 2140 " + system + "|", 0), 0u) << version[0];

    // The same request from an account without the privilege gets a text naming it in a 1715.
    // Comparing the whole list also proves that no screen came along with the refusal.
    ASSERT_EQ(
        play("ops", hvtest::kOpsPassword, {step(CORE_PLG_GET_CLIENT_PROPERTIES_SCREEN_MSG, nullptr, "ops")}),
        0)
        << hvtest::ReadFile(gNotes);
    EXPECT_EQ(noted("ops "), (std::vector<std::string>{
                                 "ops 1715 Permission denied - 'Get client properties' privilege required"}));
}

/* The local GUI's start-up asks for the server's facts on the hello interface. */
TEST_F(CorePropsLive, TheLocalGuiGetsTheServerInformation) {
    ASSERT_EQ(play("", "", {step(CORE_GET_SERVER_INFO_MSG, nullptr, "info")}, 5), 0)
        << hvtest::ReadFile(gNotes) << coreTrace();
    std::vector<std::string> info = noted("info ");
    ASSERT_EQ(info.size(), 1u);
    /* name, the empty field, then host names and addresses (or "UNKNOWN") */
    EXPECT_EQ(info[0].rfind("info 2179 s1||", 0), 0u) << info[0];
    // "info 2179 s1||" is 14 characters long, so the host names begin at index 14. The first bar
    // found from there ends them and the next one ends the addresses.
    size_t hosts = info[0].find('|', 14), addresses = info[0].find('|', hosts + 1);
    ASSERT_NE(addresses, std::string::npos) << info[0];
    // A bar right at 14 would mean no host names, and one right after the first would mean no
    // addresses. Both fields must hold something, be it only "UNKNOWN".
    EXPECT_GT(hosts, 14u) << info[0];
    EXPECT_GT(addresses, hosts + 1) << info[0];
}

// Adds configuration pages to the running machine. Five files under three page names cover a tab
// shared by two files, two tabs of the same name, and a page with a single file.
class CoreConfigurePagesLive : public CorePropsLive {
protected:
    void SetUp() override {
        CorePropsLive::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function. Without this check
        // the derived part would go on with a machine that did not start.
        if (HasFatalFailure())
            return;
        /* two files of "Plugin Options" share a tab; two files of "Tuning" have one each */
        page("alpha.cfg", "Plugin Options", "Alpha Level", "3");
        page("beta.cfg", "Plugin Options", "Beta Level", "4");
        page("tuna.cfg", "Tuning", "Buffer Size", "64");
        page("tunb.cfg", "Tuning", "Queue Depth", "8");
        page("encryption.cfg", "encryption", "Key Length", "256");
    }
    void page(const std::string& file, const std::string& name, const std::string& label,
              const std::string& value) {
        hvtest::WriteFile(home_ + "/config/" + file, "[Configurator]\nPage Name=" + name + "\n\n[Options:" +
                                                         label + "]\nType=String\nLabel=" + label +
                                                         "\nValue=" + value + "\n\n[Other]\nKeep=yes\n\n");
    }
    std::string config(const std::string& file) { return home_ + "/config/" + file; }
};

TEST_F(CoreConfigurePagesLive, EveryFileOfEveryPageIsShownAndAnEditChangesOnlyItsKey) {
    /* the GUI's edit: one value of tuna.cfg */
    std::string edited = home_ + "/edited.cfg";
    std::string before = home_ + "/tuna.before";
    // The copy is taken before the save because tuna.cfg itself is about to be rewritten and diff
    // needs the old bytes.
    ASSERT_EQ(hvtest::RunProgram("/bin/cp", {config("tuna.cfg"), before}).status, 0);
    std::string original = hvtest::ReadFile(config("tuna.cfg"));
    std::string changed = original;
    // "Value=64" is 8 characters, all of them replaced; the rest of the text stays byte for byte,
    // as a GUI editing one field would return it.
    changed.replace(changed.find("Value=64"), 8, "Value=128");
    hvtest::WriteFile(edited, changed);
    ASSERT_EQ(
        play("admin", hvtest::kAdminPassword,
             {step(CORE_PLG_CLIENT_CONFIGURE_MSG, nullptr, "screen"),
              step(CORE_PLG_CLIENT_CONFIGURE_REPLY_MSG, saveAs({{edited, config("tuna.cfg")}}), "save")}),
        0)
        << hvtest::ReadFile(gNotes) << coreTrace();
    std::vector<std::string> screen = noted("screen ");
    ASSERT_EQ(screen.size(), 1u);
    EXPECT_EQ(screen[0].rfind("screen 2158 ok  : <", 0), 0u) << screen[0];
    /* pages come in the order the directory gives */
    std::vector<std::string> tabs, files;
    // Each "<" opens a tab label, and the text up to the next ">" is the name. For "<Tuning>" at
    // index 0 that is 6 characters from index 1.
    for (size_t at = screen[0].find('<'); at != std::string::npos; at = screen[0].find('<', at + 1))
        tabs.push_back(screen[0].substr(at + 1, screen[0].find('>', at) - at - 1));
    // Sorting makes the comparison independent of directory order. Capitals sort before small
    // letters, which puts "encryption" last.
    std::sort(tabs.begin(), tabs.end());
    EXPECT_EQ(tabs, (std::vector<std::string>{"Plugin Options", "Tuning", "Tuning", "encryption"}))
        << screen[0];
    // " files " has 7 characters, so adding 6 lands on its last space, just before the first name.
    // Each turn takes the text between one space and the next, and the last name, with no space
    // after it, ends the loop. It works because the page file names contain no spaces.
    for (size_t at = screen[0].find(" files ") + 6; at < screen[0].size(); at = screen[0].find(' ', at + 1)) {
        size_t end = screen[0].find(' ', at + 1);
        files.push_back(
            screen[0].substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1));
        if (end == std::string::npos)
            break;
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files,
              (std::vector<std::string>{"alpha.cfg", "beta.cfg", "encryption.cfg", "tuna.cfg", "tunb.cfg"}))
        << screen[0];
    EXPECT_EQ(noted("save "), (std::vector<std::string>{"save 2159 read "}));
    hvtest::RunResult diff = hvtest::RunProgram("/usr/bin/diff", {before, config("tuna.cfg")});
    // diff exits with 1 when the files differ; 0 would mean the save changed nothing.
    EXPECT_EQ(diff.status, 1);
    EXPECT_EQ(diff.out, "7c7\n< Value=64\n---\n> Value=128\n") << diff.out;
}

TEST_F(CoreConfigurePagesLive, APathTheScreenDidNotListIsNeverWritten) {
    hvtest::WriteFile(config("security.cfg"), "[Passwords]\nScreen String Key=secret\n");
    std::string securityBefore = home_ + "/security.before";
    ASSERT_EQ(hvtest::RunProgram("/bin/cp", {config("security.cfg"), securityBefore}).status, 0);
    std::string evil = home_ + "/evil.cfg";
    hvtest::WriteFile(evil, "[Passwords]\nScreen String Key=mine\n");
    std::string outside = machine_->home.file("outside.cfg");
    // Leads to the very same security.cfg by another spelling, so the test covers a path that
    // differs as text as well as the plain one.
    std::string sneaky = home_ + "/config/../config/security.cfg";
    // The three saves try a roundabout path, the plain path of a file that was not listed, and a
    // mixture. Each follows its own screen request, since saveAs builds its body from the answer
    // just received.
    ASSERT_EQ(
        play("admin", hvtest::kAdminPassword,
             {step(CORE_PLG_CLIENT_CONFIGURE_MSG, nullptr, "screen"),
              step(CORE_PLG_CLIENT_CONFIGURE_REPLY_MSG, saveAs({{evil, sneaky}}), "sneaky"),
              step(CORE_PLG_CLIENT_CONFIGURE_MSG, nullptr, "screen"),
              step(CORE_PLG_CLIENT_CONFIGURE_REPLY_MSG, saveAs({{evil, config("security.cfg")}}), "plain"),
              step(CORE_PLG_CLIENT_CONFIGURE_MSG, nullptr, "screen"),
              /* a listed file is saved, the save stops at the first one not listed */
              step(CORE_PLG_CLIENT_CONFIGURE_REPLY_MSG,
                   saveAs({{evil, config("alpha.cfg")}, {evil, outside}, {evil, config("beta.cfg")}}),
                   "mixed")}),
        0)
        << hvtest::ReadFile(gNotes) << coreTrace();
    // The reply says "read" because the body arrived in good order; the error tells that the save
    // was refused, and it quotes the path just as the GUI sent it.
    EXPECT_EQ(noted("sneaky "),
              (std::vector<std::string>{"sneaky 2159 read Failed to save stanza to file '" + sneaky + "'"}));
    EXPECT_EQ(noted("plain "), (std::vector<std::string>{"plain 2159 read Failed to save stanza to file '" +
                                                         config("security.cfg") + "'"}));
    EXPECT_EQ(noted("mixed "),
              (std::vector<std::string>{"mixed 2159 read Failed to save stanza to file '" + outside + "'"}));
    // cmp exits with 0 only for identical bytes, so neither spelling of the path reached the file.
    EXPECT_EQ(hvtest::RunProgram("/usr/bin/cmp", {securityBefore, config("security.cfg")}).status, 0);
    struct stat st;
    // A failing stat shows that the path was not created either.
    EXPECT_NE(stat(outside.c_str(), &st), 0);
    // The mixed save goes through its files in order: alpha.cfg is listed and written, the second
    // path stops the save, and beta.cfg, though listed, is not reached. What was written before
    // the stop stays.
    EXPECT_NE(hvtest::ReadFile(config("alpha.cfg")).find("Screen String Key=mine"), std::string::npos);
    EXPECT_EQ(hvtest::ReadFile(config("beta.cfg")).find("Screen String Key=mine"), std::string::npos);
}

// Here the refusal arrives inside the usual 2158 reply, marked failed and without a screen, where
// the properties request answers with a 1715.
TEST_F(CoreConfigurePagesLive, WithoutThePrivilegeTheScreenIsRefusedAndTheProcessEnds) {
    std::string before = hvtest::ReadFile(config("alpha.cfg"));
    ASSERT_EQ(play("ops", hvtest::kOpsPassword, {step(CORE_PLG_CLIENT_CONFIGURE_MSG, nullptr, "ops")}), 0)
        << hvtest::ReadFile(gNotes);
    EXPECT_EQ(noted("ops "),
              (std::vector<std::string>{
                  "ops 2158 failed Permission denied - 'Configure client' privilege required"}));
    EXPECT_EQ(hvtest::ReadFile(config("alpha.cfg")), before);
}

} // namespace

namespace {

/* onNode - a 1701 of the action on a selected node of the name */
std::function<void*(void*)> onNode(int32_t action, const std::string& name, int32_t type) {
    // The previous answer is ignored, since an action starts from the tree and not from a screen.
    // In these tests action 21 asks for the description, 23 for the removal and 24 for the real
    // machine behind a virtual client.
    return [action, name, type](void*) -> void* {
        PluginDoActionO* body = nullptr;
        GuiTreeDataO* node = nullptr;
        if (!ObjCreate(&body, PluginDoActionO, PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT,
                       MemGetDefaultPoolId()) ||
            !ObjCreate(&node, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId()))
            return nullptr;
        body->action = action;
        // The type is the kind of node the GUI claims to have selected: 3 for the names given as
        // virtual clients, 2 for the machine itself. A test may claim 3 for a name that is no
        // virtual client.
        node->view.value = type;
        node->view.text = StrDuplicateIntoPool(name.c_str(), MemGetDefaultPoolId());
        node->server = StrDuplicateIntoPool(kServer, MemGetDefaultPoolId());
        body->node = node;
        return body;
    };
}

// Sets up two recorded virtual clients and c9, which is in the client list and has a directory
// under vmachines but no stanza in vmachines.cfg. That makes c9 the name that looks removable and
// is not.
class CoreVirtualRemovalLive : public CorePropsLive {
protected:
    void SetUp() override {
        CorePropsLive::SetUp();
        if (HasFatalFailure())
            return;
        hvtest::WriteFile(home_ + "/config/clientlist.txt", "s1\nc9\nMail_Server\nOther_VC\n");
        hvtest::WriteFile(
            home_ + "/config/vmachines.cfg",
            "[Mail_Server]\nPlugin=Alpha Plugin\nNetwork=10.9.9.9\nType=0\nClients=c1\n"
            "Failed Clients=c2\nPlugin Id=7123\n\n"
            "[Other_VC]\nPlugin=Alpha Plugin\nNetwork=10.9.9.8\nType=0\nClients=c1\nPlugin Id=7123\n");
        // Mail_Server gets a directory under config and another under pit, both of which must go.
        // "keep" lies outside them and is the target of the link.
        for (const char* dir : {"config/vmachines/Mail_Server", "pit/vmachines/Mail_Server",
                                "config/vmachines/Other_VC", "config/vmachines/c9", "keep"})
            ASSERT_EQ(hvtest::RunProgram("/bin/mkdir", {"-p", home_ + "/" + dir}).status, 0);
        hvtest::WriteFile(home_ + "/config/vmachines/Mail_Server/alpha.cfg", "[A]\nB=c\n");
        hvtest::WriteFile(home_ + "/pit/vmachines/Mail_Server/InstalledPlugins", "x");
        hvtest::WriteFile(home_ + "/config/vmachines/c9/alpha.cfg", "[A]\nB=c\n");
        hvtest::WriteFile(home_ + "/keep/file", "kept\n");
        /* a link inside the virtual client's directory is deleted, never followed */
        ASSERT_EQ(symlink((home_ + "/keep").c_str(), (home_ + "/config/vmachines/Mail_Server/link").c_str()),
                  0);
    }
    // Uses lstat, so a link counts as present by itself, even if its target is gone, and asking
    // does not follow it.
    bool exists(const std::string& relative) {
        struct stat st;
        return lstat((home_ + "/" + relative).c_str(), &st) == 0;
    }
};

// The step expects no answer, so play can return while the removal is still under way; the test
// then watches the files on disk instead.
TEST_F(CoreVirtualRemovalLive, RemovingAVirtualClientTakesItsEntryAndDirectoriesOnly) {
    ASSERT_EQ(play("admin", hvtest::kAdminPassword,
                   {step(PLUGIN_DO_ACTION_MSG, onNode(23, "Mail_Server", 3), "remove", 0)}),
              0)
        << hvtest::ReadFile(gNotes) << coreTrace();
    // Polls for up to 30 seconds until the stanza has left vmachines.cfg, and after that for the
    // directory.
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            return hvtest::ReadFile(home_ + "/config/vmachines.cfg").find("Mail_Server") == std::string::npos;
        },
        30s))
        << coreTrace();
    EXPECT_TRUE(hvtest::WaitFor([&] { return !exists("config/vmachines/Mail_Server"); }, 30s)) << coreTrace();
    EXPECT_FALSE(exists("pit/vmachines/Mail_Server"));
    // Only the one line is gone; the real clients, the other virtual client and their order
    // remain.
    EXPECT_EQ(hvtest::ReadFile(home_ + "/config/clientlist.txt"), "s1\nc9\nOther_VC\n");
    EXPECT_NE(hvtest::ReadFile(home_ + "/config/vmachines.cfg").find("[Other_VC]"), std::string::npos);
    EXPECT_TRUE(exists("config/vmachines/Other_VC"));
    // The link sat inside the removed directory. That its target's file is still whole shows the
    // link was deleted and not walked into.
    EXPECT_EQ(hvtest::ReadFile(home_ + "/keep/file"), "kept\n");
}

// Covers two names that must be turned down although the node claims type 3: c9, which has no
// stanza, and "..", which joined to config/vmachines would mean the config directory itself.
TEST_F(CoreVirtualRemovalLive, ANameThatIsNoVirtualClientChangesNothing) {
    ASSERT_EQ(play("admin", hvtest::kAdminPassword,
                   {step(PLUGIN_DO_ACTION_MSG, onNode(23, "c9", 3), "c9"),
                    step(PLUGIN_DO_ACTION_MSG, onNode(23, "..", 3), "dots"),
                    step(PLUGIN_DO_ACTION_MSG, onNode(24, "c9", 3), "where")}),
              0)
        << hvtest::ReadFile(gNotes) << coreTrace();
    EXPECT_EQ(noted("c9 "), (std::vector<std::string>{"c9 1715 Failed to remove client \"c9\""}));
    EXPECT_EQ(noted("dots "), (std::vector<std::string>{"dots 1715 Failed to remove client \"..\""}));
    EXPECT_EQ(noted("where "),
              (std::vector<std::string>{
                  "where 1715 Unable to establish current real machine for Virtual Client 'c9'."}));
    EXPECT_EQ(hvtest::ReadFile(home_ + "/config/clientlist.txt"), "s1\nc9\nMail_Server\nOther_VC\n");
    EXPECT_TRUE(exists("config/vmachines/c9/alpha.cfg"));
    EXPECT_TRUE(exists("config/vmachines/Mail_Server/alpha.cfg"));

    // Asks for a virtual client that does exist, so the privilege is the only ground left for a
    // refusal.
    ASSERT_EQ(
        play("ops", hvtest::kOpsPassword, {step(PLUGIN_DO_ACTION_MSG, onNode(23, "Mail_Server", 3), "ops")}),
        0)
        << hvtest::ReadFile(gNotes);
    EXPECT_EQ(
        noted("ops "),
        (std::vector<std::string>{
            "ops 1715 Permission denied - 'Add / Remove Virtual/Clustered clients' privilege required"}));
    EXPECT_NE(hvtest::ReadFile(home_ + "/config/vmachines.cfg").find("[Mail_Server]"), std::string::npos);
}

} // namespace

namespace {

/* typeAndPress - the callback of the screen answered last: the text typed into the item of the
 * tag, and the push button of the label pressed */
std::function<void*(void*)> typeAndPress(int32_t tag, const std::string& typed, const std::string& label) {
    // Answers a screen the way a user would: GuiScreenAnswer makes the callback with the typed
    // text, then the id of the wanted button is put in. The step before it must have ended with
    // that screen.
    return [tag, typed, label](void* last) -> void* {
        hvtest::GuiAnswer answer;
        answer.texts = {{tag, typed}};
        void* callback = hvtest::GuiScreenAnswer(last, answer);
        auto* screen = static_cast<PlgScreenO*>(last);
        // Searches depth first and returns the id of the first push button with the label. 0
        // stands for not found, which is also what lets the search of the children be tested
        // directly in the if.
        std::function<int32_t(TreeNodeO*)> find = [&](TreeNodeO* node) -> int32_t {
            for (; node != nullptr; node = node->next) {
                auto* item = static_cast<ScreenItemO*>(node->object);
                if (ObjCheckType(item, SCREEN_ITEM_MAGIC) && item->type == PLG_ITEM_PUSH_BUTTON &&
                    label == text(static_cast<PushButtonO*>(item->typePart)->label))
                    return item->id;
                if (int32_t id = find(node->firstChild))
                    return id;
            }
            return 0;
        };
        if (callback != nullptr && ObjCheckType(screen, PLG_SCREEN_MAGIC) && screen->tree != nullptr)
            static_cast<PluginScreenCallbackO*>(callback)->id = find(screen->tree->first);
        return callback;
    };
}

// Checks the version limit from both sides: with build 2 of 7000 the description is refused, with
// build 3 it is set. A cancelled screen and an account without the privilege must leave it alone
// as well.
TEST_F(CorePropsLive, ADescriptionIsSetOnlyOnAClientThatKnowsTheRequest) {
    std::string configure = home_ + "/config/configure.cfg";
    const std::string version = home_ + "/config/version.cfg";
    const std::string current = hvtest::ReadFile(version);
    /* The server's build, when given, changes once its screen is up: the GUI's foreman takes a
     * server before 7.00 build 5 for one whose proxy waits for no ready message, so the road to
     * the plug-in is made on the current version. */
    auto describe = [&](const std::string& tag, const std::string& typed, const std::string& pressed,
                        const std::string& build = "") {
        hvtest::GuiScriptStep screen = step(PLUGIN_DO_ACTION_MSG, onNode(21, kServer, 2), tag + "-screen");
        // The callback made by step is kept as inner and called first, so the screen is still
        // noted before version.cfg is rewritten. With no build given the version stays as it was.
        if (!build.empty())
            screen.seen = [inner = screen.seen, version, build](int32_t type, void* body, int64_t ms) {
                inner(type, body, ms);
                hvtest::WriteFile(version, "[Details]\nHVVersion=7000\nHVBuildLevel=" + build + "\n");
            };
        // "OK" has two answers, the 1710 that takes the screen away and the 1717 with the result;
        // "Cancel" has just the 1709.
        return std::vector<hvtest::GuiScriptStep>{
            screen,
            step(PLUGIN_SCREEN_CALLBACK_MSG, typeAndPress(3, typed, pressed), tag, pressed == "OK" ? 2 : 1)};
    };
    ASSERT_EQ(play("admin", hvtest::kAdminPassword, describe("old", "Web farm", "OK", "2")), 0)
        << hvtest::ReadFile(gNotes) << coreTrace();
    // The version has to be put back before the next play, because the way to the plug-in is
    // opened on the current version again.
    hvtest::WriteFile(version, current);
    EXPECT_EQ(noted("old-screen "), (std::vector<std::string>{"old-screen 1707 : Enter client description"}));
    EXPECT_EQ(noted("old "),
              (std::vector<std::string>{"old 1710 none", "old 1717 : Need at least HV7.00 Build 3"}));
    EXPECT_EQ(hvtest::ReadFile(configure).find("Web farm"), std::string::npos);

    ASSERT_EQ(play("admin", hvtest::kAdminPassword, describe("new", "Web farm", "OK", "3")), 0)
        << hvtest::ReadFile(gNotes) << coreTrace();
    hvtest::WriteFile(version, current);
    EXPECT_EQ(noted("new "),
              (std::vector<std::string>{"new 1710 none", "new 1717 : Set description successfully"}))
        << coreTrace();
    // The description is stored in the machine's own configure.cfg, so the file is the proof and
    // not just the message.
    EXPECT_NE(hvtest::ReadFile(configure).find("Description=Web farm"), std::string::npos)
        << hvtest::ReadFile(configure);

    ASSERT_EQ(play("admin", hvtest::kAdminPassword, describe("cancel", "Other", "Cancel")), 0)
        << hvtest::ReadFile(gNotes);
    EXPECT_EQ(noted("cancel "), (std::vector<std::string>{"cancel 1709 true"}));
    // The typed text "Other" was sent along with the Cancel, and it must not reach the file.
    EXPECT_EQ(hvtest::ReadFile(configure).find("Other"), std::string::npos);

    // The refusal already comes to the action, so this account does not even get the screen to
    // type into.
    ASSERT_EQ(play("ops", hvtest::kOpsPassword, {step(PLUGIN_DO_ACTION_MSG, onNode(21, kServer, 2), "ops")}),
              0)
        << hvtest::ReadFile(gNotes);
    EXPECT_EQ(noted("ops "), (std::vector<std::string>{
                                 "ops 1715 Permission denied - 'Configure client' privilege required"}));
}

} // namespace
