// The ignored devices through the running media manager of the media lab: a process of the
// machine ignores a drive (6280, answered 6281) and python3 reads the stanza back from
// ignoreddevices.cfg; a scanned tree sent for filtering (6274, answered 6275) comes back
// without the lab's configured library (machine named in other case), with its drives, and
// without the ignored drive, keeping the rest.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "medialab.h"
#include "medignored.h"
#include "messages/msgdevmgr.h"
#include "messages/msgmed.h"
#include "plugin/plgpath.h"

namespace {

using namespace std::chrono_literals;

// Wraps one scanned entry the way the GUI tree holds it. The device pointer is stored as passed,
// with no reference added here; the host entry passes null because it stands for the machine and
// not a device.
GuiTreeDataO* node(const char* name, DevMgrDevFdO* device) {
    GuiTreeDataO* d = nullptr;
    ObjCreate(&d, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId());
    d->view.text = medtest::dup(name);
    d->server = medtest::dup("testhost");
    d->object2 = device;
    return d;
}

/* the scan of the lab machine: its library (by the library directory) with two drives, and
 * two stand-alone drives */
TreeO* scan(const std::string& library) {
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    GuiTreeDataO* host = node("testhost", nullptr);
    TreeNodeO* root = TreePushRootItem(reinterpret_cast<void**>(&host), tree);
    // The machine is spelled in capitals here while the drives and node() say "testhost", so the
    // library is dropped from the scan only if the filter ignores case in machine names.
    DevMgrDevFdO* lib = medtest::DevFd("LIB", "TESTHOST", "Changer Manager", 5);
    ChgFdO* chg = nullptr;
    ObjCreate(&chg, ChgFdO, CHG_FD_MAGIC, CHG_FD_FORMAT, MemGetDefaultPoolId());
    // This path is the lab's own library directory, which ties the scanned changer to the one
    // already configured.
    chg->pszPath = medtest::dup(library.c_str());
    lib->oDeviceFd = chg;
    GuiTreeDataO* libNode = node("LIB", lib);
    TreeNodeO* l = TreePushItem(reinterpret_cast<void**>(&libNode), root, TREE_LAST_CHILD);
    // These two hang below the library node, so they have to disappear together with it.
    for (const char* d : {"/dev/nst1", "/dev/nst2"}) {
        GuiTreeDataO* n = node(d, medtest::DriveDevFd("testhost", d));
        TreePushItem(reinterpret_cast<void**>(&n), l, TREE_LAST_CHILD);
    }
    // Both are children of the host. /dev/nst5 is the drive ignored beforehand, and /dev/nst6 is
    // the control that must survive the filter.
    for (const char* d : {"/dev/nst5", "/dev/nst6"}) {
        GuiTreeDataO* n = node(d, medtest::DriveDevFd("testhost", d));
        TreePushItem(reinterpret_cast<void**>(&n), root, TREE_LAST_CHILD);
    }
    return tree;
}

/* asked - in a process of the machine: ignore /dev/nst5, then filter the scan; the notes
 * "ignore SUCCESS" and "kept NAME" per node of the filtered tree, or "no answer" */
int asked(const std::string& notes, const std::string& library) {
    // A failed start gives exit status 90, which the parent's check for 0 reports. Later failures
    // still exit with 0 and show only in the notes, so the parent has to compare those too.
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Device configuration", PROC_TAG_END))
        return 90;
    hv::ScopedObject<MsgAddressO> medmgr(hvtest::LocalProcess(4));
    MedMgrIgnoreDeviceRequestO* r = nullptr;
    ObjCreate(&r, MedMgrIgnoreDeviceRequestO, MEDMGR_IGNORE_DEVICE_REQUEST_MAGIC,
              MEDMGR_IGNORE_DEVICE_REQUEST_FORMAT, MemGetDefaultPoolId());
    r->machine = medtest::dup("testhost");
    r->device = medtest::dup("/dev/nst5");
    r->type = 1005111;
    r->serials = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    ObjStringO* serial = ObjStringNew("SN5");
    ListPushLastItemInternal(r->serials, reinterpret_cast<void**>(&serial));
    MsgSendObject(medmgr.p, MMGR_IGNORE_DEVICE_REQUEST_MSG, r);
    ObjRelease(&r);
    // The filter request waits for this reply; sent earlier, it could be handled before the drive
    // is ignored, and /dev/nst5 might be kept. The two waits of 30s add up to 60s, inside the 90s
    // the parent allows.
    hv::ScopedObject<MsgMessageO> done(hvtest::AwaitMessage(MMGR_IGNORE_DEVICE_REPLY_MSG, 30s));
    if (done.p == nullptr || !ObjCheckType(done.p->body, MEDMGR_IGNORE_DEVICE_REPLY_MAGIC)) {
        hvtest::AppendLine(notes, "no answer");
        ProcCleanup(0);
        return 0;
    }
    hvtest::AppendLine(
        notes, "ignore " + std::to_string(static_cast<MedMgrIgnoreDeviceReplyO*>(done.p->body)->success));
    MedMgrFilterDeviceListRequestO* f = nullptr;
    ObjCreate(&f, MedMgrFilterDeviceListRequestO, MEDMGR_FILTER_DEVICE_LIST_REQUEST_MAGIC,
              MEDMGR_FILTER_DEVICE_LIST_REQUEST_FORMAT, MemGetDefaultPoolId());
    f->devices = ListNewFromPool(0, MemGetDefaultPoolId());
    TreeO* tree = scan(library);
    ListPushLastItemInternal(f->devices, reinterpret_cast<void**>(&tree));
    MsgSendObject(medmgr.p, MMGR_FILTER_DEVICE_LIST_REQUEST_MSG, f);
    ObjRelease(&f);
    hv::ScopedObject<MsgMessageO> filtered(hvtest::AwaitMessage(MMGR_FILTER_DEVICE_LIST_REPLY_MSG, 30s));
    // The body is cast only after its magic is checked. The reply points into the message that
    // "filtered" holds, so it must not be used beyond that object's life.
    auto* reply =
        filtered.p != nullptr && ObjCheckType(filtered.p->body, MEDMGR_FILTER_DEVICE_LIST_REPLY_MAGIC)
            ? static_cast<MedMgrFilterDeviceListReplyO*>(filtered.p->body)
            : nullptr;
    if (reply == nullptr || !reply->success || reply->devices == nullptr) {
        hvtest::AppendLine(notes, "no filter answer");
    } else {
        // Notes a node before its children and then its next sibling, so the order of the lines is
        // fixed. Unfiltered, the scan would give testhost, LIB, /dev/nst1, /dev/nst2, /dev/nst5,
        // /dev/nst6.
        std::function<void(TreeNodeO*)> walk = [&](TreeNodeO* n) {
            for (; n != nullptr; n = n->next) {
                hvtest::AppendLine(notes, "kept " + std::string(hv::orNull(
                                                        static_cast<GuiTreeDataO*>(n->object)->view.text)));
                walk(n->firstChild);
            }
        };
        for (ListNodeO* t = reply->devices->first; t != nullptr; t = t->next)
            walk(static_cast<TreeO*>(t->item)->first);
    }
    ProcCleanup(0);
    return 0;
}

TEST(MediaLabIgnoredDevices, AnIgnoredDriveAndTheConfiguredLibraryLeaveTheScan) {
    medialab::Lab lab(medialab::Standard());
    ASSERT_TRUE(lab.Start()) << lab.machine->TraceText() << lab.Trace();
    const std::string notes = lab.notes, library = lab.Library();
    // The child reports through the notes file, since only its exit status comes back directly.
    int pid = hvtest::StartChild([notes, library] { return asked(notes, library); });
    ASSERT_EQ(hvtest::WaitExit(pid, 90s), 0);
    EXPECT_EQ(hvtest::LinesStartingWith(notes, "ignore "), std::vector<std::string>{"ignore 1"})
        << hvtest::ReadFile(notes);
    // The whole list is compared, so a missing answer, which leaves no "kept" line, fails as
    // surely as an extra node.
    EXPECT_EQ(hvtest::LinesStartingWith(notes, "kept "),
              (std::vector<std::string>{"kept testhost", "kept /dev/nst6"}))
        << hvtest::ReadFile(notes);

    // Drops blank lines, turns "Type = 1005111" into "Type=1005111" and joins everything with
    // spaces. The entire file is thus compared as one line, and an extra stanza or a changed key
    // order fails the test.
    const std::string script = "import sys\n"
                               "text=open(sys.argv[1]).read().split('\\n')\n"
                               "print(' '.join(l.replace(' = ','=') for l in text if l))\n";
    hvtest::RunResult r =
        hvtest::RunProgram("/usr/bin/python3", {"-c", script, lab.home + "/config/ignoreddevices.cfg"});
    EXPECT_EQ(r.out, "[testhost:/dev/nst5] Ignore=true Type=1005111 Serial Numbers=SN5\n");
}

} // namespace
