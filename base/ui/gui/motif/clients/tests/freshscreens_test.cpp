/* The administration screens of a new server, as ./run.sh makes one (its configuration, library
   and view methods are only what scripts/machine-defaults.sh writes for a server named
   testhost), with the real GUI logged on as the admin a new auditor makes: the access control
   screen lists the auditor's accounts, admin among them, and a user's methods menu opens its
   properties; the domain management screen lists the server as a controlled server; the status
   screen shows the server among its clients and the library's drive bay under the library in
   its devices; the device screen shows the library's blank media where they stand (the media
   screen lists only labelled media, by their labels). Each area is filled through the default
   method the server's installation gave its view, from the service that holds what it shows. */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "guibench.h"
#include "guibenchsteps.h"
#include "hvtest.h"
#include "operatorroad.h"

namespace {

using namespace std::chrono_literals;

const char kUsersArea[] = ".ACTU_userDa";
const char kServersArea[] = ".SR_serverDa";
const char kClientStatusArea[] = ".ST_clientStatusDa";
const char kDeviceStatusArea[] = ".ST_devStatusDa";
const char kDevicesArea[] = ".DVM_devicesDa";

/* Nodes - the paths of the nodes a viewable tree area shows, in order */
std::vector<std::string> Nodes(const hvtest::GuiDump& dump, const std::string& area) {
    std::vector<std::string> paths;
    for (const hvtest::TreeNode& n : hvtest::TreeNodes(hvtest::ViewableEndingIn(dump, area)))
        paths.push_back(n.path);
    return paths;
}

bool Holds(const std::vector<std::string>& nodes, const std::string& path) {
    return std::find(nodes.begin(), nodes.end(), path) != nodes.end();
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        n++;
    return n;
}

std::string Listed(const std::vector<std::string>& nodes) {
    std::string text;
    for (const std::string& n : nodes)
        text += n + "\n";
    return text.empty() ? "(no nodes)\n" : text;
}

class FreshServerScreens : public operatorroad::FreshGui {
protected:
    FreshServerScreens() : FreshGui("fresh-screens") {}

    /* Shows - the area's nodes once they hold every path, within the deadline */
    std::vector<std::string> Shows(const std::string& area, const std::vector<std::string>& paths) {
        std::vector<std::string> nodes;
        hvtest::WaitFor(
            [&] {
                nodes = Nodes(bench_->Take(), area);
                for (const std::string& p : paths)
                    if (!Holds(nodes, p))
                        return false;
                return true;
            },
            60s);
        return nodes;
    }

    std::string Trace() const {
        const std::string home = bench_->machine().home.path();
        return hvtest::TraceTextIn(home, "hvguidisplay").substr(0, 8000);
    }

};

TEST_F(FreshServerScreens, AccessControlListsTheAuditorsAccountsAndAUsersMenuOpensItsProperties) {
    ASSERT_TRUE(Open("u", "^Halvoren Access Control$"));
    std::vector<std::string> users = Shows(kUsersArea, {"/admin", "/default"});
    ASSERT_TRUE(Holds(users, "/admin")) << Listed(users) << Trace();
    EXPECT_TRUE(Holds(users, "/default")) << Listed(users);
    EXPECT_EQ(users.size(), 2u) << Listed(users);

    /* A user's methods are the GUI's properties screen and the auditor's own actions. */
    const std::vector<std::string> area = hvtest::ViewableEndingIn(bench_->Take(), kUsersArea);
    ASSERT_TRUE(hvtest::PressOnNode(*bench_, area, "/admin"));
    std::string menu;
    EXPECT_TRUE(hvtest::WaitFor([&] { return !(menu = hvtest::MethodsMenu(*bench_)).empty(); }, 30s))
        << Trace();
    EXPECT_EQ(menu, "User Properties,User Information,Set Password,Reset Password,Remove User");
    ASSERT_TRUE(hvtest::ChooseMethod(*bench_, "User Properties")) << menu;
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            return hvtest::Xdo(*bench_, {"search", "--onlyvisible", "--name", "^Halvoren User Properties$"});
        },
        30s))
        << Trace();
    EXPECT_TRUE(hvtest::WaitFor(
        [&] { return hvtest::FieldEndingIn(bench_->Take(), ".UPTU_idAccountText", "value") == "admin"; },
        30s));
}

TEST_F(FreshServerScreens, DomainManagementListsTheServerAsControlled) {
    ASSERT_TRUE(Open("F6", "^Halvoren Domain Management$"));
    std::vector<std::string> servers = Shows(kServersArea, {"/testhost"});
    EXPECT_EQ(servers, std::vector<std::string>{"/testhost"}) << Trace();
}

TEST_F(FreshServerScreens, StatusShowsTheServerAmongItsClientsAndTheLibrarysDriveUnderTheLibrary) {
    ASSERT_TRUE(Open("s", "^Halvoren Server Status$"));
    std::vector<std::string> clients = Shows(kClientStatusArea, {"/testhost"});
    EXPECT_EQ(clients, std::vector<std::string>{"/testhost"}) << Trace();
    /* Devices only: the library and, under it, the bay of its one drive. */
    std::vector<std::string> devices = Shows(kDeviceStatusArea, {"/Disk Library", "/Disk Library/DRIVE 1"});
    EXPECT_EQ(devices, (std::vector<std::string>{"/Disk Library", "/Disk Library/DRIVE 1"}))
        << Trace() << hvtest::TraceTextIn(bench_->machine().home.path(), "hvmedmgr").substr(0, 4000);
    /* Each reply arms the next refresh: once a second device refresh went out, the first one's
       answer was applied, and the areas still show the same. */
    const std::string home = bench_->machine().home.path();
    ASSERT_TRUE(hvtest::WaitFor(
        [&] { return Count(hvtest::TraceTextIn(home, "hvguidisplay"), "Refresh the device tree") >= 2; },
        60s))
        << Trace();
    EXPECT_EQ(Shows(kClientStatusArea, {"/testhost"}), clients);
    EXPECT_EQ(Shows(kDeviceStatusArea, {"/Disk Library/DRIVE 1"}), devices);
}

TEST_F(FreshServerScreens, TheDeviceScreenShowsTheLibrarysBlankMediaInTheirSlots) {
    ASSERT_TRUE(Open("d", "^Halvoren Device Management$"));
    /* A new server's disk library holds three media that nothing has labelled yet: each row of
       a slot or drive that holds one shows it as blank, by its barcode (one may be in the drive,
       its slot then reserved for it). */
    auto blank = [&](std::vector<std::string>& texts) {
        texts.clear();
        for (const std::string& f : hvtest::ViewableEndingIn(bench_->Take(), kDevicesArea))
            if (f.rfind("node_text=/Disk Library/", 0) == 0)
                texts.push_back(f.substr(f.find('=') + 1));
        std::vector<std::string> barcodes;
        std::smatch m;
        for (const std::string& t : texts)
            if (std::regex_search(t, m, std::regex(" : BLANK \\((VOL00[123])\\)$")))
                barcodes.push_back(m[1]);
        std::sort(barcodes.begin(), barcodes.end());
        return barcodes;
    };
    std::vector<std::string> texts;
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            return blank(texts) == std::vector<std::string>{"VOL001", "VOL002", "VOL003"};
        },
        60s))
        << Listed(texts) << Trace();
}

} // namespace
