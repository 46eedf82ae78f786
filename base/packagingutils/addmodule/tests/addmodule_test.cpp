// addmodule run from a shell: its texts, streams and statuses for each kind of argument; a
// server-only package on a client leaving the home as it was; and the three package tools
// standing on no shared library of the system (readelf) and tracing to their own files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tooltest.h"

namespace {

using tooltest::SimplePackage;
using tooltest::ToolTest;

// Adds nothing to ToolTest; it gives these tests a suite name of their own.
class AddModule : public ToolTest {};

TEST_F(AddModule, ReportsEachKindOfArgument) {
    hvpack::Package deferred = SimplePackage("Beta Deferred", "BD", "doc/beta");
    deferred.files.push_back({"lib/libbeta.so", "new library", false, true, true});
    hvpack::Package unsafe = SimplePackage("Gamma Unsafe", "GU", "doc/gamma");
    // Its path parts are ".." and "escape", so following them would write beside the home instead
    // of in it.
    unsafe.files.push_back({"", "escape", false, true, false, false, -1, {"..", "escape"}});
    std::string alpha = package(SimplePackage("Alpha", "AL", "doc/alpha"), "alpha.dist");
    std::string beta = package(deferred, "beta.dist");
    std::string gamma = package(unsafe, "gamma.dist");
    std::string delta = package(SimplePackage("Delta", "DE", "doc/delta"), "delta.dist");

    // Both streams are compared in full, so a text that moves from one to the other fails the
    // case. The failures expect 255.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    } cases[] = {
        {{}, 255, "", "Usage: addmodule <module object>\n"},
        {{"/etc/hostname"}, 255, "", "Failed to reconstruct distribution object from '/etc/hostname'\n"},
        {{"/nonexist"},
         255,
         "",
         "Failed to open distribution file\nFailed to reconstruct distribution object from '/nonexist'\n"},
        {{alpha}, 0, "Successfully installed 'Alpha'\n", ""},
        {{beta},
         0,
         "Successfully installed 'Beta Deferred'\n"
         "You will need to restart Halvoren before using the installed items\n",
         ""},
        {{gamma},
         255,
         "",
         "Failed to install 'Gamma Unsafe'\n"
         "The distribution file contains an incorrect component list, and may be corrupt\n"},
        // Too many arguments: the usage, and the first one is still installed.
        {{delta, "extra"}, 0, "Successfully installed 'Delta'\n", "Usage: addmodule <module object>\n"},
    };
    // The cases run in order on one home, so the checks after the loop see what all of them left
    // behind.
    for (const Case& c : cases) {
        auto result = run("addmodule", c.args);
        // The case without arguments has no args[0] to name it by.
        std::string name = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(result.status, c.status) << name;
        EXPECT_EQ(result.out, c.out) << name;
        EXPECT_EQ(result.err, c.err) << name;
    }
    EXPECT_EQ(text("doc/alpha"), "bytes of Alpha\n");
    EXPECT_EQ(text("doc/delta"), "bytes of Delta\n");
    // The deferred file is not yet at its place in lib: its bytes wait in latent, with a section
    // named after it in latent.cfg.
    EXPECT_EQ(text("latent/libbeta.so"), "new library");
    EXPECT_NE(text("latent/latent.cfg").find("[libbeta.so]"), std::string::npos);
    // Both places are checked, so the test fails if ".." was followed and also if it was merely
    // dropped and the file put into the home.
    EXPECT_FALSE(exists("escape"));
    EXPECT_FALSE(exists("../escape"));
}

TEST_F(AddModule, ServerOnlyPackageOnAClientChangesNothing) {
    hvpack::Package serverOnly = SimplePackage("Server Tools", "ST", "bin/hvserver");
    serverOnly.serverOnly = 1;
    std::string file = package(serverOnly, "server.dist");
    // Taken after the package is written, so the package file itself does not count as a change.
    std::string before = listing();

    auto result = run("addmodule", {file});
    // The refusal is silent: both streams stay empty and the status alone tells of it.
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(listing(), before);

    // The same package on a server is installed.
    home.write("config/configure.cfg", "[Details]\nServer=true\n\n");
    // Only the configuration differs from the first run, so the refusal came from the Server
    // setting and left nothing that blocks a later install.
    result = run("addmodule", {file});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Successfully installed 'Server Tools'\n");
    EXPECT_TRUE(exists("bin/hvserver"));
}

TEST(PackageTools, NeedNoSharedLibraryOfTheSystem) {
    for (const char* tool : {"addmodule", "dropmodule", "latemodule"}) {
        auto result = hvtest::RunProgram("/usr/bin/readelf", {"-d", hvtest::BuiltProgram(tool)});
        ASSERT_EQ(result.status, 0) << tool << ": " << result.err;
        // Guards the checks below, which look for absent text and would also pass on empty output.
        EXPECT_NE(result.out.find("(NEEDED)"), std::string::npos) << tool; /* the C runtime at least */
        EXPECT_EQ(result.out.find("libhv6"), std::string::npos) << tool << ":\n" << result.out;
        // With neither RUNPATH nor RPATH the tool carries no library search path of its own.
        EXPECT_EQ(result.out.find("(RUNPATH)"), std::string::npos) << tool;
        EXPECT_EQ(result.out.find("(RPATH)"), std::string::npos) << tool;
    }
}

TEST_F(AddModule, ToolsTraceToTheirOwnFiles) {
    // Replaces the fixture's configuration before the first tool runs, since tracing to a file is
    // switched on here.
    home.write("config/configure.cfg", "[Details]\nServer=false\n\n[Trace]\nTrace To File=true\n\n");
    std::string file = package(SimplePackage("Alpha", "AL", "doc/alpha"), "alpha.dist");
    ASSERT_EQ(run("addmodule", {file}).status, 0);
    // Needs the install above, as it removes that module by its title.
    ASSERT_EQ(run("dropmodule", {"-title", "Alpha"}).status, 0);

    std::string install = text("trace/addmodule.log");
    std::string uninstall = text("trace/dropmodule.log");
    // Each log must hold its own tool's tag, padded with blanks before the colon, as well as the
    // line that begins its work.
    EXPECT_NE(install.find(" INSTAL  :"), std::string::npos) << install;
    EXPECT_NE(install.find("Install plugin begin"), std::string::npos) << install;
    EXPECT_NE(uninstall.find(" UNINST  :"), std::string::npos) << uninstall;
    EXPECT_NE(uninstall.find("Uninstall plugin begin"), std::string::npos) << uninstall;
}

} // namespace
