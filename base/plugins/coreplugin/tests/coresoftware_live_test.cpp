// Software on a machine through its core plug-in, as the GUI meets it: the real process manager
// starts hvcoreplg for each task the GUI proxy gives "Core Plugin" for the GUI script client, beside the real
// auditor and log daemon. Packages written by the test packer are installed (converted first
// when they carry their extensions) and removed through the removal list and its confirmation;
// rows other components need are refused. Files of the home are retrieved (judged by cmp) and
// nothing outside the home, through a link or of the secret settings leaves; the OEM splash
// and configuration come back as the GUI's start-up reads them. A server's plug-in hands a
// package to a client's on interface 50, and only a server of the client may (network lab).
#include <gtest/gtest.h>
#include <stdlib.h>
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
#include "core/msgchannel.h"
#include "core/msgconnect.h"
#include "core/msgwait.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/timeout.h"
#include "core/objserial.h"
#include "hv/scoped.h"
#include "hvmachine.h"
#include "hvpacker.h"
#include "hvtest.h"
#include "logread.h"
#include "netmachines.h"
#include "messages/coreplg.h"
#include "messages/msgtypes.h"
#include "plugin/plgpit.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "privseed.h"
#include "guiscript.h"

namespace {

using namespace std::chrono_literals;

// The machine's name in the fixture tests. The network test names its own machines and passes "c1"
// instead.
constexpr char kServer[] = "s1";

// The notes file shared between a test and its children. It has to be set before any child starts,
// as the child works with the value it had at that moment.
std::string gNotes;

// Replacing newlines keeps an answer on one line. The cluster test sees this directly: a result of
// two lines is expected as "Installed Software Successfully/Mail Agent".
void note(std::string line) {
    std::replace(line.begin(), line.end(), '\n', '/');
    hvtest::AppendLine(gNotes, line);
}

// Lets null texts, such as an untitled screen or an empty cell, be joined like any other.
std::string text(const char* t) {
    return t != nullptr ? t : "";
}

/* screenText - "title: item,item" of a screen: labels, and rows of a list as [a|b|c] */
std::string screenText(void* body) {
    // The pointer is not used until its type has been checked below, so any body may be passed in.
    auto* screen = static_cast<PlgScreenO*>(body);
    std::string out;
    // Goes through a node, its children and then its siblings, which keeps the rows of a list in
    // the order of the screen.
    std::function<void(TreeNodeO*)> walk = [&](TreeNodeO* node) {
        for (; node != nullptr; node = node->next) {
            auto* item = static_cast<ScreenItemO*>(node->object);
            std::string shown;
            // Kept apart from the text itself: a label with empty text must still add its comma,
            // so that the position of the items can be compared.
            bool seen = false;
            if (ObjCheckType(item, SCREEN_ITEM_MAGIC) && item->type == PLG_ITEM_LABEL) {
                shown = text(static_cast<LabelO*>(item->typePart)->text);
                seen = true;
            } else if (ObjCheckType(item, SCREEN_ITEM_MAGIC) && item->type == PLG_ITEM_WIZZY_ROW) {
                auto* row = static_cast<WizzyRowO*>(item->typePart);
                shown = "[";
                // Joins the cells with bars and closes the row after the last one. A row whose
                // last cell is empty ends in "|]", which the removal test uses to tell that the
                // flag is not set.
                for (ListNodeO* n = row->values->first; n != nullptr; n = n->next)
                    shown += text(ObjGetString(n->item)) + (n->next != nullptr ? "|" : "]");
                seen = true;
            }
            if (seen)
                out += (out.empty() ? "" : ",") + shown;
            walk(node->firstChild);
        }
    };
    if (ObjCheckType(screen, PLG_SCREEN_MAGIC) && screen->tree != nullptr)
        walk(screen->tree->first);
    return text(ObjCheckType(screen, PLG_SCREEN_MAGIC) ? screen->title : nullptr) + ": " + out;
}

/* noteAnswer - a step's seen callback noting type and text, boolean, screen or data size */
std::function<void(int32_t, void*, int64_t)> noteAnswer(const std::string& tag) {
    // For data and lists only the size or count is noted, enough to compare in one line; the
    // contents of files are kept separately by keepData.
    return [tag](int32_t type, void* body, int64_t) {
        std::string line = tag + " " + std::to_string(type);
        if (ObjCheckType(body, OBJ_STRING_MAGIC))
            line += " " + text(ObjGetString(body));
        else if (ObjCheckType(body, OBJ_BOOLEAN_MAGIC))
            line += std::string(" ") + (static_cast<ObjBooleanO*>(body)->value ? "true" : "false");
        else if (ObjCheckType(body, PLG_SCREEN_MAGIC))
            line += " " + screenText(body);
        else if (ObjCheckType(body, OBJ_DATA_FIELD_MAGIC))
            line += " data " + std::to_string(static_cast<ObjDataFieldO*>(body)->size);
        else if (ObjCheckType(body, LIST_MAGIC))
            line += " list " + std::to_string(static_cast<ListO*>(body)->count);
        else if (body == nullptr)
            line += " none";
        note(line);
    };
}

// Makes a script step whose answers are noted under the tag. The number of replies must match what
// the request brings, for example 3 for the confirmation of a removal.
hvtest::GuiScriptStep step(int32_t type, std::function<void*(void*)> body, const std::string& tag,
                           int replies = 1) {
    hvtest::GuiScriptStep s(type, std::move(body), replies);
    s.seen = noteAnswer(tag);
    return s;
}

/* packageBody - the package as the GUI sends it; with carried set its extension list rides in
 * the cookie of the module's sixth field */
std::function<void*(void*)> packageBody(const hvpack::Package& package, bool carried = true) {
    // The package is built when the step runs, in the child, and anew for each call, so one
    // description can serve several steps.
    return [package, carried](void*) -> void* {
        DistributionModuleO* module = nullptr;
        ListO* extensions = nullptr;
        if (!hvpack::Build(package, &module, &extensions))
            return nullptr;
        // With carried set the module takes its extensions with it. Without it they are just
        // released, and the receiver cannot know of a limit such as minVersion, a difference one
        // test depends on.
        if (carried && extensions != nullptr)
            ListSetCookie(module->unused, extensions);
        ObjRelease(&extensions);
        return module;
    };
}

/* press - the callback of the screen answered last: the push button of the label pressed,
 * with the rows of the names selected in the list of tag 2 */
std::function<void*(void*)> press(const std::string& label, std::vector<std::string> rows = {}) {
    // Answers the last screen with the chosen rows, then looks up the button by its label. Row
    // names are compared with what the screen shows, such as "Alpha Tools".
    return [label, rows](void* last) -> void* {
        hvtest::GuiAnswer answer;
        answer.selected = {{2, rows}};
        void* callback = hvtest::GuiScreenAnswer(last, answer);
        auto* screen = static_cast<PlgScreenO*>(last);
        // Returns the id of the first push button with the label, depth first, or 0 if there is
        // none.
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
        // If the last answer was no screen, the callback goes out without a button. The step
        // "after" does this on purpose, following a 1709.
        if (ObjCheckType(screen, PLG_SCREEN_MAGIC) && screen->tree != nullptr)
            static_cast<PluginScreenCallbackO*>(callback)->id = find(screen->tree->first);
        return callback;
    };
}

// Makes a small package: a plug-in, a data file and a script. The plug-in id is 7000 plus the code
// of the identifier's second letter, so "TA" gives 7065 and "TL" 7076. Identifiers must therefore
// have at least two characters and differ in the second one.
hvpack::Package testPackage(const std::string& name, const std::string& id, bool removable) {
    hvpack::Package package;
    package.name = name;
    package.identifier = id;
    package.flag = removable; /* the register's flag: false marks a package others need */
    package.plugins = {{7000 + id[1], name + " Plugin", 2, 1}}; /* one id per package */
    package.table = true;
    package.files = {{"lib/" + id + "/data.txt", "data of " + name + "\n"},
                     {"bin/hv" + id, "#!/bin/sh\nexit 0\n", false, true, false, true}};
    return package;
}

// One real machine per test, with the log daemon and auditor that the installs report to. play
// drives the plug-in from a child process; the test then judges the notes, the home's files, the
// trace and the logged records.
class CoreSoftwareLive : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::MachineOptions options;
        options.name = kServer;
        options.configureExtra = "[Details]\nServer=TRUE\n";
        options.programs = hvtest::LogDaemonPrograms() +
                           hvtest::ProgramStanza("Core Plugin", hvtest::BuiltProgram("hvcoreplg")) +
                           hvtest::GuiProxyStanza();
        options.procmgr = hvtest::LogDaemonStartOfDay(1);
        machine_ = std::make_unique<hvtest::Machine>(options);
        home_ = machine_->home.path();
        gNotes = machine_->home.file("gui.notes");
        // Everything the processes read at their start goes into the home first; Start comes after
        // it, and the auditor must be up before a test asks for anything.
        hvtest::PrepareLogDaemonHome(home_);
        ASSERT_TRUE(hvtest::seed(home_));
        hvtest::WriteFile(home_ + "/config/gui.cfg", "[Servers]\nNames=s1\n");
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
        ASSERT_TRUE(hvtest::AuditorStarted(home_));
    }
    // Runs even when SetUp stopped early, so the machine may not exist yet.
    void TearDown() override {
        if (machine_ != nullptr)
            machine_->Shutdown();
    }

    // Returns the exit status of the child that played the steps, within 120 seconds for all of
    // them. Interface 1 is the logged-in GUI; the splash test passes 17 with no account, as that
    // request comes before any login.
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
        int pid = hvtest::StartChild([script] { return hvtest::RunGuiScript(script); });
        return hvtest::WaitExit(pid, 120s);
    }

    // The prefix should end in a space, so that one tag does not also pick up a longer one that
    // begins the same way.
    std::vector<std::string> noted(const std::string& prefix) {
        return hvtest::LinesStartingWith(gNotes, prefix);
    }
    std::string coreTrace() { return hvtest::TraceTextIn(home_, "hvcoreplg"); }
    // Takes a path relative to the home and follows links, so it tells whether something can be
    // reached there.
    bool exists(const std::string& path) {
        struct stat st;
        return stat((home_ + "/" + path).c_str(), &st) == 0;
    }
    /* installedPlugins - the plug-in names of pit/InstalledPlugins, read by a child */
    std::string installedPlugins() {
        std::string file = home_ + "/plugins.txt", home = home_;
        // A child does the reading, so HVHOME is set only there and the test process keeps its own
        // environment. The result comes back through a file, because an exit status could not
        // carry the names.
        int pid = hvtest::StartChild([home, file] {
            setenv("HVHOME", home.c_str(), 1);
            void* list = nullptr;
            std::string out;
            // A list that cannot be read leaves the text empty, while a child that fails gives
            // "failed". The two cases stay distinct in a failed comparison.
            if (ObjReconstructFromFile(&list, (home + "/pit/InstalledPlugins").c_str()) &&
                ObjCheckType(list, LIST_MAGIC))
                for (ListNodeO* n = static_cast<ListO*>(list)->first; n != nullptr; n = n->next)
                    out += (out.empty() ? "" : ",") + text(static_cast<PitPluginDetailsO*>(n->item)->name);
            hvtest::WriteFile(file, out);
            return 0;
        });
        return hvtest::WaitExit(pid, 60s) == 0 ? hvtest::ReadFile(file) : "failed";
    }

    std::unique_ptr<hvtest::Machine> machine_;
    std::string home_;
};

// Follows one package through its whole life in a single session: install, removal list,
// confirmation, removal. Each callback answers the screen before it, so the steps cannot be
// reordered.
TEST_F(CoreSoftwareLive, APackageIsInstalledThenRemovedThroughTheListAndItsConfirmation) {
    std::vector<hvtest::GuiScriptStep> steps = {
        step(CORE_PLG_INSTALL_SOFTWARE_MSG, packageBody(testPackage("Alpha Tools", "TA", true)), "install"),
        step(CORE_PLG_REMOVE_SOFTWARE_MSG, nullptr, "list"),
        step(PLUGIN_SCREEN_CALLBACK_MSG, press("Remove", {"Alpha Tools"}), "remove", 2),
        step(PLUGIN_SCREEN_CALLBACK_MSG, press("OK"), "confirm", 3),
    };
    // Step 1 is the removal list, a moment when the install is finished and nothing has been
    // removed. Looking at the disk here proves the file was there, without which its absence at
    // the end would mean little. The home is captured by value, as the callback runs in the child.
    steps[1].seen = [home = home_, inner = noteAnswer("list")](int32_t type, void* body, int64_t ms) {
        inner(type, body, ms);
        note(std::string("data before removal ") +
             (access((home + "/lib/TA/data.txt").c_str(), F_OK) == 0 ? "yes" : "no"));
    };
    ASSERT_EQ(play("admin", hvtest::kAdminPassword, steps), 0) << hvtest::ReadFile(gNotes) << coreTrace();

    EXPECT_EQ(noted("install "),
              (std::vector<std::string>{
                  "install 1717 Install Software: Installed Software Successfully,Alpha Tools"}))
        << coreTrace();
    EXPECT_EQ(noted("data before removal"), (std::vector<std::string>{"data before removal yes"}));
    std::vector<std::string> list = noted("list ");
    // "list 1707 Remove Software" is 25 characters, hence the substr. The headings after it are
    // left out of the comparison.
    ASSERT_EQ(list.size(), 1u);
    /* the headings are padded; one row: name, the install date, no flag */
    EXPECT_EQ(list[0].substr(0, 25), "list 1707 Remove Software") << list[0];
    EXPECT_NE(list[0].find("[Alpha Tools|"), std::string::npos) << list[0];
    // The row ends in an empty last cell. The package was made removable, so there is no "S" as in
    // the test of the refused rows.
    EXPECT_EQ(list[0].substr(list[0].size() - 2), "|]") << list[0];
    // "Remove" is answered twice: the first screen is closed, then the confirmation appears with
    // the name of the chosen package.
    EXPECT_EQ(
        noted("remove "),
        (std::vector<std::string>{"remove 1710 true", "remove 1707 Remove Software: Are you sure you wish to "
                                                      "remove:,Alpha Tools"}));
    EXPECT_EQ(noted("confirm "), (std::vector<std::string>{"confirm 1724 s1", "confirm 1710 true",
                                                           "confirm 1717 : Software successfully removed"}));
    EXPECT_FALSE(exists("lib/TA/data.txt"));
    // Log records arrive after the GUI has its answer, so the test waits. Once the removal is
    // logged, the earlier install is in the log too, and both can be read together.
    EXPECT_TRUE(hvtest::WaitFor(
        [&] { return hvtest::HasLoggedText(home_, "Successfully removed 'Alpha Tools'"); }, 30s));
    std::vector<std::string> logged;
    // Picks only the records of the two software events, because the log also holds those of the
    // other processes. Comparing the whole list checks their order and that each was logged once.
    for (const hvtest::LoggedRecord& r : hvtest::ReadSentRecords(home_))
        if (r.logId == 100421 || r.logId == 100417)
            logged.push_back(r.recordClass + " " + r.text);
    EXPECT_EQ(logged, (std::vector<std::string>{"GUI Successfully installed 'Alpha Tools'",
                                                "GUI Successfully removed 'Alpha Tools'"}));
}

// Sends the same package with and without its extensions to show that they are really applied,
// then a package with a file already in place, and last a null body. One machine takes all five,
// so the table at the end shows which of them counted.
TEST_F(CoreSoftwareLive, TheInstalledPluginIsInTheTableAndExtensionsCarriedInTheCookieAreApplied) {
    hvpack::Package late = testPackage("Late Tools", "TL", true);
    late.minVersion = 99000; /* no machine is of that version: only an applied extension refuses */
    /* a file in use is deferred, and the machine must restart Halvoren to take it */
    hvpack::Package deferred = testPackage("Deferred Tools", "TD", true);
    deferred.files.push_back({"lib/TD/live.so", "new library", false, true, true});
    // The old live.so must exist before the install, or there would be no file in use to put off.
    ASSERT_EQ(hvtest::RunProgram("/bin/mkdir", {"-p", home_ + "/lib/TD"}).status, 0);
    hvtest::WriteFile(home_ + "/lib/TD/live.so", "live library");
    ASSERT_EQ(play("admin", hvtest::kAdminPassword,
                   {step(CORE_PLG_INSTALL_SOFTWARE_MSG, packageBody(testPackage("Alpha Tools", "TA", true)),
                         "plain"),
                    step(CORE_PLG_INSTALL_SOFTWARE_MSG, packageBody(late, true), "carried"),
                    step(CORE_PLG_INSTALL_SOFTWARE_MSG, packageBody(late, false), "bare"),
                    step(CORE_PLG_INSTALL_SOFTWARE_MSG, packageBody(deferred), "deferred"),
                    step(
                        CORE_PLG_INSTALL_SOFTWARE_MSG, [](void*) -> void* { return nullptr; }, "null")}),
              0)
        << hvtest::ReadFile(gNotes) << coreTrace();
    // Late Tools is listed once: the refused "carried" attempt left no entry, and the "bare" one
    // added its own. The order is that of the successful installs.
    EXPECT_EQ(installedPlugins(), "Alpha Tools Plugin,Late Tools Plugin,Deferred Tools Plugin");
    std::vector<std::string> carried = noted("carried ");
    ASSERT_EQ(carried.size(), 1u);
    // The 53 characters compared end inside the word "software"; the reason that follows is left
    // open.
    EXPECT_EQ(carried[0].substr(0, 53), "carried 1717 Install Software: Failed to install soft")
        << carried[0];
    EXPECT_EQ(noted("bare "), (std::vector<std::string>{
                                  "bare 1717 Install Software: Installed Software Successfully,Late Tools"}));
    // The third entry, about the restart, is what sets a deferred install apart from the plain
    // one.
    EXPECT_EQ(
        noted("deferred "),
        (std::vector<std::string>{"deferred 1717 Install Software: Installed Software Successfully,Deferred "
                                  "Tools,You will need to restart Halvoren on this client before using the "
                                  "installed items"}));
    EXPECT_EQ(noted("null "),
              (std::vector<std::string>{"null 1717 Install Software: Failed to install software,"
                                        "Null module distribution object"}));
    EXPECT_TRUE(
        hvtest::WaitFor([&] { return hvtest::HasLoggedText(home_, "Failed to install software ("); }, 30s));
}

// Alpha Tools is registered as needed by others and Beta Tools is not. The first list shows that
// difference, and the presses then try the refused row and a Cancel with a removable row selected.
TEST_F(CoreSoftwareLive, RowsOthersNeedAreRefusedAndWithoutThePrivilegeNothingIsShown) {
    ASSERT_EQ(
        play("admin", hvtest::kAdminPassword,
             {step(CORE_PLG_INSTALL_SOFTWARE_MSG, packageBody(testPackage("Alpha Tools", "TA", false)), "i"),
              step(CORE_PLG_INSTALL_SOFTWARE_MSG, packageBody(testPackage("Beta Tools", "TB", true)), "i"),
              step(CORE_PLG_REMOVE_SOFTWARE_MSG, nullptr, "list"),
              step(PLUGIN_SCREEN_CALLBACK_MSG, press("Remove", {"Alpha Tools"}), "only-s", 3),
              step(CORE_PLG_REMOVE_SOFTWARE_MSG, nullptr, "list"),
              step(PLUGIN_SCREEN_CALLBACK_MSG, press("Cancel", {"Beta Tools"}), "cancel"),
              step(PLUGIN_SCREEN_CALLBACK_MSG, press("Cancel"), "after")}),
        0)
        << hvtest::ReadFile(gNotes) << coreTrace();
    // The list is requested twice, as a screen is used up by the press that answers it.
    std::vector<std::string> lists = noted("list ");
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_NE(lists[0].find("[Alpha Tools|"), std::string::npos);
    // One search covers two facts: Alpha's row ends in the flag "S", and Beta's row follows
    // directly.
    EXPECT_NE(lists[0].find("|S],[Beta Tools|"), std::string::npos) << lists[0];
    // With the refused row taken out, nothing is left to remove. So the answers are the closed
    // screen, the reason for Alpha Tools, and then the message that no item was found, with no
    // confirmation.
    EXPECT_EQ(
        noted("only-s "),
        (std::vector<std::string>{
            "only-s 1710 true",
            "only-s 1717 : Alpha Tools,Cannot be removed. This item is required by other Halvoren components",
            "only-s 1717 : No item selected/found"}));
    EXPECT_EQ(noted("cancel "), (std::vector<std::string>{"cancel 1709 true"}));
    /* a callback that answers no screen only closes */
    EXPECT_EQ(noted("after "), (std::vector<std::string>{"after 1709 true"}));
    // Neither the refused row nor the cancelled one lost its files.
    EXPECT_TRUE(exists("lib/TA/data.txt") && exists("lib/TB/data.txt"));

    ASSERT_EQ(
        play("ops", hvtest::kOpsPassword,
             {step(CORE_PLG_INSTALL_SOFTWARE_MSG, packageBody(testPackage("Gamma Tools", "TG", true)), "ops"),
              step(CORE_PLG_REMOVE_SOFTWARE_MSG, nullptr, "ops")}),
        0)
        << hvtest::ReadFile(gNotes);
    // Both requests are refused with the same text, so the account can neither install nor see the
    // list.
    EXPECT_EQ(noted("ops "),
              (std::vector<std::string>{
                  "ops 1715 Permission denied - 'Install / remove software packages' privilege required",
                  "ops 1715 Permission denied - 'Install / remove software packages' privilege required"}));
    EXPECT_FALSE(exists("lib/TG"));
}

/* keepData - a seen callback writing the data field of the reply to the file */
std::function<void(int32_t, void*, int64_t)> keepData(const std::string& file, const std::string& tag) {
    // The size is noted first and the bytes are then kept in a file for cmp. A reply without data
    // writes no file, which a later comparison would show. The string is built with its length, so
    // zero bytes inside the data are kept.
    return [file, inner = noteAnswer(tag)](int32_t type, void* body, int64_t ms) {
        inner(type, body, ms);
        if (auto* data = static_cast<ObjDataFieldO*>(body); ObjCheckType(data, OBJ_DATA_FIELD_MAGIC))
            hvtest::WriteFile(file, std::string(static_cast<const char*>(data->data), size_t(data->size)));
    };
}

std::function<void*(void*)> textBody(const std::string& value) {
    // The string object is created only when the step runs, and so belongs to the process that
    // sends it.
    return [value](void*) -> void* { return ObjStringNew(value.c_str()); };
}

/* someBytes - a binary block of the size, every byte value in it */
std::string someBytes(size_t size) {
    // Byte i is (i * 131 + i / 251) mod 256: 0, 131, 6 and so on. The second part shifts the
    // pattern every 251 bytes; byte 256 is 1 where byte 0 is 0. A piece that was lost or moved on
    // the way is thus likely to show up in cmp.
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; i++)
        bytes[i] = char((i * 131 + i / 251) & 0xff);
    return bytes;
}

// True only when cmp exits with 0. Differing files and a file that is not there both give false.
bool sameUnderCmp(const std::string& a, const std::string& b) {
    return hvtest::RunProgram("/usr/bin/cmp", {a, b}).status == 0;
}

// Fetches two files that are allowed, one small and one large, and then asks for twelve paths that
// must give nothing. The accepted files are compared byte for byte, the others by the empty reply.
TEST_F(CoreSoftwareLive, AFileOfTheHomeComesWholeAndNothingElseLeaves) {
    hvtest::WriteFile(home_ + "/config/oem.cfg", "[GUI Startup]\nsplash=art/splash.bmp\nlinger=7\n");
    ASSERT_EQ(hvtest::RunProgram("/bin/mkdir", {"-p", home_ + "/config/vmachines/vm1"}).status, 0);
    hvtest::WriteFile(home_ + "/config/vmachines/vm1/security.cfg", "[Root]\nPassword=secret\n");
    hvtest::WriteFile(home_ + "/config/encryption.cfg", "[Client]\nKey String=secret\n");
    mkdir((home_ + "/art").c_str(), 0755);
    hvtest::WriteFile(home_ + "/art/splash.bmp", someBytes(300000));
    // One link is a file and one a directory, both leading out of the home. The names
    // "config/link.cfg" and "etclink/passwd" look harmless, so only resolving them tells where
    // they end.
    ASSERT_EQ(symlink("/etc/passwd", (home_ + "/config/link.cfg").c_str()), 0);
    ASSERT_EQ(symlink("/etc", (home_ + "/etclink").c_str()), 0);
    std::vector<hvtest::GuiScriptStep> steps;
    steps.push_back(step(CORE_PLG_GET_HALVOREN_FILE_MSG, textBody("config/oem.cfg"), "oem"));
    steps.back().seen = keepData(home_ + "/got-oem.cfg", "oem");
    steps.push_back(step(CORE_PLG_GET_HALVOREN_FILE_MSG, textBody("art/splash.bmp"), "splash"));
    steps.back().seen = keepData(home_ + "/got-splash.bmp", "splash");
    // The list mixes paths that climb or start at the root, unusual spellings of a file that is
    // allowed, settings that hold secrets, the two links, a directory, a name that does not exist
    // and an empty one.
    for (const char* refused :
         {"../x", "/etc/passwd", "config/../config/oem.cfg", "config//oem.cfg", "config/security.cfg",
          "config/vmachines/vm1/SECURITY.CFG", "config/encryption.cfg", "config/link.cfg", "etclink/passwd",
          "art", "config/nosuch.cfg", ""})
        steps.push_back(
            step(CORE_PLG_GET_HALVOREN_FILE_MSG, textBody(refused), std::string("refused ") + refused));
    // A boolean stands where the name should be. It gets the same empty reply as a refused path,
    // but leaves its own line in the trace, which is checked at the end.
    steps.push_back(step(
        CORE_PLG_GET_HALVOREN_FILE_MSG, [](void*) -> void* { return ObjBooleanNew(1); }, "munged"));
    steps.push_back(step(CORE_PLG_GET_OEM_CONFIG_MSG, nullptr, "config"));
    ASSERT_EQ(play("admin", hvtest::kAdminPassword, steps), 0) << hvtest::ReadFile(gNotes) << coreTrace();

    // 45 is the size of oem.cfg as written above: 14 bytes for the section line, 22 for the splash
    // line and 9 for the linger line.
    EXPECT_EQ(noted("oem "), (std::vector<std::string>{"oem 2155 data 45"}));
    EXPECT_TRUE(sameUnderCmp(home_ + "/got-oem.cfg", home_ + "/config/oem.cfg"));
    EXPECT_EQ(noted("splash "), (std::vector<std::string>{"splash 2155 data 300000"}));
    EXPECT_TRUE(sameUnderCmp(home_ + "/got-splash.bmp", home_ + "/art/splash.bmp"));
    std::vector<std::string> refused = noted("refused ");
    EXPECT_EQ(refused.size(), 12u);
    // The tag contains the path, so only the end is compared; " 2155 none" is 10 characters. A
    // refusal does not say why, and a file that is forbidden looks just like one that is absent.
    for (const std::string& line : refused)
        EXPECT_EQ(line.substr(line.size() - 10), " 2155 none") << line;
    EXPECT_EQ(noted("munged "), (std::vector<std::string>{"munged 2155 none"}));
    // The one entry in the list matches the single section of oem.cfg.
    EXPECT_EQ(noted("config "), (std::vector<std::string>{"config 2153 list 1"}));
    EXPECT_NE(coreTrace().find("Got munged file request"), std::string::npos);
}

/* splashNote - a seen callback noting the splash answer, its image kept in the file */
std::function<void(int32_t, void*, int64_t)> splashNote(const std::string& file) {
    return [file](int32_t type, void* body, int64_t) {
        auto* info = static_cast<CoreOemSplashInfoO*>(body);
        // An answer of another type is noted with its number and ends here, since none of the
        // fields below would be valid.
        if (!ObjCheckType(info, CORE_OEM_SPLASH_INFO_MAGIC)) {
            note("splash " + std::to_string(type) + " not splash info");
            return;
        }
        // The field has three states, each with its own word: no object at all, true and false.
        // The test expects all three.
        std::string loaded = info->loaded == nullptr                          ? "null"
                             : static_cast<ObjBooleanO*>(info->loaded)->value ? "true"
                                                                              : "false";
        auto* image = static_cast<ObjDataFieldO*>(info->image);
        if (ObjCheckType(image, OBJ_DATA_FIELD_MAGIC))
            hvtest::WriteFile(file, std::string(static_cast<const char*>(image->data), size_t(image->size)));
        // Whether an image came is judged by the pointer alone, so the note shows it apart from
        // the loaded field.
        note("splash " + std::to_string(type) + " loaded " + loaded + " file '" +
             text(ObjGetString(info->file)) + "' linger " + std::to_string(info->linger) +
             (image != nullptr ? " image" : " no image"));
    };
}

TEST_F(CoreSoftwareLive, TheStartUpAgentAnswersTheSplashOnceAsOemCfgSays) {
    mkdir((home_ + "/art").c_str(), 0755);
    hvtest::WriteFile(home_ + "/art/splash.bmp", someBytes(70000));
    const std::string got = home_ + "/got-splash.bmp";
    // Puts the given oem.cfg in place, or removes it when the text is empty, and then asks once on
    // interface 17. Each call is a session of its own, so the file is read as it stands at that
    // time.
    auto once = [&](const std::string& oem) {
        if (oem.empty())
            unlink((home_ + "/config/oem.cfg").c_str());
        else
            hvtest::WriteFile(home_ + "/config/oem.cfg", oem);
        hvtest::GuiScriptStep splash(CORE_PLG_GET_OEM_SPLASH_INFO_MSG, nullptr);
        splash.seen = splashNote(got);
        return play("", "", {splash}, 17);
    };
    ASSERT_EQ(once("[GUI Startup]\nsplash=art/splash.bmp\nlinger=9\n"), 0)
        << hvtest::ReadFile(gNotes) << coreTrace();
    // Compared right after the first case, the only one of the four that is expected to bring an
    // image.
    EXPECT_TRUE(sameUnderCmp(got, home_ + "/art/splash.bmp"));
    ASSERT_EQ(once("[GUI Startup]\nTitle=x\n"), 0) << hvtest::ReadFile(gNotes);
    ASSERT_EQ(once("[GUI Startup]\nsplash=art/gone.bmp\n"), 0) << hvtest::ReadFile(gNotes);
    ASSERT_EQ(once(""), 0) << hvtest::ReadFile(gNotes);
    // The four lines are four cases: a complete file; one that names no splash; one whose image is
    // gone, where the name is still told; and no oem.cfg at all. The linger time is 5 when no
    // image could be given and 0 without the file.
    EXPECT_EQ(noted("splash "),
              (std::vector<std::string>{"splash 2161 loaded true file 'art/splash.bmp' linger 9 image",
                                        "splash 2161 loaded null file '' linger 5 no image",
                                        "splash 2161 loaded null file 'art/gone.bmp' linger 5 no image",
                                        "splash 2161 loaded false file '' linger 0 no image"}));
    EXPECT_NE(coreTrace().find("Failed to open OEM file (No such file or directory)"), std::string::npos);
}

/* clusterPeerBody - as a server's core plug-in would, in a process joined to a machine: a
 * task to "Core Plugin" of the machine on interface 50, the channel opened back on its
 * handshake, the body sent as the package; notes "peer RESULT" of the answer, or "peer no
 * handshake" once the limit passed without one */
int clusterPeerBody(const std::string& machine, const std::function<void*()>& body, int seconds) {
    // One limit serves both waits, so the time spent waiting for the handshake is taken off the
    // time left for the answer.
    hv::ScopedObject<TimeTimeoutO> limit;
    TimeCreateAndSetTimeout(limit.out(), seconds, 0);
    ProcAddressO* service = nullptr;
    int32_t id = 0;
    // The exit codes tell where it went wrong: 50 the process did not join, 51 the task was not
    // given, 52 the channel was not opened. Whatever comes after that is told in the notes.
    if (!ProcCreateAddress(&service, machine.c_str(), "Core Plugin", 50) ||
        !ProcGiveServiceATaskWithID(&id, service, nullptr, nullptr, 0, nullptr))
        return 51;
    ObjRelease(&service);
    hv::ScopedObject<MsgMessageO> handshake;
    // The wait names no address, since there is no channel yet; the handshake is what tells whom
    // to talk to.
    if (MsgWaitMessageWithTimeout(handshake.out(), nullptr,
                                  CORE_PLG_INSTALL_CLUSTER_SOFTWARE_PLUGIN_HANDSHAKE_MSG, limit.p) != 1 ||
        handshake.p == nullptr) {
        // Ends with 0 because being left without a handshake is a proper outcome, the one expected
        // of a machine that is not a server of the client. The test reads it from the note.
        note("peer no handshake");
        return 0;
    }
    hv::ScopedObject<MsgAddressO> plugin, channel;
    hv::ScopedObject<ObjBooleanO> yes(ObjBooleanNew(1));
    // The channel is opened to the sender of the handshake, so the package goes to the hvcoreplg
    // that was started for this very task.
    if (!MsgGetSender(plugin.out(), handshake.p) ||
        !MsgChannelOpenInternal(channel.out(), plugin.p, yes.p, nullptr, 1, 1, 1) || channel.p == nullptr)
        return 52;
    hv::ScopedObject<void> package(body());
    MsgSendObject(channel.p, CORE_PLG_INSTALL_CLUSTER_SOFTWARE_PLUGIN_REQUEST_MSG, package.p);
    hv::ScopedObject<MsgMessageO> answer;
    // The answer must come on the channel, within the limit, and be of the result type. Anything
    // else is noted as no answer and still goes on to close the channel.
    if (MsgWaitMessageWithTimeout(answer.out(), channel.p, CORE_PLG_INSTALL_CLUSTER_SOFTWARE_PLUGIN_REPLY_MSG,
                                  limit.p) == 1 &&
        ObjCheckType(answer.p->body, CLUSTER_INSTALL_RESULT_MAGIC)) {
        auto* result = static_cast<ClusterInstallResultO*>(answer.p->body);
        note(std::string("peer ") + (result->installed ? "true" : "false") + " '" + text(result->text) +
             "' " + text(result->machine));
    } else {
        note("peer no answer");
    }
    // take() hands the channel over from its scoped holder to MsgChannelClose; otherwise the
    // holder would release it a second time on return.
    MsgAddressO* held = channel.take();
    MsgChannelClose(&held);
    return 0;
}

/* clusterPeer - clusterPeerBody in a child joined to the test machine */
int clusterPeer(std::function<void*()> body) {
    // The work is in a function of its own so that its scoped objects are released when it
    // returns, before ProcCleanup takes the process out of the machine.
    return hvtest::StartChild([body] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Cluster peer", PROC_TAG_END))
            return 50;
        // The 60 seconds stay below the 90 that the tests wait for the child, so a silent plug-in
        // ends in a note and not in a timeout of the child.
        int status = clusterPeerBody(kServer, body, 60);
        ProcCleanup(0);
        return status;
    });
}

// Builds the extended form of the module, a DistributionModuleExO, which is what the cluster
// interface is sent here, and not the plain module with a cookie that the GUI steps use.
void* mailAgent() {
    DistributionModuleExO* module = nullptr;
    hvpack::BuildEx(testPackage("Mail Agent", "TM", true), &module);
    return module;
}

// Sends a real package and then a string in its place. The damaged one must be answered on the
// same channel with a reason, not met with silence.
TEST_F(CoreSoftwareLive, AServersPluginHandsAPackageOnTheClusterInterfaceAndADamagedOneIsTold) {
    int good = clusterPeer(mailAgent);
    // The first peer is waited for before the second starts, which fixes the order of the two
    // notes.
    ASSERT_EQ(hvtest::WaitExit(good, 90s), 0) << coreTrace();
    int damaged = clusterPeer([] { return static_cast<void*>(ObjStringNew("not a package")); });
    ASSERT_EQ(hvtest::WaitExit(damaged, 90s), 0) << coreTrace();
    // "installed" and its text come from the plug-in, and the last word is the machine that did
    // the work. The slash stands for a newline replaced by note.
    EXPECT_EQ(noted("peer "),
              (std::vector<std::string>{"peer true 'Installed Software Successfully/Mail Agent' s1",
                                        "peer false 'Received corrupt package' s1"}))
        << coreTrace();
    EXPECT_TRUE(exists("lib/TM/data.txt"));
    EXPECT_NE(coreTrace().find("PROC_INTERFACE_CLUSTER_INSTALL"), std::string::npos);
}

/* A package installs whatever it holds: a task on interface 50 from a machine that is not one
 * of the client's servers gets no handshake; once the client names it a server, it does. */
TEST(CoreSoftwareLab, OnlyOneOfTheClientsServersMayHandItAPackage) {
    // Two machines on a small network: c1 is the client with the core plug-in, and x1 is the
    // machine that tries to hand it a package. The same peer runs twice, and only c1's list of
    // servers changes between the runs.
    nettest::NetLab lab(2);
    ASSERT_TRUE(lab.Ok()) << lab.Error();
    nettest::NetMachineOptions clientOptions("c1");
    clientOptions.server = false;
    clientOptions.programs = hvtest::ProgramStanza("Core Plugin", hvtest::BuiltProgram("hvcoreplg"));
    nettest::NetMachine c1(lab, 1, clientOptions);
    nettest::NetMachine x1(lab, 0, nettest::NetMachineOptions("x1"));
    ASSERT_TRUE(c1.Ok() && x1.Ok());
    /* no cookies are exchanged in the lab: security off lets c1's process manager take x1's task */
    for (nettest::NetMachine* m : {&c1, &x1})
        hvtest::WriteFile(m->File("config/security.cfg"), "[Security]\nDisabled=true\n");
    ASSERT_TRUE(c1.Start());
    ASSERT_TRUE(x1.Start());
    // No fixture sets the path here, so it is done before the first peer starts. The file lies in
    // the lab's directory and is created empty.
    gNotes = lab.Dir() + "/notes";
    hvtest::WriteFile(gNotes, "");
    // Each call starts a new process on x1, which first waits up to 60 seconds to reach c1. The
    // limit of the exchange is only 15 seconds, because the refused run has to sit it out to the
    // end.
    auto peer = [&] {
        return x1.Spawn([] {
            if (nettest::JoinAndReach("Cluster peer", "c1", std::chrono::seconds(60)) != 0)
                return 30;
            return clusterPeerBody("c1", mailAgent, 15);
        });
    };
    auto coreTrace = [&] { return hvtest::TraceTextIn(c1.Home(), "hvcoreplg"); };
    int refused = peer();
    // Waits for the refusal in c1's trace, which proves that the task did arrive and was turned
    // down. A missing handshake alone could also come from a network that was not ready.
    ASSERT_TRUE(hvtest::WaitFor(
        [&] { return coreTrace().find("Cluster install task from 'x1', not one of") != std::string::npos; },
        90s))
        << coreTrace();
    ASSERT_EQ(hvtest::WaitExit(refused, 90s), 0);
    // Checked while c1 still has no servers named, so a file found later can only come from the
    // second run.
    EXPECT_FALSE((access(c1.File("lib/TM/data.txt").c_str(), F_OK) == 0));
    // Names x1 as a server of c1. Neither machine is restarted, so the next task has to go by the
    // file as it is now.
    hvtest::WriteFile(c1.File("config/servers.cfg"), "[ostrale servers]\nall servers=x1\n");
    ASSERT_EQ(hvtest::WaitExit(peer(), 120s), 0) << coreTrace();
    // The two notes in this order are the whole point: the same machine and package, without and
    // then with the entry in servers.cfg.
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "peer "),
              (std::vector<std::string>{"peer no handshake",
                                        "peer true 'Installed Software Successfully/Mail Agent' c1"}))
        << coreTrace();
    EXPECT_TRUE((access(c1.File("lib/TM/data.txt").c_str(), F_OK) == 0));
}

} // namespace
