/* The plug-in screens of running requests, made by their check program on an Xvfb of the
   case's own (1280 x 1024): a screen taller than the display in a scrolled window cut to
   three quarters of it, the placement over the parent, the window manager's close told to the
   plug-in (or not, for a disposable screen) and the plug-in's own close, each with the parent's
   busy word as the program says it. Judged by xwininfo, libX11's close, the widget dump
   and the program's output. */
#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <string>
#include <vector>

#include "checkkit.h"
#include "hvtest.h"

namespace {

using checkkit::Line;

class PluginScreens : public checkkit::CheckTest {
protected:
    bool Start(const std::vector<std::string>& steps) {
        Files("screens" + std::to_string(starts++));
        std::vector<std::string> args = {"--dump", dumpFile};
        args.insert(args.end(), steps.begin(), steps.end());
        return Launch("hvguiplgscreencheck", args);
    }

    /* Shell - the screen's dialog shell in a fresh dump, once it is viewable */
    Line Shell() const {
        Line shell;
        hvtest::WaitFor(
            [&] {
                kill(pid, SIGUSR1);
                shell = Entry(".Halvoren");
                return !shell.empty() && shell[3] == "viewable";
            },
            std::chrono::seconds(15));
        return shell;
    }

    /* Geometry - "x y width height" of the screen's window as xwininfo says */
    std::string Geometry(const std::string& window) const {
        std::istringstream info(xs.Tool("xwininfo", {"-id", window}).out);
        std::string line, x, y, w, h;
        while (std::getline(info, line)) {
            auto value = [&](const char* key, std::string& into) {
                if (line.find(key) != std::string::npos)
                    into = line.substr(line.find(':') + 1), into.erase(0, into.find_first_not_of(' '));
            };
            value("Absolute upper-left X", x);
            value("Absolute upper-left Y", y);
            value("Width", w);
            value("Height", h);
        }
        return x + " " + y + " " + w + " " + h;
    }
};

} // namespace

TEST_F(PluginScreens, AScreenTallerThanTheDisplayScrollsInThreeQuartersOfIt) {
    ASSERT_TRUE(Start({"show:5:100:0:0"}));
    Line shell = Shell();
    ASSERT_FALSE(shell.empty());
    std::istringstream geometry(Geometry(shell[9]));
    int x, y, width, height;
    geometry >> x >> y >> width >> height;
    EXPECT_EQ(height, 768);
    EXPECT_EQ(y, 30) << "its centred top lies above the display";
    Line scrolled = Entry(".Halvoren.form.scrolled_win");
    ASSERT_FALSE(scrolled.empty()) << "no scrolled window";
    EXPECT_EQ(scrolled[3], "viewable");
    Line items = Entry("scrolled_win.ClipWindow.form");
    ASSERT_FALSE(items.empty());
    EXPECT_GT(std::stoi(items[8]), 1024) << "the items were cut rather than scrolled";
    EXPECT_TRUE(BusyBecomes("2"));
    xs.Screenshot("guiplgscreen-tall");
}

TEST_F(PluginScreens, AScreenIsCentredOnItsParentAndKeptOnTheDisplay) {
    struct Case {
        const char* parent;
        const char* labels;
        const char* expect; /* "x y" or "" where only one side is fixed */
        int wantX, wantY;   /* -1: computed from the parent */
    };
    const Case cases[] = {
        {"300,300,400,300", "3", "centred", -1, -1},
        {"100,0,300,100", "30", "top", -1, 30},
        {"1200,500,300,100", "3", "right", -2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expect);
        ASSERT_TRUE(Start({"--parent", c.parent, std::string("show:5:") + c.labels + ":0:0"}));
        Line shell = Shell();
        ASSERT_FALSE(shell.empty());
        std::istringstream geometry(Geometry(shell[9]));
        int x, y, width, height;
        geometry >> x >> y >> width >> height;
        int px, py, pw, ph;
        ASSERT_EQ(std::sscanf(c.parent, "%d,%d,%d,%d", &px, &py, &pw, &ph), 4);
        if (c.wantY == 30)
            EXPECT_EQ(y, 30);
        else
            EXPECT_NEAR(y, py + (ph - height) / 2, 1);
        if (c.wantX == -2)
            EXPECT_EQ(x + width, 1280) << "it passes the right edge";
        else
            EXPECT_NEAR(x, px + (pw - width) / 2, 1);
        Stop();
    }
}

TEST_F(PluginScreens, TheWindowManagersCloseTellsTheJobUnlessTheScreenIsDisposable) {
    struct Case {
        const char* step;
        bool told;
    };
    for (const Case& c : {Case{"show:5:3:0:0", true}, Case{"show:6:3:0:1", false}}) {
        SCOPED_TRACE(c.step);
        ASSERT_TRUE(Start({c.step}));
        Line shell = Shell();
        ASSERT_FALSE(shell.empty());
        EXPECT_TRUE(BusyBecomes("2"));
        ASSERT_TRUE(WmClose(shell[9]));
        EXPECT_TRUE(Gone(shell[9]));
        /* The screen's busy and the request's both given back; the request's final reply
           unbusies once more and the count stays at 0. */
        EXPECT_TRUE(BusyBecomes("0"));
        kill(pid, SIGUSR2);
        std::vector<std::string> final;
        EXPECT_TRUE(
            hvtest::WaitFor([&] { return !(final = hvtest::LinesStartingWith(out, "final reply ")).empty(); },
                            std::chrono::seconds(15)));
        EXPECT_EQ(final, std::vector<std::string>{"final reply busy 0"});
        std::vector<std::string> sent = hvtest::LinesStartingWith(out, "continue ");
        if (c.told)
            EXPECT_EQ(sent, std::vector<std::string>{"continue job 5 type 1711 closed 1 tree 1"});
        else
            EXPECT_TRUE(sent.empty()) << sent.front();
        Stop();
    }
}

TEST_F(PluginScreens, ThePluginsCloseWithAFlagOfZeroLeavesTheScreenOpen) {
    ASSERT_TRUE(Start({"show:5:3:0:0", "close:5:0"}));
    Line kept = Shell();
    ASSERT_FALSE(kept.empty()) << "a flag of 0 closed the screen";
    EXPECT_TRUE(BusyBecomes("2"));
    Stop();

    ASSERT_TRUE(Start({"show:5:3:0:0", "close:5:1"}));
    EXPECT_TRUE(BusyBecomes("1")) << "the request keeps its own busy";
    kill(pid, SIGUSR1);
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            kill(pid, SIGUSR1);
            return Entry(".Halvoren").empty();
        },
        std::chrono::seconds(15)));
    EXPECT_TRUE(hvtest::LinesStartingWith(out, "continue ").empty());
    Stop();

    /* A screen whose own flag says so leaves its parent usable. */
    ASSERT_TRUE(Start({"show:5:3:1:0"}));
    ASSERT_FALSE(Shell().empty());
    EXPECT_TRUE(BusyBecomes("1"));
}

namespace {

const char kOptions[] =
    "[Options:name]\nType=String\nValue=old\n\n[Options:vault]\nType=EncString\nValue=!\n\n";

/* Stanza screens: a screen made from option stanzas, whose buttons and window manager's close
   answer the job with the stanza screen's own callback. */
class StanzaScreens : public PluginScreens {
protected:
    bool StartStanza() {
        stanzas = home.file("stanzas" + std::to_string(starts) + ".cfg");
        hvtest::WriteFile(stanzas, kOptions);
        return Start({"stanza:5:2:" + stanzas});
    }

    /* Window - the X window of the screen's widget whose class and name end its path */
    std::string Window(const std::string& cls, const std::string& nameEnd) const {
        for (const Line& fields : DumpLines())
            if (fields[1] == cls && checkkit::EndsWith(fields[0], nameEnd))
                return fields[9];
        return "";
    }

    /* NameField - the plain text field of the "name" stanza */
    std::string NameField() const {
        for (const Line& fields : DumpLines())
            if (fields[1] == "XmTextField" && fields[0].find("plgScreen") != std::string::npos &&
                !checkkit::EndsWith(fields[0], "Password") && !checkkit::EndsWith(fields[0], "Confirmation"))
                return fields[9];
        return "";
    }

    bool Type(const std::string& window, const std::string& text) const {
        return !window.empty() &&
               xs.Tool("xdotool", {"type", "--window", window, "--delay", "20", text}).status == 0;
    }

    /* Click - a press in the middle of the viewable widget of that class and name */
    bool Click(const std::string& cls, const std::string& nameEnd) const {
        for (const Line& b : DumpLines())
            if (b[1] == cls && checkkit::EndsWith(b[0], nameEnd) && b[3] == "viewable") {
                int x = std::stoi(b[5]) + std::stoi(b[7]) / 2, y = std::stoi(b[6]) + std::stoi(b[8]) / 2;
                return xs.Tool("xdotool", {"mousemove", "--sync", std::to_string(x), std::to_string(y)})
                               .status == 0 &&
                       xs.Tool("xdotool", {"click", "1"}).status == 0;
            }
        return false;
    }

    std::vector<std::string> Answers() const {
        std::vector<std::string> answers;
        hvtest::WaitFor([&] { return !(answers = hvtest::LinesStartingWith(out, "continue ")).empty(); },
                        std::chrono::seconds(15));
        return answers;
    }

    std::string stanzas;
};

} // namespace

TEST_F(StanzaScreens, OkSendsTheTypedValuesInTheStanzaListAndCancelSendsTheListUntouched) {
    struct Case {
        const char* button; /* the first of the row is OK, the second Cancel */
        const char* answer;
        const char* value;
    };
    for (const Case& c : {Case{"item39999", "answer 0", "Value=archive two\n"},
                          Case{"item39998", "answer 1", "Value=old\n"}}) {
        SCOPED_TRACE(c.button);
        ASSERT_TRUE(StartStanza());
        Line shell = Shell();
        ASSERT_FALSE(shell.empty());
        EXPECT_TRUE(BusyBecomes("2"));
        std::string name = NameField();
        ASSERT_FALSE(name.empty()) << hvtest::ReadFile(dumpFile);
        ASSERT_EQ(xs.Tool("xdotool", {"key", "--window", name, "End", "BackSpace", "BackSpace", "BackSpace"})
                      .status,
                  0);
        ASSERT_TRUE(Type(name, "archive two"));
        xs.Screenshot("guiplgscreen-stanza");
        ASSERT_TRUE(Click("XmPushButton", c.button)) << hvtest::ReadFile(dumpFile);
        EXPECT_EQ(Answers(), std::vector<std::string>{std::string("continue job 5 type 1723 closed 0 ") +
                                                      c.answer + " stanzas 1"});
        std::string answer = hvtest::ReadFile(stanzas + ".answer");
        EXPECT_NE(answer.find(std::string("[Options:name]\nType=String\n") + c.value), std::string::npos)
            << answer;
        /* The screen waits for its plug-in's close. */
        kill(pid, SIGUSR1);
        EXPECT_FALSE(Entry(".Halvoren").empty());
        Stop();
    }
}

TEST_F(StanzaScreens, AMismatchingConfirmationSaysWhyAndTellsTheJobNothing) {
    ASSERT_TRUE(StartStanza());
    ASSERT_FALSE(Shell().empty());
    ASSERT_TRUE(Type(Window("XmTextField", "Password"), "secret1"));
    ASSERT_TRUE(Type(Window("XmTextField", "Confirmation"), "secret2"));
    ASSERT_TRUE(Click("XmPushButton", "item39999"));
    EXPECT_TRUE(Until([&] {
        for (const Line& fields : DumpLines())
            if (fields[1] == "XmMessageBox" && fields[3] == "viewable")
                return true;
        return false;
    })) << hvtest::ReadFile(dumpFile);
    xs.Screenshot("guiplgscreen-stanza-mismatch");
    EXPECT_TRUE(hvtest::LinesStartingWith(out, "continue ").empty());
    EXPECT_FALSE(Entry(".Halvoren").empty()) << "the screen went";
}

TEST_F(StanzaScreens, TheWindowManagersCloseTellsTheJobTheStanzaScreenClosed) {
    ASSERT_TRUE(StartStanza());
    Line shell = Shell();
    ASSERT_FALSE(shell.empty());
    ASSERT_TRUE(WmClose(shell[9]));
    EXPECT_TRUE(Gone(shell[9]));
    EXPECT_EQ(Answers(), std::vector<std::string>{"continue job 5 type 1723 closed 1 answer 0 stanzas 0"});
    EXPECT_TRUE(BusyBecomes("0"));
}

/* The basic screen frame's close takes the plug-in screens and progress windows shown over it
   down with it (the frame's check program, which ends by itself). */
TEST_F(PluginScreens, TheOwnersCloseTakesItsScreensAndProgressWindowsDown) {
    hvtest::RunResult r =
        hvtest::RunProgram(hvtest::BuiltProgram("hvguiframecheck"), {"owned", home.file("owned.dump")});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("shown: screen 1 progress 1 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("closed: screen 0 progress 0\n"), std::string::npos) << r.out;
}
