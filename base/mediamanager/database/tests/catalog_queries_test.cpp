// Backup queries judged by sqlite3 holding the same records: the backup list under each
// filter, the client and plug-in lists (one entry per name without regard to case, spelt as
// met first), the export file read back record by record; staged reading in pieces; the
// import of an index file found on media; and the rotation check's schedule.
#include <set>
#include <sstream>

#include "backupqueries.h"
#include "../../tests/catalogfixture.h"
#include "core/filesys.h"
#include "core/objserial.h"
#include "database/records.h"
#include "hv/bytes.h"
#include "hv/scoped.h"
#include "plugin/ontapeindex.h"
#include "plugin/tapefmt.h"
#include "rotation.h"

namespace {

using cattest::CatalogTest;

// The values of one backup that the filters look at. They go both into the media database and into
// the SQL table, so the two can be asked the same question.
struct Row {
    const char* client;
    const char* plugin;
    const char* set;
    const char* job;
    int32_t date;
    bool incremental, archive;
};

// Names recur in different case, some backup sets are empty and two rows share the date 3000, so
// case folding, the set filters and inclusive date bounds each have rows that tell right from
// wrong. The tests rely on the rows getting ids 1 to 8 in this order.
const Row kRows[] = {
    {"Alpha", "Files", "Daily", "Nightly", 1000, false, false},
    {"alpha", "files", "", "Nightly", 2000, true, false},
    {"ALPHA", "SQL", "daily", "weekly", 3000, false, true},
    {"beta", "Files", "Weekly", "Weekly", 3000, true, false},
    {"Beta", "sql", "", "adhoc", 4000, false, false},
    {"gamma", "Mail", "Monthly", "Monthly", 5000, false, false},
    {"gamma", "Files", "daily", "nightly", 6000, true, true},
    {"delta", "FILES", "", "Nightly", 7000, false, false},
};

// Fills the backup table and an SQL table from the same rows under the same ids. A test then
// compares a query's result with the text sqlite3 prints for the equivalent SELECT.
class QueryTest : public CatalogTest {
protected:
    void SetUp() override {
        CatalogTest::SetUp();
        std::ostringstream sql;
        sql << "CREATE TABLE b(id INT, client TEXT, plugin TEXT, bset TEXT, job TEXT, date INT, incr INT, "
               "arch INT);\nBEGIN;\n";
        uint32_t job = 1;
        for (const Row& r : kRows) {
            MedMgrBackupRecordO* b = record(medtest::newId(), session(job++, 1), {});
            // record() has already given the record a client and a job name, so those strings are
            // freed before they are replaced.
            MemFree(&b->client);
            b->client = medtest::dup(r.client);
            b->pluginName = medtest::dup(r.plugin);
            // The id is the length of the name, so SQL can work it out with length(plugin): Files
            // gives 5 and SQL gives 3. Spellings that differ in case alone share an id.
            b->pluginId = int32_t(strlen(r.plugin));
            b->backupSet = medtest::dup(r.set);
            MemFree(&b->jobName);
            b->jobName = medtest::dup(r.job);
            b->date = r.date;
            b->isIncremental = r.incremental;
            b->isArchive = r.archive;
            int32_t id = 0;
            ASSERT_EQ(IndxAddObjectToTable(&id, MedDbTable(MEDDB_TABLE_BACKUP), b), 1);
            ObjRelease(&b);
            // The id is the one the table has just assigned, which makes ORDER BY id comparable
            // with the order of the table. The flags print as 0 or 1, and the values are put
            // between quotes unescaped, so a name in kRows must not contain a quote.
            sql << "INSERT INTO b VALUES(" << id << ",'" << r.client << "','" << r.plugin << "','" << r.set
                << "','" << r.job << "'," << r.date << "," << r.incremental << "," << r.archive << ");\n";
        }
        sql << "COMMIT;\n";
        // Must be set before the first sqlite() call, which puts this path into its command line.
        database_ = home_.file("oracle.db");
        sqlite(sql.str());
    }

    // Runs a script against the SQL database and returns what it prints: one line per row, with
    // columns separated by '|'. The script file is overwritten by the next call. A failed run is
    // reported as a test failure, but its output is still returned.
    std::string sqlite(const std::string& script) {
        std::string path = home_.file("script.sql");
        hvtest::WriteFile(path, script);
        hvtest::RunResult r =
            hvtest::RunProgram("/bin/sh", {"-c", "/usr/bin/sqlite3 -batch " + database_ + " < " + path});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }

    // Gives the ids in list order, one per line, which is how sqlite3 prints a single column.
    // Comparing the two strings therefore checks the order as well as the contents.
    static std::string ids(ListO* list) {
        std::string out;
        for (ListNodeO* n = list->first; n != nullptr; n = n->next)
            out += std::to_string(static_cast<MedMgrBackupRecordO*>(n->item)->id) + "\n";
        return out;
    }

    std::string database_;
};

TEST_F(QueryTest, TheBackupListUnderEachFilterIsTheMatchingSql) {
    // One set of filter arguments and the SQL condition that should select the same rows. A null
    // string or a 0 leaves that filter out.
    struct Case {
        const char* name;
        const char *client, *plugin, *set, *job;
        int32_t from, to;
        int32_t noArchives, noFull, noIncrementals, hasSet, noSet;
        const char* where;
    };
    const Case cases[] = {
        {"nothing", nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, "1"},
        {"client", "ALPHA", nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, "lower(client)='alpha'"},
        {"plug-in", nullptr, "files", nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, "lower(plugin)='files'"},
        {"backup set", nullptr, nullptr, "DAILY", nullptr, 0, 0, 0, 0, 0, 0, 0, "lower(bset)='daily'"},
        {"job name", nullptr, nullptr, nullptr, "nightly", 0, 0, 0, 0, 0, 0, 0, "lower(job)='nightly'"},
        {"date from, inclusive", nullptr, nullptr, nullptr, nullptr, 3000, 0, 0, 0, 0, 0, 0, "date>=3000"},
        {"date to", nullptr, nullptr, nullptr, nullptr, 0, 3000, 0, 0, 0, 0, 0, "date<=3000"},
        {"date to 0 has no bound", nullptr, nullptr, nullptr, nullptr, 2000, 0, 0, 0, 0, 0, 0, "date>=2000"},
        {"no archives", nullptr, nullptr, nullptr, nullptr, 0, 0, 1, 0, 0, 0, 0, "arch=0"},
        {"no full", nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 1, 0, 0, 0, "incr=1"},
        {"no incrementals", nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 1, 0, 0, "incr=0"},
        {"no full and no incrementals", nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 1, 1, 0, 0, "0"},
        {"has backup set", nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 1, 0, "bset<>''"},
        {"no backup set", nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 1, "bset=''"},
        {"together", "gamma", "FILES", nullptr, nullptr, 5500, 9000, 0, 0, 0, 0, 0,
         "client='gamma' AND lower(plugin)='files' AND date BETWEEN 5500 AND 9000"},
    };
    // For example, "date to" 3000 must give ids 1 to 4, including both rows dated 3000, while
    // "together" leaves id 7 alone: the other gamma row is a Mail backup dated 5000.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The caller supplies the list and the query fills it, so a fresh one per case keeps
        // earlier results out.
        ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
        EXPECT_EQ(MedDbGetBackupList(list, c.client, c.plugin, c.set, c.job, c.from, c.to, c.noArchives,
                                     c.noFull, c.noIncrementals, c.hasSet, c.noSet),
                  1);
        EXPECT_EQ(ids(list), sqlite(std::string("SELECT id FROM b WHERE ") + c.where + " ORDER BY id;"));
        ObjRelease(&list);
    }
}

TEST_F(QueryTest, ClientAndPluginListsHoldEachNameOnceAsFirstSpelt) {
    ListO* clients = ListNewFromPool(0, MemGetDefaultPoolId());
    ASSERT_EQ(MedDbGetClientList(clients, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0), 1);
    std::string got;
    for (const std::string& s : medtest::Strings(clients))
        got += s + "\n";
    // The smallest id in a group of equal names is the spelling met first. The rows give Alpha,
    // beta, gamma and delta, from ids 1, 4, 6 and 8.
    EXPECT_EQ(got, sqlite("SELECT client FROM b WHERE id IN (SELECT min(id) FROM b GROUP BY lower(client)) "
                          "ORDER BY id;"));
    ObjRelease(&clients);

    ListO* plugins = ListNewFromPool(0, MemGetDefaultPoolId());
    // The filter is in lower case and must still match Alpha, alpha and ALPHA. Their plug-ins are
    // Files, files and SQL, so the result is Files|5 and SQL|3.
    ASSERT_EQ(MedDbGetPluginList(plugins, "alpha", nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0), 1);
    got.clear();
    for (ListNodeO* n = plugins->first; n != nullptr; n = n->next) {
        auto* p = static_cast<MedMgrPluginO*>(n->item);
        got += std::string(p->name) + "|" + std::to_string(p->id) + "\n";
    }
    EXPECT_EQ(got, sqlite("SELECT plugin, length(plugin) FROM b WHERE id IN (SELECT min(id) FROM b WHERE "
                          "lower(client)='alpha' GROUP BY lower(plugin)) ORDER BY id;"));
    ObjRelease(&plugins);
}

TEST_F(QueryTest, TheExportFileHoldsEachMatchingRecordWithItsIndexPath) {
    std::string path = home_.file("export.bin");
    int32_t fd = -1;
    ASSERT_EQ(FileSysOpen(&fd, path.c_str(), FILE_MODE_WRITE | FILE_MODE_BINARY), 1);
    EXPECT_EQ(MedDbFilterBackupRecords(fd, nullptr, "files", nullptr, nullptr, 0, 0), 1);
    // Closed before the file is read back, so that the whole export is on file by then.
    FileSysClose(&fd);
    std::string bytes = hvtest::ReadFile(path);
    std::string got;
    // The export is a run of entries, each a little-endian 32-bit length followed by that many
    // bytes of a serialised object. The position moves on by 4 plus the length.
    for (size_t at = 0; at + 4 <= bytes.size();) {
        uint32_t length = hv::GetLe32(bytes.data() + at);
        // Checked before the bytes are used, because a wrong length would make the reconstruction
        // read past the end of the string.
        ASSERT_LE(at + 4 + length, bytes.size());
        void* object = nullptr;
        ASSERT_GT(ObjReconstructFromMemorySized(&object, bytes.data() + at + 4, int32_t(length)), 0);
        ASSERT_TRUE(ObjCheckType(object, MEDMGR_BACKUP_FILTER_MAGIC));
        // The entry and its record belong to the reconstructed object, so they may be used until
        // it is released at the end of the round. The type is checked first because the cast
        // itself checks nothing.
        auto* entry = static_cast<MedMgrBackupFilterO*>(object);
        auto* b = static_cast<MedMgrBackupRecordO*>(entry->record);
        char* expected = nullptr;
        ASSERT_EQ(MedDbGetIndexFilePath(&expected, b->id), 1);
        EXPECT_STREQ(entry->indexPath, expected);
        MemFree(&expected);
        got += std::to_string(b->id) + "\n";
        ObjRelease(&object);
        at += 4 + length;
    }
    // Case is ignored, so Files, files and FILES all match: ids 1, 2, 4, 7 and 8.
    EXPECT_EQ(got, sqlite("SELECT id FROM b WHERE lower(plugin)='files' ORDER BY id;"));
}

TEST_F(QueryTest, StagedReadingHandsOutRecordsInPiecesPastTheGaps) {
    // Records 1 to 8 exist; leave 1, 2 and 5.
    for (int32_t gone : {3, 4, 6, 7, 8}) {
        MedMgrBackupRecordO* b = nullptr;
        ASSERT_EQ(IndxGetObjectFromTable(reinterpret_cast<void**>(&b), MedDbTable(MEDDB_TABLE_BACKUP), "Id",
                                         gone, nullptr),
                  1);
        // The id passed here lies inside the record, so the record is released after the deletion
        // and not before.
        ASSERT_EQ(MedDbDeleteBackup(&b->backupId), 1);
        ObjRelease(&b);
    }
    MedMgrBackupRecordsStagedContextO* context = nullptr;
    ASSERT_EQ(MedDbBackupRecordsContextNew(&context), 1);
    std::vector<std::string> pieces;
    for (int round = 0; round < 3; round++) {
        ListO* list = nullptr;
        ASSERT_EQ(MedDbGetBackupRecords(&list, context, 2), 1);
        // The end of the reading is a null list with the result still 1, not an error.
        pieces.push_back(list != nullptr ? ids(list) : "none");
        if (list != nullptr)
            ObjRelease(&list);
    }
    // The first batch of two gives 1 and 2. The second passes over 3 and 4, gives 5 and comes out
    // short because nothing follows. The third has nothing left.
    EXPECT_EQ(pieces, (std::vector<std::string>{"1\n2\n", "5\n", "none"}));
    MedDbBackupRecordsContextFree(&context);
}

/* What happens to the table between two batches of a staged reading. */
enum class Between { Nothing, DropLastGiven, DropNextOne, AddOne };

// How many records to ask for at a time and what to change after a batch. The name becomes part of
// the test's name, so it is limited to letters, digits and underscores.
struct StagedCase {
    const char* name;
    int32_t batch;
    Between change;
};

class StagedTest : public QueryTest, public ::testing::WithParamInterface<StagedCase> {
protected:
    // An ASSERT returns from the function it stands in, so it needs a void function like this one.
    // It does not stop the calling test by itself.
    static void drop(int32_t id) {
        MedMgrBackupRecordO* b = nullptr;
        ASSERT_EQ(IndxGetObjectFromTable(reinterpret_cast<void**>(&b), MedDbTable(MEDDB_TABLE_BACKUP), "Id",
                                         id, nullptr),
                  1);
        ASSERT_EQ(MedDbDeleteBackup(&b->backupId), 1);
        ObjRelease(&b);
    }
    // Returns the id the table assigned. It uses EXPECT because ASSERT cannot be used in a
    // function that returns a value. Callers pass a new job number for each record, which gives it
    // a session of its own.
    static int32_t addOne(uint32_t job) {
        MedMgrBackupRecordO* b = record(medtest::newId(), session(job, 1), {});
        int32_t id = 0;
        EXPECT_EQ(IndxAddObjectToTable(&id, MedDbTable(MEDDB_TABLE_BACKUP), b), 1);
        ObjRelease(&b);
        return id;
    }
};

// Every batch must be the first records still there past the last one handed out: a resume
// that starts again, passes over the record at the boundary or gives the last one twice
// shows up in the first batch that differs, as does one that loses its place when the record
// it stopped at, or the one after it, went in the meantime.
TEST_P(StagedTest, EachBatchResumesAfterTheLastRecordGiven) {
    const StagedCase& c = GetParam();
    // The ids that should be in the table. It is changed along with the table, so the expected
    // batch is worked out without asking the code under test.
    std::set<int32_t> live;
    for (int32_t id = 1; id <= 8; id++)
        live.insert(id);
    for (uint32_t job = 100; job < 122; job++)
        live.insert(addOne(job));
    // With 8 records from the fixture and 22 added here, the ids run to 30 and 25 records remain.
    // In batches of three, the gap at 10 and 11 falls between two batches (7, 8, 9 then 12, 13,
    // 14), while the one from 17 to 19 falls inside a batch (15, 16, 20).
    for (int32_t gone : {10, 11, 17, 18, 19}) {
        drop(gone);
        live.erase(gone);
    }
    MedMgrBackupRecordsStagedContextO* context = nullptr;
    ASSERT_EQ(MedDbBackupRecordsContextNew(&context), 1);
    // Lower than the ids in the table, so the first upper_bound starts at the first record.
    int32_t last = -1;
    uint32_t job = 200;
    // The limit stops a reading that never ends. The longest case, one record at a time, needs 26
    // rounds: 25 records and the empty batch.
    for (int round = 0; round < 100; round++) {
        SCOPED_TRACE("batch " + std::to_string(round) + " after " + std::to_string(last));
        std::vector<int32_t> expected;
        for (auto at = live.upper_bound(last); at != live.end() && int32_t(expected.size()) < c.batch; ++at)
            expected.push_back(*at);
        ListO* list = nullptr;
        ASSERT_EQ(MedDbGetBackupRecords(&list, context, c.batch), 1);
        std::vector<int32_t> got;
        // A null list leaves got empty, which is what is expected once no record is left past the
        // last one.
        if (list != nullptr) {
            for (ListNodeO* n = list->first; n != nullptr; n = n->next)
                got.push_back(static_cast<MedMgrBackupRecordO*>(n->item)->id);
            ObjRelease(&list);
        }
        // Stops at the first difference, since later rounds work out their batch from the last id
        // received here.
        ASSERT_EQ(got, expected);
        if (got.empty())
            break;
        last = got.back();
        // The context resumes from this id, so it is checked directly as well as through the next
        // batch.
        EXPECT_EQ(context->lastId, last);
        switch (c.change) {
        case Between::Nothing:
            break;
        // The context now names a record that is gone. After 1, 2 and 3, record 3 is deleted and
        // the next batch must still begin at 4.
        case Between::DropLastGiven:
            drop(last);
            live.erase(last);
            break;
        // After 1, 2 and 3, record 4 is deleted and the next batch must be 5, 6 and 7. Past the
        // last record there is nothing to drop, so the end is tested first.
        case Between::DropNextOne:
            if (auto next = live.upper_bound(last); next != live.end()) {
                drop(*next);
                live.erase(next);
            }
            break;
        case Between::AddOne: /* after the first few batches only, or the reading never ends */
            if (round < 4)
                live.insert(addOne(job++));
            break;
        }
    }
    // After an empty batch this already holds. It matters when the loop runs out of rounds with
    // records still unread.
    EXPECT_TRUE(live.upper_bound(last) == live.end()) << "the reading ended early";
    MedDbBackupRecordsContextFree(&context);
}

// The batch of 40 is larger than the 25 records, so one batch gives them all and the second must
// be empty. The deletions use batches of three, so the change falls at a boundary with records on
// both sides.
INSTANTIATE_TEST_SUITE_P(Batches, StagedTest,
                         ::testing::Values(StagedCase{"OneAtATime", 1, Between::Nothing},
                                           StagedCase{"ThreesOverTheGaps", 3, Between::Nothing},
                                           StagedCase{"AllInOne", 40, Between::Nothing},
                                           StagedCase{"LastGivenDeleted", 3, Between::DropLastGiven},
                                           StagedCase{"NextOneDeleted", 3, Between::DropNextOne},
                                           StagedCase{"RecordAdded", 4, Between::AddOne}),
                         [](const ::testing::TestParamInfo<StagedCase>& info) { return info.param.name; });

/* ---- Import ---- */

class ImportTest : public CatalogTest {
protected:
    // Appends the value in little-endian order whatever the byte order of the host, as the tags
    // and sizes in an index segment are stored.
    static void put32(std::string& out, uint32_t v) {
        char b[4];
        hv::PutLe32(b, v);
        out.append(b, 4);
    }
    // Rounds the length up to a multiple of the block with zero bytes: 700 becomes 1024 for a
    // block of 512. A length that is already a multiple stays as it is.
    static void padToBlock(std::string& out, int32_t block) {
        out.resize((out.size() + size_t(block) - 1) / size_t(block) * size_t(block), '\0');
    }
    static std::string serialise(void* object) {
        int32_t size = ObjSerializedSize(object);
        std::string bytes(size_t(size), '\0');
        EXPECT_EQ(ObjSerializeToMemorySized(object, bytes.data(), size), size);
        return bytes;
    }

    /* indexFile - one foreign block, then the index segment as the plug-in lays it on media: the
     * index's saveset, padding to the block, the tagged record and segment list, the index */
    std::string indexFile(MedMgrBackupRecordO* b, ListO* segments, const std::string& index, int32_t block,
                          int32_t format = TAPE_FORMAT_CPIO) {
        // The scoped objects release what the builder returns on either way out. The test for null
        // below is needed because a failed EXPECT lets the function go on.
        hv::ScopedObject<TapeDataO> saveset, endOfSet;
        EXPECT_EQ(OnTapeIndexBuild(saveset.out(), endOfSet.out(), format, 1), 1);
        if (saveset.p == nullptr)
            return {};
        std::string media(reinterpret_cast<const char*>(saveset.p->data.data), size_t(saveset.p->data.size));
        // The record's tag must start on a block boundary. With 4 bytes of tag and 4 of size after
        // it, the record itself begins at offset 8 of a block, which is checked below.
        padToBlock(media, block);
        std::string s = serialise(segments);
        // Kept for the test that expects an imported index record to carry this size.
        listSize_ = int64_t(s.size());
        for (const auto& [tag, bytes] :
             {std::pair{ON_TAPE_INDEX_RECORD_TAG, serialise(b)}, std::pair{ON_TAPE_INDEX_SEGMENTS_TAG, s}}) {
            put32(media, tag);
            put32(media, uint32_t(bytes.size()));
            media += bytes;
        }
        // The index has no tag, and its size takes 64 bits where the two parts before it use 32.
        char k[8];
        hv::PutLe64(k, index.size());
        media.append(k, 8);
        media += index;
        padToBlock(media, block);
        /* the plug-in's own reader finds the same parts in the segment */
        OnTapeIndexPartsT parts = {};
        EXPECT_EQ(OnTapeIndexLocate(&parts, reinterpret_cast<const uint8_t*>(media.data()),
                                    int64_t(media.size()), block, format),
                  1);
        EXPECT_EQ(parts.recordAt % block, 8);
        EXPECT_EQ(parts.indexSize, int64_t(index.size()));
        // The block of 0x5a in front belongs to no index, so an import has to pass over it to find
        // the segment.
        std::string out = std::string(size_t(block), '\x5a') + media;
        // Numbered, so a test can have two index files at the same time.
        std::string path = home_.file("index" + std::to_string(++files_) + ".bin");
        hvtest::WriteFile(path, out);
        return path;
    }

    // Builds the segment list as it is written to media. The cookie is a list of its own holding
    // the number and, if one is given, a session after it; the order counts. The import test finds
    // the number again as the UID of the index record and the session as its SessionId.
    static ListO* segmentList(const std::vector<MedMgrSegmentInfoO*>& segments, const UniqueT* session,
                              int32_t number) {
        ListO* list = ListNewFromPool(MEDMGR_SEGMENT_INFO_MAGIC, MemGetDefaultPoolId());
        for (MedMgrSegmentInfoO* s : segments) {
            MedMgrSegmentInfoO* held = s;
            ListPushLastItemInternal(list, reinterpret_cast<void**>(&held));
        }
        ListO* cookie = ListNewFromPool(0, MemGetDefaultPoolId());
        ObjIntegerO* n = ObjIntegerNew(number);
        ListPushLastItemInternal(cookie, reinterpret_cast<void**>(&n));
        if (session != nullptr) {
            MedMgrSessionO* s = nullptr;
            ObjCreate(&s, MedMgrSessionO, MEDMGR_SESSION_MAGIC, MEDMGR_SESSION_FORMAT, MemGetDefaultPoolId());
            s->sessionId = *session;
            ListPushLastItemInternal(cookie, reinterpret_cast<void**>(&s));
        }
        list->cookie = cookie;
        return list;
    }

    // Returns the index records held for a media. Each gets an extra reference, because releasing
    // the list would otherwise take them along, so the caller has to release each one. The result
    // is empty when the query finds nothing.
    std::vector<MedMgrBackupIndexO*> copiesOn(const UniqueT& mid) {
        std::vector<MedMgrBackupIndexO*> out;
        ListO* list = nullptr;
        if (MedDbGetMediaBackupIndexes(&list, &mid)) {
            for (ListNodeO* n = list->first; n != nullptr; n = n->next) {
                ObjIncRefCount(n->item);
                out.push_back(static_cast<MedMgrBackupIndexO*>(n->item));
            }
            ObjRelease(&list);
        }
        return out;
    }

    // Reads the index file the database keeps for a backup. The backup must be stored, since its
    // record is used without a test for null.
    std::string sideFile(const UniqueT& backupId) {
        MedMgrBackupRecordO* b = find(backupId);
        char* path = nullptr;
        MedDbGetIndexFilePath(&path, b->id);
        ObjRelease(&b);
        std::string text = hvtest::ReadFile(path);
        MemFree(&path);
        return text;
    }

    int64_t listSize_ = 0;
    int files_ = 0;
};

TEST_F(ImportTest, AnIndexAfterAForeignBlockIsImportedAndASecondCopyAddsOnlyItsIndexRecord) {
    UniqueT mid = media("scanned"), stream = medtest::newId(), backupId = medtest::newId(),
            s = session(900, 2);
    MedMgrBackupRecordO* b = record(backupId, s, {{stream, 150}}, -1, medtest::ClockTime() + 10 * 86400);
    // The segments of 100 and 50 make up the whole stream of 150.
    ListO* segments = segmentList(
        {segment(mid, stream, backupId, s, 0, 100), segment(mid, stream, backupId, s, 100, 50)}, &s, 5);
    // An index of 40000 bytes runs over 79 blocks of 512, so an import that stopped after a block
    // or lost its place would not give the same contents. The second file has the same record and
    // segments but another index, which tells whose text ends up on disk.
    std::string first = indexFile(b, segments, std::string(40000, 'i'), 512);
    std::string second = indexFile(b, segments, "another index", 512);
    ObjRelease(&b);
    ObjRelease(&segments);

    MedDbImportIndex(first.c_str(), &mid, 3, 0, 512);
    MedMgrBackupRecordO* stored = find(backupId);
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(retireListOf(stored)->count, 1);
    // Ten days is above the minimum life of one day, so the time comes through unchanged.
    EXPECT_EQ(static_cast<MedMgrRetireInfoO*>(retireListOf(stored)->first->item)->RetireTime,
              medtest::ClockTime() + 10 * 86400);
    ObjRelease(&stored);
    EXPECT_EQ(committedCount(), 2);
    EXPECT_EQ(sideFile(backupId), std::string(40000, 'i'));
    auto copies = copiesOn(mid);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0]->UID, 5);
    EXPECT_EQ(copies[0]->Position, 3);
    EXPECT_EQ(copies[0]->Size, listSize_);
    EXPECT_TRUE(UniqueEqual(&copies[0]->SessionId, &s));
    EXPECT_TRUE(logged(100060));
    for (auto* c : copies)
        ObjRelease(&c);

    // The backup is known by now. Position 9 and the other index text stand for a second copy on
    // the same media, which should add an index record and leave the backup, its segments and its
    // index file alone.
    MedDbImportIndex(second.c_str(), &mid, 9, 0, 512);
    stored = find(backupId);
    EXPECT_EQ(retireListOf(stored)->count, 1) << "no second entry for the same session";
    ObjRelease(&stored);
    EXPECT_EQ(committedCount(), 2) << "segments already held are refused";
    EXPECT_EQ(sideFile(backupId), std::string(40000, 'i')) << "a non-empty side file is kept";
    copies = copiesOn(mid);
    EXPECT_EQ(copies.size(), 2u);
    for (auto* c : copies)
        ObjRelease(&c);
}

TEST_F(ImportTest, TheRetireTimeIsRaisedToTheMinimumLifeAndTheIndexLifeSet) {
    UniqueT mid = media("scanned"), stream = medtest::newId(), backupId = medtest::newId(),
            s = session(901, 1);
    // The backup would expire in 60 seconds, less than the minimum of one day (86400 seconds), so
    // the import must move its retire time to a day from now.
    MedMgrBackupRecordO* b = record(backupId, s, {{stream, 10}}, -1, medtest::ClockTime() + 60);
    ListO* segments = segmentList({segment(mid, stream, backupId, s, 0, 10)}, nullptr, 1);
    std::string path = indexFile(b, segments, "x", 1024, TAPE_FORMAT_MTF);
    ObjRelease(&b);
    ObjRelease(&segments);
    // The fourth argument is the time until which the index is kept. It is expected as a life
    // object in the record's extension list; the other import tests pass 0.
    MedDbImportIndex(path.c_str(), &mid, 1, medtest::ClockTime() + 500, 1024);
    MedMgrBackupRecordO* stored = find(backupId);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(static_cast<MedMgrRetireInfoO*>(retireListOf(stored)->first->item)->RetireTime,
              medtest::ClockTime() + 86400);
    auto* ext = static_cast<ListO*>(stored->extension);
    ASSERT_NE(ext, nullptr);
    ASSERT_TRUE(ObjCheckType(ext->first->item, MEDMGR_INDEX_LIFE_MAGIC));
    EXPECT_EQ(static_cast<MedMgrIndexLifeO*>(ext->first->item)->life, medtest::ClockTime() + 500);
    ObjRelease(&stored);
}

TEST_F(ImportTest, ARecordWhoseRetireListLacksItsSegmentsSessionIsRefused) {
    UniqueT mid = media("scanned"), stream = medtest::newId(), backupId = medtest::newId();
    UniqueT s = session(902, 1);
    // record() makes the retire entry for the session it is given, here 903. Changing the session
    // id afterwards leaves a record and a segment of session 902 for which the retire list has no
    // entry.
    MedMgrBackupRecordO* b = record(backupId, session(903, 1), {{stream, 10}});
    b->sessionId = s; /* the segments' session, which no entry names */
    ListO* segments = segmentList({segment(mid, stream, backupId, s, 0, 10)}, nullptr, 1);
    std::string path = indexFile(b, segments, "x", 512);
    ObjRelease(&b);
    ObjRelease(&segments);
    MedDbImportIndex(path.c_str(), &mid, 1, 0, 512);
    EXPECT_TRUE(logged(100308));
    EXPECT_EQ(MedDbFindBackup(nullptr, &backupId), 0);
    EXPECT_EQ(committedCount(), 0);
}

TEST_F(ImportTest, DamagedFilesEndTheImportWithNothingAdded) {
    UniqueT mid = media("scanned"), backupId = medtest::newId();
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The size given is the largest signed 32-bit value, while the file has 13 bytes in all. The
    // import has to compare the size with the file before using it.
    std::string lying;
    put32(lying, 0x5050);
    put32(lying, 0x7fffffff); /* a record longer than the file */
    lying += "short";
    MedMgrBackupRecordO* b = record(backupId, session(904, 1), {});
    // The record is complete and readable, but the list after it claims 1000 bytes and has 3. The
    // backup must not be stored on the strength of the first part alone.
    std::string truncated;
    put32(truncated, 0x5050);
    std::string r = serialise(b);
    put32(truncated, uint32_t(r.size()));
    truncated += r;
    put32(truncated, 0x6060);
    put32(truncated, 1000); /* the list is cut off */
    truncated += "abc";
    ObjRelease(&b);
    const Case cases[] = {{"only foreign blocks", std::string(2048, 'z')},
                          {"a lying record size", lying},
                          {"a cut segment list", truncated}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = home_.file("damaged.bin");
        hvtest::WriteFile(path, c.bytes);
        MedDbImportIndex(path.c_str(), &mid, 1, 0, 512);
        // The truncated file holds this backup's record, so there the lookup shows that a readable
        // record was not added before the list failed.
        EXPECT_EQ(MedDbFindBackup(nullptr, &backupId), 0);
        EXPECT_EQ(committedCount(), 0);
        EXPECT_TRUE(copiesOn(mid).empty());
    }
}

/* ---- Rotation ---- */

TEST_F(CatalogTest, RotationRunsFirstAfterStartUpAndNotAgainWhileNothingIsPending) {
    // Already expired by one second, so the first pass has something to retire.
    MedMgrBackupRecordO* expired =
        record(medtest::newId(), session(950, 1), {}, -1, medtest::ClockTime() - 1);
    UniqueT first = expired->backupId;
    int32_t id = 0;
    // Added straight to the table and not through the catalogue, so the next retire time stays at
    // 0 and the pass is due because of the start alone.
    ASSERT_EQ(IndxAddObjectToTable(&id, MedDbTable(MEDDB_TABLE_BACKUP), expired), 1);
    ObjRelease(&expired);
    ASSERT_EQ(MedDbGetNextRetireTime(), 0) << "the database starts with the pass due";
    MediaMgrCheckRotation(0);
    EXPECT_EQ(MedDbFindBackup(nullptr, &first), 0);
    // With the expired backup gone no retire time is left, and -1 stands for that.
    EXPECT_EQ(MedDbGetNextRetireTime(), -1);
    EXPECT_EQ(MediaMgrRotationTimeout(), nullptr) << "nothing pending arms no timer";

    // Written behind the catalogue's back: an unforced check does not look; a forced one does.
    MedMgrBackupRecordO* later = record(medtest::newId(), session(951, 1), {}, -1, medtest::ClockTime() - 1);
    UniqueT second = later->backupId;
    ASSERT_EQ(IndxAddObjectToTable(&id, MedDbTable(MEDDB_TABLE_BACKUP), later), 1);
    ObjRelease(&later);
    MedMgrBackupRecordO* pending =
        record(medtest::newId(), session(952, 1), {}, -1, medtest::ClockTime() + 120);
    ASSERT_EQ(IndxAddObjectToTable(&id, MedDbTable(MEDDB_TABLE_BACKUP), pending), 1);
    ObjRelease(&pending);
    // The next retire time is still -1, as neither record was announced, so the expired one must
    // survive this call.
    MediaMgrCheckRotation(0);
    EXPECT_EQ(MedDbFindBackup(nullptr, &second), 1);
    // The forced pass reads the table again: it removes the expired backup and takes the time of
    // the one due in 120 seconds as the next.
    MediaMgrCheckRotation(1);
    EXPECT_EQ(MedDbFindBackup(nullptr, &second), 0);
    EXPECT_EQ(MedDbGetNextRetireTime(), medtest::ClockTime() + 120);
    ASSERT_NE(MediaMgrRotationTimeout(), nullptr);
    // The time left is in milliseconds, so 120 seconds give at most 120000. The lower bound leaves
    // room for the time the test itself has taken.
    int32_t left = TimeTimeoutLeft(MediaMgrRotationTimeout());
    EXPECT_GT(left, 100000);
    EXPECT_LE(left, 120000);
    // Gives up the timer armed by the forced pass, so it does not outlive this test.
    MediaMgrRotationRelease();
}

} // namespace
