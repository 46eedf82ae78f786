// The media database's queries against sqlite3 on the same rows: 200 Media, 5,000 Segments
// and 500 Backup records are written through the module and into sqlite3, and the segment,
// stream, backup and label queries must give the rows and the order of the matching SQL,
// before and after the database is opened again.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "database/records.h"
#include "../../tests/medfixture.h"

using medtest::hex;
using medtest::MedTest;

namespace {

// The same pseudo-random rows go into the media database and into an sqlite3 file, and each module
// query is then compared with a SELECT as newline-separated text. The set-up keeps the ids it made
// in vectors, from which the checks pick what to ask for. Fixed random seeds make both rounds of
// checks ask the same questions. Only the module's database is reopened between them; the sqlite3
// file stays as the reference.
constexpr int kMedia = 200;
constexpr int kSegments = 5000;
constexpr int kBackups = 500;

// The id is the insertion number starting at 1. It gives SQL the order in which the module
// received the segments.
struct SegmentRow {
    int id;
    UniqueT segment, mid, stream;
    int64_t offset, length;
};

// Holds both copies of the data and the helpers that turn module lists and SQL output into the
// same text form.
class QueriesAgainstSqlite : public MedTest {
protected:
    // The base set-up runs first because the rows below go into the database it provides. All
    // draws share one generator, so adding or moving a draw changes every later row in both copies
    // alike.
    void SetUp() override {
        MedTest::SetUp();
        std::mt19937 random(52);
        std::ostringstream sql;
        sql << "CREATE TABLE media(mid TEXT, label TEXT, grp TEXT, unavailable INT, imported INT);\n"
               "CREATE TABLE seg(id INT, segid TEXT, mid TEXT, stream TEXT, off INT, len INT);\n"
               "CREATE TABLE backup(id INT, backupid TEXT);\n"
               "CREATE TABLE bstream(backup INT, stream TEXT);\nBEGIN;\n";
        // "G1" and "g1" differ only in case, to test that groups are matched without regard to it;
        // the empty name stands for media without a group.
        static const char* const groups[] = {"", "G1", "g2", "G3", "g1"};
        for (int i = 0; i < kMedia; i++) {
            UniqueT mid = medtest::newId();
            mids_.push_back(mid);
            char label[32];
            // Every seventh label is empty and must be left out of label lists. As 37 and 200
            // share no factor, the numbers do not repeat and are out of insertion order: i=1 gives
            // Lbl037, i=6 gives lbl022.
            snprintf(label, sizeof label, i % 7 == 0 ? "" : (i % 2 ? "Lbl%03d" : "lbl%03d"),
                     (i * 37) % kMedia);
            const char* group = groups[random() % 5];
            MedMgrMediaO* m = medtest::Media(mid, label, group);
            m->Unavailable = i % 11 == 0;
            m->NeedsToBeImported = i % 13 == 0;
            ASSERT_EQ(MedDbNewMedia(m), 1);
            sql << "INSERT INTO media VALUES('" << hex(mid) << "','" << label << "','" << group << "',"
                << m->Unavailable << "," << m->NeedsToBeImported << ");\n";
            ObjRelease(&m);
        }
        // Streams of backups: each stream is cut into consecutive segments on random media.
        for (int b = 0; b < kBackups; b++) {
            UniqueT backupId = medtest::newId();
            std::vector<UniqueT> streams;
            // Backups have 1, 2 or 3 streams in turn, so some can match a stream query more than
            // once.
            for (int s = 0; s < 1 + b % 3; s++) {
                streams.push_back(medtest::newId());
                streams_.push_back(streams.back());
                sql << "INSERT INTO bstream VALUES(" << b + 1 << ",'" << hex(streams.back()) << "');\n";
            }
            MedMgrBackupRecordO* rec = medtest::Backup(backupId, streams);
            int32_t id = 0;
            ASSERT_EQ(IndxAddObjectToTable(&id, MedDbTable(MEDDB_TABLE_BACKUP), rec), 1);
            // The bstream rows above were already written with b + 1 as the backup's number, so
            // the table must hand out exactly that id or the SQL join would name other backups.
            ASSERT_EQ(id, b + 1);
            sql << "INSERT INTO backup VALUES(" << id << ",'" << hex(backupId) << "');\n";
            ObjRelease(&rec);
        }
        // Holds the end of each stream so far, so its segments meet without gap or overlap: after
        // lengths 500 and 70 the next one starts at 570. Random stream choice interleaves the
        // streams in the table.
        std::vector<int64_t> next(streams_.size(), 0);
        for (int i = 0; i < kSegments; i++) {
            size_t s = random() % streams_.size();
            SegmentRow row{i + 1,       {},      mids_[random() % kMedia],
                           streams_[s], next[s], int64_t(1 + random() % 100000)};
            next[s] += row.length;
            MedMgrSegmentInfoO* seg = medtest::Segment(row.mid, row.stream, row.offset, row.length);
            row.segment = seg->SegmentId;
            ASSERT_EQ(MedDbAddSegment(seg), 1);
            ObjRelease(&seg);
            segments_.push_back(row);
            sql << "INSERT INTO seg VALUES(" << row.id << ",'" << hex(row.segment) << "','" << hex(row.mid)
                << "','" << hex(row.stream) << "'," << row.offset << "," << row.length << ");\n";
        }
        sql << "COMMIT;\n";
        database_ = home_.file("oracle.db");
        sqlite(sql.str());
    }

    // The script goes through a file to the shell's standard input, which avoids quoting it or
    // passing the large insert script as an argument. sqlite3 prints one value per line, the form
    // lines() builds. database_ must be set before the first call.
    std::string sqlite(const std::string& script) {
        std::string path = home_.file("script.sql");
        hvtest::WriteFile(path, script);
        hvtest::RunResult r =
            hvtest::RunProgram("/bin/sh", {"-c", "/usr/bin/sqlite3 -batch " + database_ + " < " + path});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }

    // A null list gives an empty string, just as a SELECT without rows prints nothing, so both
    // cases compare equal.
    static std::string lines(ListO* list, std::string (*field)(void*)) {
        std::string out;
        for (ListNodeO* n = list != nullptr ? list->first : nullptr; n != nullptr; n = n->next)
            out += field(n->item) + "\n";
        return out;
    }

    static std::string segmentId(void* item) {
        return hex(static_cast<MedMgrSegmentInfoO*>(item)->SegmentId);
    }
    static std::string backupId(void* item) { return hex(static_cast<MedMgrBackupRecordO*>(item)->backupId); }
    static std::string text(void* item) { return hv::orNull(ObjGetString(item)); }

    void checkQueries() {
        // The generator is seeded anew on each call, so the round after the reopen repeats the
        // picks of the first.
        std::mt19937 random(7);
        for (int i = 0; i < 20; i++) {
            const UniqueT& mid = mids_[random() % kMedia];
            ListO* list = nullptr;
            std::string want = sqlite("SELECT segid FROM seg WHERE mid='" + hex(mid) + "' ORDER BY id;");
            // The query returns 0 when nothing matches, and the list may then still be null, hence
            // the check before the release.
            EXPECT_EQ(MedDbGetMediaSegments(&list, &mid), want.empty() ? 0 : 1);
            EXPECT_EQ(lines(list, segmentId), want);
            if (list != nullptr)
                ObjRelease(&list);
        }
        for (int i = 0; i < 30; i++) {
            const SegmentRow& row = segments_[random() % kSegments];
            // A segment covers its start but not its end. For offset 1000 and length 10 the
            // offsets tried are 1005 and 1009, both inside, and 1010, which belongs to the next
            // segment if there is one.
            for (int64_t at :
                 {row.offset + row.length / 2, row.offset + row.length - 1, row.offset + row.length}) {
                ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
                std::string want = sqlite("SELECT segid FROM seg WHERE stream='" + hex(row.stream) +
                                          "' AND off<=" + std::to_string(at) + " AND off+len>" +
                                          std::to_string(at) + " ORDER BY id;");
                EXPECT_EQ(MedDbGetStreamSegments(list, &row.stream, at), want.empty() ? 0 : 1);
                EXPECT_EQ(lines(list, segmentId), want)
                    << "offset " << at - row.offset << " of " << row.length;
                ObjRelease(&list);
            }
        }
        for (int i = 0; i < 10; i++) {
            std::vector<UniqueT> wanted;
            std::string in;
            for (int k = 0; k < 3; k++) {
                wanted.push_back(streams_[random() % streams_.size()]);
                in += (k ? ",'" : "'") + hex(wanted.back()) + "'";
            }
            wanted.push_back(medtest::newId()); // a stream no backup has
            ListO* ids = medtest::Ids(wanted);
            ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
            // A backup using two of the wanted streams must be listed once, as the SQL IN does,
            // and the unknown stream must neither add a row nor make the call fail.
            EXPECT_EQ(MedDbGetBackupsUsingStreams(list, ids), 1);
            EXPECT_EQ(
                lines(list, backupId),
                sqlite(
                    "SELECT backupid FROM backup WHERE id IN (SELECT backup FROM bstream WHERE stream IN (" +
                    in + ")) ORDER BY id;"));
            ObjRelease(&list);
            ObjRelease(&ids);
        }
        // Media without a group pass every filter, so an empty group list still selects those.
        // "g3" has to find "G3".
        struct Filter {
            std::vector<const char*> groups;
            const char* where;
        } filters[] = {
            {{"G1", "g3"}, "(grp='' OR lower(grp) IN ('g1','g3'))"},
            {{}, "(grp='')"},
        };
        for (const Filter& f : filters) {
            ListO* groups = ListNewFromPool(0, MemGetDefaultPoolId());
            for (const char* g : f.groups) {
                ObjStringO* s = ObjStringNew(g);
                ListPushLastItemInternal(groups, reinterpret_cast<void**>(&s));
            }
            ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
            EXPECT_EQ(MedDbFilteredLogicalIdList(list, groups), 1);
            EXPECT_EQ(
                lines(list, text),
                sqlite(std::string("SELECT label FROM media WHERE unavailable=0 AND imported=0 AND label<>'' "
                                   "AND ") +
                       f.where + " ORDER BY label COLLATE BINARY;"));
            ObjRelease(&list);
            ObjRelease(&groups);
        }
        ListO* all = ListNewFromPool(0, MemGetDefaultPoolId());
        EXPECT_EQ(MedDbLogicalIdList(all), 1);
        // Binary order puts capitals first, so all "Lbl" names come before the "lbl" ones; a sort
        // that ignored case would fail here.
        EXPECT_EQ(lines(all, text), sqlite("SELECT label FROM media WHERE unavailable=0 AND imported=0 AND "
                                           "label<>'' ORDER BY label COLLATE BINARY;"));
        ObjRelease(&all);
    }

    std::string database_;
    std::vector<UniqueT> mids_;
    std::vector<UniqueT> streams_;
    std::vector<SegmentRow> segments_;
};

TEST_F(QueriesAgainstSqlite, SegmentStreamBackupAndLabelQueriesMatchSqlAlsoAfterAReopen) {
    checkQueries();
    reopen();
    checkQueries();
    // The group names of available media came back with the reopen.
    ListO* groups = ListNewFromPool(0, MemGetDefaultPoolId());
    MedDbGetMediaGroupList(groups);
    std::vector<std::string> names = medtest::Strings(groups);
    ObjRelease(&groups);
    // Unlike the label queries, this one does not exclude media waiting to be imported: their
    // groups count as long as the media is available.
    std::string want =
        sqlite("SELECT DISTINCT lower(grp) FROM media WHERE unavailable=0 AND grp<>'' ORDER BY 1;");
    std::string got;
    for (std::string& n : names) {
        // The module may return either spelling of a group, so names are lowered before the
        // comparison. The order is kept as returned and has to match the sorted SQL.
        std::transform(n.begin(), n.end(), n.begin(), ::tolower);
        got += n + "\n";
    }
    EXPECT_EQ(got, want);
}

} // namespace
