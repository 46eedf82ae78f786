// Report tables between two machines of the network lab: the real reports database manager
// runs on testhost (machine 0) with a seeded table, a requester on beta (machine 1). A
// request from beta is refused until rdb.cfg lets the manager serve remote processes; then
// the s-records come over the compressed socket data channel between the machines and
// sqlite3 judges them.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "../repfetchreq.h"
#include "netmachines.h"
#include "reports/repfilter.h"
#include "reports/reptabfetch.h"
#include "reports/reptables.h"
#include "reports/repvalues.h"
#include "seedtables.h"
#include "storedtable.h"

namespace {

using repfetch::gHome;
using repfetch::gName;

std::string joined(const std::vector<std::string>& rows) {
    std::string text;
    for (const std::string& row : rows)
        text += row + "\n";
    return text;
}

TEST(RepFetchLab, ARemoteRequestIsRefusedUntilEnabledThenSRecordsCrossTheCompressedSocketWhole) {
    nettest::NetLab lab(2);
    ASSERT_TRUE(lab.Ok()) << lab.Error();
    nettest::NetMachineOptions near("testhost"), far("beta");
    near.programs = hvtest::RepDbManagerProgram();
    near.procmgr = hvtest::RepDbManagerStartOfDay(1);
    nettest::NetMachine db(lab, 0, near), other(lab, 1, far);
    ASSERT_TRUE(db.Ok() && other.Ok());
    hvtest::WriteFile(db.File("config/security.cfg"), "[Security]\nDisabled=true\n");
    hvtest::WriteFile(db.File("config/timeserver.cfg"), "[Time Synch]\nAm Time Server=true\n");
    ASSERT_TRUE(hvtest::SeedStoredTable(db.Home(), {.count = 3000, .seed = 8, .perFile = 1500}));
    const std::string provider = db.Home();
    auto providerTrace = [provider] { return hvtest::TraceTextIn(provider, "hvrepdbmgr"); };
    ASSERT_TRUE(db.Start()) << providerTrace();
    ASSERT_TRUE(other.Start());
    const std::string home = other.Home();
    auto fetchFromBeta = [&](const std::string& spec, const std::string& name) {
        hvtest::WriteFile(home + "/" + name + ".request", spec);
        int pid = other.Spawn([home, name] {
            gHome = home;
            gName = name;
            if (nettest::WaitMachineId("testhost", std::chrono::seconds(60)) == 0)
                return 30;
            return repfetch::Requester();
        });
        EXPECT_EQ(hvtest::WaitExit(pid, std::chrono::seconds(150)), 0);
        std::string result = hvtest::ReadFile(home + "/" + name + ".result");
        return result.empty() ? -1 : std::stoi(result);
    };
    EXPECT_EQ(fetchFromBeta("", "refused"), 1);
    EXPECT_NE(hvtest::TraceTextIn(home, "refused-requester")
                  .find("Table 'stored' not available from proc 'Reports DB Manager' on machine 'testhost'"),
              std::string::npos)
        << hvtest::TraceTextIn(home, "refused-requester");
    EXPECT_NE(providerTrace().find("Wont serve table to beta:"), std::string::npos) << providerTrace();
    EXPECT_EQ(providerTrace().find("Serving table"), std::string::npos);

    hvtest::WriteFile(db.File("config/rdb.cfg"), "[RDB]\nServeToRemoteProcess=TRUE\n");
    ASSERT_EQ(fetchFromBeta("", "served"), 0) << hvtest::TraceTextIn(home, "served-requester");
    std::string all;
    for (int i = 0; i < 3000; i++)
        all += hvtest::StoredRow(8, i) + "\n";
    EXPECT_EQ(joined(hvtest::LinesStartingWith(home + "/served.rows", "")), all);
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            return providerTrace().find("SRecord send for table over. Success = 'TRUE'") != std::string::npos;
        },
        std::chrono::seconds(60)))
        << providerTrace();
    // Between machines the send goes over a socket data channel to beta (the sender asks for
    // compression on every socket channel to another machine).
    std::string sender = providerTrace();
    EXPECT_NE(sender.find("Target machine is beta"), std::string::npos);
    EXPECT_NE(sender.find("Forcing socket connection = TRUE"), std::string::npos);
}

} // namespace
