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
using hvsg::SgSim;

const char kTarget[] = "iqn.2026-12.org.halvoren.test:library";

/* Tgt - tgtd on 127.0.0.1 of this namespace with its own control port, stopped by pid */
class Tgt {
public:
    explicit Tgt(const hvtest::TempHome& home) : home_(home) {
        control_ = std::to_string(2000 + getpid() % 30000);
        pid_ = hvtest::StartProgram(FindProgram("tgtd"),
                                    {"-f", "--iscsi", "portal=127.0.0.1:3260", "-C", control_},
                                    home.file("tgtd.log"));
        up_ = hvtest::WaitFor([this] { return adm({"--op", "show", "--mode", "sys"}).status == 0; });
    }
    ~Tgt() {
        if (pid_ <= 0)
            return;
        /* tgtd leaves only once it holds no target. */
        adm({"--op", "delete", "--mode", "target", "--tid", "1", "--force"});
        adm({"--op", "delete", "--mode", "system"});
        if (hvtest::WaitExit(pid_, std::chrono::seconds(5)) < 0) {
            kill(pid_, SIGKILL);
            hvtest::WaitExit(pid_);
        }
        /* tgtd leaves its control socket behind. */
        for (const char* suffix : {"", ".lock"})
            unlink(("/var/run/tgtd/socket." + control_ + suffix).c_str());
    }
    bool up() const { return up_; }
    hvtest::RunResult adm(std::vector<std::string> args) const {
        args.insert(args.begin(), {"-C", control_, "--lld", "iscsi"});
        return hvtest::RunProgram(FindProgram("tgtadm"), args);
    }
    std::string log() const { return hvtest::ReadFile(home_.file("tgtd.log")); }

private:
    const hvtest::TempHome& home_;
    std::string control_;
    int pid_ = -1;
    bool up_ = false;
};

TEST(SgIscsi, ToolsUnderTheShimReachTgtLuns) {
    for (const char* tool : {"tgtd", "tgtadm", "tgtimg", "sg_inq", "sg_vpd", "mtx"})
        if (FindProgram(tool).empty())
            FAIL() << tool << " is not installed (scripts/setup.sh installs it)";
    if (!hvtest::EnterOwnNetwork())
        FAIL() << "no network namespace of our own: unshare(CLONE_NEWNET) needs CAP_SYS_ADMIN";
    hvtest::TempHome home;
    std::string tape = home.file("tape.img"), smc = home.file("smc");
    auto img = hvtest::RunProgram(FindProgram("tgtimg"),
                                  {"--op", "new", "--device-type", "tape", "--barcode", "HVT001L5", "--size",
                                   "16", "--type", "data", "--file", tape});
    ASSERT_EQ(img.status, 0) << img.out << img.err;
    hvtest::WriteFile(smc, "");

    Tgt tgt(home);
    ASSERT_TRUE(tgt.up()) << "tgtd did not answer on its control port:\n" << tgt.log();
    std::vector<std::vector<std::string>> setup = {
        {"--op", "new", "--mode", "target", "--tid", "1", "-T", kTarget},
        {"--op", "new", "--mode", "logicalunit", "--tid", "1", "--lun", "1", "--device-type", "tape",
         "--bstype", "ssc", "-b", tape},
        {"--op", "new", "--mode", "logicalunit", "--tid", "1", "--lun", "2", "--device-type", "changer",
         "--bstype", "smc", "-b", smc},
        {"--op", "update", "--mode", "logicalunit", "--tid", "1", "--lun", "2", "--params",
         "element_type=1,start_address=1,quantity=1"},
        {"--op", "update", "--mode", "logicalunit", "--tid", "1", "--lun", "2", "--params",
         "element_type=2,start_address=1000,quantity=4"},
        {"--op", "update", "--mode", "logicalunit", "--tid", "1", "--lun", "2", "--params",
         "element_type=4,start_address=500,quantity=1"},
        {"--op", "update", "--mode", "logicalunit", "--tid", "1", "--lun", "2", "--params",
         "element_type=4,address=500,tid=1,lun=1"},
        {"--op", "bind", "--mode", "target", "--tid", "1", "-I", "ALL"},
    };
    for (const auto& args : setup) {
        auto r = tgt.adm(args);
        ASSERT_EQ(r.status, 0) << args[1] << " " << args[3] << ": " << r.out << r.err;
    }
    /* tgtadm's own account of the LUNs: their serial numbers. */
    std::string show = tgt.adm({"--op", "show", "--mode", "target"}).out;
    std::smatch m;
    std::regex lunSerial(R"(LUN: (\d+)\n\s+Type: (\w+)\n(?:.*\n)*?\s+SCSI SN: (\S+))");
    std::map<std::string, std::string> serials;
    for (auto it = show.cbegin(); std::regex_search(it, show.cend(), m, lunSerial); it = m.suffix().first)
        serials[m[2]] = m[3];
    ASSERT_TRUE(serials.count("tape") && serials.count("changer")) << show;

    std::string table =
        std::string("iscsi tape0 sg=0 btl=2:0:1:1 type=1 portal=127.0.0.1:3260 lun=1 target=") + kTarget +
        "\niscsi changer0 sg=1 btl=2:0:1:2 type=8 portal=127.0.0.1:3260 lun=2 target=" + kTarget + "\n";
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
