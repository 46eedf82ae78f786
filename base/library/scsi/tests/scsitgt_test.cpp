// The device scan against a real iSCSI target: tgtd in the test's own network namespace with a
// tape and a changer LUN, reached through sgsim's iSCSI back-end. sg_inq and sg_vpd, run under
// the same shim, judge the names, types, vendors, products and serial numbers reported.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "core/stnzlist.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "scsi/scsicmd.h"
#include "scsi/scsilut.h"
#include "scsi/scsiopen.h"
#include "scsitest.h"

namespace {

using hvsg::FindProgram;
using hvsg::IscsiTable;
using hvsg::SgSim;
using hvsg::Tgt;
using scsitest::InShimChild;
using scsitest::Passed;
using scsitest::RunSelf;

// Used both to create the target and to build the simulator's table; the two must agree for the
// LUNs to be found.
const char kTarget[] = "iqn.2026-12.org.halvoren.test:scsilib";

// Scan callback in the child. Standard output carries the findings to the parent, which picks the
// lines out by their REPORT prefix.
void print(ScsiFdO* handle, void*) {
    char* serial = nullptr;
    StnzListGetString(&serial, handle->options, "Device", "Serial Number", "Value", "");
    /* One line per report; '|' does not occur in these fields. */
    printf("REPORT %s|%d|%s|%s|%s\n", handle->path, int(handle->deviceType), handle->vendor, handle->product,
           serial != nullptr ? serial : "");
    // Pushes the line out at once, so reports made before a later crash still reach the parent.
    fflush(stdout);
    if (serial != nullptr)
        MemFree(&serial);
}

// The type stays text, as printed, because it serves as a key of nodeOfType.
struct Report {
    std::string name, type, vendor, product, serial;
};

std::vector<Report> reports(const std::string& out) {
    std::vector<Report> all;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        // The child's output also holds the test framework's own lines, which are skipped here.
        if (line.rfind("REPORT ", 0) != 0)
            continue;
        std::vector<std::string> f;
        std::stringstream fields(line.substr(7));
        std::string part;
        while (std::getline(fields, part, '|'))
            f.push_back(part);
        // getline yields no part after a final '|', so a report with an empty serial number splits
        // into four. Padding to five keeps f[4] valid.
        f.resize(5);
        all.push_back({f[0], f[1], f[2], f[3], f[4]});
    }
    return all;
}

// Returns the rest of the line after "label: " at its first match, or "" if there is none. The
// label goes into the regular expression unescaped, so it must hold no special characters.
std::string field(const std::string& text, const std::string& label) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(label + ": ([^\n]*)")))
        return "";
    std::string v = m[1];
    // Trailing blanks are padding of the fixed-width INQUIRY fields; leading ones are kept.
    while (!v.empty() && v.back() == ' ')
        v.pop_back();
    return v;
}

class ScsiTgtTest : public scsitest::ScsiTest {
protected:
    scsitest::Home home_;
};

TEST_F(ScsiTgtTest, ScanOfTgtLunsAgreesWithSgInqAndSgVpd) {
    if (InShimChild()) {
        ScsiInitLookupTables(nullptr);
        // The child judges nothing itself; it prints, and the parent compares.
        ScsiScanDevices(print, nullptr);
        return;
    }
    for (const char* tool : {"tgtd", "tgtadm", "tgtimg", "sg_inq", "sg_vpd"})
        if (FindProgram(tool).empty())
            FAIL() << tool << " is not installed (scripts/setup.sh installs it)";
    // Has to come before the target and the simulator are started, since processes inherit the
    // network namespace of their parent.
    if (!hvtest::EnterOwnNetwork())
        FAIL() << "no network namespace of our own: unshare(CLONE_NEWNET) needs CAP_SYS_ADMIN";
    std::string tape = home_.file("tape.img"), smc = home_.file("smc");
    // Declared before sim, so the simulator is torn down first, while the target it talks to is
    // still up.
    Tgt tgt(home_.path());
    ASSERT_TRUE(tgt.up()) << tgt.log();
    ASSERT_EQ(tgt.AddTapeAndChanger(kTarget, tape, smc), "");
    std::string table = IscsiTable(kTarget);
    SgSim sim(home_.path(), table);
    ASSERT_TRUE(sim.ok()) << sim.error();

    auto r = RunSelf(sim, home_.path());
    ASSERT_TRUE(Passed(r)) << r.out << r.err;
    auto seen = reports(r.out);
    ASSERT_EQ(seen.size(), 2u) << r.out;
    // Device type 1 is the tape and 8 the changer; each is paired with the node on which the sg
    // tools ask the same device.
    std::map<std::string, std::string> nodeOfType = {{"1", "/dev/sg0"}, {"8", "/dev/sg1"}};
    for (const auto& s : seen) {
        SCOPED_TRACE(s.name);
        ASSERT_TRUE(nodeOfType.count(s.type)) << s.type;
        std::string node = nodeOfType[s.type];
        auto inq = sim.run("sg_inq", {node});
        ASSERT_EQ(inq.status, 0) << inq.err;
        EXPECT_EQ(s.vendor, field(inq.out, "Vendor identification"));
        EXPECT_EQ(s.product, field(inq.out, "Product identification"));
        auto vpd = sim.run("sg_vpd", {"--page=0x80", node});
        ASSERT_EQ(vpd.status, 0) << vpd.err;
        /* tgt pads its serial numbers with leading blanks; they stay part of the name. */
        EXPECT_NE(vpd.out.find("Unit serial number: " + s.serial + "\n"), std::string::npos) << vpd.out;
        EXPECT_EQ(s.name, "SL_" + s.serial);
        // Once used, a type is removed, so two reports of the same type fail the count check
        // above.
        nodeOfType.erase(s.type);
    }

    home_.write("config/scsi.cfg", "[SCSI]\nUse BTL naming=true\n");
    r = RunSelf(sim, home_.path());
    ASSERT_TRUE(Passed(r)) << r.out << r.err;
    std::vector<std::string> names;
    for (const auto& s : reports(r.out))
        names.push_back(s.name);
    std::sort(names.begin(), names.end());
    // Just the names are compared here, as the first run has judged the other fields. The last
    // number is the LUN: 1 and 2 on the same target.
    EXPECT_EQ(names, (std::vector<std::string>{"2-0.1.1", "2-0.1.2"}));
}

} // namespace
