// Tables of serialised records between processes on a running machine: a requester child
// fetches a table seeded into the store of the real reports database manager (process 10),
// which answers the get-table task and then sends the table's storage files, whole, over a
// data channel. sqlite3 judges the fetched rows against the generated ones, with BETWEEN
// for index restrictions.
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
#include "seedtables.h"
#include "storedtable.h"

namespace {

using repfetch::gHome;
using repfetch::gName;

class RepSRecordFetch : public ::testing::Test {
protected:
    /* the machine with the seeded table; the manager in the start of day, or else started by
     * the process manager for the first task given to it */
    void start(const hvtest::StoredTableSpec& spec, bool atStartOfDay = true) {
        hvtest::MachineOptions options;
        options.configureExtra = "[Details]\nServer=TRUE\n";
        options.programs = hvtest::RepDbManagerProgram() +
                           hvtest::ProgramStanza("Reports Producer", hvtest::BuiltProgram("hvplgreport"));
        options.procmgr =
            atStartOfDay ? hvtest::RepDbManagerStartOfDay(1) : hvtest::StartOfDayStanza("Auditor", 1, true);
        machine_ = std::make_unique<hvtest::Machine>(options);
        ASSERT_TRUE(machine_->IpcReady());
        gHome = machine_->home.path();
        machine_->home.write("config/timeserver.cfg", "[Time Synch]\nAm Time Server=true\n");
        ASSERT_TRUE(hvtest::SeedStoredTable(gHome, spec));
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText() << providerTrace();
        spec_ = spec;
    }

    std::string providerTrace() const { return hvtest::TraceTextIn(gHome, "hvrepdbmgr"); }

    /* how often the provider's trace holds the text */
    int providerSaid(const std::string& text) const {
        const std::string trace = providerTrace();
        int n = 0;
        for (size_t at = trace.find(text); at != std::string::npos; at = trace.find(text, at + 1))
            n++;
        return n;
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
    hvtest::StoredTableSpec spec_;
};

TEST_F(RepSRecordFetch, WholeTableArrivesInOrderAcrossBlocks) {
    start({.count = 700, .seed = 3, .perFile = 250});
    std::vector<std::string> rows;
    ASSERT_EQ(fetch("", &rows), 0) << requesterTrace() << providerTrace();
    EXPECT_EQ(joined(rows), expected(700, 3, ""));
    EXPECT_NE(requesterTrace().find("Begun receive of new block of records with 3 fields"),
              std::string::npos);
    EXPECT_NE(requesterTrace().find("Got srecords table from process OK"), std::string::npos);
    // 700 records: one progress call at the 500th.
    EXPECT_EQ(hvtest::ReadFile(gHome + "/fetch.progress"), "1\n");
    // three storage files, each a block, and one send that ended well
    EXPECT_EQ(providerSaid("Sending storage file"), 3);
    EXPECT_TRUE(
        hvtest::WaitFor([&] { return providerSaid("SRecord send for table over. Success = 'TRUE'") == 1; },
                        std::chrono::seconds(30)))
        << providerTrace();
}

// Records outside [L, U] carry bodies that cannot be rebuilt: a requester that rebuilt one of
// them would trace "Failed to reconstruct received srecord". Of the six storage files of 100
// records, only the two that meet the range are sent.
TEST_F(RepSRecordFetch, IndexRangeYieldsTheRowsOfBetweenAndRebuildsNothingOutsideIt) {
    const int lo = hvtest::StoredTime(100), hi = hvtest::StoredTime(251);
    start({.count = 600, .seed = 9, .perFile = 100, .damage = true, .low = lo, .high = hi});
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
        const int sentBefore = providerSaid("Sending storage file");
        std::vector<std::string> rows;
        ASSERT_EQ(fetch(c.spec, &rows), 0) << c.spec << requesterTrace() << providerTrace();
        std::string want = expected(600, 9, c.where);
        EXPECT_FALSE(want.empty());
        EXPECT_EQ(joined(rows), want) << c.spec;
        EXPECT_EQ(requesterTrace().find("Failed to reconstruct received srecord"), std::string::npos)
            << c.spec;
        EXPECT_EQ(providerSaid("Sending storage file") - sentBefore, 2) << c.spec;
    }
    // Without the restriction the damaged records are rebuilt, refused, and the fetch says so.
    std::vector<std::string> rows;
    fetch("", &rows);
    EXPECT_NE(requesterTrace().find("Failed to reconstruct received srecord"), std::string::npos);
}

// The manager starts by applying a large transaction file left for the table, in a storage
// run that holds the write lock over many messages; a fetch asked for meanwhile is answered
// between two of them, but its transfer waits for the run, starts when the application ends
// and carries the applied records too.
TEST_F(RepSRecordFetch, ATransferAskedForDuringAStorageRunStartsWhenTheRunEnds) {
    start({.count = 1000, .seed = 6, .pending = 60000});
    std::vector<std::string> rows;
    ASSERT_EQ(fetch("", &rows), 0) << requesterTrace();
    EXPECT_EQ(rows.size(), 61000u);
    EXPECT_EQ(joined(rows), expected(61000, 6, ""));
    const std::string trace = providerTrace();
    const size_t served = trace.find("Serving table 'Stored' as serve 0"),
                 applied = trace.find("Finished processing transaction file succesfully"),
                 sent = trace.find("Started srecord send for table 'Stored' OK");
    ASSERT_NE(served, std::string::npos);
    ASSERT_NE(applied, std::string::npos);
    ASSERT_NE(sent, std::string::npos);
    EXPECT_LT(served, applied) << "the fetch came after the storage run; nothing waited";
    EXPECT_LT(applied, sent);
}

TEST_F(RepSRecordFetch, RefusalsAndBadRestrictionsFailTheFetch) {
    start({.count = 50});
    std::vector<std::string> rows;
    // A bound that is no system time: the provider refuses the table, and nothing is sent.
    EXPECT_EQ(fetch("lower yesterdayish\nupper 5\n", &rows), 1);
    EXPECT_EQ(providerSaid("Cannot convert textual restrictions. Wont supply table 'Stored'"), 1)
        << providerTrace();
    EXPECT_EQ(providerSaid("Serving table"), 0);
    EXPECT_TRUE(rows.empty());
    // A filter naming no field of the table.
    EXPECT_EQ(fetch("filter (%NOSUCH = 1)\n", &rows), 1);
    EXPECT_TRUE(rows.empty());
}

// A requester that stops taking blocks holds up only its own send: another fetch runs to its
// end meanwhile, and when the stalled requester dies its send ends in failure (well before
// the 120 seconds of an unconfirmed close) while the provider goes on serving.
TEST_F(RepSRecordFetch, ARequesterThatDiesMidSendEndsOnlyItsSend) {
    start({.count = 60000, .seed = 4, .perFile = 15000});
    int stalled = startFetch("stall\n", "stalled");
    ASSERT_TRUE(hvtest::WaitFor([] { return !hvtest::ReadFile(gHome + "/stalled.progress").empty(); },
                                std::chrono::seconds(60)));
    std::vector<std::string> rows;
    ASSERT_EQ(fetch("", &rows, "other"), 0) << requesterTrace("other");
    EXPECT_EQ(rows.size(), 60000u);
    ASSERT_EQ(kill(stalled, SIGKILL), 0);
    EXPECT_EQ(hvtest::WaitExit(stalled, std::chrono::seconds(30)), 128 + SIGKILL);
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            return providerSaid("SRecord send for table over. Success = 'TRUE'") == 1 &&
                   providerSaid("SRecord send for table over. Success = 'FALSE'") == 1;
        },
        std::chrono::seconds(60)))
        << providerTrace();
    const std::string lo = std::to_string(hvtest::StoredTime(1000)),
                      hi = std::to_string(hvtest::StoredTime(1009));
    ASSERT_EQ(fetch("lower " + lo + "\nupper " + hi + "\n", &rows, "after"), 0) << requesterTrace("after");
    EXPECT_EQ(joined(rows), expected(60000, 4, "where time between " + lo + " and " + hi));
}

} // namespace
