/*
 * medfixture - the fixture of the media manager library's tests: a fresh home with its
 * configuration directory and the media database open, an empty device tree, a test clock,
 * and small builders for records, device descriptions and libraries.
 */
#ifndef HV_MEDIAMANAGER_TESTS_MEDFIXTURE_H
#define HV_MEDIAMANAGER_TESTS_MEDFIXTURE_H

#include <gtest/gtest.h>
#include <string.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/path.h"
#include "core/security.h"
#include "core/cfg.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/unique.h"
#include "coretest.h"
#include "database.h"
#include "database/indexwrappers.h"
#include "devtree.h"
#include "hv/scoped.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "medutil.h"
#include "plugin/plgpath.h"
#include "messages/msgdevmgr.h"

namespace medtest {

/* MediaManagerStarted - waits until the media manager in home has traced its start */
/* UseRootPassword - root's entry behind the security library's seam is a hash of the
 * password (made once by `openssl passwd -6`); false when openssl could not make it. The
 * caller puts the seam back with SecuritySetRootEntrySource(nullptr). */
inline std::string& RootHash() {
    // A static inside an inline function gives the whole test program one string, filled on first
    // use.
    static std::string hash;
    return hash;
}

inline bool UseRootPassword(const char* password) {
    // The hash is kept for the life of the process whatever password a later call passes, so one
    // test program works with one password.
    if (RootHash().empty()) {
        hvtest::RunResult r = hvtest::RunProgram("/usr/bin/openssl", {"passwd", "-6", password});
        if (r.status != 0)
            return false;
        // The output ends in a newline, which must not become part of the hash.
        RootHash() = r.out.substr(0, r.out.find('\n'));
    }
    // The lambda captures nothing and reads the hash when it is called. It hands out a pool copy
    // each time, so the static string itself never leaves this function.
    SecuritySetRootEntrySource([](char** field) -> int32_t {
        *field = StrDuplicateIntoPool(RootHash().c_str(), MemGetDefaultPoolId());
        return 1;
    });
    return true;
}

// Polls the daemon's trace for up to 60 s, as the daemon writes it from another process.
inline bool MediaManagerStarted(const std::string& home) {
    return hvtest::WaitFor(
        [&] { return hvtest::TraceTextIn(home, "hvmedmgr").find("Media Manager") != std::string::npos; },
        std::chrono::seconds(60));
}

// Null stays null, so a builder can leave an optional text field unset.
inline char* dup(const char* text) {
    return text != nullptr ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
}

// The error_code overload keeps a missing file from throwing: it gives -1, while an empty file
// gives 0.
inline int64_t FileSize(const std::string& path) {
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    return error ? -1 : int64_t(size);
}

// Two digits for each byte, the high half first, so 0x3f becomes "3f".
inline std::string hex(const UniqueT& id) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : id.bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

inline UniqueT newId() {
    UniqueT id;
    UniqueCreate(&id);
    return id;
}

/* The clock the tests give the media manager: a settable time, served as server time. */
inline int32_t& ClockTime() {
    // A fixed start makes times repeatable. The value lives as long as the process and the fixture
    // does not set it back, so a test that depends on the time sets it first.
    static int32_t now = 1700000000;
    return now;
}
inline int32_t TestClock(int32_t* out) {
    *out = ClockTime();
    return 1;
}

/* An option list with one option stanza per (category, name, value). */
inline ListO* Options(std::vector<std::array<const char*, 3>> rows) {
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    for (auto& r : rows) {
        StnzT* s = nullptr;
        // A row {"NDMP", "Name", "filer"} becomes a stanza of category NDMP named Name, whose
        // keyword Value is "filer".
        StnzCreate(&s, r[0], r[1], 4);
        StnzSetKeywordFromString(&s, "Value", r[2], 1);
        ObjStanzaO* o = ObjStanzaNew(s); /* takes the stanza */
        ListPushLastItemInternal(list, reinterpret_cast<void**>(&o));
    }
    return list;
}

// The texts are copied into the pool, but the option list is stored by pointer. It becomes part of
// the description, and the caller does not release it separately.
inline DevMgrDevFdO* DevFd(const char* name, const char* machine, const char* service, int32_t type,
                           ListO* options = nullptr) {
    DevMgrDevFdO* d = nullptr;
    // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and cannot be used
    // in a function that returns one. The same holds for the other builders.
    EXPECT_EQ(ObjCreate(&d, DevMgrDevFdO, DEVMGR_DEVFD_MAGIC, DEVMGR_DEVFD_FORMAT, MemGetDefaultPoolId()), 1);
    d->pszName = dup(name);
    d->pszMachine = dup(machine);
    d->pszService = dup(service);
    d->lType = type;
    d->oOptions = options;
    return d;
}

/* A drive's description of the type whose DRIVE_FD names its device path and vendor. */
inline DevMgrDevFdO* DriveDevFd(const char* machine, const char* path, int32_t type = 1,
                                ListO* options = nullptr, const char* vendor = "ACME") {
    // The path is used twice, as the name of the outer description and as the name in the drive
    // part.
    DevMgrDevFdO* d = DevFd(path, machine, "Device Manager", type, options);
    DevDriveFdO* drive = nullptr;
    EXPECT_EQ(ObjCreate(&drive, DevDriveFdO, DRIVE_FD_MAGIC, DRIVE_FD_FORMAT, MemGetDefaultPoolId()), 1);
    drive->name = dup(path);
    drive->vendor = dup(vendor);
    d->oDeviceFd = drive;
    return d;
}

// With withStats false no statistics object is attached, so the medium can also be built without
// one.
inline MedMgrMediaO* Media(const UniqueT& mid, const char* label, const char* group = "",
                           bool withStats = true) {
    MedMgrMediaO* m = nullptr;
    EXPECT_EQ(ObjCreate(&m, MedMgrMediaO, MEDMGR_MEDIA_MAGIC, MEDMGR_MEDIA_FORMAT, MemGetDefaultPoolId()), 1);
    m->Mid = mid;
    UniqueInvalidate(&m->ReadOnlyLock);
    // The label and the group are fixed arrays: snprintf cuts a longer text to fit and still
    // terminates it.
    snprintf(m->LogicalId, sizeof m->LogicalId, "%s", label);
    snprintf(m->Group, sizeof m->Group, "%s", group);
    m->SpaceUsed = -1;
    m->NodeType = MEDMGR_CLASS_TAPE_MEDIA;
    m->TapeFormat = 1;
    if (withStats)
        ObjCreate(&m->Statistics, MedMgrMediaStatsO, MEDMGR_MEDIA_STATS_MAGIC, MEDMGR_MEDIA_STATS_FORMAT,
                  MemGetDefaultPoolId());
    return m;
}

// Each segment gets a new id of its own, while the medium and the stream come from the caller.
// Calls with the same stream id and rising offsets therefore describe one stream in several
// pieces.
inline MedMgrSegmentInfoO* Segment(const UniqueT& mid, const UniqueT& stream, int64_t offset,
                                   int64_t length) {
    MedMgrSegmentInfoO* s = nullptr;
    EXPECT_EQ(ObjCreate(&s, MedMgrSegmentInfoO, MEDMGR_SEGMENT_INFO_MAGIC, MEDMGR_SEGMENT_INFO_FORMAT,
                        MemGetDefaultPoolId()),
              1);
    s->MidId = mid;
    s->SegmentId = newId();
    s->StreamId = stream;
    // The segment belongs to no backup or session until a test fills these ids in.
    UniqueInvalidate(&s->BackupId);
    UniqueInvalidate(&s->SessionId);
    s->Offset = offset;
    s->Length = length;
    s->Compression = 1000;
    return s;
}

// The stream map takes its order from the argument, and local ids count from 1: three streams
// become 1, 2 and 3, each with size 4096. An empty vector gives an empty map, not a null one.
inline MedMgrBackupRecordO* Backup(const UniqueT& backupId, const std::vector<UniqueT>& streams) {
    MedMgrBackupRecordO* b = nullptr;
    EXPECT_EQ(ObjCreate(&b, MedMgrBackupRecordO, MEDMGR_BACKUP_RECORD_MAGIC, MEDMGR_BACKUP_RECORD_FORMAT,
                        MemGetDefaultPoolId()),
              1);
    b->backupId = backupId;
    UniqueInvalidate(&b->sessionId);
    b->client = dup("client");
    b->jobName = dup("job");
    b->streamMap = ListNewFromPool(0, MemGetDefaultPoolId());
    int32_t local = 1;
    for (const UniqueT& s : streams) {
        BackupIndexStreamMapEntryO* e = nullptr;
        ObjCreate(&e, BackupIndexStreamMapEntryO, BACKUP_INDEX_STREAM_MAP_ENTRY_MAGIC,
                  BACKUP_INDEX_STREAM_MAP_ENTRY_FORMAT, MemGetDefaultPoolId());
        e->size = 4096;
        e->globalId = s;
        e->localId = local++;
        e->newStream = 1;
        ListPushLastItemInternal(b->streamMap, reinterpret_cast<void**>(&e));
    }
    return b;
}

inline ListO* Ids(const std::vector<UniqueT>& ids) {
    ListO* list = ListNewFromPool(OBJ_UNIQUE_MAGIC, MemGetDefaultPoolId());
    for (const UniqueT& id : ids) {
        ObjUniqueO* u = ObjUniqueNewInternal(&id);
        ListPushLastItemInternal(list, reinterpret_cast<void**>(&u));
    }
    return list;
}

// The list itself must not be null. An item without a string goes through hv::orNull, since a
// std::string cannot be built from a null pointer.
inline std::vector<std::string> Strings(ListO* list) {
    std::vector<std::string> out;
    for (ListNodeO* n = list->first; n != nullptr; n = n->next)
        out.push_back(hv::orNull(ObjGetString(n->item)));
    return out;
}

/* One entry of a target tree: its depth (0 changer, 1 bay, 2 drive), class, name, marks. */
struct Entry {
    // The first entry has depth 0, and a later one may go at most one level deeper than the entry
    // before it.
    int depth;
    const char* name;
    bool crossed = false;
    int32_t itemClass = MEDMGR_CLASS_ROBOT_CHANGER;
};

// Entries come in depth-first order, each placed as the last child of the nearest earlier entry
// one level up.
inline TreeO* targetTree(const std::vector<Entry>& entries) {
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    std::vector<TreeNodeO*> at;
    for (const Entry& e : entries) {
        GuiTreeDataO* data = nullptr;
        ObjCreate(&data, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId());
        // Only a top entry uses its itemClass; for the deeper ones the depth decides the class.
        data->view.value = e.depth == 0   ? e.itemClass
                           : e.depth == 1 ? MEDMGR_CLASS_BAY
                                          : MEDMGR_CLASS_TAPE_LIBRARY;
        data->view.text = dup(e.name);
        // The two marks are opposites: a crossed entry is excluded and not selected, any other is
        // selected and not excluded.
        data->selection = e.crossed ? 0 : 1;
        data->excluded = e.crossed ? 1 : 0;
        // The vector holds the path down to the last node. Cutting it to the entry's depth leaves
        // the parent at the back: after depths 0, 1, 2, another entry of depth 1 cuts three nodes
        // to one, the changer. Skipping a level would instead fill the gap with null parents.
        at.resize(size_t(e.depth));
        TreeNodeO* node = e.depth == 0
                              ? TreePushRootItem(reinterpret_cast<void**>(&data), tree)
                              : TreePushItem(reinterpret_cast<void**>(&data), at.back(), TREE_LAST_CHILD);
        at.push_back(node);
    }
    return tree;
}

// Each test gets its own home, with the path, machine name and clock set before the database opens
// on it. The tree builders below work from the top down: library gives the changer node that bay
// needs, and bay gives the node that drive needs.
class MedTest : public hvtest::CoreTest {
protected:
    MedTest() { checkBlocks_ = false; } // templates and the kind registry stay for the process

    void SetUp() override {
        std::filesystem::create_directories(home_.file("config"));
        CoreTest::SetUp();
        PathInitialize(); /* the home is read once per process: each test has its own */
        SysSetLocalMachineName("medhost");
        MedUtilSetClock(TestClock);
        // A failed ASSERT in SetUp keeps the test body from running without a database.
        ASSERT_EQ(MedDatabaseInitialize(), 1);
    }

    void TearDown() override {
        // The device tree and the database go first, while the core library they are built on is
        // still up.
        MedDevTreeRelease();
        MedDatabaseRelease();
        MedUtilSetClock(nullptr);
        CoreTest::TearDown();
    }

    // Closes and opens the database in the same home, so a test can check what was really stored.
    // The device tree is left as it is.
    void reopen() {
        MedDatabaseRelease();
        ASSERT_EQ(MedDatabaseInitialize(), 1);
    }

    // Changes the configuration file in the test's home, creating no option elsewhere.
    void setOption(const char* title, const char* key, bool value) {
        ASSERT_EQ(CfgSetBoolean("mediamgr.cfg", title, key, value ? 1 : 0), 1);
    }

    /* A robot library named name with its three groups. */
    TreeNodeO* library(const char* name, ListO* options = nullptr) {
        DevMgrDevFdO* d = DevFd(name, "medhost", "Changer Manager", 5, options);
        TreeNodeO* node = nullptr;
        EXPECT_EQ(MedDevTreeChangerNew(&node, d, name, MEDMGR_CLASS_TAPE_MEDIA), 1);
        ObjRelease(&d);
        MedDevTreeBaysGroupNew(node);
        MedDevTreeSlotsGroupNew(node);
        MedDevTreePortsGroupNew(node);
        return node;
    }

    // The number is the caller's choice, and a null name is passed on as it is.
    TreeNodeO* bay(TreeNodeO* changer, int32_t number, const char* name = nullptr) {
        TreeNodeO* node = nullptr;
        EXPECT_EQ(MedDevTreeBayNew(&node, changer, number, name, MEDMGR_CLASS_BAY), 1);
        return node;
    }

    /* A drive of the bay served from machine; an NDMP drive when ndmp is given. */
    TreeNodeO* drive(TreeNodeO* bayNode, const char* machine, const char* ndmp = nullptr,
                     const char* service = "Device Manager", int32_t type = 1) {
        // The NDMP name takes the place of "tape0" and also goes into the options as NDMP/Name.
        ListO* options = ndmp != nullptr ? Options({{"NDMP", "Name", ndmp}}) : nullptr;
        DevMgrDevFdO* d = DevFd(ndmp != nullptr ? ndmp : "tape0", machine, service, type, options);
        MedDevTreeAddDrive(bayNode, d, 0);
        ObjRelease(&d);
        // The new drive is looked up as the bay's last child. An NDMP drive sits one level deeper,
        // under a master node, so the last child of that master is returned instead.
        TreeNodeO* last = bayNode->lastChild;
        if (MedDevTreeItem(last)->lKindBit == MEDMGR_KIND_NDMP_MASTER)
            last = last->lastChild;
        return last;
    }

    // Direct children only, in sibling order; a drive below an NDMP master is not listed for the
    // bay.
    std::vector<std::string> names(TreeNodeO* parent) {
        std::vector<std::string> out;
        for (TreeNodeO* c = parent->firstChild; c != nullptr; c = c->next)
            out.push_back(MedUtilGetItemName(MedDevTreeItem(c)));
        return out;
    }

    hvtest::TempHome home_;
};

} // namespace medtest

#endif
