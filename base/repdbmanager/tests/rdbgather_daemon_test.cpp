// The real hvrepdbmngr gathers from the real statistics manager of its own machine, listed as
// its own client, with the auditor and the process manager: a poster announces table T and
// posts its records to the statistics manager, and within a few polls of GatherFrequency 5
// the reports database manager has registered with it, received the block over the data
// channel and stored it, so that dbmgr/tables/T holds exactly the records posted, judged by
// a decoder of the storage file layout. A clients.bin left by an earlier run that calls the
// client registered, which its statistics manager does not know, is mended within the first
// contact: the refusal for want of a registration is followed by the registration and the
// request again. A client listed before it without a known version of 7 or later is skipped
// in the same poll; with no client at all the polls go on, and the machine added by a "Client
// Added" event raised through the auditor is gathered from. The client stays registered in
// clients.bin and the quit sequence ends the process.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "hv/scoped.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "rdbtestkit.h"
#include "repdbmanager/rdbclients.h"
#include "reports/repfields.h"
#include "reports/repvalues.h"
#include "statsmgrlab.h"
#include "stats/statconnect.h"
#include "stats/statrecords.h"

namespace {

using namespace std::chrono_literals;

constexpr int kPosted = 60;

/* registeredClients - "name registered" of each entry of clients.bin */
std::vector<std::string> registeredClients(const std::string& file) {
    hv::ScopedObject<void> object;
    if (ObjReconstructFromFile(object.out(), file.c_str()) != 1 || !ObjCheckType(object.p, LIST_MAGIC))
        return {"unreadable"};
    std::vector<std::string> out;
    for (ListNodeO* node = static_cast<ListO*>(object.p)->first; node != nullptr; node = node->next) {
        auto* client = static_cast<RdbClientInfoO*>(node->item);
        out.push_back(std::string(client->name) + " " + std::to_string(client->registered));
    }
    return out;
}

/* writeStaleRegistration - clients.bin of an earlier run: the client, marked registered */
void writeStaleRegistration(const std::string& file) {
    hv::ScopedObject<ListO> list(ListNewFromPool(RDB_CLIENT_INFO_MAGIC, MemGetDefaultPoolId()));
    hv::ScopedObject<RdbClientInfoO> client;
    ASSERT_EQ(ObjCreate(client.out(), RdbClientInfoO, RDB_CLIENT_INFO_MAGIC, RDB_CLIENT_INFO_FORMAT,
                        MemGetDefaultPoolId()),
              1);
    client.p->name = StrDuplicateIntoPool("testhost", MemGetDefaultPoolId());
    client.p->registered = 1;
    ListAddLastItem(list.p, client.p);
    ASSERT_EQ(ObjSerializeToFile(list.p, file.c_str()), 1);
}

TEST(RdbGatherDaemon, RecordsPostedToTheOwnStatisticsManagerArriveInTheStore) {
    struct Case {
        const char* name;
        const char* clientList;
        bool stale;   /* clients.bin of an earlier run calls the client registered */
        bool byEvent; /* the client comes by "Client Added" */
        const char* traced;
    } cases[] = {
        {"fresh home", "testhost\n", false, false, nullptr},
        {"stale registration", "testhost\n", true, false,
         "No registration with client 'testhost'. Sent request to register with client now."},
        {"older client first", "old\ntesthost\n", false, false,
         "Client 'old' is pre quillon, dont try to contact it. Try next client."},
        {"client added by event", "", false, true, "No clients to contact"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool stale = c.stale;
        hvtest::MachineOptions options;
        options.configureExtra = "[Details]\nServer=TRUE\n";
        options.programs = statsmgrlab::Program() + hvtest::RepDbManagerProgram();
        options.procmgr = statsmgrlab::StartOfDay(1) + hvtest::RepDbManagerStartOfDay(2);
        hvtest::Machine machine(options);
        ASSERT_TRUE(machine.IpcReady());
        const std::string home = machine.home.path();
        statsmgrlab::SetDirectory(machine.home);
        mkdir((home + "/db").c_str(), 0700); /* the auditor's database */
        machine.home.write("config/clientlist.txt", c.clientList);
        /* the store stamps its records with the domain time */
        machine.home.write("config/timeserver.cfg", "[Time Synch]\nAm Time Server=true\n");
        machine.home.write("config/reports.cfg",
                           "[Reports]\nEnableStatsCollection=true\nGatherFrequency=5\n");
        const std::string clients = home + "/reports/dbmgr/clients.bin";
        if (stale) {
            mkdir((home + "/reports").c_str(), 0755);
            mkdir((home + "/reports/dbmgr").c_str(), 0755);
            writeStaleRegistration(clients);
        }

        ASSERT_TRUE(machine.Start()) << machine.TraceText();
        if (c.byEvent) {
            /* the first poll finds no client; the event is heard from then on */
            ASSERT_TRUE(hvtest::WaitFor(
                [&] { return hvtest::TraceTextIn(home, "hvrepdbmgr").find(c.traced) != std::string::npos; },
                30s));
            ASSERT_EQ(hvtest::WaitExit(hvtest::StartChild([] {
                                           return rdbtest::RaiseClientEvent("Client Added", "testhost");
                                       }),
                                       60s),
                      0);
        }
        ASSERT_EQ(hvtest::WaitExit(hvtest::StartChild([] { return rdbtest::PostIds(0, kPosted); }), 120s), 0)
            << hvtest::TraceTextIn(home, "hvstatsmngr");

        std::vector<int32_t> expected(kPosted);
        std::iota(expected.begin(), expected.end(), 0);
        EXPECT_TRUE(hvtest::WaitFor(
            [&] {
                return rdbtest::StoredIds(machine.home, machine.home.file("reports/dbmgr/tables/T")) ==
                       expected;
            },
            90s))
            << ::testing::PrintToString(
                   rdbtest::StoredIds(machine.home, machine.home.file("reports/dbmgr/tables/T")))
            << hvtest::TraceTextIn(home, "hvrepdbmgr") << hvtest::TraceTextIn(home, "hvstatsmngr");
        /* the records may be stored a moment before the contact traces the gathering's end */
        EXPECT_TRUE(hvtest::WaitFor(
            [&] {
                return hvtest::TraceTextIn(home, "hvrepdbmgr")
                           .find("Succesfully received srecords from client 'testhost'") != std::string::npos;
            },
            60s));
        const std::string rdbTrace = hvtest::TraceTextIn(home, "hvrepdbmgr");
        EXPECT_EQ(rdbTrace.find("No registration with client") != std::string::npos, stale);
        if (c.traced != nullptr) {
            EXPECT_NE(rdbTrace.find(c.traced), std::string::npos);
        }
        std::vector<std::string> listed = registeredClients(clients);
        EXPECT_NE(std::find(listed.begin(), listed.end(), "testhost 1"), listed.end())
            << ::testing::PrintToString(listed);

        ASSERT_TRUE(machine.Shutdown());
        EXPECT_NE(hvtest::TraceTextIn(home, "hvrepdbmgr").find("DB manager exiting..."), std::string::npos);
        /* nothing stored twice by later polls */
        EXPECT_EQ(rdbtest::StoredIds(machine.home, machine.home.file("reports/dbmgr/tables/T")), expected);
    }
}

} // namespace
