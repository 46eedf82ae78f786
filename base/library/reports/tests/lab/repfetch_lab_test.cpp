// Report tables between two machines of the network lab: the stand-in reports database
// manager runs on testhost (machine 0), a requester on beta (machine 1). A request from beta
// is refused until the provider takes remote requests; then the s-records come over the
// compressed socket data channel between the machines and sqlite3 judges them.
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
#include "netmachines.h"
#include "reports/repfilter.h"
#include "reports/reptabfetch.h"
#include "reports/reptables.h"
#include "reports/repvalues.h"
#include "standin_reportsdb.h"
#include "standin_reportsproducer.h"
#include "standin_seedtables.h"

namespace {

std::string gHome;
std::string gName = "fetch";
int gProgress = 0;

void onProgress(void*, int32_t) {
    gProgress++;
    hvtest::WriteFile(gHome + "/" + gName + ".progress", std::to_string(gProgress) + "\n");
    /* A requester told to stall stops taking blocks here until the test kills it. */
    if (hvtest::ReadFile(gHome + "/" + gName + ".spec").find("stall") != std::string::npos)
        hvtest::WaitFor([] { return false; }, std::chrono::seconds(200));
}

/* One fetch of "Stored", as $HVHOME/<name>.spec says, one item a line: "lower L", "upper U",
 * "filter TEXT", "indexed 0"; rows go to <name>.rows, the result to <name>.result. */
int requester() {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "S-record table requester", PROC_TAG_TRACE_FILE,
                            (gName + "-requester.log").c_str(), PROC_TAG_END))
        return 20;
    std::string lower, upper, filterText;
    bool indexed = true;
    std::istringstream in(hvtest::ReadFile(gHome + "/" + gName + ".spec"));
    for (std::string line; std::getline(in, line);) {
        std::string key = line.substr(0, line.find(' '));
        std::string value = line.find(' ') != std::string::npos ? line.substr(line.find(' ') + 1) : "";
        if (key == "lower")
            lower = value;
        else if (key == "upper")
            upper = value;
        else if (key == "filter")
            filterText = value;
        else if (key == "indexed")
            indexed = value != "0";
    }
    RepTableInfoO* info = nullptr;
    if (ObjCreate(&info, RepTableInfoO, REP_TABLE_INFO_MAGIC, REP_TABLE_INFO_FORMAT, MemGetDefaultPoolId()) !=
        1)
        return 21;
    info->name = StrDuplicateIntoPool("stored", MemGetDefaultPoolId());
    info->process = StrDuplicateIntoPool("Reports DB Manager", MemGetDefaultPoolId());
    info->machine = StrDuplicateIntoPool("testhost", MemGetDefaultPoolId());
    info->serialised = 1;
    info->indexed = indexed ? 1 : 0;
    info->indexType = indexed ? REP_TYPE_SYSTIME : 0;
    ListO* restrictions = nullptr;
    if (!lower.empty()) {
        restrictions = ListNewFromPool(REP_RESTRICTION_MAGIC, MemGetDefaultPoolId());
        RepRestrictionO* r = nullptr;
        ObjCreate(&r, RepRestrictionO, REP_RESTRICTION_MAGIC, REP_RESTRICTION_FORMAT, MemGetDefaultPoolId());
        r->table = StrDuplicateIntoPool("stored", MemGetDefaultPoolId());
        r->field = StrDuplicateIntoPool("TIME", MemGetDefaultPoolId());
        r->lowerText = StrDuplicateIntoPool(lower.c_str(), MemGetDefaultPoolId());
        r->upperText = StrDuplicateIntoPool(upper.c_str(), MemGetDefaultPoolId());
        ListPushLastItem(restrictions, &r);
    }
    RepSqlFilterO* filter = nullptr;
    if (!filterText.empty()) {
        ObjCreate(&filter, RepSqlFilterO, REP_SQL_FILTER_MAGIC, REP_SQL_FILTER_FORMAT, MemGetDefaultPoolId());
        filter->text = StrDuplicateIntoPool(filterText.c_str(), MemGetDefaultPoolId());
    }
    ListO* fields = hvtest::StoredFields();
    RepTableO* out = nullptr;
    int32_t result = RepGetTableFromProc(&out, info, fields, restrictions, filter, onProgress, nullptr);
    std::string rows;
    if (out != nullptr)
        for (ListNodeO* node = out->records->first; node != nullptr; node = node->next)
            rows += hvtest::RecordText(static_cast<RepRecordO*>(node->item)) + "\n";
    hvtest::WriteFile(gHome + "/" + gName + ".rows", rows);
    hvtest::WriteFile(gHome + "/" + gName + ".result", std::to_string(result));
    ObjRelease(&out);
    ObjRelease(&fields);
    ObjRelease(&filter);
    ObjRelease(&restrictions);
    ObjRelease(&info);
    ProcCleanup(0);
    return 0;
}

struct RoleHook {
    RoleHook() {
        hvtest::Role role = hvtest::PlayedRole();
        if (role.name == "repdb")
            _exit(hvtest::RunStandinReportsDb(role.id));
    }
};
RoleHook gRoleHook;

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
    near.programs = hvtest::StandinReportsDbProgram();
    near.procmgr = hvtest::StandinReportsDbStartOfDay();
    nettest::NetMachine db(lab, 0, near), other(lab, 1, far);
    ASSERT_TRUE(db.Ok() && other.Ok());
    hvtest::RoleScript(db.Home(), "repdb", "repdb");
    hvtest::WriteFile(db.File("config/security.cfg"), "[Security]\nDisabled=true\n");
    hvtest::WriteFile(db.File("repdb.knobs"), "count 3000\nseed 8\nblocks 2\n");
    ASSERT_TRUE(db.Start());
    ASSERT_TRUE(other.Start());
    const std::string home = other.Home();
    auto fetchFromBeta = [&](const std::string& spec, const std::string& name) {
        hvtest::WriteFile(home + "/" + name + ".spec", spec);
        int pid = other.Spawn([home, name] {
            gHome = home;
            gName = name;
            if (nettest::WaitMachineId("testhost", std::chrono::seconds(60)) == 0)
                return 30;
            return requester();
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
    EXPECT_EQ(hvtest::LinesStartingWith(db.File("repdb.rec"), "refused "),
              (std::vector<std::string>{"refused stored"}));

    hvtest::WriteFile(db.File("repdb.knobs"), "count 3000\nseed 8\nblocks 2\nremote 1\n");
    ASSERT_EQ(fetchFromBeta("", "served"), 0) << hvtest::TraceTextIn(home, "served-requester");
    std::string all;
    for (int i = 0; i < 3000; i++)
        all += hvtest::StoredRow(8, i) + "\n";
    EXPECT_EQ(joined(hvtest::LinesStartingWith(home + "/served.rows", "")), all);
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            return hvtest::LinesStartingWith(db.File("repdb.rec"), "sent ") ==
                   std::vector<std::string>{"sent 1"};
        },
        std::chrono::seconds(60)));
    // Between machines the send goes over a socket data channel to beta (the sender asks for
    // compression on every socket channel to another machine).
    std::string sender = hvtest::TraceTextIn(db.Home(), "standin-repdb");
    EXPECT_NE(sender.find("Target machine is beta"), std::string::npos);
    EXPECT_NE(sender.find("Forcing socket connection = TRUE"), std::string::npos);
}

} // namespace
