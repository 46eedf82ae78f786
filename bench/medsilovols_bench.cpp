// Silo volume allocation benchmark: a range of 10,000 volumes allocated to a silo library
// through the allocate screen's answer (the labels made, each volume added to the library's
// map, its slot to the device tree and its row to the AllocatedMedia table), next to sqlite3
// inserting the same rows, in one transaction, into a table of the AllocatedMedia layout
// (id, changer id, barcode, media type).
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

constexpr int kVolumes = 10000;

char* dup(const char* text) {
    return StrDuplicateIntoPool(text, MemGetDefaultPoolId());
}

struct Start {
    hvtest::TempHome home;
    TreeNodeO* library = nullptr;
    MsgMessageO* answer = nullptr;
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
        answer = countAnswer("AB00001", "10000");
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

void BM_AllocateRangeOf10000(benchmark::State& state) {
    Start& s = start();
    MedMgrBulkInfoO* info = nullptr;
    MedMethodBulkNewInfo(&info, s.library, nullptr);
    MedMgrCallbackO* record = nullptr;
    ObjCreate(&record, MedMgrCallbackO, MEDMGR_CALLBACK_MAGIC, MEDMGR_CALLBACK_FORMAT, MemGetDefaultPoolId());
    record->callback = MedMgrAllocateMediaCallback;
    record->node = info;
    int64_t allocated = 0;
    for (auto _ : state) {
        MedMgrCallbackArgsT args{nullptr, nullptr, nullptr, record, s.answer, nullptr};
        MedMgrAllocateMediaCallback(&args);
        state.PauseTiming();
        auto* map = static_cast<ListO*>(MedDevTreeItem(s.library)->oVolumeMap);
        allocated = map != nullptr ? map->count : 0;
        char label[16];
        for (int n = 1; n <= kVolumes; ++n) {
            snprintf(label, sizeof label, "AB%05d", n);
            MedMgrDeallocateMediaNode(s.library, label);
            MedUtilFreeAllocatedMedia(s.library, label);
        }
        state.ResumeTiming();
    }
    ObjRelease(&record);
    state.counters["volumes"] = double(allocated);
}
BENCHMARK(BM_AllocateRangeOf10000)->Unit(benchmark::kMillisecond);

/* The reference: the same rows inserted by sqlite3 in one transaction. */
void BM_Sqlite3InsertRangeOf10000(benchmark::State& state) {
    Start& s = start();
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(s.db, "INSERT INTO AllocatedMedia(ChangerId, Barcode, MediaType) VALUES(?, ?, -1)", -1,
                       &insert, nullptr);
    const UniqueT changer = MedDevTreeItem(s.library)->uItemId;
    for (auto _ : state) {
        sqlite3_exec(s.db, "BEGIN", nullptr, nullptr, nullptr);
        char label[16];
        for (int n = 1; n <= kVolumes; ++n) {
            snprintf(label, sizeof label, "AB%05d", n);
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
    state.counters["volumes"] = double(kVolumes);
}
BENCHMARK(BM_Sqlite3InsertRangeOf10000)->Unit(benchmark::kMillisecond);

} // namespace
