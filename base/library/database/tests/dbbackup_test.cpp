// Database backup and restore. In-process: the objects of the walk without an agent, side
// files in chunks, a refusing callback, the file list, the restore round trip and a table of
// damaged streams that must fail and leave the live files byte-identical (cmp). Between
// processes: backup to the agent (hvdbagent) and restore into a fresh home, over shared
// memory and over TCP, on a running machine whose process manager starts the agent and
// whose communications manager carries the messages.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hv/bytes.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/datachannel.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "core/trace.h"
#include "core/tracefile.h"
#include "coretest.h"
#include "database/dbbackup.h"
#include "database/dbrecord.h"
#include "database/indexwrappers.h"
#include "database/indx.h"
#include "database/records.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"

namespace fs = std::filesystem;

namespace {

/* ---- The test database: "media" with a table of tapes (side files) and one of slots ---- */

constexpr uint32_t kTapeMagic = 0xcffd0001u;
constexpr uint32_t kSlotMagic = 0xcffd0002u;
// Each letter stands for one member of TapeO in declaration order, s for a string and i for an
// int32_t, and kTapeFields names the same members in the same order. A member added, removed or
// moved has to change in the struct, the format and the field list together.
const char kTapeFormat[] = "s;i;i;i;s;";
const char kTapeFields[] = "Barcode;index;unique;case sensitive,Status,Mid;index,Id;index,Extension";
// Laid out like the tape pair above, for SlotO. No field here is marked unique, which lets the
// append test add the same three slots a second time.
const char kSlotFormat[] = "i;i;s;";
const char kSlotFields[] = "Id;index,Slot;index,Label";

// One row of the Tapes table. The strings are allocated from the default pool and belong to the
// object once they are assigned, so releasing the object is all the cleanup addTape does.
struct TapeO {
    char* barcode;
    int32_t status;
    int32_t mid;
    int32_t id;
    char* extension;
};

struct SlotO {
    int32_t id;
    int32_t slot;
    char* label;
};

// Reproducible file contents: the same size and seed give the same bytes, so a test can compute
// what it expects to read back. With seed 1 the first bytes are 7, 138 and 18 (269 % 251). The
// pattern repeats every 251 bytes, which does not divide 32768, so neighbouring chunks differ and
// a swapped or repeated chunk would show.
std::string pattern(size_t size, int seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; i++)
        bytes[i] = char((i * 131 + size_t(seed) * 7) % 251);
    return bytes;
}

// The Id member is not set here: the table assigns it. makeMedia relies on ids running 1, 2, 3 in
// the order of the calls, since it addresses side files and the deletion by those numbers.
void addTape(IndxTableO* table, const char* barcode, int32_t mid) {
    TapeO* tape = nullptr;
    ObjCreate(&tape, TapeO, kTapeMagic, kTapeFormat, MemGetDefaultPoolId());
    tape->barcode = StrDuplicateIntoPool(barcode, MemGetDefaultPoolId());
    tape->status = mid % 3;
    tape->mid = mid;
    tape->extension = StrDuplicateIntoPool("ext", MemGetDefaultPoolId());
    int32_t id = 0;
    ASSERT_TRUE(IndxAddObjectToTable(&id, table, tape));
    ObjRelease(&tape);
}

// Ids are assigned by the table here too. The label is copied into the pool, so callers may pass
// literals.
void addSlot(IndxTableO* table, int32_t slot, const char* label) {
    SlotO* object = nullptr;
    ObjCreate(&object, SlotO, kSlotMagic, kSlotFormat, MemGetDefaultPoolId());
    object->slot = slot;
    object->label = StrDuplicateIntoPool(label, MemGetDefaultPoolId());
    int32_t id = 0;
    ASSERT_TRUE(IndxAddObjectToTable(&id, table, object));
    ObjRelease(&object);
}

// The table decides where the side file of a record lives; only the path it returns is used. The
// record must already have been added under this id, and the table must have been opened to keep
// side files.
void writeSideFile(IndxTableO* table, int32_t id, const std::string& bytes) {
    char* path = nullptr;
    ASSERT_TRUE(IndxGetFilePath(&path, table, id));
    hvtest::WriteFile(path, bytes);
    MemFree(&path);
}

/* makeMedia - tapes 1 to 6 (5 deleted, side files of 70000 and 65536 bytes on 1 and 2,
 * version 3) and three slots */
void makeMedia() {
    // The sizes pick out the chunk edges at 32768 bytes: 70000 leaves a remainder of 4464 after
    // two chunks, while 65536 is exactly two. Tapes 3 and 6 get no bytes, which covers the empty
    // side file.
    IndxDatabaseO* db = nullptr;
    ASSERT_TRUE(IndxOpenDatabase(&db, "media", nullptr));
    IndxTableO* tapes = nullptr;
    // The last two arguments say that the table keeps side files (1) and carries version 3. Slots
    // below is opened with 0 and -2, so the two tables cover both cases.
    ASSERT_TRUE(
        IndxOpenTableInternal(&tapes, db, "Tapes", "Tapes", kTapeMagic, kTapeFormat, kTapeFields, 1, 3));
    for (int32_t i = 1; i <= 6; i++)
        addTape(tapes, ("B00" + std::to_string(i)).c_str(), 10 + i);
    writeSideFile(tapes, 1, pattern(70000, 1));
    writeSideFile(tapes, 2, pattern(65536, 2));
    writeSideFile(tapes, 4, "four");
    // Deleting an id from the middle leaves a gap while the highest id stays 6. A restore that
    // renumbered the records or recomputed the ids from a count would therefore give a different
    // dump.
    EXPECT_TRUE(IndxDeleteObjectFromTable(tapes, "Id", 5, nullptr));
    IndxTableO* slots = nullptr;
    ASSERT_TRUE(
        IndxOpenTableInternal(&slots, db, "Slots", "Slots", kSlotMagic, kSlotFormat, kSlotFields, 0, -2));
    addSlot(slots, 7, "left");
    addSlot(slots, 8, "middle");
    addSlot(slots, 9, "right");
    IndxReleaseTable(&tapes);
    IndxReleaseTable(&slots);
    IndxCloseDatabase(&db);
}

/* ---- Dumps: every table's highest id, records in id order and side files ---- */

struct DumpContext {
    // Both pointers are borrowed: the string and the table belong to dump, which keeps them alive
    // for the whole walk.
    std::string* out;
    IndxTableO* table;
};

// Appends one line for each record: two spaces, the id, then the row's values. Tests search for
// these exact texts, for example "  1 7 left" for slot 7 under id 1, so a change of the layout
// must be carried into them.
int32_t dumpRecord(void* object, void* user, int32_t id) {
    auto* context = static_cast<DumpContext*>(user);
    std::string line = "  " + std::to_string(id);
    uint32_t magic = 0;
    ObjGetMagic(object, &magic);
    if (magic == kTapeMagic) {
        auto* tape = static_cast<TapeO*>(object);
        line += std::string(" ") + tape->barcode + " " + std::to_string(tape->status) + " " +
                std::to_string(tape->mid) + " " + tape->extension;
    } else {
        // Any kind other than the tape's is read as a slot. A third table in the test database
        // would need its own branch here, or its records would be read through the wrong struct.
        auto* slot = static_cast<SlotO*>(object);
        line += " " + std::to_string(slot->slot) + " " + slot->label;
    }
    if (context->table->keepsSideFiles) {
        char* path = nullptr;
        IndxGetFilePath(&path, context->table, id);
        std::string bytes = hvtest::ReadFile(path);
        // The size and a hash stand in for the contents, so that a side file of 70000 bytes still
        // fits on one line and a changed byte still alters the dump.
        line +=
            " side " + std::to_string(bytes.size()) + ":" + std::to_string(std::hash<std::string>{}(bytes));
        MemFree(&path);
    }
    *context->out += line + "\n";
    return 1;
}

// Turns a whole database into text, so that two states can be compared with one string comparison.
// A failed open is returned as text as well, which makes it show up as a difference from a real
// dump.
std::string dump(const char* name) {
    IndxDatabaseO* db = nullptr;
    if (!IndxOpenDatabase(&db, name, nullptr))
        return "cannot open";
    std::vector<IndxTableO*> tables;
    for (ListNodeO* node = db->tables->first; node != nullptr; node = node->next)
        tables.push_back(static_cast<IndxTableO*>(node->item));
    // Sorting by name makes the text independent of the order in which the database lists its
    // tables, which a restore need not preserve.
    std::sort(tables.begin(), tables.end(),
              [](IndxTableO* a, IndxTableO* b) { return strcmp(a->name, b->name) < 0; });
    std::string out;
    for (IndxTableO* table : tables) {
        int32_t version = 0;
        IndxGetTableVersion(&version, table->name, db);
        out += std::string(table->name) + " highest " + std::to_string(table->highestId) + " version " +
               std::to_string(version) + "\n";
        DumpContext context{&out, table};
        IndxWalkTableWithRecordId(table, "Id", dumpRecord, &context);
    }
    // The table pointers collected above are borrowed from the database, so the close has to come
    // after the last use of them.
    IndxCloseDatabase(&db);
    return out;
}

/* ---- Object streams in memory ---- */

struct Stream {
    // Holds one reference for each entry: keep takes it and the destructor gives it back. A copy
    // of a Stream would release the same references again, so streams are passed by pointer or
    // reference and built in place in a vector.
    std::vector<void*> objects;
    // Index of the object that give hands out next. It is not rewound, so a stream feeds a single
    // restore and a test that restores twice needs two streams.
    size_t next = 0;
    size_t stopAt = SIZE_MAX; /* the source fails here */
    ~Stream() {
        for (void*& object : objects)
            ObjRelease(&object);
    }
    // The result is borrowed and stays valid while the stream holds it. The damage cases change
    // the object in place through this pointer.
    DbBackupTableO* table(const char* name) {
        for (void* object : objects)
            if (ObjCheckType(object, DB_BACKUP_TABLE_MAGIC) &&
                strcmp(static_cast<DbBackupTableO*>(object)->name, name) == 0)
                return static_cast<DbBackupTableO*>(object);
        return nullptr;
    }
    // Counts down only on objects of the wanted kind, because nth is not touched unless the type
    // check succeeds. With nth 1 the first match compares 1 with 0 and leaves 0, and the second
    // match is returned. The count runs across table boundaries.
    template <typename T> T* find(uint32_t magic, int nth = 0) {
        for (void* object : objects)
            if (ObjCheckType(object, magic) && nth-- == 0)
                return static_cast<T*>(object);
        return nullptr;
    }
};

// Callback for a backup. The object belongs to the backup, so a reference of its own is needed to
// keep it after the return; the result 1 lets the backup go on.
int32_t keep(void* object, void* user) {
    ObjIncRefCount(object);
    static_cast<Stream*>(user)->objects.push_back(object);
    return 1;
}

// Source for a restore, the counterpart of keep. The caller receives a reference of its own, so
// the stream can still release its entries afterwards. Running out of objects and reaching stopAt
// both return 0 and leave the position where it is.
int32_t give(void** out, void* user) {
    auto* stream = static_cast<Stream*>(user);
    if (stream->next >= stream->objects.size() || stream->next == stream->stopAt)
        return 0;
    *out = stream->objects[stream->next++];
    ObjIncRefCount(*out);
    return 1;
}

uint32_t get32(const void* at) {
    return hv::GetLe32(at);
}

// Starts from 0 so that the result is defined even when the call does not set a magic.
uint32_t kindOf(void* object) {
    uint32_t magic = 0;
    ObjGetMagic(object, &magic);
    return magic;
}

// Only fills the answer parameter in a call that is expected to be refused for another reason.
int32_t answerNothing(MsgMessageO*, void*) {
    return 0;
}

// Runs the same walk as a backup to an agent, but with no agent address, no answer callback and no
// running flag. A null table list takes the whole database. The database is closed before the
// return, so the stream must stand on its own, which it does through the references taken by keep.
bool backupToMemory(Stream* stream, const char* name = "media", ListO* tables = nullptr) {
    IndxDatabaseO* db = nullptr;
    if (!IndxOpenDatabase(&db, name, nullptr))
        return false;
    int32_t ok = DbBackupDatabase(nullptr, db, tables, keep, nullptr, stream, 1, nullptr, nullptr);
    IndxCloseDatabase(&db);
    return ok == 1;
}

/* ---- Files of the live database, for cmp ---- */

std::vector<std::string> filesUnder(const std::string& root) {
    // The names are relative to the root, so lists from two roots can be compared directly.
    // Directories carry a trailing slash: an empty directory is listed too, and never matches a
    // file of the same name. A missing root gives an empty list.
    std::vector<std::string> files;
    if (!fs::exists(root))
        return files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        files.push_back(fs::relative(entry.path(), root).string() + (entry.is_directory() ? "/" : ""));
    std::sort(files.begin(), files.end());
    return files;
}

/* sameFiles - the same names below both roots, and cmp finds every file equal */
::testing::AssertionResult sameFiles(const std::string& a, const std::string& b) {
    std::vector<std::string> left = filesUnder(a), right = filesUnder(b);
    // Comparing the names first catches files that were added or removed, such as a leftover
    // temporary file, which a comparison of contents alone would miss.
    if (left != right) {
        std::string names;
        for (const std::string& name : right)
            names += name + " ";
        return ::testing::AssertionFailure() << "files differ; now: " << names;
    }
    for (const std::string& name : left) {
        if (name.back() == '/')
            continue;
        // An exit status of 0 from cmp means equal; differing contents and a file that cannot be
        // read both give another status and are reported with the output of cmp.
        hvtest::RunResult run = hvtest::RunProgram("/usr/bin/cmp", {a + "/" + name, b + "/" + name});
        if (run.status != 0)
            return ::testing::AssertionFailure()
                   << "cmp " << name << " (" << run.status << "): " << run.out << run.err
                   << hvtest::ReadFile(a + "/" + name) << "|" << hvtest::ReadFile(b + "/" + name);
    }
    return ::testing::AssertionSuccess();
}

/* ===== In-process ===== */

class DbBackupTest : public hvtest::CoreTest {
protected:
    DbBackupTest() {
        checkBlocks_ = false;
        traceLevel_ = TRACE_LIBNORMAL;
    } // templates and the kind registry are kept for the process

    // The base class sets up first, then the row kinds are registered, before any test creates a
    // TapeO or SlotO. This runs for every test although the registry outlives them, so it must be
    // possible to repeat the registration.
    void SetUp() override {
        hvtest::CoreTest::SetUp();
        ObjTemplateT* t = nullptr;
        ObjTemplateCreateInternal(&t, int32_t(sizeof(TapeO)), kTapeMagic, kTapeFormat, nullptr);
        ObjTemplateCreateInternal(&t, int32_t(sizeof(SlotO)), kSlotMagic, kSlotFormat, nullptr);
    }
    // The argument is appended without a separator: "/Files" gives a path inside the database,
    // while ".orig" gives db/media.orig beside it.
    std::string dbPath(const std::string& relative = "") const { return home_.file("db/media" + relative); }

    hvtest::TempHome home_;
};

TEST_F(DbBackupTest, WalkWithoutAgentGivesDatabaseTableRecordsAndEndMarker) {
    IndxDatabaseO* db = nullptr;
    ASSERT_TRUE(IndxOpenDatabase(&db, "small", nullptr));
    IndxTableO* slots = nullptr;
    ASSERT_TRUE(
        IndxOpenTableInternal(&slots, db, "Slots", "Slots", kSlotMagic, kSlotFormat, kSlotFields, 0, -2));
    addSlot(slots, 1, "one");
    addSlot(slots, 2, "two");
    IndxReleaseTable(&slots);
    IndxCloseDatabase(&db);

    Stream stream;
    ASSERT_TRUE(backupToMemory(&stream, "small"));
    // Database, table, two records and the end marker make five. The record with id 1 is therefore
    // at index 2, which is the id + 1 used in the loop below.
    ASSERT_EQ(stream.objects.size(), 5u);
    EXPECT_STREQ(static_cast<DbBackupDatabaseO*>(stream.objects[0])->name, "small");
    auto* table = static_cast<DbBackupTableO*>(stream.objects[1]);
    ASSERT_EQ(kindOf(table), DB_BACKUP_TABLE_MAGIC);
    EXPECT_STREQ(table->name, "Slots");
    EXPECT_STREQ(table->format, kSlotFormat);
    EXPECT_STREQ(table->fieldNames, kSlotFields);
    EXPECT_EQ(table->recordKind, kSlotMagic);
    EXPECT_EQ(table->highestId, 2);
    // Slots was opened with version -2 and carries no attributes, unlike Tapes with its version 3,
    // whose attributes the chunk test expects.
    EXPECT_EQ(table->attributes, nullptr);
    for (int32_t id = 1; id <= 2; id++) {
        auto* record = static_cast<DbBackupRecordO*>(stream.objects[size_t(id) + 1]);
        ASSERT_EQ(kindOf(record), DB_BACKUP_RECORD_MAGIC);
        EXPECT_EQ(record->id, id);
        EXPECT_EQ(record->hasSideFile, 0);
        ASSERT_GE(record->blob.size, 16);
        // The first word of a stored record is the record's own length, little-endian. The damage
        // case with a larger length word breaks exactly this agreement.
        EXPECT_EQ(get32(record->blob.data), uint32_t(record->blob.size)) << "the BLOB travels as stored";
    }
    auto* end = static_cast<DbBackupEndMarkerO*>(stream.objects[4]);
    ASSERT_EQ(kindOf(end), DB_BACKUP_END_MARKER_MAGIC);
    EXPECT_EQ(end->success, 1);
}

TEST_F(DbBackupTest, SideFilesTravelInChunksOf32768) {
    makeMedia();
    Stream stream;
    ASSERT_TRUE(backupToMemory(&stream));
    // What follows the records of tapes 1 (70000 bytes), 2 (65536) and 3 (empty).
    std::vector<std::string> after;
    // Points into the vector and is set again right after each emplace_back, since growing the
    // vector can move the strings.
    std::string* current = nullptr;
    bool tapes = false;
    for (void* object : stream.objects) {
        if (kindOf(object) == DB_BACKUP_TABLE_MAGIC) {
            // Cleared again when another table begins, so slot records open no entry of their own.
            // Slots keeps no side files, hence no chunks follow its records either.
            tapes = strcmp(static_cast<DbBackupTableO*>(object)->name, "Tapes") == 0;
        } else if (tapes && kindOf(object) == DB_BACKUP_RECORD_MAGIC) {
            after.emplace_back();
            current = &after.back();
        } else if (kindOf(object) == DB_BACKUP_FILE_DATA_MAGIC && current != nullptr) {
            auto* chunk = static_cast<DbBackupFileDataO*>(object);
            *current += std::to_string(chunk->data.size) + "/" + std::to_string(chunk->more) + " ";
        }
    }
    ASSERT_GE(after.size(), 3u);
    // Each chunk is noted as size/more. 70000 - 2 * 32768 = 4464, so the third chunk is the short
    // one that ends the file.
    EXPECT_EQ(after[0], "32768/1 32768/1 4464/0 ");
    // When the size is an exact multiple, the second full chunk still says that more follows, and
    // an empty chunk ends the file. An empty file is just that one closing chunk, so a receiver
    // can always read on until more is 0.
    EXPECT_EQ(after[1], "32768/1 32768/1 0/0 ");
    EXPECT_EQ(after[2], "0/0 ");
    DbBackupTableO* table = stream.table("Tapes");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->highestId, 6);
    EXPECT_TRUE(table->keepsSideFiles);
    EXPECT_NE(table->attributes, nullptr) << "the version stanza of Attributes/Tapes travels";
}

// Keeps the object before refusing it, so the test can see which one was refused. Kinds other than
// records are accepted, and that includes the end marker that comes after the refusal.
int32_t refuseFirstRecord(void* object, void* user) {
    keep(object, user);
    return kindOf(object) == DB_BACKUP_RECORD_MAGIC ? 0 : 1;
}

TEST_F(DbBackupTest, RefusedRecordStopsTheBackupAndTheEndMarkerSaysFailure) {
    makeMedia();
    IndxDatabaseO* db = nullptr;
    ASSERT_TRUE(IndxOpenDatabase(&db, "media", nullptr));
    Stream stream;
    EXPECT_EQ(
        DbBackupDatabase(nullptr, db, nullptr, refuseFirstRecord, nullptr, &stream, 1, nullptr, nullptr), 0);
    IndxCloseDatabase(&db);
    // The second table never appears: the first refusal ends the walk, and only the end marker
    // still goes to the callback.
    ASSERT_EQ(stream.objects.size(), 4u); // database, table, the refused record, end marker
    EXPECT_EQ(kindOf(stream.objects[2]), DB_BACKUP_RECORD_MAGIC);
    ASSERT_EQ(kindOf(stream.objects[3]), DB_BACKUP_END_MARKER_MAGIC);
    EXPECT_EQ(static_cast<DbBackupEndMarkerO*>(stream.objects[3])->success, 0);
    EXPECT_TRUE(hvtest::Traced("Callback Failed"));
}

TEST_F(DbBackupTest, ListFilesNamesTheSideFilesAndSendsNoData) {
    makeMedia();
    IndxDatabaseO* db = nullptr;
    ASSERT_TRUE(IndxOpenDatabase(&db, "media", nullptr));
    Stream stream;
    ListO* files = nullptr;
    // The list comes back through &files and belongs to the caller, who releases it below. The
    // callback still runs, but receives no file data.
    ASSERT_TRUE(
        DbBackupDatabaseListFiles(nullptr, db, nullptr, keep, nullptr, &stream, &files, nullptr, nullptr));
    IndxCloseDatabase(&db);
    std::vector<std::string> names;
    for (ListNodeO* node = files != nullptr ? files->first : nullptr; node != nullptr; node = node->next)
        names.push_back(fs::relative(ObjGetString(node->item), dbPath("/Files")).string());
    ObjRelease(&files);
    // The id is spread over the path, so tape 1 is at 0000/00/01. Tapes 3 and 6 are listed
    // although no bytes were written to them; 5 is missing because it was deleted.
    EXPECT_EQ(names, (std::vector<std::string>{"Tapes/0000/00/01", "Tapes/0000/00/02", "Tapes/0000/00/03",
                                               "Tapes/0000/00/04", "Tapes/0000/00/06"}));
    EXPECT_EQ(stream.find<DbBackupFileDataO>(DB_BACKUP_FILE_DATA_MAGIC), nullptr);
}

TEST_F(DbBackupTest, RestoreIntoAnEmptyPlaceGivesTheSameTablesIdsAndSideFiles) {
    makeMedia();
    std::string before = dump("media");
    Stream stream;
    ASSERT_TRUE(backupToMemory(&stream));
    // Moving the database away leaves nothing for the restore to build on, so everything in the
    // second dump must have come from the stream.
    fs::rename(dbPath(), dbPath(".orig"));

    // The last two arguments select appending to the existing tables and overwriting existing side
    // files. Here nothing is appended and side files are written anew.
    ASSERT_EQ(DbRestoreDatabase("media", nullptr, give, &stream, 0, 1), 1);
    EXPECT_EQ(dump("media"), before);
    EXPECT_NE(before.find("Tapes highest 6 version 3\n"), std::string::npos) << before;
    // Two leading spaces mark the start of a record line in the dump, so this looks for a record
    // with id 5 and not for a value of 5.
    EXPECT_EQ(before.find("  5 "), std::string::npos) << "record 5 was deleted";
    // A restore builds its data under names with ".new" and swaps them in at the end; none of them
    // may be left after a success.
    for (const std::string& name : filesUnder(dbPath()))
        EXPECT_EQ(name.find(".new"), std::string::npos) << name;
}

TEST_F(DbBackupTest, AppendWithATableListAddsNewIdsToThatTableOnly) {
    makeMedia();
    Stream stream;
    ASSERT_TRUE(backupToMemory(&stream));
    ListO* only = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    // The table is called "Slots": the list matches names without regard to case.
    ObjStringO* name = ObjStringNew("slots");
    ListAddLastItem(only, name);
    ObjRelease(&name);
    ASSERT_EQ(DbRestoreDatabase("media", only, give, &stream, 1, 0), 1);
    ObjRelease(&only);
    std::string after = dump("media");
    // The slots in the stream had ids 1 to 3. Appended, they get the next free ids 4 to 6, while
    // the existing records keep theirs.
    EXPECT_NE(after.find("Slots highest 6 version -2\n  1 7 left\n  2 8 middle\n  3 9 right\n  4 7 left\n"
                         "  5 8 middle\n  6 9 right\n"),
              std::string::npos)
        << after;
    EXPECT_NE(after.find("Tapes highest 6 version 3\n"), std::string::npos) << after;
}

/* ---- Damaged streams: the restore fails and the live files stay byte-identical ---- */

void setTableName(Stream& stream, const std::string& name) {
    // The object owns its name and will free it, so the old string is freed and the new one
    // allocated from the pool; assigning a literal would break the later release.
    DbBackupTableO* table = stream.table("Tapes");
    MemFree(&table->name);
    table->name = StrDuplicateIntoPool(name.c_str(), MemGetDefaultPoolId());
}

// Finds the stored bytes of the nth Tapes record, counting from 0, so nth 1 is tape 2. Records of
// other tables are not counted, wherever their table stands in the stream. The pointer is borrowed
// from the record object.
unsigned char* tapeBlob(Stream& stream, int nth) {
    int tapes = 0, seen = 0;
    for (void* object : stream.objects) {
        if (kindOf(object) == DB_BACKUP_TABLE_MAGIC)
            tapes = strcmp(static_cast<DbBackupTableO*>(object)->name, "Tapes") == 0;
        else if (tapes && kindOf(object) == DB_BACKUP_RECORD_MAGIC && seen++ == nth)
            return static_cast<unsigned char*>(static_cast<DbBackupRecordO*>(object)->blob.data);
    }
    return nullptr;
}

// Writes the low byte first, the order get32 reads: 0x01020304 is stored as 04 03 02 01. Writing
// byte by byte needs no alignment of the target.
void put32(unsigned char* at, uint32_t value) {
    for (int i = 0; i < 4; i++)
        at[i] = (unsigned char)(value >> (8 * i));
}

// One way to spoil a good stream. The trace text ties each failure to its cause, so a case cannot
// pass because the restore failed for some other reason.
struct Damage {
    const char* name;
    const char* traced; /* part of the failure's trace line */
    std::function<void(Stream&)> apply;
};

const Damage kDamages[] = {
    {"parent in table name", "Invalid table object", [](Stream& s) { setTableName(s, "../Tapes"); }},
    {"slash in table name", "Invalid table object", [](Stream& s) { setTableName(s, "a/b"); }},
    {"empty table name", "Invalid table object", [](Stream& s) { setTableName(s, ""); }},
    {"table name too long", "Invalid table object",
     [](Stream& s) { setTableName(s, std::string(DB_BACKUP_MAX_NAME + 1, 'x')); }},
    {"temporary name", "Invalid table object", [](Stream& s) { setTableName(s, "Tapes.new"); }},
    {"length word larger than the BLOB", "is damaged",
     [](Stream& s) {
         unsigned char* blob = tapeBlob(s, 1);
         // Only the length inside the record grows by one; the size of the BLOB that carries it
         // stays, so the two disagree.
         put32(blob, get32(blob) + 1);
     }},
    {"string offset past the end", "is damaged",
     [](Stream& s) { put32(tapeBlob(s, 1) + 20, 0x7ffffff0u); }}, // Barcode's offset word
    {"string count past the end", "is damaged", [](Stream& s) { put32(tapeBlob(s, 2) + 16, 100000u); }},
    {"record that cannot be added (unique barcode twice)", "Failed to add record to table",
     [](Stream& s) {
         // find counts records over all tables, so this case relies on Tapes coming first in the
         // stream. The second record gets a copy of the first one's bytes but keeps its own id, so
         // the ids still rise and the failure comes from adding the barcode B001 twice.
         auto* second = s.find<DbBackupRecordO>(DB_BACKUP_RECORD_MAGIC, 1);
         auto* first = s.find<DbBackupRecordO>(DB_BACKUP_RECORD_MAGIC, 0);
         MemFree(&second->blob.data);
         second->blob.data = MemAllocateFromPool(first->blob.size, MemGetDefaultPoolId());
         memcpy(second->blob.data, first->blob.data, size_t(first->blob.size));
         second->blob.size = first->blob.size;
     }},
    {"record ids out of order", "is damaged",
     [](Stream& s) { s.find<DbBackupRecordO>(DB_BACKUP_RECORD_MAGIC, 1)->id = 1; }},
    {"chunk longer than 32768", "Chunk of 40000 bytes is refused",
     [](Stream& s) {
         // The buffer really is 40000 bytes long, so size and data agree and only the limit of
         // 32768 is exceeded.
         auto* chunk = s.find<DbBackupFileDataO>(DB_BACKUP_FILE_DATA_MAGIC, 0);
         MemFree(&chunk->data.data);
         chunk->data.data = MemAllocateFromPool(40000, MemGetDefaultPoolId());
         chunk->data.size = 40000;
     }},
    {"table twice", "appears twice in the stream",
     [](Stream& s) {
         // The same object is entered a second time just before the end marker. It needs one more
         // reference, because the stream releases every entry it holds.
         DbBackupTableO* slots = s.table("Slots");
         ObjIncRefCount(slots);
         s.objects.insert(s.objects.end() - 1, slots);
     }},
    {"end marker says failure", "FALSE == oEndMarker->bSuccess",
     [](Stream& s) { static_cast<DbBackupEndMarkerO*>(s.objects.back())->success = 0; }},
    {"stream breaks off before the end marker", "Failed to get object",
     [](Stream& s) { s.stopAt = s.objects.size() - 1; }},
};

TEST_F(DbBackupTest, DamagedStreamFailsAndLeavesTheLiveFilesAsTheyWere) {
    makeMedia();
    // Streams of the live database itself, so that any swap that happened would show.
    std::vector<Stream> streams(std::size(kDamages));
    // Each case gets a stream of its own, since applying the damage changes the objects and the
    // restore uses the stream up.
    for (Stream& stream : streams)
        ASSERT_TRUE(backupToMemory(&stream));
    // The reference copy is taken after the last backup, so anything that opening and closing the
    // database does to its files is already in it.
    fs::copy(dbPath(), dbPath(".before"), fs::copy_options::recursive);
    for (size_t i = 0; i < streams.size(); i++) {
        SCOPED_TRACE(kDamages[i].name);
        kDamages[i].apply(streams[i]);
        // Without this the trace line of an earlier case could satisfy the check of a later one;
        // several cases expect the same text.
        hvtest::TracedLines().clear();
        EXPECT_EQ(DbRestoreDatabase("media", nullptr, give, &streams[i], 0, 1), 0);
        EXPECT_TRUE(hvtest::TracedContaining(kDamages[i].traced));
        // All cases are compared with the one copy made before the loop, so a change made by one
        // case also shows in the cases after it.
        EXPECT_TRUE(sameFiles(dbPath(".before"), dbPath()));
    }
}

TEST_F(DbBackupTest, SideFilesThatExistAreKeptUnlessOverwritten) {
    makeMedia();
    std::string before = dump("media");
    Stream keepStream, overwriteStream;
    ASSERT_TRUE(backupToMemory(&keepStream));
    ASSERT_TRUE(backupToMemory(&overwriteStream));
    std::string side = dbPath("/Files/Tapes/0000/00/");
    // Two different starting points for the side files: one exists with other contents, one is
    // missing. Only the first depends on the overwrite argument.
    hvtest::WriteFile(side + "04", "changed");
    fs::remove(side + "02");

    // Without overwriting, the changed file survives the restore while the records are still
    // replaced from the stream.
    ASSERT_EQ(DbRestoreDatabase("media", nullptr, give, &keepStream, 0, 0), 1);
    EXPECT_EQ(hvtest::ReadFile(side + "04"), "changed");
    EXPECT_EQ(hvtest::ReadFile(side + "02"), pattern(65536, 2)) << "a missing side file comes back";
    // The side files are gathered in a temporary directory next to the live one, which must be
    // gone after the restore even though not all of its files were used.
    EXPECT_FALSE(fs::exists(dbPath("/Files/Tapes.new")));

    ASSERT_EQ(DbRestoreDatabase("media", nullptr, give, &overwriteStream, 0, 1), 1);
    EXPECT_EQ(hvtest::ReadFile(side + "04"), "four");
    EXPECT_EQ(dump("media"), before) << "a restore over the live database replaces it";
}

TEST_F(DbBackupTest, BadArgumentsAreRefused) {
    makeMedia();
    IndxDatabaseO* db = nullptr;
    ASSERT_TRUE(IndxOpenDatabase(&db, "media", nullptr));
    // A list of tables must hold strings; this one holds an integer. Both the backup and the
    // restore have to notice that before they use the items as names.
    ListO* numbers = ListNewFromPool(0, MemGetDefaultPoolId());
    ObjIntegerO* number = ObjIntegerNew(3);
    ListAddLastItem(numbers, number);
    ObjRelease(&number);
    // Nobody is contacted at this address: the call that uses it passes no running flag and has to
    // be refused before anything is sent.
    MsgAddressO* agent = nullptr;
    MsgCreateAddress(&agent, "testhost", 120);
    Stream stream;
    EXPECT_EQ(DbBackupDatabase(nullptr, nullptr, nullptr, keep, nullptr, &stream, 1, nullptr, nullptr), 0);
    EXPECT_EQ(DbBackupDatabase(nullptr, db, numbers, keep, nullptr, &stream, 1, nullptr, nullptr), 0);
    EXPECT_EQ(DbBackupDatabase(nullptr, db, nullptr, nullptr, nullptr, &stream, 1, nullptr, nullptr), 0);
    EXPECT_EQ(DbBackupDatabase(agent, db, nullptr, keep, answerNothing, &stream, 1, nullptr, nullptr), 0)
        << "an agent needs the running flag";
    EXPECT_EQ(
        DbBackupDatabaseListFiles(nullptr, db, nullptr, keep, nullptr, &stream, nullptr, nullptr, nullptr),
        0);
    // The refusals above must come before the walk begins, so not even the database object may
    // have reached the callback.
    EXPECT_TRUE(stream.objects.empty());
    EXPECT_EQ(DbRestoreDatabase("", nullptr, give, &stream, 0, 1), 0);
    EXPECT_EQ(DbRestoreDatabase("media", numbers, give, &stream, 0, 1), 0);
    EXPECT_TRUE(hvtest::Traced("Invalid argument(s)"));
    ObjRelease(&agent);
    ObjRelease(&numbers);
    IndxCloseDatabase(&db);
}

TEST_F(DbBackupTest, FirstObjectMustNameTheDatabase) {
    makeMedia();
    Stream stream;
    ASSERT_TRUE(backupToMemory(&stream));
    auto* head = static_cast<DbBackupDatabaseO*>(stream.objects[0]);
    MemFree(&head->name);
    // The stream is intact apart from this name, which no longer matches the database that the
    // restore was asked for.
    head->name = StrDuplicateIntoPool("other", MemGetDefaultPoolId());
    EXPECT_EQ(DbRestoreDatabase("media", nullptr, give, &stream, 0, 1), 0);
    EXPECT_TRUE(hvtest::Traced("Invalid first object"));
}

/* ===== Between processes on a running machine: the daemon and the agent ===== */

int32_t gAgentId = -1;     /* the id the process manager gave the agent */
std::string gNotes;        /* the children's notes, one line each */
std::string gHome;         /* the daemon's home */
std::string gFresh;        /* the home the restore goes into */
std::string gAgentMachine; /* the machine name the daemon gives the agent */

// Opens, appends and closes for each line, so several processes can write to the file in turn and
// a line is there for the test to read as soon as the call returns.
void note(const std::string& line) {
    std::ofstream(gNotes, std::ios::app) << line << "\n";
}

// The children do not go through the SetUp of the in-process fixture, so each must register the
// row kinds itself before it opens a table.
void registerRows() {
    ObjTemplateT* t = nullptr;
    ObjTemplateCreateInternal(&t, int32_t(sizeof(TapeO)), kTapeMagic, kTapeFormat, nullptr);
    ObjTemplateCreateInternal(&t, int32_t(sizeof(SlotO)), kSlotMagic, kSlotFormat, nullptr);
}

/* acceptAll - keeps the last object, as a daemon showing progress would */
void* gLastObject = nullptr;
// The previous object is released before the new one is held, so at most one is alive however long
// the stream is. The caller releases the last one after the backup.
int32_t acceptAll(void* object, void*) {
    ObjRelease(&gLastObject);
    ObjIncRefCount(object);
    gLastObject = object;
    return 1;
}

int32_t answerAll(MsgMessageO* message, void*) {
    note("message " + std::to_string(MsgType(message)));
    return 1;
}

// gAgentId is valid only after startMachine has read it, so this may be used only in children
// started later.
MsgAddressO* agentAddress(const std::string& machine) {
    MsgAddressO* agent = nullptr;
    MsgCreateAddress(&agent, machine.c_str(), gAgentId);
    return agent;
}

/* backupDaemon - makes the database and backs it up to the agent */
int backupDaemon() {
    /* No id of its own: started outside, the process manager adopts it under the next id. */
    if (!ProcInitializeTags(-2, 9, "Database daemon", -1))
        return 10;
    // Registration has to precede makeMedia, which creates rows of both kinds.
    registerRows();
    makeMedia();
    // Written before the backup and into the shared home, where the test compares it with the dump
    // of the restored database.
    hvtest::WriteFile(gHome + "/dump.before", dump("media"));
    IndxDatabaseO* db = nullptr;
    IndxOpenDatabase(&db, "media", nullptr);
    MsgAddressO* agent = agentAddress(gAgentMachine);
    // Starts at -1, so that "running 0" in the notes proves that the call itself set the flag at
    // its end.
    int32_t running = -1;
    int32_t ok = DbBackupDatabase(agent, db, nullptr, acceptAll, answerAll, nullptr, 1, nullptr, &running);
    note("backup " + std::to_string(ok) + " running " + std::to_string(running));
    ObjRelease(&gLastObject);
    ObjRelease(&agent);
    IndxCloseDatabase(&db);
    // ProcCleanup ends the process with status 0, the status runChild expects. The 99 below would
    // be seen only if it came back.
    ProcCleanup(0);
    return 99;
}

/* The restore's source: the stream the agent sends back, object by object. */
struct FromAgent {
    // Null until the first object is asked for; fromAgent connects then. The daemon releases it
    // after the restore, whether or not a connection was made.
    DbBackupStreamT* stream = nullptr;
};

int32_t fromAgent(void** out, void* user) {
    auto* source = static_cast<FromAgent*>(user);
    // Connecting is put off to the first call because the agent's connect message arrives only
    // after the start message. If none comes within 30 seconds the source returns 0, and the
    // restore fails instead of hanging.
    if (source->stream == nullptr) {
        TimeTimeoutO* limit = nullptr;
        TimeCreateAndSetTimeout(&limit, 30, 0);
        MsgMessageO* connect = nullptr;
        MsgWaitMessageWithTimeout(&connect, nullptr, DATA_CHANNEL_CONNECT_MSG, limit);
        ObjRelease(&limit);
        if (connect == nullptr)
            return 0;
        auto* body = static_cast<DataChannelConnectO*>(connect->body);
        // Leaves evidence of the transport for the test: 1 for shared memory, 0 for TCP, and -1 if
        // the message came without a body.
        note("restore channel type " + std::to_string(body != nullptr ? body->type : -1));
        int32_t ok = DbBackupConnect(&source->stream, connect);
        ObjRelease(&connect);
        if (!ok)
            return 0;
    }
    void* buffer = nullptr;
    uint32_t kind = 0;
    int32_t size = 0;
    // The buffer begins with a head of DB_BACKUP_OBJECT_HEAD bytes that is counted in size. Both
    // the start and the length are therefore moved past it before the object is rebuilt.
    if (!DbBackupGetSerializedObject(source->stream, &buffer, &kind, &size))
        return 0;
    int32_t ok = ObjReconstructObjectFromMemory(
        out, static_cast<unsigned char*>(buffer) + DB_BACKUP_OBJECT_HEAD, size - DB_BACKUP_OBJECT_HEAD, kind);
    // The buffer belongs to this function and is freed whether or not the rebuilding succeeded.
    MemFree(&buffer);
    return ok;
}

/* restoreDaemon - in a fresh home, asks the agent for the stream and restores it */
int restoreDaemon() {
    // The home must be switched before the process initializes, so that everything after it, the
    // database included, is looked up in the new home.
    setenv("HVHOME", gFresh.c_str(), 1);
    if (!ProcInitializeTags(-2, 9, "Database daemon restoring", -1))
        return 20;
    registerRows();
    MsgAddressO* agent = agentAddress("testhost");
    ObjStringO* name = ObjStringNew("media");
    // The body names the database to send. The agent answers by opening a data channel to this
    // process, which fromAgent waits for.
    MsgSendObject(agent, DB_RESTORE_START_MSG, name);
    ObjRelease(&name);
    FromAgent source;
    int32_t ok = DbRestoreDatabase("media", nullptr, fromAgent, &source, 0, 1);
    // Sent after a failed restore as well, and before the stream is released, so the agent learns
    // that this side has finished reading while the channel still stands.
    MsgSendObject(agent, DB_GOT_END_MARKER_MSG, nullptr);
    DbBackupRelease(&source.stream);
    ObjRelease(&agent);
    // Goes to the daemon's home rather than the fresh one, since the test reads both dumps from
    // there.
    hvtest::WriteFile(gHome + "/dump.after", dump("media"));
    note("restore " + std::to_string(ok));
    ObjStringO* trace = nullptr;
    TraceDumpToString(&trace, nullptr);
    // The test cannot see the trace of this process, so the two failure texts it cares about are
    // passed on as notes starting with "traced ".
    for (const char* failure : {"in the stream is refused", "Invalid table object"})
        if (trace != nullptr && strstr(ObjGetString(trace), failure) != nullptr)
            note(std::string("traced ") + failure);
    ObjRelease(&trace);
    ProcCleanup(0);
    return 99;
}

// Declared here because RoleHook calls it, while its body stands with the test that uses it.
int silentAgent(const std::string& id);

/* The process manager starts bin/agent.sh as the "Database Agent"; for the silent agent
 * that is this program with HVTEST_ROLE=silent and the id it gives. */
struct RoleHook {
    // Runs while static objects are constructed, before main, so a process started in the silent
    // role never reaches the test runner. Any other process returns at once and goes on as the
    // test program.
    RoleHook() {
        hvtest::Role role = hvtest::PlayedRole();
        if (role.name != "silent")
            return;
        gNotes = role.home + "/notes.log";
        // _exit leaves without running static destructors, which would otherwise run while this
        // object is still being constructed.
        _exit(silentAgent(role.id));
    }
};
// Must stay below gNotes: objects in one source file are constructed from top to bottom, and the
// hook assigns to that string.
RoleHook gRoleHook;

class DbBackupAgentTest : public ::testing::Test {
protected:
    void SetUp() override {
        gHome = home_.path();
        gFresh = home_.file("fresh");
        gNotes = home_.file("notes.log");
        // Another name of this machine: a peer so named is delivered here by the network
        // manager, but counts as remote, so its data channel is TCP.
        const char* machines = "[agenthost]\nId=4\nNetworks=127.0.0.1\nLoopback=true\n";
        // The fresh home has the same machine name and port as the running machine, so the
        // restoring daemon is a client of that machine although its database directory is empty.
        home_.write("fresh/config/configure.cfg",
                    "[Machine]\nName=testhost\nComms TcpPort=" + std::to_string(machine_.Port()) + "\n");
        home_.write("fresh/etc/machines.dat", machines);
        home_.write("etc/machines.dat", machines);
        fs::create_directories(home_.file("store"));
    }
    void TearDown() override {
        for (int* pid : {&daemon_})
            if (*pid > 0) {
                kill(*pid, SIGTERM);
                hvtest::WaitExit(*pid, std::chrono::seconds(10));
            }
    }
    /* Starts the machine with the agent (program: what bin/agent.sh runs) as its start-of-day
     * "Database Agent", and waits until the agent has its id. */
    void startMachine(const std::string& program, const std::string& ready) {
        // All configuration is written before the machine starts, as the process manager needs the
        // program and the start-of-day entry from the beginning. The stanza is appended to keep
        // the programs the machine already lists.
        home_.write("config/programs.cfg", hvtest::ReadFile(home_.file("config/programs.cfg")) +
                                               hvtest::ProgramStanza("Database Agent", "bin/agent.sh"));
        home_.write("config/procmgr.cfg", hvtest::StartOfDayStanza("Database Agent", 1, false));
        // The script records the id it is given before it runs the program. Once the program has
        // written "ready", agent.id is therefore sure to be there for reading.
        home_.write("bin/agent.sh", "#!/bin/sh\necho \"$1\" > '" + home_.file("agent.id") + "'\n" + program);
        chmod(home_.file("bin/agent.sh").c_str(), 0755);
        ASSERT_TRUE(machine_.IpcReady()) << "no IPC namespace of the test's own";
        ASSERT_TRUE(machine_.Start()) << machine_.TraceText();
        ASSERT_TRUE(hvtest::WaitFor([&] {
            return hvtest::ReadFile(ready).find("ready") != std::string::npos;
        })) << hvtest::ReadFile(ready);
        gAgentId = atoi(hvtest::ReadFile(home_.file("agent.id")).c_str());
        ASSERT_GE(gAgentId, 100) << "a counter id from the process manager";
    }
    /* hvdbagent with its store, on a socket data channel when asked */
    void startAgent(bool socket) {
        // exec replaces the shell, so the process the manager started is the agent itself. Its
        // output goes to agent.out, which first signals readiness and later tells which channel
        // type was used.
        startMachine("exec '" + hvtest::BuiltProgram("hvdbagent") + "' \"$1\" '" + home_.file("store") + "'" +
                         (socket ? " socket" : "") + " > '" + home_.file("agent.out") + "' 2>&1\n",
                     home_.file("agent.out"));
    }
    // The child's status carries the result: 0 for a normal end, other numbers for the early
    // returns in the bodies. The pid is kept in daemon_ while the child runs, so that TearDown can
    // stop it.
    void runChild(int (*body)(), std::chrono::seconds deadline = std::chrono::seconds(60)) {
        daemon_ = hvtest::StartChild(body);
        EXPECT_EQ(hvtest::WaitExit(daemon_, deadline), 0);
        daemon_ = -1;
    }
    /* roundTrip - backup to the agent, then restore into the fresh home; the dumps agree */
    void roundTrip(bool socket, const std::string& agentMachine) {
        // Has to be set before the daemon starts. The name decides the channel: "testhost" is this
        // machine itself, "agenthost" counts as remote.
        gAgentMachine = agentMachine;
        startAgent(socket);
        runChild(backupDaemon);
        EXPECT_NE(hvtest::ReadFile(gNotes).find("backup 1 running 0\n"), std::string::npos)
            << hvtest::ReadFile(gNotes);
        EXPECT_TRUE(fs::exists(home_.file("store/media.dbb")));
        // The agent keeps running between the two children, so the restore reads what the same
        // agent stored during the backup.
        runChild(restoreDaemon);
        std::string before = hvtest::ReadFile(home_.file("dump.before"));
        EXPECT_NE(before.find("Tapes highest 6 version 3\n"), std::string::npos) << before;
        EXPECT_EQ(hvtest::ReadFile(home_.file("dump.after")), before);
        EXPECT_NE(hvtest::ReadFile(gNotes).find("restore 1\n"), std::string::npos)
            << hvtest::ReadFile(gNotes);
    }

    hvtest::Machine machine_;
    // An alias for the machine's own home, so files written by the tests are the ones the machine
    // reads. machine_ has to be declared before it.
    hvtest::TempHome& home_ = machine_.home;
    int daemon_ = -1;
};

TEST_F(DbBackupAgentTest, BackupAndRestoreOverSharedMemory) {
    roundTrip(false, "testhost");
    std::string agent = hvtest::ReadFile(home_.file("agent.out"));
    EXPECT_NE(agent.find("backup media over channel type 1: stored\n"), std::string::npos) << agent;
    EXPECT_NE(hvtest::ReadFile(gNotes).find("restore channel type 1\n"), std::string::npos);
}

TEST_F(DbBackupAgentTest, BackupAndRestoreOverTcp) {
    roundTrip(true, "agenthost");
    std::string agent = hvtest::ReadFile(home_.file("agent.out"));
    EXPECT_NE(agent.find("backup media over channel type 0: stored\n"), std::string::npos) << agent;
    EXPECT_NE(hvtest::ReadFile(gNotes).find("restore channel type 0\n"), std::string::npos);
}

/* headAt - where the nth object head of a stored stream begins */
size_t headAt(const std::string& stream, int nth) {
    // Each object is stored as 8 bytes of head followed by a body, and the first word of the head
    // is the length of the body. With bodies of 20 and 300 bytes the third head is at 28 + 308 =
    // 336. The loop stops when no full head is left; a length that runs past the end is for the
    // caller to check.
    size_t at = 0;
    for (int i = 0; i < nth && at + 8 <= stream.size(); i++)
        at += 8 + get32(stream.data() + at);
    return at;
}

TEST_F(DbBackupAgentTest, DamagedStreamFromTheAgentFailsAndLeavesTheLiveFilesAsTheyWere) {
    gAgentMachine = "testhost";
    startAgent(false);
    runChild(backupDaemon);
    std::string stored = hvtest::ReadFile(home_.file("store/media.dbb"));
    // The two large side files alone make 135536 bytes, so a smaller file would mean that the
    // backup had not stored them.
    ASSERT_GT(stored.size(), 100000u);
    std::string badLength = stored;
    size_t third = headAt(stored, 2); // the first record's head
    ASSERT_LT(third + 8, stored.size());
    put32(reinterpret_cast<unsigned char*>(&badLength[third]), 0x7ffffff0u);
    std::string badName = stored;
    // The length is given so that the terminating zero belongs to the search text; without it the
    // literal would end before the zero.
    size_t name = badName.find(std::string("Tapes\0", 6));
    ASSERT_NE(name, std::string::npos);
    // Six bytes replace six bytes, so every length and offset in the stream stays right and only
    // the name itself can be the reason for the refusal.
    badName.replace(name, 6, std::string("../ab\0", 6));

    std::string live = home_.file("db/media");
    fs::copy(live, live + ".before", fs::copy_options::recursive);
    // Set before restoreDaemon starts, which takes its home from this variable.
    gFresh = gHome; // this time the restore goes into the live database
    const struct {
        const std::string* bytes;
        const char* traced;
    } cases[] = {{&badLength, "traced in the stream is refused\n"},
                 {&badName, "traced Invalid table object\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.traced);
        hvtest::WriteFile(home_.file("store/media.dbb"), *c.bytes);
        // Starts the notes afresh, so lines from the backup or the previous case cannot satisfy
        // the checks below.
        fs::remove(gNotes);
        runChild(restoreDaemon);
        std::string notes = hvtest::ReadFile(gNotes);
        EXPECT_NE(notes.find("restore 0\n"), std::string::npos) << notes;
        EXPECT_NE(notes.find(c.traced), std::string::npos) << notes;
        EXPECT_TRUE(sameFiles(live + ".before", live));
    }
}

/* silentAgent - takes the whole stream as an agent does, but never answers */
int silentAgent(const std::string& id) {
    if (!ProcInitializeTags(-2, 7, id.c_str(), 9, "Silent agent", -1))
        return 30;
    // This line releases startMachine from its wait, so it comes after the process has joined the
    // machine and can receive messages.
    note("silent agent ready");
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 30, 0);
    MsgMessageO* connect = nullptr;
    MsgWaitMessageWithTimeout(&connect, nullptr, DATA_CHANNEL_CONNECT_MSG, limit);
    DbBackupStreamT* stream = nullptr;
    if (connect != nullptr && DbBackupConnect(&stream, connect)) {
        void* buffer = nullptr;
        uint32_t kind = 0;
        int32_t size = 0;
        // Reads and discards everything up to the end marker. The loop ends with the marker's
        // buffer still held, which is why it is freed separately below.
        while (DbBackupGetSerializedObject(stream, &buffer, &kind, &size) &&
               kind != DB_BACKUP_END_MARKER_MAGIC)
            MemFree(&buffer);
        if (buffer != nullptr)
            MemFree(&buffer);
        note(kind == DB_BACKUP_END_MARKER_MAGIC ? "silent agent has the end marker" : "silent agent failed");
    }
    ObjRelease(&connect);
    // Stays alive with the channel open while the callback keeps answering 0, so the daemon meets
    // an agent that is present but silent and not one that has gone. The time must be longer than
    // the daemon is willing to wait.
    TimeSetTimeout(limit, 90);
    MsgWaitOnCallbackWithTimeout([](int32_t*, void*) -> int32_t { return 0; }, nullptr, limit);
    ObjRelease(&limit);
    DbBackupRelease(&stream);
    ProcCleanup(0);
    return 99;
}

TEST_F(DbBackupAgentTest, BackupGivesUpWhenTheAgentNeverAnswers) {
    gAgentMachine = "testhost";
    hvtest::RoleScript(home_, "silent", "silent");
    // The notes file serves as the ready signal here, since the silent agent writes there and has
    // no agent.out.
    startMachine("exec '" + home_.file("bin/silent.sh") + "' \"$1\"\n", gNotes);
    ASSERT_EQ(hvtest::ReadFile(gNotes).find("silent agent ready"), 0u);
    auto start = std::chrono::steady_clock::now();
    // The deadline lies above the daemon's own waiting time, so the daemon can give up by itself
    // and write its note before the test would lose patience.
    runChild(backupDaemon, std::chrono::seconds(DB_BACKUP_END_WAIT + 40));
    auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
    std::string notes = hvtest::ReadFile(gNotes);
    EXPECT_NE(notes.find("silent agent has the end marker\n"), std::string::npos) << notes;
    // The flag is 0 after a failed backup too, so a caller watching it is not left believing that
    // the backup still runs.
    EXPECT_NE(notes.find("backup 0 running 0\n"), std::string::npos) << notes;
    // The elapsed time is cut to whole seconds, so one second less is accepted. This lower bound
    // shows that the daemon really waited; the upper one leaves 30 seconds for starting up and
    // building the database.
    EXPECT_GE(seconds, DB_BACKUP_END_WAIT - 1);
    EXPECT_LT(seconds, DB_BACKUP_END_WAIT + 30);
}

} // namespace
