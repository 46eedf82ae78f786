// hvdevicescan on a machine whose device manager and changer manager run under sgsim's shim
// (two tapes and a changer), with a null device, a disk-file drive and library, the drive and
// changer programs of a virtual disk library on a raw disk of sgsim, and a device program that
// cannot be started. The tool is given its task by a child of the test: type 4
// for the start of day, type 1 by the GUI script client.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/objserial.h"
#include "core/procapi.h"
#include "core/sys.h"
#include "devmgrclient.h"
#include "devscan.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "../../svdl/tests/svdltest.h"
#include "scantree.h"
#include "sgsimrun.h"
#include "guiscript.h"

namespace {

using namespace std::chrono_literals;

// Runs the scan tool against simulated hardware and compares what it writes and answers. The
// fixture builds a machine with real, broken and non-device programs, and a test then gives the
// tool its task either through startOfDay or through a scripted GUI client. That work happens in
// child processes, so results travel back through files under gHome: the notes file, the GUI
// script's notes, saved reply objects and the tool's trace. The test body reads those files and
// asserts on them. gHome is set by SetUp and must be valid before any of the helpers is used.
std::string gHome;

void note(const std::string& line) {
    hvtest::AppendLine(gHome + "/notes", line);
}

std::string etc(const std::string& name) {
    return gHome + "/etc/" + name;
}

// Any failure of stat counts as absent, which is enough for files the tool either writes or
// deletes.
bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

/* listLines - the trees of a serialised DEVSCAN_DEVICE_LIST_REPLY, one block per tree */
std::vector<std::string> listLines(const std::string& path) {
    // Starts null so that a file holding something other than a serialised object ends in the type
    // check below and not in a read through an unset pointer.
    void* object = nullptr;
    ObjReconstructFromFile(&object, path.c_str());
    std::vector<std::string> lines;
    if (!ObjCheckType(object, DEVSCAN_DEVICE_LIST_REPLY_MAGIC)) {
        // Gives a file of the wrong kind a line of its own, so it can't be mistaken for a valid
        // list without trees, which yields no lines.
        lines.push_back("not a list");
    } else {
        auto* reply = static_cast<DevScanDeviceListReplyO*>(object);
        // A reply may have no tree list at all; that counts the same as an empty one. A tree
        // without roots still gives its "tree" line, so the number of answers stays visible.
        for (ListNodeO* n = reply->oTrees != nullptr ? reply->oTrees->first : nullptr; n != nullptr;
             n = n->next) {
            lines.push_back("tree");
            for (const std::string& line : scantree::Lines(static_cast<TreeO*>(n->item)))
                lines.push_back(line);
        }
    }
    ObjRelease(&object);
    return lines;
}

// Recovers from the tool's trace which programs were asked for devices, in order and with repeats.
// A second round of questions shows up as the same lines again, which is how the tests tell one
// scan from two.
std::vector<std::string> asked() {
    std::vector<std::string> lines;
    std::string text = hvtest::TraceTextIn(gHome, "hvdevicescan");
    for (size_t at = text.find("Ask "); at != std::string::npos; at = text.find("Ask ", at + 1)) {
        // When the last line has no newline yet, find returns npos and the difference is still a
        // huge length, so substr takes the rest of the text.
        std::string line = text.substr(at, text.find('\n', at) - at);
        // Other trace lines may contain "Ask " too; the tail of the sentence picks out the device
        // questions.
        if (line.find(" for device list") != std::string::npos)
            lines.push_back(line);
    }
    return lines;
}

// The names follow from the simulator's settings in SetUp: serial=DRV00001 appears as SL_DRV00001,
// followed by vendor and product. A changed serial there needs the same change here.
const char kTape0[] = "SL_DRV00001 (HVSIM SIMTAPE)";
const char kTape1[] = "SL_DRV00002 (HVSIM SIMTAPE)";
const char kChanger[] = "SL_LIB00001 (HVSIM SIMCHANGER)";

// The machine shared by the tests below. Their expected lists depend on the order and the Device
// flags of the programs configured here, so adding a program changes the expected questions and
// trees of several tests.
class DeviceScanTool : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::MachineOptions options;
        // Each stanza with Device=true is a program the tool has to ask. "Missing Devices" is one
        // whose file doesn't exist, to show that a failed start doesn't hold up the scan. "Not A
        // Device" lacks the flag and so must not turn up among the questions.
        options.programs = "[Device Manager]\nunix=bin/hvdevmgr-shim.sh\nDevice=true\n\n"
                           "[Library Manager]\nunix=bin/hvchgmgr-shim.sh\nDevice=true\n\n"
                           "[Missing Devices]\nunix=bin/not-there.sh\nDevice=true\n\n"
                           "[Not A Device]\nunix=bin/not-there.sh\n\n"
                           "[SVDL Device Manager]\nunix=bin/hvsvdldevmgr-shim.sh\nDevice=true\n\n"
                           "[SVDL Library Manager]\nunix=bin/hvsvdlchgmgr-shim.sh\nDevice=true\n\n" +
                           hvtest::ProgramStanza("Device Scan", hvtest::BuiltProgram("hvdevicescan")) +
                           hvtest::GuiProxyStanza();
        machine_ = std::make_unique<hvtest::Machine>(options);
        ASSERT_TRUE(machine_->IpcReady());
        // Set as soon as the home exists, because the helpers and the child processes build their
        // paths from it.
        gHome = machine_->home.path();
        /* A virtual disk library of 2 drives on raw1, over a loop device. */
        raw_ = std::make_unique<svdltest::Loop>(gHome + "/svdl.img", 64LL << 20);
        ASSERT_FALSE(raw_->device().empty()) << raw_->error();
        // The two tapes and the changer belong to the ordinary managers, while raw=1 puts the loop
        // device behind /dev/raw/raw1, the path that the SVDL expectations use. The changer's
        // drives= list names the tapes declared before it.
        sim_ = std::make_unique<hvsg::SgSim>(gHome, "tape drv0 sg=0 nst=0 btl=0:0:4:0 serial=DRV00001\n"
                                                    "tape drv1 sg=1 nst=1 btl=0:0:5:0 serial=DRV00002\n"
                                                    "changer lib0 sg=2 btl=0:0:6:0 serial=LIB00001 slots=4 "
                                                    "ports=1 drives=drv0,drv1\n"
                                                    "disk svdl0 sg=3 raw=1 btl=0:0:7:0 serial=SVDL0000 "
                                                    "vendor=HVSIM product=RAWDISK device=" +
                                                        raw_->device() + "\n");
        ASSERT_TRUE(sim_->ok()) << sim_->error();
        // The programs run through wrappers so that they see the simulated devices. The file names
        // written here must match the unix= entries of the stanzas above.
        for (const char* program : {"hvdevmgr", "hvchgmgr", "hvsvdldevmgr", "hvsvdlchgmgr"})
            ASSERT_TRUE(
                sim_->WriteWrapper(gHome + "/bin/" + program + "-shim.sh", hvtest::BuiltProgram(program)));
        // The library has to be formatted before the machine starts, or the SVDL programs would
        // find no library on the raw disk.
        hvtest::RunResult made = svdltest::FormatUnderShim(*sim_, formatHome_.path(), 1, 2, 3, 4LL << 20);
        ASSERT_EQ(made.status, 0) << made.out << made.err;
        hvtest::WriteFile(gHome + "/config/nulldevice.cfg", "[Device]\nPresent=true\n\n");
        disk_ = gHome + "/diskdrive";
        library_ = gHome + "/disklib";
        // etc is created here because tests put old lists into it before the tool has run.
        ASSERT_EQ(system(("mkdir -p " + disk_ + " " + library_ + " " + gHome + "/etc").c_str()), 0);
        hvtest::WriteFile(gHome + "/config/diskdevices.cfg",
                          "[Drives]\nLocation=" + disk_ + "\n\n[Libraries]\nLocation=" + library_ + "\n\n");
        // Comes last, when the wrappers, devices and configuration files are in place.
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    }

    /* startOfDay - the tool's start-of-day task, then the tool's end; the lists' lines noted */
    int startOfDay() {
        // The task is given from a child process, where a failed assertion would not reach the
        // test. The child therefore only writes notes, and the caller compares them after this
        // returns. The outer limit of 150 seconds leaves room for the inner wait of 90 and for
        // reading the lists.
        return hvtest::RunDevMgrClient(
            [](hvtest::DevMgrClient&) {
                ProcAddressO* service = nullptr;
                ProcCreateAddress(&service, SysLocalMachineName(), "Device Scan", 4);
                note("given " +
                     std::to_string(ProcGiveServiceATask(service, nullptr, nullptr, 0, nullptr, 1)));
                ObjRelease(&service);
                // The end is recognised by a line in the tool's trace. The lists are read after
                // that, so that they aren't caught half written.
                bool ended = hvtest::WaitFor(
                    [] {
                        return hvtest::TraceTextIn(gHome, "hvdevicescan").find("Handled Messages") !=
                               std::string::npos;
                    },
                    90s);
                note(ended ? "ended" : "still running");
                // A list that doesn't exist adds no notes, so a test of deletion expects nothing
                // after "ended". Drives come before libraries here whatever order the tool scanned
                // in.
                for (const char* name : {"drives.dat", "libraries.dat"})
                    if (exists(etc(name)))
                        for (const std::string& line : listLines(etc(name)))
                            note(std::string(name) + " " + line);
            },
            150s);
    }

    // The empty prefix matches each line, so this returns the whole notes file.
    std::vector<std::string> notes() const { return hvtest::LinesStartingWith(gHome + "/notes", ""); }

    // Members are destroyed in reverse order: the simulator goes before the loop device it was
    // given, and the machine, whose home holds their files, goes last.
    std::unique_ptr<hvtest::Machine> machine_;
    hvtest::TempHome formatHome_;
    std::unique_ptr<svdltest::Loop> raw_;
    std::unique_ptr<hvsg::SgSim> sim_;
    std::string disk_, library_;
};

TEST_F(DeviceScanTool, StartOfDayBothAsksForLibrariesThenDrivesAndWritesBothLists) {
    // The odd capitals are deliberate input: the setting has to be understood regardless of case.
    hvtest::WriteFile(gHome + "/config/hvdevscan.cfg", "[Start Of Day]\nAuto Scan=bOTH\n\n");
    // Old content that is no list must be replaced by the scan, not kept or added to.
    hvtest::WriteFile(etc("drives.dat"), "stale");
    ASSERT_EQ(startOfDay(), 0);
    const std::string dm = " service Device Manager", lm = " service Library Manager";
    const std::string sdm = " service SVDL Device Manager", slm = " service SVDL Library Manager";
    // Each program that answers contributes one tree per list, even an empty one. For drives.dat
    // that makes four: Device Manager with three roots, Library Manager with none, SVDL Device
    // Manager with one and SVDL Library Manager with none. "Missing Devices" contributes no tree.
    // In libraries.dat the two managers of the other kind are the filled ones.
    EXPECT_EQ(notes(), (std::vector<std::string>{
                           "given 1",
                           "ended",
                           "drives.dat tree",
                           "drives.dat root 1005402 'Scsi Tape' open children 2",
                           std::string("drives.dat   1005110 '") + kTape0 + "' state 2" + dm,
                           std::string("drives.dat   1005110 '") + kTape1 + "' state 2" + dm,
                           "drives.dat root 1005402 'Null Devices' open children 1",
                           "drives.dat   1005100 'Null device' state 2" + dm,
                           "drives.dat root 1005402 'Disk' open children 1",
                           "drives.dat   1005120 '" + disk_ + "' state 2" + dm,
                           "drives.dat tree",
                           "drives.dat tree",
                           "drives.dat root 1005402 'SVDL channel' open children 2",
                           "drives.dat   1005120 '/dev/raw/raw1:1' state 2" + sdm,
                           "drives.dat   1005120 '/dev/raw/raw1:2' state 2" + sdm,
                           "drives.dat tree",
                           "libraries.dat tree",
                           "libraries.dat tree",
                           "libraries.dat root 1005402 'Robotic Libraries' open children 2",
                           std::string("libraries.dat   1005020 '") + kChanger + "' state 0" + lm,
                           "libraries.dat   1005020 '" + library_ + "' state 0" + lm,
                           "libraries.dat tree",
                           "libraries.dat tree",
                           "libraries.dat root 1005402 'SVDL Robotic Libraries' open children 1",
                           "libraries.dat   1005020 '/dev/raw/raw1' state 0" + slm,
                       }))
        << hvtest::TraceTextIn(gHome, "hvdevicescan");
    /* Every device program is asked for libraries, and only then for drives; the program that
     * cannot be started is not waited for. */
    EXPECT_EQ(asked(),
              (std::vector<std::string>{
                  "Ask Device Manager for device list", "Ask Library Manager for device list",
                  "Ask Missing Devices for device list", "Ask SVDL Device Manager for device list",
                  "Ask SVDL Library Manager for device list", "Ask Device Manager for device list",
                  "Ask Library Manager for device list", "Ask Missing Devices for device list",
                  "Ask SVDL Device Manager for device list", "Ask SVDL Library Manager for device list"}));
    for (const char* lock : {"drives.dat.lck", "libraries.dat.lck"}) {
        struct stat st;
        ASSERT_EQ(stat(etc(lock).c_str(), &st), 0) << lock;
        // The mask removes the file type bits that st_mode also carries, leaving the permissions:
        // read and write for the owner, read for the group.
        EXPECT_EQ(st.st_mode & 0777, 0640u) << lock;
    }
}

// SetUp writes no hvdevscan.cfg, so this covers the tool without any auto scan setting: old lists
// must go, because nothing has confirmed them, and no device program may be started.
TEST_F(DeviceScanTool, StartOfDayWithoutAutoScanDeletesBothListsAndEnds) {
    hvtest::WriteFile(etc("drives.dat"), "old");
    hvtest::WriteFile(etc("libraries.dat"), "old");
    ASSERT_EQ(startOfDay(), 0);
    // startOfDay would have added lines for any list still there, so two notes already mean that
    // both were gone when the tool ended.
    EXPECT_EQ(notes(), (std::vector<std::string>{"given 1", "ended"}));
    EXPECT_FALSE(exists(etc("drives.dat")));
    EXPECT_FALSE(exists(etc("libraries.dat")));
    EXPECT_TRUE(asked().empty());
    // The trace line that startOfDay waits for is written while the process is still running, so
    // its disappearance is awaited separately.
    EXPECT_TRUE(hvtest::WaitFor(
        [] { return hvtest::DescendantPids(hvtest::BuiltProgram("hvdevicescan")).empty(); }, 20s));
}

// Builds one GUI request. In the tests below type 2 concerns drives.dat and type 1 libraries.dat,
// while type 3 is answered without trees and without a scan when it isn't forced.
void* request(int32_t type, bool force) {
    DevScanDeviceListRequestO* r = nullptr;
    ObjCreate(&r, DevScanDeviceListRequestO, DEVSCAN_DEVICE_LIST_REQUEST_MAGIC,
              DEVSCAN_DEVICE_LIST_REQUEST_FORMAT, MemGetDefaultPoolId());
    r->lScanType = type;
    r->bForceScan = force ? 1 : 0;
    return r;
}

// Four requests pass through one GUI session: a forced scan, the same question answered from the
// list just written, a type with nothing to report, and a question whose stored list is unusable.
// Counting the questions in the trace shows which of them really scanned.
TEST_F(DeviceScanTool, GuiRequestsAreAnsweredFromTheListUnlessForced) {
    hvtest::WriteFile(etc("libraries.dat"), "kept as it is");
    hvtest::GuiScript script;
    script.service = "Device Scan";
    script.notes = gHome + "/gui";
    script.replies = gHome + "/replies";
    ASSERT_EQ(system(("mkdir -p " + script.replies).c_str()), 0);
    // The last step is held back until the line "libraries checked" appears in the notes. Without
    // that gate its scan could overwrite libraries.dat before the test has seen that the earlier
    // requests left it alone.
    script.steps = {
        hvtest::GuiScriptStep(DEVSCAN_DEVICE_LIST_REQUEST_MSG, [](void*) { return request(2, true); }),
        hvtest::GuiScriptStep(DEVSCAN_DEVICE_LIST_REQUEST_MSG, [](void*) { return request(2, false); }),
        hvtest::GuiScriptStep(DEVSCAN_DEVICE_LIST_REQUEST_MSG, [](void*) { return request(3, false); }),
        /* libraries.dat holds no list: the request is served by a scan after all */
        hvtest::GuiScriptStep(
            DEVSCAN_DEVICE_LIST_REQUEST_MSG, [](void*) { return request(1, false); }, 1, "libraries checked"),
    };
    script.seconds = 120;
    // The script runs in its own process, which leaves the test free to look at files between the
    // steps.
    int gui = hvtest::StartChild([script] { return hvtest::RunGuiScript(script); });
    // Reply 3 is the last one before the gate, so from here the tool has nothing to do until the
    // test lets it go on.
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return !hvtest::LinesStartingWith(script.notes, "reply 3 ").empty(); }, 90s))
        << hvtest::TraceTextIn(gHome, "hvdevicescan");
    /* Only the forced request started the device programs, and it wrote only drives.dat. */
    EXPECT_EQ(asked(), (std::vector<std::string>{
                           "Ask Device Manager for device list", "Ask Library Manager for device list",
                           "Ask Missing Devices for device list", "Ask SVDL Device Manager for device list",
                           "Ask SVDL Library Manager for device list"}));
    EXPECT_EQ(hvtest::ReadFile(etc("libraries.dat")), "kept as it is");
    // Opens the gate for the fourth request.
    hvtest::AppendLine(script.notes, "libraries checked");
    EXPECT_EQ(hvtest::WaitExit(gui, 150s), 0) << hvtest::TraceTextIn(gHome, "hvdevicescan");
    EXPECT_EQ(hvtest::LinesStartingWith(script.notes, "reply "),
              (std::vector<std::string>{"reply 1 3202", "reply 2 3202", "reply 3 3202", "reply 4 3202"}));
    // Five questions from the forced scan and five from the last request make ten; the second and
    // third requests added none.
    EXPECT_EQ(asked().size(), 10u);
    // Reading the saved objects needs a client process with the object library set up, so a second
    // child turns them into notes.
    int status = hvtest::RunDevMgrClient(
        [](hvtest::DevMgrClient&) {
            for (const char* file : {"/replies/reply-1.obj", "/replies/reply-2.obj", "/replies/reply-3.obj",
                                     "/replies/reply-4.obj"})
                for (const std::string& line : listLines(gHome + file))
                    note(std::string(file).substr(9, 7) + " " + line);
            for (const char* file : {"drives.dat", "libraries.dat"})
                for (const std::string& line : listLines(etc(file)))
                    note(std::string(file) + " " + line);
        },
        60s);
    EXPECT_EQ(status, 0);
    std::vector<std::string> lines = notes();
    // Picks the lines of one source and cuts off the prefix and a single blank. The indentation of
    // drive lines survives, so lines from different files can be compared directly.
    auto of = [&](const std::string& prefix) {
        std::vector<std::string> picked;
        for (const std::string& line : lines)
            if (line.rfind(prefix + " ", 0) == 0)
                picked.push_back(line.substr(prefix.size() + 1));
        return picked;
    };
    std::vector<std::string> forced = of("reply-1");
    EXPECT_NE(std::find(forced.begin(), forced.end(),
                        std::string("  1005110 '") + kTape0 + "' state 2 service Device Manager"),
              forced.end())
        << hvtest::ReadFile(gHome + "/notes");
    // The unforced answer and the stored list must both equal what the forced scan returned, line
    // for line.
    EXPECT_EQ(of("reply-2"), forced);
    EXPECT_EQ(of("drives.dat"), forced);
    // A reply that was no list would have left "not a list" here, so no lines means a proper list
    // without trees.
    EXPECT_TRUE(of("reply-3").empty());
    std::vector<std::string> libraries = of("reply-4");
    EXPECT_NE(
        std::find(libraries.begin(), libraries.end(), "root 1005402 'Robotic Libraries' open children 2"),
        libraries.end());
    EXPECT_EQ(of("libraries.dat"), libraries);
    /* The GUI's channel went down: the tool ended. */
    EXPECT_TRUE(hvtest::WaitFor(
        [] { return hvtest::DescendantPids(hvtest::BuiltProgram("hvdevicescan")).empty(); }, 20s));
}

using svdltest::SvdlFormatHelper;

/* Run only as FormatUnderShim's child. */
TEST_F(SvdlFormatHelper, Format) {
    svdltest::FormatFromEnvironment();
}

} // namespace
