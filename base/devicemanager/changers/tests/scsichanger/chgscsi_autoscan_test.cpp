// A device search (task type 45) with auto scan, given to hvchgmgr under the shim of sgsim
// with one medium changer and one tape drive, and a library template in the home's devices/
// that matches the changer's vendor and product and asks for the drives' serial numbers
// ("Request Serial Numbers" 6,0: the identifiers in the drive descriptors). The library found
// carries [Device:Auto Scan Template] naming the template as its first stanza, then the
// scan's own stanzas, and [Library:Drive Serial Numbers] with the drive's serial last; a
// search without auto scan, or one whose template matches nothing, adds neither.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chgmgr.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/stnz.h"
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

std::string gHome;

void note(const std::string& line) {
    hvtest::AppendLine(gHome + "/notes", line);
}

/* "[category:title] v1,v2" for each stanza of the list with a "Value" key */
void noteStanzas(ListO* options) {
    for (ListNodeO* n = options != nullptr ? options->first : nullptr; n != nullptr; n = n->next) {
        StnzT* s =
            ObjCheckType(n->item, OBJ_STANZA_MAGIC) ? static_cast<ObjStanzaO*>(n->item)->stanza : nullptr;
        if (s == nullptr)
            continue;
        std::string line =
            std::string("stanza [") + (s->category != nullptr ? s->category : "") + ":" + s->title + "]";
        for (int32_t k = 0; k < s->keyCount; ++k)
            if (s->keys[k] != nullptr && std::string(s->keys[k]->keyword) == "Value")
                for (int32_t v = 0; v < s->keys[k]->valueCount; ++v)
                    line += std::string(v == 0 ? " " : ",") +
                            (s->keys[k]->values[v] != nullptr ? s->keys[k]->values[v] : "");
        note(line);
    }
}

/* One search, auto scan as given: notes the stanzas of the library it finds. */
void search(hvtest::DevMgrClient& c, bool autoScan) {
    ChgMgrRegisterKinds();
    DevMgrDeviceSearchO* s = nullptr;
    ObjCreate(&s, DevMgrDeviceSearchO, DEVMGR_DEVICE_SEARCH_MAGIC, DEVMGR_DEVICE_SEARCH_FORMAT,
              MemGetDefaultPoolId());
    s->lSearchType = 1;
    DevMgrAutoScanO* flag = nullptr;
    ObjCreate(&flag, DevMgrAutoScanO, DEVMGR_AUTO_SCAN_MAGIC, DEVMGR_AUTO_SCAN_FORMAT, MemGetDefaultPoolId());
    flag->bAutoScan = autoScan ? 1 : 0;
    s->oExtensions = ListNewFromPool(0, MemGetDefaultPoolId());
    ListPushLastItemInternal(s->oExtensions, reinterpret_cast<void**>(&flag));
    ProcAddressO* service = nullptr;
    ProcCreateAddress(&service, SysLocalMachineName(), "Library Manager", 45);
    int32_t given = ProcGiveServiceATask(service, nullptr, nullptr, 0, s, 3);
    ObjRelease(&service);
    ObjRelease(&s);
    MsgMessageO* answer = given == 1 ? c.Await(DEVMGR_GET_LIST_RETURN_MSG, 60s) : nullptr;
    auto* got = answer != nullptr ? static_cast<DevMgrDeviceSearchO*>(answer->body) : nullptr;
    TreeNodeO* root = ObjCheckType(got, DEVMGR_DEVICE_SEARCH_MAGIC) && got->oResult != nullptr
                          ? TreeFirstNode(static_cast<TreeO*>(got->oResult))
                          : nullptr;
    TreeNodeO* library = root != nullptr ? root->firstChild : nullptr;
    auto* data = library != nullptr ? static_cast<GuiTreeDataO*>(library->object) : nullptr;
    auto* device = data != nullptr && ObjCheckType(data->object2, DEVMGR_DEVFD_MAGIC)
                       ? static_cast<DevMgrDevFdO*>(data->object2)
                       : nullptr;
    note(device != nullptr ? "library " + std::string(device->pszName) : "no library");
    if (device != nullptr)
        noteStanzas(device->oOptions);
    ObjRelease(&answer);
}

struct Case {
    const char* what;
    bool autoScan;
    const char* product; /* of the template */
    bool matched;        /* the template's stanzas are expected */
};

TEST(ScsiChangerAutoScan, ATemplateMatchNamesTheTemplateFirstAndAddsTheDriveSerials) {
    const std::vector<Case> cases = {
        {"auto scan with a matching template", true, "SIMCHANGER", true},
        {"without auto scan", false, "SIMCHANGER", false},
        {"auto scan without a matching template", true, "OTHERLIB", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hvtest::Machine machine(shimlibrary::Options());
        ASSERT_TRUE(machine.IpcReady());
        gHome = machine.home.path();
        machine.home.write("devices/lib.tpl",
                           std::string("[Device]\nType=SCSI Library\nVendor=HVSIM\nProduct=") + c.product +
                               "\n\n[Drive Serial Numbers:Offset]\nValue=52\n\n"
                               "[Drive Serial Numbers:Length]\nValue=8\n\n"
                               "[Drive Serial Numbers:Request Serial Numbers]\nValue=6,0\n\n");
        hvsg::SgSim sim(gHome, shimlibrary::OneDriveLibrary(gHome));
        ASSERT_TRUE(sim.ok()) << sim.error();
        ASSERT_TRUE(shimlibrary::WriteShim(sim, gHome));
        ASSERT_TRUE(machine.Start()) << machine.TraceText();
        bool autoScan = c.autoScan;
        EXPECT_EQ(hvtest::RunDevMgrClient(
                      [autoScan](hvtest::DevMgrClient& client) { search(client, autoScan); }, 120s),
                  0);
        /* the stanzas of the scan itself, with the template's in front and the serials last */
        std::vector<std::string> expected = {"library SL_LIB00001 (HVSIM SIMCHANGER)"};
        if (c.matched)
            expected.push_back("stanza [Device:Auto Scan Template] devices,lib.tpl");
        expected.push_back("stanza [Device:Identification]");
        expected.push_back("stanza [Device:Serial Number] LIB00001");
        if (c.matched)
            expected.push_back("stanza [Library:Drive Serial Numbers] DRV00001");
        EXPECT_EQ(hvtest::LinesStartingWith(gHome + "/notes", ""), expected)
            << hvtest::TraceTextIn(gHome, "hvchgmgr");
        EXPECT_TRUE(machine.Shutdown());
    }
}

} // namespace
