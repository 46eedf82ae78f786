/*
 * The ignored devices: scanned trees filtered against the device tree and ignoreddevices.cfg
 * (a configured drive by machine in any case and device name exactly, an ignored library with
 * its drives, a drive whose serial number an ignored stanza lists), ignore and discard as
 * python3 reads the file back, the list, and the requests refused: another machine's, a name
 * that would write a stanza of its own, a discard with no file.
 */
#include <functional>

#include "medignored.h"
#include "messages/msgdevmgr.h"
#include "messages/msgmed.h"
#include "plugin/plgpath.h"
#include "../../../tests/restorefixture.h"

namespace medtest {
namespace {

// Each helper builds a request object, wraps it with from(), passes it to a handler through
// handle() and reduces the reply to a bool or a list of strings. The tests then check the effect
// in one of two ways: readBack() parses the file outside the C++ code, and filter() shows what a
// scan would still list. The device tree and the file live on between the calls of one test, so
// later steps see what earlier ones left.
class IgnoredTest : public RestoreTest {
public:
    /* A drive of the device tree: the machine and device path of its record. */
    void configuredDrive(const char* machine, const char* path) {
        // The fixture's own reference to the record is given up right after the drive is added.
        // Each call asks for library "L" and its bay 1, as the filter cases need no more than one
        // drive in the tree.
        DevMgrDevFdO* d = DriveDevFd(machine, path);
        MedDevTreeAddDrive(bay(library("L"), 1), d, 0);
        ObjRelease(&d);
    }

    std::string file() const { return home_.file("config/ignoreddevices.cfg"); }

    /* python3's reading of the file: "category:title key=value ..." per stanza in file order, its keys
     * sorted */
    std::string readBack() const {
        // A title line starts a new entry and each later line with "=" joins the last one, so a
        // key before the first title makes the script fail. Keys are sorted because their order
        // within a stanza does not matter to the tests, while the order of the stanzas is kept and
        // is checked.
        const std::string script = "import re,sys\n"
                                   "out=[]\n"
                                   "for line in open(sys.argv[1]):\n"
                                   "    line=line.rstrip('\\n')\n"
                                   "    m=re.match(r'^\\[(.*)\\]$',line)\n"
                                   "    if m: out.append([m.group(1)]); continue\n"
                                   "    if '=' in line: out[-1].append(line.replace(' = ','=').strip())\n"
                                   "print('|'.join(' '.join([s[0]]+sorted(s[1:])) for s in out))\n";
        // Any failure of the script, such as open() on a missing file, gives a nonzero status and
        // reads as "no file".
        hvtest::RunResult r = hvtest::RunProgram("/usr/bin/python3", {"-c", script, file()});
        // The newline that print adds is cut off. For an empty file the output is a lone newline:
        // find_last_not_of gives npos, npos + 1 wraps to 0, and the result is "", which differs
        // from "no file".
        return r.status == 0 ? r.out.substr(0, r.out.find_last_not_of('\n') + 1) : "no file";
    }

    void writeFile(const std::string& text) { home_.write("config/ignoreddevices.cfg", text); }

    // Takes over the caller's reference to the body: it is released here once the message is made,
    // so a request must be filled in completely before it is passed in.
    static MsgMessageO* from(const char* machine, int32_t type, void* body) {
        MsgMessageO* m = nullptr;
        MsgCreate(&m, MsgLocalAddress(), type, body);
        ObjRelease(&body);
        // The source set by MsgCreate is released before the pointer is overwritten, otherwise
        // that address would leak. The machine put in its place is what the tests vary to pose as
        // another sender.
        ObjRelease(&m->source);
        MsgCreateAddress(&m->source, machine, 77);
        return m;
    }

    /* the request handled; the reply's body (one reference) and type */
    void* handle(void (*handler)(MsgMessageO*), MsgMessageO* m, int32_t* type = nullptr) {
        // Clearing first makes Answers()[0] the answer to this request and not one left by an
        // earlier call in the same test.
        ClearAnswers();
        handler(m);
        ObjRelease(&m);
        // A refused request must be answered too, so exactly one answer is expected in every case.
        // The check is an EXPECT because ASSERT needs a function returning void; the test for
        // empty below keeps the index valid.
        EXPECT_EQ(Answers().size(), 1u);
        if (Answers().empty())
            return nullptr;
        if (type != nullptr)
            *type = Answers()[0].type;
        void* body = Answers()[0].body;
        // The recorded answers are cleared by the next call, so the caller gets a reference of its
        // own and has to release it.
        ObjIncRefCount(body);
        return body;
    }

    // The defaults describe an accepted request: sender "medhost" and no serial numbers. Tests of
    // refusals override the sender alone, so that nothing else can explain the result.
    bool ignore(const char* machine, const char* device, int32_t type, std::vector<std::string> serials = {},
                const char* sender = "medhost") {
        MedMgrIgnoreDeviceRequestO* r = nullptr;
        ObjCreate(&r, MedMgrIgnoreDeviceRequestO, MEDMGR_IGNORE_DEVICE_REQUEST_MAGIC,
                  MEDMGR_IGNORE_DEVICE_REQUEST_FORMAT, MemGetDefaultPoolId());
        r->machine = dup(machine);
        r->device = dup(device);
        r->type = type;
        // With no serials the field is left as ObjCreate made it instead of getting an empty list.
        // The rewrite test relies on this when a second ignore must keep the serials stored by the
        // first.
        if (!serials.empty())
            r->serials = Strings(serials);
        int32_t type6281 = 0;
        auto* reply = static_cast<MedMgrIgnoreDeviceReplyO*>(
            handle(MedMgrIgnoreDevice, from(sender, MMGR_IGNORE_DEVICE_REQUEST_MSG, r), &type6281));
        EXPECT_EQ(type6281, MMGR_IGNORE_DEVICE_REPLY_MSG);
        // The flag is copied out before the reply is released; a missing reply counts as a
        // failure.
        bool ok = reply != nullptr && reply->success;
        ObjRelease(&reply);
        return ok;
    }

    // Serves both forms of the request: a machine with a type, or a null machine with a list of
    // "machine:device" names that each carry their own type.
    bool discard(const char* machine, int32_t type, std::vector<std::pair<std::string, int32_t>> devices = {},
                 const char* sender = "medhost") {
        MedMgrDiscardIgnoredDevicesRequestO* r = nullptr;
        ObjCreate(&r, MedMgrDiscardIgnoredDevicesRequestO, MEDMGR_DISCARD_IGNORED_DEVICES_REQUEST_MAGIC,
                  MEDMGR_DISCARD_IGNORED_DEVICES_REQUEST_FORMAT, MemGetDefaultPoolId());
        r->machine = machine != nullptr ? dup(machine) : nullptr;
        r->type = type;
        if (!devices.empty()) {
            r->devices = ListNewFromPool(0, MemGetDefaultPoolId());
            for (auto& [name, t] : devices) {
                // The name is split at its first colon, so "otherhost:/dev/nst0" gives machine
                // "otherhost" and device "/dev/nst0". Without a colon, both parts would be the
                // whole name, as npos + 1 wraps to 0.
                GuiTreeDataO* d = data(name.substr(0, name.find(':')).c_str(),
                                       name.substr(name.find(':') + 1).c_str(), nullptr);
                // The type of a listed device travels in the node's view value, apart from the
                // type of the request as a whole.
                d->view.value = t;
                ListPushLastItemInternal(r->devices, reinterpret_cast<void**>(&d));
            }
        }
        int32_t replyType = 0;
        auto* reply = static_cast<MedMgrIgnoreDeviceReplyO*>(
            handle(MedMgrDiscardIgnoredDevices, from(sender, MMGR_DISCARD_IGNORED_DEVICES_REQUEST_MSG, r),
                   &replyType));
        EXPECT_EQ(replyType, MMGR_IGNORE_DEVICE_REPLY_MSG) << "the ignore reply's number";
        bool ok = reply != nullptr && reply->success;
        ObjRelease(&reply);
        return ok;
    }

    /* A scanned node: the machine and name shown, and the device record (taken) or none. */
    static GuiTreeDataO* data(const char* machine, const char* name, DevMgrDevFdO* device) {
        GuiTreeDataO* d = nullptr;
        ObjCreate(&d, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId());
        d->view.text = dup(name);
        d->server = dup(machine);
        // The pointer is stored without adding a reference, so the caller must not release the
        // record afterwards.
        d->object2 = device;
        return d;
    }

    static DevMgrDevFdO* scannedDrive(const char* machine, const char* path, const char* serial = nullptr) {
        // A null serial leaves the record without options at all, which is how a drive that
        // reports no serial number is represented.
        ListO* options = serial != nullptr ? Options({{"Device", "Serial Number", serial}}) : nullptr;
        return DriveDevFd(machine, path, 1, options);
    }

    // Builds the record behind a library node. The changer object's one reference goes into the
    // record, so releasing the record is the caller's only duty.
    static DevMgrDevFdO* scannedChanger(const char* machine, const char* path) {
        DevMgrDevFdO* d = DevFd(path, machine, "Changer Manager", 5);
        ChgFdO* chg = nullptr;
        ObjCreate(&chg, ChgFdO, CHG_FD_MAGIC, CHG_FD_FORMAT, MemGetDefaultPoolId());
        chg->pszPath = dup(path);
        d->oDeviceFd = chg;
        return d;
    }

    /* names - the texts of the scanned trees' nodes, in pre-order, "  " per level */
    static std::vector<std::string> names(ListO* trees) {
        std::vector<std::string> out;
        // Siblings are handled by the loop and children by recursion, so only the depth of the
        // tree uses stack. The lambda is held in a std::function because it has to call itself by
        // name.
        std::function<void(TreeNodeO*, std::string)> walk = [&](TreeNodeO* n, std::string indent) {
            for (; n != nullptr; n = n->next) {
                // The object's type is checked before the cast, since filter() puts a plain string
                // object among the nodes; such a node shows its own string.
                out.push_back(indent + hv::orNull(ObjCheckType(n->object, GUI_TREE_DATA_MAGIC)
                                                      ? static_cast<GuiTreeDataO*>(n->object)->view.text
                                                      : ObjGetString(n->object)));
                walk(n->firstChild, indent + "  ");
            }
        };
        for (ListNodeO* t = trees->first; t != nullptr; t = t->next)
            walk(static_cast<TreeO*>(t->item)->first, "");
        return out;
    }

    /* filter - the scan of a machine "scanhost" as the device search shows it, filtered */
    std::vector<std::string> filter() {
        // The scan has one root, "scanhost", with library LIB0 holding nst1 and nst2, four drives
        // beside the library, and one string node. This order of insertion is the order the
        // expected lists use.
        TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
        GuiTreeDataO* host = data("scanhost", "scanhost", nullptr);
        TreeNodeO* root = TreePushRootItem(reinterpret_cast<void**>(&host), tree);
        GuiTreeDataO* lib = data("scanhost", "LIB0", scannedChanger("scanhost", "/dev/sg5"));
        TreeNodeO* libNode = TreePushItem(reinterpret_cast<void**>(&lib), root, TREE_LAST_CHILD);
        // d[8] is the digit of the path: '1' in "/dev/nst1" selects LIBSER1, and the other path
        // gets LIBSER2.
        for (const char* d : {"/dev/nst1", "/dev/nst2"}) {
            GuiTreeDataO* n =
                data("scanhost", d, scannedDrive("scanhost", d, d[8] == '1' ? "LIBSER1" : "LIBSER2"));
            TreePushItem(reinterpret_cast<void**>(&n), libNode, TREE_LAST_CHILD);
        }
        struct Alone {
            const char* path;
            const char* serial;
        };
        // The serials are chosen for the matching rules: "ser8" differs from a listed SER8 only in
        // case, and nst9 has none, so no serial rule can touch it.
        for (Alone a : {Alone{"/dev/nst0", "SER0"}, Alone{"/dev/nst7", "SER7"}, Alone{"/dev/nst8", "ser8"},
                        Alone{"/dev/nst9", nullptr}}) {
            GuiTreeDataO* n = data("scanhost", a.path, scannedDrive("scanhost", a.path, a.serial));
            TreePushItem(reinterpret_cast<void**>(&n), root, TREE_LAST_CHILD);
        }
        // An object of another type than GuiTreeDataO shows that the filter copes with nodes it
        // cannot read as devices and leaves them in place.
        ObjStringO* odd = ObjStringNew("not a node");
        TreePushItem(reinterpret_cast<void**>(&odd), root, TREE_LAST_CHILD);
        MedMgrFilterDeviceListRequestO* r = nullptr;
        ObjCreate(&r, MedMgrFilterDeviceListRequestO, MEDMGR_FILTER_DEVICE_LIST_REQUEST_MAGIC,
                  MEDMGR_FILTER_DEVICE_LIST_REQUEST_FORMAT, MemGetDefaultPoolId());
        r->devices = ListNewFromPool(0, MemGetDefaultPoolId());
        ListPushLastItemInternal(r->devices, reinterpret_cast<void**>(&tree));
        int32_t type = 0;
        auto* reply = static_cast<MedMgrFilterDeviceListReplyO*>(
            handle(MedMgrFilterDeviceList, from("medhost", MMGR_FILTER_DEVICE_LIST_REQUEST_MSG, r), &type));
        EXPECT_EQ(type, MMGR_FILTER_DEVICE_LIST_REPLY_MSG);
        // Stays empty when the reply is missing or reports failure. No expected list is empty, so
        // a failed request cannot pass for a filtered one.
        std::vector<std::string> out;
        if (reply != nullptr && reply->success)
            out = names(reply->devices);
        // The names are copies in std::string, so they outlive the reply and its trees.
        ObjRelease(&reply);
        return out;
    }
};

TEST_F(IgnoredTest, TheFilterDropsConfiguredAndIgnoredDevicesWithTheirBranches) {
    struct Case {
        const char* name;
        std::function<void(IgnoredTest*)> setUp;
        std::vector<std::string> kept;
    };
    const std::vector<std::string> all{"scanhost",      "  LIB0",      "    /dev/nst1",
                                       "    /dev/nst2", "  /dev/nst0", "  /dev/nst7",
                                       "  /dev/nst8",   "  /dev/nst9", "  not a node"};
    // Compares whole lines including the indent, so a name to drop must be written with its
    // blanks: "  /dev/nst0" for a drive under the host, "    /dev/nst1" for one under the library.
    // The remaining lines keep their order.
    auto without = [&](std::vector<std::string> gone) {
        std::vector<std::string> out;
        for (const std::string& n : all)
            if (std::find(gone.begin(), gone.end(), n) == gone.end())
                out.push_back(n);
        return out;
    };
    // The string node of the tree has no GUI_TREE_DATA: kept, and read as such.
    const Case cases[] = {
        {"no file, nothing configured", [](IgnoredTest*) {}, all},
        {"a configured drive, machine in other case",
         [](IgnoredTest* t) { t->configuredDrive("SCANHOST", "/dev/nst0"); }, without({"  /dev/nst0"})},
        {"a configured drive of another machine",
         [](IgnoredTest* t) { t->configuredDrive("otherhost", "/dev/nst0"); }, all},
        {"a configured drive named in other case",
         [](IgnoredTest* t) { t->configuredDrive("scanhost", "/DEV/NST0"); }, all},
        {"an ignored library goes with its drives",
         [](IgnoredTest* t) { t->writeFile("[SCANHOST:lib0]\nIgnore = TRUE\n"); },
         without({"  LIB0", "    /dev/nst1", "    /dev/nst2"})},
        {"a library whose Ignore is false stays",
         [](IgnoredTest* t) { t->writeFile("[scanhost:LIB0]\nIgnore = false\n"); }, all},
        {"serials under an ignored stanza go, exactly",
         [](IgnoredTest* t) {
             // Three rules in one file: SER7 drops nst7 although the stanza names another machine,
             // SER8 does not match nst8's "ser8", and SER0 has no effect because its stanza has
             // Ignore set to false.
             t->writeFile("[otherhost:OLD]\nIgnore = true\nSerial Numbers = SER7,SER8\n"
                          "[scanhost:GONE]\nIgnore = false\nSerial Numbers = SER0\n");
         },
         without({"  /dev/nst7"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tree and the file are both reset before each case, or a drive configured by one case
        // would also be dropped in the next. Removing a file that does not exist is no error, so
        // the first pass needs no special treatment.
        MedDevTreeRelease();
        std::filesystem::remove(file());
        c.setUp(this);
        EXPECT_EQ(filter(), c.kept);
    }
}

// The steps build on one another: each expected text includes the stanzas left by all the calls
// before it, so reordering the calls changes the results.
TEST_F(IgnoredTest, IgnoreAndDiscardRewriteTheFileAsPythonReadsIt) {
    // With no file, a discard has nothing to rewrite.
    EXPECT_FALSE(discard("scanhost", 0));
    // The refused discard must not leave a new, empty file behind, which would read back as ""
    // instead.
    EXPECT_EQ(readBack(), "no file");

    EXPECT_TRUE(ignore("scanhost", "LIB0", 1005020, {"LIBSER1", "LIBSER2"}));
    // Differs from the first call in case and has no serials. It must find the existing stanza,
    // whose title keeps its first spelling and whose serials stay.
    EXPECT_TRUE(ignore("SCANHOST", "lib0", 1005020));
    EXPECT_TRUE(ignore("scanhost", "/dev/nst0", 1005111));
    // The same device path on another machine gets a stanza of its own, as the title joins machine
    // and device.
    EXPECT_TRUE(ignore("otherhost", "/dev/nst0", 1005111));
    EXPECT_EQ(readBack(), "scanhost:LIB0 Ignore=true Serial Numbers=LIBSER1,LIBSER2 Type=1005020|"
                          "scanhost:/dev/nst0 Ignore=true Type=1005111|"
                          "otherhost:/dev/nst0 Ignore=true Type=1005111")
        << "ignoring twice leaves one stanza; no serials keeps the earlier ones";

    // Discard by machine and type: that machine's stanzas of the type only.
    EXPECT_TRUE(discard("scanhost", 1005111));
    // A discard keeps the stanza and only turns Ignore to false; serials and type stay. LIB0 is
    // untouched because its type, 1005020, is not the 1005111 asked for.
    EXPECT_EQ(readBack(), "scanhost:LIB0 Ignore=true Serial Numbers=LIBSER1,LIBSER2 Type=1005020|"
                          "scanhost:/dev/nst0 Ignore=false Type=1005111|"
                          "otherhost:/dev/nst0 Ignore=true Type=1005111");
    // By machine with type 0: every stanza of the machine; the other machine's unchanged.
    EXPECT_TRUE(discard("ScanHost", 0));
    // LIB0 now changes as well, while nst0, already false from the step before, stays as it was.
    EXPECT_EQ(readBack(), "scanhost:LIB0 Ignore=false Serial Numbers=LIBSER1,LIBSER2 Type=1005020|"
                          "scanhost:/dev/nst0 Ignore=false Type=1005111|"
                          "otherhost:/dev/nst0 Ignore=true Type=1005111");
    // By list: a matching name of another type changes nothing, type 0 or the same type does.
    EXPECT_TRUE(discard(nullptr, 0, {{"otherhost:/dev/nst0", 1005020}}));
    // Takes the last stanza only: rfind finds the final '|' and + 1 steps past it. The request
    // itself succeeded although its type matched nothing, so success does not mean that a stanza
    // changed.
    EXPECT_EQ(readBack().substr(readBack().rfind('|') + 1), "otherhost:/dev/nst0 Ignore=true Type=1005111");
    // With the right type the listed name matches in any case, for the machine and the device path
    // alike.
    EXPECT_TRUE(discard(nullptr, 0, {{"OTHERHOST:/DEV/NST0", 1005111}}));
    EXPECT_EQ(readBack().substr(readBack().rfind('|') + 1), "otherhost:/dev/nst0 Ignore=false Type=1005111");
}

// A disk-file drive's serial number keeps the line end of its ".serial" file: the line end is
// not part of the number, which is kept without it and so still matches.
TEST_F(IgnoredTest, ASerialNumbersLineEndIsNoPartOfIt) {
    // Both kinds of line end are covered, a bare newline and a carriage return with newline. Left
    // in place, either would break the serials line of the stanza in two.
    EXPECT_TRUE(ignore("scanhost", "LIB9", 1005020, {"SER7\n", "SER8\r\n"}));
    EXPECT_EQ(readBack(), "scanhost:LIB9 Ignore=true Serial Numbers=SER7,SER8 Type=1005020");
    // nst7 carries SER7 in the scan. The drive with "ser8" is not checked here, because serials
    // are compared with their case.
    const std::vector<std::string> kept = filter();
    EXPECT_EQ(std::count(kept.begin(), kept.end(), "  /dev/nst7"), 0) << "SER7 is ignored";
    // SER0 is not listed, so nst0 must remain. This also proves that the filter succeeded, since a
    // failed one returns an empty list in which nst7 would be missing too.
    EXPECT_EQ(std::count(kept.begin(), kept.end(), "  /dev/nst0"), 1);
}

TEST_F(IgnoredTest, RequestsThatWouldWriteTheirOwnStanzasOrComeFromElsewhereChangeNothing) {
    // A known stanza must be in the file first, or "unchanged" could not be told from a file that
    // was never written.
    ASSERT_TRUE(ignore("scanhost", "LIB0", 1005020));
    const std::string before = readBack();
    struct Case {
        const char* name;
        std::function<bool(IgnoredTest*)> request;
    };
    // Each case carries one defect. Written unchecked, "x]\n[evil:host" would end its own title
    // early and start a second stanza. A line end inside a serial is refused, unlike the trailing
    // one that is merely cut off.
    const Case cases[] = {
        {"a device name closing the title",
         [](IgnoredTest* t) { return t->ignore("scanhost", "x]\n[evil:host", 1); }},
        {"a machine name with a line end",
         [](IgnoredTest* t) { return t->ignore("scan\nIgnore = true", "d", 1); }},
        {"a device name opening a title", [](IgnoredTest* t) { return t->ignore("scanhost", "[x", 1); }},
        {"a serial number with a line end",
         [](IgnoredTest* t) { return t->ignore("scanhost", "d", 1, {"S1\n[evil:x]"}); }},
        {"an ignore from another machine",
         [](IgnoredTest* t) { return t->ignore("scanhost", "d", 1, {}, "otherhost"); }},
        {"a discard from another machine",
         [](IgnoredTest* t) { return t->discard("scanhost", 0, {}, "otherhost"); }},
        {"a discard naming a machine with ]", [](IgnoredTest* t) { return t->discard("scan]host", 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.request(this));
        // The reply alone is not enough: the content must equal the text read before the first
        // case, so a partial write that is then reported as failure is caught too.
        EXPECT_EQ(readBack(), before);
    }
}

TEST_F(IgnoredTest, TheListHoldsTheMachinesIgnoredStanzasOfTheType) {
    // Each stanza differs from A in one respect: B is not ignored, C has another type and D
    // belongs to another machine.
    writeFile("[scanhost:A]\nIgnore = true\nType = 1\n[scanhost:B]\nIgnore = false\nType = 1\n"
              "[scanhost:C]\nIgnore = true\nType = 2\n[otherhost:D]\nIgnore = true\nType = 1\n");
    // Joins the titles of the reply with commas. An empty result therefore means success with
    // nothing found, while "failed" marks a refused or missing reply.
    auto list = [&](const char* machine, int32_t type) {
        MedMgrIgnoredDevicesListRequestO* r = nullptr;
        ObjCreate(&r, MedMgrIgnoredDevicesListRequestO, MEDMGR_IGNORED_DEVICES_LIST_REQUEST_MAGIC,
                  MEDMGR_IGNORED_DEVICES_LIST_REQUEST_FORMAT, MemGetDefaultPoolId());
        r->machine = dup(machine);
        r->type = type;
        int32_t replyType = 0;
        auto* reply = static_cast<MedMgrIgnoredDevicesListReplyO*>(
            handle(MedMgrGetIgnoredDevicesList, from("medhost", MMGR_IGNORED_DEVICES_LIST_REQUEST_MSG, r),
                   &replyType));
        EXPECT_EQ(replyType, MMGR_IGNORED_DEVICES_LIST_REPLY_MSG);
        std::string out = reply != nullptr && reply->success ? "" : "failed";
        for (ListNodeO* n = reply != nullptr && reply->stanzas != nullptr ? reply->stanzas->first : nullptr;
             n != nullptr; n = n->next)
            out += std::string(out.empty() ? "" : ",") + static_cast<ObjStanzaO*>(n->item)->stanza->title;
        ObjRelease(&reply);
        return out;
    };
    // Type 0 selects every type, and the machine matches in any case. The titles come back without
    // the machine: "scanhost:A" in the file is "A" in the reply.
    EXPECT_EQ(list("SCANHOST", 0), "A,C");
    EXPECT_EQ(list("scanhost", 1), "A");
    // A machine without stanzas is a success with an empty list, whereas the missing file below
    // makes the request fail.
    EXPECT_EQ(list("nohost", 0), "");
    std::filesystem::remove(file());
    EXPECT_EQ(list("scanhost", 0), "failed");
}

} // namespace
} // namespace medtest
