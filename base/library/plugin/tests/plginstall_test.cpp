// Installing packages into a temporary home: file modes judged by stat, programs.cfg, the
// plug-in table and the register; replaced and deferred files on later installs; the
// checks and merges an install makes; and packages with unsafe paths, refused before
// anything is written (find shows the home unchanged).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/objserial.h"
#include "core/stnzfile.h"
#include <sys/stat.h>
#include "pkgtest.h"
#include "plugin/plgpit.h"
#include "plugin/plgremove.h"

namespace {

using pkgtest::PkgTest;

class PlgInstall : public PkgTest {};

hvpack::Package fooPackage() {
    hvpack::Package package;
    package.name = "Foo";
    package.identifier = "P";
    package.major = 1;
    package.minor = 2;
    package.plugins = {{5000, "Foo Plugin", 1, 2}};
    std::string program(4000, 'x');
    package.files = {{"bin/hvfoo", "#!/bin/sh\n" + program, true, true, false, true},
                     {"util/tool.sh", "#!/bin/sh\necho tool\n"},
                     {"doc/readme", "Read me.\n"}};
    package.table = true;
    package.rules = {{7, -1, "Open", "Foo Plugin", 3}};
    package.icons = {{12, "BM-bitmap"}};
    package.help = {{"foo.hlp", "./foo", "help text"}};
    return package;
}

/* stat's own view of the modes */
std::string modes(const hvtest::TempHome& home, const std::string& files) {
    return hvtest::RunProgram("/bin/sh", {"-c", "cd \"$0\" && stat -c '%a %n' " + files, home.path()}).out;
}

std::string today() {
    std::string day = hvtest::RunProgram("/bin/date", {"+%d%m%Y"}).out;
    return day.substr(0, day.find('\n'));
}

TEST_F(PlgInstall, InstallsFilesProgramsTableAndRegisterThenReplacesAndDefers) {
    std::string error;
    ASSERT_EQ(install(fooPackage(), &error), 1) << error;

    EXPECT_EQ(modes(home, "bin/hvfoo util/tool.sh doc/readme"),
              "755 bin/hvfoo\n755 util/tool.sh\n644 doc/readme\n");
    EXPECT_EQ(text("doc/readme"), "Read me.\n");
    EXPECT_EQ(text("bin/hvfoo").size(), 4010u); /* squeezed in the package, expanded whole */

    // programs.cfg: the trace-level stanza for the GUI and the program stanza, after what was there.
    ListO* programs = nullptr;
    ASSERT_EQ(StnzLoadStanzaListFromFile(&programs, home.file("config/programs.cfg").c_str()), 1);
    ObjRelease(&programs);
    std::string cfg = text("config/programs.cfg");
    for (size_t at; (at = cfg.find("\n\n\n")) != std::string::npos;)
        cfg.erase(at, 1); /* the stanza file's writer may leave two blank lines between stanzas */
    EXPECT_EQ(cfg, "[Existing]\nunix=bin/existing\n\n"
                   "[Foo Plugin:Trace Level]\ntype=combo\nvalue=DEFAULT\n"
                   "range=DEFAULT,ALWAYS,NORMAL,VERBOSE,LIBNORMAL,LIBVERBOSE\nwidth=16\n"
                   "label=Foo Plugin\n\n"
                   "[Foo Plugin]\nunix=bin/hvfoo\n\n");

    // The table, the help directory and the register.
    EXPECT_TRUE(exists("pit/version") && exists("pit/IconsAndMethods") && exists("pit/InstalledPlugins"));
    EXPECT_TRUE(exists("help/foo"));
    ListO* plugins = nullptr;
    ASSERT_EQ(PitGetPluginList(&plugins), 1);
    int32_t major = 0, minor = 0;
    EXPECT_EQ(PitPluginInstalled(plugins, 5000, &major, &minor), 1);
    EXPECT_EQ(major * 10 + minor, 12);
    ObjRelease(&plugins);
    ListO* software = nullptr;
    ASSERT_EQ(PlgInstallGetSoftwareList(&software), 1);
    ASSERT_EQ(software->count, 1);
    auto* entry = static_cast<InstalledSoftwareExtO*>(software->first->item);
    EXPECT_STREQ(entry->name, "Foo");
    EXPECT_EQ(entry->files->count, 3);
    EXPECT_EQ(entry->programs->count, 1);
    EXPECT_EQ(entry->pluginIds->count, 1);
    ObjRelease(&software);

    // A second install moves every file aside; a third takes the next counter of the day.
    ASSERT_EQ(install(fooPackage(), &error), 1) << error;
    hvpack::Package third = fooPackage();
    third.files.push_back({"lib/libfoo.so", "new library", false, true, true});
    home.write("lib/libfoo.so", "live library");
    int32_t restart = 0;
    ASSERT_EQ(install(third, &error, &restart), 1) << error;
    const std::string day = today();
    for (const std::string& file :
         {"bin/P_" + day + "_0_hvfoo", "bin/P_" + day + "_1_hvfoo", "util/P_" + day + "_0_tool.sh",
          "util/P_" + day + "_1_tool.sh", "doc/P_" + day + "_0_readme", "doc/P_" + day + "_1_readme"}) {
        EXPECT_TRUE(exists("replaced/" + file)) << file;
        EXPECT_TRUE(exists("replaced/" + file + ".rfi")) << file;
    }
    EXPECT_FALSE(exists("replaced/bin/P_" + day + "_2_hvfoo"));
    void* info = nullptr;
    ASSERT_EQ(ObjReconstructFromFile(&info, home.file("replaced/doc/P_" + day + "_0_readme.rfi").c_str()), 1);
    EXPECT_STREQ(static_cast<ReplacedFileInfoO*>(info)->identifier, "P");
    ObjRelease(&info);

    // The deferred file waits in latent/; the live one is untouched and nothing moved aside.
    EXPECT_EQ(restart, 1);
    EXPECT_EQ(text("latent/libfoo.so"), "new library");
    EXPECT_EQ(text("lib/libfoo.so"), "live library");
    EXPECT_FALSE(exists("replaced/lib"));
    StnzT* latent = nullptr;
    ASSERT_EQ(StnzLoadStanzaFromFile(&latent, home.file("latent/latent.cfg").c_str(), nullptr, "libfoo.so"),
              1);
    char* target = nullptr;
    char* package = nullptr;
    StnzGetString(latent, "Target", nullptr, &target);
    StnzGetString(latent, "Package", nullptr, &package);
    EXPECT_STREQ(target, "lib/libfoo.so");
    EXPECT_STREQ(package, "P");
    MemFree(&target);
    MemFree(&package);
    StnzRelease(&latent);

    // One register entry, the reinstalled one.
    ASSERT_EQ(PlgInstallGetSoftwareList(&software), 1);
    EXPECT_EQ(software->count, 1);
    ObjRelease(&software);
}

// The checks before an install and the program names: one table of cases on one home.
TEST_F(PlgInstall, ChecksAndProgramNames) {
    struct Case {
        const char* what;
        hvpack::Package package;
        int32_t type;
        int result;
        std::string text;
    };
    auto with = [](auto change) {
        hvpack::Package package;
        package.files.clear();
        change(package);
        return package;
    };
    std::vector<Case> cases = {
        {"6003 build 10 on 6003 build 9",
         with([](hvpack::Package& p) { p.minVersion = 6003, p.minBuild = 10; }), 0, 0,
         "This package requires at least Halvoren version 6.03, build 10"},
        {"6010", with([](hvpack::Package& p) { p.minVersion = 6010; }), 0, 0,
         "This package requires at least Halvoren version 6.10, build 0"},
        {"6003 build 9 is enough", with([](hvpack::Package& p) { p.minVersion = 6003, p.minBuild = 9; }), 0,
         1, ""},
        {"server only on a client", with([](hvpack::Package& p) { p.serverOnly = 1; }), 0, 0,
         "This package may only be installed on a Halvoren Server"},
        {"clustered 2.0", with([](hvpack::Package& p) { p.name = "C", p.major = 2; }), 1, 1, ""},
        {"downgrade", with([](hvpack::Package& p) { p.name = "C", p.major = 1, p.minor = 5; }), 1, 0,
         "A newer version of this software is already installed"},
        {"stand-alone over clustered", with([](hvpack::Package& p) { p.name = "C", p.major = 2; }), 0, 0,
         "Cannot install plugin C\nThis plugin has already been installed as \npart of a clustered "
         "application "
         "\nand must be explicitly removed before a \nfurther, stand alone, installation \nwill succeed"},
        {"clustered again", with([](hvpack::Package& p) { p.name = "C", p.major = 2, p.minor = 1; }), 1, 1,
         ""},
        {"version 0.0 over anything",
         with([](hvpack::Package& p) { p.name = "C", p.major = 0, p.minor = 0; }), 0, 1, ""},
        {"two plug-ins with a program file", with([](hvpack::Package& p) {
             p.plugins = {{7000, "One"}, {7001, "Two"}};
             p.files = {{"bin/hvtwo", "x", false, true, false, true}};
         }),
         0, 0, "Distribution should not contain more than one plugin"},
        {"program file without plug-ins", with([](hvpack::Package& p) {
             p.name = "Bare";
             p.files = {{"bin/hvfoo.exe", "x", false, true, false, true}};
         }),
         0, 1, ""},
        {"alternate files by bit width", with([](hvpack::Package& p) {
             p.name = "Alt";
             p.alternates = {{"bin/alt16", "16", false, true, false, false, 16},
                             {"bin/alt64", "64", false, true, false, false, 64}};
         }),
         0, 1, ""},
    };
    for (Case& c : cases) {
        std::string error;
        EXPECT_EQ(install(c.package, &error, nullptr, c.type), c.result) << c.what << ": " << error;
        EXPECT_EQ(error, c.text) << c.what;
    }
    EXPECT_NE(text("config/programs.cfg").find("[hvfoo]\nunix=bin/hvfoo.exe\n"), std::string::npos);
    EXPECT_NE(text("config/programs.cfg").find("[hvfoo:Trace Level]"), std::string::npos);
    EXPECT_TRUE(exists("bin/alt64"));
    EXPECT_FALSE(exists("bin/alt16"));
    EXPECT_TRUE(hvtest::TracedContaining("Ignoring non-applicable alternate file"));
}

// Every component of a package path is a leaf name: a package holding one that is not is
// refused before anything is written, whatever list the bad path sits in.
TEST_F(PlgInstall, UnsafePathsAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        hvpack::Package package;
    };
    auto good = [] {
        hvpack::Package package;
        package.files = {{"bin/good", "good"}};
        package.configFiles = {{"config/good.cfg", "[A]\nk=v\n"}};
        return package;
    };
    std::vector<Case> cases;
    {
        Case c{"dot-dot in a file", good()};
        c.package.files.push_back({"../outside", "bad"});
        cases.push_back(c);
    }
    {
        Case c{"absolute file", good()};
        c.package.files.push_back({"/tmp/outside", "bad"});
        cases.push_back(c);
    }
    {
        Case c{"component holding a separator", good()};
        c.package.files.push_back({"", "bad", false, true, false, false, -1, {"bin", "../../x"}});
        cases.push_back(c);
    }
    {
        Case c{"empty component", good()};
        c.package.files.push_back({"bin//x", "bad"});
        cases.push_back(c);
    }
    {
        Case c{"dot-dot in a configuration file", good()};
        c.package.configFiles.push_back({"config/../../x.cfg", "[A]\n"});
        cases.push_back(c);
    }
    {
        Case c{"dot-dot in an alternate file", good()};
        c.package.alternates = {{"../alt", "bad"}};
        cases.push_back(c);
    }
    {
        Case c{"map file name", good()};
        c.package.mapFiles = {"../map"};
        cases.push_back(c);
    }
    {
        Case c{"help directory", good()};
        c.package.table = true;
        c.package.help = {{"h.hlp", "./../../h", "x"}};
        cases.push_back(c);
    }
    {
        Case c{"identifier with a separator", good()};
        c.package.identifier = "../P";
        cases.push_back(c);
    }
    const std::string before = listing();
    for (Case& c : cases) {
        std::string error;
        EXPECT_EQ(install(c.package, &error, nullptr, 1), 0) << c.what;
        EXPECT_EQ(listing(), before) << c.what;
    }
    EXPECT_EQ(hvtest::RunProgram("/bin/sh", {"-c", "ls /tmp/outside 2>/dev/null"}).out, "");
}

// A register that exists but cannot be read is never replaced: the install fails with a
// text and the register's bytes stay as they were.
TEST_F(PlgInstall, UnreadableRegisterFailsTheInstallAndIsKept) {
    home.write("db/install/modules", "not a register");
    std::string error;
    hvpack::Package package;
    package.files = {{"doc/a", "a"}};
    EXPECT_EQ(install(package, &error), 0);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(text("db/install/modules"), "not a register");
    EXPECT_FALSE(exists("doc/a"));
}

// A register that cannot be written fails the install, which reports it.
TEST_F(PlgInstall, FailedRegisterWriteFailsTheInstall) {
    home.write("db/install/.keep", "");
    ASSERT_EQ(mkdir(home.file("db/install/modules.new").c_str(), 0700),
              0); /* the rewrite cannot make its file */
    ASSERT_EQ(mkdir(home.file("db/install/modules.new/x").c_str(), 0700), 0);
    std::string error;
    hvpack::Package package;
    package.files = {{"doc/a", "a"}};
    EXPECT_EQ(install(package, &error), 0);
    EXPECT_EQ(error, "Failed to record the package in the installed-software register");
    EXPECT_FALSE(exists("db/install/modules"));
}

} // namespace
