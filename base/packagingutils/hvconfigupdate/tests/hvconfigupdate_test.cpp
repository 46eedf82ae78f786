// hvconfigupdate run from a shell over an old configuration directory and a home's new one:
// each case of golden/ (old/, new/, an exceptions.cfg when it has one) is judged by diff of
// the config directory against the case's expected/, written by hand. Exceptions files it
// cannot use, and wrong command lines, leave every file as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "hvtest.h"

namespace {

const std::string kGolden = HV_CONFIGUPDATE_GOLDEN;

hvtest::RunResult shell(const std::string& script, const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv = {"-c", script, "sh"};
    argv.insert(argv.end(), args.begin(), args.end());
    return hvtest::RunProgram("/bin/sh", argv);
}

/* The tool run by a shell in the home, as an operator runs it after an upgrade. */
hvtest::RunResult configUpdate(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {hvtest::BuiltProgram("hvconfigupdate")};
    argv.insert(argv.end(), args.begin(), args.end());
    return shell("cd \"$HVHOME\" && exec \"$@\"", argv);
}

/* Every file below a directory with its checksum, the lock files left out. */
std::string contents(const std::string& dir) {
    return shell("cd \"$1\" && find . -type f ! -name '*.lck' -exec md5sum {} + | LC_ALL=C sort -k2", {dir})
        .out;
}

class HvConfigUpdate : public ::testing::Test {
protected:
    /* The case's new files as the home's config directory and its old files beside the home. */
    void stage(const std::string& name) {
        std::string from = kGolden + "/" + name;
        auto copied = shell(
            "mkdir -p \"$2/config\" && cp -R \"$1/new/.\" \"$2/config/\" && cp -R \"$1/old\" \"$2/old\"",
            {from, home.path()});
        ASSERT_EQ(copied.status, 0) << copied.err;
    }
    hvtest::TempHome home;
};

TEST_F(HvConfigUpdate, MergesEachCaseAsItsGoldenFilesSay) {
    struct Case {
        const char* name;
        const char* what;
    } cases[] = {
        {"missing", "an old file without a new one is copied unchanged; new files alone stay"},
        {"allkeys", "allkeys for [Jobs]: the new [Jobs], the old values elsewhere"},
        {"keys", "keys Maximum Active: its new value, every other key old, also keys the new stanza lacks"},
        {"value", "a Value stanza takes only Value, unless an exception lists it"},
        {"configurator", "a Configurator stanza stays as the new file has it"},
        {"newonly", "a stanza only in the new file stays"},
        {"names", "x.cfg.bak and other names are ignored; OLD.CFG is merged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.what);
        shell("rm -rf \"$1/config\" \"$1/old\"", {home.path()});
        stage(c.name);
        std::string exceptions = kGolden + "/" + c.name + "/exceptions.cfg";
        std::vector<std::string> args = {home.file("old")};
        if (access(exceptions.c_str(), F_OK) == 0)
            args.push_back(exceptions);
        auto result = configUpdate(args);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
        auto diff = shell("diff -r -x '*.lck' \"$1\" \"$2\"",
                          {kGolden + "/" + c.name + "/expected", home.file("config")});
        EXPECT_EQ(diff.status, 0) << diff.out << diff.err;
    }
}

TEST_F(HvConfigUpdate, UnusableExceptionsChangeNothing) {
    stage("allkeys");
    std::string before = contents(home.path());
    const char* files[] = {
        "[Rule]\nfile=scheduler.cfg\ntitle=Jobs\nallkeys=true\n\n",
        "[Exception]\nfile=scheduler.cfg\ntitle=Jobs\nallkeys=true\n\n[Rule]\nfile=gui.cfg\ntitle="
        "Config\nallkeys=true\n\n",
        "[Exception]\ntitle=Jobs\nallkeys=true\n\n",
        "[Exception]\nfile=scheduler.cfg\ntitle=\nallkeys=true\n\n",
        "[Exception]\nfile=scheduler.cfg\ntitle=Jobs\n\n",
        "[Exception]\nfile=scheduler.cfg\ntitle=Jobs\nallkeys=false\nkeys=\n\n",
    };
    for (const char* text : files) {
        std::string path = home.file("rules.cfg");
        hvtest::WriteFile(path, text);
        auto result = configUpdate({home.file("old"), path});
        EXPECT_EQ(result.status, 255) << text;
        EXPECT_EQ(result.out, "") << text;
        EXPECT_EQ(result.err, "Failed to read exceptions file '" + path + "'\n") << text;
        unlink(path.c_str());
        EXPECT_EQ(contents(home.path()), before) << text;
    }
    auto missing = configUpdate({home.file("old"), home.file("none.cfg")});
    EXPECT_EQ(missing.status, 255);
    EXPECT_EQ(missing.err, "Failed to read exceptions file '" + home.file("none.cfg") + "'\n");
    EXPECT_EQ(contents(home.path()), before);
}

TEST_F(HvConfigUpdate, UsageForAWrongCommandLine) {
    stage("allkeys");
    std::string before = contents(home.path());
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {home.file("old"), kGolden + "/allkeys/exceptions.cfg", "more"}}) {
        auto result = configUpdate(args);
        EXPECT_EQ(result.status, 255);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err,
                  "Usage: hvconfigupdate <directory containing old configs> [<exceptions file>]\n");
    }
    EXPECT_EQ(contents(home.path()), before);
}

} // namespace
