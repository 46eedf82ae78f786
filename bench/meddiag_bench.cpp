// Media request diagnosis benchmark: the reasons of one backup request collected over a
// library of 50 drives and 500 media in its slots, with the reasons joined as the diagnosis
// screen joins them, next to sqlite3 selecting the same drive and media pairs with the
// selection's conditions (drive online, media valid and unlocked, space left above the
// request's need) from two tables holding the same devices.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <string>

#include "core/context.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/trace.h"
#include "core/unique.h"
#include "database.h"
#include "devtree.h"
#include "hvtest.h"
#include "mediadiagnose.h"
#include "meddiagscreen.h"
#include "medmgr.h"
#include "medutil.h"

namespace {

// 50 drives times 500 media give 25,000 pairs, the figure both benchmarks report as "pairs". By
// the rules below, 40 drives are online, and 225 media are valid with at least 500 MB left, so
// 9,000 pairs satisfy the selection.
constexpr int kDrives = 50;
constexpr int kMedia = 500;
constexpr int64_t kMB = 1048576;

// Gives an object field its own pool copy. The drive loop needs this for its machine name, which
// is a local string that dies at the end of each pass while the drive lives on.
char* dup(const char* text) {
    return StrDuplicateIntoPool(text, MemGetDefaultPoolId());
}

// Builds one set of devices twice: as tree nodes and media records for the diagnosis, and as rows
// in an in-memory sqlite3 database. Both loops write the two forms side by side, so a change to a
// device's status, lock or space must reach both or the benchmarks no longer measure the same
// selection.
struct Start {
    hvtest::TempHome home;
    MedMgrRequestO* queued = nullptr;
    sqlite3* db = nullptr;
    Start() {
        ContextInitialize();
        TraceSetLevelInternal(TRACE_ALWAYS);
        SysSetLocalMachineName("benchhost");
        std::filesystem::create_directories(home.file("config"));
        MedMgrRegisterKinds();
        MedDatabaseInitialize();
        sqlite3_open(":memory:", &db);
        sqlite3_exec(
            db,
            "CREATE TABLE drives(id INTEGER PRIMARY KEY, status INTEGER, machine TEXT);"
            "CREATE TABLE media(id INTEGER PRIMARY KEY, status INTEGER, lock INTEGER, left INTEGER);",
            nullptr, nullptr, nullptr);
        // One transaction spans all 550 inserts, so they do not commit one by one.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        DevMgrDevFdO* fd = nullptr;
        ObjCreate(&fd, DevMgrDevFdO, DEVMGR_DEVFD_MAGIC, DEVMGR_DEVFD_FORMAT, MemGetDefaultPoolId());
        fd->pszName = dup("LIB");
        fd->pszMachine = dup("benchhost");
        fd->pszService = dup("Changer Manager");
        fd->lType = 5;
        TreeNodeO* lib = nullptr;
        MedDevTreeChangerNew(&lib, fd, "LIB", MEDMGR_CLASS_TAPE_MEDIA);
        ObjRelease(&fd);
        // The groups are made before the loops below, which pass the library itself as parent when
        // they add bays and slots.
        MedDevTreeBaysGroupNew(lib);
        MedDevTreeSlotsGroupNew(lib);
        MedDevTreePortsGroupNew(lib);
        MedMgrItemO* changer = MedDevTreeItem(lib);
        changer->lStatus = MEDMGR_STATUS_ONLINE;
        changer->lDoorState = 1;
        char sql[256];
        for (int b = 1; b <= kDrives; ++b) {
            TreeNodeO* bay = nullptr;
            MedDevTreeBayNew(&bay, lib, b, nullptr, MEDMGR_CLASS_BAY);
            DevMgrDevFdO* d = nullptr;
            ObjCreate(&d, DevMgrDevFdO, DEVMGR_DEVFD_MAGIC, DEVMGR_DEVFD_FORMAT, MemGetDefaultPoolId());
            // Spreads the drives over seven machine names, host0 to host6: drive 7 lands on host0
            // and drive 8 on host1. None of them is the local name, benchhost.
            std::string machine = "host" + std::to_string(b % 7);
            d->pszName = dup("tape");
            d->pszMachine = dup(machine.c_str());
            d->pszService = dup("Device Manager");
            d->lType = 1;
            MedDevTreeAddDrive(bay, d, 0);
            ObjRelease(&d);
            // Read straight after the add, while the new drive is still the bay's last child.
            MedMgrItemO* drive = MedDevTreeItem(bay->lastChild);
            /* every fifth drive offline, so that there is something to say */
            drive->lStatus = b % 5 == 0 ? MEDMGR_STATUS_OFFLINE : MEDMGR_STATUS_ONLINE;
            drive->lNumber = b;
            // The status is taken from the tree item, not worked out again, so the row cannot
            // differ from what the diagnosis sees.
            snprintf(sql, sizeof sql, "INSERT INTO drives VALUES(%d,%d,'%s')", b, int(drive->lStatus),
                     machine.c_str());
            sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        }
        for (int s = 1; s <= kMedia; ++s) {
            TreeNodeO* slot = nullptr;
            MedDevTreeSlotNodeCreate(&slot, lib, s, 1000 + s, MEDMGR_CLASS_TAPE_MEDIA, 1, -1, 4,
                                     MEDMGR_BARCODE_NONE, nullptr, 0, 0);
            MedDevTreeItem(slot)->lLock = 0;
            // The slot's first child is its medium. The slot and the medium each carry a lock and
            // both are cleared, while the table has a single lock column, written as 0.
            MedMgrItemO* media = MedDevTreeItem(slot->firstChild);
            UniqueCreate(&media->uMediaId);
            // Every tenth medium is unknown, which leaves 450 valid ones.
            media->lMediaStatus = s % 10 == 0 ? MEDMGR_MEDIA_UNKNOWN : MEDMGR_MEDIA_VALID;
            media->lLock = 0;
            MedMgrMediaO* m = nullptr;
            ObjCreate(&m, MedMgrMediaO, MEDMGR_MEDIA_MAGIC, MEDMGR_MEDIA_FORMAT, MemGetDefaultPoolId());
            ObjCreate(&m->Statistics, MedMgrMediaStatsO, MEDMGR_MEDIA_STATS_MAGIC, MEDMGR_MEDIA_STATS_FORMAT,
                      MemGetDefaultPoolId());
            // The record and the tree item share one id, which ties the medium in the slot to its
            // space figures in the database.
            m->Mid = media->uMediaId;
            UniqueInvalidate(&m->ReadOnlyLock);
            snprintf(m->LogicalId, sizeof m->LogicalId, "B%05d", s);
            // Space used cycles through 0 to 990 MB. Medium 50 has exactly 500 MB left and just
            // meets the request, medium 51 has 490 MB and falls short, and medium 100 starts again
            // with all 1000 MB left.
            m->SpaceUsed = int64_t(s % 100) * 10 * kMB;
            m->SpaceLeft = 1000 * kMB - m->SpaceUsed;
            m->TapeFormat = 1;
            MedDbNewMedia(m);
            snprintf(sql, sizeof sql, "INSERT INTO media VALUES(%d,%d,0,%lld)", s, int(media->lMediaStatus),
                     static_cast<long long>(m->SpaceLeft));
            sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
            ObjRelease(&m);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        ObjCreate(&queued, MedMgrRequestO, MEDMGR_REQUEST_MAGIC, MEDMGR_REQUEST_FORMAT,
                  MemGetDefaultPoolId());
        queued->kind = 1;
        queued->status = 8;
        MedMgrMediaRequestO* request = nullptr;
        ObjCreate(&request, MedMgrMediaRequestO, MEDMGR_MEDIA_REQUEST_MAGIC, MEDMGR_MEDIA_REQUEST_FORMAT,
                  MemGetDefaultPoolId());
        request->requestType = 1;
        // The same 500 MB is bound to the sqlite3 query, so change both together.
        request->requiredSize = 500 * kMB;
        UniqueCreateSessionId(&request->sessionId, 54, 1, 1);
        MedMgrWriteMediaReqInfoO* w = nullptr;
        ObjCreate(&w, MedMgrWriteMediaReqInfoO, MEDMGR_WRITE_MEDIA_REQ_INFO_MAGIC,
                  MEDMGR_WRITE_MEDIA_REQ_INFO_FORMAT, MemGetDefaultPoolId());
        w->mediaChoice = 2;
        w->reuse = 12;
        w->labelOrGroup = dup("");
        // The write details go to the request and the request to the queued entry without a
        // release here, so one reference to queued keeps all three alive for every iteration.
        request->writeInfo = w;
        queued->details = request;
    }
};

// Built on the first call and then shared. Both benchmarks call it ahead of their loops, so the
// set-up is not timed.
Start& start() {
    static Start s;
    return s;
}

void BM_DiagnoseBackupRequest(benchmark::State& state) {
    Start& s = start();
    int64_t reasons = 0, characters = 0;
    for (auto _ : state) {
        // A new list for each pass keeps the reasons from piling up. Creating it, measuring the
        // text and freeing both are part of the measured time, and the counters show the last
        // pass.
        ListO* list = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
        MedMgrDiagnoseBackupRequest(list, s.queued);
        char* text = nullptr;
        MedMethodJoinReasons(&text, list, 64000);
        reasons = list->count;
        characters = text != nullptr ? int64_t(strlen(text)) : 0;
        MemFree(&text);
        ObjRelease(&list);
    }
    state.counters["reasons"] = double(reasons);
    state.counters["chars"] = double(characters);
    state.counters["pairs"] = double(kDrives) * kMedia;
}
BENCHMARK(BM_DiagnoseBackupRequest)->Unit(benchmark::kMillisecond);

/* The reference: the same pairs chosen by sqlite3 with the same conditions. */
void BM_Sqlite3SelectPairs(benchmark::State& state) {
    Start& s = start();
    sqlite3_stmt* select = nullptr;
    // Prepared once, so the loop times the join and not the parsing. The literal 2s stand for the
    // online and valid states and must equal the values the set-up stored.
    sqlite3_prepare_v2(s.db,
                       "SELECT count(*) FROM drives d, media m WHERE d.status = 2 AND m.status = 2 "
                       "AND m.lock = 0 AND m.left >= ?",
                       -1, &select, nullptr);
    int64_t pairs = 0;
    for (auto _ : state) {
        sqlite3_bind_int64(select, 1, 500 * kMB);
        // A count without grouping yields exactly one row, so this single step runs the whole
        // join.
        if (sqlite3_step(select) == SQLITE_ROW)
            pairs = sqlite3_column_int64(select, 0);
        // Without the reset, the next pass could not bind its parameter again, as sqlite3 refuses
        // a bind on a statement that is still in progress.
        sqlite3_reset(select);
    }
    sqlite3_finalize(select);
    state.counters["qualifying"] = double(pairs);
    state.counters["pairs"] = double(kDrives) * kMedia;
}
BENCHMARK(BM_Sqlite3SelectPairs)->Unit(benchmark::kMillisecond);

} // namespace
