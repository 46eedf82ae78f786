// Visible device tree benchmark: the GUI's action 1 (the whole tree) on a library of 1,000
// slots holding 700 media, each with its Media record, with "Cache Media Data" on and off;
// next to 700 point reads of the same rows (by media id) in sqlite3.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/trace.h"
#include "core/tree.h"
#include "core/unique.h"
#include "database.h"
#include "devtree.h"
#include "hvtest.h"
#include "medmgr.h"
#include "medutil.h"
#include "medvistree.h"

// Start passes 0 before it fills the media records and 2 once they are in, so the timed builds run
// under mode 2.
extern "C" void BlckSetJournalMode(int32_t mode);

namespace {

constexpr int kSlots = 1000;
constexpr int kMedia = 700;

char* dup(const char* text) {
    return StrDuplicateIntoPool(text, MemGetDefaultPoolId());
}

// One loop fills the device tree, the media database and the sqlite table, so each medium has the
// same id in all three. mids keeps those ids in the order of insertion for the point reads.
struct Start {
    hvtest::TempHome home;
    sqlite3* db = nullptr;
    sqlite3_stmt* read = nullptr;
    std::vector<UniqueT> mids;
    Start() {
        ContextInitialize();
        TraceSetLevelInternal(TRACE_ALWAYS);
        SysSetLocalMachineName("benchhost");
        std::filesystem::create_directories(home.file("config"));
        MedMgrRegisterKinds();
        MedDatabaseInitialize();
        BlckSetJournalMode(0);
        sqlite3_open(home.file("media.sqlite").c_str(), &db);
        // BEGIN opens one transaction that spans all 700 inserts and ends at the COMMIT below, so
        // the fill does not pay for a commit per row.
        sqlite3_exec(
            db,
            "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; CREATE TABLE media(mid BLOB PRIMARY KEY, "
            "grp TEXT, label TEXT, used INTEGER, left INTEGER); BEGIN;",
            nullptr, nullptr, nullptr);
        sqlite3_stmt* add = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO media VALUES(?,?,?,?,?)", -1, &add, nullptr);
        DevMgrDevFdO* fd = nullptr;
        ObjCreate(&fd, DevMgrDevFdO, DEVMGR_DEVFD_MAGIC, DEVMGR_DEVFD_FORMAT, MemGetDefaultPoolId());
        fd->pszName = dup("LIB");
        fd->pszMachine = dup("benchhost");
        fd->pszService = dup("Changer Manager");
        fd->lType = 5;
        TreeNodeO* lib = nullptr;
        MedDevTreeChangerNew(&lib, fd, "LIB", MEDMGR_CLASS_TAPE_MEDIA);
        // Gives up this function's reference; from here on the library is reached only through its
        // tree node.
        ObjRelease(&fd);
        MedDevTreeItem(lib)->lStatus = MEDMGR_STATUS_ONLINE;
        MedDevTreeItem(lib)->lDoorState = 1;
        MedDevTreeBaysGroupNew(lib);
        MedDevTreeSlotsGroupNew(lib);
        // A slot is created with a medium as its first child. Slots 1 to 700 keep theirs; from 701
        // to 1000 the child is taken out again, which leaves 300 empty slots in the tree.
        for (int s = 1; s <= kSlots; ++s) {
            TreeNodeO* slot = nullptr;
            MedDevTreeSlotNodeCreate(&slot, lib, s, 1000 + s, MEDMGR_CLASS_TAPE_MEDIA, 1, -1, 3,
                                     MEDMGR_BARCODE_NONE, nullptr, 0, 0);
            TreeNodeO* media = slot->firstChild;
            if (s > kMedia) {
                MedDevTreeRemoveMediaNode(&media);
                continue;
            }
            MedMgrItemO* m = MedDevTreeItem(media);
            // This id ties the stores together: it is copied into the media record, bound as the
            // sqlite key and kept in mids. It must exist before any of these steps.
            UniqueCreate(&m->uMediaId);
            m->lMediaStatus = MEDMGR_MEDIA_VALID;
            std::string label = "T" + std::to_string(s);
            MedUtilSetItemOwnName(m, label.c_str());
            MedMgrMediaO* r = nullptr;
            ObjCreate(&r, MedMgrMediaO, MEDMGR_MEDIA_MAGIC, MEDMGR_MEDIA_FORMAT, MemGetDefaultPoolId());
            r->Mid = m->uMediaId;
            UniqueInvalidate(&r->ReadOnlyLock);
            snprintf(r->LogicalId, sizeof r->LogicalId, "%s", label.c_str());
            // Even slots get the group "Offsite" and odd ones an empty group, 350 media each. The
            // sqlite row repeats this choice and the two sizes, so change both places together.
            snprintf(r->Group, sizeof r->Group, "%s", s % 2 == 0 ? "Offsite" : "");
            r->SpaceUsed = 1000;
            r->SpaceLeft = 9000;
            r->NodeType = MEDMGR_CLASS_TAPE_MEDIA;
            ObjCreate(&r->Statistics, MedMgrMediaStatsO, MEDMGR_MEDIA_STATS_MAGIC, MEDMGR_MEDIA_STATS_FORMAT,
                      MemGetDefaultPoolId());
            MedDbNewMedia(r);
            ObjRelease(&r);
            mids.push_back(m->uMediaId);
            // The bindings outlive this pass, since sqlite3_reset does not clear them, while label
            // ends with it. SQLITE_TRANSIENT makes sqlite take its own copies.
            sqlite3_bind_blob(add, 1, &m->uMediaId, int(sizeof m->uMediaId), SQLITE_TRANSIENT);
            sqlite3_bind_text(add, 2, s % 2 == 0 ? "Offsite" : "", -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(add, 3, label.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(add, 4, 1000);
            sqlite3_bind_int64(add, 5, 9000);
            sqlite3_step(add);
            sqlite3_reset(add);
        }
        sqlite3_finalize(add);
        sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
        // Prepared once and kept, so the point reads time bind, step and reset but not the parsing
        // of the SQL.
        sqlite3_prepare_v2(db, "SELECT grp, label, used, left FROM media WHERE mid = ?", -1, &read, nullptr);
        BlckSetJournalMode(2);
    }
};

// Built on the first call and shared by both benchmarks; each calls it before its timed loop, so
// the fill is not measured.
Start& start() {
    static Start s;
    return s;
}

void build(benchmark::State& state) {
    start();
    // The argument, 0 or 1, goes into a global setting that every pass of this run uses; it must
    // be set before the loop.
    gtMedMgrConfig.cacheMediaData = int32_t(state.range(0));
    size_t nodes = 0;
    for (auto _ : state) {
        // Each pass starts from an empty tree and releases it inside the loop, so the time covers
        // freeing the tree as well as building it.
        TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
        MedMethodVisibleTreeBuild(tree, 0, 0, 1);
        nodes = size_t(TreeNodeChildCount(tree->first));
        ObjRelease(&tree);
    }
    state.counters["nodes"] = double(nodes);
    state.SetLabel(state.range(0) ? "Cache Media Data on" : "Cache Media Data off");
}
BENCHMARK(build)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void sqlitePointReads(benchmark::State& state) {
    Start& s = start();
    int64_t sum = 0;
    for (auto _ : state) {
        // One iteration reads all 700 rows, to stand against one build of the tree.
        for (const UniqueT& mid : s.mids) {
            // SQLITE_STATIC spares a copy: the id stays in place in s.mids until the next bind.
            sqlite3_bind_blob(s.read, 1, &mid, int(sizeof mid), SQLITE_STATIC);
            // Columns count from 0, so 1 is label and 2 is used: the row of "T1" adds 1000 + 2 =
            // 1002. Using the values makes the reads fetch them.
            if (sqlite3_step(s.read) == SQLITE_ROW)
                sum += sqlite3_column_int64(s.read, 2) + sqlite3_column_bytes(s.read, 1);
            // A statement that has been stepped must be reset before it takes the next id.
            sqlite3_reset(s.read);
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetLabel("700 reads by media id");
}
BENCHMARK(sqlitePointReads)->Unit(benchmark::kMillisecond);

} // namespace
