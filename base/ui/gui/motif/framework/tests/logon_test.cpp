/* Logging on to the real auditor of the GUI bench through the logon dialog: the typed
   password is masked and sent in the order typed, a wrong one leaves the dialog up and
   empty and says the logon was refused, the saved logon lives in gui/logon.cfg (0600) and
   logs a restarted GUI on without the dialog, and any number of log offs bring the dialog back. With the foreman answering
   the logon's plug-in request on cue, the reply handling asks for the server's password
   and sends the request again with it, or shows the failure and cancels the proxy. */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/objwrappers.h"
#include "avptest.h"
#include "guibench.h"

namespace {

const char kAdminPassword[] = "abcd";
const char kShell[] = ".LGN_logonShell";
const char kPass[] = ".LGN_logonShell.LGN_logonShellForm.LGN_passTxtField";
const char kUser[] = ".LGN_logonShell.LGN_logonShellForm.LGN_userTxtField";
const char kToggle[] = ".LGN_logonShell.LGN_logonShellForm.LGN_logonToggle";
const char kLogonLabel[] = ".form.MN_botForm.MN_logonNameFrame.MN_logonNameLabel";
const char kClock[] = ".form.MN_botForm.MN_timeFrame.MN_timeDate";
const char kServerLabel[] = ".LGN_logonShell.LGN_logonShellForm.LGN_serverLabel";
const char kServerName[] = ".LGN_logonShell.LGN_logonShellForm.comboFootPrint.comboText";
const char kRefusedBox[] = ".LGN_logonShell.failureBox_popup.failureBox";

/* ClockShowsATime - the main window's clock reads a time again (it ticks every ten seconds) */
bool ClockShowsATime(hvtest::GuiBench& bench) {
    return hvtest::WaitFor(
        [&] {
            hvtest::GuiDump dump = bench.Take();
            auto widget = dump.find(kClock);
            if (widget == dump.end())
                return false;
            for (const std::string& field : widget->second)
                if (field.rfind("label=", 0) == 0)
                    return field != "label=??????" && field != "label=";
            return false;
        },
        std::chrono::seconds(30));
}

/* Started with HVTEST_GUILOGON_SEED naming a password, this program gives the admin of
   $HVHOME's users.bin that password (handed over as a password box's form) and ends. */
struct SeedAdmin {
    SeedAdmin() {
        const char* password = getenv("HVTEST_GUILOGON_SEED");
        if (password == nullptr)
            return;
        if (!ContextInitialize() || !AudLoadUsers())
            _exit(20);
        std::string form = avptest::BoxForm(password, "admin");
        _exit(AudSetUserPassword(nullptr, 1, nullptr, form.c_str(), form.c_str()) ? 0 : 21);
    }
};
SeedAdmin gSeedAdmin;

hvtest::GuiBenchOptions Options(std::vector<std::string> servers = {"testhost"}) {
    hvtest::GuiBenchOptions options;
    options.servers = std::move(servers);
    return options;
}

/* Seeded - the admin's password written while the machine is down */
bool Seeded(hvtest::GuiBench& bench) {
    return avptest::SeedHome(bench.machine().home.path(), "HVTEST_GUILOGON_SEED", kAdminPassword);
}

bool Xdo(hvtest::GuiBench& bench, std::vector<std::string> args) {
    return bench.x().Tool("xdotool", args).status == 0;
}

/* DialogShows - the logon dialog is mapped, found by its title as a user would */
bool DialogShows(hvtest::GuiBench& bench) {
    return hvtest::WaitFor(
        [&] {
            return Xdo(bench, {"search", "--onlyvisible", "--name", "^Halvoren Logon$"});
        },
        std::chrono::seconds(30));
}

bool DialogGone(hvtest::GuiBench& bench) {
    return hvtest::WaitFor([&] {
        hvtest::GuiDump dump = bench.Take();
        return dump.count(kShell) == 0 || dump[kShell][3] != "viewable";
    });
}

/* ClickOn - a click in the middle of a widget of the dump */
bool ClickOn(hvtest::GuiBench& bench, const char* path) {
    hvtest::GuiDump dump = bench.Take();
    if (dump.count(path) == 0 || dump[path].size() < 9)
        return false;
    const auto& w = dump[path];
    int x = std::stoi(w[5]) + std::stoi(w[7]) / 2, y = std::stoi(w[6]) + std::stoi(w[8]) / 2;
    /* Away first: a synced move to where the pointer already is would wait for nothing. */
    return Xdo(bench, {"mousemove", "0", "0"}) &&
           Xdo(bench, {"mousemove", "--sync", std::to_string(x), std::to_string(y)}) &&
           Xdo(bench, {"click", "1"});
}

/* EnterAccount - the user field emptied and the account typed, focus then in the password */
bool EnterAccount(hvtest::GuiBench& bench, const std::string& account) {
    return ClickOn(bench, kUser) && Xdo(bench, {"key", "End"}) &&
           Xdo(bench, {"key", "--repeat", "20", "BackSpace"}) &&
           Xdo(bench, {"type", "--delay", "30", account}) && Xdo(bench, {"key", "Tab"});
}

bool Type(hvtest::GuiBench& bench, const std::string& text) {
    return Xdo(bench, {"type", "--delay", "30", text});
}

bool Key(hvtest::GuiBench& bench, const std::string& key) {
    return Xdo(bench, {"key", key});
}

bool Shows(hvtest::GuiBench& bench, const char* path, const std::string& field) {
    return hvtest::WaitFor([&] { return bench.Has(bench.Take(), path, field); });
}

/* InkRows - the rows of a widget's window, inside its 3-pixel rim, that hold text-dark pixels, as
   ImageMagick reads the window off the server: a glyph cut by its field shows only a few rows, and
   those from the rim on. */
std::vector<int> InkRows(hvtest::GuiBench& bench, const std::vector<std::string>& line) {
    std::vector<int> rows;
    if (line.size() < 10)
        return rows;
    int width = std::stoi(line[7]), height = std::stoi(line[8]);
    hvtest::RunResult r = bench.x().Tool("import", {"-window", line[9], "-depth", "8", "txt:-"});
    std::vector<bool> inked(height, false);
    std::istringstream in(r.out);
    std::string text;
    while (std::getline(in, text)) {
        int x = 0, y = 0, red = 0, green = 0, blue = 0;
        if (sscanf(text.c_str(), "%d,%d: (%d,%d,%d", &x, &y, &red, &green, &blue) != 5)
            continue;
        if (x >= 3 && x < width - 3 && y >= 3 && y < height - 3 && red + green + blue < 150)
            inked[y] = true;
    }
    for (int y = 0; y < height; y++)
        if (inked[y])
            rows.push_back(y);
    return rows;
}

std::vector<std::string> Logons(hvtest::GuiBench& bench) {
    std::vector<std::string> seen;
    for (const avptest::Audit& a : avptest::AuditEntries(bench.machine().home.file("db/audit.bin")))
        if (a.operation == "LOGON")
            seen.push_back(a.user + " " + (a.granted ? "1" : "0"));
    return seen;
}

bool LoggedOnAsAdmin(hvtest::GuiBench& bench) {
    return Shows(bench, kLogonLabel, "label=Logon : admin");
}

std::string GuiTrace(hvtest::GuiBench& bench) {
    return hvtest::TraceTextIn(bench.machine().home.path(), "hvguidisplay");
}

} // namespace

TEST(GuiLogon, AWrongPasswordLeavesTheDialogUpEmptyAndTheTypedOrderLogsTheAdminOn) {
    hvtest::GuiBench bench(Options());
    ASSERT_TRUE(Seeded(bench));
    ASSERT_TRUE(bench.Start());
    ASSERT_TRUE(DialogShows(bench)) << GuiTrace(bench);
    bench.x().Screenshot("guilogon-dialog");

    /* The server's name under "Welcome to :" reads whole: its field at least as tall as the
       label, its text's rows clear of the field's top and bottom edges. */
    {
        hvtest::GuiDump dump = bench.Take();
        const std::vector<std::string>& name = dump[kServerName];
        const std::vector<std::string>& label = dump[kServerLabel];
        ASSERT_GE(name.size(), 10u) << "no server name field";
        ASSERT_GE(label.size(), 10u);
        bool named = false;
        for (const std::string& field : name)
            named = named || (field.rfind("value=", 0) == 0 && field.size() > 6);
        EXPECT_TRUE(named) << "the server name field is empty";
        EXPECT_GE(std::stoi(name[8]), std::stoi(label[8]));
        std::vector<int> ink = InkRows(bench, name);
        ASSERT_FALSE(ink.empty()) << "the server name shows no text";
        EXPECT_GE(ink.back() - ink.front() + 1, 8) << "the server name's text is cut or tiny";
        EXPECT_GT(ink.front(), 3) << "the server name's text runs into the field's top";
        EXPECT_LT(ink.back(), std::stoi(name[8]) - 4) << "the server name's text runs into its bottom";
    }

    /* A wrong password: refused, the field empty again, the dialog up and a box over it that
       says so; its OK gives the dialog back. */
    ASSERT_TRUE(EnterAccount(bench, "admin"));
    ASSERT_TRUE(Type(bench, "abce"));
    EXPECT_TRUE(Shows(bench, kPass, "value=****"));
    ASSERT_TRUE(Key(bench, "Return"));
    ASSERT_TRUE(hvtest::WaitFor([&] { return Logons(bench).size() == 1; }, std::chrono::seconds(30)));
    EXPECT_TRUE(Shows(bench, kPass, "value="));
    EXPECT_TRUE(Shows(bench, kRefusedBox, "label=Logon refused: the user name or password is not valid"))
        << GuiTrace(bench);
    hvtest::GuiDump dump = bench.Take();
    EXPECT_EQ(dump[kShell][3], "viewable");
    EXPECT_EQ(dump[kRefusedBox][3], "viewable");
    bench.x().Screenshot("guilogon-refused");
    ASSERT_TRUE(ClickOn(bench, (std::string(kRefusedBox) + ".OK").c_str()));
    EXPECT_TRUE(hvtest::WaitFor([&] {
        hvtest::GuiDump now = bench.Take();
        return now.count(kRefusedBox) == 0 || now[kRefusedBox][3] != "viewable";
    }));

    /* A deletion cuts the rest: "abz", Left, BackSpace leaves "a"; then "bc", Home, "d"
       gives "abcd", the order typed, while the field shows four stars. */
    ASSERT_TRUE(ClickOn(bench, kPass));
    ASSERT_TRUE(Type(bench, "abz"));
    ASSERT_TRUE(Key(bench, "Left"));
    ASSERT_TRUE(Key(bench, "BackSpace"));
    EXPECT_TRUE(Shows(bench, kPass, "value=*"));
    ASSERT_TRUE(Type(bench, "bc"));
    ASSERT_TRUE(Key(bench, "Home"));
    ASSERT_TRUE(Type(bench, "d"));
    EXPECT_TRUE(Shows(bench, kPass, "value=****"));
    bench.x().Screenshot("guilogon-masked");
    ASSERT_TRUE(Key(bench, "Return"));
    EXPECT_TRUE(DialogGone(bench));
    EXPECT_TRUE(LoggedOnAsAdmin(bench));
    EXPECT_EQ(bench.Take()[""][4], "1") << "the main window is not usable";
    EXPECT_EQ(Logons(bench), (std::vector<std::string>{"admin 0", "admin 1"}));
    /* The account is remembered, but no saved logon was asked for. */
    std::string cfg = hvtest::ReadFile(bench.machine().home.file("config/gui.cfg"));
    EXPECT_NE(cfg.find("Most recent account=admin"), std::string::npos) << cfg;
    EXPECT_EQ(cfg.find("Saved"), std::string::npos) << cfg;
    bench.x().Screenshot("guilogon-logged-on");
}

TEST(GuiLogon, TwentyLogOffsInOneRunEachShowTheDialogAgain) {
    hvtest::GuiBenchOptions options = Options();
    /* a time server's own clock, which always knows the time */
    options.files["config/timeserver.cfg"] = "[Time Synch]\nAm Time Server=true\n";
    hvtest::GuiBench bench(options);
    ASSERT_TRUE(Seeded(bench));
    ASSERT_TRUE(bench.Start());
    ASSERT_TRUE(DialogShows(bench));
    for (int round = 0; round <= 20; round++) {
        if (round > 0) {
            ASSERT_EQ(kill(bench.guiPid(), SIGUSR2), 0);
            ASSERT_TRUE(DialogShows(bench)) << "round " << round;
            EXPECT_TRUE(Shows(bench, kLogonLabel, "label=Logon : ")) << "round " << round;
            /* logged off, the clock reads "??????" until the next logon */
            EXPECT_TRUE(Shows(bench, kClock, "label=??????")) << "round " << round;
        }
        ASSERT_TRUE(Shows(bench, kUser, "value=" + std::string(round > 0 ? "admin" : "default")))
            << "round " << round;
        ASSERT_TRUE(EnterAccount(bench, "admin"));
        ASSERT_TRUE(Type(bench, kAdminPassword));
        ASSERT_TRUE(Key(bench, "Return"));
        ASSERT_TRUE(DialogGone(bench)) << "round " << round;
        ASSERT_TRUE(LoggedOnAsAdmin(bench)) << "round " << round;
        if (round <= 1) {
            EXPECT_TRUE(ClockShowsATime(bench));
        }
    }
    EXPECT_EQ(Logons(bench).size(), 21u);
    EXPECT_EQ(GuiTrace(bench).find("Too many logon screens open"), std::string::npos);
}

TEST(GuiLogon, TheSavedLogonLivesInItsOwnFileLogsARestartedGuiOnAndLogOffForgetsIt) {
    hvtest::GuiBench bench(Options({"testhost", "otherhost"}));
    ASSERT_TRUE(Seeded(bench));
    ASSERT_TRUE(bench.Start());
    ASSERT_TRUE(DialogShows(bench));
    ASSERT_TRUE(EnterAccount(bench, "admin"));
    ASSERT_TRUE(Type(bench, kAdminPassword));
    ASSERT_TRUE(ClickOn(bench, kToggle));
    ASSERT_TRUE(Shows(bench, kToggle, "set=1"));
    ASSERT_TRUE(ClickOn(bench, ".LGN_logonShell.LGN_logonShellForm.LGN_buttonForm.LGN_okButton"));
    ASSERT_TRUE(DialogGone(bench));
    ASSERT_TRUE(LoggedOnAsAdmin(bench));

    /* The account and the form the logon sends are in gui/logon.cfg, mode 0600; gui.cfg
       holds only the flag. */
    std::string secret = bench.machine().home.file("gui/logon.cfg");
    std::string config = bench.machine().home.file("config/gui.cfg");
    struct stat st {};
    ASSERT_EQ(stat(secret.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    std::string saved = hvtest::ReadFile(secret);
    EXPECT_NE(saved.find("Saved Account=admin"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Saved Password=" + avptest::WireForm(kAdminPassword)), std::string::npos) << saved;
    std::string cfg = hvtest::ReadFile(config);
    EXPECT_NE(cfg.find("Use Saved Logon=true"), std::string::npos) << cfg;
    EXPECT_EQ(cfg.find("Saved Account"), std::string::npos) << cfg;
    EXPECT_EQ(cfg.find("Saved Password"), std::string::npos) << cfg;

    /* A restarted GUI logs on with it and never shows the dialog. */
    ASSERT_TRUE(bench.Relaunch(""));
    ASSERT_TRUE(LoggedOnAsAdmin(bench)) << GuiTrace(bench);
    EXPECT_FALSE(Xdo(bench, {"search", "--onlyvisible", "--name", "^Halvoren Logon$"}));
    EXPECT_EQ(Logons(bench), (std::vector<std::string>{"admin 1", "admin 1"}));
    bench.x().Screenshot("guilogon-saved");

    /* With the first server's proxy failing the saved logon is not tried: the dialog shows. */
    ASSERT_TRUE(bench.Relaunch("1803 22 0 not here"));
    ASSERT_TRUE(DialogShows(bench)) << GuiTrace(bench);
    EXPECT_EQ(Logons(bench).size(), 2u);

    /* Log off forgets the saved logon: both keys emptied, the flag FALSE. */
    ASSERT_TRUE(bench.Relaunch(""));
    ASSERT_TRUE(LoggedOnAsAdmin(bench));
    ASSERT_EQ(kill(bench.guiPid(), SIGUSR2), 0);
    ASSERT_TRUE(DialogShows(bench));
    saved = hvtest::ReadFile(secret);
    EXPECT_NE(saved.find("Saved Account=!\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Saved Password=!\n"), std::string::npos) << saved;
    EXPECT_EQ(saved.find(avptest::WireForm(kAdminPassword)), std::string::npos) << saved;
    EXPECT_NE(hvtest::ReadFile(config).find("Use Saved Logon=false"), std::string::npos);
    ASSERT_EQ(stat(secret.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

namespace {

/* Below - the dump's path of a widget whose path ends so, "" when none */
std::string Below(hvtest::GuiBench& bench, const std::string& tail) {
    std::string found;
    hvtest::WaitFor([&] {
        for (const auto& [path, fields] : bench.Take())
            if (path.size() >= tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0)
                found = path;
        return !found.empty();
    });
    return found;
}

} // namespace

TEST(GuiLogon, AServerChosenInAScreensComboBecomesItsServerOnlyOnceItsLogonSucceeded) {
    /* A test screen on the basic screen frame, started by the foreman as the GUI is: its
       combo starts on a legacy server and the program chooses the bench's server, which
       needs the logon dialog. */
    hvtest::TempHome out;
    hvtest::GuiBenchOptions options = Options();
    options.files["config/gui.cfg"] = "[Servers]\nNames=otherold,testhost\nLegacy Servers=otherold\n";
    options.program = {hvtest::BuiltProgram("hvguiframecheck"), "logon", out.file("dump")};
    hvtest::GuiBench bench(options);
    ASSERT_TRUE(Seeded(bench));
    ASSERT_TRUE(bench.Start());
    ASSERT_TRUE(DialogShows(bench)) << hvtest::ReadFile(bench.machine().home.file("foreman.out"));
    std::vector<std::string> chose = bench.Foreman("frame chose: ");
    ASSERT_EQ(chose.size(), 1u) << hvtest::ReadFile(bench.machine().home.file("foreman.out"));
    EXPECT_EQ(chose[0], "frame chose: switched 0 server otherold last null user null");

    std::string user = Below(bench, std::string(kUser)), pass = Below(bench, std::string(kPass));
    ASSERT_FALSE(user.empty() || pass.empty());
    ASSERT_TRUE(ClickOn(bench, user.c_str()) && Key(bench, "End") &&
                Xdo(bench, {"key", "--repeat", "20", "BackSpace"}) && Type(bench, "admin") &&
                Key(bench, "Tab"));
    ASSERT_TRUE(Type(bench, kAdminPassword));
    EXPECT_TRUE(Shows(bench, pass.c_str(), "value=****"));
    EXPECT_TRUE(bench.Foreman("frame logged on: ").empty()) << "called before the logon";
    ASSERT_TRUE(Key(bench, "Return"));
    ASSERT_TRUE(hvtest::WaitFor([&] { return !bench.Foreman("frame logged on: ").empty(); },
                                std::chrono::seconds(60)))
        << hvtest::ReadFile(bench.machine().home.file("foreman.out"));
    EXPECT_EQ(bench.Foreman("frame logged on: ")[0],
              "frame logged on: switched 1 server testhost last otherold user admin");
    EXPECT_EQ(Logons(bench), (std::vector<std::string>{"admin 1"}));
    /* The frame's dump, written after the callback, shows the user in the status line. */
    std::string dump, label;
    EXPECT_TRUE(hvtest::WaitFor([&] {
        dump = std::filesystem::exists(out.file("dump.1")) ? hvtest::ReadFile(out.file("dump.1")) : "";
        size_t at = dump.find(".DEF_logonNameLabel\t");
        label = at == std::string::npos ? "" : dump.substr(at, dump.find('\n', at) - at);
        return !label.empty();
    })) << dump;
    EXPECT_NE(label.find("\tlabel=Logon : admin"), std::string::npos) << label;
    EXPECT_TRUE(hvtest::WaitFor([&] { return !bench.Foreman("destroyed null").empty(); }))
        << hvtest::ReadFile(bench.machine().home.file("foreman.out"));
}

TEST(GuiLogon, TheLogonOfAFrameDestroyedOnItsWayNeverCompletesTheNextFramesDialog) {
    /* The frame goes while its logon request is out; a second frame's switch opens a
       dialog that takes the same place in the logon table. The first logon's reply must
       find nothing: neither the gone frame's widgets nor the second dialog. */
    hvtest::TempHome out;
    hvtest::GuiBenchOptions options = Options();
    options.files["config/gui.cfg"] = "[Servers]\nNames=otherold,testhost\nLegacy Servers=otherold\n";
    options.program = {hvtest::BuiltProgram("hvguiframecheck"), "regone", out.file("dump")};
    hvtest::GuiBench bench(options);
    ASSERT_TRUE(Seeded(bench));
    ASSERT_TRUE(bench.Start());
    ASSERT_TRUE(DialogShows(bench)) << hvtest::ReadFile(bench.machine().home.file("foreman.out"));
    std::string user = Below(bench, std::string(kUser));
    ASSERT_FALSE(user.empty());
    ASSERT_TRUE(ClickOn(bench, user.c_str()) && Key(bench, "End") &&
                Xdo(bench, {"key", "--repeat", "20", "BackSpace"}) && Type(bench, "admin") &&
                Key(bench, "Tab") && Type(bench, kAdminPassword) && Key(bench, "Return"));
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return !bench.Foreman("frame second: ").empty(); }, std::chrono::seconds(60)))
        << hvtest::ReadFile(bench.machine().home.file("foreman.out"));
    EXPECT_EQ(bench.Foreman("frame destroyed: ")[0], "frame destroyed: sent 1");
    EXPECT_EQ(bench.Foreman("frame second: ")[0], "frame second: dialog 1");
    /* The auditor granted the first logon; its reply then reaches the GUI and is dropped. */
    EXPECT_TRUE(hvtest::WaitFor([&] { return !bench.Foreman("frame second after: ").empty(); },
                                std::chrono::seconds(150)))
        << hvtest::ReadFile(bench.machine().home.file("foreman.out"));
    EXPECT_EQ(Logons(bench), (std::vector<std::string>{"admin 1"}));
    std::vector<std::string> after = bench.Foreman("frame second after: ");
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0], "frame second after: dropped 1 switched 0 server otherold dialog 1");
}

TEST(GuiReplies, AFailedJobAsksForTheServersPasswordAndAnInvalidOneCancelsTheProxy) {
    hvtest::GuiBenchOptions options = Options();
    options.answer = "1802 3;1803 4 1 -";
    options.answerService = "Auditor";
    hvtest::GuiBench bench(options);
    ASSERT_TRUE(Seeded(bench));
    ASSERT_TRUE(bench.Start());
    ASSERT_TRUE(DialogShows(bench));
    ASSERT_TRUE(EnterAccount(bench, "admin"));
    ASSERT_TRUE(Type(bench, kAdminPassword));
    ASSERT_TRUE(Key(bench, "Return"));

    /* 1802 with code 3: the prompt; "ab", BackSpace, "c" is sent as "ac", shown as "**". */
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            return Xdo(bench, {"search", "--onlyvisible", "--name", "^Halvoren Password Required$"});
        },
        std::chrono::seconds(30)))
        << GuiTrace(bench);
    const char kInput[] = ".LGN_logonShell.PW_passwordShell.passwordDialog.PW_passwordInput";
    EXPECT_TRUE(
        Shows(bench, ".LGN_logonShell.PW_passwordShell.passwordDialog.PW_machineNameLab", "label=testhost"));
    ASSERT_TRUE(ClickOn(bench, kInput));
    ASSERT_TRUE(Type(bench, "ab"));
    ASSERT_TRUE(Key(bench, "BackSpace"));
    ASSERT_TRUE(Type(bench, "c"));
    EXPECT_TRUE(Shows(bench, kInput, "value=**"));
    bench.x().Screenshot("guireply-password");
    ASSERT_TRUE(Key(bench, "Return"));
    /* The GUI's start asks the core plug-in for its splash too, so the Auditor's two are waited
       for by name. */
    auto auditor = [&] {
        std::vector<std::string> out;
        for (const std::string& line : bench.Foreman("request "))
            if (line.find(" testhost Auditor ") != std::string::npos)
                out.push_back(line);
        return out;
    };
    ASSERT_TRUE(hvtest::WaitFor([&] { return auditor().size() >= 2; }));
    std::vector<std::string> asked = auditor();
    EXPECT_EQ(asked.back().substr(asked.back().rfind(' ') + 1), "ac") << asked.back();
    EXPECT_EQ(asked.front().substr(asked.front().rfind(' ') + 1), "-") << asked.front();

    /* 1803 with code 4: "Invalid Password", and the proxy is cancelled. */
    const char kBox[] = ".LGN_logonShell.failureBox_popup.failureBox";
    EXPECT_TRUE(Shows(bench, kBox, "label=Invalid Password"));
    EXPECT_TRUE(hvtest::WaitFor([&] { return !bench.Foreman("gui> 1805").empty(); }));
    bench.x().Screenshot("guireply-invalid");
}
