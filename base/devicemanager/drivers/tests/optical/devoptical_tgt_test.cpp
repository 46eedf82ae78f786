// The scan's claim against a real MMC peer: tgt's cd LUN, reached through sgsim's iSCSI
// back-end. sg_modes, run under the same shim with the 6-byte MODE SENSE the driver sends,
// reads the capabilities page (0x2A); the SCSI optical driver claims the LUN exactly when
// that command succeeds and the page sets both DVD-RAM bits (byte 2 bit 5 read, byte 3 bit
// 5 write, counted from the page code), and the system driver never does. tgt answers the
// page only to MODE SENSE(10) (where it sets both bits) and refuses MODE SENSE(6) as an
// invalid operation code, so its cd LUN is not claimed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../../../library/scsi/tests/scsitest.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "devmgrclient.h"
#include "devoptical.h"
#include "hvmachine.h"
#include "scsi/scsilut.h"
#include "scsi/scsiopen.h"
#include "sgmodes.h"

namespace {

using hvsg::FindProgram;
using hvsg::SgSim;
using hvsg::Tgt;
using scsitest::InShimChild;

const char kTarget[] = "iqn.2026-12.org.halvoren.test:dvd";

int32_t record(DevMgrDevFdO* device, void* cookie, const char* driver) {
    static_cast<std::vector<std::string>*>(cookie)->push_back(std::string(driver) + ": " + device->pszName);
    return 1;
}

void identify(ScsiFdO* handle, void* cookie) {
    for (const DevDriverOps* ops : {&gtDevOptSysOps, &gtDevOptScsiOps})
        if (ops->IdentifyScsiDevice(handle, record, cookie) != 0)
            return;
}

class OpticalTgt : public scsitest::ScsiTest {};

TEST_F(OpticalTgt, TheScanClaimsTgtsCdLunAsItsCapabilitiesPageSays) {
    scsitest::Home home;
    if (InShimChild()) {
        ScsiInitLookupTables(nullptr);
        DevNullRegisterKinds();
        std::vector<std::string> claimed;
        ScsiScanDevices(identify, &claimed);
        bool ram = scsitest::Case() == "dvd-ram";
        EXPECT_EQ(claimed.size(), ram ? 1u : 0u);
        if (ram && claimed.size() == 1) {
            EXPECT_EQ(claimed[0].rfind("Scsi Optical: ", 0), 0u) << claimed[0];
        }
        return;
    }
    for (const char* tool : {"tgtd", "tgtadm", "sg_modes", "sg_inq"})
        if (FindProgram(tool).empty())
            FAIL() << tool << " is not installed (scripts/setup.sh installs it)";
    ASSERT_TRUE(hvtest::EnterOwnNetwork());
    Tgt tgt(home.path());
    ASSERT_TRUE(tgt.up()) << tgt.log();
    std::string disc = home.file("disc.iso");
    ASSERT_EQ(hvtest::RunProgram("/usr/bin/truncate", {"-s", "4M", disc}).status, 0);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--op", "new", "--mode", "target", "--tid", "1", "-T", kTarget},
             {"--op", "new", "--mode", "logicalunit", "--tid", "1", "--lun", "1", "--device-type", "cd", "-b",
              disc},
             {"--op", "bind", "--mode", "target", "--tid", "1", "-I", "ALL"}}) {
        auto r = tgt.adm(args);
        ASSERT_EQ(r.status, 0) << args[1] << " " << args[3] << ": " << r.out << r.err;
    }
    SgSim sim(home.path(), std::string("iscsi cd0 sg=0 btl=0:0:1:0 portal=127.0.0.1:3260 target=") + kTarget +
                               " lun=1 type=5\n");
    ASSERT_TRUE(sim.ok()) << sim.error();
    auto inq = sim.run("sg_inq", {"/dev/sg0"});
    ASSERT_EQ(inq.status, 0) << inq.out << inq.err;
    EXPECT_NE(inq.out.find("PDT=5"), std::string::npos) << inq.out;
    /* The driver's own command, as sg_modes sends and judges it. */
    auto modes = sim.run("sg_modes", {"-6", "--page=0x2a", "/dev/sg0"});
    bool ram = false;
    if (modes.status == 0) {
        std::vector<int> page = sgmodes::PageBytes(modes.out);
        ASSERT_GE(page.size(), 4u) << modes.out;
        ASSERT_EQ(page[0] & 0x3F, 0x2A) << modes.out;
        ram = sgmodes::DvdRam(page);
    }
    std::cout << "sg_modes -6 --page=0x2a: status " << modes.status << ", DVD-RAM read and write "
              << (ram ? "set" : "not reported") << "\n";
    /* The 10-byte form, which the driver does not send, for the record. */
    auto modes10 = sim.run("sg_modes", {"--page=0x2a", "/dev/sg0"});
    std::vector<int> page10 = sgmodes::PageBytes(modes10.out);
    std::cout << "sg_modes --page=0x2a: DVD-RAM read and write "
              << (sgmodes::DvdRam(page10) ? "set" : "not set") << "\n";
    auto r = scsitest::RunSelf(sim, home.path(), ram ? "dvd-ram" : "other");
    EXPECT_TRUE(scsitest::Passed(r)) << r.out << r.err;
}

} // namespace
