// sgsim's iSCSI back-end against a real target: tgtd, started by the test in a network
// namespace of its own, with a tape and a changer LUN; sg_inq, sg_vpd and mtx run under the
// shim reach them, and tgtadm's own account of the LUNs is the judge.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <memory>
#include <regex>

#include "hvmachine.h"
#include "hvtest.h"
#include "sgsimrun.h"

namespace {

using hvsg::FindProgram;
using hvsg::IscsiTable;
using hvsg::SgSim;
using hvsg::Tgt;

const char kTarget[] = "iqn.2026-12.org.halvoren.test:library";

TEST(SgIscsi, ToolsUnderTheShimReachTgtLuns) {
    for (const char* tool : {"tgtd", "tgtadm", "tgtimg", "sg_inq", "sg_vpd", "mtx"})
        if (FindProgram(tool).empty())
            FAIL() << tool << " is not installed (scripts/setup.sh installs it)";
    if (!hvtest::EnterOwnNetwork())
        FAIL() << "no network namespace of our own: unshare(CLONE_NEWNET) needs CAP_SYS_ADMIN";
    hvtest::TempHome home;
    std::string tape = home.file("tape.img"), smc = home.file("smc");
    Tgt tgt(home.path());
    ASSERT_TRUE(tgt.up()) << "tgtd did not answer on its control port:\n" << tgt.log();
    ASSERT_EQ(tgt.AddTapeAndChanger(kTarget, tape, smc), "");
    /* tgtadm's own account of the LUNs: their serial numbers. */
    std::string show = tgt.adm({"--op", "show", "--mode", "target"}).out;
    std::smatch m;
    std::regex lunSerial(R"(LUN: (\d+)\n\s+Type: (\w+)\n(?:.*\n)*?\s+SCSI SN: (\S+))");
    std::map<std::string, std::string> serials;
    for (auto it = show.cbegin(); std::regex_search(it, show.cend(), m, lunSerial); it = m.suffix().first)
        serials[m[2]] = m[3];
    ASSERT_TRUE(serials.count("tape") && serials.count("changer")) << show;

    std::string table = IscsiTable(kTarget);
    SgSim sim(home.path(), table);
    ASSERT_TRUE(sim.ok()) << sim.error();
    struct Case {
        const char* node;
        const char* type;
        const char* kind;
    } cases[] = {{"/dev/sg0", "tape", "tape"}, {"/dev/sg1", "medium changer", "changer"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        auto inq = sim.run("sg_inq", {c.node});
        ASSERT_EQ(inq.status, 0) << inq.out << inq.err;
        EXPECT_NE(inq.out.find(std::string("Peripheral device type: ") + c.type), std::string::npos)
            << inq.out;
        EXPECT_NE(inq.out.find("Vendor identification: IET"), std::string::npos) << inq.out;
        auto vpd = sim.run("sg_vpd", {"--page=0x80", c.node});
        ASSERT_EQ(vpd.status, 0) << vpd.out << vpd.err;
        /* tgt pads the serial number with leading blanks. */
        EXPECT_TRUE(std::regex_search(vpd.out, std::regex("Unit serial number: +" + serials[c.kind] + "\n")))
            << vpd.out;
    }
    /* tgt's changer through the shim: its drive and four empty slots. */
    auto st = sim.run("mtx", {"-f", "/dev/sg1", "status"});
    EXPECT_EQ(st.status, 0) << st.out << st.err;
    EXPECT_NE(st.out.find("1 Drives, 4 Slots"), std::string::npos) << st.out;
    EXPECT_FALSE(sim.log("sg0").empty());
}

} // namespace
