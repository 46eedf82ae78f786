// A transfer assigned to a plug-in on another machine of a network lab: hvdevmgr on alpha
// first asks alpha's network manager (1309) for the name behind each address the request
// lists for the plug-in's machine, in order, and stops at the first one answered; then the
// machine status request to beta's network manager (1306) finds the plug-in reachable.
// The first address is a lab namespace where no network manager listens, the second is
// beta's, the third beta's again (never asked).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <string.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/msgbase.h"
#include "core/net.h"
#include "core/objbase.h"
#include "core/procbase.h"
#include "datapathclient.h"
#include "devmgrclient.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgdevmgr.h"
#include "messages/msgtypes.h"
#include "netmachines.h"

namespace {

using namespace std::chrono_literals;

struct ClientInfo { /* DEVMGR_CLIENT_INFO "o;" */
    ListO* nets;
};

/* a NET_ADDRESS of the network manager's port at a dotted address */
void* netAddress(const std::string& dotted) {
    NetAddressT* a = nullptr;
    ObjCreateInternal(reinterpret_cast<void**>(&a), int32_t(sizeof(NetAddressT)), NET_ADDRESS_MAGIC,
                      NET_ADDRESS_FORMAT, nullptr, MemGetDefaultPoolId());
    a->length = NET_ADDRESS_LENGTH;
    a->family = NET_ADDRESS_FAMILY_IPV4;
    uint16_t port = htons(nettest::kNmgrPort);
    memcpy(a->port, &port, 2);
    inet_pton(AF_INET, dotted.c_str(), a->address);
    return a;
}

TEST(DevMgrReachLab, AddressesOfAPluginMachineArePrimedInOrderUntilOneAnswers) {
    nettest::NetLab lab(3);
    ASSERT_TRUE(lab.Ok()) << lab.Error();
    nettest::NetMachineOptions alphaOptions("alpha");
    alphaOptions.programs = hvtest::DevMgrProgramStanza();
    nettest::NetMachine alpha(lab, 0, alphaOptions);
    nettest::NetMachine beta(lab, 1, nettest::NetMachineOptions("beta"));
    ASSERT_TRUE(alpha.Ok() && beta.Ok());
    ASSERT_TRUE(alpha.Start());
    ASSERT_TRUE(beta.Start());

    const std::string notes = lab.Dir() + "/notes";
    const std::vector<std::string> addresses = {lab.Address(2), lab.Address(1), lab.Address(1)};
    int pid = alpha.Spawn([&] {
        hvtest::DevMgrClient c;
        if (!c.Join("Drive client") || nettest::WaitMachineId("beta", 60s) == 0)
            return 90;
        hvtest::AppendLine(notes, "task " + std::to_string(c.GiveDrive(hvtest::NullDrive(), 5)));
        hvtest::AppendLine(notes,
                           "open " + std::to_string(c.Request(DEVMGR_OPEN_DEVICE_MSG, 1, nullptr).status));
        auto* request = static_cast<DevMgrDataTransferO*>(datapath::Assignment(0, 0, 1 << 20, 65536));
        ObjRelease(&request->plugin);
        MsgCreateAddress(&request->plugin, "beta", 200);
        ClientInfo* info = nullptr;
        ObjCreateInternal(reinterpret_cast<void**>(&info), int32_t(sizeof(ClientInfo)),
                          DEVMGR_CLIENT_INFO_MAGIC, DEVMGR_CLIENT_INFO_FORMAT, nullptr,
                          MemGetDefaultPoolId());
        ListCreateFromPool(&info->nets, 0, MemGetDefaultPoolId());
        for (const std::string& a : addresses) {
            void* item = netAddress(a);
            ListPushLastItem(info->nets, &item);
        }
        ListSetExtensionItem(&request->clientInfo, info);
        ObjRelease(&info);
        hvtest::AppendLine(
            notes,
            "assign " + std::to_string(c.Request(DEVMGR_DATA_TRANSFER_MSG, 2, request, 0, 60s).status));
        ProcCleanup(0);
        return 0;
    });
    ASSERT_EQ(hvtest::WaitExit(pid, 180s), 0) << hvtest::TraceTextIn(alpha.Home(), "hvdevmgr");
    EXPECT_EQ(hvtest::LinesStartingWith(notes, ""),
              (std::vector<std::string>{"task 0", "open 0", "assign 0"}))
        << hvtest::TraceTextIn(alpha.Home(), "hvdevmgr");
    std::string trace = hvtest::TraceTextIn(alpha.Home(), "hvdevmgr");
    std::vector<std::string> asked;
    const std::string mark = "Machine name request for a plugin address: ";
    for (size_t at = trace.find(mark); at != std::string::npos; at = trace.find(mark, at + 1))
        asked.push_back(trace.substr(at + mark.size(), trace.find('\n', at) - at - mark.size()));
    EXPECT_EQ(asked, (std::vector<std::string>{"none", "beta"})) << trace;
    EXPECT_TRUE(alpha.Stop());
    EXPECT_TRUE(beta.Stop());
}

} // namespace
