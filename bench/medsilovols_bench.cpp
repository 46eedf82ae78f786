// Silo volume allocation benchmark: a range of 1,000, 10,000 and 100,000 volumes allocated to a
// silo library through the allocate screen's answer (the labels made, each volume added to the
// library's map, its slot to the device tree and its row to the AllocatedMedia table, each row a
// table operation of its own, journaled and flushed to disk), next to sqlite3 inserting the same
// rows, in one transaction, into an in-memory table of the AllocatedMedia layout (id, changer id,
// barcode, media type). The range's cost should grow as the range does.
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
                     "MediaType INTEGER)",
                     nullptr, nullptr, nullptr);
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
    MedMgrBulkInfoO* info = nullptr;
    MedMethodBulkNewInfo(&info, s.library, nullptr);
    MedMgrCallbackO* record = nullptr;
    ObjCreate(&record, MedMgrCallbackO, MEDMGR_CALLBACK_MAGIC, MEDMGR_CALLBACK_FORMAT, MemGetDefaultPoolId());
    record->callback = MedMgrAllocateMediaCallback;
    record->node = info;
    int64_t allocated = 0;
    for (auto _ : state) {
        MedMgrCallbackArgsT args{nullptr, nullptr, nullptr, record, answer, nullptr};
        MedMgrAllocateMediaCallback(&args);
        state.PauseTiming();
        auto* map = static_cast<ListO*>(MedDevTreeItem(s.library)->oVolumeMap);
        allocated = map != nullptr ? map->count : 0;
        char label[16];
        for (int n = 1; n <= volumes; ++n) {
            labelOf(label, sizeof label, n);
            MedMgrDeallocateMediaNode(s.library, label);
            MedUtilFreeAllocatedMedia(s.library, label);
        }
        state.ResumeTiming();
    }
    ObjRelease(&record);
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

} // namespace
