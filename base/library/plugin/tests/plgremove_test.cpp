// Removing installed packages: diff judges the configuration files against their state
// before the install (only emptied stanzas and keys remain); programs.cfg loses the
// trace-level stanzas and the program stanzas not edited since; replaced files and
// start-of-day entries stay; map files of clustered installs go; and removable paths read
// from the register are deleted only below the home.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "core/objwrappers.h"
#include "core/objserial.h"
#include "pkgtest.h"
#include "plugin/plgpit.h"
#include "plugin/plgremove.h"

namespace {

using pkgtest::PkgTest;

class PlgRemove : public PkgTest {
protected:
    /* Removes the register's entry of that name. */
    int remove(const std::string& name) {
        ListO* list = nullptr;
        if (!PlgInstallGetSoftwareList(&list))
            return -1;
        int result = -2;
        for (ListNodeO* node = list->first; node != nullptr; node = node->next)
            if (name == static_cast<InstalledSoftwareExtO*>(node->item)->name) {
                result = PlgInstallRemovePlugin(node);
                break;
            }
        ObjRelease(&list);
        return result;
    }
};

hvpack::Package barPackage() {
    hvpack::Package package;
    package.name = "Bar";
    package.identifier = "B";
    package.files = {{"bin/hvone", "one"}, {"bin/hvtwo", "two"}, {"doc/keep", "kept", false, false}};
    package.configFiles = {{"config/shared.cfg", "[S]\nk=a,b\n\n[New]\nx=1,y\n\n"},
                           {"config/fresh.cfg", "[F]\nf=1\n\n"},
                           {"config/mixed.cfg", "[S]\nk=a,b\n\n"}};
    package.programs = {{"bin/hvone", "hvone"}, {"bin/hvtwo", "hvtwo"}};
    hvpack::Sod sod;
    sod.name = "hvone";
    package.sods = {sod};
    package.plugins = {{6000, "Bar"}};
    package.table = true;
    package.rules = {{3, -1, "Open", "Bar", 1}};
    return package;
}

/* Lines diff adds or takes away, headers left out. */
std::string changedLines(const std::string& diff) {
    std::istringstream in(diff);
    std::string changed;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("+++", 0) == 0 || line.rfind("---", 0) == 0)
            continue;
        if (!line.empty() && (line[0] == '+' || line[0] == '-'))
            changed += line + "\n";
    }
    return changed;
}

TEST_F(PlgRemove, TakesAwayWhatTheRegisterNamesAndLeavesTheRest) {
    home.write("config/shared.cfg", "[S]\nk=c\n\n[Keep]\nz=1\n\n");
    home.write("config/mixed.cfg", "[S]\nk=B,c\n\n");
    ASSERT_EQ(hvtest::RunProgram("/bin/cp", {"-r", home.file("config"), home.file("before")}).status, 0);
    std::string error;
    ASSERT_EQ(install(barPackage(), &error), 1) << error;
    // b matches B without regard to case: only a is added, and only once over two installs.
    EXPECT_EQ(text("config/mixed.cfg"), "[S]\nk=B,c,a\n\n");
    ASSERT_EQ(install(barPackage(), &error), 1) << error; /* replaced/ gets the first copies */
    EXPECT_EQ(text("config/mixed.cfg"), "[S]\nk=B,c,a\n\n");
    EXPECT_NE(text("config/shared.cfg").find("[S]\nk=c,a,b\n"), std::string::npos)
        << text("config/shared.cfg");
    EXPECT_NE(text("config/procmgr.cfg").find("[Start of Day:hvone]"), std::string::npos);
    // An administrator edits one program's stanza after the install.
    std::string programs = text("config/programs.cfg");
    programs.replace(programs.find("unix=bin/hvtwo"), 14, "unix=bin/changed");
    home.write("config/programs.cfg", programs);

    ASSERT_EQ(remove("Bar"), 1);

    // Configuration files: only stanzas and keys left empty are new.
    auto diff =
        hvtest::RunProgram("/usr/bin/diff", {"-ruN", "-x", "*.lck", "-x", "programs.cfg", "-x", "procmgr.cfg",
                                             "-x", "mixed.cfg", home.file("before"), home.file("config")});
    std::istringstream changed(changedLines(diff.out));
    int lines = 0;
    for (std::string line; std::getline(changed, line); ++lines) {
        bool title = line.size() > 2 && line[1] == '[' && line.back() == ']';
        bool emptyKey = line.size() > 2 && line.back() == '=' && line.find('=') == line.size() - 1;
        EXPECT_TRUE(line[0] == '+' && (title || emptyKey || line == "+")) << line << "\n" << diff.out;
    }
    EXPECT_GT(lines, 0) << diff.out;
    EXPECT_NE(text("config/shared.cfg").find("[S]\nk=c\n"), std::string::npos) << text("config/shared.cfg");
    EXPECT_EQ(text("config/mixed.cfg"), "[S]\nk=c\n\n"); /* a and B go: b matched B */
    EXPECT_NE(text("config/shared.cfg").find("[New]\nx=\n"), std::string::npos) << text("config/shared.cfg");

    // programs.cfg: both trace-level stanzas go, the edited program stanza stays.
    programs = text("config/programs.cfg");
    EXPECT_EQ(programs.find("Trace Level"), std::string::npos) << programs;
    EXPECT_EQ(programs.find("[hvone]"), std::string::npos) << programs;
    EXPECT_NE(programs.find("[hvtwo]\nunix=bin/changed\n"), std::string::npos) << programs;
    EXPECT_NE(programs.find("[Existing]\nunix=bin/existing\n"), std::string::npos) << programs;

    // Files: the removable ones go; the rest, replaced/ and start-of-day entries stay.
    EXPECT_FALSE(exists("bin/hvone"));
    EXPECT_FALSE(exists("bin/hvtwo"));
    EXPECT_TRUE(exists("doc/keep"));
    EXPECT_EQ(hvtest::RunProgram("/bin/sh", {"-c", "ls \"$0\"/replaced/bin | wc -l", home.path()}).out,
              "4\n");
    EXPECT_NE(text("config/procmgr.cfg").find("[Start of Day:hvone]"), std::string::npos);

    // The table and the register no longer hold the package.
    ListO* plugins = nullptr;
    ASSERT_EQ(PitGetPluginList(&plugins), 1);
    EXPECT_EQ(PitPluginInstalled(plugins, 6000, nullptr, nullptr), 0);
    ObjRelease(&plugins);
    ListO* software = nullptr;
    ASSERT_EQ(PlgInstallGetSoftwareList(&software), 1);
    EXPECT_EQ(software->count, 0);
    ObjRelease(&software);
    EXPECT_TRUE(hvtest::Traced("no map file extension list"));
}

// Two packages of one name and different identifiers are two entries; a reinstall replaces
// its own, which moves to the end. A clustered install's map files (a new one made empty,
// an existing one left as it was) are recorded and removed with it.
TEST_F(PlgRemove, RegisterEntriesAndMapFiles) {
    home.write("config/map/old.map", "kept content");
    hvpack::Package one;
    one.name = "Same";
    one.identifier = "ONE";
    one.files = {{"doc/one", "1"}};
    hvpack::Package two = one;
    two.identifier = "TWO";
    two.mapFiles = {"new.map", "old.map"};
    std::string error;
    ASSERT_EQ(install(one, &error), 1) << error;
    ASSERT_EQ(install(two, &error, nullptr, 1), 1) << error;
    ASSERT_EQ(install(one, &error), 1) << error;
    EXPECT_EQ(text("config/map/new.map"), "");
    EXPECT_EQ(text("config/map/old.map"), "kept content");
    ListO* software = nullptr;
    ASSERT_EQ(PlgInstallGetSoftwareList(&software), 1);
    ASSERT_EQ(software->count, 2);
    EXPECT_STREQ(static_cast<InstalledSoftwareExtO*>(software->first->item)->identifier, "TWO");
    EXPECT_STREQ(static_cast<InstalledSoftwareExtO*>(software->last->item)->identifier, "ONE");
    ASSERT_EQ(PlgInstallRemovePlugin(software->first), 1);
    ObjRelease(&software);
    EXPECT_FALSE(exists("config/map/new.map"));
    EXPECT_FALSE(exists("config/map/old.map"));
    ASSERT_EQ(PlgInstallGetSoftwareList(&software), 1);
    EXPECT_EQ(software->count, 1);
    ObjRelease(&software);
}

// A forged register whose removable paths lead out of the home: removal deletes nothing
// outside it and still removes what lies below.
TEST_F(PlgRemove, RemovablePathsFromTheRegisterStayBelowTheHome) {
    const std::string outside = home.path() + "-outside";
    ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
    hvtest::WriteFile(outside + "/victim", "x");
    hvpack::Package package;
    package.name = "Forged";
    package.files = {{"doc/a", "a"}};
    std::string error;
    ASSERT_EQ(install(package, &error), 1) << error;
    ListO* software = nullptr;
    ASSERT_EQ(PlgInstallGetSoftwareList(&software), 1);
    auto* entry = static_cast<InstalledSoftwareExtO*>(software->first->item);
    std::string leaf = outside.substr(outside.rfind('/') + 1);
    /* A link in the home that leads outside: the plain names through it still leave the home. */
    ASSERT_EQ(symlink(outside.c_str(), home.file("doc/out").c_str()), 0);
    for (std::string forged : {"../" + leaf + "/victim", outside + "/victim",
                               std::string("doc/../../") + leaf + "/victim", std::string("doc/out/victim")}) {
        ObjStringO* path = nullptr;
        ASSERT_EQ(ObjStringCreate(&path, forged.c_str()), 1);
        ListAddLastItem(entry->files, path);
        ObjRelease(&path);
    }
    ASSERT_EQ(ObjSerializeToFile(software, home.file("db/install/modules").c_str()), 1);
    ObjRelease(&software);
    ASSERT_EQ(remove("Forged"), 1);
    EXPECT_FALSE(exists("doc/a"));
    EXPECT_EQ(hvtest::ReadFile(outside + "/victim"), "x");
    hvtest::RunProgram("/bin/rm", {"-rf", outside});
}

} // namespace
