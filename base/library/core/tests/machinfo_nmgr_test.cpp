// Machine information over the message layer, on a running machine with the real network
// manager (process 3), which answers the details request (1318 -> 1319) and the ping of a
// virtual client (1322 -> 1323). The machines are in the network lab: testhost, peer and
// realbox each run the real daemons; of testhost's virtual clients, vm1 has realbox's
// address, vm3 an address nobody has and vm4 the address of a namespace where no network
// manager listens.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <fstream>
#include <memory>
#include <string>

#include "core/machinfo.h"
#include "core/memory.h"
#include "core/procbase.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "netmachines.h"

namespace {

std::string gLog;                           /* notes of the test and its caller, one line each */
const nettest::NetMachine* gHost = nullptr; /* testhost, whose network manager answers */

void note(const std::string& line) {
    std::ofstream(gLog, std::ios::app) << line << "\n";
}

/* The network manager's part, as its trace shows it: the line once the trace has the text
 * (the trace line is written as the request is taken, before the answer). */
void noteNetworkManager(const std::string& traced, const std::string& line) {
    bool seen = hvtest::WaitFor([&] { return gHost->NmgrTrace().find(traced) != std::string::npos; },
                                std::chrono::seconds(10));
    note(seen ? line : line + " (not in the network manager's trace)");
}

/* ---- The caller ---- */

std::string realMachine(const char* name) {
    char* out = nullptr;
    int32_t ok = MachInfoGetRealMachine(&out, name);
    std::string text = std::to_string(ok) + " " + (out != nullptr ? out : "<absent>");
    if (out != nullptr)
        MemFree(&out);
    return text;
}

int caller() {
    /* No id of its own: started outside, the process manager adopts it under the next id. */
    if (!ProcInitializeTags(-2, 9, "Machine information caller", -1))
        return 20;
    int32_t found = MachInfoFind("peer");
    noteNetworkManager("Get details for machine 'peer'", "details peer");
    note("find " + std::to_string(found));
    for (const char* vm : {"vm1", "vm3", "vm4"}) {
        std::string real = realMachine(vm);
        noteNetworkManager(std::string("Network manager Pinging ") + vm, std::string("ping ") + vm);
        note(std::string("real ") + vm + " " + real);
    }
    note("real peer " + realMachine("peer"));
    ProcCleanup(0);
    return 99;
}

class MachInfoNetworkManager : public ::testing::Test {
protected:
    void SetUp() override {
        lab_ = std::make_unique<nettest::NetLab>(4);
        ASSERT_TRUE(lab_->Ok()) << lab_->Error();
        host_ = std::make_unique<nettest::NetMachine>(*lab_, 0, nettest::NetMachineOptions("testhost"));
        peer_ = std::make_unique<nettest::NetMachine>(*lab_, 1, nettest::NetMachineOptions("peer"));
        realbox_ = std::make_unique<nettest::NetMachine>(*lab_, 2, nettest::NetMachineOptions("realbox"));
        ASSERT_TRUE(host_->Ok() && peer_->Ok() && realbox_->Ok());
        /* Namespace 3 runs nothing: a connection to it is refused. Nobody has address 201. */
        const std::pair<const char*, std::string> vms[] = {
            {"vm1", lab_->Address(2)}, {"vm3", lab_->Address(200)}, {"vm4", lab_->Address(3)}};
        std::string vm;
        for (const auto& [name, address] : vms)
            vm += std::string("[") + name + "]\nPlugin=oracle\nNetwork=" + address +
                  "\nType=3\nClients=a\nPlugin Id=1\n\n";
        hvtest::WriteFile(host_->File("config/vmachines.cfg"), vm);
        gHost = host_.get();
        gLog = host_->File("notes.log");
        for (nettest::NetMachine* m : {host_.get(), peer_.get(), realbox_.get()})
            ASSERT_TRUE(m->Start()) << m->Name() << ":\n" << m->PmgrTrace();
        /* testhost's network manager serves and has heard of peer */
        if (hvtest::WaitFor(
                [&] { return nettest::ReadStanzas(host_->File("etc/machines.dat")).count("peer"); },
                std::chrono::seconds(30)))
            note("ready");
    }
    void TearDown() override {
        host_.reset();
        peer_.reset();
        realbox_.reset();
        lab_.reset();
    }
    std::string log() const { return hvtest::ReadFile(gLog); }

    std::unique_ptr<nettest::NetLab> lab_;
    std::unique_ptr<nettest::NetMachine> host_, peer_, realbox_;
};

TEST_F(MachInfoNetworkManager, DetailsAndPingAreAnsweredByProcessThree) {
    ASSERT_TRUE(hvtest::WaitFor([&] { return log().find("ready") != std::string::npos; })) << log();
    int pid = host_->Spawn(caller);
    EXPECT_EQ(hvtest::WaitExit(pid, std::chrono::seconds(120)), 0);
    // The caller's own lines, in order, with the network manager's lines between them.
    EXPECT_EQ(log(), "ready\n"
                     "details peer\nfind 1\n"
                     "ping vm1\nreal vm1 1 realbox\n"
                     "ping vm3\nreal vm3 0 <absent>\n"
                     "ping vm4\nreal vm4 0 <absent>\n"
                     "real peer 1 peer\n")
        << host_->NmgrTrace();
}

} // namespace
