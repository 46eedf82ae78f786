/*
 * The media manager's report tables walked as the reports library's provider side walks them
 * (GiveFields, Init, GiveRecord until it stops, Exit), over a device tree made here and a media
 * database written here. The device tables are judged by the places and drives built; Media,
 * Segments and BackupRecords by sqlite3 holding the same rows, and every date and time of day
 * by GNU date.
 */
#include <stdlib.h>
#include <strings.h>
#include <time.h>

#include <map>
#include <set>
#include <sstream>

#include "core/objkinds.h"
#include "database/records.h"
#include "medlists.h"
#include "medrepbackups.h"
#include "medtables.h"
#include "reports/repfields.h"
#include "reports/repvalues.h"
#include "../../../tests/selfixture.h"

namespace medtest {
namespace {

using Row = std::map<std::string, std::string>;

/* The outcome of one walk: Init's answer, the rows filled, the answer that ended the walk. */
struct Walked {
    // Stays -1 when the walk gives up before Init (unknown table or no field list), which keeps
    // that case apart from an Init that answered 0.
    int32_t init = -1;
    std::vector<Row> rows;
    // In the walks below 1 means a record was filled, 2 that the table is at its end and 0 that
    // the table gave up. It stays -1 when GiveRecord was not reached because Init did not answer
    // 1.
    int32_t last = -1;
    std::vector<std::string> misfits; /* "field" whose value is not of its type */
};

// A std::string may not be built from a null pointer, so a missing text becomes the empty string
// here.
std::string text(const char* t) {
    return t != nullptr ? t : "";
}

/* valueText - a record value as text: the state's name in angle brackets when it is not Normal */
std::string valueText(RepRecordFieldO* f) {
    // Built once, on the first call. Normal is left out because it is handled by reading the value
    // itself.
    static const std::map<int32_t, std::string> states = {{REP_STATE_NA, "<N/A>"},
                                                          {REP_STATE_UNKNOWN, "<Unknown>"},
                                                          {REP_STATE_NEVER, "<Never>"},
                                                          {REP_STATE_UNLIMITED, "<Unlimited>"}};
    // The state is judged before the value is touched, so a value lying behind a state such as
    // Never cannot reach the result. A state missing from the map still gives a readable text: 9
    // would come out as "<state 9>".
    if (f->state != REP_STATE_NORMAL)
        return states.count(f->state) ? states.at(f->state) : "<state " + std::to_string(f->state) + ">";
    void* v = f->value;
    char buffer[32];
    if (v == nullptr)
        return "<none>";
    if (ObjCheckType(v, OBJ_INTEGER_MAGIC))
        return std::to_string(ObjGetInteger(v));
    if (ObjCheckType(v, OBJ_INT64_MAGIC))
        return std::to_string(static_cast<ObjInt64O*>(v)->value);
    if (ObjCheckType(v, OBJ_BOOLEAN_MAGIC))
        return static_cast<ObjBooleanO*>(v)->value ? "true" : "false";
    if (ObjCheckType(v, OBJ_STRING_MAGIC))
        return text(ObjGetString(v));
    if (ObjCheckType(v, OBJ_UNIQUE_MAGIC)) {
        // The value keeps its id as plain bytes while hex takes a UniqueT, hence the copy. Its
        // length is that of the UniqueT's own array.
        UniqueT id;
        memcpy(id.bytes, static_cast<ObjUniqueO*>(v)->id, sizeof id.bytes);
        return hex(id);
    }
    if (ObjCheckType(v, REP_DATE_MAGIC)) {
        auto* d = static_cast<RepDateO*>(v);
        // Padded to the shape of GNU date's "%F", for example 2023-11-14, so that a report's date
        // can be compared with dateOf as plain text.
        snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", d->year, d->month, d->day);
        return buffer;
    }
    if (ObjCheckType(v, REP_TIME_MAGIC)) {
        auto* t = static_cast<RepTimeO*>(v);
        // The shape of GNU date's "%T", for the same plain comparison: 9 hours, 5 minutes and 0
        // seconds give 09:05:00.
        snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", t->hour, t->minute, t->second);
        return buffer;
    }
    // An object of a type not known here gets a visible marker, so a comparison with an expected
    // text fails instead of reading the object wrongly.
    return "<other>";
}

/* fits - the value is of the kind the field's type stands for */
bool fits(void* value, int32_t type) {
    // A system time travels as an ordinary integer object, so two field types share one kind. A
    // type added to the fields files must be added here too, or its values are reported as
    // misfits.
    static const std::map<int32_t, uint32_t> kinds = {
        {REP_TYPE_INTEGER, OBJ_INTEGER_MAGIC}, {REP_TYPE_SYSTIME, OBJ_INTEGER_MAGIC},
        {REP_TYPE_INT64, OBJ_INT64_MAGIC},     {REP_TYPE_STRING, OBJ_STRING_MAGIC},
        {REP_TYPE_BOOLEAN, OBJ_BOOLEAN_MAGIC}, {REP_TYPE_DATE, REP_DATE_MAGIC},
        {REP_TYPE_TIME, REP_TIME_MAGIC},       {REP_TYPE_UNIQUE, OBJ_UNIQUE_MAGIC}};
    // The count comes first because at() throws for a missing key; a type outside the map
    // therefore answers false.
    return kinds.count(type) != 0 && ObjCheckType(value, kinds.at(type));
}

/* GNU date's local "%F" or "%T" of a time */
std::string dateOf(int32_t stamp, const char* format) {
    // GNU date reads "@1700000000" as seconds since the epoch. The output ends in a newline, which
    // is cut off; if there were none, find gives npos and the whole output is kept.
    hvtest::RunResult r = hvtest::RunProgram("/bin/date", {"-d", "@" + std::to_string(stamp), format});
    return r.out.substr(0, r.out.find('\n'));
}

const RepDataGrabber* grabber(const char* table) {
    // The array has no count: it ends at the entry whose name is null. Names are compared without
    // regard to case, so "drives" and "Drives" lead to the same entry.
    for (const RepDataGrabber* g = MedMgrReportTables; g->name != nullptr; ++g)
        if (strcasecmp(g->name, table) == 0)
            return g;
    // Null for a table that is not in the array; walk tests for it before using the result.
    return nullptr;
}

// Fixture for the table tests. SetUp installs the fields files, walk drives one table through its
// four calls, and the remaining helpers build the device tree or write database records for the
// tables to read.
class TablesTest : public SelTest {
protected:
    // The base fixture is set up first; the files are then written through home_ and the
    // configuration is pointed at them, all before a test asks a table for its fields.
    void SetUp() override {
        SelTest::SetUp();
        /* the fields files, installed as a machine installs them */
        for (const auto& entry :
             std::filesystem::directory_iterator(std::string(HV_SOURCE_DIR) + "/config/reports/fields"))
            home_.write("reports/fields/" + entry.path().filename().string(), hvtest::ReadFile(entry.path()));
        // Points the Reports directory at the copies just written under the test's home, in place
        // of whatever the configuration named before.
        ASSERT_EQ(CfgSetString("configure.cfg", "Directories", "Reports", home_.file("reports").c_str()), 1);
    }

    /* fieldNames - the names of a table's fields file, in order */
    std::vector<std::string> fieldNames(const char* table) {
        ListO* fields = nullptr;
        std::vector<std::string> out;
        if (grabber(table)->GiveFields(&fields) == 1)
            for (ListNodeO* n = fields->first; n != nullptr; n = n->next)
                out.push_back(text(static_cast<RepFieldO*>(n->item)->name));
        ObjRelease(&fields);
        return out;
    }

    /* walk - the table with the fields named (all of its fields file when none), and a field
     * of that name added last when extra is given */
    Walked walk(const char* table, std::vector<std::string> only = {}, const char* extra = nullptr) {
        // Returned as it stands at each early exit, so the defaults of Walked show a caller how
        // far the walk came.
        Walked w;
        const RepDataGrabber* g = grabber(table);
        // EXPECT is used because gtest's ASSERT macros need a function returning void. It does not
        // stop the walk, so the null test below has to.
        EXPECT_NE(g, nullptr) << table;
        if (g == nullptr)
            return w;
        hv::ScopedObject<RepDGParamsO> params;
        ObjCreate(params.out(), RepDGParamsO, REP_DG_PARAMS_MAGIC, REP_DG_PARAMS_FORMAT,
                  MemGetDefaultPoolId());
        // The list is filled first and edited next, before Init, so the table sees the trimmed or
        // extended list from its first call on. The same params then go to each later call.
        EXPECT_EQ(g->GiveFields(&params.p->fields), 1) << table;
        if (params.p->fields == nullptr)
            return w;
        // Names are compared exactly, so a caller must spell them as the fields file does:
        // "DriveId" is not "driveid". A name that matches nothing is silently absent from the
        // rows. The fields keep the order of the file, not that of the argument.
        if (!only.empty())
            for (ListNodeO* n = params.p->fields->first; n != nullptr;) {
                // Taken before the node may be removed, since the removed node can no longer be
                // asked for its successor.
                ListNodeO* next = n->next;
                if (std::find(only.begin(), only.end(), text(static_cast<RepFieldO*>(n->item)->name)) ==
                    only.end())
                    ListRemoveItem(n);
                n = next;
            }
        if (extra != nullptr) {
            RepFieldO* added = nullptr;
            // A copy of the first field brings a complete field with a valid type, so the name is
            // the one thing the table can object to. At least one field must be left in the list
            // at this point.
            ObjDuplicateObject(&added, params.p->fields->first->item, 0);
            // The copy owns its name, so the old one is freed before the new one is put in its
            // place.
            MemFree(&added->name);
            added->name = dup(extra);
            ListAddLastItem(params.p->fields, added);
            // Gives up this function's own reference after adding; the field lives on in the list
            // for the rest of the walk.
            ObjRelease(&added);
        }
        // Init places the table's own state here, and the same pointer goes to each GiveRecord.
        // Exit is expected to set it back to null, which is checked after the loop.
        void* context = nullptr;
        w.init = g->Init(&context, params.p);
        // A table that refused at Init is not asked for records and gets no Exit.
        if (w.init != 1)
            return w;
        for (;;) {
            // Each turn starts from a blank record made from the field list, so no value of the
            // row before can show through in the next.
            hv::ScopedObject<RepRecordO> record(RepMakeBlankRecord(params.p->fields, 0));
            w.last = g->GiveRecord(record.p, context, params.p);
            // Any answer other than 1 ends the walk and the record at hand is dropped, so a
            // half-filled row never reaches rows.
            if (w.last != 1)
                break;
            Row row;
            ListNodeO* f = params.p->fields->first;
            // Values carry no names of their own here: the n-th value belongs to the n-th field,
            // so both lists are stepped together. Rows are keyed by field name, so of two fields
            // with one name the later would win.
            for (ListNodeO* v = record.p->values->first; v != nullptr && f != nullptr;
                 v = v->next, f = f->next) {
                auto* field = static_cast<RepFieldO*>(f->item);
                auto* value = static_cast<RepRecordFieldO*>(v->item);
                row[text(field->name)] = valueText(value);
                // A value in another state, such as N/A or Never, has nothing to judge by type. A
                // field that misfits in several rows is listed once for each of them.
                if (value->state == REP_STATE_NORMAL && !fits(value->value, field->type))
                    w.misfits.push_back(text(field->name));
            }
            w.rows.push_back(row);
        }
        // Called after an ordinary end and after a failed record alike, as in both cases Init had
        // succeeded.
        g->Exit(&context, params.p);
        EXPECT_EQ(context, nullptr) << table;
        return w;
    }

    // Gives the media a barcode that counts as read: the text is replaced, the old one being
    // freed, and the state is set with it. The node is returned so that calls can be nested around
    // the one that made the media.
    TreeNodeO* barcoded(TreeNodeO* media, const char* barcode) {
        MedMgrItemO* item = MedDevTreeItem(media);
        MemFree(&item->pszBarcode);
        item->pszBarcode = dup(barcode);
        item->lBarcodeState = MEDMGR_BARCODE_READ;
        return media;
    }

    // Makes a slot without media, with a physical position of 1000 plus its number: slot 3 shows
    // as logical 3 and physical 1003. The two differ so that a report mixing them up is caught.
    TreeNodeO* emptySlot(TreeNodeO* lib, int32_t number, int32_t lock) {
        TreeNodeO* slot = nullptr;
        EXPECT_EQ(MedDevTreeSlotNodeCreate(&slot, lib, number, 1000 + number, MEDMGR_CLASS_TAPE_MEDIA, 0, -1,
                                           3, MEDMGR_BARCODE_NONE, nullptr, 0, 0),
                  1);
        // The lock is not among the arguments of the create call, so it is set on the finished
        // item.
        MedDevTreeItem(slot)->lLock = lock;
        return slot;
    }

    // Makes an empty port. Its number and the value after it are kept apart (port 1 gets 1 and
    // 11), so that a mix-up shows in the reported port number.
    TreeNodeO* port(TreeNodeO* lib, int32_t number) {
        TreeNodeO* p = nullptr;
        EXPECT_EQ(MedDevTreePortNodeCreate(&p, lib, 3, number, 10 + number, 0, MEDMGR_CLASS_TAPE_MEDIA, -1,
                                           MEDMGR_BARCODE_NONE, nullptr, 0, 0),
                  1);
        return p;
    }

    /* addBackup - a Backup record with its retire entries {session, generations, time} */
    UniqueT addBackup(const UniqueT& session, std::vector<std::tuple<UniqueT, int32_t, int32_t>> retire,
                      int32_t date = 1700000000, const char* client = "client") {
        // The record starts as the fixture's plain backup, and the parts the tables report are
        // then overwritten. The id is made here and returned so that segments and index records
        // can refer to this backup.
        UniqueT id = newId();
        MedMgrBackupRecordO* b = Backup(id, {});
        b->sessionId = session;
        b->date = date;
        MemFree(&b->client);
        b->client = dup(client);
        ListO* list = ListNewFromPool(MEDMGR_RETIRE_INFO_MAGIC, MemGetDefaultPoolId());
        for (const auto& [s, generations, time] : retire) {
            MedMgrRetireInfoO* e = nullptr;
            ObjCreate(&e, MedMgrRetireInfoO, MEDMGR_RETIRE_INFO_MAGIC, MEDMGR_RETIRE_INFO_FORMAT,
                      MemGetDefaultPoolId());
            e->SessionId = s;
            e->Generations = generations;
            e->RetireTime = time;
            // The entry is handed over by its address and not released here, unlike the objects
            // added with ListAddLastItem; the list has it from now on.
            ListPushLastItemInternal(list, reinterpret_cast<void**>(&e));
        }
        b->retireList = list;
        int32_t record = 0;
        // Written straight into the backup table, so records take the order of the calls.
        // BackupRecords is later expected to give them back in that order.
        EXPECT_EQ(IndxAddObjectToTable(&record, MedDbTable(MEDDB_TABLE_BACKUP), b), 1);
        ObjRelease(&b);
        return id;
    }

    // Writes one segment of 4096 bytes whose offset follows from its position: position 1 starts
    // at 4096, position 2 at 8192. The backup id is not looked up, so a test can name a backup
    // that does not exist.
    UniqueT addSegment(const UniqueT& mid, const UniqueT& backup, const UniqueT& session, int32_t position) {
        MedMgrSegmentInfoO* s = Segment(mid, newId(), 4096 * position, 4096);
        s->BackupId = backup;
        s->SessionId = session;
        s->Position = position;
        // Copied out while the object is still held; after the release below it may not be read.
        UniqueT id = s->SegmentId;
        EXPECT_EQ(MedDbAddSegment(s), 1);
        ObjRelease(&s);
        return id;
    }

    // Writes the index record of a backup. Its size comes back as the Length of a Segments row,
    // and its fixed position 9 as that row's Position.
    void addIndex(const UniqueT& mid, const UniqueT& backup, const UniqueT& session, int64_t size) {
        MedMgrBackupIndexO* x = nullptr;
        ObjCreate(&x, MedMgrBackupIndexO, MEDMGR_BACKUP_INDEX_MAGIC, MEDMGR_BACKUP_INDEX_FORMAT,
                  MemGetDefaultPoolId());
        x->BackupId = backup;
        x->Mid = mid;
        x->SessionId = session;
        x->Size = size;
        x->Position = 9;
        x->UID = -1;
        int32_t record = 0;
        EXPECT_EQ(IndxAddObjectToTable(&record, MedDbTable(MEDDB_TABLE_BACKUP_INDEX), x), 1);
        ObjRelease(&x);
    }

    /* sqlite - the rows sqlite3 gives for the script, one line each ("|" between columns) */
    std::vector<std::string> sqlite(const std::string& script) {
        // The script goes through a file and the shell's input redirection. The database is in
        // memory, so each call starts empty and a script must create its own tables.
        home_.write("oracle.sql", script);
        hvtest::RunResult r =
            hvtest::RunProgram("/bin/sh", {"-c", "sqlite3 :memory: < '" + home_.file("oracle.sql") + "'"});
        // A failed run is reported but the lines are still returned, so callers assert the number
        // of lines before they index them.
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::string> lines;
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
};

// Spelt as the tests compare them: BackupRecords is picked out by an exact comparison because it
// treats an unknown field differently from the others.
const char* const kTables[] = {"Drives",       "Media",    "EntryExitPorts", "Libraries",
                               "LibrarySlots", "Segments", "BackupRecords"};

// Builds something for each table to show, then walks each with its whole fields file. An answer
// of 2 at the end proves that no field was refused, and an empty misfits list that each Normal
// value has its field's type.
TEST_F(TablesTest, EveryTableFillsEveryFieldOfItsFieldsFileWithAValueOfItsType) {
    TreeNodeO* lib = onlineLibrary("LIB");
    // This one media id ties the drive's media to the Media record, the segment and the index
    // record written below.
    UniqueT mid = MedDevTreeItem(barcoded(driveMedia(onlineDrive(lib, 1, "medhost")), "BC0001"))->uMediaId;
    barcoded(slotMedia(lib, 1), "BC0002");
    driveMedia(port(lib, 1));
    MedMgrMediaO* m = Media(mid, "LABEL1");
    // Matches the one segment added below. The count matters for the expiry: in the rule computed
    // with sqlite further down, media with a count below 1 never expire.
    m->SegmentCount = 1;
    ASSERT_EQ(MedDbNewMedia(m), 1);
    ObjRelease(&m);
    UniqueT session = newId();
    // A generations value of -1 marks an entry that retires by time. The dated entry gives the
    // expiry fields real values to check; a Never would be passed over by the type check.
    UniqueT backup = addBackup(session, {{session, -1, 1800000000}});
    addSegment(mid, backup, session, 1);
    addIndex(mid, backup, session, 77);

    for (const char* table : kTables) {
        SCOPED_TRACE(table);
        Walked w = walk(table);
        EXPECT_EQ(w.init, 1);
        EXPECT_EQ(w.last, 2) << "every field of the fields file is known to the table";
        EXPECT_FALSE(w.rows.empty());
        EXPECT_EQ(w.misfits, std::vector<std::string>{});
    }
}

// Walks the tables twice with a field no table knows, first with nothing to report and then with
// rows waiting, to show when each table notices the field.
TEST_F(TablesTest, AnUnknownFieldAbortsAtTheFirstRecordAndAnEmptyTableEndsAtOnce) {
    // Empty: no device, no media, no backup. BackupRecords refuses the field at Init.
    for (const char* table : kTables) {
        SCOPED_TRACE(table);
        Walked w = walk(table, {}, "bogus");
        // This table turns its field list into ids during Init, so it refuses even when there is
        // no backup at all.
        if (std::string(table) == "BackupRecords") {
            EXPECT_EQ(w.init, 0);
            EXPECT_TRUE(
                hvtest::TracedContaining("Failed to convert fields list to array of local field id's"));
            continue;
        }
        // The others look at a field's name when they fill a record. With nothing to fill they
        // reach their end and answer 2, bogus field or not.
        EXPECT_EQ(w.init, 1);
        EXPECT_EQ(w.last, 2);
        EXPECT_TRUE(w.rows.empty());
    }
    TreeNodeO* lib = onlineLibrary("LIB");
    onlineDrive(lib, 1, "medhost");
    slotMedia(lib, 1);
    port(lib, 1);
    UniqueT mid = newId(), session = newId();
    MedMgrMediaO* m = Media(mid, "L");
    ASSERT_EQ(MedDbNewMedia(m), 1);
    ObjRelease(&m);
    // The inner call runs first, so the backup is in the database before the segment that names
    // it.
    addSegment(mid, addBackup(session, {}), session, 1);
    for (const char* table : kTables) {
        // Already shown to refuse at Init, whether or not it has records.
        if (std::string(table) == "BackupRecords")
            continue;
        SCOPED_TRACE(table);
        Walked w = walk(table, {}, "bogus");
        EXPECT_EQ(w.init, 1);
        // The first record meets the unknown field and the table answers 0, so no row is kept.
        EXPECT_EQ(w.last, 0);
        EXPECT_TRUE(w.rows.empty());
    }
    EXPECT_TRUE(hvtest::TracedContaining("Drives data grabber given unsupported field 'bogus'"));
    EXPECT_TRUE(hvtest::TracedContaining("Library slots data grabber given unsupported field 'bogus'"));
    // A table name in other letters finds the same table.
    EXPECT_EQ(grabber("drives"), grabber("Drives"));
    // The one drive built above gives one row.
    EXPECT_EQ(walk("drives", {"drivename"}).rows.size(), 1u);
}

// Four drives cover the cases: empty, loaded, holding cleaning media, and one standing outside any
// library. Each is looked up by its id afterwards.
TEST_F(TablesTest, DrivesShowWhereTheyStandWhatTheyHoldAndWhenTheyWereUsed) {
    TreeNodeO* lib = onlineLibrary("LIB");
    TreeNodeO* empty = onlineDrive(lib, 1, "medhost");
    TreeNodeO* loaded = onlineDrive(lib, 2, "medhost");
    UniqueT held = MedDevTreeItem(barcoded(driveMedia(loaded), "BC0042"))->uMediaId;
    TreeNodeO* cleaning = onlineDrive(lib, 3, "medhost");
    TreeNodeO* clean = nullptr;
    ASSERT_EQ(MedDevTreeMediaCleanNodeCreate(&clean, cleaning, MEDMGR_CLASS_TAPE_MEDIA, -1, -1,
                                             MEDMGR_BARCODE_CLEANING, "CLN001"),
              1);
    // A drive under a simple-drive node has no library above it, so its bay and library name are
    // expected as N/A instead of empty.
    TreeNodeO* alone = drive(bay(MedDevTreeAddSimpleDrive(), 1), "medhost");
    MedDevTreeItem(empty)->lStatus = 4; /* no text of its own */

    MedMgrDriveStatsO* stats = nullptr;
    ObjCreate(&stats, MedMgrDriveStatsO, MEDMGR_DRIVE_STATS_MAGIC, MEDMGR_DRIVE_STATS_FORMAT,
              MemGetDefaultPoolId());
    // The record is found by host and device name, not by drive id, which is why one record serves
    // several drives.
    stats->DriveName = dup("medhost:tape0");
    stats->DateLastWritten = 1700000100;
    stats->DateLastRead = 1700050200;
    ASSERT_EQ(MediaDbAddDriveStatistics(stats), 1);
    ObjRelease(&stats);

    const std::vector<std::string> fields = {
        "DriveId",         "status",          "libdrive",     "bay",
        "libraryname",     "mediaid",         "barcode",      "systimelastwritten",
        "systimelastread", "datelastwritten", "datelastread", "timelastwritten",
        "timelastread",    "DateLastCleaned", "TimesCleaned"};
    Walked w = walk("Drives", fields);
    ASSERT_EQ(w.rows.size(), 4u);
    // Keyed by id, so the checks do not depend on the order in which the table lists its drives.
    std::map<std::string, Row> byId;
    for (const Row& r : w.rows)
        byId[r.at("DriveId")] = r;
    // Finds a drive's row by its item id in the form valueText gives it. The row is returned by
    // value, so the indexing done on the result works on a copy.
    auto of = [&](TreeNodeO* d) { return byId[hex(MedDevTreeItem(d)->uItemId)]; };
    EXPECT_EQ(of(empty)["status"], "") << "a state without a text leaves the value empty";
    EXPECT_EQ(of(loaded)["status"], "Online");
    for (TreeNodeO* d : {empty, loaded, cleaning}) {
        EXPECT_EQ(of(d)["libdrive"], "true");
        EXPECT_EQ(of(d)["libraryname"], "LIB");
        // The bay is the drive's parent in the tree, so its name is asked of that node.
        EXPECT_EQ(of(d)["bay"], MedUtilGetItemName(MedDevTreeItem(d->parent)));
    }
    EXPECT_EQ(of(alone)["libdrive"], "false");
    EXPECT_EQ(of(alone)["bay"], "<N/A>");
    EXPECT_EQ(of(alone)["libraryname"], "<N/A>");
    for (TreeNodeO* d : {empty, cleaning, alone}) {
        EXPECT_EQ(of(d)["mediaid"], "<N/A>") << "empty, or holding cleaning media";
        EXPECT_EQ(of(d)["barcode"], "<N/A>");
    }
    EXPECT_EQ(of(loaded)["mediaid"], hex(held));
    EXPECT_EQ(of(loaded)["barcode"], "BC0042");
    // All four are "tape0" on medhost: the one statistics record serves them all. None was ever
    // cleaned.
    for (const Row& r : w.rows) {
        // The raw time, its date and its time of day are separate fields of one stamp; GNU date
        // takes the same stamp apart for comparison.
        EXPECT_EQ(r.at("systimelastwritten"), "1700000100");
        EXPECT_EQ(r.at("datelastwritten"), dateOf(1700000100, "+%F"));
        EXPECT_EQ(r.at("timelastwritten"), dateOf(1700000100, "+%T"));
        EXPECT_EQ(r.at("datelastread"), dateOf(1700050200, "+%F"));
        EXPECT_EQ(r.at("timelastread"), dateOf(1700050200, "+%T"));
        EXPECT_EQ(r.at("DateLastCleaned"), "<Never>");
        EXPECT_EQ(r.at("TimesCleaned"), "0");
    }
}

// No statistics record is written here, so none of the times has a source and each must show the
// Never state instead of a date made from 0.
TEST_F(TablesTest, ADriveNeverUsedShowsNeverInItsSixTimes) {
    onlineDrive(onlineLibrary("LIB"), 1, "medhost");
    Walked w = walk("Drives", {"systimelastwritten", "systimelastread", "datelastwritten", "datelastread",
                               "timelastwritten", "timelastread"});
    ASSERT_EQ(w.rows.size(), 1u);
    // Makes sure all six names were found in the fields file; otherwise the loop below would pass
    // over fewer fields unnoticed.
    ASSERT_EQ(w.rows[0].size(), 6u);
    for (const auto& [field, value] : w.rows[0])
        EXPECT_EQ(value, "<Never>") << field;
}

// One library holds the media to be counted, the other is given codes that have no text, and a
// drive outside any library checks that it adds no row.
TEST_F(TablesTest, LibrariesGiveTheirCodesAsTextsAndCountTheirBlankMedia) {
    TreeNodeO* full = onlineLibrary("FULL");
    slotMedia(full, 1, MEDMGR_MEDIA_BLANK);
    slotMedia(full, 2);
    // Blank media in a drive count like those in a slot: slot 1 and this drive make 2, while slot
    // 2 holds media that are not blank.
    driveMedia(onlineDrive(full, 1, "medhost"), MEDMGR_MEDIA_BLANK);
    TreeNodeO* clean = nullptr;
    ASSERT_EQ(MedDevTreeMediaCleanNodeCreate(&clean, onlineDrive(full, 2, "medhost"), MEDMGR_CLASS_TAPE_MEDIA,
                                             -1, -1, MEDMGR_BARCODE_CLEANING, "CLN001"),
              1);
    // Marked blank on purpose: if the table went by the status alone, the count would be 3 instead
    // of 2.
    MedDevTreeItem(clean)->lMediaStatus = MEDMGR_MEDIA_BLANK; /* cleaning media never count */
    TreeNodeO* odd = onlineLibrary("ODD");
    // A code without a text is shown in braces with its number, 12 as "{type 12}", so the report
    // keeps the value it could not name.
    MedDevTreeItem(odd)->lDoorState = 12;
    MedDevTreeItem(odd)->lChangerType = 9;
    MedDevTreeItem(odd)->lLabelFormat = 6;
    MedDevTreeItem(odd)->lStatus = 4;
    drive(bay(MedDevTreeAddSimpleDrive(), 1), "medhost"); /* no library of its own */

    Walked w = walk("Libraries", {"libraryname", "librarystatus", "type", "doorstatus", "deftapefmt",
                                  "numblanks", "librarymachine"});
    ASSERT_EQ(w.rows.size(), 2u);
    // Whole rows are compared, so a missing or extra field fails too. The type and tape format are
    // taken from the row itself and are thus not judged here.
    EXPECT_EQ(w.rows[0], (Row{{"libraryname", "FULL"},
                              {"librarystatus", "Online"},
                              {"type", w.rows[0]["type"]},
                              {"doorstatus", "Closed"},
                              {"deftapefmt", w.rows[0]["deftapefmt"]},
                              {"numblanks", "2"},
                              {"librarymachine", "medhost"}}));
    EXPECT_EQ(w.rows[1], (Row{{"libraryname", "ODD"},
                              {"librarystatus", "{status 4}"},
                              {"type", "{type 9}"},
                              {"doorstatus", "{type 12}"},
                              {"deftapefmt", "Asf"},
                              {"numblanks", "0"},
                              {"librarymachine", "medhost"}}));
    // Besides the number shown in the report, the unknown door and status codes leave a trace
    // line.
    EXPECT_TRUE(hvtest::TracedContaining("RepLibrariesFillRecordNode: door status value 12 encountered"));
    EXPECT_TRUE(hvtest::TracedContaining("RepLibrariesFillRecordNode: status value 4 encountered"));
}

// Slots and ports are two tables over similar nodes that differ in detail: what a lock means, and
// whether blank media show their id.
TEST_F(TablesTest, SlotsAndPortsShowWhatTheyHoldOrWhyTheyAreHeld) {
    TreeNodeO* lib = onlineLibrary("LIB");
    std::string libId = hex(MedDevTreeItem(lib)->uItemId);
    // A slot with blank media shows the barcode, but N/A as the media id.
    barcoded(slotMedia(lib, 1, MEDMGR_MEDIA_BLANK), "BLANK01");
    UniqueT valid = MedDevTreeItem(barcoded(slotMedia(lib, 2), "VALID01"))->uMediaId;
    emptySlot(lib, 3, MEDMGR_BATCH_ASF_LOCK);
    emptySlot(lib, 4, MEDMGR_BATCH_CALLBACK_LOCK);
    // Holds cleaning media and a lock at once. The slot still reads "Reserved" without a barcode,
    // so the cleaning media do not hide the lock.
    TreeNodeO* slot5 = emptySlot(lib, 5, MEDMGR_BATCH_SLOT_LOCK);
    TreeNodeO* clean = nullptr;
    ASSERT_EQ(MedDevTreeMediaCleanNodeCreate(&clean, slot5, MEDMGR_CLASS_TAPE_MEDIA, -1, -1,
                                             MEDMGR_BARCODE_CLEANING, "CLN001"),
              1);
    // The same lock makes slot 3 read "ASF-Locked", while this port is expected to read "Empty".
    MedDevTreeItem(port(lib, 1))->lLock = MEDMGR_BATCH_ASF_LOCK;
    TreeNodeO* blankPort = port(lib, 2);
    TreeNodeO* blank = driveMedia(blankPort, MEDMGR_MEDIA_BLANK);

    Walked slots = walk("LibrarySlots");
    ASSERT_EQ(slots.rows.size(), 5u);
    // Builds the complete expected row of a slot. As all fields of the table were asked for, the
    // comparison also pins down which fields the table has.
    auto slot = [&](const char* physical, const char* logical, const char* status, const std::string& media,
                    const char* barcode) {
        return Row{{"libraryid", libId},
                   {"physicalslotposition", physical},
                   {"logicalslotposition", logical},
                   {"slotstatus", status},
                   {"mediaid", media},
                   {"barcode", barcode}};
    };
    EXPECT_EQ(slots.rows[0], slot("1001", "1", "Has Blank Media", "<N/A>", "BLANK01"));
    EXPECT_EQ(slots.rows[1], slot("1002", "2", "Has Media", hex(valid), "VALID01"));
    EXPECT_EQ(slots.rows[2], slot("1003", "3", "ASF-Locked", "<N/A>", "<N/A>"));
    EXPECT_EQ(slots.rows[3], slot("1004", "4", "User-Locked", "<N/A>", "<N/A>"));
    EXPECT_EQ(slots.rows[4], slot("1005", "5", "Reserved", "<N/A>", "<N/A>"))
        << "cleaning media are no media";

    Walked ports = walk("EntryExitPorts", {"portnumber", "portstatus", "mediaid", "libraryid"});
    ASSERT_EQ(ports.rows.size(), 2u);
    EXPECT_EQ(ports.rows[0],
              (Row{{"portnumber", "1"}, {"portstatus", "Empty"}, {"mediaid", "<N/A>"}, {"libraryid", libId}}))
        << "an ASF lock means nothing on a port";
    EXPECT_EQ(ports.rows[1]["portstatus"], "Has Blank Media");
    // Unlike a slot, a port with blank media does show the media's id.
    EXPECT_EQ(ports.rows[1]["mediaid"], hex(MedDevTreeItem(blank)->uMediaId));
}

TEST_F(TablesTest, MediaAreListedInMidOrderWithTheExpirySqliteComputes) {
    // Twelve media; their sessions retire in the ways that matter: by time, by generations only,
    // at 0 or -1 (never), a dated entry beside a never one, backups gone, no segments.
    std::ostringstream sql;
    sql << "CREATE TABLE media(mid TEXT, segs INT);\n"
           "CREATE TABLE seg(mid TEXT, backup TEXT, session TEXT);\n"
           "CREATE TABLE retire(backup TEXT, session TEXT, gens INT, time INT);\nBEGIN;\n";
    struct Case {
        // One Case is one session with one segment on the media. An entry with generations -1
        // retires at its time, any other number by generations.
        std::vector<std::tuple<int32_t, int32_t>> entries; /* generations, time of the session's entries */
        bool gone = false;
    };
    // Each inner list is one media. In the fifth, sessions retiring at 1800000000 and 1900000000
    // give 1900000000. In the last, the lost backup's 1750000000 is ignored and 1700000000
    // remains.
    const std::vector<std::vector<Case>> media = {
        {},                                           /* no segments */
        {{{{-1, 1800000000}}}},                       /* by time */
        {{{{3, 1800000000}, {2, 0}}}},                /* generations only, one of them never (by 0) */
        {{{{4, 1800000000}}}},                        /* generations only */
        {{{{-1, 1800000000}}}, {{{-1, 1900000000}}}}, /* the later of two sessions */
        {{{{-1, 1800000000}}}, {{{-1, 0}}}},          /* one session never: the media never */
        {{{{-1, 1800000000}}}, {{{-1, -1}}}},         /* retiring at -1 is never too */
        {{{{-1, 1850000000}, {-1, -1}}}},             /* a never entry after a dated one */
        {{{{-1, 1800000000}}, true}},                 /* the backup is gone */
        {{{{-1, 1700000000}}}, {{{-1, 1750000000}}, true}},
    };
    std::vector<UniqueT> mids;
    for (size_t i = 0; i < media.size(); i++) {
        UniqueT mid = newId();
        mids.push_back(mid);
        MedMgrMediaO* m = Media(mid, ("M" + std::to_string(i)).c_str());
        // Agrees with the segments written below; the media without any gets 0 and so never
        // expires.
        m->SegmentCount = int32_t(media[i].size());
        m->TapeFormat = int32_t(i % 8); /* 6 and 7 have no text */
        // Odd media were never written, even ones at a time of their own: media 2 gets 1700000000
        // + 7200 = 1700007200.
        m->Statistics->dateLastWritten = i % 2 ? 0 : 1700000000 + int32_t(i) * 3600;
        ASSERT_EQ(MedDbNewMedia(m), 1);
        ObjRelease(&m);
        sql << "INSERT INTO media VALUES('" << hex(mid) << "'," << media[i].size() << ");\n";
        int32_t position = 1;
        for (const Case& c : media[i]) {
            UniqueT session = newId(), other = newId();
            std::vector<std::tuple<UniqueT, int32_t, int32_t>> entries;
            for (const auto& [generations, time] : c.entries) {
                entries.emplace_back(session, generations, time);
                // The script does not need real backup ids: the session is new for each case and
                // ties entry to segment, while "x" and "gonex" tell a backup that exists from a
                // lost one.
                sql << "INSERT INTO retire VALUES('" << (c.gone ? "gone" : "") << "x','" << hex(session)
                    << "'," << generations << "," << time << ");\n";
            }
            // Left out of the script on purpose. It is later than any other time here, so a table
            // that ignored the session would show 2100000000.
            entries.emplace_back(other, -1, 2100000000); /* another session's entry does not count */
            // For a lost backup the segment gets a new id with no record behind it.
            UniqueT backup = c.gone ? newId() : addBackup(session, entries);
            addSegment(mid, backup, session, position++);
            sql << "INSERT INTO seg VALUES('" << hex(mid) << "','" << (c.gone ? "gone" : "") << "x','"
                << hex(session) << "');\n";
        }
    }
    // A count below 1, or a 0 or -1 time on a backup that exists, gives 0, meaning never.
    // Otherwise the latest time among entries with generations -1 counts, and 0 again if there is
    // none. So {4, 1800000000} alone gives 0, and {-1, 1850000000} beside {-1, -1} gives 0 as
    // well.
    sql << "COMMIT;\n"
           "SELECT m.mid, CASE WHEN m.segs < 1 THEN 0\n"
           " WHEN EXISTS(SELECT 1 FROM seg s JOIN retire r ON r.backup = s.backup AND r.session = s.session\n"
           "   WHERE s.mid = m.mid AND r.backup = 'x' AND r.time IN (0, -1)) THEN 0\n"
           " ELSE COALESCE((SELECT MAX(r.time) FROM seg s JOIN retire r ON r.backup = s.backup AND\n"
           "   r.session = s.session WHERE s.mid = m.mid AND r.backup = 'x' AND r.gens = -1), 0) END\n"
           "FROM media m ORDER BY m.mid;\n";
    std::vector<std::string> expected = sqlite(sql.str());
    // The loop below indexes both lists with one counter, so their lengths are settled first.
    ASSERT_EQ(expected.size(), media.size());

    Walked w =
        walk("Media", {"mediaid", "label", "mediaformat", "libraryid", "WriteProtected", "mediaexpiresystime",
                       "mediaexpiredate", "mediaexpiretime", "lastwritesystime", "lastwritedate"});
    ASSERT_EQ(w.last, 2);
    ASSERT_EQ(w.rows.size(), expected.size());
    static const char* const formats[] = {"Default",  "CPIO",   "MTF",     "ANY",
                                          "Hv5 Unix", "Hv5 NT", "Unknown", "Unknown"};
    for (size_t i = 0; i < expected.size(); i++) {
        Row& r = w.rows[i];
        SCOPED_TRACE(r["label"]);
        std::string mid = expected[i].substr(0, expected[i].find('|'));
        // The part after the bar is the expiry in seconds; 0 stands for never, as in the query.
        int32_t expiry = std::stoi(expected[i].substr(expected[i].find('|') + 1));
        EXPECT_EQ(r["mediaid"], mid) << "Mid order";
        // The ids are new on each run, so their order says nothing about the case. The label does:
        // "M7" leads back to media 7, and from there to its format and write time.
        size_t n = size_t(std::stoi(r["label"].substr(1)));
        EXPECT_EQ(r["mediaformat"], formats[n % 8]);
        EXPECT_EQ(r["libraryid"], "<N/A>") << "in no library";
        EXPECT_EQ(r["WriteProtected"], "<Unknown>");
        if (expiry == 0) {
            for (const char* f : {"mediaexpiresystime", "mediaexpiredate", "mediaexpiretime"})
                EXPECT_EQ(r[f], "<Never>") << f;
        } else {
            EXPECT_EQ(r["mediaexpiresystime"], std::to_string(expiry));
            EXPECT_EQ(r["mediaexpiredate"], dateOf(expiry, "+%F"));
            EXPECT_EQ(r["mediaexpiretime"], dateOf(expiry, "+%T"));
        }
        // The same rule as when the record was written, worked out again from the label's number.
        int32_t written = n % 2 ? 0 : 1700000000 + int32_t(n) * 3600;
        EXPECT_EQ(r["lastwritesystime"], written ? std::to_string(written) : "<Never>");
        EXPECT_EQ(r["lastwritedate"], written ? dateOf(written, "+%F") : "<Never>");
    }
}

// Calls the table by hand instead of through walk, because the database has to change between two
// records of one report.
TEST_F(TablesTest, AMediaReportShowsABackupRewrittenOrAddedWhileItRuns) {
    // Three media of one segment each; the report gives the first record, then the backup of
    // the second is rewritten with a later retire time and the third gains a segment of a new
    // backup that never retires: the records given afterwards show both.
    std::vector<std::pair<UniqueT, UniqueT>> made; /* mid, backup */
    for (int i = 0; i < 3; i++) {
        UniqueT mid = newId(), session = newId();
        MedMgrMediaO* m = Media(mid, ("W" + std::to_string(i)).c_str());
        // Set to 2 from the start although one segment is written now; the third media gets its
        // second one while the report runs.
        m->SegmentCount = 2;
        ASSERT_EQ(MedDbNewMedia(m), 1);
        ObjRelease(&m);
        // The times differ by one second, so an expiry taken from the wrong media would be
        // noticed.
        UniqueT backup = addBackup(session, {{session, -1, 1800000000 + i}});
        addSegment(mid, backup, session, 1);
        made.emplace_back(mid, backup);
    }
    // Puts the media in the order of the report, by id, so that made[0], made[1] and made[2] are
    // the records to come. Which of them was built first is not known.
    std::sort(made.begin(), made.end(),
              [](const auto& a, const auto& b) { return hex(a.first) < hex(b.first); });
    const RepDataGrabber* g = grabber("Media");
    hv::ScopedObject<RepDGParamsO> params;
    ObjCreate(params.out(), RepDGParamsO, REP_DG_PARAMS_MAGIC, REP_DG_PARAMS_FORMAT, MemGetDefaultPoolId());
    ASSERT_EQ(g->GiveFields(&params.p->fields), 1);
    void* context = nullptr;
    ASSERT_EQ(g->Init(&context, params.p), 1);
    // Gives the next record as a row and expects there to be one, so the end of the report is
    // checked separately below.
    auto next = [&]() {
        hv::ScopedObject<RepRecordO> record(RepMakeBlankRecord(params.p->fields, 0));
        EXPECT_EQ(g->GiveRecord(record.p, context, params.p), 1);
        Row row;
        ListNodeO* f = params.p->fields->first;
        for (ListNodeO* v = record.p->values->first; v != nullptr && f != nullptr; v = v->next, f = f->next)
            row[text(static_cast<RepFieldO*>(f->item)->name)] =
                valueText(static_cast<RepRecordFieldO*>(v->item));
        return row;
    };
    Row first = next();
    EXPECT_EQ(first["mediaid"], hex(made[0].first));
    const int32_t firstTime = std::stoi(first["mediaexpiresystime"]);
    // After the sort the first media may be any of the three, so its time may be 1800000000 or one
    // or two seconds later.
    EXPECT_GE(firstTime, 1800000000);

    MedMgrBackupRecordO* b = nullptr;
    ASSERT_EQ(MedDbFindBackup(&b, &made[1].second), 1);
    // The backup has one retire entry, the dated one from above, so the first entry is the one to
    // move.
    static_cast<MedMgrRetireInfoO*>(static_cast<ListO*>(b->retireList)->first->item)->RetireTime = 1999999999;
    ASSERT_EQ(MedDbUpdateBackup(b), 1);
    ObjRelease(&b);
    UniqueT session = newId();
    // A retire time of 0 means never, and one such session outweighs the dated one the media
    // already has.
    addSegment(made[2].first, addBackup(session, {{session, -1, 0}}), session, 2);

    // The two calls run from left to right, so second really is the earlier record.
    Row second = next(), third = next();
    EXPECT_EQ(second["mediaid"], hex(made[1].first));
    EXPECT_EQ(second["mediaexpiresystime"], "1999999999") << "the rewritten backup";
    EXPECT_EQ(third["mediaid"], hex(made[2].first));
    EXPECT_EQ(third["mediaexpiresystime"], "<Never>") << "the added backup never retires";
    // Made directly, as next would report a failure for the answer 2 that is wanted here.
    hv::ScopedObject<RepRecordO> end(RepMakeBlankRecord(params.p->fields, 0));
    EXPECT_EQ(g->GiveRecord(end.p, context, params.p), 2);
    g->Exit(&context, params.p);

    // A report started afterwards reads the table as it now stands.
    Walked w = walk("Media", {"mediaid", "mediaexpiresystime"});
    ASSERT_EQ(w.rows.size(), 3u);
    EXPECT_EQ(w.rows[0]["mediaexpiresystime"], std::to_string(firstTime));
    EXPECT_EQ(w.rows[1]["mediaexpiresystime"], "1999999999");
    EXPECT_EQ(w.rows[2]["mediaexpiresystime"], "<Never>");
}

// The database record carries the id of a media in the tree. Through that id the report finds the
// library and the write-protect tab, which are N/A and Unknown for media in no library.
TEST_F(TablesTest, MediaInALibraryShowItAndTheirWriteProtectTab) {
    TreeNodeO* lib = onlineLibrary("LIB");
    TreeNodeO* media = slotMedia(lib, 1);
    MedDevTreeItem(media)->bWriteProtected = 1;
    MedMgrMediaO* m = Media(MedDevTreeItem(media)->uMediaId, "IN");
    ASSERT_EQ(MedDbNewMedia(m), 1);
    ObjRelease(&m);
    Walked w = walk("Media", {"libraryid", "WriteProtected", "segments"});
    ASSERT_EQ(w.rows.size(), 1u);
    EXPECT_EQ(w.rows[0], (Row{{"libraryid", hex(MedDevTreeItem(lib)->uItemId)},
                              {"WriteProtected", "true"},
                              {"segments", "0"}}));
}

// Covers a dated backup, one kept by generations, one that never retires and one that is gone,
// followed by an index record. Rows are checked by position, since segments must come first.
TEST_F(TablesTest, SegmentsComeBeforeIndexRecordsWithTheirBackupsExpiry) {
    UniqueT mid = newId(), s1 = newId(), s2 = newId(), s3 = newId();
    // The segment below belongs to s1, yet 1810000000 from s2's entry is expected. This differs
    // from the Media table, where an entry of another session does not count.
    UniqueT dated = addBackup(s1, {{s1, -1, 1800000000}, {s2, -1, 1810000000}}); /* every session counts */
    UniqueT byGenerations = addBackup(s2, {{s2, 3, 1900000000}});
    UniqueT never = addBackup(s3, {{s3, -1, 1800000000}, {s3, -1, 0}});
    UniqueT segA = addSegment(mid, dated, s1, 1);
    addSegment(mid, byGenerations, s2, 2);
    addSegment(mid, never, s3, 3);
    // With no backup record to ask, the expiry is expected as Unknown, not as Never.
    addSegment(mid, newId(), s3, 4); /* its backup is gone */
    addIndex(mid, dated, s1, 5555);

    Walked w = walk("Segments");
    ASSERT_EQ(w.last, 2);
    // Four segments and one index record.
    ASSERT_EQ(w.rows.size(), 5u);
    EXPECT_EQ(w.rows[0]["SegmentId"], hex(segA));
    EXPECT_EQ(w.rows[0]["SegmentExpirySysTime"], "1810000000");
    EXPECT_EQ(w.rows[0]["SegmentExpiryDate"], dateOf(1810000000, "+%F"));
    EXPECT_EQ(w.rows[0]["SegmentExpiryTime"], dateOf(1810000000, "+%T"));
    EXPECT_EQ(w.rows[0]["Offset"], "4096");
    // The job id is not stored with the segment; it is read out of the session id.
    EXPECT_EQ(w.rows[0]["JobDefinitionId"], std::to_string(UniqueGetSessionJobId(&s1)));
    EXPECT_EQ(w.rows[1]["SegmentExpirySysTime"], "<Never>") << "retired by generations only";
    EXPECT_EQ(w.rows[2]["SegmentExpiryDate"], "<Never>") << "a never entry after a dated one";
    for (const char* f : {"SegmentExpirySysTime", "SegmentExpiryDate", "SegmentExpiryTime"})
        EXPECT_EQ(w.rows[3][f], "<Unknown>") << f;
    const Row& index = w.rows[4];
    EXPECT_EQ(index.at("BackupId"), hex(dated));
    // An index record has no segment id, so the backup's id stands in its place, and the offset is
    // -1.
    EXPECT_EQ(index.at("SegmentId"), hex(dated));
    EXPECT_EQ(index.at("MediaID"), hex(mid));
    EXPECT_EQ(index.at("Length"), "5555");
    EXPECT_EQ(index.at("Offset"), "-1");
    EXPECT_EQ(index.at("Position"), "9");
    // N/A even though the backup of this index record has dated entries: the expiry fields are for
    // segments.
    for (const char* f : {"SegmentExpirySysTime", "SegmentExpiryDate", "SegmentExpiryTime"})
        EXPECT_EQ(index.at(f), "<N/A>") << f;
}

/* The date and time of day of every backup are its local ones, as GNU date gives them, in zones
 * with and without summer time, around their changes and around midnight; a change of the
 * zone between two readings is seen by the next one. */
TEST_F(TablesTest, BackupRecordsGiveTheLocalDateAndTimeOfDayOfEachBackup) {
    // 1679792399 and 1679792400 lie on either side of Berlin's change to summer time (01:59:59,
    // then 03:00:00). 1699163999 and 1699164000 do so for New York's change back (01:59:59, then
    // 01:00:00). 1700006399 and 1700006400 are on either side of midnight UTC. Stamp 1 is still
    // 1969 in New York.
    const std::vector<int32_t> stamps = {1,          1679792399, 1679792400, 1699163999, 1699164000,
                                         1700006399, 1700006400, 1700000000, 2000000000};
    for (int32_t stamp : stamps)
        addBackup(newId(), {}, stamp);
    const char* before = getenv("TZ");
    // Copied because setenv may overwrite or move the text that getenv pointed to. The old pointer
    // is later asked just whether TZ was set at all.
    const std::string saved = before != nullptr ? before : "";
    for (const char* zone : {"UTC", "Europe/Berlin", "America/New_York"}) {
        SCOPED_TRACE(zone);
        // No tzset follows, so the table itself has to notice the new zone.
        setenv("TZ", zone, 1);
        Walked w = walk("BackupRecords", {"backupsystime", "backupdate", "backuptime"});
        ASSERT_EQ(w.rows.size(), stamps.size());
        for (size_t k = 0; k < stamps.size(); ++k) {
            // The stamps are not sorted (1700000000 comes after 1700006400), so this also shows
            // that records come in the order they were added, not by date.
            EXPECT_EQ(w.rows[k]["backupsystime"], std::to_string(stamps[k]));
            EXPECT_EQ(w.rows[k]["backupdate"], dateOf(stamps[k], "+%F")) << stamps[k];
            EXPECT_EQ(w.rows[k]["backuptime"], dateOf(stamps[k], "+%T")) << stamps[k];
        }
    }
    // A TZ that was not set is removed again rather than set to an empty text, as the two do not
    // mean the same.
    if (before != nullptr)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    // Makes the C library take up the restored zone for whatever runs next in this process.
    tzset();
}

TEST_F(TablesTest, BackupRecordsAreReadInBatchesOfAThousandInIdOrder) {
    // Two full batches of 1000 and a last one of 500, so both a full and a partly filled batch are
    // read.
    constexpr int kBackups = 2500;
    std::ostringstream sql;
    sql << "CREATE TABLE backup(id INT, backupid TEXT, client TEXT, date INT);\nBEGIN;\n";
    for (int i = 0; i < kBackups; i++) {
        // Spreads the backups over 97 client names in a jumbled order: backup 0 gets "c0", backup
        // 1 "c62". Neighbouring rows thus differ and a shifted row is noticed.
        std::string client = "c" + std::to_string((i * 7919) % 97);
        // Steps of 61 seconds change both minute and second from one backup to the next.
        int32_t date = 1700000000 + i * 61;
        UniqueT id = addBackup(newId(), {}, date, client.c_str());
        sql << "INSERT INTO backup VALUES(" << i << ",'" << hex(id) << "','" << client << "'," << date
            << ");\n";
    }
    sql << "COMMIT;\nSELECT backupid, client, date FROM backup ORDER BY id;\n";
    std::vector<std::string> expected = sqlite(sql.str());
    ASSERT_EQ(expected.size(), size_t(kBackups));

    // Walked by hand, to see the batches: the staged reading moves on by a batch at a time.
    const RepDataGrabber* g = grabber("BackupRecords");
    hv::ScopedObject<RepDGParamsO> params;
    ObjCreate(params.out(), RepDGParamsO, REP_DG_PARAMS_MAGIC, REP_DG_PARAMS_FORMAT, MemGetDefaultPoolId());
    ASSERT_EQ(g->GiveFields(&params.p->fields), 1);
    // Keeps four fields. They are read by position below, so the order of the fields file matters:
    // client name, backup id, system time, date.
    for (ListNodeO* n = params.p->fields->first; n != nullptr;) {
        ListNodeO* next = n->next;
        std::string name = text(static_cast<RepFieldO*>(n->item)->name);
        if (name != "backupid" && name != "clientname" && name != "backupsystime" && name != "backupdate")
            ListRemoveItem(n);
        n = next;
    }
    void* context = nullptr;
    ASSERT_EQ(g->Init(&context, params.p), 1);
    // Looks into the table's own context to watch the batches, so this test depends on its layout
    // and may use c only until Exit.
    auto* c = static_cast<RepBackupRecordsContextO*>(context);
    std::vector<int32_t> batches;
    // Read after Init and before the first record. The first batch is read by the first
    // GiveRecord, so it too shows up as a change of lastId.
    int32_t lastId = c->staged->lastId;
    int32_t given = 0, rows = 0;
    for (;;) {
        hv::ScopedObject<RepRecordO> record(RepMakeBlankRecord(params.p->fields, 0));
        given = g->GiveRecord(record.p, context, params.p);
        if (given != 1)
            break;
        if (c->staged->lastId != lastId) {
            // The record just given has already left the batch, so one is added: 999 remaining
            // stand for a batch of 1000.
            batches.push_back(c->batch->count + 1);
            lastId = c->staged->lastId;
        }
        std::vector<std::string> v;
        for (ListNodeO* n = record.p->values->first; n != nullptr; n = n->next)
            v.push_back(valueText(static_cast<RepRecordFieldO*>(n->item)));
        ASSERT_EQ(v.size(), 4u);
        // A line reads id, client and date with bars between them. For "AB|c62|1700000061" the
        // bars are at 2 and 6, so the client is the 6 - 2 - 1 = 3 characters from 3 on.
        const std::string& want = expected[size_t(rows)];
        int32_t date = std::stoi(want.substr(want.rfind('|') + 1));
        EXPECT_EQ(v[1], want.substr(0, want.find('|')));
        EXPECT_EQ(v[0], want.substr(want.find('|') + 1, want.rfind('|') - want.find('|') - 1));
        EXPECT_EQ(v[2], std::to_string(date));
        // Each date costs a program start, so one in 500 is checked, which makes five for the 2500
        // rows.
        if (rows % 500 == 0) {
            EXPECT_EQ(v[3], dateOf(date, "+%F"));
        }
        rows++;
        // Holds for each record: the batch in memory never exceeds its fixed size, however many
        // backups there are.
        ASSERT_LE(c->batch->count, MEDREP_BACKUP_BATCH);
    }
    g->Exit(&context, params.p);
    EXPECT_EQ(given, 2);
    EXPECT_EQ(rows, kBackups);
    // The sizes come in reading order, and no empty batch is recorded after the last one.
    EXPECT_EQ(batches, (std::vector<int32_t>{1000, 1000, 500}));
    EXPECT_TRUE(hvtest::TracedContaining("Returned all backup-records"));
}

} // namespace
} // namespace medtest
