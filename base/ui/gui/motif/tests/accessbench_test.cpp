/* The user access control screens in the GUI on the bench, logged on to its real auditor as
   the admin: u on the main window shows "Halvoren Access Control" with Add User sensitive for
   an account holding USER_ADMIN, each u while all are shown makes one more up to five, a sixth
   says "Too many User Access screens open", and after the window manager closed one the next
   u shows that one again; log off closes them all. */
#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/objwrappers.h"
#include "avptest.h"
#include "checkkit.h"
#include "guibench.h"

namespace {

const char kAdminPassword[] = "abcd";
const char kPass[] = ".LGN_logonShell.LGN_logonShellForm.LGN_passTxtField";
const char kUser[] = ".LGN_logonShell.LGN_logonShellForm.LGN_userTxtField";
const char kLogonLabel[] = ".form.MN_botForm.MN_logonNameFrame.MN_logonNameLabel";

/* Started with HVTEST_GUIACCESS_SEED naming a password, this program gives the admin of
   $HVHOME's users.bin that password and ends. */
struct SeedAdmin {
    SeedAdmin() {
        const char* password = getenv("HVTEST_GUIACCESS_SEED");
        if (password == nullptr)
            return;
        if (!ContextInitialize() || !AudLoadUsers())
            _exit(20);
        std::string form = avptest::BoxForm(password, "admin");
        _exit(AudSetUserPassword(nullptr, 1, nullptr, form.c_str(), form.c_str()) ? 0 : 21);
    }
};
SeedAdmin gSeedAdmin;

bool Xdo(hvtest::GuiBench& bench, std::vector<std::string> args) {
    return bench.x().Tool("xdotool", args).status == 0;
}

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
    hvtest::GuiDump dump = bench.Take();
    if (dump.count(path) == 0 || dump[path].size() < 9)
        return false;
    const auto& w = dump[path];
    int x = std::stoi(w[5]) + std::stoi(w[7]) / 2, y = std::stoi(w[6]) + std::stoi(w[8]) / 2;
    return Xdo(bench, {"mousemove", "0", "0"}) &&
           Xdo(bench, {"mousemove", "--sync", std::to_string(x), std::to_string(y)}) &&
           Xdo(bench, {"click", "1"});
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
    return hvtest::WaitFor([&] { return bench.Has(bench.Take(), kLogonLabel, "label=Logon : admin"); });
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

std::string GuiTrace(hvtest::GuiBench& bench) {
    return hvtest::TraceTextIn(bench.machine().home.path(), "hvguidisplay");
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
        hvtest::WaitFor([&] { return checkkit::WmClose(five[2]) && Windows(bench, title).size() == 4; }));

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
