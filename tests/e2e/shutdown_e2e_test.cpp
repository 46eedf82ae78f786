// The shutdown of a one-machine server keeps the last words of the daemons that log: the
// media manager's and the schedule manager's closing records are in the log daemon's pages
// afterwards, with the end of day that a new server's defaults write and with a start of day
// alone, where the process manager's general kill has to end the log daemon last.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "e2emachine.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "logread.h"

namespace {

using namespace std::chrono_literals;

struct RoleHook {
    RoleHook() { e2etest::SeedDriveRole(); }
};
RoleHook gRoleHook;

/* The procmgr.cfg that scripts/machine-defaults.sh writes for a new server. */
std::string defaultProcmgr() {
    hvtest::TempHome scratch;
    hvtest::RunResult r = hvtest::RunProgram(
        "/bin/bash", {std::string(HV_SOURCE_DIR) + "/scripts/machine-defaults.sh", scratch.path()});
    return r.status == 0 ? hvtest::ReadFile(scratch.file("config/procmgr.cfg")) : "";
}

bool logged(const std::vector<hvtest::LoggedRecord>& records, int32_t id) {
    for (const hvtest::LoggedRecord& r : records)
        if (r.logId == id)
            return true;
    return false;
}

std::string ids(const std::vector<hvtest::LoggedRecord>& records) {
    std::string out;
    for (const hvtest::LoggedRecord& r : records)
        out += std::to_string(r.logId) + " " + r.text + "\n";
    return out;
}

TEST(ServerShutdown, TheClosingRecordsOfTheMediaAndScheduleManagersReachTheLogPages) {
    const std::string defaults = defaultProcmgr();
    ASSERT_NE(defaults.find("[End of Day:Media Manager]"), std::string::npos) << defaults;
    struct Case {
        const char* name;
        std::string procmgr;
    } cases[] = {{"the defaults' end of day", defaults}, {"start of day alone", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e2etest::ServerOptions options;
        options.procmgr = c.procmgr;
        e2etest::Server server(options);
        ASSERT_TRUE(server.Seeded());
        ASSERT_TRUE(server.Start()) << server.Traces();
        /* the start of day is over and the media manager serves: 100396 "Media Manager
         * Starting" (the schedule manager's start comes before the log daemon's in the
         * defaults) */
        ASSERT_TRUE(hvtest::WaitFor([&] { return logged(server.Logged(), 100396); }, 60s))
            << ids(server.Logged());
        ASSERT_TRUE(server.machine().Shutdown()) << server.Traces();
        std::vector<hvtest::LoggedRecord> records = server.Logged();
        EXPECT_TRUE(logged(records, 100397)) << "Media Manager Stopping\n" << ids(records);
        EXPECT_TRUE(logged(records, 100534)) << "Stopped Schedule Manager\n" << ids(records);
    }
}

} // namespace
