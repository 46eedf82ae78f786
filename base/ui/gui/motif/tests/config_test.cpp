/* Configure dialogs made from the option stanzas of a stanza file by their check program on an
   Xvfb of the case's own: values typed with xdotool come back in the stanza list, which the
   program writes to the file once the dialog is gone; a mismatching confirmation of an
   encrypted string leaves the file as it was (cmp judges), and so does Cancel. */
#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <string>
#include <vector>

#include "hvtest.h"
#include "xdisplay.h"

namespace {

using Line = std::vector<std::string>;

const char kOptions[] =
    "[Options:name]\nType=String\nValue=old\n\n[Options:vault]\nType=EncString\nValue=!\n\n";

class ConfigDialog : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(xs.ok()) << "Xvfb did not start";
        setenv("LANG", "C", 1);
        setenv("LC_ALL", "C", 1);
        setenv("TZ", "UTC", 1);
        setenv("XFILESEARCHPATH", home.file("none/%N").c_str(), 1);
        setenv("XUSERFILESEARCHPATH", home.file("none/%N").c_str(), 1);
        setenv("HOME", home.path().c_str(), 1);
    }

    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGTERM);
            hvtest::WaitExit(pid, std::chrono::seconds(10));
        }
    }

    bool Start() {
        /* Files of their own: a signal before the new program arms its dump would end it. */
        std::string tag = std::to_string(starts++);
        out = home.file("config" + tag + ".out");
        dumpFile = home.file("config" + tag + ".dump");
        stanzas = home.file("options" + tag + ".cfg");
        original = home.file("options" + tag + ".orig");
        hvtest::WriteFile(stanzas, kOptions);
        hvtest::WriteFile(original, kOptions);
        pid = hvtest::StartProgram(hvtest::BuiltProgram("hvguiconfigcheck"),
                                   {"--dump", dumpFile, "--stanzas", stanzas}, out);
        return hvtest::WaitFor([&] { return !hvtest::LinesStartingWith(out, "ready ").empty(); },
                               std::chrono::seconds(30));
    }

    Line Entry(const std::string& suffix) const {
        std::istringstream in(hvtest::ReadFile(dumpFile));
        std::string text;
        while (std::getline(in, text)) {
            Line fields;
            std::istringstream parts(text);
            std::string part;
            while (std::getline(parts, part, '\t'))
                fields.push_back(part);
            if (fields.size() >= 10 && fields[0].size() >= suffix.size() &&
                fields[0].compare(fields[0].size() - suffix.size(), suffix.size(), suffix) == 0)
                return fields;
        }
        return {};
    }

    /* Window - the X window of the dialog's widget whose class and name end the path */
    std::string Window(const std::string& cls, const std::string& nameEnd) const {
        std::istringstream in(hvtest::ReadFile(dumpFile));
        std::string text;
        while (std::getline(in, text)) {
            Line fields;
            std::istringstream parts(text);
            std::string part;
            while (std::getline(parts, part, '\t'))
                fields.push_back(part);
            if (fields.size() >= 10 && fields[1] == cls && fields[0].size() >= nameEnd.size() &&
                fields[0].compare(fields[0].size() - nameEnd.size(), nameEnd.size(), nameEnd) == 0)
                return fields[9];
        }
        return "";
    }

    bool Type(const std::string& window, const std::string& text) const {
        return !window.empty() &&
               xs.Tool("xdotool", {"type", "--window", window, "--delay", "20", text}).status == 0;
    }

    bool Press(const std::string& button) const {
        Line b = Entry(".Halvoren.form." + button);
        if (b.empty())
            return false;
        int x = std::stoi(b[5]) + std::stoi(b[7]) / 2, y = std::stoi(b[6]) + std::stoi(b[8]) / 2;
        return xs.Tool("xdotool", {"mousemove", "--sync", std::to_string(x), std::to_string(y)}).status ==
                   0 &&
               xs.Tool("xdotool", {"click", "1"}).status == 0;
    }

    bool Saved() const {
        return hvtest::WaitFor([&] { return !hvtest::LinesStartingWith(out, "saved 1").empty(); },
                               std::chrono::seconds(15)) &&
               !hvtest::LinesStartingWith(out, "busy 0").empty();
    }

    /* Same - cmp's word on the stanza file against what it was */
    bool Same() const { return hvtest::RunProgram("/usr/bin/cmp", {original, stanzas}).status == 0; }

    /* TextField - the window of the plain text field that holds the name */
    std::string NameField() const {
        std::istringstream in(hvtest::ReadFile(dumpFile));
        std::string text;
        while (std::getline(in, text))
            if (text.find("\tXmTextField\t") != std::string::npos &&
                text.find("Password\t") == std::string::npos &&
                text.find("Confirmation\t") == std::string::npos) {
                Line fields;
                std::istringstream parts(text);
                std::string part;
                while (std::getline(parts, part, '\t'))
                    fields.push_back(part);
                if (fields.size() >= 10 && fields[0].find("plgScreen") != std::string::npos)
                    return fields[9];
            }
        return "";
    }

    /* Dismiss - a name typed and an encrypted string entered twice, then the dialog left by a
       button: the file must be as it was and the dialog gone */
    void Dismiss(const char* confirmation, const char* button) {
        ASSERT_TRUE(Start());
        ASSERT_TRUE(Type(NameField(), " changed"));
        ASSERT_TRUE(Type(Window("XmTextField", "Password"), "secret1"));
        ASSERT_TRUE(Type(Window("XmTextField", "Confirmation"), confirmation));
        ASSERT_TRUE(Press(button));
        ASSERT_TRUE(Saved());
        EXPECT_TRUE(Same()) << hvtest::ReadFile(stanzas);
        EXPECT_TRUE(hvtest::WaitFor(
            [&] {
                kill(pid, SIGUSR1);
                return Entry(".Halvoren").empty();
            },
            std::chrono::seconds(15)))
            << "the dialog stayed";
    }

    hvtest::XServer xs;
    hvtest::TempHome home;
    int pid = -1, starts = 0;
    std::string out, dumpFile, stanzas, original;
};

} // namespace

TEST_F(ConfigDialog, TypedValuesComeBackInTheStanzaList) {
    ASSERT_TRUE(Start());
    std::string name = NameField();
    ASSERT_FALSE(name.empty());
    ASSERT_EQ(
        xs.Tool("xdotool", {"key", "--window", name, "End", "BackSpace", "BackSpace", "BackSpace"}).status,
        0);
    ASSERT_TRUE(Type(name, "archive two"));
    xs.Screenshot("guiconfig-typed");
    ASSERT_TRUE(Press(" OK "));
    ASSERT_TRUE(Saved());
    std::string file = hvtest::ReadFile(stanzas);
    EXPECT_NE(file.find("[Options:name]\nType=String\nValue=archive two\n"), std::string::npos) << file;
}

TEST_F(ConfigDialog, AMismatchingConfirmationLeavesTheFileAsItWas) {
    Dismiss("secret2", " OK ");
}

TEST_F(ConfigDialog, CancelLeavesTheFileAsItWas) {
    Dismiss("secret1", " Cancel ");
}
