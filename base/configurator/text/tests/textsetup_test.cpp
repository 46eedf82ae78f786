/*
 * textsetup_test - hvtextsetup run as an operator runs it: on a pseudo-terminal (python3
 * pexpect, tests/support/ptydialog.py), in a test machine's home, its texts compared with
 * every tab and line feed. Two option files declare one page; the files are judged by diff
 * and cmp against copies, the Services page against the machine's real process manager and
 * hvpmgr status, the Plugins page with a package of the test packer and dropmodule -list.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "hvmachine.h"
#include "hvpacker.h"
#include "hvtest.h"

namespace {

const char kFileA[] = "[Configurator]\n"
                      "Page Name=Test Page\n"
                      "Page Name Id=0\n"
                      "\n"
                      "[Test:Level]\n"
                      "Type=RANGE\n"
                      "Label=Level\n"
                      "Help=How much to keep\n"
                      "Range=1,100\n"
                      "Value=5\n"
                      "\n"
                      "[Test:Speed]\n"
                      "Type=combo\n"
                      "Label=Speed\n"
                      "Help=How fast it goes\n"
                      "Range=Low,Medium,High\n"
                      "Value=medium\n"
                      "\n"
                      "[Test:Odd]\n"
                      "Type=COMBO\n"
                      "Label=Odd\n"
                      "Range=Low,High\n"
                      "Value=Sideways\n"
                      "\n"
                      "[Other]\n"
                      "Note=kept as it was\n";

const char kFileB[] = "[Configurator]\n"
                      "Page Name=Test Page\n"
                      "\n"
                      "[Test:Verbose]\n"
                      "Type=CHECKBOX\n"
                      "Label=Verbose\n"
                      "Value=false\n"
                      "\n"
                      "[Test:Greeting]\n"
                      "Type=STRING\n"
                      "Label=Greeting\n"
                      "Help=Said at the start\n"
                      "Value=hello\n"
                      "Extra=untouched\n"
                      "\n"
                      "[Test:Reset]\n"
                      "Type=PUSHBUTTON\n"
                      "Label=Reset\n"
                      "Value=now\n"
                      "\n"
                      "[Test:Depth]\n"
                      "Label=Depth\n"
                      "Tab Name=More\n"
                      "Value=deep\n";

// The line feed in front belongs to the prompt itself, so after a help text this string alone
// follows, while after a page it comes straight behind the last item.
const char kPrompt6[] = "\n\tPlease select an item (1-6 / ?):\t";

/* The option page as first shown: both files in file order, the tab last, no push button. */
const std::string kTestPage = std::string("\n\tTest Page\n\t---------\n\n"
                                          "\t1) Level    -  5\n"
                                          "\t2) Speed    -  Medium\n"
                                          "\t3) Odd    -  Sideways\n"
                                          "\t4) Verbose    -  OFF\n"
                                          "\t5) Greeting    -  hello\n"
                                          "\t6) More    ---->\n") +
                              kPrompt6;

std::string json(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            // Six characters and the terminator are written, as c is below 0x20 here and fills
            // exactly four digits.
            char hex[8];
            snprintf(hex, sizeof hex, "\\u%04x", c);
            out += hex;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// A comma goes in once the text is longer than the opening bracket. That holds even after an empty
// item, which still adds its two quotes; an empty list gives "[]".
std::string jsonList(const std::vector<std::string>& items) {
    std::string out = "[";
    for (const std::string& item : items)
        out += (out.size() > 1 ? "," : "") + json(item);
    return out + "]";
}

/* A dialogue with hvtextsetup, played by ptydialog.py. */
class Dialogue {
public:
    // For text the test spells out in full, with nothing unlisted before it; the tests give whole
    // pages and error messages this way.
    Dialogue& next(const std::string& text) { return step("{\"next\":" + json(text) + "}"); }
    // For text with output before it that the test leaves out. After a value was entered the page
    // is drawn again, and its title and earlier items come ahead of the line looked for.
    Dialogue& expect(const std::string& text) { return step("{\"expect\":" + json(text) + "}"); }
    // The line feed is added here, so callers give the bare answer and send("") is a press of
    // return alone.
    Dialogue& send(const std::string& line) { return step("{\"send\":" + json(line + "\n") + "}"); }
    /* the command run until it ends with status 0 (or, with nonzero, any other) */
    Dialogue& until(const std::vector<std::string>& argv, bool nonzero) {
        // The status is either the JSON string "nonzero" or the number 0, so the quotes are part
        // of the first alternative only.
        return step("{\"until\":" + jsonList(argv) + ",\"status\":" + (nonzero ? "\"nonzero\"" : "0") +
                    ",\"deadline\":60}");
    }
    /* the command run once, "{pid}" standing for the program's process id */
    Dialogue& run(const std::vector<std::string>& argv) { return step("{\"run\":" + jsonList(argv) + "}"); }
    // Asks for the end of the output and for exit status 0 together, so it has to be the last step
    // of a dialogue.
    Dialogue& ends() { return step("{\"eof\":true,\"exit\":0}"); }
    /* page number n of the page list chosen */
    Dialogue& page(int n) { return send("p").expect("\nSelect page:\t").send(std::to_string(n)); }

    /* Runs the dialogue on hvtextsetup (inside argvBefore, when given); "" when every step
     * held, else what failed and the program's output. */
    std::string play(const hvtest::TempHome& home, const std::vector<std::string>& argvBefore = {}) const {
        // The words of argvBefore come first and the program last, so a wrapper such as "unshare
        // -m" gets hvtextsetup as the command it is to run.
        std::vector<std::string> argv = argvBefore;
        argv.push_back(hvtest::BuiltProgram("hvtextsetup"));
        std::string steps;
        for (const std::string& s : steps_)
            steps += (steps.empty() ? "" : ",") + s;
        const std::string log = home.file("tmp/dialogue.log");
        // The whole dialogue goes to the player as one JSON file. Paths pass through json() like
        // any other text, while the steps are JSON already and must not be quoted again. HVHOME
        // points the program at the test's home, and LD_LIBRARY_PATH at the libraries of the
        // build.
        home.write("tmp/dialogue.json",
                   "{\"argv\":" + jsonList(argv) + ",\"env\":{\"HVHOME\":" + json(home.path()) +
                       ",\"TERM\":\"xterm\",\"LD_LIBRARY_PATH\":" + json(std::string(HV_BUILD_DIR) + "/lib") +
                       "},\"log\":" + json(log) + ",\"timeout\":30,\"steps\":[" + steps + "]}");
        auto run = hvtest::RunProgram(
            "/usr/bin/python3",
            {std::string(HV_SOURCE_DIR) + "/tests/support/ptydialog.py", home.file("tmp/dialogue.json")});
        // The callers compare the result with "", so a failed step prints its reason and the
        // program's output in the test report.
        if (run.status == 0)
            return "";
        return run.err + "\nwhole output: " + hvtest::ReadFile(log);
    }

private:
    // Only records the step; nothing is started before play(). Returning the object itself lets
    // the calls be chained.
    Dialogue& step(const std::string& s) {
        steps_.push_back(s);
        return *this;
    }
    // One finished JSON object for each step, in the order of the calls. play() leaves the list as
    // it is.
    std::vector<std::string> steps_;
};

// Google Test builds a new fixture for each test, so every test gets a machine and home of its own
// and no edit carries over to the next.
class TextSetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test's body from running, so no dialogue is tried on
        // a machine that is not ready.
        ASSERT_TRUE(machine.IpcReady());
        home().write("config/testa.cfg", kFileA);
        home().write("config/testb.cfg", kFileB);
        // The copies lie outside the config directory, out of the configurator's reach; diff() and
        // unchanged() compare against them under the same names.
        home().write("copies/testa.cfg", kFileA);
        home().write("copies/testb.cfg", kFileB);
        // Fills tmp before the test's body, since the plugin test writes its package there before
        // a dialogue is played.
        home().write("tmp/.keep", "");
    }
    const hvtest::TempHome& home() const { return machine.home; }
    /* diff's output of a copy against the file as the configurator left it */
    std::string diff(const std::string& name) const {
        return hvtest::RunProgram("/usr/bin/diff",
                                  {home().file("copies/" + name), home().file("config/" + name)})
            .out;
    }
    bool unchanged(const std::string& name) const {
        // cmp ends with 0 only for files equal byte by byte; a difference gives 1 and an
        // unreadable file 2, so a lost file counts as changed.
        return hvtest::RunProgram("/usr/bin/cmp",
                                  {home().file("copies/" + name), home().file("config/" + name)})
                   .status == 0;
    }

    hvtest::Machine machine;
};

// Nothing is edited here, so "q" ends without a question and both files stay as they were. Wrong
// answers show what is repeated: "9" and "x" at the page list bring back only the question, "?2"
// and "?99" only the prompt, but "99" on the page draws the whole page again.
TEST_F(TextSetupTest, PagesListTheMachineAndBothFilesOfTheDeclaredPage) {
    Dialogue d;
    // The network names, addresses and the system's version depend on the host, so the expected
    // texts stop before those values and pick up again after them.
    d.next("\n\tMachine\n\t-------\n\n\t1) Halvoren Machine Name    -  testhost\n\t2) Network Name(s)        "
           "  -  ")
        .expect("\t3) IP Address(es)           -  ")
        .expect("\t4) Halvoren Version         -  UNKNOWN\n\t5) OS Version             ")
        .expect("\n\tPlease select an item (1-5 / ?):\t")
        .send("2")
        .next("This field cannot be edited\n")
        .expect("\n\tPlease select an item (1-5 / ?):\t")
        .send("p")
        .next("\n\tPages\n\t-----\n\n\t1) Machine\n\t2) Services\n\t3) Plugins\n\t4) Test Page\n")
        .next("\nSelect page:\t")
        .send("9")
        .next("\tPlease choose a page between 1 and 4!\n\nSelect page:\t")
        .send("x")
        .next("\nWhat?\n\nSelect page:\t")
        .send("4")
        .next(kTestPage)
        .send("?2")
        .next(std::string("\n\tHelp for item 2, Speed:\n\nHow fast it goes\n\n") + kPrompt6)
        .send("?99")
        .next(std::string("\tNo such item!\n") + kPrompt6)
        .send("?")
        .next(std::string("\n\tSelect page number, 'q' = quit, or 'p' = change page\n\t's' = save\n\n") +
              kPrompt6)
        .send("99")
        .next("Value out of range!\n")
        .next(kTestPage)
        .send("q")
        .ends();
    EXPECT_EQ(d.play(home()), "");
    EXPECT_TRUE(unchanged("testa.cfg"));
    EXPECT_TRUE(unchanged("testb.cfg"));
    // The trace file appears in the home's trace directory; finding the menu module's name there
    // shows that its lines reached the file.
    EXPECT_NE(hvtest::ReadFile(home().file("trace/hvtextsetup.log")).find("TEXTMENU"), std::string::npos);
}

TEST_F(TextSetupTest, EditsEveryKindAndSavesOnlyTheValues) {
    // Lower and upper bound come from "Range=1,100". 250 is refused by the bounds and "x" because
    // it does not begin with a digit; both bring this question again.
    const std::string range = "\tEnter new value (1 -> 100):\t";
    // The choices are listed once. After a wrong answer only the last line of this text, the
    // question, comes again.
    const std::string combo = "\t1) - Low\n\t2) - Medium\n\t3) - High\n\tSelect new value (1-3):\t";
    Dialogue d;
    // Every accepted edit leads back to the page, drawn anew with the new value. The tab closes
    // after one item was acted on, so "More" is seen again right after "shallow". Depth has no
    // help text, which leaves five line feeds between its help title and the prompt. The save
    // prints six marks before ".ok", as many as the page has options with a value, tab included,
    // and clears the modified flag, so "q" asks nothing.
    d.page(4)
        .next(kTestPage)
        /* range: out of bounds, not a number, then taken */
        .send("1")
        .next(range)
        .send("250")
        .next("\n\tPlease enter a value between 1 and 100\n" + range)
        .send("x")
        .next("\n\tWhat?\n" + range)
        .send("42")
        .expect("\t1) Level    -  42\n")
        .expect(kPrompt6)
        /* combo: out of range, not a number, then taken */
        .send("2")
        .next(combo)
        .send("7")
        .next("\tPlease select a number between 1 and 3\n\tSelect new value (1-3):\t")
        .send("y")
        .next("\tWhat?\n\tSelect new value (1-3):\t")
        .send("3")
        .expect("\t2) Speed    -  High\n")
        .expect(kPrompt6)
        /* checkbox flips */
        .send("4")
        .expect("\t4) Verbose    -  ON\n")
        .expect(kPrompt6)
        /* string shows its old value */
        .send("5")
        .next("Enter new value (hello):\t")
        .send("good day")
        .expect("\t5) Greeting    -  good day\n")
        .expect(kPrompt6)
        /* the tab is a page of its own, with help, until one item was acted on */
        .send("6")
        .next("\n\tMore\n\t----\n\n\t1) Depth    -  deep\n\n\tPlease select an item (1-1 / ?):\t")
        .send("?1")
        .next("\n\tHelp for item 1, Depth:\n\n\n\n\n\tPlease select an item (1-1 / ?):\t")
        .send("1")
        .next("Enter new value (deep):\t")
        .send("shallow")
        .expect("\t6) More    ---->\n")
        .expect(kPrompt6)
        .send("s")
        .next("\tWriting options..." + std::string(6, '.') + ".ok\n")
        .expect(kPrompt6)
        .send("q")
        .ends();
    // The files are judged only after the program has ended with status 0.
    EXPECT_EQ(d.play(home()), "");
    // Two hunks and no more: Odd's "Sideways" and the section "[Other]" are written back
    // unchanged. The combo is saved with the spelling of its choice, "High".
    EXPECT_EQ(diff("testa.cfg"), "10c10\n< Value=5\n---\n> Value=42\n"
                                 "17c17\n< Value=medium\n---\n> Value=High\n");
    // The checkbox is saved as "true", matching the "false" it was read from. The lines
    // "Extra=untouched" and "Value=now" are in no hunk, so both stayed.
    EXPECT_EQ(diff("testb.cfg"), "7c7\n< Value=false\n---\n> Value=true\n"
                                 "13c13\n< Value=hello\n---\n> Value=good day\n"
                                 "24c24\n< Value=deep\n---\n> Value=shallow\n");
}

/* A home the default configuration made names the product's version: the machine's version
   and the release the defaults give it. */
TEST_F(TextSetupTest, AHomeOfTheDefaultsShowsItsVersion) {
    // The defaults are written into the machine's own home here, before the program starts and
    // reads them.
    ASSERT_EQ(hvtest::RunProgram("/bin/bash", {std::string(HV_SOURCE_DIR) + "/scripts/machine-defaults.sh",
                                               home().path()})
                  .status,
              0);
    Dialogue d;
    d.next("\n\tMachine\n\t-------\n\n\t1) Halvoren Machine Name    -  testhost\n\t2) Network Name(s)        "
           "  -  ")
        .expect("\t4) Halvoren Version         -  Version 7.10 Build 0 Release R1\n")
        .expect("\n\tPlease select an item (1-5 / ?):\t")
        .send("q")
        .ends();
    EXPECT_EQ(d.play(home()), "");
}

/* The mail server is set where hvsendmail says to set it: the defaults give a new server the
 * shipped mail.cfg, whose options the Notification page's Mail Server tab shows; what is set
 * there is what hvsendmail then talks to (an SMTP server on loopback, aiosmtpd), and only the
 * values of the file change. */
TEST_F(TextSetupTest, TheMailServerSetOnTheNotificationPageIsTheOneHvsendmailUses) {
    /* The defaults are written into a home of their own: the machine under test runs only the
     * daemons it links, and its config directory declares no page but the mail file's. */
    const std::string fresh = home().file("fresh");
    ASSERT_EQ(
        hvtest::RunProgram("/bin/bash", {std::string(HV_SOURCE_DIR) + "/scripts/machine-defaults.sh", fresh})
            .status,
        0);
    const std::string mailCfg = home().file("config/mail.cfg");
    struct stat st {};
    ASSERT_EQ(stat((fresh + "/config/mail.cfg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u); /* it may come to hold the SMTP password */
    // Byte for byte the shipped file, so the line numbers in the diff further down are those of
    // config/mail.cfg in the source tree.
    EXPECT_EQ(hvtest::ReadFile(fresh + "/config/mail.cfg"),
              hvtest::ReadFile(std::string(HV_SOURCE_DIR) + "/config/mail.cfg"));
    // "-p" carries the mode 0600 over; without it the mode check after the save would judge what
    // cp left and not what the save kept.
    ASSERT_EQ(hvtest::RunProgram("/usr/bin/cp", {"-p", fresh + "/config/mail.cfg", mailCfg}).status, 0);
    // With both test files gone, "Notification" is the fourth page, right after the three built-in
    // ones, and the dialogue can choose it with "4".
    unlink(home().file("config/testa.cfg").c_str());
    unlink(home().file("config/testb.cfg").c_str());
    home().write("copies/mail.cfg", hvtest::ReadFile(mailCfg));
    home().write("mail/text.txt", "The mail server is set.\n");
    ASSERT_TRUE(machine.Start()) << machine.TraceText();
    // Run twice with the same arguments, before and after the dialogue, so that only the saved
    // configuration can account for the different outcome.
    auto send = [&] {
        return hvtest::RunProgram(hvtest::BuiltProgram("hvsendmail"),
                                  {"-d", "ops@x.test", "-s", "Mail", "-f", home().file("mail/text.txt")});
    };

    /* As shipped no mail server is named. */
    auto unset = send();
    EXPECT_EQ(unset.status, 1);
    EXPECT_NE(unset.err.find("Mail host name not set?. Please use the configurator.\n"), std::string::npos)
        << unset.err;

    // The port is picked before anything listens on it, because the dialogue has to enter the
    // number first and the server is started on it afterwards.
    const int port = hvtest::FreeTcpPort();
    const std::string notification = "\n\tNotification\n\t------------\n\n\t1) Mail Server    ---->\n"
                                     "\n\tPlease select an item (1-1 / ?):\t";
    // Builds the tab's text from the three values the dialogue changes; name, authentication and
    // password keep their defaults. An empty host leaves nothing after "  -  ". The port is taken
    // as text, as the page shows it.
    auto mailServer = [](const std::string& address, const std::string& host, const std::string& port) {
        return "\n\tMail Server\n\t-----------\n\n\t1) Source Address    -  " + address +
               "\n\t2) Source Name    -  anonymous\n\t3) SMTP Host    -  " + host +
               "\n\t4) SMTP Port    -  " + port +
               "\n\t5) Authenticate    -  OFF\n\t6) Password    -  \n"
               "\n\tPlease select an item (1-6 / ?):\t";
    };
    // The tab closes after each edit, so "1" opens it again for the next one, and each visit shows
    // the values entered so far. The save is sent on the Notification page, since inside a tab a
    // line that begins with neither a digit nor "?" does nothing.
    Dialogue d;
    d.send("p")
        .expect("\t1) Machine\n\t2) Services\n\t3) Plugins\n\t4) Notification\n\nSelect page:\t")
        .send("4")
        .next(notification)
        .send("1")
        .next(mailServer("hvsendmail@localhost", "", "25"))
        .send("3")
        .next("Enter new value ():\t")
        .send("127.0.0.1")
        .next(notification)
        .send("1")
        .next(mailServer("hvsendmail@localhost", "127.0.0.1", "25"))
        .send("4")
        .next("\tEnter new value (1 -> 65535):\t")
        .send(std::to_string(port))
        .next(notification)
        .send("1")
        .next(mailServer("hvsendmail@localhost", "127.0.0.1", std::to_string(port)))
        .send("1")
        .next("Enter new value (hvsendmail@localhost):\t")
        .send("backup@halvoren.test")
        .next(notification)
        .send("s")
        .next("\tWriting options..." + std::string(6, '.') + ".ok\n")
        .next(notification)
        .send("q")
        .ends();
    EXPECT_EQ(d.play(home()), "");
    // Exactly the three edited values differ. The port was a free one, so its new line is put
    // together from the number.
    EXPECT_EQ(diff("mail.cfg"), "11c11\n< Value=hvsendmail@localhost\n---\n> Value=backup@halvoren.test\n"
                                "25c25\n< Value=\n---\n> Value=127.0.0.1\n"
                                "33c33\n< Value=25\n---\n> Value=" +
                                    std::to_string(port) + "\n");
    ASSERT_EQ(stat(mailCfg.c_str(), &st), 0);
    // The save must leave the file readable by its owner alone, as it was before.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const std::string peerTests = std::string(HV_SOURCE_DIR) + "/base/ui/cli/hvsendmail/tests";
    mkdir(home().file("spool").c_str(), 0755);
    // Started only now, after the settings were saved, and on the port entered in the dialogue. It
    // notes its progress in peer.notes and puts what it receives into the spool directory.
    const int peer =
        hvtest::StartProgram("/usr/bin/python3",
                             {peerTests + "/smtp_peer.py", std::to_string(port), home().file("peer.notes"),
                              home().file("spool"), "noauth", "-", "-"},
                             home().file("peer.log"));
    ASSERT_GT(peer, 0);
    // hvsendmail may connect only once the server has noted that it listens. The result is kept
    // and not asserted here, because leaving the test at this point would skip the kill below and
    // leave the server running.
    bool listening = hvtest::WaitFor(
        [&] { return !hvtest::LinesStartingWith(home().file("peer.notes"), "LISTENING").empty(); },
        std::chrono::seconds(30));
    auto sent = send();
    // The server is ended before the results are judged, so a failing assertion cannot leave it
    // behind.
    kill(peer, SIGTERM);
    hvtest::WaitExit(peer, std::chrono::seconds(20));
    ASSERT_TRUE(listening) << hvtest::ReadFile(home().file("peer.log"));
    EXPECT_EQ(sent.status, 0) << sent.err << hvtest::ReadFile(home().file("peer.log"));
    // The sender is the address typed into the Source Address field, the recipient the one given
    // with "-d".
    EXPECT_EQ(hvtest::ReadFile(home().file("spool/1.env")), "FROM backup@halvoren.test\nRCPT ops@x.test\n");
    EXPECT_NE(hvtest::ReadFile(home().file("spool/1.eml")).find("The mail server is set."),
              std::string::npos);
    EXPECT_NE(hvtest::TraceTextIn(home().path(), "hvsendmail")
                  .find("ConnectToSMTP: mail server is 127.0.0.1 on port " + std::to_string(port)),
              std::string::npos);
    EXPECT_TRUE(machine.Shutdown());
}

// Flipping the checkbox changes only the menu in memory and sets the modified flag, which makes
// "q" ask. An answer that does not begin with "y" drops the change and ends the program with
// status 0.
TEST_F(TextSetupTest, QuitAsksOnceAndNoLeavesTheFiles) {
    Dialogue d;
    d.page(4)
        .next(kTestPage)
        .send("4")
        .expect("\t4) Verbose    -  ON\n")
        .expect(kPrompt6)
        .send("q")
        .next("\tOptions have been modified since you last saved\n\tDo you want to save now? (y/n):\t")
        .send("n")
        .ends();
    EXPECT_EQ(d.play(home()), "");
    EXPECT_TRUE(unchanged("testa.cfg"));
    EXPECT_TRUE(unchanged("testb.cfg"));
}

TEST_F(TextSetupTest, ASaveIntoAReadOnlyConfigDirectoryFailsAndTheProgramStays) {
    /* The program runs in a mount namespace of its own; once it has read its pages the config
     * directory is bound read-only there, and only there. */
    const std::string config = home().file("config");
    // The mount has to be made inside the program's own namespace, entered by its process id,
    // which is known only while the dialogue runs; hence the "{pid}" filled in by the player.
    const std::vector<std::string> inside = {"nsenter", "-t", "{pid}", "-m", "mount"};
    auto mount = [&](std::vector<std::string> args) {
        std::vector<std::string> argv = inside;
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    };
    Dialogue d;
    // The directory is first bound onto itself, which makes it a mount point that the second call
    // can turn read-only by itself. The failed save leaves the modified flag set, so "q" still
    // asks; "y" fails again and the program stays, and only "n" ends it. The page is compared up
    // to item 4, which now reads ON.
    d.page(4)
        .next(kTestPage)
        .run(mount({"--bind", config, config}))
        .run(mount({"-o", "remount,bind,ro", config}))
        .send("4")
        .expect("\t4) Verbose    -  ON\n")
        .expect(kPrompt6)
        .send("s")
        .next("\tWriting options...")
        .next(".failed\n")
        .expect(kPrompt6)
        .send("q")
        .next("\tOptions have been modified since you last saved\n\tDo you want to save now? (y/n):\t")
        .send("y")
        .next("\nWriting options...")
        .next("Failed\n")
        .next("Can't quit right now\n")
        .next(kTestPage.substr(0, kTestPage.find("\t4)")))
        .send("q")
        .expect("(y/n):\t")
        .send("n")
        .ends();
    // unshare gives the program its namespace, and private propagation keeps the mounts made in it
    // from reaching the rest of the system.
    EXPECT_EQ(d.play(home(), {"unshare", "-m", "--propagation", "private"}), "");
    EXPECT_TRUE(unchanged("testa.cfg"));
    EXPECT_TRUE(unchanged("testb.cfg"));
}

TEST_F(TextSetupTest, ServicesStopAndStartTheMachine) {
    home().write("etc/.keep", "");
    // The Start button runs etc/startup.sh of the home with "restart", so the script must be in
    // place before the dialogue presses it.
    ASSERT_EQ(hvtest::RunProgram("/usr/bin/cp",
                                 {std::string(HV_SOURCE_DIR) + "/etc/startup.sh", home().file("etc")})
                  .status,
              0);
    ASSERT_TRUE(machine.Start());
    const std::vector<std::string> status = {home().file("bin/hvpmgr"), "status"};
    // State and button change together: a running machine offers to stop, a stopped one to start.
    // The button's line ends in two spaces because every label is followed by them and a push
    // button has no value to show.
    auto services = [](const char* state, const char* button) {
        return std::string("\n\tServices\n\t--------\n\n\t1) Halvoren Services    -  ") + state + "\n\t2) " +
               button + "  \n\n\tPlease select an item (1-2 / ?):\t";
    };
    Dialogue d;
    // The page shows "Stopped" or "Started" after a fixed pause, whatever the action achieved, so
    // hvpmgr status is asked until it agrees before the next step. The first state reads
    // "Running", the one after the button "Started". Buttons do not set the modified flag, so "q"
    // asks nothing.
    d.page(2)
        .next(services("Running", "Stop Services"))
        .send("2")
        .next("\tStopping Halvoren services...\n\t(please allow 30 seconds before restarting)\n")
        .next(services("Stopped", "Start Services"))
        .until(status, true)
        .send("2")
        .next("\tStarting Halvoren services...\n")
        .next(services("Started", "Stop Services"))
        .until(status, false)
        .send("q")
        .ends();
    EXPECT_EQ(d.play(home()), "");
    // The services started from the page must still run after the configurator itself has ended.
    EXPECT_EQ(machine.Run({"status"}).status, 0);
    EXPECT_TRUE(machine.Shutdown());
}

/* The init script the Start button runs: each word leaves the machine as it says, judged by
 * hvpmgr status; a restart brings up a new process manager. */
TEST_F(TextSetupTest, TheInitScriptStartsStopsAndRestartsTheMachine) {
    home().write("etc/.keep", "");
    const std::string script = home().file("etc/startup.sh");
    ASSERT_EQ(
        hvtest::RunProgram("/usr/bin/cp", {std::string(HV_SOURCE_DIR) + "/etc/startup.sh", script}).status,
        0);
    ASSERT_TRUE(machine.Start());
    // Kept to tell a real restart from one that left the old process manager running.
    const int first = machine.PmgrPid();
    EXPECT_EQ(hvtest::RunProgram(script, {"restart"}).status, 0);
    EXPECT_EQ(machine.Run({"status"}).status, 0);
    EXPECT_NE(machine.PmgrPid(), first);
    EXPECT_EQ(hvtest::RunProgram(script, {"stop"}).status, 0);
    EXPECT_NE(machine.Run({"status"}).status, 0);
    // Stopping a machine that is already down counts as success.
    EXPECT_EQ(hvtest::RunProgram(script, {"stop"}).status, 0);
    EXPECT_EQ(hvtest::RunProgram(script, {"start"}).status, 0);
    EXPECT_EQ(machine.Run({"status"}).status, 0);
    auto usage = hvtest::RunProgram(script, {"reload"});
    // An unknown word gives status 2 and the usage text on standard error.
    EXPECT_EQ(usage.status, 2);
    EXPECT_NE(usage.err.find("usage:"), std::string::npos);
    EXPECT_TRUE(machine.Shutdown());
}

TEST_F(TextSetupTest, PluginsInstallAndRemoveAPackage) {
    // A package with a single file, so its installation and removal can each be judged by one path
    // in the home.
    hvpack::Package package;
    package.name = "Text Setup Test Package";
    package.identifier = "TSTP";
    package.files.push_back(hvpack::File("bin/tstp.txt", "carried by the package\n"));
    const std::string file = home().file("tmp/tstp.dist");
    ASSERT_TRUE(hvpack::Write(package, file));
    const std::string plugins = "\n\tPlugins\n\t-------\n\n\t1) Install Plugin  \n\t2) Remove Plugin  \n"
                                "\n\tPlease select an item (1-2 / ?):\t";
    const std::string askPath = "\n\tPlease enter full path of the package:\t";
    const std::string pressReturn = "\n\tPress return to continue.\n";
    // The number is printed two characters wide, so 1 appears with a space before it.
    const std::string list = "\n\tInstalled Software:\n\t\t 1: Text Setup Test Package\n"
                             "\n\tPlease select the Software to remove (1 to 1):\t";
    const std::string chosen = "\tYou have selected 'Text Setup Test Package' for deletion.\n"
                               "\tPlease enter 'yes' to proceed, or anything else to cancel:\t";
    Dialogue first;
    // Three installs take the three outcomes apart: a good package, a path that cannot be opened,
    // and a file that opens but holds no package. Then two removals stop short: "x" is no number,
    // and "Yes" is not the exact word "yes". Each outcome waits for return, answered by the empty
    // lines.
    first.page(3)
        .next(plugins)
        .send("1")
        .next(askPath)
        .send(file)
        .next("\tInstalled software successfully.\n\tText Setup Test Package\n" + pressReturn)
        .send("")
        .next(plugins)
        .send("1")
        .next(askPath)
        .send("/nonexist")
        .next("\tFailed to open file.\n" + pressReturn)
        .send("")
        .next(plugins)
        .send("1")
        .next(askPath)
        .send("/etc/hostname")
        .next("\tFile does not contain a valid package.\n" + pressReturn)
        .send("")
        .next(plugins)
        .send("2")
        .expect(list)
        .send("x")
        .next("Input not understood.\n" + pressReturn)
        .send("")
        .next(plugins)
        .send("2")
        .expect(list)
        .send("1")
        .next(chosen)
        .send("Yes")
        .next("\tOperation Cancelled.\n" + pressReturn)
        .send("")
        .send("q")
        .ends();
    EXPECT_EQ(first.play(home()), "");
    EXPECT_EQ(hvtest::ReadFile(home().file("bin/tstp.txt")), "carried by the package\n");

    /* A cancelled removal leaves the software installed: the package tool still names it. */
    auto listed = [this] {
        return hvtest::RunProgram(hvtest::BuiltProgram("dropmodule"), {"-list"}, {{"HVHOME", home().path()}})
            .out;
    };
    // The whole output is compared, so the package is listed once and nothing else is installed.
    EXPECT_EQ(listed(), "Text Setup Test Package\n");

    // A second run of the program, so the list it offers comes from what the first run left in the
    // home.
    Dialogue second;
    second.page(3)
        .next(plugins)
        .send("2")
        .expect(list)
        .send("1")
        .next(chosen)
        .send("yes")
        .next("\tUninstalled software successfully.\n" + pressReturn)
        .send("")
        .send("q")
        .ends();
    EXPECT_EQ(second.play(home()), "");
    EXPECT_EQ(listed().find("Text Setup Test Package"), std::string::npos);
    // Removal has to delete the installed file as well as the entry in the list.
    EXPECT_NE(access(home().file("bin/tstp.txt").c_str(), F_OK), 0);
}

} // namespace
