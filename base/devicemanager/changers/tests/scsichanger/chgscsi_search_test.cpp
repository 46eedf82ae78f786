// A device search (task type 45) given to hvchgmgr, which runs under the shim of sgsim with one
// medium changer and one tape drive: the answer comes back as DEVMGR_GET_LIST_RETURN_MSG with
// the library under the "Robotic Libraries" root, a progress message names it first, and the
// process ends after its one answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chgmgr.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/sys.h"
#include "core/tree.h"
#include "devmgrclient.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "plugin/plgpath.h"
#include "sgsimrun.h"
#include "shimlibrary.h"

namespace {

using namespace std::chrono_literals;

// Runs a single search as a client of the started machine and writes what comes back as text lines
// to a notes file in the machine's home, which the test then compares as a whole. The client part
// makes no assertions of its own: a missing message or an object of the wrong kind becomes a line
// such as "found none" or "no answer" and fails the comparison. The notes are compared in order,
// so the awaits and the notes must keep their sequence. gHome has to be set before the client
// runs, since each note is written below it.
std::string gHome;

void note(const std::string& line) {
    hvtest::AppendLine(gHome + "/notes", line);
}

// Gives the node's view as number and quoted text, for example 1005402 'Robotic Libraries'. The
// kind is checked before any field is read, so a node with other data yields "?", and a null text
// shows as ''.
std::string nodeText(TreeNodeO* node) {
    auto* data = node != nullptr ? static_cast<GuiTreeDataO*>(node->object) : nullptr;
    if (!ObjCheckType(data, GUI_TREE_DATA_MAGIC))
        return "?";
    return std::to_string(data->view.value) + " '" + (data->view.text != nullptr ? data->view.text : "") +
           "'";
}

TEST(ScsiChangerSearch, LibrariesComeBackUnderTheirRootAndTheProcessEnds) {
    hvtest::Machine machine(shimlibrary::Options());
    ASSERT_TRUE(machine.IpcReady());
    gHome = machine.home.path();
    hvsg::SgSim sim(gHome, shimlibrary::OneDriveLibrary(gHome));
    ASSERT_TRUE(sim.ok()) << sim.error();
    // The simulated devices and the shim must be in place before the machine starts, because the
    // search runs in a process that works under that shim.
    ASSERT_TRUE(shimlibrary::WriteShim(sim, gHome));
    ASSERT_TRUE(machine.Start()) << machine.TraceText();

    int status = hvtest::RunDevMgrClient(
        [](hvtest::DevMgrClient& c) {
            // The kinds must be known to the client before it creates the search object and before
            // it receives an answer holding device and changer objects.
            ChgMgrRegisterKinds();
            DevMgrDeviceSearchO* search = nullptr;
            ObjCreate(&search, DevMgrDeviceSearchO, DEVMGR_DEVICE_SEARCH_MAGIC, DEVMGR_DEVICE_SEARCH_FORMAT,
                      MemGetDefaultPoolId());
            search->lSearchType = 1;
            ProcAddressO* service = nullptr;
            ProcCreateAddress(&service, SysLocalMachineName(), "Library Manager", 45);
            note("given " + std::to_string(ProcGiveServiceATask(service, nullptr, nullptr, 0, search, 3)));
            ObjRelease(&service);
            ObjRelease(&search);
            // Awaited before the list, as the progress message comes first. A timeout or a body
            // without a string is noted as "none", and the client still goes on to wait for the
            // answer.
            MsgMessageO* found = c.Await(DEVMGR_FOUND_DEVICE_MSG, 60s);
            note("found " + std::string(found != nullptr && ObjGetString(found->body) != nullptr
                                            ? ObjGetString(found->body)
                                            : "none"));
            ObjRelease(&found);
            MsgMessageO* answer = c.Await(DEVMGR_GET_LIST_RETURN_MSG, 60s);
            // The cast alone proves nothing; ObjCheckType on the next line decides whether the
            // fields may be read.
            auto* got = answer != nullptr ? static_cast<DevMgrDeviceSearchO*>(answer->body) : nullptr;
            if (ObjCheckType(got, DEVMGR_DEVICE_SEARCH_MAGIC) && got->oResult != nullptr) {
                TreeNodeO* root = TreeFirstNode(static_cast<TreeO*>(got->oResult));
                note("root " + nodeText(root) + " children " + std::to_string(TreeNodeChildCount(root)));
                TreeNodeO* library = root != nullptr ? root->firstChild : nullptr;
                if (library != nullptr) {
                    auto* data = static_cast<GuiTreeDataO*>(library->object);
                    auto* device = static_cast<DevMgrDevFdO*>(data->object2);
                    // Stays null unless both the device and the changer data inside it are of the
                    // expected kind, so the line below reads device fields only after both checks
                    // and otherwise notes " no device".
                    auto* chg = ObjCheckType(device, DEVMGR_DEVFD_MAGIC) &&
                                        ObjCheckType(device->oDeviceFd, CHG_FD_MAGIC)
                                    ? static_cast<ChgFdO*>(device->oDeviceFd)
                                    : nullptr;
                    note("library " + nodeText(library) +
                         (chg != nullptr
                              ? " type " + std::to_string(device->lType) + " " + device->pszService +
                                    " drives " + std::to_string(chg->lDrives) + " slots " +
                                    std::to_string(chg->lSlots) + " ports " + std::to_string(chg->lPorts)
                              : " no device"));
                }
            } else {
                note("no answer");
            }
            // Released last because the tree, its nodes and the device are all reached through the
            // answer's body.
            ObjRelease(&answer);
        },
        120s);
    // Checked apart from the notes, so a client that fails after writing all its lines is still
    // reported.
    EXPECT_EQ(status, 0);
    // The same name is expected in the progress message and in the library node; it joins the
    // serial LIB00001 with the vendor and product in brackets.
    const std::string name = "SL_LIB00001 (HVSIM SIMCHANGER)"; /* found by its serial number */
    EXPECT_EQ(hvtest::LinesStartingWith(gHome + "/notes", ""),
              (std::vector<std::string>{
                  "given 1", "found " + name, "root 1005402 'Robotic Libraries' children 1",
                  "library 1005020 '" + name + "' type 5 Library Manager drives 1 slots 4 ports 1"}))
        << hvtest::TraceTextIn(gHome, "hvchgmgr");
    /* The search was the process's one job. */
    EXPECT_TRUE(hvtest::WaitFor(
        [] { return hvtest::DescendantPids(hvtest::BuiltProgram("hvchgmgr")).empty(); }, 20s));
}

} // namespace
