/* Configure dialogs made from the option stanzas of a stanza file by their check program on an
   Xvfb of the case's own: values typed with xdotool come back in the stanza list, which the
   program writes to the file once the dialog is gone; a mismatching confirmation of an
   encrypted string leaves the file as it was (cmp judges), and so does Cancel. */
#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <string>
#include <vector>

#include "checkkit.h"
#include "hvtest.h"

namespace {

using checkkit::Line;

const char kOptions[] =
    "[Options:name]\nType=String\nValue=old\n\n[Options:vault]\nType=EncString\nValue=!\n\n";

class ConfigDialog : public checkkit::CheckTest {
protected:
    bool Start() {
        std::string tag = std::to_string(starts++);
        Files("config" + tag);
        stanzas = home.file("options" + tag + ".cfg");
        original = home.file("options" + tag + ".orig");
        hvtest::WriteFile(stanzas, kOptions);
        hvtest::WriteFile(original, kOptions);
        return Launch("hvguiconfigcheck", {"--dump", dumpFile, "--stanzas", stanzas});
    }

    /* Window - the X window of the dialog's widget whose class and name end the path */
    std::string Window(const std::string& cls, const std::string& nameEnd) const {
        for (const Line& fields : DumpLines())
            if (fields[1] == cls && checkkit::EndsWith(fields[0], nameEnd))
                return fields[9];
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
                Line fields = checkkit::Fields(text);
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

    std::string stanzas, original;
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
