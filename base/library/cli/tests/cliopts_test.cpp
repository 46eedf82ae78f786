// The command-line library's options, parameter files, fields from a delimited text and
// its fixed texts, judged by util-linux getopt(1) and date(1) where they can judge, and its
// message routines' exact streams and exit statuses in a child.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cli/cliopts.h"
#include "cli/clisession.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "coretest.h"
#include "hvtest.h"

namespace {

/* Ran - what a routine run in a child wrote and how the child ended */
struct Ran {
    int status;
    std::string out;
    std::string err;
};

// Both file names are fixed before the child starts, so parent and child agree on them. A body
// either returns its status or ends the process itself; in the second case nothing after the
// ending call runs, and the status is the one that call chose.
Ran inChild(const std::function<int()>& body) {
    hvtest::TempHome dir;
    const std::string out = dir.file("out"), err = dir.file("err");
    int pid = hvtest::StartChild([&] {
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Replacing descriptors 1 and 2, rather than the stdio streams, also catches text written
        // straight to the descriptors.
        dup2(o, 1);
        dup2(e, 2);
        int status = body();
        // Stdout on a file is fully buffered, so printed text may still sit in memory when the
        // body returns. Flushing here puts it in the file whichever way the child then ends.
        fflush(stdout);
        fflush(stderr);
        return status;
    });
    // The wait comes before both reads, since the files are complete only once the child has
    // ended.
    Ran ran{hvtest::WaitExit(pid, std::chrono::seconds(30)), "", ""};
    ran.out = hvtest::ReadFile(out);
    ran.err = hvtest::ReadFile(err);
    return ran;
}

/* parse - the options and operands in the order getopt(1) prints them */
std::string parse(const std::vector<std::string>& words, const char* options, bool shortOnly = false) {
    // The parser wants writable char pointers and may reorder them, so it works on a copy. The
    // copy must outlive argv, whose entries point into its strings.
    std::vector<std::string> copy = words;
    std::vector<char*> argv;
    std::string prog = "tool";
    argv.push_back(prog.data());
    // The loop variable has to be a reference: with a copy per round, each pointer would dangle
    // once its round ended.
    for (std::string& w : copy)
        argv.push_back(w.data());
    // The closing null follows the convention for argv and isn't counted, hence the size() - 1
    // wherever argc is needed.
    argv.push_back(nullptr);
    // A table holding only its terminator defines no long options, so both parsers should give the
    // same result for short ones.
    static const struct option none[] = {{nullptr, 0, nullptr, 0}};
    // Zero, unlike 1, makes the GNU parser start afresh and read POSIXLY_CORRECT again. Without it
    // a scan could carry on with the ordering chosen by the call before.
    optind = 0;
    std::string shown;
    int index = 0;
    auto next = [&] {
        int argc = int(argv.size() - 1);
        return shortOnly ? HVGetOpt(argc, argv.data(), options)
                         : HVGetOptLong(argc, argv.data(), options, none, &index);
    };
    for (int c; (c = next()) != -1;) {
        shown += std::string(" -") + char(c);
        if (HVGetOptArg() != nullptr)
            shown += " '" + std::string(HVGetOptArg()) + "'";
    }
    shown += " --";
    // After permuting, the operands stand at the end of argv. For a -x -y v b the order becomes
    // tool -x -y v a b and the index is 4, so a and b are printed here.
    for (int i = HVGetOptIndex(); i < int(argv.size() - 1); i++)
        shown += " '" + std::string(argv[i]) + "'";
    return shown;
}

TEST(CliOptions, TheParserOrdersWordsAsGetoptDoesWithAndWithoutPosixlyCorrect) {
    const std::vector<std::string> words = {"a", "-x", "-y", "v", "b"};
    for (bool posix : {false, true}) {
        SCOPED_TRACE(posix ? "POSIXLY_CORRECT" : "permuting");
        std::map<std::string, std::string> env;
        if (posix) {
            // The variable is set twice because the judge gets its environment from the map, while
            // the parser under test reads that of this process.
            env["POSIXLY_CORRECT"] = "1";
            setenv("POSIXLY_CORRECT", "1", 1);
        } else {
            unsetenv("POSIXLY_CORRECT");
        }
        // The "--" ends getopt(1)'s own options, so the -x and -y that follow are taken as words
        // to parse.
        std::vector<std::string> args = {"-o", "xy:", "--"};
        args.insert(args.end(), words.begin(), words.end());
        hvtest::RunResult judge = hvtest::RunProgram("/usr/bin/getopt", args, env);
        ASSERT_EQ(judge.status, 0) << judge.err;
        ASSERT_FALSE(judge.out.empty());
        // Drops the final newline. The check for empty output above keeps size() - 1 from wrapping
        // around.
        std::string expected = judge.out.substr(0, judge.out.size() - 1);
        EXPECT_EQ(parse(words, "xy:"), expected);
        EXPECT_EQ(parse(words, "xy:", true), expected);
        // The literal texts pin down the judge as well: with POSIXLY_CORRECT the first operand, a,
        // stops the scan and -x stays an operand, while permuting moves a behind the options.
        EXPECT_EQ(expected, posix ? " -- 'a' '-x' '-y' 'v' 'b'" : " -x -y 'v' -- 'a' 'b'");
    }
    // Later tests in this process would otherwise inherit the stricter ordering.
    unsetenv("POSIXLY_CORRECT");
    /* A word skipped by hand moves the index on by one. */
    optind = 3;
    EXPECT_EQ(HVIncrementOptIndex(), 4);
    EXPECT_EQ(HVGetOptIndex(), 4);
}

TEST(CliOptions, ParameterFilesGiveOneOptionLineAtATime) {
    hvtest::TempHome dir;
    const std::string path = dir.file("params");
    // One dash and 2999 letters make 3000 characters, more than one piece of CLI_PARAM_LINE_MAX
    // can hold.
    const std::string longLine = "-" + std::string(2999, 'z');
    hvtest::WriteFile(path, "# a comment\n\n   \t\nserver  m1\n  -title Two Words  \r\nverbose\r\n" +
                                longLine + "\n");
    FILE* file = fopen(path.c_str(), "r");
    ASSERT_NE(file, nullptr);
    char prog[] = "tool";
    char* argv[4] = {prog, nullptr, nullptr, nullptr};
    struct Want {
        int argc;
        std::string option;
        const char* value;
    };
    // The comment and the two blank lines yield no entry. A missing dash is added and a present
    // one isn't doubled; the blanks between option and value go, those at the value's end stay,
    // and a carriage return is dropped. The long line comes back in two pieces, the second with a
    // dash of its own.
    const std::vector<Want> wanted = {
        {3, "-server", "m1"},
        {3, "-title", "Two Words  "},
        {2, "-verbose", nullptr},
        {2, longLine.substr(0, CLI_PARAM_LINE_MAX), nullptr},
        {2, "-" + std::string(3000 - CLI_PARAM_LINE_MAX, 'z'), nullptr},
    };
    for (const Want& w : wanted) {
        int argc = 0;
        // A value other than 0 shows that the call itself resets the index, which a following
        // parse of the new argv depends on.
        optind = 5;
        ASSERT_EQ(GetOptionFromParamFile(file, &argc, argv), 1) << w.option;
        EXPECT_EQ(argc, w.argc);
        EXPECT_EQ(argv[0], prog);
        EXPECT_EQ(std::string(argv[1]), w.option);
        if (w.value != nullptr) {
            EXPECT_STREQ(argv[2], w.value);
        }
        // The same argv serves each round, so this also catches leftovers: "-title" fills argv[2],
        // and "-verbose" after it must find that slot null again.
        EXPECT_EQ(argv[argc], nullptr);
        EXPECT_EQ(optind, 0);
    }
    int argc = 0;
    // The end of the file and a null file both give 0, so a caller's loop ends the same way for
    // either.
    EXPECT_EQ(GetOptionFromParamFile(file, &argc, argv), 0);
    EXPECT_EQ(GetOptionFromParamFile(nullptr, &argc, argv), 0);
    fclose(file);
    /* The lengths of the two pieces of the long line: 2047 and the rest (953 without its
     * added dash). */
    EXPECT_EQ(wanted[3].option.size(), 2047u);
    EXPECT_EQ(wanted[4].option.size() - 1, 953u);
}

// The value reaches the parser as one word, blank included, and the added single dash is enough
// because the long-only parser accepts "-title" as a long name.
TEST(CliOptions, AParameterFileLineParsesWithTheToolsOptionTable) {
    hvtest::TempHome dir;
    hvtest::WriteFile(dir.file("params"), "title Two Words\n");
    FILE* file = fopen(dir.file("params").c_str(), "r");
    ASSERT_NE(file, nullptr);
    char prog[] = "tool";
    char* argv[4] = {prog, nullptr, nullptr, nullptr};
    int argc = 0;
    ASSERT_EQ(GetOptionFromParamFile(file, &argc, argv), 1);
    static const struct option table[] = {{"title", required_argument, nullptr, 't'},
                                          {nullptr, 0, nullptr, 0}};
    // Starts outside the table, so the 0 expected below can only come from the match.
    int index = -1;
    opterr = 0;
    EXPECT_EQ(HVGetOptLongOnly(argc, argv, "", table, &index), 't');
    EXPECT_EQ(index, 0);
    EXPECT_STREQ(HVGetOptArg(), "Two Words");
    // Option and value were both consumed by the first call, so nothing is left to parse.
    EXPECT_EQ(HVGetOptLongOnly(argc, argv, "", table, &index), -1);
    fclose(file);
}

class CliFields : public hvtest::CoreTest {
protected:
    CliFields() { checkBlocks_ = false; /* kind templates are made on first use and stay */ }
};

/* An object of format "s;i;b;" (a kind of that shape from the registry). */
struct Sib {
    // The members must keep the order and widths of the format, because the object made by
    // ObjCreate is read through this struct.
    char* text;
    int32_t number;
    int32_t flag;
};

TEST_F(CliFields, ValuesFillFieldsInFormatOrderAndEmptyOnesLeaveThem) {
    struct Case {
        const char* text;
        int32_t result;
        const char* string;
        int32_t number;
        int32_t flag;
        const char* printed;
    };
    // An empty field keeps the starting value: "abc||1" leaves number at 7. The word NULL gives a
    // null string. Four fields for three members fail with a message, and "seven" for a number
    // fails without one.
    const std::vector<Case> cases = {
        {"abc||1", 1, "abc", 7, 1, ""},
        {"abc|12|FALSE", 1, "abc", 12, 0, ""},
        {"NULL||", 1, nullptr, 7, 1, ""},
        {"abc|1|1|x", 0, nullptr, 0, 0, "Too many fields specified for object: 'abc|1|1|x'\n"},
        {"abc|seven|1", 0, nullptr, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Ran ran = inChild([&] {
            Sib* o = nullptr;
            // The kind is borrowed only for its shape; 90 tells a failed creation apart from a
            // failed expectation.
            if (!ObjCreate(&o, Sib, FILE_STREAM_OPEN_ARGS_MAGIC, FILE_STREAM_OPEN_ARGS_FORMAT,
                           MemGetDefaultPoolId()))
                return 90;
            o->text = nullptr;
            // Neither 7 nor 1 is the type's zero value, so a field that was wrongly cleared would
            // show.
            o->number = 7;
            o->flag = 1;
            int32_t result = UpdatePluginInfo(o, c.text, '|');
            // The '#' marks where the test's own line begins, so that whatever the library printed
            // before it can be compared separately.
            printf("#%d|%s|%d|%d\n", result, o->text != nullptr ? o->text : "(null)", o->number, o->flag);
            ObjRelease(&o);
            return 0;
        });
        ASSERT_EQ(ran.status, 0);
        size_t mark = ran.out.rfind('#');
        ASSERT_NE(mark, std::string::npos) << ran.out;
        EXPECT_EQ(ran.out.substr(0, mark), c.printed);
        // After a failure only the result is compared; the contents of the fields are left open.
        if (c.result == 1)
            EXPECT_EQ(ran.out.substr(mark), "#1|" + std::string(c.string != nullptr ? c.string : "(null)") +
                                                "|" + std::to_string(c.number) + "|" +
                                                std::to_string(c.flag) + "\n");
        else
            EXPECT_EQ(ran.out.substr(mark, 3), "#0|");
    }
}

TEST_F(CliFields, TheBuildDateReadsBackThroughDate) {
    char* built = BuildDate();
    ASSERT_NE(built, nullptr);
    // The format repeats the layout of the build date, so date(1) must print the same text it was
    // given. %e pads a one-digit day with a blank, which leaves two blanks before a 5.
    hvtest::RunResult judge = hvtest::RunProgram("/usr/bin/date", {"-d", built, "+%b %e %Y %H:%M:%S"});
    EXPECT_EQ(judge.status, 0) << judge.err;
    EXPECT_EQ(judge.out, std::string(built) + "\n");
    MemFree(&built);
}

class CliMessages : public hvtest::CoreTest {
protected:
    CliMessages() { checkBlocks_ = false; }
};

/* message - a received message of no type holding the body (its one reference) */
MsgMessageO* message(void* body) {
    MsgMessageO* m = nullptr;
    ObjCreate(&m, MsgMessageO, MSG_MESSAGE_MAGIC, MSG_MESSAGE_FORMAT, MemGetDefaultPoolId());
    // The message takes over the caller's reference to the body, so callers here don't release the
    // body themselves.
    m->body = body;
    return m;
}

TEST_F(CliMessages, TheToolsTextsGoToTheirStreamsWithTheirStatuses) {
    Ran pit = inChild([] { return DisplayPitErrorMessage(); });
    EXPECT_EQ(pit.status, 2);
    EXPECT_EQ(pit.out, "");
    EXPECT_EQ(pit.err, "The PIT for the requested system out of date.\n"
                       "Access the required system with the GUI backup screen and try again\n");

    // Both forms run in one child: with a null text the " - " is left out along with it.
    Ran failed = inChild([] {
        CliDisplayFailedStartCliSessionErrorMessage("x");
        CliDisplayFailedStartCliSessionErrorMessage(nullptr);
        return 0;
    });
    EXPECT_EQ(failed.status, 0);
    EXPECT_EQ(failed.err, "Failed to start a CLI session - x\nFailed to start a CLI session\n");
    EXPECT_EQ(failed.out, "");

    Ran legacy = inChild([] {
        CliDisplayLegacyErrorMessage();
        return 0;
    });
    EXPECT_EQ(legacy.out, "Target server is not a Halvoren 7 server\n");

    // The body would return 0, yet the expected status is 1: the handler ends the process itself
    // and the return isn't reached.
    Ran down = inChild([] {
        ObjStringO* name = ObjStringNew("srv");
        CliHandleChannelDown(nullptr, name);
        return 0;
    });
    EXPECT_EQ(down.status, 1);
    EXPECT_EQ(down.out, "The connection to the 'srv' has been terminated\n"
                        "please check the Halvoren services are running on the target machine\n");

    Ran unreachable = inChild([] {
        CliHandleUnreachableMachine();
        return 0;
    });
    EXPECT_EQ(unreachable.status, 1);
    EXPECT_EQ(unreachable.out, "The machine specified is unreachable\n"
                               "please check the Halvoren services are running on the target machine\n");

    Ran plugin = inChild([] {
        MsgMessageO* m = message(ObjStringNew("bad"));
        CliHandlePluginErrorMessage(m, nullptr);
        return 0;
    });
    EXPECT_EQ(plugin.status, 1);
    EXPECT_EQ(plugin.out, "Failed - bad\n");

    // With an integer as body the handler prints nothing and returns 0, so here the message is
    // still the caller's to release. A string body, as above, ends the child with 1.
    Ran other = inChild([] {
        MsgMessageO* m = message(ObjIntegerNew(3));
        int32_t result = CliHandlePluginErrorMessage(m, nullptr);
        ObjRelease(&m);
        printf("%d\n", result);
        return 0;
    });
    EXPECT_EQ(other.status, 0);
    EXPECT_EQ(other.out, "0\n");
    EXPECT_STREQ(CliGetCopyrightMessage(), "Copyright (c) the Halvoren authors");
}

TEST_F(CliMessages, TheAccountAndPasswordComeFromTheEnvironment) {
    Ran env = inChild([] {
        for (int round = 0; round < 2; round++) {
            if (round == 1) {
                setenv(CLI_ACCOUNT_VARIABLE, "admin", 1);
                // An empty password counts as given: it comes back as '' where an unset variable
                // gives null.
                setenv(CLI_PASSWORD_VARIABLE, "", 1);
            } else {
                unsetenv(CLI_ACCOUNT_VARIABLE);
                unsetenv(CLI_PASSWORD_VARIABLE);
            }
            char* account = nullptr;
            char* password = nullptr;
            if (CliGetAccountAndPassword(&account, &password) != 1)
                return 91;
            printf("%s %s\n", account,
                   password != nullptr ? ("'" + std::string(password) + "'").c_str() : "null");
            // Both texts belong to the caller. The account is present in each round, falling back
            // to "default", while the password may be null and is freed only if it isn't.
            MemFree(&account);
            if (password != nullptr)
                MemFree(&password);
        }
        char* only = nullptr;
        // The variables are still set from the second round, so the 0 comes from the null password
        // argument and not from the environment.
        printf("%d\n", CliGetAccountAndPassword(&only, nullptr));
        return 0;
    });
    EXPECT_EQ(env.status, 0);
    EXPECT_EQ(env.out, "default null\nadmin ''\n0\n");
}

} // namespace
