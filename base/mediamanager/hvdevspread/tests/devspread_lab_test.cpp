// The device propagation tool run from a shell on the server s of the network lab, with the
// real process managers and core plug-ins of the clients c1 and m1. The device tree of s is
// written into its media database beforehand: disk-file drives below a manual changer, each
// served by the machine its description names. Addresses that cannot be reached are
// addresses of the lab's subnet that no machine holds.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "devspreadseed.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "netmachines.h"

namespace {

using namespace std::chrono_literals;

/* fromShell - hvdevspread run from a shell on the machine */
hvtest::RunResult fromShell(const nettest::NetMachine& m) {
    return m.Run({"/bin/sh", "-c", "exec \"$0\"", hvtest::BuiltProgram("hvdevspread")});
}

/* asked - the find-machine requests c1's core plug-ins have received so far */
size_t asked(const nettest::NetMachine& m) {
    const std::string text = hvtest::TraceTextIn(m.Home(), "hvcoreplg");
    size_t count = 0;
    for (size_t at = text.find("Got message type CORE_PLG_FIND_MACHINE_MSG "); at != std::string::npos;
         at = text.find("Got message type CORE_PLG_FIND_MACHINE_MSG ", at + 1))
        count++;
    return count;
}

class DevSpreadLab : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(lab_.Ok()) << lab_.Error();
        /* the clients' core plug-ins connect the auditor of the machine that gave the task */
        nettest::NetMachineOptions serverOptions("s");
        serverOptions.programs = hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp"));
        serverOptions.procmgr = hvtest::StartOfDayStanza("Auditor", 1, true);
        s_ = std::make_unique<nettest::NetMachine>(lab_, 0, serverOptions);
        for (const auto& [index, name] : {std::pair<int, const char*>{1, "c1"}, {2, "m1"}}) {
            nettest::NetMachineOptions options(name);
            options.server = false;
            options.programs = hvtest::ProgramStanza("Core Plugin", hvtest::BuiltProgram("hvcoreplg"));
            clients_.push_back(std::make_unique<nettest::NetMachine>(lab_, index, options));
        }
        for (auto& m : clients_)
            ASSERT_TRUE(m->Ok());
        ASSERT_TRUE(s_->Ok());
        mkdir(s_->File("db").c_str(), 0755);
        hvtest::WriteFile(s_->File("config/security.cfg"), "[Security]\nDisabled=true\n");
        for (auto& m : clients_)
            hvtest::WriteFile(m->File("config/security.cfg"), "[Security]\nDisabled=true\n");
        ASSERT_TRUE(s_->Start());
        for (auto& m : clients_)
            ASSERT_TRUE(m->Start()) << m->Name();
        ASSERT_TRUE(hvtest::WaitFor(
            [&] {
                nettest::StanzaText known = nettest::ReadStanzas(s_->File("etc/machines.dat"));
                return known.count("c1") != 0 && known.count("m1") != 0;
            },
            60s));
        ASSERT_TRUE(hvtest::WaitFor(
            [&] {
                return hvtest::TraceTextIn(s_->Home(), "hvavp").find("Auditor started OK.") !=
                       std::string::npos;
            },
            60s));
    }
    /* an address of the lab's subnet that no machine holds */
    std::string unreachable() const {
        std::string address = lab_.Address(0);
        return address.substr(0, address.rfind('.') + 1) + "200";
    }
    nettest::NetLab lab_{3};
    std::unique_ptr<nettest::NetMachine> s_;
    std::vector<std::unique_ptr<nettest::NetMachine>> clients_;
};

TEST_F(DevSpreadLab, EachClientIsToldOfTheOtherHoldersAtTheFirstAddressThatAnswers) {
    nettest::NetMachine& c1 = *clients_[0];
    nettest::NetMachine& m1 = *clients_[1];
    /* c2 is a client of s that s's machines.dat does not know */
    hvtest::WriteFile(s_->File("config/clientlist.txt"), "s\nc1\nc2\nm1\n");
    ASSERT_TRUE(devspread::SeedTree(s_->Home(), {"", "m1", "s", "m1"}));
    ASSERT_TRUE(devspread::SetNetworks(s_->Home(), "m1", unreachable() + "," + lab_.Address(2)));

    hvtest::RunResult run = fromShell(*s_);
    EXPECT_EQ(run.out, "Propagate following list of clients holding devices:\n"
                       "      'm1'\n"
                       "to following list of clients of this server:\n"
                       "      'c1'\n"
                       "      'c2'\n"
                       "      'm1'\n"
                       "Propagate list of clients with devices to 'c1'\n"
                       "        Connected to 'm1'\n"
                       "Invalid client 'c2'\n")
        << hvtest::TraceTextIn(s_->Home(), "hvdevspread");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(asked(c1), 2u);
    /* m1's only holder is itself: its core plug-in was never started */
    EXPECT_EQ(hvtest::TraceTextIn(m1.Home(), "hvcoreplg"), "");
}

TEST_F(DevSpreadLab, AHolderThatCannotBeReachedIsReportedAndTheNextClientIsServed) {
    nettest::NetMachine& c1 = *clients_[0];
    hvtest::WriteFile(s_->File("config/clientlist.txt"), "s\nc1\nm1\n");
    /* a media database that holds no device tree yet */
    hvtest::RunResult run = fromShell(*s_);
    EXPECT_EQ(run.out, "Failed to load Device Tree\n");
    EXPECT_EQ(run.status, 0);

    ASSERT_TRUE(devspread::SeedTree(s_->Home(), {"m1", "c1"}));
    ASSERT_TRUE(devspread::SetNetworks(s_->Home(), "m1", unreachable()));

    run = fromShell(*s_);
    EXPECT_EQ(run.out, "Propagate following list of clients holding devices:\n"
                       "      'm1'\n"
                       "      'c1'\n"
                       "to following list of clients of this server:\n"
                       "      'c1'\n"
                       "      'm1'\n"
                       "Propagate list of clients with devices to 'c1'\n"
                       "        Failed to connected to 'm1'\n"
                       "Propagate list of clients with devices to 'm1'\n"
                       "        Connected to 'c1'\n")
        << hvtest::TraceTextIn(s_->Home(), "hvdevspread");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(asked(c1), 1u);

    /* The short ways out: no holder but the server itself, and no client but the server. */
    ASSERT_TRUE(devspread::SeedTree(s_->Home(), {"", "S"}));
    run = fromShell(*s_);
    EXPECT_EQ(run.out, "no devices on clients\n");
    EXPECT_EQ(run.status, 0);
    hvtest::WriteFile(s_->File("config/clientlist.txt"), "s\n");
    run = fromShell(*s_);
    EXPECT_EQ(run.out, "No clients\n");
    EXPECT_EQ(run.status, 0);
}

} // namespace
