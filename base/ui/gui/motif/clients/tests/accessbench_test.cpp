/* The user access control screens in the GUI on the bench, logged on to its real auditor as
   the admin: u on the main window shows "Halvoren Access Control" with Add User sensitive for
   an account holding USER_ADMIN, each u while all are shown makes one more up to five, a sixth
   says "Too many User Access screens open", and after the window manager closed one the next
   u shows that one again; log off closes them all. n and F8 show the global notification
   screens of the server's profile the same way, up to four. With the users view's methods in
   the server's plug-in table, the screen's tree holds the auditor's users, a double press on one
   opens its "Halvoren User Properties", and a privilege granted there and saved is what a
   command-line session of the auditor then reads among the user's privileges, while a save the
   auditor refuses shows its own words and no "Saved User". The remote configurator, opened as
   the client management screen opens it, shows the Core Plugin's page of the machine, Apply
   has the value written into its file and stays, OK closes, and a second opening meanwhile
   makes none. */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "checkkit.h"
#include "cli/clisession.h"
#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgchannel.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
/* after the wrappers, whose kinds it reads */
#include "avptest.h"
#include "core/procbase.h"
#include "core/msgsend.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "guibench.h"
#include "guibenchsteps.h"
#include "hv/scoped.h"
#include "hvpacker.h"
#include "messages/msgaud.h"
#include "messages/msgaudadmin.h"
#include "messages/msgtypes.h"

namespace {

const char kAdminPassword[] = "abcd";
const char kPass[] = ".LGN_logonShell.LGN_logonShellForm.LGN_passTxtField";
const char kUser[] = ".LGN_logonShell.LGN_logonShellForm.LGN_userTxtField";
const char kLogonLabel[] = ".form.MN_botForm.MN_logonNameFrame.MN_logonNameLabel";

const bool gSeedAdmin = hvtest::SeedAdminAtStart("HVTEST_GUIACCESS_SEED");

/* a screen's window and its server's answers, under load */
constexpr std::chrono::seconds kSlow{30};

using hvtest::Xdo;

/* Windows - the ids of the visible windows of a title */
std::vector<std::string> Windows(hvtest::GuiBench& bench, const std::string& title) {
    std::istringstream in(bench.x().Tool("xdotool", {"search", "--onlyvisible", "--name", title}).out);
    std::vector<std::string> ids;
    for (std::string id; std::getline(in, id);)
        if (!id.empty())
            ids.push_back(id);
    return ids;
}

bool ClickOn(hvtest::GuiBench& bench, const char* path) {
    return hvtest::ClickWidget(bench, path);
}

/* LogOnAsAdmin - the start-up's logon dialog answered with the admin's account */
bool LogOnAsAdmin(hvtest::GuiBench& bench) {
    if (!hvtest::WaitFor([&] { return !Windows(bench, "^Halvoren Logon$").empty(); },
                         std::chrono::seconds(30)))
        return false;
    if (!ClickOn(bench, kUser) || !Xdo(bench, {"key", "End"}) ||
        !Xdo(bench, {"key", "--repeat", "20", "BackSpace"}) ||
        !Xdo(bench, {"type", "--delay", "30", "admin"}) || !ClickOn(bench, kPass) ||
        !Xdo(bench, {"type", "--delay", "30", kAdminPassword}) || !Xdo(bench, {"key", "Return"}))
        return false;
    /* The label shows before the server's plug-in table is checked; the main window takes keys
       only once that is done and it is unbusied. */
    return hvtest::WaitFor([&] { return bench.Has(bench.Take(), kLogonLabel, "label=Logon : admin"); }) &&
           hvtest::MainWindowUnbusied(bench);
}

/* Labelled - the path of a widget of the dump ending so that shows a label, "" when none */
std::string Labelled(const hvtest::GuiDump& dump, const std::string& tail, const std::string& label) {
    for (const auto& [path, fields] : dump)
        if (path.size() >= tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0)
            for (const std::string& f : fields)
                if (f == "label=" + label)
                    return path;
    return "";
}

/* Sensitive - the sensitive field of the first widget whose path ends so, "" when none */
std::string Sensitive(const hvtest::GuiDump& dump, const std::string& tail) {
    for (const auto& [path, fields] : dump)
        if (path.size() >= tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0 &&
            fields.size() > 4)
            return fields[4];
    return "";
}

/* GuiTrace - the GUI's trace, then what the sanitizers said on its output */
std::string GuiTrace(hvtest::GuiBench& bench) {
    std::string said;
    for (const std::string& line : bench.Foreman(""))
        if (line.find("runtime error") != std::string::npos || line.find("Sanitizer") != std::string::npos)
            said += line + "\n";
    return hvtest::TraceTextIn(bench.machine().home.path(), "hvguidisplay") + said;
}

constexpr int32_t kUsersView = 1000028; /* the access control screen's tree */
constexpr int32_t kUserNode = 1051001;  /* a user as the auditor's users view gives it */
constexpr int32_t kOwnUserProperties = 31;
constexpr int32_t kPitVersion = 1700000001;

/* SeedUsersView - the server's plug-in table as an install leaves it in HOME/pit: the users
   view's default lists the users through the auditor; on a user the GUI's own user properties
   action is the default and a method. Written in a child with HVHOME set. */
bool SeedUsersView(const std::string& home) {
    int pid = hvtest::StartChild([home] {
        setenv("HVHOME", home.c_str(), 1);
        if (!ContextInitialize())
            return 2;
        hvpack::Package package;
        package.plugins = {hvpack::Plugin(100, "Users")};
        package.rules = {{kUsersView, 1, "Default", "Auditor", 1},
                         {kUsersView, kUserNode, "Default", "GUI", kOwnUserProperties},
                         {kUsersView, kUserNode, "User Properties", "GUI", kOwnUserProperties}};
        hv::ScopedObject<PitIconsAndMethodsO> table;
        hv::ScopedObject<ListO> plugins;
        if (!hvpack::BuildTable(package, table.out(), plugins.out()))
            return 3;
        table.p->version = kPitVersion;
        const std::string pit = home + "/pit";
        mkdir(pit.c_str(), 0755);
        if (!ObjSerializeToFile(plugins.p, (pit + "/InstalledPlugins").c_str()) ||
            !ObjSerializeToFile(table.p, (pit + "/IconsAndMethods").c_str()))
            return 4;
        hvtest::WriteFile(pit + "/version", std::to_string(kPitVersion) + "\n");
        return 0;
    });
    return hvtest::WaitExit(pid, std::chrono::seconds(60)) == 0;
}

/* Await - the next message of the type on the channel, or null after 30 seconds */
MsgMessageO* Await(MsgAddressO* channel, int32_t type) {
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 30, 0);
    MsgMessageO* m = nullptr;
    MsgWaitMessageWithTimeout(&m, channel, type, limit);
    ObjRelease(&limit);
    return m;
}

/* SessionPrivileges - the privileges of a user as a command-line session of the auditor (type
   1, through the server's command-line proxy) reads them as the admin: "NAME" for each granted
   one, "NAME=description" for each of the catalogue; {"failed N"} when the probe failed. */
std::vector<std::string> SessionPrivileges(const std::string& home, int32_t uid) {
    const std::string notes = home + "/session.notes";
    hvtest::WriteFile(notes, "");
    int pid = hvtest::StartChild([&] {
        setenv(CLI_ACCOUNT_VARIABLE, "admin", 1);
        setenv(CLI_PASSWORD_VARIABLE, kAdminPassword, 1);
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Privileges probe", PROC_TAG_END))
            return 90;
        MsgAddressO* channel = nullptr;
        char* error = nullptr;
        if (CliInitSession(&channel, &error, SysLocalMachineName(), eCliSessionAuditor) != 1)
            return 91;
        int result = 92;
        MsgSendObject(channel, AUD_GET_PRIVILEGES_REQUEST_MSG, nullptr);
        if (MsgMessageO* m = Await(channel, AUD_GET_PRIVILEGES_RESPONSE_MSG)) {
            auto* r = static_cast<AudGetPrivilegesResponseO*>(m->body);
            auto* list = r != nullptr ? static_cast<ListO*>(r->privileges) : nullptr;
            for (ListNodeO* n = list != nullptr ? list->first : nullptr; n != nullptr; n = n->next)
                if (ObjCheckType(n->item, AUD_PRIVILEGE_SPEC_MAGIC)) {
                    auto* spec = static_cast<AudPrivilegeSpecO*>(n->item);
                    hvtest::AppendLine(notes, std::string("known ") + spec->name + "=" +
                                                  (spec->description != nullptr ? spec->description : ""));
                }
            ObjRelease(&m);
        }
        AudUidRequestO* ask = nullptr;
        ObjCreate(&ask, AudUidRequestO, AUD_GET_USER_PRIVILEGES_REQUEST_MAGIC,
                  AUD_GET_USER_PRIVILEGES_REQUEST_FORMAT, MemGetDefaultPoolId());
        ask->uid = uid;
        MsgSendObject(channel, AUD_GET_USER_PRIVILEGES_REQUEST_MSG, ask);
        ObjRelease(&ask);
        if (MsgMessageO* m = Await(channel, AUD_GET_USER_PRIVILEGES_RESPONSE_MSG)) {
            auto* r = static_cast<AudAdminGetResponseO*>(m->body);
            if (r != nullptr && r->success && ObjCheckType(r->object, AUD_USER_PRIVILEGES_MAGIC)) {
                auto* list = static_cast<ListO*>(static_cast<AudUserPrivilegesO*>(r->object)->privileges);
                for (ListNodeO* n = list != nullptr ? list->first : nullptr; n != nullptr; n = n->next)
                    if (ObjCheckType(n->item, AUD_PRIVILEGE_SPEC_MAGIC))
                        hvtest::AppendLine(notes, std::string("granted ") +
                                                      static_cast<AudPrivilegeSpecO*>(n->item)->name);
                result = 0;
            }
            ObjRelease(&m);
        }
        MsgChannelClose(&channel);
        ProcCleanup(0);
        return result;
    });
    int status = hvtest::WaitExit(pid, std::chrono::seconds(90));
    if (status != 0)
        return {"failed " + std::to_string(status)};
    std::vector<std::string> out;
    for (const std::string& line : hvtest::LinesStartingWith(notes, "granted "))
        out.push_back(line.substr(8));
    for (const std::string& line : hvtest::LinesStartingWith(notes, "known "))
        out.push_back(line.substr(6));
    return out;
}

/* Field - the value of a "name=" field of the first widget whose path ends so, "" when none */
std::string Field(const hvtest::GuiDump& dump, const std::string& tail, const std::string& name) {
    for (const auto& [path, fields] : dump)
        if (path.size() >= tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0)
            for (const std::string& f : fields)
                if (f.rfind(name + "=", 0) == 0)
                    return f.substr(name.size() + 1);
    return "";
}

/* Shown - the fields of the first viewable widget whose path ends so, empty when none */
std::vector<std::string> Shown(const hvtest::GuiDump& dump, const std::string& tail) {
    for (const auto& [path, fields] : dump)
        if (path.size() >= tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0 &&
            fields[3] == "viewable")
            return fields;
    return {};
}

bool ClickAt(hvtest::GuiBench& bench, int x, int y, int count = 1) {
    return Xdo(bench, {"mousemove", "0", "0"}) &&
           Xdo(bench, {"mousemove", "--sync", std::to_string(x), std::to_string(y)}) &&
           Xdo(bench, {"click", "--repeat", std::to_string(count), "--delay", "80", "1"});
}

/* ClickShown - a click in the middle of a viewable widget whose path ends so */
bool ClickShown(hvtest::GuiBench& bench, const std::string& tail) {
    std::vector<std::string> w = Shown(bench.Take(), tail);
    return !w.empty() &&
           ClickAt(bench, std::stoi(w[5]) + std::stoi(w[7]) / 2, std::stoi(w[6]) + std::stoi(w[8]) / 2);
}

/* TreeNames - the top nodes of the users tree, in their order */
std::vector<std::string> TreeNames(const hvtest::GuiDump& dump) {
    std::vector<std::string> names;
    std::smatch m;
    for (const std::string& f : Shown(dump, ".ACTU_userDa"))
        if (std::regex_match(f, m, std::regex("node=/([^/]*)/tick=.*")))
            names.push_back(m[1]);
    return names;
}

/* DoublePressUser - a double press on a shown top node's name (row height from the holder) */
bool DoublePressUser(hvtest::GuiBench& bench, const std::string& name) {
    hvtest::GuiDump dump = bench.Take();
    std::vector<std::string> area = Shown(dump, ".ACTU_userDa");
    std::vector<std::string> names = TreeNames(dump);
    std::smatch m;
    int rowHeight = 0, top = 0;
    for (const std::string& f : area)
        if (std::regex_match(f, m, std::regex("tree_row=(\\d+),(\\d+)"))) {
            rowHeight = std::stoi(m[1]);
            top = std::stoi(m[2]);
        }
    auto at = std::find(names.begin(), names.end(), name);
    if (area.empty() || rowHeight == 0 || at == names.end())
        return false;
    int row = static_cast<int>(at - names.begin());
    return ClickAt(bench, std::stoi(area[5]) + 50, std::stoi(area[6]) + row * rowHeight + rowHeight / 2 - top,
                   2);
}

/* Rows - a list's rows as the dump shows them */
std::vector<std::string> Rows(const hvtest::GuiDump& dump, const std::string& tail) {
    std::string items = Field(dump, tail, "items");
    std::vector<std::string> texts;
    if (items.empty())
        return texts;
    for (size_t from = 0;;) {
        size_t to = items.find("\\n", from);
        texts.push_back(items.substr(from, to == std::string::npos ? std::string::npos : to - from));
        if (to == std::string::npos)
            return texts;
        from = to + 2;
    }
}

/* ClickRow - a click on the row of a viewable list that shows the text */
bool ClickRow(hvtest::GuiBench& bench, const std::string& tail, const std::string& text) {
    hvtest::GuiDump dump = bench.Take();
    std::vector<std::string> list = Shown(dump, tail), texts = Rows(dump, tail);
    auto at = std::find(texts.begin(), texts.end(), text);
    std::smatch m;
    const std::string rows = Field(dump, tail, "rows");
    const std::regex bounds("(^|;)" + std::to_string(at - texts.begin() + 1) +
                            ":(-?\\d+),(-?\\d+),(\\d+),(\\d+)");
    if (list.empty() || at == texts.end() || !std::regex_search(rows, m, bounds))
        return false;
    return ClickAt(bench, std::stoi(list[5]) + std::stoi(m[2]) + std::stoi(m[4]) / 2,
                   std::stoi(list[6]) + std::stoi(m[3]) + std::stoi(m[5]) / 2);
}
} // namespace

TEST(AccessControl, TheUKeyShowsUpToFiveScreensAndTheSixthIsRefusedUntilOneIsClosed) {
    hvtest::GuiBenchOptions options;
    options.servers = {"testhost"};
    hvtest::GuiBench bench(options);
    ASSERT_TRUE(avptest::SeedHome(bench.machine().home.path(), "HVTEST_GUIACCESS_SEED", kAdminPassword));
    ASSERT_TRUE(bench.Start());
    ASSERT_TRUE(LogOnAsAdmin(bench)) << GuiTrace(bench);
    std::string main = bench.Take()[""][9];
    const std::string title = "^Halvoren Access Control$";

    ASSERT_TRUE(Xdo(bench, {"key", "--window", main, "u"}));
    ASSERT_TRUE(hvtest::WaitFor([&] { return Windows(bench, title).size() == 1; })) << GuiTrace(bench);
    /* The admin holds USER_ADMIN: the auditor's answer leaves Add User sensitive. */
    EXPECT_TRUE(hvtest::WaitFor([&] { return GuiTrace(bench).find("USER_ADMIN") != std::string::npos; }))
        << GuiTrace(bench);
    EXPECT_EQ(Sensitive(bench.Take(), ".ACTU_usersTab.ACTU_addUserButton"), "1");
    bench.x().Screenshot("guiaccess-first");

    for (size_t shown = 2; shown <= 5; shown++) {
        ASSERT_TRUE(Xdo(bench, {"key", "--window", main, "u"}));
        ASSERT_TRUE(hvtest::WaitFor([&] { return Windows(bench, title).size() == shown; })) << shown;
    }
    ASSERT_TRUE(Xdo(bench, {"key", "--window", main, "u"}));
    std::string box;
    EXPECT_TRUE(hvtest::WaitFor([&] {
        box = Labelled(bench.Take(), "Box", "Too many User Access screens open");
        return !box.empty();
    })) << GuiTrace(bench);
    EXPECT_EQ(Windows(bench, title).size(), 5u);
    bench.x().Screenshot("guiaccess-too-many");
    ASSERT_TRUE(ClickOn(bench, (box + ".OK").c_str())) << box;
    ASSERT_TRUE(hvtest::WaitFor([&] {
        return Labelled(bench.Take(), "Box", "Too many User Access screens open").empty() ||
               bench.Take()[box][3] != "viewable";
    }));

    /* The box's OK gives the keys back; the window manager's close takes one screen down, and
       the next u brings that one back, making none. */
    std::vector<std::string> five = Windows(bench, title);
    ASSERT_EQ(five.size(), 5u);
    /* (Sent again while it shows: a close of a shown screen is idempotent once it is down.) */
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return bench.x().WmClose(five[2]) && Windows(bench, title).size() == 4; }));

    ASSERT_TRUE(Xdo(bench, {"key", "--window", main, "u"}));
    ASSERT_TRUE(hvtest::WaitFor([&] { return Windows(bench, title).size() == 5; }));
    std::vector<std::string> again = Windows(bench, title);
    EXPECT_EQ(std::set<std::string>(again.begin(), again.end()),
              std::set<std::string>(five.begin(), five.end()))
        << "another window was made instead";

    /* Log off closes them all with the main window's dialog asking again. */
    ASSERT_EQ(kill(bench.guiPid(), SIGUSR2), 0);
    EXPECT_TRUE(hvtest::WaitFor([&] { return Windows(bench, title).empty(); })) << GuiTrace(bench);
    EXPECT_TRUE(hvtest::WaitFor([&] { return !Windows(bench, "^Halvoren Logon$").empty(); }));
}

TEST(GlobalNotification, NAndF8ShowUpToFourScreensOfTheServersProfileAndAFifthIsRefused) {
    hvtest::GuiBenchOptions options;
    options.servers = {"testhost"};
    hvtest::GuiBench bench(options);
    ASSERT_TRUE(avptest::SeedHome(bench.machine().home.path(), "HVTEST_GUIACCESS_SEED", kAdminPassword));
    ASSERT_TRUE(bench.Start());
    ASSERT_TRUE(LogOnAsAdmin(bench)) << GuiTrace(bench);
    std::string main = bench.Take()[""][9];
    const std::string title = "^Global notification$";

    /* The first screen asks the server's auditor for its global profile: a new server has none. */
    ASSERT_TRUE(Xdo(bench, {"key", "--window", main, "n"}));
    ASSERT_TRUE(hvtest::WaitFor([&] { return Windows(bench, title).size() == 1; }, kSlow)) << GuiTrace(bench);
    EXPECT_TRUE(hvtest::WaitFor([&] {
        return GuiTrace(bench).find("notification list contains 0 entries") != std::string::npos;
    }, kSlow)) << GuiTrace(bench);
    bench.x().Screenshot("guiglobalnotif-first");

    const char* keys[] = {"F8", "n", "F8"};
    for (size_t shown = 2; shown <= 4; shown++) {
        ASSERT_TRUE(Xdo(bench, {"key", "--window", main, keys[shown - 2]}));
        ASSERT_TRUE(hvtest::WaitFor([&] { return Windows(bench, title).size() == shown; }, kSlow)) << shown;
    }
    ASSERT_TRUE(Xdo(bench, {"key", "--window", main, "F8"}));
    std::string box;
    EXPECT_TRUE(hvtest::WaitFor([&] {
        box = Labelled(bench.Take(), "", "Too many Global Notifications screens open");
        return !box.empty();
    }, kSlow)) << GuiTrace(bench);
    EXPECT_EQ(Windows(bench, title).size(), 4u);
    ASSERT_TRUE(ClickOn(bench, (box + ".OK").c_str())) << box;
    /* (The box is modal: the main window takes keys again once it is down.) */
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            hvtest::GuiDump dump = bench.Take();
            return dump.count(box) == 0 || dump[box].size() < 4 || dump[box][3] != "viewable";
        },
        kSlow))
        << box;

    /* A closed screen is hidden, not destroyed: the next n shows that one again. */
    std::vector<std::string> four = Windows(bench, title);
    ASSERT_EQ(four.size(), 4u);
    ASSERT_TRUE(hvtest::WaitFor(
        [&] { return bench.x().WmClose(four[1]) && Windows(bench, title).size() == 3; }, kSlow));
    ASSERT_TRUE(Xdo(bench, {"key", "--window", main, "n"}));
    ASSERT_TRUE(hvtest::WaitFor([&] { return Windows(bench, title).size() == 4; }, kSlow));
    std::vector<std::string> again = Windows(bench, title);
    EXPECT_EQ(std::set<std::string>(again.begin(), again.end()),
              std::set<std::string>(four.begin(), four.end()))
        << "another window was made instead";

    /* Log off closes them with the others. */
    ASSERT_EQ(kill(bench.guiPid(), SIGUSR2), 0);
    EXPECT_TRUE(hvtest::WaitFor([&] { return Windows(bench, title).empty(); }, kSlow)) << GuiTrace(bench);
}

/* The bench of the users tree: the users view's table, the privilege catalogue, the media
   manager whose groups the auditor relays and the command-line proxy; logged on as the admin
   with the access control screen showing the auditor's users */
class UsersTree : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::GuiBenchOptions options;
        options.servers = {"testhost"};
        options.cliProxy = true;
        options.mediaManager = true;
        /* the privilege catalogue a server is installed with */
        options.files["config/privileges.cfg"] =
            hvtest::ReadFile(std::string(HV_SOURCE_DIR) + "/config/privileges.cfg");
        bench = std::make_unique<hvtest::GuiBench>(options);
        home = bench->machine().home.path();
        ASSERT_TRUE(avptest::SeedHome(home, "HVTEST_GUIACCESS_SEED", kAdminPassword));
        ASSERT_TRUE(SeedUsersView(home));
        ASSERT_TRUE(bench->Start());
        ASSERT_TRUE(LogOnAsAdmin(*bench)) << GuiTrace(*bench);

        /* The screen's users are the auditor's: its users view through the table's default. */
        std::string main = bench->Take()[""][9];
        ASSERT_TRUE(Xdo(*bench, {"key", "--window", main, "u"}));
        ASSERT_TRUE(
            hvtest::WaitFor([&] { return Windows(*bench, "^Halvoren Access Control$").size() == 1; }));
        std::vector<std::string> users;
        ASSERT_TRUE(hvtest::WaitFor([&] {
            users = TreeNames(bench->Take());
            std::sort(users.begin(), users.end());
            return users == std::vector<std::string>{"admin", "default"};
        })) << GuiTrace(*bench);
    }

    /* OpenUser - the GUI's own action 31, the default on a user: its properties open, loaded,
       on their Privileges page */
    void OpenUser(const std::string& account) {
        ASSERT_TRUE(DoublePressUser(*bench, account));
        ASSERT_TRUE(hvtest::WaitFor([&] {
            return Windows(*bench, "^Halvoren User Properties$").size() == 1;
        })) << GuiTrace(*bench);
        EXPECT_TRUE(
            hvtest::WaitFor([&] { return Field(bench->Take(), ".UPTU_idAccountText", "value") == account; }));
        const std::string tab = ".UP_tabForm.tabBar.tab3";
        ASSERT_TRUE(hvtest::WaitFor([&] { return Sensitive(bench->Take(), tab) == "1"; }))
            << GuiTrace(*bench);
        ASSERT_TRUE(ClickShown(*bench, tab));
        ASSERT_TRUE(hvtest::WaitFor([&] { return !Rows(bench->Take(), ".privsDeniedList").empty(); }))
            << GuiTrace(*bench);
    }

    /* Move - a row chosen in one privilege list and moved by its arrow to the other */
    void Move(const std::string& from, const std::string& arrow, const std::string& to,
              const std::string& row) {
        ASSERT_TRUE(ClickRow(*bench, from, row)) << row;
        ASSERT_TRUE(hvtest::WaitFor([&] { return !Field(bench->Take(), from, "selected").empty(); }));
        ASSERT_TRUE(ClickShown(*bench, arrow));
        ASSERT_TRUE(hvtest::WaitFor([&] {
            std::vector<std::string> rows = Rows(bench->Take(), to);
            return std::find(rows.begin(), rows.end(), row) != rows.end();
        }));
    }

    std::unique_ptr<hvtest::GuiBench> bench;
    std::string home;
};

TEST_F(UsersTree, AUsersPropertiesFromTheTreeSaveAPrivilegeThatASessionReadsBack) {
    bench->x().Screenshot("guiaccess-users");
    const std::vector<std::string> before = SessionPrivileges(home, 0);
    ASSERT_TRUE(before.empty() || before[0].rfind("failed ", 0) != 0) << before[0];
    ASSERT_NO_FATAL_FAILURE(OpenUser("default"));

    /* A privilege the user lacks is granted on the Privileges page and saved. */
    const std::string granting = Rows(bench->Take(), ".privsDeniedList").front();
    std::string name;
    for (const std::string& line : before)
        if (line.size() > granting.size() &&
            line.compare(line.size() - granting.size() - 1, std::string::npos, "=" + granting) == 0)
            name = line.substr(0, line.size() - granting.size() - 1);
    ASSERT_FALSE(name.empty()) << granting;
    ASSERT_EQ(std::count(before.begin(), before.end(), name), 0) << name << " is granted already";
    ASSERT_NO_FATAL_FAILURE(
        Move(".privsDeniedList", ".UPTP_privAddPrivButton", ".privsGrantedList", granting));
    ASSERT_TRUE(ClickShown(*bench, ".UP_toolSaveButton"));
    EXPECT_TRUE(hvtest::WaitFor([&] { return !Labelled(bench->Take(), "", "Saved User").empty(); }))
        << GuiTrace(*bench);
    bench->x().Screenshot("guiuserprops-saved");

    /* A command-line session of the auditor reads it among the user's privileges. */
    const std::vector<std::string> after = SessionPrivileges(home, 0);
    EXPECT_EQ(std::count(after.begin(), after.end(), name), 1) << name;
}

TEST_F(UsersTree, TheAuditorsRefusalOfASaveReachesTheScreenInItsOwnWords) {
    /* The screen lets the admin's own USER_ADMIN be taken away; the auditor does not. */
    ASSERT_NO_FATAL_FAILURE(OpenUser("admin"));
    ASSERT_NO_FATAL_FAILURE(Move(".privsGrantedList", ".UPTP_privRemovePrivButton", ".privsDeniedList",
                                 "Administer user accounts"));
    ASSERT_TRUE(ClickShown(*bench, ".UP_toolSaveButton"));
    EXPECT_TRUE(hvtest::WaitFor([&] {
        return !Labelled(bench->Take(), "", "Can not remove these privileges from the admin user").empty();
    })) << GuiTrace(*bench);
    bench->x().Screenshot("guiuserprops-refused");
    EXPECT_TRUE(Labelled(bench->Take(), "", "Saved User").empty());
    const std::vector<std::string> after = SessionPrivileges(home, 1);
    EXPECT_EQ(std::count(after.begin(), after.end(), "USER_ADMIN"), 1);
}

/* InConfigurator - the path of a viewable widget of the remote configurator's window whose path
   ends so and that shows the field, "" when none */
static std::string InConfigurator(const hvtest::GuiDump& dump, const std::string& tail,
                                  const std::string& field = "") {
    for (const auto& [path, fields] : dump)
        if (path.find(".WS_winShell") != std::string::npos && fields[3] == "viewable" &&
            path.size() >= tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0 &&
            (field.empty() || std::find(fields.begin(), fields.end(), field) != fields.end()))
            return path;
    return "";
}

TEST(RemoteConfigurator, TheCorePluginsPageIsAppliedStayingOpenOkClosesItAndASecondOpeningMakesNone) {
    hvtest::GuiBenchOptions options;
    hvtest::SavedAdminLogon(options, kAdminPassword, "");
    options.program = {hvtest::BuiltProgram("hvguiadmincheck"), "remotecfg", "testhost", "testhost"};
    /* a configuration page of the machine, as the Core Plugin builds its pages from them */
    options.files["config/tuning.cfg"] =
        "[Configurator]\nPage Name=Tuning\n\n[Options:Buffer Size]\nType=String\n"
        "Label=Buffer Size\nValue=64\n\n[Other]\nKeep=yes\n\n";
    hvtest::GuiBench bench(options);
    const std::string home = bench.machine().home.path();
    ASSERT_TRUE(avptest::SeedHome(home, "HVTEST_GUIACCESS_SEED", kAdminPassword));
    ASSERT_TRUE(bench.Start());
    ASSERT_TRUE(hvtest::WaitFor([&] { return !bench.Foreman("opened").empty(); }, std::chrono::seconds(60)))
        << hvtest::TraceTextIn(home, "hvguiadmincheck");
    std::string box;
    ASSERT_TRUE(hvtest::WaitFor([&] {
        return !(box = InConfigurator(bench.Take(), "", "value=64")).empty();
    })) << hvtest::TraceTextIn(home, "hvguiadmincheck");
    EXPECT_TRUE(hvtest::WaitFor([&] { return Windows(bench, "^Remote configurator$").size() == 1; }));
    bench.x().Screenshot("guiremotecfg-pages");

    /* A second client while one is open opens nothing. */
    ASSERT_EQ(kill(bench.guiPid(), SIGUSR2), 0);
    EXPECT_TRUE(hvtest::WaitFor([&] { return !bench.Foreman("refused").empty(); }));
    EXPECT_EQ(Windows(bench, "^Remote configurator$").size(), 1u);

    /* The value typed in is written into the machine's file by the Core Plugin on Apply, and
       the configurator stays. */
    std::vector<std::string> w = bench.Take()[box];
    ASSERT_GT(w.size(), 8u);
    /* (near the box's left end: a wide box may run past the window's right edge) */
    ASSERT_TRUE(ClickAt(bench, std::stoi(w[5]) + 20, std::stoi(w[6]) + std::stoi(w[8]) / 2));
    ASSERT_TRUE(Xdo(bench, {"key", "End"}) && Xdo(bench, {"key", "--repeat", "2", "BackSpace"}) &&
                Xdo(bench, {"type", "--delay", "30", "128"}));
    ASSERT_TRUE(ClickShown(bench, InConfigurator(bench.Take(), ".Apply")));
    auto file = [&](const std::string& name) { return hvtest::ReadFile(home + "/config/" + name); };
    EXPECT_TRUE(hvtest::WaitFor([&] { return file("tuning.cfg").find("Value=128") != std::string::npos; }))
        << file("tuning.cfg") << hvtest::TraceTextIn(home, "hvcoreplg");
    EXPECT_NE(file("tuning.cfg").find("Keep=yes"), std::string::npos);
    EXPECT_TRUE(hvtest::WaitFor([&] { return !InConfigurator(bench.Take(), ".OK").empty(); }));
    EXPECT_EQ(Windows(bench, "^Remote configurator$").size(), 1u);
    bench.x().Screenshot("guiremotecfg-applied");

    /* OK saves once more and closes it. */
    ASSERT_TRUE(ClickShown(bench, InConfigurator(bench.Take(), ".OK")));
    EXPECT_TRUE(hvtest::WaitFor([&] { return Windows(bench, "^Remote configurator$").empty(); }))
        << hvtest::TraceTextIn(home, "hvguiadmincheck");
}
