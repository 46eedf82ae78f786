// dropmodule run from a shell: the usage, the listing, removal by title (an equal title before
// the prefix rule, which needs more than 7 characters) and by package file, each judged by
// its texts, streams and status and by the files that stay or go.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tooltest.h"

namespace {

using tooltest::SimplePackage;
using tooltest::ToolTest;

class DropModule : public ToolTest {
protected:
    void install(const hvpack::Package& description, const std::string& name) {
        auto result = run("addmodule", {package(description, name)});
        ASSERT_EQ(result.status, 0) << result.err;
    }
    hvpack::Package pro = SimplePackage("Alpha Tools Pro", "ATP", "doc/pro");
    hvpack::Package tools = SimplePackage("Alpha Tools", "AT", "doc/tools");
};

std::string usage(const std::string& program) {
    return "Syntax: " + program + " -title <title>\n" + "        " + program + " -package <package>\n" +
           "        " + program + " -list\n" + "        " + program + " -help\n" +
           "\t\t<title>   Title of plugin to uninstall.\n" +
           "\t\t<package> Filename of package to uninstall.\n";
}

TEST_F(DropModule, UsageAndAnEmptyRegister) {
    std::string program = hvtest::BuiltProgram("dropmodule");
    struct Case {
        std::vector<std::string> args;
        std::string out, err;
    } cases[] = {
        {{}, "", "Invalid syntax.\n" + usage(program)},
        {{"-title"}, "", "Invalid syntax.\n" + usage(program)},
        {{"-list", "more"}, "", "Invalid syntax.\n" + usage(program)},
        {{"-remove", "x"}, "", "Invalid syntax.\n" + usage(program)},
        {{"-help"}, usage(program), ""},
        {{"-list"}, "", "No installed software is listed.\n"}, /* nothing installed */
        {{"-title", "Alpha Tools"}, "", "No installed software is listed.\n"},
    };
    for (const Case& c : cases) {
        auto result = run("dropmodule", c.args);
        std::string name = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(result.status, 255) << name;
        EXPECT_EQ(result.out, c.out) << name;
        EXPECT_EQ(result.err, c.err) << name;
    }
}

TEST_F(DropModule, RemovesByTitleEqualBeforePrefix) {
    install(pro, "pro.dist");
    install(tools, "tools.dist");
    auto list = run("dropmodule", {"-list"});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out, "Alpha Tools Pro\nAlpha Tools\n");

    struct Case {
        std::string title;
        int status;
        std::string out, err;
    } refused[] = {
        {"Nope", 255, "", "Software 'Nope' is not installed - cannot uninstall.\n"},
        {"Alpha T", 255, "", "Software 'Alpha T' is not installed - cannot uninstall.\n"}, /* 7: no prefix */
        {"Alpha Tools Pro Max", 255, "",
         "Software 'Alpha Tools Pro Max' is not installed - cannot uninstall.\n"},
    };
    for (const Case& c : refused) {
        auto result = run("dropmodule", {"-title", c.title});
        EXPECT_EQ(result.status, c.status) << c.title;
        EXPECT_EQ(result.out, c.out) << c.title;
        EXPECT_EQ(result.err, c.err) << c.title;
    }
    EXPECT_EQ(run("dropmodule", {"-list"}).out, "Alpha Tools Pro\nAlpha Tools\n");

    // The equal title, case ignored, though a longer one that begins with it comes first.
    auto removed = run("dropmodule", {"-title", "alpha tools"});
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(removed.out, "Uninstalled software successfully.\n");
    EXPECT_EQ(removed.err, "");
    EXPECT_EQ(run("dropmodule", {"-list"}).out, "Alpha Tools Pro\n");
    EXPECT_FALSE(exists("doc/tools"));
    EXPECT_TRUE(exists("doc/pro"));

    // Eight characters name the first installed title that begins with them.
    install(tools, "tools.dist");
    removed = run("dropmodule", {"-title", "Alpha To"});
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(removed.out, "Uninstalled software successfully.\n");
    EXPECT_EQ(run("dropmodule", {"-list"}).out, "Alpha Tools\n");
    EXPECT_FALSE(exists("doc/pro"));
    EXPECT_TRUE(exists("doc/tools"));
}

TEST_F(DropModule, RemovesByPackageFile) {
    install(pro, "pro.dist");
    install(tools, "tools.dist");

    auto unknown = run("dropmodule", {"-package", "/etc/hostname"});
    EXPECT_EQ(unknown.status, 255);
    EXPECT_EQ(unknown.out, "");
    EXPECT_EQ(unknown.err, "Unable to identify software from package file '/etc/hostname'.\n");
    auto missing = run("dropmodule", {"-package", home.file("packages/none.dist")});
    EXPECT_EQ(missing.status, 255);
    EXPECT_EQ(missing.err,
              "Unable to identify software from package file '" + home.file("packages/none.dist") + "'.\n");

    auto removed = run("dropmodule", {"-package", home.file("packages/tools.dist")});
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(removed.out, "Uninstalled software successfully.\n");
    EXPECT_EQ(run("dropmodule", {"-list"}).out, "Alpha Tools Pro\n");
    EXPECT_FALSE(exists("doc/tools"));

    // A package whose software is not installed.
    auto other =
        run("dropmodule", {"-package", package(SimplePackage("Zeta", "ZE", "doc/zeta"), "zeta.dist")});
    EXPECT_EQ(other.status, 255);
    EXPECT_EQ(other.err, "Software 'Zeta' is not installed - cannot uninstall.\n");
    EXPECT_EQ(run("dropmodule", {"-list"}).out, "Alpha Tools Pro\n");
}

} // namespace
