// Silo volume allocation benchmark: a range of 1,000, 10,000 and 100,000 volumes allocated to a
// silo library through the allocate screen's answer (the labels made, each volume added to the
// library's map, its slot to the device tree and its row to the AllocatedMedia table, each row a
// table operation of its own, journaled and flushed to disk), next to sqlite3 inserting the same
// rows, in one transaction, into an in-memory table of the AllocatedMedia layout (id, changer id,
// barcode, media type). The same ranges deallocated through the deallocate screen's answer (each
// slot pruned, each row deleted, again a table operation each) behind as many volumes allocated
// before them (another prefix, first in the map and the tree), next to sqlite3 deleting the same
// rows by barcode, in one transaction, from such a table with an index on the barcode that holds
// the others too. The range's cost should grow as the range does.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdio.h>

#include <filesystem>
#include <string>

#include "core/context.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/trace.h"
#include "database.h"
#include "devtree.h"
#include "hvtest.h"
#include "medbulk.h"
#include "medmethod.h"
#include "medmgr.h"
#include "medsend.h"
#include "medsilovols.h"
#include "medutil.h"
#include "messages/msgtypes.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"

namespace {

/* labels of seven digits, so that the largest range fits below the label's maximum */
void labelOf(char* label, size_t size, int n) {
    snprintf(label, size, "AB%07d", n);
}

char* dup(const char* text) {
    return StrDuplicateIntoPool(text, MemGetDefaultPoolId());
}

struct Start {
    hvtest::TempHome home;
    TreeNodeO* library = nullptr;
    sqlite3* db = nullptr;
    Start() {
        ContextInitialize();
        TraceSetLevelInternal(TRACE_ALWAYS);
        SysSetLocalMachineName("benchhost");
        std::filesystem::create_directories(home.file("config"));
        MedMgrRegisterKinds();
        MedDatabaseInitialize();
        MedSendSetSink([](MsgAddressO*, int32_t, void*) {});
        DevMgrDevFdO* fd = nullptr;
        ObjCreate(&fd, DevMgrDevFdO, DEVMGR_DEVFD_MAGIC, DEVMGR_DEVFD_FORMAT, MemGetDefaultPoolId());
        fd->pszName = dup("ACS");
        fd->pszMachine = dup("benchhost");
        fd->pszService = dup("Changer Manager");
        fd->lType = 5;
        MedDevTreeChangerNew(&library, fd, "ACS", MEDMGR_CLASS_TAPE_MEDIA);
        ObjRelease(&fd);
        MedDevTreeBaysGroupNew(library);
        MedDevTreeSlotsGroupNew(library);
        MedDevTreePortsGroupNew(library);
        MedMgrItemO* changer = MedDevTreeItem(library);
        changer->head.value = MEDMGR_CLASS_ACSLS;
        changer->lKindBit = MEDMGR_KIND_ACSLS;
        changer->lStatus = MEDMGR_STATUS_ONLINE;
        sqlite3_open(":memory:", &db);
        sqlite3_exec(db,
                     "CREATE TABLE AllocatedMedia(Id INTEGER PRIMARY KEY, ChangerId BLOB, Barcode TEXT, "
                     "MediaType INTEGER);"
                     "CREATE TABLE Deallocated(Id INTEGER PRIMARY KEY, ChangerId BLOB, Barcode TEXT, "
                     "MediaType INTEGER);"
                     "CREATE INDEX DeallocatedBarcode ON Deallocated(Barcode)",
                     nullptr, nullptr, nullptr);
    }

    /* run - the screen's answer to a callback of the kind over the library */
    void run(MedMgrCallbackFunctionT callback, MsgMessageO* answer) {
        MedMgrBulkInfoO* info = nullptr;
        MedMethodBulkNewInfo(&info, library, nullptr);
        MedMgrCallbackO* record = nullptr;
        ObjCreate(&record, MedMgrCallbackO, MEDMGR_CALLBACK_MAGIC, MEDMGR_CALLBACK_FORMAT,
                  MemGetDefaultPoolId());
        record->callback = callback;
        record->node = info;
        MedMgrCallbackArgsT args{nullptr, nullptr, nullptr, record, answer, nullptr};
        callback(&args);
        ObjRelease(&record);
    }
    int64_t allocated() {
        auto* map = static_cast<ListO*>(MedDevTreeItem(library)->oVolumeMap);
        return map != nullptr ? map->count : 0;
    }

    /* countAnswer - OK on the screen with the first label and a count */
    static MsgMessageO* countAnswer(const char* first, const char* count) {
        PlgScreenO* screen = nullptr;
        PlgCreateScreen(&screen, PLG_SCREEN_DISPLAY);
        int32_t id = -1;
        PlgCreateEditBox(screen, &id, 0, 0, 16, 1, first);
        PlgAddUserTag(screen, id, MEDSILO_TAG_FIRST);
        int32_t radios = -1;
        PlgCreateRadioMgr(screen, &radios, 0);
        for (int32_t tag : {MEDSILO_TAG_SINGLE, MEDSILO_TAG_LAST, MEDSILO_TAG_COUNT}) {
            id = -1;
            PlgCreateRadioButton(screen, &id, radios, "", tag == MEDSILO_TAG_COUNT);
            PlgAddUserTag(screen, id, tag);
        }
        id = -1;
        PlgCreateEditBox(screen, &id, 0, 0, 16, 1, count);
        PlgAddUserTag(screen, id, MEDSILO_TAG_SECOND);
        PluginScreenCallbackO* body = nullptr;
        ObjCreate(&body, PluginScreenCallbackO, PLUGIN_SCREEN_CALLBACK_MAGIC, PLUGIN_SCREEN_CALLBACK_FORMAT,
                  MemGetDefaultPoolId());
        body->value = MEDMETHOD_TAG_OK;
        body->tree = screen->tree;
        ObjIncRefCount(screen->tree);
        ObjRelease(&screen);
        MsgMessageO* m = nullptr;
        MsgCreate(&m, MsgLocalAddress(), PLUGIN_SCREEN_CALLBACK_MSG, body);
        ObjRelease(&body);
        return m;
    }
};

Start& start() {
    static Start s;
    return s;
}

void BM_AllocateRange(benchmark::State& state) {
    Start& s = start();
    const int volumes = int(state.range(0));
    MsgMessageO* answer = Start::countAnswer("AB0000001", std::to_string(volumes).c_str());
    int64_t allocated = 0;
    for (auto _ : state) {
        s.run(MedMgrAllocateMediaCallback, answer);
        state.PauseTiming();
        allocated = s.allocated();
        s.run(MedMgrDeallocateMediaCallback, answer);
        state.ResumeTiming();
    }
    ObjRelease(&answer);
    state.counters["volumes"] = double(allocated);
    state.counters["volumes_per_s"] =
        benchmark::Counter(double(volumes), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_AllocateRange)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

/* The reference: the same rows inserted by sqlite3 in one transaction. */
void BM_Sqlite3InsertRange(benchmark::State& state) {
    Start& s = start();
    const int volumes = int(state.range(0));
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(s.db, "INSERT INTO AllocatedMedia(ChangerId, Barcode, MediaType) VALUES(?, ?, -1)", -1,
                       &insert, nullptr);
    const UniqueT changer = MedDevTreeItem(s.library)->uItemId;
    for (auto _ : state) {
        sqlite3_exec(s.db, "BEGIN", nullptr, nullptr, nullptr);
        char label[16];
        for (int n = 1; n <= volumes; ++n) {
            labelOf(label, sizeof label, n);
            sqlite3_bind_blob(insert, 1, changer.bytes, int(sizeof changer.bytes), SQLITE_STATIC);
            sqlite3_bind_text(insert, 2, label, -1, SQLITE_STATIC);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_exec(s.db, "COMMIT", nullptr, nullptr, nullptr);
        state.PauseTiming();
        sqlite3_exec(s.db, "DELETE FROM AllocatedMedia", nullptr, nullptr, nullptr);
        state.ResumeTiming();
    }
    sqlite3_finalize(insert);
    state.counters["volumes"] = double(volumes);
    state.counters["volumes_per_s"] =
        benchmark::Counter(double(volumes), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Sqlite3InsertRange)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_DeallocateRange(benchmark::State& state) {
    Start& s = start();
    const int volumes = int(state.range(0));
    MsgMessageO* answer = Start::countAnswer("AB0000001", std::to_string(volumes).c_str());
    MsgMessageO* ahead = Start::countAnswer("AA0000001", std::to_string(volumes).c_str());
    s.run(MedMgrAllocateMediaCallback, ahead);
    int64_t freed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.run(MedMgrAllocateMediaCallback, answer);
        freed = s.allocated();
        state.ResumeTiming();
        s.run(MedMgrDeallocateMediaCallback, answer);
        state.PauseTiming();
        freed -= s.allocated();
        state.ResumeTiming();
    }
    s.run(MedMgrDeallocateMediaCallback, ahead);
    ObjRelease(&ahead);
    ObjRelease(&answer);
    state.counters["volumes"] = double(freed);
    state.counters["volumes_per_s"] =
        benchmark::Counter(double(volumes), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DeallocateRange)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

/* The reference: the same rows deleted by barcode by sqlite3 in one transaction. */
void BM_Sqlite3DeleteRange(benchmark::State& state) {
    Start& s = start();
    const int volumes = int(state.range(0));
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* remove = nullptr;
    sqlite3_prepare_v2(s.db, "INSERT INTO Deallocated(ChangerId, Barcode, MediaType) VALUES(?, ?, -1)", -1,
                       &insert, nullptr);
    sqlite3_prepare_v2(s.db, "DELETE FROM Deallocated WHERE Barcode = ? AND ChangerId = ?", -1, &remove,
                       nullptr);
    const UniqueT changer = MedDevTreeItem(s.library)->uItemId;
    char label[16];
    sqlite3_exec(s.db, "BEGIN", nullptr, nullptr, nullptr);
    for (int n = 1; n <= volumes; ++n) {
        snprintf(label, sizeof label, "AA%07d", n);
        sqlite3_bind_blob(insert, 1, changer.bytes, int(sizeof changer.bytes), SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, label, -1, SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_exec(s.db, "COMMIT", nullptr, nullptr, nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3_exec(s.db, "BEGIN", nullptr, nullptr, nullptr);
        for (int n = 1; n <= volumes; ++n) {
            labelOf(label, sizeof label, n);
            sqlite3_bind_blob(insert, 1, changer.bytes, int(sizeof changer.bytes), SQLITE_STATIC);
            sqlite3_bind_text(insert, 2, label, -1, SQLITE_STATIC);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_exec(s.db, "COMMIT", nullptr, nullptr, nullptr);
        state.ResumeTiming();
        sqlite3_exec(s.db, "BEGIN", nullptr, nullptr, nullptr);
        for (int n = 1; n <= volumes; ++n) {
            labelOf(label, sizeof label, n);
            sqlite3_bind_text(remove, 1, label, -1, SQLITE_STATIC);
            sqlite3_bind_blob(remove, 2, changer.bytes, int(sizeof changer.bytes), SQLITE_STATIC);
            sqlite3_step(remove);
            sqlite3_reset(remove);
        }
        sqlite3_exec(s.db, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_exec(s.db, "DELETE FROM Deallocated", nullptr, nullptr, nullptr);
    sqlite3_finalize(insert);
    sqlite3_finalize(remove);
    state.counters["volumes"] = double(volumes);
    state.counters["volumes_per_s"] =
        benchmark::Counter(double(volumes), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Sqlite3DeleteRange)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
