// Restore browse benchmark: expanding a client's plug-in with the check-online flag, over
// 1,000 backups whose streams are held by 10^6 Segments records (1,000 each) on media of the
// device tree, so that every backup is found online; next to one hash join of the same rows
// in sqlite3 (backups to segments by stream, segments to the online media by media id).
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
#include "core/unique.h"
#include "database.h"
#include "database/records.h"
#include "devtree.h"
#include "hvtest.h"
#include "medbrowse.h"
#include "medmgr.h"
#include "medsend.h"
#include "messages/msgaud.h"
#include "messages/msgtypes.h"
#include "plugin/backindxmap.h"
#include "plugin/plggui.h"

// Declared by hand here; the set-up below calls it with 0 before the million segment adds and with
// 2 after them.
extern "C" void BlckSetJournalMode(int32_t mode);

namespace {

// The three sizes give 1000 * 1000 = 1,000,000 segments, and each of the 10 media holds the
// streams of 100 backups.
constexpr int kBackups = 1000;
constexpr int kPerStream = 1000;
constexpr int kMedia = 10;

// Copies a literal into the default pool, so that a record's string field never points at static
// storage.
char* dup(const char* text) {
    return StrDuplicateIntoPool(text, MemGetDefaultPoolId());
}

// Both numbers describe the last tree update only; the expansion benchmark reads them once its
// loop is over.
int gListed = 0;
int gOnline = 0;

/* The answers of the expansion, counted instead of sent. */
void count(MsgAddressO*, int32_t type, void* body) {
    // Other message types leave the two counts as the last tree update set them.
    if (type != PLUGIN_UPDATE_TREE_MSG)
        return;
    auto* update = static_cast<PluginUpdateTreeO*>(body);
    // Starting again from zero keeps repeated iterations from adding up.
    gListed = gOnline = 0;
    // Only the direct children of the first node are counted. An update without a tree, or with an
    // empty one, leaves both counts at 0.
    TreeNodeO* root = update->tree != nullptr ? update->tree->first : nullptr;
    for (TreeNodeO* n = root != nullptr ? root->firstChild : nullptr; n != nullptr; n = n->next) {
        ++gListed;
        gOnline += static_cast<GuiTreeDataO*>(n->object)->integer == 2;
    }
}

/* A test auditor that admits every client. */
void* admitAll(int32_t type, void* body) {
    // Type 0 is answered with the integer 1. Any other type is taken for a client filter request
    // and its body is cast unchecked, so a new kind of question needs its own branch here.
    if (type == 0)
        return ObjIntegerNew(1);
    AudFilterClientsResponseO* r = nullptr;
    ObjCreate(&r, AudFilterClientsResponseO, AUD_FILTER_CLIENTS_RESPONSE_MAGIC,
              AUD_FILTER_CLIENTS_RESPONSE_FORMAT, MemGetDefaultPoolId());
    r->success = 1;
    // The response shares the request's list instead of copying it, so it needs a reference of its
    // own; without it, releasing both objects would drop one reference twice.
    ObjIncRefCount(static_cast<AudFilterClientsRequestO*>(body)->items);
    r->kept = static_cast<AudFilterClientsRequestO*>(body)->items;
    return r;
}

// Builds one data set twice, in the media database and in an sqlite3 file, with the same stream
// ids, media ids and lengths, so that both benchmarks answer the same question. The constructor
// does all the work, and the request it leaves behind is reused by every iteration.
struct Start {
    hvtest::TempHome home;
    sqlite3* db = nullptr;
    MsgMessageO* request = nullptr;
    Start() {
        ContextInitialize();
        TraceSetLevelInternal(TRACE_ALWAYS);
        SysSetLocalMachineName("benchhost");
        std::filesystem::create_directories(home.file("config"));
        MedMgrRegisterKinds();
        MedDatabaseInitialize();
        BlckSetJournalMode(0);
        // The library comes before the fill, because each segment takes its medium id from this
        // list.
        std::vector<UniqueT> media = library();
        sqlite3_open(home.file("browse.sqlite").c_str(), &db);
        // One transaction spans all the inserts up to the COMMIT below; otherwise each of the
        // million rows would be a transaction of its own. The tables get no index, so finding the
        // matching rows is part of the query's measured time.
        sqlite3_exec(
            db,
            "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; CREATE TABLE backups(id INTEGER, stream "
            "BLOB, size INTEGER); CREATE TABLE segments(stream BLOB, offset INTEGER, length INTEGER, mid "
            "BLOB); CREATE TABLE online(mid BLOB); BEGIN;",
            nullptr, nullptr, nullptr);
        sqlite3_stmt* addBackup = nullptr;
        sqlite3_stmt* addSegment = nullptr;
        sqlite3_stmt* addOnline = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO backups VALUES(?,?,?)", -1, &addBackup, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO segments VALUES(?,?,?,?)", -1, &addSegment, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO online VALUES(?)", -1, &addOnline, nullptr);
        for (const UniqueT& m : media) {
            // Ids are stored as their raw bytes, so the joins compare them byte for byte.
            // SQLITE_TRANSIENT makes sqlite3 take its own copy at the bind.
            sqlite3_bind_blob(addOnline, 1, &m, int(sizeof m), SQLITE_TRANSIENT);
            sqlite3_step(addOnline);
            // A stepped statement must be reset before it can take new bindings.
            sqlite3_reset(addOnline);
        }
        for (int b = 0; b < kBackups; ++b) {
            UniqueT stream;
            UniqueCreate(&stream);
            backup(b, stream);
            sqlite3_bind_int(addBackup, 1, b);
            sqlite3_bind_blob(addBackup, 2, &stream, int(sizeof stream), SQLITE_TRANSIENT);
            // The size is exactly the sum of the stream's segments, 1000 * 1048576 = 1048576000,
            // which the query's equality test depends on. The cast keeps the product in 64 bits if
            // kPerStream grows to 2048 or more.
            sqlite3_bind_int64(addBackup, 3, int64_t(kPerStream) * 1048576);
            sqlite3_step(addBackup);
            sqlite3_reset(addBackup);
            for (int k = 0; k < kPerStream; ++k) {
                MedMgrSegmentInfoO* seg = nullptr;
                ObjCreate(&seg, MedMgrSegmentInfoO, MEDMGR_SEGMENT_INFO_MAGIC, MEDMGR_SEGMENT_INFO_FORMAT,
                          MemGetDefaultPoolId());
                UniqueCreate(&seg->SegmentId);
                // All segments of a stream lie on one medium: backup 23 goes to media[3].
                seg->MidId = media[size_t(b % kMedia)];
                seg->StreamId = stream;
                // Segments follow each other without gap or overlap: k = 2 starts at 2097152,
                // where k = 1 ends.
                seg->Offset = int64_t(k) * 1048576;
                seg->Length = 1048576;
                MedDbAddSegment(seg);
                sqlite3_bind_blob(addSegment, 1, &stream, int(sizeof stream), SQLITE_TRANSIENT);
                sqlite3_bind_int64(addSegment, 2, seg->Offset);
                sqlite3_bind_int64(addSegment, 3, seg->Length);
                sqlite3_bind_blob(addSegment, 4, &seg->MidId, int(sizeof seg->MidId), SQLITE_TRANSIENT);
                sqlite3_step(addSegment);
                sqlite3_reset(addSegment);
                ObjRelease(&seg);
            }
        }
        sqlite3_finalize(addBackup);
        sqlite3_finalize(addSegment);
        sqlite3_finalize(addOnline);
        sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
        BlckSetJournalMode(2);
        // The sink and the auditor are in place before the first expansion can run, so its answers
        // reach count and its client questions reach admitAll.
        MedSendSetSink(count);
        MedSendSetAuditor(admitAll);
        request = expansion();
    }

    /* one robot library holding the media of every segment in its slots */
    std::vector<UniqueT> library() {
        DevMgrDevFdO* fd = nullptr;
        ObjCreate(&fd, DevMgrDevFdO, DEVMGR_DEVFD_MAGIC, DEVMGR_DEVFD_FORMAT, MemGetDefaultPoolId());
        fd->pszName = dup("LIB");
        fd->pszMachine = dup("benchhost");
        fd->pszService = dup("Changer Manager");
        fd->lType = 5;
        TreeNodeO* lib = nullptr;
        MedDevTreeChangerNew(&lib, fd, "LIB", MEDMGR_CLASS_TAPE_MEDIA);
        ObjRelease(&fd);
        MedDevTreeBaysGroupNew(lib);
        MedDevTreeSlotsGroupNew(lib);
        std::vector<UniqueT> media;
        for (int s = 1; s <= kMedia; ++s) {
            TreeNodeO* slot = nullptr;
            MedDevTreeSlotNodeCreate(&slot, lib, s, 1000 + s, MEDMGR_CLASS_TAPE_MEDIA, 1, -1, 3,
                                     MEDMGR_BARCODE_NONE, nullptr, 0, 0);
            // The new id is written straight into the medium's item in the tree and also returned,
            // which is what ties the segments to media the tree knows.
            MedMgrItemO* m = MedDevTreeItem(slot->firstChild);
            UniqueCreate(&m->uMediaId);
            media.push_back(m->uMediaId);
        }
        return media;
    }

    void backup(int number, const UniqueT& stream) {
        MedMgrBackupRecordO* b = nullptr;
        ObjCreate(&b, MedMgrBackupRecordO, MEDMGR_BACKUP_RECORD_MAGIC, MEDMGR_BACKUP_RECORD_FORMAT,
                  MemGetDefaultPoolId());
        UniqueCreate(&b->backupId);
        // The number makes each session id different: backup 0 gets 1, backup 999 gets 1000.
        UniqueCreateSessionId(&b->sessionId, 7, uint32_t(number + 1), 1);
        b->client = dup("alpha");
        b->pluginName = dup("Files");
        b->pluginId = 7;
        b->jobName = dup("nightly");
        // Dates are one second apart, so no two backups share one.
        b->date = 1700000000 + number;
        b->streamMap = ListNewFromPool(0, MemGetDefaultPoolId());
        BackupIndexStreamMapEntryO* e = nullptr;
        ObjCreate(&e, BackupIndexStreamMapEntryO, BACKUP_INDEX_STREAM_MAP_ENTRY_MAGIC,
                  BACKUP_INDEX_STREAM_MAP_ENTRY_FORMAT, MemGetDefaultPoolId());
        e->size = int64_t(kPerStream) * 1048576;
        // The link from backup to segments: this is the id every segment of the stream carries as
        // StreamId.
        e->globalId = stream;
        e->localId = 1;
        // The push is given the pointer's address and takes over the entry, so no release follows
        // here, unlike for the backup itself.
        ListPushLastItemInternal(b->streamMap, reinterpret_cast<void**>(&e));
        int32_t id = 0;
        IndxAddObjectToTable(&id, MedDbTable(MEDDB_TABLE_BACKUP), b);
        ObjRelease(&b);
    }

    /* the GUI's action 30 on alpha / Files in the plug-in view, checking online, over a channel */
    MsgMessageO* expansion() {
        MedMgrDoActionO* body = nullptr;
        ObjCreate(&body, MedMgrDoActionO, PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT,
                  MemGetDefaultPoolId());
        body->action = 30;
        ListO* path = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
        // The path must match the client and pluginName given to every backup, and the node's
        // value 7 below their pluginId, or the expansion would not find them.
        for (const char* name : {"alpha", "Files"}) {
            ObjStringO* s = ObjStringNew(name);
            ListPushLastItemInternal(path, reinterpret_cast<void**>(&s));
        }
        body->path = path;
        GuiTreeDataO* node = MedMgrRestoreNewTreeData(0);
        node->view.value = 7;
        node->view.text = dup("Files");
        body->node = node;
        RestoreFilterO* filter = nullptr;
        ObjCreate(&filter, RestoreFilterO, RESTORE_FILTER_MAGIC, RESTORE_FILTER_FORMAT,
                  MemGetDefaultPoolId());
        filter->lFrom = -1;
        filter->lTo = -1;
        filter->bCheckOnline = 1;
        filter->lView = 1;
        body->qualifier = filter;
        MsgMessageO* m = nullptr;
        MsgCreate(&m, MsgLocalAddress(), PLUGIN_DO_ACTION_MSG, body);
        ObjRelease(&body);
        // The source set by MsgCreate is released before the pointer is overwritten with a blank
        // address, so its reference is not lost.
        ObjRelease(&m->source);
        ObjCreate(&m->source, MsgAddressO, MSG_ADDRESS_MAGIC, MSG_ADDRESS_FORMAT, MemGetDefaultPoolId());
        return m;
    }
};

// The static is built on the first call, by whichever benchmark runs first, and shared afterwards.
// Both benchmarks call this before their loop, which keeps the fill out of the measured time.
Start& start() {
    static Start s;
    return s;
}

void BM_ExpandClientCheckOnline(benchmark::State& state) {
    Start& s = start();
    // The sink is called from within the expansion, so walking the answer to count it is part of
    // the measured time.
    for (auto _ : state)
        MedMgrRestoreExpandItem(static_cast<MedMgrDoActionO*>(s.request->body), s.request);
    state.counters["listed"] = gListed;
    state.counters["online"] = gOnline;
}
BENCHMARK(BM_ExpandClientCheckOnline)->Unit(benchmark::kMillisecond);

void BM_SqliteHashJoinOfTheSameRows(benchmark::State& state) {
    Start& s = start();
    /* per backup: the bytes its stream has on online media (the coverage, as sqlite3 sees it) */
    sqlite3_stmt* query = nullptr;
    // Each backup joins 1000 segments of 1048576 bytes, so the sum equals its size and the second
    // column is 1. A backup with no segment on online media would give no row at all, and a medium
    // listed twice in online would double the sum and turn the result to 0.
    sqlite3_prepare_v2(
        s.db,
        "SELECT b.id, SUM(g.length) = b.size FROM backups b JOIN segments g ON g.stream = b.stream "
        "JOIN online o ON o.mid = g.mid GROUP BY b.id",
        -1, &query, nullptr);
    int64_t online = 0;
    for (auto _ : state) {
        online = 0;
        // Adding the 0 or 1 of each row counts the fully covered backups; stepping to the end
        // makes sqlite3 produce every group.
        while (sqlite3_step(query) == SQLITE_ROW)
            online += sqlite3_column_int(query, 1);
        // The reset lets the next iteration run the same prepared statement from the start, so
        // preparing it is not measured.
        sqlite3_reset(query);
    }
    sqlite3_finalize(query);
    state.counters["online"] = double(online);
}
BENCHMARK(BM_SqliteHashJoinOfTheSameRows)->Unit(benchmark::kMillisecond);

} // namespace
