// Tables of serialised records between processes on a running machine: a requester child
// fetches the stored table of the stand-in reports database manager (process 10), which
// answers the get-table task and then sends its block files over a data channel. sqlite3
// judges the fetched rows against the generated ones, with BETWEEN for index restrictions.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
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
#include "../repfetchreq.h"
#include "hvtest.h"
#include "reports/repfilter.h"
#include "reports/reptabfetch.h"
#include "reports/reptables.h"
#include "reports/repvalues.h"
#include "standin_reportsdb.h"
#include "standin_seedtables.h"

namespace {

using repfetch::gHome;
using repfetch::gName;

struct RoleHook {
    RoleHook() {
        hvtest::Role role = hvtest::PlayedRole();
        if (role.name == "repdb")
            _exit(hvtest::RunStandinReportsDb(role.id));
    }
};
RoleHook gRoleHook;

class RepSRecordFetch : public ::testing::Test {
protected:
    void start(const std::string& knobs) {
        hvtest::MachineOptions options;
        options.programs = hvtest::StandinReportsDbProgram() +
                           hvtest::ProgramStanza("Reports Producer", hvtest::BuiltProgram("hvplgreport"));
        options.procmgr = hvtest::StandinReportsDbStartOfDay();
        options.roles = {"repdb"};
        machine_ = std::make_unique<hvtest::Machine>(options);
        ASSERT_TRUE(machine_->IpcReady());
        gHome = machine_->home.path();
        machine_->home.write("repdb.knobs", knobs);
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText() << hvtest::TraceTextIn(gHome, "standin-repdb")
                                       << hvtest::ReadFile(gHome + "/repdb.rec");
        knobs_ = knobs;
    }

    /* runs one fetch to its end; the result (0 success) and the fetched rows */
    int fetch(const std::string& spec, std::vector<std::string>* rows, const std::string& name = "fetch") {
        EXPECT_EQ(0, hvtest::WaitExit(startFetch(spec, name), std::chrono::seconds(120)));
        *rows = hvtest::LinesStartingWith(gHome + "/" + name + ".rows", "");
        std::string result = hvtest::ReadFile(gHome + "/" + name + ".result");
        return result.empty() ? -1 : std::stoi(result);
    }

    /* starts a requester child named name; its pid */
    int startFetch(const std::string& spec, const std::string& name) {
        gName = name;
        machine_->home.write(name + ".request", spec);
        return hvtest::StartChild(repfetch::Requester);
    }

    /* the generated rows that the sqlite3 query over them selects, one "TIME|NAME|SIZE" a line */
    std::string expected(int count, int seed, const std::string& where) {
        std::string all;
        for (int i = 0; i < count; i++)
            all += hvtest::StoredRow(seed, i) + "\n";
        hvtest::WriteFile(gHome + "/all.txt", all);
        hvtest::RunResult r =
            hvtest::RunProgram("/usr/bin/sqlite3", {":memory:", "-cmd", ".separator |", "-cmd",
                                                    "create table t(time integer, name text, size integer);",
                                                    "-cmd", ".import " + gHome + "/all.txt t",
                                                    "select * from t " + where + " order by rowid;"});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }

    static std::string joined(const std::vector<std::string>& rows) {
        std::string text;
        for (const std::string& row : rows)
            text += row + "\n";
        return text;
    }

    std::string requesterTrace(const std::string& name = "fetch") const {
        return hvtest::TraceTextIn(gHome, name + "-requester");
    }

    std::unique_ptr<hvtest::Machine> machine_;
    std::string knobs_;
};

TEST_F(RepSRecordFetch, WholeTableArrivesInOrderAcrossBlocks) {
    start("count 700\nseed 3\nblocks 3\n");
    std::vector<std::string> rows;
    ASSERT_EQ(fetch("", &rows), 0) << requesterTrace();
    EXPECT_EQ(joined(rows), expected(700, 3, ""));
    EXPECT_NE(requesterTrace().find("Begun receive of new block of records with 3 fields"),
              std::string::npos);
    EXPECT_NE(requesterTrace().find("Got srecords table from process OK"), std::string::npos);
    // 700 records: one progress call at the 500th.
    EXPECT_EQ(hvtest::ReadFile(gHome + "/fetch.progress"), "1\n");
    EXPECT_EQ(hvtest::LinesStartingWith(gHome + "/repdb.rec", "sent "), (std::vector<std::string>{"sent 1"}));
    // The table was registered as serialised records, indexed by system time.
    EXPECT_EQ(hvtest::LinesStartingWith(gHome + "/repdb.rec", "registered "),
              (std::vector<std::string>{"registered 1"}));
}

// Records outside [L, U] carry bodies that cannot be rebuilt: a requester that rebuilt one of
// them would trace "Failed to reconstruct received srecord".
TEST_F(RepSRecordFetch, IndexRangeYieldsTheRowsOfBetweenAndRebuildsNothingOutsideIt) {
    const int lo = hvtest::StoredTime(100), hi = hvtest::StoredTime(251);
    start("count 600\nseed 9\nblocks 2\ndamage-outside " + std::to_string(lo) + " " + std::to_string(hi) +
          "\n");
    struct Case {
        std::string spec;
        std::string where;
    };
    const std::string range = std::to_string(lo) + " and " + std::to_string(hi);
    const std::vector<Case> cases = {
        {"lower " + std::to_string(lo) + "\nupper " + std::to_string(hi) + "\n",
         "where time between " + range},
        {"lower " + std::to_string(lo) + "\nupper " + std::to_string(hi) + "\nfilter (%SIZE > 400)\n",
         "where time between " + range + " and size > 400"},
        // bounds between index values: both fall inside the run of records
        {"lower " + std::to_string(lo + 1) + "\nupper " + std::to_string(hi - 1) + "\n",
         "where time between " + std::to_string(lo + 1) + " and " + std::to_string(hi - 1)},
    };
    for (const Case& c : cases) {
        std::vector<std::string> rows;
        ASSERT_EQ(fetch(c.spec, &rows), 0) << c.spec << requesterTrace();
        std::string want = expected(600, 9, c.where);
        EXPECT_FALSE(want.empty());
        EXPECT_EQ(joined(rows), want) << c.spec;
        EXPECT_EQ(requesterTrace().find("Failed to reconstruct received srecord"), std::string::npos)
            << c.spec;
    }
    // Without the restriction the damaged records are rebuilt, refused, and the fetch says so.
    std::vector<std::string> rows;
    fetch("", &rows);
    EXPECT_NE(requesterTrace().find("Failed to reconstruct received srecord"), std::string::npos);
}

TEST_F(RepSRecordFetch, RefusalsAndBadRestrictionsFailTheFetch) {
    start("count 50\n");
    std::vector<std::string> rows;
    // A bound that is no system time: nothing is asked of the provider.
    EXPECT_EQ(fetch("lower yesterdayish\nupper 5\n", &rows), 1);
    EXPECT_NE(
        requesterTrace().find("Cannot convert restrictions from textual form - dont ask for s-record table"),
        std::string::npos);
    EXPECT_TRUE(hvtest::LinesStartingWith(gHome + "/repdb.rec", "start").empty());
    // A filter naming no field of the table.
    EXPECT_EQ(fetch("filter (%NOSUCH = 1)\n", &rows), 1);
    EXPECT_TRUE(rows.empty());
}

// A requester that stops taking blocks holds up only its own send: another fetch runs to its
// end meanwhile, and when the stalled requester dies its send ends in failure (well before
// the 120 seconds of an unconfirmed close) while the provider goes on serving.
TEST_F(RepSRecordFetch, ARequesterThatDiesMidSendEndsOnlyItsSend) {
    start("count 60000\nseed 4\nblocks 4\n");
    int stalled = startFetch("stall\n", "stalled");
    ASSERT_TRUE(hvtest::WaitFor([] { return !hvtest::ReadFile(gHome + "/stalled.progress").empty(); },
                                std::chrono::seconds(60)));
    std::vector<std::string> rows;
    ASSERT_EQ(fetch("", &rows, "other"), 0) << requesterTrace("other");
    EXPECT_EQ(rows.size(), 60000u);
    ASSERT_EQ(kill(stalled, SIGKILL), 0);
    EXPECT_EQ(hvtest::WaitExit(stalled, std::chrono::seconds(30)), 128 + SIGKILL);
    EXPECT_TRUE(hvtest::WaitFor(
        [] {
            std::vector<std::string> sent = hvtest::LinesStartingWith(gHome + "/repdb.rec", "sent ");
            std::sort(sent.begin(), sent.end());
            return sent == std::vector<std::string>{"sent 0", "sent 1"};
        },
        std::chrono::seconds(60)))
        << hvtest::ReadFile(gHome + "/repdb.rec") << hvtest::TraceTextIn(gHome, "standin-repdb");
    const std::string lo = std::to_string(hvtest::StoredTime(1000)),
                      hi = std::to_string(hvtest::StoredTime(1009));
    ASSERT_EQ(fetch("lower " + lo + "\nupper " + hi + "\n", &rows, "after"), 0) << requesterTrace("after");
    EXPECT_EQ(joined(rows), expected(60000, 4, "where time between " + lo + " and " + hi));
}

} // namespace
