// The real hvrepdbmngr after the real auditor keeps its client list: at start clients.bin
// lists the server's clients of clientlist.txt, an entry of a former client left by an earlier
// run dropped; a "Client Removed" raised through the auditor, its name in another case, takes
// the client out, and a "Client Added" puts the new client first. clients.bin is read as a new
// process would read it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "auditor/audconnect.h"
#include "auditor/audevent.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "hv/scoped.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "rdbtestkit.h"
#include "repdbmanager/rdbclients.h"

namespace {

using namespace std::chrono_literals;

/* clients.bin as "name" items, or "unreadable" */
std::vector<std::string> clientsOnDisk(const std::string& file) {
    hv::ScopedObject<void> object;
    if (ObjReconstructFromFile(object.out(), file.c_str()) != 1 || !ObjCheckType(object.p, LIST_MAGIC))
        return {"unreadable"};
    std::vector<std::string> out;
    for (ListNodeO* node = static_cast<ListO*>(object.p)->first; node != nullptr; node = node->next) {
        auto* client = static_cast<RdbClientInfoO*>(node->item);
        out.push_back(ObjCheckType(client, RDB_CLIENT_INFO_MAGIC) && client->name != nullptr ? client->name
                                                                                             : "?");
    }
    return out;
}

TEST(RdbClientsDaemon, TheClientListFollowsTheServersClientsAndTheirEvents) {
    hvtest::MachineOptions options;
    options.configureExtra = "[Details]\nServer=TRUE\n";
    options.programs = hvtest::RepDbManagerProgram();
    options.procmgr = hvtest::RepDbManagerStartOfDay(1);
    hvtest::Machine machine(options);
    ASSERT_TRUE(machine.IpcReady());
    const std::string home = machine.home.path();
    mkdir((home + "/db").c_str(), 0700); /* the auditor's database */
    machine.home.write("config/clientlist.txt", "alpha\nbeta\n");
    const std::string file = home + "/reports/dbmgr/clients.bin";
    {
        mkdir((home + "/reports").c_str(), 0755);
        mkdir((home + "/reports/dbmgr").c_str(), 0755);
        hv::ScopedObject<ListO> earlier(ListNewFromPool(RDB_CLIENT_INFO_MAGIC, MemGetDefaultPoolId()));
        for (const char* name : {"gone", "BETA"}) {
            hv::ScopedObject<RdbClientInfoO> client;
            ASSERT_EQ(ObjCreate(client.out(), RdbClientInfoO, RDB_CLIENT_INFO_MAGIC, RDB_CLIENT_INFO_FORMAT,
                                MemGetDefaultPoolId()),
                      1);
            client.p->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
            client.p->registered = 1;
            ListAddLastItem(earlier.p, client.p);
        }
        ASSERT_EQ(ObjSerializeToFile(earlier.p, file.c_str()), 1);
    }

    ASSERT_TRUE(machine.Start()) << machine.TraceText();
    const std::vector<std::string> started = {"BETA", "alpha"};
    ASSERT_TRUE(hvtest::WaitFor([&] { return clientsOnDisk(file) == started; }, 30s))
        << hvtest::TraceTextIn(home, "hvrepdbmgr");

    ASSERT_EQ(
        hvtest::WaitExit(
            hvtest::StartChild([] { return rdbtest::RaiseClientEvent("Client Removed", "ALPHA"); }), 60s),
        0)
        << hvtest::TraceTextIn(home, "raiser");
    const std::vector<std::string> removed = {"BETA"};
    EXPECT_TRUE(hvtest::WaitFor([&] { return clientsOnDisk(file) == removed; }, 30s))
        << hvtest::TraceTextIn(home, "hvrepdbmgr");

    ASSERT_EQ(hvtest::WaitExit(
                  hvtest::StartChild([] { return rdbtest::RaiseClientEvent("Client Added", "gamma"); }), 60s),
              0)
        << hvtest::TraceTextIn(home, "raiser");
    const std::vector<std::string> added = {"gamma", "BETA"};
    EXPECT_TRUE(hvtest::WaitFor([&] { return clientsOnDisk(file) == added; }, 30s))
        << hvtest::TraceTextIn(home, "hvrepdbmgr");

    ASSERT_TRUE(machine.Shutdown());
    EXPECT_NE(hvtest::TraceTextIn(home, "hvrepdbmgr").find("DB manager exiting..."), std::string::npos);
}

} // namespace
