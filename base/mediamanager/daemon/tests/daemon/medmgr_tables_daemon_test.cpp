// The media manager's report tables fetched from the running hvmedmgr through the reports
// library, as a report asks for them: every table's field list against the field stanzas of
// its fields file (the table named in small letters), and the Media, Segments and
// BackupRecords rows against sqlite3 holding the rows written into the media database while
// the machine was down. The device tree is empty: the device tables answer no records at once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../../../tests/daemonlab.h"
#include "../../../tests/catalogfixture.h"
#include "core/context.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "database.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "medmgr.h"
#include "messages/msgtypes.h"
#include "reports/repfields.h"
#include "reports/reptabfetch.h"
#include "reports/reptables.h"
#include "reports/repvalues.h"

namespace {

using namespace std::chrono_literals;

std::string gNotes;

void note(const std::string& line) {
    hvtest::AppendLine(gNotes, line);
}

struct Records : cattest::CatalogTest {
    using CatalogTest::record;
    using CatalogTest::segment;
    using CatalogTest::session;
};

constexpr int kMedia = 40;
constexpr int kBackups = 60;

/* seed - Media, Backup, Segments and BackupIndex rows, and the same rows as SQL into
 * oracle.sql: backups kept for a year past the clock (so rotation at start leaves them),
 * some for ever, some by generations only */
int seed(const std::string& home) {
    int pid = hvtest::StartChild([home] {
        setenv("HVHOME", home.c_str(), 1);
        ContextInitialize();
        if (MedMgrRegisterKinds() != 1 || MedDatabaseInitialize() != 1)
            return 80;
        std::ostringstream sql;
        sql << "CREATE TABLE media(mid TEXT, label TEXT, segs INT);\n"
               "CREATE TABLE backup(id INT, backupid TEXT, session TEXT, client TEXT, gens INT, time INT);\n"
               "CREATE TABLE seg(mid TEXT, backup INT, kind INT);\nBEGIN;\n";
        int32_t later = int32_t(time(nullptr)) + 365 * 86400;
        std::vector<UniqueT> mids;
        std::vector<int> segments(kMedia, 0);
        for (int b = 0; b < kBackups; b++)
            segments[size_t((b * 7) % (kMedia - 5))]++; /* the last five media hold nothing */
        for (int i = 0; i < kMedia; i++) {
            UniqueT mid = medtest::newId();
            mids.push_back(mid);
            std::string label = "TAPE" + std::to_string(i);
            MedMgrMediaO* m = medtest::Media(mid, label.c_str());
            m->SegmentCount = segments[size_t(i)];
            if (MedDbNewMedia(m) != 1)
                return 81;
            ObjRelease(&m);
            sql << "INSERT INTO media VALUES('" << medtest::hex(mid) << "','" << label << "',"
                << segments[size_t(i)] << ");\n";
        }
        for (int b = 0; b < kBackups; b++) {
            UniqueT id = medtest::newId();
            UniqueT session = Records::session(uint32_t(100 + b), 1);
            int32_t generations = b % 5 == 1 ? 3 : -1;
            int32_t retire = b % 7 == 3 ? 0 : later + b * 60;
            MedMgrBackupRecordO* r = Records::record(id, session, {}, generations, retire);
            MemFree(&r->client);
            r->client = medtest::dup(("client" + std::to_string(b % 4)).c_str());
            r->date = later - 400 * 86400 + b * 3600;
            int32_t record = 0;
            if (IndxAddObjectToTable(&record, MedDbTable(MEDDB_TABLE_BACKUP), r) != 1)
                return 82;
            ObjRelease(&r);
            const UniqueT& mid = mids[size_t((b * 7) % (kMedia - 5))];
            MedMgrSegmentInfoO* s = Records::segment(mid, medtest::newId(), id, session, 0, 1000 + b);
            if (MedDbAddSegment(s) != 1)
                return 83;
            ObjRelease(&s);
            sql << "INSERT INTO backup VALUES(" << b << ",'" << medtest::hex(id) << "','"
                << medtest::hex(session) << "','client" << b % 4 << "'," << generations << "," << retire
                << ");\nINSERT INTO seg VALUES('" << medtest::hex(mid) << "'," << b << ",0);\n";
            if (b % 10 == 0) { /* an index written after the backup's data */
                MedMgrBackupIndexO* x = nullptr;
                ObjCreate(&x, MedMgrBackupIndexO, MEDMGR_BACKUP_INDEX_MAGIC, MEDMGR_BACKUP_INDEX_FORMAT,
                          MemGetDefaultPoolId());
                x->BackupId = id;
                x->Mid = mid;
                x->SessionId = session;
                x->Size = 64;
                x->UID = -1;
                if (IndxAddObjectToTable(&record, MedDbTable(MEDDB_TABLE_BACKUP_INDEX), x) != 1)
                    return 84;
                ObjRelease(&x);
                sql << "INSERT INTO seg VALUES('" << medtest::hex(mid) << "'," << b << ",1);\n";
            }
        }
        sql << "COMMIT;\n";
        MedDatabaseRelease();
        hvtest::WriteFile(home + "/oracle.sql", sql.str());
        return 0;
    });
    return hvtest::WaitExit(pid, 120s);
}

/* valueText - a record value as text: its state's name in angle brackets when not Normal */
std::string valueText(RepRecordFieldO* f) {
    if (f->state != REP_STATE_NORMAL)
        return "<" + std::to_string(f->state) + ">";
    void* v = f->value;
    if (ObjCheckType(v, OBJ_INTEGER_MAGIC))
        return std::to_string(ObjGetInteger(v));
    if (ObjCheckType(v, OBJ_INT64_MAGIC))
        return std::to_string(static_cast<ObjInt64O*>(v)->value);
    if (ObjCheckType(v, OBJ_STRING_MAGIC))
        return ObjGetString(v) != nullptr ? ObjGetString(v) : "";
    if (ObjCheckType(v, OBJ_UNIQUE_MAGIC)) {
        UniqueT id;
        memcpy(id.bytes, static_cast<ObjUniqueO*>(v)->id, sizeof id.bytes);
        return medtest::hex(id);
    }
    if (ObjCheckType(v, OBJ_BOOLEAN_MAGIC))
        return static_cast<ObjBooleanO*>(v)->value ? "true" : "false";
    return "<value>";
}

/* fetch - in the probe: the table's field list ("<tag> fields a b ..."), then the table with
 * the fields named ("<tag> result N" and one "<tag> row v|v|..." per record) */
void fetch(const std::string& tag, const char* table, const std::vector<std::string>& only) {
    hv::ScopedObject<ListO> fields;
    if (RepGetTableFieldsFromProc(fields.out(), "Media Manager", SysLocalMachineName(), table) != 0 ||
        fields.p == nullptr) {
        note(tag + " result fields-failed");
        return;
    }
    std::string names;
    for (ListNodeO* n = fields.p->first; n != nullptr; n = n->next)
        names += " " + std::string(static_cast<RepFieldO*>(n->item)->name);
    note(tag + " fields" + names);
    if (only.empty())
        return;
    /* the fields in the order asked */
    hv::ScopedObject<ListO> asked(ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId()));
    for (const std::string& name : only)
        for (ListNodeO* n = fields.p->first; n != nullptr; n = n->next)
            if (name == static_cast<RepFieldO*>(n->item)->name)
                ListAddLastItem(asked.p, n->item);
    hv::ScopedObject<RepTableInfoO> info;
    ObjCreate(info.out(), RepTableInfoO, REP_TABLE_INFO_MAGIC, REP_TABLE_INFO_FORMAT, MemGetDefaultPoolId());
    info.p->name = medtest::dup(table);
    info.p->process = medtest::dup("Media Manager");
    info.p->machine = medtest::dup(SysLocalMachineName());
    hv::ScopedObject<RepTableO> got;
    int32_t result = RepGetTableFromProc(got.out(), info.p, asked.p, nullptr, nullptr, nullptr, nullptr);
    note(tag + " result " + std::to_string(result));
    for (ListNodeO* n = got.p != nullptr && got.p->records != nullptr ? got.p->records->first : nullptr;
         n != nullptr; n = n->next) {
        std::string row;
        for (ListNodeO* v = static_cast<RepRecordO*>(n->item)->values->first; v != nullptr; v = v->next)
            row += (row.empty() ? "" : "|") + valueText(static_cast<RepRecordFieldO*>(v->item));
        note(tag + " row " + row);
    }
}

class MedMgrTables : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::MachineOptions options;
        options.configureExtra = "[Details]\nServer=TRUE\n";
        options.programs = daemonlab::Programs();
        options.procmgr = daemonlab::StartOfDay();
        machine_ = std::make_unique<hvtest::Machine>(options);
        mkdir(machine_->home.file("db").c_str(), 0700);
        mkdir(machine_->home.file("tmp").c_str(), 0700);
        /* The reports library serves a table only with the system time known. */
        machine_->home.write("config/timeserver.cfg", "[Time Synch]\nAm Time Server=true\n");
        gNotes = machine_->home.file("probe.notes");
    }
    void TearDown() override { machine_->Shutdown(); }

    /* probe - the work in a process of the machine, once the media manager answers */
    static int probe(const std::function<void()>& work) {
        int pid = hvtest::StartChild([work] {
            if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Table probe", PROC_TAG_END))
                return 90;
            bool up = daemonlab::MediaManagerAnswers();
            if (up)
                work();
            ProcCleanup(0);
            return up ? 0 : 1;
        });
        return hvtest::WaitExit(pid, 120s);
    }

    std::vector<std::string> noted(const std::string& tag, const std::string& kind) {
        std::vector<std::string> out;
        for (const std::string& line : hvtest::LinesStartingWith(gNotes, tag + " " + kind + " "))
            out.push_back(line.substr(tag.size() + kind.size() + 2));
        return out;
    }
    std::string result(const std::string& tag) {
        std::vector<std::string> r = noted(tag, "result");
        return r.empty() ? "none" : r[0];
    }

    /* sqlite - the lines sqlite3 gives for the seeded rows and the query */
    std::vector<std::string> sqlite(const std::string& query) {
        std::string script = hvtest::ReadFile(machine_->home.file("oracle.sql")) + query;
        machine_->home.write("query.sql", script);
        hvtest::RunResult r = hvtest::RunProgram(
            "/bin/sh", {"-c", "sqlite3 :memory: < '" + machine_->home.file("query.sql") + "'"});
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::string> lines;
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    std::unique_ptr<hvtest::Machine> machine_;
};

TEST_F(MedMgrTables, TheTablesAnswerTheirFieldsAndTheRowsTheDatabaseHolds) {
    const std::string home = machine_->home.path();
    ASSERT_EQ(seed(home), 0);
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    const std::vector<std::pair<std::string, std::string>> tables = {{"drives", "drives"},
                                                                     {"media", "media"},
                                                                     {"entryexitports", "entryexitports"},
                                                                     {"libraries", "libraries"},
                                                                     {"libraryslots", "libraryslots"},
                                                                     {"segments", "segments"},
                                                                     {"backuprecords", "backuprecords"}};
    ASSERT_EQ(
        probe([&] {
            for (const auto& [table, file] : tables)
                fetch(table, table.c_str(), {});
            fetch("D", "Drives", {"drivename", "status"});
            fetch("L", "LibrarySlots", {"slotstatus"});
            fetch("M", "Media", {"mediaid", "label", "segments", "mediaexpiresystime", "libraryid"});
            fetch("S", "Segments", {"MediaID", "BackupId", "SegmentId", "Offset", "SegmentExpirySysTime"});
            fetch("B", "BackupRecords", {"backupid", "sessionid", "clientname", "jobdefinitionid"});
        }),
        0)
        << machine_->TraceText();

    // Every field list is the field stanzas of the table's fields file, in order.
    for (const auto& [table, file] : tables) {
        std::string names;
        std::istringstream in(
            hvtest::ReadFile(std::string(HV_SOURCE_DIR) + "/config/reports/fields/" + file + "fields"));
        for (std::string line; std::getline(in, line);)
            if (line.rfind("[field:", 0) == 0)
                names += " " + line.substr(7, line.size() - 8);
        std::vector<std::string> got = noted(table, "fields");
        ASSERT_EQ(got.size(), 1u) << table << " " << result(table);
        EXPECT_EQ(" " + got[0], names) << table;
    }

    // No devices: the device tables end at once.
    EXPECT_EQ(result("D"), "0");
    EXPECT_EQ(noted("D", "row"), std::vector<std::string>{});
    EXPECT_EQ(result("L"), "0");
    EXPECT_EQ(noted("L", "row"), std::vector<std::string>{});

    // Media in Mid order, with the expiry of their sessions: never when a session is kept for
    // ever, by time only, otherwise the latest retire time.
    std::vector<std::string> media =
        sqlite("SELECT m.mid, m.label, m.segs, CASE\n"
               " WHEN NOT EXISTS(SELECT 1 FROM seg s WHERE s.mid = m.mid AND s.kind = 0) THEN '<3>'\n"
               " WHEN EXISTS(SELECT 1 FROM seg s JOIN backup b ON b.id = s.backup WHERE s.mid = m.mid AND "
               "b.time = 0)\n"
               "   THEN '<3>'\n"
               " ELSE COALESCE((SELECT MAX(b.time) FROM seg s JOIN backup b ON b.id = s.backup\n"
               "   WHERE s.mid = m.mid AND s.kind = 0 AND b.gens = -1), '<3>') END, '<1>'\n"
               "FROM media m ORDER BY m.mid;\n");
    ASSERT_EQ(media.size(), size_t(kMedia));
    EXPECT_EQ(result("M"), "0");
    EXPECT_EQ(noted("M", "row"), media);

    // Segments: the data segments, then the index records with their backup's id as segment.
    std::vector<std::string> segments =
        sqlite("SELECT s.mid, b.backupid, CASE s.kind WHEN 1 THEN b.backupid ELSE '?' END,\n"
               " CASE s.kind WHEN 1 THEN -1 ELSE 0 END,\n"
               " CASE WHEN s.kind = 1 THEN '<1>' WHEN b.time = 0 OR b.gens <> -1 THEN '<3>' ELSE b.time END\n"
               "FROM seg s JOIN backup b ON b.id = s.backup ORDER BY s.kind, b.id;\n");
    std::vector<std::string> rows = noted("S", "row");
    EXPECT_EQ(result("S"), "0");
    ASSERT_EQ(rows.size(), segments.size());
    std::vector<std::string> data(rows.begin(), rows.begin() + kBackups);
    std::vector<std::string> indexes(rows.begin() + kBackups, rows.end());
    std::vector<std::string> wantIndexes(segments.begin() + kBackups, segments.end());
    EXPECT_EQ(indexes, wantIndexes) << "index records after the segments, in Id order";
    // The segments' own ids are theirs alone: compare the rest, in any order of the scan.
    auto withoutSegmentId = [](std::string row) {
        size_t a = row.find('|', row.find('|') + 1);
        size_t b = row.find('|', a + 1);
        return row.substr(0, a) + "|?" + row.substr(b);
    };
    std::vector<std::string> got, want(segments.begin(), segments.begin() + kBackups);
    for (const std::string& r : data)
        got.push_back(withoutSegmentId(r));
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);

    // BackupRecords in Id order.
    EXPECT_EQ(result("B"), "0");
    EXPECT_EQ(noted("B", "row"),
              sqlite("SELECT backupid, session, client, 100 + id FROM backup ORDER BY id;\n"));
}

} // namespace
