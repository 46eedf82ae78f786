// Gathering from a second machine of the network lab: testhost runs the real reports database
// manager and statistics manager, beta (a client) its own statistics manager; both are in
// testhost's client list. Records posted on each machine to its own statistics manager all
// arrive in testhost's table T, those of beta over the network.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/objbase.h"
#include "core/procbase.h"
#include "hv/scoped.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "netmachines.h"
#include "rdbtestkit.h"
#include "reports/repvalues.h"
#include "stats/statconnect.h"
#include "stats/statrecords.h"
#include "statsmgrlab.h"

namespace {

using namespace std::chrono_literals;

/* storedIds - the IDs in T's storage files of the machine's home, sorted */
std::vector<int32_t> storedIds(const std::string& home) {
    hvtest::TempHome scratch;
    return rdbtest::StoredIds(scratch, home + "/reports/dbmgr/tables/T");
}

/* "Stats" of [Directories] in the machine's configure.cfg, and the directory itself */
void statsDirectory(const std::string& home) {
    std::string text = hvtest::ReadFile(home + "/config/configure.cfg");
    const std::string key = "Stats=" + home + "/stats\n";
    size_t at = text.find("[Directories]\n");
    if (at == std::string::npos)
        text += "\n[Directories]\n" + key;
    else
        text.insert(at + 14, key);
    hvtest::WriteFile(home + "/config/configure.cfg", text);
}

TEST(RdbGatherLab, RecordsPostedOnASecondMachineArriveInTheServersTable) {
    nettest::NetLab lab(2);
    ASSERT_TRUE(lab.Ok()) << lab.Error();
    nettest::NetMachineOptions near("testhost"), far("beta");
    near.programs = statsmgrlab::Program() + hvtest::RepDbManagerProgram();
    near.procmgr = statsmgrlab::StartOfDay(1) + hvtest::RepDbManagerStartOfDay(2);
    far.server = false;
    far.programs = statsmgrlab::Program();
    far.procmgr = statsmgrlab::StartOfDay(1);
    nettest::NetMachine db(lab, 0, near), client(lab, 1, far);
    ASSERT_TRUE(db.Ok() && client.Ok());
    for (const nettest::NetMachine* m : {&db, &client}) {
        statsDirectory(m->Home());
        mkdir(m->File("db").c_str(), 0700);
        hvtest::WriteFile(m->File("config/security.cfg"), "[Security]\nDisabled=true\n");
        hvtest::WriteFile(m->File("config/reports.cfg"),
                          "[Reports]\nEnableStatsCollection=true\nGatherFrequency=5\n");
    }
    hvtest::WriteFile(db.File("config/timeserver.cfg"), "[Time Synch]\nAm Time Server=true\n");
    hvtest::WriteFile(db.File("config/clientlist.txt"), "testhost\nbeta\n");
    const std::string home = db.Home();
    auto trace = [home] { return hvtest::TraceTextIn(home, "hvrepdbmgr"); };
    ASSERT_TRUE(db.Start()) << trace();
    ASSERT_TRUE(client.Start());
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return trace().find("Next purge alarm set for") != std::string::npos; }, 60s))
        << trace();
    EXPECT_EQ(hvtest::WaitExit(db.Spawn([] { return rdbtest::PostIds(0, 20); }), 120s), 0);
    EXPECT_EQ(hvtest::WaitExit(client.Spawn([] {
                  if (nettest::WaitMachineId("testhost", std::chrono::seconds(60)) == 0)
                      return 30;
                  return rdbtest::PostIds(100, 20);
              }),
                               120s),
              0);
    std::vector<int32_t> expected;
    for (int32_t i = 0; i < 20; i++)
        expected.push_back(i);
    for (int32_t i = 100; i < 120; i++)
        expected.push_back(i);
    EXPECT_TRUE(hvtest::WaitFor([&] { return storedIds(home) == expected; }, 120s))
        << ::testing::PrintToString(storedIds(home)) << trace();
    /* the records are stored before the end of their receipt is traced */
    EXPECT_TRUE(hvtest::WaitFor(
        [&] { return trace().find("Succesfully received srecords from client 'beta'") != std::string::npos; }, 30s))
        << trace();
}

} // namespace
