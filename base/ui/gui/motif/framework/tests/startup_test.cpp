/* hvguidisplay's start-up on an Xvfb of the case's own, its foreman a socket the test holds:
   without a display it ends at once; with no server named in gui.cfg it shows its main
   window insensitive under the failure box, which ends the GUI with status 1, as does the
   loss of its foreman. */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "hvtest.h"
#include "xdisplay.h"

namespace {

using Dump = std::map<std::string, std::vector<std::string>>;

// Runs the GUI program as a child process and judges it from outside: by its exit status, its dump
// file and what X tools report about its windows. Start launches it and waits for a visible
// window; after that Take can ask for a dump, and FailureBox polls Take until the box is viewable.
// The members pid and foreman hold what TearDown still has to clean up, so a test that reaps the
// child or closes the socket itself sets the member back to -1.
class Startup : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("LANG", "C", 1);
        setenv("LC_ALL", "C", 1);
        setenv("TZ", "UTC", 1);
        setenv("HOME", home.path().c_str(), 1);
        // Both search paths lead into a directory under the temporary home, so application
        // defaults installed on the machine do not change the fonts, sizes or colours the tests
        // look at.
        setenv("XFILESEARCHPATH", home.file("none/%N").c_str(), 1);
        setenv("XUSERFILESEARCHPATH", home.file("none/%N").c_str(), 1);
        out = home.file("gui.out");
        dumpFile = home.file("gui.dump");
    }

    void TearDown() override {
        // The test for a positive pid matters: kill with -1 would signal every process the user
        // may signal, and -1 is what pid holds before Start and after a test has reaped the child.
        if (pid > 0) {
            kill(pid, SIGTERM);
            hvtest::WaitExit(pid, std::chrono::seconds(10));
        }
        if (foreman >= 0)
            close(foreman);
    }

    /* Start - the GUI with the test's end of a socket pair as its foreman */
    void Start() {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        std::string program = hvtest::BuiltProgram("hvguidisplay"), output = out, dump = dumpFile,
                    hvhome = home.path();
        // The child gets the output file as descriptor 1 and its end of the socket pair as
        // descriptor 0.
        pid = hvtest::StartChild([&] {
            int file = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(file, 1);
            dup2(pair[1], 0);
            // This also closes the child's copy of the test's end. If that stayed open, closing
            // foreman in the test would not bring the GUI an end of file.
            for (int fd = 3; fd < 1024; fd++)
                close(fd);
            setenv("HVHOME", hvhome.c_str(), 1);
            setenv("HVGUI_DUMP", dump.c_str(), 1);
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            // Reached only when execl fails.
            return 127;
        });
        close(pair[1]);
        foreman = pair[0];
        /* Its dump answers once a window of the GUI is on show. */
        ASSERT_TRUE(hvtest::WaitFor(
            [&] {
                return xs.Tool("xdotool", {"search", "--onlyvisible", "--class", "halvoren"}).status == 0;
            },
            std::chrono::seconds(30)))
            << "the GUI showed no window";
    }

    // Asks the running GUI for a dump with SIGUSR1 and returns its lines by widget path. The old
    // file is removed first, so that its existence means a new answer. An empty map means the
    // signal or the wait failed.
    Dump Take() {
        std::filesystem::remove(dumpFile);
        Dump dump;
        if (kill(pid, SIGUSR1) != 0 || !hvtest::WaitFor([&] { return std::filesystem::exists(dumpFile); }))
            return dump;
        std::istringstream in(hvtest::ReadFile(dumpFile));
        std::string line;
        while (std::getline(in, line)) {
            std::vector<std::string> fields;
            std::istringstream parts(line);
            std::string part;
            while (std::getline(parts, part, '\t'))
                fields.push_back(part);
            // The key drops everything before the first dot: "gui.form.MN_bb" is stored as
            // ".form.MN_bb", and a name without a dot, the shell's, as "". Shorter lines are
            // skipped, so fields 0 to 9 exist in every stored entry.
            if (fields.size() >= 10)
                dump[fields[0].substr(fields[0].find('.') == std::string::npos ? fields[0].size()
                                                                               : fields[0].find('.'))] =
                    fields;
        }
        return dump;
    }

    /* FailureBox - waits for the start-up's failure box; the dump that shows it */
    Dump FailureBox() {
        Dump dump;
        EXPECT_TRUE(hvtest::WaitFor(
            [&] {
                // Each poll replaces the dump, so on a timeout the caller still gets the last one
                // taken.
                dump = Take();
                auto it = dump.find(".failureBox_popup.failureBox");
                return it != dump.end() && it->second[3] == "viewable";
            },
            std::chrono::seconds(30)))
            << "no failure box";
        return dump;
    }

    hvtest::TempHome home;
    hvtest::XServer xs;
    std::string out, dumpFile;
    int pid = -1, foreman = -1;
};

} // namespace

TEST_F(Startup, WithoutADisplayItSaysSoAndEnds) {
    // The display given here stands in for the one of the fixture's own server.
    hvtest::RunResult r = hvtest::RunProgram(hvtest::BuiltProgram("hvguidisplay"), {}, {{"DISPLAY", ":999"}});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, hvtest::BuiltProgram("hvguidisplay") + ": can't open display, exiting...");
}

TEST_F(Startup, WithNoServerNamedTheMainWindowStaysInsensitiveUnderTheFailureBoxWhoseOkEndsTheGui) {
    ASSERT_TRUE(xs.ok());
    Start();
    Dump dump = FailureBox();
    // Asserted before the lookup because operator[] would insert an empty entry, and the fields
    // read from it would not exist.
    ASSERT_TRUE(dump.count(".failureBox_popup.failureBox"));
    const auto& box = dump[".failureBox_popup.failureBox"];
    EXPECT_NE(std::find(box.begin(), box.end(), "label=No controlling server set"), box.end());
    EXPECT_NE(std::find(box.begin(), box.end(), "dialog=1"), box.end()) << "not a failure box";
    ASSERT_TRUE(dump.count(""));
    const auto& shell = dump[""];
    EXPECT_EQ(shell[4], "0") << "the main window is sensitive";
    std::string info = xs.Tool("xwininfo", {"-id", shell[9]}).out;
    EXPECT_NE(info.find("Width: 587"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 385"), std::string::npos) << info;
    ASSERT_TRUE(dump.count(".form.MN_bb"));
    // Field 9 is the window's id in hexadecimal, hence base 16; xwininfo above takes the same text
    // as it stands.
    EXPECT_EQ(xs.PixelAt(std::stoul(dump[".form.MN_bb"][9], nullptr, 16), 2, 2), "#C0C0C0");
    xs.Screenshot("guistart-no-server");

    /* Without a window manager the keyboard goes where the pointer is. */
    const auto& ok = dump[".failureBox_popup.failureBox.OK"];
    // A missing button shows here as an empty entry, before fields 5 to 8 are read.
    ASSERT_GE(ok.size(), 9u);
    // Aims at the middle of the button: left 200 and width 60 give x = 230.
    int x = std::stoi(ok[5]) + std::stoi(ok[7]) / 2, y = std::stoi(ok[6]) + std::stoi(ok[8]) / 2;
    ASSERT_EQ(xs.Tool("xdotool", {"mousemove", "--sync", std::to_string(x), std::to_string(y)}).status, 0);
    ASSERT_EQ(xs.Tool("xdotool", {"key", "Return"}).status, 0);
    EXPECT_EQ(hvtest::WaitExit(pid, std::chrono::seconds(20)), 1);
    // WaitExit has been given the child already, so TearDown must not signal that pid again.
    pid = -1;
}

TEST_F(Startup, LosingItsForemanEndsTheGuiWithStatusOne) {
    ASSERT_TRUE(xs.ok());
    Start();
    // Waiting for the box first makes sure the GUI is up and running when its foreman goes, and
    // has not ended for some other reason.
    FailureBox();
    close(foreman);
    // Keeps TearDown from closing the same descriptor number a second time.
    foreman = -1;
    EXPECT_EQ(hvtest::WaitExit(pid, std::chrono::seconds(20)), 1);
    pid = -1;
}
