// The default configuration of a one-machine system names the auditor and starts it at start
// of day, on a fresh home and on one written before the auditor existed, and makes the
// machine its own time server; a second run changes nothing. The privilege catalogue of the
// tree is copied into a home that has none.
#include <gtest/gtest.h>

#include <string>

#include "hvtest.h"

namespace {

hvtest::RunResult defaults(const std::string& home) {
    return hvtest::RunProgram("/bin/bash",
                              {std::string(HV_SOURCE_DIR) + "/scripts/machine-defaults.sh", home});
}

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(MachineDefaults, FreshAndOlderHomesGetTheAuditorOnceAndAFreshOneItsOwnTime) {
    struct Case {
        const char* name;
        std::string programs; /* an older home's programs.cfg, or empty for a fresh home */
        std::string procmgr;
    } cases[] = {
        {"fresh", "", ""},
        {"older", "[Process Manager]\nunix=bin/hvpmgr\n", "# Start of day and end of day stanzas go here.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hvtest::TempHome home;
        if (!c.programs.empty()) {
            home.write("config/programs.cfg", c.programs);
            home.write("config/procmgr.cfg", c.procmgr);
            home.write("config/timeserver.cfg", "[Time Synch]\nSource Time Server=elsewhere\n");
        }
        for (int run = 0; run < 2; ++run)
            ASSERT_EQ(defaults(home.path()).status, 0);
        std::string programs = hvtest::ReadFile(home.file("config/programs.cfg"));
        std::string procmgr = hvtest::ReadFile(home.file("config/procmgr.cfg"));
        EXPECT_EQ(count(programs, "[Auditor]\nunix=bin/hvavp\n"), 1u) << programs;
        EXPECT_EQ(count(procmgr, "[Start of Day:Auditor]"), 1u) << procmgr;
        EXPECT_NE(procmgr.find("Wait for Ready=true"), std::string::npos);
        /* the log daemon, after the auditor, in a fresh home and in an older one alike */
        EXPECT_EQ(count(programs, "[Logging Daemon]\nunix=bin/hvlogdaemon\n"), 1u) << programs;
        EXPECT_EQ(count(procmgr, "[Start of Day:Logging Daemon]\nRun Order=2\n"), 1u) << procmgr;
        std::string time = hvtest::ReadFile(home.file("config/timeserver.cfg"));
        /* an edited file is kept as it is */
        EXPECT_EQ(time.find("Am Time Server=true") != std::string::npos, c.programs.empty()) << time;
    }
}

TEST(MachineDefaults, TheTreesPrivilegeCatalogueIsCopiedOnceAndAnEditedOneKept) {
    const std::string tree = hvtest::ReadFile(std::string(HV_SOURCE_DIR) + "/config/privileges.cfg");
    ASSERT_NE(tree.find("USER_ADMIN \"Administer user accounts\"\n"), std::string::npos);
    hvtest::TempHome fresh;
    for (int run = 0; run < 2; ++run)
        ASSERT_EQ(defaults(fresh.path()).status, 0);
    EXPECT_EQ(hvtest::ReadFile(fresh.file("config/privileges.cfg")), tree);
    hvtest::TempHome edited;
    edited.write("config/privileges.cfg", "LOCAL_ONLY \"Kept as the site wrote it\"\n");
    ASSERT_EQ(defaults(edited.path()).status, 0);
    EXPECT_EQ(hvtest::ReadFile(edited.file("config/privileges.cfg")),
              "LOCAL_ONLY \"Kept as the site wrote it\"\n");
}

} // namespace
